/*
 * Stores an image as one palette index per pixel, rows packed without gaps in Picture, together
 * with the current colour table and a backup of it. Drawing, copying and geometry calls first cut
 * their ranges to the frame and then work on rows directly; recolouring calls build a 256-entry
 * index map and run it over the pixels in applyIndexMap. A palette change can keep the old colours
 * in the backup table, and remapColors later uses the difference between the two tables to move
 * pixels to the nearest new entries. Cropping and rotating are split into a prepare step that may
 * run out of memory and a take step that cannot fail. The colour statistics share RGBCount, which
 * countColorsUsed refills on each call.
 */
#include "image/Frame.h"
#include "image/FrameLiveCount.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/BooleanMap.h"
#include "core/MathUtils.h"
#include "image/ColorTable.h"

namespace {

// Length of the stack buffers that hold one row or column of indices or mask bytes. checkFrameSize
// limits both dimensions to the same value, so a run already cut to the frame fits.
constexpr int32_t workRowSize = TFrame::maxFrameSize;

// Throws instead of returning false, so an impossible size is told apart from a failed allocation.
// A width or height of 0 passes.
void checkFrameSize(int32_t width, int32_t height)
{
    // Rows and columns go through work buffers of maxFrameSize pixels.
    if (width < 0 || width > TFrame::maxFrameSize)
        throw std::runtime_error("Internal error: Frame width out of bounds ( " + std::to_string(width) + " )!");
    if (height < 0 || height > TFrame::maxFrameSize)
        throw std::runtime_error("Internal error: Frame height out of bounds ( " + std::to_string(height) + " )!");
}

// Starting point for maps that change just a few indices: entries that are not overwritten
// afterwards leave their pixels as they are.
void identityMap(uint8_t *map)
{
    for (int i = 0; i < 256; ++i)
        map[i] = uint8_t(i);
}

} // namespace

namespace {

// Relaxed ordering is enough for this counter, because no other memory is published through it.
std::atomic<int64_t> liveFrames{0};

} // namespace

TFrame::TFrame()
{
    liveFrames.fetch_add(1, std::memory_order_relaxed);
    // Both tables start out equal, so remapColors finds nothing to do until a palette is set that
    // leaves the backup behind.
    FBackupRgbTable.fill(TRGBTableEntry{255, 255, 255, 255});
    FRGBTable.fill(TRGBTableEntry{255, 255, 255, 255});
    // A placeholder: whoever makes a frame gives it its size next, and that allocation counts.
    if (!resize(4, 4))
        absorbMemoryShortfall();
}

// Delegating to the default constructor counts the copy once and makes it a complete object before
// the pixels are copied. If assign throws, the destructor therefore runs and takes the count back.
TFrame::TFrame(const TFrame &other) : TFrame()
{
    assign(other);
}

TFrame::~TFrame()
{
    liveFrames.fetch_sub(1, std::memory_order_relaxed);
}

// A momentary value: frames made or destroyed on other threads can change it right after the load.
int64_t liveFrameCount()
{
    return liveFrames.load(std::memory_order_relaxed);
}

// Dimensions and block can disagree after a failed allocation, so code that touches rows directly
// asks here first. A block larger than width times height is accepted.
bool TFrame::hasPixels() const
{
    return Picture.Address() != nullptr && Picture.size() >= int64_t(FWidth) * FHeight;
}

// Keeps the pixels only when the size stays the same. Going from 4 x 4 to 2 x 8 clears the frame
// to index 0 although both hold 16 pixels. Returns false when the memory is missing and throws for
// a size out of range.
bool TFrame::resize(int32_t width, int32_t height)
{
    checkFrameSize(width, height);
    // A frame whose last allocation failed holds no pixels; its size alone is no success.
    if (width == FWidth && height == FHeight && hasPixels())
        return true;
    // Widened before multiplying, so the product is formed in 64 bits.
    const int64_t count = int64_t(width) * height;
    if (!Picture.Resize(count))
        return false;
    // A fresh block holds whatever the heap had there before: a frame that no one paints over
    // completely (new frames of a project, a damaged file's missing rows) would show it, and tile
    // searches would tell equal cells apart by it. Every new size starts with index 0.
    if (count > 0)
        std::memset(Picture.Address(), 0, size_t(count));
    // The dimensions follow only once the block exists; after a failure the frame keeps its old
    // width and height.
    FWidth = width;
    FHeight = height;
    return true;
}

// Copies size, pixels, both colour tables and the grey cache. RGBCount is not copied: it belongs
// to the last count made on this frame. On false the colour tables are still the old ones.
bool TFrame::assign(const TFrame &otherFrame)
{
    // Copying a block onto itself with memcpy would be undefined behaviour, so the same frame is
    // left alone.
    if (&otherFrame == this)
        return true;
    if (!resize(otherFrame.FWidth, otherFrame.FHeight))
        return false;
    if (otherFrame.hasPixels() && FWidth > 0 && FHeight > 0)
        std::memcpy(Picture.Address(), otherFrame.Picture.Address(), size_t(int64_t(FWidth) * FHeight));
    FBackupRgbTable = otherFrame.FBackupRgbTable;
    FRGBTable = otherFrame.FRGBTable;
    // The flag and the cached grey palette go together, so that the flag describes the cache that
    // came with it.
    FGrayScaleDataValid = otherFrame.FGrayScaleDataValid;
    FGrayScalePalette = otherFrame.FGrayScalePalette;
    return true;
}

// Takes the map's bytes straight as palette indices and leaves the colour tables untouched.
void TFrame::assign(const TBooleanMap &booleanMap)
{
    resize(booleanMap.width(), booleanMap.height());
    // Stands in for the result of resize: after a failed allocation either the pixels are missing
    // or the size is still the old one, and writing the map's rows would leave the block.
    if (!hasPixels() || FWidth != booleanMap.width() || FHeight != booleanMap.height())
        return;
    for (int32_t y = 0; y < FHeight; ++y)
        booleanMap.getAsBytes(0, y, FWidth, row(y));
}

// The one-step form for callers that want an exception on missing memory; the frame is then
// unchanged. An empty area does nothing at all.
void TFrame::crop(const TRectangle &area)
{
    TMemory cropped;
    if (!prepareCrop(area, cropped))
        throw std::bad_alloc();
    takeCrop(area, cropped);
}

// First half of a crop: builds the new pixels in the caller's buffer and leaves the frame alone,
// so several frames can be prepared before the first one is changed. With nothing to crop it
// returns true and doesn't touch the buffer. Pass an empty buffer, and later the same area to
// takeCrop.
bool TFrame::prepareCrop(const TRectangle &area, TMemory &cropped) const
{
    if (area.isEmpty() || !hasPixels())
        return true;
    checkFrameSize(area.width, area.height);
    // The new frame always has the area's size; parts of the area outside the frame become 0.
    // The new block is made whole before the old one goes: without the memory the frame stays
    // as it was.
    const int64_t newSize = int64_t(area.width) * area.height;
    if (!cropped.Resize(newSize))
        return false;
    std::memset(cropped.Address(), 0, size_t(newSize));
    TRectangle source = area;
    TRectangle target = TRectangle::fromValues(0, 0, area.width, area.height);
    // Cutting the source shifts the target by the same amount. With a frame 10 pixels wide and an
    // area at left -2 of width 5, the source becomes left 0, width 3 and target.left becomes 2, so
    // columns 0 and 1 of the result stay 0.
    source.clipAndDelta(target, getRectangle());
    // An area wholly outside the frame leaves an empty source: nothing is copied and the result is
    // all index 0.
    for (int32_t r = 0; r < source.height && !source.isEmpty(); ++r)
        std::memcpy(cropped.Address() + int64_t(target.top + r) * area.width + target.left,
                    row(source.top + r) + source.left, size_t(source.width));
    return true;
}

// Second half of a crop: takes over the block made by prepareCrop. It allocates nothing and must
// get the same area, since the new dimensions are read from it.
void TFrame::takeCrop(const TRectangle &area, TMemory &cropped) noexcept
{
    // A frame prepareCrop left alone (no pixels, an empty area) stays as it is.
    if (area.isEmpty() || !hasPixels() || cropped.Address() == nullptr)
        return;
    // After the swap the old pixels are in the caller's buffer, which now owns them.
    Picture.swap(cropped);
    FWidth = area.width;
    FHeight = area.height;
}

