/*
 * Keeps reference copies of a project's pixels and writes them back: one backup frame per plane,
 * the pixel selection's backup and a fixed background taken from one frame. Backup calls copy from
 * the layer's frames into the backup frames, and restore calls copy rows back, either over an area
 * or only outside the pixel selection. A layer id, a frame index and a stale flag record which
 * frame the backups hold, so a caller can refresh them only when needed. Restoring works from
 * whatever the backups hold, so the right frame has to be taken first. The stencil ties the two
 * halves together, as applying it to a frame rewrites the selection map.
 */
#include "project/FrameDataBackup.h"

#include <algorithm>
#include <vector>

#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ProjectLayerStack.h"

namespace {

// Makes the frame the given size; a frame already that size keeps its pixels.
bool sizeFrame(TFrame &frame, int32_t width, int32_t height)
{
    return frame.resize(width, height);
}

// Looks a frame up without failing: a null layer, a layer without frames, a plane the layer lacks
// or an index out of range gives null. Frame numbers start at 1, so with 5 frames the indexes 1 to
// 5 are accepted, while 0 and 6 give null. Callers use the null to skip a plane.
TFrame *frameOf(TProjectLayer *layer, TFrameContainerType plane, int32_t frameIdx)
{
    if (!layer || !layer->hasFrames())
        return nullptr;
    TFramePlanes &planes = *layer->framePlanes();
    if (!planes.contains(plane) || frameIdx < 1 || frameIdx > planes.frameCount())
        return nullptr;
    return planes.getFrame(plane, frameIdx);
}

} // namespace

// --- backup frames -------------------------------------------------------------------------------

bool TProject::ensureBackupFrames()
{
    // The backups are made on first use and brought to the project's size on every call, so the
    // methods below call this before touching them instead of tracking resizes.
    if (!FBackupColorFrame)
        FBackupColorFrame = std::make_unique<TFrame>();
    bool result = sizeFrame(*FBackupColorFrame, getWidth(), getHeight());
    if (isAlphaEnabled()) {
        if (!FBackupAlphaFrame)
            FBackupAlphaFrame = std::make_unique<TFrame>();
        // A colour backup that could not be sized keeps the alpha one from being sized too, and
        // the call reports false for both.
        result = result && sizeFrame(*FBackupAlphaFrame, getWidth(), getHeight());
    } else {
        // Without alpha no alpha backup may remain: isActiveFrameBackupCurrent treats a leftover
        // one as a backup of another shape.
        FBackupAlphaFrame.reset();
    }
    // The map backup lives with the engine; it goes when the project stops being a tile map.
    if (tileMapEngine() && tileMapProjectHooks().ensureBackupTileMap)
        tileMapProjectHooks().ensureBackupTileMap(*this, isTileMappingEnabled());
    // Tells only about the two pixel backups; the tile map hook has no part in the result.
    return result;
}

TFrame *TProject::getPlaneBackupFrame(TFrameContainerType planeType)
{
    // May create, resize or drop the backups, so a pointer to the alpha backup obtained earlier
    // can be gone after this call. For the alpha plane the result is null while the project has no
    // alpha.
    ensureBackupFrames();
    return planeType == fctAlpha ? FBackupAlphaFrame.get() : FBackupColorFrame.get();
}

TFrame *TProject::getPlaneBackupFrameSelected()
{
    return getPlaneBackupFrame(FLayerStack->getMainEditPlane());
}

// --- what the backups hold -----------------------------------------------------------------------

bool TProject::isActiveFrameBackupCurrent() const
{
    // The flag outranks the recorded layer and frame: they can still name the active frame after
    // the backups were used for another one.
    if (FActiveFrameBackupStale)
        return false;
    const TProjectLayer *layer = FLayerStack->getActiveLayer();
    // Without frames there are no pixels to compare, so the layer's id alone decides; no layer at
    // all counts as an empty id.
    if (!layer || !layer->hasFrames())
        return FBackupLayerId == (layer ? layer->id() : QString());
    if (layer->id() != FBackupLayerId || FActiveFrameIndex != FBackupFrameIndex)
        return false;
    // A resize or a change of the planes leaves backups of another shape behind.
    const auto fits = [this](const TFrame *backup) {
        return backup && backup->width() == getWidth() && backup->height() == getHeight();
    };
    // The alpha backup must exist exactly when alpha is enabled. Turning alpha on or off therefore
    // makes the backups out of date even though layer and frame are the same.
    return fits(FBackupColorFrame.get()) && (isAlphaEnabled() ? fits(FBackupAlphaFrame.get()) : !FBackupAlphaFrame);
}

