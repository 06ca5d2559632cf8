/*
 * Checks how wheel movement over the canvas becomes an action: a delta is collected into whole
 * notches of 120, the held keys choose one of the configured options, and the step count goes to
 * the colour, frame, brush, halftone or zoom handling. Some tests send deltas through
 * processCanvasMouseWheelAction, others call the static step functions directly to try wrapping
 * and limits. The processing object keeps state between calls, namely the unfinished part of a
 * notch and the centring anchor, so the order of calls within a test matters. Preferences, paint
 * mode settings and the registered window queries are shared, so SetUp and TearDown set and reset
 * them around a test.
 */
#include "tools/MouseWheelProcessing.h"

#include "canvas/DrawingAreaGeometry.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/PaintModeSettings.h"
#include "tools/ViewToolTestSupport.h"
#include "tools/ui/MouseWheelForms.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>

#include <vector>

namespace {

// Counts the brush events the wheel sends.
class TBrushEventCounter : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TBrushEvent *>(&event) != nullptr; }
    // Frame changes are counted whatever they carry; modifications count only when they ask for
    // the pen tip to be stored.
    void process(TAppEvent &event) override
    {
        if (dynamic_cast<TBrushActiveFrameChangedEvent *>(&event))
            ++frameChanges;
        if (auto *modification = dynamic_cast<TBrushModificationEvent *>(&event))
            modificationsForPenTip += modification->updatePenTipStorage() ? 1 : 0;
    }
    int frameChanges = 0;
    int modificationsForPenTip = 0;
};

class MouseWheelProcessingTest : public ViewToolTestBase {
protected:
    void SetUp() override
    {
        ViewToolTestBase::SetUp();
        // The shared settings are set aside while the test works on fresh ones. TearDown must move
        // them back, or later tests would run with this test's values.
        FSavedPaintModeSettings = std::move(paintModeSettings);
        paintModeSettings = std::make_unique<TPaintModeSettings>();
        // The queue takes ownership and the raw pointer is kept just to read the counters. It
        // stays usable until TearDown removes the handler.
        brushEvents =
            static_cast<TBrushEventCounter *>(appEventQueue().addHandler(std::make_unique<TBrushEventCounter>()));
        // Every option selects nothing unless a test sets it.
        preferences.mouseWheelOption = mwoSwitchColor;
        // The four keys get four different options, so the effect of a wheel turn shows which
        // option was chosen.
        preferences.mouseWheelOptionShift = mwoSwitchFrame;
        preferences.mouseWheelOptionCtrl = mwoBrushSize;
        preferences.mouseWheelOptionAlt = mwoSwitchHalftonePattern;
        // The canvas shows 200 x 160 pixels; the mouse is in its middle.
        area.view.canvasArea = TRectangle::fromValues(area.canvasWidth, area.canvasHeight);
        area.moveMouseToCanvas(TPoint(100, 80));
    }
    void TearDown() override
    {
        // The registered callbacks may capture local variables of a test by reference. Those
        // variables are gone by now, so the callbacks are replaced with empty ones.
        registerMouseWheelFormQueries({});
        registerBrushContainerWheelSelection({});
        appEventQueue().removeHandler(brushEvents);
        paintModeSettings = std::move(FSavedPaintModeSettings);
        ViewToolTestBase::TearDown();
    }

    // Takes the held keys before skipForms, the reverse of the call it wraps, since more tests
    // vary the keys. With skipForms true, a form that handles the wheel itself makes the call
    // return false.
    bool wheel(int32_t delta, TShiftState held = {}, bool skipForms = true)
    {
        return wheelProcessing.processCanvasMouseWheelAction(delta, skipForms, held);
    }
    // A failed ASSERT leaves only this helper, so the calling test would still go on with whatever
    // brush is there.
    void makeRectangleBrush(int32_t width, int32_t height, TBrushType type)
    {
        if (type == BtOval)
            ASSERT_TRUE(brush->createCircle(width, height));
        else
            ASSERT_TRUE(brush->createRectangle(width, height));
        ASSERT_EQ(brush->brushType(), type);
    }

