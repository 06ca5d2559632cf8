/*
 * Draws brush rectangles and ovals into a small in-memory project and checks their dots, bounding
 * boxes and the pixels they leave. The fixture swaps in fresh shared UI values, then builds the
 * project, the brush and the draw handler. A test loads these into a shape, sets its dimensions,
 * calls prepare to lay out the dots and draw to stamp them, then compares the colour plane with
 * the background. The handler and the shapes are handed raw pointers to objects the fixture owns,
 * so replacing the brush means preparing the handler and loading the shape again.
 */
#include "tools/BrushShapes.h"

#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TPoints = std::vector<TPoint>;

// Must differ from kInk: inked() recognises a stamp only by its pixel no longer having this value.
constexpr uint8_t kBackground = 50;
constexpr uint8_t kInk = 9;

TFloatPoint fp(double x, double y)
{
    return TFloatPoint{x, y};
}

// A 48 x 32 project of kBackground (backup taken), a brush of kInk with its handle at the
// top-left, and a draw handler loaded for PMPaint: each stamp of a 1 x 1 brush inks the dot.
class BrushShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The global values are parked before the project is created, so the project lives
        // entirely under the replacement values and TearDown can put the old ones back.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(48, 32, 1));
        color()->fill(kBackground);
        // Taken after the fill, so the backup holds the plain background and not the plane's
        // initial contents.
        project->backupActiveFrameData();
        project->clearModificationMap();
        setBrush(1, 1, 1);
    }
    void TearDown() override
    {
        // The project is destroyed while the replacement UI values are still in place; only then
        // do the saved ones return.
        project.reset();
        brush.reset();
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    // Replaces the brush and prepares the handler again, because the handler was given the address
    // of the previous brush, which is destroyed here. A shape loaded earlier holds that address
    // too, so call this before load().
    void setBrush(int32_t w, int32_t h, int32_t frames)
    {
        brush = std::make_unique<TBitmapBrush>();
        ASSERT_TRUE(brush->resize(w, h, frames, TPlaneTypeSet{fctIndexedColor}));
        brush->setColors(kInk, 0);
        // Frames are numbered from 1, hence the inclusive upper bound and the current frame index
        // of 1 set below.
        for (int32_t f = 1; f <= frames; ++f)
            brush->getFrame(fctIndexedColor, f)->fill(kInk);
        brush->handle.handleType = bhtTopLeft;
        brush->setCurrentFrameIndex(1);
        handler.setPaintModeSettings(&settings);
        handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMPaint, false, false);
        handler.prepareStroke();
    }
    // Passes only the surroundings and leaves the geometry alone, so it works before setDimensions
    // or, as with the symmetric copies, after it. The handler must already be prepared for the
    // current brush.
    void load(TBrushShape &shape, TDottingSettings dotting = {})
    {
        shape.setProject(project.get());
        shape.setPaintModeDrawHandler(&handler);
        shape.setBrush(brush.get());
        shape.setDottingSettings(dotting);
    }

    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    // Scans row by row, so the result is sorted by y and then x whatever the order of stamping,
    // and a pixel stamped twice appears once. Expected lists have to be written in that order.
    TPoints inked() const
    {
        TPoints result;
        for (int32_t y = 0; y < color()->height(); ++y)
            for (int32_t x = 0; x < color()->width(); ++x)
                if (color()->getPixel(x, y) != kBackground)
                    result.emplace_back(x, y);
        return result;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    TPaintModeSettings settings;
    TPaintModeDrawHandler handler;
};

// Lets the tables choose the shape with a flag. Each call gives a fresh object, so no dots or
// dimensions carry over between cases.
std::unique_ptr<TTwoDimensionBrushShape> makeShape(bool oval)
{
    if (oval)
        return std::make_unique<TBrushOval>();
    return std::make_unique<TBrushRectangle>();
}

} // namespace

