#include "core/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// fsync of a file or a folder, retried when a signal interrupts it.
bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result = 0;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

// The process's file-creation mask. Read from the process status where the system shows it, since
// setting the mask to read it would change it for every thread for a moment.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(value & 0777);
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The mode a replacing file takes: that of the file it replaces, or that of a new file.
mode_t replacementMode(const QByteArray &targetPath)
{
    struct stat old {};
    if (::stat(targetPath.constData(), &old) == 0)
        return old.st_mode & 07777;
    return 0666 & ~currentUmask();
}

// Gives the temporary the target's permissions and puts its data on the disk.
bool prepareReplacement(const QByteArray &temporaryPath, const QByteArray &targetPath)
{
    return ::chmod(temporaryPath.constData(), replacementMode(targetPath)) == 0 &&
           syncPath(temporaryPath, O_RDONLY);
}

// A second name for the file or link target, in its folder, under which it survives the rename
// over target: a hard link (of the link itself for a link), or for a file a copy where the file
// system has no hard links. Empty when there is nothing of that kind to keep (no file, a folder)
// or no second name could be made; ok tells the two apart.
QByteArray keepOldFile(const QByteArray &targetPath, bool &ok)
{
    ok = true;
    struct stat info {};
    if (::lstat(targetPath.constData(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)))
        return QByteArray();
    const QString target = QFile::decodeName(targetPath);
    const QString folder = QFileInfo(target).absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + QStringLiteral("/.~old-") +
                             QString::number(QRandomGenerator::global()->generate64(), 36);
        const QByteArray path = QFile::encodeName(name);
        if (::link(targetPath.constData(), path.constData()) == 0)
            return path;
        if (errno == EEXIST)
            continue;
        if (S_ISREG(info.st_mode) && QFile::copy(target, name))
            return path;
        if (!QFileInfo::exists(name))
            break;
    }
    ok = false;
    return QByteArray();
}

} // namespace

bool commitSaveFile(QSaveFile &file)
{
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString saveTargetFileName(const QString &fileName)
{
    QFileInfo info(fileName);
    // A loop of links ends here, and the rename then replaces the link itself.
    for (int depth = 0; depth < 64 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? fileName : info.absoluteFilePath();
}

bool replaceFileWith(const QString &temporary, const QString &target)
{
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    const QByteArray targetPath = QFile::encodeName(target);
    if (!prepareReplacement(temporaryPath, targetPath))
        return false;
    if (std::rename(temporaryPath.constData(), targetPath.constData()) != 0)
        return false;
    // The rename is done; a folder that cannot be flushed does not undo it.
    syncPath(QFile::encodeName(QFileInfo(target).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}

bool replaceFilesWith(const std::vector<TFileReplacement> &replacements)
{
    struct TStep {
        QByteArray temporary;
        QByteArray target;
        QByteArray kept; // the old file's second name; empty when there was no old file
        bool renamed = false;
    };
    std::vector<TStep> steps;
    for (const TFileReplacement &replacement : replacements) {
        steps.push_back({QFile::encodeName(replacement.temporary), QFile::encodeName(replacement.target), {}, false});
        if (!prepareReplacement(steps.back().temporary, steps.back().target))
            return false;
    }

    bool ok = true;
    for (TStep &step : steps) {
        step.kept = keepOldFile(step.target, ok);
        if (!ok || std::rename(step.temporary.constData(), step.target.constData()) != 0) {
            ok = false;
            break;
        }
        step.renamed = true;
    }
    for (TStep &step : steps) {
        if (ok || !step.renamed) {
            if (!step.kept.isEmpty())
                ::unlink(step.kept.constData());
            continue;
        }
        // Back to the old file, or no file where there was none. A second name that cannot be
        // renamed back stays, so that the old data is not lost.
        if (!step.kept.isEmpty())
            std::rename(step.kept.constData(), step.target.constData());
        else
            ::unlink(step.target.constData());
    }
    if (!ok)
        return false;
    // The renames are done; folders that cannot be flushed do not undo them.
    for (const TStep &step : steps)
        syncPath(QFile::encodeName(QFileInfo(QFile::decodeName(step.target)).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}

std::unique_ptr<QLockFile> makeOwnerLock(const QString &lockFileName)
{
    auto lock = std::make_unique<QLockFile>(lockFileName);
    lock->setStaleLockTime(24 * 60 * 60 * 1000);
    return lock;
}
