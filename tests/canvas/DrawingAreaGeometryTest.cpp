/*
 * Checks the zoom, scroll and coordinate arithmetic of a drawing area without a window or a
 * bitmap. The tests build a geometry through makeView, which fixes the panel size, then change
 * zoom, centre or scroll position and read back view ports, bar states and converted points.
 * Fractional results are mostly cut to whole pixels before they are compared, because a canvas
 * pixel can fall anywhere inside a project pixel. Where renders or scroll events are counted, the
 * callback is attached after the starting view is laid out, so the count covers the tested calls
 * alone. The expected numbers depend on the panel constants below.
 */
#include "canvas/DrawingAreaGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QLocale>

namespace {

// A 400 x 300 panel with 16-pixel scroll bars: the visible canvas area is (50, 50, 384, 284), the
// paint box 500 x 400 and the canvas centre (242, 192).
constexpr int32_t panelWidth = 400;
constexpr int32_t panelHeight = 300;
constexpr int32_t barSize = 16;
// Half the visible area added to its corner: 50 + 384 / 2 = 242 and 50 + 284 / 2 = 192.
const TPoint canvasCenter(242, 192);

// The pan flag and bar sizes are set before the project and panel size, so they are in place when
// the view is laid out. No callback is attached here, so this setup does not reach a test's
// counters.
TDrawingAreaGeometry makeView(TPoint projectSize, TPoint pixelSize = TPoint(1, 1), bool pan = false)
{
    TDrawingAreaGeometry geometry(QStringLiteral("workWindow"));
    geometry.panAroundCanvas = pan;
    geometry.setScrollBarSizes(barSize, barSize);
    geometry.setProject(projectSize, pixelSize);
    geometry.setPanelSize(panelWidth, panelHeight);
    return geometry;
}

// Cuts toward zero, so 500.9 and 500.2 both give 500. A value between -1 and 0 also becomes 0, so
// a point just outside the top left corner compares equal to pixel 0.
TPoint truncated(TFloatPoint p)
{
    return TPoint(int32_t(std::trunc(p.Fx)), int32_t(std::trunc(p.Fy)));
}

// The zoom label uses the user's decimal separator; the cases pin it to '.'.
class ZoomLabelLocale : public ::testing::Test {
protected:
    // QLocale() copies the current default. That default is shared by the whole process, so
    // TearDown has to put it back for the tests that run later.
    void SetUp() override
    {
        FSaved = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(FSaved); }

private:
    QLocale FSaved;
};

// Value 63 is 1:1. Above it the factor is value - 62 (66 gives 4x), below it 1 / (64 - value) (54
// gives 1/10). Values are held to 0..127, and 127 shares the 64x of 126. With allowBelowOne off
// the lower limit is 63, so 0 and 62 both end at 1:1. Labels below 10% keep one decimal: 1/11
// reads 9.1%, while 1/3 reads 33%.
TEST_F(ZoomLabelLocale, ZoomValuesGiveFactorsAndLabels)
{
    struct TCase {
        int32_t value;
        bool allowBelowOne;
        int32_t expectedValue;
        float factor;
        const char *label;
    };
    const TCase cases[] = {
        {63, true, 63, 1.0f, "x1"},
        {64, true, 64, 2.0f, "x2"},
        {66, true, 66, 4.0f, "x4"},
        {126, true, 126, 64.0f, "x64"},
        {127, true, 127, 64.0f, "x64"},
        {500, true, 127, 64.0f, "x64"},
        {62, true, 62, 0.5f, "50%"},
        {61, true, 61, 1.0f / 3, "33%"},
        {54, true, 54, 0.1f, "10%"},
        {53, true, 53, 1.0f / 11, "9.1%"},
        {0, true, 0, 1.0f / 64, "1.6%"},
        {-5, true, 0, 1.0f / 64, "1.6%"},
        {0, false, 63, 1.0f, "x1"},
        {62, false, 63, 1.0f, "x1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " below one " << c.allowBelowOne);
        TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
        geometry.allowBelowOne = c.allowBelowOne;
        geometry.setZoomValue(c.value);
        EXPECT_EQ(geometry.getZoomValue(), c.expectedValue);
        EXPECT_FLOAT_EQ(geometry.zoomFactor(), c.factor);
        EXPECT_EQ(geometry.zoomLabel(), QString::fromLatin1(c.label));
    }
}

TEST(DrawingAreaGeometryTest, FactorsMapToTheLargestStepNotAboveThem)
{
    struct TCase {
        float factor;
        int32_t value;
    };
    // 2.7 falls back to 2x (64). 0.3 is less than 1/3, so it drops to 1/4, which is value 64 - 4 =
    // 60. A factor of zero has no step below it and gives 1:1.
    const TCase cases[] = {{1.0f, 63}, {0.0f, 63}, {2.7f, 64}, {64.0f, 126}, {0.3f, 60}, {0.5f, 62}, {0.26f, 60}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(TDrawingAreaGeometry::getZoomValueForFactor(c.factor), c.value);
    }
}

TEST(DrawingAreaGeometryTest, ZoomStepsWidenAboveFiveTimes)
{
    // The default allows factors below 1:1, which the zooming-out loop relies on for its last two
    // steps.
    TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
    geometry.setZoomValue(63);
    std::vector<float> zoomingIn;
    // getNextZoomValue just returns a value; the view changes when setZoomValue gets it. Twelve
    // steps lead from 1x to 64x because single steps end at 6x and the gaps then grow.
    for (int i = 0; i < 12; ++i) {
        geometry.setZoomValue(geometry.getNextZoomValue(1));
        zoomingIn.push_back(geometry.zoomFactor());
    }
    EXPECT_EQ(zoomingIn, (std::vector<float>{2, 3, 4, 5, 6, 8, 12, 16, 24, 32, 48, 64}));

    std::vector<float> zoomingOut;
    // Two more steps than on the way in, so the walk passes 1:1 and reaches 1/3. It visits the
    // same factors in reverse, so zooming in and out again does not drift.
    for (int i = 0; i < 14; ++i) {
        geometry.setZoomValue(geometry.getNextZoomValue(-1));
        zoomingOut.push_back(geometry.zoomFactor());
    }
    EXPECT_EQ(zoomingOut,
              (std::vector<float>{48, 32, 24, 16, 12, 8, 6, 5, 4, 3, 2, 1, 0.5f, 1.0f / 3}));

    // Below 6x the delta counts; the results are left for setZoomValue to clamp.
    geometry.setZoomValue(63);
    EXPECT_EQ(geometry.getNextZoomValue(3), 66);
    EXPECT_EQ(geometry.getNextZoomValue(-100), -37);
    // Value 73 is 11x, which is not one of the wide steps. Only the direction of the delta matters
    // here: +5 goes to the next step, 12x (74), and -5 to the one below, 8x (70).
    geometry.setZoomValue(73);
    EXPECT_EQ(geometry.getNextZoomValue(5), 74);
    EXPECT_EQ(geometry.getNextZoomValue(-5), 70);
}

TEST(DrawingAreaGeometryTest, ASmallProjectIsCentredWithBothBarsDisabled)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(100, 50));
    // Value 64 is 2x. The port starts at 50 + (384 - 200) / 2 = 142 across and 50 + (284 - 100) /
    // 2 = 142 down.
    geometry.setZoomValueAndCenter(64, TFloatPoint::from(50, 25));
    // 200 x 100 canvas pixels centred in the 384 x 284 visible area.
    EXPECT_EQ(geometry.getViewPortCanvas(), TRectangle::fromValues(142, 142, 200, 100));
    EXPECT_EQ(geometry.getViewPortProject(), TRectangle::fromValues(100, 50));
    EXPECT_EQ(geometry.visibleProjectArea(), TRectangle::fromValues(100, 50));
    EXPECT_FALSE(geometry.horizontalScrollBar().enabled);
    EXPECT_FALSE(geometry.verticalScrollBar().enabled);
    // A disabled bar stays visible, so there being nothing to scroll does not hide it.
    EXPECT_TRUE(geometry.horizontalScrollBar().visible);
}

