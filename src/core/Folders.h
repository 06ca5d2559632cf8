#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// File names, the user's folders and a few file facts. Paths use "/"; relative paths stored in
// files written on other systems may use "\", so every routine that takes a path apart also
// reads "\" as a separator. Positions in the comments are 1-based.

// The extension without its dot. The last character is never examined, so "a.b." gives "b.";
// a dot at position 1 (".hidden"), a separator met first, or no dot give "".
QString extractExtension(const QString &fileName);
// The name without its extension (same scan as extractExtension; ".abc" gives "").
QString removeFileExtension(const QString &fileName);
// removeFileExtension(fileName) + "." + extension.
QString changeFileExtension(const QString &fileName, const QString &extension);
// folder + "/" (unless it ends with a separator) + name without a leading separator;
// "" when folder is empty.
QString joinPath(const QString &folder, const QString &name);
// True for a path without a drive part ("C:") that does not begin with "/"; a path beginning with
// "\" (as stored on another system) and the empty path count as relative.
bool isRelativePath(const QString &path);
// The number of separators in the folder part of the name, the final one not counted; 0 for names
// shorter than 2 characters. "/a/b/x.png" has depth 2.
int32_t getFolderDepth(const QString &fileName);
// fileName relative to the folder of baseFile ("sub/x.png", "../other/x.png"), as project files
// store references; unchanged when it is relative already or shares no folder with baseFile.
QString getRelativeFileName(const QString &baseFile, const QString &fileName);
// Removes each folder name that is followed by "..": "/a/b/../c.png" gives "/a/c.png". Only ".."
// standing as a whole path component counts; a path beginning with ".." is left as it is.
QString collapseParentFolders(const QString &path);
// Replaces each of " * / : < > ? \ | by "_".
QString sanitizeFileName(const QString &name);

// The root of all user data and of the log: "KL_DOCS_PATH" when set, else the user's documents
// folder, else the home folder. No trailing separator.
QString getDocumentsFolder();
// The per-user folders below the documents folder; each is created (with its parents) when
// missing. A failure to create is not reported.
QString getUserDataFolder();     // docs/"Karvello - V8"
QString getBetaUserDataFolder(); // docs/"Karvello - V8 - beta"
QString getSettingsFolder();     // user data/".settings"
QString getPalettesFolder();     // user data/"palettes/" (trailing "/")
QString getPatternsFolder();     // user data/"patterns/" (trailing "/")
QString getFontsFolder();        // user data/"fonts/" (trailing "/")
QString getSamplesFolder();      // user data/"samples/" (trailing "/")
// settings folder/"news.rtf" (the file is not created).
QString getNewsFileName();

// The process's private temporary folder (mode 0700, removed when the program ends), with a
// trailing "/"; "" when it cannot be created.
QString getTempFolder();
// Removes from the system's temporary folder the private temporary folders of processes of the
// program that have ended without removing them (killed, or crashed); the folder of a process
// that still runs, and one that tells nothing about its process, stay. Answers how many went.
int32_t removeOrphanedTempFolders();
// Last-write time in 100-nanosecond units since 1 January 1601; 0 for a missing file.
int64_t getFileWriteTime(const QString &fileName);
// "major.minor.release.build". Files on this system carry no version resource: the program's own
// executable answers the application version, any other file "".
QString getFileVersion(const QString &fileName);

// Copies the entries of sourceFolder matching mask (a wildcard; "*.*" matches every name) into
// targetFolder: folders are created and copied recursively with the same mask; a file is copied
// when its name does not occur inside excludedNames and it is newer than the target (a missing
// target counts as oldest). The copy keeps the source's last-write time. Errors are ignored.
void copyFolder(const QString &sourceFolder, const QString &mask, const QString &targetFolder,
                const QString &excludedNames);

// Writes the source files one after another into targetFile and replaces it atomically (the
// target may itself be one of the sources). Answers "" on success, else the error text; on
// failure targetFile stays as it was.
QString concatenateFiles(const QString &targetFile, const QStringList &sourceFiles);

// True when the file does not exist, or when the user answers Yes to the overwrite question.
bool confirmOverwrite(const QString &fileName);
// The folder chooser, starting at folder: true and folder set on confirmation, else false and
// folder unchanged. An empty title takes the chooser's standard one.
bool browseForFolder(const QString &title, QString &folder);
