// The main window as a user meets it: files opened through its queue, strokes on the canvas,
// saving and reopening, the project tabs, the close question, the key decision and the bars.

#include <gtest/gtest.h>

#include "../ProgramEndChecks.h"
#include "../ProgramTestHome.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QPushButton>
#include <QFile>
#include <QMenuBar>
#include <QtTest/QTest>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/MagnifyWindow.h"
#include "commands/ui/DlgColorQuantization.h"
#include "core/ui/ToolingForm.h"
#include "core/AppEventQueue.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/ToolSettings.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "mainwindow/FileCommands.h"
#include "mainwindow/MainFormState.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "painting/BitmapBrush.h"
#include "painting/MathLib.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "shell/ModelStartup.h"
#include "platform/LocalDdeServer.h"
#include "shell/ui/DlgIntro.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FHome.markStartedBefore();
        FAppPresets = appPresets;
        FRecentFiles = recentFiles;
        startUpModel();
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
    }

    void TearDown() override
    {
        if (FForm && !applicationClosing) {
            // Whatever is left unsaved is dropped.
            for (int i = 0; i < 8; ++i)
                FDialogs.queueMessageResult(mrNo);
            FForm->FormCloseQuery();
        }
        FForm.reset();
        shutDownModel();
        applicationClosing = false;
        applicationReady = false;
        homeScreenVisible = false;
        appPresets = FAppPresets;
        recentFiles = FRecentFiles;
        FEndChecks.check(FDialogs.unexpectedMessages());
    }

    // Two idle moments: the first makes the program ready and starts the staged start-up work,
    // the second works the file queue.
    void idle()
    {
        FForm->appOnIdle();
        FForm->appOnIdle();
    }

    TProject *newProject(int32_t width = 32, int32_t height = 24)
    {
        TProject *project = projectManager()->createNewProject(width, height, 1, false, false);
        EXPECT_NE(project, nullptr);
        FForm->switchProject(project, false);
        return project;
    }

    static TFrame &colorPlane(TProject &project)
    {
        TProjectLayer &layer = *project.getLayerStack().layers().front();
        return *layer.framePlanes()->getFrame(fctIndexedColor, project.getActiveFrameIndex());
    }

    // A project file with a diagonal of colour 3 on colour 0.
    QString writeProjectFile(const QString &name)
    {
        TProject *project = projectManager()->createNewProject(16, 12, 1, false, false);
        EXPECT_NE(project, nullptr);
        for (int32_t i = 0; i < 12; ++i)
            colorPlane(*project).setPixel(i, i, 3);
        const QString fileName = FHome.filePath(name);
        EXPECT_EQ(projectManager()->save(project, fileName, true), QString());
        projectManager()->deleteProject(project);
        return fileName;
    }

    // The middle of project pixel (x, y) in the canvas window's paint box.
    QPointF viewPosition(int32_t x, int32_t y) const
    {
        TDrawingAreaFrame *frame = FCanvas->drawingAreaFrame;
        const TPoint canvas = frame->projectToCanvas(TFloatPoint::from(x, y));
        const double ratio = frame->canvasPixelRatio();
        return QPointF((canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio);
    }

    // Paints a horizontal stroke from (x1, y) to (x2, y) in project pixels on the canvas window.
    void stroke(int32_t x1, int32_t x2, int32_t y)
    {
        TDrawingAreaFrame *frame = FCanvas->drawingAreaFrame;
        ASSERT_NE(frame, nullptr);
        QWidget *box = frame->paintBox();
        auto at = [this](int32_t x, int32_t yy) { return viewPosition(x, yy); };
        auto send = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position) {
            QMouseEvent event(type, position, box->mapToGlobal(position), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &event);
        };
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at(x1, y));
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at(x1, y));
        for (int32_t x = x1 + 1; x <= x2; ++x)
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at(x, y));
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at(x2, y));
    }

    TProgramTestHome FHome;
    TAppPresets FAppPresets;
    QStringList FRecentFiles;
    TProgramEndChecks FEndChecks;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FDialogInstaller{&FDialogs};
    std::unique_ptr<TMainForm> FForm;
    TmagnifyWindow *FCanvas = nullptr;
    TAnimationWindow *FPreview = nullptr;
};

