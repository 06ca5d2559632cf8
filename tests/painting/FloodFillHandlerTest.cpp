/*
 * Tests the two halves of TFloodFillHandler. The static detectAreaToFill finds the pixels to fill,
 * from a start point in a layer stack or from a polygon, and marks them in a map; the instance
 * methods then apply such a map to a selection or a frame. The fixture gives the handler its
 * project, settings and colours, and each applying test sets the modes and the direction, calls
 * prepareFillArea with the map and the affected area, and applies the fill. Project, map and
 * handler are built anew for each test.
 */
#include "core/BooleanMap.h"
#include "core/Polygon2d.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "painting/FloodFillHandler.h"
#include "painting/PaintModeHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// Rows from the top as text: '#' a set pixel, anything else a clear one.
using TPicture = std::vector<std::string>;

// Clears the whole map first, so a picture with fewer rows or columns leaves the remainder clear.
// It must not be larger than the map.
void drawMap(TBooleanMap &map, const TPicture &picture)
{
    map.clear();
    for (size_t y = 0; y < picture.size(); ++y)
        for (size_t x = 0; x < picture[y].size(); ++x)
            if (picture[y][x] == '#')
                map.setValue(int32_t(x), int32_t(y));
}

// Returns all rows of the map, so tests that expect a shorter picture have to cut the result
// before they compare.
TPicture mapPicture(const TBooleanMap &map)
{
    TPicture picture;
    for (int32_t y = 0; y < map.height(); ++y) {
        std::string row;
        for (int32_t x = 0; x < map.width(); ++x)
            row += map.getValue(x, y) ? '#' : '.';
        picture.push_back(row);
    }
    return picture;
}

// An 8 x 6 project of one frame and two visible colour-only layers, all pixels 0; the first layer
// is active.
class FloodFillHandlerTest : public ::testing::Test {
protected:
    static constexpr int32_t width = 8;
    static constexpr int32_t height = 6;

    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // The home directory is prepared before the settings and the project are created, so that
        // neither is set up without it.
        prepareProjectTestHome(FHome);
        setTilePlacementQuery(nullptr);
        // The shared values are global. They are put aside here and given back in TearDown, so
        // that changes made by a test do not reach other tests.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(width, height, 1));
        TProjectLayerStack &stack = project->getLayerStack();
        // Adds the second layer; the sized project already has the one at position 0.
        ASSERT_TRUE(stack.appendLayer(TProjectLayer::ltMultiFrame));
        for (int32_t i = 0; i < stack.count(); ++i) {
            stack.layerAt(i)->setVisible(true);
            // The tests count on a uniform start, so the pixels are set to 0 explicitly instead of
            // relying on what a new frame holds.
            stack.layerAt(i)->framePlanes()->getFrame(fctIndexedColor, 1)->fill(0);
        }
        stack.setActiveLayer(stack.layerAt(0), true);
        ASSERT_TRUE(map.resize(width, height, false));

        handler.setProject(project.get());
        handler.setPaintModeSettings(&paintSettings);
        handler.setShapeFillModeSettings(&fillSettings);
        handler.setOpacity255(255);
        // The two colours differ from each other and from the 0 of the frames, so a painted pixel
        // shows which of them was used.
        handler.setForegroundColor(7);
        handler.setBackgroundColor(9);
    }
    void TearDown() override
    {
        // A test may have installed its own query. As it is global, it would otherwise answer for
        // later tests too.
        setTilePlacementQuery(nullptr);
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    TProjectLayer &layer(int32_t position) { return *project->getLayerStack().layerAt(position); }
    TFrame &frameOf(int32_t position) { return *layer(position).framePlanes()->getFrame(fctIndexedColor, 1); }
    TFrame &color() { return frameOf(0); }
    // Pixels of any other index become '.', whatever they hold. A test that cares about an
    // unpainted pixel has to read it separately.
    TPicture colorPicture(char setAs, uint8_t index)
    {
        TPicture picture;
        for (int32_t y = 0; y < height; ++y) {
            std::string row;
            for (int32_t x = 0; x < width; ++x)
                row += color().getPixel(x, y) == index ? setAs : '.';
            picture.push_back(row);
        }
        return picture;
    }

    // Declared first and so destroyed last: the directory outlasts the project and the handler.
    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    TPaintModeSettings paintSettings;
    TShapeFillModeSettings fillSettings;
    TBooleanMap map;
    // Declared last and so destroyed first, before the project, the settings and the map it was
    // given pointers to.
    TFloodFillHandler handler;
};

