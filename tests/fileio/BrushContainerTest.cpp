/*
 * Tests the brush container through its file format, its slot operations, its thumbnails and the
 * storage that keeps brushes for restoring. Most file tests build brushes with distinctive pixels,
 * save them into a temporary home folder, and then either load the file back or cut it into
 * chunks, alter those and join them into a new file. A comparison helper checks loaded brushes
 * pixel by pixel, while the chunk helpers restate the layout independently of the container's own
 * code. The fixture prepares the home folder, text and colour tables before each test, and
 * afterwards restores the global preferences and memory limit that some tests change. Slot 0 of a
 * new container is an empty slot, so entry counts are one higher than the number of brushes added.
 */
#include "fileio/BrushContainer.h"

#include "../RunningProgressRecorder.h"
#include "ProjectTestHome.h"
#include "core/AppEvents.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// A brush whose pixels, palette and alpha differ per frame, so that any mix-up shows.
std::unique_ptr<TBitmapBrush> makeBrush(int32_t width, int32_t height, int32_t frames, bool alpha, uint8_t seed)
{
    // The plane set has to be complete before resize, which creates the planes; the alpha loop
    // below writes straight into the plane that fctAlpha asks for.
    auto brush = std::make_unique<TBitmapBrush>();
    TPlaneTypeSet planes{fctIndexedColor};
    if (alpha)
        planes.include(fctAlpha);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one returns the brush.
    EXPECT_TRUE(brush->resize(width, height, frames, planes));
    TRGBTable8 palette{};
    // Red rises and green falls with the index, so two different indices never share a colour.
    // Blue wraps at 256: with seed 3, entry 39 is 39 * 7 + 3 = 276, stored as 20.
    for (int32_t i = 0; i < 256; ++i)
        palette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7 + seed), 0};
    for (int32_t f = 1; f <= frames; ++f) {
        TFrame *color = brush->getFrame(fctIndexedColor, f);
        color->setPalette(&palette, fpsOverrideBackup);
        uint8_t *pixels = color->Picture.Address();
        // Pixels stay within indices 0 to 39. The frame number shifts the pattern by 11: with seed
        // 3 the first pixel is 14 in frame 1 and 25 in frame 2, so swapped frames are noticed.
        for (int32_t i = 0; i < width * height; ++i)
            pixels[i] = uint8_t((i * 3 + f * 11 + seed) % 40);
        if (alpha) {
            uint8_t *a = brush->getFrame(fctAlpha, f)->Picture.Address();
            // Alpha uses another step and the full byte range, so an alpha plane mistaken for the
            // colour plane, or for another frame's alpha, does not match.
            for (int32_t i = 0; i < width * height; ++i)
                a[i] = uint8_t((i * 37 + f * 5 + seed) & 0xFF);
        }
    }
    // The same range as the pixels, so the transparent index can occur in the picture.
    brush->setTransparentColor(uint8_t(seed % 40));
    return brush;
}

// Pixels of every frame and plane, and the colours of the indices in use.
void expectSameBrush(const TBitmapBrush &expected, const TBitmapBrush &actual)
{
    // Sizes, frame count and alpha state are fatal checks because the loops below read width *
    // height bytes from both brushes and ask both for the same frames and planes. A fatal failure
    // leaves this helper but not the test that called it.
    ASSERT_EQ(actual.width(), expected.width());
    ASSERT_EQ(actual.height(), expected.height());
    ASSERT_EQ(actual.getFrameCount(), expected.getFrameCount());
    ASSERT_EQ(actual.isAlphaEnabled(), expected.isAlphaEnabled());
    EXPECT_EQ(actual.brushType(), expected.brushType());
    EXPECT_EQ(actual.transparentColor(), expected.transparentColor());
    EXPECT_EQ(actual.currentFrameIndex(), expected.currentFrameIndex());
    EXPECT_EQ(actual.handle.handleType, expected.handle.handleType);
    EXPECT_EQ(actual.handle.customCenterOffset.x, expected.handle.customCenterOffset.x);
    EXPECT_EQ(actual.handle.customCenterOffset.y, expected.handle.customCenterOffset.y);
    // Planes are compared as one byte per pixel with no gap between rows. The product is taken in
    // 64 bits so that it cannot overflow int32_t.
    const int64_t count = int64_t(expected.width()) * expected.height();
    for (int32_t f = 1; f <= expected.getFrameCount(); ++f) {
        SCOPED_TRACE(f);
        const TFrame *e = expected.getFrame(fctIndexedColor, f);
        const TFrame *a = actual.getFrame(fctIndexedColor, f);
        ASSERT_EQ(std::memcmp(e->Picture.Address(), a->Picture.Address(), size_t(count)), 0);
        for (int64_t i = 0; i < count; ++i) {
            // Colours are looked up through the pixels instead of comparing whole palettes, so
            // entries that no pixel uses may differ after a round trip. Both lookups can use one
            // index because the memcmp above has shown the pixels to be equal.
            const uint8_t index = e->Picture.Address()[i];
            const TRGBTableEntry ec = (*e->getRgbTablePtr())[index];
            const TRGBTableEntry ac = (*a->getRgbTablePtr())[index];
            ASSERT_TRUE(ec.red == ac.red && ec.green == ac.green && ec.blue == ac.blue) << int(index);
        }
        if (expected.isAlphaEnabled()) {
            const TFrame *ea = expected.getFrame(fctAlpha, f);
            const TFrame *aa = actual.getFrame(fctAlpha, f);
            ASSERT_EQ(std::memcmp(ea->Picture.Address(), aa->Picture.Address(), size_t(count)), 0);
        }
    }
}

