// The paint-mode menu, the paint-mode value, opacity and mix controls, and the drawing-option and
// tool keys, driven through the main window's menu items, keys and controls.

#include "FrameColorCommandsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include "canvas/CanvasDrawingFramework.h"
#include "core/ShortCut.h"
#include "core/ToolSettings.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/PaintModeSettings.h"
#include "painting/PenPressureTranslator.h"
#include "tools/CanvasTool.h"
#include "tools/PipetteTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/OverallSettingsPanels.h"
#include "tools/ui/Toolbox.h"
#include "shell/KeyboardShortcuts.h"

namespace {

// The X11 key code of the key between left Shift and Z on ISO keyboards.
constexpr quint32 key102 = 94;

} // namespace

// Runs each command through the fixture and then reads the result back from the objects that hold
// it: the canvas drawing framework, the menu's check marks, the tool manager and the shared
// settings. The paint-mode tests switch the global toggle preference on and off, so its value is
// saved before a test and written back after it.
class PaintModeCommandsTest : public FrameColorCommandsTest {
protected:
    // The preference is saved before the two assertions, so TearDown writes back the real value
    // even when one of them fails. A fatal failure here keeps the test body from running, which is
    // why the tests use paintModeSettings and canvasDrawingFramework() without checking them
    // again.
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        FToggles = preferences.paintModeSelectionToggles;
        ASSERT_NE(paintModeSettings, nullptr);
        ASSERT_NE(canvasDrawingFramework(), nullptr);
    }
    // Runs after a failed test as well, so a test that stops half way does not leave its toggle
    // preference to the next one.
    void TearDown() override
    {
        preferences.paintModeSelectionToggles = FToggles;
        FrameColorCommandsTest::TearDown();
    }

    // Asks the canvas drawing framework and not the menu, so that a test can compare the mode in
    // force with the entry that is checked.
    static TPaintMode mode() { return canvasDrawingFramework()->getPaintMode(); }
    bool checked(const char *item) const { return FForm->menuItem(QString::fromLatin1(item))->isChecked(); }
    // The one checked entry of the paint-mode menu.
    QString checkedMode() const
    {
        // The names are joined without a separator: with two entries checked the result equals no
        // single name, and with none it is empty. Comparing it with one name therefore also proves
        // that no other entry is checked.
        QString names;
        for (QAction *item : FForm->menuItem(QStringLiteral("miPaintMode"))->menu()->actions())
            if (item->isChecked())
                names += item->objectName();
        return names;
    }
    // A press and release of the 102nd key as the window system reports it: the layout's "<" or
    // ">" with the key's own native code.
    void press102(bool shift)
    {
        // Only the character depends on Shift; the native code is the same for both. Shift makes
        // it the key that raises the paint-mode value, and without Shift it lowers it.
        const Qt::Key key = shift ? Qt::Key_Greater : Qt::Key_Less;
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        // The key code goes in as the native scan code, with the native virtual key and native
        // modifiers left at 0. sendEvent delivers at once, so the effect can be checked as soon as
        // the helper returns.
        QKeyEvent press(QEvent::KeyPress, key, modifiers, key102, 0, 0);
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, key102, 0, 0);
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
    }
    static TToolIdentifier activeTool()
    {
        // With no tool manager or no active tool the answer is tlUndefined, so a comparison with a
        // real tool fails in the ordinary way instead of crashing on a null pointer.
        TCanvasTool *tool = toolManager() ? toolManager()->getActiveTool(true) : nullptr;
        return tool ? tool->getId() : tlUndefined;
    }

    // The preference as it was before the test; written in SetUp and read in TearDown.
    bool FToggles = false;
};

// --- paint-mode menu -----------------------------------------------------------------------------

