#include "core/Folders.h"

#include "core/SaveFile.h"
#include "core/DialogService.h"
#include "core/HostCompatibility.h"
#include "core/TextTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <unistd.h>

namespace {

constexpr qint64 copyChunkSize = 1048576;
// Milliseconds from 1 January 1601 to 1 January 1970.
constexpr int64_t fileTimeEpochOffsetMs = 11644473600000LL;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool sameCharacter(QChar a, QChar b)
{
    return a == b || (isSeparator(a) && isSeparator(b));
}

qsizetype lastSeparator(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path[i]))
            return i;
    return -1;
}

bool hasDrivePart(const QString &path)
{
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].unicode() < 128 && path[0].isLetter();
}

QString ensureFolder(const QString &folder)
{
    QDir().mkpath(folder);
    return folder;
}

QString userDataFolder(const QString &name)
{
    return ensureFolder(joinPath(getDocumentsFolder(), name));
}

QString cannotWriteText(const QString &fileName)
{
    return getTextValue(QStringLiteral("STRING_CONST.0286")) + QLatin1Char('\n') + fileName;
}

// Copies through a temporary file that replaces the target only when complete, and gives the
// copy the source's last-write time so that later comparisons see it as unchanged.
bool copyFileKeepingTime(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (;;) {
        const QByteArray chunk = in.read(copyChunkSize);
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                return false;
            break;
        }
        if (out.write(chunk) != chunk.size())
            return false;
    }
    if (!out.flush())
        return false;
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    return commitSaveFile(out);
}

} // namespace

QString extractExtension(const QString &fileName)
{
    for (qsizetype i = fileName.size() - 2; i >= 0; --i) {
        const QChar c = fileName[i];
        if (c == QLatin1Char('.'))
            return i > 0 ? fileName.mid(i + 1) : QString();
        if (isSeparator(c))
            return QString();
    }
    return QString();
}

QString removeFileExtension(const QString &fileName)
{
    for (qsizetype i = fileName.size() - 2; i >= 0; --i) {
        const QChar c = fileName[i];
        if (c == QLatin1Char('.'))
            return fileName.left(i);
        if (isSeparator(c))
            return fileName;
    }
    return fileName;
}

QString changeFileExtension(const QString &fileName, const QString &extension)
{
    return removeFileExtension(fileName) + QLatin1Char('.') + extension;
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    QString result = folder;
    if (!isSeparator(result.back()))
        result += QLatin1Char('/');
    if (!name.isEmpty() && isSeparator(name.front()))
        result += QStringView(name).mid(1);
    else
        result += name;
    return result;
}

bool isRelativePath(const QString &path)
{
    if (path.isEmpty())
        return true;
    if (path[0] == QLatin1Char('/'))
        return false;
    return !hasDrivePart(path);
}

int32_t getFolderDepth(const QString &fileName)
{
    if (fileName.size() < 2)
        return 0;
    const qsizetype last = lastSeparator(fileName);
    int32_t depth = 0;
    for (qsizetype i = 0; i < last; ++i)
        if (isSeparator(fileName[i]))
            ++depth;
    return depth;
}

QString getRelativeFileName(const QString &baseFile, const QString &fileName)
{
    if (isRelativePath(fileName))
        return fileName;
    const qsizetype nameSeparator = lastSeparator(fileName);
    if (nameSeparator < 0)
        return fileName;
    const QString folder = fileName.left(nameSeparator + 1);
    const QString bareName = fileName.mid(nameSeparator + 1);
    const QString baseFolder = baseFile.left(lastSeparator(baseFile) + 1);

    qsizetype i = 0; // first position where baseFile and folder differ
    while (i < baseFile.size() && i < folder.size() && sameCharacter(baseFile[i], folder[i]))
        ++i;
    if (i == folder.size() && folder.size() == baseFolder.size())
        return bareName; // the same folder

    // Back to the end of the folders both have in common; none (beyond a leading root) means
    // nothing in common.
    qsizetype k = i - 1;
    while (k > 0 && !isSeparator(baseFile[k]))
        --k;
    if (k <= 0)
        return fileName;

    QString result;
    for (qsizetype j = k + 1; j < baseFile.size() - 1; ++j)
        if (isSeparator(baseFile[j]))
            result += QLatin1String("../");
    QString rest = folder.mid(k + 1);
    rest.chop(1); // its final separator
    // A file in a parent folder leaves no folder text to join with; the name alone follows the
    // "../" steps then.
    result += rest.isEmpty() ? bareName : joinPath(rest, bareName);
    return result;
}

