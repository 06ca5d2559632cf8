/*
 * Repeats strokes from the left half of a picture in the right half and draws the combined view of
 * both halves on a canvas. The copying side rests on one helper that pairs a left area with its
 * shifted copy; the area calculation and the copy both use it, so they agree on what is touched.
 * The drawing side pairs columns by the base offset alone, without the depth, and treats the
 * canvas left and right of that offset in two separate steps. The project must be set by
 * initialize before anything is copied.
 */
#include "painting/StereoDrawProcessor.h"

#include "core/BooleanMap.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "project/Project.h"

#include <algorithm>
#include <vector>

namespace {

uint32_t alphaOf(uint32_t pixel)
{
    return pixel >> 24;
}

// Cuts the width of area so that its canvas columns (scale columns each, from canvasLeft) end at
// the viewport's right edge.
void clipWidthToViewPort(TRectangle &area, int32_t canvasLeft, int32_t scale, const TRectangle &viewPort)
{
    // The sum is taken in 64 bits so that large coordinates cannot overflow. With a viewport from
    // 0 to 99, canvasLeft 10 and scale 4, room is 90 and 22 whole columns fit; a partial column is
    // not counted. A start beyond the right edge gives 0 columns.
    const int64_t room = int64_t(viewPort.left) + viewPort.width - canvasLeft;
    const int64_t columns = room <= 0 ? 0 : room / std::max(1, scale);
    area.width = int32_t(std::min<int64_t>(area.width, columns));
}

} // namespace

// A width of 641 gives an offset of 320. Once the offset is set, a later call with another project
// keeps it, since it is no longer 0. A null project is stored as well, and copying then does
// nothing.
void TStereoDrawProcessor::initialize(TProject *project)
{
    FProject = project;
    if (FSettings.baseOffset == 0 && project)
        FSettings.baseOffset = project->getWidth(false) / 2;
}

// The 0 returned without a project also makes the half-width test in render3dImageToCanvas fail
// for any positive base offset.
int32_t TStereoDrawProcessor::projectWidth() const
{
    return FProject ? FProject->getWidth(false) : 0;
}

int32_t TStereoDrawProcessor::projectHeight() const
{
    return FProject ? FProject->getHeight(false) : 0;
}

// Pairs the columns so that column k of one part belongs to column k of the other. With base
// offset 100, depth -10 and a picture 200 wide, an area from column 95 to 114 gives the left part
// 95 to 99 and the copy 185 to 189.
void TStereoDrawProcessor::copyAreas(const TRectangle &modifiedArea, TRectangle &leftPart, TRectangle &rightPart) const
{
    TRectangle m = modifiedArea;
    const int32_t a = m.left + getXShift();
    if (a < 0) {
        // The copy would start left of the picture: the columns that would land there are not
        // copied.
        m.left -= a;
        // The value a is negative here, so the width shrinks by as much as the left edge moved.
        // With a shift of -10, an area at 0 with width 30 becomes 10 with width 20, and its copy
        // starts at 0.
        m.addWidth(a);
    }
    leftPart = m;
    leftPart.clip(TRectangle::fromValues(0, 0, FSettings.baseOffset, projectHeight()));
    // The copy follows the left part, so an area reaching left of the picture stays aligned.
    rightPart = TRectangle::fromValues(leftPart.left + getXShift(), leftPart.top, leftPart.width, leftPart.height);
    // The step above keeps the copy from starting left of column 0, so this clip cuts columns at
    // the right edge and the left edges stay paired. The copy may end up narrower than the left
    // part.
    rightPart.clip(TRectangle::fromValues(projectWidth(), projectHeight()));
}

TRectangle TStereoDrawProcessor::recalculateRequiredSize(const TRectangle &modifiedArea) const
{
    // Returning early keeps an empty area from growing to include parts computed from it.
    if (modifiedArea.isEmpty())
        return modifiedArea;
    TRectangle leftPart;
    TRectangle rightPart;
    copyAreas(modifiedArea, leftPart, rightPart);
    TRectangle result = modifiedArea;
    result.include(leftPart);
    result.include(rightPart);
    return result;
}