TEST_F(PaintModeCommandsTest, ChoosingTheCurrentModeAgainTogglesBackOnlyWhenThePreferenceSaysSo)
{
    newProject(1);
    struct TStep {
        const char *item;
        TPaintMode expected;
        // Differs from item where a repeated choice toggles back: the third step runs
        // miPaintModeErase while Erase is current, and the check mark has to move to
        // miPaintModePaint.
        const char *checkedItem;
    };
    // Paint, Erase, Erase again goes back to Paint; the previous mode stays Paint, so Erase once
    // more selects Erase.
    const TStep toggling[] = {{"miPaintModePaint", PMPaint, "miPaintModePaint"},
                              {"miPaintModeErase", PMErase, "miPaintModeErase"},
                              {"miPaintModeErase", PMPaint, "miPaintModePaint"},
                              {"miPaintModeErase", PMErase, "miPaintModeErase"},
                              {"miPaintModeSoften", PMLowPass, "miPaintModeSoften"}};
    preferences.paintModeSelectionToggles = true;
    // The order of the steps matters, because each one starts from the mode the step before it
    // left.
    for (const TStep &step : toggling) {
        run(step.item, viaMenu);
        EXPECT_EQ(mode(), step.expected) << step.item;
        EXPECT_EQ(checkedMode(), QString::fromLatin1(step.checkedItem)) << step.item;
    }
    EXPECT_EQ(FForm->getPaintModeText(), QStringLiteral("Soften"));

    // Without the preference choosing the current mode again keeps it (and its check mark).
    preferences.paintModeSelectionToggles = false;
    // Soften is current here, so the first run selects Erase and the second is the repeated
    // choice. With the preference still on, the second run would have left Erase again.
    run("miPaintModeErase", viaMenu);
    run("miPaintModeErase", viaMenu);
    EXPECT_EQ(mode(), PMErase);
    EXPECT_EQ(checkedMode(), QStringLiteral("miPaintModeErase"));
    EXPECT_EQ(FForm->getPaintModeText(), QStringLiteral("Erase"));

    // The function keys reach the same entries.
    run("miPaintModePaint", viaKey);
    EXPECT_EQ(mode(), PMPaint);
    run("miPaintModeErase", viaKey);
    EXPECT_EQ(mode(), PMErase);
    EXPECT_EQ(checkedMode(), QStringLiteral("miPaintModeErase"));
}

TEST_F(PaintModeCommandsTest, MultiShadeNeedsAGradientEnabledForIt)
{
    // Shade is chosen first, so that the refused change to MultiShade has a known mode to stay in.
    // Both the mode and the check mark must remain on Shade.
    TProject *project = newProject(1);
    run("miPaintModeShade", viaMenu);
    run("miPaintModeMultiShade", viaMenu);
    EXPECT_EQ(mode(), PMShade);
    EXPECT_EQ(checkedMode(), QStringLiteral("miPaintModeShade"));
    // Asserted and not merely expected, since the next line reads the first message and needs it
    // to exist.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.gradient.noGradientForMultiShadeAvailable")));

    TGradient *gradient = project->getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    // Enabling the selected gradient is the only change between the refused attempt and the one
    // that succeeds.
    gradient->multiShadeEnabled = true;
    run("miPaintModeMultiShade", viaMenu);
    EXPECT_EQ(mode(), PMMultiShade);
    EXPECT_EQ(checkedMode(), QStringLiteral("miPaintModeMultiShade"));
    // The messages add up over the test, so a count that is still 1 means that the second attempt
    // brought up no new one.
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(PaintModeCommandsTest, ColourCycleModeStartsAtTheGradientsFirstColour)
{
    TProject *project = newProject(1);
    TGradient *gradient = project->getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    // The range 20 to 27, the cycle index 5 and the foreground colour 3 are chosen so that
    // entering the mode has to change something: the index goes back to 0, and the foreground and
    // the brush both move from their old colour to 20.
    gradient->setRange(20, 27);
    gradient->setCycleIndex(5);
    FForm->selectForegroundColor(3, false);
    run("miPaintModeColorCycle", viaMenu);
    EXPECT_EQ(mode(), PMCycle);
    EXPECT_EQ(gradient->currentCycleIndex(), 0);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 20);
    EXPECT_EQ(bitmapBrush()->color(), 20);
}

