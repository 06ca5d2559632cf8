// The main window's selection, clipboard, canvas, view, undo and layer commands as the user runs
// them: through the menu item and through its key, with the project before and after, and undo
// bringing the before state back where the command records a step.

#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "../AllocationFailure.h"
#include "../ModalWait.h"
#include "../ProgramTestHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "core/ApplicationState.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "mainwindow/ui/MainForm.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "project/LayerEffects.h"
#include "commands/LayerCommands.h"
#include "commands/ui/DlgResizeProject.h"
#include "core/TextTable.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ModelStartup.h"
#include "tilemap/FrameClipboard.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

// A selection boiled down to whether it is on and how many pixels it holds. It does not say where
// they are: two blocks of equal size compare equal, so a test that cares about the place asks the
// map itself.
struct TSelectionState {
    bool active = false;
    int32_t selectedPixels = 0;
    bool operator==(const TSelectionState &) const = default;
};

// Lets GoogleTest print the state when a comparison fails. It is found through the namespace of
// its argument, so it has to stay in the same namespace as the struct.
std::ostream &operator<<(std::ostream &out, const TSelectionState &state)
{
    return out << (state.active ? "on, " : "off, ") << state.selectedPixels << " pixels";
}

// Gives each test a started model, a shown main window with its canvas and preview windows, and a
// scripted dialog service that answers in place of the user. The model starts before the form and
// is shut down after it. Commands change global state such as the presets, the clipboard, the
// tracked keys and the application flags, so SetUp and TearDown reset these around each test.
class MainFormEditCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        // Copied before the model starts, because start-up and the tests may change the global
        // presets. TearDown writes this copy back.
        FAppPresets = appPresets;
        startUpModel();
        // These flags are global and may still hold what an earlier test left. Clearing
        // applicationReady also gives the assertion after appOnIdle its meaning.
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        FForm = std::make_unique<TMainForm>();
        FCanvas = new TmagnifyWindow(FForm.get()); // owned by the form
        FPreview = new TAnimationWindow(FForm.get()); // owned by the form
        FForm->setToolWindows(FCanvas, FPreview);
        FForm->resize(1000, 760);
        FForm->show();
        FCanvas->resize(640, 480);
        // Ready for keys, without the staged start-up work (it would open windows of its own
        // while a command processes messages).
        FForm->FPostStartUpActionsDone = true;
        // Called by hand instead of waiting for an event loop to become idle. The flag above has
        // to be set first, and the next line makes sure that the window really counts as ready.
        FForm->appOnIdle();
        ASSERT_TRUE(applicationReady);
        frameClipboard()->clear();
    }

    void TearDown() override
    {
        // Keys are tracked outside the form, so one that a test left pressed, such as Escape,
        // would otherwise still count as held in the next test.
        TInputUtils::clearTrackedState();
        // The form is null when SetUp stopped at an early assertion, and a test that has already
        // closed the application needs no second closing.
        if (FForm && !applicationClosing) {
            // Closing may ask about changed projects, so answers of No are queued beforehand. A
            // test that leaves more than eight such questions open needs more of them.
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        // The form goes first because its windows work on model objects. It takes FCanvas and
        // FPreview with it, so neither pointer may be used after this line.
        FForm.reset();
        shutDownModel();
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        // Put back only after the form and the model are gone, so that nothing they do on the way
        // out can change the restored values.
        appPresets = FAppPresets;
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    TProject *newProject(int32_t width = 64, int32_t height = 48)
    {
        // Makes a project of one frame without an alpha plane; the sweep over failing allocations
        // creates its own with three frames and alpha.
        TProject *project = projectManager()->createNewProject(width, height, 1, false, false);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // cannot stand in a function that returns one.
        EXPECT_NE(project, nullptr);
        FForm->switchProject(project, false);
        return project;
    }

    // Looks up the layer and the active frame at each call. Tests call it again after a command
    // instead of keeping the reference, so they see the frame that is in place then.
    static TFrame &colorPlane(TProject &project, int32_t layerIndex = 0)
    {
        TProjectLayer &layer = *project.getLayerStack().layers()[size_t(layerIndex)];
        return *layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex());
    }

    static TSelectionState selectionState(const TProject &project)
    {
        TSelectionState state;
        state.active = project.isPixelSelectionEnabled();
        // Pixels are counted only while the selection is on. The map can still exist when it is
        // off, and its contents must not make an inactive selection differ from {false, 0}.
        if (const TBooleanMap *map = project.pixelSelection()->map(); map && state.active)
            for (int32_t y = 0; y < map->height(); ++y)
                for (int32_t x = 0; x < map->width(); ++x)
                    state.selectedPixels += map->getValue(x, y) ? 1 : 0;
        return state;
    }

    // What a selection tool leaves: the selection and the refresh it announces.
    void selectRectangle(TProject &project, const TRectangle &area)
    {
        // The selection is switched on before the map is touched, since map() is used below
        // without a null test.
        ASSERT_TRUE(project.enablePixelSelection(true));
        // Clearing first makes the area replace an earlier selection instead of adding to it.
        project.pixelSelection()->map()->clear();
        project.pixelSelection()->map()->fill(area, true);
        // Records this selection as the state that undo returns to. The tests compare the
        // selection after undo with what this helper left.
        project.backupPixelSelection();
        FForm->handleUiUpdate(TUiUpdateElementsSet{uePixelSelectionChanged});
    }

    // Sends the item's key (press and release) to the work area, as the user would type it.
    void pressKeyOf(const char *name)
    {
        // The key is read from the menu item, not written into the test, so the tests follow the
        // shortcuts in force. The assertions end this helper only; the calling test goes on and is
        // reported as failed.
        QAction *item = FForm->menuItem(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const QKeySequence key = item->shortcut();
        ASSERT_FALSE(key.isEmpty()) << name;
        // Takes the first key combination of the sequence, split into the key and its modifiers as
        // QKeyEvent wants them.
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        // Without the release the key would remain pressed for the code that tracks keys, and a
        // later press could look like a repeat.
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
    }

    void run(const char *name, bool byKey)
    {
        if (byKey)
            pressKeyOf(name);
        else
            FForm->triggerItem(name);
    }

    TDrawingAreaFrame *canvasView() const { return FCanvas->drawingAreaFrame; }

    TProgramTestHome FHome;
    TAppPresets FAppPresets;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    // Receives the address of FDialogs, so it has to be declared after it. Members are destroyed
    // in reverse order, which removes the installer while the service still exists.
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
    TmagnifyWindow *FCanvas = nullptr;
    TAnimationWindow *FPreview = nullptr;
};

// --- selection ---------------------------------------------------------------------------------

struct TSelectionCase {
    const char *name;
    const char *item;
    // False for items without a default key. The loop then skips the run by key, in which
    // pressKeyOf would fail on the empty shortcut.
    bool hasKey;
    // Sets the project up before the command.
    std::function<void(TProject &)> prepare;
    TSelectionState after;
    // The command records one undo step that brings the before state back.
    bool recordsStep;
};

TEST_F(MainFormEditCommandsTest, SelectionCommandsChangeTheSelectionAsOneUndoStep)
{
    // 64 x 48 = 3072 pixels; colour 3 on a 5 x 4 block at (2, 3).
    auto block = [](TProject &project) {
        // x runs from 2 to 6 and y from 3 to 6, which gives 5 * 4 = 20 pixels, the count that the
        // colour cases expect.
        for (int32_t y = 3; y < 7; ++y)
            for (int32_t x = 2; x < 7; ++x)
                colorPlane(project).setPixel(x, y, 3);
    };
    // Rows 0 to 7 hold 64 * 8 = 512 pixels, so inverting them leaves 3072 - 512 = 2560. Inverting
    // a full selection leaves none, and the selection then counts as off, not as on with 0 pixels.
    const TSelectionCase cases[] = {
        {"select all", "miSelectAll", false, [](TProject &) {}, {true, 3072}, true},
        {"select none", "miSelectNone", true,
         [this](TProject &project) { selectRectangle(project, TRectangle::fromValues(1, 1, 10, 10)); }, {false, 0}, true},
        {"invert of a full selection", "miInvertSelection", false,
         [this](TProject &project) { selectRectangle(project, project.getSizeAsRectangle(false)); }, {false, 0}, true},
        {"invert of a part", "miInvertSelection", false,
         [this](TProject &project) { selectRectangle(project, TRectangle::fromValues(0, 0, 64, 8)); }, {true, 2560}, true},
        {"select the foreground colour", "miSelectCurrentForegroundColor", false,
         [block](TProject &project) {
             block(project);
             sharedGlobalUIValues->setForegroundDrawingColor(3);
         },
         {true, 20}, true},
        {"select an absent foreground colour", "miSelectCurrentForegroundColor", false,
         [this, block](TProject &project) {
             block(project);
             // An existing selection shows that the command replaces it: when no pixel has colour
             // 9, the 4 x 4 block is dropped as well.
             selectRectangle(project, TRectangle::fromValues(0, 0, 4, 4));
             sharedGlobalUIValues->setForegroundDrawingColor(9);
         },
         {false, 0}, true},
        {"select what is not transparent", "miSelectNonTransparent", false,
         [block](TProject &project) {
             block(project);
             // With colour 0 transparent, the untouched background drops out and the 20 pixels of
             // the block remain.
             project.getLayerStack().layers().front()->setTransparentColor(0);
         },
         {true, 20}, false},
    };
    for (const TSelectionCase &entry : cases) {
        for (const bool byKey : {false, true}) {
            if (byKey && !entry.hasKey)
                continue;
            SCOPED_TRACE(std::string(entry.name) + (byKey ? " by key" : " by menu"));
            // A new project for each case and route, so neither the selection nor the history
            // carries over.
            TProject *project = newProject();
            entry.prepare(*project);
            // Read after the preparation, which may itself have made a selection. This is the
            // state that undo has to restore.
            const TSelectionState before = selectionState(*project);
            TOperationHistory &history = *project->operationHistory();
            const int32_t steps = history.getCount();
            run(entry.item, byKey);
            EXPECT_EQ(selectionState(*project), entry.after);
            // For a case with false here the history is left unchecked; the case only fixes the
            // resulting selection.
            if (entry.recordsStep) {
                EXPECT_EQ(history.getCount(), steps + 1);
                // Undo and redo go by key even when the command came from the menu, because only
                // the command's own route is being varied.
                pressKeyOf("miUndo");
                EXPECT_EQ(selectionState(*project), before);
                pressKeyOf("miRedo");
                EXPECT_EQ(selectionState(*project), entry.after);
            }
            // The menu follows the selection.
            EXPECT_EQ(FForm->menuItem(QStringLiteral("miCropToSelection"))->isEnabled(), project->isPixelSelectionEnabled());
            // The project has been changed, so closing may ask about saving. The answer has to be
            // in the queue before the close.
            FDialogs.queueMessageResult(mrNo);
            FForm->closeProject(project);
        }
    }
}

TEST_F(MainFormEditCommandsTest, SelectNonTransparentFollowsTheAlphaPlane)
{
    TProject *project = newProject(16, 8);
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TFrame *alpha = project->getLayerStack().layers().front()->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    // Alpha is 0 everywhere except at two pixels, and any value above 0 counts as not transparent:
    // 255 and 1 are both selected, which makes two pixels.
    alpha->fill(0);
    alpha->setPixel(3, 2, 255);
    alpha->setPixel(4, 2, 1);
    FForm->triggerItem("miSelectNonTransparent");
    EXPECT_EQ(selectionState(*project), (TSelectionState{true, 2}));
    // The count alone would not tell which pixels were taken, so the fainter one, with alpha 1, is
    // looked up in the map.
    EXPECT_TRUE(project->pixelSelection()->map()->getValue(4, 2));
}

TEST_F(MainFormEditCommandsTest, ShowSelectionFollowsTheCheckMark)
{
    newProject();
    appPresets.showMaskSelection = true;
    // The preset was written directly, which the menu does not notice. The refresh brings the
    // check mark and the enabled state into line with it.
    FForm->handleUiUpdate(TUiUpdateElementsSet{uePixelSelectionChanged});
    QAction *item = FForm->menuItem(QStringLiteral("miShowMaskSelection"));
    ASSERT_TRUE(item->isChecked());
    // Without a selection there is nothing to show, and the item is off.
    EXPECT_FALSE(item->isEnabled());
    FForm->triggerItem("miSelectAll");
    ASSERT_TRUE(item->isEnabled());
    // Triggered twice: the first turns the preset off, the second on again, so the item acts as a
    // switch in both directions.
    FForm->triggerItem("miShowMaskSelection");
    EXPECT_FALSE(appPresets.showMaskSelection);
    FForm->triggerItem("miShowMaskSelection");
    EXPECT_TRUE(appPresets.showMaskSelection);
}

// --- undo and redo -----------------------------------------------------------------------------

TEST_F(MainFormEditCommandsTest, UndoAllStopsAtAHeldEscape)
{
    TProject *project = newProject();
    TOperationHistory &history = *project->operationHistory();
    // A fresh history: nothing to undo or redo.
    pressKeyOf("shortCutUndoAll");
    // With nothing recorded, both commands must return at once and leave the position at 0.
    pressKeyOf("shortCutRedoAll");
    EXPECT_EQ(history.getPosition(), 0);
    // Four commands, each recording a step. Together with entry 0 that makes the count at least 5,
    // enough to tell one undone step from all of them.
    for (const char *item : {"miSelectAll", "miSelectNone", "miSelectAll", "miSelectNone"})
        FForm->triggerItem(item);
    const int32_t count = history.getCount();
    ASSERT_GE(count, 5);
    // Entry 0 is no operation: the position of the last one is count - 1.
    ASSERT_EQ(history.getPosition(), count - 1);

    // Escape arrives while the first step's messages are processed: the loop ends after it.
    QCoreApplication::postEvent(FForm->panelAppWorkSpace, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    pressKeyOf("shortCutUndoAll");
    // Exactly one step was undone: with a count of 5, the position goes from 4 to 3 and not on to
    // 0.
    EXPECT_EQ(history.getPosition(), count - 2);
    EXPECT_TRUE(TInputUtils::isEscapeDown());

    // Only the press of Escape was delivered, so the key still counts as held. Without this
    // release the next undo-all would stop early again.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
    ASSERT_FALSE(TInputUtils::isEscapeDown());
    pressKeyOf("shortCutUndoAll");
    EXPECT_EQ(history.getPosition(), 0);
    EXPECT_EQ(selectionState(*project), (TSelectionState{false, 0}));
    FForm->triggerItem("shortCutRedoAll");
    EXPECT_EQ(history.getPosition(), count - 1);
    pressKeyOf("miUndo");
    // The last of the four commands was select none. Undoing it alone therefore returns to the
    // full selection before it, 64 * 48 = 3072 pixels.
    EXPECT_EQ(selectionState(*project), (TSelectionState{true, 3072}));
}

// --- clipboard ---------------------------------------------------------------------------------

TEST_F(MainFormEditCommandsTest, PasteOfAnEmptyClipboardRecordsNothing)
{
    TProject *project = newProject();
    TOperationHistory &history = *project->operationHistory();
    ASSERT_TRUE(frameClipboard()->isEmpty());
    const int32_t steps = history.getCount();
    // Neither route may leave an empty floating block or a step in the history that undoes
    // nothing.
    for (const bool byKey : {false, true}) {
        run("miPasteToFloatingSelectionFromClipboard", byKey);
        EXPECT_EQ(history.getCount(), steps);
        EXPECT_FALSE(project->isFloatingSelectionActive());
    }
    // The paste into new layers has the same rule: no step is recorded, and the project keeps its
    // single layer.
    FForm->triggerItem("miPasteToNewLayersFromClipboard");
    EXPECT_EQ(history.getCount(), steps);
    EXPECT_EQ(project->getLayerStack().layers().size(), 1u);
}

TEST_F(MainFormEditCommandsTest, CopyAndPasteMakeAFloatingBlockAsOneStep)
{
    TProject *project = newProject();
    colorPlane(*project).setPixel(5, 5, 7);
    // The 3 x 3 block at (4, 4) covers pixels 4 to 6 both ways and so includes the one drawn at
    // (5, 5). The clipboard has to report the size of this block, not that of the canvas.
    selectRectangle(*project, TRectangle::fromValues(4, 4, 3, 3));
    pressKeyOf("miCopySelectionToClipboard");
    ASSERT_FALSE(frameClipboard()->isEmpty());
    TFrameClipboard::TDetails details;
    ASSERT_TRUE(frameClipboard()->getDetails(details));
    EXPECT_EQ(details.width, 3);
    EXPECT_EQ(details.height, 3);
    TOperationHistory &history = *project->operationHistory();
    // Counted after the copy, so the difference measured below belongs to the paste alone.
    const int32_t steps = history.getCount();
    pressKeyOf("miPasteToFloatingSelectionFromClipboard");
    EXPECT_TRUE(project->isFloatingSelectionActive());
    EXPECT_EQ(history.getCount(), steps + 1);
    pressKeyOf("miUndo");
    EXPECT_FALSE(project->isFloatingSelectionActive());

    // Pasted into new layers: one more layer, gone again with undo.
    FForm->triggerItem("miPasteToNewLayersFromClipboard");
    EXPECT_EQ(project->getLayerStack().layers().size(), 2u);
    pressKeyOf("miUndo");
    EXPECT_EQ(project->getLayerStack().layers().size(), 1u);

    FForm->triggerItem("miEmptyClipboard");
    EXPECT_TRUE(frameClipboard()->isEmpty());
}

TEST_F(MainFormEditCommandsTest, CutWithEveryLayerLockedChangesNothing)
{
    TProject *project = newProject();
    colorPlane(*project).setPixel(5, 5, 7);
    selectRectangle(*project, TRectangle::fromValues(4, 4, 3, 3));
    // This is the project's only layer, so locking it leaves the cut nothing to work on.
    project->getLayerStack().layers().front()->setLocked(true);
    const int32_t steps = project->operationHistory()->getCount();
    pressKeyOf("miCutSelectionToClipboard");
    EXPECT_EQ(colorPlane(*project).getPixel(5, 5), 7);
    EXPECT_EQ(project->operationHistory()->getCount(), steps);
    // The refused cut must not act as a copy either. The clipboard was emptied in SetUp and has to
    // be empty still.
    EXPECT_TRUE(frameClipboard()->isEmpty());
    // Unlocked, the cut takes the pixels away as one step.
    project->getLayerStack().layers().front()->setLocked(false);
    pressKeyOf("miCutSelectionToClipboard");
    // Cut pixels become 0, the value of an untouched pixel in a new project, and the block is now
    // in the clipboard.
    EXPECT_EQ(colorPlane(*project).getPixel(5, 5), 0);
    EXPECT_FALSE(frameClipboard()->isEmpty());
    pressKeyOf("miUndo");
    EXPECT_EQ(colorPlane(*project).getPixel(5, 5), 7);
}

// --- the canvas as a whole ---------------------------------------------------------------------

TEST_F(MainFormEditCommandsTest, CropToSelectionKeepsTheSelectedBlockCentred)
{
    TProject *project = newProject(64, 48);
    // Two different pixels mark opposite corners of the block to be cropped. After the crop they
    // have to lie at (0, 0) and at (39, 19), which fixes both the offset and the size.
    colorPlane(*project).setPixel(10, 20, 5);
    colorPlane(*project).setPixel(49, 39, 6);
    // No selection: nothing happens.
    FForm->triggerItem("miCropToSelection");
    EXPECT_EQ(project->getWidth(false), 64);
    // fromDots takes two corners and includes both: 49 - 10 + 1 = 40 wide and 39 - 20 + 1 = 20
    // high. fromValues, used elsewhere, takes a corner and a size.
    selectRectangle(*project, TRectangle::fromDots(10, 20, 49, 39));
    const int32_t steps = project->operationHistory()->getCount();
    FForm->triggerItem("miCropToSelection");
    ASSERT_EQ(project->getWidth(false), 40);
    ASSERT_EQ(project->getHeight(false), 20);
    EXPECT_EQ(colorPlane(*project).getPixel(0, 0), 5);
    EXPECT_EQ(colorPlane(*project).getPixel(39, 19), 6);
    // The selection has done its work and is off after the crop, so it does not cover the whole
    // new canvas.
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_EQ(project->operationHistory()->getCount(), steps + 1);
    const TFloatPoint center = canvasView()->getZoomCenter();
    // The view centres on the middle of pixel (20, 10).
    EXPECT_EQ(int32_t(center.Fx), 20);
    EXPECT_EQ(int32_t(center.Fy), 10);
    pressKeyOf("miUndo");
    EXPECT_EQ(project->getWidth(false), 64);
    EXPECT_EQ(project->getHeight(false), 48);
    EXPECT_EQ(colorPlane(*project).getPixel(49, 39), 6);
}

// Everything of a project whose size a canvas command changes: the stack's size, each layer's
// frames (size and pixels, every plane), the spare frame, the selection and the history.
struct TCanvasState {
    int32_t width = 0;
    int32_t height = 0;
    // One entry for each frame, ordered by layer, then plane, then frame number. Two states can
    // only be compared because they are gathered in this same order.
    std::vector<QByteArray> frames;
    // Stays empty when the project has no spare frame.
    QByteArray spare;
    TSelectionState selection;
    // The selection mask has a size of its own, which must follow the canvas even while no
    // selection is on.
    TPoint selectionSize;
    int32_t historyPosition = 0;
    bool operator==(const TCanvasState &) const = default;
};

// Prints the number of frames instead of their bytes, which keeps the message of a failed
// comparison readable.
std::ostream &operator<<(std::ostream &out, const TCanvasState &state)
{
    return out << state.width << " x " << state.height << ", " << state.frames.size() << " frames, selection "
               << state.selection << ", at step " << state.historyPosition;
}

QByteArray frameBytes(const TFrame &frame)
{
    // The size goes in front of the pixels, because the pixels alone do not fix the shape: a 2 x 3
    // and a 3 x 2 frame of one colour would otherwise give the same bytes.
    QByteArray bytes = QByteArray::number(frame.width()) + 'x' + QByteArray::number(frame.height()) + ':';
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            bytes.append(char(frame.getPixel(x, y)));
    return bytes;
}

// Runs a canvas command that changes the project's size with each allocation of pixel blocks
// failing in turn. A failure leaves the project as it was and says so once (the memory missing,
// or the undo record that could not be written); a failure the command does not need leaves
// the full result. Undo brings back the state before either way.
TEST_F(MainFormEditCommandsTest, CanvasSizeCommandsWithoutMemoryChangeNothingAndSaySo)
{
    TProject *project = projectManager()->createNewProject(40, 30, 3, true, false);
    ASSERT_NE(project, nullptr);
    FForm->switchProject(project, false);
    ASSERT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame));
    TProjectLayerStack &stack = project->getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i)
        for (int32_t f = 1; f <= 3; ++f)
            for (int32_t y = 0; y < 30; ++y)
                for (int32_t x = 0; x < 40; ++x) {
                    // The value depends on the place, the frame and the layer, so a shifted
                    // picture or two exchanged frames would show up. The largest colour value is
                    // 39 + 87 + 21 + 1 = 148; the alpha values run past 255 and wrap in the cast.
                    stack.layerAt(i)->framePlanes()->getFrame(fctIndexedColor, f)->setPixel(x, y, uint8_t(x + 3 * y + 7 * f + i));
                    stack.layerAt(i)->framePlanes()->getFrame(fctAlpha, f)->setPixel(x, y, uint8_t(x * y + f));
                }
    project->backupActiveFrameData();
    FForm->triggerItem("miEnableSpareFrame");
    // The spare frame is one more set of pixels that the size commands have to change or leave
    // along with the layers, so the test insists on having one.
    ASSERT_NE(project->spareFrame(), nullptr);

    const auto stateOf = [&] {
        TCanvasState state;
        state.width = project->getWidth(false);
        state.height = project->getHeight(false);
        for (int32_t i = 0; i < stack.count(); ++i) {
            TFramePlanes &planes = *stack.layerAt(i)->framePlanes();
            for (const TFrameContainerType type : {fctIndexedColor, fctAlpha})
                for (int32_t f = 1; f <= planes.getFrameCount(); ++f)
                    state.frames.push_back(frameBytes(*planes.getFrame(type, f)));
        }
        // Looked up at each call, since a command may have put another object in its place.
        if (TFramePlanes *spare = project->spareFrame())
            state.spare = frameBytes(*spare->getFrame(fctIndexedColor, 1));
        state.selection = selectionState(*project);
        state.selectionSize = project->pixelSelection()->size();
        state.historyPosition = project->operationHistory()->getPosition();
        return state;
    };
    // Every frame has the size of the stack that walks it.
    const auto expectConsistent = [&] {
        // A command that stopped halfway could leave some frames at the new size and others at the
        // old. Each size is compared with the stack's, and rendering afterwards walks through the
        // data at those sizes.
        for (int32_t i = 0; i < stack.count(); ++i) {
            TFramePlanes &planes = *stack.layerAt(i)->framePlanes();
            EXPECT_EQ(planes.width(), stack.width());
            EXPECT_EQ(planes.height(), stack.height());
            for (const TFrameContainerType type : {fctIndexedColor, fctAlpha})
                for (int32_t f = 1; f <= planes.getFrameCount(); ++f) {
                    EXPECT_EQ(planes.getFrame(type, f)->width(), stack.width());
                    EXPECT_EQ(planes.getFrame(type, f)->height(), stack.height());
                }
        }
        EXPECT_EQ(project->modificationMap()->width(), stack.width());
        EXPECT_EQ(project->modificationMap()->height(), stack.height());
        // The whole picture composed and shown, row by row.
        canvasView()->renderCanvas(-1);
    };

    // Each runs its command with allocation n failing (none for n < 0), counting the allocations
    // asked for meanwhile.
    TAllocationFailure failure;
    // Set by each command from what disarm returns and read by the loop below. A value above n
    // means that allocation n was asked for and did fail.
    int32_t allocationsWhileArmed = 0;
    struct TCommand {
        const char *what;
        std::function<void(int32_t n)> run;
        int32_t width, height;
        const char *noMemoryKey; // the command's own words for it
    };
    const TCommand commands[] = {
        {"crop to selection",
         [&](int32_t n) {
             // The selection covers 24 - 5 + 1 = 20 by 19 - 4 + 1 = 16 pixels. It is made before
             // the failure is armed, so its own allocations are neither counted nor refused.
             selectRectangle(*project, TRectangle::fromDots(5, 4, 24, 19));
             failure.arm(n);
             FForm->triggerItem("miCropToSelection");
             allocationsWhileArmed = failure.disarm();
         },
         20, 16, "STRING_CONST.000D"},
        {"resize",
         [&](int32_t n) {
             // The handler has to be in place before the item is triggered, because the dialog is
             // modal and triggerItem does not return until it closes. n is captured by value, the
             // rest by reference.
             whenModalShows<TDlgResizeProject>(FForm.get(), [&, n](TDlgResizeProject &dialog) {
                 // Switched off so that both sides can be set freely: 70 x 50 does not have the 4
                 // : 3 ratio of the 40 x 30 canvas.
                 dialog.checkBoxAspectRatio->setChecked(false);
                 dialog.spinEditWidth->setValue(70);
                 dialog.spinEditHeight->setValue(50);
                 QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                 // Armed only for the handling of Enter, so that building the dialog and filling
                 // in its fields is not disturbed.
                 failure.arm(n);
                 QCoreApplication::sendEvent(&dialog, &enter);
                 allocationsWhileArmed = failure.disarm();
             });
             FForm->triggerItem("miResizeFrame");
         },
         70, 50, "STRING_CONST.0016"},
    };
    for (const TCommand &command : commands) {
        SCOPED_TRACE(command.what);
        const QString noMemory = getTextValue(QString::fromLatin1(command.noMemoryKey));
        // The state includes the selection, so each command starts from a project without one.
        project->enablePixelSelection(false);
        const TCanvasState before = stateOf();
        // The command as it goes with all the memory it wants.
        command.run(-1);
        // The complete result serves as the yardstick for runs in which an allocation failed but
        // the command still succeeded.
        const TCanvasState after = stateOf();
        ASSERT_EQ(after.width, command.width);
        ASSERT_EQ(after.height, command.height);
        ASSERT_EQ(after.historyPosition, before.historyPosition + 1);
        FForm->triggerItem("miUndo");
        // Undo may bring back the selection that the command started with. Dropping it returns the
        // project to the same starting point for the next run.
        project->enablePixelSelection(false);
        ASSERT_EQ(stateOf().frames, before.frames);

        int32_t refusedForMemory = 0;
        bool failureReached = true;
        // Fails the first allocation, then the second, and so on. If a command asks for 5, the
        // runs with n from 0 to 4 hit the failure; with n = 5 the count is not above n, so that
        // run is complete and ends the loop. The limit of 1000 keeps the loop finite.
        for (int32_t n = 0; failureReached && n < 1000; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            FDialogs.clearCalls();
            command.run(n);
            failureReached = allocationsWhileArmed > n;
            QStringList errors;
            for (const TScriptedDialogService::TCall &call : FDialogs.calls())
                if (call.kind == TScriptedDialogService::ckMessageDlg)
                    errors << call.message.text;
            expectConsistent();
            // The width is enough to tell the outcomes apart: it is 40 before, and the commands
            // make it 20 or 70.
            if (project->getWidth(false) == before.width) {
                TCanvasState now = stateOf();
                // The crop run makes its selection before the failure is armed, so that difference
                // is expected and taken out. Everything else, including the mask's size and the
                // history position, has to match.
                now.selection = before.selection; // the command's own selection
                EXPECT_EQ(now, before);
                EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
                // Counts only the runs whose single message is the command's own text for missing
                // memory. A refusal with another text, such as one about the undo record, is still
                // valid but not counted here.
                refusedForMemory += errors == QStringList{noMemory} ? 1 : 0;
            } else {
                // The failed allocation was one the command could do without, so nothing less than
                // the full result is accepted, and it is then undone for the next turn.
                EXPECT_EQ(stateOf(), after);
                FForm->triggerItem("miUndo");
                project->enablePixelSelection(false);
                EXPECT_EQ(stateOf().frames, before.frames);
            }
            // A fatal assertion inside a helper only leaves that helper. Without this test the
            // sweep would go on with a project in an unknown state.
            if (::testing::Test::HasFatalFailure())
                break;
        }
        // Tells a sweep that ran out of allocations to fail from one that merely reached the
        // limit.
        EXPECT_FALSE(failureReached) << "more allocations than the test tries";
        // At least one run must have been refused for lack of memory; otherwise the failures would
        // have missed the allocations the command depends on.
        EXPECT_GT(refusedForMemory, 0);
    }
}

