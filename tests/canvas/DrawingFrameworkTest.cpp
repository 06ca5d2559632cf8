/*
 * Drives a TDrawingFramework against recording fakes of the tool, the main window, the shortcut
 * table, the tablet and two views, then compares what the fakes logged with exact expectations.
 * Input enters through the framework's cursor and key methods or through the application event
 * queue, passes the canvas element stack of a 200 x 100 project, and comes out as text in a log or
 * as render calls on a view. Preferences, presets, the current project and the sinks are globals,
 * so the fixture saves or installs them in SetUp() and puts them back or clears them in
 * TearDown(). A second fixture paints the viewport limit overlay into a 12 x 10 bitmap and reads
 * the result back as letters.
 */
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/ToolInteroperatorOverlays.h"
#include "core/AppEvents.h"
#include "core/DrawingTablet.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PenPressureTranslator.h"
#include "painting/StereoDrawProcessor.h"
#include "project/CurrentProject.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"
#include "TestCanvasView.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The ids under which the project's element stack holds its own elements. Most tests dereference
// the result of findElement() directly, so an id that no longer matches shows up first in the null
// assertion of the first test.
const QString toolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TOOL_INTEROPERATOR");
const QString temporaryToolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR");
const QString pixelAreaLimitId = QStringLiteral("CANVAS_ELEMENT_PIXEL_AREA_LIMIT");

// Whole coordinates print without decimals, so (5, 10) gives "5,10" and (5.5, 10) gives "5.5,10";
// the expected logs depend on this. An empty point gets its own word, so it can't be mistaken for
// the origin.
QString pos(TFloatPoint p)
{
    return p.isEmpty() ? QStringLiteral("empty") : QStringLiteral("%1,%2").arg(p.Fx).arg(p.Fy);
}

// The tool side as the canvas sees it; every call is logged as text.
class TRecordingToolAccess : public ICanvasToolAccess {
public:
    bool hasActiveTool() const override { return present; }
    TCursorDrawAction activeDrawAction() const override { return drawAction; }
    bool activeToolSupportsDoubleClick() const override { return supportsDoubleClick; }
    void cursorMove(TFloatPoint p) override { log << QStringLiteral("move ") + pos(p); }
    // Logs the numeric value of the action, which is why the expectations read start1, start2 and
    // start3. A double click is not stored as the running action: the release after it is
    // swallowed, so cursorEndDraw() would not come to clear it and the next press would find an
    // action still running.
    void cursorStartDraw(TCursorDrawAction action, TFloatPoint p) override
    {
        log << QStringLiteral("start%1 ").arg(int(action)) + pos(p);
        if (action != cdaDoubleClick)
            drawAction = action;
    }
    // Clears the running action whichever button started it. The framework learns of it through
    // activeDrawAction(), so start and end together decide whether a further press counts as new.
    void cursorEndDraw(TFloatPoint p) override
    {
        log << QStringLiteral("end ") + pos(p);
        drawAction = cdaNone;
    }
    void cursorEnter(TFloatPoint p) override { log << QStringLiteral("enter ") + pos(p); }
    void cursorLeave() override { log << QStringLiteral("leave"); }
    // The key is logged before the answer is given, so keys the tool declines appear in the log
    // too. The tool claims exactly one key; with the default 0 it claims none of those the tests
    // send.
    bool processKeyToggle(uint16_t key, TShiftState, bool down) override
    {
        log << QStringLiteral("key%1 %2").arg(down ? "down" : "up").arg(key);
        return key == consumedKey;
    }
    bool isShortCutUsed(TShortCut shortCut) const override { return shortCut == usedShortCut; }
    bool isTemporaryToolActive() const override { return temporaryActive; }
    void stopActiveTool() override { log << QStringLiteral("stop"); }
    bool isDrawingToolActive() const override { return false; }
    bool isPressureToolActive() const override { return pressureTool; }
    bool isBrushSymmetryShown() const override { return false; }
    void controlTemporaryOnFloatingPixels(TFloatPoint) override { ++floatingChecks; }
    // The question mark in the text marks this as a request: the fake leaves temporaryActive
    // alone, so no temporary tool starts as a result.
    void activateTemporaryOnKeyStroke(uint16_t key, TShiftState, TFloatPoint) override
    {
        log << QStringLiteral("temporary? %1").arg(key);
    }
    bool isTemporaryActivationShortCut(TShortCut) const override { return false; }

    bool present = true;
    // Written by the start and end calls above; a test may also set it directly to pretend that a
    // draw action is running.
    TCursorDrawAction drawAction = cdaNone;
    bool supportsDoubleClick = false;
    bool temporaryActive = false;
    bool pressureTool = false;
    uint16_t consumedKey = 0;
    TShortCut usedShortCut = scNone;
    int floatingChecks = 0;
    QStringList log;
};

// Stands in for the main window. It keeps posted key strokes as text in the order they came, so a
// test can check a press and its release as a pair.
class TRecordingMainWindow : public ICanvasMainWindowSink {
public:
    bool isClosing() const override { return closing; }
    void clearActiveControl() override {}
    void selectNextFrame() override { ++nextFrames; }
    void toggleColorCycling() override { ++colorCyclingToggles; }
    // The key appears as a decimal code, so Ctrl+Z pressed reads "down Ctrl+90". Ctrl is the one
    // modifier spelled out in the text.
    void postKeyMessage(uint16_t key, TShiftState modifiers, bool down) override
    {
        posted << QStringLiteral("%1%2%3").arg(down ? "down " : "up ").arg(modifiers.contains(ssCtrl) ? "Ctrl+" : "").arg(key);
    }

    bool closing = false;
    int nextFrames = 0;
    int colorCyclingToggles = 0;
    QStringList posted;
};

// One render of a view: the areas it was asked to compose and to overlay.
struct TRenderCall {
    // Empty both when the view got no pixel list and when it got an empty one, because entriesOf()
    // turns either into an empty vector.
    std::vector<TRectangle> pixelAreas;
    std::vector<TRectangle> overlayAreas;
};

// Copies the rectangles out, so a recorded call stays readable after the caller has cleared or
// destroyed its list. A null list ends the loop at once and gives an empty result.
std::vector<TRectangle> entriesOf(const TRectangleList *list)
{
    std::vector<TRectangle> result;
    for (int32_t i = 0; list && i < list->count(); ++i)
        result.push_back(list->get(i));
    return result;
}

// A view without a window: its geometry is the fake canvas view's, it records what it is asked.
class TFakeDrawingArea : public IDrawingArea {
public:
    explicit TFakeDrawingArea(const QString &canvasId) : view(canvasId) {}

