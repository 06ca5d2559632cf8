/*
 * Drives a real TDrawingAreaFrame with synthetic mouse, pen and application events and checks what
 * reaches the tool, the view geometry, the painted pixels and the status strip. The fixture
 * installs a logging tool access and a fake tablet, so a test sends an event to the paint box and
 * then compares the log with project pixels. Most tests call makeProject first and makeFrame
 * second, because the frame is centred on the project's size. The application-wide objects that
 * SetUp installs are taken down again in TearDown, frame first.
 */
#include "canvas/ui/DrawingAreaFrame.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTabletEvent>

#include <cmath>
#include <memory>

#include "../core/WidgetTestApplication.h"
#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/DrawingAreaRenderer.h"
#include "canvas/ToolInteroperatorOverlays.h"
#include "canvas/ui/FrameCoordinateDisplay.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DrawingTablet.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/StereoDrawProcessor.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "HistoryTestSupport.h"

namespace {

// The zoom value at which one project pixel covers one device pixel. Values count steps, not
// factors: in the tests below zoomOne + 3 shows "x4" and zoomOne - 1 shows "50%".
constexpr int32_t zoomOne = TDrawingAreaGeometry::zoomHalf;

// Formats a point as its whole project pixel, so tests can compare positions as text. Rounds down
// instead of towards zero: -0.5 becomes -1, which keeps points just left of the project apart from
// pixel 0.
QString pos(TFloatPoint p)
{
    return p.isEmpty() ? QStringLiteral("empty")
                       : QStringLiteral("%1,%2").arg(int(std::floor(p.Fx))).arg(int(std::floor(p.Fy)));
}

// The tool side as the canvas sees it; every call logged with the project pixel it names.
class TRecordingToolAccess : public ICanvasToolAccess {
public:
    bool hasActiveTool() const override { return true; }
    TCursorDrawAction activeDrawAction() const override { return drawAction; }
    bool activeToolSupportsDoubleClick() const override { return false; }
    void cursorMove(TFloatPoint p) override { log << QStringLiteral("move ") + pos(p); }
    // Logs the action as its number, so a left press reads "start1 x,y" and a right press "start2
    // x,y". The action is kept until cursorEndDraw, so the canvas sees a stroke in progress when
    // it asks for activeDrawAction between the two calls.
    void cursorStartDraw(TCursorDrawAction action, TFloatPoint p) override
    {
        log << QStringLiteral("start%1 ").arg(int(action)) + pos(p);
        drawAction = action;
    }
    void cursorEndDraw(TFloatPoint p) override
    {
        log << QStringLiteral("end ") + pos(p);
        drawAction = cdaNone;
    }
    void cursorEnter(TFloatPoint) override { log << QStringLiteral("enter"); }
    void cursorLeave() override { log << QStringLiteral("leave"); }
    bool processKeyToggle(uint16_t, TShiftState, bool) override { return false; }
    bool isShortCutUsed(TShortCut) const override { return false; }
    bool isTemporaryToolActive() const override { return false; }
    void stopActiveTool() override {}
    bool isDrawingToolActive() const override { return true; }
    bool isPressureToolActive() const override { return true; }
    bool isBrushSymmetryShown() const override { return false; }
    void controlTemporaryOnFloatingPixels(TFloatPoint) override {}
    void activateTemporaryOnKeyStroke(uint16_t, TShiftState, TFloatPoint) override {}
    bool isTemporaryActivationShortCut(TShortCut) const override { return false; }

