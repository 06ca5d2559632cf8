/*
 * Tests the canvas, full-screen and preview windows: closing, zoom and centre, titles, opacity,
 * playback speed, key codes, icons and wheel zoom. A shared fixture sets up process-wide state
 * such as the event queue, the drawing framework and the preferences before a test and undoes it
 * afterwards. A test usually makes the project first and the window second, because the window
 * takes its settings from whichever project is current at that moment. Behaviour during playback
 * is reached through a timer that runs a callback at its first wait, so no real time passes.
 * Results are read from the windows, the project and the framework, or from small fakes and hooks
 * that record calls.
 */
#include "canvas/ui/AnimationWindow.h"
#include "canvas/ui/MagnifyWindow.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/CanvasWindowState.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/ToolInteroperatorOverlays.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/ui/VisualResources.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/TimeLine.h"
#include "tools/CanvasTool.h"
#include "tools/MouseWheelProcessing.h"

namespace {

// A playback clock that runs the test's action the first time the playback waits, i.e. while
// the playback is running; time then jumps to the target.
class TActionPlaybackTimer : public IPlaybackTimer {
public:
    void start() override { FRunning = true; }
    void stop() override { FRunning = false; }
    bool isRunning() const override { return FRunning; }
    int64_t getMs() const override { return FNow; }
    void waitUntil(uint32_t targetMs, bool, int32_t) override
    {
        if (action) {
            // The action is taken out of the member before it runs, so a further wait, even one
            // made from inside the action, finds it empty and cannot run it twice. The explicit
            // null is needed because a moved-from std::function is left in an unspecified state.
            auto once = std::move(action);
            action = nullptr;
            once();
        }
        // Time never runs backwards: with FNow at 100, a target of 40 leaves it at 100 and a
        // target of 150 moves it to 150.
        FNow = std::max<int64_t>(FNow, targetMs);
    }
    bool isEscapeHeld() const override { return false; }
    bool isShiftHeld() const override { return false; }

    std::function<void()> action;

private:
    bool FRunning = false;
    int64_t FNow = 0;
};

// Records the keys the framework hands to the tool; it never takes one.
class TKeyRecordingToolAccess : public ICanvasToolAccess {
public:
    // One recorded call of processKeyToggle. The defaulted equality lets a test compare a whole
    // sequence of calls with one vector.
    struct TKey {
        uint16_t key;
        bool down;
        bool operator==(const TKey &) const = default;
    };
    bool hasActiveTool() const override { return true; }
    TCursorDrawAction activeDrawAction() const override { return cdaNone; }
    bool activeToolSupportsDoubleClick() const override { return false; }
    void cursorMove(TFloatPoint) override {}
    void cursorStartDraw(TCursorDrawAction, TFloatPoint) override {}
    void cursorEndDraw(TFloatPoint) override {}
    void cursorEnter(TFloatPoint) override {}
    void cursorLeave() override {}
    bool processKeyToggle(uint16_t key, TShiftState, bool down) override
    {
        // Presses and releases are appended in order of arrival. The shift state is dropped, so
        // tests judge only the code and the direction.
        keys.push_back({key, down});
        return false;
    }
    bool isShortCutUsed(TShortCut) const override { return false; }
    bool isTemporaryToolActive() const override { return false; }
    void stopActiveTool() override {}
    bool isDrawingToolActive() const override { return false; }
    bool isPressureToolActive() const override { return false; }
    bool isBrushSymmetryShown() const override { return false; }
    void controlTemporaryOnFloatingPixels(TFloatPoint) override {}
    void activateTemporaryOnKeyStroke(uint16_t, TShiftState, TFloatPoint) override {}
    bool isTemporaryActivationShortCut(TShortCut) const override { return false; }

    std::vector<TKey> keys;
};

// Counts what the canvas asks of the main window.
class TColorCyclingMainWindow : public ICanvasMainWindowSink {
public:
    bool isClosing() const override { return false; }
    void clearActiveControl() override {}
    void selectNextFrame() override {}
    void toggleColorCycling() override { ++colorCyclingToggles; }
    void postKeyMessage(uint16_t, TShiftState, bool) override {}

