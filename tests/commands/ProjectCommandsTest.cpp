/*
 * Runs the project commands against a small scripted project and compares the project, its undo
 * history, the message boxes and the posted window updates with what is expected. A shared fixture
 * registers hooks that stand in for the main window: they own the projects a command creates,
 * answer its dialogs and note what it asked for. A test builds its source with makeProject,
 * adjusts the hooks, takes a snapshot, calls the command and compares. Undo history is judged by
 * position and count; a new project stands at position 0 with count 1. The two memory tests repeat
 * a command, failing one allocation after another until a run gets through without reaching the
 * failing one.
 */
#include "commands/ProjectCommands.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "AllocationFailure.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Width and height differ, so exchanged axes would show up in the comparisons. The 4 x 3 = 12
// pixels also bound recordSteps, which paints a new pixel for each 'p'.
constexpr int32_t projectWidth = 4;
constexpr int32_t projectHeight = 3;

// Records the user-interface updates the commands post.
class TUpdateRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &) override { return true; }
    void process(TAppEvent &event) override
    {
        // canProcess accepts every event, so other kinds arrive here too and are passed over.
        if (auto *update = dynamic_cast<TUiUpdateEvent *>(&event))
            updates.push_back(update->elements());
    }
    std::vector<TUiUpdateElementsSet> updates;
};

// Holds the parts of a notification that a test may compare; the display callback drops its kind,
// its flag and its fifth argument.
struct TShownHint {
    QString text;
    QString regId;
    int32_t closeTimeMs;
};

// The colour a pixel shows: its index looked up in its frame's palette.
uint32_t rgbAt(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry entry = frame.getRgbTableEntry(frame.getPixel(x, y));
    // Packs the entry as 0xRRGGBB, so red 1, green 2, blue 3 gives 0x010203. Comparing this
    // instead of the index lets two frames with different palettes count as showing the same
    // colour.
    return uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue;
}

// The hooks registered here capture this fixture, so they must be unregistered before it goes;
// TearDown does that. Every test gets a new fixture, but a test that loops over cases shares one
// and has to reset the recorded state itself.
class ProjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works in an
        // environment that did not come up.
        ASSERT_TRUE(FEnvironment.isValid());
        // The queue receives the recorder itself; FRecorder is a borrowed pointer, kept to read
        // the updates and to name the handler on removal.
        FRecorder = static_cast<TUpdateRecorder *>(appEventQueue().addHandler(std::make_unique<TUpdateRecorder>()));
        // Stands in for the main window's project creation. The fixture keeps ownership in
        // FCreated and gives out a raw pointer, which stays valid when the vector grows because
        // only the unique_ptr moves. A project whose size or alpha setup fails is destroyed on
        // return and does not enter the list.
        FCreator = [this](int32_t width, int32_t height, int32_t frameCount, bool alpha, bool ask) -> TProject * {
            // Noted before anything can fail, so refused requests are on record as well. The flags
            // become integers so that a test can compare the whole request with one vector.
            FCreateRequests.push_back({width, height, frameCount, int32_t(alpha), int32_t(ask)});
            if (FRefuseProjectCreation)
                return nullptr;
            auto project = std::make_unique<TProject>();
            if (!project->setSize(width, height, frameCount) || (alpha && !project->enableAlpha(true, 8)))
                return nullptr;
            FCreated.push_back(std::move(project));
            return FCreated.back().get();
        };
        // The hook gets a copy; FCreator keeps the original so that a test can take the hook away
        // and put it back.
        FHooks.createNewProject = FCreator;
        FHooks.deleteProject = [this](TProject *project) {
            // Matches by address, so a pointer that is not in the list removes nothing.
            std::erase_if(FCreated, [project](const std::unique_ptr<TProject> &p) { return p.get() == project; });
        };
        // Only notes the project. currentProject stays on the source, which the tests go on to
        // examine.
        FHooks.switchProject = [this](TProject *project) { FSwitchedTo = project; };
        registerProjectCommandHooks(FHooks);
        setNotificationDisplay([this](const QString &text, TNotificationKind, bool, const QString &regId,
                                      const QString &, int32_t closeTimeMs) {
            FHints.push_back({text, regId, closeTimeMs});
        });
    }
    void TearDown() override
    {
        // Events still queued are delivered while the recorder is registered, so none is left over
        // for the next test.
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(FRecorder);
        setNotificationDisplay({});
        // Empty hooks replace the ones that capture this fixture, which would otherwise outlive
        // it.
        registerProjectCommandHooks({});
        registerCommandTileMapHooks({});
        // Cleared before the projects are destroyed, so the global does not point at a dead one.
        currentProject = nullptr;
        FCreated.clear();
        FProject.reset();
    }

    // The project under test, made current.
    TProject &makeProject(int32_t layers, int32_t frames, bool alpha = false)
    {
        // Replaces the previous project and destroys it. In a loop over cases, references from an
        // earlier round are dead after this call.
        FProject = createHistoryTestProject(layers, frames, projectWidth, projectHeight, alpha);
        // EXPECT, because the ASSERT macros return without a value and this function has to return
        // a reference.
        EXPECT_TRUE(FProject);
        currentProject = FProject.get();
        FProject->setActiveFrameIndex(1);
        return *FProject;
    }
    // Changes some of the hooks; the others stay.
    template <typename TSetter> void changeHooks(TSetter setter)
    {
        setter(FHooks);
        // Registration replaces the hooks as a whole, so FHooks keeps the full set and goes in
        // again after each change.
        registerProjectCommandHooks(FHooks);
    }
    // Scripts the layout dialog: it returns the given result and fills in the row count, even for
    // a cancel. A cancelled case therefore shows that the command goes by the result and not by
    // the rows.
    void answerAnimStripLayout(int32_t result, int32_t rows)
    {
        changeHooks([result, rows](TProjectCommandHooks &h) {
            // Captures by value, because the dialog is called long after this function has
            // returned.
            h.showAnimStripLayoutDialog = [result, rows](TAnimStripLayoutDialogRequest &request) {
                request.frameRows = rows;
                return result;
            };
        });
    }

    // Dereferences FProject, so it needs an earlier makeProject, as does activeLayer.
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    TProjectLayer &activeLayer() const { return *FProject->getLayerStack().getActiveLayer(); }
    // Frames count from 1 while layers count from 0. The frame comes from the project's active
    // layer with frames, so changing the active layer changes what this returns.
    TFrame &colorFrame(TProject &project, int32_t frame) const
    {
        return *project.getLayerStack().getActiveLayerWithFrames()->framePlanes()->getFrame(fctIndexedColor, frame);
    }
    TScriptedDialogService &dialogs() { return FEnvironment.dialogs(); }
    std::size_t messageBoxes() { return dialogs().callCount(TScriptedDialogService::ckMessageDlg); }
    // Needs at least one recorded call and takes the newest of whatever kind. The tests assert the
    // number of message boxes first, which guards against an empty list.
    QString lastMessage() { return dialogs().calls().back().message.text; }
    // Goes through the text table, so the tests depend on the message key and not on its wording.
    static QString text(const char *key) { return getTextValue(QString::fromLatin1(key)); }
    std::vector<TUiUpdateElementsSet> takeUpdates()
    {
        // Posted events reach the recorder only when the queue is processed. The exchange then
        // leaves the list empty, so a call made just before a command discards older updates and
        // the next call returns those of the command.
        appEventQueue().processQueuedEvents();
        return std::exchange(FRecorder->updates, {});
    }

    // Declared first and so destroyed last among these members, after the projects created within
    // it.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::vector<std::unique_ptr<TProject>> FCreated;
    std::vector<std::vector<int32_t>> FCreateRequests;
    std::vector<TShownHint> FHints;
    TProject *FSwitchedTo = nullptr;
    bool FRefuseProjectCreation = false;
    TProjectCommandHooks FHooks;
    // Takes its type from the hook, so that it can be assigned to it directly.
    decltype(TProjectCommandHooks::createNewProject) FCreator;
    TUpdateRecorder *FRecorder = nullptr;
};

