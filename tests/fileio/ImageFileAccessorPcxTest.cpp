/*
 * Checks the PCX accessor in both directions: it writes frames and compares the file byte by byte,
 * and it reads files put together by makePcx from a TPcxSpec. A file consists of a 128-byte
 * header, the coded lines, a marker byte and a palette of 768 bytes. Damaged and randomly altered
 * files must give known error texts. A small second decoder, decodePcxModel, follows the format
 * rules step by step, and the accessor has to agree with it on pixels and on failure, including
 * the lines read before a failure.
 */
#include "fileio/ImageFileAccessorPcx.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileSizeLimit.h"
#include "FuzzSmoke.h"
#include "ImageFormatTestSupport.h"
#include "ProjectTestHome.h"
#include "TestFiles.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <algorithm>
#include <ostream>

// Has to be in QString's own, global namespace for GoogleTest to find it. Being static, it does
// not clash with a function of the same name in another test source.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace imageFormatTest;

// Palette entry i of the hand-written files, different from the test frames' palette.
TRGBTableEntry fileColor(int i)
{
    // The casts wrap modulo 256: entry 100 is red 301 - 256 = 45, green 150 and blue 705 - 512 =
    // 193.
    return TRGBTableEntry{uint8_t(i * 3 + 1), uint8_t(250 - i), uint8_t(i * 7 + 5), 0};
}

// The order of the members matters. Tests fill the struct by position, such as {1, 1, data, -1, 1,
// 11} for a wrong manufacturer, so moving a member would quietly change what those cases test.
struct TPcxSpec {
    int width = 1;
    int height = 1;
    Bytes data;
    int bytesPerLine = -1; // -1: the width rounded up to an even number
    // 1 means run-length codes and 0 plain bytes.
    int encoding = 1;
    int manufacturer = 10;
    int version = 5;
    int bitsPerPixel = 8;
    int planes = 1;
    // The byte directly before the palette.
    int marker = 12;
};

// A spec of the given size and data, the rest as most files have it.
TPcxSpec pcx(int width, int height, Bytes data, int bytesPerLine = -1, int encoding = 1)
{
    TPcxSpec spec;
    spec.width = width;
    spec.height = height;
    spec.data = std::move(data);
    spec.bytesPerLine = bytesPerLine;
    spec.encoding = encoding;
    return spec;
}

// Writes the spec as it is, without checking it, so that impossible headers can be made too. The
// data must already be coded, since this function neither packs nor pads it.
Bytes makePcx(const TPcxSpec &s)
{
    // The zeros also serve as x min and y min at offsets 4 to 7. The maxima at 8 to 11 are
    // inclusive and therefore hold the size minus one, low byte first: width 300 gives 299, or
    // 0x2B, 0x01.
    Bytes b(128, 0);
    b[0] = uint8_t(s.manufacturer);
    b[1] = uint8_t(s.version);
    b[2] = uint8_t(s.encoding);
    b[3] = uint8_t(s.bitsPerPixel);
    b[8] = uint8_t(s.width - 1);
    b[9] = uint8_t((s.width - 1) >> 8);
    b[10] = uint8_t(s.height - 1);
    b[11] = uint8_t((s.height - 1) >> 8);
    b[65] = uint8_t(s.planes);
    // Adding one and clearing the lowest bit rounds up to an even number, 5 to 6. A stated 0 is
    // kept as 0, because some tests need just that header.
    const int bpl = s.bytesPerLine >= 0 ? s.bytesPerLine : (s.width + 1) & ~1;
    b[66] = uint8_t(bpl);
    b[67] = uint8_t(bpl >> 8);
    // The header's 128 bytes, then the data: appended a byte at a time, as GCC 12 misjudges the
    // bounds of a range inserted behind a fixed-size start.
    for (const uint8_t v : s.data)
        b.push_back(v);
    b.push_back(uint8_t(s.marker));
    for (int i = 0; i < 256; ++i) {
        const TRGBTableEntry e = fileColor(i);
        // Byte by byte: GCC 12 misjudges the bounds of a list inserted at the end.
        for (const uint8_t v : {e.red, e.green, e.blue})
            b.push_back(v);
    }
    return b;
}

// Gives each test its own temporary directory, which goes away with the fixture object.
class ImageFileAccessorPcxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }
    // The message text with the file name behind it in square brackets, as expected for a file
    // that does not exist.
    static QString named(const char *key, const QString &file)
    {
        return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + file + QStringLiteral("]");
    }

    QTemporaryDir home;
};