// One chunk without its 8-byte head: the four-character name, and the data that follows the length
// field.
struct TChunk {
    QByteArray name;
    QByteArray data;
};

// The chunks of a file, as the format lays them out.
std::vector<TChunk> parseChunks(const QByteArray &bytes)
{
    // Each chunk is a 4-byte name, a 4-byte length and the data. The length counts the 8 head
    // bytes too, so a chunk with 4 data bytes has length 12 and the next one starts 12 bytes on.
    std::vector<TChunk> chunks;
    qsizetype pos = 0;
    while (pos + 8 <= bytes.size()) {
        int32_t length = 0;
        std::memcpy(&length, bytes.constData() + pos + 4, 4);
        // A length below 8 cannot cover its own head, and 0 would keep pos in place forever.
        // Parsing ends at such a chunk, or at one reaching past the end, and answers the chunks
        // found so far, which is why callers check the count before indexing.
        if (length < 8 || pos + length > bytes.size())
            break;
        chunks.push_back(TChunk{bytes.mid(pos, 4), bytes.mid(pos + 8, length - 8)});
        pos += length;
    }
    return chunks;
}

// The inverse of parseChunks: the stored length is the data size plus the 8 head bytes, written in
// the machine's byte order just as parseChunks reads it. No padding is added for odd sizes.
QByteArray makeChunk(const QByteArray &name, const QByteArray &data)
{
    QByteArray chunk = name;
    const int32_t length = int32_t(data.size() + 8);
    chunk.append(reinterpret_cast<const char *>(&length), 4);
    return chunk + data;
}

// The chunk that opens every well-formed file here: 8 head bytes and 4 zero bytes, which make the
// 12 bytes of an empty container.
QByteArray brcnChunk()
{
    return makeChunk("BRCN", QByteArray(4, '\0'));
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that relies
// on the content has to check that it is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fatal checks require a void return. A short write stops here, but the calling test carries
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Looks the message up as the program does, so expected errors follow the text table instead of
// repeating its wording.
QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Gives each test its own home folder and puts back the global state that tests may change.
class BrushContainerTest : public ::testing::Test {
protected:
    // The preferences are saved after the home has been prepared, so TearDown returns to the
    // prepared state and not to whatever was set before it.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        prepareProjectTestHome(home);
        initializeCurrentColorTable();
        savedPreferences = preferences;
        TBrushContainer::setMemoryLimitForTesting(-1);
    }
    // The damaged-files test lowers the memory limit and the checkerboard test edits the
    // preferences without undoing it. Resetting here also covers a test that ends early at a fatal
    // check.
    void TearDown() override
    {
        TBrushContainer::setMemoryLimitForTesting(-1);
        preferences = savedPreferences;
        finalizeCurrentColorTable();
    }

    QString path(const QString &name) const { return home.filePath(name); }

    // Saves a container holding the brushes (after the empty slot) and answers the file's bytes.
    QByteArray saveBrushes(const std::vector<const TBitmapBrush *> &brushes, const QString &name)
    {
        // The container is local, so what a test loads later comes from the file alone. The file
        // stays under the given name for tests that open it again.
        TBrushContainer container;
        for (const TBitmapBrush *brush : brushes)
            EXPECT_NE(container.addEntry(*brush), nullptr);
        EXPECT_EQ(container.saveToFile(path(name)), QString());
        return readFile(path(name));
    }

    QTemporaryDir home;
    TPreferences savedPreferences;
};

// ---------------------------------------------------------------------------------------------
// The file

TEST_F(BrushContainerTest, EmptyContainerIsTwelveBytesAndLoadsBackEmpty)
{
    TBrushContainer container;
    ASSERT_EQ(container.saveToFile(path("empty.brc")), QString());
    EXPECT_EQ(readFile(path("empty.brc")), brcnChunk());
    EXPECT_EQ(container.latestFilename(), path("empty.brc"));

    // The container starts with a brush of its own, so the single remaining entry shows that
    // loading replaces the content and does not append to it.
    TBrushContainer loaded;
    loaded.addEntry(*makeBrush(3, 3, 1, false, 1));
    ASSERT_EQ(loaded.loadFromFile(path("empty.brc")), QString());
    EXPECT_EQ(loaded.getNumberOfEntries(), 1);
    EXPECT_TRUE(loaded.getEntry(0)->lastEntry());
    EXPECT_FALSE(loaded.hasUnsavedChanges());
}

