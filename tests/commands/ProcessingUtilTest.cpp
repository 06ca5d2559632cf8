/*
 * Runs the TProcessingUtil commands on a small project of 2 layers and 4 frames, then checks
 * pixels, sizes, history and messages. The fixture supplies what the commands reach through global
 * state: it sets currentProject, puts a recorder into the event queue and registers tool hooks
 * that only count calls, and it takes these back when a test ends. Tests of changes typically
 * snapshot the project, compute the expected result from copies of the old frames, and then go
 * through undo and redo. Loops over cases share one project, so a pass must undo or reset what the
 * one before it did.
 */
#include "commands/ProcessingUtil.h"
#include "history/OperationUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/FrameModificationProcessing.h"
#include "history/FramePlanesStore.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Width and height differ on purpose of the checks: a quarter turn makes 4 x 3 into 3 x 4, so
// swapped dimensions show up in the size as well as in the pixels.
constexpr int32_t projectWidth = 4;
constexpr int32_t projectHeight = 3;
constexpr int32_t projectFrames = 4;

// Records what the commands tell the user interface and the user.
class TEventRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &) override { return true; }
    // Sorts events by their dynamic type and keeps only the part the tests compare; events of
    // other types are dropped without a trace. Entries stay in order of arrival, so back() is the
    // latest one.
    void process(TAppEvent &event) override
    {
        if (auto *notification = dynamic_cast<TNotificationDisplayEvent *>(&event))
            notifications.push_back(notification->text());
        else if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event))
            updates.push_back(update->elements());
    }
    std::vector<QString> notifications;
    std::vector<TUiUpdateElementsSet> updates;
};

// State behind the tool hooks. The active tool starts as tlPaintDotted, which differs from the
// tlPaintContinuous that a reset selects, so a reset can be told from a tool left alone.
struct TToolLog {
    TToolIdentifier active = tlPaintDotted;
    int32_t stops = 0;
    int32_t finishes = 0;
    int32_t cursorRefreshes = 0;
};

// Shared by the plain tests and, through derived classes, by the parameterized ones. GoogleTest
// builds a new object for each test, so the project, the counters and the recorder start afresh.
class ProcessingUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(2, projectFrames, projectWidth, projectHeight, false);
        ASSERT_TRUE(FProject);
        currentProject = FProject.get();
        // The queue takes ownership of the recorder. FRecorder is only a borrowed pointer, cast
        // back to the concrete type so that tests can read its lists, and it must not be used
        // after TearDown has removed the handler.
        FRecorder = static_cast<TEventRecorder *>(appEventQueue().addHandler(std::make_unique<TEventRecorder>()));
        TProcessingToolHooks hooks;
        hooks.activeTool = [this] { return FTools.active; };
        hooks.setActiveTool = [this](TToolIdentifier id) { FTools.active = id; };
        hooks.stopActiveTool = [this] { ++FTools.stops; };
        // Answers true, which is the result FinishAnyToolingFinishesTheActiveTool expects back
        // from finishAnyTooling.
        hooks.finishActiveTool = [this] {
            ++FTools.finishes;
            return true;
        };
        registerProcessingToolHooks(hooks);
        TOperationUtil::registerCursorRefresh([this](bool) { ++FTools.cursorRefreshes; });
        // Every layer selected, the top one active.
        stack().selectAll();
        // Frame indexes count from 1, so this is the first frame, whereas layer positions count
        // from 0.
        FProject->setActiveFrameIndex(1);
    }
    // Pending events are delivered while the recorder still exists, and only then is it removed.
    // The hooks set in SetUp capture this fixture, so they are replaced with empty ones before it
    // goes away; the tile map and drawing hooks are cleared too, because single tests register
    // them. currentProject is set to null before the project is destroyed, so it does not dangle.
    void TearDown() override
    {
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(FRecorder);
        registerProcessingToolHooks({});
        TOperationUtil::registerCursorRefresh({});
        registerCommandTileMapHooks({});
        registerCanvasDrawingProcessorHooks({});
        currentProject = nullptr;
        FProject.reset();
    }

    TProjectLayerStack &stack() const { return FProject->getLayerStack(); }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    TProjectLayer *layer(int32_t position) const { return stack().layerAt(position); }
    // Looks the frame up again on each call instead of keeping a pointer, so it stays usable after
    // commands that resize the project or add frames. The frame index counts from 1, x and y from
    // 0.
    uint8_t pixel(int32_t layerPosition, int32_t frame, int32_t x, int32_t y) const
    {
        return layer(layerPosition)->framePlanes()->getFrame(fctIndexedColor, frame)->getPixel(x, y);
    }
    // Counts the message boxes since the last clearCalls(), or since the start of the test if
    // there was none.
    std::size_t errorBoxes() { return FEnvironment.dialogs().callCount(TScriptedDialogService::ckMessageDlg); }
    // Needs at least one recorded call, since back() on an empty list is undefined. That is why
    // callers first assert the number of boxes.
    QString lastErrorBoxText() { return FEnvironment.dialogs().calls().back().message.text; }
    // Copies of every layer's frames, to read the pixels from before a change.
    std::vector<std::unique_ptr<TFramePlanes>> cloneLayers() const
    {
        // The index in the result equals the layer position, so old[1] holds the earlier frames of
        // layer(1).
        std::vector<std::unique_ptr<TFramePlanes>> planes;
        for (int32_t i = 0; i < stack().count(); ++i)
            planes.push_back(layer(i)->framePlanes()->clone());
        return planes;
    }
    // Drains the queue so the recorder sees what was posted.
    void drain() { appEventQueue().processQueuedEvents(); }

    // One undo and one redo through the history: the undo gives back `before`, the redo `after`.
    void expectUndoRedo(const TLayerStackSnapshot &before, TPoint sizeBefore)
    {
        // The state after the change has to be captured before undo() takes it away. The command
        // under test must have left exactly one history step, otherwise a single undo would not
        // lead back to the earlier snapshot. The project ends up in the redone state, so callers
        // that go on to another case undo once more.
        const TLayerStackSnapshot after(*FProject);
        const TPoint sizeAfter(FProject->getWidth(), FProject->getHeight());
        const int32_t framesAfter = FProject->getFrameCount();
        history().undo();
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_EQ(FProject->getWidth(), sizeBefore.x);
        EXPECT_EQ(FProject->getHeight(), sizeBefore.y);
        history().redo();
        EXPECT_TRUE(after.matches(*FProject));
        EXPECT_EQ(FProject->getWidth(), sizeAfter.x);
        EXPECT_EQ(FProject->getHeight(), sizeAfter.y);
        EXPECT_EQ(FProject->getFrameCount(), framesAfter);
    }

    // Declared before FProject, so it is built first and destroyed last, and the project never
    // outlives it.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    TEventRecorder *FRecorder = nullptr;
    TToolLog FTools;
};

