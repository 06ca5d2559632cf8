/*
 * Connects projects to their tile-map engines through registered function pointers, so that
 * project, history and painting code can reach an engine without calling it directly. A call
 * arrives with a project, the engine is looked up from it, and the work is forwarded or quietly
 * skipped when there is none. Each engine holds at most one backup map, which has to be created
 * before an area can be saved to it or restored from it. Multi-layer undo takes another path, with
 * map copies of its own that do not touch that backup.
 */
#include "tilemap/TileMapProjectHooks.h"

#include <memory>
#include <utility>
#include <vector>

#include "history/FrameOperation.h"
#include "history/LayerDataRecords.h"
#include "history/MultiLayerOperation.h"
#include "painting/PaintModeHandler.h"
#include "project/Project.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"

// The cells are handed out below as raw bytes through a cast, so a change in the size of a tile
// reference has to stop the build here rather than shift every recorded cell.
static_assert(sizeof(TTileReference) == layerDataRecords::tileMapCellSize,
              "the TMAP records store the map cells as they lie in memory");

// --- the engine's side ---------------------------------------------------------------------------

bool TTileMapEngine::getTileMapCells(const QString &layerId, int32_t frameIndex, TTileMapCells &cells)
{
    // On failure cells is left as the caller passed it. On success it points into the live map,
    // not at a copy, so writes through it change the map.
    TTileMap *map = getTileMap(layerId, frameIndex);
    if (map == nullptr)
        return false;
    cells.width = map->width();
    cells.height = map->height();
    // Null for a map without cells: the reader skips its records then.
    cells.cells = reinterpret_cast<uint8_t *>(map->getTile(0, 0));
    return true;
}

// Reuses an existing backup but fits it to the engine's current map size on each call. The result
// is null when that size cannot be had, and the engine keeps ownership.
TTileMap *TTileMapEngine::ensureBackupTileMap()
{
    if (!FBackupTileMap)
        FBackupTileMap = std::make_unique<TTileMap>();
    // A map that cannot be had at this size is no backup at all.
    if (!FBackupTileMap->resize(FMapWidth, FMapHeight))
        FBackupTileMap.reset();
    return FBackupTileMap.get();
}

void TTileMapEngine::releaseBackupTileMap()
{
    FBackupTileMap.reset();
}

namespace {

// --- the project's questions ---------------------------------------------------------------------

TTileMapEngine *tileMapEngineOf(const TProject &project)
{
    // A project may hold an engine while tile mapping is off; such an engine counts as absent for
    // callers of this helper.
    return project.isTileMappingEnabled() ? project.tileMapEngine() : nullptr;
}

// Set while an engine switches alpha: it switches every connected project itself (its own
// included), so their projects must not hand the switch back to their engines.
bool switchingAlpha = false;

// The outer call goes to the engine. When the engine then switches its projects and one of them
// comes back here, the flag sends it to the first branch, which switches only that project's own
// planes. Without the flag the two would call each other endlessly.
bool enableEngineAlpha(TProject &project, bool enable, int32_t alphaBitDepth)
{
    TTileMapEngine *engine = tileMapEngineOf(project);
    if (engine == nullptr || switchingAlpha) {
        const std::function<void()> switchPlanes = project.prepareAlphaSwitch(enable, alphaBitDepth);
        // An empty function means the switch could not be prepared, so false is returned before
        // anything is switched.
        if (!switchPlanes)
            return false;
        switchPlanes();
        return true;
    }
    // The destructor clears the flag on every way out, exceptions included; a flag left set would
    // keep later switches from reaching any engine.
    struct TGuard {
        TGuard() { switchingAlpha = true; }
        ~TGuard() { switchingAlpha = false; }
    } guard;
    return engine->enableAlpha(enable, alphaBitDepth);
}

void forwardPaletteChange(TProject &project)
{
    if (TTileMapEngine *engine = tileMapEngineOf(project))
        engine->forwardPaletteChange();
}

void forwardWindowLayoutName(TProject &project)
{
    if (TTileMapEngine *engine = tileMapEngineOf(project))
        engine->forwardWindowLayoutName();
}

void forwardGradients(TProject &project)
{
    if (TTileMapEngine *engine = tileMapEngineOf(project))
        engine->forwardGradients();
}

bool engineIsPlacingTiles(const TProject &project)
{
    const TTileMapEngine *engine = tileMapEngineOf(project);
    return engine != nullptr && engine->updateMode() == tmumPlaceTiles;
}

void ensureBackupTileMap(TProject &project, bool keep)
{
    // Asks for the engine directly, so a backup can be made or released even while tile mapping is
    // off.
    TTileMapEngine *engine = project.tileMapEngine();
    if (engine == nullptr)
        return;
    if (keep)
        engine->ensureBackupTileMap();
    else
        engine->releaseBackupTileMap();
}

TTileMap *backupTileMap(const TProject &project)
{
    const TTileMapEngine *engine = tileMapEngineOf(project);
    return engine != nullptr ? engine->backupTileMap() : nullptr;
}

// Saves the tiles touched by a pixel area from the map into the backup. Does nothing unless a
// backup was created beforehand.
void backupTileMapArea(TProject &project, const QString &layerId, int32_t frameIdx, const TRectangle &pixelArea)
{
    TTileMapEngine *engine = tileMapEngineOf(project);
    if (engine == nullptr)
        return;
    TTileMap *backup = engine->backupTileMap();
    const TTileMap *map = engine->getTileMap(layerId, frameIdx);
    if (backup == nullptr || map == nullptr)
        return;
    map->copyTo(*backup, engine->getTileArea(pixelArea));
}

void restoreTileMapArea(TProject &project, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TTileMapEngine *engine = tileMapEngineOf(project);
    // The tile sizes are divisors below, so a size under 1 has to leave here.
    if (engine == nullptr || engine->tileWidth() < 1 || engine->tileHeight() < 1)
        return;
    const TTileMap *backup = engine->backupTileMap();
    // The empty id selects the active layer. The tiles go back to its active frame whichever map
    // they were saved from, so the same layer and frame must be active as at the backup.
    TTileMap *map = engine->getTileMap(QString(), project.getActiveFrameIndex());
    if (backup == nullptr || map == nullptr)
        return;
    const int32_t w = engine->tileWidth();
    const int32_t h = engine->tileHeight();
    // Both corners inclusive; the copy clips to the map.
    const int32_t left = x1 / w;
    const int32_t top = y1 / h;
    const int32_t right = (x2 + w - 1) / w;
    const int32_t bottom = (y2 + h - 1) / h;
    backup->copyTo(*map, TRectangle::fromValues(left, top, right - left + 1, bottom - top + 1));
}

// --- map copies of multi-layer undo --------------------------------------------------------------

class TMultiLayerTileMapCopy final : public IMultiLayerTileMapCopy {
public:
    explicit TMultiLayerTileMapCopy(QString layerId) : FLayerId(std::move(layerId)) {}

