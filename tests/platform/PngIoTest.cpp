/*
 * Checks PNGGetInfo, PNGLoadImage and the PNGWriteImage functions against hand-built PNG files,
 * against each other and against Pillow. For reading, a TPngLayout goes through scanlines and
 * makePng into a file, and load then asks for the header, sizes its buffers from it and returns
 * everything in a TLoaded to compare with the samples. For writing, the tests save pixel buffers
 * and read them back through load or a Python script. Expected pixels come mostly from short
 * formulas evaluated a second time on the checking side, so a formula and its check must change
 * together. The fixture holds what the tests share: a temporary directory and the text table, set
 * up before and released after each test.
 */
#include "platform/PngIo.h"

#include "core/TextTable.h"

#include "ExternalTools.h"
#include "FileSizeLimit.h"
#include "fileio/FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// --- PNG files built byte by byte from the format's definition

void putBigEndian32(QByteArray &out, uint32_t value)
{
    // The casts keep only the low byte of each shifted value, so 13 becomes 00 00 00 0D. PNG
    // stores its lengths, dimensions and CRCs in this byte order.
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// Builds one complete chunk: length, type, data, CRC. The length counts the data alone while the
// CRC covers type and data, hence the joined body. Exactly four characters of type are taken.
// Empty data is valid and gives the 12 bytes of an IEND chunk.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    putBigEndian32(out, uint32_t(data.size()));
    QByteArray body = QByteArray(type, 4) + data;
    out += body;
    putBigEndian32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return out;
}

// Samples stored per pixel for a PNG colour type. A palette image has one because it stores an
// index, not a colour. The default branch serves type 6, red, green, blue and alpha.
int channelsOf(int colorType)
{
    switch (colorType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
    }
}

// samples: width × height × channels values, row-major; packed MSB first for depths below 8,
// big-endian for 16. Interlaced files are split into the seven Adam7 passes.
struct TPngLayout {
    // The tests fill this struct by position in braces, so the order of the members is part of how
    // it is used.
    int width;
    int height;
    // Bits per sample, not per pixel: an RGB layout of depth 16 takes 48 bits for a pixel.
    int depth;
    int colorType;
    bool interlaced = false;
    std::vector<uint16_t> samples;
    QByteArray beforeIdat; // PLTE, tRNS chunks, complete
};

// Serialises the pixels that start at (x0, y0) and lie dx and dy apart, as unfiltered rows ready
// for compression. A plain image is the single call 0, 0, 1, 1; an interlaced one needs a call for
// each Adam7 pass.
QByteArray scanlines(const TPngLayout &layout, int x0, int y0, int dx, int dy)
{
    const int channels = channelsOf(layout.colorType);
    QByteArray raw;
    for (int y = y0; y < layout.height; y += dy) {
        // A pass that starts right of the image has no columns and must add nothing at all, not
        // even the filter byte. A pass that starts below the image is covered by the loop
        // condition.
        if (x0 >= layout.width)
            break;
        raw.append('\0'); // filter type None
        // Reset for each row, because PNG rows start on a byte boundary.
        uint32_t bits = 0;
        int bitCount = 0;
        for (int x = x0; x < layout.width; x += dx)
            for (int c = 0; c < channels; ++c) {
                // The index always refers to the full image, so the passes pick their pixels from
                // the same array without reordering it.
                const uint16_t v = layout.samples[size_t((y * layout.width + x) * channels + c)];
                if (layout.depth == 16) {
                    raw.append(char(v >> 8)).append(char(v));
                } else if (layout.depth == 8) {
                    raw.append(char(v));
                } else {
                    // Earlier samples move up, so the first ends in the highest bits: at depth 2
                    // the samples 1, 2, 3, 0 give 01101100, or 0x6C. Depths 1, 2 and 4 divide 8,
                    // so bitCount meets 8 exactly. A sample too large for the depth would spill
                    // into its neighbours.
                    bits = (bits << layout.depth) | v;
                    bitCount += layout.depth;
                    if (bitCount == 8) {
                        raw.append(char(bits));
                        bits = 0;
                        bitCount = 0;
                    }
                }
            }
        // Left-aligns the leftover samples and pads with zero bits. Thirteen samples of depth 1
        // leave five bits after the first byte, which move up by three.
        if (bitCount > 0)
            raw.append(char(bits << (8 - bitCount)));
    }
    return raw;
}

// Assembles a complete file: signature, IHDR, the caller's extra chunks, one IDAT with the whole
// zlib stream, IEND. Nothing is validated, so a test can also build an inconsistent file, such as
// a palette image without its PLTE.
QByteArray makePng(const TPngLayout &layout)
{
    QByteArray ihdr;
    putBigEndian32(ihdr, uint32_t(layout.width));
    putBigEndian32(ihdr, uint32_t(layout.height));
    // The two zero bytes are the compression and filter methods, for which PNG defines only 0. The
    // last byte is 1 for Adam7 and 0 otherwise, which brings the header data to 13 bytes.
    ihdr.append(char(layout.depth)).append(char(layout.colorType)).append('\0').append('\0').append(char(layout.interlaced));
    QByteArray raw;
    if (!layout.interlaced) {
        raw = scanlines(layout, 0, 0, 1, 1);
    } else {
        // Each row is x0, y0, dx, dy in the parameter order of scanlines. The passes must stay in
        // this order, since their rows follow one another in a single stream.
        static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto &p : passes)
            raw += scanlines(layout, p[0], p[1], p[2], p[3]);
    }
    // compressBound gives the worst-case length, so the buffer is large enough before the real
    // size is known. compress then overwrites size with the length it used, and the resize below
    // cuts off the rest.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray compressed(int(size), '\0');
    compress(reinterpret_cast<Bytef *>(compressed.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
             uLong(raw.size()));
    compressed.resize(int(size));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + layout.beforeIdat + chunk("IDAT", compressed)
           + chunk("IEND", QByteArray());
}

