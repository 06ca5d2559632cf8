/*
 * Checks TFrame, a picture of one-byte colour indices with a current and a backup colour table,
 * and at the end the masked operations of TFramePlanes too. Most tests build a small frame from a
 * row-by-row list of numbers, call one method and compare the pixels read back with a list worked
 * out by hand. The last two tests instead fill frames and masks with repeatable pseudo-random
 * bytes and compare the result with a plain per-pixel loop. Tests share only constants and
 * helpers, but steps inside a test often build on the state left by the step before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

namespace {

// The pixels are given row by row, so (x, y) is element y * width + x. The list must hold width *
// height values: a failed EXPECT only records the failure and the loop still reads that many.
// ASSERT cannot be used here because it returns without a value.
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, const std::vector<int> &pixels)
{
    auto frame = std::make_unique<TFrame>();
    EXPECT_TRUE(frame->resize(width, height));
    EXPECT_EQ(pixels.size(), size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, uint8_t(pixels[size_t(y * width + x)]));
    return frame;
}

// Reads back in the same row order that makeFrame takes, so a result can be compared directly with
// a literal list. It goes through getPixel and therefore doesn't depend on the memory layout.
std::vector<int> pixelsOf(const TFrame &frame)
{
    std::vector<int> result;
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            result.push_back(frame.getPixel(x, y));
    return result;
}

// One character per pixel, row by row: '#' sets it, anything else leaves it clear. For a 2 x 2
// mask "#..#" sets (0, 0) and (1, 1). The string needs at least width * height characters.
std::unique_ptr<TBooleanMap> maskFrom(int32_t width, int32_t height, const char *flags)
{
    auto mask = std::make_unique<TBooleanMap>();
    EXPECT_TRUE(mask->resize(width, height, false));
    for (int32_t i = 0; i < width * height; ++i)
        if (flags[i] == '#')
            mask->setValue(i % width, i / width);
    return mask;
}

TRGBTable8 filledTable(TRGBTableEntry entry)
{
    TRGBTable8 table;
    table.fill(entry);
    return table;
}

// The fields are red, green, blue and padder. These constants have padder 0, while the tables of a
// new frame hold 255 there.
constexpr TRGBTableEntry white{255, 255, 255, 0};
constexpr TRGBTableEntry black{0, 0, 0, 0};
constexpr TRGBTableEntry red{255, 0, 0, 0};
constexpr TRGBTableEntry green{0, 255, 0, 0};
constexpr TRGBTableEntry blue{0, 0, 255, 0};

// Takes a position and a size, not two corners: rect(1, 0, 5, 1) covers columns 1 to 5 of row 0.
TRectangle rect(int32_t l, int32_t t, int32_t w, int32_t h)
{
    return TRectangle::fromValues(l, t, w, h);
}

TEST(FrameTest, NewFrameIsFourByFourWithWhiteTables)
{
    TFrame frame;
    EXPECT_EQ(frame.width(), 4);
    EXPECT_EQ(frame.height(), 4);
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry current = (*frame.getRgbTablePtr())[size_t(i)];
        const TRGBTableEntry backup = (*frame.getBackupRgbTablePtr())[size_t(i)];
        // With no field above 255, the sum reaches 4 * 255 only if all four are 255, so one
        // comparison covers the padder as well.
        EXPECT_EQ(current.red + current.green + current.blue + current.padder, 4 * 255);
        EXPECT_EQ(backup.red + backup.green + backup.blue + backup.padder, 4 * 255);
    }
    // An index outside 0..255 must give an entry with red 0. As every real entry is white here, a
    // read of a neighbouring entry would show up as 255.
    EXPECT_EQ(frame.getRgbTableEntry(-1).red, 0);
    EXPECT_EQ(frame.getRgbTableEntry(256).red, 0);
}

TEST(FrameTest, ResizeRefusesSizesTheWorkRowsCannotCarry)
{
    auto frame = makeFrame(2, 2, {1, 2, 3, 4});
    struct Case {
        int32_t width, height;
        const char *message;
    };
    // 32769 is one above the largest side that is accepted, and -1 stands for the negative side of
    // the range. The message has to name the side at fault and its value.
    const Case cases[] = {
        {32769, 2, "Internal error: Frame width out of bounds ( 32769 )!"},
        {2, 32769, "Internal error: Frame height out of bounds ( 32769 )!"},
        {-1, 2, "Internal error: Frame width out of bounds ( -1 )!"},
    };
    for (const Case &c : cases) {
        try {
            frame->resize(c.width, c.height);
            // Reached only when resize returned normally. Without this line a missing exception
            // would go unnoticed, as the checks in the handler would simply not run.
            ADD_FAILURE() << "no exception for " << c.width << " x " << c.height;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The refusal has to come before anything is changed, so size and pixels are the old ones
        // after each exception.
        EXPECT_EQ(frame->width(), 2);
        EXPECT_EQ(frame->height(), 2);
        EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 2, 3, 4}));
    }
    EXPECT_TRUE(frame->resize(2, 2)); // same size keeps the pixels
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 2, 3, 4}));
    // The limit itself is still allowed. A height of 1 keeps the block small.
    TFrame wide;
    EXPECT_TRUE(wide.resize(32768, 1));
    EXPECT_EQ(wide.width(), 32768);
}

// A block the heap hands out again still holds what its last owner wrote; frames of a new size
// must not show it (a frame nobody paints over completely would, in the release build only).
TEST(FrameTest, EveryNewSizeStartsWithIndexZero)
{
    // Counts in the picture memory itself, as width * height consecutive bytes. The product is
    // formed in 64 bits so that large frames cannot overflow it.
    const auto nonZeroPixels = [](const TFrame &frame) {
        const uint8_t *pixels = frame.Picture.Address();
        return std::count_if(pixels, pixels + int64_t(frame.width()) * frame.height(),
                             [](uint8_t p) { return p != 0; });
    };
    struct Case {
        const char *name;
        int32_t fromWidth, fromHeight, toWidth, toHeight;
    };
    // 8 x 16 and 16 x 8 both need 128 bytes, so a resize that looked only at the byte count could
    // keep the old block with its pixels. The other cases change the byte count, down, up, and by
    // a single column from 4096 to 4160.
    const Case cases[] = {
        {"same byte count, sides swapped", 8, 16, 16, 8},
        {"smaller", 5, 3, 3, 4},
        {"larger", 3, 3, 40, 40},
        {"large block", 64, 64, 65, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The frame's own old pixels.
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.fromWidth, c.fromHeight));
        frame.fill(0xA5);
        ASSERT_TRUE(frame.resize(c.toWidth, c.toHeight));
        EXPECT_EQ(nonZeroPixels(frame), 0);

        // Pixels of frames freed just before, in blocks of the same size.
        {
            // The vector frees all sixteen frames at the end of this scope, before `fresh` asks
            // for its block. Having many dirty blocks of the right size raises the chance that one
            // is handed out again; if none is, the check passes without proving much.
            std::vector<std::unique_ptr<TFrame>> freed;
            for (int i = 0; i < 16; ++i) {
                freed.push_back(std::make_unique<TFrame>());
                ASSERT_TRUE(freed.back()->resize(c.toWidth, c.toHeight));
                freed.back()->fill(0x5A);
            }
        }
        TFrame fresh;
        ASSERT_TRUE(fresh.resize(c.toWidth, c.toHeight));
        EXPECT_EQ(nonZeroPixels(fresh), 0);
    }
    {
        // The same with frames that are never resized, which covers the block a frame gets when it
        // is created.
        std::vector<std::unique_ptr<TFrame>> freed(16);
        for (auto &f : freed) {
            f = std::make_unique<TFrame>();
            f->fill(0x5A);
        }
    }
    TFrame created;
    EXPECT_EQ(nonZeroPixels(created), 0);
}

// Each mode differs in what happens to the backup table: it receives the previous current table,
// receives the new table too, or stays as it was. The tables are uniform, so looking at one entry
// is enough.
TEST(FrameTest, PaletteStorageModes)
{
    const TRGBTable8 first = filledTable(red);
    const TRGBTable8 second = filledTable(blue);
    struct Case {
        TFramePaletteStorageMode mode;
        TRGBTableEntry current, backup;
    };
    const Case cases[] = {
        {fpsBackupCurrent, blue, red},
        {fpsOverrideBackup, blue, blue},
        {fpsOnlyWriteCurrent, blue, white},
    };
    for (const Case &c : cases) {
        TFrame frame;
        // A known start for both tables, with the padder 0 of the constant instead of the 255 of a
        // new frame.
        const TRGBTable8 whites = filledTable(white);
        frame.setPalette(&whites, fpsOverrideBackup);
        // Puts red into the current table only, while the backup is still white. A red backup
        // afterwards proves that it came from the previous current table.
        if (c.mode == fpsBackupCurrent)
            frame.setPalette(&first, fpsOnlyWriteCurrent);
        frame.setPalette(&second, c.mode);
        EXPECT_EQ((*frame.getRgbTablePtr())[7], c.current) << int(c.mode);
        EXPECT_EQ((*frame.getBackupRgbTablePtr())[7], c.backup) << int(c.mode);
    }
}

TEST(FrameTest, GrayTableFollowsThePaletteWhenStale)
{
    TFrame frame;
    // A falling ramp, so entry 10 becomes 245 and cannot be mistaken for the index itself.
    TByteArray8 greys;
    for (size_t i = 0; i < 256; ++i)
        greys[i] = uint8_t(255 - i);
    frame.setGrayPalette(&greys);
    EXPECT_EQ((*frame.getGrayScalePalette())[10], 245);
    EXPECT_EQ((*frame.getBackupRgbTablePtr())[10], (TRGBTableEntry{245, 245, 245, 0}));
    // Writes through the table pointer leave the grey table as it was until forced.
    (*frame.getRgbTablePtr())[10].red = 3;
    EXPECT_EQ((*frame.getGrayScalePalette())[10], 245);
    // Entry 10 is now (3, 245, 245), and the forced update gives 3. The grey value is thus taken
    // from red alone; an average would be 164.
    frame.updateGrayScaleData(true);
    EXPECT_EQ((*frame.getGrayScalePalette())[10], 3);
}

// Old table: black, red, green, blue at 0..3, white elsewhere. New table moves the colours.
class FrameRemapTest : public ::testing::Test {
protected:
    // The order of the two setPalette calls matters: the first puts the old table in both places,
    // the second moves it to the backup and makes the new one current. remapColors then has a
    // difference to work on. Blue and red each occur twice in the new table, to show which of two
    // equal entries is chosen.
    void SetUp() override
    {
        oldTable = filledTable(white);
        oldTable[0] = black;
        oldTable[1] = red;
        oldTable[2] = green;
        oldTable[3] = blue;
        newTable = filledTable(white);
        newTable[0] = blue;
        newTable[1] = black;
        newTable[2] = red;
        newTable[3] = blue; // unchanged, although entry 0 holds the same colour
        newTable[4] = green;
        newTable[5] = red;
        frame = makeFrame(5, 1, {0, 1, 2, 3, 7});
        frame->setPalette(&oldTable, fpsOverrideBackup);
        frame->setPalette(&newTable, fpsBackupCurrent);
    }
    TRGBTable8 oldTable, newTable;
    std::unique_ptr<TFrame> frame;
};

TEST_F(FrameRemapTest, PixelsFollowTheirOldColours)
{
    // -1 means no transparent index. Black goes from 0 to 1, red from 1 to 2 (the lower of 2 and
    // 5), and green from 2 to 4. Index 3 stays since its own entry is unchanged, and so does white
    // at 7.
    frame->remapColors(-1);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 2, 4, 3, 7}));
    // Remapping also brings the backup up to date. Otherwise a second call would move the already
    // moved pixels again, for example 1 to 2.
    EXPECT_TRUE(rgbTablesEqual(*frame->getBackupRgbTablePtr(), newTable));
    frame->remapColors(-1); // tables agree now: nothing more
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 2, 4, 3, 7}));
}

// With 2 as the transparent index, red from index 1 has to skip entry 2 and take the other red at
// 5. Pixels that are 2 already stay 2, although their old colour green is now at 4.
TEST_F(FrameRemapTest, TransparentIndexIsNeitherMovedNorChosen)
{
    frame->remapColors(2);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 5, 2, 3, 7}));
}

TEST_F(FrameRemapTest, PadderDifferencesAreNoChange)
{
    TRGBTable8 padded = oldTable;
    padded[1].padder = 99;
    // Undoes the table difference made in SetUp, so that the padder of entry 1 is the only thing
    // in which current and backup differ.
    frame->setPalette(&oldTable, fpsOverrideBackup);
    frame->setPalette(&padded, fpsOnlyWriteCurrent);
    frame->remapColors(-1);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{0, 1, 2, 3, 7}));
    // The backup keeps padder 0, so the call didn't even copy the current table over it.
    EXPECT_EQ((*frame->getBackupRgbTablePtr())[1].padder, 0);
}

// Entry i is the grey (i, i, i), except that 9 and 255 share one colour.
class FrameFreeIndexTest : public ::testing::Test {
protected:
    // All colours are distinct apart from the pair, so a pixel that loses its index 255 has
    // exactly one other entry of the same colour to go to, index 9.
    void SetUp() override
    {
        for (size_t i = 0; i < 256; ++i)
            table[i] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        table[9] = TRGBTableEntry{77, 33, 200, 0};
        table[255] = TRGBTableEntry{77, 33, 200, 0};
        frame = makeFrame(4, 1, {0, 9, 254, 255});
        frame->setPalette(&table, fpsOverrideBackup);
    }
    TRGBTable8 table;
    std::unique_ptr<TFrame> frame;
};

TEST_F(FrameFreeIndexTest, FreeingZeroShiftsEveryIndexUp)
{
    // Entries and pixels move up by one, so 0, 9 and 254 become 1, 10 and 255. Old index 255 has
    // no place above it and takes its twin colour, which has itself moved from 9 to 10. Entry 0
    // keeps its colour, and the backup table shifts like the current one.
    frame->freeIndex(0);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 10, 255, 10}));
    EXPECT_EQ((*frame->getRgbTablePtr())[0], table[0]);
    EXPECT_EQ((*frame->getRgbTablePtr())[1], table[0]);
    EXPECT_EQ((*frame->getRgbTablePtr())[10], table[9]);
    EXPECT_EQ((*frame->getBackupRgbTablePtr())[255], table[254]);
}

TEST_F(FrameFreeIndexTest, FreeingTheLastIndexOnlyMovesItsPixels)
{
    // No entry lies above 255, so nothing shifts and the twin is still found at 9.
    frame->freeIndex(255);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{0, 9, 254, 9}));
}

TEST(FrameTest, ColourStatistics)
{
    struct DepthCase {
        int highest;
        int depth;
    };
    // The depth is the number of bits needed for the highest index, but at least 2: 3 fits in 2
    // bits, 4 needs 3, and 127 and 128 fall on either side of the step from 7 to 8.
    const DepthCase depths[] = {{0, 2}, {1, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {127, 7}, {128, 8}, {255, 8}};
    for (const DepthCase &c : depths) {
        auto frame = makeFrame(2, 1, {0, c.highest});
        EXPECT_EQ(frame->getMaxColorUsed(), c.highest);
        EXPECT_EQ(frame->getMaxColorDepth(), c.depth) << c.highest;
    }

    auto frame = makeFrame(3, 2, {4, 4, 9, 0, 4, 2});
    EXPECT_EQ(frame->countColorsUsed(), 4);
    EXPECT_EQ(frame->RGBCount[4], 3);
    EXPECT_EQ(frame->RGBCount[9], 1);
    // The area is cut to columns 1 and 2 of row 0, which hold 4 and 9. RGBCount starts afresh with
    // each count: index 4 drops from 3 to 1 and index 0 to none.
    EXPECT_EQ(frame->countColorsUsed(rect(1, 0, 5, 1)), 2);
    EXPECT_EQ(frame->RGBCount[4], 1);
    EXPECT_EQ(frame->RGBCount[0], 0);
    // The search runs towards 0. From 4 the first free index is 3, from 2 it is 1, and -1 reports
    // that none is left.
    EXPECT_EQ(frame->findUnusedColorDownwards(4), 3);
    EXPECT_EQ(frame->findUnusedColorDownwards(2), 1);
    EXPECT_EQ(makeFrame(1, 1, {0})->findUnusedColorDownwards(0), -1);
    EXPECT_EQ(frame->getTopLeftPixel(), 4);
}

// With 5 in all four corners the guess is 5, whatever the middle column holds. Changing one corner
// to 4 gives -1, although 5 is still the most frequent index.
TEST(FrameTest, GuessBackgroundColor)
{
    EXPECT_EQ(makeFrame(1, 1, {6})->guessBackgroundColor(), 6);
    EXPECT_EQ(makeFrame(3, 2, {5, 1, 5, 5, 2, 5})->guessBackgroundColor(), 5);
    EXPECT_EQ(makeFrame(3, 2, {5, 1, 5, 5, 2, 4})->guessBackgroundColor(), -1);
}

TEST(FrameTest, ReadingRunsClampsAndContinuesOnTheNextRow)
{
    // Row 0 holds 0 to 7 and row 1 holds 10 to 17, so each value tells its row and column.
    auto frame = makeFrame(8, 2, {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17});
    struct Case {
        int32_t x, y, count;
        std::vector<int> expected; // 10 bytes, 99 untouched
    };
    // A start left of the frame uses up part of the count: from -3, ten pixels shrink to seven,
    // and they are stored from the start of the buffer with no gap for the missing three.
    const Case cases[] = {
        {-3, 0, 10, {0, 1, 2, 3, 4, 5, 6, 99, 99, 99}},
        {6, 0, 4, {6, 7, 10, 11, 99, 99, 99, 99, 99, 99}},
        {9, 1, 5, {17, 99, 99, 99, 99, 99, 99, 99, 99, 99}},  // beyond the width: the row's last pixel
        {1, -4, 2, {1, 2, 99, 99, 99, 99, 99, 99, 99, 99}},   // above: row 0
        {1, 7, 2, {11, 12, 99, 99, 99, 99, 99, 99, 99, 99}},  // below: the last row
        {6, 1, 10, {16, 17, 99, 99, 99, 99, 99, 99, 99, 99}}, // never past the last pixel
        {0, 0, 0, {99, 99, 99, 99, 99, 99, 99, 99, 99, 99}},
    };
    for (const Case &c : cases) {
        uint8_t buffer[10];
        // 99 is no pixel value of this frame, so a byte that still holds it was not written.
        std::memset(buffer, 99, sizeof buffer);
        frame->getPixels(c.x, c.y, buffer, c.count);
        EXPECT_EQ(std::vector<int>(buffer, buffer + 10), c.expected) << c.x << "," << c.y;
    }
    uint8_t column[3] = {99, 99, 99};
    // The row above the frame is cut off in the same way: rows 0 and 1 go to the first two bytes
    // and the third is untouched.
    frame->getPixelsVertical(2, -1, column, 3);
    EXPECT_EQ(std::vector<int>(column, column + 3), (std::vector<int>{2, 12, 99}));
    EXPECT_EQ(frame->getPixel(1, 1), 11);
    EXPECT_EQ(frame->getPixel(0, 5), 0); // outside the block
}

TEST(FrameTest, WritingRunsStayInTheirRow)
{
    const uint8_t buffer[10] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
    auto frame = makeFrame(8, 2, std::vector<int>(16, 0));
    // Here the cut skips buffer bytes: column 0 gets byte 3, which is 23. Ten bytes from -3 end at
    // column 6, so column 7 stays 0.
    frame->setPixels(-3, 0, buffer, 10);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{23, 24, 25, 26, 27, 28, 29, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    frame->setPixels(6, 1, buffer, 10); // cut at the right edge
    frame->setPixels(0, 2, buffer, 10); // row outside
    frame->setPixels(8, 1, buffer, 1);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{23, 24, 25, 26, 27, 28, 29, 0, 0, 0, 0, 0, 0, 0, 20, 21}));

    // A map mask is looked up by frame position. Bytes 1 to 5 fall on columns 0 to 4, of which the
    // mask lets 0, 2 and 4 through.
    const auto mask = maskFrom(8, 2, "#.#.#.#.........");
    auto masked = makeFrame(8, 2, std::vector<int>(16, 0));
    masked->setPixels(-1, 0, buffer, 6, mask.get());
    EXPECT_EQ(pixelsOf(*masked), (std::vector<int>{21, 0, 23, 0, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // With the start at -1, bytes 1 to 3 meet columns 0 to 2. Only mask byte 3 is set among them,
    // so 23 is written to column 2.
    const uint8_t maskBytes[4] = {1, 0, 0, 1};
    masked->setPixels(-1, 1, buffer, 4, maskBytes); // the byte mask moves with the buffer
    EXPECT_EQ(pixelsOf(*masked), (std::vector<int>{21, 0, 23, 0, 25, 0, 0, 0, 0, 0, 23, 0, 0, 0, 0, 0}));

    // Unlike setPixels, a start above the frame skips no buffer bytes here: byte 0 goes to row 0.
    // In the masked call column 0 is set in rows 1 and 2 only, which take 26 and 27.
    auto vertical = makeFrame(2, 3, std::vector<int>(6, 0));
    const auto columnMask = maskFrom(2, 3, ".##.#.");
    vertical->setPixelsVertical(1, -1, buffer, 4, nullptr); // rows 0..2 from bytes 0..2
    EXPECT_EQ(pixelsOf(*vertical), (std::vector<int>{0, 20, 0, 21, 0, 22}));
    vertical->setPixelsVertical(0, 0, buffer + 5, 3, columnMask.get());
    EXPECT_EQ(pixelsOf(*vertical), (std::vector<int>{0, 20, 26, 21, 27, 22}));
}

// Without an override, buffer bytes equal to the excluded index 0 are left out. With one, the test
// is made on the override byte while the value still comes from the buffer: column 0 is left alone
// because its override is 0, and column 1 is given a 0 because its override is 5.
TEST(FrameTest, WritingWithExclusion)
{
    const uint8_t buffer[5] = {7, 0, 8, 0, 9};
    const uint8_t override[5] = {0, 5, 5, 0, 5};
    auto plain = makeFrame(5, 1, {1, 1, 1, 1, 1});
    plain->setPixelsExclude(0, 0, buffer, 5, 0, nullptr, nullptr);
    EXPECT_EQ(pixelsOf(*plain), (std::vector<int>{7, 1, 8, 1, 9}));

    auto withOverride = makeFrame(5, 1, {1, 1, 1, 1, 1});
    withOverride->setPixelsExclude(0, 0, buffer, 5, 0, nullptr, override);
    EXPECT_EQ(pixelsOf(*withOverride), (std::vector<int>{1, 0, 8, 1, 9}));

    const auto mask = maskFrom(5, 1, "#.#.#");
    auto withMask = makeFrame(5, 1, {1, 1, 1, 1, 1});
    // The mask allows columns 0, 2 and 4. Column 0 takes the 0, column 2 is excluded by its
    // override 0, and column 4 lies beyond the end of the run.
    withMask->setPixelsExclude(-1, 0, buffer, 5, 0, mask.get(), override);
    // Skipping one column: buffer 0, 8, 0, 9 with override 5, 5, 0, 5 at columns 0..3.
    EXPECT_EQ(pixelsOf(*withMask), (std::vector<int>{0, 1, 1, 1, 1}));
}

TEST(FrameTest, FillForms)
{
    auto frame = makeFrame(4, 3, std::vector<int>(12, 0));
    // Only columns 0 and 1 of rows 1 and 2 lie inside the frame. The part to the left shortens the
    // width instead of moving the area.
    frame->fill(rect(-1, 1, 3, 9), 5);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{0, 0, 0, 0, 5, 5, 0, 0, 5, 5, 0, 0}));
    frame->fillArea(7, 3, 0, 2, 1, nullptr); // corners in any order, inclusive
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{0, 0, 7, 7, 5, 5, 7, 7, 5, 5, 0, 0}));
    const auto mask = maskFrom(4, 3, "#..#....####");
    frame->fillArea(1, rect(0, 0, 9, 9), mask.get());
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{1, 0, 7, 1, 5, 5, 7, 7, 1, 1, 1, 1}));

    // The shape has its two set pixels on the diagonal, which makes any shift between mask and
    // frame visible. Placed at (-1, 1), it loses (0, 0), and (1, 1) lands on (0, 2).
    const auto shape = maskFrom(2, 2, "#..#");
    auto laid = makeFrame(3, 3, std::vector<int>(9, 0));
    laid->fill(*shape, -1, 1, 4); // mask column 1 lands on column 0
    EXPECT_EQ(pixelsOf(*laid), (std::vector<int>{0, 0, 0, 0, 0, 0, 4, 0, 0}));
    // The mask starts at the corner of the area, not of the frame, so its pixels land on (1, 0)
    // and (2, 1).
    laid->fill(rect(1, 0, 2, 2), *shape, 0, 0, 6);
    EXPECT_EQ(pixelsOf(*laid), (std::vector<int>{0, 6, 0, 0, 0, 6, 4, 0, 0}));
    laid->fill(rect(-1, 1, 3, 2), *shape, 0, 0, 8); // area cut on the left moves the mask with it
    EXPECT_EQ(pixelsOf(*laid), (std::vector<int>{0, 6, 0, 0, 0, 6, 8, 0, 0}));
    laid->fill(2);
    EXPECT_EQ(pixelsOf(*laid), std::vector<int>(9, 2));
}

TEST(FrameTest, ClearWithAnIndexOrAColour)
{
    auto frame = makeFrame(2, 2, {0, 0, 0, 0});
    TRGBTable8 table = filledTable(black);
    table[7] = red;
    frame->setPalette(&table, fpsOverrideBackup);
    // In the two index calls the upper three bytes are FF and the low byte is the index: -1 gives
    // 255 and 0xFFFFFF03 gives 3. A value with a top byte of 0 is a colour to look up in the
    // table.
    frame->clear(-1, nullptr);
    EXPECT_EQ(pixelsOf(*frame), std::vector<int>(4, 255));
    // Red is FF in the third byte. Only entry 7 is red, so a wrong byte order or a failed search
    // would not give 7.
    frame->clear(0x00FF0000, nullptr);
    EXPECT_EQ(pixelsOf(*frame), std::vector<int>(4, 7));
    const auto mask = maskFrom(2, 2, "#...");
    frame->clear(int32_t(0xFFFFFF03), mask.get());
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{3, 7, 7, 7}));
}

// The first four numbers are opposite corners of the source area, both included, and the last two
// the target position. The colour tables go along only when at least one pixel is copied.
TEST(FrameTest, CopyToATargetPosition)
{
    auto source = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    TRGBTable8 table = filledTable(green);
    source->setPalette(&table, fpsOverrideBackup);

    struct Case {
        int32_t x1, y1, x2, y2, x3, y3;
        std::vector<int> expected;
        bool tablesCopied;
    };
    const Case cases[] = {
        {0, 0, 2, 1, 1, 1, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}, true},
        {2, 1, 0, 0, -1, 0, {2, 3, 0, 0, 5, 6, 0, 0, 0, 0, 0, 0}, true}, // corners in any order
        {0, 0, 2, 1, 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},  // cut to fit Dest
        {0, 0, 2, 1, 4, 0, std::vector<int>(12, 0), false},             // at Dest's width
        {0, 0, 2, 1, 0, 3, std::vector<int>(12, 0), false},             // at Dest's height
        {-2, 0, 1, 0, 0, 0, {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, true}, // source cut moves the target
        {0, 0, 2, 1, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, true},
    };
    for (const Case &c : cases) {
        // Each case gets a new Dest with its default white tables, so a green entry shows that the
        // tables were copied in this case.
        auto dest = makeFrame(4, 3, std::vector<int>(12, 0));
        source->copyTo(dest.get(), c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
        EXPECT_EQ(pixelsOf(*dest), c.expected) << c.x3 << "," << c.y3;
        EXPECT_EQ((*dest->getRgbTablePtr())[0] == green, c.tablesCopied) << c.x3 << "," << c.y3;
    }
    source->copyTo(nullptr, 0, 0, 1, 1, 0, 0); // no Dest: nothing

    // Copying row by row from the top would overwrite part of row 1 before reading it and leave 1
    // in the last pixel. The 5 there shows that the source pixels survive the overlap.
    auto moved = makeFrame(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    moved->copyTo(moved.get(), rect(0, 0, 2, 2), 1, 1); // overlapping, within one frame
    EXPECT_EQ(pixelsOf(*moved), (std::vector<int>{1, 2, 3, 4, 1, 2, 7, 4, 5}));
}

TEST(FrameTest, CopyToTheSamePositionNeverWrapsIntoTheNextRow)
{
    auto source = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    // Without an area the two sizes may differ, and only the shared columns and rows are copied. A
    // copy of consecutive bytes would give 1, 2, 3, 4 instead.
    auto narrow = makeFrame(2, 2, {0, 0, 0, 0});
    source->copyTo(narrow.get());
    EXPECT_EQ(pixelsOf(*narrow), (std::vector<int>{1, 2, 4, 5}));

    auto same = makeFrame(3, 2, std::vector<int>(6, 0));
    source->copyTo(same.get(), rect(1, 1, 5, 5));
    EXPECT_EQ(pixelsOf(*same), (std::vector<int>{0, 0, 0, 0, 5, 6}));
    // The form with an area wants equal sizes. 2 x 3 has the same byte count as 3 x 2, so
    // comparing byte counts would not be enough.
    auto other = makeFrame(2, 3, std::vector<int>(6, 0));
    source->copyTo(other.get(), rect(0, 0, 2, 2)); // other size: nothing
    EXPECT_EQ(pixelsOf(*other), std::vector<int>(6, 0));
}

TEST(FrameTest, CopySourceAreaThroughAMask)
{
    auto source = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    auto dest = makeFrame(3, 3, std::vector<int>(9, 0));
    const auto mask = maskFrom(2, 2, "#..#");
    // The mask is laid over the source area, not over the whole source: its (0, 0) is pixel 2 and
    // its (1, 1) is pixel 6. They arrive at (0, 1) and (1, 2) of dest.
    source->copySourceAreaTo(*dest, rect(1, 0, 2, 2), 0, 1, mask.get());
    EXPECT_EQ(pixelsOf(*dest), (std::vector<int>{0, 0, 0, 2, 0, 0, 0, 6, 0}));
}

TEST(FrameTest, AssignEqualsAndCrop)
{
    auto source = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    TRGBTable8 table = filledTable(blue);
    source->setPalette(&table, fpsOverrideBackup);
    TFrame copy(*source);
    EXPECT_TRUE(copy.equals(*source));
    EXPECT_EQ(pixelsOf(copy), pixelsOf(*source));
    copy.setPixel(2, 1, 9);
    EXPECT_FALSE(copy.equals(*source));
    // Puts the pixel back, so that the next comparisons depend on the colour table alone.
    copy.setPixel(2, 1, 6);
    (*copy.getRgbTablePtr())[200].padder = 1; // the padder is no difference
    EXPECT_TRUE(copy.equals(*source));
    (*copy.getRgbTablePtr())[200].green = 1;
    EXPECT_FALSE(copy.equals(*source));
    EXPECT_FALSE(makeFrame(2, 3, {1, 2, 3, 4, 5, 6})->equals(*source));

    source->crop(rect(1, 0, 2, 2));
    EXPECT_EQ(source->width(), 2);
    EXPECT_EQ(pixelsOf(*source), (std::vector<int>{2, 3, 5, 6}));
    // Columns 1 and 2 and rows -1 and 0 of the frame cropped just before. Only (1, 0), which is 3,
    // lies inside it.
    source->crop(rect(1, -1, 2, 2)); // keeps the area's size; outside becomes 0
    EXPECT_EQ(pixelsOf(*source), (std::vector<int>{0, 0, 3, 0}));
    EXPECT_EQ((*source->getRgbTablePtr())[0], blue);
}

TEST(FrameTest, DifferenceRectangle)
{
    auto a = makeFrame(4, 3, std::vector<int>(12, 1));
    auto b = makeFrame(4, 3, std::vector<int>(12, 1));
    EXPECT_TRUE(a->getMinDifference(*b).isEmpty());
    EXPECT_EQ(a->getMinDifference(*makeFrame(3, 3, std::vector<int>(9, 1))), emptyRectangleValue);
    b->setPixel(1, 2, 0);
    b->setPixel(3, 1, 0);
    // The rectangle encloses all differences: (1, 2) gives its left and bottom edges, (3, 1) its
    // right and top.
    EXPECT_EQ(a->getMinDifference(*b), rect(1, 1, 3, 2));
    EXPECT_EQ(a->getMinDifference(*b, rect(0, 0, 3, 3)), rect(1, 2, 1, 1));
}

TEST(FrameTest, DifferenceRectangleOfWideRows)
{
    // Rows long enough to be compared in words: the outermost differences may sit at either end
    // of a word, in the unaligned head or tail, or both in the same word.
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> changed; // (x, y)
        TRectangle areaToCheck;
        TRectangle expected;
    };
    // The width of 37 is no multiple of 8. Columns 7 and 8, and 15 and 16, lie on either side of
    // an 8-byte border, while 9 and 12 share one group. With several changed rows the edges come
    // from different ones: (20, 0), (4, 3) and (30, 1) give columns 4 to 30 and rows 0 to 3.
    const std::vector<Case> cases = {
        {{{0, 0}}, rect(0, 0, 37, 4), rect(0, 0, 1, 1)},
        {{{36, 3}}, rect(0, 0, 37, 4), rect(36, 3, 1, 1)},
        {{{7, 1}, {8, 2}}, rect(0, 0, 37, 4), rect(7, 1, 2, 2)},
        {{{15, 0}, {16, 0}}, rect(0, 0, 37, 4), rect(15, 0, 2, 1)},
        {{{9, 1}, {12, 1}}, rect(0, 0, 37, 4), rect(9, 1, 4, 1)},
        {{{0, 2}, {36, 2}}, rect(0, 0, 37, 4), rect(0, 2, 37, 1)},
        {{{20, 0}, {4, 3}, {30, 1}}, rect(0, 0, 37, 4), rect(4, 0, 27, 4)},
        // A checked area that starts mid-word and leaves differences outside it out.
        {{{2, 1}, {3, 1}, {35, 1}}, rect(3, 0, 31, 4), rect(3, 1, 1, 1)},
        {{{2, 1}, {34, 2}, {11, 0}}, rect(3, 1, 32, 2), rect(34, 2, 1, 1)},
        {{{2, 1}, {35, 1}}, rect(3, 0, 31, 4), TRectangle::emptyRectangle()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "first change (" << c.changed.front().first << ", "
                                        << c.changed.front().second << ")");
        auto a = makeFrame(37, 4, std::vector<int>(37 * 4, 5));
        auto b = makeFrame(37, 4, std::vector<int>(37 * 4, 5));
        for (const auto &[x, y] : c.changed)
            b->setPixel(x, y, 6);
        const TRectangle got = a->getMinDifference(*b, c.areaToCheck);
        // An empty result is tested with isEmpty, so the values of its fields are left open.
        if (c.expected.isEmpty())
            EXPECT_TRUE(got.isEmpty());
        else
            EXPECT_EQ(got, c.expected);
    }
}

TEST(FrameTest, RotateIntoAFrameOfTheRotatedSize)
{
    auto source = makeFrame(2, 1, {10, 20}); // [a b]
    TRGBTable8 table = filledTable(red);
    TRGBTable8 other = filledTable(green);
    // The two calls leave green in the backup and red in the current table. The red backup of the
    // rotated frame therefore comes from the current table of the source.
    source->setPalette(&other, fpsOverrideBackup);
    source->setPalette(&table, fpsOnlyWriteCurrent);
    auto quarter = makeFrame(1, 2, {0, 0});
    source->rotate(rm90, *quarter);
    EXPECT_EQ(pixelsOf(*quarter), (std::vector<int>{20, 10})); // b over a
    EXPECT_EQ((*quarter->getBackupRgbTablePtr())[0], red);

    // rm90 turns counterclockwise: the right column 3, 6 becomes the top row. rm270 turns
    // clockwise. For both, the target must be created with width and height exchanged.
    auto grid = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    auto ccw = makeFrame(2, 3, std::vector<int>(6, 0));
    grid->rotate(rm90, *ccw);
    EXPECT_EQ(pixelsOf(*ccw), (std::vector<int>{3, 6, 2, 5, 1, 4}));
    auto cw = makeFrame(2, 3, std::vector<int>(6, 0));
    grid->rotate(rm270, *cw);
    EXPECT_EQ(pixelsOf(*cw), (std::vector<int>{4, 1, 5, 2, 6, 3}));
    auto half = makeFrame(3, 2, std::vector<int>(6, 0));
    grid->rotate(rm180, *half);
    EXPECT_EQ(pixelsOf(*half), (std::vector<int>{6, 5, 4, 3, 2, 1}));
}

TEST(FrameTest, FlipScrollAndShiftRowsAndColumns)
{
    auto frame = makeFrame(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    frame->flip(fmHorizontal);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    // Works on the result of the horizontal flip, so the two together reverse the whole pixel
    // list.
    frame->flip(fmVertical);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));

    struct ScrollCase {
        void (TFrame::*scroll)(const TRectangle &);
        TRectangle area;
        std::vector<int> expected;
    };
    // What leaves the area on one side comes in on the other, and pixels outside it stay put.
    // Scrolling row 0 left turns 1, 2, 3 into 2, 3, 1; an area one pixel wide comes back
    // unchanged.
    const ScrollCase scrolls[] = {
        {&TFrame::scrollLeft, rect(0, 0, 3, 1), {2, 3, 1, 4, 5, 6, 7, 8, 9}},
        {&TFrame::scrollRight, rect(1, 1, 2, 2), {1, 2, 3, 4, 6, 5, 7, 9, 8}},
        {&TFrame::scrollUp, rect(0, 0, 1, 3), {4, 2, 3, 7, 5, 6, 1, 8, 9}},
        {&TFrame::scrollDown, rect(1, 0, 2, 3), {1, 8, 9, 4, 2, 3, 7, 5, 6}},
        {&TFrame::scrollLeft, rect(1, 0, 1, 3), {1, 2, 3, 4, 5, 6, 7, 8, 9}}, // one pixel wide
    };
    for (const ScrollCase &c : scrolls) {
        auto grid = makeFrame(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        (grid.get()->*c.scroll)(c.area);
        EXPECT_EQ(pixelsOf(*grid), c.expected);
    }

    // The size never changes: inserting pushes the last row or column out, and removing closes the
    // gap and fills the free edge with the given index. Each step continues from the last one, so
    // 5, 6 are lost before removeRow runs.
    auto rows = makeFrame(2, 3, {1, 2, 3, 4, 5, 6});
    rows->insertRow(1, 0);
    EXPECT_EQ(pixelsOf(*rows), (std::vector<int>{1, 2, 0, 0, 3, 4}));
    rows->removeRow(0, 9);
    EXPECT_EQ(pixelsOf(*rows), (std::vector<int>{0, 0, 3, 4, 9, 9}));
    auto columns = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    columns->insertColumn(0, 7);
    EXPECT_EQ(pixelsOf(*columns), (std::vector<int>{7, 1, 2, 7, 4, 5}));
    columns->removeColumn(1, 8);
    EXPECT_EQ(pixelsOf(*columns), (std::vector<int>{7, 2, 8, 7, 5, 8}));
    columns->insertRow(5, 0); // outside: nothing
    EXPECT_EQ(pixelsOf(*columns), (std::vector<int>{7, 2, 8, 7, 5, 8}));
}

TEST(FrameTest, StretchByNearestNeighbour)
{
    // The scale has to be a fraction: as an integer, 2 / 3 would be 0 and all rows would repeat
    // row 0. Positions are cut down, not rounded, or row 1 of the target would already show source
    // row 1.
    auto source = makeFrame(2, 2, {1, 2, 3, 4});
    auto larger = makeFrame(4, 3, std::vector<int>(12, 0));
    source->stretchtoFrame(larger.get());
    // Rows trunc(2 / 3 * a): 0, 0, 1; columns trunc(2 / 4 * i): 0, 0, 1, 1.
    EXPECT_EQ(pixelsOf(*larger), (std::vector<int>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}));
    auto wide = makeFrame(5, 1, {1, 2, 3, 4, 5});
    auto smaller = makeFrame(2, 1, {0, 0});
    wide->stretchtoFrame(smaller.get()); // columns trunc(5 / 2 * i): 0, 2
    EXPECT_EQ(pixelsOf(*smaller), (std::vector<int>{1, 3}));
}

TEST(FrameTest, IndexEdits)
{
    auto frame = makeFrame(3, 2, {1, 2, 1, 3, 1, 2});
    TRect changed;
    EXPECT_TRUE(frame->replaceColor(1, 5, changed));
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{5, 2, 5, 3, 5, 2}));
    // The right and bottom edges are included: index 1 stood at (0, 0), (2, 0) and (1, 1).
    EXPECT_EQ(changed, TRect(0, 0, 2, 1));
    EXPECT_FALSE(frame->replaceColor(1, 6, changed));
    // With no pixel found, left and top hold the frame's width and height, and right and bottom
    // hold 0. The rectangle is inverted then, so the return value must be tested before it is
    // used.
    EXPECT_EQ(changed, TRect(3, 2, 0, 0));

    // The mask covers row 0 and the first pixel of row 1, so the last 5 and 2 are not swapped.
    const auto mask = maskFrom(3, 2, "####..");
    frame->swapColors(5, 2, mask.get());
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{2, 5, 2, 3, 5, 2}));

    TIntArray8 map;
    // -1 leaves an index as it is, as 5 shows, while 0 is a real target and turns 3 into 0.
    map.fill(-1);
    map[2] = 9;
    map[3] = 0;
    frame->applyMapping(map);
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{9, 5, 9, 0, 5, 9}));
}

TEST(FrameTest, RenumberingAndCompactingTheTable)
{
    TRGBTable8 table = filledTable(white);
    table[3] = red;
    table[7] = green;
    table[9] = red;
    auto frame = makeFrame(4, 1, {7, 3, 7, 9});
    frame->setPalette(&table, fpsOverrideBackup);
    // Used indices are numbered in the order in which the pixels first show them: 7, 3, 9 become
    // 0, 1, 2. The two reds stay separate, and the entry after the used ones is black.
    frame->Compact();
    EXPECT_EQ(pixelsOf(*frame), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ((*frame->getRgbTablePtr())[0], green);
    EXPECT_EQ((*frame->getRgbTablePtr())[1], red);
    EXPECT_EQ((*frame->getRgbTablePtr())[2], red);
    EXPECT_EQ((*frame->getRgbTablePtr())[3], black);

    auto compacted = makeFrame(4, 1, {7, 3, 7, 9});
    compacted->setPalette(&table, fpsOverrideBackup);
    // Here the table order counts, so red from index 3 comes before green from index 7, and equal
    // colours are merged.
    EXPECT_EQ(compacted->compactColors(), 2); // green and red: 9 repeats 3's colour
    EXPECT_EQ(pixelsOf(*compacted), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ((*compacted->getRgbTablePtr())[0], red);
    EXPECT_EQ((*compacted->getRgbTablePtr())[1], green);
}

TEST(FrameTest, MasksAndAlpha)
{
    auto frame = makeFrame(3, 2, {0, 4, 0, 4, 4, 0});
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(3, 2, false));
    // Every pixel that differs from the given index sets its mask bit, so 4 acts as the
    // transparent index here.
    frame->fillMask(4, mask);
    EXPECT_TRUE(mask.getValue(0, 0));
    EXPECT_FALSE(mask.getValue(1, 0));
    EXPECT_TRUE(mask.getValue(2, 1));
    EXPECT_EQ(mask.getMinArea(), rect(0, 0, 3, 2));

    TBooleanMap part;
    ASSERT_TRUE(part.resize(2, 2, false));
    frame->fillMask(rect(-1, 1, 2, 1), 0, part); // origin moves with the cut: column 0 lands at 1
    EXPECT_FALSE(part.getValue(0, 0));
    EXPECT_TRUE(part.getValue(1, 0));
    EXPECT_EQ(part.getMinArea(), rect(1, 0, 1, 1));

    auto alpha = makeFrame(3, 2, {0, 255, 3, 0, 0, 9});
    auto colours = makeFrame(3, 2, {1, 2, 3, 4, 5, 6});
    // Alpha is 0 at (0, 0), (0, 1) and (1, 1). Those pixels become 8, and any other alpha value,
    // even 3, leaves the colour alone.
    colours->setColorForZeroAlpha(*alpha, 8);
    EXPECT_EQ(pixelsOf(*colours), (std::vector<int>{8, 2, 3, 8, 8, 6}));

    // The new frame repeats the indices of `colours` and gets a grey ramp as its table, in which
    // entry i is (i, i, i).
    const auto generated = colours->generateAlpha(8);
    ASSERT_TRUE(generated);
    EXPECT_EQ(pixelsOf(*generated), pixelsOf(*colours));
    EXPECT_EQ((*generated->getRgbTablePtr())[37], (TRGBTableEntry{37, 37, 37, 0}));
    EXPECT_EQ((*generated->getGrayScalePalette())[200], 200);

    TBooleanMap flags;
    ASSERT_TRUE(flags.resize(2, 1, false));
    flags.setValue(1, 0);
    TFrame fromMap;
    fromMap.assign(flags);
    EXPECT_EQ(fromMap.width(), 2);
    EXPECT_EQ(fromMap.getPixel(0, 0), 0);
    EXPECT_NE(fromMap.getPixel(1, 0), 0);
}

TEST(FrameTest, PaletteBackupAndRestore)
{
    TFrame frame;
    TRGBTable8 current = filledTable(red);
    TRGBTable8 backup = filledTable(blue);
    frame.setPalette(&backup, fpsOverrideBackup);
    frame.setPalette(&current, fpsOnlyWriteCurrent);
    // Each buffer receives a whole table of 256 entries through its pointer. Red and blue differ
    // so that mixing up the two tables would be noticed.
    TRGBTable8 savedCurrent, savedBackup;
    frame.backupPalette(savedCurrent.data(), savedBackup.data());
    EXPECT_EQ(savedCurrent[5], red);
    EXPECT_EQ(savedBackup[5], blue);
    const TRGBTable8 greens = filledTable(green);
    // Overwrites both tables, so the colours found after restorePalette can only come from the
    // saved copies.
    frame.setPalette(&greens, fpsOverrideBackup);
    frame.restorePalette(savedCurrent.data(), savedBackup.data());
    EXPECT_EQ((*frame.getRgbTablePtr())[5], red);
    EXPECT_EQ((*frame.getBackupRgbTablePtr())[5], blue);

    TFrame other;
    other.setPalettes(frame);
    EXPECT_EQ((*other.getRgbTablePtr())[9], red);
    EXPECT_EQ((*other.getBackupRgbTablePtr())[9], blue);
}

} // namespace

namespace {

// Alpha-0 pixels taking the transparent colour, and the area that would change, against a plain
// pixel-by-pixel model: widths around the vector size, colour and alpha frames of different
// sizes, frames with no such pixel, every pixel such, and zero alpha under the transparent colour.
TEST(FrameTest, ZeroAlphaColourAndItsAreaMatchAPlainModel)
{
    struct TCase {
        int32_t colorWidth, colorHeight, alphaWidth, alphaHeight;
        // The chance in percent that an alpha pixel is 0. With 0 none is, with 100 all are, since
        // the random number compared with it lies in 0..99.
        int zeroPercent;
    };
    const TCase cases[] = {{1, 3, 1, 3, 50},    {15, 2, 15, 2, 30},  {16, 4, 16, 4, 50}, {17, 5, 17, 5, 10},
                           {37, 3, 40, 2, 90},   {69, 7, 33, 9, 50},  {33, 2, 33, 2, 0},  {48, 6, 48, 6, 100},
                           {64, 40, 64, 40, 1}, {100, 3, 100, 3, 2}};
    // A fixed start value makes each run use the same data, so a failure can be repeated. The
    // state runs on from case to case, the unsigned multiplication may wrap, and the upper bits
    // are used because the low ones repeat quickly in such a generator.
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (const TCase &c : cases)
        for (const uint8_t transparent : {uint8_t(0), uint8_t(7), uint8_t(255)}) {
            SCOPED_TRACE(testing::Message() << c.colorWidth << "x" << c.colorHeight << " alpha " << c.alphaWidth << "x"
                                            << c.alphaHeight << " zero " << c.zeroPercent << "% transparent "
                                            << int(transparent));
            TFrame color, alpha;
            ASSERT_TRUE(color.resize(c.colorWidth, c.colorHeight));
            ASSERT_TRUE(alpha.resize(c.alphaWidth, c.alphaHeight));
            std::vector<uint8_t> colors(size_t(c.colorWidth) * c.colorHeight);
            std::vector<uint8_t> alphas(size_t(c.alphaWidth) * c.alphaHeight);
            // Few distinct indices, so the transparent one is common under alpha 0 as well.
            for (uint8_t &v : colors)
                v = uint8_t(next() % 4 == 0 ? transparent : next() % 256);
            for (uint8_t &v : alphas)
                v = uint8_t(int(next() % 100) < c.zeroPercent ? 0 : 1 + next() % 255);
            // Copies both arrays straight into the pictures, which relies on rows following each
            // other without gaps.
            std::memcpy(color.Picture.Address(), colors.data(), colors.size());
            std::memcpy(alpha.Picture.Address(), alphas.data(), alphas.size());

            // Only the upper left part that both frames share can change. Colour pixels beyond it
            // must stay as they were.
            const int32_t width = std::min(c.colorWidth, c.alphaWidth);
            const int32_t height = std::min(c.colorHeight, c.alphaHeight);
            int32_t left = INT32_MAX, right = -1, top = -1, bottom = -1;
            std::vector<uint8_t> expected = colors;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    // Each frame has its own width, so the same (x, y) has a different offset in
                    // each: with widths 37 and 40, (0, 1) is at 37 in one and at 40 in the other.
                    if (alphas[size_t(y) * c.alphaWidth + x] != 0)
                        continue;
                    uint8_t &v = expected[size_t(y) * c.colorWidth + x];
                    // A pixel that already has the transparent index doesn't change and must not
                    // widen the area. Rows are visited from top to bottom, so the first hit fixes
                    // the top and the latest one the bottom, while the columns need a minimum and
                    // a maximum.
                    if (v != transparent) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = top < 0 ? y : top;
                        bottom = y;
                    }
                    v = transparent;
                }

            // Has to be asked before setColorForZeroAlpha runs, since afterwards there is no
            // change left to find. A negative top means that the model found none.
            const TRectangle area = color.zeroAlphaChangeArea(alpha, transparent);
            if (top < 0) {
                EXPECT_TRUE(area.isEmpty());
            } else {
                EXPECT_EQ(area.left, left);
                EXPECT_EQ(area.top, top);
                EXPECT_EQ(area.width, right - left + 1);
                EXPECT_EQ(area.height, bottom - top + 1);
            }
            color.setColorForZeroAlpha(alpha, transparent);
            // Compares the whole colour frame, including the part outside the alpha frame.
            EXPECT_EQ(std::memcmp(color.Picture.Address(), expected.data(), expected.size()), 0);
            // Nothing is left to change.
            EXPECT_TRUE(color.zeroAlphaChangeArea(alpha, transparent).isEmpty());
        }
}

} // namespace

namespace {

// The state belongs to the caller, so each seed gives its own repeatable row of numbers. Results
// lie in 0..65535.
uint32_t nextMaskedRandom(uint32_t &state)
{
    state = state * 1103515245u + 12345u;
    return state >> 16;
}

// Stretches of set and clear pixels of random lengths (whole bytes and words of each among them),
// over random bits, the row ends' spare bits included, which must never count.
void fillRandomMask(TBooleanMap &mask, uint32_t seed)
{
    // One bit per pixel, rounded up to whole bytes: 37 pixels take 5 bytes, of which 3 bits are
    // spare.
    std::vector<uint8_t> bits(size_t(mask.width() + 7) / 8);
    for (int32_t y = 0; y < mask.height(); ++y) {
        for (uint8_t &b : bits)
            b = uint8_t(nextMaskedRandom(seed));
        mask.setAsBits(0, y, mask.width(), bits.data());
        for (int32_t x = 0; x < mask.width();) {
            // A length of 1 to 80 keeps the loop moving. The last stretch may reach past the row,
            // so the mask's fill is relied on to stop at its end.
            const int32_t length = int32_t(nextMaskedRandom(seed) % 80) + 1;
            // About one stretch in three keeps the random bits; the others become all set or all
            // clear.
            if (nextMaskedRandom(seed) % 3 != 0)
                mask.fill(x, y, length, (nextMaskedRandom(seed) & 1) != 0);
            x += length;
        }
    }
}

void fillRandomFrame(TFrame &frame, uint32_t seed)
{
    for (int64_t i = 0; i < int64_t(frame.width()) * frame.height(); ++i)
        frame.Picture.Address()[i] = uint8_t(nextMaskedRandom(seed));
}

// Reads the memory directly, so the comparison doesn't depend on getPixel.
std::vector<uint8_t> maskedPixelsOf(const TFrame &frame)
{
    const uint8_t *p = frame.Picture.Address();
    return std::vector<uint8_t>(p, p + int64_t(frame.width()) * frame.height());
}

// Mask sizes around the byte and word sizes, at positions that cut the mask at every edge of a
// 150 x 19 frame.
struct TMaskPlacement {
    // x and y are where the mask's upper left pixel lies in the frame, and both may be negative.
    int32_t maskWidth, maskHeight, x, y;
};

// For example, 45 x 12 at (120, -3) loses its top three rows and everything from column 150 on.
// 200 x 19 at -24 sticks out on both sides, and 150 x 20 at -1 leaves frame column 149 uncovered.
const TMaskPlacement maskPlacements[] = {
    {37, 9, 0, 0},   {37, 9, 3, 2},    {64, 5, 8, 1},   {45, 12, 30, 4}, {45, 12, 120, -3}, {29, 7, -5, 1},
    {29, 7, -8, -2}, {150, 20, -1, 0}, {1, 1, 10, 10},  {9, 3, 145, 14}, {140, 18, 0, 0},  {16, 16, 134, 0},
    {133, 4, 17, 15}, {8, 2, 142, 18}, {130, 6, -64, 3}, {200, 19, -24, 0}};

constexpr int32_t maskedFrameWidth = 150;
constexpr int32_t maskedFrameHeight = 19;

// Three operations are checked for each placement: the masked fill on a frame of its own, then the
// masked copy, and then the clear on the planes that the copy has left. The seed goes up before
// each use, so no two fills share their data.
TEST(FrameTest, MaskedFillAndCopyMatchAPixelModel)
{
    uint32_t seed = 3;
    for (const TMaskPlacement &p : maskPlacements) {
        SCOPED_TRACE(testing::Message() << p.maskWidth << "x" << p.maskHeight << " at " << p.x << "," << p.y);
        TBooleanMap mask;
        ASSERT_TRUE(mask.resize(p.maskWidth, p.maskHeight, false));
        fillRandomMask(mask, ++seed);
        TFrame frame;
        ASSERT_TRUE(frame.resize(maskedFrameWidth, maskedFrameHeight));
        fillRandomFrame(frame, ++seed);

        // fill: every frame pixel under a set mask pixel takes the colour.
        std::vector<uint8_t> expected = maskedPixelsOf(frame);
        // The loop runs over the whole frame and asks the mask for positions outside it too,
        // counting on getValue to answer false there.
        for (int32_t y = 0; y < maskedFrameHeight; ++y)
            for (int32_t x = 0; x < maskedFrameWidth; ++x)
                if (mask.getValue(x - p.x, y - p.y))
                    expected[size_t(y) * maskedFrameWidth + size_t(x)] = 0xA5;
        frame.fill(mask, p.x, p.y, 0xA5);
        // EXPECT_TRUE with == keeps a failure from printing two lists of 2850 bytes.
        EXPECT_TRUE(maskedPixelsOf(frame) == expected) << "fill";

        // A masked copy of a source of the mask's size placed at (x, y): the set pixels only.
        TFrame source;
        ASSERT_TRUE(source.resize(p.maskWidth, p.maskHeight));
        fillRandomFrame(source, ++seed);
        // The source has a colour plane but no alpha plane. Frames are numbered from 1.
        TFramePlanes sourcePlanes(false);
        ASSERT_TRUE(sourcePlanes.setDimensions(TPlaneTypeSet{fctIndexedColor}, p.maskWidth, p.maskHeight, 1));
        std::memcpy(sourcePlanes.getFrame(fctIndexedColor, 1)->Picture.Address(), source.Picture.Address(),
                    size_t(p.maskWidth) * size_t(p.maskHeight));
        TFramePlanes destPlanes(false);
        ASSERT_TRUE(destPlanes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, maskedFrameWidth,
                                             maskedFrameHeight, 1));
        // These references are read again after combine and clearFrame, so both calls have to keep
        // the same frame objects.
        TFrame &destColor = *destPlanes.getFrame(fctIndexedColor, 1);
        TFrame &destAlpha = *destPlanes.getFrame(fctAlpha, 1);
        fillRandomFrame(destColor, ++seed);
        fillRandomFrame(destAlpha, ++seed);
        std::vector<uint8_t> expectedColor = maskedPixelsOf(destColor);
        std::vector<uint8_t> expectedAlpha = maskedPixelsOf(destAlpha);
        for (int32_t y = 0; y < maskedFrameHeight; ++y)
            for (int32_t x = 0; x < maskedFrameWidth; ++x)
                if (mask.getValue(x - p.x, y - p.y)) {
                    const size_t at = size_t(y) * maskedFrameWidth + size_t(x);
                    // The source has the size of the mask, so one offset by (p.x, p.y) serves
                    // both, with the mask's width as the row length.
                    expectedColor[at] = source.Picture.Address()[size_t(y - p.y) * p.maskWidth + size_t(x - p.x)];
                    // As the source brings no alpha of its own, each copied pixel becomes fully
                    // opaque.
                    expectedAlpha[at] = 255;
                }
        sourcePlanes.combine(1, &mask, destPlanes, 1, p.x, p.y);
        EXPECT_TRUE(maskedPixelsOf(destColor) == expectedColor) << "copy";
        EXPECT_TRUE(maskedPixelsOf(destAlpha) == expectedAlpha) << "alpha of the copy";

        // clearFrame at a position: the colour plane takes the entry, the alpha plane 0.
        destPlanes.clearFrame(1, mask, TPoint(p.x, p.y), 7);
        for (int32_t y = 0; y < maskedFrameHeight; ++y)
            for (int32_t x = 0; x < maskedFrameWidth; ++x)
                if (mask.getValue(x - p.x, y - p.y)) {
                    expectedColor[size_t(y) * maskedFrameWidth + size_t(x)] = 7;
                    expectedAlpha[size_t(y) * maskedFrameWidth + size_t(x)] = 0;
                }
        EXPECT_TRUE(maskedPixelsOf(destColor) == expectedColor) << "clear";
        EXPECT_TRUE(maskedPixelsOf(destAlpha) == expectedAlpha) << "alpha of the clear";
    }
}

} // namespace
