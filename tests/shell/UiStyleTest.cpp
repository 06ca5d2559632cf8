/*
 * Checks that applyUiStyle turns preferences.useDarkSkin into an application style, a palette and
 * the shared colour variables, first for the light skin and then for the dark one. All of these
 * are process-wide, so the fixture saves what it can before each test and puts it back afterwards.
 * A test sets the flag first and then calls applyUiStyle, because the colours follow the flag only
 * through that call.
 */
#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "core/Preferences.h"
#include "core/ui/ToolingForm.h"
#include "shell/SharedUiColors.h"
#include "shell/ui/UiStyle.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

class UiStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        FPreferences = preferences;
        FPalette = QApplication::palette();
        FStyle = QApplication::style()->name();
    }

    // The saved preferences go back last, because the reset to the light colours before it writes
    // useDarkSkin itself.
    void TearDown() override
    {
        QApplication::setStyle(QStyleFactory::create(FStyle));
        QApplication::setPalette(FPalette);
        preferences.useDarkSkin = false;
        applyUiStyle();
        preferences = FPreferences;
    }

    // Red sits in the lowest byte of a colour word and blue in the third: 0xC08600 gives red 0,
    // green 134 and blue 192, so its HSL lightness is (0 + 192) / 2 = 96.
    static int lightness(uint32_t colorWord)
    {
        return QColor(int(colorWord & 0xFF), int(colorWord >> 8 & 0xFF), int(colorWord >> 16 & 0xFF)).lightness();
    }

    TPreferences FPreferences;
    QPalette FPalette;
    QString FStyle;
};

TEST_F(UiStyleTest, LightAndDarkColours)
{
    preferences.useDarkSkin = false;
    applyUiStyle();
    EXPECT_EQ(activeTitleBarColor, 0xC08600u);
    EXPECT_EQ(inactiveTitleBarColor, 0x803838u);
    EXPECT_EQ(activeTitleTextColor, 0xFFFFFFu);
    EXPECT_EQ(timeLineActiveFrameBorderColor, 0x000000u);
    EXPECT_EQ(timeLineActiveFrameDashColor, 0xFFFFFFu);
    EXPECT_EQ(listCurrentEntryHighlightColor, 0xA88437u);
    EXPECT_EQ(frameSelectionHighlightColor, 0x6E5A3Fu);
    EXPECT_EQ(mainWindowAccentColor, 0xEAAC05u);

    preferences.useDarkSkin = true;
    applyUiStyle();
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    // The title bars take the dark palette's colours; the border turns light on the dark strip.
    EXPECT_EQ(activeTitleBarColor & 0xFF, uint32_t(darkUiPalette().color(QPalette::Highlight).red()));
    EXPECT_EQ(activeTitleBarColor >> 16 & 0xFF, uint32_t(darkUiPalette().color(QPalette::Highlight).blue()));
    EXPECT_GT(lightness(activeTitleTextColor), lightness(activeTitleBarColor));
    EXPECT_LT(lightness(workspaceBackgroundColor), 80);
    EXPECT_EQ(timeLineActiveFrameBorderColor, 0xFFFFFFu);
    EXPECT_EQ(timeLineActiveFrameDashColor, 0x000000u);
    EXPECT_EQ(listCurrentEntryHighlightColor, 0xA88437u);
    EXPECT_EQ(mainWindowAccentColor, 0xEAAC05u);
}

} // namespace