    TCursorDrawAction drawAction = cdaNone;
    QStringList log;
};

// A tablet whose presence the test switches by hand. Messages passed to it are swallowed, so pen
// input comes solely from the events a test sends.
class TFakeTablet : public TAbstractDrawingTablet {
public:
    bool isTabletPresent() override { return present; }
    void processMessage(QObject *, QEvent *) override {}
    bool present = false;
};

// Colour index 1 black, 2 white; the project pixels alternate like a one-pixel checkerboard.
void paintCheckerboard(TProject &project)
{
    TProjectLayer &layer = *project.getLayerStack().layers().front();
    // Pixel indexes are written as uint8_t, so -1 can match neither of the two colours and both
    // squares stay opaque.
    layer.setTransparentColor(-1);
    TFrame *frame = layer.framePlanes()->getFrame(fctIndexedColor, 1);
    TRGBTable8 &table = *frame->getRgbTablePtr();
    // Black and white have equal red, green and blue values, so the expected colours do not depend
    // on the channel order of the table entry.
    table[1] = TRGBTableEntry{0, 0, 0, 0};
    table[2] = TRGBTableEntry{255, 255, 255, 0};
    // An even x + y gives index 1: (0,0) is black, (1,0) and (0,1) are white, (1,1) is black
    // again. The painting test uses the same parity rule.
    for (int32_t y = 0; y < project.getHeight(); ++y)
        for (int32_t x = 0; x < project.getWidth(); ++x)
            frame->setPixel(x, y, uint8_t((x + y) % 2 == 0 ? 1 : 2));
}

// Shared setup for the canvas view tests. It owns the project, the frame and the two fakes, while
// the drawing framework and the current-project setting hold plain pointers to them, which is why
// TearDown has to clear those before the owners go.
class DrawingAreaFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FEnvironment.isValid());
        // Tests write to these global settings, for instance to allow auto scrolling, so copies
        // are kept and put back in TearDown to leave other tests unaffected.
        FSavedPreferences = preferences;
        FSavedPresets = appPresets;
        initializeAppEventQueue();
        registerDrawingProcessorHooks();
        registerToolInteroperatorOverlays();
        registerProjectCanvasElementStack();
        // The brush is global and may already exist when the test starts. The flag remembers
        // whether this fixture created it, so that TearDown finalizes no brush that belongs to
        // someone else.
        if (!bitmapBrush()) {
            initializeBitmapBrush();
            FOwnsBrush = true;
        }
        setCanvasToolAccess(&FTool);
        initializeDrawingFramework();
        // The provider captures the fixture and returns the address of its member, so it must not
        // be called once the fixture is gone.
        canvasDrawingFramework()->setDrawingTabletProvider([this] { return &FTablet; });
    }
    void TearDown() override
    {
        // The frame goes first, while the framework, the current project and the event queue it
        // works with still exist.
        FFrame.reset();
        setVisualResources(nullptr);
        // Just a few tests create the tool manager, so its absence is normal here.
        if (toolManager())
            finalizeToolManager();
        finalizeDrawingFramework();
        setCanvasToolAccess(nullptr);
        // The current project is a raw pointer into FProject, so it is cleared before the project
        // is destroyed.
        setCurrentProject(nullptr);
        FProject.reset();
        if (FOwnsBrush)
            finalizeBitmapBrush();
        unregisterProjectCanvasElementStack();
        unregisterToolInteroperatorOverlays();
        unregisterDrawingProcessorHooks();
        // A test that stops at a failed assertion may leave the capture held; releasing it here
        // keeps it from leaking into the next test.
        releaseMouseCapture();
        finalizeAppEventQueue();
        preferences = FSavedPreferences;
        appPresets = FSavedPresets;
    }

    // Creates the checkerboard project and makes it current. A test that calls this in a loop
    // destroys its frame first, since the assignment to FProject deletes the project the old frame
    // was showing.
    void makeProject(int32_t width, int32_t height)
    {
        FProject = createHistoryTestProject(1, 1, width, height, false);
        ASSERT_TRUE(FProject);
        paintCheckerboard(*FProject);
        setCurrentProject(FProject.get());
    }

    // A frame of 400 x 329 logical pixels (canvas panel 400 x 300, status strip 29) showing the project at the zoom
    // value around its centre, as the main canvas window sets it up.
    void makeFrame(int32_t zoomValue, double ratio = 0, bool allowBelowOne = true, bool panAroundCanvas = false)
    {
        FFrame = std::make_unique<TDrawingAreaFrame>(nullptr, QStringLiteral("workWindow"));
        // The overrides and options are set before initialize, so the frame is built with them
        // already in place.
        FFrame->pixelRatioOverride = ratio;
        FFrame->allowBelowOne = allowBelowOne;
        FFrame->panAroundCanvas = panAroundCanvas;
        FFrame->setShowExtraAttributes(true);
        FFrame->resize(400, 329);
        FFrame->initialize();
        FFrame->show();
        // The framework keeps plain pointers to the frame here. The lifetime test at the end
        // checks that both are null again once the frame is destroyed.
        canvasDrawingFramework()->magnifyFrame = FFrame.get();
        canvasDrawingFramework()->setActiveDrawingArea(FFrame.get());
        FFrame->resetViewPorts();
        // The centre is half the project's size: a 200 x 100 project is centred on (100, 50).
        FFrame->setZoomValueAndCenter(
            zoomValue, TFloatPoint::from(FProject->getWidth() / 2.0, FProject->getHeight() / 2.0));
        FFrame->renderCanvas(-1);
        // 329 less the 29 of the status strip leaves 300. The expected canvas sizes in the tests
        // build on this panel size, so a changed strip height shows up here first.
        ASSERT_EQ(FFrame->panelCanvas->size(), QSize(400, 300));
    }

    // The logical paint-box position of the middle of the first device pixel of a project pixel.
    QPointF logicalOf(int32_t x, int32_t y) const
    {
        // Canvas coordinates include a 50-pixel margin that the paint box does not show, and they
        // count device pixels. With canvas x 137 and ratio 2 the result is (137 - 50 + 0.5) / 2 =
        // 43.75; multiplied by 2 and rounded down that is 87, plus 50 gives 137 again. The half
        // keeps the point clear of the pixel's border, where rounding could pick the neighbour.
        const TPoint canvas = FFrame->projectToCanvas(TFloatPoint::from(x, y));
        const double ratio = FFrame->canvasPixelRatio();
        return QPointF((canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio);
    }

    // Sends the event straight to the paint box and returns after it was handled, so the log can
    // be checked at once. As Qt expects, button is the one that changed and buttons those held
    // afterwards: a press includes the button, a release does not. The position may lie outside
    // the box.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at)
    {
        QWidget *box = FFrame->paintBox();
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }

    QString statusText(QLabel *label, QWidget *panel) const
    {
        // isVisibleTo looks at the hidden state between the panel and the frame, so the answer
        // does not depend on whether the frame itself is on screen.
        return panel->isVisibleTo(FFrame.get()) ? label->text() : QStringLiteral("<hidden>");
    }

    THistoryTestEnvironment FEnvironment;
    TPreferences FSavedPreferences;
    TAppPresets FSavedPresets;
    bool FOwnsBrush = false;
    TRecordingToolAccess FTool;
    TFakeTablet FTablet;
    std::unique_ptr<TProject> FProject;
    // Declared after the project, the fakes and the environment, so it would also be destroyed
    // before them if it were still set.
    std::unique_ptr<TDrawingAreaFrame> FFrame;
};

// --- zoom and scroll controls --------------------------------------------------------------------

