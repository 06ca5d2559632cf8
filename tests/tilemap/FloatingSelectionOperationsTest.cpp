/*
 * Lifts blocks of pixels out of a project's layers, moves, removes and anchors them, and checks
 * that the operation history can undo and redo each step. The removal tests look into the data
 * file of the remove operation: helpers parse its chunks independently of the tested code, or
 * replace the file with hand-built bytes from which undo must rebuild the block or refuse. An
 * operation is executed first and then moved into the project's history, which owns it from there
 * on. Snapshots of the layers taken before and after a step are what undo and redo are compared
 * with.
 */
#include "FloatingTestProject.h"
#include "FileSizeLimit.h"
#include "FreshHeapFill.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <functional>

#include "core/RleCodec.h"
#include "history/OperationHistory.h"
#include "image/FrameFlattener.h"
#include "image/ProjectOverlays.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"

namespace {

// One record of the data file: a four-byte name, a little-endian 32-bit length that counts its own
// 8 header bytes, then the data.
struct TChunk {
    QByteArray name;
    QByteArray data;
    // A length field other than data + 8 (0: the right one).
    int32_t lengthOverride = 0;
};

// Serialises the chunks back to back in the order given and checks nothing, so a test can produce
// files with a wrong order or a wrong length. A chunk with 260 data bytes gets the length 268
// unless an override is set.
QByteArray chunkBytes(const std::vector<TChunk> &chunks)
{
    QByteArray bytes;
    for (const TChunk &chunk : chunks) {
        bytes += chunk.name;
        char length[4];
        qToLittleEndian<int32_t>(chunk.lengthOverride ? chunk.lengthOverride : int32_t(chunk.data.size() + 8), length);
        bytes += QByteArray(length, 4);
        bytes += chunk.data;
    }
    return bytes;
}

// The chunks of a file as written, read by hand.
std::vector<TChunk> readChunks(const QString &fileName)
{
    QFile file(fileName);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a vector.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<TChunk> chunks;
    qsizetype position = 0;
    // A header takes 8 bytes, so a shorter remainder ends the loop and is then reported by the
    // size comparison after it.
    while (position + 8 <= bytes.size()) {
        const int32_t length = qFromLittleEndian<int32_t>(bytes.constData() + position + 4);
        // A length below 8 could not even cover the header, and 0 would keep the loop on the same
        // position for good, so parsing stops here instead of advancing.
        if (length < 8 || position + length > bytes.size()) {
            ADD_FAILURE() << "bad chunk length at " << position;
            break;
        }
        chunks.push_back(TChunk{bytes.mid(position, 4), bytes.mid(position + 8, length - 8)});
        position += length;
    }
    EXPECT_EQ(position, bytes.size());
    return chunks;
}

QStringList namesOf(const std::vector<TChunk> &chunks)
{
    QStringList names;
    for (const TChunk &chunk : chunks)
        names << QString::fromLatin1(chunk.name);
    return names;
}

void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // A failed ASSERT leaves only this helper; the calling test carries on with the file as it is
    // and will fail at its own checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// RLE of the bytes as one literal run (at most 127 bytes).
QByteArray literalRun(const QByteArray &bytes)
{
    // The leading byte is the run's count, for example 16 followed by 16 bytes. Beyond 127 the
    // count would no longer fit a positive signed char, hence the limit.
    return char(bytes.size()) + bytes;
}

// Builds the 260 data bytes of a LAYR chunk: the id in a zero-padded field of 256 bytes, then the
// transparent colour as a little-endian int32 at offset 256.
QByteArray layerChunkData(const QByteArray &id, int32_t transparentColor)
{
    QByteArray data(260, '\0');
    // As many bytes are replaced as are inserted, so the array keeps its 260 bytes and the colour
    // offset stays valid.
    data.replace(0, id.size(), id);
    qToLittleEndian<int32_t>(transparentColor, data.data() + 256);
    return data;
}

// A palette is 256 entries of four bytes with red, green and blue first; all but the one entry
// stay zero. Index 11 fills bytes 44 to 46.
QByteArray paletteWith(int index, uint8_t r, uint8_t g, uint8_t b)
{
    QByteArray data(1024, '\0');
    data[index * 4] = char(r);
    data[index * 4 + 1] = char(g);
    data[index * 4 + 2] = char(b);
    return data;
}

// Reads one plane of a floating frame row by row from y = 0, so pixel (x, y) lands at y * width +
// x. Frames are counted from 1 by the callers, and the plane asked for must exist, as fctAlpha
// does only in projects made with alpha.
std::vector<uint8_t> sourcePixels(TFloatingPixelLayer &layer, int32_t frame,
                                  TFrameContainerType plane = fctIndexedColor)
{
    const TFrame &f = *layer.frameProvider()->getSourceFramePlanes()->getFrame(plane, frame);
    std::vector<uint8_t> result;
    for (int32_t y = 0; y < f.height(); ++y)
        for (int32_t x = 0; x < f.width(); ++x)
            result.push_back(f.getPixel(x, y));
    return result;
}

// Flattens the map in the same row order as the pixels, which lets a test write the expected shape
// as a plain list of bits.
std::vector<bool> mapBits(const TBooleanMap &map)
{
    std::vector<bool> bits;
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            bits.push_back(map.getValue(x, y));
    return bits;
}

} // namespace

