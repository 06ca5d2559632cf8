/*
 * Checks what a filled shape does to one horizontal run of pixels in the different paint modes. A
 * test builds a project, settings and a handler, calls prepare with the mode, then passes colour,
 * alpha and mask rows plus the run's start x and y to apply and compares the rows. The rows are
 * local arrays, so the project's frames matter just where a mode reads them, as blur does. The
 * shared UI values are global: SetUp swaps them out and TearDown puts them back.
 */
#include "core/SharedGlobalUIValues.h"
#include "image/Frame.h"
#include "painting/MathLib.h"
#include "painting/PaintModeFillHandler.h"
#include "painting/PaintModeSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using TRow = std::vector<uint8_t>;

enum : uint8_t {
    black = 0,
    white = 1,
    grey = 2, // 128
    red = 3,
    nearBlack = 8, // 10
};

// Every entry not named above is magenta, far from all of them.
TRGBTable8 testPalette()
{
    TRGBTable8 p{};
    for (TRGBTableEntry &e : p)
        e = {255, 0, 255, 0};
    p[black] = {0, 0, 0, 0};
    p[white] = {255, 255, 255, 0};
    p[grey] = {128, 128, 128, 0};
    p[red] = {255, 0, 0, 0};
    p[nearBlack] = {10, 10, 10, 0};
    return p;
}

// A 4 x 3 project of one frame with the test palette; the fill paints red over black.
class PaintModeFillHandlerTest : public ::testing::Test {
protected:
    // The shared UI values are moved out before resetProject replaces them. The other way round,
    // the values from before the test would be destroyed and TearDown could not restore them.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Sends user-scope INI settings to the temporary directory, so settings objects created
        // later do not touch the real user configuration.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        FSavedUiValues = std::move(sharedGlobalUIValues);
        resetProject();
    }
    void TearDown() override
    {
        // Also runs after tests that did not call initializeMathLib.
        finalizeMathLib();
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }
    // Gives a table case a new handler as well as a new project, so opacity, colours and settings
    // of the case before are gone; a case sets its own after this call. A failed ASSERT in here
    // leaves this helper but not the test that called it.
    void resetProject()
    {
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(4, 3, 1));
        project->getSelectedFramePlane(fctIndexedColor)->fill(black);
        settings = std::make_unique<TPaintModeSettings>();
        handler = std::make_unique<TPaintModeFillHandler>();
        handler->setForegroundColor(red);
        handler->setBackgroundColor(white);
        handler->setOpacity255(255);
        handler->setPaintModeSettings(settings.get());
    }
    TProjectLayer *layer() const { return project->getLayerStack().getActiveLayer(); }
    void enableAlpha() { ASSERT_TRUE(project->enableAlpha(true, 8)); }
    // Comes last in a test's setup, after edit mode, transparent colour, opacity and settings are
    // chosen.
    void prepare(TPaintMode mode, bool inverse = false) { handler->prepare(project.get(), &palette, mode, inverse); }

    // Members are destroyed in reverse order, so the handler goes before the settings and the
    // project whose addresses it was given.
    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TPaintModeSettings> settings;
    std::unique_ptr<TPaintModeFillHandler> handler;
    TRGBTable8 palette = testPalette();
};

} // namespace

// The null alpha row stands for a project without an alpha plane. The third pixel has mask 0 and
// keeps its grey. Full erase is in the list too: as a fill it paints red instead of clearing.
TEST_F(PaintModeFillHandlerTest, ModesWithoutAFillOperationPaintThePlainColour)
{
    const TPaintMode modes[] = {PMPaint,      PMCycle,    PMReplace, PMSmear,     PMBlurAdditive,
                                PMSingleColor, PMFullErase, PMBlend,   PMColorMixin, PMNone};
    for (TPaintMode mode : modes) {
        resetProject();
        prepare(mode);
        TRow color = {black, white, grey, black};
        TRow mask = {1, 1, 0, 1};
        handler->apply(color.data(), nullptr, mask.data(), 4, 0, 1);
        EXPECT_EQ(color, (TRow{red, red, grey, red})) << "mode " << int(mode);
        EXPECT_EQ(mask, (TRow{1, 1, 0, 1})) << "the caller's mask stays, mode " << int(mode);
    }
}

