// Long work in the whole program: the busy panel tells how far the work has come, the user's
// input meanwhile is held back (a click does not run a command in the middle of the work, a tap
// of Escape is remembered for the work, a key let go is handed on afterwards), the commands that
// make many frames show that they work, and a closed project leaves no frame behind.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include "core/Log.h"
#include "core/UserAction.h"
#include "history/OperationHistory.h"
#include "image/FrameLiveCount.h"
#include "project/ProjectLiveCount.h"
#include "platform/InputUtils.h"
#include "platform/LongWork.h"

namespace {

// Counts the key events of one key that reach the watched object.
class TKeyCount : public QObject {
public:
    TKeyCount(QObject *watched, int key) : FKey(key) { watched->installEventFilter(this); }
    int presses = 0;
    int releases = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent *>(event)->key() == FKey)
            ++(event->type() == QEvent::KeyPress ? presses : releases);
        return false;
    }

private:
    int FKey;
};

// Hands every report on to the main window and notes whether the busy panel showed.
class TBusyWatch final : public IProgressSink {
public:
    explicit TBusyWatch(QLabel *panel) : FPanel(panel), FNext(progressSink()) { setProgressSink(this); }
    ~TBusyWatch() override { setProgressSink(FNext); }
    TBusyWatch(const TBusyWatch &) = delete;
    TBusyWatch &operator=(const TBusyWatch &) = delete;
    int32_t progress(int32_t id, int32_t value) override
    {
        const int32_t answer = FNext ? FNext->progress(id, value) : 0;
        shown = shown || FPanel->isVisible();
        return answer;
    }
    bool shown = false;

private:
    QLabel *FPanel;
    IProgressSink *FNext;
};

class LongWorkProgramTest : public ProgramLifetimeTest {
protected:
    QLabel *busyPanel() const { return FForm->findChild<QLabel *>(QStringLiteral("progressPannel")); }
};

// The panel shows the count or the share of the first open job that tells one; a job that only
// started tells nothing.
TEST_F(LongWorkProgramTest, TheBusyPanelTellsHowFarTheOutermostJobHasCome)
{
    const auto busy = [] { return getTextValue(QStringLiteral("STRING_CONST.mainForm.busy")); };
    const auto share = [](int value) {
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.mainForm.busyPercent"), {QString::number(value)});
    };
    const auto count = [](int done, int total) {
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.mainForm.busyCount"),
                                    {QString::number(done), QString::number(total)});
    };
    const int32_t outer = newProgressId();
    const int32_t frames = newProgressId();
    const int32_t rows = newProgressId();
    struct TStep {
        std::function<void()> report;
        QString shown; // empty: the panel is hidden
    };
    const TStep steps[] = {
        {[&] { FForm->progress(outer, 1); }, busy()},
        {[&] { FForm->progress(rows, 30); }, share(30)},
        {[&] { FForm->progressCount(frames, 3, 600); }, share(30)},
        {[&] { FForm->progress(rows, -1); }, count(3, 600)},
        {[&] { FForm->progressCount(frames, 4, 600); }, count(4, 600)},
        {[&] { FForm->progress(outer, 55); }, share(55)},
        {[&] { FForm->progress(outer, -1); }, count(4, 600)},
        {[&] { FForm->progress(frames, -1); }, QString()},
    };
    int step = 0;
    for (const TStep &s : steps) {
        SCOPED_TRACE(step++);
        s.report();
        EXPECT_EQ(busyPanel()->isVisible(), !s.shown.isEmpty());
        if (!s.shown.isEmpty()) {
            EXPECT_EQ(busyPanel()->text(), s.shown);
        }
    }
}

