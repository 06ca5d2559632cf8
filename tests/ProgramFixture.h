#pragma once

// The program as a user meets it, started the way the program starts itself: the main window with
// every tool window, in a settings and documents folder of the test's own. Modal dialogs and
// message boxes are dismissed as a user would (Escape), so nothing waits for an answer; links and
// external programs go nowhere. Shared by the test programs that start the whole program (with the
// offscreen platform and on X11). A source that includes it gets the test data folder.

#include <gtest/gtest.h>

#include "ProgramEndChecks.h"
#include "ProgramTestHome.h"
#include "UrlCatcher.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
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
#include <QScopeGuard>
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

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/WidgetTestApplication.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ui/DrawingAreaFrame.h"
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
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgTileMapConnectedProjects.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/Toolbox.h"
#include "tools/ui/DlgBrushContainer.h"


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

    // A handler at once runs the moment the window is seen, inside the answerer's own call,
    // before the window has had any event of its own (the focus among them); it must not open
    // another modal window.
    enum TWhen { afterItsCall, atOnce };
    void answerOnce(const char *className, std::function<void(QWidget &)> handler, TWhen when = afterItsCall)
    {
        FHandlers[className] = THandler{std::move(handler), when};
    }
    // A handler that found no window to answer goes.
    void forget(const char *className) { FHandlers.erase(className); }
    bool answerNo = false;
    // What may happen while a window stands open: run before each answer and again once the window
    // is answered, while its event loop has not returned yet. On a slow machine the program's
    // timers fire in both places; a test that sets this makes them fire there every time.
    std::function<void()> timePasses;
    // While held, the windows are left alone: a handler that waits for the window system to
    // deliver the keys it pressed holds the answerer meanwhile.
    bool held = false;
    // Escape pressed and let go in the window, as a user's key is: a key the program saw go down
    // and never up would stay held for it (Escape held stops the next long job at once).
    static void pressEscapeIn(QWidget &window)
    {
        QPointer<QWidget> target = window.focusWidget() ? window.focusWidget() : &window;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &escape);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target ? static_cast<QObject *>(target.data()) : QCoreApplication::instance(),
                                    &release);
    }

    // Class name and title of every window answered, for the failure messages.
    QStringList seen;
    // Title and text of every message box among them.
    QStringList messages;
    // Windows that stayed open after every way of dismissing them.
    QStringList stuck;
    // The message boxes that came up with no handler of the test's to answer them (and no "No"
    // asked for with answerNo): "<title>: <text>". A message the test did not ask for fails it.
    QStringList unexpected;
    // A sweep over the program's commands or failure points expects message boxes wherever they
    // come, and reads them from seen.
    bool messageBoxesExpected = false;

private:
    // Looks at the windows on every turn of the event loop. What it does to a modal window runs
    // from a queued call, after the timer's own call has returned: a window opened meanwhile (the
    // message a dialog's OK shows, with its own event loop) is then answered as well, where a timer
    // still in its call would not fire again.
    void tick()
    {
        if (FAnswerPending || held)
            return;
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
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                messages << box->windowTitle() + QStringLiteral(": ") + box->text();
            const auto handler = FHandlers.find(modal->metaObject()->className());
            if (handler != FHandlers.end()) {
                THandler action = std::move(handler->second);
                FHandlers.erase(handler);
                if (action.when == atOnce)
                    action.run(*modal);
                else
                    answer(modal, std::move(action.run));
                return;
            }
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                if (answerNo && box->button(QMessageBox::No)) {
                    answer(modal, [](QWidget &window) {
                        if (QAbstractButton *no = static_cast<QMessageBox &>(window).button(QMessageBox::No))
                            no->click();
                    });
                    return;
                }
                if (!messageBoxesExpected)
                    unexpected << box->windowTitle() + QStringLiteral(": ") + box->text();
            }
        }
        ++FAttempts;
        if (FAttempts == 1) {
            answer(modal, pressEscapeIn);
        } else if (FAttempts == 2) {
            answer(modal, [](QWidget &window) {
                if (auto *dialog = qobject_cast<QDialog *>(&window))
                    dialog->reject();
                else
                    window.close();
            });
        } else if (FAttempts == 20) {
            stuck << seen.constLast();
            modal->hide();
        }
    }

    // Runs the step on the window once the timer's call is over, unless the window went first.
    void answer(QWidget *window, std::function<void(QWidget &)> step)
    {
        FAnswerPending = true;
        QMetaObject::invokeMethod(
            this,
            [this, target = QPointer<QWidget>(window), step = std::move(step)] {
                FAnswerPending = false;
                if (timePasses && target)
                    timePasses();
                if (target)
                    step(*target);
                if (timePasses)
                    timePasses();
            },
            Qt::QueuedConnection);
    }

    QTimer FTimer;
    QPointer<QWidget> FCurrent;
    int FAttempts = 0;
    bool FAnswerPending = false;
    struct THandler {
        std::function<void(QWidget &)> run;
        TWhen when = afterItsCall;
    };
    std::map<std::string, THandler> FHandlers;
};