// The direction from centre to target sets the turn. For 10 x 4 at (20, 12) with the target
// straight above, the sides become 4 x 10, so the left edge is 20 - 2 = 18 and the top edge 12 - 5
// = 7.
TEST_F(BrushShapesTest, AxisAlignedPlacementAndQuarterTurns)
{
    struct TCase {
        const char *name;
        bool oval;
        int32_t width, height;
        TFloatPoint center, target;
        int32_t brushSize;
        TRectangle bounds;
        int32_t dotCount;
    };
    // A rectangle outline with both sides above 1 has 2 * (width + height) - 4 dots, as the
    // corners are shared: 10 x 4 gives 24 and 4 x 2 gives 8. A single row is instead run in both
    // directions, so 1 x 1 counts 2.
    const TCase cases[] = {
        {"rectangle 1x1 has its dot twice", false, 1, 1, fp(5, 5), fp(6, 5), 1, {5, 5, 1, 1}, 2},
        {"oval 1x1 has one dot", true, 1, 1, fp(5, 5), fp(6, 5), 1, {5, 5, 1, 1}, 1},
        {"quarter turn up exchanges the sides", false, 10, 4, fp(20, 12), fp(20, 7), 1, {18, 7, 4, 10}, 24},
        {"quarter turn down exchanges the sides", false, 10, 4, fp(20, 12), fp(20, 17), 1, {18, 7, 4, 10}, 24},
        {"target on the centre is no turn", false, 10, 4, fp(20, 12), fp(20, 12), 1, {15, 10, 10, 4}, 24},
        {"half turn keeps the sides", false, 10, 4, fp(20, 12), fp(10, 12), 1, {15, 10, 10, 4}, 24},
        {"odd brush: left edge at 8.0", false, 4, 2, fp(10, 10), fp(11, 10), 3, {8, 9, 4, 2}, 8},
        {"even brush: left edge at 8.5 rounds to 9", false, 4, 2, fp(10, 10), fp(11, 10), 2, {9, 10, 4, 2}, 8},
        {"zero width has no dots", false, 0, 4, fp(10, 10), fp(11, 10), 1, {0, 0, 0, 0}, 0},
        {"oval of zero height has no dots", true, 5, 0, fp(10, 10), fp(11, 10), 1, {0, 0, 0, 0}, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before load(), and matters to the result: the parity of the brush size decides
        // whether the box shifts by half a pixel.
        setBrush(c.brushSize, c.brushSize, 1);
        auto shape = makeShape(c.oval);
        load(*shape);
        shape->setDimensions(c.width, c.height, c.center, c.target);
        shape->prepare();
        EXPECT_EQ(shape->dotCount(), c.dotCount);
        // Cases without dots only need an empty box; the zero bounds in their rows are never
        // compared.
        if (c.dotCount > 0)
            EXPECT_EQ(shape->boundingRectangle(), c.bounds);
        else
            EXPECT_TRUE(shape->boundingRectangle().isEmpty());
        for (int32_t i = 0; i < shape->dotCount(); ++i)
            EXPECT_TRUE(shape->boundingRectangle().isInArea(shape->getDot(i))) << i;
        // One past the last dot and -1 both give undefinedPoint. With no dots, the first of these
        // checks asks for index 0.
        EXPECT_EQ(shape->getDot(shape->dotCount()), undefinedPoint);
        EXPECT_EQ(shape->getDot(-1), undefinedPoint);
    }
}

TEST_F(BrushShapesTest, TurnedShapesStayCentredOnTheirCentre)
{
    for (bool oval : {false, true}) {
        for (double angle : {30.0, 45.0, 120.0}) {
            SCOPED_TRACE(testing::Message() << (oval ? "oval " : "rectangle ") << angle);
            auto shape = makeShape(oval);
            load(*shape);
            const TFloatPoint center = fp(24, 16);
            // Starts 10 pixels right of the centre and rotates about it, so the line from centre
            // to target carries the angle while its length stays 10.
            const TFloatPoint target = TFloatPointMath::rotate(center, fp(34, 16), angle);
            shape->setDimensions(15, 7, center, target);
            shape->prepare();
            ASSERT_GT(shape->dotCount(), 0);
            const TFloatPoint middle = shape->boundingRectangle().getCenter();
            // Dots lie on whole pixels, so rounding may move the middle of the box slightly off
            // the exact centre; one pixel is allowed.
            EXPECT_NEAR(middle.Fx, center.Fx, 1.0);
            EXPECT_NEAR(middle.Fy, center.Fy, 1.0);
            // Turned, the box is neither the unturned nor the exchanged size.
            const TRectangle box = shape->boundingRectangle();
            // At 45 degrees an ideal 15 x 7 rectangle spans about (15 + 7) * 0.707 = 15.6 pixels
            // both ways, which matches neither size.
            EXPECT_FALSE(box.width == 15 && box.height == 7);
            EXPECT_FALSE(box.width == 7 && box.height == 15);
            for (int32_t i = 0; i < shape->dotCount(); ++i)
                EXPECT_TRUE(shape->boundingRectangle().isInArea(shape->getDot(i))) << i;
        }
    }
}

// The spread indices are multiples of dots / count. Of 100 dots, 25 lies on the top row at x = 4 +
// 25 = 29, 50 is the bottom-right corner (43, 17), and 75 is 25 further left at x = 18. Of 20
// dots, 0, 5, 10 and 15 fall on x = 2, 7, 11 and, on the way back, 6.
TEST_F(BrushShapesTest, DottingChoosesTheStampedDots)
{
    struct TCase {
        const char *name;
        int32_t width, height;
        TDottingSettings dotting;
        TPoints expected;
    };
    // A 10 x 1 rectangle at (2, 2) runs its row forwards and back: 20 dots on 10 pixels. The
    // 40 x 12 one at (4, 6) has 100 dots, clockwise from its top-left corner.
    const TCase cases[] = {
        {"continuous stamps every pixel",
         10,
         1,
         {0, DContinous},
         {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}, {11, 2}}},
        {"every 3rd pixel by rounded distance", 10, 1, {3, DNthPixel}, {{2, 2}, {5, 2}, {8, 2}, {11, 2}}},
        {"4 dots spread over 20 dots", 10, 1, {4, DNDots}, {{2, 2}, {6, 2}, {7, 2}, {11, 2}}},
        {"4 dots spread over 100 dots: 0, 25, 50, 75", 40, 12, {4, DNDots}, {{4, 6}, {29, 6}, {18, 17}, {43, 17}}},
        {"no dots", 10, 1, {0, DNDots}, {}},
        {"a negative number of dots", 10, 1, {-2, DNDots}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one project, so the ink of the previous case has to go first.
        color()->fill(kBackground);
        TBrushRectangle shape;
        load(shape, c.dotting);
        // The centres put the top-left corner on whole pixels: 7 - 5 = 2 and 2.5 - 0.5 = 2 for the
        // single row, 24 - 20 = 4 and 12 - 6 = 6 for the large one. The target one pixel to the
        // right means no turn.
        shape.setDimensions(c.width, c.height, fp(c.width == 10 ? 7 : 24, c.width == 10 ? 2.5 : 12),
                            fp(c.width == 10 ? 8 : 25, c.width == 10 ? 2.5 : 12));
        shape.prepare();
        const TRectangle area = shape.draw();
        EXPECT_EQ(inked(), c.expected);
        if (c.expected.empty()) {
            EXPECT_TRUE(area.isEmpty());
        } else {
            for (const TPoint &dot : c.expected)
                EXPECT_TRUE(area.isInArea(dot));
        }
    }
}

TEST_F(BrushShapesTest, StampsSnapToTheDottingLockGridBeforeTheTileGrid)
{
    // The hooks are registered before the tile map engine is set up on the project.
    registerTileMapEngineHooks();
    ASSERT_TRUE(project->initTileMappingEnine(4, 4));
    project->projectType = ptTileMap;
    TSnapGrid &lockGrid = project->lockGrid();
    // Twice the 4 x 4 tile size, so that the two grids pull the stamps to different pixels.
    lockGrid.setWidth(8);
    lockGrid.setHeight(8);
    // The outline inked with the lock grid and the tile map in the given states.
    const auto drawnWith = [&](bool lockEnabled, bool dotLines, TTileMapUpdateMode mode) {
        // Each call sets all three states and repaints the background, so the order of the calls
        // below does not matter.
        lockGrid.Enabled = lockEnabled;
        lockGrid.dotLines = dotLines;
        project->tileMapEngine()->setUpdateMode(mode);
        color()->fill(kBackground);
        TBrushRectangle shape;
        load(shape);
        shape.setDimensions(21, 11, fp(20, 12), fp(21, 12));
        shape.prepare();
        shape.draw();
        return inked();
    };
    const TPoints lockOnly = drawnWith(true, true, tmumModifyTiles);
    const TPoints tilesOnly = drawnWith(false, false, tmumPlaceTiles);
    const TPoints free = drawnWith(false, false, tmumModifyTiles);
    // Guards the comparisons below: if the lock grid gave the same pixels as the tile grid, or as
    // no grid, they would prove nothing.
    ASSERT_NE(lockOnly, tilesOnly);
    ASSERT_NE(lockOnly, free);

    EXPECT_EQ(drawnWith(true, true, tmumPlaceTiles), lockOnly) << "the dotting lock grid wins";
    EXPECT_EQ(drawnWith(true, false, tmumPlaceTiles), tilesOnly) << "a lock grid without dot lines does not count";

    // Destroys the project, and the engine with it, while the hooks are still registered. Nothing
    // may call color() after this.
    project.reset();
    unregisterTileMapEngineHooks();
}

TEST_F(BrushShapesTest, RepeatedDotsAreStampedOncePerDraw)
{
    // Every stamp steps an animated brush on by one frame, so the frame counts the stamps.
    struct TCase {
        const char *name;
        bool oval;
        int32_t width, height;
        int32_t stamps;
    };
    const TCase cases[] = {
        {"rectangle 1x1: two equal dots", false, 1, 1, 1},
        {"oval 1x1", true, 1, 1, 1},
        {"rectangle 3x1: its row forwards and back", false, 3, 1, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight frames are enough to keep the index from wrapping: two draws of three stamps take
        // it from 1 to 4 and then to 7.
        setBrush(1, 1, 8);
        auto shape = makeShape(c.oval);
        load(*shape);
        shape->setDimensions(c.width, c.height, fp(10, 10), fp(11, 10));
        shape->prepare();
        shape->draw();
        EXPECT_EQ(brush->currentFrameIndex(), 1 + c.stamps);
        // A second draw stamps again: the recorder lives for one draw only.
        shape->draw();
        EXPECT_EQ(brush->currentFrameIndex(), 1 + 2 * c.stamps);
    }
}

TEST_F(BrushShapesTest, ShapesReachingBeyondTheCanvasPaintOnlyTheirInsidePart)
{
    setBrush(2, 2, 1);
    TBrushRectangle shape;
    load(shape);
    // 6 x 6 about the top-left corner: the dots run from -3 to 2 on both axes (even brush: +0.5).
    shape.setDimensions(6, 6, fp(-0.5, -0.5), fp(0.5, -0.5));
    shape.prepare();
    // The box covers the dots alone. It is neither clipped to the canvas nor widened by the brush,
    // whose stamps reach one pixel further.
    EXPECT_EQ(shape.boundingRectangle(), (TRectangle{-3, -3, 6, 6}));
    shape.draw();
    // The 2 x 2 stamps on the right column (x = 2) and bottom row (y = 2) reach 3.
    EXPECT_EQ(inked(), (TPoints{{2, 0}, {3, 0}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3}, {1, 3},
                                {2, 3}, {3, 3}}));

    color()->fill(kBackground);
    shape.setDimensions(6, 6, fp(-100, -100), fp(-99, -100));
    // This off-canvas draw goes through reset() between the new dimensions and prepare(); the one
    // below does without it.
    shape.reset();
    shape.prepare();
    EXPECT_TRUE(shape.draw().isEmpty());
    EXPECT_TRUE(inked().empty());

    // Past the opposite corner: 100 exceeds both the width of 48 and the height of 32.
    shape.setDimensions(6, 6, fp(100, 100), fp(101, 100));
    shape.prepare();
    EXPECT_TRUE(shape.draw().isEmpty());
    EXPECT_TRUE(inked().empty());
}

TEST_F(BrushShapesTest, SymmetricCopiesCarryTheGeometryOfEachSymmetricPoint)
{
    TSymmetry symmetry;
    symmetry.setSymmetryType(stXYMirror);
    symmetry.setCenter(fp(24, 16));
    TBrushOval shape;
    shape.setDimensions(9, 5, fp(10, 8), fp(14, 8));
    // Only the geometry is set by now; the copies are made without a project, brush or handler and
    // are loaded one by one below.
    const TBrushShapeList copies = shape.createSymmetricShapes(symmetry);
    ASSERT_EQ(copies.size(), 4u);

    // Calculates the points on a clone, independently of the copies. Comparing by index also fixes
    // the order: copy i belongs to symmetric point i.
    std::unique_ptr<TSymmetry> points = symmetry.clone();
    points->calculatePoints(fp(10, 8));
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(i);
        auto *copy = dynamic_cast<TBrushOval *>(copies[i].get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->width(), 9);
        EXPECT_EQ(copy->height(), 5);
        EXPECT_DOUBLE_EQ(copy->rotationCenter().Fx, points->getPoint(int32_t(i)).Fx);
        EXPECT_DOUBLE_EQ(copy->rotationCenter().Fy, points->getPoint(int32_t(i)).Fy);
        // A mirrored target turns the width by a half turn at most: every copy stays axis-aligned
        // and as wide as the shape.
        load(*copy);
        copy->prepare();
        EXPECT_EQ(copy->boundingRectangle().width, 9);
        EXPECT_EQ(copy->boundingRectangle().height, 5);
    }
    // Copy 0 is the shape in its own place: 10 - 4.5 = 5.5, which rounds to 6. It has a box only
    // because the loop prepared it.
    EXPECT_EQ(copies[0]->boundingRectangle().left, 6);
}

