// The whole program as a user meets it, started the way the program starts itself: the main
// window with every tool window, projects opened, switched and closed while the windows are shown,
// and every menu command run in each state the program can be in. Modal dialogs and message boxes
// are dismissed as a user would (Escape), so nothing waits for an answer; links and external
// programs go nowhere. Any read of freed memory, leak or undefined behaviour ends the run under
// the sanitizers.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegistryTools.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ui/QtDialogService.h"
#include "fileio/ProjectManager.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "mainwindow/ui/DlgAddWindowLayout.h"
#include "mainwindow/ui/FixedMainMenu.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "shell/ApplicationStartup.h"
#include "shell/WindowLayout.h"
#include "shell/ui/ApplicationMain.h"
#include "shell/ui/DlgIntro.h"
#include "shell/ui/DlgKeyboardShortCuts.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/DlgBrushContainer.h"


namespace {

class ProgramLifetimeWalkTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramLifetimeWalkTest, ProjectsOpenedSwitchedAndClosedWithEveryWindowShown)
{
    FLeaveLastTab = GetParam();
    const QString first = writeProject(QStringLiteral("first.klp"), 64, 48, 3);
    const QString second = writeProject(QStringLiteral("tiles.klp"), 64, 48, 1);
    const QString picture = writePicture(QStringLiteral("picture.png"));
    lookAtEverything();

    TProject *a = open(first);
    ASSERT_NE(a, nullptr);
    showEveryToolWindow();
    lookAtEverything();
    TProject *b = open(second);
    ASSERT_NE(b, nullptr);
    turnIntoTileMap(b);
    showEveryToolWindow();
    lookAtEverything();
    TProject *c = open(picture);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(projectManager()->getCount(), 3);
    showEveryToolWindow();
    lookAtEverything();

    for (TProject *project : {a, b, c, a}) {
        switchTo(project);
        lookAtEverything();
    }

    // One at a time: the tile map, then the picture beside the other project.
    switchTo(b);
    closeCurrentProject();
    EXPECT_FALSE(projectManager()->exists(b));
    lookAtEverything();
    switchTo(c);
    closeCurrentProject();
    EXPECT_FALSE(projectManager()->exists(c));
    lookAtEverything();
    ASSERT_EQ(currentProject, a);

    // Opened again, and the others closed at once.
    b = open(second);
    c = open(picture);
    ASSERT_TRUE(b && c);
    lookAtEverything();
    switchTo(a);
    FAnswerer.answerNo = true;
    FForm->triggerItem("miCloseOtherProjects");
    FAnswerer.answerNo = false;
    EXPECT_EQ(projectManager()->getCount(), 1);
    lookAtEverything();
    ASSERT_EQ(currentProject, a);

    // The last one goes with the brush container showing its "Project" (or "Global") tab.
    TDlgBrushContainer *brushes = brushContainerWindow();
    ASSERT_NE(brushes, nullptr);
    ASSERT_TRUE(brushes->isVisible());
    QTabBar *brushTabs = brushes->TabControlBrushContainerSelection;
    ASSERT_EQ(brushTabs->tabText(FLeaveLastTab ? brushTabs->count() - 1 : 0),
              FLeaveLastTab ? QStringLiteral("Global") : QStringLiteral("Project"));
    closeCurrentProject();
    EXPECT_EQ(projectManager()->getCount(), 0);
    EXPECT_EQ(currentProject, nullptr);
    lookAtEverything();

    // All of them at once.
    a = open(first);
    b = open(second);
    c = open(picture);
    ASSERT_TRUE(a && b && c);
    turnIntoTileMap(b);
    lookAtEverything();
    switchTo(a);
    lookAtEverything();
    FAnswerer.answerNo = true;
    FForm->triggerItem("miCloseAllProjects");
    FAnswerer.answerNo = false;
    EXPECT_EQ(projectManager()->getCount(), 0);
    lookAtEverything();

    // Leaving the program closes it without a question left open.
    FAnswerer.answerNo = true;
    FForm->triggerItem("miQuitApp");
    letTimePass();
    EXPECT_TRUE(applicationClosing);
    EXPECT_FALSE(FForm->isVisible());
}

INSTANTIATE_TEST_SUITE_P(TabsLeft, ProgramLifetimeWalkTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("OnTheLastTab") : std::string("OnTheFirstTab");
                         });