class ProgramLifetimeTest : public ::testing::Test {
protected:
    // The view of the main canvas window (not the full-screen one); null while it is not shown.
    static TDrawingAreaFrame *mainCanvasView()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *canvas = qobject_cast<TmagnifyWindow *>(window);
                canvas && !qobject_cast<TfullScreenMagnifyWindow *>(window) && canvas->isVisible())
                return canvas->drawingAreaFrame;
        return nullptr;
    }

    // The main canvas at a zoom that shows the whole project; null when there is no canvas window.
    static TDrawingAreaFrame *showWhole(const TProject &project, float zoom = 2.0f)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        if (!view)
            return nullptr;
        view->setZoomFactorAndCenter(zoom, TFloatPoint::from(project.getWidth() / 2.0, project.getHeight() / 2.0));
        view->renderCanvas(-1);
        return view;
    }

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
        // Every command of the menus, undo and redo among them, leaves the program in a state
        // whose invariants hold.
        TMainForm::setCommandEndObserver([](const QString &command) { checkInvariantsAfter(command); });
        // The same steps as the program's own start.
        registerApplicationServices();
        FStarted = true; // a start that fails half-way is torn down as well
        ASSERT_TRUE(initializeApplication({QStringLiteral("karvell")}));
        preferences.checkForUpdates = false;
        registerApplicationDialogs();
        beforeMainWindow();
        FForm = createMainWindow();
        // The file named on the command line is queued before the window shows, as at a real start.
        if (const QString file = fileGivenAtStart(); !file.isEmpty())
            FForm->queueFile(file);
        FForm->resize(1000, 760);
        showMainWindow();
    }

    // The main window's first showing and the moments after it.
    virtual void showMainWindow()
    {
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
            // A test's own answer left waiting (collectMessages) does not answer the end's question.
            FAnswerer.forget("QMessageBox");
            FAnswerer.answerNo = true;
            FForm->FormCloseQuery();
        }
        destroyMainWindow(FForm);
        TMainForm::setCommandEndObserver({});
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
        FEndChecks.check(FAnswerer.unexpected);
    }

    // Outside a tool's operation and a modal window, the current project's backups hold exactly
    // its active frame: a tool's preview, Escape and the undo record of the next stroke come from
    // them, so other pixels there would end in the frame (and in no undo step). The selection's
    // backup likewise holds the selection.
    static void checkInvariantsAfter(const QString &command)
    {
        TProject *project = currentProject;
        if (!project || applicationClosing || QApplication::activeModalWidget())
            return;
        if (toolManager() && toolManager()->isOperationRunning())
            return;
        EXPECT_TRUE(project->isActiveFrameBackupCurrent()) << command.toStdString();
        EXPECT_TRUE(project->activeFrameBackupMatches())
            << command.toStdString() << " left the backups holding other pixels than the active frame";
        EXPECT_TRUE(project->isPixelSelectionBackupCurrent()) << command.toStdString();
        EXPECT_TRUE(project->pixelSelectionBackupMatches())
            << command.toStdString() << " left the selection's backup holding another selection";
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
            fireTheProgramsTimers();
        }
        processEventsUntil([] { return false; }, 4);
    }

    // The idle work and every running timer of the program's windows, as if their time had come.
    void fireTheProgramsTimers()
    {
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
    QString writeProject(const QString &name, int32_t width, int32_t height, int32_t frames, bool alpha = true)
    {
        TProject *project = projectManager()->createNewProject(width, height, frames, alpha, false);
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

    // Picks the file in a shown file dialog and accepts it, as a user typing its name and pressing
    // Enter does. The dialog writes a chosen name into its name field only while the field has no
    // focus, so the focus goes first.
    static void chooseFileIn(QFileDialog &dialog, const QString &fileName)
    {
        if (QWidget *focus = dialog.focusWidget())
            focus->clearFocus();
        dialog.selectFile(fileName);
        QMetaObject::invokeMethod(&dialog, "accept");
    }

    // The next file dialog chooses fileName, as a user picking it would.
    void chooseInNextFileDialog(const QString &fileName)
    {
        FAnswerer.answerOnce("QFileDialog", [fileName](QWidget &window) {
            auto &dialog = static_cast<QFileDialog &>(window);
            chooseFileIn(dialog, fileName);
        });
    }

    // The message boxes shown since the answerer had seen that many windows.
    int32_t messageBoxesSince(qsizetype seen) const
    {
        int32_t count = 0;
        for (qsizetype i = seen; i < FAnswerer.seen.size(); ++i)
            count += FAnswerer.seen[i].startsWith(QLatin1String("QMessageBox")) ? 1 : 0;
        return count;
    }

    // The next message box is expected (with a text that contains the one given), and dismissed as a
    // user's Escape would.
    void expectMessageBox(const QString &containing = QString())
    {
        FAnswerer.answerOnce("QMessageBox", [this, containing](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            if (!box.text().contains(containing))
                FAnswerer.unexpected << box.windowTitle() + QStringLiteral(": ") + box.text();
            TModalAnswerer::pressEscapeIn(window);
        });
    }

    // The texts of the message boxes the program shows from now on (each one is dismissed).
    void collectMessages()
    {
        FMessages.clear();
        collectNextMessage();
    }
    void collectNextMessage()
    {
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            FMessages << box.text();
            box.done(QMessageBox::Ok);
            collectNextMessage();
        });
    }

    // A quantisation dialog is confirmed as it stands.
    void confirmNextQuantization()
    {
        FAnswerer.answerOnce("TDlgColorQuantization", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
    }

    // A project file of one layer without alpha, written and opened through the program: saved,
    // so any change marks it.
    TProject *openProject(int32_t width, int32_t height, int32_t frames = 1)
    {
        TProject *project = open(writeProject(QStringLiteral("work.klp"), width, height, frames, false));
        if (project) {
            EXPECT_FALSE(project->unsavedChanges());
        }
        return project;
    }

    // A menu command, then the moment after it.
    void run(const char *item)
    {
        FForm->triggerItem(item);
        letTimePass(1);
    }

    // Closing the project asks; the user's Escape keeps it open with its changes. The question is
    // expected (another message is not).
    bool closeAsks(TProject *project)
    {
        const qsizetype answered = FAnswerer.seen.size();
        expectQuestion();
        FForm->triggerItem("miCloseProject");
        letTimePass();
        FAnswerer.forget("QMessageBox");
        return projectManager()->exists(project) && FAnswerer.seen.size() > answered;
    }

    // The next message box may be a question of saving (one with a "No"), which the user's Escape
    // answers; any other box is one nobody expected. A test that sees no question comes forgets
    // the expectation (FAnswerer.forget).
    void expectQuestion()
    {
        FAnswerer.answerOnce("QMessageBox", [this](QWidget &window) {
            auto &box = static_cast<QMessageBox &>(window);
            if (!box.button(QMessageBox::No))
                FAnswerer.unexpected << box.windowTitle() + QStringLiteral(": ") + box.text();
            TModalAnswerer::pressEscapeIn(window);
        });
    }

    // The logical paint-box position of the middle of the first device pixel of a project pixel.
    static QPointF paintBoxPositionOf(TDrawingAreaFrame &view, TFloatPoint pixel)
    {
        const TPoint canvas = view.projectToCanvas(pixel);
        const double ratio = view.canvasPixelRatio();
        return {(canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio};
    }

    // A mouse event on the canvas's paint box over a project pixel, with the modifiers the
    // keyboard holds.
    static void canvasMouse(TDrawingAreaFrame &view, QEvent::Type type, Qt::MouseButton button,
                            Qt::MouseButtons buttons, TFloatPoint pixel,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *box = view.paintBox();
        const QPointF at = paintBoxPositionOf(view, pixel);
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(box, &event);
    }

    // The same on the main canvas window.
    static void mouseAt(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, TPoint pixel,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        canvasMouse(*view, type, button, buttons, TFloatPoint::from(pixel.x, pixel.y), modifiers);
    }

    // A drag on the main canvas with the button along a straight line, pixel by pixel.
    static void drag(TPoint from, TPoint to, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from, modifiers);
        mouseAt(QEvent::MouseButtonPress, button, button, from, modifiers);
        const int32_t steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (int32_t i = 1; i <= steps; ++i)
            mouseAt(QEvent::MouseMove, Qt::NoButton, button,
                    TPoint(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps), modifiers);
        mouseAt(QEvent::MouseButtonRelease, button, Qt::NoButton, to, modifiers);
    }

    // The tool chosen in the toolbox, as a click on its button does.
    void chooseTool(TToolIdentifier tool)
    {
        ASSERT_NE(FForm->toolbox, nullptr);
        FForm->toolbox->selectTool(tool);
        letTimePass(1);
        ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tool);
    }

    // A mouse event on the main canvas over the project pixel at the fractions of its shown part.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, double fx, double fy)
    {
        TDrawingAreaFrame *frame = mainCanvasView();
        ASSERT_NE(frame, nullptr);
        const TRectangle shown = frame->visibleProjectArea();
        ASSERT_FALSE(shown.isEmpty());
        canvasMouse(*frame, type, button, buttons,
                    TFloatPoint::from(shown.left + int32_t(shown.width * fx), shown.top + int32_t(shown.height * fy)));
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

    // The host, a tile-map project, takes the only other open tile-map project into its connected
    // projects through its window, and Yes joins the member's tiles to the host's.
    void connectTheOtherTileMapProject(TProject *host)
    {
        switchTo(host);
        FAnswerer.answerOnce("TDlgTileMapConnectedProjects", [this](QWidget &window) {
            auto &dialog = static_cast<TDlgTileMapConnectedProjects &>(window);
            ASSERT_EQ(dialog.ComboBoxProjectsToAdd->count(), 1);
            FAnswerer.answerOnce("QMessageBox", [](QWidget &box) {
                if (QAbstractButton *yes = static_cast<QMessageBox &>(box).button(QMessageBox::Yes))
                    yes->click();
            });
            dialog.BtnAddProject->click();
            dialog.OkBtn->click();
        });
        FForm->triggerItem("miConnectedTileMapProjects");
        letTimePass();
        ASSERT_EQ(host->tileMapEngine()->connectedMapProjects().getProjects().size(), 2u);
    }

    // Every enabled command of the main menu, the hidden shortcut menu and the pop-up menus, run
    // once; prepare() puts the state back where a command left it. With a project given, each
    // command runs on it as just saved, and one that records a change in its history must leave
    // it marked unsaved (else closing or quitting would drop the change without asking).
    void runEveryCommand(const char *state, const std::function<void()> &prepare, TProject *project = nullptr)
    {
        // A command may say what it cannot do in the state (no selection, nothing to paste).
        const bool messagesBefore = std::exchange(FAnswerer.messageBoxesExpected, true);
        const auto restore = qScopeGuard([this, messagesBefore] { FAnswerer.messageBoxesExpected = messagesBefore; });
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
            const qsizetype seenBefore = FAnswerer.seen.size();
            // A looping playback runs until the user stops it: Stop is pressed once it plays.
            QTimer stopPlayback;
            stopPlayback.setInterval(0);
            QObject::connect(&stopPlayback, &QTimer::timeout, [this] {
                if (currentProject && currentProject->playback() && currentProject->playback()->isAnimationRunning())
                    FForm->StopBtnClick();
            });
            stopPlayback.start();
            FForm->triggerItem(row.name);
            stopPlayback.stop();
            ++run;
            letTimePass(1);
            ASSERT_FALSE(applicationClosing) << row.name;
            // A command runs once per click: the same window twice means a second handler ran.
            const QStringList opened = FAnswerer.seen.mid(seenBefore);
            EXPECT_EQ(QSet<QString>(opened.begin(), opened.end()).size(), opened.size())
                << row.name << " opened a window twice:\n" << opened.join(QLatin1Char('\n')).toStdString();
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
    TProgramEndChecks FEndChecks;
    std::unique_ptr<TMainForm> FForm;
    bool FLeaveLastTab = false;
    // The texts of the message boxes read so far.
    QStringList FMessages;

private:
    std::vector<std::pair<const char *, QByteArray>> FOldEnvironment;
    TAppPresets FAppPresets;
    QStringList FRecentFiles;
    bool FStarted = false;
};