// Image and animated slots, with and without alpha, come back with every pixel and setting; the
// file holds the chunks in the documented order with the documented header fields.
TEST_F(BrushContainerTest, RoundTripKeepsEveryKindOfSlot)
{
    // Four slots cover image and animation, each with and without alpha. Settings are varied per
    // slot, so a value stored in the wrong slot or field shows.
    std::vector<std::unique_ptr<TBitmapBrush>> brushes;
    brushes.push_back(makeBrush(7, 5, 1, false, 3));
    brushes.push_back(makeBrush(4, 9, 1, true, 9));
    brushes.push_back(makeBrush(6, 4, 3, true, 17));
    brushes.push_back(makeBrush(5, 5, 3, false, 21));
    brushes[0]->setBrushType(BtText);
    // 70000 does not fit in 16 bits and -3 needs its sign, so an offset stored too narrow or
    // unsigned would come back changed.
    brushes[1]->handle = TBrushHandle{TPoint(-3, 70000), bhtCustom};
    brushes[2]->setCurrentFrameIndex(2);
    brushes[2]->handle = TBrushHandle{TPoint(2, -1), bhtBottomLeft};
    brushes[3]->setCurrentFrameIndex(3);

    std::vector<const TBitmapBrush *> list;
    for (const auto &b : brushes)
        list.push_back(b.get());
    const QByteArray bytes = saveBrushes(list, "all.brc");

    const std::vector<TChunk> chunks = parseChunks(bytes);
    std::vector<QByteArray> names;
    for (const TChunk &c : chunks)
        names.push_back(c.name);
    // After the opening chunk come brush 0 as BCI2, brush 1 as BCI2 with its alpha in BCIA, brush
    // 2 as BCA3 with its alpha in BCAA, and brush 3 as BCA3. An alpha chunk directly follows the
    // slot it belongs to.
    ASSERT_EQ(names, (std::vector<QByteArray>{"BRCN", "BCI2", "BCI2", "BCIA", "BCA3", "BCAA", "BCA3"}));
    // Offsets count from the chunk's data, after the 8 head bytes. Width, frame count and current
    // frame take two bytes each with the low byte first, so checking the low byte is enough for
    // these small values.
    EXPECT_EQ(uint8_t(chunks[1].data[0]), 1);    // slot index, the empty slot counted
    EXPECT_EQ(uint8_t(chunks[1].data[1]), 7);    // width
    EXPECT_EQ(uint8_t(chunks[1].data[3]), BtText);
    EXPECT_EQ(uint8_t(chunks[2].data[0]), 2);
    EXPECT_EQ(uint8_t(chunks[2].data[5]), bhtCustom);
    EXPECT_EQ(uint8_t(chunks[4].data[0]), 3);
    EXPECT_EQ(uint8_t(chunks[4].data[5]), 3);    // frames
    EXPECT_EQ(uint8_t(chunks[4].data[7]), 2);    // current frame
    EXPECT_EQ(uint8_t(chunks[4].data[9]), bhtBottomLeft);
    // The image header is 14 bytes long and a complete PNG file follows it. The animation header
    // has 18 bytes, since it also holds the frame count and the current frame.
    EXPECT_EQ(chunks[1].data.mid(14, 4), QByteArray("\x89PNG", 4));

    TBrushContainer loaded;
    ASSERT_EQ(loaded.loadFromFile(path("all.brc")), QString());
    ASSERT_EQ(loaded.getNumberOfEntries(), 5);
    EXPECT_TRUE(loaded.getEntry(0)->isEmpty());
    // Brush i is expected in entry i + 1, because entry 0 is the empty slot.
    for (size_t i = 0; i < brushes.size(); ++i) {
        SCOPED_TRACE(i);
        expectSameBrush(*brushes[i], *loaded.getEntry(int32_t(i) + 1)->brush);
    }
    EXPECT_EQ(loaded.latestFilename(), path("all.brc"));
    EXPECT_FALSE(loaded.hasUnsavedChanges());
    // No working file is left in the private folder.
    EXPECT_FALSE(QFile::exists(getTempFolder() + "~bcimg.tmp"));
    EXPECT_FALSE(QFile::exists(getTempFolder() + "~bcanim.tmp"));
}

// Older slot chunks written by hand around pictures of the current writer: "BCIM" takes the
// centre handle, "BCA2" frame 1 whatever its two extra bytes say, an unknown chunk is skipped,
// and the alpha plane of one slot does not leak into the next.
// Saving and loading a container of several slots keep the busy indicator on until the file is
// done: the last slot is not yet the end of the job. (The picture writers that store the slots
// report rows of their own pictures under their own reporter.)
TEST_F(BrushContainerTest, ProgressRunsUntilSavingAndLoadingEnd)
{
    // Still images with alpha alternate with three-frame animations without it, so the job passes
    // through both kinds of slot more than once.
    std::vector<std::unique_ptr<TBitmapBrush>> brushes;
    for (int i = 0; i < 4; ++i)
        brushes.push_back(makeBrush(5 + i, 4, i % 2 == 0 ? 1 : 3, i % 2 == 0, 3 + i));
    std::vector<const TBitmapBrush *> list;
    for (const auto &b : brushes)
        list.push_back(b.get());
    // The recorder has to exist before saving starts in order to see that job. It stays alive
    // through the load, so the count of ended jobs runs on from 1 to at least 2.
    TRunningProgressRecorder progress;
    saveBrushes(list, "four.brc");
    EXPECT_GE(progress.endedJobs(), 1);
    TBrushContainer loaded;
    ASSERT_EQ(loaded.loadFromFile(path("four.brc")), QString());
    EXPECT_EQ(loaded.getNumberOfEntries(), 5);
    EXPECT_GE(progress.endedJobs(), 2);
    EXPECT_EQ(progress.endedMidJob(brushContainerProgressId()), std::vector<std::string>{});
}

