// Window layouts as the user meets them in the main window: the first start storing the default
// arrangement, a layout applied and captured again, the workspace commands of the View menu and
// the workspace button, the two layout dialogs and the layouts of projects.

#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "../ModalWait.h"
#include "../ProgramTestHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRadioButton>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "mainwindow/ui/DlgAddWindowLayout.h"
#include "mainwindow/ui/DlgWindowLayoutSettings.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/ShortcutDialogs.h"
#include "shell/KeyboardShortcuts.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "shell/ModelStartup.h"
#include "shell/WindowLayout.h"
#include "tools/ui/DlgToolOptions.h"

namespace {

// The entries of two arrangements that differ, for failure messages.
QString differences(const TAppWindowPositions &a, const TAppWindowPositions &b)
{
    // Each unequal entry gives one bracket: its index, then left,top widthxheight with the visible
    // (v) and pinned (p) flags of the first arrangement, a slash, and the same for the second.
    // When all entries are equal the text stays empty, so a failure message with no bracket means
    // that no single entry differs.
    QString text;
    for (int i = 0; i < TAppWindowPositions::wiCount; ++i) {
        const auto &x = a.entry(TAppWindowPositions::TWindowIndex(i));
        const auto &y = b.entry(TAppWindowPositions::TWindowIndex(i));
        if (!x.equals(y))
            text += QStringLiteral("[%1: %2,%3 %4x%5 v%6 p%7 / %8,%9 %10x%11 v%12 p%13] ")
                        .arg(i)
                        .arg(x.left).arg(x.top).arg(x.width).arg(x.height).arg(x.visible).arg(x.pinned)
                        .arg(y.left).arg(y.top).arg(y.width).arg(y.height).arg(y.visible).arg(y.pinned);
    }
    return text;
}

// SetUp brings up the model but neither the layout manager nor the main window; a test calls
// start() for those, after which manager(), run() and the window pointers can be used. Dialogs are
// answered from a script: message boxes through answers queued in FDialogs, modal forms through
// whenShown(), and both must be prepared before the command that opens them, because run() comes
// back after the dialog has closed.
class WindowLayoutCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        // Copied before the model starts, so that TearDown can put back the presets as they were,
        // whatever the start or the test changes in them. The presets are global and would
        // otherwise carry over into the next test.
        FAppPresets = appPresets;
        startUpModel();
        // These three flags are global as well. They are set here to the state of a running
        // program without its home screen, and TearDown sets them once more for whichever test
        // follows.
        applicationClosing = false;
        applicationReady = true;
        homeScreenVisible = false;
    }

    // The program's start with the layouts stored so far.
    void start()
    {
        // The manager is made before the form and ended after it in TearDown, so it exists for the
        // form's whole life.
        initializeWindowLayoutManager();
        FForm = std::make_unique<TMainForm>();
        FCanvas = new TmagnifyWindow(FForm.get());     // owned by the form
        FPreview = new TAnimationWindow(FForm.get());  // owned by the form
        // All five tool windows exist before the form is shown. The first-start test relies on
        // this: when start() returns it expects them to stand in their columns and that
        // arrangement to be stored.
        FForm->setToolWindows(FCanvas, FPreview);
        FPalette = new TDlgFloatingPalette(FForm.get()); // owned by the form
        FLayers = new TDlgLayers(FForm.get());           // owned by the form
        FToolOptions = new TDlgToolOptions(FForm.get()); // owned by the form
        FForm->show();
        settle();
    }

    // Takes down in the reverse order of the start: the form with the windows it owns, then the
    // layout manager, then the model. The end checks come last, when everything has been released,
    // and also receive the messages that no test had queued an answer for.
    void TearDown() override
    {
        // The form is null when a test ended before start(), and then there is nothing to close.
        if (FForm && !applicationClosing) {
            // The answers are queued ahead because the close query may ask several questions in a
            // row, and the number depends on what the test left unsaved. Eight is a generous
            // supply; answers left over do no harm here.
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        // The tool windows go with the form, so FCanvas, FPreview and the other plain pointers
        // dangle from here on.
        FForm.reset();
        finalizeWindowLayoutManager();
        shutDownModel();
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        appPresets = FAppPresets;
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    // Lets the window system's answers to moves and sizes arrive.
    static void settle()
    {
        // Several rounds, because handling one event can post another that a single round may not
        // reach, as when a move leads to a new layout of the window's contents.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Dereferences the global pointer, so it may be called only between start() and TearDown.
    TWindowLayoutManager &manager() { return *windowLayoutManager(); }

    // Triggers a menu item by its object name, as a click would. The action's handlers run inside
    // trigger(), so a modal dialog they open is also finished before this returns. A failed
    // assertion leaves this helper but not the calling test, which goes on.
    void run(const char *item)
    {
        QAction *action = FForm->menuItem(QString::fromLatin1(item));
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isEnabled()) << item;
        action->trigger();
        settle();
    }

    // Runs action on the modal dialog of that class once it shows.
    template <typename TDialog>
    void whenShown(std::function<void(TDialog &)> action)
    {
        // Call this before run(): it merely arms the wait. FShown turns true when the dialog
        // comes, and tests check it afterwards, since the expectations inside the action would
        // otherwise be skipped unnoticed if no dialog appeared.
        FShown = false;
        // A wait of an earlier call whose dialog never came ends here.
        delete FShownWait;
        // The form is the parent, so a wait whose dialog does not come is deleted with the form at
        // the latest. The QPointer then turns null, and deleting it in the next call has no
        // effect.
        const QPointer<QObject> wait = new QObject(FForm.get());
        FShownWait = wait;
        // The action is copied into the callback, as the parameter itself is gone by the time the
        // dialog shows. References the action holds to a test's locals stay good because run()
        // returns within the same test.
        whenModalShows<TDialog>(wait, [this, action](TDialog &dialog) {
            FShown = true;
            action(dialog);
        });
    }
    QPointer<QObject> FShownWait;

    // The texts of the message boxes asked for since the start or since the last
    // FDialogs.clearCalls(), without the other kinds of dialog calls. Tests therefore count
    // questions cumulatively: two asked in one step still count in the next.
    std::vector<QString> messages() const
    {
        std::vector<QString> texts;
        for (const auto &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg)
                texts.push_back(call.message.text);
        return texts;
    }

    // A layout the offscreen screen (800 x 600) holds whole, with sizes the windows accept.
    TAppWindowPositions sampleLayout(int32_t shift) const
    {
        // A window refuses a size outside its limits, and a capture would then differ from the
        // layout applied. Clamping beforehand avoids that: were the layers window at least 180
        // wide, its wished 150 would become 180 here. The limits are read from the live windows,
        // so start() must have run.
        TAppWindowPositions p = sampleLayoutAsWished(shift);
        // The pointers lead into the local p, so the clamping below changes the layout that is
        // returned.
        const std::pair<TWindowPositionSettings *, QWidget *> windows[] = {
            {&p.main, FForm.get()}, {&p.magnify, FCanvas}, {&p.preview, FPreview},
            {&p.floatingPalette, FPalette}, {&p.layers, FLayers}, {&p.toolOptions, FToolOptions}};
        for (const auto &[entry, window] : windows) {
            entry->width = std::clamp(entry->width, window->minimumWidth(), window->maximumWidth());
            entry->height = std::clamp(entry->height, window->minimumHeight(), window->maximumHeight());
        }
        return p;
    }

    // The values stand in the order top, left, width, height, pinned, visible after the leading
    // zero. The layers entry thus lies at x = 40 + shift, y = 100. With the largest shift used,
    // 17, the main window ends at x = 47 + 700 = 747 and y = 37 + 540 = 577, still within 800 x
    // 600. The preview and the tool options are pinned and the palette is hidden, so both flags
    // occur in both states.
    static TAppWindowPositions sampleLayoutAsWished(int32_t shift)
    {
        TAppWindowPositions p;
        p.main = {0, 20 + shift, 30 + shift, 700, 540, false, true};
        p.magnify = {0, 120, 200 + shift, 300, 250, false, true};
        p.preview = {0, 100, 520, 220, 180, true, true};
        p.floatingPalette = {0, 300, 520, 220, 200, false, false};
        p.layers = {0, 100, 40 + shift, 150, 320, false, true};
        p.toolOptions = {0, 430, 40, 150, 120, true, true};
        return p;
    }

    TProject *newProject()
    {
        // The check is an EXPECT because a fatal assertion cannot be used in a function that
        // returns a value; a caller would go on with the null pointer.
        TProject *project = projectManager()->createNewProject(16, 12, 1, false, false);
        EXPECT_NE(project, nullptr);
        return project;
    }

    // Members are destroyed in the reverse of their order here, so the program's home outlasts the
    // others.
    TProgramTestHome FHome;
    TAppPresets FAppPresets;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    // Takes the address of FDialogs and must therefore be declared after it, so that it is also
    // destroyed before it.
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
    // This and the four pointers below are set in start() and belong to the form; they are null
    // until then.
    TmagnifyWindow *FCanvas = nullptr;
    TAnimationWindow *FPreview = nullptr;
    TDlgFloatingPalette *FPalette = nullptr;
    TDlgLayers *FLayers = nullptr;
    TDlgToolOptions *FToolOptions = nullptr;
    // Whether the dialog awaited by the latest whenShown() has come.
    bool FShown = false;
};

// Nothing is stored when this test starts, so the one layout it finds must have been written by
// the start itself.
TEST_F(WindowLayoutCommandsTest, TheFirstStartStoresTheDefaultArrangement)
{
    start();
    ASSERT_EQ(manager().layouts().size(), 1u);
    const TWindowLayout stored = manager().getDefaultLayout();
    EXPECT_EQ(stored.name, TWindowLayoutManager::getDefaultLayoutName());
    EXPECT_TRUE(stored.windowPositions.equals(FForm->captureWindowPositions()))
        << differences(stored.windowPositions, FForm->captureWindowPositions()).toStdString();
    // The tool windows stand in their columns: layers and tool options left, the preview and the
    // palette right of the canvas.
    EXPECT_TRUE(FLayers->isVisible());
    EXPECT_TRUE(FPalette->isVisible());
    EXPECT_TRUE(FPreview->isVisible());
    // Columns are compared by their left edges and not by pixel numbers, which would depend on the
    // screen and on the windows' minimum widths.
    EXPECT_LT(FLayers->x(), FPreview->x());
    EXPECT_EQ(FLayers->x(), FToolOptions->x());
    EXPECT_EQ(FPreview->x(), FPalette->x());
    EXPECT_EQ(QSettings(FHome.filePath(QStringLiteral("config/Vantrel/Karvello 8.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("WindowLayouts/layout_0.name"))
                  .toString(),
              TWindowLayoutManager::getDefaultLayoutName());
    // The workspace panel shows only with a choice of layouts.
    EXPECT_FALSE(FForm->panelWorkspaces->isVisibleTo(FForm.get()));
}

TEST_F(WindowLayoutCommandsTest, ALayoutAppliedAndCapturedIsTheSame)
{
    start();
    // The second pass starts from the layout of the first, so it shows that a changed layout
    // really moves the windows and that the capture does not just return what was there.
    for (int32_t shift : {0, 17}) {
        SCOPED_TRACE(shift);
        const TAppWindowPositions layout = sampleLayout(shift);
        FForm->applyWindowPositions(layout);
        settle();
        const TAppWindowPositions captured = FForm->captureWindowPositions();
        EXPECT_TRUE(captured.equals(layout)) << differences(captured, layout).toStdString();
        // The places are also read from the windows directly. If applying and capturing both
        // swapped left and top, the comparison above would still hold, but this one would fail.
        EXPECT_EQ(FLayers->pos(), QPoint(40 + shift, 100));
        EXPECT_EQ(FForm->geometry().topLeft(), QPoint(30 + shift, 20 + shift));
        EXPECT_TRUE(FPreview->pinnedWindow());
        EXPECT_FALSE(FPalette->isVisible());
        // Applied once more, nothing moves.
        FForm->applyWindowPositions(captured);
        settle();
        EXPECT_TRUE(FForm->captureWindowPositions().equals(layout));
    }
}

TEST_F(WindowLayoutCommandsTest, InvalidEntriesAreNotAppliedButHideTheirWindows)
{
    start();
    FForm->applyWindowPositions(sampleLayout(0));
    settle();
    const QRect mainPlace = FForm->geometry();

    // A main window of 50 pixels: the layout is not applied at all.
    TAppWindowPositions narrow = sampleLayout(10);
    // Hiding the layers window serves as the probe: if the tool windows were handled although the
    // main entry is refused, that window would disappear.
    narrow.main.width = 50;
    narrow.layers.visible = false;
    FForm->applyWindowPositions(narrow);
    settle();
    EXPECT_EQ(FForm->geometry(), mainPlace);
    EXPECT_TRUE(FLayers->isVisible());

    // An all-zero tool window entry hides that window and leaves its place.
    TAppWindowPositions zero = sampleLayout(0);
    // Taken before applying, since the entry of zeros gives no place to compare with.
    const QRect toolPlace = FToolOptions->geometry();
    zero.toolOptions.reset();
    FForm->applyWindowPositions(zero);
    settle();
    EXPECT_FALSE(FToolOptions->isVisible());
    EXPECT_EQ(FToolOptions->geometry(), toolPlace);
}

TEST_F(WindowLayoutCommandsTest, SaveReloadAndTheNeedsSaveMarker)
{
    start();
    const QString defaultName = TWindowLayoutManager::getDefaultLayoutName();
    const QString needsSave = getTextValue(QStringLiteral("STRING_CONST.workSpace.button.hint.needs.save"));
    // The tests ask for the marker to be brought up to date themselves after a move; the commands
    // further down do it on their own, which is why no such call follows run().
    FForm->updateWorkspaceButtonMarker();
    EXPECT_EQ(FForm->btnWorkspaces->toolTip(), defaultName);
    const QRect stored = FLayers->geometry();

    // Moving a tool window makes the layout need saving; reloading puts the window back.
    FLayers->move(stored.x() + 30, stored.y() + 20);
    FForm->updateWorkspaceButtonMarker();
    EXPECT_EQ(FForm->btnWorkspaces->toolTip(), defaultName + needsSave);
    EXPECT_TRUE(FForm->btnWorkspaces->text().endsWith(QLatin1Char('*')));
    run("miReloadWorkspace");
    EXPECT_EQ(FLayers->geometry(), stored);
    EXPECT_EQ(FForm->btnWorkspaces->toolTip(), defaultName);
    EXPECT_FALSE(FForm->btnWorkspaces->text().endsWith(QLatin1Char('*')));

    // Saving stores the moved window in the layout and in the settings file.
    FLayers->move(stored.x() + 30, stored.y() + 20);
    run("miWorkspacesButtonSaveWindowLayout");
    EXPECT_EQ(manager().getDefaultLayout().windowPositions.layers.left, stored.x() + 30);
    EXPECT_EQ(FForm->btnWorkspaces->toolTip(), defaultName);
    // A second manager that has nothing in memory and must read the settings, so a layout changed
    // only in the running manager would be noticed here.
    TWindowLayoutManager reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.getDefaultLayout().windowPositions.layers.left, stored.x() + 30);
}

TEST_F(WindowLayoutCommandsTest, SaveAsAddsOverwritesAfterTheQuestionAndRefusesAnEleventh)
{
    start();
    const QString defaultName = TWindowLayoutManager::getDefaultLayoutName();

    // A new name: added, selected, stored; the panel appears with the second layout.
    FLayers->move(FLayers->x() + 10, FLayers->y());
    whenShown<TDlgAddWindowLayout>([](TDlgAddWindowLayout &dialog) {
        EXPECT_EQ(dialog.comboBoxLayouts->count(), 1);
        dialog.comboBoxLayouts->setEditText(QStringLiteral("Paint"));
        dialog.btnOK->click();
    });
    run("miSaveWindowLayoutAs");
    // Fatal, because without the dialog no layout was added and all that follows would fail for
    // the same reason.
    ASSERT_TRUE(FShown);
    ASSERT_TRUE(manager().exists(QStringLiteral("Paint")));
    EXPECT_EQ(manager().selectedLayoutName(), "Paint");
    // The window was moved by 10 before saving, so this tells a fresh capture apart from a copy of
    // the default layout.
    EXPECT_EQ(manager().get(QStringLiteral("Paint")).windowPositions.layers.left, FLayers->x());
    EXPECT_TRUE(FForm->panelWorkspaces->isVisibleTo(FForm.get()));
    // Menu items count from 1 and the stored keys from 0: the second layout is miUseWindowLayout2
    // here and layout_1 in the settings below.
    EXPECT_EQ(FForm->menuItem(QStringLiteral("miUseWindowLayout2"))->text(), "Paint");
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miUseWindowLayout2"))->isChecked());
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miUseWindowLayout3"))->isVisible());
    EXPECT_EQ(QSettings(FHome.filePath(QStringLiteral("config/Vantrel/Karvello 8.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("WindowLayouts/layout_1.name"))
                  .toString(),
              "Paint");

    // Another existing name with surrounding blanks: the question; No keeps the dialog open,
    // Yes overwrites.
    FLayers->move(FLayers->x() + 10, FLayers->y());
    // Answers are used in the order queued: the first click on OK gets No, the second gets Yes.
    FDialogs.queueMessageResult(mrNo);
    FDialogs.queueMessageResult(mrYes);
    bool stayedOpen = false;
    whenShown<TDlgAddWindowLayout>([&stayedOpen, &defaultName](TDlgAddWindowLayout &dialog) {
        // The blanks must be trimmed before the name is looked up. Otherwise this would be a new
        // name, no question would come and the count below would be three.
        dialog.comboBoxLayouts->setEditText(QStringLiteral("  ") + defaultName + QStringLiteral(" "));
        dialog.btnOK->click();
        stayedOpen = dialog.isVisible();
        dialog.btnOK->click();
    });
    run("miSaveWindowLayoutAs");
    ASSERT_TRUE(FShown);
    EXPECT_TRUE(stayedOpen);
    // Two in all since the start, so saving under the new name earlier asked nothing.
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(manager().layouts().size(), 2u);
    EXPECT_EQ(manager().selectedLayoutName(), defaultName);
    EXPECT_EQ(manager().getDefaultLayout().windowPositions.layers.left, FLayers->x());

    // Ten layouts: the current name still saves, an eleventh is refused with the dialog open.
    for (int i = 3; i <= 10; ++i)
        manager().add(QStringLiteral("L%1").arg(i), FForm->captureWindowPositions());
    // The eight layouts added make ten with the two that were there. Clearing the calls lets the
    // count below begin at zero.
    FDialogs.clearCalls();
    bool refusedOpen = false;
    whenShown<TDlgAddWindowLayout>([&refusedOpen](TDlgAddWindowLayout &dialog) {
        dialog.comboBoxLayouts->setEditText(QStringLiteral("Eleventh"));
        dialog.btnOK->click();
        // Read before Cancel is clicked, since afterwards the dialog is closed in either case.
        refusedOpen = dialog.isVisible();
        dialog.btnCancel->click();
    });
    run("miSaveWindowLayoutAs");
    EXPECT_TRUE(refusedOpen);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.dlgAddWindowLayout.error.tooManyEntries")));
    EXPECT_FALSE(manager().exists(QStringLiteral("Eleventh")));
    // The dialog opens with the selected layout's name, so OK alone saves over it. The limit
    // applies to new names, and the count stays at ten.
    whenShown<TDlgAddWindowLayout>([](TDlgAddWindowLayout &dialog) { dialog.btnOK->click(); });
    run("miSaveWindowLayoutAs");
    EXPECT_EQ(manager().layouts().size(), 10u);
    EXPECT_EQ(FForm->menuItem(QStringLiteral("miWorkspacesButtonUseWindowLayout10"))->text(), "L10");
}

TEST_F(WindowLayoutCommandsTest, SaveAsAssignsTheLayoutToProjectsAsTicked)
{
    start();
    TProject *project = newProject();
    FForm->switchProject(project, false);
    // Cleared after the switch, so that the flag found set below can come only from assigning the
    // layout.
    project->setUnsavedChanges(false);
    whenShown<TDlgAddWindowLayout>([](TDlgAddWindowLayout &dialog) {
        EXPECT_TRUE(dialog.checkBoxAssignToCurrentProject->isEnabled());
        dialog.comboBoxLayouts->setEditText(QStringLiteral("Tiles"));
        dialog.checkBoxAssignToCurrentProject->setChecked(true);
        dialog.checkBoxAssignToTileMapProjects->setChecked(true);
        dialog.btnOK->click();
    });
    run("miSaveWindowLayoutAs");
    EXPECT_EQ(project->windowLayoutName, "Tiles");
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_EQ(manager().tileMapProjectLayoutName(), "Tiles");
    // The box for font projects was left alone, so the tile map choice must not spill over to it.
    EXPECT_TRUE(manager().fontProjectLayoutName().isEmpty());
    // Choosing that name again shows the boxes ticked.
    whenShown<TDlgAddWindowLayout>([](TDlgAddWindowLayout &dialog) {
        EXPECT_EQ(dialog.comboBoxLayouts->currentText(), "Tiles");
        EXPECT_TRUE(dialog.checkBoxAssignToCurrentProject->isChecked());
        EXPECT_TRUE(dialog.checkBoxAssignToTileMapProjects->isChecked());
        EXPECT_FALSE(dialog.checkBoxAssignToFontProjects->isChecked());
        dialog.btnCancel->click();
    });
    run("miSaveWindowLayoutAs");
    EXPECT_TRUE(FShown);
}

TEST_F(WindowLayoutCommandsTest, MenuItemsRecallLayoutsAndProjectsSwitchThem)
{
    start();
    manager().add(QStringLiteral("Paint"), sampleLayout(0));
    // Adding to the manager does not by itself reach the menu; this reads the layouts into the
    // items again.
    FForm->updateWorkspaceControls();

    // A caption with an accelerator mark recalls the layout of the name without it.
    QAction *item = FForm->menuItem(QStringLiteral("miUseWindowLayout2"));
    // Sets a caption with the accelerator mark by hand. The lookup goes by the caption, so without
    // removing the mark it would search for "Pa&int" and find nothing.
    item->setText(QStringLiteral("Pa&int"));
    item->trigger();
    settle();
    EXPECT_EQ(manager().selectedLayoutName(), "Paint");
    EXPECT_EQ(FLayers->pos(), QPoint(40, 100));

    // A project tied to the selected layout: switching to it moves nothing.
    TProject *painting = newProject();
    painting->windowLayoutName = QStringLiteral("Paint");
    // Moved away from the stored (40, 100) on purpose: if the switch applied the layout again, the
    // window would jump back and the next check would fail.
    FLayers->move(60, 110);
    FForm->switchProject(painting, false);
    settle();
    EXPECT_EQ(FLayers->pos(), QPoint(60, 110));
    // From the menu the selected layout is applied again.
    run("miUseWindowLayout2");
    // The same layout chosen from the menu does put the window back, unlike the project switch
    // above, although in both cases it was already selected.
    EXPECT_EQ(FLayers->pos(), QPoint(40, 100));

    // A project without a layout keeps the selected one; one tied to the default switches back.
    TProject *plain = newProject();
    // An empty layout name in a project means no wish, and the selection made before stays in
    // force.
    FForm->switchProject(plain, false);
    EXPECT_EQ(manager().selectedLayoutName(), "Paint");
    TProject *defaultProject = newProject();
    defaultProject->windowLayoutName = TWindowLayoutManager::getDefaultLayoutName();
    FForm->switchProject(defaultProject, false);
    settle();
    EXPECT_EQ(manager().selectedLayoutName(), TWindowLayoutManager::getDefaultLayoutName());
    const TWindowPositionSettings layers = manager().getDefaultLayout().windowPositions.layers;
    EXPECT_EQ(FLayers->geometry(), QRect(layers.left, layers.top, layers.width, layers.height));

    // The workspace button's assign item ties the selected layout to the project and unties it.
    TProject *other = newProject();
    FForm->switchProject(other, false);
    // The flag is cleared so that the check after the command shows that tying the layout marks
    // the project as changed.
    other->setUnsavedChanges(false);
    run("miWorkspacesButtonAssignWorkspace");
    EXPECT_EQ(other->windowLayoutName, TWindowLayoutManager::getDefaultLayoutName());
    EXPECT_TRUE(other->unsavedChanges());
    EXPECT_TRUE(FForm->miWorkspacesButtonAssignWorkspace->isChecked());
    // The same item works as a switch: run again while the project holds the selected layout, it
    // empties the project's name.
    run("miWorkspacesButtonAssignWorkspace");
    EXPECT_TRUE(other->windowLayoutName.isEmpty());
    EXPECT_FALSE(FForm->miWorkspacesButtonAssignWorkspace->isChecked());
}

TEST_F(WindowLayoutCommandsTest, ALayoutKeyGivenAwayInTheDuplicateQuestionStaysGiven)
{
    start();
    const TShortCut ctrlO = scCtrl | 'O';
    manager().add(QStringLiteral("Paint"), sampleLayout(0));
    // This is a copy, so the changed key takes effect only through update(), and in the menu only
    // after the controls are refreshed.
    TWindowLayout paint = manager().get(QStringLiteral("Paint"));
    paint.shortCut = ctrlO;
    manager().update(paint);
    FForm->updateWorkspaceControls();
    TKeyboardShortcuts &keys = *keyboardShortcuts();
    // The open command has Ctrl+O as well. Without this clash no question would come and the test
    // would prove nothing.
    ASSERT_TRUE(keys.hasDuplicate(ctrlO));
    int opened = 0;
    // A counter takes the place of the real command, which would open a project; the old handler
    // has to go before the new one is registered under the name.
    FForm->unregisterCommand("miLoadProject");
    FForm->registerCommand("miLoadProject", [&opened] { ++opened; });

    // The user gives the key to the open command.
    const QString openCaption = keys.findByName(QStringLiteral("miLoadProject")).fullHierarchyCaption;
    // Answered once the question is up, however late its modal loop starts; every question that
    // comes is answered the same way and noted (one that came again would otherwise wait forever).
    QStringList questions;
    // An interval of zero fires on each round of the event loop, including the nested loop of the
    // modal question, which is where the answer has to be given while sendEvent() below has not
    // yet returned.
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *dialog = qobject_cast<TDlgChooseDuplicatedKeyboardShortcut *>(QApplication::activeModalWidget());
        // The timer goes on firing after the answer until the question's loop ends. The property
        // marks the dialog as done, so each question is noted and answered once, and a second
        // question would be a new dialog without the mark.
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        questions << dialog->radioButtonShortCut1->text() + QStringLiteral(" / ") + dialog->radioButtonShortCut2->text();
        // Which of the two buttons stands for the open command is not assumed; its caption
        // decides.
        QRadioButton *open = dialog->radioButtonShortCut1->text() == openCaption ? dialog->radioButtonShortCut1
                                                                                  : dialog->radioButtonShortCut2;
        open->setChecked(true);
        dialog->btnOk->click();
        // The question's loop may still handle a project switch, which reads the layouts into the
        // key set again, before it ends.
        FForm->updateWorkspaceControls();
    });
    answer.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier);
    // Sent straight to the work area, so the test does not depend on which window has the keyboard
    // focus. The question is asked and answered within this call.
    QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
    answer.stop();
    ASSERT_EQ(questions.size(), 1) << questions.join(QLatin1Char('\n')).toStdString();
    // The command may run only after the key event has been dealt with, so its effect is waited
    // for.
    processEventsUntil([&opened] { return opened > 0; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(manager().get(QStringLiteral("Paint")).shortCut, scNone);

    // The layout menu read again from the layouts keeps it so.
    FForm->updateWorkspaceControls();
    EXPECT_EQ(actionShortCut(FForm->menuItem(QStringLiteral("miUseWindowLayout2"))), scNone);
    EXPECT_FALSE(keys.hasDuplicate(ctrlO));
    // The timer is stopped and no answer is prepared: this time the key must lead to the command
    // at once, with no question.
    QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
    EXPECT_EQ(opened, 2);
}

TEST_F(WindowLayoutCommandsTest, ManagingLayoutsWorksOnACopyThatOkPutsBack)
{
    start();
    const QString defaultName = TWindowLayoutManager::getDefaultLayoutName();
    manager().add(QStringLiteral("A"), sampleLayout(0));
    manager().add(QStringLiteral("B"), sampleLayout(5));
    manager().setFontProjectLayoutName(QStringLiteral("B"));
    manager().saveAll();
    TProject *project = newProject();
    FForm->switchProject(project, false);

    // Cancel discards a reorder, a rename and a delete.
    whenShown<TDlgWindowLayoutSettings>([](TDlgWindowLayoutSettings &dialog) {
        // The list shows default, A, B. Dropping row 2 on row 0 gives B, default, A, which is why
        // row 2 is A in the next step. The points are the centres of the entries, as the mouse
        // would give them.
        QListWidget *list = dialog.listBoxLayouts;
        ASSERT_EQ(list->count(), 3);
        dialog.listBoxLayoutsDragDrop(list->visualItemRect(list->item(2)).center(),
                                      list->visualItemRect(list->item(0)).center());
        EXPECT_EQ(list->item(0)->text(), "B");
        list->setCurrentRow(2);
        EXPECT_EQ(dialog.editName->text(), "A");
        dialog.editName->setText(QStringLiteral("Renamed"));
        dialog.btnRename->click();
        // Deletes the entry just renamed. None of the three changes may reach the manager, because
        // the dialog ends with Cancel.
        dialog.btnDelete->click();
        dialog.btnCancel->click();
    });
    run("miWindowLayoutSettings");
    ASSERT_TRUE(FShown);
    ASSERT_EQ(manager().layouts().size(), 3u);
    EXPECT_EQ(manager().layouts()[1].name, "A");
    EXPECT_EQ(manager().layouts()[2].name, "B");

    // The refusals: the default cannot be deleted, a rename must not take an existing name.
    whenShown<TDlgWindowLayoutSettings>([&defaultName](TDlgWindowLayoutSettings &dialog) {
        QListWidget *list = dialog.listBoxLayouts;
        list->setCurrentRow(0);
        EXPECT_EQ(list->currentItem()->text(), defaultName);
        EXPECT_FALSE(dialog.editName->isEnabled());
        dialog.btnDelete->click();
        list->setCurrentRow(1);
        dialog.editName->setText(QStringLiteral("B"));
        // The button is enabled although the name is taken: the clash is found on the click and
        // answered with a message, not prevented beforehand.
        EXPECT_TRUE(dialog.btnRename->isEnabled());
        dialog.btnRename->click();
        EXPECT_EQ(list->count(), 3);
        dialog.btnCancel->click();
    });
    run("miWindowLayoutSettings");
    // The whole list is compared, so it also shows that the reorder, the rename and the delete in
    // the cancelled dialog asked nothing.
    EXPECT_EQ(messages(),
              (std::vector<QString>{
                  getTextValue(QStringLiteral("STRING_CONST.dlgWindowLayoutSettings.error.delete.default")),
                  getTextValue(QStringLiteral("STRING_CONST.dlgWindowLayoutSettings.error.rename.alreadyExists"))}));

    // OK: the reorder (a drop below the last entry targets the last), the rename, the project's
    // layout and the stored section all follow.
    project->setUnsavedChanges(false);
    whenShown<TDlgWindowLayoutSettings>([](TDlgWindowLayoutSettings &dialog) {
        QListWidget *list = dialog.listBoxLayouts;
        // Row 1 is A, and dropping it below the last entry turns default, A, B into default, B, A.
        dialog.listBoxLayoutsDragDrop(list->visualItemRect(list->item(1)).center(),
                                      QPoint(5, list->viewport()->height() - 2));
        // The dragged entry stays the current one, so the rename that follows applies to it and
        // not to B.
        EXPECT_EQ(list->currentItem()->text(), "A");
        dialog.editName->setText(QStringLiteral("Animation"));
        dialog.btnRename->click();
        // The new name must already be offered here, before OK, so the rename has to refresh the
        // two combo boxes as well as the list.
        dialog.comboBoxLayoutOfCurrentProject->setCurrentText(QStringLiteral("Animation"));
        // The first entry stands for no layout, which empties the font project choice set to B at
        // the start of the test.
        dialog.comboBoxLayoutForFontProjects->setCurrentIndex(0);
        dialog.btnOK->click();
    });
    run("miWindowLayoutSettings");
    ASSERT_EQ(manager().layouts().size(), 3u);
    EXPECT_EQ(manager().layouts()[1].name, "B");
    EXPECT_EQ(manager().layouts()[2].name, "Animation");
    EXPECT_TRUE(manager().fontProjectLayoutName().isEmpty());
    EXPECT_EQ(project->windowLayoutName, "Animation");
    EXPECT_TRUE(project->unsavedChanges());
    // The project's layout is applied after OK.
    EXPECT_EQ(manager().selectedLayoutName(), "Animation");
    TWindowLayoutManager reloaded;
    reloaded.load();
    ASSERT_EQ(reloaded.layouts().size(), 3u);
    EXPECT_EQ(reloaded.layouts()[2].name, "Animation");
    EXPECT_EQ(FForm->menuItem(QStringLiteral("miUseWindowLayout3"))->text(), "Animation");
}

TEST_F(WindowLayoutCommandsTest, ResetAsksAndStoresTheDefaultArrangementWhileItIsActive)
{
    start();
    // What start() arranged is the measure: the reset below must lead back to exactly this place.
    const QRect arranged = FLayers->geometry();
    FLayers->move(arranged.x() + 40, arranged.y() + 40);
    FDialogs.queueMessageResult(mrNo);
    run("miSetDefaultWindowLayout");
    EXPECT_EQ(FLayers->pos(), arranged.topLeft() + QPoint(40, 40));

    // Hidden as well as moved, so the reset has to restore both the visibility and the place.
    FLayers->hide();
    FDialogs.queueMessageResult(mrYes);
    run("miSetDefaultWindowLayout");
    EXPECT_TRUE(FLayers->isVisible());
    EXPECT_EQ(FLayers->geometry(), arranged);
    EXPECT_TRUE(manager().getDefaultLayout().windowPositions.equals(FForm->captureWindowPositions()));
    EXPECT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.general.confirm.resetWindowLayout")));
}

TEST_F(WindowLayoutCommandsTest, ShowItemsToggleTheirWindows)
{
    start();
    struct TCase {
        const char *item;
        QWidget *window;
    };
    const TCase cases[] = {{"miShowAnimationWindow", FPreview},
                           {"miShowPaletteWindow", FPalette},
                           {"miShowLayerWindow", FLayers}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        // The loop expects off, then on; a window hidden from the start would turn this round.
        ASSERT_TRUE(c.window->isVisible());
        run(c.item);
        EXPECT_FALSE(c.window->isVisible());
        EXPECT_FALSE(FForm->menuItem(QString::fromLatin1(c.item))->isChecked());
        run(c.item);
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_TRUE(FForm->menuItem(QString::fromLatin1(c.item))->isChecked());
    }
}

TEST_F(WindowLayoutCommandsTest, ShowItemsCarryTheCheckMarksOfTheirWindows)
{
    start();
    const std::pair<const char *, QWidget *> items[] = {{"miShowAnimationWindow", FPreview},
                                                        {"miShowPaletteWindow", FPalette},
                                                        {"miShowLayerWindow", FLayers},
                                                        {"miShowToolOptions", FToolOptions}};
    // Compares with the windows' actual state instead of a fixed value, so the same check serves
    // after every stage. The fatal assertion inside is possible because the lambda returns
    // nothing.
    auto expectChecksFollowWindows = [this, &items](const char *stage) {
        for (const auto &[name, window] : items) {
            QAction *item = FForm->menuItem(QString::fromLatin1(name));
            ASSERT_NE(item, nullptr) << name;
            EXPECT_TRUE(item->isCheckable()) << stage << ' ' << name;
            EXPECT_EQ(item->isChecked(), window->isVisible()) << stage << ' ' << name;
        }
    };
    // The first start shows every window without touching the items.
    for (const auto &[name, window] : items)
        ASSERT_TRUE(window->isVisible()) << name;
    expectChecksFollowWindows("first start");

    // A layout hides the palette and the layers window.
    FForm->applyWindowPositions(sampleLayout(0));
    settle();
    ASSERT_FALSE(FPalette->isVisible());
    ASSERT_TRUE(FPreview->isVisible());
    expectChecksFollowWindows("layout");

    // The windows closed by themselves (title-bar button, window manager).
    auto *closeButton = FToolOptions->findChild<QToolButton *>(QStringLiteral("btnCloseWindow"));
    ASSERT_NE(closeButton, nullptr);
    // Neither this click nor the close() below passes through a menu item, so the check marks can
    // follow only if they are tied to the windows themselves.
    closeButton->click();
    FPreview->close();
    settle();
    EXPECT_FALSE(FToolOptions->isVisible());
    EXPECT_FALSE(FPreview->isVisible());
    expectChecksFollowWindows("closed");

    // The default arrangement shows them all again.
    FDialogs.queueMessageResult(mrYes);
    run("miSetDefaultWindowLayout");
    expectChecksFollowWindows("reset");
    // Checked outright, since the comparison above would also pass if the window and its item had
    // both stayed off.
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miShowAnimationWindow"))->isChecked());
}

TEST_F(WindowLayoutCommandsTest, ClosingStoresTheDefaultLayoutWhileItIsActive)
{
    start();
    FLayers->move(FLayers->x() + 25, FLayers->y());
    // Called directly, so the storing can be tested without closing the program.
    FForm->saveLayoutOnExit();
    EXPECT_EQ(manager().getDefaultLayout().windowPositions.layers.left, FLayers->x());

    // Another layout in use: its positions stay as they were saved.
    manager().add(QStringLiteral("Paint"), sampleLayout(0));
    FForm->useWindowLayout(QStringLiteral("Paint"), false);
    settle();
    FLayers->move(FLayers->x() + 25, FLayers->y());
    FForm->saveLayoutOnExit();
    // 40 is the left edge in sampleLayout(0). The window itself now stands at 65, and storing that
    // would mean the exit overwrites a layout the user saved on purpose.
    EXPECT_EQ(manager().get(QStringLiteral("Paint")).windowPositions.layers.left, 40);
}

TEST_F(WindowLayoutCommandsTest, TheSnapAreaLiesInsideTheWorkArea)
{
    start();
    const TRectangle area = FForm->getWorkspaceAreaAtScreen();
    // The last row inside the area: with top 100 and height 400 it is 499, and the snap line lies
    // one further in, at 498. The same holds for the right edge.
    const int32_t bottom = area.top + area.height - 1;
    const int32_t right = area.left + area.width - 1;
    // The sides look reversed: the line for fsTop lies near the bottom edge and the one for fsLeft
    // near the right edge. Tool windows stand inside the work area, so its left edge is met
    // through the fsRight line, as the drag below does.
    EXPECT_EQ(FForm->getSnapToArea(TBaseForm::fsTop), TRectangle::fromValues(area.left, bottom - 1, FForm->width(), 1));
    EXPECT_EQ(FForm->getSnapToArea(TBaseForm::fsLeft), TRectangle::fromValues(right - 1, area.top, 1, FForm->height()));
    EXPECT_EQ(FForm->getSnapToArea(TBaseForm::fsBottom), TRectangle::fromValues(area.left, area.top + 1, FForm->width(), 1));
    EXPECT_EQ(FForm->getSnapToArea(TBaseForm::fsRight), TRectangle::fromValues(area.left + 1, area.top, 1, FForm->height()));
    // A tool window dragged near the work area's left edge snaps to it.
    const TRectangle snapped =
        FLayers->getSnapPosOnMove(TRectangle::fromValues(area.left + 4, area.top + 50, 150, 200),
                                  TBaseForm::TFormSides{TBaseForm::fsRight});
    // The window was offered 4 pixels from the edge and lands on the snap line at 1, not on the
    // edge itself.
    EXPECT_EQ(snapped.left, area.left + 1);
    // A hidden main window must offer no place to snap to, and the empty rectangle says so.
    FForm->hide();
    EXPECT_TRUE(FForm->getSnapToArea(TBaseForm::fsTop).isEmpty());
}

} // namespace
