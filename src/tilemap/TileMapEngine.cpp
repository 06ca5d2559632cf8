/*
 * Keeps a project's cell maps, one list per layer keyed by layer id, and draws them into the
 * project's frames using tiles from a library that connected projects share. initialize has to run
 * first: it sets the project, tile size and map size that map creation and the coordinate
 * conversions read. Drawing then runs from a pixel area to a cell area to renderTile, which reads
 * a cell, looks its tile up in the library and places it in the colour and alpha frames. Changes
 * to the shared library, such as switching alpha, reach the other projects through
 * connectedProjects. A nested handler, owned by the application event queue, brings in project,
 * history and brush events and can veto an undo that another project blocks.
 */
#include "tilemap/TileMapEngine.h"

#include <algorithm>
#include <utility>

#include "core/AppEvents.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"

namespace {

// The hook is a function-local static, made at the first call, so it can be registered at any
// point of start-up. It stays empty until then, which is why the event handler tests it before
// calling.
TUpdateBrushTileIndexHook &updateBrushTileIndexHook()
{
    static TUpdateBrushTileIndexHook hook;
    return hook;
}

void postUiUpdate(TUiUpdateElementsSet elements)
{
    appEventQueue().process(std::make_unique<TUiUpdateEvent>(elements));
}

} // namespace

void setUpdateBrushTileIndexHook(TUpdateBrushTileIndexHook hook)
{
    updateBrushTileIndexHook() = std::move(hook);
}

// The lambda asks the project for its engine at each lookup instead of remembering one, so an
// engine put in the slot later is found too.
void registerTileMapEngineAccessResolver()
{
    registerTileEngineAccessResolver([](TProject &project) -> ITileEngineAccess * { return project.tileMapEngine(); });
}

// A field added to the struct must be added here as well, or two settings that differ only in that
// field would count as equal.
bool TExportSettings::equals(const TExportSettings &other) const
{
    return tileLibraryFileType == other.tileLibraryFileType && oneImageFilePerTile == other.oneImageFilePerTile &&
           tileLibraryProjectUid == other.tileLibraryProjectUid && tileMapFileType == other.tileMapFileType &&
           limitTilesPerLineInLibrary == other.limitTilesPerLineInLibrary &&
           exportConnectedProjectMaps == other.exportConnectedProjectMaps &&
           destinationDirectory == other.destinationDirectory && baseFileName == other.baseFileName &&
           tileLibraryFileName == other.tileLibraryFileName && executePostProcessor == other.executePostProcessor &&
           postProcessorFile == other.postProcessorFile;
}

bool TTileSetDisplaySettings::equals(const TTileSetDisplaySettings &other) const
{
    return useFixedTileColumns == other.useFixedTileColumns && markDuplicateTiles == other.markDuplicateTiles &&
           markEmptyTiles == other.markEmptyTiles;
}

// ---------------------------------------------------------------------------------------------

TTileMapEngine::TTileMapEngine()
    : FTileLibrary(std::make_shared<TTileLibrary>()), FConnectedMapProjects(std::make_unique<TConnectedMapProjects>())
{
    // The queue owns the handler and FEventHandler only borrows it. An engine made before the
    // queue exists never gets a handler, since nothing here registers one later.
    if (isAppEventQueueInitialized())
        FEventHandler = static_cast<TEventHandler *>(
            appEventQueue().addHandler(std::make_unique<TEventHandler>(this)));
}

TTileMapEngine::~TTileMapEngine()
{
    // Leaves the registry first, so that no other engine can look this one up while it is being
    // torn down.
    unregisterTileMapEngine(this);
    if (FEventHandler != nullptr) {
        // Cut the handler's link before removing it: its destructor would otherwise write into
        // this engine, and a handler with a null FEngine refuses every event.
        FEventHandler->FEngine = nullptr;
        if (isAppEventQueueInitialized())
            appEventQueue().removeHandler(FEventHandler);
        FEventHandler = nullptr;
    }
}