// --- writing: the codes of each line, from the format's run-length rules ---------------------

TEST_F(ImageFileAccessorPcxTest, WritesHeaderRunLengthLinesAndPalette)
{
    // A code from 192 up carries a count in its low six bits, so 130 equal bytes split into 63 +
    // 63 + 4. A single byte below 192 stands for itself, but 200 would look like a count and needs
    // 0xC1 in front. The pad byte of an odd width may join a run: 5, 0, 0 is followed by a zero,
    // which gives 0xC3, 0.
    struct {
        const char *name;
        std::vector<int> row; // one row
        Bytes line;           // its codes
    } cases[] = {
        {"130 equal bytes", std::vector<int>(130, 7), {0xFF, 7, 0xFF, 7, 0xC4, 7}},
        {"a single 200 is escaped; the pad byte follows", {200}, {0xC1, 200, 0}},
        {"a single 191 is itself", {191}, {191, 0}},
        {"odd width 5", {1, 2, 2, 2, 200}, {1, 0xC3, 2, 0xC1, 200, 0}},
        {"a run of 192 values", {192, 192, 192, 192}, {0xC4, 192}},
        {"run ends with the line", {5, 0, 0}, {5, 0xC3, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int width = int(c.row.size());
        // Two equal rows show that the codes start afresh on each line. A writer that let a run go
        // on into the next row would not repeat the same codes.
        const int height = 2;
        auto frame = makeFrame(width, height, [&](int x, int) { return c.row[size_t(x)]; });
        TImageFileAccessorPcx accessor;
        accessor.setFilename(path("w.pcx"));
        ASSERT_EQ(accessor.writeImage(frame.get(), nullptr, QString()), QString());
        const Bytes bytes = toBytes(fileBytes(path("w.pcx")));
        // 769 is the marker byte plus 256 x 3 palette bytes.
        ASSERT_EQ(bytes.size(), 128 + 2 * c.line.size() + 769);
        // The maxima hold width - 1 and height - 1 = 1, while the four bytes at offset 12 hold the
        // width and the height themselves.
        const Bytes expectedHeader{10, 5, 1, 8, 0, 0, 0, 0, uint8_t(width - 1), uint8_t((width - 1) >> 8), 1, 0,
                                   uint8_t(width), uint8_t(width >> 8), 2, 0};
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16), expectedHeader);
        EXPECT_EQ(bytes[65], 1);
        const int bpl = (width + 1) & ~1;
        EXPECT_EQ(bytes[66] | bytes[67] << 8, bpl);
        // Together with the next check and the fields tested above, this accounts for the whole
        // 128-byte header.
        EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.begin() + 65, [](uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(bytes.begin() + 68, bytes.begin() + 128, [](uint8_t v) { return v == 0; }));
        for (int r = 0; r < 2; ++r)
            EXPECT_EQ(Bytes(bytes.begin() + 128 + r * long(c.line.size()), bytes.begin() + 128 + (r + 1) * long(c.line.size())),
                      c.line);
        const size_t tail = bytes.size() - 769;
        EXPECT_EQ(bytes[tail], 12);
        for (int i = 0; i < 256; ++i) {
            const TRGBTableEntry e = testColor(i);
            ASSERT_EQ(Bytes(bytes.begin() + long(tail + 1 + 3 * i), bytes.begin() + long(tail + 4 + 3 * i)),
                      (Bytes{e.red, e.green, e.blue}))
                << i;
        }
        // And back.
        TFrame back;
        ASSERT_TRUE(back.resize(width, height));
        ASSERT_EQ(accessor.loadImage(&back, nullptr), QString());
        EXPECT_EQ(framePixels(back), framePixels(*frame));
        EXPECT_TRUE(samePalette(back, *frame));
    }
}

// --- reading hand-written files --------------------------------------------------------------

