/*
 * Checks the writing and reading of animated cursor files against exact byte positions, an
 * independent reader and files put together by hand. The builders at the top work from the inside
 * out: values, then chunks, then the whole file, with lengths taken from the bytes already built.
 * Files go into the temporary home of the fixture. A reader has its header read first, because the
 * frame count and size from that read decide how large the planes are made before the animation is
 * loaded into them. Frames and delays are numbered from 1.
 */
#include "fileio/AnimationFileAccessorAni.h"

#include "ExternalTools.h"
#include "FuzzSmoke.h"
#include "ProjectTestHome.h"

#include "core/TextTable.h"
#include "fileio/ImageFileAccessorIco.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Lowest byte first, as RIFF stores its numbers, whatever the byte order of the machine: 36
// becomes the bytes 24 00 00 00 in hex.
QByteArray le32(uint32_t v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// The length counts the data alone, neither the 8 bytes of id and length nor the pad byte that
// brings odd data to an even size. The text "odd" gives 4 + 4 + 3 + 1 = 12 bytes with a stored
// length of 3. Exactly four characters are taken from id, so a shorter name needs its blank, as in
// "seq ".
QByteArray riffChunk(const char *id, const QByteArray &data)
{
    QByteArray out = QByteArray(id, 4) + le32(uint32_t(data.size())) + data;
    if (data.size() & 1)
        out.append('\0');
    return out;
}

// Nine values of 4 bytes make 36, which is also the first value, the header's own size; with id
// and length the chunk takes 44 bytes. There may be more steps than frames when a sequence repeats
// icons. jifRate is the delay of steps that have no rate of their own, and the closing 1 marks the
// frames as icons.
QByteArray anih(uint32_t frames, uint32_t steps, uint32_t jifRate)
{
    QByteArray d;
    for (uint32_t v : {36u, frames, steps, 0u, 0u, 0u, 0u, jifRate, 1u})
        d += le32(v);
    return riffChunk("anih", d);
}

// Bare values without a chunk header, for the data of "rate" and "seq " chunks, where the n-th
// value belongs to the n-th step.
QByteArray table(std::initializer_list<uint32_t> values)
{
    QByteArray d;
    for (uint32_t v : values)
        d += le32(v);
    return d;
}

// The stored length starts counting behind itself and includes the 4 bytes of "ACON", so the file
// is 8 bytes longer than the number it holds.
QByteArray aniFile(const QByteArray &chunks)
{
    const QByteArray body = QByteArray("ACON") + chunks;
    return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// Frame i of 32 x 32: the value i * 10 with a mark of 200 + i in the corner.
void paint(TFramePlanes &planes)
{
    // The three channels follow different rules, so swapped channels or a shifted palette change
    // the colours compared later. Index 201, the mark of frame 1, is red 201, green 54, blue 100.
    TRGBTable8 palette{};
    for (int e = 0; e < 256; ++e)
        palette[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(255 - e), uint8_t(e / 2), 0};
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        TFrame &frame = *planes.getFrame(fctIndexedColor, i);
        frame.fill(uint8_t(10 * i));
        frame.setPixel(0, 0, uint8_t(200 + i));
        frame.setPalette(&palette, fpsOverrideBackup);
        // Alpha is 255 throughout, so the alpha case changes the form of the stored icon but
        // leaves the expected colours the same.
        if (planes.contains(fctAlpha)) {
            planes.getFrame(fctAlpha, i)->fill(255);
            planes.getFrame(fctAlpha, i)->setGrayPalette(8);
        }
    }
}

class AniAccessorTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    QString path(const QString &name) const { return FHome.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        // The file object closes on return, so the bytes are written out before the caller hands
        // the returned path to a reader. EXPECT is used because ASSERT works only in functions
        // that return nothing.
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path(name);
    }
    static QByteArray readAll(const QString &name)
    {
        // A file that cannot be opened gives an empty array, the same as an empty file.
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // One 32 x 32 icon file filled with value.
    QByteArray icon(uint8_t value) const
    {
        TFrame frame;
        EXPECT_TRUE(frame.resize(32, 32));
        frame.fill(value);
        // Index e is grey e, so a test can compare the red of a pixel directly with the value the
        // icon was filled with.
        TRGBTable8 palette{};
        for (int e = 0; e < 256; ++e)
            palette[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(e), uint8_t(e), 0};
        frame.setPalette(&palette, fpsOverrideBackup);
        // The bytes come from the program's own icon writer by way of one file that the next call
        // overwrites, which is why the contents are returned and not the path.
        TImageFileAccessorIco ico;
        ico.setFilename(path(QStringLiteral("one.ico")));
        EXPECT_EQ(ico.writeImage(&frame, nullptr, QString()), QString());
        return readAll(path(QStringLiteral("one.ico")));
    }

    QTemporaryDir FHome;
};

// Delays go out in 16 ms units (0 counts as 20) and come back multiplied; every icon has the size
// the list announces.
TEST_F(AniAccessorTest, RoundTripKeepsFramesAndRatesInSixteenthUnits)
{
    struct Case {
        bool alpha;
        qsizetype iconSize;
    };
    // Both icons hold 22 bytes of directory, a 40-byte header and a 1-bit mask of 32 rows of 4
    // bytes. With a palette that is 62 + 1024 + 1024 + 128 = 2238; with alpha, at 4 bytes a pixel,
    // 62 + 4096 + 128 = 4286.
    for (const Case c : {Case{false, 2238}, Case{true, 4286}}) {
        SCOPED_TRACE(c.alpha);
        const QString name = path(QStringLiteral("walk.ani"));
        TProject source;
        source.delays[1] = 100;
        source.delays[2] = 20;
        source.delays[3] = 0;
        source.projectSettings()->setCursorHotSpotX(3);
        source.projectSettings()->setCursorHotSpotY(4);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(c.alpha ? TPlaneTypeSet{fctIndexedColor, fctAlpha} : TPlaneTypeSet{fctIndexedColor},
                                         32, 32, 3));
        paint(planes);
        TAnimationFileAccessorAni writer;
        writer.setProject(&source);
        writer.setFilename(name);
        ASSERT_EQ(writer.writePlanes(name, planes, TPlaneTypeSet{}), QString());
        const QByteArray bytes = readAll(name);
        // In file order: the RIFF header (12), the header chunk (44), the id and length of the
        // rates (8) and their three values (12), the head of the frame list (12), then three icons
        // with 8 bytes of chunk header each. Both icon sizes are even, so no pad bytes are added.
        ASSERT_EQ(bytes.size(), 12 + 44 + 8 + 12 + 12 + 3 * (c.iconSize + 8));
        // The rates start at 12 + 44 = 56. 100 ms is 6.25 units and is stored as 6; 20 ms is 1.25
        // units and is stored as 1, as is the delay of 0.
        EXPECT_EQ(bytes.mid(56, 20), QByteArray("rate") + le32(12) + table({6, 1, 1}));
        EXPECT_EQ(bytes.mid(4, 4), le32(uint32_t(bytes.size() - 8)));
        EXPECT_EQ(bytes.mid(76 + 12, 8), QByteArray("icon") + le32(uint32_t(c.iconSize)));

        TProject target;
        TAnimationFileAccessorAni reader;
        reader.setFilename(name);
        ASSERT_EQ(reader.getFileInfo(), QString());
        EXPECT_EQ(reader.numberOfFrames(), 3);
        EXPECT_EQ(reader.getWidth(), 32);
        reader.setProject(&target);
        TFramePlanes back(false);
        // The planes must match what was written, alpha included, before the animation is loaded
        // into them.
        ASSERT_TRUE(back.setDimensions(planes.enabledPlaneTypes(), 32, 32, 3));
        ASSERT_EQ(reader.loadAnimation(back), QString());
        // 6 units of 16 ms give 96, so a delay that is no multiple of 16 does not survive the
        // round trip unchanged.
        EXPECT_EQ(target.delays[1], 96);
        EXPECT_EQ(target.delays[2], 16);
        EXPECT_EQ(target.delays[3], 16);
        EXPECT_EQ(target.projectSettings()->cursorHotSpotX(), 3);
        EXPECT_EQ(target.projectSettings()->cursorHotSpotY(), 4);
        for (int32_t i = 1; i <= 3; ++i) {
            const TFrame &frame = *back.getFrame(fctIndexedColor, i);
            EXPECT_EQ(frame.getRgbTableEntry(frame.getPixel(0, 0)), TRGBTableEntry({uint8_t(200 + i), uint8_t(55 - i), uint8_t((200 + i) / 2), 0}))
                << i;
            EXPECT_EQ(frame.getRgbTableEntry(frame.getPixel(5, 5)).red, 10 * i) << i;
        }
    }
}

