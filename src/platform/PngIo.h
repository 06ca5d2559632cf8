#pragma once

#include <QString>

#include <cstdint>

// The PNG codec the PNG accessors call: five routines on libpng. Every routine answers an error
// text, empty on success; it never throws and never writes outside the buffers it is given.
//
// Buffers:
//   palette       768 bytes, 256 entries of red, green, blue
//   alpha table   256 bytes, the alpha of each palette index
//   indexed data  one byte per pixel, rows top to bottom, row length as given
//   true colour   rows of width × 3 (red, green, blue) or width × 4 (red, green, blue, alpha) bytes
//
// What arrives on reading:
//   palette files (1, 2, 4, 8 bits)     indexed, the file's depth, its palette (PLTE entries)
//   grey files (1, 2, 4, 8, 16 bits)    indexed over a grey ramp of 2^depth entries (16 bits: 256)
//   grey + alpha, RGB, RGBA             true colour: 32 bits (RGBA) when the file has an alpha
//                                       channel or a transparent colour key, else 24 bits (RGB)
// 16-bit samples are scaled to 8 bits; interlaced files are delivered de-interlaced.
// The transparent colour of an indexed image is the first index whose alpha is 0 (-1 when none);
// its alpha flag is set only when the transparency table says more than that one index (another
// index not fully opaque). True-colour images report -1.
//
// Files larger than pngMaxDimension in either direction are refused when the header is read,
// before anything is allocated for the pixels. Writing goes through a temporary file beside the
// target that replaces it only when complete, so a failed write leaves the old file as it was.

constexpr int32_t pngMaxDimension = 32768;

// Receives a percentage from 0 to 100 while a file is read or written.
using TPngProgressCallback = void (*)(int32_t percent);

// The header of fileName. bitDepth: 8 or less for an indexed image (1, 2, 4 or 8), 24 or 32 for
// true colour; colorCount: palette entries (0 for true colour); palette: filled, unused entries 0.
QString PNGGetInfo(const QString &fileName, int32_t &width, int32_t &height, int32_t &bitDepth,
                   int32_t &colorCount, uint8_t *palette, bool &alphaEnabled, int32_t &transparentColor);

// Reads the pixels of fileName. Indexed image: width × height indices into pixels, the palette
// and the alpha table (255 for indices without an entry), and when alphaPixels is not null the
// same indices into it (the caller's alpha palette turns them into alpha levels). True colour:
// width is the row length in bytes (pixel width × 3 or × 4, as PNGGetInfo's bitDepth says) and
// pixels receives height such rows; alphaPixels is not used. The image must have exactly the
// size (and, for true colour, the pixel size) given, else nothing is read and the answer is an
// error.
QString PNGLoadImage(const QString &fileName, uint8_t *palette, uint8_t *alphaTable, uint8_t *pixels,
                     uint8_t *alphaPixels, int32_t width, int32_t height, TPngProgressCallback progress);

// Writes an indexed PNG of bitDepth (1, 2, 4 or 8) bits with the palette (2^bitDepth entries
// written) and, for transparentIndex 0 or more, that index fully transparent. rowLength is the
// distance between rows of pixels in bytes. An index that the depth cannot hold is an error.
QString PNGWriteImage(const QString &fileName, const uint8_t *palette, const uint8_t *pixels, int32_t width,
                      int32_t rowLength, int32_t height, int32_t bitDepth, int32_t transparentIndex,
                      TPngProgressCallback progress);

// Writes the indexed image seen through the palette: RGBA with alphaPixels as the alpha when it
// is given, else RGB, with transparentColor ($00RRGGBB, or -1 for none) as its colour key.
QString PNGWriteImage24(const QString &fileName, const uint8_t *palette, const uint8_t *pixels,
                        const uint8_t *alphaPixels, int32_t width, int32_t rowLength, int32_t height,
                        int32_t transparentColor, TPngProgressCallback progress);

// Writes 32-bit pixels (blue, green, red, alpha, top row first) as an RGBA PNG. bitsPerPixel must
// be 32; transparentColor is not used (the alpha channel carries the transparency).
QString PNGWriteImageTrueColor(const QString &fileName, const uint8_t *pixels, int32_t bitsPerPixel,
                               int32_t rowLength, int32_t width, int32_t height, int32_t transparentColor,
                               TPngProgressCallback progress);
