/*
 * Checks the FLIC writer and reader against each other, against bytes worked out by hand and
 * against Pillow. Small helpers build frame containers in memory, or assemble FLIC files chunk by
 * chunk without using the writer. The fixture gives a test its own temporary folder, saves a whole
 * container through TFLIC and compares two containers frame by frame. Data mostly flows from
 * painted frames to a saved file, then back through TFlicReader or as raw bytes to a comparison.
 * Further tests feed the reader short, damaged and random files, and make saving fail. Frames and
 * delays are numbered from 1 throughout.
 */
#include "fileio/Flic.h"

#include "ExternalTools.h"
#include "FileSizeLimit.h"
#include "FuzzSmoke.h"

#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Expected errors are looked up by key, so the tests follow whatever wording the text table holds.
QString text(const char *key) { return getTextValue(QString::fromLatin1(key)); }

// Gives n frames with every pixel at index 0 and every palette entry black. The byte-exact tests
// rely on this start: whatever a test does not paint must appear in the file as zero or as
// unchanged. The checks are EXPECT because gtest's ASSERT macros need a function that returns
// void.
std::unique_ptr<TFrameContainer> makeFrames(int32_t w, int32_t h, int32_t n)
{
    auto frames = std::make_unique<TFrameContainer>(false);
    EXPECT_TRUE(frames->setDimensions(w, h, n));
    for (int32_t i = 1; i <= n; ++i) {
        frames->getFrame(i)->fill(0);
        TRGBTable8 table{};
        frames->getFrame(i)->setPalette(&table, fpsOverrideBackup);
    }
    return frames;
}

// Changes one palette entry by copying the frame's whole table, editing the copy and setting it
// again. The other 255 entries therefore keep their values, and calls can be repeated to build up
// a palette.
void setEntry(TFrame &frame, int32_t index, uint8_t r, uint8_t g, uint8_t b)
{
    TRGBTable8 table = *frame.getRgbTablePtr();
    table[index] = TRGBTableEntry{r, g, b, 0};
    frame.setPalette(&table, fpsOverrideBackup);
}

// If the file cannot be opened, the test is marked as failed but goes on with an empty array, so
// callers that index into the result should check its size first.
QByteArray readAll(const QString &name)
{
    QFile file(name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed when it goes
// out of scope, so a reader can open it directly after the call.
void writeAll(const QString &name, const QByteArray &data)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

// Low byte first, as FLIC stores its numbers: 0x8009 becomes 09 80. Bits above the low 16 are
// dropped.
QByteArray le16(uint32_t v)
{
    QByteArray out;
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
    return out;
}
QByteArray le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(uint8_t(v));
    return out;
}

// A file built from chunks by hand, so reader and writer cannot agree on a mistake.
struct TSubChunk {
    // Selects the decoder, for example 4 for colours, 7 for word delta, 15 for byte run or 16 for
    // a plain copy.
    uint16_t type;
    // The chunk's data without its 6-byte header, which flicFile adds. It may be empty, as for the
    // black chunk 13.
    QByteArray payload;
};
using TFrameChunks = std::vector<TSubChunk>;

// Sizes are computed from the inside out, because each level's size includes its own header: 6
// bytes for a sub-chunk, 16 for a frame and 128 for the file. One copy chunk of 8 pixels gives 14,
// then 30, then 158 bytes. The payloads are not checked, so a test can pass broken ones. No ring
// frame is added, and the same delay goes into the header and each frame.
QByteArray flicFile(uint16_t type, int w, int h, const std::vector<TFrameChunks> &frames, uint16_t delay = 0)
{
    QByteArray body;
    for (const TFrameChunks &frame : frames) {
        QByteArray chunks;
        for (const TSubChunk &sub : frame)
            chunks += le32(6 + sub.payload.size()) + le16(sub.type) + sub.payload;
        body += le32(16 + chunks.size()) + le16(0xF1FA) + le16(frame.size()) + le16(delay) + QByteArray(6, 0) + chunks;
    }
    QByteArray header = le32(128 + body.size()) + le16(type) + le16(frames.size()) + le16(w) + le16(h) + le16(8) +
                        le16(3) + le32(delay);
    // The fields above take 20 bytes. The rest stays zero, including the two frame offsets at 80
    // and 84, so these files also show that the reader copes without them.
    header += QByteArray(128 - header.size(), 0);
    return header + body;
}

// Takes width * height bytes from the start of the picture, which relies on rows lying one after
// another without padding. The cast makes the multiplication run in size_t.
std::vector<uint8_t> pixelsOf(const TFrame &frame)
{
    const uint8_t *p = frame.Picture.Address();
    return std::vector<uint8_t>(p, p + size_t(frame.width()) * frame.height());
}

class FlicTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so tests can reuse file names without meeting each
    // other's files. The folder is removed together with the fixture.
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Saves the full picture area of all frames. The corners are inclusive, hence width - 1 and
    // height - 1. An empty result means success.
    QString save(const QString &name, const TFrameContainer &frames, const TDelays &delays)
    {
        TFLIC flic;
        QString error;
        flic.SaveFrames(name, frames, delays, 1, frames.getFrameCount(), 0, 0, frames.width() - 1,
                        frames.height() - 1, error);
        return error;
    }

    void expectSameFrames(const TFrameContainer &expected, const TFrameContainer &actual, const TDelays &expectedDelays,
                          const TDelays &actualDelays)
    {
        // The counts and sizes are asserted before the loop, since a mismatch would make it ask
        // for frames that the actual container does not have.
        ASSERT_EQ(actual.getFrameCount(), expected.getFrameCount());
        ASSERT_EQ(actual.width(), expected.width());
        ASSERT_EQ(actual.height(), expected.height());
        for (int32_t i = 1; i <= expected.getFrameCount(); ++i) {
            SCOPED_TRACE(i);
            // Comparing inside EXPECT_TRUE reports a mismatch without printing the pixel vectors.
            EXPECT_TRUE(pixelsOf(*expected.getFrame(i)) == pixelsOf(*actual.getFrame(i)));
            EXPECT_TRUE(rgbTablesEqual(*expected.getFrame(i)->getRgbTablePtr(), *actual.getFrame(i)->getRgbTablePtr()));
            EXPECT_EQ(actualDelays[i], expectedDelays[i]);
        }
    }
};