// Takes the PNG, alpha and FLC data out of a freshly saved file and puts shorter slot headers in
// front of them, so just the header handling differs from the current format.
TEST_F(BrushContainerTest, OldSlotChunksWrittenByHandLoad)
{
    auto picture = makeBrush(6, 3, 1, true, 5);
    auto animation = makeBrush(4, 4, 3, false, 8);
    const std::vector<TChunk> source = parseChunks(saveBrushes({picture.get(), animation.get()}, "source.brc"));
    // The later indexing relies on this order: the image has alpha and so takes two chunks, the
    // animation has none and takes one.
    ASSERT_EQ(source.size(), 4u); // BRCN, BCI2, BCIA, BCA3
    // Cutting off the 14-byte image header and the 18-byte animation header leaves plain picture
    // files; the alpha chunk has no header to remove.
    const QByteArray png = source[1].data.mid(14);
    const QByteArray alphaPng = source[2].data;
    const QByteArray flc = source[3].data.mid(18);

    // Five header bytes: slot index, two for the width, brush type and transparent colour. There
    // is no handle, so the loader has to supply one.
    QByteArray bcim;
    bcim += char(9);              // slot index: not used
    bcim += char(6) + QByteArray(1, '\0'); // width
    bcim += char(BtPicture);
    bcim += char(4);              // transparent colour
    // Nine header bytes: the same five, then two for the frames and two more that are skipped.
    QByteArray bca2;
    bca2 += char(1);
    bca2 += char(4) + QByteArray(1, '\0');
    bca2 += char(BtPicture);
    bca2 += char(2);
    bca2 += char(3) + QByteArray(1, '\0'); // frames: not used
    bca2 += char(2) + QByteArray(1, '\0'); // skipped: the current frame stays 1

    // Four chunks here concern slots and one is unknown. The image takes entry 1 despite its index
    // of 9, BCIA adds alpha to it, XTRA takes no entry, the animation becomes entry 2 and the
    // repeated image entry 3.
    const QByteArray file = brcnChunk() + makeChunk("BCIM", bcim + png) + makeChunk("BCIA", alphaPng) +
                            makeChunk("XTRA", "whatever") + makeChunk("BCA2", bca2 + flc) +
                            makeChunk("BCIM", bcim + png);
    writeFile(path("old.brc"), file);

    TBrushContainer loaded;
    ASSERT_EQ(loaded.loadFromFile(path("old.brc")), QString());
    ASSERT_EQ(loaded.getNumberOfEntries(), 4);
    const TBitmapBrush &first = *loaded.getEntry(1)->brush;
    EXPECT_EQ(first.handle.handleType, bhtCenter);
    EXPECT_EQ(first.handle.customCenterOffset.x, 0);
    EXPECT_EQ(first.transparentColor(), 4);
    ASSERT_TRUE(first.isAlphaEnabled());
    // 18 is the whole 6 x 3 alpha plane; the 16 used for the animation below is one whole 4 x 4
    // frame.
    EXPECT_EQ(std::memcmp(first.getFrame(fctAlpha, 1)->Picture.Address(),
                          picture->getFrame(fctAlpha, 1)->Picture.Address(), 18),
              0);
    const TBitmapBrush &animated = *loaded.getEntry(2)->brush;
    EXPECT_EQ(animated.getFrameCount(), 3);
    EXPECT_EQ(animated.currentFrameIndex(), 1);
    EXPECT_EQ(animated.handle.handleType, bhtCenter);
    EXPECT_EQ(std::memcmp(animated.getFrame(fctIndexedColor, 3)->Picture.Address(),
                          animation->getFrame(fctIndexedColor, 3)->Picture.Address(), 16),
              0);
    // This slot reuses the first image but no BCIA follows it, so any alpha here would have been
    // carried over from entry 1.
    EXPECT_FALSE(loaded.getEntry(3)->brush->isAlphaEnabled());
}

// The empty slot counts towards the limit, so maxEntries - 1 of the maxEntries + 20 chunks are
// taken and the last 21 are dropped without an error. Every chunk carries the same slot index,
// which shows that the order in the file decides the place.
TEST_F(BrushContainerTest, LoadingStopsQuietlyAtTheSlotLimit)
{
    auto brush = makeBrush(2, 2, 1, false, 1);
    const std::vector<TChunk> source = parseChunks(saveBrushes({brush.get()}, "one.brc"));
    QByteArray file = brcnChunk();
    const QByteArray slot = makeChunk("BCI2", source[1].data);
    for (int i = 0; i < TBrushContainer::maxEntries + 20; ++i)
        file += slot;
    writeFile(path("many.brc"), file);
    TBrushContainer loaded;
    ASSERT_EQ(loaded.loadFromFile(path("many.brc")), QString());
    EXPECT_EQ(loaded.getNumberOfEntries(), TBrushContainer::maxEntries);
}