TEST_F(MainFormEditCommandsTest, CanvasRotationsAndFlipsAreUndoable)
{
    struct TCanvasCase {
        const char *item;
        int32_t width, height;
        // Where the pixel at (1, 0) of the 4 x 3 canvas lands.
        int32_t x, y;
    };
    // On the 4 x 3 canvas a counterclockwise turn takes (x, y) to (y, 3 - x), so (1, 0) lands at
    // (0, 2). Clockwise gives (2 - y, x) = (2, 1), and the half turn gives (3 - x, 2 - y) = (2,
    // 2). All five landing places differ, so no command can pass for another.
    const TCanvasCase cases[] = {
        {"miRotateCanvas90Ccw", 3, 4, 0, 2}, {"miRotateCanvas90Cw", 3, 4, 2, 1}, {"miRotateCanvas180", 4, 3, 2, 2},
        {"miFlipCanvasHorizontal", 4, 3, 2, 0}, {"miFlipCanvasVertical", 4, 3, 1, 2},
    };
    for (const TCanvasCase &entry : cases) {
        SCOPED_TRACE(entry.item);
        TProject *project = newProject(4, 3);
        colorPlane(*project).setPixel(1, 0, 9);
        FForm->triggerItem(entry.item);
        ASSERT_EQ(project->getWidth(false), entry.width);
        ASSERT_EQ(project->getHeight(false), entry.height);
        EXPECT_EQ(colorPlane(*project).getPixel(entry.x, entry.y), 9);
        // The progress display that a command may open has to be finished and removed by the time
        // the command returns.
        EXPECT_TRUE(FForm->FProgressSlots.isEmpty());
        pressKeyOf("miUndo");
        EXPECT_EQ(project->getWidth(false), 4);
        EXPECT_EQ(colorPlane(*project).getPixel(1, 0), 9);
        FDialogs.queueMessageResult(mrNo);
        FForm->closeProject(project);
    }
}

