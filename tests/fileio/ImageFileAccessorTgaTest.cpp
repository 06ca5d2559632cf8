/*
 * Checks Targa files on two levels: the codec that turns bytes into a picture, and the two
 * accessors built on it that move pixels between files and frames. Reading is tested with files
 * put together byte by byte, including damaged and random ones; writing is tested by looking at
 * fixed header offsets and then reading the file back. The codec's two ways of loading, from a
 * file and from a stream reader, are also held against each other. Compression is a global
 * preference, so tests set it before each write and the fixture puts it back.
 */
#include "fileio/ImageFileAccessorTga.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ImageFormatTestSupport.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/Targa.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

// GoogleTest finds this printer through the namespace of QString, which is the global one, so it
// has to stay outside the unnamed namespace below. It makes failed comparisons show readable text.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace imageFormatTest;

// Describes a file to be built, with no check that the parts agree. The tables below fill it by
// position in braces, so moving or inserting a field changes the meaning of every one of them.
struct TTgaSpec {
    int imageType = 2;
    int width = 1;
    int height = 1;
    int pixelSize = 24;
    int descriptor = 0;
    int mapType = 0;
    // Kept apart from the size of map, so that a header can announce more entries than the file
    // holds.
    int mapLength = 0;
    int entrySize = 0;
    Bytes id;
    Bytes map;
    Bytes data;
};

// A header with no id, map or pixels.
TTgaSpec header(int imageType, int width, int height, int pixelSize, int descriptor = 0)
{
    TTgaSpec spec;
    spec.imageType = imageType;
    spec.width = width;
    spec.height = height;
    spec.pixelSize = pixelSize;
    spec.descriptor = descriptor;
    return spec;
}

// Lays out the 18 header bytes and then the id, the map and the pixels. Numbers of two bytes are
// stored low byte first: the map length at offset 5, the width at 12, the height at 14; the pixel
// size is at 16 and the descriptor at 17. Values are cut to their field width without a check.
Bytes makeTga(const TTgaSpec &s)
{
    Bytes b{uint8_t(s.id.size()), uint8_t(s.mapType), uint8_t(s.imageType), 0, 0};
    add16(b, uint32_t(s.mapLength));
    b.push_back(uint8_t(s.entrySize));
    add16(b, 0);
    add16(b, 0);
    add16(b, uint32_t(s.width));
    add16(b, uint32_t(s.height));
    b.push_back(uint8_t(s.pixelSize));
    b.push_back(uint8_t(s.descriptor));
    for (const Bytes *part : {&s.id, &s.map, &s.data})
        b.insert(b.end(), part->begin(), part->end());
    return b;
}

// Blue, green, red of $RRGGBB.
Bytes bgr(std::initializer_list<uint32_t> colours)
{
    // Targa stores the lowest byte of the colour first, so 0xF01008 becomes 08 10 F0.
    Bytes b;
    for (uint32_t c : colours)
        b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    return b;
}

class ImageFileAccessorTgaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        // The preference is global and several tests change it; without this copy their choice
        // would leak into other tests.
        savedCompressed = preferences.TgaCompressed;
    }
    void TearDown() override
    {
        preferences.TgaCompressed = savedCompressed;
        finalizeTextTable();
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    QTemporaryDir home;
    bool savedCompressed = false;
};

// --- the codec's run-length packets ----------------------------------------------------------

