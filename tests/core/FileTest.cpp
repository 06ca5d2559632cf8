/*
 * Checks a buffered file class against real files in a temporary folder, with Qt's QFile preparing
 * input and reading results back through a handle of its own. Each test binds a TFile with
 * assignName, which opens an existing file for reading; writing needs a rewrite call first.
 * Transfers report their byte count through the last argument and do not return a status. Failures
 * go into a state that hasError both returns and resets, so the place of each hasError call
 * decides which operation it judges.
 */
#include "core/File.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Bytes that differ from their neighbours and repeat only every 251 bytes, so a misplaced
// buffer window shows as wrong data.
QByteArray patternBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // 7 and 251 have no common factor, so the products run through all 251 remainders before
    // repeating; index 36, for example, gives 252 % 251 = 1. Values above 127 turn negative where
    // char is signed, which does not disturb a byte comparison.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

class FileTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The local QFile closes when the function returns, so the content is on disk before a TFile
    // opens the name. EXPECT is used because ASSERT can only stand in functions returning void.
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

    // GoogleTest builds a new fixture object for each test, and the folder is deleted with it, so
    // files never carry over from one test to the next.
    QTemporaryDir dir;
};

TEST_F(FileTest, EmptyFileReadsNothingAndReportsEndOfFile)
{
    TFile file;
    file.assignName(makeFile("empty.bin", QByteArray()));
    ASSERT_FALSE(file.hasError());

    char buffer[10] = {};
    // Starting from -1 shows that read itself stored the 0.
    int32_t got = -1;
    file.read(buffer, 10, got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(file.isEndOfFileReached());
    EXPECT_FALSE(file.hasError());

    // Reading again at the end is still no error; callers tell the end from a failure by the two
    // separate flags.
    file.read(buffer, 10, got);
    EXPECT_EQ(got, 0);
    EXPECT_FALSE(file.hasError());
}

TEST_F(FileTest, OneReadLargerThanTheBufferDeliversEveryByte)
{
    const QByteArray content = patternBytes(3000000);
    TFile file;
    file.assignName(makeFile("large.bin", content));

    std::vector<char> buffer(3000000);
    int32_t got = 0;
    file.read(buffer.data(), 3000000, got);
    ASSERT_EQ(got, 3000000);
    EXPECT_FALSE(file.hasError());
    EXPECT_EQ(QByteArray(buffer.data(), got), content);
    EXPECT_EQ(file.getPosition(), 3000000);
    EXPECT_FALSE(file.isEndOfFileReached()); // the read stopped because it had all it wanted

    // Only this further read, which gets 0 of 1 byte, discovers the end.
    file.read(buffer.data(), 1, got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(file.isEndOfFileReached());
}

TEST_F(FileTest, PiecesAcrossTheBufferEdgeAndJumpsKeepThePosition)
{
    const QByteArray content = patternBytes(3000000);
    TFile file;
    file.assignName(makeFile("pieces.bin", content));

    // Stop two bytes before the end of the first buffer load, then straddle the refill.
    std::vector<char> head(2097150);
    int32_t got = 0;
    file.read(head.data(), 2097150, got);
    ASSERT_EQ(got, 2097150);
    char piece[5] = {};
    // The buffer holds 2,097,152 bytes, so two of these five come from the old window and three
    // from the refill.
    file.read(piece, 5, got);
    ASSERT_EQ(got, 5);
    EXPECT_EQ(QByteArray(piece, 5), content.mid(2097150, 5));
    EXPECT_EQ(file.getPosition(), 2097155);

    // Back before the window that is buffered now: the file is positioned anew.
    file.jump(-2097155 + 10);
    // The jump is relative: 2097155 - 2097145 = 10.
    EXPECT_EQ(file.getPosition(), 10);
    file.read(piece, 3, got);
    ASSERT_EQ(got, 3);
    EXPECT_EQ(QByteArray(piece, 3), content.mid(10, 3));
    EXPECT_FALSE(file.hasError());
}

TEST_F(FileTest, SeekBackIntoTheBufferAfterEndOfFileReadsAgain)
{
    const QByteArray content = patternBytes(100);
    TFile file;
    file.assignName(makeFile("short.bin", content));

    char buffer[200] = {};
    int32_t got = 0;
    file.read(buffer, 200, got);
    ASSERT_EQ(got, 100);
    ASSERT_TRUE(file.isEndOfFileReached());

    // The short read above set the end flag; seeking to a position inside the file has to clear it
    // again, or the following read would be taken for finished.
    file.seek(40);
    EXPECT_FALSE(file.isEndOfFileReached());
    EXPECT_EQ(file.getPosition(), 40);
    file.read(buffer, 10, got);
    ASSERT_EQ(got, 10);
    EXPECT_EQ(QByteArray(buffer, 10), content.mid(40, 10));
}

TEST_F(FileTest, SeekAtOrBeyondTheEndMarksEndOfFile)
{
    TFile file;
    file.assignName(makeFile("ten.bin", patternBytes(10)));

    // Seeking past the end is accepted: the flag is set at once, without a read, and the next read
    // delivers nothing.
    file.seek(25);
    EXPECT_TRUE(file.isEndOfFileReached());
    char buffer[4];
    int32_t got = -1;
    file.read(buffer, 4, got);
    EXPECT_EQ(got, 0);

    // Valid offsets of ten bytes are 0 to 9, so 10 already counts as the end and 9 leaves exactly
    // one byte.
    file.seek(10);
    EXPECT_TRUE(file.isEndOfFileReached());
    file.seek(9);
    EXPECT_FALSE(file.isEndOfFileReached());
    file.read(buffer, 4, got);
    ASSERT_EQ(got, 1);
    EXPECT_EQ(buffer[0], patternBytes(10)[9]);
}

TEST_F(FileTest, WritingUpdatesTheSizeAndTheFile)
{
    TFile file;
    file.assignName(path("out.bin"));
    EXPECT_TRUE(file.hasError()); // the file does not exist yet, so it could not be opened for reading
    // The hasError call above also reset the state, so the next check judges rewrite alone.
    file.rewrite();
    ASSERT_FALSE(file.hasError());
    EXPECT_EQ(file.size(), 0);

    int32_t written = 0;
    file.write("abcdefghij", 10, written);
    EXPECT_EQ(written, 10);
    EXPECT_EQ(file.size(), 10);
    file.write("klmno", 5, written);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(file.size(), 15);
    EXPECT_EQ(file.getPosition(), 15);
    EXPECT_FALSE(file.hasError());
    // The content is checked through a second handle, so TFile finishes with the file first.
    file.close();

    EXPECT_EQ(contentOf(path("out.bin")), QByteArray("abcdefghijklmno"));
}

TEST_F(FileTest, RewriteTruncatesAnExistingFile)
{
    TFile file;
    file.assignName(makeFile("old.bin", patternBytes(50)));
    EXPECT_EQ(file.size(), 50);
    file.rewrite();
    EXPECT_EQ(file.size(), 0);
    int32_t written = 0;
    file.write("xy", 2, written);
    file.close();
    EXPECT_EQ(contentOf(path("old.bin")), QByteArray("xy"));
}

TEST_F(FileTest, WriteMemoryStreamWritesItsWholeContent)
{
    // 5,000,000 bytes are more than twice the 2,097,152-byte buffer, so the last case cannot pass
    // in one or two loads.
    const struct {
        const char *name;
        int size;
    } cases[] = {{"empty", 0}, {"small", 1000}, {"three pieces", 5000000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = patternBytes(c.size);
        QBuffer stream;
        stream.setData(content);
        ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
        stream.seek(stream.size()); // the writer starts from the beginning whatever the position

        TFile file;
        file.assignName(path("stream.bin"));
        file.rewrite();
        EXPECT_TRUE(file.write(stream));
        EXPECT_EQ(file.size(), c.size);
        EXPECT_FALSE(file.hasError());
        file.close();
        EXPECT_EQ(contentOf(path("stream.bin")), content);
    }
}

TEST_F(FileTest, OpenReadWriteAndEraseFailuresSetTheErrorState)
{
    TFile file;
    file.assignName(path("missing.bin"));
    EXPECT_TRUE(file.hasError());
    EXPECT_FALSE(file.hasError()); // asking clears it

    char buffer[4];
    int32_t got = -1;
    // With no file open, read must still set the count, here from -1 to 0.
    file.read(buffer, 4, got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(file.hasError());

    // Opened for reading: writes fail.
    const QString existing = makeFile("ro.bin", patternBytes(8));
    file.assignName(existing);
    ASSERT_FALSE(file.hasError());
    int32_t written = -1;
    file.write("abc", 3, written);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(file.hasError());

    QBuffer stream;
    stream.setData("abc");
    stream.open(QIODevice::ReadOnly);
    EXPECT_FALSE(file.write(stream));
    EXPECT_TRUE(file.hasError());

    // The bound file must be closed before it can be erased.
    file.erase();
    EXPECT_TRUE(file.hasError());
    EXPECT_TRUE(QFile::exists(existing));
    file.close();
    file.erase();
    EXPECT_FALSE(file.hasError());
    EXPECT_FALSE(QFile::exists(existing));
    // close kept the name, which let the previous erase find the file; now it is gone and erasing
    // fails.
    file.erase();
    EXPECT_TRUE(file.hasError());
}

TEST_F(FileTest, RefillThatDeliversNothingEndsTheReadWithAnError)
{
    const QString name = makeFile("shrinking.bin", patternBytes(100));
    TFile file;
    file.assignName(name);
    // This call must come before the resize, because it is what puts 100 into the cache.
    ASSERT_EQ(file.size(), 100); // cached

    // Another program empties the file: the cached size still promises 100 bytes.
    ASSERT_TRUE(QFile::resize(name, 0));
    char buffer[10];
    int32_t got = -1;
    // Getting no bytes while the cached size promises some is reported as an error, not as a
    // normal end of file.
    file.read(buffer, 10, got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(file.hasError());
}

TEST_F(FileTest, WriteToAFullDeviceIsAnError)
{
    // On Linux this device can be opened for writing, but each write fails as if the disk were
    // full.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFile file;
    file.assignName("/dev/full");
    // Discards whatever binding the device left in the error state.
    file.hasError();
    file.rewrite();
    ASSERT_FALSE(file.hasError());
    int32_t written = -1;
    file.write("abc", 3, written);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(file.hasError());
}

} // namespace
