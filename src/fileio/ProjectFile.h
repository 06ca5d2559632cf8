#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TProject;

// The ".klp" project file as a container. Three forms share the extension:
//   - archive form: a ZIP archive of member files (what the program writes);
//   - thumbnail form: a complete 32-bit BMP (the project's picture, for file browsers) directly
//     followed by an archive; the BMP's file-size field (bytes 2..5) is the archive's offset;
//   - plain form: the description INI itself, its pixel data in a ".kld" file beside it (read only).
// TProjectManager::scanType, load, save, createThumbnailFile and extractArchiveFromThumbnailFile
// are defined with this code (ProjectFile.cpp); the description's sections are written and read
// by ProjectDescription and ProjectLayersDescription.
//
// A load unpacks only the member names defined below into a fresh folder inside the process's
// private temporary folder and removes that folder afterwards, so nothing of another load is
// ever read. A load that meets a missing or damaged member lists no project, unless the member is
// one the project can do without (the selection mask, the spare frame and its alpha plane, the
// brush container): such a member that cannot be unpacked or read is left out with a message that
// names it, and the rest opens. A save writes the members into a fresh folder, packs them into a
// temporary file beside the target and puts it in place by renaming only when complete: a failed
// save leaves an existing file byte for byte. The new file is on the disk before the rename, keeps
// the permissions of the file it replaces, and a symbolic link is saved through (the file it names
// is replaced, the link stays).

// Member names of the archive (no folder part).
inline const QString projectDescriptionMemberName = QStringLiteral("~karvell.klp");
inline const QString projectMaskMemberName = QStringLiteral("~karvell.msk");
inline const QString projectSpareFrameMemberName = QStringLiteral("~spare-frame.png");
// The spare frame's alpha plane, beside its colour plane (written only with alpha).
inline const QString projectSpareFrameAlphaMemberName = QStringLiteral("~spare-frame.alpha.png");
inline const QString projectBrushContainerMemberName = QStringLiteral("~karvell.brc");

// The kinds scanType answers.
inline const QString projectFileKindPlain = QStringLiteral("klp");
inline const QString projectFileKindArchive = QStringLiteral("klpzip");
inline const QString projectFileKindThumbnail = QStringLiteral("klp.zip.thumbnail.prefix");

// True for every member name the format defines; a load extracts nothing else.
bool isProjectFileMemberName(const QString &name);

// The keys of the description that keep a view or a tool choice (the zoom and its centre, the
// current frame and layer, opened layer folders, the window layout, the tile window's zoom, the
// selected gradient) rather than a change of the project. '#' in a key stands for a number.
struct TProjectFileViewKey {
    const char *section;
    const char *key;
};
const std::vector<TProjectFileViewKey> &projectFileViewKeys();
bool isProjectFileViewKey(const QString &section, const QString &key);

// What the project file keeps of the project besides pixels, as text: the whole description as a
// save writes it (with the tile-map keys and the member flags of the pixel selection and the
// spare frame) less the view keys, and the count of the spare frame's changes. Equal texts mean
// nothing the file would store changed. What the project registers to tell its stored settings.
QString storedProjectSettingsText(const TProject &project);

// The long side of a thumbnail in pixels.
constexpr int32_t projectThumbnailSize = 256;

// Writes a 32-bit BMP (bottom-up rows, bytes blue, green, red, alpha) of width x height pixels
// $AARRGGBB, rows from the top, through a temporary file. Error text, empty on success.
QString writeBmp32File(const QString &fileName, const uint32_t *pixels, int32_t width, int32_t height);

// What a load needs of the tile-map engine after the project is listed: when tile mapping is on
// and not every connected map project is open, the engine loads them. The tile-map code
// registers it at start-up; without it connected projects are not opened by a load.
using TLoadConnectedTileMapProjects = std::function<void(TProject &project)>;
void registerLoadConnectedTileMapProjects(TLoadConnectedTileMapProjects hook);

// A save writes its file first as "." + the file's name + "." + a UUID + ".tmp" beside the file
// and renames it over the file when complete. A process ended during a save leaves that file
// behind. These remove such leftovers: only regular files named exactly so, and never one that a
// save of this process is writing. Answer how many were removed.
// Of the project file projectFileName (a link: of the file it names).
int32_t removeOrphanedProjectSaveFiles(const QString &projectFileName);
// Of every project file in folder whose name ownerName accepts.
int32_t removeOrphanedProjectSaveFiles(const QString &folder, const std::function<bool(const QString &)> &ownerName);

// Test hook: called at the named points of a save ("members" after every member file is
// written, "archive" after the archive is packed into its temporary file, "thumbnail" after the
// thumbnail was put in front of it); a non-empty answer makes the save fail there with that text.
// An empty function removes it.
using TProjectSaveFaultHook = std::function<QString(const QString &stage)>;
void setProjectSaveFaultHookForTests(TProjectSaveFaultHook hook);
