/*
 * Checks the row operations behind the paint modes one by one, calling them directly instead of
 * through a fill. A test changes the project, layer or settings, calls prepare so that the handler
 * loads frames, transparent colour, effective mode and filter, and then runs an operation on local
 * rows with a mask. Operations that need source pixels take them from the backup, the fixed
 * background, the spare frame or the current frame, so the order of filling, backing up and
 * refilling a frame decides what a test proves. Shared UI values, the tile placement query and the
 * blend manager are global and are reset around the tests.
 */
#include "core/BooleanMap.h"
#include "core/SharedGlobalUIValues.h"
#include "image/ColorBlend.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/HalftonePattern.h"
#include "image/Stencil.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/PaintModeHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using TRow = std::vector<uint8_t>;

// Palette indices of the test palette; every other entry is magenta, far from all of them.
enum : uint8_t {
    black = 0,
    white = 1,
    grey = 2,      // 128
    red = 3,
    orange = 4,    // hue 40
    steel = 5,     // 40, 80, 120
    lightGrey = 6, // 170
    darkGrey = 7,  // 85
    nearBlack = 8, // 10
    darkGreen = 9,
    // Indices 10 to 13 have no name: they hold the blue ramp that the shade tests use as a
    // gradient.
    green = 14,
    yellow = 15,
};

TRGBTable8 testPalette()
{
    TRGBTable8 p{};
    for (TRGBTableEntry &e : p)
        e = {255, 0, 255, 0};
    const auto set = [&p](int i, uint8_t r, uint8_t g, uint8_t b) { p[size_t(i)] = {r, g, b, 0}; };
    set(black, 0, 0, 0);
    set(white, 255, 255, 255);
    set(grey, 128, 128, 128);
    set(red, 255, 0, 0);
    set(orange, 255, 170, 0);
    set(steel, 40, 80, 120);
    set(lightGrey, 170, 170, 170);
    set(darkGrey, 85, 85, 85);
    set(nearBlack, 10, 10, 10);
    set(darkGreen, 0, 128, 0);
    // Blue 100, 150, 200 and 250 for the indices 10 to 13.
    for (int i = 10; i <= 13; ++i)
        set(i, 0, 0, uint8_t(50 * (i - 8)));
    set(green, 0, 255, 0);
    set(yellow, 255, 255, 0);
    // Red and blue of 60, 120 and 180 for the indices 20 to 22, a second ramp that shares no index
    // with the blue one.
    for (int i = 20; i <= 22; ++i)
        set(i, uint8_t(60 * (i - 19)), 0, uint8_t(60 * (i - 19)));
    set(30, 0, 90, 90);
    set(31, 0, 180, 180);
    return p;
}

// Opens the protected helpers and lets a test choose the shade steps.
class TProbeHandler : public TPaintModeHandler {
public:
    using TPaintModeHandler::applyTransparentColorForZeroAlpha;
    using TPaintModeHandler::ditherMask;
    using TPaintModeHandler::getColorToSkip;
    using TPaintModeHandler::getTargetTransparentColor;
    using TPaintModeHandler::paintsOnlyTransparentPixels;
    using TPaintModeHandler::protectsTransparentPixels;

    // Returns a double so that a test can ask for a fraction of a step and see it cut off.
    double getShadeSteps() override { return shadeSteps; }
    double shadeSteps = 1;
};

// A blend that takes the base's red and blue and the blend colour's green, so results are easy
// to foresee.
class TFakeBlend : public TColorBlend {
public:
    using TColorBlend::TColorBlend;
    // The green output is an unnamed parameter that stays unwritten, so it keeps the blend
    // colour's green that the caller put there.
    void getBlendValue(int32_t red, int32_t, int32_t blue, int32_t &redToBlend, int32_t &, int32_t &blueToBlend)
        const override
    {
        redToBlend = red;
        blueToBlend = blue;
    }
    void getBlendValue(int32_t rgb, int32_t &rgbToBlend) const override
    {
        // The masks pick red and blue from the base and green from the blend colour: 0xFF0000 with
        // 0x00FF00 gives 0xFFFF00.
        rgbToBlend = (rgb & 0xFF00FF) | (rgbToBlend & 0x00FF00);
    }
    // Leaves the output row as it is, so the expected colours in the blend test have to come from
    // the per-pixel overloads.
    void getBlendValues(const uint32_t *, uint32_t *, int32_t) const override {}
};

// A 4 x 3 project of one frame with the test palette, colour plane only unless alpha is enabled.
class PaintModeHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Must come before resetProject, which overwrites the global pointer and would destroy the
        // values that TearDown has to restore.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        resetProject();
    }
    // A fresh project and fresh shared drawing values, for tables of cases.
    void resetProject()
    {
        // Drops the query that an earlier table case may have installed. The handler, in contrast,
        // is not renewed here: its opacity and settings pointer carry over, and what it loaded
        // from the old project is stale until the next prepare.
        setTilePlacementQuery(nullptr);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(4, 3, 1));
        color()->fill(black);
    }
    void TearDown() override
    {
        setTilePlacementQuery(nullptr);
        // Releases the manager that the blend test hands over, so later tests start without
        // registered blend modes.
        setColorBlendManager(nullptr);
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    // Asks the project anew at each call, so the result stays right after resetProject has
    // replaced the project.
    TFrame *color() const { return project->getSelectedFramePlane(fctIndexedColor); }
    TFrame *alpha() const { return project->getSelectedFramePlane(fctAlpha); }
    TProjectLayer *layer() const { return project->getLayerStack().getActiveLayer(); }
    void enableAlpha() { ASSERT_TRUE(project->enableAlpha(true, 8)); }
    // Rows from the top, each of the frame's width.
    void fillFrame(TFrame *frame, const std::vector<TRow> &rows)
    {
        // Writes just the rows and pixels given; a list with one row leaves the rest of the frame
        // as it was.
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t x = 0; x < rows[y].size(); ++x)
                frame->setPixel(int32_t(x), int32_t(y), rows[y][x]);
    }
    void prepare(TPaintMode mode, bool inverse = false)
    {
        handler.prepare(project.get(), &palette, mode, inverse);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    TRGBTable8 palette = testPalette();
    TProbeHandler handler;
    TPaintModeSettings settings;
};