TEST_F(ImageFileAccessorPcxTest, ReadsRunLengthAndUncompressedLines)
{
    struct TCase {
        const char *name;
        TPcxSpec spec;
        std::vector<int> expected;
    };
    // Each expected list holds the visible pixels, without padding. In the first case 0xC5, 9, 0
    // fills the line of 6, and the 0 is dropped. With 8 bytes per line, 0xC8, 4 covers one line
    // and five of its bytes are kept. For a stated length of 0 the two encodings differ at width
    // 3: coded lines are 4 long, plain ones 3.
    const std::vector<TCase> cases = {
        {"odd width: 6 bytes a line, 5 kept", pcx(5, 2, {0xC5, 9, 0, 1, 2, 3, 4, 5, 6}),
         {9, 9, 9, 9, 9, 1, 2, 3, 4, 5}},
        // Another writer pads its lines to 8 bytes; the runs cover them and the pixels stay aligned.
        {"lines padded beyond the width", pcx(5, 2, {0xC8, 4, 1, 2, 3, 4, 5, 0, 0, 0}, 8),
         {4, 4, 4, 4, 4, 1, 2, 3, 4, 5}},
        // A sloppy header with 0 bytes per line: the width rounded up to an even number.
        {"bytes per line 0", pcx(3, 1, {7, 8, 9, 0}, 0), {7, 8, 9}},
        {"escaped single bytes", pcx(2, 1, {0xC1, 200, 0xC1, 0xFF}), {200, 255}},
        // A count of 0 repeats nothing.
        {"empty run", pcx(2, 1, {0xC0, 5, 3, 4}), {3, 4}},
        {"uncompressed, padded", pcx(3, 2, {1, 2, 3, 0, 4, 5, 6, 0}, 4, 0), {1, 2, 3, 4, 5, 6}},
        // Uncompressed lines of a header whose bytes per line is too small are the width long.
        {"uncompressed, bytes per line 0", pcx(3, 2, {1, 2, 3, 4, 5, 6}, 0, 0), {1, 2, 3, 4, 5, 6}},
        // The palette is the last 768 bytes whatever precedes them.
        {"marker byte not 12", [] {
             TPcxSpec spec = pcx(2, 1, {0xC2, 3});
             spec.marker = 99;
             return spec;
         }(), {3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("r.pcx"), makePcx(c.spec)));
        TImageFileAccessorPcx accessor;
        accessor.setFilename(path("r.pcx"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        EXPECT_EQ(accessor.getWidth(), c.spec.width);
        EXPECT_EQ(accessor.getHeight(), c.spec.height);
        EXPECT_EQ(accessor.getColorBitDepth(), 8);
        // Encoding 1 is reported as compressed and 0 as not.
        EXPECT_EQ(accessor.compressed(), c.spec.encoding == 1);
        TFrame frame;
        ASSERT_TRUE(frame.resize(c.spec.width, c.spec.height));
        ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
        EXPECT_EQ(framePixels(frame), c.expected);
        // Compares red, green and blue for the full table; the fourth member of an entry is left
        // out.
        for (int i = 0; i < 256; ++i) {
            const TRGBTableEntry e = fileColor(i), got = frame.getRgbTablePtr()->at(size_t(i));
            ASSERT_TRUE(e.red == got.red && e.green == got.green && e.blue == got.blue) << i;
        }
    }
}

TEST_F(ImageFileAccessorPcxTest, ASmallerTargetTakesTheCommonArea)
{
    // Filled by position: 4 x 3 pixels, 4 bytes per line, encoding 0.
    ASSERT_TRUE(writeBytes(path("big.pcx"), makePcx({4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4, 0})));
    TImageFileAccessorPcx accessor;
    accessor.setFilename(path("big.pcx"));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    TFrame frame;
    ASSERT_TRUE(frame.resize(2, 2));
    ASSERT_EQ(accessor.loadImage(&frame, nullptr), QString());
    // The second row starts with 5, not 3: the reader must step over the whole line of four bytes
    // even though the target takes two of them.
    EXPECT_EQ(framePixels(frame), (std::vector<int>{1, 2, 5, 6}));
}

TEST_F(ImageFileAccessorPcxTest, DamagedFilesGiveTheirErrorTexts)
{
    const QString notPcx = getTextValue("STRING_CONST.0038");
    const QString loadError = getTextValue("STRING_CONST.0028");
    // Works on its own copy. A size above the present one appends zeros, which happens in the last
    // case: 897 bytes grow to 906, still far from the 1200 that its 300 rows of 4 need.
    const auto cut = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    // Overwrites x min and x max in an otherwise good file. The width follows from x max - x min +
    // 1, so 0 and 32768 give 32769, one above the limit.
    const auto withBounds = [](int xmin, int xmax) {
        Bytes b = makePcx({1, 1, {0xC2, 1}});
        b[4] = uint8_t(xmin);
        b[5] = uint8_t(xmin >> 8);
        b[8] = uint8_t(xmax);
        b[9] = uint8_t(xmax >> 8);
        return b;
    };
    // The pixel data ends inside the palette: file size < 128 + 769 leaves no room for rows.
    Bytes noRows(128, 0);
    noRows[0] = 10;
    noRows[1] = 5;
    noRows[2] = 1;
    noRows[3] = 8;
    noRows[65] = 1;
    noRows[9] = 0x7F; // width 32512, one line needs far more than the file holds
    // The 768 bytes behind the header are zeros, and a code below 192 is one pixel, so they cannot
    // fill even the first line.
    noRows.resize(128 + 768, 0);
    // The members behind the data are given by position: bytes per line, encoding, manufacturer,
    // version, bits and planes. In the crossing case the line is 2 long and one pixel is placed,
    // so a run of 3 meets a single free place and must fail, although another row follows.
    struct {
        const char *name;
        Bytes bytes;
        QString expected;
    } cases[] = {
        {"header cut", Bytes{10, 5, 1, 8}, notPcx},
        {"shorter than a palette", cut(makePcx({1, 1, {0xC2, 1}}), 700), notPcx},
        {"manufacturer 11", makePcx({1, 1, {0xC2, 1}, -1, 1, 11}), notPcx},
        {"version 3", makePcx({1, 1, {0xC2, 1}, -1, 1, 10, 3}), getTextValue("STRING_CONST.0039")},
        {"24 bits (8 x 3 planes)", makePcx({1, 1, {0xC2, 1}, -1, 1, 10, 5, 8, 3}), getTextValue("STRING_CONST.001C")},
        {"1 bit", makePcx({1, 1, {0xC2, 1}, -1, 1, 10, 5, 1, 1}), getTextValue("STRING_CONST.001C")},
        // 8 bits in 8 planes of 1 bit are stored plane by plane, not a byte a pixel.
        {"1 bit x 8 planes", makePcx({1, 1, {0xC2, 1}, -1, 1, 10, 5, 1, 8}), getTextValue("STRING_CONST.001C")},
        {"x max below x min", withBounds(5, 2), notPcx},
        {"width 32769", withBounds(0, 32768), getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})},
        {"rows missing", noRows, loadError},
        {"a run past the line end", makePcx({2, 1, {0xC3, 1}}), loadError},
        {"a run crossing into the next line", makePcx({2, 2, {1, 0xC3, 4}}), loadError},
        {"uncompressed rows cut", cut(makePcx({4, 300, Bytes(), 4, 0}), 128 + 768 + 10), loadError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path("bad.pcx"), c.bytes));
        TImageFileAccessorPcx accessor;
        accessor.setFilename(path("bad.pcx"));
        TFrame frame;
        ASSERT_TRUE(frame.resize(2, 2));
        frame.fill(77);
        const TRGBTableEntry before = frame.getRgbTablePtr()->at(1);
        // loadImage is called without getFileInfo before it, so faults in the header must be
        // reported on this path too.
        EXPECT_EQ(accessor.loadImage(&frame, nullptr), c.expected);
        // A failed read leaves the palette as it was.
        EXPECT_EQ(frame.getRgbTablePtr()->at(1).red, before.red);
    }
    TImageFileAccessorPcx accessor;
    // Here the name is passed as an argument, and setFilename is not called at all.
    EXPECT_EQ(accessor.getFileInfo(path("missing.pcx")), named("STRING_CONST.001A", path("missing.pcx")));
}