void TProject::ensureActiveFrameBackup()
{
    if (isActiveFrameBackupCurrent())
        return;
    // The pixels, palettes and the tile maps' backup only: what a take on a frame switch does
    // besides (the stencil laid on the selection again) is not due for a change made in place.
    TProjectLayer *layer = FLayerStack->getActiveLayer();
    if (layer && layer->hasFrames()) {
        // Leaving early here or in the loop keeps the record untouched, so the backups still count
        // as out of date and the next call tries again.
        if (!ensureBackupFrames())
            return;
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            const TFrame *source = frameOf(layer, plane, FActiveFrameIndex);
            TFrame *backup = plane == fctAlpha ? FBackupAlphaFrame.get() : FBackupColorFrame.get();
            // A plane the layer does not have is no failure; the other plane is still taken.
            if (!source)
                continue;
            if (!backup || source->width() != backup->width() || source->height() != backup->height())
                return;
            source->copyTo(backup);
            backup->setPalette(source->getRgbTablePtr(), fpsOnlyWriteCurrent);
        }
        if (isTileMappingEnabled() && tileMapEngine() && tileMapProjectHooks().backupTileMapArea)
            tileMapProjectHooks().backupTileMapArea(*this, layer->id(), FActiveFrameIndex, getSizeAsRectangle());
    }
    // The record is written last, after each plane present has been copied, because from here on
    // isActiveFrameBackupCurrent answers from it.
    FBackupLayerId = layer ? layer->id() : QString();
    FBackupFrameIndex = FActiveFrameIndex;
    FActiveFrameBackupStale = false;
}

bool TProject::activeFrameBackupMatches() const
{
    // Compares the contents instead of the record, so it also notices pixels changed in place
    // since the backup was taken. A layer without frames matches trivially, while a frame whose
    // backup is missing does not.
    TProjectLayer *layer = FLayerStack->getActiveLayer();
    if (!layer || !layer->hasFrames())
        return true;
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        const TFrame *frame = frameOf(layer, plane, FActiveFrameIndex);
        if (!frame)
            continue;
        const TFrame *backup = plane == fctAlpha ? FBackupAlphaFrame.get() : FBackupColorFrame.get();
        if (!backup || !frame->equals(*backup))
            return false;
    }
    return true;
}

// --- refreshing the backups ----------------------------------------------------------------------

void TProject::backupActiveFrameData()
{
    TProjectLayer *layer = FLayerStack->getActiveLayer();
    // The backups are made before any plane is copied: backups that could not be made for the
    // first plane, and were made for the next one, would hold no pixels of the first.
    if (layer && layer->hasFrames() && !ensureBackupFrames()) {
        // The backups may have been left in part resized or missing, so they must not pass for the
        // active frame's.
        FActiveFrameBackupStale = true;
        return;
    }
    // The area overload copies the planes but leaves the layer and frame record alone; recording
    // is this method's job, once the loop below has confirmed the sizes.
    backupActiveFrameData(getSizeAsRectangle());
    if (layer && layer->hasFrames()) {
        // Current only when every plane the frame has was taken (the backups could be made).
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            const TFrame *frame = frameOf(layer, plane, FActiveFrameIndex);
            const TFrame *backup = plane == fctAlpha ? FBackupAlphaFrame.get() : FBackupColorFrame.get();
            if (frame && (!backup || backup->width() != frame->width() || backup->height() != frame->height()))
                return;
        }
    }
    FBackupLayerId = layer ? layer->id() : QString();
    FBackupFrameIndex = FActiveFrameIndex;
    FActiveFrameBackupStale = false;
}

void TProject::backupActiveFrameData(const TRectangle &area)
{
    // Refreshes just this area and does not mark the backups as current: the pixels outside the
    // area may still be those of an earlier frame.
    backupFrameData(FLayerStack->getActiveLayer(), FActiveFrameIndex, area);
}

void TProject::backupActiveFrameData(TFrameContainerType plane)
{
    backupActiveFrameData(plane, getSizeAsRectangle());
}