TEST_F(DrawingAreaFrameTest, ZoomControlsDriveTheViewAndShowItsFactor)
{
    makeProject(200, 100);
    makeFrame(zoomOne);
    struct TCase {
        const char *what;
        std::function<void(TDrawingAreaFrame &)> act;
        int32_t zoomValue;
        const char *label;
    };
    // The cases run in order on one frame, and each starts from the view the previous one left.
    // The 1:1 button, for example, has to bring the view back from 50%.
    const TCase cases[] = {
        {"bar to 4x", [](TDrawingAreaFrame &f) { f.ScrollBarZoom->setValue(zoomOne + 3); }, zoomOne + 3, "x4"},
        {"bar to 1/2", [](TDrawingAreaFrame &f) { f.ScrollBarZoom->setValue(zoomOne - 1); }, zoomOne - 1, "50%"},
        {"1:1 button", [](TDrawingAreaFrame &f) { f.btnNoZoom->click(); }, zoomOne, "x1"},
        {"bar past the end", [](TDrawingAreaFrame &f) { f.ScrollBarZoom->setValue(127); }, 127, "x64"},
        {"box off, bar to 0",
         [](TDrawingAreaFrame &f) {
             // With zooms below 1:1 forbidden, asking the bar for 0 ends at zoomOne, and the bar
             // itself must show that value too.
             f.checkBoxAllowBelowOne->setChecked(false);
             f.ScrollBarZoom->setValue(0);
         },
         zoomOne, "x1"},
        {"box on again, bar to 1/64",
         [](TDrawingAreaFrame &f) {
             // Once allowed again, the lowest value 0 is reachable. It stands for 1/64, which is
             // 1.5625% and appears rounded as "1.6%".
             f.checkBoxAllowBelowOne->setChecked(true);
             f.ScrollBarZoom->setValue(0);
         },
         0, "1.6%"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        c.act(*FFrame);
        EXPECT_EQ(FFrame->getZoomValue(), c.zoomValue);
        EXPECT_EQ(FFrame->ScrollBarZoom->value(), c.zoomValue);
        EXPECT_EQ(FFrame->LabelZoomMultiplier->text(), QString::fromLatin1(c.label));
    }
    // The last case ticked the box again, and the frame's own flag must have followed it.
    EXPECT_TRUE(FFrame->allowBelowOne);
}

TEST_F(DrawingAreaFrameTest, ZoomBarKeepsTheZoomCentre)
{
    // The project is far larger than the 400 x 300 panel, so a view around (700.5, 300.5) stays
    // clear of the project's edges and its centre is not pushed aside by them.
    makeProject(2000, 1000);
    makeFrame(zoomOne);
    FFrame->setZoomCenter(TFloatPoint::from(700.5, 300.5));
    FFrame->ScrollBarZoom->setValue(zoomOne + 3);
    // The centre may shift by up to one project pixel, as the view is placed on whole pixels.
    EXPECT_NEAR(FFrame->getZoomCenter().Fx, 700.5, 1.0);
    EXPECT_NEAR(FFrame->getZoomCenter().Fy, 300.5, 1.0);
}

TEST_F(DrawingAreaFrameTest, ScrollBarsMoveTheViewAndComposeOnlyTheExposedStrip)
{
    makeProject(2000, 1000);
    makeFrame(zoomOne);
    // 2000 x 1000 project pixels do not fit into the panel at 1:1, so both bars must be usable;
    // otherwise the scrolling below would test nothing.
    ASSERT_TRUE(FFrame->ScrollBarHorizontal->isEnabled());
    ASSERT_TRUE(FFrame->ScrollBarVertical->isEnabled());
    const TRectangle visibleBefore = FFrame->visibleProjectArea();
    ASSERT_FALSE(visibleBefore.isEmpty());

    // Forget the pixels composed for the first full rendering, so that the counter holds just the
    // work caused by the scroll.
    FFrame->renderer().resetComposedPixelCount();
    // At 1:1 one scroll bar step is one project pixel, so 8 steps move the left edge by 8 and
    // leave the width alone.
    FFrame->ScrollBarHorizontal->setValue(FFrame->ScrollBarHorizontal->value() + 8);
    const TRectangle visibleAfter = FFrame->visibleProjectArea();
    EXPECT_EQ(visibleAfter.left, visibleBefore.left + 8);
    EXPECT_EQ(visibleAfter.width, visibleBefore.width);
    // The strip that came into view, not the view.
    EXPECT_GT(FFrame->renderer().composedPixelCount(), 0);
    // Allows the 8 new columns plus two spare ones, over the visible height plus two rows.
    // Composing the whole view again would cost several hundred columns and fail.
    EXPECT_LE(FFrame->renderer().composedPixelCount(), int64_t(8 + 2) * (visibleAfter.height + 2));

    // The same for the vertical bar: 5 new rows plus two spare ones, over the visible width plus
    // two columns.
    FFrame->renderer().resetComposedPixelCount();
    FFrame->ScrollBarVertical->setValue(FFrame->ScrollBarVertical->value() + 5);
    EXPECT_EQ(FFrame->visibleProjectArea().top, visibleBefore.top + 5);
    EXPECT_LE(FFrame->renderer().composedPixelCount(), int64_t(5 + 2) * (visibleAfter.width + 2));
}

TEST_F(DrawingAreaFrameTest, SmallProjectIsCentredWithTheScrollBarsDisabled)
{
    makeProject(100, 60);
    makeFrame(zoomOne);
    EXPECT_FALSE(FFrame->ScrollBarHorizontal->isEnabled());
    EXPECT_FALSE(FFrame->ScrollBarVertical->isEnabled());
    const TRectangle visible = FFrame->getVisibleCanvasArea();
    const TRectangle port = FFrame->getViewPortCanvas();
    // The space left of the project must equal the space right of it: with 280 pixels to spare,
    // 140 on either side.
    EXPECT_EQ(port.left - visible.left, visible.left + visible.width - (port.left + port.width));
    EXPECT_EQ(FFrame->visibleProjectArea(), TRectangle::fromValues(100, 60));
}

TEST_F(DrawingAreaFrameTest, GeometryCountsDevicePixels)
{
    // At ratio 2 the 400 x 300 logical panel holds 800 x 600 device pixels. The canvas adds the
    // 50-pixel margin on both sides, giving 900 x 700, and the visible area starts at (50, 50) and
    // loses the scroll bars, whose logical thickness counts double.
    makeProject(2000, 1000);
    makeFrame(zoomOne, 2.0);
    const TRectangle visible = FFrame->getVisibleCanvasArea();
    const int bar = FFrame->ScrollBarVertical->width();
    EXPECT_EQ(FFrame->getCanvasArea(), TRectangle::fromValues(800 + 100, 600 + 100));
    EXPECT_EQ(visible, TRectangle::fromValues(50, 50, 800 - 2 * bar, 600 - 2 * bar));
    // At 1:1 one project pixel per device pixel: twice the logical panel width in view.
    EXPECT_EQ(FFrame->visibleProjectArea().width, 800 - 2 * bar);
}

// --- mouse -----------------------------------------------------------------------------------------

TEST_F(DrawingAreaFrameTest, MouseReachesTheToolAtTheProjectPixelUnderIt)
{
    struct TCase {
        int32_t zoomValue;
        double ratio;
    };
    // Combines both zooms with both ratios. At 1:1 and ratio 2 a project pixel is half a logical
    // unit wide, so a position rounded to whole logical units on its way would reach the wrong
    // pixel.
    const TCase cases[] = {{zoomOne, 1.0}, {zoomOne + 3, 1.0}, {zoomOne, 2.0}, {zoomOne + 3, 2.0}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("zoom %1 ratio %2").arg(c.zoomValue).arg(c.ratio).toStdString());
        // The frame has to go before makeProject replaces the project it shows.
        FFrame.reset();
        makeProject(120, 80);
        makeFrame(c.zoomValue, c.ratio);
        // Building and showing the frame may already have reached the tool; the comparison below
        // wants the stroke alone.
        FTool.log.clear();
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalOf(37, 21));
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, logicalOf(40, 22));
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, logicalOf(41, 25));
        EXPECT_EQ(FTool.log, QStringList({"start1 37,21", "move 40,22", "end 41,25"}));
        EXPECT_EQ(pos(FFrame->currentCursorProjectPos()), QStringLiteral("41,25"));
        // Pixels of the view are device pixels: the logical point lands on the canvas pixel the
        // ratio gives.
        const QPointF at = logicalOf(41, 25);
        EXPECT_EQ(FFrame->currentCursorCanvasPos(),
                  TPoint(int32_t(std::floor(at.x() * c.ratio)) + 50, int32_t(std::floor(at.y() * c.ratio)) + 50));
    }
}

