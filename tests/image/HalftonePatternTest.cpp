/*
 * Exercises halftone threshold matrices, first as plain tables and then as managed patterns that
 * read themselves from an image file. The early tests build a matrix from a Bayer order, random
 * values, single cells or a small grey frame, and then check cell lookup, the on/off weight at a
 * given scale, and the colour table's choice between two near colours. The managed tests hang a
 * scripted loader on a process-wide hook, set a file name, and let the first read of the pattern
 * start the load. That hook has to be put back after each test, because one later test needs it to
 * be null.
 */
#include <gtest/gtest.h>

#include "core/MemoryAllocationHook.h"
#include "core/TextTable.h"

#include <climits>
#include <set>
#include <stdexcept>
#include <vector>

#include "image/ImageLoader.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"

namespace {

// M4 as the rows (0, 8, 2, 10), (12, 4, 14, 6), (3, 11, 1, 9), (15, 7, 13, 5).
constexpr int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A frame whose pixel (x, y) shows the grey grays[pixel(x, y)]; the table holds the greys at
// indices 0.. and white everywhere else.
std::unique_ptr<TFrame> grayFrame(int width, int height, const std::vector<int> &grays,
                                  int (*pixel)(int x, int y))
{
    // Pixels hold table indices, not grey values, so the callback returns a position in grays.
    // With grays {40, 200}, a result of 1 shows grey 200.
    auto frame = std::make_unique<TFrame>();
    frame->resize(width, height);
    TRGBTable8 table;
    // The table is declared without an initializer, so this fill gives all entries a defined value
    // before the first few are overwritten.
    table.fill(TRGBTableEntry{255, 255, 255, 0});
    for (size_t i = 0; i < grays.size(); ++i) {
        const auto g = static_cast<uint8_t>(grays[i]);
        table[i] = TRGBTableEntry{g, g, g, 0};
    }
    frame->setPalette(&table, fpsOverrideBackup);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->setPixel(x, y, static_cast<uint8_t>(pixel(x, y)));
    return frame;
}

// Sums the weights over one full period of the matrix. The weights are 0 or 1, so the sum is the
// number of cells switched on, and 16 means a completely filled 4 x 4 pattern. An empty pattern
// gives 0 because neither loop runs.
int onCount(const THalftonePattern &pattern, double scale)
{
    int on = 0;
    for (int y = 0; y < pattern.height(); ++y)
        for (int x = 0; x < pattern.width(); ++x)
            on += pattern.getWeight(x, y, scale);
    return on;
}

// --- matrices -------------------------------------------------------------------------------

TEST(HalftonePatternTest, NewPatternIsEmptyWithDefaults)
{
    // With no matrix the width and height are 0, so a lookup that tiled by remainder would divide
    // by zero. The reads below, at positions well away from the origin, pin down that an empty
    // pattern answers 0 instead.
    THalftonePattern pattern;
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(pattern.width(), 0);
    EXPECT_EQ(pattern.height(), 0);
    EXPECT_DOUBLE_EQ(pattern.spread(), 1.0);
    EXPECT_EQ(pattern.offsetX(), 0);
    EXPECT_EQ(pattern.patternType(), ptRepeating);
    EXPECT_EQ(pattern.orientation(), pdVoid);
    EXPECT_EQ(pattern.getInt(3, 4), 0);
    EXPECT_DOUBLE_EQ(pattern.getFloatLevel(3, 4), 0.0);
    // This 0.0 is particular to the empty pattern: a real cell holding 0 has the median -255/256.
    EXPECT_DOUBLE_EQ(pattern.getFloatMedian(3, 4), 0.0);
    EXPECT_EQ(pattern.getWeight(0, 0, 1.0), 0);
    pattern.setInt(0, 0, 7); // no matrix: nothing to store into
    EXPECT_TRUE(pattern.isEmpty());
}

// The ranks 0..15 are spread over the byte range by the factor 16, so rank 10 is stored as 160 and
// the largest cell is 240. No cell reaches 255, which is why a scale of 1.0 can later switch on
// the whole pattern.
TEST(HalftonePatternTest, Bayer4HoldsSixteenTimesM4)
{
    THalftonePattern pattern;
    pattern.setBayer4();
    ASSERT_EQ(pattern.width(), 4);
    ASSERT_EQ(pattern.height(), 4);
    EXPECT_FALSE(pattern.isEmpty());
    EXPECT_EQ(pattern.patternType(), ptRepeating);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pattern.getInt(x, y), 16 * bayer4[y][x]) << x << "," << y;
}

// Sixty-four ranks need the factor 4 to span the byte range: rank 42 at the end of row 0 is stored
// as 168, and the highest rank, 63, would be 252.
TEST(HalftonePatternTest, Bayer8BeginsWithTheDocumentedRows)
{
    THalftonePattern pattern;
    pattern.setBayer8();
    ASSERT_EQ(pattern.width(), 8);
    const int row0[8] = {0, 32, 8, 40, 2, 34, 10, 42};
    const int row1[8] = {48, 16, 56, 24, 50, 18, 58, 26};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(pattern.getInt(x, 0), 4 * row0[x]) << x;
        EXPECT_EQ(pattern.getInt(x, 1), 4 * row1[x]) << x;
    }
}