    TMouseWheelProcessing wheelProcessing;
    TBrushEventCounter *brushEvents = nullptr; // owned by the event queue

private:
    std::unique_ptr<TPaintModeSettings> FSavedPaintModeSettings;
};

// Whole notches make steps; parts of a notch (high-resolution wheels, touchpads) are taken and
// add up with the next ones of the same direction, the rest kept; a turn the other way drops it.
TEST_F(MouseWheelProcessingTest, DeltaPartsAddUpToWholeNotches)
{
    struct TCase {
        std::vector<int32_t> deltas;
        int32_t color;
    };
    // Starting from colour 10, {100, 100, 100} goes 100, then 200 for one step with 80 kept, then
    // 180 for a second step with 60 kept, which gives 12. {90, -30, -90} drops the 90 at the turn
    // and reaches -120, so the colour is 9; a plain sum of -30 would have left it at 10.
    const TCase cases[] = {
        {{60}, 10},
        {{119}, 10},
        {{-119}, 10},
        {{120}, 11},
        {{240}, 12},
        {{-120}, 9},
        {{-239}, 9},
        {{359}, 12},
        {{30, 30, 30, 30}, 11},
        {{-15, -15, -15, -15, -15, -15, -15, -15}, 9},
        {{100, 100, 100}, 12},
        {{-239, -1}, 8},
        // The other way: what was added up goes.
        {{90, -30}, 10},
        {{90, -30, -90}, 9},
        {{119, -119, 119}, 10},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.deltas));
        // A new object for each case, since the rest kept from one case would shift the next.
        TMouseWheelProcessing processing;
        sharedGlobalUIValues->setForegroundDrawingColor(10);
        // The call returns true even when the part is too small for a step: the wheel was taken,
        // though nothing moved yet.
        for (const int32_t delta : c.deltas)
            EXPECT_TRUE(processing.processCanvasMouseWheelAction(delta, true, {}));
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.color);
    }
    // A wheel that does not reach the canvas adds nothing up.
    TMouseWheelProcessing processing;
    sharedGlobalUIValues->setForegroundDrawingColor(10);
    // Had the refused 60 been kept, the next 60 would complete a notch and move the colour to 11.
    EXPECT_FALSE(processing.processCanvasMouseWheelAction(60, true, {ssMiddle}));
    EXPECT_TRUE(processing.processCanvasMouseWheelAction(60, true, {}));
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
}

TEST_F(MouseWheelProcessingTest, RefusedWithMiddleButtonWithoutProjectOrOverOwnForms)
{
    sharedGlobalUIValues->setForegroundDrawingColor(10);
    EXPECT_FALSE(wheel(120, {ssMiddle}));

    bool ownHandling = true;
    bool modal = false;
    // Both answers are captured by reference, so changing the variables below changes what the
    // queries report without registering again.
    registerMouseWheelFormQueries({[&] { return ownHandling; }, [&] { return modal; }});
    // The application's hook leaves the wheel to a form that handles it; the canvas window's own
    // handling passes false and is served.
    EXPECT_FALSE(wheel(120, {}, true));
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
    EXPECT_TRUE(wheel(120, {}, false));
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 11);
    ownHandling = false;
    // A modal window blocks the wheel even when skipForms is false, unlike a form's own handling.
    modal = true;
    EXPECT_FALSE(wheel(120, {}, false));

    // The queries are emptied first, so the missing project is the one reason left for the
    // refusal.
    registerMouseWheelFormQueries({});
    framework->project = nullptr;
    EXPECT_FALSE(wheel(120));
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 11);
}

TEST_F(MouseWheelProcessingTest, ModifiersSelectTheOptionShiftFirst)
{
    struct TCase {
        TShiftState keys;
        TMouseWheelOptions option;
    };
    // Shift wins over Ctrl and Ctrl over Alt when several keys are held.
    const TCase cases[] = {{{}, mwoSwitchColor},
                           {{ssShift}, mwoSwitchFrame},
                           {{ssCtrl}, mwoBrushSize},
                           {{ssAlt}, mwoSwitchHalftonePattern},
                           {{ssShift, ssCtrl, ssAlt}, mwoSwitchFrame},
                           {{ssCtrl, ssAlt}, mwoBrushSize}};
    for (const TCase &c : cases)
        EXPECT_EQ(TMouseWheelProcessing::optionForKeys(c.keys), c.option);

    // Shift selects the frame switch here: the project moves to frame 2, the colour stays.
    sharedGlobalUIValues->setForegroundDrawingColor(10);
    ASSERT_EQ(project->getActiveFrameIndex(), 1);
    EXPECT_TRUE(wheel(120, {ssShift}));
    EXPECT_EQ(project->getActiveFrameIndex(), 2);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
}

