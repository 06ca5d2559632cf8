/*
 * Drives the single colour dialog through its own widgets and compares the colour slots, the
 * listener calls, the history and the stored settings with expected values. Most tests open it
 * without a modal loop through openDialog, work the controls and read the result back with
 * mainColor; the listener's calls collect in FCalls when a test runs the update timer by hand. The
 * tests of the entry points and hooks need the modal form, so they queue a zero timer that answers
 * the dialog from inside its loop. Colours are 0xRRGGBB words in the tests, and platform turns
 * them into the byte order the dialog takes and returns.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ClipboardUtils.h"
#include "commands/ui/DlgSingleColorEdit.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/ui/BaseForm.h"
#include "core/ui/UiUtils.h"
#include "image/ColorProcessing.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"
#include "tools/PipetteTool.h"

namespace {

// One call of the dialog's updateListener, with the three channels packed into one 0xRRGGBB word.
// The index is -1 when no palette entry is being edited.
struct TListenerCall {
    int32_t colorRGB;
    int32_t index;
};

// Platform colour word (red in the low byte) of an RGB word.
uint32_t platform(int32_t colorRGB)
{
    // 0x112233 becomes 0x332211. White and black read the same in both orders, so they cannot show
    // a missing conversion.
    return TColorProcessing::RGBToBGR(uint32_t(colorRGB));
}

// Hands the event straight to the widget, without the event queue or a search for the widget under
// the pointer, so local may lie outside the target. A release reports no held button, as Qt does;
// for a move the button counts as held, which makes it a drag, and Qt::NoButton makes it a plain
// hover.
void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void clickAt(QWidget *target, const QPoint &local, Qt::MouseButton button = Qt::LeftButton)
{
    sendMouse(target, QEvent::MouseButtonPress, local, button);
    sendMouse(target, QEvent::MouseButtonRelease, local, button);
}

class DlgSingleColorEditTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
    }
    void TearDown() override
    {
        // Done after each test, even one that registered nothing, so that hooks cannot reach the
        // next test.
        unregisterColorEditorHooks();
        // The dialogs are locals of the test bodies and already gone here, so none is left holding
        // the project.
        FProject.reset();
        WidgetTestFixture::TearDown();
    }

    // A project whose channels hold redBits, greenBits and blueBits.
    TProject *project(int32_t redBits, int32_t greenBits = 8, int32_t blueBits = 8)
    {
        // Replaces the project of an earlier call and frees it, so a dialog opened on that one
        // must be destroyed before this is called again.
        FProject = createHistoryTestProject(1, 1, 4, 4, false);
        FProject->projectSettings()->setChannels(TChannelBitDepthSettings{redBits, greenBits, blueBits, 8});
        return FProject.get();
    }

    std::unique_ptr<TDlgSingleColorEdit> openDialog(TProject *project, int32_t colorRGB,
                                                    const QString &picks = QStringLiteral("colorEdit.picks.general"))
    {
        // Without a project the dialog works independently: no palette index and full 8-bit
        // channels. The listener is set before the colour, because setting the colour can already
        // schedule a call. It captures the fixture, which outlives the dialogs.
        auto dialog = std::make_unique<TDlgSingleColorEdit>(nullptr, project, picks);
        dialog->updateListener = [this](uint8_t r, uint8_t g, uint8_t b, int32_t index) {
            FCalls.push_back({TColorProcessing::RGBToColorRGB(r, g, b), index});
        };
        dialog->setSelectedColor(platform(colorRGB));
        dialog->show();
        return dialog;
    }

    // Lets the listener timer run if it is due.
    static void fireListenerTimer(TDlgSingleColorEdit &dialog)
    {
        // The slot is called directly, so no test has to wait for the interval. An idle timer is
        // left alone, as it would not have fired by itself either.
        if (dialog.timerConnectedProjectUpdateTimer->isActive())
            dialog.timerConnectedProjectUpdateTimerTimer();
    }

    // The result is a 0xRRGGBB word, so shifting it right by 16 leaves red and masking it with
    // 0xFFFF leaves green and blue.
    static int32_t mainColor(const TDlgSingleColorEdit &dialog)
    {
        return dialog.slotStates().mainColorSlot.getColorRGB();
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::vector<TListenerCall> FCalls;
};

TEST_F(DlgSingleColorEditTest, RedSpinStepsAndTypedValuesFollowTheBitDepth)
{
    auto dialog = openDialog(project(5), 0xF60000); // 246 is a 5-bit level
    ASSERT_EQ(mainColor(*dialog) >> 16, 246);
    // A step moves by one level of the channel, not by one unit: with 5 bits the levels run from 0
    // to 31, level 30 is 30 * 255 / 31 = 246 and the next one is 255.
    dialog->rgbSpins[0]->stepBy(1);
    EXPECT_EQ(mainColor(*dialog) >> 16, 255);
    EXPECT_EQ(dialog->rgbSpins[0]->value(), 255);
    dialog->rgbSpins[0]->stepBy(-1);
    EXPECT_EQ(mainColor(*dialog) >> 16, 246);
    EXPECT_EQ(dialog->rgbSpins[0]->value(), 246);
    // 200 belongs to level 200 / 8 = 25, and 25 * 255 / 31 rounded down is 205, CD in hex. The
    // slot, the hex text and the bar take the reduced value.
    dialog->rgbSpins[0]->setValue(200); // typed
    EXPECT_EQ(mainColor(*dialog) >> 16, 205);
    EXPECT_EQ(dialog->rgbSpins[0]->value(), 200); // the control being worked is left alone
    EXPECT_EQ(dialog->EditRGB->text(), QStringLiteral("CD0000"));
    EXPECT_EQ(dialog->rgbBars[0]->value(), 205);
}

TEST_F(DlgSingleColorEditTest, ScrollBarArrowsAndPagesAddTheBitStep)
{
    auto dialog = openDialog(nullptr, 0x640000); // red 100
    QScrollBar *red = dialog->rgbBars[0];
    // A single step is worth 2 and a page 40 here, so red goes 100, 102, 142 and back to 140. The
    // spin box follows because it is not the control being worked.
    red->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(mainColor(*dialog) >> 16, 102);
    red->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(mainColor(*dialog) >> 16, 142);
    red->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(mainColor(*dialog) >> 16, 140);
    EXPECT_EQ(dialog->rgbSpins[0]->value(), 140);
}

TEST_F(DlgSingleColorEditTest, DraggingLeftOfTheRedStripGivesZeroAtEveryDepth)
{
    for (const int32_t bits : {8, 5, 2}) {
        // Lives for one round only, so it is gone before the next call of project frees the
        // project it was opened on.
        auto dialog = openDialog(project(bits), 0xC08040);
        TColorStrip *strip = dialog->rgbStrips[0];
        // The press in the middle starts the drag with a red above zero, so the zero checked below
        // can only come from the move.
        sendMouse(strip, QEvent::MouseButtonPress, QPoint(strip->width() / 2, 2), Qt::LeftButton);
        EXPECT_GT(mainColor(*dialog) >> 16, 0) << bits;
        // The point lies 30 pixels left of the strip; the position has to be limited to the
        // strip's start and must not give a negative red.
        sendMouse(strip, QEvent::MouseMove, QPoint(-30, 2), Qt::LeftButton);
        sendMouse(strip, QEvent::MouseButtonRelease, QPoint(-30, 2), Qt::LeftButton);
        EXPECT_EQ(mainColor(*dialog) >> 16, 0) << bits;
        // Only red has the reduced depth, so green and blue must come through the drag unchanged.
        EXPECT_EQ(mainColor(*dialog) & 0xFFFF, TColorProcessing::rebit(0x80, 8) << 8 | 0x40) << bits;
    }
}

TEST_F(DlgSingleColorEditTest, HexTextIsPaddedAndShownInFullOnLeaving)
{
    auto dialog = openDialog(nullptr, 0x102030);
    // Missing digits are filled with zeros on the right: ABC becomes ABC000, with green C0 = 192,
    // and not AABBCC as in the short notation of CSS. The text itself stays as typed, or it would
    // change under the user's hands.
    dialog->EditRGB->setText(QStringLiteral("ABC"));
    EXPECT_EQ(mainColor(*dialog), 0xABC000);
    EXPECT_EQ(dialog->EditRGB->text(), QStringLiteral("ABC"));
    EXPECT_EQ(dialog->rgbSpins[1]->value(), 192);
    // setText does not emit this signal, so leaving the field is played by hand.
    emit dialog->EditRGB->editingFinished();
    EXPECT_EQ(dialog->EditRGB->text(), QStringLiteral("ABC000"));

    // With 5 bits every channel is reduced.
    auto reduced = openDialog(project(5, 5, 5), 0);
    // C8 is 200, which 5 bits turn into 205 = CD, as in the red channel test, here for all three
    // channels.
    reduced->EditRGB->setText(QStringLiteral("C8C8C8"));
    EXPECT_EQ(mainColor(*reduced), 0xCDCDCD);
}

TEST_F(DlgSingleColorEditTest, HsbHueBarKeepsSaturationAndBrightnessAsTheUserLeftThem)
{
    auto dialog = openDialog(nullptr, 0xC86432);
    dialog->pageControlEditMode->setCurrentIndex(1);
    // Set saturation and brightness by hand to values the RGB colour would not give back.
    dialog->hsbSpins[1]->setValue(37);
    dialog->hsbSpins[2]->setValue(63);
    const int32_t hue = dialog->hsbSpins[0]->value();
    // Only the hue may change. If saturation and brightness were worked out again from the rounded
    // RGB colour, 37 and 63 could drift with each move of the bar.
    dialog->hsbBars[0]->setValue(hue + 100);
    EXPECT_EQ(dialog->hsbSpins[0]->value(), hue + 100);
    EXPECT_EQ(dialog->hsbSpins[1]->value(), 37);
    EXPECT_EQ(dialog->hsbSpins[2]->value(), 63);
    int32_t r, g, b;
    // The expected colour is built from the numbers shown in the controls, so the slot must be
    // calculated from them too.
    TColorProcessing::HSB2RGB(hue + 100, 37, 63, r, g, b);
    EXPECT_EQ(mainColor(*dialog), TColorProcessing::RGBToColorRGB(r, g, b));
    // The other models follow the new colour.
    int32_t h, s, l;
    TColorProcessing::RGB2HSL(r, g, b, h, s, l);
    EXPECT_EQ(dialog->hslSpins[0]->value(), h);
    EXPECT_EQ(dialog->rgbSpins[0]->value(), r);
}

TEST_F(DlgSingleColorEditTest, ListenerGetsTheInitialColourOnceAndCancelTakesTheEditBack)
{
    auto dialog = openDialog(nullptr, 0x336699);
    // Setting the opening colour has already started the timer; no edit was needed.
    ASSERT_TRUE(dialog->timerConnectedProjectUpdateTimer->isActive());
    fireListenerTimer(*dialog);
    ASSERT_EQ(FCalls.size(), 1u);
    EXPECT_EQ(FCalls[0].colorRGB, 0x336699);
    EXPECT_EQ(FCalls[0].index, -1);
    EXPECT_FALSE(dialog->timerConnectedProjectUpdateTimer->isActive());

    // Shade slots are never sent.
    dialog->radioButtonDarkShadeColor->setChecked(true);
    dialog->EditRGB->setText(QStringLiteral("112233"));
    // Whether or not the timer is due, an edit of a shade slot must not add a call.
    fireListenerTimer(*dialog);
    EXPECT_EQ(FCalls.size(), 1u);
    EXPECT_EQ(dialog->slotStates().darkShadeColorSlot.getColorRGB(), 0x112233);

    dialog->radioButtonMainColor->setChecked(true);
    dialog->EditRGB->setText(QStringLiteral("FF0000"));
    fireListenerTimer(*dialog);
    ASSERT_EQ(FCalls.size(), 2u);
    EXPECT_EQ(FCalls[1].colorRGB, 0xFF0000);

    // The listener last heard FF0000, so Cancel sends the opening colour once more, at once and
    // without the timer. Whoever follows the listener is thereby back at the start.
    dialog->CancelBtn->click();
    ASSERT_EQ(FCalls.size(), 3u);
    EXPECT_EQ(FCalls[2].colorRGB, 0x336699);
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_EQ(dialog->getSelectedColor(), platform(0x336699));
}

TEST_F(DlgSingleColorEditTest, BlackOpeningAndCancelWithoutEditsSendNothing)
{
    // Opening with black gives the listener nothing to hear, unlike any other opening colour used
    // in these tests, so Cancel has nothing to take back.
    auto black = openDialog(nullptr, 0);
    fireListenerTimer(*black);
    EXPECT_TRUE(FCalls.empty());
    black->CancelBtn->click();
    EXPECT_TRUE(FCalls.empty());

    auto dialog = openDialog(nullptr, 0x445566);
    fireListenerTimer(*dialog);
    ASSERT_EQ(FCalls.size(), 1u);
    // The only colour sent was the opening one, so Cancel must not send it a second time.
    dialog->CancelBtn->click();
    EXPECT_EQ(FCalls.size(), 1u);
}

TEST_F(DlgSingleColorEditTest, PaletteIndexOnlyInProjectMode)
{
    auto independent = openDialog(nullptr, 0x101010);
    // Without a project the whole call is ignored, the colour as well as the index.
    independent->setSelectedColorIndex(7, TRGBTableEntry{200, 100, 50, 0});
    EXPECT_EQ(independent->connectedProjectPaletteIndex(), -1);
    EXPECT_EQ(mainColor(*independent), 0x101010);
    EXPECT_EQ(independent->colorEditMode(), cemIndependent);

    // Built here and not by openDialog, which would first set a colour without an index.
    auto dialog = std::make_unique<TDlgSingleColorEdit>(nullptr, project(8), QStringLiteral("colorEdit.picks.general"));
    dialog->updateListener = [this](uint8_t r, uint8_t g, uint8_t b, int32_t index) {
        FCalls.push_back({TColorProcessing::RGBToColorRGB(r, g, b), index});
    };
    dialog->setSelectedColorIndex(7, TRGBTableEntry{200, 100, 50, 0});
    dialog->show();
    EXPECT_EQ(dialog->colorEditMode(), cemProject);
    EXPECT_EQ(dialog->ColLabel->text(), QStringLiteral("7"));
    EXPECT_TRUE(dialog->ColLabel->isVisible());
    EXPECT_FALSE(independent->ColLabel->isVisible());
    fireListenerTimer(*dialog);
    ASSERT_EQ(FCalls.size(), 1u);
    // The entry's 200, 100, 50 are C8, 64 and 32 in hex.
    EXPECT_EQ(FCalls[0].colorRGB, 0xC86432);
    EXPECT_EQ(FCalls[0].index, 7);
}

TEST_F(DlgSingleColorEditTest, PadDragsAreUndoneAndRedoneWithinTheHistory)
{
    auto dialog = openDialog(nullptr, 0x808080);
    TColorImageControl *pad = dialog->padImages[0];
    const QPoint drags[] = {{40, 200}, {120, 180}, {230, 90}};
    std::vector<int32_t> colors;
    for (const QPoint &p : drags) {
        sendMouse(pad, QEvent::MouseButtonPress, p, Qt::LeftButton);
        sendMouse(pad, QEvent::MouseButtonRelease, p, Qt::LeftButton);
        colors.push_back(mainColor(*dialog));
    }
    // The opening colour is the first entry and each press with its release adds one, so three
    // drags make four.
    ASSERT_EQ(dialog->history().count(), 4);
    EXPECT_NE(colors[0], colors[1]);
    for (int i = 0; i < 3; ++i)
        dialog->actionUndo->trigger();
    EXPECT_EQ(mainColor(*dialog), 0x808080);
    // One undo more than there are steps; at the first entry it must change nothing.
    dialog->actionUndo->trigger();
    EXPECT_EQ(mainColor(*dialog), 0x808080);
    for (int i = 0; i < 3; ++i)
        dialog->actionRedo->trigger();
    EXPECT_EQ(mainColor(*dialog), colors[2]);
    EXPECT_EQ(dialog->EditRGB->text(), hexColorText(dialog->slotStates().mainColorSlot));

    // Undo brings the edited slot back with its radio button.
    dialog->radioButtonLightShadeColor->setChecked(true);
    // The light shade slot starts as white, FFFFFF, so a blue of 10 (0A) gives FFFF0A.
    dialog->rgbSpins[2]->setValue(10);
    EXPECT_EQ(dialog->slotStates().lightShadeColorSlot.getColorRGB(), 0xFFFF0A);
    // An entry holds all slots and which one was edited, so this single undo resets the light
    // shade and also returns to the main slot.
    dialog->actionUndo->trigger();
    EXPECT_TRUE(dialog->radioButtonMainColor->isChecked());
    EXPECT_EQ(mainColor(*dialog), colors[2]);
    EXPECT_EQ(dialog->slotStates().lightShadeColorSlot.getColorRGB(), 0xFFFFFF);
}

TEST_F(DlgSingleColorEditTest, HarmoniesFollowTheHueModeOfTheActivePad)
{
    auto dialog = openDialog(nullptr, 0xFF0000);
    // click is used because it also emits clicked, which setChecked does not.
    dialog->checkBoxHarmoniesAndScales->click();
    EXPECT_TRUE(dialog->panelHarmonies->isVisible());
    // On the RGB wheel the opposite of red is cyan; the first square is the main colour itself.
    EXPECT_EQ(collectStripColors(dialog->imageHarmoniesOposite->row(), dialog->imageHarmoniesOposite->rowWidth()),
              (std::vector<int32_t>{0xFF0000, 0x00FFFF}));
    // Changing the pad's tab must rebuild the strips by itself, as the colour stays the same. On
    // this wheel red stands opposite green.
    dialog->pageControlColorPads->setCurrentIndex(2); // red-yellow-blue wheel
    const std::vector<int32_t> ryb =
        collectStripColors(dialog->imageHarmoniesOposite->row(), dialog->imageHarmoniesOposite->rowWidth());
    ASSERT_EQ(ryb.size(), 2u);
    EXPECT_EQ(ryb, TColorProcessing::getHarmonies(255, 0, 0, hmRYBHue, htOposite));
    EXPECT_NE(ryb[1], 0x00FFFF);
    EXPECT_GT((ryb[1] >> 8) & 0xFF, (ryb[1] >> 16) & 0xFF); // a green

    // A square equal to the main colour while a shade slot is edited: back to the main slot.
    dialog->checkBoxShadeScale->click();
    dialog->radioButtonDarkShadeColor->setChecked(true);
    const TColorEditSlotStates before = dialog->slotStates();
    // The point lies in the first square, which equals the main colour. The click only switches
    // the edited slot, and the dark shade, edited until now, must not receive the colour.
    clickAt(dialog->imageHarmoniesOposite, QPoint(5, 5));
    EXPECT_TRUE(dialog->radioButtonMainColor->isChecked());
    EXPECT_TRUE(dialog->slotStates().mainColorSlot.equals(before.mainColorSlot));
    EXPECT_TRUE(dialog->slotStates().darkShadeColorSlot.equals(before.darkShadeColorSlot));
    // Another square is taken by the edited slot; the strips stay as they were.
    clickAt(dialog->imageHarmoniesOposite, QPoint(35, 5));
    // The edited slot is the main one again, so it takes the second square. Rebuilding the strips
    // from the new colour would move the squares away under the pointer.
    EXPECT_EQ(mainColor(*dialog), ryb[1]);
    EXPECT_EQ(collectStripColors(dialog->imageHarmoniesOposite->row(), dialog->imageHarmoniesOposite->rowWidth()),
              ryb);
}

TEST_F(DlgSingleColorEditTest, ShadeScaleSquaresAndCopyingThemToThePaletteText)
{
    auto dialog = openDialog(nullptr, 0x3C78B4);
    dialog->checkBoxShadeScale->click();
    ASSERT_TRUE(dialog->panelExtendedRamp->isVisible());
    // The strip has 2 * steps + 3 squares: 7 for 2 steps and 23 for 10.
    struct Case {
        int32_t steps;
        size_t squares;
    };
    for (const Case c : {Case{2, 7}, Case{10, 23}}) {
        dialog->spinEditNumShadeSteps->setValue(c.steps);
        const std::vector<int32_t> colors =
            collectStripColors(dialog->imageShadeScale->row(), dialog->imageShadeScale->rowWidth());
        EXPECT_EQ(colors.size(), c.squares) << c.steps;
        // Black and white are the shade slots' colours in a dialog where nobody has changed them.
        EXPECT_EQ(colors, shadeScaleColors(dialog->slotStates().mainColorSlot, TRGBEntry{0, 0, 0},
                                           TRGBEntry{255, 255, 255}, 90, 90, c.steps, csRGB))
            << c.steps;
    }
    // Copying puts the distinct colours in strip order as palette entries 0, 1, 2, ...
    dialog->FImageOpeningPopupMenu = dialog->imageShadeScale;
    // The action works on the strip whose popup menu was opened; no menu opens here, so the member
    // is set by hand beforehand.
    dialog->menuItemCopyColors->trigger();
    const std::vector<int32_t> colors =
        collectStripColors(dialog->imageShadeScale->row(), dialog->imageShadeScale->rowWidth());
    EXPECT_EQ(TClipboardUtils::clipboardText(), TClipboardUtils::rgbColorsText(colors));
    TRGBTable8 base{};
    TRGBTable8 pasted{};
    TBoolArray8 selection{};
    ASSERT_TRUE(TClipboardUtils::parsePaletteSelection(TClipboardUtils::clipboardText(), base, pasted, selection));
    // The last round left 10 steps and so 23 squares. All are distinct and fill the entries 0 to
    // 22, which makes 23 the first one not selected.
    EXPECT_TRUE(selection[22]);
    EXPECT_FALSE(selection[23]);

    // A click on the shade scale edits the main slot with the clicked colour; the scale stays.
    dialog->radioButtonLightShadeColor->setChecked(true);
    // x = 2 falls into the first square, hence colors.front() below. The light shade is being
    // edited at this moment, yet the main slot takes the colour.
    clickAt(dialog->imageShadeScale, QPoint(2, 5), Qt::RightButton);
    EXPECT_TRUE(dialog->radioButtonMainColor->isChecked());
    EXPECT_EQ(mainColor(*dialog), colors.front());
    EXPECT_EQ(collectStripColors(dialog->imageShadeScale->row(), dialog->imageShadeScale->rowWidth()), colors);
}

TEST_F(DlgSingleColorEditTest, PicksAreStoredPerIdentifierOnlyAfterOK)
{
    const QString general = QStringLiteral("colorEdit.picks.general");
    {
        auto dialog = openDialog(nullptr, 0x123456, general);
        EXPECT_EQ(dialog->pickedColors(), defaultPickedColors());
        // A right click stores the edited colour in the pick. The release alone is enough; no
        // press is sent.
        sendMouse(dialog->FPickedColorShapes[5], QEvent::MouseButtonRelease, QPoint(3, 3), Qt::RightButton);
        EXPECT_EQ(dialog->pickedColors()[5], QStringLiteral("123456"));
        dialog->CancelBtn->click();
    }
    {
        auto dialog = openDialog(nullptr, 0x123456, general);
        EXPECT_EQ(dialog->pickedColors()[5], defaultPickedColors()[5]); // cancelled: lost
        // Has to come before the left click on pick 0, which changes the edited colour: afterwards
        // pick 5 would receive FF8080 and not 123456.
        sendMouse(dialog->FPickedColorShapes[5], QEvent::MouseButtonRelease, QPoint(3, 3), Qt::RightButton);
        // A left click takes a pick into the edited slot.
        sendMouse(dialog->FPickedColorShapes[0], QEvent::MouseButtonRelease, QPoint(3, 3), Qt::LeftButton);
        EXPECT_EQ(mainColor(*dialog), 0xFF8080);
        EXPECT_EQ(dialog->EditRGB->text(), QStringLiteral("FF8080"));
        dialog->OKBtn->click();
        EXPECT_EQ(dialog->result(), mrOk);
    }
    auto again = openDialog(nullptr, 0, general);
    EXPECT_EQ(again->pickedColors()[5], QStringLiteral("123456"));
    // Another identifier has its own set, so the pick stored under the general one must not appear
    // here.
    auto rulers = openDialog(nullptr, 0, QStringLiteral("colorEdit.picks.rulers"));
    EXPECT_EQ(rulers->pickedColors(), defaultPickedColors());
}

TEST_F(DlgSingleColorEditTest, ScreenPickUsesTheReaderAndNeverPicksAnUnreadablePixel)
{
    auto dialog = openDialog(nullptr, 0x010203);
    TScreenPixel next{true, 0x4488CC, true};
    // next is captured by reference, so assigning to it later changes what the dialog reads from
    // then on. No real screen pixel is involved.
    dialog->setScreenPixelReader([&next](const QPoint &) { return next; });

    dialog->btnPickColor->click();
    EXPECT_TRUE(dialog->screenColorPickModeActive());
    EXPECT_FALSE(dialog->labelPickingScreenColorInfo->isHidden());
    // A hover without a button only shows the colour under the pointer; the slot changes on the
    // left release.
    sendMouse(dialog.get(), QEvent::MouseMove, QPoint(5, 5), Qt::NoButton);
    EXPECT_TRUE(dialog->labelPickingScreenColorInfo->text().contains(QStringLiteral("4488CC")));
    // The right button ends the pick without a colour.
    sendMouse(dialog.get(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton);
    EXPECT_FALSE(dialog->screenColorPickModeActive());
    EXPECT_TRUE(dialog->labelPickingScreenColorInfo->isHidden());
    EXPECT_EQ(mainColor(*dialog), 0x010203);

    dialog->btnPickColor->click();
    sendMouse(dialog.get(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(mainColor(*dialog), 0x4488CC);
    EXPECT_FALSE(dialog->screenColorPickModeActive());

    // Where nothing outside the program can be read the panel says so, and an unreadable pixel
    // leaves the colour alone instead of picking black.
    next = TScreenPixel{false, 0, false};
    dialog->btnPickColor->click();
    const QString notAvailable =
        getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.info.screenPickNotAvailable"));
    // Every text contains the empty string, so without this check a missing translation would let
    // the next line pass.
    ASSERT_FALSE(notAvailable.isEmpty());
    EXPECT_TRUE(dialog->labelPickingScreenColorInfo->text().contains(notAvailable));
    sendMouse(dialog.get(), QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton);
    // Still the colour of the earlier pick; the 0 in the unreadable pixel must not be taken for
    // black.
    EXPECT_EQ(mainColor(*dialog), 0x4488CC);

    // Escape ends a pick and leaves the dialog open.
    dialog->btnPickColor->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.get(), &escape);
    EXPECT_FALSE(dialog->screenColorPickModeActive());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DlgSingleColorEditTest, EscapeWithoutAScreenPickLeavesTheModalDialogOpen)
{
    registerColorEditorHooks();
    bool stayedOpen = false;
    // Queued first, because editColor returns only after the dialog has closed.
    QTimer::singleShot(0, [&stayedOpen] {
        auto *dialog = qobject_cast<TDlgSingleColorEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->EditRGB->setText(QStringLiteral("0000FF"));
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &escape);
        // Noted before OK is clicked, since that closes the dialog in any case. If Escape had
        // closed it, editColor would return by itself and the check at the end would fail instead
        // of the test hanging.
        stayedOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        if (stayedOpen)
            dialog->OKBtn->click();
    });
    EXPECT_EQ(editColor(platform(0x112233), QStringLiteral("colorEdit.picks.keyFrames")), platform(0x0000FF));
    EXPECT_TRUE(stayedOpen);
}

TEST_F(DlgSingleColorEditTest, SettingsComeBackInTheNextDialog)
{
    {
        // The block ends the dialog's life after OK, so the next one can take its state only from
        // the stored settings.
        auto dialog = openDialog(nullptr, 0x203040);
        dialog->pageControlEditMode->setCurrentIndex(3);
        dialog->pageControlColorPads->setCurrentIndex(1);
        dialog->checkBoxHarmoniesAndScales->click();
        dialog->checkBoxShadeScale->click();
        dialog->spinEditNumShadeSteps->setValue(4);
        dialog->comboBoxShadeColorSpace->setCurrentIndex(4);
        dialog->radioButtonDarkShadeColor->setChecked(true);
        dialog->EditRGB->setText(QStringLiteral("102030"));
        dialog->OKBtn->click();
    }
    const std::unique_ptr<TRegIniFile> ini = openDialogsRegistry();
    // Checks the stored text itself: the second pad tab is kept under a mode name, not as a
    // number.
    EXPECT_EQ(ini->ReadString(QStringLiteral("TDlgCreateProject\\settings"), QStringLiteral("wheelMode"), QString()),
              QStringLiteral("modeRGBWheel"));
    auto dialog = openDialog(nullptr, 0);
    EXPECT_EQ(dialog->pageControlEditMode->currentIndex(), 3);
    EXPECT_EQ(dialog->pageControlColorPads->currentIndex(), 1);
    EXPECT_TRUE(dialog->checkBoxHarmoniesAndScales->isChecked());
    EXPECT_TRUE(dialog->panelHarmonies->isVisible());
    EXPECT_TRUE(dialog->panelExtendedRamp->isVisible());
    EXPECT_EQ(dialog->spinEditNumShadeSteps->value(), 4);
    EXPECT_EQ(dialog->comboBoxShadeColorSpace->currentIndex(), 4);
    // The dialog was opened with black, which sets the main slot only; the dark shade comes from
    // the settings.
    EXPECT_EQ(dialog->slotStates().darkShadeColorSlot.getColorRGB(), 0x102030);
    // Stacked panels: harmonies below the edits, the buttons last.
    EXPECT_GE(dialog->panelHarmonies->y(), dialog->panelColorEdits->geometry().bottom());
    EXPECT_GE(dialog->panelDialogButtons->y(), dialog->panelExtendedRamp->geometry().bottom());

    // An unknown mode text leaves the tab as it is.
    ini->WriteString(QStringLiteral("TDlgCreateProject\\settings"), QStringLiteral("editMode"),
                     QStringLiteral("modeCMYK"));
    // The overwritten text no longer leads to tab 3, so the dialog stays on the tab a new one
    // starts with.
    auto unknown = openDialog(nullptr, 0);
    EXPECT_EQ(unknown->pageControlEditMode->currentIndex(), 0);
}

TEST_F(DlgSingleColorEditTest, EntryPointsAndHooksRunTheModalDialog)
{
    registerColorEditorHooks();
    // Queues the answer for one dialog, so it is called again before each call that opens one. The
    // inner function copies ok and hex, because it runs after this one has returned.
    auto answer = [](bool ok, const QString &hex) {
        QTimer::singleShot(0, [ok, hex] {
            auto *dialog = qobject_cast<TDlgSingleColorEdit *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->EditRGB->setText(hex);
            (ok ? dialog->OKBtn : dialog->CancelBtn)->click();
        });
    };
    answer(true, QStringLiteral("0000FF"));
    EXPECT_EQ(editColor(platform(0x112233), QStringLiteral("colorEdit.picks.keyFrames")), platform(0x0000FF));
    answer(false, QStringLiteral("0000FF"));
    // After Cancel the colour passed in comes back, although the text had been changed.
    EXPECT_EQ(editColor(platform(0x112233), QStringLiteral("colorEdit.picks.keyFrames")), platform(0x112233));

    uint32_t color = platform(0x445566);
    answer(true, QStringLiteral("445566"));
    // The answer tells whether the colour changed, not whether OK was clicked: confirming the same
    // colour gives false.
    EXPECT_FALSE(TColorDialogUtil::selectColor(color));
    answer(true, QStringLiteral("FFFFFF"));
    EXPECT_TRUE(TColorDialogUtil::selectColor(color));
    EXPECT_EQ(color, 0xFFFFFFu);

    // The palette-entry hook previews every change and answers the entry on OK.
    TProject *p = project(8);
    std::vector<TRGBTableEntry> previews;
    TRGBTableEntry entry{10, 20, 30, 0};
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TDlgSingleColorEdit *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->connectedProjectPaletteIndex(), 9);
        dialog->EditRGB->setText(QStringLiteral("A0B0C0"));
        // Run by hand so that the preview is sent before OK closes the dialog, whatever the
        // timer's interval.
        dialog->timerConnectedProjectUpdateTimerTimer();
        dialog->OKBtn->click();
    });
    // Ends the test here if registration did not set the hook, before it is called.
    ASSERT_TRUE(pipetteHooks().editSingleColor);
    EXPECT_TRUE(pipetteHooks().editSingleColor(*p, QStringLiteral("colorEdit.picks.general"), 9, entry,
                                               [&previews](const TRGBTableEntry &e) { previews.push_back(e); }));
    // The entry is both input and output: it went in as 10, 20, 30 and returns with the confirmed
    // colour.
    EXPECT_EQ(entry.red, 0xA0);
    EXPECT_EQ(entry.green, 0xB0);
    EXPECT_EQ(entry.blue, 0xC0);
    // Calling back on an empty vector is undefined, so an empty list has to stop the test first.
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back().red, 0xA0);
}

} // namespace