// There are exactly 256 cells, so 256 distinct values in the set mean that no value occurs twice.
// Two lookups near the origin and two in the other quadrants then check the order, which the set
// alone cannot see.
TEST(HalftonePatternTest, Bayer16IsAPermutationOfAllLevels)
{
    THalftonePattern pattern;
    pattern.setBayer16();
    ASSERT_EQ(pattern.width(), 16);
    std::set<int> values;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            values.insert(pattern.getInt(x, y));
    EXPECT_EQ(values.size(), 256u);
    // M16(1, 0) = 4 * M8(1, 0) = 128 and M16(0, 1) = 4 * M8(0, 1) = 192.
    EXPECT_EQ(pattern.getInt(1, 0), 128);
    EXPECT_EQ(pattern.getInt(0, 1), 192);
    // Column 8 is the first cell of the right-hand quadrant. Its value is 4 * M8(0, 0) plus the
    // quadrant's own rank, so 4 * 0 + 2 = 2.
    EXPECT_EQ(pattern.getInt(8, 0), 2); // M2(1, 0)
    EXPECT_EQ(pattern.getInt(0, 8), 3); // M2(0, 1)
}

TEST(HalftonePatternTest, RandomPatternsHaveTheirSizeAndKeepSpreadAndOffset)
{
    THalftonePattern pattern;
    // Spread and offset are set before the matrix exists, to show that filling in a matrix of a
    // new size leaves both alone.
    pattern.setSpread(0.5);
    pattern.setOffsetX(3);
    pattern.setRandom16();
    EXPECT_EQ(pattern.width(), 16);
    EXPECT_EQ(pattern.height(), 16);
    EXPECT_EQ(pattern.patternType(), ptRepeating);
    EXPECT_DOUBLE_EQ(pattern.spread(), 0.5);
    EXPECT_EQ(pattern.offsetX(), 3);
    pattern.setRandom256();
    EXPECT_EQ(pattern.width(), 256);
    EXPECT_EQ(pattern.height(), 256);
    std::set<int> values;
    // The offset of 3 is still in force here. It only rotates the columns, so a sweep over the
    // full width still meets each cell once.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const int v = pattern.getInt(x, y);
            // The range checks are ASSERTs so that a bad generator stops at its first wrong cell
            // rather than reporting up to 65536 failures.
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 255);
            values.insert(v);
        }
    // 65536 uniform draws from 256 values leave none out in practice.
    EXPECT_GT(values.size(), 200u);
}

// Both floating-point views come from the stored byte v: the level is v / 256 and the median is
// (2v - 255) / 256. For 128 that gives 0.5 and 1/256. The median is symmetric around zero, so 0
// and 255 give -255/256 and 255/256.
TEST(HalftonePatternTest, SetIntKeepsLowByteWithLevelAndMedian)
{
    THalftonePattern pattern;
    ASSERT_TRUE(pattern.resize(2, 2));
    struct Case {
        int stored;
        int value;
        double level;
        double median;
    };
    // The last three rows store numbers outside a byte. Only the low eight bits count: 0x1FF and
    // -1 both become 255, while 256 becomes 0. Nothing is clamped, so a caller who wants
    // saturation has to do it before storing.
    const Case cases[] = {
        {0, 0, 0.0, -255.0 / 256.0},
        {128, 128, 0.5, 1.0 / 256.0},
        {255, 255, 255.0 / 256.0, 255.0 / 256.0},
        {0x1FF, 255, 255.0 / 256.0, 255.0 / 256.0},
        {-1, 255, 255.0 / 256.0, 255.0 / 256.0},
        {256, 0, 0.0, -255.0 / 256.0},
    };
    for (const Case &c : cases) {
        // The same cell is rewritten for each case, so a level or median left over from the
        // previous value would show up.
        pattern.setInt(1, 1, c.stored);
        EXPECT_EQ(pattern.getInt(1, 1), c.value) << c.stored;
        EXPECT_DOUBLE_EQ(pattern.getFloatLevel(1, 1), c.level) << c.stored;
        EXPECT_DOUBLE_EQ(pattern.getFloatMedian(1, 1), c.median) << c.stored;
    }
}

// --- cell lookup ----------------------------------------------------------------------------

