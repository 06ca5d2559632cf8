#include "core/BooleanMap.h"
#include "core/DrawingTablet.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "image/ColorBlend.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/PaintModeDrawHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "painting/PenPressureTranslator.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using TRow = std::vector<uint8_t>;
using TRows = std::vector<TRow>;

// Entry i is the grey (i, i, i): every mix, difference or filter result is its own index, so
// expected values follow from the channel arithmetic alone.
TRGBTable8 greyRamp()
{
    TRGBTable8 p{};
    for (int i = 0; i < 256; ++i)
        p[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return p;
}

// A picture brush of the rows with its handle at the top-left, so that the stamp position is
// the brush's top-left pixel.
std::unique_ptr<TBitmapBrush> makeBrush(const TRows &rows, uint8_t transparent, uint8_t color = 1)
{
    auto brush = std::make_unique<TBitmapBrush>();
    const int32_t h = int32_t(rows.size());
    const int32_t w = int32_t(rows[0].size());
    EXPECT_TRUE(brush->resize(w, h, 1, TPlaneTypeSet{fctIndexedColor}));
    brush->setColors(color, transparent);
    TFrame *frame = brush->getFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            frame->setPixel(x, y, rows[size_t(y)][size_t(x)]);
    brush->handle.handleType = bhtTopLeft;
    return brush;
}

std::unique_ptr<TBitmapBrush> solidBrush(int32_t w, int32_t h, uint8_t value, uint8_t transparent = 0)
{
    return makeBrush(TRows(size_t(h), TRow(size_t(w), value)), transparent, value);
}

TRows framePixels(const TFrame *frame)
{
    TRows rows(size_t(frame->height()), TRow(size_t(frame->width())));
    for (int32_t y = 0; y < frame->height(); ++y)
        for (int32_t x = 0; x < frame->width(); ++x)
            rows[size_t(y)][size_t(x)] = frame->getPixel(x, y);
    return rows;
}

// A pen that is always on the tablet.
class TFakeTablet : public TAbstractDrawingTablet {
public:
    bool isTabletPresent() override { return true; }
    void processMessage(QObject *, QEvent *) override {}
};

// The lighter of base and blend colour per channel: greys stay greys.
class TLightenBlend : public TColorBlend {
public:
    using TColorBlend::TColorBlend;
    void getBlendValue(int32_t red, int32_t green, int32_t blue, int32_t &redToBlend, int32_t &greenToBlend,
                       int32_t &blueToBlend) const override
    {
        redToBlend = std::max(red, redToBlend);
        greenToBlend = std::max(green, greenToBlend);
        blueToBlend = std::max(blue, blueToBlend);
    }
    void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const override
    {
        int32_t r = (rgbToBlend >> 16) & 255, g = (rgbToBlend >> 8) & 255, b = rgbToBlend & 255;
        getBlendValue((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, r, g, b);
        rgbToBlend = (r << 16) | (g << 8) | b;
    }
    void getBlendValues(const uint32_t *, uint32_t *, int32_t) const override {}
};

// A project of the given size with the grey ramp, colour plane only unless alpha is enabled.
class PaintModeDrawHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        makeProject(8, 6);
    }
    void TearDown() override
    {
        setColorBlendManager(nullptr);
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    void makeProject(int32_t w, int32_t h)
    {
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(w, h, 1));
        color()->setPalette(&palette, fpsOverrideBackup);
        color()->fill(50);
        project->backupActiveFrameData();
    }
    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    TFrame *alpha() const { return project->getSelectedFramePlane(fctAlpha); }
    void enableAlpha()
    {
        ASSERT_TRUE(project->enableAlpha(true, 8));
        alpha()->fill(255);
        project->backupActiveFrameData();
    }
    void fill(TFrame *frame, const TRows &rows)
    {
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                frame->setPixel(int32_t(x), int32_t(y), rows[y][x]);
        project->backupActiveFrameData();
    }
    void prepare(TBitmapBrush &brush, TPaintMode mode, bool inverse = false, bool usePressure = false)
    {
        handler.setPaintModeSettings(&settings);
        handler.prepare(project.get(), &brush, TPoint(0, 0), mode, inverse, usePressure);
    }
    // One stroke of single stamps at the given top-left positions.
    TRectangle stamp(TBitmapBrush &brush, TPaintMode mode, const std::vector<TPoint> &positions, bool inverse = false)
    {
        prepare(brush, mode, inverse);
        handler.prepareStroke();
        TRectangle changed;
        for (TPoint p : positions)
            changed.include(handler.paintBrush(p));
        handler.finalizeStroke();
        return changed;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    TRGBTable8 palette = greyRamp();
    TPaintModeSettings settings;
    TPaintModeDrawHandler handler;
};

// --- where a stamp lands ---------------------------------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, StampIsClippedToTheProjectAndTheDrawLimit)
{
    struct Case {
        const char *name;
        TPoint topLeft;
        TRectangle limit;
        TRectangle expected;
    };
    const Case cases[] = {
        {"inside", {2, 1}, {}, {2, 1, 5, 5}},
        {"over the top-left corner", {-2, -2}, {}, {0, 0, 3, 3}},
        {"over the bottom-right corner", {6, 4}, {}, {6, 4, 2, 2}},
        {"left of the project", {-5, 0}, {}, {}},
        {"below the project", {0, 6}, {}, {}},
        {"cut by the limit", {0, 0}, {2, 2, 2, 2}, {2, 2, 2, 2}},
        {"limit reaching past the project", {4, 2}, {3, 1, 20, 20}, {4, 2, 4, 4}},
        {"outside the limit", {0, 0}, {6, 0, 2, 2}, {}},
    };
    for (const Case &c : cases) {
        makeProject(8, 6);
        project->clearModificationMap();
        auto brush = solidBrush(5, 5, 9);
        handler.setDrawLimit(c.limit);
        const TRectangle changed = stamp(*brush, PMPaint, {c.topLeft});
        EXPECT_EQ(changed, c.expected) << c.name;
        for (int32_t y = 0; y < 6; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const bool inside = c.expected.isInArea(x, y);
                EXPECT_EQ(color()->getPixel(x, y), inside ? 9 : 50) << c.name << " at " << x << "," << y;
                EXPECT_EQ(project->modificationMap()->getValue(x, y), inside) << c.name << " at " << x << "," << y;
            }
    }
    handler.setDrawLimit({});
}

TEST_F(PaintModeDrawHandlerTest, TransparentBrushPixelsAreSkippedExceptByReplace)
{
    const TRows brushRows = {{7, 0, 7}, {0, 7, 0}};
    struct Case {
        TPaintMode mode;
        TRows expected;
    };
    const Case cases[] = {
        {PMPaint, {{7, 50, 7, 50}, {50, 7, 50, 50}}},
        {PMSingleColor, {{7, 50, 7, 50}, {50, 7, 50, 50}}},
        // The whole rectangle takes part, the brush's transparent index included.
        {PMReplace, {{7, 0, 7, 50}, {0, 7, 0, 50}}},
    };
    for (const Case &c : cases) {
        makeProject(4, 2);
        auto brush = makeBrush(brushRows, 0, 7);
        stamp(*brush, c.mode, {{0, 0}});
        EXPECT_EQ(framePixels(color()), c.expected) << int(c.mode);
    }
}

TEST_F(PaintModeDrawHandlerTest, SingleColorPaintsTheBrushColour)
{
    // The stamp's foreground is the brush's colour, not its pixels.
    auto brush = makeBrush({{3, 0}, {3, 3}}, 0, 120);
    stamp(*brush, PMSingleColor, {{1, 1}});
    EXPECT_EQ(color()->getPixel(1, 1), 120);
    EXPECT_EQ(color()->getPixel(2, 1), 50);
    EXPECT_EQ(color()->getPixel(1, 2), 120);
    EXPECT_EQ(color()->getPixel(2, 2), 120);
}

TEST_F(PaintModeDrawHandlerTest, PixelsOutsideThePixelSelectionStay)
{
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->fill(TRectangle{1, 0, 2, 6}, true);
    auto brush = solidBrush(4, 1, 9);
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(framePixels(color())[0], (TRow{50, 9, 9, 50, 50, 50, 50, 50}));
}

// --- one stroke: backup frame or current frame -----------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, OverlappingStampsOfBrightenDoNotAccumulate)
{
    // Greys at lightness 0, 25, 50 and 75 percent; every other entry far away from them.
    for (TRGBTableEntry &e : palette)
        e = {255, 0, 255, 0};
    palette[10] = {0, 0, 0, 0};
    palette[11] = {64, 64, 64, 0};
    palette[12] = {128, 128, 128, 0};
    palette[13] = {191, 191, 191, 0};
    makeProject(3, 1);
    color()->fill(10);
    project->backupActiveFrameData();
    settings.Brighten = 25;
    auto brush = solidBrush(2, 1, 1);
    stamp(*brush, PMBrighten, {{0, 0}, {1, 0}});
    // Both stamps start from the state before the stroke: the overlap is brightened once.
    EXPECT_EQ(framePixels(color())[0], (TRow{11, 11, 11}));
}

TEST_F(PaintModeDrawHandlerTest, AdditiveBlurWorksOnThePixelsAlreadyPainted)
{
    struct Case {
        TPaintMode mode;
        uint8_t expected;
    };
    // Row 0 90 0 (one row, so the rows above and below repeat it): the 3 x 3 mean at the middle
    // is 3 x 90 / 9 = 30; blurring that again gives 3 x 30 / 9 = 10.
    const Case cases[] = {{PMBlur, 30}, {PMBlurAdditive, 10}};
    for (const Case &c : cases) {
        makeProject(3, 1);
        fill(color(), {{0, 90, 0}});
        auto brush = solidBrush(1, 1, 1);
        stamp(*brush, c.mode, {{1, 0}, {1, 0}});
        EXPECT_EQ(color()->getPixel(1, 0), c.expected) << int(c.mode);
        EXPECT_EQ(color()->getPixel(0, 0), 0);
    }
}

// --- draw-handler row operations -----------------------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, DifferenceAndTranslucenceUseTheBrushOrTheBackground)
{
    settings.Translucent = 25;
    handler.setBackgroundColor(100);
    struct Case {
        TPaintMode mode;
        bool inverse;
        uint8_t expected;
    };
    // Target 200, brush 40, background 100.
    const Case cases[] = {
        {PMDifference, false, 160},   // |200 - 40|
        {PMDifference, true, 100},    // |200 - 100|
        {PMTranslucent, false, 160},  // 0.25 x 40 + 0.75 x 200
        {PMTranslucent, true, 175},   // 0.25 x 100 + 0.75 x 200
    };
    for (const Case &c : cases) {
        makeProject(2, 1);
        fill(color(), {{200, 200}});
        auto brush = makeBrush({{40, 0}}, 0, 40);
        stamp(*brush, c.mode, {{0, 0}}, c.inverse);
        EXPECT_EQ(framePixels(color())[0], (TRow{c.expected, 200})) << int(c.mode) << " inverse " << c.inverse;
    }
}

TEST_F(PaintModeDrawHandlerTest, EraseWithoutAlphaPaintsTheTransparentColourOrTheBackground)
{
    auto brush = solidBrush(1, 1, 9);
    handler.setBackgroundColor(77);
    stamp(*brush, PMErase, {{0, 0}});
    EXPECT_EQ(color()->getPixel(0, 0), 77); // the layer has no transparent colour
    project->getLayerStack().getActiveLayer()->setTransparentColor(3);
    stamp(*brush, PMErase, {{1, 0}});
    EXPECT_EQ(color()->getPixel(1, 0), 3);
}

TEST_F(PaintModeDrawHandlerTest, RowOperationsChangeOnlyMaskedPixels)
{
    handler.setPaintModeSettings(&settings);
    auto brush = solidBrush(1, 1, 9);
    handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMPaint, false, false);
    const uint8_t mask[] = {1, 0, 1};
    const uint8_t brushColor[] = {5, 6, 7};
    const uint8_t brushAlpha[] = {255, 255, 0};

    uint8_t colorRow[] = {50, 50, 50};
    handler.applyPaint(colorRow, brushColor, mask, 3);
    EXPECT_EQ(TRow(colorRow, colorRow + 3), (TRow{5, 50, 7}));

    uint8_t colorRow2[] = {50, 50, 50};
    uint8_t alphaRow[] = {9, 9, 9};
    handler.applyReplace(colorRow2, alphaRow, brushColor, brushAlpha, mask, 3);
    EXPECT_EQ(TRow(colorRow2, colorRow2 + 3), (TRow{5, 50, 7}));
    EXPECT_EQ(TRow(alphaRow, alphaRow + 3), (TRow{255, 9, 0}));

    // Only where the brush alpha is not 0; the brush's transparent index clears the alpha.
    uint8_t colorRow3[] = {50, 50, 50};
    uint8_t alphaRow3[] = {9, 9, 9};
    const uint8_t all[] = {1, 1, 1};
    handler.applyPaintOverrideAlphaByTransparentColor(colorRow3, alphaRow3, brushColor, brushAlpha, all, 3, 6);
    EXPECT_EQ(TRow(colorRow3, colorRow3 + 3), (TRow{5, 6, 50}));
    EXPECT_EQ(TRow(alphaRow3, alphaRow3 + 3), (TRow{255, 0, 9}));

    // Mixing: 60 percent of the brush pixel; a pixel of the layer's transparent colour takes the
    // brush pixel unmixed.
    project->getLayerStack().getActiveLayer()->setTransparentColor(50);
    handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMPaint, false, false);
    uint8_t colorRow4[] = {100, 50, 100};
    const uint8_t brushColor4[] = {200, 200, 200};
    handler.applyMix(colorRow4, brushColor4, all, 60, 3);
    EXPECT_EQ(TRow(colorRow4, colorRow4 + 3), (TRow{160, 200, 160}));
}