TEST_F(BrushShapesTest, ColourCyclingAlongTheOutlineIsUndoneAfterTheDraw)
{
    TGradient *gradient = project->getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    // Loads the handler again for PMCycle in place of the PMPaint chosen by setBrush().
    handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMCycle, false, false);
    handler.prepareStroke();
    // Read after prepareStroke(), so these are the values the draw itself starts from and has to
    // restore.
    const uint8_t colourBefore = brush->color();
    const int32_t cycleBefore = gradient->currentCycleIndex();
    TBrushRectangle shape;
    load(shape);
    shape.setDimensions(20, 1, fp(12, 2.5), fp(13, 2.5));
    shape.prepare();
    shape.draw();
    // The outline took several colours of the gradient ...
    std::vector<uint8_t> colours;
    // Collects each distinct colour once. The exact colours depend on the gradient, so the test
    // asks only for more than one.
    for (const TPoint &p : inked())
        if (std::find(colours.begin(), colours.end(), color()->getPixel(p.x, p.y)) == colours.end())
            colours.push_back(color()->getPixel(p.x, p.y));
    EXPECT_GT(colours.size(), 1u);
    // ... and the next draw starts from the same colour and cycle position.
    EXPECT_EQ(brush->color(), colourBefore);
    EXPECT_EQ(gradient->currentCycleIndex(), cycleBefore);
}