// Entry i is red i * 3, green 255 - i and blue i * 7, each reduced to a byte: entry 100 is 44,
// 155, 188. ReadsEveryColourTypeAndDepth repeats the red and green formulas, so both places must
// change together.
QByteArray plteChunk(int entries)
{
    QByteArray data;
    for (int i = 0; i < entries; ++i)
        data.append(char(i * 3)).append(char(255 - i)).append(char(i * 7));
    return chunk("PLTE", data);
}

// Replaces an existing file, since WriteOnly truncates; the fuzz test depends on that when it
// reuses one name. The result is true only if the file opened and took the full length, and the
// destructor closes it.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// What load found out about one file. An empty error means success; otherwise the pixel vectors
// may be empty or partly filled and should not be examined.
struct TLoaded {
    QString error;
    // The start value -2 for transparent is neither a palette index nor the -1 expected for no
    // transparent colour, so a reader that leaves it unset is noticed.
    int32_t width = 0, height = 0, bitDepth = 0, colorCount = 0, transparent = -2;
    bool alpha = false;
    // 256 entries of red, green and blue, room for the largest palette whatever the image's depth.
    std::array<uint8_t, 768> palette{};
    std::array<uint8_t, 256> alphaTable{};
    // Rows without padding: one byte per pixel up to 8 bits, otherwise red, green, blue and, at 32
    // bits, alpha.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> alphaPixels;
};

// Reads a file the way the accessors do: header first, buffers of the reported size.
TLoaded load(const QString &path)
{
    TLoaded r;
    // After a failed header the reported sizes mean nothing, so load returns before it allocates
    // from them.
    r.error = PNGGetInfo(path, r.width, r.height, r.bitDepth, r.colorCount, r.palette.data(), r.alpha, r.transparent);
    if (!r.error.isEmpty())
        return r;
    // Indices of 1, 2 or 4 bits still take a whole byte each in memory. Above that, 24 bits give 3
    // bytes and 32 give 4.
    const int bpp = r.bitDepth <= 8 ? 1 : r.bitDepth / 8;
    // The filler makes a pixel the loader skipped stand out, where a zeroed buffer could pass for
    // index 0 or black.
    r.pixels.assign(size_t(r.width) * size_t(r.height) * size_t(bpp), 0xEE);
    r.alphaPixels.assign(size_t(r.width) * size_t(r.height), 0xEE);
    // A separate palette, so that what the load delivers can be compared with what the header call
    // reported.
    std::array<uint8_t, 768> palette{};
    // The alpha plane is requested only for indexed images; at 32 bits the alpha sits in the
    // pixels themselves. The row length is given in bytes, hence width * bpp.
    r.error = PNGLoadImage(path, palette.data(), r.alphaTable.data(), r.pixels.data(),
                           r.bitDepth <= 8 ? r.alphaPixels.data() : nullptr, r.width * bpp, r.height, nullptr);
    if (r.error.isEmpty()) {
        EXPECT_EQ(palette, r.palette) << "the load must deliver the palette the header reported";
    }
    return r;
}

// Scales a 16-bit sample to 8 bits with rounding to the nearest level: 128 gives 0, 129 gives 1
// and 65535 gives 255. Keeping only the high byte would give 0 for 129.
int scale16(int v)
{
    return (v * 255 + 32767) / 65535;
}

// GoogleTest constructs a new fixture for each test, so file names used in one test cannot collide
// with those of another.
class PngIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a directory that was not created.
        ASSERT_TRUE(dir.isValid());
        initializeTextTable();
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Removes the directory with its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

// --- reading hand-made files of every colour type

struct TReadCase {
    const char *name;
    int depth;
    int colorType;
    bool interlaced;
};