// --- tooling and guards ------------------------------------------------------------------------------

struct TCancelCase {
    // Serves as the suffix of the test name and as the printed value, so it must be unique in the
    // list and contain only letters, digits and underscores.
    const char *name;
    TToolIdentifier activeTool;
    // Passed on to cancelAnyTooling. With false, the plain tool is expected to stay while the
    // transformation tools listed below are still replaced by tlPaintContinuous.
    bool resetToDefault;
    TToolIdentifier expectedTool;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TCancelCase &c, std::ostream *out)
{
    *out << c.name;
}

class CancelAnyToolingTest : public ProcessingUtilTest, public ::testing::WithParamInterface<TCancelCase> {};

// The stop hook must run exactly once in all cases, whether or not the active tool changes
// afterwards. For example, "rotatePixels" asks for no reset and still ends on tlPaintContinuous,
// while "plainToolStays" keeps tlPaintDotted.
TEST_P(CancelAnyToolingTest, StopsTheToolAndLeavesTransformationToolsForTheDefaultTool)
{
    const TCancelCase &c = GetParam();
    FTools.active = c.activeTool;
    TProcessingUtil::cancelAnyTooling(FProject.get(), false, c.resetToDefault, false);
    EXPECT_EQ(FTools.stops, 1);
    EXPECT_EQ(FTools.active, c.expectedTool);
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelAnyToolingTest,
                         ::testing::Values(TCancelCase{"plainToolStays", tlPaintDotted, false, tlPaintDotted},
                                           TCancelCase{"resetAsked", tlPaintDotted, true, tlPaintContinuous},
                                           TCancelCase{"rotatePixels", tlRotatePixels, false, tlPaintContinuous},
                                           TCancelCase{"skewBrush", tlSkewBrush, false, tlPaintContinuous},
                                           TCancelCase{"fourPoint", tlFourPointPixelTransformation, false,
                                                       tlPaintContinuous}),
                         [](const auto &info) { return std::string(info.param.name); });

// Finishing and stopping are separate hooks: finishing a tool must not count as a stop as well.
TEST_F(ProcessingUtilTest, FinishAnyToolingFinishesTheActiveTool)
{
    EXPECT_TRUE(TProcessingUtil::finishAnyTooling(FProject.get(), false));
    EXPECT_EQ(FTools.finishes, 1);
    EXPECT_EQ(FTools.stops, 0);
}

// One modifiable layer in the selection is enough for the guard to agree. In the last case the top
// layer is locked but the bottom one is selected and free, so the answer is true; in "locked" and
// "hidden" the top layer is the only selected one, so the answer is false.
TEST_F(ProcessingUtilTest, LayerGuardRefusesWhenEverySelectedLayerIsLockedOrHidden)
{
    struct TCase {
        const char *name;
        bool lockTop, hideTop, selectBottom;
        bool expected;
    };
    const TCase cases[] = {
        {"modifiable", false, false, false, true},
        {"locked", true, false, false, false},
        {"hidden", false, true, false, false},
        {"otherSelectedLayerModifiable", true, false, true, true},
    };
    const int32_t historyCount = history().getCount();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FRecorder->notifications.clear();
        // Locks and visibility left by the previous case are lifted on all layers, because the
        // cases work on the same project.
        for (int32_t i = 0; i < stack().count(); ++i) {
            layer(i)->setLocked(false);
            layer(i)->setVisible(true);
        }
        stack().selectNone();
        stack().selection().select(0, true);
        if (c.selectBottom)
            stack().selection().select(1, true);
        // The selection was edited on the stack's own selection object, so it is written to the
        // layers before the guard is asked.
        stack().storeSelectionStatesToLayers();
        layer(0)->setLocked(c.lockTop);
        layer(0)->setVisible(!c.hideTop);
        EXPECT_EQ(TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(FProject.get()), c.expected);
        if (c.expected) {
            EXPECT_TRUE(FRecorder->notifications.empty());
        } else {
            // The recorder is read without drain(): the notification must have arrived by the time
            // the guard returns. The assertion also protects the index access below it.
            ASSERT_EQ(FRecorder->notifications.size(), 1u);
            EXPECT_EQ(FRecorder->notifications[0],
                      getTextValue("STRING_CONST.layerModification.error.allLayersLockedOrInvisible"));
        }
    }
    // The guard only answers a question, so neither agreeing nor refusing may add a history entry.
    EXPECT_EQ(history().getCount(), historyCount);
}