TEST_F(ImageFileAccessorTgaTest, RunLengthPacketsOfOneRow)
{
    // Rows are compared with packets worked out by hand. A packet starts with a count byte: count
    // - 1 for pixels that follow one by one, 128 + count - 1 for one pixel to be repeated.
    const uint32_t A = 0x010203, B = 0x040506, C = 0x0A0B0C, D = 0x102030;
    struct {
        const char *name;
        std::vector<uint32_t> row;
        Bytes packets;
    } cases[] = {
        {"A B C C C D", {A, B, C, C, C, D}, [&] {
             // A and B differ, so they form a literal packet of two (1). The three C pixels are a
             // run (128 + 2 = 130), and D is a literal packet of one (0).
             Bytes p{1};
             for (uint8_t v : bgr({A, B}))
                 p.push_back(v);
             p.push_back(130);
             for (uint8_t v : bgr({C}))
                 p.push_back(v);
             p.push_back(0);
             for (uint8_t v : bgr({D}))
                 p.push_back(v);
             return p;
         }()},
        {"200 equal pixels", std::vector<uint32_t>(200, C), [&] {
             // A packet holds at most 128 pixels, so 200 is split into 128 and 72: the count bytes
             // are 128 + 127 = 255 and 128 + 71 = 199.
             Bytes p{255};
             for (uint8_t v : bgr({C}))
                 p.push_back(v);
             p.push_back(199);
             for (uint8_t v : bgr({C}))
                 p.push_back(v);
             return p;
         }()},
        {"one pixel", {D}, [&] {
             Bytes p{0};
             for (uint8_t v : bgr({D}))
                 p.push_back(v);
             return p;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Two equal rows show that the writer ends its packets at the end of each row: with 200
        // equal pixels, a run carried on into the second row would give other bytes.
        QImage image(int(c.row.size()), 2, QImage::Format_BGR888);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, c.row[size_t(x)]);
        TTargaGraphic graphic;
        graphic.bitmap() = image;
        QBuffer buffer;
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        graphic.SaveToStream(buffer, true);
        const Bytes bytes = toBytes(buffer.data());
        // Type 10 is run-length true colour, and descriptor 32 says that the top row is stored
        // first.
        Bytes expected = makeTga(header(10, image.width(), 2, 24, 32));
        expected[1] = 0;
        expected[5] = 0; // 256 entries and 24 bits, also without a map
        expected[6] = 1;
        expected[7] = 24;
        for (int r = 0; r < 2; ++r)
            expected.insert(expected.end(), c.packets.begin(), c.packets.end());
        EXPECT_EQ(bytes, expected);

        // And back through the reader.
        ASSERT_TRUE(writeBytes(path("rle.tga"), bytes));
        TTargaGraphic back;
        back.LoadFromFile(path("rle.tga"));
        ASSERT_EQ(back.bitmap().size(), image.size());
        // The second row is compared, so a packet miscounted in the first one shows up too. The
        // mask drops the alpha bits that pixel() returns along with the colour.
        for (int x = 0; x < image.width(); ++x)
            EXPECT_EQ(back.bitmap().pixel(x, 1) & 0xFFFFFF, c.row[size_t(x)]) << x;
    }
}

// --- reading hand-written files --------------------------------------------------------------

TEST_F(ImageFileAccessorTgaTest, ReadsEveryLayoutIntoFrames)
{
    const uint32_t R = 0xF01008, G = 0x10F020, K = 0x080808, W = 0xF8F8F8;
    // 5-5-5 words: red 30 green 2 blue 1; red 2 green 30 blue 4.
    const uint16_t w1 = uint16_t(30 << 10 | 2 << 5 | 1), w2 = uint16_t(2 << 10 | 30 << 5 | 4);
    // Entries 1, 2 and 299 stand out and the rest are K. A reader that skipped only 256 entries
    // would take bytes from the rest of the map as pixels and miss R and G.
    Bytes map300;
    for (int i = 0; i < 300; ++i)
        for (uint8_t v : bgr({uint32_t(i == 1 ? R : i == 2 ? G : i == 299 ? W : K)}))
            map300.push_back(v);
    // Expected colours run row by row from the top of the picture. With descriptor 0, the stored
    // rows R G and G R therefore appear as G R above R G; with 32 they keep their stored order.
    struct {
        const char *name;
        TTgaSpec spec;
        std::vector<uint32_t> expected; // colours, rows from the top
    } cases[] = {
        {"24 bits, descriptor 0: first stored row at the bottom",
         {2, 2, 2, 24, 0, 0, 0, 0, {}, {}, bgr({R, G, G, R})}, {G, R, R, G}},
        {"24 bits, descriptor 32: top row first", {2, 2, 2, 24, 32, 0, 0, 0, {}, {}, bgr({R, G, G, R})}, {R, G, G, R}},
        {"an image ID is skipped", {2, 2, 1, 24, 32, 0, 0, 0, {9, 9, 9}, {}, bgr({W, K})}, {W, K}},
        {"mapped 8 bits with a 16-bit map",
         {1, 3, 1, 8, 32, 1, 2, 16, {}, {uint8_t(w1), uint8_t(w1 >> 8), uint8_t(w2), uint8_t(w2 >> 8)}, {1, 0, 1}},
         {uint32_t(16 << 16 | 240 << 8 | 32), uint32_t(240 << 16 | 16 << 8 | 8), uint32_t(16 << 16 | 240 << 8 | 32)}},
        // Only the first 256 of 300 entries are used; the pixels follow all 300.
        {"a map of 300 entries", {1, 2, 1, 8, 32, 1, 300, 24, {}, map300, {1, 2}}, {R, G}},
        {"15-bit pixels, 2 bytes each",
         {2, 2, 1, 15, 32, 0, 0, 0, {}, {}, {uint8_t(w2), uint8_t(w2 >> 8), uint8_t(w1), uint8_t(w1 >> 8)}},
         {uint32_t(16 << 16 | 240 << 8 | 32), uint32_t(240 << 16 | 16 << 8 | 8)}},
        // A map in a greyscale file is skipped; the palette is the grey ramp.
        {"greyscale with a map", {3, 2, 1, 8, 32, 1, 2, 24, {}, bgr({R, G}), {7, 200}}, {0x070707, 0xC8C8C8}},
        {"greyscale run-length", {11, 3, 1, 8, 32, 0, 0, 0, {}, {}, {0x81, 50, 0, 9}}, {0x323232, 0x323232, 0x090909}},
        // Older writers let packets run on into the next row.
        {"run-length packets across rows", {10, 2, 2, 24, 32, 0, 0, 0, {}, {}, [&] {
             // The run covers three pixels in a picture two wide: R R fills the first row and the
             // third R starts the second, followed by one literal G.
             Bytes d{0x82};
             for (uint8_t v : bgr({R}))
                 d.push_back(v);
             d.push_back(0);
             for (uint8_t v : bgr({G}))
                 d.push_back(v);
             return d;
         }()}, {R, R, R, G}},
        // A run longer than the rest of the picture writes nothing outside it.
        {"a run past the end of the picture", {10, 2, 1, 24, 32, 0, 0, 0, {}, {}, [&] {
             // The count byte asks for 128 pixels while the picture has two.
             Bytes d{0xFF};
             for (uint8_t v : bgr({G}))
                 d.push_back(v);
             return d;
         }()}, {G, G}},
        {"image type 0: no pixels", header(0, 2, 1, 24, 32), {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("r.tga"), makeTga(c.spec)));
        TImageFileAccessorTga accessor;
        accessor.setFilename(path("r.tga"));
        // The header query comes first because width, height and depth below are taken from it.
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.spec.width);
        EXPECT_EQ(accessor.getHeight(), c.spec.height);
        // The depth is reported as stored, so 15 stays 15 although such a pixel takes two bytes.
        EXPECT_EQ(accessor.getColorBitDepth(), c.spec.pixelSize);
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.spec.width, c.spec.height));
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        for (int y = 0; y < c.spec.height; ++y)
            for (int x = 0; x < c.spec.width; ++x)
                EXPECT_EQ(rgbOf(frame, x, y), c.expected[size_t(y * c.spec.width + x)]) << x << "," << y;
    }
}

