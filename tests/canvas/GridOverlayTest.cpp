/*
 * Draws drawing grids, pattern repeat grids, the snap grid and the stereo ruler into a small black
 * bitmap and reads pixels back to check where lines landed. Shared helpers hold the bitmap and a
 * fake view that maps project pixels to canvas pixels. One group of tests feeds the renderer bare
 * settings, a second feeds it a whole project, and a third goes through the canvas overlay with
 * its element registration, window preferences and clipping. Rendering adds to what the bitmap
 * already shows, so a test refills it with black wherever an earlier drawing could hide a wrong
 * result.
 */
#include "canvas/GridOverlay.h"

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
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/GridSettings.h"
#include "project/Project.h"

namespace {

// Background of every test bitmap. A pixel counts as painted when it differs from this value, so a
// grid drawn in opaque black would go unnoticed.
constexpr uint32_t black = 0xFF000000;
// Colour words are stored with red in the low byte; the bitmap holds $AARRGGBB.
constexpr uint32_t redWord = 0x0000FF;
// What redWord must look like once drawn: the red byte moves from the low end to bits 16 to 23 and
// alpha becomes opaque.
constexpr uint32_t red = 0xFFFF0000;
constexpr uint32_t blueWord = 0xFF0000;
constexpr uint32_t blue = 0xFF0000FF;
// Expected snap grid colour while no drawing grid has the same cell size as the snap grid.
constexpr uint32_t snapGridGrey = 0xFFA0A0A0;

// An enabled box grid with both line directions on. The zoom limits keep the defaults of
// TGridEntry, and a test that needs others sets them on the returned entry.
std::unique_ptr<TGridEntry> boxEntry(int32_t width, int32_t height, uint32_t color)
{
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grBox;
    entry->enabled = true;
    entry->boxWidth = width;
    entry->boxHeight = height;
    entry->horizontalRule = entry->verticalRule = true;
    entry->color = color;
    return entry;
}

// A pattern of one row (or one column) of cells, with its grid lines derived.
std::unique_ptr<TGridEntry> patternEntry(int32_t width, int32_t height, const std::vector<uint8_t> &cells,
                                         uint32_t color)
{
    auto entry = std::make_unique<TGridEntry>();
    entry->mode = grPattern;
    entry->enabled = true;
    entry->patternWidth = width;
    entry->patternHeight = height;
    // Cells are copied in order without a bounds check, so the list has to fit the entry's own
    // array and should hold width times height values.
    for (size_t i = 0; i < cells.size(); ++i)
        entry->pattern[i] = cells[i];
    entry->color = color;
    // Has to come after the size and the cells are set, because the lines are derived from them.
    // Changing the size later leaves the derived lines as they were.
    entry->calculatePatternGridLines();
    return entry;
}

// Bitmap, view and pixel readers shared by the fixtures below. It is a plain class, so that a
// fixture can inherit it next to ::testing::Test.
class BitmapFixture {
protected:
    BitmapFixture()
    {
        bitmap.resize(64, 64, false);
        bitmap.fill(TPixel::fromDword(black));
    }
    // A view whose canvas and view port are the bitmap, at the given scale.
    void setScale(float scale)
    {
        view.scale = scale;
        view.pixelSize = TPoint{1, 1};
        view.canvasArea = view.visibleCanvasArea = view.viewPortCanvas = TRectangle{0, 0, 64, 64};
        // One project pixel more than fits, so that a fractional scale still covers the right and
        // bottom edge: at scale 3, 64 / 3 gives 21, and 22 pixels reach canvas column 65. The
        // division rules out scale 0 here; a test that wants it sets view.scale directly.
        const int32_t projectSize = int32_t(64 / scale) + 1;
        view.visibleProjectArea = view.viewPortProject = TRectangle{0, 0, projectSize, projectSize};
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // Zero differs from black, so a read that left the value untouched would show up as a
        // painted pixel rather than pass as background.
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    }
    // The columns of row y that are not black.
    std::vector<int32_t> paintedColumns(int32_t y) const
    {
        std::vector<int32_t> result;
        for (int32_t x = 0; x < bitmap.getWidth(); ++x)
            if (pixel(x, y) != black)
                result.push_back(x);
        return result;
    }
    // Counterpart for column x. Pick a column between the vertical lines when checking row
    // positions, since a column that carries a line reports all of its rows.
    std::vector<int32_t> paintedRows(int32_t x) const
    {
        std::vector<int32_t> result;
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            if (pixel(x, y) != black)
                result.push_back(y);
        return result;
    }
    // Scans row by row and stops at the first row with a painted pixel.
    bool anythingPainted() const
    {
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            if (!paintedColumns(y).empty())
                return true;
        return false;
    }