bool TTileMapEngine::initialize(TProject *project, int32_t mapWidth, int32_t mapHeight, int32_t tileWidth,
                                int32_t tileHeight, bool alphaEnabled)
{
    // Every coordinate conversion divides by the tile size.
    if (project == nullptr || tileWidth < 1 || tileHeight < 1 || mapWidth < 0 || mapHeight < 0)
        return false;
    // The project and the map size must be set before the layer loop below, because
    // addTileMapsForLayer finds the layer and the frame count through FProject and sizes the maps
    // from FMapWidth and FMapHeight.
    FProject = project;
    FTileLibrary->initialize(tileWidth, tileHeight, alphaEnabled);
    FTileWidth = tileWidth;
    FTileHeight = tileHeight;
    FMapWidth = mapWidth;
    FMapHeight = mapHeight;
    FGrid.setWidth(tileWidth);
    FGrid.setHeight(tileHeight);
    for (const auto &layer : project->getLayerStack().layers())
        if (layer->hasFrames() && !addTileMapsForLayer(layer->id()))
            return false;
    // Registered only once every layer with frames has its maps, so other engines cannot find a
    // half-built one. A false answer above leaves the engine unregistered, with its fields already
    // set.
    registerTileMapEngineOfProject(project, this);
    FConnectedMapProjects->setHostProject(project);
    FConnectedMapProjects->reset();
    return true;
}

QString TTileMapEngine::determineLayerId(const QString &layerIdOrEmptyForActiveLayer) const
{
    if (!layerIdOrEmptyForActiveLayer.isEmpty())
        return layerIdOrEmptyForActiveLayer;
    if (FProject == nullptr)
        return QString();
    TProjectLayer *active = FProject->getLayerStack().getActiveLayer();
    return active != nullptr ? active->id() : QString();
}

TTileMapLayer *TTileMapEngine::getTileMapsOfLayer(const QString &layerId) const
{
    return FTileMapsPerLayer.getValue(determineLayerId(layerId));
}

// Maps that already exist are left alone, whatever their count, so calling this twice for a layer
// is harmless.
bool TTileMapEngine::addTileMapsForLayer(const QString &layerId)
{
    const QString id = determineLayerId(layerId);
    if (FTileMapsPerLayer.ContainsKey(id))
        return true;
    // A layer the project does not hold could never be sized to its frames.
    TProjectLayer *layer = FProject != nullptr && !id.isEmpty() ? FProject->getLayerStack().getLayerById(id) : nullptr;
    if (layer == nullptr)
        return false;
    // A single-frame layer gets one map that all its entries share; other layers get a map per
    // frame.
    FTileMapsPerLayer.putValue(
        id, std::make_unique<TTileMapLayer>(FMapWidth, FMapHeight, layer->layerType() == TProjectLayer::ltSingleFrame));
    // One more entry than frames, because entry 0 never holds a map: 3 frames need 4 entries, with
    // the maps at 1 to 3.
    if (!setLayerTileMapCount(id, FProject->getFrameCount() + 1)) {
        // Without this the incomplete list would stay in the store, and the next call would find
        // the key and answer true.
        FTileMapsPerLayer.Remove(id);
        return false;
    }
    return true;
}

// The id is taken literally here: unlike in getTileMapsOfLayer, an empty one does not stand for
// the active layer.
void TTileMapEngine::removeMapsOfLayer(const QString &layerId)
{
    FTileMapsPerLayer.Remove(layerId);
}

void TTileMapEngine::removeAllMaps()
{
    FTileMapsPerLayer.Clear();
}

// The destination gets maps for the project's frame count if it has none, and then takes over the
// source's mode and cells. TTileMapLayer::assign throws std::out_of_range when the source has too
// few entries.
bool TTileMapEngine::duplicateLayer(const QString &sourceLayerId, const QString &destLayerId)
{
    TTileMapLayer *source = getTileMapsOfLayer(sourceLayerId);
    if (source == nullptr || !addTileMapsForLayer(destLayerId))
        return false;
    TTileMapLayer *dest = getTileMapsOfLayer(destLayerId);
    if (dest == nullptr)
        return false;
    // Both ids can resolve to the same layer, for example when one is empty and the other names
    // the active layer; there is nothing to copy then.
    if (dest != source)
        dest->assign(*source);
    return true;
}

// Unlike duplicateLayer this makes no maps: if either layer has none, nothing happens.
void TTileMapEngine::copyTileMapsOfLayer(const QString &fromLayerId, const QString &toLayerId)
{
    TTileMapLayer *from = getTileMapsOfLayer(fromLayerId);
    TTileMapLayer *to = getTileMapsOfLayer(toLayerId);
    if (from != nullptr && to != nullptr && from != to)
        to->assign(*from);
}

