/*
 * Fills the pixels marked in a map with a gradient, a brush pattern or an outline. Control starts
 * in prepare, which stores the brush, project and mode and must run before apply. From there apply
 * clips the area, picks the plane to write, makes sure the needed gradient or brush exists and
 * calls the one fill for the mode. The fills read the map as the shape and, when asked, clear the
 * marks of pixels they leave alone, so the alpha steps that follow work on the narrowed map.
 */
#include "painting/StructureFillHandler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/BooleanMap.h"
#include "core/FloatPoint.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/GradientFills.h"
#include "painting/RgbaProcessing.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectPixelAlgorithms.h"

// Holds what one call of apply passes to its fills. The pointers are borrowed and are meant for
// the length of that call.
struct TStructureFillHandler::TFillContext {
    // The plane the kind writes: the colour frame, or the alpha frame while alpha is edited alone.
    TFrame *frame = nullptr;
    // The alpha frame kept in step with the colour writes; null unless colour and alpha are edited.
    TFrame *alphaFrame = nullptr;
    // It serves as both input and output: the shape to fill, and afterwards, when updating is
    // asked for, the pixels that were really changed.
    TBooleanMap *map = nullptr;
    // It is already clipped to the map and to the frames given, so the fills index rows and
    // columns without further bounds tests.
    TRectangle area;
    TPoint start;
    // Its meaning depends on the kind: a point on the circle for the circular gradient, the end of
    // the line for the linear one, the zero angle for the radial one, the centre for the contour
    // one.
    TPoint end;
    const THalftonePattern *pattern = nullptr;
    // Used when the alpha plane is raised; the colour indices are written unscaled.
    uint8_t opacity = 255;
};

namespace {

// This is a range test on the enum order. A gradient kind declared outside these two bounds would
// be missed, and apply would reach its case without a gradient copy.
bool isGradientKind(TShapeFillMode mode)
{
    return mode >= ftCircularGradient && mode <= ftOutlineGradient;
}

bool isBrushKind(TShapeFillMode mode)
{
    return mode == ftBrushWrap || mode == ftBrushPattern || mode == ftAlignedBrushPattern;
}

// The % operator keeps the sign of the dividend, so -3 with divisor 8 gives -3 and is lifted to 5.
// The divisor must be greater than 0. The 64-bit value lets callers subtract offsets without
// overflow.
int32_t positiveMod(int64_t value, int32_t divisor)
{
    const int64_t r = value % divisor;
    return int32_t(r < 0 ? r + divisor : r);
}

bool anySet(const std::vector<uint8_t> &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// Calls fn(y, pixels, mask) for every row of the area that holds map pixels, with the frame's row
// and the map's row as bytes; the frame row is written back, and the map row too when updateMap
// is set (fn clears the mask bytes of the pixels it leaves unfilled).
template <typename Fn>
void forEachMapRow(TFrame &frame, TBooleanMap &map, const TRectangle &area, bool updateMap, Fn fn)
{
    std::vector<uint8_t> pixels(size_t(area.width)), mask(size_t(area.width));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        map.getAsBytes(area.left, y, area.width, mask.data());
        // A row without marks is neither read from the frame nor written back.
        if (!anySet(mask))
            continue;
        frame.getPixels(area.left, y, pixels.data(), area.width);
        fn(y, pixels.data(), mask.data());
        // The whole row goes back without a mask, so fn must not touch pixels whose mask byte is
        // 0; those are then rewritten with the values just read.
        frame.setPixels(area.left, y, pixels.data(), area.width);
        if (updateMap)
            map.setAsBytes(area.left, y, area.width, mask.data());
    }
}

} // namespace

TStructureFillHandler::TStructureFillHandler(const TShapeFillModeSettings &shapeFillModeSettings)
    : FShapeFillModeSettings(shapeFillModeSettings)
{
}

TStructureFillHandler::~TStructureFillHandler() = default;

// The count follows the perimeter, so larger shapes get finer directions: 100 x 50 gives 300,
// unless the upper limit is lower. An empty area gives 1, which keeps the table built from it
// usable.
int32_t TStructureFillHandler::contourDirectionCount(const TRectangle &area)
{
    const int64_t n = 2 * (int64_t{std::max(0, area.width)} + std::max(0, area.height));
    return int32_t(std::clamp<int64_t>(n, 1, maxContourDirections));
}

