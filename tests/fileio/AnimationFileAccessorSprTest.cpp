/*
 * Tests the SPR accessor against exact file bytes, hand-built files, damaged input and a cancelled
 * save. The helpers build a file from little-endian words and whole frames, so expected sizes and
 * offsets can be worked out by hand. A read sets the file name, calls getFileInfo to take in the
 * header, then sizes the planes and calls loadAnimation. Delays travel through the project given
 * to the accessor, and the transparent colour through the accessor itself. The fixture gives each
 * test its own temporary folder and clears the global Escape query afterwards.
 */
#include "fileio/AnimationFileAccessorSpr.h"

#include "FuzzSmoke.h"
#include "ProjectTestHome.h"

#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QByteArray word(int v)
{
    // Low byte first: 0x1234 becomes 34 12.
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF));
}

// A frame as the format stores it: delay, palette (entry e = e, 2e, 255 - e plus seed), pixels.
QByteArray sprFrame(int delay, int seed, const QByteArray &pixels)
{
    QByteArray out = word(delay);
    for (int e = 0; e < 256; ++e) {
        out.append(char(e));
        out.append(char((2 * e) & 0xFF));
        out.append(char((255 - e + seed) & 0xFF));
    }
    // With 6 pixels a frame takes 2 + 768 + 6 = 776 bytes.
    return out + pixels;
}

// Gives pixels that depend on column, row and frame, so a swapped axis or a mixed-up frame shows.
// Pixel (1, 0) of frame 2 is 17 + 0 + 62 = 79.
void paint(TFramePlanes &planes, TFrameContainerType type)
{
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        TFrame &frame = *planes.getFrame(type, i);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, uint8_t(x * 17 + y * 5 + i * 31));
        TRGBTable8 table{};
        for (int e = 0; e < 256; ++e)
            table[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(i * 9), uint8_t(255 - e), 0};
        frame.setPalette(&table, fpsOverrideBackup);
    }
}

// Holds the temporary folder that the tests write into; it is deleted with its files when the
// fixture object goes.
class SprAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    // The query is global, so one left set would also cancel saves in later tests of the same
    // process.
    void TearDown() override { setEscapeKeyQuery(nullptr); }

    QString path(const QString &name) const { return FHome.filePath(name); }
    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        // The file closes when this object goes out of scope, so the bytes are on disk before the
        // caller opens a reader on the returned path.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path(name);
    }
    static QByteArray readBytes(const QString &name)
    {
        QFile file(name);
        // A file that cannot be opened gives an empty array, which then fails the caller's size or
        // content check.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FHome;
};

// The file is exactly the header, the frames and the optional transparent block; the same bytes
// read back give the frames, palettes, delays and the transparent colour.
TEST_F(SprAccessorTest, WrittenFileHasTheFormatsSizeAndReadsBack)
{
    struct Case {
        int32_t transparent;
        qsizetype size;
    };
    // The header takes 3 + 3 * 2 = 9 bytes and a 3 x 2 frame 776, so two frames give 9 + 1552 =
    // 1561. The transparent block adds 6 letters and one byte, making 1568; -1 stands for no
    // transparent colour and writes no block.
    for (const Case c : {Case{-1, 1561}, Case{5, 1568}}) {
        SCOPED_TRACE(c.transparent);
        const QString name = path(QStringLiteral("walk.spr"));
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 2, 2));
        paint(planes, fctIndexedColor);
        TProject source;
        // Delays are indexed by frame number, from 1. The second value has two different bytes, so
        // a swapped byte order would be noticed.
        source.delays[1] = 70;
        source.delays[2] = 0x1234;
        TAnimationFileAccessorSpr writer;
        writer.setProject(&source);
        writer.setFilename(name);
        writer.setTransparentColor(c.transparent);
        ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());

        const QByteArray bytes = readBytes(name);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.left(9), QByteArray("SPR") + word(2) + word(3) + word(2));
        EXPECT_EQ(bytes.mid(9, 2), word(70));
        // Frame 2 starts at 9 + 776 = 785, with its delay first.
        EXPECT_EQ(bytes.mid(9 + 776, 2), word(0x1234));
        // Frame 2's first pixel row follows its palette.
        EXPECT_EQ(uint8_t(bytes[9 + 776 + 770 + 1]), planes.getFrame(fctIndexedColor, 2)->getPixel(1, 0));
        if (c.transparent >= 0) {
            EXPECT_EQ(bytes.right(7), QByteArray("TRANSP") + char(5));
        }

        // A fresh project, so the delays checked below can only have come from the file.
        TProject target;
        TAnimationFileAccessorSpr reader;
        reader.setFilename(name);
        ASSERT_EQ(reader.getFileInfo(), QString());
        EXPECT_EQ(reader.numberOfFrames(), 2);
        EXPECT_EQ(reader.getWidth(), 3);
        EXPECT_EQ(reader.getHeight(), 2);
        reader.setProject(&target);
        TFramePlanes back(false);
        ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 2, 2));
        ASSERT_EQ(reader.loadAnimation(back), QString());
        for (int32_t i = 1; i <= 2; ++i) {
            EXPECT_TRUE(back.getFrame(fctIndexedColor, i)->equals(*planes.getFrame(fctIndexedColor, i))) << i;
            // The palettes are compared on their own, in addition to the frame comparison.
            EXPECT_EQ(*back.getFrame(fctIndexedColor, i)->getRgbTablePtr(),
                      *planes.getFrame(fctIndexedColor, i)->getRgbTablePtr());
        }
        EXPECT_EQ(target.delays[1], 70);
        EXPECT_EQ(target.delays[2], 0x1234);
        EXPECT_EQ(reader.transparentColor(), c.transparent);
    }
}

