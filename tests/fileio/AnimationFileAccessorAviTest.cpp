/*
 * Checks the AVI reader and writer on small streams built in memory, on files the writer makes,
 * and on damaged or very large files. Most reading tests go through the fixture's read(), which
 * reads the header, sizes the planes from it and then loads the frames; colours are compared
 * through each frame's palette, since the frames hold indices. Pixel rows in the hand-made data
 * start with the bottom row, while row 0 of a frame is the top one. The compression dialog and the
 * memory override are set outside the fixture and are put back after each test.
 */
#include "fileio/AnimationFileAccessorAvi.h"

#include "AviTestFiles.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ImageFileAccessorJpg.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

#include <sys/resource.h>

namespace {

using namespace aviTestFiles;

// Goes through the frame's own palette and packs the result as 0xRRGGBB. Tests can so compare
// colours without knowing which index a colour reduction gave them.
uint32_t rgbAt(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

class AviAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    // The registered callbacks capture local variables of a test body by reference, so they must
    // be gone before another test could call them. The memory override is a static setting as well
    // and would otherwise carry over into the next test.
    void TearDown() override
    {
        registerAviCompressionDialog(nullptr);
        TProjectManager::setAvailableMemoryOverride(-1);
    }

    QString path(const QString &name) const { return FHome.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        // Closing happens on return, so the contents are complete before the returned path is
        // opened for reading. Truncation matters where a loop writes the same name again with a
        // shorter file.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path(name);
    }
    static QByteArray readAll(const QString &name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Reads every frame of the file into frames of its size; the error text.
    QString read(const QString &name, TFramePlanes &planes, TProject *project = nullptr)
    {
        // The header read has to come first, since width, height and frame count are taken from
        // it. When it fails, its text is returned and the planes stay as they were passed in.
        TAnimationFileAccessorAvi reader;
        reader.setFilename(name);
        QString error = reader.getFileInfo();
        if (!error.isEmpty())
            return error;
        // At least one frame is made even when the header read reports none.
        EXPECT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(),
                                         std::max(reader.numberOfFrames(), 1)));
        // The project receives the delays; tests that do not look at them leave it null.
        reader.setProject(project);
        return reader.loadAnimation(planes);
    }

    QTemporaryDir FHome;
};

// Raw 8-bit frames keep the palette exactly, and a palette change applies from its place on.
TEST_F(AviAccessorTest, EightBitFramesKeepThePaletteAndItsChanges)
{
    TAviSpec spec;
    spec.bitCount = 8;
    for (int e = 0; e < 256; ++e)
        spec.palette += QByteArray(1, char(e)) + char(255 - e) + char(e / 3) + char(0);
    // Rows bottom up, 4 bytes each: bottom row 1 2 3 4, top row 5 6 7 8.
    const QByteArray pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // First entry 2, one entry, two bytes of flags, then the colour. Here red comes first, unlike
    // the palette in the header, which begins with blue, so 11 22 33 is expected as 0x112233.
    const QByteArray change = QByteArray("\x02\x01\x00\x00", 4) + QByteArray("\x11\x22\x33\x00", 4);
    const QString name = write(QStringLiteral("pal.avi"),
                               aviFile(spec, {frameChunk(pixels), frameChunk(change, "01pc"), frameChunk(pixels)}));
    TFramePlanes planes(false);
    TProject project;
    ASSERT_EQ(read(name, planes, &project), QString());
    // Three chunks but two frames: the palette change between them is not a frame of its own.
    ASSERT_EQ(planes.getFrameCount(), 2);
    const TFrame &first = *planes.getFrame(fctIndexedColor, 1);
    // The top row is the second one stored, so (0, 0) is 5, and the end of the bottom row, (3, 1),
    // is 4.
    EXPECT_EQ(first.getPixel(0, 0), 5);
    EXPECT_EQ(first.getPixel(3, 1), 4);
    // Pixel (1, 1) is index 2, stored as blue 2, green 253, red 0. It is read after the whole file
    // was loaded, so it also shows that the later change did not reach back into this frame.
    EXPECT_EQ(rgbAt(first, 1, 1), 0x00FD02u); // stored blue, green, red
    EXPECT_EQ(rgbAt(*planes.getFrame(fctIndexedColor, 2), 1, 1), 0x112233u);
    EXPECT_EQ(project.delays[1], 40);
}