// --- zoom and view -----------------------------------------------------------------------------

TEST_F(MainFormEditCommandsTest, ZoomKeysSetTheirFactorsAndSwapReturns)
{
    newProject(64, 48);
    // The place in this list gives the expected factor: index 0 is zoom 1 and index 9 is zoom 10.
    // The order must therefore not change.
    static const char *const items[] = {"shortCutZoom1", "shortCutZoom2", "shortCutZoom3", "shortCutZoom4",
                                        "shortCutZoom5", "shortCutZoom6", "shortCutZoom7", "shortCutZoom8",
                                        "shortCutZoom9", "shortCutZoom10"};
    for (const bool byKey : {true, false})
        for (int32_t i = 0; i < 10; ++i) {
            SCOPED_TRACE(items[i]);
            run(items[i], byKey);
            // An exact comparison is fine here, because small whole numbers are represented
            // exactly in a float.
            EXPECT_EQ(canvasView()->zoomFactor(), float(i + 1));
        }
    run("shortCutZoom4", true);
    // The swap exchanges the current zoom with this stored one: 4 and 2 become 2 and 4, and a
    // second swap puts both back.
    FForm->ZoomValueZSP = 2.0f;
    pressKeyOf("shortCutSwapZoomLevel");
    EXPECT_EQ(canvasView()->zoomFactor(), 2.0f);
    EXPECT_EQ(FForm->ZoomValueZSP, 4.0f);
    pressKeyOf("shortCutSwapZoomLevel");
    EXPECT_EQ(canvasView()->zoomFactor(), 4.0f);
    EXPECT_EQ(FForm->ZoomValueZSP, 2.0f);
    // One step in and out again.
    pressKeyOf("shortCutZoomIn");
    // The size of the step is left open; it only has to enlarge the view, and zooming out has to
    // undo it exactly.
    EXPECT_GT(canvasView()->zoomFactor(), 4.0f);
    pressKeyOf("shortCutZoomOut");
    EXPECT_EQ(canvasView()->zoomFactor(), 4.0f);
}

