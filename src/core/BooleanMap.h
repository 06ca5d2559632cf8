#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Memory.h"
#include "core/Rectangle.h"

class TFrame;

// A width x height map of flags, one bit per pixel: the program's mask type (pixel selection,
// stencils, modified-pixel maps, floating selection shapes).
//
// Rows follow each other from the top, each padded to whole bytes (FInternalWidth bits); pixel
// (x, y) is the bit 128 shr (x mod 8) of byte (y * FInternalWidth + x) div 8. The spare bits at
// the end of a row mean nothing: row operations never read them, fill() and invert() change them.
//
// In the byte-row accessors one byte stands for one pixel: any non-zero input byte sets the pixel,
// and a set pixel reads as its bit mask (128, 64, ... 1), not as 1.
//
// Maps are at most maxBooleanMapSize pixels wide and high, because rows and columns are worked
// through fixed row buffers of that many values.
class TBooleanMap {
public:
    static constexpr int32_t maxBooleanMapSize = 32768;

    // A cleared 4 x 4 map.
    TBooleanMap();
    ~TBooleanMap();
    TBooleanMap(const TBooleanMap &) = delete;
    TBooleanMap &operator=(const TBooleanMap &) = delete;

    const TMemory &memory() const { return FMemory; }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

    // Same size: true and nothing changes. Otherwise a cleared map of the new size, the old pixels
    // put back at the top-left when keepContents is set. A size outside 0..32768 or a failed
    // allocation gives false and a 0 x 0 map; with keepContents a failed one leaves it as it was.
    bool resize(int32_t width, int32_t height, bool keepContents);
    // Zeroes the block, but only when a bit may have been set since the last clear.
    void clear();
    // Every pixel set (whole block).
    void fill();
    void invert();
    TRectangle getSize() const { return TRectangle::fromValues(FWidth, FHeight); }
    // Takes the source's size and pixels; false, the map as it was, when its block cannot be had.
    bool assign(const TBooleanMap &source);
    // The frame's size; a flag wherever the frame's pixel is not 0.
    void assign(const TFrame &source);
    // CRC-32 of the whole block, recomputed.
    uint32_t getHash();

    // Single pixels; positions outside the map are ignored or read as clear.
    void setValue(int32_t x, int32_t y);
    void clearValue(int32_t x, int32_t y);
    void invertValue(int32_t x, int32_t y);
    bool getValue(int32_t x, int32_t y) const;
    // Calls span(first, count) for each stretch of set pixels of row y among the pixels x0 ..
    // x0 + width - 1 (x0 a multiple of 8 within the map; the stretch cut to the map), first
    // counted from x0. Reads the row eight pixels a byte, and long set or clear stretches a word
    // at a time; spare bits at the row's end never count. A row outside the map has none.
    template <typename TSpan>
    void forEachSetSpan(int32_t x0, int32_t y, int32_t width, TSpan &&span) const;

    // Row and column segments as one byte per pixel. A segment is cut to the map; a negative
    // start moves to 0 with the count reduced, and the buffer's first byte always stands for the
    // first pixel actually read or written.
    void getAsBytes(int32_t x, int32_t y, int32_t valueCount, uint8_t *bytes) const;
    void setAsBytes(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes);
    void getAsBytesVertical(int32_t x, int32_t y, int32_t valueCount, uint8_t *bytes) const;
    void setAsBytesVertical(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes);
    // One 32-bit value per pixel: 0 or the bit's mask.
    void getAsDoubleWords(int32_t x, int32_t y, int32_t valueCount, uint32_t *doubleWords) const;
    // Clears the pixels whose byte is 0.
    void logicAnd(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes);
    // Sets the pixels whose byte is not 0.
    void logicOr(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bytes);
    void fill(int32_t x, int32_t y, int32_t width, bool value);

    // Packed row bytes for an x that is a multiple of 8.
    void getAsBits(int32_t x, int32_t y, int32_t valueCount, uint8_t *bits) const;
    void setAsBits(int32_t x, int32_t y, int32_t valueCount, const uint8_t *bits);

