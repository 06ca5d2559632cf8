#include "tilemap/FloatingSelectionUtils.h"

#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/FrameModificationProcessing.h"
#include "history/PaletteOperation.h"
#include "history/ProcessedOperation.h"
#include "history/TakeBack.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileUndoOperations.h"

#include <utility>
#include <vector>

namespace {

void postNotification(TNotificationKind kind, const char *key)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(
            std::make_unique<TNotificationDisplayEvent>(kind, getTextValue(QString::fromLatin1(key)), 5000));
}

// The tile path: a tile-map project whose engine places whole tiles, and a block carrying maps.
bool usesTilePath(TProject &project, const TFloatingPixelDefinition &definition)
{
    return definition.pixelData()->containsTileMapData() && project.isTileMappingEnabled() &&
           project.tileMapEngine() && project.tileMapEngine()->updateMode() == tmumPlaceTiles;
}

// A tile-map project in sync mode: its engine turns a canvas change into tile changes and redraws
// whole tiles, anywhere in the frame; undoing the tile changes redraws them again. The pixel
// record of such a change is therefore the whole frame taken before the change, and it comes
// first in its combined operation, so that its undo runs last and leaves exactly the pixels
// from before.
bool isSyncedTileMap(TProject &project)
{
    return project.isTileMappingEnabled() && project.tileMapEngine() && project.tileMapEngine()->syncModeEnabled();
}

// Puts the project's backup frames (which hold the state before) back into frame p of the layer
// over area: a change whose undo record could not be written must not stay.
void takeBackFromBackup(TProject &project, TProjectLayer &layer, int32_t frameIdx, const TRectangle &area)
{
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        TFrame *backup = project.getPlaneBackupFrame(plane);
        TFrame *frame = layer.framePlanes()->getFrame(plane, frameIdx);
        if (backup && frame && backup->width() == frame->width() && backup->height() == frame->height())
            backup->copyTo(frame, area);
    }
}