// The project and the brush are kept as pointers, so both must stay alive until the last apply
// that uses them.
void TStructureFillHandler::prepare(TProject *project, TBitmapBrush *brush, TShapeFillMode fillMode,
                                    bool inverseOperation, bool updateModificationMap)
{
    FProject = project;
    FBrush = brush;
    FFillMode = fillMode;
    FInverseOperation = inverseOperation;
    FUpdateModificationMap = updateModificationMap;
    // Clearing first keeps the palette of an earlier project from surviving when the new one has
    // no alpha plane. The palette is copied by value from the alpha plane below.
    FAlphaPalette.fill(0);
    if (FProject && FProject->isAlphaEnabled())
        if (TFrame *alphaFrame = FProject->getFramePlane(1, fctAlpha))
            FAlphaPalette = *alphaFrame->getGrayScalePalette();
}

TGradient *TStructureFillHandler::selectedGradient() const
{
    if (!FProject)
        return nullptr;
    const TGradientCollection *gradients = FProject->getGradients();
    return gradients ? gradients->selectedGradient() : nullptr;
}

// Works on a copy so that flipping for the inverse operation does not change the gradient the
// project holds. The result is null when no gradient is selected.
std::unique_ptr<TGradient> TStructureFillHandler::createFillGradient() const
{
    const TGradient *selected = selectedGradient();
    if (!selected)
        return nullptr;
    auto gradient = std::make_unique<TGradient>(*selected);
    if (FInverseOperation)
        gradient->flip();
    return gradient;
}

void TStructureFillHandler::apply(TFrame *colorFrame, TFrame *alphaFrame, TBooleanMap &map, TPoint directionStart,
                                  TPoint directionEnd, TRectangle &affectedArea)
{
    // The paint mode kind has no structure to fill, so neither planes nor map are touched.
    if (!colorFrame || FFillMode == ftPaintMode)
        return;
    // The clipping is done on a copy; the caller's affectedArea keeps its value.
    TRectangle area = affectedArea;
    area.clip(map.getSize());
    area.clip(colorFrame->getRectangle());
    if (alphaFrame)
        area.clip(alphaFrame->getRectangle());
    if (area.isEmpty())
        return;

    // Without a project there is no layer stack to ask, and both planes count as edited.
    const TPlaneEditMode editMode = FProject ? FProject->getLayerStack().planeEditMode() : pemColorAndAlpha;
    TFillContext c;
    c.map = &map;
    c.area = area;
    c.start = directionStart;
    c.end = directionEnd;
    c.pattern = FShapeFillModeSettings.getActiveHalftonePattern();
    // Clamping comes before the narrowing to a byte, since 300 would otherwise wrap to 44 instead
    // of becoming 255.
    c.opacity = uint8_t(std::clamp(FOpacity255, 0, 255));
    switch (editMode) {
    case pemColorOnly:
        // The context's alphaFrame stays null here, so no fill raises the alpha plane.
        c.frame = colorFrame;
        break;
    case pemAlphaOnly:
        // Without an alpha frame the layer stack edits colour and alpha, whatever it was told.
        c.frame = alphaFrame ? alphaFrame : colorFrame;
        break;
    default:
        c.frame = colorFrame;
        c.alphaFrame = alphaFrame;
        break;
    }

    // The gradient kinds paint from the selected gradient, the brush kinds from the brush; without
    // it there is nothing to take colours from: the area stays as it was, and no pixel of it
    // counts as changed.
    std::unique_ptr<TGradient> fillGradient;
    const TFrame *brushFrame = FBrush ? FBrush->getCurrentFrame(fctIndexedColor) : nullptr;
    // This test lets the cases below dereference the gradient and the brush frame without checks
    // of their own. It also rules out brush sizes of 0, which serve as divisors in the pattern
    // fill.
    if ((isGradientKind(FFillMode) && !selectedGradient()) ||
        (isBrushKind(FFillMode) && (!brushFrame || brushFrame->width() <= 0 || brushFrame->height() <= 0))) {
        if (FUpdateModificationMap)
            map.fill(area, false);
        return;
    }
    // The horizontal and vertical fills are handed the selected gradient together with the inverse
    // flag, so they need no flipped copy.
    if (isGradientKind(FFillMode) && FFillMode != ftVerticalGradient && FFillMode != ftHorizontalGradient)
        fillGradient = createFillGradient();

    switch (FFillMode) {
    case ftOutline:
        drawOutline(c);
        break;
    case ftCircularGradient:
        fillCircularGradient(c, *fillGradient);
        break;
    case ftHorizontalGradient:
        THorizontalGradientFill(area, map, directionEnd.x)
            .fill(*c.frame, *selectedGradient(), c.pattern, FInverseOperation);
        break;
    case ftVerticalGradient:
        TVerticalGradientFill(area, map, directionEnd.y)
            .fill(*c.frame, *selectedGradient(), c.pattern, FInverseOperation);
        break;
    case ftLinearGradient:
        fillLinearGradient(c, *fillGradient);
        break;
    case ftRadialGradient:
        fillRadialGradient(c, *fillGradient);
        break;
    case ftHorizLineContourGradient:
        fillHorizontalLineGradient(c, *fillGradient);
        break;
    case ftVertLineContourGradient:
        fillVerticalLineGradient(c, *fillGradient);
        break;
    case ftContourGradient:
        applyContourGradient(c, *fillGradient);
        break;
    case ftOutlineGradient:
        TContourGradientFill(area, map).fillOutlineGradient(*c.frame, *fillGradient, c.pattern);
        break;
    case ftBrushWrap:
        fillBrushWrap(c);
        break;
    case ftBrushPattern:
    case ftAlignedBrushPattern:
        fillBrushPattern(c);
        break;
    default:
        // An unknown kind has drawn nothing, so the alpha steps below must not run for it.
        return;
    }

    if (!FProject || !FProject->isAlphaEnabled() || !alphaFrame)
        return;
    // The outline and brush kinds have already raised the alpha inside their own loops, with their
    // own masks. A second pass here would apply the opacity twice.
    if (c.alphaFrame && FFillMode != ftOutline && !isBrushKind(FFillMode))
        applyAlphaUnionToMap(c);
    // This comes last because it is handed the alpha frame that the steps above have finished, and
    // the map as the fill left it.
    applyTransparentColorForZeroAlphaArea(*FProject, *colorFrame, *alphaFrame, &map, area);
}