    // Areas and other maps.
    void fill(const TRectangle &rectangle, bool value);
    // Clears everything outside the area (an empty area: only what lies above or left of it).
    void limit(const TRectangle &area);
    // Copies (set and clear alike) sourceArea of source so that its top-left lands at (x, y).
    void setValues(int32_t x, int32_t y, const TBooleanMap &source, const TRectangle &sourceArea);
    void setValues(int32_t x, int32_t y, const TBooleanMap &source);
    void add(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea);
    void add(int32_t x, int32_t y, const TBooleanMap &boolBitmap);
    void subtract(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea);
    void subtract(int32_t x, int32_t y, const TBooleanMap &boolBitmap);
    void logicOr(int32_t x, int32_t y, const TBooleanMap &boolBitmap, const TRectangle &sourceArea);
    void logicOr(int32_t x, int32_t y, const TBooleanMap &boolBitmap);
    // Within rect (clipped to this map), same coordinates in both maps.
    void logicOr(const TRectangle &rect, const TBooleanMap &boolBitmap);
    void logicAnd(const TRectangle &rect, const TBooleanMap &boolBitmap);
    // Clears this map's pixels where the other map, placed at (x, y), is clear; pixels outside
    // the placed map stay.
    void logicAnd(int32_t x, int32_t y, const TBooleanMap &boolBitmap);

    // Bounding box of the set pixels, (0, 0, 0, 0) when none.
    TRectangle getMinArea() const;
    // The same within overallArea, relative to the area's top-left corner.
    TRectangle getMinArea(const TRectangle &overallArea) const;
    bool isEmpty() const;
    bool isEmpty(const TRectangle &rect) const;
    // Every pixel of the area set; parts outside the map count as clear.
    bool isSet(const TRectangle &area) const;
    bool isSet() const;
    // The clipped area holds both set and clear pixels.
    bool isMixed(const TRectangle &area) const;
    // The set pixels form one filled rectangle.
    bool isRectangle() const;
    bool equalsOther(int32_t x, int32_t y, const TBooleanMap &boolBitmap) const;
    bool equalsOther(const TBooleanMap &boolBitmap) const;
    // Bounding box of the differing pixels of the area; (0, 0, 0, 0) for maps of other sizes.
    TRectangle getMinDifference(const TBooleanMap &other, const TRectangle &areaToCheck) const;

    // Exchanges size and bits with other (both objects stay where they are).
    void swapContents(TBooleanMap &other) noexcept;
    // None when the new map cannot be allocated.
    std::unique_ptr<TBooleanMap> createCopy() const;
    std::unique_ptr<TBooleanMap> createCopy(const TRectangle &area) const;
    void crop(const TRectangle &area);
    std::unique_ptr<TBooleanMap> createScaledCopy(int32_t width, int32_t height) const;
    // One step of growth to the four direct neighbours.
    void enlarge();
    void flip(TFlipMode mode);
    // Nothing changes when the turned map cannot be allocated.
    void rotate(TRotationMode rotation);
    // The map turned; none when it cannot be allocated.
    std::unique_ptr<TBooleanMap> createRotatedCopy(TRotationMode rotation) const;

private:
    enum TCombineMode : uint8_t { cmCopy, cmOr, cmSubtract };

    int64_t bitOffset(int32_t x, int32_t y) const { return int64_t(y) * FInternalWidth + x; }
    // Cuts a row segment to the map; false when nothing remains.
    bool clipRowSegment(int32_t &x, int32_t y, int32_t &count) const;
    bool clipColumnSegment(int32_t x, int32_t &y, int32_t &count) const;
    void setBitRange(int32_t y, int32_t x, int32_t count, bool value);
    void combine(int32_t x, int32_t y, const TBooleanMap &source, const TRectangle &sourceArea,
                 TCombineMode mode);

    TMemory FMemory;
    int32_t FWidth = 0;
    int32_t FInternalWidth = 0;
    int32_t FHeight = 0;
    bool FClearRequired = false;
};

template <typename TSpan>
void TBooleanMap::forEachSetSpan(int32_t x0, int32_t y, int32_t width, TSpan &&span) const
{
    if (y < 0 || y >= FHeight)
        return;
    width = std::min(width, FWidth - x0);
    const uint8_t *bits = FMemory.Address() + int64_t(y) * ((FWidth + 7) / 8) + x0 / 8;
    int32_t start = -1;
    for (int32_t x = 0; x < width; x += 8) {
        // Whole words of set or clear pixels at once: masks are mostly either.
        while (width - x >= 64) {
            uint64_t word;
            std::memcpy(&word, bits + (x >> 3), 8);
            if (word == ~uint64_t(0)) {
                if (start < 0)
                    start = x;
            } else if (word != 0 || start >= 0) {
                break;
            }
            x += 64;
        }
        if (x >= width)
            break;
        const int32_t count = std::min(8, width - x);
        // Bits beyond the stretch asked for (the row's spare bits among them) do not count.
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
                span(start, x + j - start);
                start = -1;
            }
        }
    }
    if (start >= 0)
        span(start, width - start);
}