TEST(HalftonePatternTest, LookupMirrorsNegativePositionsAndShiftsByOffset)
{
    // The column read is |x + offset| modulo the width and the row is |y| modulo the height. The
    // offset is added before the sign is dropped, so it can move the mirror axis as well as shift
    // the columns.
    THalftonePattern pattern;
    pattern.setBayer4();
    struct Case {
        int offset;
        int x;
        int y;
        int column;
        int row;
    };
    // Row 2, -6 reads |-6| mod 4 = 2. With offset 1, column 3 becomes 4 and wraps to 0. The two
    // INT_MIN rows need a type wider than int, since 2^31 does not fit in 32 signed bits and
    // taking the absolute value there would overflow.
    const Case cases[] = {
        {0, -1, 0, 1, 0},          // mirrored through 0: column 1, not the last column
        {0, -3, 0, 3, 0},
        {0, 5, 0, 1, 0},           // tiled
        {0, 0, -1, 0, 1},
        {0, 2, -6, 2, 2},
        {1, 0, 0, 1, 0},           // offset shifts the columns
        {1, 3, 0, 0, 0},
        {-2, 1, 0, 1, 0},          // |1 - 2| = 1
        {0, INT_MIN, 0, 0, 0},     // |-2^31| = 2^31, a multiple of 4
        {0, 0, INT_MIN + 1, 0, 3}, // 2^31 - 1 = 3 mod 4
    };
    for (const Case &c : cases) {
        // The offset is changed on one and the same pattern, which shows that it is applied at
        // lookup and does not rearrange the stored cells.
        pattern.setOffsetX(c.offset);
        // getInt takes the column first, whereas the reference array is indexed by row first,
        // hence the swapped order.
        EXPECT_EQ(pattern.getInt(c.x, c.y), 16 * bayer4[c.row][c.column])
            << "offset " << c.offset << " at " << c.x << "," << c.y;
    }
}

// A refused size returns false and leaves a pattern that still answers reads with 0, so a caller
// that ignores the result gets a blank pattern and not an invalid access.
TEST(HalftonePatternTest, ResizeRefusesSizesWithoutCellsOrAboveTheLimit)
{
    THalftonePattern pattern;
    EXPECT_FALSE(pattern.resize(32769, 1));
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(pattern.getInt(0, 0), 0);
    EXPECT_FALSE(pattern.resize(1, 32769));
    EXPECT_TRUE(pattern.isEmpty());
    // A side of no cells would leave nothing to tile with.
    EXPECT_FALSE(pattern.resize(0, 5));
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(pattern.getInt(3, 3), 0);
    EXPECT_FALSE(pattern.resize(4, -1));
    EXPECT_TRUE(pattern.isEmpty());

    // The limit itself is allowed: 32768 is accepted where 32769 was refused. Reading column 32767
    // reaches the last cell, and a fresh matrix starts at 0.
    ASSERT_TRUE(pattern.resize(32768, 1));
    EXPECT_EQ(pattern.getInt(32767, 0), 0);
}

// Asking for the current size is a no-op that keeps the cells, while a new size starts from zeros.
// Code that needs a blank matrix therefore cannot count on resize alone, because the old contents
// survive when the size happens to match.
TEST(HalftonePatternTest, ResizeKeepsAPatternOfTheSameSizeAndClearsOtherwise)
{
    THalftonePattern pattern;
    pattern.setBayer4();
    EXPECT_TRUE(pattern.resize(4, 4));
    EXPECT_EQ(pattern.getInt(1, 0), 128);
    EXPECT_TRUE(pattern.resize(4, 2));
    EXPECT_EQ(pattern.height(), 2);
    EXPECT_EQ(pattern.getInt(1, 0), 0);
    // The medians are reset together with the values: a zeroed cell has -255/256, not the 0.0 of a
    // pattern without cells.
    EXPECT_DOUBLE_EQ(pattern.getFloatMedian(1, 0), -255.0 / 256.0);
    pattern.clear();
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(pattern.width(), 0);
}

// --- weights --------------------------------------------------------------------------------

TEST(HalftonePatternTest, Bayer4WeightsAtFullSpread)
{
    // A cell is on when the scale is strictly greater than its level. Scale 0.0 is not above even
    // level 0, so nothing is on; scale 1.0 exceeds the top level of 240/256 = 0.9375, so all
    // sixteen are on.
    THalftonePattern pattern;
    pattern.setBayer4();
    EXPECT_EQ(onCount(pattern, 0.0), 0);
    EXPECT_EQ(onCount(pattern, 1.0), 16);
    // At 0.5 exactly the eight cells holding 0..112 are on.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pattern.getWeight(x, y, 0.5), 16 * bayer4[y][x] <= 112 ? 1 : 0) << x << "," << y;
    // Level 16/256 = 0.0625 is on only strictly above it.
    EXPECT_EQ(pattern.getWeight(2, 2, 0.0625), 0);
    // Cell (2, 2) has rank 1 and so the stored value 16. Its level is a power of two and exact in
    // a double, so the strict comparison can be tested right at the border.
    EXPECT_EQ(pattern.getWeight(2, 2, 0.0626), 1);
}

// A spread s leaves only the scales from 0.5 - s/2 to 0.5 + s/2 for the gradual part. For 0.5 that
// is 0.25 to 0.75: at or below the lower end no cell is on, and from the upper end upwards all
// are.
TEST(HalftonePatternTest, SpreadSqueezesThePatternIntoTheMiddle)
{
    THalftonePattern pattern;
    pattern.setBayer4();
    pattern.setSpread(0.5);
    for (double scale : {0.0, 0.1, 0.25})
        EXPECT_EQ(onCount(pattern, scale), 0) << scale;
    for (double scale : {0.75, 0.9, 1.0})
        EXPECT_EQ(onCount(pattern, scale), 16) << scale;
    // 0.5 maps to (0.5 - 0.25) / 0.5 = 0.5: the same eight cells as at full spread.
    EXPECT_EQ(onCount(pattern, 0.5), 8);
    // 0.3 maps to 0.1: only the cells of levels 0 and 16/256.
    EXPECT_EQ(onCount(pattern, 0.3), 2);

    // The mapping used above would divide by a spread of zero, so this case has to act as a bare
    // threshold at 0.5, with the middle itself still counting as off.
    pattern.setSpread(0.0); // no range left: off up to the middle, on above it
    EXPECT_EQ(onCount(pattern, 0.5), 0);
    EXPECT_EQ(onCount(pattern, 0.5001), 16);
}

