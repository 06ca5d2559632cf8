/*
 * Checks the serializers and deserializers of frame and tile map records against byte strings
 * assembled by hand, so that a mistake shared by a writer and its reader cannot cancel itself out.
 * Records pass through in-memory fakes of the file writer and reader, or through the
 * block-compressed file where the block layer matters. The frame tests start from a small project
 * painted with a computable pattern, which lets expected pixels and tables be worked out from
 * seed, frame, plane and position. Calls report errors as text, with an empty string meaning
 * success. The damage tests take a snapshot before the read and compare it afterwards, because a
 * file that fails must not be applied in part.
 */
#include "core/File.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "history/LayerDataRecords.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// Collects what is written; fails every write once failAfter bytes are reached.
class TBytesWriter : public TFileWriter {
public:
    QByteArray bytes;
    // A negative value switches the limit off; zero would refuse the first write that carries
    // data.
    int64_t failAfter = -1;

    bool openFile(const QString &, bool) override { return true; }
    bool write(const void *data, int32_t size) override
    {
        // The limit is tested before anything is appended, so a refused write leaves no partial
        // bytes behind. With a limit of 10 and 8 bytes held, a write of 2 passes and a write of 3
        // fails.
        if (failAfter >= 0 && bytes.size() + size > failAfter)
            return false;
        bytes.append(static_cast<const char *>(data), size);
        return true;
    }
    bool flush() override { return true; }
    // Seeking is refused, so a serializer has to know the record size before it writes the header
    // and cannot go back to fill it in.
    bool seek(int32_t) override { return false; }
    bool seekToEnd() override { return true; }
    int32_t getPosition() const override { return int32_t(bytes.size()); }
    QString getLatestErrorMessage() const override { return QStringLiteral("disk full"); }
};

class TBytesReader : public TFileReader {
public:
    explicit TBytesReader(QByteArray data) : FData(std::move(data)) {}

    bool openFile(const QString &) override { return true; }
    bool seek(int32_t offset) override
    {
        // An offset equal to the size is accepted and means the end of the data.
        if (offset < 0 || offset > FData.size())
            return false;
        FPosition = offset;
        return true;
    }
    bool skip(int32_t numBytes) override
    {
        if (FPosition + numBytes > FData.size())
            return fail();
        FPosition += numBytes;
        return true;
    }
    bool read(void *data, int32_t size) override
    {
        // An overlong read copies nothing into the caller's buffer, unlike a file read that may
        // deliver a part.
        if (FPosition + size > FData.size())
            return fail();
        std::memcpy(data, FData.constData() + FPosition, size_t(size));
        FPosition += size;
        return true;
    }
    bool isAtEnd() override { return FPosition >= FData.size(); }
    QString getLatestErrorMessage() const override { return FMessage; }

private:
    // Shared failure path of skip() and read(). It moves to the end, so isAtEnd() is true after a
    // failed read just as after a complete one. A caller must therefore look at the returned bool
    // or the message to tell a cut record from a finished file.
    bool fail()
    {
        FPosition = FData.size();
        FMessage = QStringLiteral("end of data");
        return false;
    }
    QByteArray FData;
    int64_t FPosition = 0;
    QString FMessage;
};

// Writes the lowest byte first whatever the byte order of the machine. The cast to unsigned keeps
// the shifts well defined for negative values: -2 becomes FE FF FF FF.
void appendInt32(QByteArray &bytes, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char(uint32_t(value) >> (8 * i)));
}

// Writes each UTF-16 unit low byte first and adds no terminator, so a four-letter tag takes 8
// bytes.
void appendText(QByteArray &bytes, const QString &text)
{
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
}

// The 104-byte id field for an id of at most 48 characters: the text, a null, then zeros.
QByteArray idField(const QString &id)
{
    QByteArray field;
    appendText(field, id);
    // 48 characters take 96 bytes, which leaves 8 zero bytes; the first two of them are the
    // terminating null.
    field.append(QByteArray(104 - field.size(), '\0'));
    return field;
}