// A second view (the preview) shows the project at another zoom and centre while the main view is
// the active one, as when hovering does not activate the preview's window: its strokes still land
// on the project pixels under the pointer in the preview, and it becomes the active view.
TEST_F(DrawingAreaFrameTest, InputOfAViewIsConvertedWithItsOwnGeometry)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // A local frame, so it is destroyed at the end of the test body, before TearDown takes down
    // the framework.
    TDrawingAreaFrame preview(nullptr, QStringLiteral("previewWindow"));
    preview.resize(300, 229);
    preview.initialize();
    preview.show();
    preview.resetViewPorts();
    preview.setZoomValueAndCenter(zoomOne + 2, TFloatPoint::from(90, 60));
    // Showing the preview must not have made it active, or the test would no longer cover input to
    // an inactive view.
    ASSERT_EQ(canvasDrawingFramework()->activeDrawingArea(), FFrame.get());
    // The same project pixel must lie at different canvas positions in the two views. If they
    // agreed, a conversion with the wrong view's geometry would go unnoticed.
    ASSERT_NE(preview.projectToCanvas(TFloatPoint::from(85, 55)), FFrame->projectToCanvas(TFloatPoint::from(85, 55)));

    // Like logicalOf but for the preview and without dividing by a pixel ratio, so it holds for a
    // preview with one device pixel per logical one.
    const auto logicalInPreview = [&](int32_t x, int32_t y) {
        const TPoint canvas = preview.projectToCanvas(TFloatPoint::from(x, y));
        return QPointF(canvas.x - 50 + 0.5, canvas.y - 50 + 0.5);
    };
    const auto previewMouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at) {
        QWidget *box = preview.paintBox();
        QMouseEvent event(type, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    };
    FTool.log.clear();
    // A plain hover is enough to make the preview the active view, and this first move must
    // already be converted with the preview's geometry.
    previewMouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, logicalInPreview(80, 50));
    EXPECT_EQ(canvasDrawingFramework()->activeDrawingArea(), &preview);
    previewMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalInPreview(85, 55));
    previewMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, logicalInPreview(87, 56));
    previewMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, logicalInPreview(88, 58));
    EXPECT_EQ(FTool.log, QStringList({"move 80,50", "start1 85,55", "move 87,56", "end 88,58"}));

    // Back in the main view, its own geometry again.
    FTool.log.clear();
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, logicalOf(30, 20));
    EXPECT_EQ(canvasDrawingFramework()->activeDrawingArea(), FFrame.get());
    EXPECT_EQ(FTool.log, QStringList({"move 30,20"}));
}