// What the user does while a job runs: a click on a button does not run its command, neither
// during the job nor after it; a tap of Escape counts as Escape down until the job ends; a key
// held since before the job and let go during it is let go for the window once the job is over.
TEST_F(LongWorkProgramTest, InputDuringLongWorkIsHeldBackAndEscapeIsRemembered)
{
    QPushButton button(QStringLiteral("Command"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    letTimePass();
    TKeyCount shiftSeen(FForm.get(), Qt::Key_Shift);
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(FForm.get(), &shiftDown);
    ASSERT_TRUE(TInputUtils::isShiftDown());

    // What the window system delivers while the job runs.
    const QPointF middle(button.width() / 2.0, button.height() / 2.0);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(&button, new QMouseEvent(type, middle, button.mapToGlobal(middle), Qt::LeftButton,
                                                             type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                              : Qt::NoButton,
                                                             Qt::NoModifier));
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QCoreApplication::postEvent(FForm.get(), new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(FForm.get(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier));

    const int32_t job = newProgressId();
    FForm->progress(job, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(TInputUtils::isEscapeDown()) << "the tap was missed";
    EXPECT_FALSE(TInputUtils::isShiftDown());
    EXPECT_EQ(shiftSeen.releases, 0);
    FForm->progress(job, 50);
    EXPECT_TRUE(TInputUtils::isEscapeDown());
    FForm->progress(job, -1);

    EXPECT_FALSE(TInputUtils::isEscapeDown());
    letTimePass();
    EXPECT_EQ(clicks, 0) << "the click ran its command after the job";
    EXPECT_EQ(shiftSeen.releases, 1);
    EXPECT_FALSE(TInputUtils::isEscapeDown());
}

// The window system asking the main window to close while a job runs: nothing closes in the middle
// of the work, and the program closes once the work is over, as it does when asked then.
TEST_F(LongWorkProgramTest, ACloseAskedForDuringLongWorkClosesTheProgramAfterIt)
{
    QWindow *window = FForm->windowHandle();
    ASSERT_NE(window, nullptr);
    bool closedDuringTheJob = true;
    // Delivered as the window system delivers it, in the job's first round.
    QMetaObject::invokeMethod(
        FForm.get(),
        [&] {
            QCloseEvent close;
            QSpontaneKeyEvent::setSpontaneous(&close);
            QCoreApplication::instance()->notify(window, &close);
            closedDuringTheJob = applicationClosing || !FForm->isVisible();
        },
        Qt::QueuedConnection);
    const int32_t job = newProgressId();
    FForm->progress(job, 1);
    FForm->progress(job, 50);
    EXPECT_FALSE(closedDuringTheJob);
    EXPECT_FALSE(applicationClosing);
    FForm->progress(job, -1);
    letTimePass();
    EXPECT_TRUE(applicationClosing) << "the close asked for during the work was lost";
}

// Whatever a command opens it closes, also when memory runs out in the middle of it: no job runs
// on (which would hold the queued work and remember a tap of Escape for every later job), no busy
// cursor stays, no bracket swallows the next steps, and the source project is back at its step.
// Creating an animation from the history (of a saved single-frame project) undoes every step,
// makes a project and frames, and redoes the steps, with a job open all the while.
TEST_F(LongWorkProgramTest, ACommandCutOffByMemoryLeavesNothingOpen)
{
    TProject *project = open(writeProject(QStringLiteral("history.klp"), 32, 16, 1));
    ASSERT_NE(project, nullptr);
    for (const char *step : {"miFlipCanvasHorizontal", "miFlipCanvasVertical", "miSaveProject"}) {
        FForm->triggerItem(step);
        letTimePass(1);
    }
    const TOperationHistory *history = project->operationHistory();
    const int32_t position = history->getPosition();
    ASSERT_GE(position, 2);
    const auto closeTheOthers = [&] {
        for (int32_t i = projectManager()->getCount() - 1; i >= 0; --i)
            if (TProject *other = projectManager()->getProject(i); other != project) {
                switchTo(other);
                closeCurrentProject();
            }
        if (currentProject != project)
            switchTo(project);
    };
    TAllocationFailure memory;
    memory.arm(INT32_MAX);
    FForm->triggerItem("miCreateAnimationFromUndoHistory");
    const int32_t asked = memory.disarm();
    letTimePass(1);
    ASSERT_EQ(projectManager()->getCount(), 2)
        << "the animation was not made with memory enough: " << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    closeTheOthers();
    const int64_t leftUnfinished = actionsLeftUnfinishedCount();
    for (int32_t n = 0; n < asked; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << asked);
        const qsizetype seen = FAnswerer.seen.size();
        memory.arm(n);
        FForm->triggerItem("miCreateAnimationFromUndoHistory");
        memory.disarm();
        letTimePass(1);
        EXPECT_EQ(openWorkCount(), 0);
        EXPECT_FALSE(TLongWork::isRunning());
        EXPECT_FALSE(FForm->findChild<QLabel *>(QStringLiteral("progressPannel"))->isVisible());
        EXPECT_EQ(actionsLeftUnfinishedCount(), leftUnfinished) << "the command left something open";
        EXPECT_FALSE(history->isCombinedOperationOpen());
        // A source left at an earlier step says so; the steps are redone for the next run.
        if (history->getPosition() != position) {
            EXPECT_GT(FAnswerer.seen.size(), seen) << "the source was left at another step without a word";
            for (int32_t tries = 0; tries < position && history->getPosition() < position; ++tries) {
                FForm->triggerItem("miRedo");
                letTimePass(1);
            }
            ASSERT_EQ(history->getPosition(), position);
        }
        closeTheOthers();
        if (HasFatalFailure())
            return;
    }
}

// Commands that make many frames at once show the busy panel while they do.
TEST_F(LongWorkProgramTest, CommandsThatMakeFramesShowThatTheyWork)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 64, 48, 6));
    ASSERT_NE(project, nullptr);
    for (const char *item : {"miNewAnimationLayer", "miDuplicateLayer"}) {
        SCOPED_TRACE(item);
        const int32_t layers = project->getLayerStack().count();
        TBusyWatch watch(busyPanel());
        FForm->triggerItem(item);
        EXPECT_EQ(project->getLayerStack().count(), layers + 1);
        EXPECT_TRUE(watch.shown);
        EXPECT_FALSE(busyPanel()->isVisible());
    }
    {
        SCOPED_TRACE("miCreateProject");
        const int32_t projects = projectManager()->getCount();
        TBusyWatch watch(busyPanel());
        FAnswerer.answerOnce("TDlgCreateProject", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        FForm->triggerItem("miCreateProject");
        letTimePass();
        EXPECT_EQ(projectManager()->getCount(), projects + 1) << FAnswerer.seen.join('\n').toStdString();
        EXPECT_TRUE(watch.shown);
        EXPECT_FALSE(busyPanel()->isVisible());
    }
}

// A project opened, changed (steps in its history), shown in every window and closed with its
// command leaves no project and no frame behind.
TEST_F(LongWorkProgramTest, AClosedProjectLeavesNoFrameBehind)
{
    const QString fileName = writeProject(QStringLiteral("closed.klp"), 96, 64, 5);
    showEveryToolWindow();
    letTimePass();
    const int64_t projects = liveProjectCount();
    const int64_t frames = liveFrameCount();

    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    EXPECT_GT(liveFrameCount(), frames + 5);
    for (const char *item : {"miNewAnimationLayer", "miFlipCanvasHorizontal", "miUndo", "miNextFrame",
                             "miDuplicateLayer"})
        run(item);
    lookAtEverything();
    FAnswerer.answerNo = true;
    FForm->triggerItem("miCloseProject");
    letTimePass();
    ASSERT_FALSE(projectManager()->exists(project));
    EXPECT_EQ(liveProjectCount(), projects);
    EXPECT_EQ(liveFrameCount(), frames);
}

} // namespace