// Makes a table that differs for each seed from 0 to 255. The fourth component holds the seed
// itself, so even a copy that drops that byte is noticed. Sums wrap at 256.
TRGBTable8 table(int seed)
{
    TRGBTable8 result;
    for (int i = 0; i < 256; ++i)
        result[size_t(i)] = TRGBTableEntry{uint8_t(i + seed), uint8_t(i * 3 + seed), uint8_t(255 - i), uint8_t(seed)};
    return result;
}

QByteArray tableBytes(const TRGBTable8 &t)
{
    // Takes the 256 entries as packed groups of 4 bytes, 1024 in total, in the order they have in
    // memory.
    return QByteArray(reinterpret_cast<const char *>(t.data()), 1024);
}

// A FRAM record put together from the format's definition.
QByteArray framRecord(const QString &id, int32_t frame, uint8_t plane, const TRectangle &area, const TRGBTable8 &current,
                      const TRGBTable8 &backup, const QByteArray &pixels)
{
    QByteArray bytes;
    appendText(bytes, QStringLiteral("FRAM"));
    // The size counts the whole record, tag and size field included: 8 + 4 + 104 for tag, size and
    // id, 4 for the frame, 4 for the plane with its padding, 16 for the rectangle and 2 * 1024 for
    // the tables make 2188. One byte per pixel is added to that.
    appendInt32(bytes, area.width * area.height + 2188);
    bytes.append(idField(id));
    appendInt32(bytes, frame);
    bytes.append(char(plane));
    // Padding after the single plane byte, which puts the rectangle at offset 124.
    bytes.append(QByteArray(3, '\0'));
    for (int32_t v : {area.left, area.top, area.width, area.height})
        appendInt32(bytes, v);
    bytes.append(tableBytes(current));
    bytes.append(tableBytes(backup));
    bytes.append(pixels);
    return bytes;
}

constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 6;
// 38 characters, so it fits the fixed id field and needs no continuation.
const QString mainId = QStringLiteral("{11111111-2222-3333-4444-555555555555}");

class LayerDataRecordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // Both variables point into the temporary folder before the text table and the project are
        // created, which keeps the test away from the user's own configuration.
        qputenv("XDG_CONFIG_HOME", FHome.filePath("config").toUtf8());
        qputenv("KL_DOCS_PATH", FHome.filePath("docs").toUtf8());
        initializeTextTable();
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(projectWidth, projectHeight, 3));
        // A fixed id is needed because the records built by hand name their layer by it.
        layer()->setId(mainId);
        paint(layer(), 0);
    }

    TProjectLayerStack &stack() const { return FProject->getLayerStack(); }
    // Tests that append a second layer rely on the active layer still being the first one
    // afterwards.
    TProjectLayer *layer() const { return stack().getActiveLayerWithFrames(); }
    static TFrame *frameOf(TProjectLayer *layer, TFrameContainerType plane, int32_t frame)
    {
        return layer->framePlanes()->getFrame(plane, frame);
    }
    // Fills the frames of both planes with values that tell seed, position, frame and plane apart,
    // modulo 256. With seed 3, frame 2, plane 1 and pixel (1, 2) the value is 3 + 1 + 32 + 80 +
    // 100 = 216. It has to be called again after alpha is enabled, so that the new frames get the
    // pattern too.
    static void paint(TProjectLayer *layer, int seed)
    {
        TFramePlanes *planes = layer->framePlanes();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            for (int32_t f = 1; f <= planes->getFrameCount(); ++f)
                if (TFrame *frame = planes->getFrame(plane, f)) {
                    for (int32_t y = 0; y < frame->height(); ++y)
                        for (int32_t x = 0; x < frame->width(); ++x)
                            frame->setPixel(x, y, uint8_t(seed + x + y * 16 + f * 40 + plane * 100));
                    const TRGBTable8 current = table(seed + f + plane * 7);
                    // The backup seed leaves out the plane, so the two tables of a frame differ
                    // and a reader that swaps them or copies one over the other is caught.
                    const TRGBTable8 backup = table(seed + f + 50);
                    // The backup goes in first; the second call then sets the current table and
                    // must leave the backup alone, since later checks expect two different tables.
                    frame->setPalette(&backup, fpsOverrideBackup);
                    frame->setPalette(&current, fpsOnlyWriteCurrent);
                }
    }
    // Pixels and both tables of every frame of every layer, so that any stray change shows.
    QByteArray snapshot() const
    {
        QByteArray bytes;
        for (const auto &l : stack().layers()) {
            if (!l->hasFrames())
                continue;
            TFramePlanes *planes = l->framePlanes();
            for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
                for (int32_t f = 1; f <= planes->getFrameCount(); ++f)
                    if (TFrame *frame = planes->getFrame(plane, f)) {
                        // One byte per pixel is read in a single run of width * height bytes,
                        // which relies on the rows lying next to each other without gaps.
                        bytes.append(reinterpret_cast<const char *>(frame->Picture.Address()),
                                     frame->width() * frame->height());
                        bytes.append(tableBytes(*frame->getRgbTablePtr()));
                        bytes.append(tableBytes(*frame->getBackupRgbTablePtr()));
                    }
        }
        return bytes;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
};

