/*
 * Composes the current project's layers into a view-port bitmap, scales that into a screen bitmap,
 * then draws overlays and fills in the background. Zooming or scrolling goes through
 * rememberVisibleProjectArea while the old geometry still holds, and then
 * renderCanvasOnViewPortChanges, which shifts reusable pixels and composes the rest. Both routes
 * end in the list form of renderCanvas, whose order is fixed: compose, copy, overlays, background.
 * FMergeBitmapViewPortProjectXOffset ties the steps together, since it says which bitmap column
 * the view port starts at, and it must be current before anything reads or writes the view-port
 * bitmap.
 */
#include "canvas/DrawingAreaRenderer.h"

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/DrawingAreaGeometry.h"
#include "canvas/ProjectPlayback.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/ToolSettings.h"
#include "image/ColorProcessing.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "image/ScreenBitmap.h"
#include "painting/DrawingFramework.h"
#include "painting/StereoDrawProcessor.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "render/LayerRenderer.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// selectionUpdateTick looks the outline up under this id. If it differs from the id on the
// project's element stack, the lookup finds nothing and the outline stops animating without any
// error.
const QString selectionShapeElementId = QStringLiteral("CANVAS_ELEMENT_SELECTION_SHAPE");

// Drops the fraction towards zero, so 2.5 becomes 2 and 0.5 becomes 0. The scaling code depends on
// this to get whole block sizes.
int32_t truncToInt32(double value)
{
    return static_cast<int32_t>(std::trunc(value));
}

// A project without a playback object counts as not running.
bool isPlaybackRunning(const TProject &project)
{
    return project.playback() != nullptr && project.playback()->isAnimationRunning();
}

} // namespace

// The screen bitmap is made in the initializer list because the constructor body already writes
// the pattern settings into it. The view-port bitmap stays null until updateBitmapAlignments
// creates it, and the drawing methods test for that.
TDrawingAreaRenderer::TDrawingAreaRenderer(TDrawingAreaGeometry &geometry, ICanvasViewInformation &viewInformation)
    : FGeometry(geometry), FViewInformation(viewInformation), FScreenBitmap(std::make_unique<TScreenBitmap>())
{
    applyTransparencyPatternPreferences();
}

// Defined here because the header only forward-declares the bitmap classes, and unique_ptr needs
// the complete types to delete them.
TDrawingAreaRenderer::~TDrawingAreaRenderer() = default;

// The stored words have red and blue swapped relative to what TPixel takes: a stored 0x112233
// becomes 0x332211, and with the alpha bits added 0xFF332211.
void TDrawingAreaRenderer::applyTransparencyPatternPreferences()
{
    // Colour words carry no alpha; the checkerboard is opaque.
    FScreenBitmap->setTransparencyColor1(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor1) | 0xFF000000u));
    FScreenBitmap->setTransparencyColor2(
        TPixel::fromDword(TColorProcessing::BGRToRGB(preferences.transparencyPatternColor2) | 0xFF000000u));
    // Preferences not loaded yet (0) keep the bitmap's own square size.
    if (preferences.transparencyPatternSquareSize > 0)
        FScreenBitmap->setTransparencyPatternSquareSize(preferences.transparencyPatternSquareSize);
}

TProject *TDrawingAreaRenderer::project() const
{
    return currentProject;
}

// Having no drawing framework means updates are not ignored. While they are, the rendering methods
// answer an empty rectangle and leave both bitmaps as they were.
bool TDrawingAreaRenderer::viewUpdatesIgnored() const
{
    const TDrawingFramework *framework = canvasDrawingFramework();
    return framework != nullptr && framework->ignoreViewUpdates;
}

bool TDrawingAreaRenderer::isTwinImageShown() const
{
    const TProject *p = project();
    // The null checks come first so that the later tests may dereference. Callers rely on this
    // too: a true answer guarantees a project with a stereo processor.
    if (!showTwinImageAs3d || p == nullptr || p->stereoDrawProcessor() == nullptr || !p->isStereoDrawingEnabled())
        return false;
    return p->stereoDrawProcessor()->settings().displayMode != tddNone;
}

