#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Memory.h"
#include "core/Rectangle.h"
#include "platform/Resampler.h"

class TBaseBitmap;
class TColorBlend;

enum TColoringMode : uint8_t { cmContrast, cmBlackWhite, cmSet };

// The instructions indexed composition runs on (ciAvx512: with the byte permutes of AVX-512 VBMI):
// the widest the processor has within the program's processor-feature limit. Every choice gives
// the same bytes.
enum TCombineInstructions : uint8_t { ciScalar, ciSse2, ciAvx2, ciAvx512 };

// What composing one indexed source with one opacity needs, worked out once and then used for
// any number of rows.
struct TIndexedCombineTables {
    // Per alpha index: the alpha scaled by the opacity, with bit 8 set when the unscaled alpha is
    // not 0 (a scaled alpha of 0 still composes then).
    alignas(64) std::array<uint32_t, 256> levels{};
    // Per colour index: the colour, alpha byte 0.
    alignas(64) std::array<uint32_t, 256> colors{};
    // Per alpha index: the unscaled alpha.
    alignas(64) std::array<uint8_t, 256> alphaValues{};
    // The same as byte planes for 64-pixel look-ups: blue, green, red of each colour index; the
    // scaled alpha and 255 where the unscaled alpha is not 0 of each alpha index.
    alignas(64) std::array<uint8_t, 256> blues{};
    alignas(64) std::array<uint8_t, 256> greens{};
    alignas(64) std::array<uint8_t, 256> reds{};
    alignas(64) std::array<uint8_t, 256> scaledAlphas{};
    alignas(64) std::array<uint8_t, 256> shown{};
    // 0..255.
    int32_t opacity = 0;
    // Every alpha index is its own alpha (the usual grey ramp of an alpha plane): the levels can
    // then be worked out from the indices instead of looked up.
    bool alphaIsIndex = false;

    // colorWords' alpha bytes are not read; opacity is clamped to 0..255.
    void prepare(const uint32_t *colorWords, const uint8_t *alphaValues, int32_t opacity);
};

// How the two-scale setPixels samples the source.
enum TResizeMode : uint8_t { rmNearestNeighbour, rmBilinear, rmAlignedBilinear, rmBicubic };

// Lets a TBitmap32 work directly on a working bitmap's pixel memory: resampling and drawing on
// the surface change the bitmap's pixels without a copy.
class TBitmap32Backend : public TCustomBackend {
public:
    explicit TBitmap32Backend(TBaseBitmap &bitmap);

    // A size other than the bitmap's resizes the bitmap (cleared); the pixel pointer is set
    // again in every case, as the block may have moved.
    void InitializeSurface(int32_t NewWidth, int32_t NewHeight, bool ClearBuffer) override;
    // Points the surface at the bitmap's current pixel block.
    void updateBits();

private:
    TBaseBitmap *FBitmap;
};

// The program's 32-bit true-colour image: pixels $AARRGGBB with straight alpha, rows from the
// top, each exactly width x 4 bytes, in one memory block.
//
// The single-pixel and single-row operations, fillHorizontal, fill (whole) and setPixelsFast work
// on the block directly; every composite operation reaches pixels only through the virtual
// single-pixel and single-row operations of this bitmap or of the source, so a subclass that
// only changes how pixels are read or stored (a view on indexed frames: getWidth, getHeight,
// getPixels and getMemory returning null) gets all of them. A subclass overriding one overload
// of setPixels or combinePixels must bring the others back with a using-declaration.
//
// Pixel access is limited to the block, not to the rows: a position left or right of a row
// reaches into the neighbouring row, and what falls outside the block is neither read nor
// written. Tasks working on disjoint rows do not interfere, except for the one-scale setPixels
// (position maps) and getBitmap32Adapter, which keep state.
class TBaseBitmap {
public:
    TBaseBitmap();
    virtual ~TBaseBitmap();
    TBaseBitmap(const TBaseBitmap &) = delete;
    TBaseBitmap &operator=(const TBaseBitmap &) = delete;

    // --- virtual operations ---------------------------------------------------------------------

