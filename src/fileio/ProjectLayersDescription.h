#pragma once

#include <cstdint>
#include <functional>

#include <QString>
#include <QStringList>

class TMemIniFile;
class TProject;

// The layer half of a project file: section "layers" (layer records and their effects), each
// layer's pixel member, the tile-map keys, sections and members of tile-map projects, and the
// reading of files older than version 7, which kept layers, the light-table background and the
// gradients in other places.
//
// Every read function answers an error text, empty on success. A non-empty answer means the
// project is not what the file holds (the sizing failed, a layer member is missing or damaged, a
// tile-map member is damaged): the caller refuses the whole load rather than list half a project.

// Counts and sizes read from a description are checked against these before anything is
// allocated or looped over; a file beyond them is refused as damaged.
namespace TProjectFileLimits {
constexpr int32_t maxLayers = 256;
constexpr int32_t maxFrames = 9999;
constexpr int32_t maxSide = 32768;
constexpr int32_t maxEffectsPerLayer = 10;
// The tile library's own ceiling (tilemap/Tile.h maxTileCount).
constexpr int32_t maxTiles = 16384;
constexpr int32_t maxConnectedProjects = 256;
// A key frame belongs to a frame, so there are never more key frames than frames.
constexpr int32_t maxKeyFrames = maxFrames;
} // namespace TProjectFileLimits

// Member names of the archive (no folder part). position is the layer's 0-based place in the
// layer list, frameNumber 1-based.
QString projectLayerMemberName(int32_t position);                   // "~karvell.layer-" L ".kld"
QString projectLayerAlphaMemberName(int32_t position);              // "~karvell.layer-" L ".alpha.kld"
QString projectTileMapMemberName(int32_t position, int32_t frameNumber); // "~layer-" L "~tilemap-" F ".stm"
QString projectOldTileMapMemberName(int32_t frameNumber);          // "~tilemap-" F ".stm" (below version 7)
// True for every member name this half of the format defines: layer files (and their alpha
// files), the version-6 pixel file "~karvell.kld" (and its alpha file), the tile sheets, the tile
// settings and the map files. The container extracts only defined names.
bool isProjectLayersMemberName(const QString &name);

struct TProjectLayersWriteContext {
    QString folder;            // where member files are written; ends with "/"
    QString targetFileName;    // the project file being saved
    bool updateProjectFileName = false;
};

// Section "layers": the three background keys, every layer's record (effects for layers that
// support them), layerCount and activeLayerId.
void writeProjectLayersSection(TMemIniFile &ini, const TProject &project);
// The pixel member of every layer with frames (and its alpha member when the project has
// alpha), in list order; each written file's full path is appended to memberFiles. The first
// failing layer ends the loop with the writer's error.
QString writeProjectLayerMembers(TProject &project, const QString &folder, QStringList &memberFiles);
// Tile-map projects only (nothing, no error, otherwise): the tile-map keys of section
// "settings" and the sections "tileMapExport" and "tileSetDisplay". The connected projects are
// named relative to targetFileName.
QString writeProjectTileMapSettings(TMemIniFile &ini, const TProject &project, const QString &targetFileName);
// Tile-map projects only: the sheet, tile-settings and map members (their full paths appended to
// memberFiles); the first failing member ends them with its error. A save that gives the project
// its new name tells the engine first, so it goes before the keys are written.
QString writeProjectTileMapMembers(TProject &project, const TProjectLayersWriteContext &context,
                                   QStringList &memberFiles);
// Tile-map projects only: a save under a new name failed and the project has its old name again;
// the engine, told the new name by writeProjectTileMapMembers, takes the old one back.
void restoreProjectTileMapFileName(TProject &project);

struct TProjectLayersReadContext {
    QString folder;              // where the members were extracted; ends with "/"
    QString descriptionFileName; // full path of the description that was read
    QString projectFileName;     // the file named in the load (relative names are joined to its folder)
    float fileVersion = 8.0f;
    int32_t optionsBackgroundColor = -1; // the older key backgroundColor of section "options"
    bool spareFrame = false;             // the older key spareFrame of section "settings"
    // (both as readProjectDescriptionSettings fills TProjectDescriptionLegacyValues)
    std::function<void(int32_t)> progress; // may be empty
    // Asked after each layer but the last: true ends the read, cancelled (may be empty).
    std::function<bool()> stopRequested;
};

// Sizes the project and reads the layers with their pixel data: from section "layers" for
// version 7 and above, else the older layout (light-table background, transparency, one ".kld"
// pixel file named as the description with that extension, the light-table layer list turned
// into external-project effects). Frame count, sides, layer and effect counts are checked before
// anything is sized; the memory check runs before the project is sized.
QString readProjectLayers(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context);
// Versions below 7: the colour-plane gradients from the "gradient_" n keys of section "settings"
// (the project's defaults when none), and the selected gradient.
void readProjectGradientsBeforeVersion7(const TMemIniFile &ini, TProject &project);
// Tile-map projects only (nothing, no error, otherwise): the tile-map keys, the export and
// display sections, connected projects, sheets, tile settings and maps.
QString readProjectTileMapData(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context);

// What the tile-map engine does for the project file; the tile-map layer implements it and
// registers it at start-up (the engine sits above this folder).
class IProjectTileMapMembers {
public:
    virtual ~IProjectTileMapMembers() = default;
    virtual QString writeSettings(TMemIniFile &ini, const TProject &project, const QString &targetFileName) = 0;
    virtual QString writeMembers(TProject &project, const TProjectLayersWriteContext &context,
                                 QStringList &memberFiles) = 0;
    virtual void restoreFileName(TProject &project) = 0;
    virtual QString read(const TMemIniFile &ini, TProject &project, const TProjectLayersReadContext &context) = 0;
};

// Not owned; null unregisters. Without a registered implementation a tile-map project can be
// neither written nor read (an error, not a silent loss of its tiles).
void setProjectTileMapMembers(IProjectTileMapMembers *members);
IProjectTileMapMembers *projectTileMapMembers();