TEST_F(LayerDataRecordsTest, WriterProducesTheRecordOfTheDefinition)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    // Repainting after alpha is enabled gives the alpha frame known contents as well.
    paint(layer(), 3);
    const TRectangle area = TRectangle::fromDots(1, 2, 3, 3); // 3 x 2 at (1, 2)
    TBytesWriter writer;
    ASSERT_EQ(TLayerDataSerializer(writer).write(*layer(), TPlaneTypeSet{fctIndexedColor, fctAlpha}, area, 2), "");

    QByteArray expected;
    // One record per plane is expected, indexed colour before alpha, each with its own header and
    // tables. The current tables use seeds 5 and 12, and both backups use 55.
    for (uint8_t plane : {0, 1}) {
        QByteArray pixels;
        for (int32_t y = 2; y <= 3; ++y)
            for (int32_t x = 1; x <= 3; ++x)
                pixels.append(char(uint8_t(3 + x + y * 16 + 2 * 40 + plane * 100)));
        expected += framRecord(mainId, 2, plane, area, table(3 + 2 + plane * 7), table(3 + 2 + 50), pixels);
    }
    ASSERT_EQ(writer.bytes.size(), 2 * (2188 + 6));
    EXPECT_EQ(writer.bytes, expected);
}

TEST_F(LayerDataRecordsTest, ReaderAppliesHandWrittenRecordsAndSkipsThoseOfMissingLayers)
{
    TProjectLayer *second = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(second, nullptr);
    second->setId(QStringLiteral("second"));
    paint(second, 9);

    // A 2 x 2 rectangle that ends exactly at the last column and row, 7 and 5, so it also checks
    // that the edge itself is still allowed.
    const TRectangle area = TRectangle::fromDots(6, 4, 7, 5);
    const QByteArray pixels("\x01\x02\x03\x04", 4);
    // The skipped record comes first on purpose: the next one is found only if the reader steps
    // over the whole of this one, pixels included.
    QByteArray file = framRecord(QStringLiteral("deleted layer"), 1, 0, area, table(1), table(2), pixels);
    file += framRecord(QStringLiteral("second"), 3, 0, area, table(20), table(21), pixels);
    file += framRecord(mainId, 9, 0, area, table(1), table(2), pixels); // no frame 9: skipped

    TBytesReader reader(file);
    ASSERT_EQ(TLayerDataDeserializer(reader).read(stack()), "");
    TFrame *frame = frameOf(second, fctIndexedColor, 3);
    EXPECT_EQ(frame->getPixel(6, 4), 1);
    EXPECT_EQ(frame->getPixel(7, 4), 2);
    EXPECT_EQ(frame->getPixel(6, 5), 3);
    EXPECT_EQ(frame->getPixel(7, 5), 4);
    // The neighbour keeps its painted value, 9 + 5 + 64 + 120 = 198.
    EXPECT_EQ(frame->getPixel(5, 4), uint8_t(9 + 5 + 4 * 16 + 3 * 40)); // outside the rectangle
    // Both tables as saved, the backup one although it differs from the current one.
    EXPECT_EQ(tableBytes(*frame->getRgbTablePtr()), tableBytes(table(20)));
    EXPECT_EQ(tableBytes(*frame->getBackupRgbTablePtr()), tableBytes(table(21)));
}