TEST_F(MainFormEditCommandsTest, EdgeKeysMoveTheCentreToTheCanvasEdges)
{
    TProject *project = newProject(200, 150);
    // At factor 8 a window of 640 x 480 shows at most about 80 x 60 pixels of the 200 x 150
    // canvas, so there is room to move in every direction.
    canvasView()->setZoomFactorAndCenter(8.0f, TFloatPoint::from(100, 75));
    struct TEdgeCase {
        const char *item;
        // The pixel that has to be in view after the key. The last column is 199 and the last row
        // 149, because the canvas counts from 0.
        double x, y;
    };
    // Each keeps the other coordinate where the previous key left it.
    const TEdgeCase cases[] = {{"shortCutCanvasLeft", 0, 75},
                               {"shortCutCanvasBottom", 0, 149},
                               {"shortCutCanvasRight", 199, 149},
                               {"shortCutCanvasTop", 199, 0}};
    // The order of the cases is part of the test, since the view is not reset in between: it goes
    // from the left edge to the bottom left corner, the bottom right one and then the top right
    // one.
    for (const TEdgeCase &entry : cases) {
        SCOPED_TRACE(entry.item);
        pressKeyOf(entry.item);
        // The visible part in project pixels. Each coordinate that lies on an edge is checked, so
        // an edge reached by an earlier key has to be held as well.
        const TRectangle shown = canvasView()->viewPortProject();
        EXPECT_TRUE(shown.isInArea(int32_t(entry.x), int32_t(entry.y)));
        const TFloatPoint center = canvasView()->getZoomCenter();
        // The view cannot centre beyond the canvas: it shows the edge.
        if (entry.x == 0) {
            EXPECT_EQ(shown.left, 0);
        }
        if (entry.y == 0) {
            EXPECT_EQ(shown.top, 0);
        }
        if (entry.x == 199) {
            EXPECT_EQ(shown.getRight(), 199);
        }
        if (entry.y == 149) {
            EXPECT_EQ(shown.getBottom(), 149);
        }
        EXPECT_LT(center.Fx, 200.0);
    }
    EXPECT_EQ(project->getWidth(false), 200);
}