// What the user does that takes the main window away from its controls and gives it back; after
// each, a key typed into the main window reaches the menu and no field catches it.
TEST_F(ProgramLifetimeTest, KeysStayShortcutsAfterTabClicksClosingAndTheTilePalette)
{
    TProject *a = open(writeProject(QStringLiteral("a.klp"), 32, 24, 1));
    TProject *b = open(writeProject(QStringLiteral("b.klp"), 32, 24, 1));
    TProject *c = open(writeProject(QStringLiteral("c.klp"), 32, 24, 1));
    ASSERT_TRUE(a && b && c);
    turnIntoTileMap(c);
    int opened = 0;
    QObject::connect(FForm->menuItem(QStringLiteral("miLoadProject")), &QAction::triggered, [&opened] { ++opened; });

    // A click on a tab, as the mouse gives it.
    auto clickTab = [this](TProject *project) {
        QTabBar *tabs = FForm->projectTabs();
        const QPointF at = tabs->tabRect(FForm->getProjectTabIndex(project)).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent click(type, at, tabs->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(tabs, &click);
        }
        letTimePass();
        ASSERT_EQ(currentProject, project);
    };
    // A key as the window system gives it: to the focused control of the active window.
    auto type = [](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text) {
        QPointer<QWidget> focus = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(focus, nullptr);
        for (const QEvent::Type event : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent press(event, key, modifiers, text);
            if (focus)
                QCoreApplication::sendEvent(focus, &press);
        }
    };
    auto activate = [](QWidget *window) {
        window->activateWindow();
        return processEventsUntil([window] { return QApplication::activeWindow() == window; });
    };
    struct TStep {
        const char *name;
        std::function<void()> action;
    };
    const TStep steps[] = {
        {"a click on a tab", [&] { clickTab(a); }},
        {"a click on the tab of the tile map", [&] { clickTab(c); }},
        {"the tile palette shown", [&] {
             FForm->triggerItem("miShowTilePaletteWindow");
             letTimePass();
         }},
        {"the project closed", [&] { closeCurrentProject(); }},
        {"a click on the tab beside it", [&] { clickTab(b); }},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(activate(FForm.get()));
        step.action();
        if (::testing::Test::HasFatalFailure())
            return;
        // The user turns to the canvas and comes back to the main window.
        ASSERT_TRUE(activate(FForm->findChild<TmagnifyWindow *>()));
        ASSERT_TRUE(activate(FForm.get()));

        const int brushSize = FForm->spinEditBrushSize->value();
        type(Qt::Key_3, Qt::NoModifier, QStringLiteral("3"));
        EXPECT_EQ(FForm->spinEditBrushSize->value(), brushSize);
        const int openedBefore = opened;
        type(Qt::Key_O, Qt::ControlModifier, QString());
        letTimePass(1);
        EXPECT_EQ(opened, openedBefore + 1);
    }
}

// A user's earlier run stored window layouts with keys of their own; the program starts on them.
class ProgramStartOnStoredLayoutsTest : public ProgramLifetimeTest {
protected:
    void SetUp() override
    {
        QDir().mkpath(FHome.filePath("config/Vantrel"));
        QFile file(settingsFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Misc]\n"
                   "appStateVersion=1\n"
                   "[WindowLayouts]\n"
                   "numberOfLayous=2\n"
                   "layout_0.name=Default\n"
                   "layout_0.shortCut=116\n"
                   "layout_0.window.main.left=20\n"
                   "layout_0.window.main.top=30\n"
                   "layout_0.window.main.width=700\n"
                   "layout_0.window.main.height=540\n"
                   "layout_0.window.main.visible=1\n"
                   "layout_1.name=Paint\n"
                   "layout_1.shortCut=16501\n"
                   "layout_1.window.main.left=40\n"
                   "layout_1.window.main.top=30\n"
                   "layout_1.window.main.width=680\n"
                   "layout_1.window.main.height=520\n"
                   "layout_1.window.main.visible=1\n");
        file.close();
        ProgramLifetimeTest::SetUp();
    }

    QString settingsFileName() const { return FHome.filePath("config/Vantrel/Karvello 8.ini"); }

    QVariant storedValue(const QString &key) const
    {
        QSettings settings(settingsFileName(), QSettings::IniFormat);
        return settings.value(key);
    }
};

