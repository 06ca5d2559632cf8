/*
 * Drives the actions a user takes on a floating selection: lifting pixels with or without cutting
 * them, placing them, giving up, and moving or ending the block by key. A test puts the lift into
 * the operation history, runs the action, and then compares layer snapshots, history counts and
 * the state of the block, often after undo and redo. Key presses pass through an installed
 * shortcut table and report their redraws to a recording view. The table is registered outside the
 * fixture by pointer, so it has to be unregistered before the fixture goes away.
 */
#include "FloatingTestProject.h"

#include <map>

#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "painting/DrawingFramework.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// The values are Windows virtual-key codes, combined with the shift state into shortcuts further
// down.
constexpr uint16_t vkReturn = 0x0D;
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkLeft = 0x25;
constexpr uint16_t vkUp = 0x26;
constexpr uint16_t vkRight = 0x27;
constexpr uint16_t vkDown = 0x28;
constexpr uint16_t vkDelete = 0x2E;

// The floating selection's keys as the shortcut table assigns them by default.
class TTestShortcuts : public IKeyboardShortcutLookup {
public:
    TTestShortcuts()
    {
        // The same arrow keys appear twice, without and with Shift, so the modifier alone decides
        // between a step of one and a step of ten pixels.
        const TShiftState shift{ssShift};
        FKeys = {{"shortCutCancelOperation", shortCutOfKey(vkEscape, {})},
                 {"shortCutRemoveFloatingObject", shortCutOfKey(vkDelete, {})},
                 {"shortCutFinishOperation", shortCutOfKey(vkReturn, {})},
                 {"shortCutMoveObjectRight", shortCutOfKey(vkRight, {})},
                 {"shortCutMoveObjectLeft", shortCutOfKey(vkLeft, {})},
                 {"shortCutMoveObjectUp", shortCutOfKey(vkUp, {})},
                 {"shortCutMoveObjectDown", shortCutOfKey(vkDown, {})},
                 {"shortCutMoveObjectRight10px", shortCutOfKey(vkRight, shift)},
                 {"shortCutMoveObjectLeft10px", shortCutOfKey(vkLeft, shift)},
                 {"shortCutMoveObjectUp10px", shortCutOfKey(vkUp, shift)},
                 {"shortCutMoveObjectDown10px", shortCutOfKey(vkDown, shift)}};
    }
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = FKeys.find(name);
        // A name without an entry yields scNone, so an action that is not listed has no key here.
        return found == FKeys.end() ? scNone : found->second;
    }

private:
    std::map<QString, TShortCut> FKeys;
};

// Records the view updates a key move plans.
class TViewUpdateRecorder : public IDrawingFramework {
public:
    // The drawing framework is reduced to neutral answers such as null, empty positions and no
    // tool. Key handling has to manage with them, and just the two update calls below leave a
    // trace.
    TProject *getProject() const override { return nullptr; }
    TBitmapBrush *brush() const override { return nullptr; }
    TPaintMode paintMode() const override { return PMNone; }
    IDrawingArea *activeDrawingArea() const override { return nullptr; }
    TFloatPoint getMouseProjectPos() const override { return TFloatPoint::asEmpty(); }
    TFloatPoint latestProjectPos() const override { return TFloatPoint::asEmpty(); }
    TFloatPoint latestProjectCursorUpPosition() const override { return TFloatPoint::asEmpty(); }
    TPoint latestBrushPickPlacePosition() const override { return TPoint(0, 0); }
    void setLatestBrushPickPlacePosition(const TPoint &) override {}
    TShortCut activeShortCut() const override { return scNone; }
    bool isTileModificationToolInUse() const override { return false; }
    // Areas are kept in the order they arrive, which lets a test tell the old place of the block
    // from the new one. The update mode is not recorded.
    void includeForViewUpdate(TViewUpdateMode, const TRectangle &area) override { planned.push_back(area); }
    void processPendingViewUpdates() override { ++processed; }
    void cursorRefresh(bool) override {}
    void repositionViews(const TRectangle &, bool) override {}
    void repositionViews(const TFloatPoint &, bool) override {}
    const std::vector<int32_t> &stereoDrawingShiftValues() const override { return FShift; }
    void applyLatestOffsetToStereoDrawingShiftValue(int32_t) override {}
    void removeFirstStereoDrawingShiftValue() override {}
    void resetStereoDrawingShiftValues() override {}
    void processAnimPaintingFrameSwitch() override {}
    IDrawingArea *getMagnifyFrame() const override { return nullptr; }
    IDrawingArea *getAnimationFrame() const override { return nullptr; }
    void updateViews(TViewUpdateMode) override {}