// tileMapCount includes entry 0. The first layer that cannot grow ends the loop with false, and
// the layers before it keep their new count.
bool TTileMapEngine::setLayerTileMapCount(const QString &layerId, int32_t tileMapCount)
{
    if (FProject == nullptr)
        return true;
    for (const auto &layer : FProject->getLayerStack().layers()) {
        if (!layerId.isEmpty() && layer->id() != layerId)
            continue;
        TTileMapLayer *maps = FTileMapsPerLayer.getValue(layer->id());
        if (maps != nullptr && !maps->setMapCount(tileMapCount))
            return false;
    }
    return true;
}

TTileMap *TTileMapEngine::getTileMap(const QString &layerId, int32_t idx) const
{
    TTileMapLayer *maps = getTileMapsOfLayer(layerId);
    // Undo records and renderers ask for maps that may have gone with a frame: answer none.
    if (maps == nullptr || idx < 1 || idx >= maps->getCount())
        return nullptr;
    // The range check above also keeps getMap from throwing std::out_of_range.
    return maps->getMap(idx);
}

// Either result may be null. The drawing methods give up without a colour frame but pass a null
// alpha frame on to the tile.
void TTileMapEngine::getFrames(const TProjectLayer &layer, int32_t mapIdx, TFrame *&colorFrame,
                               TFrame *&alphaFrame) const
{
    colorFrame = layer.getShownFrame(fctIndexedColor, mapIdx);
    alphaFrame = layer.getShownFrame(fctAlpha, mapIdx);
}

// The cells the pixel area touches, partly covered ones included. The size starts from the offset
// inside the first cell and rounds up: with 8-pixel tiles, left 5 and width 10 cover pixels 5 to
// 14, giving left 5 / 8 = 0 and width (5 + 10 + 7) / 8 = 2 cells.
TRectangle TTileMapEngine::getTileArea(const TRectangle &pixelArea) const
{
    if (!hasTileSize())
        return TRectangle::emptyRectangle();
    const int32_t w = FTileWidth;
    const int32_t h = FTileHeight;
    return TRectangle::fromValues(pixelArea.left / w, pixelArea.top / h,
                                  (pixelArea.left % w + pixelArea.width + w - 1) / w,
                                  (pixelArea.top % h + pixelArea.height + h - 1) / h);
}

TRectangle TTileMapEngine::getPixelArea(const TRectangle &tileArea) const
{
    return TRectangle::fromValues(tileArea.left * FTileWidth, tileArea.top * FTileHeight, tileArea.width * FTileWidth,
                                  tileArea.height * FTileHeight);
}

// Grows the area outwards to whole tiles: with 8-pixel tiles, left 5 and width 10 become left 0
// and width 16.
TRectangle TTileMapEngine::getTilePixelAreaFromFreePixelArea(const TRectangle &pixelArea) const
{
    return getPixelArea(getTileArea(pixelArea));
}

TPoint TTileMapEngine::getTilePos(TPoint pixelPos) const
{
    if (!hasTileSize())
        return TPoint(0, 0);
    return TPoint(pixelPos.x / FTileWidth, pixelPos.y / FTileHeight);
}

// Snaps to the top-left pixel of the cell: with 8-pixel tiles, x = 17 lies in cell 2 and gives 16.
// Without a tile size the result is 0, 0.
TPoint TTileMapEngine::getTilePixelPosFromFreePixelPos(TPoint pixelPos) const
{
    const TPoint cell = getTilePos(pixelPos);
    return TPoint(cell.x * FTileWidth, cell.y * FTileHeight);
}

// Position and size must both be multiples of the tile size. With 8 x 8 tiles a 16 x 8 area at 0,
// 0 matches, while a 12 x 8 one does not, as 12 % 8 is 4.
bool TTileMapEngine::areaMatchesTileArea(const TRectangle &rectangle) const
{
    if (!hasTileSize())
        return false;
    return rectangle.left % FTileWidth == 0 && rectangle.width % FTileWidth == 0 &&
           rectangle.top % FTileHeight == 0 && rectangle.height % FTileHeight == 0;
}

void TTileMapEngine::renderMap(const QString &layerId, int32_t mapIdx)
{
    if (FProject == nullptr)
        return;
    renderMap(TRectangle::fromValues(FProject->getWidth(), FProject->getHeight()), layerId, mapIdx);
}

