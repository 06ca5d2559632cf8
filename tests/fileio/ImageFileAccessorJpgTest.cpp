/*
 * Exercises the JPEG accessor from two sides: hand-built byte strings feed its header scan, and
 * pictures it saves itself are read back and compared. The scan tests need only markers and
 * lengths, so addSegment and frameHeader assemble files with no picture data, while scanFacts
 * looks into saved files without the accessor's help. Tests that change the shared preferences
 * rely on the fixture to put them back. The CMYK test calls libjpeg directly for its input, and
 * the last test feeds cut and mutated files, where an error text is an accepted result.
 */
#include "fileio/ImageFileAccessorJpg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FuzzSmoke.h"
#include "ImageFormatTestSupport.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include <jpeglib.h>

// gtest finds PrintTo through the namespace of its argument's type, so this one stays at global
// scope beside QString; inside the unnamed namespace below it would not be picked up and failures
// would print less readable values.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace imageFormatTest;

// The big-endian length field counts its own two bytes but not the marker, hence the + 2: the 14
// bytes of app0 give 16, stored as 0x00 0x10. The field has 16 bits, so a payload may hold at most
// 65533 bytes.
void addSegment(Bytes &b, uint8_t marker, const Bytes &payload)
{
    b.insert(b.end(), {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
    b.insert(b.end(), payload.begin(), payload.end());
}

// The payload of a start-of-frame segment: precision 8, height, width, one component.
Bytes frameHeader(int width, int height)
{
    // Height goes into the file before width, the reverse of the parameter order.
    // frameHeader(0x456, 0x123) starts 8, 0x01, 0x23, 0x04, 0x56, and because the two sides
    // differ, a reader that swaps them is caught.
    return {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0};
}

const Bytes app0{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

// Positions of the markers of a JPEG file, and the first value of its first quantisation table.
struct TJpegFacts {
    bool baseline = false;
    bool progressive = false;
    // Stays -1 until a table is met; a stored byte is 0 to 255, so the two cannot be confused.
    int firstQuantValue = -1;
};

// Steps from segment to segment by their lengths, starting behind the two bytes of the
// start-of-image marker. It expects each segment to follow the last directly, without fill or
// stray bytes, which suits files just written by the accessor. Data shorter than six bytes returns
// the defaults.
TJpegFacts scanFacts(const QByteArray &data)
{
    TJpegFacts facts;
    const auto *b = reinterpret_cast<const uint8_t *>(data.constData());
    qsizetype p = 2;
    while (p + 4 <= data.size() && b[p] == 0xFF) {
        const uint8_t m = b[p + 1];
        const int length = b[p + 2] << 8 | b[p + 3];
        if (m == 0xC0)
            facts.baseline = true;
        if (m == 0xC2)
            facts.progressive = true;
        // Two marker bytes, two length bytes and one byte for precision and table number come
        // before the values, so the first value sits at p + 5. The test for a negative value keeps
        // the first table when more follow.
        if (m == 0xDB && facts.firstQuantValue < 0)
            facts.firstQuantValue = b[p + 5];
        // Behind the start of scan comes coded data that carries no segment lengths, so the walk
        // cannot go on.
        if (m == 0xDA)
            break;
        // The length already includes its own two bytes, and the 2 added here covers the marker: a
        // length of 16 moves p by 18.
        p += 2 + length;
    }
    return facts;
}

class ImageFileAccessorJpgTest : public ::testing::Test {
protected:
    // The preferences are read after prepareProjectTestHome, so the values it leaves behind are
    // the ones TearDown restores.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        savedQuality = preferences.JPEGQuality;
        savedProgressive = preferences.JPEGProgressive;
    }
    // The preferences outlive a single test, so a changed quality would otherwise leak into
    // whichever test runs next in the same process.
    void TearDown() override
    {
        preferences.JPEGQuality = savedQuality;
        preferences.JPEGProgressive = savedProgressive;
        finalizeTextTable();
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    // QTemporaryDir removes its directory when destroyed, and gtest builds a new fixture for each
    // test, so files never carry over from one test to another. Within a test, loops overwrite the
    // same file name.
    QTemporaryDir home;
    int32_t savedQuality = 0;
    bool savedProgressive = false;
};

TEST_F(ImageFileAccessorJpgTest, HeaderScanFindsTheSizeInTheFrameSegments)
{
    struct {
        const char *name;
        Bytes bytes;
        int width; // -1: no size found
        int height;
    } cases[] = {
        {"SOF0 after APP0 and a comment",
         [] {
             Bytes b{0xFF, 0xD8};
             addSegment(b, 0xE0, app0);
             addSegment(b, 0xFE, {'h', 'i', '!'});
             addSegment(b, 0xC0, frameHeader(0x456, 0x123));
             return b;
         }(),
         0x456, 0x123},
        {"SOF2 progressive", [] {
             Bytes b{0xFF, 0xD8};
             addSegment(b, 0xC2, frameHeader(640, 480));
             return b;
         }(), 640, 480},
        {"SOF1 after fill bytes and a restart marker", [] {
             // The run of 0xFF bytes is padding before marker 0xD3, which has no length field. A
             // scan that read one there would take the next marker, 0xFF 0xC1, as a length of
             // 65473 and miss the frame header.
             Bytes b{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD3};
             addSegment(b, 0xC1, frameHeader(3, 5));
             return b;
         }(), 3, 5},
        // Every coding the decoder reads has its size found.
        {"SOF3 lossless", [] {
             Bytes b{0xFF, 0xD8};
             addSegment(b, 0xC3, frameHeader(100, 100));
             return b;
         }(), 100, 100},
        {"SOF9 arithmetic after a table", [] {
             Bytes b{0xFF, 0xD8};
             // 0xCC lies among the frame header codes but starts a table, so a scan that accepted
             // the whole range 0xC0 to 0xCF would look for a size in this two-byte payload.
             addSegment(b, 0xCC, {0x00, 0x11});
             addSegment(b, 0xC9, frameHeader(4, 6));
             return b;
         }(), 4, 6},
        {"SOF10 progressive arithmetic", [] {
             Bytes b{0xFF, 0xD8};
             addSegment(b, 0xCA, frameHeader(12, 13));
             return b;
         }(), 12, 13},
        // Stray bytes between segments are passed over, as the decoder passes them.
        {"stray bytes before the frame header", [] {
             Bytes b{0xFF, 0xD8};
             addSegment(b, 0xE0, app0);
             b.insert(b.end(), {0x00, 0x12, 0x34});
             addSegment(b, 0xC0, frameHeader(21, 22));
             return b;
         }(), 21, 22},
        {"scan before any frame header", [] {
             Bytes b{0xFF, 0xD8};
             // The start of scan ends the search, so the 9 x 9 frame header behind it must not be
             // reported.
             addSegment(b, 0xDA, {0, 1, 2});
             addSegment(b, 0xC0, frameHeader(9, 9));
             return b;
         }(), -1, -1},
        {"no start of image", [] {
             Bytes b{0xFF, 0xD9};
             addSegment(b, 0xC0, frameHeader(9, 9));
             return b;
         }(), -1, -1},
        // A length below 2 would never move on: the scan ends.
        {"segment length 1", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 1, 0xFF, 0xC0}, -1, -1},
        {"segment length 0", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 0}, -1, -1},
        {"segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0, 1, 2}, -1, -1},
        {"frame segment cut", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0}, -1, -1},
        {"empty file", Bytes{}, -1, -1},
    };
    // Read before each case with the same accessor, so a size of 77 x 66 left over from it would
    // show up in the cases that expect none.
    Bytes known{0xFF, 0xD8};
    addSegment(known, 0xC0, frameHeader(77, 66));
    ASSERT_TRUE(writeBytes(path("known.jpg"), known));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("scan.jpg"), c.bytes));
        TImageFileAccessorJpg accessor;
        ASSERT_EQ(accessor.getFileInfo(path("known.jpg")), QString());
        ASSERT_EQ(accessor.getWidth(), 77);
        EXPECT_EQ(accessor.getFileInfo(path("scan.jpg")), QString());
        // No size found is no size: the one of the file read before is not this one's.
        EXPECT_EQ(accessor.getWidth(), c.width < 0 ? 0 : c.width);
        EXPECT_EQ(accessor.getHeight(), c.height < 0 ? 0 : c.height);
        // The depth is 24 in each case, even with no size found and although the frame headers
        // declare one component.
        EXPECT_EQ(accessor.getColorBitDepth(), 24);
    }

    // Sizes beyond the frame limit are refused before anything is decoded.
    Bytes huge{0xFF, 0xD8};
    // 40000 still fits the 16-bit field of the header, and the height of 10 is harmless, so one
    // side over the limit is enough for the refusal.
    addSegment(huge, 0xC0, frameHeader(40000, 10));
    ASSERT_TRUE(writeBytes(path("huge.jpg"), huge));
    TImageFileAccessorJpg accessor;
    EXPECT_EQ(accessor.getFileInfo(path("huge.jpg")),
              getTextValue("STRING_CONST.imageio.error.tooLarge").arg(TFrame::maxFrameSize));
    EXPECT_EQ(accessor.getFileInfo(path("missing.jpg")),
              getTextValue("STRING_CONST.001A") + QStringLiteral(" [") + path("missing.jpg") + QStringLiteral("]"));
}

