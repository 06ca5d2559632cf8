/*
 * Carries canvas changes of tile-map projects into their maps and tile library and runs the tile
 * commands that need an undo step. The engine does the work and writes what it changed into a map
 * recorder and a library recorder; the pair then becomes an undo record, and the affected maps are
 * redrawn. When a canvas update fails part way, the same recorders are undone, so the change is
 * kept whole or not at all. The last part holds the application's one broker, a fallback for when
 * there is none, and the functions used as hooks.
 */
#include "tilemap/TileMapOperationBroker.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/ProcessedOperation.h"
#include "history/TakeBack.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMappingUtils.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

namespace {

// Stands for no preference among matching tiles. It is the highest uint16_t value, so that number
// cannot name a preferred tile.
constexpr uint16_t noPreferredTile = 0xFFFF;

// Empty until initializeTileMapOperationBroker runs; being a local static, it is built at the
// first call.
std::unique_ptr<TTileMapOperationBroker> &brokerInstance()
{
    static std::unique_ptr<TTileMapOperationBroker> instance;
    return instance;
}

// Takes references, so both recorders must exist. There is something to undo as soon as one of
// them holds an entry.
bool isEmptyPair(const TTileMapModificationRecorder &mapRecorder,
                 const TTileLibraryModificationRecorder &libraryRecorder)
{
    return mapRecorder.isEmpty() && libraryRecorder.isEmpty();
}

// The engine of a tile-map project in sync mode; null otherwise.
TTileMapEngine *syncEngineOf(TProject &project)
{
    if (!project.isTileMappingEnabled())
        return nullptr;
    TTileMapEngine *engine = project.tileMapEngine();
    return engine && engine->syncModeEnabled() ? engine : nullptr;
}

// The open projects sharing the project's library, the project itself always among them.
std::vector<TProject *> projectsOf(TProject &project)
{
    std::vector<TProject *> projects;
    if (TTileMapEngine *engine = project.tileMapEngine())
        projects = engine->connectedMapProjects().getProjects();
    // The list is empty without an engine and may lack this project; it is then put in front, so
    // that a redraw over the list does not miss it.
    if (std::find(projects.begin(), projects.end(), &project) == projects.end())
        projects.insert(projects.begin(), &project);
    return projects;
}

// The project's own flag is set directly, since without an engine nothing would pass it on.
void markAllUnsaved(TProject &project)
{
    project.setUnsavedChanges(true);
    if (TTileMapEngine *engine = project.tileMapEngine())
        engine->setUnsavedChangesToAllProjects();
}

// The project's modification map when it covers the canvas, else a map marking the whole area.
class TChangesMap {
public:
    // Chooses the map once for the life of the object. The project's own map is taken only if its
    // size equals the canvas, and then as it stands: area plays a part only for the local map.
    TChangesMap(TProject &project, const TRectangle &area)
    {
        const TRectangle canvas = project.getSizeAsRectangle(false);
        TBooleanMap *own = project.modificationMap();
        if (own && own->width() == canvas.width && own->height() == canvas.height) {
            FMap = own;
            return;
        }
        FLocal.resize(canvas.width, canvas.height, false);
        FLocal.clear();
        FLocal.fill(canvas.getOverlay(area), true);
        FMap = &FLocal;
    }
    TBooleanMap &map() { return *FMap; }

private:
    // FMap may point at this member of the same object, so use a TChangesMap where it was made and
    // do not copy or move it.
    TBooleanMap FLocal;
    TBooleanMap *FMap = nullptr;
};

// Compares tiles at equal numbers, so the same tiles in another order count as different. A number
// without a tile also counts as different, which errs towards keeping an undo step.
bool sameTiles(ITileLibrary &first, ITileLibrary &second)
{
    if (first.getTileCount() != second.getTileCount())
        return false;
    for (int32_t index = 0; index < first.getTileCount(); ++index) {
        TTile *a = first.getTile(index);
        TTile *b = second.getTile(index);
        if (!a || !b || !a->matches(*b, makeTileOrientation(false, false)))
            return false;
    }
    return true;
}

// Does nothing while the event queue is not set up, so tile changes also work without it.
void processUiEvents(TProject &project)
{
    if (!isAppEventQueueInitialized())
        return;
    appEventQueue().process(TFrameModificationEvent::createForActiveFrame(&project));
    appEventQueue().process(
        std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileLibrary}));
}

} // namespace

