#include "core/SaveFile.h"

#include <QFile>
#include <QFileInfo>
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
    mode_t mode = 0;
    struct stat old {};
    if (::stat(targetPath.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = 0666 & ~currentUmask();
    }
    if (::chmod(temporaryPath.constData(), mode) != 0 || !syncPath(temporaryPath, O_RDONLY))
        return false;
    if (std::rename(temporaryPath.constData(), targetPath.constData()) != 0)
        return false;
    // The rename is done; a folder that cannot be flushed does not undo it.
    syncPath(QFile::encodeName(QFileInfo(target).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}
