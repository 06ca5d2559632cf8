/*
 * Small synthetic frames go through a colour check, and the tests compare its pass result and an
 * indicator frame that holds 1 at offending pixels. Frames are built from a function of x and y,
 * so the number of pixels per palette index is known exactly. Table-driven cases change the
 * processor's settings, run the check and reduce the indicator to a sorted index list. Frame-wide
 * limits come first, then limits inside tiles, then extreme values set in code. The last tests
 * cover the settings object itself: saving and loading through an in-memory ini file, comparison
 * and emptiness.
 */
#include "image/ColorConstraintProcessor.h"

#include "core/MemIniFile.h"
#include "core/PropertyContainerFacade.h"
#include "image/Frame.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

namespace {

// A frame of the given size whose pixel (x, y) is pixel(x, y).
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, const std::function<uint8_t(int, int)> &pixel)
{
    auto frame = std::make_unique<TFrame>();
    // Sizing comes before the loops because they write at coordinates up to width - 1 and height -
    // 1.
    frame->resize(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, pixel(x, y));
    return frame;
}

// The indices whose pixels the indicator marks, each once, ascending.
std::vector<int> markedIndices(const TFrame &frame, const TFrame &indicator)
{
    // One flag per possible 8-bit index collapses repeated pixels into one entry, and the scan
    // from 0 to 255 then yields a sorted list. The indicator must be at least as large as the
    // frame, because it is read at the frame's coordinates. An index counts as marked as soon as
    // one of its pixels is, so a partly marked colour looks the same as a fully marked one.
    std::vector<bool> seen(256);
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            if (indicator.getPixel(x, y) == 1)
                seen[frame.getPixel(x, y)] = true;
    std::vector<int> result;
    for (int i = 0; i < 256; ++i)
        if (seen[size_t(i)])
            result.push_back(i);
    return result;
}

// 16 x 16 pixels: index 10 in 100 pixels, 11 in 80, 12 in 40, 13 and 14 in 18 each.
std::unique_ptr<TFrame> fiveColorFrame()
{
    return makeFrame(16, 16, [](int x, int y) {
        // k numbers the pixels row by row from 0 to 255, so the thresholds are running totals:
        // 100, 100 + 80 = 180, 180 + 40 = 220 and 220 + 18 = 238. The remaining 256 - 238 = 18
        // pixels get index 14.
        const int k = x + y * 16;
        return uint8_t(k < 100 ? 10 : k < 180 ? 11 : k < 220 ? 12 : k < 238 ? 13 : 14);
    });
}

// One frame-wide case. setup changes the default settings of a fresh processor, and marked must be
// in ascending order without repeats, as markedIndices returns it.
struct TFrameCase {
    const char *name;
    std::function<void(TColorConstraintSettings &)> setup;
    bool passes;
    std::vector<int> marked;
};

