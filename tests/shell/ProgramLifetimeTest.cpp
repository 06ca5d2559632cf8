// The whole program as a user meets it, started the way the program starts itself: the main
// window with every tool window, projects opened, switched and closed while the windows are shown,
// and every menu command run in each state the program can be in. Modal dialogs and message boxes
// are dismissed as a user would (Escape), so nothing waits for an answer; links and external
// programs go nowhere. Any read of freed memory, leak or undefined behaviour ends the run under
// the sanitizers.

#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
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

// The menu items that end the state the sweep runs in: closing projects and quitting are steps
// of the lifetime walk instead.
const std::set<std::string> stateEndingItems = {
    "miQuitApp",     "miCloseProject",     "miCloseOtherProjects", "miCloseAllProjects",
    "ptmiCloseProject", "ptmiCloseAllOthers", "ptmiCloseallProjects",
};

// The menu items that save the project: what they record on the way (a floating selection put
// down) is in the file they write, and the project is saved afterwards.
const std::set<std::string> projectSavingItems = {
    "miSaveProject", "miSaveProjectas",   "miSaveModifiedProjects", "miSaveImage",      "miSaveImageAs",
    "miSaveAnimation", "miSaveAnimationAs", "ptmiSaveProject",        "ptmiSaveProjectAs",
};

// Answers every modal window the program opens, the way a user who wants nothing would: Escape,
// then the dialog's own reject, then closing it. A pop-up menu is closed. A test may ask for one
// dialog class to be answered by a handler of its own. With answerNo set, message boxes that
// offer "No" get it (closing a changed project without saving).
class TModalAnswerer : public QObject {
public:
    // Needs the application object (its event dispatcher runs the timer).
    void start()
    {
        FTimer.setInterval(0);
        connect(&FTimer, &QTimer::timeout, this, [this] { tick(); });
        FTimer.start();
    }

    void answerOnce(const char *className, std::function<void(QWidget &)> handler)
    {
        FHandlers[className] = std::move(handler);
    }
    bool answerNo = false;
    // Class name and title of every window answered, for the failure messages.
    QStringList seen;
    // Windows that stayed open after every way of dismissing them.
    QStringList stuck;

private:
    void tick()
    {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            FCurrent = nullptr;
            return;
        }
        if (modal != FCurrent) {
            FCurrent = modal;
            FAttempts = 0;
            seen << QString::fromLatin1(modal->metaObject()->className()) + QStringLiteral(" \"") +
                        modal->windowTitle() + QStringLiteral("\"");
            const auto handler = FHandlers.find(modal->metaObject()->className());
            if (handler != FHandlers.end()) {
                const std::function<void(QWidget &)> action = std::move(handler->second);
                FHandlers.erase(handler);
                action(*modal);
                return;
            }
            if (auto *box = qobject_cast<QMessageBox *>(modal); box && answerNo)
                if (QAbstractButton *no = box->button(QMessageBox::No)) {
                    no->click();
                    return;
                }
        }
        ++FAttempts;
        if (FAttempts == 1) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
            QCoreApplication::sendEvent(target, &escape);
        } else if (FAttempts == 2) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        } else if (FAttempts == 20) {
            stuck << seen.constLast();
            modal->hide();
        }
    }

    QTimer FTimer;
    QPointer<QWidget> FCurrent;
    int FAttempts = 0;
    std::map<std::string, std::function<void(QWidget &)>> FHandlers;
};

// Catches the links the program would hand to the desktop (help pages, news, folders).
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl &url) { opened << url.toString(); }
};

class ProgramLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        FAnswerer.start();
        // The desktop's own files (file types, caches) stay in the test folder too.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            FOldEnvironment.emplace_back(name, qgetenv(name));
            qputenv(name, FHome.filePath(QString::fromLatin1(name)).toUtf8());
        }
        TRegistryTools::setFileTypeFolders(FHome.filePath("data"), FHome.filePath("config"));
        TRegistryTools::setDatabaseRefresher([](const QString &, const QStringList &) {});
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &FUrls, "open");
        copyShippedFiles();

        FAppPresets = appPresets;
        FRecentFiles = recentFiles;
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        // The same steps as the program's own start.
        registerApplicationServices();
        FStarted = true; // a start that fails half-way is torn down as well
        ASSERT_TRUE(initializeApplication({QStringLiteral("karvell")}));
        preferences.checkForUpdates = false;
        registerApplicationDialogs();
        beforeMainWindow();
        FForm = std::make_unique<TMainForm>();
        createToolWindows(*FForm);
        // The file named on the command line is queued before the window shows, as at a real start.
        if (const QString file = fileGivenAtStart(); !file.isEmpty())
            FForm->queueFile(file);
        FForm->resize(1000, 760);
        FForm->show();
        letTimePass();
    }

    // The file the program is started on; none by default.
    virtual QString fileGivenAtStart() { return {}; }
    // What the start does between the preparations and the main window (the splash window).
    virtual void beforeMainWindow() {}

    void TearDown() override
    {
        if (FForm && !applicationClosing) {
            FAnswerer.answerNo = true;
            FForm->FormCloseQuery();
        }
        if (FForm) {
            releaseToolWindowHooks();
            FForm.reset();
        }
        if (FStarted) {
            unregisterApplicationDialogs();
            unregisterApplicationServices();
            finalizeApplication();
        }
        for (const char *scheme : {"http", "https", "file", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        TRegistryTools::setDatabaseRefresher({});
        TRegistryTools::setFileTypeFolders(QString(), QString());
        for (const auto &[name, value] : FOldEnvironment) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        appPresets = FAppPresets;
        recentFiles = FRecentFiles;
        EXPECT_TRUE(FAnswerer.stuck.isEmpty()) << FAnswerer.stuck.join(QLatin1Char('\n')).toStdString();
    }

    // The program folder holds what the build copies beside the program: presets, fonts, help.
    void copyShippedFiles()
    {
        const QString source = QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data");
        const QString target = FHome.filePath("program");
        ASSERT_TRUE(QFileInfo::exists(source + "/project.presets.cfg"));
        QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            const QString copy = target + file.mid(source.size());
            QDir().mkpath(QFileInfo(copy).absolutePath());
            ASSERT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
        }
    }

    // What passes while the user looks: pending events, the main window's idle work and every
    // timer the windows have running, each run once as if its time had come.
    void letTimePass(int rounds = 3)
    {
        for (int round = 0; round < rounds; ++round) {
            processEventsUntil([] { return false; }, 4);
            if (!FForm)
                return;
            FForm->appOnIdle();
            std::vector<QPointer<QTimer>> due;
            for (QWidget *window : QApplication::topLevelWidgets())
                for (QTimer *timer : window->findChildren<QTimer *>())
                    if (timer->isActive())
                        due.emplace_back(timer);
            for (const QPointer<QTimer> &timer : due) {
                if (!timer || !timer->isActive())
                    continue;
                if (timer->isSingleShot())
                    timer->stop();
                QMetaObject::invokeMethod(timer, "timeout");
            }
        }
        processEventsUntil([] { return false; }, 4);
    }

    // Guarded: a step may close a window (the full-screen view goes with its project).
    static std::vector<QPointer<QWidget>> visibleWindows()
    {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && !qobject_cast<QMenu *>(window))
                windows.emplace_back(window);
        return windows;
    }

    // What a user does to a window by looking at it: it is resized, scrolled with the wheel where
    // the pointer rests, gets a key and is painted.
    static void handle(QWidget *window)
    {
        QPointer<QWidget> guard(window);
        const QSize size = window->size();
        window->resize(size + QSize(13, 9));
        if (!guard)
            return;
        window->resize(size);
        for (const QPointF at : {QPointF(size.width() / 2.0, size.height() / 2.0), QPointF(8, 8),
                                 QPointF(size.width() - 8.0, size.height() - 8.0)}) {
            if (!guard)
                return;
            QWidget *under = window->childAt(at.toPoint());
            QWidget *target = under ? under : window;
            const QPointF local = target->mapFrom(window, at);
            for (const int delta : {120, -120}) {
                QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(target, &wheel);
            }
        }
        if (!guard)
            return;
        QWidget *focus = window->focusWidget() ? window->focusWidget() : window;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent shift(type, Qt::Key_Shift, type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier);
            QCoreApplication::sendEvent(focus, &shift);
        }
        if (guard)
            window->grab();
    }

    // One step of the walk: every visible window is handled in every tab it has, and time passes.
    // Each tab bar is left on its first tab, or on its last one with FLeaveLastTab (the brush
    // container on its "Project" or "Global" tab, the palette window editing colours or alpha).
    void lookAtEverything()
    {
        letTimePass();
        for (const QPointer<QWidget> &window : visibleWindows()) {
            if (!window)
                continue;
            std::vector<QPointer<QTabBar>> tabBars;
            for (QTabBar *tabs : window->findChildren<QTabBar *>())
                tabBars.emplace_back(tabs);
            for (const QPointer<QTabBar> &tabs : tabBars) {
                if (!window)
                    break;
                if (!tabs || !tabs->isVisible() || !tabs->isEnabled())
                    continue;
                // The project tabs switch projects: the walk's own steps choose the project.
                const bool projectTabs = tabs == FForm->projectTabs();
                const int before = tabs->currentIndex();
                for (int index = 0; tabs && index < tabs->count(); ++index) {
                    if (!tabs->isTabEnabled(index) || !tabs->isTabVisible(index))
                        continue;
                    tabs->setCurrentIndex(index);
                    processEventsUntil([] { return false; }, 2);
                    if (window)
                        handle(window);
                }
                if (tabs && tabs->count() > 0) {
                    tabs->setCurrentIndex(projectTabs ? before : FLeaveLastTab ? tabs->count() - 1 : 0);
                    processEventsUntil([] { return false; }, 2);
                }
            }
            if (window)
                handle(window);
        }
        letTimePass();
    }

    void showEveryToolWindow()
    {
        for (const char *item : {"miShowAnimationWindow", "miShowPaletteWindow", "miShowLayerWindow",
                                 "miShowBrushContainer", "miShowToolOptions", "miShowTilePaletteWindow"}) {
            QAction *action = FForm->menuItem(QString::fromLatin1(item));
            ASSERT_NE(action, nullptr) << item;
            if (!action->isEnabled() || !action->isVisible())
                continue;
            if (!action->isCheckable() || !action->isChecked())
                FForm->triggerItem(item);
        }
        letTimePass();
    }

    // A project file with a few layers' worth of pixels; a picture as a palette PNG.
    QString writeProject(const QString &name, int32_t width, int32_t height, int32_t frames)
    {
        TProject *project = projectManager()->createNewProject(width, height, frames, true, false);
        EXPECT_NE(project, nullptr);
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    }
    QString writePicture(const QString &name)
    {
        QImage image(48, 32, QImage::Format_Indexed8);
        QList<QRgb> colors;
        for (int i = 0; i < 16; ++i)
            colors << qRgb(i * 16, 255 - i * 16, (i * 40) & 0xFF);
        image.setColorTable(colors);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, uint((x / 4 + y / 4) % 16));
        const QString fileName = FHome.filePath(name);
        EXPECT_TRUE(image.save(fileName, "PNG"));
        return fileName;
    }

    // The project the file opened as (a picture's project has no project file name).
    TProject *open(const QString &fileName)
    {
        const int32_t before = projectManager()->getCount();
        FForm->queueFile(fileName);
        letTimePass();
        EXPECT_EQ(projectManager()->getCount(), before + 1)
            << fileName.toStdString() << "\n" << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        return projectManager()->getCount() == before + 1 ? currentProject : nullptr;
    }

    // Switches to the project through its tab, as a click on it does.
    void switchTo(TProject *project)
    {
        const int index = FForm->getProjectTabIndex(project);
        ASSERT_GE(index, 0);
        FForm->projectTabs()->setCurrentIndex(index);
        letTimePass();
        ASSERT_EQ(currentProject, project);
    }

    void closeCurrentProject()
    {
        FAnswerer.answerNo = true;
        FForm->triggerItem("miCloseProject");
        FAnswerer.answerNo = false;
        letTimePass();
    }

    void turnIntoTileMap(TProject *project)
    {
        switchTo(project);
        FAnswerer.answerOnce("TDlgTileMapEngineSettings", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        FForm->triggerItem("miTurnProjectIntoTileMaps");
        letTimePass();
        ASSERT_TRUE(project->isTileMappingEnabled());
    }

    // Every enabled command of the main menu, the hidden shortcut menu and the pop-up menus, run
    // once; prepare() puts the state back where a command left it. With a project given, each
    // command runs on it as just saved, and one that records a change in its history must leave
    // it marked unsaved (else closing or quitting would drop the change without asking).
    void runEveryCommand(const char *state, const std::function<void()> &prepare, TProject *project = nullptr)
    {
        int run = 0;
        int recorded = 0;
        for (const TMainMenuItemDefinition &row : mainMenuDefinition()) {
            if (!row.name || !*row.name || (row.flags & (mifSeparator | mifPopup)) ||
                stateEndingItems.count(row.name))
                continue;
            prepare();
            if (::testing::Test::HasFatalFailure())
                return;
            QAction *action = FForm->menuItem(QString::fromLatin1(row.name));
            if (!action || action->menu() || !action->isEnabled())
                continue;
            SCOPED_TRACE(std::string(state) + ": " + row.name);
            TOperationHistory *history = project ? project->operationHistory() : nullptr;
            const TProcessedOperation *lastBefore = nullptr;
            int32_t positionBefore = 0;
            if (history) {
                history->markSaved();
                project->setUnsavedChanges(false);
                positionBefore = history->getPosition();
                lastBefore = history->getOperation(positionBefore);
            }
            FForm->triggerItem(row.name);
            ++run;
            letTimePass(1);
            ASSERT_FALSE(applicationClosing) << row.name;
            if (history && projectManager()->exists(project) && !projectSavingItems.count(row.name)) {
                const int32_t position = history->getPosition();
                const TProcessedOperation *last = history->getOperation(position);
                if (last && (position != positionBefore || last != lastBefore) && last->isProjectModification()) {
                    ++recorded;
                    EXPECT_TRUE(project->unsavedChanges()) << row.name << " recorded a change but left the project "
                                                           << "marked as saved";
                }
            }
        }
        lookAtEverything();
        // Most of the menu is available in every state; a handful would mean the window was
        // locked or the sweep went wrong.
        EXPECT_GT(run, 150) << state;
        // Plenty of commands change a project at once (flips, layer commands, colour commands).
        if (project) {
            EXPECT_GT(recorded, 10) << state;
        }
        RecordProperty(std::string("commands ") + state, run);
        RecordProperty(std::string("dialogs answered ") + state, int(FAnswerer.seen.size()));
    }

    TProgramTestHome FHome;
    TUrlCatcher FUrls;
    TQtDialogService FDialogs;
    TDialogServiceInstaller FInstaller{&FDialogs};
    TModalAnswerer FAnswerer;
    std::unique_ptr<TMainForm> FForm;
    bool FLeaveLastTab = false;

private:
    std::vector<std::pair<const char *, QByteArray>> FOldEnvironment;
    TAppPresets FAppPresets;
    QStringList FRecentFiles;
    bool FStarted = false;
};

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
    const qsizetype answered = FAnswerer.seen.size();
    FForm->triggerItem("miCloseProject");
    letTimePass();
    EXPECT_GT(FAnswerer.seen.size(), answered);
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

#include "ProgramLifetimeTest.moc"
