/*
 * Maps backslash-separated key paths onto QSettings INI stores and builds the section reads and
 * writes on that mapping. A call turns its key or section into a TLocation, by resolve and locate
 * or by sectionLocation, checks that it is valid, and then asks settingsFor for the store. The
 * methods share two pieces of state: the open key's path, which decides where relative keys and
 * sections lie, and one cached QSettings object, which is replaced when a call needs another
 * organisation or application.
 */
#include "core/RegIniFile.h"

#include <QSettings>
#include <QVariant>

namespace {

// An empty part brings no separator with it: "a/b" with an empty name stays "a/b", and "x" at the
// application's own key stays "x" instead of "/x".
QString joinGroup(const QString &group, const QString &name)
{
    if (group.isEmpty())
        return name;
    if (name.isEmpty())
        return group;
    return group + QLatin1Char('/') + name;
}

} // namespace

// Sets the path without checking it; a path that locate cannot place shows only in the later
// calls, which then find no valid location. FSettings stays null until a method needs the store.
TRegIniFile::TRegIniFile(const QString &fileName) : TCustomIniFile(fileName), FCurrentPath(normalizedPath(fileName)) {}

// Defined here because destroying the unique_ptr needs the complete QSettings type, which the
// header only forward-declares.
TRegIniFile::~TRegIniFile() = default;

