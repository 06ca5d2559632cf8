/*
 * Tests the helpers that tools share for snapping a dragged area to a grid and for setting up and
 * applying shape fills. The fixture swaps the global settings for fresh ones and builds a small
 * two-frame project, which a test can turn into a tile map. Snap tests pass start and end points
 * that the helper changes in place, then compare both. Fill tests draw a mask as text into the
 * shared map, run the fill, and read back pixels, the selection or the map itself.
 */
#include "core/BooleanMap.h"
#include "core/Grid.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/FloodFillHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tools/ToolUtils.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// A pen that would drive the opacity to 10 per cent; fills must not listen to it.
class TLightPen : public IPenOpacitySource {
public:
    bool canApplyOpacity() const override { return true; }
    // Far from the opacity of 50 that the test sets, so a handler that listened to the pen would
    // give a clearly different result.
    int32_t getOpacityValue(int32_t) const override { return 10; }
};

// A 16 x 8 colour-only project of two frames, all pixels 0, frame 2 active, with fresh global
// fill, paint-mode and drawing settings.
class ToolUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Moving the globals out lets TearDown put the very same objects back. The fresh ones are
        // in place before the project is created, so nothing in a test works with settings left by
        // another.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        FSavedFillSettings = std::move(shapeFillModeSettings);
        FSavedPaintSettings = std::move(paintModeSettings);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        shapeFillModeSettings = std::make_unique<TShapeFillModeSettings>();
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 8, 2));
        for (int32_t f = 1; f <= 2; ++f)
            frame(f).fill(0);
        // With the second frame active, a fill that wrongly went to the first frame would show up
        // there.
        project->setActiveFrameIndex(2);
        ASSERT_TRUE(map.resize(16, 8, false));
    }
    void TearDown() override
    {
        // The project goes while the hooks and the fresh settings still exist, so its destruction
        // cannot meet hooks or globals that have already been taken away.
        project.reset();
        unregisterTileMapEngineHooks();
        sharedGlobalUIValues = std::move(FSavedUiValues);
        shapeFillModeSettings = std::move(FSavedFillSettings);
        paintModeSettings = std::move(FSavedPaintSettings);
    }

    TFrame &frame(int32_t index)
    {
        return *project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, index);
    }
    void makeTileMapProject(TTileMapUpdateMode mode)
    {
        // The hooks are registered before the tile map engine is set up with 4 x 4 tiles; TearDown
        // unregisters them for all tests, including those that never call this.
        registerTileMapEngineHooks();
        ASSERT_TRUE(project->initTileMappingEnine(4, 4));
        project->projectType = ptTileMap;
        project->tileMapEngine()->setUpdateMode(mode);
    }
    void drawMapRow(int32_t y, const std::string &row)
    {
        // Sets the pixels marked '#' and leaves the others as they are, so a '.' does not erase. A
        // test that draws a second mask over the first has to clear the map before.
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '#')
                map.setValue(int32_t(x), y);
    }
    std::string mapRow(const TBooleanMap &source, int32_t y, int32_t count)
    {
        std::string row;
        for (int32_t x = 0; x < count; ++x)
            row += source.getValue(x, y) ? '#' : '.';
        return row;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TShapeFillModeSettings> FSavedFillSettings;
    std::unique_ptr<TPaintModeSettings> FSavedPaintSettings;
    std::unique_ptr<TProject> project;
    TBooleanMap map;
};

// --- snap grid ----------------------------------------------------------------------------------

