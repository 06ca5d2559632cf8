/*
 * Checks the chunk file writer and reader against exact bytes on disk. Each chunk is a four-byte
 * name, a four-byte little-endian length that counts these eight bytes too, then the data. A
 * creator object supplies the data: the writer keeps asking it for pieces until it gets zero bytes
 * or an error, then leaves the chunk's position and length in that object. The tests write into a
 * temporary folder and compare raw bytes, or build files by hand and read them back, so that
 * writer and reader are also checked independently of each other. Further tests cover errors,
 * damaged files and the 32-bit size limit.
 */
#include "core/ChunkFile.h"

#include "core/TextTable.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <limits>
#include <vector>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The values repeat after 253 bytes, which does not divide the 128000-byte pieces the writer uses,
// so a lost, repeated or swapped piece shows up as a difference. The salt sets the first value: a
// salt of 1 gives 1, 14, 27 and so on, which keeps blocks within a test distinct.
QByteArray patternBytes(int count, int salt)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 13 + salt) % 253);
    return bytes;
}

// Remembers the size of every piece it hands out.
class RecordingChunkCreator : public TMemoryBasedChunkCreator {
public:
    TChunkFileError getData(void *bytes, int32_t maxLength, int32_t &numBytes) override
    {
        // The base class sets numBytes, so it can be recorded only after this call. The closing
        // call that delivers 0 bytes is recorded as well.
        const TChunkFileError error = TMemoryBasedChunkCreator::getData(bytes, maxLength, numBytes);
        pieces.push_back(numBytes);
        return error;
    }
    std::vector<int32_t> pieces;
};

// Hands out its header, then fails the way a file-based supplier does when its file is gone.
class FailingChunkCreator : public TChunkCreator {
public:
    TChunkFileError getData(void *bytes, int32_t maxLength, int32_t &numBytes) override
    {
        // The base class delivers the header bytes and reports through numBytes how many it gave.
        // Once that is zero the header is used up, and the next request gets the error instead of
        // a normal end.
        TChunkCreator::getData(bytes, maxLength, numBytes);
        if (numBytes > 0)
            return TChunkFileError();
        return TChunkFileError{ECF_COULD_NOT_OPEN_FILE, QStringLiteral("brush.png")};
    }
};

class ChunkFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The error text tests look up messages in this table, so it has to be filled before a
        // test body runs. A failed assertion on the folder below keeps the body from running, but
        // TearDown still releases the table.
        initializeTextTable();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { finalizeTextTable(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Opening with WriteOnly empties an existing file, so a test can reuse one name for several
    // contents. The file is closed when the function returns, so a reader opened afterwards sees
    // all the bytes. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString makeFile(const QString &name, const QByteArray &content) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path(name);
    }

    static QByteArray contentOf(const QString &fileName)
    {
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The reader reports the file name as the information of a read error, so tests compare both
    // the code and the name.
    static TChunkFileError readError(const QString &fileName)
    {
        return TChunkFileError{ECF_COULD_NOT_READ_FILE, fileName};
    }

    // GoogleTest builds a new fixture for each test, so tests never see each other's files. The
    // folder and its contents are removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(ChunkFileTest, MemoryChunkIsWrittenAsDefined)
{
    const QByteArray palette = patternBytes(1024, 1);
    const QByteArray layer = hex("0102");
    TMemoryBasedChunkCreator paletteChunk;
    // The creator is given a pointer into the array, so the array is kept alive until the chunk
    // has been written.
    paletteChunk.setDataPointer(palette.constData(), 1024);
    TMemoryBasedChunkCreator layerChunk;
    layerChunk.setDataPointer(layer.constData(), 2);
    // Position -1 and length 0 mean that the chunk has not been written yet; writeChunk replaces
    // both.
    EXPECT_EQ(paletteChunk.getPosition(), -1);
    EXPECT_EQ(paletteChunk.getLength(), 0);

    TChunkFileCreator creator;
    ASSERT_EQ(creator.openFile(path("a.chk")), TChunkFileError());
    EXPECT_EQ(creator.writeChunk("RGB8", paletteChunk), TChunkFileError());
    EXPECT_EQ(creator.writeChunk("LAYR", layerChunk), TChunkFileError());
    // Each chunk takes 8 bytes more than its data: 1024 + 8 = 1032 and 2 + 8 = 10. The second
    // chunk therefore starts at 1032, with no padding between them.
    EXPECT_EQ(creator.getCurrentPosition(), 1032 + 10);
    creator.closeFile();

    EXPECT_EQ(paletteChunk.getPosition(), 0);
    EXPECT_EQ(paletteChunk.getLength(), 1032);
    EXPECT_EQ(layerChunk.getPosition(), 1032);
    EXPECT_EQ(layerChunk.getLength(), 10);
    // The length 1032 is 0x0408, stored with the lowest byte first as 08 04 00 00.
    const QByteArray expected = QByteArray("RGB8") + hex("08040000") + palette + QByteArray("LAYR") +
                                hex("0A000000") + hex("0102");
    EXPECT_EQ(contentOf(path("a.chk")), expected);
}

TEST_F(ChunkFileTest, HeaderBytesComeFirstAndDataMovesInPiecesOfTheBuffer)
{
    const QByteArray header = patternBytes(14, 2);
    const QByteArray data = patternBytes(300000, 3);
    RecordingChunkCreator chunk;
    // These 14 bytes are the creator's own leading data, not the chunk's name and length. They
    // follow those two fields in the file and count towards the length.
    chunk.setHeaderDataPointer(header.constData(), 14);
    chunk.setDataPointer(data.constData(), 300000);

    TChunkFileCreator creator;
    ASSERT_EQ(creator.openFile(path("b.chk")), TChunkFileError());
    EXPECT_EQ(creator.writeChunk("BRSH", chunk), TChunkFileError());
    creator.closeFile();

    // The header bytes form a piece of their own and are not merged with the data. The 300000 data
    // bytes then split into 128000 + 128000 + 44000, and the final 0 tells the writer to stop.
    EXPECT_EQ(chunk.pieces, (std::vector<int32_t>{14, 128000, 128000, 44000, 0}));
    // 8 for name and length, 14 header bytes and 300000 data bytes make 300022, which is
    // 0x000493F6 and appears below as F6 93 04 00.
    EXPECT_EQ(chunk.getLength(), 300022);
    EXPECT_EQ(contentOf(path("b.chk")), QByteArray("BRSH") + hex("F6930400") + header + data);
}

TEST_F(ChunkFileTest, ReaderWalksChunksWrittenByHand)
{
    // Three chunks of 12, 8 and 10 bytes make the 30 bytes expected below. Building them without
    // the writer means that an error shared by writer and reader cannot hide here.
    const QString name =
        makeFile("hand.chk", QByteArray("ABCD") + hex("0C000000") + hex("01020304") + QByteArray("EFGH") + hex("08000000") +
                                 QByteArray("IJKL") + hex("0A000000") + hex("AABB"));
    TChunkFileReader reader;
    ASSERT_EQ(reader.openFile(name), TChunkFileError());
    EXPECT_EQ(reader.getFileSize(), 30);

    QByteArray chunkName;
    int32_t length = 0;
    // Peeking returns the name but leaves the position at 0, so the getChunkName call after it
    // reads the same four bytes again.
    ASSERT_EQ(reader.peekChunkName(chunkName), TChunkFileError());
    EXPECT_EQ(chunkName, QByteArray("ABCD"));
    EXPECT_EQ(reader.getCurrentPosition(), 0);
    ASSERT_EQ(reader.getChunkName(chunkName), TChunkFileError());
    EXPECT_EQ(chunkName, QByteArray("ABCD"));
    EXPECT_EQ(reader.getCurrentPosition(), 4);
    ASSERT_EQ(reader.getChunkLength(length), TChunkFileError());
    EXPECT_EQ(length, 12);
    char data[4];
    ASSERT_EQ(reader.getData(data, 4), TChunkFileError());
    EXPECT_EQ(QByteArray(data, 4), hex("01020304"));

    ASSERT_EQ(reader.getChunkName(chunkName), TChunkFileError());
    EXPECT_EQ(chunkName, QByteArray("EFGH"));
    ASSERT_EQ(reader.getChunkLength(length), TChunkFileError());
    EXPECT_EQ(length, 8); // a chunk without data

    // Skip the last chunk's data by position.
    const int32_t start = reader.getCurrentPosition();
    // The start position was taken before the name is read because the length covers name and
    // length field as well. Here start is 20 and length 10, so start + length is 30, the end of
    // the file. Adding the length to the position after the two reads would overshoot by 8.
    ASSERT_EQ(reader.getChunkName(chunkName), TChunkFileError());
    ASSERT_EQ(reader.getChunkLength(length), TChunkFileError());
    EXPECT_EQ(reader.setCurrentPosition(start + length), TChunkFileError());
    EXPECT_EQ(reader.getCurrentPosition(), reader.getFileSize());
}

TEST_F(ChunkFileTest, RoundTripOfSeveralChunks)
{
    // The sizes cover special cases: an empty chunk between others, which must not upset the one
    // after it, and 130000 bytes, which exceed one 128000-byte piece.
    const std::vector<std::pair<QByteArray, QByteArray>> chunks = {
        {"SELE", patternBytes(5000, 4)}, {"LAYR", patternBytes(260, 5)}, {"CFRM", QByteArray()},
        {"RGB8", patternBytes(1024, 6)}, {"TMAP", patternBytes(130000, 7)}};
    {
        // The creator lives only in this block and is not closed explicitly; leaving the block
        // destroys it before the reader opens the same file.
        TChunkFileCreator creator;
        ASSERT_EQ(creator.openFile(path("r.chk")), TChunkFileError());
        for (const auto &[name, data] : chunks) {
            TMemoryBasedChunkCreator chunk;
            chunk.setDataPointer(data.constData(), static_cast<int32_t>(data.size()));
            ASSERT_EQ(creator.writeChunk(name, chunk), TChunkFileError());
        }
    }

    TChunkFileReader reader;
    ASSERT_EQ(reader.openFile(path("r.chk")), TChunkFileError());
    size_t index = 0;
    while (reader.getCurrentPosition() < reader.getFileSize()) {
        // Guards the index used below: if the reader found more chunks than were written, the test
        // stops here instead of reading past the vector.
        ASSERT_LT(index, chunks.size());
        QByteArray name;
        int32_t length = 0;
        ASSERT_EQ(reader.getChunkName(name), TChunkFileError());
        ASSERT_EQ(reader.getChunkLength(length), TChunkFileError());
        // The stored length includes the 8 bytes already read as name and length. For the empty
        // chunk this leaves 0 bytes, and reading 0 bytes has to succeed.
        QByteArray data(length - 8, '\0');
        ASSERT_EQ(reader.getData(data.data(), length - 8), TChunkFileError());
        EXPECT_EQ(name, chunks[index].first);
        EXPECT_EQ(data, chunks[index].second);
        ++index;
    }
    // Catches a walk that ended early, which the checks inside the loop cannot notice.
    EXPECT_EQ(index, chunks.size());
}

TEST_F(ChunkFileTest, WrongChunkNameWritesNothing)
{
    const QByteArray data = patternBytes(16, 8);
    TMemoryBasedChunkCreator chunk;
    chunk.setDataPointer(data.constData(), 16);
    TChunkFileCreator creator;
    ASSERT_EQ(creator.openFile(path("n.chk")), TChunkFileError());
    // A valid chunk comes first, 8 + 16 = 24 bytes, so that the rejected ones can be seen to leave
    // both the position and the existing content alone.
    ASSERT_EQ(creator.writeChunk("GOOD", chunk), TChunkFileError());
    for (const char *name : {"RGB", "RGB88", ""}) {
        SCOPED_TRACE(name);
        // The rejected name travels in the error as its information. The name is refused before
        // anything is written, since the position is still 24 afterwards.
        EXPECT_EQ(creator.writeChunk(name, chunk), (TChunkFileError{ECF_WRONG_CHUNK_NAME, QString::fromLatin1(name)}));
        EXPECT_EQ(creator.getCurrentPosition(), 24);
    }
    creator.closeFile();
    EXPECT_EQ(contentOf(path("n.chk")).size(), 24);
}

TEST_F(ChunkFileTest, SupplierErrorEndsTheChunk)
{
    const QByteArray header = hex("0102");
    FailingChunkCreator chunk;
    chunk.setHeaderDataPointer(header.constData(), 2);
    TChunkFileCreator creator;
    ASSERT_EQ(creator.openFile(path("f.chk")), TChunkFileError());
    // The supplier delivers its two header bytes before it fails, so the error arrives in the
    // middle of a chunk. writeChunk hands it on unchanged, with the supplier's file name and not
    // that of the chunk file.
    EXPECT_EQ(creator.writeChunk("BRSH", chunk), (TChunkFileError{ECF_COULD_NOT_OPEN_FILE, QStringLiteral("brush.png")}));
}

TEST_F(ChunkFileTest, OperationsWithoutAFile)
{
    TMemoryBasedChunkCreator chunk;
    TChunkFileCreator creator;
    // Without an open file a position is -1 and a size is 0, while operations that need the file
    // return ECF_FILE_NOT_OPENED. Closing is the exception: it succeeds with nothing to close.
    EXPECT_EQ(creator.getCurrentPosition(), -1);
    EXPECT_EQ(creator.writeChunk("RGB8", chunk).code, ECF_FILE_NOT_OPENED);
    EXPECT_EQ(creator.setCurrentPosition(0).code, ECF_FILE_NOT_OPENED);
    EXPECT_EQ(creator.closeFile(), TChunkFileError());

    TChunkFileReader reader;
    EXPECT_EQ(reader.getCurrentPosition(), -1);
    EXPECT_EQ(reader.getFileSize(), 0);
    char bytes[4];
    EXPECT_EQ(reader.getData(bytes, 4).code, ECF_FILE_NOT_OPENED);
    QByteArray name;
    EXPECT_EQ(reader.getChunkName(name).code, ECF_FILE_NOT_OPENED);
    EXPECT_EQ(reader.setCurrentPosition(0).code, ECF_FILE_NOT_OPENED);
}

TEST_F(ChunkFileTest, OpenFailuresNameTheFile)
{
    const QString missingFolder = path("no/such/folder/x.chk");
    TChunkFileCreator creator;
    EXPECT_EQ(creator.openFile(missingFolder), (TChunkFileError{ECF_COULD_NOT_OPEN_FILE, missingFolder}));
    // After a failed open the object behaves as if no open had been tried, so callers see the same
    // -1 as for a fresh one.
    EXPECT_EQ(creator.getCurrentPosition(), -1);

    TChunkFileReader reader;
    EXPECT_EQ(reader.openFile(path("missing.chk")), (TChunkFileError{ECF_COULD_NOT_OPEN_FILE, path("missing.chk")}));
    EXPECT_EQ(reader.getCurrentPosition(), -1);
}

TEST_F(ChunkFileTest, TruncatedAndDamagedFilesGiveReadErrors)
{
    // The second case has two of the four length bytes. The third says 4, less than the 8 bytes a
    // chunk needs at least. F8FFFFFF is -8 as a signed number. The last claims 1032 bytes in a
    // file of 10.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"name cut short", QByteArray("RG")},
        {"length cut short", QByteArray("RGB8") + hex("0804")},
        {"length below the header size", QByteArray("RGB8") + hex("04000000") + hex("0102")},
        {"negative length", QByteArray("RGB8") + hex("F8FFFFFF") + hex("0102")},
        {"length beyond the end", QByteArray("RGB8") + hex("08040000") + hex("0102")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = makeFile("damaged.chk", c.content);
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(name), TChunkFileError());
        QByteArray chunkName;
        // -1 marks a length that was never touched. It survives only where reading the name
        // already failed; once getChunkLength has run and failed, it must have set the length to
        // 0.
        int32_t length = -1;
        TChunkFileError error = reader.getChunkName(chunkName);
        if (error.code == ECF_NONE)
            error = reader.getChunkLength(length);
        EXPECT_EQ(error, readError(name));
        if (length != -1) {
            EXPECT_EQ(length, 0); // never a length the caller could trust
        }
    }
}

TEST_F(ChunkFileTest, ReadingPastTheEndIsAnError)
{
    const QString name = makeFile("short.chk", hex("0102030405"));
    TChunkFileReader reader;
    ASSERT_EQ(reader.openFile(name), TChunkFileError());
    char bytes[8] = {};
    // Eight bytes are requested from a file of five. The call fails as a whole, yet the five
    // available bytes are in the buffer.
    EXPECT_EQ(reader.getData(bytes, 8), readError(name));
    EXPECT_EQ(QByteArray(bytes, 5), hex("0102030405")); // what was there is delivered

    // Position 5 is the end of the file and is still valid to set; only the read from there fails.
    ASSERT_EQ(reader.setCurrentPosition(5), TChunkFileError());
    QByteArray chunkName = "KEEP";
    // A failed peek changes neither the caller's name nor the position, so the caller can go on as
    // if it had not peeked.
    EXPECT_EQ(reader.peekChunkName(chunkName), readError(name));
    EXPECT_EQ(chunkName, QByteArray("KEEP"));
    EXPECT_EQ(reader.getCurrentPosition(), 5);
    EXPECT_EQ(reader.setCurrentPosition(-1).code, ECF_FAILED);
}

TEST_F(ChunkFileTest, WriteFailureNamesTheFile)
{
    // This Linux device can be opened normally but fails every write as if the disk were full.
    // Systems without it skip the test.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TMemoryBasedChunkCreator chunk;
    TChunkFileCreator creator;
    ASSERT_EQ(creator.openFile("/dev/full"), TChunkFileError());
    // The error has to come from writeChunk itself, not only from closing the file. The chunk has
    // no data, so its name and length alone are enough to cause it.
    EXPECT_EQ(creator.writeChunk("RGB8", chunk), (TChunkFileError{ECF_COULD_NOT_WRITE_FILE, QStringLiteral("/dev/full")}));
}

// Lengths and positions are 32-bit numbers: a chunk that would end past the largest one could not
// be read back (its length would be cut and the next chunk would overwrite its tail), so it is
// refused and leaves nothing of itself; the chunks before it stay. The file is sparse up to the
// test chunk, so nothing near 2 GiB is written.
TEST_F(ChunkFileTest, AChunkEndingPastTheLargestLengthIsRefused)
{
    const QByteArray data = patternBytes(1000, 4);
    const QByteArray head = hex("0102");
    const int32_t largest = std::numeric_limits<int32_t>::max();
    // The chunk takes 1008 bytes. Starting at largest - 1008 it ends exactly at the limit and
    // fits; one byte later it does not. From largest - 4 not even the 8 bytes of name and length
    // would fit.
    const struct {
        int32_t start;
        bool fits;
    } cases[] = {{largest - 1008, true}, {largest - 1007, false}, {largest - 4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.start);
        const QString name = path(QStringLiteral("large.chk"));
        TChunkFileCreator creator;
        ASSERT_EQ(creator.openFile(name), TChunkFileError());
        TMemoryBasedChunkCreator first;
        first.setDataPointer(head.constData(), 2);
        ASSERT_EQ(creator.writeChunk("HEAD", first), TChunkFileError());
        // Moves far beyond the 10 bytes written so far. The gap is not filled with written data.
        ASSERT_EQ(creator.setCurrentPosition(c.start), TChunkFileError());
        TMemoryBasedChunkCreator chunk;
        chunk.setDataPointer(data.constData(), int32_t(data.size()));
        const TChunkFileError error = creator.writeChunk("SELN", chunk);
        creator.closeFile();

        if (c.fits) {
            EXPECT_EQ(error, TChunkFileError());
            EXPECT_EQ(chunk.getLength(), 1008);
            EXPECT_EQ(QFileInfo(name).size(), qint64(largest));
        } else {
            EXPECT_NE(error.code, ECF_NONE);
            // Only the start is compared, because information in parentheses may follow the
            // message.
            EXPECT_TRUE(chunkFileErrorToText(error).startsWith(
                getTextValue(QStringLiteral("STRING_CONST.chunkFile.error.tooLarge"))))
                << chunkFileErrorToText(error).toStdString();
            // The refused chunk may not have added a byte at or after its start position.
            EXPECT_LE(QFileInfo(name).size(), qint64(c.start));
        }
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(name), TChunkFileError());
        QByteArray chunkName;
        int32_t length = 0;
        EXPECT_EQ(reader.getChunkName(chunkName), TChunkFileError());
        EXPECT_EQ(reader.getChunkLength(length), TChunkFileError());
        EXPECT_EQ(chunkName, QByteArray("HEAD"));
        EXPECT_EQ(length, 10);
        if (c.fits) {
            // The gap after the first chunk is not a chunk, so the reader has to jump over it by
            // position.
            ASSERT_EQ(reader.setCurrentPosition(c.start), TChunkFileError());
            EXPECT_EQ(reader.getChunkName(chunkName), TChunkFileError());
            EXPECT_EQ(reader.getChunkLength(length), TChunkFileError());
            EXPECT_EQ(chunkName, QByteArray("SELN"));
            EXPECT_EQ(length, 1008);
        }
        // Closed before the removal, since some platforms do not delete a file that is open.
        // Removing it gives the next case a fresh start.
        reader.closeFile();
        QFile::remove(name);
    }
}

