/*
 * Checks the functions that turn one line, curve or polygon into the list of its symmetric copies.
 * Element 0 is the shape as given and the copies follow in a fixed order. The variants with a
 * brush return the top left corner of the brush for each point, while those without return the
 * pixel itself. A movement lock processor may be passed in to snap the copies to a grid; null
 * leaves them where the symmetry puts them.
 */
#include "core/Grid.h"
#include "core/Polygon2d.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SymmetryUtils.h"
#include "ProjectTestHome.h"
#include "TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

// A 3 x 3 brush with its handle in the middle, on a 40 x 40 project, with the symmetry centre in
// the middle of pixel (20, 20).
class SymmetryUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The home directory is prepared before the project is created.
        prepareProjectTestHome(FHome);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(40, 40, 1));
        ASSERT_TRUE(brush.resize(3, 3, 1, TPlaneTypeSet{fctIndexedColor}));
        // With the handle in the middle of 3 x 3 pixels, the brush corner is one pixel left of and
        // above the pixel pointed at.
        brush.handle.handleType = bhtCenter;
        framework = std::make_unique<TTestDrawingFramework>(project.get(), &brush);
        symmetry.setCenter({20.5, 20.5});
    }
    void TearDown() override
    {
        // The framework borrows the project, so it goes first.
        framework.reset();
        project.reset();
    }

    void setType(TSymmetryType type, int32_t dots = 6)
    {
        symmetry.setEnabled(true);
        symmetry.setSymmetryType(type);
        // The number of dots matters to the two multi-dot types only; the mirror cases give 2 or 4
        // copies whatever it is.
        symmetry.setNumDots(dots);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    TBitmapBrush brush;
    std::unique_ptr<TTestDrawingFramework> framework;
    TSymmetry symmetry;
};

TEST_F(SymmetryUtilsTest, EveryOperationGivesOneCopyPerSymmetricPoint)
{
    struct Case {
        const char *name;
        bool enabled;
        TSymmetryType type;
        int32_t dots;
        size_t copies;   // lines and curves
        size_t polygons; // polygons ignore the enabled flag
    };
    // A mirror doubles the shapes for each axis, so both axes give 4. The multi-dot mirror gives
    // two per dot, 6 x 2 = 12, the cyclic type one per dot. The disabled row shows the difference:
    // lines and curves give only the original, polygons still all 4.
    const Case cases[] = {
        {"disabled", false, stXYMirror, 6, 1, 4},
        {"x mirror", true, stXMirror, 6, 2, 2},
        {"y mirror", true, stYMirror, 6, 2, 2},
        {"xy mirror", true, stXYMirror, 6, 4, 4},
        {"multi-dot mirror", true, stMultiDotMirror, 6, 12, 12},
        {"multi-dot cyclic", true, stMultiDotCyclic, 6, 6, 6},
        {"cyclic with one dot", true, stMultiDotCyclic, 1, 1, 1},
    };
    TPolygon2d triangle;
    triangle.addDot(TPoint(5, 5));
    triangle.addDot(TPoint(12, 5));
    triangle.addDot(TPoint(5, 14));
    for (const Case &c : cases) {
        setType(c.type, c.dots);
        // Must follow setType(), which always switches the symmetry on.
        symmetry.setEnabled(c.enabled);
        const TFloatPoint a{4.5, 6.5}, b{10.5, 8.5}, curving{7.5, 2.5};
        const TLinePointsArray lines = TSymmetryUtils::getSymmetryLines(brush, symmetry, nullptr, a, b);
        const TCurvePointsArray curves = TSymmetryUtils::getSymmetryCurves(brush, symmetry, nullptr, a, b, curving);
        const TLinePointsArray pixelLines = TSymmetryUtils::getSymmetryLines(symmetry, a, b);
        const auto polygons = TSymmetryUtils::getSymmetryPolygons(triangle, symmetry);
        EXPECT_EQ(lines.size(), c.copies) << c.name;
        EXPECT_EQ(curves.size(), c.copies) << c.name;
        EXPECT_EQ(pixelLines.size(), c.copies) << c.name;
        // Fatal, since polygons[0] is read below.
        ASSERT_EQ(polygons.size(), c.polygons) << c.name;
        // Element 0 is always the given shape: brush corners one pixel up and left of the handle.
        ASSERT_FALSE(lines.empty());
        // (4.5, 6.5) lies in pixel (4, 6), and the corner one pixel up and left is (3, 5). In the
        // same way the end at pixel (10, 8) gives (9, 7) and the curving point at pixel (7, 2)
        // gives (6, 1).
        EXPECT_EQ(lines[0].startPosition, TPoint(3, 5)) << c.name;
        EXPECT_EQ(lines[0].endPosition, TPoint(9, 7)) << c.name;
        EXPECT_EQ(curves[0].curvingPosition, TPoint(6, 1)) << c.name;
        EXPECT_EQ(pixelLines[0].startPosition, TPoint(4, 6)) << c.name;
        for (const auto &polygon : polygons)
            EXPECT_EQ(polygon->getDotCount(), 3) << c.name;
        EXPECT_EQ(polygons[0]->getDot(1).intPoint(false), TPoint(12, 5)) << c.name;
    }
}

