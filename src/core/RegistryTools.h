#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// Tree tools on the settings store, and the program's registration as the handler of file types.
//
// The file types are registered for the current user only, the way the desktop expects it: the
// program's identity (its ProgID) is a desktop entry in the user's data folder
// (applications/karvell.rv.8.desktop), the types the system's MIME database does not know (the
// project type, and a few old formats) come from a MIME package of ours (mime/packages/), the
// previews of projects from a thumbnailer entry of ours (thumbnailers/), and the default program
// of a type is the "Default Applications" section of the user's mimeapps.list.
// Nothing is written to system folders.

// The only root of the settings store: the current user's.
enum TRegistryRootKey : uint8_t { rkCurrentUser };

// One file type the preferences offer for registration.
struct TRegisteredFileType {
    QString extension;   // without the dot, lower case
    QString description; // the format's name
};

class TRegistryTools {
public:
    // Deletes the key ("\Software\Vantrel\<application>\...") with everything below it; a missing
    // key is no error.
    static void removeData(TRegistryRootKey rootKey, const QString &key);
    // Copies the key tree: subkeys (unless a value of the same name exists beside them), text
    // values (numbers are text in this store) and binary values of 1 to 65,536 bytes. Values of
    // several strings are not copied. Nothing happens when the source holds nothing or the
    // destination cannot be opened.
    static void copyStructure(TRegistryRootKey sourceRootKey, const QString &sourceKey,
                              TRegistryRootKey destRootKey, const QString &destKey);

    static QString getAppName();

    // True when the type of the extension has our desktop entry as its default program.
    static bool isFileTypeRegistered(const QString &fileExt);
    // enable: writes the ProgID (writeProgId), then makes our entry the type's default; false when
    // a file could not be written. Disable: removes our entry from the type's defaults when it is
    // the default (another program's default stays); false only when the file cannot be written.
    static bool registerFileType(const QString &fileExt, bool enable);
    // The start-up registration of the project extension: claims ".klp" again when the entry is
    // outdated (the program moved) or another program took it, and writes the thumbnailer entry
    // when there is none (an existing one is never changed). Errors are swallowed.
    static void applyDefaultFileTypeRegistration();
    // True when the desktop entry and the MIME package are present and as this program would
    // write them now.
    static bool isProgIdRegistrationCurrent();
    // Writes the desktop entry and the MIME package (each through a temporary file that is
    // renamed over the old one) after removing the previous version's entry; false when a write
    // failed (the package is not written after a failed entry). The desktop's database of each
    // file that changed is refreshed, also when a later write failed.
    static bool writeProgId();
    // The command the desktop runs for a project's preview (the Exec value of the thumbnailer
    // entry): the executable's absolute path quoted, "--thumbnail %i %o %s".
    static QString getBmpThumbnailHandler();
    // The thumbnailer entry (thumbnailers/karvell.rv.8.thumbnailer in the data folder) that
    // names that command for the project type; the start-up registration writes it.
    static QByteArray thumbnailerEntryContent();
    static QString thumbnailerFileName();

    // ---- the files and what goes into them ----
    // The twelve types of the preferences' list, in its order.
    static const std::vector<TRegisteredFileType> &fileTypeList();
    // The MIME type the extension is registered as: the system's when its database knows the
    // extension, else one of ours ("application/x-karvello-project" for "klp").
    static QString mimeTypeOfExtension(const QString &fileExt);
    // Whether the type is one our MIME package defines.
    static bool isOwnMimeType(const QString &mimeType);
    // The Exec value of the desktop entry: the executable's absolute path quoted, and "%f".
    static QString openCommand();
    static QByteArray desktopEntryContent();
    static QByteArray mimePackageContent();
    static QString desktopEntryFileName();
    static QString previousDesktopEntryFileName();
    static QString mimePackageFileName();
    static QString mimeAppsFileName();

    // ---- for tests ----
    // Points the data and config folders elsewhere (empty: the user's XDG folders).
    static void setFileTypeFolders(const QString &dataHome, const QString &configHome);
    // The executable's path written into the entry (empty: this program's).
    static void setExecutablePath(const QString &path);
    // Runs one refresh program with its arguments (default: started detached when it is installed,
    // nothing otherwise).
    using TDatabaseRefresher = std::function<void(const QString &program, const QStringList &arguments)>;
    static void setDatabaseRefresher(TDatabaseRefresher refresher);
};

// "karvell.rv.8".
QString getProgId();
