/*
 * Checks the tool that drags layers or selected pixels, from the press to the undo history. A drag
 * lifts pixels into a floating definition and shifts its offset by the distance from the press;
 * without a pixel selection they are anchored at the end of the drag, with one they stay floating.
 * The fixture keeps copies of the first two layers' frames, so results are compared with the
 * untouched pixels. Further tests cover the copy modifier, picking a layer by clicking, refused
 * drags, use as a temporary tool and movement in tile steps.
 */
#include "tools/MoveLayerTool.h"

#include "core/BooleanMap.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tools/ViewToolTestSupport.h"

#include "core/StringMap.h"
#include "core/TextTable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class MoveLayerToolTest : public ViewToolTestBase {
protected:
    void SetUp() override
    {
        ViewToolTestBase::SetUp();
        // Switched off so that a press does not change the layer selection; the test for it turns
        // it on.
        moveLayer.autoSelectLayer = false;
        project->timeLine()->selection().selectSingle(1);
        // Taken before any tool runs, as the reference for original() and frameEqualsOriginal().
        FOriginal0 = std::make_unique<TFrame>(*colorFrame(0));
        FOriginal1 = std::make_unique<TFrame>(*colorFrame(1));
    }

    TMoveLayerTool &mover() { return tool<TMoveLayerTool>(tlMoveLayer); }
    // Plays a whole drag through the tool's cursor calls. The path needs at least one point,
    // because the first is read without a check, and that point is moved to again after the press.
    static void drag(TCanvasTool &tool, std::initializer_list<TFloatPoint> path)
    {
        const TFloatPoint first = *path.begin();
        tool.cursorMove(first);
        tool.cursorStartDraw(cdaForeground, first);
        TFloatPoint last = first;
        for (TFloatPoint p : path) {
            tool.cursorMove(p);
            last = p;
        }
        tool.cursorEndDraw(last);
    }
    void selectRectangle(const TRectangle &area)
    {
        project->enablePixelSelection(true);
        TBooleanMap &map = *project->pixelSelection()->map();
        map.clear();
        map.fill(area, true);
        // The map was filled directly, so the backup is refreshed over the whole project to match
        // it.
        project->backupPixelSelection(project->getSizeAsRectangle(false));
    }
    TFloatingPixelDefinition *floating() const { return TFloatingSelectionUtils::activeDefinition(*project); }
    uint8_t original(int32_t layerPosition, int32_t x, int32_t y) const
    {
        return (layerPosition == 0 ? FOriginal0 : FOriginal1)->getPixel(x, y);
    }
    bool frameEqualsOriginal(int32_t layerPosition) const
    {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (colorFrame(layerPosition)->getPixel(x, y) != original(layerPosition, x, y))
                    return false;
        return true;
    }

    std::unique_ptr<TFrame> FOriginal0;
    std::unique_ptr<TFrame> FOriginal1;
};

TEST_F(MoveLayerToolTest, DragWithoutSelectionMovesTheSelectedLayersAsOneUndoStep)
{
    TMoveLayerTool &tool = mover();
    drag(tool, {TFloatPoint{2.5, 2.5}, TFloatPoint{3.5, 2.9}, TFloatPoint{5.5, 3.7}});
    // Moved by the drag rounded down, (3, 1), and anchored again.
    EXPECT_EQ(floating(), nullptr);
    // Covers just the pixels whose target is still inside the canvas: those from the last three
    // columns and the last row were pushed out. The strip that was vacated is not compared.
    for (int32_t y = 0; y + 1 < height; ++y)
        for (int32_t x = 0; x + 3 < width; ++x)
            ASSERT_EQ(colorFrame(0)->getPixel(x + 3, y + 1), original(0, x, y)) << x << "," << y;
    EXPECT_TRUE(frameEqualsOriginal(1)); // not selected
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    // Lifting, moving and anchoring must share one step, so that a single undo restores the layer.
    EXPECT_EQ(undoSteps(), 1);

    project->operationHistory()->undo();
    EXPECT_TRUE(frameEqualsOriginal(0));
    EXPECT_EQ(floating(), nullptr);
}