TEST_F(MainFormTest, OpenDrawSaveAndReopenGiveTheSamePixels)
{
    const QString fileName = writeProjectFile(QStringLiteral("diagonal.klp"));
    // The program's file argument goes into the queue, which the idle work opens.
    FForm->queueFile(fileName);
    idle();
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(currentProject->fileName(), fileName);
    EXPECT_EQ(FForm->projectTabs()->count(), 1);
    EXPECT_EQ(colorPlane(*currentProject).getPixel(5, 5), 3);

    FCanvas->drawingAreaFrame->setZoomFactorAndCenter(8.0f, TFloatPoint::from(8.0, 6.0));
    FCanvas->drawingAreaFrame->renderCanvas(-1);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlPaintContinuous);
    stroke(2, 9, 4);
    EXPECT_TRUE(currentProject->unsavedChanges());
    const uint8_t painted = colorPlane(*currentProject).getPixel(5, 4);
    EXPECT_NE(painted, 0);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            pixels.push_back(colorPlane(*currentProject).getPixel(x, y));

    // The project has its file: saving asks nothing.
    FForm->triggerItem("miSaveProject");
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    EXPECT_FALSE(currentProject->unsavedChanges());
    ASSERT_TRUE(FForm->closeProject(currentProject));
    EXPECT_EQ(currentProject, nullptr);
    EXPECT_EQ(projectManager()->getCount(), 0);

    FForm->queueFile(fileName);
    FForm->appOnIdle();
    ASSERT_NE(currentProject, nullptr);
    std::vector<uint8_t> reopened;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            reopened.push_back(colorPlane(*currentProject).getPixel(x, y));
    EXPECT_EQ(reopened, pixels);
}

// The file holds the state at the save: undoing past it is a change the close must ask about,
// and redoing back to it is none.
TEST_F(MainFormTest, UndoingPastTheSaveIsAChangeAndRedoingBackToItIsNone)
{
    const QString fileName = writeProjectFile(QStringLiteral("diagonal.klp"));
    FForm->queueFile(fileName);
    idle();
    ASSERT_NE(currentProject, nullptr);
    FCanvas->drawingAreaFrame->setZoomFactorAndCenter(8.0f, TFloatPoint::from(8.0, 6.0));
    FCanvas->drawingAreaFrame->renderCanvas(-1);
    stroke(2, 9, 4);
    ASSERT_TRUE(currentProject->unsavedChanges());
    FForm->triggerItem("miSaveProject");
    ASSERT_FALSE(currentProject->unsavedChanges());

    FForm->triggerItem("miUndo");
    EXPECT_TRUE(currentProject->unsavedChanges());
    FForm->triggerItem("miRedo");
    EXPECT_FALSE(currentProject->unsavedChanges());

    // Back before the stroke, closing asks; Cancel keeps the project.
    FForm->triggerItem("miUndo");
    FDialogs.queueMessageResult(mrCancel);
    EXPECT_FALSE(FForm->closeProject(currentProject));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(projectManager()->getCount(), 1);
}

TEST_F(MainFormTest, TheOpenDialogsFolderIsKeptInThePresets)
{
    FForm->fileCommands().openImageFileDialog.folder = FHome.filePath(QStringLiteral("pictures"));
    FForm.reset();
    EXPECT_EQ(appPresets.imageLoadFolder, FHome.filePath(QStringLiteral("pictures")));
}

TEST_F(MainFormTest, ClosingWithUnsavedChangesAsksAndCancelKeepsTheProgram)
{
    TProject *project = newProject();
    project->setUnsavedChanges(true);
    // Cancel to the question of saving everything.
    FDialogs.queueMessageResult(mrCancel);
    EXPECT_FALSE(FForm->FormCloseQuery());
    EXPECT_FALSE(applicationClosing);
    EXPECT_EQ(currentProject, project);
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    ASSERT_FALSE(FDialogs.calls().empty());
    EXPECT_EQ(FDialogs.calls().back().message.buttons, (TMsgDlgButtons{mbYes, mbNo, mbCancel}));
    // No: nothing is saved and the program closes; a plug-in program asking now hears that it ends.
    ASSERT_NE(FForm->ImageServer, nullptr);
    FForm->ImageServer->setItemText(QStringLiteral("1"));
    FDialogs.queueMessageResult(mrNo);
    EXPECT_TRUE(FForm->FormCloseQuery());
    EXPECT_EQ(FForm->ImageServer->itemText(), QStringLiteral("EXIT"));
    EXPECT_TRUE(applicationClosing);
    EXPECT_EQ(currentProject, nullptr);
    EXPECT_EQ(projectManager()->getCount(), 0);
}

TEST_F(MainFormTest, TheSplashHoldsBackClosingAndTheStartUpStages)
{
    TDlgIntro::setStepWaitHook([](int32_t) {});
    showSplashWindow();
    QPointer<TDlgIntro> splash = dlgIntro();
    ASSERT_TRUE(splash);
    // Refused without a word, though there is unsaved work that would otherwise be asked about.
    newProject()->setUnsavedChanges(true);
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_FALSE(applicationClosing);
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);

    // The program becomes ready, which lets the splash go; the stages wait until it has gone.
    idle();
    EXPECT_TRUE(applicationReady);
    EXPECT_FALSE(FForm->timerExecuteStartupOperations->isActive());
    EXPECT_FALSE(FForm->FPostStartUpActionsStarted);
    splash->HideTimerTimer();
    EXPECT_TRUE(processEventsUntil([&] { return splash.isNull(); }));
    FForm->appOnIdle();
    EXPECT_TRUE(FForm->FPostStartUpActionsStarted);
    EXPECT_TRUE(FForm->timerExecuteStartupOperations->isActive());
    TDlgIntro::setStepWaitHook({});
    delete splash.data();
}

