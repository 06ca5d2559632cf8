/*
 * Exercises the recording helpers of the operation history and the events that undo and redo send
 * to the user interface. Each test starts on a fresh project with frame 1 active, and a handler in
 * the application event queue sorts incoming events into a list of update sets and a list of
 * rendered areas. A test records operations, usually clears those lists, steps through the
 * history, and then compares events, history contents or pixels with literal expectations. A new
 * history already counts one entry at index 0, so the first recorded operation is found at index 1
 * and position 0 means everything is undone. The callbacks the helpers use are registered
 * statically and have to be reset after each test.
 */
#include "core/AppEvents.h"
#include "history/BitmapOperation.h"
#include "history/FrameOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PaletteOperation.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"
#include "ClearedFrames.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Expected areas are measured against this 8 by 6 frame. Changing the size also changes what the
// clipping and resize tests expect.
constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 6;

// An operation class the connector's table does not know.
class TUnlistedOperation : public TProcessedOperation {
public:
    using TProcessedOperation::TProcessedOperation;
    // Reporting success lets the history step over the operation, so a case using it measures only
    // the events and not a failed undo.
    bool undo() override { return true; }
    bool redo() override { return true; }
};

// Adds no behaviour. It exists as a separate type so that a classification row can match it while
// its base class keeps matching its own row.
class TSpecialSelectionOperation : public TPixelSelectionOperation {
public:
    using TPixelSelectionOperation::TPixelSelectionOperation;
};

class OperationUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnv.isValid());
        FProject = createHistoryTestProject(2, 4, projectWidth, projectHeight, false);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
        // The queue takes the handler over, and the fixture keeps the returned pointer only to
        // remove it later. The first lambda accepts every event and the second one sorts them.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &) { return true; },
            [this](TAppEvent &e) {
                // Events of other types are dropped here, so the lists say nothing about them.
                if (auto *update = dynamic_cast<TUiUpdateEvent *>(&e))
                    FUpdates.push_back(update->elements());
                else if (auto *render = dynamic_cast<TRenderCanvasEvent *>(&e))
                    FRenders.push_back(render->area());
            }));
    }
    void TearDown() override
    {
        // These registrations are static and would outlive the test, while the lambdas the tests
        // pass in capture local variables by reference. Replacing them with empty ones keeps a
        // later test from calling into a dead stack frame.
        TOperationUtil::registerCancelAnyTooling({});
        TOperationUtil::registerFloatingSelectionAnchor({});
        TOperationUtil::registerCursorRefresh({});
        FProject.reset();
        // The handler captures this, so it has to leave the queue before the fixture is destroyed.
        appEventQueue().removeHandler(FHandler);
    }

    TOperationHistory &history() const { return *FProject->operationHistory(); }
    TProjectLayer *layer(int32_t i) const { return FProject->getLayerStack().layerAt(i); }
    // Layers are counted from 0 and frames from 1. This reaches the bottom index of the stack
    // only, so painting through it never alters another layer.
    TFrame *colorFrame(int32_t frame) const { return layer(0)->framePlanes()->getFrame(fctIndexedColor, frame); }
    void clearEvents()
    {
        FUpdates.clear();
        FRenders.clear();
    }
    // The constructor copies the pixels, so a result taken earlier stays unchanged when the frame
    // is painted afterwards.
    static QByteArray bytes(const TFrame *frame)
    {
        return QByteArray(reinterpret_cast<const char *>(frame->Picture.Address()), qsizetype(frame->Picture.size()));
    }
    // Right and bottom edges are exclusive: an area of 3, 2, 1, 1 paints just the pixel at 3, 2.
    // Nothing is clipped, so the area must lie within the frame.
    static void paint(TFrame *frame, const TRectangle &area, uint8_t value)
    {
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                frame->setPixel(x, y, value);
    }
    // A brush stroke recorded the way tools record it: after the change, against the backups.
    void recordStroke(int32_t frame, const TRectangle &area)
    {
        // The backup must be taken before painting, because the store below gets the old pixels
        // from it. Taken afterwards, it would already hold the stroke and undo would have nothing
        // to bring back.
        FProject->backupFrameData(layer(0), frame);
        paint(colorFrame(frame), area, 250);
        auto operation = std::make_unique<TMultiFrameOperation>(&history(), QString(), mfotModification, false);
        operation->beginStorage();
        // A failing ASSERT in a helper returns from the helper alone. The calling test carries on,
        // with the operation not appended.
        ASSERT_TRUE(operation->store(layer(0)->id(), frame, area, TPlaneTypeSet{fctIndexedColor}));
        operation->endStorage();
        history().append(std::move(operation));
    }
    // Recorded before the change, on the active frame.
    void recordBitmap(const TRectangle &area)
    {
        // The last argument is false, so the pixels are recorded from the frame as it stands. That
        // is why the painting has to follow this call, the reverse of the order in recordStroke.
        ASSERT_TRUE(TOperationUtil::saveBitmapData(*FProject, FProject->getActiveFrameIndex(), area,
                                                   TPlaneTypeSet{fctIndexedColor}, false));
        paint(colorFrame(FProject->getActiveFrameIndex()), area, 251);
    }
    // Records without changing the project, because the cases that use it look at the posted
    // events and not at restored content.
    void recordMultiLayer()
    {
        auto operation = std::make_unique<TMultiLayerOperation>(&history(), QString(), 1, 1, mlotCompleteBackup);
        ASSERT_TRUE(operation->store());
        history().append(std::move(operation));
    }

    // Declared first and therefore destroyed last, after the project and the collected events.
    THistoryTestEnvironment FEnv;
    std::unique_ptr<TProject> FProject;
    TAppEventHandler *FHandler = nullptr;
    // Both lists keep the order of arrival, and one entry stands for one event. Their sizes
    // therefore show whether several steps were merged into a single post.
    std::vector<TUiUpdateElementsSet> FUpdates;
    std::vector<TRectangle> FRenders;
};

