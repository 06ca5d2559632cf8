/*
 * Keeps a mask as packed bits, one per pixel, the leftmost pixel in a byte's top bit and each row
 * padded to whole bytes. Coordinates are cut to or checked against the map first. The work then
 * runs on packed bytes through setBitRange(), applyBitRun() and scanBits(), or on a row unpacked
 * into a stack buffer. FClearRequired must be true whenever a bit may be set, because clear() and
 * limit() do nothing while it is false. assign(), crop(), rotate() and a resize() that keeps
 * contents build the new block in a second map and swap it in, so a failed allocation changes
 * nothing.
 */
#include "core/BooleanMap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/MathUtils.h"

namespace {

// Row buffers hold one value per pixel of the widest map, plus one for two-row work.
constexpr int32_t rowBufferSize = TBooleanMap::maxBooleanMapSize + 1;

// Selects the pixels from x to the end of its byte, as pixel 0 is the top bit: x = 3 gives 0x1F.
// ANDed with lastByteMask(), it selects a run that starts and ends in the same byte.
inline uint8_t firstByteMask(int32_t x) { return uint8_t(0xFFu >> (x & 7)); }
// Selects the pixels from the start of the byte up to and including lastX: lastX = 5 gives 0xFC.
inline uint8_t lastByteMask(int32_t lastX) { return uint8_t(0xFFu << (7 - (lastX & 7))); }

// The operation is a template argument of applyByte() and applyBitRun(), so it is chosen at
// compile time and the loops over bytes do not test it.
enum TBitRunOp : uint8_t { broCopy, broOr, broAnd, broAndNot };

// One target byte under mask combined with the source bits v lined up with it.
template <TBitRunOp Op>
inline uint8_t applyByte(uint8_t t, uint8_t v, uint8_t mask)
{
    // Each branch must leave the bits of t outside mask alone; broAnd does so by setting those
    // bits in v first. With t = 0xA5, v = 0x33 and mask = 0x0F the results are 0xA3 for copy, 0xA7
    // for or, 0xA1 for and, and 0xA4 for and-not.
    if constexpr (Op == broCopy)
        return uint8_t((t & ~mask) | (v & mask));
    else if constexpr (Op == broOr)
        return uint8_t(t | (v & mask));
    else if constexpr (Op == broAnd)
        return uint8_t(t & (v | ~mask));
    else
        return uint8_t(t & ~(v & mask));
}

// Combines count bits of a source row starting at pixel sourceX into a target row starting at
// pixel targetX, eight target pixels at a time; the target's bits outside the run stay. Only the
// source bytes holding the run are read. Source and target must not share bytes.
template <TBitRunOp Op>
void applyBitRun(uint8_t *target, int32_t targetX, const uint8_t *source, int32_t sourceX, int32_t count)
{
    // lastX is inclusive, so count must be at least 1. With targetX = 8 and count = 0 the last
    // byte would come before the first, and the aligned branch would still write to both.
    const int32_t lastX = targetX + count - 1;
    const int32_t firstByte = targetX >> 3;
    const int32_t lastByte = lastX >> 3;
    const int32_t sourceFirstByte = sourceX >> 3;
    const int32_t sourceLastByte = (sourceX + count - 1) >> 3;
    const int32_t delta = sourceX - targetX;
    if ((delta & 7) == 0) {
        // Same bit position within the bytes (maps at the same place, tile-aligned cells):
        // byte for byte.
        const int32_t shift = delta >> 3;
        // A run within one byte needs both masks at once; treated as separate first and last
        // bytes, it would change pixels on either side of the run.
        if (firstByte == lastByte) {
            target[firstByte] = applyByte<Op>(target[firstByte], source[firstByte + shift],
                                              uint8_t(firstByteMask(targetX) & lastByteMask(lastX)));
            return;
        }
        target[firstByte] = applyByte<Op>(target[firstByte], source[firstByte + shift], firstByteMask(targetX));
        uint8_t *t = target + firstByte + 1;
        const uint8_t *v = source + firstByte + 1 + shift;
        // This is 0 when the first and last byte are neighbours; the loop then does nothing and
        // the two masked bytes make up the whole run.
        const int32_t whole = lastByte - firstByte - 1;
        for (int32_t j = 0; j < whole; ++j)
            t[j] = applyByte<Op>(t[j], v[j], 0xFF);
        target[lastByte] = applyByte<Op>(target[lastByte], source[lastByte + shift], lastByteMask(lastX));
        return;
    }
    // Bytes outside the run read as 0 instead of being fetched, since they may lie before or after
    // the source block. Their bits only ever land on target bits that the mask excludes.
    auto sourceByte = [&](int32_t k) -> uint32_t {
        return k < sourceFirstByte || k > sourceLastByte ? 0u : source[k];
    };
    // Each target byte takes eight source bits that straddle two source bytes. With targetX = 2,
    // sourceX = 5 and count = 6, delta is 3, so source bits 3 to 10 are lined up with target bits
    // 0 to 7, and the mask 0x3F keeps source bits 5 to 10.
    for (int32_t j = firstByte; j <= lastByte; ++j) {
        uint8_t mask = 0xFF;
        if (j == firstByte)
            mask &= firstByteMask(targetX);
        if (j == lastByte)
            mask &= lastByteMask(lastX);
        // Source bit of the target byte's first bit; below the run only for masked-out bits.
        const int32_t p = j * 8 + delta;
        // With targetX = 5 and sourceX = 2, p is -3 for the first byte, which gives k = -1 and
        // offset = 5. sourceByte(-1) yields 0, and source bit 2 still arrives at target bit 5.
        const int32_t k = p >> 3; // rounds down, also for negative p
        const int32_t offset = p & 7;
        // The two bytes form a 16-bit window with the earlier pixels on top. Shifting right by 8 -
        // offset brings the eight bits that begin at offset into the low byte, and the cast drops
        // those before them.
        const uint32_t window = (sourceByte(k) << 8) | sourceByte(k + 1);
        target[j] = applyByte<Op>(target[j], uint8_t(window >> (8 - offset)), mask);
    }
}

} // namespace