TTileMapOperationBroker::TTileMapOperationBroker(IOpenProjects *projectManager) : FProjectManager(projectManager) {}

// --- canvas changes -------------------------------------------------------------------------------

void TTileMapOperationBroker::processCanvasChange(TProject &project, const QString &layerId, int32_t frameIdx,
                                                  TBitmapBrush *brushUsed, TRectangle &modifiedArea,
                                                  TCombinedOperation *combinedOperation)
{
    if (modifiedArea.isEmpty())
        return;
    // The end coordinates are inclusive: left 10 and width 5 give 10 to 14. The overload called
    // below may widen them, and the result goes back into modifiedArea to tell the caller how far
    // the change reached.
    int32_t startX = modifiedArea.left;
    int32_t startY = modifiedArea.top;
    int32_t endX = modifiedArea.left + modifiedArea.width - 1;
    int32_t endY = modifiedArea.top + modifiedArea.height - 1;
    processCanvasChange(project, layerId, frameIdx, brushUsed, startX, startY, endX, endY, combinedOperation);
    modifiedArea = TRectangle::fromDots(startX, startY, endX, endY);
}

// The four coordinates are inclusive and serve as input and output: they stay as given unless
// cells or tiles changed, and then grow to the whole canvas. Outside sync mode only the pixels are
// recorded; in sync mode maps and library follow the pixels. Throws std::bad_alloc, after taking
// its changes back, when a tile could not be made for want of memory.
void TTileMapOperationBroker::processCanvasChange(TProject &project, const QString &layerId, int32_t frameIdx,
                                                  TBitmapBrush *brushUsed, int32_t &startX, int32_t &startY,
                                                  int32_t &endX, int32_t &endY, TCombinedOperation *combinedOperation)
{
    if (!project.isTileMappingEnabled())
        return;
    const TRectangle area = TRectangle::fromDots(startX, startY, endX, endY);
    TTileMapEngine *engine = syncEngineOf(project);
    if (!engine) {
        // The pixels are recorded the ordinary way.
        TProjectLayer *layer = project.getLayerStack().getLayerById(layerId);
        // An empty id, as the whole-canvas overload passes, or an unknown one falls back to the
        // active layer.
        if (!layer)
            layer = project.getLayerStack().getActiveLayer();
        // Without its undo record (reported) the change does not stay.
        if (layer && layer->framePlanes() &&
            !TOperationUtil::saveBitmapData(project, frameIdx, area, layer->framePlanes()->enabledPlaneTypes(), true))
            project.restoreFramePlanes(area);
        return;
    }

    TChangesMap changes(project, area);
    // In this mode an edit is first copied to other places on the canvas. It must precede the
    // update below, which reads the same map and so also sees the places marked by the copying.
    if (engine->updateMode() == tmumModifyTiles)
        engine->propagateCanvasChanges(area, project.getSizeAsRectangle(false), changes.map(), layerId, frameIdx);
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    // Offers the engine the tile the brush was picked up from, provided the brush still shows that
    // tile.
    const int32_t preferred = getSelectedBrushTileIndex(brushUsed, engine->getTileLibrary());
    bool outOfMemory = false;
    const bool ok = engine->updateAfterMapCanvasModification(area, changes.map(), layerId, frameIdx,
                                                             uint16_t(preferred), mapRecorder.get(),
                                                             libraryRecorder.get(), &outOfMemory);
    // Has to come before the throw below, which would otherwise leave a half-made change behind.
    // It also leaves two fresh, empty recorders, so that after an ordinary failure
    // finishCanvasChange finds nothing to record.
    if (!ok && !isEmptyPair(*mapRecorder, *libraryRecorder))
        revertModifications(project, mapRecorder, libraryRecorder);
    // A tile that could not be made (said by the engine) fails the whole change: the tiles and
    // maps are back as they were, and the caller takes the pixels back too.
    if (outOfMemory)
        throw std::bad_alloc();
    // False means that neither a cell nor a tile changed, so the caller's coordinates are still
    // right and stay.
    if (!finishCanvasChange(project, std::move(mapRecorder), std::move(libraryRecorder), combinedOperation))
        return;
    // A changed tile may show anywhere.
    startX = 0;
    startY = 0;
    // Inclusive ends again: a canvas 64 pixels wide ends at 63.
    endX = project.getWidth(false) - 1;
    endY = project.getHeight(false) - 1;
}

