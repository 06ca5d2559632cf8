/*
 * Checks which pixels of a map each tested shape fill mode changes, and to which index, in the
 * colour and alpha planes. A test draws the map as strings, builds a project whose frame is
 * uniformly 50, and calls run, which sets up a new handler from the fixture's fields, prepares it
 * and applies it once; frames and map are then compared with drawn expectations. Alpha, plane mode
 * and transparent colour must be set again after each makeProject, as it starts a new project.
 * Opacity and replace persist from case to case within a test.
 */
#include "core/BooleanMap.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/StructureFillHandler.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

using TRow = std::vector<uint8_t>;
using TRows = std::vector<TRow>;

TRGBTable8 greyRamp()
{
    TRGBTable8 p{};
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return p;
}

// '#' marks a pixel of the map; every string is one row.
void setMap(TBooleanMap &map, const std::vector<std::string> &rows)
{
    // The first string gives the width, so there must be at least one row, and a longer row
    // further down would set pixels outside the map.
    map.resize(int32_t(rows[0].size()), int32_t(rows.size()), false);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#')
                map.setValue(int32_t(x), int32_t(y));
}

// Reverses setMap, so a resulting map can be compared with a drawing and a mismatch prints as one.
std::vector<std::string> mapRows(const TBooleanMap &map)
{
    std::vector<std::string> rows(size_t(map.height()), std::string(size_t(map.width()), '.'));
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            if (map.getValue(x, y))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TRows pixels(const TFrame *frame)
{
    TRows rows(size_t(frame->height()), TRow(size_t(frame->width())));
    for (int32_t y = 0; y < frame->height(); ++y)
        for (int32_t x = 0; x < frame->width(); ++x)
            rows[size_t(y)][size_t(x)] = frame->getPixel(x, y);
    return rows;
}

void setPixels(TFrame *frame, const TRows &rows)
{
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            frame->setPixel(int32_t(x), int32_t(y), rows[y][x]);
}

// A brush of the colour rows (and alpha rows when given), transparent index `transparent`.
std::unique_ptr<TBitmapBrush> makeBrush(const TRows &colors, uint8_t transparent, const TRows &alphas = {})
{
    auto brush = std::make_unique<TBitmapBrush>();
    TPlaneTypeSet planes{fctIndexedColor};
    if (!alphas.empty())
        planes.include(fctAlpha);
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this
    // function has to return the brush.
    EXPECT_TRUE(brush->resize(int32_t(colors[0].size()), int32_t(colors.size()), 1, planes));
    brush->setColors(1, transparent);
    setPixels(brush->getFrame(fctIndexedColor, 1), colors);
    if (!alphas.empty())
        setPixels(brush->getFrame(fctAlpha, 1), alphas);
    return brush;
}

} // namespace

