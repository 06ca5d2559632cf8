/*
 * Undoes and redoes changes to tile maps and tile libraries. TTileEngineOperation replays
 * recorders through the broker, and its sync variants also switch the engine's sync mode.
 * TTileMapOperation keeps compressed cell snapshots of one map instead: store must run before the
 * map is changed, and undo appends the changed state that redo needs. TClearTileMapsOperation
 * clears a range of maps and gathers one such snapshot per map, so its own undo and redo only
 * delegate. Where a step renders, it does so before it backs up the active frame.
 */
#include "tilemap/TileUndoOperations.h"

#include <algorithm>
#include <new>
#include <vector>

#include <QBuffer>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/TakeBack.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

// Block size of the compressed snapshot streams.
constexpr int32_t snapshotBlockSize = 128000;

// An empty message stands for a failed check that has no stream error to report; the general text
// is shown then.
void showError(const QString &message)
{
    messageDlg(message.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")) : message,
               mtError, TMsgDlgButtons{mbOK});
}

// The broker is stateless; one made on the spot serves when the application's is not there
// (tests, shutdown).
TTileMapOperationBroker &broker()
{
    static TTileMapOperationBroker fallback(nullptr);
    TTileMapOperationBroker *global = tileMapOperationBroker();
    return global ? *global : fallback;
}

bool isActiveMap(TProject &project, const QString &layerId, int32_t frameNumber)
{
    const TProjectLayer *active = project.getLayerStack().getActiveLayer();
    return active && frameNumber == project.getActiveFrameIndex() && active->id() == layerId;
}

} // namespace

// --- TTileEngineOperation -----------------------------------------------------------------------

TTileEngineOperation::TTileEngineOperation(
    TOperationHistory *operationHistory, const QString &caption,
    std::unique_ptr<TTileMapModificationRecorder> tileMapModificationRecorder,
    std::unique_ptr<TTileLibraryModificationRecorder> tileLibraryModificationRecorder)
    : TProcessedOperation(operationHistory, caption),
      FTileMapModificationRecorder(std::move(tileMapModificationRecorder)),
      FTileLibraryModificationRecorder(std::move(tileLibraryModificationRecorder))
{
}

TTileEngineOperation::~TTileEngineOperation() = default;

// Replays the maps, then the library, then renders and backs up. A missing project counts as done,
// and either recorder may be null.
bool TTileEngineOperation::replay(bool reverse)
{
    TProject *project = getProject();
    if (!project)
        return true;
    TTileMapOperationBroker &tileBroker = broker();
    std::vector<TProject *> projects;
    if (TTileMapEngine *engine = project->tileMapEngine())
        projects = engine->connectedMapProjects().getProjects();
    // The project itself has to be in the list even when it has no engine or the engine's list
    // leaves it out; the search keeps it from being added twice.
    if (std::find(projects.begin(), projects.end(), project) == projects.end())
        projects.insert(projects.begin(), project);
    if (FTileMapModificationRecorder)
        tileBroker.applyRecordedMapModifications(FTileMapModificationRecorder.get(), projects, reverse);
    // The library's records apply all or nothing; when they run out of memory the maps go back
    // too, so that the step stays whole where it was.
    try {
        if (FTileLibraryModificationRecorder)
            tileBroker.applyRecordedLibraryModifications(FTileLibraryModificationRecorder.get(), project, reverse);
    } catch (const std::bad_alloc &) {
        // Replaying in the opposite direction cancels the map pass above: a failed undo (reverse
        // true) is answered with reverse false.
        if (FTileMapModificationRecorder)
            tileBroker.applyRecordedMapModifications(FTileMapModificationRecorder.get(), projects, !reverse);
        throw;
    }
    if (FRenderMap)
        tileBroker.renderModifiedMaps(*project, FTileMapModificationRecorder.get(),
                                      FTileLibraryModificationRecorder.get());
    project->backupActiveFrameData();
    return true;
}

bool TTileEngineOperation::undo()
{
    return replay(true);
}

bool TTileEngineOperation::redo()
{
    return replay(false);
}

void TTileEngineOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueTileMappingEditOptions, ueTileLibrary}));
}

// --- sync mode switches -------------------------------------------------------------------------

namespace {

// Does nothing without a project or an engine, the same cases that replay tolerates.
void setSyncMode(TProject *project, bool enabled)
{
    if (project)
        if (TTileMapEngine *engine = project->tileMapEngine())
            engine->setSyncModeEnabled(enabled);
}

} // namespace

TTileEngineSyncEnableOperation::TTileEngineSyncEnableOperation(
    TOperationHistory *operationHistory, const QString &caption,
    std::unique_ptr<TTileMapModificationRecorder> tileMapModificationRecorder,
    std::unique_ptr<TTileLibraryModificationRecorder> tileLibraryModificationRecorder)
    : TTileEngineOperation(operationHistory, caption, std::move(tileMapModificationRecorder),
                           std::move(tileLibraryModificationRecorder))
{
    // Makes replay skip its rendering; the active frame is still backed up.
    FRenderMap = false;
}

bool TTileEngineSyncEnableOperation::undo()
{
    // The mode changes last: when the replay throws, the switch is not reached and the mode still
    // fits the state the records were left in.
    const bool result = TTileEngineOperation::undo();
    setSyncMode(getProject(), false);
    return result;
}

bool TTileEngineSyncEnableOperation::redo()
{
    const bool result = TTileEngineOperation::redo();
    setSyncMode(getProject(), true);
    return result;
}

TTileEngineSyncDisableOperation::TTileEngineSyncDisableOperation(TOperationHistory *operationHistory,
                                                                 const QString &caption)
    : TTileEngineOperation(operationHistory, caption, std::make_unique<TTileMapModificationRecorder>(),
                           std::make_unique<TTileLibraryModificationRecorder>())
{
    FRenderMap = false;
}

// Mirrors the enable operation: undoing a disable turns the mode on again. The recorders made in
// the constructor start empty, so the mode switch is what this step adds to the replay.
bool TTileEngineSyncDisableOperation::undo()
{
    const bool result = TTileEngineOperation::undo();
    setSyncMode(getProject(), true);
    return result;
}

bool TTileEngineSyncDisableOperation::redo()
{
    const bool result = TTileEngineOperation::redo();
    setSyncMode(getProject(), false);
    return result;
}

// --- TTileMapOperation --------------------------------------------------------------------------

TTileMapOperation::TTileMapOperation(TOperationHistory *operationHistory, const QString &caption,
                                     const QString &layerId, int32_t frameNumber)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FLayerId(layerId),
      FFrameNumber(frameNumber)
{
}

TTileMapOperation::~TTileMapOperation() = default;

// Looks the map up by layer id and frame on each call, so no map pointer is held between steps.
// Null without a project, an engine or such a map.
TTileMap *TTileMapOperation::targetMap() const
{
    TTileMapEngine *engine = FProject ? FProject->tileMapEngine() : nullptr;
    return engine ? engine->getTileMap(FLayerId, FFrameNumber) : nullptr;
}

// Captures the state before the change. Without a project or map, or with an area outside the
// canvas, the tile area stays empty and the call succeeds with nothing to restore.
bool TTileMapOperation::store(const TRectangle &pixelArea)
{
    FPixelArea = TRectangle::emptyRectangle();
    FTileArea = TRectangle::emptyRectangle();
    FUndoEndPosition = 0;
    FRedoDataStored = false;
    FData.clear();
    if (!FProject)
        return true;
    FPixelArea = FProject->getSizeAsRectangle(false).getOverlay(pixelArea);
    TTileMap *map = targetMap();
    if (map && !FPixelArea.isEmpty()) {
        FTileArea = FProject->tileMapEngine()->getTileArea(FPixelArea);
        FTileArea.clip(map->getSizeAsRectangle());
    }
    if (!writeMapData(0))
        return false;
    // Splits FData in two: the old state lies before this position and the new state is appended
    // from it. If the old state takes 500 bytes, decodeMapData uses left(500) for undo and
    // mid(500) for redo.
    FUndoEndPosition = int32_t(FData.size());
    return true;
}