    int colorCyclingToggles = 0;
};

// The program's icon sheets, as shipped.
std::unique_ptr<TDlgVisualResources> shippedVisualResources()
{
    // The macro must expand to a string literal, because it is joined with the relative path at
    // compile time.
    return std::make_unique<TDlgVisualResources>(QDir(QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data")).absolutePath(),
                                                 1.0, false);
}

// QImage's equality fails on differing pixel formats, so both sides are brought to one format
// first. Premultiplying also makes fully transparent pixels equal whatever colour they carried.
QImage normalised(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Holds the projects and windows a test may create and restores the global state after it. Windows
// and projects start out null; a test fills in only those it needs, and TearDown copes with the
// rest being null.
class CanvasWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets cannot exist without the application object, so this comes first. A fatal
        // failure here makes the test body be skipped, but TearDown still runs.
        ASSERT_NE(widgetTestApplication(), nullptr);
        // These globals are changed freely by the tests, so they are copied here and put back at
        // the end; otherwise one test's presets would leak into the next.
        FSavedPreferences = preferences;
        FSavedPresets = appPresets;
        FSavedPlaybackInMagnify = animationPlaybackInMagnifyWindow;
        homeScreenVisible = false;
        // The set-up from here to the drawing framework is undone by TearDown in reverse order, so
        // a new step needs its counterpart at the mirrored place.
        initializeAppEventQueue();
        registerDrawingProcessorHooks();
        registerToolInteroperatorOverlays();
        registerProjectCanvasElementStack();
        registerProjectPlayback();
        // A brush that already exists belongs to someone else. Only one made here is remembered as
        // owned and finalized later.
        if (!bitmapBrush()) {
            initializeBitmapBrush();
            FOwnsBrush = true;
        }
        initializeDrawingFramework();
    }

    void TearDown() override
    {
        // The tool access and the main window sink are usually locals of the test body, which are
        // already gone here. The pointers are dropped before the windows are destroyed, so nothing
        // can call through them.
        setCanvasToolAccess(nullptr);
        setCanvasMainWindowSink(nullptr);
        // Windows go before the framework and the projects they use. The full-screen window goes
        // before the canvas window because it was built on it and hands the view back to it on
        // destruction.
        FAnimationWindow.reset();
        FFullScreen.reset();
        FMagnify.reset();
        // The hooks hold lambdas that capture locals of the test by reference, so they must not
        // outlive it.
        setCanvasCloseProjectHook({});
        setCanvasTransparencyUpdateHook({});
        registerHomeScreen({});
        finalizeDrawingFramework();
        // The global pointer is cleared before the project is freed, so it never points at a
        // destroyed object.
        setCurrentProject(nullptr);
        FProject.reset();
        FOtherProject.reset();
        if (FOwnsBrush)
            finalizeBitmapBrush();
        unregisterProjectPlayback();
        unregisterProjectCanvasElementStack();
        unregisterToolInteroperatorOverlays();
        unregisterDrawingProcessorHooks();
        finalizeMouseWheelProcessing();
        setVisualResources(nullptr);
        finalizeAppEventQueue();
        preferences = FSavedPreferences;
        appPresets = FSavedPresets;
        animationPlaybackInMagnifyWindow = FSavedPlaybackInMagnify;
        homeScreenVisible = false;
    }

    // Creates the project and makes it current. A failed ASSERT here leaves only this helper, not
    // the calling test. Tests that build several projects in a loop clear the current project and
    // free the old one before the next call.
    void makeProject(int32_t frameCount, int32_t width = 64, int32_t height = 48)
    {
        FProject = createHistoryTestProject(1, frameCount, width, height, false);
        ASSERT_TRUE(FProject);
        ASSERT_NE(FProject->playback(), nullptr);
        setCurrentProject(FProject.get());
    }

    // Shows the canvas window for whatever project is current, which may be none; then the home
    // screen appears instead of the drawing area. The fixed size keeps the visible part of a
    // project predictable for the zoom tests.
    void makeMagnifyWindow()
    {
        FMagnify = std::make_unique<TmagnifyWindow>();
        FMagnify->resize(420, 380);
        FMagnify->move(10, 10);
        FMagnify->show();
        FMagnify->applyProjectSettings(currentProject);
    }

    // Plays the current project forward once and runs action while the playback runs.
    void whilePlaying(std::function<void()> action)
    {
        // The action is stored before the timer is handed over, as the playback owns it from then
        // on. A fresh timer on each call means one run of the action per call. Callers read their
        // results right after this function, so they count on playForward coming back only once
        // the playback has ended.
        auto timer = std::make_unique<TActionPlaybackTimer>();
        timer->action = std::move(action);
        FProject->playback()->setPlaybackTimer(std::move(timer));
        FProject->playback()->playForward();
    }

    THistoryTestEnvironment FEnvironment;
    TPreferences FSavedPreferences;
    TAppPresets FSavedPresets;
    bool FSavedPlaybackInMagnify = false;
    bool FOwnsBrush = false;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TProject> FOtherProject;
    std::unique_ptr<TmagnifyWindow> FMagnify;
    std::unique_ptr<TfullScreenMagnifyWindow> FFullScreen;
    std::unique_ptr<TAnimationWindow> FAnimationWindow;
};

// --- canvas window ----------------------------------------------------------------------------

TEST_F(CanvasWindowsTest, ClosingTheCanvasWindowClosesTheProjectButNeverDuringPlayback)
{
    makeProject(3);
    makeMagnifyWindow();
    std::vector<TProject *> closed;
    // The hook only records the request, so the project stays alive and the same window can be
    // asked to close a second time.
    setCanvasCloseProjectHook([&](TProject *project) { closed.push_back(project); });

    bool wasRunning = false;
    // The close request is made from inside the playback. The running state is noted as well,
    // because without it the test would also pass if the action ran outside a playback, or not at
    // all.
    whilePlaying([&] {
        wasRunning = FProject->playback()->isAnimationRunning();
        FMagnify->close();
    });
    EXPECT_TRUE(wasRunning);
    EXPECT_TRUE(closed.empty()) << "closing during playback must do nothing";
    EXPECT_TRUE(FMagnify->isVisible());

    // The same call after the playback has ended: now the request goes through once, with the
    // window's project.
    FMagnify->close();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], FProject.get());
    EXPECT_TRUE(FMagnify->isVisible()) << "the window itself never closes";
}