TEST_F(MainFormTest, FormulaErrorsWhilePaintingShowInTheStatusBar)
{
    TProject *project = newProject();
    idle();
    // Fails at x = 3 only; the stroke goes on around it.
    auto formula = std::make_unique<TFormula>();
    formula->title = QStringLiteral("Fails at three");
    formula->formulaIndexed = QStringLiteral("x mod (x - 3)");
    TFormula *raw = formula.get();
    mathLib()->formulas().push_back(std::move(formula));
    mathLib()->setFormula(raw);
    FForm->triggerItem("miPaintModeFormula");
    FForm->StatusLabel->clear();
    for (int32_t x = 0; x < 8; ++x)
        colorPlane(*project).setPixel(x, 5, 7);

    stroke(1, 5, 5);
    EXPECT_EQ(FForm->StatusLabel->text(), QStringLiteral("\"mod\" by zero"));
    // x mod (x - 3): 1 mod -2 = 1, 2 mod -1 = 0, 4 mod 1 = 0, 5 mod 2 = 1; the failed pixel is 0.
    const int32_t expected[] = {7, 1, 0, 0, 0, 1, 7};
    for (int32_t x = 0; x < 7; ++x)
        EXPECT_EQ(colorPlane(*project).getPixel(x, 5), expected[x]) << x;
}

TEST_F(MainFormTest, AModalWindowEndsTheTemporaryToolAndHandsTheFocusBackToThePinnedWindow)
{
    newProject();
    idle();
    FPreview->show();
    FForm->activateWindow();
    ASSERT_TRUE(processEventsUntil([this] { return QApplication::activeWindow() == FForm.get(); }));
    lastPinnedToolingForm = FPreview;
    TToolManager *tools = toolManager();
    tools->setTemporaryTool(tlPipette, FCanvas->drawingAreaFrame, false);
    ASSERT_TRUE(tools->isTemporaryToolActive());
    {
        QDialog dialog(FForm.get());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        EXPECT_FALSE(tools->isTemporaryToolActive());
        processEventsUntil([] { return false; }, 3);
    }
    EXPECT_TRUE(processEventsUntil([this] { return QApplication::activeWindow() == FPreview; }));
    lastPinnedToolingForm = nullptr;
}

TEST_F(MainFormTest, AltWithAMenuLetterOpensTheMenuOnlyWhileThePreferenceAllowsIt)
{
    idle();
    const bool kept = preferences.disableAltMenu;
    for (const bool disabled : {true, false}) {
        SCOPED_TRACE(disabled ? "disabled" : "allowed");
        preferences.disableAltMenu = disabled;
        FForm->activateWindow();
        ASSERT_TRUE(processEventsUntil([this] { return QApplication::activeWindow() == FForm.get(); }));
        // Alt with the marked letter of a menu (no command has Alt+V) opens that menu.
        QTest::keyClick(FForm->windowHandle(), Qt::Key_V, Qt::AltModifier);
        QWidget *popup = QApplication::activePopupWidget();
        EXPECT_EQ(popup != nullptr, !disabled);
        if (popup)
            popup->close();
        processEventsUntil([] { return false; }, 2);
    }
    preferences.disableAltMenu = kept;
}

TEST_F(MainFormTest, UndoShowsTheColourUnderTheRestingCursorAtOnce)
{
    TProject *project = newProject();
    idle();
    QWidget *box = FCanvas->drawingAreaFrame->paintBox();
    const QPointF rest = viewPosition(3, 5);
    QCursor::setPos(box->mapToGlobal(rest.toPoint()));
    auto moveThere = [box, rest] {
        QMouseEvent move(QEvent::MouseMove, rest, box->mapToGlobal(rest), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &move);
    };
    moveThere();
    const QString background = FForm->ColorRGBLabel->text();
    stroke(1, 5, 5);
    ASSERT_EQ(colorPlane(*project).getPixel(3, 5), 1);
    moveThere();
    const QString painted = FForm->ColorRGBLabel->text();
    ASSERT_NE(painted, background);

    // The cursor has not moved; the label follows the pixel under it.
    FForm->triggerItem("miUndo");
    ASSERT_EQ(colorPlane(*project).getPixel(3, 5), 0);
    EXPECT_EQ(FForm->ColorRGBLabel->text(), background);
    FForm->triggerItem("miRedo");
    EXPECT_EQ(FForm->ColorRGBLabel->text(), painted);
}