// The cycle starts at the first slot that has a palette index; without any, the colours stay.
TEST_F(PaintModeCommandsTest, ColourCycleModeStartsAtTheFirstSlotWithAnIndex)
{
    TProject *project = newProject(1);
    // The second case chooses the colour cycle mode while the first has already made it current.
    // With toggling on, that choice would leave the mode instead of entering it again.
    preferences.paintModeSelectionToggles = false;
    const struct {
        const char *name;
        std::vector<int32_t> indices; // -1: an auto slot without index
        int32_t color;
        // The cycle index expected afterwards, counted over the slots including those without an
        // index. For {-1, -1, 30, 40} the first usable slot is 2 and gives colour 30; for {-1, -1}
        // there is none, so the index goes to 0 and the colour stays 3.
        int32_t slot;
    } cases[] = {
        {"leading slots without index", {-1, -1, 30, 40}, 30, 2},
        {"no slot with an index", {-1, -1}, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGradient *gradient = selectedGradientWithSlots(*project, c.indices);
        ASSERT_NE(gradient, nullptr);
        // Index 1 is the expected result of neither case, so an index left untouched would be
        // noticed.
        gradient->setCycleIndex(1);
        FForm->selectForegroundColor(3, false);
        // The brush is checked separately from the shared foreground colour, and the first case
        // leaves it at 30. It is put back to 3 here, because the second case expects to find 3
        // unchanged.
        bitmapBrush()->setColors(3, bitmapBrush()->transparentColor());
        run("miPaintModeColorCycle", viaMenu);
        EXPECT_EQ(mode(), PMCycle);
        EXPECT_EQ(gradient->currentCycleIndex(), c.slot);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.color);
        EXPECT_EQ(bitmapBrush()->color(), c.color);
    }
}

TEST_F(PaintModeCommandsTest, TheValueBoxAndTheMixBoxShowOnlyInTheirModes)
{
    // This project has alpha, which the mix box needs in order to show in the paint mode; the
    // project opened at the end of the test has none.
    newProject(1, 16, 12, true);
    paintModeSettings->Brighten = 30;
    paintModeSettings->Hue = -40;
    paintModeSettings->mixPaintOnAlpha = true;
    struct TCase {
        const char *item;
        bool scale;
        int shown; // the value box, when it shows
        bool mix;
    };
    // Hue is stored as -40 but the box shows 1, so what the box displays and what the setting
    // holds can differ. The check after the loop makes sure that this clamping did not reach the
    // stored value.
    const TCase cases[] = {{"miPaintModeBrighten", true, 30, false},
                           {"miPaintModeShiftHue", true, 1, false}, // below the box's range: shown clamped
                           {"miPaintModePaint", false, 0, true},
                           {"miPaintModeErase", false, 0, false}};
    for (const TCase &c : cases) {
        run(c.item, viaMenu);
        // isVisibleTo tells whether the control would show if the main window did, so the result
        // does not depend on the window being on the screen.
        EXPECT_EQ(FForm->panelPaintModeScale->isVisibleTo(FForm.get()), c.scale) << c.item;
        if (c.scale) {
            EXPECT_EQ(FForm->spinEditPaintModeScale->value(), c.shown) << c.item;
        }
        EXPECT_EQ(FForm->checkBoxMixPaintWhenAlpha->isVisibleTo(FForm.get()), c.mix) << c.item;
    }
    // The shown values did not write back.
    EXPECT_EQ(paintModeSettings->Hue, -40);
    EXPECT_TRUE(FForm->checkBoxMixPaintWhenAlpha->isChecked());

    // Typing writes the current mode's value.
    run("miPaintModeTranslucent", viaMenu);
    // Setting the box from code stands for typing. Translucent must take the 77, while Brighten
    // keeps its 30, which shows that the box writes to the current mode's setting and not to the
    // one it showed earlier.
    FForm->spinEditPaintModeScale->setValue(77);
    EXPECT_EQ(paintModeSettings->Translucent, 77);
    EXPECT_EQ(paintModeSettings->Brighten, 30);

    // The mix box and its key.
    run("miPaintModePaint", viaMenu);
    // The box was checked, so the click turns mixing off; the command then turns it on again, and
    // the box has to follow a change that it did not make itself.
    FForm->checkBoxMixPaintWhenAlpha->click();
    EXPECT_FALSE(paintModeSettings->mixPaintOnAlpha);
    run("shortCutToggleMixPaintWhenAlpha", viaMenu);
    EXPECT_TRUE(paintModeSettings->mixPaintOnAlpha);
    EXPECT_TRUE(FForm->checkBoxMixPaintWhenAlpha->isChecked());

    // Without alpha the mix box stays hidden in the paint mode.
    newProject(1);
    // Paint was already the current mode, so the test goes through Erase to enter it anew in the
    // project without alpha.
    run("miPaintModeErase", viaMenu);
    run("miPaintModePaint", viaMenu);
    EXPECT_FALSE(FForm->checkBoxMixPaintWhenAlpha->isVisibleTo(FForm.get()));
}