// The four pixels have different alpha values, among them both ends of the range, so swapped or
// shifted bytes would be noticed.
TEST_F(ImageFileAccessorTgaTest, ThirtyTwoBitFilesGiveTheirAlpha)
{
    Bytes data;
    const uint8_t alphas[4] = {0, 80, 160, 255};
    // Byte by byte: GCC 12 misjudges the bounds of a list inserted at the end.
    for (int i = 0; i < 4; ++i)
        for (const uint8_t v : {uint8_t(10 * i), uint8_t(20 + i), uint8_t(200 - i), alphas[i]})
            data.push_back(v);
    ASSERT_TRUE(writeBytes(path("a.tga"), makeTga({2, 2, 2, 32, 32, 0, 0, 0, {}, {}, data})));
    TImageFileAccessorTga accessor;
    accessor.setFilename(path("a.tga"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    // The 8 alpha bits are not counted in the colour depth; they are reported by isAlphaEnabled
    // instead.
    EXPECT_EQ(accessor.getColorBitDepth(), 24);
    EXPECT_TRUE(accessor.isAlphaEnabled());
    TFrame color, alpha;
    ASSERT_TRUE(color.resize(2, 2));
    ASSERT_TRUE(alpha.resize(2, 2));
    alpha.setGrayPalette(8);
    ASSERT_EQ(accessor.loadImage(&color, &alpha), QString());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(alphaOf(alpha, i % 2, i / 2), alphas[i]) << i;
        // The colour of a fully transparent pixel is left open. For i = 1 the stored bytes 10, 21,
        // 199 with alpha 80 must give red 199, green 21, blue 10.
        if (alphas[i] != 0) {
            EXPECT_EQ(rgbOf(color, i % 2, i / 2), uint32_t((200 - i) << 16 | (20 + i) << 8 | 10 * i)) << i;
        }
    }
}

TEST_F(ImageFileAccessorTgaTest, DamagedFilesGiveTheirErrorTexts)
{
    // The texts are fetched inside the test because they come from the text table, which the
    // fixture ends after each test.
    const QString notTga = getTextValue("STRING_CONST.0029");
    const QString loadError = getTextValue("STRING_CONST.0028");
    const auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // infoFails tells which step must find the damage: the header query, or the load after it. The
    // 18 zero bytes also have a width of 0, yet the pixel-size text is expected, so that check has
    // to come before the one on the width.
    struct {
        const char *name;
        Bytes bytes;
        bool infoFails;
        QString expected;
    } cases[] = {
        {"10 bytes", Bytes(10, 0), true, notTga},
        // Any 18 bytes pass the header query; the codec then refuses them.
        {"18 zero bytes", Bytes(18, 0), false, getTextValue("STRING_CONST.imageio.error.tgaPixelSize").arg(0)},
        {"pixel size 12", makeTga(header(2, 1, 1, 12)), false,
         getTextValue("STRING_CONST.imageio.error.tgaPixelSize").arg(12)},
        {"map entries of 8 bits", makeTga({1, 1, 1, 8, 32, 1, 2, 8, {}, {1, 2}, {0}}), false,
         getTextValue("STRING_CONST.imageio.error.tgaColorMapEntrySize").arg(8)},
        {"width 0", makeTga(header(2, 0, 1, 24)), false, notTga},
        {"width 40000", makeTga(header(2, 40000, 1, 24)), true,
         getTextValue("STRING_CONST.imageio.error.tooLarge").arg(TFrame::maxFrameSize)},
        {"raw rows cut", cut(makeTga({2, 4, 4, 24, 0, 0, 0, 0, {}, {}, Bytes(48, 1)}), 18 + 40), false, loadError},
        {"map cut", makeTga({1, 2, 1, 8, 32, 1, 256, 24, {}, Bytes(30, 1), {}}), false, loadError},
        {"run-length data cut", makeTga({10, 4, 4, 24, 0, 0, 0, 0, {}, {}, {0x83, 1, 2, 3, 0x05, 1}}), false, loadError},
        {"run value cut", makeTga({9, 4, 1, 8, 0, 0, 0, 0, {}, {}, {0x83}}), false, loadError},
    };
    // The cut files promise more than they hold. Raw 4 x 4 pixels need 48 bytes and 40 are kept; a
    // map of 256 entries needs 768 and has 30; the count byte 0x05 announces six pixels and one
    // byte follows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("bad.tga"), c.bytes));
        TImageFileAccessorTga accessor;
        accessor.setFilename(path("bad.tga"));
        const QString info = accessor.getFileInfo();
        EXPECT_EQ(!info.isEmpty(), c.infoFails);
        TFrame frame;
        ASSERT_TRUE(frame.resize(4, 4));
        // The picture is loaded only when the header was accepted, as a caller would do it;
        // otherwise the text of the query is the result to compare.
        const QString result = c.infoFails ? info : accessor.loadImage(&frame, nullptr);
        EXPECT_EQ(result, c.expected);
    }
    TImageFileAccessorTga accessor;
    // A file that cannot be found gives the text with the path in square brackets behind it.
    EXPECT_EQ(accessor.getFileInfo(path("missing.tga")),
              getTextValue("STRING_CONST.001A") + QStringLiteral(" [") + path("missing.tga") + QStringLiteral("]"));
}