QString TRegIniFile::normalizedPath(const QString &path)
{
    // Skipping empty parts drops leading, trailing and doubled backslashes: "\Software\\A\B\"
    // becomes "Software\A\B".
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString TRegIniFile::resolve(const QString &key) const
{
    if (key.startsWith(QLatin1Char('\\')))
        return normalizedPath(key);
    // With "Software\A\B" open, "C" gives "Software\A\B\C" and an empty key gives the open key
    // itself. After CloseKey a relative key counts from the root.
    return normalizedPath(FCurrentPath + QLatin1Char('\\') + key);
}

TRegIniFile::TLocation TRegIniFile::locate(const QString &path)
{
    TLocation location;
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // The default TLocation has empty names, so valid() is false for it. "software\A\B\C\D" gives
    // organisation A, application B and group "C/D".
    if (parts.size() < 3 || parts[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0)
        return location;
    location.organization = parts[1];
    location.application = parts[2];
    location.group = parts.mid(3).join(QLatin1Char('/'));
    return location;
}

QSettings *TRegIniFile::settingsFor(const TLocation &location) const
{
    // Replacing the object destroys the old one, and QSettings writes its pending changes then. A
    // pointer from an earlier call must therefore not be used after a call for another location.
    if (!FSettings || FSettings->organizationName() != location.organization ||
        FSettings->applicationName() != location.application) {
        FSettings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, location.organization,
                                                location.application);
    }
    return FSettings.get();
}

bool TRegIniFile::exists(const TLocation &location) const
{
    if (!location.valid())
        return false;
    QSettings *settings = settingsFor(location);
    settings->beginGroup(location.group);
    // A key counts as existing only while it holds a value or a subkey. The group must be closed
    // again before returning, because the cached object is shared and later lookups would
    // otherwise start inside it.
    const bool found = !settings->childKeys().isEmpty() || !settings->childGroups().isEmpty();
    settings->endGroup();
    return found;
}

TRegIniFile::TLocation TRegIniFile::sectionLocation(const QString &Section) const
{
    TLocation location = locate(FCurrentPath);
    // With "Software\A\B\C" open, section "D\E" gives the group "C/D/E"; an empty section leaves
    // "C".
    location.group = joinGroup(location.group, normalizedPath(Section).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return location;
}

bool TRegIniFile::OpenKey(const QString &key, bool canCreate)
{
    const QString path = resolve(key);
    const TLocation location = locate(path);
    // canCreate only skips the existence test and writes nothing, so a new key appears in the
    // store with its first value.
    if (!location.valid() || (!canCreate && !exists(location)))
        return false;
    FCurrentPath = path;
    return true;
}

bool TRegIniFile::OpenKeyReadOnly(const QString &key)
{
    return OpenKey(key, false);
}

void TRegIniFile::CloseKey()
{
    FCurrentPath.clear();
}

bool TRegIniFile::KeyExists(const QString &key) const
{
    return exists(locate(resolve(key)));
}

bool TRegIniFile::ValueExists(const QString &name) const
{
    const TLocation location = locate(FCurrentPath);
    return location.valid() && settingsFor(location)->contains(joinGroup(location.group, name));
}

bool TRegIniFile::DeleteKey(const QString &key)
{
    const TLocation location = locate(resolve(key));
    if (!exists(location))
        return false;
    // An empty group removes every key of the application's store: the store's own root key.
    settingsFor(location)->remove(location.group);
    return true;
}

QString TRegIniFile::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    const TLocation location = sectionLocation(Section);
    if (!location.valid())
        return Default;
    const QVariant value = settingsFor(location)->value(joinGroup(location.group, Ident));
    // Only a missing value gives Default; a stored empty text is returned as it is.
    if (!value.isValid())
        return Default;
    // A text with commas written by another program may come back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void TRegIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    const TLocation location = sectionLocation(Section);
    if (location.valid())
        settingsFor(location)->setValue(joinGroup(location.group, Ident), Value);
}

QVariant TRegIniFile::ReadValue(const QString &Section, const QString &Ident) const
{
    const TLocation location = sectionLocation(Section);
    if (!location.valid())
        return QVariant();
    return settingsFor(location)->value(joinGroup(location.group, Ident));
}

void TRegIniFile::WriteValue(const QString &Section, const QString &Ident, const QVariant &Value)
{
    const TLocation location = sectionLocation(Section);
    if (location.valid())
        settingsFor(location)->setValue(joinGroup(location.group, Ident), Value);
}

void TRegIniFile::ReadSection(const QString &Section, QStringList &Strings) const
{
    Strings.clear();
    const TLocation location = sectionLocation(Section);
    if (!location.valid())
        return;
    QSettings *settings = settingsFor(location);
    settings->beginGroup(location.group);
    // childKeys lists the values directly in the group, not those of nested groups.
    Strings = settings->childKeys();
    settings->endGroup();
}

void TRegIniFile::ReadSections(QStringList &Strings) const
{
    Strings.clear();
    const TLocation location = locate(FCurrentPath);
    if (!location.valid())
        return;
    QSettings *settings = settingsFor(location);
    settings->beginGroup(location.group);
    Strings = settings->childGroups();
    settings->endGroup();
}

void TRegIniFile::ReadSectionValues(const QString &Section, QStringList &Strings) const
{
    QStringList names;
    ReadSection(Section, names);
    Strings.clear();
    // Each name is looked up again through ReadString, so a value kept as the list "a", "b"
    // appears as "name=a,b".
    for (const QString &name : names)
        Strings.append(name + QLatin1Char('=') + ReadString(Section, name, QString()));
}

void TRegIniFile::EraseSection(const QString &Section)
{
    // Never the open key itself: an empty name would erase everything below it.
    if (normalizedPath(Section).isEmpty())
        return;
    const TLocation location = sectionLocation(Section);
    if (location.valid())
        settingsFor(location)->remove(location.group);
}

void TRegIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
    // An empty Ident must be refused: joinGroup would return the bare group, and remove would then
    // take the whole section.
    const TLocation location = sectionLocation(Section);
    if (location.valid() && !Ident.isEmpty())
        settingsFor(location)->remove(joinGroup(location.group, Ident));
}

bool TRegIniFile::UpdateFile()
{
    const TLocation location = locate(FCurrentPath);
    // Without a valid open key there is no store to sync, and that counts as success.
    if (!location.valid())
        return true;
    QSettings *settings = settingsFor(location);
    settings->sync();
    return settings->status() == QSettings::NoError;
}