// Handles the whole canvas of the active frame. The empty layer id leaves the choice of layer to
// the called code, and no brush means no preferred tile. The coordinates are local because they
// already span the canvas and cannot grow.
void TTileMapOperationBroker::processCanvasChange(TProject &project, TCombinedOperation *combinedOperation)
{
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t endX = project.getWidth(false) - 1;
    int32_t endY = project.getHeight(false) - 1;
    processCanvasChange(project, QString(), project.getActiveFrameIndex(), nullptr, startX, startY, endX, endY,
                        combinedOperation);
}

// Updates the maps of several frames as one change: they share the recorders and end up in one
// undo record, so a failure in one frame takes back the earlier ones as well. Does nothing outside
// sync mode or without frames.
void TTileMapOperationBroker::processCanvasChange(TProject &project, int32_t startFrameIdx, int32_t numFrames,
                                                  const TRectangle &areaToProcess,
                                                  TCombinedOperation *combinedOperation)
{
    TTileMapEngine *engine = syncEngineOf(project);
    const int32_t frameCount = project.getFrameCount();
    if (!engine || frameCount < 1)
        return;
    // Resolved once, so that the frames are all processed for the same layer.
    const QString layerId = engine->determineLayerId(QString());
    TChangesMap changes(project, areaToProcess);
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    for (int32_t n = 0; n < numFrames; ++n) {
        // Past the last frame the count goes on from frame 1 (never map 0, which shows no frame).
        int32_t mapNumber = startFrameIdx + n;
        // With 5 frames, start 4 and 4 steps the numbers run 4, 5, 6, 7, and the last two become 1
        // and 2.
        if (mapNumber > frameCount)
            mapNumber = (mapNumber - 1) % frameCount + 1;
        if (engine->updateMode() == tmumModifyTiles)
            engine->propagateCanvasChanges(areaToProcess, project.getSizeAsRectangle(false), changes.map(), layerId,
                                           mapNumber);
        if (!engine->updateAfterMapCanvasModification(areaToProcess, changes.map(), layerId, mapNumber,
                                                      noPreferredTile, mapRecorder.get(), libraryRecorder.get())) {
            if (!isEmptyPair(*mapRecorder, *libraryRecorder))
                revertModifications(project, mapRecorder, libraryRecorder);
            // Both recorders are empty at this point, so the call after the loop records nothing.
            break;
        }
    }
    finishCanvasChange(project, std::move(mapRecorder), std::move(libraryRecorder), combinedOperation);
}