// ------------------------------------------------------------------------------------------------
// Round trips

struct TRoundTripCase {
    const char *name;
    int32_t w, h, n;
    // Receives frames that are all zero with black palettes, so a case paints only what should
    // differ.
    std::function<void(TFrameContainer &)> paint;
};

// Fills the picture with indices below colors and leaves the palette alone. Few colors give many
// short runs, while 256 gives mostly literals. The fixed seed lets a failure be repeated.
void noise(TFrame &frame, uint32_t seed, int32_t colors)
{
    TFuzzRandom random(seed);
    uint8_t *p = frame.Picture.Address();
    for (int64_t i = 0; i < int64_t(frame.width()) * frame.height(); ++i)
        p[i] = uint8_t(random.below(colors));
}

// Each case aims at a limit of the encoding. In the 1001-pixel row, the gap between pixels 1 and
// 999 is longer than one skip byte can cover, and pixel 1000 has no partner to form a word. In the
// 600-pixel rows, 300 equal words and 150 differing ones exceed what one packet's signed count
// byte can hold, so both the repeat and the literal must be split.
const TRoundTripCase roundTripCases[] = {
    {"one pixel", 1, 1, 1, [](TFrameContainer &f) { f.getFrame(1)->setPixel(0, 0, 77); }},
    {"one column", 1, 9, 3,
     [](TFrameContainer &f) {
         for (int i = 1; i <= 3; ++i)
             for (int y = 0; y < 9; ++y)
                 f.getFrame(i)->setPixel(0, y, uint8_t(y * i % 4));
     }},
    {"odd width, runs and literals", 7, 5, 4,
     [](TFrameContainer &f) {
         for (int i = 1; i <= 4; ++i) {
             noise(*f.getFrame(i), 10 + i, i == 2 ? 2 : 256);
             setEntry(*f.getFrame(i), i * 40, uint8_t(i), 2, 3);
         }
         f.getFrame(3)->setPixel(6, 4, 200); // the last pixel of an odd row
     }},
    {"changes far apart in a wide row", 1001, 3, 3,
     [](TFrameContainer &f) {
         f.getFrame(2)->setPixel(1, 1, 5);
         f.getFrame(2)->setPixel(999, 1, 6);
         f.getFrame(2)->setPixel(1000, 1, 7);
         f.getFrame(3)->setPixel(600, 2, 8);
     }},
    {"identical frames", 16, 16, 3, [](TFrameContainer &) {}},
    {"only palettes change", 8, 4, 3,
     [](TFrameContainer &f) {
         // Frame 2 changes all 256 entries, and a packet's count byte can only express that as 0.
         // Frame 3 sets just every third entry, so its changes are scattered.
         for (int e = 0; e < 256; ++e) {
             setEntry(*f.getFrame(2), e, uint8_t(e), uint8_t(255 - e), 9);
             if (e % 3 == 0)
                 setEntry(*f.getFrame(3), e, 1, 1, uint8_t(e));
         }
     }},
    {"long runs of equal words", 600, 2, 2,
     [](TFrameContainer &f) {
         // Row 0 becomes one long repeat. In row 1, every second pixel from 300 on gets a new
         // value, so neighbouring words differ: 300 is stored as 44, 302 as 46.
         f.getFrame(2)->fill(TRectangle::fromValues(600, 1), 3);
         for (int x = 300; x < 600; x += 2)
             f.getFrame(2)->setPixel(x, 1, uint8_t(x));
     }},
    // One skip word holds 16,384 rows: longer runs of unchanged rows must be split.
    {"20,000 rows", 3, 20000, 3,
     [](TFrameContainer &f) {
         // Frame 2 differs from frame 1 only in rows 0 and 19,999, which leaves 19,998 unchanged
         // rows between them.
         f.getFrame(1)->setPixel(1, 0, 1);
         f.getFrame(2)->setPixel(1, 0, 2);
         f.getFrame(2)->setPixel(2, 19999, 3);
         f.getFrame(3)->setPixel(0, 19998, 4);
     }},
};

