/*
 * Checks how pen pressure becomes opacity, halftone and gradient levels, paint-mode scale, brush
 * size, brush scale and brush frame, and when it applies at all. The fixture supplies the tablet,
 * the active tool and the current brush, so a test changes the global pen-tablet settings, sets a
 * pressure and reads the result. Settings are read at each query, so a change counts without a new
 * pressure. The translator installs handlers on the application event queue when it is created, so
 * the queue has to exist first; the last tests cover the ways in which the two can be freed.
 */
#include <gtest/gtest.h>

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DrawingTablet.h"
#include "core/PenTabletSettings.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeSettings.h"
#include "painting/PenPressureTranslator.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Presence is a plain switch and messages are ignored. Pen position and buttons are set through
// the base class, so a test decides the whole tablet state without real events.
class FakeTablet : public TAbstractDrawingTablet {
public:
    bool isTabletPresent() override { return present; }
    void processMessage(QObject *, QEvent *) override {}

    bool present = true;
};

// Records the brush events of one kind and can answer them, as the brush store does.
template <typename TEvent>
class BrushEventRecorder : public TAppEventHandler {
public:
    BrushEventRecorder(std::vector<TBitmapBrush *> &seen, std::function<void(TBitmapBrush *)> answer)
        : FSeen(seen), FAnswer(std::move(answer))
    {
    }
    // The static_cast in process relies on this check, as it is valid only for events accepted
    // here.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        TBitmapBrush *brush = static_cast<TEvent &>(event).brush();
        FSeen.push_back(brush);
        // A recorder made with nullptr only records; calling an empty std::function would throw.
        if (FAnswer)
            FAnswer(brush);
    }

private:
    // A reference, because the queue takes ownership of the recorder while the test keeps the list
    // and reads it.
    std::vector<TBitmapBrush *> &FSeen;
    std::function<void(TBitmapBrush *)> FAnswer;
};

// A tablet with the pen on the surface, a pressure-capable tool active, the start-up pen-tablet
// settings, the event queue and the shared UI values; everything global is put back afterwards.
class PenPressureTranslatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global, so they are saved before the defaults replace them. Many
        // expected values below rest on the default pressure window of 10 to 90 per cent.
        FSavedSettings = appPresets.penTabletSettings;
        appPresets.penTabletSettings = defaultPenTabletSettings();
        initializeAppEventQueue();
        // Shared values that already exist are used as they are. Only an object created here is
        // freed in TearDown.
        if (!sharedGlobalUIValues) {
            sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
            FOwnsSharedValues = true;
        }
        tablet.setPenOnSurface(true);
        // The three callbacks capture this fixture, so TearDown has to replace them with empty
        // ones before the fixture is destroyed.
        setPenPressureDrawingTabletProvider([this] { return &tablet; });
        setPenPressureActiveToolQuery([this] { return toolSupportsPressure; });
        setPenPressureCurrentBrushProvider([this] { return currentBrush; });
        translator = std::make_unique<TPenPressureTranslator>();
    }

    void TearDown() override
    {
        // The translator goes before the queue, so it can still take its handlers off. The global
        // translator is finalized too, in case a test created one and stopped early.
        translator.reset();
        finalizePenPressureTranslator();
        setPenPressureDrawingTabletProvider({});
        setPenPressureActiveToolQuery({});
        setPenPressureCurrentBrushProvider({});
        // The queue is finalized only if it is still there, since a test can finalize it on its
        // own.
        if (isAppEventQueueInitialized())
            finalizeAppEventQueue();
        if (FOwnsSharedValues)
            sharedGlobalUIValues.reset();
        appPresets.penTabletSettings = FSavedSettings;
    }

    TPenTabletSettings &settings() { return appPresets.penTabletSettings; }

    FakeTablet tablet;
    bool toolSupportsPressure = true;
    TBitmapBrush *currentBrush = nullptr;
    std::unique_ptr<TPenPressureTranslator> translator;

private:
    TPenTabletSettings FSavedSettings;
    bool FOwnsSharedValues = false;
};

// --- the pressure scale -----------------------------------------------------------------------

struct ScaleCase {
    int32_t minScale;
    int32_t maxScale;
    double pressure;
    int32_t opacity;  // the value in per cent
    int32_t halftone; // the value in 256ths
};

