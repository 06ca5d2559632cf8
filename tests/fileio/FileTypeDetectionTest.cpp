/*
 * Checks how file types are recognised from content, name and size, for pictures, animations and
 * palettes. Most tests write small made-up files into a temporary folder and ask a
 * TFileAccessorManager for the type id, where an empty id with an empty error means an unknown
 * format and a filled error means the file could not be read. Files made by the real CUT, CEL and
 * PNG writers go through the same detection, and the CUT and CEL ones are also loaded back through
 * the manager. The last test covers the helpers that turn filter texts into dialog filters.
 */
#include "fileio/FileTypeDetection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessorCel.h"
#include "fileio/ImageFileAccessorCut.h"
#include "image/Frame.h"
#include "platform/PngIo.h"

#include <array>
#include <memory>
#include <vector>

namespace {

class FileTypeDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    // Uses EXPECT because ASSERT needs a function returning void. WriteOnly truncates, so a name
    // used by two cases, such as cursor.bin, holds only the newer bytes. The file is closed on
    // return, before the caller examines it.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString file = FHome.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    QTemporaryDir FHome;
};

// The literal's bytes (embedded zeros included) padded with zeros to size, with the given bytes set.
template <size_t N>
QByteArray head(const char (&start)[N], int size = 64, std::vector<std::pair<int, uint8_t>> set = {})
{
    // N counts the literal's closing zero, which is dropped here. Passing the length keeps
    // embedded zeros: "RIFF\0\0\0\0ACON" gives 12 bytes, then 52 zeros up to the default 64.
    QByteArray bytes(start, qsizetype(N - 1));
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    // Set after padding, so a position must lie below the final size: the FLC case needs 4 and 5,
    // the BMP case 28.
    for (const auto &[at, value] : set)
        bytes[at] = char(value);
    return bytes;
}

// An icon directory of count entries, each claiming imageBytes bytes laid one after the other
// behind the directory; the file holds count x 40 bytes of images.
QByteArray iconHead(uint8_t type, uint8_t count, uint32_t imageBytes, uint8_t reserved = 0)
{
    QByteArray bytes;
    // Three 16-bit fields, low byte first: reserved, type (1 icon, 2 cursor) and the number of
    // entries.
    bytes.append(char(reserved)).append('\0').append(char(type)).append('\0').append(char(count)).append('\0');
    const uint32_t directoryEnd = 6 + 16u * count;
    for (uint32_t i = 0; i < count; ++i) {
        // With two entries the directory ends at 6 + 32 = 38, so the images start at 38 and 78 and
        // the file ends at 118.
        const uint32_t offset = directoryEnd + 40 * i;
        // Only the low 16 bits of size and offset are written. That is enough for any count, as
        // the largest offset stays below 6 + 56 * 255 = 14286, but imageBytes must stay below
        // 65536.
        const char entry[16] = {1, 1, 0, 0, 1, 0, 32, 0,
                                char(imageBytes), char(imageBytes >> 8), 0, 0,
                                char(offset), char(offset >> 8), 0, 0};
        bytes.append(entry, 16);
    }
    return bytes + QByteArray(40 * count, '\0');
}

