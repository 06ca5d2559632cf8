/*
 * Holds the alpha tables and the small shared routines for colours, palettes, brush handles,
 * hexadecimal text, distances and index lists. The compiler computes the tables, the subtract
 * table from the finished union table, and they stay constant at run time. The colour routines
 * convert between byte-wise records and packed words in RGB or BGR order, so a caller must match
 * each word with a routine of the same order. Apart from refreshMouseCursor, which acts on the
 * running GUI, the routines work only on their arguments and their own object's fields.
 */
#include "core/GlobalDefinitions.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QString>

#include <cmath>
#include <limits>

#include "core/FloatPoint.h"

namespace {

// Round half up for the non-negative values of the alpha formulas.
constexpr int32_t roundHalfUpNonNegative(double v)
{
    // The cast truncates towards zero, which equals the floor only from 0 upwards. 191.75 gives
    // whole 191 and a remainder of 0.75, so 192.
    const auto whole = static_cast<int32_t>(v);
    return (v - whole >= 0.5) ? whole + 1 : whole;
}

// Each table is its own constant evaluation, with little work per entry: one evaluation of all
// three at once takes more steps than some compilers allow by default.
constexpr TByteArray16 buildAlphaUnionTable()
{
    TByteArray16 table{};
    for (int32_t j = 0; j < 256; ++j) {
        for (int32_t i = 0; i < 256; ++i) {
            // The product is an integer before it is converted.
            const int32_t u = roundHalfUpNonNegative(
                ((static_cast<double>(i) / 255.0 + static_cast<double>(j) / 255.0) -
                 static_cast<double>(i * j) / 65025.0) * 255.0);
            // The formula amounts to i + j - i * j / 255: 128 with 128 gives 191.75, stored as
            // 192. A 0 on either side leaves the other value unchanged, and a 255 on either side
            // gives 255.
            table[j * 256 + i] = static_cast<uint8_t>(u > 255 ? 255 : u);
        }
    }
    return table;
}

constexpr TByteArray16 buildAlphaMultiplyTable()
{
    TByteArray16 table{};
    for (int32_t j = 0; j < 256; ++j) {
        for (int32_t i = 0; i < 256; ++i) {
            // A factor of 255 leaves the other one unchanged; 128 with 128 gives 64.25, stored as
            // 64.
            const int32_t m = roundHalfUpNonNegative(static_cast<double>(i * j) / 65025.0 * 255.0);
            table[j * 256 + i] = static_cast<uint8_t>(m > 255 ? 255 : m);
        }
    }
    return table;
}

// Must be constexpr: the subtract table reads it during its own constant evaluation, which a
// merely constinit const array does not allow.
constexpr TByteArray16 builtAlphaUnionTable = buildAlphaUnionTable();

// Reads the union table.
constexpr TByteArray16 buildAlphaSubtractTable()
{
    // Subtraction is the union seen through complements: 255 - union(255 - i, j). For i = 200 and
    // j = 128 the union of 55 and 128 is 155, which leaves 100, the rounded value of 200 * 127 /
    // 255.
    TByteArray16 table{};
    for (int32_t j = 0; j < 256; ++j)
        for (int32_t i = 0; i < 256; ++i)
            table[j * 256 + i] =
                (i == 0 || j == 255) ? 0 : static_cast<uint8_t>(255 - builtAlphaUnionTable[j * 256 + (255 - i)]);
    return table;
}

// Takes one element out, shifts those between by one place and puts it back at target, so the
// others keep their order: moving index 0 to 2 turns A B C D into B C A D. A negative index, or a
// first beyond the end, leaves the array as it is; this covers the empty array too.
template <typename Array>
void moveElement(Array &items, int32_t first, int32_t target)
{
    const auto length = static_cast<int64_t>(items.size());
    if (first < 0 || first >= length || target < 0)
        return;
    // A target past the end lands on the last element rather than writing beyond the array.
    if (target >= length)
        target = static_cast<int32_t>(length - 1);
    if (first == target)
        return;
    // For std::vector<bool> items[first] is a proxy into the array, not a value. Without the cast
    // to value_type, saved would follow the bit while the loop overwrites it.
    const auto saved = static_cast<typename Array::value_type>(items[first]);
    if (first < target) {
        for (int32_t k = first; k < target; ++k)
            items[k] = static_cast<typename Array::value_type>(items[k + 1]);
    } else {
        for (int32_t k = first; k > target; --k)
            items[k] = static_cast<typename Array::value_type>(items[k - 1]);
    }
    items[target] = saved;
}

} // namespace

// Built by the compiler, so they exist before any code of the program runs.
constinit const TByteArray16 alphaUnionTable = builtAlphaUnionTable;
constinit const TByteArray16 alphaMultiplyTable = buildAlphaMultiplyTable();
constinit const TByteArray16 alphaSubtractTable = buildAlphaSubtractTable();