TEST_F(MouseWheelProcessingTest, ColorSlotWrapsAroundThePalette)
{
    struct TCase {
        int32_t from, steps, to;
    };
    // The palette has 256 slots. From 3, -260 steps lead to -257, and adding 2 x 256 gives 255.
    // The last case moves by 2147483647, which is 255 modulo 256, so 200 ends at 199; adding the
    // steps to 200 in 32 bits would overflow, so they must be reduced or widened first.
    const TCase cases[] = {{255, 1, 0}, {0, -1, 255}, {10, 3, 13}, {3, -260, 255}, {200, 2147483647, 199}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.from);
        sharedGlobalUIValues->setForegroundDrawingColor(c.from);
        // Set before each call to show that choosing a slot by wheel also ends the forced
        // transparency.
        sharedGlobalUIValues->setForceForegroundColorTransparent(true);
        const int changes = recorder->drawingColorChanges;
        TMouseWheelProcessing::cycleColorSlot(c.steps);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.to);
        EXPECT_FALSE(sharedGlobalUIValues->forceForegroundColorTransparent());
        EXPECT_EQ(brush->color(), c.to);
        // One announcement per call, however many steps it makes.
        EXPECT_EQ(recorder->drawingColorChanges, changes + 1);
    }
}

TEST_F(MouseWheelProcessingTest, FrameSwitchWrapsAroundTheAnimation)
{
    project = createHistoryTestProject(1, 5, width, height, false);
    ASSERT_TRUE(project);
    // Assigning the new project destroyed the fixture's old one, so the framework's raw pointer
    // has to follow before anything uses it.
    framework->project = project.get();
    struct TCase {
        int32_t from, steps, to;
    };
    // Frames count from 1, so wrapping works on the index less one: from 1, -7 steps give -7,
    // which is 3 modulo 5, hence frame 4. The last case uses the smallest 32-bit value, written as
    // a subtraction because 2147483648 does not fit an int; 1 - 2147483648 is again 3 modulo 5.
    const TCase cases[] = {{5, 1, 1}, {1, -1, 5}, {1, -7, 4}, {3, 10, 3}, {2, -2147483647 - 1, 4}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.from);
        project->setActiveFrameIndex(c.from);
        // Emptied for each case, so the requests found below come from this switch.
        recorder->uiUpdates.clear();
        TMouseWheelProcessing::switchFrame(c.steps);
        EXPECT_EQ(project->getActiveFrameIndex(), c.to);
        EXPECT_TRUE(recorder->askedFor(ueActiveFramePixelDisplay));
        EXPECT_TRUE(recorder->askedFor(ueAnimationSettings));
        EXPECT_TRUE(recorder->askedFor(ueColorPalettes));
    }
}

TEST_F(MouseWheelProcessingTest, GradientSlotWrapsAroundTheGradient)
{
    TGradientCollection *gradients = project->getGradients();
    ASSERT_NE(gradients, nullptr);
    TGradient *gradient = gradients->addGradient();
    gradient->addSlot()->paletteIndex = 40;
    gradient->addSlot()->paletteIndex = 70;
    gradients->setSelectedGradient(gradient);
    gradient->setCycleIndex(0);

    // Slots count from 0 here: with two slots, 0 - 3 = -3 wraps to 1, whose palette index is 70.
    TMouseWheelProcessing::cycleGradientColorSlot(-3);
    EXPECT_EQ(gradient->currentCycleIndex(), 1);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 70);
    EXPECT_EQ(brush->color(), 70);
    TMouseWheelProcessing::cycleGradientColorSlot(1);
    EXPECT_EQ(gradient->currentCycleIndex(), 0);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 40);

    // Without a selected gradient nothing changes.
    gradients->clear();
    ASSERT_EQ(gradients->selectedGradient(), nullptr);
    TMouseWheelProcessing::cycleGradientColorSlot(1);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 40);
}

