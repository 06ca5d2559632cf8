/*
 * Turns cursor pictures into one-bit AND and XOR masks with a hot spot, and such masks back into
 * plain colours. buildCursorMasks sorts each pixel into a kind by its exact colour and stores the
 * kind as two bits; cursorDisplayPixels reads the bits back into kinds, so both must agree on row
 * size and bit order. doubleCursorPicture works on the picture itself and so has to come before
 * the masks are built.
 */
#include "core/CursorImage.h"

namespace {

constexpr uint32_t opaqueBlack = 0xFF000000u;
constexpr uint32_t opaqueWhite = 0xFFFFFFFFu;

bool maskBit(const std::vector<uint8_t> &mask, int32_t rowBytes, int32_t x, int32_t y)
{
    // Column 10 is byte 1 of its row (10 >> 3) and bit 0x20 (0x80 >> 2). Nothing is range-checked
    // here, so callers must stay inside the picture.
    return (mask[std::size_t(y) * std::size_t(rowBytes) + std::size_t(x >> 3)] & (0x80u >> (x & 7))) != 0;
}

} // namespace

TCursorPixelKind classifyCursorPixel(uint32_t pixel)
{
    switch (pixel) {
    case 0x00000000u:
    case 0x00FFFFFFu:
    case 0xFF808080u:
    case 0xFFFF00FFu:
        return cpkTransparent;
    case 0xFF0000FFu:
    case 0xFF00FFFFu:
        return cpkInverted;
    case 0xFF00FF00u:
    case 0xFFFFFFFFu:
        return cpkWhite;
    // Near misses land here as well: 0xFFFEFEFE is black, not white. So does the dark green hot
    // spot marker, while the other three markers have their kinds above.
    default:
        return cpkBlack;
    }
}

bool cursorAndBit(TCursorPixelKind kind)
{
    return kind == cpkTransparent || kind == cpkInverted;
}

bool cursorXorBit(TCursorPixelKind kind)
{
    return kind == cpkInverted || kind == cpkWhite;
}

bool isCursorHotSpotMarker(uint32_t pixel)
{
    return pixel == 0xFF008000u || pixel == 0xFF00FF00u || pixel == 0xFF00FFFFu || pixel == 0xFFFF00FFu;
}

void findCursorHotSpot(const uint32_t *pixels, int32_t width, int32_t height, int32_t &hotX, int32_t &hotY)
{
    hotX = 0;
    hotY = 0;
    if (!pixels || width <= 0 || height <= 0)
        return;
    // There is no early exit, so a later marker replaces an earlier one. In a doubled picture a
    // single marker at (3, 4) becomes a 2 by 2 block and the hot spot is (7, 9).
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (isCursorHotSpotMarker(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)])) {
                hotX = x;
                hotY = y;
            }
}

TCursorMasks buildCursorMasks(const uint32_t *pixels, int32_t width, int32_t height)
{
    TCursorMasks masks;
    // Rows are packed into whole bytes, hence the multiple of 8. A width of 0 in the result tells
    // the caller that no masks were made.
    if (!pixels || width <= 0 || height <= 0 || width % 8 != 0)
        return masks;
    masks.width = width;
    masks.height = height;
    const int32_t rowBytes = width / 8;
    masks.andMask.assign(std::size_t(rowBytes) * std::size_t(height), 0);
    masks.xorMask.assign(masks.andMask.size(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TCursorPixelKind kind = classifyCursorPixel(pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
            const std::size_t at = std::size_t(y) * std::size_t(rowBytes) + std::size_t(x >> 3);
            const uint8_t bit = uint8_t(0x80u >> (x & 7));
            if (cursorAndBit(kind))
                masks.andMask[at] |= bit;
            if (cursorXorBit(kind))
                masks.xorMask[at] |= bit;
        }
    // Taken from the picture, because the marker colours cannot be recovered from the masks.
    findCursorHotSpot(pixels, width, height, masks.hotSpotX, masks.hotSpotY);
    return masks;
}

std::vector<uint32_t> doubleCursorPicture(const uint32_t *pixels, int32_t width, int32_t height)
{
    std::vector<uint32_t> result;
    if (!pixels || width <= 0 || height <= 0)
        return result;
    const std::size_t outWidth = std::size_t(width) * 2;
    result.resize(outWidth * std::size_t(height) * 2);
    // Halving the output coordinates finds the source pixel: output (5, 3) comes from (2, 1).
    for (std::size_t y = 0; y < std::size_t(height) * 2; ++y)
        for (std::size_t x = 0; x < outWidth; ++x)
            result[y * outWidth + x] = pixels[(y / 2) * std::size_t(width) + x / 2];
    return result;
}

std::vector<uint32_t> cursorDisplayPixels(const TCursorMasks &masks)
{
    const int32_t width = masks.width;
    const int32_t height = masks.height;
    std::vector<uint32_t> result(std::size_t(width) * std::size_t(height), 0);
    if (width <= 0 || height <= 0)
        return result;
    const int32_t rowBytes = width / 8;
    auto kindAt = [&](int32_t x, int32_t y) {
        const bool andBit = maskBit(masks.andMask, rowBytes, x, y);
        const bool xorBit = maskBit(masks.xorMask, rowBytes, x, y);
        if (andBit)
            return xorBit ? cpkInverted : cpkTransparent;
        return xorBit ? cpkWhite : cpkBlack;
    };
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint32_t &out = result[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            switch (kindAt(x, y)) {
            case cpkWhite:
                out = opaqueWhite;
                break;
            case cpkBlack:
            case cpkInverted:
                out = opaqueBlack;
                break;
            case cpkTransparent:
                // Neighbours are judged by the masks, not by the pixels already written, so an
                // outline never grows an outline of its own. The inner break leaves only one loop;
                // the test for out == 0 ends the outer one.
                for (int32_t dy = -1; dy <= 1 && out == 0; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx;
                        const int32_t ny = y + dy;
                        if ((dx || dy) && nx >= 0 && ny >= 0 && nx < width && ny < height &&
                            kindAt(nx, ny) == cpkInverted) {
                            out = opaqueWhite;
                            break;
                        }
                    }
                break;
            }
        }
    return result;
}