void TProject::backupActiveFrameData(TFrameContainerType plane, const TRectangle &area)
{
    backupFrameData(FLayerStack->getActiveLayer(), FActiveFrameIndex, area, plane);
}

void TProject::backupFrameData(int32_t frameIdx)
{
    backupFrameData(FLayerStack->getActiveLayer(), frameIdx, getSizeAsRectangle());
}

void TProject::backupFrameData(TProjectLayer *layer, int32_t frameIdx)
{
    backupFrameData(layer, frameIdx, getSizeAsRectangle());
}

void TProject::backupFrameData(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area)
{
    // Colour goes first and also carries the tile map and stencil work, which the alpha pass
    // leaves out. Both are thus done once per call, not once per plane.
    backupFrameData(layer, frameIdx, area, fctIndexedColor);
    backupFrameData(layer, frameIdx, area, fctAlpha);
}

void TProject::backupFrameData(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area,
                               TFrameContainerType plane)
{
    // The overload the others end up in. It marks the backups stale for any frame but the active
    // one before looking at the area, so even a call that then copies nothing has this effect.
    if (!layer || !layer->hasFrames())
        return;
    // The backups used for another frame hold it, not the active one.
    if (layer != FLayerStack->getActiveLayer() || frameIdx != FActiveFrameIndex)
        FActiveFrameBackupStale = true;
    // With pattern drawing on, a change anywhere repeats over every cell: the whole frame.
    TRectangle clipped = FPatternDrawingEnabled ? layer->framePlanes()->getSizeAsRectangle() : area;
    // Clipping to the layer's own size lets callers pass areas reaching over the edge; one lying
    // wholly outside becomes empty and ends the call.
    clipped.clip(layer->framePlanes()->getSizeAsRectangle());
    if (clipped.isEmpty())
        return;
    TFrame *source = frameOf(layer, plane, frameIdx);
    if (!ensureBackupFrames() || !source)
        return;
    TFrame *backup = plane == fctAlpha ? FBackupAlphaFrame.get() : FBackupColorFrame.get();
    if (!backup)
        return;
    // Frames of the same size: the area's pixels at the same place.
    if (source->width() != backup->width() || source->height() != backup->height())
        return;
    source->copyTo(backup, clipped);
    // The palette belongs to the whole frame, so it is taken over in full even when only a small
    // area of pixels was copied.
    backup->setPalette(source->getRgbTablePtr(), fpsOnlyWriteCurrent);
    if (plane == fctAlpha)
        return;
    if (isTileMappingEnabled() && tileMapEngine() && tileMapProjectHooks().backupTileMapArea)
        tileMapProjectHooks().backupTileMapArea(*this, layer->id(), frameIdx, clipped);
    if (FStencil->isEnabled(true) && appPresets.autoUpdateStencilOnSwitch && FPixelSelection->active())
        if (const TFrame *selected = getSelectedFramePlane()) {
            // The stencil rewrites the selection map within the area, so the backup of that map no
            // longer matches it and is invalidated along with it.
            FStencil->applyToMask(*FPixelSelection->map(), *selected, clipped);
            invalidatePixelSelectionBackup();
        }
}

// --- writing the backups back --------------------------------------------------------------------

void TProject::restoreFramePlanes(const TRectangle &area)
{
    // Right and bottom are the last column and row inside the area, which is how the overload
    // below reads x2 and y2.
    restoreFramePlanes(area.left, area.top, area.getRight(), area.getBottom());
}

void TProject::restoreFramePlanes(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    if (!ensureBackupFrames())
        return;
    // The corners may come in any order, as from a line drawn leftwards or upwards.
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    // Has to come before the clamping. With a width of 100, x1 = 120 and x2 = 130 would otherwise
    // become 120 and 99, giving a negative count for the row buffer.
    if (x2 < 0 || y2 < 0 || x1 >= width || y1 >= height)
        return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width - 1);
    y2 = std::min(y2, height - 1);
    TFrame *color = getSelectedFramePlane(fctIndexedColor);
    TFrame *alpha = isAlphaEnabled() ? getSelectedFramePlane(fctAlpha) : nullptr;
    // Both ends belong to the area: x1 = -5 and x2 = 3 are clamped to 0 and 3, which makes 4
    // pixels a row.
    const int32_t count = x2 - x1 + 1;
    std::vector<uint8_t> row(static_cast<size_t>(count));
    for (int32_t y = y1; y <= y2; ++y) {
        if (color) {
            // Pixels go to the selected frame whatever frame the backups were taken from, so the
            // caller must have backed up that same frame before.
            FBackupColorFrame->getPixels(x1, y, row.data(), count);
            color->setPixels(x1, y, row.data(), count);
        }
        if (alpha && FBackupAlphaFrame) {
            FBackupAlphaFrame->getPixels(x1, y, row.data(), count);
            alpha->setPixels(x1, y, row.data(), count);
        }
    }
    // The hook receives the ordered and clamped corners, so tiles and pixels are restored over the
    // same area.
    if (isTileMappingEnabled() && tileMapEngine() && tileMapProjectHooks().restoreTileMapArea)
        tileMapProjectHooks().restoreTileMapArea(*this, x1, y1, x2, y2);
}