    std::vector<TRectangle> planned;
    int processed = 0;

private:
    // The getter returns a reference, so an empty member has to stand behind it.
    std::vector<int32_t> FShift;
};

} // namespace

class FloatingSelectionActionsTest : public FloatingTestProject {
protected:
    void TearDown() override
    {
        // The registered table is a member of this fixture. It is unregistered first so that no
        // pointer to it outlives the test.
        setKeyboardShortcutLookup(nullptr);
        FloatingTestProject::TearDown();
    }
    void installShortcuts() { setKeyboardShortcutLookup(&FShortcuts); }
    // Lifts the rectangle of every selected layer of frame 1 into the history.
    void lift(TProject &project, const TRectangle &area, bool cut)
    {
        // createFromSelection carries out the lift and returns the operation for it, or null on
        // failure. Appending that operation is the caller's part, and undo and abort depend on
        // finding it in the history. With cut set, the lifted pixels also disappear from the
        // layers.
        selectRectangle(project, area);
        auto operation = TFloatingSelectionUtils::createFromSelection(project, cut, true);
        ASSERT_NE(operation, nullptr);
        project.operationHistory()->append(std::move(operation));
    }
    bool press(TProject &project, uint16_t key, TShiftState extraKeys = {})
    {
        // The result tells whether the key was used. The recorder is passed as the view, so
        // planned redraws end up in FViews.
        return TFloatingSelectionUtils::processKeyToggle(project, &FViews, key, extraKeys, true);
    }

    TTestShortcuts FShortcuts;
    TViewUpdateRecorder FViews;
};

// The fixate step opens and closes its own bracket, joins one the caller opened, and leaves it
// open when asked.
TEST_F(FloatingSelectionActionsTest, FixateBracketsTheStep)
{
    // The four cases combine a bracket opened beforehand with the wish to leave one open
    // afterwards.
    const struct {
        bool openBefore;
        bool startCombinedOperation;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.openBefore << c.startCombinedOperation);
        TProject &project = makeProject(1, 1);
        lift(project, TRectangle{1, 1, 2, 2}, true);
        // The 2 x 2 block from (1, 1) moves to (8, 4), clear of the place it was cut from, so the
        // pixel check below sees placed pixels and not leftovers.
        definition(project).setOffset(TPoint(8, 4));
        TOperationHistory &history = *project.operationHistory();
        if (c.openBefore)
            history.openCombinedOperation();
        // Taken after the bracket is opened, so an open bracket is already part of the count.
        const int32_t count = history.getCount();

        TFloatingSelectionUtils::fixate(project, c.startCombinedOperation, false);
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(pixel(project, 0, 1, 8, 4), original(0, 1, 1, 1));
        // Joining an open bracket leaves the count alone, while a step with its own bracket adds
        // one entry.
        EXPECT_EQ(history.getCount(), c.openBefore ? count : count + 1);
        // Whether the bracket stays open depends on startCombinedOperation alone: a bracket the
        // caller opened is closed as well when the argument is false.
        EXPECT_EQ(history.isCombinedOperationOpen(), c.startCombinedOperation);
        auto *bracket = dynamic_cast<TCombinedOperation *>(history.getOperation(history.getCount() - 1));
        ASSERT_NE(bracket, nullptr);
        EXPECT_TRUE(bracket->isOperationOf<TFloatingSelectionFixateOperation>());
        // In two of the cases the bracket is still open. It is closed here so that the undo below
        // takes back a finished step.
        history.closeCombinedOperation();

        // One undo takes back the placing and brings the block back.
        history.undo();
        EXPECT_TRUE(definition(project).isActive());
        EXPECT_EQ(pixel(project, 0, 1, 8, 4), uint8_t(original(0, 1, 8, 4)));
        FProjects.clear();
    }
}