class FloatingSelectionOperationsTest : public FloatingTestProject {
protected:
    // Lifts the selected rectangle of the selected layers and frames into the history.
    TFloatingSelectionCreateOperation *lift(TProject &project, const TRectangle &area, bool cut)
    {
        selectRectangle(project, area);
        auto operation = TFloatingSelectionUtils::createFromSelection(project, cut, true);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. It may be
        // null when nothing was lifted, so callers check it, and it is good only while the history
        // keeps the operation.
        TFloatingSelectionCreateOperation *lifted = operation.get();
        project.operationHistory()->append(std::move(operation));
        return lifted;
    }
    // Removes the floating block and records the step. Callers use the returned pointer mainly to
    // reach the data file, which they read or overwrite before calling undo.
    TFloatingSelectionRemoveOperation *removeBlock(TProject &project, bool keepAsSelection)
    {
        auto operation = TFloatingSelectionRemoveOperation::execute(project, keepAsSelection, true);
        TFloatingSelectionRemoveOperation *removed = operation.get();
        project.operationHistory()->append(std::move(operation));
        return removed;
    }
};

// The file's chunk order, and the bytes of its chunks as the layout defines them.
TEST_F(FloatingSelectionOperationsTest, RemoveFileFollowsChunkLayout)
{
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        TProject &project = makeProject(2, 3, 16, 8, alpha);
        // Entry 7 is marked before the lift so that the colour travels with the lifted frame; it
        // is looked for at byte 7 * 4 = 28 of the palette chunk further down.
        frame(project, 0, 1).getRgbTablePtr()->at(7) = TRGBTableEntry{10, 20, 30, 0};
        selectFrames(project, {1, 3});
        ASSERT_NE(lift(project, TRectangle{2, 1, 4, 3}, false), nullptr);
        // The colour has to be read while the block still floats, because the removal below ends
        // it.
        const int32_t transparent =
            definition(project).pixelData()->layers()[0]->frameProvider()->getTransparentColorIndex();
        const QString firstId = layer(project, 0).id();

        TFloatingSelectionRemoveOperation *remove = removeBlock(project, false);
        ASSERT_NE(remove, nullptr);
        EXPECT_FALSE(definition(project).isActive());
        const std::vector<TChunk> chunks = readChunks(remove->dataFileName());

        const QStringList frameChunks =
            alpha ? QStringList{"CFRM", "RGB8", "AFRM", "RGB8"} : QStringList{"CFRM", "RGB8"};
        QStringList expected{"SELE"};
        // Each layer is one LAYR followed by its two frames. That makes 1 + 2 * (1 + 2 * 4) = 19
        // chunks with alpha and 1 + 2 * (1 + 2 * 2) = 11 without.
        for (int layers = 0; layers < 2; ++layers)
            expected << "LAYR" << frameChunks << frameChunks;
        EXPECT_EQ(namesOf(chunks), expected);

        const QByteArray layerData = chunks[1].data;
        ASSERT_EQ(layerData.size(), 260);
        EXPECT_EQ(layerData.left(firstId.size()), firstId.toUtf8());
        // The id is shorter than its field, and the zero right behind it is what marks its end.
        EXPECT_EQ(layerData[firstId.size()], '\0');
        EXPECT_EQ(qFromLittleEndian<int32_t>(layerData.constData() + 256), transparent);

        // Floating frame 2 of the first layer is project frame 3, rows from the top.
        const TChunk &secondFrame = chunks[alpha ? 6 : 4];
        ASSERT_EQ(secondFrame.name, "CFRM");
        // A frame chunk decodes to 8 bytes more than its pixels, here 12 + 8 = 20. The decoder
        // must fill the buffer exactly, and only the first 12 bytes are compared with the project.
        QByteArray decoded(4 * 3 + 8, '\0');
        EXPECT_EQ(rleDecompress(secondFrame.data.constData(), int32_t(secondFrame.data.size()), decoded.data(),
                                int32_t(decoded.size())),
                  decoded.size());
        // The block was lifted at (2, 1), so its pixel (0, 0) is the project's pixel (2, 1) and
        // the row stride in the chunk is the block's width of 4.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(uint8_t(decoded[y * 4 + x]), original(0, 3, x + 2, y + 1));
        const QByteArray palette = chunks[3].data;
        ASSERT_EQ(palette.size(), 1024);
        EXPECT_EQ(palette.mid(28, 3), QByteArray("\x0a\x14\x1e", 3));
        FProjects.clear();
    }
}

