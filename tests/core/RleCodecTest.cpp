/*
 * Checks the run-length codec against encodings written out by hand and against the plain
 * byte-at-a-time encoder, then checks the block files built on it. The codec tests call the free
 * functions, partly through small helpers that turn raw buffers into QByteArray. The file tests
 * use a fixture that loads the text table and owns a temporary directory, since error messages are
 * compared with the texts stored under the keys below. Bytes go through TCompressedFileWriter into
 * a file or QBuffer and come back through TCompressedFileReader. Generated inputs use fixed seeds,
 * so a failure repeats.
 */
#include "core/RleCodec.h"

#include "core/TextTable.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <utility>
#include <vector>

namespace {

// These are lookup keys, not messages: expectText resolves them when it compares, so the text
// table must be loaded by then.
const QString keyFileNotOpened = QStringLiteral("STRING_CONST.general.error.fileNotOpened");
const QString keyUnexpectedEOF = QStringLiteral("STRING_CONST.general.error.unexpectedEOF");
const QString keyMismatch = QStringLiteral("STRING_CONST.general.error.compressionTypeMismatch");
const QString keyDecompressionFailed = QStringLiteral("STRING_CONST.general.error.decompressionFailed");

// Two digits make one byte. fromHex skips characters that are not hex digits, so a typing slip
// changes the data without an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Returns a copy, because the encoder's buffer is freed when output goes out of scope. A length of
// 0 becomes an empty array, which the callers check for.
QByteArray compress(const QByteArray &input)
{
    std::unique_ptr<uint8_t[]> output;
    const int32_t length = rleCompress(input.constData(), static_cast<int32_t>(input.size()), output);
    if (length == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(output.get()), length);
}

// Runs of several lengths mixed with noise, from a fixed linear congruential sequence.
QByteArray mixedBytes(int count, uint32_t seed)
{
    QByteArray bytes;
    bytes.reserve(count);
    uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        // The low bits of such a sequence repeat after very short periods (the lowest one simply
        // alternates), so only the upper half is used.
        return state >> 16;
    };
    while (bytes.size() < count) {
        const uint32_t kind = next() % 3;
        const int length = static_cast<int>(next() % 300) + 1;
        // Kind 0 repeats 0x11, while the other two kinds draw a new value for each byte. The
        // second condition cuts the last stretch, so the result has exactly count bytes.
        for (int i = 0; i < length && bytes.size() < count; ++i)
            bytes.append(static_cast<char>(kind == 0 ? 0x11 : next() & 0xFF));
    }
    return bytes;
}

// Loads the text table before each test and releases it afterwards. A derived fixture with its own
// SetUp has to call this one, or the key lookups run without a table.
class TextTableScope : public ::testing::Test {
protected:
    void SetUp() override { initializeTextTable(); }
    void TearDown() override { finalizeTextTable(); }

    // The message must be the text stored under key, and that text must exist.
    static void expectText(const QString &message, const QString &key)
    {
        // Without this check, a key absent from the table would pass whenever the message was
        // itself the placeholder for missing text.
        EXPECT_NE(getTextValue(key), missingTextValue) << key.toStdString();
        EXPECT_EQ(message, getTextValue(key)) << key.toStdString();
    }
};

// --- codec ------------------------------------------------------------------------------------