TEST_F(MouseWheelProcessingTest, BrushSizeStepsAndLimits)
{
    struct TCase {
        const char *name;
        TBrushType type;
        int32_t width, height, steps;
        int32_t expectedWidth, expectedHeight;
    };
    // A single step changes the smaller side by one pixel; several steps change it by steps x side
    // / 10, and the other side follows in proportion. So 20 x 20 with 3 steps grows by 3 x 20 / 10
    // = 6, and 20 x 10 with -2 steps shrinks its 10 by 2 to 8, which makes the other side 16. For
    // 3 x 3, 5 x 3 / 10 is cut to 1. From 1000 x 1500 the smaller side becomes 1001 and the larger
    // 1501.5, rounded to 1502; the limit of 1500 does not hold it back.
    const TCase cases[] = {
        {"thinBrushDoesNotShrink", BtRectangle, 1, 40, -1, 1, 40},
        {"fastShrinkOfSmallBrushIsOnePixel", BtRectangle, 3, 3, -5, 2, 2},
        {"atTheLimit", BtRectangle, 1500, 1500, 1, 1500, 1500},
        {"onlyTheChangedSideIsLimited", BtRectangle, 1000, 1500, 1, 1001, 1502},
        {"fastGrowthByTenths", BtRectangle, 20, 20, 3, 26, 26},
        {"fastShrinkByTenthsKeepsTheAspect", BtRectangle, 20, 10, -2, 16, 8},
        {"ovalStaysOval", BtOval, 5, 5, 1, 6, 6},
        {"noSteps", BtRectangle, 7, 9, 0, 7, 9},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeRectangleBrush(c.width, c.height, c.type);
        const int modifications = brushEvents->modificationsForPenTip;
        TMouseWheelProcessing::modifyBrushSize(c.steps);
        EXPECT_EQ(brush->width(), c.expectedWidth);
        EXPECT_EQ(brush->height(), c.expectedHeight);
        EXPECT_EQ(brush->brushType(), c.type);
        // No event is expected for zero steps or for shrinking a brush one pixel wide. The case at
        // the limit does expect one, although its size stays 1500.
        const bool changed = c.steps != 0 && !(c.width == 1 && c.steps < 0);
        EXPECT_EQ(brushEvents->modificationsForPenTip, modifications + (changed ? 1 : 0));
    }
}

