#include "tools/SprayTool.h"

#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "core/Random.h"
#include "core/SharedGlobalUIValues.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace {

constexpr uint8_t kBackground = 50;
constexpr uint8_t kForeground = 200;
constexpr uint8_t kBackColor = 100;

using TPoints = std::vector<TPoint>;

// The next value of the program's generator, seeded with seed and advanced by steps draws.
int32_t valueAfterDraws(uint32_t seed, int32_t steps)
{
    setRandomSeed(seed);
    for (int32_t i = 0; i < steps; ++i)
        random(1000);
    return random(1 << 30);
}

// A 16 x 12 project of one frame filled with kBackground whose palette is a grey ramp (index i
// is (i, i, i)), so a blend lands on the index of the mixed grey; a one-pixel brush; the test
// drawing framework; the presets and paint-mode settings the tool reads, each put back at the end.
class SprayToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FSavedPresets = appPresets;
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        sharedGlobalUIValues->setForegroundDrawingColor(kForeground);
        sharedGlobalUIValues->setBackgroundDrawingColor(kBackColor);
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        appPresets.brushSprayType = stAirBrush;
        appPresets.brushSprayRadius = 1;
        appPresets.brushSprayPressure = 100;
        appPresets.brushSprayFlat = false;

        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, 1));
        color()->fill(kBackground);
        TRGBTable8 &palette = *color()->getRgbTablePtr();
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        project->backupActiveFrameData();
        project->operationHistory()->clear();

        brush = std::make_unique<TBitmapBrush>();
        ASSERT_TRUE(brush->resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush->getFrame(fctIndexedColor, 1)->fill(kForeground);
        brush->setColors(kForeground, 0);
        brush->handle.handleType = bhtTopLeft;
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        tool = std::make_unique<TSprayTool>(nullptr);
        tool->prepare();
    }
    void TearDown() override
    {
        tool.reset();
        framework.reset();
        brush.reset();
        project.reset();
        paintModeSettings = std::move(FSavedPaintModeSettings);
        sharedGlobalUIValues = std::move(FSavedUiValues);
        appPresets = FSavedPresets;
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    TFrame *alpha() const { return project->getSelectedFramePlane(fctAlpha); }
    TPoints changed() const
    {
        TPoints result;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                if (color()->getPixel(x, y) != kBackground)
                    result.emplace_back(x, y);
        return result;
    }
    int32_t historyCount() const { return project->operationHistory()->getCount() - 1; }
    void click(double x, double y, TCursorDrawAction action = cdaForeground)
    {
        tool->cursorStartDraw(action, TFloatPoint{x, y});
        tool->cursorEndDraw(TFloatPoint{x, y});
    }

    THistoryTestEnvironment FEnvironment;
    TAppPresets FSavedPresets;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<TSprayTool> tool;
};

} // namespace

TEST(RandomTest, SeededSequencesRepeatAndStayInRange)
{
    setRandomSeed(42);
    std::vector<int32_t> first;
    for (int32_t i = 0; i < 200; ++i)
        first.push_back(random(7));
    setRandomSeed(42);
    std::set<int32_t> seen;
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t value = random(7);
        EXPECT_EQ(value, first[size_t(i)]);
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 7);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u); // every value turns up
    EXPECT_EQ(random(0), 0);
    EXPECT_EQ(random(-5), 0);
    EXPECT_EQ(random(1), 0);
}

TEST_F(SprayToolTest, WeightTableFollowsTheRadiusPreference)
{
    struct TCase {
        int32_t radius;
        int32_t expectedRadius;
        TPoint lastWeighted; // the farthest distance along the axis with a weight
    };
    // Radius 1: only the centre; radius 10: the weights end at about 0.82 x the radius; above 255
    // the radius is 255. Each case follows a larger radius, whose weights must not linger.
    const TCase cases[] = {{20, 20, {16, 0}}, {1, 1, {0, 0}}, {10, 10, {8, 0}}, {300, 255, {208, 0}}, {3, 3, {2, 0}}};
    for (const TCase &c : cases) {
        appPresets.brushSprayRadius = c.radius;
        click(5, 5);
        EXPECT_EQ(tool->sprayRadius(), c.expectedRadius) << c.radius;
        EXPECT_FLOAT_EQ(tool->gaussWeight(0, 0), 1.0f) << c.radius;
        EXPECT_GT(tool->gaussWeight(c.lastWeighted.x, 0), 0.0f) << c.radius;
        EXPECT_GT(tool->gaussWeight(0, c.lastWeighted.x), 0.0f) << c.radius;
        EXPECT_EQ(tool->gaussWeight(c.lastWeighted.x + 1, 0), 0.0f) << c.radius;
        EXPECT_EQ(tool->gaussWeight(c.expectedRadius, 0), 0.0f) << c.radius;
    }
}