// Damaged files are refused with an error and leave the container exactly as it was: slots,
// unsaved flag and latest file name.
TEST_F(BrushContainerTest, DamagedFilesLeaveTheContainerUnchanged)
{
    auto picture = makeBrush(6, 3, 1, true, 5);
    auto animation = makeBrush(4, 4, 3, false, 8);
    const QByteArray good = saveBrushes({picture.get(), animation.get()}, "good.brc");
    const std::vector<TChunk> chunks = parseChunks(good);
    ASSERT_EQ(chunks.size(), 4u);
    const QByteArray bci2 = chunks[1].data;
    const QByteArray bca3 = chunks[3].data;
    auto smaller = makeBrush(3, 3, 1, true, 5);
    // With alpha, the chunks are BRCN, BCI2 and BCIA, so index 2 is the alpha picture. It is a
    // valid 3 x 3 PNG, which fails just because the image before it is 6 x 3.
    const QByteArray smallerAlpha = parseChunks(saveBrushes({smaller.get()}, "smaller.brc"))[2].data;

    QByteArray wider = bci2;
    wider[1] = char(7); // the header claims a wider picture than the PNG holds
    QByteArray badType = bci2;
    // Byte 3 is the brush type, and byte 9 of the animation header below is the handle type; both
    // get values the loader does not know.
    badType[3] = char(9);
    QByteArray badHandle = bca3;
    badHandle[9] = char(6);
    QByteArray hugeFlc = bca3;
    // The FLC header's width and height (offsets 8 and 10 of the FLC file) at their maximum.
    hugeFlc[18 + 8] = char(0xFF);
    // Together with the low byte 0xFF this makes 0x7FFF, or 32767, for both width and height. One
    // frame would need about 1 GiB, far above the 64 MiB limit set below, so the size has to be
    // refused before memory is taken.
    hugeFlc[18 + 9] = char(0x7F);
    hugeFlc[18 + 10] = char(0xFF);
    hugeFlc[18 + 11] = char(0x7F);
    QByteArray lengthPastEnd = brcnChunk() + makeChunk("BCI2", bci2);
    lengthPastEnd[12 + 4] = char(0x7F);

    struct Case {
        const char *what;
        QByteArray bytes;
        QString error; // empty: any error
    };
    // Where the kind of failure matters the exact message is given; elsewhere any error will do.
    // The last case puts a valid slot before a damaged one: slots read before the failure must not
    // reach the container either.
    const std::vector<Case> cases{
        {"not a container", makeChunk("BRCX", QByteArray(4, '\0')) + makeChunk("BCI2", bci2),
         text("STRING_CONST.brushContainer.error.fileLoad")},
        {"garbage", QByteArray("\x01\x02garbage-garbage-garbage"), QString()},
        {"empty file", QByteArray(), QString()},
        {"truncated slot", good.left(good.size() - 30), QString()},
        {"chunk length past the end", lengthPastEnd, QString()},
        {"header longer than the chunk", brcnChunk() + makeChunk("BCA3", bca3.left(10)), QString()},
        {"width disagrees with the picture", brcnChunk() + makeChunk("BCI2", wider),
         text("STRING_CONST.brushContainer.error.fileLoad")},
        {"unknown brush type", brcnChunk() + makeChunk("BCI2", badType), QString()},
        {"unknown handle type", brcnChunk() + makeChunk("BCA3", badHandle), QString()},
        {"not a picture", brcnChunk() + makeChunk("BCI2", bci2.left(14) + QByteArray(64, 'x')), QString()},
        {"alpha of another size", brcnChunk() + makeChunk("BCI2", bci2) + makeChunk("BCIA", smallerAlpha),
         text("STRING_CONST.brushContainer.error.fileLoad")},
        {"alpha not a picture", brcnChunk() + makeChunk("BCI2", bci2) + makeChunk("BCIA", bca3.mid(18)), QString()},
        {"huge animation", brcnChunk() + makeChunk("BCA3", hugeFlc), text("STRING_CONST.01DD")},
        {"good slot then a damaged one", brcnChunk() + makeChunk("BCA3", bca3) + makeChunk("BCI2", wider), QString()},
    };
    // A size check that believes little memory is left stands for a machine without it.
    TBrushContainer::setMemoryLimitForTesting(64 << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("bad.brc"), c.bytes);
        // A fresh container with one brush for each case. It is unsaved and has no file name, so a
        // loader that clears the flag, stores the path or drops the slot before it fails is caught
        // by the checks below.
        TBrushContainer container;
        auto kept = makeBrush(3, 2, 1, false, 2);
        container.addEntry(*kept);
        ASSERT_TRUE(container.hasUnsavedChanges());
        const QString error = container.loadFromFile(path("bad.brc"));
        EXPECT_FALSE(error.isEmpty());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error);
        }
        ASSERT_EQ(container.getNumberOfEntries(), 2);
        expectSameBrush(*kept, *container.getEntry(1)->brush);
        EXPECT_TRUE(container.hasUnsavedChanges());
        EXPECT_TRUE(container.latestFilename().isEmpty());
        // A refused file must also stay as it is on disk.
        EXPECT_EQ(readFile(path("bad.brc")), c.bytes);
    }
    TBrushContainer container;
    EXPECT_FALSE(container.loadFromFile(path("missing.brc")).isEmpty());
}