// True-colour and packed frames come back with their colours (few colours survive the palette
// reduction exactly).
TEST_F(AviAccessorTest, PackedAndTrueColourFrames)
{
    struct Case {
        uint16_t bits;
        QByteArray rows; // bottom row first, each padded to 4 bytes
    };
    // Top row: red, green; bottom row: blue, white.
    const Case cases[] = {
        {24, QByteArray("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8) + QByteArray("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8)},
        {32, QByteArray("\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 8) + QByteArray("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8)},
        // 5-5-5: blue 0x001F, white 0x7FFF / red 0x7C00, green 0x03E0.
        {16, QByteArray("\x1F\x00\xFF\x7F", 4) + QByteArray("\x00\x7C\xE0\x03", 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits);
        TAviSpec spec;
        spec.width = 2;
        spec.height = 2;
        spec.bitCount = c.bits;
        TFramePlanes planes(false);
        ASSERT_EQ(read(write(QStringLiteral("tc.avi"), aviFile(spec, {frameChunk(c.rows)})), planes), QString());
        const TFrame &frame = *planes.getFrame(fctIndexedColor, 1);
        // Five bits hold at most 31, which comes back as 31 * 8 = 248 or 0xF8; the low three bits
        // stay zero, so white is not quite 0xFFFFFF.
        const uint32_t white = c.bits == 16 ? 0xF8F8F8u : 0xFFFFFFu;
        const uint32_t red = c.bits == 16 ? 0xF80000u : 0xFF0000u;
        const uint32_t green = c.bits == 16 ? 0x00F800u : 0x00FF00u;
        const uint32_t blue = c.bits == 16 ? 0x0000F8u : 0x0000FFu;
        EXPECT_EQ(rgbAt(frame, 0, 0), red);
        EXPECT_EQ(rgbAt(frame, 1, 0), green);
        EXPECT_EQ(rgbAt(frame, 0, 1), blue);
        EXPECT_EQ(rgbAt(frame, 1, 1), white);
    }
}

// RLE8: a key frame, then a delta that moves past pixels and changes one; frames in an "AVIX"
// part follow.
TEST_F(AviAccessorTest, RunLengthFramesAndContinuationParts)
{
    TAviSpec spec;
    spec.bitCount = 8;
    // 1 is the code for 8-bit run-length data; each frame is a stream of byte pairs rather than
    // padded rows.
    spec.compression = 1;
    for (int e = 0; e < 256; ++e)
        spec.palette += QByteArray(1, char(e)) + char(e) + char(e) + char(0);
    // Bottom row: run of 4 x 7; line end; top row: literal 1 2 3 4; end.
    const QByteArray key("\x04\x07\x00\x00\x00\x04\x01\x02\x03\x04\x00\x01", 12);
    // Delta: skip 2 right and 1 up, then one pixel 9; end.
    const QByteArray delta("\x00\x02\x02\x01\x01\x09\x00\x01", 8);
    // The third frame lies in the continuation part and has no data at all, so one file covers
    // both the reading across parts and the repeating of a frame.
    const QString name = write(QStringLiteral("rle.avi"),
                               aviFile(spec, {frameChunk(key, "01dc"), frameChunk(delta, "01dc")},
                                       {frameChunk(QByteArray(), "01dc")}));
    TFramePlanes planes(false);
    ASSERT_EQ(read(name, planes), QString());
    ASSERT_EQ(planes.getFrameCount(), 3);
    const TFrame &first = *planes.getFrame(fctIndexedColor, 1);
    EXPECT_EQ(first.getPixel(0, 1), 7);
    EXPECT_EQ(first.getPixel(2, 0), 3);
    const TFrame &second = *planes.getFrame(fctIndexedColor, 2);
    // The delta moves to column 2 of the upper row and changes the 3 there to 9. Its neighbour
    // keeps the 2 of the key frame, which shows that the delta is applied on top of the frame
    // before it.
    EXPECT_EQ(second.getPixel(2, 0), 9);
    EXPECT_EQ(second.getPixel(1, 0), 2);
    // An empty chunk repeats the frame before.
    EXPECT_TRUE(planes.getFrame(fctIndexedColor, 3)->equals(second));
}

// Removes every Huffman table segment before the scan, as many Motion JPEG writers do: the
// decoder must fall back to the standard tables.
QByteArray withoutHuffmanTables(const QByteArray &jpeg)
{
    // The first two bytes, the start marker, have no length field and are copied as they are.
    QByteArray out = jpeg.left(2);
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[pos + 1]);
        // From the start of the scan on, the data is no longer a chain of segments with lengths,
        // so the walk stops and the rest is copied whole.
        if (marker == 0xDA)
            break;
        // The length is stored high byte first and counts its own two bytes but not the marker. A
        // segment with length 31 thus takes 33 bytes, which is what is copied or skipped.
        const qsizetype length = (uint8_t(jpeg[pos + 2]) << 8) | uint8_t(jpeg[pos + 3]);
        if (marker != 0xC4)
            out += jpeg.mid(pos, 2 + length);
        pos += 2 + length;
    }
    return out + jpeg.mid(pos);
}