TEST_F(LayerDataRecordsTest, EmptyFileIsSuccessAndChangesNothing)
{
    const QByteArray before = snapshot();
    // Being at the end before the first tag counts as a complete file with no records.
    TBytesReader reader{QByteArray()};
    EXPECT_EQ(TLayerDataDeserializer(reader).read(stack()), "");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(LayerDataRecordsTest, RoundTripThroughTheBlockCompressedFile)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TProjectLayer *second = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(second, nullptr);
    // Ids read from project files may be longer than the id field: the record keeps them whole.
    const QString longId = QStringLiteral("imported-layer-with-a-very-long-identifier-text-0123456789");
    ASSERT_GT(longId.size(), 48);
    second->setId(longId);
    paint(layer(), 1);
    paint(second, 2);

    const QString fileName = FHome.filePath("records.$$$");
    {
        TCompressedFileWriter writer(2000000);
        ASSERT_TRUE(writer.openFile(fileName, true));
        for (TProjectLayer *l : {layer(), second})
            for (int32_t f : {1, 3})
                ASSERT_EQ(TLayerDataSerializer(writer).write(*l, TPlaneTypeSet{fctIndexedColor, fctAlpha},
                                                               FProject->getSizeAsRectangle(), f),
                          "");
        // Flushing pushes out the block still being filled; the file is reopened only after the
        // writer has gone out of scope.
        ASSERT_TRUE(writer.flush());
    }
    // New seeds make the frames differ from what was recorded, so the later comparison can pass
    // only if the records were really applied.
    paint(layer(), 77);
    paint(second, 78);
    const QByteArray frame2Layer1 = QByteArray(reinterpret_cast<const char *>(frameOf(layer(), fctIndexedColor, 2)->Picture.Address()),
                                               projectWidth * projectHeight);

    TCompressedFileReader reader(2000000);
    ASSERT_TRUE(reader.openFile(fileName));
    ASSERT_EQ(TLayerDataDeserializer(reader).read(stack()), "");
    // Frames 1 and 3 are back; frame 2 was not recorded and keeps its new pixels.
    for (TProjectLayer *l : {layer(), second})
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            for (int32_t f : {1, 3}) {
                SCOPED_TRACE(f);
                TFrame *frame = frameOf(l, plane, f);
                // These are the seeds painted before writing, not the 77 and 78 painted since.
                const int seed = l == layer() ? 1 : 2;
                for (int32_t y = 0; y < projectHeight; ++y)
                    for (int32_t x = 0; x < projectWidth; ++x)
                        ASSERT_EQ(frame->getPixel(x, y), uint8_t(seed + x + y * 16 + f * 40 + plane * 100));
                EXPECT_EQ(tableBytes(*frame->getRgbTablePtr()), tableBytes(table(seed + f + plane * 7)));
                EXPECT_EQ(tableBytes(*frame->getBackupRgbTablePtr()), tableBytes(table(seed + f + 50)));
            }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(frameOf(layer(), fctIndexedColor, 2)->Picture.Address()),
                         projectWidth * projectHeight),
              frame2Layer1);
}