// ---------------------------------------------------------------------------------------------

void TChannelBitDepthSettings::reset()
{
    redBits = 8;
    greenBits = 8;
    blueBits = 8;
    alphaBits = 8;
}

bool TChannelBitDepthSettings::isDefault() const
{
    return redBits == 8 && greenBits == 8 && blueBits == 8 && alphaBits == 8;
}

bool TChannelBitDepthSettings::equals(const TChannelBitDepthSettings &other) const
{
    return redBits == other.redBits && greenBits == other.greenBits && blueBits == other.blueBits
           && alphaBits == other.alphaBits;
}

TPoint TBrushHandle::getObjectOffset(int32_t objectWidth, int32_t objectHeight) const
{
    switch (handleType) {
    case bhtTopLeft:
        return TPoint(0, 0);
    case bhtCenter:
        // Taken in floating point and floored, so odd sizes round down.
        return TFloatPoint::from(objectWidth / 2.0, objectHeight / 2.0).intPoint(false);
    case bhtBottomRight:
        // Offsets address pixels, so the last column of a 10 pixel wide object is 9.
        return TPoint(objectWidth - 1, objectHeight - 1);
    case bhtCustom:
        return customCenterOffset;
    case bhtTopRight:
        return TPoint(objectWidth - 1, 0);
    case bhtBottomLeft:
        return TPoint(0, objectHeight - 1);
    }
    // Reached only with a value outside the enumeration; it then counts as the top-left handle.
    return TPoint(0, 0);
}

TPoint TBrushHandle::getObjectOrigin(TFloatPoint objectHandlePosition, int32_t objectWidth,
                                     int32_t objectHeight, bool roundUp) const
{
    const double x = objectHandlePosition.Fx;
    const double y = objectHandlePosition.Fy;
    const double w = objectWidth;
    const double h = objectHeight;
    TFloatPoint origin = objectHandlePosition;
    switch (handleType) {
    case bhtTopLeft:
        break;
    case bhtCenter:
        origin = TFloatPoint::from(x - w / 2.0, y - h / 2.0);
        break;
    case bhtBottomRight:
        // Undoes the size - 1 offset: a handle at 20 on a 10 pixel wide object puts the origin at
        // 11, and the object's last pixel is 20 again.
        origin = TFloatPoint::from(x - w + 1.0, y - h + 1.0);
        break;
    case bhtCustom:
        // The extra half pixel treats the position as the middle of the chosen pixel: position
        // 20.5 with offset 4 gives the origin 16.
        origin = TFloatPoint::from(x - customCenterOffset.x - 0.5, y - customCenterOffset.y - 0.5);
        break;
    case bhtTopRight:
        origin = TFloatPoint::from(x - w + 1.0, y);
        break;
    case bhtBottomLeft:
        origin = TFloatPoint::from(x, y - h + 1.0);
        break;
    }
    // Everything up to here stays in floating point, so the position is rounded just once, as
    // roundUp directs.
    return origin.intPoint(roundUp);
}

// ---------------------------------------------------------------------------------------------

TPixel rgbTableEntryToPixel(TRGBTableEntry entry)
{
    TPixel pixel;
    pixel.blue = entry.blue;
    pixel.green = entry.green;
    pixel.red = entry.red;
    // A palette entry has no alpha, and its padder is not taken for one. A caller that needs an
    // opaque pixel must set alpha itself.
    pixel.alpha = 0;
    return pixel;
}

uint32_t rgbTableEntryToColorRGB(TRGBTableEntry entry)
{
    return (static_cast<uint32_t>(entry.red) << 16) | (static_cast<uint32_t>(entry.green) << 8) | entry.blue;
}

TRGBTableEntry colorRGBToRGBTableEntry(uint32_t color)
{
    TRGBTableEntry entry;
    // Each cast keeps the low eight bits of the shifted word, so bits 24-31 of color are dropped.
    entry.red = static_cast<uint8_t>(color >> 16);
    entry.green = static_cast<uint8_t>(color >> 8);
    entry.blue = static_cast<uint8_t>(color);
    entry.padder = 0;
    return entry;
}

uint32_t rgbTableEntryToColorBGR(TRGBTableEntry entry)
{
    return entry.red | (static_cast<uint32_t>(entry.green) << 8) | (static_cast<uint32_t>(entry.blue) << 16);
}

TPaletteEntry rgbTableEntryToPaletteEntry(TRGBTableEntry entry)
{
    TPaletteEntry result;
    result.peRed = entry.red;
    result.peGreen = entry.green;
    result.peBlue = entry.blue;
    // A fixed value; the entry's padder is not carried over.
    result.peFlags = 1;
    return result;
}

void splitColorBGR(uint32_t color, uint8_t &red, uint8_t &green, uint8_t &blue)
{
    red = static_cast<uint8_t>(color);
    green = static_cast<uint8_t>(color >> 8);
    blue = static_cast<uint8_t>(color >> 16);
}