// Decodes one picture of a single colour twice, with its Huffman tables and without them. The
// tolerance of 4 a channel leaves room for the loss of JPEG.
TEST_F(AviAccessorTest, MotionJpegFramesDecodeWithinTolerance)
{
    QByteArray rgb;
    for (int i = 0; i < 16 * 16; ++i)
        rgb += QByteArray("\xC8\x32\x64", 3);
    QByteArray jpeg;
    ASSERT_EQ(encodeJpegFromRgb(reinterpret_cast<const uint8_t *>(rgb.constData()), 16, 16, 95, false, jpeg), QString());
    const QByteArray stripped = withoutHuffmanTables(jpeg);
    // Makes sure that something was really removed; otherwise the second round would only repeat
    // the first. The search below cannot hit picture data by accident, because a 0xFF inside the
    // scan is followed by a zero byte.
    ASSERT_LT(stripped.size(), jpeg.size());
    ASSERT_EQ(stripped.indexOf(QByteArray("\xFF\xC4", 2)), -1);
    for (const QByteArray &frame : {jpeg, stripped}) {
        SCOPED_TRACE(frame.size());
        TAviSpec spec;
        spec.width = 16;
        spec.height = 16;
        spec.compression = TAVICompressOptions::fccMotionJpeg;
        TFramePlanes planes(false);
        ASSERT_EQ(read(write(QStringLiteral("mj.avi"), aviFile(spec, {frameChunk(frame, "01dc")})), planes), QString());
        const uint32_t c = rgbAt(*planes.getFrame(fctIndexedColor, 1), 8, 8);
        EXPECT_LE(std::abs(int(c >> 16) - 0xC8), 4);
        EXPECT_LE(std::abs(int((c >> 8) & 0xFF) - 0x32), 4);
        EXPECT_LE(std::abs(int(c & 0xFF) - 0x64), 4);
    }
}

// The delay is 1000 * scale / rate in milliseconds: 25 / 1 gives 40 and 1 / 2 gives 2000. 30000 /
// 1001 lies at about 33.4 and is expected as 34. A zero in either place is refused, and so is a
// compression code without a decoder.
TEST_F(AviAccessorTest, RateGivesTheDelayAndBadStreamsAreRefused)
{
    struct Case {
        uint32_t rate, scale, compression;
        uint16_t bits;
        int32_t delay;
        const char *error;
        const char *named = nullptr; // the code the error names
    };
    const Case cases[] = {
        {25, 1, 0, 24, 40, nullptr},
        {30000, 1001, 0, 24, 34, nullptr},
        {1, 2, 0, 24, 2000, nullptr},
        {0, 1, 0, 24, 0, "STRING_CONST.0033"},
        {25, 0, 0, 24, 0, "STRING_CONST.0033"},
        // A code no installed codec has; 4-bit rows go to the installed raw decoder.
        {25, 1, 0x5A5A5A5Au, 24, 0, "STRING_CONST.0033", "ZZZZ"},
        {25, 1, 0x00000009u, 24, 0, "STRING_CONST.0033", "0x00000009"},
        {25, 1, 0, 4, 40, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.scale);
        TAviSpec spec;
        spec.rate = c.rate;
        spec.scale = c.scale;
        spec.compression = c.compression;
        spec.bitCount = c.bits;
        TProject project;
        TFramePlanes planes(false);
        // 24 zero bytes are one whole frame of 4 x 2 at 24 bits, two rows of 12.
        const QString error = read(write(QStringLiteral("rate.avi"), aviFile(spec, {frameChunk(QByteArray(24, '\0'))})),
                                   planes, &project);
        // The error names the unknown code in brackets: as text when its four bytes are letters,
        // as in " [ZZZZ]", and as a hex number when they are not.
        const QString named = c.named ? QStringLiteral(" [%1]").arg(QLatin1String(c.named)) : QString();
        EXPECT_EQ(error, c.error ? getTextValue(QString::fromLatin1(c.error)) + named : QString());
        if (!c.error) {
            EXPECT_EQ(project.delays[1], c.delay);
        }
    }
    TFramePlanes planes(false);
    EXPECT_EQ(read(write(QStringLiteral("x.avi"), QByteArray("RIFF\x04\x00\x00\x00WAVE", 12)), planes),
              getTextValue(QStringLiteral("STRING_CONST.0032")));
}

// The time base is the greatest common divisor of the delays, held between 20 and 500 ms. 100,
// 100, 200 give 100 ms and 10 frames a second; 30 and 50 would give 10 and are raised to 20; 1500
// alone is lowered to 500, so that such a frame is written three times. Delays of 0 end at the
// lower limit.
TEST(AviTimingTest, CommonTimeBaseOfTheDelays)
{
    struct Case {
        std::vector<uint16_t> delays;
        uint16_t minDelay;
        int32_t fps;
    };
    const Case cases[] = {
        {{100, 100, 200}, 100, 10},
        {{30, 50}, 20, 50},
        {{0, 0}, 20, 50},
        {{1500}, 500, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delays.size());
        // Entry 0 stays unused, as delays are numbered by frame from 1; the range passed below is
        // first and last frame, both included.
        TDelays delays{};
        for (size_t i = 0; i < c.delays.size(); ++i)
            delays[i + 1] = c.delays[i];
        TAVI avi;
        avi.computeTiming(delays, 1, int32_t(c.delays.size()));
        EXPECT_EQ(avi.minDelay(), c.minDelay);
        EXPECT_EQ(avi.maxFPS(), c.fps);
    }
}