// --- paint-mode value keys -----------------------------------------------------------------------

TEST_F(PaintModeCommandsTest, TheValueKeysStepTheCurrentModesValueWithinItsLimits)
{
    newProject(1);
    struct TCase {
        const char *item;
        // A pointer to the member, so that one table can cover settings held in different fields
        // of the same object.
        int32_t TPaintModeSettings::*value;
        int32_t start;
        bool up;
        int32_t expected;
    };
    // At a limit the step is dropped and does not wrap: the halftone slot stays at 7 going up and
    // at 0 going down, and Hue stops at -100 and 100. Inside the range a step changes the value by
    // one, such as 3 to 4, and Hue passes from 0 to -1 where Brighten stops at 0.
    const TCase cases[] = {
        {"miPaintModeHalftone", &TPaintModeSettings::halftonePatternSlot, 7, true, 7},
        {"miPaintModeHalftone", &TPaintModeSettings::halftonePatternSlot, 0, false, 0},
        {"miPaintModeHalftone", &TPaintModeSettings::halftonePatternSlot, 3, true, 4},
        {"miPaintModeShiftHue", &TPaintModeSettings::Hue, -100, false, -100},
        {"miPaintModeShiftHue", &TPaintModeSettings::Hue, 100, true, 100},
        {"miPaintModeShiftHue", &TPaintModeSettings::Hue, 0, false, -1},
        {"miPaintModeSaturation", &TPaintModeSettings::Saturation, -100, false, -100},
        {"miPaintModeBrighten", &TPaintModeSettings::Brighten, 100, true, 100},
        {"miPaintModeBrighten", &TPaintModeSettings::Brighten, 0, false, 0},
        {"miPaintModeTranslucent", &TPaintModeSettings::Translucent, 50, true, 51},
    };
    // The table runs twice, first through the menu items and then through the 102nd key, with
    // Shift for up. Both ways must give the same results.
    for (bool byKey : {false, true}) {
        for (const TCase &c : cases) {
            run(c.item, viaMenu);
            // Written after the mode is chosen and straight into the settings, so each case starts
            // from its own value whatever the case before it left there.
            paintModeSettings.get()->*c.value = c.start;
            if (byKey)
                press102(c.up);
            else
                run(c.up ? "shortCutIncreasePaintModeValue" : "shortCutDecreasePaintModeValue", viaMenu);
            EXPECT_EQ(paintModeSettings.get()->*c.value, c.expected)
                << c.item << " from " << c.start << (byKey ? " by key" : " by menu");
        }
    }
    // The box follows, clamped to what it can show.
    run("miPaintModeBrighten", viaMenu);
    // The box is not told of the 41. It can show 42 only if the key's command refreshes it after
    // stepping the setting.
    paintModeSettings->Brighten = 41;
    press102(true);
    EXPECT_EQ(FForm->spinEditPaintModeScale->value(), 42);

    // Modes without a value change nothing.
    run("miPaintModePaint", viaMenu);
    // Two modes' settings are given values inside their ranges, so that a step applied to either
    // by mistake would show and not be hidden by a limit.
    paintModeSettings->Brighten = 10;
    paintModeSettings->halftonePatternSlot = 2;
    press102(true);
    EXPECT_EQ(paintModeSettings->Brighten, 10);
    EXPECT_EQ(paintModeSettings->halftonePatternSlot, 2);
}

