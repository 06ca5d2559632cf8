/*
 * Pins the values that pixel, palette, table and index helpers must return, so a change in layout
 * or rounding shows up at once. Colour checks build entries with distinct channel values and a
 * nonzero fourth byte, which exposes swapped channels and stray padders. The alpha tables are read
 * once during static initialisation and again in a test, through accessors that share one index
 * rule. Ordinals of stored enums are checked at compile time. Most of the remaining tests walk a
 * table of inputs and expected results, with edge cases beside the ordinary ones.
 */
#include "core/GlobalDefinitions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <cstring>
#include <vector>

#include "core/FloatPoint.h"

namespace {

// Read during dynamic initialisation of this file, possibly before the defining file's own
// initialisers have run: the tables must already hold their values.
const int earlyUnionRead = alphaUnionTable[128 * 256 + 128];
// Both early reads are kept in constants and compared later in ValuesFromTheFormulas; a table
// filled only by a later initialiser would leave zeros here.
const int earlyMultiplyRead = alphaMultiplyTable[128 * 256 + 128];

// The second argument picks a row of 256 and the first the place within it: unionAt(100, 50) reads
// index 50 * 256 + 100 = 12900.
int unionAt(int i, int j) { return alphaUnionTable[j * 256 + i]; }
int multiplyAt(int i, int j) { return alphaMultiplyTable[j * 256 + i]; }
int subtractAt(int i, int j) { return alphaSubtractTable[j * 256 + i]; }

// The padder defaults to 0; tests pass another value when they need to see whether a helper
// copies, ignores or keeps it.
TRGBTableEntry entry(uint8_t r, uint8_t g, uint8_t b, uint8_t padder = 0)
{
    TRGBTableEntry e;
    e.red = r;
    e.green = g;
    e.blue = b;
    e.padder = padder;
    return e;
}

} // namespace

// Ordinals are stored in files and settings; a member inserted in the wrong place shifts them.
static_assert(PMHue == 34 && PMSelection == 33 && PMFormula == 4 && PMGray == 24);
static_assert(tlline == 10 && tlfloodfill == 14 && tlMoveSelection == 42 && tlPickLayer == 30);
static_assert(bhtCustom == 3 && bhtBottomLeft == 5 && flsPredefined == 5 && ctmMove == 4);
// Both coordinates hold the largest 32-bit value, the marker that getObjectOrigin returns for an
// empty position.
static_assert(undefinedPoint.x == 2147483647 && undefinedPoint.y == 2147483647);

TEST(GlobalDefinitionsPixel, WordAndByteViewsAgree)
{
    const TPixel p = TPixel::fromDword(0x80FF0010u);
    EXPECT_EQ(p.alpha, 0x80);
    EXPECT_EQ(p.red, 0xFF);
    EXPECT_EQ(p.green, 0x00);
    EXPECT_EQ(p.blue, 0x10);
    // In memory: blue, green, red, alpha.
    uint8_t bytes[4];
    // Copying the bytes out shows the real storage order, which the shifts in a word comparison
    // would hide. The order expected here is that of a little-endian machine.
    std::memcpy(bytes, &p, 4);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x80);

    // A new pixel starts at zero, so writing two channels must give exactly 0xFE in the top byte
    // and 0x12 in the next.
    TPixel q;
    EXPECT_EQ(q.data, 0u);
    q.red = 0x12;
    q.alpha = 0xFE;
    EXPECT_EQ(q.data, 0xFE120000u);
}