TEST(DrawingAreaGeometryTest, CentringPutsTheCentreUnderTheCanvasCentre)
{
    struct TCase {
        int32_t zoomValue;
        TFloatPoint center;
        bool pan;
    };
    // The last case sets the centre 20 pixels from the left edge, while half the visible width at
    // 8x is 192 / 8 = 24 project pixels. The view then reaches past the project, which the pan
    // flag permits.
    const TCase cases[] = {
        {63, TFloatPoint::from(500, 400), false}, {66, TFloatPoint::from(500, 400), false},
        {70, TFloatPoint::from(321.7, 222.2), false}, {62, TFloatPoint::from(500, 400), false},
        {66, TFloatPoint::from(500, 400), true},  {70, TFloatPoint::from(20, 30), true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoomValue << " at " << c.center.Fx << " pan " << c.pan);
        TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800), TPoint(1, 1), c.pan);
        geometry.setZoomValueAndCenter(c.zoomValue, c.center);
        EXPECT_EQ(truncated(geometry.canvasToProject(canvasCenter)), truncated(c.center));
        EXPECT_EQ(truncated(geometry.getZoomCenter()), truncated(c.center));
        const TRectangle project = TRectangle::fromValues(1000, 800);
        // The ports must stay within the project even when the requested centre puts part of the
        // view beyond its edge.
        EXPECT_TRUE(project.isCovering(geometry.getViewPortProject()));
        EXPECT_TRUE(project.isCovering(geometry.visibleProjectArea()));
        EXPECT_TRUE(geometry.horizontalScrollBar().enabled);
    }
}