TEST_F(MainFormTest, TheSemiTransparentCanvasLetsTheWorkAreaThrough)
{
    const bool kept = appPresets.semiTransparentCanvas;
    appPresets.semiTransparentCanvas = false;
    auto workAreaCentre = [this] {
        return FForm->panelAppWorkSpace->mapTo(FForm.get(), FForm->panelAppWorkSpace->rect().center());
    };
    auto seeThrough = [&] { return !FForm->mask().isEmpty() && !FForm->mask().contains(workAreaCentre()); };
    TProject *project = newProject();
    FForm->triggerItem("shortCutToggleCanvasWindowTransparency");
    EXPECT_TRUE(appPresets.semiTransparentCanvas);
    EXPECT_TRUE(seeThrough());
    // Without a project there is no canvas to see through.
    FForm->switchProject(nullptr, false);
    EXPECT_TRUE(FForm->mask().isEmpty());
    FForm->switchProject(project, false);
    EXPECT_TRUE(seeThrough());
    // The menu bar and the bars around the work area stay.
    EXPECT_TRUE(FForm->mask().contains(FForm->menuBar()->geometry().center()));
    const QWidget *status = FForm->StatusLabel;
    EXPECT_TRUE(FForm->mask().contains(status->mapTo(FForm.get(), status->rect().center())));
    // The hole follows the work area when the window changes size.
    FForm->resize(1200, 900);
    processEventsUntil([] { return false; }, 3);
    EXPECT_TRUE(seeThrough());
    EXPECT_FALSE(FForm->mask().contains(
        FForm->panelAppWorkSpace->mapTo(FForm.get(), FForm->panelAppWorkSpace->rect().bottomRight() - QPoint(2, 2))));

    FForm->triggerItem("shortCutToggleCanvasWindowTransparency");
    EXPECT_FALSE(appPresets.semiTransparentCanvas);
    EXPECT_TRUE(FForm->mask().isEmpty());
    appPresets.semiTransparentCanvas = kept;
}

// Full screen on a semi-transparent canvas leaves only the full-screen view in sight: the main
// window and the tool windows are masked away. However that view goes, they come back; a view
// closed by the window system is gone, so that the command opens full screen again at once.
TEST_F(MainFormTest, TheInterfaceComesBackHoweverTheFullScreenViewGoes)
{
    appPresets.semiTransparentCanvas = true; // TearDown restores the presets
    newProject();
    TDrawingFramework *framework = canvasDrawingFramework();
    ASSERT_NE(framework, nullptr);
    auto shownFullScreen = [this]() -> TfullScreenMagnifyWindow * {
        for (auto *window : FForm->findChildren<TfullScreenMagnifyWindow *>())
            if (window->isVisible())
                return window;
        return nullptr;
    };
    // Nothing of the main window is drawn: not even its menu bar.
    auto mainWindowMaskedAway = [this] {
        return !FForm->mask().isEmpty() && !FForm->mask().contains(FForm->menuBar()->geometry().center());
    };
    auto toolWindowsMaskedAway = [] {
        for (TToolingForm *window : toolingForms)
            if (window && window->fullyTransparent())
                return true;
        return false;
    };

    struct Case {
        const char *name;
        std::function<void(TfullScreenMagnifyWindow &window)> away;
        bool viewBack; // the canvas window's drawing area is the main view again
    };
    const Case cases[] = {
        // As Alt+F4 or the window manager's close button: a close request from the window system.
        {"closed by the window system", [](TfullScreenMagnifyWindow &window) { window.windowHandle()->close(); }, true},
        {"toggled off", [this](TfullScreenMagnifyWindow &) { FForm->triggerItem("shortCutToggleFullScreen"); }, true},
        {"hidden", [](TfullScreenMagnifyWindow &window) { window.hide(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FForm->triggerItem("shortCutToggleFullScreen");
        TfullScreenMagnifyWindow *window = shownFullScreen();
        ASSERT_NE(window, nullptr) << "one command opens full screen";
        ASSERT_TRUE(mainWindowMaskedAway());
        ASSERT_TRUE(FCanvas->fullyTransparent());
        ASSERT_EQ(framework->magnifyFrame, window->drawingAreaFrame);

        c.away(*window);
        processEventsUntil([] { return false; }, 3);
        EXPECT_EQ(shownFullScreen(), nullptr);
        EXPECT_FALSE(mainWindowMaskedAway());
        EXPECT_FALSE(toolWindowsMaskedAway());
        // The work area stays see-through: the canvas is still semi-transparent.
        EXPECT_FALSE(FForm->mask().isEmpty());
        if (c.viewBack) {
            EXPECT_EQ(framework->magnifyFrame, FCanvas->drawingAreaFrame);
        }
    }
    // Leaving the last one hidden: the command opens a new view, closing the hidden one.
    FForm->triggerItem("shortCutToggleFullScreen");
    ASSERT_NE(shownFullScreen(), nullptr);
    FForm->triggerItem("shortCutToggleFullScreen");
    EXPECT_EQ(shownFullScreen(), nullptr);
    EXPECT_EQ(framework->magnifyFrame, FCanvas->drawingAreaFrame);
    EXPECT_FALSE(mainWindowMaskedAway());
}

// A relative zoom drag with the magnify tool keeps the pressed project pixel under the place of
// the press, also when the press is near the view's edge, where zooming in by the wheel moves the
// view half its width towards that edge.
TEST_F(MainFormTest, RelativeZoomDragHoldsThePressedPixelEvenNearTheEdge)
{
    struct TRestore {
        TMagnifierSettings saved = magnifier;
        ~TRestore() { magnifier = saved; }
    } restore;
    magnifier.relativeZoom = true;
    newProject(400, 300);
    // The edge shift belongs to a view that does not pan around the canvas.
    if (appPresets.panArroundCanvas)
        FCanvas->miPanCanvas->trigger();
    ASSERT_FALSE(appPresets.panArroundCanvas);
    TDrawingAreaFrame *frame = FCanvas->drawingAreaFrame;
    FForm->triggerItem("shortCutZoomTool");
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlMagnify);
    QWidget *box = frame->paintBox();
    auto send = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint global) {
        QCursor::setPos(box->screen(), global);
        const QPointF local = box->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, QPointF(global), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    };

    // The drags stay on the visible canvas, where the view does not scroll after the pointer.
    const TRectangle visible = frame->getVisibleCanvasArea();
    const int32_t lastColumn = visible.left + visible.width - 1 - 50; // paint-box position
    const struct {
        const char *name;
        int32_t x; // paint-box position of the press
    } presses[] = {{"near the left edge", 12}, {"in the middle", lastColumn / 2}, {"near the right edge", lastColumn - 70}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.name);
        frame->setZoomFactorAndCenter(4.0f, TFloatPoint::from(200.0, 150.0));
        const int32_t zoom = frame->getZoomValue();
        const QPoint pressGlobal = box->mapToGlobal(QPoint(p.x, box->height() / 2));
        const TPoint pressDesktop(pressGlobal.x(), pressGlobal.y());
        const TFloatPoint pressed = frame->desktopScreenPosToProject(pressDesktop);
        send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, pressGlobal);
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, pressGlobal);
        // Dragging to the right, within the view, zooms in a step at a time.
        for (const int dx : {20, 60}) {
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, pressGlobal + QPoint(dx, 0));
            EXPECT_GT(frame->getZoomValue(), zoom) << dx;
            const TFloatPoint under = frame->desktopScreenPosToProject(pressDesktop);
            EXPECT_EQ(int32_t(std::floor(under.Fx)), int32_t(std::floor(pressed.Fx))) << dx;
            EXPECT_EQ(int32_t(std::floor(under.Fy)), int32_t(std::floor(pressed.Fy))) << dx;
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pressGlobal + QPoint(60, 0));
    }
}

