#pragma once

#include <QString>
#include <QStringList>

// Packs files into a ZIP archive and unpacks one, reporting a failure as an error text (the
// "archive could not be written/unpacked" text immediately followed by the cause; empty on
// success). Both report progress 1 at the start and -1 at the end under one progress id.
class TZipTools {
public:
    // Writes the archive filename anew from the files, each stored deflated under its name
    // without folder; of two files with the same name the later one is kept. The archive replaces
    // an old file only when complete, so a failure leaves the old file as it was. With moveFiles
    // the files are deleted once the archive is complete (never before: a failed packing keeps
    // every file in place).
    static QString zipFiles(const QString &filename, const QStringList &files, bool moveFiles);

    // Extracts the named members (every member when files is null) into destinationDirectory,
    // which is created when missing. Every name is checked before anything is written: a name
    // that is empty, "." or "..", or holds "/", "\" or ":" (a path, an absolute name, a drive)
    // fails the whole call, so nothing lands outside the folder. A member is written to a new
    // file: an existing file or link of that name is removed first, never written through.
    // Members are streamed in pieces; a member that fails while being written is removed.
    // Nothing is written past the size the archive declares for a member (a member holding more
    // fails), and the declared sizes of the members to extract must add up to at most
    // maximumUnpackedBytes, and the destination's file system must have room for them and
    // unpackReserveBytes of that sum besides; otherwise the call fails before it writes anything.
    static QString unzipFiles(const QString &filename, const QString &destinationDirectory,
                              const QStringList *files);
    // The same checks of the member names and sizes without unpacking anything: for a caller that
    // unpacks the members in several calls, so that the first one tells how much room all of
    // them need. Empty when they fit, else the error unzipFiles would give.
    static QString checkRoomToUnpack(const QString &filename, const QString &destinationDirectory,
                                     const QStringList *files);

    // The most that one unpacking writes: far beyond the members of any project the memory check
    // lets the program open, far below what a crafted archive can declare.
    static constexpr qint64 maximumUnpackedBytes = qint64(16) << 30;
    // What unpacking leaves free on the destination's file system besides the unpacked bytes: a
    // quarter of them, at least 1 MiB and at most 64 MiB. A small project still opens on a
    // nearly full disk; a large one leaves room for the work the program does next.
    static qint64 unpackReserveBytes(qint64 unpackedBytes);

    // Test seam: the free bytes the destination's file system reports; negative is the file
    // system's own answer.
    static void setFreeSpaceForTesting(qint64 bytes);

    // True when name may be extracted as a plain file into the destination folder.
    static bool isSafeMemberName(const QString &name);
};