// Compares size, current colours and indices. The backup table is ignored, so two frames can be
// equal and still react differently to remapColors.
bool TFrame::equals(const TFrame &other) const
{
    if (FWidth != other.FWidth || FHeight != other.FHeight)
        return false;
    if (!rgbTablesEqual(FRGBTable, other.FRGBTable))
        return false;
    // Two frames of one size without pixels count as equal; with pixels in just one of them they
    // differ.
    if (!hasPixels() || !other.hasPixels())
        return hasPixels() == other.hasPixels();
    return std::memcmp(Picture.Address(), other.Picture.Address(), size_t(int64_t(FWidth) * FHeight)) == 0;
}

// --- colour tables --------------------------------------------------------------------------

void TFrame::setPalette(const TRGBTable8 *pRGBTable, TFramePaletteStorageMode storageMode)
{
    // A copy first: the source may be one of our own tables.
    const TRGBTable8 table = *pRGBTable;
    // The treatment of the backup decides what remapColors can do later. Saving the current table
    // there keeps the colours the pixels were drawn with; writing both tables alike leaves nothing
    // to remap; writing only the current one keeps whatever older colours the backup holds.
    switch (storageMode) {
    case fpsBackupCurrent:
        FBackupRgbTable = FRGBTable;
        FRGBTable = table;
        break;
    case fpsOverrideBackup:
        FRGBTable = table;
        FBackupRgbTable = table;
        break;
    case fpsOnlyWriteCurrent:
        FRGBTable = table;
        break;
    }
    // The grey cache is derived from the current table, so it has to be rebuilt on the next
    // request.
    FGrayScaleDataValid = false;
}

// Taking both tables also takes over a palette change of the other frame that remapColors has not
// yet applied. The pixels here are not adapted to either table.
void TFrame::setPalettes(const TFrame &otherFrame)
{
    FRGBTable = otherFrame.FRGBTable;
    FBackupRgbTable = otherFrame.FBackupRgbTable;
    FGrayScaleDataValid = false;
}

// Entry i gets the grey value of element i in all three colours. Both tables are written, so the
// pixels keep their indices and a later remapColors changes nothing.
void TFrame::setGrayPalette(const TByteArray8 *pGrayTable)
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = (*pGrayTable)[size_t(i)];
        table[size_t(i)] = TRGBTableEntry{v, v, v, 0};
    }
    setPalette(&table, fpsOverrideBackup);
}

void TFrame::setGrayPalette(int32_t bitDepth)
{
    TColorTable colorTable;
    colorTable.setGrayOnly(true);
    colorTable.createGrayRamp(bitDepth);
    setPalette(colorTable.rgbTable(), fpsOverrideBackup);
}

// An index outside 0 to 255 gives an entry of zeros, so a result such as the -1 of
// guessBackgroundColor can be passed without a check.
TRGBTableEntry TFrame::getRgbTableEntry(int32_t index) const
{
    if (index < 0 || index > 255)
        return TRGBTableEntry{0, 0, 0, 0};
    return FRGBTable[size_t(index)];
}

// Returns a pointer to the frame's own cache, brought up to date first. The values behind it
// change when the cache is rebuilt after a palette change.
PByteArray8 TFrame::getGrayScalePalette()
{
    updateGrayScaleData(false);
    return &FGrayScalePalette;
}

void TFrame::updateGrayScaleData(bool force)
{
    if (FGrayScaleDataValid && !force)
        return;
    // Red alone stands for the grey value, which is exact only for entries whose red, green and
    // blue are equal.
    for (size_t i = 0; i < 256; ++i)
        FGrayScalePalette[i] = FRGBTable[i].red;
    FGrayScaleDataValid = true;
}

// Each buffer must hold a whole colour table. The current table goes to the first and the backup
// to the second, and restorePalette expects them in that same order.
void TFrame::backupPalette(void *FrameRGBTableBackup, void *FrameOLDRGBTableBackup) const
{
    std::memcpy(FrameRGBTableBackup, FRGBTable.data(), sizeof(TRGBTable8));
    std::memcpy(FrameOLDRGBTableBackup, FBackupRgbTable.data(), sizeof(TRGBTable8));
}

void TFrame::restorePalette(const void *FrameRGBTableBackup, const void *FrameOLDRGBTableBackup)
{
    std::memcpy(FRGBTable.data(), FrameRGBTableBackup, sizeof(TRGBTable8));
    std::memcpy(FBackupRgbTable.data(), FrameOLDRGBTableBackup, sizeof(TRGBTable8));
}

// The common end of all recolouring: each pixel is looked up exactly once, so a map may swap or
// shift indices without one change feeding the next. The map needs 256 entries; with a mask, whose
// coordinates are those of the frame, unset pixels stay as they are.
void TFrame::applyIndexMap(const uint8_t *map, const TBooleanMap *mask)
{
    if (!hasPixels())
        return;
    uint8_t maskRow[workRowSize];
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t *p = row(y);
        if (!mask) {
            for (int32_t x = 0; x < FWidth; ++x)
                p[x] = map[p[x]];
            continue;
        }
        // Cleared for each row, so that a column getAsBytes might leave out counts as unset and
        // never inherits the row before.
        std::memset(maskRow, 0, size_t(FWidth));
        mask->getAsBytes(0, y, FWidth, maskRow);
        for (int32_t x = 0; x < FWidth; ++x)
            if (maskRow[x])
                p[x] = map[p[x]];
    }
}

// Keeps the look of the image after a palette change. The backup tells what colour an index used
// to have; if that entry changed, its pixels go to the nearest current entry. If 5 was red and is
// now blue while 9 is now red, pixels of 5 become 9.
void TFrame::remapColors(int32_t transparentColor)
{
    if (rgbTablesEqual(FRGBTable, FBackupRgbTable))
        return;
    TColorTable colorTable;
    colorTable.setPalette(&FRGBTable);
    uint8_t map[256];
    for (size_t i = 0; i < 256; ++i) {
        const TRGBTableEntry &old = FBackupRgbTable[i];
        map[i] = rgbTableEntriesEqual(FRGBTable[i], old)
                     ? uint8_t(i)
                     : colorTable.getNearestColor(old.red, old.green, old.blue, transparentColor);
    }
    // The transparent index keeps its pixels even if its colour changed, because its meaning lies
    // in the index and not in the colour. A value such as -1 means that there is none.
    if (transparentColor >= 0 && transparentColor <= 255)
        map[transparentColor] = uint8_t(transparentColor);
    applyIndexMap(map, nullptr);
    const TRGBTable8 current = FRGBTable;
    // Makes the backup equal to the current table: the change is now applied, and a second call
    // returns at once.
    setPalette(&current, fpsOverrideBackup);
}

// Builds a table of the distinct colours in use, ordered by their lowest old index, and returns
// their number. With 3 and 7 both red and 9 blue, red becomes entry 0, blue entry 1 and the result
// is 2.
int32_t TFrame::compactColors()
{
    countColorsUsed();
    TRGBTable8 table{};
    int32_t count = 0;
    for (size_t i = 0; i < 256; ++i) {
        if (RGBCount[i] <= 0)
            continue;
        const TRGBTableEntry c{FRGBTable[i].red, FRGBTable[i].green, FRGBTable[i].blue, 0};
        bool known = false;
        // Only the entries collected so far are compared, so a colour held by several used indices
        // is entered once.
        for (int32_t k = 0; k < count && !known; ++k)
            known = rgbTableEntriesEqual(table[size_t(k)], c);
        if (!known)
            table[size_t(count++)] = c;
    }
    // The old colours must go into the backup here, since remapColors reads them on the next line.
    // With both tables overwritten it would return at once and leave old indices under the new
    // table.
    setPalette(&table, fpsBackupCurrent);
    remapColors(-1);
    return count;
}