TEST_F(SprayToolTest, AirbrushDabBlendsByWeightAndPressureAsOneUndoStep)
{
    struct TCase {
        int32_t pressure;
        TCursorDrawAction action;
        uint8_t expected; // the centre's grey after one dab on kBackground
    };
    const TCase cases[] = {
        {100, cdaForeground, kForeground},
        {50, cdaForeground, 125}, // half way from 50 to 200
        {100, cdaBackground, kBackColor},
    };
    for (const TCase &c : cases) {
        appPresets.brushSprayPressure = c.pressure;
        click(5.5, 7.2, c.action);
        // Radius 1: a 2 x 2 dab whose only weight is its centre.
        EXPECT_EQ(changed(), (TPoints{{5, 7}})) << c.pressure;
        EXPECT_EQ(color()->getPixel(5, 7), c.expected) << c.pressure;
        EXPECT_EQ(historyCount(), 1);
        EXPECT_TRUE(tool->modifiedArea().isEmpty());
        project->operationHistory()->undo();
        EXPECT_TRUE(changed().empty());
        project->operationHistory()->clear();
    }
}

// With an alpha plane the airbrush blends the colour as without one and unites the dab's weight
// (w x 255, rounded) into the alpha; with the alpha plane edited alone only the alpha changes.
TEST_F(SprayToolTest, AirbrushWithAlphaUnitesTheWeightIntoTheAlpha)
{
    struct TCase {
        const char *name;
        TPlaneEditMode mode;
        int32_t pressure;
        uint8_t alphaBefore;
        uint8_t color;
        uint8_t alpha;
    };
    const TCase cases[] = {
        {"full pressure on a transparent pixel", pemColorAndAlpha, 100, 0, kForeground, 255},
        {"half pressure on a transparent pixel", pemColorAndAlpha, 50, 0, 125, 128},
        {"half pressure on an opaque pixel", pemColorAndAlpha, 50, 255, 125, 255},
        {"the alpha plane alone", pemAlphaOnly, 50, 0, kBackground, 128},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, 1));
        framework->project = project.get();
        ASSERT_TRUE(project->enableAlpha(true, 8));
        color()->fill(kBackground);
        TRGBTable8 &palette = *color()->getRgbTablePtr();
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        alpha()->fill(c.alphaBefore);
        project->getLayerStack().setPlaneEditMode(c.mode);
        project->backupActiveFrameData();
        appPresets.brushSprayPressure = c.pressure;
        click(5.5, 7.2);
        EXPECT_EQ(color()->getPixel(5, 7), c.color);
        EXPECT_EQ(alpha()->getPixel(5, 7), c.alpha);
        // The dab's other pixels have no weight at radius 1.
        EXPECT_EQ(alpha()->getPixel(6, 7), c.alphaBefore);
        EXPECT_EQ(color()->getPixel(6, 7), kBackground);
    }
}