TEST(DrawingAreaGeometryTest, AlignedZoomKeepsThePixelUnderTheCursor)
{
    struct TCase {
        int32_t from;
        int32_t to;
        TPoint canvasPos;
    };
    const TCase cases[] = {
        {63, 66, TPoint(150, 120)}, {66, 70, TPoint(300, 250)}, {70, 66, TPoint(100, 100)},
        {66, 62, TPoint(242, 192)}, {63, 64, TPoint(400, 300)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.canvasPos.x << "," << c.canvasPos.y);
        // The project is large and the starting centre far from its edges, so no limit at the
        // border can shift the pixel under the cursor.
        TDrawingAreaGeometry geometry = makeView(TPoint(2000, 1500));
        geometry.setZoomValueAndCenter(c.from, TFloatPoint::from(1000, 700));
        const TPoint before = truncated(geometry.canvasToProject(c.canvasPos));
        int renders = 0;
        // Attached after the centring above, so the single render expected below belongs to
        // setZoomValueAligned: zoom and position change together and are drawn once.
        geometry.onRenderCanvasOnViewPortChanges = [&renders] { ++renders; };
        geometry.setZoomValueAligned(c.to, c.canvasPos, false);
        EXPECT_EQ(geometry.getZoomValue(), c.to);
        EXPECT_EQ(truncated(geometry.canvasToProject(c.canvasPos)), before);
        EXPECT_EQ(renders, 1);
    }
}

TEST(DrawingAreaGeometryTest, ScrollBarsMoveTheViewPorts)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
    geometry.setZoomValueAndCenter(63, TFloatPoint::from(500, 400));
    // The margin is scrollable space, in project pixels, before and after the project. Position g
    // therefore shows the project's left edge at the paint box's left edge, and g + 100 shows
    // column 100 there.
    const int32_t g = geometry.horizontalProjectMargin();
    ASSERT_GT(g, 0);
    const TDrawingAreaScrollBarState &bar = geometry.horizontalScrollBar();
    EXPECT_EQ(bar.maximum, 1000 + 2 * g + barSize - 1);
    // At 1:1 a page is the paint box width of 500 pixels, not the visible 384.
    EXPECT_EQ(bar.pageSize, 500);
    // The position the centring gave leads back to the same view.
    const TRectangle centred = geometry.getViewPortProject();
    geometry.scrollBarHorizontalChange(bar.position);
    EXPECT_EQ(geometry.getViewPortProject(), centred);

    std::vector<TRectangle> scrolledTo;
    // Set after the round trip above, so the list starts with the next scroll.
    geometry.onScrolled = [&scrolledTo](const TRectangle &area) { scrolledTo.push_back(area); };
    geometry.scrollBarHorizontalChange(g + 100);
    EXPECT_EQ(geometry.getViewPortProject().left, 100);
    EXPECT_EQ(geometry.getViewPortCanvas().left, 0);
    ASSERT_EQ(scrolledTo.size(), 1u);
    EXPECT_EQ(scrolledTo[0], geometry.visibleProjectArea());
    // The visible area starts 50 canvas pixels into the paint box.
    EXPECT_EQ(scrolledTo[0].left, 150);

    // Before the project's left edge the canvas port moves instead.
    geometry.scrollBarHorizontalChange(g - 10);
    EXPECT_EQ(geometry.getViewPortProject().left, 0);
    EXPECT_EQ(geometry.getViewPortCanvas().left, 10);

    // Past the end the position is pulled back to the last full page.
    geometry.scrollBarVerticalChange(100000);
    const TDrawingAreaScrollBarState &vertical = geometry.verticalScrollBar();
    EXPECT_EQ(vertical.position, vertical.maximum - vertical.pageSize + 1);
    // At the last page the port still ends within the 800 project rows.
    EXPECT_LE(geometry.getViewPortProject().top + geometry.getViewPortProject().height, 800);
}