TEST_F(ImageFileAccessorTgaTest, MutatedFilesGiveErrorsNotCrashes)
{
    // Five equal pixels and six changing ones per row make the compressed seeds contain both
    // packet kinds.
    auto frame = makeFrame(11, 5, [](int x, int y) { return x < 5 ? 4 : (x + y * 3) % 256; });
    auto alpha = makeFrame(11, 5, [](int x, int) { return x * 20; });
    alpha->setGrayPalette(8);
    // Four files serve as starting points: mapped with 8 bits and true colour with alpha, each raw
    // and compressed.
    std::vector<QByteArray> seeds;
    for (bool compressed : {false, true}) {
        preferences.TgaCompressed = compressed;
        TImageFileAccessorTga indexed;
        indexed.setFilename(path("seed8.tga"));
        ASSERT_EQ(indexed.writeImage(frame.get(), nullptr, QString()), QString());
        seeds.push_back(fileBytes(path("seed8.tga")));
        TImageFileAccessorTga24 full;
        full.setFilename(path("seed32.tga"));
        ASSERT_EQ(full.writeImage(frame.get(), alpha.get(), QString()), QString());
        seeds.push_back(fileBytes(path("seed32.tga")));
    }
    const QString file = path("fuzz.tga");
    // Offsets of header fields that steer the reader: id length, map type, image type, map length,
    // entry size, width, height, pixel size and descriptor.
    const std::vector<int> fieldOffsets{0, 1, 2, 5, 7, 12, 14, 16, 17};
    // Each seed gets its own number, so the four files are not all changed in the same way, and a
    // failure can be repeated.
    uint32_t salt = 701;
    for (const QByteArray &seed : seeds) {
        forEachFuzzMutation(seed, 250, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(writeBytes(file, mutated));
            TImageFileAccessorTga accessor;
            accessor.setFilename(file);
            // A refused header is a valid outcome. The return ends this one mutation and the next
            // follows.
            if (!accessor.getFileInfo().isEmpty())
                return;
            // A changed size field can announce a huge picture, so anything above 1,048,576 pixels
            // is passed over to bound memory and time. The product is taken in 64 bits because two
            // 16-bit sizes can exceed an int.
            if (int64_t(accessor.getWidth()) * accessor.getHeight() > 1 << 20)
                return;
            TFrame color, alphaFrame;
            // The frames are 4 x 4 whatever the file says, so the reader also meets frames that do
            // not fit the picture.
            ASSERT_TRUE(color.resize(4, 4));
            ASSERT_TRUE(alphaFrame.resize(4, 4));
            TFramePlanes planes(&color, &alphaFrame);
            // Success or a text; the sanitizers watch the buffers.
            accessor.readPlanes(file, planes, TPlaneTypeSet{});
        });
    }
}