// Raises the alpha under all marked pixels by the same amount, so it has to run after the fill has
// removed the marks of pixels it skipped.
void TStructureFillHandler::applyAlphaUnionToMap(TFillContext &c)
{
    const TRectangle &area = c.area;
    std::vector<uint8_t> alpha(size_t(area.width)), mask(size_t(area.width));
    // A constant row stands in for brush alpha. Its 255 is an index, which FAlphaPalette
    // translates before the opacity scales it.
    const std::vector<uint8_t> opaque(size_t(area.width), 255);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        c.map->getAsBytes(area.left, y, area.width, mask.data());
        if (!anySet(mask))
            continue;
        c.alphaFrame->getPixels(area.left, y, alpha.data(), area.width);
        TRgbaProcessing::applyAlphaUnion(alpha.data(), opaque.data(), mask.data(), area.width, c.opacity,
                                         FAlphaPalette, FAlphaPalette);
        c.alphaFrame->setPixels(area.left, y, alpha.data(), area.width);
    }
}

// --- outline --------------------------------------------------------------------------------------

void TStructureFillHandler::drawOutline(TFillContext &c)
{
    // A marked pixel belongs to the outline if one of its four direct neighbours is clear or if it
    // lies on the map's border. Of a 3 x 3 block away from the border, 8 pixels are drawn and the
    // centre is not, because its neighbours are all set.
    const TRectangle &area = c.area;
    const TBooleanMap &map = *c.map;
    const int32_t frameRight = map.width() - 1;
    const int32_t frameBottom = map.height() - 1;
    const uint8_t color = FInverseOperation ? FBackgroundColor : FForegroundColor;
    const int32_t width = area.width;
    // Neighbour rows of the map with a clear pixel on each side.
    std::vector<uint8_t> above(size_t(width) + 2), current(size_t(width) + 2), below(size_t(width) + 2);
    std::vector<uint8_t> outline(static_cast<size_t>(width)), pixels(static_cast<size_t>(width)),
        alpha(static_cast<size_t>(width));
    const std::vector<uint8_t> opaque(size_t(width), 255);
    auto readRow = [&](std::vector<uint8_t> &row, int32_t y) {
        // Zeroing first makes neighbours outside the map count as clear wherever the read leaves
        // bytes unwritten.
        std::fill(row.begin(), row.end(), 0);
        map.getAsBytes(area.left - 1, y, width + 2, row.data());
        // getAsBytes moves a negative start to 0: realign so that index 0 stays column left - 1.
        if (area.left == 0) {
            // With area.left at 0 the bytes m0 m1 m2 m3 m4 arrive one place too early; the shift
            // turns them into 0 m0 m1 m2 m3, so index i + 1 again means column i.
            std::move_backward(row.begin(), row.end() - 1, row.end());
            row[0] = 0;
        }
    };
    // The loop expects the row above and the current row to be loaded already; it reads just the
    // row below itself.
    readRow(above, area.top - 1);
    readRow(current, area.top);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        readRow(below, y + 1);
        bool any = false;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t x = area.left + i;
            // Pixels on the first and last row or column of the map are never inside, whatever
            // their neighbours. In the padded buffers i is the left neighbour, i + 1 the pixel and
            // i + 2 the right neighbour.
            const bool inside = x > 0 && x < frameRight && y > 0 && y < frameBottom && current[i] &&
                                current[i + 2] && above[i + 1] && below[i + 1];
            outline[i] = current[i + 1] && !inside ? 1 : 0;
            any = any || outline[i];
        }
        if (any) {
            c.frame->getPixels(area.left, y, pixels.data(), width);
            for (int32_t i = 0; i < width; ++i)
                if (outline[i])
                    pixels[i] = color;
            c.frame->setPixels(area.left, y, pixels.data(), width);
            if (c.alphaFrame) {
                c.alphaFrame->getPixels(area.left, y, alpha.data(), width);
                // The outline bytes act as the mask, so the alpha of the inside stays as it was.
                TRgbaProcessing::applyAlphaUnion(alpha.data(), opaque.data(), outline.data(), width, c.opacity,
                                                 FAlphaPalette, FAlphaPalette);
                c.alphaFrame->setPixels(area.left, y, alpha.data(), width);
            }
        }
        // The inside keeps its pixels. Row y is not read again: the rows next to it are already
        // in the buffers.
        if (FUpdateModificationMap && std::any_of(current.begin() + 1, current.end() - 1, [](uint8_t b) { return b; }))
            c.map->setAsBytes(area.left, y, width, outline.data());
        // The two swaps move the window down one row without copying: current becomes above, below
        // becomes current, and the old above is left as the buffer for the next read.
        std::swap(above, current);
        std::swap(current, below);
    }
}

