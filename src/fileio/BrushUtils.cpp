/*
 * Copies areas of project frames into a brush and moves a brush's colours along the project's
 * gradients. A pick-up clips the area, chooses the layers, maps each brush frame to a source frame
 * (directly from a single layer, or from temporary merged layers), copies the rows under the mask
 * and settles the brush's transparent index last. The check for something to pick up and the
 * pick-up itself choose layers through the same helper, so their answers agree. Grabbing the
 * selected time line frames runs that check first, because the pick-up also reports success when
 * there was nothing to take.
 */
#include "fileio/BrushUtils.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "fileio/FileAccessorHooks.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

namespace {

// Falls back to index 0 while no shared UI values exist.
int32_t backgroundDrawingColor()
{
    return sharedGlobalUIValues ? sharedGlobalUIValues->getBackgroundDrawingColor() : 0;
}

// Where brush frame i comes from.
struct TSourceFrame {
    // Borrowed, either from a layer of the project or from a temporary merged layer.
    TFramePlanes *planes;
    // Counts from 1 within planes, so for a merged run it is not the project's frame number.
    int32_t index;
};

// Hidden layers are sifted out here only when visible layers are asked for and more than one layer
// is selected: of three selected layers with one hidden, two remain. The list can therefore come
// back empty. Otherwise the stack's own answer for layerSelection is used.
TProjectLayer::TLayerList pickupLayers(const TProjectLayerStack &stack, TFrameLayerSelection layerSelection)
{
    const TProjectLayer::TLayerTypes types{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame};
    const TProjectLayerStack::TFilterOptions withGroups{TProjectLayerStack::foIncludeLayersOfSelectedGroups};
    if (layerSelection == flsVisible && stack.getLayerCount(flsSelected, types, withGroups) > 1) {
        TProjectLayer::TLayerList visible;
        for (TProjectLayer *layer : stack.getLayers(flsSelected, types, withGroups))
            if (layer->isEffectivelyVisible())
                visible.push_back(layer);
        return visible;
    }
    return stack.getLayers(layerSelection, types, withGroups);
}

// Transparent index of bptAuto: the area's other three corners of the frame hold the candidate.
// The top-left corner is not asked: in the colour plane it is where the candidate comes from, in
// the alpha plane the candidate is 0 whatever that corner holds.
int32_t autoTransparentColor(const TFrame &frame, const TRectangle &area, int32_t candidate)
{
    // One differing corner is enough to give up: with candidate 7, corners 7, 7, 7 yield 7, while
    // 7, 7, 3 yield -1, meaning no transparent index was recognised.
    const int32_t right = area.getRight();
    const int32_t bottom = area.getBottom();
    for (TPoint corner : {TPoint(right, area.top), TPoint(right, bottom), TPoint(area.left, bottom)})
        if (frame.getPixel(corner.x, corner.y) != candidate)
            return -1;
    return candidate;
}

// Area rows of source into target at (0, 0); with a mask (project coordinates) only its pixels.
void copyArea(const TFrame &source, TFrame &target, const TRectangle &area, const TBooleanMap *mask)
{
    // The area must already lie inside the source, and the target must be at least as large as the
    // area; the pick-up ensures both by clipping and resizing first. Target pixels outside the
    // mask are not written, so the caller has to fill the target beforehand.
    const auto width = size_t(area.width);
    std::vector<uint8_t> row(width);
    std::vector<uint8_t> maskRow(width);
    for (int32_t y = 0; y < area.height; ++y) {
        source.getPixels(area.left, area.top + y, row.data(), area.width);
        if (mask) {
            // Pixels beyond a smaller mask count as not selected.
            std::fill(maskRow.begin(), maskRow.end(), uint8_t(0));
            mask->getAsBytes(area.left, area.top + y, area.width, maskRow.data());
            target.setPixels(0, y, row.data(), area.width, maskRow.data());
        } else {
            target.setPixels(0, y, row.data(), area.width);
        }
    }
}

// The highest index that no colour frame of the brush uses; 0 when every index is used.
uint8_t findIndexUnusedByAllFrames(const TBitmapBrush &brush)
{
    // Every frame has to be looked at because the brush has a single transparent index for all of
    // them.
    std::array<bool, 256> used{};
    for (int32_t f = 1; f <= brush.getFrameCount(); ++f) {
        const TFrame *frame = brush.getFrame(fctIndexedColor, f);
        if (!frame)
            continue;
        std::vector<uint8_t> row(size_t(frame->width()));
        for (int32_t y = 0; y < frame->height(); ++y) {
            frame->getPixels(0, y, row.data(), frame->width());
            for (uint8_t index : row)
                used[index] = true;
        }
    }
    // With 255 and 254 in use and 253 free, the answer is 253.
    for (int32_t i = 255; i >= 0; --i)
        if (!used[size_t(i)])
            return uint8_t(i);
    return 0;
}

// Takes the key of a text table entry, not the text to show.
void notifyError(const QString &textKey)
{
    dispatchAppEventIfRunning(std::make_unique<TNotificationDisplayEvent>(nkError, getTextValue(textKey), 20000));
}

} // namespace

