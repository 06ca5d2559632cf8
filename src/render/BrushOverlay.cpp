/*
 * Draws a preview of the brush into the rendered picture of the active layer, with a copy for each
 * symmetry point and for the stereo shift. setHandlePosition() notes whether the preview has
 * moved, prepareRendering() turns a move into areas to redraw, and render() draws the copies. Both
 * of the latter take their rectangles from getBrushAreas(), so what is redrawn and what is drawn
 * agree. Brush and paint mode come from the overlay's own source or, failing that, from the
 * registered one. render() keeps its tables, adapter and symmetry copy in locals, so calls for
 * different bands do not share them.
 */
#include "render/BrushOverlay.h"

#include <vector>

#include "core/BooleanMap.h"
#include "core/RectangleList.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/IndexedBitmapAdapter.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

// Borrowed: whoever registers a source keeps it alive until another one or null is registered.
IBrushPreviewSource *registeredSource = nullptr;

// A static inside a function is built on first use, so a hook can be registered during static
// initialization whatever the order of the source files.
TBrushPreviewStereoShift &stereoShiftHook()
{
    static TBrushPreviewStereoShift hook;
    return hook;
}

// Everything one brush copy is drawn with; built once per render call.
struct TCopyContext {
    const TBitmapBrush *brush = nullptr;
    TIndexedBitmapAlphaTransparency *adapter = nullptr;
    // Null means that no selection limits the drawing.
    const TBooleanMap *mask = nullptr;
    TPlaneEditMode editMode = pemColorAndAlpha;
    bool onlyAlphaShown = false;
    int32_t opacity = 255;
};

// Draws the part of one copy that lies within inProjectArea. destX and destY are where the top
// left corner of that area falls in the destination.
void drawBrushCopy(const TCopyContext &context, TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                   const TRectangle &inProjectArea, TPoint origin)
{
    TRectangle brushRect = context.brush->getSizeAsRectangle();
    TRectangle area = context.brush->getArea(origin);
    // From here on two rectangles describe the same pixels: area in project coordinates and
    // brushRect in the brush's own.
    area.clipAndDelta(brushRect, inProjectArea);
    if (area.isEmpty() || brushRect.isEmpty())
        return;
    // Nothing to write in these modes; the rows need not be read.
    if (context.editMode == pemColorOnly && context.onlyAlphaShown)
        return;

    // With destX 100, an area starting at 12 and a copy starting at 15, x is 100 + 15 - 12 = 103.
    const int32_t x = destX + area.left - inProjectArea.left;
    const int32_t y = destY + area.top - inProjectArea.top;
    // One pair of buffers serves all rows of the copy; without a mask the second stays empty.
    std::vector<uint32_t> row(size_t(brushRect.width));
    std::vector<uint8_t> maskRow(context.mask ? size_t(brushRect.width) : 0);
    for (int32_t r = 0; r < brushRect.height; ++r) {
        context.adapter->getPixels(brushRect.left, brushRect.top + r, brushRect.width, row.data());
        if (context.mask) {
            // Pixels the map does not reach count as not selected.
            std::fill(maskRow.begin(), maskRow.end(), uint8_t(0));
            // The selection map is addressed in project coordinates, unlike the brush pixels read
            // above.
            context.mask->getAsBytes(area.left, area.top + r, area.width, maskRow.data());
            TBaseBitmap::clearPixelOpacity(row.data(), maskRow.data(), brushRect.width);
        }
        switch (context.editMode) {
        case pemColorAndAlpha:
            // Only this mode applies the opacity; the single-plane modes below write without it.
            destBitmap.combinePixels(x, y + r, brushRect.width, row.data(), context.opacity);
            break;
        case pemColorOnly:
            destBitmap.setPixelsColorOnly(x, y + r, brushRect.width, row.data());
            break;
        case pemAlphaOnly:
            // When the alpha plane is shown alone, its values appear as greys, so they go into the
            // colour components. render() has already made the colour table grey for this.
            if (context.onlyAlphaShown)
                destBitmap.setPixelsColorOnly(x, y + r, brushRect.width, row.data());
            else
                destBitmap.setPixelsAlphaOnly(x, y + r, brushRect.width, row.data());
            break;
        }
    }
}

} // namespace

// Overlays without a source of their own notice the change at their next call, because
// drawingFramework() looks here each time.
void setBrushPreviewSource(IBrushPreviewSource *source)
{
    registeredSource = source;
}

IBrushPreviewSource *brushPreviewSource()
{
    return registeredSource;
}

// An empty hook switches the stereo copies off, since getBrushAreas() tests it before calling.
void registerBrushPreviewStereoShift(TBrushPreviewStereoShift hook)
{
    stereoShiftHook() = std::move(hook);
}

TBrushOverlay::TBrushOverlay(IBrushPreviewSource *drawingFramework, TProject *project, const QString &id)
    : TProjectOverlay(project, id), FDrawingFramework(drawingFramework), FOwnerProject(project)
{
}

TBrushOverlay::~TBrushOverlay() = default;