TEST_F(ToolUtilsTest, SnapGridActionIsWantedWhilePlacingTilesOrWithTheLockGridOn)
{
    // A null project is a valid argument and simply wants no snapping.
    EXPECT_FALSE(TToolUtils::projectRequiresSnapGridAction(nullptr));
    EXPECT_FALSE(TToolUtils::projectRequiresSnapGridAction(project.get()));
    project->lockGrid().Enabled = true;
    EXPECT_TRUE(TToolUtils::projectRequiresSnapGridAction(project.get()));

    // The lock grid is switched off again so that the answers below depend on the update mode of
    // the tile map alone.
    project->lockGrid().Enabled = false;
    makeTileMapProject(tmumModifyTiles);
    EXPECT_FALSE(TToolUtils::projectRequiresSnapGridAction(project.get()));
    project->tileMapEngine()->setUpdateMode(tmumPlaceTiles);
    EXPECT_TRUE(TToolUtils::projectRequiresSnapGridAction(project.get()));
}

TEST_F(ToolUtilsTest, SnapCorrectionKeepsTheSidesOfTheDrag)
{
    project->lockGrid().setWidth(4);
    project->lockGrid().setHeight(4);
    project->lockGrid().Enabled = true;
    struct Case {
        TPoint start, end;
        TPoint snappedStart, snappedEnd;
    };
    // With cells of 4, coordinate 1 lies in cell 0..3 and 6 in cell 4..7. On each axis the smaller
    // coordinate moves down to 0 and the larger up to 7, whichever point holds it. So a drag from
    // (6, 1) to (1, 6) becomes (7, 0) to (0, 7): the area covers whole cells and the drag keeps
    // its direction.
    const Case cases[] = {
        {{1, 1}, {6, 6}, {0, 0}, {7, 7}},
        {{6, 6}, {1, 1}, {7, 7}, {0, 0}},
        {{6, 1}, {1, 6}, {7, 0}, {0, 7}},
        {{1, 6}, {6, 1}, {0, 7}, {7, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start.x << "," << c.start.y << " " << c.end.x << "," << c.end.y);
        TPoint start = c.start;
        TPoint end = c.end;

        EXPECT_TRUE(TToolUtils::correctSnapGridBounds(project.get(), start, end, 1, 1, false));

        EXPECT_EQ(start, c.snappedStart);
        EXPECT_EQ(end, c.snappedEnd);
    }
}

TEST_F(ToolUtilsTest, SnapCorrectionWithoutGridLeavesThePoints)
{
    TPoint start(6, 1);
    TPoint end(1, 6);
    // Enlarging is asked for here, yet without a grid the result is false and both points keep
    // their values.
    EXPECT_FALSE(TToolUtils::correctSnapGridBounds(project.get(), start, end, 1, 1, true));
    EXPECT_EQ(start, TPoint(6, 1));
    EXPECT_EQ(end, TPoint(1, 6));
    // A tile map that does not place tiles has no grid to snap to either.
    makeTileMapProject(tmumModifyTiles);
    EXPECT_FALSE(TToolUtils::correctSnapGridBounds(project.get(), start, end, 1, 1, true));
    EXPECT_EQ(start, TPoint(6, 1));
}

TEST_F(ToolUtilsTest, ClickEnlargesToACellWhenAskedOrWhenPlacingOnePixelTiles)
{
    struct Case {
        bool tileMap;
        bool autoEnlarge;
        TPoint snappedEnd;
    };
    // A click at (1, 1) on 4 x 4 cells: the lock grid enlarges only when asked; tile placement
    // always enlarges a one-pixel object, inbound even when the engine's own grid is not.
    const Case cases[] = {
        {false, false, {0, 0}},
        {false, true, {3, 3}},
        {true, false, {3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tileMap << c.autoEnlarge);
        if (c.tileMap) {
            makeTileMapProject(tmumPlaceTiles);
            // The engine's own grid is set to the opposite of what the correction uses, so the
            // check at the end of the loop would notice if the helper changed that grid instead of
            // working on its own.
            project->tileMapEngine()->grid().setInbound(false);
        } else {
            project->lockGrid().setWidth(4);
            project->lockGrid().setHeight(4);
            project->lockGrid().Enabled = true;
        }
        TPoint start(1, 1);
        TPoint end(1, 1);

        EXPECT_TRUE(TToolUtils::correctSnapGridBounds(project.get(), start, end, 1, 1, c.autoEnlarge));

        EXPECT_EQ(start, TPoint(0, 0));
        EXPECT_EQ(end, c.snappedEnd);
        if (c.tileMap) {
            EXPECT_FALSE(project->tileMapEngine()->grid().inbound()) << "the engine's grid is left alone";
        }
    }
}

// --- fills --------------------------------------------------------------------------------------

TEST_F(ToolUtilsTest, PrepareTakesTheGlobalValuesWithoutPenPressure)
{
    TLightPen pen;
    // The pen is a local object that the global settings merely point to, so it is detached again
    // at the end of the test.
    sharedGlobalUIValues->setPenOpacitySource(&pen);
    sharedGlobalUIValues->opacity100 = 50;
    sharedGlobalUIValues->setForegroundDrawingColor(12);
    sharedGlobalUIValues->setBackgroundDrawingColor(34);
    TFloodFillHandler handler;

    TToolUtils::prepareFillHandler(handler, project.get(), true, PMShade, ftOutline, false);

    EXPECT_EQ(handler.project(), project.get());
    EXPECT_TRUE(handler.inverseOperation());
    EXPECT_EQ(handler.foregroundColor(), 12);
    EXPECT_EQ(handler.backgroundColor(), 34);
    // 50 per cent of 255 is 127.5, rounded up to 128. The pen's 10 per cent would give about 26,
    // so this value shows that the pen was left out.
    EXPECT_EQ(handler.opacity255(), 128);
    EXPECT_EQ(handler.shapeFillModeSettings(), shapeFillModeSettings.get());
    EXPECT_EQ(handler.paintModeSettings(), paintModeSettings.get());
    sharedGlobalUIValues->setPenOpacitySource(nullptr);
}

TEST_F(ToolUtilsTest, PreviewShowsDirectionalAndOutlineGradientFillsAsPlainPaint)
{
    struct Case {
        TPaintMode mode;
        TShapeFillMode fill;
        bool preview;
        TPaintMode expectedMode;
        TShapeFillMode expectedFill;
    };
    // Each row gives the requested mode and fill, whether it is a preview, and what the handler
    // should end up with. Linear, contour, outline and radial gradients become plain paint in a
    // preview, while the horizontal line contour gradient and the brush pattern stay. The last two
    // rows show that the fill decides, not the mode: a selection fill with a radial gradient is
    // previewed as paint too.
    const Case cases[] = {
        {PMShade, ftLinearGradient, false, PMShade, ftLinearGradient},
        {PMShade, ftLinearGradient, true, PMPaint, ftPaintMode},
        {PMShade, ftContourGradient, true, PMPaint, ftPaintMode},
        {PMShade, ftOutlineGradient, true, PMPaint, ftPaintMode},
        {PMShade, ftOutlineGradient, false, PMShade, ftOutlineGradient},
        {PMShade, ftHorizLineContourGradient, true, PMShade, ftHorizLineContourGradient},
        {PMShade, ftBrushPattern, true, PMShade, ftBrushPattern},
        {PMShade, ftPaintMode, true, PMShade, ftPaintMode},
        // A selection fill stays one, also in a preview.
        {PMSelection, ftPaintMode, true, PMSelection, ftPaintMode},
        {PMSelection, ftRadialGradient, true, PMPaint, ftPaintMode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << "/" << int(c.fill) << "/" << c.preview);
        TFloodFillHandler handler;

        TToolUtils::prepareFillHandler(handler, project.get(), false, c.mode, c.fill, c.preview);

        EXPECT_EQ(handler.paintMode(), c.expectedMode);
        EXPECT_EQ(handler.fillMode(), c.expectedFill);
    }
}

TEST_F(ToolUtilsTest, ShapeFillPaintsTheActiveFrameOnly)
{
    sharedGlobalUIValues->setForegroundDrawingColor(12);
    // Marks pixels 1, 2 and 4 of row 1. These should turn to colour 12 in frame 2, while pixels 0
    // and 3 and the whole row in frame 1 stay 0.
    drawMapRow(1, ".##.#");

    TToolUtils::applyShapeFill(project.get(), nullptr, &map, TRectangle::fromValues(16, 8), TPoint(), TPoint(),
                               PMPaint, ftPaintMode, false, true);

    for (int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(frame(2).getPixel(x, 1), map.getValue(x, 1) ? 12 : 0) << x;
        EXPECT_EQ(frame(1).getPixel(x, 1), 0) << x;
    }
}

TEST_F(ToolUtilsTest, ShapeFillIntoTheSelectionAddsAndInverseRemoves)
{
    ASSERT_TRUE(project->enablePixelSelection(true));
    TBooleanMap &selection = *project->pixelSelection()->map();
    // One pixel is selected beforehand, outside the mask. It must survive the first fill, which
    // proves that the fill adds to the selection instead of replacing it: pixel 0 together with
    // 1..3 gives "####..".
    selection.setValue(0, 0);
    drawMapRow(0, ".###");

    TToolUtils::applyShapeFill(project.get(), nullptr, &map, TRectangle::fromValues(16, 8), TPoint(), TPoint(),
                               PMSelection, ftPaintMode, false, false);
    EXPECT_EQ(mapRow(selection, 0, 6), "####..");

    // Without the clearing, the old mask would still hold pixel 1, and the inverse fill would
    // remove that as well. With pixels 2 and 3 alone in the mask, "####.." shrinks to "##....".
    map.clear();
    drawMapRow(0, "..##");
    TToolUtils::applyShapeFill(project.get(), nullptr, &map, TRectangle::fromValues(16, 8), TPoint(), TPoint(),
                               PMSelection, ftPaintMode, true, false);
    EXPECT_EQ(mapRow(selection, 0, 6), "##....");
    for (int32_t x = 0; x < 6; ++x)
        EXPECT_EQ(frame(2).getPixel(x, 0), 0) << "a selection fill leaves the pixels alone";
}

TEST_F(ToolUtilsTest, FinalGradientFillLeavesTheChangedPixelsInTheMapWhenAsked)
{
    TGradientCollection *gradients = project->getGradients();
    TGradient *gradient = gradients->addGradient();
    // The range leaves out 0, the colour of an empty pixel, so a filled pixel can be told from an
    // untouched one whatever step of the gradient it gets.
    gradient->setRange(10, 14);
    gradients->setSelectedGradient(gradient);
    for (const bool updateFillMap : {false, true}) {
        SCOPED_TRACE(updateFillMap);
        // Both passes start from an empty frame and a full mask, since the fill changes the pixels
        // and, in the second pass, the map too.
        frame(2).fill(0);
        map.clear();
        drawMapRow(0, "######");

        // A circle of radius 2 around (0, 0): the pixels beyond it are not filled.
        TToolUtils::applyShapeFill(project.get(), nullptr, &map, TRectangle::fromValues(16, 8), TPoint(0, 0),
                                   TPoint(2, 0), PMPaint, ftCircularGradient, false, updateFillMap);

        for (int32_t x = 0; x < 3; ++x) {
            // Just the range is checked, so the test does not depend on how the gradient spreads
            // its colours over the circle.
            EXPECT_GE(frame(2).getPixel(x, 0), 10) << x;
            EXPECT_LE(frame(2).getPixel(x, 0), 14) << x;
        }
        for (int32_t x = 3; x < 6; ++x)
            EXPECT_EQ(frame(2).getPixel(x, 0), 0) << x;
        // Pixels 0..2 lie within the radius of 2 and 3..5 beyond it. When asked, the map shrinks
        // to the three pixels that were really filled; otherwise it keeps the six of the mask.
        EXPECT_EQ(mapRow(map, 0, 6), updateFillMap ? "###..." : "######");
    }
}

} // namespace