// One frame serves both modes because apply writes to the row arrays. The masked pixel is at x 1,
// with white columns on both sides and black in its own, so 6 of the 9 pixels around it are white:
// the blur must be neither black nor the brush's red.
TEST_F(PaintModeFillHandlerTest, BlurFiltersWhileAdditiveBlurPaints)
{
    TFrame *frame = project->getSelectedFramePlane(fctIndexedColor);
    for (int32_t y = 0; y < 3; ++y) {
        frame->setPixel(0, y, white);
        frame->setPixel(2, y, white);
    }
    // The plain blur takes its source pixels from the backup, so the stripes have to be saved
    // there before the fill.
    project->backupActiveFrameData();
    for (TPaintMode mode : {PMBlur, PMBlurAdditive}) {
        prepare(mode);
        TRow color = {white, black, white, black};
        TRow mask = {0, 1, 0, 0};
        handler->apply(color.data(), nullptr, mask.data(), 4, 0, 1);
        if (mode == PMBlur) {
            EXPECT_NE(color[1], red);
            EXPECT_NE(color[1], black);
        } else {
            EXPECT_EQ(color[1], red);
        }
    }
}

TEST_F(PaintModeFillHandlerTest, AlphaOfAColourAndAlphaEdit)
{
    struct Case {
        const char *name;
        TPaintMode mode;
        bool inverse;
        int32_t opacity;
        TRow expectedAlpha;
        // False means the colour row is not compared, not that it must stay unchanged.
        bool colorPainted;
    };
    // Inverse erase does not scale with the opacity: at 1 of 255 it still takes 200 down to 0,
    // while plain erase at 0 changes nothing.
    const Case cases[] = {
        {"paint raises the alpha to opaque", PMPaint, false, 255, {255, 255, 255, 255}, true},
        {"paint at opacity 0 keeps the alpha", PMPaint, false, 0, {50, 100, 200, 255}, true},
        {"erase at full opacity clears the alpha", PMErase, false, 255, {0, 0, 0, 0}, false},
        {"erase at opacity 0 keeps the alpha", PMErase, false, 0, {50, 100, 200, 255}, false},
        {"inverse erase clears the alpha", PMErase, true, 1, {0, 0, 0, 0}, false},
        {"shade leaves the alpha alone", PMShade, false, 255, {50, 100, 200, 255}, false},
    };
    for (const Case &c : cases) {
        resetProject();
        enableAlpha();
        // Has to follow resetProject, which creates a handler with opacity 255.
        handler->setOpacity255(c.opacity);
        prepare(c.mode, c.inverse);
        // prepare can replace the requested mode, for example paint by erase, and the case would
        // then test a different operation.
        ASSERT_EQ(handler->paintMode(), c.mode) << c.name;
        TRow color = {black, black, black, black};
        TRow alpha = {50, 100, 200, 255};
        TRow mask = {1, 1, 1, 1};
        handler->apply(color.data(), alpha.data(), mask.data(), 4, 0, 0);
        EXPECT_EQ(alpha, c.expectedAlpha) << c.name;
        if (c.colorPainted) {
            EXPECT_EQ(color, (TRow{red, red, red, red})) << c.name;
        }
    }

    // Erasing at half opacity lowers every alpha without clearing it.
    resetProject();
    enableAlpha();
    handler->setOpacity255(128);
    prepare(PMErase);
    TRow color = {black, black, black, black};
    TRow alpha = {50, 100, 200, 255};
    TRow mask = {1, 1, 1, 1};
    handler->apply(color.data(), alpha.data(), mask.data(), 4, 0, 0);
    // Checks bounds instead of exact values, which leaves the rounding open: 50 may end anywhere
    // from 1 to 49.
    for (size_t i = 0; i < alpha.size(); ++i) {
        EXPECT_LT(alpha[i], (TRow{50, 100, 200, 255})[i]) << i;
        EXPECT_GT(alpha[i], 0) << i;
    }
}

// The third pixel is outside the mask, so both rows keep their values there. Full opacity raises
// the masked alphas 50 and 100 to 255 when both planes are edited, but leaves them as they are
// under colour only.
TEST_F(PaintModeFillHandlerTest, PlaneEditModeChoosesTheRows)
{
    struct Case {
        const char *name;
        TPlaneEditMode editMode;
        TRow expectedColor;
        TRow expectedAlpha;
    };
    const Case cases[] = {
        {"colour and alpha", pemColorAndAlpha, {red, red, white}, {255, 255, 50}},
        {"colour only", pemColorOnly, {red, red, white}, {50, 100, 50}},
        // The alpha indices are the edited row: they take the painting colour's index.
        {"alpha only", pemAlphaOnly, {white, white, white}, {red, red, 50}},
    };
    for (const Case &c : cases) {
        resetProject();
        enableAlpha();
        project->getLayerStack().setPlaneEditMode(c.editMode);
        prepare(PMPaint);
        TRow color = {white, white, white};
        TRow alpha = {50, 100, 50};
        TRow mask = {1, 1, 0};
        handler->apply(color.data(), alpha.data(), mask.data(), 3, 0, 0);
        EXPECT_EQ(color, c.expectedColor) << c.name;
        EXPECT_EQ(alpha, c.expectedAlpha) << c.name;
    }
}