TEST(ColorConstraintProcessorTest, FrameLimitsMarkTheOffendingColours)
{
    const std::vector<TFrameCase> cases = {
        {"nothing limited", [](TColorConstraintSettings &) {}, true, {}},
        {"overall limit met", [](TColorConstraintSettings &s) { s.limitOverallColors = true; s.overallColors = 5; },
         true, {}},
        // 13 and 14 tie at 18 pixels; the exchange sort leaves 14 last, so 14 is marked.
        {"overall 4, tie decided by the exchange sort",
         [](TColorConstraintSettings &s) { s.limitOverallColors = true; s.overallColors = 4; }, false, {14}},
        {"overall 3 marks the two least frequent",
         [](TColorConstraintSettings &s) { s.limitOverallColors = true; s.overallColors = 3; }, false, {13, 14}},
        // A global colour is never marked; it takes one place of the limit: 4 ranked > 4 - 1.
        {"global colour exempt",
         [](TColorConstraintSettings &s) {
             // Index 13 uses one of the four places, which leaves three for 10, 11, 12 and 14.
             // With 13 out of the ranking, 14 is the least frequent on its own and no tie is
             // involved.
             s.limitOverallColors = true;
             s.overallColors = 4;
             s.globalColors = {13};
         },
         false, {14}},
        {"global colours fill the overall limit",
         [](TColorConstraintSettings &s) {
             // The single place goes to index 10, so 1 - 1 = 0 places remain. The four other
             // colours are marked while 10 stays unmarked.
             s.limitOverallColors = true;
             s.overallColors = 1;
             s.globalColors = {10};
         },
         false, {11, 12, 13, 14}},
        // A limit below the number of global colours is negative and marks every pixel.
        {"overall limit below the global colours",
         [](TColorConstraintSettings &s) {
             // Here 0 - 1 = -1 places remain. Unlike the zero of the previous case, this marks the
             // global colour 10 as well.
             s.limitOverallColors = true;
             s.overallColors = 0;
             s.globalColors = {10};
         },
         false, {10, 11, 12, 13, 14}},
        {"highest index 11", [](TColorConstraintSettings &s) { s.limitMaxPaletteEntry = true; s.maxPaletteEntry = 11; },
         false, {12, 13, 14}},
        {"highest index with a global colour above it",
         [](TColorConstraintSettings &s) {
             // The highest index is inclusive, so 11 itself passes. 12 and 14 exceed it, and 13
             // does too but is exempt as a global colour.
             s.limitMaxPaletteEntry = true;
             s.maxPaletteEntry = 11;
             s.globalColors = {13};
         },
         false, {12, 14}},
        // The frame fails the overall limit, so the tile checks (which would mark the 8 x 8
        // tiles' colours) never run.
        {"failing frame check skips the tiles",
         [](TColorConstraintSettings &s) {
             // One colour per tile would also mark 11 in the top-left tile, which holds 52 pixels
             // of 10 and 12 of 11. Finding 14 alone therefore shows that the tile checks did not
             // run.
             s.limitOverallColors = true;
             s.overallColors = 4;
             s.limitOnTiles = true;
             s.colorsPerTile = 1;
         },
         false, {14}},
    };
    for (const TFrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = fiveColorFrame();
        // A new indicator and processor for each case keep marks and settings from carrying over
        // to the next one.
        TFrame indicator;
        TColorConstraintProcessor processor;
        c.setup(processor.settings());
        // The check has to run before markedIndices, because it gives the indicator the frame's
        // size and writes the marks.
        EXPECT_EQ(processor.checkConstraints(*frame, indicator), c.passes);
        EXPECT_EQ(markedIndices(*frame, indicator), c.marked);
    }
}

TEST(ColorConstraintProcessorTest, IndicatorIsResetSizedAndColoured)
{
    auto frame = fiveColorFrame();
    TFrame indicator; // 4 x 4 with undefined pixels and a table of 255s
    // The ones act as stale marks. Had the check kept them, the loop at the end would read 1 in a
    // frame that passes.
    indicator.fill(1);
    TColorConstraintProcessor processor;
    ASSERT_TRUE(processor.checkConstraints(*frame, indicator));
    EXPECT_EQ(indicator.width(), 16);
    EXPECT_EQ(indicator.height(), 16);
    // Entries 0 and 1 are the colours of unmarked and marked pixels. Entries 2 and 255 sample the
    // rest of the table, where zeros must have replaced the initial 255s.
    const TRGBTable8 &table = *indicator.getRgbTablePtr();
    EXPECT_EQ(table[0], (TRGBTableEntry{255, 255, 255, 0}));
    EXPECT_EQ(table[1], (TRGBTableEntry{255, 0, 0, 0}));
    EXPECT_EQ(table[2], (TRGBTableEntry{0, 0, 0, 0}));
    EXPECT_EQ(table[255], (TRGBTableEntry{0, 0, 0, 0}));
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(indicator.getPixel(x, y), 0) << x << "," << y;
}

