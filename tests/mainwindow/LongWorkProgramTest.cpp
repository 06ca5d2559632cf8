// Long work in the whole program: the busy panel tells how far the work has come, the user's
// input meanwhile is held back (a click does not run a command in the middle of the work, a tap
// of Escape is remembered for the work, a key let go is handed on afterwards), what reaches the
// windows in the work's rounds (a resize, a window shown, the pointer entering the canvas) waits
// for its end, the commands that make many frames show that they work, and a closed project
// leaves no frame behind.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"
#include "../ProgramFixture.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QPushButton>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include "commands/CommandEvents.h"
#include "commands/LayerMerging.h"
#include "commands/ui/FrameLayerList.h"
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

// Counts the events that reach an object (after the application's own filters), by type.
class TEventCount : public QObject {
public:
    explicit TEventCount(QObject *watched) { watched->installEventFilter(this); }
    int operator[](QEvent::Type type) const { return FCounts.value(type); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        ++FCounts[event->type()];
        return false;
    }

private:
    QHash<int, int> FCounts;
};

// Hands every report on to the main window. The first running report of the watched job (of any
// job with -1) queues the action, which the round that report starts then runs: what the window
// system or another part of the program does in the middle of the work.
class TRoundAction final : public IProgressSink {
public:
    TRoundAction(int32_t job, std::function<void()> action)
        : FJob(job), FAction(std::move(action)), FNext(progressSink())
    {
        setProgressSink(this);
    }
    ~TRoundAction() override { setProgressSink(FNext); }
    TRoundAction(const TRoundAction &) = delete;
    TRoundAction &operator=(const TRoundAction &) = delete;
    int32_t progress(int32_t id, int32_t value) override
    {
        if (!FQueued && (FJob == -1 || id == FJob) && value >= 1 && value <= 99) {
            FQueued = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this] {
                    ranInRound = TLongWork::isInRound();
                    FAction();
                },
                Qt::QueuedConnection);
        }
        return FNext ? FNext->progress(id, value) : 0;
    }
    bool ranInRound = false;

private:
    int32_t FJob;
    std::function<void()> FAction;
    IProgressSink *FNext;
    bool FQueued = false;
};

class LongWorkProgramTest : public ProgramLifetimeTest {
protected:
    QLabel *busyPanel() const { return FForm->findChild<QLabel *>(QStringLiteral("progressPannel")); }

    // The layers window, shown.
    TDlgLayers *layersWindow()
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (QWidget *widget : QApplication::allWidgets())
                if (auto *layers = qobject_cast<TDlgLayers *>(widget); layers && layers->isVisible())
                    return layers;
            run("miShowLayerWindow");
        }
        return nullptr;
    }

    // Every row of the list shows a layer of the stack, in its order, as wide as the list's view.
    static void expectRowsMatch(TFrameLayerList &list, const TProject &project)
    {
        const auto &layers = project.getLayerStack().layers();
        ASSERT_EQ(list.entries().size(), layers.size());
        const int viewWidth = list.ScrollBoxLayers->viewport()->width();
        for (size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(list.entries()[i]->layerEntry(), layers[i].get()) << i;
            EXPECT_EQ(list.entries()[i]->width(), viewWidth) << i;
        }
    }

    // The layers' palettes differ: a merge asks how to take them, and the offered way is taken.
    void acceptFlatteningOptions()
    {
        FAnswerer.answerOnce("TDlgAskLayerFlatteningOptions", [](QWidget &dialog) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
    }

    // Three animation layers with pixels of their own in every frame, all selected.
    TProject *openThreeLayers(const QString &name)
    {
        TProject *project = open(writeProject(name, 48, 32, 4));
        if (!project)
            return nullptr;
        run("miNewAnimationLayer");
        run("miNewAnimationLayer");
        TProjectLayerStack &stack = project->getLayerStack();
        EXPECT_EQ(stack.count(), 3);
        int32_t k = 0;
        for (const std::unique_ptr<TProjectLayer> &layer : stack.layers()) {
            ++k;
            for (int32_t f = 1; f <= project->getFrameCount(); ++f)
                if (TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, f))
                    for (int32_t x = 0; x < 48; x += 3)
                        frame->setPixel(x, (x + 7 * k + f) % 32, uint8_t(k * 40 + f));
        }
        stack.selectAll();
        stack.storeSelectionStatesToLayers();
        project->backupActiveFrameData();
        return project;
    }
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
    // A failure is said, once a run.
    FAnswerer.messageBoxesExpected = true;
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
        EXPECT_LE(messageBoxesSince(seen), 1) << FAnswerer.seen.mid(seen).join(QLatin1Char('\n')).toStdString();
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

