/*
 * Writes small pictures through the two PNG accessors in a temporary directory, reads them back
 * and compares pixels, colours, side files and progress calls. Helpers build frames with known
 * palettes, and infoOf asks the codec directly what a file holds, so the writer is also checked
 * apart from the accessor's own reader. Reading goes through setFilename, getFileInfo and then
 * loadImage or readPlanes, with an empty string meaning success. Failure cases check that old
 * files and frame contents survive.
 */
#include "fileio/ImageFileAccessorPng.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "FileSizeLimit.h"
#include "ProjectTestHome.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/PngIo.h"

#include <array>
#include <memory>

namespace {

uint8_t *pixelsOf(TFrame &frame)
{
    return frame.Picture.Address();
}

// A frame of the given size with a palette whose entries all differ and pixels from pixel(x, y).
template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    // EXPECT rather than ASSERT, because gtest's fatal macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE(frame->resize(width, height));
    TRGBTable8 table{};
    // Red alone makes the entries distinct, so a wrong index shows up as a wrong colour. Blue
    // wraps at 256: entry 100 is (100, 155, 44), since 300 - 256 = 44.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    // Pixels are stored row after row without padding. In a frame 9 wide, (2, 1) is byte 11. The
    // cast keeps the low 8 bits of the callback's result.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixelsOf(*frame)[size_t(y) * size_t(width) + size_t(x)] = uint8_t(pixel(x, y));
    return frame;
}

// An alpha frame with the identity grey table, so that index = alpha.
template <typename F>
std::unique_ptr<TFrame> makeAlphaFrame(int32_t width, int32_t height, F alpha)
{
    // The colour palette that makeFrame sets is replaced here, which lets tests take a raw pixel
    // of this frame as its alpha value.
    auto frame = makeFrame(width, height, alpha);
    frame->setGrayPalette(8);
    return frame;
}

struct TInfo {
    int32_t width = 0, height = 0, depth = 0, count = 0, transparent = 0;
    bool alpha = false;
};

// Fails the running test if the file cannot be read, but still returns, so later checks may then
// compare default values. The palette the call fills in is dropped.
TInfo infoOf(const QString &file)
{
    TInfo i;
    std::array<uint8_t, 768> palette{};
    EXPECT_TRUE(PNGGetInfo(file, i.width, i.height, i.depth, i.count, palette.data(), i.alpha, i.transparent).isEmpty());
    return i;
}

// gtest builds a new fixture for each test, so each one gets its own directory and the file names
// cannot clash between tests. QTemporaryDir deletes the directory when the fixture is destroyed.
class ImageFileAccessorPngTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable directory.
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    QTemporaryDir home;
};