// Compresses the map's present cells in FTileArea into FData from position on: 0 for the old
// state, FUndoEndPosition for the new one. A failed write cuts FData back to position, so an old
// state already stored survives.
bool TTileMapOperation::writeMapData(int32_t position)
{
    TTileMap *map = targetMap();
    if (FTileArea.isEmpty())
        return true;
    // The map is looked up anew and may have another size than when store ran; without this check
    // rows could be read beyond its edge.
    if (!map || !map->getSizeAsRectangle().isCovering(FTileArea) || position > FData.size()) {
        showError(QString());
        return false;
    }
    // Whatever a failed write left behind past position is cut off again.
    FData.truncate(position);
    QBuffer stream(&FData);
    stream.open(QIODevice::ReadWrite);
    TCompressedFileWriter writer(snapshotBlockSize);
    writer.attachStream(&stream);
    bool ok = writer.seek(position);
    // Cells of a row lie side by side in the map, so each row is written in one call. The bottom
    // row is included: top 2 and height 3 give rows 2, 3 and 4.
    for (int32_t y = FTileArea.top; ok && y <= FTileArea.getBottom(); ++y)
        ok = writer.write(map->getTile(FTileArea.left, y), FTileArea.width * int32_t(sizeof(TTileReference)));
    if (ok)
        ok = writer.flush();
    if (!ok) {
        const QString message = writer.getLatestErrorMessage();
        stream.close();
        FData.truncate(position);
        showError(message);
        return false;
    }
    return true;
}

// Fills cells row by row with the old or the new state and leaves the map alone. True with no
// cells means there is nothing to apply; after false the cells must not be used.
bool TTileMapOperation::decodeMapData(bool redoData, std::vector<TTileReference> &cells)
{
    cells.clear();
    if (FTileArea.isEmpty())
        return true;
    TTileMap *map = targetMap();
    if (!map || !map->getSizeAsRectangle().isCovering(FTileArea) || FUndoEndPosition > FData.size()) {
        showError(QString());
        return false;
    }
    // Each part is decoded on its own and must hold exactly the cells of the area, so that a
    // damaged block is found before the map is touched.
    QByteArray part = redoData ? FData.mid(FUndoEndPosition) : FData.left(FUndoEndPosition);
    QBuffer stream(&part);
    stream.open(QIODevice::ReadOnly);
    TCompressedFileReader reader(snapshotBlockSize);
    reader.attachStream(&stream, true);
    cells.resize(size_t(FTileArea.width) * size_t(FTileArea.height));
    if (!reader.read(cells.data(), int32_t(cells.size() * sizeof(TTileReference)))) {
        showError(reader.getLatestErrorMessage());
        return false;
    }
    // Data left over means that the part holds more than the area's cells, so it is refused as
    // well.
    if (!reader.isAtEnd()) {
        showError(QString());
        return false;
    }
    return true;
}

// Expects the cells in the row order of decodeMapData. Row r starts at r * width: with width 5,
// row 2 is copied from index 10.
void TTileMapOperation::applyMapData(const std::vector<TTileReference> &cells)
{
    TTileMap *map = targetMap();
    if (!map || cells.empty())
        return;
    for (int32_t row = 0; row < FTileArea.height; ++row)
        std::copy_n(cells.begin() + int64_t(row) * FTileArea.width, FTileArea.width,
                    map->getTile(FTileArea.left, FTileArea.top + row));
}

// Captures the map as it stands, so it must run before undo writes the old cells. During a
// take-back it reports success but leaves FRedoDataStored false, which turns a redo into a no-op.
bool TTileMapOperation::storeRedoData()
{
    // A step being taken back is thrown away afterwards: nothing will redo it.
    if (TTakeBackScope::active())
        return true;
    if (!writeMapData(FUndoEndPosition))
        return false;
    FRedoDataStored = true;
    return true;
}