// The counterpart lies one base offset away, because the view pairs column x with x + baseOffset
// and ignores the depth. With an offset of 400, an area at 50 is also tested at 450, and one at
// 450 also at 50. The left edge alone decides the direction.
bool TStereoDrawProcessor::isAreaWithinCanvasViewPort(const TRectangle &areaOfProjectToRender,
                                                      const TRectangle &viewPortProject) const
{
    if (areaOfProjectToRender.overlapsWith(viewPortProject))
        return true;
    TRectangle counterpart = areaOfProjectToRender;
    counterpart.move(areaOfProjectToRender.left < FSettings.baseOffset ? FSettings.baseOffset : -FSettings.baseOffset,
                     0);
    return counterpart.overlapsWith(viewPortProject);
}

void TStereoDrawProcessor::applyStereoDrawingAsCopy(TFrame *colorFrame, TFrame *alphaFrame,
                                                    const TBooleanMap *modificationMap,
                                                    const TRectangle &modifiedArea, bool updateBackupData)
{
    (void)updateBackupData;
    if (FSettings.baseOffset == 0 || !FProject || !colorFrame || !modificationMap)
        return;
    TRectangle leftPart;
    TRectangle rightPart;
    copyAreas(modifiedArea, leftPart, rightPart);
    // Both frames and the map must cover what is read and written.
    const TRectangle frameArea = colorFrame->getRectangle();
    leftPart.clip(frameArea);
    leftPart.clip(modificationMap->getSize());
    rightPart.clip(frameArea);
    if (leftPart.isEmpty() || rightPart.isEmpty())
        return;
    // The two parts were clipped against different limits, so the smaller size is the stretch that
    // exists in both.
    const int32_t count = std::min(leftPart.width, rightPart.width);
    const int32_t rows = std::min(leftPart.height, rightPart.height);
    // An alpha frame of another size cannot share the clipped coordinates; it is left out and the
    // colour is still copied.
    if (alphaFrame && (alphaFrame->width() != colorFrame->width() || alphaFrame->height() != colorFrame->height()))
        alphaFrame = nullptr;
    // Restored once, before any row is copied: where the two images overlap, restoring per row
    // would wipe the copies of the rows before.
    if (FSettings.mode == tdmClone)
        FProject->restoreFramePlanes(leftPart);
    std::vector<uint8_t> mask(static_cast<size_t>(count));
    std::vector<uint8_t> pixels(static_cast<size_t>(count));
    for (int32_t row = 0; row < rows; ++row) {
        const int32_t y = leftPart.top + row;
        // The mask is read at the left position, where the stroke was drawn, and then applied at
        // the right one.
        modificationMap->getAsBytes(leftPart.left, y, count, mask.data());
        // The whole stretch is buffered before it is written. When the shift is smaller than the
        // width, source and target overlap, and a direct pixel-by-pixel copy would read its own
        // output.
        colorFrame->getPixels(leftPart.left, y, pixels.data(), count);
        colorFrame->setPixels(rightPart.left, y, pixels.data(), count, mask.data());
        if (alphaFrame) {
            alphaFrame->getPixels(leftPart.left, y, pixels.data(), count);
            alphaFrame->setPixels(rightPart.left, y, pixels.data(), count, mask.data());
        }
    }
}

// For example, left 0x80204060 and right 0x80AABBCC give 0xFFAA4060: the alphas sum to 256 and are
// held at 255, red AA comes from the right, green 40 and blue 60 from the left. With a fully
// transparent left pixel, right 0xFF102030 gives 0x7F100000.
uint32_t TStereoDrawProcessor::combineAnaglyphPixel(uint32_t left, uint32_t right)
{
    const uint32_t leftAlpha = alphaOf(left);
    const uint32_t rightAlpha = alphaOf(right);
    if (leftAlpha == 0 && rightAlpha == 0)
        return left;
    if (leftAlpha != 0 && rightAlpha != 0) {
        // The byte sum would wrap (two opaque pixels gave 254); it saturates instead.
        const uint32_t alpha = std::min<uint32_t>(255, leftAlpha + rightAlpha);
        return alpha << 24 | (right & 0x00FF0000u) | (left & 0x0000FFFFu);
    }
    if (rightAlpha != 0)
        return (rightAlpha / 2) << 24 | (right & 0x00FF0000u);
    return (leftAlpha / 2) << 24 | (left & 0x0000FFFFu);
}