TEST_F(DrawingAreaFrameTest, OtherButtonsTakeTheCaptureAndKeepTheStrokeOutsideThePaintBox)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    QWidget *box = FFrame->paintBox();

    // The left button relies on the paint box's own grab.
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalOf(10, 10));
    EXPECT_EQ(getMouseCaptureWindow(), nullptr);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, logicalOf(10, 10));

    struct TCase {
        Qt::MouseButton button;
        const char *start;
    };
    // The right button starts a stroke, the extra button none. A null start skips the log checks
    // for the latter, while the capture is expected for both.
    for (const TCase &c : {TCase{Qt::RightButton, "start2 "}, TCase{Qt::XButton1, nullptr}}) {
        SCOPED_TRACE(int(c.button));
        FTool.log.clear();
        mouse(QEvent::MouseButtonPress, c.button, c.button, logicalOf(20, 20));
        EXPECT_EQ(getMouseCaptureWindow(), box);
        // The argument selects the kind of capture asked about: true for one with a button held,
        // false for one without. A capture therefore answers yes to just one of the two questions.
        EXPECT_TRUE(FFrame->isCursorCaptured(true));
        EXPECT_FALSE(FFrame->isCursorCaptured(false));
        // Leaving the paint box with the capture held is not a leave.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(box, &leave);
        // x = -30 lies outside the paint box. The move arrives there because of the capture, and
        // the release must end the capture even though the pointer is still outside.
        mouse(QEvent::MouseMove, Qt::NoButton, c.button, QPointF(-30, 5));
        mouse(QEvent::MouseButtonRelease, c.button, Qt::NoButton, QPointF(-30, 5));
        EXPECT_FALSE(FTool.log.contains(QStringLiteral("leave")));
        EXPECT_EQ(getMouseCaptureWindow(), nullptr);
        EXPECT_FALSE(FFrame->isCursorCaptured(true));
        if (c.start) {
            // Start, move and end are the least a complete stroke logs; the check also guards the
            // access to entry 1 below.
            ASSERT_GE(FTool.log.size(), 3);
            EXPECT_EQ(FTool.log.first(), QString::fromLatin1(c.start) + QStringLiteral("20,20"));
            // The move left of the view still reaches the tool, left of the project.
            EXPECT_TRUE(FTool.log.at(1).startsWith(QStringLiteral("move -")));
        }
    }

    // A capture a tool holds between clicks: captured with no button held.
    FFrame->captureCursor();
    EXPECT_TRUE(FFrame->isCursorCaptured(false));
    EXPECT_FALSE(FFrame->isCursorCaptured(true));
    FTool.log.clear();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(box, &leave);
    // While the tool's capture lasts, the leave is held back; after the release the same event
    // must be reported.
    EXPECT_TRUE(FTool.log.isEmpty());
    FFrame->releaseCursorCapture();
    EXPECT_FALSE(FFrame->isCursorCaptured(false));
    QCoreApplication::sendEvent(box, &leave);
    EXPECT_EQ(FTool.log, QStringList({"leave"}));
}

TEST_F(DrawingAreaFrameTest, PenStrokeReachesTheToolOnce)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // The framework's tablet provider returns this fake, so from here on a tablet counts as
    // present.
    FTablet.present = true;
    QPointingDevice pen(QStringLiteral("pen"), 7, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    QWidget *box = FFrame->paintBox();
    const auto tablet = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at,
                            double pressure) {
        QTabletEvent event(type, &pen, at, box->mapToGlobal(at), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                           buttons);
        QCoreApplication::sendEvent(box, &event);
        // The acceptance flag is returned because an accepted tablet event tells Qt that no mouse
        // event is needed in its place.
        return event.isAccepted();
    };
    // What the window system derives from the pen: a mouse event from the pen device.
    const auto derivedMouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF at) {
        QMouseEvent event(type, at, at, box->mapToGlobal(at), button, buttons, Qt::NoModifier, &pen);
        QCoreApplication::sendEvent(box, &event);
    };

    EXPECT_TRUE(tablet(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton, logicalOf(5, 5), 0.3));
    // sendEvent bypasses the window system, so nothing derives mouse events by itself. The test
    // sends each one right after its pen event, the order in which a duplicate would show.
    derivedMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalOf(5, 5));
    EXPECT_TRUE(tablet(QEvent::TabletMove, Qt::NoButton, Qt::LeftButton, logicalOf(9, 6), 0.8));
    derivedMouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, logicalOf(9, 6));
    EXPECT_TRUE(tablet(QEvent::TabletRelease, Qt::LeftButton, Qt::NoButton, logicalOf(12, 7), 0.0));
    derivedMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, logicalOf(12, 7));
    // Six events went in and three entries come out: the derived mouse events must not reach the
    // tool a second time.
    EXPECT_EQ(FTool.log, QStringList({"start1 5,5", "move 9,6", "end 12,7"}));

    // After the stroke, plain mouse input is handled again.
    FTool.log.clear();
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, logicalOf(3, 3));
    EXPECT_EQ(FTool.log, QStringList({"move 3,3"}));
}

