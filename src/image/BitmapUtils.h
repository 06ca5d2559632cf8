#pragma once

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/Rectangle.h"

class QByteArray;
class QImage;
class TBaseBitmap;
class TFrame;
class TFramePlanes;

// The pixel formats a platform bitmap can have, as the conversions below tell them apart.
//
// The platform bitmap is a QImage; its format is read as follows:
//   pfDevice  a null image (a bitmap that was never given a format or size)
//   pf1bit    Format_Mono or Format_MonoLSB (2 colour-table entries)
//   pf4bit    Format_Indexed8 whose colour table has exactly 16 entries, one index (0..15) a byte:
//             QImage has no packed 4-bit format
//   pf8bit    any other Format_Indexed8
//   pf15bit   Format_RGB555
//   pf16bit   Format_RGB16
//   pf24bit   Format_BGR888 (bytes blue, green, red, as bitmap files hold them) or Format_RGB888
//   pf32bit   Format_ARGB32 (straight alpha, bytes blue, green, red, alpha), Format_RGB32 or
//             Format_ARGB32_Premultiplied
//   pfCustom  every other format
// To ask frame2Bmp for a format, pass an image of that format (of any size, e.g. 1 x 1; for 4
// bits with a colour table of 16 entries).
//
// The resampling surface is a QImage of Format_ARGB32; a packed device-independent bitmap is a
// QByteArray holding exactly the bytes the clipboard and the plug-in interface exchange.
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Conversions between indexed frames, working bitmaps and the platform's bitmaps, and two
// exclusive-or drawing routines for canvas feedback. The 32-bit paths read whole rows through the
// indexed-bitmap views straight into the target rows.
class TBitmapUtils {
public:
    TBitmapUtils() = delete;

    static TPixelFormat getPixelFormat(const QImage &bmp);

    // Writes the frame pair into bmp. With an alpha frame the result is 32 bits and the
    // transparent colour is dropped. Otherwise a device-dependent, 32-bit or custom bitmap becomes
    // 24 bits when there is no transparent colour (-1); with minimizeColorDepth the highest index
    // used chooses 1, 4 or 8 bits. Indexed results carry the frame's palette; 32-bit results have
    // the transparent index (or the alpha plane) as alpha. A 15/16-bit, device-dependent or custom
    // result gets the size and cleared pixels.
    static void frame2Bmp(const TFrame &colorFrame, const TFrame *alphaFrame, QImage &bmp, bool minimizeColorDepth,
                          int32_t transparentColor);
    // Frame 1 of the colour plane and, when present, of the alpha plane.
    static void frame2Bmp(const TFramePlanes &framePlanes, QImage &bmp, bool minimizeColorDepth,
                          int32_t transparentColor);
    // bmp becomes a 32-bit surface of the frame's size with the frame's pixels; nothing more when
    // it cannot be sized.
    static void frame2Bmp32(const TFrame &colorFrame, const TFrame *alphaFrame, QImage &bmp, int32_t transparentColor);

    // Reads bmp into the existing frames (only the common area is written). Indexed bitmaps give
    // their indices and palette; others are quantised to numQuantizeColors colours (onto the
    // frame's own palette with useFrameColors). A 32-bit bitmap gives its alpha to the alpha frame
    // (filled opaque when all alpha bytes are 0); then, unless useFrameColors, index 0 is freed
    // and given to every pixel of alpha 0. A bitmap the quantiser cannot take leaves the colour
    // frame as it was.
    static void bmp2Frame(const QImage &bmp, TFrame &colorFrame, TFrame *alphaFrame, int32_t numQuantizeColors,
                          bool dither, bool useFrameColors);
    static void bmp2Frame(const QImage &bmp, const TFramePlanes &framePlanes, int32_t numQuantizeColors, bool dither,
                          bool useFrameColors);

    // A packed 8-bit bitmap (header, 256 colours, rows bottom-up padded to 4 bytes) of the colour
    // frame, followed by one of the alpha frame when given. The colour entry of
    // transparentColorIndex (not -1) carries 1 in its fourth byte. Empty after telling the user
    // when the memory cannot be had.
    static QByteArray createDib(const TFrame &colorFrame, const TFrame *alphaFrame, int32_t transparentColorIndex);
    // A packed 32-bit bitmap (header, rows bottom-up, 4 spare bytes); empty when the memory
    // cannot be had.
    static QByteArray createDib(const TBaseBitmap &bitmap);
    // The transparent colour index an 8-bit bitmap (a bitmap file or a bare packed bitmap) marks:
    // the first colour-table entry, among the colours the header says it uses, whose fourth byte
    // is 1. -1 for none, for other depths and for data too short to hold the table.
    static int32_t markedTransparentIndex(const QByteArray &bitmap);
    // The straight alpha in the fourth byte of every pixel of a 32-bit uncompressed bitmap (a
    // bitmap file or a bare packed bitmap), laid onto image, the same bitmap read without it:
    // image becomes 32-bit with alpha. A bitmap whose alpha bytes are all 0 carries no alpha and
    // stays opaque. false, image unchanged, when there is nothing to take: another depth or
    // compression, another size than image's, data cut short, or no alpha.
    static bool applyDibAlpha(const QByteArray &bitmap, QImage &image);

    // A 32-bit bitmap with the same pixels; a null image when it cannot be had.
    static QImage convertBitmap(const TBaseBitmap &bitmap);
    // A working bitmap of bmp's size (cleared); the pixels of 24 and 32-bit bitmaps are copied,
    // 24-bit ones opaque. transparentColor ($00RRGGBB, -1 for none) marks the bitmap transparent:
    // 24-bit pixels of that colour become 0.
    static std::unique_ptr<TBaseBitmap> convertBitmap(const QImage &bmp, int32_t transparentColor = -1);
    // Surface to working bitmap; false, copying nothing, when the bitmap cannot be resized.
    static bool convert(const QImage &source, TBaseBitmap &dest);
    // Working bitmap to surface; false only when the surface cannot be had.
    static bool convert(const TBaseBitmap &source, QImage &dest);
    // Surface to 32-bit bitmap; false when the bitmap cannot be had.
    static bool convert(const QImage &source, QImage &dest);

    // The 32-bit view of the frame pair (alpha frame given: alpha transparency, else the
    // transparent index); owned by the caller, the frames must outlive it.
    static std::unique_ptr<TBaseBitmap> createBaseBitmapAdapter(const TFrame &colorFrame, const TFrame *alphaFrame,
                                                                int32_t transparentColor);

    // The source placed at targetPosition, clipped to clipArea and the target: where the source
    // pixel has alpha, the target takes the larger alpha and colour = source xor target.
    static void drawInverted(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                             const TRectangle &clipArea);
    // The same, then every written colour becomes white (perceived brightness 128 or more) or black.
    static void drawInvertedMonochrome(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                                       const TRectangle &clipArea);

    // Every pixel with alpha at most maxLevel gets alpha newAlpha, its colour kept (so that fully
    // transparent pixels keep their colour through a resampler). A surface of another format is
    // converted to Format_ARGB32 first.
    static void overrideTransparentPixelAlpha(QImage &source, uint8_t maxLevel, uint8_t newAlpha);

private:
    static void drawInvertedRows(const TBaseBitmap &source, TBaseBitmap &target, TPoint targetPosition,
                                 const TRectangle &clipArea, bool monochrome);
};