// --- sprite sheet -----------------------------------------------------------------------------

struct TSpriteSheetCase {
    int32_t frames;
    int32_t rows;
    // Frames divided by rows, rounded down: 10 frames in 3 rows give 3 columns, and the tenth
    // frame has no place.
    int32_t expectedColumns;
};

class ProjectCommandsSpriteSheetTest : public ProjectCommandsTest,
                                       public ::testing::WithParamInterface<TSpriteSheetCase> {};

TEST_P(ProjectCommandsSpriteSheetTest, placesFramesRowByRowAndLeavesTheRemainderOut)
{
    const TSpriteSheetCase c = GetParam();
    // With 10 frames and 3 rows the sheet takes frames 1 to 9, three to a row, and frame 10 is
    // dropped.
    TProject &project = makeProject(1, c.frames);
    // No index is transparent, so every pixel of the merge shows its own colour.
    activeLayer().setTransparentColor(-1);
    const int32_t positionBefore = history().getPosition();
    const int32_t countBefore = history().getCount();
    answerAnimStripLayout(mrOk, c.rows);

    ASSERT_TRUE(convertFramesToSpriteSheet());

    ASSERT_EQ(FCreated.size(), 1u);
    TProject &sheet = *FCreated.front();
    // For 10 frames in 3 rows this is {12, 9, 1, 0, 1}: 4 * 3 wide, 3 * 3 high, one frame, no
    // alpha, and the last flag set so that the creator asks.
    EXPECT_EQ(FCreateRequests.front(),
              (std::vector<int32_t>{projectWidth * c.expectedColumns, projectHeight * c.rows, 1, 0, 1}));
    EXPECT_EQ(sheet.getWidth(), projectWidth * c.expectedColumns);
    EXPECT_EQ(sheet.getHeight(), projectHeight * c.rows);
    EXPECT_EQ(sheet.getFrameCount(), 1);
    EXPECT_EQ(FSwitchedTo, &sheet);
    EXPECT_TRUE(sheet.unsavedChanges());
    const TFrame &target = colorFrame(sheet, 1);
    for (int32_t r = 0; r < c.rows; ++r)
        for (int32_t col = 0; col < c.expectedColumns; ++col) {
            // Reading order, counted from 1. With 3 columns, row 2 and column 1 give 2 * 3 + 1 + 1
            // = 8, whose top left corner is at 1 * 4, 2 * 3 = (4, 6) in the sheet.
            const int32_t f = r * c.expectedColumns + col + 1;
            const TFrame &source = colorFrame(project, f);
            for (int32_t y = 0; y < projectHeight; ++y)
                for (int32_t x = 0; x < projectWidth; ++x)
                    ASSERT_EQ(rgbAt(target, col * projectWidth + x, r * projectHeight + y), rgbAt(source, x, y))
                        << "frame " << f << " at " << x << "," << y;
        }
    // The source is left as it was.
    EXPECT_EQ(project.getFrameCount(), c.frames);
    // The sheet is a project of its own, so the source's history gets no entry.
    EXPECT_EQ(history().getPosition(), positionBefore);
    EXPECT_EQ(history().getCount(), countBefore);
}

// One layout with a remainder, one with a single row and one with a single column.
INSTANTIATE_TEST_SUITE_P(Layouts, ProjectCommandsSpriteSheetTest,
                         ::testing::Values(TSpriteSheetCase{10, 3, 3}, TSpriteSheetCase{8, 1, 8},
                                           TSpriteSheetCase{4, 4, 1}));

TEST_F(ProjectCommandsTest, spriteSheetWithAlphaPlacesTheAlphaFramesToo)
{
    TProject &project = makeProject(1, 4, true);
    // Four frames in two rows make two columns, so no frame is left out.
    answerAnimStripLayout(mrOk, 2);

    ASSERT_TRUE(convertFramesToSpriteSheet());

    ASSERT_EQ(FCreated.size(), 1u);
    TProject &sheet = *FCreated.front();
    ASSERT_TRUE(sheet.isAlphaEnabled());
    const TFrame *target = sheet.getLayerStack().getActiveLayerWithFrames()->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_TRUE(target);
    for (int32_t f = 1; f <= 4; ++f) {
        // The source has one layer, so index 0 is the layer the sheet was made from.
        const TFrame *source = project.getLayerStack().layerAt(0)->framePlanes()->getFrame(fctAlpha, f);
        // Frames count from 1, hence the f - 1. Frame 3 gives 2 % 2 = 0 and 2 / 2 = 1, so its
        // corner is at (0, 3).
        const int32_t left = ((f - 1) % 2) * projectWidth;
        const int32_t top = ((f - 1) / 2) * projectHeight;
        // Alpha is compared by raw pixel value; there is no palette lookup as for the colour
        // frames.
        for (int32_t y = 0; y < projectHeight; ++y)
            for (int32_t x = 0; x < projectWidth; ++x)
                ASSERT_EQ(target->getPixel(left + x, top + y), source->getPixel(x, y)) << "frame " << f;
    }
}