// The value keys' default is the 102nd key, which Qt knows only by the character its layout gives.
TEST_F(PaintModeCommandsTest, TheValueKeysAreThe102ndKeyByItsNativeCode)
{
    struct TCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        quint32 native;
        TShortCut expected;
    };
    // The native code decides before the character does: with key102 even a backslash becomes
    // vkOem102Key, while the same "<" from native code 59 becomes the comma key's shortcut. The
    // last case is the exception, where Shift keeps its own code 0x10 although the native code is
    // key102.
    const TCase cases[] = {
        {Qt::Key_Less, Qt::NoModifier, key102, vkOem102Key},
        {Qt::Key_Greater, Qt::ShiftModifier, key102, TShortCut(scShift | vkOem102Key)},
        {Qt::Key_Backslash, Qt::ControlModifier, key102, TShortCut(scCtrl | vkOem102Key)}, // another layout
        {Qt::Key_Less, Qt::ShiftModifier, 59, TShortCut(scShift | 0xBC)}, // the comma key's "<"
        {Qt::Key_Shift, Qt::ShiftModifier, key102, TShortCut(scShift | 0x10)},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(keyCombinationToShortCut(QKeyCombination(c.modifiers, c.key), c.native), c.expected) << c.key;
    EXPECT_EQ(shortCutToText(vkOem102Key), QStringLiteral("<>"));
    // Writing a shortcut as text and reading it back must give the same value, with and without
    // modifiers. The key's own text is "<>", so the parser has to tell that from the parts that
    // name the modifiers.
    for (TShortCut shortCut : {TShortCut(vkOem102Key), TShortCut(scShift | vkOem102Key),
                               TShortCut(scCtrl | scAlt | vkOem102Key)})
        EXPECT_EQ(textToShortCut(shortCutToText(shortCut)), shortCut) << shortCutToText(shortCut).toStdString();
    // The unshifted key is the default for decreasing, which is why press102(false) steps a value
    // down.
    EXPECT_EQ(keyboardShortcuts()->findByName(QStringLiteral("shortCutDecreasePaintModeValue")).shortCut,
              TShortCut(vkOem102Key));
}

// --- opacity -------------------------------------------------------------------------------------

TEST_F(PaintModeCommandsTest, OpacityStaysWithinOneToAHundred)
{
    newProject(1, 16, 12, true);
    QSpinBox *box = FForm->spinEditOpacityForDrawing;
    EXPECT_EQ(box->value(), 100);
    EXPECT_TRUE(FForm->checkBoxUseOpacity->isChecked());
    struct TCase {
        int32_t requested, expected;
    };
    // Requests outside the range are moved to the nearer end, 150 to 100 and -20 to 1, and 0 also
    // becomes 1. The box and the shared value are both checked, since they have to stay in step.
    for (const TCase c : {TCase{150, 100}, TCase{0, 1}, TCase{-20, 1}, TCase{40, 40}}) {
        FForm->setOpacity(c.requested);
        EXPECT_EQ(box->value(), c.expected) << c.requested;
        EXPECT_EQ(sharedGlobalUIValues->opacity100, c.expected) << c.requested;
    }
    // The pipette sets it through the same command.
    ASSERT_TRUE(pipetteHooks().setOpacity);
    // The loop left the opacity at 40, so a box showing 100 proves both that the hook reached the
    // command and that 150 was clamped on this way too.
    pipetteHooks().setOpacity(150);
    EXPECT_EQ(box->value(), 100);

    run("shortCutIncreaseDrawingOpacity", viaMenu);
    EXPECT_EQ(box->value(), 100);
    run("shortCutDecreaseDrawingOpacity", viaMenu);
    EXPECT_EQ(sharedGlobalUIValues->opacity100, 99);
    FForm->setOpacity(1);
    run("shortCutDecreaseDrawingOpacity", viaMenu);
    EXPECT_EQ(box->value(), 1);

    // Turning opacity off leaves the number alone but takes it out of use: it was last at 1, and
    // yet getOpacity255(true) answers 255, which is full opacity.
    run("shortCutToggleUseOpacityOnPainting", viaMenu);
    EXPECT_FALSE(FForm->checkBoxUseOpacity->isChecked());
    EXPECT_FALSE(sharedGlobalUIValues->useOpacity);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(sharedGlobalUIValues->getOpacity255(true), 255);
    FForm->checkBoxUseOpacity->click();
    EXPECT_TRUE(sharedGlobalUIValues->useOpacity);
    EXPECT_TRUE(box->isEnabled());

    // Without alpha the keys do nothing.
    newProject(1);
    // Setting the opacity directly still works without alpha. 50 is far from both limits, so two
    // increases that took effect would show as 52.
    FForm->setOpacity(50);
    run("shortCutIncreaseDrawingOpacity", viaMenu);
    run("shortCutIncreaseDrawingOpacity", viaMenu);
    EXPECT_EQ(box->value(), 50);
}