TEST_F(ProgramStartOnStoredLayoutsTest, TheLayoutsKeepTheirKeysThroughTheStartAndTheEnd)
{
    // The start-up stages, the shortcut update among them, have run.
    letTimePass(6);
    struct TStoredKey {
        const char *layout;
        const char *item;
        TShortCut key;
    };
    const TStoredKey keys[] = {{"Default", "miUseWindowLayout1", 116}, {"Paint", "miUseWindowLayout2", 16501}};
    TWindowLayoutManager *manager = windowLayoutManager();
    ASSERT_NE(manager, nullptr);
    for (size_t i = 0; i < std::size(keys); ++i) {
        const TStoredKey &key = keys[i];
        SCOPED_TRACE(key.layout);
        ASSERT_TRUE(manager->exists(QString::fromLatin1(key.layout)));
        EXPECT_EQ(manager->get(QString::fromLatin1(key.layout)).shortCut, key.key);
        EXPECT_EQ(actionShortCut(FForm->menuItem(QString::fromLatin1(key.item))), key.key);
        EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_%1.shortCut").arg(i)).toInt(), int(key.key));
    }

    // Leaving the program stores the layouts again, keys and all.
    FAnswerer.answerNo = true;
    FForm->triggerItem("miQuitApp");
    letTimePass();
    ASSERT_TRUE(applicationClosing);
    for (size_t i = 0; i < std::size(keys); ++i)
        EXPECT_EQ(storedValue(QStringLiteral("WindowLayouts/layout_%1.shortCut").arg(i)).toInt(), int(keys[i].key))
            << keys[i].layout;
}

// The first start of the program (no arrangement of its windows stored yet), on a file named on
// the command line: the file opens as the current project and shows in the canvas window, as on
// any later start.
class ProgramFirstStartOnAFileTest : public ProgramLifetimeTest {
protected:
    QString fileGivenAtStart() override { return writePicture(QStringLiteral("first.png")); }
    // The splash window stands over the start; its animation lets events and the main window's
    // idle work run between its steps, as its wait does.
    void beforeMainWindow() override
    {
        TDlgIntro::setStepWaitHook([this](int32_t) {
            QCoreApplication::processEvents();
            if (FForm)
                FForm->appOnIdle();
        });
        showSplashWindow();
    }
    void TearDown() override
    {
        ProgramLifetimeTest::TearDown();
        TDlgIntro::setStepWaitHook({});
    }
};

TEST_F(ProgramFirstStartOnAFileTest, TheFileOpensAsTheCurrentProjectInTheCanvas)
{
    letTimePass(8);
    ASSERT_EQ(projectManager()->getCount(), 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    TProject *project = projectManager()->getProject(0);
    EXPECT_EQ(currentProject, project);
    EXPECT_EQ(FForm->projectTabs()->count(), 1);
    EXPECT_EQ(FForm->getProjectTabIndex(project), FForm->projectTabs()->currentIndex());
    bool canvasShown = false;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<TmagnifyWindow *>(window) && !qobject_cast<TfullScreenMagnifyWindow *>(window))
            canvasShown = canvasShown || window->isVisible();
    EXPECT_TRUE(canvasShown);
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miCloseProject"))->isEnabled());
}

// The states the commands run in; each starts the program afresh, so that what one sweep leaves
// behind (tools, toggles, locked layers) does not decide what the next one can do.
enum TProgramState { psNoProject, psPicture, psTileMap, psFloatingSelection };

std::string stateName(TProgramState state)
{
    switch (state) {
    case psNoProject: return "NoProject";
    case psPicture: return "Picture";
    case psTileMap: return "TileMap";
    case psFloatingSelection: return "FloatingSelection";
    }
    return "Unknown";
}

class ProgramCommandsTest : public ProgramLifetimeTest, public ::testing::WithParamInterface<TProgramState> {};

