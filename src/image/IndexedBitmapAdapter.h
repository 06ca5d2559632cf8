#pragma once

#include <array>
#include <cstdint>

#include "core/GlobalDefinitions.h"
#include "image/BaseBitmap.h"

class TFrame;

// A read-only 32-bit view of 8-bit indexed pixels, so that an indexed frame can be the source of
// the working bitmap's copy, scale and combine operations without first being converted. The
// index bytes are read in place (row length = width, no padding) and never copied or owned: the
// frame must outlive the view, and pixel changes show through at once. Tables are copied when
// set, so later palette changes are seen only after they are set again.
//
// A view has no pixel memory of its own (getMemory gives none, the inherited size stays 0 x 0);
// the bitmap operations reach it through getWidth, getHeight and getPixels only. Nothing is
// checked: reads must stay inside the source and a data source must be set first.
class TIndexedBitmapAdapter : public TBaseBitmap {
public:
    int32_t getWidth() const override { return FSourceBitmapWidth; }
    int32_t getHeight() const override { return FSourceBitmapHeight; }
    TMemory *getMemory() override { return nullptr; }
    const TMemory *getMemory() const override { return nullptr; }
    void getPixel(int32_t x, int32_t y, uint32_t *pixel) const override = 0;
    void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override = 0;

    // What getPixels reads, for composing straight from the index bytes: pixel (x, y) has alpha
    // alphaValues[alphas[o]] and colour colorWords[colors[o]] (alpha byte 0), o = y * width + x.
    struct TIndexedPlanes {
        const uint8_t *colors = nullptr;
        const uint8_t *alphas = nullptr;
        std::array<uint32_t, 256> colorWords{};
        std::array<uint8_t, 256> alphaValues{};
    };
    virtual void getIndexedPlanes(TIndexedPlanes &planes) const = 0;

protected:
    TIndexedBitmapAdapter() = default;

    const uint8_t *sourceRow(int32_t y) const { return FSourceBitmap + int64_t(y) * FSourceBitmapWidth; }

    const uint8_t *FSourceBitmap = nullptr;
    int32_t FSourceBitmapWidth = 0;
    int32_t FSourceBitmapHeight = 0;
};

// Indices through the palette, opaque, except one transparent index that keeps its colour with
// alpha 0.
class TIndexedBitmapSimpleTransparency : public TIndexedBitmapAdapter {
public:
    // No data source yet.
    TIndexedBitmapSimpleTransparency() = default;
    // transparentColor: -1 for none, else 0..255.
    TIndexedBitmapSimpleTransparency(const TFrame &sourceFrame, int32_t transparentColor);

    void setDataSource(const uint8_t *sourceBitmap, int32_t sourceBitmapWidth, int32_t sourceBitmapHeight,
                       const TRGBTable8 *rgbTable, int32_t transparentColor);
    void setDataSource(const TFrame &sourceFrame, int32_t transparentColor);
    // Copies the table and rebuilds the finished pixel of every index.
    void setColorPalette(const TRGBTable8 *rgbTable);
    // The finished pixel of every index (the transparent index with alpha 0).
    const std::array<uint32_t, 256> &finishedPixels() const { return FRgbaMap; }

    void getPixel(int32_t x, int32_t y, uint32_t *pixel) const override;
    void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override;
    void getIndexedPlanes(TIndexedPlanes &planes) const override;

private:
    TRGBTable8 FRGBTable{};
    std::array<uint32_t, 256> FRgbaMap{};
    int32_t FTransparentColor = -1;
};

// Colour indices through the palette with the alpha of a second index plane mapped through an
// alpha table (colours not premultiplied); alpha 0 reads as transparent white $00FFFFFF.
class TIndexedBitmapAlphaTransparency : public TIndexedBitmapAdapter {
public:
    // No data source yet.
    TIndexedBitmapAlphaTransparency() = default;
    // Two frames of the same size; the alpha table is the alpha frame's grey values (the red
    // component of each entry).
    TIndexedBitmapAlphaTransparency(const TFrame &colorFrame, const TFrame &alphaFrame);

    // sourceAlpha has the colour plane's size and layout (it may be the colour plane itself).
    void setDataSource(const uint8_t *sourceBitmap, const uint8_t *sourceAlpha, int32_t sourceBitmapWidth,
                       int32_t sourceBitmapHeight, const TRGBTable8 *rgbTable, const TByteArray8 *alphaTable);
    void setColorPalette(const TRGBTable8 *rgbTable);
    void setAlphaPalette(const TByteArray8 *alphaTable);

    void getPixel(int32_t x, int32_t y, uint32_t *pixel) const override;
    void getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const override;
    void getIndexedPlanes(TIndexedPlanes &planes) const override;

private:
    const uint8_t *FSourceAlpha = nullptr;
    TRGBTable8 FRgbTable{};
    TByteArray8 FAlphaTable{};
    // The opaque colour word of every index, so that a pixel costs two look-ups and one test.
    std::array<uint32_t, 256> FColorMap{};
};