    // Takes the position over as an integer point, without the zoom and offset that the fake
    // canvas view applies.
    TPoint projectToCanvas(const TFloatPoint &position) const override { return position.intPoint(true); }
    TPoint desktopScreenPosToCanvasPos(const TPoint &point) const override { return point; }
    TPoint getMouseCanvasPos() const override { return TPoint(0, 0); }
    TPoint getDesktopMousePos() const override { return TPoint(0, 0); }
    int32_t getScreenWidth() const override { return 1920; }
    TFloatPoint getMouseProjectPos() const override { return mouseProjectPos; }
    void setMouseCursorTo(double, double) override {}
    TFloatPoint getZoomCenter() const override { return zoomCenter; }
    TFloatPoint getCanvasToProjectMultiplier() const override { return TFloatPoint{1, 1}; }
    int32_t getZoomValue() const override { return 63; }
    // The zoom requests here and below are dropped. The view position changes through
    // setZoomCenter() alone, and that is what the view moving test reads.
    void setZoomValueAndCenter(int32_t, const TFloatPoint &) override {}
    void setZoomValueAligned(int32_t, const TPoint &, const TFloatPoint &, bool) override {}
    void zoomTo(const TRectangle &) override {}
    // Records the request without touching zoomCenter, so centring and moving the view can be told
    // apart.
    void centerDrawingArea(const TFloatPoint &center) override { centeredOn.push_back(center); }
    void captureCursor() override { view.captureCursor(); }
    void releaseCursorCapture() override { view.releaseCursorCapture(); }
    TRectangle viewPortProject() const override { return view.viewPortProject; }
    TRectangle visibleProjectArea() const override { return view.visibleProjectArea; }
    ICanvasViewInformation *canvasViewInformation() override { return &view; }
    // One entry is added per call, even if both lists are empty, so the size of renders is the
    // number of passes this view took part in. The pixel list may be null; the overlay list is a
    // reference and can't be.
    void renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas, int32_t frameIndex) override
    {
        EXPECT_EQ(frameIndex, -1);
        renders.push_back({entriesOf(pixelAreas), entriesOf(&overlayAreas)});
    }
    void renderCanvas(int32_t) override {}
    void mouseRefresh() override { ++mouseRefreshes; }
    void setZoomCenter(const TFloatPoint &centerPoint) override { zoomCenter = centerPoint; }
    void focusArea(const TRectangle &rectangle) override { focused.push_back(rectangle); }
    void rearrangeDrawingArea() override {}

    TFakeCanvasView view;
    // What cursorEnter() reports to the tool, as that call takes no position of its own; hence
    // "enter 1,2" in the log.
    TFloatPoint mouseProjectPos{1, 2};
    // The middle of the 200 x 100 project, from which the expected centres of the view moving test
    // are counted.
    TFloatPoint zoomCenter{100, 50};
    std::vector<TRenderCall> renders;
    std::vector<TFloatPoint> centeredOn;
    std::vector<TRectangle> focused;
    int mouseRefreshes = 0;
};

// An element drawn only on the view it is bound to, recording one area there when asked.
class TBoundElement : public TCanvasElement {
public:
    // The id is needed again to take the element off the stack. Painting can stay empty, since the
    // fake views note the areas they are given and draw nothing.
    TBoundElement() : TCanvasElement(QStringLiteral("bound"), 50) { setCanvasViewBound(true); }
    void render(const TRectangleList &, TBaseBitmap &, ICanvasViewInformation &) override {}
};

class TShortcutNames : public IKeyboardShortcutLookup {
public:
    // A name without an entry yields scNone, so in each test just the shortcuts it enters itself
    // are assigned.
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = names.find(name);
        return found == names.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> names;
};

// Adds no pressure logic of its own; pen contact and pressure are set through the base class.
class TFakeTablet : public TAbstractDrawingTablet {
public:
    bool isTabletPresent() override { return present; }
    void processMessage(QObject *, QEvent *) override {}
    bool present = true;
};

// The logs print key codes in decimal, so this one appears there as 90.
constexpr uint16_t vkZ = 0x5A;
constexpr uint16_t vkRight = 0x27;

// Gives each test a framework with FMain as both main and active view, a fresh project and nothing
// left to draw. FPreview exists as well, but the framework knows nothing of it until a test
// assigns it or makes it active.
class DrawingFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        // Copied before anything else changes them, because the tests write straight into these
        // globals.
        FSavedPreferences = preferences;
        FSavedPresets = appPresets;
        // The registrations come before the project is created: right after creation the project
        // must already have its element stack, and the first test expects the interoperators and
        // the limit in it without adding them.
        registerDrawingProcessorHooks();
        registerToolInteroperatorOverlays();
        registerProjectCanvasElementStack();
        // The brush is global and may already exist. Only one created here is noted as owned, so
        // TearDown() leaves a brush from elsewhere alone.
        if (!bitmapBrush()) {
            initializeBitmapBrush();
            FOwnsBrush = true;
        }
        FProject = createHistoryTestProject(1, 1, 200, 100, false);
        ASSERT_TRUE(FProject);
        ASSERT_TRUE(FProject->canvasElementStack());
        setCurrentProject(FProject.get());
        setCanvasToolAccess(&FTool);
        setCanvasMainWindowSink(&FMainWindow);
        setKeyboardShortcutLookup(&FShortcuts);
        FFramework = std::make_unique<TDrawingFramework>();
        // The pointer is read at each call, so a test can plug a tablet in halfway by assigning
        // FTablet. Until then the provider returns null, which means no tablet.
        FFramework->setDrawingTabletProvider([this] { return FTablet.get(); });
        // Replaces the real keyboard state: a shortcut counts as held down when it equals
        // FHeldShortCut, whatever keys are really pressed.
        FFramework->setShortCutDownQuery([this](TShortCut shortCut) { return shortCut == FHeldShortCut; });
        FFramework->magnifyFrame = &FMain;
        FFramework->setActiveDrawingArea(&FMain);
        // Works off the updates that setting up left pending, then forgets the renders this
        // caused. In this order renders[0] is the first pass of the test itself; clearing first
        // would leave the setup pass in the list.
        FFramework->processPendingViewUpdates();
        FMain.renders.clear();
    }
    // Takes things down in roughly the reverse order. The framework goes first, while the project,
    // the sinks and the views it points to still exist. The current project is cleared before the
    // project is destroyed, so the global doesn't point to a dead object, and the hooks are
    // unregistered once no project is left.
    void TearDown() override
    {
        FFramework.reset();
        setKeyboardShortcutLookup(nullptr);
        setCanvasMainWindowSink(nullptr);
        setCanvasToolAccess(nullptr);
        setCurrentProject(nullptr);
        FProject.reset();
        if (FOwnsBrush)
            finalizeBitmapBrush();
        unregisterProjectCanvasElementStack();
        unregisterToolInteroperatorOverlays();
        unregisterDrawingProcessorHooks();
        preferences = FSavedPreferences;
        appPresets = FSavedPresets;
    }

    // Goes through the fixture's own project rather than the current one, so it still works after
    // a test has cleared the current project.
    TCanvasElementStack &stack() { return *FProject->canvasElementStack(); }

    THistoryTestEnvironment FEnvironment;
    TPreferences FSavedPreferences;
    TAppPresets FSavedPresets;
    bool FOwnsBrush = false;
    std::unique_ptr<TProject> FProject;
    TRecordingToolAccess FTool;
    TRecordingMainWindow FMainWindow;
    TShortcutNames FShortcuts;
    // Null at the start, which stands for a machine without a tablet.
    std::unique_ptr<TFakeTablet> FTablet;
    TShortCut FHeldShortCut = scNone;
    TFakeDrawingArea FMain{QStringLiteral("workWindow")};
    TFakeDrawingArea FPreview{QStringLiteral("previewWindow")};
    std::unique_ptr<TDrawingFramework> FFramework;
};