void splitColorBGR(uint32_t color, int32_t &red, int32_t &green, int32_t &blue)
{
    // A cast to int32_t would keep the higher bits, so each channel needs its mask here, unlike in
    // the byte version.
    red = static_cast<int32_t>(color & 0xFF);
    green = static_cast<int32_t>((color >> 8) & 0xFF);
    blue = static_cast<int32_t>((color >> 16) & 0xFF);
}

uint32_t makeColorBGR(int32_t red, int32_t green, int32_t blue)
{
    // The masks wrap instead of clamping: 256 becomes 0 and -1 becomes 255. Values that may leave
    // 0 .. 255 have to go through clampToByte first.
    return (static_cast<uint32_t>(red) & 0xFF) | ((static_cast<uint32_t>(green) & 0xFF) << 8)
           | ((static_cast<uint32_t>(blue) & 0xFF) << 16);
}

bool rgbTablesEqual(const TRGBTable8 &table1, const TRGBTable8 &table2)
{
    for (int i = 0; i < 256; ++i)
        if (!rgbTableEntriesEqual(table1[i], table2[i]))
            return false;
    return true;
}

bool rgbTableEntriesEqual(TRGBTableEntry entry1, TRGBTableEntry entry2)
{
    return entry1.red == entry2.red && entry1.green == entry2.green && entry1.blue == entry2.blue;
}

void clearRGBTable(TRGBTable8 &table)
{
    table.fill(TRGBTableEntry{});
}

void rgbTableToTriplets(const TRGBTable8 &table, uint8_t *target)
{
    for (int i = 0; i < 256; ++i) {
        *target++ = table[i].red;
        *target++ = table[i].green;
        *target++ = table[i].blue;
    }
}

void grayValuesToRGBTable(const TByteArray8 &values, TRGBTable8 &table)
{
    for (int i = 0; i < 256; ++i) {
        // Only the three colour bytes are written; the padder keeps what the table held before.
        table[i].red = values[i];
        table[i].green = values[i];
        table[i].blue = values[i];
    }
}

int32_t clampToByte(int32_t value)
{
    if (value < 0)
        return 0;
    if (value > 255)
        return 255;
    return value;
}

int32_t byteToPercent(uint8_t value)
{
    // Integer division rounds down: 128 gives 50, 254 gives 99, and only 255 reaches 100.
    return value * 100 / 255;
}

int32_t hexTextToInt(const QString &text)
{
    // Unsigned so that long texts wrap at 32 bits without undefined behaviour.
    uint32_t result = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A character that is no hexadecimal digit counts as the digit 0 and still takes up a
        // place: "$FF" gives 255, but "1G" gives 16.
        uint32_t digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        result = result * 16 + digit;
    }
    // Only the last eight digits survive the wrapping, and a set top bit makes the result
    // negative: "FFFFFFFF" gives -1. An empty text gives 0.
    return static_cast<int32_t>(result);
}

int32_t getPointDistance(TPoint point1, TPoint point2)
{
    // Not summed in 32-bit integers: points more than about 46,000 pixels apart would wrap to a
    // negative sum, whose square root is no distance at all. Doubles hold every such sum of
    // nearby points exactly.
    const double dx = static_cast<double>(point2.x) - point1.x;
    const double dy = static_cast<double>(point2.y) - point1.y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    const double whole = std::trunc(distance);
    const double rounded = (distance - whole >= 0.5) ? whole + 1.0 : whole;
    // Converting a double beyond the int32_t range is undefined, so such distances, for instance
    // from undefinedPoint to the origin, stop at the maximum.
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

void refreshMouseCursor()
{
    // Setting the cursor to where it already is makes the window system re-evaluate its shape.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
        QCursor::setPos(QCursor::pos());
}

TSegmentArray integersToSegments(const std::vector<int32_t> &values)
{
    TSegmentArray result;
    const auto count = values.size();
    if (count == 0)
        return result;
    // Enough for the worst case, in which no value continues the one before and each makes its own
    // segment.
    result.reserve(count);
    std::size_t i = 0;
    while (i < count) {
        const int32_t start = values[i];
        const std::size_t s = i;
        int32_t v = values[i];
        ++i;
        // A run goes on only while the next value is exactly one higher. 3 4 5 9 10 7 gives (3,
        // 3), (9, 2), (7, 1); the input is not sorted first, and a repeated value starts a new
        // segment.
        while (i < count && values[i] == v + 1) {
            v = values[i];
            ++i;
        }
        result.push_back(TSegment{start, static_cast<int32_t>(i - s)});
    }
    return result;
}

void moveArrayElement(TWordArray &items, int32_t first, int32_t target)
{
    moveElement(items, first, target);
}

void moveArrayElement(TBoolArray &items, int32_t first, int32_t target)
{
    moveElement(items, first, target);
}