TEST_F(CanvasWindowsTest, ClosingWithoutProjectLeavesTheHomeScreen)
{
    int initialized = 0;
    // Of the two callbacks only the second is counted; making and showing one window has to call
    // it exactly once.
    registerHomeScreen({[](QWidget *) {}, [&](QWidget *) { ++initialized; }});
    makeMagnifyWindow();
    // isHidden asks for the widget's own hidden state and does not depend on whether its parents
    // are on screen.
    EXPECT_FALSE(FMagnify->FHomeScreenFrame->isHidden());
    EXPECT_TRUE(FMagnify->drawingAreaFrame->isHidden());
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(FMagnify->windowTitle(), QStringLiteral("Home"));

    std::vector<TProject *> closed;
    setCanvasCloseProjectHook([&](TProject *project) { closed.push_back(project); });
    // Raised by hand so that the drop to false can be put down to the close. The hook is still
    // called without a project, and then gets null.
    homeScreenVisible = true;
    FMagnify->close();
    EXPECT_FALSE(homeScreenVisible);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], nullptr);
}

TEST_F(CanvasWindowsTest, ProjectShowsTheDrawingAreaAtItsStoredZoomAndCentre)
{
    makeProject(1, 800, 600);
    // Zoom and centre are stored before the window exists, because it takes them over when the
    // project settings are applied. At factor 4 the 420 by 380 window shows at most about 105 by
    // 95 project pixels, so no edge of the 800 by 600 project keeps the point 300, 200 from the
    // middle.
    FProject->ZoomLevel = 4;
    FProject->zoomCenter = TFloatPoint::from(300, 200);
    makeMagnifyWindow();
    EXPECT_TRUE(FMagnify->FHomeScreenFrame->isHidden());
    EXPECT_FALSE(FMagnify->drawingAreaFrame->isHidden());
    EXPECT_FLOAT_EQ(FMagnify->drawingAreaFrame->zoomFactor(), 4.0f);
    EXPECT_NEAR(FMagnify->drawingAreaFrame->getZoomCenter().Fx, 300, 0.5);
    EXPECT_NEAR(FMagnify->drawingAreaFrame->getZoomCenter().Fy, 200, 0.5);
    EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, FMagnify->drawingAreaFrame);
}

// The pop-up menu's pan toggle reaches the view at once: without panning, a project smaller than
// the view sits in its middle; with panning it may lie anywhere, and stays where it was put.
TEST_F(CanvasWindowsTest, PanToggleOfTheMenuTakesEffectAtOnce)
{
    // The test starts from a known setting, since each trigger of the menu entry flips it: on
    // after the first, off again after the second.
    appPresets.panArroundCanvas = false;
    makeProject(1, 64, 48);
    makeMagnifyWindow();
    TDrawingAreaFrame *area = FMagnify->drawingAreaFrame;
    // Gives the place of the project's top left corner in the view. It is worked out anew on each
    // call, so two results differ exactly when the project has moved.
    const auto origin = [area] { return area->projectToCanvas(TFloatPoint::from(0.0, 0.0)); };
    const TPoint centred = origin();
    FMagnify->miPanCanvas->trigger();
    ASSERT_TRUE(appPresets.panArroundCanvas);
    // Panning: the project is scrolled off its centred place, and stays there.
    area->setZoomValueAligned(area->getZoomValue(), TPoint(centred.x - 40, centred.y - 30),
                              TFloatPoint::from(0.0, 0.0), false);
    const TPoint panned = origin();
    EXPECT_NE(panned.x, centred.x);
    // A rearrangement would centre a small project again when panning is off; with panning on it
    // has to leave the corner where it is.
    area->rearrangeDrawingArea();
    EXPECT_EQ(origin().x, panned.x);
    // Back without panning: centred again.
    FMagnify->miPanCanvas->trigger();
    ASSERT_FALSE(appPresets.panArroundCanvas);
    // No rearrangement is asked for here: switching panning off has to centre the project by
    // itself, back on the very same pixel.
    EXPECT_EQ(origin().x, centred.x);
    EXPECT_EQ(origin().y, centred.y);
}