TEST_P(ProgramCommandsTest, EveryEnabledCommandRunsAndTheWindowsStayUsable)
{
    showEveryToolWindow();
    if (GetParam() == psNoProject) {
        // Some commands make a project (from the brush, from the clipboard); it is closed again.
        runEveryCommand(stateName(GetParam()).c_str(), [this] {
            if (projectManager()->getCount() == 0)
                return;
            FAnswerer.answerNo = true;
            FForm->triggerItem("miCloseAllProjects");
            FAnswerer.answerNo = false;
            letTimePass(1);
            ASSERT_EQ(projectManager()->getCount(), 0);
        });
        return;
    }
    TProject *project = GetParam() == psTileMap ? open(writeProject(QStringLiteral("tiles.klp"), 64, 48, 2))
                                                : open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    if (GetParam() == psTileMap)
        turnIntoTileMap(project);
    showEveryToolWindow();
    // Puts the state back: its project current and, for the floating selection, something
    // pasted again (unless a command left the picture where nothing can be pasted; then the
    // command after it runs on the plain picture).
    const auto prepare = [&] {
        if (!projectManager()->exists(project)) {
            FAIL() << "the project was closed";
        }
        if (currentProject != project)
            switchTo(project);
        if (GetParam() != psFloatingSelection || ::testing::Test::HasFatalFailure() ||
            project->isFloatingSelectionActive())
            return;
        for (const char *item : {"miSelectAll", "miCopySelectionToClipboard", "miPasteToFloatingSelectionFromClipboard"})
            FForm->triggerItem(item);
        letTimePass();
    };
    if (GetParam() == psFloatingSelection) {
        prepare();
        ASSERT_TRUE(project->isFloatingSelectionActive());
    }
    runEveryCommand(stateName(GetParam()).c_str(), prepare, project);
}

INSTANTIATE_TEST_SUITE_P(States, ProgramCommandsTest,
                         ::testing::Values(psNoProject, psPicture, psTileMap, psFloatingSelection),
                         [](const ::testing::TestParamInfo<TProgramState> &info) { return stateName(info.param); });


// The palette window as a user meets it in the running program: shown beside the main window,
// activated by the user, edited with its buttons and keys.
class PaletteWindowProgramTest : public ProgramLifetimeTest {
protected:
    TDlgFloatingPalette *showPalette()
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        EXPECT_NE(palette, nullptr);
        if (!palette)
            return nullptr;
        if (!palette->isVisible())
            FForm->triggerItem("miShowPaletteWindow");
        letTimePass();
        EXPECT_TRUE(palette->isVisible());
        return palette;
    }

    // The user clicks into the window: it becomes the active window and gets the keys.
    void activate(QWidget *window)
    {
        window->activateWindow();
        processEventsUntil([window] { return window->isActiveWindow(); });
        ASSERT_TRUE(window->isActiveWindow());
        letTimePass(1);
    }

    static void clickTab(QTabBar *tabs, int index)
    {
        ASSERT_TRUE(tabs->isVisible());
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }

    static void clickSlot(TDlgFloatingPalette &palette, int32_t slot)
    {
        const QPoint at = palette.editArea().grid().getColorSlotRect(slot).center();
        QTest::mouseClick(palette.PaintboxPalette, Qt::LeftButton, Qt::NoModifier, at);
    }

    // The button the window shows for an action.
    static QToolButton *buttonOf(QWidget &window, QAction *action)
    {
        for (QToolButton *button : window.findChildren<QToolButton *>())
            if (button->defaultAction() == action && button->isVisible())
                return button;
        return nullptr;
    }

    // Gives a command of the shortcut dialog's list a key, as the user does: Options, Keyboard
    // shortcuts, pick the row, press the key on the list, OK.
    void assignKey(const QString &command, int key, Qt::KeyboardModifiers modifiers)
    {
        QString shown;
        FAnswerer.answerOnce("TDlgKeyboardShortCuts", [&](QWidget &window) {
            auto &dialog = static_cast<TDlgKeyboardShortCuts &>(window);
            const auto rows = dialog.ListViewShortCuts->findItems(command, Qt::MatchExactly, 1);
            if (rows.size() == 1) {
                dialog.ListViewShortCuts->setCurrentItem(rows.first());
                dialog.ListViewShortCuts->setFocus();
                QTest::keyClick(dialog.ListViewShortCuts, Qt::Key(key), modifiers);
                // The list is filled again with the new key.
                const auto again = dialog.ListViewShortCuts->findItems(command, Qt::MatchExactly, 1);
                if (again.size() == 1)
                    shown = again.first()->text(2);
            }
            dialog.OkBtn->click();
        });
        FForm->triggerItem("miKeyboradShortCuts");
        letTimePass();
        ASSERT_FALSE(shown.isEmpty()) << command.toStdString();
    }

    // A key pressed while the window has the focus.
    static void press(QWidget &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->window(), &window);
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

    // The layers window's plane choice, picked from its list with the mouse: the alpha plane only,
    // or the colour plane with the alpha plane.
    void editAlphaOnly(TProject &project, bool alphaOnly = true)
    {
        TDlgLayers *layers = dlgLayers();
        ASSERT_NE(layers, nullptr);
        if (!layers->isVisible())
            FForm->triggerItem("miShowLayerWindow");
        letTimePass();
        QComboBox *planes = layers->ComboBoxLayerEditSelect;
        ASSERT_TRUE(planes->isVisible() && planes->isEnabled());
        planes->showPopup();
        QAbstractItemView *list = planes->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(list->model()->index(alphaOnly ? 2 : 1, 0)).center());
        letTimePass();
        ASSERT_EQ(project.getLayerStack().getMainEditPlane(), alphaOnly ? fctAlpha : fctIndexedColor);
    }

    // The window with its page tabs, its switch and its grid lies inside the screen's work area.
    static ::testing::AssertionResult insideTheScreen(TDlgFloatingPalette &palette)
    {
        const QRect area = palette.screen()->availableGeometry();
        const QRect frame = palette.frameGeometry();
        if (!area.contains(frame))
            return ::testing::AssertionFailure() << "window " << frame.x() << "," << frame.y() << " " << frame.width()
                                                 << "x" << frame.height() << " in " << area.width() << "x"
                                                 << area.height();
        for (QWidget *control : {static_cast<QWidget *>(palette.tabControlOverallEditSwitch),
                                 static_cast<QWidget *>(palette.PageControlModes->tabBar()),
                                 static_cast<QWidget *>(palette.PaintboxPalette)})
            if (control->isVisible() && !area.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size())))
                return ::testing::AssertionFailure() << control->metaObject()->className() << " off the screen";
        return ::testing::AssertionSuccess();
    }

    // Into the bottom right corner of the work area.
    static void moveIntoTheCorner(QWidget &window)
    {
        const QRect area = window.screen()->availableGeometry();
        const QSize size = window.frameGeometry().size();
        ASSERT_LT(size.width(), area.width());
        window.move(area.right() + 1 - size.width() - 4, area.bottom() + 1 - size.height() - 4);
        ASSERT_TRUE(area.contains(window.frameGeometry()));
    }

    // What the tool window's title bar shows.
    static QString caption(QWidget &window)
    {
        const auto *label = window.findChild<QLabel *>(QStringLiteral("labelTitleBarCaption"));
        return label ? label->text() : QString();
    }

    static TRGBTable8 projectPalette(TProject &project, TFrameContainerType plane = fctIndexedColor)
    {
        const TFramePlanes &planes = *project.getLayerStack().layerAt(0)->framePlanes();
        return *planes.getFrame(plane, project.getActiveFrameIndex())->getRgbTablePtr();
    }
};