// Lift with cut, move and anchor of an irregular shape over several layers and frames, with and
// without alpha planes, the block partly moved off the canvas: undoing both steps gives back the
// layers exactly, and redoing them the anchored result. The undo data is read back for both.
TEST_F(FloatingSelectionActionsTest, LiftCutAndAnchorOfAnIrregularShapeUndoAndRedoExactly)
{
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha);
        // The canvas is 45 x 21, and one round has alpha planes, so undo data is kept for index
        // and alpha planes over two layers and three frames.
        TProject &project = makeProject(2, 3, 45, 21, alpha);
        selectFrames(project, {1, 2, 3});
        // Scattered pixels, a solid stretch wider than a word and a few lone columns.
        std::vector<TPoint> shape;
        uint32_t seed = 77;
        for (int32_t y = 1; y < 20; ++y)
            for (int32_t x = 2; x < 44; ++x) {
                // A fixed seed with wrapping unsigned arithmetic gives the same scattered shape on
                // every run, so a failure can be repeated.
                seed = seed * 1103515245u + 12345u;
                // The solid part covers x = 5..39, 35 pixels in a row, so a run crosses a 32-bit
                // boundary. Around it about three of five pixels are taken.
                const bool solid = y >= 4 && y < 12 && x >= 5 && x < 40;
                if (solid || (seed >> 16) % 5 < 3)
                    shape.push_back(TPoint(x, y));
            }
        selectPixels(project, shape);
        const auto before = snapshot(project);
        TOperationHistory &history = *project.operationHistory();

        auto operation = TFloatingSelectionUtils::createFromSelection(project, true, true);
        ASSERT_NE(operation, nullptr);
        history.append(std::move(operation));
        const auto cut = snapshot(project);
        // Makes sure the cut changed something, as the undo comparisons further down would
        // otherwise hold without proving anything.
        EXPECT_NE(cut, before);
        // The shape reaches to about column 43 and row 19, so moving it by 11 and 5 pushes its
        // right and lower parts beyond the canvas. Those pixels cannot be placed, and undo must
        // still bring the layers back exactly.
        definition(project).setOffset(TPoint(definition(project).offset().x + 11, definition(project).offset().y + 5));
        TFloatingSelectionUtils::fixate(project, false, false);
        ASSERT_FALSE(definition(project).isActive());
        const auto after = snapshot(project);
        // Moved right by 11 and down by 5: a pixel of the solid stretch lands there.
        EXPECT_EQ(pixel(project, 1, 2, 10 + 11, 6 + 5), original(1, 2, 10, 6));

        // The first undo takes back the placing alone: the block floats again and the layers show
        // the holes of the cut. The second undo fills them.
        history.undo();
        EXPECT_TRUE(definition(project).isActive());
        EXPECT_EQ(snapshot(project), cut);
        history.undo();
        EXPECT_EQ(snapshot(project), before);
        history.redo();
        EXPECT_EQ(snapshot(project), cut);
        // Redo has to reproduce the stored result and end the floating state as well.
        history.redo();
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(snapshot(project), after);
        FProjects.clear();
    }
}

