/*
 * Copies and deletes key trees in the settings store, and registers the program as a handler of
 * file types by writing desktop files in the user's folders. The tree tools work through
 * TRegIniFile objects. Registration first writes the desktop entry and the MIME package, then
 * edits the type's line in mimeapps.list, and the later checks compare those files with what would
 * be written now. The folders, the executable's path and the refresh function come from one shared
 * settings object, which is read anew on each use, so overrides must be set before the calls they
 * are meant for.
 */
#include "core/RegistryTools.h"

#include "core/RegIniFile.h"
#include "core/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>

#include <utility>

namespace {

// The limit is inclusive: a binary value of 65536 bytes is copied, one of 65537 is left out.
constexpr qsizetype maximumBinaryValueSize = 65536;
const QString ownTypePrefix = QStringLiteral("application/x-karvello-");
const QString defaultApplicationsSection = QStringLiteral("[Default Applications]");

// Overrides for the defaults. An empty string or an empty function means that the default applies,
// so a fresh object changes nothing.
struct TFileTypeSettings {
    QString dataHome;
    QString configHome;
    QString executablePath;
    TRegistryTools::TDatabaseRefresher refresher;
};

TFileTypeSettings &fileTypeSettings()
{
    static TFileTypeSettings settings;
    return settings;
}

QString dataHome()
{
    const QString &folder = fileTypeSettings().dataHome;
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : folder;
}

QString configHome()
{
    const QString &folder = fileTypeSettings().configHome;
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) : folder;
}

QString executablePath()
{
    const QString &path = fileTypeSettings().executablePath;
    if (!path.isEmpty())
        return path;
    // applicationFilePath needs the application object, so without one the path is empty.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString desktopEntryName(const QString &progId)
{
    return progId + QStringLiteral(".desktop");
}

// Reads a whole file; false when it does not exist or cannot be read.
bool readFile(const QString &fileName, QByteArray &content)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    // readAll does not report a failure itself, so the file's error state is checked afterwards.
    // On false, content may hold only a part of the file.
    return file.error() == QFile::NoError;
}

// Writes through a temporary file renamed over the old one, so a failed write leaves the old file.
bool writeFileSafely(const QString &fileName, const QByteArray &content)
{
    // mkpath also succeeds when the folder is already there, so this fails only when the folder
    // cannot be made.
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        // A short write must not replace the old file; cancelling makes the QSaveFile discard its
        // temporary file.
        file.cancelWriting();
        return false;
    }
    return commitSaveFile(file);
}

void refreshDatabase(const QString &program, const QStringList &arguments)
{
    // A refresher that has been set takes the place of starting a process, also for programs that
    // are not installed.
    if (const TRegistryTools::TDatabaseRefresher &refresher = fileTypeSettings().refresher) {
        refresher(program, arguments);
        return;
    }
    // A missing program is skipped without a report, and a started one is not waited for, so
    // callers learn nothing of the refresh's outcome.
    const QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty())
        QProcess::startDetached(path, arguments);
}