// --- what the connector posts after a step --------------------------------------------------------

struct TConnectorCase {
    const char *name;
    // Takes the base fixture because the parameterized one is defined further down and itself
    // depends on this struct. The lambdas cast back down, which is valid because the test passes
    // its own object.
    std::function<void(OperationUtilTest &)> record;
    bool tileMap;
    // Set after recording and before undoing. It decides whether a change lies on the frame being
    // shown or on another one.
    int32_t activeFrameBeforeUndo;
    std::vector<TUiUpdateElementsSet> updates;
    std::vector<TRectangle> renders;
    int32_t activeFrameAfter;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TConnectorCase &c, std::ostream *out)
{
    *out << c.name;
}

// The helpers of the base fixture are protected and the lambdas of the case table stand outside
// the class, so public wrappers are needed to reach them.
class OperationUtilConnectorTest : public OperationUtilTest, public ::testing::WithParamInterface<TConnectorCase> {
public:
    // The fixture's helpers, for the case table.
    void stroke(int32_t frame, const TRectangle &area) { recordStroke(frame, area); }
    void bitmap(const TRectangle &area) { recordBitmap(area); }
    void multiLayer() { recordMultiLayer(); }
    void unlisted() { history().append(std::make_unique<TUnlistedOperation>(&history(), QString())); }
};