// Loads one 13 × 9 image per case and compares every sample. Palette and grey files must arrive as
// indexed images with a palette, the other types as 24 or 32 bits, and 16-bit samples reduced to
// 8.
TEST_F(PngIoTest, ReadsEveryColourTypeAndDepth)
{
    const TReadCase cases[] = {
        {"palette1", 1, 3, false},  {"palette2", 2, 3, false}, {"palette4", 4, 3, false},
        {"palette8", 8, 3, false},  {"palette8i", 8, 3, true}, {"palette2i", 2, 3, true},
        {"grey1", 1, 0, false},     {"grey2", 2, 0, false},    {"grey4", 4, 0, false},
        {"grey8", 8, 0, false},     {"grey16", 16, 0, false},  {"grey16i", 16, 0, true},
        {"rgb8", 8, 2, false},      {"rgb16", 16, 2, false},   {"rgb8i", 8, 2, true},
        {"rgba8", 8, 6, false},     {"rgba16i", 16, 6, true},  {"greyalpha8", 8, 4, false},
        {"greyalpha16", 16, 4, false},
    };
    for (const TReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Odd sizes, so that packed rows end in a partial byte and Adam7 passes are uneven.
        TPngLayout layout{13, 9, c.depth, c.colorType, c.interlaced, {}, {}};
        const int channels = channelsOf(c.colorType);
        // Samples are taken modulo maxValue + 1, so they fit the depth: the pixel at x = 1, y = 0
        // is 37, which becomes 1 at depth 1 and 5 at depth 4. For palette images this also keeps
        // each index inside the 1 << depth entries of the PLTE.
        const int maxValue = (1 << c.depth) - 1;
        // The nesting of row, column and channel has to match the index formula in scanlines.
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    layout.samples.push_back(uint16_t((x * 37 + y * 101 + ch * 4099 + x * y * 7) % (maxValue + 1)));
        if (c.colorType == 3)
            layout.beforeIdat = plteChunk(1 << c.depth);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, makePng(layout)));

        const TLoaded r = load(file);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.width, 13);
        EXPECT_EQ(r.height, 9);
        EXPECT_EQ(r.transparent, -1);
        const size_t count = size_t(13 * 9);
        if (c.colorType == 3 || c.colorType == 0) {
            // Grey of 16 bits is delivered as 8-bit indices with 256 palette entries; the smaller
            // depths keep their own size.
            const int indexDepth = std::min(c.depth, 8);
            EXPECT_EQ(r.bitDepth, indexDepth);
            EXPECT_EQ(r.colorCount, 1 << indexDepth);
            EXPECT_FALSE(r.alpha);
            for (size_t i = 0; i < count; ++i) {
                // Palette indices and grey levels of up to 8 bits must arrive unscaled, because
                // the palette carries the colour. The alpha plane of these opaque images is
                // expected to repeat the same values.
                const int expected = c.depth == 16 ? scale16(layout.samples[i]) : layout.samples[i];
                ASSERT_EQ(r.pixels[i], expected) << "pixel " << i;
                ASSERT_EQ(r.alphaPixels[i], expected) << "alpha pixel " << i;
            }
            for (int e = 0; e < r.colorCount; ++e) {
                if (c.colorType == 3) {
                    EXPECT_EQ(r.palette[3 * e], uint8_t(e * 3));
                    EXPECT_EQ(r.palette[3 * e + 1], uint8_t(255 - e));
                } else {
                    // A grey palette spreads its levels evenly from 0 to 255: depth 2 gives 0, 85,
                    // 170, 255 and depth 4 rises in steps of 17.
                    const uint8_t level = uint8_t(e * 255 / (r.colorCount - 1));
                    EXPECT_EQ(r.palette[3 * e], level);
                    EXPECT_EQ(r.palette[3 * e + 2], level);
                }
            }
            EXPECT_EQ(r.alphaTable[0], 255);
        } else {
            // Bit 4 of the PNG colour type marks an alpha channel, so types 4 and 6 have one and
            // type 2 does not.
            const bool hasAlpha = (c.colorType & 4) != 0;
            EXPECT_EQ(r.alpha, hasAlpha);
            EXPECT_EQ(r.bitDepth, hasAlpha ? 32 : 24);
            EXPECT_EQ(r.colorCount, 0);
            const int outChannels = hasAlpha ? 4 : 3;
            for (size_t i = 0; i < count; ++i)
                for (int ch = 0; ch < outChannels; ++ch) {
                    // Grey expands to red = green = blue; its alpha is the second sample.
                    const int source = channels >= 3 ? ch : (ch == 3 ? 1 : 0);
                    const int v = layout.samples[i * size_t(channels) + size_t(source)];
                    ASSERT_EQ(r.pixels[i * size_t(outChannels) + size_t(ch)], c.depth == 16 ? scale16(v) : v)
                        << "pixel " << i << " channel " << ch;
                }
        }
    }
}

// Pins down how a tRNS chunk is reported: transparent is the first index with alpha 0, and alpha
// is set when that index alone cannot describe the table.
TEST_F(PngIoTest, TransparencyTablesGiveTransparentIndexAlphaFlagAndTable)
{
    struct {
        const char *name;
        int colorType;
        // Given with an explicit length, because the tables contain zero bytes at which a plain C
        // string would end.
        QByteArray trns;
        int transparent;
        bool alpha;
    } cases[] = {
        // One fully transparent index is a transparent colour, not an alpha image.
        {"oneIndex", 3, QByteArray("\xff\xff\x00", 3), 2, false},
        // Graded alpha, or two transparent indices, need an alpha plane.
        {"graded", 3, QByteArray("\x00\x80", 2), 0, true},
        {"twoZero", 3, QByteArray("\xff\x00\x00", 3), 1, true},
        {"greyKey", 0, QByteArray("\x00\x07", 2), 7, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TPngLayout layout{4, 4, 8, c.colorType, false, {}, {}};
        // The sixteen pixels are the indices 0 to 15, so each index named in the cases occurs in
        // the image.
        for (int i = 0; i < 16; ++i)
            layout.samples.push_back(uint16_t(i));
        if (c.colorType == 3)
            layout.beforeIdat = plteChunk(16);
        // Appended after the PLTE, since PNG wants the palette before its transparency table. For
        // grey the chunk is not a table but one 16-bit sample, so 00 07 makes level 7 transparent.
        layout.beforeIdat += chunk("tRNS", c.trns);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, makePng(layout)));
        const TLoaded r = load(file);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.transparent, c.transparent);
        EXPECT_EQ(r.alpha, c.alpha);
        EXPECT_EQ(r.alphaTable[size_t(c.transparent)], 0);
        if (c.colorType == 3) {
            // A tRNS table may be shorter than the palette, and the indices it does not reach are
            // opaque. In the graded case index 0 has alpha 0, index 1 has 128 and the rest have
            // 255.
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(r.alphaTable[size_t(i)], i < c.trns.size() ? uint8_t(c.trns[i]) : 255) << i;
        }
    }
}

TEST_F(PngIoTest, RgbColourKeyBecomesAlphaChannel)
{
    // The key is three 16-bit samples, 10, 20, 30. The first pixel equals it and must get alpha 0;
    // the last differs by one in blue and must stay opaque, so only an exact match counts.
    TPngLayout layout{3, 1, 8, 2, false, {10, 20, 30, 1, 2, 3, 10, 20, 31}, chunk("tRNS", QByteArray("\0\x0a\0\x14\0\x1e", 6))};
    ASSERT_TRUE(writeFile(path("key.png"), makePng(layout)));
    const TLoaded r = load(path("key.png"));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_TRUE(r.alpha);
    ASSERT_EQ(r.bitDepth, 32);
    const std::vector<uint8_t> expected{10, 20, 30, 0, 1, 2, 3, 255, 10, 20, 31, 255};
    EXPECT_EQ(r.pixels, expected);
}