TEST_F(FloatingSelectionActionsTest, FixateRefusedWhenEveryLayerIsLocked)
{
    TProject &project = makeProject(2, 1);
    lift(project, TRectangle{1, 1, 2, 2}, false);
    // The layers are locked after the lift, so the refusal comes from the placing step and not
    // from the lifting.
    layer(project, 0).setLocked(true);
    layer(project, 1).setLocked(true);
    const auto before = snapshot(project);
    const int32_t count = project.operationHistory()->getCount();

    TFloatingSelectionUtils::fixate(project, false, false);
    // After a refusal the block keeps floating, so the user can unlock a layer and try again.
    // Neither layers nor history may show a trace of the attempt.
    EXPECT_TRUE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(project.operationHistory()->getCount(), count);
    // Exactly one error is reported, and its text is looked up by key instead of being spelled out
    // here.
    ASSERT_EQ(FRecorder->count(nkError), 1);
    EXPECT_EQ(FRecorder->notificationTexts.back(),
              getTextValue("STRING_CONST.layerModification.error.allLayersLocked"));
}

// Abort undoes the lift (the cut pixels come back) and forgets it and what followed it.
TEST_F(FloatingSelectionActionsTest, AbortRestoresCutPixelsAndForgetsTheLift)
{
    TProject &project = makeProject(1, 1);
    const auto before = snapshot(project);
    TOperationHistory &history = *project.operationHistory();
    const int32_t count = history.getCount();
    lift(project, TRectangle{2, 2, 3, 3}, true);
    // A stored position now follows the lift, so undoing the latest entry would not be enough.
    // Abort has to go back past it to the lift itself.
    history.append(TFloatingSelectionPositionStoreOperation::execute(project));
    definition(project).setOffset(TPoint(9, 1));
    ASSERT_NE(snapshot(project), before);

    TFloatingSelectionUtils::abort(project);
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(history.getCount(), count);
    // The position is the index of the last applied entry, so with count entries it must be count
    // - 1, with nothing left to redo.
    EXPECT_EQ(history.getPosition(), count - 1);
}

// Without a lift in the history (or with the lift undone) abort leaves the block alone.
TEST_F(FloatingSelectionActionsTest, AbortWithoutAppliedLiftDoesNothing)
{
    TProject &project = makeProject(1, 2);
    // Setting the block up directly leaves no lift in the history, so abort finds nothing to undo
    // and the block stays.
    ASSERT_TRUE(definition(project).setup(TRectangle{1, 1, 2, 2}, {1}, TPlaneTypeSet{fctIndexedColor}, 1, 2));
    ASSERT_TRUE(definition(project).pixelData()->addLayer(layer(project, 0).id(), -1));
    TFloatingSelectionUtils::abort(project);
    EXPECT_TRUE(definition(project).isActive());

    // A lift that was undone and then another block made meanwhile: undoing "the lift" would
    // undo some other step.
    TOperationHistory &history = *project.operationHistory();
    // The handmade block is released before a real lift takes its place in the same definition.
    definition(project).release();
    lift(project, TRectangle{1, 1, 2, 2}, false);
    history.undo();
    ASSERT_TRUE(definition(project).setup(TRectangle{1, 1, 2, 2}, {1}, TPlaneTypeSet{fctIndexedColor}, 1, 2));
    ASSERT_TRUE(definition(project).pixelData()->addLayer(layer(project, 0).id(), -1));
    // The undone lift still counts as an entry because it could be redone, and abort must not
    // remove it either.
    const int32_t count = history.getCount();
    TFloatingSelectionUtils::abort(project);
    EXPECT_TRUE(definition(project).isActive());
    EXPECT_EQ(history.getCount(), count);
}