TEST(RleCodecTest, CompressMatchesTheEncodingWrittenByHand)
{
    QByteArray distinct130;
    // Even positions count up from 0x10 to 0x50 and odd ones from 0x90 to 0xD0. The two ranges do
    // not meet, so no value occurs twice and the input is one long literal.
    for (int i = 0; i < 130; ++i)
        distinct130.append(static_cast<char>(i % 2 == 0 ? 0x10 + i / 2 : 0x90 + i / 2));
    // A control byte with the top bit set repeats the next byte as often as its low seven bits
    // say; otherwise it counts the literal bytes that follow. Both counts end at 127, so 300 equal
    // bytes become 127 + 127 + 46 (FF, FF, AE). With 128 equal bytes, the one left over is written
    // as a literal: FF 07, then 01 07.
    const struct {
        const char *name;
        QByteArray input;
        QByteArray expected;
    } cases[] = {
        {"run, literal, run", hex("414141424343"), hex("834101428243")},
        {"300 equal bytes", QByteArray(300, 0x5A), hex("FF5AFF5AAE5A")},
        {"no two neighbours equal", hex("41424142"), hex("0441424142")},
        {"single byte", hex("41"), hex("0141")},
        {"literal stops where a run starts", hex("414242"), hex("01418242")},
        {"128 equal bytes", QByteArray(128, 0x07), hex("FF070107")},
        {"130 distinct", distinct130, hex("7F") + distinct130.left(127) + hex("03") + distinct130.mid(127)},
        // Runs measured in words: a mismatch inside a word, runs ending the input, a run of
        // exactly one word and one of a word plus one.
        {"run ends inside a word", QByteArray(11, 0x22) + hex("23") + QByteArray(10, 0x44), hex("8B2201238A44")},
        {"run of 17 ends the input", QByteArray(17, 0x22), hex("9122")},
        {"run of 9 then another byte", QByteArray(9, 0x33) + hex("34"), hex("89330134")},
        {"run of 8 after a literal", hex("01") + QByteArray(8, 0x00), hex("01018800")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress(c.input).toHex(' '), c.expected.toHex(' '));
    }
}

TEST(RleCodecTest, CompressOfNothingIsEmpty)
{
    std::unique_ptr<uint8_t[]> output;
    // The input pointer is null here, so the length has to be tested before anything is read.
    EXPECT_EQ(rleCompress(nullptr, 0, output), 0);
}