// --- damaged and hostile input

TEST_F(PngIoTest, DamagedFilesGiveAnErrorAndLeaveNoWriteOutsideTheBuffer)
{
    // One intact 16 × 16 palette image is the base of the damaged versions. Offsets into it follow
    // from the format: 8 bytes of signature, 4 of length and 4 of type put the width at 16 to 19
    // and the height at 20 to 23.
    TPngLayout layout{16, 16, 8, 3, false, {}, plteChunk(256)};
    for (int i = 0; i < 256; ++i)
        layout.samples.push_back(uint16_t(i));
    const QByteArray good = makePng(layout);
    const qsizetype idatEnd = good.size() - 12 - 4; // before the IDAT CRC and IEND

    // Copies of a QByteArray share their data until one is modified; the first write through the
    // copy detaches it, so good stays intact for the other cases.
    QByteArray badCrc = good;
    badCrc[20] = char(badCrc[20] ^ 1); // the IHDR height, so its CRC no longer matches
    QByteArray oversize = good;
    // Bytes 18 and 19 are now 0x80 and 0x10, a width of 32784. The CRC is not recomputed, yet the
    // check after the loop expects a message that names 32768, not just any error.
    oversize[18] = '\x80'; // width 0x8010
    oversize[17] = '\0';
    QByteArray zeroWidth = good;
    std::memset(zeroWidth.data() + 16, 0, 4);
    // Correct in its CRCs and image data; the only thing wrong is the absent PLTE, which colour
    // type 3 requires.
    QByteArray noPalette = makePng(TPngLayout{16, 16, 8, 3, false, layout.samples, {}});
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("GIF89a garbage that is no PNG at all")},
        {"signatureOnly", good.left(8)},
        {"cutInHeader", good.left(20)},
        {"cutInImageData", good.left(idatEnd - 40)},
        {"headerCrc", badCrc},
        {"oversize", oversize},
        {"zeroWidth", zeroWidth},
        {"paletteMissing", noPalette},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        ASSERT_TRUE(writeFile(file, c.data));
        int32_t w = 0, h = 0, depth = 0, count = 0, transparent = 0;
        bool alpha = false;
        std::array<uint8_t, 768> palette{};
        // Success is allowed here, because a file cut in its image data still has a sound header.
        // It is the load that must fail for each case.
        const QString info = PNGGetInfo(file, w, h, depth, count, palette.data(), alpha, transparent);
        // Whatever the header says, the load gets a buffer of the undamaged size.
        std::vector<uint8_t> pixels(16 * 16 + 64, 0xEE);
        std::array<uint8_t, 256> alphaTable{};
        // Called even after the header call has failed, so the loader has to detect the damage by
        // itself and cannot count on the caller having stopped.
        const QString loaded = PNGLoadImage(file, palette.data(), alphaTable.data(), pixels.data(), nullptr, 16, 16, nullptr);
        EXPECT_FALSE(info.isEmpty() && loaded.isEmpty()) << "a damaged file must be reported";
        EXPECT_FALSE(loaded.isEmpty());
        // The 64 bytes behind the 256 pixels act as a guard zone: a loader that trusted a damaged
        // header and wrote past the end would change the filler there.
        for (size_t i = 16 * 16; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], 0xEE);
    }
    // The oversize width is refused with its own text, before any pixel memory exists.
    int32_t w = 0, h = 0, depth = 0, count = 0, transparent = 0;
    bool alpha = false;
    std::array<uint8_t, 768> palette{};
    // Reads the file that the loop above left under the case name.
    const QString oversizeText = PNGGetInfo(path("oversize"), w, h, depth, count, palette.data(), alpha, transparent);
    EXPECT_TRUE(oversizeText.contains(QStringLiteral("32768"))) << oversizeText.toStdString();
    EXPECT_TRUE(PNGGetInfo(path("missing.png"), w, h, depth, count, palette.data(), alpha, transparent)
                    .endsWith(QStringLiteral("[") + path("missing.png") + QStringLiteral("]")));
}

TEST_F(PngIoTest, LoadRefusesABufferOfAnotherSize)
{
    // 5 × 4 pixels of 3 channels make the 60 samples. The buffer below has 80 bytes, enough for
    // each of the calls, so a refusal can only come from comparing the sizes.
    TPngLayout layout{5, 4, 8, 2, false, std::vector<uint16_t>(60, 9), {}};
    ASSERT_TRUE(writeFile(path("rgb.png"), makePng(layout)));
    std::vector<uint8_t> pixels(5 * 4 * 4, 0);
    std::array<uint8_t, 768> palette{};
    std::array<uint8_t, 256> alphaTable{};
    // The file changed between header and load: 4 bytes per pixel expected, 3 delivered.
    EXPECT_FALSE(PNGLoadImage(path("rgb.png"), palette.data(), alphaTable.data(), pixels.data(), nullptr, 20, 4, nullptr)
                     .isEmpty());
    // Here the row length of 15 is right and the height is wrong, 3 instead of 4. The last call
    // passes 15 and 4 and must succeed, which shows that the refusals are not due to the file.
    EXPECT_FALSE(PNGLoadImage(path("rgb.png"), palette.data(), alphaTable.data(), pixels.data(), nullptr, 15, 3, nullptr)
                     .isEmpty());
    EXPECT_TRUE(PNGLoadImage(path("rgb.png"), palette.data(), alphaTable.data(), pixels.data(), nullptr, 15, 4, nullptr)
                    .isEmpty());
}