// --- gradients ------------------------------------------------------------------------------------

void TStructureFillHandler::fillCircularGradient(TFillContext &c, const TGradient &gradient)
{
    const double sx = c.start.x, sy = c.start.y;
    // The lower bound avoids a division by 0 when start and end coincide; then the start pixel
    // alone is filled, with t = 0.
    const float r = std::max(0.0001f, float(std::hypot(double(c.end.x) - sx, double(c.end.y) - sy)));
    forEachMapRow(*c.frame, *c.map, c.area, FUpdateModificationMap, [&](int32_t y, uint8_t *pixels, uint8_t *mask) {
        for (int32_t i = 0; i < c.area.width; ++i) {
            if (!mask[i])
                continue;
            const int32_t x = c.area.left + i;
            // With start (10, 10) and end (13, 14) the radius is 5. Pixel (10, 12) gets t = 0.4,
            // while (16, 10) gets 1.2, lies outside the circle and loses its mark.
            const float t = float(std::hypot(x - sx, y - sy)) / r;
            if (t <= 1.0f)
                pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(t, x, y, c.pattern));
            else
                mask[i] = 0;
        }
    });
}

void TStructureFillHandler::fillLinearGradient(TFillContext &c, const TGradient &gradient)
{
    const int64_t sx = c.start.x, sy = c.start.y;
    // A line without length is treated as one pixel to the right. This avoids dividing by 0 and
    // fills the start column and the one after it.
    int64_t dx = int64_t{c.end.x} - sx;
    const int64_t dy = int64_t{c.end.y} - sy;
    if (dx == 0 && dy == 0)
        dx = 1;
    // The distance from the perpendicular through the start, divided by the line's length, is
    // dot(p - start, direction) / |direction|^2: one rounding, so the end's perpendicular gets
    // exactly t = 1.
    const float lengthSquared = float(dx * dx + dy * dy);
    forEachMapRow(*c.frame, *c.map, c.area, FUpdateModificationMap, [&](int32_t y, uint8_t *pixels, uint8_t *mask) {
        for (int32_t i = 0; i < c.area.width; ++i) {
            if (!mask[i])
                continue;
            const int32_t x = c.area.left + i;
            const int64_t dot = (x - sx) * dx + (y - sy) * dy;
            // With start (0, 0) and end (10, 0) the squared length is 100: x = 5 has dot 50 and t
            // = 0.5, x = 11 has t = 1.1 and is left out, and x = -1 has a negative dot and is left
            // out too.
            const float t = float(dot) / lengthSquared;
            if (dot >= 0 && t <= 1.0f)
                pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(t, x, y, c.pattern));
            else
                mask[i] = 0;
        }
    });
}

void TStructureFillHandler::fillRadialGradient(TFillContext &c, const TGradient &gradient)
{
    const TFloatPoint centre = TFloatPoint::from(c.start);
    // The angle of the dragged line is where the gradient begins; the angles are in degrees.
    const double a0 = TFloatPointMath::getAngle(centre, TFloatPoint::from(c.end));
    forEachMapRow(*c.frame, *c.map, c.area, false, [&](int32_t y, uint8_t *pixels, const uint8_t *mask) {
        for (int32_t i = 0; i < c.area.width; ++i) {
            if (!mask[i])
                continue;
            const int32_t x = c.area.left + i;
            // If the line is at 90 and the pixel at 30, the difference -60 becomes 300 and t is
            // about 0.83. Each marked pixel gets a colour, so the map needs no narrowing.
            float d = float(TFloatPointMath::getAngle(centre, TFloatPoint::from(double(x), double(y))) - a0);
            if (d < 0)
                d += 360.0f;
            pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(d / 360.0f, x, y, c.pattern));
        }
    });
}