// GdkPixbuf's reader of animated cursors shows our frames with their colours and delays (in
// jiffies: 100 ms stays 100, 20 ms and 0 become one jiffy, 16 ms).
TEST_F(AniAccessorTest, AnIndependentReaderShowsTheFramesAndDelays)
{
    // Takes the file and the number of frames to show. It moves the clock on by each frame's own
    // delay, so the iterator steps exactly one frame at a time, and prints the delay, the width
    // and the colours at (0, 0) and (5, 5) as JSON.
    static const char *const script = R"(
import sys, json, gi
gi.require_version('GdkPixbuf', '2.0')
from gi.repository import GdkPixbuf, GLib
anim = GdkPixbuf.PixbufAnimation.new_from_file(sys.argv[1])
t = GLib.TimeVal()
t.tv_sec = 1000
t.tv_usec = 0
it = anim.get_iter(t)
frames = []
for i in range(int(sys.argv[2])):
    pb = it.get_pixbuf()
    px, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
    frames.append({'delay': it.get_delay_time(), 'width': pb.get_width(),
                   'pixels': [list(px[y * stride + x * n: y * stride + x * n + 3]) for x, y in ((0, 0), (5, 5))]})
    t.tv_usec += it.get_delay_time() * 1000
    it.advance(t)
print(json.dumps({'frames': frames}))
)";
    const QString name = path(QStringLiteral("gdk.ani"));
    TProject source;
    source.delays[1] = 100;
    source.delays[2] = 20;
    source.delays[3] = 0;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 32, 32, 3));
    paint(planes);
    TAnimationFileAccessorAni writer;
    writer.setProject(&source);
    writer.setFilename(name);
    ASSERT_EQ(writer.writePlanes(name, planes, TPlaneTypeSet{}), QString());

    QByteArray out;
    ASSERT_TRUE(externalTools::runTool(QString::fromLatin1(externalTools::python),
                                       {QStringLiteral("-c"), QString::fromLatin1(script), name, QStringLiteral("3")},
                                       "python3-gi gir1.2-gdkpixbuf-2.0", out));
    const QJsonArray frames = QJsonDocument::fromJson(out).object().value(QStringLiteral("frames")).toArray();
    ASSERT_EQ(frames.size(), 3);
    const int delays[] = {100, 16, 16};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject f = frames[i].toObject();
        EXPECT_EQ(f.value(QStringLiteral("delay")).toInt(), delays[i]);
        EXPECT_EQ(f.value(QStringLiteral("width")).toInt(), 32);
        const QJsonArray corner = f.value(QStringLiteral("pixels")).toArray()[0].toArray();
        const QJsonArray inner = f.value(QStringLiteral("pixels")).toArray()[1].toArray();
        // i counts from 0 here while paint() counts from 1, hence 201 + i for the corner mark and
        // 10 * (i + 1) for the fill.
        const int c = 201 + i, v = 10 * (i + 1);
        EXPECT_EQ(corner, QJsonArray({c, 255 - c, c / 2}));
        EXPECT_EQ(inner, QJsonArray({v, 255 - v, v / 2}));
    }
}

