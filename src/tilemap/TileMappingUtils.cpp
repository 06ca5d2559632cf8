#include "tilemap/TileMappingUtils.h"

#include <new>
#include <optional>
#include <utility>

#include "core/AppEvents.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/TakeBack.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

namespace {

constexpr uint16_t noTileNumber = 0xFFFF;

void sendBrushTileChanged(TProject &project)
{
    appEventQueue().process(
        std::make_unique<TTileMapEngineEvent>(TTileMapEngineEventElementsSet{tmBrushTileChanged}, &project));
}

void showError(const char *key)
{
    messageDlg(getTextValue(QString::fromLatin1(key)), mtError, TMsgDlgButtons{mbOK});
}

// The guards emptyTiles and removeTiles share; the engine to work on when they pass.
TTileMapEngine *engineForTileChange(TProject &project, const std::vector<int32_t> &tileIndexes)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (tileIndexes.empty() || engine == nullptr || engine->getTileLibrary() == nullptr)
        return nullptr;
    if (!engine->isAllConnectedProjectsLoaded(false)) {
        showError("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded");
        return nullptr;
    }
    if (!engine->syncModeEnabled()) {
        showError("STRING_CONST.tileMapping.error.syncModeRequired");
        return nullptr;
    }
    TOperationUtil::cancelAnyTooling(project, false, false, false);
    return engine;
}

// Appends the change and refreshes what it touched.
void appendTileChange(TProject &project, std::unique_ptr<TTileEngineOperation> operation)
{
    TOperationHistory *history = project.operationHistory();
    if (history == nullptr)
        return;
    TTileEngineOperation *appended = operation.get();
    history->append(std::move(operation));
    appended->applyEvents(appEventQueue(), false);
}

} // namespace

void TTileMappingUtils::updateBrushTileIndex(TBitmapBrush &brush, TProject &project)
{
    if (!project.isTileMappingEnabled())
        return;
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine != nullptr ? engine->getTileLibrary() : nullptr;
    if (library == nullptr)
        return;
    if (brush.width() != engine->tileWidth() || brush.height() != engine->tileHeight()) {
        brush.setTileNumber(noTileNumber);
        return;
    }
    TFrame *colorFrame = brush.getCurrentFrame(fctIndexedColor);
    if (colorFrame == nullptr)
        return;
    const bool alpha = brush.isAlphaEnabled();
    std::optional<TTile> made;
    try {
        made.emplace(brush.width(), brush.height(), alpha);
    } catch (const std::bad_alloc &) {
        // Without a tile to compare with, the brush cannot name one of the library's: it paints
        // as pixels, and the command that changed it says that memory ran short.
        if (brush.tileNumber() != noTileNumber) {
            brush.setTileNumber(noTileNumber);
            sendBrushTileChanged(project);
        }
        return;
    }
    TTile &tile = *made;
    tile.setData(*colorFrame, alpha ? brush.getCurrentFrame(fctAlpha) : nullptr, TPoint(0, 0));

    uint16_t number = brush.tileNumber();
    bool keep = false;
    if (int32_t(number) < library->getTileCount()) {
        if (TTile *current = library->getTile(number)) {
            // The brush may show its tile mirrored; the order of the tries is the library's.
            static const TTileOrientation orientations[] = {
                makeTileOrientation(false, false), makeTileOrientation(false, true),
                makeTileOrientation(true, false), makeTileOrientation(true, true)};
            for (const TTileOrientation &orientation : orientations)
                if (current->matches(tile, orientation)) {
                    keep = true;
                    break;
                }
        }
    }
    if (!keep) {
        const TTileReference found = library->findMatchingTile(tile);
        number = found.isFound() ? found.tileIndex : 0;
    }
    if (number != brush.tileNumber()) {
        brush.setTileNumber(number);
        sendBrushTileChanged(project);
    }
}

void TTileMappingUtils::cycleBrushTile(TBitmapBrush &brush, TProject &project, int32_t delta)
{
    if (!project.isTileMappingEnabled() || delta == 0 || brush.tileNumber() == noTileNumber)
        return;
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine != nullptr ? engine->getTileLibrary() : nullptr;
    const int32_t count = library != nullptr ? library->getTileCount() : 0;
    if (count < 1)
        return;
    // 64-bit so that a huge wheel step cannot wrap around.
    int64_t n = int64_t(brush.tileNumber()) + delta;
    n = n < 0 ? count - 1 : n % count;
    TTile *tile = library->getTile(int32_t(n));
    if (tile == nullptr)
        return;
    if (!brush.pickFromFrames(&tile->colorFrame(), tile->alphaFrame(),
                              TRectangle::fromValues(0, 0, tile->getWidth(), tile->getHeight()),
                              project.transparentColorIndex()))
        return;
    if (TFrame *brushColor = brush.getCurrentFrame(fctIndexedColor))
        if (const TFrame *projectColor = project.getSelectedFramePlane(fctIndexedColor))
            brushColor->setPalette(projectColor->getRgbTablePtr(), fpsOverrideBackup);
    if (project.isAlphaEnabled())
        if (TFrame *brushAlpha = brush.getCurrentFrame(fctAlpha))
            if (const TFrame *projectAlpha = project.getSelectedFramePlane(fctAlpha))
                brushAlpha->setPalette(projectAlpha->getRgbTablePtr(), fpsOverrideBackup);
    brush.setTileNumber(uint16_t(n));
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(&brush));
    sendBrushTileChanged(project);
}