TBooleanMap::TBooleanMap()
{
    // A placeholder: whoever makes a map gives it its size next, and that allocation counts.
    if (!resize(4, 4, false))
        absorbMemoryShortfall();
}

TBooleanMap::~TBooleanMap() = default;

// Returns false when the size is out of range or the memory cannot be had. With keepContents the
// map is then unchanged; without it the map ends up 0 by 0, so the caller must not count on the
// old size or bits.
bool TBooleanMap::resize(int32_t width, int32_t height, bool keepContents)
{
    // An unchanged size returns before anything is cleared, so the old bits survive even with
    // keepContents false. A caller that needs an empty map has to call clear() itself.
    if (width == FWidth && height == FHeight)
        return true;
    // Row and column work goes through fixed buffers; a larger map would overrun them.
    bool ok = width >= 0 && height >= 0 && width <= maxBooleanMapSize && height <= maxBooleanMapSize;
    if (ok && keepContents) {
        // The new block is made whole before the old one goes: a map that cannot be had leaves
        // this one as it was.
        TBooleanMap resized;
        if (!resized.resize(width, height, false))
            return false;
        // Only the part common to both sizes is copied. Pixels gained by growing stay clear,
        // because the inner resize() has just cleared the new block.
        resized.setValues(0, 0, *this, getSize());
        swapContents(resized);
        return true;
    }
    // The block's contents are unknown after the allocation, so the flag has to be raised here;
    // otherwise clear() below could return without wiping it.
    FClearRequired = true;
    if (ok) {
        // Rows are rounded up to a multiple of 8 pixels so that each begins on a byte boundary: a
        // width of 13 takes 16 bits, and 3 such rows take 6 bytes.
        const uint32_t internalWidth = (uint32_t(width) + 7u) & ~7u;
        ok = FMemory.Resize(int64_t((internalWidth * uint32_t(height) + 7u) / 8u));
    } else {
        FMemory.Resize(0);
    }
    if (!ok) {
        FWidth = 0;
        FHeight = 0;
        FInternalWidth = 0;
        return false;
    }
    FWidth = width;
    FInternalWidth = (width + 7) & ~7;
    FHeight = height;
    clear();
    return true;
}

// Wipes the block only if something may have been set since the last wipe, which makes repeated
// calls cheap. Code that sets bits without raising FClearRequired would leave them standing here.
void TBooleanMap::clear()
{
    if (!FClearRequired)
        return;
    if (FMemory.Address())
        std::memset(FMemory.Address(), 0, size_t(FMemory.size()));
    FClearRequired = false;
}

// Sets the padding bits behind each row's last pixel as well. The pixel queries are unaffected,
// since they stop at FWidth, but the raw bytes of two maps with equal pixels can differ after
// this.
void TBooleanMap::fill()
{
    if (FMemory.Address())
        std::memset(FMemory.Address(), 0xFF, size_t(FMemory.size()));
    FClearRequired = true;
}

// Padding bits are flipped along with the pixels. The flag is raised without looking, because a
// map that was clear is now full.
void TBooleanMap::invert()
{
    uint8_t *p = FMemory.Address();
    const int64_t size = FMemory.size();
    for (int64_t i = 0; p && i < size; ++i)
        p[i] = uint8_t(~p[i]);
    FClearRequired = true;
}

// Returns false, with this map untouched, if a block of the source's size cannot be had. Assigning
// a map to itself is accepted and does nothing.
bool TBooleanMap::assign(const TBooleanMap &source)
{
    if (&source == this)
        return true;
    if (source.FWidth != FWidth || source.FHeight != FHeight) {
        // The block of the new size is had before the old one goes: a copy that cannot be made
        // leaves this map as it was, not empty.
        TBooleanMap sized;
        if (!sized.resize(source.FWidth, source.FHeight, false))
            return false;
        swapContents(sized);
    }
    // The sizes agree by now, so both blocks have the same row layout and can be copied as they
    // are, padding included. The test for a positive count skips maps without a block.
    const int64_t count = std::min(FMemory.size(), source.FMemory.size());
    if (count > 0)
        std::memcpy(FMemory.Address(), source.FMemory.Address(), size_t(count));
    // Raised even if the source was clear; a needless true only costs one wipe later, whereas a
    // wrong false would make clear() skip set bits.
    FClearRequired = true;
    return true;
}

uint32_t TBooleanMap::getHash()
{
    return FMemory.getHash(true);
}

// --- single pixels --------------------------------------------------------------------------

void TBooleanMap::setValue(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    // The byte comes from the bit offset and the bit from x alone, as rows start on byte
    // boundaries: x = 10 is bit 0x20 of the row's second byte.
    FMemory.Address()[bitOffset(x, y) >> 3] |= uint8_t(128u >> (x & 7));
    FClearRequired = true;
}