// Each refusal leaves the project list, the source and its history alone.
TEST_F(ProjectCommandsTest, spriteSheetRefusalsChangeNothing)
{
    struct TCase {
        const char *name;
        int32_t frames;
        int32_t dialogResult; // -1: no dialog registered
        int32_t rows;
        bool withoutCreator;
        bool creatorRefuses;
        const char *expectedMessageKey; // nullptr: silent
    };
    // Each case has one reason to fail. Five rows for four frames would leave 4 / 5 = 0 columns,
    // which is refused without a message, as are a cancel and a creator that returns null.
    const TCase cases[] = {
        {"one frame", 1, mrOk, 1, false, false, "STRING_CONST.1004"},
        {"dialog cancelled", 4, mrCancel, 2, false, false, nullptr},
        {"no dialog", 4, -1, 2, false, false, "STRING_CONST.general.error.functionUnavailable"},
        {"more rows than frames", 4, mrOk, 5, false, false, nullptr},
        {"no project creator", 4, mrOk, 2, true, false, "STRING_CONST.general.error.cannotCreateProject"},
        {"size declined", 4, mrOk, 2, false, true, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(1, c.frames);
        // This flag and the creator hook are set anew in every round, since both live in the
        // fixture and would carry over from the case before.
        FRefuseProjectCreation = c.creatorRefuses;
        changeHooks([this, &c](TProjectCommandHooks &h) {
            h.createNewProject = c.withoutCreator ? nullptr : FCreator;
        });
        // A negative result stands for a missing dialog, so the hook itself is cleared; a hook
        // left from an earlier case would otherwise answer.
        if (c.dialogResult >= 0)
            answerAnimStripLayout(c.dialogResult, c.rows);
        else
            changeHooks([](TProjectCommandHooks &h) { h.showAnimStripLayoutDialog = nullptr; });
        // Taken from the project of this round, after its setup, so any difference comes from the
        // command.
        const TLayerStackSnapshot before(*FProject);
        // Keeps the message box count to this case alone.
        dialogs().clearCalls();

        EXPECT_FALSE(convertFramesToSpriteSheet());

        // In the declined case the creator was called and returned null, so the list of projects
        // stays empty there too.
        EXPECT_TRUE(FCreated.empty());
        EXPECT_EQ(FSwitchedTo, nullptr);
        EXPECT_TRUE(before.matches(*FProject));
        if (c.expectedMessageKey) {
            ASSERT_EQ(messageBoxes(), 1u);
            EXPECT_EQ(lastMessage(), text(c.expectedMessageKey));
        } else {
            EXPECT_EQ(messageBoxes(), 0u);
        }
        FCreated.clear();
        FCreateRequests.clear();
    }
}

// --- spare frame ------------------------------------------------------------------------------

TEST_F(ProjectCommandsTest, secondSwapOfTheSameFrameUndoesTheFirst)
{
    TProject &project = makeProject(2, 3);
    project.setActiveFrameIndex(2);
    // Copied before the first swap, because the swap changes frame 2 of this layer in place.
    const std::unique_ptr<TFramePlanes> original = activeLayer().framePlanes()->clone();

    swapWithSpareFrame(&project);
    // One recorded step: the history goes from position 0 to 1.
    ASSERT_EQ(history().getPosition(), 1);
    ASSERT_TRUE(project.isSpareFrameEnabled());
    // The two pictures trade places: the spare frame now holds the old frame 2, and frame 2 must
    // differ from what it was.
    EXPECT_TRUE(project.getSpareFrame(fctIndexedColor)->equals(*original->getFrame(fctIndexedColor, 2)));
    EXPECT_FALSE(activeLayer().framePlanes()->getFrame(fctIndexedColor, 2)->equals(
        *original->getFrame(fctIndexedColor, 2)));
    EXPECT_TRUE(project.unsavedChanges());
    const auto updates = takeUpdates();
    // Looks for the update among all that were posted, so further updates do no harm.
    EXPECT_NE(std::find(updates.begin(), updates.end(),
                        TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueQuickSigns, ueColorPalettes}),
              updates.end());

    swapWithSpareFrame(&project);

    // Undone rather than recorded again: nothing to redo but the first swap.
    EXPECT_EQ(history().getPosition(), 0);
    // The starting entry and the undone swap, which is still there to be redone. A second recorded
    // swap would have given position 2 and count 3.
    EXPECT_EQ(history().getCount(), 2);
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*activeLayer().framePlanes(), *original));

    // The first swap can still be redone.
    history().redo();
    EXPECT_TRUE(project.getSpareFrame(fctIndexedColor)->equals(*original->getFrame(fctIndexedColor, 2)));
}