    void add(int32_t frameIndex, std::unique_ptr<TTileMap> map) { FMaps.push_back({frameIndex, std::move(map)}); }
    bool isEmpty() const { return FMaps.empty(); }

    // Maps are looked up again by layer id and frame index, and frames that no longer have one are
    // skipped. The copies stay owned here, so restoring can be repeated.
    void restore(TProject &project) override
    {
        TTileMapEngine *engine = project.tileMapEngine();
        if (engine == nullptr)
            return;
        for (const TCopy &copy : FMaps)
            if (TTileMap *map = engine->getTileMap(FLayerId, copy.frameIndex))
                map->assign(copy.map.get());
    }

private:
    struct TCopy {
        int32_t frameIndex;
        std::unique_ptr<TTileMap> map;
    };
    QString FLayerId;
    std::vector<TCopy> FMaps;
};

std::unique_ptr<IMultiLayerTileMapCopy> copyTileMaps(TProject &project, const QString &layerId, int32_t firstFrame,
                                                     int32_t frameCount)
{
    const TTileMapEngine *engine = project.tileMapEngine();
    // An empty id would mean the active layer to the engine; a layer always has an id here.
    if (engine == nullptr || layerId.isEmpty())
        return nullptr;
    auto copy = std::make_unique<TMultiLayerTileMapCopy>(layerId);
    // The range is half-open: firstFrame 3 with frameCount 2 copies frames 3 and 4. Frames without
    // a map are left out, and null is returned when none had one.
    for (int32_t frame = firstFrame; frame < firstFrame + frameCount; ++frame)
        if (const TTileMap *map = engine->getTileMap(layerId, frame))
            copy->add(frame, std::make_unique<TTileMap>(*map));
    if (copy->isEmpty())
        return nullptr;
    return copy;
}

} // namespace

void registerTileMapProjectAnswers()
{
    // The hooks are filled by position, so their order must match the fields of
    // TTileMapProjectHooks.
    registerTileMapProjectHooks(TTileMapProjectHooks{
        enableEngineAlpha,
        forwardPaletteChange,
        forwardWindowLayoutName,
        engineIsPlacingTiles,
        ensureBackupTileMap,
        backupTileMap,
        backupTileMapArea,
        restoreTileMapArea,
    });
    setTilePlacementQuery(engineIsPlacingTiles);
    TGradientOperation::setForwardGradients(forwardGradients);
    registerMultiLayerTileMapCopier(copyTileMaps);
}

// Clears all four registrations made above; a new one added there needs its counterpart here.
void unregisterTileMapProjectAnswers()
{
    registerTileMapProjectHooks(TTileMapProjectHooks{});
    setTilePlacementQuery(nullptr);
    TGradientOperation::setForwardGradients(nullptr);
    registerMultiLayerTileMapCopier(nullptr);
}