// Takes over both recorders and turns them into one undo record. Answers false, with nothing
// redrawn or marked, when they hold no change.
bool TTileMapOperationBroker::finishCanvasChange(TProject &project,
                                                 std::unique_ptr<TTileMapModificationRecorder> mapRecorder,
                                                 std::unique_ptr<TTileLibraryModificationRecorder> libraryRecorder,
                                                 TCombinedOperation *combinedOperation)
{
    if (isEmptyPair(*mapRecorder, *libraryRecorder))
        return false;
    auto operation = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(),
                                                            std::move(mapRecorder), std::move(libraryRecorder));
    // Must run before the record is moved into combinedOperation: the recorders are reached
    // through operation, which is null afterwards.
    renderModifiedMaps(project, operation->tileMapModificationRecorder(), operation->tileLibraryModificationRecorder());
    if (combinedOperation)
        combinedOperation->addOperation(std::move(operation));
    markAllUnsaved(project);
    // The change is made and recorded; windows that cannot show it for want of memory show it at
    // their next refresh rather than undoing a change that is whole.
    try {
        processUiEvents(project);
    } catch (const std::bad_alloc &) {
        writeLogLine(QStringLiteral("The windows could not be told of a tile-map change: not enough memory."), true);
    }
    return true;
}

// Puts tiles and cells back by undoing a temporary record that never enters the history. The
// recorders are moved into it, so both arguments are replaced by empty ones and the caller can go
// on using them.
void TTileMapOperationBroker::revertModifications(TProject &project,
                                                  std::unique_ptr<TTileMapModificationRecorder> &mapRecorder,
                                                  std::unique_ptr<TTileLibraryModificationRecorder> &libraryRecorder)
{
    auto operation = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(),
                                                            std::move(mapRecorder), std::move(libraryRecorder));
    operation->undo();
    // Refreshes the display as for an undo step. The connector reads the record, which is
    // therefore freed only after it has run.
    TProcessedOperationUiConnector connector(&project);
    connector.process(operation.get());
    operation.reset();
    mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
}

// Stores in the brush the number of the tile it was picked up from; getSelectedBrushTileIndex
// reads it when painting. Where no single tile can be named, the number is overwritten with
// noPreferredTile, so a stale one does not stay behind.
void TTileMapOperationBroker::updateBrushSingleTileNumber(TProject &project, int32_t frameIdx,
                                                          TBitmapBrush *brushUsed, const TRectangle &areaPickedUp)
{
    if (!brushUsed)
        return;
    TTileMapEngine *engine = project.tileMapEngine();
    uint16_t tileNumber = noPreferredTile;
    // The brush must have the size of exactly one tile: with 16 x 16 tiles a 32 x 16 brush spans
    // two cells, and no single number fits it.
    if (engine && brushUsed->width() == engine->tileWidth() && brushUsed->height() == engine->tileHeight()) {
        const TRectangle tileArea = engine->getTileArea(areaPickedUp);
        const TTileMap *map = engine->getTileMap(QString(), frameIdx);
        // A pick-up outside the map names no tile.
        const TTileReference *cell =
            map && !tileArea.isEmpty() ? map->getTile(tileArea.left, tileArea.top) : nullptr;
        if (cell)
            tileNumber = cell->tileIndex;
    }
    brushUsed->setTileNumber(tileNumber);
}

// Answers the brush's stored tile number only if that tile still has the brush's pixels, since
// brush or library may have changed after the pick-up. The cheap tests of number and size come
// first, before a tile is built and searched for.
int32_t TTileMapOperationBroker::getSelectedBrushTileIndex(const TBitmapBrush *brush, ITileLibrary *tileLibrary)
{
    if (!brush || !tileLibrary || brush->tileNumber() == noPreferredTile ||
        brush->width() != tileLibrary->getTileWidth() || brush->height() != tileLibrary->getTileHeight())
        return noPreferredTile;
    const TFrame *color = brush->getCurrentFrame(fctIndexedColor);
    if (!color)
        return noPreferredTile;
    // Alpha takes part in the comparison only if the library keeps it; otherwise the tile is built
    // from colour alone.
    const TFrame *alpha = tileLibrary->getIsAlphaEnabled() ? brush->getCurrentFrame(fctAlpha) : nullptr;
    TTile tile(tileLibrary->getTileWidth(), tileLibrary->getTileHeight(), tileLibrary->getIsAlphaEnabled());
    if (!tile.setData(*color, alpha, TPoint(0, 0)))
        return noPreferredTile;
    // Several tiles may match. With stored number 7, matches 3 and 7 answer 7, while a match of 3
    // alone answers noPreferredTile and not 3.
    const std::vector<int32_t> matching = tileLibrary->findAllMatchingTileIndices(tile);
    const int32_t wanted = brush->tileNumber();
    return std::find(matching.begin(), matching.end(), wanted) != matching.end() ? wanted : noPreferredTile;
}

