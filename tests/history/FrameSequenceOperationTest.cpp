/*
 * Runs the operations that rotate, reverse and scroll animation frames, and those that change the
 * playback range and the stencil, and checks that undo and redo restore the project exactly. A
 * fixture builds a small project whose pixels, delays and titles identify their layer and frame. A
 * parameterised suite performs one change, sends it through the history and compares full text
 * dumps, while the single tests mostly call undo and redo on an operation directly to pin its own
 * rules. The revert recorder and the tile map hooks are registered outside the project, so the
 * fixture sets or clears them around each test.
 */
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/ItemMovement.h"
#include "history/FrameSequenceOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "ProjectStateDump.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using L = TProjectLayer;

constexpr int32_t projectWidth = 5;
constexpr int32_t projectHeight = 3;
constexpr int32_t frameCount = 6;

// Three animation layers of six frames with alpha. Pixel (0, 0) of the colour plane carries
// 10 x layer + frame, so that frame order reads off one pixel; the other pixels, the alpha plane
// and the palettes differ per layer and frame too, so that any mix-up shows in the full dump.
// Delays are 10 x frame, key frames are titled "k<frame>".
class FrameSequenceOperationTest : public ::testing::Test {
protected:
    // Some tests call this again after TearDown to rebuild the project between cases, so
    // everything it sets up has to be released there. FHome alone survives such a rebuild.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Has to come before any call of revertFrames that should be undoable: TearDown removes
        // the recorder, and without one the frames are reversed but no operation reaches the
        // history.
        registerHistoryRecorders();
        project = std::make_unique<TProject>();
        TProjectLayerStack &stack = project->getLayerStack();
        // The new project already has one layer, so two more are appended and the index in this
        // vector equals the layer's position in the stack.
        layers.push_back(stack.getActiveLayer());
        layers.push_back(stack.appendLayer(L::ltMultiFrame));
        layers.push_back(stack.appendLayer(L::ltMultiFrame));
        for (L *layer : layers)
            ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(project->setSize(projectWidth, projectHeight, frameCount));
        ASSERT_TRUE(project->enableAlpha(true, 8));
        for (int32_t l = 0; l < 3; ++l)
            for (int32_t f = 1; f <= frameCount; ++f) {
                TFrame *color = frameOf(l, f);
                TFrame *alpha = layers[size_t(l)]->framePlanes()->getFrame(fctAlpha, f);
                ASSERT_TRUE(color && alpha);
                for (int32_t y = 0; y < projectHeight; ++y)
                    for (int32_t x = 0; x < projectWidth; ++x) {
                        // The cast wraps the larger sums on purpose-built values: the 15 pixels of
                        // a frame still differ, because 40 x n repeats modulo 256 only from n =
                        // 32. For layer 0, frame 1, pixel (4, 2) has n = 14 and gets 11 + 560 =
                        // 571, stored as 59.
                        color->setPixel(x, y, uint8_t(10 * (l + 1) + f + 40 * (x + y * projectWidth)));
                        // Stays between 162 and 197, so nothing wraps here: the lowest value is
                        // 200 - 18 - 4 - 14 - 2 for frame 6, pixel (4, 2), layer 2.
                        alpha->setPixel(x, y, uint8_t(200 - 3 * f - x - 7 * y - l));
                    }
                color->setPixel(0, 0, uint8_t(10 * (l + 1) + f));
                TRGBTableEntry &entry = (*color->getRgbTablePtr())[7];
                entry.red = uint8_t(f);
                entry.green = uint8_t(l);
            }
        for (int32_t f = 1; f <= frameCount; ++f) {
            // Frames count from 1, here and in the key frames, so the entry at index 0 is not
            // written.
            project->delays[size_t(f)] = uint16_t(10 * f);
            project->timeLine()->getKeyFrame(f, true)->title = QStringLiteral("k%1").arg(f);
        }
        stack.selectAll();
        // The selection is kept both in the stack and in the layers. Changing it in the stack has
        // to be followed by this call, as selectLayers does too.
        stack.storeSelectionStatesToLayers();
        project->setActiveFrameIndex(1);
        project->backupActiveFrameData();
        // A cleared history still holds one base entry at position 0. A test that records one
        // operation therefore expects a count of 2 and finds its operation at index 1.
        history()->clear();
    }