// The share of the window is (pressure - 10) / 80 with the pressure in per cent. At 0.3 it is
// 0.25, so the range 0 to 100 gives 25 per cent or 64 of 256, and the reversed range 100 to 0
// gives 75 per cent or 192. A maximum of 150 is cut to 100 per cent, which is 256.
TEST_F(PenPressureTranslatorTest, ValuesFollowThePressureWindowInBothDirections)
{
    // Window 10 to 90 per cent: below it the minimum, from its top the maximum, linear between,
    // halves rounded away from zero.
    const ScaleCase cases[] = {
        {0, 100, 0.05, 0, 0},     {0, 100, 0.1, 0, 0},      {0, 100, 0.2, 13, 32},  // 12.5 rounds up
        {0, 100, 0.3, 25, 64},    {0, 100, 0.5, 50, 128},   {0, 100, 0.7, 75, 192},
        {0, 100, 0.9, 100, 256},  {0, 100, 1.0, 100, 256},  {100, 0, 0.05, 100, 256},
        {100, 0, 0.3, 75, 192},   {100, 0, 0.9, 0, 0},      {100, 0, 1.0, 0, 0},
        {0, 150, 1.0, 100, 256},  {20, 20, 0.5, 20, 51},    // 51.2
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minScale << ".." << c.maxScale << " at " << c.pressure);
        settings().opacityPressureSetting = {true, c.minScale, c.maxScale};
        settings().halftonePressureSetting = {true, c.minScale, c.maxScale};
        translator->setPressure(c.pressure);
        // 60 is the fallback for a switched-off setting. It equals none of the expected values, so
        // a fallback taken by mistake would show.
        EXPECT_EQ(translator->getOpacityValue(60), c.opacity);
        EXPECT_EQ(translator->getHalftoneValue(), c.halftone);
    }
}

TEST_F(PenPressureTranslatorTest, TheWindowComesFromTheSettings)
{
    // The window limits are whole per cent, while the pressure runs from 0 to 1.
    settings().minPressure = 20;
    settings().maxPressure = 60;
    settings().opacityPressureSetting = {true, 0, 100};
    translator->setPressure(0.5); // (50 - 20) / 40
    EXPECT_EQ(translator->getOpacityValue(60), 75);
    translator->setPressure(0.19);
    EXPECT_EQ(translator->getOpacityValue(60), 0);
    translator->setPressure(0.6);
    EXPECT_EQ(translator->getOpacityValue(60), 100);

    // An empty or reversed window never interpolates (and never divides by zero).
    settings().minPressure = 50;
    settings().maxPressure = 50;
    translator->setPressure(0.5);
    EXPECT_EQ(translator->getOpacityValue(60), 100);
    translator->setPressure(0.49);
    EXPECT_EQ(translator->getOpacityValue(60), 0);
}

TEST_F(PenPressureTranslatorTest, GradientLevelIsTheFractionItself)
{
    settings().gradientPressureSetting = {true, 0, 100};
    translator->setPressure(0.3);
    // The share (30 - 10) / 80 comes back unrounded, unlike the whole numbers for opacity and
    // halftone.
    EXPECT_DOUBLE_EQ(translator->getGradientLevel(), 0.25);
    settings().gradientPressureSetting = {true, 40, 20};
    translator->setPressure(0.5); // 40 - 20 * 0.5
    EXPECT_DOUBLE_EQ(translator->getGradientLevel(), 0.3);
    settings().gradientPressureSetting.enabled = false;
    EXPECT_DOUBLE_EQ(translator->getGradientLevel(), 0.0);
}