// Renumbers the indices in the order in which they first appear, row by row from the top. Pixels 7
// 7 3 7 become 0 0 1 0, with old colour 7 at entry 0 and old colour 3 at entry 1. Unlike
// compactColors it keeps equal colours at different indices apart.
void TFrame::Compact()
{
    if (!hasPixels())
        return;
    // number leads from an old index to its new one, with -1 for not met yet; order leads back
    // from new to old and has next valid entries.
    int32_t number[256];
    std::fill(std::begin(number), std::end(number), -1);
    uint8_t order[256];
    int32_t next = 0;
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t *p = row(y);
        for (int32_t x = 0; x < FWidth; ++x) {
            if (number[p[x]] < 0) {
                order[next] = p[x];
                number[p[x]] = next++;
            }
            // The pixel is replaced last, because the lines above still need its old index. Each
            // pixel is visited once, so a new number is never looked up again.
            p[x] = uint8_t(number[p[x]]);
        }
    }
    // The colours are rearranged in a copy: with order 1, 0 an exchange in place would overwrite
    // entry 0 before entry 1 could read it.
    TRGBTable8 table = FRGBTable;
    for (int32_t k = 0; k < 256; ++k) {
        if (k < next) {
            table[size_t(k)] = FRGBTable[order[k]];
        } else {
            // Entries behind the last used index turn black; their fourth byte stays as it was.
            table[size_t(k)].red = 0;
            table[size_t(k)].green = 0;
            table[size_t(k)].blue = 0;
        }
    }
    // The indices changed their meaning, so the old backup colours no longer fit the pixels.
    setPalette(&table, fpsOverrideBackup);
}

// Makes room at indexToFree by moving that entry and all above it up by one. The colour of 255
// drops out, and its pixels go to the nearest remaining colour. The entry at indexToFree itself
// keeps its old colour. An index out of range does nothing.
void TFrame::freeIndex(int32_t indexToFree)
{
    if (indexToFree < 0 || indexToFree > 255)
        return;
    const TRGBTableEntry kept = FRGBTable[255];
    // Runs downwards so that each entry is read before it is overwritten. The backup moves along,
    // which keeps its colours matched to the renumbered pixels.
    for (int32_t i = 255; i > indexToFree; --i) {
        FRGBTable[size_t(i)] = FRGBTable[size_t(i - 1)];
        FBackupRgbTable[size_t(i)] = FBackupRgbTable[size_t(i - 1)];
    }
    FGrayScaleDataValid = false;
    TColorTable colorTable;
    colorTable.setPalette(&FRGBTable);
    // Searched after the shift, because the result must be an index of the shifted table.
    const uint8_t nearest = colorTable.getNearestColor(kept.red, kept.green, kept.blue, indexToFree);
    uint8_t map[256];
    // With indexToFree 10, index 9 stays, 10 becomes 11, 254 becomes 255 and 255 goes to the
    // nearest colour.
    for (int32_t p = 0; p < 256; ++p)
        map[p] = p < indexToFree ? uint8_t(p) : (p == 255 ? nearest : uint8_t(p + 1));
    applyIndexMap(map, nullptr);
}

// Frees an index by shifting only the entries between it and an unused one, so no used colour is
// lost. The unused index must really have no pixels: its entry is overwritten, and any pixels
// there would take on the colour of its neighbour.
void TFrame::freeIndexInto(int32_t indexToFree, int32_t unusedIndex)
{
    if (indexToFree < 0 || indexToFree > 255)
        return;
    // With no unused index, such as the -1 of findUnusedColorDownwards, the colour at 255 has to
    // give way instead.
    if (unusedIndex < 0 || unusedIndex > 255) {
        freeIndex(indexToFree);
        return;
    }
    if (unusedIndex == indexToFree)
        return;
    const int32_t step = unusedIndex > indexToFree ? 1 : -1;
    uint8_t map[256];
    identityMap(map);
    // Walks from the unused index towards the one to free, pulling each neighbour one place over.
    // Freeing 5 into 8 maps 7 to 8, 6 to 7 and 5 to 6; freeing 5 into 2 maps 3 to 2, 4 to 3 and 5
    // to 4.
    for (int32_t i = unusedIndex; i != indexToFree; i -= step) {
        FRGBTable[size_t(i)] = FRGBTable[size_t(i - step)];
        FBackupRgbTable[size_t(i)] = FBackupRgbTable[size_t(i - step)];
        map[i - step] = uint8_t(i);
    }
    FGrayScaleDataValid = false;
    applyIndexMap(map, nullptr);
}

// A -1 in the map leaves that index as it is; other values are cut to their low byte.
void TFrame::applyMapping(const TIntArray8 &map)
{
    uint8_t byteMap[256];
    for (size_t i = 0; i < 256; ++i)
        byteMap[i] = map[i] == -1 ? uint8_t(i) : uint8_t(map[i]);
    applyIndexMap(byteMap, nullptr);
}

// Exchanges the two indices in the pixels only; the colour tables stay, so the image changes its
// look. Equal indices leave the map unchanged.
void TFrame::swapColors(uint8_t Col1, uint8_t Col2, const TBooleanMap *mask)
{
    uint8_t map[256];
    identityMap(map);
    map[Col1] = Col2;
    map[Col2] = Col1;
    applyIndexMap(map, mask);
}