// --- preparation and the effective mode -------------------------------------------------------

TEST_F(PaintModeHandlerTest, PrepareLoadsTheProjectsState)
{
    enableAlpha();
    layer()->setTransparentColor(7);
    // Set before prepare to show that loading the project's state does not overwrite the caller's
    // opacity.
    handler.setOpacity255(99);
    prepare(PMPaint);
    EXPECT_EQ(handler.projectColorFrame(), color());
    EXPECT_EQ(handler.projectAlphaFrame(), alpha());
    EXPECT_EQ(handler.projectColorBackupFrame(), project->getPlaneBackupFrame(fctIndexedColor));
    EXPECT_EQ(handler.projectAlphaBackupFrame(), project->getPlaneBackupFrame(fctAlpha));
    EXPECT_EQ(handler.projectTransparentColor(), 7);
    EXPECT_EQ(handler.alphaPalette()[200], 200); // the alpha frame's grey table
    EXPECT_EQ(handler.projectMask(), nullptr);   // no pixel selection
    EXPECT_EQ(handler.opacity255(), 99);         // the caller's values stay

    // The same handler is prepared again after the selection is switched on. The mask must turn
    // from null into the selection's own map, compared by address, not into a copy of it.
    ASSERT_TRUE(project->enablePixelSelection(true));
    prepare(PMPaint);
    EXPECT_EQ(handler.projectMask(), project->pixelSelection()->map());
}

// prepare may swap the requested mode for another one, depending on alpha, the background,
// transparent colours and tile placement. The request itself stays readable: initialPaintMode and
// inverseOperation keep what the caller passed even where paintMode answers something else.
TEST_F(PaintModeHandlerTest, ResolvesTheEffectivePaintMode)
{
    struct Case {
        const char *name;
        bool alpha, fixedBackground, backgroundTransparent, foregroundTransparent, tileMap, placingTiles;
        TPaintMode mode;
        bool inverse;
        TPaintMode expected;
    };
    // Inverse painting turns into the background colour, or into erase when there is an alpha
    // plane, a transparent background colour and no fixed background. A transparent foreground
    // erases on an alpha plane too, but not under replace. Brighten keeps its mode when inverse,
    // because there the flag reverses the direction. Tile placement needs both a tile map and a
    // query that answers true; with one of them missing, brighten stays brighten.
    const Case cases[] = {
        {"colour only, inverse paint", false, false, true, false, false, false, PMPaint, true, PMBackgroundColor},
        {"colour only, inverse replace", false, false, false, false, false, false, PMReplace, true,
         PMBackgroundColor},
        {"colour only, transparent fg", false, false, false, true, false, false, PMPaint, false, PMPaint},
        {"alpha, transparent bg", true, false, true, false, false, false, PMPaint, true, PMErase},
        {"alpha, transparent bg, fixed", true, true, true, false, false, false, PMSingleColor, true,
         PMBackgroundColor},
        {"alpha, opaque bg", true, false, false, false, false, false, PMCycle, true, PMBackgroundColor},
        {"alpha, transparent fg", true, false, false, true, false, false, PMCycle, false, PMErase},
        {"alpha, transparent fg, replace", true, false, false, true, false, false, PMReplace, false, PMReplace},
        {"inverse brighten stays", true, false, true, false, false, false, PMBrighten, true, PMBrighten},
        {"placing tiles", false, false, false, false, true, true, PMBrighten, false, PMReplace},
        {"placing tiles, inverse", false, false, false, false, true, true, PMPaint, true, PMFullErase},
        {"modifying tiles", false, false, false, false, true, false, PMBrighten, false, PMBrighten},
        {"no tile map", false, false, false, false, false, true, PMBrighten, false, PMBrighten},
    };
    for (const Case &c : cases) {
        resetProject();
        if (c.alpha) {
            enableAlpha();
        }
        if (c.fixedBackground) {
            ASSERT_TRUE(project->fixBackGround(true));
        }
        // These flags live in the shared UI values that resetProject has just recreated, so
        // setting them earlier would lose them.
        sharedGlobalUIValues->setForceBackgroundColorTransparent(c.backgroundTransparent);
        sharedGlobalUIValues->setForceForegroundColorTransparent(c.foregroundTransparent);
        project->projectType = c.tileMap ? ptTileMap : ptUnspecified;
        const bool placing = c.placingTiles;
        // The flag is captured by value because the query stays installed after this loop pass has
        // ended, until the next reset.
        setTilePlacementQuery([placing](const TProject &) { return placing; });
        prepare(c.mode, c.inverse);
        EXPECT_EQ(handler.paintMode(), c.expected) << c.name;
        EXPECT_EQ(handler.initialPaintMode(), c.mode) << c.name;
        EXPECT_EQ(handler.inverseOperation(), c.inverse) << c.name;
    }
}

