#pragma once

#include <QString>

#include <cstdint>

class TCustomIniFile;
class TRegIniFile;

// The same read and write calls over the registry-form settings store or over an INI file, so
// that settings load and save routines are written once. The facade borrows its store: freeing
// the facade leaves the store open, and the creator frees it.
class TPropertyContainerFacade {
public:
    explicit TPropertyContainerFacade(TRegIniFile *regIniFile);
    explicit TPropertyContainerFacade(TCustomIniFile *iniFile);

    bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;
    int32_t ReadInteger(const QString &Section, const QString &Ident, int32_t Default) const;
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    void WriteBool(const QString &Section, const QString &Ident, bool Value);
    void WriteInteger(const QString &Section, const QString &Ident, int32_t Value);
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    // Whether the section holds a value named Ident. On the registry store the open key is the
    // same afterwards.
    bool valueExists(const QString &Section, const QString &Ident) const;
    // Writes an INI store held in memory to its file; nothing for the registry store.
    void updateFile();

private:
    TRegIniFile *FRegIniFile = nullptr;
    TCustomIniFile *FIniFile = nullptr;
};