// Feeds altered versions of real PNG files to load. An error is as good as a success here; the
// point is that load returns, and that a successful load still delivers the header's palette.
TEST_F(PngIoTest, MutatedSeedsNeverCrash)
{
    // Sorting by name keeps the order of the seeds independent of the file system.
    const QDir corpus(QStringLiteral(KARVELLO_TEST_DATA_DIR "/platform/png"));
    const QStringList seeds = corpus.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // With a wrong or empty directory the loop would do nothing, so the number of seeds is checked
    // first.
    ASSERT_GE(seeds.size(), 4);
    // IHDR width, height, depth, colour type and interlace, and the first chunk length after it.
    const std::vector<int> fields{16, 20, 24, 25, 28, 33};
    int failures = 0;
    for (const QString &seedName : seeds) {
        const QByteArray seed = readFuzzSeed(corpus.filePath(seedName));
        ASSERT_FALSE(seed.isEmpty()) << seedName.toStdString();
        forEachFuzzMutation(seed, 150, 0x504E47u, fields, [&](const QByteArray &mutated, int index) {
            const QString file = path("mutated.png");
            // Inside the lambda a fatal assertion returns from the lambda only, so it ends this
            // one mutation and not the whole test.
            ASSERT_TRUE(writeFile(file, mutated)) << index;
            const TLoaded r = load(file);
            if (!r.error.isEmpty())
                ++failures;
        });
    }
    EXPECT_GT(failures, 0) << "the mutations should damage some files";
}

// --- writing

TEST_F(PngIoTest, WrittenFilesReadBackAndKeepTheirBytes)
{
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 768; ++i)
        palette[size_t(i)] = uint8_t(i * 7 + 3);
    // The padding is filled with 0xFF, so a writer that took rowLength for the width, or ran past
    // a row, would bring in values that the checks recognise.
    const int width = 11, height = 5, rowLength = 16; // rows with padding after them
    std::vector<uint8_t> pixels(size_t(rowLength * height), 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y * rowLength + x)] = uint8_t((x + y * 3) % 16);

    // The second round writes over the file of the first, so replacing an existing file is
    // exercised as well.
    for (const int depth : {4, 8}) {
        SCOPED_TRACE(depth);
        const QString file = path("indexed.png");
        // The 6 is the transparent index, which has to come back through the header while the
        // image stays free of an alpha plane.
        ASSERT_TRUE(PNGWriteImage(file, palette.data(), pixels.data(), width, rowLength, height, depth, 6, nullptr).isEmpty());
        const TLoaded r = load(file);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.bitDepth, depth);
        EXPECT_EQ(r.colorCount, 1 << depth);
        EXPECT_EQ(r.transparent, 6);
        EXPECT_FALSE(r.alpha);
        // Only the entries the depth can address are stored, so 48 bytes are compared at depth 4
        // and 768 at depth 8.
        EXPECT_TRUE(std::equal(r.palette.begin(), r.palette.begin() + 3 * (1 << depth), palette.begin()));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(r.pixels[size_t(y * width + x)], pixels[size_t(y * rowLength + x)]);
    }
    // Index 16 does not fit 4 bits: an error, not a silently different colour.
    EXPECT_FALSE(PNGWriteImage(path("bad.png"), palette.data(), pixels.data(), width + 1, rowLength, height, 4, -1, nullptr)
                     .isEmpty());
    // The extra column in the call above takes in the first padding byte of each row, 0xFF, which
    // is beyond the highest 4-bit index, 15. The refusal must not leave a file behind.
    EXPECT_FALSE(QFile::exists(path("bad.png")));

    // 24-bit writer with an alpha map, and the true-colour writer from blue, green, red, alpha.
    std::vector<uint8_t> alphaMap(size_t(rowLength * height));
    for (size_t i = 0; i < alphaMap.size(); ++i)
        alphaMap[i] = uint8_t(i * 13);
    // The alpha map uses the same rowLength as the pixels, so both are read at y * rowLength + x.
    // The writer turns each index into its palette colour and takes alpha from the map.
    ASSERT_TRUE(PNGWriteImage24(path("rgba.png"), palette.data(), pixels.data(), alphaMap.data(), width, rowLength,
                                height, -1, nullptr)
                    .isEmpty());
    TLoaded r = load(path("rgba.png"));
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.bitDepth, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t index = pixels[size_t(y * rowLength + x)];
            const uint8_t *got = &r.pixels[size_t((y * width + x) * 4)];
            ASSERT_EQ(got[0], palette[index * 3u]);
            ASSERT_EQ(got[2], palette[index * 3u + 2]);
            ASSERT_EQ(got[3], alphaMap[size_t(y * rowLength + x)]);
        }
    // Without an alpha map a colour key can be given, packed with red in the high byte. Here it is
    // palette entry 6: bytes 129, 136 and 143, or 0x81888F. The other indices in use have
    // different reds, so only index 6 may turn transparent.
    ASSERT_TRUE(PNGWriteImage24(path("rgb.png"), palette.data(), pixels.data(), nullptr, width, rowLength, height,
                                (palette[18] << 16) | (palette[19] << 8) | palette[20], nullptr)
                    .isEmpty());
    r = load(path("rgb.png"));
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.bitDepth, 32) << "the colour key comes back as alpha";
    // Checks the first row only, where x runs from 0 to 10 and index 6 occurs once.
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(r.pixels[size_t(x * 4 + 3)], pixels[size_t(x)] == 6 ? 0 : 255) << x;

    std::vector<uint8_t> bgra(size_t(width * height * 4));
    for (size_t i = 0; i < bgra.size(); ++i)
        bgra[i] = uint8_t(i * 31);
    // The row length is in bytes, 44 for 11 pixels, unlike the pixel count in the next argument.
    ASSERT_TRUE(PNGWriteImageTrueColor(path("true.png"), bgra.data(), 32, width * 4, width, height, -1, nullptr).isEmpty());
    r = load(path("true.png"));
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.bitDepth, 32);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // The writer takes blue first and the loader returns red first, so bytes 0 and 2 swap
        // places while green and alpha stay.
        ASSERT_EQ(r.pixels[i], bgra[i + 2]);
        ASSERT_EQ(r.pixels[i + 1], bgra[i + 1]);
        ASSERT_EQ(r.pixels[i + 2], bgra[i]);
        ASSERT_EQ(r.pixels[i + 3], bgra[i + 3]);
    }
}