TEST_F(PaintModeHandlerTest, WithoutProjectTheModeStays)
{
    // With a project, inverse paint would resolve to the background colour or erase; without one
    // the mode is taken as requested.
    sharedGlobalUIValues->setForceBackgroundColorTransparent(true);
    handler.prepare(nullptr, &palette, PMPaint, true);
    EXPECT_EQ(handler.paintMode(), PMPaint);
    EXPECT_EQ(handler.projectColorFrame(), nullptr);
    // Operations needing the project leave the row alone.
    TRow row = {1, 2};
    // Selects both pixels, so an unchanged row comes from the absent project and not from the
    // mask.
    const TRow mask = {1, 1};
    handler.applyFullErase(row.data(), nullptr, mask.data(), 2);
    handler.applyFilter(row.data(), mask.data(), 2, 0, 0, false);
    EXPECT_EQ(row, (TRow{1, 2}));
}

// --- transparent pixels of the target ---------------------------------------------------------

TEST_F(PaintModeHandlerTest, TargetTransparentColorAndColorToSkip)
{
    struct Case {
        const char *name;
        bool alpha;
        int32_t layerTransparent;
        TPlaneEditMode editMode;
        // target is the colour index that marks a transparent pixel, skip the value that a result
        // must not take. They differ under alpha only: there the row holds alpha values, so 0 is
        // skipped while the target stays 7. With an alpha plane and no transparent colour on the
        // layer, both fall back to 0.
        int32_t target, skip;
    };
    const Case cases[] = {
        {"colour only, transparent 5", false, 5, pemColorOnly, 5, 5},
        {"colour only, none", false, -1, pemColorOnly, -1, -1},
        {"alpha, none", true, -1, pemColorAndAlpha, 0, 0},
        {"alpha, transparent 7", true, 7, pemColorAndAlpha, 7, 7},
        {"alpha only", true, 7, pemAlphaOnly, 7, 0},
    };
    for (const Case &c : cases) {
        resetProject();
        if (c.alpha) {
            enableAlpha();
        }
        // Set after enableAlpha, so the value of the case is the one that prepare finds, whatever
        // enabling alpha did to the layer.
        layer()->setTransparentColor(c.layerTransparent);
        project->getLayerStack().setPlaneEditMode(c.editMode);
        prepare(PMPaint);
        EXPECT_EQ(handler.getTargetTransparentColor(), c.target) << c.name;
        EXPECT_EQ(handler.getColorToSkip(), c.skip) << c.name;
    }
}

// Works without prepare, since both questions are answered from the mode and the settings. Blur
// and multi shade protect transparent pixels even with the lock off; paint does so just under an
// enabled tlTransparent lock.
TEST_F(PaintModeHandlerTest, TransparencyLockDecidesWhichPixelsArePainted)
{
    handler.setPaintModeSettings(&settings);
    EXPECT_TRUE(handler.protectsTransparentPixels(PMBlur));
    EXPECT_TRUE(handler.protectsTransparentPixels(PMMultiShade));
    EXPECT_FALSE(handler.protectsTransparentPixels(PMPaint));
    EXPECT_FALSE(handler.paintsOnlyTransparentPixels());

    settings.transparencyLockType = tlTransparent; // the type alone does nothing while the lock is off
    EXPECT_FALSE(handler.protectsTransparentPixels(PMPaint));
    settings.transparencyLockEnabled = true;
    EXPECT_TRUE(handler.protectsTransparentPixels(PMPaint));
    EXPECT_FALSE(handler.paintsOnlyTransparentPixels());

    // Turns the choice round: paint no longer spares transparent pixels but is limited to them.
    settings.transparencyLockType = tlImage;
    EXPECT_FALSE(handler.protectsTransparentPixels(PMPaint));
    EXPECT_TRUE(handler.paintsOnlyTransparentPixels());

    handler.setPaintModeSettings(nullptr);
    EXPECT_FALSE(handler.paintsOnlyTransparentPixels());
}

TEST_F(PaintModeHandlerTest, ZeroAlphaPixelsTakeTheTransparentColorOrTheFixedBackground)
{
    enableAlpha();
    layer()->setTransparentColor(7);
    prepare(PMPaint);
    // The first pixel has alpha 0 and takes 7, the second is opaque and keeps 1, the third has
    // alpha 0 but lies outside the mask.
    TRow colors = {1, 1, 1};
    TRow alphas = {0, 255, 0};
    const TRow mask = {1, 1, 0};
    handler.applyTransparentColorForZeroAlpha(colors.data(), alphas.data(), mask.data(), 3, 0, 0);
    EXPECT_EQ(colors, (TRow{7, 1, 1}));

    fillFrame(color(), {{20, 21, 22, 23}, {24, 25, 26, 27}, {28, 29, 30, 31}});
    // No prepare follows, so the fixed background has to be found at the time of the call. The run
    // starts at x 1, y 2, where the background holds 29, 30 and 31; the opaque middle pixel keeps
    // its 1.
    ASSERT_TRUE(project->fixBackGround(true));
    colors = {1, 1, 1};
    alphas = {0, 255, 0};
    const TRow allMask = {1, 1, 1};
    handler.applyTransparentColorForZeroAlpha(colors.data(), alphas.data(), allMask.data(), 3, 1, 2);
    EXPECT_EQ(colors, (TRow{29, 1, 31}));
}

// --- colour operations ------------------------------------------------------------------------

TEST_F(PaintModeHandlerTest, MixWritesTheColorUnmixedOntoTheTransparentColor)
{
    layer()->setTransparentColor(red);
    prepare(PMTranslucent);
    // The red pixel is transparent and has no colour to mix with, so it becomes plain white
    // instead of a blend of red and white. The third pixel is masked out, and white mixed with
    // white stays white.
    TRow row = {black, red, black, white};
    const TRow mask = {1, 1, 0, 1};
    handler.applyMix(row.data(), mask.data(), white, 50, 4);
    // Black half way to white: round(127.5) = 128, the grey.
    EXPECT_EQ(row, (TRow{grey, white, black, white}));
}