TEST_F(CanvasWindowsTest, TitleFollowsOnlyTheCurrentProject)
{
    makeProject(1);
    // This project is never made current. It serves only as the sender of an event that the window
    // must ignore.
    FOtherProject = createHistoryTestProject(1, 1, 8, 8, false);
    makeMagnifyWindow();
    const QString title = FMagnify->windowTitle();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Canvas : "))) << title.toStdString();
    EXPECT_EQ(title, QStringLiteral("Canvas : ") + FProject->getFilenameShortLabel(fnlmAll));

    // The marker shows whether the title was rebuilt: any refresh would overwrite it. The first
    // event has a fitting kind but the wrong project, the second the right project but an
    // unrelated kind, and only the third fits in both.
    FMagnify->setWindowTitle(QStringLiteral("marker"));
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectFileNamingChanged},
                                                            FOtherProject.get()));
    EXPECT_EQ(FMagnify->windowTitle(), QStringLiteral("marker"));
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peActiveLayerChanged},
                                                            FProject.get()));
    EXPECT_EQ(FMagnify->windowTitle(), QStringLiteral("marker")) << "an event that does not touch the title";
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peUnsavedChangesStateChanged},
                                                            FProject.get()));
    EXPECT_EQ(FMagnify->windowTitle(), title);
}

TEST_F(CanvasWindowsTest, IndicatorLayerEventShowsWhetherTheProjectHasOne)
{
    makeProject(1);
    makeMagnifyWindow();
    // The event takes no arguments, so the layer has to be set or removed on the project before
    // the event is processed.
    FProject->setIndicatorLayer(std::make_unique<TFrame>());
    appEventQueue().process(std::make_unique<TIndicatorLayerEvent>());
    EXPECT_TRUE(FMagnify->drawingAreaFrame->showIndicatorLayer());
    FProject->setIndicatorLayer(nullptr);
    appEventQueue().process(std::make_unique<TIndicatorLayerEvent>());
    EXPECT_FALSE(FMagnify->drawingAreaFrame->showIndicatorLayer());

    // A queued switch replaces an older switch, never an event of another kind.
    TIndicatorLayerEvent event;
    TIndicatorLayerEvent older;
    TProjectEvent projectEvent(TProjectEventElementsSet{peProjectChanged}, FProject.get());
    EXPECT_TRUE(event.canDismiss(older));
    EXPECT_FALSE(event.canDismiss(projectEvent));
}

TEST_F(CanvasWindowsTest, SemiTransparentCanvasOnlyWithProjectButFullScreenAlways)
{
    struct Case {
        bool semiTransparent;
        bool withProject;
        double canvasOpacity;
        double fullScreenOpacity;
    };
    // About 0.502. The tolerance used below leaves room for the opacity being rounded to a coarser
    // step inside the window system.
    const double half = 128.0 / 255.0;
    // The third row is the telling one: with the setting on but no project, the canvas window
    // stays opaque while the full-screen window is still half transparent.
    const Case cases[] = {
        {false, false, 1.0, 1.0},
        {false, true, 1.0, 1.0},
        {true, false, 1.0, half},
        {true, true, half, half},
    };
    makeProject(1);
    makeMagnifyWindow();
    FFullScreen = std::make_unique<TfullScreenMagnifyWindow>(FMagnify.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "semi " << c.semiTransparent << " project " << c.withProject);
        appPresets.semiTransparentCanvas = c.semiTransparent;
        // Passing null only changes which project is current. The fixture keeps owning the
        // project, so a later case can set it again.
        setCurrentProject(c.withProject ? FProject.get() : nullptr);
        // Writing the preset does not touch the windows, so both are told to read it again for
        // each case.
        FMagnify->updateTransparency();
        FFullScreen->updateTransparency();
        EXPECT_NEAR(FMagnify->windowOpacity(), c.canvasOpacity, 0.01);
        EXPECT_NEAR(FFullScreen->windowOpacity(), c.fullScreenOpacity, 0.01);
    }
}

TEST_F(CanvasWindowsTest, TransparencyToggleAsksTheMainWindowToUpdate)
{
    makeProject(1);
    makeMagnifyWindow();
    int updates = 0;
    // The menu action is expected to go through this hook once. The hook passes the request on to
    // the window as the main window would, so the opacity check below covers the whole round trip.
    setCanvasTransparencyUpdateHook([&] {
        ++updates;
        FMagnify->updateTransparency();
    });
    FMagnify->actionMakeFullyTransparent->trigger();
    EXPECT_TRUE(appPresets.semiTransparentCanvas);
    EXPECT_EQ(updates, 1);
    EXPECT_LT(FMagnify->windowOpacity(), 0.9);
}