// Records what the case asks for, undoes all of it in a single jump and compares both event lists
// in full. An extra event fails the test just as a missing one does.
TEST_P(OperationUtilConnectorTest, UndoingEverythingPostsExactlyWhatTheOperationsTouched)
{
    const TConnectorCase &c = GetParam();
    if (c.tileMap)
        FProject->projectType = ptTileMap;
    c.record(*this);
    FProject->setActiveFrameIndex(c.activeFrameBeforeUndo);
    // Recording and switching frames may have posted events of their own. Clearing here leaves
    // only those of the undo.
    clearEvents();

    TProcessedOperationUiConnector connector(FProject.get());
    // One connector accompanies all steps, which is how several operations can end in one merged
    // event. It is still alive when the lists are checked, so the events have to be posted by the
    // jump and not by its destructor.
    history().jumpTo(0, &connector);

    ASSERT_EQ(history().getPosition(), 0);
    // The size is asserted before the loop, so a short list ends the test instead of being read
    // past its end.
    ASSERT_EQ(FUpdates.size(), c.updates.size());
    for (size_t i = 0; i < c.updates.size(); ++i)
        EXPECT_TRUE(FUpdates[i] == c.updates[i]) << "update " << i;
    ASSERT_EQ(FRenders.size(), c.renders.size());
    for (size_t i = 0; i < c.renders.size(); ++i)
        EXPECT_EQ(FRenders[i], c.renders[i]);
    EXPECT_EQ(FProject->getActiveFrameIndex(), c.activeFrameAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OperationUtilConnectorTest,
    ::testing::Values(
        TConnectorCase{"StrokeOnAnotherFrameSwitchesToIt",
                       [](OperationUtilTest &t) {
                           // Frame 1 is active while the stroke lies on frame 3. Undo is expected
                           // to switch to frame 3 and ask for its whole pixel display, so no
                           // separate area is rendered.
                           static_cast<OperationUtilConnectorTest &>(t).stroke(3, TRectangle::fromValues(1, 1, 3, 2));
                       },
                       false, 1, {TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes}},
                       {}, 3},
        TConnectorCase{"StrokeOnTheActiveFrameRendersItsArea",
                       [](OperationUtilTest &t) {
                           // The stroke is on the frame already shown, so rendering its area is
                           // enough. The palette update is still expected, because the stroke is
                           // recorded as a multi-frame operation.
                           static_cast<OperationUtilConnectorTest &>(t).stroke(2, TRectangle::fromValues(1, 1, 3, 2));
                       },
                       false, 2, {TUiUpdateElementsSet{ueColorPalettes}}, {TRectangle::fromValues(1, 1, 3, 2)}, 2},
        TConnectorCase{"TwoBitmapOperationsRenderTheUnion",
                       [](OperationUtilTest &t) {
                           auto &self = static_cast<OperationUtilConnectorTest &>(t);
                           self.bitmap(TRectangle::fromValues(0, 0, 2, 2));
                           // The second area ends at 5 + 2 = 7 across and 3 + 2 = 5 down. Joined
                           // with the first, which starts at 0, 0, that gives one render of 0, 0,
                           // 7, 5, including the untouched pixels between them.
                           self.bitmap(TRectangle::fromValues(5, 3, 2, 2));
                       },
                       false, 1, {}, {TRectangle::fromValues(0, 0, 7, 5)}, 1},
        TConnectorCase{"MultiLayerWithOthersIsExactlyAllProjectElements",
                       [](OperationUtilTest &t) {
                           auto &self = static_cast<OperationUtilConnectorTest &>(t);
                           self.bitmap(TRectangle::fromValues(0, 0, 2, 2));
                           // The complete backup sits between two smaller operations. Its request
                           // for all project elements has to replace their updates and renders,
                           // yet the active frame still moves to 3 because of the stroke.
                           self.multiLayer();
                           self.stroke(3, TRectangle::fromValues(1, 1, 3, 2));
                       },
                       false, 1, {TUiUpdateElementsSet{ueAllProjectElements}}, {}, 3},
        TConnectorCase{"TileMapProjectRedrawsTheWholeFrame",
                       [](OperationUtilTest &t) {
                           // The same kind of operation renders just its area in an ordinary
                           // project. With the tile map type, the whole pixel display is requested
                           // instead and the render list stays empty.
                           static_cast<OperationUtilConnectorTest &>(t).bitmap(TRectangle::fromValues(1, 1, 2, 2));
                       },
                       true, 1, {TUiUpdateElementsSet{ueActiveFramePixelDisplay}}, {}, 1},
        TConnectorCase{"UnlistedClassContributesNothing",
                       [](OperationUtilTest &t) { static_cast<OperationUtilConnectorTest &>(t).unlisted(); }, false, 1,
                       {}, {}, 1}),
    [](const ::testing::TestParamInfo<TConnectorCase> &info) { return std::string(info.param.name); });

