/*
 * Draws tile labels through a bitmap font's renderer into small bitmaps and reads the pixels back.
 * The first test builds a tiny font in memory, so that exact colours can be compared. The second
 * goes through the program's font start-up twice in a temporary home, once without and once with a
 * system font file, and measures the labels of the real font. The renderer belongs to that
 * start-up: tileIndexTextRenderer() gives one only between a successful initializeBitmapFonts()
 * and finalizeBitmapFonts().
 */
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

#include <set>
#include <vector>

namespace {

// "!" is 2 x 1: ink (entry 2) and entry 5; entry i of the palette is (i, i, i).
std::unique_ptr<TBitmapFont> makeFont()
{
    TFrame strip;
    // Row 0 carries marks of entry 9 in columns 0 and 3, and the glyph lies in row 1 between them,
    // in columns 1 and 2. This is why a strip 2 pixels high gives a font height of 1.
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
    // Two glyphs of 2 pixels, each followed by the labels' 2 pixels of kerning.
    EXPECT_EQ(renderer.textWidth(QStringLiteral("!!")), 8);
    TBaseBitmap label;
    ASSERT_TRUE(label.resize(5, 1, true));
    // One renderer draws both colours in turn, so a colour kept from the first round would show in
    // the second.
    for (const uint32_t color : {0xFFFF00FFu, 0xFF969696u}) {
        SCOPED_TRACE(color);
        label.clear();
        // Drawn from column 1 of 5, the glyph covers columns 1 and 2; columns 0 and 3 must stay
        // clear on either side, the latter being the first kerning pixel.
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
    // The start-up without the font file reports once and leaves no renderer. It is finalized all
    // the same before the next start-up.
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
    // Digits 6 pixels wide, 2 apart.
    EXPECT_EQ(renderer->textWidth(QStringLiteral("65535")), 40);

    // The second digit of a label stands 2 pixels right of the first one's glyph: the digits do
    // not run together.
    TFrame *glyph = nullptr;
    TFrame *alpha = nullptr;
    ASSERT_TRUE(fontManager()->systemFont()->getChar('8', glyph, alpha));
    // The step from one digit to the next: with a glyph 6 pixels wide it is 8, so five digits take
    // 40.
    const int32_t advance = glyph->width() + 2;
    // Gives the columns of a label that hold at least one pixel with nonzero alpha, the top byte
    // of the pixel. The label starts at column 1.
    const auto inkColumns = [renderer](const QString &text) {
        TBaseBitmap label;
        EXPECT_TRUE(label.resize(64, 10, true));
        label.clear();
        renderer->renderText(label, 1, 1, text, TPixel::fromDword(0xFF969696u));
        std::set<int32_t> columns;
        std::vector<uint32_t> row(64);
        for (int32_t y = 0; y < label.getHeight(); ++y) {
            label.getPixels(0, y, 64, row.data());
            for (int32_t x = 0; x < 64; ++x)
                if (row[size_t(x)] >> 24)
                    columns.insert(x);
        }
        return columns;
    };
    const std::set<int32_t> one = inkColumns(QStringLiteral("8"));
    ASSERT_FALSE(one.empty());
    std::set<int32_t> expected = one;
    for (const int32_t x : one)
        expected.insert(x + advance);
    // The second digit must give the same columns moved by the advance, with nothing added or
    // lost.
    EXPECT_EQ(inkColumns(QStringLiteral("88")), expected);
    // A difference of 3 leaves two blank columns: if the first digit's ink ends in column 6 and
    // the second's begins in column 9, columns 7 and 8 are empty.
    EXPECT_GE(*one.begin() + advance - *one.rbegin(), 3) << "no blank columns between the digits";
    finalizeBitmapFonts();
    EXPECT_EQ(tileIndexTextRenderer(), nullptr);
    EXPECT_EQ(fontManager(), nullptr);
    finalizeFileAccessorManager();
}

} // namespace
