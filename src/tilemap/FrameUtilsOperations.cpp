// The frame utilities that change a project's frames with undo. They live with the tile maps
// because clearing and colour swaps of a synchronised tile-map project go through its engine.

#include "image/FrameUtils.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "core/BooleanMap.h"
#include "history/BitmapOperation.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

namespace {

// True only when tile mapping is on, an engine exists and that engine has its sync mode on. The
// order of the tests matters: the engine pointer is checked before it is asked for its mode.
bool isSyncedTileMap(const TProject &project)
{
    return project.isTileMappingEnabled() && project.tileMapEngine() && project.tileMapEngine()->syncModeEnabled();
}

// A change whose undo record could not be written must not stay: the project's backup frames
// still hold the pixels from before it.
void takeBackFromBackup(TProject &project, TProjectLayer &layer, int32_t frameIdx, const TRectangle &area)
{
    // The backup frames must still belong to this very layer and frame, so backupFrameData has to
    // be the last backup made before the change. A plane the layer or the backup lacks is skipped,
    // and so is one whose size differs, because area is applied to both frames at the same
    // coordinates.
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        TFrame *backup = project.getPlaneBackupFrame(plane);
        TFrame *frame = layer.framePlanes()->getFrame(plane, frameIdx);
        if (backup && frame && backup->width() == frame->width() && backup->height() == frame->height())
            backup->copyTo(frame, area);
    }
}

// Whether frame f takes part: selected, or the active frame when nothing is selected.
bool takesPart(const TItemSelection &selection, bool selectionEmpty, int32_t activeFrame, int32_t f)
{
    return selectionEmpty ? f == activeFrame : selection.isSelected(f);
}

// TFrame::clear reads a negative value as an index in its low byte; the high bit alone keeps
// index 255 from turning into -1 (which means "leave the colour plane").
int32_t asIndexColor(int32_t index)
{
    // Index 3 becomes 0x80000003 and index 255 becomes 0x800000FF: both are negative and keep the
    // index in the low byte, while -1 would be 0xFFFFFFFF.
    return int32_t(0x80000000u | uint32_t(uint8_t(index)));
}

// Swaps the two colours inside the tiles instead of the frames, then redraws the maps from them. A
// project without a library has nothing to swap and counts as success; false comes back only when
// the tiles could not be changed, and then nothing is added to the history.
bool swapTileLibraryColors(TProject &project, uint8_t color1, uint8_t color2)
{
    TTileMapEngine *engine = project.tileMapEngine();
    ITileLibrary *library = engine ? engine->getTileLibrary() : nullptr;
    if (!library)
        return true;
    // Without a selected colour frame the tiles keep the palettes they have.
    const TFrame *selected = project.getSelectedFramePlane(fctIndexedColor);
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    const bool changed = changeEveryTile(project, *library, *libraryRecorder, [&](TTile &tile) {
        TFrame &frame = tile.colorFrame();
        if (selected) {
            frame.setPalette(selected->getBackupRgbTablePtr(), fpsOverrideBackup);
            frame.setPalette(selected->getRgbTablePtr(), fpsOnlyWriteCurrent);
        }
        // The null mask means the whole tile is swapped: a pixel selection lies in frame
        // coordinates and has no place in a tile.
        frame.swapColors(color1, color2, nullptr);
    });
    // The command that ran it tells the user that memory ran short.
    if (!changed)
        return false;
    // The recorder is handed over only now, since changeEveryTile had to fill it first.
    auto operation = std::make_unique<TTileEngineOperation>(project.operationHistory(), QString(), nullptr,
                                                            std::move(libraryRecorder));
    project.operationHistory()->append(std::move(operation));
    engine->renderMaps(true);
    engine->setUnsavedChangesToAllProjects();
    return true;
}

} // namespace