// Flat 16 x 16 blocks of four colours survive the lossy round trip within a small distance (away
// from the block edges, where the chroma upsampling blends neighbouring colours).
TEST_F(ImageFileAccessorJpgTest, RoundTripKeepsFlatColours)
{
    const uint32_t colours[4] = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xF0F0F0};
    // Block numbers add up to an index from 0 to 3: pixel (20, 5) gives 1 + 0 = 1 and pixel (40,
    // 20) gives 2 + 1 = 3. Blocks that share an edge always differ in colour.
    auto frame = makeFrame(48, 32, [](int x, int y) { return ((x / 16) + (y / 16)) % 4; });
    TRGBTable8 table{};
    for (int i = 0; i < 4; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(colours[i] >> 16), uint8_t(colours[i] >> 8), uint8_t(colours[i]), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        TImageFileAccessorJpg accessor;
        accessor.writeQuality = 95;
        accessor.writeProgressive = progressive;
        accessor.setFilename(path("rt.jpg"));
        ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
        const TJpegFacts facts = scanFacts(fileBytes(path("rt.jpg")));
        // Both flags are checked, so a file with neither kind of frame header fails as well as one
        // with the wrong kind.
        EXPECT_EQ(facts.baseline, !progressive);
        EXPECT_EQ(facts.progressive, progressive);

        TImageFileAccessorJpg reader;
        reader.setFilename(path("rt.jpg"));
        ASSERT_EQ(reader.getFileInfo(), QString());
        EXPECT_EQ(reader.getWidth(), 48);
        EXPECT_EQ(reader.getHeight(), 32);
        TFrame back;
        ASSERT_TRUE(back.resize(48, 32));
        ASSERT_EQ(reader.loadImage(&back, nullptr), QString());
        int worst = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) {
                // Leaves out two pixels on each side of a block edge: x = 14 to 17 give 0 to 3 and
                // are skipped, x = 18 gives 4 and is compared. The outer two rows and columns of
                // the picture drop out the same way.
                if ((x + 2) % 16 < 4 || (y + 2) % 16 < 4)
                    continue;
                const uint32_t a = rgbOf(back, x, y), b = rgbOf(*frame, x, y);
                // Shifts of 0, 8 and 16 compare blue, green and red separately; the casts to int
                // keep a negative difference from wrapping round before std::abs.
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
            }
        EXPECT_LE(worst, 12);
    }
}