// The pixel chunks of the file hold what was lifted and nothing of what the allocator left in the
// frames' blocks: the same removal writes the same pixel chunks whatever the heap held before.
TEST_F(FloatingSelectionOperationsTest, RemoveFileDoesNotDependOnWhatTheHeapHeld)
{
    // Runs one complete lift and removal with fresh heap blocks preset to the given byte and
    // returns only the CFRM and AFRM chunks. The chunks are copied out of the file before the
    // project goes.
    const auto pixelChunksOfARemoval = [this](uint8_t heapFill) {
        return withFreshHeapBlocksFilledWith(heapFill, [this] {
            TProject &project = makeProject(1, 2, 16, 8, true);
            selectFrames(project, {1, 2});
            EXPECT_NE(lift(project, TRectangle{2, 1, 5, 3}, false), nullptr);
            TFloatingSelectionRemoveOperation *remove = removeBlock(project, false);
            EXPECT_NE(remove, nullptr);
            std::vector<TChunk> pixelChunks;
            // The lambda returns a value, so no ASSERT can stop it; a null operation is recorded
            // above and skipped here, which leaves the list empty for the size check below.
            if (remove)
                for (TChunk &chunk : readChunks(remove->dataFileName()))
                    if (chunk.name == "CFRM" || chunk.name == "AFRM")
                        pixelChunks.push_back(std::move(chunk));
            FProjects.clear();
            return pixelChunks;
        });
    };
    // Two different fills are needed: a byte the code never wrote would read 0x00 in one file and
    // 0xA5 in the other and show up as a difference.
    const std::vector<TChunk> first = pixelChunksOfARemoval(0x00);
    const std::vector<TChunk> second = pixelChunksOfARemoval(0xA5);
    // One layer with two frames gives two CFRM and two AFRM chunks. The fixed count also keeps two
    // empty lists from passing as equal.
    ASSERT_EQ(first.size(), 4u);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].name, second[i].name);
        EXPECT_EQ(first[i].data, second[i].data) << "chunk " << i;
    }
}

// A block rebuilt from a file written by hand: selection bits, layer id and colour, pixels,
// palette.
TEST_F(FloatingSelectionOperationsTest, UndoRestoresBlockFromHandWrittenFile)
{
    TProject &project = makeProject(1, 2, 16, 8);
    ASSERT_NE(lift(project, TRectangle{5, 3, 4, 2}, false), nullptr);
    TFloatingSelectionRemoveOperation *remove = removeBlock(project, false);
    ASSERT_NE(remove, nullptr);

    // The map serves only to learn how many bytes a 4 by 2 selection occupies, so that the SELE
    // data has the size the reader expects.
    TBooleanMap layout;
    ASSERT_TRUE(layout.resize(4, 2, false));
    QByteArray selection(int(layout.memory().size()), '\0');
    // The highest bit is x = 0 and each row starts a new byte: 0xA0 is 1010 0000 and 0x50 is 0101
    // 0000, which gives the bits 1010 and 0101 expected after the undo.
    selection[0] = char(0xA0); // row 0: x = 0 and 2
    selection[1] = char(0x50); // row 1: x = 1 and 3
    // Eight pixels with the values 11 to 18, followed by the 8 further bytes that a decoded frame
    // has. The explicit length of 16 is needed because the data contains zeros.
    const QByteArray framePixels("\x0b\x0c\x0d\x0e\x0f\x10\x11\x12" "\0\0\0\0\0\0\0\0", 16);
    // The values differ from those of the lifted block, so finding them after the undo proves that
    // the block came from the file and not from something left in memory.
    writeFile(remove->dataFileName(), chunkBytes({{"SELE", literalRun(selection)},
                                                  {"LAYR", layerChunkData("hand", 3)},
                                                  {"CFRM", literalRun(framePixels)},
                                                  {"RGB8", paletteWith(11, 1, 2, 3)}}));

    project.operationHistory()->undo();
    ASSERT_TRUE(definition(project).isActive());
    // None of the four chunks holds a position, so the place (5, 3) has to be kept outside the
    // file.
    EXPECT_EQ(definition(project).offset(), TPoint(5, 3));
    EXPECT_EQ(mapBits(*definition(project).selectionMap()),
              (std::vector<bool>{true, false, true, false, false, true, false, true}));
    TFloatingPixelData &data = *definition(project).pixelData();
    ASSERT_EQ(data.layers().size(), 1u);
    TFloatingPixelLayer &restored = *data.layers()[0];
    EXPECT_EQ(restored.layerId(), "hand");
    EXPECT_EQ(restored.frameProvider()->getTransparentColorIndex(), 3);
    EXPECT_EQ(sourcePixels(restored, 1), (std::vector<uint8_t>{11, 12, 13, 14, 15, 16, 17, 18}));
    const TRGBTableEntry entry =
        restored.frameProvider()->getSourceFramePlanes()->getFrame(fctIndexedColor, 1)->getRgbTablePtr()->at(11);
    EXPECT_EQ(std::vector<int>({entry.red, entry.green, entry.blue}), std::vector<int>({1, 2, 3}));
}

