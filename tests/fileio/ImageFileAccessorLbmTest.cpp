/*
 * Checks reading and writing of IFF pictures, in the byte-per-pixel "PBM " form and the bitplane
 * "ILBM" form, largely against bytes spelt out by hand. Small builders make chunks and wrap them
 * into a FORM, which is saved in a temporary directory. An accessor is then given the file name,
 * asked for getFileInfo, and told to load into a frame the test has already sized. Writing runs
 * the other way, from makeFrame through writeImage to a byte comparison or a second read. An empty
 * returned text means success. The last tests exchange files with external tools.
 */
#include "fileio/ImageFileAccessorLbm.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ExternalTools.h"
#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the global
// namespace, where QString lives, and not in the unnamed one below. Failure messages then show the
// text itself in quotes.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the high byte first, as IFF numbers are. Bits above the lowest 16 are dropped; 40000
// (0x9C40) becomes 0x9C, 0x40.
void addBe16(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// The shifts run 24, 16, 8, 0, so a size of 20 is stored as 0, 0, 0, 20.
void addBe32(Bytes &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

QByteArray toBytes(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// Builds id, size, data and, for an odd length, a pad byte. A negative statedSize stores the true
// length; another value is stored as given, which lets a test claim 100000 bytes while supplying
// two.
Bytes chunk(const char *id, const Bytes &data, int32_t statedSize = -1)
{
    // Exactly four characters are read from id, without looking for a terminator, so a shorter
    // string must not be passed.
    Bytes b(id, id + 4);
    addBe32(b, statedSize < 0 ? uint32_t(data.size()) : uint32_t(statedSize));
    b.insert(b.end(), data.begin(), data.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the size: "hi!"
    // states 3 but takes 4 bytes. The true length decides here, whatever size was stated.
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

// Builds the picture header: size, position, planes, masking, compression, a zero byte,
// transparent colour, aspect and page size. The fields add up to 20 bytes; the size argument then
// cuts or extends them.
Bytes bmhd(uint32_t width, uint32_t height, uint8_t planes, uint8_t masking, uint8_t compression, size_t size = 20)
{
    Bytes d;
    addBe16(d, width);
    addBe16(d, height);
    addBe16(d, 0);
    addBe16(d, 0);
    d.insert(d.end(), {planes, masking, compression, 0});
    addBe16(d, 0);
    d.insert(d.end(), {1, 1});
    addBe16(d, width);
    addBe16(d, height);
    // A size below 20 cuts fields off the end, and a larger one adds 0xEE bytes. The filler is not
    // zero, so a reader that took it for data would be more likely to show it.
    d.resize(size, 0xEE);
    return d;
}

// entries of red = 10 + i, green = 100 + i, blue = 200 - i.
Bytes cmap(int entries)
{
    // The casts wrap modulo 256, so entry 250 has red 260 - 256 = 4. The reading test computes its
    // expected colours with the same casts and has to change together with this formula.
    Bytes d;
    for (int i = 0; i < entries; ++i)
        // Byte by byte: GCC 12 misjudges the bounds of a list inserted at the end.
        for (const uint8_t v : {uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 - i)})
            d.push_back(v);
    return d;
}

// The flags are passed as two separate bytes instead of one number, so that a test can state their
// order in the file itself. With the two leading zero bytes the data is 8 bytes long.
Bytes crng(uint16_t rate, uint8_t flagsFirst, uint8_t flagsSecond, uint8_t low, uint8_t high)
{
    Bytes d{0, 0};
    addBe16(d, rate);
    d.insert(d.end(), {flagsFirst, flagsSecond, low, high});
    return d;
}

// The stored size counts the four type characters and the chunks but not the eight bytes of "FORM"
// and the size itself. Chunks are joined as they come, so their padding must already be in place.
Bytes form(const char *type, const std::vector<Bytes> &chunks)
{
    Bytes body(type, type + 4);
    for (const Bytes &c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b{'F', 'O', 'R', 'M'};
    addBe32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Reads width times height bytes in one go, which relies on the rows of Picture lying next to each
// other without padding. The result lists row 0 first, then row 1, and so on.
std::vector<int> framePixels(const TFrame &frame)
{
    const uint8_t *p = frame.Picture.Address();
    return std::vector<int>(p, p + size_t(frame.width()) * size_t(frame.height()));
}

// Makes a frame whose pixel at x, y is pixel(x, y) cut to 8 bits. Red equals the palette index, so
// no two entries are alike and a wrong index also shows up as a wrong colour.
template <typename F>
std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height, F pixel)
{
    auto frame = std::make_unique<TFrame>();
    // ASSERT_TRUE would not compile here, because it returns without a value and this function
    // returns a frame. A failed resize is therefore recorded, but the function runs on.
    EXPECT_TRUE(frame->resize(width, height));
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            frame->setPixel(x, y, uint8_t(pixel(x, y)));
    return frame;
}

// GoogleTest creates a new fixture object for each test, so the tests get separate directories and
// can reuse file names such as "in.lbm" without meeting each other's files.
class ImageFileAccessorLbmTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a usable
    // directory.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    // Runs before the member home is destroyed, so the directory still exists at this point.
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    // Builds the text expected for a file that is missing: the message, then a space and the file
    // name in square brackets.
    static QString named(const char *key, const QString &file)
    {
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    // Its destructor removes the directory with the files in it, whether the test passed or
    // failed.
    QTemporaryDir home;
};

// --- ByteRun1 ------------------------------------------------------------------------------------

TEST(ByteRun1Test, EncodesRunsAndLiteralsAsTheWriterDefinesThem)
{
    const auto repeat = [](int n, uint8_t v) { return Bytes(size_t(n), v); };
    Bytes distinct200;
    for (int i = 0; i < 200; ++i)
        distinct200.push_back(uint8_t(i));
    // A packet header n below 128 announces n + 1 literal bytes. The writer puts at most 127 into
    // one packet, so 200 different bytes become a packet of 127 (header 126) and one of 73 (header
    // 72).
    Bytes expected200{126};
    expected200.insert(expected200.end(), distinct200.begin(), distinct200.begin() + 127);
    expected200.push_back(72);
    expected200.insert(expected200.end(), distinct200.begin() + 127, distinct200.end());
    // A header read as a negative number -n stands for n + 1 copies of the next byte. For 130
    // equal bytes, 0x82 is -126 and gives 127 copies, and 0xFE is -2 and gives the other 3. In the
    // chunky case 1 announces the literals 1 and 2, and 0xFF, or -1, gives two copies of 3.
    struct {
        const char *name;
        Bytes row;
        bool chunky;
        Bytes packets;
    } cases[] = {
        // A bitplane literal runs up to and including the first byte equal to its successor.
        {"literal then pair, planar", {1, 2, 3, 3}, false, {2, 1, 2, 3, 0, 3}},
        // A chunky literal of more than two bytes gives its last byte to the following run.
        {"literal then pair, chunky", {1, 2, 3, 3}, true, {1, 1, 2, 0xFF, 3}},
        {"130 equal bytes", repeat(130, 7), false, {0x82, 7, 0xFE, 7}},
        {"one byte", {9}, true, {0, 9}},
        {"200 distinct bytes", distinct200, false, expected200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray got = encodeByteRun1(c.row.data(), int32_t(c.row.size()), c.chunky);
        EXPECT_EQ(Bytes(got.begin(), got.end()), c.packets);
    }
}

// Encodes pseudo-random rows, decodes them again and compares, with the chunky rule in even rounds
// and the planar rule in odd ones. Two fixed packet lists follow: one whose run is longer than the
// row, and one that breaks off.
TEST(ByteRun1Test, DecodeInvertsEncodeAndNeverWritesPastTheRow)
{
    TFuzzRandom random(77);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int length = 1 + int(random.below(300));
        Bytes row(static_cast<size_t>(length));
        // A byte comes from the full range about one time in three and from very few values
        // otherwise. That mix gives neighbouring equal bytes as well as literals; evenly spread
        // bytes would seldom form a run.
        for (uint8_t &b : row)
            b = uint8_t(random.below(3) == 0 ? random.below(256) : random.below(3));
        const bool chunky = round % 2 == 0;
        const QByteArray packets = encodeByteRun1(row.data(), length, chunky);
        const auto *source = reinterpret_cast<const uint8_t *>(packets.constData());
        // The decoder gets a buffer of exactly the row; the sanitizer sees any overrun.
        std::vector<uint8_t> decoded(static_cast<size_t>(length));
        // The decoder takes source by reference and moves it past the packets it used. That is how
        // a caller reads row after row from one BODY.
        ASSERT_TRUE(decodeByteRun1(source, source + packets.size(), decoded.data(), length));
        // The pointer has to stop exactly at the end of the packets. Stopping short would make a
        // following row start inside this one.
        EXPECT_EQ(source, reinterpret_cast<const uint8_t *>(packets.constData()) + packets.size());
        EXPECT_EQ(decoded, row);
    }
    // A last packet longer than the row: its surplus is dropped, the next row starts after it.
    const Bytes packets{0xFB, 9, 0x80, 2, 1, 2, 3};
    // 0xFB is -5 and stands for six nines, of which the row of four takes four and two are lost.
    // source is not reset between the two calls: the second goes on at 0x80, a packet that yields
    // nothing, and then reads 2 as three literals.
    const uint8_t *source = packets.data();
    std::vector<uint8_t> first(4), second(3);
    ASSERT_TRUE(decodeByteRun1(source, packets.data() + packets.size(), first.data(), 4));
    EXPECT_EQ(first, (std::vector<uint8_t>{9, 9, 9, 9}));
    ASSERT_TRUE(decodeByteRun1(source, packets.data() + packets.size(), second.data(), 3));
    EXPECT_EQ(second, (std::vector<uint8_t>{1, 2, 3}));
    // Data that ends inside a packet is reported.
    const Bytes cut{5, 1, 2};
    // The header 5 promises six bytes but two follow. source must be pointed at the new data
    // first, since it still stands at the end of the previous list.
    source = cut.data();
    EXPECT_FALSE(decodeByteRun1(source, cut.data() + cut.size(), first.data(), 4));
}

// --- reading hand-written files ------------------------------------------------------------------

TEST_F(ImageFileAccessorLbmTest, BothFormsReadFromHandWrittenBytes)
{
    // "PBM ", width 3, ByteRun1: a literal with its pad byte, then a run whose fourth byte pads.
    const Bytes pbmOdd = form("PBM ", {chunk("BMHD", bmhd(3, 2, 8, 0, 1)), chunk("CMAP", cmap(6)),
                                       chunk("BODY", {3, 1, 2, 5, 0, 0xFD, 4})});
    // "ILBM", width 10, 4 planes, raw: two bytes per bitplane row, plane 0 first.
    // Pixel x of row 0 is x (0..9); row 1 is 15 - x for x < 6, then 0.
    Bytes raw4;
    {
        // Packs one bit of every pixel into a plane row, leftmost pixel in the highest bit. Ten
        // pixels need two bytes, as plane rows are filled up to 16 bits. Pixel 9 lands in byte 1
        // with mask 0x80 >> 1 = 0x40.
        const auto planeRow = [](const std::vector<int> &pixels, int plane) {
            Bytes r(2, 0);
            for (size_t x = 0; x < pixels.size(); ++x)
                if ((pixels[x] >> plane) & 1)
                    r[x / 8] |= uint8_t(0x80 >> (x % 8));
            return r;
        };
        const std::vector<int> row0{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const std::vector<int> row1{15, 14, 13, 12, 11, 10, 0, 0, 0, 0};
        // The planes are interleaved by row: the four plane rows of picture row 0 come first, then
        // those of row 1. That makes 2 x 4 x 2 = 16 bytes; storing whole planes one after another
        // would be a different layout.
        for (const auto *row : {&row0, &row1})
            for (int p = 0; p < 4; ++p) {
                const Bytes r = planeRow(*row, p);
                raw4.insert(raw4.end(), r.begin(), r.end());
            }
    }
    const Bytes ilbm4 = form("ILBM", {chunk("BMHD", bmhd(10, 2, 4, 0, 0)), chunk("CMAP", cmap(16)), chunk("BODY", raw4)});
    // "ILBM", width 5, 2 planes and a mask plane that is read and dropped, compressed; a no-op
    // packet (-128) in between.
    const Bytes masked = form("ILBM", {chunk("BMHD", bmhd(5, 1, 2, 1, 1)), chunk("CMAP", cmap(4)),
                                       chunk("BODY", {1, 0xA8, 0x00, 0x80, 1, 0x60, 0x00, 0xFF, 0xF8})});
    // Long BMHD and CMAP (only their first 20 and 768 bytes count), an odd-sized chunk before them.
    Bytes longMap = cmap(256);
    // 256 colours take 768 bytes, so 32 bytes of 0x55 are left over. The reader must ignore them
    // as colours and yet step over them to find BODY.
    longMap.resize(800, 0x55);
    const Bytes longChunks = form("PBM ", {chunk("ANNO", {'h', 'i', '!'}), chunk("BMHD", bmhd(2, 1, 8, 0, 0, 24)),
                                           chunk("CMAP", longMap), chunk("BODY", {250, 3})});
    // In the mask case, plane 0 is 0xA8 (10101) and plane 1 is 0x60 (01100), which gives the
    // pixels 1, 2, 3, 0, 1; the final run of 0xF8 is the mask. In the odd-width case, 0xFD is -3
    // and gives four bytes of 4, three of them pixels.
    struct {
        const char *name;
        Bytes bytes;
        int32_t width, height, depth;
        std::vector<int> expected;
        int mapEntries;
    } cases[] = {
        {"PBM odd width", pbmOdd, 3, 2, 8, {1, 2, 5, 4, 4, 4}, 6},
        {"ILBM 4 planes raw", ilbm4, 10, 2, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 14, 13, 12, 11, 10, 0, 0, 0, 0}, 16},
        {"ILBM with mask plane", masked, 5, 1, 2, {1, 2, 3, 0, 1}, 4},
        {"long BMHD and CMAP", longChunks, 2, 1, 8, {250, 3}, 256},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("in.lbm"), toBytes(c.bytes));
        TImageFileAccessorLbm accessor;
        accessor.setFilename(path("in.lbm"));
        // getFileInfo comes before the size and depth are asked for, as it is the call that reads
        // the header. loadImage then receives a frame of that size.
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.width);
        EXPECT_EQ(accessor.getHeight(), c.height);
        EXPECT_EQ(accessor.getColorBitDepth(), c.depth);
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.width, c.height));
        // 77 occurs in none of the expected pixel lists, so a pixel the loader failed to write
        // shows up in the comparison.
        frame.fill(77);
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), c.expected);
        // Checks the whole table and not just the stored colours: entries beyond those in CMAP
        // have to come out as default entries. In the six-colour case this covers indices 6 to
        // 255.
        for (int i = 0; i < 256; ++i) {
            const TRGBTableEntry expected = i < c.mapEntries
                                                ? TRGBTableEntry{uint8_t(10 + i), uint8_t(100 + i), uint8_t(200 - i), 0}
                                                : TRGBTableEntry{};
            ASSERT_EQ(frame.getRgbTableEntry(i), expected) << i;
        }
    }
}