namespace {

// Every maximal run of set mask bytes gets the whole gradient, its k-th pixel t = k / n.
void fillRuns(uint8_t *pixels, const uint8_t *mask, int32_t count, const TGradient &gradient,
              const THalftonePattern *pattern, int32_t x0, int32_t y0, bool vertical)
{
    // The mask 0 1 1 1 0 1 holds two runs: the first gets t = 0, 1/3 and 2/3, the second, a single
    // pixel, gets 0. The value stays below 1 because k ends at n - 1.
    int32_t i = 0;
    while (i < count) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < count && mask[end])
            ++end;
        const int32_t n = end - i;
        for (int32_t k = 0; k < n; ++k) {
            // The halftone pattern is given picture coordinates, not positions in the run, so it
            // does not restart with each run.
            const int32_t x = vertical ? x0 : x0 + i + k;
            const int32_t y = vertical ? y0 + i + k : y0;
            pixels[i + k] = uint8_t(gradient.getPaletteIndexHalftone(double(k) / n, x, y, pattern));
        }
        i = end;
    }
}

} // namespace

// Each run in a row gets its own full gradient, so a hole in the shape starts it again. All marked
// pixels are filled and the map stays unchanged.
void TStructureFillHandler::fillHorizontalLineGradient(TFillContext &c, const TGradient &gradient)
{
    forEachMapRow(*c.frame, *c.map, c.area, false, [&](int32_t y, uint8_t *pixels, const uint8_t *mask) {
        fillRuns(pixels, mask, c.area.width, gradient, c.pattern, c.area.left, y, false);
    });
}

// Works column by column because the runs go downwards, so the row helper cannot be used.
void TStructureFillHandler::fillVerticalLineGradient(TFillContext &c, const TGradient &gradient)
{
    const TRectangle &area = c.area;
    std::vector<uint8_t> pixels(size_t(area.height)), mask(size_t(area.height));
    for (int32_t x = area.left; x < area.left + area.width; ++x) {
        c.map->getAsBytesVertical(x, area.top, area.height, mask.data());
        if (!anySet(mask))
            continue;
        c.frame->getPixelsVertical(x, area.top, pixels.data(), area.height);
        fillRuns(pixels.data(), mask.data(), area.height, gradient, c.pattern, x, area.top, true);
        // A null mask writes the whole column back; pixels outside the runs still hold the values
        // read above.
        c.frame->setPixelsVertical(x, area.top, pixels.data(), area.height, nullptr);
    }
}