TEST_F(MainFormEditCommandsTest, GridKeysToggleEntriesAndAskForAGridWhenNoneIsOn)
{
    TProject *project = newProject();
    TGridSettings &grids = *project->gridSettings();
    // The key under test switches the second entry, and the first is needed to see that it stays
    // untouched.
    ASSERT_GE(grids.grids.size(), 2u);
    // Starts with everything off, whatever grids a new project brings, so the first press can only
    // switch one on.
    for (auto &entry : grids.grids)
        entry->enabled = false;
    grids.enabled = false;
    pressKeyOf("shortCutToggleZoomGrid2");
    // The keys are numbered from 1 and the entries from 0, so the key for grid 2 switches
    // grids[1].
    EXPECT_TRUE(grids.grids[1]->enabled);
    EXPECT_FALSE(grids.grids[0]->enabled);
    pressKeyOf("shortCutToggleZoomGrid2");
    EXPECT_FALSE(grids.grids[1]->enabled);

    // Shown with no entry on: the information box, then the grid settings (closed at once here).
    whenModalShows<QWidget>(FForm.get(), [](QWidget &dialog) { dialog.close(); });
    // The handler that closes the dialog was set up before the key, because the press does not
    // return while the modal dialog is open. Closing the settings without choosing an entry still
    // leaves the grid switched on.
    pressKeyOf("miShowZoomGrid");
    EXPECT_TRUE(grids.enabled);
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    // With an entry on, no question.
    grids.grids[0]->enabled = true;
    pressKeyOf("miShowZoomGrid");
    EXPECT_FALSE(grids.enabled);
    pressKeyOf("miShowZoomGrid");
    EXPECT_TRUE(grids.enabled);
    // Still the one message from the first press: switching off and on again with an entry enabled
    // asks nothing.
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
}