TEST_F(ImageFileAccessorPcxTest, MutatedFilesGiveErrorsNotCrashes)
{
    const QString file = path("fuzz.pcx");
    // The empty text stands for a mutation that did no harm.
    const std::vector<QString> allowed{QString(),
                                       getTextValue("STRING_CONST.0038"),
                                       getTextValue("STRING_CONST.0039"),
                                       getTextValue("STRING_CONST.001C"),
                                       getTextValue("STRING_CONST.0028"),
                                       getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"})};
    // The six pixels of 200 at the start of a row form a run whose value itself lies in the range
    // of the count codes.
    auto frame = makeFrame(13, 7, [](int x, int y) { return x < 6 ? 200 : (x * y) % 256; });
    TImageFileAccessorPcx writer;
    writer.setFilename(path("seed.pcx"));
    ASSERT_EQ(writer.writeImage(frame.get(), nullptr, QString()), QString());
    // The first seed holds run-length codes from the writer, the second plain lines of 4 bytes for
    // a width of 3, so both ways of reading are altered.
    const QByteArray seeds[] = {fileBytes(path("seed.pcx")),
                                toByteArray(makePcx({3, 2, {1, 2, 3, 0, 4, 5, 6, 0}, 4, 0}))};
    // Encoding, bits, bounds, planes, bytes per line.
    const std::vector<int> fieldOffsets{2, 3, 4, 6, 8, 10, 65, 66};
    uint32_t salt = 401;
    for (const QByteArray &seed : seeds) {
        forEachFuzzMutation(seed, 300, salt++, fieldOffsets, [&](const QByteArray &mutated, int index) {
            SCOPED_TRACE(index);
            ASSERT_TRUE(writeBytes(file, mutated));
            TImageFileAccessorPcx accessor;
            accessor.setFilename(file);
            const QString info = accessor.getFileInfo();
            // A refused file must give a known text, and its size is not used any further.
            if (!info.isEmpty()) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), info), allowed.end()) << info.toStdString();
                return;
            }
            TFrame color, alpha;
            ASSERT_TRUE(color.resize(4, 4));
            // An alpha frame is passed along as well, although no alpha file is written for the
            // mutated picture.
            ASSERT_TRUE(alpha.resize(4, 4));
            TFramePlanes planes(&color, &alpha);
            const QString result = accessor.readPlanes(file, planes, TPlaneTypeSet{});
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end()) << result.toStdString();
        });
    }
}