// --- area detection -----------------------------------------------------------------------------

TEST_F(FloodFillHandlerTest, FloodStopsAtLinesOfOtherVisibleLayersOnlyWhenAsked)
{
    // The second layer holds a wall at x = 4 over its transparent colour; the active layer is
    // uniform, so only the wall can stop the flood.
    layer(0).setTransparentColor(0);
    // Index 0 is transparent in both layers, so beside the wall the second layer has nothing that
    // could stop the flood.
    layer(1).setTransparentColor(0);
    for (int32_t y = 0; y < height; ++y)
        frameOf(1).setPixel(4, y, 9);
    struct Case {
        bool stopOnVisibleLayers;
        bool isolated;
        TRectangle area;
        // The area alone cannot show a hole. With the wall left out, the global case still reports
        // the full 8 x 6 rectangle but marks 7 * 6 = 42 of its 48 pixels; the isolated flood from
        // (1, 1) keeps to columns 0 to 3, 4 * 6 = 24 pixels.
        int32_t count;
    };
    const Case cases[] = {
        {false, true, TRectangle::fromValues(width, height), width * height},
        {true, true, TRectangle::fromValues(4, height), 4 * height},
        // The global mode takes both sides of the wall, never the wall.
        {true, false, TRectangle::fromValues(width, height), (width - 1) * height},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stopOnVisibleLayers << c.isolated);
        // Starts full, so marks left over from before would spoil the count.
        map.fill();

        const TRectangle area = TFloodFillHandler::detectAreaToFill(
            map, nullptr, TRectangle(), TPoint(1, 1), project->getLayerStack(), 1, 0, c.isolated,
            c.stopOnVisibleLayers);

        EXPECT_EQ(area, c.area);
        int32_t count = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                count += map.getValue(x, y);
        EXPECT_EQ(count, c.count);
        // The wall pixel belongs to the fill when the other layer is ignored, because the active
        // layer holds 0 there as everywhere else.
        EXPECT_EQ(map.getValue(4, 2), !c.stopOnVisibleLayers);
    }
}

TEST_F(FloodFillHandlerTest, FloodKeepsInsideTheClipRectangleAndClearsTheMapFirst)
{
    struct Case {
        TRectangle clip;
        TPoint start;
        TRectangle area;
    };
    const Case cases[] = {
        {TRectangle::fromValues(1, 1, 3, 2), TPoint(2, 2), TRectangle::fromValues(1, 1, 3, 2)},
        // An empty clip rectangle stands for the whole layer.
        {TRectangle::fromValues(5, 5, 0, 0), TPoint(2, 2), TRectangle::fromValues(width, height)},
        // A start outside the clip rectangle finds nothing.
        {TRectangle::fromValues(1, 1, 3, 2), TPoint(6, 5), TRectangle()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clip.left << "," << c.clip.width);
        // TFloodFillAreaDetector leaves its map untouched when the start lies outside the clip.
        // Here the map has to come back clear even then, so it is filled before each case.
        map.fill();

        const TRectangle area = TFloodFillHandler::detectAreaToFill(map, nullptr, c.clip, c.start,
                                                                    project->getLayerStack(), 1, 0, true, false);

        EXPECT_EQ(area, c.area);
        // The layer is uniform, so the marked pixels must be exactly those of the returned area.
        // For the empty area of the last case that means none.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                EXPECT_EQ(map.getValue(x, y), c.area.isInArea(x, y)) << x << "," << y;
    }
}