TEST(ColorConstraintProcessorTest, TilesOutsideTheFrameAreMarkedWhole)
{
    // 20 x 20 frame of one colour with 8 x 8 tiles: only the clipped tiles are marked.
    auto frame = makeFrame(20, 20, [](int, int) { return uint8_t(3); });
    TFrame indicator;
    TColorConstraintProcessor processor;
    processor.settings().limitOnTiles = true;
    EXPECT_FALSE(processor.checkConstraints(*frame, indicator));
    // Tiles start at 0, 8 and 16 on both axes. The third would span 16 to 23 but the frame ends at
    // 19, so pixels with x or y from 16 on lie in clipped tiles. They are marked although a single
    // colour breaks no colour limit.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(indicator.getPixel(x, y), (x >= 16 || y >= 16) ? 1 : 0) << x << "," << y;
}

// One case for a single tile. The pixels are listed row by row, and there must be eight of them
// because the test reads entries 0 to 7.
struct TTileCase {
    const char *name;
    std::vector<uint8_t> tile; // 4 x 2 pixels, one tile of 4 x 2
    std::function<void(TColorConstraintSettings &)> setup;
    bool passes;
    std::vector<int> marked;
};

TEST(ColorConstraintProcessorTest, TileChecks)
{
    // Builds a setup function from the three values that vary between the cases. The inner lambda
    // captures by copy because it is stored in the case list and called after the outer call's
    // parameters are gone.
    const auto tiles = [](int32_t colorsPerTile, bool palettes, bool color0) {
        return [=](TColorConstraintSettings &s) {
            s.limitOnTiles = true;
            // The tile is as large as the test frame, so the frame is one complete tile and no
            // marks come from clipping.
            s.tileWidth = 4;
            s.tileHeight = 2;
            s.colorsPerTile = colorsPerTile;
            s.useTilePalettes = palettes;
            s.useColor0InsteadOfTilePaletteColor0 = color0;
        };
    };
    std::vector<uint8_t> fortyColours; // for the 24-colour rule: 40 colours in an 8 x 5 tile
    const std::vector<TTileCase> cases = {
        {"colours per tile met", {1, 1, 2, 2, 3, 3, 3, 3}, tiles(3, false, true), true, {}},
        {"least frequent colour over the tile limit", {1, 1, 2, 2, 3, 3, 3, 4}, tiles(3, false, true), false, {4}},
        {"global colours count against the tile limit",
         {1, 1, 2, 2, 3, 3, 3, 3},
         [&](TColorConstraintSettings &s) {
             // The shared settings are applied first, then 9 is added as a global colour. It does
             // not occur in the tile, yet it takes one of the three places and leaves two. Index 3
             // fills four pixels; 1 and 2 tie at two pixels each, and 1 is the one marked.
             tiles(3, false, true)(s);
             s.globalColors = {9};
         },
         false, {1}},
        // Palettes of 4: indices 5, 6 choose palette 1; 0 allowed; 8 (palette 2) and 4 (colour 0
        // of palette 1) marked.
        {"tile palettes with colour 0", {0, 5, 6, 8, 5, 5, 6, 4}, tiles(4, true, true), false, {4, 8}},
        {"tile palettes: one palette used", {5, 6, 7, 5, 5, 6, 7, 7}, tiles(4, true, true), true, {}},
        // Without the colour-0 rule index 0 belongs to palette 0 like any other.
        {"tile palettes without colour 0", {0, 5, 5, 5, 6, 6, 7, 7}, tiles(4, true, false), false, {0}},
        {"equal palette sums choose the lower palette", {1, 1, 5, 5, 0, 0, 0, 0}, tiles(4, true, false), false, {5}},
        // Palette 2 is met first (its colour is the most frequent) but ties with palette 1.
        {"a tie goes to the lower palette whatever its order", {9, 9, 9, 9, 5, 5, 6, 6}, tiles(4, true, false), false, {9}},
    };
    for (const TTileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel (x, y) reads entry x + y * 4, so (2, 1) gets entry 2 + 4 = 6.
        auto frame = makeFrame(4, 2, [&](int x, int y) { return c.tile[size_t(x + y * 4)]; });
        TFrame indicator;
        TColorConstraintProcessor processor;
        c.setup(processor.settings());
        EXPECT_EQ(processor.checkConstraints(*frame, indicator), c.passes);
        EXPECT_EQ(markedIndices(*frame, indicator), c.marked);
    }
}