// A save that fails leaves the earlier file byte for byte and the container still unsaved.
TEST_F(BrushContainerTest, FailedSaveKeepsTheOldFileAndTheUnsavedFlag)
{
    auto brush = makeBrush(5, 5, 1, false, 4);
    const QByteArray old = saveBrushes({brush.get()}, "keep.brc");
    ASSERT_FALSE(old.isEmpty());

    TBrushContainer container;
    // 8 x 8 here against 5 x 5 in the earlier file, so even a partly completed save would change
    // the bytes compared below.
    container.addEntry(*makeBrush(8, 8, 1, false, 6));
    // The working picture cannot be written while a folder holds its name.
    const QString blocker = getTempFolder() + "~bcimg.tmp";
    ASSERT_TRUE(QDir().mkpath(blocker));
    const QString error = container.saveToFile(path("keep.brc"));
    // Removed before the checks, so the later saves fail because of their targets and not because
    // of this folder.
    QDir(blocker).removeRecursively();
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path("keep.brc")), old);
    EXPECT_TRUE(container.hasUnsavedChanges());
    EXPECT_TRUE(container.latestFilename().isEmpty());

    // A target that cannot be replaced (a folder) and a missing folder fail the same way.
    ASSERT_TRUE(QDir().mkpath(path("folder.brc")));
    // These targets fail for reasons of their own, the working picture being writable again. The
    // folder must survive, and the flag must stay set after each failed attempt.
    EXPECT_FALSE(container.saveToFile(path("folder.brc")).isEmpty());
    EXPECT_TRUE(QFileInfo(path("folder.brc")).isDir());
    EXPECT_FALSE(container.saveToFile(path("no/such/folder/x.brc")).isEmpty());
    EXPECT_TRUE(container.hasUnsavedChanges());
    // Nothing of the attempts is left beside the targets.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The swapped-in file is not left private: a new one gets the usual permissions, a replaced one
// keeps those it had.
TEST_F(BrushContainerTest, SavedFileKeepsOrGetsOrdinaryPermissions)
{
    TBrushContainer container;
    // With a fixed mask the expected mode does not depend on the user's settings: 0666 without the
    // bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    const QString target = path("perm.brc");
    EXPECT_EQ(container.saveToFile(target), QString());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    // 0640 differs from the 0644 a new file gets, so the second save shows whether the mode was
    // taken over from the file being replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    EXPECT_EQ(container.saveToFile(target), QString());
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ::umask(mask);
}