    // Shrinks the block to 1 byte; the size becomes 0 x 0.
    virtual void releaseMemory();
    virtual int32_t getScanlineByteSize() const;
    // Bicubic copy whose corners meet the source rectangle's corners exactly.
    virtual void setPixelsBicubic(int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                                  const TBaseBitmap &source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                  int32_t sourceHeight);
    virtual int32_t getWidth() const;
    virtual int32_t getHeight() const;
    // The pixel block; null for a bitmap without pixel memory of its own (a view).
    virtual TMemory *getMemory();
    virtual const TMemory *getMemory() const;
    // True at once for the current size. Otherwise a new block of undefined content (0 with
    // clear); false, leaving the bitmap empty, when it cannot be had or a size is negative.
    virtual bool resize(int32_t width, int32_t height, bool clear);
    virtual void setPixel(int32_t x, int32_t y, uint32_t pixel);
    // [row] pixelCount pixels from (x, y), cut at the block.
    virtual void setPixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels);
    // [block] width x height pixels of the source from (sourceX, sourceY) to (x, y), row by row.
    virtual void setPixels(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                           int32_t sourceX, int32_t sourceY);
    // [enlarging] every source pixel of the source rectangle as a pixelSizeX x pixelSizeY block.
    virtual void setPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t pixelSizeY,
                           const TBaseBitmap &sourceBitmap, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                           int32_t sourceHeight);
    // The same enlarging straight from colour indices through a table of finished pixels (a
    // library of small tiles would otherwise pay two virtual calls a row); cut at the edges.
    void setIndexedPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t pixelSizeY, const uint8_t *indices,
                          int64_t indexStride, int32_t width, int32_t height, const uint32_t *table);
    // [repeating] one row in which each of numPixels pixels is repeated pixelSizeX times.
    virtual void setPixels(int32_t x, int32_t y, int32_t pixelSizeX, int32_t numPixels, const uint32_t *pixels);
    // [two scales] fills destArea with the source scaled, the destination point destOrigin
    // showing the source point sourceOrigin. Destination pixels that map outside the source
    // show its nearest edge pixel.
    virtual void setPixels(const TRectangle &destArea, TPoint destOrigin, TBaseBitmap &sourceBitmap,
                           TPoint sourceOrigin, double scaleX, double scaleY, TResizeMode resizeMode);
    // [one scale] the same in both directions, always bilinear, with cached position maps.
    virtual void setPixels(const TRectangle &destArea, TPoint destOrigin, const TBaseBitmap &sourceBitmap,
                           TPoint sourceOrigin, double scale, TResizeMode resizeMode);
    // Outside the block *pixel stays unchanged.
    virtual void getPixel(int32_t x, int32_t y, uint32_t *pixel) const;
    virtual void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const;
    // Column x downwards from y, clipped to the rows (a run starting above row 0 starts at row 0
    // with the first buffer entry); nothing when x lies outside the columns.
    virtual void setPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels);
    virtual void getPixelsVertical(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const;
    // [row] composes the pixels onto the row at (x, y).
    virtual void combinePixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels, int32_t opacity);
    // [block] composes a source rectangle, clipped to both bitmaps.
    virtual void combinePixels(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                               int32_t sourceX, int32_t sourceY, int32_t opacity);
    // Composes the pixels down column x; pixel i lands on row y + i.
    virtual void combinePixelsVertical(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels,
                                       int32_t opacity);
    // Where both the given and the target pixel have alpha: the given colour, the target's alpha.
    virtual void setPixelsColorOnly(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels);
    // Where the given pixel has alpha: its alpha, the target's colour.
    virtual void setPixelsAlphaOnly(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels);
    // Pixels of area (inside the bitmap) whose red, green and blue equal (differ from) oldColor's
    // become newColor, all four channels.
    virtual void replaceColor(const TRectangle &area, TPixel oldColor, TPixel newColor);
    virtual void replaceDifferentColor(const TRectangle &area, TPixel oldColor, TPixel newColor);
    virtual void fillHorizontal(int32_t x, int32_t y, int32_t pixelCount, TPixel color);
    // Clipped to the bitmap.
    virtual void fill(const TRectangle &rectangle, TPixel color);
    virtual void fill(TPixel color);
    // A solid colour composed onto the rectangle (clipped to the bitmap).
    virtual void combine(const TRectangle &rectangle, TPixel color, int32_t opacity);
    // Hooks for subclasses that keep their pixels packed while idle.
    virtual void compress();
    virtual void decompress();

    // --- other operations -----------------------------------------------------------------------

    TRectangle getSizeAsRectangle() const { return TRectangle::fromValues(getWidth(), getHeight()); }
    // Same size (cleared), then all of other's pixels.
    void assign(const TBaseBitmap &other);
    void clear() { fill(TPixel::fromDword(0)); }
    bool isInArea(int32_t x, int32_t y) const { return 0 <= x && x < getWidth() && 0 <= y && y < getHeight(); }
    // The block copy straight between the two pixel blocks, cut to both bitmaps.
    void setPixelsFast(int32_t x, int32_t y, int32_t width, int32_t height, const TBaseBitmap &sourceBitmap,
                       int32_t sourceX, int32_t sourceY);

    // Composes an overlay row onto a base row in place, with opacity (clamped to 0..255) and
    // this bitmap's blend mode.
    void combinePixels(int32_t pixelCount, uint32_t *basePixels, const uint32_t *overlayPixels, int32_t opacity) const;
    // The same composition with overlay pixel i given by indices: alpha alphaValues[alphas[i]]
    // and colour colorWords[colors[i]] (the word's alpha byte is not read). Without a blend mode
    // it reads the index bytes straight, with no 32-bit overlay row in between.
    void combineIndexedPixels(int32_t pixelCount, uint32_t *basePixels, const uint8_t *colors, const uint8_t *alphas,
                              const uint32_t *colorWords, const uint8_t *alphaValues, int32_t opacity) const;
    // The same with the tables prepared beforehand, for composing many rows of one source.
    void combineIndexedPixels(int32_t pixelCount, uint32_t *basePixels, const uint8_t *colors, const uint8_t *alphas,
                              const TIndexedCombineTables &tables) const;
    // The instructions indexed composition runs on now (core/ProcessorFeatures.h sets the limit).
    static TCombineInstructions combineInstructionsInUse();
    // Composition onto a base known to be opaque; the result is opaque.
    static void combinePixelsToOpaquePixels(uint32_t *opaqueBasePixels, const uint32_t *overlayPixels, int32_t count);
    // Pixels whose mask byte is 0 get alpha 0.
    static void clearPixelOpacity(uint32_t *pixels, const uint8_t *mask, int32_t count);
    // Pixels whose mask byte is not 0 take the replacing pixel.
    static void replacePixels(uint32_t *pixels, const uint32_t *replacingPixels, const uint8_t *mask, int32_t count);

    // Anti-aliased line with 256 intensity levels; pixels outside the bitmap are left out.
    void drawWuLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t baseColor);
    // Brightens the dots of the pixel line between the points (inside the bitmap) by $808080.
    void drawInvertedLine(TPoint firstDot, TPoint lastDot);
    // Runs clipped to the bitmap, changed by mode.
    void horizontalLine(int32_t x, int32_t y, int32_t length, TColoringMode mode);
    void verticalLine(int32_t x, int32_t y, int32_t length, TColoringMode mode);
    void rollStippleCounter();

    // A surface sharing this bitmap's pixel memory, following its size on every call; owned by
    // this bitmap.
    TBitmap32 &getBitmap32Adapter();

    const std::vector<TPixel> &stipplePattern() const { return FStipplePattern; }
    void setStipplePattern(const std::vector<TPixel> &value);
    int32_t stipplePatternSize() const { return FStipplePatternSize; }
    int32_t stippleCounter() const { return FStippleCounter; }
    // Not owned; null for none.
    TColorBlend *blendMode() const { return FblendMode; }
    void setBlendMode(TColorBlend *value) { FblendMode = value; }