bool TDrawingAreaRenderer::isStereo3dDisplay() const
{
    // The short circuit matters, as isTwinImageShown has already established that the project and
    // its stereo processor exist.
    return isTwinImageShown() && project()->stereoDrawProcessor()->settings().displayMode == tdd3dDisplay;
}

TRectangle TDrawingAreaRenderer::limitToViewPortProject(const TRectangle &area) const
{
    TRectangle result = area;
    result.clip(FGeometry.viewPortProject());
    return result;
}

// The result can reach beyond the project's edges when the canvas has a margin. Users of it clip
// to the view port before touching pixels.
TRectangle TDrawingAreaRenderer::wholeCanvasProjectArea() const
{
    return FGeometry.canvasToProject(FGeometry.getCanvasArea());
}

TRectangle TDrawingAreaRenderer::clipToVisibleCanvas(const TRectangle &canvasArea) const
{
    TRectangle result = canvasArea;
    result.clip(FGeometry.getVisibleCanvasArea());
    // Clipping may leave a rectangle with no area but odd coordinates, so each empty result is
    // turned into the same empty rectangle.
    return result.isEmpty() ? TRectangle::emptyRectangle() : result;
}

TRectangle TDrawingAreaRenderer::paintArea() const
{
    if (project() == nullptr)
        return TRectangle::emptyRectangle();
    // The margin around the image is the canvas's too: the overlays draw there (the sunken frame,
    // handles reaching past the image's edge).
    return clipToVisibleCanvas(FGeometry.getVisibleCanvasArea());
}

// --- zoom and scroll --------------------------------------------------------------------------------

void TDrawingAreaRenderer::rememberVisibleProjectArea()
{
    // Without a finished rendering the view-port bitmap holds nothing worth keeping. An area
    // remembered earlier is left untouched in that case.
    if (!FGeometry.viewPortDataRendered())
        return;
    FVisibleProjectAreaBeforeScaleOrMove = FGeometry.visibleProjectArea();
    // The position in the bitmap has to be worked out now, because after the zoom or scroll the
    // geometry would translate the same area to a different place.
    FVisibleProjectAreaBeforeScaleOrMoveOnBitmap = FGeometry.projectToProjectViewPort(FVisibleProjectAreaBeforeScaleOrMove);
    // With the twin image the bitmap spans the whole project width.
    FVisibleProjectAreaBeforeScaleOrMoveOnBitmap.left += FMergeBitmapViewPortProjectXOffset;
}

void TDrawingAreaRenderer::forgetVisibleProjectArea()
{
    FVisibleProjectAreaBeforeScaleOrMove = TRectangle::emptyRectangle();
    FVisibleProjectAreaBeforeScaleOrMoveOnBitmap = TRectangle::emptyRectangle();
}