TEST_F(FloodFillHandlerTest, PolygonMarksItsPixelsUnderTheMaskAndKeepsEarlierOnes)
{
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(width, height, false));
    // Leaves columns 3 to 7 open.
    drawMap(mask, {"...#####", "...#####", "...#####", "...#####", "...#####", "...#####"});
    struct Case {
        std::vector<TPoint> dots;
        bool masked;
        // The area follows the polygon clipped to the map, not the mask. Under the mask just
        // columns 3 to 5 are marked, yet the area keeps all five columns from 1 to 5.
        TRectangle area;
        TPicture result;
    };
    // The outline belongs to the polygon: corners at 1 and 5 cover five columns, and 1 to 4 cover
    // four rows. The square from -3 to 2 is cut to 0 to 2, which is 3 x 3.
    const Case cases[] = {
        {{{1, 1}, {5, 1}, {5, 4}, {1, 4}},
         false,
         TRectangle::fromValues(1, 1, 5, 4),
         {"#.......", ".#####..", ".#####..", ".#####..", ".#####..", "........"}},
        {{{1, 1}, {5, 1}, {5, 4}, {1, 4}},
         true,
         TRectangle::fromValues(1, 1, 5, 4),
         {"#.......", "...###..", "...###..", "...###..", "...###..", "........"}},
        // Partly outside: clipped to the map.
        {{{-3, -3}, {2, -3}, {2, 2}, {-3, 2}},
         false,
         TRectangle::fromValues(0, 0, 3, 3),
         {"###.....", "###.....", "###.....", "........", "........", "........"}},
        // Wholly outside, and empty: nothing.
        {{{20, 20}, {24, 20}, {24, 24}}, false, TRectangle(), {"#.......", "........", "........", "........",
                                                              "........", "........"}},
        {{}, false, TRectangle(), {"#.......", "........", "........", "........", "........", "........"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dots.size() * 10 + c.masked);
        // The pixel at (0, 0) stands for an earlier mark. Polygon detection adds to the map,
        // whereas flood detection clears it first, so several polygons can be gathered in one map.
        drawMap(map, {"#......."});
        TPolygon2d polygon;
        for (TPoint dot : c.dots)
            polygon.addDot(dot, true);
        if (!c.dots.empty())
            polygon.close();

        const TRectangle area = TFloodFillHandler::detectAreaToFill(map, c.masked ? &mask : nullptr, polygon);

        EXPECT_EQ(area, c.area);
        EXPECT_EQ(mapPicture(map), c.result);
    }
}

// --- applying -----------------------------------------------------------------------------------

