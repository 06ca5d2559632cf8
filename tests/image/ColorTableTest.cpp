/*
 * Checks the colour table together with the hash map type used for its caches. The tests load a
 * palette, call a search, a derived colour or an edit, and compare the entries or the answered
 * index with values worked out by hand; the RGB search is also compared with a plain scan of the
 * palette. Searches remember their answers, so the order of calls matters: writing through the raw
 * table pointer leaves old answers in place, while a setter that changes a colour or
 * invalidateCaches drops them. In equal matches the lowest index wins, except in the search from
 * the tail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "image/ColorProcessing.h"
#include "image/ColorTable.h"

namespace {

TRGBTableEntry rgb(int r, int g, int b)
{
    return TRGBTableEntry{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 0};
}

// Compares the colour channels only; tests that care about the padder look at it separately.
bool sameColor(const TRGBTableEntry &e, int r, int g, int b)
{
    return e.red == r && e.green == g && e.blue == b;
}

TBoolArray8 selectionOf(std::initializer_list<int> indices)
{
    TBoolArray8 selection{};
    for (int i : indices)
        selection[static_cast<size_t>(i)] = true;
    return selection;
}

// A swap map in which no slot takes part; tests fill in the slots they expect to move.
TIntArray8 noMoves()
{
    TIntArray8 map;
    map.fill(-1);
    return map;
}

// Each test gets its own FTable with empty caches, and the Lab cache is in place from before the
// body until after it. Tests that need a grey-only table or other settings build a second table
// instead of changing what the fixture offers.
class ColorTableTest : public ::testing::Test {
protected:
    void SetUp() override { initializeCieLabCache(); }
    void TearDown() override { finalizeCieLabCache(); }

    // Every entry `fill`, then the listed entries.
    void load(TRGBTableEntry fill, std::initializer_list<std::pair<int, TRGBTableEntry>> entries)
    {
        // The fill decides what unlisted entries hold, and so what a search may find besides the
        // listed ones. Many tests choose it far from the expected answers, or count on its lowest
        // index.
        TRGBTable8 table;
        table.fill(fill);
        for (const auto &[index, entry] : entries)
            table[static_cast<size_t>(index)] = entry;
        FTable.setPalette(&table);
    }
    // Gives a reference into the live table, not a copy, so it shows later edits. Tests that need
    // the state before an edit copy the whole array first.
    const TRGBTableEntry &entry(int index) { return (*FTable.rgbTable())[static_cast<size_t>(index)]; }

    TColorTable FTable;
};

// --- the cache map behind the colour caches -------------------------------------------------

TEST(ColorCacheMapTest, GrowsWithoutLosingAndReplacesInPlace)
{
    // The 5000 insertions below go far beyond the 4 given here, so stored pairs have to survive
    // growth.
    TColorCacheMap<int32_t> map(4);
    int32_t value = -1;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_FALSE(map.TryGetValue(0, value));
    // Keys that differ only in high bits, as the colour caches build them.
    for (int64_t i = 0; i < 5000; ++i)
        map.putValue((i << 40) | 0x8001, static_cast<int32_t>(i));
    EXPECT_EQ(map.Count(), 5000);
    for (int64_t i = 0; i < 5000; ++i) {
        // Reading back after the last insertion, rather than along the way, shows that no growth
        // step lost or mixed up an earlier pair.
        ASSERT_TRUE(map.TryGetValue((i << 40) | 0x8001, value)) << i;
        ASSERT_EQ(value, i);
    }
    // This is the key of i = 0, so the value is replaced and the count must stay at 5000.
    map.putValue(0x8001, 77);
    EXPECT_EQ(map.Count(), 5000);
    ASSERT_TRUE(map.TryGetValue(0x8001, value));
    EXPECT_EQ(value, 77);
    EXPECT_FALSE(map.TryGetValue(0x8002, value));
}

TEST(ColorCacheMapTest, ClearForgetsEverythingAndStaysUsable)
{
    TColorCacheMap<uint8_t> map;
    uint8_t value = 0;
    // Keys return in later rounds: 7 is k = 1 in round 0 and k = 0 in round 7. A pair that
    // outlived Clear would therefore spoil the count or the lookup. The rounds go past 255, where
    // the stored byte wraps, so round 256 stores 0.
    for (int round = 0; round < 300; ++round) {
        for (int64_t k = 0; k < 20; ++k)
            map.putValue(k * 7 + round, static_cast<uint8_t>(round));
        ASSERT_EQ(map.Count(), 20);
        ASSERT_TRUE(map.TryGetValue(round, value));
        ASSERT_EQ(value, static_cast<uint8_t>(round));
        map.Clear();
        ASSERT_TRUE(map.isEmpty());
        ASSERT_FALSE(map.TryGetValue(round, value)) << round;
    }
}

// --- loading and setters -------------------------------------------------------------------

TEST_F(ColorTableTest, NewTableIsBlackWithDefaultSettings)
{
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(sameColor(entry(i), 0, 0, 0));
        ASSERT_EQ(entry(i).padder, 0);
    }
    EXPECT_FALSE(FTable.grayOnly());
    EXPECT_TRUE(FTable.channelBitDepthSettings().isDefault());
}

TEST_F(ColorTableTest, SetPaletteCopiesAndGrayOnlyTablesTakeRed)
{
    load(rgb(0, 0, 0), {{1, rgb(10, 20, 30)}});
    EXPECT_EQ(FTable.getColorRGB(1), 0x0A141E);
    EXPECT_EQ(FTable.getWebColor(1), 0x0A141E);

    TColorTable gray;
    // Set before the palette is loaded, since the reduction to the red channel is expected to
    // happen during loading.
    gray.setGrayOnly(true);
    TRGBTable8 table{};
    table[1] = rgb(10, 20, 30);
    gray.setPalette(&table);
    EXPECT_EQ(gray.getColorRGB(1), 0x0A0A0A);
}

TEST_F(ColorTableTest, PointerWritesKeepCachedAnswersUntilInvalidated)
{
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}, {2, rgb(200, 0, 0)}});
    // This first question puts the answer for (250, 0, 0) into the cache, which the rest of the
    // test depends on.
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1);
    (*FTable.getRGBTablePtr())[1] = rgb(255, 255, 255); // behind the table's back
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1);

    // Loading the bytes the table already holds is no change at all.
    const TRGBTable8 same = *FTable.rgbTable();
    // Because the bytes are equal, the caches are kept and the next search still answers 1
    // although entry 1 is white by now.
    FTable.setPalette(&same);
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1);

    FTable.invalidateCaches();
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 2); // the bright red is gone
}

TEST_F(ColorTableTest, SettersClearTheCachesAndReduceChannels)
{
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}});
    // Stores an answer that becomes wrong once entry 2 is blue, so the next search shows whether
    // the setter cleared it.
    EXPECT_EQ(FTable.getNearestColor(0, 0, 250, -1), 0);
    FTable.setColorRGB(2, 0x0000FF);
    EXPECT_EQ(FTable.getNearestColor(0, 0, 250, -1), 2);

    TChannelBitDepthSettings bits;
    // Two bits leave the levels 0, 85, 170 and 255, and one bit leaves 0 and 255. So 100 becomes
    // 85 and 191 becomes 170, while in blue 200 becomes 255 and 100 becomes 0.
    bits.redBits = 2;
    bits.greenBits = 2;
    bits.blueBits = 1;
    FTable.setChannelBitDepthSettings(bits);
    FTable.setColorRGB(5, 100, 191, 200);
    EXPECT_TRUE(sameColor(entry(5), 85, 170, 255));
    // The padder 7 is given on purpose: the setter stores 0 in its place.
    FTable.setColorEntry(6, TRGBTableEntry{100, 100, 100, 7});
    EXPECT_TRUE(sameColor(entry(6), 85, 85, 0));
    EXPECT_EQ(entry(6).padder, 0);

    // A grey-only table stores what it is given, unreduced.
    TColorTable gray;
    gray.setGrayOnly(true);
    gray.setChannelBitDepthSettings(bits);
    gray.setColorRGB(5, 100, 100, 100);
    EXPECT_EQ(gray.getColorRGB(5), 0x646464);
}

TEST_F(ColorTableTest, HsbAndHslSetters)
{
    // Brightness 50 gives 127.5, rounded to 128, and saturation 50 leaves half of it, 63.75,
    // rounded to 64, for red and blue.
    FTable.setColorHSB(1, 120, 50, 50);
    EXPECT_EQ(FTable.getColorRGB(1), 0x408040); // (64, 128, 64)
    // Lightness 60 with saturation 50 spans 40 to 80 percent, that is 102 to 204, and hue 210 puts
    // green midway at 153. These are whole numbers, so reading the entry back gives the same HSL
    // values.
    FTable.setColorHSL(2, 210, 50, 60);
    EXPECT_EQ(FTable.getColorRGB(2), 0x6699CC);
    int32_t h, s, l;
    FTable.getColorHSL(2, h, s, l);
    EXPECT_EQ(h, 210);
    EXPECT_EQ(s, 50);
    EXPECT_EQ(l, 60);

    // Grey-only: hue and saturation play no part.
    TColorTable gray;
    gray.setGrayOnly(true);
    gray.setColorHSB(3, 120, 100, 50);
    EXPECT_EQ(gray.getColorRGB(3), 0x808080);
    gray.setColorHSL(4, 0, 100, 50);
    EXPECT_EQ(gray.getColorRGB(4), 0x808080);
}

TEST_F(ColorTableTest, RebitChannelsReducesEveryEntry)
{
    load(rgb(100, 191, 200), {});
    // Works on entries that are already stored, without the settings being changed first. Eight
    // bits keep every level, so blue stays 200.
    FTable.rebitChannels(2, 2, 8);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sameColor(entry(i), 85, 170, 200));
}

// --- RGB search ----------------------------------------------------------------------------

TEST_F(ColorTableTest, LowestIndexWinsATieAndTailSearchTheHighest)
{
    load(rgb(0, 0, 0), {{3, rgb(200, 100, 50)}, {7, rgb(200, 100, 50)}});
    EXPECT_EQ(FTable.getNearestColor(200, 100, 50, -1), 3);
    // Searching from the end turns the tie round: the higher of two equal entries wins, and for
    // black that is the last entry of the fill.
    EXPECT_EQ(FTable.findBestMatchFromTail(200, 100, 50), 7);
    EXPECT_EQ(FTable.findBestMatchFromTail(0, 0, 0), 255);
}

TEST_F(ColorTableTest, SearchRangesAndSkips)
{
    load(rgb(0, 0, 0), {{5, rgb(255, 0, 0)}, {6, rgb(250, 0, 0)}, {20, rgb(0, 255, 0)}, {35, rgb(0, 200, 0)}});
    // An inverted range answers its start.
    EXPECT_EQ(FTable.getNearestColor(0, 255, 0, 10, 5, -1), 10);
    // Only the range is searched.
    EXPECT_EQ(FTable.getNearestColor(0, 255, 0, 30, 40, -1), 35);
    // Over the whole table the exact green at 20 wins; the range 30 to 40 above had to settle for
    // 35.
    EXPECT_EQ(FTable.getNearestColor(0, 255, 0, -1), 20);
    // Skipping the only exact match answers the next nearest.
    EXPECT_EQ(FTable.getNearestColor(255, 0, 0, 5), 6);
    // An index to skip outside the table skips nothing.
    EXPECT_EQ(FTable.getNearestColor(255, 0, 0, 261), 5);
    EXPECT_EQ(FTable.getNearestColor(255, 0, 0, -7), 5);
    // The other forms.
    EXPECT_EQ(FTable.getNearestColor(0xFA0000, -1), 6);
    const TRGBTableEntry green = rgb(0, 250, 0);
    // With the nearest entry, 20, skipped, the pointer form falls back to the darker green at 35.
    EXPECT_EQ(FTable.getNearestColor(&green, 20), 35);
    // HSB (0, 100, 100) is pure red and (120, 100, 100) pure green, so these forms must agree with
    // the RGB searches above.
    EXPECT_EQ(FTable.getNearestColorHsb(0, 100, 100, -1), 5);
    EXPECT_EQ(FTable.getNearestColorHsb(120, 100, 100, 30, 40, -1), 35);
}

// The search narrows the candidates with bounds of the distance; its answers must be exactly
// those of measuring every entry (the lowest index of the smallest distance), ties included.
namespace {

// The reference answer for the search. The strict comparison keeps the lowest index on a tie, and
// if the only entry in range is skipped the start is answered. The index is an int, because a byte
// could never pass an end of 255.
uint8_t scanEveryEntry(const TRGBTable8 &palette, uint8_t r, uint8_t g, uint8_t b, int start, int end, int skip)
{
    uint8_t answer = static_cast<uint8_t>(start);
    double best = 100000.0;
    for (int i = start; i <= end; ++i) {
        if (i == skip)
            continue;
        const TRGBTableEntry &e = palette[static_cast<size_t>(i)];
        const double d = TColorProcessing::getPerceivedDistance(r, g, b, e.red, e.green, e.blue);
        if (d < best) {
            best = d;
            answer = static_cast<uint8_t>(i);
        }
    }
    return answer;
}

// One palette and one kind of question for the comparison with the scan. The palette comes from a
// function of the index and the shared generator, so fixed patterns and random colours fit the
// same table of cases.
struct TSearchCase {
    const char *name;
    std::function<TRGBTableEntry(int index, std::mt19937 &random)> entry;
    int start, end, skip;
    // How many colours are asked; cases with a narrow range or a single colour get by with fewer.
    int colors;
    // Query colours within this distance of a random entry (0: anywhere in the RGB cube).
    int nearEntry;
};

uint8_t randomByte(std::mt19937 &random)
{
    return static_cast<uint8_t>(random() & 0xFF);
}

// The index is unused and is there to fit the signature of the cases. C++ leaves the order of the
// three calls open, so channels may differ between compilers; the test holds for whatever palette
// results.
TRGBTableEntry randomColor(int, std::mt19937 &random)
{
    return rgb(randomByte(random), randomByte(random), randomByte(random));
}

} // namespace

TEST_F(ColorTableTest, SearchAnswersExactlyAsAScanOfEveryEntry)
{
    // A cluster of near-equal colours, so that many distances differ by less than the bounds' slack.
    const auto cluster = [](int, std::mt19937 &random) {
        return rgb(100 + static_cast<int>(random() % 5), 60 + static_cast<int>(random() % 5),
                   180 + static_cast<int>(random() % 5));
    };
    // The cases aim at the edges of the search. A range of one entry that is itself skipped must
    // answer 77, its start. With one colour everywhere and entry 0 skipped, the tie must go to 1.
    // In the duplicates case entry 64 is the first of the block 64 to 95, so that colour must be
    // answered by 65.
    const TSearchCase cases[] = {
        {"random palette", randomColor, 0, 255, -1, 100000, 0},
        {"random palette, skipped index and part range", randomColor, 40, 200, 117, 10000, 0},
        {"one entry", randomColor, 77, 77, -1, 2000, 0},
        {"one entry, skipped", randomColor, 77, 77, 77, 2000, 0},
        {"16 colours, each 16 times (ties)",
         [](int i, std::mt19937 &) { return rgb((i % 16) * 17, 255 - (i % 16) * 13, (i % 4) * 80); }, 0, 255, -1,
         10000, 0},
        {"duplicates, first copy skipped",
         [](int i, std::mt19937 &) { return rgb((i / 32) * 36, 128, 255 - (i / 32) * 36); }, 0, 255, 64, 10000, 0},
        {"one colour everywhere", [](int, std::mt19937 &) { return rgb(12, 200, 99); }, 0, 255, 0, 2000, 0},
        {"grey ramp", [](int i, std::mt19937 &) { return rgb(i, i, i); }, 0, 255, -1, 10000, 0},
        {"blues and violets",
         [](int, std::mt19937 &random) {
             return rgb(static_cast<int>(random() % 120), static_cast<int>(random() % 60),
                        150 + static_cast<int>(random() % 106));
         },
         0, 255, -1, 10000, 0},
        {"near-equal colours, queries among them", cluster, 0, 255, -1, 10000, 6},
        {"spread palette, queries near entries",
         [](int i, std::mt19937 &) { return rgb((i & 7) * 36, ((i >> 3) & 7) * 36, (i >> 6) * 85); }, 0, 255, 200,
         10000, 3},
    };
    for (const TSearchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding inside the loop makes a case independent of those before it, so adding or
        // reordering cases does not change its colours.
        std::mt19937 random(20240611);
        TRGBTable8 palette{};
        for (int i = 0; i < 256; ++i)
            palette[static_cast<size_t>(i)] = c.entry(i, random);
        // A new table for each case, so no cached answer from another palette can be mistaken for
        // a result.
        TColorTable table;
        table.setPalette(&palette);
        const auto start = static_cast<uint8_t>(c.start), end = static_cast<uint8_t>(c.end);
        for (int k = 0; k < c.colors; ++k) {
            uint8_t r = randomByte(random), g = randomByte(random), b = randomByte(random);
            if (c.nearEntry > 0) {
                const TRGBTableEntry &e = palette[random() % 256];
                auto near = [&](int channel) {
                    // For a distance of 6 this is random() % 13 - 6, from -6 to 6. The clamp then
                    // turns 253 + 5 into 255, where a plain cast would wrap to 2.
                    const int offset = static_cast<int>(random() % (2 * c.nearEntry + 1)) - c.nearEntry;
                    return static_cast<uint8_t>(std::clamp(channel + offset, 0, 255));
                };
                r = near(e.red);
                g = near(e.green);
                b = near(e.blue);
            }
            // The scan reads the local palette and not the table, so it shares no cached answers
            // with the search it checks.
            const uint8_t expected = scanEveryEntry(palette, r, g, b, c.start, c.end, c.skip);
            ASSERT_EQ(table.getNearestColor(r, g, b, start, end, c.skip), expected)
                << "colour " << int(r) << "," << int(g) << "," << int(b);
            // Asked again: the cached answer.
            ASSERT_EQ(table.getNearestColor(r, g, b, start, end, c.skip), expected);
        }
    }
}

TEST_F(ColorTableTest, SearchSeesEntriesWrittenBehindTheTablesBack)
{
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}, {2, rgb(0, 0, 255)}});
    // Asked before the write, so whatever the search prepares on first use exists already when
    // entry 3 changes.
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1);
    // Not cleared: colours asked before keep their answers, new questions see the new entry.
    (*FTable.getRGBTablePtr())[3] = rgb(0, 0, 250);
    EXPECT_EQ(FTable.getNearestColor(0, 0, 250, -1), 3);
    // Skipping the exact match at 3 leaves the pure blue at 2, and shows that the skipped index is
    // part of the question.
    EXPECT_EQ(FTable.getNearestColor(0, 0, 250, 3), 2);
    const TRGBTable8 palette = *FTable.rgbTable();
    // The casts wrap at 256, so from k = 256 on the same 256 colours come round again and their
    // cached answers are compared as well.
    for (int k = 0; k < 512; ++k) {
        const auto r = static_cast<uint8_t>(k * 37), g = static_cast<uint8_t>(k * 11), b = static_cast<uint8_t>(k);
        ASSERT_EQ(FTable.getNearestColor(r, g, b, -1), scanEveryEntry(palette, r, g, b, 0, 255, -1));
    }
}

TEST_F(ColorTableTest, NearestColorCacheIsEmptiedAfter10000Answers)
{
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}});
    ASSERT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1);
    (*FTable.getRGBTablePtr())[1] = rgb(0, 0, 0); // the cached answer is now stale

    // 9999 more distinct questions, each over a one-entry range: 10000 answers stored.
    int asked = 1;
    for (int g = 0; g < 256 && asked < 10000; ++g)
        for (int b = 0; b < 256 && asked < 10000; ++b, ++asked)
            FTable.getNearestColor(7, static_cast<uint8_t>(g), static_cast<uint8_t>(b), 9, 9, -1);
    // A question answered from the cache stores nothing new, so this check does not itself push
    // the count over 10000.
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 1); // still served from the cache

    FTable.getNearestColor(8, 8, 8, 9, 9, -1); // the 10001st answer empties the cache
    // Every entry is black now, so a real search answers the lowest index, 0.
    EXPECT_EQ(FTable.getNearestColor(250, 0, 0, -1), 0);
}

TEST_F(ColorTableTest, AlphaResolve)
{
    // The arguments are the background index, the colour, its alpha, the threshold and the
    // transparent index. Black, mid grey and white sit at 0, 1 and 2 so that blends over black or
    // white land on different indices. Index 7 holds the red fill, which shows that the background
    // index is returned as it is, without a search for white.
    load(rgb(255, 0, 0), {{0, rgb(0, 0, 0)}, {1, rgb(128, 128, 128)}, {2, rgb(255, 255, 255)}});
    // No transparent index: alpha plays no part.
    EXPECT_EQ(FTable.getNearestColorAlphaResolve(0, 255, 255, 255, 0, 20, -1), 2);
    // Opaque: the plain search, skipping the transparent index.
    EXPECT_EQ(FTable.getNearestColorAlphaResolve(0, 10, 10, 10, 255, 20, 0), 1);
    // At or below the threshold: the background index.
    EXPECT_EQ(FTable.getNearestColorAlphaResolve(7, 255, 255, 255, 20, 20, 3), 7);
    // In between: laid over the background, 255 * 128 / 255 = 128.
    EXPECT_EQ(FTable.getNearestColorAlphaResolve(0, 255, 255, 255, 128, 20, 3), 1);
    // Over white background instead, the same colour stays white.
    EXPECT_EQ(FTable.getNearestColorAlphaResolve(2, 255, 255, 255, 128, 20, 3), 2);
}

// A stand-in pattern whose level depends on the column.
struct TFixedLevels {
    // The two levels lie on either side of the relative distance 0.392 in the test below, so the
    // column alone decides which entry is chosen.
    double getFloatLevel(int32_t x, int32_t) const { return x == 0 ? 0.3 : 0.5; }
};

TEST_F(ColorTableTest, HalftoneChoosesTheSecondNearestBelowTheRelativeDistance)
{
    // The relative distance is the plain RGB distance between the two candidates, 100 * sqrt(3),
    // over the cube's diagonal, 255 * sqrt(3). Entry 1 stands for all the equal greys, being the
    // lowest.
    load(rgb(100, 100, 100), {{0, rgb(0, 0, 0)}});
    // Nearest black, second nearest entry 1; their relative distance 173.2 / 441.7 = 0.392.
    const TFixedLevels pattern;
    // Level 0.3 is below 0.392, so the second nearest is taken; 0.5 in column 1 is above it and
    // keeps the nearest.
    EXPECT_EQ(FTable.getNearestColorHalftone(30, 30, 30, 0, 0, &pattern), 1);
    EXPECT_EQ(FTable.getNearestColorHalftone(30, 30, 30, 1, 0, &pattern), 0);
    // Without a pattern there is no level to compare, and the plain nearest entry is answered.
    EXPECT_EQ(FTable.getNearestColorHalftone(30, 30, 30, 0, 0, nullptr), 0);
    EXPECT_EQ(FTable.getNearestColorHsbHalftone(0, 0, 12, 0, 0, &pattern), 1); // grey 31
    EXPECT_EQ(FTable.getNearestColorHsbHalftone(0, 0, 12, 0, 0, nullptr), 0);
}

// --- derived colours -----------------------------------------------------------------------

TEST_F(ColorTableTest, BrighterAndSaturationShiftedColors)
{
    load(rgb(0, 0, 0), {{1, rgb(128, 128, 128)}, {2, rgb(255, 255, 255)}, {3, rgb(255, 0, 0)},
                        {4, rgb(191, 64, 64)}}); // entry 4: HSL (0, 50, 50)
    // Grey 128 has lightness 50, so a shift of 50 reaches 100, which is white.
    EXPECT_EQ(FTable.getBrighterColor(1, 50, -1), 2);
    EXPECT_EQ(FTable.getBrighterColor(1, -60, -1), 0); // clamped to lightness 0
    EXPECT_EQ(FTable.getBrighterColor(1, 50, 2), 1);   // white skipped: grey is nearest in HSL
    // Saturation 50 + 50 at hue 0 and lightness 50 is pure red; minus 50 leaves a mid grey.
    EXPECT_EQ(FTable.getSaturationShiftedColor(4, 50, -1), 3);
    EXPECT_EQ(FTable.getSaturationShiftedColor(4, -50, -1), 1); // HSL (0, 0, 50)
}

TEST_F(ColorTableTest, HueShiftIsClampedNotWrapped)
{
    // Entry 1: HSL (350, 100, 50); entry 2: hue 360; entry 3: hue 20.
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 43)}, {2, rgb(255, 0, 1)}, {3, rgb(255, 85, 0)}});
    // 350 + 30 is held at 360, which entry 2 matches. Wrapped round it would be hue 20, and entry
    // 3 would win.
    EXPECT_EQ(FTable.getHueShiftedColor(1, 30, -1), 2);
}

TEST_F(ColorTableTest, LargeAndNegativeShiftsAreDifferentQuestions)
{
    // Red at hue 0; cyan at 180. A shift of -52 stays at red, +180 reaches cyan; the two must
    // not share a cached answer.
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}, {2, rgb(0, 255, 255)}});
    // A hue below 0 is held at 0, so the negative shift finds red itself again.
    EXPECT_EQ(FTable.getHueShiftedColor(1, -52, -1), 1);
    EXPECT_EQ(FTable.getHueShiftedColor(1, 180, -1), 2);
    // Percentages outside 0 to 100 end at one of the two colours: below 0 at the second, cyan, and
    // above 100 at the first, red.
    EXPECT_EQ(FTable.getTranslucentColor(1, 2, -28, -1), 2);
    EXPECT_EQ(FTable.getTranslucentColor(1, 2, 156, -1), 1);
}

TEST_F(ColorTableTest, TranslucentColor)
{
    // Entry 200 holds the red fill, whose lowest index is 5, so an answer of 200 can't come from a
    // search. Both 127 and 128 are present so that the rounding of 127.5 shows in the index.
    load(rgb(255, 0, 0), {{0, rgb(0, 0, 0)}, {1, rgb(255, 255, 255)}, {2, rgb(128, 128, 128)},
                          {3, rgb(127, 127, 127)}, {4, rgb(10, 20, 30)}, {9, rgb(10, 20, 30)}});
    // 100 answers the first index without a search, whatever it holds.
    EXPECT_EQ(FTable.getTranslucentColor(200, 9, 100, -1), 200);
    // 0 is the nearest to the second entry: the lower of two equal entries.
    EXPECT_EQ(FTable.getTranslucentColor(1, 9, 0, -1), 4);
    // 127.5 is rounded half away from zero.
    EXPECT_EQ(FTable.getTranslucentColor(1, 0, 50, -1), 2);
    // With 128 skipped, the neighbouring grey 127 is the nearest.
    EXPECT_EQ(FTable.getTranslucentColor(1, 0, 50, 2), 3);
}

TEST_F(ColorTableTest, GrayInvertedDifferenceAndBetweenColors)
{
    // The yellow fill stays far from the expected answers. Greys 126, 127 and 128 are all present,
    // so a different rounding of a half would change the answered index.
    load(rgb(255, 255, 0), {{0, rgb(100, 150, 200)}, {1, rgb(143, 143, 143)}, {2, rgb(255, 0, 0)},
                            {3, rgb(0, 255, 255)}, {4, rgb(200, 100, 50)}, {5, rgb(50, 100, 200)},
                            {6, rgb(150, 0, 150)}, {7, rgb(0, 0, 0)}, {8, rgb(255, 255, 255)},
                            {9, rgb(126, 126, 126)}, {10, rgb(127, 127, 127)}, {11, rgb(128, 128, 128)},
                            {12, rgb(253, 253, 253)}});
    // The weighted sum is 0.2126 * 100 + 0.7152 * 150 + 0.0722 * 200 = 142.98, rounded to 143.
    EXPECT_EQ(FTable.getGrayColor(0, -1), 1);
    EXPECT_EQ(FTable.getInvertedColor(2, -1), 3);
    // The difference is taken per channel without sign: 200 - 50, 100 - 100 and 50 - 200 give
    // (150, 0, 150).
    EXPECT_EQ(FTable.getDifferenceColor(4, 5, -1), 6);
    // Halves go to the even neighbour: 127.5 -> 128, 126.5 -> 126.
    EXPECT_EQ(FTable.getBetweenColor(7, 8, 0.5, -1), 11);
    EXPECT_EQ(FTable.getBetweenColor(7, 12, 0.5, -1), 9);
    // A share of 0 gives the first colour and a larger share moves towards the second.
    EXPECT_EQ(FTable.getBetweenColor(7, 8, 0.0, -1), 7);
}

// --- table edits ---------------------------------------------------------------------------

TEST_F(ColorTableTest, GrayRampsAndInversion)
{
    FTable.fillWithGrayRamp();
    EXPECT_TRUE(sameColor(entry(77), 77, 77, 77));
    // The argument is a number of bits: 2 bits make four levels of 64 entries each, so entry 63
    // ends the black block and entry 100 lies in the block of 85.
    FTable.createGrayRamp(2);
    EXPECT_TRUE(sameColor(entry(63), 0, 0, 0));
    EXPECT_TRUE(sameColor(entry(100), 85, 85, 85));
    EXPECT_TRUE(sameColor(entry(255), 255, 255, 255));

    load(rgb(1, 2, 3), {});
    FTable.Invert(selectionOf({4, 9}));
    EXPECT_TRUE(sameColor(entry(4), 254, 253, 252));
    EXPECT_TRUE(sameColor(entry(5), 1, 2, 3));
    // Entry 4 has now been inverted twice and is back at its old colour, while entry 5 is inverted
    // for the first time.
    FTable.Invert();
    EXPECT_TRUE(sameColor(entry(4), 1, 2, 3));
    EXPECT_TRUE(sameColor(entry(5), 254, 253, 252));
}

TEST_F(ColorTableTest, GrayFillCopySwap)
{
    load(rgb(100, 150, 200), {{0, rgb(255, 0, 0)}});
    // Both ends are included: entries 2 and 3 change, and their neighbours 1 and 4 do not.
    FTable.gray(2, 3);
    EXPECT_TRUE(sameColor(entry(1), 100, 150, 200));
    EXPECT_TRUE(sameColor(entry(2), 143, 143, 143));
    EXPECT_TRUE(sameColor(entry(3), 143, 143, 143));
    EXPECT_TRUE(sameColor(entry(4), 100, 150, 200));
    FTable.gray(selectionOf({0}));
    EXPECT_TRUE(sameColor(entry(0), 54, 54, 54));
    // A start of -1 does not mean entry 0 alone: the last entry turns grey as well.
    FTable.gray(-1, 0);
    EXPECT_TRUE(sameColor(entry(255), 143, 143, 143));

    FTable.fillRgb(selectionOf({1, 200}), 9, 8, 7);
    EXPECT_TRUE(sameColor(entry(200), 9, 8, 7));
    EXPECT_TRUE(sameColor(entry(199), 143, 143, 143));

    // The source comes first and the target second; entry 1 keeps its colour, and the swap below
    // relies on the copy in 5.
    FTable.copy(1, 5);
    EXPECT_TRUE(sameColor(entry(5), 9, 8, 7));
    FTable.swap(0, 5);
    EXPECT_TRUE(sameColor(entry(0), 9, 8, 7));
    EXPECT_TRUE(sameColor(entry(5), 54, 54, 54));
    // Indices outside the table change nothing.
    const TRGBTable8 before = *FTable.rgbTable();
    // Source, target and either side of a swap are tried with an index outside the table; 256 is
    // the first one past the end.
    FTable.copy(300, 5);
    FTable.copy(5, -1);
    FTable.swap(0, 256);
    EXPECT_TRUE(rgbTablesEqual(before, *FTable.rgbTable()));
}

TEST_F(ColorTableTest, InsertAndDeleteShiftTheEntries)
{
    FTable.fillWithGrayRamp();
    FTable.insertColor(10, rgb(1, 2, 3));
    EXPECT_TRUE(sameColor(entry(9), 9, 9, 9));
    EXPECT_TRUE(sameColor(entry(10), 1, 2, 3));
    EXPECT_TRUE(sameColor(entry(11), 10, 10, 10));
    EXPECT_TRUE(sameColor(entry(255), 254, 254, 254)); // the old 255 is lost

    FTable.fillWithGrayRamp();
    // The removed entry is returned by value and so stays readable after the others have moved
    // down over its place.
    const TRGBTableEntry removed = FTable.deleteColor(10);
    EXPECT_TRUE(sameColor(removed, 10, 10, 10));
    EXPECT_TRUE(sameColor(entry(10), 11, 11, 11));
    EXPECT_TRUE(sameColor(entry(254), 255, 255, 255));
    EXPECT_TRUE(sameColor(entry(255), 255, 255, 255)); // keeps its colour

    FTable.fillWithGrayRamp();
    // Nothing lies behind the last entry, so there is nothing to move down and it keeps its
    // colour.
    FTable.deleteColor(255);
    EXPECT_TRUE(sameColor(entry(255), 255, 255, 255));
    // At the last index nothing moves up either; only entry 255 is replaced.
    FTable.insertColor(255, rgb(1, 1, 1));
    EXPECT_TRUE(sameColor(entry(254), 254, 254, 254));
    EXPECT_TRUE(sameColor(entry(255), 1, 1, 1));
}

TEST_F(ColorTableTest, RgbRangeRampRoundsHalvesToEven)
{
    load(rgb(9, 9, 9), {{0, rgb(0, 0, 0)}, {4, rgb(2, 10, 6)}});
    // The arguments are start, count and step, so this ramp ends at entry 4 and not 5. A quarter
    // of (2, 10, 6) is added per entry, which makes halves that tell rounding to even from
    // rounding up.
    FTable.ramp(0, 5, 1);
    EXPECT_TRUE(sameColor(entry(1), 0, 2, 2)); // 0.5, 2.5, 1.5
    EXPECT_TRUE(sameColor(entry(2), 1, 5, 3));
    EXPECT_TRUE(sameColor(entry(3), 2, 8, 4)); // 1.5, 7.5, 4.5
    EXPECT_TRUE(sameColor(entry(5), 9, 9, 9));
}

TEST_F(ColorTableTest, RangeRampIsCutAtTheTableEndAndNeedsThreeEntries)
{
    load(rgb(9, 9, 9), {{250, rgb(0, 0, 0)}, {255, rgb(250, 50, 5)}});
    // The count of 20 is cut to the six entries 250 to 255, so the ramp takes five steps of (50,
    // 10, 1).
    FTable.ramp(250, 20, 1);
    EXPECT_TRUE(sameColor(entry(251), 50, 10, 1));
    EXPECT_TRUE(sameColor(entry(254), 200, 40, 4));
    EXPECT_TRUE(sameColor(entry(249), 9, 9, 9));

    const TRGBTable8 before = *FTable.rgbTable();
    // Two entries are both ends, with nothing between them to fill.
    FTable.ramp(0, 2, 1);
    FTable.ramp(0, 10, 0);   // a step that never advances
    FTable.ramp(-5, 10, 1);  // a start outside the table
    FTable.ramp(300, 10, 1);
    EXPECT_TRUE(rgbTablesEqual(before, *FTable.rgbTable()));
}

TEST_F(ColorTableTest, RangeRampWithStepSkipsEntries)
{
    load(rgb(9, 9, 9), {{0, rgb(0, 0, 0)}, {4, rgb(200, 100, 40)}});
    // Visits 0, 2 and 4, so entry 2 is the middle, and the entries stepped over keep the fill.
    FTable.ramp(0, 5, 2);
    EXPECT_TRUE(sameColor(entry(1), 9, 9, 9));
    EXPECT_TRUE(sameColor(entry(2), 100, 50, 20));
    EXPECT_TRUE(sameColor(entry(3), 9, 9, 9));
}

TEST_F(ColorTableTest, HsbAndHslRangeRampsTruncate)
{
    // HSB (0, 100, 100) to (100, 100, 100): hues 33 and 66 (33.3 and 66.7 truncated)
    load(rgb(9, 9, 9), {{0, rgb(255, 0, 0)}, {3, rgb(85, 255, 0)}});
    // Hue 33 gives green 255 * 33 / 60 = 140.25, which is 0x8C. Without the truncation, 33.3 would
    // give 142, or 0x8E.
    FTable.RampHSV(0, 4, 1);
    EXPECT_EQ(FTable.getColorRGB(1), 0xFF8C00);
    EXPECT_EQ(FTable.getColorRGB(2), 0xE6FF00); // 229.5 rounds up

    load(rgb(9, 9, 9), {{0, rgb(255, 0, 0)}, {3, rgb(85, 255, 0)}}); // HSL (0,100,50) to (100,100,50)
    FTable.RampHSL(0, 4, 1);
    EXPECT_EQ(FTable.getColorRGB(1), 0xFF8C00);
    EXPECT_EQ(FTable.getColorRGB(2), 0xE6FF00);
}

TEST_F(ColorTableTest, SelectionRampsKeepTheEndsAndRoundHalvesAway)
{
    load(rgb(9, 9, 9), {{2, rgb(0, 0, 0)}, {9, rgb(255, 255, 255)}});
    // The ramp goes by position in the selection, not by index: entry 5 is the middle of three and
    // gets 127.5, rounded to 128. Going by index it would be three sevenths of the way, at 109.
    FTable.ramp(selectionOf({2, 5, 9}));
    EXPECT_TRUE(sameColor(entry(5), 128, 128, 128));
    EXPECT_TRUE(sameColor(entry(2), 0, 0, 0));
    EXPECT_TRUE(sameColor(entry(9), 255, 255, 255));
    EXPECT_TRUE(sameColor(entry(6), 9, 9, 9));

    // Four entries: steps of a third.
    FTable.ramp(selectionOf({2, 3, 4, 9}));
    EXPECT_TRUE(sameColor(entry(3), 85, 85, 85));
    EXPECT_TRUE(sameColor(entry(4), 170, 170, 170));

    // HSB over a selection: (0,100,100) to (100,100,100), middle hue 50 -> (255, 212.5, 0)
    load(rgb(9, 9, 9), {{0, rgb(255, 0, 0)}, {7, rgb(85, 255, 0)}});
    // Green 212.5 becomes 213, 0xD5; rounding to even as in the range ramp would give 212.
    FTable.RampHSV(selectionOf({0, 3, 7}));
    EXPECT_EQ(FTable.getColorRGB(3), 0xFFD500);
    // The ends 0 and 7 were kept by the ramp before, so the table need not be loaded again.
    FTable.RampHSL(selectionOf({0, 4, 7})); // HSL (50, 100, 50) -> (255, 212.5, 0)
    EXPECT_EQ(FTable.getColorRGB(4), 0xFFD500);

    const TRGBTable8 before = *FTable.rgbTable();
    FTable.ramp(TBoolArray8{});
    EXPECT_TRUE(rgbTablesEqual(before, *FTable.rgbTable()));
}

TEST_F(ColorTableTest, FlipReversesARangeAndAnswersTheSwapMap)
{
    FTable.fillWithGrayRamp();
    // The range includes both ends, and the answered map describes a change that has already been
    // made.
    TIntArray8 map = FTable.flip(10, 13);
    EXPECT_TRUE(sameColor(entry(10), 13, 13, 13));
    EXPECT_TRUE(sameColor(entry(13), 10, 10, 10));
    EXPECT_TRUE(sameColor(entry(14), 14, 14, 14));
    TIntArray8 expected = noMoves();
    expected[10] = 13;
    expected[11] = 12;
    expected[12] = 11;
    expected[13] = 10;
    EXPECT_EQ(map, expected);

    FTable.fillWithGrayRamp();
    // Negative ends stand for the whole table, so entry i changes places with 255 - i.
    map = FTable.flip(-1, -1);
    EXPECT_TRUE(sameColor(entry(0), 255, 255, 255));
    EXPECT_TRUE(sameColor(entry(255), 0, 0, 0));
    EXPECT_EQ(map[0], 255);
    EXPECT_EQ(map[200], 55);
}

TEST_F(ColorTableTest, FlipHorizontalReversesTheFirstRunOfEachRow)
{
    FTable.fillWithGrayRamp();
    // With a line width of 16 the first run of row 0 is 2 to 4, and 250 to 252 lie in the row from
    // 240. Entry 16 is a run of one: it stays in place but still appears in the map, unlike the
    // later run 7 and 8, which keeps -1.
    const TIntArray8 map = FTable.flipHorizontal(selectionOf({2, 3, 4, 7, 8, 16, 250, 251, 252}), 16);
    EXPECT_TRUE(sameColor(entry(2), 4, 4, 4));
    EXPECT_TRUE(sameColor(entry(3), 3, 3, 3));
    EXPECT_TRUE(sameColor(entry(4), 2, 2, 2));
    EXPECT_TRUE(sameColor(entry(7), 7, 7, 7)); // a later run in the same row stays
    EXPECT_TRUE(sameColor(entry(250), 252, 252, 252));
    TIntArray8 expected = noMoves();
    expected[2] = 4;
    expected[3] = 3;
    expected[4] = 2;
    expected[16] = 16;
    expected[250] = 252;
    expected[251] = 251;
    expected[252] = 250;
    EXPECT_EQ(map, expected);

    // Runs do not reach into the next row.
    FTable.fillWithGrayRamp();
    // The four neighbours are split at the row end, so 14 changes with 15 and 16 with 17. As one
    // run, 14 would have changed with 17.
    const TIntArray8 rowMap = FTable.flipHorizontal(selectionOf({14, 15, 16, 17}), 16);
    EXPECT_TRUE(sameColor(entry(14), 15, 15, 15));
    EXPECT_TRUE(sameColor(entry(16), 17, 17, 17));
    EXPECT_EQ(rowMap[15], 14);
    EXPECT_EQ(rowMap[17], 16);

    // A line width of 0 flips nothing.
    EXPECT_EQ(FTable.flipHorizontal(selectionOf({1, 2}), 0), noMoves());
}

TEST_F(ColorTableTest, ApplySwapMapTakesColorsFromBeforeTheChange)
{
    FTable.fillWithGrayRamp();
    TIntArray8 map = noMoves();
    // Slots 0 and 2 take each other's colours. Copying in place would overwrite grey 0 before slot
    // 2 could read it, and both would end as 2.
    map[0] = 2;
    map[2] = 0;
    map[5] = 5;
    map[6] = 300; // names no entry
    map[7] = -9;
    FTable.applySwapMap(map);
    EXPECT_TRUE(sameColor(entry(0), 2, 2, 2));
    EXPECT_TRUE(sameColor(entry(2), 0, 0, 0));
    EXPECT_TRUE(sameColor(entry(5), 5, 5, 5));
    EXPECT_TRUE(sameColor(entry(6), 6, 6, 6));
    EXPECT_TRUE(sameColor(entry(7), 7, 7, 7));

    // Flipping, then applying the flip's map to the flipped table, restores the order.
    FTable.fillWithGrayRamp();
    const TIntArray8 flipMap = FTable.flip(20, 40);
    // In a flip the map sends i to 60 - i, which undoes itself when applied again.
    FTable.applySwapMap(flipMap);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sameColor(entry(i), i, i, i)) << i;
}

TEST_F(ColorTableTest, SortChainsFromWhite)
{
    FTable.fillWithGrayRamp();
    // The chain begins at white, so entry 255 is taken first and the ramp is walked down grey by
    // grey, ending in black.
    FTable.sort();
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sameColor(entry(i), 255 - i, 255 - i, 255 - i)) << i;
}

TEST_F(ColorTableTest, IncludesNeedsEveryColorExactly)
{
    load(rgb(0, 0, 0), {{1, rgb(255, 0, 0)}, {2, rgb(0, 255, 0)}});
    TRGBTable8 other{};
    other[0] = rgb(0, 255, 0);
    other[1] = rgb(255, 0, 0);
    other[2] = rgb(0, 0, 1);
    // The second argument limits the test to the first two colours of the other table, which are
    // found here in a different order.
    EXPECT_TRUE(FTable.includes(&other, 2));
    // The third colour differs from black by a single step of blue, and a near match is not
    // enough.
    EXPECT_FALSE(FTable.includes(&other, 3));
    // With a count of 0 no colour is asked for, so the answer is true.
    EXPECT_TRUE(FTable.includes(&other, 0));
}

} // namespace
