/*
 * Drives a TCropTool with simulated strokes, handle drags and keys, then checks the framed area,
 * the project's size and pixels and the undo history. Apart from the preselection test, each test
 * frames an area with drag(); some reshape it with dragHandle(), which leaves frame edits in the
 * history, before they finish, cancel or undo. The fixture installs fixed finish and cancel keys,
 * a drawing area and a recorder of size events before each test. Expected areas are written as
 * left, top, width, height and include the pixel under the release point.
 */
#include "tools/CropTool.h"

#include <gtest/gtest.h>

#include <map>

#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "history/FourPointTransformationOperation.h"
#include "history/FramePlanesStore.h"
#include "history/OperationUtil.h"
#include "image/FourPointTransformation.h"
#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/SizeInfoRecorder.h"
#include "tools/ToolManager.h"

namespace {

constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkReturn = 0x0D;

using TFPT = TFourPointTransformation;

// Replaces the application's key settings, so that Return and Escape mean finish and cancel
// whatever a user has configured. A name missing from the table yields scNone instead of an error,
// so other shortcuts the tool may ask for are simply unset.
class TNamedShortcuts : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = table.find(name);
        return found == table.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> table;
};

using tooltest::TSizeInfoRecorder;

// The project is 16 x 12 with 2 layers of 4 frames.
class CropToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        setKeyboardShortcutLookup(&FShortcuts);
        FFramework->drawingArea = &FArea;
        // The queue takes ownership, so the fixture keeps the returned pointer for two uses:
        // reading the last size in a test and naming the handler to remove in TearDown. The
        // static_cast holds because the handler just added is a TSizeInfoRecorder.
        FSizes = static_cast<TSizeInfoRecorder *>(appEventQueue().addHandler(std::make_unique<TSizeInfoRecorder>()));
    }
    // FShortcuts is a member and dies with the fixture after each test, so the global lookup has
    // to be cleared here or it would keep pointing at a destroyed object. The recorder and the
    // lookup go before the base fixture is torn down, the reverse of SetUp.
    void TearDown() override
    {
        appEventQueue().removeHandler(FSizes);
        setKeyboardShortcutLookup(nullptr);
        DrawToolTestBase::TearDown();
    }

    // A complete foreground stroke. The end position is passed twice, once as a move and once as
    // the release, so the tool sees the pointer arrive there before the button goes up.
    static void drag(TCropTool &tool, TFloatPoint start, TFloatPoint end)
    {
        tool.cursorMove(start);
        tool.cursorStartDraw(cdaForeground, start);
        tool.cursorMove(end);
        tool.cursorEndDraw(end);
    }
    // A finished drag of one handle of the frame, as the handle's canvas element reports it.
    static void dragHandle(TCropTool &tool, TFPT::THandleType handle, TFloatPoint to)
    {
        // The press starts exactly where the handle is now, so the handle ends up at the target
        // without an offset from an inexact grab. The position is read anew on each call because
        // earlier drags and undos move the handles.
        TFourPointTransformationHandler &handler = tool.fourPointTransformationHandler();
        const TFloatPoint from = handler.transformation().getPosition(handle);
        handler.elementCursorEnter(handle, from);
        handler.elementCursorDown(handle, from, embLeft, {});
        handler.elementCursorMove(handle, to);
        handler.elementCursorUp(handle, to, embLeft, {});
    }
    // Scans up to getCount() rather than to the current position, so edits that were undone but
    // can still be redone count as well. The undo and redo test needs this to prove that finishing
    // removes those too. Entry 0 is not examined.
    int32_t frameEditSteps()
    {
        int32_t count = 0;
        for (int32_t i = 1; i < history().getCount(); ++i)
            if (dynamic_cast<TFourPointTransformationOperation *>(history().getOperation(i)) != nullptr)
                ++count;
        return count;
    }

    TNamedShortcuts FShortcuts;
    TTestDrawingArea FArea;
    TSizeInfoRecorder *FSizes = nullptr; // owned by the event queue
};