TEST_F(PaintModeDrawHandlerTest, ColorizeBlendsPictureBrushesPixelByPixel)
{
    auto manager = std::make_unique<TColorBlendManager>();
    manager->blendModes().add(std::make_unique<TLightenBlend>(QStringLiteral("color"), QString()));
    setColorBlendManager(std::move(manager));
    handler.setBackgroundColor(120);
    struct Case {
        const char *name;
        TBrushType type;
        bool inverse;
        TRow expected;
    };
    // Target 50 50, brush pixels 200 30, brush colour 100, background 120.
    const Case cases[] = {
        {"picture brush: its own pixels", BtPicture, false, {200, 50}},
        {"single-coloured brush: the brush colour", BtRectangle, false, {100, 100}},
        {"inverse: the background colour", BtPicture, true, {120, 120}},
    };
    for (const Case &c : cases) {
        makeProject(2, 1);
        auto brush = makeBrush({{200, 30}}, 0, 100);
        brush->setBrushType(c.type);
        stamp(*brush, PMColorize, {{0, 0}}, c.inverse);
        EXPECT_EQ(framePixels(color())[0], c.expected) << c.name;
    }
}

// --- colour-and-alpha targets --------------------------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, AlphaIsRaisedAndLoweredByBrushAlphaAndOpacity)
{
    struct Case {
        const char *name;
        TPaintMode mode;
        bool inverse;
        int32_t opacity;
        uint8_t startAlpha;
        uint8_t expectedAlpha;
        uint8_t expectedColor;
    };
    const Case cases[] = {
        {"union at full opacity", PMPaint, false, 255, 128, 255, 9},
        // b = 128: 128 + 128 - 128 x 128 / 255 = 191.75
        {"union at half opacity", PMPaint, false, 128, 128, 192, 9},
        {"opaque stays opaque", PMPaint, false, 128, 255, 255, 9},
        {"zero opacity leaves the alpha", PMPaint, false, 0, 100, 100, 9},
        // 255 - union(55, 128) = 255 - 155
        {"erase at half opacity", PMErase, false, 128, 200, 100, 60},
        {"erase at full opacity", PMErase, false, 255, 200, 0, 0},
        {"inverse erase clears", PMErase, true, 10, 200, 0, 0},
        {"replace copies the brush alpha", PMReplace, false, 10, 77, 255, 9},
    };
    for (const Case &c : cases) {
        makeProject(2, 1);
        enableAlpha();
        fill(color(), {{60, 60}});
        fill(alpha(), {{c.startAlpha, c.startAlpha}});
        settings.mixPaintOnAlpha = false;
        handler.setOpacity255(c.opacity);
        auto brush = solidBrush(1, 1, 9);
        stamp(*brush, c.mode, {{0, 0}}, c.inverse);
        EXPECT_EQ(alpha()->getPixel(0, 0), c.expectedAlpha) << c.name;
        // A pixel whose alpha ends at 0 takes the layer's transparent colour (0).
        EXPECT_EQ(color()->getPixel(0, 0), c.expectedColor) << c.name;
        EXPECT_EQ(alpha()->getPixel(1, 0), c.startAlpha) << c.name;
    }
}