// The bracket is undone as one step, but its children have to be classified one by one. The bitmap
// supplies the rendered area and the mask operation the update set, so each list ends up with one
// entry.
TEST_F(OperationUtilTest, ChildrenOfACombinedOperationAreClassifiedLikeTheirOwnClasses)
{
    ASSERT_TRUE(history().openCombinedOperation());
    recordBitmap(TRectangle::fromValues(0, 0, 2, 1));
    TOperationUtil::saveSimpleOperation(*FProject, sotEnableMask, 1, 1);
    history().closeCombinedOperation();
    clearEvents();

    TOperationUtil::executeStandardUndo(FProject.get());

    ASSERT_EQ(FUpdates.size(), 1u);
    EXPECT_TRUE(FUpdates[0] == (TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged}));
    ASSERT_EQ(FRenders.size(), 1u);
    EXPECT_EQ(FRenders[0], TRectangle::fromValues(0, 0, 2, 1));
}

TEST_F(OperationUtilTest, ARegisteredRowTakesPrecedenceOverTheLaterRowsOfItsBaseClass)
{
    // The order value places the row in the table. This one has to come before the row for plain
    // selection operations, which would also match the derived class through inheritance.
    TProcessedOperationUiConnector::registerClassification(
        TProcessedOperationUiConnector::orderPixelSelectionInvertOperation, operationClass<TSpecialSelectionOperation>(),
        [](TProcessedOperationUiConnector &connector, TProcessedOperation &) {
            connector.addUiUpdateElements({ueQuickSigns});
        });
    // Neither operation is appended to the history. They are passed straight to the connector,
    // because only their class matters for the classification.
    TSpecialSelectionOperation special(&history(), QString());
    TPixelSelectionOperation plain(&history(), QString());

    TProcessedOperationUiConnector::buildAndprocess(&special);
    TProcessedOperationUiConnector::buildAndprocess(&plain);
    // The table is static, so a row left behind would affect later tests. Removing it also lets
    // the next call show that the special operation falls back to the row of its base class.
    TProcessedOperationUiConnector::unregisterClassification(
        TProcessedOperationUiConnector::orderPixelSelectionInvertOperation);
    TProcessedOperationUiConnector::buildAndprocess(&special);

    ASSERT_EQ(FUpdates.size(), 3u);
    EXPECT_TRUE(FUpdates[0] == TUiUpdateElementsSet{ueQuickSigns});
    EXPECT_TRUE(FUpdates[1] == (TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged}));
    EXPECT_TRUE(FUpdates[2] == FUpdates[1]);
    // Confirms that the slot is empty again and that no default row was sitting in it.
    EXPECT_FALSE(TProcessedOperationUiConnector::isClassificationRegistered(
        TProcessedOperationUiConnector::orderPixelSelectionInvertOperation));
}

// --- standard undo and redo -----------------------------------------------------------------------

TEST_F(OperationUtilTest, StandardUndoAtPositionZeroPostsNothingButRefreshesTheCursor)
{
    std::vector<bool> refreshes;
    // The flag is stored for each call, so the list shows both how often the cursor was refreshed
    // and with which argument.
    TOperationUtil::registerCursorRefresh([&](bool allowMidOperation) { refreshes.push_back(allowMidOperation); });

    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_TRUE(FUpdates.empty());
    EXPECT_TRUE(FRenders.empty());
    EXPECT_EQ(refreshes, std::vector<bool>{false});

    // A null project is accepted by both functions and ends them before the refresh, so the count
    // stays at 1.
    TOperationUtil::executeStandardUndo(nullptr);
    TOperationUtil::executeStandardRedo(nullptr);
    EXPECT_EQ(refreshes.size(), 1u);
}