// The writer's file: the true frame width in every header with rows padded to 4 bytes, repeated
// frames for long delays, an index, and what it wrote reads back.
TEST_F(AviAccessorTest, WrittenFileHasTheTrueWidthRepeatsAndReadsBack)
{
    TProject project;
    // With the delays expanded, 1500 ms at a time base of 500 ms makes three equal frames at 2
    // frames a second, the rate and length checked below.
    project.delays[1] = 1500;
    project.projectSettings()->setExpandDelayForAVI(true);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 5, 3, 1));
    TFrame &frame = *planes.getFrame(fctIndexedColor, 1);
    TRGBTable8 palette{};
    palette[1] = TRGBTableEntry{255, 0, 0, 0};
    palette[2] = TRGBTableEntry{0, 0, 255, 0};
    frame.setPalette(&palette, fpsOverrideBackup);
    frame.fill(1);
    // One blue pixel in the last column of the bottom row: it ends up elsewhere if rows are
    // flipped or the padding is counted as picture.
    frame.setPixel(4, 2, 2);
    TAnimationFileAccessorAvi writer;
    writer.setProject(&project);
    const QString name = path(QStringLiteral("out.avi"));
    writer.setFilename(name);
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    const QByteArray bytes = readAll(name);
    ASSERT_GT(bytes.size(), 300);
    const qsizetype avih = bytes.indexOf("avih");
    // 8 skips the id and length of the chunk; the second number is the place of the field within
    // the header. The same holds for the offsets into the stream header and format below.
    EXPECT_EQ(bytes.mid(avih + 8 + 32, 8), le32(5) + le32(3));            // width, height
    const qsizetype strf = bytes.indexOf("strf");
    ASSERT_GT(strf, 0);
    EXPECT_EQ(bytes.mid(strf + 12, 4), le32(5));
    EXPECT_EQ(bytes.mid(strf + 8 + 20, 4), le32(16 * 3));                // rows of 15 bytes padded to 16
    const qsizetype strh = bytes.indexOf("strh");
    EXPECT_EQ(bytes.mid(strh + 8 + 24, 4), le32(2));                      // rate
    EXPECT_EQ(bytes.mid(strh + 8 + 32, 4), le32(3));                      // length: written 3 times
    EXPECT_EQ(bytes.mid(strh + 8 + 48, 8), le16(0) + le16(0) + le16(5) + le16(3));
    const qsizetype chunk = bytes.indexOf("00db");
    EXPECT_EQ(bytes.mid(chunk + 4, 4), le32(16 * 3));
    EXPECT_GT(bytes.indexOf("idx1"), strf);
    // No dialog is registered in this test and no options were set, yet a good write leaves the
    // options marked as defined.
    EXPECT_TRUE(project.AviCompressOptionsDefined);

    TFramePlanes back(false);
    ASSERT_EQ(read(name, back), QString());
    ASSERT_EQ(back.getFrameCount(), 3);
    EXPECT_EQ(back.width(), 5);
    EXPECT_EQ(rgbAt(*back.getFrame(fctIndexedColor, 1), 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(*back.getFrame(fctIndexedColor, 3), 4, 2), 0x0000FFu);
}

// Every width comes back as it was, raw or Motion JPEG, with no columns added.
TEST_F(AviAccessorTest, WidthsThatAreNoMultipleOfFourComeBackUnchanged)
{
    // At 3 bytes a pixel, width 1 needs one pad byte, width 2 two, width 3 three and width 4 none,
    // so each possible padding occurs. 26 and 29 do the same beyond two blocks of a JPEG picture.
    const int32_t widths[] = {1, 2, 3, 4, 5, 26, 29};
    for (const bool jpeg : {false, true}) {
        for (const int32_t width : widths) {
            SCOPED_TRACE(testing::Message() << width << (jpeg ? " jpeg" : " raw"));
            TProject project;
            // Options that are already defined are used as they are, without asking.
            project.AviCompressOptionsDefined = true;
            project.AviCompressOptions.fccHandler =
                jpeg ? TAVICompressOptions::fccMotionJpeg : TAVICompressOptions::fccUncompressed;
            project.AviCompressOptions.dwQuality = 10000;
            TFramePlanes planes(false);
            ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, width, 16, 2));
            TRGBTable8 palette{};
            palette[1] = TRGBTableEntry{250, 250, 250, 0};
            palette[2] = TRGBTableEntry{200, 40, 20, 0};
            for (int32_t f = 1; f <= 2; ++f) {
                TFrame &frame = *planes.getFrame(fctIndexedColor, f);
                frame.setPalette(&palette, fpsOverrideBackup);
                frame.fill(1);
                // The last column differs from the padding a widened frame would show.
                for (int32_t y = 0; y < 16; ++y)
                    frame.setPixel(width - 1, y, f == 1 ? 1 : 2);
            }
            TAnimationFileAccessorAvi writer;
            writer.setProject(&project);
            const QString name = path(QStringLiteral("w.avi"));
            writer.setFilename(name);
            ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
            TFramePlanes back(false);
            ASSERT_EQ(read(name, back), QString());
            EXPECT_EQ(back.width(), width);
            EXPECT_EQ(back.height(), 16);
            if (jpeg)
                continue; // lossy: the size is what matters here
            // Compares colours, not indices, since the reader may number the palette differently
            // from the frames written. The two colours used are few enough to come back exactly.
            for (int32_t f = 1; f <= 2; ++f)
                for (int32_t y = 0; y < 16; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(rgbAt(*back.getFrame(fctIndexedColor, f), x, y),
                                  rgbAt(*planes.getFrame(fctIndexedColor, f), x, y))
                            << f << ": " << x << "," << y;
        }
    }
}