TEST_F(ProjectCommandsTest, swapOnAnotherFrameOrLayerRecordsANewSwap)
{
    TProject &project = makeProject(2, 3);
    // Both layers are copied first, since the three swaps pass pictures along from one to the next
    // through the spare frame.
    const std::unique_ptr<TFramePlanes> top = project.getLayerStack().layerAt(0)->framePlanes()->clone();
    const std::unique_ptr<TFramePlanes> bottom = project.getLayerStack().layerAt(1)->framePlanes()->clone();

    // Each swap stores the target's picture in the spare frame and puts the spare's old content in
    // its place. The spare therefore holds the top layer's frame 1, then its frame 3, then the
    // bottom layer's frame 3.
    swapWithSpareFrame(&project);           // top layer, frame 1
    project.setActiveFrameIndex(3);
    swapWithSpareFrame(&project);           // top layer, frame 3
    project.getLayerStack().setActiveLayer(project.getLayerStack().layerAt(1), true);
    swapWithSpareFrame(&project);           // bottom layer, frame 3

    // Three steps, so neither a different frame nor a different layer was taken for a repeat of
    // the last swap.
    ASSERT_EQ(history().getPosition(), 3);
    // Frame 1 of the top layer went to frame 3 of the top layer, that one to the bottom layer.
    EXPECT_TRUE(project.getLayerStack().layerAt(0)->framePlanes()->getFrame(fctIndexedColor, 3)->equals(
        *top->getFrame(fctIndexedColor, 1)));
    EXPECT_TRUE(project.getLayerStack().layerAt(1)->framePlanes()->getFrame(fctIndexedColor, 3)->equals(
        *top->getFrame(fctIndexedColor, 3)));
    EXPECT_TRUE(project.getSpareFrame(fctIndexedColor)->equals(*bottom->getFrame(fctIndexedColor, 3)));

    // Goes back over all three swaps at once; both layers must then be as they were copied above.
    history().jumpTo(0);
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*project.getLayerStack().layerAt(0)->framePlanes(), *top));
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*project.getLayerStack().layerAt(1)->framePlanes(), *bottom));
}

TEST_F(ProjectCommandsTest, swapUsesTheMainWindowUndoWhenRegistered)
{
    TProject &project = makeProject(1, 2);
    int32_t undos = 0;
    // This undo only counts and leaves the history alone, which tells the two ways apart: with the
    // hook the position stays at 1, while the history's own undo would bring it to 0.
    changeHooks([&undos](TProjectCommandHooks &h) { h.undo = [&undos](TProject *) { ++undos; }; });

    swapWithSpareFrame(&project);
    swapWithSpareFrame(&project);

    EXPECT_EQ(undos, 1);
    EXPECT_EQ(history().getPosition(), 1);
}

TEST_F(ProjectCommandsTest, swapOnALockedLayerIsRefused)
{
    // A layer counts as locked through its own flag or through that of the group it belongs to.
    for (bool lockParent : {false, true}) {
        SCOPED_TRACE(lockParent ? "locked group" : "locked layer");
        TProject &project = makeProject(1, 2);
        TProjectLayerStack &stack = project.getLayerStack();
        if (lockParent) {
            // The group goes in at index 0, which moves the project's only layer to index 1.
            TProjectLayer *group = stack.insertLayer(stack.layerAt(0), TProjectLayer::ltGroup, false);
            ASSERT_TRUE(group);
            stack.layerAt(1)->setParentId(group->id());
            // Only the group is locked here; the layer's own flag is not touched.
            group->setLocked(true);
            // The swap works on the active layer, so the layer inside the group has to be the
            // active one.
            stack.setActiveLayer(stack.layerAt(1), true);
        } else {
            activeLayer().setLocked(true);
        }
        // Taken after the locking, so the lock belongs to the state that must be kept.
        const TLayerStackSnapshot before(project);
        dialogs().clearCalls();

        swapWithSpareFrame(&project);

        EXPECT_TRUE(before.matches(project));
        EXPECT_EQ(history().getCount(), 1);
        EXPECT_FALSE(project.isSpareFrameEnabled());
        ASSERT_EQ(messageBoxes(), 1u);
        EXPECT_EQ(lastMessage(), text("STRING_CONST.layers.error.functionSkippedBecauseLayerIsLocked"));
    }
}

TEST_F(ProjectCommandsTest, copyToSpareFrameRecordsNothing)
{
    TProject &project = makeProject(1, 3);
    project.setActiveFrameIndex(2);
    // Cleared first, so that the check below would notice the command setting it.
    project.setUnsavedChanges(false);
    const TLayerStackSnapshot before(project);
    takeUpdates();

    copyToSpareFrame(&project);

    ASSERT_TRUE(project.isSpareFrameEnabled());
    EXPECT_TRUE(project.getSpareFrame(fctIndexedColor)->equals(colorFrame(project, 2)));
    EXPECT_TRUE(before.matches(project));
    EXPECT_EQ(history().getCount(), 1);
    EXPECT_FALSE(project.unsavedChanges());
    // Exactly one update with exactly this element: no pixel of the project changed, so the frame
    // display is not told to redraw.
    EXPECT_EQ(takeUpdates(), (std::vector<TUiUpdateElementsSet>{TUiUpdateElementsSet{ueQuickSigns}}));
}

// --- alpha channel ----------------------------------------------------------------------------

TEST_F(ProjectCommandsTest, alphaToggleFollowsTheAnswerToTheWarning)
{
    struct TCase {
        bool alphaBefore;
        int32_t answer;
        bool alphaAfter;
    };
    // Both starting states with both answers: Yes flips the state, No keeps it.
    for (const TCase &c : {TCase{false, mrYes, true}, TCase{false, mrNo, false}, TCase{true, mrYes, false},
                           TCase{true, mrNo, true}}) {
        SCOPED_TRACE(::testing::Message() << "alpha " << c.alphaBefore << ", answer " << c.answer);
        TProject &project = makeProject(2, 2, c.alphaBefore);
        // Something in the history, which the switch is warned to erase.
        swapWithSpareFrame(&project);
        // The starting entry plus the swap. Without the swap, an erased history could not be told
        // from one left alone.
        ASSERT_EQ(history().getCount(), 2);
        takeUpdates();
        dialogs().clearCalls();
        // The answer has to be queued before the command runs, because the command asks while it
        // is running.
        dialogs().queueMessageResult(c.answer);

        toggleAlphaChannel(&project);

        // Counts calls of every kind, so the warning must be the only dialog.
        ASSERT_EQ(dialogs().calls().size(), 1u);
        const TMessageDlgRequest &question = dialogs().calls().front().message;
        EXPECT_EQ(question.text, text("STRING_CONST.general.warning.functionErasesUndoHistory"));
        EXPECT_EQ(question.dlgType, mtWarning);
        EXPECT_TRUE(question.buttons.contains(mbYes) && question.buttons.contains(mbNo));
        EXPECT_EQ(project.isAlphaEnabled(), c.alphaAfter);
        const bool changed = c.answer == mrYes;
        // After Yes only one entry remains; after No the swap is still there.
        EXPECT_EQ(history().getCount(), changed ? 1 : 2);
        // The project's own flag is not enough: every layer has to have gained or lost its alpha
        // plane along with it.
        for (int32_t i = 0; i < project.getLayerStack().count(); ++i)
            EXPECT_EQ(project.getLayerStack().layerAt(i)->framePlanes()->contains(fctAlpha), c.alphaAfter);
        EXPECT_EQ(takeUpdates().size(), changed ? 1u : 0u);
    }
}