// --- replay ----------------------------------------------------------------------------------------

void TTileMapOperationBroker::applyRecordedMapModifications(TTileMapModificationRecorder *tileMapModificationRecorder,
                                                            TProject *, bool reverse)
{
    // Null or empty is a normal case, because a record may hold changes of only one of the two
    // kinds.
    if (!tileMapModificationRecorder || tileMapModificationRecorder->isEmpty())
        return;
    tileMapModificationRecorder->applyModifications(reverse);
}

// An empty project list replays nothing. Otherwise the first project merely fills an argument that
// the other overload does not use.
void TTileMapOperationBroker::applyRecordedMapModifications(TTileMapModificationRecorder *tileMapModificationRecorder,
                                                            const std::vector<TProject *> &projects, bool reverse)
{
    // Each record knows its project and writes absolute cells, so one pass does what a pass per
    // project would.
    if (!projects.empty())
        applyRecordedMapModifications(tileMapModificationRecorder, projects.front(), reverse);
}

// The project is not used: the recorder replays its own entries, with reverse choosing the
// direction.
void TTileMapOperationBroker::applyRecordedLibraryModifications(
    TTileLibraryModificationRecorder *tileLibraryModificationRecorder, TProject *, bool reverse)
{
    if (!tileLibraryModificationRecorder || tileLibraryModificationRecorder->isEmpty())
        return;
    tileLibraryModificationRecorder->applyModifications(reverse);
}

// Redraws in two rounds. Tiles touched by either recorder are redrawn in the projects that share
// the library, because a changed tile can show in any of them; then the changed cell areas are
// redrawn in their own project, layer and map. Either recorder may be null.
void TTileMapOperationBroker::renderModifiedMaps(TProject &project,
                                                 TTileMapModificationRecorder *tileMapModificationRecorder,
                                                 TTileLibraryModificationRecorder *tileLibraryModificationRecorder)
{
    TTouchedTileIndexes touched;
    if (tileMapModificationRecorder)
        tileMapModificationRecorder->collectTouchedTileIndexes(touched);
    if (tileLibraryModificationRecorder)
        tileLibraryModificationRecorder->collectTouchedTileIndexes(touched);
    if (touched.Count() > 0)
        for (TProject *member : projectsOf(project))
            if (TTileMapEngine *engine = member->tileMapEngine())
                engine->renderMaps(touched, false);
    // Without a map recorder no cell areas are known, so the first round was all there is to draw.
    if (!tileMapModificationRecorder)
        return;
    for (const auto &entry : tileMapModificationRecorder->mapModificationEntries()) {
        // Only area entries name a layer, a map and an area to draw, so other kinds are passed
        // over. projectExists is asked before project() is used, because a record can outlast its
        // project.
        const auto *area = dynamic_cast<const TMapAreaModification *>(entry.get());
        if (!area || area->isEmpty() || !area->projectExists())
            continue;
        // The area is stored in cells, while renderMap takes canvas pixels, so the engine of the
        // entry's own project converts it.
        if (TTileMapEngine *engine = area->project()->tileMapEngine())
            engine->renderMap(engine->getPixelArea(area->getArea()), area->layerId(), area->mapIdx());
    }
}

// --- tile commands ---------------------------------------------------------------------------------