// Leaves FClearRequired as it is: clearing a pixel cannot make a clean map dirty, and whether
// other pixels remain set would take a scan to find out.
void TBooleanMap::clearValue(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    FMemory.Address()[bitOffset(x, y) >> 3] &= uint8_t(~(128u >> (x & 7)));
}

void TBooleanMap::invertValue(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    FMemory.Address()[bitOffset(x, y) >> 3] ^= uint8_t(128u >> (x & 7));
    FClearRequired = true;
}

// Pixels outside the map read as clear, so callers may probe neighbours across the border without
// checking first.
bool TBooleanMap::getValue(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return false;
    return (FMemory.Address()[bitOffset(x, y) >> 3] & (128u >> (x & 7))) != 0;
}

// --- row and column segments ----------------------------------------------------------------

bool TBooleanMap::clipRowSegment(int32_t &x, int32_t y, int32_t &count) const
{
    return y >= 0 && y < FHeight && clipRun(x, count, FWidth);
}

bool TBooleanMap::clipColumnSegment(int32_t x, int32_t &y, int32_t &count) const
{
    return x >= 0 && x < FWidth && clipRun(y, count, FHeight);
}

// The buffer is not moved along with a clipped x, so bytes[0] stands for the first pixel inside
// the map. If the segment is wholly outside, the buffer is left unwritten.
void TBooleanMap::getAsBytes(int32_t x, int32_t y, int32_t valueCount, uint8_t *bytes) const
{
    if (!clipRowSegment(x, y, valueCount))
        return;
    FMemory.getBitsAsBytes(bytes, bitOffset(x, y) >> 3, valueCount, x & 7);
}

void TBooleanMap::setAsBytes(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes)
{
    if (!clipRowSegment(x, y, valueCount))
        return;
    FMemory.setBytesAsBits(bytes, bitOffset(x, y) >> 3, valueCount, x & 7);
    FClearRequired = true;
}

void TBooleanMap::getAsBytesVertical(int32_t x, int32_t y, int32_t valueCount, uint8_t *bytes) const
{
    if (!clipColumnSegment(x, y, valueCount))
        return;
    // A column is walked by stepping one row's bytes at a time, FInternalWidth / 8, while the bit
    // position x & 7 stays the same.
    FMemory.getBitsAsBytesStep(bytes, bitOffset(x, y) >> 3, valueCount, FInternalWidth / 8, x & 7);
}

void TBooleanMap::setAsBytesVertical(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes)
{
    if (!clipColumnSegment(x, y, valueCount))
        return;
    FMemory.setBytesAsBitsStep(bytes, bitOffset(x, y) >> 3, valueCount, FInternalWidth / 8, x & 7);
    FClearRequired = true;
}

void TBooleanMap::getAsDoubleWords(int32_t x, int32_t y, int32_t valueCount, uint32_t *doubleWords) const
{
    if (!clipRowSegment(x, y, valueCount))
        return;
    // The clipped count cannot exceed the map's width, which resize() limits to maxBooleanMapSize,
    // so the run fits the fixed buffer.
    uint8_t row[rowBufferSize];
    FMemory.getBitsAsBytes(row, bitOffset(x, y) >> 3, valueCount, x & 7);
    for (int32_t i = 0; i < valueCount; ++i)
        doubleWords[i] = row[i];
}

// Pixels whose byte is 0 are cleared and the others in the segment keep their value; a nonzero
// byte never sets a pixel. The segment is unpacked, changed and packed back.
void TBooleanMap::logicAnd(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes)
{
    if (!clipRowSegment(x, y, valueCount))
        return;
    uint8_t row[rowBufferSize];
    const int64_t offset = bitOffset(x, y) >> 3;
    FMemory.getBitsAsBytes(row, offset, valueCount, x & 7);
    for (int32_t i = 0; i < valueCount; ++i)
        if (bytes[i] == 0)
            row[i] = 0;
    FMemory.setBytesAsBits(row, offset, valueCount, x & 7);
    FClearRequired = true;
}

void TBooleanMap::logicOr(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes)
{
    if (!clipRowSegment(x, y, valueCount))
        return;
    uint8_t row[rowBufferSize];
    const int64_t offset = bitOffset(x, y) >> 3;
    FMemory.getBitsAsBytes(row, offset, valueCount, x & 7);
    for (int32_t i = 0; i < valueCount; ++i)
        row[i] |= bytes[i];
    FMemory.setBytesAsBits(row, offset, valueCount, x & 7);
    FClearRequired = true;
}

// Does no clipping and leaves FClearRequired to the caller. The run must lie inside the row and
// hold at least one pixel, because the end masks are applied even for a count of 0.
void TBooleanMap::setBitRange(int32_t y, int32_t x, int32_t count, bool value)
{
    uint8_t *row = FMemory.Address() + (bitOffset(0, y) >> 3);
    const int32_t lastX = x + count - 1;
    const int32_t firstByte = x >> 3;
    const int32_t lastByte = lastX >> 3;
    auto apply = [value](uint8_t &b, uint8_t mask) {
        if (value)
            b |= mask;
        else
            b &= uint8_t(~mask);
    };
    if (firstByte == lastByte) {
        apply(row[firstByte], uint8_t(firstByteMask(x) & lastByteMask(lastX)));
        return;
    }
    // For x = 5 and count = 14 the last pixel is 18: mask 0x07 takes 3 pixels in byte 0, byte 1 is
    // filled whole, and mask 0xE0 takes the other 3 in byte 2.
    apply(row[firstByte], firstByteMask(x));
    if (lastByte - firstByte > 1)
        std::memset(row + firstByte + 1, value ? 0xFF : 0x00, size_t(lastByte - firstByte - 1));
    apply(row[lastByte], lastByteMask(lastX));
}

