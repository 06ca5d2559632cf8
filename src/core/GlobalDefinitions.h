/*
 * Declares the vocabulary shared by the program's painting code: enumerations, small colour and
 * geometry records, array types, the alpha tables and the routines that work on them. Colours
 * occur in three layouts: palette entries with red in the first byte, pixel words with blue in the
 * low byte, and BGR words with red in the low byte. The conversion routines lead from one layout
 * to another, and mixing them up swaps red and blue. The records are plain values, while the
 * pointer aliases for raw rows carry neither a length nor ownership.
 */
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Point.h"

// Declarations are enough here because these types appear only as pointers, references or
// parameters of declared functions. Code that calls getObjectOrigin needs the full TFloatPoint
// from core/FloatPoint.h.
class QObject;
class QString;
struct TFloatPoint;

// With the other byte order, the blue member of TPixel would overlay bits 24-31 of data instead of
// bits 0-7, and every routine that mixes the two views would go wrong.
static_assert(std::endian::native == std::endian::little,
              "pixel words and palette entries assume little-endian memory order");

// ---------------------------------------------------------------------------------------------
// Enumerations. Ordinals are stored in files and settings, so members keep their positions.

enum TLayerBackgroundMode : uint8_t { lbmTransparencyPattern, lbmColor, lbmPaletteIndex };

enum TPlaneEditMode : uint8_t { pemColorAndAlpha, pemColorOnly, pemAlphaOnly };

enum TFrameLayerSelection : uint8_t { flsAll, flsSelected, flsVisible, flsCurrent, flsUndefined, flsPredefined };

enum TColorPaletteSelectionMode : uint8_t { cpsCurrent, cpsIndividualOptimized, cpsSingleOptimized };

enum TSprayType : uint8_t { stAirBrush, stDots };

enum TDitherType : uint8_t { dtNone, dtOrdered, dtRandom };

// The corners are not contiguous: the last two follow bhtCustom with the ordinals 4 and 5, so a
// range comparison cannot pick them out.
enum TBrushHandleType : uint8_t { bhtTopLeft, bhtCenter, bhtBottomRight, bhtCustom, bhtTopRight, bhtBottomLeft };

// The ordinals are 0 to 2, not angles; the degrees are (ordinal + 1) * 90.
enum TRotationMode : uint8_t { rm90, rm180, rm270 };

enum TFlipMode : uint8_t { fmHorizontal, fmVertical };

enum TExtendedMouseButton : uint8_t { embNone, embLeft, embMiddle, embRight, embExtra1, embExtra2 };

enum TColorSelectionMode : uint8_t { csmSingle, csmFloating, csmRectangle };

enum TColorTransportMode : uint8_t { ctmRemove, ctmCopy, ctmFloating, ctmSwap, ctmMove };

enum TCursorDrawAction : uint8_t { cdaNone, cdaForeground, cdaBackground, cdaDoubleClick };

enum TViewUpdateMode : uint8_t { vumAll, vumOverlaysOnly };

enum TTabletType : uint8_t { ttWinTab, ttWinApi };

// The numbers beside the members are their ordinals. A new mode can only go at the end, with
// paintModeCount raised along with it.
enum TPaintMode : uint8_t {
    PMNone,                                // 0
    PMPaint,                               // 1
    PMPaintOverrideAlphaByTransparentColor,// 2
    PMHalftone,                            // 3
    PMFormula,                             // 4
    PMErase,                               // 5
    PMFullErase,                           // 6
    PMBackgroundColor,                     // 7
    PMBrighten,                            // 8
    PMTranslucent,                         // 9
    PMColorMixin,                          // 10
    PMCycle,                               // 11
    PMColorize,                            // 12
    PMShiftHue,                            // 13
    PMShiftSaturation,                     // 14
    PMDifference,                          // 15
    PMHighPass,                            // 16
    PMLowPass,                             // 17
    PMBlur,                                // 18
    PMBlurAdditive,                        // 19
    PMLightEdgesSE,                        // 20
    PMLightEdgesNW,                        // 21
    PMEmboss,                              // 22
    PMEmboss2,                             // 23
    PMGray,                                // 24
    PMRub,                                 // 25
    PMSingleColor,                         // 26
    PMInvert,                              // 27
    PMShade,                               // 28
    PMMultiShade,                          // 29
    PMReplace,                             // 30
    PMSmear,                               // 31
    PMBlend,                               // 32
    PMSelection,                           // 33
    PMHue                                  // 34
};
// The last ordinal plus one (PMHue is 34). Nothing ties it to the enumeration, so it has to be
// changed by hand.
inline constexpr int paintModeCount = 35;