void TTileMapOperationBroker::optimize(TProject &project, TTileOptimization tileOptimization)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (!engine)
        return;
    ITileLibrary *library = engine->getTileLibrary();
    if (!library)
        return;
    // The library as it was: to tell whether anything changed, and to take back a change that
    // could not be completed.
    TTileLibrary before;
    try {
        // Copied before anything changes, so running out of memory here needs only the message and
        // nothing has to be taken back.
        before.assign(*library);
    } catch (const std::bad_alloc &) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    try {
        engine->optimize(tileOptimization, *libraryRecorder, *mapRecorder);
    } catch (const std::bad_alloc &) {
        // All or nothing: the library gets its tiles back (the memory of those it gave up) and
        // the maps their cells, and the canvas shows them again.
        library->assign(before);
        // The library recorder is left out because the assignment above has already put the tiles
        // back. That comes first, since the restored cells refer to tiles by their numbers in the
        // old library.
        TTileEngineOperation(project.operationHistory(), QString(), std::move(mapRecorder), nullptr).undo();
        engine->renderMaps(true);
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return;
    }
    // The engine records the whole library even when it removed nothing; such a step would only
    // fill the history with an undo that changes nothing.
    if (mapRecorder->isEmpty() && sameTiles(before, *library))
        libraryRecorder->modificationEntries().clear();
    // An unchanged library still goes into the step when cells changed, because its entries are
    // cleared above only if both stayed the same. With nothing in either recorder, the history
    // gets no step.
    if (!isEmptyPair(*mapRecorder, *libraryRecorder))
        project.operationHistory()->append(std::make_unique<TTileEngineOperation>(
            project.operationHistory(), QString(), std::move(mapRecorder), std::move(libraryRecorder)));
    markAllUnsaved(project);
}

// Switching on hands the engine both recorders and keeps what it changed; switching off passes
// none, so its record carries none. When switching on, a step enters the history only after the
// engine confirms that the mode is on.
void TTileMapOperationBroker::enableSyncMode(TProject &project, bool enable)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (!engine)
        return;
    if (enable) {
        auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
        auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
        try {
            // The recorders are made outside the try block so that the handler can still reach
            // what was changed up to the failure.
            engine->enableSyncMode(true, mapRecorder.get(), libraryRecorder.get());
        } catch (const std::bad_alloc &) {
            // The rebuild ran out of memory part way: what it changed is in the recorders and
            // goes back, sync mode stays off. The canvas is not drawn from the maps: while sync
            // was off it was painted freely, and the maps do not show it.
            {
                // The extra block ends this scope, and frees the temporary record, before the
                // message is shown.
                TTakeBackScope takeBack;
                TTileEngineOperation takeBackOperation(project.operationHistory(), QString(), std::move(mapRecorder),
                                                       std::move(libraryRecorder));
                // Has to be set before undo() runs, which would otherwise draw the maps over the
                // freely painted canvas.
                takeBackOperation.setRenderMap(false);
                takeBackOperation.undo();
            }
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
            return;
        }
        // The engine refuses while connected projects are missing (it told why); a record of a
        // switch that did not happen would turn sync mode on at redo.
        if (!engine->syncModeEnabled()) {
            // A refused switch may still have left changes in the recorders. They are undone
            // through a temporary record that is gone at the end of the statement.
            if (!isEmptyPair(*mapRecorder, *libraryRecorder)) {
                TTileEngineOperation(project.operationHistory(), QString(), std::move(mapRecorder),
                                     std::move(libraryRecorder))
                    .undo();
            }
            return;
        }
        // A type of its own, because redoing this step must switch sync mode on as well as replay
        // the changes.
        project.operationHistory()->append(std::make_unique<TTileEngineSyncEnableOperation>(
            project.operationHistory(), QString(), std::move(mapRecorder), std::move(libraryRecorder)));
    } else {
        engine->enableSyncMode(false, nullptr, nullptr);
        project.operationHistory()->append(
            std::make_unique<TTileEngineSyncDisableOperation>(project.operationHistory(), QString()));
    }
    markAllUnsaved(project);
}

