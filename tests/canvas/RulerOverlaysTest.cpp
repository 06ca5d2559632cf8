/*
 * Checks the cross-line overlays that mark symmetry on a project's canvas: how they are set up,
 * which project areas they report for redrawing and which canvas pixels they paint. The fixture
 * registers the overlay makers before it creates the project, so the project's element stack comes
 * with both symmetry overlays. Areas are in project pixels and painted positions in canvas pixels,
 * four to one, so a centre of (10.5, 3.0) appears at column 42 and row 12. The axis overlay takes
 * its lines from the symmetry settings when the stack prepares rendering, which therefore has to
 * come before its render.
 */
#include "canvas/RulerOverlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "TestCanvasView.h"
#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "project/Project.h"

namespace {

// Written as alpha, red, green and blue from the highest byte down, so 0xFF0000FF is opaque blue.
constexpr uint32_t black = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t blue = 0xFF0000FF;
constexpr uint32_t cyan = 0xFF00FFFF;

// A project of 20 x 10 pixels shown at 4 canvas pixels per project pixel on an 80 x 40 canvas
// filled black; the project's stack carries the two symmetry overlays.
class RulerOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedShowSymmetryAxis = appPresets.showSymmetryAxis;
        // The makers are global, so those in place are kept before the registration below replaces
        // them. The order of the two ids fixes the indices 0 and 1 used in TearDown().
        for (const QString &id : {symmetryAxisElementId, symmetryPositionSelectionElementId})
            FSavedMakers.push_back(projectCanvasElementMaker(id));
        registerProjectCanvasElementStack();
        registerRulerOverlays();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(20, 10, 1));
        view.canvasArea = TRectangle{0, 0, 80, 40};
        view.visibleCanvasArea = view.viewPortCanvas = TRectangle{0, 0, 80, 40};
        view.visibleProjectArea = view.viewPortProject = TRectangle{0, 0, 20, 10};
        view.scale = 4.0f;
        view.pixelSize = TPoint{1, 1};
        ASSERT_TRUE(bitmap.resize(80, 40, false));
        bitmap.fill(TPixel::fromDword(black));
    }
    void TearDown() override
    {
        // The project goes while the registrations it was created under still stand. The saved
        // makers return after the unregistering calls, so that these cannot undo them.
        project.reset();
        unregisterRulerOverlays();
        unregisterProjectCanvasElementStack();
        registerProjectCanvasElementMaker(symmetryAxisElementId, FSavedMakers[0]);
        registerProjectCanvasElementMaker(symmetryPositionSelectionElementId, FSavedMakers[1]);
        appPresets.showSymmetryAxis = FSavedShowSymmetryAxis;
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    TCanvasElementStack &stack() { return *project->canvasElementStack(); }
    template <typename T>
    T &element(const QString &id)
    {
        auto *found = dynamic_cast<T *>(stack().findElement(id));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    void render(TCanvasElement &overlay, const TRectangle &projectArea)
    {
        overlay.render(projectArea, bitmap, view);
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    }
    // The canvas pixels that are no longer black.
    std::vector<TPoint> paintedPixels() const
    {
        // Filled row by row, from left to right. The list is compared as a whole, so an expected
        // one has to be built in the same order.
        std::vector<TPoint> result;
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            for (int32_t x = 0; x < bitmap.getWidth(); ++x)
                if (pixel(x, y) != black)
                    result.push_back(TPoint(x, y));
        return result;
    }
    // Everything the stack has recorded for views in general, then forgets it.
    std::vector<TRectangle> takeRecordedAreas()
    {
        std::vector<TRectangle> result;
        // A null list counts as no areas. The order of recording is kept because the tests compare
        // it as well.
        if (const TRectangleList *areas = stack().updateAreaRecorder().get())
            for (int32_t i = 0; i < areas->count(); ++i)
                result.push_back(areas->get(i));
        stack().updateAreaRecorder().clear();
        return result;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    TFakeCanvasView view;
    TBaseBitmap bitmap;

private:
    bool FSavedShowSymmetryAxis = false;
    std::vector<TCanvasElementMaker> FSavedMakers;
};

TEST_F(RulerOverlaysTest, ProjectsGetBothSymmetryOverlaysVisibleBoundAndHidden)
{
    const struct {
        QString id;
        int32_t zOrderPosition;
        TRulerType rulerType;
        // The leading C8 is an alpha of 200, which the shading check of the axis test comes back
        // to.
        uint32_t color1;
    } cases[] = {{symmetryAxisElementId, 400, rtColor, 0xC80000FF},
                 {symmetryPositionSelectionElementId, 401, rtMultiColor, blue}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        auto &overlay = element<TRulerCrossLineCanvasOverlay>(c.id);
        EXPECT_EQ(overlay.zOrderPosition(), c.zOrderPosition);
        EXPECT_EQ(overlay.rulerType(), c.rulerType);
        EXPECT_EQ(overlay.color1().data, c.color1);
        EXPECT_TRUE(overlay.visible());
        EXPECT_TRUE(overlay.canvasViewBound());
        EXPECT_TRUE(overlay.crossCenter().isEmpty());
    }
    EXPECT_EQ(element<TRulerCrossLineCanvasOverlay>(symmetryPositionSelectionElementId).color2().data, cyan);
    EXPECT_NE(dynamic_cast<TSymmetryAxisCanvasOverlay *>(stack().findElement(symmetryAxisElementId)), nullptr);
}

// The areas are the project column and row the centre lies in (rounded down), across the project.
TEST_F(RulerOverlaysTest, ChangesRecordTheColumnAndRowOfOldAndNewCentre)
{
    auto &overlay = element<TRulerCrossLineCanvasOverlay>(symmetryPositionSelectionElementId);
    // Drops whatever the set-up recorded, so that the first comparison sees the first change
    // alone.
    takeRecordedAreas();
    const TRectangle column10{10, 0, 1, 10}, row3{0, 3, 20, 1}, column4{4, 0, 1, 10}, row7{0, 7, 20, 1};

    overlay.showCrossLine(TFloatPoint{10.5, 3.9});
    EXPECT_EQ(takeRecordedAreas(), (std::vector<TRectangle>{column10, row3}));
    // Showing the same centre again leaves the picture as it is, so nothing may be recorded.
    overlay.showCrossLine(TFloatPoint{10.5, 3.9});
    EXPECT_TRUE(takeRecordedAreas().empty());
    // A move has to erase the old cross as well as paint the new one, so the old column and row
    // are recorded ahead of the new pair.
    overlay.showCrossLine(TFloatPoint{4.0, 7.5});
    EXPECT_EQ(takeRecordedAreas(), (std::vector<TRectangle>{column10, row3, column4, row7}));

    overlay.setShowVerticalLine(false);
    EXPECT_EQ(takeRecordedAreas(), (std::vector<TRectangle>{column4}));
    overlay.setShowVerticalLine(false);
    EXPECT_TRUE(takeRecordedAreas().empty());
    overlay.setShowHorizontalLine(false);
    EXPECT_EQ(takeRecordedAreas(), (std::vector<TRectangle>{row7}));

    // Both lines are switched off by now, yet hiding still records the column and the row: it does
    // not depend on the line switches.
    overlay.hide();
    EXPECT_EQ(takeRecordedAreas(), (std::vector<TRectangle>{column4, row7}));
    EXPECT_TRUE(overlay.crossCenter().isEmpty());
    overlay.hide();
    EXPECT_TRUE(takeRecordedAreas().empty());
}

// A half-pixel centre lies on the canvas pixel the rounded conversion gives, right of / below the
// column and row its update area names; the enlarged clip still lets the line through there.
TEST_F(RulerOverlaysTest, SolidCrossSpansTheVisibleAreaAndStaysInsideTheUpdateAreas)
{
    TRulerCrossLineCanvasOverlay overlay(QStringLiteral("ruler"), 0, project.get(), rtColor);
    overlay.showCrossLine(TFloatPoint{10.5, 3.0});
    render(overlay, TRectangle{0, 0, 20, 10});
    std::vector<TPoint> expected;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 80; ++x)
            if (y == 12 || x == 42)
                expected.push_back(TPoint(x, y));
    EXPECT_EQ(paintedPixels(), expected);
    EXPECT_EQ(pixel(0, 12), white);
    EXPECT_EQ(pixel(42, 39), white);

    // Columns 2 to 4 cover canvas pixels 8 to 19 and the clip reaches one further, to 20, hence
    // the end 21. Column 10 covers 40 to 43 and reaches 44 the same way, which lets x = 42
    // through. Visible columns 5 to 14 limit the line itself to 20 to 59, without an extra pixel.
    const struct {
        const char *name;
        TRectangle visibleProjectArea;
        TRectangle updateArea;
        int32_t firstX, pastLastX; // of the horizontal line's pixels
        bool verticalDrawn;
    } cases[] = {
        {"update area of columns 2 to 4", {0, 0, 20, 10}, {2, 0, 3, 10}, 8, 21, false},
        {"visible columns 5 to 14", {5, 0, 10, 10}, {0, 0, 20, 10}, 20, 60, true},
        {"update area on the vertical line's column", {0, 0, 20, 10}, {10, 0, 1, 10}, 40, 45, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bitmap.fill(TPixel::fromDword(black));
        view.visibleProjectArea = c.visibleProjectArea;
        render(overlay, c.updateArea);
        for (int32_t x = 0; x < 80; ++x)
            EXPECT_EQ(pixel(x, 12) == white, x >= c.firstX && x < c.pastLastX) << x;
        // Row 30 is away from the horizontal line at row 12, so white there comes from the
        // vertical line.
        EXPECT_EQ(pixel(42, 30) == white, c.verticalDrawn);
    }
}

TEST_F(RulerOverlaysTest, ShownLinesOnlyAndNothingWhileHidden)
{
    TRulerCrossLineCanvasOverlay overlay(QStringLiteral("ruler"), 0, project.get(), rtColor);
    render(overlay, TRectangle{0, 0, 20, 10});
    EXPECT_TRUE(paintedPixels().empty());

    overlay.showCrossLine(TFloatPoint{2.0, 2.0});
    overlay.setShowHorizontalLine(false);
    render(overlay, TRectangle{0, 0, 20, 10});
    // One vertical line over the full canvas height of 40 pixels, at column 2 * 4 = 8.
    EXPECT_EQ(paintedPixels().size(), 40u);
    EXPECT_EQ(pixel(8, 0), white);

    bitmap.fill(TPixel::fromDword(black));
    overlay.hide();
    render(overlay, TRectangle{0, 0, 20, 10});
    EXPECT_TRUE(paintedPixels().empty());
}

// The dashes change colour every 4 canvas pixels counted from the line's start, whichever part
// of the line an update redraws.
TEST_F(RulerOverlaysTest, DashedCrossAlternatesBlueAndCyanTheSameInPartialRedraws)
{
    auto &overlay = element<TRulerCrossLineCanvasOverlay>(symmetryPositionSelectionElementId);
    overlay.showCrossLine(TFloatPoint{10.5, 3.0});
    render(overlay, TRectangle{0, 0, 20, 10});
    // The vertical line is drawn last and keeps the crossing.
    for (int32_t x = 0; x < 80; ++x) {
        // The two patterns disagree at the crossing: x = 42 gives 42 / 4 = 10, an even dash and
        // blue, while y = 12 gives 3, an odd dash and cyan. The vertical line's cyan stays.
        if (x != 42) {
            EXPECT_EQ(pixel(x, 12), (x / 4) % 2 == 0 ? blue : cyan) << x;
        }
    }
    for (int32_t y = 0; y < 40; ++y)
        EXPECT_EQ(pixel(42, y), (y / 4) % 2 == 0 ? blue : cyan) << y;

    std::vector<uint32_t> full;
    for (int32_t x = 0; x < 80; ++x)
        full.push_back(pixel(x, 12));
    bitmap.fill(TPixel::fromDword(black));
    // Columns 3 and 4 redraw pixels 12 to 20. Counted from the line's start, pixel 12 lies in dash
    // 3 and is cyan; a pattern restarted at the redrawn part would begin with blue there.
    render(overlay, TRectangle{3, 0, 2, 10});
    for (int32_t x = 12; x < 21; ++x)
        EXPECT_EQ(pixel(x, 12), full[size_t(x)]) << x;
}

// The axis overlay is semi-transparent: it shades the canvas below rather than replacing it.
TEST_F(RulerOverlaysTest, AxisFollowsTheSymmetrySettingsBeforeEachRender)
{
    auto &axis = element<TSymmetryAxisCanvasOverlay>(symmetryAxisElementId);
    TSymmetry &symmetry = *project->symmetry();
    // The lines fall on column 24 and row 8, so the pixels read below, (60, 8) and (24, 30), lie
    // on one line each and away from the crossing.
    symmetry.setCenter(TFloatPoint{6.0, 2.0});
    // An x mirror swaps left and right, so its axis is the vertical line; a y mirror has the
    // horizontal one. The remaining types show both.
    const struct {
        const char *name;
        bool showSymmetryAxis, enabled;
        TSymmetryType type;
        bool horizontal, vertical;
    } cases[] = {
        {"x mirror", true, true, stXMirror, false, true},
        {"y mirror", true, true, stYMirror, true, false},
        {"xy mirror", true, true, stXYMirror, true, true},
        {"multi-dot mirror", true, true, stMultiDotMirror, true, true},
        {"multi-dot cyclic", true, true, stMultiDotCyclic, true, true},
        {"symmetry off", true, false, stXYMirror, false, false},
        {"axes not wanted", false, true, stXYMirror, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        appPresets.showSymmetryAxis = c.showSymmetryAxis;
        symmetry.setEnabled(c.enabled);
        symmetry.setSymmetryType(c.type);
        bitmap.fill(TPixel::fromDword(black));
        // Brings the preset and the symmetry settings into the overlay. Without it the render
        // would still use the lines of the round before.
        stack().prepareRendering();
        render(axis, TRectangle{0, 0, 20, 10});
        EXPECT_EQ(axis.showHorizontalLine(), c.horizontal);
        EXPECT_EQ(axis.showVerticalLine(), c.vertical);
        EXPECT_EQ(pixel(60, 8) != black, c.horizontal);
        EXPECT_EQ(pixel(24, 30) != black, c.vertical);
    }
    // The last two cases show no line, but the centre is still set: the axes are turned off
    // through the line switches and not by emptying the centre.
    EXPECT_EQ(axis.crossCenter().Fx, 6.0);

    appPresets.showSymmetryAxis = true;
    symmetry.setEnabled(true);
    symmetry.setCenter(TFloatPoint{3.0, 5.0});
    bitmap.fill(TPixel::fromDword(black));
    stack().prepareRendering();
    render(axis, TRectangle{0, 0, 20, 10});
    // The vertical line is now at x = 12 and the crossing at y = 20, so (12, 0) is painted by one
    // line. Blue 255 at alpha 200 over black gives 255 * 200 / 255 = 200, with 2 allowed for
    // rounding.
    const TPixel shaded = TPixel::fromDword(pixel(12, 0));
    EXPECT_EQ(shaded.alpha, 255);
    EXPECT_EQ(shaded.red, 0);
    EXPECT_EQ(shaded.green, 0);
    EXPECT_NEAR(shaded.blue, 200, 2);
}

} // namespace