TEST_F(PaintModeDrawHandlerTest, MixPaintOnAlphaMixesTheColourByTheOpacity)
{
    enableAlpha();
    fill(color(), {{40, 40}});
    settings.mixPaintOnAlpha = true;
    handler.setOpacity255(128); // 128 x 100 div 255 = 50 percent
    auto brush = solidBrush(1, 1, 200);
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(color()->getPixel(0, 0), 120); // 0.5 x 200 + 0.5 x 40
    EXPECT_EQ(alpha()->getPixel(0, 0), 255);
}

TEST_F(PaintModeDrawHandlerTest, TransparencyLockProtectsTransparentPixels)
{
    settings.transparencyLockEnabled = true;
    settings.transparencyLockType = tlTransparent;
    auto brush = solidBrush(3, 1, 9);

    // With alpha: a pixel of alpha 0 never changes, neither colour nor alpha.
    makeProject(3, 1);
    enableAlpha();
    fill(alpha(), {{255, 0, 255}});
    fill(color(), {{60, 0, 60}});
    handler.setOpacity255(255);
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(framePixels(color())[0], (TRow{9, 0, 9}));
    EXPECT_EQ(framePixels(alpha())[0], (TRow{255, 0, 255}));

    // Without alpha: the layer's transparent colour is protected.
    makeProject(3, 1);
    project->getLayerStack().getActiveLayer()->setTransparentColor(60);
    fill(color(), {{60, 20, 60}});
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(framePixels(color())[0], (TRow{60, 9, 60}));

    // The image lock paints only the transparent pixels.
    settings.transparencyLockType = tlImage;
    fill(color(), {{60, 20, 60}});
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(framePixels(color())[0], (TRow{9, 20, 9}));
    settings.transparencyLockEnabled = false;
}

