#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FrameUtils.h"
#include "image/PixelAlgorithms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A grey palette (index i = grey i): a blended colour comes back as its own value, so expected
// pixels read as the blend's arithmetic. Before the stroke everything is 0 (black); the stroke
// paints 255 (white).
class AntiAliasTest : public ::testing::Test {
protected:
    void SetUp() override { setUp(20, 8, false); }

    void setUp(int32_t width, int32_t height, bool withAlpha)
    {
        FWidth = width;
        FHeight = height;
        color = makeFrame();
        backupColor = makeFrame();
        if (withAlpha) {
            alpha = makeFrame();
            backupAlpha = makeFrame();
        } else {
            alpha.reset();
            backupAlpha.reset();
        }
        ASSERT_TRUE(map.resize(width, height, false));
        map.clear();
    }

    std::unique_ptr<TFrame> makeFrame() const
    {
        auto frame = std::make_unique<TFrame>();
        EXPECT_TRUE(frame->resize(FWidth, FHeight));
        frame->setGrayPalette(8);
        frame->fill(0);
        return frame;
    }

    // Paints one pixel of the stroke, marking it in the modification map.
    void paint(int32_t x, int32_t y)
    {
        color->setPixel(x, y, 255);
        if (alpha)
            alpha->setPixel(x, y, 255);
        map.setValue(x, y);
    }
    void paintRow(int32_t y, int32_t x1, int32_t x2)
    {
        for (int32_t x = x1; x <= x2; ++x)
            paint(x, y);
    }

    void run(const TRectangle &area, const TBooleanMap *mask = nullptr)
    {
        antiAliasModifiedArea(*color, alpha.get(), *backupColor, backupAlpha.get(), map, mask, area);
    }
    void runWhole(const TBooleanMap *mask = nullptr) { run(color->getRectangle(), mask); }

    std::vector<int> row(const TFrame &frame, int32_t y, int32_t x1, int32_t x2) const
    {
        std::vector<int> values;
        for (int32_t x = x1; x <= x2; ++x)
            values.push_back(frame.getPixel(x, y));
        return values;
    }
    std::string mapRow(int32_t y) const
    {
        std::string s;
        for (int32_t x = 0; x < FWidth; ++x)
            s += map.getValue(x, y) ? '#' : '.';
        return s;
    }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::unique_ptr<TFrame> color, backupColor, alpha, backupAlpha;
    TBooleanMap map;
};

TEST_F(AntiAliasTest, SingleStepGetsARampInBothRows)
{
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    runWhole();
    // Row 3 fades out to the right of its end, row 4 fades in to the left of its start.
    EXPECT_EQ(row(*color, 3, 5, 14), (std::vector<int>{255, 227, 198, 170, 142, 113, 85, 57, 28, 0}));
    EXPECT_EQ(row(*color, 4, 5, 14), (std::vector<int>{0, 28, 57, 85, 113, 142, 170, 198, 227, 255}));
    // Away from the step nothing changed, in the stroke's rows or around them.
    EXPECT_EQ(row(*color, 3, 0, 5), std::vector<int>(6, 255));
    EXPECT_EQ(row(*color, 4, 14, 19), std::vector<int>(6, 255));
    for (int32_t y : {0, 1, 2, 5, 6, 7})
        EXPECT_EQ(row(*color, y, 0, 19), std::vector<int>(20, 0)) << "row " << y;
    // The blended pixels outside the stroke joined the modification map.
    EXPECT_EQ(mapRow(3), "##############......");
    EXPECT_EQ(mapRow(4), "......##############");
    EXPECT_EQ(mapRow(2), "....................");
}

TEST_F(AntiAliasTest, AreaNotOnAByteBoundaryWorksOnItsOwnLines)
{
    // From x = 3 on the rows are 17 pixels long, and the ramp is fitted to them.
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    run(TRectangle::fromValues(3, 0, 17, 8));
    EXPECT_EQ(row(*color, 3, 6, 14), (std::vector<int>{255, 223, 191, 159, 128, 96, 64, 32, 0}));
    EXPECT_EQ(row(*color, 3, 0, 2), std::vector<int>(3, 255));
}

TEST_F(AntiAliasTest, AlphaFollowsTheColourRamp)
{
    setUp(20, 8, true);
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    runWhole();
    for (int32_t y = 0; y < 8; ++y)
        EXPECT_EQ(row(*alpha, y, 0, 19), row(*color, y, 0, 19)) << "row " << y;
    EXPECT_EQ(alpha->getPixel(6, 3), 227);
}

