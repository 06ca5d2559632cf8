/*
 * Checks the conversion between project pixels and canvas pixels, and the recorder that gathers
 * changed areas per canvas. Tables of cases each build a calculator from two view ports, a scale
 * and a pixel size, then compare one conversion with numbers worked out by hand. Towards the
 * canvas the project view port's origin is subtracted, the rest multiplied by scale and pixel
 * size, and the canvas view port's origin added; the way back undoes these steps. The directions
 * differ in rounding, so converting there and back need not give the starting area.
 */
#include "canvas/CanvasCoordinates.h"

#include <gtest/gtest.h>

#include <limits>

#include "TestCanvasView.h"
#include "core/RectangleList.h"

namespace {

// The value to which results beyond the 32-bit range saturate, and the one that stands for an
// empty position in both coordinates.
constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();

// The four inputs of a conversion, kept together so that a table row can name its geometry in one
// expression.
struct TGeometry {
    TRectangle viewPortCanvas;
    TRectangle viewPortProject;
    double scale;
    TPoint pixelSize;

    // Builds a new calculator at each call, so the cases share no state.
    TCanvasCoordinateCalculator calculator() const
    {
        return TCanvasCoordinateCalculator::build(viewPortCanvas, viewPortProject, scale, pixelSize);
    }
};

// View ports at the origin on both sides.
TGeometry atOrigin(double scale, TPoint pixelSize = TPoint(1, 1))
{
    return TGeometry{TRectangle{0, 0, 400, 400}, TRectangle{0, 0, 100, 100}, scale, pixelSize};
}

// The canvas view port starts 50 pixels in; the project view port at (10, 20).
TGeometry shifted(double scale, TPoint pixelSize = TPoint(1, 1))
{
    // Different offsets in x and y reveal swapped axes, and nonzero ones a forgotten or wrongly
    // signed origin. At scale 2 the project point (12, 25) is (2, 5) inside the view port and
    // lands on (50 + 4, 50 + 10) = (54, 60).
    return TGeometry{TRectangle{50, 50, 400, 400}, TRectangle{10, 20, 100, 100}, scale, pixelSize};
}

struct TPointCase {
    const char *name;
    TGeometry geometry;
    TPoint projectPos;
    TPoint expected;
};

// The negative case gives (5 - 10) x 0.5 = -2.5, which must become -3, while adding a half and
// flooring would give -2. The last case multiplies 2147483000 by 64, so the range has to be
// checked before the result becomes a 32-bit integer.
TEST(CanvasCoordinateCalculatorTest, ProjectPointsRoundHalfAwayFromZero)
{
    const TPointCase cases[] = {
        {"zoom 4", atOrigin(4), TPoint(2, 3), TPoint(8, 12)},
        {"view ports shifted", shifted(2), TPoint(12, 25), TPoint(54, 60)},
        {"2 x 1 pixels", atOrigin(1, TPoint(2, 1)), TPoint(3, 3), TPoint(6, 3)},
        {"half rounds up", atOrigin(0.5), TPoint(3, 3), TPoint(2, 2)},
        {"negative half rounds down",
         TGeometry{TRectangle{0, 0, 400, 400}, TRectangle{10, 0, 100, 100}, 0.5, TPoint(1, 1)}, TPoint(5, 0),
         TPoint(-3, 0)},
        {"a third", atOrigin(1.0 / 3), TPoint(1, 2), TPoint(0, 1)},
        {"beyond the 32-bit range saturates", atOrigin(64), TPoint(2147483000, 0), TPoint(maxInt, 0)},
    };
    for (const TPointCase &c : cases) {
        // Names the table row in a failure message, since the rows share the same expectation
        // lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.geometry.calculator().projectToCanvas(c.projectPos), c.expected);
    }
}

// Truncation goes toward zero and comes after the canvas origin is added. For x = 9.6 in the
// shifted case, (9.6 - 10) x 4 + 50 = 48.4 is cut to 48; cutting -1.6 to -1 first would give 49.
// The empty position must be recognised before any arithmetic, or offset and scale would turn it
// into an ordinary point.
TEST(CanvasCoordinateCalculatorTest, FloatPositionsRoundOrTruncate)
{
    struct TCase {
        const char *name;
        TGeometry geometry;
        TFloatPoint projectPos;
        TPoint rounded;
        TPoint truncated;
    };
    const TCase cases[] = {
        {"halves", atOrigin(1), TFloatPoint{-2.5, 2.5}, TPoint(-3, 3), TPoint(-2, 2)},
        {"2 x 1 pixels at zoom 2", atOrigin(2, TPoint(2, 1)), TFloatPoint{1.75, 0.25}, TPoint(7, 1), TPoint(7, 0)},
        {"shifted view ports", shifted(4), TFloatPoint{9.6, 20.3}, TPoint(48, 51), TPoint(48, 51)},
        // Held in single precision first: 16777216.75 is 16777216 as a float (17 in double).
        {"single precision", atOrigin(1), TFloatPoint{16777216.75, 0}, TPoint(16777216, 0), TPoint(16777216, 0)},
        {"empty position", shifted(4), TFloatPoint::asEmpty(), TPoint(maxInt, maxInt), TPoint(maxInt, maxInt)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TCanvasCoordinateCalculator calculator = c.geometry.calculator();
        EXPECT_EQ(calculator.projectToCanvas(c.projectPos, true), c.rounded);
        EXPECT_EQ(calculator.projectToCanvas(c.projectPos, false), c.truncated);
    }
}

// The far edge comes from the last project pixel's position plus one displayed pixel, not from
// scaling the width. At zoom 1/2 the last of 4 pixels is 3 x 0.5 = 1.5, rounded to column 2, which
// makes the width 3 rather than 2. With 2 x 1 pixels the last one lands on column 3 and is 2 wide,
// hence 5. A plain product would leave the edge out of a redraw.
TEST(CanvasCoordinateCalculatorTest, ProjectAreasCoverEveryCanvasPixelTheyOccupy)
{
    struct TCase {
        const char *name;
        TGeometry geometry;
        TRectangle projectArea;
        TRectangle expected;
    };
    const TCase cases[] = {
        {"zoom 4", atOrigin(4), TRectangle{2, 3, 1, 1}, TRectangle{8, 12, 4, 4}},
        // The last project pixel lands on canvas column 2 and keeps one displayed pixel.
        {"zoom 1/2", atOrigin(0.5), TRectangle{0, 0, 4, 4}, TRectangle{0, 0, 3, 3}},
        {"zoom 1", atOrigin(1), TRectangle{3, 4, 5, 6}, TRectangle{3, 4, 5, 6}},
        {"shifted at zoom 3", shifted(3), TRectangle{10, 20, 2, 1}, TRectangle{50, 50, 6, 3}},
        {"2 x 1 pixels at zoom 1", atOrigin(1, TPoint(2, 1)), TRectangle{1, 1, 3, 2}, TRectangle{2, 1, 6, 2}},
        {"2 x 1 pixels at zoom 4", atOrigin(4, TPoint(2, 1)), TRectangle{1, 1, 3, 2}, TRectangle{8, 4, 24, 8}},
        {"2 x 1 pixels at zoom 1/2", atOrigin(0.5, TPoint(2, 1)), TRectangle{0, 0, 4, 4}, TRectangle{0, 0, 5, 3}},
        {"empty area above zoom 1", atOrigin(4), TRectangle{0, 0, 0, 0}, TRectangle{0, 0, 0, 0}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.geometry.calculator().projectToCanvas(c.projectArea), c.expected);
    }
}

// Fractions are kept, as (55 - 50) / 2 + 10 = 12.5. When a divisor is zero or nearly so, both
// coordinates become 0, even if only the pixel height is at fault, and the view port's origin (10,
// 20) is not added either.
TEST(CanvasCoordinateCalculatorTest, CanvasPositionsConvertUnrounded)
{
    struct TCase {
        const char *name;
        TGeometry geometry;
        TPoint canvasPos;
        TFloatPoint expected;
    };
    const TCase cases[] = {
        {"shifted at zoom 2", shifted(2), TPoint(55, 51), TFloatPoint{12.5, 20.5}},
        {"2 x 1 pixels", atOrigin(1, TPoint(2, 1)), TPoint(5, 5), TFloatPoint{2.5, 5}},
        {"zoom 1/2", atOrigin(0.5), TPoint(3, 3), TFloatPoint{6, 6}},
        // No current project: no pixel size, and no division takes place.
        {"pixel size 0 x 0", shifted(2, TPoint(0, 0)), TPoint(100, 100), TFloatPoint{0, 0}},
        {"pixel height 0", shifted(2, TPoint(1, 0)), TPoint(100, 100), TFloatPoint{0, 0}},
        {"scale 0", shifted(0), TPoint(100, 100), TFloatPoint{0, 0}},
        {"scale within 1e-6 of 0", shifted(-1e-7), TPoint(100, 100), TFloatPoint{0, 0}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TFloatPoint result = c.geometry.calculator().canvasToProject(c.canvasPos);
        EXPECT_DOUBLE_EQ(result.Fx, c.expected.Fx);
        EXPECT_DOUBLE_EQ(result.Fy, c.expected.Fy);
    }
}

// First and last canvas pixel are both floored to project pixels, and the area spans the two. At
// zoom 4, columns 7 and 8 fall in project columns 1 and 2. Left of the origin, canvas column 23
// gives (23 - 50) / 2 + 10 = -3.5, which must floor to -4; truncating to -3 would make the area 3
// wide. At zoom 1/2 the last column 2 gives 4, hence a width of 5.
TEST(CanvasCoordinateCalculatorTest, CanvasAreasGiveTheProjectPixelsTheyTouch)
{
    struct TCase {
        const char *name;
        TGeometry geometry;
        TRectangle canvasArea;
        TRectangle expected;
    };
    const TCase cases[] = {
        {"one project pixel at zoom 4", atOrigin(4), TRectangle{8, 12, 4, 4}, TRectangle{2, 3, 1, 1}},
        {"two touched pixels at zoom 4", atOrigin(4), TRectangle{7, 12, 2, 1}, TRectangle{1, 3, 2, 1}},
        {"left of the project origin floors", shifted(2), TRectangle{20, 50, 4, 2}, TRectangle{-5, 20, 2, 1}},
        {"2 x 1 pixels", atOrigin(1, TPoint(2, 1)), TRectangle{2, 1, 6, 2}, TRectangle{1, 1, 3, 2}},
        {"zoom 1/2", atOrigin(0.5), TRectangle{0, 0, 3, 3}, TRectangle{0, 0, 5, 5}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.geometry.calculator().canvasToProject(c.canvasArea), c.expected);
    }
}

TEST(CanvasCoordinateCalculatorTest, PixelCountsPerOrientation)
{
    using TCalc = TCanvasCoordinateCalculator;
    // Pixels twice as wide as high make the orientations differ: one project pixel takes 2.5 x 2 =
    // 5 canvas pixels across but 2.5 down.
    const TCalc calculator = atOrigin(2.5, TPoint(2, 1)).calculator();
    EXPECT_EQ(calculator.projectToCanvas(3, TCalc::pcoHorizontal), 15);
    EXPECT_EQ(calculator.projectToCanvas(3, TCalc::pcoVertical), 8); // 7.5 rounds up
    EXPECT_EQ(calculator.canvasToProject(15, TCalc::pcoHorizontal), 3);
    EXPECT_EQ(calculator.canvasToProject(7, TCalc::pcoVertical), 2);  // 2.8 truncates
    EXPECT_EQ(calculator.canvasToProject(-7, TCalc::pcoVertical), -2); // toward zero
    EXPECT_EQ(atOrigin(2.5, TPoint(0, 0)).calculator().canvasToProject(15, TCalc::pcoHorizontal), 0);
    // A scale of 1e-5 is small but still divided by, being above the 1e-6 that counts as zero; the
    // quotient then saturates instead of overflowing.
    EXPECT_EQ(atOrigin(1e-5).calculator().canvasToProject(maxInt, TCalc::pcoHorizontal), maxInt);
}

TEST(CanvasCoordinateCalculatorTest, BuildTakesTheViewsGeometry)
{
    TFakeCanvasView view;
    view.viewPortCanvas = TRectangle{50, 50, 120, 80};
    view.viewPortProject = TRectangle{7, 9, 30, 20};
    // A quarter is exact in single precision, so the calculator's double can be compared with 0.25
    // after the conversion.
    view.scale = 0.25f;
    view.pixelSize = TPoint(2, 3);
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(view);
    EXPECT_EQ(calculator.FViewPortCanvas, view.viewPortCanvas);
    EXPECT_EQ(calculator.FViewPortProject, view.viewPortProject);
    EXPECT_DOUBLE_EQ(calculator.FScale, 0.25);
    EXPECT_EQ(calculator.FPixelSize, TPoint(2, 3));
    // (7 + 4 project pixels) x 0.25 x 2 = 2 canvas pixels right of the view port.
    EXPECT_EQ(calculator.projectToCanvas(TPoint(11, 9)), TPoint(52, 50));
}

// Areas added without an id and areas added for a named canvas never mix. A canvas for which
// nothing was added gives a null pointer, not an empty list, so callers have to test for it.
TEST(CanvasUpdateAreaRecorderTest, KeepsOneListPerCanvasId)
{
    TCanvasUpdateAreaRecorder recorder;
    EXPECT_EQ(recorder.get(), nullptr);
    EXPECT_EQ(recorder.get(QStringLiteral("workWindow")), nullptr);

    recorder.add(TRectangle{0, 0, 10, 10});
    recorder.add(TRectangle{2, 2, 3, 3}); // covered: merged away
    recorder.add(QStringLiteral("workWindow"), TRectangle{40, 40, 5, 5});
    TRectangleList more;
    more.add(TRectangle{20, 0, 4, 4});
    more.add(TRectangle{30, 0, 4, 4});
    recorder.add(more);

    ASSERT_NE(recorder.get(), nullptr);
    // One area left of the two overlapping ones, plus the two taken over from the list; index 2 is
    // therefore the last of that list.
    EXPECT_EQ(recorder.get()->count(), 3);
    EXPECT_EQ(recorder.get()->get(0), (TRectangle{0, 0, 10, 10}));
    EXPECT_EQ(recorder.get()->get(2), (TRectangle{30, 0, 4, 4}));
    ASSERT_NE(recorder.get(QStringLiteral("workWindow")), nullptr);
    EXPECT_EQ(recorder.get(QStringLiteral("workWindow"))->count(), 1);
    EXPECT_EQ(recorder.get(QStringLiteral("previewWindow")), nullptr);

    recorder.clear();
    EXPECT_EQ(recorder.get(), nullptr);
    EXPECT_EQ(recorder.get(QString()), nullptr);
    EXPECT_EQ(recorder.get(QStringLiteral("workWindow")), nullptr);
}

} // namespace