IBrushPreviewSource *TBrushOverlay::drawingFramework() const
{
    return FDrawingFramework ? FDrawingFramework : registeredSource;
}

// Null when there is no source or the source has no brush; callers have to test for it.
TBitmapBrush *TBrushOverlay::brush() const
{
    IBrushPreviewSource *source = drawingFramework();
    return source ? source->getBrush() : nullptr;
}

bool TBrushOverlay::replacesPixels(const IBrushPreviewSource &source) const
{
    return source.getPaintMode() == PMReplace || source.isTilePlacementToolInUse();
}

void TBrushOverlay::setHandlePosition(TFloatPoint handlePosition)
{
    if (const TBitmapBrush *current = brush(); current && !handlePosition.isEmpty()) {
        const TPoint origin = current->getOrigin(handlePosition, true);
        // Origins are compared, not pointer positions, so a small move that yields the same origin
        // asks for no redraw.
        if (!(origin == FBrushOrigin))
            FHasChanged = true;
        FBrushOrigin = origin;
    } else if (FHandlePosition.isEmpty() != handlePosition.isEmpty()) {
        // Without a brush the origin cannot move, but the preview still appears or goes.
        FHasChanged = true;
    }
    // Assigned last, because the branch above compares the old position with the new one.
    FHandlePosition = handlePosition;
}

// Never answers null: without a project symmetry the result is a newly constructed one.
std::unique_ptr<TSymmetry> TBrushOverlay::createEffectiveSymmetry() const
{
    auto symmetry = std::make_unique<TSymmetry>();
    const TSymmetry *projectSymmetry = FOwnerProject ? FOwnerProject->symmetry() : nullptr;
    if (!projectSymmetry)
        return symmetry;
    symmetry->assign(*projectSymmetry);
    const IBrushPreviewSource *source = drawingFramework();
    // Switched on the copy, so hiding symmetry for the brush leaves the project's own setting
    // alone.
    symmetry->setEnabled(projectSymmetry->enabled() && source && source->isBrushSymmetryShown());
    return symmetry;
}

// The list holds the brush itself, then the symmetry copies, then the shifted copies of all those.
// It is empty, not null, without a brush or a position.
std::unique_ptr<TRectangleList> TBrushOverlay::getBrushAreas(TFloatPoint position, const TSymmetry *symmetry) const
{
    auto areas = std::make_unique<TRectangleList>();
    // Each rectangle stands for one copy, and render() draws a brush at its corner; joining
    // overlapping rectangles would lose copies.
    areas->setAutoJoin(false);
    const TBitmapBrush *current = brush();
    if (!current || position.isEmpty())
        return areas;
    areas->add(current->getArea(current->getOrigin(position, true)));
    if (symmetry && symmetry->enabled()) {
        // The list is the symmetry's own copy: calculating does not touch the project's.
        TSymmetry points;
        points.assign(*symmetry);
        points.calculatePoints(position, current->width(), current->height());
        // Starts at 1 because the area for the position itself has already been added.
        for (int32_t i = 1; i < points.getResultPointCount(); ++i)
            areas->add(current->getArea(current->getOrigin(points.getPoint(i), true)));
    }
    int32_t xShift = 0;
    if (FOwnerProject && stereoShiftHook() && stereoShiftHook()(*FOwnerProject, xShift)) {
        // Counted before the loop, which appends to the same list and would otherwise never reach
        // its end. A brush with three symmetry copies goes from 4 areas to 8.
        const int32_t count = areas->count();
        for (int32_t i = 0; i < count; ++i)
            areas->add(areas->get(i).move(xShift, 0));
    }
    return areas;
}

std::unique_ptr<TRectangleList> TBrushOverlay::getRenderAreas()
{
    const std::unique_ptr<TSymmetry> symmetry = createEffectiveSymmetry();
    return getBrushAreas(FHandlePosition, symmetry.get());
}

void TBrushOverlay::prepareRendering()
{
    // A hidden or unmoved preview queues nothing.
    if (!FVisible || !FHasChanged)
        return;
    if (const std::unique_ptr<TRectangleList> areas = getRenderAreas())
        addPendingRenderAreas(*areas);
}

// Uses the same test as render(), so the answer given here matches the way the pixels are then
// drawn.
bool TBrushOverlay::replacesLayerPixels(IProjectLayer &layer)
{
    const IBrushPreviewSource *source = drawingFramework();
    if (!source || !FOwnerProject)
        return false;
    if (&layer != FOwnerProject->getLayerStack().getActiveLayer())
        return false;
    return replacesPixels(*source);
}