bool TBrushUtils::hasFramesToPickUp(TProject &project, TFrameLayerSelection layerSelection)
{
    if (project.getFrameCount() < 1)
        return false;
    const TProjectLayer::TLayerList layers = pickupLayers(project.getLayerStack(), layerSelection);
    if (layers.empty())
        return false;
    // Several layers go through the merger, which supplies the frames, so their own planes are not
    // examined here.
    if (layers.size() > 1)
        return true;
    // A single layer is read directly and its frame count becomes a divisor in
    // getFromRectangleArea, so a count of 0 has to be turned away here.
    const TFramePlanes *planes = layers.front()->framePlanes();
    return planes && planes->frameCount() >= 1;
}

// True also covers the cases in which nothing was picked up and the brush was left alone; false
// means that a merge, an allocation or the mask copy failed. Merging comes before the brush is
// resized, so a failed merge leaves the brush as it was.
bool TBrushUtils::getFromRectangleArea(TBitmapBrush &brush, TProject &project, TRectangle area,
                                       int32_t firstProjectFrame, int32_t numFrames, bool includeAlpha,
                                       const TBooleanMap *mask, TBrushPickupTransparencyMode transparencyMode,
                                       TFrameLayerSelection layerSelection)
{
    // Only what lies on the canvas can be picked up.
    area.clip(project.getSizeAsRectangle());
    if (area.isEmpty())
        return true;
    // The frame arithmetic below counts from 1; a start of 0 would make the remainder negative and
    // give an index below 1.
    firstProjectFrame = std::max(firstProjectFrame, 1);
    numFrames = std::clamp(numFrames, 1, TBitmapBrush::maxFrameCount);
    if (!project.isAlphaEnabled())
        includeAlpha = false;
    // Nothing to pick from (every layer hidden, a group without layers active): the brush stays
    // as it is. That is no failure; the callers tell the user beforehand.
    if (!hasFramesToPickUp(project, layerSelection))
        return true;
    const int32_t projectFrameCount = project.getFrameCount();

    TProjectLayerStack &stack = project.getLayerStack();
    const TProjectLayer::TLayerList layers = pickupLayers(stack, layerSelection);

    // The merged frames, one temporary layer per run of consecutive project frames.
    std::vector<std::unique_ptr<TProjectLayer>> mergedRuns;
    // Entry i - 1 serves brush frame i. For merged frames the planes belong to the layers in
    // mergedRuns, which must live until the copying is done.
    std::vector<TSourceFrame> sources;
    if (layers.size() == 1) {
        TFramePlanes *planes = layers.front()->framePlanes();
        // Wraps at the layer's own frame count, not the project's: with 4 frames, a start at 3 and
        // 4 brush frames, the indexes are 3, 4, 1, 2. A layer with one frame repeats it.
        for (int32_t i = 1; i <= numFrames; ++i)
            sources.push_back({planes, ((firstProjectFrame + i - 2) % planes->frameCount()) + 1});
    } else {
        // The merger is a hook and may be unset; several layers cannot be picked up then.
        const TTemporaryLayerMerger &merger = temporaryLayerMerger();
        if (!merger)
            return false;
        const std::vector<TProjectLayer *> toMerge(layers.begin(), layers.end());
        int32_t i = 0;
        // Each pass merges the longest stretch up to the project's last frame, then wraps to frame
        // 1. With 5 project frames, a start at 4 and 7 brush frames, the runs are 4 to 5 and 1 to
        // 5.
        while (i < numFrames) {
            const int32_t f = ((firstProjectFrame + i - 1) % projectFrameCount) + 1;
            const int32_t n = std::min(numFrames - i, projectFrameCount - f + 1);
            std::unique_ptr<TProjectLayer> run = merger(project, toMerge, n, f, f + n - 1, TLayerMergeOptions());
            if (!run || !run->framePlanes())
                return false;
            for (int32_t k = 1; k <= n; ++k)
                sources.push_back({run->framePlanes(), k});
            // Moving the pointer leaves the layer itself in place, so the planes just noted in
            // sources stay valid.
            mergedRuns.push_back(std::move(run));
            i += n;
        }
    }

    if (!brush.resize(area.width, area.height, numFrames, TPlaneTypeSet{fctIndexedColor}))
        return false;
    const int32_t alphaBits = project.projectSettings() ? project.projectSettings()->channels().alphaBits : 8;
    if (!brush.enableAlpha(includeAlpha, alphaBits))
        return false;
    brush.setBrushType(BtPicture);

    // The plane being edited ends up in the brush's colour plane, so in alpha editing the alpha
    // values become the brush's indexes.
    const TFrameContainerType mainPlane = stack.getMainEditPlane();
    const int32_t firstLayerTransparent = layers.front()->transparentColor();
    // -1 stands for "not chosen"; the copy loop or the search after it replaces it.
    int32_t transparent = -1;
    switch (transparencyMode) {
    case bptSecondColor:
        transparent = backgroundDrawingColor();
        break;
    case bptLayer:
        transparent = mainPlane == fctAlpha ? 0 : firstLayerTransparent;
        break;
    case bptAuto: {
        // Only the first source frame is judged, and its result applies to the whole brush.
        const TFrame *first = sources.front().planes->getFrame(mainPlane, sources.front().index);
        if (first) {
            const int32_t candidate = mainPlane == fctAlpha ? 0 : first->getPixel(area.left, area.top);
            transparent = autoTransparentColor(*first, area, candidate);
        }
        break;
    }
    case bptNoTransparency:
        transparent = -1;
        break;
    }

    // The stencil reshapes the mask for each frame, so it works on a copy and the caller's mask
    // stays intact for the next frame.
    std::unique_ptr<TBooleanMap> maskCopy = mask ? mask->createCopy() : nullptr;
    // Without its copy the mask would not limit the pick-up: the whole rectangle would be taken.
    if (mask && !maskCopy)
        return false;
    TStencil *stencil = project.stencil();
    const bool applyStencil = maskCopy && project.isPixelSelectionEnabled() && stencil && stencil->isEnabled(true) &&
                              appPresets.autoUpdateStencilOnSwitch;

    for (int32_t i = 1; i <= numFrames; ++i) {
        const TSourceFrame &source = sources[size_t(i - 1)];
        TFrame *sourceFrame = source.planes->getFrame(mainPlane, source.index);
        TFrame *brushFrame = brush.getFrame(fctIndexedColor, i);
        if (!sourceFrame || !brushFrame)
            continue;
        brushFrame->setPalettes(*sourceFrame);
        if (applyStencil) {
            // The selection minus the colours the stencil protects in this frame.
            stencil->applyToMask(*maskCopy, *sourceFrame, area);
            // Cuts the result back to the caller's selection, whatever applyToMask wrote into the
            // copy.
            maskCopy->logicAnd(area, *mask);
        }
        // Masked-out pixels need an index of their own when neither alpha nor a transparent colour
        // marks them. Once one is found it is kept for the following frames.
        if (maskCopy && !includeAlpha && transparent == -1)
            transparent = sourceFrame->findUnusedColorDownwards(255);
        // Must come before copyArea, which skips unselected pixels and so leaves this fill showing
        // there.
        brushFrame->fill(uint8_t(transparent != -1 ? transparent : firstLayerTransparent));
        copyArea(*sourceFrame, *brushFrame, area, maskCopy.get());
        if (includeAlpha) {
            const TFrame *sourceAlpha = source.planes->getFrame(fctAlpha, source.index);
            TFrame *brushAlpha = brush.getFrame(fctAlpha, i);
            if (sourceAlpha && brushAlpha) {
                brushAlpha->setPalettes(*sourceAlpha);
                copyArea(*sourceAlpha, *brushAlpha, area, maskCopy.get());
            }
        }
    }

    // No transparency was asked for or recognised. An index that no frame uses keeps picked-up
    // pixels from turning transparent, and it can be searched for only after all frames are
    // filled.
    if (transparent == -1)
        transparent = findIndexUnusedByAllFrames(brush);
    brush.setTransparentColor(uint8_t(transparent));
    brush.setCurrentFrameIndex(1);
    return true;
}