TEST_F(OperationUtilTest, StandardUndoAndRedoStepOnceAndRestoreThePixels)
{
    const QByteArray before = bytes(colorFrame(1));
    recordBitmap(TRectangle::fromValues(2, 2, 3, 3));
    const QByteArray after = bytes(colorFrame(1));
    // A second operation makes the single redo below meaningful. The history goes from position 2
    // to 0 and then to 1, where the pixels must equal the state after the first change and not the
    // final one.
    recordBitmap(TRectangle::fromValues(0, 0, 1, 1));

    TOperationUtil::executeStandardUndo(FProject.get());
    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_EQ(bytes(colorFrame(1)), before);
    TOperationUtil::executeStandardRedo(FProject.get());
    EXPECT_EQ(history().getPosition(), 1);
    EXPECT_EQ(bytes(colorFrame(1)), after);
    ASSERT_FALSE(FRenders.empty());
    EXPECT_EQ(FRenders.back(), TRectangle::fromValues(2, 2, 3, 3));
}

// --- recording utilities --------------------------------------------------------------------------

TEST_F(OperationUtilTest, SaveBitmapDataAppendsOnlyWhatDiffersFromTheBackup)
{
    FProject->backupActiveFrameData();
    // Nothing has changed since the backup. The call still returns true, so success does not mean
    // that something was appended; the count shows that.
    ASSERT_TRUE(TOperationUtil::saveBitmapData(*FProject, 1, TRectangle::fromValues(0, 0, projectWidth, projectHeight),
                                               TPlaneTypeSet{fctIndexedColor}, true));
    EXPECT_EQ(history().getCount(), 1);

    paint(colorFrame(1), TRectangle::fromValues(3, 2, 1, 1), 7);
    // An area reaching beyond the project is clipped to it.
    ASSERT_TRUE(TOperationUtil::saveBitmapData(*FProject, 1, TRectangle::fromValues(-5, -5, 50, 50),
                                               TPlaneTypeSet{fctIndexedColor}, true));
    ASSERT_EQ(history().getCount(), 2);
    auto *operation = dynamic_cast<TBitmapOperation *>(history().getOperation(1));
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->layerId(), layer(0)->id());
    // The request covered 50 by 50 pixels, but just the one at 3, 2 differs from the backup. The
    // recorded area shrinks to that single pixel.
    EXPECT_EQ(operation->affectedColorArea(), TRectangle::fromValues(3, 2, 1, 1));
}

TEST_F(OperationUtilTest, SimpleOperationsForFrameRunsAndLayersGoIntoOneBracketRunByRun)
{
    // Given in the reverse of the stack order, so the expectations below show that the caller's
    // order is kept.
    const QStringList layers{layer(1)->id(), layer(0)->id()};
    // The five frames form two runs, 1 to 3 and 7 to 8. With two layers that makes 2 × 2 = 4
    // operations, ordered by run first and by layer within each run.
    TOperationUtil::saveSimpleOperation(*FProject, sotSpareFrameSwap, std::vector<int32_t>{1, 2, 3, 7, 8}, layers);

    EXPECT_FALSE(history().isCombinedOperationOpen());
    ASSERT_EQ(history().getCount(), 2);
    auto *bracket = dynamic_cast<TCombinedOperation *>(history().getOperation(1));
    ASSERT_NE(bracket, nullptr);
    struct TExpected {
        int32_t first;
        int32_t last;
        QString layerId;
    };
    const std::vector<TExpected> expected{
        {1, 3, layers[0]}, {1, 3, layers[1]}, {7, 8, layers[0]}, {7, 8, layers[1]}};
    ASSERT_EQ(bracket->operations().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        auto *simple = dynamic_cast<TSimpleOperation *>(bracket->operations()[i].get());
        ASSERT_NE(simple, nullptr);
        EXPECT_EQ(simple->firstFrame(), expected[i].first) << i;
        EXPECT_EQ(simple->lastFrame(), expected[i].last) << i;
        EXPECT_EQ(simple->layerId(), expected[i].layerId) << i;
        EXPECT_EQ(simple->operationType(), sotSpareFrameSwap);
    }
}