TEST_F(MoveLayerToolTest, DragWithASelectionCutsOrCopiesAFloatingSelectionThatStays)
{
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        if (copy)
            key(Qt::Key_Control, true);
        // Covers columns 2 to 4 and rows 2 to 3. The drag from (3, 3) to (7, 5) moves it by (4,
        // 2), which puts its corner at (6, 4) and its last pixel, (4, 3), at (8, 5).
        selectRectangle(TRectangle{2, 2, 3, 2});
        TMoveLayerTool &tool = mover();
        drag(tool, {TFloatPoint{3, 3}, TFloatPoint{5, 3}, TFloatPoint{7, 5}});
        ASSERT_NE(floating(), nullptr);
        EXPECT_EQ(floating()->offset(), TPoint(6, 4));
        // The pixel selection follows the floating pixels.
        EXPECT_TRUE(project->pixelSelection()->map()->getValue(6, 4));
        // The old corner is no longer selected, as the moved area starts at column 6.
        EXPECT_FALSE(project->pixelSelection()->map()->getValue(2, 2));
        // A cut lifts the pixels out of the layer; a copy leaves them.
        EXPECT_EQ(colorFrame(0)->getPixel(2, 2) == original(0, 2, 2), copy);

        TFloatingSelectionUtils::fixate(*project, false, false);
        project->operationHistory()->closeCombinedOperation();
        EXPECT_EQ(colorFrame(0)->getPixel(6, 4), original(0, 2, 2));
        EXPECT_EQ(colorFrame(0)->getPixel(8, 5), original(0, 4, 3));
        // Undo takes back the anchoring, then the whole drag.
        while (project->operationHistory()->getPosition() > 0)
            project->operationHistory()->undo();
        EXPECT_TRUE(frameEqualsOriginal(0));
        // The second pass must start without the steps and the selection of the first.
        project->operationHistory()->clear();
        project->enablePixelSelection(false);
        if (copy)
            key(Qt::Key_Control, false);
    }
}

TEST_F(MoveLayerToolTest, DraggingAFloatingSelectionWithTheCopyModifierStampsACopyFirst)
{
    selectRectangle(TRectangle{1, 1, 2, 2});
    TMoveLayerTool &tool = mover();
    drag(tool, {TFloatPoint{1, 1}, TFloatPoint{4, 1}});
    ASSERT_NE(floating(), nullptr);
    // The drag of (3, 0) takes the corner from (1, 1) to (4, 1).
    ASSERT_EQ(floating()->offset(), TPoint(4, 1));
    // The value left by the cut is remembered rather than assumed, to show later that the stamp
    // did not fill this place again.
    const uint8_t hole = colorFrame(0)->getPixel(1, 1);

    // Pressed between the two drags: the first one cut the pixels, and the second one leaves a
    // copy behind before it moves on by five rows.
    key(Qt::Key_Control, true);
    drag(tool, {TFloatPoint{4, 1}, TFloatPoint{4, 6}});
    key(Qt::Key_Control, false);
    EXPECT_EQ(floating()->offset(), TPoint(4, 6));
    // The copy at the old place; the first place is still the hole of the cut.
    EXPECT_EQ(colorFrame(0)->getPixel(4, 1), original(0, 1, 1));
    EXPECT_EQ(colorFrame(0)->getPixel(5, 2), original(0, 2, 2));
    EXPECT_EQ(colorFrame(0)->getPixel(1, 1), hole);
}

TEST_F(MoveLayerToolTest, AutoSelectPicksTheLayerUnderThePressAndShiftToggles)
{
    moveLayer.autoSelectLayer = true;
    // Colour 0 becomes transparent in layer 0 and pixel (9, 9) gets that colour, so the press
    // there falls through to layer 1.
    layer(0)->setTransparentColor(0);
    colorFrame(0)->setPixel(9, 9, 0);
    TMoveLayerTool &tool = mover();
    click(tool, TFloatPoint{9, 9});
    EXPECT_EQ(project->getLayerStack().getActiveLayer(), layer(1));
    EXPECT_FALSE(project->getLayerStack().selection().isSelected(0));

    // With Shift the clicked layer joins the selection instead of replacing it, so both layers end
    // up selected and layer 0 becomes the active one.
    key(Qt::Key_Shift, true);
    click(tool, TFloatPoint{3, 3});
    key(Qt::Key_Shift, false);
    EXPECT_EQ(project->getLayerStack().getActiveLayer(), layer(0));
    EXPECT_TRUE(project->getLayerStack().selection().isSelected(0));
    EXPECT_TRUE(project->getLayerStack().selection().isSelected(1));
}