// Both arguments are ignored; the application-wide setting decides.
TFrameLayerSelection TBrushUtils::getBrushPickupLayerSelection(const TBitmapBrush *, const TProject *)
{
    return brushPickupLayerSelection;
}

// With alpha, the layer's own transparent colour wins and transparentColor serves only when there
// is no layer. Without alpha, bptNoTransparency leaves the background drawing colour behind.
uint8_t TBrushUtils::getColorToUseOnCutOutArea(const TProject &project, TBrushPickupTransparencyMode transparencyMode,
                                               const TProjectLayer *layer, uint8_t transparentColor)
{
    if (project.isAlphaEnabled())
        return layer ? uint8_t(layer->transparentColor()) : transparentColor;
    if (transparencyMode == bptNoTransparency)
        return uint8_t(backgroundDrawingColor());
    return transparentColor;
}

void TBrushUtils::grabSelectedFramesAsBrush(TBitmapBrush &brush, TProject &project)
{
    // Without a layer to take frames from (a group is active, or the layer has no frames) there
    // is nothing to grab, which is no lack of memory.
    if (!hasFramesToPickUp(project, flsCurrent)) {
        notifyError(QStringLiteral("STRING_CONST.error.noLayersToProcess"));
        return;
    }
    const TTimeLine &timeLine = *project.timeLine();
    // Both ends of the range belong to it: frames 3 to 6 make 4.
    const int32_t first = timeLine.getSelectedRangeStart();
    const int32_t count = timeLine.getSelectedRangeEnd() - first + 1;
    // A null mask takes the whole canvas.
    const TBooleanMap *mask = project.isPixelSelectionEnabled() ? project.pixelSelection()->map() : nullptr;
    const bool includeAlpha = project.getLayerStack().planeEditMode() == pemColorAndAlpha;
    if (getFromRectangleArea(brush, project, project.getSizeAsRectangle(), first, count, includeAlpha, mask, bptLayer,
                             flsCurrent)) {
        // Replaces the transparent index that the pick-up set: the background drawing colour if
        // the layer has none, else the project's transparent index.
        const TProjectLayer *active = project.getLayerStack().getActiveLayer();
        if (!active || active->transparentColor() == -1)
            brush.setTransparentColor(uint8_t(backgroundDrawingColor()));
        else
            brush.setTransparentColor(uint8_t(project.transparentColorIndex()));
        // Sent after the transparent index is final, so that receivers meet the finished brush.
        dispatchAppEventIfRunning(std::make_unique<TBrushRedefinitionEvent>(&brush));
    } else {
        notifyError(QStringLiteral("STRING_CONST.0016"));
    }
}