// --- planes and files ------------------------------------------------------------------------

TEST_F(ImageFileAccessorPcxTest, AlphaPlaneGoesToItsOwnFileAndComesBack)
{
    const int w = 7, h = 3;
    auto color = makeFrame(w, h, [](int x, int y) { return x * 30 + y; });
    // The largest value is 6 x 40 + 2 x 3 = 246, so nothing wraps here.
    auto alpha = makeFrame(w, h, [](int x, int y) { return (x * 40 + y * 3) % 256; });
    alpha->setGrayPalette(8);
    TImageFileAccessorPcx accessor;
    accessor.setFilename(path("pic.pcx"));
    ASSERT_EQ(accessor.writeImage(color.get(), alpha.get(), QString()), QString());
    ASSERT_TRUE(QFileInfo::exists(path("pic.alpha.pcx")));

    TFrame readColor, readAlpha;
    ASSERT_TRUE(readColor.resize(w, h));
    ASSERT_TRUE(readAlpha.resize(w, h));
    ASSERT_EQ(accessor.getFileInfo(), QString());
    // Reads with the accessor that wrote the files; the alpha file is found through the picture's
    // name.
    ASSERT_EQ(accessor.loadImage(&readColor, &readAlpha), QString());
    EXPECT_EQ(framePixels(readColor), framePixels(*color));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(alphaOf(readAlpha, x, y), (x * 40 + y * 3) % 256);

    // Without the alpha file the picture is opaque.
    ASSERT_TRUE(QFile::remove(path("pic.alpha.pcx")));
    // Cleared to 0 so that the 255 checked below has to come from the loader and cannot be left
    // from the first read.
    readAlpha.fill(0);
    ASSERT_EQ(accessor.loadImage(&readColor, &readAlpha), QString());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(alphaOf(readAlpha, x, y), 255);
}

TEST_F(ImageFileAccessorPcxTest, AFailedSaveLeavesTheOldFile)
{
    auto old = makeFrame(5, 5, [](int x, int y) { return x + y; });
    TImageFileAccessorPcx accessor;
    accessor.setFilename(path("keep.pcx"));
    ASSERT_EQ(accessor.writeImage(old.get(), nullptr, QString()), QString());
    const QByteArray before = fileBytes(path("keep.pcx"));
    // 90000 pixels with hardly any equal neighbours do not fit into 4096 bytes, so the save must
    // fail on the way.
    auto large = makeFrame(300, 300, [](int x, int y) { return (x * 7 + y * 13) % 256; });
    {
        // The limit object lives only in this block; the old file is compared after it is gone.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.isActive());
        EXPECT_NE(accessor.writeImage(large.get(), nullptr, QString()), QString());
    }
    EXPECT_EQ(fileBytes(path("keep.pcx")), before);
}

// --- the line decoder against a plain model of the format ------------------------------------