// With tlTransparent the pixels at 0 and 2 drop out and the white and grey ones turn red; tlImage
// selects the opposite pixels. If the lock cleared entries in the caller's mask, the comparison
// with four ones would fail.
TEST_F(PaintModeFillHandlerTest, TransparencyLockWorksOnACopyOfTheMask)
{
    struct Case {
        const char *name;
        bool alpha;
        TTransparencyLockType lock;
        TRow expectedColor;
    };
    // Black is the layer's transparent colour; with an alpha plane the first and third pixels
    // have alpha 0 instead.
    const Case cases[] = {
        {"transparent pixels protected", false, tlTransparent, {black, red, black, red}},
        {"only transparent pixels painted", false, tlImage, {red, white, red, grey}},
        {"alpha: transparent pixels protected", true, tlTransparent, {black, red, black, red}},
    };
    for (const Case &c : cases) {
        resetProject();
        if (c.alpha)
            enableAlpha();
        layer()->setTransparentColor(black);
        // Reaches the handler through the pointer it got in resetProject, so no setter call is
        // needed.
        settings->transparencyLockEnabled = true;
        settings->transparencyLockType = c.lock;
        prepare(PMPaint);
        TRow color = {black, white, black, grey};
        TRow alpha = {0, 255, 0, 255};
        TRow mask = {1, 1, 1, 1};
        handler->apply(color.data(), c.alpha ? alpha.data() : nullptr, mask.data(), 4, 0, 0);
        EXPECT_EQ(color, c.expectedColor) << c.name;
        EXPECT_EQ(mask, (TRow{1, 1, 1, 1})) << c.name;
        if (c.alpha) {
            EXPECT_EQ(alpha, (TRow{0, 255, 0, 255})) << c.name;
        }
    }
}

// Red minus red is 0, 0, 0 and gives black even when black is the transparent colour. These two
// modes do not move on to the nearest other colour, as the blur filter does.
TEST_F(PaintModeFillHandlerTest, DifferenceAndTranslucenceOfAFillMayAnswerTheTransparentColour)
{
    struct Case {
        const char *name;
        TPaintMode mode;
        // -1 means that the layer has no transparent colour.
        int32_t transparentColor;
        uint8_t expected;
    };
    // Red over red: the difference is black; half red over red stays red.
    const Case cases[] = {
        {"difference", PMDifference, -1, black},
        {"difference onto the transparent colour", PMDifference, black, black},
        {"translucent", PMTranslucent, -1, red},
        {"translucent onto the transparent colour", PMTranslucent, red, red},
    };
    for (const Case &c : cases) {
        resetProject();
        layer()->setTransparentColor(c.transparentColor);
        settings->Translucent = 50;
        prepare(c.mode);
        TRow color = {red};
        TRow mask = {1};
        handler->apply(color.data(), nullptr, mask.data(), 1, 0, 0);
        EXPECT_EQ(color[0], c.expected) << c.name;
    }
    // Half white over black is the grey between them.
    resetProject();
    settings->Translucent = 50;
    // Replaces the red that resetProject set. White at 50 percent over black is 127.5, closest to
    // the grey at 128; the second pixel is masked out.
    handler->setForegroundColor(white);
    prepare(PMTranslucent);
    TRow color = {black, black};
    TRow mask = {1, 0};
    handler->apply(color.data(), nullptr, mask.data(), 2, 0, 0);
    EXPECT_EQ(color, (TRow{grey, black}));
}

// Results are stored as palette indices without a colour match: 9 and 10 are both magenta here,
// yet stay apart. The run starts at x 0, y 2, giving 0 + 8, 1 + 8 and 2 + 8; the fourth would be
// 11 but is masked out. A brush variable that differs from its counterpart shifts the result by a
// multiple of 100.
TEST_F(PaintModeFillHandlerTest, FormulaBrushVariablesAreThePixelsOwn)
{
    initializeMathLib();
    auto formula = std::make_unique<TFormula>();
    formula->title = QStringLiteral("Position");
    formula->formulaType = ftIndexed;
    // x + 4y when the brush variables equal the pixel's position and the project's size.
    formula->formulaIndexed = QStringLiteral("(bx - x) * 100 + (by - y) * 100 + (bwi - wi) * 100 + (bhe - he) * 100 "
                                             "+ x + 4 * y");
    // Keeps the address before the move, which leaves formula empty; the formula list owns the
    // object from then on.
    TFormula *raw = formula.get();
    mathLib()->formulas().push_back(std::move(formula));
    mathLib()->setFormula(raw);
    prepare(PMFormula);
    TRow color = {black, black, black, black};
    TRow mask = {1, 1, 1, 0};
    handler->apply(color.data(), nullptr, mask.data(), 4, 0, 2);
    EXPECT_EQ(color, (TRow{8, 9, 10, black}));
}