// Reports the changed pixels in cRect with inclusive edges: changes at (2, 3) and (5, 3) give 2,
// 3, 5, 3. When nothing changed, cRect holds the starting values FWidth, FHeight, 0, 0, so the
// return value has to be checked first.
bool TFrame::replaceColor(uint8_t Col1, uint8_t Col2, TRect &cRect)
{
    int32_t minX = FWidth, minY = FHeight, maxX = 0, maxY = 0;
    bool changed = false;
    if (hasPixels() && Col1 != Col2) {
        for (int32_t y = 0; y < FHeight; ++y) {
            uint8_t *p = row(y);
            for (int32_t x = 0; x < FWidth; ++x) {
                if (p[x] != Col1)
                    continue;
                p[x] = Col2;
                changed = true;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    cRect = TRect(minX, minY, maxX, maxY);
    return changed;
}

bool TFrame::replaceColor(uint8_t Col1, uint8_t Col2)
{
    TRect ignored;
    return replaceColor(Col1, Col2, ignored);
}

// --- colour statistics ----------------------------------------------------------------------

int32_t TFrame::countColorsUsed(const TRectangle &area)
{
    // RGBCount stays filled after the call, and compactColors and findUnusedColorDownwards read it
    // from there. An area that misses the frame leaves it all zero and gives 0.
    RGBCount.fill(0);
    const TRectangle clipped = getRectangle().getOverlay(area);
    if (!clipped.isEmpty() && hasPixels()) {
        // Four tallies side by side: runs of one index (common in pixel art) would otherwise make
        // every increment wait for the one before it.
        std::array<int32_t, 256> second{}, third{}, fourth{};
        for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y) {
            const uint8_t *p = row(y) + clipped.left;
            int32_t x = 0;
            for (; x + 4 <= clipped.width; x += 4) {
                ++RGBCount[p[x]];
                ++second[p[x + 1]];
                ++third[p[x + 2]];
                ++fourth[p[x + 3]];
            }
            // The last one to three pixels of a row go into the first tally; a width of 10 makes
            // two rounds of four and leaves two pixels here.
            for (; x < clipped.width; ++x)
                ++RGBCount[p[x]];
        }
        for (size_t i = 0; i < 256; ++i)
            RGBCount[i] += second[i] + third[i] + fourth[i];
    }
    int32_t used = 0;
    for (int32_t count : RGBCount)
        if (count > 0)
            ++used;
    return used;
}

int32_t TFrame::countColorsUsed()
{
    return countColorsUsed(getRectangle());
}

// Recounts the whole frame and searches from startColor, capped at 255, down to 0. Returns -1 if
// all those indices are in use or startColor is negative. A frame without pixels uses none, so the
// capped start itself comes back.
int32_t TFrame::findUnusedColorDownwards(int32_t startColor)
{
    countColorsUsed();
    for (int32_t i = std::min(startColor, 255); i >= 0; --i)
        if (RGBCount[size_t(i)] == 0)
            return i;
    return -1;
}

int32_t TFrame::getMaxColorUsed() const
{
    if (!hasPixels())
        return 0;
    uint8_t result = 0;
    const uint8_t *p = Picture.Address();
    const int64_t count = int64_t(FWidth) * FHeight;
    // 255 cannot be exceeded, so the search ends as soon as it is found.
    for (int64_t i = 0; i < count && result != 255; ++i)
        result = std::max(result, p[i]);
    return result;
}

// The bits needed for the highest index in use, not for the number of different indices, and at
// least 2. A highest index of 4 means 5 values and gives 3 bits; 255 gives 8.
int32_t TFrame::getMaxColorDepth() const
{
    const int32_t colors = getMaxColorUsed() + 1;
    int32_t bits = 2;
    while ((1 << bits) < colors)
        ++bits;
    return bits;
}

// Takes the index that all four corners share as the background; -1 if they differ or there are no
// pixels.
int32_t TFrame::guessBackgroundColor() const
{
    if (FWidth <= 0 || FHeight <= 0 || !hasPixels())
        return -1;
    const uint8_t topLeft = row(0)[0];
    if (row(0)[FWidth - 1] == topLeft && row(FHeight - 1)[0] == topLeft && row(FHeight - 1)[FWidth - 1] == topLeft)
        return topLeft;
    return -1;
}

uint8_t TFrame::getTopLeftPixel() const
{
    return Picture.getByte(0);
}

namespace {

// The first index below count where a and b differ; count when they are equal.
int32_t firstDifferingByte(const uint8_t *a, const uint8_t *b, int32_t count)
{
    // Skips equal blocks of eight and leaves the exact place to the byte loop. With the first
    // difference at 11, block 0 to 7 is skipped, the block at 8 stops the loop and single bytes
    // lead on to 11.
    int32_t c = 0;
    for (; count - c >= 8; c += 8) {
        uint64_t x, y;
        // memcpy reads the eight bytes from any address, while a cast pointer would need
        // alignment.
        std::memcpy(&x, a + c, 8);
        std::memcpy(&y, b + c, 8);
        if (x != y)
            break;
    }
    while (c < count && a[c] == b[c])
        ++c;
    return c;
}

// The last index below count where a and b differ; -1 when they are equal.
int32_t lastDifferingByte(const uint8_t *a, const uint8_t *b, int32_t count)
{
    // end is one past the last byte still in question. With count 12 and a lone difference at 5,
    // the block 4 to 11 stops the loop at once, and the byte loop lowers end to 6, which gives 5.
    int32_t end = count;
    for (; end >= 8; end -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + end - 8, 8);
        std::memcpy(&y, b + end - 8, 8);
        if (x != y)
            break;
    }
    while (end > 0 && a[end - 1] == b[end - 1])
        --end;
    return end - 1;
}

} // namespace

// Finds the smallest rectangle, in frame coordinates, that holds all differing pixels within the
// area. Indices are compared, not colours, so equal indices under different tables are no
// difference.
TRectangle TFrame::getMinDifference(const TFrame &otherFrame, const TRectangle &areaToCheck) const
{
    if (FWidth != otherFrame.FWidth || FHeight != otherFrame.FHeight)
        return emptyRectangleValue;
    const TRectangle area = getRectangle().getOverlay(areaToCheck);
    if (area.isEmpty() || !hasPixels() || !otherFrame.hasPixels())
        return TRectangle::emptyRectangle();
    int32_t minX = area.width, maxX = 0, firstRow = area.height, lastRow = 0;
    for (int32_t r = 0; r < area.height; ++r) {
        const uint8_t *a = row(area.top + r) + area.left;
        const uint8_t *b = otherFrame.row(area.top + r) + area.left;
        // Only the outermost differing columns of a row count: look for them from both ends,
        // eight bytes at a time.
        const int32_t first = firstDifferingByte(a, b, area.width);
        if (first == area.width)
            continue;
        minX = std::min(minX, first);
        // The row is known to differ here, so lastDifferingByte cannot return -1.
        maxX = std::max(maxX, lastDifferingByte(a, b, area.width));
        firstRow = std::min(firstRow, r);
        lastRow = r;
    }
    // If no row differs, the starting values remain and the width comes out as 1 - area.width and
    // the height as 1 - area.height, both zero or less.
    return TRectangle::fromValues(minX + area.left, firstRow + area.top, maxX - minX + 1, lastRow - firstRow + 1);
}

TRectangle TFrame::getMinDifference(const TFrame &otherFrame) const
{
    return getMinDifference(otherFrame, getRectangle());
}

// --- pixel access ---------------------------------------------------------------------------

uint8_t TFrame::getPixel(int32_t x, int32_t y) const
{
    // The position is a plain offset into the block and x is not checked against the row: x equal
    // to FWidth names the first pixel of the next row.
    return Picture.getByte(int64_t(x) + int64_t(y) * FWidth);
}

void TFrame::setPixel(int32_t x, int32_t y, uint8_t pixel)
{
    Picture.setByte(pixel, int64_t(x) + int64_t(y) * FWidth);
}

// Reads a run that may go on into the following rows. A y outside the frame is moved to the
// nearest row, and an x beyond the right edge gives just the last pixel of its row. Bytes of the
// buffer past the run are not written.
void TFrame::getPixels(int32_t x, int32_t y, void *buffer, int32_t Count) const
{
    if (Count <= 0)
        return;
    int64_t start = x;
    int64_t count = Count;
    if (start < 0) {
        // A negative x shortens the run, and the buffer still starts with column 0: x = -3 with
        // Count 10 puts columns 0 to 6 at the front of the buffer.
        count += start;
        start = 0;
    } else if (start >= FWidth) {
        start = int64_t(FWidth) - 1;
        count = 1;
    }
    int64_t line = y;
    if (line < 0)
        line = 0;
    else if (line >= FHeight)
        line = int64_t(FHeight) - 1;
    const int64_t offset = line * FWidth + start;
    // A run continues on the next row, but never past the last pixel.
    count = std::min(count, int64_t(FWidth) * FHeight - offset);
    if (count <= 0 || offset < 0 || !hasPixels())
        return;
    std::memcpy(buffer, Picture.Address() + offset, size_t(count));
}

// Cuts a horizontal run to its row and reports in skipped how many leading entries fell off, so
// that callers can advance their source. With x = -3 and count 10 in a frame 20 wide, x becomes 0,
// count 7 and skipped 3.
bool TFrame::clipWriteRun(int32_t &x, int32_t y, int32_t &count, int32_t &skipped) const
{
    skipped = 0;
    return y >= 0 && y < FHeight && hasPixels() && clipRun(x, count, FWidth, &skipped);
}

// Only the run along y is cut to the frame; a column outside it is refused as a whole.
bool TFrame::clipVerticalRun(int32_t x, int32_t &y, int32_t &count) const
{
    return x >= 0 && x < FWidth && hasPixels() && clipRun(y, count, FHeight);
}

// Unlike getPixels this stays within one row. The mask is addressed in frame coordinates, so it is
// read at the x left after cutting and needs no skipped offset.
void TFrame::setPixels(int32_t x, int32_t y, const void *buffer, int32_t Count, const TBooleanMap *mask)
{
    int32_t skipped;
    if (!clipWriteRun(x, y, Count, skipped))
        return;
    const uint8_t *source = static_cast<const uint8_t *>(buffer) + skipped;
    uint8_t *target = row(y) + x;
    if (!mask) {
        std::memcpy(target, source, size_t(Count));
        return;
    }
    uint8_t maskRow[workRowSize];
    std::memset(maskRow, 0, size_t(Count));
    mask->getAsBytes(x, y, Count, maskRow);
    for (int32_t i = 0; i < Count; ++i)
        if (maskRow[i])
            target[i] = source[i];
}

void TFrame::setPixels(int32_t x, int32_t y, const void *buffer, int32_t Count, const uint8_t *maskBytes)
{
    int32_t skipped;
    if (!clipWriteRun(x, y, Count, skipped))
        return;
    const uint8_t *source = static_cast<const uint8_t *>(buffer) + skipped;
    uint8_t *target = row(y) + x;
    if (!maskBytes) {
        std::memcpy(target, source, size_t(Count));
        return;
    }
    // These mask bytes run parallel to the buffer instead of lying in frame coordinates, so they
    // have to skip the same number of entries as the source.
    maskBytes += skipped;
    for (int32_t i = 0; i < Count; ++i)
        if (maskBytes[i])
            target[i] = source[i];
}

// Writes a linear run that may continue on the next row and ends at the last pixel of the frame.
// In a frame 10 wide, 5 pixels from x = 8 reach columns 0 to 2 of the row below. A start before
// the first pixel writes nothing.
void TFrame::setPixelsMask(int32_t x, int32_t y, const uint8_t *Source, const uint8_t *mask, int32_t Count)
{
    const int64_t offset = int64_t(x) + int64_t(y) * FWidth;
    const int64_t count = std::min<int64_t>(Count, int64_t(FWidth) * FHeight - offset);
    if (offset < 0 || count <= 0 || !hasPixels())
        return;
    uint8_t *target = Picture.Address() + offset;
    // Written as a select so that the loop runs on whole vectors.
    for (int64_t i = 0; i < count; ++i)
        target[i] = mask[i] ? Source[i] : target[i];
}

void TFrame::setPixelsExclude(int32_t x, int32_t y, const void *buffer, int32_t Count, uint8_t excludeFromSource,
                              const TBooleanMap *mask, const void *maskOverride)
{
    int32_t skipped;
    if (!clipWriteRun(x, y, Count, skipped))
        return;
    const uint8_t *source = static_cast<const uint8_t *>(buffer) + skipped;
    // With maskOverride its bytes decide which pixels are left out, while the written values still
    // come from buffer. Both run in parallel, so both skip the part cut off on the left.
    const uint8_t *test = maskOverride ? static_cast<const uint8_t *>(maskOverride) + skipped : source;
    uint8_t maskRow[workRowSize];
    if (mask) {
        std::memset(maskRow, 0, size_t(Count));
        mask->getAsBytes(x, y, Count, maskRow);
    }
    uint8_t *target = row(y) + x;
    for (int32_t i = 0; i < Count; ++i)
        if (test[i] != excludeFromSource && (!mask || maskRow[i]))
            target[i] = source[i];
}

// Leaves the buffer untouched if the column lies outside the frame or there are no pixels.
void TFrame::getPixelsVertical(int32_t x, int32_t y, uint8_t *pixels, int32_t Count) const
{
    if (!clipVerticalRun(x, y, Count))
        return;
    const uint8_t *p = row(y) + x;
    // Adding FWidth moves one row down in the same column, because rows follow each other without
    // a gap.
    for (int32_t i = 0; i < Count; ++i, p += FWidth)
        pixels[i] = *p;
}

void TFrame::setPixelsVertical(int32_t x, int32_t y, const uint8_t *pixels, int32_t Count, const TBooleanMap *mask)
{
    if (!clipVerticalRun(x, y, Count))
        return;
    uint8_t maskColumn[workRowSize];
    if (mask) {
        std::memset(maskColumn, 0, size_t(Count));
        // The mask is read as a column at the frame position left after cutting, one byte per row.
        mask->getAsBytesVertical(x, y, Count, maskColumn);
    }
    uint8_t *p = row(y) + x;
    for (int32_t i = 0; i < Count; ++i, p += FWidth)
        if (!mask || maskColumn[i])
            *p = pixels[i];
}

// --- filling and copying --------------------------------------------------------------------

void TFrame::fill(uint8_t col)
{
    if (hasPixels())
        std::memset(Picture.Address(), col, size_t(int64_t(FWidth) * FHeight));
}

// Bounds are inclusive and are not cut here: the callers must keep them within the frame. Reversed
// bounds mean nothing to fill, which is how an area beside the frame or a frame of size 0 arrives.
void TFrame::fillRows(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t col, const TBooleanMap *mask)
{
    if (!hasPixels() || left > right || top > bottom)
        return;
    const int32_t count = right - left + 1;
    uint8_t maskRow[workRowSize];
    for (int32_t y = top; y <= bottom; ++y) {
        uint8_t *p = row(y) + left;
        if (!mask) {
            std::memset(p, col, size_t(count));
            continue;
        }
        std::memset(maskRow, 0, size_t(count));
        mask->getAsBytes(left, y, count, maskRow);
        for (int32_t i = 0; i < count; ++i)
            if (maskRow[i])
                p[i] = col;
    }
}

void TFrame::fill(const TRectangle &area, uint8_t col)
{
    const TRectangle clipped = getRectangle().getOverlay(area);
    if (!clipped.isEmpty())
        fillRows(clipped.left, clipped.top, clipped.left + clipped.width - 1, clipped.top + clipped.height - 1, col,
                 nullptr);
}

void TFrame::fill(const TBooleanMap &mask, int32_t maskLeft, int32_t maskTop, uint8_t col)
{
    TRectangle target = TRectangle::fromValues(maskLeft, maskTop, mask.width(), mask.height());
    TRectangle source = mask.getSize();
    // Keeps mask and frame aligned while cutting: a mask placed at maskLeft -3 starts at target
    // column 0 with its own column 3.
    target.clipAndDelta(source, getRectangle());
    if (target.isEmpty() || source.isEmpty() || !hasPixels())
        return;
    // Depends on how far the mask was cut on the left: a cut of 0 or 8 columns can use the spans,
    // a cut of 3 has to go through the byte row below.
    if ((source.left & 7) == 0) {
        // The mask's rows start on a byte: its set stretches are filled whole.
        for (int32_t r = 0; r < target.height; ++r) {
            uint8_t *p = row(target.top + r) + target.left;
            mask.forEachSetSpan(source.left, source.top + r, target.width,
                                [p, col](int32_t first, int32_t count) { std::memset(p + first, col, size_t(count)); });
        }
        return;
    }
    uint8_t maskRow[workRowSize];
    for (int32_t r = 0; r < target.height; ++r) {
        mask.getAsBytes(source.left, source.top + r, target.width, maskRow);
        uint8_t *p = row(target.top + r) + target.left;
        for (int32_t c = 0; c < target.width; ++c)
            p[c] = maskRow[c] ? col : p[c];
    }
}

// Lays the mask over the area so that its point (maskSourceX, maskSourceY) falls on the area's
// top-left corner. Pixels outside the frame or outside the mask stay as they are.
void TFrame::fill(const TRectangle &area, const TBooleanMap &mask, int32_t maskSourceX, int32_t maskSourceY,
                  uint8_t col)
{
    TRectangle target = area;
    TRectangle source = TRectangle::fromValues(maskSourceX, maskSourceY, area.width, area.height);
    target.clipAndDelta(source, getRectangle());
    // Cutting the mask rectangle moves the area with it, so that both stay aligned.
    source.clipAndDelta(target, mask.getSize());
    // The smaller size of the two rectangles holds for both, so the loops leave neither the frame
    // nor the mask even if the cuts shortened only one of them.
    const int32_t width = std::min(target.width, source.width);
    const int32_t height = std::min(target.height, source.height);
    if (width <= 0 || height <= 0 || !hasPixels())
        return;
    uint8_t maskRow[workRowSize];
    for (int32_t r = 0; r < height; ++r) {
        mask.getAsBytes(source.left, source.top + r, width, maskRow);
        uint8_t *p = row(target.top + r) + target.left;
        for (int32_t c = 0; c < width; ++c)
            p[c] = maskRow[c] ? col : p[c];
    }
}

// Takes two opposite corners in any order, both included. A range beside the frame ends up
// reversed, as x from -5 to -2 becomes left 0 and right -2, and fillRows then does nothing.
void TFrame::fillArea(uint8_t col, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TBooleanMap *mask)
{
    const int32_t left = std::max(std::min(x1, x2), 0);
    const int32_t right = std::min(std::max(x1, x2), FWidth - 1);
    const int32_t top = std::max(std::min(y1, y2), 0);
    const int32_t bottom = std::min(std::max(y1, y2), FHeight - 1);
    fillRows(left, top, right, bottom, col, mask);
}

void TFrame::fillArea(uint8_t col, const TRectangle &area, const TBooleanMap *mask)
{
    const TRectangle clipped = getRectangle().getOverlay(area);
    // Needed because the corners below are inclusive and get sorted: width 0 at left 5 would give
    // corners 5 and 4 and fill two columns.
    if (clipped.isEmpty())
        return;
    fillArea(col, clipped.left, clipped.top, clipped.left + clipped.width - 1, clipped.top + clipped.height - 1,
             mask);
}

// A colour of 0 or more is matched to the nearest entry of the current table. A negative one
// carries the index in its low byte: -1 fills with 255 and -256 with 0.
void TFrame::clear(int32_t color, const TBooleanMap *mask)
{
    uint8_t index;
    if (color < 0) {
        index = uint8_t(color & 0xFF);
    } else {
        TColorTable colorTable;
        colorTable.setPalette(&FRGBTable);
        index = colorTable.getNearestColor(color, -1);
    }
    fillRows(0, 0, FWidth - 1, FHeight - 1, index, mask);
}

// Copies an inclusive rectangle to the same place in Dest, with the corners in any order, and then
// both colour tables. The tables go over even if no pixel was copied.
void TFrame::copyTo(TFrame *Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    if (!Dest)
        return;
    const int32_t left = std::max(std::min(x1, x2), 0);
    const int32_t top = std::max(std::min(y1, y2), 0);
    // Cut at the edges of both frames, so that a smaller Dest never takes a row into the next.
    const int32_t right = std::min({std::max(x1, x2), FWidth - 1, Dest->FWidth - 1});
    const int32_t bottom = std::min({std::max(y1, y2), FHeight - 1, Dest->FHeight - 1});
    if (Dest != this && left <= right && top <= bottom && hasPixels() && Dest->hasPixels()) {
        for (int32_t y = top; y <= bottom; ++y)
            std::memcpy(Dest->row(y) + left, row(y) + left, size_t(right - left + 1));
    }
    // The copied indices need this frame's colours. Pixels of Dest outside the rectangle keep
    // their indices and are shown in the new colours too.
    Dest->FBackupRgbTable = FBackupRgbTable;
    Dest->FRGBTable = FRGBTable;
    Dest->FGrayScaleDataValid = false;
}

void TFrame::copyTo(TFrame *Dest) const
{
    copyTo(Dest, 0, 0, FWidth - 1, FHeight - 1);
}

// Copies the inclusive rectangle so that its top-left corner lands on (x3, y3), cutting at the
// edges of both frames, and hands over the colour tables.
void TFrame::copyTo(TFrame *Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) const
{
    if (!Dest)
        return;
    // Held in 64 bits, because the corrections below add and subtract coordinates that may lie far
    // outside either frame.
    int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    int64_t targetX = x3, targetY = y3;
    if (targetX < 0) {
        // A target left of Dest gives up as many source columns: x3 = -4 with left 0 reads from
        // column 4 and writes from column 0.
        left -= targetX;
        targetX = 0;
    }
    if (targetY < 0) {
        top -= targetY;
        targetY = 0;
    }
    // Returns before the tables are copied, so a target to the right of or below Dest leaves its
    // colours as they were.
    if (targetX >= Dest->FWidth || targetY >= Dest->FHeight)
        return;
    // A source corner outside the frame moves the target with it, keeping pixels aligned.
    if (left < 0) {
        targetX -= left;
        left = 0;
    }
    if (top < 0) {
        targetY -= top;
        top = 0;
    }
    right = std::min<int64_t>(right, FWidth - 1);
    bottom = std::min<int64_t>(bottom, FHeight - 1);
    // Zero or less when the cuts left nothing, which also covers a target pushed beyond the right
    // edge by the correction above.
    const int64_t columns = std::min<int64_t>(right - left + 1, Dest->FWidth - targetX);
    const int64_t rows = std::min<int64_t>(bottom - top + 1, Dest->FHeight - targetY);
    if (columns > 0 && rows > 0 && hasPixels() && Dest->hasPixels()) {
        // Within one frame a copy downwards must start at the bottom row.
        const bool bottomUp = Dest == this && targetY > top;
        for (int64_t i = 0; i < rows; ++i) {
            const int64_t r = bottomUp ? rows - 1 - i : i;
            // In a copy within one row of the same frame the two ranges can overlap, which memmove
            // allows and memcpy doesn't.
            std::memmove(Dest->row(int32_t(targetY + r)) + targetX, row(int32_t(top + r)) + left, size_t(columns));
        }
    }
    Dest->FBackupRgbTable = FBackupRgbTable;
    Dest->FRGBTable = FRGBTable;
    Dest->FGrayScaleDataValid = false;
}

void TFrame::copyTo(TFrame *Dest, int32_t destX, int32_t destY) const
{
    copyTo(Dest, 0, 0, FWidth - 1, FHeight - 1, destX, destY);
}

void TFrame::copyTo(TFrame *Dest, const TRectangle &sourceArea, int32_t targetX, int32_t targetY) const
{
    // The inclusive corners of an empty area would name one or two columns that it doesn't hold.
    if (sourceArea.isEmpty())
        return;
    copyTo(Dest, sourceArea.left, sourceArea.top, sourceArea.left + sourceArea.width - 1,
           sourceArea.top + sourceArea.height - 1, targetX, targetY);
}

// Copies indices only, to the same place in a frame of equal size; for any other size it does
// nothing. The colour tables of Dest stay.
void TFrame::copyTo(TFrame *Dest, const TRectangle &area) const
{
    if (!Dest || Dest == this || Dest->FWidth != FWidth || Dest->FHeight != FHeight)
        return;
    const TRectangle clipped = getRectangle().getOverlay(area);
    if (clipped.isEmpty() || !hasPixels() || !Dest->hasPixels())
        return;
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y)
        std::memcpy(Dest->row(y) + clipped.left, row(y) + clipped.left, size_t(clipped.width));
}