// Files our earlier versions wrote hold frames widened to a multiple of 4 with the true width in
// the frame rectangle: they open at that width. A rectangle that is no such rounding (another
// program's) leaves the stored width.
TEST_F(AviAccessorTest, WidenedFramesOfEarlierVersionsOpenAtTheirTrueWidth)
{
    struct Case {
        int32_t frameRectWidth;
        int32_t expectedWidth;
    };
    // The stored width is 8. 5 and 7 round up to 8 and are taken as the true width, and 8 is the
    // width itself. 3 would round to 4 and 0 to 0, so neither explains a stored 8 and the stored
    // width stays.
    const Case cases[] = {{5, 5}, {7, 7}, {8, 8}, {3, 8}, {0, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frameRectWidth);
        TAviSpec spec;
        spec.width = 8;
        spec.height = 2;
        spec.frameRectWidth = c.frameRectWidth;
        // Bottom row: pixels 0..7 of grey 10 + 20 x; top row: red; 24 bytes a row.
        QByteArray rows;
        for (int32_t x = 0; x < 8; ++x)
            rows += QByteArray(3, char(10 + 20 * x));
        for (int32_t x = 0; x < 8; ++x)
            rows += QByteArray("\x00\x00\xFF", 3);
        TFramePlanes planes(false);
        ASSERT_EQ(read(write(QStringLiteral("old.avi"), aviFile(spec, {frameChunk(rows)})), planes), QString());
        // Stops this test on a wrong width, because the loop below reads pixels up to the expected
        // one.
        ASSERT_EQ(planes.width(), c.expectedWidth);
        const TFrame &frame = *planes.getFrame(fctIndexedColor, 1);
        for (int32_t x = 0; x < c.expectedWidth; ++x) {
            // Multiplying by 0x010101 puts the same value into all three channels: x = 1 is grey
            // 30, or 0x1E1E1E. Starting at 10 in column 0 shows that columns are cut at the right
            // and not at the left.
            EXPECT_EQ(rgbAt(frame, x, 1), uint32_t(10 + 20 * x) * 0x010101u) << x;
            EXPECT_EQ(rgbAt(frame, x, 0), 0xFF0000u) << x;
        }
    }
}

// Options are asked before anything is written: Cancel leaves the old file; a good write keeps
// the choice (Motion JPEG here), which is not asked again.
TEST_F(AviAccessorTest, OptionsAreAskedFirstAndKeptAfterAGoodWrite)
{
    const QString name = write(QStringLiteral("keep.avi"), QByteArray("old file"));
    int asked = 0;
    int32_t answer = mrCancel;
    // The callback captures answer by reference, so the later change to mrOk takes effect without
    // registering it again. It fills in the options even when it then cancels.
    registerAviCompressionDialog([&](TAVICompressOptions &options, const std::vector<TVideoEncoderChoice> &) {
        ++asked;
        options.fccHandler = TAVICompressOptions::fccMotionJpeg;
        options.dwQuality = 9500;
        return answer;
    });
    TProject project;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 16, 8, 2));
    TRGBTable8 palette{};
    palette[3] = TRGBTableEntry{40, 160, 220, 0};
    for (int32_t i = 1; i <= 2; ++i) {
        planes.getFrame(fctIndexedColor, i)->setPalette(&palette, fpsOverrideBackup);
        planes.getFrame(fctIndexedColor, i)->fill(3);
    }
    TAnimationFileAccessorAvi writer;
    writer.setProject(&project);
    writer.setFilename(name);
    EXPECT_EQ(writer.writeAnimation(planes, QString()), getTextValue(QStringLiteral("STRING_CONST.101E")));
    EXPECT_EQ(readAll(name), QByteArray("old file"));
    // The choice made before Cancel must not be kept, or the next save would go ahead without
    // asking.
    EXPECT_FALSE(project.AviCompressOptionsDefined);

    answer = mrOk;
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    // Three saves but two questions: the cancelled one and the first good one; the third save uses
    // the kept choice.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(project.AviCompressOptions.fccHandler, TAVICompressOptions::fccMotionJpeg);
    TFramePlanes back(false);
    ASSERT_EQ(read(name, back), QString());
    const uint32_t c = rgbAt(*back.getFrame(fctIndexedColor, 2), 5, 5);
    // JPEG is lossy, so each channel may be off by up to 6.
    EXPECT_LE(std::abs(int(c >> 16) - 40), 6);
    EXPECT_LE(std::abs(int((c >> 8) & 0xFF) - 160), 6);
    EXPECT_LE(std::abs(int(c & 0xFF) - 220), 6);
}