TEST_F(ProcessingUtilTest, PatternDrawingGuardsRefuseWithTheirMessages)
{
    struct TCase {
        const char *name;
        bool patternDrawing;
        bool selection;
        bool selectionGuard;
        bool denyGuard;
    };
    // Both guards return true when the function may go on. Without pattern drawing both agree;
    // with it, a pixel selection satisfies the first guard but not the second, which refuses in
    // either case.
    const TCase cases[] = {
        {"off", false, false, true, true},
        {"onWithoutSelection", true, false, false, false},
        {"onWithSelection", true, true, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TCanvasDrawingProcessorHooks hooks;
        // Copied into a local and captured by value, because the hook stays registered after this
        // pass of the loop has ended.
        const bool enabled = c.patternDrawing;
        hooks.patternDrawingEnabled = [enabled](TProject &) { return enabled; };
        hooks.applyPatternRepeat = [](TProject &, TFrame *, TFrame *, TBooleanMap *, const TRectangle &) {};
        registerCanvasDrawingProcessorHooks(hooks);
        FProject->enablePixelSelection(c.selection);
        FEnvironment.dialogs().clearCalls();

        EXPECT_EQ(TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(FProject.get()), c.selectionGuard);
        if (!c.selectionGuard) {
            ASSERT_EQ(errorBoxes(), 1u);
            EXPECT_EQ(lastErrorBoxText(), getTextValue("STRING_CONST.patternDrawing.error.needSelectionForFunction"));
        }
        // Cleared again so that a box from the first guard is not counted for the second one.
        FEnvironment.dialogs().clearCalls();
        EXPECT_EQ(TProcessingUtil::denyFunctionAndComplainIfPatternDrawingEnabled(FProject.get()), c.denyGuard);
        if (!c.denyGuard) {
            ASSERT_EQ(errorBoxes(), 1u);
            EXPECT_EQ(lastErrorBoxText(),
                      getTextValue("STRING_CONST.patternDrawing.error.functionCurrentlyNotSupported"));
        } else {
            EXPECT_EQ(errorBoxes(), 0u);
        }
    }
    // The history of an untouched test project already counts 1, so 1 here means that nothing was
    // recorded.
    EXPECT_EQ(history().getCount(), 1);
}

// --- resize --------------------------------------------------------------------------------------------

struct TResizeCase {
    const char *name;
    TScaling::TResizeMode mode;
    // Size of the canvas after the resize, in pixels.
    int32_t width, height;
    // Where new pixel (x, y) comes from, or false when it is filled.
    bool (*source)(int32_t x, int32_t y, int32_t &sx, int32_t &sy);
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TResizeCase &c, std::ostream *out)
{
    *out << c.name;
}

// The source functions of the cases are lambdas without captures, so they convert to the plain
// function pointer in TResizeCase. They have the old size of 4 x 3 written into them and must be
// adapted if the fixture's dimensions change.
class ResizeTest : public ProcessingUtilTest, public ::testing::WithParamInterface<TResizeCase> {};

TEST_P(ResizeTest, MovesThePixelsOfEveryLayerAndFrameAndUndoes)
{
    const TResizeCase &c = GetParam();
    // The snapshot serves the undo check, and the separate copies serve the pixel comparison, as
    // the layers' own frames are changed by the resize.
    const TLayerStackSnapshot before(*FProject);
    const auto old = cloneLayers();
    const TProjectLayerStack &s = stack();
    ASSERT_TRUE(TProcessingUtil::resize(*FProject, c.width, c.height, c.mode, smNone, false, 200, true));
    EXPECT_EQ(FProject->getWidth(), c.width);
    EXPECT_EQ(FProject->getHeight(), c.height);
    // The selection's size must follow the canvas even though this test never enables a pixel
    // selection.
    EXPECT_EQ(FProject->pixelSelection()->size(), TPoint(c.width, c.height));
    for (int32_t l = 0; l < s.count(); ++l)
        for (int32_t f = 1; f <= projectFrames; ++f) {
            const TFrame *was = old[size_t(l)]->getFrame(fctIndexedColor, f);
            // The layer's own transparent colour fills, else the colour asked for.
            const int32_t fill = layer(l)->transparentColor() >= 0 ? layer(l)->transparentColor() : 200;
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < c.width; ++x) {
                    int32_t sx = 0, sy = 0;
                    // sx and sy may hold coordinates outside the old frame when source returns
                    // false, so they are read only when it returns true.
                    const uint8_t expected = c.source(x, y, sx, sy) ? was->getPixel(sx, sy) : fill;
                    ASSERT_EQ(pixel(l, f, x, y), expected) << "layer " << l << " frame " << f << " at " << x << ","
                                                           << y;
                }
        }
    expectUndoRedo(before, TPoint(projectWidth, projectHeight));
}