public:
    // Empty registrations take out the recorder and the hooks. The hooks capture local variables
    // of the test that registered them by reference, so they must not outlive it. The layer
    // pointers are not owned and go before the project that owns the layers; left in place, a
    // second SetUp would append behind dangling entries.
    void TearDown() override
    {
        registerFrameRevertRecorder({});
        registerFrameSequenceTileMapHooks({});
        layers.clear();
        project.reset();
    }

    TOperationHistory *history() const { return project->operationHistory(); }
    // Takes the layer counted from 0 and the frame counted from 1, as do the helpers built on it.
    TFrame *frameOf(int32_t layer, int32_t frame) const
    {
        return layers[size_t(layer)]->framePlanes()->getFrame(fctIndexedColor, frame);
    }
    // The frame numbers in the order they now stand, read from the tag pixel.
    std::vector<int> frameOrder(int32_t layer) const
    {
        std::vector<int> order;
        // Takes the layer's share off the tag: a pixel of 25 in layer 1 gives 25 - 20 = 5, the
        // frame that first stood there. Only valid while pixel (0, 0) is untouched, so a scroll
        // over that pixel would spoil the answer.
        for (int32_t f = 1; f <= project->getFrameCount(); ++f)
            order.push_back(frameOf(layer, f)->getPixel(0, 0) - 10 * (layer + 1));
        return order;
    }
    std::vector<int> delays() const
    {
        std::vector<int> result;
        for (int32_t f = 1; f <= project->getFrameCount(); ++f)
            result.push_back(project->delays[size_t(f)]);
        return result;
    }
    // Replaces the timeline selection by first to last, both included. Public, like the other
    // helpers, because the lambdas of the case table are not members of the fixture.
    void selectFrames(int32_t first, int32_t last)
    {
        TItemSelection &selection = project->timeLine()->selection();
        selection.clear();
        selection.select(first, last, true);
    }
    // Positions count from 0 at the first layer. The old selection is dropped first, since SetUp
    // leaves all layers selected.
    void selectLayers(const std::vector<int32_t> &positions)
    {
        TProjectLayerStack &stack = project->getLayerStack();
        stack.selectNone();
        for (int32_t position : positions)
            stack.selection().select(position, true);
        stack.storeSelectionStatesToLayers();
    }
    // Undo, redo, undo through the history, each side compared in full.
    void expectUndoRedoRoundTrip(const std::string &before)
    {
        const std::string after = projectStateDump(*project);
        // Without a visible change every comparison below would hold even for an undo that does
        // nothing.
        ASSERT_NE(before, after) << "the operation changed nothing";
        const int32_t position = history()->getPosition();
        history()->undo();
        EXPECT_EQ(history()->getPosition(), position - 1);
        EXPECT_EQ(projectStateDump(*project), before);
        history()->redo();
        EXPECT_EQ(history()->getPosition(), position);
        EXPECT_EQ(projectStateDump(*project), after);
        // The second undo shows that redo left the operation with usable undo data. It also leaves
        // the project in the state before the change, which callers can rely on.
        history()->undo();
        EXPECT_EQ(projectStateDump(*project), before);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    std::vector<L *> layers;
};

// --- every operation: do, undo, redo, undo give back the exact state --------------------------------

struct TRoundTripCase {
    const char *name;
    // Performs the change and appends its operation to the project's history.
    std::function<void(FrameSequenceOperationTest &test, TProject &project)> perform;
};

