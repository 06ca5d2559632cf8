/*
 * Packs files into a flat zip archive and unpacks members into a single folder, with libzip doing
 * the format work. The helpers report trouble by throwing through fail, and the public methods
 * turn that into a returned message, where an empty string means success. Unpacking opens the
 * archive, checks the member names, creates the folder, compares the declared sizes with the limit
 * and the free space, and then writes the members one by one. That order matters, since the
 * declared sizes found by the check also bound what each member may write. The separate room check
 * runs the same tests without writing.
 */
#include "platform/ZipTools.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// A value of 0 or more replaces the measured free space, so 0 plays a full disk; a negative one
// leaves the measuring on.
std::atomic<qint64> freeSpaceForTesting{-1};

// The free bytes of the file system that holds the folder; -1 when unknown.
qint64 freeSpaceOf(const QString &folder)
{
    if (const qint64 given = freeSpaceForTesting.load(); given >= 0)
        return given;
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

int32_t zipProgressId()
{
    // Packing and unpacking share this id, which is drawn on first use.
    static const int32_t id = newProgressId();
    return id;
}

// The message travels as UTF-8 inside the exception; the public methods decode it the same way.
[[noreturn]] void fail(const QString &cause)
{
    throw std::runtime_error(cause.toStdString());
}

// For a failed zip_open, which leaves no archive to ask for its error. The text belongs to the
// error object, so it is copied before zip_error_fini.
QString libzipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

// Discarding drops pending changes and frees the archive. A packing job that throws before
// zip_close therefore leaves an existing target file as it was.
struct TZipDiscard {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using TZipHandle = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipFileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// Owns a descriptor and closes it at the end of the scope. A negative value, from a failed open,
// is accepted and not closed.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : FFd(fd) {}
    ~TFileDescriptor()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    int get() const { return FFd; }
    // Closes now; false when closing reported an error (a late write failure).
    bool close()
    {
        // The member is cleared before closing, so the destructor cannot close the same number
        // again after another open has been given it.
        const int fd = FFd;
        FFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

// libzip does not write an archive without members (it removes the file instead): the 22 bytes
// of an empty central directory are written here, through a temporary file like any archive.
void writeEmptyArchive(const QString &filename)
{
    // The signature of the end record; the other 18 bytes are zero, which means no entries, no
    // directory and no comment.
    static const char endOfCentralDirectory[22] = {'P', 'K', 5, 6};
    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly) || file.write(endOfCentralDirectory, 22) != 22 || !commitSaveFile(file))
        fail(QStringLiteral("Cannot create the archive \"%1\".").arg(filename));
}

// Collects the files as sources first and lets zip_close do the work. Members get the bare file
// name, so of two paths that end in the same name the later one replaces the earlier in the
// archive.
void packFiles(const QString &filename, const QStringList &files)
{
    if (files.isEmpty()) {
        writeEmptyArchive(filename);
        return;
    }
    int errorCode = 0;
    TZipHandle archive(zip_open(QFile::encodeName(filename).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
    if (!archive)
        fail(QStringLiteral("Cannot create the archive \"%1\": %2").arg(filename, libzipErrorText(errorCode)));
    for (const QString &path : files) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable())
            fail(QStringLiteral("Cannot open the file \"%1\".").arg(path));
        // Start 0 and length 0 take the whole file.
        zip_source_t *source = zip_source_file(archive.get(), QFile::encodeName(path).constData(), 0, 0);
        if (!source)
            fail(QStringLiteral("Cannot open the file \"%1\": %2").arg(path, QString::fromLocal8Bit(zip_strerror(archive.get()))));
        const QByteArray memberName = info.fileName().toUtf8();
        const zip_int64_t index =
            zip_file_add(archive.get(), memberName.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // The archive takes over the source only when adding succeeds; after a failure it still
        // has to be freed here.
        if (index < 0) {
            zip_source_free(source);
            fail(QStringLiteral("Cannot add the file \"%1\": %2").arg(path, QString::fromLocal8Bit(zip_strerror(archive.get()))));
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            fail(QStringLiteral("Cannot compress the file \"%1\": %2").arg(path, QString::fromLocal8Bit(zip_strerror(archive.get()))));
    }
    // The member files are read and the archive written (to a temporary file renamed over the
    // target) only now.
    if (zip_close(archive.get()) != 0)
        fail(QStringLiteral("Cannot write the archive \"%1\": %2").arg(filename, QString::fromLocal8Bit(zip_strerror(archive.get()))));
    // When zip_close fails, the archive stays allocated and the handle discards it during the
    // throw. After success the handle must let go, or it would discard freed memory.
    archive.release(); // closed and freed by zip_close
}

// One member to extract. localName is the name in the file system's encoding, for the calls that
// take raw bytes; declaredSize stays 0 until checkDeclaredSizes fills it in.
struct TMember {
    zip_uint64_t index;
    QString name;
    QByteArray localName;
    zip_uint64_t declaredSize = 0;
};

// A null list takes every member in archive order, an empty list takes none, and a filled one is
// followed in its own order. One refused or missing name fails the whole job, before anything is
// written.
std::vector<TMember> chooseMembers(zip_t *archive, const QStringList *files)
{
    std::vector<TMember> members;
    if (files) {
        for (const QString &name : *files) {
            if (!TZipTools::isSafeMemberName(name))
                fail(QStringLiteral("The member name \"%1\" is not allowed.").arg(name));
            const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
            if (index < 0)
                fail(QStringLiteral("The member \"%1\" is not in the archive.").arg(name));
            members.push_back({static_cast<zip_uint64_t>(index), name, QFile::encodeName(name)});
        }
        return members;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!raw)
            fail(QStringLiteral("Cannot read the name of member %1.").arg(i));
        const QString name = QString::fromUtf8(raw);
        if (!TZipTools::isSafeMemberName(name))
            fail(QStringLiteral("The member name \"%1\" is not allowed.").arg(name));
        members.push_back({static_cast<zip_uint64_t>(i), name, QFile::encodeName(name)});
    }
    return members;
}

// One write may take less than asked: if 4,096 of 65,536 bytes go out, the loop continues with the
// other 61,440. An interrupted call is repeated, while a result of 0 counts as an input/output
// error so that the loop cannot spin forever.
void writeAll(int fd, const char *data, zip_int64_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(length));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw std::runtime_error(std::strerror(written < 0 ? errno : EIO));
        data += written;
        length -= written;
    }
}