// --- drawing options -----------------------------------------------------------------------------

TEST_F(PaintModeCommandsTest, OptionKeysToggleTheirSettingsAndBackAgain)
{
    newProject(1);
    // Checked here because the table below takes the address of one of its members, and SetUp does
    // not cover this pointer.
    ASSERT_NE(shapeFillModeSettings, nullptr);
    struct TToggle {
        const char *item;
        // Points at the live setting, so the same table entry gives the value before and after
        // each run.
        bool *flag;
    };
    const TToggle toggles[] = {
        {"shortCutEnableRealtimeDitherHalftone", &paintModeSettings->ditherWhileDrawing},
        {"shortCutInverseDitherHalftone", &paintModeSettings->ditherInverse},
        {"shortCutPaintTransparencyLockEnabled", &paintModeSettings->transparencyLockEnabled},
        {"shortcutToggleFloodFillIsolationMode", &shapeFillModeSettings->isolated},
        {"shortCutTogglePixelPerfectDrawing", &continuousPaintingSettings.pixelPerfectDrawingEnabled},
        {"shortCutToggleAnimBrushPickup", &brushPickup.pickAnimBrush},
        {"shortCutTogglStampAnimBrush", &globalMiscToolSettings.stampAnimBrush},
        {"shortCutToggleBrushTipSizeOnPressure", &appPresets.penTabletSettings.brushSizePressureSetting.enabled},
        {"shortCutAntiAlias", &appPresets.antiAlias},
    };
    // Only the change is compared, not a fixed value, so it does not matter how a flag starts. The
    // second run also puts the shared setting back as it was.
    for (const TToggle &toggle : toggles) {
        const bool before = *toggle.flag;
        run(toggle.item, viaMenu);
        EXPECT_EQ(*toggle.flag, !before) << toggle.item;
        run(toggle.item, viaMenu);
        EXPECT_EQ(*toggle.flag, before) << toggle.item;
    }
    // Through the keys the default table gives them.
    const bool dither = paintModeSettings->ditherWhileDrawing;
    run("shortCutEnableRealtimeDitherHalftone", viaKey); // Shift+F2
    EXPECT_NE(paintModeSettings->ditherWhileDrawing, dither);
    // Compares two truth values: the label must be in the mode text exactly when dithering is on.
    // This holds whichever way the key has just switched it.
    EXPECT_TRUE(FForm->getPaintModeText().contains(getTextValue(QStringLiteral("STRING_CONST.paintMode.dither.additionalLabel"))) ==
                paintModeSettings->ditherWhileDrawing);
    const bool antiAlias = appPresets.antiAlias;
    run("shortCutAntiAlias", viaKey); // Alt+A
    EXPECT_NE(appPresets.antiAlias, antiAlias);

    // The lock type key on a disabled lock enables it and switches the type in one step.
    paintModeSettings->transparencyLockEnabled = false;
    paintModeSettings->transparencyLockType = tlTransparent;
    // From disabled and tlTransparent, one run gives enabled and tlImage. The next run finds the
    // lock enabled already and only switches the type back.
    run("shortCutPaintTransparencyLockTypeTransparent", viaMenu);
    EXPECT_TRUE(paintModeSettings->transparencyLockEnabled);
    EXPECT_EQ(paintModeSettings->transparencyLockType, tlImage);
    EXPECT_TRUE(FForm->getPaintModeText().endsWith(
        getTextValue(QStringLiteral("STRING_CONST.paintMode.transparencyLockEnabled.imageLocked"))));
    run("shortCutPaintTransparencyLockTypeTransparent", viaMenu);
    EXPECT_EQ(paintModeSettings->transparencyLockType, tlTransparent);

    // Even stepping takes the place of the isometric snap, and the second run has to bring the
    // isometric snap back and not merely turn even stepping off.
    lineSettings.snapType = stIsometric;
    run("shortCutToggleEvenLineStepping", viaMenu);
    EXPECT_EQ(lineSettings.snapType, stEvenStep);
    run("shortCutToggleEvenLineStepping", viaMenu);
    EXPECT_EQ(lineSettings.snapType, stIsometric);

    // The halftone slot keys step the slot within 0..7.
    paintModeSettings->halftonePatternSlot = 7;
    // The slot stops at 7 and does not wrap to 0; the step back then gives 6, so the run at the
    // limit left nothing behind.
    run("shortCutNextHalftonePatternSlot", viaMenu);
    EXPECT_EQ(paintModeSettings->halftonePatternSlot, 7);
    run("shortCutPreviousHalftonePatternSlot", viaMenu);
    EXPECT_EQ(paintModeSettings->halftonePatternSlot, 6);
}