TEST(GlobalDefinitionsColorWords, ConversionsKeepChannelOrder)
{
    // The padder is nonzero so that a conversion which let it slip into the top byte of the word,
    // or into the pixel's alpha, would fail.
    const TRGBTableEntry e = entry(1, 2, 3, 0x77);
    EXPECT_EQ(rgbTableEntryToColorRGB(e), 0x010203u);
    EXPECT_EQ(rgbTableEntryToColorBGR(e), 0x030201u);

    const TPixel p = rgbTableEntryToPixel(e);
    EXPECT_EQ(p.data, 0x00010203u);

    const TRGBTableEntry back = colorRGBToRGBTableEntry(0xAA010203u);
    EXPECT_EQ(back.red, 1);
    EXPECT_EQ(back.green, 2);
    EXPECT_EQ(back.blue, 3);
    EXPECT_EQ(back.padder, 0);

    // The flags byte must be 1 although the padder is 0x77, so it is not a copy of the padder.
    const TPaletteEntry pe = rgbTableEntryToPaletteEntry(e);
    EXPECT_EQ(pe.peRed, 1);
    EXPECT_EQ(pe.peGreen, 2);
    EXPECT_EQ(pe.peBlue, 3);
    EXPECT_EQ(pe.peFlags, 1);

    // Only the low byte of each value is taken.
    EXPECT_EQ(makeColorBGR(0x1FF, 0x102, -1), 0x00FF02FFu);
    // Red sits in the low byte, so 0x563412 splits into 0x12, 0x34 and 0x56; the top byte 0xEE is
    // dropped.
    uint8_t r = 0, g = 0, b = 0;
    splitColorBGR(0xEE563412u, r, g, b);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);
    // The 32-bit overload starts from -1 so that a write to the low byte alone would leave the
    // upper bits set and fail.
    int32_t ri = -1, gi = -1, bi = -1;
    splitColorBGR(0xEE563412u, ri, gi, bi);
    EXPECT_EQ(ri, 0x12);
    EXPECT_EQ(gi, 0x34);
    EXPECT_EQ(bi, 0x56);
}

TEST(GlobalDefinitionsRGBTable, ComparisonIgnoresPadder)
{
    TRGBTable8 a{};
    TRGBTable8 b{};
    // The two tables differ only in their padders, from index 1 onwards.
    for (int i = 0; i < 256; ++i) {
        a[i] = entry(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0);
        b[i] = entry(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), uint8_t(i));
    }
    EXPECT_TRUE(rgbTablesEqual(a, b));
    EXPECT_TRUE(rgbTableEntriesEqual(a[7], b[7]));
    // Changing the last entry, from 127 to 126, also catches a comparison that stops before index
    // 255.
    b[255].blue ^= 1;
    EXPECT_FALSE(rgbTablesEqual(a, b));
    EXPECT_FALSE(rgbTableEntriesEqual(a[255], b[255]));

    // Clearing must wipe the padder too: the OR of the four bytes is zero only if each of them is.
    clearRGBTable(b);
    for (const TRGBTableEntry &e : b) {
        EXPECT_EQ(e.red | e.green | e.blue | e.padder, 0);
    }
}

TEST(GlobalDefinitionsRGBTable, TripletsAndGrayValues)
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[i] = entry(uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), 0xAB);
    // One byte more than the 3 * 256 that are written; the spare one at index 768 reveals an
    // overrun.
    std::vector<uint8_t> target(769, 0xCC);
    rgbTableToTriplets(table, target.data());
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 1);
    EXPECT_EQ(target[2], 2);
    EXPECT_EQ(target[3 * 200 + 0], 200);
    EXPECT_EQ(target[3 * 200 + 1], 201);
    EXPECT_EQ(target[3 * 255 + 2], 1); // 257 in a byte
    EXPECT_EQ(target[768], 0xCC);      // nothing past 768 bytes

    TByteArray8 grays{};
    for (int i = 0; i < 256; ++i)
        grays[i] = uint8_t(255 - i);
    // The table still holds the padders 0xAB from above, which lets the last check see that only
    // the three colours are overwritten.
    grayValuesToRGBTable(grays, table);
    EXPECT_EQ(table[0].red, 255);
    EXPECT_EQ(table[0].green, 255);
    EXPECT_EQ(table[0].blue, 255);
    EXPECT_EQ(table[100].red, 155);
    EXPECT_EQ(table[100].padder, 0xAB); // padders are left alone
}