TEST_F(ImageFileAccessorLbmTest, ColourRangesBecomeGradientsOfTheProject)
{
    // The stored rate is the speed times 273. 240 x 273 = 65520 still fits into 16 bits, and 2730
    // stands for a speed of 10.
    std::vector<Bytes> chunks{chunk("BMHD", bmhd(1, 1, 8, 0, 0)), chunk("CMAP", cmap(256)),
                              // flags low byte first: cycling on
                              chunk("CRNG", crng(240 * 273, 1, 0, 16, 31)),
                              // the same value stored high byte first reads as cycling off
                              chunk("CRNG", crng(2730, 0, 1, 40, 32))};
    // With the two ranges above this makes 72, more than the 64 gradients the test expects to
    // receive.
    for (int i = 0; i < 70; ++i)
        chunks.push_back(chunk("CRNG", crng(273, 0, 0, uint8_t(i), uint8_t(i + 1))));
    // One row of 8 bitplanes, two bytes each: 9 sets bits 0 and 3.
    chunks.push_back(chunk("BODY", {0x80, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    writeFileBytes(path("ranges.iff"), toBytes(form("ILBM", chunks)));

    TProject project;
    TGradientCollection *gradients = project.getGradients(fctIndexedColor);
    ASSERT_NE(gradients, nullptr);
    // Empties the collection first, so that the count below covers the ranges of the file alone.
    gradients->clear();
    TImageFileAccessorIff accessor;
    accessor.setProject(&project);
    accessor.setFilename(path("ranges.iff"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    TFrame frame;
    ASSERT_TRUE(frame.resize(1, 1));
    ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
    // Reading stops adding at 64 gradients and still succeeds; the surplus ranges are neither an
    // error nor a replacement for earlier ones.
    ASSERT_EQ(gradients->getCount(), 64);
    const TGradient *first = gradients->getGradient(0);
    EXPECT_EQ(first->speed, 240);
    EXPECT_TRUE(first->cycleEnabled);
    EXPECT_EQ(first->getLength(), 16);
    EXPECT_EQ(first->getSlot(0)->paletteIndex, 16);
    EXPECT_EQ(first->getSlot(15)->paletteIndex, 31);
    const TGradient *second = gradients->getGradient(1);
    EXPECT_EQ(second->speed, 10);
    EXPECT_FALSE(second->cycleEnabled);
    EXPECT_EQ(second->getSlot(0)->paletteIndex, 40);
    // The range 40 to 32 runs downwards and must keep that direction. Sorting its ends would turn
    // the order of the colours round.
    EXPECT_EQ(second->getSlot(second->getLength() - 1)->paletteIndex, 32);
    // Gradients 0 and 1 are the two special ranges, so gradient 63 comes from loop step 61, whose
    // low index is 61.
    EXPECT_EQ(gradients->getGradient(63)->getSlot(0)->paletteIndex, 61);

    // Without a project the ranges are skipped and the picture still reads.
    TImageFileAccessorIff alone;
    alone.setFilename(path("ranges.iff"));
    ASSERT_EQ(alone.getFileInfo(), QString());
    ASSERT_EQ(alone.loadImage(&frame, nullptr), QString());
    EXPECT_EQ(frame.getPixel(0, 0), 9);
}

// Feeds one damaged file after another and checks at which stage the fault is reported. Faults in
// the header or the chunk structure come from getFileInfo; a missing or short BODY shows up only
// in loadImage.
TEST_F(ImageFileAccessorLbmTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString file = path("bad.lbm");
    const QString invalid = getTextValue("STRING_CONST.0027");
    const QString tooManyPlanes = getTextValue("STRING_CONST.001C");
    const QString damaged = getTextValue("STRING_CONST.0028");
    // Wraps a header and a body in an otherwise complete form with four colours, so that a case
    // differs from a good file just in what it passes.
    const auto pbm = [](const Bytes &header, const Bytes &body) {
        return form("PBM ", {chunk("BMHD", header), chunk("CMAP", cmap(4)), chunk("BODY", body)});
    };
    // The ANNO chunk states 100000 bytes while two follow, so its end lies far behind the end of
    // the file.
    Bytes pastTheEnd = form("PBM ", {chunk("BMHD", bmhd(2, 1, 8, 0, 0)), chunk("ANNO", {1, 2}, 100000)});
    Bytes truncatedHeader = pbm(bmhd(2, 2, 8, 0, 0), {1, 2, 3, 4});
    // The BMHD data starts at offset 12 + 8 = 20, so a file of 30 bytes holds 10 of its 20 bytes.
    truncatedHeader.resize(30);
    Bytes bodyAtTheEnd = form("PBM ", {chunk("BMHD", bmhd(2, 1, 8, 0, 0)), chunk("CMAP", cmap(4))});
    // Appended by hand after form() has run, so the FORM size does not count these eight bytes,
    // and the file ends right behind the chunk header.
    bodyAtTheEnd.insert(bodyAtTheEnd.end(), {'B', 'O', 'D', 'Y', 0, 0, 0, 0});
    // info is the text expected from getFileInfo and loaded the one from loadImage; loaded counts
    // only where info is empty. The raw 2 x 2 picture needs 4 bytes and gets 3. The ILBM with 3
    // planes needs 3 x 2 = 6 bytes and gets 4.
    struct {
        const char *name;
        Bytes bytes;
        QString info;
        QString loaded;
    } cases[] = {
        {"not FORM", [] { Bytes b = Bytes{'R', 'I', 'F', 'F'}; b.resize(40, 0); return b; }(), invalid, {}},
        {"form type ANIM", form("ANIM", {chunk("BMHD", bmhd(1, 1, 8, 0, 0)), chunk("CMAP", cmap(1))}), invalid, {}},
        {"shorter than the form header", Bytes{'F', 'O', 'R', 'M', 0, 0}, invalid, {}},
        {"no CMAP", form("PBM ", {chunk("BMHD", bmhd(1, 1, 8, 0, 0)), chunk("BODY", {1, 0})}), invalid, {}},
        {"no BMHD", form("PBM ", {chunk("CMAP", cmap(2)), chunk("BODY", {1, 0})}), invalid, {}},
        {"BMHD of 10 bytes", form("PBM ", {chunk("BMHD", bmhd(1, 1, 8, 0, 0, 10)), chunk("CMAP", cmap(1))}), invalid, {}},
        {"9 planes", pbm(bmhd(2, 1, 9, 0, 0), {1, 2}), tooManyPlanes, {}},
        {"width 0", pbm(bmhd(0, 1, 8, 0, 0), {}), invalid, {}},
        {"width 40000", pbm(bmhd(40000, 1, 8, 0, 0), {}), getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"}), {}},
        {"a chunk past the end", pastTheEnd, invalid, {}},
        {"cut inside BMHD", truncatedHeader, invalid, {}},
        {"no BODY", form("PBM ", {chunk("BMHD", bmhd(2, 1, 8, 0, 0)), chunk("CMAP", cmap(4))}), QString(), invalid},
        {"a header that ends the file", bodyAtTheEnd, QString(), invalid},
        {"raw BODY too short", pbm(bmhd(2, 2, 8, 0, 0), {1, 2, 3}), QString(), damaged},
        {"packed BODY cut in a literal", pbm(bmhd(4, 1, 8, 0, 1), {3, 1, 2}), QString(), damaged},
        {"packed BODY cut before a run byte", pbm(bmhd(4, 1, 8, 0, 1), {0xFD}), QString(), damaged},
        {"ILBM planes short", form("ILBM", {chunk("BMHD", bmhd(8, 1, 3, 0, 0)), chunk("CMAP", cmap(8)),
                                           chunk("BODY", {1, 2, 3, 4})}),
         QString(), damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(file, toBytes(c.bytes));
        TImageFileAccessorLbm accessor;
        accessor.setFilename(file);
        EXPECT_EQ(accessor.getFileInfo(), c.info);
        // After a failed getFileInfo there is no size to make a frame from, so loading is not
        // tried.
        if (!c.info.isEmpty())
            continue;
        TFrame frame;
        ASSERT_TRUE(frame.resize(accessor.getWidth(), accessor.getHeight()));
        EXPECT_EQ(accessor.loadImage(&frame, nullptr), c.loaded);
    }
    TImageFileAccessorLbm accessor;
    accessor.setFilename(path("missing.lbm"));
    EXPECT_EQ(accessor.getFileInfo(), named("STRING_CONST.001A", path("missing.lbm")));
}

// Alters three good files in many ways and requires that a call ends either in success or in one
// of the known texts. Under a sanitizer the same run also shows memory errors.
TEST_F(ImageFileAccessorLbmTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.iff");
    // Five equal pixels at the start of a row give runs, and the changing rest gives literals, so
    // mutations can hit both packet kinds. The odd width adds a pad byte to the chunky rows.
    auto frame = makeFrame(13, 6, [](int x, int y) { return x < 5 ? 7 : (x * 11 + y * 5) % 40; });
    std::vector<QByteArray> seeds;
    // Both writers use the same file name, which works because the bytes are fetched before the
    // second pass overwrites them. The class, not the extension, decides which form is written.
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<TImageFileAccessorLbm> writer =
            kind == 0 ? std::make_unique<TImageFileAccessorLbm>() : std::make_unique<TImageFileAccessorIff>();
        writer->setFilename(path("seed.iff"));
        ASSERT_EQ(writer->writeImage(frame.get(), nullptr, QString()), QString());
        QByteArray seed = fileBytes(path("seed.iff"));
        seeds.push_back(seed);
    }
    // A raw, masked ILBM with a CRNG as a third seed.
    seeds.push_back(toBytes(form("ILBM", {chunk("BMHD", bmhd(9, 2, 3, 1, 0)), chunk("CMAP", cmap(8)),
                                          chunk("CRNG", crng(500, 1, 0, 2, 5)), chunk("BODY", Bytes(2 * 4 * 2, 0x5A))})));
    const std::vector<QString> allowed{QString(), getTextValue("STRING_CONST.0027"), getTextValue("STRING_CONST.0028"),
                                       getTextValue("STRING_CONST.001C"), getTextValue("STRING_CONST.0016"),
                                       getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})};
    // Form size, BMHD size, width, height, planes, masking, compression, CMAP size.
    const std::vector<int> fieldOffsets{4, 16, 20, 22, 28, 29, 30, 44};
    TProject project;
    // Raised for each seed, so the three seeds are mutated with the different salts 811, 812 and
    // 813.
    uint32_t salt = 811;
    for (const QByteArray &seed : seeds) {
        forEachFuzzMutation(seed, 300, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            writeFileBytes(file, mutated);
            TImageFileAccessorIff accessor;
            accessor.setProject(&project);
            accessor.setFilename(file);
            const QString info = accessor.getFileInfo();
            // A fatal assertion leaves just this lambda, not the whole test; the next mutation may
            // still run.
            ASSERT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
            // Pictures above 1,048,576 pixels are not read, which keeps the run short when a
            // mutation makes the size fields huge. The product is formed in 64 bits so that it
            // cannot overflow.
            if (!info.isEmpty() || int64_t(accessor.getWidth()) * accessor.getHeight() > 1 << 20)
                return;
            // The 4 x 4 frame rarely matches the size a mutated header states, so the reader also
            // has to limit its copying to the target.
            TFrame target;
            ASSERT_TRUE(target.resize(4, 4));
            TFramePlanes planes(&target, nullptr);
            const QString result = accessor.readPlanes(file, planes, TPlaneTypeSet{fctIndexedColor});
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
        });
    }
}

// --- writing ------------------------------------------------------------------------------------

TEST_F(ImageFileAccessorLbmTest, WriterLaysOutChunksAsTheFormatDefines)
{
    auto frame = makeFrame(3, 1, [](int x, int) { return x < 2 ? 5 : 6; });
    TProject project;
    TGradientCollection *gradients = project.getGradients(fctIndexedColor);
    gradients->clear();
    TGradient *cycling = gradients->addGradient();
    // Low 16, high 31, speed 10 and cycling on: the first CRNG expected below.
    cycling->setRange(16, 31);
    cycling->speed = 10;
    cycling->cycleEnabled = true;
    // Slots out of order: not a range, so no CRNG.
    TGradient *notRange = gradients->addGradient();
    notRange->setRange(1, 3);
    notRange->moveSlot(notRange->getSlot(2), 0);
    // Guards the premise of the test. If moving the slot left a plain range, the missing CRNG
    // would prove nothing.
    ASSERT_FALSE(notRange->isRangeGradient());
    TGradient *fast = gradients->addGradient();
    // Runs downwards and still counts as a range, so it is written with low 50 and high 40.
    fast->setRange(50, 40);
    fast->speed = 241;

    TImageFileAccessorLbm accessor;
    accessor.setProject(&project);
    accessor.setFilename(path("out.lbm"));
    ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
    const QByteArray b = fileBytes(path("out.lbm"));

    Bytes expected{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'P', 'B', 'M', ' ', 'B', 'M', 'H', 'D', 0, 0, 0, 20,
                   0, 3, 0, 1, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 1, 1, 0, 3, 0, 1, 'C', 'M', 'A', 'P', 0, 0, 3, 0};
    for (int i = 0; i < 256; ++i)
        expected.insert(expected.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3 + 1)});
    // Rates: 10 x 273 = 2730; 241 x 273 does not fit 16 bits and is held at 65535. The flags
    // are stored low byte first.
    const Bytes ranges{'C', 'R', 'N', 'G', 0, 0, 0, 8, 0, 0, 0x0A, 0xAA, 1, 0, 16, 31,
                       'C', 'R', 'N', 'G', 0, 0, 0, 8, 0, 0, 0xFF, 0xFF, 0, 0, 50, 40};
    expected.insert(expected.end(), ranges.begin(), ranges.end());
    // Row [5 5 6 pad]: a run of two, then the literal of 6 and the pad byte; the odd data length
    // gets one more byte, which the stated BODY size includes.
    const Bytes body{'B', 'O', 'D', 'Y', 0, 0, 0, 6, 0xFF, 5, 1, 6, 0, 0};
    expected.insert(expected.end(), body.begin(), body.end());
    // Can be computed only after the last chunk has been added. The parts are 12 + 28 + 776 + 32 +
    // 14 = 862 bytes, so the stated size is 854, or 0x0356.
    const uint32_t formSize = uint32_t(expected.size() - 8);
    // Fills the four zero bytes left at offset 4, high byte first.
    for (int i = 0; i < 4; ++i)
        expected[size_t(4 + i)] = uint8_t(formSize >> (8 * (3 - i)));
    EXPECT_EQ(Bytes(b.begin(), b.end()), expected);

    // Without a project no CRNG is written.
    TImageFileAccessorLbm alone;
    alone.setFilename(path("alone.lbm"));
    ASSERT_EQ(alone.writeImage(frame.get(), nullptr, QString()), QString());
    EXPECT_FALSE(fileBytes(path("alone.lbm")).contains("CRNG"));
}

TEST_F(ImageFileAccessorLbmTest, RoundTripKeepsPixelsPaletteAndRanges)
{
    // The width of 300 gives 160 equal bytes from x = 140 on, more than one packet of the writer
    // holds. 17 pixels need four bytes per plane row, while 16 fill exactly two.
    struct {
        const char *name;
        bool planar;
        int32_t w, h;
    } cases[] = {{"lbm odd width", false, 13, 4}, {"lbm wide", false, 300, 3},
                 {"iff odd width", true, 17, 3},  {"iff 16 wide", true, 16, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = makeFrame(c.w, c.h, [](int x, int y) { return x < 140 ? (x * 37 + y * 101) % 256 : 9; });
        TProject project;
        TGradientCollection *gradients = project.getGradients(fctIndexedColor);
        gradients->clear();
        // The ranges start at speed / 2, so they are 0..7, 0..7, 60..67 and 120..127. Cycling is
        // off for speed 1 alone. 240 is the largest speed here whose rate, 65520, fits into 16
        // bits.
        for (int speed : {0, 1, 120, 240}) {
            TGradient *g = gradients->addGradient();
            g->setRange(speed / 2, speed / 2 + 7);
            g->speed = speed;
            g->cycleEnabled = speed % 2 == 0;
        }
        std::unique_ptr<TImageFileAccessorLbm> writer =
            c.planar ? std::make_unique<TImageFileAccessorIff>() : std::make_unique<TImageFileAccessorLbm>();
        writer->setProject(&project);
        writer->setFilename(path("rt.img"));
        ASSERT_EQ(writer->writeImage(frame.get(), nullptr, QString()), QString());
        // The form type stands at offset 8, behind "FORM" and the size.
        EXPECT_EQ(fileBytes(path("rt.img")).mid(8, 4), c.planar ? QByteArray("ILBM") : QByteArray("PBM "));

        // A second project, so that the gradients compared below can come only from the file and
        // not from the project that was written.
        TProject target;
        TGradientCollection *read = target.getGradients(fctIndexedColor);
        read->clear();
        // The same reader class is used for both forms: reading follows the form type in the file,
        // while the class matters for writing.
        TImageFileAccessorLbm reader;
        reader.setProject(&target);
        reader.setFilename(path("rt.img"));
        ASSERT_EQ(reader.getFileInfo(), QString());
        TFrame back;
        ASSERT_TRUE(back.resize(reader.getWidth(), reader.getHeight()));
        ASSERT_EQ(reader.loadImage(&back, nullptr), QString());
        EXPECT_EQ(framePixels(back), framePixels(*frame));
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(back.getRgbTableEntry(i), frame->getRgbTableEntry(i)) << i;
        ASSERT_EQ(read->getCount(), 4);
        for (int i = 0; i < 4; ++i) {
            const TGradient *a = gradients->getGradient(i);
            const TGradient *g = read->getGradient(i);
            EXPECT_EQ(g->speed, a->speed) << i;
            EXPECT_EQ(g->cycleEnabled, a->cycleEnabled) << i;
            EXPECT_EQ(g->getSlot(0)->paletteIndex, a->getSlot(0)->paletteIndex) << i;
            EXPECT_EQ(g->getSlot(g->getLength() - 1)->paletteIndex, a->getSlot(a->getLength() - 1)->paletteIndex) << i;
        }
    }
}

TEST_F(ImageFileAccessorLbmTest, AlphaPlaneGoesToItsOwnFileAndComesBack)
{
    // Gives the 18 pixels the values 0 to 17, none of them twice, so a shifted or swapped row
    // cannot go unnoticed.
    auto color = makeFrame(6, 3, [](int x, int y) { return x + y * 6; });
    auto alpha = makeFrame(6, 3, [](int x, int) { return x * 40; });
    alpha->setGrayPalette(8);
    TImageFileAccessorIff writer;
    writer.setFilename(path("pair.iff"));
    ASSERT_EQ(writer.writeImage(color.get(), alpha.get(), QString()), QString());
    // The name of the alpha file is the picture's name with ".alpha" put before the extension.
    ASSERT_TRUE(QFile::exists(path("pair.alpha.iff")));
    TImageFileAccessorIff reader;
    reader.setFilename(path("pair.iff"));
    ASSERT_EQ(reader.getFileInfo(), QString());
    TFrame c, a;
    ASSERT_TRUE(c.resize(6, 3));
    ASSERT_TRUE(a.resize(6, 3));
    ASSERT_EQ(reader.loadImage(&c, &a), QString());
    EXPECT_EQ(framePixels(c), framePixels(*color));
    EXPECT_EQ(framePixels(a), framePixels(*alpha));
}

// Makes a save fail halfway and checks that the earlier file keeps its content and that no second
// file stays behind.
TEST_F(ImageFileAccessorLbmTest, FailedSaveKeepsTheExistingFile)
{
    auto frame = makeFrame(64, 64, [](int x, int y) { return (x * y) % 256; });
    const QByteArray old("the earlier picture");
    for (const bool planar : {false, true}) {
        SCOPED_TRACE(planar);
        writeFileBytes(path("keep.iff"), old);
        QString result;
        {
            // In the "PBM " form the headers and the palette take 816 bytes, so 84 are left for
            // 4096 pixels and writing cannot finish. The limit and the accessor live only in this
            // block; the checks run after both are gone.
            FileSizeLimit limit(900);
            ASSERT_TRUE(limit.isActive());
            std::unique_ptr<TImageFileAccessorLbm> accessor =
                planar ? std::make_unique<TImageFileAccessorIff>() : std::make_unique<TImageFileAccessorLbm>();
            accessor->setFilename(path("keep.iff"));
            result = accessor->writeImage(frame.get(), nullptr, QString());
        }
        EXPECT_EQ(result, getTextValue("STRING_CONST.001F"));
        EXPECT_EQ(fileBytes(path("keep.iff")), old);
        // Hidden files are listed too, so a leftover temporary file with "keep" in its name would
        // raise the count above one.
        EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).filter("keep").size(), 1);
    }
}