// The seed holds a key frame, a delta and a palette change, so that changed bytes can reach the
// run-length decoder and the palette code as well as the headers. A file that the header read
// refuses or that announces a side above 256 ends its round early.
TEST_F(AviAccessorTest, FuzzedFilesDoNotCrash)
{
    TAviSpec spec;
    spec.bitCount = 8;
    spec.compression = 1;
    for (int e = 0; e < 256; ++e)
        spec.palette += QByteArray(1, char(e)) + char(e) + char(e) + char(0);
    const QByteArray key("\x04\x07\x00\x00\x00\x04\x01\x02\x03\x04\x00\x01", 12);
    const QByteArray seed = aviFile(spec, {frameChunk(key, "01dc"), frameChunk(QByteArray("\x00\x02\x02\x01\x01\x09\x00\x01", 8), "01dc"),
                                           frameChunk(QByteArray("\x00\x01\x01\x00\x11\x22\x33\x00", 8), "01pc")});
    forEachFuzzMutation(seed, 200, 57, {4, 40, 44, 48, 140, 144, 148, 150, 152}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        TAnimationFileAccessorAvi reader;
        reader.setFilename(write(QStringLiteral("fuzz.avi"), mutated));
        if (!reader.getFileInfo().isEmpty() || reader.getWidth() > 256 || reader.getHeight() > 256)
            return;
        TFramePlanes planes(false);
        // A changed header can announce a huge number of frames, so at most 8 are made, and one
        // when it announces none.
        const int32_t frames = std::clamp(reader.numberOfFrames(), 1, 8);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(), frames));
        // Keeps the reader within the frames that exist: of 1000 announced only 8 are read, and of
        // 0 none, although one frame was made.
        reader.setFramesToProcess(std::min(reader.numberOfFrames(), frames));
        reader.loadAnimation(planes);
    });
}

// 4 x 2 at 24 bits, rows from the bottom: black, then red, green, blue, white.
QByteArray fourColourRows()
{
    return QByteArray(12, '\0') + QByteArray("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF", 12);
}

// Matches fourColourRows() once it is loaded: the coloured row is stored second and so becomes row
// 0, with the black row beneath it.
void expectFourColours(const TFrame &frame)
{
    EXPECT_EQ(rgbAt(frame, 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(frame, 1, 0), 0x00FF00u);
    EXPECT_EQ(rgbAt(frame, 2, 0), 0x0000FFu);
    EXPECT_EQ(rgbAt(frame, 3, 0), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(frame, 0, 1), 0u);
}

// Sizes in a file are claims. Lists and a chunk that claim four gigabytes read what the file
// holds; frames that could never fit into memory are refused by the header read, before anything
// of their size exists; a Motion JPEG picture far larger than the stream's frames is not decoded.
TEST_F(AviAccessorTest, DeclaredSizesAreNotTrusted)
{
    // One GiB, so the result does not depend on the memory of the machine; it is also the 1024 MiB
    // named in the expected error.
    TProjectManager::setAvailableMemoryOverride(int64_t(1) << 30);
    TAviSpec small;
    // The frame list and the chunk both claim 0xFFFFFFF0 bytes although only the 24 bytes of one
    // frame follow. The load must still succeed and give the four colours.
    const QByteArray claimingBody = QByteArray("AVI ") + headerList(small, 1) + "LIST" + le32(0xFFFFFFF0u) + "movi" +
                                    "01db" + le32(0xFFFFFFF0u) + fourColourRows();
    TAviSpec huge;
    huge.width = 32768;
    huge.height = 32768;
    // The chunks are empty, so the file itself stays small and the refusal can rest only on the
    // size and number of the frames.
    const QList<QByteArray> emptyFrames(300, frameChunk(QByteArray()));
    TAviSpec motionJpeg;
    motionJpeg.width = 16;
    motionJpeg.height = 16;
    motionJpeg.compression = TAVICompressOptions::fccMotionJpeg;
    QByteArray bigPicture;
    const QByteArray grey(256 * 256 * 3, char(0x80));
    ASSERT_EQ(encodeJpegFromRgb(reinterpret_cast<const uint8_t *>(grey.constData()), 256, 256, 90, false, bigPicture),
              QString());
    // One byte a pixel makes a frame of 32768 x 32768 exactly 1024 MiB, counted for the 300 frames
    // and the reader's working copies. The shift applies to the whole product, which needs 64
    // bits.
    const int64_t neededMiB = int64_t(32768) * 32768 * (300 + TAVI::workingFrameCopies) >> 20;

    struct TCase {
        const char *name;
        QByteArray file;
        QString infoError; // from the header read
        QString loadError;
    };
    const TCase cases[] = {
        {"lists and a chunk claiming four gigabytes", QByteArray("RIFF") + le32(0xFFFFFFF0u) + claimingBody, {}, {}},
        {"300 frames of 32768 x 32768", aviFile(huge, emptyFrames),
         getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.aviTooLargeToLoad"),
                              {"300", "32768", "32768", QString::number(neededMiB), "1024"}),
         {}},
        {"a 256 x 256 picture in a 16 x 16 stream", aviFile(motionJpeg, {frameChunk(bigPicture, "01dc")}), {},
         getTextValue(QStringLiteral("STRING_CONST.0037"))},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TAnimationFileAccessorAvi reader;
        reader.setFilename(write(QStringLiteral("claims.avi"), c.file));
        const QString infoError = reader.getFileInfo();
        // ASSERT matters here: if the huge file were let through, the lines below would go on to
        // make planes of its size.
        ASSERT_EQ(infoError, c.infoError);
        if (!infoError.isEmpty())
            continue;
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(),
                                         reader.numberOfFrames()));
        EXPECT_EQ(reader.loadAnimation(planes), c.loadError);
        if (c.loadError.isEmpty())
            expectFourColours(*planes.getFrame(fctIndexedColor, 1));
    }
}