// --- patterns from images -------------------------------------------------------------------

TEST(HalftonePatternTest, HorizontalStripesBecomeAFixedVerticalPattern)
{
    // Rows alternate white (index 0) and black (index 1), row 0 white.
    auto frame = grayFrame(3, 4, {255, 0}, [](int, int y) { return y % 2; });
    // The orientation names the direction in which the values change, not the way the stripes run.
    // Horizontal stripes differ from row to row, so the pattern is vertical.
    THalftonePattern pattern;
    ASSERT_TRUE(pattern.apply(*frame));
    EXPECT_EQ(pattern.patternType(), ptFixed);
    EXPECT_EQ(pattern.orientation(), pdVertical);
    // Black becomes 0 and white 255 first; the top-left cell would then hold 255, so the pattern
    // is inverted: white rows 0, black rows 255.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pattern.getInt(x, y), y % 2 == 0 ? 0 : 255) << x << "," << y;
    // Row 1 was black in the image and holds 255 after the inversion, so the level has to be
    // derived from the inverted cell.
    EXPECT_DOUBLE_EQ(pattern.getFloatLevel(0, 1), 255.0 / 256.0);
    EXPECT_EQ(pattern.getWeight(0, 0, 1.0), 0); // fixed patterns have no weight
}

// Only two brightness values occur, so they are pushed to the ends of the range: 40 is stored as 0
// and 200 as 255. The original greys are lost in a fixed pattern.
TEST(HalftonePatternTest, VerticalStripesBecomeAFixedHorizontalPattern)
{
    // Columns alternate dark grey 40 and grey 200, column 0 dark: no inversion needed.
    auto frame = grayFrame(4, 2, {40, 200}, [](int x, int) { return x % 2; });
    THalftonePattern pattern;
    ASSERT_TRUE(pattern.apply(*frame));
    EXPECT_EQ(pattern.patternType(), ptFixed);
    EXPECT_EQ(pattern.orientation(), pdHorizontal);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pattern.getInt(x, 1), x % 2 == 0 ? 0 : 255) << x;
}

TEST(HalftonePatternTest, ThreeBrightnessValuesGiveARepeatingPattern)
{
    // Greys have their own value as perceived brightness.
    auto frame = grayFrame(3, 3, {0, 100, 200}, [](int x, int y) { return (x + y) % 3; });
    // The same object is loaded twice on purpose, first with stripes and then with three greys.
    THalftonePattern pattern;
    // A fixed pattern's type and orientation from before must not survive.
    ASSERT_TRUE(pattern.apply(*grayFrame(3, 2, {0, 255}, [](int, int y) { return y; })));
    // Confirms that the pattern really was vertical, since otherwise the check for pdVoid after
    // the second load would prove nothing.
    ASSERT_EQ(pattern.orientation(), pdVertical);
    ASSERT_TRUE(pattern.apply(*frame));
    EXPECT_EQ(pattern.patternType(), ptRepeating);
    EXPECT_EQ(pattern.orientation(), pdVoid);
    // Unlike the two-valued case, the greys are kept as they are: 100 stays 100 and is neither
    // stretched nor inverted.
    const int grays[3] = {0, 100, 200};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pattern.getInt(x, y), grays[(x + y) % 3]);
}

// Inverting replaces v by 255 - v, so 128 becomes 127 and its median goes from 1/256 to (254 -
// 255)/256 = -1/256. The level and the median have to follow the value.
TEST(HalftonePatternTest, InvertAndImageShowTheOffsetValues)
{
    THalftonePattern pattern;
    pattern.setBayer4();
    pattern.invert();
    EXPECT_EQ(pattern.getInt(0, 0), 255);
    EXPECT_EQ(pattern.getInt(1, 0), 127);
    EXPECT_DOUBLE_EQ(pattern.getFloatLevel(1, 0), 127.0 / 256.0);
    EXPECT_DOUBLE_EQ(pattern.getFloatMedian(1, 0), -1.0 / 256.0);
    // A second inversion gives 255 - (255 - v) = v, so the image check below can compare with the
    // plain Bayer values again.
    pattern.invert();

    pattern.setOffsetX(1);
    // The image is taken through the offset, not from the raw matrix. With offset 1, pixel (0, 0)
    // shows column 1, which is 128, and pixel (3, 0) wraps round to column 0.
    std::unique_ptr<TFrame> image = pattern.getAsImage();
    ASSERT_EQ(image->width(), 4);
    ASSERT_EQ(image->height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image->getPixel(x, y), 16 * bayer4[y][(x + 1) % 4]);
    // The palette has to be the identity grey ramp, so that a pixel's index is also its visible
    // brightness.
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry e = image->getRgbTableEntry(i);
        EXPECT_TRUE(e.red == i && e.green == i && e.blue == i) << i;
    }
}