TEST_F(CanvasWindowsTest, FullScreenAndBackKeepsZoomAndCentre)
{
    makeProject(1, 1200, 900);
    makeMagnifyWindow();
    TDrawingAreaFrame *canvasArea = FMagnify->drawingAreaFrame;
    canvasArea->setZoomFactorAndCenter(4, TFloatPoint::from(500, 400));
    // The zoom is compared through this whole-number value, which allows an exact match, while
    // centres are compared with half a pixel of tolerance.
    const int32_t canvasZoom = canvasArea->getZoomValue();

    FFullScreen = std::make_unique<TfullScreenMagnifyWindow>(FMagnify.get());
    FFullScreen->resize(640, 480);
    FFullScreen->show();
    TDrawingAreaFrame *fullArea = FFullScreen->drawingAreaFrame;
    // There is one view at a time: showing the full-screen window makes its drawing area the
    // framework's magnify frame and copies zoom and centre into it.
    EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, fullArea);
    EXPECT_EQ(fullArea->getZoomValue(), canvasZoom);
    EXPECT_NEAR(fullArea->getZoomCenter().Fx, 500, 0.5);
    EXPECT_NEAR(fullArea->getZoomCenter().Fy, 400, 0.5);

    // Zoom and centre changed in full screen come back to the canvas window.
    fullArea->setZoomFactorAndCenter(8, TFloatPoint::from(600, 450));
    // Read before closing, as this is the value the canvas window has to take over. Its own zoom
    // is still the earlier one from factor 4.
    const int32_t fullZoom = fullArea->getZoomValue();
    // Unlike the canvas window, this one really gives up on closing: the magnify frame and the
    // active drawing area both go back to the canvas window.
    FFullScreen->close();
    EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, canvasArea);
    EXPECT_EQ(canvasDrawingFramework()->activeDrawingArea(), canvasArea);
    EXPECT_EQ(canvasArea->getZoomValue(), fullZoom);
    EXPECT_NEAR(canvasArea->getZoomCenter().Fx, 600, 0.5);
    EXPECT_NEAR(canvasArea->getZoomCenter().Fy, 450, 0.5);
}

TEST_F(CanvasWindowsTest, FullScreenFreedWithoutClosingStillHandsTheViewBack)
{
    makeProject(1, 300, 200);
    makeMagnifyWindow();
    FFullScreen = std::make_unique<TfullScreenMagnifyWindow>(FMagnify.get());
    FFullScreen->show();
    // Destroying the window without a close must not leave the framework pointing at its freed
    // drawing area.
    FFullScreen.reset();
    EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, FMagnify->drawingAreaFrame);
}

// --- preview window ---------------------------------------------------------------------------

class AnimationWindowTest : public CanvasWindowsTest {
protected:
    // The window is made but not shown. Tests decide about that themselves, since the start of a
    // playback treats a hidden preview differently from a visible one.
    void makeAnimationWindow()
    {
        FAnimationWindow = std::make_unique<TAnimationWindow>();
        FAnimationWindow->move(40, 60);
        FAnimationWindow->resize(200, 150);
    }
    std::vector<uint16_t> delays() const
    {
        std::vector<uint16_t> result;
        // Frames count from 1 and the delays are indexed by frame number, so entry 0 is left out
        // and the first value belongs to frame 1.
        for (int32_t frame = 1; frame <= FProject->getFrameCount(); ++frame)
            result.push_back(FProject->delays[size_t(frame)]);
        return result;
    }
};