TEST_F(PaintModeDrawHandlerTest, AlphaOnlyEditingPaintsAlphaValuesAsColours)
{
    enableAlpha();
    project->getLayerStack().setPlaneEditMode(pemAlphaOnly);
    fill(alpha(), {{10, 200, 10, 10}});
    auto brush = solidBrush(2, 1, 90);
    stamp(*brush, PMPaint, {{0, 0}});
    EXPECT_EQ(framePixels(alpha())[0], (TRow{90, 90, 10, 10, 255, 255, 255, 255}));
    EXPECT_EQ(framePixels(color())[0], TRow(8, 50));

    // Difference on alpha values: |200 - 90| on the grey table of the alpha plane.
    fill(alpha(), {{10, 200, 10, 10}});
    stamp(*brush, PMDifference, {{0, 0}});
    EXPECT_EQ(alpha()->getPixel(1, 0), 110);
}

// --- pen pressure ----------------------------------------------------------------------------------

class PaintModeDrawHandlerPressureTest : public PaintModeDrawHandlerTest {
protected:
    void SetUp() override
    {
        PaintModeDrawHandlerTest::SetUp();
        FSavedPenSettings = appPresets.penTabletSettings;
        appPresets.penTabletSettings = defaultPenTabletSettings();
        setPenPressureDrawingTabletProvider([this] { return &tablet; });
        setPenPressureActiveToolQuery([] { return true; });
        tablet.setPenOnSurface(true);
        translator = std::make_unique<TPenPressureTranslator>();
        handler.setPenPressureTranslator(translator.get());
    }
    void TearDown() override
    {
        handler.setPenPressureTranslator(nullptr);
        translator.reset();
        setPenPressureDrawingTabletProvider(nullptr);
        setPenPressureActiveToolQuery(nullptr);
        appPresets.penTabletSettings = FSavedPenSettings;
        PaintModeDrawHandlerTest::TearDown();
    }