// The block-compressed file the records travel in: a block that cannot be read right after a
// whole record used to end the file there, so the records before it were applied and success
// was reported. Each case must be reported and change nothing.
TEST_F(LayerDataRecordsTest, DamagedBlockAfterAWholeRecordIsReportedAndChangesNothing)
{
    const QString fileName = FHome.filePath("records.$$$");
    {
        TCompressedFileWriter writer(2000000);
        ASSERT_TRUE(writer.openFile(fileName, true));
        ASSERT_EQ(TLayerDataSerializer(writer).write(*layer(), TPlaneTypeSet{fctIndexedColor},
                                                       FProject->getSizeAsRectangle(), 1),
                  "");
        ASSERT_TRUE(writer.flush()); // the record ends on a block boundary
    }
    // The intact file contents, kept so that each case starts from the same bytes and only the
    // tail varies.
    QByteArray sound;
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        sound = file.readAll();
    }
    // Rewrites the file from scratch, so tails do not pile up from case to case. The QFile closes
    // on leaving the lambda, which puts the bytes on disk before a reader opens the file.
    auto writeFile = [&](const QByteArray &tail) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(sound + tail), sound.size() + tail.size());
    };
    QByteArray badPacking; // packed block of 10 bytes whose packing decodes to 2
    badPacking.append('\x01');
    appendInt32(badPacking, 10);
    // This count matches the two packed bytes that follow, so only the unpacked length of 10 is
    // untrue.
    appendInt32(badPacking, 2);
    badPacking.append("\x82\x07", 2);
    QByteArray tooLarge; // raw block larger than the reader's block size
    tooLarge.append('\x00');
    // One byte over the 2000000 given to the reader.
    appendInt32(tooLarge, 2000001);
    QByteArray cutBody; // raw block promising 100 bytes, holding 3
    cutBody.append('\x00');
    appendInt32(cutBody, 100);
    cutBody.append("abc", 3);
    struct TCase {
        const char *name;
        QByteArray tail;
    };
    const TCase cases[] = {
        {"packing that decodes short", badPacking},
        {"block larger than the block size", tooLarge},
        {"block cut in its body", cutBody},
        {"block header cut", QByteArray("\x00\x10", 2)},
    };

    paint(layer(), 40); // what the sound record would put back differs from what is there
    const QByteArray before = snapshot();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.tail);
        TCompressedFileReader reader(2000000);
        ASSERT_TRUE(reader.openFile(fileName));
        // The sound record has been read in full by the time the bad block turns up, so the reader
        // must check the whole file before it changes a frame.
        EXPECT_NE(TLayerDataDeserializer(reader).read(stack()), "");
        EXPECT_EQ(snapshot(), before);
    }

    // The same record without a tail is applied.
    writeFile(QByteArray());
    TCompressedFileReader reader(2000000);
    ASSERT_TRUE(reader.openFile(fileName));
    EXPECT_EQ(TLayerDataDeserializer(reader).read(stack()), "");
    // Proves that the record would have shown in the snapshot, which gives the equal snapshots
    // above their meaning.
    EXPECT_NE(snapshot(), before);
}

TEST_F(LayerDataRecordsTest, LongIdIsStoredWholeAfterTheFixedHeader)
{
    const QString longId = QString(48, QLatin1Char('a')) + QStringLiteral("XYZ");
    layer()->setId(longId);
    TBytesWriter writer;
    ASSERT_EQ(TLayerDataSerializer(writer).write(*layer(), TPlaneTypeSet{fctIndexedColor}, TRectangle::fromValues(1, 1), 1),
              "");
    QByteArray field;
    appendText(field, QString(48, QLatin1Char('a')));
    // After 48 characters this unit stands where a short id has its terminating null, and tells
    // the reader that the rest of the id follows the tables.
    field.append("\xFF\xFF", 2);
    field.append(QByteArray(6, '\0'));
    QByteArray continuation;
    // The continuation counts characters, not bytes: 3 here, followed by 6 bytes of text, 10 bytes
    // together.
    appendInt32(continuation, 3);
    appendText(continuation, QStringLiteral("XYZ"));

    ASSERT_EQ(writer.bytes.size(), 2188 + 10 + 1);
    EXPECT_EQ(writer.bytes.mid(8, 4), QByteArray("\x97\x08\x00\x00", 4)); // 2188 + 10 + 1 = 2199 = 0x897
    EXPECT_EQ(writer.bytes.mid(12, 104), field);
    EXPECT_EQ(writer.bytes.mid(2188, 10), continuation);
    // The pixel comes after the continuation, at 2188 + 10. With seed 0, position (0, 0), frame 1
    // and plane 0 its value is 40.
    EXPECT_EQ(uint8_t(writer.bytes.at(2198)), uint8_t(0 + 0 * 16 + 1 * 40));
}