TEST_F(PenPressureTranslatorTest, SwitchedOffValuesGiveTheirFallbacks)
{
    translator->setPressure(0.7);
    settings().opacityPressureSetting = {false, 0, 100};
    // Opacity takes its fallback from the caller, whereas the mode scale has a fixed one, 0.
    EXPECT_EQ(translator->getOpacityValue(42), 42);
    settings().modeScalePressureSetting = {false, 0, 100};
    EXPECT_EQ(translator->getPaintModeScale(PMBrighten), 0);
    settings().useGradientHalftone = true;
    EXPECT_TRUE(translator->useGradientHalftone());

    // The halftone level falls back on the selected slot of the paint-mode settings.
    settings().halftonePressureSetting = {false, 0, 100};
    // paintModeSettings is a global that the fixture does not save, so this test moves it aside
    // and puts it back at the end.
    std::unique_ptr<TPaintModeSettings> savedPaintModeSettings = std::move(paintModeSettings);
    EXPECT_EQ(translator->getHalftoneValue(), 0); // no settings at all
    paintModeSettings = std::make_unique<TPaintModeSettings>();
    // The slot is selected first, because the active level set next belongs to the selected slot.
    paintModeSettings->halftonePatternSlot = 3;
    paintModeSettings->setActiveHalftoneLevel256(77);
    EXPECT_EQ(translator->getHalftoneValue(), 77);
    paintModeSettings = std::move(savedPaintModeSettings);
}

TEST_F(PenPressureTranslatorTest, PaintModeScaleIsCappedExceptForTheShadeModes)
{
    // At full pressure the raw scale is 150. The two shade modes take it as it is, the others are
    // cut to 100.
    settings().modeScalePressureSetting = {true, 20, 150};
    translator->setPressure(1.0);
    EXPECT_EQ(translator->getPaintModeScale(PMShade), 150);
    EXPECT_EQ(translator->getPaintModeScale(PMMultiShade), 150);
    for (TPaintMode mode : {PMHalftone, PMBrighten, PMTranslucent, PMShiftHue, PMShiftSaturation})
        EXPECT_EQ(translator->getPaintModeScale(mode), 100) << int(mode);

    // At 0.05 the raw scale is the minimum, -50, which is raised to 0 even for a shade mode that
    // has no cap at 100.
    settings().modeScalePressureSetting = {true, -50, 100};
    translator->setPressure(0.05);
    EXPECT_EQ(translator->getPaintModeScale(PMShade), 0);
    translator->setPressure(0.5); // -50 + 150 * 0.5
    EXPECT_EQ(translator->getPaintModeScale(PMBrighten), 25);
}

// --- the pressure lock ------------------------------------------------------------------------

TEST_F(PenPressureTranslatorTest, UnderTheLockPressureOnlyRises)
{
    translator->setPressure(0.7);
    translator->setLockPressure(true);
    // Lower values are not applied under the lock, but the latest one is remembered. The order
    // 0.6, 0.4, 0.5 shows that the last value counts and not the lowest.
    for (double p : {0.6, 0.4, 0.5})
        translator->setPressure(p);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.7);
    // A rise is applied at once and leaves the remembered 0.5 in place, so the release goes from
    // 0.8 down to 0.5.
    translator->setPressure(0.8);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.8);
    translator->setLockPressure(false);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.5); // the held value
    EXPECT_FALSE(translator->lockPressure());

    // Unlocked, every pressure is taken; a second release does not bring back the held value.
    translator->setPressure(0.3);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.3);
    translator->setLockPressure(false);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.3);
}

TEST_F(PenPressureTranslatorTest, ZeroPressureIsTakenUnderTheLockAndDropsTheHeldValue)
{
    translator->setPressure(0.7);
    translator->setLockPressure(true);
    translator->setPressure(0.4);
    // Zero is the exception to the lock. If it did not also clear the remembered 0.4, the release
    // would lift the pressure from 0 back to 0.4.
    translator->setPressure(0);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.0);
    translator->setLockPressure(false);
    EXPECT_DOUBLE_EQ(translator->pressure(), 0.0); // the 0.4 is gone
}

// --- when pressure applies --------------------------------------------------------------------