    TBaseBitmap bitmap;
    TFakeCanvasView view;
};

// The renderer on grid settings of its own (as the dialog's preview and the tile palette use it).
class GridRendererTest : public ::testing::Test, protected BitmapFixture {
protected:
    // Builds a new renderer for each call, so changes to settings between calls take effect. The
    // project area comes from the view, which means setScale must have run first. The bitmap is
    // not cleared.
    void render(bool checkDisplayLimit, TPatternDrawProcessor *processor = nullptr)
    {
        TGridRenderer renderer(&settings);
        renderer.patternDrawProcessor = processor;
        renderer.render(bitmap, TRectangle{0, 0, 64, 64}, view.getViewPortProject(), view, checkDisplayLimit);
    }

    TGridSettings settings;
};

TEST_F(GridRendererTest, ThresholdsAndZoomLimitsDecideWhetherAnEntryIsDrawn)
{
    // One table row: boxSize matters only when pattern is false, and a zoom limit of 0 leaves that
    // end open.
    struct TCase {
        const char *name;
        bool pattern;
        int32_t boxSize;
        int32_t zoomStart, zoomEnd;
        float scale;
        bool checkDisplayLimit;
        bool drawn;
    };
    // The first rows probe the line distance on the canvas, which is box size times scale: 2 x 1 =
    // 2 pixels is too dense, 1 x 3 = 3 is drawn, and 16 x 0.5 = 8 is drawn. Patterns need scale 3.
    // The 4 x 4 boxes in the limit rows are at least 12 pixels apart, so only the limits can hide
    // them; both ends are inclusive.
    const TCase cases[] = {
        {"16x16 box at 1", false, 16, 0, 0, 1, true, true},
        {"2x2 box at 1: lines 2 pixels apart", false, 2, 0, 0, 1, true, false},
        {"2x2 box at 2", false, 2, 0, 0, 2, true, true},
        {"1x1 box at 3", false, 1, 0, 0, 3, true, true},
        {"16x16 box at 1:2", false, 16, 0, 0, 0.5f, true, true},
        {"pattern at 2", true, 0, 0, 0, 2, true, false},
        {"pattern at 3", true, 0, 0, 0, 3, true, true},
        {"limits 4-8 at 3", false, 4, 4, 8, 3, true, false},
        {"limits 4-8 at 4", false, 4, 4, 8, 4, true, true},
        {"limits 4-8 at 8", false, 4, 4, 8, 8, true, true},
        {"limits 4-8 at 9", false, 4, 4, 8, 9, true, false},
        {"limits 4-8 at 3, limits ignored", false, 4, 4, 8, 3, false, true},
        {"limits 4-8 at 9, limits ignored", false, 4, 4, 8, 9, false, true},
        {"start only 4 at 16", false, 4, 4, 0, 16, true, true},
        {"end only 8 at 16", false, 4, 0, 8, 16, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        bitmap.fill(TPixel::fromDword(black));
        settings.enabled = true;
        // Leaves one entry per case; entries from earlier cases would otherwise paint too.
        settings.grids.clear();
        settings.grids.push_back(c.pattern ? patternEntry(2, 1, {0, 1}, redWord) : boxEntry(c.boxSize, c.boxSize, redWord));
        settings.grids.back()->zoomStartLimit = c.zoomStart;
        settings.grids.back()->zoomEndLimit = c.zoomEnd;
        setScale(c.scale);
        render(c.checkDisplayLimit);
        // A non-fatal check, so the remaining cases still run, and the trace above names the one
        // that failed.
        EXPECT_EQ(anythingPainted(), c.drawn);
    }
}

TEST_F(GridRendererTest, BoxLinesLieOnTheViewPortPositionsOfTheirProjectLines)
{
    settings.enabled = true;
    settings.grids.push_back(boxEntry(8, 6, redWord));
    // Project (5, 3) shows at canvas (10, 4), two canvas pixels per project pixel.
    view.scale = 2;
    // Rectangles are left, top, width, height. The view port ends at 10 + 54 = 64 and 4 + 60 = 64,
    // the bitmap's edges, and its width of 54 matches 27 project pixels at scale 2.
    view.viewPortCanvas = TRectangle{10, 4, 54, 60};
    view.viewPortProject = TRectangle{5, 3, 27, 30};
    TGridRenderer renderer(&settings);
    renderer.render(bitmap, TRectangle{10, 4, 54, 60}, TRectangle{5, 3, 27, 30}, view, true);

    // Columns of project x = 8, 16, 24: (x - 5) * 2 + 10; rows of project y = 6, 12, ...: (y - 3) * 2 + 4.
    EXPECT_EQ(paintedColumns(5), (std::vector<int32_t>{16, 32, 48}));
    // Row 5 and column 11 are sampled because they lie between grid lines. The next row line,
    // project y = 36, would fall on (36 - 3) * 2 + 4 = 70, below the bitmap.
    EXPECT_EQ(paintedRows(11), (std::vector<int32_t>{10, 22, 34, 46, 58}));
    EXPECT_EQ(pixel(16, 10), red);
    // Nothing outside the area drawn into.
    EXPECT_EQ(paintedColumns(2), std::vector<int32_t>{});
    EXPECT_EQ(paintedRows(5), std::vector<int32_t>{});
}

// Uses two grids whose lines coincide at every multiple of 16, so those pixels tell which entry
// was painted last.
TEST_F(GridRendererTest, FirstEntryEndsOnTopAndDisabledEntriesAndTheMasterSwitchHide)
{
    settings.enabled = true;
    settings.grids.push_back(boxEntry(16, 16, redWord));
    settings.grids.push_back(boxEntry(8, 8, blueWord));
    setScale(1);
    render(true);
    EXPECT_EQ(pixel(16, 16), red);  // both cross here; the first entry wins
    EXPECT_EQ(pixel(16, 3), red);   // the shared column too
    EXPECT_EQ(pixel(8, 8), blue);
    EXPECT_EQ(pixel(3, 3), black);

    bitmap.fill(TPixel::fromDword(black));
    settings.grids[0]->enabled = false;
    render(true);
    // The 8 x 8 grid also has lines through 16, so blue shows here once the first entry no longer
    // covers it.
    EXPECT_EQ(pixel(16, 16), blue);

    bitmap.fill(TPixel::fromDword(black));
    settings.enabled = false;
    render(true);
    EXPECT_FALSE(anythingPainted());
}

// Checks that lines appear where neighbouring cells differ and that the pattern's phase is counted
// from project column 0, not from the left edge of the drawn area.
TEST_F(GridRendererTest, PatternLinesFollowTheCellsAnchoredAtTheProjectOrigin)
{
    // Cells 1 1 2: lines on the left edges of cells 0 (its left neighbour wraps to the 2) and 2.
    settings.enabled = true;
    settings.grids.push_back(patternEntry(3, 1, {1, 1, 2}, redWord));
    setScale(4);
    render(true);
    // Three cells at scale 4 repeat every 12 canvas pixels, with lines at offsets 0 and 8: 0, 8,
    // 12, 20, 24 and so on.
    EXPECT_EQ(paintedColumns(1), (std::vector<int32_t>{0, 8, 12, 20, 24, 32, 36, 44, 48, 56, 60}));
    EXPECT_EQ(paintedRows(1), std::vector<int32_t>{}) << "a one-row pattern has no horizontal lines";

    // An area starting at project column 1 starts inside the pattern.
    bitmap.fill(TPixel::fromDword(black));
    TGridRenderer renderer(&settings);
    renderer.render(bitmap, TRectangle{4, 0, 60, 64}, TRectangle{1, 0, 15, 16}, view, true);
    // Project column 1 sits at canvas 4 and has the same value as column 0, so it gets no line.
    // The first line is at project column 2, canvas 4 + (2 - 1) * 4 = 8. A pattern restarted at
    // the area's edge would have put one at 4.
    EXPECT_EQ(paintedColumns(1), (std::vector<int32_t>{8, 12, 20, 24, 32, 36, 44, 48, 56, 60}));

    // A one-column pattern 1 / 2 gives horizontal lines along the top edges of both cells.
    bitmap.fill(TPixel::fromDword(black));
    settings.grids.clear();
    settings.grids.push_back(patternEntry(1, 2, {1, 2}, redWord));
    render(true);
    EXPECT_EQ(paintedRows(1), (std::vector<int32_t>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}));
}

TEST_F(GridRendererTest, PatternRepeatGridMarksTheCellBoundaries)
{
    settings.showPatternRepeatGrid = true;
    settings.patternRepeatGridColor = blueWord;
    // A processor without a project is enough here: the settings passed to it supply the cell size
    // and the shift.
    TPatternDrawProcessor processor;
    TPatternRepeatSettings repeat;
    repeat.patternWidth = 4;
    repeat.patternHeight = 4;
    processor.updateSettings(repeat, nullptr);
    setScale(2);

    // Drawn whatever the master switch says, only with a processor.
    render(true);
    EXPECT_FALSE(anythingPainted());
    render(true, &processor);
    // Cells of 4 project pixels at scale 2 give a boundary every 8 canvas pixels.
    EXPECT_EQ(paintedColumns(3), (std::vector<int32_t>{0, 8, 16, 24, 32, 40, 48, 56}));
    EXPECT_EQ(paintedRows(3), (std::vector<int32_t>{0, 8, 16, 24, 32, 40, 48, 56}));
    EXPECT_EQ(pixel(8, 8), blue);

    // Bricks: each row of cells moved right by half a cell, so the column lines come in pieces.
    bitmap.fill(TPixel::fromDword(black));
    // Half of a 4 pixel cell is 2 project pixels, or 4 canvas pixels. Canvas rows 0 to 7 form the
    // first band and rows 8 to 15 the shifted second one, which is why rows 3 and 11 are sampled
    // below.
    repeat.shiftMode = prsmHorizontal;
    repeat.shiftDivider = 2;
    processor.updateSettings(repeat, nullptr);
    render(true, &processor);
    EXPECT_EQ(pixel(8, 3), blue);   // first band: x = 4
    EXPECT_EQ(pixel(8, 11), black);
    EXPECT_EQ(pixel(4, 11), blue);  // second band: x = 2
    EXPECT_EQ(pixel(4, 3), black);
    EXPECT_EQ(paintedColumns(8).size(), 64u) << "the row lines stay whole";

    bitmap.fill(TPixel::fromDword(black));
    // The processor is still passed, so it is the flag alone that suppresses the grid.
    settings.showPatternRepeatGrid = false;
    render(true, &processor);
    EXPECT_FALSE(anythingPainted());
}

// The vertical counterpart of the brick case: columns of cells are shifted, so the row lines come
// in pieces and the column lines stay whole. The entire bitmap is compared, not just samples.
TEST_F(GridRendererTest, ShiftedRowsBreakTheRowLinesPerColumnBand)
{
    settings.showPatternRepeatGrid = true;
    settings.patternRepeatGridColor = blueWord;
    TPatternDrawProcessor processor;
    TPatternRepeatSettings repeat;
    repeat.patternWidth = 4;
    repeat.patternHeight = 4;
    repeat.shiftMode = prsmVertical;
    repeat.shiftDivider = 2;
    processor.updateSettings(repeat, nullptr);
    setScale(2);
    render(true, &processor);

    // Column bands are 4 project pixels (8 canvas pixels) wide; every second band is moved down by
    // half a cell. So canvas rows 0, 8, 16, ... carry the row lines of the even bands, rows 4, 12,
    // 20, ... those of the odd bands, and every row crosses the whole column lines at 0, 8, 16, ...
    auto expectedRow = [](int32_t y) {
        std::vector<int32_t> columns;
        for (int32_t x = 0; x < 64; ++x) {
            // For y = 4 this selects x = 8 to 15, 24 to 31 and so on; for y = 0 it selects 0 to 7,
            // 16 to 23 and so on. For y = 3 neither half holds, leaving just the column lines at
            // multiples of 8.
            const bool onBandLine = (y % 8 == 0 && (x / 8) % 2 == 0) || (y % 8 == 4 && (x / 8) % 2 == 1);
            if (x % 8 == 0 || onBandLine)
                columns.push_back(x);
        }
        return columns;
    };
    // Stops at the first wrong row, because a misplaced line would otherwise report many rows at
    // once.
    for (int32_t y = 0; y < 64; ++y)
        ASSERT_EQ(paintedColumns(y), expectedRow(y)) << "row " << y;
    EXPECT_EQ(pixel(3, 0), blue);
    EXPECT_EQ(pixel(11, 4), blue);
    for (int32_t x = 0; x < 64; x += 8)
        EXPECT_EQ(paintedRows(x).size(), 64u) << "the column line at " << x << " stays whole";
}

// Covers settings and views from which no sensible line position can be computed, then areas that
// reach outside the bitmap and the project.
TEST_F(GridRendererTest, DegenerateInputDrawsNothingAndStaysInside)
{
    settings.enabled = true;
    auto zero = std::make_unique<TGridEntry>(); // an entry whose stored mode was missing
    zero->enabled = true;
    settings.grids.push_back(std::move(zero));
    settings.grids.push_back(patternEntry(2, 1, {0, 1}, redWord));
    // Set after the lines were derived, so the size no longer matches the stored cells. Scale 4 is
    // above the pattern threshold, so it cannot be the reason that nothing is drawn.
    settings.grids.back()->patternWidth = 200; // larger than the entry holds
    settings.grids.back()->patternHeight = 200;
    setScale(4);
    render(true);
    EXPECT_FALSE(anythingPainted());

    // No pixel size (no project shown) or no scale: no line has a place.
    settings.grids.push_back(boxEntry(4, 4, redWord));
    view.pixelSize = TPoint{0, 0};
    render(true);
    // Restored so that the next render has a scale of zero as its sole defect.
    view.pixelSize = TPoint{1, 1};
    view.scale = 0;
    render(true);
    EXPECT_FALSE(anythingPainted());

    // An area reaching past the bitmap, and a pattern area left of the project origin.
    setScale(4);
    settings.grids.clear();
    settings.grids.push_back(patternEntry(3, 1, {1, 1, 2}, redWord));
    TGridRenderer renderer(&settings);
    // The area runs from -8 to 191 on a 64 pixel bitmap, and the pattern starts at project column
    // -5. Negative columns need care in the cell lookup, as -5 % 3 is -2 in C++ and not an index
    // from 0 to 2.
    renderer.render(bitmap, TRectangle{-8, -8, 200, 200}, TRectangle{-5, -3, 50, 50}, view, true);
    EXPECT_TRUE(anythingPainted());
}

// The renderer on a project: the snap grid and the stereo ruler.
class ProjectGridTest : public ::testing::Test, protected BitmapFixture {
protected:
    // The test home and the processor hooks are set up before the project is created. A failed
    // assertion here skips the test body, but TearDown still runs and has to cope with a null
    // project.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        registerDrawingProcessorHooks();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(64, 64, 1));
        setScale(1);
    }
    void TearDown() override
    {
        // The project goes first, while the hooks, the event queue and the text table it may rely
        // on still exist.
        project.reset();
        unregisterDrawingProcessorHooks();
        finalizeAppEventQueue();
        finalizeTextTable();
    }
    // Builds the renderer from the project instead of bare settings, which brings in the snap grid
    // and the stereo ruler. Project and canvas coordinates are the same here, at scale 1.
    void render()
    {
        TGridRenderer renderer(project.get());
        renderer.render(bitmap, TRectangle{0, 0, 64, 64}, TRectangle{0, 0, 64, 64}, view, true);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
};

// The master switch stays off throughout, so whatever is painted comes from the snap grid or the
// ruler.
TEST_F(ProjectGridTest, SnapGridAndStereoRulerShowWithTheMasterSwitchOff)
{
    TGridSettings &grids = *project->gridSettings();
    ASSERT_FALSE(grids.enabled) << "a new project starts with the grid hidden";
    for (auto &entry : grids.grids)
        entry->enabled = true; // hidden by the master switch all the same
    render();
    EXPECT_FALSE(anythingPainted());

    TSnapGrid &snap = project->lockGrid();
    snap.setWidth(10);
    snap.setHeight(12);
    snap.setAlignLeft(3);
    snap.setAlignTop(5);
    // Two flags are needed: Enabled turns the snap grid on, showGrid makes it visible.
    snap.Enabled = true;
    snap.showGrid = false;
    render();
    EXPECT_FALSE(anythingPainted()) << "snapping without showing the grid";

    snap.showGrid = true;
    render();
    // Columns start at the left alignment and step by the width: 3, 13, up to 63. Rows are 5 + 12
    // * n and end at 53, since 65 is outside the bitmap.
    EXPECT_EQ(paintedColumns(0), (std::vector<int32_t>{3, 13, 23, 33, 43, 53, 63}));
    EXPECT_EQ(paintedRows(0), (std::vector<int32_t>{5, 17, 29, 41, 53}));
    EXPECT_EQ(pixel(13, 1), snapGridGrey);

    // A drawing grid of the snap size lends its colour, also while disabled.
    bitmap.fill(TPixel::fromDword(black));
    // Matches the snap grid in both width and height, 10 x 12, which is the condition under which
    // its colour is taken.
    grids.grids.push_back(boxEntry(10, 12, blueWord));
    grids.grids.back()->enabled = false;
    render();
    EXPECT_EQ(pixel(13, 1), blue);

    bitmap.fill(TPixel::fromDword(black));
    // Takes the snap grid out of the picture, so the ruler is the one thing left that could paint.
    snap.Enabled = false;
    TStereoDrawSettings &stereo = project->stereoDrawProcessor()->settings();
    stereo.baseOffset = 20;
    stereo.rulerColor = redWord;
    stereo.showRulers = true;
    stereo.mode = tdmNone;
    render();
    EXPECT_FALSE(anythingPainted()) << "no ruler while stereo drawing is off";
    stereo.mode = tdmCopy;
    render();
    // At scale 1 the ruler lies on the column given by baseOffset and, as the next check shows,
    // reaches the last row.
    EXPECT_EQ(paintedColumns(30), std::vector<int32_t>{20});
    EXPECT_EQ(pixel(20, 63), red);
    bitmap.fill(TPixel::fromDword(black));
    stereo.showRulers = false;
    render();
    EXPECT_FALSE(anythingPainted());
}

// Adds saving and restoring of global state, the element maker registered for the grid and two
// preferences, so that changes made by a test don't leak into later ones.
class GridOverlayTest : public ProjectGridTest {
protected:
    void SetUp() override
    {
        ProjectGridTest::SetUp();
        FSavedMaker = projectCanvasElementMaker(gridDisplayElementId);
        FSavedPreview = appPresets.showGridInPreviewWindow;
        FSavedMagnify = appPresets.showGridInMagnifyWindow;
    }
    void TearDown() override
    {
        // Puts back whatever was registered before the test, including null if there was none.
        registerProjectCanvasElementMaker(gridDisplayElementId, FSavedMaker);
        appPresets.showGridInPreviewWindow = FSavedPreview;
        appPresets.showGridInMagnifyWindow = FSavedMagnify;
        ProjectGridTest::TearDown();
    }