std::unique_ptr<TCombinedOperation> placePixelsToLayers(TProject &project, TFloatingPixelDefinition &definition,
                                                        TRectangle &modifiedArea)
{
    TFloatingPixelData &data = *definition.pixelData();
    TRectangle source = TRectangle::fromValues(data.width(), data.height());
    TRectangle dest = definition.projectArea();
    dest.clipAndDelta(source, project.getSizeAsRectangle());
    if (source.isEmpty() || dest.isEmpty() || !definition.selectionMap())
        return nullptr;
    std::unique_ptr<TBooleanMap> selection = definition.selectionMap()->createCopy(source);
    auto mask = std::make_unique<TBooleanMap>();
    auto outsideMask = std::make_unique<TBooleanMap>();
    auto working = std::make_unique<TFramePlanes>(false);
    // Without the memory for the work planes nothing is placed, and the user is told.
    bool prepared = false;
    try {
        prepared = selection && mask->resize(source.width, source.height, false) &&
                   working->setDimensions(data.enabledFramePlanes(), source.width, source.height, 1);
    } catch (const std::exception &) {
        prepared = false;
    }
    if (!prepared) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return nullptr;
    }

    TOperationHistory *history = project.operationHistory();
    auto answer = std::make_unique<TCombinedOperation>(history, QString());
    const bool syncedTileMap = isSyncedTileMap(project);
    auto frameOperation = std::make_unique<TMultiFrameOperation>(
        history, QString(), syncedTileMap ? mfotCompleteBackup : mfotModification, true);
    frameOperation->setSwitchToFrameWanted(false);
    TMultiFrameOperation *frames = frameOperation.get();
    answer->addOperation(std::move(frameOperation));
    const TPlaneTypeSet enabledPlanes = project.getLayerStack().enabledPlanes();
    TFrameModificationProcessing processing(&project, true, enabledPlanes);
    processing.setRecordFrameUndoData(false);
    const TCanvasModificationProcessingOptions options{cmpoPatternDrawing, cmpoSimpleStereoDrawing, cmpoTileMapping};
    // Everything the change of a frame can reach (its stereo copy too) is backed up before it, so
    // that a change that cannot stay goes back there and only there.
    const TRectangle reach = processing.reachOf(dest, options);
    processing.setBackedUpArea(reach);
    TBooleanMap *modificationMap = project.modificationMap();

    TRectangle changedArea;
    bool warned = false;
    bool failed = false;
    const int32_t projectFrameCount = project.getFrameCount();
    for (const std::unique_ptr<TFloatingPixelLayer> &floatingLayer : data.layers()) {
        TProjectLayer *layer = project.getLayerStack().getLayerById(floatingLayer->layerId());
        if (!layer || !layer->hasFrames())
            continue;
        if (layer->isEffectivelyLocked()) {
            if (!warned)
                TFloatingSelectionUtils::postSomeLayersLockedWarning();
            warned = true;
            continue;
        }
        TStandardFrameProvider &provider = *floatingLayer->frameProvider();
        const int32_t transparentColor = provider.getTransparentColorIndex();
        for (int32_t i = 1; i <= provider.getFrameCount() && !failed; ++i) {
            const int32_t p = data.getProjectFrameIndex(i);
            if (p < 1 || p > projectFrameCount || p > layer->framePlanes()->frameCount())
                continue;
            provider.setActiveFrameIndex(i);
            provider.refresh();
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                if (provider.getEnabledFramePlanes().contains(plane) && working->contains(plane))
                    if (TFrame *from = provider.getFrame(plane))
                        from->copyTo(working->getFrame(plane, 1), source, 0, 0);
            if (working->contains(fctAlpha))
                working->getFrame(fctAlpha, 1)->fillMask(uint8_t(0), *mask);
            else if (transparentColor == -1)
                mask->fill();
            else
                working->getFrame(fctIndexedColor, 1)->fillMask(uint8_t(transparentColor), *mask);
            mask->logicAnd(0, 0, *selection);
            if (working->contains(fctAlpha)) {
                // Blending through the alpha plane does not look at the mask: what lies outside
                // the shape becomes see-through instead.
                outsideMask->assign(*mask);
                outsideMask->invert();
                working->getFrame(fctAlpha, 1)->fill(*outsideMask, 0, 0, 0);
            }

            if (syncedTileMap && !frames->store(layer->id(), p, project.getSizeAsRectangle(), enabledPlanes)) {
                failed = true; // reported; nothing of this frame changed yet
                break;
            }
            project.backupFrameData(layer, p, reach);
            modificationMap->clear();
            modificationMap->setValues(dest.left, dest.top, *mask);
            working->combine(1, mask.get(), *layer->framePlanes(), p, dest.left, dest.top);
            const TRectangle changed = processing.processModification(layer->id(), p, dest, options);
            changedArea.include(changed);
            if (!syncedTileMap && !frames->store(layer->id(), p, changed, enabledPlanes)) {
                takeBackFromBackup(project, *layer, p, reach);
                failed = true;
            }
        }
        if (failed)
            break;
    }
    if (processing.hasRecordedOperation())
        answer->addOperation(processing.consumeRecordedOperation());
    data.setActiveProjectFrameIndex(project.getActiveFrameIndex());
    project.clearModificationMap();
    if (failed || processing.recordFailed()) {
        // The failure was reported; what was placed before goes back so that the block and the
        // layers stay as they were.
        const TTakeBackScope takingBack;
        answer->undo();
        project.backupActiveFrameData(reach);
        return nullptr;
    }
    modifiedArea.include(changedArea);
    project.backupActiveFrameData(changedArea.isEmpty() ? dest : changedArea);
    return answer;
}