// --- writing ---------------------------------------------------------------------------------

TEST_F(ImageFileAccessorTgaTest, WritesTheImageTypeAndPixelSizeThePlanesNeed)
{
    // Color indexes are x * 4 + y, so each of the 15 pixels has its own value, from 0 to 18, and a
    // swapped row or column cannot go unnoticed.
    const int w = 5, h = 3;
    auto color = makeFrame(w, h, [](int x, int y) { return x * 4 + y; });
    auto alpha = makeFrame(w, h, [](int x, int) { return x * 60; });
    alpha->setGrayPalette(8);
    // The expected type is 1 for mapped and 2 for true colour, plus 8 when compressed. The plain
    // accessor puts alpha into a second file; the 24-bit one moves to 32 bits as soon as alpha or
    // a transparent colour has to be kept.
    struct {
        const char *name;
        bool full;
        bool compressed;
        bool withAlpha;
        int transparent;
        int imageType;
        int pixelSize;
        bool alphaFile;
    } cases[] = {
        {"tga", false, false, false, -1, 1, 8, false},
        {"tga compressed", false, true, false, -1, 9, 8, false},
        {"tga with alpha: a second file", false, false, true, -1, 1, 8, true},
        {"tga24", true, false, false, -1, 2, 24, false},
        {"tga24 compressed", true, true, false, -1, 10, 24, false},
        {"tga24 with a transparent colour", true, false, false, 6, 2, 32, false},
        {"tga24 with alpha", true, true, true, -1, 10, 32, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        preferences.TgaCompressed = c.compressed;
        // The stale file has 5 bytes, so the size check further down can tell it from a newly
        // written alpha file, which is larger; a file that is gone counts as 0.
        ASSERT_TRUE(writeBytes(path("t.alpha.tga"), QByteArray("stale")));
        TImageFileAccessorTga indexed;
        TImageFileAccessorTga24 full;
        // Both accessors run through the same steps by way of the base type, so only the virtual
        // methods make the difference.
        TImageFileAccessorTga &accessor = c.full ? full : indexed;
        accessor.setFilename(path("t.tga"));
        accessor.setTransparentColor(c.transparent);
        ASSERT_EQ(accessor.writeImage(color.get(), c.withAlpha ? alpha.get() : nullptr, QString()), QString());
        const Bytes bytes = toBytes(fileBytes(path("t.tga")));
        ASSERT_GE(bytes.size(), 18u);
        // Only mapped files carry a map, but the length and entry size fields checked below say
        // 256 and 24 in every file.
        EXPECT_EQ(bytes[1], c.pixelSize == 8 ? 1 : 0);
        EXPECT_EQ(bytes[2], c.imageType);
        EXPECT_EQ(bytes[5] | bytes[6] << 8, 256);
        EXPECT_EQ(bytes[7], 24);
        EXPECT_EQ(bytes[12] | bytes[13] << 8, w);
        EXPECT_EQ(bytes[14] | bytes[15] << 8, h);
        EXPECT_EQ(bytes[16], c.pixelSize);
        EXPECT_EQ(bytes[17], 32);
        if (c.pixelSize == 8) {
            // The map follows the 18-byte header directly, with three bytes per entry in the order
            // blue, green, red.
            for (int i = 0; i < 256; ++i) {
                const TRGBTableEntry e = testColor(i);
                ASSERT_EQ(Bytes(bytes.begin() + 18 + 3 * i, bytes.begin() + 21 + 3 * i), (Bytes{e.blue, e.green, e.red})) << i;
            }
            if (!c.compressed) {
                // 18 + 768 + 5 * 3 = 801 bytes, with nothing after the pixels. Compressed sizes
                // depend on the packets and are not checked.
                EXPECT_EQ(bytes.size(), size_t(18 + 768 + w * h));
            }
        } else if (!c.compressed) {
            // For 24 bits this is 18 + 45 = 63 bytes and for 32 bits 18 + 60 = 78.
            EXPECT_EQ(bytes.size(), size_t(18 + w * h * c.pixelSize / 8));
        }
        // The alpha file: written by tga, a stale one removed by tga24.
        EXPECT_EQ(QFileInfo(path("t.alpha.tga")).size() > 5, c.alphaFile);
        if (c.full) {
            EXPECT_FALSE(QFileInfo::exists(path("t.alpha.tga")));
        }

        // One reader type takes back all the files, including the true-colour ones written by the
        // other accessor.
        TImageFileAccessorTga reader;
        reader.setFilename(path("t.tga"));
        ASSERT_EQ(reader.getFileInfo(), QString());
        TFrame readColor, readAlpha;
        ASSERT_TRUE(readColor.resize(w, h));
        ASSERT_TRUE(readAlpha.resize(w, h));
        readAlpha.setGrayPalette(8);
        ASSERT_EQ(reader.loadImage(&readColor, &readAlpha), QString());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int index = x * 4 + y;
                // The alpha frame wins when there is one. Otherwise only the pixel of the
                // transparent colour is 0: index 6 is found once, at x = 1, y = 2.
                const int a = c.withAlpha ? x * 60 : (index == c.transparent ? 0 : 255);
                EXPECT_EQ(alphaOf(readAlpha, x, y), a) << x << "," << y;
                if (a != 0) {
                    EXPECT_EQ(rgbOf(readColor, x, y), rgbOf(*color, x, y)) << x << "," << y;
                }
                // Index values survive only in mapped files; a true-colour file keeps the colour,
                // not the number it had.
                if (c.pixelSize == 8) {
                    EXPECT_EQ(readColor.getPixel(x, y), index);
                }
            }
        QFile::remove(path("t.alpha.tga"));
    }
}