TEST_F(LayerDataRecordsTest, WriterRefusesWhatItCannotWriteWhole)
{
    TBytesWriter writer;
    TLayerDataSerializer serializer(writer);
    // Column 8 lies one past the last column of a frame 8 wide.
    EXPECT_NE(serializer.write(*layer(), TPlaneTypeSet{fctIndexedColor}, TRectangle::fromDots(5, 0, 8, 1), 1), "");
    // The project has 3 frames, so there is no frame 4.
    EXPECT_NE(serializer.write(*layer(), TPlaneTypeSet{fctIndexedColor}, TRectangle::fromValues(2, 2), 4), "");
    // Both refusals come before the first byte is written, so no half record is left in the file.
    EXPECT_TRUE(writer.bytes.isEmpty());

    // The record needs 2188 + 16 = 2204 bytes, so a write is bound to fail at a limit of 2193, and
    // the writer's own message must come back unchanged.
    writer.failAfter = 2188 + 5;
    EXPECT_EQ(serializer.write(*layer(), TPlaneTypeSet{fctIndexedColor}, TRectangle::fromValues(4, 4), 1), "disk full");
}

// Each case damages a file whose first record is sound; the reader must report it and change
// nothing, not even what the sound record holds.
TEST_F(LayerDataRecordsTest, DamagedFilesAreReportedAndChangeNothing)
{
    const TRectangle area = TRectangle::fromDots(0, 0, 1, 1);
    const QByteArray pixels("\x09\x09\x09\x09", 4);
    const QByteArray good = framRecord(mainId, 1, 0, area, table(5), table(6), pixels);
    auto withSecond = [&](const QByteArray &second) { return good + second; };
    QByteArray second = framRecord(mainId, 2, 0, area, table(5), table(6), pixels);

    struct TCase {
        const char *name;
        QByteArray file;
    };
    std::vector<TCase> cases;
    // 100 bytes end inside the id field, which spans offsets 12 to 115.
    cases.push_back({"cut in the header", withSecond(second.left(100))});
    cases.push_back({"cut in the pixels", withSecond(second.left(2188 + 2))});
    {
        QByteArray b = second;
        // The size is 2188 + 4 = 2192 = 0x890, so raising the low byte from 0x90 to 0x91 needs no
        // carry.
        b[8] = char(b[8] + 1); // record size one too large
        cases.push_back({"wrong size", withSecond(b)});
    }
    {
        // Only pixel (7, 5) of this 2 x 2 rectangle lies within the 8 x 6 frame; the reader must
        // reject the record, not clip it.
        QByteArray b = framRecord(mainId, 2, 0, TRectangle::fromDots(7, 5, 8, 6), table(5), table(6), pixels);
        cases.push_back({"rectangle outside the frame", withSecond(b)});
    }
    {
        QByteArray b = second;
        // The rectangle starts at offset 124 with left and top, so the width is 8 bytes further
        // on.
        b.replace(124 + 8, 4, QByteArray("\xFE\xFF\xFF\xFF", 4)); // width -2
        cases.push_back({"negative width", withSecond(b)});
    }
    {
        QByteArray b = second;
        // Offset 120 holds the plane, where 0 and 1 are the values in use.
        b[120] = 2;
        cases.push_back({"unknown plane", withSecond(b)});
    }
    {
        QByteArray b = second;
        // The field then holds neither a null nor the FF FF mark that announces a continuation.
        b.replace(12, 104, QByteArray(104, 'x')); // no terminating null
        cases.push_back({"id without end", withSecond(b)});
    }
    {
        QByteArray b = second;
        b[0] = 'G';
        cases.push_back({"other record", withSecond(b)});
    }
    cases.push_back({"garbage", withSecond(QByteArray(3000, '\x5A'))});
    // Fewer bytes than a tag and size after a whole record are no end of the file either.
    cases.push_back({"a few bytes after the record", withSecond(second.left(5))});
    cases.push_back({"one byte after the record", withSecond(QByteArray(1, '\0'))});

    const QByteArray before = snapshot();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TBytesReader reader(c.file);
        EXPECT_NE(TLayerDataDeserializer(reader).read(stack()), "");
        EXPECT_EQ(snapshot(), before);
    }
}