TEST(DrawingAreaGeometryTest, ZoomCenterChangesOnlyWithItsWholePart)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
    geometry.setZoomValueAndCenter(66, TFloatPoint::from(500, 400));
    int renders = 0;
    geometry.onRenderCanvasOnViewPortChanges = [&renders] { ++renders; };
    const TRectangle before = geometry.getViewPortProject();

    // (500.9, 400.2) has the same whole part as the current centre, so it counts as no change. An
    // empty centre and one with a NaN coordinate are ignored, and the old centre stays.
    geometry.setZoomCenter(TFloatPoint::from(500.9, 400.2));
    geometry.setZoomCenter(TFloatPoint::asEmpty());
    geometry.setZoomCenter(TFloatPoint::from(std::nan(""), 10));
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(geometry.getViewPortProject(), before);
    EXPECT_EQ(truncated(geometry.getZoomCenter()), TPoint(500, 400));

    geometry.setZoomCenter(TFloatPoint::from(300, 200));
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(truncated(geometry.canvasToProject(canvasCenter)), TPoint(300, 200));
}

TEST(DrawingAreaGeometryTest, FocusAreaMovesOnlyForHiddenAreas)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
    geometry.setZoomValueAndCenter(63, TFloatPoint::from(500, 400));
    // At 1:1 around (500, 400) this is 384 x 284 pixels starting at (308, 258), so an area 10
    // pixels inside it is already in view.
    const TRectangle visible = geometry.visibleProjectArea();
    geometry.focusArea(TRectangle::fromValues(visible.left + 10, visible.top + 10, 20, 20));
    EXPECT_EQ(geometry.visibleProjectArea(), visible);

    geometry.focusArea(TRectangle::fromValues(900, 700, 20, 20));
    EXPECT_TRUE(geometry.visibleProjectArea().isCovering(TRectangle::fromValues(900, 700, 20, 20)));
    // Near the corner the centre is held half a view inside the project.
    geometry.focusArea(TRectangle::fromValues(990, 790, 10, 10));
    // Half of the visible 384 x 284 is 192 x 142, so the centre stops at (808, 658) and the view
    // ends exactly at the project's corner.
    EXPECT_EQ(truncated(geometry.getZoomCenter()), TPoint(1000 - 192, 800 - 142));
}

// The factor comes from the 500 x 400 paint box, not the smaller visible area: 100 x 100 gives
// min(5, 4) = 4x (66), and 50 x 40 gives 10x (72). An empty rectangle is treated like one outside
// the project.
TEST(DrawingAreaGeometryTest, ZoomToFitsTheRectangleOnThePaintBox)
{
    struct TCase {
        TRectangle rectangle;
        int32_t zoomValue;
        TPoint center;
    };
    const TCase cases[] = {
        {TRectangle::fromValues(0, 0, 100, 100), 66, TPoint(50, 50)},
        {TRectangle::fromValues(200, 100, 50, 40), 72, TPoint(225, 120)},
        // Wholly outside: the whole project, 500 x 400 over 1000 x 800.
        {TRectangle::fromValues(5000, 5000, 10, 10), 62, TPoint(500, 400)},
        {TRectangle::fromValues(0, 0, 0, 0), 62, TPoint(500, 400)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rectangle.left << "," << c.rectangle.top);
        TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800), TPoint(1, 1), true);
        geometry.zoomTo(c.rectangle);
        EXPECT_EQ(geometry.getZoomValue(), c.zoomValue);
        EXPECT_EQ(truncated(geometry.canvasToProject(canvasCenter)), c.center);
    }
}