TEST_F(ProjectCommandsTest, alphaToggleOfATileMapProjectWithoutSyncModeIsRefused)
{
    TProject &project = makeProject(1, 2);
    // No tile map hooks are registered in this test, so nothing reports sync mode as enabled.
    project.projectType = ptTileMap;

    toggleAlphaChannel(&project);

    EXPECT_FALSE(project.isAlphaEnabled());
    // The one box is the refusal itself, so the question about erasing the history did not come up
    // before it.
    ASSERT_EQ(messageBoxes(), 1u);
    EXPECT_EQ(lastMessage(), text("STRING_CONST.tileMapping.error.syncModeRequired"));
}

TEST_F(ProjectCommandsTest, alphaThatCannotBeAllocatedIsReportedAndTheWindowsStillRefresh)
{
    // Every allocation the switch asks for, made to fail in turn: the project either has its
    // alpha plane in every layer, or in none with its pixels as they were and the memory box
    // shown; either way the windows are told once.
    const TUiUpdateElementsSet projectChange{
        ueActiveFramePixelDisplay, ueForegroundColorSelector, ueBackgroundColorSelector, ueDimensions,
        ueAnimationSettings,       ueOpacitySelector,         ueQuickSigns,              uePixelSelectionChanged,
        ueLayers,                  uePlaneEditModeChanged,    ueColorPalettes,           ueProjectAttributes,
        ueBrushContainer,          ueTileLibrary};
    TAllocationFailure failure;
    int32_t refusals = 0;
    // Counts up through the allocations with a new project each time, as an earlier round may have
    // switched alpha on. There is no end condition here because the number of allocations is not
    // known in advance.
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        TProject &project = makeProject(2, 2);
        const TLayerStackSnapshot before(project);
        takeUpdates();
        dialogs().clearCalls();
        dialogs().queueMessageResult(mrYes);

        // Tells whether the command got as far as allocation n. If it did not, nothing failed in
        // this round and every allocation has had its turn.
        const bool reached = failure.run(n, [&project] { toggleAlphaChannel(&project); });

        const TProjectLayerStack &stack = project.getLayerStack();
        // Counted over all layers, so that a switch which stopped halfway shows as a number
        // between none and all.
        int32_t layersWithAlpha = 0;
        for (int32_t i = 0; i < stack.count(); ++i)
            layersWithAlpha += stack.layerAt(i)->framePlanes()->contains(fctAlpha) ? 1 : 0;
        // The warning question is a message box too, so only boxes of the error type are
        // collected.
        std::vector<QString> errors;
        for (const TScriptedDialogService::TCall &call : dialogs().calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg && call.message.dlgType == mtError)
                errors.push_back(call.message.text);
        // A failed allocation need not stop the switch, so the outcome is read from the project
        // and not from whether the failure was reached.
        if (project.isAlphaEnabled()) {
            EXPECT_EQ(layersWithAlpha, stack.count());
            EXPECT_TRUE(errors.empty());
        } else {
            ++refusals;
            EXPECT_EQ(layersWithAlpha, 0);
            EXPECT_TRUE(before.matches(project));
            EXPECT_EQ(errors, std::vector<QString>{text("STRING_CONST.000D")});
        }
        EXPECT_EQ(takeUpdates(), std::vector<TUiUpdateElementsSet>{projectChange});
        // Comes after the checks, so the final round, in which nothing failed, is checked as well.
        if (!reached)
            break;
        // Ends the test if the allocations do not run out, since the loop has no other bound.
        ASSERT_LT(n, 1000) << "the switch keeps asking for memory";
    }
    // The first allocation at least is one the switch cannot do without.
    EXPECT_GE(refusals, 1);
}

// --- colours ----------------------------------------------------------------------------------

TEST_F(ProjectCommandsTest, reduceColorsShowsTheGlobalPaletteHintOnceWhenPalettesBecomeEqual)
{
    TProject &project = makeProject(2, 2);
    // The hint depends on the palettes becoming equal, so they must differ at the start.
    ASSERT_FALSE(project.getLayerStack().isLayerColorPalettesEqual());
    TReduceColorsDialogRequest seen;
    changeHooks([&seen](TProjectCommandHooks &h) {
        h.showReduceColorsDialog = [&seen](TReduceColorsDialogRequest &request) {
            // Copied before the answers are filled in, so seen holds what the command proposed.
            seen = request;
            // Widens the selection from the proposed flsSelected to all layers; the checks below
            // cover both layers and so show that the dialog's choice counts.
            request.layerSelection = flsAll;
            request.firstFrame = 1;
            request.lastFrame = 2;
            request.colorPaletteSelectionMode = cpsSingleOptimized;
            request.numColorsToReduceTo = 16;
            request.dither = false;
            return mrOk;
        };
    });
    const TLayerStackSnapshot before(project);

    reduceProjectColors(flsSelected, 1, 2, true, true, false);

    EXPECT_EQ(seen.layerSelection, flsSelected);
    EXPECT_TRUE(seen.allowLayerSelectionChange);
    EXPECT_FALSE(seen.allowIndividualPalettes);
    EXPECT_TRUE(project.getLayerStack().isLayerColorPalettesEqual());
    // One hint for the whole command, although two layers with two frames each were changed.
    ASSERT_EQ(FHints.size(), 1u);
    EXPECT_EQ(FHints[0].text, text("STRING_CONST.hint.globalPaletteEnabled"));
    EXPECT_EQ(FHints[0].regId, QStringLiteral("globalPalEnabled"));
    EXPECT_EQ(FHints[0].closeTimeMs, 20000);
    for (int32_t layer = 0; layer < 2; ++layer)
        for (int32_t f = 1; f <= 2; ++f)
            EXPECT_LE(project.getLayerStack().layerAt(layer)->framePlanes()->getFrame(fctIndexedColor, f)
                          ->countColorsUsed(),
                      16);

    const TLayerStackSnapshot after(project);
    // A single undo must bring back both layers, so the reduction is one step in the history.
    history().undo();
    EXPECT_TRUE(before.matches(project));
    history().redo();
    EXPECT_TRUE(after.matches(project));

    // Already one palette: no hint again.
    reduceProjectColors(flsAll, 1, 2, true, true, true);
    // FHints was not cleared, so a count still at 1 means that the second call added none.
    EXPECT_EQ(FHints.size(), 1u);
}