// A colour inverted in the palette window is one step of the history and marks the project
// unsaved: the main window's title and the project's tab show it, and closing asks first.
TEST_F(PaletteWindowProgramTest, PaletteEditMarksTheProjectUnsavedAndClosingAsks)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    ASSERT_FALSE(project->unsavedChanges());
    ASSERT_FALSE(FForm->windowTitle().contains(QLatin1Char('*')));

    clickTab(palette->tabControlOverallEditSwitch, 1);
    clickTab(palette->PageControlModes->tabBar(), TDlgFloatingPalette::pgEdit);
    const TRGBTable8 before = projectPalette(*project);
    const int32_t steps = project->operationHistory()->getPosition();
    clickSlot(*palette, 5);
    QToolButton *invert = buttonOf(*palette, palette->ActionInvertColors);
    ASSERT_NE(invert, nullptr);
    ASSERT_TRUE(invert->isEnabled());
    QTest::mouseClick(invert, Qt::LeftButton);
    letTimePass();

    const TRGBTable8 after = projectPalette(*project);
    EXPECT_EQ(after[5].red, 255 - before[5].red);
    EXPECT_EQ(after[5].green, 255 - before[5].green);
    EXPECT_EQ(after[5].blue, 255 - before[5].blue);
    EXPECT_TRUE(after[4] == before[4]);
    EXPECT_EQ(project->operationHistory()->getPosition(), steps + 1);
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miUndo"))->isEnabled());
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_TRUE(FForm->windowTitle().contains(QLatin1Char('*'))) << FForm->windowTitle().toStdString();
    const int tab = FForm->getProjectTabIndex(project);
    ASSERT_GE(tab, 0);
    EXPECT_TRUE(FForm->projectTabs()->tabText(tab).endsWith(QLatin1Char('*')));

    // Closing asks; the user's Escape keeps the project open with its change.
    EXPECT_TRUE(closeAsks(project));
    ASSERT_TRUE(projectManager()->exists(project));
    EXPECT_TRUE(projectPalette(*project)[5] == after[5]);
}