// Cancel drops a pasted block (the paste stays in the history) and aborts a lifted one; remove
// and finish do what they say.
TEST_F(FloatingSelectionActionsTest, CancelRemoveAndFinishKeys)
{
    installShortcuts();
    {
        TProject &project = makeProject(1, 1);
        const auto before = snapshot(project);
        lift(project, TRectangle{2, 2, 3, 3}, true);
        const int32_t count = project.operationHistory()->getCount();
        // The flag makes Escape treat the lifted block as a pasted one. Dropping it is a step of
        // its own, so the count grows by one, and the pixels cut by the lift stay gone.
        definition(project).setCreatedByPaste(true);
        EXPECT_TRUE(press(project, vkEscape));
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(project.operationHistory()->getCount(), count + 1);
        EXPECT_NE(snapshot(project), before);
    }
    {
        TProject &project = makeProject(1, 1);
        const auto before = snapshot(project);
        const int32_t count = project.operationHistory()->getCount();
        // Without the paste flag the same key aborts: the lift leaves the history and the cut
        // pixels return.
        lift(project, TRectangle{2, 2, 3, 3}, true);
        EXPECT_TRUE(press(project, vkEscape));
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(project.operationHistory()->getCount(), count);
        EXPECT_EQ(snapshot(project), before);
    }
    {
        TProject &project = makeProject(1, 1);
        lift(project, TRectangle{2, 2, 3, 3}, false);
        const int32_t count = project.operationHistory()->getCount();
        EXPECT_TRUE(press(project, vkDelete));
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(project.operationHistory()->getCount(), count + 1);
        // The block is already gone, so the second press reports the key as not used.
        EXPECT_FALSE(press(project, vkDelete));
    }
    {
        TProject &project = makeProject(1, 1);
        lift(project, TRectangle{2, 2, 3, 3}, false);
        // The block came from (2, 2), so its top left pixel has to appear at (10, 4) once Return
        // places it.
        definition(project).setOffset(TPoint(10, 4));
        EXPECT_TRUE(press(project, vkReturn));
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(pixel(project, 0, 1, 10, 4), original(0, 1, 2, 2));
        // The selection was on: it stays, with the block's shape at its new place.
        ASSERT_TRUE(project.pixelSelection()->active());
        EXPECT_TRUE(project.pixelSelection()->map()->getValue(10, 4));
        EXPECT_FALSE(project.pixelSelection()->map()->getValue(2, 2));
    }
}

// Moves by key: one or ten pixels, or whole tiles snapped to the tile grid while the tile-map
// engine places tiles; each press one undo step, with view updates of the old and new place.
TEST_F(FloatingSelectionActionsTest, KeyMovesAndTileSnapping)
{
    installShortcuts();
    const TShiftState shift{ssShift};
    // The block starts at (3, 5) and is 4 x 4. Shift and Left gives 3 - 10 = -7, so a block may
    // leave the canvas. With 16 x 16 tiles the start snaps to the tile at (0, 0) and moves one
    // whole tile, to (16, 0) or (0, 16), and Shift does not make that step larger.
    const struct {
        bool tiles;
        uint16_t key;
        TShiftState extraKeys;
        TPoint offset;
    } cases[] = {
        {false, vkRight, {}, TPoint(4, 5)},     {false, vkLeft, shift, TPoint(-7, 5)},
        {false, vkUp, {}, TPoint(3, 4)},        {false, vkDown, shift, TPoint(3, 15)},
        {true, vkRight, shift, TPoint(16, 0)},  {true, vkRight, {}, TPoint(16, 0)},
        {true, vkDown, {}, TPoint(0, 16)},
    };
    // Tying the hooks to a local object takes them away at the end of the test, even when an
    // ASSERT leaves it early.
    struct TEngineHooks {
        TEngineHooks() { registerTileMapEngineHooks(); }
        ~TEngineHooks() { unregisterTileMapEngineHooks(); }
    } engineHooks;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tiles << " key " << c.key);
        TProject &project = makeProject(1, 1, 64, 32);
        if (c.tiles) {
            ASSERT_TRUE(project.initTileMappingEnine(16, 16));
            project.projectType = ptTileMap;
            project.tileMapEngine()->setUpdateMode(tmumPlaceTiles);
        }
        TFloatingPixelDefinition &block = definition(project);
        ASSERT_TRUE(block.setup(TRectangle{3, 5, 4, 4}, {1}, TPlaneTypeSet{fctIndexedColor}, 1, 1));
        ASSERT_TRUE(block.pixelData()->addLayer(layer(project, 0).id(), -1));
        // The recorder belongs to the fixture and keeps its entries from one case to the next, so
        // it is emptied before the key press.
        FViews.planned.clear();
        FViews.processed = 0;
        const int32_t count = project.operationHistory()->getCount();

        EXPECT_TRUE(press(project, c.key, c.extraKeys));
        EXPECT_EQ(block.offset(), c.offset);
        EXPECT_EQ(project.operationHistory()->getCount(), count + 1);
        // The old rectangle comes first so that its place is repainted after the block has left,
        // then the new one in the same size. Both are handled by a single processing call.
        EXPECT_EQ(FViews.planned, (std::vector<TRectangle>{TRectangle{3, 5, 4, 4},
                                                             TRectangle::fromValues(c.offset, 4, 4)}));
        EXPECT_EQ(FViews.processed, 1);

        project.operationHistory()->undo();
        // Undo returns to the stored offset (3, 5), not to the snapped tile corner.
        EXPECT_EQ(block.offset(), TPoint(3, 5));
        FProjects.clear();
    }
}