// One size below and one above 32 must both give the error text, and no file may be left behind
// under the name.
TEST_F(AniAccessorTest, OnlyThirtyTwoPixelSquaresAreWritten)
{
    for (int size : {16, 48}) {
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, size, size, 2));
        TAnimationFileAccessorAni writer;
        const QString name = path(QStringLiteral("small.ani"));
        writer.setFilename(name);
        EXPECT_EQ(writer.writePlanes(name, planes, TPlaneTypeSet{}), getTextValue(QStringLiteral("STRING_CONST.0191")));
        EXPECT_FALSE(QFile::exists(name));
    }
}

// Written by hand: a step sequence repeating icons, per-step rates, an information list with an
// odd-sized text (and its pad byte) before the frames.
TEST_F(AniAccessorTest, HandWrittenSequenceRatesAndPadding)
{
    const QByteArray info = riffChunk("LIST", QByteArray("INFO") + riffChunk("INAM", QByteArray("odd")));
    const QByteArray frames =
        riffChunk("LIST", QByteArray("fram") + riffChunk("icon", icon(40)) + riffChunk("icon", icon(90)));
    // The odd-sized "junk" chunk stands directly before the rates: a reader that forgets the pad
    // byte looks for the next chunk one byte too early and misses them.
    const QByteArray file = aniFile(anih(2, 3, 5) + info + riffChunk("junk", QByteArray("odd")) +
                                    riffChunk("rate", table({2, 3, 4})) +
                                    riffChunk("seq ", table({1, 0, 1})) + frames);
    TProject project;
    TAnimationFileAccessorAni reader;
    reader.setFilename(write(QStringLiteral("hand.ani"), file));
    ASSERT_EQ(reader.getFileInfo(), QString());
    // The frame count is that of the steps (3), not of the stored icons (2).
    EXPECT_EQ(reader.numberOfFrames(), 3);
    EXPECT_EQ(reader.iconCount(), 2);
    reader.setProject(&project);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 32, 32, 3));
    ASSERT_EQ(reader.loadAnimation(planes), QString());
    // The sequence 1, 0, 1 counts icons from 0, so the steps show the second, the first and again
    // the second icon: 90, 40, 90. The rates 2, 3, 4 become 32, 48 and 64 ms.
    const int expected[] = {90, 40, 90};
    for (int32_t i = 1; i <= 3; ++i) {
        const TFrame &frame = *planes.getFrame(fctIndexedColor, i);
        EXPECT_EQ(frame.getRgbTableEntry(frame.getPixel(9, 9)).red, expected[i - 1]) << i;
        EXPECT_EQ(project.delays[size_t(i)], 16 * (i + 1)) << i;
    }

    // Without rates every step takes the header's default rate.
    const QByteArray plain = aniFile(anih(2, 2, 5) + frames);
    // The same project takes the new delays over the old ones: 5 units of 16 ms give 80 for both
    // steps.
    TAnimationFileAccessorAni second;
    second.setFilename(write(QStringLiteral("plain.ani"), plain));
    second.setProject(&project);
    ASSERT_EQ(second.getFileInfo(), QString());
    ASSERT_EQ(second.loadAnimation(planes), QString());
    EXPECT_EQ(project.delays[1], 80);
    EXPECT_EQ(project.delays[2], 80);
}