TEST_F(PenPressureTranslatorTest, PressureNeedsATabletAPressureToolAndThePenOnTheSurface)
{
    for (TPenPressureSetting *s : {&settings().opacityPressureSetting, &settings().halftonePressureSetting,
                                   &settings().gradientPressureSetting, &settings().modeScalePressureSetting,
                                   &settings().brushScalePressureSetting})
        s->enabled = true;
    // allOn asks for the brush scale in the strict form, which needs the pen on the surface, and
    // anyOn in the lenient one. A false from anyOn therefore means that not even the least
    // demanding check passes.
    auto allOn = [this] {
        return translator->canApplyOpacity() && translator->canApplyHalftone() && translator->canApplyGradientColor()
               && translator->canApplyPaintModeScale(PMBrighten) && translator->canApplyBrushScale(true);
    };
    auto anyOn = [this] {
        return translator->canApplyOpacity() || translator->canApplyHalftone() || translator->canApplyGradientColor()
               || translator->canApplyPaintModeScale(PMBrighten) || translator->canApplyBrushScale(false);
    };
    EXPECT_TRUE(allOn());

    tablet.present = false;
    EXPECT_FALSE(anyOn());
    // Each condition is restored before the next one is taken away, so every failure below has a
    // single cause.
    tablet.present = true;

    toolSupportsPressure = false;
    EXPECT_FALSE(anyOn());
    toolSupportsPressure = true;

    setPenPressureDrawingTabletProvider({});
    EXPECT_FALSE(anyOn());
    setPenPressureDrawingTabletProvider([this] { return &tablet; });

    // The pen above the surface: only what does not need the pen on the canvas.
    tablet.setPenOnSurface(false);
    EXPECT_TRUE(translator->canUsePressure(false));
    EXPECT_FALSE(translator->canUsePressure(true));
    EXPECT_TRUE(translator->canApplyBrushScale(false));
    EXPECT_FALSE(translator->canApplyBrushScale(true));
    // The value mappings have no argument to relax them; they behave like the strict form.
    EXPECT_FALSE(translator->canApplyOpacity());
    EXPECT_FALSE(translator->canApplyHalftone());
}

TEST_F(PenPressureTranslatorTest, EachMappingHasItsOwnSwitch)
{
    // The start-up settings have these five mappings off. Switching one on must not switch on
    // another.
    EXPECT_FALSE(translator->canApplyOpacity());
    EXPECT_FALSE(translator->canApplyHalftone());
    EXPECT_FALSE(translator->canApplyGradientColor());
    EXPECT_FALSE(translator->canApplyPaintModeScale(PMBrighten));
    EXPECT_FALSE(translator->canApplyBrushScale(true));
    settings().opacityPressureSetting.enabled = true;
    EXPECT_TRUE(translator->canApplyOpacity());
    EXPECT_FALSE(translator->canApplyHalftone());
}

TEST_F(PenPressureTranslatorTest, OnlyTheScalablePaintModesTakeTheModeScale)
{
    settings().modeScalePressureSetting.enabled = true;
    for (TPaintMode mode :
         {PMHalftone, PMBrighten, PMTranslucent, PMShiftHue, PMShiftSaturation, PMShade, PMMultiShade})
        EXPECT_TRUE(translator->canApplyPaintModeScale(mode)) << int(mode);
    for (TPaintMode mode : {PMNone, PMPaint, PMErase, PMHue})
        EXPECT_FALSE(translator->canApplyPaintModeScale(mode)) << int(mode);
}

TEST_F(PenPressureTranslatorTest, TheEraserEndSwitchesOffTheValueMappings)
{
    for (TPenPressureSetting *s : {&settings().opacityPressureSetting, &settings().halftonePressureSetting,
                                   &settings().gradientPressureSetting, &settings().modeScalePressureSetting})
        s->enabled = true;
    EXPECT_FALSE(translator->isEraserInUse());
    tablet.setButtonState(true, pbEraser);
    EXPECT_TRUE(translator->isEraserInUse());
    EXPECT_FALSE(translator->canApplyOpacity());
    EXPECT_FALSE(translator->canApplyHalftone());
    EXPECT_FALSE(translator->canApplyGradientColor());
    EXPECT_FALSE(translator->canApplyPaintModeScale(PMShade));
    // The eraser end stops the value mappings, not the pressure as such, which stays usable.
    EXPECT_TRUE(translator->canUsePressure(true));

    tablet.setButtonState(false, pbEraser);
    // A different button is pressed this time, to show that the eraser button alone counts as the
    // eraser and not just any pressed button.
    tablet.setButtonState(true, pbFirstPenButton);
    EXPECT_FALSE(translator->isEraserInUse());
    EXPECT_TRUE(translator->canApplyOpacity());
}