// A project whose frame holds 50 everywhere, with one selected gradient of the slots 10 .. 14.
class StructureFillHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The global values are set aside, not destroyed, and TearDown puts them back for tests
        // that run later.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    }
    void TearDown() override
    {
        // The project is released first, while the test's own UI values are still there.
        project.reset();
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    // The value 50 lies outside the gradient's 10 .. 14 and differs from foreground 7, background
    // 8 and transparent colour 3, so a pixel showing 50 was not painted. The gradient goes in
    // last, as its collection is fetched from the project.
    void makeProject(int32_t w, int32_t h, bool withGradient = true)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(w, h, 1));
        color()->setPalette(&palette, fpsOverrideBackup);
        color()->fill(50);
        selectRampGradient(withGradient);
    }
    // The gradient collection of the main edit plane holds the slots 10 .. 14 (or nothing).
    void selectRampGradient(bool withGradient = true)
    {
        TGradientCollection *gradients = project->getGradients();
        // Clearing comes first, so that withGradient = false leaves nothing selected and a
        // repeated call leaves a single gradient.
        gradients->clear();
        if (withGradient) {
            TGradient *gradient = gradients->addGradient();
            gradient->setRange(10, 14);
            gradients->setSelectedGradient(gradient);
        }
    }
    // Needs a project from makeProject. The transparent colour matters to the results: a painted
    // pixel whose alpha ends at 0 is stored as 3.
    void enableAlpha(uint8_t startAlpha)
    {
        ASSERT_TRUE(project->enableAlpha(true, 8));
        alpha()->fill(startAlpha);
        project->getLayerStack().getActiveLayer()->setTransparentColor(3);
    }
    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    TFrame *alpha() const { return project->getSelectedFramePlane(fctAlpha); }

    // One fill over the map's bounding area with foreground 7 and background 8.
    void run(TShapeFillMode mode, TBooleanMap &map, TPoint start, TPoint end, bool inverse = false,
             bool updateMap = false, TBitmapBrush *brush = nullptr)
    {
        TStructureFillHandler handler(settings);
        handler.setOpacity255(opacity);
        handler.setForegroundColor(7);
        handler.setBackgroundColor(8);
        handler.setReplace(replace);
        // The setters come before prepare, and apply follows it. The brush may be null for the
        // gradient and outline modes, which the tests run without one.
        handler.prepare(project.get(), brush, mode, inverse, updateMap);
        TRectangle area = map.isEmpty() ? map.getSize() : map.getMinArea();
        handler.apply(color(), project->isAlphaEnabled() ? alpha() : nullptr, map, start, end, area);
    }
    // Sizes the project to the drawing and drops the map afterwards, so it serves tests that look
    // at colours alone.
    TRows fill(TShapeFillMode mode, const std::vector<std::string> &rows, TPoint start, TPoint end,
               bool inverse = false)
    {
        makeProject(int32_t(rows[0].size()), int32_t(rows.size()));
        TBooleanMap map;
        setMap(map, rows);
        run(mode, map, start, end, inverse);
        return pixels(color());
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    TRGBTable8 palette = greyRamp();
    TShapeFillModeSettings settings;
    // Runs from 0 to 255. The test framework makes a new fixture for each TEST_F, so a change
    // lasts for the rest of that test.
    int32_t opacity = 255;
    bool replace = false;
};

// --- gradients ---------------------------------------------------------------------------------------