// Clears the maps from firstMap to lastMap for the chosen layers as one undo step. The record does
// the clearing itself in apply(), so it joins the history only once that has succeeded.
void TTileMapOperationBroker::clearMaps(TProject &project, TFrameLayerSelection layerSelection, int32_t firstMap,
                                        int32_t lastMap)
{
    if (!project.tileMapEngine())
        return;
    auto operation = std::make_unique<TClearTileMapsOperation>(project.operationHistory(), QString(), layerSelection,
                                                               firstMap, lastMap);
    // A snapshot that could not be written was reported and its clearing taken back.
    if (!operation->apply())
        return;
    project.operationHistory()->append(std::move(operation));
    markAllUnsaved(project);
}

// --- the application's broker ----------------------------------------------------------------------

void initializeTileMapOperationBroker(IOpenProjects *projectManager)
{
    // The assignment frees an earlier broker, so a pointer obtained from tileMapOperationBroker
    // before this call must not be used afterwards.
    brokerInstance() = std::make_unique<TTileMapOperationBroker>(projectManager);
}

void finalizeTileMapOperationBroker()
{
    brokerInstance().reset();
}

// Null before initialization and after finalization; activeBroker covers that gap for the canvas
// hook.
TTileMapOperationBroker *tileMapOperationBroker()
{
    return brokerInstance().get();
}

// --- hook answers ----------------------------------------------------------------------------------

namespace {

TTileMapOperationBroker &activeBroker()
{
    // Stateless, so one made on the spot serves while the application's is not there.
    static TTileMapOperationBroker fallback(nullptr);
    // Looked up at each call and not stored, so a broker made or freed in the meantime is noticed
    // at once.
    TTileMapOperationBroker *broker = tileMapOperationBroker();
    return broker ? *broker : fallback;
}

// Remembers that registration made the broker, which obliges unregistering to free it.
bool brokerCreatedByHooks = false;

// A null recorder counts as empty, because a record can be built with only one of the two, as
// remapTileLibrary does.
bool isEmptyOperation(const TTileEngineOperation &operation)
{
    return (!operation.tileMapModificationRecorder() || operation.tileMapModificationRecorder()->isEmpty()) &&
           (!operation.tileLibraryModificationRecorder() || operation.tileLibraryModificationRecorder()->isEmpty());
}

} // namespace