// Bytes written by hand: frames land from firstFrame + 1 on, rows from the top.
TEST_F(SprAccessorTest, HandWrittenFileLoadsIntoTheRange)
{
    const QByteArray file = QByteArray("SPR") + word(2) + word(2) + word(2) +
                            sprFrame(40, 0, QByteArray("\x01\x02\x03\x04", 4)) +
                            sprFrame(90, 7, QByteArray("\x09\x08\x07\x06", 4)) + QByteArray("TRANSP") + char(9);
    const QString name = writeBytes(QStringLiteral("hand.spr"), file);
    TProject project;
    TAnimationFileAccessorSpr reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    reader.setProject(&project);
    // The two frames of the file go to frames 3 and 4, which is why the planes are given four
    // frames.
    reader.setFirstFrame(2);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 4));
    // A marker value that must survive, showing that frames before the range are left alone.
    planes.getFrame(fctIndexedColor, 1)->fill(0xEE);
    ASSERT_EQ(reader.loadAnimation(planes), QString());
    const TFrame &third = *planes.getFrame(fctIndexedColor, 3);
    EXPECT_EQ(third.getPixel(0, 0), 1);
    EXPECT_EQ(third.getPixel(1, 0), 2);
    EXPECT_EQ(third.getPixel(0, 1), 3);
    // The last pixel of the last frame; a row order from the bottom would put 8 here instead of 6.
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 4)->getPixel(1, 1), 6);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 0xEE);
    const TRGBTableEntry entry = planes.getFrame(fctIndexedColor, 4)->getRgbTableEntry(10);
    EXPECT_EQ(entry.red, 10);
    EXPECT_EQ(entry.green, 20);
    // Seed 7 shifts the blue part: 255 - 10 + 7 = 252.
    EXPECT_EQ(entry.blue, 252);
    // Delays follow the target frame numbers, not the positions in the file.
    EXPECT_EQ(project.delays[3], 40);
    EXPECT_EQ(project.delays[4], 90);
    EXPECT_EQ(reader.transparentColor(), 9);
}

// Damaged files give the format's texts; frames decoded before a cut stay.
TEST_F(SprAccessorTest, DamagedFilesAreRefused)
{
    const QByteArray frame1 = sprFrame(10, 0, QByteArray(6, '\x05'));
    const QByteArray frame2 = sprFrame(20, 0, QByteArray(6, '\x06'));
    // Says two frames of 3 x 2, matching the 6 pixels in each frame above.
    const QByteArray header = QByteArray("SPR") + word(2) + word(3) + word(2);
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *infoKey; // nullptr: header accepted
        const char *loadKey; // nullptr: read without error
        int32_t frames;
    };
    // The cut in frame 2 keeps 772 of its 776 bytes, so two pixels of six are there: the frame
    // still counts, and the error comes only on loading. With no byte of frame 2 at all, the count
    // drops to 1 and loading succeeds. A header with no frame data behind it is already refused by
    // getFileInfo.
    const Case cases[] = {
        {"not SPR", QByteArray("SPX") + header.mid(3) + frame1 + frame2, "STRING_CONST.0043", nullptr, 0},
        {"cut header", header.left(6), "STRING_CONST.0042", nullptr, 0},
        {"no pixels", QByteArray("SPR") + word(1) + word(0) + word(2) + frame1, "STRING_CONST.0043", nullptr, 0},
        {"cut in frame 2", header + frame1 + frame2.left(772), nullptr, "STRING_CONST.0042", 2},
        // The header claims two frames; the one there is read.
        {"only frame 1", header + frame1, nullptr, nullptr, 1},
        {"frames and no data", header, "STRING_CONST.0042", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = writeBytes(QStringLiteral("bad.spr"), c.bytes);
        TAnimationFileAccessorSpr reader;
        reader.setFilename(name);
        const QString info = reader.getFileInfo();
        // A refused header ends the case here, since there are no dimensions to load with.
        if (c.infoKey) {
            EXPECT_EQ(info, getTextValue(QString::fromLatin1(c.infoKey)));
            continue;
        }
        ASSERT_EQ(info, QString());
        EXPECT_EQ(reader.numberOfFrames(), c.frames);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 3, 2, 2));
        // Zeroed first, so the 5 checked below must come from the file.
        planes.clearFrames(0);
        EXPECT_EQ(reader.loadAnimation(planes), c.loadKey ? getTextValue(QString::fromLatin1(c.loadKey)) : QString());
        // This is the last pixel of frame 1, so the whole frame was decoded even where the load
        // ended with an error in frame 2.
        EXPECT_EQ(planes.getFrame(fctIndexedColor, 1)->getPixel(2, 1), 5);
    }
}