// FProject must not be null here; undo and redo return early in that case.
void TTileMapOperation::backupIfActive()
{
    if (isActiveMap(*FProject, FLayerId, FFrameNumber))
        FProject->backupActiveFrameData(FPixelArea);
}

// Decoding the old state and saving the new one can both fail, so they come before the first write
// to the map. The new state is saved once and kept for later rounds of undo and redo.
bool TTileMapOperation::undo()
{
    if (!FProject)
        return true;
    std::vector<TTileReference> cells;
    if (!decodeMapData(false, cells))
        return false;
    // Without the state after the change a later redo could not bring it back: better not undo.
    if (!FRedoDataStored && !storeRedoData())
        return false;
    applyMapData(cells);
    TTileMapEngine *engine = FProject->tileMapEngine();
    if (engine && engine->syncModeEnabled())
        engine->renderMap(FPixelArea, FLayerId, FFrameNumber);
    backupIfActive();
    return true;
}

// Without a stored new state there is nothing to bring back, and the call still counts as a
// success.
bool TTileMapOperation::redo()
{
    if (!FProject || !FRedoDataStored)
        return true;
    std::vector<TTileReference> cells;
    if (!decodeMapData(true, cells))
        return false;
    applyMapData(cells);
    if (TTileMapEngine *engine = FProject->tileMapEngine())
        engine->renderMap(FPixelArea, FLayerId, FFrameNumber);
    backupIfActive();
    return true;
}

// --- TClearTileMapsOperation --------------------------------------------------------------------

TClearTileMapsOperation::TClearTileMapsOperation(TOperationHistory *operationHistory, const QString &caption,
                                                 TFrameLayerSelection layerSelection, int32_t firstMap,
                                                 int32_t lastMap)
    : TProcessedOperation(operationHistory, caption), FLayerSelection(layerSelection), FFirstMap(firstMap),
      FLastMap(lastMap), FCombinedOperation(std::make_unique<TCombinedOperation>(operationHistory, QString()))
{
}

TClearTileMapsOperation::~TClearTileMapsOperation() = default;

// Clears the maps one at a time, recording each before it is touched. A project without a tile
// engine succeeds with nothing recorded.
bool TClearTileMapsOperation::apply()
{
    TProject *project = getProject();
    TTileMapEngine *engine = project ? project->tileMapEngine() : nullptr;
    if (!engine)
        return true;
    TProjectLayerStack &stack = project->getLayerStack();
    const TProjectLayerStack::TLayerList layers =
        stack.getLayers(FLayerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    const TRectangle canvas = project->getSizeAsRectangle(false);
    for (TProjectLayer *layer : layers) {
        const QString layerId = layer->id();
        // Both ends belong to the range: 2 to 4 covers maps 2, 3 and 4, and a first index above
        // the last covers none. Layers lacking a map at an index are skipped.
        for (int32_t n = FFirstMap; n <= FLastMap; ++n) {
            TTileMap *map = engine->getTileMap(layerId, n);
            if (!map)
                continue;
            auto snapshot = std::make_unique<TTileMapOperation>(FOperationHistory, QString(), layerId, n);
            // The snapshot must be complete before clear runs, because undo restores the cells
            // from it.
            if (!snapshot->store(canvas)) {
                // Put back what was cleared so far; nothing of it stays recorded.
                FCombinedOperation->undo();
                // Starting over with an empty list drops the snapshots just undone, so a later
                // undo or redo of this operation finds nothing to replay.
                FCombinedOperation = std::make_unique<TCombinedOperation>(FOperationHistory, QString());
                return false;
            }
            FCombinedOperation->addOperation(std::move(snapshot));
            map->clear();
            engine->renderMap(layerId, n);
            if (stack.getActiveLayer() == layer && n == project->getActiveFrameIndex())
                project->backupActiveFrameData();
        }
    }
    return true;
}

// Each snapshot restores its own map and handles the rendering and frame backup for it, so nothing
// is left to do here.
bool TClearTileMapsOperation::undo()
{
    return FCombinedOperation->undo();
}

bool TClearTileMapsOperation::redo()
{
    return FCombinedOperation->redo();
}