TEST_F(ProjectCommandsTest, reduceColorsOfATileMapProjectCoversAllLayers)
{
    TProject &project = makeProject(2, 1);
    project.projectType = ptTileMap;
    TReduceColorsDialogRequest seen;
    changeHooks([&seen](TProjectCommandHooks &h) {
        h.showReduceColorsDialog = [&seen](TReduceColorsDialogRequest &request) {
            seen = request;
            // Cancelling is enough: the test is about what the dialog is offered, and the project
            // must stay as it was.
            return mrCancel;
        };
    });
    const TLayerStackSnapshot before(project);

    reduceProjectColors(flsCurrent, 1, 1, true, true, true);

    // The call asked for flsCurrent. For a tile map project the command widens it to all layers
    // and does not let the user change it.
    EXPECT_EQ(seen.layerSelection, flsAll);
    EXPECT_FALSE(seen.allowLayerSelectionChange);
    EXPECT_TRUE(before.matches(project));
    EXPECT_EQ(history().getCount(), 1);
    EXPECT_TRUE(FHints.empty());
}

TEST_F(ProjectCommandsTest, remapMovesPixelsToTheNewPaletteAndIsUndoneAndRedone)
{
    TProject &project = makeProject(2, 2);
    // Frame 1 of the top layer gets its palette reversed (all entries differ), so every pixel p
    // has to move to 255 - p to keep its colour.
    TFrame &frame = colorFrame(project, 1);
    const TFrame pixelsBefore(frame);
    const std::unique_ptr<TFramePlanes> bottomBefore = project.getLayerStack().layerAt(1)->framePlanes()->clone();
    // A copy of the table, since the frame's palette is replaced below.
    const TRGBTable8 old = *frame.getRgbTablePtr();
    TRGBTable8 table;
    for (size_t i = 0; i < 256; ++i)
        table[255 - i] = old[i];
    frame.setPalette(&table, fpsBackupCurrent);
    // With no transparent index, the rule 255 - p is expected of every pixel.
    activeLayer().setTransparentColor(-1);
    // Taken after the palette is reversed, so undoing the remap leads back to the new palette with
    // the pixels not yet moved.
    const TLayerStackSnapshot before(project);
    TFrameRangeDialogRequest seen;
    changeHooks([&seen](TProjectCommandHooks &h) {
        h.showFrameRangeDialog = [&seen](TFrameRangeDialogRequest &request) {
            seen = request;
            // Limits the remap to frame 1 of the active layer, the only frame whose palette was
            // reversed.
            request.firstFrame = 1;
            request.lastFrame = 1;
            request.layerSelection = flsCurrent;
            return mrOk;
        };
    });

    remapProjectColors(&project, false, nullptr);

    EXPECT_TRUE(seen.allowLayerSelectionChange && seen.autoSelectRange && seen.preferCurrentFrame);
    EXPECT_EQ(seen.registryClassifier, QStringLiteral("remapColors"));
    EXPECT_EQ(seen.project, &project);
    for (int32_t y = 0; y < projectHeight; ++y)
        for (int32_t x = 0; x < projectWidth; ++x)
            EXPECT_EQ(frame.getPixel(x, y), 255 - pixelsBefore.getPixel(x, y)) << x << "," << y;
    // The bottom layer was outside the chosen range and must keep its pixels.
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*project.getLayerStack().layerAt(1)->framePlanes(), *bottomBefore));

    const TLayerStackSnapshot after(project);
    history().undo();
    EXPECT_TRUE(before.matches(project));
    history().redo();
    EXPECT_TRUE(after.matches(project));
}

TEST_F(ProjectCommandsTest, colourCommandsWithoutTheirDialogSayTheFunctionIsUnavailable)
{
    TProject &project = makeProject(1, 2);
    const TLayerStackSnapshot before(project);

    // SetUp registers no colour dialogs, so both commands find their hook empty.
    remapProjectColors(&project, false, nullptr);
    reduceProjectColors(flsAll, 1, 2, true, true, true);

    // One box from each command; both remain on record because the calls are not cleared in
    // between.
    ASSERT_EQ(messageBoxes(), 2u);
    for (const TScriptedDialogService::TCall &call : dialogs().calls())
        EXPECT_EQ(call.message.text, text("STRING_CONST.general.error.functionUnavailable"));
    EXPECT_TRUE(before.matches(project));
    EXPECT_EQ(history().getCount(), 1);
}