// A brush that is not custom only gets a new drawing colour from the selected gradient; a custom
// brush has its pixels rewritten in every colour frame.
void TBrushUtils::shade(TProject &project, TBitmapBrush &brush, bool up)
{
    TGradientCollection *gradients = project.getGradients();
    if (!gradients)
        return;
    const int32_t direction = up ? 1 : -1;
    if (!brush.isCustom()) {
        TGradient *gradient = gradients->selectedGradient();
        if (!gradient)
            return;
        // Slots without a palette index are passed over; none further on leaves the colour.
        const int32_t color = cycleGradientPaletteIndex(*gradient, up, false);
        if (color >= 0)
            brush.setColors(uint8_t(color), brush.transparentColor());
        return;
    }
    const uint8_t transparent = brush.transparentColor();
    // One lookup per index instead of one per pixel.
    std::array<int32_t, 256> shaded;
    // An index found in no multi-shade gradient maps to itself, so its pixels stay unchanged.
    for (int32_t index = 0; index < 256; ++index) {
        const TGradient *gradient = gradients->findFirstMultiShadeGradientWithColor(index);
        shaded[size_t(index)] = gradient ? gradient->getNeighbourPaletteIndex(index, direction) : index;
    }
    for (int32_t f = 1; f <= brush.getFrameCount(); ++f) {
        TFrame *frame = brush.getFrame(fctIndexedColor, f);
        if (!frame)
            continue;
        std::vector<uint8_t> row(size_t(frame->width()));
        // Each pixel goes through the table once: if 10 maps to 11 and 11 to 12, a pixel of 10
        // becomes 11, not 12. Transparent pixels are left out, which keeps the brush's shape.
        for (int32_t y = 0; y < frame->height(); ++y) {
            frame->getPixels(0, y, row.data(), frame->width());
            for (uint8_t &index : row)
                if (index != transparent)
                    index = uint8_t(shaded[index]);
            frame->setPixels(0, y, row.data(), frame->width());
        }
    }
}