TEST_F(AnimationWindowTest, SpeedButtonsChangeDelaysDuringPlayback)
{
    // The before and after lists begin with frame 1, and both ends of the range belong to it.
    struct Case {
        const char *name;
        std::vector<uint16_t> before;
        int32_t rangeStart, rangeEnd;
        bool faster;
        std::vector<uint16_t> after;
    };
    // The active frame is 1 in each case, so the new delay comes from the first entry. 200 less 5
    // % is 190, which goes to frames 1 to 3 while frame 4 keeps its 7. 100 plus 5 % is 105. A
    // delay of 0 cannot get shorter, and 65535 is the largest value the 16-bit type holds.
    const Case cases[] = {
        // 5 % of 10 rounds to 0: at least 1 ms; only the selected range changes.
        {"faster on 10 ms", {10, 40, 40, 40}, 1, 2, true, {9, 9, 40, 40}},
        {"faster on 0 ms", {0, 40, 40, 40}, 1, 4, true, {0, 0, 0, 0}},
        {"faster on 200 ms", {200, 7, 7, 7}, 1, 3, true, {190, 190, 190, 7}},
        // Slower: one delay from the active frame on every frame, whatever the range.
        {"slower", {100, 3, 900, 20}, 2, 3, false, {105, 105, 105, 105}},
        {"slower at the limit", {65535, 1, 1, 1}, 1, 1, false, {65535, 65535, 65535, 65535}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(4);
        for (size_t i = 0; i < c.before.size(); ++i)
            FProject->delays[i + 1] = c.before[i];
        FProject->timeLine()->setPlaybackEndFrame(c.rangeEnd);
        FProject->timeLine()->setPlaybackStartFrame(c.rangeStart);
        FProject->setActiveFrameIndex(1);
        // Cleared after the project has been filled, so that a set flag at the end can only come
        // from the button.
        FProject->setUnsavedChanges(false);
        makeAnimationWindow();
        FAnimationWindow->show();
        FAnimationWindow->startPlayBackView();
        // Qt ignores click() on a disabled button, so the delays could not change below if the
        // start of the playback view had not enabled it.
        EXPECT_TRUE(FAnimationWindow->btnFaster->isEnabled());
        whilePlaying([&] {
            if (c.faster)
                FAnimationWindow->btnFaster->click();
            else
                FAnimationWindow->btnSlower->click();
        });
        // The playback moves the active frame; the delays were derived from frame 1 while it ran.
        EXPECT_EQ(delays(), c.after);
        EXPECT_TRUE(FProject->unsavedChanges());
        FAnimationWindow->stopPlayBackView();
        EXPECT_FALSE(FAnimationWindow->btnFaster->isEnabled());
        // Window, current project and project are dropped in this order, so that neither the
        // window nor the global pointer is left with a freed project when the next case begins.
        FAnimationWindow.reset();
        setCurrentProject(nullptr);
        FProject.reset();
    }
}

TEST_F(AnimationWindowTest, SpeedButtonsDoNothingWithoutPlayback)
{
    makeProject(3);
    for (int32_t frame = 1; frame <= 3; ++frame)
        FProject->delays[size_t(frame)] = 50;
    FProject->setUnsavedChanges(false);
    makeAnimationWindow();
    // The handlers are called directly, because Qt drops a click on a disabled button. This way
    // their own check for a running playback is what gets tested.
    FAnimationWindow->btnFasterClick();
    FAnimationWindow->btnSlowerClick();
    EXPECT_EQ(delays(), (std::vector<uint16_t>{50, 50, 50}));
    EXPECT_FALSE(FProject->unsavedChanges());
}

TEST_F(AnimationWindowTest, HiddenPreviewStaysHiddenWhilePlaybackShowsInTheCanvasWindow)
{
    makeProject(3);
    makeAnimationWindow();
    // The preview has not been shown since it was made, which is the starting point of both halves
    // of this test.
    animationPlaybackInMagnifyWindow = true;
    FAnimationWindow->startPlayBackView();
    EXPECT_FALSE(FAnimationWindow->isVisible());
    EXPECT_FALSE(FAnimationWindow->playBackViewStarted);

    // Without it, the hidden preview pops up for the playback and hides again afterwards.
    animationPlaybackInMagnifyWindow = false;
    FAnimationWindow->startPlayBackView();
    EXPECT_TRUE(FAnimationWindow->isVisible());
    EXPECT_EQ(canvasDrawingFramework()->animationFrame, FAnimationWindow->drawingAreaFrame);
    FAnimationWindow->stopPlayBackView();
    EXPECT_FALSE(FAnimationWindow->isVisible());
    // The framework knows the preview as its animation frame only while the playback view is up,
    // so it has no hidden view left to draw into.
    EXPECT_EQ(canvasDrawingFramework()->animationFrame, nullptr);
}

TEST_F(AnimationWindowTest, CentredPlaybackViewReturnsToItsPlace)
{
    makeProject(3, 600, 400);
    makeAnimationWindow();
    FAnimationWindow->show();
    FAnimationWindow->enableForUse(true);
    // A centre well away from the project's middle, so that both the move at the start and the
    // return at the end can be seen.
    FAnimationWindow->drawingAreaFrame->setZoomFactorAndCenter(1, TFloatPoint::from(150, 120));
    // Read back instead of assuming 150, 120, as the view may settle on a slightly different
    // point.
    const TFloatPoint centre = FAnimationWindow->drawingAreaFrame->getZoomCenter();
    const QPoint place = FAnimationWindow->pos();
    const QSize size = FAnimationWindow->size();
    // The window has to start unpinned; otherwise the pinned state seen during playback would
    // prove nothing.
    ASSERT_FALSE(FAnimationWindow->pinnedWindow());
    appPresets.centerPreviewOnPlayback = true;

    FAnimationWindow->startPlayBackView();
    EXPECT_TRUE(FAnimationWindow->centerViewEnabled);
    EXPECT_TRUE(FAnimationWindow->pinnedWindow());
    // The middle of the 600 by 400 project is 300, 200.
    EXPECT_NEAR(FAnimationWindow->drawingAreaFrame->getZoomCenter().Fx, 300, 0.5);
    EXPECT_NEAR(FAnimationWindow->drawingAreaFrame->getZoomCenter().Fy, 200, 0.5);

    FAnimationWindow->stopPlayBackView();
    EXPECT_FALSE(FAnimationWindow->centerViewEnabled);
    EXPECT_EQ(FAnimationWindow->pos(), place);
    EXPECT_EQ(FAnimationWindow->size(), size);
    EXPECT_FALSE(FAnimationWindow->pinnedWindow());
    EXPECT_NEAR(FAnimationWindow->drawingAreaFrame->getZoomCenter().Fx, centre.Fx, 0.5);
    EXPECT_NEAR(FAnimationWindow->drawingAreaFrame->getZoomCenter().Fy, centre.Fy, 0.5);
    // The preview was visible before the playback, so stopping must not hide it, in contrast to
    // one that popped up only for the playback.
    EXPECT_TRUE(FAnimationWindow->isVisible());
}

TEST_F(AnimationWindowTest, TitleShowsFrameAndRange)
{
    struct Case {
        int32_t frames, activeFrame, rangeStart, rangeEnd;
        QString caption;
        QColor color;
    };
    // A single frame gets the plain caption without numbers. In the second row frame 2 lies within
    // 1 to 5 and the caption stays white; in the third, frame 4 lies outside 3 to 3 and it turns
    // red.
    const Case cases[] = {
        {1, 1, 1, 1, QStringLiteral("Preview"), Qt::white},
        {5, 2, 1, 5, QStringLiteral("2/5  [1-5]"), Qt::white},
        {5, 4, 3, 3, QStringLiteral("4/5  [3-3]"), Qt::red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        makeProject(c.frames);
        FProject->timeLine()->setPlaybackEndFrame(c.rangeEnd);
        FProject->timeLine()->setPlaybackStartFrame(c.rangeStart);
        FProject->setActiveFrameIndex(c.activeFrame);
        makeAnimationWindow();
        FAnimationWindow->updateTitle();
        EXPECT_EQ(FAnimationWindow->windowTitle(), c.caption);
        EXPECT_EQ(FAnimationWindow->captionColor(), c.color);
        FAnimationWindow.reset();
        setCurrentProject(nullptr);
        FProject.reset();
    }
    // The loop has left no current project, and then the title has to be empty rather than keep a
    // caption.
    makeAnimationWindow();
    FAnimationWindow->updateTitle();
    EXPECT_EQ(FAnimationWindow->windowTitle(), QString());
}

TEST_F(AnimationWindowTest, TitleFollowsThePlaybackFrame)
{
    makeProject(3);
    makeAnimationWindow();
    QStringList titles;
    whilePlaying([&] { titles << FAnimationWindow->windowTitle(); });
    // Exactly one title proves that the action ran, once. It was taken at the first wait, with
    // frame 1 showing.
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], QStringLiteral("1/3  [1-3]"));
    // The frame on which the playback ends is not fixed here; the title only has to agree with the
    // active frame.
    EXPECT_EQ(FAnimationWindow->windowTitle(), QStringLiteral("%1/3  [1-3]").arg(FProject->getActiveFrameIndex()));
}