TEST(ColorConstraintProcessorTest, TwentyFourColoursPerTileOrMoreAreNotCounted)
{
    auto frame = makeFrame(8, 5, [](int x, int y) { return uint8_t(x + y * 8); }); // 40 colours
    // With a limit of 32 the 40 colours are too many and still pass, because limits from 24 up are
    // not counted. With 23 the count applies and the check fails.
    for (const auto &[colorsPerTile, passes] : std::vector<std::pair<int, bool>>{{32, true}, {23, false}}) {
        SCOPED_TRACE(colorsPerTile);
        TFrame indicator;
        TColorConstraintProcessor processor;
        processor.settings().limitOnTiles = true;
        // An 8 x 5 tile covers the frame exactly, so the failing case fails on its colours and not
        // on a clipped tile.
        processor.settings().tileWidth = 8;
        processor.settings().tileHeight = 5;
        processor.settings().colorsPerTile = colorsPerTile;
        EXPECT_EQ(processor.checkConstraints(*frame, indicator), passes);
    }
}

TEST(ColorConstraintProcessorTest, TileSizeBelowOneInCodeCountsAsDefault)
{
    auto frame = makeFrame(16, 16, [](int, int) { return uint8_t(1); });
    TFrame indicator;
    TColorConstraintProcessor processor;
    processor.settings().limitOnTiles = true;
    // Neither 0 nor -3 can divide a frame into tiles, so 8 is used for both. The 16 x 16 frame
    // then splits into four complete tiles with none clipped.
    processor.settings().tileWidth = 0;
    processor.settings().tileHeight = -3;
    // Taken literally, zero colours per tile would leave no room even for the single index in this
    // frame.
    processor.settings().colorsPerTile = 0;
    processor.settings().useTilePalettes = true;
    EXPECT_TRUE(processor.checkConstraints(*frame, indicator)); // 8 x 8 tiles of one colour
}

// Settings set in code are not bounded: colours per tile near the integer limit make one tile
// palette of every index rather than overflowing the palette count.
TEST(ColorConstraintProcessorTest, ColoursPerTileNearTheIntegerLimitMakeOnePalette)
{
    // Column x holds the indices 16x to 16x + 7, so 128 different ones occur, up to 247, and each
    // of the two 8 x 8 tiles contains 64. Spread over several palettes, they would be mixed within
    // a tile and fail.
    auto frame = makeFrame(16, 8, [](int x, int y) { return uint8_t(x * 16 + y); });
    // Rounding 256 / n up by adding n - 1 to 256 reaches the edge of int32_t here. For n =
    // INT32_MAX - 255 the sum is exactly 2147483647; for 2147483393 it is one more and no longer
    // fits.
    for (int32_t colorsPerTile : {INT32_MAX, INT32_MAX - 255, 2147483393}) {
        SCOPED_TRACE(colorsPerTile);
        TFrame indicator;
        TColorConstraintProcessor processor;
        processor.settings().limitOnTiles = true;
        processor.settings().useTilePalettes = true;
        processor.settings().useColor0InsteadOfTilePaletteColor0 = false;
        processor.settings().globalColors = {3};
        processor.settings().colorsPerTile = colorsPerTile;
        EXPECT_TRUE(processor.checkConstraints(*frame, indicator));
    }
}