// Whatever is wrong with the file, nothing is restored, the failure is shown and the step stays
// undone-refused.
TEST_F(FloatingSelectionOperationsTest, DamagedRemoveFileRestoresNothing)
{
    TBooleanMap layout;
    ASSERT_TRUE(layout.resize(4, 2, false));
    // All test data here is built for a block of 4 by 2 pixels with one layer and one frame, the
    // same shape every case lifts. 0xF0 selects all four pixels of a row.
    const QByteArray selection = literalRun(QByteArray(int(layout.memory().size()), char(0xF0)));
    const QByteArray frameData = literalRun(QByteArray(16, '\x05'));
    const std::vector<TChunk> valid{{"SELE", selection},
                                    {"LAYR", layerChunkData("hand", 3)},
                                    {"CFRM", frameData},
                                    {"RGB8", QByteArray(1024, '\0')}};
    using TEdit = std::function<QByteArray(std::vector<TChunk>)>;
    const struct {
        const char *name;
        TEdit edit;
    } cases[] = {
        {"truncated inside a chunk", [](std::vector<TChunk> c) { return chunkBytes(c).chopped(5); }},
        {"truncated after a whole chunk",
         [](std::vector<TChunk> c) {
             // SELE and LAYR remain and are well formed in themselves; what is lacking is the
             // frame that the block must have.
             c.resize(2);
             return chunkBytes(c);
         }},
        {"length below 8",
         [](std::vector<TChunk> c) {
             c[2].lengthOverride = 4;
             return chunkBytes(c);
         }},
        {"length past the end",
         [](std::vector<TChunk> c) {
             c[2].lengthOverride = 100000;
             return chunkBytes(c);
         }},
        {"short LAYR",
         [](std::vector<TChunk> c) {
             c[1].data.truncate(100);
             return chunkBytes(c);
         }},
        {"CFRM first",
         [](std::vector<TChunk> c) {
             // The order becomes CFRM, RGB8, SELE, LAYR, so the file does not begin with the
             // selection.
             std::rotate(c.begin(), c.begin() + 2, c.end());
             return chunkBytes(c);
         }},
        {"CFRM before any LAYR",
         [](std::vector<TChunk> c) {
             // The order becomes SELE, CFRM, LAYR, RGB8: the selection is in place, but the frame
             // has no layer to belong to.
             std::swap(c[1], c[2]);
             return chunkBytes(c);
         }},
        {"frame decodes short",
         [](std::vector<TChunk> c) {
             // A frame of this block decodes to 4 * 2 + 8 = 16 bytes. This case gives 10 and the
             // next one 17, so both sides of the exact size are covered.
             c[2].data = literalRun(QByteArray(10, '\x05'));
             return chunkBytes(c);
         }},
        {"frame decodes long",
         [](std::vector<TChunk> c) {
             c[2].data = literalRun(QByteArray(17, '\x05'));
             return chunkBytes(c);
         }},
        {"palette of the wrong length",
         [](std::vector<TChunk> c) {
             c[3].data.truncate(1000);
             return chunkBytes(c);
         }},
        {"frame without palette",
         [](std::vector<TChunk> c) {
             c.pop_back();
             return chunkBytes(c);
         }},
        {"more frames than the block",
         [](std::vector<TChunk> c) {
             // The block has a single frame, so a second CFRM and RGB8 pair has no place to go
             // even though both chunks are valid.
             c.push_back(c[2]);
             c.push_back(c[3]);
             return chunkBytes(c);
         }},
        {"selection of the wrong size",
         [](std::vector<TChunk> c) {
             c[0].data = literalRun(QByteArray(3, '\0'));
             return chunkBytes(c);
         }},
        {"run past the chunk's end",
         [](std::vector<TChunk> c) {
             // The count byte announces 16 literal bytes, but only two follow within the chunk.
             c[2].data = QByteArray("\x10\x05\x05", 3);
             return chunkBytes(c);
         }},
    };
    for (const auto &damage : cases) {
        SCOPED_TRACE(damage.name);
        TProject &project = makeProject(1, 1, 16, 8);
        ASSERT_NE(lift(project, TRectangle{5, 3, 4, 2}, false), nullptr);
        TFloatingSelectionRemoveOperation *remove = removeBlock(project, false);
        ASSERT_NE(remove, nullptr);
        writeFile(remove->dataFileName(), damage.edit(valid));
        // Taken after the removal and right before the undo, so that the comparison shows what the
        // refused undo changed, which must be nothing.
        const auto before = snapshot(project);
        const int32_t position = project.operationHistory()->getPosition();
        const auto errorsBefore = FRecorder->count(nkError);

        project.operationHistory()->undo();
        // An undo that fails must not move the history position, or the history would count a step
        // as undone whose block never came back.
        EXPECT_EQ(project.operationHistory()->getPosition(), position);
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(snapshot(project), before);
        EXPECT_FALSE(project.pixelSelection()->active());
        // Exactly one more error is expected: the failure is neither silent nor reported once per
        // problem found.
        EXPECT_EQ(FRecorder->count(nkError), errorsBefore + 1);
        FProjects.clear();
    }
}