QString collapseParentFolders(const QString &path)
{
    QString result = path;
    for (;;) {
        // The first ".." that stands as a whole component; ".." inside a name ("a..b") is a name.
        qsizetype p = -1;
        for (qsizetype from = 0;;) {
            const qsizetype at = result.indexOf(QLatin1String(".."), from);
            if (at < 0)
                break;
            const bool starts = at == 0 || isSeparator(result[at - 1]);
            const bool ends = at + 2 == result.size() || isSeparator(result[at + 2]);
            if (starts && ends) {
                p = at;
                break;
            }
            from = at + 1;
        }
        if (p < 0)
            break;
        qsizetype b = p - 3; // the last character of the folder name before "/.."
        while (b >= 0 && !isSeparator(result[b]) && result[b] != QLatin1Char(':'))
            --b;
        if (b < 0)
            break;
        result = result.left(b + 1) + result.mid(p + 3);
    }
    return result;
}

QString sanitizeFileName(const QString &name)
{
    QString result = name;
    for (QChar &c : result) {
        switch (c.unicode()) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return result;
}

QString getDocumentsFolder()
{
    QString folder = qEnvironmentVariable("KL_DOCS_PATH");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const TSystemCompatibility *host = systemCompatibility();
    if (host && host->wineWrapped() && !host->documentsFolder().isEmpty())
        folder = host->documentsFolder();
    return folder;
}

QString getUserDataFolder()
{
    return userDataFolder(QStringLiteral("Karvello - V8"));
}

QString getBetaUserDataFolder()
{
    return userDataFolder(QStringLiteral("Karvello - V8 - beta"));
}

QString getSettingsFolder()
{
    return ensureFolder(joinPath(getUserDataFolder(), QStringLiteral(".settings")));
}

QString getPalettesFolder()
{
    return ensureFolder(joinPath(getUserDataFolder(), QStringLiteral("palettes/")));
}

QString getPatternsFolder()
{
    return ensureFolder(joinPath(getUserDataFolder(), QStringLiteral("patterns/")));
}

QString getFontsFolder()
{
    return ensureFolder(joinPath(getUserDataFolder(), QStringLiteral("fonts/")));
}

QString getSamplesFolder()
{
    return ensureFolder(joinPath(getUserDataFolder(), QStringLiteral("samples/")));
}

QString getNewsFileName()
{
    return joinPath(getSettingsFolder(), QStringLiteral("news.rtf"));
}

namespace {

// Inside the private temporary folder, held by its process while it lives.
const QString tempFolderLockName = QStringLiteral("owner.lock");

struct TPrivateTempFolder {
    std::unique_ptr<QTemporaryDir> dir;
    // Declared after the folder, so that it is given up (and its file removed) before the folder goes.
    std::unique_ptr<QLockFile> lock;
};

} // namespace

QString getTempFolder()
{
    // One private folder per process (created exclusively, mode 0700), so that temporary files
    // never sit under predictable names in the shared temporary folder. Its lock tells later
    // starts whether the process still runs: a process that is killed leaves the folder behind.
    static const TPrivateTempFolder folder = [] {
        TPrivateTempFolder made;
        made.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/karvell-XXXXXX"));
        if (made.dir->isValid()) {
            made.lock = makeOwnerLock(made.dir->filePath(tempFolderLockName));
            made.lock->tryLock(0);
        }
        return made;
    }();
    if (!folder.dir->isValid())
        return QString();
    return folder.dir->path() + QLatin1Char('/');
}

int32_t removeOrphanedTempFolders()
{
    static const QRegularExpression privateFolderName(QStringLiteral("^karvell-[A-Za-z0-9]{6}$"));
    const QString own = QDir::cleanPath(getTempFolder());
    const QDir temp(QDir::tempPath());
    int32_t removed = 0;
    const QFileInfoList folders = temp.entryInfoList(
        {QStringLiteral("karvell-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &info : folders) {
        const QString folder = info.absoluteFilePath();
        if (!privateFolderName.match(info.fileName()).hasMatch() || info.isSymLink() ||
            info.ownerId() != uint(::geteuid()) || QDir::cleanPath(folder) == own)
            continue;
        // A folder without the lock may belong to a process that runs: it stays.
        const QString lockName = QDir(folder).filePath(tempFolderLockName);
        const QFileInfo lockInfo(lockName);
        if (!lockInfo.isFile() || lockInfo.isSymLink())
            continue;
        // Taken only when no process holds it: the folder's process has ended.
        const std::unique_ptr<QLockFile> lock = makeOwnerLock(lockName);
        if (!lock->tryLock(0))
            continue;
        QDir dir(folder);
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (entry.fileName() == tempFolderLockName)
                continue;
            // Links are removed, never followed.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
        // The lock goes last: until then no other start takes the folder for its own to sweep.
        lock->unlock();
        if (temp.rmdir(info.fileName()))
            ++removed;
    }
    return removed;
}

int64_t getFileWriteTime(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return 0;
    const QDateTime time = info.fileTime(QFileDevice::FileModificationTime);
    if (!time.isValid())
        return 0;
    return (time.toMSecsSinceEpoch() + fileTimeEpochOffsetMs) * 10000;
}

QString getFileVersion(const QString &fileName)
{
    if (!QCoreApplication::instance())
        return QString();
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (own.isEmpty() || QFileInfo(fileName).canonicalFilePath() != own)
        return QString();
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 4; ++i)
        numbers.append(QString::number(i < parts.size() ? parts[i].toUInt() : 0u));
    return numbers.join(QLatin1Char('.'));
}

void copyFolder(const QString &sourceFolder, const QString &mask, const QString &targetFolder,
                const QString &excludedNames)
{
    // "*.*" is the wildcard for every name, also names without a dot.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    const QFileInfoList entries = QDir(sourceFolder).entryInfoList(
        QStringList{filter}, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = joinPath(targetFolder, entry.fileName());
        if (entry.isDir()) {
            if (entry.isSymLink())
                continue; // a linked folder could lead back into the tree
            QDir().mkpath(target);
            copyFolder(entry.filePath(), mask, target, excludedNames);
        } else if (entry.isFile()) {
            if (excludedNames.contains(entry.fileName()))
                continue;
            if (getFileWriteTime(entry.filePath()) > getFileWriteTime(target))
                copyFileKeepingTime(entry.filePath(), target);
        }
    }
}

QString concatenateFiles(const QString &targetFile, const QStringList &sourceFiles)
{
    // The new content goes to a temporary file beside the target, which replaces the target only
    // when complete; the sources are read before the replacement, so the target may be one.
    QSaveFile out(targetFile);
    if (!out.open(QIODevice::WriteOnly))
        return cannotWriteText(targetFile);
    QString result;
    for (const QString &source : sourceFiles) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            result = QStringLiteral("Cannot open file \"%1\". %2").arg(source, in.errorString());
            break;
        }
        for (;;) {
            const QByteArray chunk = in.read(copyChunkSize);
            if (chunk.isEmpty()) {
                if (in.error() != QFileDevice::NoError)
                    result = QStringLiteral("Cannot read file \"%1\". %2").arg(source, in.errorString());
                break;
            }
            if (out.write(chunk) != chunk.size()) {
                result = QStringLiteral("Cannot write file \"%1\". %2").arg(targetFile, out.errorString());
                break;
            }
        }
        if (!result.isEmpty())
            break;
    }
    if (!result.isEmpty()) {
        out.cancelWriting();
        return result;
    }
    if (!commitSaveFile(out))
        return cannotWriteText(targetFile);
    return QString();
}

bool confirmOverwrite(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return true;
    const QString text = fileName + getTextValue(QStringLiteral("STRING_CONST.0148")) + QLatin1Char('\n') +
                         getTextValue(QStringLiteral("STRING_CONST.0149"));
    return messageDlg(text, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

bool browseForFolder(const QString &title, QString &folder)
{
    return dialogService().selectFolder(title, folder);
}
