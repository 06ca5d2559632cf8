#pragma once

#include <cstdint>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Memory.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TGradient;

// What setPalette does with the current and the backup colour table.
enum TFramePaletteStorageMode : uint8_t {
    fpsBackupCurrent,   // the current table becomes the backup, the new one current
    fpsOverrideBackup,  // the new table becomes both
    fpsOnlyWriteCurrent // the backup stays
};

// One plane of one animation frame of one layer: a byte (palette index) per pixel, rows from the
// top without gaps, with its own current colour table and a backup table that keeps the colours
// from before the last palette change, so that pixels can later follow their old colours.
//
// Frames are at most maxFrameSize pixels wide and high: rows and columns are worked through work
// buffers of that many pixels.
class TFrame {
public:
    static constexpr int32_t maxFrameSize = 32768;

    // 4 x 4 pixels of index 0; every byte of both colour tables 255.
    TFrame();
    // A copy of other (pixels and tables).
    explicit TFrame(const TFrame &other);
    ~TFrame();
    TFrame &operator=(const TFrame &) = delete;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

    // Same size: true, pixels kept. Otherwise a new block with every pixel 0; false when it
    // cannot be allocated (the size stays, the frame holds no pixels). A width or height above
    // maxFrameSize, or a negative one, throws std::runtime_error and changes nothing.
    bool resize(int32_t width, int32_t height);
    // Resizes to the other's size and copies tables and pixels; false when the resize fails.
    bool assign(const TFrame &otherFrame);
    // The map's size; 0 where a flag is clear, non-zero where set.
    void assign(const TBooleanMap &booleanMap);
    // The pixels of area (clipped to the frame) become the whole frame; tables stay. Throws
    // std::bad_alloc, the frame unchanged, without the memory.
    void crop(const TRectangle &area);
    // crop in two steps, for a crop of many frames that must happen to all of them or none: the
    // new block first (false without the memory; nothing changes), then the frame takes it.
    bool prepareCrop(const TRectangle &area, TMemory &cropped) const;
    void takeCrop(const TRectangle &area, TMemory &cropped) noexcept;
    // Current tables equal in red, green and blue, and every pixel equal; false for other sizes.
    bool equals(const TFrame &other) const;

    // --- colour tables
    void setPalette(const TRGBTable8 *pRGBTable, TFramePaletteStorageMode storageMode);
    void setPalettes(const TFrame &otherFrame);
    void setGrayPalette(const TByteArray8 *pGrayTable);
    void setGrayPalette(int32_t bitDepth);
    PRGBTable8 getRgbTablePtr() { return &FRGBTable; }
    const TRGBTable8 *getRgbTablePtr() const { return &FRGBTable; }
    PRGBTable8 getBackupRgbTablePtr() { return &FBackupRgbTable; }
    const TRGBTable8 *getBackupRgbTablePtr() const { return &FBackupRgbTable; }
    // All zero for an index outside 0..255.
    TRGBTableEntry getRgbTableEntry(int32_t index) const;
    // Grey value (red component) of each index, rebuilt when stale.
    PByteArray8 getGrayScalePalette();
    void updateGrayScaleData(bool force);
    // 1024 bytes each: current table to the first buffer, backup table to the second.
    void backupPalette(void *FrameRGBTableBackup, void *FrameOLDRGBTableBackup) const;
    void restorePalette(const void *FrameRGBTableBackup, const void *FrameOLDRGBTableBackup);
    // Moves every pixel from its backup colour to the nearest current colour.
    void remapColors(int32_t transparentColor);
    // Maps every index to the palette index of the gradient slot nearest to its colour.
    void remapColors(const TGradient &gradient, const TBooleanMap *mask, int32_t transparentColor);
    // Dithers the pixels from the backup colours to the current ones. Defined with the colour
    // quantiser (ColorQuantization.cpp), whose error diffusion it uses.
    void resampleColors();
    // Rebuilds the table from the used colours; answers their number.
    int32_t compactColors();
    // Renumbers the indices in order of first appearance.
    void Compact();
    // Shifts indices from indexToFree up by one so that no pixel uses it.
    void freeIndex(int32_t indexToFree);
    // Frees indexToFree without merging two colours: the entries from indexToFree towards
    // unusedIndex, an index no pixel uses, move one place towards it with their pixels, and
    // indexToFree keeps its colour. An unusedIndex outside 0..255 (none) falls back on freeIndex,
    // which folds entry 255 into its nearest colour.
    void freeIndexInto(int32_t indexToFree, int32_t unusedIndex);
    // Every pixel p becomes map[p]; -1 keeps the index.
    void applyMapping(const TIntArray8 &map);
    void swapColors(uint8_t Col1, uint8_t Col2, const TBooleanMap *mask);
    // Every pixel Col1 becomes Col2. cRect runs from the smallest to the largest changed column
    // and row (Left/Top start at width/height, Right/Bottom at 0).
    bool replaceColor(uint8_t Col1, uint8_t Col2, TRect &cRect);
    bool replaceColor(uint8_t Col1, uint8_t Col2);