// Copies indices without the colour tables, cut to both frames.
void TFrame::copySourceAreaTo(TFrame &destFrame, const TRectangle &sourceArea, int32_t destX, int32_t destY,
                              const TBooleanMap *sourceAreaMask) const
{
    TRectangle source = sourceArea;
    TRectangle target = TRectangle::fromValues(destX, destY, sourceArea.width, sourceArea.height);
    source.clipAndDelta(target, getRectangle());
    // The second cut works the other way round: what falls outside the destination is taken off
    // the source as well.
    target.clipAndDelta(source, destFrame.getRectangle());
    const int32_t width = std::min(source.width, target.width);
    const int32_t height = std::min(source.height, target.height);
    if (width <= 0 || height <= 0 || !hasPixels())
        return;
    if (sourceAreaMask && destFrame.hasPixels()) {
        // The mask's origin lies at the first copied pixel: its set stretches are copied whole.
        for (int32_t i = 0; i < height; ++i) {
            const uint8_t *in = row(source.top + i) + source.left;
            uint8_t *out = destFrame.row(target.top + i) + target.left;
            sourceAreaMask->forEachSetSpan(0, i, width, [in, out](int32_t first, int32_t count) {
                std::memcpy(out + first, in + first, size_t(count));
            });
        }
        return;
    }
    uint8_t maskRow[workRowSize];
    // A row of ones makes setPixelsMask copy every pixel, so the plain copy can use the same loop.
    if (!sourceAreaMask)
        std::memset(maskRow, 1, size_t(width));
    for (int32_t i = 0; i < height; ++i) {
        if (sourceAreaMask) {
            std::memset(maskRow, 0, size_t(width));
            // The mask's origin lies at the first copied pixel.
            sourceAreaMask->getAsBytes(0, i, width, maskRow);
        }
        destFrame.setPixelsMask(target.left, target.top + i, row(source.top + i) + source.left, maskRow, width);
    }
}

