/*
 * Writes small GIFs through the animation and image accessors, reads them back and compares
 * colours, delays, loop counts and transparent indexes; hand-built files cover damage and the
 * limits on size and frame count. makeProject supplies a one-layer project and paintPlanes fills
 * frames with a predictable pattern, so the expected pixels are known. Frames and delays are
 * numbered from 1, while firstFrame counts the frames to skip. The accessors answer with a text,
 * and an empty one means success.
 */
#include "fileio/GifFileAccessor.h"

#include "TestFiles.h"
#include "FileSizeLimit.h"
#include "ProjectTestHome.h"

#include "core/TextTable.h"
#include "fileio/Gif.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Pictures are compared by colour, not by index, so a codec that renumbers a table still passes as
// long as the picture is the same. The result is 0xRRGGBB: red 1, green 254, blue 40 give
// 0x01FE28.
uint32_t rgbAt(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

// Distinct colours within one table; tableSeed 0 gives every frame the same table.
void paintFrame(TFrame &frame, int32_t index, int32_t tableSeed, int32_t colours)
{
    // The index term shifts the pattern by 7 per frame, so neighbouring frames differ even when
    // they share a table. At (2, 3) in frame 1 the sum is 6 + 15 + 7 + 6 = 34, which is index 2
    // with 16 colours. colours must lie in 1 to 256: zero would divide by zero, and a larger value
    // would lose its high bits in uint8_t.
    for (int32_t y = 0; y < frame.height(); ++y)
        for (int32_t x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, uint8_t((x * 3 + y * 5 + index * 7 + x * y) % colours));
    // Red equals the entry number, so no two entries share a colour. Blue carries the frame: seed
    // 40 gives 40, 80 and 120 in frames 1 to 3, which makes the three tables differ.
    TRGBTable8 table{};
    for (int e = 0; e < 256; ++e)
        table[size_t(e)] = TRGBTableEntry{uint8_t(e), uint8_t(255 - e), uint8_t(tableSeed * index), 0};
    frame.setPalette(&table, fpsOverrideBackup);
}

// Paints the colour plane and, where there is one, the alpha plane; a missing plane is skipped,
// not an error. Alpha gets indexes 0 to 3 whatever colours says.
void paintPlanes(TFramePlanes &planes, int32_t tableSeed, int32_t colours = 16)
{
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        if (!planes.contains(type))
            continue;
        for (int32_t i = 1; i <= planes.getFrameCount(); ++i)
            paintFrame(*planes.getFrame(type, i), i, tableSeed, type == fctAlpha ? 4 : colours);
    }
}

// A GIF of `images` 1 x 1 images of index 0 on a width x height screen with a two-colour table.
QByteArray tinyImagesGif(int32_t width, int32_t height, int32_t images)
{
    // The parts have fixed lengths: 6 bytes of signature, 7 of screen descriptor and 6 of colour
    // table make 19, each image adds 15, and the trailer one more. The damage test relies on these
    // offsets to cut a chosen part.
    QByteArray out("GIF89a");
    const auto word = [&out](int32_t v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    word(width);
    word(height);
    // The lengths are passed because these literals contain zero bytes, at which a plain append
    // would stop. The 0x80 flag announces a global table, and its zero size bits mean two entries.
    out.append("\x80\x00\x00", 3);
    out.append("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (int32_t i = 0; i < images; ++i) {
        out.append(',');
        word(0);
        word(0);
        word(1);
        word(1);
        // No local table; minimum code size 2; clear, pixel 0, end in 3-bit codes.
        out.append("\x00\x02\x02\x44\x01\x00", 6);
    }
    out.append(';');
    return out;
}

class GifAccessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }

    QString path(const QString &name) const { return FHome.filePath(name); }

    // The caller owns the project. Its stack is brought to exactly one layer, whatever a new
    // project starts with, so that planesOf can take the front layer and a saved animation has one
    // source of pixels.
    static std::unique_ptr<TProject> makeProject(int32_t width, int32_t height, int32_t frames)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(width, height, frames));
        TProjectLayerStack &stack = project->getLayerStack();
        while (stack.layers().empty())
            EXPECT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        while (stack.layers().size() > 1)
            stack.removeLayer(stack.layers().back().get());
        project->frameExportSettings.layerSelection = flsAll;
        project->frameExportSettings.flattenToBackgroundColor = false;
        return project;
    }
    // The reference points into the project and must not outlive it.
    static TFramePlanes &planesOf(TProject &project)
    {
        return *project.getLayerStack().layers().front()->framePlanes();
    }

    QTemporaryDir FHome;
};