std::unique_ptr<TCombinedOperation> placeTileMapsToLayers(TProject &project, TFloatingPixelDefinition &definition,
                                                          TRectangle &modifiedArea)
{
    TFloatingPixelData &data = *definition.pixelData();
    TTileMapEngine &engine = *project.tileMapEngine();
    TRectangle source = TRectangle::fromValues(data.width(), data.height());
    TRectangle dest = definition.projectArea();
    dest.clipAndDelta(source, project.getSizeAsRectangle());
    if (source.isEmpty() || dest.isEmpty())
        return nullptr;
    const TRectangle sourceTiles = engine.getTileArea(source);
    const TRectangle destTiles = engine.getTileArea(dest);

    TOperationHistory *history = project.operationHistory();
    auto answer = std::make_unique<TCombinedOperation>(history, QString());
    bool warned = false;
    const int32_t projectFrameCount = project.getFrameCount();
    for (const std::unique_ptr<TFloatingPixelLayer> &floatingLayer : data.layers()) {
        const QString layerId = floatingLayer->layerId();
        if (project.getLayerStack().isLayerEffectivelyLocked(layerId)) {
            if (!warned)
                TFloatingSelectionUtils::postSomeLayersLockedWarning();
            warned = true;
            continue;
        }
        for (int32_t i = 1; i <= data.frameCount(); ++i) {
            const int32_t p = data.getProjectFrameIndex(i);
            if (p < 1 || p > projectFrameCount)
                continue;
            TTileMap *projectMap = engine.getTileMap(layerId, p);
            if (!projectMap)
                continue;
            const auto &maps = floatingLayer->tileMaps();
            const TTileMap *floatingMap = size_t(i) < maps.size() ? maps[size_t(i)].get() : nullptr;
            if (!floatingMap)
                continue;
            auto operation = std::make_unique<TTileMapOperation>(history, QString(), layerId, p);
            if (!operation->store(dest)) {
                // Reported by the operation; what was placed so far goes back.
                const TTakeBackScope takingBack;
                answer->undo();
                return nullptr;
            }
            answer->addOperation(std::move(operation));
            projectMap->setData(destTiles.left, destTiles.top, *floatingMap, sourceTiles);
            engine.renderMap(dest, layerId, p);
        }
    }
    modifiedArea.include(dest);
    project.backupActiveFrameData(dest);
    return answer;
}