TEST(GlobalDefinitionsAlphaTables, ValuesFromTheFormulas)
{
    EXPECT_EQ(earlyUnionRead, 192);
    EXPECT_EQ(earlyMultiplyRead, 64);

    // Neutral and absorbing values: 0 leaves a union unchanged and 255 fills it, multiply is the
    // reverse, and subtracting 0 keeps the value while subtracting 255 empties it.
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(unionAt(0, j), j) << j;
        EXPECT_EQ(unionAt(255, j), 255) << j;
        EXPECT_EQ(multiplyAt(255, j), j) << j;
        EXPECT_EQ(multiplyAt(0, j), 0) << j;
        EXPECT_EQ(subtractAt(j, 0), j) << j;
        EXPECT_EQ(subtractAt(j, 255), 0) << j;
        EXPECT_EQ(subtractAt(0, j), 0) << j;
    }
    // 256 - 16384 / 255 = 191.75 rounds to 192, and 16384 / 255 = 64.25 rounds to 64.
    EXPECT_EQ(unionAt(128, 128), 192);
    EXPECT_EQ(multiplyAt(128, 128), 64);

    // Worked by hand: union(100, 50) = 150 - 5000/255 = 130.39; multiply = 19.61;
    // subtract(100, 50) = 255 - union(155, 50) = 255 - R(174.61) = 80.
    EXPECT_EQ(unionAt(100, 50), 130);
    EXPECT_EQ(multiplyAt(100, 50), 20);
    EXPECT_EQ(subtractAt(100, 50), 80);

    // The subtract table is not symmetric, which pins the layout (i, j) at j * 256 + i:
    // subtract(200, 10) = 255 - R(62.84) = 192, subtract(10, 200) = 255 - R(252.84) = 2.
    EXPECT_EQ(alphaSubtractTable[10 * 256 + 200], 192);
    EXPECT_EQ(alphaSubtractTable[200 * 256 + 10], 2);

    // Union and multiply do not depend on the order of their arguments; the strides sample 16 by
    // 20 pairs instead of all 65536.
    for (int i = 0; i < 256; i += 17) {
        for (int j = 0; j < 256; j += 13) {
            EXPECT_EQ(unionAt(i, j), unionAt(j, i));
            EXPECT_EQ(multiplyAt(i, j), multiplyAt(j, i));
        }
    }
}

TEST(GlobalDefinitionsNumbers, ClampAndPercent)
{
    // The smallest value is written as -2147483647 - 1 because 2147483648 by itself does not fit a
    // 32-bit int.
    const struct {
        int32_t value;
        int32_t clamped;
    } clampCases[] = {{-2147483647 - 1, 0}, {-1, 0}, {0, 0}, {17, 17}, {255, 255}, {256, 255}, {2147483647, 255}};
    for (const auto &c : clampCases)
        EXPECT_EQ(clampToByte(c.value), c.clamped) << c.value;

    // Fractions are cut off, not rounded: 254 is 99.6 percent and gives 99, so only 255 reaches
    // 100.
    const struct {
        uint8_t value;
        int32_t percent;
    } percentCases[] = {{0, 0}, {1, 0}, {3, 1}, {128, 50}, {254, 99}, {255, 100}};
    for (const auto &c : percentCases)
        EXPECT_EQ(byteToPercent(c.value), c.percent) << int(c.value);
}