// --- keys ----------------------------------------------------------------------------------------------

// The canvas, full-screen and preview windows hand every key on with its own code: the number
// pad's keys are not the main row's, and the pad's "*" (106) toggles colour cycling.
TEST_F(AnimationWindowTest, KeysReachTheFrameworkWithTheirOwnCodes)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeScanCode;
        uint16_t code;
    };
    // Qt reports the pad's * and Shift+8 with the same key, so only the keypad modifier separates
    // 0x6A from 0x38. In the same way 5 splits into 0x65 and 0x35, and minus into 0x6D and 0xBD.
    // The last key is told by its native scan code, since Key_Less alone does not say which
    // physical key was pressed.
    const Case cases[] = {
        {"pad *", Qt::Key_Asterisk, Qt::KeypadModifier, 0, 0x6A},
        {"Shift+8", Qt::Key_Asterisk, Qt::ShiftModifier, 0, 0x38},
        {"pad 5", Qt::Key_5, Qt::KeypadModifier, 0, 0x65},
        {"row 5", Qt::Key_5, Qt::NoModifier, 0, 0x35},
        {"pad +", Qt::Key_Plus, Qt::KeypadModifier, 0, 0x6B},
        {"pad -", Qt::Key_Minus, Qt::KeypadModifier, 0, 0x6D},
        {"row -", Qt::Key_Minus, Qt::NoModifier, 0, 0xBD},
        {"102nd key", Qt::Key_Less, Qt::NoModifier, xkbKeyCodeOem102, vkOem102Key},
    };
    makeProject(2);
    makeMagnifyWindow();
    makeAnimationWindow();
    FAnimationWindow->show();
    FFullScreen = std::make_unique<TfullScreenMagnifyWindow>(FMagnify.get());
    TKeyRecordingToolAccess tool;
    TColorCyclingMainWindow mainWindow;
    setCanvasToolAccess(&tool);
    setCanvasMainWindowSink(&mainWindow);

    const std::pair<const char *, QWidget *> windows[] = {
        {"canvas", FMagnify.get()}, {"full screen", FFullScreen.get()}, {"preview", FAnimationWindow.get()}};
    for (const auto &[windowName, window] : windows) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << windowName << ", " << c.name);
            // Both recorders start empty for each case, so the comparison also catches a key that
            // is delivered twice.
            tool.keys.clear();
            mainWindow.colorCyclingToggles = 0;
            QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.nativeScanCode, 0, 0);
            // Sent straight to the window, so focus plays no part, and the full-screen window need
            // not even be shown.
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, c.nativeScanCode, 0, 0);
            QCoreApplication::sendEvent(window, &release);
            const std::vector<TKeyRecordingToolAccess::TKey> expected{{c.code, true}, {c.code, false}};
            EXPECT_EQ(tool.keys, expected);
            // The count covers press and release together, so the release must not toggle a second
            // time.
            EXPECT_EQ(mainWindow.colorCyclingToggles, c.code == 0x6A ? 1 : 0);
        }
    }
}