TEST_F(MainFormTest, ClosingAProjectShowsItsNeighbour)
{
    TProject *first = newProject();
    TProject *second = newProject();
    TProject *third = newProject();
    ASSERT_EQ(FForm->projectTabs()->count(), 3);
    EXPECT_TRUE(FForm->closeProject(third));
    EXPECT_EQ(currentProject, second);
    FForm->switchProject(first, false);
    EXPECT_TRUE(FForm->closeProject(first));
    EXPECT_EQ(currentProject, second);
    EXPECT_EQ(FForm->projectTabs()->count(), 1);
    // A project with changes: Cancel keeps it, No drops the changes.
    second->setUnsavedChanges(true);
    FDialogs.queueMessageResult(mrCancel);
    EXPECT_FALSE(FForm->closeProject(second));
    EXPECT_EQ(currentProject, second);
    FDialogs.queueMessageResult(mrNo);
    EXPECT_TRUE(FForm->closeProject(second));
    EXPECT_EQ(currentProject, nullptr);
    EXPECT_FALSE(FForm->projectTabs()->isVisible());
}

// Yes to the close question writes a project that has a file to that file, asking for no name,
// and closes it; an untitled project asks for a name, and cancelling that keeps it with its
// changes.
TEST_F(MainFormTest, YesToTheCloseQuestionSavesToTheProjectFileOrKeepsTheProjectWhenNoNameIsGiven)
{
    const QString fileName = writeProjectFile(QStringLiteral("diagonal.klp"));
    FForm->queueFile(fileName);
    idle();
    TProject *titled = currentProject;
    ASSERT_NE(titled, nullptr);
    TProject *untitled = newProject();
    FForm->switchProject(titled, false);
    colorPlane(*titled).setPixel(0, 11, 7);
    titled->backupActiveFrameData();
    titled->setUnsavedChanges(true);

    FDialogs.queueMessageResult(mrYes);
    FForm->triggerItem("miCloseProject");
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_TRUE(FDialogs.calls().front().message.text.contains(QStringLiteral("diagonal.klp")));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 0u);
    EXPECT_FALSE(projectManager()->exists(titled));
    EXPECT_EQ(currentProject, untitled);
    FForm->queueFile(fileName);
    FForm->appOnIdle();
    ASSERT_NE(currentProject, untitled);
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(colorPlane(*currentProject).getPixel(0, 11), 7) << "the file holds the change";
    EXPECT_EQ(colorPlane(*currentProject).getPixel(5, 5), 3);

    FForm->switchProject(untitled, false);
    untitled->setUnsavedChanges(true);
    FDialogs.clearCalls();
    FDialogs.queueMessageResult(mrYes);
    FDialogs.queueFileName(QString());
    EXPECT_FALSE(FForm->closeProject(untitled));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckChooseFileName), 1u);
    EXPECT_TRUE(projectManager()->exists(untitled));
    EXPECT_EQ(currentProject, untitled);
    EXPECT_TRUE(untitled->unsavedChanges());
    EXPECT_GE(FForm->getProjectTabIndex(untitled), 0);
}