void TTileMapEngine::renderMap(const TRectangle &pixelArea, const QString &layerId, int32_t mapIdx)
{
    // An empty area has to stop here, because getTileArea can still return a cell for it: left 5
    // and width 0 with 8-pixel tiles give (5 + 0 + 7) / 8 = 1.
    if (pixelArea.isEmpty() || FProject == nullptr)
        return;
    TTileMap *map = getTileMap(layerId, mapIdx);
    // getTileMap resolves an empty id itself, but the layer stack needs the real one, so that map
    // and frames belong to the same layer.
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(determineLayerId(layerId));
    if (map == nullptr || layer == nullptr)
        return;
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    getFrames(*layer, mapIdx, colorFrame, alphaFrame);
    if (colorFrame == nullptr)
        return;
    // Cells are drawn whole, so pixels outside pixelArea change too when it does not lie on tile
    // borders. Cells beyond the map are skipped by renderTile.
    const TRectangle tileArea = getTileArea(pixelArea);
    for (int32_t y = tileArea.top; y < tileArea.top + tileArea.height; ++y)
        for (int32_t x = tileArea.left; x < tileArea.left + tileArea.width; ++x)
            renderTile(x, y, *map, *colorFrame, alphaFrame);
    // The frame may be the project's active one (also of a connected project no tool works on).
    FProject->invalidateActiveFrameBackup();
}

void TTileMapEngine::renderMap(const TTileIndexDictionary &tileIndexesToRender, const QString &layerId,
                               int32_t mapIdx)
{
    if (FProject == nullptr)
        return;
    TTileMap *map = getTileMap(layerId, mapIdx);
    TProjectLayer *layer = FProject->getLayerStack().getLayerById(determineLayerId(layerId));
    if (map == nullptr || layer == nullptr)
        return;
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    getFrames(*layer, mapIdx, colorFrame, alphaFrame);
    if (colorFrame == nullptr)
        return;
    // Visits every cell of the map, so the bounds guarantee that getTile is not null. The test
    // uses the index stored in the cell, even when the library has no such tile.
    for (int32_t y = 0; y < map->height(); ++y)
        for (int32_t x = 0; x < map->width(); ++x)
            if (tileIndexesToRender.ContainsKey(map->getTile(x, y)->tileIndex))
                renderTile(x, y, *map, *colorFrame, alphaFrame);
    FProject->invalidateActiveFrameBackup();
}

void TTileMapEngine::renderTile(int32_t x, int32_t y, const TTileMap &map, TFrame &colorFrame,
                                TFrame *alphaFrame) const
{
    const TTileReference *reference = map.getTile(x, y);
    if (reference == nullptr)
        return;
    const TPoint destPos(x * FTileWidth, y * FTileHeight);
    // An index at or past the tile count, such as 12 in a library of 10 tiles, draws the empty
    // tile and ignores the cell's orientation. An index within the count whose tile is null draws
    // nothing.
    if (reference->tileIndex < FTileLibrary->getTileCount()) {
        if (TTile *tile = FTileLibrary->getTile(reference->tileIndex))
            tile->placeData(colorFrame, alphaFrame, destPos, reference->orientation, nullptr);
    } else if (TTile *emptyTile = FTileLibrary->getEmptyTile()) {
        emptyTile->placeData(colorFrame, alphaFrame, destPos);
    }
}

void TTileMapEngine::renderMaps(bool connectedProjects)
{
    // The parameter hides the method of the same name, hence the this->.
    const std::vector<TProject *> projects = connectedProjects ? this->connectedProjects()
                                                               : std::vector<TProject *>{FProject};
    // Passing false lists a shared map once for every frame that uses it, so each of those frames
    // is drawn. Each map is drawn by its own project's engine, with that engine's tile size and
    // the full size of that project.
    for (const TConnectedMap &m : connectedMaps(projects, false))
        m.engine->renderMap(TRectangle::fromValues(m.project->getWidth(), m.project->getHeight()), m.layer->id(),
                            m.frameIndex);
}