void TBooleanMap::fill(int32_t x, int32_t y, int32_t width, bool value)
{
    if (!clipRowSegment(x, y, width))
        return;
    setBitRange(y, x, width, value);
    FClearRequired = true;
}

void TBooleanMap::getAsBits(int32_t x, int32_t y, int32_t valueCount, uint8_t *bits) const
{
    // A row outside the map would address the bytes of another row.
    if (x < 0 || y < 0 || y >= FHeight)
        return;
    // The sum with x is made in 64 bits, so a very large valueCount is cut at the row's end
    // instead of overflowing.
    int64_t count = valueCount;
    if (int64_t(x) + count > FWidth)
        count = int64_t(FWidth) - x;
    if (count <= 0)
        return;
    // Whole bytes are moved without shifting, so x must be a multiple of 8 for the first bit of
    // the buffer to be pixel x. The count is rounded up: 13 pixels need 2 bytes in the buffer.
    FMemory.getBytes(bits, (bitOffset(x, y) + 7) / 8, (count + 7) / 8);
}

void TBooleanMap::setAsBits(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bits)
{
    if (x < 0 || y < 0 || y >= FHeight)
        return;
    int64_t count = valueCount;
    if (int64_t(x) + count > FWidth)
        count = int64_t(FWidth) - x;
    if (count <= 0)
        return;
    // The last byte is replaced whole, so with a count of 5 the three pixels after the run take
    // their values from the buffer too.
    FMemory.setBytes(bits, (bitOffset(x, y) + 7) / 8, (count + 7) / 8);
    FClearRequired = true;
}

// --- areas and other maps -------------------------------------------------------------------

void TBooleanMap::fill(const TRectangle &rectangle, bool value)
{
    const TRectangle area = getSize().getOverlay(rectangle);
    if (area.isEmpty())
        return;
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        setBitRange(y, area.left, area.width, value);
    FClearRequired = true;
}

// Clears everything outside area and leaves the inside alone. Since bits are only removed, a map
// already known to be clear needs no work, and the flag can stay as it is.
void TBooleanMap::limit(const TRectangle &area)
{
    if (!FClearRequired || FWidth == 0)
        return;
    const int64_t top = area.top;
    const int64_t left = area.left;
    const int64_t bottom = area.getBottom();
    const int64_t right = area.getRight();
    for (int32_t y = 0; y < FHeight; ++y) {
        // bottom and right are inclusive here, so the row at bottom is kept and clearing on the
        // right starts at right + 1.
        if (y < top || y > bottom) {
            setBitRange(y, 0, FWidth, false);
            continue;
        }
        // With a width of 20, left = 4 and right = 11, this clears pixels 0 to 3 and the next step
        // clears 12 to 19. The clamps cover an area beside the map, and the conditions keep both
        // counts at 1 or more, as setBitRange() needs.
        if (left > 0)
            setBitRange(y, 0, int32_t(std::min<int64_t>(left, FWidth)), false);
        if (right < int64_t(FWidth) - 1) {
            const int64_t from = std::max<int64_t>(right + 1, 0);
            setBitRange(y, int32_t(from), int32_t(FWidth - from), false);
        }
    }
}

// The one routine behind setValues(), add(), subtract() and the logicOr() forms that take a
// position. Pixels with no counterpart in the source keep their value in each mode, even when
// copying.
void TBooleanMap::combine(int32_t x, int32_t y, const TBooleanMap &source, const TRectangle &sourceArea,
                          TCombineMode mode)
{
    TRectangle s = sourceArea;
    // The target starts with the source area's size and is cut to this map, and the source area is
    // cut to match. The smaller width and height are used afterwards, so neither side can be
    // overrun.
    TRectangle t = TRectangle::fromValues(x, y, s.width, s.height);
    t.clipAndDelta(s, getSize());
    // Cut the source side as well, so that pixels outside the source count as absent rather
    // than shifting the row.
    s.clipAndDelta(t, source.getSize());
    if (s.isEmpty() || t.isEmpty())
        return;
    const int32_t width = std::min(s.width, t.width);
    const int32_t height = std::min(s.height, t.height);
    // Copying within one map downwards must start at the bottom row.
    const bool bottomUp = &source == this && t.top > s.top;
    // Needs two separate maps, because applyBitRun() reads source bytes while writing target bytes
    // and would pick up its own results if they overlapped.
    if (&source != this) {
        // Whole bytes instead of a byte per pixel: masks are merged on every painting step and
        // copied whole on every placement.
        const uint8_t *sourceBlock = source.FMemory.Address();
        uint8_t *ownBlock = FMemory.Address();
        for (int32_t r = 0; r < height; ++r) {
            uint8_t *own = ownBlock + (bitOffset(0, t.top + r) >> 3);
            const uint8_t *from = sourceBlock + (source.bitOffset(0, s.top + r) >> 3);
            if (mode == cmCopy)
                applyBitRun<broCopy>(own, t.left, from, s.left, width);
            else if (mode == cmOr)
                applyBitRun<broOr>(own, t.left, from, s.left, width);
            else
                applyBitRun<broAndNot>(own, t.left, from, s.left, width);
        }
        FClearRequired = true;
        return;
    }
    uint8_t sourceRow[rowBufferSize];
    uint8_t ownRow[rowBufferSize];
    for (int32_t i = 0; i < height; ++i) {
        // Moving rows 0 to 3 down by one must begin with row 3 to 4; starting with row 0 would
        // overwrite row 1 before it was read. Overlap within a row is harmless, as the row is
        // buffered before it is written.
        const int32_t r = bottomUp ? height - 1 - i : i;
        source.getAsBytes(s.left, s.top + r, width, sourceRow);
        if (mode == cmCopy) {
            setAsBytes(t.left, t.top + r, width, sourceRow);
            continue;
        }
        getAsBytes(t.left, t.top + r, width, ownRow);
        if (mode == cmOr) {
            for (int32_t c = 0; c < width; ++c)
                ownRow[c] |= sourceRow[c];
        } else {
            for (int32_t c = 0; c < width; ++c)
                if (sourceRow[c])
                    ownRow[c] = 0;
        }
        setAsBytes(t.left, t.top + r, width, ownRow);
    }
    FClearRequired = true;
}

