// The user's input as the program's application object delivers it: a click on a tool window's
// button is an action of the user's, and memory running short in it is said once instead of
// ending in the crash box; a stroke dragged over the canvas keeps its bracket of steps from the
// press to the release.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ToolProgramTest.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <QToolButton>

#include "../AllocationFailure.h"

#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"
#include "core/BooleanMap.h"
#include "image/Stencil.h"
#include "core/UserAction.h"
#include "history/OperationHistory.h"
#include "painting/BitmapBrush.h"
#include "project/ProjectLayerStack.h"
#include "shell/CrashHandling.h"

namespace {

class UserInputGuardInProgramTest : public ToolProgramTest {
protected:
    // A mouse event on the widget; the program's application object delivers it as it delivers the
    // window system's.
    static void deliverMouse(QWidget &widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                             QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(&widget, &event);
    }
    static void click(QWidget &widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF middle(widget.width() / 2.0, widget.height() / 2.0);
        deliverMouse(widget, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, middle, modifiers);
        deliverMouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, middle, modifiers);
    }
    // A button pressed with the select key. The toolkit's own frames between the guard and the
    // throwing handler are built without clean-up for exceptions: what they held (a guarded
    // pointer, a text) stays behind, and is not counted as a leak of the program's.
    static void pressSelectOn(QWidget &widget)
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_Select, Qt::NoModifier);
            QCoreApplication::sendEvent(&widget, &event);
        }
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    // The selected pixels as "x,y" texts; empty while the selection is off.
    static QStringList selectedPixels(TProject &project)
    {
        QStringList found;
        if (!project.isPixelSelectionEnabled())
            return found;
        const TBooleanMap &map = *project.pixelSelection()->map();
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                if (map.getValue(x, y))
                    found << QStringLiteral("%1,%2").arg(x).arg(y);
        return found;
    }
    // The same over a project pixel of the main canvas.
    static void canvasMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, TPoint pixel)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        deliverMouse(*view->paintBox(), type, button, buttons,
                     paintBoxPositionOf(*view, TFloatPoint::from(pixel.x, pixel.y)));
    }
};

// A press of a tool window's button whose work runs out of memory (std::bad_alloc escaping its
// handler, after the work was done or with a bracket of steps left open): the user hears once that
// memory ran short, never the crash box; what the click left open is closed, and the program goes
// on (the next click works).
TEST_F(UserInputGuardInProgramTest, AToolWindowButtonRunningOutOfMemorySaysSoOnce)
{
    TProject *project = openProject(64, 48);
    ASSERT_NE(project, nullptr);
    showEveryToolWindow();
    TDlgLayers *layers = dlgLayers();
    ASSERT_NE(layers, nullptr);
    ASSERT_TRUE(layers->BtnAddLayer->isVisible());
    const QString outOfMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    struct TCase {
        const char *name;
        bool leavesBracketOpen;
    };
    const TCase cases[] = {{"after the work", false}, {"with a bracket open", true}};
    // The bracket left open is closed for the click, and counted.
    FEndChecks.unfinishedActionsExpected = 1;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TOperationHistory &history = *project->operationHistory();
        const int64_t unfinished = actionsLeftUnfinishedCount();
        const int32_t before = project->getLayerStack().count();
        // Runs after the button's own handler, as a later allocation of its work would fail.
        const QMetaObject::Connection failing =
            QObject::connect(layers->BtnAddLayer, &QToolButton::clicked, [&history, &c] {
                if (c.leavesBracketOpen)
                    history.openCombinedOperation();
                throw std::bad_alloc();
            });
        collectMessages();
        pressSelectOn(*layers->BtnAddLayer);
        QObject::disconnect(failing);
        letTimePass(1);
        EXPECT_EQ(FMessages, QStringList{outOfMemory});
        EXPECT_FALSE(TUserAction::running());
        EXPECT_EQ(openWorkCount(), 0);
        EXPECT_FALSE(history.isCombinedOperationOpen());
        EXPECT_EQ(actionsLeftUnfinishedCount(), unfinished + (c.leavesBracketOpen ? 1 : 0));
        // The program goes on: the next click adds a layer and says nothing.
        const int32_t added = project->getLayerStack().count();
        EXPECT_EQ(added, before + 1);
        collectMessages();
        click(*layers->BtnAddLayer);
        letTimePass(1);
        EXPECT_EQ(project->getLayerStack().count(), added + 1);
        EXPECT_TRUE(FMessages.isEmpty()) << FMessages.join(QLatin1Char('\n')).toStdString();
    }
}

