/*
 * Paints palette gradients into those pixels of a frame that a boolean map marks: outward from a
 * centre row or column, or inward from the outline of the marked shape. The two centred fills
 * share one line routine and differ in walking columns or rows, while the contour fill takes its
 * position from a border scan. Each works line by line: fetch the mask bytes, skip the line if
 * none is set, read the pixels, change the masked ones and write the whole line back. The map is
 * held by reference, so it has to outlive the fill object.
 */
#include "painting/GradientFills.h"

#include <algorithm>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/HalftonePattern.h"
#include "painting/BorderPixelDetector.h"

namespace {

TRectangle clippedToMap(const TRectangle &area, const TBooleanMap &map)
{
    TRectangle result = area;
    result.clip(map.getSize());
    return result;
}

// One line (a column of the vertical fill, a row of the horizontal one) of the fill outward from
// the centre: position i of the line lies at coordinate start + i along it. Changes the pixels
// whose mask byte is set.
void fillCentredLine(uint8_t *pixels, const uint8_t *mask, int32_t count, int32_t start, int32_t centre,
                     const TRectangle &fillArea, int32_t across, bool alongX, const TGradient &gradient,
                     const THalftonePattern *pattern, bool inverseOperation)
{
    const int32_t lineStart = alongX ? fillArea.left : fillArea.top;
    const int32_t lineLength = alongX ? fillArea.width : fillArea.height;
    // Both lengths come from the whole fill area, not from the count pixels handed in. A line
    // starting at 10 with length 8 and centre 14 gives 4 and 4; with centre 5 it gives 0 and 13,
    // so a centre outside the area leaves one side empty.
    const int32_t upperSize = std::max(0, centre - lineStart);
    const int32_t lowerSize = std::max(0, lineStart + lineLength - centre);
    const bool fixedPattern = pattern && pattern->patternType() == ptFixed;
    const TPatternOrientation orientation = alongX ? pdHorizontal : pdVertical;
    for (int32_t i = 0; i < count; ++i) {
        if (!mask[i])
            continue;
        const int32_t along = start + i;
        const int32_t x = alongX ? along : across;
        const int32_t y = alongX ? across : along;
        if (fixedPattern) {
            // The bands of a fixed pattern carry their own direction; the inverse flag has no say.
            const bool upper = along < centre;
            // With start 10, length 8 and centre 14 the upper part covers 10 to 13 and the lower
            // one 14 to 17; the centre line itself belongs to the lower part.
            const int32_t partStart = upper ? lineStart : centre;
            const int32_t partSize = upper ? upperSize : lowerSize;
            const TRectangle part = alongX ? TRectangle::fromValues(partStart, fillArea.top, partSize, fillArea.height)
                                           : TRectangle::fromValues(fillArea.left, partStart, fillArea.width, partSize);
            pixels[i] = uint8_t(gradient.getPaletteIndexFixedPattern(part, x, y, upper, pattern, orientation));
            continue;
        }
        // Rows above the centre exist only when upperSize > 0, rows from it down only when
        // lowerSize > 0, so neither division can be by zero.
        double t = along < centre ? double(centre - along) / upperSize : double(along - centre) / lowerSize;
        // Up to here t is 0 at the centre and grows outward. For start 10, length 8 and centre 14
        // it is 1 at 10, 0.25 at 13, 0 at 14 and 0.75 at 17, so the first line reaches 1 and the
        // last stays one step short of it.
        if (inverseOperation)
            t = 1 - t;
        pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(t, x, y, pattern));
    }
}

} // namespace

// --- TVerticalGradientFill ------------------------------------------------------------------------

TVerticalGradientFill::TVerticalGradientFill(const TRectangle &area, const TBooleanMap &map, int32_t centerY)
    : FArea(clippedToMap(area, map)), FMap(map), FCenterY(centerY)
{
}