// What the window system and the program do to the windows while a merge, a flatten or a save
// runs: the layers window shown and resized, the pointer entering the canvas. None of it is
// handled in the middle of the work (the list's rows would read the layers the work is taking
// apart; the canvas would prepare its tool on a project half changed); the window shows and takes
// its new size once the work is over, with rows for the layers the work left, and the work's
// result is the one it has without anything happening meanwhile.
TEST_F(LongWorkProgramTest, WindowEventsInTheRoundsOfLongWorkWaitForItsEnd)
{
    struct TCase {
        const char *item;
        bool merges; // the merge's own job; else the first job of the command
        int32_t layersAfter;
    };
    const TCase cases[] = {
        {"miFlattenVisibleLayers", true, 1},
        {"miMergeLayerDown", true, 2},
        {"miMergeSelectedLayers", true, 1},
        {"miSaveProject", false, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        // The same command without anything happening meanwhile gives the expected frames.
        TProject *reference = openThreeLayers(QStringLiteral("reference.klp"));
        ASSERT_NE(reference, nullptr);
        acceptFlatteningOptions();
        run(c.item);
        ASSERT_EQ(reference->getLayerStack().count(), c.layersAfter)
            << "enabled " << FForm->menuItem(QString::fromLatin1(c.item))->isEnabled() << "\n"
            << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        std::vector<std::unique_ptr<TFrame>> expected;
        for (const std::unique_ptr<TProjectLayer> &layer : reference->getLayerStack().layers())
            for (int32_t f = 1; f <= reference->getFrameCount(); ++f)
{
                expected.push_back(std::make_unique<TFrame>());
                ASSERT_TRUE(expected.back()->assign(*layer->framePlanes()->getFrame(fctIndexedColor, f)));
            }
        closeCurrentProject();

        TProject *project = openThreeLayers(QStringLiteral("rounds.klp"));
        ASSERT_NE(project, nullptr);
        TDlgLayers *layers = layersWindow();
        ASSERT_NE(layers, nullptr);
        auto *list = layers->findChild<TFrameLayerList *>();
        ASSERT_NE(list, nullptr);
        TDrawingAreaFrame *canvas = mainCanvasView();
        ASSERT_NE(canvas, nullptr);
        layers->hide();
        letTimePass(1);
        const QSize size = layers->size() + QSize(37, 41);
        TEventCount layersEvents(layers);
        TEventCount canvasEvents(canvas->paintBox());
        int showsInRound = -1;
        int resizesInRound = -1;
        int entersInRound = -1;
        {
            TRoundAction action(c.merges ? mergingProgressId() : -1, [&] {
                layers->show();
                layers->resize(size);
                const QPointF at(canvas->paintBox()->width() / 2.0, canvas->paintBox()->height() / 2.0);
                QEnterEvent enter(at, at, canvas->paintBox()->mapToGlobal(at));
                QCoreApplication::sendEvent(canvas->paintBox(), &enter);
                showsInRound = layersEvents[QEvent::Show];
                resizesInRound = layersEvents[QEvent::Resize];
                entersInRound = canvasEvents[QEvent::Enter];
            });
            acceptFlatteningOptions();
            FForm->triggerItem(c.item);
            EXPECT_TRUE(action.ranInRound) << "the command ran no round of long work";
        }
        EXPECT_FALSE(TLongWork::isRunning());
        EXPECT_EQ(showsInRound, 0) << "the window was shown in the middle of the work";
        EXPECT_EQ(resizesInRound, 0) << "the window took its new size in the middle of the work";
        EXPECT_EQ(entersInRound, 0) << "the canvas took the pointer in the middle of the work";
        letTimePass();
        EXPECT_GE(layersEvents[QEvent::Show], 1);
        EXPECT_GE(layersEvents[QEvent::Resize], 1);
        EXPECT_TRUE(layers->isVisible());
        EXPECT_EQ(layers->size(), size);
        ASSERT_EQ(project->getLayerStack().count(), c.layersAfter);
        expectRowsMatch(*list, *project);
        size_t k = 0;
        for (const std::unique_ptr<TProjectLayer> &layer : project->getLayerStack().layers())
            for (int32_t f = 1; f <= project->getFrameCount(); ++f, ++k) {
                ASSERT_LT(k, expected.size());
                EXPECT_TRUE(layer->framePlanes()->getFrame(fctIndexedColor, f)->equals(*expected[k]))
                    << "layer " << layer->caption().toStdString() << " frame " << f;
            }
        EXPECT_EQ(k, expected.size());
        closeCurrentProject();
        if (HasFatalFailure())
            return;
    }
}

// The layers window's rows outlive a layer that leaves the stack before the window is told (a
// merge frees the merged layers, then tells the windows): a resize, a repaint and a change of the
// other layers' settings meanwhile read nothing of the freed layer, and the window, once told,
// shows the layers that are left.
TEST_F(LongWorkProgramTest, LayerRowsNeverReadALayerThatLeftTheStack)
{
    TProject *project = openThreeLayers(QStringLiteral("rows.klp"));
    ASSERT_NE(project, nullptr);
    TDlgLayers *layers = layersWindow();
    ASSERT_NE(layers, nullptr);
    auto *list = layers->findChild<TFrameLayerList *>();
    ASSERT_NE(list, nullptr);
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(list->entries().size(), 3u);
    TProjectLayer *gone = stack.layerAt(1);
    TFrameLayerListEntry *row = list->findEntry(gone);
    ASSERT_NE(row, nullptr);

    // As a merge does: the layer goes, then the windows are told.
    stack.removeLayer(gone);
    EXPECT_EQ(row->layerEntry(), nullptr) << "the row still hands out the freed layer";
    EXPECT_EQ(list->findEntry(gone), nullptr);
    const QSize size = layers->size() + QSize(29, 17);
    layers->resize(size);
    list->updateEntryVisualizations();
    list->updateEntryArrangements();
    layers->grab();

    dispatchUiUpdate(layerChangeElements);
    letTimePass(1);
    EXPECT_EQ(layers->size(), size);
    expectRowsMatch(*list, *project);
}

} // namespace