// The end of an action closes only the bracket of steps the action itself opened and nobody keeps,
// in the project it was opened in: a floating block's bracket that the move tool keeps open for
// the next drag in another project stays, as does a bracket that was open before the action; the
// next drag of the block joins its step.
TEST_F(UserInputGuardInProgramTest, TheEndOfAnActionClosesOnlyWhatTheActionOpened)
{
    TProject *lifted = openPattern(32, 24);
    ASSERT_NE(lifted, nullptr);
    chooseTool(tlRectangleSelection);
    drag(TPoint(6, 5), TPoint(13, 11));
    chooseTool(tlMoveLayer);
    drag(TPoint(8, 7), TPoint(12, 9));
    letTimePass(1);
    TOperationHistory &liftedHistory = *lifted->operationHistory();
    ASSERT_TRUE(lifted->isFloatingSelectionActive());
    ASSERT_TRUE(liftedHistory.isCombinedOperationOpen());
    ASSERT_TRUE(liftedHistory.isCombinedOperationKept());
    const int32_t liftStep = liftedHistory.getPosition();

    TProject *before = open(writeProject(QStringLiteral("before.klp"), 16, 12, 1, false));
    ASSERT_NE(before, nullptr);
    TOperationHistory &beforeHistory = *before->operationHistory();
    beforeHistory.openCombinedOperation();
    TProject *project = open(writeProject(QStringLiteral("clicked.klp"), 16, 12, 1, false));
    ASSERT_NE(project, nullptr);
    showEveryToolWindow();
    TDlgLayers *layers = dlgLayers();
    ASSERT_NE(layers, nullptr);
    TOperationHistory &history = *project->operationHistory();
    // A click whose handler leaves a bracket open: closed for it, and said once.
    const QMetaObject::Connection leaving =
        QObject::connect(layers->BtnAddLayer, &QToolButton::clicked, [&history] { history.openCombinedOperation(); });
    collectMessages();
    click(*layers->BtnAddLayer);
    QObject::disconnect(leaving);
    letTimePass(1);
    EXPECT_EQ(FMessages.size(), 1);
    FAnswerer.forget("QMessageBox");
    FEndChecks.unfinishedActionsExpected = 1;
    EXPECT_FALSE(history.isCombinedOperationOpen());
    EXPECT_TRUE(beforeHistory.isCombinedOperationOpen()) << "a bracket open before the action was closed";
    EXPECT_TRUE(liftedHistory.isCombinedOperationKept()) << "the floating block's bracket was closed";
    beforeHistory.closeCombinedOperation();

    // The block's next drag joins the step of its lift.
    switchTo(lifted);
    ASSERT_NE(showWhole(*lifted, 4.0f), nullptr);
    chooseTool(tlMoveLayer);
    drag(TPoint(13, 10), TPoint(16, 13));
    letTimePass(1);
    EXPECT_EQ(liftedHistory.getPosition(), liftStep);
    EXPECT_TRUE(liftedHistory.isCombinedOperationKept());
}