TEST_F(PaintModeHandlerTest, BlendModeUsesTheRegisteredMode)
{
    auto manager = std::make_unique<TColorBlendManager>();
    // add returns a plain pointer while the manager keeps the object. The pointer stays valid
    // after the manager is moved into the global, as the move passes on the same manager.
    TColorBlend *hue = manager->blendModes().add(std::make_unique<TFakeBlend>(QStringLiteral("hue"), QString()));
    TColorBlend *colorMode =
        manager->blendModes().add(std::make_unique<TFakeBlend>(QStringLiteral("color"), QString()));
    // Has to happen before prepare, which looks up the blend for the mode. For modes without a
    // blend, such as paint, prepare sets it back to null.
    setColorBlendManager(std::move(manager));

    layer()->setTransparentColor(nearBlack);
    prepare(PMColorize);
    EXPECT_EQ(handler.colorBlend(), colorMode);
    prepare(PMPaint);
    EXPECT_EQ(handler.colorBlend(), nullptr);
    prepare(PMHue);
    ASSERT_EQ(handler.colorBlend(), hue);

    // Red is 255, 0, 0 and gets green's 255 in the middle, which is yellow; black becomes 0, 255,
    // 0, which is green. The last pixel is masked out.
    TRow row = {red, black, nearBlack, red};
    const TRow mask = {1, 1, 1, 0};
    handler.applyBlendMode(row.data(), mask.data(), green, 4);
    // Red with green's green is yellow; the transparent pixel takes the colour as it is.
    EXPECT_EQ(row, (TRow{yellow, green, green, red}));

    // With blending, red would take just the 10 of nearBlack's green and come out as 255, 10, 0,
    // which is closest to red. The expected nearBlack shows that the transparent colour is written
    // without any blending.
    row = {red, black, white, red};
    handler.applyBlendMode(row.data(), mask.data(), nearBlack, 4);
    EXPECT_EQ(row, (TRow{nearBlack, nearBlack, nearBlack, red})); // painting the transparent colour
}

TEST_F(PaintModeHandlerTest, ShiftsGoTheOtherWayWhenInverse)
{
    handler.setPaintModeSettings(&settings);
    // The second pixel is outside the mask, so each case expects its start colour there.
    const TRow mask = {1, 0};
    struct Case {
        const char *name;
        TPaintMode mode;
        int32_t value;
        bool inverse;
        uint8_t start, expected;
    };
    // Values beyond the range end at its limits: brightening grey by 200 stops at white, darkening
    // it at black. Orange is 255, 170, 0 with hue 60 * 170 / 255 = 40, so red plus 40 gives orange
    // and the inverse leads back to hue 0. Red without saturation lands on the middle grey.
    const Case cases[] = {
        {"brighten past 100 %", PMBrighten, 200, false, grey, white},
        {"darken past 0 %", PMBrighten, 200, true, grey, black},
        {"hue by 40", PMShiftHue, 40, false, red, orange},
        {"hue back by 40", PMShiftHue, 40, true, orange, red},
        {"desaturate", PMShiftSaturation, 100, true, red, grey},
    };
    for (const Case &c : cases) {
        // One value goes into the three fields, since the operation picked below reads the one
        // that belongs to it.
        settings.Brighten = settings.Hue = settings.Saturation = c.value;
        prepare(c.mode, c.inverse);
        TRow row = {c.start, c.start};
        if (c.mode == PMBrighten)
            handler.applyBrighten(row.data(), mask.data(), 2);
        else if (c.mode == PMShiftHue)
            handler.applyHueShift(row.data(), mask.data(), 2);
        else
            handler.applySaturationShift(row.data(), mask.data(), 2);
        EXPECT_EQ(row, (TRow{c.expected, c.start})) << c.name;
    }
}

TEST_F(PaintModeHandlerTest, InvertAndGraySkipTheTransparentColor)
{
    layer()->setTransparentColor(white);
    prepare(PMInvert);
    // The grey pixel inverts from 128 to 127, whose nearest entry is the same grey, so it looks
    // untouched although it was processed.
    TRow row = {black, grey, black};
    const TRow mask = {1, 1, 0};
    handler.applyInvert(row.data(), mask.data(), 3);
    // Black inverts to white, which is skipped: the nearest other colour is the light grey.
    EXPECT_EQ(row, (TRow{lightGrey, grey, black}));

    row = {red, grey};
    handler.applyGray(row.data(), mask.data(), 2);
    EXPECT_NE(row[0], red);
    // Asks for equal red and green in the entry found, which leaves the brightness of red's grey
    // open.
    EXPECT_EQ(handler.colorTable().getColorEntry(row[0]).red, handler.colorTable().getColorEntry(row[0]).green);
    EXPECT_EQ(row[1], grey);
}

// --- gradient shading -------------------------------------------------------------------------