void TBooleanMap::setValues(int32_t x, int32_t y, const TBooleanMap &source, const TRectangle &sourceArea)
{
    combine(x, y, source, sourceArea, cmCopy);
}

void TBooleanMap::setValues(int32_t x, int32_t y, const TBooleanMap &source)
{
    combine(x, y, source, source.getSize(), cmCopy);
}

void TBooleanMap::add(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea)
{
    combine(x, y, boolBitmap, sourceArea, cmOr);
}

void TBooleanMap::add(int32_t x, int32_t y, const TBooleanMap &boolBitmap)
{
    combine(x, y, boolBitmap, boolBitmap.getSize(), cmOr);
}

void TBooleanMap::subtract(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea)
{
    combine(x, y, boolBitmap, sourceArea, cmSubtract);
}

void TBooleanMap::subtract(int32_t x, int32_t y, const TBooleanMap &boolBitmap)
{
    combine(x, y, boolBitmap, boolBitmap.getSize(), cmSubtract);
}

void TBooleanMap::logicOr(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea)
{
    combine(x, y, boolBitmap, sourceArea, cmOr);
}

void TBooleanMap::logicOr(int32_t x, int32_t y, const TBooleanMap &boolBitmap)
{
    combine(x, y, boolBitmap, boolBitmap.getSize(), cmOr);
}

// The rectangle means the same coordinates in both maps; nothing is shifted, unlike the forms that
// take a position.
void TBooleanMap::logicOr(const TRectangle &rect, const TBooleanMap &boolBitmap)
{
    const TRectangle area = getSize().getOverlay(rect);
    if (area.isEmpty())
        return;
    // Pixels beyond the other map count as clear: nothing is added there.
    const int32_t inside = std::clamp(boolBitmap.FWidth - area.left, 0, area.width);
    // ORing a map with itself changes nothing, so it is skipped rather than breaking
    // applyBitRun()'s rule on shared bytes. The test on inside keeps empty runs away from it.
    for (int32_t y = area.top; y < area.top + area.height && y < boolBitmap.FHeight && inside > 0; ++y)
        if (&boolBitmap != this)
            applyBitRun<broOr>(FMemory.Address() + (bitOffset(0, y) >> 3), area.left,
                               boolBitmap.FMemory.Address() + (boolBitmap.bitOffset(0, y) >> 3), area.left, inside);
    FClearRequired = true;
}

void TBooleanMap::logicAnd(const TRectangle &rect, const TBooleanMap &boolBitmap)
{
    const TRectangle area = getSize().getOverlay(rect);
    if (area.isEmpty())
        return;
    // Pixels beyond the other map count as clear: they clear ours.
    const int32_t inside = std::clamp(boolBitmap.FWidth - area.left, 0, area.width);
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        // kept is how many pixels of this row the other map covers. If it is 10 wide and the area
        // starts at 6 with a width of 8, then 4 pixels are ANDed and pixels 10 to 13 are cleared.
        // For a map with itself kept is the full width, so nothing changes.
        int32_t kept = y < boolBitmap.FHeight ? inside : 0;
        if (kept > 0 && &boolBitmap != this)
            applyBitRun<broAnd>(FMemory.Address() + (bitOffset(0, y) >> 3), area.left,
                                boolBitmap.FMemory.Address() + (boolBitmap.bitOffset(0, y) >> 3), area.left, kept);
        if (kept < area.width)
            setBitRange(y, area.left + kept, area.width - kept, false);
    }
    FClearRequired = true;
}