// Keys the user gave to palette-window commands act while the palette window has the focus,
// also keys that a main-window command carries as well; with the main window active again the
// main window's command gets its key back.
TEST_F(PaletteWindowProgramTest, KeysOfPaletteCommandsActWhileThePaletteWindowHasTheFocus)
{
    TProject *project = open(writeProject(QStringLiteral("alpha.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->isAlphaEnabled());
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    // Ctrl+D also drops the pixel selection in the main window.
    ASSERT_EQ(FForm->menuItem(QStringLiteral("miSelectNone"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    assignKey(QStringLiteral("Select all colors"), Qt::Key_D, Qt::ControlModifier);
    assignKey(QStringLiteral("Invert colors"), Qt::Key_F7, Qt::ShiftModifier);
    assignKey(QStringLiteral("Quick color copy"), Qt::Key_F8, Qt::ShiftModifier);
    FForm->triggerItem("miSelectAll");
    letTimePass(1);
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    TOperationHistory &history = *project->operationHistory();

    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 1);
    clickTab(palette->PageControlModes->tabBar(), TDlgFloatingPalette::pgEdit);
    const TRGBTable8 before = projectPalette(*project);
    const int32_t steps = history.getPosition();
    press(*palette, Qt::Key_D, Qt::ControlModifier);
    letTimePass(1);
    EXPECT_EQ(palette->editArea().grid().getSelectionSize(), 256);
    EXPECT_EQ(history.getPosition(), steps) << "the main window's Select none ran";
    EXPECT_TRUE(project->isPixelSelectionEnabled());
    press(*palette, Qt::Key_F7, Qt::ShiftModifier);
    letTimePass();
    const TRGBTable8 inverted = projectPalette(*project);
    for (const size_t i : {0, 17, 255})
        EXPECT_EQ(inverted[i].red, 255 - before[i].red) << i;
    EXPECT_EQ(history.getPosition(), steps + 1);

    // In the main window Ctrl+D is its own again.
    activate(FForm.get());
    FForm->panelAppWorkSpace->setFocus();
    press(*FForm, Qt::Key_D, Qt::ControlModifier);
    letTimePass(1);
    EXPECT_EQ(history.getPosition(), steps + 2);
    EXPECT_TRUE(projectPalette(*project) == inverted);

    // Editing the alpha plane only, the palette window offers no page or button to change a slot:
    // the quick copy key copies the drawing colour's alpha entry onto the slot clicked next.
    editAlphaOnly(*project);
    activate(palette);
    EXPECT_FALSE(palette->PanelBottomControls->isVisible());
    const TRGBTable8 alphaBefore = projectPalette(*project, fctAlpha);
    ASSERT_FALSE(alphaBefore[3] == alphaBefore[9]);
    clickSlot(*palette, 3);
    ASSERT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 3);
    press(*palette, Qt::Key_F8, Qt::ShiftModifier);
    clickSlot(*palette, 9);
    letTimePass();
    const TRGBTable8 alphaAfter = projectPalette(*project, fctAlpha);
    EXPECT_TRUE(alphaAfter[9] == alphaBefore[3]);
    EXPECT_TRUE(alphaAfter[8] == alphaBefore[8]);
}

// Switching to editing, and from the alpha palette back to the colour palette, shows the page
// control and makes the window wider; near the screen's right or bottom edge it stays inside the
// screen's work area, with the page tabs, the switch and the grid in reach.
TEST_F(PaletteWindowProgramTest, GrowingWithItsControlsKeepsTheWindowOnTheScreen)
{
    TProject *project = open(writeProject(QStringLiteral("alpha.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 0);
    letTimePass(1);
    const int32_t pickWidth = palette->width();
    moveIntoTheCorner(*palette);
    letTimePass(1);

    clickTab(palette->tabControlOverallEditSwitch, 1);
    letTimePass();
    ASSERT_TRUE(palette->PageControlModes->isVisible());
    EXPECT_GT(palette->width(), pickWidth) << "the page control needs more room than picking";
    EXPECT_TRUE(insideTheScreen(*palette));
    EXPECT_GE(palette->PaintboxPalette->width(), 48);
    EXPECT_GE(palette->PaintboxPalette->height(), 48);

    // The alpha palette hides the controls; the user makes the window small and puts it into the
    // corner. The colour palette brings the controls back.
    editAlphaOnly(*project);
    ASSERT_FALSE(palette->PanelBottomControls->isVisible());
    palette->resize(palette->minimumSize().expandedTo(QSize(120, 160)));
    letTimePass(1);
    moveIntoTheCorner(*palette);
    letTimePass(1);
    const int32_t alphaWidth = palette->width();
    editAlphaOnly(*project, false);
    ASSERT_TRUE(palette->PageControlModes->isVisible());
    EXPECT_GT(palette->width(), alphaWidth);
    EXPECT_TRUE(insideTheScreen(*palette));
    // Tall enough for the grid beside the pages: no slot below 3 pixels.
    EXPECT_GE(palette->PaintboxPalette->height(), 48);
    EXPECT_GE(palette->PageControlModes->height(), palette->PageControlModes->minimumSizeHint().height());
}

// A window layout stored while the window picked colours, applied while it edits them: the
// window needs more room than the layout gives it and stays inside the screen's work area.
TEST_F(PaletteWindowProgramTest, AWindowLayoutAppliedWhileEditingKeepsTheWindowOnTheScreen)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 0);
    letTimePass(1);
    moveIntoTheCorner(*palette);
    letTimePass(1);
    const QRect pickFrame = palette->frameGeometry();
    FAnswerer.answerOnce("TDlgAddWindowLayout", [](QWidget &window) {
        auto &dialog = static_cast<TDlgAddWindowLayout &>(window);
        dialog.comboBoxLayouts->setEditText(QStringLiteral("Corner"));
        dialog.btnOK->click();
    });
    FForm->triggerItem("miSaveWindowLayoutAs");
    letTimePass();
    QString useItem;
    for (int i = 1; i <= 10 && useItem.isEmpty(); ++i) {
        const QString name = QStringLiteral("miUseWindowLayout%1").arg(i);
        QAction *item = FForm->menuItem(name);
        if (item && item->text().remove(QLatin1Char('&')) == QLatin1String("Corner"))
            useItem = name;
    }
    ASSERT_FALSE(useItem.isEmpty()) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();

    // Editing, somewhere else on the screen.
    clickTab(palette->tabControlOverallEditSwitch, 1);
    letTimePass();
    ASSERT_TRUE(palette->PageControlModes->isVisible());
    ASSERT_GT(palette->frameGeometry().width(), pickFrame.width()) << "editing needs no more room";
    const QRect area = palette->screen()->availableGeometry();
    palette->move(area.topLeft() + QPoint(10, 10));
    letTimePass(1);

    FForm->triggerItem(useItem.toLatin1().constData());
    letTimePass();
    EXPECT_TRUE(palette->isVisible());
    EXPECT_TRUE(palette->isEditAreaActive());
    EXPECT_TRUE(insideTheScreen(*palette));
    EXPECT_GE(palette->PaintboxPalette->height(), 48);
}

// The colour field shows what is typed in upper case, as it shows every colour, and the colour
// typed is the one stored.
TEST_F(PaletteWindowProgramTest, TheColourFieldShowsTypedDigitsInUpperCase)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 0);
    clickSlot(*palette, 5);
    ASSERT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 5);
    QLineEdit *field = palette->editWebColor;
    ASSERT_TRUE(field->isVisible() && field->isEnabled());
    QTest::mouseClick(field, Qt::LeftButton);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("ff8"));
    EXPECT_EQ(field->text(), QStringLiteral("FF8"));
    QTest::keyClicks(field, QStringLiteral("0c0"));
    EXPECT_EQ(field->text(), QStringLiteral("FF80C0"));
    QTest::keyClick(field, Qt::Key_Return);
    letTimePass();
    const TRGBTableEntry stored = projectPalette(*project)[5];
    EXPECT_EQ(stored.red, 0xFF);
    EXPECT_EQ(stored.green, 0x80);
    EXPECT_EQ(stored.blue, 0xC0);
    EXPECT_EQ(field->text(), QStringLiteral("FF80C0"));
}

// On the edit page a right click on the panel of buttons opens the page's colour menu; pasting
// text that holds no palette colours does nothing, without a message box, while palette colours
// paste as a selection waiting for OK.
TEST_F(PaletteWindowProgramTest, TheEditPagesButtonsOfferTheColourMenuAndForeignTextPastesNothing)
{
    TProject *project = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 1);
    clickTab(palette->PageControlModes->tabBar(), TDlgFloatingPalette::pgEdit);
    letTimePass(1);

    // Through the window, which turns the right press into the request for a context menu: on a
    // button that can run (mirror, with slot 5 selected), on one that cannot (with no slot
    // selected) and on the panel beside the buttons.
    QWindow *window = palette->windowHandle();
    ASSERT_NE(window, nullptr);
    int menusShown = 0;
    QObject::connect(palette->PopupMenuColorEdit, &QMenu::aboutToShow, palette, [&menusShown] { ++menusShown; });
    const auto rightClick = [&](QWidget *target, QPoint at) {
        SCOPED_TRACE(target->metaObject()->className());
        const int before = menusShown;
        const QPoint inWindow = window->mapFromGlobal(target->mapToGlobal(at));
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, inWindow);
        letTimePass(1);
        EXPECT_EQ(menusShown, before + 1);
        if (palette->PopupMenuColorEdit->isVisible())
            palette->PopupMenuColorEdit->close();
    };
    clickSlot(*palette, 5);
    QToolButton *flip = buttonOf(*palette, palette->ActionFlipColors);
    ASSERT_NE(flip, nullptr);
    ASSERT_TRUE(flip->isEnabled());
    rightClick(flip, flip->rect().center());
    palette->ActionSelectNone->trigger();
    letTimePass(1);
    ASSERT_FALSE(flip->isEnabled());
    rightClick(flip, flip->rect().center());
    QWidget *page = palette->PageControlModes->currentWidget();
    rightClick(page, QPoint(page->width() - 4, flip->mapTo(page, QPoint(0, 0)).y() + 2));

    const TRGBTable8 before = projectPalette(*project);
    const qsizetype answered = FAnswerer.seen.size();
    QGuiApplication::clipboard()->setText(QStringLiteral("no colours in here"));
    ASSERT_TRUE(palette->ActionPasteColors->isEnabled());
    palette->ActionPasteColors->trigger();
    letTimePass();
    EXPECT_EQ(FAnswerer.seen.size(), answered) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(palette->btnOkCE->isVisible());
    EXPECT_TRUE(projectPalette(*project) == before);

    QGuiApplication::clipboard()->setText(QStringLiteral("PALETTE-SELECTION:3=#FF0000;"));
    palette->ActionPasteColors->trigger();
    letTimePass();
    EXPECT_EQ(FAnswerer.seen.size(), answered);
    EXPECT_TRUE(palette->btnOkCE->isVisible());
    EXPECT_TRUE(palette->editArea().grid().inSelection(3));
}