// Ids longer than the chunk's field are cut on a character boundary.
TEST_F(FloatingSelectionOperationsTest, LongLayerIdsAreCutOnCharacterBoundary)
{
    // The field has 256 bytes including the closing zero, so 255 bytes of UTF-8 fit. U+00E9 takes
    // two bytes and U+20AC three: 254 + 2 and 253 + 3 are one too many and lose the whole
    // character, while 252 + 3 fits exactly.
    const struct {
        QString id;
        QString stored;
    } cases[] = {
        {QString(300, 'x'), QString(255, 'x')},
        {QString(254, 'a') + QChar(0xE9), QString(254, 'a')},
        {QString(253, 'a') + QChar(0x20AC), QString(253, 'a')},
        {QString(252, 'a') + QChar(0x20AC), QString(252, 'a') + QChar(0x20AC)},
        {QStringLiteral("Ebene \u00e9"), QStringLiteral("Ebene \u00e9")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.size());
        TProject &project = makeProject(1, 1);
        ASSERT_NE(lift(project, TRectangle{0, 0, 2, 2}, false), nullptr);
        // The id is changed on the floating layer only, after the lift, so the project's own layer
        // plays no part in what is written.
        definition(project).pixelData()->layers()[0]->setLayerId(c.id);
        TFloatingSelectionRemoveOperation *remove = removeBlock(project, false);
        ASSERT_NE(remove, nullptr);
        const std::vector<TChunk> chunks = readChunks(remove->dataFileName());
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[1].data.size(), 260);
        // The byte behind the stored id must be zero. For an id of 255 bytes that is the last byte
        // of the field, just before the colour.
        EXPECT_EQ(chunks[1].data[c.stored.toUtf8().size()], '\0');

        project.operationHistory()->undo();
        ASSERT_TRUE(definition(project).isActive());
        EXPECT_EQ(definition(project).pixelData()->layers()[0]->layerId(), c.stored);
        FProjects.clear();
    }
}

// Remove and undo give back the block as it was: pixels of every layer and frame, alpha, shape,
// place and what the layers looked like; redo drops it again.
TEST_F(FloatingSelectionOperationsTest, RemoveUndoRedoRoundTrip)
{
    TProject &project = makeProject(2, 4, 16, 8, true);
    layer(project, 1).setCaption("second");
    // Frames with a gap between them show that the restored block keeps its list of frames and not
    // just a first frame and a count.
    selectFrames(project, {2, 4});
    // An L shape inside a 3 by 3 box: a lost selection map would come back as a full square and be
    // noticed in the bit comparison.
    selectPixels(project, {{3, 2}, {3, 3}, {3, 4}, {4, 4}, {5, 4}});
    auto created = TFloatingSelectionUtils::createFromSelection(project, true, true);
    ASSERT_NE(created, nullptr);
    project.operationHistory()->append(std::move(created));
    TFloatingPixelDefinition &block = definition(project);
    // Offset and opacity are changed after the lift, so the undo cannot get them right by reading
    // the lift position (3, 2) or the project's layers again.
    block.setOffset(TPoint(7, 1));
    block.pixelData()->layers()[1]->setOpacity(77);

    // Collects the colour and alpha planes of every floating layer and frame. It reads the block
    // at the time of the call, so it may run only while the block is active.
    auto capture = [&]() {
        std::vector<std::vector<uint8_t>> state;
        for (const auto &floating : block.pixelData()->layers())
            for (int32_t f = 1; f <= block.pixelData()->frameCount(); ++f) {
                state.push_back(sourcePixels(*floating, f));
                state.push_back(sourcePixels(*floating, f, fctAlpha));
            }
        return state;
    };
    const auto pixelsBefore = capture();
    const auto bitsBefore = mapBits(*block.selectionMap());
    const auto framesBefore = block.pixelData()->frameIndices();
    // The lift has already cut its pixels, so this is the state with the hole in it. Removing the
    // block must not put the pixels back.
    const auto layersBefore = snapshot(project);

    ASSERT_NE(removeBlock(project, false), nullptr);
    EXPECT_FALSE(block.isActive());
    EXPECT_FALSE(project.pixelSelection()->active());
    EXPECT_EQ(snapshot(project), layersBefore);

    project.operationHistory()->undo();
    ASSERT_TRUE(block.isActive());
    EXPECT_EQ(block.offset(), TPoint(7, 1));
    EXPECT_EQ(block.size(), TPoint(3, 3));
    EXPECT_EQ(block.pixelData()->frameIndices(), framesBefore);
    EXPECT_EQ(block.pixelData()->firstProjectFrameIndex(), 2);
    EXPECT_EQ(capture(), pixelsBefore);
    EXPECT_EQ(mapBits(*block.selectionMap()), bitsBefore);
    EXPECT_EQ(block.pixelData()->layers()[1]->caption(), "second");
    EXPECT_EQ(block.pixelData()->layers()[1]->opacity(), 77);
    // The overlay is fetched while the block floats, and the same pointer is used after the redo
    // to see that it has been taken down.
    auto *overlay = TFloatingSelectionUtils::floatingOverlay(project);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isSetUp());
    EXPECT_EQ(overlay->plainModeOffset(), TPoint(7, 1));

    project.operationHistory()->redo();
    EXPECT_FALSE(block.isActive());
    EXPECT_FALSE(overlay->isSetUp());
}