bool TDrawingAreaRenderer::updateBitmapAlignments(bool optimizeMovement)
{
    const TRectangle canvas = FGeometry.getCanvasArea();
    // The sizes are held at zero or above, so a canvas area with negative extent gives an empty
    // bitmap.
    FScreenBitmap->resize(std::max(canvas.width, 0), std::max(canvas.height, 0), false);

    if (!FProjectViewPortBitmap)
        FProjectViewPortBitmap = std::make_unique<TBaseBitmap>();
    const TRectangle viewPort = FGeometry.viewPortProject();
    const bool twin = isTwinImageShown();
    const int32_t requiredWidth = std::max(twin ? project()->getWidth() : viewPort.width, 0);
    const int32_t requiredHeight = std::max(viewPort.height, 0);
    // With the twin image a bitmap column equals the project's x, so the view port begins at
    // column viewPort.left. Otherwise it begins at column 0.
    const int32_t newMergeOffset = twin ? viewPort.left : 0;
    const bool sizeDiffers =
        FProjectViewPortBitmap->getWidth() != requiredWidth || FProjectViewPortBitmap->getHeight() != requiredHeight;

    // Where already composed pixels lie in the old bitmap and where they belong in the new one.
    TRectangle oldPlace = TRectangle::emptyRectangle();
    TRectangle newPlace = TRectangle::emptyRectangle();
    bool moveRemembered = false;
    if (optimizeMovement && !FVisibleProjectAreaBeforeScaleOrMove.isEmpty()) {
        // Example: columns 0 to 99 were remembered at bitmap column 0 and the view port now starts
        // at project column 30. The kept part is columns 30 to 99, oldPlace moves along to column
        // 30, newPlace is column 0, and 70 columns get shifted.
        TRectangle kept = FVisibleProjectAreaBeforeScaleOrMove;
        oldPlace = FVisibleProjectAreaBeforeScaleOrMoveOnBitmap;
        kept.clipAndDelta(oldPlace, viewPort);
        if (!kept.isEmpty()) {
            newPlace = FGeometry.projectToProjectViewPort(kept);
            newPlace.left += newMergeOffset;
            // Pixels that already lie in the right place of a bitmap of the right size need no
            // copy, so the bitmap is then kept as it is.
            moveRemembered = oldPlace.getTopLeft() != newPlace.getTopLeft() || sizeDiffers;
        }
    }

    if (moveRemembered || sizeDiffers) {
        // The move goes into a fresh bitmap because the old and new places can overlap, and
        // copying within one bitmap could overwrite pixels before they are read. The old one is
        // released at the end of this block.
        std::unique_ptr<TBaseBitmap> oldBitmap = std::move(FProjectViewPortBitmap);
        FProjectViewPortBitmap = std::make_unique<TBaseBitmap>();
        FProjectViewPortBitmap->resize(requiredWidth, requiredHeight, true);
        if (moveRemembered) {
            FProjectViewPortBitmap->setPixelsFast(newPlace.left, newPlace.top, oldPlace.width, oldPlace.height,
                                                  *oldBitmap, oldPlace.left, oldPlace.top);
        } else if (oldBitmap->getWidth() > 0 && oldBitmap->getHeight() > 0) {
            // A plain resize keeps what both sizes share.
            FProjectViewPortBitmap->setPixelsFast(0, 0, oldBitmap->getWidth(), oldBitmap->getHeight(), *oldBitmap, 0,
                                                  0);
        }
    }
    // Stored even when the bitmap was not replaced, since later steps add it to their columns. The
    // remembered place needs no correction, as it already contains the offset valid when it was
    // taken.
    FMergeBitmapViewPortProjectXOffset = newMergeOffset;
    return true;
}

TRectangle TDrawingAreaRenderer::renderCanvasOnViewPortChanges()
{
    // Has to run before any composing: it moves the remembered pixels to where the new geometry
    // expects them, so that only the gaps are left to fill.
    updateBitmapAlignments(true);
    if (FVisibleProjectAreaBeforeScaleOrMove.isEmpty())
        return renderCanvas(-1);

    TProject *p = project();
    // The list form of renderCanvas does not prepare the elements itself, so each caller that
    // starts a whole redraw does it first.
    if (p != nullptr && p->canvasElementStack() != nullptr)
        p->canvasElementStack()->prepareRendering();
    const TRectangle remembered = FVisibleProjectAreaBeforeScaleOrMove;
    const TRectangle visible = FGeometry.visibleProjectArea();
    TRectangleList pixelAreas;
    if (remembered == visible) {
        // Nothing new came into view.
    } else if (remembered.overlapsWith(visible)) {
        // Only the newly exposed strips are composed. With columns 0 to 99 remembered and 30 to
        // 129 visible now, that is columns 100 to 129.
        pixelAreas.addCutOut(visible, remembered);
        pixelAreas.optimize();
    } else {
        // With no overlap nothing can be reused, so the whole canvas is composed.
        pixelAreas.add(wholeCanvasProjectArea());
    }
    // The screen bitmap's contents were not moved, so all of it must be refilled from the
    // view-port bitmap, even where no pixel is composed again.
    TRectangleList overlayAreas;
    overlayAreas.add(wholeCanvasProjectArea());
    const TRectangle changed = renderCanvas(&pixelAreas, overlayAreas, -1);
    // The remembered place describes the bitmap before the move. If it were kept, a later
    // alignment with movement could shift pixels from places that no longer hold them.
    forgetVisibleProjectArea();
    return changed;
}

// --- rendering --------------------------------------------------------------------------------------