TEST(GlobalDefinitionsNumbers, HexTextToInt)
{
    // Each character moves the value up by one hex digit, even an unknown one: "1g" becomes 1 * 16
    // + 0. With nine digits the first is pushed out of the 32 bits.
    const struct {
        const char *text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"1f", 31},
        {"1F", 31},
        {"1g", 16},       // unknown characters count as digit 0
        {"-1", 1},        // no sign
        {"0x10", 16},     // no prefix: "x" is a 0 digit, so this reads 0 0 1 0
        {"aBcDeF", 0xABCDEF},
        {"7fffffff", 2147483647},
        {"FFFFFFFF", -1},
        {"100000001", 1}, // wraps at 32 bits
    };
    for (const auto &c : cases)
        EXPECT_EQ(hexTextToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(GlobalDefinitionsNumbers, PointDistanceRoundsHalfAwayFromZero)
{
    const struct {
        TPoint a;
        TPoint b;
        int32_t distance;
    } cases[] = {
        {{0, 0}, {0, 0}, 0},
        {{0, 0}, {3, 4}, 5},
        {{1, 1}, {-2, -3}, 5},
        {{0, 0}, {1, 1}, 1},  // 1.414
        {{0, 0}, {1, 2}, 2},  // 2.236
        {{0, 0}, {2, 2}, 3},  // 2.828
        {{0, 0}, {3, 3}, 4},  // 4.243
        // Far apart: the sum of squares no longer fits 32 bits.
        {{0, 0}, {50000, 0}, 50000},
        {{-30000, -30000}, {30000, 30000}, 84853}, // 84852.81
    };
    for (const auto &c : cases)
        EXPECT_EQ(getPointDistance(c.a, c.b), c.distance) << c.b.x << "," << c.b.y;
    // The true distance is 4294967295, which does not fit the result, so the largest 32-bit value
    // is returned instead of a wrapped one.
    EXPECT_EQ(getPointDistance({-2147483647 - 1, 0}, {2147483647, 0}), 2147483647);
}

TEST(GlobalDefinitionsSegments, GroupsConsecutiveRuns)
{
    // A segment is a start and a length. It grows only while the next value is exactly one higher,
    // so duplicates and falling values open new segments, and segments keep the input order rather
    // than being sorted.
    const struct {
        std::vector<int32_t> values;
        TSegmentArray segments;
    } cases[] = {
        {{}, {}},
        {{7}, {{7, 1}}},
        {{3, 4, 5, 9, 10, 2}, {{3, 3}, {9, 2}, {2, 1}}},
        {{1, 1}, {{1, 1}, {1, 1}}},
        {{5, 4, 3}, {{5, 1}, {4, 1}, {3, 1}}},
        {{0, 1, 2, 3}, {{0, 4}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(integersToSegments(c.values), c.segments) << c.values.size();
}

TEST(GlobalDefinitionsMoveArrayElement, WordArray)
{
    // The target is the index the element has after the move: 0 to 2 puts 'a' at index 2, and 3 to
    // 1 puts 'd' at index 1. A bad first index or a negative target changes nothing.
    const TWordArray abcd = {'a', 'b', 'c', 'd'};
    const struct {
        int32_t first;
        int32_t target;
        TWordArray expected;
    } cases[] = {
        {0, 2, {'b', 'c', 'a', 'd'}},
        {3, 1, {'a', 'd', 'b', 'c'}},
        {0, 3, {'b', 'c', 'd', 'a'}},
        {3, 0, {'d', 'a', 'b', 'c'}},
        {1, 1, {'a', 'b', 'c', 'd'}},
        {-1, 2, {'a', 'b', 'c', 'd'}},
        {4, 2, {'a', 'b', 'c', 'd'}},
        {2, -1, {'a', 'b', 'c', 'd'}},
        // A target past the end lands on the last element.
        {1, 4, {'a', 'c', 'd', 'b'}},
        {1, 1000, {'a', 'c', 'd', 'b'}},
        {3, 9, {'a', 'b', 'c', 'd'}},
    };
    for (const auto &c : cases) {
        TWordArray items = abcd;
        moveArrayElement(items, c.first, c.target);
        EXPECT_EQ(items, c.expected) << c.first << " -> " << c.target;
    }

    // An empty array has no last element to land on, so a target past the end must be harmless
    // here as well.
    TWordArray empty;
    moveArrayElement(empty, 0, 0);
    moveArrayElement(empty, 0, 5);
    EXPECT_TRUE(empty.empty());
}

TEST(GlobalDefinitionsMoveArrayElement, BoolArray)
{
    // Each move starts from the previous result, so the single true value travels from 0 to 2, to
    // 3 (target 7 is past the end) and back to 0.
    TBoolArray items = {true, false, false, false};
    moveArrayElement(items, 0, 2);
    EXPECT_EQ(items, (TBoolArray{false, false, true, false}));
    moveArrayElement(items, 2, 7);
    EXPECT_EQ(items, (TBoolArray{false, false, false, true}));
    moveArrayElement(items, 3, 0);
    EXPECT_EQ(items, (TBoolArray{true, false, false, false}));
}

TEST(GlobalDefinitionsChannelBitDepth, DefaultResetAndEquals)
{
    TChannelBitDepthSettings s;
    EXPECT_TRUE(s.isDefault());
    s.alphaBits = 1;
    EXPECT_FALSE(s.isDefault());
    TChannelBitDepthSettings t;
    // Equality looks at the separate channels: a matching alpha is not enough once green differs.
    EXPECT_FALSE(s.equals(t));
    t.alphaBits = 1;
    EXPECT_TRUE(s.equals(t));
    t.greenBits = 5;
    EXPECT_FALSE(s.equals(t));
    s.reset();
    EXPECT_TRUE(s.isDefault());
}

TEST(GlobalDefinitionsBrushHandle, ObjectOffsetOfFiveByFour)
{
    // Right and bottom offsets point at the last pixel, 5 - 1 and 4 - 1, while the centre uses
    // whole-number halves, 5 / 2 = 2.
    const struct {
        TBrushHandleType type;
        TPoint offset;
    } cases[] = {
        {bhtTopLeft, {0, 0}},     {bhtCenter, {2, 2}},   {bhtBottomRight, {4, 3}},
        {bhtCustom, {-3, 7}},     {bhtTopRight, {4, 0}}, {bhtBottomLeft, {0, 3}},
    };
    for (const auto &c : cases) {
        TBrushHandle handle;
        handle.handleType = c.type;
        // Set for every type, so a type other than bhtCustom that used it would fail. The offset
        // may lie outside the object.
        handle.customCenterOffset = TPoint(-3, 7);
        EXPECT_EQ(handle.getObjectOffset(5, 4), c.offset) << int(c.type);
    }
    TBrushHandle center;
    center.handleType = bhtCenter;
    EXPECT_EQ(center.getObjectOffset(1, 1), TPoint(0, 0));
    EXPECT_EQ(center.getObjectOffset(7, 6), TPoint(3, 3));
}

TEST(GlobalDefinitionsBrushHandle, ObjectOrigin)
{
    // The origin is the position minus the handle offset, but here the centre is a real half: 10 -
    // 5 / 2.0 = 7.5, which floors to 7 and rounds to 8. For -2.5 both give -3, as halves round
    // away from zero.
    const struct {
        TBrushHandleType type;
        TFloatPoint position;
        TPoint floored;
        TPoint rounded;
    } cases[] = {
        {bhtTopLeft, {10, 20}, {10, 20}, {10, 20}},
        {bhtTopLeft, {10.5, 20.4}, {10, 20}, {11, 20}},
        {bhtCenter, {10, 20}, {7, 18}, {8, 18}},      // (7.5, 18)
        {bhtCenter, {0, 0}, {-3, -2}, {-3, -2}},      // (-2.5, -2)
        {bhtBottomRight, {10, 20}, {6, 17}, {6, 17}},
        {bhtCustom, {10, 20}, {8, 18}, {9, 19}},      // (8.5, 18.5) with offset (1, 1)
        {bhtTopRight, {10, 20}, {6, 20}, {6, 20}},
        {bhtBottomLeft, {10, 20}, {10, 17}, {10, 17}},
    };
    for (const auto &c : cases) {
        TBrushHandle handle;
        handle.handleType = c.type;
        handle.customCenterOffset = TPoint(1, 1);
        EXPECT_EQ(handle.getObjectOrigin(c.position, 5, 4, false), c.floored) << int(c.type);
        EXPECT_EQ(handle.getObjectOrigin(c.position, 5, 4, true), c.rounded) << int(c.type);
    }
    // An empty position has no usable coordinates, so the marker point must come back instead of a
    // computed origin.
    TBrushHandle handle;
    handle.handleType = bhtCenter;
    EXPECT_EQ(handle.getObjectOrigin(TFloatPoint::asEmpty(), 5, 4, true), undefinedPoint);
}

TEST(GlobalDefinitionsCursor, RefreshWithoutGuiApplicationDoesNothing)
{
    // The first call below is meaningful only while no application object exists.
    if (QCoreApplication::instance() != nullptr)
        GTEST_SKIP() << "another test left an application object";
    refreshMouseCursor();
    int argc = 1;
    char name[] = "test";
    // Qt keeps references to argc and argv, so both must outlive the application object.
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    refreshMouseCursor(); // a plain core application has no cursor
    SUCCEED();
}