TEST_F(FileTypeDetectionTest, ContentTestsInTheirOrder)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *expected;
    };
    // Byte 28 of a BMP file is the low byte of its bits per pixel. The same bytes are used under
    // two names, to show that the extension decides whether they count as BMP.
    const QByteArray bm = head("BM", 64, {{28, 8}});
    // Pairs of cases differ in one respect. Exif data passes as .jpg but not as .jpeg, and the
    // zero-filled .cel files differ only in length, 128 against 100. In past-end.ico the image
    // would run from 22 to 63 in a file of 62 bytes; short-directory.ico needs 6 + 48 = 54 bytes
    // for its entries and has 30.
    const Case cases[] = {
        {"font.bin", head("\xE1\xE6\xD5\x1A"), "bmf"},
        {"cursor.bin", head("RIFF\0\0\0\0ACON"), "ani"},
        {"movie.bin", head("RIFF\0\0\0\0AVI LIST"), "avi"},
        // Content wins over the name.
        {"x.png", head("GIF89a"), "gif"},
        // A file shorter than the tests is tested against zeros.
        {"tiny", QByteArray("\x0A\x05", 2), "pcx"},
        {"photo.jpeg", head("\xFF\xD8\xFF\xE0\0\x10JFIF"), "jpg"},
        {"exif.jpg", head("\xFF\xD8\xFF\xE1\0\x10" "Exif"), "jpg"},
        {"exif.jpeg", head("\xFF\xD8\xFF\xE1\0\x10" "Exif"), ""},
        {"indexed.bmp", bm, "bmp"},
        {"true.BMP", head("BM", 64, {{28, 24}}), "bmp24"},
        {"bitmap.dat", bm, ""}, // BMP only with its extension
        {"pic.lbm", head("FORM\0\0\0\0ILBM"), "iff"},
        {"pic.iff", head("FORM\0\0\0\0PBM "), "lbm"},
        {"anim.iff", head("FORM\0\0\0\0ANIM"), "iffani"},
        {"sprite.bin", head("SPR"), "spr"},
        {"anim.bin", head("", 128, {{4, 0x12}, {5, 0xAF}}), "flc"},
        {"old.bin", head("", 128, {{4, 0x11}, {5, 0xAF}}), "fli"},
        {"sig.dat", head("\x89PNG\r\n\x1A\n"), "png"}, // header unreadable: "png" stays
        {"image.tga", head("", 64, {{2, 2}}), "tga"},
        {"rle.tga", head("", 64, {{2, 10}}), "tga"},
        // Only a whole icon directory makes an icon, whatever the name.
        {"image.dat", head("", 64, {{2, 2}}), ""},
        {"rle.dat", head("", 64, {{2, 10}}), ""},
        {"icon.dat", iconHead(1, 1, 40), "ico"},
        {"cursor.bin", iconHead(2, 1, 40), "ico"},
        {"two.ico", iconHead(1, 2, 40), "ico"},
        {"none.ico", iconHead(1, 0, 40), ""},
        {"past-end.ico", iconHead(1, 1, 41), ""},
        {"short-directory.ico", iconHead(1, 3, 40).left(30), ""},
        {"reserved.ico", iconHead(1, 1, 40, 1), ""},
        {"halo.cut", head("xyz"), "cut"},
        {"tiles.cel", head("", 128), "gbcel"},
        {"odd.cel", head("", 100), ""},
        {"notes.txt", QByteArray("hello"), ""},
        {"empty.txt", QByteArray(), ""},
    };
    // One manager serves all cases, so the answer for a file must not depend on the files asked
    // about before.
    TFileAccessorManager manager;
    for (const Case &c : cases) {
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        // Starting with a text shows that the call empties the error itself, also when it finds no
        // type.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(manager.determineFileTypeId(file, true, false, error), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(error, QString()) << c.name;
    }
}

// The program's own CUT and CEL files carry no signature; their third byte (a CUT picture's
// height, a CEL tile's third pixel) must not make them icons when they are opened.
TEST_F(FileTypeDetectionTest, OwnCutAndCelFilesOpenThroughTheRegistry)
{
    struct Case {
        const char *name;
        int32_t width, height;
        uint8_t thirdPixel;
        const char *typeId;
    };
    // Each file has 1 or 2 as its third byte, the values an icon directory has there for its type.
    // The height 257 is 0x0101, whose low byte is 1.
    const Case cases[] = {
        {"line.cut", 5, 1, 9, "cut"},
        {"two.cut", 5, 2, 9, "cut"},
        {"tall.cut", 3, 257, 9, "cut"},
        {"one.cel", 8, 8, 1, "gbcel"},
        {"two.cel", 16, 8, 2, "gbcel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = FHome.filePath(QString::fromLatin1(c.name));
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.width, c.height));
        // All other pixels lie in 3 to 9, so in the CEL files the values 1 and 2 occur only at the
        // third pixel. Every width is above 2, so that pixel exists.
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                frame.setPixel(x, y, uint8_t(x == 2 && y == 0 ? c.thirdPixel : (x + 3 * y) % 7 + 3));
        std::unique_ptr<TImageFileAccessor> writer;
        if (QString::fromLatin1(c.typeId) == QStringLiteral("cut"))
            writer = std::make_unique<TImageFileAccessorCut>();
        else
            writer = std::make_unique<TImageFileAccessorCel>();
        writer->setFilename(file);
        ASSERT_EQ(writer->writeImage(&frame, nullptr, QString()), QString());

        TFileAccessorManager manager;
        QString error;
        EXPECT_EQ(manager.determineFileTypeId(file, true, false, error), QString::fromLatin1(c.typeId));
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
        ASSERT_EQ(manager.loadImageFile(file, color, alpha), QString());
        // The sizes must match before the loop below reads pixels by the expected width and
        // height. The loop stops at the first difference instead of reporting up to 771 of them
        // for tall.cut.
        ASSERT_EQ(color->width(), c.width);
        ASSERT_EQ(color->height(), c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(color->getPixel(x, y), frame.getPixel(x, y)) << x << "," << y;
    }
}