TEST_F(PaintModeCommandsTest, FillModesWrapAndSprayValuesStopAtTheirLimits)
{
    newProject(1);
    struct TFill {
        TShapeFillMode start;
        const char *item;
        TShapeFillMode expected;
    };
    // Here the ends do wrap: next after ftAlignedBrushPattern is ftPaintMode, and previous from
    // ftPaintMode leads back. The two ftOutline cases fix the order at the start of the list as
    // ftPaintMode, ftOutline, ftCircularGradient.
    const TFill fills[] = {{ftAlignedBrushPattern, "shortcutNextFillMode", ftPaintMode},
                           {ftPaintMode, "shortcutPreviousFillMode", ftAlignedBrushPattern},
                           {ftOutline, "shortcutNextFillMode", ftCircularGradient},
                           {ftOutline, "shortcutPreviousFillMode", ftPaintMode}};
    for (const TFill &c : fills) {
        shapeFillModeSettings->fillMode = c.start;
        run(c.item, viaMenu);
        EXPECT_EQ(shapeFillModeSettings->fillMode, c.expected) << c.item << " from " << int(c.start);
    }
    struct TSpray {
        int32_t *value;
        int32_t start;
        const char *item;
        int32_t expected;
    };
    // Pressure runs from 1 to 100 and radius from 1 to 255. In the last case decreasing a stored 0
    // gives 1, so the result is brought into the range even when the step points away from it.
    const TSpray sprays[] = {
        {&appPresets.brushSprayPressure, 100, "shortCutIncreaseSprayPaintPressure", 100},
        {&appPresets.brushSprayPressure, 1, "shortCutDecreaseSprayPaintPressure", 1},
        {&appPresets.brushSprayPressure, 40, "shortCutIncreaseSprayPaintPressure", 41},
        {&appPresets.brushSprayRadius, 1, "shortCutDecreaseSprayPaintRadius", 1},
        {&appPresets.brushSprayRadius, 255, "shortCutIncreaseSprayPaintRadius", 255},
        {&appPresets.brushSprayRadius, 100, "shortCutIncreaseSprayPaintRadius", 101},
        // A stored value outside the range comes back into it.
        {&appPresets.brushSprayRadius, 0, "shortCutDecreaseSprayPaintRadius", 1},
    };
    for (const TSpray &c : sprays) {
        *c.value = c.start;
        run(c.item, viaMenu);
        EXPECT_EQ(*c.value, c.expected) << c.item << " from " << c.start;
    }
}

// --- toolbox and tools ---------------------------------------------------------------------------

