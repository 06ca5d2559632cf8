#pragma once

#include <QString>

#include <memory>
#include <vector>

class QLockFile;
class QSaveFile;

// Swaps a completely written temporary file in over the real one. A write error met while the
// buffer is flushed on commit (a full disk) is not reported by QSaveFile::commit, which would then
// replace the old file with a cut one: the buffer is flushed and checked first, and on an error
// the temporary file is dropped and the old file stays as it was.
//
// QSaveFile already writes through a symbolic link to the file it names, keeps the permissions of
// the file it replaces and flushes the data to the disk before the rename. Writers that produce
// their file by other means (an archive library, a chunk writer) use the two calls below for the
// same guarantees.
bool commitSaveFile(QSaveFile &file);

// The file a save must replace: a symbolic link (or a chain of them) is followed to the file it
// names, also when that does not exist yet, so that the save changes that file and the link stays
// a link. Any other name is returned as it is. The temporary file belongs in this file's folder,
// since a rename does not cross file systems.
QString saveTargetFileName(const QString &fileName);

// Puts the completely written file temporary in place of target (a name saveTargetFileName gave,
// in the same folder): its data is flushed to the disk, it takes the permissions of the file it
// replaces (those a new file gets when there is none), it is renamed over target, and the folder
// is flushed so that the new name survives a crash. False, with the temporary file left in place
// and target unchanged, when any step before the rename fails.
bool replaceFileWith(const QString &temporary, const QString &target);

// One completely written temporary file and the file it is to replace (a name saveTargetFileName
// gave, the temporary in the same folder).
struct TFileReplacement {
    QString temporary;
    QString target;
};

// Puts several completely written temporaries in place of their targets as one change, for
// formats kept in more than one file (a picture and its side palette): every temporary is
// prepared as replaceFileWith does, each target that exists is kept under a second name until all
// renames are done, and when one rename fails the targets renamed before it get their old files
// back (a new one is removed again). True when every target holds its new file; false when every
// target is as it was, the temporaries not yet renamed left in place.
bool replaceFilesWith(const std::vector<TFileReplacement> &replacements);

// A lock that a process holds (tryLock) for as long as it may use what the lock stands beside: a
// save's temporary file, the process's private temporary folder. Another process that takes it
// may remove what it guards. The system lets go of the lock when the process ends, however it
// ends; a lock file that tells nothing counts as given up after a day, but a live holder keeps
// it even then.
std::unique_ptr<QLockFile> makeOwnerLock(const QString &lockFileName);