TEST_F(MouseWheelProcessingTest, PictureBrushIsScaled)
{
    ASSERT_TRUE(brush->resize(10, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    ASSERT_EQ(brush->brushType(), BtPicture);
    TMouseWheelProcessing::modifyBrushSize(2);
    // The smaller side 4 grows by 2 x 4 / 10 = 0 steps: nothing to scale.
    EXPECT_EQ(brush->getSizeAsPoint(), TPoint(10, 4));
    // A single step is one pixel, not tenths: 4 becomes 5, and 10 x 5 / 4 = 12.5 is rounded to 13.
    TMouseWheelProcessing::modifyBrushSize(1);
    EXPECT_EQ(brush->getSizeAsPoint(), TPoint(13, 5));
    EXPECT_EQ(brush->brushType(), BtPicture);
}

TEST_F(MouseWheelProcessingTest, AnimatedBrushFrameFollowsTheWheel)
{
    ASSERT_TRUE(brush->resize(4, 4, 3, TPlaneTypeSet{fctIndexedColor}));
    preferences.mouseWheelOption = mwoSwitchAnimBrushFrame;
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(brush->currentFrameIndex(), 2);
    // Two steps back from frame 2 of 3 pass frame 1 and wrap to frame 3. They send one event, so
    // the count is 2 after both turns.
    EXPECT_TRUE(wheel(-240));
    EXPECT_EQ(brush->currentFrameIndex(), 3);
    EXPECT_EQ(brushEvents->frameChanges, 2);

    ASSERT_TRUE(brush->resize(4, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    // With a single frame there is nowhere to go: the wheel is still taken, but no further frame
    // change is sent.
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(brush->currentFrameIndex(), 1);
    EXPECT_EQ(brushEvents->frameChanges, 2);
}

TEST_F(MouseWheelProcessingTest, HalftoneSlotIsAnnouncedAroundTheChange)
{
    paintModeSettings->halftonePatternSlot = 0;
    preferences.mouseWheelOption = mwoSwitchHalftonePattern;
    EXPECT_TRUE(wheel(240));
    EXPECT_EQ(paintModeSettings->halftonePatternSlot, 2);
    // Guards the index below, since size() - 2 would wrap to a huge unsigned number with fewer
    // than two updates.
    ASSERT_GE(recorder->uiUpdates.size(), 2u);
    const auto &before = recorder->uiUpdates[recorder->uiUpdates.size() - 2];
    EXPECT_TRUE(before.contains(ueBeforePaintModeSettingUpdate));
    EXPECT_TRUE(recorder->uiUpdates.back().contains(uePaintModeSettingUpdate));
}

TEST_F(MouseWheelProcessingTest, BrushContainerOptionNeedsItsWindow)
{
    preferences.mouseWheelOption = mwoGetBrushFromContainer;
    // With no window registered nothing can be selected, yet the wheel counts as handled and is
    // not passed on.
    EXPECT_TRUE(wheel(120));
    std::vector<int32_t> selected;
    registerBrushContainerWheelSelection([&](int32_t steps) { selected.push_back(steps); });
    EXPECT_TRUE(wheel(-360));
    // Three notches arrive as one call with -3, not as three calls.
    EXPECT_EQ(selected, std::vector<int32_t>{-3});
}

// Zooming happens over the canvas only, yet the event counts as handled elsewhere too; the
// magnify tool makes every wheel a zoom.
TEST_F(MouseWheelProcessingTest, ZoomOnlyOverTheCanvas)
{
    preferences.mouseWheelOption = mwoZoom;
    area.zoom = 63;
    // The visible canvas is 200 pixels wide, so x = 250 lies to its right.
    area.moveMouseToCanvas(TPoint(250, 80)); // beside the visible canvas (a scroll bar)
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(area.zoom, 63);
    EXPECT_EQ(area.alignedZoomCalls, 0);

    area.moveMouseToCanvas(TPoint(150, 100));
    // Read before the wheel turns, because the zoom changes how mouse positions map to project
    // points.
    const TFloatPoint underMouse = area.getMouseProjectPos();
    framework->clearViewRecords();
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(area.zoom, 64);
    // The project point under the mouse stays there.
    EXPECT_NEAR(area.getMouseProjectPos().Fx, underMouse.Fx, 1e-9);
    EXPECT_NEAR(area.getMouseProjectPos().Fy, underMouse.Fy, 1e-9);
    ASSERT_EQ(framework->ensuredAreas.size(), 1u);
    EXPECT_EQ(framework->ensuredAreas.back(), area.visibleProjectArea());

    // The option is set back to colours, so the zoom that follows can only come from the active
    // magnify tool.
    preferences.mouseWheelOption = mwoSwitchColor;
    toolManager()->setActiveTool(tlMagnify);
    ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlMagnify);
    sharedGlobalUIValues->setForegroundDrawingColor(10);
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(area.zoom, 63);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
}

// The aligned zoom is told the wheel's direction, not whether the zoom value grew: at the largest
// zoom a step forward still counts as zooming in (a view near its edge then moves on towards it).
TEST_F(MouseWheelProcessingTest, AlignedZoomIsToldTheWheelDirection)
{
    struct Case {
        int32_t zoom;
        int32_t delta;
        int32_t zoomAfter;
        bool zoomingIn;
    };
    const int32_t largest = TDrawingAreaGeometry::zoomMaximum;
    const Case cases[] = {
        {63, 120, 64, true},
        {70, -240, 68, false},
        {largest, 120, largest, true},
    };
    preferences.mouseWheelOption = mwoZoom;
    area.moveMouseToCanvas(TPoint(150, 100));
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " by " << c.delta);
        area.zoom = c.zoom;
        area.alignedZoomingIn.clear();
        EXPECT_TRUE(wheel(c.delta));
        EXPECT_EQ(area.zoom, c.zoomAfter);
        // Exactly one entry is expected: the two notches of -240 take the zoom from 70 to 68 in a
        // single call.
        EXPECT_EQ(area.alignedZoomingIn, std::vector<bool>{c.zoomingIn});
    }
}

// Centring steps without moving the mouse keep centring on the point first taken; moving the
// mouse further than 16 pixels takes a new one. The very first step takes one wherever the mouse
// is, also near the screen's origin.
TEST_F(MouseWheelProcessingTest, CenteringKeepsItsAnchorUntilTheMouseMoves)
{
    preferences.mouseWheelOption = mwoZoomAndCenter;
    area.zoom = 63;
    // With the window at (0, 0) the mouse is at (5, 5), less than 16 pixels from the origin. An
    // anchor position that merely started at zero would pass for an unmoved mouse, and no point
    // would be taken.
    area.windowOrigin = TPoint(0, 0);
    area.moveMouseToCanvas(TPoint(5, 5));
    const TFloatPoint first = area.getMouseProjectPos();
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(area.zoomAndCenterCalls, 1);
    EXPECT_NEAR(area.center.Fx, first.Fx, 1e-9);
    EXPECT_NEAR(area.center.Fy, first.Fy, 1e-9);

    // The view moved under the still mouse; the next step centres on the same point.
    EXPECT_TRUE(wheel(120));
    EXPECT_NEAR(area.center.Fx, first.Fx, 1e-9);
    EXPECT_NEAR(area.center.Fy, first.Fy, 1e-9);
    // From x = 5 to x = 21 is exactly 16, and only a greater distance gives up the anchor.
    area.moveMouseToCanvas(TPoint(21, 5)); // 16 pixels: still the same anchor
    EXPECT_TRUE(wheel(120));
    EXPECT_NEAR(area.center.Fx, first.Fx, 1e-9);

    area.moveMouseToCanvas(TPoint(60, 50));
    // Read after the earlier zoom steps and before the next one, so it is the project point the
    // new anchor should take.
    const TFloatPoint second = area.getMouseProjectPos();
    EXPECT_TRUE(wheel(-120));
    EXPECT_NEAR(area.center.Fx, second.Fx, 1e-9);
    EXPECT_NEAR(area.center.Fy, second.Fy, 1e-9);
}

TEST_F(MouseWheelProcessingTest, TemporaryToolIsReleasedFirst)
{
    toolManager()->setTemporaryTool(tlMoveCanvas, &area.view, false);
    ASSERT_TRUE(toolManager()->isTemporaryToolActive());
    // Releasing the temporary tool does not use up the wheel: the same call still returns true.
    EXPECT_TRUE(wheel(120));
    EXPECT_FALSE(toolManager()->isTemporaryToolActive());
    EXPECT_GT(framework->cursorRefreshCount, 0);
}

// The windows answer through the marker property and Qt's modal state.
TEST_F(MouseWheelProcessingTest, WindowsAnswerThroughTheirMark)
{
    QWidget form;
    auto *child = new QWidget(&form);
    EXPECT_FALSE(hasMouseWheelHandler(child));
    // Only the parent is marked; the child answers true because the search goes up through its
    // parents.
    setOwnWheelHandling(&form, true);
    EXPECT_TRUE(hasMouseWheelHandler(child));
    EXPECT_FALSE(hasMouseWheelHandler(nullptr));

    registerMouseWheelForms();
    sharedGlobalUIValues->setForegroundDrawingColor(10);
    {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        // show() returns at once, unlike exec(), so the test can go on while the dialog is the
        // active modal widget.
        dialog.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        EXPECT_FALSE(wheel(120, {}, false));
        // The modal form under the mouse takes the wheel itself when marked.
        setOwnWheelHandling(&dialog, true);
        EXPECT_FALSE(wheel(120, {}, true));
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
    }
    // The dialog was destroyed at the end of the block and its modal state went with it, so the
    // same call is served again.
    EXPECT_TRUE(wheel(120, {}, false));
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 11);
}

} // namespace