TEST_F(PngIoTest, ProgressRunsUpToHundred)
{
    // The callbacks are lambdas without a capture, which can reach this vector only because it is
    // static. It therefore outlives the test and must be cleared before use.
    static std::vector<int32_t> seen;
    seen.clear();
    std::array<uint8_t, 768> palette{};
    std::vector<uint8_t> pixels(40 * 300, 1);
    ASSERT_TRUE(PNGWriteImage(path("p.png"), palette.data(), pixels.data(), 40, 40, 300, 8, -1,
                              [](int32_t percent) { seen.push_back(percent); })
                    .isEmpty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Equal neighbours are allowed; progress may repeat a value but must not fall back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Without this the 100 left by the write would satisfy the check on the load even if the load
    // reported nothing.
    seen.clear();
    std::array<uint8_t, 256> alphaTable{};
    ASSERT_TRUE(PNGLoadImage(path("p.png"), palette.data(), alphaTable.data(), pixels.data(), nullptr, 40, 300,
                             [](int32_t percent) { seen.push_back(percent); })
                    .isEmpty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
}

// A save that breaks off halfway must leave the old file byte for byte as it was and no partial
// file beside it.
TEST_F(PngIoTest, FailedSaveLeavesTheExistingFile)
{
    const QString file = path("keep.png");
    const QByteArray original("the file that was there before");
    ASSERT_TRUE(writeFile(file, original));
    std::array<uint8_t, 768> palette{};
    // Noise does not compress, so the write needs far more than the limit allows.
    std::vector<uint8_t> pixels(256 * 256);
    TFuzzRandom random(7);
    for (uint8_t &p : pixels)
        p = uint8_t(random.next());
    {
        // The braces confine the limit to the two failing writes. Each of them has 65536 bytes of
        // noise to store against 4096 allowed.
        FileSizeLimit limit(4096);
        // If no limit were in force both saves would simply succeed, and the failure would be
        // blamed on the writers.
        ASSERT_TRUE(limit.isActive());
        EXPECT_FALSE(PNGWriteImage(file, palette.data(), pixels.data(), 256, 256, 256, 8, -1, nullptr).isEmpty());
        // The same buffer seen as 64 × 256 pixels of 4 bytes, again 256 bytes per row.
        EXPECT_FALSE(PNGWriteImageTrueColor(file, pixels.data(), 32, 256, 64, 256, -1, nullptr).isEmpty());
    }
    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), original);
    // The fixture's directory held only keep.png, so a second entry could only come from the
    // failed saves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file may stay behind";

    // Arguments that would read outside the caller's buffers are refused.
    EXPECT_FALSE(PNGWriteImage(file, palette.data(), pixels.data(), 256, 255, 1, 8, -1, nullptr).isEmpty());
    // A width of zero is refused here, and the next call is refused for depth 3, which is not a
    // PNG bit depth.
    EXPECT_FALSE(PNGWriteImage(file, palette.data(), pixels.data(), 0, 0, 1, 8, -1, nullptr).isEmpty());
    EXPECT_FALSE(PNGWriteImage(file, palette.data(), pixels.data(), 8, 8, 1, 3, -1, nullptr).isEmpty());
    // 256 bytes are ample for 64 pixels of 3 bytes, so it is the 24 that is refused and not the
    // row length. In the next call 255 is one byte short of 64 pixels of 4.
    EXPECT_FALSE(PNGWriteImageTrueColor(file, pixels.data(), 24, 256, 64, 1, -1, nullptr).isEmpty());
    EXPECT_FALSE(PNGWriteImageTrueColor(file, pixels.data(), 32, 255, 64, 1, -1, nullptr).isEmpty());
    // The row length grows together with the width, so the refusal is due to the dimension limit
    // and not to a row that is too short.
    EXPECT_FALSE(PNGWriteImage24(file, palette.data(), pixels.data(), nullptr, pngMaxDimension + 1, pngMaxDimension + 1,
                                 1, -1, nullptr)
                     .isEmpty());
}

// --- interoperability with Pillow

bool runPython(const QString &script, const QStringList &args, QByteArray &output)
{
    return externalTools::runPillowScript(script, args, output);
}

// Fails with a message naming the package to install instead of skipping. It returns void because
// ASSERT_TRUE requires that, and a failure leaves only this function; the caller's own assertion
// on runPython then ends the test.
void requirePillow()
{
    ASSERT_TRUE(QFile::exists(QStringLiteral("/usr/bin/python3"))) << "/usr/bin/python3 is missing (package python3)";
    QByteArray out;
    // The import is a probe: it fails at once if Pillow is not installed, and its output is not
    // used.
    ASSERT_TRUE(runPython(QStringLiteral("import PIL"), {}, out)) << "Pillow is missing (package python3-pil)";
}