// Both files hold the same 3 x 2 picture under a .dat name, so only the PNG header can tell "png"
// from "png24".
TEST_F(FileTypeDetectionTest, PngHeaderSplitsIndexedFromTrueColour)
{
    std::array<uint8_t, 768> palette{};
    const std::array<uint8_t, 6> pixels{0, 1, 2, 3, 4, 5};
    const QString indexed = FHome.filePath("indexed.dat");
    const QString rgb = FHome.filePath("rgb.dat");
    ASSERT_EQ(PNGWriteImage(indexed, palette.data(), pixels.data(), 3, 3, 2, 8, -1, nullptr), QString());
    ASSERT_EQ(PNGWriteImage24(rgb, palette.data(), pixels.data(), nullptr, 3, 3, 2, -1, nullptr), QString());
    TFileAccessorManager manager;
    QString error;
    EXPECT_EQ(manager.determineFileTypeId(indexed, true, false, error), QStringLiteral("png"));
    EXPECT_EQ(manager.determineFileTypeId(rgb, true, false, error), QStringLiteral("png24"));
    EXPECT_EQ(error, QString());
}

TEST_F(FileTypeDetectionTest, UnreadableFileGivesTheOpenError)
{
    TFileAccessorManager manager;
    const QString missing = FHome.filePath("missing.png");
    QString error;
    EXPECT_EQ(manager.determineFileTypeId(missing, false, false, error), QString());
    // The name ends in .png, yet no type is guessed from it when the file cannot be opened; the
    // error is the table's text followed by the path in brackets.
    EXPECT_EQ(error, getTextValue(QStringLiteral("STRING_CONST.001A")) + " [" + missing + "]");
    // Emptied so that the text found afterwards must come from the palette query.
    error.clear();
    EXPECT_EQ(manager.determinePaletteFileTypeId(missing, error), QString());
    EXPECT_FALSE(error.isEmpty());
    // A folder opens but cannot be read.
    EXPECT_EQ(manager.determineFileTypeId(FHome.path(), false, false, error), QString());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(FileTypeDetectionTest, PaletteTypesByContentAndSize)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *expected;
    };
    // Plain palettes are told by size together with extension, in either letter case: 768 bytes
    // are "rgbpal" as .pal or .RGB but nothing as .act. A signature goes before the size, as
    // ms.pal shows with its 768 bytes.
    const Case cases[] = {
        {"plain.pal", QByteArray(768, '\x11'), "rgbpal"},
        {"plain.RGB", QByteArray(768, '\x11'), "rgbpal"},
        {"hicolor.pal", QByteArray(1024, '\x11'), "rgb555pal"},
        {"photo.act", QByteArray(768, '\x11'), ""},
        {"odd.pal", QByteArray(700, '\x11'), ""},
        {"colours.txt", QByteArray("GIMP Palette\nName: x\n"), "gimppal"},
        {"colours.pal", QByteArray("JASC-PAL\r\n0100\r\n"), "jascpal"},
        // "PAL " at byte 8 is enough, whatever the first four bytes.
        {"ms.dat", head("XXXX\0\0\0\0PAL data", 40), "mspal"},
        {"ms.pal", head("RIFF\0\0\0\0PAL data", 768), "mspal"},
    };
    TFileAccessorManager manager;
    for (const Case &c : cases) {
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        QString error;
        EXPECT_EQ(manager.determinePaletteFileTypeId(file, error), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(error, QString()) << c.name;
        QString lookupError;
        const TPaletteFileAccessor *accessor = manager.getMatchingPaletteFileAccessor(file, lookupError);
        // An accessor must be found exactly when a type id is expected, so each id listed above
        // also needs a registered accessor.
        EXPECT_EQ(accessor != nullptr, *c.expected != '\0') << c.name;
    }
}

TEST_F(FileTypeDetectionTest, DialogNameFiltersFromFilterTexts)
{
    // Texts and pattern lists alternate between the bars. The trailing ";" of the second list must
    // not give an empty pattern, and "All files (*.*)" already names its pattern and must not get
    // it twice.
    const QString filter =
        QStringLiteral("All files (*.*)|*.*|All supported files|*.flc;*.fli;|FLC - a|*.flc|FLI - b|*.fli|");
    const QStringList names = dialogNameFilters(filter);
    EXPECT_EQ(names, (QStringList{"All files (*.*)", "All supported files (*.flc *.fli)", "FLC - a (*.flc)",
                                  "FLI - b (*.fli)"}));
    // The index counts from 1, so the fourth entry gives 4 and 0 means no match. The name has to
    // include its patterns.
    EXPECT_EQ(dialogFilterIndex(filter, QStringLiteral("FLI - b (*.fli)")), 4);
    EXPECT_EQ(dialogFilterIndex(filter, QStringLiteral("FLI - b")), 0);
    EXPECT_EQ(dialogNameFilters(QString()), QStringList());
    // An entry ends in a bar, so entries can be joined without adding a separator.
    EXPECT_EQ(fileFilterEntry(QStringLiteral("PNG"), QStringLiteral("png")), QStringLiteral("PNG|*.png|"));
}

} // namespace