// A blend whose nearest colour merely looks like the transparent colour would punch a hole in
// the picture: the pixel keeps its colour. Painting in that very look is what the user asked for.
TEST_F(SprayToolTest, AirbrushKeepsAPixelWhoseBlendLooksTransparent)
{
    constexpr uint8_t transparent = 100; // (100, 100, 100) on the grey ramp
    constexpr uint8_t lookAlike = 7;
    struct TCase {
        const char *name;
        bool lookAlikeInPalette;
        uint8_t paint;
        int32_t pressure;
        bool kept;
    };
    const TCase cases[] = {
        {"the half-way grey has only the look-alike", true, 140, 50, true},
        {"the half-way grey has its neighbours", false, 140, 50, false},
        {"painting in the transparent colour's look", true, lookAlike, 100, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        color()->fill(60);
        TRGBTable8 &palette = *color()->getRgbTablePtr();
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        if (c.lookAlikeInPalette)
            palette[lookAlike] = palette[transparent];
        project->getLayerStack().getActiveLayer()->setTransparentColor(transparent);
        project->backupActiveFrameData();
        sharedGlobalUIValues->setForegroundDrawingColor(c.paint);
        appPresets.brushSprayPressure = c.pressure;
        click(5.5, 7.2);
        const uint8_t after = color()->getPixel(5, 7);
        if (c.kept) {
            EXPECT_EQ(after, 60);
        } else {
            EXPECT_NE(after, 60);
            EXPECT_NE(after, transparent);
        }
        if (c.paint == lookAlike) {
            EXPECT_EQ(after, lookAlike);
        }
    }
}

TEST_F(SprayToolTest, StrokeSpraysEveryLinePixelButNotAgainWithinThePixel)
{
    appPresets.brushSprayPressure = 20;
    tool->cursorStartDraw(cdaForeground, TFloatPoint{2, 3});
    const uint8_t once = color()->getPixel(2, 3);
    EXPECT_EQ(once, 80); // 50 + 0.2 x 150
    tool->cursorMove(TFloatPoint{2.7, 3.9});
    EXPECT_EQ(color()->getPixel(2, 3), once);
    tool->cursorMove(TFloatPoint{5, 3});
    tool->cursorEndDraw(TFloatPoint{5, 3});
    // The segment sprays from its start again: the start accumulates a second dab.
    EXPECT_EQ(changed(), (TPoints{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    EXPECT_GT(color()->getPixel(2, 3), once);
    EXPECT_EQ(color()->getPixel(4, 3), once);
    EXPECT_EQ(historyCount(), 1);
}

// A move redraws the spray areas of its own line, not everything sprayed since the press: the
// cost of a move must not grow with the length of the stroke.
TEST_F(SprayToolTest, EachMoveShowsOnlyWhatItSprayed)
{
    tool->cursorStartDraw(cdaForeground, TFloatPoint{2, 3});
    for (int32_t x = 3; x <= 10; ++x)
        tool->cursorMove(TFloatPoint{double(x), 3});
    framework->clearViewRecords();
    tool->cursorMove(TFloatPoint{12, 3});
    // The spray areas (radius 1) at the line's two ends: x 9 to 12, rows 2 and 3.
    EXPECT_EQ(framework->plannedUnion(vumAll), TRectangle::fromValues(9, 2, 4, 2));
    tool->cursorEndDraw(TFloatPoint{12, 3});
    TPoints sprayed;
    for (int32_t x = 2; x <= 12; ++x)
        sprayed.emplace_back(x, 3);
    EXPECT_EQ(changed(), sprayed);
    EXPECT_EQ(historyCount(), 1);
}

TEST_F(SprayToolTest, OtherButtonCancelsTheStroke)
{
    tool->cursorStartDraw(cdaForeground, TFloatPoint{2, 3});
    tool->cursorMove(TFloatPoint{6, 3});
    ASSERT_FALSE(changed().empty());
    tool->cursorStartDraw(cdaBackground, TFloatPoint{6, 3});
    tool->cursorEndDraw(TFloatPoint{6, 3});
    EXPECT_TRUE(changed().empty());
    EXPECT_EQ(historyCount(), 0);
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
}

TEST_F(SprayToolTest, TransparencyLockProtectsItsPixels)
{
    struct TCase {
        const char *name;
        bool alphaOnly;
        TTransparencyLockType lockType;
        bool firstProtected;  // the pixel at (2, 2): transparent colour 0, or alpha 0
        bool secondProtected; // the pixel at (6, 2): an image colour, or alpha 100
    };
    const TCase cases[] = {
        {"colour, transparent locked", false, tlTransparent, true, false},
        {"colour, image locked", false, tlImage, false, true},
        {"alpha alone, transparent locked", true, tlTransparent, true, false},
        {"alpha alone, image locked", true, tlImage, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        tool = std::make_unique<TSprayTool>(nullptr);
        tool->prepare();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, 1));
        framework->project = project.get();
        color()->fill(kBackground);
        TRGBTable8 &palette = *color()->getRgbTablePtr();
        for (int32_t i = 0; i < 256; ++i)
            palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        color()->setPixel(2, 2, 0);
        if (c.alphaOnly) {
            ASSERT_TRUE(project->enableAlpha(true, 8));
            alpha()->fill(100);
            alpha()->setPixel(2, 2, 0);
            project->getLayerStack().setPlaneEditMode(pemAlphaOnly);
        } else {
            project->getLayerStack().getActiveLayer()->setTransparentColor(0);
        }
        project->backupActiveFrameData();
        paintModeSettings->transparencyLockEnabled = true;
        paintModeSettings->transparencyLockType = c.lockType;

        const TFrame *plane = c.alphaOnly ? alpha() : color();
        const uint8_t first = plane->getPixel(2, 2);
        const uint8_t second = plane->getPixel(6, 2);
        click(2, 2);
        click(6, 2);
        EXPECT_EQ(plane->getPixel(2, 2) == first, c.firstProtected);
        EXPECT_EQ(plane->getPixel(6, 2) == second, c.secondProtected);
        if (c.alphaOnly) { // the colour plane is not edited
            EXPECT_EQ(color()->getPixel(6, 2), kBackground);
        }
    }
}

TEST_F(SprayToolTest, DotSprayStampsAsManyDotsAsPressureAndRadiusAsk)
{
    appPresets.brushSprayType = stDots;
    appPresets.brushSprayRadius = 10;
    struct TCase {
        bool flat;
        int32_t pressure;
        int32_t draws; // a distance and an angle per dot; the centre dot's random(0) draws nothing
    };
    const TCase cases[] = {
        {true, 1, 2},     // one pass of trunc(10 x 1 / 200) + 1 = 1 dot
        {false, 1, 21},   // one pass of radius + 1 = 11 dots
        {true, 100, 72},  // six passes of six dots
        {false, 100, 126}, // six passes of eleven
    };
    constexpr uint32_t seed = 1234;
    for (const TCase &c : cases) {
        appPresets.brushSprayFlat = c.flat;
        appPresets.brushSprayPressure = c.pressure;
        setRandomSeed(seed);
        click(8, 6);
        const int32_t next = random(1 << 30);
        EXPECT_EQ(next, valueAfterDraws(seed, c.draws)) << c.flat << " " << c.pressure;
        EXPECT_FALSE(changed().empty());
        for (const TPoint &p : changed()) {
            EXPECT_LE(std::abs(p.x - 8), 10);
            EXPECT_LE(std::abs(p.y - 6), 10);
        }
        EXPECT_EQ(historyCount(), 1);
        project->operationHistory()->undo();
        project->operationHistory()->clear();
    }
}