TEST_F(FlicTest, WrittenFramesReadBackExactly)
{
    for (const TRoundTripCase &c : roundTripCases) {
        SCOPED_TRACE(c.name);
        auto frames = makeFrames(c.w, c.h, c.n);
        c.paint(*frames);
        TDelays delays{};
        // Distinct delays such as 1007 and 2007 reveal a delay stored with the wrong frame, and
        // values above 255 need both bytes.
        for (int i = 1; i <= c.n; ++i)
            delays[i] = uint16_t(i * 1000 + 7);
        const QString name = path("roundtrip.flc");
        ASSERT_EQ(save(name, *frames, delays), QString());

        TFrameContainer back(false);
        TDelays backDelays{};
        ASSERT_EQ(TFlicReader::loadFile(name, back, &backDelays), QString());
        expectSameFrames(*frames, back, delays, backDelays);
    }
}

TEST_F(FlicTest, AreaAndRangeAreWrittenAndReadIntoLaterFrames)
{
    auto frames = makeFrames(10, 8, 5);
    for (int i = 1; i <= 5; ++i)
        noise(*frames->getFrame(i), 100 + i, 256);
    TDelays delays{};
    delays[2] = 20;
    delays[3] = 30;
    delays[4] = 40;
    TFLIC flic;
    QString error;
    // The corners (7, 6) and (2, 1) must be put in order first. They span columns 2 to 7 and rows
    // 1 to 6, so the file is 6 by 6 pixels with three frames.
    flic.SaveFrames(path("area.flc"), *frames, delays, 2, 4, 7, 6, 2, 1, error); // corners given backwards
    ASSERT_EQ(error, QString());

    TFlicReader reader;
    ASSERT_EQ(reader.readFileHeader(path("area.flc")), QString());
    EXPECT_EQ(reader.width(), 6);
    EXPECT_EQ(reader.height(), 6);
    EXPECT_EQ(reader.numberOfFrames(), 3);
    auto target = makeFrames(6, 6, 4);
    TDelays backDelays{};
    // Reading starts after frame 1 of the target, so the file's first frame lands in frame 2.
    // Source and target numbers then match again, and only the pixel position is shifted, by 2 and
    // 1. Frame 1's delay must stay 0.
    ASSERT_EQ(reader.readFrames(*target, 1, 0, &backDelays), QString()); // into frames 2..4
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(target->getFrame(2 + i)->getPixel(x, y), frames->getFrame(2 + i)->getPixel(x + 2, y + 1));
    EXPECT_EQ(backDelays[2], 20);
    EXPECT_EQ(backDelays[4], 40);
    EXPECT_EQ(backDelays[1], 0);
}

// ------------------------------------------------------------------------------------------------
// The bytes the writer puts down, worked out by hand from the format

TEST_F(FlicTest, OneFrameFileHasKeyFrameOnly)
{
    auto frames = makeFrames(3, 2, 1);
    TFrame &f = *frames->getFrame(1);
    f.fill(5);
    f.setPixel(0, 1, 1);
    f.setPixel(1, 1, 2);
    f.setPixel(2, 1, 3);
    setEntry(f, 0, 1, 2, 3);
    TDelays delays{};
    delays[1] = 40;
    ASSERT_EQ(save(path("one.flc"), *frames, delays), QString());
    const QByteArray data = readAll(path("one.flc"));

    // 937 is the 128-byte header plus a frame of 809 bytes, and that frame is 16 + 778 + 15. The
    // fields at 80 and 84 are the offsets of the first and second frame; the second is 0 because a
    // single frame has no successor and no ring frame.
    QByteArray header = le32(937) + le16(0xAF12) + le16(1) + le16(3) + le16(2) + le16(8) + le16(3) + le32(40);
    header += QByteArray(38 - header.size(), 0) + le16(1) + le16(1);
    header += QByteArray(80 - header.size(), 0) + le32(128) + le32(0);
    header += QByteArray(128 - header.size(), 0);
    // The key frame stores the whole palette: one packet with skip 0 and count 0, which means 256
    // entries. That makes 6 + 2 + 2 + 768 = 778 bytes. In the byte run rows, the first byte is the
    // packet count, a positive count repeats one value, and 254 is -2, two literal bytes.
    QByteArray palette = bytes({1, 2, 3}) + QByteArray(765, 0);
    const QByteArray frame = le32(809) + le16(0xF1FA) + le16(2) + le16(40) + QByteArray(6, 0) + le32(778) + le16(4) +
                             le16(1) + bytes({0, 0}) + palette + le32(15) + le16(15) +
                             bytes({1, 3, 5}) +                // row 0: one repeat packet
                             bytes({2, 254, 1, 2, 1, 3});      // row 1: literal of two, then the last pixel
    EXPECT_EQ(data.toHex().toStdString(), (header + frame).toHex().toStdString());
}