void TStereoDrawProcessor::render3dImageToCanvas(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea,
                                                 TBaseBitmap &destBitmap, TPoint destination, int32_t pixelWidth,
                                                 int32_t pixelHeight, const TRectangle &destinationViewPort,
                                                 TPoint destViewPortSourceOrigin) const
{
    (void)destViewPortSourceOrigin;
    // The left half is drawn if the area reaches into it and the right image fits in the picture.
    // In a project 800 wide an offset of 400 pairs column 399 with 799, while an offset of 500
    // would pair 499 with 999.
    if (sourceArea.left < FSettings.baseOffset && FSettings.baseOffset <= projectWidth() / 2) {
        if (FSettings.displayMode == tddRedBlueAnaglyph)
            renderRedBlueImageToCanvas(sourceBitmap, sourceArea, destBitmap, destination, destinationViewPort);
        else
            render3dDisplayImageToCanvas(sourceBitmap, sourceArea, destBitmap, destination, pixelWidth, pixelHeight,
                                         destinationViewPort);
    }
    if (FSettings.mode == tdmClone)
        renderLeftImageToRightCanvasSide(sourceBitmap, sourceArea, destBitmap, destination, pixelWidth, pixelHeight,
                                         destinationViewPort);
    else
        eraseRightImageOf3dViewOnCanvas(sourceArea, destBitmap, destination, pixelWidth, pixelHeight,
                                        destinationViewPort);
}

void TStereoDrawProcessor::renderRedBlueImageToCanvas(const TBaseBitmap &sourceBitmap, const TRectangle &sourceArea,
                                                      TBaseBitmap &canvas, TPoint destination,
                                                      const TRectangle &destinationViewPort) const
{
    if (FSettings.baseOffset <= 0)
        return;
    TRectangle area = sourceArea;
    area.clip(TRectangle::fromValues(0, 0, FSettings.baseOffset, sourceBitmap.getHeight()));
    // The scale is 1 because the anaglyph puts one canvas pixel per source column.
    clipWidthToViewPort(area, destination.x, 1, destinationViewPort);
    if (area.isEmpty())
        return;
    std::vector<uint32_t> row(static_cast<size_t>(area.width));
    for (int32_t y = area.top; y <= area.getBottom(); ++y) {
        for (int32_t i = 0; i < area.width; ++i) {
            const int32_t x = area.left + i;
            // Both start at 0, so a pixel that getPixel does not fill counts as transparent in the
            // combination.
            uint32_t left = 0;
            uint32_t right = 0;
            sourceBitmap.getPixel(x % FSettings.baseOffset, y, &left);
            sourceBitmap.getPixel(x + FSettings.baseOffset, y, &right);
            row[size_t(i)] = combineAnaglyphPixel(left, right);
        }
        // The start moves by what clipping cut off: a source area beginning at -5 is drawn from 5
        // columns right of the destination.
        canvas.setPixels(destination.x + (area.left - sourceArea.left), destination.y + (y - sourceArea.top),
                         area.width, row.data());
    }
}

void TStereoDrawProcessor::render3dDisplayImageToCanvas(const TBaseBitmap &sourceBitmap,
                                                        const TRectangle &sourceArea, TBaseBitmap &canvas,
                                                        TPoint destination, int32_t pixelWidth, int32_t pixelHeight,
                                                        const TRectangle &destinationViewPort) const
{
    pixelWidth = std::max(1, pixelWidth);
    pixelHeight = std::max(1, pixelHeight);
    TRectangle area = sourceArea;
    area.clip(TRectangle::fromValues(0, 0, FSettings.baseOffset, sourceBitmap.getHeight()));
    clipWidthToViewPort(area, destination.x, pixelWidth, destinationViewPort);
    if (area.isEmpty())
        return;
    std::vector<uint32_t> row(static_cast<size_t>(area.width));
    // The product is formed in 64 bits, as a tall area at a large zoom could exceed 32.
    const int64_t canvasRows = int64_t(area.height) * pixelHeight;
    const int32_t canvasLeft = destination.x + (area.left - sourceArea.left) * pixelWidth;
    const int32_t canvasTop = destination.y + (area.top - sourceArea.top) * pixelHeight;
    for (int64_t canvasRow = 0; canvasRow < canvasRows; ++canvasRow) {
        const int32_t y = canvasTop + int32_t(canvasRow);
        // With a pixel height of 2, canvas rows 0 and 1 both read the first source row. The choice
        // between the images below follows the absolute canvas line, so pieces drawn separately
        // still interleave in step.
        const int32_t sourceY = area.top + int32_t(canvasRow / pixelHeight);
        // Odd canvas lines show the right image, even ones the left.
        const int32_t sourceX = (y & 1) ? area.left + FSettings.baseOffset : area.left;
        sourceBitmap.getPixels(sourceX, sourceY, area.width, row.data());
        canvas.setPixels(canvasLeft, y, pixelWidth, area.width, row.data());
    }
}

