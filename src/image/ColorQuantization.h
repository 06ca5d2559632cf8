#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"
#include "core/MemoryAllocationHook.h"

class QImage;
class QString;
class TColorTable;
class TFrame;
class TFrameContainer;

// Turns true-colour images into indexed frames and chooses palettes. An image with few enough
// colours keeps them exactly; otherwise the median-cut quantiser of the JPEG library chooses the
// colours, optionally with Floyd-Steinberg error diffusion. Long conversions report on the
// progress channel under one id of this unit.
//
// Only the part common to source and frame is converted: min(source width, frame width, 32768)
// columns and min(source height, frame height) rows; other frame pixels keep their indices.
// Requested colour counts run from 1 to 256.

// A failure inside the quantiser; the message is "JPEG ERROR -- #" and the library's message code.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(const std::string &message) : std::runtime_error(message) {}
};

// Read-only 32-bit pixel rows, one TPixel (bytes blue, green, red, alpha) per pixel, each row
// exactly width pixels, rows from the top: the working bitmap's layout. Borrowed.
struct TBitmap32View {
    const TPixel *bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    const TPixel *scanLine(int32_t y) const { return bits + int64_t(y) * width; }
};

// A colour set: keys are colour words $00RRGGBB.
using TColorSet = THashMap<int32_t, int32_t>;

// The distinct colours of the image in order of first appearance (entries from count on black),
// or none when it has more than 256 or is not a true-colour image. A true-colour image is a
// QImage with 8-bit blue, green and red channels: 24 bits (RGB888, BGR888) or 32 bits (RGB32,
// ARGB32, RGBX8888, RGBA8888 and their premultiplied forms; the fourth byte is ignored).
std::unique_ptr<TColorTable> collectBitmapColors(const QImage &bitmap, int32_t &count);
std::unique_ptr<TColorTable> collectBitmap32Colors(const TBitmap32View &bitmap, int32_t &count);

// At most colorCount colours into the frame's pixels and tables; with keepPalette onto the frame's
// current table instead. errorText is emptied, or holds the "not a 24-bit bitmap" text (frame
// untouched) for a source that is not a true-colour image. Throws EJPEG on a quantiser failure.
void quantizeBitmapToFrame(const QImage &bitmap, TFrame &frame, int32_t colorCount, bool dither,
                           bool keepPalette, QString &errorText);
// The alpha into alphaFrame (when given), the colours as quantizeBitmapToFrame does.
void quantizeBitmap32ToFrame(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                             int32_t colorCount, bool dither, bool keepPalette, QString &errorText);
// At most 256 colours into colorFrame, or 255 and index transparentColor (0..255; -1 for none)
// for every pixel of alpha 0; the alpha into alphaFrame when given.
void quantizeBitmap32ToPlanes(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                              int32_t transparentColor);
// Every pixel := the nearest index of the frame's current table; nothing for other images.
void remapBitmapToFramePalette(const QImage &bitmap, TFrame &frame);
// Colour (and alpha) pixels by nearest index, keeping the frames' tables. Without an alpha frame
// but with a transparent index, alpha up to 20 gives that index and partial alpha is laid over
// its colour.
void remapBitmap32ToFramePalette(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                                 int32_t transparentColor);
// Every alpha pixel := the nearest grey of the alpha frame's table.
void copyBitmap32AlphaToFrame(const TBitmap32View &bitmap, TFrame &alphaFrame);

// A palette of at most colorCount colours for frames firstFrame..lastFrame (either order) of the
// containers: their distinct colours in order of first appearance when few enough (other entries
// 0), else the quantiser's colours (other entries repeat the first). An empty list leaves the
// palette as it is; missing frames are skipped.
void calculateCommonPalette(const std::vector<TFrameContainer *> &frameContainers, int32_t firstFrame,
                            int32_t lastFrame, int32_t colorCount, PRGBTable8 palette);
// Replaces the set by at most colorCount representative colours, each with value 1.
void reduceColorSet(TColorSet &colors, int32_t colorCount);
// Floyd-Steinberg error diffusion of the frame onto targetTable, which becomes its current and
// backup table. Escape held between rows stops it: false, and the frame is left as it was (pixels
// and tables), as it is when the quantiser fails (EJPEG) or memory runs short (std::bad_alloc).
[[nodiscard]] bool ditherFrameToPalette(TFrame &frame, const TRGBTable8 *targetTable);
// Dithers the frame's pixels from its backup colours to its current ones (what
// TFrame::resampleColors does). False when Escape stopped it; stopped or failed (EJPEG,
// std::bad_alloc) the frame is left as it was, pixels and tables.
[[nodiscard]] bool resampleFrameColors(TFrame &frame);

// Test seam of the quantiser: when set, asked before each block the JPEG library's memory manager
// allocates for it; false makes the library fail as it does when its memory runs out (through its
// error handler, so EJPEG is thrown). Unset in the program, which then uses the library's own
// allocation as it is.
void setQuantizerAllocationHookForTesting(TMemoryAllocationHook hook);