// The quality of the first save stays with the accessor; the quantisation tables show it (the
// standard luminance table's first value 16 scaled by 5000 / q for q < 50, 200 - 2q above).
TEST_F(ImageFileAccessorJpgTest, TwoSavesUseTheFirstQualityFromThePreferences)
{
    auto frame = makeFrame(16, 16, [](int x, int y) { return x ^ y; });
    preferences.JPEGQuality = 30;
    preferences.JPEGProgressive = true;
    // Nothing sets writeQuality here, so the first writeImage has to take it from the preferences,
    // and the second must then ignore the changed ones.
    TImageFileAccessorJpg accessor;
    accessor.setFilename(path("q1.jpg"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    preferences.JPEGQuality = 95;
    preferences.JPEGProgressive = false;
    accessor.setFilename(path("q2.jpg"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    EXPECT_EQ(accessor.writeQuality, 30);
    for (const char *name : {"q1.jpg", "q2.jpg"}) {
        const TJpegFacts facts = scanFacts(fileBytes(path(name)));
        // In whole numbers 5000 / 30 is 166, and (16 * 166 + 50) / 100 is 27. Had the second save
        // used quality 95, the value would be 2.
        EXPECT_EQ(facts.firstQuantValue, (16 * (5000 / 30) + 50) / 100) << name;
        EXPECT_TRUE(facts.progressive) << name;
    }
    // A new accessor has no quality of its own yet and so picks up the current preferences, 95 and
    // not progressive.
    TImageFileAccessorJpg fresh;
    fresh.setFilename(path("q3.jpg"));
    ASSERT_EQ(fresh.writeImage(frame.get(), nullptr, QString()), QString());
    const TJpegFacts facts = scanFacts(fileBytes(path("q3.jpg")));
    // 200 - 190 is 10, and (160 + 50) / 100 is 2.
    EXPECT_EQ(facts.firstQuantValue, (16 * (200 - 2 * 95) + 50) / 100);
    EXPECT_TRUE(facts.baseline);
}

TEST_F(ImageFileAccessorJpgTest, ASidePaletteFixesTheColours)
{
    auto frame = makeFrame(16, 8, [](int x, int) { return x < 8 ? 0 : 1; });
    TRGBTable8 table{};
    table[0] = TRGBTableEntry{200, 20, 20, 0};
    table[1] = TRGBTableEntry{20, 20, 200, 0};
    frame->setPalette(&table, fpsOverrideBackup);
    TImageFileAccessorJpg writer;
    writer.writeQuality = 90;
    writer.setFilename(path("side.jpg"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    // 256 entries: grey everywhere but 7 (red) and 9 (blue).
    QByteArray pal(768, '\0');
    for (int i = 0; i < 256; ++i)
        pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = char(i == 7 || i == 9 ? 0 : 128);
    // Each entry takes three bytes in the order red, green, blue: byte 21 is the red of entry 7,
    // byte 29 the blue of entry 9. Their other channels stay 0.
    pal[3 * 7] = char(210);
    pal[3 * 9 + 2] = char(210);
    // The palette shares the picture's base name and is written before the reader is used, so
    // loadImage can find it beside side.jpg.
    ASSERT_TRUE(writeBytes(path("side.pal"), pal));

    TImageFileAccessorJpg reader;
    reader.setFilename(path("side.jpg"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    TFrame back;
    ASSERT_TRUE(back.resize(16, 8));
    ASSERT_EQ(reader.loadImage(&back, nullptr), QString());
    EXPECT_EQ(back.getRgbTablePtr()->at(7).red, 210);
    EXPECT_EQ(back.getRgbTablePtr()->at(9).blue, 210);
    // The saved red (200, 20, 20) is far closer to entry 7 (210, 0, 0) than to the grey (128, 128,
    // 128), so the index must be 7 although the picture was saved with index 0. Both sampled
    // columns lie well away from the colour edge at x = 8.
    EXPECT_EQ(back.getPixel(2, 4), 7);
    EXPECT_EQ(back.getPixel(13, 4), 9);
    EXPECT_TRUE(reader.quantizeUseColorTable());
    EXPECT_FALSE(reader.quantizeDither());
}

// Inks as the library writes them with the Adobe marker: stored inverted (255 = no ink).
TEST_F(ImageFileAccessorJpgTest, CmykPicturesAreConverted)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, since the library reports
    // failures through it from that call on.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // A null pointer and a size of 0 make jpeg_mem_dest allocate the buffer itself; the caller
    // then owns it and releases it with free.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that is set first. The quality follows, because
    // jpeg_set_defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    uint8_t row[16 * 4];
    for (int x = 0; x < 16; ++x) {
        // No cyan, full magenta, no yellow, no black: magenta on paper, red 255 green 0 blue 255.
        row[4 * x] = 255;
        row[4 * x + 1] = 0;
        row[4 * x + 2] = 255;
        row[4 * x + 3] = 255;
    }
    // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row is sent 16
    // times.
    while (info.next_scanline < 16) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Finishing flushes the last bytes and settles out and outSize, so both are read only
    // afterwards. The QByteArray takes a copy, which lets the buffer be freed before decoding.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const QByteArray data(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);

    int32_t w = 0, h = 0;
    QByteArray rgb;
    ASSERT_EQ(decodeJpegToRgb(data, w, h, rgb), QString());
    ASSERT_EQ(w, 16);
    ASSERT_EQ(rgb.size(), 16 * 16 * 3);
    // Pixel (8, 8) in rows of 16 * 3 bytes without padding, byte offset 408.
    const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData()) + (8 * 16 + 8) * 3;
    EXPECT_NEAR(p[0], 255, 3);
    EXPECT_NEAR(p[1], 0, 3);
    EXPECT_NEAR(p[2], 255, 3);
}

TEST_F(ImageFileAccessorJpgTest, DamagedFilesGiveErrorTextsNotCrashes)
{
    auto frame = makeFrame(40, 24, [](int x, int y) { return (x * 3 + y * 5) % 256; });
    TImageFileAccessorJpg writer;
    writer.writeQuality = 80;
    writer.setFilename(path("seed.jpg"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    const QByteArray seed = fileBytes(path("seed.jpg"));
    // Only the text before the %1 placeholder is compared, since the part filled in depends on the
    // failure.
    const QString prefix = getTextValue("STRING_CONST.imageio.error.jpeg").section(QStringLiteral("%1"), 0, 0);

    struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not a JPEG", QByteArray("this is a text file, not a picture")},
        {"header cut", seed.left(60)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("bad.jpg"), c.bytes));
        TImageFileAccessorJpg accessor;
        accessor.setFilename(path("bad.jpg"));
        // The header scan reports no error for a file it finds no size in; the failure shows only
        // in loadImage.
        EXPECT_EQ(accessor.getFileInfo(), QString());
        TFrame back;
        ASSERT_TRUE(back.resize(4, 4));
        // The frame is filled with a known value so that a failed load which had already touched
        // its pixels would be noticed.
        back.fill(9);
        const QString result = accessor.loadImage(&back, nullptr);
        EXPECT_TRUE(result.startsWith(prefix)) << result.toStdString();
        EXPECT_EQ(back.getPixel(0, 0), 9);
    }
    // Scan data cut short: the decoder finishes the picture as it can, as other decoders do.
    ASSERT_TRUE(writeBytes(path("short.jpg"), seed.left(seed.size() - 200)));
    TImageFileAccessorJpg accessor;
    accessor.setFilename(path("short.jpg"));
    TFrame back;
    ASSERT_TRUE(back.resize(40, 24));
    EXPECT_EQ(accessor.loadImage(&back, nullptr), QString());

    uint32_t salt = 601;
    // An ASSERT inside this lambda leaves only the lambda, so the remaining mutations still run;
    // the traced index tells which one failed.
    forEachFuzzMutation(seed, 300, salt, {2, 4, 6, 20, 40, 80, 120, 160}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(writeBytes(path("fuzz.jpg"), mutated));
        TImageFileAccessorJpg fuzzed;
        fuzzed.setFilename(path("fuzz.jpg"));
        // A mutation goes on to decoding only with a size that was found and at most 1048576
        // pixels: 1024 x 1024 passes, 1025 x 1024 does not. The product is formed in 64 bits so
        // that large sides cannot overflow it.
        const QString info = fuzzed.getFileInfo();
        // The caller decides how much memory a picture may take; keep the smoke test small.
        if (!info.isEmpty() || int64_t(fuzzed.getWidth()) * fuzzed.getHeight() > 1 << 20 || fuzzed.getWidth() == 0)
            return;
        TFrame color;
        ASSERT_TRUE(color.resize(8, 8));
        // A mutation may leave the picture decodable, so success is accepted next to the decoder's
        // error text and the size refusal. The target frame is 8 x 8 whatever size the picture
        // claims.
        const QString result = fuzzed.loadImage(&color, nullptr);
        EXPECT_TRUE(result.isEmpty() || result.startsWith(prefix) ||
                    result == getTextValue("STRING_CONST.imageio.error.tooLarge").arg(TFrame::maxFrameSize))
            << result.toStdString();
    });
}

} // namespace