TRectangle TDrawingAreaRenderer::renderCanvas(int32_t frameIndex)
{
    TProject *p = project();
    if (p != nullptr && p->canvasElementStack() != nullptr)
        p->canvasElementStack()->prepareRendering();
    TRectangleList areas;
    areas.add(wholeCanvasProjectArea());
    return renderCanvas(&areas, areas, frameIndex);
}

TRectangle TDrawingAreaRenderer::renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas,
                                              int32_t frameIndex)
{
    TProject *p = project();
    // Leaving here also skips setViewPortDataRendered, so a view that was not drawn is not marked
    // as rendered.
    if (p == nullptr || !FProjectViewPortBitmap || viewUpdatesIgnored())
        return TRectangle::emptyRectangle();

    TRectangleList overlays;
    overlays.assign(overlayAreas);
    TRectangle changed = TRectangle::emptyRectangle();
    if (pixelAreas != nullptr) {
        for (int32_t i = 0; i < pixelAreas->count(); ++i) {
            const TRectangle area = pixelAreas->get(i);
            if (area.isEmpty())
                continue;
            const TRectangle rendered = renderProjectArea(area, frameIndex);
            if (rendered.isEmpty())
                continue;
            // The composed area can be larger than the one asked for. Copying it wipes the
            // overlays in the extra margin too, so they must be redrawn there.
            overlays.add(rendered);
            changed.include(rendered);
            copyViewPortToScreenBitmap(rendered);
        }
    }
    FGeometry.setViewPortDataRendered(true);

    const float zoom = FGeometry.getScale();
    // Below 1:1 one canvas pixel covers several project pixels, so the areas grow to take in
    // canvas pixels they only partly touch. At zoom 0.5 that is 1 / 0.5 + 1 = 3 project pixels, at
    // 0.25 it is 5.
    if (zoom < 1.0f)
        overlays.increase(static_cast<int32_t>(std::round(1.0 / zoom + 1.0)));
    overlays.optimize();

    for (int32_t i = 0; i < overlays.count(); ++i) {
        const TRectangle area = overlays.get(i);
        // Areas covered by pixelAreas were handled by the loop above. For the others this copy
        // removes the old overlays by restoring the image beneath them.
        if (pixelAreas == nullptr || !pixelAreas->isCovering(area))
            copyViewPortToScreenBitmap(area);
        changed.include(area);
    }
    // Runs once all copying is done, because a later copy would erase overlays drawn before it.
    if (p->canvasElementStack() != nullptr)
        p->canvasElementStack()->render(overlays, *FScreenBitmap, FViewInformation);

    if (changed.isEmpty())
        return TRectangle::emptyRectangle();
    const TRectangle canvasArea = FGeometry.projectToCanvas(changed);
    // The background comes last, as the copies above bring the image's transparent pixels back
    // into the screen bitmap, and these need filling again each time.
    applyBackground(canvasArea);
    return clipToVisibleCanvas(canvasArea);
}

TRectangle TDrawingAreaRenderer::enlargeForPixelPerfectDrawing(const TRectangle &area) const
{
    TRectangle result = area;
    if (continuousPaintingSettings.pixelPerfectDrawingEnabled)
        result.increase(1);
    return result;
}

TRectangle TDrawingAreaRenderer::enlargeForReduction(const TRectangle &area) const
{
    TRectangle result = area;
    const double zoom = FGeometry.getScale();
    // At zoom 0.5 with square single pixels the area grows by 3 / 0.5 = 6 project pixels on each
    // side, at 0.25 by 12. From 1:1 upwards it is returned unchanged.
    if (zoom >= 1.0 || result.isEmpty())
        return result;
    const TPoint pixelSize = FGeometry.getPixelSize();
    // Ties to even, as the reduction's neighbour count is defined.
    const int32_t dx = static_cast<int32_t>(std::nearbyint(3.0 * std::max(pixelSize.x, 1) / zoom));
    const int32_t dy = static_cast<int32_t>(std::nearbyint(3.0 * std::max(pixelSize.y, 1) / zoom));
    result.increase(dx, dy);
    return result;
}