// On Linux the value is in KiB. It is the highest use so far and does not fall when memory is
// freed, so the difference of two readings tells how far the peak rose in between.
int64_t peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Eight gigabytes, nearly all of it a hole (no disk is used): two frame chunks of four billion
// bytes between small frames, the last frame in a continuation part past 4 GiB. Each frame reads
// only what a frame of the stream uses, so the process never holds the file.
TEST_F(AviAccessorTest, LargeFileIsReadFrameByFrame)
{
    TAviSpec spec;
    // Even, so no pad byte follows, and small enough that a length field of 32 bits still holds it
    // together with the headers around it.
    constexpr uint32_t hole = 4000000000u;
    const QByteArray first = frameChunk(fourColourRows());
    const QByteArray hdrl = headerList(spec, 4);
    // The RIFF length adds up "AVI ", the header list, 12 bytes for the head of the frame list,
    // the first frame, and 8 bytes of chunk header before the hole. The list length leaves out
    // what lies before its own "movi".
    const QByteArray head = QByteArray("RIFF") + le32(uint32_t(4 + hdrl.size() + 12 + first.size() + 8 + hole)) +
                            "AVI " + hdrl + "LIST" + le32(uint32_t(4 + first.size() + 8 + hole)) + "movi" + first +
                            "01db" + le32(hole);
    const qint64 second = head.size() + qint64(hole);
    const QByteArray secondHead = QByteArray("RIFF") + le32(4 + 12 + 8 + hole) + "AVIX" + "LIST" + le32(4 + 8 + hole) +
                                  "movi" + "01db" + le32(hole);
    // About 8 billion, beyond what 32 bits can hold, so the last frame is found only if positions
    // in the file are kept in 64 bits.
    const qint64 third = second + secondHead.size() + qint64(hole);
    // The last frame: the colours upside down.
    const QByteArray last = frameChunk(fourColourRows().mid(12) + fourColourRows().left(12));
    const QByteArray thirdPart = QByteArray("RIFF") + le32(uint32_t(4 + 12 + last.size())) + "AVIX" + "LIST" +
                                 le32(uint32_t(4 + last.size())) + "movi" + last;
    const QString name = path(QStringLiteral("long.avi"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(head), head.size());
        // Growing the file to the place of the next part leaves the gap unwritten, and it reads as
        // zeros. Those zeros are the pixels of frames 2 and 3.
        ASSERT_TRUE(file.resize(second));
        ASSERT_TRUE(file.seek(second));
        ASSERT_EQ(file.write(secondHead), secondHead.size());
        ASSERT_TRUE(file.resize(third));
        ASSERT_TRUE(file.seek(third));
        ASSERT_EQ(file.write(thirdPart), thirdPart.size());
    }
    // Makes sure the file really has its full length, as the memory check below would mean little
    // on a short one.
    ASSERT_GT(QFileInfo(name).size(), int64_t(7) << 30);

    const int64_t peakBefore = peakResidentKiB();
    TFramePlanes planes(false);
    ASSERT_EQ(read(name, planes), QString());
    // The limit is 256 MiB, while reading even one of the big chunks whole would take nearly 4
    // GiB.
    EXPECT_LT(peakResidentKiB() - peakBefore, 256 * 1024) << "KiB more at the peak";

    ASSERT_EQ(planes.getFrameCount(), 4);
    expectFourColours(*planes.getFrame(fctIndexedColor, 1));
    for (int32_t f : {2, 3})
        EXPECT_EQ(rgbAt(*planes.getFrame(fctIndexedColor, f), 2, 0), 0u) << "frame " << f << " is all zeros";
    const TFrame &end = *planes.getFrame(fctIndexedColor, 4);
    EXPECT_EQ(rgbAt(end, 0, 1), 0xFF0000u);
    EXPECT_EQ(rgbAt(end, 3, 1), 0xFFFFFFu);
    EXPECT_EQ(rgbAt(end, 0, 0), 0u);
}