void TBrushOverlay::render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t opacity,
                           const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex)
{
    if (!FVisible || FHandlePosition.isEmpty() || !FOwnerProject)
        return;
    const TProjectLayerStack &stack = FOwnerProject->getLayerStack();
    TProjectLayer *activeLayer = stack.getActiveLayer();
    // Layers are compared by identity: the preview appears in the active layer and in no other.
    if (activeLayer == nullptr || &layer != activeLayer)
        return;
    const IBrushPreviewSource *source = drawingFramework();
    TBitmapBrush *currentBrush = source ? source->getBrush() : nullptr;
    if (!currentBrush)
        return;
    const TPaintMode paintMode = source->getPaintMode();
    // Pixels that will replace others are previewed at full strength, whatever opacity was passed
    // in.
    if (replacesPixels(*source))
        opacity = 255;

    const TFrame *layerColorFrame = activeLayer->getShownFrame(fctIndexedColor, frameIndex);
    const TFrame *brushColorFrame = currentBrush->getCurrentFrame(fctIndexedColor);
    if (!layerColorFrame || !brushColorFrame)
        return;
    // The alpha frame's grey values (the red components, as its grey palette holds them); read
    // here rather than through the frame's cached grey palette, which bands must not rebuild.
    const TFrame *layerAlphaFrame = activeLayer->getShownFrame(fctAlpha, frameIndex);
    TByteArray8 alphaPalette{};
    if (layerAlphaFrame)
        for (size_t i = 0; i < alphaPalette.size(); ++i)
            alphaPalette[i] = (*layerAlphaFrame->getRgbTablePtr())[i].red;

    const bool projectHasAlpha = FOwnerProject->isAlphaEnabled();
    // Without alpha in the project the stack's edit mode is ignored and the brush is drawn as a
    // whole.
    const TPlaneEditMode editMode = projectHasAlpha ? stack.planeEditMode() : pemColorAndAlpha;
    const bool onlyAlphaShown = stack.visiblePlanes() == TPlaneTypeSet{fctAlpha};

    // The brush adapter: brush indices in the layer's colours, alpha from the alpha source.
    const TFrame *brushAlphaFrame = currentBrush->getCurrentFrame(fctAlpha);
    // The adapter takes one width and height for both of its sources, so an alpha frame of another
    // size cannot be used and the brush counts as having none.
    if (brushAlphaFrame && (brushAlphaFrame->width() != brushColorFrame->width() ||
                            brushAlphaFrame->height() != brushColorFrame->height()))
        brushAlphaFrame = nullptr;
    TByteArray8 alphaTable{};
    if (layerAlphaFrame && brushAlphaFrame) {
        alphaTable = alphaPalette;
    } else {
        // Without alpha on both sides, opacity follows from the colour index alone: if the
        // transparent colour is 3, index 3 gets 0 and the others 255.
        alphaTable.fill(255);
        alphaTable[currentBrush->transparentColor()] = 0;
    }
    // A copy, so that the greys filled in below do not reach the layer's palette.
    TRGBTable8 colorTable = *layerColorFrame->getRgbTablePtr();
    if (onlyAlphaShown && layerAlphaFrame)
        for (size_t i = 0; i < colorTable.size(); ++i)
            colorTable[i] = TRGBTableEntry{alphaPalette[i], alphaPalette[i], alphaPalette[i], 0};
    // When only alpha is edited, or the brush has no usable alpha frame, the brush's colour
    // indices are looked up in the alpha table instead.
    const TFrame *alphaSource =
        (stack.planeEditMode() == pemAlphaOnly || !brushAlphaFrame) ? brushColorFrame : brushAlphaFrame;
    TIndexedBitmapAlphaTransparency adapter;
    adapter.setDataSource(brushColorFrame->Picture.Address(), alphaSource->Picture.Address(), brushColorFrame->width(),
                          brushColorFrame->height(), &colorTable, &alphaTable);

    TCopyContext context;
    context.brush = currentBrush;
    context.adapter = &adapter;
    context.editMode = editMode;
    context.onlyAlphaShown = onlyAlphaShown;
    context.opacity = opacity;
    // In a project with alpha the shared UI opacity takes the place of the value so far, be it the
    // parameter or the 255 set above.
    if (editMode == pemColorAndAlpha && projectHasAlpha && sharedGlobalUIValues)
        context.opacity = sharedGlobalUIValues->getOpacity255(true);
    // In PMSelection the existing selection does not limit the preview; in the other modes it
    // does, if there is one.
    if (paintMode != PMSelection) {
        const TPixelSelection *selection = FOwnerProject->pixelSelection();
        context.mask = selection ? selection->map() : nullptr;
    }

    const std::unique_ptr<TSymmetry> symmetry = createEffectiveSymmetry();
    const std::unique_ptr<TRectangleList> areas = getBrushAreas(FHandlePosition, symmetry.get());
    // Copies are drawn in list order, so later ones land on earlier ones where they overlap. Those
    // outside inProjectArea return early in drawBrushCopy().
    for (int32_t i = 0; i < areas->count(); ++i) {
        const TRectangle area = areas->get(i);
        drawBrushCopy(context, destBitmap, destX, destY, inProjectArea, TPoint(area.left, area.top));
    }
}

void registerBrushOverlay()
{
    // The null source makes these overlays use the registered one, so they can be created before
    // it is set.
    registerBrushOverlayFactory([](TProject *project, const QString &id) -> std::unique_ptr<TProjectOverlay> {
        return std::make_unique<TBrushOverlay>(nullptr, project, id);
    });
}

void unregisterBrushOverlay()
{
    registerBrushOverlayFactory(nullptr);
}