    TPenTabletSettings FSavedPenSettings;
    TFakeTablet tablet;
    std::unique_ptr<TPenPressureTranslator> translator;
};

TEST_F(PaintModeDrawHandlerPressureTest, PressureDrivesTheOpacityOnTheByteScale)
{
    appPresets.penTabletSettings.opacityPressureSetting = {true, 0, 100};
    enableAlpha();
    fill(alpha(), {{128, 128}});
    settings.mixPaintOnAlpha = false;
    handler.setOpacity255(255);
    auto brush = solidBrush(1, 1, 9);

    translator->setPressure(1.0);
    prepare(*brush, PMPaint, false, true);
    EXPECT_EQ(handler.getEffectiveOpacity255(), 255);

    // Pressure 0.5 in the window 10..90 percent gives 50 percent, 127.5 on the byte scale.
    translator->setPressure(0.5);
    EXPECT_EQ(handler.getEffectiveOpacity255(), 128);
    handler.prepareStroke();
    handler.paintBrush({0, 0});
    EXPECT_EQ(alpha()->getPixel(0, 0), 192); // union of 128 with 128

    // Without pressure asked for at prepare, the caller's opacity holds.
    prepare(*brush, PMPaint, false, false);
    EXPECT_EQ(handler.getEffectiveOpacity255(), 255);
}