TEST(RleCodecTest, DecompressStopsAtTheCapacityAndAtTheEndOfInput)
{
    // Output ends at whichever limit comes first. 85 41 asks for five bytes but gets three when
    // the capacity is 3, and 05 41 42 promises five literals but delivers the two present. A run
    // without its value byte yields nothing. A zero-length literal takes up only its control byte,
    // and decoding goes on behind it.
    const struct {
        const char *name;
        QByteArray input;
        int capacity;
        QByteArray expected;
    } cases[] = {
        {"run cut by the capacity", hex("8541"), 3, hex("414141")},
        {"one byte of input", hex("85"), 10, QByteArray()},
        {"literal cut by the end of input", hex("054142"), 10, hex("4142")},
        {"literal cut by the capacity", hex("03414243"), 2, hex("4142")},
        {"zero-length literal", hex("00028182"), 10, hex("8182")},
        {"run then literal", hex("83410242438144"), 10, hex("414141424344")},
        {"no capacity", hex("8541"), 0, QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Four guard bytes follow the usable part. They also give the case without capacity a real
        // buffer to point to.
        std::vector<char> output(static_cast<size_t>(c.capacity) + 4, '\x77');
        const int32_t written =
            rleDecompress(c.input.constData(), static_cast<int32_t>(c.input.size()), output.data(), c.capacity);
        // Has to be fatal: written is the length of the copy made on the next line.
        ASSERT_EQ(written, c.expected.size());
        EXPECT_EQ(QByteArray(output.data(), written), c.expected);
        // Nothing beyond the capacity is touched.
        for (size_t i = static_cast<size_t>(c.capacity); i < output.size(); ++i)
            EXPECT_EQ(output[i], '\x77');
    }
}

TEST(RleCodecTest, RoundTripRestoresTheBytes)
{
    for (const int size : {1, 2, 127, 128, 1024, 100000}) {
        SCOPED_TRACE(size);
        const QByteArray input = mixedBytes(size, static_cast<uint32_t>(size));
        const QByteArray packed = compress(input);
        ASSERT_FALSE(packed.isEmpty());
        QByteArray output(size, '\0');
        // The capacity is exactly the original size, so a decoder that stops early shows up in the
        // returned count and one that asks for more room has none.
        EXPECT_EQ(rleDecompress(packed.constData(), static_cast<int32_t>(packed.size()), output.data(), size), size);
        EXPECT_EQ(output, input);
    }
}

// The encoder works on marks made window by window (32,768 positions) and read 64 at a time:
// its output must equal the byte-at-a-time encoder's on every kind of input, in particular on
// runs and literals that cross a word or a window, at the 127-byte limits and at the input's end.
QByteArray compressPlain(const QByteArray &input)
{
    std::unique_ptr<uint8_t[]> output;
    const int32_t length = rleCompressPlain(input.constData(), static_cast<int32_t>(input.size()), output);
    return length == 0 ? QByteArray() : QByteArray(reinterpret_cast<const char *>(output.get()), length);
}

// Runs of random lengths (1 to maxRun) of random bytes drawn from a small alphabet, so that
// neighbouring runs sometimes share their byte.
QByteArray randomRuns(int count, uint32_t seed, int maxRun, int alphabet)
{
    QByteArray bytes;
    bytes.reserve(count);
    uint32_t state = seed;
    auto next = [&state]() {
        // Needs maxRun and alphabet of at least 1, since both are used as divisors below.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (bytes.size() < count) {
        // maxRun limits a single draw, not the final run: when two draws in a row pick the same
        // byte, their runs join. With maxRun 1 and alphabet 256 the result is almost pure literal.
        const int length = static_cast<int>(next() % uint32_t(maxRun)) + 1;
        const char value = static_cast<char>(next() % uint32_t(alphabet));
        for (int i = 0; i < length && bytes.size() < count; ++i)
            bytes.append(value);
    }
    return bytes;
}

TEST(RleCodecTest, FastEncoderMatchesThePlainEncoder)
{
    std::vector<std::pair<std::string, QByteArray>> inputs;
    // Each size from 1 to 300 has its own seed, so short inputs end at many different points
    // within runs and literals.
    for (int size = 1; size <= 300; ++size)
        inputs.emplace_back("short " + std::to_string(size), randomRuns(size, uint32_t(size), 4, 3));
    // The pairs go from nearly all literal (1, 256) to runs well beyond the 127 limit (300, 4).
    // Each maxRun occurs once, so the trace name built from size and maxRun points to a single
    // input.
    const struct {
        int maxRun;
        int alphabet;
    } kinds[] = {{1, 256}, {2, 2}, {3, 4}, {9, 5}, {70, 3}, {130, 2}, {300, 4}};
    // One below, at and above the window size come first, then sizes that leave a short second
    // window. The last size, 200001, needs seven windows.
    for (const int size : {32767, 32768, 32769, 32768 + 255, 32768 + 256, 32768 + 257, 65536 + 3, 200001})
        for (const auto &kind : kinds)
            inputs.emplace_back("size " + std::to_string(size) + " runs " + std::to_string(kind.maxRun),
                                randomRuns(size, uint32_t(size + kind.maxRun), kind.maxRun, kind.alphabet));
    // The worst case: one literal byte before each run of two.
    QByteArray worst;
    // Each group of three bytes encodes to four: 01 v 82 w. The 9,000 input bytes therefore grow
    // to 12,000, which strains the output bound. Even and odd values alternate, so neighbouring
    // groups cannot merge.
    for (int i = 0; i < 3000; ++i) {
        worst.append(static_cast<char>(i * 2));
        worst.append(2, static_cast<char>(i * 2 + 1));
    }
    inputs.emplace_back("literal of one before runs of two", worst);
    // Runs and literals that straddle the first window's end, each at every offset near it.
    for (int offset = -130; offset <= 130; offset += 13) {
        // At offset -130 the run of 300 covers positions 32638 to 32937 and so crosses the
        // boundary. At offset 0 it begins exactly on it, and from there on it begins in the second
        // window.
        QByteArray run = randomRuns(32768 + offset, 7, 1, 256);
        run.append(QByteArray(300, '\x42'));
        inputs.emplace_back("run across the window, offset " + std::to_string(offset), run);
        QByteArray literal(32768 + offset, '\x11');
        literal.append(randomRuns(400, 9, 1, 256));
        inputs.emplace_back("literal across the window, offset " + std::to_string(offset), literal);
    }
    // Sizes around one and two full runs of 127: 254 fits two control bytes exactly, while 255
    // leaves a single byte over.
    for (const int length : {126, 127, 128, 254, 255, 256})
        inputs.emplace_back("flat " + std::to_string(length), QByteArray(length, '\0'));
    // Long literals (no two neighbours equal) broken by a run at every offset of a 64-byte word,
    // and a single byte left over from a run opening a literal there.
    for (int offset = 0; offset <= 140; ++offset) {
        QByteArray bytes;
        // Neighbours differ by 7, also where the value wraps at 256, so there is no run before the
        // one added below. It starts at position 200 + offset, and 141 consecutive starts cover
        // each place in a 64-position word at least twice.
        for (int i = 0; i < 200 + offset; ++i)
            bytes.append(static_cast<char>(i * 7 + 1));
        // A run of two is the shortest that breaks a literal. One of 128 fills a control byte with
        // 127 and leaves one byte, which then opens the literal that follows.
        bytes.append(offset % 3 == 0 ? 2 : 128, '\x5A');
        for (int i = 0; i < 300; ++i)
            bytes.append(static_cast<char>(i * 7 + 3));
        inputs.emplace_back("literal broken at offset " + std::to_string(offset), bytes);
    }
    for (const auto &[name, input] : inputs) {
        SCOPED_TRACE(name);
        const QByteArray expected = compressPlain(input);
        // Guards the comparison: if both encoders returned nothing, the results would be equal and
        // the test would pass.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(compress(input), expected);
        // Into a buffer of exactly the promised bound: the sanitizer catches any byte beyond it.
        std::vector<uint8_t> exact(static_cast<size_t>(rleCompressBound(static_cast<int32_t>(input.size()))));
        // Unlike rleCompress, this form allocates nothing: the caller brings a buffer of at least
        // rleCompressBound bytes.
        const int32_t length = rleCompressTo(input.constData(), static_cast<int32_t>(input.size()), exact.data());
        ASSERT_EQ(length, expected.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(exact.data()), length), expected);
    }
}