TEST_F(ProjectCommandsTest, remapOfATileMapProjectChecksItsConnectedProjects)
{
    TProject &project = makeProject(1, 2);
    project.projectType = ptTileMap;
    struct TCase {
        const char *name;
        bool loaded;
        bool syncMode;
        bool inUse;
        bool withLibraryRemap;
        const char *expectedKey; // nullptr: remapped
    };
    // The cases follow the checks: connected projects not loaded, then sync mode off while they
    // are in use, then no library remap. The third case is not in use, so it gets past the sync
    // check and stops at the missing hook.
    const TCase cases[] = {
        {"connected projects missing", false, true, true, true, "STRING_CONST.tileMapping.error.connectedProjectsNotLoaded"},
        {"sync mode off while connected", true, false, true, true, "STRING_CONST.tileMapping.error.syncModeRequired"},
        {"no tile engine", true, false, false, false, "STRING_CONST.general.error.thisFunctionCantBeUsedWithTileMapping"},
        {"sync mode on", true, true, true, true, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t libraryRemaps = 0;
        // New in every round, so the case without a library remap does not inherit one from the
        // case before.
        TCommandTileMapHooks tileHooks;
        tileHooks.isAllConnectedProjectsLoaded = [&c](TProject &, bool) { return c.loaded; };
        tileHooks.syncModeEnabled = [&c](TProject &) { return c.syncMode; };
        tileHooks.connectedProjectsInUse = [&c](TProject &) { return c.inUse; };
        if (c.withLibraryRemap)
            tileHooks.remapTileLibrary = [&libraryRemaps](TProject &p, const TGradient *) {
                // The library remap has to run inside an open combined operation, so that its
                // steps join those of the command.
                EXPECT_TRUE(p.operationHistory()->isCombinedOperationOpen());
                ++libraryRemaps;
                return true;
            };
        // These hooks refer to locals of this round. The next round replaces them, and TearDown
        // clears the last ones.
        registerCommandTileMapHooks(tileHooks);
        dialogs().clearCalls();

        remapProjectColors(&project, false, nullptr);

        if (c.expectedKey) {
            ASSERT_EQ(messageBoxes(), 1u);
            EXPECT_EQ(lastMessage(), text(c.expectedKey));
            EXPECT_EQ(libraryRemaps, 0);
        } else {
            // No frame range dialog is registered, yet no box appears: on this path the command
            // does not ask for a range.
            EXPECT_EQ(messageBoxes(), 0u);
            EXPECT_EQ(libraryRemaps, 1);
            // The combined operation opened for the remap must be closed again, or later steps
            // would be added to it.
            EXPECT_FALSE(history().isCombinedOperationOpen());
        }
    }
}

// --- animation from the undo history ----------------------------------------------------------

// Steps recorded on a one-frame project: 'p' paints a new pixel, '.' records the frame without
// changing it.
void recordSteps(TProject &project, const std::string &steps)
{
    int32_t painted = 0;
    for (char step : steps) {
        // Saved before the pixel is changed, so the entry keeps the picture from before the step,
        // which undo needs.
        ASSERT_TRUE(TOperationUtil::saveFrameData(project, QString(), 1, false));
        if (step == 'p') {
            TFrame *frame = project.getSelectedFramePlane(fctIndexedColor);
            // Fills the frame row by row: the fifth paint has painted = 4 and goes to (0, 1).
            // Adding 1 makes the value differ from the old one in every case, since 255 wraps to
            // 0.
            frame->setPixel(painted % projectWidth, painted / projectWidth,
                            uint8_t(frame->getPixel(painted % projectWidth, painted / projectWidth) + 1));
            // Counts paints only; a '.' step does not move on to the next pixel.
            ++painted;
        }
    }
}

struct THistoryAnimationCase {
    const char *steps;
    int32_t position; // -1: all steps applied
    // The starting picture plus one for each 'p' up to the position: "p..p" gives 1 + 2 = 3.
    int32_t expectedFrames;
};
// The case's steps in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const THistoryAnimationCase &c, std::ostream *out)
{
    *out << c.steps;
}

class ProjectCommandsHistoryAnimationTest : public ProjectCommandsTest,
                                            public ::testing::WithParamInterface<THistoryAnimationCase> {};

TEST_P(ProjectCommandsHistoryAnimationTest, makesOneFramePerDistinctPicture)
{
    const THistoryAnimationCase c = GetParam();
    TProject &project = makeProject(1, 1);
    activeLayer().setTransparentColor(-1);
    // A copy, since recordSteps paints into this very frame.
    const std::unique_ptr<TFrame> initial = std::make_unique<TFrame>(colorFrame(project, 1));
    recordSteps(project, c.steps);
    const int32_t count = history().getCount();
    if (c.position >= 0)
        history().jumpTo(c.position);
    // Read after the jump: this is where the command has to leave the history, even when steps to
    // redo lie beyond it.
    const int32_t position = history().getPosition();
    const std::unique_ptr<TFrame> final = std::make_unique<TFrame>(colorFrame(project, 1));

    TProject *animation = createAnimationFromUndoHistory(project);

    ASSERT_TRUE(animation);
    EXPECT_EQ(history().getPosition(), position);
    EXPECT_EQ(history().getCount(), count);
    EXPECT_TRUE(colorFrame(project, 1).equals(*final));
    EXPECT_EQ(animation->getFrameCount(), c.expectedFrames);
    // The project is requested with a single frame and without asking the user; the further frames
    // are added afterwards.
    EXPECT_EQ(FCreateRequests.front(), (std::vector<int32_t>{projectWidth, projectHeight, 1, 0, 0}));
    EXPECT_TRUE(animation->unsavedChanges());
    // The first frame shows the picture before any step, the last the picture at the position;
    // neighbours always differ.
    const int32_t last = animation->getFrameCount();
    for (int32_t y = 0; y < projectHeight; ++y)
        for (int32_t x = 0; x < projectWidth; ++x) {
            // Compared by shown colour, so the animation may arrange its palette differently from
            // the source.
            EXPECT_EQ(rgbAt(colorFrame(*animation, 1), x, y), rgbAt(*initial, x, y));
            EXPECT_EQ(rgbAt(colorFrame(*animation, last), x, y), rgbAt(*final, x, y));
        }
    for (int32_t f = 2; f <= last; ++f)
        EXPECT_FALSE(colorFrame(*animation, f - 1).equals(colorFrame(*animation, f))) << "frame " << f;
}

// The cases cover only paints, unchanged steps in the middle, an unchanged step at the start, and
// a position short of the end: "pppp" at position 2 shows the start and two paints, so 3 frames.
INSTANTIATE_TEST_SUITE_P(Histories, ProjectCommandsHistoryAnimationTest,
                         ::testing::Values(THistoryAnimationCase{"ppp", -1, 4},
                                           THistoryAnimationCase{"p..p", -1, 3},
                                           THistoryAnimationCase{".p", -1, 2},
                                           THistoryAnimationCase{"pppp", 2, 3}));

TEST_F(ProjectCommandsTest, historyAnimationThatCannotBeCreatedLeavesTheHistoryAtItsPosition)
{
    for (bool withoutCreator : {false, true}) {
        SCOPED_TRACE(withoutCreator ? "no project creator" : "creation refused");
        TProject &project = makeProject(1, 1);
        recordSteps(project, "pp");
        // Leaves one step to redo, at position 1 of count 3, so a lost redo step or a changed
        // position would be noticed.
        history().undo();
        const std::unique_ptr<TFrame> picture = std::make_unique<TFrame>(colorFrame(project, 1));
        // Just one of the two reasons applies in each round: a creator that refuses, or none at
        // all.
        FRefuseProjectCreation = !withoutCreator;
        changeHooks([this, withoutCreator](TProjectCommandHooks &h) {
            h.createNewProject = withoutCreator ? nullptr : FCreator;
        });
        dialogs().clearCalls();

        EXPECT_EQ(createAnimationFromUndoHistory(project), nullptr);

        EXPECT_EQ(history().getPosition(), 1);
        EXPECT_EQ(history().getCount(), 3);
        EXPECT_TRUE(colorFrame(project, 1).equals(*picture));
        EXPECT_TRUE(FCreated.empty());
        // A missing creator is reported by the command; a creator that returns null is not
        // followed by a box.
        EXPECT_EQ(messageBoxes(), withoutCreator ? 1u : 0u);
    }
}

// A history longer than a project's frames: the animation keeps the pictures up to the frame
// limit and says why it ends there; steps that leave the picture as it was take no frame, so a
// history of many such steps is no reason to stop.
TEST_F(ProjectCommandsTest, historyAnimationStopsAtTheFrameLimitKeepingItsFrames)
{
    struct TCase {
        const char *name;
        std::string steps;
        int32_t expectedFrames;
        bool toldOfTheLimit;
    };
    // A few frames stand for the ten thousand a project holds.
    const int32_t limit = 6;
    setHistoryAnimationFrameLimitForTests(limit);
    // Puts the limit back however the test ends, including the early return of a failed ASSERT,
    // because the setting outlives this test.
    const auto restore = qScopeGuard([] { setHistoryAnimationFrameLimitForTests(0); });
    const auto sameColours = [](const TFrame &a, const TFrame &b) {
        for (int32_t y = 0; y < projectHeight; ++y)
            for (int32_t x = 0; x < projectWidth; ++x)
                if (rgbAt(a, x, y) != rgbAt(b, x, y))
                    return false;
        return true;
    };
    // With a limit of 6, the first case has 7 paints and so 8 pictures, two more than fit. The
    // second has 9 steps but only 3 pictures, so the limit must count frames and not steps.
    const TCase cases[] = {
        {"more pictures than frames", std::string(size_t(limit) + 1, 'p'), limit, true},
        {"more steps than frames, few pictures", "p" + std::string(size_t(limit) + 1, '.') + "p", 3, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = makeProject(1, 1);
        activeLayer().setTransparentColor(-1);
        recordSteps(project, c.steps);
        const int32_t position = history().getPosition();
        const std::unique_ptr<TFrame> final = std::make_unique<TFrame>(colorFrame(project, 1));
        // The picture the last kept frame must show: the one before the step the limit cut off.
        history().jumpTo(std::min(position, limit - 1));
        const std::unique_ptr<TFrame> lastKept = std::make_unique<TFrame>(colorFrame(project, 1));
        // Back to the end, since the command builds the animation up to the current position.
        history().jumpTo(position);
        dialogs().clearCalls();

        TProject *animation = createAnimationFromUndoHistory(project);

        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->getFrameCount(), c.expectedFrames);
        EXPECT_EQ(history().getPosition(), position);
        EXPECT_TRUE(colorFrame(project, 1).equals(*final));
        if (c.toldOfTheLimit) {
            ASSERT_EQ(messageBoxes(), 1u);
            EXPECT_EQ(lastMessage(), text("STRING_CONST.error.createFromModificationHistory.frameLimitReached"));
            EXPECT_TRUE(sameColours(colorFrame(*animation, animation->getFrameCount()), *lastKept));
        } else {
            EXPECT_EQ(messageBoxes(), 0u);
            EXPECT_TRUE(sameColours(colorFrame(*animation, animation->getFrameCount()), *final));
        }
        FCreated.clear();
    }
}

// Allocation n failing while the animation is built: the whole animation or none, never one cut
// short that passes for the complete history; none says it lacked memory. The source's history
// and picture are back where they were either way.
TEST_F(ProjectCommandsTest, historyAnimationWithoutMemoryIsCompleteOrNotMadeAtAll)
{
    // One project serves all rounds, so each round also relies on the one before having left it as
    // it was.
    TProject &project = makeProject(1, 1);
    activeLayer().setTransparentColor(-1);
    recordSteps(project, "ppp");
    const int32_t position = history().getPosition();
    const std::unique_ptr<TFrame> picture = std::make_unique<TFrame>(colorFrame(project, 1));
    TAllocationFailure failure;
    int32_t refused = 0;
    bool reached = true;
    // Stops after the first round in which allocation n was not reached; the bound of 1000 keeps
    // the loop finite.
    for (int32_t n = 0; reached && n < 1000; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        // Drops the animation of the round before, so that a project found below belongs to this
        // round.
        FCreated.clear();
        bool outOfMemory = false;
        TProject *animation = nullptr;
        reached = failure.run(n, [&] { animation = createAnimationFromUndoHistory(project, &outOfMemory); });
        EXPECT_EQ(history().getPosition(), position);
        EXPECT_TRUE(colorFrame(project, 1).equals(*picture));
        if (animation) {
            // An animation may come out even though an allocation failed, but then it must be
            // complete and must not report a lack of memory.
            EXPECT_FALSE(outOfMemory);
            EXPECT_EQ(animation->getFrameCount(), 4);
            continue;
        }
        // The creator puts its project into this list, so a command that gives up later has to
        // remove it through the deleteProject hook.
        EXPECT_TRUE(FCreated.empty()) << "a project was left behind";
        refused += outOfMemory ? 1 : 0;
    }
    // If the last round still reached its failing allocation, the loop ended at its bound and not
    // because the allocations ran out.
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    // Without at least one such refusal, the checks for a missing animation would have proved
    // nothing about memory.
    EXPECT_GT(refused, 0) << "no refusal for want of memory";
}

} // namespace