void TProject::restoreNotInPixelSelection(int32_t frameIdx, const TRectangle &area)
{
    TProjectLayer *layer = FLayerStack->getActiveLayerWithFrames();
    if (!layer)
        return;
    restoreNotInPixelSelection(layer, calculateDeltaFrameIndex(frameIdx, 0), area);
}

void TProject::restoreNotInPixelSelection(TProjectLayer *layer, int32_t frameIdx, const TRectangle &area)
{
    // Without an active selection nothing counts as outside it, and the frame stays as it is.
    if (!FPixelSelection->active() || !FPixelSelection->map() || !layer || !layer->hasFrames())
        return;
    TRectangle clipped = area;
    clipped.clip(getSizeAsRectangle());
    if (clipped.width <= 0 || clipped.height <= 0 || !ensureBackupFrames())
        return;
    // Colour is put back only while it is the main edit plane, but alpha whenever the project has
    // it. A null target makes the loop below skip that plane.
    TFrame *color = FLayerStack->getMainEditPlane() == fctIndexedColor ? frameOf(layer, fctIndexedColor, frameIdx)
                                                                       : nullptr;
    TFrame *alpha = isAlphaEnabled() ? frameOf(layer, fctAlpha, frameIdx) : nullptr;
    const TBooleanMap &selection = *FPixelSelection->map();
    std::vector<uint8_t> selected(static_cast<size_t>(clipped.width));
    std::vector<uint8_t> outside(static_cast<size_t>(clipped.width));
    std::vector<uint8_t> row(static_cast<size_t>(clipped.width));
    for (int32_t y = clipped.top; y <= clipped.getBottom(); ++y) {
        selection.getAsBytes(clipped.left, y, clipped.width, selected.data());
        // Turns the selection into a write mask for its opposite: selected bytes 1, 0, 0, 1 give
        // 0, 1, 1, 0, so the two middle pixels come back from the backup and the outer two keep
        // their edits.
        for (size_t i = 0; i < outside.size(); ++i)
            outside[i] = selected[i] ? 0 : 1;
        for (auto [target, backup] : {std::pair{color, FBackupColorFrame.get()}, std::pair{alpha, FBackupAlphaFrame.get()}}) {
            if (!target || !backup)
                continue;
            backup->getPixels(clipped.left, y, row.data(), clipped.width);
            target->setPixels(clipped.left, y, row.data(), clipped.width, outside.data());
        }
    }
}

// --- pixel selection -----------------------------------------------------------------------------

bool TProject::isPixelSelectionEnabled() const
{
    return FPixelSelection->active();
}

bool TProject::isPixelSelectionBackupCurrent() const
{
    // A stale backup matters only while a selection is active; without one there is nothing to
    // protect.
    return !FPixelSelectionBackupStale || !FPixelSelection->active();
}

void TProject::ensurePixelSelectionBackup()
{
    if (isPixelSelectionBackupCurrent())
        return;
    FPixelSelection->backup();
    FPixelSelectionBackupStale = false;
}

bool TProject::pixelSelectionBackupMatches() const
{
    // Compares the two maps themselves rather than the stale flag. With no active selection they
    // match by definition, while an active one lacking either map does not.
    if (!FPixelSelection->active())
        return true;
    const TBooleanMap *map = FPixelSelection->map();
    const TBooleanMap *backup = FPixelSelection->mapBackup();
    return map && backup && map->equalsOther(*backup);
}