TEST_F(FlicTest, DeltaFramesHoldPaletteAndWordDeltaChunks)
{
    // Odd width: the last pixel travels in a last-pixel word before the packet count.
    auto frames = makeFrames(5, 3, 3);
    TFrame &f2 = *frames->getFrame(2);
    f2.setPixel(2, 1, 7);
    f2.setPixel(3, 1, 8);
    f2.setPixel(4, 1, 9);
    frames->getFrame(1)->copyTo(frames->getFrame(3));
    setEntry(*frames->getFrame(3), 3, 30, 31, 32);
    setEntry(*frames->getFrame(3), 4, 40, 41, 42);
    setEntry(*frames->getFrame(3), 255, 50, 51, 52);
    TDelays delays{};
    delays[1] = 100;
    delays[2] = 200;
    delays[3] = 300;
    ASSERT_EQ(save(path("delta.flc"), *frames, delays), QString());
    const QByteArray data = readAll(path("delta.flc"));

    // Key frame: 16 + 778 + byte run of three rows of 5 zeros (6 + 3 * 3).
    const int keySize = 16 + 778 + 15;
    // The offsets below reach past the key frame, so the file must hold at least that much.
    ASSERT_GE(data.size(), 128 + keySize);
    EXPECT_EQ(data.mid(84, 4), le32(128 + keySize)); // oframe2
    // Frame 2: no palette change, one word-delta chunk: line count 1, skip one row, then the row:
    // the last pixel (9), one packet (skip 2, literal of one word).
    const QByteArray frame2 = le32(34) + le16(0xF1FA) + le16(1) + le16(200) + QByteArray(6, 0) + le32(18) + le16(7) +
                              le16(1) + le16(0xFFFF) + le16(0x8009) + le16(1) + bytes({2, 1, 7, 8});
    // Frame 3: entries 3, 4 and 255 changed, pixels back to frame 1 (a repeat of one word).
    const QByteArray palette3 = le32(21) + le16(4) + le16(2) + bytes({3, 2, 30, 31, 32, 40, 41, 42}) +
                                bytes({250, 1, 50, 51, 52});
    // The last pixel goes back from 9 to 0, so its word is 0x8000. Count 255 is -1, which repeats
    // the word 0, 0 once at columns 2 and 3.
    const QByteArray delta3 = le32(18) + le16(7) + le16(1) + le16(0xFFFF) + le16(0x8000) + le16(1) +
                              bytes({2, 255, 0, 0});
    const QByteArray frame3 = le32(16 + 21 + 18) + le16(0xF1FA) + le16(2) + le16(300) + QByteArray(6, 0) + palette3 + delta3;
    // Ring frame: frame 1 again from frame 3: the palette back, no pixel change.
    const QByteArray ring = le32(16 + 21) + le16(0xF1FA) + le16(1) + le16(100) + QByteArray(6, 0) + le32(21) + le16(4) +
                            le16(2) + bytes({3, 2, 0, 0, 0, 0, 0, 0}) + bytes({250, 1, 0, 0, 0});
    EXPECT_EQ(data.mid(128 + keySize).toHex().toStdString(), (frame2 + frame3 + ring).toHex().toStdString());
    // The size in the header covers the ring frame too: 128 + 809 + 34 + 55 + 37 = 1063.
    EXPECT_EQ(data.left(4), le32(data.size()));
}

TEST_F(FlicTest, IdenticalFramesAreEmptyFrameChunks)
{
    auto frames = makeFrames(4, 4, 2);
    TDelays delays{};
    ASSERT_EQ(save(path("same.flc"), *frames, delays), QString());
    const QByteArray data = readAll(path("same.flc"));
    // Each row of four zeros takes three bytes: packet count, repeat count and value. The two
    // 16-byte chunks after the key frame are frame 2 and the ring frame, both with a sub-chunk
    // count of 0.
    const int keySize = 16 + 778 + 6 + 4 * 3;
    ASSERT_EQ(data.size(), 128 + keySize + 16 + 16);
    EXPECT_EQ(data.mid(128 + keySize, 8), le32(16) + le16(0xF1FA) + le16(0));
    EXPECT_EQ(data.mid(128 + keySize + 16, 8), le32(16) + le16(0xF1FA) + le16(0));
}