// Colours, delays (in whole hundredths), the loop count and transparency survive a write and a
// read through two projects; every plane goes through a file of its own.
TEST_F(GifAccessorTest, AnimationRoundTripThroughProjects)
{
    const QString name = path(QStringLiteral("walk.gif"));
    auto source = makeProject(13, 7, 3);
    TFramePlanes &sourcePlanes = planesOf(*source);
    paintPlanes(sourcePlanes, 40);
    // GIF counts delays in hundredths of a second and these values are milliseconds: 120 is stored
    // as 12 and returns unchanged, 255 is cut to 25 and returns as 250, and 0 stays 0.
    source->delays[1] = 120;
    source->delays[2] = 255;
    source->delays[3] = 0;
    source->projectSettings()->setGifLoopCount(3);
    source->projectSettings()->setOptimizeGifColors(false);

    TAnimationFileAccessorGif writer;
    writer.setProject(source.get());
    writer.setFilename(name);
    writer.setTransparentColor(0);
    ASSERT_EQ(writer.writeAnimation(), QString());
    const bool hasAlpha = sourcePlanes.contains(fctAlpha);
    EXPECT_EQ(QFile::exists(path(QStringLiteral("walk.alpha.gif"))), hasAlpha);

    TGIF gif;
    int32_t frames = 0, width = 0, height = 0, transparent = 0;
    QString error;
    gif.getInfo(name, frames, width, height, transparent, error);
    EXPECT_EQ(gif.loopCount(), 3);

    auto target = makeProject(13, 7, 3);
    // A marker in each slot shows which ones the load writes: slots 1 to 3 must change, and slot
    // 4, past the last frame, must still hold 777.
    for (auto &d : target->delays)
        d = 777;
    TAnimationFileAccessorGif reader;
    reader.setProject(target.get());
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.numberOfFrames(), 3);
    EXPECT_EQ(reader.getWidth(), 13);
    EXPECT_EQ(reader.getHeight(), 7);
    EXPECT_EQ(reader.transparentColor(), 0);
    TFramePlanes &targetPlanes = planesOf(*target);
    ASSERT_EQ(reader.loadAnimation(targetPlanes), QString());

    EXPECT_EQ(target->delays[1], 120);
    EXPECT_EQ(target->delays[2], 250);
    EXPECT_EQ(target->delays[3], 0);
    EXPECT_EQ(target->delays[4], 777);
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
        if (!sourcePlanes.contains(type))
            continue;
        for (int32_t i = 1; i <= 3; ++i) {
            SCOPED_TRACE(testing::Message() << "plane " << int(type) << " frame " << i);
            const TFrame &want = *sourcePlanes.getFrame(type, i);
            const TFrame &got = *targetPlanes.getFrame(type, i);
            ASSERT_EQ(got.width(), 13);
            ASSERT_EQ(got.height(), 7);
            for (int32_t y = 0; y < 7; ++y)
                for (int32_t x = 0; x < 13; ++x) {
                    // A transparent pixel stays at the transparent index; the others keep colours.
                    if (want.getPixel(x, y) == 0)
                        EXPECT_EQ(got.getPixel(x, y), 0) << x << "," << y;
                    else
                        EXPECT_EQ(rgbAt(got, x, y), rgbAt(want, x, y)) << x << "," << y;
                }
        }
    }
}