TEST_F(PenPressureTranslatorTest, EraserOptionChangesModeAndInverseFlag)
{
    struct Case {
        TEraserMode eraserMode;
        bool alphaPlanePresent;
        TPaintMode mode;
        bool inverse;
    };
    const Case cases[] = {
        {emSecondColor, false, PMBrighten, true},
        {emSecondColor, true, PMBrighten, true},
        {emErase, false, PMErase, false},
        {emErase, true, PMErase, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.eraserMode) << " alpha " << c.alphaPlanePresent);
        settings().eraserMode = c.eraserMode;
        // Both variables are read and changed by the call, so they start from known values for
        // each row. The second-colour option keeps PMBrighten and sets the inverse flag. The erase
        // option replaces the mode by PMErase and sets the flag only if there is an alpha plane.
        TPaintMode mode = PMBrighten;
        bool inverse = false;
        translator->applyEraserOption(mode, inverse, c.alphaPlanePresent);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(inverse, c.inverse);
    }
}

// --- the brush --------------------------------------------------------------------------------

TEST_F(PenPressureTranslatorTest, BrushSizeFollowsPressureForRectangleAndOvalBrushes)
{
    // The size is 1 + 7 x share, rounded: 0.2 gives 1.875 and so 2, 0.3 gives 2.75 and so 3, 0.5
    // gives 4.5 and so 5.
    struct Case {
        double pressure;
        int32_t size;
    };
    // Start-up setting 1 to 8 pixels.
    const Case cases[] = {{0.05, 1}, {0.3, 3}, {0.5, 5}, {0.9, 8}, {1.0, 8}, {0.2, 2}};
    for (TBrushType type : {BtRectangle, BtOval}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << int(type) << " at " << c.pressure);
            // Each case gets a new 12 x 12 brush. That is larger than the top size of 8, so even
            // full pressure has to change it.
            TBitmapBrush brush;
            ASSERT_TRUE(type == BtOval ? brush.createCircle(12, 12) : brush.createRectangle(12, 12));
            ASSERT_TRUE(translator->canApplyBrushSize(&brush, true));
            translator->setPressure(c.pressure);
            translator->applyBrushSize(&brush);
            EXPECT_EQ(brush.width(), c.size);
            EXPECT_EQ(brush.height(), c.size);
            EXPECT_EQ(brush.brushType(), type);
        }
    }
}

TEST_F(PenPressureTranslatorTest, BrushSizeSkipsPictureBrushesAndSwitchedOffSetting)
{
    TBitmapBrush picture;
    // A brush filled through resize is a picture brush, which the size mapping leaves alone.
    ASSERT_TRUE(picture.resize(6, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    EXPECT_FALSE(translator->canApplyBrushSize(&picture, true));
    EXPECT_FALSE(translator->canApplyBrushSize(nullptr, true));

    TBitmapBrush rectangle;
    ASSERT_TRUE(rectangle.createRectangle(5, 5));
    EXPECT_TRUE(translator->canApplyBrushSize(&rectangle, true));
    settings().brushSizePressureSetting.enabled = false;
    EXPECT_FALSE(translator->canApplyBrushSize(&rectangle, true));
}

TEST_F(PenPressureTranslatorTest, BrushScaleKeepsTheAspectAndNeverGoesBelowOnePixel)
{
    struct Case {
        int32_t width, height, percent, newWidth, newHeight;
    };
    // The 3 x 1 brush at 10 per cent would be 0.3 pixels wide, which rounds to 0 and is raised to
    // 1. The last row shows that the brush scale is not cut to 100 per cent as opacity is.
    const Case cases[] = {
        {40, 10, 50, 20, 5}, {10, 40, 50, 5, 20}, {3, 1, 10, 1, 1}, {7, 3, 50, 4, 2}, // 3.5 -> 4, 3/7*4 = 1.71 -> 2
        {5, 5, 200, 10, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.percent);
        // Equal ends give the same scale at every pressure, so the case alone decides the
        // percentage.
        settings().brushScalePressureSetting = {true, c.percent, c.percent};
        TBitmapBrush brush;
        ASSERT_TRUE(brush.createRectangle(c.width, c.height));
        translator->setPressure(0.5);
        translator->applyBrushScale(&brush);
        EXPECT_EQ(brush.width(), c.newWidth);
        EXPECT_EQ(brush.height(), c.newHeight);
    }
}

TEST_F(PenPressureTranslatorTest, BrushScaleStartsFromTheUnscaledSize)
{
    // Each new pressure scales the original shape, not the result of the last one.
    settings().brushScalePressureSetting = {true, 1, 100};
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createRectangle(40, 20));
    // The scale is 1 + 99 x 0.5 = 50.5 per cent, so the height of 20 becomes 10.1 and rounds to
    // 10.
    translator->setPressure(0.5); // 50.5 per cent
    translator->applyBrushScale(&brush);
    EXPECT_EQ(brush.width(), 20);  // 20.2
    EXPECT_EQ(brush.height(), 10);
    translator->setPressure(0.9);
    translator->applyBrushScale(&brush);
    // At 0.9 the scale is 100 per cent. Applied to the last result it would leave 20 x 10, so 40 x
    // 20 shows that the original size was kept.
    EXPECT_EQ(brush.width(), 40);
    EXPECT_EQ(brush.height(), 20);
}

TEST_F(PenPressureTranslatorTest, PictureBrushScaleAsksForThePenTipFirst)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(30, 30, 1, TPlaneTypeSet{fctIndexedColor}));
    // The stored pen tip is 8 x 4; the brush store restores it on request.
    std::vector<TBitmapBrush *> restored;
    appEventQueue().addHandler(std::make_unique<BrushEventRecorder<TBrushPenTipRestoreRequiredEvent>>(
        restored, [](TBitmapBrush *b) { b->resize(8, 4, 1, TPlaneTypeSet{fctIndexedColor}); }));

    settings().brushScalePressureSetting = {true, 50, 50};
    translator->setPressure(0.5);
    // The event is answered inside this call: the handler resizes the brush, and the scaling goes
    // on with what the handler left.
    translator->applyBrushScale(&brush);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], &brush);
    // Half of the restored 8 x 4. Had the 30 x 30 picture been scaled, the result would be 15 x
    // 15.
    EXPECT_EQ(brush.width(), 4);
    EXPECT_EQ(brush.height(), 2);
    EXPECT_EQ(brush.brushType(), BtPicture);
}