// Picks the source pixel at the scaled position, rounded down, without mixing colours, since
// indices cannot be averaged. From 4 to 8 columns it reads 0 0 1 1 2 2 3 3, from 8 to 4 it reads 0
// 2 4 6. Dest keeps its size and its palette.
void TFrame::stretchtoFrame(TFrame *Dest) const
{
    if (!Dest || Dest == this || FWidth <= 0 || FHeight <= 0 || Dest->FWidth <= 0 || Dest->FHeight <= 0 ||
        !hasPixels() || !Dest->hasPixels())
        return;
    // The source column of each target column is the same in every row, so it is worked out once.
    std::vector<int32_t> sourceColumn(static_cast<size_t>(Dest->FWidth));
    const double columnScale = double(FWidth) / double(Dest->FWidth);
    for (int32_t i = 0; i < Dest->FWidth; ++i)
        sourceColumn[size_t(i)] = std::clamp(int32_t(columnScale * i), 0, FWidth - 1);
    const double rowScale = double(FHeight) / double(Dest->FHeight);
    for (int32_t a = 0; a < Dest->FHeight; ++a) {
        const uint8_t *source = row(std::clamp(int32_t(rowScale * a), 0, FHeight - 1));
        uint8_t *target = Dest->row(a);
        for (int32_t i = 0; i < Dest->FWidth; ++i)
            target[i] = source[sourceColumn[size_t(i)]];
    }
}

