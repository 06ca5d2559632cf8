/*
 * Checks how the CEL accessor sizes, writes and reads pictures stored as bare 8 x 8 tiles of 64
 * bytes, one byte per pixel, with the palette in a separate .pal file. Each test runs in its own
 * temporary directory, where it either saves a generated frame through the accessor or writes raw
 * bytes by hand, then compares files, pixels and palette entries with values computed from the
 * tile layout. A tile file carries no picture dimensions, so a reader sees one strip of tiles, 8
 * pixels high, whatever shape was saved. Errors come back as a non-empty QString, and an empty one
 * means success.
 */
#include "fileio/ImageFileAccessorCel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "fileio/PaletteFileAccessor.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <memory>
#include <ostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Lets gtest print a QString as readable text when a comparison fails. It has to stay outside the
// unnamed namespace: gtest finds it by argument-dependent lookup, which searches the global
// namespace where QString lives.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Builds a frame whose pixel at (x, y) is pixel(x, y) cut to 8 bits, with a palette that differs
// from entry to entry.
template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    // EXPECT is used because ASSERT needs a function returning void; a failed resize is reported
    // but does not stop the helper.
    EXPECT_TRUE(frame->resize(width, height));
    // Red rises and green falls within each run of 32 entries, while blue steps up every 8, so
    // swapped components or shifted entries show. Entry 33, for example, is red 8, green 240, blue
    // 32.
    TRGBTable8 table{};
    // Multiples of 8: the palette file keeps their top five bits.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t((i % 32) * 8), uint8_t((31 - i % 32) * 8), uint8_t((i / 8) * 8), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, uint8_t(pixel(x, y)));
    return frame;
}

class ImageFileAccessorCelTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without a usable
    // directory.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    // gtest constructs a new fixture for every test, so files never carry over between tests. The
    // directory is removed with the fixture, after TearDown.
    QTemporaryDir home;
};