TEST_F(OperationUtilTest, SimpleOperationWithoutLayersIsOneOperationForTheActiveLayer)
{
    TOperationUtil::saveSimpleOperation(*FProject, sotDisableMask, 2, 3);
    // The overload taking a list of frames wraps its result in a bracket even for one frame, while
    // the overload taking a range above appends a bare operation.
    TOperationUtil::saveSimpleOperation(*FProject, sotEnableMask, std::vector<int32_t>{4});

    ASSERT_EQ(history().getCount(), 3);
    auto *single = dynamic_cast<TSimpleOperation *>(history().getOperation(1));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->layerId(), layer(0)->id());
    EXPECT_EQ(single->firstFrame(), 2);
    EXPECT_EQ(single->lastFrame(), 3);
    auto *bracket = dynamic_cast<TCombinedOperation *>(history().getOperation(2));
    ASSERT_NE(bracket, nullptr);
    ASSERT_EQ(bracket->operations().size(), 1u);
    EXPECT_EQ(static_cast<TSimpleOperation *>(bracket->operations()[0].get())->layerId(), layer(0)->id());
}

TEST_F(OperationUtilTest, RecordingInsideACallersBracketLeavesItOpen)
{
    ASSERT_TRUE(history().openCombinedOperation());
    // Remembered so that the test can tell the caller's own bracket from a new one opened in its
    // place.
    TCombinedOperation *callers = history().combinedOperation();

    ASSERT_TRUE(TOperationUtil::savePixelSelectionData(*FProject, false, false));
    TOperationUtil::saveSimpleOperation(*FProject, sotEnableMask, 1, 1, QStringList{layer(0)->id(), layer(1)->id()});
    // Frames 1 and 2 form one run for the active layer. Together with the selection record and the
    // two operations for the named layers, the bracket holds 1 + 2 + 1 = 4 children.
    TOperationUtil::saveSimpleOperation(*FProject, sotEnableMask, std::vector<int32_t>{1, 2});

    EXPECT_TRUE(history().isCombinedOperationOpen());
    EXPECT_EQ(history().combinedOperation(), callers);
    EXPECT_EQ(callers->operations().size(), 4u);
    // The open bracket counts as one history entry once closed, whatever the number of its
    // children.
    history().closeCombinedOperation();
    EXPECT_EQ(history().getCount(), 2);
}

TEST_F(OperationUtilTest, PixelSelectionDataAnchorsAFloatingSelectionFirstUnlessKept)
{
    int anchorCalls = 0;
    // Stands in for the code that anchors a floating selection. The operation it returns is
    // recognisable by its class when the bracket is inspected below.
    TOperationUtil::registerFloatingSelectionAnchor([&](TProject &project) -> std::unique_ptr<TProcessedOperation> {
        ++anchorCalls;
        return std::make_unique<TUnlistedOperation>(project.operationHistory(), QString());
    });

    // The last argument keeps the floating selection, so the callback is not called, no event is
    // posted and the record goes into the history without a bracket.
    ASSERT_TRUE(TOperationUtil::savePixelSelectionData(*FProject, false, true));
    EXPECT_EQ(anchorCalls, 0);
    EXPECT_TRUE(FUpdates.empty());

    ASSERT_TRUE(TOperationUtil::savePixelSelectionData(*FProject, TRectangle::fromValues(1, 1, 2, 2), false, false));
    EXPECT_EQ(anchorCalls, 1);
    ASSERT_EQ(FUpdates.size(), 1u);
    EXPECT_TRUE(FUpdates[0] == (TUiUpdateElementsSet{uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));

    EXPECT_FALSE(history().isCombinedOperationOpen());
    ASSERT_EQ(history().getCount(), 3);
    auto *bracket = dynamic_cast<TCombinedOperation *>(history().getOperation(2));
    ASSERT_NE(bracket, nullptr);
    ASSERT_EQ(bracket->operations().size(), 2u);
    // The anchoring comes first because it takes place before the selection is recorded. Both
    // share one bracket, so a single undo step takes them back together.
    EXPECT_NE(dynamic_cast<TUnlistedOperation *>(bracket->operations()[0].get()), nullptr);
    auto *selection = dynamic_cast<TPixelSelectionOperation *>(bracket->operations()[1].get());
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->affectedArea(), TRectangle::fromValues(1, 1, 2, 2));
}

