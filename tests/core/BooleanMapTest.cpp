/*
 * Exercises a one-bit-per-pixel map through two kinds of check. Small cases are drawn as text,
 * changed by one operation, and compared with the expected drawing. Operations on runs of pixels
 * are instead compared with a model built from single-pixel reads and writes, either pixel by
 * pixel or as raw blocks that include the unused bits at the row ends. Nearly all checks lean on
 * getValue and setValue, so when many tests fail together, look first at the ones for bit layout
 * and single pixels. Each test builds its own maps, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "core/BooleanMap.h"
#include "image/Frame.h"

namespace {

// Maps drawn as text: one string per row, '#' set, '.' clear.
std::unique_ptr<TBooleanMap> mapFrom(std::initializer_list<const char *> rows)
{
    // The first row sets the width, and each later row is read up to that width, so rows must not
    // be shorter than the first. An empty list gives width and height 0.
    auto map = std::make_unique<TBooleanMap>();
    const int32_t height = int32_t(rows.size());
    const int32_t width = height ? int32_t(std::strlen(*rows.begin())) : 0;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and so
    // do not compile in a function that returns one.
    EXPECT_TRUE(map->resize(width, height, false));
    map->clear();
    int32_t y = 0;
    for (const char *row : rows) {
        for (int32_t x = 0; x < width; ++x)
            if (row[x] == '#')
                map->setValue(x, y);
        ++y;
    }
    return map;
}

// Rows are joined by '|' with none at the end, so "..|.#" is a 2 x 2 map with its lower right
// pixel set. The string shows the size as well as the pixels, but not the spare bits at the row
// ends.
std::string picture(const TBooleanMap &map)
{
    std::string result;
    for (int32_t y = 0; y < map.height(); ++y) {
        if (y)
            result += '|';
        for (int32_t x = 0; x < map.width(); ++x)
            result += map.getValue(x, y) ? '#' : '.';
    }
    return result;
}

// The last two arguments are width and height, not right and bottom: rect(1, 1, 2, 2) covers
// columns 1 and 2 of rows 1 and 2.
TRectangle rect(int32_t l, int32_t t, int32_t w, int32_t h)
{
    return TRectangle::fromValues(l, t, w, h);
}

TEST(BooleanMapTest, NewMapIsAClearedFourByFour)
{
    TBooleanMap map;
    EXPECT_EQ(map.width(), 4);
    EXPECT_EQ(map.height(), 4);
    EXPECT_TRUE(map.isEmpty());
    // A map without set pixels has the all-zero rectangle as its bounding box; other tests here
    // rely on that as the empty answer.
    EXPECT_EQ(map.getMinArea(), rect(0, 0, 0, 0));
    EXPECT_EQ(picture(map), "....|....|....|....");
}

TEST(BooleanMapTest, BitLayoutIsMostSignificantFirstWithPaddedRows)
{
    TBooleanMap map;
    // Ten columns do not fit one byte, so each row takes two and leaves six spare bits; three rows
    // make the six bytes compared below.
    ASSERT_TRUE(map.resize(10, 3, false));
    map.setValue(9, 1);
    const uint8_t *bytes = map.memory().Address();
    // Rows of 2 bytes; pixel 9 is bit 1 of the second byte of row 1.
    const uint8_t expected[6] = {0, 0, 0, 64, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);

    map.clearValue(9, 1);
    map.setValue(0, 2);
    map.setValue(2, 2);
    // Filled with a value that is neither 0 nor a single bit, so that a byte left unwritten shows
    // up. Each pixel comes back as its own mask within its byte, not as 1: column 0 gives 0x80 =
    // 128 and column 2 gives 0x80 >> 2 = 32.
    uint8_t row[3] = {0xEE, 0xEE, 0xEE};
    map.getAsBytes(0, 2, 3, row);
    EXPECT_EQ(row[0], 128);
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[2], 32);

    // The same masks, one per 32-bit word; the 7s would remain if a word were written only in part
    // or not at all.
    uint32_t words[3] = {7, 7, 7};
    map.getAsDoubleWords(0, 2, 3, words);
    EXPECT_EQ(words[0], 128u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 32u);
}

TEST(BooleanMapTest, SinglePixelsOutsideAreIgnored)
{
    auto map = mapFrom({"...", "..."});
    // One step beyond the left, right, bottom and top edges in turn. Column 3 would still fall
    // into the spare bits of the row's byte, so the check has to be on the width, not on the byte.
    map->setValue(-1, 0);
    map->setValue(3, 0);
    map->setValue(0, 2);
    map->invertValue(0, -1);
    EXPECT_TRUE(map->isEmpty());
    EXPECT_FALSE(map->getValue(-1, 0));
    map->invertValue(1, 1);
    EXPECT_EQ(picture(*map), "...|.#.");
    map->invertValue(1, 1);
    EXPECT_TRUE(map->isEmpty());
}

TEST(BooleanMapTest, RowSegmentsAreCutWithoutShiftingTheBuffer)
{
    auto map = mapFrom({"#.#.#.", "......"});
    struct Case {
        int32_t x, y, count;
        std::vector<int> expected; // bytes after the call, 0xEE untouched
    };
    // Row 0 has columns 0, 2 and 4 set, whose masks are 128, 32 and 8. When the start is negative,
    // the first pixel inside the map still goes to byte 0: the caller's buffer is indexed from the
    // cut start, not from x.
    const Case cases[] = {
        {-2, 0, 5, {128, 0, 32, 0xEE, 0xEE, 0xEE}}, // pixels 0..2 land in bytes 0..2
        {4, 0, 5, {8, 0, 0xEE, 0xEE, 0xEE, 0xEE}},  // cut at the right edge
        {0, 2, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0, -1, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {-3, 0, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {6, 0, 1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case &c : cases) {
        uint8_t bytes[6];
        std::memset(bytes, 0xEE, sizeof bytes);
        map->getAsBytes(c.x, c.y, c.count, bytes);
        EXPECT_EQ(std::vector<int>(bytes, bytes + 6), c.expected) << "x " << c.x << " y " << c.y;
    }

    const uint8_t ones[6] = {1, 1, 0, 1, 1, 1};
    // Columns -1 to 2 are asked for and 0 to 2 remain, taking bytes 1, 1, 0. Had the buffer moved
    // along with the cut, they would take 1, 0, 1 and the row would read "#.#...".
    map->setAsBytes(-1, 1, 4, ones); // bytes 0..2 for pixels 0..2
    EXPECT_EQ(picture(*map), "#.#.#.|##....");
    // Cut to columns 4 and 5, which take the first two bytes; the remaining eight of the count are
    // never needed, which matters because the array holds six.
    map->setAsBytes(4, 1, 10, ones);
    EXPECT_EQ(picture(*map), "#.#.#.|##..##");
}

TEST(BooleanMapTest, ColumnsAndByteLogic)
{
    auto map = mapFrom({"....", "....", "....", "...."});
    const uint8_t column[4] = {5, 0, 9, 1};
    // Bytes 5, 0 and 9 go to rows 0, 1 and 2: a nonzero byte sets the pixel whatever its value.
    // The fourth byte goes unused, so row 3 stays clear.
    map->setAsBytesVertical(2, -1, 4, column); // rows 0..2 from bytes 0..2
    EXPECT_EQ(picture(*map), "..#.|....|..#.|....");
    uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Nine rows from row 1 are cut to rows 1 to 3, so three bytes are written and the fourth keeps
    // its 0xEE. Column 2 yields 32 in row 2, the mask of its place in the byte.
    map->getAsBytesVertical(2, 1, 9, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 32);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 0xEE);
    map->getAsBytesVertical(4, 0, 4, back); // column outside: nothing
    EXPECT_EQ(back[3], 0xEE);

    const uint8_t orBytes[4] = {1, 0, 0, 1};
    // A zero byte leaves the pixel alone in an OR but clears it in an AND: "..#." becomes "#.##"
    // here, then column 2 falls to the 0 in andBytes.
    map->logicOr(0, 0, 4, orBytes);
    EXPECT_EQ(picture(*map), "#.##|....|..#.|....");
    const uint8_t andBytes[4] = {1, 1, 0, 1};
    map->logicAnd(0, 0, 4, andBytes);
    EXPECT_EQ(picture(*map), "#..#|....|..#.|....");
}

TEST(BooleanMapTest, FillSegmentsAndRectanglesAcrossByteBoundaries)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(20, 3, false));
    // Columns 3 to 14: the run starts inside the first byte of the row and ends inside the second,
    // so both ends need a partial mask.
    map.fill(3, 0, 12, true);
    // Here the count does shrink with the cut: columns -5 to 1 leave just columns 0 and 1 to be
    // set.
    map.fill(-5, 1, 7, true);
    map.fill(17, 2, 10, true);
    EXPECT_EQ(picture(map), "...############.....|##..................|.................###");
    map.fill(4, 0, 1, false);
    // Rows -1 and 0, columns 10 to 29, of which row 0 and columns 10 to 19 lie in the map. Row 1
    // must not change.
    map.fill(rect(10, -1, 20, 2), false);
    EXPECT_EQ(picture(map), "...#.#####..........|##..................|.................###");
    map.fill(rect(0, 1, 20, 5), true);
    EXPECT_EQ(picture(map), "...#.#####..........|####################|####################");
}

TEST(BooleanMapTest, WholeBlockOperations)
{
    auto map = mapFrom({"#..", ".#."});
    map->invert();
    EXPECT_EQ(picture(*map), ".##|#.#");
    map->fill();
    EXPECT_TRUE(map->isSet());
    map->clear();
    EXPECT_TRUE(map->isEmpty());

    auto a = mapFrom({"#..", ".#."});
    auto b = mapFrom({"#..", ".#."});
    EXPECT_EQ(a->getHash(), b->getHash());
    b->setValue(2, 1);
    EXPECT_NE(a->getHash(), b->getHash());

    // The copy starts as a 4 x 4 map and must take over the size of the source too, which the 3 x
    // 2 picture shows.
    TBooleanMap copy;
    EXPECT_TRUE(copy.assign(*a));
    EXPECT_EQ(picture(copy), "#..|.#.");
}

TEST(BooleanMapTest, ResizeKeepsOrClears)
{
    auto map = mapFrom({"#..#", ".##.", "#..#"});
    // The last argument asks for the pixels to be kept, yet false does not promise a clear map:
    // with an unchanged size nothing is wiped. Code that needs an empty map must call clear after
    // resize, as mapFrom does.
    EXPECT_TRUE(map->resize(4, 3, false)); // same size keeps the pixels
    EXPECT_EQ(picture(*map), "#..#|.##.|#..#");

    // Column 3 is dropped and a clear row 3 is added; the rows have to be moved one by one, not as
    // one block, when the width changes the layout.
    EXPECT_TRUE(map->resize(3, 4, true));
    EXPECT_EQ(picture(*map), "#..|.##|#..|...");

    EXPECT_TRUE(map->resize(5, 2, false));
    EXPECT_TRUE(map->isEmpty());
}

TEST(BooleanMapTest, ResizeBeyondTheRowBuffersIsRefused)
{
    TBooleanMap map;
    // 32768 is the largest side accepted; one more is refused for either side.
    EXPECT_TRUE(map.resize(32768, 1, false));
    EXPECT_FALSE(map.resize(32769, 1, false));
    // After a refusal without keeping pixels the map is 0 x 0, not the 32768 x 1 it was before, so
    // a caller that ignores the result works on an empty map.
    EXPECT_EQ(map.width(), 0);
    EXPECT_EQ(map.height(), 0);
    EXPECT_FALSE(map.resize(1, 32769, false));
    EXPECT_FALSE(map.resize(-8, 2, false));
    EXPECT_EQ(map.getSize(), rect(0, 0, 0, 0));
    // Still usable afterwards.
    EXPECT_TRUE(map.resize(2, 2, false));
    map.setValue(1, 1);
    EXPECT_EQ(picture(map), "..|.#");
}

// A 10 x 10 source with a pattern that differs in every row and column.
std::unique_ptr<TBooleanMap> patternSource()
{
    auto map = std::make_unique<TBooleanMap>();
    EXPECT_TRUE(map->resize(10, 10, false));
    // One step in x or y changes the remainder by 1 or 2, so a copy that lands one column or one
    // row off cannot match by chance. Row 0 sets columns 0, 3, 6 and 9, row 1 columns 1, 4 and 7.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            if ((x + 2 * y) % 3 == 0)
                map->setValue(x, y);
    return map;
}

TEST(BooleanMapTest, SetValuesPlacesTheSourceCutAtTheEdges)
{
    const auto source = patternSource();
    TBooleanMap target;
    ASSERT_TRUE(target.resize(10, 10, false));
    // Starting from a full target shows that clear source pixels are written as well: target (6,
    // 5) takes source (1, 0), which is clear, and must lose its pixel.
    target.fill();
    target.setValues(5, 5, *source);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool expected = (x >= 5 && y >= 5) ? ((x - 5) + 2 * (y - 5)) % 3 == 0 : true;
            EXPECT_EQ(target.getValue(x, y), expected) << x << "," << y;
        }
}

TEST(BooleanMapTest, PlacementStaysAlignedAtNegativePositionsAndOutsideSourceAreas)
{
    auto source = mapFrom({"##.#"});
    auto target = mapFrom({"....."});
    target->setValues(-2, 0, *source); // source columns 2 and 3 land at 0 and 1
    EXPECT_EQ(picture(*target), ".#...");

    auto filled = mapFrom({"#####"});
    auto clearLeft = mapFrom({"..#."});
    // The area starts two columns left of the source: those two are absent, not shifted in.
    filled->setValues(0, 0, *clearLeft, rect(-2, 0, 4, 1));
    // Target columns 0 and 1 match source columns -2 and -1 and keep their pixels; columns 2 and 3
    // take the clear source columns 0 and 1; column 4 lies beyond the area.
    EXPECT_EQ(picture(*filled), "##..#");

    auto selfCopy = mapFrom({"#..", ".#.", "..."});
    // Source and target rows overlap. Copying from the top down would overwrite row 1 before it is
    // read and give "#.." in row 2 too; the result must be as if the source had been read first.
    selfCopy->setValues(0, 1, *selfCopy, rect(0, 0, 3, 2)); // downwards within one map
    EXPECT_EQ(picture(*selfCopy), "#..|#..|.#.");
}

TEST(BooleanMapTest, AddOrAndSubtractWithASourceArea)
{
    TBooleanMap big;
    ASSERT_TRUE(big.resize(64, 64, false));
    for (int i = 0; i < 64; ++i)
        big.setValue(i, i); // the diagonal
    // Expects the diagonal together with a full row 0. Row 0 is filled beforehand and is mostly
    // clear in the source, so it survives an OR but not a plain copy.
    auto expectDiagonalOver = [](const TBooleanMap &map, const char *what) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(map.getValue(x, y), x == y || y == 0) << what << " " << x << "," << y;
    };
    // The corner lies on the diagonal of the big map, so the diagonal enters the 8 x 8 target at
    // (0, 0).
    const TRectangle area = rect(16, 16, 8, 8);

    TBooleanMap viaAdd;
    ASSERT_TRUE(viaAdd.resize(8, 8, false));
    viaAdd.fill(0, 0, 8, true);
    viaAdd.add(0, 0, big, area);
    expectDiagonalOver(viaAdd, "add");

    TBooleanMap viaOr;
    ASSERT_TRUE(viaOr.resize(8, 8, false));
    viaOr.fill(0, 0, 8, true);
    viaOr.logicOr(0, 0, big, area);
    expectDiagonalOver(viaOr, "logicOr");

    // Besides the diagonal, subtracting takes (0, 0) out of the full row, which leaves columns 1
    // to 7 of row 0.
    viaOr.subtract(0, 0, big, area);
    EXPECT_EQ(viaOr.getMinArea(), rect(1, 0, 7, 1));
}

// logicOr works a byte of target pixels at a time: every shift between source and target bit
// positions, runs shorter than a byte and runs cut at the map edges must land pixel for pixel.
TEST(BooleanMapTest, OrAtAnyBitOffsetMatchesAPixelByPixelOr)
{
    TBooleanMap source;
    ASSERT_TRUE(source.resize(37, 5, false));
    source.clear();
    // A fixed seed makes a failure repeatable. The multiplication wraps in 32 bits, which is well
    // defined for unsigned values, and bit 16 is taken because the lowest bits of such a generator
    // repeat after very few steps.
    uint32_t seed = 12345;
    for (int32_t y = 0; y < source.height(); ++y)
        for (int32_t x = 0; x < source.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 16) & 1)
                source.setValue(x, y);
        }
    const TRectangle sourceAreas[] = {rect(0, 0, 37, 5), rect(3, 1, 1, 2), rect(5, 0, 13, 4), rect(9, 2, 28, 3),
                                      rect(-4, -1, 10, 3)};
    for (const TRectangle &area : sourceAreas) {
        // The range covers each of the eight bit positions more than once, and starts left of the
        // map so that the run is cut there as well.
        for (int32_t tx = -9; tx <= 17; ++tx) {
            TBooleanMap target;
            ASSERT_TRUE(target.resize(29, 6, false));
            target.clear();
            for (int32_t y = 0; y < target.height(); ++y)
                target.setValue((y * 7) % target.width(), y); // pixels the OR must keep
            // Worked out before logicOr runs, while the target still holds its old pixels.
            bool expected[6][29];
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 29; ++x) {
                    // Source pixel under (x, y) when the area's top-left lands at (tx, 1).
                    const int32_t sx = area.left + x - tx;
                    const int32_t sy = area.top + y - 1;
                    const bool inArea = sx >= area.left && sx < area.left + area.width && sy >= area.top &&
                                        sy < area.top + area.height;
                    // An area corner outside the source needs no extra test here, since getValue
                    // answers false there and an OR with false changes nothing.
                    expected[y][x] = target.getValue(x, y) || (inArea && source.getValue(sx, sy));
                }
            target.logicOr(tx, 1, source, area);
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t x = 0; x < 29; ++x)
                    ASSERT_EQ(target.getValue(x, y), expected[y][x])
                        << "area " << area.left << "," << area.top << " at x " << tx << ", pixel " << x << "," << y;
        }
    }
}

// Random pixels, and random spare bits at the row ends: the operations must leave those alone,
// because whole blocks (spare bits included) are written to undo files.
void fillRandomly(TBooleanMap &map, uint32_t seed)
{
    // Rounded up to whole bytes: a width of 45 gives 6 bytes, or 48 bits, and so 3 spare bits per
    // row.
    std::vector<uint8_t> bits(size_t(map.width() + 7) / 8);
    for (int32_t y = 0; y < map.height(); ++y) {
        for (uint8_t &b : bits) {
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        map.setAsBits(0, y, map.width(), bits.data());
    }
}

// Makes a copy of the raw bytes, spare bits included. A stray write past the last column, which
// getValue cannot show, therefore makes two blocks differ.
QByteArray blockOf(const TBooleanMap &map)
{
    return QByteArray(reinterpret_cast<const char *>(map.memory().Address()), qsizetype(map.memory().size()));
}

// The map operations work a byte of pixels at a time; a pixel-by-pixel model of each, at every
// bit offset between the maps, with areas cut at every edge, must give the same block.
TEST(BooleanMapTest, MapOperationsMatchAPixelByPixelModel)
{
    TBooleanMap source;
    ASSERT_TRUE(source.resize(45, 7, false));
    fillRandomly(source, 99);
    enum Op { opCopy, opAdd, opSubtract, opAndAt, opAndRect, opOrRect };
    const TRectangle sourceAreas[] = {rect(0, 0, 45, 7), rect(3, 1, 1, 2), rect(5, 0, 13, 4), rect(9, 2, 36, 5),
                                      rect(-4, -1, 10, 3)};
    for (const Op op : {opCopy, opAdd, opSubtract, opAndAt, opAndRect, opOrRect}) {
        for (const TRectangle &area : sourceAreas) {
            for (int32_t tx = -11; tx <= 19; ++tx) {
                // The offsets cut the area at the top, leave it at row 0, and push a 7-row area
                // past the bottom of the 8-row target.
                for (const int32_t ty : {-2, 0, 3}) {
                    TBooleanMap target;
                    ASSERT_TRUE(target.resize(37, 8, false));
                    fillRandomly(target, uint32_t(7 + tx));
                    // The model starts as a copy of the target, so pixels and spare bits that the
                    // operation must not touch are already right in it.
                    TBooleanMap expected;
                    ASSERT_TRUE(expected.assign(target));
                    for (int32_t y = 0; y < target.height(); ++y)
                        for (int32_t x = 0; x < target.width(); ++x) {
                            bool value = target.getValue(x, y);
                            if (op == opAndAt || op == opAndRect || op == opOrRect) {
                                // The whole source at (tx, ty), or in the same coordinates
                                // within the rectangle placed at (tx, ty).
                                const bool placed = op == opAndAt;
                                // The two AND forms read different source pixels. With tx = 3,
                                // target column 5 takes source column 2 when the source is placed
                                // there, but source column 5 when a rectangle limits the
                                // operation.
                                const int32_t sx = placed ? x - tx : x;
                                const int32_t sy = placed ? y - ty : y;
                                const bool inside = placed ? sx >= 0 && sy >= 0 && sx < source.width() &&
                                                                 sy < source.height()
                                                           : x >= tx && y >= ty && x < tx + area.width &&
                                                                 y < ty + area.height;
                                // In the rectangle forms, inside does not look at the source size.
                                // Target row 7 lies below the 7-row source, so getValue gives
                                // false there: AND clears the pixel and OR keeps it. In the placed
                                // form a pixel without a source pixel keeps its value.
                                if (inside && op == opOrRect)
                                    value = value || source.getValue(sx, sy);
                                else if (inside)
                                    value = value && source.getValue(sx, sy);
                            } else {
                                const int32_t sx = area.left + x - tx;
                                const int32_t sy = area.top + y - ty;
                                // The source bounds count as well as the area: for the area
                                // starting at (-4, -1), the missing columns and row must leave the
                                // target alone. Without this test the model of the copy would
                                // clear those pixels.
                                const bool inArea = sx >= area.left && sx < area.left + area.width &&
                                                    sy >= area.top && sy < area.top + area.height &&
                                                    sx >= 0 && sy >= 0 && sx < source.width() &&
                                                    sy < source.height();
                                if (inArea && op == opCopy)
                                    value = source.getValue(sx, sy);
                                else if (inArea && op == opAdd)
                                    value = value || source.getValue(sx, sy);
                                else if (inArea && op == opSubtract)
                                    value = value && !source.getValue(sx, sy);
                            }
                            if (value)
                                expected.setValue(x, y);
                            else
                                expected.clearValue(x, y);
                        }
                    // The rectangle forms use just the size of the area; its own corner plays no
                    // part, because they read the source at the target's coordinates.
                    const TRectangle placedArea = rect(tx, ty, area.width, area.height);
                    switch (op) {
                    case opCopy: target.setValues(tx, ty, source, area); break;
                    case opAdd: target.add(tx, ty, source, area); break;
                    case opSubtract: target.subtract(tx, ty, source, area); break;
                    case opAndAt: target.logicAnd(tx, ty, source); break;
                    case opAndRect: target.logicAnd(placedArea, source); break;
                    case opOrRect: target.logicOr(placedArea, source); break;
                    }
                    // Hex text makes the differing bytes readable in the failure message.
                    ASSERT_EQ(blockOf(target).toHex(), blockOf(expected).toHex())
                        << "operation " << op << ", area " << area.left << "," << area.top << " at " << tx << ","
                        << ty;
                }
            }
        }
    }
}

// Byte rows read and written at every start and length, against single pixels.
TEST(BooleanMapTest, ByteRowsMatchSinglePixels)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(75, 2, false));
    fillRandomly(map, 5);
    for (int32_t x = -3; x < 75; ++x) {
        // Lengths on both sides of one and two whole bytes, an empty run, and 80, which is longer
        // than the 75-pixel row.
        for (const int32_t count : {0, 1, 7, 8, 9, 15, 16, 17, 33, 80}) {
            // Eight bytes more than asked for, so that writing past the run is caught even when
            // count is 0.
            std::vector<uint8_t> bytes(size_t(count) + 8, 0xEE);
            map.getAsBytes(x, 1, count, bytes.data());
            const int32_t first = std::max(x, 0);
            // With x = -3 and count = 8 the run is columns 0 to 4, five bytes. With count = 1 last
            // becomes -2, below first, which is why the guard check below raises the difference to
            // 0.
            const int32_t last = std::min(x + count, 75);
            for (int32_t c = first; c < last; ++c)
                ASSERT_EQ(bytes[size_t(c - first)], map.getValue(c, 1) ? uint8_t(0x80u >> (c & 7)) : 0)
                    << x << " " << count << " " << c;
            for (size_t i = size_t(std::max(last - first, 0)); i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], 0xEE) << "written beyond the segment";

            TBooleanMap written;
            ASSERT_TRUE(written.assign(map));
            TBooleanMap expected;
            ASSERT_TRUE(expected.assign(map));
            std::vector<uint8_t> values(static_cast<size_t>(count));
            // Every third byte is zero and the others run from 1 to 80, so the write must treat
            // each nonzero value as set, not just 1 or the pixel's own mask.
            for (int32_t i = 0; i < count; ++i)
                values[size_t(i)] = uint8_t((i * 37 + x) % 3 == 0 ? 0 : i + 1);
            written.setAsBytes(x, 0, count, values.data());
            for (int32_t c = first; c < last; ++c) {
                if (values[size_t(c - first)])
                    expected.setValue(c, 0);
                else
                    expected.clearValue(c, 0);
            }
            // Comparing blocks also proves that row 1 and the spare bits were left alone.
            ASSERT_EQ(blockOf(written).toHex(), blockOf(expected).toHex()) << x << " " << count;
        }
    }
}

TEST(BooleanMapTest, LogicWithAnotherMapInTheSameCoordinates)
{
    auto map = mapFrom({"###.", "###."});
    auto other = mapFrom({"#.#", "..#"}); // smaller: beyond it counts as clear
    map->logicAnd(rect(0, 0, 4, 2), *other);
    EXPECT_EQ(picture(*map), "#.#.|..#.");
    auto orMap = mapFrom({"....", "...."});
    // Column 0 is outside the rectangle, so other's pixel at (0, 0) is not taken over; the
    // rectangle's excess to the right and below is ignored.
    orMap->logicOr(rect(1, 0, 9, 9), *other);
    EXPECT_EQ(picture(*orMap), "..#.|..#.");
}

TEST(BooleanMapTest, LogicAndAtAPositionKeepsThePlacedMapAligned)
{
    auto map = mapFrom({"####", "####"});
    auto other = mapFrom({"#.##"});
    // Columns 1 to 3 of row 1 meet "#.#". Row 0 and column 0 have no pixel of other over them and
    // keep theirs, unlike the rectangle form, where such pixels are cleared.
    map->logicAnd(1, 1, *other);
    EXPECT_EQ(picture(*map), "####|##.#");

    auto left = mapFrom({"####"});
    left->logicAnd(-1, 0, *other); // other's column c + 1 lies under this column c
    // Column 3 would need column 4 of other, which does not exist, so it stays set.
    EXPECT_EQ(picture(*left), ".###");
}

TEST(BooleanMapTest, BoundingBoxes)
{
    auto map = mapFrom({"......", "..#...", "....#.", "......"});
    EXPECT_EQ(map->getMinArea(), rect(2, 1, 3, 2));
    // Relative to the area's top-left corner.
    EXPECT_EQ(map->getMinArea(rect(1, 1, 5, 3)), rect(1, 0, 3, 2));
    // The answer counts from the corner as given, not from the part inside the map: pixel (2, 1)
    // is 4 columns and 2 rows from (-2, -1). The other pixel, at (4, 2), lies outside the area.
    EXPECT_EQ(map->getMinArea(rect(-2, -1, 6, 3)), rect(4, 2, 1, 1));
    EXPECT_EQ(map->getMinArea(rect(0, 3, 6, 1)), rect(0, 0, 0, 0));
    EXPECT_EQ(map->getMinArea(rect(0, 0, 0, 4)), rect(0, 0, 0, 0));
}

TEST(BooleanMapTest, AreaQueries)
{
    auto tall = std::make_unique<TBooleanMap>();
    // Two columns use 2 of the 8 bits in a row's byte; the queries must not let the other 6 make a
    // full map look mixed.
    ASSERT_TRUE(tall->resize(2, 20, false));
    tall->fill();
    EXPECT_FALSE(tall->isMixed(tall->getSize()));
    EXPECT_TRUE(tall->isSet());
    EXPECT_TRUE(tall->isRectangle());

    auto map = mapFrom({"....", ".##.", ".##.", "...#"});
    EXPECT_TRUE(map->isSet(rect(1, 1, 2, 2)));
    EXPECT_FALSE(map->isSet(rect(1, 1, 3, 2)));
    EXPECT_FALSE(map->isSet(rect(2, 2, 3, 3))); // outside counts as clear
    EXPECT_TRUE(map->isMixed(rect(0, 0, 2, 2)));
    EXPECT_FALSE(map->isMixed(rect(1, 1, 2, 2)));
    // An area wholly outside the map has no set pixels and so is not mixed.
    EXPECT_FALSE(map->isMixed(rect(9, 9, 2, 2)));
    EXPECT_TRUE(map->isEmpty(rect(0, 0, 4, 1)));
    EXPECT_TRUE(map->isEmpty(rect(-3, 0, 4, 4)));
    EXPECT_FALSE(map->isEmpty(rect(3, 3, 9, 9)));
    // The stray pixel at (3, 3) stretches the bounding box to 3 x 3, which is not full. Without it
    // the 2 x 2 block fills its box.
    EXPECT_FALSE(map->isRectangle());
    map->clearValue(3, 3);
    EXPECT_TRUE(map->isRectangle());
    map->clear();
    // An empty map does not count as a rectangle.
    EXPECT_FALSE(map->isRectangle());
}

TEST(BooleanMapTest, EqualsOtherAndMinDifference)
{
    auto map = mapFrom({"#...", ".#..", "..#."});
    auto part = mapFrom({"#.", ".#"});
    EXPECT_TRUE(map->equalsOther(1, 1, *part));
    EXPECT_TRUE(map->equalsOther(0, 0, *part));
    EXPECT_FALSE(map->equalsOther(2, 0, *part));
    EXPECT_FALSE(map->equalsOther(3, 2, *part)); // does not lie wholly inside
    EXPECT_FALSE(map->equalsOther(*part));

    auto same = mapFrom({"#...", ".#..", "..#."});
    EXPECT_TRUE(map->equalsOther(*same));
    EXPECT_TRUE(map->getMinDifference(*same, map->getSize()).isEmpty());
    // Maps of different sizes give the same empty rectangle as equal maps, so an empty answer
    // alone does not mean the maps are equal; equalsOther tells them apart.
    EXPECT_EQ(map->getMinDifference(*part, map->getSize()), rect(0, 0, 0, 0));

    same->invertValue(3, 0);
    same->invertValue(1, 2);
    EXPECT_EQ(map->getMinDifference(*same, map->getSize()), rect(1, 0, 3, 3));
    // Rows 1 to 5 leave the difference at (1, 2). It is reported in map coordinates, not relative
    // to the area as getMinArea does.
    EXPECT_EQ(map->getMinDifference(*same, rect(0, 1, 4, 5)), rect(1, 2, 1, 1));
}

TEST(BooleanMapTest, CopiesAndCrop)
{
    auto map = mapFrom({"#..#", ".##.", "#..#"});
    const auto copy = map->createCopy(rect(1, 0, 3, 2));
    ASSERT_TRUE(copy);
    EXPECT_EQ(picture(*copy), "..#|##.");
    const auto outside = map->createCopy(rect(-1, 2, 3, 2)); // parts outside are clear
    ASSERT_TRUE(outside);
    EXPECT_EQ(picture(*outside), ".#.|...");
    map->crop(rect(0, 1, 2, 2));
    EXPECT_EQ(picture(*map), ".#|#.");
}

TEST(BooleanMapTest, ScaledCopyUsesNearestNeighbour)
{
    auto map = mapFrom({"#.", ".#"});
    const auto up = map->createScaledCopy(4, 4);
    ASSERT_TRUE(up);
    // Target column x reads source column x * 2 / 4, so columns 0 to 3 read 0, 0, 1, 1, and the
    // rows likewise.
    EXPECT_EQ(picture(*up), "##..|##..|..##|..##");
    auto wide = mapFrom({"#..#.#"});
    const auto down = wide->createScaledCopy(3, 1); // columns 0, 2, 4
    ASSERT_TRUE(down);
    // Shrinking skips columns rather than merging them: the pixels in columns 3 and 5 vanish.
    EXPECT_EQ(picture(*down), "#..");
    // A side above the 32768 limit yields a null pointer, so callers must test the result.
    EXPECT_FALSE(map->createScaledCopy(40000, 1));
}

TEST(BooleanMapTest, RotateFlipAndEnlarge)
{
    struct Case {
        TRotationMode rotation;
        const char *expected;
    };
    // 3 x 2 with (2, 0) and (0, 1) set.
    const Case cases[] = {
        {rm90, "#.|..|.#"},
        {rm180, "..#|#.."},
        {rm270, "#.|..|.#"},
    };
    for (const Case &c : cases) {
        auto map = mapFrom({"..#", "#.."});
        map->rotate(c.rotation);
        EXPECT_EQ(picture(*map), c.expected) << int(c.rotation);
    }
    // Pixel (2, 0) at the top right goes to (0, 0) at the top left, so rm90 turns
    // counter-clockwise. The 3 x 2 map becomes 2 x 3, and rm270 brings it back.
    auto single = mapFrom({"..#", "..."});
    single->rotate(rm90);
    EXPECT_EQ(picture(*single), "#.|..|..");
    single->rotate(rm270);
    EXPECT_EQ(picture(*single), "..#|...");
    single->rotate(rm180);
    EXPECT_EQ(picture(*single), "...|#..");

    auto flipped = mapFrom({"##.", "..#", "#.."});
    // Horizontal mirrors left and right within each row; vertical then reverses the order of the
    // rows.
    flipped->flip(fmHorizontal);
    EXPECT_EQ(picture(*flipped), ".##|#..|..#");
    flipped->flip(fmVertical);
    EXPECT_EQ(picture(*flipped), "..#|#..|.##");

    auto grow = mapFrom({".....", ".....", "..#..", ".....", "#...."});
    // Each set pixel spreads to its four direct neighbours, not to the diagonal ones, and is cut
    // at the edges: (0, 4) adds just (0, 3) and (1, 4).
    grow->enlarge();
    EXPECT_EQ(picture(*grow), ".....|..#..|.###.|#.#..|##...");
}

TEST(BooleanMapTest, TurnsAndCropsKeepTheMapWhenTheNewBitsCannotBeHad)
{
    struct Case {
        const char *name;
        std::function<void(TBooleanMap &)> change;
    };
    const Case cases[] = {
        {"rotate 90", [](TBooleanMap &m) { m.rotate(rm90); }},
        {"rotate 180", [](TBooleanMap &m) { m.rotate(rm180); }},
        {"rotate 270", [](TBooleanMap &m) { m.rotate(rm270); }},
        {"crop", [](TBooleanMap &m) { m.crop(rect(1, 0, 8, 2)); }},
    };
    // Large enough that no new map fits in the block a new 4 x 4 map starts with.
    const auto make = [] { return mapFrom({"..#.......", "#.......#.", "....#....#"}); };
    TAllocationFailure failure;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reference = make();
        c.change(*reference);
        const std::string expected = picture(*reference);
        const std::string original = picture(*make());
        // If the change left the picture as it was, done and refused could not be told apart
        // below.
        ASSERT_NE(expected, original);
        int32_t refusals = 0;
        // The loop has no limit of its own: it ends once n exceeds the number of allocations the
        // change makes, so that the last round runs without a failure.
        for (int32_t n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
            // Built fresh for each round and before the failure is set up, so that the allocations
            // of mapFrom are not the ones that fail.
            auto map = make();
            const bool reached = failure.run(n, [&] { c.change(*map); });
            // Done, or (only while an allocation failed) not done at all.
            if (!reached || picture(*map) == expected) {
                EXPECT_EQ(picture(*map), expected);
            } else {
                ++refusals;
                EXPECT_EQ(picture(*map), original);
            }
            if (!reached)
                break;
        }
        // Without at least one refusal the check that the old pixels survive would never have run.
        EXPECT_GT(refusals, 0);
    }
}

TEST(BooleanMapTest, LimitClearsOutsideTheArea)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(5, 4, false));
    map.fill();
    map.limit(rect(1, 1, 3, 2));
    EXPECT_EQ(picture(map), ".....|.###.|.###.|.....");
    map.fill();
    map.limit(rect(2, 1, 0, 0)); // empty: only above and left of it
    // An empty area does not empty the map: pixels from column 2 and row 1 onwards stay set.
    EXPECT_EQ(picture(map), ".....|..###|..###|..###");
}

TEST(BooleanMapTest, RawBitsOfARow)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(20, 2, false));
    const uint8_t bits[2] = {0xA5, 0xF0};
    // 0xA5 is 10100101 and fills columns 8 to 15; the upper half of 0xF0 fills columns 16 to 19,
    // where the row ends.
    map.setAsBits(8, 1, 100, bits); // cut to 12 pixels: 2 bytes
    EXPECT_EQ(picture(map), "....................|........#.#..#.#####");
    map.setAsBits(8, 2, 8, bits); // row outside: nothing
    map.setAsBits(-8, 0, 8, bits);
    EXPECT_EQ(map.getMinArea(), rect(8, 1, 12, 1));
    uint8_t back[2] = {0, 0};
    map.getAsBits(8, 1, 16, back);
    EXPECT_EQ(back[0], 0xA5);
    // Columns 20 to 23 do not exist, so the low four bits of the second byte are spare and are
    // left out of the comparison.
    EXPECT_EQ(back[1] & 0xF0, 0xF0);
}

TEST(BooleanMapTest, AssignFromAFrameSetsNonZeroPixels)
{
    TFrame frame;
    ASSERT_TRUE(frame.resize(3, 2));
    // 7, 255 and 1 all become set pixels: the test is for nonzero, not for one value or a
    // threshold. The map also takes the frame's 3 x 2 size.
    const uint8_t pixels[6] = {0, 7, 0, 255, 0, 1};
    frame.setPixels(0, 0, pixels, 3);
    frame.setPixels(0, 1, pixels + 3, 3);
    TBooleanMap map;
    map.assign(frame);
    EXPECT_EQ(picture(map), ".#.|#.#");
}

} // namespace