// GoogleTest finds this by argument lookup and prints the name; otherwise it would show the raw
// bytes of the struct.
void PrintTo(const TRoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class FrameSequenceRoundTripTest : public FrameSequenceOperationTest,
                                   public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(FrameSequenceRoundTripTest, UndoAndRedoGiveBackExactState)
{
    const std::string before = projectStateDump(*project);
    GetParam().perform(*this, *project);
    // Base entry plus one operation. This also catches a failed assertion inside perform, which
    // returns only from the helper it stands in and would let the test run on.
    ASSERT_EQ(history()->getCount(), 2);
    expectUndoRedoRoundTrip(before);
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. The operation is
// executed first and handed to the history only when it succeeded, so a refused one is never
// recorded.
void appendPositionRotate(TProject &project, TRotateDirection direction)
{
    auto operation = std::make_unique<TFramePositionRotateOperation>(project.operationHistory());
    ASSERT_TRUE(operation->execute(direction));
    project.operationHistory()->append(std::move(operation));
}

void appendScroll(TProject &project, TFramePlanes::TScrollMode mode)
{
    // Leaves out layer 1 and, further down, lists only frames 2 and 5, so the dump would also show
    // a scroll that reached too far. The rectangle is x, y, width, height: 1, 0, 3, 3 covers
    // columns 1 to 3 and leaves columns 0 and 4 alone.
    const QStringList ids{project.getLayerStack().layerAt(0)->id(), project.getLayerStack().layerAt(2)->id()};
    auto operation =
        TFrameScrollOperation::execute(&project, ids, {2, 5}, mode, TRectangle::fromValues(1, 0, 3, 3));
    ASSERT_NE(operation, nullptr);
    project.operationHistory()->append(std::move(operation));
}

// The two revert cases call the project, which records through the registered recorder, while the
// others append their operation themselves. The ranges cover both parities: 2 to 5 swaps every
// frame, whereas 1 to 5 has frame 3 in the middle, which stays where it is.
const TRoundTripCase roundTripCases[] = {
    {"RotateRight",
     [](FrameSequenceOperationTest &test, TProject &project) {
         test.selectFrames(2, 5);
         appendPositionRotate(project, rdRight);
     }},
    {"RotateLeftOfSomeLayers",
     [](FrameSequenceOperationTest &test, TProject &project) {
         test.selectFrames(1, 6);
         test.selectLayers({0, 2});
         appendPositionRotate(project, rdLeft);
     }},
    {"RevertAllLayers", [](FrameSequenceOperationTest &, TProject &project) { project.revertFrames(2, 5, flsAll); }},
    {"RevertOddRangeOfSomeLayers",
     [](FrameSequenceOperationTest &test, TProject &project) {
         test.selectLayers({1});
         project.revertFrames(1, 5, flsSelected);
     }},
    {"ScrollLeft",
     [](FrameSequenceOperationTest &, TProject &project) { appendScroll(project, TFramePlanes::smLeft); }},
    {"ScrollRight",
     [](FrameSequenceOperationTest &, TProject &project) { appendScroll(project, TFramePlanes::smRight); }},
    {"ScrollUp", [](FrameSequenceOperationTest &, TProject &project) { appendScroll(project, TFramePlanes::smUp); }},
    {"ScrollDown",
     [](FrameSequenceOperationTest &, TProject &project) { appendScroll(project, TFramePlanes::smDown); }},
    {"PlaybackRange",
     [](FrameSequenceOperationTest &, TProject &project) {
         auto operation = std::make_unique<TFrameRangeSelectionChange>(project.operationHistory(), QString());
         operation->execute(2, 4);
         project.operationHistory()->append(std::move(operation));
     }},
    {"StencilEnablingTheMask",
     [](FrameSequenceOperationTest &, TProject &project) {
         // The old stencil and the mask flag have to be taken before the change.
         // applyStencilToMask turns the mask on, so a flag read after it would record true and
         // undo would leave the mask enabled. The operation makes no change here, it only stores
         // both sides.
         TStencil before;
         before.assign(*project.stencil());
         const bool maskEnabled = project.isPixelSelectionEnabled();
         project.stencil()->setStencil(uint8_t(11));
         project.applyStencilToMask();
         auto operation = std::make_unique<TStencilChangeOperation>(project.operationHistory(), QString());
         operation->store(maskEnabled, before, *project.stencil());
         project.operationHistory()->append(std::move(operation));
     }},
};

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Operations, FrameSequenceRoundTripTest, ::testing::ValuesIn(roundTripCases),
                         [](const ::testing::TestParamInfo<TRoundTripCase> &info) { return info.param.name; });

// --- frame position rotate -------------------------------------------------------------------------

TEST_F(FrameSequenceOperationTest, PositionRotateMovesOneFrameOfTheRangeAndLeavesDelays)
{
    // A rotation moves one frame across the range and shifts the rest by one. For 2 to 5, rdRight
    // takes frame 5 to position 2 and pushes 2, 3 and 4 back, while rdLeft takes frame 2 to
    // position 5.
    struct Case {
        TRotateDirection direction;
        std::vector<int> order;
    };
    const Case cases[] = {{rdRight, {1, 5, 2, 3, 4, 6}}, {rdLeft, {1, 3, 4, 5, 2, 6}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.direction));
        selectFrames(2, 5);
        auto operation = std::make_unique<TFramePositionRotateOperation>(history());
        ASSERT_TRUE(operation->execute(c.direction));
        for (int32_t l = 0; l < 3; ++l)
            EXPECT_EQ(frameOrder(l), c.order) << "layer " << l;
        // Delays and key frames belong to the position in time, not to the picture, so after the
        // rotation position 2 still has delay 20 and the title "k2".
        EXPECT_EQ(delays(), (std::vector<int>{10, 20, 30, 40, 50, 60}));
        EXPECT_EQ(project->timeLine()->getKeyFrame(2, false)->title, QStringLiteral("k2"));
        // Also puts the frames back for the next case, which starts from the same project.
        ASSERT_TRUE(operation->undo());
        for (int32_t l = 0; l < 3; ++l)
            EXPECT_EQ(frameOrder(l), (std::vector<int>{1, 2, 3, 4, 5, 6})) << "layer " << l;
    }
}