// --- tools -------------------------------------------------------------------------------------

TEST_F(MainFormEditCommandsTest, ToolKeysChooseTheirTools)
{
    newProject();
    auto activeTool = [] { return toolManager()->getActiveTool(true)->getId(); };
    pressKeyOf("shortCutPipetteTool");
    EXPECT_EQ(activeTool(), tlPipette);
    pressKeyOf("shortCutMoveCanvas");
    EXPECT_EQ(activeTool(), tlMoveCanvas);
    pressKeyOf("miCrop");
    EXPECT_EQ(activeTool(), tlCrop);
    // The zoom tool goes back to the tool before it.
    FForm->triggerItem("shortCutZoomTool");
    EXPECT_EQ(activeTool(), tlMagnify);
    // Crop was active just before the zoom tool, so the second use of the zoom command returns to
    // it and not to the tool from the start of the test.
    FForm->triggerItem("shortCutZoomTool");
    EXPECT_EQ(activeTool(), tlCrop);
    // Rectangle and oval selection share their key: the second press moves on to the oval.
    FForm->triggerItem("shortCutRectangularSelection");
    EXPECT_EQ(activeTool(), tlRectangleSelection);
    FForm->triggerItem("shortCutRectangularSelection");
    EXPECT_EQ(activeTool(), tlOvalSelection);

    // This setting is global and not among those TearDown puts back. The second toggle checks the
    // way back and also leaves the setting as it was found.
    const bool isolated = magicWandSelection.isolated;
    FForm->triggerItem("shortCutToggleMagicWandSelctionIsolated");
    EXPECT_NE(magicWandSelection.isolated, isolated);
    FForm->triggerItem("shortCutToggleMagicWandSelctionIsolated");
    EXPECT_EQ(magicWandSelection.isolated, isolated);
}