// An interrupted save must not damage what was there, so the old file is compared byte by byte
// after a save that runs out of room.
TEST_F(ImageFileAccessorTgaTest, AFailedSaveLeavesTheOldFile)
{
    auto old = makeFrame(4, 4, [](int x, int y) { return x + y; });
    TImageFileAccessorTga24 accessor;
    accessor.setFilename(path("keep.tga"));
    ASSERT_EQ(accessor.writeImage(old.get(), nullptr, QString()), QString());
    const QByteArray before = fileBytes(path("keep.tga"));
    // 200 x 200 pixels of three bytes are 120,000 bytes raw, and the varied content keeps a
    // compressed file from shrinking much, so the limit of 8192 is reached either way.
    auto large = makeFrame(200, 200, [](int x, int y) { return (x * 7 + y) % 256; });
    {
        FileSizeLimit limit(8192);
        // Without a working limit the large save would succeed and the test would prove nothing,
        // so it stops here.
        ASSERT_TRUE(limit.isActive());
        EXPECT_NE(accessor.writeImage(large.get(), nullptr, QString()), QString());
    }
    EXPECT_EQ(fileBytes(path("keep.tga")), before);
}

// The content rule: image type 1, 2, 3, 9, 10 or 11 and the extension ".tga"; the header then
// tells the true-colour files apart. Without the extension it is no icon either: an image type of
// 1 or 2 sits where an icon's type word does, but the rest of the header is no icon directory.
TEST_F(ImageFileAccessorTgaTest, DetectionSplitsIndexedFromTrueColour)
{
    preferences.TgaCompressed = false;
    auto frame = makeFrame(3, 2, [](int x, int) { return x; });
    TImageFileAccessorTga indexed;
    indexed.setFilename(path("i.tga"));
    ASSERT_EQ(indexed.writeImage(frame.get(), nullptr, QString()), QString());
    TImageFileAccessorTga24 full;
    full.setFilename(path("f.tga"));
    ASSERT_EQ(full.writeImage(frame.get(), nullptr, QString()), QString());
    // The same bytes under another extension, so that only the name can make the difference below.
    ASSERT_TRUE(QFile::copy(path("f.tga"), path("f.dat")));
    TFileAccessorManager manager;
    QString error;
    EXPECT_EQ(manager.determineFileTypeId(path("i.tga"), true, false, error), QStringLiteral("tga"));
    EXPECT_EQ(manager.determineFileTypeId(path("f.tga"), true, false, error), QStringLiteral("tga24"));
    // An unknown type is not a failure: the id is empty and so is the error text.
    EXPECT_EQ(manager.determineFileTypeId(path("f.dat"), true, false, error), QString());
    EXPECT_EQ(error, QString());
    // The manager must also hand out the matching accessor, not the plain Targa one, which is able
    // to read the same file.
    TImageFileAccessor *accessor = manager.getMatchingImageFileAccessor(path("f.tga"), error);
    ASSERT_NE(accessor, nullptr);
    EXPECT_EQ(accessor->getFileTypeId(), QStringLiteral("tga24"));
}