// --- interoperability ---------------------------------------------------------------------------

using namespace externalTools;

inline const char *const ilbmtoppm = "/usr/bin/ilbmtoppm";
inline const char *const ppmtoilbm = "/usr/bin/ppmtoilbm";
inline const char *const ffmpeg = "/usr/bin/ffmpeg";

// The RGB bytes of a binary PPM ("P6"), rows from the top.
bool ppmPixels(const QByteArray &ppm, int &w, int &h, QByteArray &rgb)
{
    // Collects the four header fields: "P6", width, height and maximum value. They may be
    // separated by white space and by comments from '#' to the line end.
    QList<QByteArray> fields;
    qsizetype i = 0;
    while (fields.size() < 4 && i < ppm.size()) {
        while (i < ppm.size() && QChar(ppm[i]).isSpace())
            ++i;
        if (i < ppm.size() && ppm[i] == '#') {
            while (i < ppm.size() && ppm[i] != '\n')
                ++i;
            // Goes back to skipping white space, since a comment may be followed by blanks or by
            // another comment.
            continue;
        }
        const qsizetype start = i;
        while (i < ppm.size() && !QChar(ppm[i]).isSpace())
            ++i;
        fields.push_back(ppm.mid(start, i - start));
    }
    if (fields.size() < 4 || fields[0] != "P6" || fields[3] != "255")
        return false;
    w = fields[1].toInt();
    h = fields[2].toInt();
    // i stands on the one white space behind the maximum value. Exactly one byte is skipped,
    // because the first pixel byte may itself have the value of a blank or a line break.
    rgb = ppm.mid(i + 1);
    // Three bytes per pixel, with nothing missing and nothing left over; otherwise the picture is
    // refused.
    return rgb.size() == qsizetype(w) * h * 3;
}