class PaintModeHandlerShadeTest : public PaintModeHandlerTest {
protected:
    // The base SetUp has to run first, because the gradients belong to the project it creates.
    void SetUp() override
    {
        PaintModeHandlerTest::SetUp();
        // A plain pointer into the project: a test of this fixture that called resetProject would
        // have to fetch it again.
        gradients = project->getGradients();
        ASSERT_NE(gradients, nullptr);
        gradients->clear();
        // The order of adding counts, since multi shade takes the first fitting gradient. The
        // third gradient has multi shade off to show that it is passed over.
        TGradient *shades = addGradient({10, 11, 12, 13}, true);
        addGradient({20, 21, 22}, true);
        addGradient({30, 31}, false);
        gradients->setSelectedGradient(shades);
    }
    TGradient *addGradient(const std::vector<int32_t> &indices, bool multiShade)
    {
        TGradient *gradient = gradients->addGradient();
        for (int32_t index : indices) {
            TGradientSlot *slot = gradient->addSlot();
            slot->paletteIndex = index;
            slot->isKeyIndex = true;
        }
        // Runs after the last slot is added, so the gradient is brought up to date with its
        // complete list of key indices.
        gradient->update(&palette);
        gradient->multiShadeEnabled = multiShade;
        return gradient;
    }
    TGradientCollection *gradients = nullptr;
};

// A pixel is found by its index in the selected gradient 10, 11, 12, 13 and moved by whole steps,
// stopping at the ends: two steps take 11 to 13 and 10 to 12, while 13 stays. Inverse steps run
// towards 10. An index that the gradient does not hold is left alone, as is the transparent red.
TEST_F(PaintModeHandlerShadeTest, ShadeMovesAlongTheSelectedGradient)
{
    layer()->setTransparentColor(red);
    struct Case {
        const char *name;
        double steps;
        bool inverse;
        TRow expected;
    };
    // Start: {11, 13, 10, red (transparent), 50 (in no gradient), 11 (not masked)}
    const Case cases[] = {
        {"one step", 1, false, {12, 13, 11, red, 50, 11}},
        {"one step back", 1, true, {10, 12, 10, red, 50, 11}},
        {"two steps", 2.9, false, {13, 13, 12, red, 50, 11}}, // steps are truncated
        {"no step", 0.7, false, {11, 13, 10, red, 50, 11}},
    };
    const TRow mask = {1, 1, 1, 1, 1, 0};
    for (const Case &c : cases) {
        // Set through the probe's override, so a case can use 2.9, which counts as 2, or 0.7,
        // which counts as 0.
        handler.shadeSteps = c.steps;
        prepare(PMShade, c.inverse);
        TRow row = {11, 13, 10, red, 50, 11};
        handler.applyShade(row.data(), nullptr, mask.data(), 6);
        EXPECT_EQ(row, c.expected) << c.name;
    }
}

TEST_F(PaintModeHandlerShadeTest, AlphaRowDecidesWhichPixelsAreShaded)
{
    enableAlpha();
    // enableAlpha rebuilt nothing of the colour gradients; the transparent colour is now 0.
    layer()->setTransparentColor(11);
    prepare(PMShade);
    TRow row = {11, 11, 12};
    // Alpha decides between shading and no shading, not how far: the pixel with 128 moves a full
    // step from 12 to 13, like the one with 255.
    const TRow alphas = {255, 0, 128};
    const TRow mask = {1, 1, 1};
    handler.applyShade(row.data(), alphas.data(), mask.data(), 3);
    // With an alpha row the transparent colour index no longer protects: alpha 0 does.
    EXPECT_EQ(row, (TRow{12, 11, 13}));
}

TEST_F(PaintModeHandlerShadeTest, MultiShadeUsesTheFirstMultiShadeGradientHoldingThePixel)
{
    layer()->setTransparentColor(red);
    prepare(PMMultiShade);
    // 11 moves in the first gradient and 21 in the second, so the selected gradient plays no part
    // here. 30 belongs to the gradient with multi shade off and 50 to none, so both stay.
    TRow row = {11, 21, 30, red, 50};
    const TRow mask = {1, 1, 1, 1, 1};
    handler.applyMultiShade(row.data(), nullptr, mask.data(), 5);
    EXPECT_EQ(row, (TRow{12, 22, 30, red, 50}));

    prepare(PMMultiShade, true);
    // 20 is the first index of its gradient and cannot go further back; 31 would become 30 if its
    // gradient took part.
    row = {11, 20, 31};
    handler.applyMultiShade(row.data(), nullptr, mask.data(), 3);
    EXPECT_EQ(row, (TRow{10, 20, 31}));
}

// --- halftone and dithering -------------------------------------------------------------------

// A pattern whose weight at level 0.5 is 1 on even columns and 0 on odd ones.
void setStripePattern(TPaintModeSettings &settings)
{
    // Changes the pattern that the settings already hold, so a handler that points to these
    // settings sees the stripes without another call.
    THalftonePattern *pattern = settings.halftonePattern->pattern();
    ASSERT_TRUE(pattern->resize(2, 1));
    pattern->setInt(0, 0, 0);
    pattern->setInt(1, 0, 255);
}

// The pattern is placed by the pixel's x in the frame, not by its place in the row: starting at x
// 1 swaps the two colours. The fourth pixel is masked out and stays black.
TEST_F(PaintModeHandlerTest, HalftoneWritesBackgroundWhereTheWeightMatches)
{
    setStripePattern(settings);
    handler.setPaintModeSettings(&settings);
    handler.setForegroundColor(red);
    handler.setBackgroundColor(green);
    struct Case {
        bool ditherInverse, inverse;
        int32_t x;
        TRow expected;
    };
    const Case cases[] = {
        {false, false, 0, {red, green, red, black}}, // weight 0 writes the background
        {true, false, 0, {green, red, green, black}},
        {false, true, 0, {green, red, green, black}},
        {true, true, 0, {green, red, green, black}}, // either switch, not their difference
        {false, false, 1, {green, red, green, black}},
    };
    const TRow mask = {1, 1, 1, 0};
    for (const Case &c : cases) {
        settings.ditherInverse = c.ditherInverse;
        prepare(PMHalftone, c.inverse);
        TRow row = {black, black, black, black};
        handler.applyHalftone(row.data(), mask.data(), 4, c.x, 0, 0.5f);
        EXPECT_EQ(row, c.expected) << c.ditherInverse << c.inverse << c.x;
    }

    // Without settings there is no pattern to read, and the row is left as it is.
    handler.setPaintModeSettings(nullptr);
    TRow row = {black, black};
    handler.applyHalftone(row.data(), mask.data(), 2, 0, 0, 0.5f);
    EXPECT_EQ(row, (TRow{black, black}));
}