TEST_F(CropToolTest, ReleaseFramesTheDraggedAreaClippedToTheProject)
{
    struct Case {
        const char *name;
        TFloatPoint start;
        TFloatPoint end;
        TCropTool::TModificationMode mode;
        TRectangle area;
    };
    // The width follows from whole pixels: 2 to 9.5 covers columns 2 to 9, which is 8, and 3 to
    // 7.5 covers rows 3 to 7, which is 5. The partly outside drag spans columns -5 to 4 and rows
    // -4 to 3, of which 0 to 4 and 0 to 3 remain, giving 5 x 4.
    const Case cases[] = {
        {"inside", {2, 3}, {9.5, 7.5}, TCropTool::mmExtended, {2, 3, 8, 5}},
        {"dragged up and left", {9.5, 7.5}, {2, 3}, TCropTool::mmExtended, {2, 3, 8, 5}},
        {"partly outside", {-5, -4}, {4.5, 3.5}, TCropTool::mmExtended, {0, 0, 5, 4}},
        {"wholly outside", {20, 2}, {30.5, 6.5}, TCropTool::mmInitialAreaSelection, TRectangle::emptyRectangle()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TCropTool tool(FFramework.get());
        ASSERT_TRUE(tool.prepare());
        // Taken before the stroke, because the tool's bookmark must be the history position from
        // before the frame existed; finishing and cancelling drop the frame edits made after it.
        const int32_t position = history().getPosition();
        drag(tool, c.start, c.end);

        EXPECT_EQ(tool.modificationMode(), c.mode);
        EXPECT_EQ(tool.getCropArea(), c.area);
        if (c.mode == TCropTool::mmExtended) {
            // In the partly outside case this must be 5 x 4, not the 10 x 8 pixels the stroke
            // passed over.
            EXPECT_EQ(FSizes->last, c.area.getSizeAsPoint()) << "the status shows the clipped size";
            // The frame's corners lie on the centres of the area's corner pixels.
            const TFPT &frame = tool.fourPointTransformationHandler().transformation();
            EXPECT_EQ(frame.getPosition(TFPT::hetTopLeft).Fx, c.area.left + 0.5);
            EXPECT_EQ(frame.getPosition(TFPT::hetBottomRight).Fy, c.area.getBottom() + 0.5);
            EXPECT_TRUE(tool.hasUndoHistoryBookmark());
            EXPECT_EQ(tool.undoHistoryBookmark(), position);
            EXPECT_FALSE(tool.getAllowsTemporaryLayerMover());
        } else {
            // The press is forgotten: hovering back over the project frames nothing.
            tool.cursorMove({5, 5});
            EXPECT_TRUE(tool.getCropArea().isEmpty());
            EXPECT_TRUE(tool.getAllowsTemporaryLayerMover());
        }
        tool.stop(true);
    }
}

TEST_F(CropToolTest, FinishCropsKeepsOnlyTheCropInTheHistoryAndReturnsToThePreviousTool)
{
    // A scope object, so that the manager is finalized even when an ASSERT leaves the test early.
    // It has to exist before toolManager() is dereferenced.
    struct TManagerScope {
        TManagerScope() { initializeToolManager(); }
        ~TManagerScope() { finalizeToolManager(); }
    } scope;
    TToolManager &manager = *toolManager();
    // The pipette is chosen first only to give the crop tool a predecessor, which must be active
    // again after the finish.
    manager.setActiveTool(tlPipette);
    manager.setActiveTool(tlCrop);
    auto *tool = dynamic_cast<TCropTool *>(manager.getActiveTool(false));
    ASSERT_NE(tool, nullptr);
    const int32_t count = history().getCount();
    // Cropping at (2, 3) moves each kept pixel by that offset: (2, 3) becomes (0, 0), and (11, 9),
    // the last pixel of the enlarged frame, becomes (9, 6).
    const uint8_t keptCorner = pixel(1, 2, 3);
    const uint8_t keptFar = pixel(1, 11, 9);

    drag(*tool, {2, 3}, {9.5, 7.5});
    // Moving the corner from (9.5, 7.5) to (11.5, 9.5) makes the last column 11 and the last row
    // 9, hence 10 x 7 from the unchanged corner (2, 3).
    dragHandle(*tool, TFPT::hetBottomRight, {11.5, 9.5});
    EXPECT_EQ(tool->getCropArea(), (TRectangle{2, 3, 10, 7}));
    EXPECT_EQ(frameEditSteps(), 1) << "the frame edit can be undone on its own";
    EXPECT_TRUE(tool->mustBeFinishedFirst()) << "the main window waits for the crop";

    EXPECT_TRUE(tool->processKeyToggle(vkReturn, {}, false));
    EXPECT_FALSE(tool->mustBeFinishedFirst());

    EXPECT_EQ(FProject->getWidth(), 10);
    EXPECT_EQ(FProject->getHeight(), 7);
    EXPECT_EQ(pixel(1, 0, 0), keptCorner);
    EXPECT_EQ(pixel(1, 9, 6), keptFar);
    // The handle edit is gone and the crop is the one step added, so the single undo below
    // restores both size and pixels.
    EXPECT_EQ(history().getCount(), count + 1);
    EXPECT_EQ(frameEditSteps(), 0);
    EXPECT_EQ(manager.getActiveTool(false)->getId(), tlPipette);
    // The manager has already switched to the pipette here, yet the pointer is still used: the
    // test relies on the manager keeping the crop tool alive.
    EXPECT_EQ(tool->modificationMode(), TCropTool::mmInitialAreaSelection);

    history().undo();
    EXPECT_EQ(FProject->getWidth(), width);
    EXPECT_EQ(FProject->getHeight(), height);
    EXPECT_EQ(pixel(1, 2, 3), keptCorner);
}

TEST_F(CropToolTest, CropThatCannotBeRecordedForUndoIsNotMade)
{
    TCropTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    drag(tool, {2, 3}, {9.5, 7.5});
    const int32_t count = history().getCount();
    const uint8_t corner = pixel(1, 0, 0);

    // Without a store the planes needed for undo cannot be kept, so finish() must refuse the crop.
    // The store is put back at once, because the second finish() below has to succeed with the
    // same frame and give the width of 8.
    IFramePlanesStore *store = framePlanesStore();
    setFramePlanesStore(nullptr);
    tool.finish();
    setFramePlanesStore(store);
    FEnvironment.takeErrorCount();

    EXPECT_EQ(FProject->getWidth(), width);
    EXPECT_EQ(FProject->getHeight(), height);
    EXPECT_EQ(pixel(1, 0, 0), corner);
    EXPECT_EQ(history().getCount(), count);
    EXPECT_EQ(tool.modificationMode(), TCropTool::mmExtended) << "the frame stays for another try";
    tool.finish();
    EXPECT_EQ(FProject->getWidth(), 8);
}

TEST_F(CropToolTest, UndoAndRedoOfAFrameEditMoveTheAreaThatIsCropped)
{
    TCropTool tool(FFramework.get());
    // The tool is made active here and in the snap grid test, where changes reach it from outside,
    // through an undo or the event queue, rather than by direct calls.
    tool.setActive(true);
    ASSERT_TRUE(tool.prepare());
    drag(tool, {2, 3}, {9.5, 7.5});
    dragHandle(tool, TFPT::hetBottomRight, {11.5, 9.5});
    // Only the top edge follows this handle: it rises from row 3 to row 1 while the bottom stays
    // at row 9, so the height grows from 7 to 9 and the width stays 10.
    dragHandle(tool, TFPT::hetTopCenter, {6.5, 1.5});
    ASSERT_EQ(tool.getCropArea(), (TRectangle{2, 1, 10, 9}));

    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_EQ(tool.getCropArea(), (TRectangle{2, 3, 10, 7}));
    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_EQ(tool.getCropArea(), (TRectangle{2, 3, 8, 5}));
    TOperationUtil::executeStandardRedo(FProject.get());
    EXPECT_EQ(tool.getCropArea(), (TRectangle{2, 3, 10, 7}));

    // At this point one frame edit is applied and one is undone but could be redone. The crop uses
    // the applied state, 10 x 7, and must clear both.
    tool.finish();
    EXPECT_EQ(FProject->getWidth(), 10);
    EXPECT_EQ(FProject->getHeight(), 7);
    EXPECT_EQ(frameEditSteps(), 0) << "also the undone frame edit is gone";
}

TEST_F(CropToolTest, CancelRemovesTheFrameEditsAndStartsOver)
{
    TCropTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    // An empty history: the frame's bookmark is position 0, which still counts as a bookmark.
    ASSERT_EQ(history().getPosition(), 0);
    const int32_t count = history().getCount();
    drag(tool, {2, 3}, {9.5, 7.5});
    dragHandle(tool, TFPT::hetBottomRight, {11.5, 9.5});
    dragHandle(tool, TFPT::hetLeftCenter, {0.5, 5.5});
    EXPECT_EQ(frameEditSteps(), 2);
    EXPECT_TRUE(tool.mustBeFinishedFirst());

    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    EXPECT_FALSE(tool.mustBeFinishedFirst());

    // Comparing the count, not the position, shows that the two edits were removed and not merely
    // undone.
    EXPECT_EQ(history().getCount(), count);
    EXPECT_EQ(tool.modificationMode(), TCropTool::mmInitialAreaSelection);
    EXPECT_TRUE(tool.getCropArea().isEmpty());
    EXPECT_EQ(FProject->getWidth(), width);
    drag(tool, {1, 1}, {4.5, 4.5});
    EXPECT_EQ(tool.getCropArea(), (TRectangle{1, 1, 4, 4})) << "a new drag frames a new area";
}

TEST_F(CropToolTest, SwitchingTheSnapGridOnCorrectsTheFrameAtOnce)
{
    TCropTool tool(FFramework.get());
    tool.setActive(true);
    ASSERT_TRUE(tool.prepare());
    drag(tool, {1, 1}, {6.5, 6.5});
    ASSERT_EQ(tool.getCropArea(), (TRectangle{1, 1, 6, 6}));

    FProject->lockGrid().setWidth(4);
    FProject->lockGrid().setHeight(4);
    FProject->lockGrid().Enabled = true;
    // The grid is changed directly on the project, and the tool learns of it from this event with
    // no cursor movement in between. With 4 x 4 cells the left and top edges go from 1 to 0 and
    // the far edges from 7 to 8, which makes 8 x 8.
    appEventQueue().process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueSnapGridStateChanged}));
    EXPECT_EQ(tool.getCropArea(), (TRectangle{0, 0, 8, 8}));
}