TEST_F(DrawingAreaFrameTest, OtherButtonDuringAPenStrokeIsIgnored)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    FTablet.present = true;
    // Marks the pen as touching the tablet, the state in which a further button press has to be
    // dropped.
    FTablet.setPenOnSurface(true);
    FFrame->drawingTabletProvider = [this] { return &FTablet; };
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, logicalOf(5, 5));
    // The right button goes down while the left one is still held, so both are in the held set.
    // Without the pen, a right press would take the mouse capture, hence the check for none.
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton, logicalOf(6, 5));
    EXPECT_EQ(FTool.log, QStringList({"start1 5,5"}));
    EXPECT_EQ(getMouseCaptureWindow(), nullptr);
    FTablet.setPenOnSurface(false);
}

TEST_F(DrawingAreaFrameTest, InputIsIgnoredWithoutAProject)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // The project object stays alive in FProject; the application merely has no current one. The
    // right button is used because it would normally take the capture, so a null capture shows
    // that the press was dropped early.
    setCurrentProject(nullptr);
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPointF(10, 10));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton, QPointF(12, 10));
    EXPECT_TRUE(FTool.log.isEmpty());
    EXPECT_EQ(getMouseCaptureWindow(), nullptr);
}

TEST_F(DrawingAreaFrameTest, AutoScrollFollowsADrawingCursorAndEndsAtTheProjectEdge)
{
    // Both are global settings; TearDown restores the saved copies.
    preferences.allowCanvasAutoScrolling = true;
    appPresets.semiTransparentCanvas = false;
    // Magnified, the last scroll steps at the project's edge may move the view back and forth
    // between two places: the scrolling ends there too.
    const struct {
        const char *name;
        int32_t width, height, zoom;
        bool pan;
    } cases[] = {
        {"one to one", 1000, 1000, zoomOne, false},
        {"magnified", 400, 300, zoomOne + 4, false},
        {"magnified, panning", 400, 300, zoomOne + 5, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(c.width, c.height);
        makeFrame(c.zoom, 0, true, c.pan);
        // The manager created in the first case serves the later ones, and TearDown finalizes it.
        if (!toolManager())
            initializeToolManager();
        TCanvasTool *tool = toolManager()->getActiveTool(false);
        ASSERT_NE(tool, nullptr);
        // Auto scrolling depends on the real active tool, not on the logging tool access, so the
        // flag and the drawing action are set on the tool itself.
        tool->setAutoScroll(true);
        tool->setActiveDrawAction(cdaForeground);

        // The cursor rests 20 pixels right of the visible area, below its top: the view scrolls
        // right while it can and stops at the project's right edge instead of asking again
        // without end.
        const TRectangle visible = FFrame->getVisibleCanvasArea();
        // The last visible column plus 20, less the canvas margin: with 380 visible pixels
        // starting at 50 that is 50 + 380 - 1 + 20 - 50 = 399. The height of 100 is well inside
        // the view, so there is no reason to scroll vertically.
        const QPointF at(visible.left + visible.width - 1 + 20 - 50, 100);
        // The real pointer is put where the event says it is, so code that asks the system for the
        // cursor finds the same position.
        QCursor::setPos(FFrame->paintBox()->screen(), FFrame->paintBox()->mapToGlobal(at.toPoint()));
        const int32_t topBefore = FFrame->visibleProjectArea().top;
        // The view must not touch the project's right edge yet, or the scroll would have nowhere
        // to go and the next check would pass by itself.
        ASSERT_LT(FFrame->visibleProjectArea().left + FFrame->visibleProjectArea().width, c.width);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at);
        // A single move event has to carry the view all the way to the edge: its right side then
        // equals the project's width.
        EXPECT_EQ(FFrame->visibleProjectArea().left + FFrame->visibleProjectArea().width, c.width);
        EXPECT_EQ(FFrame->visibleProjectArea().top, topBefore);

        // Without a drawing action the cursor outside the view moves nothing.
        tool->setActiveDrawAction(cdaNone);
        const TRectangle port = FFrame->viewPortProject();
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPointF(-20, 100));
        EXPECT_EQ(FFrame->viewPortProject(), port);
        // Destroyed here because the next case replaces the project.
        FFrame.reset();
    }
}

// --- painting --------------------------------------------------------------------------------------

TEST_F(DrawingAreaFrameTest, OnePixelCheckerboardLandsOnAlternatingDevicePixels)
{
    makeProject(120, 80);
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        makeFrame(zoomOne, ratio);
        QWidget *box = FFrame->paintBox();
        // The image is sized in device pixels and told its ratio, so that render paints in logical
        // units yet fills each device pixel. At ratio 2 it is twice as wide and high as the box.
        QImage image(box->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        // Red occurs in neither the checkerboard nor the expected background, so a pixel that
        // painting skipped is recognisable.
        image.fill(Qt::red);
        box->render(&image);
        // Device pixel of project pixel (x, y): its canvas position less the 50-pixel margin.
        const TRectangle port = FFrame->getViewPortCanvas();
        const int left = port.left - 50;
        const int top = port.top - 50;
        // The mask removes the alpha byte and leaves red, green and blue. A 6 x 6 block is enough
        // to catch a shift by one pixel or any smoothing, as either breaks the alternation of
        // black and white.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(image.pixel(left + x, top + y) & 0xFFFFFF, (x + y) % 2 == 0 ? 0x000000u : 0xFFFFFFu)
                    << x << "," << y;
        // Outside the project the panel's background shows, not stale bitmap pixels.
        EXPECT_NE(image.pixel(left - 1, top) & 0xFFFFFF, 0xFF0000u);
        FFrame.reset();
    }
}