// Each file is refused by the header read alone, before any frame is loaded. Where a list of
// frames is present but the counts are at fault, either the number of icons or steps is too large
// or a step points past the single icon: sequence value 1 needs a second one.
TEST_F(AniAccessorTest, DamagedFilesAreRefused)
{
    const QByteArray frames = riffChunk("LIST", QByteArray("fram") + riffChunk("icon", icon(1)));
    QByteArray manyIcons("fram");
    for (int i = 0; i < 257; ++i)
        manyIcons += riffChunk("icon", QByteArray(8, 'x'));
    const QString invalid = getTextValue(QStringLiteral("STRING_CONST.0048"));
    const struct {
        const char *what;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"three bytes", QByteArray("RIF"), getTextValue(QStringLiteral("STRING_CONST.0037"))},
        {"not a cursor", QByteArray("RIFF") + le32(4) + "AVI ", invalid},
        {"no header", aniFile(frames), invalid},
        {"no frames", aniFile(anih(1, 1, 5)), invalid},
        {"257 icons", aniFile(anih(1, 1, 5) + riffChunk("LIST", manyIcons)), invalid},
        {"300 steps", aniFile(anih(1, 300, 5) + frames), invalid},
        {"sequence past the icons", aniFile(anih(1, 2, 5) + riffChunk("seq ", table({0, 1})) + frames), invalid},
        {"steps past the icons", aniFile(anih(1, 2, 5) + frames), invalid},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TAnimationFileAccessorAni reader;
        reader.setFilename(write(QStringLiteral("bad.ani"), c.bytes));
        EXPECT_EQ(reader.getFileInfo(), c.error);
    }
}

TEST_F(AniAccessorTest, FuzzedFilesDoNotCrash)
{
    // Counted from the start of this seed, the numbers in the list below fall on length fields (4,
    // 16, 60, 100), on header values such as the icon and step counts (24, 28), and on the first
    // rate (64) and first sequence value (84).
    const QByteArray seed = aniFile(anih(2, 3, 5) + riffChunk("rate", table({2, 3, 4})) +
                                    riffChunk("seq ", table({1, 0, 1})) +
                                    riffChunk("LIST", QByteArray("fram") + riffChunk("icon", icon(3)) +
                                                          riffChunk("icon", icon(4))));
    forEachFuzzMutation(seed, 150, 41, {4, 16, 20, 24, 28, 48, 52, 60, 64, 76, 84, 100}, [&](const QByteArray &mutated, int index) {
        SCOPED_TRACE(index);
        TAnimationFileAccessorAni reader;
        reader.setFilename(write(QStringLiteral("fuzz.ani"), mutated));
        // A refusal is a good outcome; only files that pass the header read go on to the decoder.
        if (!reader.getFileInfo().isEmpty())
            return;
        TFramePlanes planes(false);
        // Changed headers may announce large pictures, so the limit of 256 keeps the memory and
        // time of each round small.
        if (reader.getWidth() <= 0 || reader.getHeight() <= 0 || reader.getWidth() > 256 || reader.getHeight() > 256)
            return;
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(),
                                         std::max(reader.numberOfFrames(), 1)));
        reader.loadAnimation(planes);
    });
}

} // namespace