TEST_F(PenPressureTranslatorTest, TextBrushIsMadeSingleColouredBeforeScaling)
{
    // The stored pen tip: a 4 x 4 text brush of colour 9 with one stray pixel of colour 7.
    auto restorePenTip = [](TBitmapBrush *b) {
        ASSERT_TRUE(b->resize(4, 4, 1, TPlaneTypeSet{fctIndexedColor}));
        b->setColors(9, 0);
        TFrame *f = b->getCurrentFrame(fctIndexedColor);
        ASSERT_NE(f, nullptr);
        f->setPixel(0, 0, 7);
        f->setPixel(1, 1, 9);
        // The type is set after resize, since a brush filled through resize counts as a picture
        // brush.
        b->setBrushType(BtText);
    };
    std::vector<TBitmapBrush *> restored;
    appEventQueue().addHandler(
        std::make_unique<BrushEventRecorder<TBrushPenTipRestoreRequiredEvent>>(restored, restorePenTip));
    // The brush starts out empty; size, colours and type all come from the restore handler.
    TBitmapBrush brush;
    settings().brushScalePressureSetting = {true, 200, 200};
    translator->setPressure(0.5);
    translator->applyBrushScale(&brush);
    ASSERT_EQ(restored.size(), 1u);
    ASSERT_EQ(brush.width(), 8);
    ASSERT_EQ(brush.height(), 8);
    EXPECT_EQ(brush.brushType(), BtText);
    const TFrame *frame = brush.getCurrentFrame(fctIndexedColor);
    ASSERT_NE(frame, nullptr);
    // At 200 per cent each source pixel becomes a 2 x 2 block. This one comes from the stray pixel
    // (0, 0), recoloured to the brush colour before scaling. (3, 2) comes from (1, 1), which was 9
    // already, and (6, 6) from (3, 3), which was not painted and must stay 0.
    EXPECT_EQ(frame->getPixel(1, 1), 9); // was 7
    EXPECT_EQ(frame->getPixel(3, 2), 9);
    EXPECT_EQ(frame->getPixel(6, 6), 0);
}