// --- block-compressed files -------------------------------------------------------------------

class CompressedFileTest : public TextTableScope {
protected:
    void SetUp() override
    {
        TextTableScope::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // in a directory that was not created.
        ASSERT_TRUE(dir.isValid());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Reads through a handle of its own, so it sees only what a writer has already passed on to
    // the file. It uses EXPECT because ASSERT macros cannot be used in a function that returns a
    // value; a failed open yields an empty array.
    static QByteArray contentOf(const QString &fileName)
    {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Removes the directory and the files in it when the fixture is destroyed, which is after the
    // readers and writers local to a test are gone.
    QTemporaryDir dir;
};

TEST_F(CompressedFileTest, WriterProducesTheBlocksWrittenByHand)
{
    // Ten bytes through 4-byte blocks: three blocks of 4, 4 and 2 raw bytes, the last one written
    // when the writer goes away.
    {
        TCompressedFileWriter writer(4);
        ASSERT_TRUE(writer.openFile(path("blocks.dat"), true));
        ASSERT_TRUE(writer.write(hex("41414141424344454646").constData(), 10));
        EXPECT_EQ(writer.getPosition(), 11 + 14); // two blocks out, two bytes still buffered
    }
    // A packed block is a flag byte 01, the raw size, the packed size, and the packed bytes, with
    // sizes as 32-bit little-endian numbers. The first takes 1 + 4 + 4 + 2 = 11 bytes and the
    // second 14, which are the numbers checked above. The second stays packed although its five
    // bytes exceed the four raw ones.
    const QByteArray expected = hex("01"
                                    "04000000"
                                    "02000000"
                                    "8441"
                                    "01"
                                    "04000000"
                                    "05000000"
                                    "0442434445"
                                    "01"
                                    "02000000"
                                    "02000000"
                                    "8246");
    EXPECT_EQ(contentOf(path("blocks.dat")).toHex(' '), expected.toHex(' '));
}

TEST_F(CompressedFileTest, ReaderDecodesRawAndPackedBlocksWrittenByHand)
{
    QBuffer stream;
    // A raw block has flag 00 and no packed size: its bytes follow the raw size directly. The
    // blocks hold 3 and 5 bytes, both below the reader's 8, so its block size is an upper limit
    // and need not match.
    stream.setData(hex("00"
                       "03000000"
                       "616263"
                       "01"
                       "05000000"
                       "02000000"
                       "857A"));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));

    TCompressedFileReader reader(8);
    reader.attachStream(&stream, true);
    char first[2];
    ASSERT_TRUE(reader.read(first, 2));
    EXPECT_EQ(QByteArray(first, 2), QByteArray("ab"));
    char rest[6];
    ASSERT_TRUE(reader.read(rest, 6)); // crosses from the raw block into the packed one
    EXPECT_EQ(QByteArray(rest, 6), QByteArray("czzzzz"));

    // The eight decoded bytes are used up and no further header follows, so even one more byte is
    // an error.
    char more;
    EXPECT_FALSE(reader.read(&more, 1));
    expectText(reader.getLatestErrorMessage(), keyUnexpectedEOF);
}

