/*
 * Converts 8-bit indexed pixels into 32-bit words with alpha in the top byte, followed by red,
 * green and blue. One adapter makes a single palette index transparent; the other takes alpha from
 * a second indexed plane. Both prepare 256-entry tables when a palette is set, so reading pixels
 * is table lookup, and both can hand out the planes and tables for callers that do the lookup
 * themselves. Palettes are copied but bitmaps are only pointed to, so the pixel memory must
 * outlive the adapter's use and a changed palette has to be set again.
 */
#include "image/IndexedBitmapAdapter.h"

#include "image/Frame.h"

namespace {

// Leaves the top byte 0 so that an alpha can be ORed in: red 255, green 128, blue 0 gives
// 0x00FF8000.
constexpr uint32_t colorWord(const TRGBTableEntry &entry)
{
    return (uint32_t(entry.red) << 16) | (uint32_t(entry.green) << 8) | entry.blue;
}

constexpr uint32_t transparentWhite = 0x00FFFFFF;

} // namespace

// --- TIndexedBitmapSimpleTransparency -------------------------------------------------------

TIndexedBitmapSimpleTransparency::TIndexedBitmapSimpleTransparency(const TFrame &sourceFrame,
                                                                   int32_t transparentColor)
{
    setDataSource(sourceFrame, transparentColor);
}

void TIndexedBitmapSimpleTransparency::setDataSource(const uint8_t *sourceBitmap, int32_t sourceBitmapWidth,
                                                     int32_t sourceBitmapHeight, const TRGBTable8 *rgbTable,
                                                     int32_t transparentColor)
{
    FSourceBitmap = sourceBitmap;
    FSourceBitmapWidth = sourceBitmapWidth;
    FSourceBitmapHeight = sourceBitmapHeight;
    // Must be stored before the palette is set, because setColorPalette reads it to decide which
    // entry becomes transparent.
    FTransparentColor = transparentColor;
    setColorPalette(rgbTable);
}

void TIndexedBitmapSimpleTransparency::setDataSource(const TFrame &sourceFrame, int32_t transparentColor)
{
    setDataSource(sourceFrame.Picture.Address(), sourceFrame.width(), sourceFrame.height(),
                  sourceFrame.getRgbTablePtr(), transparentColor);
}

void TIndexedBitmapSimpleTransparency::setColorPalette(const TRGBTable8 *rgbTable)
{
    FRGBTable = *rgbTable;
    // Every entry starts opaque again, so an index that was transparent earlier does not stay so.
    // With transparent index 5 holding pure red, its word goes from 0xFFFF0000 to 0x00FF0000; -1
    // means that no index is transparent.
    for (size_t i = 0; i < 256; ++i)
        FRgbaMap[i] = 0xFF000000u | colorWord(FRGBTable[i]);
    // The transparent index keeps its colour, so resampling next to it does not bleed black.
    if (FTransparentColor != -1)
        FRgbaMap[uint8_t(FTransparentColor)] &= 0x00FFFFFFu;
}

void TIndexedBitmapSimpleTransparency::getPixel(int32_t x, int32_t y, uint32_t *pixel) const
{
    *pixel = FRgbaMap[sourceRow(y)[x]];
}

void TIndexedBitmapSimpleTransparency::getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const
{
    // The run is read straight on from x, so it must stay within the bitmap, and pixels needs room
    // for pixelCount words. A count of 0 writes nothing.
    const uint8_t *source = sourceRow(y) + x;
    const uint32_t *map = FRgbaMap.data();
    for (int32_t i = 0; i < pixelCount; ++i)
        pixels[i] = map[source[i]];
}

void TIndexedBitmapSimpleTransparency::getIndexedPlanes(TIndexedPlanes &planes) const
{
    // The colour plane is its own alpha plane: the alpha of an index is that of its finished pixel.
    planes.colors = FSourceBitmap;
    planes.alphas = FSourceBitmap;
    // Splits each finished word into colour and alpha, so the transparent index reports alpha 0
    // along with its real colour.
    for (size_t i = 0; i < 256; ++i) {
        planes.colorWords[i] = FRgbaMap[i] & 0x00FFFFFFu;
        planes.alphaValues[i] = uint8_t(FRgbaMap[i] >> 24);
    }
}