std::unique_ptr<TCombinedOperation> cutOffPixels(TProject &project, TFloatingPixelDefinition &definition,
                                                 uint8_t alternativeFillColor)
{
    TOperationHistory *history = project.operationHistory();
    auto answer = std::make_unique<TCombinedOperation>(history, QString());
    // In pattern drawing the processing records the change; in a synchronised tile-map project
    // our record is the whole frame from before (see isSyncedTileMap).
    const bool syncedTileMap = isSyncedTileMap(project);
    std::unique_ptr<TMultiFrameOperation> frames;
    if (!isPatternDrawingEnabled(project)) {
        frames = std::make_unique<TMultiFrameOperation>(history, QString(),
                                                        syncedTileMap ? mfotCompleteBackup : mfotModification, true);
        frames->beginStorage();
    }
    // Only the right and bottom of a block just lifted can lie outside; the shift keeps the
    // shape in place for any other block too.
    TRectangle selectionPart = TRectangle::fromValues(definition.size().x, definition.size().y);
    TRectangle area = definition.projectArea();
    area.clipAndDelta(selectionPart, project.getSizeAsRectangle());
    TFloatingPixelData &data = *definition.pixelData();
    bool failed = false;
    if (!area.isEmpty() && definition.selectionMap()) {
        std::unique_ptr<TBooleanMap> mask = definition.selectionMap()->createCopy(selectionPart);
        if (!mask) {
            // The cut's shape cannot be had: nothing is cut, and the caller hears of it.
            if (frames)
                frames->endStorage();
            return nullptr;
        }
        {
            const TPlaneTypeSet enabledPlanes = project.getLayerStack().enabledPlanes();
            TFrameModificationProcessing processing(&project, true, enabledPlanes);
            // Our record covers the cut area, and in a synchronised tile-map project the whole
            // frame the engine redraws; only a stereo copy reaches beyond it.
            processing.setRecordFrameUndoData(!frames || (!syncedTileMap && project.isStereoDrawingEnabled()));
            const TCanvasModificationProcessingOptions options{cmpoPatternCopy, cmpoSimpleStereoDrawing,
                                                               cmpoTileMapping};
            // As for placing: what the cut of a frame can reach is backed up before it.
            const TRectangle reach = processing.reachOf(area, options);
            processing.setBackedUpArea(reach);
            TBooleanMap *modificationMap = project.modificationMap();
            std::vector<std::pair<QString, int32_t>> cutFrames;
            for (const std::unique_ptr<TFloatingPixelLayer> &floatingLayer : data.layers()) {
                TProjectLayer *layer = project.getLayerStack().getLayerById(floatingLayer->layerId());
                if (!layer || !layer->hasFrames())
                    continue;
                const int32_t fill =
                    layer->transparentColor() == -1 ? int32_t(alternativeFillColor) : layer->transparentColor();
                TFramePlanes &planes = *layer->framePlanes();
                for (int32_t i = 1; i <= floatingLayer->frameProvider()->getFrameCount(); ++i) {
                    const int32_t p = data.getProjectFrameIndex(i);
                    if (p < 1 || p > planes.frameCount())
                        continue;
                    if (frames && syncedTileMap &&
                        !frames->store(layer->id(), p, project.getSizeAsRectangle(), enabledPlanes)) {
                        failed = true; // reported; nothing of this frame changed yet
                        break;
                    }
                    project.backupFrameData(layer, p, reach);
                    modificationMap->clear();
                    modificationMap->setValues(area.left, area.top, *mask);
                    planes.clearFrame(p, *mask, TPoint(area.left, area.top), fill);
                    if (frames && !syncedTileMap && !frames->store(layer->id(), p, area, enabledPlanes)) {
                        // Reported; without its record the cut of this frame must not stay.
                        takeBackFromBackup(project, *layer, p, area);
                        failed = true;
                        break;
                    }
                    cutFrames.emplace_back(layer->id(), p);
                    processing.processModification(layer->id(), p, area, options);
                }
                if (failed)
                    break;
            }
            project.clearModificationMap();
            failed = failed || processing.recordFailed();
            if (failed && syncedTileMap && frames) {
                // All or nothing. The frames there show the tiles: the tile changes go back (they
                // need no record), and the cut frames show the tiles again. Undoing the frame
                // records would first have to write their redo side, where writing just failed.
                if (processing.hasRecordedOperation())
                    processing.consumeRecordedOperation()->undo();
                if (TTileMapEngine *engine = project.tileMapEngine())
                    for (const auto &[layerId, frame] : cutFrames)
                        engine->renderMap(area, layerId, frame);
                project.backupActiveFrameData(area);
                return nullptr;
            }
            if (frames) {
                frames->endStorage();
                // All or nothing: the frames cut before the record failed get their pixels back
                // from their records, without the redo record an undo would write first.
                if (failed)
                    frames->takeBack();
                else
                    answer->addOperation(std::move(frames));
            }
            if (processing.hasRecordedOperation())
                answer->addOperation(processing.consumeRecordedOperation());
        }
    }
    if (failed) {
        const TTakeBackScope takingBack;
        answer->undo();
        return nullptr;
    }
    return answer;
}

std::unique_ptr<TCombinedOperation> cutOffTiles(TProject &project, TFloatingPixelDefinition &definition)
{
    TTileMapEngine &engine = *project.tileMapEngine();
    TOperationHistory *history = project.operationHistory();
    auto answer = std::make_unique<TCombinedOperation>(history, QString());
    const TRectangle area = definition.projectArea();
    const TRectangle tiles = engine.getTileArea(area);
    TFloatingPixelData &data = *definition.pixelData();
    const int32_t projectFrameCount = project.getFrameCount();
    for (const std::unique_ptr<TFloatingPixelLayer> &floatingLayer : data.layers()) {
        const QString layerId = floatingLayer->layerId();
        if (!project.getLayerStack().getLayerById(layerId))
            continue;
        for (int32_t i = 1; i <= data.frameCount(); ++i) {
            const int32_t p = data.getProjectFrameIndex(i);
            if (p < 1 || p > projectFrameCount)
                continue;
            TTileMap *map = engine.getTileMap(layerId, p);
            if (!map)
                continue;
            auto operation = std::make_unique<TTileMapOperation>(history, QString(), layerId, p);
            if (!operation->store(area)) {
                // Reported; all or nothing: the maps cleared before get their cells back.
                answer->undo();
                return nullptr;
            }
            answer->addOperation(std::move(operation));
            map->fill(tiles, 0);
            engine.renderMap(area, layerId, p);
        }
    }
    return answer;
}

} // namespace