// An even column has weight 1 and stays in the mask, an odd one has weight 0 and is cleared; one
// inversion swaps them. Unlike halftone, where either switch inverts and both together still
// invert, two inversions here give the plain result again.
TEST_F(PaintModeHandlerTest, DitherMaskClearsWhereTheWeightEqualsTheInversion)
{
    setStripePattern(settings);
    handler.setPaintModeSettings(&settings);
    prepare(PMPaint);
    struct Case {
        bool ditherInverse, inverse;
        TRow expected;
    };
    const Case cases[] = {
        {false, false, {1, 0, 1, 0}},
        {true, false, {0, 1, 0, 1}},
        {false, true, {0, 1, 0, 1}},
        {true, true, {1, 0, 1, 0}}, // the two inversions cancel
    };
    for (const Case &c : cases) {
        // Changed after the single prepare above and still effective, so the dither switch is read
        // when the mask is dithered.
        settings.ditherInverse = c.ditherInverse;
        TRow mask = {1, 1, 1, 1};
        handler.ditherMask(c.inverse, 0.5, 0, 0, 0, mask.data(), 4);
        EXPECT_EQ(mask, c.expected) << c.ditherInverse << c.inverse;
    }
    // With no settings the mask passes through unchanged, so nothing is dithered away.
    handler.setPaintModeSettings(nullptr);
    TRow mask = {1, 1};
    handler.ditherMask(false, 0.5, 0, 0, 0, mask.data(), 2);
    EXPECT_EQ(mask, (TRow{1, 1}));
}

// --- erasing, background and rub-through ------------------------------------------------------

TEST_F(PaintModeHandlerTest, FullEraseLeavesTransparentColorAndZeroAlpha)
{
    enableAlpha();
    layer()->setTransparentColor(7);
    prepare(PMFullErase);
    // The masked pixel loses both values, white to the transparent 7 and 255 to alpha 0; the other
    // keeps grey and 255.
    TRow colors = {white, grey};
    TRow alphas = {255, 255};
    const TRow mask = {1, 0};
    handler.applyFullErase(colors.data(), alphas.data(), mask.data(), 2);
    EXPECT_EQ(colors, (TRow{7, grey}));
    EXPECT_EQ(alphas, (TRow{0, 255}));

    // Editing only the colour of a project with alpha: nothing is erased.
    project->getLayerStack().setPlaneEditMode(pemColorOnly);
    prepare(PMFullErase);
    colors = {white, grey};
    handler.applyFullErase(colors.data(), nullptr, mask.data(), 2);
    EXPECT_EQ(colors, (TRow{white, grey}));
}

// No alpha plane and no transparent colour leave nothing that marks a pixel as empty, so index 255
// is written. It is also what -1, the value for no transparent colour, becomes in a byte.
TEST_F(PaintModeHandlerTest, FullEraseWithoutTransparentColorWrites255)
{
    prepare(PMFullErase);
    TRow colors = {white};
    const TRow mask = {1};
    handler.applyFullErase(colors.data(), nullptr, mask.data(), 1);
    EXPECT_EQ(colors, (TRow{255}));
}

TEST_F(PaintModeHandlerTest, BackgroundColorRestoresTheFixedBackground)
{
    // Used as long as the project has no fixed background; the second half expects the
    // background's own pixels and no green.
    handler.setBackgroundColor(green);
    prepare(PMBackgroundColor);
    TRow row = {black, black, black};
    const TRow mask = {1, 0, 1};
    handler.applyBackgroundColor(row.data(), nullptr, mask.data(), 3, 1, 1);
    EXPECT_EQ(row, (TRow{green, black, green}));

    fillFrame(color(), {{20, 21, 22, 23}, {24, 25, 26, 27}, {28, 29, 30, 31}});
    ASSERT_TRUE(project->fixBackGround(true));
    // Blanks the frame after its content was fixed, so 25 and 27 can come just from the fixed
    // background. The run starts at x 1, y 1, and the 26 between them is masked out.
    color()->fill(black);
    prepare(PMBackgroundColor);
    row = {black, black, black};
    handler.applyBackgroundColor(row.data(), nullptr, mask.data(), 3, 1, 1);
    EXPECT_EQ(row, (TRow{25, black, 27}));
}

// The run starts at x 2, y 0, so both planes return their last two values of the top row.
TEST_F(PaintModeHandlerTest, BackgroundColorRestoresAlphaOnlyWhenBothPlanesAreEdited)
{
    enableAlpha();
    fillFrame(color(), {{20, 21, 22, 23}, {24, 25, 26, 27}, {28, 29, 30, 31}});
    fillFrame(alpha(), {{100, 101, 102, 103}, {104, 105, 106, 107}, {108, 109, 110, 111}});
    ASSERT_TRUE(project->fixBackGround(true));
    prepare(PMBackgroundColor);
    TRow colors = {0, 0};
    TRow alphas = {0, 0};
    const TRow mask = {1, 1};
    handler.applyBackgroundColor(colors.data(), alphas.data(), mask.data(), 2, 2, 0);
    EXPECT_EQ(colors, (TRow{22, 23}));
    EXPECT_EQ(alphas, (TRow{102, 103}));

    // In a project with alpha, editing the colour alone restores nothing, not even the colour row:
    // a restored colour without its alpha would not be the background's pixel.
    project->getLayerStack().setPlaneEditMode(pemColorOnly);
    prepare(PMBackgroundColor);
    colors = {0, 0};
    handler.applyBackgroundColor(colors.data(), nullptr, mask.data(), 2, 2, 0);
    EXPECT_EQ(colors, (TRow{0, 0}));
}