// The width is the number of whole tiles times 8: 640 bytes are 10 tiles, so 80 pixels, and 100
// bytes hold one whole tile, so 8. A file shorter than a tile is valid with width 0. The limit is
// 32768 pixels, or 4096 tiles; one tile more is refused.
TEST_F(ImageFileAccessorCelTest, SizeFollowsFromTheFileSize)
{
    struct {
        qsizetype bytes;
        int32_t width; // -1: refused
    } cases[] = {{640, 80}, {100, 8}, {63, 0}, {0, 0}, {64 * 4096, 32768}, {64 * 4097, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        writeFileBytes(path("t.cel"), QByteArray(c.bytes, '\x07'));
        TImageFileAccessorCel accessor;
        accessor.setFilename(path("t.cel"));
        const QString result = accessor.getFileInfo();
        if (c.width < 0) {
            EXPECT_EQ(result, getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"), {"32768"}));
            continue;
        }
        ASSERT_EQ(result, QString());
        EXPECT_EQ(accessor.getWidth(), c.width);
        // The height is 8 even for the files whose width is 0.
        EXPECT_EQ(accessor.getHeight(), 8);
        EXPECT_EQ(accessor.getColorBitDepth(), 8);
        EXPECT_EQ(accessor.transparentColor(), -1);
    }
    TImageFileAccessorCel accessor;
    accessor.setFilename(path("missing.cel"));
    // A missing file is an error, unlike the empty file above, which is accepted.
    EXPECT_NE(accessor.getFileInfo(), QString());
}

TEST_F(ImageFileAccessorCelTest, TilesAreWrittenInImageOrderAndReadBackAsAStrip)
{
    // 16 x 16: pixel = 64 * its tile's number in image order + its position in the tile.
    auto frame = makeFrame(16, 16, [](int x, int y) { return ((y / 8) * 2 + x / 8) * 64 + (y % 8) * 8 + x % 8; });
    TImageFileAccessorCel writer;
    writer.setFilename(path("hero.cel"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    const QByteArray bytes = fileBytes(path("hero.cel"));
    ASSERT_EQ(bytes.size(), 256);
    // Tile k, row r, column c is byte 64 k + 8 r + c; with the fixture's pixels every byte
    // equals its own offset (mod 256): the tile of tile row 1, column 0 comes third.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(uint8_t(bytes[i]), uint8_t(i)) << i;
    // 256 colours at two bytes each.
    EXPECT_EQ(fileBytes(path("hero.pal")).size(), 512);

    TImageFileAccessorCel reader;
    reader.setFilename(path("hero.cel"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    // Four tiles come back as 32 x 8, not as the 16 x 16 that was saved, since the file does not
    // record how the tiles were arranged.
    ASSERT_EQ(reader.getWidth(), 32);
    TFrame strip;
    ASSERT_TRUE(strip.resize(32, 8));
    ASSERT_EQ(reader.loadImage(&strip, nullptr), QString());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(strip.getPixel(x, y), (x / 8) * 64 + y * 8 + x % 8) << x << "," << y;
    // The side palette holds 5 bits a component, read back spread over 0..255.
    const auto spread = [](int v) { return uint8_t((v / 8) * 255 / 31); };
    // A component of 248 is stored as 31 and returns as 255; 128 is stored as 16 and returns as
    // 131. The comparison therefore uses the spread values, not the original ones.
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry e = frame->getRgbTableEntry(i);
        ASSERT_EQ(strip.getRgbTableEntry(i), (TRGBTableEntry{spread(e.red), spread(e.green), spread(e.blue), 0})) << i;
    }
}

// Both files of a picture get the permissions of the files they replace (the usual ones when
// new), and a name that is a symbolic link is saved through, for the tiles and the side palette.
TEST_F(ImageFileAccessorCelTest, SavedFilesKeepPermissionsAndLinks)
{
    // With this mask a new file requested as 0666 ends up as 0644, whatever mask the test was
    // started with.
    const mode_t savedMask = ::umask(022);
    const auto modeOf = [](const QString &fileName) {
        struct stat info {};
        // lstat describes the link itself, where stat would follow it and hide whether the link
        // survived. A file that cannot be examined gives 0, which matches none of the expected
        // modes.
        return ::lstat(QFile::encodeName(fileName).constData(), &info) == 0 ? info.st_mode : mode_t(0);
    };
    auto frame = makeFrame(8, 8, [](int x, int y) { return x + y; });
    TImageFileAccessorCel writer;
    writer.setFilename(path("new.cel"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    EXPECT_EQ(modeOf(path("new.cel")) & 07777, 0644u);
    EXPECT_EQ(modeOf(path("new.pal")) & 07777, 0644u);

    ASSERT_TRUE(QDir().mkpath(path("real")));
    for (const char *name : {"real/kept.cel", "real/kept.pal"}) {
        writeFileBytes(path(name), "old");
        // 0640 differs from the 0644 a new file gets, so a save that recreated the file with
        // default permissions would be noticed.
        ASSERT_EQ(::chmod(QFile::encodeName(path(name)).constData(), 0640), 0);
    }
    // The target is relative and is resolved from the directory holding the link, not from the
    // working directory.
    ASSERT_EQ(::symlink("real/kept.cel", QFile::encodeName(path("link.cel")).constData()), 0);
    ASSERT_EQ(::symlink("real/kept.pal", QFile::encodeName(path("link.pal")).constData()), 0);
    writer.setFilename(path("link.cel"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    for (const char *name : {"link.cel", "link.pal"})
        EXPECT_TRUE(S_ISLNK(modeOf(path(name)))) << name;
    EXPECT_EQ(fileBytes(path("real/kept.cel")).size(), 64);
    EXPECT_EQ(fileBytes(path("real/kept.pal")).size(), 512);
    for (const char *name : {"real/kept.cel", "real/kept.pal"})
        EXPECT_EQ(modeOf(path(name)) & 07777, 0640u) << name;
    // Only the two targets may remain, so a temporary file left beside them, hidden or not, fails
    // the test.
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files | QDir::Hidden).size(), 2);
    ::umask(savedMask);
}

// A picture the tiles do not cover would lose its edge (or, smaller than a tile, everything):
// it is refused with the reason before any file is touched, planes alike.
TEST_F(ImageFileAccessorCelTest, PicturesOfPartialTilesAreRefused)
{
    struct Case {
        int32_t width, height;
        bool withAlpha;
    };
    // The cases cover both sides partial, pictures smaller than a tile, only the height partial
    // (16 x 9) and only the width partial (9 x 16, with an alpha plane).
    const Case cases[] = {{12, 10, false}, {7, 7, false}, {1, 1, false}, {16, 9, false}, {9, 16, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        writeFileBytes(path("part.cel"), QByteArray("old tiles"));
        writeFileBytes(path("part.pal"), QByteArray("old palette"));
        QFile::remove(path("part.alpha.cel"));
        auto color = makeFrame(c.width, c.height, [&](int x, int y) { return x + y * c.width; });
        auto alpha = makeFrame(c.width, c.height, [](int, int) { return 255; });
        TImageFileAccessorCel writer;
        writer.setFilename(path("part.cel"));
        EXPECT_EQ(writer.writeImage(color.get(), c.withAlpha ? alpha.get() : nullptr, QString()),
                  getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.celTileSize"),
                                       {QString::number(c.width), QString::number(c.height)}));
        EXPECT_EQ(fileBytes(path("part.cel")), QByteArray("old tiles"));
        EXPECT_EQ(fileBytes(path("part.pal")), QByteArray("old palette"));
        EXPECT_FALSE(QFile::exists(path("part.alpha.cel")));
    }
    // Whole tiles in both directions are written.
    auto frame = makeFrame(16, 8, [](int x, int y) { return x + y * 16; });
    TImageFileAccessorCel writer;
    writer.setFilename(path("part.cel"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    EXPECT_EQ(fileBytes(path("part.cel")).size(), 128);
}

// The 100 bytes fill the first tile and 36 bytes of the second: its rows 0 to 3 and four pixels of
// row 4. The frame's size, not the file's, decides how many tiles are read.
TEST_F(ImageFileAccessorCelTest, ShortFilesReadAsZeros)
{
    // A file of 100 bytes read into a frame of two tiles: the second tile's missing bytes are 0.
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data.append(char(i + 1));
    writeFileBytes(path("short.cel"), data);
    TImageFileAccessorCel reader;
    reader.setFilename(path("short.cel"));
    TFrame strip;
    ASSERT_TRUE(strip.resize(16, 8));
    // 200 occurs nowhere in the file, so a pixel the reader skipped cannot pass for a zero it
    // wrote.
    strip.fill(200);
    const TRGBTableEntry before = strip.getRgbTableEntry(5);
    ASSERT_EQ(reader.loadImage(&strip, nullptr), QString());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const int offset = (x / 8) * 64 + y * 8 + x % 8;
            ASSERT_EQ(strip.getPixel(x, y), offset < 100 ? offset + 1 : 0) << x << "," << y;
        }
    // Without a side palette the frame's colours stay.
    EXPECT_EQ(strip.getRgbTableEntry(5), before);
}

TEST_F(ImageFileAccessorCelTest, SidePaletteIsReadFromTheRgb555File)
{
    writeFileBytes(path("pal.cel"), QByteArray(64, '\x03'));
    QByteArray palette(512, '\0');
    // Entry 3: red 31, green 0, blue 16 as the 15-bit word blue << 10 | green << 5 | red.
    const uint16_t word = uint16_t(16 << 10 | 0 << 5 | 31);
    // Entry n starts at byte 2n, low byte first. The word is 0x401F, so byte 6 is 0x1F and byte 7
    // is 0x40.
    palette[6] = char(word & 0xFF);
    palette[7] = char(word >> 8);
    writeFileBytes(path("pal.pal"), palette);
    TImageFileAccessorCel reader;
    reader.setFilename(path("pal.cel"));
    TFrame strip;
    ASSERT_TRUE(strip.resize(8, 8));
    ASSERT_EQ(reader.loadImage(&strip, nullptr), QString());
    EXPECT_EQ(strip.getPixel(7, 7), 3);
    EXPECT_EQ(strip.getRgbTableEntry(3), (TRGBTableEntry{255, 0, uint8_t(16 * 255 / 31), 0}));
    EXPECT_EQ(strip.getRgbTableEntry(4), (TRGBTableEntry{0, 0, 0, 0}));
}

TEST_F(ImageFileAccessorCelTest, AlphaPlaneHasItsOwnTileAndPaletteFiles)
{
    auto color = makeFrame(8, 8, [](int x, int y) { return x + y; });
    auto alpha = makeFrame(8, 8, [](int x, int) { return x * 30; });
    TImageFileAccessorCel writer;
    writer.setFilename(path("hero.cel"));
    ASSERT_EQ(writer.writeImage(color.get(), alpha.get(), QString()), QString());
    for (const char *name : {"hero.cel", "hero.pal", "hero.alpha.cel", "hero.alpha.pal"})
        EXPECT_TRUE(QFile::exists(path(name))) << name;
    // Byte 7 is the last pixel of the top row: 7 * 30 = 210 in the alpha plane, where the colour
    // plane has 7.
    EXPECT_EQ(uint8_t(fileBytes(path("hero.alpha.cel"))[7]), 210);
}

TEST_F(ImageFileAccessorCelTest, FailedSaveLeavesTileAndPaletteFilesAsTheyWere)
{
    struct {
        const char *name;
        int32_t width;
        rlim_t limit;
    } cases[] = {
        {"the tiles do not fit", 64, 200},
        // 64 bytes of tiles fit, the 512-byte palette does not: neither file changes.
        {"the palette does not fit", 8, 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = makeFrame(c.width, 8, [](int x, int y) { return x ^ y; });
        const QByteArray oldTiles("earlier tiles");
        const QByteArray oldPalette("earlier palette");
        writeFileBytes(path("keep.cel"), oldTiles);
        writeFileBytes(path("keep.pal"), oldPalette);
        QString result;
        {
            FileSizeLimit limit(c.limit);
            // Without an active limit the save could succeed and the case would prove nothing.
            ASSERT_TRUE(limit.isActive());
            TImageFileAccessorCel accessor;
            accessor.setFilename(path("keep.cel"));
            result = accessor.writeImage(frame.get(), nullptr, QString());
        }
        EXPECT_NE(result, QString());
        EXPECT_EQ(fileBytes(path("keep.cel")), oldTiles);
        EXPECT_EQ(fileBytes(path("keep.pal")), oldPalette);
        // A failed save must also leave no partial or temporary file behind.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

TEST_F(ImageFileAccessorCelTest, MutatedFilesReadWithoutCrashing)
{
    const QString file = path("fuzz.cel");
    auto frame = makeFrame(24, 8, [](int x, int y) { return x * 9 + y; });
    TImageFileAccessorCel writer;
    writer.setFilename(path("seed.cel"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    const QByteArray seed = fileBytes(path("seed.cel"));
    QFile::remove(path("seed.pal"));
    // The format has no header to corrupt, so any content is acceptable and only the length
    // matters. A failed ASSERT leaves just this lambda call, not the whole test.
    forEachFuzzMutation(seed, 200, 977, {}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        writeFileBytes(file, mutated);
        TImageFileAccessorCel accessor;
        accessor.setFilename(file);
        ASSERT_EQ(accessor.getFileInfo(), QString());
        // Integer division drops a partial last tile: 191 bytes give 2 tiles and a width of 16,
        // where the 192-byte seed gives 24.
        EXPECT_EQ(accessor.getWidth(), int32_t(mutated.size() / 64) * 8);
        // The caller's frame may be larger than the file: the rest reads as 0.
        TFrame target;
        ASSERT_TRUE(target.resize(32, 8));
        ASSERT_EQ(accessor.loadImage(&target, nullptr), QString());
    });
}

} // namespace