TEST_F(PaintModeDrawHandlerPressureTest, PressureScalesThePaintModeValue)
{
    settings.Brighten = 25;
    auto brush = solidBrush(1, 1, 9);
    prepare(*brush, PMBrighten);
    EXPECT_EQ(handler.getPaintModeValue(PMBrighten), 25);
    appPresets.penTabletSettings.modeScalePressureSetting = {true, 20, 100};
    translator->setPressure(1.0);
    EXPECT_EQ(handler.getPaintModeValue(PMBrighten), 100);
    EXPECT_EQ(handler.getPaintModeValue(PMGray), 0); // not a scalable mode: the settings' value
    // Shade steps: scale / 100 x the selected gradient's length (the default 0..255: 256 slots).
    EXPECT_DOUBLE_EQ(handler.getShadeSteps(), 256.0);
    translator->setPressure(0.05);
    EXPECT_DOUBLE_EQ(handler.getShadeSteps(), 0.2 * 256.0);
}

TEST_F(PaintModeDrawHandlerPressureTest, PressurePicksTheGradientColour)
{
    appPresets.penTabletSettings.gradientPressureSetting = {true, 0, 100};
    TGradientCollection *gradients = project->getGradients();
    TGradient *gradient = gradients->addGradient();
    gradient->setRange(10, 14);
    gradients->setSelectedGradient(gradient);
    auto brush = solidBrush(1, 1, 9);
    // Pressure 0.5 in the window 10..90 percent: position 0.5 of five slots is slot 2.
    translator->setPressure(0.5);
    prepare(*brush, PMPaint, false, true);
    handler.prepareStroke();
    handler.paintBrush({0, 0});
    translator->setPressure(1.0);
    handler.paintBrush({1, 0});
    EXPECT_EQ(color()->getPixel(0, 0), 12);
    EXPECT_EQ(color()->getPixel(1, 0), 14);
    // Not asked for at prepare: the brush pixels.
    prepare(*brush, PMPaint, false, false);
    handler.paintBrush({2, 0});
    EXPECT_EQ(color()->getPixel(2, 0), 9);
}