// The fixture's layers are 4 x 3; the old pixels are read back from a copy taken before.
INSTANTIATE_TEST_SUITE_P(
    Modes, ResizeTest,
    ::testing::Values(
        TResizeCase{"topLeftGrow", TScaling::rsmTopLeft, 6, 5,
                    [](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
                        // Coordinates are unchanged, and what lies beyond the old 4 x 3 area is
                        // filled: new (3, 2) is old (3, 2), while new (4, 0) is fill.
                        sx = x;
                        sy = y;
                        return x < 4 && y < 3;
                    }},
        TResizeCase{"bottomRightShrink", TScaling::rsmBottomRight, 2, 2,
                    [](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
                        // The bottom right corner stays in place, so the offsets are 4 - 2 = 2 and
                        // 3 - 2 = 1. New (0, 0) shows old (2, 1) and new (1, 1) shows old (3, 2);
                        // nothing is left to fill.
                        sx = x + 2;
                        sy = y + 1;
                        return true;
                    }},
        TResizeCase{"centerGrow", TScaling::rsmCenter, 6, 5,
                    [](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
                        // The extra 2 columns and 2 rows are split evenly, giving a border of one
                        // pixel: new (1, 1) is old (0, 0), and new (0, 0) would come from (-1,
                        // -1), so it is filled.
                        sx = x - 1;
                        sy = y - 1;
                        return sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                    }},
        TResizeCase{"simpleScaleDouble", TScaling::rsmSimpleScale, 8, 6,
                    [](int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
                        // Integer division turns each old pixel into a 2 x 2 block: new (6, 4) to
                        // (7, 5) all read old (3, 2).
                        sx = x / 2;
                        sy = y / 2;
                        return true;
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

// Uses the shrink to 2 x 2 at the bottom right, whose offset is (2, 1), so the marked pixel (3, 2)
// must arrive at (1, 1). The map is fetched again after the resize and after the undo instead of
// through the pointer taken at the start, which may no longer be current.
TEST_F(ProcessingUtilTest, ResizeCutsThePixelSelectionToTheKeptArea)
{
    FProject->enablePixelSelection(true);
    TBooleanMap *map = FProject->pixelSelection()->map();
    map->setValue(3, 2);
    FProject->pixelSelection()->backup();
    ASSERT_TRUE(TProcessingUtil::resize(*FProject, 2, 2, TScaling::rsmBottomRight, smNone, false, 0, true));
    ASSERT_TRUE(FProject->pixelSelection()->map());
    EXPECT_TRUE(FProject->pixelSelection()->map()->getValue(1, 1));
    EXPECT_FALSE(FProject->pixelSelection()->map()->getValue(0, 0));
    history().undo();
    ASSERT_TRUE(FProject->pixelSelection()->map());
    EXPECT_EQ(FProject->pixelSelection()->size(), TPoint(projectWidth, projectHeight));
    EXPECT_TRUE(FProject->pixelSelection()->map()->getValue(3, 2));
}

// The spare frame follows the canvas size (else swapping it in would put a frame of the old size
// into a layer of the new one), and undo brings back its old size and pixels.
TEST_F(ProcessingUtilTest, ResizeSizesTheSpareFrameAndUndoRestoresIt)
{
    ASSERT_TRUE(FProject->createSpareFrame());
    FProject->getSpareFrame(fctIndexedColor)->setPixel(1, 1, 77);
    // Grows in width (4 to 7) and shrinks in height (3 to 2), so both directions are covered by
    // one call.
    ASSERT_TRUE(TProcessingUtil::resize(*FProject, projectWidth + 3, 2, TScaling::rsmTopLeft, smNone, false, 0, true));
    ASSERT_TRUE(FProject->isSpareFrameEnabled());
    EXPECT_EQ(FProject->spareFrame()->width(), projectWidth + 3);
    EXPECT_EQ(FProject->spareFrame()->height(), 2);
    ASSERT_TRUE(FProject->swapFrameWithSpareFrame(layer(0), 1));
    EXPECT_EQ(layer(0)->framePlanes()->getFrame(fctIndexedColor, 1)->width(), projectWidth + 3);
    // A second swap puts the frames back where they were, so that the undo starts from the state
    // the resize left.
    ASSERT_TRUE(FProject->swapFrameWithSpareFrame(layer(0), 1));
    history().undo();
    ASSERT_TRUE(FProject->isSpareFrameEnabled());
    EXPECT_EQ(FProject->spareFrame()->width(), projectWidth);
    EXPECT_EQ(FProject->spareFrame()->height(), projectHeight);
    EXPECT_EQ(FProject->getSpareFrame(fctIndexedColor)->getPixel(1, 1), 77);
}

// All or nothing: a layer whose planes cannot be had, a size no frame can take, or undo data
// that cannot be written leave layers, size, selection and history as they were.
TEST_F(ProcessingUtilTest, ResizeThatCannotBeCompletedChangesNothing)
{
    struct TCase {
        const char *name;
        int32_t width;
        bool refuseSecondLayer;
        bool withoutFrameStore;
        // Used as a yes or no: above 0 means that a message box is expected and that failureShown
        // must come back true.
        std::size_t errorBoxes;
    };
    const TCase cases[] = {
        // Out of memory the resize only answers false: each caller says so in its own words.
        {"secondLayerRefused", 6, true, false, 0u},
        {"sizeCannotBeAllocated", 100000, false, false, 0u},
        // The undo record reports its own failure.
        {"undoDataCannotBeWritten", 6, false, true, 1u},
    };
    // A selection with one marked pixel gives the checks below something to lose if a failed
    // resize touched it.
    FProject->enablePixelSelection(true);
    FProject->pixelSelection()->map()->setValue(1, 1);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TLayerStackSnapshot before(*FProject);
        const int32_t historyCount = history().getCount();
        const int32_t historyPosition = history().getPosition();
        const bool unsaved = FProject->unsavedChanges();
        // The id is copied into the hook, which compares ids to refuse the second layer only. The
        // first layer is still available, so a resize that changed layers one by one would leave a
        // half-done project for the snapshot to catch.
        const QString secondLayerId = layer(1)->id();
        if (c.refuseSecondLayer)
            stack().setRefusalHookForTesting(
                [secondLayerId](const TProjectLayer &l) { return l.id() == secondLayerId; });
        // The store is global, so the old pointer is kept and put back right after the call;
        // otherwise later cases and tests would run without it.
        IFramePlanesStore *store = framePlanesStore();
        if (c.withoutFrameStore)
            setFramePlanesStore(nullptr);
        FEnvironment.dialogs().clearCalls();

        // Starts as true so that the cases expecting false prove that resize really writes the
        // flag.
        bool failureShown = true;
        // A non-fatal check is needed here: an ASSERT would leave the test before the store and
        // the refusal hook are put back.
        EXPECT_FALSE(
            TProcessingUtil::resize(*FProject, c.width, 5, TScaling::rsmTopLeft, smNone, false, 0, true, &failureShown));
        EXPECT_EQ(failureShown, c.errorBoxes > 0);

        setFramePlanesStore(store);
        stack().setRefusalHookForTesting({});
        EXPECT_EQ(errorBoxes() > 0, c.errorBoxes > 0);
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_EQ(FProject->getWidth(), projectWidth);
        EXPECT_EQ(FProject->getHeight(), projectHeight);
        EXPECT_EQ(FProject->pixelSelection()->size(), TPoint(projectWidth, projectHeight));
        EXPECT_TRUE(FProject->pixelSelection()->map()->getValue(1, 1));
        EXPECT_EQ(history().getCount(), historyCount);
        EXPECT_EQ(history().getPosition(), historyPosition);
        // A combined operation left open by the failure would swallow the steps of later commands,
        // so it has to be closed as well.
        EXPECT_FALSE(history().isCombinedOperationOpen());
        EXPECT_EQ(FProject->unsavedChanges(), unsaved);
    }
}

// --- canvas rotation and flip ---------------------------------------------------------------------------

TEST_F(ProcessingUtilTest, CanvasRotationAndFlipAreRecordedAndUndone)
{
    struct TCase {
        const char *name;
        bool rotate;
        TRotationMode rotation;
        TFlipMode flip;
        TPoint size;
    };
    // The table has one field for rotation and one for flip, and rotate decides which is used; the
    // other is just a filler, such as fmHorizontal in the rotation rows.
    const TCase cases[] = {
        {"rotate90", true, rm90, fmHorizontal, TPoint(projectHeight, projectWidth)},
        {"rotate180", true, rm180, fmHorizontal, TPoint(projectWidth, projectHeight)},
        {"rotate270", true, rm270, fmHorizontal, TPoint(projectHeight, projectWidth)},
        {"flipHorizontal", false, rm90, fmHorizontal, TPoint(projectWidth, projectHeight)},
        {"flipVertical", false, rm90, fmVertical, TPoint(projectWidth, projectHeight)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TLayerStackSnapshot before(*FProject);
        // Taken from the second layer and second frame, neither of which is active, to show that
        // the command reaches the whole canvas and not just the active frame.
        const uint8_t topLeft = pixel(1, 2, 0, 0);
        const int32_t position = history().getPosition();
        if (c.rotate)
            TProcessingUtil::rotateCanvas(FProject.get(), c.rotation);
        else
            TProcessingUtil::flipCanvas(FProject.get(), c.flip);
        EXPECT_EQ(history().getPosition(), position + 1);
        EXPECT_EQ(TPoint(FProject->getWidth(), FProject->getHeight()), c.size);
        // Where the old top-left pixel went.
        const int32_t w = c.size.x - 1, h = c.size.y - 1;
        // rm90 turns counterclockwise. The new size is then 3 x 4, so w = 2 and h = 3, and the old
        // top left pixel lands at the bottom left, (0, 3). With rm270 it lands at the top right,
        // (2, 0), and with rm180 at (3, 2) of the unchanged 4 x 3 canvas.
        const TPoint corner = !c.rotate      ? (c.flip == fmHorizontal ? TPoint(w, 0) : TPoint(0, h))
                              : c.rotation == rm90  ? TPoint(0, h)
                              : c.rotation == rm180 ? TPoint(w, h)
                                                    : TPoint(w, 0);
        EXPECT_EQ(pixel(1, 2, corner.x, corner.y), topLeft);
        expectUndoRedo(before, TPoint(projectWidth, projectHeight));
        // expectUndoRedo ends after a redo, so this brings back the original canvas for the next
        // case.
        history().undo();
        EXPECT_TRUE(before.matches(*FProject));
    }
}

// The refusal has to come before any tool is stopped, which the zero stop count at the end checks.
// The dialog calls are not cleared between the two commands, so the second box is number 2.
TEST_F(ProcessingUtilTest, CanvasRotationAndFlipRefuseWhileConnectedMapProjectsAreInUse)
{
    FProject->projectType = ptTileMap;
    TCommandTileMapHooks hooks;
    hooks.connectedProjectsInUse = [](TProject &) { return true; };
    registerCommandTileMapHooks(hooks);
    const TLayerStackSnapshot before(*FProject);
    TProcessingUtil::rotateCanvas(FProject.get(), rm90);
    ASSERT_EQ(errorBoxes(), 1u);
    EXPECT_EQ(lastErrorBoxText(),
              getTextValue("STRING_CONST.tileMapping.error.canvasRotationNotAvailableWhenUsingConnectedProjects"));
    TProcessingUtil::flipCanvas(FProject.get(), fmVertical);
    ASSERT_EQ(errorBoxes(), 2u);
    EXPECT_EQ(lastErrorBoxText(),
              getTextValue("STRING_CONST.tileMapping.error.canvasFlipNotAvailableWhenUsingConnectedProjects"));
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(history().getCount(), 1);
    EXPECT_EQ(FTools.stops, 0);
}

// --- scrolling ----------------------------------------------------------------------------------------

TEST_F(ProcessingUtilTest, ScrollMovesTheChosenFramesOfUnlockedSelectedLayers)
{
    struct TCase {
        const char *name;
        TFramePlanes::TScrollMode mode;
        int32_t dx, dy; // new (x, y) shows old (x + dx, y + dy), wrapping
    };
    const TCase cases[] = {
        {"left", TFramePlanes::smLeft, 1, 0},
        {"right", TFramePlanes::smRight, -1, 0},
        {"up", TFramePlanes::smUp, 0, 1},
        {"down", TFramePlanes::smDown, 0, -1},
    };
    // The layer stays selected but locked, so only the lock can keep it out of the scroll.
    layer(1)->setLocked(true);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TLayerStackSnapshot before(*FProject);
        std::unique_ptr<TFramePlanes> old = layer(0)->framePlanes()->clone();
        std::unique_ptr<TFramePlanes> locked = layer(1)->framePlanes()->clone();
        // Reset so that the flag seen after the call can only come from the scroll itself.
        FProject->setUnsavedChanges(false);
        TProcessingUtil::scrollFrames(*FProject, {1, 3}, c.mode);
        EXPECT_TRUE(FProject->unsavedChanges());
        for (int32_t f = 1; f <= projectFrames; ++f)
            for (int32_t y = 0; y < projectHeight; ++y)
                for (int32_t x = 0; x < projectWidth; ++x) {
                    const bool moved = f == 1 || f == 3;
                    // The width is added before the modulo because the remainder of a negative
                    // number is negative in C++. For "right" at x = 0 this gives (0 - 1 + 4) % 4 =
                    // 3, the pixel that wraps in from the other edge.
                    const int32_t sx = moved ? (x + c.dx + projectWidth) % projectWidth : x;
                    const int32_t sy = moved ? (y + c.dy + projectHeight) % projectHeight : y;
                    ASSERT_EQ(pixel(0, f, x, y), old->getFrame(fctIndexedColor, f)->getPixel(sx, sy))
                        << f << " " << x << "," << y;
                }
        EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*locked, *layer(1)->framePlanes()));
        expectUndoRedo(before, TPoint(projectWidth, projectHeight));
        history().undo();
    }
}

TEST_F(ProcessingUtilTest, ScrollKeepsToARectangularSelectionAndRefusesOtherShapes)
{
    FProject->enablePixelSelection(true);
    TBooleanMap *map = FProject->pixelSelection()->map();
    // Covers columns 1 to 2 and rows 0 to 1.
    map->fill(TRectangle::fromValues(1, 0, 2, 2), true);
    std::unique_ptr<TFramePlanes> old = layer(0)->framePlanes()->clone();
    TProcessingUtil::scrollFrames(*FProject, {2}, TFramePlanes::smLeft);
    const TFrame *before = old->getFrame(fctIndexedColor, 2);
    for (int32_t y = 0; y < projectHeight; ++y)
        for (int32_t x = 0; x < projectWidth; ++x) {
            const bool inside = x >= 1 && x <= 2 && y <= 1;
            // The wrap happens inside the selection, not at the canvas edge. With only two
            // columns, a scroll to the left amounts to a swap: column 1 shows old column 2, and
            // column 2 shows old column 1.
            const int32_t sx = inside ? (x == 1 ? 2 : 1) : x;
            EXPECT_EQ(pixel(0, 2, x, y), before->getPixel(sx, y)) << x << "," << y;
        }

    // An L shape is no rectangle.
    map->setValue(0, 2);
    const TLayerStackSnapshot snapshot(*FProject);
    // The first scroll has already been recorded, so the count is taken now and not compared with
    // the initial 1.
    const int32_t count = history().getCount();
    TProcessingUtil::scrollFrames(*FProject, {2}, TFramePlanes::smLeft);
    ASSERT_EQ(FRecorder->notifications.size(), 1u);
    EXPECT_EQ(FRecorder->notifications[0], getTextValue("STRING_CONST.frameScrolling.error.invalidSelection"));
    EXPECT_TRUE(snapshot.matches(*FProject));
    EXPECT_EQ(history().getCount(), count);
}

// --- pixel rows and columns --------------------------------------------------------------------------

TEST_F(ProcessingUtilTest, PixelColumnsAndRowsAreInsertedAndRemovedOnTheSelectedFrames)
{
    struct TCase {
        const char *name;
        bool column;
        bool insert;
        // Counts from 0 and means a column or a row, depending on the column flag.
        int32_t position;
    };
    const TCase cases[] = {
        {"insertColumn", true, true, 1},
        {"removeColumn", true, false, 2},
        {"insertRow", false, true, 0},
        {"removeRow", false, false, 1},
    };
    // Frames 2 and 4 are selected with a gap between them, so that a command working on a range
    // instead of the selection would be noticed at frame 3.
    FProject->timeLine()->selection().select(2, true);
    FProject->timeLine()->selection().select(4, true);
    constexpr int32_t background = 99;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TLayerStackSnapshot before(*FProject);
        std::unique_ptr<TFramePlanes> old = layer(1)->framePlanes()->clone();
        if (c.column)
            TProcessingUtil::modifyPixelColumn(*FProject, c.position, c.insert, background);
        else
            TProcessingUtil::modifyPixelRow(*FProject, c.position, c.insert, background);
        for (int32_t f = 1; f <= projectFrames; ++f) {
            const TFrame *was = old->getFrame(fctIndexedColor, f);
            const bool changed = f == 2 || f == 4;
            for (int32_t y = 0; y < projectHeight; ++y)
                for (int32_t x = 0; x < projectWidth; ++x) {
                    int32_t expected = was->getPixel(x, y);
                    const int32_t p = c.column ? x : y;
                    const int32_t last = (c.column ? projectWidth : projectHeight) - 1;
                    // The canvas keeps its size, so an insert pushes the last line out and a
                    // removal frees it. Inserting column 1 gives old 0, background, old 1, old 2;
                    // removing column 2 gives old 0, old 1, old 3, background. The test for the
                    // last line must come before the general removal branch, which would otherwise
                    // read one pixel beyond the edge.
                    if (changed && c.insert && p == c.position)
                        expected = background;
                    else if (changed && c.insert && p > c.position)
                        expected = c.column ? was->getPixel(x - 1, y) : was->getPixel(x, y - 1);
                    else if (changed && !c.insert && p == last)
                        expected = background;
                    else if (changed && !c.insert && p >= c.position)
                        expected = c.column ? was->getPixel(x + 1, y) : was->getPixel(x, y + 1);
                    ASSERT_EQ(pixel(1, f, x, y), expected) << f << " " << x << "," << y;
                }
        }
        expectUndoRedo(before, TPoint(projectWidth, projectHeight));
        history().undo();
    }
}