// Copies consecutive source frames, starting at firstSourceFrameIndex, to target frames chosen by
// sourceFrameIndices, and records the result for undo. Each frame goes through the same sequence:
// backup, mask, copy, modification map, processing, record. Returns the union of the changed
// areas, which is empty when nothing was placed.
TRectangle TFrameUtils::placePixels(TProjectLayer *targetLayer, int32_t targetStartFrameIndex, TPoint targetPos,
                                    TFramePlanes &sourceFrames, const std::vector<int32_t> &sourceFrameIndices,
                                    int32_t firstSourceFrameIndex, int32_t numFramesToPlace, TRectangle sourceArea,
                                    int32_t sourceTransparentColor, bool /*turnAround*/, TProject *hostProject,
                                    TBooleanMap *preparedMask, bool *outOfMemory)
{
    TRectangle result = TRectangle::emptyRectangle();
    if (outOfMemory)
        *outOfMemory = false;
    if (!targetLayer || !targetLayer->hasFrames() || !hostProject)
        return result;
    TProject &project = *hostProject;
    TFramePlanes &targetPlanes = *targetLayer->framePlanes();

    // A target hanging over the frame's edge is cut, and the source area is cut by the same
    // amount. For example, 10 pixels of width placed at x = -3 leave a target from 0 with width 7,
    // fed from the source's fourth column on.
    TRectangle targetArea = TRectangle::fromValues(targetPos, sourceArea.width, sourceArea.height);
    targetArea.clipAndDelta(sourceArea, targetPlanes.getSizeAsRectangle());
    // Clipping the source to its own frames too keeps the change map aligned with what is copied.
    sourceArea.clipAndDelta(targetArea, sourceFrames.getSizeAsRectangle());

    // The pixels copied, per frame; the map is had before anything changes.
    std::unique_ptr<TBooleanMap> ownMask;
    // A prepared mask serves only as working space that saves an allocation: its content is
    // cleared for every frame, so the caller gets it back overwritten. One smaller than the
    // clipped source area is not used.
    TBooleanMap *changeMap = preparedMask;
    const bool masked = !targetArea.isEmpty() && !sourceArea.isEmpty();
    if (masked && (!changeMap || changeMap->width() < sourceArea.width || changeMap->height() < sourceArea.height)) {
        ownMask = std::make_unique<TBooleanMap>();
        if (!ownMask->resize(sourceArea.width, sourceArea.height, false)) {
            if (outOfMemory)
                *outOfMemory = true;
            return result;
        }
        changeMap = ownMask.get();
    }

    TOperationHistory *history = project.operationHistory();
    auto operation = std::make_unique<TMultiBitmapOperation>(history, QString());
    operation->beginStorage();
    const TPlaneTypeSet enabledPlanes = project.getLayerStack().enabledPlanes();
    auto processing = std::make_unique<TFrameModificationProcessing>(&project, true, enabledPlanes);
    // Our own record covers the placed area and what the processor copies beyond it.
    processing->setRecordFrameUndoData(false);
    TBooleanMap *modificationMap = project.modificationMap();
    const bool tileMapping = project.isTileMappingEnabled();
    // Compared in 64 bits so that a long index list cannot wrap; the result never exceeds
    // numFramesToPlace and so fits. A negative number of frames makes the loop below run zero
    // times.
    const int32_t count = std::min<int64_t>(numFramesToPlace, int64_t(sourceFrameIndices.size()));

    if (masked) {
        for (int32_t i = 0; i < count; ++i) {
            // The indices count from 1 relative to the start frame. With start 5, indices {1, 3}
            // and first source frame 2, source frame 2 goes to frame 5 and source frame 3 to frame
            // 7. The first target past the last frame ends the placing, so the indices are
            // expected in rising order.
            const int32_t targetFrame = targetStartFrameIndex + sourceFrameIndices[size_t(i)] - 1;
            if (targetFrame > targetPlanes.frameCount())
                break;
            const int32_t sourceFrame = firstSourceFrameIndex + i;
            if (sourceFrame < 1 || sourceFrame > sourceFrames.frameCount())
                break;
            // Skipped, not ended: later indices can still reach frame 1. The source frame that
            // belonged to this index is passed over with it.
            if (targetFrame < 1)
                continue;
            // The whole frame: a pattern or stereo copy may change pixels outside the target area,
            // and the record compares against the backup there too.
            project.backupFrameData(targetLayer, targetFrame);
            // The map is shared by all frames of the loop, so marks of the frame before must go
            // first.
            changeMap->clear();
            sourceFrames.fillMask(sourceFrame, sourceArea, sourceTransparentColor, *changeMap);
            sourceFrames.copyFrame(sourceFrame, targetPlanes, targetFrame, sourceArea, targetArea.getTopLeft(),
                                   *changeMap);
            // The change map starts at 0,0 of the source area, the modification map at 0,0 of the
            // project, hence the shift to the target's corner. It must be filled before
            // processModification, which is handed only an area and not the marked pixels.
            modificationMap->clear();
            modificationMap->setValues(targetArea.left, targetArea.top, *changeMap,
                                       TRectangle::fromValues(0, 0, sourceArea.width, sourceArea.height));
            const TRectangle changed = processing->processModification(
                targetLayer->id(), targetFrame, targetArea,
                TCanvasModificationProcessingOptions{cmpoPatternDrawing, cmpoSimpleStereoDrawing, cmpoTileMapping});
            result.include(changed);
            // With tile mapping no bitmap record is made here; undo then rests on the operation
            // the processor recorded, appended further down.
            if (!tileMapping && !changed.isEmpty() &&
                !operation->store(targetLayer->id(), targetFrame, changed, targetPlanes.enabledPlaneTypes(), true)) {
                // Reported; frames placed before keep their records.
                takeBackFromBackup(project, *targetLayer, targetFrame, changed);
                break;
            }
        }
    }

    operation->endStorage();
    // When nothing was placed, or the tile mapping kept its own record, no empty step reaches the
    // history.
    if (!operation->isEmpty())
        history->append(std::move(operation));
    if (processing->hasRecordedOperation())
        history->append(processing->consumeRecordedOperation());
    project.clearModificationMap();
    // The backup frames still hold the last placed frame from before its change. They are set to
    // the active frame again, so that the next edit compares with current pixels.
    project.backupActiveFrameData(result);
    return result;
}