// Zero means no tool, so a zero-initialised value is tlUndefined. The odd spellings tlline and
// tlfloodfill are the real identifiers.
enum TToolIdentifier : uint8_t {
    tlUndefined,                    // 0: no tool
    tlPaintContinuous,              // 1
    tlPaintDotted,                  // 2
    tlOval,                         // 3
    tlRectangle,                    // 4
    tlFilledOval,                   // 5
    tlFilledRectangle,              // 6
    tlMagnify,                      // 7
    tlPipette,                      // 8
    tlRectangularBrushPickup,       // 9
    tlline,                         // 10
    tlPolygon,                      // 11
    tlFilledPolygon,                // 12
    tlCurve,                        // 13
    tlfloodfill,                    // 14
    tlSpray,                        // 15
    tlResizeBrush,                  // 16
    tlPolygonalBrushPickup,         // 17
    tlBendBrushHorizontal,          // 18
    tlBendBrushVertical,            // 19
    tlRotateBrush,                  // 20
    tlSkewBrush,                    // 21
    tlMoveCanvas,                   // 22
    tlSetBrushHandle,               // 23
    tlSetSymmetryCenter,            // 24
    tlMagicWandBrushPickup,         // 25
    tlCrop,                         // 26
    tlTemporarySelectionDrawing,    // 27
    tlStencilDefinition,            // 28
    tlPreparedShapeFill,            // 29
    tlPickLayer,                    // 30
    tlTileSelection,                // 31
    tlRectangleSelection,           // 32
    tlOvalSelection,                // 33
    tlPolygonSelection,             // 34
    tlMagicWandSelection,           // 35
    tlFourPointBrushTransformation, // 36
    tlFourPointPixelTransformation, // 37
    tlRotatePixels,                 // 38
    tlScalePixels,                  // 39
    tlSkewPixels,                   // 40
    tlMoveLayer,                    // 41
    tlMoveSelection                 // 42
};
// tlMoveSelection, 42, plus one; it includes tlUndefined, so an array of this size can be indexed
// directly by the identifier.
inline constexpr int toolIdentifierCount = 43;

// ---------------------------------------------------------------------------------------------
// Records

// One 32-bit colour. As a word: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31.
struct TPixel {
    // Both views share the same four bytes: blue 0x10, green 0x20, red 0x30 and alpha 0x40 read as
    // data 0x40302010. The unnamed struct and reading the member not written last rely on the
    // compiler's support, beyond what standard C++ promises.
    union {
        struct {
            uint8_t blue;
            uint8_t green;
            uint8_t red;
            uint8_t alpha;
        };
        // This initialiser clears all four channels, so a new pixel is black with alpha 0.
        uint32_t data = 0;
    };

    // Takes the word as it is, bits 24-31 becoming alpha. A word from rgbTableEntryToColorRGB
    // therefore gives the same pixel as rgbTableEntryToPixel, with alpha 0.
    static TPixel fromDword(uint32_t value)
    {
        TPixel pixel;
        pixel.data = value;
        return pixel;
    }
};
// data must cover the four channels exactly, or comparing and copying pixels by word would miss
// some of them.
static_assert(sizeof(TPixel) == 4);

// One palette entry. The padder carries no meaning; comparisons ignore it.
struct TRGBTableEntry {
    // Red comes first here but blue comes first in TPixel, so copying the four raw bytes from one
    // to the other would swap the two channels.
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t padder = 0;