// A header claiming 65,535 frames of 1,000 x 1,000 over a few bytes does not make the caller
// size gigabytes of frames.
TEST_F(SprAccessorTest, FrameCountIsLimitedByTheBytesPresent)
{
    const QByteArray bytes = QByteArray("SPR") + word(0xFFFF) + word(1000) + word(1000) + QByteArray(5000, '\0');
    TAnimationFileAccessorSpr reader;
    reader.setFilename(writeBytes(QStringLiteral("huge.spr"), bytes));
    ASSERT_EQ(reader.getFileInfo(), QString());
    // A frame of this size needs 770 + 1,000,000 bytes and only 5,000 follow the header, so a
    // single, incomplete frame is counted.
    EXPECT_EQ(reader.numberOfFrames(), 1);
}

// Escape held during a save cancels it: the old file stays as it was.
TEST_F(SprAccessorTest, EscapeDuringSaveKeepsTheOldFile)
{
    const QString name = path(QStringLiteral("keep.spr"));
    const QByteArray old("old content");
    // The old file must exist before the save starts, or there would be nothing to compare.
    writeBytes(QStringLiteral("keep.spr"), old);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 4, 3));
    paint(planes, fctIndexedColor);
    // Reports Escape as held on each call, so the save is cancelled at its first query.
    setEscapeKeyQuery([] { return true; });
    TAnimationFileAccessorSpr writer;
    writer.setFilename(name);
    EXPECT_EQ(writer.writeAnimation(planes, QString()), getTextValue(QStringLiteral("STRING_CONST.101E")));
    EXPECT_EQ(readBytes(name), old);
}

// An alpha plane goes to the ".alpha" file beside the colour file and comes back from it.
TEST_F(SprAccessorTest, AlphaPlaneUsesItsOwnFile)
{
    const QString name = path(QStringLiteral("a.spr"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 5, 3, 2));
    paint(planes, fctIndexedColor);
    paint(planes, fctAlpha);
    TAnimationFileAccessorSpr writer;
    writer.setFilename(name);
    // No project is set here, and writing still succeeds without one.
    ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("a.alpha.spr"))));
    TAnimationFileAccessorSpr reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 5, 3, 2));
    ASSERT_EQ(reader.loadAnimation(back), QString());
    EXPECT_TRUE(back.getFrame(fctAlpha, 2)->equals(*planes.getFrame(fctAlpha, 2)));
}

// Damaged copies of a good file never crash the reader.
TEST_F(SprAccessorTest, FuzzedFilesDoNotCrash)
{
    // An undamaged file of 1568 bytes, with both frames and the transparent block, so that damage
    // can reach each part of the format.
    const QByteArray seed = QByteArray("SPR") + word(2) + word(3) + word(2) + sprFrame(10, 0, QByteArray(6, '\x05')) +
                            sprFrame(20, 0, QByteArray(6, '\x06')) + QByteArray("TRANSP") + char(3);
    // In the seed, bytes 3 to 8 hold the frame count, width and height, and byte 9 begins the
    // first delay.
    forEachFuzzMutation(seed, 200, 31, {3, 4, 5, 6, 7, 8, 9}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        TAnimationFileAccessorSpr reader;
        reader.setFilename(writeBytes(QStringLiteral("fuzz.spr"), mutated));
        // Refusing a damaged file is a good outcome; the return ends only this mutation, and the
        // next one still runs.
        if (!reader.getFileInfo().isEmpty())
            return;
        TFramePlanes planes(false);
        // Damaged sizes can reach 65,535, so the planes are capped at 64 x 64 and five frames.
        // They can therefore be smaller than the file's picture, and loading must cope with that.
        // The extra frame keeps the count above zero.
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, std::min(reader.getWidth(), 64),
                                         std::min(reader.getHeight(), 64), std::min(reader.numberOfFrames(), 4) + 1));
        reader.setFramesToProcess(std::min(reader.numberOfFrames(), 4));
        // The returned text is ignored, as both success and an error are acceptable here; the test
        // is about getting through the call.
        reader.loadAnimation(planes);
    });
}

} // namespace