TEST_F(MainFormTest, NextAndPreviousProjectStepOverTheHomeTab)
{
    TProject *first = newProject();
    FForm->shortCutNextProjectClick();
    EXPECT_EQ(currentProject, first);
    TProject *second = newProject();
    // Two projects are enough to step between.
    FForm->shortCutNextProjectClick();
    EXPECT_EQ(currentProject, first);
    FForm->shortCutPreviousProjectClick();
    EXPECT_EQ(currentProject, second);
    homeScreenVisible = true;
    FForm->updateProjectList();
    ASSERT_EQ(FForm->projectTabs()->count(), 3);
    FForm->shortCutNextProjectClick();
    EXPECT_EQ(currentProject, first);
    FForm->shortCutPreviousProjectClick();
    EXPECT_EQ(currentProject, second);
}

TEST_F(MainFormTest, MovingATabMovesTheProjectWithAndWithoutTheHomeTab)
{
    for (const bool home : {false, true}) {
        SCOPED_TRACE(home);
        homeScreenVisible = home;
        TProject *first = newProject();
        TProject *second = newProject();
        FForm->updateProjectList();
        QTabBar *tabs = FForm->projectTabs();
        const int offset = home ? 1 : 0;
        ASSERT_EQ(tabs->count(), 2 + offset);
        tabs->moveTab(1 + offset, offset);
        EXPECT_EQ(projectManager()->getProject(0), second);
        EXPECT_EQ(projectManager()->getProject(1), first);
        for (int i = 0; i < 4; ++i)
            FDialogs.queueMessageResult(mrNo);
        FForm->closeAllProjects();
        EXPECT_EQ(projectManager()->getCount(), 0);
    }
}

TEST_F(MainFormTest, SwitchingToTheCurrentProjectWithoutForceChangesNothing)
{
    TProject *project = newProject();
    FCanvas->drawingAreaFrame->setZoomFactorAndCenter(4.0f, TFloatPoint::from(10.0, 10.0));
    const float zoom = FCanvas->drawingAreaFrame->getScale();
    FForm->switchProject(project, false);
    EXPECT_EQ(FCanvas->drawingAreaFrame->getScale(), zoom);
    EXPECT_EQ(currentProject, project);
    // Leaving stores the view in the project; coming back restores it.
    TProject *other = newProject();
    EXPECT_EQ(project->ZoomLevel, zoom);
    FForm->switchProject(project, false);
    EXPECT_EQ(currentProject, project);
    EXPECT_EQ(FCanvas->drawingAreaFrame->getScale(), zoom);
    EXPECT_NE(other, project);
}

TEST_F(MainFormTest, TheProjectLockRestoresTheStatesItFound)
{
    // No project: the project menus are locked.
    EXPECT_TRUE(FForm->FProjectSpecificMenuEntriesLocked);
    QAction *item = FForm->menuItem(QStringLiteral("miSaveProject"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    newProject();
    EXPECT_FALSE(FForm->FProjectSpecificMenuEntriesLocked);
    EXPECT_TRUE(item->isEnabled());
    // Locking twice and unlocking once gives the menus back as they were.
    FForm->lockProjectSpecificMenuEntries();
    FForm->lockProjectSpecificMenuEntries();
    EXPECT_FALSE(item->isEnabled());
    FForm->unlockProjectSpecificMenuEntries();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(FForm->FProjectSpecificMenuEntriesLocked);
}

TEST_F(MainFormTest, ACommandRegisteredWhileTheMenusAreLockedIsThereOnceTheyOpen)
{
    // Windows installed after start-up register their items while no project is open.
    QAction *item = FForm->menuItem(QStringLiteral("miRemoveEmptyTiles"));
    ASSERT_NE(item, nullptr);
    FForm->unlockProjectSpecificMenuEntries();
    // Shown, as with a tile-map project open: without one the tile-map items are hidden, and a
    // hidden item reads as disabled.
    item->setVisible(true);
    item->setEnabled(false);
    FForm->lockProjectSpecificMenuEntries();
    bool ran = false;
    FForm->unregisterCommand("miRemoveEmptyTiles");
    FForm->registerCommand("miRemoveEmptyTiles", [&ran] { ran = true; });
    EXPECT_FALSE(item->isEnabled());
    FForm->unlockProjectSpecificMenuEntries();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(ran);
}

TEST_F(MainFormTest, UiUpdatesDoNothingOnceTheProgramCloses)
{
    TProject *project = newProject();
    project->delays[size_t(project->getActiveFrameIndex())] = 40;
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueAnimationSettings});
    EXPECT_EQ(FForm->spinEditFrameDelay->value(), 40);
    applicationClosing = true;
    project->delays[size_t(project->getActiveFrameIndex())] = 80;
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueAnimationSettings});
    EXPECT_EQ(FForm->spinEditFrameDelay->value(), 40);
    applicationClosing = false;
}