void TStructureFillHandler::applyContourGradient(TFillContext &c, const TGradient &gradient)
{
    // Each pixel's gradient position is its distance from the centre divided by the distance of
    // the outline in the same direction. The outline distances are collected first, gaps between
    // directions are then closed, and the pixels are painted last.
    const TRectangle &area = c.area;
    const TPoint centre = c.end;
    const int32_t steps = contourDirectionCount(area);
    // Buckets 0 .. steps: the farthest outline distance seen in each direction from the centre.
    std::vector<double> bucket(size_t(steps) + 1, 0.0);
    auto distanceTo = [&](int32_t x, int32_t y) {
        return std::hypot(double(x) - centre.x, double(y) - centre.y);
    };
    auto recordFarthestBorderPixel = [&](int32_t x, int32_t y) {
        const int32_t step = std::clamp(getAngleStep(centre.x, centre.y, x, y, steps), 0, steps);
        // Several border pixels can fall into one direction; the farthest wins, so that nearer
        // ones do not shorten the gradient.
        bucket[size_t(step)] = std::max(bucket[size_t(step)], distanceTo(x, y));
    };

    std::vector<uint8_t> row(size_t(area.width)), column(size_t(area.height));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        c.map->getAsBytes(area.left, y, area.width, row.data());
        const auto first = std::find_if(row.begin(), row.end(), [](uint8_t b) { return b != 0; });
        if (first == row.end())
            continue;
        const auto last = std::find_if(row.rbegin(), row.rend(), [](uint8_t b) { return b != 0; });
        recordFarthestBorderPixel(area.left + int32_t(first - row.begin()), y);
        // The reverse iterator counts from the right end: in a row 10 wide whose last mark is at
        // 7, the distance is 2 and 10 - 1 - 2 gives 7. A row with a single mark records the same
        // pixel twice, which is harmless under the maximum.
        recordFarthestBorderPixel(area.left + area.width - 1 - int32_t(last - row.rbegin()), y);
    }
    // Rows record just their two ends, so a flat top or bottom edge would be known by its corners
    // alone. The pass over the columns adds the pixels between them.
    for (int32_t x = area.left; x < area.left + area.width; ++x) {
        c.map->getAsBytesVertical(x, area.top, area.height, column.data());
        const auto first = std::find_if(column.begin(), column.end(), [](uint8_t b) { return b != 0; });
        if (first == column.end())
            continue;
        const auto last = std::find_if(column.rbegin(), column.rend(), [](uint8_t b) { return b != 0; });
        recordFarthestBorderPixel(x, area.top + int32_t(first - column.begin()));
        recordFarthestBorderPixel(x, area.top + area.height - 1 - int32_t(last - column.rbegin()));
    }

    // Directions without an outline pixel take the mean of their neighbours on both sides; a gap
    // running to the end of the table closes on the first bucket (the same direction).
    int32_t previous = -1;
    for (int32_t i = 0; i < steps; ++i) {
        // A distance of 0 marks a direction with no entry; a border pixel lying on the centre
        // itself looks the same.
        if (bucket[size_t(i)] == 0.0)
            continue;
        if (previous >= 0 && i > previous + 1) {
            // The buckets 10, 0, 0, 20 become 10, 15, 15, 20.
            const double mean = (bucket[size_t(previous)] + bucket[size_t(i)]) / 2;
            std::fill(bucket.begin() + previous + 1, bucket.begin() + i, mean);
        }
        previous = i;
    }
    if (previous >= 0 && previous < steps - 1) {
        // With 8 steps, the last entry 12 in bucket 5 and 8 in bucket 0, bucket 8 becomes 8 and
        // buckets 6 and 7 become 10.
        bucket[size_t(steps)] = bucket[0];
        const double mean = (bucket[size_t(previous)] + bucket[size_t(steps)]) / 2;
        std::fill(bucket.begin() + previous + 1, bucket.begin() + steps, mean);
    }

    forEachMapRow(*c.frame, *c.map, area, false, [&](int32_t y, uint8_t *pixels, const uint8_t *mask) {
        for (int32_t i = 0; i < area.width; ++i) {
            if (!mask[i])
                continue;
            const int32_t x = area.left + i;
            const int32_t step = std::clamp(getAngleStep(centre.x, centre.y, x, y, steps), 0, steps);
            const double limit = bucket[size_t(step)];
            // A pixel 5 away from the centre with a limit of 20 gets t = 0.25. A direction that
            // still has no limit gets 0, which avoids a division by 0.
            const double t = limit == 0.0 ? 0.0 : distanceTo(x, y) / limit;
            pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(t, x, y, c.pattern));
        }
    });
}

// --- brush kinds ----------------------------------------------------------------------------------