TEST_F(SymmetryUtilsTest, MirroredBrushCopiesCoverTheMirroredPixels)
{
    // Pixel column 4 mirrored at the axis through pixel 20 is column 36; row 6 stays.
    setType(stXYMirror);
    const TLinePointsArray lines =
        TSymmetryUtils::getSymmetryLines(brush, symmetry, nullptr, TFloatPoint{4.5, 6.5}, TFloatPoint{4.5, 6.5});
    ASSERT_EQ(lines.size(), 4u);
    // The order is original, mirrored in x, mirrored in y, mirrored in both. With the centre at
    // 20.5, x = 4.5 goes to 41 - 4.5 = 36.5, pixel 36 and corner 35; y = 6.5 goes to 34.5, pixel
    // 34 and corner 33.
    const TPoint expected[] = {{3, 5}, {35, 5}, {3, 33}, {35, 33}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i].startPosition, expected[i]) << i;
        EXPECT_EQ(lines[i].endPosition, expected[i]) << i;
    }
    // The end is given on the pixel's edge, not its middle. It must still land in the same
    // mirrored pixel as the start: 41 - 4 taken plainly would be 37, not 36.
    const TLinePointsArray pixels =
        TSymmetryUtils::getSymmetryLines(symmetry, TFloatPoint{4.5, 6.5}, TFloatPoint{4, 6});
    EXPECT_EQ(pixels[3].startPosition, TPoint(36, 34));
    EXPECT_EQ(pixels[3].endPosition, TPoint(36, 34));
}

TEST_F(SymmetryUtilsTest, OnlyTheCopiesSnapToTheGrid)
{
    // Declared before the snapper, which holds a pointer to it, so that it is destroyed after it.
    TGrid grid;
    grid.setWidth(8);
    grid.setHeight(8);
    grid.setInbound(false);
    TMovementLockProcessor snapper(framework.get());
    snapper.setGrid(&grid);
    snapper.setAlignBrush(true);
    setType(stXYMirror);
    const TFloatPoint start{4.5, 6.5}, end{10.5, 13.5}, curving{7.5, 2.5};
    const TLinePointsArray lines = TSymmetryUtils::getSymmetryLines(brush, symmetry, &snapper, start, end);
    const TCurvePointsArray curves = TSymmetryUtils::getSymmetryCurves(brush, symmetry, &snapper, start, end, curving);
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_EQ(curves.size(), 4u);
    // The original's corners (3, 5) and (6, 1) are not multiples of 8, which shows that the
    // snapper left it alone.
    EXPECT_EQ(lines[0].startPosition, TPoint(3, 5));
    EXPECT_EQ(curves[0].curvingPosition, TPoint(6, 1));
    // With brush alignment on, it is the corner that lands on the grid, so the returned points can
    // be tested directly. The remainder test also holds for negative multiples of 8.
    const auto onGrid = [](TPoint p) { return p.x % 8 == 0 && p.y % 8 == 0; };
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(onGrid(lines[i].startPosition) && onGrid(lines[i].endPosition)) << i;
        EXPECT_TRUE(onGrid(curves[i].startPosition) && onGrid(curves[i].endPosition) &&
                    onGrid(curves[i].curvingPosition))
            << i;
    }
    // The snapped copy lies near the unsnapped one (within a cell).
    const TLinePointsArray free = TSymmetryUtils::getSymmetryLines(brush, symmetry, nullptr, start, end);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_LE(std::abs(free[i].startPosition.x - lines[i].startPosition.x), 8) << i;
        EXPECT_LE(std::abs(free[i].startPosition.y - lines[i].startPosition.y), 8) << i;
    }
}

} // namespace