namespace TTileMapBrokerHookAnswers {

bool syncModeEnabled(TProject &project)
{
    return syncEngineOf(project) != nullptr;
}

void processCanvasChange(TProject &project, const QString &layerId, int32_t frameNumber, TBitmapBrush *brush,
                         TRectangle &area, TCombinedOperation *operation)
{
    activeBroker().processCanvasChange(project, layerId, frameNumber, brush, area, operation);
}

// Answers the record without appending it to the history; that is left to the caller. Null means
// sync mode is off or nothing changed, and the projects are then not marked unsaved.
std::unique_ptr<TProcessedOperation> updateFromCanvasChanges(TProject &project, const TRectangle &area,
                                                             const QStringList &layerIds,
                                                             const std::vector<int32_t> &frameIndexes)
{
    if (!syncEngineOf(project))
        return nullptr;
    std::unique_ptr<TTileEngineOperation> operation =
        TTileMappingUtils::updateFromCanvasChanges(project, area, layerIds, frameIndexes);
    if (!operation || isEmptyOperation(*operation))
        return nullptr;
    markAllUnsaved(project);
    return operation;
}

// Gives the pixels of the library's tiles new colour indexes after a palette change, by the
// gradient if there is one and otherwise by the frame's own remapping. Without a library or a
// selected colour plane there is nothing to do, which counts as success; false means the pass over
// the tiles failed.
bool remapTileLibrary(TProject &project, const TGradient *gradient)
{
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    const TFrame *selected = project.getSelectedFramePlane(fctIndexedColor);
    if (!library || !selected)
        return true;
    const uint8_t background = library->getBackgroundColor();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    // Every tile takes the same palette, so the gradient's index map (a search of the gradient
    // for each of the 256 colours) is worked out once for the library, not once per tile.
    TRGBTable8 gradientMapPalette{};
    std::array<uint8_t, 256> gradientMap{};
    bool gradientMapMade = false;
    // The recorder is filled during this pass. The cached palette and index map live outside the
    // lambda, because they have to last from one tile to the next.
    const bool changed = changeEveryTile(project, *library, *libraryRecorder, [&](TTile &tile) {
        TFrame &frame = tile.colorFrame();
        // From the palette the pixels were drawn with to the one they must show now.
        frame.setPalette(selected->getBackupRgbTablePtr(), fpsOverrideBackup);
        frame.setPalette(selected->getRgbTablePtr(), fpsOnlyWriteCurrent);
        if (!gradient) {
            frame.remapColors(background);
            return;
        }
        const TRGBTable8 &palette = *frame.getRgbTablePtr();
        // The map is worked out again whenever a tile's palette differs from the cached one, so
        // the result stays right even if the palettes are not alike.
        if (!gradientMapMade || palette != gradientMapPalette) {
            for (size_t i = 0; i < 256; ++i) {
                // If colour 5 is closest to an entry with palette index 20, pixels of value 5
                // become 20; an index of -1 leaves them at 5.
                const int32_t index = gradient->findBestMatchingEntry(palette[i])->paletteIndex;
                // As TFrame::remapColors: a slot without a palette index leaves the colour.
                gradientMap[i] = index >= 0 && index <= 255 ? uint8_t(index) : uint8_t(i);
            }
            // Comes after the loop to override its result: with background 0 and a best match of
            // 12, background pixels still stay 0.
            gradientMap[background] = background;
            gradientMapPalette = palette;
            gradientMapMade = true;
        }
        // One table lookup per pixel replaces a gradient search. The count is worked out in 64
        // bits, so width times height cannot overflow 32 bits, and a frame without pixels is
        // skipped.
        if (uint8_t *pixels = frame.Picture.Address())
            for (int64_t i = 0, count = int64_t(frame.width()) * frame.height(); i < count; ++i)
                pixels[i] = gradientMap[pixels[i]];
    });
    // Leaves before this function appends to the history, redraws the canvas or marks projects
    // unsaved.
    if (!changed)
        return false;
    // Decides about drawing: outside sync mode the canvas does not follow the maps, so neither
    // this call nor a later undo may draw it from them.
    const bool syncMode = engine->syncModeEnabled();
    if (!libraryRecorder->isEmpty()) {
        // There is no map recorder, because only tile pixels change here and the cells keep their
        // tile numbers.
        auto operation = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(), nullptr,
                                                                std::move(libraryRecorder));
        operation->setRenderMap(syncMode);
        project.operationHistory()->append(std::move(operation));
    }
    if (syncMode) {
        // Drawn first and backed up second, so that the backup holds the active frame as the
        // remapped tiles show it.
        engine->renderMaps(true);
        project.backupActiveFrameData();
        engine->setUnsavedChangesToAllProjects();
    }
    return true;
}

} // namespace TTileMapBrokerHookAnswers

void registerTileMapOperationBrokerHooks()
{
    // A broker that is already there is kept, so a second registration changes nothing and the
    // flag is set only for one made here.
    if (!tileMapOperationBroker()) {
        initializeTileMapOperationBroker(registeredOpenProjects());
        brokerCreatedByHooks = true;
    }
}

void unregisterTileMapOperationBrokerHooks()
{
    // A broker the start-up made itself is the start-up's to free.
    if (brokerCreatedByHooks)
        finalizeTileMapOperationBroker();
    // Cleared so that a second call does not free a broker that the start-up has made since.
    brokerCreatedByHooks = false;
}