// Cutting skips locked layers; when every selected layer is locked nothing is lifted, nothing is
// announced, and the lift is dropped.
TEST_F(FloatingSelectionOperationsTest, CutWithEveryLayerLockedLiftsNothing)
{
    TProject &project = makeProject(2, 1);
    layer(project, 0).setLocked(true);
    layer(project, 1).setLocked(true);
    selectRectangle(project, TRectangle{1, 1, 3, 3});
    const auto before = snapshot(project);
    const int stateEvents = FRecorder->floatingStateEvents;

    // Executed directly, the operation still comes back as an object, with an empty affected area.
    // The helper called further down turns the same result into null, so that no step without
    // effect reaches the history.
    auto operation = TFloatingSelectionCreateOperation::execute(project, true, true);
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->overallAffectedArea().isEmpty());
    EXPECT_EQ(FRecorder->floatingStateEvents, stateEvents);
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(TFloatingSelectionUtils::createFromSelection(project, true, true), nullptr);

    // Copying without a cut still lifts the locked layers.
    auto copy = TFloatingSelectionCreateOperation::execute(project, false, true);
    EXPECT_EQ(copy->overallAffectedArea(), (TRectangle{1, 1, 3, 3}));
    EXPECT_EQ(copy->selectedLayerIds().size(), 2);
}

// A cut lift is undone with its cut; redo lifts and cuts again without cutting twice.
TEST_F(FloatingSelectionOperationsTest, CreateUndoRestoresCutPixels)
{
    TProject &project = makeProject(1, 1);
    const auto before = snapshot(project);
    TFloatingSelectionCreateOperation *created = lift(project, TRectangle{2, 2, 3, 2}, true);
    ASSERT_NE(created, nullptr);
    const auto cut = snapshot(project);
    // Makes sure the cut changed something; otherwise the comparisons after undo and redo would
    // pass without proving anything.
    EXPECT_NE(cut, before);
    EXPECT_TRUE(definition(project).isActive());

    project.operationHistory()->undo();
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), before);
    project.operationHistory()->redo();
    EXPECT_TRUE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), cut);
    // The redone lift must hold the original pixels. Had it cut the layer before copying from it,
    // the block would contain the cut area instead.
    EXPECT_EQ(sourcePixels(*definition(project).pixelData()->layers()[0], 1),
              (std::vector<uint8_t>{original(0, 1, 2, 2), original(0, 1, 3, 2), original(0, 1, 4, 2),
                                    original(0, 1, 2, 3), original(0, 1, 3, 3), original(0, 1, 4, 3)}));
}

// In a tile-map project whose engine changes the tiles themselves, the cut reaches every pixel
// of the tiles it touches; its undo must give back exactly the pixels from before, not blank tiles.
TEST_F(FloatingSelectionOperationsTest, CutInATileMapProjectUndoesToThePixelsBefore)
{
    useTileMaps();
    // An 8 by 8 canvas with tiles of 4 by 4 gives four tiles, and the selected pixels (1, 1) and
    // (2, 1) both lie in the first one.
    TProject &project = makeProject(1, 1, 8, 8);
    ASSERT_TRUE(project.initTileMappingEnine(4, 4));
    project.projectType = ptTileMap;
    project.tileMapEngine()->setUpdateMode(tmumModifyTiles);
    project.backupActiveFrameData();
    const auto before = snapshot(project);

    TFloatingSelectionCreateOperation *created = lift(project, TRectangle{1, 1, 2, 1}, true);
    ASSERT_NE(created, nullptr);
    const auto cut = snapshot(project);
    EXPECT_NE(cut, before);
    // Pixel (0, 0) shares the tile with the cut pixels but was not selected, so it must keep its
    // value although the tile was modified.
    EXPECT_EQ(pixel(project, 0, 1, 0, 0), original(0, 1, 0, 0));

    project.operationHistory()->undo();
    EXPECT_EQ(snapshot(project), before);
    project.operationHistory()->redo();
    EXPECT_EQ(snapshot(project), cut);
    // The second undo relies on what the redo left behind, so it fails if the redo does not leave
    // the operation ready to be undone again.
    project.operationHistory()->undo();
    EXPECT_EQ(snapshot(project), before);
}