    // --- colour statistics (the counts are left in RGBCount)
    int32_t countColorsUsed(const TRectangle &area);
    int32_t countColorsUsed();
    int32_t findUnusedColorDownwards(int32_t startColor);
    int32_t getMaxColorUsed() const;
    int32_t getMaxColorDepth() const;
    // The index of the four corners when they agree, else -1.
    int32_t guessBackgroundColor() const;
    uint8_t getTopLeftPixel() const;
    TRectangle getMinDifference(const TFrame &otherFrame, const TRectangle &areaToCheck) const;
    TRectangle getMinDifference(const TFrame &otherFrame) const;

    // --- pixel access
    // The byte at x + y * width, checked only against the block.
    uint8_t getPixel(int32_t x, int32_t y) const;
    void setPixel(int32_t x, int32_t y, uint8_t pixel);
    // Reads one stretch of the block: a run past the right edge continues on the next row.
    void getPixels(int32_t x, int32_t y, void *buffer, int32_t Count) const;
    // Writes a run within one row; with a mask only where its flag at the same position is set.
    void setPixels(int32_t x, int32_t y, const void *buffer, int32_t Count, const TBooleanMap *mask = nullptr);
    // The mask as bytes parallel to the buffer (non-zero = write; null = write all).
    void setPixels(int32_t x, int32_t y, const void *buffer, int32_t Count, const uint8_t *maskBytes);
    // Linear run from x + y * width where mask byte i is non-zero; only the block end is guarded.
    void setPixelsMask(int32_t x, int32_t y, const uint8_t *Source, const uint8_t *mask, int32_t Count);
    // Leaves out pixels equal to excludeFromSource (tested on maskOverride when given).
    void setPixelsExclude(int32_t x, int32_t y, const void *buffer, int32_t Count, uint8_t excludeFromSource,
                          const TBooleanMap *mask, const void *maskOverride);
    void getPixelsVertical(int32_t x, int32_t y, uint8_t *pixels, int32_t Count) const;
    void setPixelsVertical(int32_t x, int32_t y, const uint8_t *pixels, int32_t Count, const TBooleanMap *mask);
    TRectangle getRectangle() const { return TRectangle::fromValues(FWidth, FHeight); }