// Reads our files with an independent decoder, which would reveal a mistake that writer and loader
// share and that therefore cancels out when a file is read back.
TEST_F(PngIoTest, PillowReadsWhatWeWrite)
{
    requirePillow();
    const int width = 17, height = 11;
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[size_t(3 * i)] = uint8_t(i);
        palette[size_t(3 * i + 1)] = uint8_t(255 - i);
        palette[size_t(3 * i + 2)] = uint8_t(i * 3);
    }
    std::vector<uint8_t> pixels(size_t(width * height)), alphaMap(pixels.size()), bgra(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Over the 187 pixels the multiplication by 7 wraps past 255, and the transparent index 5
        // does occur, at i = 147, where 1029 % 256 is 5.
        pixels[i] = uint8_t(i * 7 % 256);
        alphaMap[i] = uint8_t(i * 5);
        for (size_t c = 0; c < 4; ++c)
            bgra[i * 4 + c] = uint8_t(i * 3 + c * 50);
    }
    ASSERT_TRUE(PNGWriteImage(path("p8.png"), palette.data(), pixels.data(), width, width, height, 8, 5, nullptr).isEmpty());
    std::vector<uint8_t> low(pixels.size());
    // Keeps the low four bits, so that each index fits the 4-bit file.
    for (size_t i = 0; i < low.size(); ++i)
        low[i] = pixels[i] & 15;
    ASSERT_TRUE(PNGWriteImage(path("p4.png"), palette.data(), low.data(), width, width, height, 4, -1, nullptr).isEmpty());
    ASSERT_TRUE(PNGWriteImage24(path("rgba.png"), palette.data(), pixels.data(), alphaMap.data(), width, width, height,
                                -1, nullptr)
                    .isEmpty());
    ASSERT_TRUE(PNGWriteImageTrueColor(path("true.png"), bgra.data(), 32, width * 4, width, height, -1, nullptr).isEmpty());

    // The first argument is the directory and the rest are file names. The result is one JSON
    // object keyed by name; pixel tuples become lists, so an indexed image gives plain numbers and
    // a colour image gives arrays.
    const QString script = QStringLiteral(
        "import sys, json\n"
        "from PIL import Image\n"
        "out = {}\n"
        "for name in sys.argv[2:]:\n"
        "    im = Image.open(sys.argv[1] + '/' + name)\n"
        "    im.load()\n"
        "    out[name] = {'mode': im.mode, 'size': list(im.size), 'palette': im.getpalette() if im.mode == 'P' else None,\n"
        "                 'transparency': im.info.get('transparency') if im.mode == 'P' else None,\n"
        "                 'pixels': [list(p) if isinstance(p, tuple) else p for p in im.getdata()]}\n"
        "print(json.dumps(out))\n");
    QByteArray output;
    ASSERT_TRUE(runPython(script,
                          {dir.path(), QStringLiteral("p8.png"), QStringLiteral("p4.png"), QStringLiteral("rgba.png"),
                           QStringLiteral("true.png")},
                          output));
    // Output that is no valid JSON gives an empty object here, so the mode checks below fail
    // instead of anything crashing.
    const QJsonObject all = QJsonDocument::fromJson(output).object();

    for (const char *name : {"p8.png", "p4.png"}) {
        SCOPED_TRACE(name);
        const QJsonObject o = all.value(QLatin1String(name)).toObject();
        const bool four = QByteArray(name) == "p4.png";
        EXPECT_EQ(o.value(QStringLiteral("mode")).toString(), QStringLiteral("P"));
        const QJsonArray pal = o.value(QStringLiteral("palette")).toArray();
        // A 4-bit image has 16 entries of 3 bytes, hence 48. A longer palette from Pillow is
        // accepted and only the part we wrote is compared.
        ASSERT_GE(pal.size(), four ? 48 : 768);
        for (int i = 0; i < (four ? 48 : 768); ++i)
            ASSERT_EQ(pal.at(i).toInt(), palette[size_t(i)]) << i;
        if (!four) {
            // Pillow gives the tRNS table as bytes of alpha per index; index 5 alone is 0.
            EXPECT_FALSE(o.value(QStringLiteral("transparency")).isNull());
        }
        const QJsonArray px = o.value(QStringLiteral("pixels")).toArray();
        // Checked before the loop, so that a short list is reported as a wrong count and not as a
        // wrong pixel.
        ASSERT_EQ(px.size(), qsizetype(pixels.size()));
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(px.at(qsizetype(i)).toInt(), four ? low[i] : pixels[i]) << i;
    }
    {
        const QJsonObject o = all.value(QStringLiteral("rgba.png")).toObject();
        EXPECT_EQ(o.value(QStringLiteral("mode")).toString(), QStringLiteral("RGBA"));
        const QJsonArray px = o.value(QStringLiteral("pixels")).toArray();
        ASSERT_EQ(px.size(), qsizetype(pixels.size()));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const QJsonArray p = px.at(qsizetype(i)).toArray();
            // The file holds colours and no longer indices, so the expected values go through the
            // palette just as in the writer.
            ASSERT_EQ(p.at(0).toInt(), palette[pixels[i] * 3u]);
            ASSERT_EQ(p.at(1).toInt(), palette[pixels[i] * 3u + 1]);
            ASSERT_EQ(p.at(2).toInt(), palette[pixels[i] * 3u + 2]);
            ASSERT_EQ(p.at(3).toInt(), alphaMap[i]);
        }
    }
    {
        const QJsonObject o = all.value(QStringLiteral("true.png")).toObject();
        EXPECT_EQ(o.value(QStringLiteral("mode")).toString(), QStringLiteral("RGBA"));
        const QJsonArray px = o.value(QStringLiteral("pixels")).toArray();
        ASSERT_EQ(px.size(), qsizetype(pixels.size()));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const QJsonArray p = px.at(qsizetype(i)).toArray();
            // Pillow lists red first while the buffer has blue first, hence the crossed offsets
            // for p.at(0) and p.at(2).
            ASSERT_EQ(p.at(0).toInt(), bgra[i * 4 + 2]);
            ASSERT_EQ(p.at(1).toInt(), bgra[i * 4 + 1]);
            ASSERT_EQ(p.at(2).toInt(), bgra[i * 4]);
            ASSERT_EQ(p.at(3).toInt(), bgra[i * 4 + 3]);
        }
    }
}