// Without a spare frame the row stays unchanged. With one, the run from x -1, y 1 covers the
// columns -1 to 2: the first lies outside the frame, then come 44, a masked pixel and 46.
TEST_F(PaintModeHandlerTest, RubThroughCopiesTheSpareFrame)
{
    prepare(PMRub);
    TRow row = {1, 1, 1, 1};
    const TRow mask = {1, 1, 0, 1};
    handler.applyRubThrough(row.data(), nullptr, mask.data(), 4, -1, 1);
    EXPECT_EQ(row, (TRow{1, 1, 1, 1})); // no spare frame

    ASSERT_TRUE(project->createSpareFrame());
    fillFrame(project->getSpareFrame(fctIndexedColor), {{40, 41, 42, 43}, {44, 45, 46, 47}, {48, 49, 50, 51}});
    prepare(PMRub);
    // Starts left of the frame: that pixel has nothing to take.
    handler.applyRubThrough(row.data(), nullptr, mask.data(), 4, -1, 1);
    EXPECT_EQ(row, (TRow{1, 44, 1, 46}));
}

TEST_F(PaintModeHandlerTest, RubThroughTakesSpareAlphaOnBothPlanes)
{
    enableAlpha();
    ASSERT_TRUE(project->createSpareFrame());
    // One row is enough, as the run below reads y 0 from x 2 on.
    fillFrame(project->getSpareFrame(fctIndexedColor), {{40, 41, 42, 43}});
    fillFrame(project->getSpareFrame(fctAlpha), {{90, 91, 92, 93}});
    prepare(PMRub);
    TRow colors = {0, 0};
    TRow alphas = {0, 0};
    const TRow mask = {1, 1};
    handler.applyRubThrough(colors.data(), alphas.data(), mask.data(), 2, 2, 0);
    EXPECT_EQ(colors, (TRow{42, 43}));
    EXPECT_EQ(alphas, (TRow{92, 93}));

    project->getLayerStack().setPlaneEditMode(pemAlphaOnly);
    prepare(PMRub);
    alphas = {0, 0};
    // Under alpha only the edited row is passed in the colour position. Nothing is copied into it,
    // although the spare frame has alpha values.
    handler.applyRubThrough(alphas.data(), nullptr, mask.data(), 2, 2, 0);
    EXPECT_EQ(alphas, (TRow{0, 0}));
}

// --- selection and mix-in ---------------------------------------------------------------------

TEST_F(PaintModeHandlerTest, SelectionModeChangesOnlyThePixelSelection)
{
    prepare(PMSelection);
    const TRow mask = {1, 0, 1};
    // With no pixel selection the call has nothing to change, and it must not switch the selection
    // on by itself.
    handler.applySelection(mask.data(), 3, 1, 2);
    EXPECT_FALSE(project->isPixelSelectionEnabled());

    ASSERT_TRUE(project->enablePixelSelection(true));
    TBooleanMap *map = project->pixelSelection()->map();
    // Starts from an empty map, so the pixels found set below come from this call.
    map->clear();
    prepare(PMSelection);
    handler.applySelection(mask.data(), 3, 1, 2);
    EXPECT_TRUE(map->getValue(1, 2));
    EXPECT_FALSE(map->getValue(2, 2));
    EXPECT_TRUE(map->getValue(3, 2));
    // The area spans the two selected pixels and the gap between them: left 1, top 2, width 3,
    // height 1.
    EXPECT_EQ(map->getMinArea(), TRectangle::fromValues(1, 2, 3, 1));

    // Inverse clears where the mask is 1. The pixel at x 3 lies beyond the two-pixel run and stays
    // selected.
    prepare(PMSelection, true);
    const TRow clearMask = {1, 0};
    handler.applySelection(clearMask.data(), 2, 1, 2);
    EXPECT_FALSE(map->getValue(1, 2));
    EXPECT_TRUE(map->getValue(3, 2));
    EXPECT_EQ(color()->getPixel(1, 2), black); // no pixel changed
}

TEST_F(PaintModeHandlerTest, ColorMixinMixesWithTheFrameBeforeTheOperation)
{
    layer()->setTransparentColor(red);
    fillFrame(color(), {{white, red, white, white}});
    project->backupActiveFrameData();
    // Makes the current frame differ from the backup: if the mix read the current frame, black
    // with black would stay black and no grey would appear.
    color()->fill(black);
    prepare(PMColorMixin);
    TRow row = {black, black, black, black};
    const TRow mask = {1, 1, 0, 1};
    handler.applyColorMixin(row.data(), mask.data(), 4, 0, 0);
    // Half way between the backup's white and black; the transparent backup pixel is skipped.
    EXPECT_EQ(row, (TRow{grey, black, black, grey}));

    // A run reaching past the frame leaves the outside pixels alone.
    row = {black, black, black, black};
    const TRow allMask = {1, 1, 1, 1};
    // The run covers the columns 2 to 5 of a frame 4 wide, so two pixels are mixed and two are
    // outside.
    handler.applyColorMixin(row.data(), allMask.data(), 4, 2, 0);
    EXPECT_EQ(row, (TRow{grey, grey, black, black}));
}