TEST_F(ProcessingUtilTest, PixelLineOutsideTheCanvasChangesNothing)
{
    const TLayerStackSnapshot before(*FProject);
    // Valid columns are 0 to 3 and valid rows 0 to 2, so projectWidth and projectHeight are the
    // first positions past the end. Columns are tried with insert and rows with remove.
    for (int32_t position : {-1, projectWidth, projectWidth + 5})
        TProcessingUtil::modifyPixelColumn(*FProject, position, true, 0);
    for (int32_t position : {-1, projectHeight})
        TProcessingUtil::modifyPixelRow(*FProject, position, false, 0);
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(history().getCount(), 1);
}

// --- frames ------------------------------------------------------------------------------------------

TEST_F(ProcessingUtilTest, InsertFramesAfterTheActiveFrameMovesTheExportRangeAndUndoes)
{
    FProject->setActiveFrameIndex(2);
    FProject->frameExportSettings.firstFrame = 2;
    FProject->frameExportSettings.lastFrame = 4;
    const TLayerStackSnapshot before(*FProject);
    const auto old = cloneLayers();
    TProcessingUtil::insertFramesAfterActiveFrame(*FProject, 2, false);
    EXPECT_EQ(FProject->getFrameCount(), projectFrames + 2);
    EXPECT_EQ(FProject->getActiveFrameIndex(), 4);
    EXPECT_EQ(FProject->frameExportSettings.firstFrame, 2);
    EXPECT_EQ(FProject->frameExportSettings.lastFrame, 6);
    EXPECT_EQ(pixel(0, 5, 1, 1), old[0]->getFrame(fctIndexedColor, 3)->getPixel(1, 1));
    EXPECT_EQ(FTools.stops, 1);
    EXPECT_EQ(FTools.cursorRefreshes, 1);
    // The update is posted to the queue, so the recorder knows of it only after the queue has been
    // processed.
    drain();
    ASSERT_FALSE(FRecorder->updates.empty());
    EXPECT_TRUE(FRecorder->updates.back().contains(ueDimensions));
    EXPECT_FALSE(history().isCombinedOperationOpen());

    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(FProject->getFrameCount(), projectFrames);
    EXPECT_EQ(FProject->frameExportSettings.lastFrame, 4);
    history().redo();
    EXPECT_EQ(FProject->getFrameCount(), projectFrames + 2);
    EXPECT_EQ(FProject->frameExportSettings.lastFrame, 6);
}