// The reading rules spelt out byte by byte: every line decoded in full from the bytes after the
// header (the palette too, when the codes run into it), lines that end early or hold a run
// crossing their end fail, the lines before a failure stay in the frame.
struct TPcxModelResult {
    bool failed = false;
    // The entire target frame, including the places the picture does not reach.
    std::vector<int> pixels;
};

// before gives both the size of the target and its content ahead of the read. The caller works out
// lineLength, because it differs between coded and plain files.
TPcxModelResult decodePcxModel(const Bytes &file, int width, int height, int lineLength, bool compressed,
                               const TFrame &before)
{
    TPcxModelResult result;
    // Starts with the old pixels, so that rows behind a failure and places outside the picture
    // keep their values as in the real reader.
    result.pixels = framePixels(before);
    const int copied = std::min(width, before.width());
    size_t at = 128;
    std::vector<int> line(size_t(lineLength), 0);
    for (int y = 0; y < height; ++y) {
        // x moves on by the count of the code, which may be 0. The loop still ends, as at least
        // one byte of the file is used in each pass.
        for (int x = 0; x < lineLength;) {
            if (at >= file.size())
                return result.failed = true, result;
            int value = file[at++];
            int count = 1;
            if (compressed && value >= 192) {
                count = value & 0x3F;
                // Fails if the count is the last byte of the file or if the run is longer than the
                // rest of the line. The subtraction keeps the check exact: with length 2 and x =
                // 1, a count of 3 exceeds the 1 left.
                if (at >= file.size() || count > lineLength - x)
                    return result.failed = true, result;
                value = file[at++];
            }
            for (int k = 0; k < count; ++k)
                line[size_t(x + k)] = value;
            x += count;
        }
        // Runs only after a line is complete, so a broken line leaves no pixels behind. Lines
        // below the target are still decoded and can still fail.
        for (int x = 0; y < before.height() && x < copied; ++x)
            result.pixels[size_t(y) * size_t(before.width()) + size_t(x)] = line[size_t(x)];
    }
    return result;
}