TEST_F(FlicTest, SkipsAboveMoreThan16384RowsAreSplit)
{
    auto frames = makeFrames(2, 20000, 2);
    frames->getFrame(2)->setPixel(0, 19999, 1);
    TDelays delays{};
    ASSERT_EQ(save(path("tall.flc"), *frames, delays), QString());
    const QByteArray data = readAll(path("tall.flc"));
    // The offset below passes the key frame, frame 2's 16-byte header and the 6-byte chunk header.
    // The line count is 1 because it counts only rows with data, and 16,384 + 3,615 = 19,999
    // brings the writer to the last row.
    const int keySize = 16 + 778 + 6 + 20000 * 3;
    // Frame 2: chunk header, line count 1, then skip words of 16,384 and 3,615 rows.
    EXPECT_EQ(data.mid(128 + keySize + 16 + 6, 6).toHex().toStdString(),
              (le16(1) + le16(uint16_t(-16384)) + le16(uint16_t(-3615))).toHex().toStdString());
}

// ------------------------------------------------------------------------------------------------
// Reading files written by hand

struct TReadCase {
    const char *name;
    uint16_t type;
    int w, h;
    std::vector<TFrameChunks> frames;
    // Numbered from 1. Cases with two frames check the second, which shows that a delta builds on
    // the frame before it.
    int frameToCheck;
    std::vector<uint8_t> pixels;                            // expected indices of that frame, row by row
    std::vector<std::pair<int, TRGBTableEntry>> entries;    // expected palette entries of that frame
};

// The expected pixels follow from the bytes. With FLC, a byte run goes on until the row is full;
// with FLI, packet count 1 draws 5, 5 and leaves the copied 9, 9. In the repeat case, 0xFD is -3:
// the word 6, 7 starts at column 1 and would reach column 6, so it is cut at width 5 and gives 0,
// 6, 7, 6, 7. Signs differ between chunks: a positive count repeats in type 15 but is literal in
// types 7 and 12.
std::vector<TReadCase> readCases()
{
    QByteArray grey;
    for (int i = 0; i < 256; ++i)
        grey += bytes({i, i, i});
    // In the colour cases, a packet's skip counts from the entry after the previous packet. For
    // type 11, 63 becomes 252 and 64 becomes 256, stored as 0; the next packet skips entry 1 and
    // sets entry 2. In the case past 255, skip 255 with count 2 keeps only its first colour, and
    // the packet after it must not wrap round to entry 0.
    return {
        {"copy (16)", 0xAF12, 3, 2, {{{16, bytes({1, 2, 3, 4, 5, 6})}}}, 1, {1, 2, 3, 4, 5, 6}, {}},
        {"byte run (15), FLC ignores the packet count", 0xAF12, 4, 2,
         {{{15, bytes({9, 2, 7, 0xFE, 1, 2, 0, 4, 3})}}}, 1, {7, 7, 1, 2, 3, 3, 3, 3}, {}},
        {"byte run (15), FLI stops after the packet count", 0xAF11, 4, 1,
         {{{16, bytes({9, 9, 9, 9})}, {15, bytes({1, 2, 5, 2, 6})}}}, 1, {5, 5, 9, 9}, {}},
        {"black (13) after copy", 0xAF12, 2, 2, {{{16, bytes({1, 2, 3, 4})}, {13, {}}}}, 1, {0, 0, 0, 0}, {}},
        {"colour (4): all entries, then some", 0xAF12, 1, 1,
         {{{4, le16(1) + bytes({0, 0}) + grey}}, {{4, le16(1) + bytes({2, 1, 10, 20, 30})}}}, 2, {0},
         {{1, {1, 1, 1, 0}}, {2, {10, 20, 30, 0}}, {3, {3, 3, 3, 0}}}},
        {"colour (11): 6-bit values times 4, modulo 256", 0xAF11, 1, 1,
         {{{11, le16(2) + bytes({0, 1, 63, 1, 64}) + bytes({1, 1, 2, 3, 4})}}}, 1, {0},
         {{0, {252, 4, 0, 0}}, {2, {8, 12, 16, 0}}}},
        {"colour (4): entries past 255 are dropped", 0xAF12, 1, 1,
         {{{4, le16(2) + bytes({255, 2, 1, 2, 3, 4, 5, 6}) + bytes({0, 1, 7, 8, 9})}}}, 1, {0},
         {{255, {1, 2, 3, 0}}}},
        {"word delta (7): skip, last pixel, packets", 0xAF12, 3, 3,
         {{{13, {}}},
          {{7, le16(1) + le16(0xFFFE) + le16(0x8009) + le16(1) + bytes({0, 1, 4, 5})}}},
         2, {0, 0, 0, 0, 0, 0, 4, 5, 9}, {}},
        {"word delta (7): repeat, words past the row clipped", 0xAF12, 5, 2,
         {{{13, {}}}, {{7, le16(2) + le16(0) + le16(1) + bytes({1, 0xFD, 6, 7})}}}, 2,
         {0, 0, 0, 0, 0, 0, 6, 7, 6, 7}, {}},
        {"byte delta (12)", 0xAF11, 4, 3,
         {{{13, {}}}, {{12, le16(1) + le16(1) + bytes({2, 1, 2, 7, 8, 0, 0xFF, 6})}}}, 2,
         {0, 0, 0, 0, 0, 7, 8, 6, 0, 0, 0, 0}, {}},
        {"unknown chunk skipped", 0xAF12, 2, 1, {{{99, bytes({1, 2, 3})}, {16, bytes({4, 5})}}}, 1, {4, 5}, {}},
    };
}