// A fixed pattern has one meaningful length, the side along which its values change, and gives
// that one whatever direction is asked for. The repeating pattern tested here is square and gives
// 8 either way.
TEST(HalftonePatternTest, DirectionSizeFollowsTheOrientation)
{
    // 2 x 4 frame of horizontal stripes: a vertical pattern; 4 x 2 of vertical ones: horizontal.
    auto rows = grayFrame(2, 4, {0, 255}, [](int, int y) { return y % 2; });
    auto columns = grayFrame(4, 2, {0, 255}, [](int x, int) { return x % 2; });
    THalftonePattern vertical, horizontal, repeating;
    ASSERT_TRUE(vertical.apply(*rows));
    ASSERT_TRUE(horizontal.apply(*columns));
    repeating.setBayer8();
    ASSERT_EQ(vertical.orientation(), pdVertical);
    ASSERT_EQ(horizontal.orientation(), pdHorizontal);

    struct Case {
        const THalftonePattern *pattern;
        TPatternOrientation direction;
        int expected;
    };
    // The vertical pattern is 2 x 4 and the horizontal one 4 x 2, so both answer 4. Returning the
    // wrong side would show up as 2.
    const Case cases[] = {
        {&vertical, pdHorizontal, 4},   {&vertical, pdVertical, 4},   {&vertical, pdVoid, 4},
        {&horizontal, pdHorizontal, 4}, {&horizontal, pdVertical, 4}, {&horizontal, pdVoid, 4},
        {&repeating, pdHorizontal, 8},  {&repeating, pdVoid, 8},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.pattern->getDirectionSize(c.direction), c.expected);

    // The same shapes transposed tell width from height apart.
    auto tallColumns = grayFrame(2, 6, {0, 255}, [](int x, int) { return x % 2; });
    // Here the side that matters is the shorter one: the frame is 2 x 6, so a wrong choice would
    // give 6.
    THalftonePattern tall;
    ASSERT_TRUE(tall.apply(*tallColumns));
    ASSERT_EQ(tall.orientation(), pdHorizontal);
    EXPECT_EQ(tall.getDirectionSize(pdHorizontal), 2); // its width
    EXPECT_EQ(tall.getDirectionSize(pdVertical), 2);   // not vertical: its width
    auto wideRows = grayFrame(6, 2, {0, 255}, [](int, int y) { return y % 2; });
    THalftonePattern wide;
    ASSERT_TRUE(wide.apply(*wideRows));
    EXPECT_EQ(wide.getDirectionSize(pdHorizontal), 2); // not horizontal: its height
    EXPECT_EQ(wide.getDirectionSize(pdVertical), 2);   // its height
    EXPECT_EQ(wide.getDirectionSize(pdVoid), 2);
}

TEST(HalftonePatternTest, AssignCopiesEverything)
{
    auto frame = grayFrame(2, 4, {0, 255}, [](int, int y) { return y % 2; });
    THalftonePattern source;
    ASSERT_TRUE(source.apply(*frame));
    source.setSpread(0.25);
    source.setOffsetX(-3);
    THalftonePattern copy;
    // The target starts out larger, square and repeating, so a size, type or cell that assign
    // failed to replace would stand out.
    copy.setBayer16();
    copy.assign(source);
    EXPECT_EQ(copy.width(), 2);
    EXPECT_EQ(copy.height(), 4);
    EXPECT_EQ(copy.patternType(), ptFixed);
    EXPECT_EQ(copy.orientation(), pdVertical);
    EXPECT_DOUBLE_EQ(copy.spread(), 0.25);
    EXPECT_EQ(copy.offsetX(), -3);
    // Both patterns carry the offset -3, so column 0 reads column 3 mod 2 = 1 in each, and the
    // comparison runs through the copied offset as well.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(copy.getInt(0, y), source.getInt(0, y));
    EXPECT_DOUBLE_EQ(copy.getFloatMedian(0, 1), 255.0 / 256.0);
}

// --- the colour table's halftone choice -----------------------------------------------------