// Affects only the pixels under the placed map; those beside it keep their value, whereas the
// rectangle form clears what the other map does not cover.
void TBooleanMap::logicAnd(int32_t x, int32_t y, const TBooleanMap &boolBitmap)
{
    const TRectangle area =
        getSize().getOverlay(TRectangle::fromValues(x, y, boolBitmap.width(), boolBitmap.height()));
    if (area.isEmpty())
        return;
    // The other map is read where it lies under the clipped area, so that a map placed partly
    // left of or above this one stays aligned.
    const int32_t otherLeft = area.left - x;
    const int32_t otherTop = area.top - y;
    if (&boolBitmap != this) {
        for (int32_t r = 0; r < area.height; ++r)
            applyBitRun<broAnd>(FMemory.Address() + (bitOffset(0, area.top + r) >> 3), area.left,
                                boolBitmap.FMemory.Address() + (boolBitmap.bitOffset(0, otherTop + r) >> 3),
                                otherLeft, area.width);
        FClearRequired = true;
        return;
    }
    // A map combined with itself shifted: each row is read whole before it is written.
    uint8_t other[rowBufferSize];
    uint8_t own[rowBufferSize];
    for (int32_t r = 0; r < area.height; ++r) {
        boolBitmap.getAsBytes(otherLeft, otherTop + r, area.width, other);
        getAsBytes(area.left, area.top + r, area.width, own);
        for (int32_t c = 0; c < area.width; ++c)
            if (other[c] == 0)
                own[c] = 0;
        setAsBytes(area.left, area.top + r, area.width, own);
    }
    FClearRequired = true;
}

// --- queries --------------------------------------------------------------------------------

namespace {

// Scans the packed bits x .. x + count - 1 of one row: whether any is set / any is clear.
struct RowScan {
    bool anySet = false;
    bool anyClear = false;
};

// Tells in one pass whether the run holds set and clear pixels. The masks keep neighbouring pixels
// and row padding out of the answer. The run must hold at least one pixel, which callers ensure by
// returning early for empty areas.
RowScan scanBits(const uint8_t *row, int32_t x, int32_t count)
{
    RowScan result;
    const int32_t lastX = x + count - 1;
    const int32_t firstByte = x >> 3;
    const int32_t lastByte = lastX >> 3;
    auto look = [&result](uint8_t b, uint8_t mask) {
        if (b & mask)
            result.anySet = true;
        // Some pixel under the mask is clear unless all of its bits survive: 0xF0 under mask 0x3C
        // leaves 0x30, which makes the run both set and clear.
        if ((b & mask) != mask)
            result.anyClear = true;
    };
    if (firstByte == lastByte) {
        look(row[firstByte], uint8_t(firstByteMask(x) & lastByteMask(lastX)));
        return result;
    }
    look(row[firstByte], firstByteMask(x));
    // Stops as soon as both kinds have been seen, since further bytes cannot change the result.
    for (int32_t i = firstByte + 1; i < lastByte && !(result.anySet && result.anyClear); ++i)
        look(row[i], 0xFF);
    look(row[lastByte], lastByteMask(lastX));
    return result;
}

} // namespace

TRectangle TBooleanMap::getMinArea() const
{
    return getMinArea(getSize());
}

// Finds the bounding box of the set pixels inside overallArea, given relative to that area's
// corner and not to the map's. The result is empty when no pixel is set.
TRectangle TBooleanMap::getMinArea(const TRectangle &overallArea) const
{
    if (overallArea.isEmpty())
        return TRectangle::emptyRectangle();
    const TRectangle area = getSize().getOverlay(overallArea);
    if (area.isEmpty())
        return TRectangle::emptyRectangle();
    bool found = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint8_t row[rowBufferSize];
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        getAsBytes(area.left, y, area.width, row);
        int32_t first = -1, last = -1;
        for (int32_t c = 0; c < area.width; ++c)
            if (row[c]) {
                if (first < 0)
                    first = c;
                last = c;
            }
        if (first < 0)
            continue;
        // Relative to the requested area's top-left corner.
        const int32_t cx1 = area.left - overallArea.left + first;
        const int32_t cx2 = area.left - overallArea.left + last;
        const int32_t cy = y - overallArea.top;
        if (!found) {
            minX = cx1;
            maxX = cx2;
            minY = maxY = cy;
            found = true;
        } else {
            minX = std::min(minX, cx1);
            maxX = std::max(maxX, cx2);
            // Rows are visited from top to bottom, so the latest row with a set pixel is the
            // lowest one; minY was settled by the first.
            maxY = cy;
        }
    }
    if (!found)
        return TRectangle::emptyRectangle();
    return TRectangle::fromPoints(TPoint(minX, minY), TPoint(maxX, maxY));
}

bool TBooleanMap::isEmpty() const
{
    return isEmpty(getSize());
}

// An area wholly outside the map, or a map without pixels, counts as empty.
bool TBooleanMap::isEmpty(const TRectangle &rect) const
{
    const TRectangle area = getSize().getOverlay(rect);
    if (area.isEmpty())
        return true;
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        if (scanBits(FMemory.Address() + (bitOffset(0, y) >> 3), area.left, area.width).anySet)
            return false;
    return true;
}

bool TBooleanMap::isSet(const TRectangle &area) const
{
    // With no pixel to contradict it, an empty area counts as set; a 0 by 0 map is therefore both
    // empty and set.
    if (area.isEmpty())
        return true;
    // Pixels outside the map count as clear.
    if (!getSize().isCovering(area))
        return false;
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        if (scanBits(FMemory.Address() + (bitOffset(0, y) >> 3), area.left, area.width).anyClear)
            return false;
    return true;
}

bool TBooleanMap::isSet() const
{
    return isSet(getSize());
}

// Looks only at the part inside the map, so an area reaching over the border is not mixed for that
// reason alone, though isSet() would return false for it.
bool TBooleanMap::isMixed(const TRectangle &area) const
{
    const TRectangle clipped = getSize().getOverlay(area);
    if (clipped.isEmpty())
        return false;
    RowScan total;
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y) {
        const RowScan row = scanBits(FMemory.Address() + (bitOffset(0, y) >> 3), clipped.left, clipped.width);
        // The findings are gathered over the rows, so a full row followed by a clear one is mixed
        // although neither row is by itself.
        total.anySet |= row.anySet;
        total.anyClear |= row.anyClear;
        if (total.anySet && total.anyClear)
            return true;
    }
    return false;
}