TEST_F(FrameSequenceOperationTest, PositionRotateSkipsLockedAndUnselectedLayers)
{
    selectFrames(1, 3);
    selectLayers({0, 1});
    // Layer 1 is selected but locked and layer 2 is unlocked but not selected. Both conditions
    // have to hold, so layer 0 alone rotates, its range 1 to 3 becoming 3, 1, 2.
    layers[1]->setLocked(true);
    auto operation = std::make_unique<TFramePositionRotateOperation>(history());
    ASSERT_TRUE(operation->execute(rdRight));
    EXPECT_EQ(operation->layersToProcess(), QStringList{layers[0]->id()});
    EXPECT_EQ(frameOrder(0), (std::vector<int>{3, 1, 2, 4, 5, 6}));
    EXPECT_EQ(frameOrder(1), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frameOrder(2), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(FrameSequenceOperationTest, PositionRotateRefusesWithoutRangeOrLayers)
{
    // Each case prepares a project in which the rotation has nothing to work on. execute must then
    // return false and leave the dump as it was.
    struct Case {
        const char *name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"one-frame range",
         [this] {
             // With the selection gone and the playback range cut to frame 3, neither offers the
             // two frames a rotation needs.
             project->timeLine()->selection().clear();
             project->timeLine()->setPlaybackStartFrame(3);
             project->timeLine()->setPlaybackEndFrame(3);
         }},
        {"only locked layers",
         [this] {
             selectFrames(2, 4);
             for (L *layer : layers)
                 layer->setLocked(true);
         }},
        {"only a single-image layer",
         [this] {
             selectFrames(2, 4);
             // The new layer stands behind the three of the fixture, at position 3. It is not
             // added to the layers vector, which the rebuild clears anyway.
             ASSERT_NE(project->getLayerStack().appendLayer(L::ltSingleFrame), nullptr);
             selectLayers({3});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string before = projectStateDump(*project);
        auto operation = std::make_unique<TFramePositionRotateOperation>(history());
        EXPECT_FALSE(operation->execute(rdRight));
        EXPECT_EQ(projectStateDump(*project), before);
        // Locks and the extra layer would leak into the next case, so the project is rebuilt. The
        // lambdas captured this and not the project, and so see the new project and layers when
        // they run.
        TearDown();
        SetUp();
    }
}

// A stand-in for a recorded tile-engine change: counts its steps.
class TCountingOperation : public TProcessedOperation {
public:
    // Takes pointers to counters of the test, because the operation under test owns this object
    // and the test reads the counts from outside. The counters have to outlive it.
    TCountingOperation(TOperationHistory *history, int *undos, int *redos, int *events)
        : TProcessedOperation(history, QString()), FUndos(undos), FRedos(redos), FEvents(events)
    {
    }
    // The comma operator counts the step first and then yields true, which reports success without
    // touching the project.
    bool undo() override { return ++*FUndos, true; }
    bool redo() override { return ++*FRedos, true; }
    void applyEvents(TAppEventQueue &, bool) override { ++*FEvents; }

private:
    int *FUndos, *FRedos, *FEvents;
};

TEST_F(FrameSequenceOperationTest, PositionRotateMovesTheTileMapsOfATileMapProject)
{
    project->projectType = ptTileMap;
    std::vector<std::string> calls;
    TFrameSequenceTileMapHooks hooks;
    // Writes each move as "layer position from>to reverse", so that one list shows the layers,
    // their order and the direction.
    hooks.moveLayerMaps = [&](TProject &, const QString &id, const TItemMovement &movement, bool reverse) {
        for (const TMoveOperation &move : movement.movements())
            calls.push_back(QStringLiteral("%1 %2>%3 %4")
                                .arg(project->getLayerStack().getLayerPosition(id))
                                .arg(move.fromPos)
                                .arg(move.toPos)
                                .arg(reverse)
                                .toStdString());
    };
    registerFrameSequenceTileMapHooks(hooks);
    selectFrames(2, 5);
    selectLayers({0, 2});
    auto operation = std::make_unique<TFramePositionRotateOperation>(history());
    ASSERT_TRUE(operation->execute(rdRight));
    ASSERT_TRUE(operation->undo());
    // Rotating 2 to 5 right is the single move 5>2. Undo hands the hook the opposite move 2>5 with
    // the reverse flag still 0, rather than the same move with the flag set. Layer 1 is not
    // selected and gets no call.
    EXPECT_EQ(calls, (std::vector<std::string>{"0 5>2 0", "2 5>2 0", "0 2>5 0", "2 2>5 0"}));
}

// --- frame revert ----------------------------------------------------------------------------------

TEST_F(FrameSequenceOperationTest, RevertOfAllLayersReversesDelaysAndRecordsOneStep)
{
    // Covers an even and an odd range. In 1 to 5 the delay 30 in the middle keeps its place while
    // 10 and 50, then 20 and 40, change sides.
    struct Case {
        int32_t first, last;
        std::vector<int> delays;
    };
    const Case cases[] = {{1, 4, {40, 30, 20, 10, 50, 60}}, {1, 5, {50, 40, 30, 20, 10, 60}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.last);
        const std::string before = projectStateDump(*project);
        project->revertFrames(c.first, c.last, flsAll);
        ASSERT_EQ(history()->getCount(), 2);
        EXPECT_EQ(history()->getPosition(), 1);
        // Index 1 because the base entry takes index 0. The cast checks that the recorder made the
        // right kind of operation.
        auto *operation = dynamic_cast<TFrameRevertOperation *>(history()->getOperation(1));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(operation->layerIds(), (QStringList{layers[0]->id(), layers[1]->id(), layers[2]->id()}));
        EXPECT_EQ(delays(), c.delays);
        // With all layers reversed the bookmarks turn round as well: after reversing 1 to 4, frame
        // 1 carries "k4".
        EXPECT_EQ(project->timeLine()->getKeyFrame(c.first, false)->title, QStringLiteral("k%1").arg(c.last));
        expectUndoRedoRoundTrip(before);
        TearDown();
        SetUp();
    }
}

TEST_F(FrameSequenceOperationTest, RevertOfSomeLayersLeavesDelaysAndBookmarks)
{
    // Delays and bookmarks are shared by all layers. As layer 1 keeps its order, they must stay
    // put, although layers 0 and 2 turn 3, 4, 5, 6 into 6, 5, 4, 3.
    selectLayers({0, 2});
    project->revertFrames(3, 6, flsSelected);
    EXPECT_EQ(frameOrder(0), (std::vector<int>{1, 2, 6, 5, 4, 3}));
    EXPECT_EQ(frameOrder(1), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(frameOrder(2), (std::vector<int>{1, 2, 6, 5, 4, 3}));
    EXPECT_EQ(delays(), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    history()->undo();
    EXPECT_EQ(frameOrder(0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(delays(), (std::vector<int>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(project->timeLine()->getKeyFrame(3, false)->title, QStringLiteral("k3"));
}

TEST_F(FrameSequenceOperationTest, RevertWithoutTheRecorderRecordsNothing)
{
    // Reversing the frames and recording it are separate steps: the frames still turn round, but
    // the history keeps its base entry only.
    registerFrameRevertRecorder({});
    project->revertFrames(1, 4, flsAll);
    EXPECT_EQ(frameOrder(0), (std::vector<int>{4, 3, 2, 1, 5, 6}));
    EXPECT_EQ(history()->getCount(), 1);
}

TEST_F(FrameSequenceOperationTest, RevertSkipsLayersThatNoLongerExist)
{
    // Starts with redo because the operation was never executed: built from ids and a range, it
    // can be applied straight away. An id without a layer is passed over and does not make the
    // step fail.
    TFrameRevertOperation operation(history(), QString(), {QStringLiteral("{gone}"), layers[1]->id()}, 2, 4);
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(frameOrder(1), (std::vector<int>{1, 4, 3, 2, 5, 6}));
    EXPECT_EQ(frameOrder(0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(frameOrder(1), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// --- playback range --------------------------------------------------------------------------------

TEST_F(FrameSequenceOperationTest, PlaybackRangeChangeKeepsWhatTheTimelineMadeOfIt)
{
    // The requested range may differ from the applied one, as the timeline corrects it. For 5 to 3
    // the end lies before the start and pulls it back, which leaves 3 to 3. Redo has to give that
    // corrected range.
    struct Case {
        std::pair<int, int> before, requested, applied;
    };
    const Case cases[] = {
        {{1, 6}, {2, 4}, {2, 4}},
        // The start pulls the end along, then the end pulls the start back.
        {{1, 6}, {5, 3}, {3, 3}},
        // Capped at the frame count.
        {{2, 4}, {3, 9}, {3, 6}},
    };
    TTimeLine *timeLine = project->timeLine();
    const auto range = [timeLine] {
        return std::make_pair(timeLine->playbackStartFrame(), timeLine->playbackEndFrame());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested.first * 10 + c.requested.second);
        // The end is set last. It is never below the start in these cases, so it moves nothing,
        // whatever range the previous case left behind.
        timeLine->setPlaybackStartFrame(c.before.first);
        timeLine->setPlaybackEndFrame(c.before.second);
        TFrameRangeSelectionChange operation(history(), QString());
        operation.execute(c.requested.first, c.requested.second);
        EXPECT_EQ(range(), c.applied);
        ASSERT_TRUE(operation.undo());
        EXPECT_EQ(range(), c.before);
        ASSERT_TRUE(operation.redo());
        EXPECT_EQ(range(), c.applied);
    }

    // A range changed meanwhile (by a frame removal, say) is the one redo gives back.
    timeLine->setPlaybackStartFrame(1);
    timeLine->setPlaybackEndFrame(6);
    TFrameRangeSelectionChange operation(history(), QString());
    operation.execute(2, 4);
    // Happens outside the operation. Undo has to note the current range 2 to 5 before it restores
    // 1 to 6, since nothing else holds it by the time redo runs.
    timeLine->setPlaybackEndFrame(5);
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(range(), std::make_pair(1, 6));
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(range(), std::make_pair(2, 5));
}

// --- stencil ---------------------------------------------------------------------------------------

TEST_F(FrameSequenceOperationTest, StencilChangeRedoDerivesTheMaskAndUndoDisablesIt)
{
    ASSERT_FALSE(project->isPixelSelectionEnabled());
    TStencil before;
    TStencil after;
    // The colour of pixel (0, 0) of the active frame, and of no other pixel.
    after.setStencil(uint8_t(11));
    TStencilChangeOperation operation(history(), QString());
    operation.store(false, before, after);

    // store has only noted the two stencils, so redo is what makes the change for the first time.
    ASSERT_TRUE(operation.redo());
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(project->stencil()->getStencil(uint8_t(11)));
    const TBooleanMap &mask = *project->pixelSelection()->map();
    // A stencilled colour is left out of the mask. Pixel (0, 0) of layer 0, frame 1 has colour 11
    // and is masked off, while (1, 0) with 51 and (4, 2) with 59 remain selectable.
    EXPECT_FALSE(mask.getValue(0, 0));
    EXPECT_TRUE(mask.getValue(1, 0));
    EXPECT_TRUE(mask.getValue(4, 2));

    ASSERT_TRUE(operation.undo());
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(project->stencil()->isEmpty());
}

TEST_F(FrameSequenceOperationTest, StencilChangeToEmptyDisablesTheMaskOnRedoOnly)
{
    // The stencil alone does not enable the mask; applyStencilToMask derives the mask from it and
    // turns it on.
    project->stencil()->setStencil(uint8_t(11));
    project->applyStencilToMask();
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    TStencil before;
    before.assign(*project->stencil());
    TStencil empty;
    TStencilChangeOperation operation(history(), QString());
    // The flag is the mask state before the change. With true, undo brings the mask back, whereas
    // the test above stores false and undo switches it off.
    operation.store(true, before, empty);

    ASSERT_TRUE(operation.redo());
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(project->stencil()->isEmpty());
    ASSERT_TRUE(operation.undo());
    // The mask was on before the change: undo leaves it on, with the old stencil.
    EXPECT_TRUE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(project->stencil()->getStencil(uint8_t(11)));
}

// --- frame scroll ----------------------------------------------------------------------------------

TEST_F(FrameSequenceOperationTest, ScrollMovesOnlyListedFramesAndLayersInsideTheArea)
{
    // Each direction is tried with one pixel that moves a single step and one at the edge that
    // wraps: scrolling left takes column 2 to 1, and column 1 round to column 3.
    struct Case {
        TFramePlanes::TScrollMode mode;
        TPoint from, to;
    };
    // The area is columns 1..3 of all three rows; scrolling wraps around inside it.
    const Case cases[] = {
        {TFramePlanes::smLeft, {2, 1}, {1, 1}},  {TFramePlanes::smLeft, {1, 1}, {3, 1}},
        {TFramePlanes::smRight, {1, 1}, {2, 1}}, {TFramePlanes::smRight, {3, 0}, {1, 0}},
        {TFramePlanes::smUp, {2, 1}, {2, 0}},    {TFramePlanes::smUp, {2, 0}, {2, 2}},
        {TFramePlanes::smDown, {2, 1}, {2, 2}},  {TFramePlanes::smDown, {3, 2}, {3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode) * 100 + c.from.x * 10 + c.from.y);
        const std::vector<std::string> before = projectStateLines(*project);
        const uint8_t moved = frameOf(0, 2)->getPixel(c.from.x, c.from.y);
        const uint8_t outside = frameOf(0, 2)->getPixel(0, 1);
        // Of the frames 2, 0, 7 and -1 only 2 exists in a project of six. The others have to be
        // passed over without an error.
        auto operation = TFrameScrollOperation::execute(project.get(), {layers[0]->id()}, {2, 0, 7, -1}, c.mode,
                                                        TRectangle::fromValues(1, 0, 3, 3));
        ASSERT_NE(operation, nullptr);
        EXPECT_EQ(frameOf(0, 2)->getPixel(c.to.x, c.to.y), moved);
        EXPECT_EQ(frameOf(0, 2)->getPixel(0, 1), outside);
        // Frame 3 and the other layers are not listed.
        const std::vector<std::string> after = projectStateLines(*project);
        // Compares the dumps line by line, which relies on both having the same number of lines.
        // Each comparison adds 0 or 1 to the count.
        size_t changedLines = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changedLines += before[i] != after[i];
        EXPECT_EQ(changedLines, 2u) << "colour and alpha of frame 2 of the first layer only";
        ASSERT_TRUE(operation->undo());
        EXPECT_EQ(projectStateLines(*project), before);
    }
}

TEST_F(FrameSequenceOperationTest, ScrollInASynchronisedTileMapProjectGoesThroughTheTileRecord)
{
    project->projectType = ptTileMap;
    int undos = 0, redos = 0, events = 0, updates = 0;
    TRectangle updatedArea;
    QStringList updatedIds;
    std::vector<int32_t> updatedFrames;
    TFrameSequenceTileMapHooks hooks;
    // Called once by execute after the canvas has scrolled. It notes what it was given and returns
    // an operation that the scroll then owns and calls for undo, redo and events.
    hooks.updateFromCanvasChanges = [&](TProject &, const TRectangle &area, const QStringList &ids,
                                        const std::vector<int32_t> &frames) -> std::unique_ptr<TProcessedOperation> {
        ++updates;
        updatedArea = area;
        updatedIds = ids;
        updatedFrames = frames;
        return std::make_unique<TCountingOperation>(history(), &undos, &redos, &events);
    };
    registerFrameSequenceTileMapHooks(hooks);
    const QStringList ids{layers[1]->id()};
    const TRectangle area = TRectangle::fromValues(0, 0, 5, 3);

    auto operation = TFrameScrollOperation::execute(project.get(), ids, {4}, TFramePlanes::smLeft, area);
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(operation->tileLibraryOperation(), nullptr);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(updatedArea, area);
    EXPECT_EQ(updatedIds, ids);
    EXPECT_EQ(updatedFrames, std::vector<int32_t>{4});
    const std::string scrolled = projectStateDump(*project);

    // The tile record restores canvas and tiles; the operation does not scroll back itself.
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(undos, 1);
    // The counting operation restores nothing, so the canvas must still look scrolled. A scroll
    // back made by the operation itself would show up here.
    EXPECT_EQ(projectStateDump(*project), scrolled);
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(redos, 1);
    // Redo uses the tile record it already has and does not ask the hook for a second one.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(projectStateDump(*project), scrolled);
    TAppEventQueue queue;
    operation->applyEvents(queue, true);
    EXPECT_EQ(events, 1);
}

TEST_F(FrameSequenceOperationTest, ScrollWithTheTileSyncOffIsUndoneByTheOppositeStep)
{
    project->projectType = ptTileMap;
    TFrameSequenceTileMapHooks hooks;
    // Returning null means there is no tile record. The operation then has to undo by itself and
    // scrolls the area down again, although the project is of the tile map type.
    hooks.updateFromCanvasChanges = [](TProject &, const TRectangle &, const QStringList &,
                                       const std::vector<int32_t> &) { return std::unique_ptr<TProcessedOperation>(); };
    registerFrameSequenceTileMapHooks(hooks);
    const std::string before = projectStateDump(*project);
    auto operation = TFrameScrollOperation::execute(project.get(), {layers[1]->id()}, {4}, TFramePlanes::smUp,
                                                    TRectangle::fromValues(0, 0, 5, 3));
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->tileLibraryOperation(), nullptr);
    ASSERT_NE(projectStateDump(*project), before);
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(projectStateDump(*project), before);
}

// Collects the update sets that pass through an event queue. canProcess lets through only
// TUiUpdateEvent, which is what allows the static cast in process.
class TUpdateRecorder : public TAppEventHandler {
public:
    explicit TUpdateRecorder(std::vector<TUiUpdateElementsSet> *updates) : FUpdates(updates) {}
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override { FUpdates->push_back(static_cast<TUiUpdateEvent &>(event).elements()); }

private:
    std::vector<TUiUpdateElementsSet> *FUpdates;
};

TEST_F(FrameSequenceOperationTest, ScrollRefreshesThePixelDisplay)
{
    // Declared before the queue, so it is destroyed after it: the queue owns the handler, and the
    // handler writes into this vector. No separate call delivers the events; they arrive while
    // applyEvents runs.
    std::vector<TUiUpdateElementsSet> updates;
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TUpdateRecorder>(&updates));
    auto operation = TFrameScrollOperation::execute(project.get(), {layers[0]->id()}, {1}, TFramePlanes::smDown,
                                                    TRectangle::fromValues(0, 0, 5, 3));
    ASSERT_NE(operation, nullptr);
    operation->applyEvents(queue, false);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

} // namespace