TEST_F(MainFormTest, ResizeRequestsOfTheCanvasRunTheResizeCommandOnce)
{
    // The menus as with a project; without one, the frame command's own handler does nothing.
    FForm->unlockProjectSpecificMenuEntries();
    int runs = 0;
    FForm->unregisterCommand("miResizeFrame");
    FForm->registerCommand("miResizeFrame", [&runs] { ++runs; });
    appEventQueue().enqueue(std::make_unique<TSimpleOperationTriggerEvent>(TSimpleOperationTriggerEvent::trResizeProject));
    appEventQueue().enqueue(std::make_unique<TSimpleOperationTriggerEvent>(TSimpleOperationTriggerEvent::trResizeProject));
    EXPECT_EQ(appEventQueue().queuedEventCount(), 1);
    appEventQueue().processQueuedEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainFormTest, TheProgressPanelShowsWhileAJobRuns)
{
    FForm->progress(7, 1);
    EXPECT_TRUE(FForm->progressPannel->isVisible());
    FForm->progress(8, 1);
    FForm->progress(7, 50);
    FForm->progress(7, 100);
    EXPECT_TRUE(FForm->progressPannel->isVisible());
    FForm->progress(8, -1);
    EXPECT_FALSE(FForm->progressPannel->isVisible());
    EXPECT_TRUE(FForm->FProgressSlots.isEmpty());
}

// A true-colour TGA is read by its own accessor, whose codec reports rows as it goes: once the
// file is open nothing may be left running in the status bar.
TEST_F(MainFormTest, OpeningATrueColourTgaLeavesNoJobRunning)
{
    const int32_t width = 6;
    const int32_t height = 40;
    QByteArray bytes(18, '\0');
    bytes[2] = 2; // uncompressed true colour
    bytes[12] = char(width);
    bytes[14] = char(height);
    bytes[16] = 24;
    for (int32_t i = 0; i < width * height; ++i)
        bytes.append(char(i % 7 * 30)).append(char(i % 5 * 50)).append(char(i % 3 * 90));
    const QString fileName = FHome.filePath(QStringLiteral("colours.tga"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The colours are taken down to a palette as the question proposes.
    bool asked = false;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&asked] {
        if (auto *dialog = qobject_cast<TDlgColorQuantization *>(QApplication::activeModalWidget())) {
            asked = true;
            dialog->btnOk->click();
        }
    });
    answer.start();
    FForm->queueFile(fileName);
    idle();
    answer.stop();
    EXPECT_TRUE(asked);
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(currentProject->getWidth(false), width);
    EXPECT_EQ(currentProject->getHeight(false), height);
    FForm->appOnIdle();
    EXPECT_TRUE(FForm->FProgressSlots.isEmpty());
    EXPECT_FALSE(FForm->progressPannel->isVisible());
}

TEST_F(MainFormTest, ASecondInstanceHandsOverANameCodeUnitByCodeUnit)
{
    const QString fileName = writeProjectFile(QStringLiteral("\u00fcber \U0001F600.klp"));
    EXPECT_EQ(FForm->secondInstanceMessage(0, 0), 255);
    EXPECT_EQ(FForm->secondInstanceMessage(1, 'x'), 255);
    // A new query starts the name afresh.
    EXPECT_EQ(FForm->secondInstanceMessage(0, 0), 255);
    for (const QChar unit : fileName)
        EXPECT_EQ(FForm->secondInstanceMessage(1, unit.unicode()), 255);
    FForm->appOnIdle(); // ready; the staged start-up begins
    EXPECT_EQ(FForm->secondInstanceMessage(2, 0), 255);
    // The answer goes first; the file opens right after it.
    EXPECT_EQ(currentProject, nullptr);
    QCoreApplication::sendPostedEvents();
    FForm->appOnIdle();
    ASSERT_NE(currentProject, nullptr);
    EXPECT_EQ(currentProject->fileName(), fileName);
    EXPECT_EQ(FForm->secondInstanceMessage(9, 0), 0);
}

TEST_F(MainFormTest, KeysRunMenuCommandsOnlyOnceTheProgramIsReady)
{
    int runs = 0;
    FForm->unregisterCommand("miLoadProject");
    FForm->registerCommand("miLoadProject", [&runs] { ++runs; });
    QAction *item = FForm->menuItem(QStringLiteral("miLoadProject"));
    ASSERT_NE(item, nullptr);
    const QKeySequence key = item->shortcut();
    ASSERT_FALSE(key.isEmpty());
    auto press = [this, &key] {
        QKeyEvent event(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &event);
    };
    press();
    EXPECT_EQ(runs, 0);
    FForm->appOnIdle();
    ASSERT_TRUE(applicationReady);
    press();
    EXPECT_EQ(runs, 1);
    // Each press runs the command once, however far the key travels up the widgets.
    press();
    EXPECT_EQ(runs, 2);
}