// --- input routing -----------------------------------------------------------------------------

TEST_F(DrawingFrameworkTest, ProjectStartsWithTheInteroperatorsAndTheViewportLimit)
{
    TCanvasElement *interoperator = stack().findElement(toolInteroperatorId);
    TCanvasElement *temporary = stack().findElement(temporaryToolInteroperatorId);
    TCanvasElement *limit = stack().findElement(pixelAreaLimitId);
    // Asserted rather than expected, because the pointers are dereferenced right below.
    ASSERT_TRUE(interoperator && temporary && limit);
    EXPECT_TRUE(interoperator->visible() && interoperator->interactive() && interoperator->enabled());
    // The three positions set the stacking: the limit at 9000, the interoperator above it at 10000
    // and the temporary one on top at 100000, so the last wins a hit once it is enabled.
    EXPECT_EQ(interoperator->zOrderPosition(), 10000);
    // Visible but disabled until a temporary tool is set.
    EXPECT_TRUE(temporary->visible() && temporary->interactive());
    EXPECT_FALSE(temporary->enabled());
    EXPECT_EQ(temporary->zOrderPosition(), 100000);
    EXPECT_TRUE(limit->visible());
    EXPECT_FALSE(limit->interactive());
    EXPECT_EQ(limit->zOrderPosition(), 9000);
}

TEST_F(DrawingFrameworkTest, CursorEventsReachTheToolInProjectCoordinates)
{
    // Zoom 2: canvas (50, 50) is project (0, 0).
    FMain.view.scale = 2.0f;
    // The canvas point is (60, 70), and (60 - 50) / 2 = 5 and (70 - 50) / 2 = 10, so both
    // positions handed over agree here.
    FFramework->cursorMove({}, TFloatPoint{5, 10}, TPoint(60, 70));
    FFramework->cursorDown(embLeft, {}, TFloatPoint{5, 10}, TPoint(60, 70));
    // The action already running is not started again; another button starts its own.
    FFramework->cursorDown(embLeft, {}, TFloatPoint{5, 10}, TPoint(60, 70));
    // Here the two positions differ on purpose: the project position says 5, but canvas 61 gives
    // (61 - 50) / 2 = 5.5. The log shows 5.5, so a press is placed by its canvas point.
    FFramework->cursorDown(embRight, {}, TFloatPoint{5, 10}, TPoint(61, 70));
    FFramework->cursorUp(embRight, {}, TFloatPoint{5.5, 10}, TPoint(61, 70));
    EXPECT_EQ(FTool.log, (QStringList{"move 5,10", "start1 5,10", "start2 5.5,10", "end 5.5,10"}));
    EXPECT_EQ(stack().elementUnderCursor(), stack().findElement(toolInteroperatorId));
    // The release at 5.5 leaves the latest position at the 5 of the last press; it is kept
    // separately as the cursor up position.
    EXPECT_EQ(FFramework->latestProjectPos().Fx, 5.0);
    EXPECT_EQ(FFramework->latestProjectCursorUpPosition().Fx, 5.5);
}