TEST_F(AntiAliasTest, StraightStrokesAndShortColumnStepsStayAsPainted)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> pixels;
    };
    std::vector<Case> cases;
    Case horizontal{"horizontal", {}};
    for (int x = 3; x <= 15; ++x)
        horizontal.pixels.push_back({x, 3});
    cases.push_back(horizontal);
    Case vertical{"vertical", {}};
    for (int y = 1; y <= 6; ++y)
        vertical.pixels.push_back({7, y});
    cases.push_back(vertical);
    Case thick{"two rows thick", {}};
    for (int x = 2; x <= 17; ++x) {
        thick.pixels.push_back({x, 3});
        thick.pixels.push_back({x, 4});
    }
    cases.push_back(thick);
    for (const Case &c : cases) {
        setUp(20, 8, false);
        for (auto [x, y] : c.pixels)
            paint(x, y);
        TFrame before(*color);
        std::vector<std::string> mapBefore;
        for (int y = 0; y < 8; ++y)
            mapBefore.push_back(mapRow(y));
        runWhole();
        EXPECT_TRUE(color->equals(before)) << c.name;
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(mapRow(y), mapBefore[size_t(y)]) << c.name << " row " << y;
    }
}

TEST_F(AntiAliasTest, ColumnPassRampsAStrokeTurnedOnItsSide)
{
    // The single step above, transposed. Its rows now hold single-pixel steps, which the row pass
    // blends; the long ramp comes from the column pass and overrides them, so the result is the
    // transposed result of the row case. (That the column pass leaves steps of span 2 alone shows
    // in the row case: every column there holds such a step.)
    // Columns are read in bands: the step sits inside one and on either side of band borders.
    for (int32_t c : {3, 62, 63, 64, 127}) {
        setUp(130, 20, false);
        for (int y = 0; y <= 9; ++y)
            paint(c, y);
        for (int y = 10; y <= 19; ++y)
            paint(c + 1, y);
        runWhole();
        std::vector<int> left;
        std::vector<int> right;
        for (int y = 5; y <= 14; ++y) {
            left.push_back(color->getPixel(c, y));
            right.push_back(color->getPixel(c + 1, y));
        }
        EXPECT_EQ(left, (std::vector<int>{255, 227, 198, 170, 142, 113, 85, 57, 28, 0})) << "column " << c;
        EXPECT_EQ(right, (std::vector<int>{0, 28, 57, 85, 113, 142, 170, 198, 227, 255})) << "column " << c;
        EXPECT_EQ(color->getPixel(c - 1, 9), 0) << "column " << c;
        EXPECT_EQ(color->getPixel(c + 2, 10), 0) << "column " << c;
    }
}

TEST_F(AntiAliasTest, AreaPartlyOutsideTheFrameIsClipped)
{
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    auto reference = std::make_unique<TFrame>(*color);
    {
        TBooleanMap referenceMap;
        ASSERT_TRUE(referenceMap.assign(map));
        antiAliasModifiedArea(*reference, nullptr, *backupColor, nullptr, referenceMap, nullptr,
                              reference->getRectangle());
    }
    run(TRectangle::fromValues(-7, -3, 40, 30));
    EXPECT_TRUE(color->equals(*reference));

    // Wholly outside: nothing at all.
    setUp(20, 8, false);
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    TFrame before(*color);
    run(TRectangle::fromValues(25, 0, 10, 8));
    run(TRectangle::fromValues(-20, -20, 10, 10));
    EXPECT_TRUE(color->equals(before));
}

TEST_F(AntiAliasTest, SelectionLimitsTheRowPass)
{
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    TFrame before(*color);

    // Row 4 outside the selection: the rows no longer see the step and row 4 is not written.
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(20, 8, false));
    mask.fill(TRectangle::fromValues(0, 0, 20, 4), true);
    runWhole(&mask);
    EXPECT_TRUE(color->equals(before));

    // A selection of everything is the same as none.
    setUp(20, 8, false);
    paintRow(3, 0, 9);
    paintRow(4, 10, 19);
    mask.fill();
    runWhole(&mask);
    EXPECT_EQ(color->getPixel(6, 3), 227);
    EXPECT_EQ(color->getPixel(13, 4), 227);
}

TEST_F(AntiAliasTest, BlendsMatchThePaletteOfTheColourFrame)
{
    // Only black, white and a mid grey in the palette: every blended pixel is one of them, the
    // nearest to its blend.
    TRGBTable8 table{};
    table[0] = TRGBTableEntry{0, 0, 0, 0};
    table[1] = TRGBTableEntry{128, 128, 128, 0};
    table[2] = TRGBTableEntry{255, 255, 255, 0};
    for (size_t i = 3; i < 256; ++i)
        table[i] = TRGBTableEntry{255, 0, 0, 0};
    color->setPalette(&table, fpsOverrideBackup);
    backupColor->setPalette(&table, fpsOverrideBackup);
    color->fill(0);
    backupColor->fill(0);
    for (int32_t x = 0; x <= 9; ++x) {
        color->setPixel(x, 3, 2);
        map.setValue(x, 3);
    }
    for (int32_t x = 10; x <= 19; ++x) {
        color->setPixel(x, 4, 2);
        map.setValue(x, 4);
    }
    runWhole();
    // 227, 198 -> white; 170, 142, 113, 85 -> grey; 57, 28 -> black.
    EXPECT_EQ(row(*color, 3, 6, 13), (std::vector<int>{2, 2, 1, 1, 1, 1, 0, 0}));
}