TEST_F(MainFormTest, AKeyInThePlaceOfTheOneBeforeRunsItsCommandAtTheParentToo)
{
    FForm->appOnIdle();
    ASSERT_TRUE(applicationReady);
    int runs = 0;
    FForm->unregisterCommand("miLoadProject");
    FForm->registerCommand("miLoadProject", [&runs] { ++runs; });
    const QKeySequence key = FForm->menuItem(QStringLiteral("miLoadProject"))->shortcut();
    ASSERT_FALSE(key.isEmpty());
    // Key events of the window system live on the stack, so one press takes the place in memory
    // of the one before. Here the focus moves up the widgets between the presses: each press is
    // a new one and runs the command.
    QWidget *child = FForm->panelAppWorkSpace;
    std::optional<QKeyEvent> press;
    int presses = 0;
    for (QWidget *receiver = child; receiver; receiver = receiver->parentWidget()) {
        press.emplace(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(receiver, &*press);
        press.reset();
        ++presses;
        EXPECT_EQ(runs, presses) << receiver->objectName().toStdString();
    }
    EXPECT_EQ(presses, 3);
}

TEST_F(MainFormTest, ADragGetsTheMouseBackWhenTheProgramIsActivatedAgain)
{
    newProject(40, 30);
    idle();
    TDrawingAreaFrame *frame = FCanvas->drawingAreaFrame;
    ASSERT_NE(frame, nullptr);
    QWidget *box = frame->paintBox();
    FCanvas->show();
    auto send = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF position) {
        QMouseEvent event(type, position, box->mapToGlobal(position), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    };
    // A drag with the right button: the canvas follows the mouse wherever it goes.
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, viewPosition(5, 5));
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, viewPosition(5, 5));
    ASSERT_EQ(QWidget::mouseGrabber(), box);

    // The user turns to another program, which takes the mouse, and comes back.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    box->releaseMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), nullptr);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(QWidget::mouseGrabber(), box);

    // The end of the drag lets the mouse go; coming back after it grabs nothing.
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, viewPosition(8, 5));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(MainFormTest, BrushTipHistoryKeepsTenNewTipsNewestFirst)
{
    QAction *first = FForm->menuItem(QStringLiteral("miBrushHistoryFirst"));
    ASSERT_NE(first, nullptr);
    FForm->addBrushTipToHistory(2, 5, 5);
    FForm->addBrushTipToHistory(2, 5, 5);
    EXPECT_EQ(first->data().toInt(), TMainForm::encodeBrushTip(2, 5, 5));
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miBrushHistory2"))->isVisible());
    // A fixed tip stays out of the history.
    FForm->addBrushTipToHistory(1, 4, 4);
    EXPECT_EQ(first->data().toInt(), TMainForm::encodeBrushTip(2, 5, 5));
    for (int32_t size = 20; size < 30; ++size)
        FForm->addBrushTipToHistory(1, size, size + 1);
    EXPECT_EQ(first->data().toInt(), TMainForm::encodeBrushTip(1, 29, 30));
    QAction *last = FForm->menuItem(QStringLiteral("miBrushHistoryLast"));
    EXPECT_EQ(last->data().toInt(), TMainForm::encodeBrushTip(1, 20, 21));
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(FForm->brushTipBtn->property("tag").toInt(), TMainForm::encodeBrushTip(1, 29, 30));
    // Choosing a tip makes the brush.
    FForm->selectBrushTipItem(FForm->menuItem(QStringLiteral("miSquareBrush4x4")));
    EXPECT_EQ(bitmapBrush()->brushType(), BtRectangle);
    EXPECT_EQ(bitmapBrush()->width(), 4);
}

TEST(MainFormBrushTips, CodesAndPictures)
{
    ASSERT_NE(widgetTestApplication(), nullptr);
    int32_t shape = 0, width = 0, height = 0;
    TMainForm::decodeBrushTip(TMainForm::encodeBrushTip(2, 4095, 7), shape, width, height);
    EXPECT_EQ(shape, 2);
    EXPECT_EQ(width, 4095);
    EXPECT_EQ(height, 7);
    // A round one-pixel tip is one filled pixel in the middle.
    const QImage dot = TMainForm::createBrushTipBitmap(16, 16, 2, 1, 1).toImage();
    int opaque = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            opaque += qAlpha(dot.pixel(x, y)) != 0;
    EXPECT_EQ(opaque, 1);
    EXPECT_NE(qAlpha(dot.pixel(7, 7)), 0);
    // A wide tip is scaled into the button: 30 x 10 becomes 23 x 7.
    const QImage wide = TMainForm::createBrushTipBitmap(23, 23, 1, 30, 10).toImage();
    int top = 23, bottom = -1, left = 23, right = -1;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 23; ++x)
            if (qAlpha(wide.pixel(x, y)) != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_EQ(right - left + 1, 23);
    EXPECT_EQ(bottom - top + 1, 7);
}

} // namespace