// --- status strip ----------------------------------------------------------------------------------

TEST_F(DrawingAreaFrameTest, ProjectAndBrushPanelsShowTheirTexts)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    FFrame->updateProjectSizePanel();
    EXPECT_EQ(statusText(FFrame->labelProjectSize, FFrame->panelProjectSize), QStringLiteral("120x80 [1]"));

    // The brush is global, so the panel is refreshed by an explicit call after each change to it.
    ASSERT_TRUE(bitmapBrush()->createRectangle(16, 12));
    FFrame->updateBrushDetailsPanel();
    EXPECT_EQ(statusText(FFrame->labelBrushDetails, FFrame->panelBrushDetails), QStringLiteral("16x12 S"));

    // Panels that once showed a long text keep their width.
    const int wide = FFrame->panelBrushDetails->width();
    ASSERT_TRUE(bitmapBrush()->createRectangle(1, 1));
    FFrame->updateBrushDetailsPanel();
    EXPECT_EQ(FFrame->labelBrushDetails->text(), QStringLiteral("1x1 S"));
    EXPECT_EQ(FFrame->panelBrushDetails->width(), wide);
    // The panel's width is the label's offset plus a multiple of ten: with the label at 22, a
    // width of 72 fits and 75 does not. Comparing the last digits checks this without knowing the
    // font's text width.
    EXPECT_EQ(FFrame->panelBrushDetails->width() % 10, (FFrame->labelBrushDetails->x()) % 10);

    // A size change announced on the event queue reaches the panel.
    ASSERT_TRUE(FProject->setSize(64, 32, 2));
    TUiUpdateElementsSet elements;
    elements.include(ueDimensions);
    // No panel is updated directly here, so the new text can come only through the event. The
    // third argument of setSize, 2, is the number shown in brackets.
    appEventQueue().process(std::make_unique<TUiUpdateEvent>(elements));
    EXPECT_EQ(FFrame->labelProjectSize->text(), QStringLiteral("64x32 [2]"));
}

TEST_F(DrawingAreaFrameTest, PanelsOfOtherProjectKindsStayHidden)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // The position lies inside the project, so the panels stay hidden because of the project's
    // kind and settings, not because the cursor is outside.
    FFrame->updateFontCharacterPanel(TPoint(3, 0));
    FFrame->updateTileInfoPanel(TPoint(3, 0));
    FFrame->updateStereoDrawingPanel();
    EXPECT_EQ(statusText(FFrame->labelFontCharacter, FFrame->panelFontCharacter), QStringLiteral("<hidden>"));
    EXPECT_EQ(statusText(FFrame->labelTileInfo, FFrame->panelTileInfo), QStringLiteral("<hidden>"));
    EXPECT_EQ(statusText(FFrame->labelStereoDrawing, FFrame->panelStereoDrawing), QStringLiteral("<hidden>"));
}

TEST_F(DrawingAreaFrameTest, ApplicationEventsReachTheStereoPanelAndTheToolCursor)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // A reference into the project's own settings: writing to it changes what the frame reads, but
    // the panel follows only when the event is processed.
    TStereoDrawSettings &stereo = FProject->stereoDrawProcessor()->settings();
    stereo.mode = tdmCopy;
    stereo.offsetDelta = 7;
    TToolEventElementsSet stereoChanged;
    stereoChanged.include(teStereoDrawingSettingsChanged);
    appEventQueue().process(std::make_unique<TToolEvent>(stereoChanged));
    EXPECT_EQ(statusText(FFrame->labelStereoDrawing, FFrame->panelStereoDrawing), QStringLiteral("7"));
    // Turning the mode off must hide the panel, although the offset of 7 is still set.
    stereo.mode = tdmNone;
    appEventQueue().process(std::make_unique<TToolEvent>(stereoChanged));
    EXPECT_EQ(statusText(FFrame->labelStereoDrawing, FFrame->panelStereoDrawing), QStringLiteral("<hidden>"));

    // A tool change gives the paint box the new tool's cursor and hint.
    initializeToolManager();
    toolManager()->setActiveTool(tlPipette);
    TCanvasTool *tool = toolManager()->getActiveTool(false);
    ASSERT_NE(tool, nullptr);
    // If the pipette used the arrow cursor, the comparison below could not tell an updated cursor
    // from the arrow set beforehand.
    ASSERT_NE(drawingAreaCursor(tool->getCursor()).shape(), Qt::ArrowCursor);
    FFrame->paintBox()->setCursor(Qt::ArrowCursor);
    TToolEventElementsSet toolChanged;
    toolChanged.include(teToolChanged);
    appEventQueue().process(std::make_unique<TToolEvent>(toolChanged));
    EXPECT_EQ(FFrame->paintBox()->cursor().shape(), drawingAreaCursor(tool->getCursor()).shape());
    EXPECT_EQ(FFrame->paintBox()->statusTip(), tool->getHint());
    // Two empty texts would also compare equal, so the hint must have content for the previous
    // check to mean anything.
    EXPECT_FALSE(tool->getHint().isEmpty());
}

