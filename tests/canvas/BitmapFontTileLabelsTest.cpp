#include "canvas/BitmapFontTileLabels.h"

#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FontManager.h"
#include "image/BaseBitmap.h"
#include "image/BitmapFont.h"
#include "image/Frame.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// "!" is 2 x 1: ink (entry 2) and entry 5; entry i of the palette is (i, i, i).
std::unique_ptr<TBitmapFont> makeFont()
{
    TFrame strip;
    EXPECT_TRUE(strip.resize(4, 2));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    strip.setPalette(&table, fpsOverrideBackup);
    strip.fill(0);
    strip.setPixel(0, 0, 9);
    strip.setPixel(3, 0, 9);
    strip.setPixel(1, 1, 2);
    strip.setPixel(2, 1, 5);
    return std::make_unique<TBitmapFont>(QString(), strip, nullptr);
}

TEST(BitmapFontTileLabelsTest, InkTakesTheLabelColourAndOtherEntriesKeepTheirs)
{
    auto font = makeFont();
    TBitmapFontTileIndexTextRenderer renderer(*font);
    EXPECT_EQ(renderer.fontHeight(), 1);
    EXPECT_EQ(renderer.textWidth(QStringLiteral("!!")), 4);
    TBaseBitmap label;
    ASSERT_TRUE(label.resize(5, 1, true));
    for (const uint32_t color : {0xFFFF00FFu, 0xFF969696u}) {
        SCOPED_TRACE(color);
        label.clear();
        renderer.renderText(label, 1, 0, QStringLiteral("!"), TPixel::fromDword(color));
        uint32_t pixels[5] = {};
        label.getPixels(0, 0, 5, pixels);
        EXPECT_EQ(pixels[0], 0u);
        EXPECT_EQ(pixels[1], color);
        EXPECT_EQ(pixels[2], 0xFF050505u);
        EXPECT_EQ(pixels[3], 0u);
    }
    // The font's own palette is untouched.
    EXPECT_EQ((*font->RGBTable())[2].red, 2);
}

TEST(BitmapFontTileLabelsTest, LabelsAreRegisteredOnlyWithASystemFont)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    TProgramTestHome program;
    prepareProjectTestHome(home);
    initializeFileAccessorManager();
    TScriptedDialogService dialogs;
    const TDialogServiceInstaller installer(&dialogs);

    // No system font: reported, and the labels stay without a renderer.
    initializeBitmapFonts();
    EXPECT_EQ(tileIndexTextRenderer(), nullptr);
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    finalizeBitmapFonts();

    const QString systemFont = QDir(getFontsFolder()).filePath(TFontManager::systemFontFileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(KARVELLO_TEST_DATA_DIR) + QStringLiteral("/../../data/fonts/system-font.bmp"),
                            systemFont));
    initializeBitmapFonts();
    ITileIndexTextRenderer *renderer = tileIndexTextRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->fontHeight(), 8);
    EXPECT_EQ(renderer->textWidth(QStringLiteral("65535")), 30);
    finalizeBitmapFonts();
    EXPECT_EQ(tileIndexTextRenderer(), nullptr);
    EXPECT_EQ(fontManager(), nullptr);
    finalizeFileAccessorManager();
}

} // namespace