// The loop block follows the project's loop count, the global colour table the optimisation
// setting and whether the frames share one table; the image accessor always writes a loop.
TEST_F(GifAccessorTest, WrittenBlocksFollowTheSettings)
{
    struct TCase {
        bool image;
        int32_t loopCount;
        bool optimize;
        int32_t tableSeed;
        int32_t expectLoop;
        bool expectGlobalTable;
    };
    // A loop count of 0 writes no block, which reads back as -1, and 5 reads back as 5. Seed 0
    // allows one shared table, seed 9 makes blue 9, 18 and 27 and so rules it out, and optimising
    // drops it even for equal tables. The image rows expect loop 1 whatever the project says, and
    // with a single frame seed 9 no longer stands in the way of a global table.
    const TCase cases[] = {
        {false, 0, false, 0, -1, true}, {false, 5, false, 0, 5, true},  {false, 5, true, 0, 5, false},
        {false, 2, false, 9, 2, false}, {true, 0, false, 9, 1, true},  {true, 7, true, 0, 1, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "image " << c.image << " loop " << c.loopCount << " optimize "
                                        << c.optimize << " seed " << c.tableSeed);
        const QString name = path(QStringLiteral("blocks.gif"));
        auto project = makeProject(6, 5, 3);
        project->projectSettings()->setGifLoopCount(c.loopCount);
        project->projectSettings()->setOptimizeGifColors(c.optimize);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 6, 5, 3));
        paintPlanes(planes, c.tableSeed);
        if (c.image) {
            TImageFileAccessorGif accessor;
            accessor.setProject(project.get());
            accessor.reset();
            EXPECT_EQ(accessor.optimizeColors(), c.optimize);
            accessor.setFilename(name);
            ASSERT_EQ(accessor.writeImage(planes.getFrame(fctIndexedColor, 1), nullptr, QString()), QString());
        } else {
            TAnimationFileAccessorGif accessor;
            accessor.setProject(project.get());
            EXPECT_EQ(accessor.optimizeColors(), c.optimize);
            accessor.setFilename(name);
            ASSERT_EQ(accessor.writeAnimation(planes, QString()), QString());
        }
        const QByteArray data = fileBytes(name);
        ASSERT_GT(data.size(), 13);
        // Byte 10 follows 6 signature bytes and two 16-bit sizes; its top bit says whether a
        // global table is present.
        EXPECT_EQ((uint8_t(data[10]) & 0x80) != 0, c.expectGlobalTable);
        TGIF gif;
        int32_t frames = 0, width = 0, height = 0, transparent = 0;
        QString error;
        gif.getInfo(name, frames, width, height, transparent, error);
        EXPECT_EQ(error, QString());
        EXPECT_EQ(frames, c.image ? 1 : 3);
        EXPECT_EQ(gif.loopCount(), c.expectLoop);
    }
}

// The image accessor reads the first image of an animation and writes one frame with its
// transparent index.
TEST_F(GifAccessorTest, ImageAccessorReadsTheFirstImageAndWritesOneFrame)
{
    const QString animation = path(QStringLiteral("anim.gif"));
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 9, 4, 3));
    paintPlanes(planes, 30);
    TAnimationFileAccessorGif animWriter;
    animWriter.setFilename(animation);
    ASSERT_EQ(animWriter.writeAnimation(planes, QString()), QString());

    TImageFileAccessorGif reader;
    reader.setFilename(animation);
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.getWidth(), 9);
    EXPECT_EQ(reader.getHeight(), 4);
    EXPECT_EQ(reader.transparentColor(), -1);
    TFrame first;
    ASSERT_EQ(reader.loadImage(&first, nullptr), QString());
    const TFrame &want = *planes.getFrame(fctIndexedColor, 1);
    ASSERT_EQ(first.width(), 9);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 9; ++x)
            EXPECT_EQ(rgbAt(first, x, y), rgbAt(want, x, y));

    const QString single = path(QStringLiteral("single.gif"));
    TImageFileAccessorGif writer;
    writer.setFilename(single);
    writer.setTransparentColor(2);
    ASSERT_EQ(writer.writeImage(&first, nullptr, QString()), QString());
    TImageFileAccessorGif again;
    again.setFilename(single);
    ASSERT_EQ(again.getFileInfo(), QString());
    EXPECT_EQ(again.transparentColor(), 2);
    TFrame back;
    ASSERT_EQ(again.loadImage(&back, nullptr), QString());
    ASSERT_EQ(back.width(), 9);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            // Transparent pixels are compared by index, since their colour is not shown; the rest
            // are compared by colour.
            if (first.getPixel(x, y) == 2)
                EXPECT_EQ(back.getPixel(x, y), 2);
            else
                EXPECT_EQ(rgbAt(back, x, y), rgbAt(first, x, y));
        }
}