TEST_F(PenPressureTranslatorTest, AnimBrushFrameFollowsPressureAfterARedefinition)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(4, 4, 5, TPlaneTypeSet{fctIndexedColor}));
    // The event fits the range to the five frames of the brush but leaves the switch alone, so the
    // mapping still has to be enabled below.
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(&brush));
    EXPECT_EQ(settings().animBrushPressureSetting, (TPenPressureSetting{false, 1, 5})); // switch untouched
    EXPECT_FALSE(translator->canApplyAnimBrush(&brush, true));
    settings().animBrushPressureSetting.enabled = true;
    ASSERT_TRUE(translator->canApplyAnimBrush(&brush, true));

    std::vector<TBitmapBrush *> frameChanges;
    appEventQueue().addHandler(
        std::make_unique<BrushEventRecorder<TBrushActiveFrameChangedEvent>>(frameChanges, nullptr));
    struct Case {
        double pressure;
        int32_t frame;
    };
    // The frame is 1 + 4 x share, counted from 1: 0.7 has the share 0.75 and gives 4, 0.25 has the
    // share 0.1875 and gives 1.75, rounded to 2.
    for (const Case &c : {Case{0.05, 1}, Case{0.5, 3}, Case{0.7, 4}, Case{0.9, 5}, Case{1.0, 5}, Case{0.25, 2}}) {
        translator->setPressure(c.pressure);
        translator->applyAnimBrush(&brush);
        EXPECT_EQ(brush.currentFrameIndex(), c.frame) << c.pressure;
    }
    // One event for each call, even though 0.9 and 1.0 both select frame 5.
    EXPECT_EQ(frameChanges.size(), 6u);
    EXPECT_EQ(frameChanges.back(), &brush);

    // A range beyond the brush stops at its last frame; one at or below 0 starts at the first.
    settings().animBrushPressureSetting = {true, 1, 10};
    // The share is 0.875, so the range 1 to 10 gives 8.875, rounded to 9 and cut to frame 5. The
    // range -3 to 0 used next gives -0.375, which rounds to 0 and is raised to frame 1.
    translator->setPressure(0.8);
    translator->applyAnimBrush(&brush);
    EXPECT_EQ(brush.currentFrameIndex(), 5);
    settings().animBrushPressureSetting = {true, -3, 0};
    translator->applyAnimBrush(&brush);
    EXPECT_EQ(brush.currentFrameIndex(), 1);
}

TEST_F(PenPressureTranslatorTest, ABrushOfOneFrameNeverTakesTheFrameMapping)
{
    settings().animBrushPressureSetting = {true, 1, 5};
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(4, 4, 1, TPlaneTypeSet{fctIndexedColor}));
    // Even the lenient form refuses a brush with one frame, although the setting is on with a
    // range up to 5.
    EXPECT_FALSE(translator->canApplyAnimBrush(&brush, false));
    EXPECT_FALSE(translator->canApplyAnimBrush(nullptr, false));
}

// --- the cursor entering a canvas -------------------------------------------------------------

TEST_F(PenPressureTranslatorTest, EnteringTheCanvasRefreshesTheCurrentBrush)
{
    TBitmapBrush brush;
    ASSERT_TRUE(brush.createRectangle(12, 12));
    // The cursor event carries no brush, so the translator gets this one through the provider set
    // in SetUp.
    currentBrush = &brush;
    translator->setPressure(0.5);

    // A move does nothing; an enter applies the size (the scale is off).
    appEventQueue().process(std::make_unique<TCursorEvent>(ceMove, TFloatPoint(1, 1)));
    EXPECT_EQ(brush.width(), 12);
    appEventQueue().process(std::make_unique<TCursorEvent>(ceEnter, TFloatPoint(1, 1)));
    // The start-up size range gives 1 + 7 x 0.5 = 4.5, rounded to 5.
    EXPECT_EQ(brush.width(), 5);

    // With the scale on, the scale wins over the size.
    settings().brushScalePressureSetting = {true, 200, 200};
    appEventQueue().process(std::make_unique<TCursorEvent>(ceEnter, TFloatPoint(1, 1)));
    EXPECT_EQ(brush.width(), 10); // the unscaled 5 doubled

    // Nothing without the pen on the surface.
    tablet.setPenOnSurface(false);
    // A scale of 100 per cent would bring the brush back to 5, so an unchanged 10 shows that the
    // enter event had no effect.
    settings().brushScalePressureSetting = {true, 100, 100};
    appEventQueue().process(std::make_unique<TCursorEvent>(ceEnter, TFloatPoint(1, 1)));
    EXPECT_EQ(brush.width(), 10);
}