// Here the last argument is true, and the tool must be neither stopped nor replaced. The preceding
// test passes false and expects one stop.
TEST_F(ProcessingUtilTest, InsertFramesLeavesARunningTransformationToolAlone)
{
    FTools.active = tlRotatePixels;
    TProcessingUtil::insertFramesAfterActiveFrame(*FProject, 1, true);
    EXPECT_EQ(FProject->getFrameCount(), projectFrames + 1);
    EXPECT_EQ(FTools.stops, 0);
    EXPECT_EQ(FTools.active, tlRotatePixels);
}

// The project already has 4 frames, so adding delayCount more goes past the limit. The request is
// refused as a whole, with no part of the frames inserted and no message box.
TEST_F(ProcessingUtilTest, InsertFramesBeyondTheFrameLimitIsRefusedSilently)
{
    const TLayerStackSnapshot before(*FProject);
    TProcessingUtil::insertFramesAfterActiveFrame(*FProject, TProject::delayCount, false);
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(history().getCount(), 1);
    EXPECT_EQ(errorBoxes(), 0u);
}

TEST_F(ProcessingUtilTest, DeleteSelectedFramesDeletesTheSelectionOrTheActiveFrame)
{
    struct TCase {
        const char *name;
        std::vector<int32_t> selected;
        int32_t activeFrame;
        int32_t expectedCount;
        // Expected end of the export range, which starts as 1 to 4 in all cases: deleting frames 2
        // and 3 leaves 1 to 2, and deleting frame 3 alone leaves 1 to 3.
        int32_t exportLast;
    };
    const std::vector<TCase> cases = {
        {"twoSelected", {2, 3}, 1, 2, 2},
        {"noneSelectedDeletesActive", {}, 3, 3, 3},
        {"allSelectedDoNothing", {1, 2, 3, 4}, 1, 4, 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        FProject->frameExportSettings.firstFrame = 1;
        FProject->frameExportSettings.lastFrame = 4;
        TItemSelection &selection = FProject->timeLine()->selection();
        FProject->setActiveFrameIndex(c.activeFrame);
        // Rebuilt after the active frame is set, so the case starts with exactly the frames it
        // lists.
        selection.clear();
        for (int32_t f : c.selected)
            selection.select(f, true);
        const TLayerStackSnapshot before(*FProject);
        const int32_t count = history().getCount();
        TProcessingUtil::deleteSelectedFrames(*FProject);
        EXPECT_EQ(FProject->getFrameCount(), c.expectedCount);
        EXPECT_EQ(FProject->frameExportSettings.lastFrame, c.exportLast);
        if (c.expectedCount == projectFrames) {
            EXPECT_EQ(history().getCount(), count);
            // Nothing was recorded in this case, so an undo here would not belong to it.
            continue;
        }
        history().undo();
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_EQ(FProject->getFrameCount(), projectFrames);
        EXPECT_EQ(FProject->frameExportSettings.lastFrame, 4);
        history().redo();
        EXPECT_EQ(FProject->getFrameCount(), c.expectedCount);
        history().undo();
    }
}

TEST_F(ProcessingUtilTest, DeleteSelectedFramesKeepsTheOnlyFrame)
{
    auto single = createHistoryTestProject(1, 1, 2, 2, false);
    // The global must point to the project under test. It is set back at the end, before the local
    // project is destroyed, so that it does not dangle until TearDown.
    currentProject = single.get();
    const TLayerStackSnapshot before(*single);
    TProcessingUtil::deleteSelectedFrames(*single);
    EXPECT_EQ(single->getFrameCount(), 1);
    EXPECT_TRUE(before.matches(*single));
    currentProject = FProject.get();
}

TEST_F(ProcessingUtilTest, AppendBrushAddsItsFramesAfterTheLastFrameAndUndoes)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(2, 2, 3, TPlaneTypeSet{fctIndexedColor}));
    brush.setTransparentColor(0);
    // Same palette as the active layer's new frames, so the indices arrive unchanged.
    for (int32_t f = 1; f <= 3; ++f) {
        TFrame *frame = brush.getFrame(fctIndexedColor, f);
        frame->setPalette(layer(0)->framePlanes()->getFrame(fctIndexedColor, projectFrames)->getRgbTablePtr(),
                          fpsOverrideBackup);
        // The values differ by frame and by corner, 11 to 13 at the top left and 21 to 23 at the
        // bottom right, so mixed-up frames or shifted pixels are noticed.
        frame->setPixel(0, 0, uint8_t(10 + f));
        frame->setPixel(1, 1, uint8_t(20 + f));
    }
    // Not the last frame, which shows that the brush goes to the end and not behind the active
    // frame, and that the active frame stays where it is.
    FProject->setActiveFrameIndex(2);
    const TLayerStackSnapshot before(*FProject);
    TProcessingUtil::appendBrushAsFrameToActiveProject(brush);
    // Fatal if it fails, because the loop below reads frames 5 to 7, which exist only when all
    // three brush frames were added.
    ASSERT_EQ(FProject->getFrameCount(), projectFrames + 3);
    EXPECT_EQ(FProject->getActiveFrameIndex(), 2);
    for (int32_t f = 1; f <= 3; ++f) {
        const int32_t target = projectFrames + f;
        EXPECT_EQ(pixel(0, target, 0, 0), 10 + f);
        EXPECT_EQ(pixel(0, target, 1, 1), 20 + f);
    }
    const TLayerStackSnapshot after(*FProject);
    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(FProject->getFrameCount(), projectFrames);
    history().redo();
    EXPECT_TRUE(after.matches(*FProject));
}

} // namespace
