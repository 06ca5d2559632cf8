/*
 * Checks the paint mode options panel and the formula dialog by driving their widgets and
 * handlers, then reading back widgets, shared settings and the log of posted updates. The panel
 * tests share a fixture that builds the panel on top of the common test environment and empties
 * the update log, so counts start at zero. The dialog tests work on local formulas and dialogs; OK
 * is pressed through btnOkClick, whose return value is compared with the formula and the modal
 * result. Errors and questions go through the dialogs of FEnvironment, so an answer must be queued
 * before the click that needs it.
 */
#include "tools/ui/FramePaintModeOptions.h"

#include "ToolOptionsTestSupport.h"
#include "core/DialogService.h"
#include "core/SharedGlobalUIValues.h"
#include "tools/ui/DlgFormulaSettings.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/PaintBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

using namespace tooloptionstest;

namespace {

// The panel is created after the base set-up and destroyed before the base tear-down, so it does
// not outlive the environment it works on.
class PaintModeOptionsTest : public ToolOptionsTestBase {
protected:
    void SetUp() override
    {
        ToolOptionsTestBase::SetUp();
        FPanel = std::make_unique<TFramePaintModeOptions>(nullptr);
        FPanel->initialize();
        // Updates posted while the panel initialises are dropped here, so that the tests count
        // their own updates only.
        FLog->updates.clear();
    }
    void TearDown() override
    {
        FPanel.reset();
        ToolOptionsTestBase::TearDown();
    }
    std::unique_ptr<TFramePaintModeOptions> FPanel;
};

TEST_F(PaintModeOptionsTest, ClickingTheStripSelectsTheSlotWithoutTheLevelHandler)
{
    // Only slot 3 holds 77, so the spin box value below proves that the level of the clicked slot
    // was loaded.
    paintModeSettings->halftonePattern->levels = {1, 2, 3, 77, 5, 6, 7, 8};
    // The click at x = 100 falls in slot 3: the selection then sits at 96 = 3 * 32, which fits
    // slots 32 pixels wide, and 100 / 32 gives 3.
    FPanel->imageHalftonePatternsMouseDown(100);
    EXPECT_EQ(paintModeSettings->halftonePatternSlot, 3);
    EXPECT_EQ(FPanel->spinEditHalftoneScale->value(), 77);
    EXPECT_EQ(FPanel->shapeDitherSelection->x(), 96);
    EXPECT_FALSE(FPanel->timerPatternSettingsUpdate->isActive()); // the level handler did not run
    // The log keeps the posting order, so index 0 must be the announcement before the change and
    // index 1 the notice after it.
    ASSERT_EQ(FLog->updates.size(), 2u);
    EXPECT_TRUE(FLog->updates[0].elements.contains(ueBeforePaintModeSettingUpdate));
    EXPECT_TRUE(FLog->updates[1].elements.contains(uePaintModeSettingUpdate));
}

TEST_F(PaintModeOptionsTest, LevelChangesAreBracketedAndSavedByTheTimerUnlessUnchanged)
{
    const int32_t current = paintModeSettings->getActiveHalfToneLevel256();
    // QSpinBox emits no valueChanged for the value it already shows, so this step also relies on
    // the panel having loaded the current level.
    FPanel->spinEditHalftoneScale->setValue(current); // unchanged: nothing
    EXPECT_TRUE(FLog->updates.empty());
    EXPECT_FALSE(FPanel->timerPatternSettingsUpdate->isActive());
    // The new level has to stay inside the range of the spin box; setValue would clamp it
    // otherwise and the comparison with current + 5 would fail.
    FPanel->spinEditHalftoneScale->setValue(current + 5);
    EXPECT_EQ(paintModeSettings->getActiveHalfToneLevel256(), current + 5);
    EXPECT_EQ(FLog->count(ueBeforePaintModeSettingUpdate), 1);
    EXPECT_EQ(FLog->count(uePaintModeSettingUpdate), 1);
    // Saving is delayed: the setting has changed already, while the timer of 1000 ms has merely
    // been started. The test does not wait for it to fire.
    EXPECT_TRUE(FPanel->timerPatternSettingsUpdate->isActive());
    EXPECT_EQ(FPanel->timerPatternSettingsUpdate->interval(), 1000);
}

TEST_F(PaintModeOptionsTest, InvertingTheHalftoneSwapsTheSlotColoursAtOnce)
{
    sharedGlobalUIValues->setForegroundDrawingColor(1);
    sharedGlobalUIValues->setBackgroundDrawingColor(0);
    uint32_t first = 0;
    uint32_t second = 0;
    FPanel->slotColors(first, second);
    // A deep copy keeps the old picture while the strip is drawn again.
    const QImage before = FPanel->imageHalftonePatterns->canvas().copy();
    // click() toggles the box and emits clicked() as a user would; setChecked() would emit
    // toggled() without clicked().
    FPanel->CheckBoxInverseDither->click();
    EXPECT_TRUE(paintModeSettings->ditherInverse);
    uint32_t invertedFirst = 0;
    uint32_t invertedSecond = 0;
    FPanel->slotColors(invertedFirst, invertedSecond);
    EXPECT_EQ(invertedFirst, second);
    EXPECT_EQ(invertedSecond, first);
    // With two equal slot colours the swap leaves the picture unchanged, so the pictures are
    // compared only when the colours differ.
    if (first != second) {
        EXPECT_NE(FPanel->imageHalftonePatterns->canvas(), before);
    }
    EXPECT_EQ(FLog->count(uePaintModeSettingUpdate), 1);
}

TEST_F(PaintModeOptionsTest, ABrushHoldingATransitionPictureIsRefusedAsPattern)
{
    // The brush is a global that may exist already. The test remembers whether it created it and
    // finalizes it at the end only in that case.
    const bool ownBrush = bitmapBrush() == nullptr;
    if (ownBrush)
        initializeBitmapBrush();
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_TRUE(brush->resize(8, 2, 1, TPlaneTypeSet{fctIndexedColor}));
    TFrame *frame = brush->getFrame(fctIndexedColor, 1);
    TByteArray8 grey;
    // The palette maps every index to the grey of the same value, so the pixel values 0 and 255
    // written below are black and white.
    for (size_t i = 0; i < 256; ++i)
        grey[i] = uint8_t(i);
    frame->setGrayPalette(&grey);
    // Columns 0 to 3 become 0 and columns 4 to 7 become 255, in both rows.
    for (int32_t x = 0; x < 8; ++x)
        for (int32_t y = 0; y < 2; ++y)
            frame->setPixel(x, y, x < 4 ? 0 : 255);
    brush->setCurrentFrameIndex(1);
    const QString before = paintModeSettings->halftonePattern->title();
    const int32_t widthBefore = paintModeSettings->halftonePattern->pattern()->width();
    // Earlier dialog calls are cleared so that the single error counted below belongs to this
    // click.
    FEnvironment.dialogs().clearCalls();
    FPanel->miUseBrushAsPatternClick();
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    // A refusal must leave the old pattern whole: width and title are unchanged and no setting
    // update is posted.
    EXPECT_EQ(paintModeSettings->halftonePattern->pattern()->width(), widthBefore);
    EXPECT_EQ(paintModeSettings->halftonePattern->title(), before);
    EXPECT_EQ(FLog->count(uePaintModeSettingUpdate), 0);
    if (ownBrush)
        finalizeBitmapBrush();
}

TEST_F(PaintModeOptionsTest, ResettingTheLevelsPostsNothing)
{
    // All levels start at 1, so the 240 read from the last slot can only come from the reset.
    paintModeSettings->halftonePattern->levels = {1, 1, 1, 1, 1, 1, 1, 1};
    FPanel->miResetHalftonePatternScalesClick();
    EXPECT_EQ(paintModeSettings->halftonePattern->levels[7], 240);
    EXPECT_TRUE(FLog->updates.empty());
}

TEST_F(PaintModeOptionsTest, DeletingTheActiveFormulaMakesTheFirstActive)
{
    TMathLib *lib = mathLib();
    // The test indexes the second formula and expects one to remain after the deletion, so it must
    // stop here with fewer than two.
    ASSERT_GE(lib->formulas().size(), 2u);
    // This raw pointer stays valid because the formula deleted below is the second one.
    TFormula *first = lib->formulas()[0].get();
    // The second formula becomes active before the list is filled, so that the delete button acts
    // on it and not on the first.
    lib->setFormula(lib->formulas()[1].get());
    FPanel->fillFormulaList();
    // The confirmation is answered in advance, as no user is there to press Yes.
    FEnvironment.dialogs().queueMessageResult(mrYes);
    const size_t count = lib->formulas().size();
    FPanel->btnDeleteFormulaClick();
    EXPECT_EQ(lib->formulas().size(), count - 1);
    EXPECT_EQ(lib->formula(), first);
    EXPECT_EQ(FPanel->comboBoxFormulas->currentIndex(), 0);
}

// --- formula dialog -----------------------------------------------------------------------------

class FormulaDialogTest : public ToolOptionsTestBase {
protected:
    // The enum value is used directly as the tab index, so the order of the pages must match the
    // order of TFormulaType.
    void setPage(TDlgFormulaSettings &dialog, TFormulaType type) { dialog.pageControlFormulaTypes->setCurrentIndex(type); }
};

TEST_F(FormulaDialogTest, RequiredExpressionsPerPage)
{
    struct TCase {
        const char *name;
        TFormulaType type;
        std::vector<std::pair<const char *, const char *>> memos;
        bool accepted;
        const char *focused; // the memo focused on refusal
    };
    // An indexed formula needs its expression, an RGB formula is content with red alone, and an
    // HSB formula without saturation is refused even though hue and brightness are filled in.
    const TCase cases[] = {
        {"indexed empty", ftIndexed, {}, false, "editFormulaIndexed"},
        {"indexed", ftIndexed, {{"editFormulaIndexed", "a + 1"}}, true, nullptr},
        {"rgb with red only", ftRgb, {{"editFormulaRed", "ar"}}, true, nullptr},
        {"rgb without red", ftRgb, {{"editFormulaGreen", "ag"}}, false, "editFormulaRed"},
        {"hsb without saturation", ftHsb, {{"editFormulaHue", "ah"}, {"editFormulaBrightness", "ab"}}, false,
         "editFormulaSaturation"},
        {"hsb complete", ftHsb, {{"editFormulaHue", "ah"}, {"editFormulaSaturation", "as"}, {"editFormulaBrightness", "ab"}},
         true, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new formula and dialog for each case keep text and results of one case out of the
        // next.
        TFormula formula;
        formula.title = QStringLiteral("old");
        TDlgFormulaSettings dialog;
        dialog.formula = &formula;
        dialog.show();
        setPage(dialog, c.type);
        dialog.editTitle->setText(QStringLiteral("new"));
        // Memos are found by object name, so the names in the table must match those set in the
        // dialog.
        for (const auto &[name, text] : c.memos)
            dialog.findChild<QPlainTextEdit *>(QString::fromLatin1(name))->setPlainText(QString::fromLatin1(text));
        FEnvironment.dialogs().clearCalls();
        EXPECT_EQ(dialog.btnOkClick(), c.accepted);
        // The title tells whether the dialog wrote back: "new" after acceptance, still "old" after
        // a refusal.
        EXPECT_EQ(formula.title, c.accepted ? QStringLiteral("new") : QStringLiteral("old"));
        if (c.accepted) {
            EXPECT_EQ(formula.formulaType, c.type);
            EXPECT_EQ(dialog.modalResult(), mrOk);
        } else {
            EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
            // focusWidget() of the dialog does not need an active window. Without any focused
            // child the name becomes empty, and the case fails instead of dereferencing null.
            EXPECT_EQ(dialog.focusWidget() == nullptr ? QString() : dialog.focusWidget()->objectName(),
                      QString::fromLatin1(c.focused));
        }
    }
}

TEST_F(FormulaDialogTest, AnExpressionWithAnErrorKeepsTheDialogOpenAndTheFormulaUnchanged)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a +", ""},      // the left-button expression fails
        {"a + 1", "b +"}, // only the right-button one fails
        {"a / 0", ""},    // evaluation fails
    };
    for (const auto &[left, right] : cases) {
        SCOPED_TRACE(left);
        TFormula formula;
        formula.formulaIndexed = QStringLiteral("a");
        TDlgFormulaSettings dialog;
        dialog.formula = &formula;
        dialog.show();
        dialog.editFormulaIndexed->setPlainText(QString::fromLatin1(left));
        dialog.editRightClickFormulaIndexed->setPlainText(QString::fromLatin1(right));
        FEnvironment.dialogs().clearCalls();
        EXPECT_FALSE(dialog.btnOkClick());
        EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
        EXPECT_EQ(formula.formulaIndexed, QStringLiteral("a"));
        // A modal result of 0 means that the dialog has not been closed.
        EXPECT_EQ(dialog.modalResult(), 0);
    }
}