TEST_F(FlicTest, ReadsEverySubChunkTypeWrittenByHand)
{
    for (const TReadCase &c : readCases()) {
        SCOPED_TRACE(c.name);
        writeAll(path("hand.flc"), flicFile(c.type, c.w, c.h, c.frames));
        TFrameContainer frames(false);
        // A null delay table is allowed for callers that do not want the delays.
        ASSERT_EQ(TFlicReader::loadFile(path("hand.flc"), frames, nullptr), QString());
        ASSERT_EQ(frames.getFrameCount(), int(c.frames.size()));
        const TFrame &f = *frames.getFrame(c.frameToCheck);
        EXPECT_TRUE(pixelsOf(f) == c.pixels);
        for (const auto &[index, entry] : c.entries) {
            EXPECT_EQ(f.getRgbTableEntry(index), entry) << index;
        }
    }
}

TEST_F(FlicTest, HeaderFrameCountIsCappedAndRingFrameIsNotRead)
{
    // 10,000 announced frames, each a 16-byte empty frame chunk.
    std::vector<TFrameChunks> empty(10000);
    // Each frame is a bare 16-byte header, so the file stays small while its count of 10,000 lies
    // one above the cap.
    writeAll(path("many.flc"), flicFile(0xAF12, 1, 1, empty));
    TFlicReader reader;
    ASSERT_EQ(reader.readFileHeader(path("many.flc")), QString());
    EXPECT_EQ(reader.numberOfFrames(), 9999);
}

// ------------------------------------------------------------------------------------------------
// Damaged input

struct TDamageCase {
    const char *name;
    QByteArray data;
    const char *errorKey;
};

std::vector<TDamageCase> damageCases()
{
    // The valid base file of 158 bytes: the frame starts at 128, its only sub-chunk at 144. The
    // patched offsets below depend on this layout.
    const QByteArray good = flicFile(0xAF12, 4, 2, {{{16, QByteArray(8, 1)}}});
    QByteArray wrongType = good;
    // Changes the low byte of the type, giving 0xAF34 instead of 0xAF12.
    wrongType[4] = 0x34;
    QByteArray tooWide = good;
    tooWide.replace(8, 2, le16(40000));
    QByteArray subBelow6 = flicFile(0xAF12, 4, 2, {{{16, QByteArray(8, 1)}}});
    subBelow6.replace(128 + 16, 4, le32(3));
    QByteArray subPastFrame = good;
    // The sub-chunk claims 20 bytes, but its frame has only 14 left after its own header.
    subPastFrame.replace(128 + 16, 4, le32(20));
    // The second frame's header ends after 10 of its 16 bytes.
    const QByteArray twoFrames = flicFile(0xAF12, 4, 2, {{{16, QByteArray(8, 1)}}, {{16, QByteArray(8, 2)}}});
    const QByteArray frameHeaderCut = twoFrames.left(128 + 30 + 10);
    // Damage to headers, chunk sizes and colour data gives text 0036, damage inside pixel data
    // gives 0037. The two word-delta row cases sit on either side of the edge: with height 2, a
    // skip of 3 goes beyond the picture, while a skip of 2 ends exactly at the height and fails
    // because a row still follows.
    return {
        {"header short", good.left(100), "STRING_CONST.0036"},
        {"wrong type", wrongType, "STRING_CONST.0036"},
        {"wider than 32,768", tooWide, "STRING_CONST.imageio.error.tooLarge"},
        {"frame header short", frameHeaderCut, "STRING_CONST.0036"},
        {"sub-chunk below 6 bytes", subBelow6, "STRING_CONST.0036"},
        {"sub-chunk past its frame", subPastFrame, "STRING_CONST.0036"},
        {"colour data short", flicFile(0xAF12, 1, 1, {{{4, le16(1) + bytes({0, 2, 1, 2, 3, 4})}}}), "STRING_CONST.0036"},
        {"colour packet count short", flicFile(0xAF12, 1, 1, {{{4, bytes({1})}}}), "STRING_CONST.0036"},
        {"word delta skip past height", flicFile(0xAF12, 2, 2, {{{7, le16(1) + le16(0xFFFD) + le16(0)}}}),
         "STRING_CONST.0037"},
        {"word delta line at height", flicFile(0xAF12, 2, 2, {{{7, le16(1) + le16(0xFFFE) + le16(0)}}}),
         "STRING_CONST.0037"},
        {"word delta packet short", flicFile(0xAF12, 2, 2, {{{7, le16(1) + le16(1) + bytes({0, 1, 5})}}}),
         "STRING_CONST.0037"},
        {"byte delta past height", flicFile(0xAF11, 2, 2, {{{12, le16(1) + le16(2) + bytes({0, 0})}}}),
         "STRING_CONST.0037"},
        {"byte run short", flicFile(0xAF12, 4, 2, {{{15, bytes({1, 4, 3})}}}), "STRING_CONST.0037"},
        {"copy short", flicFile(0xAF12, 4, 2, {{{16, QByteArray(7, 1)}}}), "STRING_CONST.0037"},
    };
}

