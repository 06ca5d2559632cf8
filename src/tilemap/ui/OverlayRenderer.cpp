/*
 * Draws overlays such as grids and pixel-aligned boxes onto a screen bitmap, limited to the view
 * and the area being refreshed. A multi-renderer passes the same arguments to its children in
 * turn, so overlays can be stacked. A box is stored in project pixels and converted to screen
 * pixels at each render, so it follows scrolling and zooming without being updated. Its content
 * and border then pass through one clipping helper that does the drawing.
 */
#include "tilemap/ui/OverlayRenderer.h"

#include <algorithm>
#include <cmath>

#include "canvas/GridOverlay.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingFramework.h"

void TMultiOverlayRenderer::render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen,
                                   const TRectangle &areaInBitmap, const ICanvasViewInformation &canvasViewInformation)
{
    // The renderers share one destination, so a later one draws over the results of those before
    // it.
    for (const auto &renderer : FRenderers)
        renderer->render(destBitmap, areaInScreen, areaInBitmap, canvasViewInformation);
}

void TOverlayGridRenderer::render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen,
                                  const TRectangle &areaInBitmap, const ICanvasViewInformation &canvasViewInformation)
{
    // Null settings are allowed and mean that no grid is drawn.
    if (FGridSettings == nullptr)
        return;
    TGridRenderer renderer(FGridSettings);
    renderer.render(destBitmap, areaInScreen, areaInBitmap, canvasViewInformation, true);
}

TPixelAlignedBoxRenderer::TPixelAlignedBoxRenderer(const TRectangle &pixelArea, TPixel borderColor,
                                                   int32_t borderSize, TPixel contentColor)
    : FPixelArea(pixelArea), FBorderColor(borderColor), FBorderSize(borderSize), FContentColor(contentColor)
{
}

// Moves the box relative to the view port, scales it, and adds the canvas offset after rounding.
// With pixel size 1, scale 2.5, view port left 4 and canvas left 3, a box at 10 with width 3
// starts at 6 * 2.5 + 3 = 18 and is 8 wide (7.5 rounded). The result is not clipped and can lie
// partly or wholly outside the view.
TRectangle TPixelAlignedBoxRenderer::getScreenArea(const ICanvasViewInformation &canvasViewInformation) const
{
    const TRectangle viewPort = canvasViewInformation.getViewPortProject();
    const TRectangle viewPortCanvas = canvasViewInformation.getViewPortCanvas();
    const TPoint pixelSize = canvasViewInformation.getPixelSize();
    // The 64-bit products keep large coordinates times the pixel size from overflowing before the
    // scale is applied. A box starting left of the view port gives a negative product, and -2.5
    // rounds to -3.
    const double scale = canvasViewInformation.getScale();
    // Integer products first, then the scale, then rounding (half away from zero).
    const auto scaled = [scale](int64_t product) { return int32_t(std::lround(double(product) * scale)); };
    return TRectangle::fromValues(
        scaled(int64_t(pixelSize.x) * (int64_t(FPixelArea.left) - viewPort.left)) + viewPortCanvas.left,
        scaled((int64_t(FPixelArea.top) - viewPort.top) * pixelSize.y) + viewPortCanvas.top,
        scaled(int64_t(pixelSize.x) * FPixelArea.width), scaled(int64_t(pixelSize.y) * FPixelArea.height));
}

void TPixelAlignedBoxRenderer::render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen,
                                      const TRectangle & /*areaInBitmap*/,
                                      const ICanvasViewInformation &canvasViewInformation)
{
    const TRectangle box = getScreenArea(canvasViewInformation);
    // The content covers the whole box, including the part under the border, and is drawn first. A
    // translucent border therefore blends with the content colour.
    if (FContentColor.alpha != 0)
        fillClipped(destBitmap, box, FContentColor, areaInScreen, canvasViewInformation);
    if (FBorderColor.alpha != 0)
        renderBorder(destBitmap, box, areaInScreen, canvasViewInformation);
}

void TPixelAlignedBoxRenderer::renderBorder(TBaseBitmap &destBitmap, const TRectangle &box,
                                            const TRectangle &areaInScreen,
                                            const ICanvasViewInformation &canvasViewInformation) const
{
    const int32_t b = FBorderSize;
    const int32_t side = std::min(b, box.width);
    // The side bands take the full height, corners included, and the top and bottom bands fit
    // between them. For a box 10 wide and 8 high with border 2, the sides start at x offsets 0 and
    // 8, and the other two bands start at 2 and are 6 wide. The corners are thus composed once,
    // which matters for a translucent colour.
    fillClipped(destBitmap, TRectangle::fromValues(box.left, box.top, side, box.height), FBorderColor,
                areaInScreen, canvasViewInformation);
    fillClipped(destBitmap, TRectangle::fromValues(box.left + box.width - b, box.top, side, box.height), FBorderColor,
                areaInScreen, canvasViewInformation);
    // The width between the sides can be zero or negative: a box 3 wide with border 2 gives -1,
    // which fillClipped drops.
    fillClipped(destBitmap, TRectangle::fromValues(box.left + b, box.top, box.width - 2 * b, b), FBorderColor,
                areaInScreen, canvasViewInformation);
    fillClipped(destBitmap, TRectangle::fromValues(box.left + b, box.top + box.height - b, box.width - 2 * b, b),
                FBorderColor, areaInScreen, canvasViewInformation);
}

void TPixelAlignedBoxRenderer::fillClipped(TBaseBitmap &destBitmap, TRectangle rectangle, TPixel color,
                                           const TRectangle &areaInScreen,
                                           const ICanvasViewInformation &canvasViewInformation)
{
    // A band of a box narrower than two borders has a negative size; clipping alone would not
    // catch that everywhere.
    if (rectangle.isEmpty())
        return;
    // The rectangle was passed by value, so cutting it here does not alter the caller's box.
    rectangle.clip(canvasViewInformation.getViewPortCanvas());
    if (rectangle.isEmpty())
        return;
    rectangle.clip(areaInScreen);
    if (rectangle.isEmpty())
        return;
    // Only the part shared by the band, the canvas view port and the refreshed area gets here, and
    // it is never empty.
    destBitmap.combine(rectangle, color, 255);
}