TEST_F(ImageFileAccessorPngTest, IndexedWritesTwoFilesAndReadsThemBack)
{
    const int32_t w = 9, h = 6;
    // The largest sum is 8 * 31 + 5 * 7 = 283, which wraps to 27. No pixel gets index 5, the
    // transparent colour set below, so that setting cannot affect the alpha expected at the end.
    auto color = makeFrame(w, h, [](int x, int y) { return (x * 31 + y * 7) % 256; });
    auto alpha = makeAlphaFrame(w, h, [](int x, int y) { return (x * y * 19) % 256; });
    TImageFileAccessorPng accessor;
    accessor.setFilename(path("pic.png"));
    accessor.setTransparentColor(5);
    ASSERT_EQ(accessor.writeImage(color.get(), alpha.get(), QString()), QString());
    ASSERT_TRUE(QFileInfo::exists(path("pic.png")));
    ASSERT_TRUE(QFileInfo::exists(path("pic.alpha.png")));
    // The alpha plane file never carries a transparent index; the colour file does.
    EXPECT_EQ(infoOf(path("pic.alpha.png")).transparent, -1);
    EXPECT_EQ(infoOf(path("pic.png")).transparent, 5);
    EXPECT_EQ(infoOf(path("pic.png")).depth, 8);

    TImageFileAccessorPng reader;
    reader.setFilename(path("pic.png"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_TRUE(reader.mustReadPlanesWithDifferentFiles(TPlaneTypeSet{fctIndexedColor, fctAlpha}));
    // The target frames start as all zeros, so a match can come only from the load.
    auto readColor = makeFrame(w, h, [](int, int) { return 0; });
    auto readAlpha = makeAlphaFrame(w, h, [](int, int) { return 0; });
    ASSERT_EQ(reader.loadImage(readColor.get(), readAlpha.get()), QString());
    EXPECT_TRUE(readColor->equals(*color));
    for (int32_t i = 0; i < w * h; ++i) {
        const uint8_t index = pixelsOf(*readAlpha)[i];
        // The loaded index is looked up in the loaded frame's own table, so the test holds even if
        // the reader numbers its greys differently. The written frame has the identity table, and
        // its raw pixel is the alpha.
        ASSERT_EQ(readAlpha->getRgbTablePtr()->at(index).red, pixelsOf(*alpha)[i]) << i;
    }

    // Without the alpha plane file the alpha comes from nowhere else: fully opaque.
    ASSERT_TRUE(QFile::remove(path("pic.alpha.png")));
    // The same reader now answers differently, before getFileInfo is called again: the answer
    // follows the files on disk.
    EXPECT_FALSE(reader.mustReadPlanesWithDifferentFiles(TPlaneTypeSet{fctIndexedColor, fctAlpha}));
    ASSERT_EQ(reader.getFileInfo(), QString());
    // The frames still hold the first load's result, with alpha values such as 0, so the 255
    // checked below must be written by this load.
    ASSERT_EQ(reader.loadImage(readColor.get(), readAlpha.get()), QString());
    EXPECT_TRUE(readColor->equals(*color));
    for (int32_t i = 0; i < w * h; ++i)
        ASSERT_EQ(readAlpha->getRgbTablePtr()->at(pixelsOf(*readAlpha)[i]).red, 255) << i;
}

TEST_F(ImageFileAccessorPngTest, LeastColoursChoosesTheBitDepth)
{
    // Four bits hold indices 0 to 15, so 15 and 16 sit on either side of the switch to 8 bits.
    // Maxima of 1 and 3 still expect 4, the smallest depth used here.
    struct {
        int maxIndex;
        int expectedDepth;
    } cases[] = {{1, 4}, {3, 4}, {15, 4}, {16, 8}, {255, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxIndex);
        auto color = makeFrame(7, 3, [&](int x, int y) { return (x + y) % (c.maxIndex + 1); });
        // x + y reaches only 6 + 2 = 8, so for larger maxima the pattern alone would not contain
        // the top index. Setting one pixel to it makes the case real.
        pixelsOf(*color)[0] = uint8_t(c.maxIndex);
        TImageFileAccessorPng accessor;
        accessor.setFilename(path("least.png"));
        accessor.setMinimizeColorDepth(true);
        ASSERT_EQ(accessor.writeImage(color.get(), nullptr, QString()), QString());
        EXPECT_EQ(infoOf(path("least.png")).depth, c.expectedDepth);
        auto back = makeFrame(7, 3, [](int, int) { return 0; });
        accessor.setFilename(path("least.png"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        ASSERT_EQ(accessor.loadImage(back.get(), nullptr), QString());
        // Raw indices are compared, not colours: reducing the depth must not renumber the palette.
        // 21 is 7 * 3 pixels.
        for (int i = 0; i < 21; ++i)
            ASSERT_EQ(pixelsOf(*back)[i], pixelsOf(*color)[i]);
    }
}

TEST_F(ImageFileAccessorPngTest, Png24WritesColourWithAlphaAndReadsItIntoPlanes)
{
    const int32_t w = 8, h = 5;
    // Four colours, so that the reduction keeps them exactly.
    auto color = makeFrame(w, h, [](int x, int y) { return 10 + (x + y) % 4; });
    // Column 0 is invisible, column 1 half transparent and the rest opaque, so both extremes and a
    // middle value make the round trip.
    auto alpha = makeAlphaFrame(w, h, [](int x, int) { return x == 0 ? 0 : (x == 1 ? 128 : 255); });
    TImageFileAccessorPng24 accessor;
    accessor.setFilename(path("rgba.png"));
    ASSERT_EQ(accessor.writeImage(color.get(), alpha.get(), QString()), QString());
    // Here the alpha travels inside the picture, as the depth of 32 and the alpha flag confirm, so
    // no second file may appear.
    EXPECT_FALSE(QFileInfo::exists(path("rgba.alpha.png")));
    const TInfo info = infoOf(path("rgba.png"));
    EXPECT_EQ(info.depth, 32);
    EXPECT_TRUE(info.alpha);

    TImageFileAccessorPng24 reader;
    reader.setFilename(path("rgba.png"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_TRUE(reader.isAlphaEnabled());
    auto readColor = makeFrame(w, h, [](int, int) { return 0; });
    auto readAlpha = makeAlphaFrame(w, h, [](int, int) { return 0; });
    ASSERT_EQ(reader.loadImage(readColor.get(), readAlpha.get()), QString());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y * w + x);
            const uint8_t a = readAlpha->getRgbTablePtr()->at(pixelsOf(*readAlpha)[i]).red;
            EXPECT_EQ(a, pixelsOf(*alpha)[i]) << x << "," << y;
            if (a == 0)
                continue; // invisible pixels may take the white the planes insert
            // Colours are compared through each frame's own palette, because reading true colour
            // back into indices may number them differently.
            const TRGBTableEntry got = readColor->getRgbTableEntry(pixelsOf(*readColor)[i]);
            const TRGBTableEntry want = color->getRgbTableEntry(pixelsOf(*color)[i]);
            EXPECT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << x << "," << y;
        }
}

TEST_F(ImageFileAccessorPngTest, TrueColourWithoutAlphaIsOpaqueAndTakesTheSidePalette)
{
    // An RGB file in two colours; its side palette holds them at indices 200 and 201.
    const int32_t w = 6, h = 4;
    std::vector<uint8_t> bgra(size_t(w * h * 4));
    for (int32_t i = 0; i < w * h; ++i) {
        const bool first = i % 3 == 0;
        bgra[size_t(i * 4)] = first ? 30 : 90;      // blue
        bgra[size_t(i * 4 + 1)] = first ? 20 : 80;  // green
        bgra[size_t(i * 4 + 2)] = first ? 10 : 70;  // red
        bgra[size_t(i * 4 + 3)] = 255;
    }
    std::vector<uint8_t> indices(size_t(w * h));
    std::array<uint8_t, 768> palette{};
    // Three bytes per entry in red, green, blue order: index 0 is (10, 20, 30) and index 1 is (70,
    // 80, 90).
    palette[0] = 10, palette[1] = 20, palette[2] = 30, palette[3] = 70, palette[4] = 80, palette[5] = 90;
    for (int32_t i = 0; i < w * h; ++i)
        indices[size_t(i)] = i % 3 == 0 ? 0 : 1;
    ASSERT_EQ(PNGWriteImage24(path("rgb.png"), palette.data(), indices.data(), nullptr, w, w, h, -1, nullptr), QString());
    QByteArray side(768, '\0');
    // Entry 200 starts at byte 200 * 3 = 600 and entry 201 at 603. The other entries stay black.
    side[600] = 10, side[601] = 20, side[602] = 30, side[603] = 70, side[604] = 80, side[605] = 90;
    {
        QFile f(path("rgb.pal"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(side);
    }
    TImageFileAccessorPng reader;
    reader.setFilename(path("rgb.png"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.getColorBitDepth(), 24);
    auto readColor = makeFrame(w, h, [](int, int) { return 0; });
    // Starting from 7 shows that the reader fills in 255 itself.
    auto readAlpha = makeAlphaFrame(w, h, [](int, int) { return 7; });
    TFramePlanes planes(readColor.get(), readAlpha.get());
    ASSERT_EQ(reader.readPlanes(path("rgb.png"), planes, TPlaneTypeSet{fctIndexedColor, fctAlpha}), QString());
    for (int32_t i = 0; i < w * h; ++i) {
        // The file was written from indices 0 and 1, so getting 200 and 201 proves that the
        // colours were matched against the side palette.
        ASSERT_EQ(pixelsOf(*readColor)[size_t(i)], i % 3 == 0 ? 200 : 201) << i;
        ASSERT_EQ(pixelsOf(*readAlpha)[size_t(i)], 255) << "no transparent colour in an RGB file";
    }
}

TEST_F(ImageFileAccessorPngTest, TrueColourWriteRemovesSideFilesOnlyAfterSuccess)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(64, 64, true));
    uint8_t *bits = bitmap.getMemory()->Address();
    // Noise, so that the file cannot fit the size limit below.
    uint32_t noise = 1;
    for (int i = 0; i < 64 * 64 * 4; ++i) {
        // Unsigned arithmetic wraps by definition, and the fixed seed gives the same bytes on
        // every run. The shift takes high bits, as the low bits of such a generator repeat after
        // short periods.
        noise = noise * 1103515245u + 12345u;
        bits[i] = uint8_t(noise >> 23);
    }
    TImageFileAccessorPng24 accessor;
    accessor.setFilename(path("flat.png"));
    const QByteArray old("old picture");
    for (const char *name : {"flat.png", "flat.alpha.png", "flat.pal"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    {
        // The limit is confined to this block, because the same write has to succeed afterwards.
        // Without the isActive check, a limit that was not applied would be mistaken for a fault
        // in the accessor.
        FileSizeLimit limit(200);
        ASSERT_TRUE(limit.isActive());
        EXPECT_NE(accessor.writeImageTrueColor(bitmap, QString()), QString());
    }
    // A failed write leaves the old picture with its side files.
    EXPECT_EQ(fileBytes(path("flat.png")), old);
    EXPECT_TRUE(QFileInfo::exists(path("flat.alpha.png")));
    EXPECT_TRUE(QFileInfo::exists(path("flat.pal")));

    ASSERT_EQ(accessor.writeImageTrueColor(bitmap, QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(path("flat.alpha.png")));
    EXPECT_FALSE(QFileInfo::exists(path("flat.pal")));
    const TInfo info = infoOf(path("flat.png"));
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.depth, 32);
}

TEST_F(ImageFileAccessorPngTest, DamagedFileGivesTheCodecText)
{
    QFile f(path("bad.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The eight-byte PNG signature, a chunk length of 13 and the name IHDR, with none of the 13
    // bytes following. The explicit size of 16 is needed because the zero bytes would otherwise
    // end the string early.
    f.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    f.close();
    TImageFileAccessorPng reader;
    reader.setFilename(path("bad.png"));
    EXPECT_NE(reader.getFileInfo(), QString());
    auto frame = makeFrame(4, 4, [](int, int) { return 1; });
    TFramePlanes planes(frame.get(), nullptr);
    EXPECT_NE(reader.readPlanes(path("bad.png"), planes, TPlaneTypeSet{fctIndexedColor}), QString());
    // The pixel keeps the 1 it was filled with, so the failed read did not overwrite it.
    EXPECT_EQ(pixelsOf(*frame)[0], 1);
}

class TRecordingSink : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        calls.emplace_back(id, value);
        return 0;
    }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

TEST_F(ImageFileAccessorPngTest, ProgressStartsWithOneAndEndsWithMinusOneUnderTheReaderId)
{
    TRecordingSink sink;
    setProgressSink(&sink);
    auto color = makeFrame(40, 200, [](int x, int y) { return (x ^ y) & 255; });
    TImageFileAccessorPng24 accessor;
    accessor.setFilename(path("p.png"));
    const QString written = accessor.writeImage(color.get(), nullptr, QString());
    // Copying and then clearing the list separates the phases; otherwise the writer's calls would
    // be counted again among the reader's.
    const auto writeCalls = sink.calls;
    sink.calls.clear();
    ASSERT_EQ(accessor.getFileInfo(), QString());
    const QString read = accessor.loadImage(color.get(), nullptr);
    const auto readCalls = sink.calls;
    sink.calls.clear();
    // A file that is not there: no progress at all, as the header read fails first.
    accessor.setFilename(path("missing.png"));
    const QString missing = accessor.loadImage(color.get(), nullptr);
    setProgressSink(nullptr);

    ASSERT_EQ(written, QString());
    ASSERT_EQ(read, QString());
    EXPECT_NE(missing, QString());
    EXPECT_TRUE(sink.calls.empty());
    // The inherited reader posts under the indexed accessor's id, the writer under its own (the
    // base may post under ids of its own as well).
    const auto valuesOf = [](const std::vector<std::pair<int32_t, int32_t>> &calls, int32_t id) {
        std::vector<int32_t> values;
        for (const auto &[callId, value] : calls)
            if (callId == id)
                values.push_back(value);
        return values;
    };
    EXPECT_TRUE(valuesOf(writeCalls, pngProgressId()).empty());
    EXPECT_TRUE(valuesOf(readCalls, png24ProgressId()).empty());
    for (const std::vector<int32_t> &values : {valuesOf(writeCalls, png24ProgressId()), valuesOf(readCalls, pngProgressId())}) {
        // Three values mean that at least one lies between the opening 1 and the closing -1. The
        // loop below leaves out both ends, since -1 would fail the range of 1 to 99.
        ASSERT_GE(values.size(), 3u);
        EXPECT_EQ(values.front(), 1);
        EXPECT_EQ(values.back(), -1);
        for (size_t i = 1; i + 1 < values.size(); ++i) {
            EXPECT_GE(values[i], 1);
            EXPECT_LE(values[i], 99);
        }
    }
    EXPECT_NE(pngProgressId(), png24ProgressId());
}

} // namespace