bool TBooleanMap::isRectangle() const
{
    // The set pixels form a rectangle when their bounding box has no gap. The box of the whole map
    // is relative to (0, 0), so isMixed() can take it directly. A map without set pixels is ruled
    // out first, as its empty box would not be mixed either.
    return !isEmpty() && !isMixed(getMinArea());
}

// Compares the other map with the part of this one that starts at x, y. It must fit completely;
// any overhang gives false, and the 64-bit sums keep large positions from wrapping.
bool TBooleanMap::equalsOther(int32_t x, int32_t y, const TBooleanMap &boolBitmap) const
{
    if (x < 0 || y < 0 || int64_t(x) + boolBitmap.FWidth > FWidth || int64_t(y) + boolBitmap.FHeight > FHeight)
        return false;
    uint8_t other[rowBufferSize];
    uint8_t own[rowBufferSize];
    const int32_t w = boolBitmap.FWidth;
    for (int32_t r = 0; r < boolBitmap.FHeight && w > 0; ++r) {
        // Rows are compared by pixel and not by raw byte, because the run may start at any bit and
        // the padding of equal maps can differ after fill() or invert().
        boolBitmap.getAsBytes(0, r, w, other);
        getAsBytes(x, y + r, w, own);
        for (int32_t c = 0; c < w; ++c)
            if ((other[c] != 0) != (own[c] != 0))
                return false;
    }
    return true;
}

bool TBooleanMap::equalsOther(const TBooleanMap &boolBitmap) const
{
    return FWidth == boolBitmap.FWidth && FHeight == boolBitmap.FHeight && equalsOther(0, 0, boolBitmap);
}

// Returns the box around all differing pixels in the maps' own coordinates, unlike getMinArea(),
// whose result is relative to the area passed in.
TRectangle TBooleanMap::getMinDifference(const TBooleanMap &other, const TRectangle &areaToCheck) const
{
    if (FWidth != other.FWidth || FHeight != other.FHeight)
        return emptyRectangleValue;
    const TRectangle area = getSize().getOverlay(areaToCheck);
    if (area.isEmpty())
        return TRectangle::emptyRectangle();
    bool found = false;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    uint8_t a[rowBufferSize];
    uint8_t b[rowBufferSize];
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        getAsBytes(area.left, y, area.width, a);
        other.getAsBytes(area.left, y, area.width, b);
        int32_t first = -1, last = -1;
        for (int32_t c = 0; c < area.width; ++c)
            if (a[c] != b[c]) {
                if (first < 0)
                    first = c;
                last = c;
            }
        if (first < 0)
            continue;
        if (!found) {
            minX = area.left + first;
            maxX = area.left + last;
            minY = maxY = y;
            found = true;
        } else {
            minX = std::min(minX, area.left + first);
            maxX = std::max(maxX, area.left + last);
            maxY = y;
        }
    }
    if (!found)
        return TRectangle::emptyRectangle();
    return TRectangle::fromDots(minX, minY, maxX, maxY);
}

// --- copies and geometry --------------------------------------------------------------------

std::unique_ptr<TBooleanMap> TBooleanMap::createCopy() const
{
    return createCopy(getSize());
}

// Exchanges blocks without allocating, so it cannot fail. FClearRequired describes the block and
// has to travel with it; a field left out here would no longer match the memory.
void TBooleanMap::swapContents(TBooleanMap &other) noexcept
{
    FMemory.swap(other.FMemory);
    std::swap(FWidth, other.FWidth);
    std::swap(FInternalWidth, other.FInternalWidth);
    std::swap(FHeight, other.FHeight);
    std::swap(FClearRequired, other.FClearRequired);
}

std::unique_ptr<TBooleanMap> TBooleanMap::createCopy(const TRectangle &area) const
{
    auto copy = std::make_unique<TBooleanMap>();
    // Negative sizes become 0. Parts of area outside this map stay clear in the copy, as resize()
    // cleared them and setValues() writes only where a source pixel exists.
    if (!copy->resize(std::max(area.width, 0), std::max(area.height, 0), false))
        return nullptr;
    copy->setValues(0, 0, *this, area);
    return copy;
}

void TBooleanMap::crop(const TRectangle &area)
{
    // The new bits are taken over whole: assigning them would free the old ones first, and a
    // failed allocation then would leave an empty map.
    if (std::unique_ptr<TBooleanMap> copy = createCopy(area))
        swapContents(*copy);
}