TEST_F(MoveLayerToolTest, LockedLayersRefuseTheDragWithAMessage)
{
    layer(0)->setLocked(true);
    TMoveLayerTool &tool = mover();
    // A locked layer is refused before any press: the tool reports that it cannot be applied and
    // shows the forbidding cursor.
    EXPECT_FALSE(tool.canApplyOperation());
    EXPECT_EQ(tool.getCursor(), crNo);

    // Hidden but unlocked: the tool may be chosen, the press tells why nothing moves.
    layer(0)->setLocked(false);
    layer(0)->setVisible(false);
    recorder->notifications.clear();
    tool.cursorMove(TFloatPoint{2, 2});
    tool.cursorStartDraw(cdaForeground, TFloatPoint{2, 2});
    tool.cursorMove(TFloatPoint{6, 6});
    tool.cursorEndDraw(TFloatPoint{6, 6});
    // One message for the whole gesture: the move and the release after the refused press add
    // none.
    EXPECT_EQ(recorder->notifications, std::vector<TNotificationKind>{nkError});
    EXPECT_TRUE(frameEqualsOriginal(0));
    EXPECT_EQ(undoSteps(), 0);
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
}

TEST_F(MoveLayerToolTest, DragWithNothingToLiftLeavesNoOpenUndoBracket)
{
    layer(0)->setTransparentColor(0);
    // The whole frame takes the transparent colour, which leaves the drag no pixels to lift.
    colorFrame(0)->fill(0);
    project->backupActiveFrameData();
    TMoveLayerTool &tool = mover();
    drag(tool, {TFloatPoint{2, 2}, TFloatPoint{6, 5}});
    EXPECT_EQ(floating(), nullptr);
    EXPECT_EQ(undoSteps(), 0);
    // The next operation is an undo step of its own.
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
}

TEST_F(MoveLayerToolTest, HeldByItsKeyTheCopyModifierMovesToAltWhenTheKeyHoldsCtrl)
{
    TMoveLayerTool &tool = mover();
    const struct {
        TShortCut activation;
        Qt::Key copyKey;
    } cases[] = {{shortCutOfKey('M', {}), Qt::Key_Control}, {shortCutOfKey('M', {ssCtrl}), Qt::Key_Alt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.activation);
        tool.setTemporaryActivationShortCut(c.activation);
        EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{20, 2}, 'M')); // off the project
        // A different key is refused even over the project.
        EXPECT_FALSE(tool.activateTemporaryOnKeyStroke(TFloatPoint{2, 2}, 'N'));
        ASSERT_TRUE(tool.activateTemporaryOnKeyStroke(TFloatPoint{2, 2}, 'M'));
        EXPECT_EQ(toolManager()->temporaryTool(), &tool);
        EXPECT_EQ(tool.getCursor(), TMoveLayerTool::moveLayerCursor);
        key(c.copyKey, true);
        EXPECT_TRUE(tool.isCopyModifierDown());
        EXPECT_EQ(tool.getCursor(), TMoveLayerTool::copyLayerCursor);
        key(c.copyKey, false);
        EXPECT_FALSE(tool.isCopyModifierDown());
        // The release of its key hands back.
        EXPECT_TRUE(tool.processKeyToggle('M', {}, false));
        EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
    }
}

TEST_F(MoveLayerToolTest, HintNamesTheCopyModifierInTheUsersLanguage)
{
    textTable()->put(QStringLiteral("STRING_CONST.general.shortCut.ctrlKey"), QStringLiteral("Strg"));
    textTable()->put(QStringLiteral("STRING_CONST.general.shortCut.altKey"), QStringLiteral("Alt-Taste"));
    TMoveLayerTool &tool = mover();
    const struct {
        TShortCut activation;
        const char *copyKeyName;
    } cases[] = {{shortCutOfKey('M', {}), "Strg"}, {shortCutOfKey('M', {ssCtrl}), "Alt-Taste"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.copyKeyName);
        tool.setTemporaryActivationShortCut(c.activation);
        // The expected hint is built from the same text entry with the key name put in, so the
        // test depends on the name and not on the hint's wording.
        EXPECT_EQ(tool.getHint(), getTextValueWithArgs(QStringLiteral("STRING_CONST.tool.moveLayer.usage.hint"),
                                                       {QString::fromUtf8(c.copyKeyName)}));
    }
}