bool TProject::restorePixelSelection()
{
    // Once the selection is on again, the stencil may have to be applied anew, since the selected
    // frame can differ from the one the map was made for. The result tells only whether the
    // selection could be enabled.
    const bool result = enablePixelSelection(true);
    if (result && FStencil->isEnabled(true) && appPresets.autoUpdateStencilOnSwitch)
        if (const TFrame *selected = getSelectedFramePlane()) {
            FStencil->applyToMask(*FPixelSelection->map(), *selected);
            invalidatePixelSelectionBackup();
        }
    return result;
}

void TProject::backupPixelSelection(const TRectangle &area)
{
    if (FPixelSelection->active())
        FPixelSelection->backup(area);
}

void TProject::restorePixelSelectionFromBackup(const TRectangle &area)
{
    FPixelSelection->restoreBackup(area);
}

void TProject::applyStencilToMask()
{
    // The stored flag, before it is re-evaluated.
    const bool storedEnabled = FStencil->isEnabled(false);
    // Must follow the read of the stored flag, because re-evaluating may change it and the
    // comparison below needs the earlier value.
    const bool enabled = FStencil->isEnabled(true);
    // Only a stencil that has just gone out of effect takes the selection with it; a selection
    // made while no stencil was on is left alone.
    if (storedEnabled && !enabled)
        enablePixelSelection(false);
    if (!enabled)
        return;
    enablePixelSelection(true);
    // The mask is worked out from the backup, not from the live frame, so pixels changed since the
    // backup do not alter which ones are selected.
    if (const TFrame *backup = getPlaneBackupFrameSelected(); backup && FPixelSelection->map())
        FStencil->applyToMask(*FPixelSelection->map(), *backup);
    // Comes after the stencil so that the selection's backup holds the finished map.
    backupPixelSelection();
}

// --- fixed background ----------------------------------------------------------------------------

bool TProject::fixBackGround(bool enable)
{
    TProjectLayer *active = FLayerStack->getActiveLayer();
    if (!active || !active->hasFrames())
        return false;
    if (!enable) {
        releaseFixedBackground();
        return true;
    }
    // A background already fixed is kept, not taken again from the frame now active; to change it,
    // release it first.
    if (FFixedBackground)
        return true;
    // Built aside and handed over only when complete, so a failure to set the dimensions leaves
    // the project without a fixed background instead of with an empty one.
    auto planes = std::make_unique<TFramePlanes>(false);
    if (!planes->setDimensions(active->framePlanes()->enabledPlaneTypes(), getWidth(), getHeight(), 1))
        return false;
    // The copy holds a single frame, which is why the background is read as frame 1 everywhere
    // below, whichever frame it came from.
    active->framePlanes()->copyFrame(FActiveFrameIndex, *planes, 1);
    FFixedBackground = std::move(planes);
    return true;
}

void TProject::releaseFixedBackground()
{
    FFixedBackground.reset();
}

void TProject::restoreBackground(int32_t x, int32_t y, int32_t width, const uint8_t *maskData, uint8_t maskByte)
{
    TProjectLayer *active = FLayerStack->getActiveLayer();
    // maskData must hold at least width bytes, one for each pixel from x on; it is read for the
    // whole run, including any part outside the frame.
    if (!active || !active->hasFrames() || !FFixedBackground || width <= 0)
        return;
    // Normally only the plane being edited is restored; when colour and alpha are edited together,
    // each plane the layer has enabled.
    TPlaneTypeSet planes{FLayerStack->getMainEditPlane()};
    if (FLayerStack->planeEditMode() == pemColorAndAlpha)
        planes = active->framePlanes()->enabledPlaneTypes();
    std::vector<uint8_t> row(static_cast<size_t>(width));
    std::vector<uint8_t> write(static_cast<size_t>(width));
    // maskByte marks the pixels to leave alone: with maskByte 0, the mask 0, 5, 0 gives 0, 1, 0
    // and only the middle pixel is restored.
    for (size_t i = 0; i < write.size(); ++i)
        write[i] = maskData[i] != maskByte ? 1 : 0;
    // Outside the pixel selection nothing is written.
    if (FPixelSelection->active() && FPixelSelection->map()) {
        std::vector<uint8_t> selected(static_cast<size_t>(width));
        FPixelSelection->map()->getAsBytes(x, y, width, selected.data());
        for (size_t i = 0; i < write.size(); ++i)
            if (!selected[i])
                write[i] = 0;
    }
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        if (!planes.contains(plane))
            continue;
        const TFrame *source = FFixedBackground->getFrame(plane, 1);
        TFrame *target = frameOf(active, plane, FActiveFrameIndex);
        if (!source || !target || y < 0 || y >= source->height())
            continue;
        // Read within the row: a run past its end must not pick up the next row's pixels.
        const int32_t from = std::max(x, 0);
        const int32_t to = std::min(x + width, source->width());
        if (from >= to)
            continue;
        // The offset from - x keeps pixels and mask in step when the run starts left of the frame.
        // For x = -2, width = 10 and a frame 6 wide, from is 0 and to is 6, so the six pixels use
        // the entries 2 to 7 of row and write.
        source->getPixels(from, y, row.data() + (from - x), to - from);
        target->setPixels(from, y, row.data() + (from - x), to - from, write.data() + (from - x));
    }
}