// The declared sizes of the members to extract. Their sum must stay within the sane total and
// leave the destination's file system room to spare: a small archive can declare (and, deflated,
// hold) gigabytes, and unpacking them would fill the disk before any check after the fact.
void checkDeclaredSizes(zip_t *archive, std::vector<TMember> &members, const QString &destinationDirectory)
{
    // Here ~total is the room left below the largest value. With total at 2^64 - 10 it is 9, so a
    // member of 10 bytes sets the sum to the maximum, which the limit then refuses.
    zip_uint64_t total = 0;
    for (TMember &member : members) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, member.index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            fail(QStringLiteral("The size of \"%1\" cannot be read: %2")
                     .arg(member.name, QString::fromLocal8Bit(zip_strerror(archive))));
        member.declaredSize = stat.size;
        // Sizes of up to 2^64 - 1 each: the sum stops at the largest value instead of wrapping.
        total = stat.size > ~total ? ~zip_uint64_t(0) : total + stat.size;
    }
    if (total > zip_uint64_t(TZipTools::maximumUnpackedBytes))
        fail(getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.archiveTooLargeToUnpack"),
                                  {QString::number(total), QString::number(TZipTools::maximumUnpackedBytes)}));
    // Within the sane total, so the sums below stay far from the limits of the type.
    const qint64 needed = qint64(total) + TZipTools::unpackReserveBytes(qint64(total));
    // Unknown free space (-1) refuses nothing. Otherwise the reserve counts as well: 8 MiB of
    // members need 10 MiB, and with 9 MiB free the message gives the missing 1 MiB in bytes.
    const qint64 available = freeSpaceOf(destinationDirectory);
    if (available >= 0 && needed > available)
        fail(getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.tooLittleSpaceToUnpack"),
                                  {QString::number(total), QDir::toNativeSeparators(destinationDirectory),
                                   QString::number(needed - available)}));
}