// Escape ends a playback in the preview; its release goes no further, but the framework still
// sees a key go up (as no key).
TEST_F(AnimationWindowTest, EscapeReleaseInThePreviewStillReachesTheFramework)
{
    makeProject(2);
    makeAnimationWindow();
    FAnimationWindow->show();
    TKeyRecordingToolAccess tool;
    setCanvasToolAccess(&tool);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // Events are created as accepted. Clearing that first makes the check below show that the
    // window really took the release.
    release.ignore();
    QCoreApplication::sendEvent(FAnimationWindow.get(), &release);
    EXPECT_TRUE(release.isAccepted());
    // A single call with code 0, not the code of Escape, and marked as a release.
    const std::vector<TKeyRecordingToolAccess::TKey> expected{{0, false}};
    EXPECT_EQ(tool.keys, expected);
}

// --- icons ----------------------------------------------------------------------------------------------

TEST_F(AnimationWindowTest, SpeedButtonsShowTheirIcons)
{
    // Set before the window is made, since the buttons are expected to have their icons as soon as
    // it exists.
    setVisualResources(shippedVisualResources());
    const TIconHandler &icons = *visualResources()->iconHandlerMulti16x16;
    // 52 is the highest index used below, so the sheet must hold at least 53 icons.
    ASSERT_GT(icons.count(), 52);
    makeAnimationWindow();
    const std::pair<QToolButton *, int32_t> buttons[] = {{FAnimationWindow->btnSlower, 48},
                                                         {FAnimationWindow->btnFaster, 52}};
    for (const auto &[button, index] : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(button->text().isEmpty());
        ASSERT_FALSE(button->icon().isNull());
        // Asked for at 16 by 16 and a pixel ratio of 1, the sheet's own size, so no scaling
        // disturbs the pixel comparison.
        const QImage shown = button->icon().pixmap(QSize(16, 16), 1.0, QIcon::Normal, QIcon::Off).toImage();
        EXPECT_EQ(normalised(shown), normalised(icons.image(index)));
    }
}

// --- wheel ------------------------------------------------------------------------------------------------

// Zooming with the wheel needs the canvas itself under the pointer: a window lying over the view
// (the paint box then has the pointer leave) gets no zoom, though the position lies on the canvas.
TEST_F(CanvasWindowsTest, WheelZoomsOnlyWithTheCanvasUnderThePointer)
{
    makeProject(1, 400, 300);
    makeMagnifyWindow();
    initializeMouseWheelProcessing();
    preferences.mouseWheelOption = mwoZoom;
    TDrawingAreaFrame *area = FMagnify->drawingAreaFrame;
    area->setZoomFactorAndCenter(1, TFloatPoint::from(200, 150));
    QWidget *paintBox = area->paintBox();
    // A point one third of the way across and down the paint box.
    const QPoint middle(paintBox->width() / 3, paintBox->height() / 3);
    // The real pointer is moved too, because the canvas position is taken from it. The assertion
    // makes sure the point lies on the visible canvas, so that later only the leave event can be
    // what stops the zoom.
    QCursor::setPos(paintBox->mapToGlobal(middle));
    ASSERT_TRUE(area->getVisibleCanvasArea().isInArea(area->getMouseCanvasPos()));

    const QPointF local(middle);
    const QPointF global(paintBox->mapToGlobal(middle));
    // Sent by hand, so the test does not depend on the window system reporting the moved pointer.
    QEnterEvent enter(local, local, global);
    QCoreApplication::sendEvent(paintBox, &enter);
    int32_t zoom = area->getZoomValue();
    // An angle delta of 120 is one notch of an ordinary wheel; being positive, it has to zoom in.
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    // Sent, not from the window system, a wheel event is not handed on to the parents: the window
    // gets it itself.
    QCoreApplication::sendEvent(FMagnify.get(), &wheel);
    EXPECT_TRUE(wheel.isAccepted());
    EXPECT_GT(area->getZoomValue(), zoom) << "the canvas under the pointer zooms";

    // Another window comes to lie over the view: the pointer leaves the paint box where it is.
    QEvent leave(QEvent::Leave);
    // The pointer itself is not moved: its position still lies on the canvas, and only the paint
    // box's record of having it changes.
    QCoreApplication::sendEvent(paintBox, &leave);
    // Read again, because the first wheel step has already changed the zoom.
    zoom = area->getZoomValue();
    EXPECT_TRUE(mouseWheelProcessing()->processCanvasMouseWheelAction(120, true, TShiftState()))
        << "the wheel still counts as handled";
    EXPECT_EQ(area->getZoomValue(), zoom) << "no zoom through a window lying over the canvas";
}

} // namespace
