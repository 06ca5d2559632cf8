/*
 * Checks the moving stripe pattern used for selection outlines and the canvas element that paints
 * it around the selected pixels. The first two tests drive the pattern generator alone. The
 * fixture tests build a real project, mark pixels in its mask, render the project's own outline
 * element into a bitmap and compare every canvas pixel with an expectation worked out
 * independently from the mask. The generator's phase is static state shared by both sides, so
 * rendering and comparing must happen at the same phase. Each test that starts the animation also
 * stops it, directly or through the fixture.
 */
#include "canvas/SelectionOverlays.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTimer>

#include "ProjectTestHome.h"
#include "TestCanvasView.h"
#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/PlaneTypes.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionHooks.h"

namespace {

// Differs from every stripe colour below, so an untouched canvas pixel can't pass for a drawn one.
constexpr uint32_t background = 0xFF123456;

// colorA fills the diagonals where (row + column) % 8 is 0 to 3 at phase 0, colorB those where it
// is 4 to 7.
struct TSchemeColors {
    TSelectionPatternGenerator::TRenderMode mode;
    uint32_t colorA;
    uint32_t colorB;
};

const TSchemeColors schemes[] = {
    {TSelectionPatternGenerator::rmNormal, 0xFF000000, 0xFFFFFFFF},
    {TSelectionPatternGenerator::rmEmphasizeBlue, 0xFF40FFFF, 0xFF000080},
    {TSelectionPatternGenerator::rmEmphasizeGreen, 0xFF40FF40, 0xFF008000},
    {TSelectionPatternGenerator::rmWarning, 0xFFFFFF00, 0xFFFF0000},
};

// Steps the phase by hand, so the sequence does not depend on the timer firing. Eight steps from 0
// wrap to 7 first and end at 0 again, which proves a period of 8.
TEST(SelectionPatternGeneratorTest, PhaseRunsBackwardsFromZeroEveryTimerStep)
{
    TSelectionPatternGenerator::startAnimation();
    ASSERT_NE(TSelectionPatternGenerator::animationTimer(), nullptr);
    EXPECT_EQ(TSelectionPatternGenerator::animationTimer()->interval(), 100);
    std::vector<int32_t> phases{TSelectionPatternGenerator::phase()};
    for (int step = 0; step < 8; ++step) {
        TSelectionPatternGenerator::advancePhase();
        phases.push_back(TSelectionPatternGenerator::phase());
    }
    EXPECT_EQ(phases, (std::vector<int32_t>{0, 7, 6, 5, 4, 3, 2, 1, 0}));

    // A restart begins at phase 0 again, wherever the last run stopped.
    TSelectionPatternGenerator::advancePhase();
    // The step just before left the phase at 7, so a restart that kept the old phase would be
    // noticed here.
    TSelectionPatternGenerator::startAnimation();
    EXPECT_EQ(TSelectionPatternGenerator::phase(), 0);
    TSelectionPatternGenerator::stopAnimation();
    EXPECT_EQ(TSelectionPatternGenerator::animationTimer(), nullptr);
    EXPECT_FALSE(TSelectionPatternGenerator::isAnimationRunning());
}

TEST(SelectionPatternGeneratorTest, StripesOfEachSchemeMoveByOnePixelPerStep)
{
    TSelectionPatternGenerator::startAnimation();
    for (const TSchemeColors &scheme : schemes) {
        SCOPED_TRACE(int(scheme.mode));
        const TSelectionPattern first = TSelectionPatternGenerator::getPattern(scheme.mode);
        // In row 0, columns 0 to 3 have colorA and 4 to 7 colorB; each further row starts one
        // column later in the cycle, which gives diagonal stripes.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(first[r][c].data, (r + c) % 8 < 4 ? scheme.colorA : scheme.colorB) << r << "," << c;
        TSelectionPatternGenerator::advancePhase();
        const TSelectionPattern next = TSelectionPatternGenerator::getPattern(scheme.mode);
        // One step shifts the pattern right by one column, with wrap-around: next[0][0] equals
        // first[0][7], which is colorB, and next[0][1] equals first[0][0], which is colorA.
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(next[r][c].data, first[r][(c + 7) % 8].data) << r << "," << c;
        TSelectionPatternGenerator::startAnimation(); // back to phase 0
    }
    TSelectionPatternGenerator::stopAnimation();
}

// A project of 8 x 6 pixels on a view whose project view port starts at canvas (50, 50), the
// project's stack carrying the selection outline; the canvas is filled with one colour.
class SelectionOverlayTest : public ::testing::Test {
protected:
    // Saves the preference and the element maker before anything replaces them, and finishes all
    // registration before the project is built, because overlay() expects to find the outline on
    // the project's own stack.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedShowMaskSelection = appPresets.showMaskSelection;
        FSavedMaker = projectCanvasElementMaker(selectionShapeElementId);
        appPresets.showMaskSelection = true;
        registerFloatingSelectionHooks();
        registerProjectCanvasElementStack();
        registerSelectionOverlays();
        TSelectionPatternGenerator::startAnimation();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(8, 6, 2));
        setZoom(1);
    }
    // Undoes SetUp in reverse: the project goes first, while everything registered for it is still
    // in place, and the preference comes last. The maker saved in SetUp is put back after
    // unregisterSelectionOverlays(), so the earlier entry has the last word.
    void TearDown() override
    {
        project.reset();
        TSelectionPatternGenerator::stopAnimation();
        unregisterSelectionOverlays();
        registerProjectCanvasElementMaker(selectionShapeElementId, FSavedMaker);
        unregisterProjectCanvasElementStack();
        unregisterFloatingSelectionHooks();
        appPresets.showMaskSelection = FSavedShowMaskSelection;
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    // Rebuilds view and bitmap for a whole-number zoom with a margin of 50 canvas pixels on every
    // side. Zoom 4 gives a 32 x 24 view port in a 132 x 124 bitmap. Refilling the bitmap also
    // wipes earlier drawing, so call this before rendering, and only once the project has its
    // size.
    void setZoom(int32_t zoom)
    {
        FZoom = zoom;
        const int32_t width = project->getWidth() * zoom;
        const int32_t height = project->getHeight() * zoom;
        view.canvasArea = TRectangle{0, 0, width + 100, height + 100};
        view.visibleCanvasArea = view.viewPortCanvas = TRectangle{50, 50, width, height};
        view.visibleProjectArea = view.viewPortProject = TRectangle{0, 0, project->getWidth(), project->getHeight()};
        view.scale = float(zoom);
        view.pixelSize = TPoint{1, 1};
        ASSERT_TRUE(bitmap.resize(width + 100, height + 100, false));
        bitmap.fill(TPixel::fromDword(background));
    }

    // Looks the element up by its id on the project's stack, so the tests exercise the instance
    // that registration put there and not one they made themselves.
    TPixelSelectionCanvasOverlay &overlay()
    {
        auto *found = dynamic_cast<TPixelSelectionCanvasOverlay *>(
            project->canvasElementStack()->findElement(selectionShapeElementId));
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // Selects the pixels marked 'x' (one string per row).
    void select(const std::vector<std::string> &rows)
    {
        // The selection is switched on before its map is used. Since the map is cleared first,
        // pixels beyond the end of a short row, or in rows left out, stay unselected.
        ASSERT_TRUE(project->enablePixelSelection(true));
        TBooleanMap &map = *project->pixelSelection()->map();
        map.clear();
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                if (rows[y][x] == 'x')
                    map.setValue(int32_t(x), int32_t(y));
    }

    uint32_t pixel(int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    }

    // What the canvas must show: the pattern on every canvas pixel along a side of a selected
    // pixel that borders an unselected one (or the map's end), the background elsewhere.
    void expectOutline(const std::function<bool(int32_t, int32_t)> &selected,
                       TSelectionPatternGenerator::TRenderMode mode, const TRectangle &projectArea)
    {
        // Taken at the current phase, so don't advance the phase between rendering and this call.
        const TSelectionPattern pattern = TSelectionPatternGenerator::getPattern(mode);
        int32_t mismatches = 0;
        for (int32_t y = 0; y < bitmap.getHeight(); ++y) {
            for (int32_t x = 0; x < bitmap.getWidth(); ++x) {
                bool outline = false;
                const int32_t cx = x - 50;
                const int32_t cy = y - 50;
                // Integer division rounds towards zero: at zoom 4, cx = -1 would give project
                // pixel 0. This check keeps the left and top margins out; those on the right and
                // below are excluded by projectArea.
                if (cx >= 0 && cy >= 0) {
                    // At zoom 4, canvas x = 61 gives cx = 11, so project pixel 2 and sub-pixel 3,
                    // its right-hand column.
                    const int32_t px = cx / FZoom;
                    const int32_t py = cy / FZoom;
                    const int32_t sx = cx % FZoom;
                    const int32_t sy = cy % FZoom;
                    // projectArea limits where drawing is expected, but neighbours are looked up
                    // beyond it, so a clipped edge does not count as an outline. At zoom 1 the
                    // sub-pixel is both first and last, and one unselected neighbour on any of the
                    // four sides is enough.
                    if (projectArea.isInArea(px, py) && selected(px, py))
                        outline = (sy == 0 && !selected(px, py - 1)) || (sy == FZoom - 1 && !selected(px, py + 1)) ||
                                  (sx == 0 && !selected(px - 1, py)) || (sx == FZoom - 1 && !selected(px + 1, py));
                }
                // The pattern is looked up by absolute canvas position, not relative to the view
                // port or the update area.
                const uint32_t expected = outline ? TSelectionPatternGenerator::patternPixel(pattern, x, y).data
                                                  : background;
                // The counter rises only for a mismatch. The first five are reported in detail,
                // and the final check gives the total.
                if (pixel(x, y) != expected && ++mismatches <= 5)
                    ADD_FAILURE() << "canvas (" << x << ", " << y << "): " << std::hex << pixel(x, y) << " not "
                                  << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    // The returned function reads the live map through a plain pointer, so it must not outlive the
    // project. Outlines closing at the project's borders rely on getValue() returning false
    // outside the map, for example at x = -1.
    std::function<bool(int32_t, int32_t)> selectionTest() const
    {
        const TBooleanMap *map = project->pixelSelection()->map();
        return [map](int32_t x, int32_t y) { return map->getValue(x, y); };
    }

    // Declared first and therefore destroyed last, after the other members.
    QTemporaryDir FHome;
    bool FSavedShowMaskSelection = false;
    TCanvasElementMaker FSavedMaker = nullptr;
    // Set by setZoom() and used by expectOutline() to turn canvas positions into project pixels;
    // changing view.scale directly does not update it.
    int32_t FZoom = 1;
    std::unique_ptr<TProject> project;
    TFakeCanvasView view;
    TBaseBitmap bitmap;
};

TEST_F(SelectionOverlayTest, ProjectsGetAVisibleViewBoundOutline)
{
    TPixelSelectionCanvasOverlay &element = overlay();
    EXPECT_TRUE(element.visible());
    EXPECT_TRUE(element.canvasViewBound());
    EXPECT_FALSE(element.interactive());
    EXPECT_EQ(element.zOrderPosition(), 9010);
}

// One string per project row, 'x' marking a selected pixel, as select() reads it.
struct TOutlineCase {
    const char *name;
    std::vector<std::string> rows;
};

// The ring needs edges around its hole as well as outside. Checkerboard pixels meet only at
// corners, so each is outlined on all four sides. The single pixel at (3, 1) covers canvas (62,
// 54) to (65, 57) at zoom 4, with 12 of those 16 pixels on the outline.
const TOutlineCase outlineCases[] = {
    {"single pixel", {"........", "...x....", "........", "........", "........", "........"}},
    {"everything: closes along the borders",
     {"xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx"}},
    {"ring with a hole", {"........", ".xxxxx..", ".xx.xx..", ".xxxxx..", "........", "........"}},
    {"corner shapes touching the borders", {"xx.....x", "x......x", "........", "......x.", "x....xxx", "xx...xxx"}},
    {"checkerboard", {"x.x.x.x.", ".x.x.x.x", "x.x.x.x.", ".x.x.x.x", "x.x.x.x.", ".x.x.x."}},
};

TEST_F(SelectionOverlayTest, OutlineFollowsTheMaskAtZoomOneAndFourAlsoWhenDrawnRowByRow)
{
    for (const int32_t zoom : {1, 4}) {
        for (const TOutlineCase &shape : outlineCases) {
            for (const bool rowByRow : {false, true}) {
                SCOPED_TRACE(testing::Message() << shape.name << ", zoom " << zoom << (rowByRow ? ", row by row" : ""));
                setZoom(zoom);
                select(shape.rows);
                const TRectangle whole = TRectangle::fromValues(8, 6);
                // With one-row areas, the rows above and below lie outside the area being drawn.
                // Ignoring them would produce false edges between selected rows, while the
                // expected picture is the same as for one whole area.
                if (rowByRow) {
                    // Each area's first row is another map row, the last one included.
                    TRectangleList rows;
                    for (int32_t y = 0; y < 6; ++y)
                        rows.add(TRectangle{0, y, 8, 1});
                    overlay().render(rows, bitmap, view);
                } else {
                    overlay().render(whole, bitmap, view);
                }
                expectOutline(selectionTest(), TSelectionPatternGenerator::rmNormal, whole);
            }
        }
    }
}

TEST_F(SelectionOverlayTest, OnlyTheVisiblePartOfTheAreaIsDrawn)
{
    setZoom(4);
    select({"xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx"});
    // Only the visible project area shrinks; scale and view port stay, so project pixels keep
    // their canvas positions.
    view.visibleProjectArea = TRectangle{2, 1, 4, 3};
    overlay().render(TRectangle{0, 0, 8, 6}, bitmap, view);
    // The edges inside the visible part are inner edges of the selection: nothing to draw there.
    expectOutline(selectionTest(), TSelectionPatternGenerator::rmNormal, TRectangle{2, 1, 4, 3});

    view.visibleProjectArea = TRectangle{0, 0, 8, 6};
    // The area runs past the 8 x 6 project and has to be cut to 2 x 2 pixels. Just the right and
    // bottom borders show, ending at canvas (81, 73). The bitmap needs no refill because the first
    // render left it blank.
    overlay().render(TRectangle{6, 4, 5, 5}, bitmap, view);
    expectOutline(selectionTest(), TSelectionPatternGenerator::rmNormal, TRectangle{6, 4, 2, 2});
}

TEST_F(SelectionOverlayTest, NothingIsDrawnWhileTheOutlineIsHiddenOrTheSelectionOff)
{
    // The mask has selected pixels, so an empty canvas can only come from the switches. Each is
    // tested by itself: the preference is turned back on before the selection is disabled.
    select({"xxxx....", "xxxx....", "........", "........", "........", "........"});
    appPresets.showMaskSelection = false;
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline([](int32_t, int32_t) { return false; }, TSelectionPatternGenerator::rmNormal,
                  TRectangle::fromValues(8, 6));

    appPresets.showMaskSelection = true;
    project->enablePixelSelection(false);
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline([](int32_t, int32_t) { return false; }, TSelectionPatternGenerator::rmNormal,
                  TRectangle::fromValues(8, 6));
}

TEST_F(SelectionOverlayTest, StencilTurnsTheStripesGreen)
{
    select({"........", ".xxx....", ".xxx....", "........", "........", "........"});
    project->stencil()->setStencil(3);
    // Confirms the precondition first, so a wrong colour afterwards points to the overlay and not
    // to the stencil setup.
    ASSERT_TRUE(project->stencil()->isEnabled(true));
    EXPECT_EQ(overlay().getRenderMode(), TSelectionPatternGenerator::rmEmphasizeGreen);
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline(selectionTest(), TSelectionPatternGenerator::rmEmphasizeGreen, TRectangle::fromValues(8, 6));
}

TEST_F(SelectionOverlayTest, FloatingSelectionIsOutlinedAtItsPlaceInsteadOfThePixelSelection)
{
    // This top row must not show up while the floating block is active.
    select({"xxxxxxxx", "........", "........", "........", "........", "........"});
    TFloatingPixelDefinition &floating = *project->floatingPixelDefinition();
    // A 4 x 3 block at (3, 2) standing for project frame 1 only; its lower right corner is cut.
    ASSERT_TRUE(floating.setup(TRectangle{3, 2, 4, 3}, {1}, TPlaneTypeSet{fctIndexedColor}, 1, 2));
    ASSERT_TRUE(floating.pixelData()->addLayer(QStringLiteral("a"), -1));
    // The block's map has its own coordinates: clearing (3, 2) there removes project pixel (6, 4),
    // as the block starts at (3, 2).
    floating.selectionMap()->fill();
    floating.selectionMap()->clearValue(3, 2);
    ASSERT_TRUE(project->isFloatingSelectionActive());
    // Translates project to block coordinates. Project (2, 2) becomes (-1, 0), outside the block's
    // map, and has to count as unselected.
    const auto inBlock = [&floating](int32_t x, int32_t y) {
        return floating.selectionMap()->getValue(x - 3, y - 2);
    };

    project->setActiveFrameIndex(1);
    EXPECT_EQ(overlay().getRenderMode(), TSelectionPatternGenerator::rmEmphasizeBlue);
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline(inBlock, TSelectionPatternGenerator::rmEmphasizeBlue, TRectangle::fromValues(8, 6));

    // A frame the block holds no data for warns, and a disabled block shows nothing.
    project->setActiveFrameIndex(2);
    bitmap.fill(TPixel::fromDword(background));
    EXPECT_EQ(overlay().getRenderMode(), TSelectionPatternGenerator::rmWarning);
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline(inBlock, TSelectionPatternGenerator::rmWarning, TRectangle::fromValues(8, 6));

    // The top row marked at the start stays hidden too: background is expected everywhere.
    floating.setEnabled(false);
    // Without this refill the warning stripes from the previous render would still be there and
    // fail the check.
    bitmap.fill(TPixel::fromDword(background));
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline([](int32_t, int32_t) { return false; }, TSelectionPatternGenerator::rmNormal,
                  TRectangle::fromValues(8, 6));
}

TEST_F(SelectionOverlayTest, StripesStayAnchoredToTheCanvasAcrossAreasAndMoveWithThePhase)
{
    setZoom(4);
    select({"xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx", "xxxxxxxx"});
    // The two halves meet in the middle of the selection, so no line may appear there, and the
    // stripes along the top and bottom must run on unbroken.
    TRectangleList halves;
    halves.add(TRectangle{0, 0, 4, 6});
    halves.add(TRectangle{4, 0, 4, 6});
    overlay().render(halves, bitmap, view);
    expectOutline(selectionTest(), TSelectionPatternGenerator::rmNormal, TRectangle::fromValues(8, 6));

    TSelectionPatternGenerator::advancePhase();
    // Drawn over the previous outline without a refill: the outline covers the same pixels, and
    // each must take its colour from the new phase.
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    expectOutline(selectionTest(), TSelectionPatternGenerator::rmNormal, TRectangle::fromValues(8, 6));
}

TEST_F(SelectionOverlayTest, BelowOneToOneABlockOfProjectPixelsSharesOneCanvasPixel)
{
    // At 1:2 the 2 x 2 block at (4, 2) falls on the single canvas pixel (52, 51).
    select({"........", "........", "....xx..", "....xx..", "........", "........"});
    // Set directly because setZoom() takes whole numbers only. FZoom stays 1, so expectOutline()
    // can't be used and the test compares the pixels itself.
    view.scale = 0.5f;
    // The 8 x 6 project shrinks to 4 x 3 canvas pixels at half scale.
    view.visibleCanvasArea = view.viewPortCanvas = TRectangle{50, 50, 4, 3};
    overlay().render(TRectangle::fromValues(8, 6), bitmap, view);
    const TSelectionPattern pattern = TSelectionPatternGenerator::getPattern(TSelectionPatternGenerator::rmNormal);
    // Scans the whole bitmap, so stray pixels around the shared one would be caught as well.
    for (int32_t y = 0; y < bitmap.getHeight(); ++y)
        for (int32_t x = 0; x < bitmap.getWidth(); ++x)
            EXPECT_EQ(pixel(x, y), x == 52 && y == 51 ? TSelectionPatternGenerator::patternPixel(pattern, x, y).data
                                                      : background)
                << x << "," << y;
}

} // namespace
