/*
 * Checks the transfer of whole files into and out of the chunks of a container file. On the way
 * in, TFileBasedChunkCreator supplies an optional header block and then a file's bytes to
 * TChunkFileCreator::writeChunk. On the way out, TFileBasedChunkReader captures the chunk at the
 * reader's current position with initialize, getData can take a fixed header from it, and store
 * copies the rest to a file. These steps share the position of the underlying TChunkFileReader, so
 * they must run in that order for each chunk. The tests also cover failed transfers, which must
 * leave an existing target intact, and damaged containers.
 */
#include "fileio/FileBasedChunks.h"

#include "core/TextTable.h"

#include "FileSizeLimit.h"
#include "FuzzSmoke.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// The pattern repeats after 251 bytes, which does not divide the 128,000 byte pieces used by store
// (the remainder is 241), so a piece copied twice would be noticed. With salt 7 it starts 7, 38,
// 69.
QByteArray patternBytes(int count, int salt)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 31 + salt) % 251);
    return bytes;
}

// Builds the length field with its low byte first, independently of the machine: 300,008 is
// 0x000493E8 and gives E8 93 04 00. The size is passed to QByteArray explicitly because the bytes
// may contain zeros.
QByteArray le32(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8), static_cast<char>(bits >> 16),
                           static_cast<char>(bits >> 24)};
    return QByteArray(bytes, 4);
}

// The stored length counts the 8 bytes of name and length too: "HEAD" with "abcdef" gets 8 + 6 =
// 14.
QByteArray chunk(const char *name, const QByteArray &data)
{
    return QByteArray(name, 4) + le32(8 + static_cast<int32_t>(data.size())) + data;
}

// Remembers the size of every read the helpers ask of it.
class RecordingChunkFileReader : public TChunkFileReader {
public:
    TChunkFileError getData(void *bytes, int32_t maxLength) override
    {
        // Recorded before the call is passed on, so a request that fails is counted as well.
        reads.push_back(maxLength);
        return TChunkFileReader::getData(bytes, maxLength);
    }
    std::vector<int32_t> reads;
};

class FileBasedChunksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeTextTable();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { finalizeTextTable(); }

    QString path(const QString &name) const { return dir.filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        // WriteOnly empties an existing file, so tests can reuse a name. An ASSERT in this helper
        // ends only the helper, not the test that called it.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    QByteArray readFile(const QString &name) const
    {
        QFile file(path(name));
        // The marker keeps a missing file apart from an empty one, which several tests expect as a
        // valid result.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
};

TEST_F(FileBasedChunksTest, CreatorWritesTheHeaderBlockThenTheFile)
{
    struct Case {
        const char *name;
        int headerSize;
        int fileSize;
    };
    // The last size goes 17 bytes past two full buffers, so the copy has to handle full pieces and
    // a short remainder.
    const Case cases[] = {
        {"header and empty file", 14, 0},
        {"no header", 0, 300000},
        {"header and file", 6, 1000},
        {"file over several pieces", 20, 2 * TChunkFileCreator::bufferSize + 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray header = patternBytes(c.headerSize, 7);
        const QByteArray content = patternBytes(c.fileSize, 3);
        writeFile("content", content);

        TFileBasedChunkCreator creator;
        // The creator receives a raw pointer, so the header array has to live until writeChunk is
        // done.
        if (c.headerSize > 0)
            creator.setHeaderDataPointer(header.constData(), c.headerSize);
        creator.setFile(path("content"));
        TChunkFileCreator writer;
        ASSERT_EQ(writer.openFile(path("chunks")), TChunkFileError());
        ASSERT_EQ(writer.writeChunk("BRSH", creator), TChunkFileError());
        writer.closeFile();

        EXPECT_EQ(creator.getPosition(), 0);
        // For the first case this is 8 + 14 + 0 = 22; an empty file still gives a complete chunk.
        EXPECT_EQ(creator.getLength(), 8 + c.headerSize + c.fileSize);
        EXPECT_EQ(readFile("chunks"), QByteArray("BRSH") + le32(8 + c.headerSize + c.fileSize) + header + content);
    }
}

TEST_F(FileBasedChunksTest, CreatorReportsAFileItCannotOpen)
{
    const char header[4] = {1, 2, 3, 4};
    TFileBasedChunkCreator creator;
    creator.setHeaderDataPointer(header, 4);
    creator.setFile(path("missing.png"));
    TChunkFileCreator writer;
    ASSERT_EQ(writer.openFile(path("chunks")), TChunkFileError());
    EXPECT_EQ(writer.writeChunk("BRSH", creator), (TChunkFileError{ECF_COULD_NOT_OPEN_FILE, path("missing.png")}));

    // setFile keeps the header's read position: the next chunk holds only the new file.
    writeFile("second", "xyz");
    creator.setFile(path("second"));
    // The length is 8 + 3 = 11. Had the 4 byte header been sent again it would be 15. The writer
    // also has to remain usable after the failed chunk.
    ASSERT_EQ(writer.writeChunk("NEXT", creator), TChunkFileError());
    EXPECT_EQ(creator.getLength(), 11);
}

// Walks a hand-written file: initialize captures each chunk, store copies what is left of it.
TEST_F(FileBasedChunksTest, ReaderCapturesChunksAndStoresTheirData)
{
    const QByteArray bigData = patternBytes(300000, 5);
    writeFile("chunks", chunk("HEAD", "abcdef") + chunk("DATA", "0123456789") + chunk("BIG!", bigData) +
                            chunk("NONE", QByteArray()));
    RecordingChunkFileReader reader;
    ASSERT_EQ(reader.openFile(path("chunks")), TChunkFileError());
    TFileBasedChunkReader chunkReader;
    EXPECT_EQ(chunkReader.getPosition(), -1);
    EXPECT_EQ(chunkReader.getLength(), 0);

    // Right after initialize: the whole data.
    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    EXPECT_EQ(chunkReader.getName(), QByteArray("HEAD"));
    EXPECT_EQ(chunkReader.getLength(), 14);
    EXPECT_EQ(chunkReader.getPosition(), 0);
    // initialize consumes only the 8 bytes of name and length, leaving the reader at the first
    // data byte. After store it stands at 14, where DATA begins.
    EXPECT_EQ(reader.getCurrentPosition(), 8);
    ASSERT_EQ(chunkReader.store(path("head")), TChunkFileError());
    EXPECT_EQ(readFile("head"), QByteArray("abcdef"));
    EXPECT_EQ(reader.getCurrentPosition(), 14);

    // After a fixed header read by the caller: the rest.
    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    EXPECT_EQ(chunkReader.getName(), QByteArray("DATA"));
    EXPECT_EQ(chunkReader.getPosition(), 14);
    char fixedHeader[4];
    // Reading through the chunk reader moves the shared position, so store sees 10 - 4 = 6 bytes
    // left.
    ASSERT_EQ(chunkReader.getData(fixedHeader, 4), TChunkFileError());
    EXPECT_EQ(QByteArray(fixedHeader, 4), QByteArray("0123"));
    ASSERT_EQ(chunkReader.store(path("rest")), TChunkFileError());
    EXPECT_EQ(readFile("rest"), QByteArray("456789"));
    // Everything read already: an empty file.
    ASSERT_EQ(chunkReader.store(path("empty")), TChunkFileError());
    EXPECT_EQ(readFile("empty"), QByteArray());

    // Large data moves in pieces of 128,000 bytes.
    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    EXPECT_EQ(chunkReader.getLength(), 300008);
    // Drops the requests recorded so far, so the list compared below holds only those made by
    // store.
    reader.reads.clear();
    ASSERT_EQ(chunkReader.store(path("big")), TChunkFileError());
    EXPECT_EQ(reader.reads, (std::vector<int32_t>{128000, 128000, 44000}));
    EXPECT_EQ(readFile("big"), bigData);

    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    EXPECT_EQ(chunkReader.getName(), QByteArray("NONE"));
    ASSERT_EQ(chunkReader.store(path("none")), TChunkFileError());
    EXPECT_EQ(readFile("none"), QByteArray());
    EXPECT_EQ(reader.getCurrentPosition(), reader.getFileSize());
    // At the end of the file there is no chunk to capture.
    EXPECT_NE(chunkReader.initialize(&reader).code, ECF_NONE);
}

TEST_F(FileBasedChunksTest, FilesTravelIntoAChunkFileAndBackOut)
{
    const QByteArray image = patternBytes(150000, 1);
    const QByteArray animation = patternBytes(999, 2);
    writeFile("image", image);
    writeFile("animation", animation);
    // The explicit size is needed because the block contains zero bytes, at which a plain string
    // constructor would stop.
    const QByteArray header("\x02\0\0\0", 4);
    {
        // The block ends the writer's lifetime, which has to finish the file before the reader
        // below opens it; closeFile is not called here.
        TChunkFileCreator writer;
        ASSERT_EQ(writer.openFile(path("container")), TChunkFileError());
        TFileBasedChunkCreator creator;
        creator.setHeaderDataPointer(header.constData(), header.size());
        creator.setFile(path("image"));
        ASSERT_EQ(writer.writeChunk("IMAG", creator), TChunkFileError());
        TFileBasedChunkCreator second;
        second.setFile(path("animation"));
        ASSERT_EQ(writer.writeChunk("ANIM", second), TChunkFileError());
    }
    TChunkFileReader reader;
    ASSERT_EQ(reader.openFile(path("container")), TChunkFileError());
    TFileBasedChunkReader chunkReader;
    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    char readHeader[4];
    // The reader has to take these 4 bytes first, or they would end up at the start of image.out.
    ASSERT_EQ(chunkReader.getData(readHeader, 4), TChunkFileError());
    EXPECT_EQ(QByteArray(readHeader, 4), header);
    ASSERT_EQ(chunkReader.store(path("image.out")), TChunkFileError());
    ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
    EXPECT_EQ(chunkReader.getName(), QByteArray("ANIM"));
    ASSERT_EQ(chunkReader.store(path("animation.out")), TChunkFileError());
    EXPECT_EQ(readFile("image.out"), image);
    EXPECT_EQ(readFile("animation.out"), animation);
}

TEST_F(FileBasedChunksTest, StoreFailuresLeaveAnExistingTargetAsItWas)
{
    const QByteArray old("the previous brush");
    const QByteArray data = patternBytes(1000, 9);
    writeFile("chunks", chunk("DATA", data));

    TFileBasedChunkReader unbound;
    EXPECT_EQ(unbound.store(path("target")).code, ECF_FILE_NOT_OPENED);

    // The target cannot be created: nothing is read.
    {
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(path("chunks")), TChunkFileError());
        TFileBasedChunkReader chunkReader;
        ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
        EXPECT_EQ(chunkReader.store(path("no/folder/target")),
                  (TChunkFileError{ECF_COULD_NOT_OPEN_FILE, path("no/folder/target")}));
        // Still 8, just after the chunk header: the target is opened before any data is read, so
        // the caller could try another path.
        EXPECT_EQ(reader.getCurrentPosition(), 8);
    }
    // The chunk runs past the end of the file (it was cut after the header was read).
    {
        writeFile("target", old);
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(path("chunks")), TChunkFileError());
        TFileBasedChunkReader chunkReader;
        ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
        // The length of 1008 is already captured, but only 500 - 8 = 492 data bytes remain in the
        // file.
        ASSERT_TRUE(QFile::resize(path("chunks"), 500));
        EXPECT_EQ(chunkReader.store(path("target")).code, ECF_COULD_NOT_READ_FILE);
        EXPECT_EQ(readFile("target"), old);
        writeFile("chunks", chunk("DATA", data));
    }
    // The reader was moved beyond the chunk's end.
    {
        writeFile("chunks", chunk("DATA", data) + chunk("MORE", data));
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(path("chunks")), TChunkFileError());
        TFileBasedChunkReader chunkReader;
        ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
        // DATA ends at 1008, so position 1200 lies inside MORE and the remaining length would be
        // negative, 1008 - 1200 = -192. store has to refuse instead of copying bytes of the next
        // chunk.
        ASSERT_EQ(reader.setCurrentPosition(1200), TChunkFileError());
        EXPECT_EQ(chunkReader.store(path("target")).code, ECF_FAILED);
        EXPECT_EQ(readFile("target"), old);
    }
    // Writing fails half-way, as on a full disk.
    {
        TChunkFileReader reader;
        ASSERT_EQ(reader.openFile(path("chunks")), TChunkFileError());
        TFileBasedChunkReader chunkReader;
        ASSERT_EQ(chunkReader.initialize(&reader), TChunkFileError());
        TChunkFileError error;
        {
            // The limit of 100 bytes is far below the 1000 to be written. It is confined to this
            // block so that the checks afterwards run without it.
            FileSizeLimit limit(100);
            ASSERT_TRUE(limit.isActive());
            error = chunkReader.store(path("target"));
        }
        EXPECT_EQ(error, (TChunkFileError{ECF_COULD_NOT_WRITE_FILE, path("target")}));
        EXPECT_EQ(readFile("target"), old);
    }
    // No temporary file may remain after the failures. The expected names are in the sorted order
    // entryList returns by default.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("chunks"), QStringLiteral("target")}));
}