TEST(HalftonePatternTest, ColorTableHalftoneChoiceComparesDistanceWithTheLevel)
{
    // The cache is set up before the colour table is used and released at the very end. The checks
    // in between are EXPECTs, which carry on after a failure, so the release is still reached.
    initializeCieLabCache();
    // Entry 0 black, every other entry grey 128: for a near-black colour the nearest is 0 and
    // the second nearest 1; their relative distance is 128 * sqrt(3) / 441.67 = 0.50196.
    TRGBTable8 table;
    table.fill(TRGBTableEntry{128, 128, 128, 0});
    // Entries 1 to 255 are identical. Expecting index 1 as the second nearest thus also fixes that
    // a tie goes to the lowest index.
    table[0] = TRGBTableEntry{0, 0, 0, 0};
    TColorTable colorTable;
    colorTable.setPalette(&table);
    THalftonePattern pattern;
    pattern.setBayer4();

    // Without a pattern the nearest entry is returned. Position (1, 0) would choose entry 1 with
    // the Bayer pattern, as its level of 0.5 lies below 0.50196, so the null pointer really
    // changes the answer.
    EXPECT_EQ(colorTable.getNearestColorHalftone(10, 10, 10, 1, 0, nullptr), 0);
    int second = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Levels below 0.50196 (values 0..128) take the second nearest.
            const uint8_t expected = 16 * bayer4[y][x] <= 128 ? 1 : 0;
            EXPECT_EQ(colorTable.getNearestColorHalftone(10, 10, 10, x, y, &pattern), expected) << x << "," << y;
            second += expected;
        }
    // Ranks 0 to 8 have levels up to 128/256 = 0.5 and take the second entry; rank 9 has 0.5625
    // and does not. That makes nine cells.
    EXPECT_EQ(second, 9);
    // Brightness 4 of hue 0, saturation 0 is a near-black grey as well.
    EXPECT_EQ(colorTable.getNearestColorHsbHalftone(0, 0, 4, 0, 1, &pattern), 0);
    // Cell (0, 0) has level 0 and takes the second nearest, whereas cell (0, 1) above holds 192,
    // level 0.75, and stays with the nearest.
    EXPECT_EQ(colorTable.getNearestColorHsbHalftone(0, 0, 4, 0, 0, &pattern), 1);
    finalizeCieLabCache();
}

// --- managed patterns -----------------------------------------------------------------------