TEST_F(MoveLayerToolTest, HoverOverFloatingPixelsLendsTheMoverToAPaintTool)
{
    selectRectangle(TRectangle{2, 2, 3, 3});
    TMoveLayerTool &tool = mover();
    drag(tool, {TFloatPoint{2, 2}, TFloatPoint{3, 2}});
    ASSERT_NE(floating(), nullptr);
    toolManager()->setActiveTool(tlPaintContinuous);
    // Changing to a paint tool must keep the pixels floating, or there would be nothing to hover
    // over.
    ASSERT_NE(floating(), nullptr);
    const TRectangle block = floating()->projectArea();
    // The middle of the block's top left pixel. After the drag by (1, 0) the block starts at (3,
    // 2), so this is (3.5, 2.5).
    const TFloatPoint inside{double(block.left) + 0.5, double(block.top) + 0.5};

    EXPECT_FALSE(tool.controlTemporaryOnFloatingPixels(project->pixelSelection(), TFloatPoint{14, 10}));
    // The return value tells whether the temporary tool changed: true when the mover is lent,
    // false when asked again at the same place, and true once more when it is handed back.
    EXPECT_TRUE(tool.controlTemporaryOnFloatingPixels(project->pixelSelection(), inside));
    EXPECT_EQ(toolManager()->temporaryTool(), &tool);
    EXPECT_FALSE(tool.controlTemporaryOnFloatingPixels(project->pixelSelection(), inside));
    // Modifiers over the block keep it; off the block it hands back.
    tool.cursorMove(inside);
    EXPECT_FALSE(tool.processKeyToggle(vkControl, {}, true));
    EXPECT_EQ(toolManager()->temporaryTool(), &tool);
    EXPECT_TRUE(tool.controlTemporaryOnFloatingPixels(project->pixelSelection(), TFloatPoint{14, 10}));
    EXPECT_EQ(toolManager()->temporaryTool(), nullptr);
}

TEST_F(MoveLayerToolTest, FloatingSelectionMovesInTileStepsWhileTilesArePlaced)
{
    // The hooks stay registered for the whole life of the tile project, which the inner block ends
    // before they are removed.
    registerTileMapEngineHooks();
    {
        auto tileProject = std::make_unique<TProject>();
        ASSERT_TRUE(tileProject->setSize(16, 12, 1));
        ASSERT_TRUE(tileProject->initTileMappingEnine(4, 4));
        tileProject->projectType = ptTileMap;
        tileProject->tileMapEngine()->setUpdateMode(tmumPlaceTiles);
        tileProject->timeLine()->selection().selectSingle(1);
        tileProject->ensureBackupFrames();
        tileProject->backupActiveFrameData();
        framework->project = tileProject.get();
        // The fixture's helpers work on its project member, so the tile project takes that place.
        // The swap exchanges ownership without moving the objects, so the pointer given to the
        // framework stays valid.
        std::swap(project, tileProject);
        selectRectangle(TRectangle{4, 4, 4, 4});

        // The offset follows the distance from the press, rounded down to whole tiles of 4, not
        // the tile under the mouse. At (9.0, 9.7) the drag is (3.5, 4.2): 3.5 is less than a tile,
        // so x stays 4, while y goes to 8, even though the mouse is already in the third tile
        // column. At (14.9, 9.9) the drag of (9.4, 4.4) makes two tiles and one, giving (12, 8).
        const struct {
            TFloatPoint to;
            TPoint offset;
        } steps[] = {{{6.0, 5.5}, {4, 4}}, {{9.5, 5.5}, {8, 4}}, {{9.0, 9.7}, {4, 8}},
                     {{1.5, 1.5}, {0, 0}}, {{14.9, 9.9}, {12, 8}}};
        TMoveLayerTool &tool = mover();
        tool.cursorMove(TFloatPoint{5.5, 5.5});
        tool.cursorStartDraw(cdaForeground, TFloatPoint{5.5, 5.5});
        for (const auto &step : steps) {
            SCOPED_TRACE(testing::Message() << step.to.Fx << "," << step.to.Fy);
            tool.cursorMove(step.to);
            ASSERT_NE(floating(), nullptr);
            EXPECT_EQ(floating()->offset(), step.offset);
        }
        tool.cursorEndDraw(TFloatPoint{14.9, 9.9});
        // Finished while the tile project is still the current one, before the fixture's own
        // project returns.
        tool.finish();

        // Swapping back lets the end of the block destroy the tile project, and the framework must
        // point to the fixture's project by then.
        std::swap(project, tileProject);
        framework->project = project.get();
    }
    unregisterTileMapEngineHooks();
}

} // namespace