    // --- filling and copying
    void fill(uint8_t col);
    void fill(const TRectangle &area, uint8_t col);
    void fill(const TBooleanMap &mask, int32_t maskLeft, int32_t maskTop, uint8_t col);
    void fill(const TRectangle &area, const TBooleanMap &mask, int32_t maskSourceX, int32_t maskSourceY,
              uint8_t col);
    // Inclusive corners in any order, clamped to the frame.
    void fillArea(uint8_t col, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TBooleanMap *mask);
    void fillArea(uint8_t col, const TRectangle &area, const TBooleanMap *mask);
    // A negative color gives the index in its low byte; otherwise a colour word $00RRGGBB is
    // replaced by the nearest index of the current table.
    void clear(int32_t color, const TBooleanMap *mask);
    // The rectangle (inclusive corners) to the same position in Dest, then both tables.
    void copyTo(TFrame *Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void copyTo(TFrame *Dest) const;
    // The rectangle to the target (x3, y3), then both tables.
    void copyTo(TFrame *Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) const;
    void copyTo(TFrame *Dest, int32_t destX, int32_t destY) const;
    void copyTo(TFrame *Dest, const TRectangle &sourceArea, int32_t targetX, int32_t targetY) const;
    // Frames of the same size only: the area's pixels, tables stay.
    void copyTo(TFrame *Dest, const TRectangle &area) const;
    void copySourceAreaTo(TFrame &destFrame, const TRectangle &sourceArea, int32_t destX, int32_t destY,
                          const TBooleanMap *sourceAreaMask) const;
    // Nearest-neighbour scaling to Dest's size; tables stay.
    void stretchtoFrame(TFrame *Dest) const;

    // --- geometry
    void flip(TFlipMode mode);
    // destFrame (another frame) must already have the rotated size.
    void rotate(TRotationMode rotation, TFrame &destFrame) const;
    // A turn of this frame in two steps, for a turn of many frames that must happen to all of
    // them or none: the turned block first (false without the memory; nothing changes; a half
    // turn needs none), then the frame takes it. Both tables become the current one, as when
    // turning into another frame.
    bool prepareRotate(TRotationMode rotation, TMemory &rotated) const;
    void takeRotate(TRotationMode rotation, TMemory &rotated) noexcept;
    // One pixel inside the area, wrapping around.
    void scrollLeft(const TRectangle &area);
    void scrollRight(const TRectangle &area);
    void scrollUp(const TRectangle &area);
    void scrollDown(const TRectangle &area);
    void insertRow(int32_t y, int32_t fillColor);
    void removeRow(int32_t y, int32_t fillColor);
    void insertColumn(int32_t x, int32_t fillColor);
    void removeColumn(int32_t x, int32_t fillColor);

    // --- masks and alpha
    void fillMask(uint8_t transparentColor, TBooleanMap &mask) const;
    void fillMask(const TRectangle &sourceArea, uint8_t transparentColor, TBooleanMap &targetMask) const;
    void setColorForZeroAlpha(const TFrame &alphaFrame, uint8_t transparentColor);
    // The smallest rectangle holding every pixel that setColorForZeroAlpha would change (alpha 0,
    // index not transparentColor), over the columns and rows both frames have; empty when none.
    TRectangle zeroAlphaChangeArea(const TFrame &alphaFrame, uint8_t transparentColor) const;
    // A frame of the same size with the identity grey table and a copy of the indices; none when
    // it cannot be sized.
    std::unique_ptr<TFrame> generateAlpha(uint8_t transparentColor) const;

    // The pixel block (width * height bytes, plus TMemory's spare bytes).
    TMemory Picture;
    // Usage count of each index, as left by the last countColorsUsed.
    TIntArray8 RGBCount{};

private:
    uint8_t *row(int32_t y) const { return Picture.Address() + int64_t(y) * FWidth; }
    bool hasPixels() const;
    // Clips a horizontal write run; false when nothing remains. skipped: buffer bytes dropped.
    bool clipWriteRun(int32_t &x, int32_t y, int32_t &count, int32_t &skipped) const;
    bool clipVerticalRun(int32_t x, int32_t &y, int32_t &count) const;
    void applyIndexMap(const uint8_t *map, const TBooleanMap *mask);
    void fillRows(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t col, const TBooleanMap *mask);

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FGrayScaleDataValid = false;
    TByteArray8 FGrayScalePalette{};
    TRGBTable8 FBackupRgbTable{};
    TRGBTable8 FRGBTable{};
};