TEST_F(DrawingFrameworkTest, ReleaseOfAnyButtonEndsTheDrawActionAndNoToolSwallowsEvents)
{
    // The press of one button is ended by the release of another.
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorUp(embMiddle, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(FTool.log, (QStringList{"start1 1,1", "end 1,1"}));

    FTool.log.clear();
    // With no active tool, move, press and release all have to stop before the tool, even though
    // the point lies on the visible canvas.
    FTool.present = false;
    FFramework->cursorMove({}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorUp(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_TRUE(FTool.log.isEmpty());
}

TEST_F(DrawingFrameworkTest, PressOutsideTheVisibleCanvasReachesNoTool)
{
    // The interoperator covers the visible canvas only; (10, 10) lies in the hidden margin.
    FFramework->cursorDown(embLeft, {}, TFloatPoint{-40, -40}, TPoint(10, 10));
    EXPECT_TRUE(FTool.log.isEmpty());
    EXPECT_EQ(stack().elementUnderCursor(), nullptr);
}

TEST_F(DrawingFrameworkTest, TemporaryToolGetsMovesAndReleasesDirectlyAndPressesThroughItsElement)
{
    // This only makes the tool side report a temporary tool. The element on the stack has its own
    // enabled flag, which the test switches later; the two states are independent here.
    FTool.temporaryActive = true;
    // Moves and releases skip the stack, so they arrive even outside the visible canvas.
    FFramework->cursorMove({}, TFloatPoint{-40, -40}, TPoint(10, 10));
    FFramework->cursorUp(embLeft, {}, TFloatPoint{-40, -40}, TPoint(10, 10));
    EXPECT_EQ(FTool.log, (QStringList{"move -40,-40", "end -40,-40"}));

    // A disabled temporary interoperator is never hit; enabled it is above the normal one.
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(stack().elementUnderCursor(), stack().findElement(toolInteroperatorId));
    stack().findElement(temporaryToolInteroperatorId)->setEnabled(true);
    // No release came between the two presses, yet the element under the cursor changes with the
    // second one, so the hit is worked out anew for each press.
    FFramework->cursorDown(embRight, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(stack().elementUnderCursor(), stack().findElement(temporaryToolInteroperatorId));
}

// The calls follow the order in which a double click arrives: the double click itself, then a
// press and a release belonging to it. Those two must be dropped whether or not the tool supports
// double clicks, otherwise a double click would also draw a dot.
TEST_F(DrawingFrameworkTest, DoubleClickSwallowsTheFollowingPressAndRelease)
{
    for (const bool supportsDoubleClick : {false, true}) {
        SCOPED_TRACE(supportsDoubleClick);
        // The same framework and tool serve both rounds, so the log of the first has to go.
        FTool.log.clear();
        FTool.supportsDoubleClick = supportsDoubleClick;
        FFramework->cursorDoubleCick(TFloatPoint{2, 3}, TPoint(52, 53));
        FFramework->cursorDown(embLeft, {}, TFloatPoint{2, 3}, TPoint(52, 53));
        FFramework->cursorUp(embLeft, {}, TFloatPoint{2, 3}, TPoint(52, 53));
        // The next click is a normal one again.
        FFramework->cursorDown(embLeft, {}, TFloatPoint{4, 3}, TPoint(54, 53));
        FFramework->cursorUp(embLeft, {}, TFloatPoint{4, 3}, TPoint(54, 53));
        QStringList expected{"start1 4,3", "end 4,3"};
        // The start3 entry has no matching end, because the release that follows it is among the
        // swallowed events.
        if (supportsDoubleClick)
            expected.prepend("start3 2,3");
        EXPECT_EQ(FTool.log, expected);
    }
}

TEST_F(DrawingFrameworkTest, ButtonsAreIgnoredWithoutProjectOrWhileClosing)
{
    // The log is checked once, at the very end, so it covers both halves: closing with a project,
    // and no project without closing.
    FMainWindow.closing = true;
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorUp(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorLeave();
    FMainWindow.closing = false;
    // Clears the global alone; the fixture still owns the project and destroys it in TearDown().
    setCurrentProject(nullptr);
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    FFramework->cursorMove({}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_TRUE(FTool.log.isEmpty());
}

TEST_F(DrawingFrameworkTest, EnterAndLeaveReachTheToolAndForgetTheLatestPosition)
{
    // Gives the framework a position and an element under the cursor, so the checks at the end
    // show that leaving clears both.
    FFramework->cursorMove({}, TFloatPoint{3, 4}, TPoint(53, 54));
    FFramework->cursorEnter();
    FFramework->cursorLeave();
    EXPECT_EQ(FTool.log, (QStringList{"move 3,4", "enter 1,2", "leave"}));
    EXPECT_TRUE(FFramework->latestProjectPos().isEmpty());
    EXPECT_EQ(stack().elementUnderCursor(), nullptr);
}

// Each case asks which button a press should count as, and which key stroke it sends along.
// embNone means that the press draws nothing.
TEST_F(DrawingFrameworkTest, MouseButtonBehaviourFollowsThePreferences)
{
    TMouseButtonSettings &middle = preferences.mouseButtonSettings.middle;
    preferences.mouseButtonSettings.extra1.behavior = mbbSecondDrawAction;
    preferences.mouseButtonSettings.extra2.behavior = mbbDisabled;
    middle.behavior = mbbKeyStroke;
    // The middle button has one stroke for no modifier and one for Ctrl. The Shift stroke stays
    // unset, which the last case uses.
    middle.keyStroke = vkZ;
    middle.keyStrokeCtrl = scCtrl | vkZ;
    // Lets the button draw as the left one besides sending its stroke. The Ctrl and Shift cases
    // show that this holds for the plain click alone.
    middle.additionalLMB = true;
    // While this shortcut is held, a left press counts as a right one; the second case holds it
    // through FHeldShortCut.
    FFramework->setLeftToRightMouseButtonShortCut(scShift | 0x52);

    struct TCase {
        TExtendedMouseButton button;
        TShiftState keys;
        TShortCut held;
        TExtendedMouseButton expected;
        // An empty text means that no stroke may be posted.
        QString posted;
    } const cases[] = {
        {embLeft, {}, scNone, embLeft, {}},
        {embLeft, {}, TShortCut(scShift | 0x52), embRight, {}},
        {embRight, {}, scNone, embRight, {}},
        {embExtra1, {}, scNone, embRight, {}},
        {embExtra2, {}, scNone, embNone, {}},
        // A plain middle click draws like the left button and sends the plain stroke.
        {embMiddle, {}, scNone, embLeft, QStringLiteral("down 90")},
        // With Ctrl it only sends Ctrl+Z.
        {embMiddle, TShiftState{ssCtrl}, scNone, embNone, QStringLiteral("down Ctrl+90")},
        // Shift has no stroke set: nothing is sent, and nothing is drawn.
        {embMiddle, TShiftState{ssShift}, scNone, embNone, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.button));
        FMainWindow.posted.clear();
        FHeldShortCut = c.held;
        EXPECT_EQ(FFramework->prepareMouseButtonBehavior(c.button, c.keys), c.expected);
        // The empty case needs a list without entries; a list built from an empty text would have
        // one entry and never match.
        EXPECT_EQ(FMainWindow.posted, c.posted.isEmpty() ? QStringList{} : QStringList{c.posted});
        // Ends the stroke that the press may have left held, so the next case starts without one.
        // Whatever this posts is cleared at the top of the loop.
        FFramework->finalizeMouseButtonBehavior(c.button);
    }
}

TEST_F(DrawingFrameworkTest, KeyStrokeOfAButtonEndsOnItsOwnRelease)
{
    TMouseButtonSettings &middle = preferences.mouseButtonSettings.middle;
    middle.behavior = mbbKeyStroke;
    middle.keyStrokeCtrl = scCtrl | vkZ;
    // The press sends the key down and keeps the stroke as held, since its release has to wait for
    // the same button to come up.
    FFramework->cursorDown(embMiddle, TShiftState{ssCtrl}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(FFramework->mouseButtonBehaviorShortCut(), TShortCut(scCtrl | vkZ));
    // Another button's release leaves the stroke held.
    FFramework->cursorUp(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(FMainWindow.posted, QStringList{"down Ctrl+90"});
    FFramework->cursorUp(embMiddle, TShiftState{ssCtrl}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(FMainWindow.posted, (QStringList{"down Ctrl+90", "up Ctrl+90"}));
    EXPECT_EQ(FFramework->mouseButtonBehaviorShortCut(), scNone);
    // The stroke's release reached the tool as a key release; no draw action was started.
    EXPECT_TRUE(FTool.log.contains(QStringLiteral("keyup 90")));
    // The entries are joined because contains() on a list compares whole entries, while this must
    // find "start" with any action number and position.
    EXPECT_FALSE(FTool.log.join(' ').contains(QStringLiteral("start")));
}

TEST_F(DrawingFrameworkTest, CursorRefreshWaitsForTheDrawActionUnlessAllowed)
{
    // Set directly, so a draw action seems to be running without any press having gone through the
    // framework.
    FTool.drawAction = cdaForeground;
    FFramework->cursorRefresh(false);
    EXPECT_EQ(FMain.mouseRefreshes, 0);
    FFramework->cursorRefresh(true);
    EXPECT_EQ(FMain.mouseRefreshes, 1);
    FTool.drawAction = cdaNone;
    // The framework listens to the event queue itself. With the draw action over, the event
    // refreshes the cursor just as a direct call would.
    TCursorUpdateEvent event;
    appEventQueue().process(event);
    EXPECT_EQ(FMain.mouseRefreshes, 2);
}

// The tool's overlays belong to the active view, so a change leaves stale ones on the old view and
// missing ones on the new. The image itself is unchanged, so no pixels become pending.
TEST_F(DrawingFrameworkTest, ChangingTheActiveViewRedrawsTheOverlaysOfBoth)
{
    FPreview.view.visibleProjectArea = TRectangle{100, 60, 10, 10};
    FFramework->setActiveDrawingArea(&FPreview);
    EXPECT_EQ(FFramework->activeDrawingArea(), &FPreview);
    EXPECT_TRUE(FFramework->pendingPixelRenderArea().isEmpty());
    EXPECT_TRUE(FFramework->pendingOverlayRenderArea().isCovering(TRectangle{0, 0, 200, 100}));
    EXPECT_TRUE(FFramework->pendingOverlayRenderArea().isCovering(TRectangle{100, 60, 10, 10}));
    // Without an active area the main view stands in.
    FFramework->setActiveDrawingArea(nullptr);
    EXPECT_EQ(FFramework->activeDrawingArea(), &FMain);
}

// --- keys -----------------------------------------------------------------------------------------

TEST_F(DrawingFrameworkTest, ViewMovingShortcutsMoveTheViewAndConsumeTheKey)
{
    FShortcuts.names[QStringLiteral("shortCutMoveViewRight")] = vkRight;
    // Shares its key with the plain shortcut above. The view must move once, by the small step, so
    // the centre goes to 120 and not further.
    FShortcuts.names[QStringLiteral("shortCutMoveViewLeftFast")] = vkRight; // never reached
    FShortcuts.names[QStringLiteral("shortCutMoveViewUpFast")] = scCtrl | vkRight;
    // The key is passed by reference: a handler that consumes it sets it to 0, which is what the
    // tests check.
    uint16_t key = vkRight;
    FFramework->keyDown(key, {});
    EXPECT_EQ(key, 0);
    // A tenth of the visible project area (200 x 100).
    EXPECT_DOUBLE_EQ(FMain.zoomCenter.Fx, 120.0);
    EXPECT_DOUBLE_EQ(FMain.zoomCenter.Fy, 50.0);
    key = vkRight;
    FFramework->keyDown(key, TShiftState{ssCtrl});
    EXPECT_EQ(key, 0);
    // The fast shortcut moves by a whole visible height, 50 - 100 = -50, so the centre may lie
    // outside the project.
    EXPECT_DOUBLE_EQ(FMain.zoomCenter.Fy, -50.0);
    // A shortcut that moves the view counts as used, with its modifiers taken into account: the
    // same key with Shift is still free.
    EXPECT_TRUE(FFramework->isShortCutUsed(scCtrl | vkRight));
    EXPECT_FALSE(FFramework->isShortCutUsed(scShift | vkRight));
}

TEST_F(DrawingFrameworkTest, KeysGoToTheToolFirstAndTheMultiplyKeyTogglesColorCycling)
{
    FTool.consumedKey = vkZ;
    uint16_t key = vkZ;
    FFramework->keyDown(key, TShiftState{ssShift});
    EXPECT_EQ(key, 0);
    EXPECT_EQ(FFramework->activeShortCut(), TShortCut(scShift | vkZ));
    // The order matters: the request for a temporary tool comes first, then the tool gets the key
    // itself.
    EXPECT_EQ(FTool.log, (QStringList{"temporary? 90", "keydown 90"}));

    // A shortcut the tool uses starts no temporary tool.
    FTool.log.clear();
    FTool.usedShortCut = 106;
    key = 106;
    FFramework->keyDown(key, {});
    // Toggling colour cycling doesn't consume the key, so it comes back unchanged although the
    // toggle was counted.
    EXPECT_EQ(key, 106);
    EXPECT_EQ(FMainWindow.colorCyclingToggles, 1);
    EXPECT_EQ(FTool.log, QStringList{"keydown 106"});

    // A release keeps only the modifiers.
    key = vkZ;
    FFramework->KeyUp(key, TShiftState{ssShift});
    EXPECT_EQ(FFramework->activeShortCut(), scShift);
}

TEST_F(DrawingFrameworkTest, LockPressureKeyLocksWithoutBeingConsumed)
{
    // The translator is a global that the fixture doesn't create. The reference below is valid
    // until the finalize call at the end of the test.
    initializePenPressureTranslator();
    TPenPressureTranslator &translator = *penPressureTranslator();
    FFramework->setLockPressureShortCut(vkZ);
    uint16_t key = vkZ;
    FFramework->keyDown(key, {});
    // The key keeps its value, so other handlers still see it, and the same variable can serve for
    // all the calls that follow.
    EXPECT_EQ(key, vkZ);
    EXPECT_TRUE(translator.lockPressure());
    FFramework->KeyUp(key, {});
    EXPECT_EQ(key, vkZ);
    EXPECT_FALSE(translator.lockPressure());

    // Ctrl let go before the key: the key's release still ends the lock.
    FFramework->setLockPressureShortCut(scCtrl | vkZ);
    FFramework->keyDown(key, TShiftState{ssCtrl});
    EXPECT_TRUE(translator.lockPressure());
    // Released without Ctrl, so the shortcut no longer matches as a whole; the key alone has to be
    // enough to end the lock.
    FFramework->KeyUp(key, {});
    EXPECT_FALSE(translator.lockPressure());
    finalizePenPressureTranslator();
}

// --- pen pressure -----------------------------------------------------------------------------------

TEST_F(DrawingFrameworkTest, PenPressureNeedsATabletAndSkipsRepeatsUnlessReset)
{
    initializePenPressureTranslator();
    TPenPressureTranslator &translator = *penPressureTranslator();
    // The tool has to report that it uses pressure; the tablet is then the one condition still
    // missing in the first step.
    FTool.pressureTool = true;

    FFramework->applyPenPressure(0.5, false);
    EXPECT_FALSE(translator.penDown()) << "without a tablet nothing happens";
    EXPECT_EQ(translator.pressure(), 0.0);

    FTablet = std::make_unique<TFakeTablet>();
    FFramework->applyPenPressure(0.5, false);
    EXPECT_TRUE(translator.penDown());
    EXPECT_EQ(translator.pressure(), 0.5);
    // Changed behind the framework's back. If the next call applied 0.5 again, the 0.25 would be
    // overwritten and the skipped repeat would show.
    translator.setPressure(0.25);
    FFramework->applyPenPressure(0.5, false);
    EXPECT_EQ(translator.pressure(), 0.25) << "the same pressure again changes nothing";
    // Pressure 0 with a reset takes the translator back to the lifted state, so the pen is no
    // longer down.
    FFramework->applyPenPressure(0.0, true);
    EXPECT_EQ(translator.pressure(), 0.0);
    EXPECT_FALSE(translator.penDown());

    // A press with the pen on the surface applies the tablet's pressure; a release lifts it.
    FTablet->setPenOnSurface(true);
    FTablet->setPenPressure(0.75);
    FFramework->cursorDown(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_EQ(translator.pressure(), 0.75);
    FFramework->cursorUp(embLeft, {}, TFloatPoint{1, 1}, TPoint(51, 51));
    EXPECT_FALSE(translator.penDown());
    finalizePenPressureTranslator();
}

// --- view updates --------------------------------------------------------------------------------

TEST_F(DrawingFrameworkTest, OverlayOnlyUpdatesNeverRecomposePixels)
{
    // Makes the preview a second view, so one pass has to serve both.
    FFramework->animationFrame = &FPreview;
    FFramework->includeForViewUpdate(vumOverlaysOnly, TRectangle{10, 10, 5, 5});
    FFramework->processPendingViewUpdates();
    ASSERT_EQ(FMain.renders.size(), 1u);
    ASSERT_EQ(FPreview.renders.size(), 1u);
    for (const TRenderCall &call : {FMain.renders[0], FPreview.renders[0]}) {
        // Empty pixel areas mean that the view keeps its composed image and just draws the
        // overlays again.
        EXPECT_TRUE(call.pixelAreas.empty());
        EXPECT_EQ(call.overlayAreas, (std::vector<TRectangle>{TRectangle{10, 10, 5, 5}}));
    }
    // The pending lists are emptied by the pass.
    FFramework->processPendingViewUpdates();
    // The second pass renders the view again although nothing is pending, just with empty lists;
    // renders[1] depends on that.
    EXPECT_TRUE(FMain.renders[1].overlayAreas.empty());
}

TEST_F(DrawingFrameworkTest, PixelAreasAreClippedToTheProjectOverlayAreasAreNot)
{
    // Rectangles are given as left, top, width and height. This one ends at (210, 110), so 10
    // columns and 10 rows lie beyond the 200 x 100 project and a 10 x 10 piece is left.
    FFramework->includeForViewUpdate(vumAll, TRectangle{190, 90, 20, 20});
    // Lies wholly outside the project, so it must vanish from the pixel areas but stay in the
    // overlay areas, as overlays may be drawn beyond the image.
    FFramework->includeForViewUpdate(vumAll, TRectangle{300, 300, 5, 5});
    FFramework->processPendingViewUpdates();
    ASSERT_EQ(FMain.renders.size(), 1u);
    EXPECT_EQ(FMain.renders[0].pixelAreas, (std::vector<TRectangle>{TRectangle{190, 90, 10, 10}}));
    std::vector<TRectangle> overlays = FMain.renders[0].overlayAreas;
    // The overlay areas are joined before comparing, so their number and order don't matter. From
    // (190, 90) to the far corner (305, 305) the size is 115 x 215.
    TRectangle all = TRectangle::emptyRectangle();
    for (const TRectangle &area : overlays)
        all.include(area);
    EXPECT_EQ(all, (TRectangle{190, 90, 115, 215}));
}

TEST_F(DrawingFrameworkTest, BoundElementAreasReachOnlyTheirOwnView)
{
    FFramework->animationFrame = &FPreview;
    TBoundElement bound;
    // The stack gets a reference to a local object, so the element must be removed again before
    // the test returns.
    stack().addElement(bound, true);
    bound.setCanvasView(&FPreview.view);
    // Adding and binding the element may leave areas pending. They are worked off and forgotten
    // first, so the next pass holds the one area under test.
    FFramework->processPendingViewUpdates();
    FMain.renders.clear();
    FPreview.renders.clear();

    bound.addPendingUpdateArea(TRectangle{1, 2, 3, 4});
    FFramework->processPendingViewUpdates();
    ASSERT_EQ(FMain.renders.size(), 1u);
    ASSERT_EQ(FPreview.renders.size(), 1u);
    // The main view takes part in the pass too, but its list is empty: the area of a bound element
    // is not shared out to other views.
    EXPECT_TRUE(FMain.renders[0].overlayAreas.empty());
    EXPECT_EQ(FPreview.renders[0].overlayAreas, (std::vector<TRectangle>{TRectangle{1, 2, 3, 4}}));
    EXPECT_TRUE(FPreview.renders[0].pixelAreas.empty());
    stack().removeElement(QStringLiteral("bound"));
}

TEST_F(DrawingFrameworkTest, WithoutViewsThePassStillFinishesTheRound)
{
    // With neither a main nor an active view there is nothing to render to. The pass must still
    // empty the pending lists and the stack's recorder, or old areas would pile up until a view
    // appears.
    FFramework->magnifyFrame = nullptr;
    FFramework->setActiveDrawingArea(nullptr);
    stack().findElement(pixelAreaLimitId)->setVisible(false);
    stack().updateAreaRecorder().add(TRectangle{0, 0, 4, 4});
    FFramework->includeForViewUpdate(vumAll, TRectangle{0, 0, 8, 8});
    FFramework->processPendingViewUpdates();
    EXPECT_TRUE(FFramework->pendingPixelRenderArea().isEmpty());
    EXPECT_TRUE(FFramework->pendingOverlayRenderArea().isEmpty());
    // The recorder returns null when it holds no area, so this shows that the round was finished
    // there as well.
    EXPECT_EQ(stack().updateAreaRecorder().get(), nullptr);

    // Without a project the pending areas wait for the next pass that has one.
    setCurrentProject(nullptr);
    FFramework->includeForViewUpdate(vumAll, TRectangle{0, 0, 8, 8});
    FFramework->processPendingViewUpdates();
    // Unlike the pass without views, a pass without a project leaves the pending areas in place.
    EXPECT_FALSE(FFramework->pendingPixelRenderArea().isEmpty());
}

// Each case names the parts of the interface reported as changed, how many renders must follow,
// and whether these compose pixels or redraw overlays alone.
TEST_F(DrawingFrameworkTest, UiEventsUpdateTheVisibleAreaOnce)
{
    FMain.view.visibleProjectArea = TRectangle{10, 20, 30, 40};
    struct TCase {
        TUiUpdateElementsSet elements;
        std::size_t renders;
        bool pixels;
    } const cases[] = {
        {TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueCanvasOverlaysChanged}, 1, true},
        {TUiUpdateElementsSet{ueColorPalettes}, 1, true},
        {TUiUpdateElementsSet{uePixelSelectionChanged}, 1, false},
        {TUiUpdateElementsSet{ueLayers}, 0, false},
    };
    for (const TCase &c : cases) {
        FMain.renders.clear();
        TUiUpdateEvent event(c.elements);
        appEventQueue().process(event);
        ASSERT_EQ(FMain.renders.size(), c.renders);
        if (c.renders) {
            EXPECT_EQ(FMain.renders[0].overlayAreas, (std::vector<TRectangle>{TRectangle{10, 20, 30, 40}}));
            EXPECT_EQ(FMain.renders[0].pixelAreas.empty(), !c.pixels);
        }
    }
    FMain.renders.clear();
    // This event brings its own rectangle, which is used in place of the view's visible area.
    TRenderCanvasEvent render(TRectangle{1, 1, 2, 2});
    appEventQueue().process(render);
    ASSERT_EQ(FMain.renders.size(), 1u);
    EXPECT_EQ(FMain.renders[0].pixelAreas, (std::vector<TRectangle>{TRectangle{1, 1, 2, 2}}));
}

// The brush event names no area. It triggers a pass over what was already pending, so exactly the
// rectangle included before turns up.
TEST_F(DrawingFrameworkTest, BrushChangeRedrawsWhatIsPending)
{
    FFramework->includeForViewUpdate(vumAll, TRectangle{4, 4, 2, 2});
    TBrushModificationEvent event(bitmapBrush(), false);
    appEventQueue().process(event);
    ASSERT_EQ(FMain.renders.size(), 1u);
    EXPECT_EQ(FMain.renders[0].pixelAreas, (std::vector<TRectangle>{TRectangle{4, 4, 2, 2}}));
}

TEST_F(DrawingFrameworkTest, IgnoredViewUpdatesRenderNothing)
{
    // While the flag is set, areas are dropped rather than kept for later: the pending list is
    // empty even though one was included.
    FFramework->ignoreViewUpdates = true;
    FFramework->includeForViewUpdate(vumAll, TRectangle{0, 0, 8, 8});
    FFramework->processPendingViewUpdates();
    FFramework->updateViews(vumAll);
    EXPECT_TRUE(FMain.renders.empty());
    EXPECT_TRUE(FFramework->pendingPixelRenderArea().isEmpty());
}

// The view that is active stays where it is and the other may follow, depending on a preset for
// each direction.
TEST_F(DrawingFrameworkTest, RepositionMovesOnlyAFollowingView)
{
    FFramework->animationFrame = &FPreview;
    // Left pending on purpose. It tells whether repositioning ran an update pass: none while the
    // preview doesn't follow, one as soon as it does.
    FFramework->includeForViewUpdate(vumOverlaysOnly, TRectangle{0, 0, 2, 2});
    appPresets.animWindowFollowsMagnify = false;
    FFramework->repositionViews(TRectangle{10, 10, 4, 4}, false);
    EXPECT_TRUE(FPreview.focused.empty());
    EXPECT_TRUE(FMain.renders.empty()) << "no pending update is processed";

    appPresets.animWindowFollowsMagnify = true;
    FFramework->repositionViews(TRectangle{10, 10, 4, 4}, false);
    EXPECT_EQ(FPreview.focused, (std::vector<TRectangle>{TRectangle{10, 10, 4, 4}}));
    EXPECT_EQ(FMain.renders.size(), 1u);
    // With true as the second argument the view is centred on the area instead of focused. The
    // middle of columns 10 to 15 is 10 + 5 / 2 = 12.5, so the half pixel must not be cut off.
    FFramework->repositionViews(TRectangle{10, 10, 5, 4}, true);
    ASSERT_EQ(FPreview.centeredOn.size(), 1u);
    EXPECT_DOUBLE_EQ(FPreview.centeredOn[0].Fx, 12.5);
    EXPECT_TRUE(FMain.focused.empty() && FMain.centeredOn.empty()) << "the active view stays";

    // From the preview the main view follows only when asked to.
    FFramework->setActiveDrawingArea(&FPreview);
    FFramework->repositionViews(TRectangle{1, 1, 1, 1}, false);
    EXPECT_TRUE(FMain.focused.empty());
    appPresets.magnifyWindowFollowsPreview = true;
    FFramework->repositionViews(TRectangle{1, 1, 1, 1}, false);
    EXPECT_EQ(FMain.focused.size(), 1u);
}

TEST_F(DrawingFrameworkTest, StereoShiftValuesFollowTheProjectOffset)
{
    TStereoDrawProcessor *stereo = FProject->stereoDrawProcessor();
    ASSERT_TRUE(stereo);
    stereo->setOffsetDelta(7);
    // The argument is an index: the list grows until index 3 exists, and the new entries take the
    // project's offset, giving four sevens.
    FFramework->applyLatestOffsetToStereoDrawingShiftValue(3);
    EXPECT_EQ(FFramework->stereoDrawingShiftValues(), (std::vector<int32_t>{7, 7, 7, 7}));
    stereo->setOffsetDelta(-2);
    // Index 1 already exists, so the list doesn't grow. The -2 lands within the first two entries;
    // after these are removed, the two untouched sevens remain.
    FFramework->applyLatestOffsetToStereoDrawingShiftValue(1);
    FFramework->removeFirstStereoDrawingShiftValue();
    FFramework->removeFirstStereoDrawingShiftValue();
    EXPECT_EQ(FFramework->stereoDrawingShiftValues(), (std::vector<int32_t>{7, 7}));
    EXPECT_EQ(FFramework->getStereoDrawingShiftValue(1), 7);
    // An index past the end or below zero yields 0 instead of failing.
    EXPECT_EQ(FFramework->getStereoDrawingShiftValue(5), 0);
    EXPECT_EQ(FFramework->getStereoDrawingShiftValue(-1), 0);

    // The copy is taken before the reset empties the list, and the restore at the end brings back
    // both values. Restoring concerns the list; the check before it covers the project's offset.
    FFramework->backupStereoDrawingShiftValues();
    FFramework->resetStereoDrawingShiftValues();
    EXPECT_EQ(stereo->offsetDelta(), 7) << "the first value goes back to the project";
    EXPECT_TRUE(FFramework->stereoDrawingShiftValues().empty());
    stereo->setOffsetDelta(3);
    FFramework->resetStereoDrawingShiftValues();
    EXPECT_EQ(stereo->offsetDelta(), 3) << "an empty list leaves the project alone";
    FFramework->restoreStereoDrawingShiftValues();
    EXPECT_EQ(FFramework->stereoDrawingShiftValues(), (std::vector<int32_t>{7, 7}));
}

TEST_F(DrawingFrameworkTest, PaintModeRollsBackOnlyAfterTheKeyWasHeld)
{
    std::vector<std::pair<TPaintMode, bool>> calls;
    // Stands in for the code that selects a paint mode; it notes which mode it was asked for and
    // whether that may be temporary.
    auto reselect = [&calls](TPaintMode mode, bool mayBeTemporary) { calls.emplace_back(mode, mayBeTemporary); };
    FFramework->setPaintMode(PMPaint);
    // Switches to the new mode at once and remembers the old one with the callback. Whether the
    // switch is undone is decided on release.
    FFramework->setPaintModeAutoRollback(PMReplace, reselect);
    FFramework->applyPaintModeRollback();
    EXPECT_TRUE(calls.empty()) << "released quickly: the switch stays";
    EXPECT_EQ(FFramework->paintMode(), PMReplace);

    FFramework->setPaintModeAutoRollback(PMPaint, reselect);
    // Called directly instead of waiting for the timer. It marks the key as held long enough, so
    // the release now asks for PMReplace, the mode before this switch.
    FFramework->paintModeRollbackTimerFired();
    FFramework->applyPaintModeRollback();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(PMReplace, false));
    FFramework->applyPaintModeRollback();
    EXPECT_EQ(calls.size(), 1u) << "the method is forgotten after use";
}

// --- viewport limit -----------------------------------------------------------------------------

class ViewportLimitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 12 x 10 canvas, visible (1, 1)-(10, 8), the project at zoom 1 on (3, 3, 4, 3).
        view.canvasArea = TRectangle{0, 0, 12, 10};
        // Covers columns 1 to 10 and rows 1 to 8, so a border one pixel wide remains around it in
        // the bitmap.
        view.visibleCanvasArea = TRectangle{1, 1, 10, 8};
        // Covers columns 3 to 6 and rows 3 to 5. Project (0, 0) therefore sits at canvas (3, 3).
        view.viewPortCanvas = TRectangle{3, 3, 4, 3};
        view.viewPortProject = TRectangle{0, 0, 4, 3};
        ASSERT_TRUE(bitmap.resize(12, 10, true));
        TCanvasStyleColors colors;
        // The three colours differ in their lowest byte, the only part picture() looks at. A
        // colour added here needs a value of its own there.
        colors.window = TPixel::fromDword(0xFF0000AA);
        colors.darkShadow3D = TPixel::fromDword(0xFF0000DD);
        colors.light3D = TPixel::fromDword(0xFF0000EE);
        // Read before the test colours are set, since these colours are global too and TearDown()
        // puts them back.
        FSavedColors = canvasStyleColors();
        setCanvasStyleColors(colors);
    }
    void TearDown() override { setCanvasStyleColors(FSavedColors); }

    // One letter per pixel: . untouched, w window, d dark, l light.
    QStringList picture() const
    {
        QStringList rows;
        for (int32_t y = 0; y < 10; ++y) {
            QString row;
            for (int32_t x = 0; x < 12; ++x) {
                // Starts at 0, which matches none of the three colours and so prints as untouched.
                uint32_t pixel = 0;
                bitmap.getPixel(x, y, &pixel);
                switch (pixel & 0xFF) {
                case 0xAA:
                    row += 'w';
                    break;
                case 0xDD:
                    row += 'd';
                    break;
                case 0xEE:
                    row += 'l';
                    break;
                default:
                    row += '.';
                }
            }
            rows << row;
        }
        return rows;
    }

    TFakeCanvasView view;
    TBaseBitmap bitmap;
    // Built directly with the values the project's own limit has, but on no stack, so render() is
    // tested without the framework.
    TPixelViewportLimitCanvasOverlay overlay{pixelAreaLimitId, 9000};
    TCanvasStyleColors FSavedColors;
};

TEST_F(ViewportLimitTest, PaintsTheMarginAndASunkenFrame)
{
    // The project area (-3, -3, 12, 10) covers the whole canvas.
    overlay.render(TRectangle{-3, -3, 12, 10}, bitmap, view);
    // The frame lies one pixel outside the view port: dark along row 2 and column 2, light along
    // row 6 and column 7, with the top right and bottom left corners light. The margin fills the
    // rest of the visible area, while the view port and the outer border stay untouched.
    EXPECT_EQ(picture(), (QStringList{
                             "............",
                             ".wwwwwwwwww.",
                             ".wdddddlwww.",
                             ".wd....lwww.",
                             ".wd....lwww.",
                             ".wd....lwww.",
                             ".wllllllwww.",
                             ".wwwwwwwwww.",
                             ".wwwwwwwwww.",
                             "............",
                         }));
}

TEST_F(ViewportLimitTest, AreaInsideTheViewPortOrInvisibleOverlayPaintsNothing)
{
    // Exactly the view port, so no margin or frame pixel is due to be painted.
    overlay.render(TRectangle{0, 0, 4, 3}, bitmap, view);
    overlay.setVisible(false);
    overlay.render(TRectangle{-3, -3, 12, 10}, bitmap, view);
    // Both renders went to the same bitmap, so one comparison covers them: 12 x 10 = 120 untouched
    // pixels.
    EXPECT_EQ(picture().join(QString()), QString(120, '.'));
}

TEST_F(ViewportLimitTest, ViewPortFillingASideLeavesThatMarginEmpty)
{
    // The view port reaches the visible area's left and top edges: no margin there, and the
    // frame lines there fall outside the visible area, on the canvas only.
    view.viewPortCanvas = TRectangle{1, 1, 6, 5};
    overlay.render(TRectangle{-1, -1, 12, 10}, bitmap, view);
    const QStringList rows = picture();
    // The frame is painted on row 0 although the visible area starts at row 1: the margin is
    // limited to the visible area, the frame is not.
    EXPECT_EQ(rows[0], QStringLiteral("dddddddl...."));
    EXPECT_EQ(rows[1], QStringLiteral("d......lwww."));
    EXPECT_EQ(rows[6], QStringLiteral("llllllllwww."));
    // Below the frame the margin starts at column 1 again, the left edge of the visible area.
    EXPECT_EQ(rows[7], QStringLiteral(".wwwwwwwwww."));
}

} // namespace