TRectangle TDrawingAreaRenderer::renderProjectArea(const TRectangle &area, int32_t frameIndex)
{
    TProject *p = project();
    if (p == nullptr || viewUpdatesIgnored() || area.isEmpty())
        return TRectangle::emptyRectangle();

    const TRectangle viewPort = FGeometry.viewPortProject();
    const bool twin = isTwinImageShown();
    TStereoDrawProcessor *stereo = p->stereoDrawProcessor();
    TRectangle projectArea = area;
    if (twin) {
        if (!stereo->isAreaWithinCanvasViewPort(projectArea, viewPort))
            return TRectangle::emptyRectangle();
        // Only the horizontal extent is taken from the stereo processor; the rows stay those of
        // the requested area.
        const TRectangle required = stereo->recalculateRequiredSize(projectArea);
        projectArea.left = required.left;
        projectArea.width = required.width;
    }
    projectArea.clip(viewPort);
    if (projectArea.isEmpty())
        return TRectangle::emptyRectangle();

    // Brings the bitmap's size and column offset up to date before they are used below. Passing
    // false means no remembered pixels are moved here.
    updateBitmapAlignments(false);

    // Each enlargement starts from projectArea and the results are united, so the margins do not
    // add up: margins of 1 and 6 pixels give 6, not 7. Clipping afterwards keeps the area inside
    // both the view port and the project.
    TRectangle renderArea = projectArea;
    renderArea.include(enlargeForPixelPerfectDrawing(projectArea));
    renderArea.include(p->getLayerStack().getEnlargedEffectRenderArea(projectArea));
    renderArea.include(enlargeForReduction(projectArea));
    renderArea = limitToViewPortProject(renderArea);
    renderArea.clip(p->getSizeAsRectangle());
    if (renderArea.isEmpty() || FGeometry.projectToCanvas(renderArea).isEmpty())
        return TRectangle::emptyRectangle();

    TRectangle composeArea = renderArea;
    if (twin) {
        // The right image's counterpart must be composed as well.
        composeArea.width += 2 * stereo->settings().baseOffset - composeArea.left;
        composeArea.clip(p->getSizeAsRectangle());
        if (composeArea.isEmpty())
            return TRectangle::emptyRectangle();
    }

    TLayerRenderer renderer(*p);
    renderer.setAdditive(false);
    renderer.setLayerSelection(flsVisible);
    if (frameIndex == -1)
        frameIndex = showAnimationPlayback ? p->getActiveFrameIndexWithPlayback() : p->getActiveFrameIndex();
    renderer.setFrameIndex(frameIndex);
    TLayerRenderElements elements{lrePixels, lreEffects, lreBrushPreview, lreFloatingPixels};
    if (showLightTable)
        elements.include(lreLightTable);
    renderer.setRenderElements(elements);
    // For a view port starting at project column 40 and an area starting at 50, the target is
    // column 10. With the twin image the offset of 40 is added, giving column 50.
    const int32_t destX = composeArea.left - viewPort.left + FMergeBitmapViewPortProjectXOffset;
    const int32_t destY = composeArea.top - viewPort.top;
    renderer.render(*FProjectViewPortBitmap, composeArea, destX, destY);
    // One factor is widened before multiplying, so large areas do not overflow 32 bits.
    FComposedPixelCount += int64_t(composeArea.width) * composeArea.height;
    TRectangle sourceArea = TRectangle::fromValues(destX, destY, composeArea.width, composeArea.height);

    if (twin) {
        const float zoom = FGeometry.getScale();
        const TPoint pixelSize = FGeometry.getPixelSize();
        // The 3-D display is written to the screen bitmap at its final scale. The anaglyph is
        // written back into the view-port bitmap, from where copyViewPortToScreenBitmap scales it
        // like an ordinary image.
        if (isStereo3dDisplay()) {
            stereo->render3dImageToCanvas(*FProjectViewPortBitmap, sourceArea, *FScreenBitmap,
                                          FGeometry.projectToCanvas(renderArea).getTopLeft(),
                                          truncToInt32(double(zoom) * pixelSize.x),
                                          truncToInt32(double(zoom) * pixelSize.y), FGeometry.viewPortScreen(),
                                          viewPort.getTopLeft());
        } else {
            // The anaglyph is composed in place: the bitmap holds project columns at their own
            // x, so the destination is the source's own place.
            stereo->render3dImageToCanvas(*FProjectViewPortBitmap, sourceArea, *FProjectViewPortBitmap,
                                          sourceArea.getTopLeft(), 1, 1, FProjectViewPortBitmap->getSizeAsRectangle(),
                                          TPoint(0, 0));
        }
    }

    applyIndicatorLayer(sourceArea, renderArea);
    return renderArea;
}