// Two commands of one scope sharing a key are resolved by asking which keeps it; the tools of one
// cycle share theirs on purpose.
TEST_F(MainFormEditCommandsTest, SharedDefaultKeysAreDuplicatesOutsideTheirCycle)
{
    const TKeyboardShortcuts &shortcuts = *keyboardShortcuts();
    // A shortcut is one number, the modifier flags joined with the code of the key. A plain letter
    // such as 'M' is the key without modifiers.
    const TShortCut ctrlG = scCtrl | 'G';
    const TShortCut m = 'M';
    EXPECT_TRUE(shortcuts.hasDuplicate(ctrlG));
    EXPECT_TRUE(shortcuts.hasDuplicate(m));
    // The same holds for the pixel mover's V (the line tools' key) and Ctrl+Shift+C (copy merged
    // and copy brush).
    EXPECT_TRUE(shortcuts.hasDuplicate('V'));
    EXPECT_TRUE(shortcuts.hasDuplicate(scCtrl | scShift | 'C'));
    // Select all shares Ctrl+A with another command of its scope too: the first press asks.
    EXPECT_TRUE(shortcuts.hasDuplicate(scCtrl | 'A'));
    const TKeyboardShortcut zoomTool = shortcuts.findByName(QStringLiteral("shortCutZoomTool"));
    const TKeyboardShortcut rectangle = shortcuts.findByName(QStringLiteral("shortCutRectangularSelection"));
    const TKeyboardShortcut oval = shortcuts.findByName(QStringLiteral("shortCutOvalSelection"));
    // The cycle identifier decides whether sharing is allowed: the two selection tools have the
    // same one and may both use M, while the zoom tool has another and so conflicts with them.
    EXPECT_EQ(rectangle.cycleId, oval.cycleId);
    EXPECT_NE(zoomTool.cycleId, rectangle.cycleId);
    EXPECT_EQ(shortcuts.getDuplicate(zoomTool).shortCut, m);
    // The search has to return the other holder of the key, not the entry it was asked about.
    EXPECT_NE(shortcuts.getDuplicate(zoomTool).name, QStringLiteral("shortCutZoomTool"));
    // The zoom tool keeping M takes it from both selection tools; a selection tool keeping it
    // takes it from the zoom tool alone.
    TKeyboardShortcuts copy;
    // The changes are made in a copy, because the original is the table that the whole program
    // uses.
    copy.assign(shortcuts);
    copy.redefine(rectangle.index, m);
    EXPECT_EQ(copy.findByName(QStringLiteral("shortCutZoomTool")).shortCut, scNone);
    EXPECT_EQ(copy.findByName(QStringLiteral("shortCutOvalSelection")).shortCut, m);
    // Two tools still hold M at this point, but they belong to one cycle, so this does not count
    // as a duplicate.
    EXPECT_FALSE(copy.hasDuplicate(m));
    // Starts again from the unchanged table. After the first change the zoom tool has no key left
    // to compete with, and the reverse case could not be tried.
    copy.assign(shortcuts);
    copy.redefine(zoomTool.index, m);
    EXPECT_EQ(copy.findByName(QStringLiteral("shortCutRectangularSelection")).shortCut, scNone);
    EXPECT_EQ(copy.findByName(QStringLiteral("shortCutOvalSelection")).shortCut, scNone);
    const TKeyboardShortcut group = shortcuts.findByName(QStringLiteral("shortCutGroupSelectedLayers"));
    copy.assign(shortcuts);
    // The same rule for a pair of commands: the one that keeps Ctrl+G leaves the other without a
    // key, and the conflict is gone.
    copy.redefine(group.index, ctrlG);
    EXPECT_EQ(copy.findByName(QStringLiteral("miToggleColorConstraintsIndication")).shortCut, scNone);
    EXPECT_FALSE(copy.hasDuplicate(ctrlG));
}

// --- layers ------------------------------------------------------------------------------------

class MainFormLayerCommandsTest : public MainFormEditCommandsTest {
protected:
    // A project with count animation layers; the second (or the only one) is active and alone
    // selected.
    TProject *layeredProject(int32_t count)
    {
        TProject *project = newProject(16, 12);
        // Counts from 1 because a new project already has one layer; a count of 3 adds two.
        for (int32_t i = 1; i < count; ++i)
            TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame);
        EXPECT_EQ(int32_t(layers(*project).size()), count);
        // With three layers, index 1 is the middle one, so there is a neighbour on either side. A
        // single layer is taken at index 0.
        project->getLayerStack().setActiveLayer(layers(*project)[count > 1 ? 1 : 0].get(), true);
        return project;
    }

    // Returns the stack's own list, not a copy, so it follows later changes. The stack owns the
    // layers, and a pointer taken from here lasts only as long as its layer.
    static const std::vector<std::unique_ptr<TProjectLayer>> &layers(TProject &project)
    {
        return project.getLayerStack().layers();
    }

    static void addEffect(TProject &project, TProjectLayer &layer, bool stackEnabled)
    {
        ASSERT_TRUE(layer.supportsEffects());
        TLayerEffectRenderer *effect = layer.effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, &project, &layer);
        ASSERT_NE(effect, nullptr);
        // Two switches decide about effects: this one belongs to the single effect and is always
        // set here, the other belongs to the whole stack and is given by the caller.
        effect->FEnabled = true;
        layer.effectStack()->setEnableEffects(stackEnabled);
    }
};

TEST_F(MainFormLayerCommandsTest, NewLayerAndItsUndo)
{
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey);
        TProject *project = newProject();
        run("miNewAnimationLayer", byKey);
        ASSERT_EQ(layers(*project).size(), 2u);
        // The new layer has to become the active one, and it is of the type that holds a picture
        // for each frame.
        EXPECT_EQ(project->getLayerStack().getActiveLayer()->layerType(), TProjectLayer::ltMultiFrame);
        pressKeyOf("miUndo");
        EXPECT_EQ(layers(*project).size(), 1u);
        FDialogs.queueMessageResult(mrNo);
        FForm->closeProject(project);
    }
}

