/*
 * Exercises GIF reading and writing against byte streams whose content is known exactly. For
 * reading, small helpers assemble a file from a screen header, control blocks and LZW image
 * blocks, decode() runs it through TGIF in two passes, and pictures are compared as strings of
 * colour letters. For writing, frames built in memory go through TGIFAnimExport; the saved bytes
 * are then walked block by block, decoded again, or both. Frame arrays and delay lists handed to
 * either side count from 1, with slot 0 as a filler, while the vectors that own the frames count
 * from 0. The fixture loads the text table around each test because errors are compared with its
 * texts.
 */
#include "fileio/Gif.h"

#include "TestFiles.h"
#include "core/TextTable.h"
#include "image/Frame.h"

#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- building GIF bytes by hand

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    // Masking lets callers pass values wider than a byte: table() hands over 0xFF00 for the green
    // part of red and gets 0 here.
    for (int v : values)
        out.append(char(v & 0xFF));
    return out;
}

// GIF stores 16-bit numbers low byte first, so 300 becomes 0x2C 0x01.
QByteArray word(int v) { return bytes({v & 0xFF, (v >> 8) & 0xFF}); }

// Codes (value, width) packed least significant bit first.
QByteArray packCodes(const std::vector<std::pair<int, int>> &codes)
{
    QByteArray out;
    // At most 7 bits wait here between codes, so even a 12-bit code fits easily. The codes 4, 0,
    // 1, 2 at 3 bits and 3, 5 at 4 bits add up to 0x53444 and leave as 0x44 0x34 0x05, the data
    // bytes of literal2x2 below.
    uint32_t acc = 0;
    int bits = 0;
    for (const auto &[value, width] : codes) {
        acc |= uint32_t(value) << bits;
        bits += width;
        while (bits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    // The last partial byte is filled up with zero bits; a stream that ends on a byte boundary
    // gets no extra byte.
    if (bits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

// Splits data into runs of up to 255 bytes, each behind its length byte, and closes with a zero
// length. 600 bytes become runs of 255, 255 and 90; empty input gives just the closing zero.
QByteArray subBlocks(const QByteArray &data)
{
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray piece = data.mid(at, 255);
        out.append(char(piece.size()));
        out.append(piece);
    }
    out.append('\0');
    return out;
}

// Every pixel as a literal code: a clear code before each group short enough that the code
// width never grows, so the widths need no table model.
std::vector<std::pair<int, int>> literalCodes(const std::vector<int> &pixels, int m)
{
    // Codes below clear are the pixel values themselves, so pixels must be less than 2^m. The end
    // code is clear + 1 and strings start at clear + 2.
    const int clear = 1 << m;
    // With m = 2 the group is 2: the first pixel after a clear defines nothing, the second defines
    // code 6, and the next clear is still read with 3 bits. A third pixel would define code 7 and
    // push the width to 4. m must be at least 2, since m = 1 makes the group 0 and the modulo
    // below divides by zero.
    const int group = (1 << m) - 2; // the width grows after code 2^m - 1 of a group
    std::vector<std::pair<int, int>> codes;
    for (size_t k = 0; k < pixels.size(); ++k) {
        if (k % size_t(group) == 0)
            codes.push_back({clear, m + 1});
        codes.push_back({pixels[k], m + 1});
    }
    // Clearing once more resets the table, so the end code is certain to be read at m + 1 bits
    // whatever the length of the last group.
    codes.push_back({clear, m + 1});
    codes.push_back({clear + 1, m + 1});
    return codes;
}

// Pixels are given in stored order, which for an interlaced image is not top to bottom; the flag
// alone changes, the data are not reordered.
QByteArray imageBlock(int left, int top, int w, int h, const std::vector<int> &pixels, int m = 2,
                      const QByteArray &localTable = {}, bool interlaced = false)
{
    QByteArray out = bytes({0x2C}) + word(left) + word(top) + word(w) + word(h);
    int packed = interlaced ? 0x40 : 0;
    if (!localTable.isEmpty()) {
        int bitsMinusOne = 0;
        // Finds the size field for a table of 2^(n+1) colours at 3 bytes each. Four colours are 12
        // bytes: 6 is too small, 12 fits, so the field is 1. The table is not padded, so it must
        // hold a power of two of colours, at least 2.
        while ((3 << (bitsMinusOne + 1)) < localTable.size())
            ++bitsMinusOne;
        packed |= 0x80 | bitsMinusOne;
    }
    out += bytes({packed}) + localTable + bytes({m}) + subBlocks(packCodes(literalCodes(pixels, m)));
    return out;
}

// The disposal method sits from bit 2 upwards and bit 0 says whether the index byte counts:
// disposal 2 with a transparent index gives 9. A negative index clears that bit and writes 0. The
// delay is in hundredths of a second.
QByteArray control(int disposal, int delay, int transparent)
{
    return bytes({0x21, 0xF9, 4, (disposal << 2) | (transparent >= 0 ? 1 : 0)}) + word(delay)
           + bytes({transparent < 0 ? 0 : transparent, 0});
}

// Colours by letter: black, red, green, blue, white, yellow, cyan, magenta.
const std::map<char, uint32_t> colorOf = {{'K', 0x000000}, {'R', 0xFF0000}, {'G', 0x00FF00}, {'B', 0x0000FF},
                                          {'W', 0xFFFFFF}, {'Y', 0xFFFF00}, {'C', 0x00FFFF}, {'M', 0xFF00FF}};

// Three bytes per letter in red, green, blue order. A letter missing from colorOf makes at()
// throw, which fails the test at once.
QByteArray table(const char *letters)
{
    QByteArray out;
    for (const char *p = letters; *p; ++p) {
        const uint32_t c = colorOf.at(*p);
        out += bytes({int(c >> 16), int(c >> 8), int(c)});
    }
    return out;
}

// Gives 13 bytes, then the global table if there is one; passing null for the letters leaves out
// both the table and its flag. As in imageBlock, the number of letters must be a power of two.
QByteArray screen(int w, int h, const char *globalLetters, int background = 0)
{
    QByteArray global = globalLetters ? table(globalLetters) : QByteArray();
    int packed = 0;
    if (!global.isEmpty()) {
        int bitsMinusOne = 0;
        while ((3 << (bitsMinusOne + 1)) < global.size())
            ++bitsMinusOne;
        packed = 0x80 | bitsMinusOne;
    }
    return QByteArray("GIF89a") + word(w) + word(h) + bytes({packed, background, 0}) + global;
}

// ---- reading

struct TDecoded {
    // The frames count from 0 but the delays from 1, so the delay of frames[k] is delays[k + 1].
    // After an error in the info pass both vectors stay empty.
    QString error;
    int32_t numFrames = 0, width = 0, height = 0, transparent = -1, loopCount = -1;
    std::vector<std::unique_ptr<TFrame>> frames;
    std::vector<int32_t> delays;
};

TDecoded decode(const QByteArray &data, int maxFrames = 16)
{
    TDecoded out;
    TGIF gif;
    // The info pass comes first because it supplies the frame count that sizes the array for the
    // second pass; an error here ends the decoding.
    gif.getInfoFromData(data, out.numFrames, out.width, out.height, out.transparent, out.error);
    out.loopCount = gif.loopCount();
    if (!out.error.isEmpty())
        return out;
    // Asks for at least one frame even if the count is 0, so the second pass still runs and can
    // report its own error. The upper bound keeps damaged input with a large count from allocating
    // many frames.
    const int n = std::max(1, std::min(out.numFrames, maxFrames));
    TFrameArray array(size_t(n) + 1, nullptr);
    for (int k = 1; k <= n; ++k) {
        out.frames.push_back(std::make_unique<TFrame>());
        // The array just borrows the pointers; the frames belong to out.frames and outlive this
        // call with the returned value.
        array[size_t(k)] = out.frames.back().get();
    }
    // Filling with -1 makes an entry the reader did not write differ from the delays the tests
    // expect.
    out.delays.assign(10000, -1);
    gif.processFramesFromData(data, 1, n, array, out.delays, out.error);
    return out;
}

// Resolves the pixel through the frame's own table, so two frames compare equal in colour even
// when their indices or tables differ.
uint32_t rgbAt(const TFrame &frame, int x, int y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

// Goes row by row from the top left; a colour outside colorOf shows as "?" and so fails a
// comparison with expected letters.
std::string lettersOf(const TFrame &frame)
{
    std::string out;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const uint32_t c = rgbAt(frame, x, y);
            char letter = '?';
            for (const auto &[l, v] : colorOf)
                if (v == c)
                    letter = l;
            out += letter;
        }
    return out;
}

// Gives each test its own temporary folder, which QTemporaryDir removes with the fixture, so file
// names cannot clash between tests.
class GifTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        initializeTextTable();
    }
    void TearDown() override { finalizeTextTable(); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// ---- hand-written files

TEST_F(GifTest, ReadsHandWrittenFiles)
{
    // 2 x 2, codes clear 0 1 2 (3 bits) 3 end (4 bits), packed by hand.
    const QByteArray literal2x2 = QByteArray("GIF87a") + word(2) + word(2) + bytes({0x81, 0, 0}) + table("KRGB")
                                  + bytes({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 3, 0x44, 0x34, 0x05, 0, 0x3B});

    // Interlaced 1 x 8: stored row r holds colour r; rows land at 0, 4, 2, 6, 1, 3, 5, 7.
    const QByteArray interlaced = screen(1, 8, "KRGBWYCM")
                                  + imageBlock(0, 0, 1, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 3, {}, true) + bytes({0x3B});

    // Frame 2 keeps frame 1 (disposal 1) under its transparent pixels, and brings its own table.
    const QByteArray localTable = screen(3, 2, "KRGB") + control(1, 10, -1) + imageBlock(0, 0, 3, 2, {1, 1, 1, 2, 2, 2})
                                  + control(0, 20, 3) + imageBlock(1, 0, 2, 2, {0, 3, 3, 1}, 2, table("WYCM"))
                                  + bytes({0x3B});

    // Disposal 2 clears frame 1's rectangle to the background (the transparent index byte);
    // disposal 3 brings back the picture from before frame 2.
    const QByteArray disposal = screen(3, 1, "KRGB") + control(2, 0, -1) + imageBlock(0, 0, 2, 1, {1, 1})
                                + control(3, 0, -1) + imageBlock(2, 0, 1, 1, {2}) + control(0, 0, -1)
                                + imageBlock(0, 0, 1, 1, {3}) + bytes({0x3B});
    // Frame 2 turns RRR into GGR and is then undone, so frame 3 paints its blue pixel on RRR and
    // gives RRB. Without the undo it would read GGB.
    const QByteArray restore = screen(3, 1, "KRGB") + control(1, 0, -1) + imageBlock(0, 0, 3, 1, {1, 1, 1})
                               + control(3, 0, -1) + imageBlock(0, 0, 2, 1, {2, 2}) + control(0, 0, -1)
                               + imageBlock(2, 0, 1, 1, {3}) + bytes({0x3B});

    // An image reaching past the screen is clipped; an unknown extension whose data hold ","
    // and "!" bytes is skipped whole.
    const QByteArray clipped = screen(3, 2, "KRGB") + bytes({0x21, 0x42, 3, ',', '!', ';', 2, ',', ',', 0})
                               + imageBlock(2, 1, 3, 3, {3, 1, 1, 2, 2, 2, 1, 1, 1}) + bytes({0x3B});

    // No trailer after the last image: everything is there, so no error.
    const QByteArray noTrailer = screen(2, 1, "KRGB") + imageBlock(0, 0, 2, 1, {2, 3});

    struct Case {
        const char *name;
        QByteArray data;
        std::vector<std::string> frames;
        std::vector<int> delays;
    };
    // One letter per pixel, rows joined. In localTable the second image covers columns 1 and 2:
    // its indices 0 and 1 paint W and Y from its own table, and the two pixels of index 3 let R
    // and G show through, giving RWR over GGY. In clipped just the first pixel of the image lies
    // on the screen, at the bottom right. In disposal2 the red pair is cleared to K before green
    // is drawn, giving KKG.
    const Case cases[] = {
        {"literal2x2", literal2x2, {"KRGB"}, {}},
        {"interlaced", interlaced, {"KWGYRCBM"}, {}},
        {"localTable", localTable, {"RRRGGG", "RWRGGY"}, {100, 200}},
        {"disposal2", disposal, {"RRK", "KKG", "BKK"}, {}},
        {"disposal3", restore, {"RRR", "GGR", "RRB"}, {}},
        {"clipped", clipped, {"KKKKKB"}, {}},
        {"noTrailer", noTrailer, {"GB"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TDecoded d = decode(c.data);
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        // Stops here on a wrong count, since the loop below indexes d.frames by the expected
        // number.
        ASSERT_EQ(d.numFrames, int(c.frames.size()));
        for (size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(lettersOf(*d.frames[k]), c.frames[k]) << "frame " << k + 1;
        // Delays come back in milliseconds, ten times the stored value: 10 reads as 100. Cases
        // with an empty list do not check them.
        for (size_t k = 0; k < c.delays.size(); ++k)
            EXPECT_EQ(d.delays[k + 1], c.delays[k]);
    }
}

// The table fills at code 4095 and the stream clears there (as every writer that clears does),
// or keeps sending codes with a full table before it clears (allowed, and accepted).
TEST_F(GifTest, ReadsTableThatFillsUp)
{
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred clear" : "clear at 4096");
        std::vector<std::pair<int, int>> codes{{4, 3}};
        std::vector<int> expected;
        // Mirrors the decoder's table for code size 2: 4 clears, 5 ends, 6 is the first free code.
        // The width grows as soon as next reaches a power of two, first at 8, and stops at 12
        // bits.
        int next = 6, width = 3;
        // Single-pixel codes: the first defines nothing, every later one a string.
        for (int k = 0; next < 4096 || k == 0; ++k) {
            codes.push_back({k % 4, width});
            expected.push_back(k % 4);
            if (k > 0) {
                ++next;
                if (next == (1 << width) && width < 12)
                    ++width;
            }
        }
        // The codes pushed from here up to the clear rely on a width of 12. By now 4091 pixels are
        // queued: one that defined nothing and 4090 that defined codes 6 to 4095.
        ASSERT_EQ(width, 12);
        if (deferred) {
            // Two more codes while the table is full: they define nothing.
            codes.push_back({3, 12});
            codes.push_back({2, 12});
            expected.push_back(3);
            expected.push_back(2);
        }
        // The clear itself is still written with 12 bits; the width drops to 3 for the code after
        // it.
        codes.push_back({4, 12});
        // After the clear: three codes of 3 bits, then 4 bits once code 7 is defined.
        for (int k = 0; k < 5; ++k)
            codes.push_back({3 - k % 4, k < 3 ? 3 : 4});
        for (int k = 0; k < 5; ++k)
            expected.push_back(3 - k % 4);
        codes.push_back({5, 4});
        // One row holds it all: 4091 + 5 = 4096 pixels, or 4098 with the two deferred codes.
        const int w = int(expected.size());
        const QByteArray data = screen(w, 1, "KRGB") + bytes({0x2C}) + word(0) + word(0) + word(w) + word(1)
                                + bytes({0, 2}) + subBlocks(packCodes(codes)) + bytes({0x3B});
        const TDecoded d = decode(data);
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        std::vector<int> got;
        for (int x = 0; x < w; ++x)
            got.push_back(d.frames[0]->getPixel(x, 0));
        EXPECT_EQ(got, expected);
    }
}

TEST_F(GifTest, DamagedFilesGiveTheErrorText)
{
    // 25 bytes: 13 for the screen and 12 for four colours. So left(9) ends inside the screen
    // fields, and left(16) keeps 3 of the 12 table bytes.
    const QByteArray head = screen(4, 1, "KRGB");
    // Describes a 4 x 1 image with code size 2. The 11 bytes before the sub-blocks matter to
    // cutInsideData, whose cut at 13 keeps the length byte and one of three data bytes.
    auto image = [](const std::vector<std::pair<int, int>> &codes) {
        return bytes({0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0, 2}) + subBlocks(packCodes(codes)) + bytes({0x3B});
    };
    struct Case {
        const char *name;
        QByteArray data;
    };
    // In codeAboveNext the next free code is 6 when 7 arrives, so 7 names nothing. In the case
    // after it the code is 6 itself, which is legal only when a previous string exists to build it
    // from, and a clear has just removed that. Code size 12 would need 13-bit codes, while GIF
    // stops at 12.
    const Case cases[] = {
        {"codeAboveNext", head + image({{4, 3}, {0, 3}, {7, 3}, {5, 3}})},
        {"codeAtNextWithoutPrevious", head + image({{4, 3}, {6, 3}, {5, 3}})},
        {"signature", QByteArray("GIX89a") + head.mid(6)},
        {"shortScreen", head.left(9)},
        {"shortGlobalTable", head.left(16)},
        {"zeroWidth", screen(0, 1, "KRGB")},
        {"emptyFirstSubBlock", head + bytes({0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0, 2, 0, 0x3B})},
        {"codeSize12", head + bytes({0x2C, 0, 0, 0, 0, 4, 0, 1, 0, 0, 12, 1, 0, 0, 0x3B})},
        {"cutInsideData", (head + image({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}})).left(head.size() + 13)},
        {"cutInsideDescriptor", head + bytes({0x2C, 0, 0, 0})},
    };
    const QString invalid = getTextValue("STRING_CONST.001B");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.data).error, invalid);
    }
    // A screen wider than a frame can be names the limit.
    EXPECT_EQ(decode(screen(40000, 1, "KRGB")).error, getTextValueWithArgs("STRING_CONST.imageio.error.tooLarge", {"32768"}));

    // A file that cannot be opened gets a different text from a damaged one, with the path in
    // brackets.
    TGIF gif;
    int32_t n, w, h, t;
    QString error;
    gif.getInfo(path("missing.gif"), n, w, h, t, error);
    EXPECT_EQ(error, getTextValue("STRING_CONST.001A") + " [" + path("missing.gif") + "]");
}

TEST_F(GifTest, InfoReportsCommonTransparentIndexAndLoopCount)
{
    const QByteArray img = imageBlock(0, 0, 1, 1, {1});
    // The sub-block of 3 bytes holds an id of 1 and the loop count 7, low byte first, followed by
    // the closing zero.
    const QByteArray loop = bytes({0x21, 0xFF, 11}) + QByteArray("NETSCAPE2.0") + bytes({3, 1, 7, 0, 0});
    struct Case {
        const char *name;
        QByteArray data;
        int frames, transparent, loops;
    };
    // A transparent index is reported when the images agree on it: 2 and 2 give 2, while 2 and 3
    // give -1. A file without a loop block reports -1 as its loop count.
    const Case cases[] = {
        {"same", screen(1, 1, "KRGB") + loop + control(0, 0, 2) + img + control(0, 0, 2) + img + bytes({0x3B}), 2,
         2, 7},
        {"differ", screen(1, 1, "KRGB") + control(0, 0, 2) + img + control(0, 0, 3) + img + bytes({0x3B}), 2, -1,
         -1},
        {"none", screen(1, 1, "KRGB") + img + img + img + bytes({0x3B}), 3, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TDecoded d = decode(c.data);
        ASSERT_TRUE(d.error.isEmpty());
        EXPECT_EQ(d.numFrames, c.frames);
        EXPECT_EQ(d.transparent, c.transparent);
        EXPECT_EQ(d.loopCount, c.loops);
    }
}

// Every cut of a real file ends with the error text or with complete pictures; never a crash.
TEST_F(GifTest, TruncatedAndGarbageInput)
{
    QFile seedFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/gif/anim-local.gif"));
    ASSERT_TRUE(seedFile.open(QIODevice::ReadOnly));
    const QByteArray seed = seedFile.readAll();
    const QString invalid = getTextValue("STRING_CONST.001B");
    // The uncut file is the reference for the loop below, so it must decode without error first.
    const TDecoded whole = decode(seed);
    ASSERT_TRUE(whole.error.isEmpty());
    ASSERT_EQ(whole.numFrames, 3);
    int complete = 0;
    // n stops one byte short of the full size, so each round really is a cut; n = 0 tests empty
    // input.
    for (qsizetype n = 0; n < seed.size(); ++n) {
        const TDecoded d = decode(seed.left(n));
        if (d.error.isEmpty()) {
            // A cut between images or after the final code reads as a shorter file without its
            // trailer: what it gives must be the file's first pictures.
            ASSERT_LE(d.frames.size(), whole.frames.size()) << "cut at " << n;
            for (size_t k = 0; k < d.frames.size(); ++k)
                EXPECT_TRUE(d.frames[k]->equals(*whole.frames[k])) << "cut at " << n;
            ++complete;
        } else {
            EXPECT_EQ(d.error, invalid) << "cut at " << n;
        }
    }
    EXPECT_GE(complete, 2); // at least the cuts of the trailer and of the first image's followers
    // A fixed start value makes the garbage the same on each run, so a failure can be repeated.
    // The unsigned arithmetic wraps by definition, and the top byte is taken because the low bits
    // of such a generator repeat quickly.
    uint32_t state = 12345;
    for (int k = 0; k < 200; ++k) {
        // Keeps 13 to 32 bytes of the real file, enough for its signature and screen fields, so
        // the reader gets past the first checks before it meets the noise.
        QByteArray garbage = seed.left(13 + k % 20);
        for (int b = 0; b < 300; ++b) {
            state = state * 1103515245u + 12345u;
            garbage.append(char(state >> 24));
        }
        // The result is ignored because noise may or may not decode; what counts is that the call
        // returns.
        decode(garbage);
    }
}

// ---- writing

struct TTestFrames {
    // Owns the frames on the heap, so the pointers in array and the references from add() stay
    // valid while this vector grows. Frame k is array[k], counted from 1 as the writer expects;
    // slot 0 is null.
    std::vector<std::unique_ptr<TFrame>> owned;
    TFrameArray array{nullptr};
    TFrame &add(int w, int h)
    {
        owned.push_back(std::make_unique<TFrame>());
        owned.back()->resize(w, h);
        owned.back()->fill(0);
        array.push_back(owned.back().get());
        return *owned.back();
    }
};

void setTable(TFrame &frame, const char *letters)
{
    // Entries past the given letters stay zero, so higher pixel indices show as black.
    TRGBTable8 t{};
    for (size_t k = 0; letters[k]; ++k) {
        const uint32_t c = colorOf.at(letters[k]);
        t[k] = TRGBTableEntry{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    frame.setPalette(&t, fpsOverrideBackup);
}

// Takes one digit per pixel, row by row from the top left. The string must not hold more digits
// than the frame has pixels; a shorter one leaves the rest as they were.
void setLetters(TFrame &frame, const char *indices)
{
    for (int k = 0; indices[k]; ++k)
        frame.setPixel(k % frame.width(), k / frame.width(), uint8_t(indices[k] - '0'));
}

// The blocks of a written file, walked by their own lengths.
struct TBlocks {
    QByteArray header;
    bool globalTable = false;
    int loopCount = -1;
    QByteArray comment;
    std::vector<QByteArray> controls;    // the four data bytes
    std::vector<QByteArray> descriptors; // the nine bytes after ","
    bool trailer = false;
    bool commentBeforeImage = false;
};

// Expects at least the 13 bytes of signature and screen fields. Later positions follow from the
// lengths in the file, so a wrong length from the writer shows up as an unexpected byte or a
// missing trailer.
TBlocks walk(const QByteArray &d)
{
    TBlocks b;
    b.header = d.left(13);
    int at = 13;
    b.globalTable = (uint8_t(d[10]) & 0x80) != 0;
    // The low three bits give the table size: a field of 1 means 4 colours and skips 12 bytes, a
    // field of 7 means 256 colours and skips 768.
    if (b.globalTable)
        at += 3 << ((uint8_t(d[10]) & 7) + 1);
    // Must start on a length byte. It hops over whole sub-blocks and ends just behind the closing
    // zero.
    auto skipBlocks = [&](int &p) {
        while (p < d.size() && d[p] != 0)
            p += uint8_t(d[p]) + 1;
        ++p;
    };
    while (at < d.size()) {
        const uint8_t c = uint8_t(d[at++]);
        if (c == 0x3B) {
            b.trailer = true;
            break;
        }
        if (c == 0x21) {
            const uint8_t label = uint8_t(d[at++]);
            if (label == 0xFF) {
                // From the first length byte, 1 + 11 bytes of name lead to the second length at 12
                // and the id at 13, so the count sits at 14 and 15, low byte first.
                b.loopCount = uint8_t(d[at + 14]) | uint8_t(d[at + 15]) << 8;
            } else if (label == 0xFE) {
                b.comment = d.mid(at + 1, uint8_t(d[at]));
                // No descriptor collected so far means the comment stands ahead of the first
                // image.
                b.commentBeforeImage = b.descriptors.empty();
            } else if (label == 0xF9) {
                b.controls.push_back(d.mid(at + 1, 4));
            }
            // The branches above read without moving at, so this one skip serves known and unknown
            // labels alike.
            skipBlocks(at);
        } else if (c == 0x2C) {
            b.descriptors.push_back(d.mid(at, 9));
            const uint8_t packed = uint8_t(d[at + 8]);
            at += 9;
            if (packed & 0x80)
                at += 3 << ((packed & 7) + 1);
            // Steps over the code size byte, which stands between the colour table and the data
            // sub-blocks.
            ++at;
            skipBlocks(at);
        } else {
            // ADD_FAILURE records the error without leaving the function; the break is needed
            // because an unknown byte gives no length to go on with.
            ADD_FAILURE() << "unexpected byte " << int(c) << " at " << at - 1;
            break;
        }
    }
    return b;
}

TEST_F(GifTest, WriterBlocks)
{
    TTestFrames frames;
    for (int k = 0; k < 3; ++k) {
        TFrame &f = frames.add(5, 3);
        setTable(f, "KRGB");
    }
    setLetters(*frames.array[1], "012301230123012");
    setLetters(*frames.array[2], "012301230123012"); // unchanged: a 3 x 2 image at the top left
    setLetters(*frames.array[3], "012301230123011"); // the last pixel (4, 2): box from column 4
    // Milliseconds, counted from 1, so the leading 0 is a filler. Stored in hundredths, 1239
    // becomes 123, 700000 would be 70000 and is held at 65535, and 5 becomes 0.
    const std::vector<int32_t> delays{0, 1239, 700000, 5};

    struct Case {
        const char *name;
        bool transparent;
        int repeats;
        bool optimize, equalTables;
    };
    const Case cases[] = {
        {"plain", false, 3, false, true},
        {"noLoop", false, 0, false, true},
        {"transparent", true, 1, false, true},
        {"localTables", false, 1, false, false},
        {"optimized", false, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGIFAnimExport writer;
        const QString name = path(QString("w-%1.gif").arg(c.name));
        ASSERT_TRUE(writer.save(name, frames.array, delays, 1, 3, c.transparent, c.transparent ? 2 : -1, c.repeats,
                                false, c.optimize, c.equalTables)
                        .isEmpty());
        const QByteArray data = fileBytes(name);
        const TBlocks b = walk(data);
        EXPECT_EQ(b.header.left(10), QByteArray("GIF89a") + word(5) + word(3));
        // Byte 11 is the background index: the transparent index when there is one, otherwise 255.
        EXPECT_EQ(uint8_t(b.header[11]), c.transparent ? 2 : 255);
        // A shared table is written just when the frames' tables are equal and not optimized; the
        // descriptor check further down expects a local table in the other cases.
        EXPECT_EQ(b.globalTable, !c.optimize && c.equalTables);
        EXPECT_EQ(b.loopCount, c.repeats > 0 ? c.repeats : -1);
        EXPECT_EQ(b.comment, QByteArray("Created with Karvello"));
        EXPECT_TRUE(b.commentBeforeImage);
        EXPECT_TRUE(b.trailer);
        ASSERT_EQ(b.controls.size(), 3u);
        ASSERT_EQ(b.descriptors.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // 0x0B is disposal 2 (8) plus the user input bit (2) plus the transparency bit (1);
            // 0x02 is the user input bit alone, so the picture stays in place.
            EXPECT_EQ(uint8_t(b.controls[k][0]), c.transparent ? 0x0B : 0x02);
            // Without transparency the previous picture remains, and later frames need to store
            // only the box that changed. With disposal 2 the picture is cleared between frames, so
            // each one is written whole.
            const QByteArray expectedDescriptor =
                c.transparent || k == 0 ? word(0) + word(0) + word(5) + word(3)
                : k == 1                ? word(0) + word(0) + word(3) + word(2)
                                        : word(4) + word(2) + word(1) + word(1);
            EXPECT_EQ(b.descriptors[k].left(8), expectedDescriptor) << "frame " << k + 1;
            // The mask covers the local table bit and the interlace bit together, so a match means
            // a local table and rows in plain order.
            EXPECT_EQ((uint8_t(b.descriptors[k][8]) & 0xC0) == 0x80, c.optimize || !c.equalTables);
        }
        EXPECT_EQ(b.controls[0].mid(1, 2), word(123));
        EXPECT_EQ(b.controls[1].mid(1, 2), word(65535));
        EXPECT_EQ(b.controls[2].mid(1, 2), word(0));

        // And it reads back: every pixel's colour, delays rounded down to 10 ms (held at 65,535).
        const TDecoded d = decode(data);
        ASSERT_TRUE(d.error.isEmpty());
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(lettersOf(*d.frames[k]), lettersOf(*frames.array[k + 1])) << "frame " << k + 1;
        EXPECT_EQ(d.delays[1], 1230);
        EXPECT_EQ(d.delays[2], 655350);
    }
}

// Noise in 256 colours makes the encoder fill its table many times over.
TEST_F(GifTest, RoundTripOfNoiseAcrossTableRestarts)
{
    TTestFrames frames;
    uint32_t state = 99;
    for (int k = 0; k < 3; ++k) {
        TFrame &f = frames.add(97, 61);
        TRGBTable8 t{};
        // Red alone makes the 256 colours distinct, so a wrong index cannot go unnoticed. Blue
        // shifts with k, so the tables differ between frames, which is why save() is told below
        // that they are not equal.
        for (size_t i = 0; i < 256; ++i)
            t[i] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 + k), 0};
        f.setPalette(&t, fpsOverrideBackup);
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                // The second frame mixes both kinds of data: noise up to column 40, then a
                // repeating pattern of four indices that forms much longer strings.
                f.setPixel(x, y, uint8_t(k == 1 && x > 40 ? (x * y) & 3 : state >> 24));
            }
    }
    for (const bool optimize : {false, true}) {
        SCOPED_TRACE(optimize);
        TGIFAnimExport writer;
        // Both rounds use the same name, so the second save also has to replace an existing file.
        const QString name = path("noise.gif");
        ASSERT_TRUE(writer.save(name, frames.array, {}, 1, 3, false, -1, 0, true, optimize, false).isEmpty());
        const TDecoded d = decode(fileBytes(name));
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        // Colours are compared, not indices, so the check holds even if the written table is
        // ordered differently.
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 61; ++y)
                for (int x = 0; x < 97; ++x)
                    ASSERT_EQ(rgbAt(*d.frames[k], x, y), rgbAt(*frames.array[k + 1], x, y)) << k << " " << x << " " << y;
    }
}

TEST_F(GifTest, FailedSaveLeavesExistingFile)
{
    const QString name = path("keep.gif");
    {
        // The block closes the file, so the old content is on disk before the first save is tried.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old content");
    }
    TTestFrames frames;
    TFrame &big = frames.add(300, 300);
    setTable(big, "KRGB");
    // Varied indices over 90,000 pixels compress badly, so the output is far larger than the
    // 2000-byte limit set below.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            big.setPixel(x, y, uint8_t((x * 7 + y * 13 + x * y) % 256));
    frames.add(10, 10); // another size

    TGIFAnimExport writer;
    // Frames 1 to 2 include both sizes, 300 x 300 and 10 x 10, and the save must refuse them and
    // leave the old file as it was.
    EXPECT_FALSE(writer.save(name, frames.array, {}, 1, 2, false, -1, 0, false, false, true).isEmpty());
    EXPECT_EQ(fileBytes(name), QByteArray("old content"));
    {
        // The limit object lives in its own block, so it is gone before the later checks. If the
        // limit could not be set, the save would succeed, so the test stops here instead.
        FileSizeLimit limit(2000);
        ASSERT_TRUE(limit.isActive());
        // Saves frame 1 alone, so the size mismatch plays no part and the error has to come from
        // writing the data.
        const QString error = writer.save(name, frames.array, {}, 1, 1, false, -1, 0, false, false, true);
        EXPECT_EQ(error, getTextValue("STRING_CONST.001F") + " [" + name + "]");
    }
    EXPECT_EQ(fileBytes(name), QByteArray("old content"));
    // The folder must hold nothing but the original, so a failed save may not leave a partial or
    // temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.gif"});

    // The folder does not exist, so the file cannot be created; the text is the one a missing file
    // gives on reading.
    const QString blocked = path("no-such-folder/x.gif");
    EXPECT_EQ(writer.save(blocked, frames.array, {}, 1, 1, false, -1, 0, false, false, true),
              getTextValue("STRING_CONST.001A") + " [" + blocked + "]");
}

} // namespace