// --- reading a file against reading the same bytes through the stream reader -----------------

struct TTgaLoad {
    // Empty after a successful load, otherwise the text of the exception.
    std::string error;
    QImage image;
    // The reported percentages in their order, so that both ways of loading can be compared in
    // this too.
    std::vector<int32_t> progress;
};

// Runs one of the codec's two loading paths and puts everything a caller could observe into one
// value. A failure becomes text, so damaged files can be compared in the same way as good ones.
TTgaLoad loadTga(const QString &file, bool fromFile)
{
    TTgaLoad load;
    TTargaGraphic graphic;
    graphic.onProgress = [&load](int32_t percent) { load.progress.push_back(percent); };
    try {
        if (fromFile) {
            graphic.LoadFromFile(file);
        } else {
            TBufferedFileReader reader(file);
            graphic.LoadFromStream(reader);
        }
        // The picture is taken only after the load has returned. When it throws, the image stays
        // null, so what a broken load left in the codec does not enter the comparison.
        load.image = graphic.bitmap();
    } catch (const std::runtime_error &e) {
        load.error = e.what();
    }
    return load;
}

// Every byte of every line, padding included.
Bytes imageBytes(const QImage &image)
{
    Bytes b;
    for (int y = 0; y < image.height(); ++y)
        b.insert(b.end(), image.constScanLine(y), image.constScanLine(y) + image.bytesPerLine());
    return b;
}

// The stream reader serves as the reference: for each of 500 random files, the file path must give
// the same error, progress, format, palette and bytes. No expected picture is needed, so odd
// combinations of type and pixel size can be included.
TEST_F(ImageFileAccessorTgaTest, FileLoadMatchesTheStreamReaderOnRandomAndDamagedFiles)
{
    // A small generator with a fixed start gives the same files on every run. The unsigned
    // arithmetic wraps by definition, and the lowest 8 bits are dropped because they repeat
    // quickly in generators of this kind. The result lies between 0 and n - 1, so n must not be 0.
    uint32_t seed = 4242;
    const auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const QString file = path("random.tga");
    const int pixelSizes[] = {8, 15, 16, 24, 32};
    // Types 9 and 10 are listed twice to favour run-length files, and the 0 adds files without
    // pixels.
    const int imageTypes[] = {1, 2, 3, 9, 10, 11, 9, 10, 0};
    int failures = 0;
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        TTgaSpec spec;
        // Large pictures cross the reader's 64 KiB window and take the direct read of raw rows.
        const bool large = round % 40 == 0;
        spec.imageType = imageTypes[rnd(9)];
        spec.pixelSize = pixelSizes[rnd(5)];
        // Large pictures have at least 2000 * 40 = 80,000 pixels, which is more than 65,536 bytes
        // even at one byte each when stored raw.
        spec.width = large ? 2000 + int(rnd(50)) : 1 + int(rnd(70));
        spec.height = large ? 40 : 1 + int(rnd(6));
        spec.descriptor = rnd(2) ? 0x20 : 0;
        if (spec.pixelSize == 8 && rnd(2)) {
            spec.mapType = 1;
            // The length goes up to 300, so some maps have more than the 256 entries that can be
            // used and the rest must be skipped.
            spec.mapLength = 1 + int(rnd(300));
            spec.entrySize = rnd(2) ? 24 : 16;
            spec.map.resize(size_t(spec.mapLength) * size_t(spec.entrySize / 8));
            for (uint8_t &b : spec.map)
                b = uint8_t(rnd(256));
        }
        // Rounds up to whole bytes, so 15 bits take 2 bytes just as 16 do.
        const int pb = (spec.pixelSize + 7) / 8;
        const int64_t pixels = int64_t(spec.width) * spec.height;
        if (spec.imageType >= 9) {
            // Packets of random kinds and lengths, crossing rows as older writers let them.
            for (int64_t done = 0; done < pixels;) {
                // One packet in four may be up to 128 long, the others up to 20. Nothing trims the
                // last packet, so it can also run past the end of the picture.
                const int count = 1 + int(rnd(rnd(4) == 0 ? 128 : 20));
                if (rnd(2)) {
                    // The high bit marks a run and the low seven bits hold the count less one: 128
                    // pixels give 0xFF. One pixel value of pb bytes follows, while a literal
                    // packet carries count of them.
                    spec.data.push_back(uint8_t(0x80 + count - 1));
                    for (int k = 0; k < pb; ++k)
                        spec.data.push_back(uint8_t(rnd(256)));
                } else {
                    spec.data.push_back(uint8_t(count - 1));
                    for (int k = 0; k < count * pb; ++k)
                        spec.data.push_back(uint8_t(rnd(256)));
                }
                done += count;
            }
        } else {
            spec.data.resize(size_t(pixels * pb));
            for (uint8_t &b : spec.data)
                b = uint8_t(rnd(256));
        }
        // About a quarter of the files are then shortened to anything from 0 bytes to one less
        // than their full size.
        Bytes bytes = makeTga(spec);
        if (rnd(4) == 0) // cut anywhere, header included
            bytes.resize(rnd(uint32_t(bytes.size())));
        ASSERT_TRUE(writeBytes(file, bytes));

        const TTgaLoad fast = loadTga(file, true);
        const TTgaLoad reference = loadTga(file, false);
        EXPECT_EQ(fast.error, reference.error);
        EXPECT_EQ(fast.progress, reference.progress);
        // Format and size must agree before the lines are compared, since they decide how many
        // bytes a line has.
        ASSERT_EQ(fast.image.format(), reference.image.format());
        ASSERT_EQ(fast.image.size(), reference.image.size());
        EXPECT_EQ(fast.image.colorTable(), reference.image.colorTable());
        EXPECT_TRUE(imageBytes(fast.image) == imageBytes(reference.image));
        failures += !reference.error.empty();
    }
    // Guards the mix of the files: with fewer than 300 failures, more than 200 files load fully,
    // and more than 50 failures show that the damaged ones are reached as well.
    EXPECT_GT(failures, 50);
    EXPECT_LT(failures, 300);
}