// Quotes one argument of an Exec value: double quotes around it, backslash before the characters
// the desktop-entry rules reserve inside quotes, "%" doubled (it starts a field code), and then
// the general escaping of the value (backslash and line breaks).
QString quoteExecArgument(const QString &argument)
{
    QString quoted;
    for (const QChar c : argument) {
        // A backslash in the argument is escaped twice: this loop makes it two, and the general
        // escaping below makes those two four. A "$" becomes "\$" here and "\\$" in the end.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The outer quotes are added after the loop, which would otherwise escape them as well.
    quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // Backslashes are doubled before the line breaks and tabs are replaced; the other way round,
    // the backslash of a new "\n" would be doubled and the sequence would lose its meaning.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return quoted;
}

QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// ---- mimeapps.list ----

struct TMimeAppsLine {
    qsizetype index = -1;         // line of the type's entry in the section; -1 when none
    qsizetype sectionEnd = -1;    // the line before which a new entry goes; -1 without a section
    QStringList applications;     // the entry's list
};

// "a\nb\n" and "a\nb" both give two lines, and empty content gives none. A "\r" before the break
// stays in the line.
QStringList splitLines(const QByteArray &content)
{
    QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // A final line break leaves an empty last element that is no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Ends each line with a break, so a file that had no final line break gains one when it is written
// back.
QByteArray joinLines(const QStringList &lines)
{
    QByteArray content;
    for (const QString &line : lines) {
        content += line.toUtf8();
        content += '\n';
    }
    return content;
}

// Searches the first default applications section only. When a type has several entries there, the
// last one is returned, because the loop goes on after a match. The indexes refer to the list
// passed in and are outdated once lines are inserted or removed.
TMimeAppsLine findDefaultEntry(const QStringList &lines, const QString &mimeType)
{
    TMimeAppsLine found;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (inSection)
                break;
            inSection = line == defaultApplicationsSection;
            // Starting right after the header gives an empty section a place for its first entry
            // too.
            if (inSection)
                found.sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // New entries go after the section's last non-empty line.
        if (!line.isEmpty())
            found.sectionEnd = i + 1;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || line.left(equals).trimmed() != mimeType)
            continue;
        found.index = i;
        found.applications.clear();
        // "a.desktop;b.desktop;" gives two names; the empty part after the last semicolon is
        // skipped.
        for (const QString &application : line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            found.applications.append(application.trimmed());
    }
    return found;
}

// Two applications give "type=a.desktop;b.desktop;", with a semicolon after the last one too.
// registerFileType compares this exact text with the existing line to see whether anything
// changes.
QString entryLine(const QString &mimeType, const QStringList &applications)
{
    return mimeType + QLatin1Char('=') + applications.join(QLatin1Char(';')) + QLatin1Char(';');
}

} // namespace

// ---- tree tools ------------------------------------------------------------------------------

void TRegistryTools::removeData(TRegistryRootKey, const QString &key)
{
    // The leading backslash in key matters: with it DeleteKey resolves the key from the root and
    // not below the key that the constructor has just opened.
    TRegIniFile store(key);
    if (store.DeleteKey(key))
        store.UpdateFile();
}

namespace {

// A path with a leading backslash is resolved from the root whichever key is open, which copyKey
// relies on while it moves both stores from key to key.
QString absoluteKey(const QString &path)
{
    return path.startsWith(QLatin1Char('\\')) ? path : QLatin1Char('\\') + path;
}

// Copies one key and calls itself for the subkeys. All levels share the two stores, and each call
// changes their open keys, so a level reads everything it needs from the source before it
// descends. Both paths must be absolute.
void copyKey(TRegIniFile &source, TRegIniFile &dest, const QString &sourcePath, const QString &destPath)
{
    if (!source.OpenKeyReadOnly(sourcePath))
        return;
    QStringList names;
    // The values are fetched here, while source still stands on this key; after the recursion it
    // stands on some subkey. names and values run in parallel, so values[i] belongs to names[i].
    source.ReadSection(QString(), names);
    std::vector<QVariant> values;
    values.reserve(size_t(names.size()));
    for (const QString &name : names)
        values.push_back(source.ReadValue(QString(), name));
    QStringList subKeys;
    source.ReadSections(subKeys);

    if (!dest.OpenKey(destPath, true))
        return;
    for (const QString &subKey : subKeys) {
        // A value of the same name would be taken for the subkey on some stores: left out.
        if (names.contains(subKey))
            continue;
        copyKey(source, dest, sourcePath + QLatin1Char('\\') + subKey, destPath + QLatin1Char('\\') + subKey);
    }
    // The recursion has left dest on a subkey, so this level's key is opened again before its
    // values are written.
    if (!dest.OpenKey(destPath, true))
        return;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QVariant &value = values[size_t(i)];
        switch (value.typeId()) {
        case QMetaType::QString:
            dest.WriteString(QString(), names[i], value.toString());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // Empty byte arrays are left out, as are those over the limit.
            if (!bytes.isEmpty() && bytes.size() <= maximumBinaryValueSize)
                dest.WriteValue(QString(), names[i], bytes);
            break;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Integers of these types are stored as decimal text, so 42 arrives as "42".
            dest.WriteString(QString(), names[i], value.toString());
            break;
        default:
            // Lists of strings and anything else are not copied.
            break;
        }
    }
}

} // namespace

