/*
 * Checks bitmap font loading from single files, from a folder tree and at program start-up. The
 * helpers build small 8-bit BMP strips byte by byte, so the folder test controls exactly which
 * files are readable. The fixture gives each test a temporary home and the file accessors, and
 * takes down the global font manager before them. The start-up test goes through the global
 * manager and on to brush text drawn with its system font, while the others use loadFont or a
 * manager of their own.
 */
#include "fileio/FontManager.h"

#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "ProjectTestHome.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "image/BitmapFont.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace {

const QString shippedSystemFont =
    QStringLiteral(KARVELLO_TEST_DATA_DIR) + QStringLiteral("/../../data/fonts/system-font.bmp");

// Low byte first, as BMP fields are little-endian whatever the host: 0x0102 is stored as 02 01.
void put16(QByteArray &bytes, uint16_t value)
{
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}

void put32(QByteArray &bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

// An 8-bit BMP as the format defines it: file header, 40-byte info header, 256 palette entries
// (blue, green, red, 0), rows bottom-up padded to 4 bytes. rows are top first.
QByteArray indexedBmp(const std::vector<std::vector<uint8_t>> &rows)
{
    const auto height = uint32_t(rows.size());
    const auto width = uint32_t(rows.front().size());
    // Rounds the width up to a multiple of 4: the 6 pixels of twoGlyphStrip take 8 bytes a row, so
    // its file has 1078 + 3 * 8 = 1102 bytes.
    const uint32_t stride = (width + 3) & ~3u;
    const uint32_t offset = 14 + 40 + 1024;
    QByteArray bytes("BM");
    put32(bytes, offset + stride * height);
    put32(bytes, 0);
    put32(bytes, offset);
    put32(bytes, 40);
    put32(bytes, width);
    // A positive height declares the rows bottom-up, which is why the pixel loop below walks the
    // rows in reverse.
    put32(bytes, height);
    put16(bytes, 1);
    put16(bytes, 8);
    put32(bytes, 0);
    put32(bytes, stride * height);
    put32(bytes, 2835);
    put32(bytes, 2835);
    put32(bytes, 256);
    put32(bytes, 0);
    for (int i = 0; i < 256; ++i)
        bytes.append(char(255 - i)).append(char(i)).append(char(i)).append('\0');
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        for (uint8_t p : *row)
            bytes.append(char(p));
        bytes.append(QByteArray(int(stride - width), '\0'));
    }
    return bytes;
}

// Marker 9 at columns 0 and 3: glyphs "!" (columns 1-2) and the double quote (4-5).
QByteArray twoGlyphStrip()
{
    // The top row only carries the markers, so three rows give glyphs 2 pixels high.
    return indexedBmp({{9, 0, 0, 9, 0, 0}, {1, 1, 2, 0, 3, 3}, {2, 1, 2, 0, 3, 0}});
}

// Creates missing parent folders, as QFile::open does not. It must return void because ASSERT_TRUE
// leaves with a plain return; that ends this helper only, and the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class FontManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeFileAccessorManager();
    }
    void TearDown() override
    {
        // Runs after every test, including those that never start the global manager. The order
        // mirrors the set-up: fonts go before the file accessors.
        finalizeFontManager();
        finalizeFileAccessorManager();
    }

    TProgramTestHome FProgram;
    QTemporaryDir FHome;
};

TEST_F(FontManagerTest, ShippedSystemFontHoldsTheCodesFrom33To126InEntry2)
{
    const QString folder = QFileInfo(shippedSystemFont).absolutePath();
    std::unique_ptr<TBitmapFont> font = TFontManager::loadFont(folder, shippedSystemFont);
    ASSERT_NE(font, nullptr);
    // The name is the path relative to the folder passed to loadFont; a font in a subfolder keeps
    // that part, as in "more/Inner.bmp" below.
    EXPECT_EQ(font->name(), QStringLiteral("system-font.bmp"));
    EXPECT_EQ(font->getCharCount(), 126 - 33 + 1);
    EXPECT_EQ(font->height(), 8);
    EXPECT_EQ(font->transparentColor(), 0);
    EXPECT_FALSE(font->isAlphaEnabled());
    for (int code = 33; code <= 126; ++code) {
        SCOPED_TRACE(code);
        TFrame *glyph = nullptr;
        TFrame *alpha = nullptr;
        ASSERT_TRUE(font->getChar(uint8_t(code), glyph, alpha));
        // Equal widths: labels of as many digits are as wide.
        EXPECT_EQ(glyph->width(), 6);
        int ink = 0;
        for (int32_t y = 0; y < glyph->height(); ++y)
            for (int32_t x = 0; x < glyph->width(); ++x) {
                const uint8_t p = glyph->getPixel(x, y);
                // Palette indices, not colours: 0 is the font's transparent colour and 2 the only
                // ink.
                EXPECT_TRUE(p == 0 || p == 2) << x << "," << y;
                ink += p == 2;
                // The last column keeps glyphs apart.
                if (x == 5) {
                    EXPECT_EQ(p, 0);
                }
            }
        EXPECT_GT(ink, 0);
    }
    // Five glyphs of 6 pixels with nothing added between them: 5 * 6 = 30.
    EXPECT_EQ(font->getTextWidth(QStringLiteral("12345")), 30);
}