// A flattened save holds no alpha plane: the alpha file of an earlier save goes, but only once the
// new file is written. A cancelled save leaves both files as they were.
TEST_F(AviAccessorTest, AFlattenedSaveRemovesTheOldAlphaFileOnlyOnceWritten)
{
    const QString name = write(QStringLiteral("flat.avi"), QByteArray("old file"));
    // The alpha plane has a file of its own whose name is derived from that of the main file. The
    // two names must differ, or the checks below would look at the same file twice.
    const QString alpha = planeFileName(name, fctAlpha, QString());
    ASSERT_NE(alpha, name);
    // write() puts its name behind the temporary folder, so only the last part of the full path is
    // passed.
    write(QFileInfo(alpha).fileName(), QByteArray("old alpha"));
    int32_t answer = mrCancel;
    registerAviCompressionDialog([&](TAVICompressOptions &options, const std::vector<TVideoEncoderChoice> &) {
        options.fccHandler = TAVICompressOptions::fccUncompressed;
        return answer;
    });
    TProject project;
    ASSERT_TRUE(project.setSize(8, 4, 2));
    ASSERT_NE(project.getLayerStack().appendLayer(TProjectLayer::ltMultiFrame), nullptr);
    // With the layers selected and flattened, writeAnimation() is called without planes and takes
    // its frames from the project.
    project.frameExportSettings.layerSelection = flsAll;
    project.frameExportSettings.flattenLayers = true;
    TAnimationFileAccessorAvi writer;
    writer.setProject(&project);
    writer.setFilename(name);
    EXPECT_EQ(writer.writeAnimation(), getTextValue(QStringLiteral("STRING_CONST.101E")));
    EXPECT_EQ(readAll(name), QByteArray("old file"));
    EXPECT_EQ(readAll(alpha), QByteArray("old alpha"));

    answer = mrOk;
    ASSERT_EQ(writer.writeAnimation(), QString());
    // The old alpha file would no longer belong to the new picture, so it must be gone after the
    // good save.
    EXPECT_FALSE(QFileInfo::exists(alpha));
    TFramePlanes back(false);
    ASSERT_EQ(read(name, back), QString());
    EXPECT_EQ(back.getFrameCount(), 2);
}

// Frames of colour indices keep their palette whatever a colour reduction would say, so the
// question is asked only for true-colour streams.
TEST_F(AviAccessorTest, OnlyTrueColourStreamsAskForAColourReduction)
{
    QByteArray grey;
    for (int e = 0; e < 256; ++e)
        grey += QByteArray(1, char(e)) + char(e) + char(e) + char(0);
    struct TCase {
        const char *name;
        uint16_t bitCount;
        uint32_t compression;
        QByteArray frame;
        int32_t depth;
    };
    // The data sits in "01dc" chunks even for raw streams. The Motion JPEG case has an empty
    // frame, which is enough because only the header read runs here.
    const TCase cases[] = {
        {"8 bits", 8, 0, QByteArray(8, '\x05'), 8},
        {"8 bits run-length", 8, 1, QByteArray("\x04\x07\x00\x00\x04\x01\x00\x01", 8), 8},
        {"4 bits", 4, 0, QByteArray(8, '\x12'), 8},
        {"24 bits", 24, 0, fourColourRows(), 24},
        {"Motion JPEG", 24, TAVICompressOptions::fccMotionJpeg, QByteArray(), 24},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TAviSpec spec;
        spec.bitCount = c.bitCount;
        spec.compression = c.compression;
        // Four bytes an entry and 2 to the power of the bit count entries: 4 << 8 is 1024 bytes
        // and 4 << 4 is 64. True-colour streams get no palette.
        if (c.bitCount <= 8)
            spec.palette = grey.left(4 << c.bitCount);
        TAnimationFileAccessorAvi reader;
        reader.setFilename(write(QStringLiteral("depth.avi"), aviFile(spec, {frameChunk(c.frame, "01dc")})));
        ASSERT_EQ(reader.getFileInfo(), QString());
        // 4-bit streams report 8, the depth of the indices in a frame, so they are treated as
        // palette frames too; 24 marks the streams whose colours must be reduced.
        EXPECT_EQ(reader.getColorBitDepth(), c.depth);
    }
}

} // namespace
