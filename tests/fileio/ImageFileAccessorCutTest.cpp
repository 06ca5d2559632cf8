/*
 * Checks how CUT pictures and the palette files beside them are written and read. Writer tests
 * save small frames and compare the bytes on disk; reader tests build files by hand with makeCut
 * and makePal and compare pixels, palettes and error texts. A direct read runs setFilename,
 * getFileInfo, then loadImage into a frame that the test has already sized, and an empty QString
 * means success. The last two tests make saving fail and check that what was on disk stays as it
 * was.
 */
#include "fileio/ImageFileAccessorCut.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ImageFormatTestSupport.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ImageFileAccessorCel.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace, where QString is declared, and not in the unnamed one below. Without it a failed
// comparison would not show the text as one quoted string.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace imageFormatTest;

// A CUT file of the given lines (each: its packets; the count is put in front).
Bytes makeCut(int width, int height, const std::vector<Bytes> &lines)
{
    // The header takes 6 bytes: width, height and a zero word. The height is not checked against
    // the number of lines, which lets tests build files that lack lines.
    Bytes b;
    add16(b, uint32_t(width));
    add16(b, uint32_t(height));
    add16(b, 0);
    for (const Bytes &line : lines) {
        // The count covers the packets with their closing 0 but not its own two bytes: {131, 7, 1,
        // 9, 0} is stored as 5, 0, 131, 7, 1, 9, 0.
        add16(b, uint32_t(line.size()));
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

// A side palette of `entries` entries (red k, green 255 - k, blue 2k), laid out by hand: 78
// entries in the first block of 512 bytes after the 40-byte header, 85 in each further block.
Bytes makePal(int entries)
{
    Bytes b{'A', 'H'};
    add16(b, 227);
    b.resize(40, 0);
    for (int k = 0; k < entries; ++k) {
        const size_t inBlock = b.size() % 512;
        // An entry must not straddle two blocks. After 78 entries the size is 40 + 468 = 508, and
        // 508 + 6 passes 512, so four zeros follow; a further block is full at 510 and gets two.
        // Nothing is padded after the last entry, so makePal(256) gives 1584 bytes.
        if (inBlock + 6 > 512)
            b.resize(b.size() + 512 - inBlock, 0);
        add16(b, uint32_t(k));
        add16(b, uint32_t(255 - k));
        add16(b, uint32_t((2 * k) & 0xFF));
    }
    return b;
}

class ImageFileAccessorCutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    static QString named(const char *key, const QString &file)
    {
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    QTemporaryDir home;
};

// Fixes the packets the writer chooses: 128 + n and a value make a run of n equal pixels, a plain
// n is followed by n literal bytes, and 0 closes the line. A run holds at most 127 pixels, so 300
// equal ones become 127 + 127 + 46, with the control bytes 255, 255 and 174.
TEST_F(ImageFileAccessorCutTest, WritesLinesWithCountsRunsAndLiterals)
{
    struct {
        const char *name;
        std::vector<int> row;
        Bytes line; // count and packets
    } cases[] = {
        // The literal packet 1 2 stops before the pair 3 3.
        {"ten pixels", {5, 5, 5, 1, 2, 3, 3, 7, 8, 9}, {12, 0, 131, 5, 2, 1, 2, 130, 3, 3, 7, 8, 9, 0}},
        {"300 equal pixels", std::vector<int>(300, 4), {7, 0, 255, 4, 255, 4, 174, 4, 0}},
        {"one pixel", {9}, {3, 0, 1, 9, 0}},
        {"alternating", {1, 2, 1, 2}, {6, 0, 4, 1, 2, 1, 2, 0}},
        {"literal then final pair", {1, 2, 3, 3}, {6, 0, 2, 1, 2, 130, 3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int width = int(c.row.size());
        // Both rows are equal, so the expected line appears twice; a run that went on from the
        // first row into the second would show in the bytes.
        auto frame = makeFrame(width, 2, [&](int x, int) { return c.row[size_t(x)]; });
        TImageFileAccessorCut accessor;
        accessor.setFilename(path("w.cut"));
        ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
        Bytes expected{uint8_t(width), uint8_t(width >> 8), 2, 0, 0, 0};
        for (int r = 0; r < 2; ++r)
            expected.insert(expected.end(), c.line.begin(), c.line.end());
        EXPECT_EQ(toBytes(fileBytes(path("w.cut"))), expected);
    }
}

TEST_F(ImageFileAccessorCutTest, WritesTheSidePaletteInBlocks)
{
    auto frame = makeFrame(3, 1, [](int x, int) { return x; });
    TImageFileAccessorCut accessor;
    accessor.setFilename(path("p.cut"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    const Bytes pal = toBytes(fileBytes(path("p.pal")));
    // Four blocks of 512 bytes: the 256 entries are all written although the picture uses three
    // indices, and the last block is filled up to its full length.
    ASSERT_EQ(pal.size(), 2048u);
    const Bytes header{'A', 'H', 227, 0, 0, 0, 10, 0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0,
                       'D', 'r', '.', ' ', 'H', 'a', 'l', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(pal.begin(), pal.begin() + 40), header);
    EXPECT_TRUE(std::equal(accessor.palHeader().begin(), accessor.palHeader().end(), header.begin()));
    // Entry k at its place in the blocks: 78, 85, 85, 8 entries.
    const auto offsetOf = [](int k) {
        if (k < 78)
            return 40 + 6 * k;
        k -= 78;
        // Entry 78 opens the second block at 512, entry 163 the third at 1024, and entry 255 lies
        // at 1536 + 6 * 7 = 1578.
        return 512 * (1 + k / 85) + 6 * (k % 85);
    };
    for (int k = 0; k < 256; ++k) {
        const TRGBTableEntry e = testColor(k);
        const int at = offsetOf(k);
        ASSERT_EQ(Bytes(pal.begin() + at, pal.begin() + at + 6), (Bytes{e.red, 0, e.green, 0, e.blue, 0})) << k;
    }
    // The padding at the block ends and after the last entry is zero.
    for (int at : {508, 509, 510, 511, 1022, 1023, 1534, 1535})
        EXPECT_EQ(pal[size_t(at)], 0) << at;
    EXPECT_TRUE(std::all_of(pal.begin() + 1536 + 48, pal.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(ImageFileAccessorCutTest, ReadsLinesAndTheSidePalette)
{
    // Without a side palette the indices are stretched until the lowest is 0 and the highest 255:
    // of 10, 15 and 20 the middle one gives (15 - 10) * 255 / 10 = 127, rounded down. A single
    // index leaves no span to stretch, so 33 stays 33.
    struct {
        const char *name;
        int width;
        std::vector<Bytes> lines;
        int paletteEntries; // -1: no side palette
        std::vector<int> prefill;
        std::vector<int> expected;
    } cases[] = {
        {"runs and literals", 4, {{131, 7, 1, 9, 0}, {2, 1, 2, 130, 3, 0}}, 256, {}, {7, 7, 7, 9, 1, 2, 3, 3}},
        // A run reaching past the width is cut there; the rest of the line is not read as pixels.
        {"run past the width", 3, {{200, 6, 0}, {1, 1, 2, 5, 5, 0}}, 256, {}, {6, 6, 6, 1, 5, 5}},
        // A line ending early keeps the pixels the frame had.
        {"short line keeps pixels", 3, {{1, 4, 0}, {0}}, 256, {50, 51, 52, 53, 54, 55}, {4, 51, 52, 53, 54, 55}},
        // A literal packet claiming more bytes than the line holds gives what there is.
        {"literal past the line's bytes", 3, {{5, 8, 9}, {130, 1, 0}}, 256, {0, 0, 0, 0, 0, 0}, {8, 9, 0, 1, 1, 0}},
        {"palette cut after 100 entries", 2, {{2, 150, 99, 0}}, 100, {}, {150, 99}},
        {"no side palette: indices 10..20 spread", 3, {{3, 10, 15, 20, 0}}, -1, {}, {0, 127, 255}},
        {"no side palette, one index: pixels stay", 2, {{130, 33, 0}}, -1, {}, {33, 33}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int height = int(c.lines.size());
        // The cases share one file name, so the palette of the case before must go, or a case with
        // -1 would find it.
        QFile::remove(path("r.pal"));
        ASSERT_TRUE(writeBytes(path("r.cut"), makeCut(c.width, height, c.lines)));
        if (c.paletteEntries >= 0) {
            ASSERT_TRUE(writeBytes(path("r.pal"), makePal(c.paletteEntries)));
        }
        TImageFileAccessorCut accessor;
        accessor.setFilename(path("r.cut"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.width);
        EXPECT_EQ(accessor.getHeight(), height);
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.width, height));
        TRGBTable8 mark{};
        // This colour occurs neither in makePal's entries nor among the greys, so an entry that
        // loading leaves alone can be told from one it sets.
        mark.fill(TRGBTableEntry{1, 2, 3, 0});
        frame.setPalette(&mark, fpsOverrideBackup);
        // Set before loading, so that pixels a short line does not reach can be recognised
        // afterwards. The cases without a prefill get all their pixels from the file.
        for (size_t i = 0; i < c.prefill.size(); ++i)
            frame.Picture.Address()[i] = uint8_t(c.prefill[i]);
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), c.expected);
        for (int k = 0; k < 256; ++k) {
            const TRGBTableEntry got = frame.getRgbTablePtr()->at(size_t(k));
            // With 100 entries in the file, 0 to 99 come from there, and from 100 on the grey of
            // the index itself is expected: entry 150 is 150, 150, 150.
            TRGBTableEntry want{1, 2, 3, 0}; // no side palette: the frame's stays
            if (c.paletteEntries >= 0)
                want = k < c.paletteEntries ? TRGBTableEntry{uint8_t(k), uint8_t(255 - k), uint8_t((2 * k) & 0xFF), 0}
                                            : TRGBTableEntry{uint8_t(k), uint8_t(k), uint8_t(k), 0};
            ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << k;
        }
    }
}

// Opened as a picture of its own, a file whose lines end early has index 0 where they end,
// whatever the heap held where the new frame now lies.
TEST_F(ImageFileAccessorCutTest, LinesEndingEarlyLeaveIndexZeroInANewPicture)
{
    // Three rows: a height of 1 or 2 in the third byte would make the file an icon by content.
    const int width = 40, height = 3;
    ASSERT_TRUE(writeBytes(path("short.cut"), makeCut(width, height, {{2, 4, 9, 0}, {0}, {130, 7, 0}})));
    ASSERT_TRUE(writeBytes(path("short.pal"), makePal(256)));
    std::vector<int> expected(size_t(width * height), 0);
    expected[0] = 4;
    expected[1] = 9;
    expected[size_t(2 * width)] = expected[size_t(2 * width + 1)] = 7;
    {
        // These frames have the size of the picture and are freed at the end of the block, so the
        // new frame may well get memory that still holds 0x5A. If loading left such memory as it
        // was, 90 would appear where index 0 is expected.
        std::vector<std::unique_ptr<TFrame>> freed;
        for (int i = 0; i < 16; ++i) {
            freed.push_back(std::make_unique<TFrame>());
            ASSERT_TRUE(freed.back()->resize(width, height));
            freed.back()->fill(0x5A);
        }
    }
    TFileAccessorManager manager;
    std::unique_ptr<TFrame> color, alpha;
    ASSERT_EQ(manager.loadImageFile(path("short.cut"), color, alpha), QString());
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(framePixels(*color), expected);
}

TEST_F(ImageFileAccessorCutTest, RoundTripWithAlphaPlaneAndItsOwnPalette)
{
    const int w = 9, h = 4;
    auto color = makeFrame(w, h, [](int x, int y) { return x < 4 ? 17 : x * 20 + y; });
    auto alpha = makeFrame(w, h, [](int x, int) { return x * 28; });
    alpha->setGrayPalette(8);
    TImageFileAccessorCut accessor;
    accessor.setFilename(path("pic.cut"));
    ASSERT_EQ(accessor.writeImage(color.get(), alpha.get(), QString()), QString());
    for (const char *name : {"pic.cut", "pic.pal", "pic.alpha.cut", "pic.alpha.pal"})
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name;
    EXPECT_EQ(fileBytes(path("pic.alpha.pal")).size(), 2048);

    TFrame readColor, readAlpha;
    ASSERT_TRUE(readColor.resize(w, h));
    ASSERT_TRUE(readAlpha.resize(w, h));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    ASSERT_EQ(accessor.loadImage(&readColor, &readAlpha), QString());
    EXPECT_EQ(framePixels(readColor), framePixels(*color));
    EXPECT_TRUE(samePalette(readColor, *color));
    for (int x = 0; x < w; ++x)
        EXPECT_EQ(alphaOf(readAlpha, x, 2), x * 28);
}

TEST_F(ImageFileAccessorCutTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString file = path("bad.cut");
    const QString readError = named("STRING_CONST.0028", file);
    const QString tooLarge = getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"});
    // Among the cases, makeCut(2, 1, {}) announces one line and holds none, and a count of 200
    // stands before only three bytes.
    struct {
        const char *name;
        Bytes bytes;
        bool tooLarge = false;
    } cases[] = {
        {"header cut", {3, 0, 1}},
        {"width 0", makeCut(0, 1, {{0}})},
        {"height 0", makeCut(1, 0, {})},
        {"width 40000", makeCut(40000, 1, {{0}}), true},
        {"no lines", makeCut(2, 1, {})},
        {"count cut", Bytes{2, 0, 1, 0, 0, 0, 5}},
        {"count past the end of the file", Bytes{2, 0, 1, 0, 0, 0, 200, 0, 130, 4, 0}},
        {"second line missing", makeCut(2, 2, {{130, 4, 0}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(file, c.bytes));
        TImageFileAccessorCut accessor;
        accessor.setFilename(file);
        TFrame frame;
        ASSERT_TRUE(frame.resize(2, 2));
        // Some damage shows in the header and some only in the lines, so the first text that is
        // not empty counts, whichever call returns it.
        QString result = accessor.getFileInfo();
        if (result.isEmpty())
            result = accessor.loadImage(&frame, nullptr);
        EXPECT_EQ(result, c.tooLarge ? tooLarge : readError);
    }
    TImageFileAccessorCut accessor;
    EXPECT_EQ(accessor.getFileInfo(path("missing.cut")), named("STRING_CONST.001A", path("missing.cut")));
}

TEST_F(ImageFileAccessorCutTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.cut");
    auto frame = makeFrame(21, 6, [](int x, int y) { return x < 9 ? 3 : (x * y) % 11; });
    TImageFileAccessorCut writer;
    writer.setFilename(path("seed.cut"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    const QByteArray seed = fileBytes(path("seed.cut"));
    const QByteArray palette = fileBytes(path("seed.pal"));
    const std::vector<QString> allowed{QString(), named("STRING_CONST.0028", file), getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})};
    uint32_t salt = 501;
    for (bool mutatePalette : {false, true}) {
        // The first round damages the picture and leaves the palette whole, the second does the
        // reverse. In the picture, 0 and 2 are width and height, 6 is the first line's count and 8
        // its first packet; in the palette, 40 is the first entry.
        forEachFuzzMutation(mutatePalette ? palette : seed, 300, salt++, {0, 2, 6, 8, 40}, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(writeBytes(file, mutatePalette ? seed : mutated));
            ASSERT_TRUE(writeBytes(path("fuzz.pal"), mutatePalette ? mutated : palette));
            TImageFileAccessorCut accessor;
            accessor.setFilename(file);
            const QString info = accessor.getFileInfo();
            if (!info.isEmpty()) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
                return;
            }
            TFrame color;
            // A damaged header can announce a very large picture, so the frame is capped at 64 by
            // 64. Loading then has to cope with a frame smaller than the picture.
            ASSERT_TRUE(color.resize(std::min(accessor.getWidth(), 64), std::min(accessor.getHeight(), 64)));
            const QString result = accessor.loadImage(&color, nullptr);
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
        });
    }
}

TEST_F(ImageFileAccessorCutTest, AFailedSaveLeavesPictureAndSidePalette)
{
    auto old = makeFrame(4, 4, [](int x, int y) { return x * y; });
    TImageFileAccessorCut accessor;
    accessor.setFilename(path("keep.cut"));
    ASSERT_EQ(accessor.writeImage(old.get(), nullptr, QString()), QString());
    const QByteArray picture = fileBytes(path("keep.cut"));
    const QByteArray palette = fileBytes(path("keep.pal"));
    // Equal rows: the picture takes about 330 bytes, its side palette 2,048.
    auto other = makeFrame(64, 64, [](int, int y) { return y; });
    TRGBTable8 grey{};
    for (int i = 0; i < 256; ++i)
        grey[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // If both pictures had the same palette, a replaced keep.pal would hold the same bytes as
    // before, and the comparison below could not notice it.
    other->setPalette(&grey, fpsOverrideBackup);
    // A row is one run of 64 in five bytes (count, 192, value, 0), so the picture takes 6 + 64 * 5
    // = 326 bytes. The limit of 200 stops the picture itself; 1900 lets it through and stops the
    // 2048 bytes of the palette.
    struct {
        const char *name;
        rlim_t limit;
    } cases[] = {{"picture cannot be written", 200}, {"picture fits, palette does not", 1900}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.isActive());
            EXPECT_NE(accessor.writeImage(other.get(), nullptr, QString()), QString());
        }
        EXPECT_EQ(fileBytes(path("keep.cut")), picture);
        EXPECT_EQ(fileBytes(path("keep.pal")), palette);
    }
}

// Picture and side palette are one save, in both formats that keep the palette beside the
// picture: when the palette cannot be put in place (a folder holds its name), the picture stays
// the old one, or stays absent when there was none.
TEST_F(ImageFileAccessorCutTest, APictureIsNeverReplacedWithoutItsSidePalette)
{
    struct Format {
        const char *extension;
        std::function<std::unique_ptr<TImageFileAccessor>()> make;
    };
    const Format formats[] = {
        {"cut", [] { return std::make_unique<TImageFileAccessorCut>(); }},
        {"cel", [] { return std::make_unique<TImageFileAccessorCel>(); }},
    };
    auto frame = makeFrame(8, 8, [](int x, int y) { return x + y; });
    for (const Format &format : formats) {
        for (const bool oldPicture : {true, false}) {
            SCOPED_TRACE(std::string(format.extension) + (oldPicture ? ": an old picture" : ": no old picture"));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QString picture = folder.filePath(QStringLiteral("pic.") + QLatin1String(format.extension));
            if (oldPicture)
                writeFileBytes(picture, "earlier picture");
            // The palette's name now belongs to a folder that is not empty, so a file can neither
            // be created under that name nor renamed over it.
            ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("pic.pal/kept")));
            std::unique_ptr<TImageFileAccessor> accessor = format.make();
            accessor->setFilename(picture);
            EXPECT_NE(accessor->writeImage(frame.get(), nullptr, QString()), QString());
            if (oldPicture)
                EXPECT_EQ(fileBytes(picture), "earlier picture");
            else
                EXPECT_FALSE(QFileInfo::exists(picture));
            EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("pic.pal"))).isDir());
            // Hidden files count too, so a temporary file left behind by the failed save would be
            // noticed; the folder pic.pal does not count.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), oldPicture ? 1 : 0);
        }
    }
}

} // namespace