void TProject::restoreBackground(int32_t x, int32_t y, int32_t width, const uint8_t *maskData, uint8_t maskByte,
                                 uint8_t *outColor, uint8_t *outAlpha)
{
    TProjectLayer *active = FLayerStack->getActiveLayer();
    // Works like the overload above but fills the caller's buffers and leaves the frame untouched.
    // The pixel selection is not considered here, so a caller that needs it has to apply it
    // itself.
    if (!active || !active->hasFrames() || !FFixedBackground || width <= 0)
        return;
    TPlaneTypeSet planes{FLayerStack->getMainEditPlane()};
    if (FLayerStack->planeEditMode() == pemColorAndAlpha)
        planes = active->framePlanes()->enabledPlaneTypes();
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        // A null buffer means that plane is not wanted.
        uint8_t *out = plane == fctAlpha ? outAlpha : outColor;
        const TFrame *source = FFixedBackground->getFrame(plane, 1);
        if (!planes.contains(plane) || !out || !source || y < 0 || y >= source->height())
            continue;
        // out is indexed from the start of the run, like maskData, not by frame column. Entries
        // masked out or beyond the frame's edges keep what the caller put there.
        for (int32_t i = 0; i < width; ++i)
            if (maskData[i] != maskByte && x + i >= 0 && x + i < source->width())
                out[i] = source->getPixel(x + i, y);
    }
}

// --- clearing ------------------------------------------------------------------------------------

void TProject::clearFrame(int32_t index, int32_t color, int32_t alpha)
{
    clearFrame(FLayerStack->getActiveLayer(), index, color, alpha);
}

void TProject::clearFrame(TProjectLayer *layer, int32_t index, int32_t color, int32_t alpha)
{
    if (!layer || !layer->hasFrames())
        return;
    // While pixels float, the selection shows the floating block's shape, not what to clear.
    const bool floatingActive = isFloatingSelectionActive();
    if (FFixedBackground) {
        // With a fixed background, clearing means showing that background again, so color and
        // alpha are ignored, even when they are -1.
        if (TFrame *target = frameOf(layer, fctIndexedColor, index))
            if (const TFrame *source = FFixedBackground->getFrame(fctIndexedColor, 1))
                source->copyTo(target);
        if (TFrame *target = frameOf(layer, fctAlpha, index))
            if (const TFrame *source = FFixedBackground->getFrame(fctAlpha, 1))
                source->copyTo(target);
        // The copies above covered the whole frame, so the pixels outside the selection are now
        // fetched back from the backups. Those must hold this layer and frame from before the
        // clearing.
        if (FPixelSelection->active() && !floatingActive)
            restoreNotInPixelSelection(layer, index, getSizeAsRectangle());
        return;
    }
    // A null mask clears the whole frame; otherwise only the selected pixels change.
    const TBooleanMap *mask = FPixelSelection->active() && !floatingActive ? FPixelSelection->map() : nullptr;
    // -1 leaves the plane as it is, so a caller can clear colour or alpha alone.
    if (color != -1)
        if (TFrame *frame = frameOf(layer, fctIndexedColor, index))
            frame->clear(color, mask);
    // The test for -1 has to precede the cast to a byte, which would turn it into 255.
    if (isAlphaEnabled() && alpha != -1)
        if (TFrame *frame = frameOf(layer, fctAlpha, index))
            frame->fillArea(static_cast<uint8_t>(alpha), frame->getRectangle(), mask);
}

void TProject::clearModificationMap()
{
    FModificationMap->clear();
}