// --- geometry -------------------------------------------------------------------------------

void TFrame::flip(TFlipMode mode)
{
    if (!hasPixels() || FWidth == 0)
        return;
    if (mode == fmHorizontal) {
        for (int32_t y = 0; y < FHeight; ++y)
            std::reverse(row(y), row(y) + FWidth);
        return;
    }
    // Swaps rows from the outside inwards; with an odd height the middle row stays in place.
    for (int32_t a = 0, b = FHeight - 1; a < b; ++a, --b)
        std::swap_ranges(row(a), row(a) + FWidth, row(b));
}

// Turns into another frame, which must already have the right size: FHeight by FWidth for a
// quarter turn. It is not resized here, and the pixel setters cut off what doesn't fit. Its two
// colour tables become this frame's current one.
void TFrame::rotate(TRotationMode rotation, TFrame &destFrame) const
{
    destFrame.setPalette(&FRGBTable, fpsOverrideBackup);
    if (!hasPixels())
        return;
    uint8_t work[workRowSize];
    for (int32_t k = 0; k < FHeight; ++k) {
        std::memcpy(work, row(k), size_t(FWidth));
        switch (rotation) {
        case rm90: // a quarter turn counter-clockwise
            // Row k becomes column k read from bottom to top: a first row a b c stands as c, b, a
            // down column 0.
            std::reverse(work, work + FWidth);
            destFrame.setPixelsVertical(k, 0, work, FWidth, nullptr);
            break;
        case rm180:
            std::reverse(work, work + FWidth);
            destFrame.setPixels(0, FHeight - 1 - k, work, FWidth);
            break;
        case rm270: // a quarter turn clockwise
            // Row 0 goes to the last column and later rows to its left, each read downwards in its
            // old order.
            destFrame.setPixelsVertical(destFrame.FWidth - 1 - k, 0, work, FWidth, nullptr);
            break;
        }
    }
}

// First half of a rotation in place: only a quarter turn needs a second block, built here while
// the frame stays as it is. False means that the memory is missing and nothing has changed.
bool TFrame::prepareRotate(TRotationMode rotation, TMemory &rotated) const
{
    // A half turn reverses the block in place; a frame without pixels only changes its size.
    if (rotation == rm180 || !hasPixels())
        return true;
    const int64_t count = int64_t(FWidth) * FHeight;
    if (!rotated.Resize(count))
        return false;
    uint8_t *target = rotated.Address();
    // The turned frame is FHeight pixels wide: each source row becomes a column.
    const int64_t stride = FHeight;
    for (int32_t k = 0; k < FHeight; ++k) {
        const uint8_t *source = row(k);
        if (rotation == rm90) { // a quarter turn counter-clockwise: new (k, j) = old (width - 1 - j, k)
            for (int32_t j = 0; j < FWidth; ++j)
                target[j * stride + k] = source[FWidth - 1 - j];
        } else { // a quarter turn clockwise: new (new width - 1 - k, i) = old (i, k)
            uint8_t *column = target + (FHeight - 1 - k);
            for (int32_t i = 0; i < FWidth; ++i)
                column[i * stride] = source[i];
        }
    }
    return true;
}

// Second half of the rotation, without any allocation. Call it with the same mode and the buffer
// that prepareRotate filled; afterwards that buffer holds the old pixels.
void TFrame::takeRotate(TRotationMode rotation, TMemory &rotated) noexcept
{
    const bool quarter = rotation == rm90 || rotation == rm270;
    // A quarter turn without its prepared block leaves everything alone, size and tables included,
    // since swapping the dimensions alone would scramble the rows.
    if (quarter && hasPixels() && rotated.Address() == nullptr)
        return;
    // Leaves the tables as rotate does: the backup equals the current table, so an older palette
    // change is no longer pending for remapColors.
    FBackupRgbTable = FRGBTable;
    FGrayScaleDataValid = false;
    if (hasPixels()) {
        // Reversing the whole block turns the order of the rows and the pixels within each row at
        // once, which is a half turn.
        if (!quarter)
            std::reverse(Picture.Address(), Picture.Address() + int64_t(FWidth) * FHeight);
        else
            Picture.swap(rotated);
    }
    // Swapped only after the pixels, whose count was needed above; the product of both dimensions
    // stays the same.
    if (quarter)
        std::swap(FWidth, FHeight);
}

// Cyclic within the area: the column pushed out on the left returns on the right, so a b c becomes
// b c a. Pixels outside the area are not touched.
void TFrame::scrollLeft(const TRectangle &area)
{
    const TRectangle a = getRectangle().getOverlay(area);
    if (a.width < 2 || a.height < 1 || !hasPixels())
        return;
    for (int32_t y = a.top; y < a.top + a.height; ++y) {
        uint8_t *p = row(y) + a.left;
        const uint8_t kept = p[0];
        std::memmove(p, p + 1, size_t(a.width - 1));
        p[a.width - 1] = kept;
    }
}

// The reverse of scrollLeft: the last column of the area returns as the first, and a b c becomes c
// a b.
void TFrame::scrollRight(const TRectangle &area)
{
    const TRectangle a = getRectangle().getOverlay(area);
    if (a.width < 2 || a.height < 1 || !hasPixels())
        return;
    for (int32_t y = a.top; y < a.top + a.height; ++y) {
        uint8_t *p = row(y) + a.left;
        const uint8_t kept = p[a.width - 1];
        std::memmove(p + 1, p, size_t(a.width - 1));
        p[0] = kept;
    }
}

void TFrame::scrollUp(const TRectangle &area)
{
    const TRectangle a = getRectangle().getOverlay(area);
    if (a.height < 2 || a.width < 1 || !hasPixels())
        return;
    uint8_t kept[workRowSize];
    // The top row has to be saved first, because the first step of the loop overwrites it.
    std::memcpy(kept, row(a.top) + a.left, size_t(a.width));
    for (int32_t y = a.top; y < a.top + a.height - 1; ++y)
        std::memcpy(row(y) + a.left, row(y + 1) + a.left, size_t(a.width));
    std::memcpy(row(a.top + a.height - 1) + a.left, kept, size_t(a.width));
}

void TFrame::scrollDown(const TRectangle &area)
{
    const TRectangle a = getRectangle().getOverlay(area);
    if (a.height < 2 || a.width < 1 || !hasPixels())
        return;
    uint8_t kept[workRowSize];
    const int32_t bottom = a.top + a.height - 1;
    std::memcpy(kept, row(bottom) + a.left, size_t(a.width));
    // Runs from the bottom up, so that each row is copied down before it is overwritten itself.
    for (int32_t y = bottom; y > a.top; --y)
        std::memcpy(row(y) + a.left, row(y - 1) + a.left, size_t(a.width));
    std::memcpy(row(a.top) + a.left, kept, size_t(a.width));
}

// The frame keeps its height: rows from y on move down and the last one is lost.
void TFrame::insertRow(int32_t y, int32_t fillColor)
{
    if (y < 0 || y >= FHeight || !hasPixels())
        return;
    // Source and target overlap by all but one row, which needs memmove. For the last row the size
    // is 0 and only the fill below takes effect.
    std::memmove(row(y) + FWidth, row(y), size_t(int64_t(FHeight - 1 - y) * FWidth));
    std::memset(row(y), uint8_t(fillColor), size_t(FWidth));
}

// Rows below y move up by one, and the last row, which has no successor, gets the fill colour.
void TFrame::removeRow(int32_t y, int32_t fillColor)
{
    if (y < 0 || y >= FHeight || !hasPixels())
        return;
    std::memmove(row(y), row(y) + FWidth, size_t(int64_t(FHeight - 1 - y) * FWidth));
    std::memset(row(FHeight - 1), uint8_t(fillColor), size_t(FWidth));
}

