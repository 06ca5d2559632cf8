#include "fileio/FileTypeDetection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "platform/PngIo.h"

#include <array>
#include <vector>

namespace {

class FileTypeDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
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
    QByteArray bytes(start, qsizetype(N - 1));
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    for (const auto &[at, value] : set)
        bytes[at] = char(value);
    return bytes;
}

TEST_F(FileTypeDetectionTest, ContentTestsInTheirOrder)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *expected;
    };
    const QByteArray bm = head("BM", 64, {{28, 8}});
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
        {"image.dat", head("", 64, {{2, 2}}), "ico"},
        {"rle.dat", head("", 64, {{2, 10}}), ""},
        {"icon.ico", head("", 64, {{2, 1}}), "ico"},
        {"halo.cut", head("xyz"), "cut"},
        {"tiles.cel", head("", 128), "gbcel"},
        {"odd.cel", head("", 100), ""},
        {"notes.txt", QByteArray("hello"), ""},
        {"empty.txt", QByteArray(), ""},
    };
    TFileAccessorManager manager;
    for (const Case &c : cases) {
        const QString file = write(QString::fromLatin1(c.name), c.bytes);
        QString error = QStringLiteral("stale");
        EXPECT_EQ(manager.determineFileTypeId(file, true, false, error), QString::fromLatin1(c.expected)) << c.name;
        EXPECT_EQ(error, QString()) << c.name;
    }
}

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
    EXPECT_EQ(error, getTextValue(QStringLiteral("STRING_CONST.001A")) + " [" + missing + "]");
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
        EXPECT_EQ(accessor != nullptr, *c.expected != '\0') << c.name;
    }
}

TEST_F(FileTypeDetectionTest, DialogNameFiltersFromFilterTexts)
{
    const QString filter =
        QStringLiteral("All files (*.*)|*.*|All supported files|*.flc;*.fli;|FLC - a|*.flc|FLI - b|*.fli|");
    const QStringList names = dialogNameFilters(filter);
    EXPECT_EQ(names, (QStringList{"All files (*.*)", "All supported files (*.flc *.fli)", "FLC - a (*.flc)",
                                  "FLI - b (*.fli)"}));
    EXPECT_EQ(dialogFilterIndex(filter, QStringLiteral("FLI - b (*.fli)")), 4);
    EXPECT_EQ(dialogFilterIndex(filter, QStringLiteral("FLI - b")), 0);
    EXPECT_EQ(dialogNameFilters(QString()), QStringList());
    EXPECT_EQ(fileFilterEntry(QStringLiteral("PNG"), QStringLiteral("png")), QStringLiteral("PNG|*.png|"));
}

} // namespace