TEST_F(FormulaDialogTest, ABuiltInFormulaIsRefusedAndTheTestLeavesTheActiveFormula)
{
    TFormula formula;
    formula.builtIn = true;
    formula.formulaIndexed = QStringLiteral("a");
    TDlgFormulaSettings dialog;
    dialog.formula = &formula;
    dialog.show();
    dialog.editFormulaIndexed->setPlainText(QStringLiteral("b"));
    FEnvironment.dialogs().clearCalls();
    // The return value is true here although nothing is stored: the dialog closes, but with
    // mrCancel and one error. Callers must look at the modal result to tell this from an accepted
    // edit.
    EXPECT_TRUE(dialog.btnOkClick());
    EXPECT_EQ(dialog.modalResult(), mrCancel);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_EQ(formula.formulaIndexed, QStringLiteral("a"));

    // Testing a formula must not change which one is active. The lone parenthesis cannot be
    // parsed, so this covers the failing path.
    TFormula *active = mathLib()->formula();
    TFormula broken;
    broken.formulaIndexed = QStringLiteral("(");
    EXPECT_FALSE(TDlgFormulaSettings::testFormula(broken).isEmpty());
    EXPECT_EQ(mathLib()->formula(), active);
}

TEST_F(FormulaDialogTest, GradientOptionsShowOnTheColourPagesOnly)
{
    TDlgFormulaSettings dialog;
    dialog.show();
    const std::pair<TFormulaType, bool> cases[] = {{ftIndexed, false}, {ftRgb, true}, {ftHsb, true}};
    for (const auto &[type, shown] : cases) {
        dialog.pageControlFormulaTypes->setCurrentIndex(type);
        // isHidden() reads the widget's own hidden flag, whereas isVisible() would also depend on
        // its parents being shown.
        EXPECT_EQ(!dialog.checkBoxLimitToGradient->isHidden(), shown);
        EXPECT_EQ(!dialog.ComboBoxDitherMode->isHidden(), shown);
    }
}

} // namespace