// In alpha-only editing the window shows alpha values: neither its title nor its information
// line speaks of red, green and blue.
TEST_F(PaletteWindowProgramTest, InAlphaModeTheTitleDoesNotSpeakOfColourChannels)
{
    TProject *project = open(writeProject(QStringLiteral("alpha.klp"), 32, 24, 1));
    ASSERT_NE(project, nullptr);
    TDlgFloatingPalette *palette = showPalette();
    ASSERT_NE(palette, nullptr);
    activate(palette);
    clickTab(palette->tabControlOverallEditSwitch, 1);
    clickTab(palette->PageControlModes->tabBar(), TDlgFloatingPalette::pgRGB);
    const QString rgbHint = getTextValue(QStringLiteral("STRING_CONST.floatingPalette.hint.editRGB"));
    ASSERT_TRUE(caption(*palette).contains(rgbHint)) << caption(*palette).toStdString();

    editAlphaOnly(*project);
    ASSERT_FALSE(palette->PanelBottomControls->isVisible());
    EXPECT_FALSE(caption(*palette).contains(rgbHint)) << caption(*palette).toStdString();
    EXPECT_FALSE(palette->lblColorDetails->text().contains(rgbHint));

    // Back on the colour palette the page's hint returns.
    editAlphaOnly(*project, false);
    EXPECT_TRUE(caption(*palette).contains(rgbHint)) << caption(*palette).toStdString();
}

} // namespace