// --- lifetime ---------------------------------------------------------------------------------

TEST_F(PenPressureTranslatorTest, TheGlobalTranslatorDrivesTheSharedOpacity)
{
    // The fixture's translator is removed first, so the count below starts without its handlers
    // and the difference of two belongs to the global one.
    translator.reset();
    const int32_t handlersBefore = appEventQueue().handlerCount();
    initializePenPressureTranslator();
    ASSERT_NE(penPressureTranslator(), nullptr);
    EXPECT_EQ(appEventQueue().handlerCount(), handlersBefore + 2);
    EXPECT_EQ(sharedGlobalUIValues->penOpacitySource(), penPressureTranslator());

    settings().opacityPressureSetting = {true, 0, 100};
    penPressureTranslator()->setPressure(0.3);
    sharedGlobalUIValues->opacity100 = 80;
    // With false the pen opacity replaces the 80 per cent and is not multiplied with it, which
    // would give 51. With true pressure is left out: 80 per cent of 255 is 204.
    EXPECT_EQ(sharedGlobalUIValues->getOpacity255(false), 64); // 25 % of 255 = 63.75
    EXPECT_EQ(sharedGlobalUIValues->getOpacity255(true), 204);

    finalizePenPressureTranslator();
    EXPECT_EQ(penPressureTranslator(), nullptr);
    // The shared values must drop the translator as their source, or the query below would reach a
    // freed object. Without a source, false gives the plain 204 as well.
    EXPECT_EQ(sharedGlobalUIValues->penOpacitySource(), nullptr);
    EXPECT_EQ(appEventQueue().handlerCount(), handlersBefore);
    EXPECT_EQ(sharedGlobalUIValues->getOpacity255(false), 204);
}

TEST_F(PenPressureTranslatorTest, TranslatorAndQueueMayGoInEitherOrder)
{
    // The queue first: the translator must not touch the freed handlers.
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(4, 4, 3, TPlaneTypeSet{fctIndexedColor}));
    finalizeAppEventQueue();
    translator.reset();

    // The translator first: the queue no longer calls it.
    initializeAppEventQueue();
    translator = std::make_unique<TPenPressureTranslator>();
    // The destructor has to remove both handlers, which the count of 0 confirms.
    translator.reset();
    EXPECT_EQ(appEventQueue().handlerCount(), 0);
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(&brush));
    appEventQueue().process(std::make_unique<TCursorEvent>(ceEnter, TFloatPoint(1, 1)));
    // A handler still in place would have fitted the range to the three frames of this brush.
    EXPECT_EQ(settings().animBrushPressureSetting, defaultPenTabletSettings().animBrushPressureSetting);
}

TEST_F(PenPressureTranslatorTest, ATranslatorFreedDuringADispatchIsNotCalledAgain)
{
    // A handler ahead of the translator's frees it while the redefinition is being dispatched.
    class Freer : public TAppEventHandler {
    public:
        // Refers to the pointer variable and not to a translator, so it can be registered while
        // that variable is still empty.
        explicit Freer(std::unique_ptr<TPenPressureTranslator> &t) : FTranslator(t) {}
        bool canProcess(TAppEvent &event) override { return dynamic_cast<TBrushRedefinitionEvent *>(&event); }
        void process(TAppEvent &) override { FTranslator.reset(); }

    private:
        std::unique_ptr<TPenPressureTranslator> &FTranslator;
    };
    // The fixture's translator has to go first, as its handlers would otherwise stand ahead of
    // Freer. The new one is created after Freer is added, so its handlers come behind it.
    translator.reset();
    appEventQueue().addHandler(std::make_unique<Freer>(translator));
    translator = std::make_unique<TPenPressureTranslator>();
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(4, 4, 3, TPlaneTypeSet{fctIndexedColor}));
    // Freer frees the translator in the middle of this call. The queue then has to skip handlers
    // that were still installed when the dispatch began.
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(&brush));
    EXPECT_EQ(translator, nullptr);
    EXPECT_EQ(settings().animBrushPressureSetting, defaultPenTabletSettings().animBrushPressureSetting);
    // Only Freer is left on the queue; both handlers of the translator are gone.
    EXPECT_EQ(appEventQueue().handlerCount(), 1);
}

} // namespace