TEST_F(CompressedFileTest, SequencesAppendedAfterSeekToEndReadBackFromTheirPositions)
{
    const QByteArray first = mixedBytes(5500, 1);
    const QByteArray second = mixedBytes(2300, 2);
    int32_t secondStart = -1;
    {
        TCompressedFileWriter writer(1000);
        ASSERT_TRUE(writer.openFile(path("undo.dat"), true));
        // The two writes total 5,500 bytes: five full blocks go out and 500 bytes stay buffered
        // until seekToEnd.
        ASSERT_TRUE(writer.write(first.constData(), 700));
        ASSERT_TRUE(writer.write(first.constData() + 700, 4800));
        ASSERT_TRUE(writer.seekToEnd());
        secondStart = writer.getPosition();
        // The writer still has the file open, so the sizes agree only if seekToEnd wrote out the
        // short last block before moving.
        EXPECT_EQ(secondStart, contentOf(path("undo.dat")).size());
    }
    {
        // A later writer opens the existing file and appends.
        TCompressedFileWriter writer(1000);
        // Passing false keeps the existing contents, so the position after seekToEnd must match
        // the one noted by the first writer.
        ASSERT_TRUE(writer.openFile(path("undo.dat"), false));
        ASSERT_TRUE(writer.seekToEnd());
        EXPECT_EQ(writer.getPosition(), secondStart);
        ASSERT_TRUE(writer.write(second.constData(), static_cast<int32_t>(second.size())));
        ASSERT_TRUE(writer.flush());
    }

    TCompressedFileReader reader(1000);
    ASSERT_TRUE(reader.openFile(path("undo.dat")));
    // seek takes a position in the compressed file, and it must be where a block starts, as
    // secondStart is. skip, used further down, counts decoded bytes instead.
    ASSERT_TRUE(reader.seek(secondStart));
    QByteArray back(second.size(), '\0');
    ASSERT_TRUE(reader.read(back.data(), static_cast<int32_t>(back.size())));
    EXPECT_EQ(back, second);

    TCompressedFileReader fromStart(1000);
    ASSERT_TRUE(fromStart.openFile(path("undo.dat")));
    ASSERT_TRUE(fromStart.skip(100));
    // These 5,400 bytes end exactly where the first sequence does, with its short 500-byte block,
    // so nothing of the second one is read.
    QByteArray tail(first.size() - 100, '\0');
    ASSERT_TRUE(fromStart.read(tail.data(), static_cast<int32_t>(tail.size())));
    EXPECT_EQ(tail, first.mid(100));
}

TEST_F(CompressedFileTest, RoundTripThroughAMemoryStream)
{
    // Several full blocks and a last short one.
    const QByteArray data = mixedBytes(300000, 7) + QByteArray(50000, 0x00);
    QBuffer stream;
    ASSERT_TRUE(stream.open(QIODevice::ReadWrite));
    {
        TCompressedFileWriter writer(128000);
        writer.attachStream(&stream);
        ASSERT_TRUE(writer.write(data.constData(), static_cast<int32_t>(data.size())));
        ASSERT_TRUE(writer.flush());
    }
    EXPECT_TRUE(stream.isOpen()); // an attached stream is not the writer's to close

    TCompressedFileReader reader(128000);
    // The writer left the stream at its end and nothing here rewinds it, so attaching has to bring
    // it back to the first block.
    reader.attachStream(&stream, true);
    QByteArray back(data.size(), '\0');
    ASSERT_TRUE(reader.read(back.data(), static_cast<int32_t>(back.size())));
    EXPECT_EQ(back, data);
}