TEST_F(FontManagerTest, FontListHoldsTheReadableFontsOfTheFolderAndItsSubfolders)
{
    const QString folder = FHome.filePath(QStringLiteral("fonts"));
    writeFile(folder + QStringLiteral("/plain.bmp"), twoGlyphStrip());
    writeFile(folder + QStringLiteral("/more/Inner.bmp"), twoGlyphStrip());
    // The alpha plane of plain.bmp: a companion, never a font of its own.
    writeFile(folder + QStringLiteral("/plain.alpha.bmp"), twoGlyphStrip());
    // Damaged files are left out.
    writeFile(folder + QStringLiteral("/garbage.bmp"), QByteArray(300, '\x5A'));
    writeFile(folder + QStringLiteral("/empty.bmp"), QByteArray());
    QByteArray truncated = twoGlyphStrip();
    // Keeps the 54 header bytes and 6 bytes of the palette, so the header is whole but no pixel
    // data follows.
    truncated.truncate(60);
    writeFile(folder + QStringLiteral("/truncated.bmp"), truncated);
    // A header claiming a strip far wider than any frame.
    QByteArray huge = twoGlyphStrip();
    const uint32_t width = 5000000;
    // The width field sits at byte 18, after the 14-byte file header and the 4-byte size of the
    // info header. Only the claim changes; the file stays 1102 bytes long.
    std::memcpy(huge.data() + 18, &width, 4);
    writeFile(folder + QStringLiteral("/huge.bmp"), huge);
    writeFile(folder + QStringLiteral("/readme.txt"), QByteArray("not a font"));

    TFontManager manager;
    EXPECT_FALSE(manager.fontsLoaded());
    manager.readFontFiles(folder);
    ASSERT_TRUE(manager.fontsLoaded());
    QStringList names;
    for (const auto &font : manager.fontList())
        names.append(font->name());
    EXPECT_EQ(names, (QStringList{QStringLiteral("more/Inner.bmp"), QStringLiteral("plain.bmp")}));
    // Index 1 relies on the order checked just above. The reference must not be used after the
    // second readFontFiles, which empties the list.
    const TBitmapFont &plain = *manager.fontList()[1];
    EXPECT_EQ(plain.getCharCount(), 2);
    EXPECT_EQ(plain.height(), 2);
    EXPECT_EQ(plain.transparentColor(), 0);

    // Reading again starts over: an emptied folder gives an empty list.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    manager.readFontFiles(folder);
    EXPECT_TRUE(manager.fontList().empty());
    // The flag follows the list, not the call: a read that finds no font leaves it false.
    EXPECT_FALSE(manager.fontsLoaded());
}

TEST_F(FontManagerTest, StartUpLoadsTheSystemFontAndReportsADamagedOneOnce)
{
    TScriptedDialogService dialogs;
    // Declared after dialogs, so it is destroyed first and never outlives the service it points
    // to.
    const TDialogServiceInstaller installer(&dialogs);
    const QString systemFont = QDir(getFontsFolder()).filePath(TFontManager::systemFontFileName());

    writeFile(systemFont, QByteArray("BM broken"));
    initializeFontManager();
    ASSERT_NE(fontManager(), nullptr);
    EXPECT_EQ(fontManager()->systemFont(), nullptr);
    // ASSERT rather than EXPECT, because calls()[0] is read next and needs an entry.
    ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(dialogs.calls()[0].message.text, getTextValue(QStringLiteral("STRING_CONST.error.systemFontNotFound")));
    EXPECT_EQ(dialogs.calls()[0].message.dlgType, mtError);
    // A second start-up pass keeps the manager and says nothing more.
    initializeFontManager();
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    // Needed before the second half: initializeFontManager keeps an existing manager, so the good
    // file would not be tried otherwise.
    finalizeFontManager();
    EXPECT_EQ(fontManager(), nullptr);
    EXPECT_EQ(bitmapFontTextRenderer(), nullptr);

    dialogs.clearCalls();
    // QFile::copy refuses to overwrite, so the damaged file has to go first.
    QFile::remove(systemFont);
    ASSERT_TRUE(QFile::copy(shippedSystemFont, systemFont));
    initializeFontManager();
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);
    ASSERT_NE(fontManager()->systemFont(), nullptr);
    EXPECT_EQ(fontManager()->systemFont()->getCharCount(), 94);

    // Text brushes in bitmap fonts are made by the font renderer now.
    ASSERT_NE(bitmapFontTextRenderer(), nullptr);
    TBitmapBrush brush;
    TTextMemo memo;
    memo.lines = QStringList{QStringLiteral("Ab"), QStringLiteral("c")};
    memo.alignment = taRightJustify;
    TBitmapFont &font = *fontManager()->systemFont();
    // Changes the manager's own font, not a copy. With 1 pixel between lines, two lines of 8 give
    // the height 8 + 1 + 8 = 17; the longer line "Ab" gives the width 2 * 6 = 12.
    font.setLineDistance(1);
    ASSERT_EQ(brush.createText(memo, font), QString());
    EXPECT_EQ(brush.width(), 12);
    EXPECT_EQ(brush.height(), 17);
    // Too wide for a brush: the error comes back and the brush stays as it was.
    memo.lines = QStringList{QString(6000, QLatin1Char('W'))};
    // At 6 pixels a glyph, the line would need 6000 * 6 = 36000 pixels.
    EXPECT_EQ(brush.createText(memo, font), getTextValue(QStringLiteral("STRING_CONST.0230")));
    EXPECT_EQ(brush.width(), 12);
}

} // namespace