// --- TIndexedBitmapAlphaTransparency --------------------------------------------------------

TIndexedBitmapAlphaTransparency::TIndexedBitmapAlphaTransparency(const TFrame &colorFrame, const TFrame &alphaFrame)
{
    // The grey value of an alpha index is the red component of its entry.
    TByteArray8 alphaTable;
    const TRGBTable8 &alphaPalette = *alphaFrame.getRgbTablePtr();
    for (size_t i = 0; i < 256; ++i)
        alphaTable[i] = alphaPalette[i].red;
    // Only the colour frame's size is passed on and it is used for both planes, so the alpha frame
    // must have the same dimensions. Passing the address of the local table is fine because
    // setAlphaPalette copies it.
    setDataSource(colorFrame.Picture.Address(), alphaFrame.Picture.Address(), colorFrame.width(),
                  colorFrame.height(), colorFrame.getRgbTablePtr(), &alphaTable);
}

void TIndexedBitmapAlphaTransparency::setDataSource(const uint8_t *sourceBitmap, const uint8_t *sourceAlpha,
                                                    int32_t sourceBitmapWidth, int32_t sourceBitmapHeight,
                                                    const TRGBTable8 *rgbTable, const TByteArray8 *alphaTable)
{
    FSourceBitmap = sourceBitmap;
    FSourceAlpha = sourceAlpha;
    FSourceBitmapWidth = sourceBitmapWidth;
    FSourceBitmapHeight = sourceBitmapHeight;
    setColorPalette(rgbTable);
    setAlphaPalette(alphaTable);
}

void TIndexedBitmapAlphaTransparency::setColorPalette(const TRGBTable8 *rgbTable)
{
    FRgbTable = *rgbTable;
    for (size_t i = 0; i < 256; ++i)
        FColorMap[i] = colorWord(FRgbTable[i]);
}

// Nothing is derived from the alpha table here; colour and alpha meet only when pixels are read,
// so either palette can be replaced without redoing the other.
void TIndexedBitmapAlphaTransparency::setAlphaPalette(const TByteArray8 *alphaTable)
{
    FAlphaTable = *alphaTable;
}

void TIndexedBitmapAlphaTransparency::getPixel(int32_t x, int32_t y, uint32_t *pixel) const
{
    getPixels(x, y, 1, pixel);
}

void TIndexedBitmapAlphaTransparency::getPixels(int32_t x, int32_t y, int32_t pixelCount, uint32_t *pixels) const
{
    // One offset serves both planes. The row is widened to 64 bits before multiplying so that
    // large bitmaps do not overflow.
    const int64_t offset = int64_t(y) * FSourceBitmapWidth + x;
    const uint8_t *colors = FSourceBitmap + offset;
    const uint8_t *alphas = FSourceAlpha + offset;
    const uint32_t *colorMap = FColorMap.data();
    const uint8_t *alphaTable = FAlphaTable.data();
    for (int32_t i = 0; i < pixelCount; ++i) {
        // Both sides worked out and one picked: no jump that depends on the pixel.
        const uint32_t a = alphaTable[alphas[i]];
        // Alpha 128 over pure red gives 0x80FF0000.
        const uint32_t colored = (a << 24) | colorMap[colors[i]];
        // Fully transparent pixels all come out as the same white with alpha 0, whatever their
        // colour index, whereas the single-index adapter keeps the colour.
        pixels[i] = a == 0 ? transparentWhite : colored;
    }
}

// The colour words are handed out unchanged, without the white that getPixels puts in for alpha 0.
// Code that combines the planes itself must make that replacement to arrive at the same words.
void TIndexedBitmapAlphaTransparency::getIndexedPlanes(TIndexedPlanes &planes) const
{
    planes.colors = FSourceBitmap;
    planes.alphas = FSourceAlpha;
    planes.colorWords = FColorMap;
    planes.alphaValues = FAlphaTable;
}