// A read given scratch frames (frames made for it alone) fills them while it checks the file and
// walks a second time only for records of other frames. Against the plain two-walk read: the same
// frames on sound files, the same error on damaged ones, and no frame but the scratch one changed.
TEST_F(LayerDataRecordsTest, ScratchFramesReadGivesThePlainReadsResults)
{
    const TRectangle area = TRectangle::fromDots(1, 1, 3, 2);
    const QByteArray pixels("\x11\x12\x13\x14\x15\x16", 6);
    const QByteArray scratchRecord = framRecord(mainId, 1, 0, area, table(30), table(31), pixels);
    // One column wide and six rows high, so it crosses the first record at (2, 1) and (2, 2). The
    // later record must win there, and its tables must replace the earlier ones.
    const QByteArray scratchAgain =
        framRecord(mainId, 1, 0, TRectangle::fromDots(2, 0, 2, 5), table(32), table(33), QByteArray(6, '\x44'));
    const QByteArray otherRecord = framRecord(mainId, 2, 0, area, table(40), table(41), pixels);
    struct TCase {
        const char *name;
        QByteArray file;
    };
    const TCase cases[] = {
        {"only the scratch frame", scratchRecord + scratchAgain},
        {"the scratch frame and another", scratchRecord + otherRecord + scratchAgain},
        {"a missing layer between", scratchRecord + framRecord(QStringLiteral("gone"), 1, 0, area, table(1), table(2), pixels)},
        {"cut after the scratch record", scratchRecord + otherRecord.left(2188 + 2)},
        {"garbage after the scratch record", scratchRecord + QByteArray(3000, '\x5A')},
        {"cut in the scratch frame's second record", scratchRecord + scratchAgain.left(300)},
        {"another frame, then damage", otherRecord + scratchRecord + QByteArray(1, '\0')},
    };
    // Every frame but the scratch one, pixels and tables.
    auto othersSnapshot = [&](const TFrame *scratch) {
        QByteArray bytes;
        TFramePlanes *planes = layer()->framePlanes();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            for (int32_t f = 1; f <= planes->getFrameCount(); ++f)
                if (TFrame *frame = planes->getFrame(plane, f); frame && frame != scratch) {
                    bytes.append(reinterpret_cast<const char *>(frame->Picture.Address()), frame->width() * frame->height());
                    bytes.append(tableBytes(*frame->getRgbTablePtr()));
                    bytes.append(tableBytes(*frame->getBackupRgbTablePtr()));
                }
        return bytes;
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Painted before each of the two reads so that both start from the same contents.
        paint(layer(), 0);
        TBytesReader plainReader(c.file);
        const QString plainError = TLayerDataDeserializer(plainReader).read(stack());
        const QByteArray plainResult = snapshot();

        paint(layer(), 0);
        const TFrame *scratch = frameOf(layer(), fctIndexedColor, 1);
        const QByteArray othersBefore = othersSnapshot(scratch);
        TBytesReader reader(c.file);
        // Scratch frames are recognised by address, so the set has to hold the very frame that the
        // layer returns.
        const std::unordered_set<const TFrame *> scratchFrames{scratch};
        const QString error = TLayerDataDeserializer(reader).read(stack(), scratchFrames);
        EXPECT_EQ(error, plainError);
        // After an error the scratch frame may hold part of the file, so only the other frames are
        // compared; on success the whole result must match.
        if (plainError.isEmpty())
            EXPECT_EQ(snapshot(), plainResult);
        else
            EXPECT_EQ(othersSnapshot(scratch), othersBefore);
    }
}

// --- tile maps --------------------------------------------------------------------------------------

class TMapsFake : public ITileMapCellsProvider {
public:
    struct TMap {
        QString layerId;
        int32_t frame;
        int32_t width;
        int32_t height;
        std::vector<uint8_t> cells;
    };
    std::vector<TMap> maps;

    bool getTileMapCells(const QString &layerId, int32_t frameIndex, TTileMapCells &cells) override
    {
        for (TMap &m : maps)
            if (m.layerId == layerId && m.frame == frameIndex) {
                cells = TTileMapCells{m.width, m.height, m.cells.data()};
                return true;
            }
        // Tells the reader that there is no such map, in which case its record is skipped.
        return false;
    }
};