// A block over the canvas that cannot be placed (the disk is full, every layer is locked) keeps
// floating: no step, the layers as they were, the failure reported; once possible it is placed.
TEST_F(FloatingSelectionOperationsTest, FixateThatCannotPlaceKeepsTheBlock)
{
    struct TCase {
        const char *name;
        std::function<std::unique_ptr<TFloatingSelectionFixateOperation>(TProject &)> fixate;
    };
    const TCase cases[] = {
        {"disk full",
         [](TProject &project) {
             // The limit lasts until the lambda returns, so it covers the call to execute and is
             // gone when the test tries again below.
             FileSizeLimit full(0);
             EXPECT_TRUE(full.isActive());
             return TFloatingSelectionFixateOperation::execute(project, false);
         }},
        {"every layer locked",
         [](TProject &project) {
             layer(project, 0).setLocked(true);
             auto answer = TFloatingSelectionFixateOperation::execute(project, false);
             // The layer is unlocked again before returning, because the second attempt in the
             // test has to succeed.
             layer(project, 0).setLocked(false);
             return answer;
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        dropProjects();
        TProject &project = makeProject(1, 1);
        ASSERT_NE(lift(project, TRectangle{0, 0, 2, 2}, false), nullptr);
        definition(project).setOffset(TPoint(10, 4));
        const auto before = snapshot(project);
        const int32_t count = project.operationHistory()->getCount();
        // Discards errors the environment has gathered so far, so that the later call counts only
        // those of this attempt.
        FEnvironment.takeErrorCount();
        const int errorsBefore = FRecorder->count(nkError);

        EXPECT_EQ(c.fixate(project), nullptr);

        EXPECT_TRUE(definition(project).isActive());
        EXPECT_EQ(definition(project).offset(), TPoint(10, 4));
        EXPECT_EQ(snapshot(project), before);
        EXPECT_EQ(project.operationHistory()->getCount(), count);
        // A failure may be reported through the environment or as a notification, depending on the
        // case. The two counts are added, so either way is accepted but silence is not.
        EXPECT_GT(FEnvironment.takeErrorCount() + std::size_t(FRecorder->count(nkError) - errorsBefore), 0u);

        auto fixate = TFloatingSelectionFixateOperation::execute(project, false);
        ASSERT_NE(fixate, nullptr);
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(pixel(project, 0, 1, 10, 4), original(0, 1, 0, 0));
    }
}

// A block moved wholly off the canvas has nothing to place: anchoring just drops it.
TEST_F(FloatingSelectionOperationsTest, FixateOffTheCanvasDropsTheBlock)
{
    TProject &project = makeProject(1, 1);
    ASSERT_NE(lift(project, TRectangle{0, 0, 2, 2}, false), nullptr);
    definition(project).setOffset(TPoint(40, 40));
    const auto before = snapshot(project);

    auto fixate = TFloatingSelectionFixateOperation::execute(project, false);
    ASSERT_NE(fixate, nullptr);
    // An operation without a frame operation means there was nothing to place, whereas a null
    // operation means that placing failed. Callers have to tell the two apart.
    EXPECT_EQ(fixate->frameOperation(), nullptr);
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), before);
}

// Undo of a fixate gives back the layer pixels and then the floating block; redo places again.
TEST_F(FloatingSelectionOperationsTest, FixateUndoRestoresPixelsThenBlock)
{
    TProject &project = makeProject(1, 1);
    // The lift only copies, so this snapshot also describes the layers just before the block is
    // placed, which is the state the undo must return to.
    const auto before = snapshot(project);
    ASSERT_NE(lift(project, TRectangle{0, 0, 2, 2}, false), nullptr);
    definition(project).setOffset(TPoint(10, 4));

    auto fixate = TFloatingSelectionFixateOperation::execute(project, false);
    ASSERT_NE(fixate, nullptr);
    ASSERT_NE(fixate->frameOperation(), nullptr);
    ASSERT_NE(fixate->floatingSelectionRemoveOperation(), nullptr);
    project.operationHistory()->append(std::move(fixate));
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(pixel(project, 0, 1, 10, 4), original(0, 1, 0, 0));
    // Two opposite corners of the 2 by 2 block are checked: (10, 4) plus (1, 1) gives (11, 5),
    // which rules out a shifted or partly placed block.
    EXPECT_EQ(pixel(project, 0, 1, 11, 5), original(0, 1, 1, 1));
    const auto placed = snapshot(project);

    project.operationHistory()->undo();
    EXPECT_EQ(snapshot(project), before);
    ASSERT_TRUE(definition(project).isActive());
    EXPECT_EQ(definition(project).offset(), TPoint(10, 4));

    project.operationHistory()->redo();
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(snapshot(project), placed);
}

