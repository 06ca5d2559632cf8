// Frame structure, geometry and colour statistics of a whole project: the layers' frames lead,
// and the per-frame data kept beside them (delays, timeline, export range, tile maps) follows.
#include "project/Project.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/BooleanMap.h"
#include "core/HashMap.h"
#include "core/Log.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"

namespace {

// A function-local static is built on first use, so a registration made while another source file
// is still initializing its globals finds the store ready. A hook may be unset, which is why the
// code below tests each one before calling it.
TTileMapFrameHooks &tileMapHooks()
{
    static TTileMapFrameHooks hooks;
    return hooks;
}

// There is one recorder at a time: a later registration replaces the earlier one, and with none
// set revertFrames simply reports to nobody.
TFrameRevertRecorder &frameRevertRecorder()
{
    static TFrameRevertRecorder recorder;
    return recorder;
}

// The reporting id of the project's long operations, taken on first use.
int32_t projectProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

// The layers with frames of a selection, members of selected groups included.
TProjectLayer::TLayerList framedLayers(const TProjectLayerStack &stack, TFrameLayerSelection layerSelection)
{
    TProjectLayer::TLayerList result;
    const TProjectLayer::TLayerList layers =
        stack.getLayers(layerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
                        {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    // Callers dereference framePlanes() without a test of their own, so a layer that has no frames
    // must not pass this filter.
    for (TProjectLayer *layer : layers)
        if (layer && layer->hasFrames())
            result.push_back(layer);
    return result;
}

} // namespace

// The whole set is replaced at once: a hook left unset here is gone even if an earlier
// registration supplied it.
void registerTileMapFrameHooks(TTileMapFrameHooks hooks)
{
    tileMapHooks() = std::move(hooks);
}

void registerFrameRevertRecorder(TFrameRevertRecorder recorder)
{
    frameRevertRecorder() = std::move(recorder);
}

// The block size that crop and resizePlanes work in. Falling back to 1 by 1 when mapping is off,
// or when the hook answers with a zero or negative side, keeps the divisions and remainders by
// tile size elsewhere from dividing by zero.
TPoint TProject::tileSize() const
{
    if (isTileMappingEnabled() && tileMapHooks().tileSize) {
        const TPoint size = tileMapHooks().tileSize(*this);
        if (size.x > 0 && size.y > 0)
            return size;
    }
    return TPoint(1, 1);
}

// --- frame structure -----------------------------------------------------------------------------

void TProject::insertDelays(int32_t frameIndexToInsertBefore, int32_t count, int32_t oldFrameCount)
{
    const int32_t p = frameIndexToInsertBefore;
    // The shift runs from the top down because source and target overlap; going upwards would
    // overwrite delays before they were moved. With 4 frames and 2 inserted before frame 2, slots
    // 6, 5 and 4 take the delays of 4, 3 and 2. The count passed in must be the one from before
    // the insertion.
    for (int32_t i = oldFrameCount + count; i >= p + count; --i)
        delays[static_cast<size_t>(i)] = delays[static_cast<size_t>(i - count)];
    // New frames take the delay of the frame before them, so in the same example slots 2 and 3
    // copy slot 1. Inserting before frame 1 reads slot 0.
    for (int32_t i = p; i < p + count; ++i)
        delays[static_cast<size_t>(i)] = delays[static_cast<size_t>(p - 1)];
}

// Adds or drops tile maps at the end of the project only. Going from 10 frames to 7 deletes 3 maps
// from frame 8 on; going from 7 to 10 inserts 3 before frame 8. Shrinking always succeeds, while
// growing can fail and then returns false.
bool TProject::followFrameCountWithTileMaps(int32_t oldFrameCount, int32_t newFrameCount)
{
    if (!isTileMappingEnabled())
        return true;
    const TTileMapFrameHooks &hooks = tileMapHooks();
    if (newFrameCount < oldFrameCount) {
        if (hooks.deleteTileMaps)
            hooks.deleteTileMaps(*this, newFrameCount + 1, oldFrameCount - newFrameCount);
        return true;
    }
    return !hooks.insertTileMaps || hooks.insertTileMaps(*this, oldFrameCount + 1, newFrameCount - oldFrameCount);
}

// Hands back the change of map size as a function to be run later, so a caller can finish its
// other preparations first. Without mapping or without a hook the function does nothing, which
// spares the caller a separate case. The size is passed in whole tiles: a width of 100 with tiles
// 8 wide gives 12 columns.
std::function<void()> TProject::prepareTileMapSize(int32_t width, int32_t height)
{
    if (!isTileMappingEnabled() || !tileMapHooks().prepareMapSize)
        return [] {};
    const TPoint tile = tileSize();
    return tileMapHooks().prepareMapSize(*this, width / tile.x, height / tile.y);
}

// Puts one frame before the given position; a position one past the last frame appends. Layers
// grow first, then the tile maps, and only when both have succeeded do delays, timeline and export
// range follow, so a false return leaves those three untouched.
bool TProject::insertFrame(int32_t frameIndexToInsertBefore, bool copyPrevious)
{
    const int32_t p = frameIndexToInsertBefore;
    const int32_t oldCount = getFrameCount();
    // The delay table ends at delayCount - 1 frames.
    if (p < 1 || p > oldCount + 1 || oldCount + 1 >= delayCount)
        return false;
    if (!FLayerStack->insertFrame(p, copyPrevious))
        return false;
    if (isTileMappingEnabled() && tileMapHooks().insertTileMaps && !tileMapHooks().insertTileMaps(*this, p, 1)) {
        // The layers already have the new frame while the maps do not, so it is taken out again to
        // keep both at the same count.
        FLayerStack->removeFrame(p);
        return false;
    }
    const int32_t c = getFrameCount();
    insertDelays(p, 1, oldCount);
    FTimeLine->insertEntry(p);
    int32_t &first = frameExportSettings.firstFrame;
    int32_t &last = frameExportSettings.lastFrame;
    if (first >= p)
        ++first;
    // The second condition covers appending: with 5 frames and a range ending at 5, a frame
    // inserted before 6 makes c equal 6, and the range end moves from 5 to 6 so that the new frame
    // is exported too.
    if (last >= p || (p > c - 1 && last == c - 1))
        ++last;
    return true;
}

bool TProject::insertFrames(int32_t frameIndexToInsertBefore, int32_t numberOfFramesToInsert, bool copyPrevious)
{
    const int32_t p = frameIndexToInsertBefore;
    const int32_t n = numberOfFramesToInsert;
    const int32_t oldCount = getFrameCount();
    if (n == 0)
        return true;
    // Delay slots run up to delayCount - 1, so the new total must stay below delayCount.
    // Subtracting on the right instead of adding n to the old count keeps a huge n from
    // overflowing.
    if (n < 0 || p < 1 || p > oldCount + 1 || n >= delayCount - oldCount)
        return false;
    if (!FLayerStack->insertFrames(p, n, copyPrevious))
        return false;
    if (isTileMappingEnabled() && tileMapHooks().insertTileMaps && !tileMapHooks().insertTileMaps(*this, p, n)) {
        // Layers and maps must keep one frame count: the frames just made go again.
        FLayerStack->removeFrames(p, n);
        return false;
    }
    insertDelays(p, n, oldCount);
    FTimeLine->insertEntries(p, n);
    int32_t &first = frameExportSettings.firstFrame;
    int32_t &last = frameExportSettings.lastFrame;
    if (first >= p && first > 1)
        first += n;
    // A range behind or around the insertion point stretches or moves with its frames: 5 to 8
    // becomes 8 to 11 when 3 frames go in before frame 4. A range that reached the old last frame
    // also takes in appended frames, so 10 becomes 13 for 3 frames added before frame 11.
    if (last >= p || (last == oldCount && oldCount < p))
        last += n;
    return true;
}

// An impossible request is ignored without a report, so callers that need to know must compare
// frame counts. The old count is read before the layers shrink, since the delay shift and the
// export range are worked out from it.
void TProject::removeFrames(int32_t frameIndexToRemoveFrom, int32_t numberOfFramesToRemove)
{
    const int32_t f = frameIndexToRemoveFrom;
    const int32_t n = numberOfFramesToRemove;
    const int32_t oldCount = getFrameCount();
    // A project keeps at least one frame; the layers cannot remove what they do not have.
    if (n < 1 || f < 1 || n > oldCount - f + 1 || n >= oldCount)
        return;
    FLayerStack->removeFrames(f, n);
    if (isTileMappingEnabled() && tileMapHooks().deleteTileMaps)
        tileMapHooks().deleteTileMaps(*this, f, n);
    const int32_t c = getFrameCount();
    // Here the shift runs upwards, as the delays move down. Removing frames 3 to 5 of 10 copies
    // slots 6 to 10 into 3 to 7; the slots above the new count keep stale values.
    for (int32_t i = f; i <= oldCount - n; ++i)
        delays[static_cast<size_t>(i)] = delays[static_cast<size_t>(i + n)];
    FTimeLine->deleteEntries(f, n);
    // The active frame keeps its number unless that number no longer exists.
    if (FActiveFrameIndex > c)
        FActiveFrameIndex = c;
    // With frames 3 to 5 of 10 removed, a range of 6 to 8 becomes 3 to 5: frame 6 now sits at 3,
    // and the end drops by 3. An end inside the removed run falls back to the frame before it, and
    // a start inside it moves to the first frame after it.
    int32_t &first = frameExportSettings.firstFrame;
    int32_t &last = frameExportSettings.lastFrame;
    if (last == oldCount)
        last = c;
    else if (last >= f && last <= f + n - 1)
        last = f - 1;
    else if (last >= f + n)
        last -= n;
    if (first >= f && first <= f + n)
        first = f;
    else if (first > f + n)
        first -= n;
    // A range lying wholly inside the removed frames comes out reversed, for example start 3 and
    // end 2, and is widened to the whole project. An end of -1 is left alone.
    if (first != -1 && last != -1 && last < first) {
        first = 1;
        last = c;
    }
}

void TProject::revertFrames(int32_t firstFrame, int32_t lastFrame, TFrameLayerSelection layerSelection)
{
    if (firstFrame == lastFrame || firstFrame < 1 || lastFrame < firstFrame || lastFrame > getFrameCount())
        return;
    QStringList layerIds;
    for (TProjectLayer *layer : framedLayers(*FLayerStack, layerSelection)) {
        layer->framePlanes()->revertFrames(firstFrame, lastFrame);
        layerIds.append(layer->id());
    }
    // Delays and timeline entries are shared by all layers, so they turn round only when as many
    // layers were reversed as the stack holds. Reversing a part of the layers leaves the timing as
    // it is.
    if (layerIds.size() == FLayerStack->count())
        revertFrameBookmarksAndDelays(firstFrame, lastFrame);
    // The recorder is called after the change and gets the ids of the layers that were really
    // reversed.
    if (frameRevertRecorder())
        frameRevertRecorder()(*this, layerIds, firstFrame, lastFrame);
}

void TProject::revertFrameBookmarksAndDelays(int32_t firstFrame, int32_t lastFrame)
{
    if (firstFrame < 1 || lastFrame > getFrameCount())
        return;
    // Pairs are swapped from both ends towards the middle: for frames 2 to 5 these are 2 with 5
    // and 3 with 4. The middle frame of an odd run stays put.
    for (int32_t i = 0; firstFrame + i < lastFrame - i; ++i) {
        std::swap(delays[static_cast<size_t>(firstFrame + i)], delays[static_cast<size_t>(lastFrame - i)]);
        FTimeLine->swap(firstFrame + i, lastFrame - i);
    }
}

// --- geometry ------------------------------------------------------------------------------------

bool TProject::crop(const TRectangle &area, const std::function<bool()> &beforeChange)
{
    TRectangle cropArea = area;
    const TPoint tile = tileSize();
    // With tile mapping the area grows outwards to whole tiles, since a map cannot hold part of a
    // cell. For tiles of 8, a left edge of 5 goes to 0 and a right edge of 12 to 15. The double
    // remainder handles negative edges: -5 gives an offset of 3 and so lands on -8.
    if (isTileMappingEnabled() && !cropArea.isEmpty()) {
        const int32_t left = cropArea.left - ((cropArea.left % tile.x) + tile.x) % tile.x;
        const int32_t top = cropArea.top - ((cropArea.top % tile.y) + tile.y) % tile.y;
        const int32_t right = (cropArea.getRight() / tile.x + 1) * tile.x - 1;
        const int32_t bottom = (cropArea.getBottom() / tile.y + 1) * tile.y - 1;
        cropArea = TRectangle::fromDots(left, top, right, bottom);
    }
    cropArea = getSizeAsRectangle().getOverlay(cropArea);
    // An area outside the picture, or one covering all of it, counts as success without any
    // change, and beforeChange is not called.
    if (cropArea.isEmpty() || (cropArea.width == getWidth() && cropArea.height == getHeight()))
        return true;
    const int32_t progressId = projectProgressId();
    postProgress(progressId, 1);
    // The destructor posts the end of the operation on every way out, including the early return
    // after a failed preparation.
    struct TProgressEnd {
        int32_t id;
        ~TProgressEnd() { postProgress(id, -1); }
    } progressEnd{progressId};

    // Everything of the new size is made first: layers of different sizes, or a stack whose
    // size is not its frames', would have rows read past their ends.
    TProjectLayerStack &stack = *FLayerStack;
    // One slot per stack position; the slots of layers without frames stay empty and are skipped
    // again when the blocks are taken.
    std::vector<TCroppedBlocks> layerBlocks(size_t(std::max(stack.count(), 0)));
    TCroppedBlocks spareBlocks;
    TCroppedBlocks backgroundBlocks;
    TMemory backupColorBlock;
    TMemory backupAlphaBlock;
    std::unique_ptr<TPixelSelection> selection;
    auto modificationMap = std::make_unique<TBooleanMap>();
    // Starts as a function that does nothing, so it can be called at the end whether or not maps
    // are in use.
    std::function<void()> cutMaps = [] {};
    bool ok = true;
    try {
        for (int32_t i = 0; ok && i < stack.count(); ++i) {
            TProjectLayer *layer = stack.layerAt(i);
            if (layer->hasFrames())
                ok = !stack.refuses(*layer) && layer->framePlanes()->prepareCrop(cropArea, layerBlocks[size_t(i)]);
        }
        ok = ok && (!FSpareFrame || FSpareFrame->prepareCrop(cropArea, spareBlocks));
        // A frozen background of the old size would be painted back misplaced and out of bounds.
        ok = ok && (!FFixedBackground || FFixedBackground->prepareCrop(cropArea, backgroundBlocks));
        ok = ok && (!FBackupColorFrame || FBackupColorFrame->prepareCrop(cropArea, backupColorBlock));
        ok = ok && (!FBackupAlphaFrame || FBackupAlphaFrame->prepareCrop(cropArea, backupAlphaBlock));
        if (ok) {
            selection = FPixelSelection->createCroppedCopy(cropArea);
            ok = selection && modificationMap->resize(cropArea.width, cropArea.height, false);
        }
        // The cells follow from the cropped pixels (a map is a cell a tile).
        if (ok && isTileMappingEnabled() && tileMapHooks().crop) {
            // The maps are cut in tile units: with tiles of 8, an area at 16, 8 of 32 by 24 pixels
            // becomes 2, 1 of 4 by 3 cells. The hook only prepares here, and an empty function in
            // return means it failed.
            cutMaps = tileMapHooks().crop(*this, TRectangle::fromValues(cropArea.left / tile.x, cropArea.top / tile.y,
                                                                        cropArea.width / tile.x,
                                                                        cropArea.height / tile.y));
            ok = bool(cutMaps);
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // The caller's step runs once everything is ready and nothing has changed, so it can still
    // call the crop off by returning false.
    if (!ok || (beforeChange && !beforeChange()))
        return false;

    // From here on only blocks change hands: nothing can fail.
    for (int32_t i = 0; i < stack.count(); ++i) {
        TProjectLayer *layer = stack.layerAt(i);
        if (layer->hasFrames())
            layer->framePlanes()->takeCrop(cropArea, layerBlocks[size_t(i)]);
    }
    stack.updateSizeInfo(cropArea.width, cropArea.height);
    if (FSpareFrame)
        FSpareFrame->takeCrop(cropArea, spareBlocks);
    if (FFixedBackground)
        FFixedBackground->takeCrop(cropArea, backgroundBlocks);
    if (FBackupColorFrame)
        FBackupColorFrame->takeCrop(cropArea, backupColorBlock);
    if (FBackupAlphaFrame)
        FBackupAlphaFrame->takeCrop(cropArea, backupAlphaBlock);
    // The objects stay in place and only their contents are exchanged; the old contents go away
    // with the local copies.
    FPixelSelection->swapContents(*selection);
    FModificationMap->swapContents(*modificationMap);
    cutMaps();
    // The backup must be taken after the layers hold their new blocks, or it would keep pixels of
    // the old picture.
    ensureBackupFrames();
    backupActiveFrameData();
    return true;
}

bool TProject::rotate(TRotationMode rotation)
{
    // Everything turned is made first, as for a crop: layers, planes or maps of mixed sizes
    // would have rows read past their ends.
    std::vector<TRotatedBlocks> layerBlocks;
    TRotatedBlocks spareBlocks;
    TRotatedBlocks backgroundBlocks;
    TMemory backupColorBlock;
    TMemory backupAlphaBlock;
    std::unique_ptr<TPixelSelection> selection;
    std::unique_ptr<TBooleanMap> modificationMap;
    bool ok = true;
    try {
        ok = FLayerStack->prepareRotate(rotation, layerBlocks);
        ok = ok && (!FSpareFrame || FSpareFrame->prepareRotate(rotation, spareBlocks));
        ok = ok && (!FFixedBackground || FFixedBackground->prepareRotate(rotation, backgroundBlocks));
        ok = ok && (!FBackupColorFrame || FBackupColorFrame->prepareRotate(rotation, backupColorBlock));
        ok = ok && (!FBackupAlphaFrame || FBackupAlphaFrame->prepareRotate(rotation, backupAlphaBlock));
        if (ok) {
            selection = FPixelSelection->createRotatedCopy(rotation);
            modificationMap = FModificationMap->createRotatedCopy(rotation);
            ok = selection && modificationMap;
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // The maps turn all or none, so they go last among what may fail.
    if (ok && isTileMappingEnabled() && tileMapHooks().rotate)
        ok = tileMapHooks().rotate(*this, rotation);
    if (!ok)
        return false;

    // From here on only blocks change hands: nothing can fail.
    FLayerStack->takeRotate(rotation, layerBlocks);
    if (FSpareFrame)
        FSpareFrame->takeRotate(rotation, spareBlocks);
    if (FFixedBackground)
        FFixedBackground->takeRotate(rotation, backgroundBlocks);
    if (FBackupColorFrame)
        FBackupColorFrame->takeRotate(rotation, backupColorBlock);
    if (FBackupAlphaFrame)
        FBackupAlphaFrame->takeRotate(rotation, backupAlphaBlock);
    FPixelSelection->swapContents(*selection);
    FModificationMap->swapContents(*modificationMap);
    ensureBackupFrames();
    backupActiveFrameData();
    setUnsavedChanges(true);
    return true;
}

// Flipping keeps every size, so it works in place, needs no prepared blocks and has no failure to
// report. The backup frames are not flipped but filled again from the active frame afterwards.
void TProject::flip(TFlipMode flipMode)
{
    FLayerStack->flip(flipMode);
    FPixelSelection->flip(flipMode);
    if (FFixedBackground)
        FFixedBackground->flipFrames(flipMode);
    FModificationMap->flip(flipMode);
    if (isTileMappingEnabled() && tileMapHooks().flip)
        tileMapHooks().flip(*this, flipMode);
    if (FSpareFrame)
        FSpareFrame->flipFrames(flipMode);
    backupActiveFrameData();
    setUnsavedChanges(true);
}

// Passes the tile size on to the scaling as its block, which is 1 by 1 when mapping is off.
bool TProject::resizePlanes(TFramePlanes &framePlanes, TFramePlanes &newFramePlanes, TScaling::TResizeMode resizeMode,
                            TSampleMode sampleMode, bool dither, uint8_t fillColor, int32_t transparentColor) const
{
    const TPoint block = tileSize();
    return TScaling::applyScaling(framePlanes, newFramePlanes, -1, resizeMode, sampleMode, dither, fillColor,
                                  transparentColor, block.x, block.y);
}

// --- colours -------------------------------------------------------------------------------------

int32_t TProject::countColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame) const
{
    // Keyed by colour value, so a colour found at several palette indexes, in several frames or in
    // several layers counts once.
    THashMap<int32_t, QString> colors;
    for (TProjectLayer *layer : framedLayers(*FLayerStack, layerSelection)) {
        const TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!plane)
            continue;
        // The range is clamped for each plane separately, as a plane may hold fewer frames than
        // were asked for.
        const int32_t last = std::min(lastFrame, plane->getFrameCount());
        for (int32_t i = std::max(firstFrame, 1); i <= last; ++i) {
            TFrame *frame = plane->getFrame(i);
            if (!frame)
                continue;
            // RGBCount is refreshed first, because palette entries that no pixel uses must not be
            // counted.
            frame->countColorsUsed();
            const TRGBTable8 &palette = *frame->getRgbTablePtr();
            for (size_t index = 0; index < palette.size(); ++index) {
                if (frame->RGBCount[index] <= 0)
                    continue;
                const TRGBTableEntry &entry = palette[index];
                // Red, green and blue are packed into one number: 255, 128, 0 gives 16711680 +
                // 32768 + 0 = 16744448.
                const int32_t color = (int32_t(entry.red) << 16) | (int32_t(entry.green) << 8) | entry.blue;
                if (colors.getValue(color).isEmpty())
                    colors.putValue(color, QStringLiteral("ok"));
            }
        }
    }
    return colors.Count();
}