// Damaged chunk files walked the way the brush container walks them: errors, never a crash.
TEST_F(FileBasedChunksTest, DamagedChunkFilesSmoke)
{
    const QByteArray seed = readFuzzSeed(QStringLiteral(KARVELLO_TEST_DATA_DIR "/fileio/chunks.bin"));
    ASSERT_FALSE(seed.isEmpty());
    // Byte positions passed to the mutator as length fields; 4 to 7 are those of the first chunk,
    // right after its 4 byte name.
    const std::vector<int> lengthFields{4, 5, 6, 7, 18, 22, 66};
    int walksEndedByError = 0;
    forEachFuzzMutation(seed, 250, 0xC4u, lengthFields, [&](const QByteArray &bytes, int index) {
        SCOPED_TRACE(index);
        writeFile("fuzz.bin", bytes);
        TChunkFileReader reader;
        // A fatal check here leaves only the lambda, so the remaining mutations still run.
        ASSERT_EQ(reader.openFile(path("fuzz.bin")), TChunkFileError());
        TFileBasedChunkReader chunkReader;
        for (int steps = 0; reader.getCurrentPosition() < reader.getFileSize(); ++steps) {
            // Guards against an endless walk: a damaged length that failed to advance the reader
            // would otherwise repeat the same chunk for ever.
            ASSERT_LT(steps, bytes.size()); // every chunk moves the reader on
            TChunkFileError error = chunkReader.initialize(&reader);
            if (error.code == ECF_NONE)
                error = chunkReader.store(path("fuzz.out"));
            if (error.code != ECF_NONE) {
                ++walksEndedByError;
                break;
            }
            // After a successful store the reader must stand exactly at the chunk's end, since the
            // next initialize starts there.
            EXPECT_EQ(reader.getCurrentPosition(), chunkReader.getPosition() + chunkReader.getLength());
        }
    });
    // If no walk had failed, the mutations would not have reached the error paths and the test
    // would prove little.
    EXPECT_GT(walksEndedByError, 0);
}

} // namespace