TEST_F(CropToolTest, HintNamesTheFinishKeyWhileTheFrameIsEdited)
{
    TCropTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    EXPECT_EQ(tool.getHint(), getTextValue(QStringLiteral("STRING_CONST.tool.crop.usage.hint")));
    EXPECT_EQ(tool.getCursor(), TCropTool::cropCursor);
    drag(tool, {2, 3}, {9.5, 7.5});

    const QString finishKey = shortCutToLocalizedText(shortCutOfKey(vkReturn, {}));
    // An empty text is found in every string, so without this assertion the next check could pass
    // with no key named in the hint.
    ASSERT_FALSE(finishKey.isEmpty());
    EXPECT_TRUE(tool.getHint().contains(finishKey));

    TFourPointTransformationHandler &handler = tool.fourPointTransformationHandler();
    // Entering the handle without a press is enough for the tool to take its hint and cursor from
    // the handler.
    handler.elementCursorEnter(TFPT::hetRightCenter, handler.transformation().getPosition(TFPT::hetRightCenter));
    EXPECT_EQ(tool.getHint(), handler.getHint()) << "over a handle the handle explains itself";
    EXPECT_EQ(tool.getCursor(), handler.getCursor());
}

// Checks that the search spans frames and layers. With both layers selected the pixels (2, 3) in
// frame 2 and (10, 8) in frame 4 give columns 2 to 10 and rows 3 to 8, so 9 x 6, although layer 1
// is hidden. With one layer selected the hidden pixel is left out and a single pixel remains.
TEST_F(CropToolTest, PreselectFramesTheOpaquePixelsOfTheChosenLayers)
{
    struct Case {
        const char *name;
        std::vector<int32_t> selectedLayers;
        bool opaquePixels;
        TRectangle expected;
    };
    // Layer 0 has one opaque pixel at (2, 3) in frame 2, layer 1 (hidden) one at (10, 8).
    const Case cases[] = {
        {"one layer selected: the visible layers", {0}, true, {2, 3, 1, 1}},
        {"two layers selected: those layers", {0, 1}, true, {2, 3, 9, 6}},
        {"nothing opaque", {0}, false, TRectangle::emptyRectangle()},
    };
    TProjectLayerStack &stack = FProject->getLayerStack();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < stack.count(); ++i) {
            TProjectLayer &layer = *stack.layerAt(i);
            // Index 0 becomes transparent and fills each frame, so only the pixels set to index 5
            // below are opaque. Frames are numbered from 1.
            layer.setTransparentColor(0);
            for (int32_t f = 1; f <= frameCount; ++f)
                layer.framePlanes()->getFrame(fctIndexedColor, f)->fill(0);
        }
        if (c.opaquePixels) {
            stack.layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 2)->setPixel(2, 3, 5);
            stack.layerAt(1)->framePlanes()->getFrame(fctIndexedColor, 4)->setPixel(10, 8, 5);
        }
        stack.layerAt(1)->setVisible(false);
        // The cases share one layer stack, so the previous case's selection is dropped first;
        // otherwise layer 1 would stay selected after the second case.
        stack.selectNone();
        for (int32_t i : c.selectedLayers)
            stack.selection().select(i, true);
        stack.storeSelectionStatesToLayers();

        TCropTool tool(FFramework.get());
        tool.preselectMinArea();
        EXPECT_EQ(tool.getCropArea(), c.expected);
        EXPECT_EQ(tool.modificationMode(),
                  c.expected.isEmpty() ? TCropTool::mmInitialAreaSelection : TCropTool::mmExtended);
        tool.stop(true);
    }
}

} // namespace