// Unlike zoomTo, this measures against the visible area less 4 pixels on each axis, 380 x 280, and
// rounds the factor down to a step.
TEST(DrawingAreaGeometryTest, InflateToAreaPicksTheLargestStepThatFits)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(100, 50));
    geometry.inflateToArea();
    // min(380 / 100, 280 / 50) = 3.8: 3x.
    EXPECT_EQ(geometry.getZoomValue(), 65);
    geometry = makeView(TPoint(4000, 1000));
    geometry.inflateToArea();
    // Factors below 1:1 are allowed by default: 380 / 4000 is between 1/11 and 1/10.
    EXPECT_FLOAT_EQ(geometry.zoomFactor(), 1.0f / 11);
}

TEST(DrawingAreaGeometryTest, WideProjectPixelsUsePerAxisMultipliers)
{
    for (int32_t zoomValue : {62, 63, 64, 66}) {
        SCOPED_TRACE(zoomValue);
        TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800), TPoint(2, 1));
        geometry.setZoomValueAndCenter(zoomValue, TFloatPoint::from(500, 400));
        const double zoom = geometry.zoomFactor();
        // With 2 x 1 pixels at 4x the multipliers are 8 across and 4 down, and the way back uses
        // 1/8 and 1/4.
        EXPECT_DOUBLE_EQ(geometry.getProjectToCanvasMultiplier().Fx, 2 * zoom);
        EXPECT_DOUBLE_EQ(geometry.getProjectToCanvasMultiplier().Fy, zoom);
        EXPECT_DOUBLE_EQ(geometry.getCanvasToProjectMultiplier().Fx, 1 / (2 * zoom));
        EXPECT_DOUBLE_EQ(geometry.getCanvasToProjectMultiplier().Fy, 1 / zoom);
        // At 1/2 the two rows cover a single canvas pixel, where rounding to whole pixels could
        // upset the exact 2:1 ratio.
        if (zoom >= 1) {
            const TRectangle pixels = geometry.projectToCanvas(TRectangle::fromValues(500, 400, 2, 2));
            EXPECT_EQ(pixels.width, 2 * pixels.height);
        }
        // Ten pixels give whole distances at these zooms, even at 1/2: 10 across and 5 down.
        const TPoint a = geometry.projectToCanvas(TFloatPoint::from(500, 400));
        const TPoint b = geometry.projectToCanvas(TFloatPoint::from(510, 410));
        EXPECT_EQ(b.x - a.x, 2 * (b.y - a.y));
        EXPECT_EQ(truncated(geometry.canvasToProject(canvasCenter)), TPoint(500, 400));
    }
    TDrawingAreaGeometry geometry = makeView(TPoint(100, 50), TPoint(2, 1));
    geometry.setZoomValueAndCenter(64, TFloatPoint::from(50, 25));
    EXPECT_EQ(geometry.getViewPortCanvas().width, 400);
    EXPECT_EQ(geometry.getViewPortCanvas().height, 100);
    // The canvas size of the project, 100 x 2 x 2 = 400 by 50 x 2 = 100, plus a 16-pixel bar, the
    // given extras and 8 more on each axis. The separate 20 is added to the height alone.
    EXPECT_EQ(geometry.getMaxSizeNeeded(TPoint(4, 30), 20), TPoint(400 + 16 + 4 + 8, 100 + 16 + 20 + 30 + 8));
}