// When the block cannot come back, the layers keep the placed pixels: no step half done.
TEST_F(FloatingSelectionOperationsTest, FixateUndoWithDamagedFileKeepsPlacedPixels)
{
    TProject &project = makeProject(1, 1);
    ASSERT_NE(lift(project, TRectangle{0, 0, 2, 2}, false), nullptr);
    definition(project).setOffset(TPoint(10, 4));
    auto fixate = TFloatingSelectionFixateOperation::execute(project, false);
    ASSERT_NE(fixate, nullptr);
    // Four bytes are less than a chunk header. The file name has to be taken before the move below
    // empties fixate.
    writeFile(fixate->floatingSelectionRemoveOperation()->dataFileName(), QByteArray("CFRM", 4));
    project.operationHistory()->append(std::move(fixate));
    const auto placed = snapshot(project);
    const int32_t position = project.operationHistory()->getPosition();

    project.operationHistory()->undo();
    EXPECT_EQ(project.operationHistory()->getPosition(), position);
    EXPECT_EQ(snapshot(project), placed);
    EXPECT_FALSE(definition(project).isActive());
}

namespace {

// Notes the area of every canvas render event it is given. The list belongs to the test and must
// outlive the handler, which the queue takes over.
class TRenderAreaRecorder : public TAppEventHandler {
public:
    explicit TRenderAreaRecorder(std::vector<TRectangle> &areas) : FAreas(areas) {}
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TRenderCanvasEvent *>(&event); }
    // The static_cast relies on canProcess having accepted the event, since only that method
    // checks its type.
    void process(TAppEvent &event) override { FAreas.push_back(static_cast<TRenderCanvasEvent &>(event).area()); }

private:
    std::vector<TRectangle> &FAreas;
};

} // namespace

// Two recorded moves undone give the first place back; the render areas cover old and new place.
TEST_F(FloatingSelectionOperationsTest, PositionStoreUndoesMoves)
{
    TProject &project = makeProject(1, 1);
    ASSERT_NE(lift(project, TRectangle{1, 1, 2, 2}, false), nullptr);
    TFloatingPixelDefinition &block = definition(project);
    TOperationHistory &history = *project.operationHistory();
    for (TPoint to : {TPoint(5, 2), TPoint(9, 6)}) {
        // The operation is stored before the move, so it remembers the place the block is leaving:
        // first (1, 1), then (5, 2).
        history.append(TFloatingSelectionPositionStoreOperation::execute(project));
        block.setOffset(to);
    }
    auto *second = static_cast<TFloatingSelectionPositionStoreOperation *>(history.getOperation(history.getPosition()));

    history.undo();
    EXPECT_EQ(block.offset(), TPoint(5, 2));
    // The new place was not known when the operation was created; after the undo it holds (9, 6)
    // as the place a redo returns to.
    EXPECT_EQ(second->redoArea(), (TRectangle{9, 6, 2, 2}));
    history.undo();
    EXPECT_EQ(block.offset(), TPoint(1, 1));
    EXPECT_EQ(TFloatingSelectionUtils::floatingOverlay(project)->plainModeOffset(), TPoint(1, 1));
    // The project's pixel selection has to travel with the block: back at (1, 1) it covers x and y
    // from 1 to 2, so (5, 2) is no longer selected.
    EXPECT_TRUE(project.pixelSelection()->map()->getValue(1, 1));
    EXPECT_FALSE(project.pixelSelection()->map()->getValue(5, 2));
    history.redo();
    history.redo();
    EXPECT_EQ(block.offset(), TPoint(9, 6));

    std::vector<TRectangle> areas;
    // Declared after the list, so the queue and its handler are destroyed first while the list
    // they refer to still exists.
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TRenderAreaRecorder>(areas));
    second->applyEvents(queue, true);
    second->applyEvents(queue, false);
    // The 2 by 2 block at (5, 2) and at (9, 6) spans x from 5 to 10 and y from 2 to 7, hence 6 by
    // 6. Both directions need the whole area, as one place is erased and the other drawn.
    EXPECT_EQ(areas, (std::vector<TRectangle>{TRectangle{5, 2, 6, 6}, TRectangle{5, 2, 6, 6}}));

    // Without a floating block there is no position to store, and execute answers with null.
    block.release();
    EXPECT_EQ(TFloatingSelectionPositionStoreOperation::execute(project), nullptr);
}

// A data file that cannot be written: no operation, the error shown, the block still floating.
TEST_F(FloatingSelectionOperationsTest, RemoveWhoseFileCannotBeWrittenKeepsTheBlock)
{
    TProject &project = makeProject(1, 1);
    ASSERT_NE(lift(project, TRectangle{1, 1, 2, 2}, false), nullptr);
    // The next operation's data file name is taken by a folder.
    const QString blocked = QDir(project.operationHistory()->saveDirectory())
                                .filePath(QStringLiteral("kl_undo_%1.$$$")
                                              .arg(TProcessedOperation::lastFileNumber() + 1));
    ASSERT_TRUE(QDir().mkpath(blocked));
    const int32_t count = project.operationHistory()->getCount();

    EXPECT_EQ(TFloatingSelectionRemoveOperation::execute(project, false, true), nullptr);
    EXPECT_TRUE(definition(project).isActive());
    EXPECT_EQ(FRecorder->count(nkError), 1);
    EXPECT_EQ(project.operationHistory()->getCount(), count);
    QDir(blocked).removeRecursively();
}