void TVerticalGradientFill::fill(TFrame &frame, const TGradient &gradient, const THalftonePattern *halftonePattern,
                                 bool inverseOperation) const
{
    // Only this copy is clipped to the frame. FArea still sets the extent of the gradient, so a
    // smaller frame cuts the gradient off instead of squeezing it.
    TRectangle area = FArea;
    area.clip(frame.getRectangle());
    if (area.isEmpty())
        return;
    std::vector<uint8_t> pixels(size_t(area.height)), mask(size_t(area.height));
    for (int32_t x = area.left; x < area.left + area.width; ++x) {
        FMap.getAsBytesVertical(x, area.top, area.height, mask.data());
        if (std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; }))
            continue;
        // The whole column is written back below, so the old pixels must be read first or the
        // unmasked ones would be lost.
        frame.getPixelsVertical(x, area.top, pixels.data(), area.height);
        fillCentredLine(pixels.data(), mask.data(), area.height, area.top, FCenterY, FArea, x,
                        false, gradient, halftonePattern, inverseOperation);
        frame.setPixelsVertical(x, area.top, pixels.data(), area.height, nullptr);
    }
}

// --- THorizontalGradientFill ----------------------------------------------------------------------

THorizontalGradientFill::THorizontalGradientFill(const TRectangle &area, const TBooleanMap &map, int32_t centerX)
    : FArea(clippedToMap(area, map)), FMap(map), FCenterX(centerX)
{
}

void THorizontalGradientFill::fill(TFrame &frame, const TGradient &gradient,
                                   const THalftonePattern *halftonePattern, bool inverseOperation) const
{
    // As in the vertical fill, the frame limits which pixels are touched but not the span that t
    // is measured over.
    TRectangle area = FArea;
    area.clip(frame.getRectangle());
    if (area.isEmpty())
        return;
    std::vector<uint8_t> pixels(size_t(area.width)), mask(size_t(area.width));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        FMap.getAsBytes(area.left, y, area.width, mask.data());
        if (std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; }))
            continue;
        frame.getPixels(area.left, y, pixels.data(), area.width);
        fillCentredLine(pixels.data(), mask.data(), area.width, area.left, FCenterX, FArea, y,
                        true, gradient, halftonePattern, inverseOperation);
        frame.setPixels(area.left, y, pixels.data(), area.width);
    }
}

// --- TContourGradientFill -------------------------------------------------------------------------

TContourGradientFill::TContourGradientFill(const TRectangle &area, const TBooleanMap &map) : FArea(area), FMap(map) {}

void TContourGradientFill::fillOutlineGradient(TFrame &frame, const TGradient &gradient,
                                               const THalftonePattern *halftonePattern) const
{
    TRectangle area = FArea;
    // The constructor stores the area unclipped, so both limits are applied here, before the mask
    // or the frame is read.
    area.clip(FMap.getSize());
    area.clip(frame.getRectangle());
    if (area.isEmpty())
        return;
    TBorderPixelDetector detector;
    detector.scan(FMap, area, smArea);

    // One slot per pixel of distance: the border gets the last slot, distance L - 1 and beyond
    // the first. A one-slot gradient has no steps; its slot goes everywhere.
    const int32_t steps = std::max(1, gradient.getLength() - 1);
    std::vector<uint8_t> pixels(size_t(area.width)), mask(size_t(area.width));
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        FMap.getAsBytes(area.left, y, area.width, mask.data());
        if (std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; }))
            continue;
        frame.getPixels(area.left, y, pixels.data(), area.width);
        for (int32_t i = 0; i < area.width; ++i) {
            if (!mask[i])
                continue;
            const int32_t x = area.left + i;
            // Without a border pixel the distance counts as 0, which gives t = 1. With five slots
            // steps is 4: distance 1 gives 0.75, distance 4 gives 0, and distance 6 gives -0.5,
            // which is passed on unclamped.
            const TBorderPixel *nearest = detector.getNearestPixel(x, y);
            const double distance = nearest ? nearest->distance : 0.0;
            const double t = 1.0 - distance / steps;
            pixels[i] = uint8_t(gradient.getPaletteIndexHalftone(t, x, y, halftonePattern));
        }
        frame.setPixels(area.left, y, pixels.data(), area.width);
    }
}