    TCanvasElementMaker FSavedMaker = nullptr;
    bool FSavedPreview = false;
    bool FSavedMagnify = false;
};

// Registration affects projects created afterwards, so the test makes its own; the fixture's
// project was created before these calls.
TEST_F(GridOverlayTest, ProjectsGetTheVisibleGridElementAtPosition300)
{
    registerProjectCanvasElementStack();
    registerGridOverlay();
    auto withGrid = std::make_unique<TProject>();
    TCanvasElement *element = withGrid->canvasElementStack()->findElement(gridDisplayElementId);
    EXPECT_NE(dynamic_cast<TGridCanvasOverlay *>(element), nullptr);
    // A guard instead of a fatal assertion, so that a missing element still lets the unregister
    // calls below run.
    if (element) {
        EXPECT_EQ(element->zOrderPosition(), 300);
        EXPECT_TRUE(element->visible());
    }
    withGrid.reset();

    unregisterGridOverlay();
    auto without = std::make_unique<TProject>();
    EXPECT_EQ(without->canvasElementStack()->findElement(gridDisplayElementId), nullptr);
    without.reset();
    unregisterProjectCanvasElementStack();
}

TEST_F(GridOverlayTest, EachWindowShowsTheGridAsItsPreferenceSays)
{
    struct TCase {
        QString canvasId;
        bool preview, magnify;
        bool shown;
    };
    // The work window follows the magnify preference and the preview window its own. Their rows
    // give the other preference the opposite value, so reading the wrong one fails. The last two
    // windows hide the grid even with both preferences on.
    const TCase cases[] = {
        {canvasIdWorkWindow, false, true, true},        {canvasIdWorkWindow, true, false, false},
        {canvasIdPreviewWindow, true, false, true},     {canvasIdPreviewWindow, false, true, false},
        {canvasIdFullScreenWindow, true, true, false},  {canvasIdDrawingGridSettings, true, true, false},
    };
    // Built once, before the preferences change, so the overlay has to read them at each query
    // rather than remember them from construction.
    TGridCanvasOverlay overlay(gridDisplayElementId, 300, project.get());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.canvasId.toStdString());
        appPresets.showGridInPreviewWindow = c.preview;
        appPresets.showGridInMagnifyWindow = c.magnify;
        EXPECT_EQ(overlay.displaysOnCanvas(c.canvasId), c.shown);
    }
}