// --- colour cycling --------------------------------------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, ColourCyclingRunsThroughTheGradientOnceAlongALine)
{
    makeProject(5, 1);
    TGradientCollection *gradients = project->getGradients();
    TGradient *gradient = gradients->addGradient();
    gradient->setRange(10, 18); // nine slots
    gradients->setSelectedGradient(gradient);
    gradient->setCycleIndex(3);

    auto brush = solidBrush(1, 1, 7);
    prepare(*brush, PMCycle);
    handler.prepareStroke();
    for (int32_t dot = 0; dot < 5; ++dot) {
        handler.applyStrokeScalingOperations(dot, 5);
        handler.paintBrush({dot, 0});
    }
    // Positions 0, 0.25, 0.5, 0.75 and 1 of nine slots: slots 0, 2, 4, 6 and 8.
    EXPECT_EQ(framePixels(color())[0], (TRow{10, 12, 14, 16, 18}));
    // The end of the stroke gives the brush the colour of the cycle position at prepare.
    handler.finalizeStroke();
    EXPECT_EQ(brush->color(), 13);

    // A line of one dot keeps the brush colour.
    auto single = solidBrush(1, 1, 7);
    prepare(*single, PMCycle);
    handler.prepareStroke();
    handler.applyStrokeScalingOperations(0, 1);
    handler.paintBrush({2, 0});
    EXPECT_EQ(color()->getPixel(2, 0), 7);
}

TEST_F(PaintModeDrawHandlerTest, ColourCyclingPassesOverSlotsWithoutAPaletteIndex)
{
    makeProject(3, 1);
    TGradientCollection *gradients = project->getGradients();
    TGradient *gradient = gradients->addGradient();
    gradient->clear();
    // Two key slots and an auto slot after them: no key slot closes it, so it has no index.
    for (int32_t index : {10, 20}) {
        TGradientSlot *slot = gradient->addSlot();
        slot->paletteIndex = index;
        slot->isKeyIndex = true;
    }
    gradient->addSlot();
    gradient->update(color()->getRgbTablePtr());
    ASSERT_EQ(gradient->getSlot(2)->paletteIndex, -1);
    gradients->setSelectedGradient(gradient);
    gradient->setCycleIndex(2);

    auto brush = solidBrush(1, 1, 7);
    prepare(*brush, PMCycle);
    handler.prepareStroke();
    for (int32_t dot = 0; dot < 3; ++dot) {
        handler.applyStrokeScalingOperations(dot, 3);
        handler.paintBrush({dot, 0});
    }
    // The last dot keeps the colour of the one before; no index outside the gradient appears.
    EXPECT_EQ(framePixels(color())[0], (TRow{10, 20, 20}));
    // The cycle position at prepare was the slot without index: the brush keeps its colour.
    handler.finalizeStroke();
    EXPECT_EQ(brush->color(), 20);
}

// --- smear brush -----------------------------------------------------------------------------------

TEST_F(PaintModeDrawHandlerTest, SmearBrushShrinksAlongTheStroke)
{
    makeProject(40, 20);
    auto brush = solidBrush(20, 10, 9);
    brush->handle.handleType = bhtCenter;
    handler.setPaintModeSettings(&settings);
    handler.prepare(project.get(), brush.get(), TPoint(5, 5), PMSmear, false, false);
    handler.prepareStroke();
    ASSERT_NE(handler.smearBrush(), nullptr);
    EXPECT_EQ(handler.smearBrush()->getSizeAsPoint(), TPoint(20, 10));
    for (int32_t call = 1; call <= 7; ++call) {
        handler.paintBrush({5, 5});
        handler.finalizeStroke();
        ASSERT_NE(handler.smearBrush(), nullptr) << call;
        // 0.15 per call: the step reaches a whole pixel at the seventh call (1.05).
        EXPECT_EQ(handler.smearBrush()->getSizeAsPoint(), call < 7 ? TPoint(20, 10) : TPoint(19, 9)) << call;
    }
}