void TTileMapEngine::renderMaps(const TTileIndexDictionary &tileIndexesToRender, bool connectedProjects)
{
    const std::vector<TProject *> projects = connectedProjects ? this->connectedProjects()
                                                               : std::vector<TProject *>{FProject};
    for (const TConnectedMap &m : connectedMaps(projects, false))
        m.engine->renderMap(tileIndexesToRender, m.layer->id(), m.frameIndex);
}

bool TTileMapEngine::isAllowMirrorX() const
{
    return FTileLibrary->getAllowMirrorX();
}

bool TTileMapEngine::isAllowMirrorY() const
{
    return FTileLibrary->getAllowMirrorY();
}

// The switch is stored in the library, so it applies to every engine that shares it.
void TTileMapEngine::setMirrorX(bool allow)
{
    FTileLibrary->setAllowMirrorX(allow);
}

void TTileMapEngine::setMirrorY(bool allow)
{
    FTileLibrary->setAllowMirrorY(allow);
}

// FTileLibrary is dereferenced without checks throughout the engine, so it must never become null.
// Only the pointer changes here: the cells keep their indexes and nothing is redrawn.
void TTileMapEngine::setTileLibrary(std::shared_ptr<ITileLibrary> tileLibrary)
{
    if (tileLibrary)
        FTileLibrary = std::move(tileLibrary);
}

void TTileMapEngine::setUnsavedChangesToAllProjects()
{
    for (TProject *project : connectedProjects())
        project->setUnsavedChanges(true);
}

bool TTileMapEngine::enableAlpha(bool enable, int32_t alphaBitDepth)
{
    // Read before anything switches, since the library and every project are given this same
    // colour afterwards.
    const uint8_t c = FTileLibrary->getBackgroundColor();
    // Everything is made before anything switches: the shared tiles in one form and a connected
    // project's planes in the other would be drawn into each other.
    std::vector<std::pair<TProject *, std::function<void()>>> switches;
    // Each project hands back a function that performs its switch later; an empty one means it
    // could not prepare, and nothing has been switched by then.
    for (TProject *project : connectedProjects()) {
        std::function<void()> switchPlanes = project->prepareAlphaSwitch(enable, alphaBitDepth);
        if (!switchPlanes)
            return false;
        switches.emplace_back(project, std::move(switchPlanes));
    }
    // The last step that can fail. On false the prepared functions are dropped without being run,
    // so the projects keep their old form.
    if (!FTileLibrary->enableAlpha(enable, c, alphaBitDepth))
        return false;
    for (auto &[project, switchPlanes] : switches) {
        switchPlanes();
        project->getLayerStack().setTransparentColor(c);
        project->setTransparentColorIndex(c);
        // The recorded steps describe pixels in the other form.
        if (project->operationHistory() != nullptr)
            project->operationHistory()->clear();
    }
    setUnsavedChangesToAllProjects();
    // Comes last, because it draws the switched tiles into planes that must already have the same
    // form.
    renderMaps(true);
    return true;
}

// x and y are cells, not pixels. The target keeps its size, as setData clips whatever does not
// fit, and the frames are not redrawn.
void TTileMapEngine::applyMap(const QString &layerId, int32_t mapIdx, int32_t x, int32_t y, const TTileMap &map)
{
    if (TTileMap *target = getTileMap(layerId, mapIdx))
        target->setData(x, y, map);
}

std::vector<TProject *> TTileMapEngine::connectedProjects() const
{
    if (FProject == nullptr)
        return {};
    std::vector<TProject *> projects = FConnectedMapProjects->getProjects();
    // A project being loaded is not in the open list yet, and an engine always serves its own.
    if (std::find(projects.begin(), projects.end(), FProject) == projects.end())
        projects.insert(projects.begin(), FProject);
    return projects;
}

// Other projects are looked up in the registry that initialize fills, so the result can be null
// and callers must check it.
TTileMapEngine *TTileMapEngine::engineOf(TProject *project)
{
    if (project == nullptr)
        return nullptr;
    // The own project's slot may not hold this engine (an engine made on its own).
    return project == FProject ? this : findTileMapEngineOfProject(project);
}

// ---------------------------------------------------------------------------------------------

TTileMapEngine::TEventHandler::~TEventHandler()
{
    // The queue may free the handler before the engine goes. Clearing the engine's pointer keeps
    // its destructor from using a freed handler.
    if (FEngine != nullptr)
        FEngine->FEventHandler = nullptr;
}