void TDrawingAreaRenderer::applyIndicatorLayer(TRectangle &sourceArea, const TRectangle &renderArea)
{
    TProject *p = project();
    if (!showIndicatorLayer || p == nullptr || isTwinImageShown() || p->indicatorLayer() == nullptr ||
        !FProjectViewPortBitmap)
        return;
    TFrame &indicator = *p->indicatorLayer();
    const TRectangle viewPort = FGeometry.viewPortProject();
    const TPoint target(renderArea.left - viewPort.left + FMergeBitmapViewPortProjectXOffset,
                        renderArea.top - viewPort.top);
    // When composeArea equals renderArea, as it does without the twin image, the places already
    // match and nothing is moved.
    if (sourceArea.getTopLeft() != target) {
        // Through a copy: the two places may overlap within the same bitmap.
        TBaseBitmap copy;
        copy.resize(sourceArea.width, sourceArea.height, false);
        copy.setPixelsFast(0, 0, sourceArea.width, sourceArea.height, *FProjectViewPortBitmap, sourceArea.left,
                           sourceArea.top);
        FProjectViewPortBitmap->setPixelsFast(target.x, target.y, sourceArea.width, sourceArea.height, copy, 0, 0);
    }
    sourceArea = TRectangle::fromValues(target, renderArea.width, renderArea.height);

    TRectangle area = renderArea;
    area.clip(indicator.getRectangle());
    // A frame that could not get its pixels is not read.
    if (area.isEmpty() || indicator.Picture.Address() == nullptr ||
        indicator.Picture.size() < int64_t(indicator.width()) * indicator.height())
        return;
    // Index 0 (fine) is a white veil, index 1 (breaks a constraint) solid red.
    TRGBTable8 colors{};
    colors[0] = TRGBTableEntry{255, 255, 255, 0};
    colors[1] = TRGBTableEntry{255, 0, 0, 0};
    // Indices other than 0 and 1 keep alpha 0 and so leave the image as it is. The veil's 192 of
    // 255 is about three quarters opaque.
    TByteArray8 alphas{};
    alphas[0] = 192;
    alphas[1] = 255;
    TIndexedBitmapAlphaTransparency adapter;
    adapter.setDataSource(indicator.Picture.Address(), indicator.Picture.Address(), indicator.width(), indicator.height(), &colors, &alphas);
    FProjectViewPortBitmap->combinePixels(target.x + (area.left - renderArea.left), target.y + (area.top - renderArea.top),
                                          area.width, area.height, adapter, area.left, area.top, 255);
}

