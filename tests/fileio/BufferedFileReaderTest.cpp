/*
 * Checks that TBufferedFileReader hands out a file's bytes unchanged, whatever the size of the
 * pieces asked for, and that it copes with the end of the file and with a file that does not
 * exist. A numbered file is written to a temporary folder, read piece by piece and then visited by
 * seeking.
 */
#include "fileio/BufferedFileReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ImageFormatTestSupport.h"

#include <algorithm>

namespace {

using namespace imageFormatTest;

// A file larger than two read blocks, each byte telling its position.
Bytes numbered(size_t size)
{
    Bytes b(size);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: bytes 65536 apart differ
    // by 5 or 6, so data taken from the wrong block is noticed.
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t((i * 7 + i / 251) & 0xFF);
    return b;
}

TEST(BufferedFileReaderTest, ReadsEveryPieceInOrderAndStopsAtTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("n.bin");
    const Bytes file = numbered(200000);
    ASSERT_TRUE(writeBytes(name, file));
    // Small pieces, pieces crossing the buffer's end, and pieces larger than it.
    const int64_t pieces[] = {1, 17, 65536, 3, 70000, 5000, 1, 60000};
    TBufferedFileReader window(name);
    ASSERT_TRUE(window.isOpen());
    EXPECT_EQ(window.size(), int64_t(file.size()));
    int64_t at = 0;
    for (int64_t piece : pieces) {
        SCOPED_TRACE(piece);
        Bytes got(size_t(piece), 0);
        const bool whole = at + piece <= int64_t(file.size());
        ASSERT_EQ(window.read(got.data(), piece), whole);
        if (!whole)
            break;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + at));
        at += piece;
        EXPECT_EQ(window.position(), at);
    }
    EXPECT_GT(at, 100000);
    EXPECT_LT(at, int64_t(file.size()));

    // ensure: what is buffered from the position on, never more than the file holds.
    ASSERT_TRUE(window.seek(int64_t(file.size()) - 10));
    EXPECT_FALSE(window.ensure(11));
    EXPECT_EQ(window.available(), 10);
    EXPECT_TRUE(std::equal(window.data(), window.end(), file.end() - 10));
    window.advanceTo(window.end());
    EXPECT_FALSE(window.more());
    EXPECT_FALSE(window.seek(int64_t(file.size()) + 1));
    ASSERT_TRUE(window.seek(5));
    ASSERT_TRUE(window.ensure(100));
    EXPECT_EQ(window.data()[0], file[5]);
}

TEST(BufferedFileReaderTest, AMissingFileIsNotOpenAndReadsNothing)
{
    TBufferedFileReader window(QStringLiteral("/nonexistent/karvello/missing.bin"));
    EXPECT_FALSE(window.isOpen());
    uint8_t byte = 0;
    EXPECT_FALSE(window.read(&byte, 1));
    EXPECT_FALSE(window.ensure(1));
    // An empty range lets a loop from data() to end() simply do nothing.
    EXPECT_EQ(window.data(), window.end());
}

} // namespace