// No shortcut table, an unassigned key or no floating block: the key is not used.
TEST_F(FloatingSelectionActionsTest, KeysNotUsed)
{
    TProject &project = makeProject(1, 1);
    lift(project, TRectangle{2, 2, 3, 3}, false);
    // No table is installed yet, so even keys that have a meaning in the other tests are turned
    // down.
    EXPECT_FALSE(press(project, vkRight));
    EXPECT_FALSE(press(project, vkEscape));
    installShortcuts();
    EXPECT_FALSE(press(project, 'A'));
    // The modifiers must match as well: Right alone moves the block, Right with Ctrl is assigned
    // to nothing.
    EXPECT_FALSE(press(project, vkRight, TShiftState{ssCtrl}));
    EXPECT_EQ(definition(project).offset(), TPoint(2, 2));
    EXPECT_TRUE(definition(project).isActive());
    definition(project).release();
    EXPECT_FALSE(press(project, vkRight));
    // Keys that are not used must not request a redraw either, from the first press of this test
    // to the last.
    EXPECT_TRUE(FViews.planned.empty());
}

// A change of the pixel selection drops the floating block first (its shape stays selected) in
// the same undo step, unless asked to keep it; a fixate step refreshes what it placed.
TEST_F(FloatingSelectionActionsTest, HistoryHooksReachTheFloatingSelection)
{
    TProject &project = makeProject(1, 1);
    lift(project, TRectangle{2, 2, 3, 3}, false);
    definition(project).setOffset(TPoint(8, 3));
    TOperationHistory &history = *project.operationHistory();
    const int32_t count = history.getCount();

    // The third argument asks to keep the block, so the selection is saved while the pixels go on
    // floating. The next call leaves that out and drops the block.
    ASSERT_TRUE(TOperationUtil::savePixelSelectionData(project, false, true));
    EXPECT_TRUE(definition(project).isActive());
    ASSERT_TRUE(TOperationUtil::savePixelSelectionData(project, false, false));
    EXPECT_FALSE(definition(project).isActive());
    // The selection takes the block's shape at its moved place (8, 3), not at (2, 2), where it was
    // lifted.
    EXPECT_TRUE(project.pixelSelection()->map()->getValue(8, 3));
    // Two calls give two entries. Dropping the block is part of the second one, which is why the
    // single undo below brings it back at its moved offset.
    EXPECT_EQ(history.getCount(), count + 2);
    history.undo();
    ASSERT_TRUE(definition(project).isActive());
    EXPECT_EQ(definition(project).offset(), TPoint(8, 3));

    // The step is executed directly and not appended, as it is needed here just as input for the
    // connector that works out what to redraw.
    auto fixate = TFloatingSelectionFixateOperation::execute(project, false);
    ASSERT_NE(fixate, nullptr);
    TProcessedOperationUiConnector connector(&project);
    connector.classify(*fixate);
    // Either answer leads to a redraw of the placed 3 x 3 area at (8, 3): a modified canvas area
    // that touches it, or a request to refresh the active frame's pixels.
    EXPECT_TRUE(connector.modifiedCanvasArea().overlapsWith(TRectangle{8, 3, 3, 3}) ||
                connector.uiUpdateElements().contains(ueActiveFramePixelDisplay));
}