TEST(ColorConstraintSettingsTest, SaveWritesElevenKeysInOrderAndLoadsBack)
{
    TMemIniFile ini(QString{});
    TPropertyContainerFacade facade(&ini);
    TColorConstraintSettings settings;
    // The tile values differ from the defaults (8 x 8 tiles, 4 colours) and the width differs from
    // the height, so a lost or swapped key would break the comparison at the end. The 3 colours
    // per tile lie within 2..64, which loading leaves unchanged. The unsorted global colours show
    // that their order survives.
    settings.globalColors = {7, 0, 3};
    settings.limitOnTiles = true;
    settings.tileWidth = 16;
    settings.tileHeight = 12;
    settings.colorsPerTile = 3;
    settings.useTilePalettes = true;
    settings.useColor0InsteadOfTilePaletteColor0 = false;
    settings.limitMaxPaletteEntry = true;
    settings.maxPaletteEntry = 63;
    settings.limitOverallColors = true;
    settings.overallColors = 52;
    settings.save(facade, QStringLiteral("s"), QStringLiteral("colorConstraints"));

    QStringList keys;
    // The keys are compared as a sequence, so moving a write inside save changes this result even
    // if the values still load back.
    ini.ReadSection(QStringLiteral("s"), keys);
    const QStringList expected = {"colorConstraints.globalColors", "colorConstraints.useTilePalettes",
                                  "colorConstraints.useColor0InsteadOfTilePaletteColor0",
                                  "colorConstraints.limitOnTiles", "colorConstraints.tileWidth",
                                  "colorConstraints.tileHeight", "colorConstraints.colorsPerTile",
                                  "colorConstraints.limitMaxPaletteEntry", "colorConstraints.maxPaletteEntry",
                                  "colorConstraints.limitOverallColors", "colorConstraints.overallColors"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(ini.ReadString("s", "colorConstraints.globalColors", {}), "7,0,3");

    TColorConstraintSettings loaded;
    loaded.load(facade, QStringLiteral("s"), QStringLiteral("colorConstraints"));
    EXPECT_TRUE(loaded.equals(settings));
}

TEST(ColorConstraintSettingsTest, LoadDropsBadValues)
{
    struct TCase {
        const char *key;
        const char *value;
        std::function<void(const TColorConstraintSettings &)> check;
    };
    // Numbers below 1 and unreadable text fall back to the defaults, 8 for a tile side and 4 for
    // the colours per tile. A colour count of 1 is a positive number and is raised to 2 instead.
    const std::vector<TCase> cases = {
        {"globalColors", "3,x,300,,3,-1", [](const TColorConstraintSettings &s) {
             // The x and the empty item are not numbers, and 300 and -1 lie outside 0 to 255, so
             // four of the six items are dropped. The repeated 3 stays, since loading does not
             // remove duplicates.
             EXPECT_EQ(s.globalColors, (QList<int32_t>{3, 3}));
         }},
        {"tileWidth", "0", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.tileWidth, 8); }},
        {"tileHeight", "-5", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.tileHeight, 8); }},
        {"colorsPerTile", "0", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 4); }},
        // Other values come into the dialog's range 2..64.
        {"colorsPerTile", "2147483647", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 64); }},
        {"colorsPerTile", "65", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 64); }},
        {"colorsPerTile", "64", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 64); }},
        {"colorsPerTile", "2", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 2); }},
        {"colorsPerTile", "1", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.colorsPerTile, 2); }},
        {"tileWidth", "abc", [](const TColorConstraintSettings &s) { EXPECT_EQ(s.tileWidth, 8); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.key);
        TMemIniFile ini(QString{});
        TPropertyContainerFacade facade(&ini);
        // This is the one key in the store, so load finds the others missing.
        ini.WriteString("p", QStringLiteral("c.") + c.key, c.value);
        TColorConstraintSettings settings;
        settings.limitOnTiles = true; // load resets first
        settings.load(facade, "p", "c");
        // limitOnTiles has no key in the store, so this false shows that load discards the value
        // set before the call.
        EXPECT_FALSE(settings.limitOnTiles);
        c.check(settings);
    }
}

TEST(ColorConstraintSettingsTest, EqualsComparesGlobalColoursInOrderAndIsEmptyIgnoresTilePalettes)
{
    TColorConstraintSettings a;
    TColorConstraintSettings b;
    a.globalColors = {1, 2};
    b.globalColors = {1, 2};
    EXPECT_TRUE(a.equals(b));
    // The same two colours in reverse order already make the settings unequal.
    b.globalColors = {2, 1};
    EXPECT_FALSE(a.equals(b));
    b.assign(a);
    EXPECT_TRUE(a.equals(b));

    // Choosing tile palettes limits nothing by itself, so settings with just that flag count as
    // empty. The settings in a are not empty, because they hold global colours.
    TColorConstraintSettings empty;
    empty.useTilePalettes = true;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(a.isEmpty());
}

} // namespace
