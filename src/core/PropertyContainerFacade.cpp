/*
 * Forwards each call to one of two stores, testing the registry pointer first and using the INI
 * pointer otherwise. A constructor sets just one of the pointers, and the store must outlive the
 * facade. Most calls are plain forwarding; valueExists is the exception, as on the registry store
 * it has to change the open key and put it back.
 */
#include "core/PropertyContainerFacade.h"

#include "core/IniFile.h"
#include "core/RegIniFile.h"

// The pointer must not be null: FIniFile stays null here, so the read and write calls would have
// no store to fall back on.
TPropertyContainerFacade::TPropertyContainerFacade(TRegIniFile *regIniFile) : FRegIniFile(regIniFile) {}

TPropertyContainerFacade::TPropertyContainerFacade(TCustomIniFile *iniFile) : FIniFile(iniFile) {}

bool TPropertyContainerFacade::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
    return FRegIniFile ? FRegIniFile->ReadBool(Section, Ident, Default) : FIniFile->ReadBool(Section, Ident, Default);
}

int32_t TPropertyContainerFacade::ReadInteger(const QString &Section, const QString &Ident, int32_t Default) const
{
    return FRegIniFile ? FRegIniFile->ReadInteger(Section, Ident, Default)
                       : FIniFile->ReadInteger(Section, Ident, Default);
}

QString TPropertyContainerFacade::ReadString(const QString &Section, const QString &Ident, const QString &Default) const
{
    return FRegIniFile ? FRegIniFile->ReadString(Section, Ident, Default)
                       : FIniFile->ReadString(Section, Ident, Default);
}

void TPropertyContainerFacade::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
    if (FRegIniFile)
        FRegIniFile->WriteBool(Section, Ident, Value);
    else
        FIniFile->WriteBool(Section, Ident, Value);
}

void TPropertyContainerFacade::WriteInteger(const QString &Section, const QString &Ident, int32_t Value)
{
    if (FRegIniFile)
        FRegIniFile->WriteInteger(Section, Ident, Value);
    else
        FIniFile->WriteInteger(Section, Ident, Value);
}

void TPropertyContainerFacade::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
    if (FRegIniFile)
        FRegIniFile->WriteString(Section, Ident, Value);
    else
        FIniFile->WriteString(Section, Ident, Value);
}

bool TPropertyContainerFacade::valueExists(const QString &Section, const QString &Ident) const
{
    if (!FRegIniFile)
        return FIniFile->ValueExists(Section, Ident);
    // Look inside the section's key, then return to the key the store was on.
    const QString previousPath = FRegIniFile->CurrentPath();
    // A section that cannot be opened counts as not holding the value, and the restore below is
    // skipped.
    if (!FRegIniFile->OpenKeyReadOnly(Section))
        return false;
    // The answer is taken while the section's key is still open, because ValueExists gets only the
    // name and no section.
    const bool exists = FRegIniFile->ValueExists(Ident);
    FRegIniFile->CloseKey();
    // The backslash in front gives the saved path from the root, so A\B is reopened as \A\B and
    // not looked up below another key.
    FRegIniFile->OpenKey(QLatin1Char('\\') + previousPath, true); // creating is a no-op: it existed
    return exists;
}

void TPropertyContainerFacade::updateFile()
{
    if (FIniFile)
        FIniFile->UpdateFile();
}