void TFrameUtils::clearFrames(TProject *project, int32_t firstFrame, int32_t lastFrame,
                              TFrameLayerSelection layerSelection, int32_t fillColor, bool storeUndo)
{
    // Frame numbers serve directly as positions in the selection, so it needs one entry more than
    // the highest: frames 3 to 7 need 8 entries, 0 to 7. The order of the two arguments does not
    // matter for the size.
    const int32_t size = std::max(firstFrame, lastFrame) + 1;
    if (size < 1)
        return;
    TItemSelection selection(size);
    selection.select(firstFrame, lastFrame, true);
    clearFrames(project, selection, layerSelection, fillColor, storeUndo);
}

void TFrameUtils::clearFrames(TProject *project, const TItemSelection &frameSelection,
                              TFrameLayerSelection layerSelection, int32_t fillColor, bool storeUndo)
{
    if (!project)
        return;
    TProjectLayerStack &stack = project->getLayerStack();
    const TProjectLayer::TLayerList layers = stack.getLayers(layerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                                              {});
    if (layers.empty())
        return;
    // An empty selection stands for the active frame, but the loop ends at the selection's size,
    // so the active frame is found only if its number lies below that.
    const bool selectionEmpty = frameSelection.isEmpty();
    const int32_t activeFrame = project->getActiveFrameIndex();
    std::vector<int32_t> frames;
    for (int32_t f = 0; f < frameSelection.getSize(); ++f)
        if (takesPart(frameSelection, selectionEmpty, activeFrame, f))
            frames.push_back(f);

    if (isSyncedTileMap(*project)) {
        if (!storeUndo) {
            project->tileMapEngine()->clearMapContents();
        } else if (TTileMapOperationBroker *broker = tileMapOperationBroker()) {
            // One call per frame, as the chosen frames may have gaps that a single first-to-last
            // range would clear too.
            for (int32_t f : frames)
                broker->clearMaps(*project, layerSelection, f, f);
        } else {
            TTileMapOperationBroker local(nullptr);
            for (int32_t f : frames)
                local.clearMaps(*project, layerSelection, f, f);
        }
    } else {
        std::unique_ptr<TMultiFrameOperation> operation;
        if (storeUndo) {
            operation = std::make_unique<TMultiFrameOperation>(project->operationHistory(), QString(),
                                                               mfotModification, true);
            operation->beginStorage();
        }
        const TRectangle whole = project->getSizeAsRectangle();
        // A single-image layer's picture is cleared and recorded once, not once per frame number.
        std::unordered_set<const TFrame *> cleared;
        for (TProjectLayer *layer : layers) {
            if (!layer->hasFrames() || layer->isEffectivelyLocked())
                continue;
            // The layer's own transparent index goes before the caller's colour. With a
            // transparent index of 5 and a fillColor of 9 the fill is 5; with -1 and 9 it is 9;
            // with -1 for both it is 0.
            const int32_t fill = layer->transparentColor() != -1 ? layer->transparentColor()
                                 : fillColor != -1                ? fillColor
                                                                  : 0;
            for (int32_t f : frames) {
                // The selection may reach past the frames a layer has (frame 0 is no frame).
                if (f < 1 || f > layer->framePlanes()->frameCount())
                    continue;
                if (const TFrame *picture = layer->framePlanes()->getFrame(fctIndexedColor, f);
                    picture && !cleared.insert(picture).second)
                    continue;
                // Must come before clearFrame: these are the pixels takeBackFromBackup returns to
                // if the record fails.
                if (storeUndo)
                    project->backupFrameData(layer, f);
                project->clearFrame(layer, f, asIndexColor(fill), 0);
                // A failed record costs only this frame its clearing; the loop goes on with the
                // others, whose records stand on their own.
                if (storeUndo && !operation->store(layer->id(), f, whole, stack.enabledPlanes()))
                    takeBackFromBackup(*project, *layer, f, whole); // reported
            }
        }
        if (storeUndo) {
            operation->endStorage();
            project->operationHistory()->append(std::move(operation));
        }
    }
    project->backupActiveFrameData();
}