    // Follows the same rule as rgbTableEntriesEqual. Equal entries may still differ in their
    // bytes, so a memory comparison of two tables can disagree with this.
    constexpr bool operator==(const TRGBTableEntry &other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
};
static_assert(sizeof(TRGBTableEntry) == 4);

// The platform's logical palette entry (what palette handles are built from).
struct TPaletteEntry {
    // Same byte order as TRGBTableEntry, with peFlags in the padder's place.
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
};

struct TLABTableEntry {
    float l = 0;
    float a = 0;
    float b = 0;
};

// A run of consecutive integers.
struct TSegment {
    // Covers start to start + count - 1: (5, 3) stands for 5, 6 and 7. The default count of 0 is
    // an empty run, which integersToSegments does not produce.
    int32_t start = 0;
    int32_t count = 0;
    constexpr bool operator==(const TSegment &other) const = default;
};

struct TLinePoints {
    TPoint startPosition;
    TPoint endPosition;
};

struct TCurvePoints {
    TPoint startPosition;
    TPoint endPosition;
    TPoint curvingPosition;
};

// A horizontal run within a row.
struct TScanlineArea {
    int32_t offset = 0;
    int32_t width = 0;
    constexpr bool operator==(const TScanlineArea &other) const = default;
};

// Bits per channel, 8 being the default. That default is written out in the initialisers, in reset
// and in isDefault, so a change has to reach all three. The values are not checked for range.
struct TChannelBitDepthSettings {
    int32_t redBits = 8;
    int32_t greenBits = 8;
    int32_t blueBits = 8;
    int32_t alphaBits = 8;

    void reset();
    bool isDefault() const;
    bool equals(const TChannelBitDepthSettings &other) const;
};

// Where the cursor holds a brush or floating object.
struct TBrushHandle {
    // Measured from the object's top-left and used only with bhtCustom. It is not scaled or
    // limited to the object's size, so it may need a new value when the object changes size.
    TPoint customCenterOffset;
    TBrushHandleType handleType = bhtTopLeft;