TEST(DrawingAreaGeometryTest, CanvasRectanglesConvertToThePixelsTheyTouch)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(100, 50));
    geometry.setZoomValueAndCenter(65, TFloatPoint::from(50, 25));
    // 3x: the view port starts at canvas (92, 117).
    const TRectangle port = geometry.getViewPortCanvas();
    ASSERT_EQ(port, TRectangle::fromValues(92, 117, 300, 150));
    struct TCase {
        TRectangle canvas;
        TRectangle project;
    };
    // The second corner is the rectangle's last canvas pixel. A width of 4 ends at offset 3, so 3
    // / 3 - 0 + 1 = 2 pixels; a width of 3 ends at offset 2, so 2 / 3 + 1 is cut to 1.
    const TCase cases[] = {
        {TRectangle::fromValues(92, 117, 3, 3), TRectangle::fromValues(0, 0, 1, 1)},
        {TRectangle::fromValues(92, 117, 4, 3), TRectangle::fromValues(0, 0, 2, 1)},
        {TRectangle::fromValues(92, 117, 6, 9), TRectangle::fromValues(0, 0, 2, 3)},
        {TRectangle::fromValues(95, 120, 30, 30), TRectangle::fromValues(1, 1, 10, 10)},
        // The size is Trunc(p2 - p1 + 1) of the unrounded corners, not a count of touched pixels.
        {TRectangle::fromValues(93, 117, 3, 3), TRectangle::fromValues(0, 0, 1, 1)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.canvas.left << "," << c.canvas.width);
        EXPECT_EQ(geometry.canvasToProject(c.canvas), c.project);
    }
    EXPECT_EQ(geometry.projectToProjectViewPort(TRectangle::fromValues(5, 6, 7, 8)),
              TRectangle::fromValues(5, 6, 7, 8));
    // The fraction is scaled before it is cut: 10.9 x 3 = 32.7 gives 32, where cutting first would
    // give 30.
    EXPECT_EQ(geometry.cursorCanvasPosition(10.9, 2.5), TPoint(92 + 32, 117 + 7));
}

// clearProject empties the pixel size but keeps the multipliers and view ports, so conversions
// still work at the last zoom. Zooming, scrolling and resizing then leave the project port alone
// until resetViewPorts empties it.
TEST(DrawingAreaGeometryTest, WithoutAProjectTheViewKeepsItsGeometry)
{
    TDrawingAreaGeometry geometry = makeView(TPoint(1000, 800));
    geometry.setZoomValueAndCenter(66, TFloatPoint::from(500, 400));
    const TRectangle port = geometry.getViewPortProject();
    geometry.clearProject();
    EXPECT_EQ(geometry.getPixelSize(), TPoint(0, 0));
    EXPECT_DOUBLE_EQ(geometry.getProjectToCanvasMultiplier().Fx, 4);
    geometry.setZoomValue(70);
    geometry.zoomTo(TRectangle::fromValues(0, 0, 10, 10));
    geometry.scrollBarHorizontalChange(5);
    geometry.setPanelSize(200, 100);
    EXPECT_EQ(geometry.getViewPortProject(), port);

    geometry.resetViewPorts();
    EXPECT_TRUE(geometry.getViewPortProject().isEmpty());
    EXPECT_TRUE(geometry.getZoomCenter().isEmpty());
}

// Whatever the sizes, zoom and centre, the view port never shows pixels outside the project.
TEST(DrawingAreaGeometryTest, ViewPortStaysInsideTheProject)
{
    // The widths pass from below the visible 384 pixels to above it at 1:1, where centring gives
    // way to scrolling. The centres cover the project's edge, an inner point and a point far
    // outside.
    for (bool pan : {false, true})
        for (int32_t width = 300; width <= 460; width += 5)
            for (int32_t zoomValue : {60, 62, 63, 64, 65})
                for (double cx : {0.0, 150.0, 1e6}) {
                    TDrawingAreaGeometry geometry = makeView(TPoint(width, width), TPoint(1, 1), pan);
                    const auto expectInside = [&](const char *step) {
                        const TRectangle port = geometry.getViewPortProject();
                        EXPECT_TRUE(port.left >= 0 && port.top >= 0 && port.left + port.width <= width &&
                                    port.top + port.height <= width)
                            << step << ": width " << width << " zoom " << zoomValue << " centre " << cx
                            << " pan " << pan;
                    };
                    geometry.setZoomValueAndCenter(zoomValue, TFloatPoint::from(cx, cx));
                    expectInside("centred");
                    // At the smaller zooms canvas point (400, 300) lies beside the project, so the
                    // aligned zoom also starts from a point with no pixel under it.
                    geometry.setZoomValueAligned(zoomValue + 1, TPoint(400, 300), true);
                    expectInside("zoomed in");
                }
}

} // namespace