TFloatingPixelDefinition *TFloatingSelectionUtils::activeDefinition(TProject &project)
{
    TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
    return definition && definition->isActive() ? definition : nullptr;
}

TFloatingPixelsOverlay *TFloatingSelectionUtils::floatingOverlay(TProject &project)
{
    TProjectOverlays *overlays = project.getLayerStack().overlays();
    if (!overlays)
        return nullptr;
    return dynamic_cast<TFloatingPixelsOverlay *>(overlays->find(QStringLiteral("projectFloatingSelection")));
}

bool TFloatingSelectionUtils::isAllLayersLocked(TProject &project)
{
    TFloatingPixelDefinition *definition = activeDefinition(project);
    return definition && project.getLayerStack().isAllLayersLocked(definition->pixelData()->getLayerIds());
}

void TFloatingSelectionUtils::postAllLayersLockedError()
{
    postNotification(nkError, "STRING_CONST.layerModification.error.allLayersLocked");
}

void TFloatingSelectionUtils::postSomeLayersLockedWarning()
{
    postNotification(nkWarning, "STRING_CONST.layerModification.warning.atLeastOneLayerLocked");
}

std::unique_ptr<TCombinedOperation> TFloatingSelectionUtils::placeToCanvas(TProject &project, TRectangle &modifiedArea)
{
    TFloatingPixelDefinition *definition = activeDefinition(project);
    if (!definition)
        return nullptr;
    if (isAllLayersLocked(project)) {
        postAllLayersLockedError();
        return nullptr;
    }
    if (usesTilePath(project, *definition))
        return placeTileMapsToLayers(project, *definition, modifiedArea);
    return placePixelsToLayers(project, *definition, modifiedArea);
}

void TFloatingSelectionUtils::applySelectionToProject(TProject &project, bool ovrrideBackup)
{
    TFloatingPixelDefinition *definition = activeDefinition(project);
    TPixelSelection *selection = project.pixelSelection();
    if (!definition || !selection || !definition->selectionMap())
        return;
    if (!selection->active())
        TPixelSelectionUtil::ensurePixelSelection(project, false);
    if (!selection->map())
        return;
    selection->map()->clear();
    selection->map()->setValues(definition->offset().x, definition->offset().y, *definition->selectionMap());
    if (ovrrideBackup)
        selection->backup();
}

std::unique_ptr<TCombinedOperation> TFloatingSelectionUtils::cutOff(TProject &project,
                                                                    TFloatingPixelDefinition &floatingPixelDefinition,
                                                                    uint8_t alternativeFillColor)
{
    // The clipboard cuts with a definition of its own, so the one given must be active, not
    // necessarily the project's.
    if (!floatingPixelDefinition.isActive())
        return nullptr;
    std::unique_ptr<TCombinedOperation> answer = usesTilePath(project, floatingPixelDefinition)
                                                     ? cutOffTiles(project, floatingPixelDefinition)
                                                     : cutOffPixels(project, floatingPixelDefinition, alternativeFillColor);
    if (!answer)
        return nullptr;
    TRectangle backupArea = floatingPixelDefinition.projectArea();
    backupArea.clip(project.getSizeAsRectangle());
    if (!backupArea.isEmpty())
        project.backupActiveFrameData(backupArea);
    project.setUnsavedChanges(true);
    return answer;
}