// Appending fills only the frames after firstFrame and sets only their delays; writing a range
// writes only its frames; frame numbers past the delay table are refused before any decoding.
TEST_F(GifAccessorTest, FrameRanges)
{
    const QString name = path(QStringLiteral("three.gif"));
    TFramePlanes three(false);
    ASSERT_TRUE(three.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 3));
    paintPlanes(three, 0);
    auto source = makeProject(4, 3, 3);
    source->delays[1] = 100;
    source->delays[2] = 200;
    source->delays[3] = 300;
    TAnimationFileAccessorGif writer;
    writer.setProject(source.get());
    writer.setFilename(name);
    ASSERT_EQ(writer.writeAnimation(three, QString()), QString());

    auto target = makeProject(4, 3, 5);
    for (auto &d : target->delays)
        d = 55;
    TFramePlanes &planes = planesOf(*target);
    // Frames start with indexes 201 to 205, outside the 0 to 15 that paintPlanes uses here, so an
    // untouched frame is easy to tell from a loaded one.
    for (int32_t i = 1; i <= 5; ++i)
        planes.getFrame(fctIndexedColor, i)->fill(uint8_t(200 + i));
    TAnimationFileAccessorGif reader;
    reader.setProject(target.get());
    reader.setFilename(name);
    // Two frames are skipped, so the three images of the file land in frames 3 to 5 and their
    // delays in the same slots: image 1 with 100 ms goes to delays[3].
    reader.setFirstFrame(2);
    ASSERT_EQ(reader.getFileInfo(), QString());
    ASSERT_EQ(reader.loadAnimation(planes), QString());
    for (int32_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(planes.getFrame(fctIndexedColor, i)->getPixel(1, 1), 200 + i);
        EXPECT_EQ(target->delays[size_t(i)], 55);
    }
    for (int32_t i = 3; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const TFrame &want = *three.getFrame(fctIndexedColor, i - 2);
        const TFrame &got = *planes.getFrame(fctIndexedColor, i);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(rgbAt(got, x, y), rgbAt(want, x, y));
        EXPECT_EQ(target->delays[size_t(i)], (i - 2) * 100);
    }
    EXPECT_EQ(target->delays[6], 55);

    // Frames 2 and 3 alone.
    const QString part = path(QStringLiteral("part.gif"));
    TAnimationFileAccessorGif rangeWriter;
    rangeWriter.setFilename(part);
    rangeWriter.setFirstFrame(1);
    rangeWriter.setFramesToProcess(2);
    ASSERT_EQ(rangeWriter.writeAnimation(three, QString()), QString());
    TAnimationFileAccessorGif partReader;
    partReader.setFilename(part);
    ASSERT_EQ(partReader.getFileInfo(), QString());
    EXPECT_EQ(partReader.numberOfFrames(), 2);
    TFramePlanes back(false);
    ASSERT_TRUE(back.setDimensions(TPlaneTypeSet{fctIndexedColor}, 4, 3, 2));
    ASSERT_EQ(partReader.loadAnimation(back), QString());
    // One pixel tells the frames apart although they share a table: at (2, 1) frame 1 has 20 % 16
    // = 4, frame 2 has 27 % 16 = 11 and frame 3 has 34 % 16 = 2.
    EXPECT_EQ(rgbAt(*back.getFrame(fctIndexedColor, 1), 2, 1), rgbAt(*three.getFrame(fctIndexedColor, 2), 2, 1));

    // A file of 10,000 images: all of them do not fit the delay table, the first 9,999 do; a
    // range starting near the end of the table is refused.
    const QString many = path(QStringLiteral("many.gif"));
    writeFileBytes(many, tinyImagesGif(1, 1, 10000));
    struct TCase {
        int32_t firstFrame;
        int32_t framesToProcess;
        bool accepted;
    };
    // The last frame number a range reaches decides: 9998 + 2 is 10,000 and refused, 9997 + 2 is
    // 9,999 and accepted. A framesToProcess of 0 takes the whole file, 10,000 images, and is
    // refused too.
    for (const TCase &c : {TCase{0, 0, false}, TCase{0, 9999, true}, TCase{9998, 2, false}, TCase{9997, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.firstFrame << "+" << c.framesToProcess);
        TAnimationFileAccessorGif manyReader;
        manyReader.setFilename(many);
        manyReader.setFirstFrame(c.firstFrame);
        manyReader.setFramesToProcess(c.framesToProcess);
        TFramePlanes frames(false);
        ASSERT_TRUE(frames.setDimensions(TPlaneTypeSet{fctIndexedColor}, 1, 1, 2));
        // The images hold index 0, so a 9 that survives a refusal shows that nothing was decoded
        // into this frame.
        frames.getFrame(fctIndexedColor, 1)->fill(9);
        // readPlanes takes the frame count from the file itself, whatever the caller knew before.
        const QString error = manyReader.readPlanes(many, frames, TPlaneTypeSet{fctIndexedColor});
        EXPECT_EQ(error.isEmpty(), c.accepted) << error.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(frames.getFrame(fctIndexedColor, 1)->getPixel(0, 0), 9);
        }
    }
}