void TStructureFillHandler::fillBrushWrap(TFillContext &c)
{
    // Stretches the brush over the shape: the marked extent of each row is mapped to the brush
    // width and that of each column to the brush height, so the picture follows the outline. The
    // caller has already made sure that the brush and its colour frame exist.
    const TRectangle &area = c.area;
    TFrame &brushColor = *FBrush->getCurrentFrame(fctIndexedColor);
    TFrame *brushAlpha = FBrush->isAlphaEnabled() ? FBrush->getCurrentFrame(fctAlpha) : nullptr;
    const int32_t brushWidth = brushColor.width();
    const int32_t brushHeight = brushColor.height();
    const uint8_t brushTransparent = FBrush->transparentColor();
    // The brush's alpha bytes are indices into its own grey table. Without a brush alpha plane the
    // source bytes are plain 0 or 255 and go through the project's palette.
    const TByteArray8 &sourcePalette = brushAlpha ? *brushAlpha->getGrayScalePalette() : FAlphaPalette;

    // Extent of the map in every row and column of the area, relative to the area.
    std::vector<int32_t> rowFirst(size_t(area.height), 0), rowCount(size_t(area.height), 0);
    std::vector<int32_t> columnFirst(size_t(area.width), 0), columnCount(size_t(area.width), 0);
    // One buffer serves for rows and columns, so it takes the longer side.
    std::vector<uint8_t> bytes(size_t(std::max(area.width, area.height)));
    for (int32_t i = 0; i < area.height; ++i) {
        c.map->getAsBytes(area.left, area.top + i, area.width, bytes.data());
        int32_t first = -1, last = -1;
        for (int32_t j = 0; j < area.width; ++j)
            if (bytes[size_t(j)]) {
                if (first < 0)
                    first = j;
                last = j;
            }
        if (first >= 0) {
            rowFirst[size_t(i)] = first;
            // The extent runs from the first to the last mark and includes holes between them.
            rowCount[size_t(i)] = last - first + 1;
        }
    }
    // The column extents must be complete before painting starts, since the painting loop may
    // rewrite the map row by row and would change what a later column read finds.
    for (int32_t j = 0; j < area.width; ++j) {
        c.map->getAsBytesVertical(area.left + j, area.top, area.height, bytes.data());
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < area.height; ++i)
            if (bytes[size_t(i)]) {
                if (first < 0)
                    first = i;
                last = i;
            }
        if (first >= 0) {
            columnFirst[size_t(j)] = first;
            columnCount[size_t(j)] = last - first + 1;
        }
    }

    std::vector<uint8_t> pixels(size_t(area.width)), mask(size_t(area.width)), alpha(size_t(area.width));
    std::vector<uint8_t> alphaSource(size_t(area.width)), written(size_t(area.width));
    for (int32_t i = 0; i < area.height; ++i) {
        const int32_t n = rowCount[size_t(i)];
        if (n == 0)
            continue;
        const int32_t y = area.top + i;
        c.map->getAsBytes(area.left, y, area.width, mask.data());
        c.frame->getPixels(area.left, y, pixels.data(), area.width);
        // Both buffers are reused, so marks of the row before must be cleared.
        std::fill(alphaSource.begin(), alphaSource.end(), 0);
        std::fill(written.begin(), written.end(), 0);
        const double rowScale = double(brushWidth) / n;
        const int32_t first = rowFirst[size_t(i)];
        for (int32_t j = first; j < first + n; ++j) {
            const int32_t columnN = columnCount[size_t(j)];
            // Holes inside the row's extent are skipped here, though they still take up their
            // share of the stretched brush.
            if (columnN == 0 || !mask[size_t(j)] || i < columnFirst[size_t(j)])
                continue;
            const double columnScale = double(brushHeight) / columnN;
            // With a brush 8 wide and an extent of 20 the scale is 0.4, so the last position 19
            // gives 7.6 and reads column 7. The clamp guards the edge against rounding.
            const int32_t bx = std::clamp(int32_t((j - first) * rowScale), 0, brushWidth - 1);
            const int32_t by = std::clamp(int32_t((i - columnFirst[size_t(j)]) * columnScale), 0, brushHeight - 1);
            const uint8_t color = brushColor.getPixel(bx, by);
            // With a brush alpha plane, index 0 means transparent and the colour is not asked;
            // without one, the brush's transparent colour decides.
            if (brushAlpha) {
                alphaSource[size_t(j)] = brushAlpha->getPixel(bx, by);
                if (alphaSource[size_t(j)] == 0)
                    continue;
            } else {
                if (color == brushTransparent)
                    continue;
                alphaSource[size_t(j)] = 255;
            }
            pixels[size_t(j)] = color;
            written[size_t(j)] = 1;
        }
        c.frame->setPixels(area.left, y, pixels.data(), area.width);
        if (c.alphaFrame) {
            c.alphaFrame->getPixels(area.left, y, alpha.data(), area.width);
            // The written bytes serve as the mask, so the alpha rises exactly where a colour was
            // set in this row.
            TRgbaProcessing::applyAlphaUnion(alpha.data(), alphaSource.data(), written.data(), area.width, c.opacity,
                                             FAlphaPalette, sourcePalette);
            c.alphaFrame->setPixels(area.left, y, alpha.data(), area.width);
        }
        // Pixels under transparent brush pixels, and those the stretch did not reach, stay as
        // they were.
        if (FUpdateModificationMap)
            c.map->setAsBytes(area.left, y, area.width, written.data());
    }
}