TEST_F(PaintModeDrawHandlerTest, SmearPicksUpTheCanvasOnlyInsideTheProject)
{
    makeProject(6, 2);
    fill(color(), {{10, 11, 12, 13, 14, 15}, {20, 21, 22, 23, 24, 25}});
    auto brush = solidBrush(4, 2, 9);
    handler.setPaintModeSettings(&settings);
    // Half the brush lies left of the project.
    handler.prepare(project.get(), brush.get(), TPoint(-2, 0), PMSmear, false, false);
    handler.prepareStroke();
    TBitmapBrush *smear = handler.smearBrush();
    ASSERT_NE(smear, nullptr);
    const uint8_t transparent = smear->transparentColor();
    EXPECT_EQ(framePixels(smear->getFrame(fctIndexedColor, 1)),
              (TRows{{transparent, transparent, 10, 11}, {transparent, transparent, 20, 21}}));

    // Stamped further right, it carries the picked-up pixels; its empty half changes nothing.
    const TRectangle changed = handler.paintBrush({2, 0});
    EXPECT_EQ(changed, (TRectangle{2, 0, 4, 2}));
    EXPECT_EQ(framePixels(color()), (TRows{{10, 11, 12, 13, 10, 11}, {20, 21, 22, 23, 20, 21}}));
}

TEST_F(PaintModeDrawHandlerTest, SmearCarriesTransparencyOnAlphaProjects)
{
    makeProject(6, 1);
    enableAlpha();
    fill(color(), {{30, 31, 32, 33, 34, 35}});
    fill(alpha(), {{0, 255, 255, 255, 255, 255}});
    handler.setOpacity255(255);
    auto brush = solidBrush(2, 1, 9);
    handler.setPaintModeSettings(&settings);
    handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMSmear, false, false);
    handler.prepareStroke();
    ASSERT_NE(handler.smearBrush(), nullptr);
    handler.paintBrush({3, 0});
    // The picked-up transparent pixel clears the alpha where it lands and takes the layer's
    // transparent colour (0 on an alpha project); the opaque one carries its colour.
    EXPECT_EQ(framePixels(alpha())[0], (TRow{0, 255, 255, 0, 255, 255}));
    EXPECT_EQ(framePixels(color())[0], (TRow{30, 31, 32, 0, 31, 35}));
}

TEST_F(PaintModeDrawHandlerTest, BlendMixesTheSmearWithTheCanvasBeforeTheStroke)
{
    makeProject(4, 1);
    fill(color(), {{100, 200, 40, 40}});
    auto brush = solidBrush(1, 1, 9);
    handler.setPaintModeSettings(&settings);
    handler.prepare(project.get(), brush.get(), TPoint(0, 0), PMBlend, false, false);
    handler.prepareStroke();
    // The smear brush holds 100; stamped on the 200 it is then mixed half and half with 200.
    EXPECT_EQ(handler.paintBrush({1, 0}), (TRectangle{1, 0, 1, 1}));
    EXPECT_EQ(framePixels(color())[0], (TRow{100, 150, 40, 40}));
}

TEST_F(PaintModeDrawHandlerTest, SmearOutsideTheProjectHasNoBrush)
{
    auto brush = solidBrush(3, 3, 9);
    handler.setPaintModeSettings(&settings);
    handler.prepare(project.get(), brush.get(), TPoint(-10, -10), PMSmear, false, false);
    handler.prepareStroke();
    EXPECT_EQ(handler.smearBrush(), nullptr);
    EXPECT_TRUE(handler.paintBrush({1, 1}).isEmpty());
    EXPECT_EQ(framePixels(color()), TRows(6, TRow(8, 50)));
}

} // namespace