// Whole blocks handed over at once are encoded in place; the stream must be the one that writing
// the same bytes in small pieces gives, whatever the buffer held before.
TEST_F(CompressedFileTest, LargeWritesGiveTheBlocksOfSmallWrites)
{
    const QByteArray data = randomRuns(10 * 1000 + 357, 21, 12, 5);
    const auto streamOf = [&data](const std::vector<int> &pieces) {
        // Declared before the writer so that it is destroyed after it: a writer that goes away may
        // still put out buffered bytes.
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        TCompressedFileWriter writer(1000);
        writer.attachStream(&stream);
        int offset = 0;
        for (const int piece : pieces) {
            EXPECT_TRUE(writer.write(data.constData() + offset, piece));
            offset += piece;
        }
        EXPECT_TRUE(writer.write(data.constData() + offset, int32_t(data.size()) - offset));
        // The return value is copied before the writer is destroyed, so without this flush the
        // last 357 bytes would be missing from it.
        EXPECT_TRUE(writer.flush());
        return stream.data();
    };
    // 100 pieces of 37 bytes make 3,700, which leaves 700 bytes buffered when the remaining 6,657
    // arrive in one call.
    std::vector<int> rows(100, 37);
    const QByteArray expected = streamOf(rows);
    EXPECT_EQ(streamOf({}), expected);                 // all at once
    EXPECT_EQ(streamOf({1000, 3000}), expected);       // block-sized pieces
    // After these pieces the buffer holds 5, 4, 5 and 5 bytes, so it is never empty when the next
    // piece arrives.
    EXPECT_EQ(streamOf({5, 2999, 1, 4000}), expected); // pieces over a partly filled buffer
}

TEST_F(CompressedFileTest, ReaderWithASmallerBlockSizeRejectsTheFirstFullBlock)
{
    const QByteArray data = mixedBytes(1500000, 3);
    {
        TCompressedFileWriter writer(1000000);
        ASSERT_TRUE(writer.openFile(path("big.dat"), true));
        ASSERT_TRUE(writer.write(data.constData(), static_cast<int32_t>(data.size())));
    }
    // The file does not record the writer's block size. The reader can notice the difference only
    // from the first header, whose raw size of 1,000,000 exceeds its own 1,000.
    TCompressedFileReader reader(1000);
    ASSERT_TRUE(reader.openFile(path("big.dat")));
    char byte;
    EXPECT_FALSE(reader.read(&byte, 1));
    expectText(reader.getLatestErrorMessage(), keyMismatch);
}

TEST_F(CompressedFileTest, DamagedBlocksAreErrorsNeverStaleBytes)
{
    // Sizes are signed: FFFFFFFF is -1 and FEFFFFFF is -2, while FFFFFF7F is 2,147,483,647 with
    // only two bytes behind it. The raw size of 9 comes with all nine bytes, so only the limit of
    // 8 can reject it. Packed data 82 41 gives two bytes where five are promised, and a lone 41
    // announces 65 literals but holds none.
    const struct {
        const char *name;
        QByteArray damaged;
        QString key;
    } cases[] = {
        {"no block at all", QByteArray(), keyUnexpectedEOF},
        {"header cut short", hex("010400"), keyUnexpectedEOF},
        {"raw size beyond the block size", hex("0009000000") + QByteArray(9, 'x'), keyMismatch},
        {"packed size missing", hex("010400000002"), keyUnexpectedEOF},
        {"packed data cut short", hex("01040000000300000084"), keyUnexpectedEOF},
        {"packed data decodes short", hex("0105000000020000008241"), keyDecompressionFailed},
        {"packed data decodes to nothing", hex("01030000000100000041"), keyDecompressionFailed},
        {"raw data cut short", hex("00050000004142"), keyUnexpectedEOF},
        {"negative raw size", hex("00FFFFFFFF41"), keyDecompressionFailed},
        {"negative packed size", hex("0104000000FEFFFFFF8441"), keyDecompressionFailed},
        {"packed size beyond the stream", hex("0104000000FFFFFF7F8441"), keyUnexpectedEOF},
    };
    // A good 8-byte block first, so that a failure could only hand back its bytes again.
    const QByteArray good = hex("0108000000020000008855");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer stream;
        stream.setData(good + c.damaged);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        TCompressedFileReader reader(8);
        reader.attachStream(&stream, true);

        QByteArray back(8, '\0');
        // Uses up the good block exactly, so the next read has to load the damaged one.
        ASSERT_TRUE(reader.read(back.data(), 8));
        EXPECT_EQ(back, QByteArray(8, 0x55));

        char probe[4] = {};
        EXPECT_FALSE(reader.read(probe, 4));
        expectText(reader.getLatestErrorMessage(), c.key);
        // Asking again fails again instead of delivering what the buffer held before.
        EXPECT_FALSE(reader.read(probe, 1));
    }
}