TEST_F(PaintModeCommandsTest, TheSymmetryCentreButtonAndKeyChooseThePlacementTool)
{
    newProject(1);
    // Another tool is made active first, so that the button has a change to show. The same is done
    // again before the key is tried.
    run("shortCutPaintContinuous", viaMenu);
    ASSERT_EQ(activeTool(), tlPaintContinuous);
    {
        // The panel has no parent and ends with this block, so the tool is checked after the panel
        // is gone and the choice must not depend on it.
        TFrameSymmetrySettings panel(nullptr);
        panel.btnPlaceSymmetryCenter->click();
    }
    EXPECT_EQ(activeTool(), tlSetSymmetryCenter);

    run("shortCutPaintContinuous", viaMenu);
    run("shortCutSetSymmetryCenterTool", viaKey); // Shift+P
    EXPECT_EQ(activeTool(), tlSetSymmetryCenter);

    // Symmetry on and the snap grid refuse each other.
    run("miSymmetryMode", viaKey); // Shift+G
    EXPECT_TRUE(FForm->toolbox->btnSymmetry->isChecked());
    // With symmetry on, the snap grid is refused: its button stays up and one message appears.
    // Once symmetry is switched off below, the same command succeeds.
    run("shortCutGridSnap", viaMenu);
    EXPECT_FALSE(FForm->toolbox->btnSnapGrid->isChecked());
    EXPECT_EQ(messages().size(), 1u);
    run("miSymmetryMode", viaMenu);
    EXPECT_FALSE(FForm->toolbox->btnSymmetry->isChecked());
    run("shortCutGridSnap", viaMenu);
    EXPECT_TRUE(FForm->toolbox->btnSnapGrid->isChecked());
    // Looks at the project's own grid setting, since the button alone would not show that the grid
    // is in force.
    EXPECT_TRUE(currentProject->lockGrid().Enabled);
}

TEST_F(PaintModeCommandsTest, ToolKeysStepThroughTheirGroups)
{
    newProject(1);
    struct TStep {
        const char *item;
        TToolIdentifier expected;
    };
    // No two neighbouring steps expect the same tool, so a command that did nothing would leave
    // the tool of the step before it and fail.
    const TStep steps[] = {
        {"shortCutFloodFill", tlfloodfill},
        {"shortCutPickStencilFromCanvas", tlStencilDefinition},
        {"shortCutDrawLine", tlline},
        {"shortCutDrawCurve", tlCurve},
        {"shortCutDrawRectangle", tlRectangle},
        {"shortCutDrawFilledRectangle", tlFilledRectangle},
        {"shortCutDrawFilledOval", tlFilledOval},
        {"shortCutPaintDotted", tlPaintDotted},
        {"shortCutPaintContinuous", tlPaintContinuous},
    };
    for (const TStep &step : steps) {
        run(step.item, viaMenu);
        EXPECT_EQ(activeTool(), step.expected) << step.item;
    }
}

TEST_F(PaintModeCommandsTest, StencilKeysChangeTheStencilAsOneUndoStep)
{
    TProject *project = newProject(1);
    ASSERT_NE(project->stencil(), nullptr);
    // The steps are counted from here, so anything that opening the project put into the history
    // does not matter.
    const int32_t steps = history(*project).getCount();
    run("shortCutInvertStencil", viaMenu);
    EXPECT_EQ(history(*project).getCount(), steps + 1);
    // Inverting the new project's stencil sets its entries; the first and last index of a
    // 256-colour palette are looked at, so an inversion that stopped short would be noticed.
    EXPECT_TRUE(project->stencil()->getStencil(0));
    EXPECT_TRUE(project->stencil()->getStencil(255));
    run("shortCutClearStencil", viaMenu);
    EXPECT_EQ(history(*project).getCount(), steps + 2);
    EXPECT_FALSE(project->stencil()->getStencil(0));
}

// The pressure-lock entry presses its own key over the canvas; releasing that key there unlocks.
TEST_F(PaintModeCommandsTest, ThePressureLockHoldsUntilItsKeyIsReleased)
{
    newProject(1);
    TPenPressureTranslator *translator = penPressureTranslator();
    ASSERT_NE(translator, nullptr);
    // Starts unlocked, so the lock found after the command can only come from it.
    translator->setLockPressure(false);
    run("shortCutLockPressure", viaMenu);
    EXPECT_TRUE(translator->lockPressure());
    const TShortCut shortCut = keyboardShortcuts()->findByName(QStringLiteral("shortCutLockPressure")).shortCut;
    // Without a shortcut the key code below would be 0, and the release would not be that of the
    // lock key.
    ASSERT_NE(shortCut, scNone);
    // The low byte holds the key code and the modifier flags lie above it, so the mask leaves the
    // bare key.
    uint16_t key = uint16_t(shortCut & 0xFF);
    // The release goes straight to the canvas with an empty shift state: the key alone has to end
    // the lock, without any modifier being held.
    canvasDrawingFramework()->KeyUp(key, TShiftState{});
    EXPECT_FALSE(translator->lockPressure());
}