TEST_F(OperationUtilTest, PaletteAndFrameDataAreAppendedForTheNamedOrActiveLayer)
{
    TOperationUtil::savePaletteOperation(*FProject, layer(1)->id(), 2, false);
    // No layer is named here, so the record is made for the active one.
    ASSERT_TRUE(TOperationUtil::saveFrameData(*FProject, QString(), 3, false));

    ASSERT_EQ(history().getCount(), 3);
    auto *palette = dynamic_cast<TPaletteOperation *>(history().getOperation(1));
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->layerId(), layer(1)->id());
    EXPECT_EQ(palette->frameNumber(), 2);
    auto *frame = dynamic_cast<TFrameOperation *>(history().getOperation(2));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameNumber(), 3);

    // The frame record belongs to the active layer: undo brings back that layer's frame 3 only.
    const TLayerStackSnapshot recorded(*FProject);
    // Overwrites the entire frame, so every pixel that matches afterwards was brought back by the
    // undo. One step is enough, since the frame record is the newest entry.
    paint(colorFrame(3), TRectangle::fromValues(0, 0, projectWidth, projectHeight), 9);
    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_TRUE(recorded.matches(*FProject));
}

TEST_F(OperationUtilTest, SaveResizeEndsToolingAndRecordsEveryLayer)
{
    std::vector<std::vector<bool>> cancels;
    // Keeps the three flags of each call, which shows that tooling is cancelled once and with
    // which combination.
    TOperationUtil::registerCancelAnyTooling([&](TProject &project, bool a, bool b, bool c) {
        EXPECT_EQ(&project, FProject.get());
        cancels.push_back({a, b, c});
    });
    // With false the resize is recorded without touching the tooling. It still becomes a history
    // entry, so the count below is 1 + 2 = 3.
    ASSERT_TRUE(TOperationUtil::saveResize(*FProject, false));
    EXPECT_TRUE(cancels.empty());
    ASSERT_TRUE(TOperationUtil::saveResize(*FProject, true));
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0], (std::vector<bool>{true, false, false}));

    ASSERT_EQ(history().getCount(), 3);
    auto *resize = dynamic_cast<TMultiLayerOperation *>(history().getOperation(2));
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->operationType(), mlotResize);

    // The record brings the size back after the caller resized.
    const TLayerStackSnapshot recorded(*FProject);
    ASSERT_TRUE(FProject->setSize(4, 3, FProject->getFrameCount()));
    // Wipes what the smaller frames kept, so the snapshot can match only if the pixels come from
    // the record and not from leftovers of the resize.
    clearProjectFrames(*FProject);
    TOperationUtil::executeStandardUndo(FProject.get());
    EXPECT_EQ(FProject->getWidth(), projectWidth);
    EXPECT_TRUE(recorded.matches(*FProject));
    ASSERT_FALSE(FUpdates.empty());
    EXPECT_TRUE(FUpdates.back() == TUiUpdateElementsSet{ueAllProjectElements});
}

} // namespace