TEST_F(FlicTest, DamagedFilesGiveTheirError)
{
    for (const TDamageCase &c : damageCases()) {
        SCOPED_TRACE(c.name);
        writeAll(path("bad.flc"), c.data);
        TFrameContainer frames(false);
        // The size message names the limit.
        EXPECT_EQ(TFlicReader::loadFile(path("bad.flc"), frames, nullptr),
                  text(c.errorKey).replace(QStringLiteral("%1"), QStringLiteral("32768")));
    }
    // A file that cannot be opened has its own message, which ends with the path in brackets.
    TFrameContainer frames(false);
    EXPECT_EQ(TFlicReader::loadFile(path("missing.flc"), frames, nullptr),
              text("STRING_CONST.001A") + " [" + path("missing.flc") + "]");
}

TEST_F(FlicTest, FramesBeforeAnErrorKeepTheirContentAndDelay)
{
    // The second copy chunk brings one byte for two pixels, so decoding fails there. Both frames
    // announce delay 70, but the failed one must not report it.
    QByteArray data = flicFile(0xAF12, 2, 1, {{{16, bytes({3, 4})}}, {{16, bytes({5})}}}, 70);
    writeAll(path("half.flc"), data);
    TFrameContainer frames(false);
    TDelays delays{};
    EXPECT_EQ(TFlicReader::loadFile(path("half.flc"), frames, &delays), text("STRING_CONST.0037"));
    EXPECT_EQ(frames.getFrame(1)->getPixel(1, 0), 4);
    EXPECT_EQ(delays[1], 70);
    EXPECT_EQ(delays[2], 0);
}

TEST_F(FlicTest, EveryTruncationAndGarbageIsHandled)
{
    auto frames = makeFrames(9, 7, 3);
    for (int i = 1; i <= 3; ++i) {
        noise(*frames->getFrame(i), 7 * i, 4);
        setEntry(*frames->getFrame(i), i, uint8_t(i), 0, 0);
    }
    TDelays delays{};
    ASSERT_EQ(save(path("whole.flc"), *frames, delays), QString());
    const QByteArray whole = readAll(path("whole.flc"));
    TFlicReader reader; // one reader: its file buffer is made once
    // Below 128 bytes the header is incomplete, so the error is known. For longer cuts it depends
    // on where the cut falls, and the test only asks that the reader returns.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        writeAll(path("cut.flc"), whole.left(length));
        TFrameContainer back(false);
        const QString error = reader.load(path("cut.flc"), back, nullptr);
        if (length < 128) {
            EXPECT_EQ(error, text("STRING_CONST.0036")) << length;
        }
    }
    TFuzzRandom random(5);
    for (int round = 0; round < 200; ++round) {
        // The first 12 bytes keep the type and frame count valid so that the reader gets past the
        // header to the random data. Width and height are then replaced by values from 1 to 40.
        QByteArray garbage = whole.left(12);
        for (int i = 0; i < 400; ++i)
            garbage += char(random.below(256));
        garbage.replace(8, 4, le16(1 + random.below(40)) + le16(1 + random.below(40))); // a small size
        writeAll(path("garbage.flc"), garbage);
        TFrameContainer back(false);
        reader.load(path("garbage.flc"), back, nullptr);
    }
}

TEST_F(FlicTest, MutatedSeedFilesNeverCrashTheReader)
{
    const QDir seeds(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/flc"));
    const QStringList names = seeds.entryList(QDir::Files);
    // Without this check, a missing or empty seed folder would let the test pass without reading
    // anything.
    ASSERT_FALSE(names.isEmpty());
    // The header's counts and sizes, and the first frame's sizes and counts.
    const std::vector<int> fields = {0, 4, 6, 8, 10, 16, 80, 84, 128, 132, 134, 144, 148, 150, 152};
    uint32_t salt = 1;
    TFlicReader reader; // one reader: its file buffer is made once
    for (const QString &name : names) {
        const QByteArray seed = readFuzzSeed(seeds.filePath(name));
        ASSERT_FALSE(seed.isEmpty()) << name.toStdString();
        // The salt changes per seed file, so the files do not share one mutation sequence. A
        // return inside the callback ends only the current mutation.
        forEachFuzzMutation(seed, 400, salt++, fields, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            writeAll(path("mutated.flc"), mutated);
            // A rejected header is a valid outcome; there are no dimensions to build a target
            // from.
            if (!reader.readFileHeader(path("mutated.flc")).isEmpty())
                return;
            // A small container: rows and columns past it are clipped, which the decoders must do
            // without touching memory outside the frames.
            const int32_t n = std::min(reader.numberOfFrames(), 8);
            auto target = makeFrames(std::min(reader.width(), 64), std::min(reader.height(), 64), n);
            TDelays delays{};
            // The result is ignored on purpose: an error is as acceptable as success, as long as
            // the call comes back.
            reader.readFrames(*target, 0, 0, &delays);
        });
    }
}