TEST_F(MainFormLayerCommandsTest, NextAndPreviousLayerKeysMoveTheActiveLayer)
{
    // Starts from the middle layer, so both keys have somewhere to go. The test asks only that the
    // second key undoes the first, not which way either one moves.
    TProject *project = layeredProject(3);
    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *start = stack.getActiveLayer();
    pressKeyOf("shortCutNextLayer");
    TProjectLayer *next = stack.getActiveLayer();
    EXPECT_NE(next, start);
    pressKeyOf("shortCutPreviousLayer");
    EXPECT_EQ(stack.getActiveLayer(), start);
}

TEST_F(MainFormLayerCommandsTest, AllLayerEffectsEndAlikeFromTheFirstLayersState)
{
    TProject *project = layeredProject(3);
    // The states are on, off, on. The first layer is on, so all three have to go off together;
    // flipping each by itself would give off, on, off.
    addEffect(*project, *layers(*project)[0], true);
    addEffect(*project, *layers(*project)[1], false);
    addEffect(*project, *layers(*project)[2], true);
    pressKeyOf("shortCutToggleAllLayerEffects");
    for (const auto &layer : layers(*project))
        EXPECT_FALSE(layer->effectStack()->enableEffects());
    FForm->triggerItem("shortCutToggleAllLayerEffects");
    for (const auto &layer : layers(*project))
        EXPECT_TRUE(layer->effectStack()->enableEffects());
}

TEST_F(MainFormLayerCommandsTest, LayerEffectsToggleNeedsAnEnabledEffect)
{
    TProject *project = layeredProject(1);
    TProjectLayer &layer = *layers(*project)[0];
    ASSERT_TRUE(layer.supportsEffects());
    // Sets the switch to a known value. With no effect in the stack the key has to leave it on,
    // and only after an effect has been added does the same key turn it off.
    layer.effectStack()->setEnableEffects(true);
    pressKeyOf("shortCutToggleLayerEffects");
    EXPECT_TRUE(layer.effectStack()->enableEffects());
    addEffect(*project, layer, true);
    pressKeyOf("shortCutToggleLayerEffects");
    EXPECT_FALSE(layer.effectStack()->enableEffects());
}

TEST_F(MainFormLayerCommandsTest, LightTableTogglesOfTheActiveAndTheVisibleLayers)
{
    TProject *project = layeredProject(3);
    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *active = stack.getActiveLayer();
    TProjectLayer *hidden = nullptr;
    TProjectLayer *visible = nullptr;
    // The first layer that is not active becomes the hidden one and the next the visible one. The
    // conditional picks which of the two pointers to assign, and with three layers both end up
    // set.
    for (const auto &layer : layers(*project))
        if (layer.get() != active)
            (hidden ? visible : hidden) = layer.get();
    active->enableOnionSkin = true;
    hidden->setVisible(false);
    // The hidden layer starts with its switch off, so a command that wrongly included it would
    // show when the others go back on.
    hidden->enableOnionSkin = false;
    visible->enableOnionSkin = true;
    pressKeyOf("shortCutLightTableToggleAllLayers");
    EXPECT_FALSE(active->enableOnionSkin);
    EXPECT_FALSE(visible->enableOnionSkin);
    EXPECT_FALSE(hidden->enableOnionSkin);
    pressKeyOf("shortCutLightTableToggleAllLayers");
    EXPECT_TRUE(active->enableOnionSkin);
    EXPECT_TRUE(visible->enableOnionSkin);
    EXPECT_FALSE(hidden->enableOnionSkin);
    // The single toggle affects the active layer alone; the visible one keeps the value it got
    // from the key for all layers.
    pressKeyOf("shortCutToggleLightTable");
    EXPECT_FALSE(active->enableOnionSkin);
    EXPECT_TRUE(visible->enableOnionSkin);
    const bool tint = project->lightTableSettings.tint;
    pressKeyOf("shortCutToggleLightTableTintMode");
    EXPECT_NE(project->lightTableSettings.tint, tint);
}

TEST_F(MainFormLayerCommandsTest, VisibilityEndsSoloModeWithoutRestoring)
{
    TProject *project = layeredProject(3);
    TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *active = stack.getActiveLayer();
    FForm->triggerItem("shortCutToggleLayerSoloMode");
    ASSERT_TRUE(stack.isSoloModeEnabled(active->id()));
    for (const auto &layer : layers(*project))
        EXPECT_EQ(layer->isVisible(), layer.get() == active);
    // Solo mode on and off again gives every layer back.
    FForm->triggerItem("shortCutToggleLayerSoloMode");
    for (const auto &layer : layers(*project))
        EXPECT_TRUE(layer->isVisible());

    // Solo mode has hidden the other two layers. The visibility key then hides the active one as
    // well and ends the mode without bringing the others back, so no layer is visible.
    FForm->triggerItem("shortCutToggleLayerSoloMode");
    pressKeyOf("shortCutToggleLayerVisibility");
    EXPECT_FALSE(stack.isSoloModeEnabled(active->id()));
    for (const auto &layer : layers(*project))
        EXPECT_FALSE(layer->isVisible());
    // Solo mode is over: its toggle starts it anew rather than restoring.
    pressKeyOf("shortCutToggleLayerVisibility");
    EXPECT_TRUE(active->isVisible());
    // Had the mode only been paused, this would end it and restore the layers. Instead it has to
    // report solo mode as on.
    FForm->triggerItem("shortCutToggleLayerSoloMode");
    EXPECT_TRUE(stack.isSoloModeEnabled(active->id()));
}

// Redo is offered only while a step lies ahead: at the newest step there is nothing to redo.
TEST_F(MainFormEditCommandsTest, RedoIsOfferedOnlyWithAStepAhead)
{
    TProject *project = newProject();
    QAction *undo = FForm->menuItem(QStringLiteral("miUndo"));
    QAction *redo = FForm->menuItem(QStringLiteral("miRedo"));
    // The enabled states are read only after this call, which brings the items up to date with the
    // history. It is repeated below after each change.
    FForm->miEditClick();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    const int32_t steps = project->operationHistory()->getCount();
    FForm->triggerItem("miSelectAll");
    ASSERT_EQ(project->operationHistory()->getCount(), steps + 1);
    FForm->miEditClick();
    EXPECT_TRUE(undo->isEnabled());
    // The selection is the newest step, so there is something to undo but nothing ahead to redo.
    // Only the undo that follows puts a step ahead.
    EXPECT_FALSE(redo->isEnabled());
    pressKeyOf("miUndo");
    FForm->miEditClick();
    EXPECT_TRUE(redo->isEnabled());
    FDialogs.queueMessageResult(mrNo);
    FForm->closeProject(project);
}

} // namespace