bool TTileMapEngine::TEventHandler::canProcess(TAppEvent &event)
{
    if (FEngine == nullptr)
        return false;
    if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event))
        return projectEvent->project() == FEngine->FProject && FEngine->FProject != nullptr &&
               projectEvent->elements().contains(peProjectSettingsChanged);
    if (auto *historyEvent = dynamic_cast<TOperationHistoryEvent *>(&event)) {
        const TOperationEventType type = historyEvent->operationEventType();
        // Of the history events only these three matter: an undo can still be refused before it
        // happens, and all three can drop the redo steps of connected projects.
        return historyEvent->project() == FEngine->FProject && FEngine->FProject != nullptr &&
               (type == oetAdded || type == oetBeforeUndo || type == oetRedone);
    }
    // Brush events belong to no project here; process compares the current project instead.
    return dynamic_cast<TBrushRedefinitionEvent *>(&event) != nullptr ||
           dynamic_cast<TBrushModificationEvent *>(&event) != nullptr;
}

void TTileMapEngine::TEventHandler::process(TAppEvent &event)
{
    if (FEngine == nullptr || FEngine->FProject == nullptr || !FEngine->FProject->isTileMappingEnabled())
        return;
    TProject *project = FEngine->FProject;
    // canProcess lets a project event through only for changed settings, so the kind needs no
    // second test.
    if (dynamic_cast<TProjectEvent *>(&event) != nullptr) {
        FEngine->forwardProjectSettings();
        return;
    }
    if (auto *historyEvent = dynamic_cast<TOperationHistoryEvent *>(&event)) {
        processOperationHistoryEvent(*historyEvent);
        return;
    }
    auto *brushEvent = dynamic_cast<TBrushEvent *>(&event);
    // Each engine made while the queue exists has its own handler and sees every brush event; only
    // the one serving the current project may act on it.
    if (brushEvent == nullptr || currentProject != project)
        return;
    TBitmapBrush *brush = brushEvent->brush();
    // Runs before the overlay refresh is posted, so that the overlays are drawn with the brush's
    // new tile number.
    if (brush != nullptr && updateBrushTileIndexHook())
        updateBrushTileIndexHook()(*brush, *project);
    postUiUpdate(TUiUpdateElementsSet{ueCanvasOverlaysChanged});
    // A brush that is not a whole number of tiles cannot place tiles.
    if (brush != nullptr && !FEngine->areaMatchesTileArea(TRectangle::fromValues(brush->width(), brush->height()))) {
        // With 8 x 8 tiles a 12 x 8 brush ends up here. The mode is not switched back when a
        // fitting brush follows; the update posted next lets the edit options show the change.
        FEngine->FUpdateMode = tmumModifyTiles;
        postUiUpdate(TUiUpdateElementsSet{ueTileMappingEditOptions});
    }
}

void TTileMapEngine::TEventHandler::processOperationHistoryEvent(TOperationHistoryEvent &event)
{
    std::vector<TProject *> others = FEngine->connectedProjects();
    // The engine's own project is left out, because its history is the one raising the event.
    others.erase(std::remove(others.begin(), others.end(), FEngine->FProject), others.end());
    if (event.operationEventType() == oetBeforeUndo) {
        // Check every project before touching any: a refused undo must leave all redo lists as
        // they were.
        const uint32_t creationTime = event.operation() != nullptr ? event.operation()->creationTime() : 0;
        // Suppose the step to undo was created at time 100 and another project has an active step
        // from time 120: the undo is refused, the user is told which project blocks it, and the
        // return skips the loop that drops redo steps.
        for (TProject *other : others) {
            TOperationHistory *history = other->operationHistory();
            if (history != nullptr && history->hasNewerActive(creationTime)) {
                TMessagePopupEvent popup(
                    getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.otherProjectBlocksUndo"),
                                         {other->getFilenameShortLabel(fnlmImageAnimIfNoProject)}),
                    mtError, TMsgDlgButtons{mbOK});
                appEventQueue().process(popup);
                event.setAbortOperation(true);
                return;
            }
        }
    }
    // Reached after an added or redone step and before an undo that nothing blocks. The projects
    // share one library, so redo steps recorded in the others may no longer fit its tiles.
    for (TProject *other : others)
        if (other->operationHistory() != nullptr)
            other->operationHistory()->removeRedoOperations();
}
