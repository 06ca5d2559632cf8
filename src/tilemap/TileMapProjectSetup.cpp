/*
 * Makes a project a tile map in a fixed order: the engine and its library, then the library's
 * settings, then the maps, and the grids last. The settings come before the maps so that cutting
 * the canvas into tiles already runs with them. Every answer of false comes before the grids are
 * touched. The register function hands the setup to the project manager as a callback, and
 * unregistering puts an empty one in its place.
 */
#include "tilemap/TileMapProjectSetup.h"

#include "fileio/ProjectManager.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"

#include <algorithm>
#include <memory>
#include <new>

bool setUpTileMapProject(TProject &project, const TProjectPreset &projectPreset, bool turnCanvasIntoMaps)
{
    const TProjectPreset &p = projectPreset;
    if (p.tileWidth < 1 || p.tileHeight < 1)
        return false;
    project.projectType = ptTileMap;
    bool engineMade = false;
    try {
        engineMade = project.initTileMappingEnine(p.tileWidth, p.tileHeight) && project.tileMapEngine() &&
                     project.tileMapEngine()->getTileLibrary();
    } catch (const std::bad_alloc &) {
        engineMade = false;
    }
    if (!engineMade)
        return false;
    TTileMapEngine &engine = *project.tileMapEngine();
    ITileLibrary &library = *engine.getTileLibrary();
    int32_t background = project.transparentColorIndex();
    if (background < 0)
        background = p.backgroundColorIndex;
    // Clamped before the narrowing cast: an index of 300 becomes 255, where the bare cast would
    // wrap it to 44.
    library.setBackgroundColor(uint8_t(std::clamp(background, 0, 255)));
    library.setAllowMirrorX(p.tileMirrorX);
    library.setAllowMirrorY(p.tileMirrorY);
    if (turnCanvasIntoMaps) {
        // A cell left on the empty tile for want of memory would lose its pixels at the next
        // render: the conversion fails instead (the caller tells), before the grid changes.
        try {
            engine.rebuildMaps(false, nullptr, nullptr, true);
        } catch (const std::bad_alloc &) {
            return false;
        }
    } else
        engine.renderMaps(false);

    project.lockGrid().setWidth(p.tileWidth);
    project.lockGrid().setHeight(p.tileHeight);

    TGridSettings &grids = *project.gridSettings();
    TGridEntry *entry = grids.findBoxGrid(p.tileWidth, p.tileHeight);
    // An entry of the right size is reused when it is also a grey box grid with both rules;
    // otherwise a new entry is added and the existing one keeps its look.
    if (!entry || entry->mode != grBox || entry->color != 0x808080 || !entry->horizontalRule || !entry->verticalRule) {
        // The new grid goes right behind the lowest enabled one: index 2 gives position 3. An
        // index of -1 gives 0, and the clamp to the list's size keeps the insert iterator valid.
        const size_t position = size_t(std::clamp<int64_t>(grids.findLowestEnabledIndex() + 1, 0,
                                                          int64_t(grids.grids.size())));
        grids.grids.insert(grids.grids.begin() + int64_t(position), std::make_unique<TGridEntry>());
        entry = grids.grids[position].get();
    }
    entry->boxWidth = p.tileWidth;
    entry->boxHeight = p.tileHeight;
    entry->mode = grBox;
    entry->color = 0x808080;
    entry->horizontalRule = entry->verticalRule = true;
    entry->enabled = true;
    grids.enabled = true;
    return true;
}

void registerTileMapProjectSetupHook()
{
    registerTileMapProjectSetup(setUpTileMapProject);
}

void unregisterTileMapProjectSetupHook()
{
    registerTileMapProjectSetup({});
}