TEST_F(ChunkFileTest, ErrorTextIsTheCodesTextWithTheInformationInParentheses)
{
    EXPECT_EQ(chunkFileErrorToText(TChunkFileError()), QString());
    // Without an error the information is ignored and the text stays empty.
    EXPECT_EQ(chunkFileErrorToText(TChunkFileError{ECF_NONE, QStringLiteral("x.dat")}), QString());

    const struct {
        TChunkFileErrorCode code;
        const char *key;
    } cases[] = {
        {ECF_FILE_NOT_OPENED, "STRING_CONST.0283"},      {ECF_COULD_NOT_OPEN_FILE, "STRING_CONST.0284"},
        {ECF_COULD_NOT_READ_FILE, "STRING_CONST.0285"},  {ECF_COULD_NOT_WRITE_FILE, "STRING_CONST.0286"},
        {ECF_WRONG_CHUNK_NAME, "STRING_CONST.0287"},     {ECF_FAILED, "STRING_CONST.0288"},
        {ECF_FILE_TOO_LARGE, "STRING_CONST.chunkFile.error.tooLarge"},
    };
    QStringList seen;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString text = getTextValue(QString::fromLatin1(c.key));
        // A missing key would give the same placeholder on both sides of the comparisons below,
        // and they would pass without proving anything.
        ASSERT_NE(text, missingTextValue);
        EXPECT_FALSE(seen.contains(text)); // each code has a message of its own
        seen << text;
        // With no information the parentheses are left out entirely.
        EXPECT_EQ(chunkFileErrorToText(TChunkFileError{c.code, QString()}), text);
        EXPECT_EQ(chunkFileErrorToText(TChunkFileError{c.code, QStringLiteral("x.dat")}), text + QStringLiteral(" (x.dat)"));
    }
}

} // namespace