TEST_F(GridOverlayTest, PatternRepeatGridFollowsThePatternDrawingOfTheProject)
{
    // An 8 x 8 picture repeated 4 x 4 times once pattern drawing is on: cells of 8 x 8 in a
    // project of 32 x 32, shown at zoom 2.
    project = std::make_unique<TProject>();
    ASSERT_TRUE(project->setSize(8, 8, 1));
    // Starts from the project's current settings and changes just the repeat counts, leaving the
    // other values alone.
    TPatternRepeatSettings repeat = project->patternDrawProcessor()->getSettings();
    repeat.patternRepeatX = 4;
    repeat.patternRepeatY = 4;
    project->patternDrawProcessor()->updateSettings(repeat, project.get());
    TGridSettings &grids = *project->gridSettings();
    grids.showPatternRepeatGrid = true;
    grids.patternRepeatGridColor = blueWord;
    setScale(2);
    TGridCanvasOverlay overlay(gridDisplayElementId, 300, project.get());
    TRectangleList areas;
    areas.add(TRectangle{0, 0, 32, 32});

    overlay.render(areas, bitmap, view);
    EXPECT_FALSE(anythingPainted()) << "no repeat grid while pattern drawing is off";

    ASSERT_TRUE(project->enablePatternDrawing(true));
    ASSERT_EQ(project->getWidth(), 32);
    overlay.render(areas, bitmap, view);
    // Cells of 8 project pixels at scale 2 are 16 canvas pixels wide. Positions 3 and 50 lie in
    // the first and the last cell, so the lines are seen to cross the whole picture.
    const std::vector<int32_t> boundaries{0, 16, 32, 48};
    EXPECT_EQ(paintedColumns(3), boundaries);
    EXPECT_EQ(paintedColumns(50), boundaries);
    EXPECT_EQ(paintedRows(3), boundaries);
    EXPECT_EQ(paintedRows(50), boundaries);
    EXPECT_EQ(pixel(16, 5), blue);
    EXPECT_EQ(pixel(5, 48), blue);

    bitmap.fill(TPixel::fromDword(black));
    // The project shrinks back to 8 x 8 while the repeat flag stays set and the same areas are
    // passed, so the switched-off pattern drawing must be what hides the grid.
    ASSERT_TRUE(project->enablePatternDrawing(false));
    ASSERT_EQ(project->getWidth(), 8);
    ASSERT_TRUE(grids.showPatternRepeatGrid);
    overlay.render(areas, bitmap, view);
    EXPECT_FALSE(anythingPainted()) << "the processor keeps its cells, but pattern drawing is off";
}