// With a source area at 300 of width 200, base offset 400, pixel width 2 and destination.x 10, the
// first column is 400, 100 columns remain, and the rectangle starts at 210 with width 200. An area
// wholly left of the offset gives an empty rectangle.
TRectangle TStereoDrawProcessor::rightSideCanvasArea(const TRectangle &sourceArea, TPoint destination,
                                                     int32_t pixelWidth, int32_t pixelHeight,
                                                     int32_t &firstSourceColumn) const
{
    firstSourceColumn = std::max(sourceArea.left, FSettings.baseOffset);
    const int32_t columns = sourceArea.left + sourceArea.width - firstSourceColumn;
    if (columns <= 0 || sourceArea.height <= 0)
        return TRectangle{};
    return TRectangle::fromValues(destination.x + (firstSourceColumn - sourceArea.left) * pixelWidth, destination.y,
                                  columns * pixelWidth, sourceArea.height * pixelHeight);
}

void TStereoDrawProcessor::eraseRightImageOf3dViewOnCanvas(const TRectangle &sourceArea, TBaseBitmap &canvas,
                                                           TPoint destination, int32_t pixelWidth,
                                                           int32_t pixelHeight,
                                                           const TRectangle &destinationViewPort) const
{
    pixelWidth = std::max(1, pixelWidth);
    pixelHeight = std::max(1, pixelHeight);
    int32_t firstColumn = 0;
    TRectangle target = rightSideCanvasArea(sourceArea, destination, pixelWidth, pixelHeight, firstColumn);
    // Clipping to both the viewport and the canvas keeps the fill from clearing pixels outside the
    // part being drawn.
    target.clip(destinationViewPort);
    target.clip(canvas.getSizeAsRectangle());
    if (!target.isEmpty())
        canvas.fill(target, TPixel::fromDword(0));
}

void TStereoDrawProcessor::renderLeftImageToRightCanvasSide(const TBaseBitmap &sourceBitmap,
                                                            const TRectangle &sourceArea, TBaseBitmap &canvas,
                                                            TPoint destination, int32_t pixelWidth,
                                                            int32_t pixelHeight,
                                                            const TRectangle &destinationViewPort) const
{
    pixelWidth = std::max(1, pixelWidth);
    pixelHeight = std::max(1, pixelHeight);
    int32_t firstColumn = 0;
    const TRectangle target = rightSideCanvasArea(sourceArea, destination, pixelWidth, pixelHeight, firstColumn);
    if (target.isEmpty())
        return;
    // Column c of the right side shows column c - baseOffset, so with an offset of 400 column 450
    // shows 50. The target width is a whole multiple of pixelWidth, so the division restores the
    // exact column count.
    TRectangle source = TRectangle::fromValues(firstColumn - FSettings.baseOffset, sourceArea.top,
                                               target.width / pixelWidth, sourceArea.height);
    clipWidthToViewPort(source, target.left, pixelWidth, destinationViewPort);
    // The first column is at or right of the base offset, so the source does not start left of 0
    // and target.left still fits after this clip.
    source.clip(sourceBitmap.getSizeAsRectangle());
    if (source.isEmpty())
        return;
    canvas.setPixels(target.left, target.top, pixelWidth, pixelHeight, sourceBitmap, source.left, source.top,
                     source.width, source.height);
}