// ------------------------------------------------------------------------------------------------
// Saving

TEST_F(FlicTest, FailedSaveLeavesTheExistingFileAsItWas)
{
    const QString name = path("keep.flc");
    const QByteArray old("the old animation");
    writeAll(name, old);

    // Random pixels hardly compress, so four frames of 40,000 pixels are far larger than the 4 KiB
    // limit and the save has to fail partway.
    auto frames = makeFrames(200, 200, 4);
    for (int i = 1; i <= 4; ++i)
        noise(*frames->getFrame(i), 50 + i, 256);
    TDelays delays{};

    QString error;
    {
        // Writes beyond 4 KiB fail while the limit lives, as on a full disk.
        FileSizeLimit limit(4096);
        // If the limit did not take hold, the save would succeed and the checks below would fail
        // for the wrong reason.
        ASSERT_TRUE(limit.isActive());
        error = save(name, *frames, delays);
    }
    EXPECT_EQ(error, text("STRING_CONST.001F"));
    EXPECT_EQ(readAll(name), old);
    // The old file must be the only one left, so a failed save may not leave a partial or
    // temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.flc")});

    // A folder that does not exist: the open error with the name.
    const QString nowhere = path("no/such/folder.flc");
    EXPECT_EQ(save(nowhere, *frames, delays), text("STRING_CONST.001A") + " [" + nowhere + "]");
}

TEST_F(FlicTest, InvalidRangesAreRefused)
{
    auto frames = makeFrames(4, 4, 2);
    TDelays delays{};
    TFLIC flic;
    QString error;
    // Asks for frames 1 to 3 of a container with two. The refusal must come before a file is
    // created.
    flic.SaveFrames(path("range.flc"), *frames, delays, 1, 3, 0, 0, 3, 3, error);
    EXPECT_EQ(error, text("STRING_CONST.001F"));
    EXPECT_FALSE(QFile::exists(path("range.flc")));
}

// ------------------------------------------------------------------------------------------------
// Other decoders read what we write

TEST_F(FlicTest, PillowReadsWhatWeWrite)
{
    struct TCase {
        int w, h, n;
    } cases[] = {{16, 9, 4}, {7, 5, 3}, {300, 40, 3}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.w);
        auto frames = makeFrames(c.w, c.h, c.n);
        for (int i = 1; i <= c.n; ++i) {
            // Frame 2 uses all colours and the others only three, so the file mixes literals with
            // runs. The copy from frame 1 then gives later frames an area in common, which the
            // deltas can skip.
            noise(*frames->getFrame(i), 900 + i, i == 2 ? 256 : 3);
            if (i > 1)
                frames->getFrame(1)->copyTo(frames->getFrame(i), 0, 0, c.w / 2, c.h / 2);
        }
        for (int e = 0; e < 256; ++e)
            setEntry(*frames->getFrame(1), e, uint8_t(e), uint8_t(e * 3), uint8_t(255 - e));
        TDelays delays{};
        delays[1] = 120;
        const QString name = path("pillow.flc");
        ASSERT_EQ(save(name, *frames, delays), QString());

        // Pillow applies only the first frame's palette and the header's delay.
        const QString script = QStringLiteral(
            "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
            "out = [str(im.n_frames), str(im.info['duration']), bytes(im.getpalette()[:768]).hex()]\n"
            "for i in range(im.n_frames):\n    im.seek(i)\n    out.append(im.tobytes().hex())\n"
            "print('\\n'.join(out))\n");
        QByteArray output;
        ASSERT_TRUE(externalTools::runPillowScript(script, {name}, output));
        const QList<QByteArray> lines = output.trimmed().split('\n');
        // The script prints the frame count, the duration and the palette, then one line per
        // frame. Frame i is therefore at index 2 + i. The frame count must equal c.n, so the ring
        // frame at the end of the file must not be counted.
        ASSERT_EQ(lines.size(), 3 + c.n);
        EXPECT_EQ(lines[0].toInt(), c.n);
        EXPECT_EQ(lines[1].toInt(), 120);
        QByteArray palette(768, 0);
        rgbTableToTriplets(*frames->getFrame(1)->getRgbTablePtr(), reinterpret_cast<uint8_t *>(palette.data()));
        EXPECT_EQ(lines[2], palette.toHex());
        for (int i = 1; i <= c.n; ++i) {
            const std::vector<uint8_t> px = pixelsOf(*frames->getFrame(i));
            EXPECT_EQ(lines[2 + i], QByteArray(reinterpret_cast<const char *>(px.data()), qsizetype(px.size())).toHex())
                << "frame " << i;
        }
    }
}

} // namespace