protected:
    // The scaled copy's own fixed-point bilinear sampling (aligned on pixel corners).
    void setPixelsFixedPointBilinear(const TRectangle &area, TPoint destOrigin, const TBaseBitmap &sourceBitmap,
                                     TPoint sourceOrigin, double scaleX, double scaleY);
    void updateScaleMaps(double scale);

    int32_t FWidth = 0;
    int32_t FScanlineByteSize = 0;
    int32_t FHeight = 0;
    TMemory FMemory;
    std::vector<uint32_t> FLatestScaleSourceMapX;
    std::vector<uint32_t> FLatestScaleDxMapX;
    double FLatestScaleX = 0;
    std::vector<uint32_t> FLatestScaleSourceMapY;
    std::vector<uint32_t> FLatestScaleDxMapY;
    double FLatestScaleY = 0;
    std::unique_ptr<TBitmap32Backend> FBitmap32AdapterBackend;
    std::unique_ptr<TBitmap32> FBitmap32Adapter;
    std::vector<TPixel> FStipplePattern;
    int32_t FStipplePatternSize = 6;
    TColoringMode FStippleMode = cmContrast;
    int32_t FStippleCounter = 0;
    TColorBlend *FblendMode = nullptr;

private:
    uint32_t *pixelBlock() const { return reinterpret_cast<uint32_t *>(FMemory.Address()); }
    int64_t blockPixelCount() const { return int64_t(FWidth) * FHeight; }
};
