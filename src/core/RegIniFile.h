#pragma once

#include "core/IniFile.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;
class QVariant;

// The per-user settings store in registry form, kept in QSettings INI files: a key path
// "\Software\<organisation>\<application>\<sub>\<keys>" lives in the file of that organisation and
// application ("Vantrel", "Karvello 8"), the keys below it as nested groups. Sections are subkeys
// of the open key, values are text (integers in decimal, flags "1"/"0"). Value and key names must
// not contain "/" or "\", which separate keys.
class TRegIniFile : public TCustomIniFile {
public:
    // Opens (and thereby creates) the key fileName, e.g. "\Software\Vantrel\Karvello 8\Dialogs".
    explicit TRegIniFile(const QString &fileName);
    ~TRegIniFile() override;

    // The open key's path, without a leading "\"; empty after CloseKey.
    const QString &CurrentPath() const { return FCurrentPath; }
    // Opens key: a path beginning with "\" from the root, else below the open key. Without
    // canCreate only a key that holds something can be opened. False leaves the open key as it was.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    // Leaves no key open: reads give defaults and writes are dropped until the next OpenKey.
    void CloseKey();
    bool KeyExists(const QString &key) const;
    // Whether the open key holds a value of that name.
    bool ValueExists(const QString &name) const;
    using TCustomIniFile::ValueExists;
    // Removes a key below the open key with everything in it.
    bool DeleteKey(const QString &key);

    // Sections are subkeys of the open key; an empty section means the open key itself.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override;
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override;
    void ReadSection(const QString &Section, QStringList &Strings) const override;
    void ReadSections(QStringList &Strings) const override;
    void ReadSectionValues(const QString &Section, QStringList &Strings) const override;
    void EraseSection(const QString &Section) override;
    void DeleteKey(const QString &Section, const QString &Ident) override;
    // A value as the store keeps it: text, a list (a value of several strings) or bytes; invalid
    // when there is none. For copying values without turning lists or bytes into text.
    QVariant ReadValue(const QString &Section, const QString &Ident) const;
    void WriteValue(const QString &Section, const QString &Ident, const QVariant &Value);
    // Writes pending changes to disk (they are written anyway when the store is freed).
    bool UpdateFile() override;

private:
    struct TLocation {
        QString organization;
        QString application;
        QString group; // "a/b", empty for the application's own key
        bool valid() const { return !organization.isEmpty() && !application.isEmpty(); }
    };

    static QString normalizedPath(const QString &path);
    QString resolve(const QString &key) const;
    static TLocation locate(const QString &path);
    QSettings *settingsFor(const TLocation &location) const;
    bool exists(const TLocation &location) const;
    // The location of a section of the open key.
    TLocation sectionLocation(const QString &Section) const;

    QString FCurrentPath;
    mutable std::unique_ptr<QSettings> FSettings;
};