void TStructureFillHandler::fillBrushPattern(TFillContext &c)
{
    // Repeats the brush as tiles over the marked pixels. Each row is handled in chunks that stay
    // within one tile, and the colour, alpha and map rows are written back together at the end.
    const TRectangle &area = c.area;
    TFrame &brushColor = *FBrush->getCurrentFrame(fctIndexedColor);
    TFrame *brushAlpha = FBrush->isAlphaEnabled() ? FBrush->getCurrentFrame(fctAlpha) : nullptr;
    const int32_t brushWidth = brushColor.width();
    const int32_t brushHeight = brushColor.height();
    if (brushWidth <= 0 || brushHeight <= 0)
        return;
    const uint8_t brushTransparent = FBrush->transparentColor();
    // The value -1 stands for no known transparent colour and is ruled out by the test for >= 0
    // below.
    const int32_t projectTransparent = FProject ? FProject->transparentColorIndex() : -1;
    const TByteArray8 &sourcePalette = brushAlpha ? *brushAlpha->getGrayScalePalette() : FAlphaPalette;
    // With the area at 13 and a brush 8 wide, the aligned kind gets the offset 5, so the area's
    // first column shows brush column 13 - 5 = 8, which wraps to 0. The other kind has offset 0
    // and shows column 5 there, keeping the tiles fixed to the picture's origin.
    const int32_t ox = FFillMode == ftAlignedBrushPattern ? positiveMod(area.left, brushWidth) : 0;
    const int32_t oy = FFillMode == ftAlignedBrushPattern ? positiveMod(area.top, brushHeight) : 0;

    std::vector<uint8_t> pixels(size_t(area.width)), mask(size_t(area.width)), alpha(size_t(area.width));
    std::vector<uint8_t> brushColors(static_cast<size_t>(brushWidth)), brushAlphas(static_cast<size_t>(brushWidth));
    std::vector<uint8_t> alphaSource(static_cast<size_t>(brushWidth)), toWrite(static_cast<size_t>(brushWidth));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        c.map->getAsBytes(area.left, y, area.width, mask.data());
        // Unmarked rows are skipped before any brush or frame row is read.
        if (!anySet(mask))
            continue;
        const int32_t by = positiveMod(int64_t{y} - oy, brushHeight);
        brushColor.getPixels(0, by, brushColors.data(), brushWidth);
        if (brushAlpha)
            brushAlpha->getPixels(0, by, brushAlphas.data(), brushWidth);
        c.frame->getPixels(area.left, y, pixels.data(), area.width);
        if (c.alphaFrame)
            c.alphaFrame->getPixels(area.left, y, alpha.data(), area.width);

        // Chunks end at the brush's right edge, so each reads one stretch of a brush row.
        int32_t i = 0;
        while (i < area.width) {
            const int32_t bx = positiveMod(int64_t{area.left} + i - ox, brushWidth);
            // For an area at 13 of width 20 and an unaligned brush 8 wide, the chunks are 3, 8, 8
            // and 1 pixels long. Each count is at least 1, so the loop moves on.
            const int32_t count = std::min(brushWidth - bx, area.width - i);
            for (int32_t k = 0; k < count; ++k) {
                const uint8_t color = brushColors[size_t(bx + k)];
                const bool transparent = brushAlpha ? brushAlphas[size_t(bx + k)] == 0 : color == brushTransparent;
                // Replacing writes transparent brush pixels too; otherwise they let the old pixel
                // show through.
                const bool write = mask[size_t(i + k)] && (FReplace || !transparent);
                toWrite[size_t(k)] = write ? 1 : 0;
                // Without a brush alpha plane the source is 255 for an opaque written pixel and 0
                // for the rest, so replacing with a transparent one stores 0.
                alphaSource[size_t(k)] = brushAlpha ? brushAlphas[size_t(bx + k)] : (write && !transparent ? 255 : 0);
                if (!write)
                    continue;
                // Written over, a transparent brush pixel becomes the project's transparent colour.
                pixels[size_t(i + k)] = !brushAlpha && transparent && projectTransparent >= 0
                                            ? uint8_t(projectTransparent)
                                            : color;
            }
            if (c.alphaFrame) {
                // Replacing stores the alpha byte directly, so it can lower the alpha and the
                // opacity has no part in it. The union in the other branch can only raise it.
                if (FReplace) {
                    for (int32_t k = 0; k < count; ++k)
                        if (toWrite[size_t(k)])
                            alpha[size_t(i + k)] = alphaSource[size_t(k)];
                } else {
                    // The alpha row is addressed from the chunk's start, while alphaSource and
                    // toWrite begin at 0 for each chunk.
                    TRgbaProcessing::applyAlphaUnion(alpha.data() + i, alphaSource.data(), toWrite.data(), count,
                                                     c.opacity, FAlphaPalette, sourcePalette);
                }
            }
            // The chunk's mask bytes have been used by now, and chunks do not overlap, so
            // overwriting them does not affect the rest of the row.
            if (FUpdateModificationMap)
                std::copy_n(toWrite.begin(), count, mask.begin() + i);
            i += count;
        }
        c.frame->setPixels(area.left, y, pixels.data(), area.width);
        if (c.alphaFrame)
            c.alphaFrame->setPixels(area.left, y, alpha.data(), area.width);
        // Writing the map back per row is possible because each row of the pattern depends on its
        // own marks alone.
        if (FUpdateModificationMap)
            c.map->setAsBytes(area.left, y, area.width, mask.data());
    }
}