// The frame keeps its width, so each row loses its last pixel to make room at x.
void TFrame::insertColumn(int32_t x, int32_t fillColor)
{
    if (x < 0 || x >= FWidth || !hasPixels())
        return;
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t *p = row(y);
        std::memmove(p + x + 1, p + x, size_t(FWidth - 1 - x));
        p[x] = uint8_t(fillColor);
    }
}

// Pixels to the right of x move left by one in every row, and the column that becomes free at the
// right edge gets the fill colour.
void TFrame::removeColumn(int32_t x, int32_t fillColor)
{
    if (x < 0 || x >= FWidth || !hasPixels())
        return;
    for (int32_t y = 0; y < FHeight; ++y) {
        uint8_t *p = row(y);
        std::memmove(p + x, p + x + 1, size_t(FWidth - 1 - x));
        p[FWidth - 1] = uint8_t(fillColor);
    }
}

// --- masks and alpha ------------------------------------------------------------------------

void TFrame::fillMask(uint8_t transparentColor, TBooleanMap &mask) const
{
    // Without pixels the mask stays as it was; otherwise every pixel of the frame writes its own
    // bit, set where the index isn't the transparent one.
    if (!hasPixels())
        return;
    uint8_t flags[workRowSize];
    for (int32_t y = 0; y < FHeight; ++y) {
        const uint8_t *p = row(y);
        for (int32_t x = 0; x < FWidth; ++x)
            flags[x] = p[x] != transparentColor ? 1 : 0;
        mask.setAsBytes(0, y, FWidth, flags);
    }
}

// The top-left corner of sourceArea corresponds to (0, 0) of the mask. Where the area reaches
// outside the frame, the mask keeps its bits: an area at left -2 writes from mask column 2 on.
void TFrame::fillMask(const TRectangle &sourceArea, uint8_t transparentColor, TBooleanMap &targetMask) const
{
    TRectangle source = sourceArea;
    TRectangle target = TRectangle::fromValues(0, 0, sourceArea.width, sourceArea.height);
    source.clipAndDelta(target, getRectangle());
    if (source.isEmpty() || !hasPixels())
        return;
    uint8_t flags[workRowSize];
    for (int32_t r = 0; r < source.height; ++r) {
        const uint8_t *p = row(source.top + r) + source.left;
        for (int32_t c = 0; c < source.width; ++c)
            flags[c] = p[c] != transparentColor ? 1 : 0;
        targetMask.setAsBytes(target.left, target.top + r, source.width, flags);
    }
}

// Where alphaFrame holds index 0, the pixel gets transparentColor. Both frames are aligned at
// their top-left corners, and only the part they share is treated.
void TFrame::setColorForZeroAlpha(const TFrame &alphaFrame, uint8_t transparentColor)
{
    if (!hasPixels() || !alphaFrame.hasPixels())
        return;
    const int32_t width = std::min(FWidth, alphaFrame.FWidth);
    const int32_t height = std::min(FHeight, alphaFrame.FHeight);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *p = row(y);
        const uint8_t *alpha = alphaFrame.row(y);
        int32_t x = 0;
#if defined(__SSE2__)
        // Blocks without alpha 0 are only read, so frames with none are not written at all.
        const __m128i zero = _mm_setzero_si128();
        const __m128i fill = _mm_set1_epi8(char(transparentColor));
        for (; x + 16 <= width; x += 16) {
            const __m128i zeroAlpha =
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(alpha + x)), zero);
            if (_mm_movemask_epi8(zeroAlpha) == 0)
                continue;
            auto *at = reinterpret_cast<__m128i *>(p + x);
            // Selects byte by byte without a branch: the compare gives all ones where alpha is 0,
            // which lets the fill through there and the old pixel elsewhere.
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(zeroAlpha, fill), _mm_andnot_si128(zeroAlpha, _mm_loadu_si128(at))));
        }
#endif
        // Handles the columns left over after blocks of 16, or the whole row where SSE2 is not
        // available.
        for (; x < width; ++x)
            if (alpha[x] == 0)
                p[x] = transparentColor;
    }
}

// When both frames have pixels, this is the smallest rectangle that setColorForZeroAlpha would
// change, found without writing. Pixels that already hold transparentColor don't count. If none is
// left, the default rectangle comes back.
TRectangle TFrame::zeroAlphaChangeArea(const TFrame &alphaFrame, uint8_t transparentColor) const
{
    TRectangle area;
    const int32_t width = std::min(FWidth, alphaFrame.FWidth);
    const int32_t height = std::min(FHeight, alphaFrame.FHeight);
    if (width <= 0 || height <= 0)
        return area;
    int32_t left = INT32_MAX, right = -1, top = -1, bottom = -1;
    std::vector<uint8_t> colorRow, alphaRow;
    // If either frame has no pixels, rows go through buffers instead. getPixels writes nothing for
    // such a frame, so its buffer keeps the zeros it was created with and the row reads as index
    // 0.
    const bool direct = hasPixels() && alphaFrame.hasPixels();
    if (!direct) {
        colorRow.resize(size_t(width));
        alphaRow.resize(size_t(width));
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *colors = colorRow.data();
        const uint8_t *alphas = alphaRow.data();
        if (direct) {
            colors = row(y);
            alphas = alphaFrame.row(y);
        } else {
            getPixels(0, y, colorRow.data(), width);
            alphaFrame.getPixels(0, y, alphaRow.data(), width);
        }
        int32_t first = -1, last = -1;
        int32_t x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i transparent = _mm_set1_epi8(char(transparentColor));
        for (; x + 16 <= width; x += 16) {
            const __m128i zeroAlpha = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(alphas + x)), zero);
            const __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(colors + x)), transparent);
            // One bit per column, the lowest for the leftmost, set where alpha is 0 and the colour
            // is not yet the transparent one.
            const auto bits = uint32_t(_mm_movemask_epi8(_mm_andnot_si128(same, zeroAlpha)));
            if (bits == 0)
                continue;
            // Both bit counts are undefined for 0, which the check above rules out. For bits 6,
            // columns 1 and 2 of the block, the trailing count gives 1 and 31 - 29 gives 2.
            if (first < 0)
                first = x + __builtin_ctz(bits);
            last = x + 31 - __builtin_clz(bits);
        }
#endif
        for (; x < width; ++x)
            if (alphas[x] == 0 && colors[x] != transparentColor) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first < 0)
            continue;
        left = std::min(left, first);
        right = std::max(right, last);
        // Rows come in ascending order, so the first hit fixes the top and each later one moves
        // the bottom.
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top >= 0)
        area = TRectangle::fromValues(left, top, right - left + 1, bottom - top + 1);
    return area;
}

// Makes a frame of the same size whose indices serve as alpha values, with a grey palette in which
// entry i is grey i. The caller owns the result; nullptr means that the memory was missing.
std::unique_ptr<TFrame> TFrame::generateAlpha(uint8_t transparentColor) const
{
    (void)transparentColor; // the indices are copied as they are
    auto alpha = std::make_unique<TFrame>();
    if (!alpha->resize(FWidth, FHeight))
        return nullptr;
    TByteArray8 identity;
    for (size_t i = 0; i < 256; ++i)
        identity[i] = uint8_t(i);
    alpha->setGrayPalette(&identity);
    if (hasPixels() && FWidth > 0 && FHeight > 0)
        std::memcpy(alpha->Picture.Address(), Picture.Address(), size_t(int64_t(FWidth) * FHeight));
    return alpha;
}

// The boolean map sits below frames; its copy from a frame is defined here, beside them.
void TBooleanMap::assign(const TFrame &source)
{
    resize(source.width(), source.height(), false);
    // A map that didn't reach the frame's size is left without the frame's content, so its rows
    // are never filled from a frame of other dimensions.
    if (FWidth != source.width() || FHeight != source.height())
        return;
    uint8_t row[TBooleanMap::maxBooleanMapSize + 1];
    for (int32_t y = 0; y < FHeight; ++y) {
        source.getPixels(0, y, row, FWidth);
        // Hands over the raw indices as the bytes to set the map from, one row at a time.
        setAsBytes(0, y, FWidth, row);
    }
    FClearRequired = true;
}
