/*
 * Exercises the windows shown around program start: the splash, the first-run choices, the tips,
 * the frame count question and the about box with its scrolling credits. The tests call the timer
 * handlers directly, click the buttons and send key or mouse events, so they need not wait for
 * real timers. Much of what the dialogs read and write is global, so the fixture saves the
 * presets, the tool settings and the ready flag first and puts them back afterwards. The pictures
 * are copied into the test's own program folder, where a test may delete one.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "core/ApplicationState.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/Random.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "image/Frame.h"
#include "shell/ScrollScreen.h"
#include "shell/ui/DlgAboutBox.h"
#include "shell/ui/DlgFrameCount.h"
#include "shell/ui/DlgInitialAppBehaviorDefinition.h"
#include "shell/ui/DlgIntro.h"
#include "shell/ui/DlgStartupTips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <vector>

namespace {

// The shipped pictures, copied into the test's program folder.
void copyIntroPictures()
{
    // The file name is appended directly, so introPictureFolder() has to end with a separator.
    // QFile::copy does not overwrite a file that is already there.
    const QString source = QStringLiteral(KARVELLO_TEST_DATA_DIR "/../../data/intro/");
    QDir().mkpath(introPictureFolder());
    for (const QString &name : QDir(source).entryList({QStringLiteral("*.png")}, QDir::Files))
        QFile::copy(source + name, introPictureFolder() + name);
}

class StartupDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is created, so this check comes
        // before everything else.
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        initializeTextTable();
        FOldPresets = appPresets;
        FOldMisc = globalMiscToolSettings;
        FOldReady = applicationReady;
        copyIntroPictures();
    }
    void TearDown() override
    {
        // The hooks are static and outlive the test. Those set by the tests can refer to local
        // variables of the test body, so they must be gone before another test opens a dialog.
        TDlgIntro::setStepWaitHook({});
        TDlgAboutBox::setHelpIndexHook({});
        appPresets = FOldPresets;
        globalMiscToolSettings = FOldMisc;
        applicationReady = FOldReady;
        finalizeTextTable();
        // The condition never becomes true, so it does not end the call early; events still queued
        // by the closed windows are handled here and not in the next test.
        processEventsUntil([] { return false; }, 3);
    }

    TProgramTestHome FHome;
    TScriptedDialogService dialogs;
    // Declared after dialogs because it keeps a pointer to it: members are destroyed in reverse
    // order, so the installer goes first.
    TDialogServiceInstaller installer{&dialogs};

private:
    TAppPresets FOldPresets;
    TGlobalMiscToolSettings FOldMisc;
    bool FOldReady = false;
};

// Looks at one pixel in the middle row, which stands for the whole pixel column x.
bool isTransparent(const QImage &image, int x)
{
    return image.pixel(x, image.height() / 2) == TDlgIntro::transparentColor;
}

TEST_F(StartupDialogsTest, SplashRevealsTheLogoInAWaveOfSixteenSteps)
{
    TDlgIntro splash;
    // The logo is revealed in columns 16 pixels wide, so 480 pixels make 30 of them, numbered 0 to
    // 29. At step value s, column i shows its right s - i pixels, limited to 0 to 16. Column 29 is
    // complete at 45 - 29 = 16, which is why the wave ends at s = 45.
    ASSERT_EQ(splash.imageLogo->width(), 480);
    std::vector<QImage> shown;
    // Called once per step; the picture is copied so that the steps can be compared after the
    // animation has ended.
    TDlgIntro::setStepWaitHook([&](int32_t) { shown.push_back(splash.maskedBitmap()); });
    splash.runAnimation(true);
    ASSERT_EQ(shown.size(), 16u); // s = 0, 3, ..., 45

    // s = 0: nothing yet.
    for (int x = 0; x < 480; x += 7)
        EXPECT_TRUE(isTransparent(shown[0], x)) << x;
    // s = 3: column 0 shows its right 3 pixels, column 1 two, column 2 one, column 3 none.
    const QImage &second = shown[1];
    // Both values are x positions in the logo. right is the first pixel after the column, and
    // firstVisible equals right when nothing of the column shows yet.
    struct Column {
        int firstVisible;
        int right;
    };
    // The visible parts are 16 - 13 = 3, 32 - 30 = 2, 48 - 47 = 1 and 64 - 64 = 0 pixels wide.
    for (const Column c : {Column{13, 16}, Column{30, 32}, Column{47, 48}, Column{64, 64}}) {
        for (int x = c.right - 16; x < c.right; ++x)
            EXPECT_EQ(isTransparent(second, x), x < c.firstVisible) << x;
    }
    // The last step shows the whole logo.
    EXPECT_EQ(shown.back(), splash.logoBitmap());

    // Hiding runs the same wave back to nothing.
    shown.clear();
    splash.runAnimation(false);
    ASSERT_EQ(shown.size(), 16u);
    for (int x = 0; x < 480; x += 5)
        EXPECT_TRUE(isTransparent(shown.back(), x)) << x;
}

TEST_F(StartupDialogsTest, SplashStaysUntilTheApplicationIsReady)
{
    TDlgIntro::setStepWaitHook([](int32_t) {});
    applicationReady = false;
    showSplashWindow();
    // A QPointer becomes null when its object is deleted, so the end of the test can detect the
    // deletion without touching freed memory.
    QPointer<TDlgIntro> splash = dlgIntro();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(splash->HideTimer->isActive());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // However long start-up takes, the timer's ticks leave it alone.
    for (int tick = 0; tick < 50; ++tick)
        splash->HideTimerTimer();
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(dlgIntro(), splash.data());

    applicationReady = true;
    // With the flag set, one tick is enough. dlgIntro() is null at once, while the window object
    // itself may be deleted later, when events are processed.
    splash->HideTimerTimer();
    EXPECT_EQ(dlgIntro(), nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return splash.isNull(); }));
}

TEST_F(StartupDialogsTest, FirstRunDialogStoresEachChoice)
{
    // dpi and skin are combo box indexes. Skin 0 is the dark one and 1 the light one.
    struct Case {
        bool alt;
        int dpi;
        int skin;
        bool animPainting;
        bool stampAnimBrush;
    };
    const Case cases[] = {{true, 1, 1, true, false}, {false, 2, 0, false, true}, {false, 0, 0, false, false}};
    for (const Case &c : cases) {
        appPresets.initialAppBehaviorDefined = false;
        appPresets.redefineAltKeyUsage = false;
        // The preset starts as the opposite of the choice, so the check after OK fails if the
        // dialog stores nothing.
        appPresets.altPickColorMode = !c.alt;
        TDlgInitialAppBehaviorDefinition dialog;
        dialog.FormShow();
        EXPECT_EQ(dialog.radioButtonAltAsColorPicker->isChecked(), !c.alt);
        // The two boxes start unchecked whatever is stored: the first case leaves animPainting
        // true, and the second still expects an empty box.
        EXPECT_FALSE(dialog.checkBoxPreferAnimPaining->isChecked());
        EXPECT_FALSE(dialog.checkBoxPreferAnimBrushStamping->isChecked());
        (c.alt ? dialog.radioButtonAltAsColorPicker : dialog.radioButtonCtrlAsColorPicker)->setChecked(true);
        dialog.comboBoxDpiSetting->setCurrentIndex(c.dpi);
        dialog.comboBoxSkinning->setCurrentIndex(c.skin);
        dialog.checkBoxPreferAnimPaining->setChecked(c.animPainting);
        dialog.checkBoxPreferAnimBrushStamping->setChecked(c.stampAnimBrush);
        dialog.OKBtn->click();
        EXPECT_EQ(dialog.result(), mrOk);
        EXPECT_EQ(appPresets.altPickColorMode, c.alt);
        // The combo box index is the numeric value of the setting, so reordering either the
        // entries or the enumeration breaks the match.
        EXPECT_EQ(int(preferences.dpiAwareness), c.dpi);
        EXPECT_EQ(preferences.useDarkSkin, c.skin == 0);
        EXPECT_EQ(globalMiscToolSettings.animPainting, c.animPainting);
        EXPECT_EQ(globalMiscToolSettings.stampAnimBrush, c.stampAnimBrush);
        EXPECT_TRUE(appPresets.initialAppBehaviorDefined);
        // This flag makes the next updateShortcutsAtStartup assign the Alt and Ctrl keys according
        // to altPickColorMode.
        EXPECT_TRUE(appPresets.redefineAltKeyUsage);
    }
}

TEST_F(StartupDialogsTest, FirstRunDialogShowsTheStoredChoicesAndComesOnlyOnce)
{
    preferences.dpiAwareness = dpiGdiScaling;
    preferences.useDarkSkin = false;
    appPresets.altPickColorMode = true;
    {
        TDlgInitialAppBehaviorDefinition dialog;
        dialog.FormShow();
        EXPECT_EQ(dialog.comboBoxDpiSetting->currentIndex(), 2);
        EXPECT_EQ(dialog.comboBoxSkinning->currentIndex(), 1);
        EXPECT_TRUE(dialog.radioButtonAltAsColorPicker->isChecked());
        EXPECT_FALSE(dialog.radioButtonCtrlAsColorPicker->isChecked());
    }

    // Closed without OK: nothing stored, it comes again.
    appPresets.initialAppBehaviorDefined = false;
    // Queued before process() is called, because the modal dialog blocks there. The timer then
    // fires inside the dialog's own event loop and closes it.
    QTimer::singleShot(0, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    EXPECT_FALSE(TDlgInitialAppBehaviorDefinition::process());
    EXPECT_FALSE(appPresets.initialAppBehaviorDefined);

    // Once confirmed it is not shown again.
    appPresets.initialAppBehaviorDefined = true;
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = true;
            modal->close();
        }
    });
    // False is also the answer when the dialog is not shown at all, so the shown flag is needed to
    // tell the two cases apart.
    EXPECT_FALSE(TDlgInitialAppBehaviorDefinition::process());
    // Without a modal loop the queued call may still be waiting. It is given the chance to run
    // here, while the shown variable it refers to still exists.
    processEventsUntil([] { return false; }, 2);
    EXPECT_FALSE(shown);
}

TEST_F(StartupDialogsTest, TipsStepThroughFiftyTipsAndWrapAround)
{
    const QStringList keys = startupTipKeys();
    // The numbers run from 1 to 51 with 32 left out, which gives 50 keys.
    ASSERT_EQ(keys.size(), 50);
    EXPECT_FALSE(keys.contains(QStringLiteral("STRING_CONST.tips.tip32")));
    EXPECT_EQ(keys.last(), QStringLiteral("STRING_CONST.tips.tip51"));

    TDlgStartupTips dialog;
    ASSERT_EQ(dialog.tips.size(), 50);
    // A fixed seed makes the random first tip the same in every run; the checks below rely only on
    // its range.
    setRandomSeed(7);
    dialog.FormShow();
    EXPECT_GE(dialog.tipIdx, 0);
    EXPECT_LT(dialog.tipIdx, 50);
    EXPECT_EQ(dialog.LabelText->text(), dialog.tips.at(dialog.tipIdx));
    EXPECT_TRUE(dialog.LabelText->wordWrap());

    // Set directly to the last index but one, so that two clicks cover both the end of the list
    // and the wrap. Index 49 is tip51, because counting starts at tip1 and one number is skipped.
    dialog.tipIdx = 48;
    dialog.BtnNextTip->click();
    EXPECT_EQ(dialog.tipIdx, 49);
    EXPECT_EQ(dialog.LabelText->text(), getTextValue(QStringLiteral("STRING_CONST.tips.tip51")));
    dialog.BtnNextTip->click();
    EXPECT_EQ(dialog.tipIdx, 0);
    EXPECT_EQ(dialog.LabelText->text(), getTextValue(QStringLiteral("STRING_CONST.tips.tip1")));
}

TEST_F(StartupDialogsTest, ClosingTheTipsStoresWhetherTheyComeAgain)
{
    for (const bool show : {false, true}) {
        preferences.showStartupTips = !show;
        TDlgStartupTips dialog;
        // The box is checked on opening even when the preference is off, as in the second pass, so
        // what gets stored is the state of the box at closing.
        EXPECT_TRUE(dialog.CheckBoxShowAtStart->isChecked());
        dialog.CheckBoxShowAtStart->setChecked(show);
        dialog.CloseBtn->click();
        EXPECT_EQ(dialog.result(), mrOk);
        EXPECT_EQ(preferences.showStartupTips, show);
    }
}

TEST_F(StartupDialogsTest, FrameCountIsConfirmedOnlyFromOneTo9999)
{
    TDlgFrameCount dialog;
    EXPECT_EQ(dialog.FrameSpin->value(), 1);
    // Both limits are tested together with their neighbours: 1 and 0, 9999 and 10000.
    const std::pair<int, bool> cases[] = {{1, true},     {9999, true}, {0, false},  {10000, false},
                                          {-5, false},   {250, true},  {123456, false}};
    for (const auto &[value, allowed] : cases) {
        // A spin box clamps a value to its own range. That range must therefore be wider than 1 to
        // 9999, or 0 would turn into 1 and leave OK enabled.
        dialog.FrameSpin->setValue(value);
        EXPECT_EQ(dialog.OKBtn->isEnabled(), allowed) << value;
        // Clears the mrOk of the case before; otherwise 0, which follows 9999, would look
        // confirmed.
        dialog.setResult(0);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return goes to the dialog itself and not to the button, so the key has to respect the
        // limits as well as the disabled button does.
        QApplication::sendEvent(&dialog, &enter);
        EXPECT_EQ(dialog.result() == mrOk, allowed) << value;
    }
}

TEST_F(StartupDialogsTest, ScrollScreenBlendsTheCreditsOverTheWindow)
{
    // A 2 x 2 window of colour index 1 (dark blue), alpha rows 255 and 0, and a 2 x 4 text whose
    // index 0 is its background and index 1 white.
    TFrame screen;
    screen.resize(2, 2);
    TRGBTable8 palette{};
    palette[1] = {0, 0, 100, 0};
    palette[2] = {255, 255, 255, 0};
    screen.setPalette(&palette, fpsOverrideBackup);
    screen.fill(1);
    TFrame alpha;
    alpha.resize(2, 2);
    alpha.setGrayPalette(8);
    alpha.setPixel(0, 0, 255);
    alpha.setPixel(1, 0, 128);
    alpha.setPixel(0, 1, 0);
    alpha.setPixel(1, 1, 255);
    TFrame text;
    text.resize(2, 4);
    text.setPalette(&palette, fpsOverrideBackup);
    text.fill(2);
    // With a scroll position of 1, window row y shows text row y + 1. This pixel therefore belongs
    // to window pixel (1, 1), which is picture pixel (4, 3).
    text.setPixel(1, 2, 0); // background: never drawn
    TFrame textAlpha;
    QImage background(6, 6, QImage::Format_RGB32);
    background.fill(Qt::black);

    // textAlpha goes in empty and comes back in the size of the text, with 0 for background pixels
    // and 255 for the others.
    composeScrollScreen(screen, alpha, text, textAlpha, 1, background, QPoint(3, 2));
    EXPECT_EQ(textAlpha.width(), 2);
    EXPECT_EQ(textAlpha.height(), 4);
    const QRgb white = qRgb(255, 255, 255);
    const QRgb blue = qRgb(0, 0, 100);
    EXPECT_EQ(background.pixel(3, 2), white);                          // alpha 255
    // White at 128 over blue gives 255 * 128 / 255 = 128 for red and green. Blue gets (255 * 128 +
    // 100 * 127) / 255 = 177.8, rounded to 178.
    EXPECT_EQ(background.pixel(4, 2), qRgb(128, 128, 178));            // alpha 128 over blue
    EXPECT_EQ(background.pixel(3, 3), blue);                           // alpha 0
    // The window's alpha is 255 here, so it is the text's own background that lets the blue
    // through.
    EXPECT_EQ(background.pixel(4, 3), blue);                           // text background
    EXPECT_EQ(background.pixel(2, 2), qRgb(0, 0, 0));                  // outside the window
    EXPECT_EQ(textAlpha.getPixel(1, 2), 0);
    EXPECT_EQ(textAlpha.getPixel(0, 1), 255);

    // A window partly outside the picture is cut, not written past its edge.
    composeScrollScreen(screen, alpha, text, textAlpha, 3, background, QPoint(5, 5));
    // At (5, 5) only the window's first pixel lies inside the 6 x 6 picture. It shows text row 3,
    // the last one, at full alpha.
    EXPECT_EQ(background.pixel(5, 5), white);
}

TEST_F(StartupDialogsTest, CreditsScrollToTheirEndAndStop)
{
    TDlgAboutBox box;
    // A missing picture would keep the credits from scrolling, so the test stops here if an error
    // is shown.
    ASSERT_TRUE(box.ErrorLabel->text().isEmpty()) << box.ErrorLabel->text().toStdString();
    EXPECT_EQ(box.size(), QSize(840, 512));
    EXPECT_EQ(box.scrollScreenFrameColor.width(), box.scrollScreenFrameAlpha.width());
    EXPECT_EQ(box.scrollScreenFrameColor.height(), box.scrollScreenFrameAlpha.height());
    EXPECT_TRUE(box.scrollTimer->isActive());
    EXPECT_EQ(box.scrollTimer->interval(), 1000);

    // A short text: its last row reaches the bottom of the window after a few steps.
    const int32_t windowHeight = box.scrollScreenFrameColor.height();
    TFrame shortText;
    // Six rows more than the window keeps the scroll short, whatever the height of the shipped
    // picture.
    shortText.resize(box.scrollTextFrameColor.width(), windowHeight + 6);
    shortText.setPalettes(box.scrollTextFrameColor);
    shortText.fill(1);
    box.scrollTextFrameColor.assign(shortText);
    // Stands for the end of the first second: the handler starts the step timer, which then moves
    // the credits every 70 milliseconds.
    box.scrollTimerTimer();
    EXPECT_TRUE(box.stepTimer->isActive());
    EXPECT_EQ(box.stepTimer->interval(), 70);
    int steps = 1;
    // The limit of 100 ends the loop should scrollStep() never report the end.
    while (box.scrollStep() && steps < 100)
        ++steps;
    // The window height cancels out, which leaves 6 - 1 = 5.
    EXPECT_EQ(box.scrollY, windowHeight + 6 - windowHeight - 1);
    EXPECT_EQ(steps, 5);
    EXPECT_FALSE(box.scrollStep());
    EXPECT_EQ(box.scrollY, 5);

    // A click anywhere closes the box and stops the credits.
    box.scrollY = 0;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(400, 100), QPointF(400, 100), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&box, &release);
    EXPECT_TRUE(box.closeRequested);
    EXPECT_EQ(box.result(), mrOk);
    // scrollY is back at 0 with rows still to come, so the refusal is due to the closing and not
    // to the end of the text.
    EXPECT_FALSE(box.scrollStep());
    EXPECT_EQ(box.scrollY, 0);
}

TEST_F(StartupDialogsTest, AboutBoxMaskKeepsThePictureAndCutsTheKeyColour)
{
    TDlgAboutBox box;
    ASSERT_TRUE(box.ErrorLabel->text().isEmpty()) << box.ErrorLabel->text().toStdString();
    box.show();
    // The picture's corner has the key colour, its middle does not.
    EXPECT_FALSE(box.mask().contains(QPoint(0, 0)));
    // A widget without a mask returns an empty region, which contains no point. The corner check
    // alone would pass then; this one proves that a mask was set.
    EXPECT_TRUE(box.mask().contains(QPoint(box.width() / 2, box.height() / 2)));
}

TEST_F(StartupDialogsTest, AboutBoxWithAMissingPictureShowsTheErrorAndDoesNotScroll)
{
    // Removes only the test's copy, and does so before the box is constructed, since the box has
    // its error text as soon as it exists.
    QFile::remove(introPictureFolder() + QStringLiteral("about.scrolltext.png"));
    TDlgAboutBox box;
    EXPECT_TRUE(box.ErrorLabel->text().contains(QStringLiteral("about.scrolltext.png")));
    // Called by hand, as the start delay would do; without the text picture it must not start the
    // step timer.
    box.scrollTimerTimer();
    EXPECT_FALSE(box.stepTimer->isActive());
    EXPECT_FALSE(box.scrollStep());
    EXPECT_EQ(box.scrollY, 0);

    int helpShown = 0;
    // Counts the requests for the help index. F1 has to work even though the credits could not be
    // loaded.
    TDlgAboutBox::setHelpIndexHook([&] { ++helpShown; });
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&box, &f1);
    EXPECT_EQ(helpShown, 1);
}

} // namespace