// A stroke of the pencil dragged with the press and the release each an action of their own: the
// bracket the press opens stays open for the tool until the release ends the stroke with one step.
TEST_F(UserInputGuardInProgramTest, AStrokeKeepsItsBracketFromThePressToTheRelease)
{
    TProject *project = openPattern(32, 24);
    ASSERT_NE(project, nullptr);
    chooseTool(tlPaintContinuous);
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(250);
    brush.setColors(250, 0);
    sharedGlobalUIValues->setForegroundDrawingColor(250);
    letTimePass(1);
    const int64_t unfinished = actionsLeftUnfinishedCount();
    TOperationHistory &history = *project->operationHistory();
    const int32_t steps = history.getPosition();
    canvasMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, TPoint(4, 4));
    canvasMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TPoint(4, 4));
    EXPECT_TRUE(toolManager()->isOperationRunning());
    for (int32_t x = 5; x <= 12; ++x)
        canvasMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, TPoint(x, 4));
    canvasMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TPoint(12, 4));
    letTimePass(1);
    EXPECT_FALSE(toolManager()->isOperationRunning());
    EXPECT_FALSE(history.isCombinedOperationOpen());
    EXPECT_EQ(history.getPosition(), steps + 1);
    EXPECT_EQ(actionsLeftUnfinishedCount(), unfinished);
    for (int32_t x = 4; x <= 12; ++x)
        EXPECT_EQ(activeColorFrame(*project).getPixel(x, 4), 250) << x;
}

// Ctrl and a click on a layer's visibility select the layer's opaque pixels as one step. With each
// pixel block failing in turn, the selection is made with its step, or nothing changes (no empty
// step) and the user hears once that memory ran short.
TEST_F(UserInputGuardInProgramTest, ASelectionByTransparencyIsMadeWithItsStepOrNotAtAll)
{
    TProject *project = open(writeProject(QStringLiteral("alpha.klp"), 96, 64, 1, true));
    ASSERT_NE(project, nullptr);
    // Opaque pixels in a block of the active layer.
    TFrame *alpha = project->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    alpha->fill(0);
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x = 20; x < 50; ++x)
            alpha->setPixel(x, y, 255);
    project->backupActiveFrameData();
    showEveryToolWindow();
    TDlgLayers *layers = dlgLayers();
    ASSERT_NE(layers, nullptr);
    TFrameLayerListEntry *row = layers->FFrameLayerList->findEntry(project->getLayerStack().getActiveLayer());
    ASSERT_NE(row, nullptr);
    QWidget &toggle = *row->btnToggleVisibility;
    TOperationHistory &history = *project->operationHistory();

    // What the click selects when nothing fails; the undo takes it back.
    const QStringList before = selectedPixels(*project);
    const int32_t steps = history.getPosition();
    click(toggle, Qt::ControlModifier);
    letTimePass(1);
    const QStringList selected = selectedPixels(*project);
    ASSERT_EQ(history.getPosition(), steps + 1);
    ASSERT_FALSE(selected.isEmpty());
    ASSERT_NE(selected, before);
    FForm->triggerItem("miUndo");
    letTimePass(1);
    ASSERT_EQ(selectedPixels(*project), before);

    const QString outOfMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    TAllocationFailure failure;
    int32_t n = 0;
    for (;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 200);
        collectMessages();
        const int32_t position = history.getPosition();
        failure.arm(n);
        click(toggle, Qt::ControlModifier);
        const bool reached = failure.disarm() > n;
        letTimePass(1);
        EXPECT_FALSE(FMessages.contains(crashMessageText()));
        if (history.getPosition() == position) {
            EXPECT_EQ(selectedPixels(*project), before);
            EXPECT_EQ(FMessages, QStringList{outOfMemory});
        } else {
            EXPECT_EQ(history.getPosition(), position + 1);
            EXPECT_EQ(selectedPixels(*project), selected);
            FForm->triggerItem("miUndo");
            letTimePass(1);
            EXPECT_EQ(selectedPixels(*project), before);
        }
        if (!reached || HasFailure())
            break;
    }
    EXPECT_GT(n, 0);
}

} // namespace