TEST_F(ImageFileAccessorPcxTest, DecodesRandomAndDamagedLinesAsThePlainModel)
{
    uint32_t seed = 9001;
    // A linear congruential generator with a fixed start, so each run sees the same files. The
    // shift drops the lowest bits, which repeat soonest. Results are 0 to n - 1, and n must not be
    // 0.
    const auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const QString file = path("random.pcx");
    const QString damaged = getTextValue("STRING_CONST.0028");
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        TPcxSpec spec;
        // Large pictures make lines and zero-length runs cross the reader's 64 KiB window.
        const bool large = round % 50 == 0;
        // Eight of the 400 rounds are large: at least 3000 x 30 = 90000 bytes once decoded.
        spec.width = large ? 3000 + int(rnd(100)) : 1 + int(rnd(70));
        spec.height = large ? 30 : 1 + int(rnd(6));
        spec.encoding = rnd(5) == 0 ? 0 : 1;
        const int padding = int(rnd(3));
        // Three kinds of header: the usual even length, a length of up to 4 above the width, and
        // one that is too small.
        spec.bytesPerLine = padding == 0 ? -1 : padding == 1 ? spec.width + int(rnd(5)) : int(rnd(uint32_t(spec.width)));
        const int bpl = spec.bytesPerLine >= 0 ? spec.bytesPerLine : (spec.width + 1) & ~1;
        // A stated length below the width is replaced: by the even width for coded lines, by the
        // width itself for plain ones. Width 5 with a stated 3 gives 6 and 5.
        const int lineLength = bpl >= spec.width ? bpl : (spec.width + 1) & ~1;
        const int rawLength = bpl >= spec.width ? bpl : spec.width;
        const bool compressed = spec.encoding == 1;
        // Mostly well-formed lines; some runs cross a line end, some end early, some are empty.
        for (int y = 0; y < spec.height; ++y) {
            int x = 0;
            const int length = compressed ? lineLength : rawLength;
            while (x < length) {
                const uint32_t kind = rnd(100);
                // Values below 192 stand for themselves in both encodings. In coded files about 40
                // of 100 steps come here.
                if (!compressed || kind < 40) {
                    spec.data.push_back(uint8_t(rnd(192)));
                    ++x;
                } else if (kind < 43 || (large && kind < 70)) {
                    // 192 is a count of 0: two bytes are used and x stays where it is. Large
                    // pictures get many more of these, so that some fall on a window edge.
                    spec.data.insert(spec.data.end(), {192, uint8_t(rnd(256))});
                } else {
                    const int count = int(rnd(64));
                    const bool cross = rnd(100) == 0;
                    // Normally cut to what the line still holds. About once in a hundred the full
                    // count stays, which may run over the line end and make the model fail there.
                    const int take = cross ? count : std::min(count, length - x);
                    spec.data.insert(spec.data.end(), {uint8_t(192 + take), uint8_t(rnd(256))});
                    x += take;
                }
            }
        }
        if (rnd(3) == 0 && !spec.data.empty()) {
            // Codes lost: the decoder runs on into the palette, or the file ends inside a line.
            const size_t at = rnd(uint32_t(spec.data.size()));
            // Removes at least one byte and at most the rest of the data from the chosen place on.
            spec.data.erase(spec.data.begin() + long(at), spec.data.begin() + long(at + rnd(uint32_t(spec.data.size() - at)) + 1));
        }
        Bytes bytes = makePcx(spec);
        // Takes off 0 to 768 bytes, so the header and the data before the palette stay complete.
        if (rnd(3) == 0) // the file cut inside the palette
            bytes.resize(bytes.size() - rnd(769));
        ASSERT_TRUE(writeBytes(file, bytes));

        TImageFileAccessorPcx accessor;
        accessor.setFilename(file);
        // Files cut too short may be refused here already; the comparison needs one that passes
        // the header check.
        if (!accessor.getFileInfo().isEmpty())
            continue;
        ASSERT_EQ(accessor.lineLength(), lineLength);
        // Up to 80 wide for pictures of up to 70, so the target can be narrower or wider than the
        // picture.
        const int targetWidth = large ? spec.width : 1 + int(rnd(80));
        auto target = makeFrame(targetWidth, 1 + int(rnd(8)), [](int x, int y) { return (x * 5 + y) % 256; });
        // Must come before the read, because the model takes the target's old pixels as its
        // starting point.
        const TPcxModelResult expected =
            decodePcxModel(bytes, spec.width, spec.height, compressed ? lineLength : rawLength, compressed, *target);
        TFramePlanes planes(target.get(), nullptr);
        const QString result = accessor.readPlanes(file, planes, TPlaneTypeSet{fctIndexedColor});
        EXPECT_EQ(result, expected.failed ? damaged : QString());
        // Compared after failures as well, so the lines decoded before the damage have to match
        // too.
        EXPECT_EQ(framePixels(*target), expected.pixels);
        failures += expected.failed;
    }
    // The table reached both outcomes.
    EXPECT_GT(failures, 20);
    EXPECT_LT(failures, 300);
}

TEST_F(ImageFileAccessorPcxTest, ARunHeaderAtTheEndOfTheFileNeedsItsValue)
{
    // The line is finished by codes read from where the palette lies: empty runs fill the file up
    // to its last bytes.
    const auto file = [](bool withValue) {
        Bytes b = makePcx({2, 1, {}});
        // Keeps the header alone; marker and palette are thrown away and replaced by codes.
        b.resize(128);
        b.push_back(5);
        // Starts at 129 bytes and adds pairs up to 929, long enough for the palette check although
        // there is no real palette. The empty runs leave the line at one pixel, so it is completed
        // by the last code.
        while (b.size() < 128 + 800)
            b.insert(b.end(), {192, 0});
        // One copy of the byte that follows. With the 9 the line becomes 5, 9; without it the file
        // ends on the count and the line stays incomplete.
        b.push_back(0xC1);
        if (withValue)
            b.push_back(9);
        return b;
    };
    for (bool withValue : {true, false}) {
        SCOPED_TRACE(withValue);
        ASSERT_TRUE(writeBytes(path("end.pcx"), file(withValue)));
        TImageFileAccessorPcx accessor;
        accessor.setFilename(path("end.pcx"));
        ASSERT_EQ(accessor.getFileInfo(), QString());
        TFrame frame;
        ASSERT_TRUE(frame.resize(2, 1));
        // After the failed read both pixels must still be 77: the 5 was decoded, but a line
        // reaches the frame only when it is complete.
        frame.fill(77);
        EXPECT_EQ(accessor.loadImage(&frame, nullptr), withValue ? QString() : getTextValue("STRING_CONST.0028"));
        EXPECT_EQ(framePixels(frame), withValue ? std::vector<int>({5, 9}) : std::vector<int>({77, 77}));
    }
}

} // namespace