QByteArray tmapRecord(const QString &id, int32_t frame, const TRectangle &area, const QByteArray &cells)
{
    QByteArray bytes;
    appendText(bytes, QStringLiteral("TMAP"));
    // Without plane and tables the header is 8 + 4 + 104 + 4 + 16 = 136 bytes, and each cell adds
    // 4.
    appendInt32(bytes, area.width * area.height * 4 + 136);
    bytes.append(idField(id));
    appendInt32(bytes, frame);
    for (int32_t v : {area.left, area.top, area.width, area.height})
        appendInt32(bytes, v);
    bytes.append(cells);
    return bytes;
}

TEST(TileMapDataRecordsTest, WriterProducesTheRecordOfTheDefinitionAndReaderPutsItBack)
{
    std::vector<uint8_t> cells(3 * 2 * 4);
    // Each byte holds its own offset, so a copied cell shows where it came from.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = uint8_t(i);
    const TTileMapCells map{3, 2, cells.data()};
    TBytesWriter writer;
    const TRectangle area = TRectangle::fromDots(1, 0, 2, 1);
    ASSERT_EQ(TTileMapDataSerializer(writer).write(QStringLiteral("L"), map, area, 4), "");
    // Cells (1,0), (2,0), (1,1), (2,1), 4 bytes each as the map keeps them.
    const QByteArray expectedCells("\x04\x05\x06\x07\x08\x09\x0A\x0B\x10\x11\x12\x13\x14\x15\x16\x17", 16);
    EXPECT_EQ(writer.bytes, tmapRecord(QStringLiteral("L"), 4, area, expectedCells));

    TMapsFake fake;
    fake.maps.push_back({QStringLiteral("L"), 4, 3, 2, std::vector<uint8_t>(24, 0xEE)});
    // Same layer but another frame; it must stay untouched, which shows that the frame number is
    // matched too.
    fake.maps.push_back({QStringLiteral("L"), 5, 3, 2, std::vector<uint8_t>(24, 0xEE)});
    QByteArray file = tmapRecord(QStringLiteral("gone"), 4, area, expectedCells) + writer.bytes;
    TBytesReader reader(file);
    ASSERT_EQ(TTileMapDataDeserializer(reader).read(fake), "");
    std::vector<uint8_t> expected(24, 0xEE);
    // A row of 3 cells takes 12 bytes. Cells 1 and 2 of the first row are bytes 4 to 11; in the
    // second row they are bytes 16 to 23.
    std::copy(cells.begin() + 4, cells.begin() + 12, expected.begin() + 4);
    std::copy(cells.begin() + 16, cells.begin() + 24, expected.begin() + 16);
    EXPECT_EQ(fake.maps[0].cells, expected);
    EXPECT_EQ(fake.maps[1].cells, std::vector<uint8_t>(24, 0xEE));
}

TEST(TileMapDataRecordsTest, RecordsThatDoNotFitTheMapAreReportedAndChangeNothing)
{
    // Would set cell (0, 0) to 01 bytes, so applying it before the rest of the file is checked
    // would show.
    const QByteArray good = tmapRecord(QStringLiteral("L"), 1, TRectangle::fromValues(1, 1), QByteArray(4, '\x01'));
    const QByteArray outside =
        tmapRecord(QStringLiteral("L"), 1, TRectangle::fromDots(2, 1, 3, 1), QByteArray(8, '\x02'));
    for (const QByteArray &file :
         {good + outside, good + outside.left(140), good + QByteArray(200, '\0'), good + outside.left(7)}) {
        TMapsFake fake;
        fake.maps.push_back({QStringLiteral("L"), 1, 3, 2, std::vector<uint8_t>(24, 0xEE)});
        TBytesReader reader(file);
        EXPECT_NE(TTileMapDataDeserializer(reader).read(fake), "");
        EXPECT_EQ(fake.maps[0].cells, std::vector<uint8_t>(24, 0xEE));
    }
    std::vector<uint8_t> cells(24);
    TBytesWriter writer;
    // The writer applies the same bound as the reader and refuses before it writes a byte.
    EXPECT_NE(TTileMapDataSerializer(writer).write(QStringLiteral("L"), TTileMapCells{3, 2, cells.data()},
                                                   TRectangle::fromDots(2, 0, 3, 0), 1),
              "");
    EXPECT_TRUE(writer.bytes.isEmpty());
}

} // namespace