std::unique_ptr<TTileEngineOperation> TTileMappingUtils::updateFromCanvasChanges(
    TProject &project, const TRectangle &area, const QStringList &layerIds, const std::vector<int32_t> &frameIndexes)
{
    TTileMapEngine *engine = project.tileMapEngine();
    TBooleanMap *changes = project.modificationMap();
    if (engine == nullptr || changes == nullptr)
        return nullptr;
    changes->fill(area, true);
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    bool outOfMemory = false;
    for (const QString &layerId : layerIds)
        for (int32_t frameIndex : frameIndexes)
            if (!outOfMemory)
                engine->updateAfterMapCanvasModification(area, *changes, layerId, frameIndex, noTileNumber,
                                                         mapRecorder.get(), libraryRecorder.get(), &outOfMemory);
    changes->clear();

    TTouchedTileIndexes touched;
    libraryRecorder->collectTouchedTileIndexes(touched);
    engine->renderMaps(touched, true);
    auto operation = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(),
                                                            std::move(mapRecorder), std::move(libraryRecorder));
    if (outOfMemory) {
        // All or nothing: the tiles and maps go back, and the changed pixels show the maps again,
        // which is how they were before the change (the engine has said why).
        operation->undo();
        for (const QString &layerId : layerIds)
            for (int32_t frameIndex : frameIndexes)
                engine->renderMap(area, layerId, frameIndex);
        project.backupActiveFrameData();
        throw std::bad_alloc();
    }
    return operation;
}

bool TTileMappingUtils::runRecordedTileChange(TProject &project,
                                              std::unique_ptr<TTileMapModificationRecorder> &mapRecorder,
                                              std::unique_ptr<TTileLibraryModificationRecorder> &libraryRecorder,
                                              const std::function<void()> &change)
{
    try {
        change();
        return true;
    } catch (const std::bad_alloc &) {
        auto made = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(),
                                                           std::move(mapRecorder), std::move(libraryRecorder));
        // The records go back all or nothing. When memory is too short for that as well, what
        // was made so far stays as a step of its own, which undo takes back later: the project is
        // always where its history says.
        bool takenBack = false;
        try {
            // Nothing will redo these steps: the take-back writes no redo records.
            TTakeBackScope takeBack;
            takenBack = made->undo();
        } catch (const std::bad_alloc &) {
            takenBack = false;
        }
        try {
            if (TTileMapEngine *engine = project.tileMapEngine())
                engine->renderMaps(true);
        } catch (const std::bad_alloc &) {
            // The canvas shows the maps again when they are next drawn.
        }
        project.backupActiveFrameData();
        if (!takenBack)
            appendTileChange(project, std::move(made));
        showError("STRING_CONST.000D");
        return false;
    }
}

void TTileMappingUtils::emptySelectedTiles(TProject &project, const TItemSelection &selection)
{
    const std::vector<int32_t> indexes = selection.getSelectionIndexes(true);
    if (!indexes.empty())
        emptyTiles(project, indexes);
}

void TTileMappingUtils::emptyTiles(TProject &project, const std::vector<int32_t> &tileIndexes)
{
    TTileMapEngine *engine = engineForTileChange(project, tileIndexes);
    if (engine == nullptr)
        return;
    ITileLibrary &library = *engine->getTileLibrary();
    const TTile *emptyTile = library.getEmptyTile();
    if (emptyTile == nullptr)
        return;
    // The empty tile may itself be among the indexes; keep it as it was when we started.
    std::unique_ptr<TTileMapModificationRecorder> mapRecorder;
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    const bool done = runRecordedTileChange(project, mapRecorder, libraryRecorder, [&] {
        const TTile empty(*emptyTile);
        for (int32_t index : tileIndexes) {
            TTile *tile = library.getTile(index);
            if (tile == nullptr)
                continue;
            // Recorded before the tile changes.
            libraryRecorder->modificationEntries().push_back(
                std::make_unique<TTileModification>(&project, index, *tile, empty));
            tile->assign(&empty);
        }
        // The cells keep their indexes, so the canvas must show the emptied tiles now.
        TTouchedTileIndexes touched;
        libraryRecorder->collectTouchedTileIndexes(touched);
        engine->renderMaps(touched, true);
    });
    if (!done)
        return;
    project.backupActiveFrameData();
    appendTileChange(project, std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(), nullptr,
                                                                     std::move(libraryRecorder)));
}

void TTileMappingUtils::removeSelectedTiles(TProject &project, const TItemSelection &selection)
{
    const std::vector<int32_t> indexes = selection.getSelectionIndexes(true);
    if (!indexes.empty())
        removeTiles(project, indexes);
}

void TTileMappingUtils::removeTiles(TProject &project, const std::vector<int32_t> &tileIndexes)
{
    TTileMapEngine *engine = engineForTileChange(project, tileIndexes);
    if (engine == nullptr)
        return;
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    const bool done = runRecordedTileChange(project, mapRecorder, libraryRecorder, [&] {
        // Last element first: with ascending indexes a removal never shifts one still to come.
        for (auto it = tileIndexes.rbegin(); it != tileIndexes.rend(); ++it)
            engine->removeTile(*it, *mapRecorder, *libraryRecorder);
        // Cells of removed tiles now show the empty tile and later tiles moved down: redraw them
        // all.
        engine->renderMaps(true);
    });
    if (!done)
        return;
    project.backupActiveFrameData();
    appendTileChange(project, std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(),
                                                                     std::move(mapRecorder),
                                                                     std::move(libraryRecorder)));
}