void TDrawingAreaRenderer::copyViewPortToScreenBitmap(const TRectangle &area)
{
    if (!FProjectViewPortBitmap)
        return;
    // Callers may pass areas that reach past the view port, such as enlarged overlay areas, but
    // the bitmap has pixels only for the view port.
    const TRectangle projectArea = limitToViewPortProject(area);
    if (projectArea.isEmpty())
        return;
    TRectangle source = FGeometry.projectToProjectViewPort(projectArea);
    source.left += FMergeBitmapViewPortProjectXOffset;
    const TRectangle destination = FGeometry.projectToCanvas(projectArea);
    const double zoom = FGeometry.getScale();
    const TPoint pixelSize = FGeometry.getPixelSize();
    // Canvas pixels per project pixel: zoom 3 with a pixel size of 2 by 1 gives blocks of 6 by 3.
    const int32_t blockWidth = truncToInt32(zoom * pixelSize.x);
    const int32_t blockHeight = truncToInt32(zoom * pixelSize.y);

    if (isStereo3dDisplay()) {
        project()->stereoDrawProcessor()->render3dImageToCanvas(
            *FProjectViewPortBitmap, source, *FScreenBitmap, destination.getTopLeft(), blockWidth, blockHeight,
            FGeometry.viewPortScreen(), FGeometry.viewPortProject().getTopLeft());
        return;
    }
    // At exactly 1:1 the pixels are copied without scaling.
    if (zoom == 1.0 && pixelSize.x == 1 && pixelSize.y == 1) {
        FScreenBitmap->setPixelsFast(destination.left, destination.top, source.width, source.height,
                                     *FProjectViewPortBitmap, source.left, source.top);
        return;
    }
    if (zoom >= 1.0) {
        FScreenBitmap->setPixels(destination.left, destination.top, blockWidth, blockHeight, *FProjectViewPortBitmap,
                                 source.left, source.top, source.width, source.height);
        return;
    }
    // Below 1:1 the block sizes can truncate to 0, for example at zoom 0.5 with pixel size 1, so
    // the unrounded factors are passed instead.
    FScreenBitmap->setPixels(destination, FGeometry.viewPortScreen().getTopLeft(), *FProjectViewPortBitmap,
                             TPoint(FMergeBitmapViewPortProjectXOffset, 0), zoom * pixelSize.x, zoom * pixelSize.y,
                             rmAlignedBilinear);
}

void TDrawingAreaRenderer::applyBackground(const TRectangle &canvasArea)
{
    TProject *p = project();
    if (p == nullptr)
        return;
    TRectangle area = canvasArea;
    // Restricting the fill to the view port's place on the canvas leaves the margin around the
    // image without a background.
    area.clip(FGeometry.viewPortScreen());
    if (area.isEmpty())
        return;
    const TProjectLayerStack &stack = p->getLayerStack();
    switch (stack.backGroundMode) {
    case lbmTransparencyPattern:
        // Origin (0, 0): the pattern stays fixed to the canvas while the image scrolls.
        FScreenBitmap->applyTransparencyPattern(area, 0, 0);
        break;
    case lbmColor:
        FScreenBitmap->applyTransparencyColor(area, TPixel::fromDword(stack.backgroundColor | 0xFF000000u));
        break;
    case lbmPaletteIndex: {
        const TProjectLayer *layer = stack.getActiveLayerWithFrames();
        const TRGBTable8 *table = layer != nullptr && layer->framePlanes() != nullptr
                                      ? layer->framePlanes()->getRootRGBTablePtr()
                                      : nullptr;
        // Without a layer that has frames, or without a colour table, the area is left unfilled.
        if (table == nullptr)
            break;
        // The mask keeps the index within the table's 256 entries, so 256 reads entry 0. An entry
        // with red 255, green 128 and blue 0 gives 0xFFFF8000.
        const TRGBTableEntry &entry = (*table)[size_t(stack.backgroundColorIndex & 0xFF)];
        const uint32_t color =
            0xFF000000u | (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | uint32_t(entry.blue);
        FScreenBitmap->applyTransparencyColor(area, TPixel::fromDword(color));
        break;
    }
    }
}

TRectangle TDrawingAreaRenderer::selectionUpdateTick()
{
    TProject *p = project();
    if (p == nullptr || p->canvasElementStack() == nullptr || isPlaybackRunning(*p))
        return TRectangle::emptyRectangle();
    const TFloatingPixelDefinition *floating = TFloatingSelectionUtils::activeDefinition(*p);
    // There is an outline to animate when a pixel selection is on or an enabled floating selection
    // exists; one of them is enough.
    if (!p->isPixelSelectionEnabled() && !(floating != nullptr && floating->enabled()))
        return TRectangle::emptyRectangle();
    TCanvasElement *element = p->canvasElementStack()->findElement(selectionShapeElementId);
    if (element == nullptr || !element->displaysOnCanvas(FViewInformation.getCanvasId()))
        return TRectangle::emptyRectangle();
    // Draws straight onto what the screen bitmap already shows, with neither a fresh copy of the
    // image nor a background pass, so the element has to cover its own earlier outline.
    element->render(FGeometry.visibleProjectArea(), *FScreenBitmap, FViewInformation);
    return FGeometry.getVisibleCanvasArea();
}