void TRegistryTools::copyStructure(TRegistryRootKey, const QString &sourceKey, TRegistryRootKey,
                                   const QString &destKey)
{
    const QString sourcePath = absoluteKey(sourceKey);
    const QString destPath = absoluteKey(destKey);
    TRegIniFile source(sourcePath);
    // Checked before dest is touched, so an empty or missing source leaves the destination as it
    // was.
    if (!source.KeyExists(sourcePath))
        return;
    TRegIniFile dest(destPath);
    copyKey(source, dest, sourcePath, destPath);
    // UpdateFile syncs the store of the open key, so the destination's own key is opened once more
    // before the flush.
    if (dest.OpenKey(destPath, true))
        dest.UpdateFile();
}

QString TRegistryTools::getAppName()
{
    return QStringLiteral("Karvello");
}

// Names the desktop entry, the MIME package and the thumbnailer file, and is also what
// mimeapps.list is searched for. With another value, defaults registered earlier would no longer
// be recognised as ours.
QString getProgId()
{
    return QStringLiteral("karvell.rv.8");
}

// ---- file types ------------------------------------------------------------------------------

const std::vector<TRegisteredFileType> &TRegistryTools::fileTypeList()
{
    // The order and the descriptions go into the generated files, so a change here can make an
    // existing registration count as outdated. Extensions must be lower case, because they are
    // written into the glob patterns as they stand.
    static const std::vector<TRegisteredFileType> list = {
        {QStringLiteral("flc"), QStringLiteral("FLC animation")},
        {QStringLiteral("fli"), QStringLiteral("FLI animation")},
        {QStringLiteral("gif"), QStringLiteral("GIF image")},
        {QStringLiteral("iff"), QStringLiteral("Deluxe Paint image")},
        {QStringLiteral("lbm"), QStringLiteral("Deluxe Paint image")},
        {QStringLiteral("cut"), QStringLiteral("Dr. Halo image")},
        {QStringLiteral("pcx"), QStringLiteral("PC Paintbrush image")},
        {QStringLiteral("png"), QStringLiteral("PNG image")},
        {QStringLiteral("klp"), QStringLiteral("Karvello project")},
        {QStringLiteral("spr"), QStringLiteral("Sprites")},
        {QStringLiteral("tga"), QStringLiteral("Targa image")},
        {QStringLiteral("bmp"), QStringLiteral("Windows bitmap")},
    };
    return list;
}

// The answer depends on the MIME database of the system the program runs on, so the same extension
// can give a system type on one machine and one of ours on another. The case of fileExt does not
// matter.
QString TRegistryTools::mimeTypeOfExtension(const QString &fileExt)
{
    const QString extension = fileExt.toLower();
    // Decided before the lookup, so the project type keeps its name whatever the database says
    // about the extension.
    if (extension == QLatin1String("klp"))
        return ownTypePrefix + QStringLiteral("project");
    // MatchExtension goes by the name alone, so no file "x.png" has to exist. An unknown extension
    // gives the database's default type, which is refused below in favour of a name of ours.
    const QMimeType known =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // Our own package, once installed, answers our own names: they stay ours.
    if (known.isValid() && !known.isDefault() && !isOwnMimeType(known.name()))
        return known.name();
    return ownTypePrefix + extension;
}

bool TRegistryTools::isOwnMimeType(const QString &mimeType)
{
    return mimeType.startsWith(ownTypePrefix);
}

QString TRegistryTools::openCommand()
{
    // The field code is added after the quoting, which would turn its "%" into "%%" and so into
    // plain text.
    return quoteExecArgument(QFileInfo(executablePath()).absoluteFilePath()) + QStringLiteral(" %f");
}

// Built anew on each call from the executable's path and the MIME types. When the program has
// moved, the result differs from the file on disk, and isProgIdRegistrationCurrent notices it.
QByteArray TRegistryTools::desktopEntryContent()
{
    QStringList types;
    for (const TRegisteredFileType &type : fileTypeList()) {
        const QString mimeType = mimeTypeOfExtension(type.extension);
        // Several extensions can share one type, which should be named once in the list.
        if (!types.contains(mimeType))
            types.append(mimeType);
    }
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + getAppName() + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + openCommand() + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Graphics;2DGraphics;RasterGraphics;\n");
    text += QStringLiteral("MimeType=") + types.join(QLatin1Char(';')) + QStringLiteral(";\n");
    return text.toUtf8();
}