// A container file reached through a symbolic link is changed where it lies; the link stays.
TEST_F(BrushContainerTest, SavingThroughALinkChangesTheFileItNames)
{
    TBrushContainer container;
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(3, 2, 1, TPlaneTypeSet{fctIndexedColor}));
    ASSERT_NE(container.addEntry(brush), nullptr);
    ASSERT_TRUE(QDir().mkpath(path("real")));
    const QString target = path("real/brushes.brc");
    writeFile(target, "old");
    // An unusual mode, so that a file created anew in place of the old one would be recognised by
    // its permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
    // A relative link is resolved from the folder holding the link, so this leads to
    // real/brushes.brc inside the home folder and not below the working directory.
    ASSERT_EQ(::symlink("real/brushes.brc", QFile::encodeName(path("link.brc")).constData()), 0);

    EXPECT_EQ(container.saveToFile(path("link.brc")), QString());
    struct stat info {};
    // lstat describes the link itself and stat the file it leads to. Both are needed: a save that
    // replaced the link by a plain file would still pass the second check on the old target.
    ASSERT_EQ(::lstat(QFile::encodeName(path("link.brc")).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    TBrushContainer loaded;
    ASSERT_EQ(loaded.loadFromFile(target), QString());
    EXPECT_EQ(loaded.getNumberOfEntries(), container.getNumberOfEntries());
    // The link's target folder holds just the brush file, so no working file has been left there,
    // hidden ones included.
    EXPECT_EQ(QDir(path("real")).entryList(QDir::Files | QDir::Hidden), QStringList{"brushes.brc"});
}

// ---------------------------------------------------------------------------------------------
// Slots and the unsaved flag

TEST_F(BrushContainerTest, SlotOperationsAndTheUnsavedFlag)
{
    // Different widths, 3 for a and 4 for b, tell the brushes apart through the whole sequence.
    // The steps build on each other, so inserting or moving one changes the indices used further
    // down.
    auto a = makeBrush(3, 3, 1, false, 1);
    auto b = makeBrush(4, 4, 1, false, 2);
    TBrushContainer container;
    EXPECT_EQ(container.getNumberOfEntries(), 1);
    EXPECT_FALSE(container.hasUnsavedChanges());

    TBrushContainerEntry *first = container.addEntry(*a);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(container.hasUnsavedChanges());
    EXPECT_EQ(container.indexOf(first), 1);
    EXPECT_EQ(first->thumbnail->getWidth(), 60);
    ASSERT_EQ(container.saveToFile(path("flag.brc")), QString());
    EXPECT_FALSE(container.hasUnsavedChanges());

    // clear, moveBrush and the settings leave the flag; the changing operations set it.
    container.moveBrush(1, 0);
    container.moveBrush(0, 99); // out of range: ignored
    EXPECT_EQ(container.indexOf(first), 0);
    // Back to the empty slot at 0 and the brush at 1, the order the steps below rely on.
    container.moveBrush(0, 1);
    TBrushContainerPreferences settings = container.settings();
    settings.autoZoom = !settings.autoZoom;
    // The answer tells whether anything changed: true for the flipped autoZoom, false when the
    // same values are passed again.
    EXPECT_TRUE(container.updateSettings(settings, 0xFF102030));
    EXPECT_FALSE(container.updateSettings(settings, 0xFF102030));
    EXPECT_FALSE(container.hasUnsavedChanges());

    // copyBrush onto the last position appends instead of overwriting.
    container.copyBrush(1, 1);
    EXPECT_EQ(container.getNumberOfEntries(), 3);
    EXPECT_TRUE(container.hasUnsavedChanges());
    TBitmapBrush target;
    ASSERT_TRUE(container.getBrush(2, target));
    EXPECT_EQ(target.width(), 3);

    // swapBrush: the slot keeps the given brush and hands out its own.
    TBitmapBrush held;
    // A copy, so that the swap does not touch b, which is inserted again below.
    held.assign(*b);
    ASSERT_TRUE(container.swapBrush(2, held));
    EXPECT_EQ(held.width(), 3);
    EXPECT_EQ(container.getEntry(2)->brush->width(), 4);
    // An empty slot leaves the brush alone.
    ASSERT_TRUE(container.getBrush(0, target));
    EXPECT_EQ(target.width(), 3);

    // Inserting moves the later slots up: the widths go from empty, 3, 4 to empty, 4, 3, 4, and
    // removing entry 1 restores the former three slots.
    container.insertBrush(1, *b);
    EXPECT_EQ(container.getEntry(1)->brush->width(), 4);
    container.removeEntry(1);
    EXPECT_EQ(container.getNumberOfEntries(), 3);

    // With three entries, -1 and 3 are the nearest indices outside the valid range 0 to 2.
    for (int32_t bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(container.getEntry(bad), std::out_of_range);
        EXPECT_THROW(container.removeEntry(bad), std::out_of_range);
        EXPECT_THROW(container.storeBrush(bad, *a), std::out_of_range);
        EXPECT_THROW(container.getBrush(bad, target), std::out_of_range);
    }
    // The flag was already set by the operations above; clear leaves the empty slot and does not
    // reset the flag.
    container.clear();
    EXPECT_EQ(container.getNumberOfEntries(), 1);
    EXPECT_TRUE(container.hasUnsavedChanges());
}

// The project owns a container, and its unsaved changes count as the project's.
TEST_F(BrushContainerTest, ProjectOwnsAContainerWhoseChangesCountAsUnsaved)
{
    // Registration has to come before the project is created, since a project created without it
    // has no container, as the end of the test shows. The inner block destroys the project before
    // the registration is withdrawn.
    registerProjectBrushContainer();
    {
        TProject project(true);
        ASSERT_NE(project.brushContainer(), nullptr);
        EXPECT_FALSE(project.unsavedChanges());
        project.brushContainer()->addEntry(*makeBrush(2, 2, 1, false, 1));
        EXPECT_TRUE(project.unsavedChanges());
        ASSERT_EQ(project.brushContainer()->saveToFile(path("p.brc")), QString());
        EXPECT_FALSE(project.unsavedChanges());
    }
    unregisterProjectBrushContainer();
    TProject plain(true);
    EXPECT_EQ(plain.brushContainer(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

TEST_F(BrushContainerTest, ThumbnailPlacesTheScaledBrushInTheMiddle)
{
    struct Case {
        int32_t width, height;
        bool autoZoom;
        TRectangle drawn;
    };
    // The thumbnail is 60 x 60. 120 x 30 is halved to 60 x 15 with its top at 45 / 2 = 22, rounded
    // down. With zoom, 10 x 20 grows threefold to 30 x 60 and starts at x = 15; without zoom it
    // keeps its size and starts at 25, 20.
    const Case cases[] = {
        {120, 30, false, TRectangle::fromValues(0, 22, 60, 15)},
        {10, 20, true, TRectangle::fromValues(15, 0, 30, 60)},
        {10, 20, false, TRectangle::fromValues(25, 20, 10, 20)},
    };
    const uint32_t background = 0xFF102030;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " zoom " << c.autoZoom);
        TBrushContainer container;
        TBrushContainerPreferences settings = container.settings();
        settings.backgroundType = bcbtProjectBackground;
        settings.autoZoom = c.autoZoom;
        // Applied before the brush is added, so its thumbnail is drawn with the background and
        // zoom of this case.
        container.updateSettings(settings, background);
        // One opaque colour everywhere: every drawn pixel is that colour, every other the background.
        auto brush = makeBrush(c.width, c.height, 1, false, 1);
        TFrame *frame = brush->getFrame(fctIndexedColor, 1);
        std::memset(frame->Picture.Address(), 39, size_t(c.width) * size_t(c.height));
        brush->setTransparentColor(0);
        TBrushContainerEntry *entry = container.addEntry(*brush);
        ASSERT_NE(entry, nullptr);
        // With seed 1, entry 39 is red 39, green 216 and blue 274 - 256 = 18, so the expected
        // pixel is 0xFF27D812, clearly different from the background.
        const TRGBTableEntry colour = (*frame->getRgbTablePtr())[39];
        const uint32_t brushPixel =
            0xFF000000u | (uint32_t(colour.red) << 16) | (uint32_t(colour.green) << 8) | colour.blue;
        for (int32_t y = 0; y < 60; ++y) {
            for (int32_t x = 0; x < 60; ++x) {
                // Zero matches neither expected colour, as both are opaque, so a getPixel that
                // wrote nothing would fail the check.
                uint32_t pixel = 0;
                entry->thumbnail->getPixel(x, y, &pixel);
                ASSERT_EQ(pixel, c.drawn.isInArea(x, y) ? brushPixel : background) << x << "," << y;
            }
        }
    }
}

TEST_F(BrushContainerTest, ThumbnailShowsTheCheckerboardThroughTransparentPixelsAndFollowsItsSize)
{
    // Set before the container is created, so that it starts out with these preferences; TearDown
    // puts the old ones back.
    preferences.brushContainer.backgroundType = bcbtPattern;
    preferences.transparencyPatternColor1 = 0x0000FF;
    preferences.transparencyPatternColor2 = 0xFF0000;
    TBrushContainer container;
    auto brush = makeBrush(60, 60, 1, false, 1);
    // 3600 is 60 * 60: every pixel gets index 0, which is then made transparent, so the whole
    // thumbnail shows the pattern at its own scale.
    std::memset(brush->getFrame(fctIndexedColor, 1)->Picture.Address(), 0, 3600);
    brush->setTransparentColor(0);
    TBrushContainerEntry *entry = container.addEntry(*brush);
    ASSERT_NE(entry, nullptr);
    // The preferences' colour words (blue in the low byte) as an opaque checkerboard.
    uint32_t pixel = 0;
    entry->thumbnail->getPixel(0, 0, &pixel);
    EXPECT_EQ(pixel, 0xFF0000FFu);
    // Pixel 0 has the first colour and pixel 8 the second, so a change of square lies between
    // them.
    entry->thumbnail->getPixel(8, 0, &pixel);
    EXPECT_EQ(pixel, 0xFFFF0000u);

    // Changing the size redraws thumbnails that already exist. An entry set invisible is passed
    // over, so it keeps its 32 pixels when the size becomes 40.
    container.setThumbnailSize(32);
    EXPECT_EQ(entry->thumbnail->getWidth(), 32);
    entry->setVisible(false);
    container.setThumbnailSize(40);
    EXPECT_EQ(entry->thumbnail->getWidth(), 32);
}

// ---------------------------------------------------------------------------------------------
// The brush processing storage

TEST_F(BrushContainerTest, ProcessingStorageKeepsRestoreAndPenTipCopies)
{
    // The storage holds two separate copies: the picture to restore, taken from redefinitions, and
    // the pen tip, taken from modifications. The steps share its state and depend on their order.
    TBrushProcessingStorage storage;
    auto picture = makeBrush(5, 4, 2, false, 3);
    picture->setCurrentFrameIndex(2);
    TBrushRedefinitionEvent redefined(picture.get());
    ASSERT_TRUE(storage.canProcess(redefined));
    storage.process(redefined);

    TBitmapBrush current;
    current.createRectangle(3, 3);
    // The event points to current and does not hold a copy of it, so the same event is processed
    // again below after current has changed.
    TBrushPenTipRestoreRequiredEvent restore(&current);
    storage.process(restore);
    // A rectangle brush without a pen-tip copy keeps its shape.
    EXPECT_EQ(current.width(), 3);
    storage.getRestoreBrush(current);
    EXPECT_EQ(current.width(), 5);
    // The picture was stored while showing frame 2, but a restored brush starts at frame 1.
    EXPECT_EQ(current.currentFrameIndex(), 1);

    auto tip = makeBrush(2, 7, 1, false, 4);
    TBrushModificationEvent modified(tip.get(), true);
    storage.process(modified);
    // current is the 5 x 4 picture by now. The same event that changed nothing before now brings
    // in the 2 x 7 pen tip, because the modification has stored one.
    storage.process(restore);
    EXPECT_EQ(current.height(), 7);

    // A new rectangle definition drops the pen tip but keeps the picture to restore.
    TBitmapBrush rectangle;
    rectangle.createRectangle(2, 2);
    TBrushRedefinitionEvent rectangleDefined(&rectangle);
    storage.process(rectangleDefined);
    TBitmapBrush other;
    other.assign(*picture);
    other.setBrushType(BtPicture);
    TBrushPenTipRestoreRequiredEvent restoreOther(&other);
    storage.process(restoreOther);
    // A pen tip still in the storage would have made this brush 2 x 7.
    EXPECT_EQ(other.width(), 5);
    EXPECT_EQ(other.height(), 4);
}

} // namespace