// --- filters ----------------------------------------------------------------------------------

struct FilterCase {
    const char *name;
    TPaintMode mode;
    std::vector<TRow> frame; // 4 x 3
    // Position of the first filtered pixel; the length of the run is the length of expected.
    int32_t x, y;
    TRow expected; // from x on
};

TEST_F(PaintModeHandlerTest, FiltersComputeTheKernelOverTheBackup)
{
    const TRow s = {steel, steel, steel, steel};
    const std::vector<TRow> uniform = {s, s, s};
    const TRow w = {white, white, white, white};
    const TRow b = {black, black, black, black};
    // At x 0 the left column counts twice, giving white, white, black and 6 * 255 / 9 = 170. At x
    // 1 the columns are white, black, black, which gives 85.
    const TRow stripes = {white, black, black, white};
    const FilterCase cases[] = {
        // Weights summing to the divisor keep a uniform area.
        {"blur uniform", PMBlur, uniform, 0, 1, {steel, steel, steel, steel}},
        {"low pass uniform", PMLowPass, uniform, 0, 1, {steel, steel, steel, steel}},
        {"high pass uniform", PMHighPass, uniform, 0, 1, {steel, steel, steel, steel}},
        // Weights summing to 0 leave the bias: middle grey.
        {"emboss uniform", PMEmboss, uniform, 0, 0, {grey, grey, grey, grey}},
        {"emboss2 uniform", PMEmboss2, uniform, 1, 2, {grey, grey, grey}},
        // -8 * 255 is clamped to 0, not wrapped.
        {"high pass dark centre", PMHighPass, {w, {white, black, white, white}, w}, 1, 1, {black}},
        // Edge columns repeat: 6 of 9 white is 170, 3 of 9 is 85.
        {"blur edges", PMBlur, {stripes, stripes, stripes}, 0, 1, {lightGrey, darkGrey, darkGrey, lightGrey}},
        // Edge rows repeat likewise.
        {"blur top row", PMBlur, {w, b, w}, 1, 0, {lightGrey}},
        {"blur bottom row", PMBlur, {w, b, w}, 1, 2, {lightGrey}},
        // The kernel's orientation: a white right neighbour weighs -1 SE and +1 NW.
        {"light edges SE right", PMLightEdgesSE, {b, {black, black, white, black}, b}, 1, 1, {black}},
        {"light edges NW right", PMLightEdgesNW, {b, {black, black, white, black}, b}, 1, 1, {white}},
        {"light edges SE top left", PMLightEdgesSE, {{white, black, black, black}, b, b}, 1, 1, {white}},
        {"light edges NW top left", PMLightEdgesNW, {{white, black, black, black}, b, b}, 1, 1, {black}},
        {"emboss right", PMEmboss, {b, {black, black, white, black}, b}, 1, 1, {black}},
        {"emboss2 right", PMEmboss2, {b, {black, black, white, black}, b}, 1, 1, {white}},
    };
    for (const FilterCase &c : cases) {
        fillFrame(color(), c.frame);
        // The backup has to be taken between the two fills: before the first it would hold the
        // pixels of the previous case, after the second just white.
        project->backupActiveFrameData();
        color()->fill(white); // the current pixels must not count
        prepare(c.mode);
        // 99 is in no expected row, so a pixel that the filter leaves out shows up in the
        // comparison.
        TRow row(c.expected.size(), 99);
        const TRow mask(c.expected.size(), 1);
        handler.applyFilter(row.data(), mask.data(), int32_t(row.size()), c.x, c.y, false);
        EXPECT_EQ(row, c.expected) << c.name;
    }
}

// The last argument picks the source, not the prepared mode: with true the white current frame is
// filtered, with false the black backup, both under additive blur. Uniform frames keep their
// colour when blurred, so the answer names the frame that was read. The middle pixel is masked out
// and keeps 99.
TEST_F(PaintModeHandlerTest, AdditiveFilterReadsThePaintedFrame)
{
    color()->fill(black);
    project->backupActiveFrameData();
    color()->fill(white);
    prepare(PMBlurAdditive);
    TRow row = {99, 99, 99};
    const TRow mask = {1, 0, 1};
    handler.applyFilter(row.data(), mask.data(), 3, 0, 1, true);
    EXPECT_EQ(row, (TRow{white, 99, white}));
    handler.applyFilter(row.data(), mask.data(), 3, 0, 1, false);
    EXPECT_EQ(row, (TRow{black, 99, black}));
}

// Blurring black gives exactly black, but as a result it would turn the pixel transparent. The
// search leaves that index out and takes the closest other entry, 10, 10, 10.
TEST_F(PaintModeHandlerTest, FilterNeverAnswersTheTransparentColor)
{
    layer()->setTransparentColor(black);
    color()->fill(black);
    project->backupActiveFrameData();
    prepare(PMBlur);
    TRow row = {99};
    const TRow mask = {1};
    handler.applyFilter(row.data(), mask.data(), 1, 1, 1, false);
    EXPECT_EQ(row, (TRow{nearBlack}));
}

TEST_F(PaintModeHandlerTest, OtherModesKeepTheLoadedFilter)
{
    prepare(PMEmboss);
    // A copy, so the comparison after the second prepare is with the earlier values and not with
    // the handler's own matrix.
    const TConvolutionMatrix emboss = handler.filter();
    // Matches the middle grey that the emboss cases give for a uniform area.
    EXPECT_EQ(emboss[10], 128);
    prepare(PMPaint);
    EXPECT_EQ(handler.filter(), emboss);
}

} // namespace