// The opposite direction: the script saves one file per mode into the fixture's directory, and
// load must return the pixels that the formulas predict.
TEST_F(PngIoTest, WeReadWhatPillowWrites)
{
    requirePillow();
    // Pillow writes every file from the same formulas the checks below use.
    const QString script = QStringLiteral(
        "import sys\n"
        "from PIL import Image\n"
        "d = sys.argv[1]\n"
        "W, H = 19, 7\n"
        "def make(mode, f):\n"
        "    im = Image.new(mode, (W, H))\n"
        "    im.putdata([f(x, y) for y in range(H) for x in range(W)])\n"
        "    return im\n"
        "pal = []\n"
        "for i in range(256): pal += [i, (i * 5) % 256, 255 - i]\n"
        "p = make('P', lambda x, y: (x * 7 + y * 13) % 256); p.putpalette(pal)\n"
        "p.save(d + '/p8.png', transparency=5)\n"
        "p4 = make('P', lambda x, y: (x + y) % 16); p4.putpalette(pal[:48])\n"
        "p4.save(d + '/p4.png', bits=4)\n"
        "make('L', lambda x, y: (x * 5 + y * 3) % 256).save(d + '/l8.png')\n"
        "make('1', lambda x, y: ((x + y) % 2) * 255).save(d + '/l1.png')\n"
        "make('I;16', lambda x, y: (x * 3001 + y * 777) % 65536).save(d + '/i16.png')\n"
        "make('RGB', lambda x, y: (x * 10 % 256, y * 20 % 256, (x + y) * 3 % 256)).save(d + '/rgb.png')\n"
        "make('RGBA', lambda x, y: (x * 10 % 256, y * 20 % 256, (x + y) * 3 % 256, x * y * 5 % 256)).save(d + '/rgba.png')\n"
        "make('LA', lambda x, y: ((x * 5 + y) % 256, (x * 9) % 256)).save(d + '/la.png')\n");
    QByteArray output;
    ASSERT_TRUE(runPython(script, {dir.path()}, output));
    // Must equal W and H in the script, because the formulas are evaluated over the same grid on
    // both sides.
    const int W = 19, H = 7;

    struct TCheck {
        const char *name;
        int bitDepth;
        int transparent;
        // Gives the expected bytes of the pixel at (x, y), one value for each byte the loader
        // delivers: a single index up to 8 bits, otherwise 3 or 4 channels.
        std::function<std::vector<int>(int x, int y)> pixel;
    };
    // Most formulas repeat the script's, with two differences. The 1-bit file is written with 0
    // and 255 but read back as index 0 or 1. The 16-bit file is expected after scaling: x = 1, y =
    // 0 is written as 3001 and read as 12.
    const TCheck checks[] = {
        {"p8.png", 8, 5, [](int x, int y) { return std::vector<int>{(x * 7 + y * 13) % 256}; }},
        {"p4.png", 4, -1, [](int x, int y) { return std::vector<int>{(x + y) % 16}; }},
        {"l8.png", 8, -1, [](int x, int y) { return std::vector<int>{(x * 5 + y * 3) % 256}; }},
        {"l1.png", 1, -1, [](int x, int y) { return std::vector<int>{(x + y) % 2}; }},
        {"i16.png", 8, -1, [](int x, int y) { return std::vector<int>{scale16((x * 3001 + y * 777) % 65536)}; }},
        {"rgb.png", 24, -1, [](int x, int y) { return std::vector<int>{x * 10 % 256, y * 20 % 256, (x + y) * 3 % 256}; }},
        {"rgba.png", 32, -1,
         [](int x, int y) { return std::vector<int>{x * 10 % 256, y * 20 % 256, (x + y) * 3 % 256, x * y * 5 % 256}; }},
        {"la.png", 32, -1,
         [](int x, int y) {
             // Grey with alpha arrives as four channels, so the single grey value is expected
             // three times before the alpha.
             const int g = (x * 5 + y) % 256;
             return std::vector<int>{g, g, g, (x * 9) % 256};
         }},
    };
    for (const TCheck &c : checks) {
        SCOPED_TRACE(c.name);
        const TLoaded r = load(path(c.name));
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        ASSERT_EQ(r.width, W);
        ASSERT_EQ(r.height, H);
        EXPECT_EQ(r.bitDepth, c.bitDepth);
        EXPECT_EQ(r.transparent, c.transparent);
        const size_t bpp = c.bitDepth <= 8 ? 1 : size_t(c.bitDepth / 8);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::vector<int> expected = c.pixel(x, y);
                for (size_t ch = 0; ch < bpp; ++ch)
                    ASSERT_EQ(r.pixels[(size_t(y * W + x)) * bpp + ch], expected[ch]) << x << "," << y << " " << ch;
            }
        // Only the two palette files have names that start with p. Their colours follow the
        // script's pal list, of which p4.png uses the first 16 entries.
        if (QByteArray(c.name).startsWith("p"))
            for (int i = 0; i < r.colorCount; ++i) {
                ASSERT_EQ(r.palette[size_t(3 * i)], i);
                ASSERT_EQ(r.palette[size_t(3 * i + 1)], (i * 5) % 256);
                ASSERT_EQ(r.palette[size_t(3 * i + 2)], 255 - i);
            }
    }
}

} // namespace
