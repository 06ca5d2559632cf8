/*
 * Fills or copies the pixels picked by a one-bit mask, a run of set pixels at a time instead of
 * pixel by pixel. A row scanner turns each mask row into runs, which the fill writes with memset
 * and the combine copies with memcpy. Clearing and combining both go through the same masked fill
 * for the alpha plane. Cases the runs cannot serve, such as blending alpha or a mask clipped in
 * the middle of a byte, are handed to the frame's or planes' own routines.
 */
#include "tilemap/FloatingSelectionRows.h"

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstring>

namespace {

bool framePixelsPresent(const TFrame &frame)
{
    // The product is taken in 64 bits, so large dimensions cannot overflow before the comparison.
    return frame.Picture.Address() != nullptr && frame.Picture.size() >= int64_t(frame.width()) * frame.height();
}

// Calls span(first, count) for each stretch of set pixels of mask row y among its pixels
// x0 .. x0 + width - 1 (x0 a multiple of 8, within the map; the row cut to the map), first
// counted from x0.
template <typename TSpan>
void forEachSetSpan(const TBooleanMap &mask, int32_t x0, int32_t y, int32_t width, TSpan &&span)
{
    if (y < 0 || y >= mask.height())
        return;
    width = std::min(width, mask.width() - x0);
    // Mask rows are padded to whole bytes: with a width of 20 a row takes 3 bytes, so row 2 from
    // x0 = 8 starts at byte 7.
    const uint8_t *bits = mask.memory().Address() + int64_t(y) * ((mask.width() + 7) / 8) + x0 / 8;
    int32_t start = -1;
    for (int32_t x = 0; x < width; x += 8) {
        // Whole words of set or clear pixels at once: a cut or placed block is mostly either.
        while (width - x >= 64) {
            uint64_t word;
            std::memcpy(&word, bits + (x >> 3), 8);
            // Only all-ones and zero are tested, so byte order does not matter. A zero word met
            // while a run is open goes to the byte step, which finds where the run ends.
            if (word == ~uint64_t(0)) {
                if (start < 0)
                    start = x;
            } else if (word != 0 || start >= 0) {
                break;
            }
            x += 64;
        }
        // The word loop can end exactly at the width; going on would read a byte past the segment.
        if (x >= width)
            break;
        const int32_t count = std::min(8, width - x);
        // Bits beyond the segment (the row's spare bits among them) do not count.
        const auto b = uint8_t(bits[x >> 3] & uint8_t(0xFFu << (8 - count)));
        if (b == 0xFF) {
            if (start < 0)
                start = x;
            continue;
        }
        if (b == 0 && start < 0)
            continue;
        for (int32_t j = 0; j < count; ++j) {
            if (b & (0x80u >> j)) {
                if (start < 0)
                    start = x + j;
            } else if (start >= 0) {
                // For a width of 20 and bytes FF F0 00, the run opens at 0 and closes at x = 8, j
                // = 4, giving span(0, 12).
                span(start, x + j - start);
                start = -1;
            }
        }
    }
    // A run that touches the end of the row meets no clear bit, so it is reported here.
    if (start >= 0)
        span(start, width - start);
}

} // namespace

void fillFrameMasked(TFrame &frame, const TBooleanMap &mask, int32_t maskLeft, int32_t maskTop, uint8_t color)
{
    TRectangle target = TRectangle::fromValues(maskLeft, maskTop, mask.width(), mask.height());
    TRectangle source = mask.getSize();
    target.clipAndDelta(source, frame.getRectangle());
    if (target.isEmpty() || source.isEmpty() || !framePixelsPresent(frame))
        return;
    // The scanner starts on byte boundaries. A mask placed at -8 is clipped to source.left 8 and
    // can be scanned; at -3 it is 3, and the shape would shift.
    if ((source.left & 7) != 0) {
        frame.fill(mask, maskLeft, maskTop, color);
        return;
    }
    for (int32_t r = 0; r < target.height; ++r) {
        uint8_t *row = frame.Picture.Address() + int64_t(target.top + r) * frame.width() + target.left;
        forEachSetSpan(mask, source.left, source.top + r, target.width,
                       [row, color](int32_t first, int32_t count) { std::memset(row + first, color, size_t(count)); });
    }
}

void clearFramePlanesMasked(TFramePlanes &planes, int32_t frameIndex, const TBooleanMap &mask, TPoint position,
                            int32_t transparentColorEntry)
{
    // An entry of -1 means no transparent colour, and index 0 is written instead.
    if (TFrame *frame = planes.getFrame(fctIndexedColor, frameIndex))
        fillFrameMasked(*frame, mask, position.x, position.y,
                        transparentColorEntry == -1 ? uint8_t(0) : uint8_t(transparentColorEntry));
    if (TFrame *frame = planes.getFrame(fctAlpha, frameIndex))
        fillFrameMasked(*frame, mask, position.x, position.y, 0);
}

void combineFramePlanesMasked(TFramePlanes &source, int32_t sourceIndex, const TBooleanMap &mask, TFramePlanes &dest,
                              int32_t destIndex, int32_t originX, int32_t originY)
{
    const TFrame *sourceColor = source.getFrame(fctIndexedColor, sourceIndex);
    TFrame *destColor = dest.getFrame(fctIndexedColor, destIndex);
    if ((source.contains(fctAlpha) && dest.contains(fctAlpha)) || !sourceColor || !destColor) {
        source.combine(sourceIndex, &mask, dest, destIndex, originX, originY);
        return;
    }
    TRectangle destArea = TRectangle::fromValues(originX, originY, sourceColor->width(), sourceColor->height());
    TRectangle sourceArea = sourceColor->getRectangle();
    destArea.clipAndDelta(sourceArea, destColor->getRectangle());
    if (sourceArea.isEmpty() || destArea.isEmpty())
        return;
    // The copy below pairs mask row i and column 0 with the block's own origin, which holds only
    // if nothing was clipped off its left or top.
    if (sourceArea.left != 0 || sourceArea.top != 0 || !framePixelsPresent(*sourceColor) ||
        !framePixelsPresent(*destColor)) {
        source.combine(sourceIndex, &mask, dest, destIndex, originX, originY);
        return;
    }
    // As the frame's masked copy clips it: the source area within the source, then the target
    // within the destination.
    TRectangle from = sourceArea;
    TRectangle to = TRectangle::fromValues(destArea.left, destArea.top, sourceArea.width, sourceArea.height);
    from.clipAndDelta(to, sourceColor->getRectangle());
    to.clipAndDelta(from, destColor->getRectangle());
    const int32_t width = std::min(from.width, to.width);
    const int32_t height = std::min(from.height, to.height);
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t *in = sourceColor->Picture.Address() + int64_t(from.top + i) * sourceColor->width() + from.left;
        uint8_t *out = destColor->Picture.Address() + int64_t(to.top + i) * destColor->width() + to.left;
        // The mask may be smaller than the block: pixels beyond its edge yield no run and stay
        // untouched.
        forEachSetSpan(mask, 0, i, width, [in, out](int32_t first, int32_t count) {
            std::memcpy(out + first, in + first, size_t(count));
        });
    }
    // With alpha on both sides the function has already returned, so a destination alpha here
    // means the source has none, and the placed pixels become fully opaque.
    if (!dest.contains(fctAlpha))
        return;
    if (TFrame *destAlpha = dest.getFrame(fctAlpha, destIndex))
        fillFrameMasked(*destAlpha, mask, originX, originY, 255);
}