TEST_F(ImageFileAccessorLbmTest, IndependentDecodersReadOurFiles)
{
    // The chunky form at an even width only: for an odd width ilbmtoppm takes rows without the
    // pad byte the format defines, and ffmpeg loses step when a packet ends on the pad byte.
    struct {
        bool planar;
        int32_t w;
        bool netpbm;
    } cases[] = {{false, 14, true}, {true, 13, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.w);
        const bool planar = c.planar;
        const int32_t w = c.w, h = 5;
        auto frame = makeFrame(w, h, [](int x, int y) { return (x * 29 + y * 71) % 256; });
        SCOPED_TRACE(planar);
        const QString file = path(planar ? "ours.iff" : "ours.lbm");
        std::unique_ptr<TImageFileAccessorLbm> writer =
            planar ? std::make_unique<TImageFileAccessorIff>() : std::make_unique<TImageFileAccessorLbm>();
        writer->setFilename(file);
        ASSERT_EQ(writer->writeImage(frame.get(), nullptr, QString()), QString());
        std::vector<const QByteArray *> decoded;
        // Declared outside the block below because decoded keeps a pointer to it until the end of
        // the loop body.
        QByteArray netpbm;
        if (c.netpbm) {
            QByteArray ppm;
            ASSERT_TRUE(runTool(ilbmtoppm, {file}, "netpbm", ppm));
            int pw = 0, ph = 0;
            ASSERT_TRUE(ppmPixels(ppm, pw, ph, netpbm));
            ASSERT_EQ(pw, w);
            ASSERT_EQ(ph, h);
            decoded.push_back(&netpbm);
        }
        QByteArray fromFfmpeg;
        // Raw rgb24 output has no header, so its length alone proves the picture size: 14 x 5 x 3
        // = 210 bytes for the first case.
        ASSERT_TRUE(runTool(ffmpeg, {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, "ffmpeg",
                            fromFfmpeg));
        ASSERT_EQ(fromFfmpeg.size(), w * h * 3);
        decoded.push_back(&fromFfmpeg);
        for (const QByteArray *rgb : decoded)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TRGBTableEntry e = frame->getRgbTableEntry(frame->getPixel(x, y));
                    // Rows follow one another without padding: for w = 14, pixel x = 2, y = 1
                    // starts at (14 + 2) x 3 = 48.
                    const int i = (y * w + x) * 3;
                    ASSERT_EQ(uint8_t((*rgb)[i]), e.red) << x << "," << y;
                    ASSERT_EQ(uint8_t((*rgb)[i + 1]), e.green) << x << "," << y;
                    ASSERT_EQ(uint8_t((*rgb)[i + 2]), e.blue) << x << "," << y;
                }
    }
}