// False means no project or a tile library that could not be changed. A frame whose record fails
// is put back, yet the answer stays true. With tile mapping on, the swap works on the library, so
// the frame, layer and pixel selections do not limit it.
bool TFrameUtils::swapForegroundBackgroundColors(TProject *project, uint8_t foregroundColor, uint8_t backgroundColor)
{
    if (!project)
        return false;
    if (project->isTileMappingEnabled()) {
        if (!swapTileLibraryColors(*project, foregroundColor, backgroundColor))
            return false;
    } else {
        TProjectLayerStack &stack = project->getLayerStack();
        const TProjectLayer::TLayerList layers =
            stack.getLayers(flsSelected, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                            {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
        const TItemSelection &frameSelection = project->timeLine()->selection();
        const bool selectionEmpty = frameSelection.isEmpty();
        const int32_t activeFrame = project->getActiveFrameIndex();
        // A null mask lets swapColors work on the whole frame.
        const TBooleanMap *mask = project->isPixelSelectionEnabled() ? project->pixelSelection()->map() : nullptr;
        const TRectangle whole = project->getSizeAsRectangle();
        auto operation = std::make_unique<TMultiBitmapOperation>(project->operationHistory(), QString());
        operation->beginStorage();
        // A single-image layer shows one picture under every frame number: swapped once per
        // selected frame, an even number of frames would leave it as it was.
        std::unordered_set<const TFrame *> swapped;
        for (TProjectLayer *layer : layers) {
            if (!layer->hasFrames())
                continue;
            const int32_t frameCount = layer->framePlanes()->frameCount();
            for (int32_t f = 1; f <= frameCount; ++f) {
                if (!takesPart(frameSelection, selectionEmpty, activeFrame, f))
                    continue;
                TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, f);
                // insert answers false for a picture already in the set, so the second frame
                // number showing it is passed over before any backup or record is made.
                if (!frame || !swapped.insert(frame).second)
                    continue;
                project->backupFrameData(layer, f);
                frame->swapColors(foregroundColor, backgroundColor, mask);
                // Only the colour plane is recorded, because swapColors was called on that plane
                // alone.
                if (!operation->store(layer->id(), f, whole, TPlaneTypeSet{fctIndexedColor}, true))
                    takeBackFromBackup(*project, *layer, f, whole); // reported
            }
        }
        operation->endStorage();
        project->operationHistory()->append(std::move(operation));
    }
    project->backupActiveFrameData();
    return true;
}