// --- fillMapFromScanlineAreas ------------------------------------------------------------------

std::string mapText(const TBooleanMap &map)
{
    std::string s;
    for (int32_t y = 0; y < map.height(); ++y) {
        for (int32_t x = 0; x < map.width(); ++x)
            s += map.getValue(x, y) ? '#' : '.';
        s += '/';
    }
    return s;
}

TEST(FillMapFromScanlineAreasTest, SpansAreClippedToTheMap)
{
    struct Case {
        const char *name;
        TRectangle area;
        TScanlineAreaArray scanlines;
        const char *expected;
        TRectangle result;
    };
    const Case cases[] = {
        {"start left of the map", TRectangle::fromValues(0, 0, 10, 1), {{-3, 5}}, "##......../........../........../",
         TRectangle::fromValues(0, 0, 10, 1)},
        {"offset from the area's left edge", TRectangle::fromValues(2, 1, 5, 2), {{1, 2}, {0, 1}},
         "........../...##...../..#......./", TRectangle::fromValues(2, 1, 5, 2)},
        {"cut at the right edge", TRectangle::fromValues(6, 2, 10, 1), {{2, 10}}, "........../........../........##/",
         TRectangle::fromValues(6, 2, 4, 1)},
        {"rows cut at the top skip their elements", TRectangle::fromValues(0, -2, 4, 4), {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
         "..#......./...#....../........../", TRectangle::fromValues(0, 0, 4, 2)},
        {"fewer elements than rows", TRectangle::fromValues(0, 0, 3, 3), {{0, 3}}, "###......./........../........../",
         TRectangle::fromValues(0, 0, 3, 3)},
        {"empty span", TRectangle::fromValues(0, 0, 10, 1), {{-8, 5}}, "........../........../........../",
         TRectangle::fromValues(0, 0, 10, 1)},
    };
    for (const Case &c : cases) {
        TBooleanMap map;
        ASSERT_TRUE(map.resize(10, 3, false));
        map.clear();
        const TRectangle result = fillMapFromScanlineAreas(c.area, c.scanlines, map, nullptr);
        EXPECT_EQ(mapText(map), c.expected) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST(FillMapFromScanlineAreasTest, MaskClearsSpanPixelsOutsideIt)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(10, 1, false));
    map.fill(); // set before: the span's unmasked pixels are cleared, others stay
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(10, 1, false));
    mask.clear();
    mask.fill(TRectangle::fromValues(4, 0, 3, 1), true);
    fillMapFromScanlineAreas(TRectangle::fromValues(0, 0, 10, 1), {{2, 6}}, map, &mask);
    EXPECT_EQ(mapText(map), "##..###.##/");
}

TEST(FillMapFromScanlineAreasTest, AreaOutsideTheMapDoesNothing)
{
    TBooleanMap map;
    ASSERT_TRUE(map.resize(4, 4, false));
    map.clear();
    const TRectangle result =
        fillMapFromScanlineAreas(TRectangle::fromValues(10, 10, 3, 3), {{0, 3}, {0, 3}, {0, 3}}, map, nullptr);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(map.isEmpty());
}

// --- recordDifferences ---------------------------------------------------------------------------

TEST(FrameUtilsTest, RecordDifferencesMarksDifferingPixelsWithinTheArea)
{
    TFrame a;
    TFrame b;
    ASSERT_TRUE(a.resize(6, 2));
    ASSERT_TRUE(b.resize(6, 2));
    a.fill(1);
    b.fill(1);
    b.setPixel(0, 0, 2);
    b.setPixel(3, 0, 2);
    b.setPixel(5, 1, 2);
    TBooleanMap map;
    ASSERT_TRUE(map.resize(6, 2, false));
    map.clear();
    map.setValue(1, 1); // already set: stays set although the frames agree there
    TFrameUtils::recordDifferences(a, b, map, TRectangle::fromValues(1, 0, 10, 2));
    EXPECT_EQ(mapText(map), "...#../.#...#/");

    // A second frame or a map smaller than the first is never read or written past its end.
    TFrame small;
    ASSERT_TRUE(small.resize(2, 1));
    small.fill(9);
    TBooleanMap smallMap;
    ASSERT_TRUE(smallMap.resize(1, 1, false));
    smallMap.clear();
    TFrameUtils::recordDifferences(a, small, smallMap, a.getRectangle());
    EXPECT_EQ(mapText(smallMap), "#/");
}

} // namespace