TEST_F(ImageFileAccessorLbmTest, WeReadTheIlbmFilesOfAnIndependentWriter)
{
    // A 7 x 3 picture of 12 colours, as ppmtoilbm writes it with a colour map.
    const int w = 7, h = 3;
    QByteArray ppm = QByteArray("P6\n7 3\n255\n");
    // Packs red, green and blue into one number. For x = 3, y = 1, red is (10 % 12) x 20 = 200,
    // green 51 and blue 9. Red differs within a row and green between rows, so a misplaced pixel
    // is noticed.
    const auto colorOf = [](int x, int y) { return uint32_t(((x + y * 7) % 12) * 20) << 16 | uint32_t(50 + y) << 8 | 9; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colorOf(x, y);
            ppm.append(char(c >> 16)).append(char(c >> 8)).append(char(c));
        }
    writeFileBytes(path("in.ppm"), ppm);
    for (const char *compression : {"-compress", "-nocompress"}) {
        SCOPED_TRACE(compression);
        QByteArray out;
        // The shell is needed for the redirection, as the tool writes its picture to standard
        // output. out therefore plays no part in the check.
        ASSERT_TRUE(runTool("/bin/sh",
                            {"-c", QString("%1 %2 %3 > %4").arg(ppmtoilbm, compression, path("in.ppm"), path("netpbm.iff"))},
                            "netpbm", out));
        TImageFileAccessorIff accessor;
        accessor.setFilename(path("netpbm.iff"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        ASSERT_EQ(accessor.getWidth(), w);
        ASSERT_EQ(accessor.getHeight(), h);
        TFrame frame;
        ASSERT_TRUE(frame.resize(w, h));
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
                // Compares colours and not indices, because the other writer is free to order its
                // colour map as it likes.
                ASSERT_EQ(uint32_t(e.red << 16 | e.green << 8 | e.blue), colorOf(x, y)) << x << "," << y;
            }
    }
}

} // namespace