// A file without pixel data gives a cleared picture, to the end of every line (the padding
// after the pixels included), whatever the heap held where the picture now lies.
TEST_F(ImageFileAccessorTgaTest, APictureWithoutPixelDataIsClearedToTheEndOfEveryLine)
{
    // The format each pixel size is loaded into; 16 bits are widened to the 24-bit format. QImage
    // pads lines to four bytes, so a width of 5 leaves 3 spare bytes in the 8-bit lines and 1 in
    // the BGR888 ones.
    const struct {
        int pixelSize;
        QImage::Format format;
    } cases[] = {{8, QImage::Format_Indexed8},
                 {16, QImage::Format_BGR888},
                 {24, QImage::Format_BGR888},
                 {32, QImage::Format_ARGB32}};
    const QString file = path("nodata.tga");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixelSize);
        TTgaSpec spec;
        spec.imageType = 0;
        spec.width = 5;
        spec.height = 3;
        spec.pixelSize = c.pixelSize;
        // The 64 bytes would be enough for the largest picture here, 5 * 3 * 4 = 60, so a reader
        // that took them for pixels would succeed and show 0x77.
        spec.data = Bytes(64, 0x77); // not pixels of this type
        ASSERT_TRUE(writeBytes(file, makeTga(spec)));
        for (const bool fromFile : {true, false}) {
            SCOPED_TRACE(fromFile ? "file" : "stream");
            {
                // Fills and frees sixteen pictures of the same size and format, so that the
                // allocator is likely to hand one of these used blocks to the load. A line that is
                // not cleared then shows 0x5A instead of a zero that was there by luck.
                std::vector<QImage> freed;
                for (int i = 0; i < 16; ++i) {
                    freed.emplace_back(spec.width, spec.height, c.format);
                    std::memset(freed.back().bits(), 0x5A, size_t(freed.back().sizeInBytes()));
                }
            }
            const TTgaLoad load = loadTga(file, fromFile);
            ASSERT_EQ(load.error, std::string());
            ASSERT_EQ(load.image.format(), c.format);
            ASSERT_EQ(load.image.size(), QSize(spec.width, spec.height));
            // The expected block has the full size of the image, so the padding is compared along
            // with the pixels.
            EXPECT_TRUE(imageBytes(load.image) == Bytes(size_t(load.image.sizeInBytes()), 0));
        }
    }
}

} // namespace