// Without a halftone pattern a position t picks slot trunc(5 t) of 10 .. 14 (t = 1: the last).
TEST_F(StructureFillHandlerTest, GradientKindsPlaceEachPixelAlongTheDirection)
{
    struct Case {
        const char *name;
        TShapeFillMode mode;
        std::vector<std::string> map;
        TPoint start;
        TPoint end;
        bool inverse;
        TRows expected;
    };
    // Circular: distance 1 of 4 gives t = 0.25 and trunc(1.25) = 1, slot 11. Line runs restart
    // after a gap: a run of 4 takes t = 0, 1/4, 2/4, 3/4, hence 10 .. 13, and a run of 1 takes 10.
    // Horizontal from column 3: to the left, distances are divided by 3, so 1/3 gives 11 and 2/3
    // gives 13; to the right by 4, so 1/4, 2/4 and 3/4 give 11, 12 and 13. Inverse uses 1 - t,
    // which turns the first pixel of a run into 14.
    const Case cases[] = {
        {"circular up to the end's distance", ftCircularGradient, {"#######"}, {0, 0}, {4, 0}, false,
         {{10, 11, 12, 13, 14, 50, 50}}},
        {"circular inverse", ftCircularGradient, {"#######"}, {0, 0}, {4, 0}, true, {{14, 13, 12, 11, 10, 50, 50}}},
        {"circular of one point fills the start only", ftCircularGradient, {"#######"}, {2, 0}, {2, 0}, false,
         {{50, 50, 10, 50, 50, 50, 50}}},
        {"linear between the perpendiculars", ftLinearGradient, {"#########"}, {2, 0}, {6, 0}, false,
         {{50, 50, 10, 11, 12, 13, 14, 50, 50}}},
        {"linear inverse", ftLinearGradient, {"#########"}, {2, 0}, {6, 0}, true,
         {{50, 50, 14, 13, 12, 11, 10, 50, 50}}},
        {"linear of one point runs one pixel right", ftLinearGradient, {"######"}, {2, 0}, {2, 0}, false,
         {{50, 50, 10, 14, 50, 50}}},
        {"horizontal line runs", ftHorizLineContourGradient, {".####.#"}, {0, 0}, {0, 0}, false,
         {{50, 10, 11, 12, 13, 50, 10}}},
        {"horizontal line runs inverse", ftHorizLineContourGradient, {".####.#"}, {0, 0}, {0, 0}, true,
         {{50, 14, 13, 12, 11, 50, 14}}},
        {"vertical line runs", ftVertLineContourGradient, {".", "#", "#", "#", "#", ".", "#"}, {0, 0}, {0, 0}, false,
         {{50}, {10}, {11}, {12}, {13}, {50}, {10}}},
        {"horizontal from the end's column", ftHorizontalGradient, {"#######"}, {0, 0}, {3, 99}, false,
         {{14, 13, 11, 10, 11, 12, 13}}},
        {"horizontal inverse", ftHorizontalGradient, {"#######"}, {0, 0}, {3, 99}, true,
         {{10, 11, 13, 14, 13, 12, 11}}},
        {"vertical from the end's row", ftVerticalGradient, {"#", "#", "#", "#", "#", "#", "#"}, {0, 0}, {99, 3},
         false, {{14}, {13}, {11}, {10}, {11}, {12}, {13}}},
        {"outline bands", ftOutlineGradient, {".....", ".###.", ".###.", ".###.", "....."}, {0, 0}, {0, 0}, false,
         {{50, 50, 50, 50, 50}, {50, 14, 14, 14, 50}, {50, 14, 13, 14, 50}, {50, 14, 14, 14, 50}, {50, 50, 50, 50, 50}}},
        {"outline bands inverse", ftOutlineGradient, {".....", ".###.", ".###.", ".###.", "....."}, {0, 0}, {0, 0},
         true,
         {{50, 50, 50, 50, 50}, {50, 10, 10, 10, 50}, {50, 10, 11, 10, 50}, {50, 10, 10, 10, 50}, {50, 50, 50, 50, 50}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fill(c.mode, c.map, c.start, c.end, c.inverse), c.expected) << c.name;
}

TEST_F(StructureFillHandlerTest, RadialGradientStartsAtTheEndPointsDirection)
{
    const std::vector<std::string> full(5, "#####");
    // t is the turn away from the direction (2,2) to (4,2), as a fraction of a full circle: 0.25,
    // 0.5 and 0.75 give slots 11, 12 and 13. The diagonal at (3,3) lies at 0.875, and trunc(4.375)
    // = 4 gives 14.
    const TRows result = fill(ftRadialGradient, full, {2, 2}, {4, 2});
    EXPECT_EQ(result[2][3], 10); // towards the end point: t = 0
    EXPECT_EQ(result[1][2], 11); // a quarter turn counter-clockwise (y points down)
    EXPECT_EQ(result[2][1], 12);
    EXPECT_EQ(result[3][2], 13);
    EXPECT_EQ(result[3][3], 14); // just clockwise of the end point: t close to 1
}

TEST_F(StructureFillHandlerTest, ContourGradientRunsFromTheCentreToTheOutline)
{
    const std::vector<std::string> full(5, "#####");
    // The centre is the end point, (2,2). The position is the distance from it divided by the
    // distance to the outline in the same direction: 1 of 2 gives 0.5 and slot 12. So the edge and
    // the corner both reach 14, though the corner is farther away.
    const TRows result = fill(ftContourGradient, full, {0, 0}, {2, 2});
    EXPECT_EQ(result[2][2], 10); // the centre
    EXPECT_EQ(result[2][3], 12); // half way to the right edge
    EXPECT_EQ(result[2][4], 14); // the outline
    EXPECT_EQ(result[4][4], 14);
    EXPECT_EQ(result[0][0], 14);
    EXPECT_EQ(result[0][2], 14);
}

TEST_F(StructureFillHandlerTest, ContourTableIsCappedAt8192Directions)
{
    // Twice the sum of width and height: 2 * (10 + 10) = 40, while 2 * (5000 + 100) = 10200 is cut
    // to 8192. The position 3, 4 has no influence.
    EXPECT_EQ(TStructureFillHandler::contourDirectionCount(TRectangle::fromValues(3, 4, 10, 10)), 40);
    EXPECT_EQ(TStructureFillHandler::contourDirectionCount(TRectangle::fromValues(0, 0, 5000, 100)), 8192);

    // A wide area: every direction's bucket lies inside the capped table.
    makeProject(5000, 100);
    TBooleanMap map;
    map.resize(5000, 100, false);
    map.fill();
    run(ftContourGradient, map, {0, 0}, {2500, 50});
    EXPECT_EQ(color()->getPixel(2500, 50), 10);
    EXPECT_EQ(color()->getPixel(4999, 50), 14);
    EXPECT_EQ(color()->getPixel(0, 0), 14);
    EXPECT_EQ(color()->getPixel(2500, 0), 14);
}

// Kinds that leave map pixels unfilled take them out of the map when asked to, so that the map
// holds exactly the changed pixels.
TEST_F(StructureFillHandlerTest, UpdatedMapHoldsExactlyTheFilledPixels)
{
    makeProject(5, 5);
    TBooleanMap map;
    setMap(map, {"#####", "#####", "#####", "#####", "#####"});
    // The direction runs down column 1 from row 1 to row 3, so rows 0 and 4 lie outside the two
    // perpendiculars; row 1 is t = 0 and row 3 is t = 1.
    run(ftLinearGradient, map, {1, 1}, {1, 3}, false, true);
    EXPECT_EQ(mapRows(map), (std::vector<std::string>{".....", "#####", "#####", "#####", "....."}));
    EXPECT_EQ(pixels(color())[0], TRow(5, 50));
    EXPECT_EQ(pixels(color())[1], TRow(5, 10));
    EXPECT_EQ(pixels(color())[3], TRow(5, 14));
    EXPECT_EQ(pixels(color())[4], TRow(5, 50));

    makeProject(5, 5);
    setMap(map, {"#####", "#####", "#####", "#####", "#####"});
    // The radius is 1: the direct neighbours of (2,2) are reached, the diagonal ones at about 1.41
    // are not, which leaves a plus.
    run(ftCircularGradient, map, {2, 2}, {3, 2}, false, true);
    EXPECT_EQ(mapRows(map), (std::vector<std::string>{".....", "..#..", ".###.", "..#..", "....."}));

    // Without the request the map stays as it was.
    makeProject(5, 5);
    setMap(map, {"#####", "#####", "#####", "#####", "#####"});
    run(ftCircularGradient, map, {2, 2}, {3, 2});
    EXPECT_EQ(mapRows(map), std::vector<std::string>(5, "#####"));
    EXPECT_EQ(pixels(color())[0], TRow(5, 50));
}

// The outline and the stretched brush write only part of the map: asked to, they leave exactly
// the pixels they wrote in it, whatever colour those had before; without the request the map stays.
TEST_F(StructureFillHandlerTest, OutlineAndBrushWrapLeaveOnlyTheirWrittenPixelsInTheMap)
{
    struct Case {
        const char *name;
        TShapeFillMode mode;
        TRows brush; // transparent index 0
        std::vector<std::string> map;
        std::vector<std::string> written;
    };
    // The ring's hole at (2,2) makes its four direct neighbours outline, while (1,1) has all four
    // neighbours and drops out. In a wrap, pixels that meet a transparent brush pixel drop out: in
    // the triangle, (1,1) is the last of its row and the first of its column, so it reads brush
    // column 1, row 0, which is 0. The last brush contains no 0, so its map stays whole.
    const Case cases[] = {
        {"outline of a square", ftOutline, {}, {"......", ".####.", ".####.", ".####.", ".####.", "......"},
         {"......", ".####.", ".#..#.", ".#..#.", ".####.", "......"}},
        {"outline of a ring keeps its hole out", ftOutline, {}, {"#####", "#####", "##.##", "#####", "#####"},
         {"#####", "#.#.#", "##.##", "#.#.#", "#####"}},
        {"brush wrap with a transparent half", ftBrushWrap, {{9, 0}, {9, 0}}, {"####", "####"},
         {"##..", "##.."}},
        {"brush wrap over a triangle", ftBrushWrap, {{9, 0}, {9, 9}}, {"#..", "##.", "###"},
         {"#..", "#..", "##."}},
        {"brush wrap of a brush that covers it all", ftBrushWrap, {{1, 2}, {3, 4}}, {".##.", "####"},
         {".##.", "####"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool updateMap : {true, false}) {
            makeProject(int32_t(c.map[0].size()), int32_t(c.map.size()));
            // The colour the outline writes is already there in places: still a written pixel.
            color()->setPixel(1, 1, 7);
            TBooleanMap map;
            setMap(map, c.map);
            auto brush = c.brush.empty() ? nullptr : makeBrush(c.brush, 0);
            run(c.mode, map, {0, 0}, {0, 0}, false, updateMap, brush.get());
            EXPECT_EQ(mapRows(map), updateMap ? c.written : c.map) << "update " << updateMap;
            // What is left out of the map is unchanged.
            const TRows after = pixels(color());
            for (size_t y = 0; y < c.written.size(); ++y) {
                for (size_t x = 0; x < c.written[y].size(); ++x) {
                    // Pixel (1,1) is passed over, since it was set to 7 beforehand and cannot be
                    // compared with 50.
                    if (c.written[y][x] == '.' && !(x == 1 && y == 1)) {
                        EXPECT_EQ(after[y][x], 50) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Nothing is changed, so an updated map holds nothing either.
TEST_F(StructureFillHandlerTest, GradientKindsChangeNothingWithoutASelectedGradient)
{
    // Walks the enum by value, so it covers the gradient kinds as long as they stay consecutive
    // between these two. A mode inserted between them is run here as well.
    for (int mode = ftCircularGradient; mode <= ftOutlineGradient; ++mode) {
        for (const bool updateMap : {true, false}) {
            makeProject(4, 3, false);
            TBooleanMap map;
            setMap(map, {"####", "#..#", "####"});
            run(TShapeFillMode(mode), map, {0, 0}, {3, 2}, false, updateMap);
            EXPECT_EQ(pixels(color()), TRows(3, TRow(4, 50))) << "mode " << mode;
            const std::vector<std::string> expected =
                updateMap ? std::vector<std::string>(3, "....") : std::vector<std::string>{"####", "#..#", "####"};
            EXPECT_EQ(mapRows(map), expected) << "mode " << mode << " update " << updateMap;
        }
    }
}

// --- outline -----------------------------------------------------------------------------------------

TEST_F(StructureFillHandlerTest, OutlineColoursThePixelsWithoutFourNeighbours)
{
    struct Case {
        const char *name;
        std::vector<std::string> map;
        bool inverse;
        TRows expected;
    };
    // A pixel stays 50 if its left, right, upper and lower neighbours are all in the map.
    // Neighbours beyond the frame count as missing, so a full 3 x 3 map keeps just its centre.
    const Case cases[] = {
        {"square away from the edges", {".....", ".###.", ".###.", ".###.", "....."}, false,
         {{50, 50, 50, 50, 50}, {50, 7, 7, 7, 50}, {50, 7, 50, 7, 50}, {50, 7, 7, 7, 50}, {50, 50, 50, 50, 50}}},
        {"inverse takes the background colour", {"...", ".#.", "..."}, true, {{50, 50, 50}, {50, 8, 50}, {50, 50, 50}}},
        {"the frame's edge is outline", {"###", "###", "###"}, false, {{7, 7, 7}, {7, 50, 7}, {7, 7, 7}}},
        {"a line is all outline", {"####"}, false, {{7, 7, 7, 7}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fill(ftOutline, c.map, {0, 0}, {0, 0}, c.inverse), c.expected) << c.name;
}

// --- brush kinds -------------------------------------------------------------------------------------

TEST_F(StructureFillHandlerTest, BrushWrapStretchesTheBrushOverEachRowAndColumn)
{
    struct Case {
        const char *name;
        TRows brush;
        std::vector<std::string> map;
        TRows expected;
    };
    // A pixel's place in its row picks the brush column and its place in its column the brush row,
    // as trunc(place * 2 / length). In the triangle's last row the places 0, 1, 2 of 3 read brush
    // columns 0, 0, 1. Pixel (2,2) is alone in its column and so reads brush row 0, hence 2 and
    // not 4.
    const Case cases[] = {
        {"square doubled", {{1, 2}, {3, 4}}, {"####", "####", "####", "####"},
         {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}}},
        {"wide and flat", {{1, 2}, {3, 4}}, {"####", "####"}, {{1, 1, 2, 2}, {3, 3, 4, 4}}},
        // Each row and column of a triangle gets the whole brush.
        {"triangle", {{1, 2}, {3, 4}}, {"#..", "##.", "###"}, {{1, 50, 50}, {1, 2, 50}, {3, 3, 2}}},
        {"transparent brush pixels stay out", {{1, 0}, {3, 4}}, {"####", "####"}, {{1, 1, 50, 50}, {3, 3, 4, 4}}},
    };
    for (const Case &c : cases) {
        makeProject(int32_t(c.map[0].size()), int32_t(c.map.size()));
        TBooleanMap map;
        setMap(map, c.map);
        auto brush = makeBrush(c.brush, 0);
        run(ftBrushWrap, map, {0, 0}, {0, 0}, false, false, brush.get());
        EXPECT_EQ(pixels(color()), c.expected) << c.name;
    }
}

TEST_F(StructureFillHandlerTest, BrushPatternsTileFromTheCanvasOriginOrTheAreasCorner)
{
    // The square starts at (1,1), an odd offset against the 2 x 2 brush, so the two anchors give
    // different results: from the origin, (1,1) reads brush column 1, row 1 and gets 4; from the
    // area's corner it reads column 0, row 0 and gets 1.
    const std::vector<std::string> square = {".....", ".###.", ".###.", ".###.", "....."};
    struct Case {
        const char *name;
        TShapeFillMode mode;
        uint8_t brushTransparent;
        bool replace;
        TRows expected;
        // Shrinks where brush pixels are left out; with replace those pixels are written as 3 and
        // therefore stay in the map.
        std::vector<std::string> expectedMap;
    };
    // The brush is {1, 2} over {9, 4}; the project's transparent colour is 3.
    const Case cases[] = {
        {"from the origin", ftBrushPattern, 0, false,
         {{50, 50, 50, 50, 50}, {50, 4, 9, 4, 50}, {50, 2, 1, 2, 50}, {50, 4, 9, 4, 50}, {50, 50, 50, 50, 50}}, square},
        {"from the area's corner", ftAlignedBrushPattern, 0, false,
         {{50, 50, 50, 50, 50}, {50, 1, 2, 1, 50}, {50, 9, 4, 9, 50}, {50, 1, 2, 1, 50}, {50, 50, 50, 50, 50}}, square},
        // Transparent brush pixels are left out, and out of the map.
        {"transparent pixels left out", ftAlignedBrushPattern, 9, false,
         {{50, 50, 50, 50, 50}, {50, 1, 2, 1, 50}, {50, 50, 4, 50, 50}, {50, 1, 2, 1, 50}, {50, 50, 50, 50, 50}},
         {".....", ".###.", "..#..", ".###.", "....."}},
        {"replace writes the project's transparent colour", ftBrushPattern, 9, true,
         {{50, 50, 50, 50, 50}, {50, 4, 3, 4, 50}, {50, 2, 1, 2, 50}, {50, 4, 3, 4, 50}, {50, 50, 50, 50, 50}}, square},
    };
    for (const Case &c : cases) {
        makeProject(5, 5);
        // Not among the brush's indices 1, 2, 9 and 4, so a 3 in the result cannot be a copied
        // brush pixel.
        project->getLayerStack().getActiveLayer()->setTransparentColor(3);
        TBooleanMap map;
        setMap(map, square);
        auto brush = makeBrush({{1, 2}, {9, 4}}, c.brushTransparent);
        // run reads this field instead of taking a parameter; without the assignment it would keep
        // the value of the case before.
        replace = c.replace;
        run(c.mode, map, {0, 0}, {0, 0}, false, true, brush.get());
        EXPECT_EQ(pixels(color()), c.expected) << c.name;
        EXPECT_EQ(mapRows(map), c.expectedMap) << c.name;
    }
}

// --- alpha plane -------------------------------------------------------------------------------------

TEST_F(StructureFillHandlerTest, AlphaFollowsTheFillAtItsOpacity)
{
    struct Case {
        const char *name;
        TShapeFillMode mode;
        int32_t opacity;
        TRow expectedColor;
        TRow expectedAlpha;
    };
    // Alpha starts at 0 in each case, so the expected alpha is what the fill itself added: 255 at
    // full opacity, nothing at 0.
    const Case cases[] = {
        {"gradient at full opacity", ftHorizLineContourGradient, 255, {10, 11, 12, 13}, {255, 255, 255, 255}},
        // Alpha stays 0, so the painted pixels show the transparent colour.
        {"gradient at opacity 0", ftHorizLineContourGradient, 0, {3, 3, 3, 3}, {0, 0, 0, 0}},
        // One row: every pixel is outline.
        {"outline", ftOutline, 255, {7, 7, 7, 7}, {255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        makeProject(4, 1);
        enableAlpha(0);
        TBooleanMap map;
        setMap(map, {"####"});
        opacity = c.opacity;
        run(c.mode, map, {0, 0}, {0, 0});
        EXPECT_EQ(pixels(color())[0], c.expectedColor) << c.name;
        EXPECT_EQ(pixels(alpha())[0], c.expectedAlpha) << c.name;
    }
}

TEST_F(StructureFillHandlerTest, PlaneEditModeChoosesTheFramesWritten)
{
    // Alpha alone: the alpha plane's gradient paints alpha indices into the alpha plane.
    makeProject(4, 1);
    enableAlpha(200);
    project->getLayerStack().setPlaneEditMode(pemAlphaOnly);
    // The gradient collection follows the main edit plane. makeProject filled the one in use
    // before the mode change, so the ramp is selected again for the alpha plane.
    selectRampGradient();
    TBooleanMap map;
    setMap(map, {"####"});
    run(ftHorizLineContourGradient, map, {0, 0}, {0, 0});
    EXPECT_EQ(pixels(alpha())[0], (TRow{10, 11, 12, 13}));
    EXPECT_EQ(pixels(color())[0], TRow(4, 50));

    // Colour alone: the alpha plane keeps its values.
    makeProject(4, 1);
    // The new project has neither the alpha plane nor the plane mode from above, so both are set
    // again. The ramp needs no second call here, as makeProject already selected it for the colour
    // plane.
    enableAlpha(200);
    project->getLayerStack().setPlaneEditMode(pemColorOnly);
    setMap(map, {"####"});
    run(ftHorizLineContourGradient, map, {0, 0}, {0, 0});
    EXPECT_EQ(pixels(color())[0], (TRow{10, 11, 12, 13}));
    EXPECT_EQ(pixels(alpha())[0], TRow(4, 200));
}

TEST_F(StructureFillHandlerTest, BrushKindsCarryTheBrushTransparencyIntoTheAlphaPlane)
{
    struct Case {
        const char *name;
        TShapeFillMode mode;
        bool replace;
        bool brushAlpha;
        TRow expectedColor;
        TRow expectedAlpha;
    };
    // Each case starts with colour 50 and alpha 100. Brush pixel 1 writes its colour and lifts
    // alpha to 255; pixel 9 leaves 50 and 100 or, with replace, writes 3 and alpha 0. The pattern
    // repeats the two pixels, while the wrap stretches each over two columns, so its right half
    // stays as it was.
    const Case cases[] = {
        // The brush row is {1, 9}, 9 its transparent index (or alpha 0 with an alpha plane).
        {"pattern over transparency", ftBrushPattern, false, false, {1, 50, 1, 50}, {255, 100, 255, 100}},
        {"pattern replacing", ftBrushPattern, true, false, {1, 3, 1, 3}, {255, 0, 255, 0}},
        {"pattern with brush alpha", ftBrushPattern, false, true, {1, 50, 1, 50}, {255, 100, 255, 100}},
        {"pattern replacing with brush alpha", ftBrushPattern, true, true, {1, 3, 1, 3}, {255, 0, 255, 0}},
        {"wrap", ftBrushWrap, false, false, {1, 1, 50, 50}, {255, 255, 100, 100}},
        {"wrap with brush alpha", ftBrushWrap, false, true, {1, 1, 50, 50}, {255, 255, 100, 100}},
    };
    for (const Case &c : cases) {
        makeProject(4, 1);
        enableAlpha(100);
        TBooleanMap map;
        setMap(map, {"####"});
        // Both brushes have 9 as transparent index; the one with an alpha plane also has alpha 0
        // there, so a case with brush alpha expects the same rows as its counterpart without.
        auto brush = c.brushAlpha ? makeBrush({{1, 9}}, 9, {{255, 0}}) : makeBrush({{1, 9}}, 9);
        replace = c.replace;
        run(c.mode, map, {0, 0}, {0, 0}, false, false, brush.get());
        EXPECT_EQ(pixels(color())[0], c.expectedColor) << c.name;
        EXPECT_EQ(pixels(alpha())[0], c.expectedAlpha) << c.name;
    }
}