TEST_F(DrawingAreaFrameTest, FontPanelCountsMarkersUpToTheCursor)
{
    makeProject(120, 8);
    // Set before the frame is made, so the frame meets a font project from the start.
    FProject->projectType = ptBitmapFont;
    makeFrame(zoomOne);
    TFrame *frame = FProject->getLayerStack().layers().front()->framePlanes()->getFrame(fctIndexedColor, 1);
    // Marker pixels (index 1) at columns 0, 2, 5; the checkerboard's row 0 is 1, 2, 1, 2, ...
    for (int32_t x = 0; x < 120; ++x)
        frame->setPixel(x, 0, uint8_t(x == 0 || x == 2 || x == 5 ? 1 : 2));
    struct TCase {
        int32_t x;
        QChar shown;
    };
    // The character shown is 32 plus the number of markers from column 0 up to and including the
    // cursor's column. Column 4 has passed the markers at 0 and 2, giving 34; column 5 includes
    // its own, giving 35. Columns -1 and 500 lie outside the 120 pixels and give 32.
    for (const TCase &c : {TCase{0, QChar(33)}, TCase{4, QChar(34)}, TCase{5, QChar(35)}, TCase{119, QChar(35)},
                           TCase{-1, QChar(32)}, TCase{500, QChar(32)}}) {
        SCOPED_TRACE(c.x);
        // The cursor is on row 3 while the markers are in row 0: the row under the cursor does not
        // affect the count.
        FFrame->updateFontCharacterPanel(TPoint(c.x, 3));
        EXPECT_EQ(statusText(FFrame->labelFontCharacter, FFrame->panelFontCharacter), QString(c.shown));
    }
    // A marker row starting with two equal pixels is no valid font definition.
    frame->setPixel(1, 0, 1);
    FFrame->updateFontCharacterPanel(TPoint(3, 3));
    EXPECT_EQ(FFrame->labelFontCharacter->text(),
              getTextValue(QStringLiteral("STRING_CONST.error.label.invalidFontCharDefintion")));
}

// --- lifetime --------------------------------------------------------------------------------------

TEST_F(DrawingAreaFrameTest, AFrameThatGoesLeavesNoViewBehind)
{
    makeProject(120, 80);
    makeFrame(zoomOne);
    // A canvas element bound to a view, so the framework hands it the active frame. Its empty
    // render suffices, as the test looks only at the pointer it holds.
    class TBoundElement : public TCanvasElement {
    public:
        TBoundElement() : TCanvasElement(QStringLiteral("bound"), 50) { setCanvasViewBound(true); }
        void render(const TRectangleList &, TBaseBitmap &, ICanvasViewInformation &) override {}
    };
    TBoundElement bound;
    FProject->canvasElementStack()->addElement(bound, true);
    // The frame is already active from makeFrame. It is set again now that the element is in the
    // stack, and the following check makes sure the element really points to the frame before it
    // is destroyed.
    canvasDrawingFramework()->setActiveDrawingArea(FFrame.get());
    ASSERT_EQ(bound.canvasViewInformation(), static_cast<ICanvasViewInformation *>(FFrame.get()));
    // Gives the frame a capture to lose: its destruction must release it, or the capture would
    // name a widget that no longer exists.
    FFrame->captureCursor();

    FFrame.reset();
    EXPECT_EQ(bound.canvasViewInformation(), nullptr);
    EXPECT_EQ(canvasDrawingFramework()->magnifyFrame, nullptr);
    EXPECT_EQ(canvasDrawingFramework()->activeDrawingArea(), nullptr);
    EXPECT_EQ(getMouseCaptureWindow(), nullptr);
    // The stack was given the local element by reference, so it is taken out before the element
    // goes out of scope.
    FProject->canvasElementStack()->removeElement(QStringLiteral("bound"));
}

// The status strip's icons come from the program's 13 x 13 icon list: the five of the coordinate
// display and the five of the lower panels.
TEST_F(DrawingAreaFrameTest, StatusStripShowsItsIcons)
{
    // Installed before the frame is created, since the frame takes its icons from here. TearDown
    // removes the resources after the frame is gone.
    setVisualResources(std::make_unique<TDlgVisualResources>(
        QDir(QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data")).absolutePath(), 1.0, false));
    const TIconHandler &icons = *visualResources()->iconHandlerSingle13x13;
    // The highest index used below is 12, so the list needs at least 13 icons.
    ASSERT_GT(icons.count(), 12);
    makeProject(40, 30);
    // Built by hand instead of through makeFrame, because the coordinate display has to be
    // switched on before initialize.
    FFrame = std::make_unique<TDrawingAreaFrame>(nullptr, QStringLiteral("workWindow"));
    FFrame->setShowCoordinates(true);
    FFrame->setShowExtraAttributes(true);
    FFrame->initialize();
    TFrameCoordinateDisplay *coordinates = FFrame->coordinateDisplayFrame();
    ASSERT_NE(coordinates, nullptr);

    // Pairs each label with its index in the icon list. Index 0 appears twice: the object size and
    // the project size share one picture.
    const std::pair<QLabel *, int32_t> pictures[] = {
        {coordinates->imageCanvasPosition, 4}, {coordinates->imageStartPosition, 3},
        {coordinates->imageEndPosition, 5},    {coordinates->imageObjectSize, 0},
        {coordinates->imageAngle, 10},         {FFrame->imageBrushDetails, 1},
        {FFrame->imageFontCharacter, 2},       {FFrame->imageStereoDrawing, 11},
        {FFrame->imageTileInfo, 12},           {FFrame->imageProjectSize, 0},
    };
    for (const auto &[picture, index] : pictures) {
        SCOPED_TRACE(index);
        const QPixmap shown = picture->pixmap();
        ASSERT_FALSE(shown.isNull());
        // Both sides are converted to one format, because QImage also compares formats and equal
        // pictures could otherwise count as different.
        EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  icons.image(index).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

} // namespace