TEST_F(CompressedFileTest, SkipPastTheEndFailsWithUnexpectedEnd)
{
    QBuffer stream;
    stream.setData(hex("0103000000020000008341"));
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    TCompressedFileReader reader(100);
    reader.attachStream(&stream, true);
    // The only block decodes to three bytes, so the fourth is missing.
    EXPECT_FALSE(reader.skip(4));
    expectText(reader.getLatestErrorMessage(), keyUnexpectedEOF);
}

TEST_F(CompressedFileTest, OperationsWithoutAStreamFail)
{
    TCompressedFileWriter writer(16);
    // Three bytes would fit into the 16-byte buffer, so the stream must be checked before anything
    // is buffered. The flush below relies on that as well.
    EXPECT_FALSE(writer.write("abc", 3));
    expectText(writer.getLatestErrorMessage(), keyFileNotOpened);
    EXPECT_FALSE(writer.seek(0));
    expectText(writer.getLatestErrorMessage(), keyFileNotOpened);
    EXPECT_FALSE(writer.seekToEnd());
    expectText(writer.getLatestErrorMessage(), keyFileNotOpened);
    EXPECT_TRUE(writer.flush()); // nothing buffered, nothing to do
    EXPECT_EQ(writer.getPosition(), 0);

    TCompressedFileReader reader(16);
    char byte;
    EXPECT_FALSE(reader.read(&byte, 1));
    expectText(reader.getLatestErrorMessage(), keyFileNotOpened);
    EXPECT_FALSE(reader.seek(0));
    expectText(reader.getLatestErrorMessage(), keyFileNotOpened);
}

TEST_F(CompressedFileTest, OpeningFailuresAreReported)
{
    TCompressedFileWriter writer(16);
    EXPECT_FALSE(writer.openFile(path("missing.dat"), false)); // not erased: the file must exist
    EXPECT_FALSE(writer.getLatestErrorMessage().isEmpty());
    // The failed open must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(path("missing.dat")));
    // Erasing may create a file but not the folders that lead to it.
    EXPECT_FALSE(writer.openFile(path("no/such/folder/x.dat"), true));
    EXPECT_FALSE(writer.getLatestErrorMessage().isEmpty());
    EXPECT_FALSE(writer.write("a", 1)); // the failed open left no stream
    expectText(writer.getLatestErrorMessage(), keyFileNotOpened);

    TCompressedFileReader reader(16);
    EXPECT_FALSE(reader.openFile(path("missing.dat")));
    EXPECT_FALSE(reader.getLatestErrorMessage().isEmpty());
}

TEST_F(CompressedFileTest, FailedFlushDropsTheBlockAndReports)
{
    QBuffer readOnly;
    readOnly.setData(QByteArray());
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    TCompressedFileWriter writer(4);
    writer.attachStream(&readOnly);
    // A block goes out within the write that fills it, so the error shows here and not at the next
    // flush.
    EXPECT_FALSE(writer.write("abcd", 4)); // the full block cannot be written
    EXPECT_FALSE(writer.getLatestErrorMessage().isEmpty());
    EXPECT_TRUE(writer.flush()); // the failed block was dropped
}

TEST_F(CompressedFileTest, ReopeningTheReaderForgetsTheBlockOfTheOldFile)
{
    {
        TCompressedFileWriter writer(16);
        ASSERT_TRUE(writer.openFile(path("a.dat"), true));
        ASSERT_TRUE(writer.write("aaaaaaaa", 8));
        ASSERT_TRUE(writer.openFile(path("b.dat"), true)); // drops the unwritten bytes of a.dat
        ASSERT_TRUE(writer.write("bbbbbbbb", 8));
    }
    // Opening with erase created a.dat, but its eight bytes were less than a block and were never
    // written.
    EXPECT_EQ(contentOf(path("a.dat")).size(), 0);

    TCompressedFileReader reader(16);
    ASSERT_TRUE(reader.openFile(path("b.dat")));
    char bytes[4];
    ASSERT_TRUE(reader.read(bytes, 4)); // loads the whole 8-byte block
    ASSERT_TRUE(reader.openFile(path("a.dat")));
    // Four bytes of b.dat were still undelivered in the buffer. Had opening a.dat kept them, this
    // read would succeed with the wrong file's data.
    EXPECT_FALSE(reader.read(bytes, 4));
    expectText(reader.getLatestErrorMessage(), keyUnexpectedEOF);
}

} // namespace