// Areas arrive in project pixels. The overlay has to clip each one to the visible project area and
// then move it to the canvas, here by adding 8 to both coordinates.
TEST_F(GridOverlayTest, RendersOnlyTheVisiblePartOfTheAreas)
{
    TGridSettings &grids = *project->gridSettings();
    grids.enabled = true;
    // Removes the grids a new project comes with, leaving the one with known lines.
    grids.grids.clear();
    grids.grids.push_back(boxEntry(8, 8, redWord));
    // Project (0, 0) shows at canvas (8, 8) at 1:1; the user sees project x 0 .. 31 only.
    view.viewPortCanvas = TRectangle{8, 8, 56, 56};
    view.viewPortProject = TRectangle{0, 0, 56, 56};
    view.visibleProjectArea = TRectangle{0, 0, 32, 56};
    TGridCanvasOverlay overlay(gridDisplayElementId, 300, project.get());
    TRectangleList areas;
    areas.add(TRectangle{4, 0, 20, 4});   // project rows 0 .. 3, columns 4 .. 23
    areas.add(TRectangle{20, 20, 40, 8}); // cut at column 31
    overlay.render(areas, bitmap, view);

    // First area: canvas columns 12 .. 31 of rows 8 .. 11; line columns of project 8 and 16, the
    // row of project 0.
    EXPECT_EQ(paintedColumns(9), (std::vector<int32_t>{16, 24}));
    EXPECT_EQ(paintedColumns(8).front(), 12);
    EXPECT_EQ(paintedColumns(8).back(), 31);
    // Second area: canvas 28 .. 39 of rows 28 .. 35; columns of project 24 (32 on the canvas).
    EXPECT_EQ(paintedColumns(29), (std::vector<int32_t>{32}));
    // Canvas row 32 is project row 24, which carries a row line, so its painted span shows the
    // exact width of the clipped area: project columns 20 to 31, canvas 28 to 39.
    EXPECT_EQ(paintedColumns(32).front(), 28);
    EXPECT_EQ(paintedColumns(32).back(), 39) << "nothing right of the visible project area";
}

} // namespace