    // The handle's place inside the object, counted from its top-left pixel; for the fixed handle
    // types it follows from the size.
    TPoint getObjectOffset(int32_t objectWidth, int32_t objectHeight) const;
    // The opposite direction: from where the handle is to where the object's top-left pixel goes.
    // The size must be that of the object being placed, since the right, bottom and centre handles
    // depend on it.
    TPoint getObjectOrigin(TFloatPoint objectHandlePosition, int32_t objectWidth, int32_t objectHeight,
                           bool roundUp) const;
};

// ---------------------------------------------------------------------------------------------
// Fixed arrays and pointers

using TRGBTable8 = std::array<TRGBTableEntry, 256>;
using PRGBTable8 = TRGBTable8 *;
using PRGBTableEntry = TRGBTableEntry *;
using TBoolArray8 = std::array<bool, 256>;
using TIntArray8 = std::array<int32_t, 256>;
using TByteArray8 = std::array<uint8_t, 256>;
using PByteArray8 = TByteArray8 *;
using TByteArray16 = std::array<uint8_t, 65536>;
using PByteArray16 = TByteArray16 *;
using TConvolutionMatrix = std::array<double, 11>;
using TDelays = std::array<uint16_t, 10000>;
// Raw rows of bitmaps and masks, of any length.
using TBytes = uint8_t[];
using TCardinals = uint32_t[];
using TDwords = uint32_t[];
using PBytes = uint8_t *;
using PCardinals = uint32_t *;
using PDWords = uint32_t *;
using PDWord = uint32_t *;

// 256 entries of 4 bytes with nothing between them, so a table can be treated as one raw block of
// 1024 bytes.
static_assert(sizeof(TRGBTable8) == 1024);

// Dynamic arrays
using TPixelArray = std::vector<TPixel>;
using TFloatArray = std::vector<double>;
using TWordArray = std::vector<uint16_t>;
using TBoolArray = std::vector<bool>;
using TSegmentArray = std::vector<TSegment>;
using TPointArray = std::vector<TPoint>;
using TLinePointsArray = std::vector<TLinePoints>;
using TCurvePointsArray = std::vector<TCurvePoints>;
using TScanlineAreaArray = std::vector<TScanlineArea>;

// Base of classes that are only ever built with arguments.
class TNoParameterlessContructorObject {
};

// Handler told when a window closes; sender is the closing object.
using TWindowCloseEvent = std::function<void(QObject *sender)>;

// ---------------------------------------------------------------------------------------------
// Global values, constant-initialised so that no static initialisation order can reach them
// before they are built.

inline constexpr TPoint undefinedPoint{2147483647, 2147483647};

// 256 x 256 alpha tables; entry (i, j) sits at j * 256 + i.
extern const TByteArray16 alphaUnionTable;    // screen of i and j
// Rounded to the nearest integer and symmetric in i and j, as the union table is.
extern const TByteArray16 alphaMultiplyTable; // i * j / 255
// Not symmetric, so the order of the index matters: i = 200 with j = 128 gives 100, while i = 128
// with j = 200 gives 28.
extern const TByteArray16 alphaSubtractTable; // i reduced by j: i * (255 - j) / 255

// ---------------------------------------------------------------------------------------------
// Routines

TPixel rgbTableEntryToPixel(TRGBTableEntry entry);
// RGB word $00RRGGBB
uint32_t rgbTableEntryToColorRGB(TRGBTableEntry entry);
// Reads the RGB order; a BGR word passed here comes out with red and blue exchanged.
TRGBTableEntry colorRGBToRGBTableEntry(uint32_t color);
// BGR word (red in the low byte)
uint32_t rgbTableEntryToColorBGR(TRGBTableEntry entry);
TPaletteEntry rgbTableEntryToPaletteEntry(TRGBTableEntry entry);
// The overload is chosen by the type of the variables, and all three must have the same one, as
// references do not convert. Bits 24-31 of color are ignored in both.
void splitColorBGR(uint32_t color, uint8_t &red, uint8_t &green, uint8_t &blue);
void splitColorBGR(uint32_t color, int32_t &red, int32_t &green, int32_t &blue);
// Builds the word that splitColorBGR takes apart: 64, 128, 255 gives 0x00FF8040. The top byte is
// 0.
uint32_t makeColorBGR(int32_t red, int32_t green, int32_t blue);

// Compares position by position, so two tables with the same colours in another order are unequal.
bool rgbTablesEqual(const TRGBTable8 &table1, const TRGBTable8 &table2);
bool rgbTableEntriesEqual(TRGBTableEntry entry1, TRGBTableEntry entry2);
// Sets each entry to black and its padder to 0.
void clearRGBTable(TRGBTable8 &table);
// Writes 768 bytes: red, green, blue of entries 0 to 255.
void rgbTableToTriplets(const TRGBTable8 &table, uint8_t *target);
void grayValuesToRGBTable(const TByteArray8 &values, TRGBTable8 &table);

// Answers an int32_t rather than a byte, so the result can go straight into further signed
// arithmetic.
int32_t clampToByte(int32_t value);
int32_t byteToPercent(uint8_t value);
// Reports no error for malformed text, so a caller that must reject it has to check the text
// beforehand.
int32_t hexTextToInt(const QString &text);
// The straight-line distance, rounded to the nearest whole pixel: (0, 0) to (1, 1) gives 1, to (2,
// 2) gives 3.
int32_t getPointDistance(TPoint point1, TPoint point2);
// Does nothing unless a QGuiApplication exists, as the cursor functions need one.
void refreshMouseCursor();

// Keeps the order of the input; an empty input gives an empty array.
TSegmentArray integersToSegments(const std::vector<int32_t> &values);
// target is the index the element has after the move, and one past the end means the last place.
void moveArrayElement(TWordArray &items, int32_t first, int32_t target);
// Needs its own overload because std::vector<bool> packs its elements as bits; it moves them by
// the same rules.
void moveArrayElement(TBoolArray &items, int32_t first, int32_t target);