// The archive opened for reading and the members to extract, their names checked.
TZipHandle openArchive(const QString &filename, const QStringList *files, std::vector<TMember> &members)
{
    int errorCode = 0;
    TZipHandle archive(zip_open(QFile::encodeName(filename).constData(), ZIP_RDONLY, &errorCode));
    if (!archive)
        fail(QStringLiteral("Cannot open the archive \"%1\": %2").arg(filename, libzipErrorText(errorCode)));
    members = chooseMembers(archive.get(), files);
    return archive;
}

// Works relative to the open folder descriptor, so the folder's path is not looked up again for
// each member. Once the old entry is removed, the outcome is either the complete new file or none.
// A folder standing under the name cannot be unlinked this way and stops the extraction.
void extractMember(zip_t *archive, int folder, const TMember &member)
{
    // Replacing, never following: whatever stands under the name (a file or a link) is removed,
    // then the file is made new.
    if (::unlinkat(folder, member.localName.constData(), 0) != 0 && errno != ENOENT)
        fail(QStringLiteral("Cannot replace \"%1\": %2").arg(member.name, QString::fromLocal8Bit(std::strerror(errno))));
    // O_EXCL makes this fail if something has appeared under the name since the unlink, and
    // O_NOFOLLOW refuses a link there.
    TFileDescriptor out(::openat(folder, member.localName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0)
        fail(QStringLiteral("Cannot create \"%1\": %2").arg(member.name, QString::fromLocal8Bit(std::strerror(errno))));
    // Errors are collected here rather than thrown, so that all of them pass the closing and the
    // removal of the partial file below.
    QString problem;
    {
        std::unique_ptr<zip_file_t, TZipFileClose> in(zip_fopen_index(archive, member.index, 0));
        if (!in) {
            problem = QString::fromLocal8Bit(zip_strerror(archive));
        } else {
            // Streamed in pieces, never past the size the archive declares: the inflater goes on
            // as long as the compressed data does, however much that declares.
            std::vector<char> buffer(65536);
            zip_uint64_t total = 0;
            try {
                for (;;) {
                    const zip_int64_t got = zip_fread(in.get(), buffer.data(), buffer.size());
                    if (got < 0) {
                        problem = QString::fromLocal8Bit(zip_file_strerror(in.get()));
                        break;
                    }
                    if (got == 0)
                        break;
                    // The total never exceeds the declared size, so the subtraction cannot wrap.
                    // With 100,000 declared and 65,536 written, 34,464 remain, and a next piece of
                    // 40,000 bytes is refused before any of it reaches the disk.
                    if (static_cast<zip_uint64_t>(got) > member.declaredSize - total) {
                        problem = getTextValueWithArgs(
                            QStringLiteral("STRING_CONST.general.error.archiveMemberLargerThanDeclared"),
                            {member.name, QString::number(member.declaredSize)});
                        break;
                    }
                    writeAll(out.get(), buffer.data(), got);
                    total += static_cast<zip_uint64_t>(got);
                }
                // Data that ends before (or runs past) the size the archive declares is damaged,
                // even when its checksum matches what is there.
                zip_stat_t stat;
                // Pieces that are too large were refused above, so this catches the short case:
                // 90,000 bytes where 100,000 are declared.
                if (problem.isEmpty() && zip_stat_index(archive, member.index, 0, &stat) == 0 &&
                    (stat.valid & ZIP_STAT_SIZE) && stat.size != total)
                    problem = QStringLiteral("%1 bytes instead of the declared %2").arg(total).arg(stat.size);
            } catch (const std::runtime_error &error) {
                // writeAll throws the system's error text in the locale's encoding, unlike the
                // UTF-8 that fail uses.
                problem = QString::fromLocal8Bit(error.what());
            }
        }
    }
    // Closing comes first in the condition, so it happens after an earlier problem too; that
    // earlier problem keeps its place in the message.
    if (!out.close() && problem.isEmpty())
        problem = QString::fromLocal8Bit(std::strerror(errno));
    if (!problem.isEmpty()) {
        ::unlinkat(folder, member.localName.constData(), 0); // no cut member left behind
        fail(QStringLiteral("Cannot extract \"%1\": %2").arg(member.name, problem));
    }
}

void unpackFiles(const QString &filename, const QString &destinationDirectory, const QStringList *files)
{
    std::vector<TMember> members;
    const TZipHandle archive = openArchive(filename, files, members);
    // Created before the size check, so that the free space is measured on a folder that exists.
    if (!QDir().mkpath(destinationDirectory))
        fail(QStringLiteral("Cannot create the folder \"%1\".").arg(destinationDirectory));
    checkDeclaredSizes(archive.get(), members, destinationDirectory);
    TFileDescriptor folder(::open(QFile::encodeName(destinationDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        fail(QStringLiteral("Cannot open the folder \"%1\".").arg(destinationDirectory));
    // The first failure ends the loop; members extracted before it stay in the folder.
    for (const TMember &member : members)
        extractMember(archive.get(), folder.get(), member);
}

} // namespace

// Without separators a member can land only directly in the destination folder. "a/b.txt" and ".."
// are refused while "a..b" passes, so unpacking a whole archive that holds subfolders fails.
bool TZipTools::isSafeMemberName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            return false;
    return true;
}

QString TZipTools::zipFiles(const QString &filename, const QStringList &files, bool moveFiles)
{
    TProgressScope progress(zipProgressId());
    try {
        packFiles(filename, files);
    } catch (const std::exception &error) {
        return getTextValue(QStringLiteral("STRING_CONST.general.error.zipFailed")) + QLatin1Char(' ') +
               QString::fromUtf8(error.what());
    }
    // Reached only after the archive has been written, so a failed job keeps the source files.
    if (moveFiles)
        for (const QString &path : files)
            QFile::remove(path);
    return {};
}

// Creates and writes nothing. unzipFiles repeats these checks itself, so calling this first is
// optional and serves to learn of a refusal early.
QString TZipTools::checkRoomToUnpack(const QString &filename, const QString &destinationDirectory,
                                     const QStringList *files)
{
    try {
        std::vector<TMember> members;
        const TZipHandle archive = openArchive(filename, files, members);
        checkDeclaredSizes(archive.get(), members, destinationDirectory);
    } catch (const std::exception &error) {
        return getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed")) + QLatin1Char(' ') +
               QString::fromUtf8(error.what());
    }
    return {};
}

// A quarter of the unpacked size, held between 1 MiB and 64 MiB: 2 MiB reserves 1 MiB, 100 MiB
// reserves 25 MiB and 1 GiB reserves 64 MiB.
qint64 TZipTools::unpackReserveBytes(qint64 unpackedBytes)
{
    return std::clamp(unpackedBytes / 4, qint64(1) << 20, qint64(64) << 20);
}

// The setting is shared by the whole process and lasts until it is changed; a negative number
// restores measuring.
void TZipTools::setFreeSpaceForTesting(qint64 bytes)
{
    freeSpaceForTesting.store(bytes);
}

// Any exception from the steps below becomes the returned text, a general sentence followed by the
// cause.
QString TZipTools::unzipFiles(const QString &filename, const QString &destinationDirectory, const QStringList *files)
{
    TProgressScope progress(zipProgressId());
    try {
        unpackFiles(filename, destinationDirectory, files);
    } catch (const std::exception &error) {
        return getTextValue(QStringLiteral("STRING_CONST.general.error.unzipFailed")) + QLatin1Char(' ') +
               QString::fromUtf8(error.what());
    }
    return {};
}