TEST(ManagedHalftonePatternTest, ScalesResetJoinAndParse)
{
    TManagedHalftonePattern managed;
    EXPECT_EQ(managed.getScales(), QStringLiteral("16,48,80,112,144,176,208,240"));
    // Overwrites all levels first, so that the reset has something to undo.
    managed.levels.fill(7);
    managed.resetScales();
    EXPECT_EQ(managed.getScales(), QStringLiteral("16,48,80,112,144,176,208,240"));

    struct Case {
        const char *text;
        TPatternScales expected;
    };
    // Fields are taken by position. Text that is no number, or an empty field, gives 0; a number
    // outside 0..255 gives 32; fields after the eighth are dropped; and levels without a field
    // keep their value. The order is not enforced, so "255,0" is stored as given.
    const Case cases[] = {
        {"10,20,300", {10, 20, 32, 112, 144, 176, 208, 240}},
        {"abc,5,-1", {0, 5, 32, 112, 144, 176, 208, 240}},
        {"1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"255,0", {255, 0, 80, 112, 144, 176, 208, 240}},
        {"12,,3", {12, 0, 3, 112, 144, 176, 208, 240}},
    };
    for (const Case &c : cases) {
        // A short list leaves the remaining levels untouched, so without this reset they would
        // carry over from the previous case.
        managed.resetScales();
        managed.setScales(QString::fromLatin1(c.text));
        EXPECT_EQ(managed.levels, c.expected) << c.text;
    }
}

// A loader with a scripted answer that counts how often it is asked.
class FakeLoader : public IImageFileLoader {
public:
    // An empty error string stands for success in both calls, so a default loader succeeds with a
    // 2 x 4 image.
    QString infoError;
    QString loadError;
    int width = 2;
    int height = 4;
    bool throwOnLoad = false;
    int infoCalls = 0;
    int loadCalls = 0;
    QString lastFileName;
    // When set, the pattern being loaded: its size while the pixels are read is noted.
    const THalftonePattern *watched = nullptr;
    // Stays at -1 if the pixels are never read, which keeps that case apart from a pattern that
    // was empty during the read.
    int watchedCellsWhileLoading = -1;

    // The size is handed out even when an error is returned, so the caller has to look at the
    // error and not at the numbers.
    QString readImageInfo(const QString &fileName, int32_t &w, int32_t &h) override
    {
        ++infoCalls;
        lastFileName = fileName;
        w = width;
        h = height;
        return infoError;
    }
    // Expects the caller to have sized the colour frame to the header's dimensions beforehand, and
    // to pass no alpha frame.
    QString loadImage(const QString &, TFrame &colorFrame, TFrame *alphaFrame) override
    {
        ++loadCalls;
        if (watched != nullptr)
            watchedCellsWhileLoading = watched->width() * watched->height();
        EXPECT_EQ(alphaFrame, nullptr);
        EXPECT_EQ(colorFrame.width(), width);
        EXPECT_EQ(colorFrame.height(), height);
        if (throwOnLoad)
            throw std::runtime_error("broken file");
        if (!loadError.isEmpty())
            return loadError; // a damaged body: no pixels come
        // Horizontal black and white stripes, row 0 white.
        TRGBTable8 table{};
        // The braces above zero the table, so index 0 is black and only white needs to be set.
        table[1] = TRGBTableEntry{255, 255, 255, 0};
        colorFrame.setPalette(&table, fpsOverrideBackup);
        for (int y = 0; y < colorFrame.height(); ++y)
            for (int x = 0; x < colorFrame.width(); ++x)
                colorFrame.setPixel(x, y, y % 2 == 0 ? 1 : 0);
        return loadError;
    }
};

// Registers the fake loader for the length of one test and restores whatever was there before. The
// hook holds a plain pointer to a member of the fixture, so leaving it registered would let it
// dangle once the fixture is destroyed.
class ManagedPatternLoadTest : public ::testing::Test {
protected:
    void SetUp() override { FPrevious = setImageFileLoader(&FLoader); }
    void TearDown() override { setImageFileLoader(FPrevious); }

    FakeLoader FLoader;
    IImageFileLoader *FPrevious = nullptr;
};

// Setting the file name only records it. The first call of pattern() reads header and pixels, and
// the loaded flag then keeps later calls away from the loader.
TEST_F(ManagedPatternLoadTest, LoadsOnFirstReadOnly)
{
    TManagedHalftonePattern managed;
    managed.setFileName(QStringLiteral("stripes.png"));
    EXPECT_FALSE(managed.patternLoaded());
    EXPECT_EQ(FLoader.infoCalls, 0);

    THalftonePattern *pattern = managed.pattern();
    ASSERT_NE(pattern, nullptr);
    EXPECT_TRUE(managed.patternLoaded());
    EXPECT_EQ(FLoader.lastFileName, QStringLiteral("stripes.png"));
    EXPECT_EQ(pattern->width(), 2);
    EXPECT_EQ(pattern->height(), 4);
    EXPECT_EQ(pattern->patternType(), ptFixed);
    EXPECT_EQ(pattern->orientation(), pdVertical);
    // Row 0 of the fake image is white, yet it reads 0: the loaded pixels go through the same
    // inversion as a frame that is applied directly.
    EXPECT_EQ(pattern->getInt(0, 0), 0);
    EXPECT_EQ(pattern->getInt(0, 1), 255);

    managed.pattern();
    EXPECT_EQ(FLoader.infoCalls, 1);
    EXPECT_EQ(FLoader.loadCalls, 1);
}

TEST_F(ManagedPatternLoadTest, WithoutAFileNameNothingIsLoaded)
{
    // pattern() still returns a usable object here, and the loaded flag stays false, so a name set
    // afterwards can trigger the load.
    TManagedHalftonePattern managed;
    EXPECT_TRUE(managed.pattern()->isEmpty());
    EXPECT_FALSE(managed.patternLoaded());
    EXPECT_EQ(FLoader.infoCalls, 0);
}

TEST_F(ManagedPatternLoadTest, AnyFailureLeavesAnEmptyPatternThatIsNotRetried)
{
    struct Case {
        const char *name;
        void (*script)(FakeLoader &);
        int expectedLoadCalls;
    };
    // The last number tells where the load has to stop: 0 when the header is enough to refuse, 1
    // when only the body fails. The sides must be judged one by one, since the product of two
    // INT32_MIN sides is mathematically positive and does not fit in 32 bits.
    const Case cases[] = {
        {"missing file", [](FakeLoader &l) { l.infoError = QStringLiteral("File not found."); }, 0},
        {"too wide", [](FakeLoader &l) { l.width = 40000; }, 0},
        {"too high", [](FakeLoader &l) { l.height = 32769; }, 0},
        {"wider than a pattern", [](FakeLoader &l) { l.width = THalftonePattern::maxPatternSize + 1; }, 0},
        {"higher than a pattern", [](FakeLoader &l) { l.height = THalftonePattern::maxPatternSize + 1; }, 0},
        {"no width", [](FakeLoader &l) { l.width = 0; }, 0},
        {"negative height", [](FakeLoader &l) { l.height = -4; }, 0},
        {"most negative sizes", [](FakeLoader &l) { l.width = l.height = INT32_MIN; }, 0},
        {"largest sizes", [](FakeLoader &l) { l.width = l.height = INT32_MAX; }, 0},
        {"bad data", [](FakeLoader &l) { l.loadError = QStringLiteral("Bad data."); }, 1},
        {"reader throws", [](FakeLoader &l) { l.throwOnLoad = true; }, 1},
    };
    for (const Case &c : cases) {
        // Assigning a new value resets the script and counters but keeps the object's address, so
        // the registration made in SetUp stays valid.
        FLoader = FakeLoader{};
        c.script(FLoader);
        TManagedHalftonePattern managed;
        managed.pattern()->setBayer4(); // what was there before the load goes as well
        managed.setFileName(QStringLiteral("pattern.png"));
        EXPECT_TRUE(managed.pattern()->isEmpty()) << c.name;
        // A failure counts as loaded too. pattern() is called twice after the name is set, and the
        // single header read checked below shows that the second call did not try again. The
        // exception of the throwing reader must not escape either.
        EXPECT_TRUE(managed.patternLoaded()) << c.name;
        EXPECT_TRUE(managed.pattern()->isEmpty()) << c.name;
        EXPECT_EQ(FLoader.infoCalls, 1) << c.name;
        EXPECT_EQ(FLoader.loadCalls, c.expectedLoadCalls) << c.name;
    }
}

// A header may promise far more than the file holds. The pattern is sized only from pixels that
// were read, and a header beyond what a pattern can be is refused, with the reason, before anything
// is allocated or read. Every size a pattern can hold is taken from a file.
TEST_F(ManagedPatternLoadTest, PatternIsSizedOnlyAfterThePixelsWereRead)
{
    TManagedHalftonePattern managed;
    managed.pattern()->setBayer4();
    // No file name is set yet, so this call loads nothing and simply gives the address of the
    // pattern that the later load fills.
    FLoader.watched = managed.pattern();
    managed.setFileName(QStringLiteral("stripes.png"));
    EXPECT_FALSE(managed.pattern()->isEmpty());
    // The Bayer matrix would count 16 cells here and a pattern sized too early 8, so 0 shows that
    // the old cells were dropped and the new ones not yet made.
    EXPECT_EQ(FLoader.watchedCellsWhileLoading, 0);
    EXPECT_EQ(managed.pattern()->width(), 2);
    EXPECT_EQ(managed.loadError(), QString());

    struct Case {
        int32_t width, height;
        bool refused;
    };
    const int32_t largest = THalftonePattern::maxPatternSize;
    const Case cases[] = {{1024, 1024, false},      {1, 1024, false},       {1025, 1, false},
                          {3, 1500, false},         {largest, 2, false},    {largest + 1, 1, true},
                          {2, largest + 1, true},   {largest + 1, largest + 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // This also clears the watched pointer, so the loads below no longer look at the earlier
        // pattern.
        FLoader = FakeLoader{};
        FLoader.width = c.width;
        FLoader.height = c.height;
        TManagedHalftonePattern loaded;
        loaded.setFileName(QStringLiteral("big.png"));
        // This read starts the load, so it has to come before the call counter and the error text
        // are looked at.
        EXPECT_EQ(loaded.pattern()->isEmpty(), c.refused);
        EXPECT_EQ(FLoader.loadCalls, c.refused ? 0 : 1);
        EXPECT_EQ(loaded.loadError(),
                  c.refused ? getTextValueWithArgs(QStringLiteral("STRING_CONST.halftone.error.patternTooLarge"),
                                                   {QString::number(c.width), QString::number(c.height),
                                                    QString::number(largest)})
                            : QString());
    }

    // A size the memory cannot hold is refused with that reason, before the pixels are read.
    setMemoryAllocationHookForTesting([](int64_t bytes) { return bytes < (int64_t(1) << 28); });
    FLoader = FakeLoader{};
    FLoader.width = FLoader.height = largest;
    TManagedHalftonePattern tooLarge;
    tooLarge.setFileName(QStringLiteral("large.png"));
    // The load happens here, while the hook refuses requests of 2^28 bytes or more. The result is
    // kept in a local so that the hook is removed before the checks run.
    const bool tooLargeIsEmpty = tooLarge.pattern()->isEmpty();
    setMemoryAllocationHookForTesting(nullptr);
    EXPECT_TRUE(tooLargeIsEmpty);
    EXPECT_EQ(FLoader.loadCalls, 0);
    EXPECT_EQ(tooLarge.loadError(), getTextValue(QStringLiteral("STRING_CONST.000D")));

    // A body that fails after a good header gives the reader's reason.
    FLoader = FakeLoader{};
    FLoader.loadError = QStringLiteral("Unexpected end of file.");
    TManagedHalftonePattern damaged;
    damaged.setFileName(QStringLiteral("damaged.png"));
    EXPECT_TRUE(damaged.pattern()->isEmpty());
    EXPECT_EQ(damaged.loadError(), QStringLiteral("Unexpected end of file."));
}

TEST(ManagedHalftonePatternTest, WithoutARegisteredLoaderTheLoadFails)
{
    // Depends on the fixture above having restored the null loader. It is an ASSERT because with a
    // loader present the rest would test something else.
    ASSERT_EQ(imageFileLoader(), nullptr);
    TManagedHalftonePattern managed;
    managed.setFileName(QStringLiteral("does-not-exist.png"));
    EXPECT_TRUE(managed.pattern()->isEmpty());
    EXPECT_TRUE(managed.patternLoaded());
}

TEST(ManagedHalftonePatternTest, AssignCopiesNamesLevelsPatternAndLoadedState)
{
    TManagedHalftonePattern source;
    source.setTitle(QStringLiteral("Dots"));
    source.setFileName(QStringLiteral("dots.png"));
    source.setScales(QStringLiteral("1,2,3,4,5,6,7,8"));
    // Marked as loaded before pattern() is called, because with a file name set that call would
    // otherwise go to the loader.
    source.setPatternLoaded(true);
    source.pattern()->setBayer4();

    TManagedHalftonePattern copy;
    copy.assign(&source);
    EXPECT_EQ(copy.title(), QStringLiteral("Dots"));
    EXPECT_EQ(copy.fileName(), QStringLiteral("dots.png"));
    EXPECT_EQ(copy.getScales(), QStringLiteral("1,2,3,4,5,6,7,8"));
    EXPECT_TRUE(copy.patternLoaded());
    // Loaded already: reading the pattern does not go to the (absent) loader.
    EXPECT_EQ(copy.pattern()->getInt(1, 0), 128);
    // The copy owns a pattern of its own, so editing one does not change the other.
    EXPECT_NE(copy.pattern(), source.pattern());

    // Assigning null leaves the target as it was and does not clear it.
    copy.assign(nullptr);
    EXPECT_EQ(copy.title(), QStringLiteral("Dots"));
}

} // namespace