// A save that fails over an existing file answers the codec's text and leaves the file as it was.
TEST_F(GifAccessorTest, FailedSaveOverAnExistingFilePassesTheErrorOn)
{
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 160, 160, 3));
    // With 256 colours over 160 x 160 pixels the output outgrows the 2000-byte limit below; one
    // colour table alone takes 768 bytes.
    paintPlanes(planes, 11, 256);
    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "image" : "animation");
        const QString name = path(image ? QStringLiteral("keep-image.gif") : QStringLiteral("keep-anim.gif"));
        writeFileBytes(name, QByteArray("old content"));
        QString error;
        {
            // The limit is confined to this block, so that reading the old content back and
            // reporting results happen outside it.
            FileSizeLimit limit(2000);
            ASSERT_TRUE(limit.isActive());
            if (image) {
                TImageFileAccessorGif accessor;
                accessor.setFilename(name);
                error = accessor.writeImage(planes.getFrame(fctIndexedColor, 1), nullptr, QString());
            } else {
                TAnimationFileAccessorGif accessor;
                accessor.setFilename(name);
                error = accessor.writeAnimation(planes, QString());
            }
        }
        EXPECT_EQ(error, getTextValue(QStringLiteral("STRING_CONST.001F")) + " [" + name + "]");
        EXPECT_EQ(fileBytes(name), QByteArray("old content"));
    }
}

// Damaged or missing files answer the codec's text through both accessors and crash nothing.
TEST_F(GifAccessorTest, DamagedFilesGiveTheCodecsText)
{
    const QString invalid = getTextValue(QStringLiteral("STRING_CONST.001B"));
    const QByteArray good = tinyImagesGif(2, 2, 2);
    struct TCase {
        const char *label;
        QByteArray data;
        bool missing;
    };
    // left(9) ends inside the screen height, after 6 + 2 + 1 bytes. left(19 + 12) keeps the header
    // and table, the 10-byte image descriptor, the code size and the block length, so the two code
    // bytes are missing. The blank after \x89 ends the hex escape, which would otherwise take in
    // the c of the next word.
    const TCase cases[] = {
        {"not a gif", QByteArray("PNG\x89 certainly not"), false},
        {"short screen", good.left(9), false},
        {"cut in the first image", good.left(19 + 12), false},
        {"missing", QByteArray(), true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = path(QStringLiteral("damaged.gif"));
        // The cases share one name, so the file of the case before must go, or the missing one
        // would be found.
        QFile::remove(name);
        if (!c.missing)
            writeFileBytes(name, c.data);
        const QString expected = c.missing ? getTextValue(QStringLiteral("STRING_CONST.001A")) + " [" + name + "]"
                                           : invalid;

        TAnimationFileAccessorGif anim;
        anim.setFilename(name);
        anim.setFramesToProcess(2);
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 2, 2));
        EXPECT_EQ(anim.loadAnimation(planes), expected);

        TImageFileAccessorGif image;
        image.setFilename(name);
        TFrame frame;
        EXPECT_EQ(image.loadImage(&frame, nullptr), expected);
    }
}

// A screen of 32,768 x 32,768 pixels with thousands of images would take a gigabyte for each
// frame: it is refused with the memory text before any frame grows.
TEST_F(GifAccessorTest, HugeScreenIsRefusedBeforeAllocating)
{
    const QString name = path(QStringLiteral("huge.gif"));
    // The file stays small, 19 + 4000 * 15 + 1 = 60,020 bytes, because the images are 1 x 1 and
    // the huge size is just two numbers in the header.
    writeFileBytes(name, tinyImagesGif(32768, 32768, 4000));
    TAnimationFileAccessorGif reader;
    reader.setFilename(name);
    ASSERT_EQ(reader.getFileInfo(), QString());
    EXPECT_EQ(reader.numberOfFrames(), 4000);
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 1, 1, 4000));
    EXPECT_EQ(reader.loadAnimation(planes), getTextValue(QStringLiteral("STRING_CONST.001D")));
    // The first and the last frame are both checked, as a refusal halfway would leave the early
    // ones grown.
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 1)->width(), 1);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 4000)->width(), 1);
}

} // namespace