TEST_F(FloodFillHandlerTest, SelectionFillAddsOrRemovesExactlyTheFilledPixels)
{
    TBooleanMap selection;
    ASSERT_TRUE(selection.resize(width, height, false));
    struct Case {
        // False adds the marked pixels to the selection, true removes them. A marked pixel that
        // was not selected stays unselected when removing, as in row 2.
        bool inverse;
        TRectangle affected;
        TPicture result;
    };
    // The rectangle at (-2, -2) of size 6 x 4 leaves columns 0 to 3 and rows 0 and 1 of the map.
    // From ".#.##..." it therefore adds x = 3 but not x = 4, and row 2 adds nothing.
    const Case cases[] = {
        {false, TRectangle::fromValues(width, height), {"##.##...", "##.##...", "..##....", "........"}},
        {true, TRectangle::fromValues(width, height), {"#.......", "##......", "........", "........"}},
        // Only the part of the affected area inside the fill map counts.
        {false, TRectangle::fromValues(-2, -2, 6, 4), {"##.#....", "##.#....", "........", "........"}},
        {false, TRectangle::fromValues(20, 0, 4, 4), {"##......", "##......", "........", "........"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inverse << c.affected.left);
        // Both maps are drawn again because the previous case has changed the selection.
        drawMap(selection, {"##......", "##......"});
        drawMap(map, {".#.##...", "...##...", "..##...."});
        handler.setInverseOperation(c.inverse);
        handler.prepareFillArea(&map, c.affected);

        handler.applySelectionFill(&selection);

        TPicture picture = mapPicture(selection);
        // The map has six rows and the expected pictures have four, so the two lowest rows are not
        // compared.
        picture.resize(c.result.size());
        EXPECT_EQ(picture, c.result);
    }
}

TEST_F(FloodFillHandlerTest, PaintModeFillPaintsOnlyTheMapInsideTheAffectedArea)
{
    struct Case {
        TRectangle affected;
        TPicture painted;
    };
    // The second rectangle ends before column 3 and row 3, since -2 + 5 = 3. The mark at (2, 1) is
    // just inside and the one at (3, 2) just outside. The third begins at x = 8, right behind the
    // last column, and an empty rectangle paints nothing, so here it does not stand for the whole
    // layer.
    const Case cases[] = {
        {TRectangle::fromValues(width, height), {"#.......", "..#.....", "...#....", ".......#"}},
        {TRectangle::fromValues(-2, -2, 5, 5), {"#.......", "..#.....", "........", "........"}},
        {TRectangle::fromValues(width, 0, 3, 3), {"........", "........", "........", "........"}},
        {TRectangle(), {"........", "........", "........", "........"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.affected.left);
        // Removes the paint of the previous case, which would otherwise pass for paint of this
        // one.
        color().fill(0);
        drawMap(map, {"#.......", "..#.....", "...#....", ".......#"});
        handler.setPaintMode(PMPaint);
        handler.setFillMode(ftPaintMode);
        handler.prepareFillArea(&map, c.affected);

        // The layers have a colour plane only, so there is no alpha frame to hand over.
        handler.applyFilling(&color(), nullptr, pemColorAndAlpha, true);

        TPicture painted = colorPicture('#', 7);
        painted.resize(c.painted.size());
        EXPECT_EQ(painted, c.painted);
        EXPECT_EQ(mapPicture(map)[3], ".......#") << "a paint-mode fill leaves the map alone";
    }
}

// The map holds a 3 x 3 block, the smallest one with an inner pixel: its eight border pixels are
// painted and the centre at (2, 2) is left out. The inverse direction draws the same outline with
// the background colour 9 instead of the foreground colour 7.
TEST_F(FloodFillHandlerTest, StructureFillDrawsTheOutlineInTheColourOfTheDirection)
{
    for (const bool inverse : {false, true}) {
        SCOPED_TRACE(inverse);
        color().fill(0);
        // Drawn again for each direction, so the second pass does not depend on what the first
        // left in the map.
        drawMap(map, {"........", ".###....", ".###....", ".###...."});
        handler.setFillMode(ftOutline);
        handler.setPaintMode(PMPaint);
        handler.setInverseOperation(inverse);
        handler.prepareFillArea(&map, TRectangle::fromValues(width, height));

        handler.applyFilling(&color(), nullptr, pemColorAndAlpha, false);

        const TPicture expected = {"........", ".###....", ".#.#....", ".###....", "........", "........"};
        EXPECT_EQ(colorPicture('#', inverse ? 9 : 7), expected);
        // The picture shows any other index as '.', so this check is what proves that the centre
        // kept its 0.
        EXPECT_EQ(color().getPixel(2, 2), 0);
    }
}

// The brush repeats along the row as 5, 0, 5, 0 over the four marked pixels. Plain painting skips
// its transparent pixels and gives 5, 3, 5, 3, while replacing or placing tiles writes the 0 as
// well.
TEST_F(FloodFillHandlerTest, BrushPatternOverwritesTransparentBrushPixelsWhenReplacingOrPlacingTiles)
{
    // A 2 x 1 brush: colour 5, then its transparent colour 0. The frame holds 3; the layer's
    // transparent colour is 0.
    layer(0).setTransparentColor(0);
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(2, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.setTransparentColor(0);
    brush.getFrame(fctIndexedColor, 1)->setPixel(0, 0, 5);
    brush.getFrame(fctIndexedColor, 1)->setPixel(1, 0, 0);
    brush.setCurrentFrameIndex(1);
    struct Case {
        TPaintMode mode;
        bool placingTiles;
        std::vector<uint8_t> row;
    };
    const Case cases[] = {
        {PMPaint, false, {5, 3, 5, 3, 3}},
        {PMReplace, false, {5, 0, 5, 0, 3}},
        {PMPaint, true, {5, 0, 5, 0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << c.placingTiles);
        project->projectType = c.placingTiles ? ptTileMap : ptUnspecified;
        // The flag is copied into the query, which stays installed until TearDown and so outlives
        // the cases of this test.
        setTilePlacementQuery([placing = c.placingTiles](const TProject &) { return placing; });
        color().fill(3);
        drawMap(map, {"####...."});
        handler.setBrush(&brush);
        handler.setFillMode(ftBrushPattern);
        handler.setPaintMode(c.mode);
        handler.setInverseOperation(false);
        handler.prepareFillArea(&map, TRectangle::fromValues(width, height));

        handler.applyFilling(&color(), nullptr, pemColorAndAlpha, false);

        // Five pixels, one more than the map marks: the last must keep its 3, which shows that the
        // pattern stops at the edge of the map.
        std::vector<uint8_t> row(5);
        color().getPixels(0, 0, row.data(), 5);
        EXPECT_EQ(row, c.row);
    }
    project->projectType = ptUnspecified;
}

} // namespace