// Takes for each new pixel the old one at the proportional position, rounded down, without
// blending. A failed allocation gives a null pointer, and a side of 0 in either map gives a copy
// with no pixel set.
std::unique_ptr<TBooleanMap> TBooleanMap::createScaledCopy(int32_t width, int32_t height) const
{
    auto copy = std::make_unique<TBooleanMap>();
    if (!copy->resize(width, height, false))
        return nullptr;
    if (FWidth == 0 || FHeight == 0 || width == 0 || height == 0)
        return copy;
    // The column mapping is the same for every row, so it is worked out once. Scaling 10 columns
    // to 4 reads columns 0, 2, 5 and 7; the clamp keeps the index inside the source row.
    std::vector<int32_t> sourceColumn(static_cast<size_t>(width));
    for (int32_t c = 0; c < width; ++c)
        sourceColumn[size_t(c)] =
            std::clamp(int32_t(double(c) / double(width) * double(FWidth)), 0, FWidth - 1);
    uint8_t source[rowBufferSize];
    uint8_t target[rowBufferSize];
    for (int32_t r = 0; r < height; ++r) {
        const int32_t sourceRow = std::clamp(int32_t(double(r) / double(height) * double(FHeight)), 0, FHeight - 1);
        getAsBytes(0, sourceRow, FWidth, source);
        for (int32_t c = 0; c < width; ++c)
            target[c] = source[sourceColumn[size_t(c)]];
        copy->setAsBytes(0, r, width, target);
    }
    return copy;
}

// Sets every pixel that has a set neighbour to its left, right, top or bottom, so a single pixel
// becomes a cross of five. Diagonal neighbours do not count, and the map keeps its size, so growth
// ends at the border.
void TBooleanMap::enlarge()
{
    if (FWidth == 0 || FHeight == 0)
        return;
    // The original rows above, at and below the current one, each with a clear pixel on either
    // side, so that the neighbour test needs no edge cases.
    const size_t stride = size_t(FWidth) + 2;
    std::vector<uint8_t> rows(stride * 3, 0);
    std::vector<uint8_t> out(static_cast<size_t>(FWidth));
    uint8_t *above = rows.data();
    uint8_t *current = above + stride;
    uint8_t *below = current + stride;
    getAsBytes(0, 0, FWidth, current + 1);
    for (int32_t y = 0; y < FHeight; ++y) {
        // The next row is read before the current one is written back, so the test always sees
        // original pixels and growth does not spread further down. Below the last row a clear one
        // stands in.
        if (y + 1 < FHeight)
            getAsBytes(0, y + 1, FWidth, below + 1);
        else
            std::memset(below, 0, stride);
        for (int32_t x = 0; x < FWidth; ++x)
            out[size_t(x)] = current[x + 1] | current[x] | current[x + 2] | above[x + 1] | below[x + 1];
        setAsBytes(0, y, FWidth, out.data());
        // The two swaps move the window down a row: current becomes above, below becomes current,
        // and the old above is reused as the next below.
        std::swap(above, current);
        std::swap(current, below);
    }
    FClearRequired = true;
}

void TBooleanMap::flip(TFlipMode mode)
{
    if (FWidth == 0 || FHeight == 0)
        return;
    if (mode == fmHorizontal) {
        uint8_t row[rowBufferSize];
        for (int32_t y = 0; y < FHeight; ++y) {
            // Unpacking is needed because the padding sits at the right end; reversing the packed
            // bits would move it to the left and shift the picture.
            getAsBytes(0, y, FWidth, row);
            std::reverse(row, row + FWidth);
            setAsBytes(0, y, FWidth, row);
        }
    } else {
        // Rows share one bit alignment, so whole packed rows can change places.
        const int32_t rowBytes = FInternalWidth / 8;
        uint8_t *base = FMemory.Address();
        // Rows are swapped in pairs from the outside in, and with an odd height the middle row
        // stays where it is.
        for (int32_t a = 0, b = FHeight - 1; a < b; ++a, --b)
            std::swap_ranges(base + int64_t(a) * rowBytes, base + int64_t(a + 1) * rowBytes,
                             base + int64_t(b) * rowBytes);
    }
    FClearRequired = true;
}

// If the rotated copy cannot be made, the map stays as it was and the caller is not told.
void TBooleanMap::rotate(TRotationMode rotation)
{
    if (std::unique_ptr<TBooleanMap> rotated = createRotatedCopy(rotation))
        swapContents(*rotated);
}

std::unique_ptr<TBooleanMap> TBooleanMap::createRotatedCopy(TRotationMode rotation) const
{
    // Quarter turns exchange width and height, so a map 3 wide and 2 high becomes 2 wide and 3
    // high.
    const bool swapSides = rotation == rm90 || rotation == rm270;
    auto rotated = std::make_unique<TBooleanMap>();
    if (!rotated->resize(swapSides ? FHeight : FWidth, swapSides ? FWidth : FHeight, false))
        return nullptr;
    uint8_t row[rowBufferSize];
    for (int32_t k = 0; k < FHeight; ++k) {
        getAsBytes(0, k, FWidth, row);
        switch (rotation) {
        case rm90: // a quarter turn counter-clockwise: new (k, j) = old (width - 1 - j, k)
            // After reversing, row[j] holds old pixel (width - 1 - j, k) and is written down
            // column k. In a map 3 wide and 2 high, the top-right pixel (2, 0) lands at (0, 0).
            std::reverse(row, row + FWidth);
            rotated->setAsBytesVertical(k, 0, FWidth, row);
            break;
        case rm180:
            std::reverse(row, row + FWidth);
            rotated->setAsBytes(0, FHeight - 1 - k, FWidth, row);
            break;
        case rm270: // a quarter turn clockwise: new (new width - 1 - k, i) = old (i, k)
            // Old rows become columns from right to left and need no reversing: in a map 3 wide
            // and 2 high, the top-left pixel (0, 0) lands at (1, 0), the new top-right corner.
            rotated->setAsBytesVertical(rotated->width() - 1 - k, 0, FWidth, row);
            break;
        }
    }
    return rotated;
}