QByteArray TRegistryTools::mimePackageContent()
{
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    text += QStringLiteral("<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    QStringList written;
    for (const TRegisteredFileType &type : fileTypeList()) {
        const QString mimeType = mimeTypeOfExtension(type.extension);
        // Types known to the system are left out, since the package should define only names of
        // ours. For a repeated type the first description and extension are kept.
        if (!isOwnMimeType(mimeType) || written.contains(mimeType))
            continue;
        written.append(mimeType);
        text += QStringLiteral("  <mime-type type=\"") + xmlEscaped(mimeType) + QStringLiteral("\">\n");
        text += QStringLiteral("    <comment>") + xmlEscaped(type.description) + QStringLiteral("</comment>\n");
        text += QStringLiteral("    <glob pattern=\"*.") + xmlEscaped(type.extension) + QStringLiteral("\"/>\n");
        text += QStringLiteral("  </mime-type>\n");
    }
    text += QStringLiteral("</mime-info>\n");
    return text.toUtf8();
}

QString TRegistryTools::desktopEntryFileName()
{
    return dataHome() + QStringLiteral("/applications/") + desktopEntryName(getProgId());
}

// writeProgId deletes this file so that the earlier entry does not stay beside the current one.
QString TRegistryTools::previousDesktopEntryFileName()
{
    return dataHome() + QStringLiteral("/applications/") + desktopEntryName(QStringLiteral("karvell.rv.7"));
}

QString TRegistryTools::mimePackageFileName()
{
    return dataHome() + QStringLiteral("/mime/packages/") + getProgId() + QStringLiteral(".xml");
}

QString TRegistryTools::mimeAppsFileName()
{
    return configHome() + QStringLiteral("/mimeapps.list");
}

bool TRegistryTools::isFileTypeRegistered(const QString &fileExt)
{
    if (fileExt.isEmpty())
        return false;
    QByteArray content;
    // A missing or unreadable list counts as not registered.
    if (!readFile(mimeAppsFileName(), content))
        return false;
    const TMimeAppsLine entry = findDefaultEntry(splitLines(content), mimeTypeOfExtension(fileExt));
    // Only the first application is the default: "other.desktop;" followed by our entry gives
    // false.
    return entry.index >= 0 && !entry.applications.isEmpty() &&
           entry.applications.first() == desktopEntryName(getProgId());
}

// Changes one type's line and writes the other lines back with their text. Success is also
// returned when there was nothing to change, without writing the file.
bool TRegistryTools::registerFileType(const QString &fileExt, bool enable)
{
    if (fileExt.isEmpty())
        return false;
    // The desktop entry has to be in place before mimeapps.list names it; if it cannot be written,
    // the list is not touched.
    if (enable && !writeProgId())
        return false;
    const QString mimeType = mimeTypeOfExtension(fileExt);
    const QString ours = desktopEntryName(getProgId());
    QByteArray content;
    const bool exists = QFileInfo::exists(mimeAppsFileName());
    // A missing list starts out empty, but one that exists and cannot be read must stop the call,
    // or the write at the end would replace its other entries with ours alone.
    if (exists && !readFile(mimeAppsFileName(), content))
        return false;
    QStringList lines = splitLines(content);
    const TMimeAppsLine entry = findDefaultEntry(lines, mimeType);
    if (enable) {
        QStringList applications = entry.applications;
        // Removing our name first avoids a duplicate: "a.desktop" followed by ours becomes ours
        // followed by "a.desktop", so the earlier default stays as the next choice.
        applications.removeAll(ours);
        applications.prepend(ours);
        const QString line = entryLine(mimeType, applications);
        if (entry.index >= 0) {
            if (lines[entry.index] == line)
                return true;
            lines[entry.index] = line;
        } else if (entry.sectionEnd >= 0) {
            // The new entry joins the existing section, above any blank lines that end it.
            lines.insert(entry.sectionEnd, line);
        } else {
            // Without a section one is added at the end, set off by a blank line unless the file
            // is empty or already ends with one.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines.append(QString());
            lines.append(defaultApplicationsSection);
            lines.append(line);
        }
    } else {
        // Only our own default goes; another program's stays as it is.
        if (entry.index < 0 || entry.applications.isEmpty() || entry.applications.first() != ours)
            return true;
        // Once our name is gone, the next application in the list becomes the default. An entry
        // that named only us is removed as a whole, so no line with an empty list is left.
        QStringList applications = entry.applications;
        applications.removeAll(ours);
        if (applications.isEmpty())
            lines.removeAt(entry.index);
        else
            lines[entry.index] = entryLine(mimeType, applications);
    }
    return writeFileSafely(mimeAppsFileName(), joinLines(lines));
}

// Compares byte for byte, so a moved executable, a change by hand or a different answer from the
// MIME database all count as outdated.
bool TRegistryTools::isProgIdRegistrationCurrent()
{
    QByteArray entry;
    QByteArray package;
    return readFile(desktopEntryFileName(), entry) && entry == desktopEntryContent() &&
           readFile(mimePackageFileName(), package) && package == mimePackageContent();
}

bool TRegistryTools::writeProgId()
{
    // False also when there was no such file, which is no error; the result only tells whether the
    // desktop database needs a refresh.
    const bool previousRemoved = QFile::remove(previousDesktopEntryFileName());
    const bool entryWritten = writeFileSafely(desktopEntryFileName(), desktopEntryContent());
    // The short circuit leaves the package unwritten after a failed entry.
    const bool packageWritten = entryWritten && writeFileSafely(mimePackageFileName(), mimePackageContent());
    // The desktop learns of whatever changed, also when a later file failed: its databases would
    // otherwise go on naming an entry that is gone or miss types that are there.
    if (packageWritten)
        refreshDatabase(QStringLiteral("update-mime-database"), {dataHome() + QStringLiteral("/mime")});
    // Removing the old entry is reason enough for a refresh, even when the new entry could not be
    // written.
    if (entryWritten || previousRemoved)
        refreshDatabase(QStringLiteral("update-desktop-database"), {dataHome() + QStringLiteral("/applications")});
    return entryWritten && packageWritten;
}

QString TRegistryTools::getBmpThumbnailHandler()
{
    // The field codes stay outside the quoted path, where the desktop can still replace them.
    return quoteExecArgument(QFileInfo(executablePath()).absoluteFilePath()) +
           QStringLiteral(" --thumbnail %i %o %s");
}

QByteArray TRegistryTools::thumbnailerEntryContent()
{
    // TryExec is a plain string value: only the general escaping applies.
    QString program = QFileInfo(executablePath()).absoluteFilePath();
    // The backslashes go first, so those added for line breaks are not doubled. "%" stays single,
    // because TryExec takes no field codes.
    program.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    program.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    QString text;
    text += QStringLiteral("[Thumbnailer Entry]\n");
    text += QStringLiteral("TryExec=") + program + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + getBmpThumbnailHandler() + QLatin1Char('\n');
    text += QStringLiteral("MimeType=") + mimeTypeOfExtension(QStringLiteral("klp")) + QStringLiteral(";\n");
    return text.toUtf8();
}

QString TRegistryTools::thumbnailerFileName()
{
    return dataHome() + QStringLiteral("/thumbnailers/") + getProgId() + QStringLiteral(".thumbnailer");
}

void TRegistryTools::applyDefaultFileTypeRegistration()
{
    try {
        // Either failed test leads to the full registration, which rewrites the ProgID files and
        // puts our entry first for the type.
        if (!isProgIdRegistrationCurrent() || !isFileTypeRegistered(QStringLiteral("klp")))
            registerFileType(QStringLiteral("klp"), true);
        // The file managers' previews of projects come from the program itself. The entry is
        // written only where there is none (a user who removed it gets it back); one that is
        // there, which the user may have changed, is never changed.
        const QFileInfo thumbnailer(thumbnailerFileName());
        // exists() follows links and is false for one whose target is gone, so isSymLink is asked
        // as well; such a link is left alone too.
        if (!thumbnailer.exists() && !thumbnailer.isSymLink())
            writeFileSafely(thumbnailerFileName(), thumbnailerEntryContent());
    } catch (...) {
        // The start-up goes on whatever happens here.
    }
}

// File names are built from these folders on each call, so the change applies from the next call
// on and moves no files already written.
void TRegistryTools::setFileTypeFolders(const QString &dataHome, const QString &configHome)
{
    fileTypeSettings().dataHome = dataHome;
    fileTypeSettings().configHome = configHome;
}

void TRegistryTools::setExecutablePath(const QString &path)
{
    fileTypeSettings().executablePath = path;
}

// An empty function brings back the default, since refreshDatabase tests it before each use.
void TRegistryTools::setDatabaseRefresher(TDatabaseRefresher refresher)
{
    fileTypeSettings().refresher = std::move(refresher);
}
