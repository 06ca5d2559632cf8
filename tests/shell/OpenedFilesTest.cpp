// Files a user opens, imports or appends through the menu, in the whole program as it starts
// itself: side files that do not fit the picture, alpha plane files of true-colour formats and
// damaged animations. Under the sanitizers any read past a frame ends the run.

#include <gtest/gtest.h>

#include "../ExternalTools.h"
#include "../ProgramFixture.h"
#include "../fileio/AviTestFiles.h"

#include <QFileDialog>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/Gif.h"
#include "fileio/ImageFileAccessor.h"
#include "platform/VideoCodec.h"

namespace {

class OpenedFilesTest : public ProgramLifetimeTest {
protected:
    // A picture written by the program's own writer of that type.
    static void writeImage(const QString &typeId, const QString &fileName, TFrame &frame)
    {
        TImageFileAccessor *accessor = fileAccessorManager()->getImageFileAccessor(typeId, false, true);
        ASSERT_NE(accessor, nullptr) << typeId.toStdString();
        accessor->setProject(nullptr);
        accessor->reset();
        accessor->setFilename(fileName);
        ASSERT_EQ(accessor->writeImage(&frame, nullptr, QString()), QString()) << fileName.toStdString();
    }

    // An indexed frame whose pixel (x, y) shows paint(x, y) of a grey-and-colour palette.
    static std::unique_ptr<TFrame> makeFrame(int32_t width, int32_t height,
                                             const std::function<uint8_t(int32_t, int32_t)> &paint)
    {
        auto frame = std::make_unique<TFrame>();
        EXPECT_TRUE(frame->resize(width, height));
        TRGBTable8 table{};
        for (size_t i = 0; i < 256; ++i)
            table[i] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        table[1] = TRGBTableEntry{200, 40, 40, 0};
        frame->setPalette(&table, fpsOverrideBackup);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame->setPixel(x, y, paint(x, y));
        return frame;
    }
};

// A grey JPEG file in arithmetic coding, whose frame header is one the common baseline scan
// passes over.
void writeArithmeticJpeg(const QString &fileName, int32_t width, int32_t height,
                         const std::function<uint8_t(int32_t, int32_t)> &grey)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    info.arith_code = TRUE;
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width), 0);
    while (info.next_scanline < info.image_height) {
        for (int32_t x = 0; x < width; ++x)
            row[size_t(x)] = grey(x, int32_t(info.next_scanline));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    jpeg_destroy_compress(&info);
    std::free(out);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // The frame header is the arithmetic one.
    ASSERT_TRUE(bytes.contains(QByteArray("\xFF\xC9", 2)));
}

bool mentionsPlaneFile(const QStringList &messages, const QString &alphaName)
{
    for (const QString &message : messages)
        if (message.contains(alphaName))
            return true;
    return false;
}

// An alpha plane file of another size than the picture beside it (left from another picture, or
// made by hand) is refused with a message that names it, however the picture is loaded; one of
// the same size still gives the picture its alpha.
TEST_F(OpenedFilesTest, AnAlphaPlaneFileOfAnotherSizeIsRefusedWhereverThePictureIsLoaded)
{
    struct TCase {
        const char *typeId;
        const char *extension;
        const char *menuItem;
        // The alpha plane file is an arithmetic-coded JPEG file, not one of the program's writer.
        bool arithmeticJpegAlpha = false;
    };
    const TCase cases[] = {
        {"png", "png", "miLoadImage"},       {"gif", "gif", "miLoadImage"},   {"bmp", "bmp", "miLoadImage"},
        {"gif", "gif", "miLoadAnimation"},   {"png", "png", "miLoadBrush"},   {"bmp", "bmp", "miLoadBrush"},
        {"jpg", "jpg", "miLoadImage", true},
    };
    // Brushes are loaded into an open project.
    const QString start = FHome.filePath(QStringLiteral("start.png"));
    writeImage(QStringLiteral("png"), start, *makeFrame(8, 8, [](int32_t, int32_t) { return 1; }));
    ASSERT_NE(open(start), nullptr);
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.typeId) + " through " + c.menuItem);
        const QString base = FHome.filePath(QStringLiteral("pic%1").arg(++n));
        const QString name = base + QLatin1Char('.') + QLatin1String(c.extension);
        const QString alphaName = base + QStringLiteral(".alpha.") + QLatin1String(c.extension);
        const auto writeAlpha = [&](int32_t size, const std::function<uint8_t(int32_t, int32_t)> &grey) {
            if (c.arithmeticJpegAlpha)
                writeArithmeticJpeg(alphaName, size, size, grey);
            else
                writeImage(QLatin1String(c.typeId), alphaName, *makeFrame(size, size, grey));
        };
        // A true-colour picture asks how to reduce its colours.
        const auto confirmColorReduction = [&] {
            if (std::string(c.typeId) == "jpg")
                confirmNextQuantization();
        };
        writeImage(QLatin1String(c.typeId), name, *makeFrame(8, 8, [](int32_t x, int32_t) { return x < 4 ? 1 : 2; }));
        writeAlpha(4, [](int32_t, int32_t) { return 255; });

        const int32_t projectsBefore = projectManager()->getCount();
        collectMessages();
        confirmColorReduction();
        chooseInNextFileDialog(name);
        FForm->triggerItem(c.menuItem);
        lookAtEverything();
        ASSERT_FALSE(FAnswerer.seen.isEmpty());
        EXPECT_EQ(FAnswerer.seen.last(), QStringLiteral("QMessageBox \"Error\""));
        EXPECT_EQ(projectManager()->getCount(), projectsBefore);
        EXPECT_TRUE(mentionsPlaneFile(FMessages, alphaName))
            << FMessages.join(QLatin1Char('\n')).toStdString() << "\n"
            << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();

        // The same picture with an alpha plane file that fits opens with that alpha.
        writeAlpha(8, [](int32_t, int32_t y) { return y < 4 ? 0 : 255; });
        if (std::string(c.menuItem) == "miLoadBrush")
            continue;
        collectMessages();
        confirmColorReduction();
        chooseInNextFileDialog(name);
        FForm->triggerItem(c.menuItem);
        lookAtEverything();
        ASSERT_EQ(projectManager()->getCount(), projectsBefore + 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        TFrame *color = currentProject->getFramePlane(1, fctIndexedColor);
        TFrame *alpha = currentProject->getFramePlane(1, fctAlpha);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha->width(), color->width());
        EXPECT_EQ(alpha->height(), color->height());
        // The lossy coder leaves a little ringing beside the edge.
        const int tolerance = c.arithmeticJpegAlpha ? 16 : 0;
        EXPECT_NEAR(alpha->getRgbTableEntry(alpha->getPixel(1, 1)).red, 0, tolerance);
        EXPECT_NEAR(alpha->getRgbTableEntry(alpha->getPixel(1, 6)).red, 255, tolerance);
        closeCurrentProject();
    }
}

// JPEG, icon, 24-bit BMP and PNG files without alpha of their own: an alpha plane file beside them
// fills the alpha plane with its grey levels, and the picture stays the picture.
TEST_F(OpenedFilesTest, AnAlphaPlaneFileOfATrueColourPictureFillsTheAlphaPlane)
{
    for (const char *typeId : {"jpg", "ico", "bmp24", "png24"}) {
        SCOPED_TRACE(typeId);
        const QString extension = QLatin1String(typeId).left(3);
        const QString name = FHome.filePath(QStringLiteral("true-%1.%2").arg(QLatin1String(typeId), extension));
        const QString alphaName =
            FHome.filePath(QStringLiteral("true-%1.alpha.%2").arg(QLatin1String(typeId), extension));
        // Halves on the 8-pixel blocks of the JPEG coder, so that lossy coding keeps them apart.
        writeImage(QLatin1String(typeId), name, *makeFrame(16, 16, [](int32_t, int32_t) { return 1; }));
        writeImage(QLatin1String(typeId), alphaName,
                   *makeFrame(16, 16, [](int32_t x, int32_t) { return x < 8 ? 0 : 255; }));

        const int32_t projectsBefore = projectManager()->getCount();
        collectMessages();
        confirmNextQuantization();
        chooseInNextFileDialog(name);
        FForm->triggerItem("miLoadImage");
        lookAtEverything();
        ASSERT_EQ(projectManager()->getCount(), projectsBefore + 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(currentProject->isAlphaEnabled());
        TFrame *color = currentProject->getFramePlane(1, fctIndexedColor);
        TFrame *alpha = currentProject->getFramePlane(1, fctAlpha);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(alpha, nullptr);
        ASSERT_EQ(alpha->width(), 16);
        ASSERT_EQ(alpha->height(), 16);
        for (int32_t y = 0; y < 16; y += 5) {
            EXPECT_LT(alpha->getRgbTableEntry(alpha->getPixel(2, y)).red, 40) << y;
            EXPECT_GT(alpha->getRgbTableEntry(alpha->getPixel(13, y)).red, 215) << y;
            // Where the picture shows, it is the picture's colour, not the alpha file's grey.
            const TRGBTableEntry shown = color->getRgbTableEntry(color->getPixel(13, y));
            EXPECT_NEAR(shown.red, 200, 24) << y;
            EXPECT_NEAR(shown.green, 40, 24) << y;
        }
        closeCurrentProject();
    }
}

// The byte offset of the LZW code-size byte of image `image` (from 1) of a GIF file; -1 when the
// file has fewer images.
qsizetype lzwCodeSizeOffset(const QByteArray &gif, int image)
{
    const auto byte = [&gif](qsizetype at) { return at < gif.size() ? uint8_t(gif[at]) : uint8_t(0); };
    const auto skipSubBlocks = [&](qsizetype at) {
        while (at < gif.size() && byte(at) != 0)
            at += byte(at) + 1;
        return at + 1;
    };
    qsizetype at = 13;
    if (byte(10) & 0x80)
        at += 3 * (qsizetype(1) << ((byte(10) & 7) + 1));
    int seen = 0;
    while (at < gif.size()) {
        const uint8_t kind = byte(at);
        if (kind == '!') {
            at = skipSubBlocks(at + 2);
        } else if (kind == ',') {
            const uint8_t packed = byte(at + 9);
            at += 10;
            if (packed & 0x80)
                at += 3 * (qsizetype(1) << ((packed & 7) + 1));
            if (++seen == image)
                return at;
            at = skipSubBlocks(at + 1);
        } else {
            return -1;
        }
    }
    return -1;
}

// A damaged animation appended to a project: the frames it did not reach keep the delay they were
// given, only those it decoded take the file's.
TEST_F(OpenedFilesTest, FramesADamagedGifDidNotReachKeepTheirDelays)
{
    const QString picture = FHome.filePath(QStringLiteral("start.png"));
    writeImage(QStringLiteral("png"), picture, *makeFrame(8, 8, [](int32_t, int32_t) { return 1; }));
    TProject *project = open(picture);
    ASSERT_NE(project, nullptr);
    project->delays[1] = 70;

    // Three images of the project's size, 50 ms each; the second one's data is damaged.
    std::vector<std::unique_ptr<TFrame>> owned;
    TFrameArray frames{nullptr};
    for (int i = 0; i < 3; ++i) {
        owned.push_back(makeFrame(8, 8, [i](int32_t x, int32_t) { return uint8_t(x == i ? 255 : 1); }));
        frames.push_back(owned.back().get());
    }
    const QString gifName = FHome.filePath(QStringLiteral("damaged.gif"));
    TGIFAnimExport exporter;
    ASSERT_EQ(exporter.save(gifName, frames, {0, 50, 50, 50}, 1, 3, false, -1, 1, false, false, true), QString());
    QFile file(gifName);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype damaged = lzwCodeSizeOffset(bytes, 2);
    ASSERT_GT(damaged, 0);
    ASSERT_GT(lzwCodeSizeOffset(bytes, 3), damaged);
    bytes[damaged] = char(15);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    collectMessages();
    chooseInNextFileDialog(gifName);
    FForm->triggerItem("miAppedAnimationFile");
    lookAtEverything();
    ASSERT_EQ(project, currentProject);
    // The first image came whole and is added; the damaged one and those after it are not.
    ASSERT_EQ(project->getFrameCount(), 2) << FMessages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(FMessages.isEmpty());
    EXPECT_EQ(project->delays[1], 70);
    EXPECT_EQ(project->delays[2], 50);
}

// Frames appended from an animation file (Append animation file...) keep the colour tables the file
// gave them through Undo and Redo, and so in what a save writes; where the file's smaller picture
// leaves a frame, it shows the active layer's transparent index itself.
TEST_F(OpenedFilesTest, AppendedFramesKeepTheFilesColoursThroughUndoAndRedo)
{
    // The picture's palette shows the grey of the transparent index 5 at index 3 too: a colour
    // matched by its value would land on 3.
    auto startFrame = makeFrame(8, 8, [](int32_t, int32_t) { return 1; });
    TRGBTable8 table = *startFrame->getRgbTablePtr();
    table[3] = table[5];
    startFrame->setPalette(&table, fpsOverrideBackup);
    const QString start = FHome.filePath(QStringLiteral("start.gif"));
    writeImage(QStringLiteral("gif"), start, *startFrame);
    TProject *project = open(start);
    ASSERT_NE(project, nullptr);
    TProjectLayer *layer = project->getLayerStack().getActiveLayerWithFrames();
    ASSERT_NE(layer, nullptr);
    layer->setTransparentColor(5);

    // Two 4 x 4 pictures, each with a palette of its own.
    const TRGBTableEntry green{10, 220, 30, 0};
    const TRGBTableEntry blue{30, 30, 230, 0};
    std::vector<std::unique_ptr<TFrame>> owned;
    TFrameArray frames{nullptr};
    for (const TRGBTableEntry &colour : {green, blue}) {
        owned.push_back(makeFrame(4, 4, [](int32_t, int32_t) { return 7; }));
        TRGBTable8 own = *owned.back()->getRgbTablePtr();
        own[7] = colour;
        owned.back()->setPalette(&own, fpsOverrideBackup);
        frames.push_back(owned.back().get());
    }
    const QString gifName = FHome.filePath(QStringLiteral("appended.gif"));
    TGIFAnimExport exporter;
    ASSERT_EQ(exporter.save(gifName, frames, {0, 50, 50}, 1, 2, false, -1, 1, false, false, false), QString());

    collectMessages();
    chooseInNextFileDialog(gifName);
    FForm->triggerItem("miAppedAnimationFile");
    lookAtEverything();
    ASSERT_EQ(project, currentProject);
    ASSERT_EQ(project->getFrameCount(), 3) << FMessages.join(QLatin1Char('\n')).toStdString();

    const auto expectAppendedFrames = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const auto &[index, colour] : {std::pair{2, green}, std::pair{3, blue}}) {
            const TFrame *frame = project->getFramePlane(index, fctIndexedColor);
            ASSERT_NE(frame, nullptr);
            const TRGBTableEntry shown = frame->getRgbTableEntry(frame->getPixel(1, 1));
            EXPECT_EQ(shown.red, colour.red) << index;
            EXPECT_EQ(shown.green, colour.green) << index;
            EXPECT_EQ(shown.blue, colour.blue) << index;
            EXPECT_EQ(frame->getPixel(6, 6), 5) << index;
        }
    };
    expectAppendedFrames("appended");
    FForm->triggerItem("miUndo");
    lookAtEverything();
    ASSERT_EQ(project->getFrameCount(), 1);
    FForm->triggerItem("miRedo");
    lookAtEverything();
    ASSERT_EQ(project->getFrameCount(), 3);
    expectAppendedFrames("undone and redone");
    EXPECT_TRUE(FAnswerer.stuck.isEmpty());
}

// An AVI file cut short inside its last frame's chunk, opened with File > Open animation: the
// project keeps the frames the file holds whole, and the user is told that the file is damaged.
// Saving the animation then asks for a name, so the damaged file is not written over.
TEST_F(OpenedFilesTest, AnAviFileCutInsideItsLastFrameOpensWithTheFramesItHoldsWhole)
{
    using namespace aviTestFiles;
    constexpr int32_t frames = 12;
    const auto colourOf = [](int32_t frame) {
        return TRGBTableEntry{uint8_t(frame * 20), uint8_t(250 - frame * 20), 60, 0};
    };
    struct TCase {
        const char *name;
        bool huffYuv; // written by ffmpeg, read through the installed codec; else our own raw frames
    };
    for (const TCase &c : {TCase{"HuffYUV", true}, TCase{"8-bit raw", false}}) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        QByteArray chunkId;
        if (c.huffYuv) {
            if (!TVideoDecoder::canDecode(uint32_t('H') | uint32_t('F') << 8 | uint32_t('Y') << 16 |
                                          uint32_t('U') << 24))
                continue;
            QByteArray rgb;
            for (int32_t f = 1; f <= frames; ++f)
                for (int32_t i = 0; i < 16 * 8; ++i) {
                    const TRGBTableEntry e = colourOf(f);
                    rgb += char(e.red);
                    rgb += char(e.green);
                    rgb += char(e.blue);
                }
            const QString raw = FHome.filePath(QStringLiteral("frames.rgb"));
            QFile rawFile(raw);
            ASSERT_TRUE(rawFile.open(QIODevice::WriteOnly));
            rawFile.write(rgb);
            rawFile.close();
            const QString whole = FHome.filePath(QStringLiteral("whole.avi"));
            QByteArray out;
            ASSERT_TRUE(externalTools::runTool(
                "/usr/bin/ffmpeg",
                {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "16x8", "-r", "5", "-i", raw,
                 "-c:v", "huffyuv", "-pix_fmt", "rgb24", whole},
                "ffmpeg", out));
            QFile wholeFile(whole);
            ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
            bytes = wholeFile.readAll();
            chunkId = "00dc";
        } else {
            TAviSpec spec;
            spec.width = 16;
            spec.height = 8;
            spec.bitCount = 8;
            QByteArray palette(256 * 4, '\0');
            for (int32_t f = 1; f <= frames; ++f) {
                const TRGBTableEntry e = colourOf(f);
                palette[f * 4] = char(e.blue);
                palette[f * 4 + 1] = char(e.green);
                palette[f * 4 + 2] = char(e.red);
            }
            spec.palette = palette;
            QList<QByteArray> chunks;
            for (int32_t f = 1; f <= frames; ++f)
                chunks << frameChunk(QByteArray(16 * 8, char(f)));
            bytes = aviFile(spec, chunks);
            chunkId = "01db";
        }
        // Half of the last frame's data is still there.
        const qsizetype last = bytes.lastIndexOf(chunkId, bytes.lastIndexOf("idx1") >= 0 ? bytes.lastIndexOf("idx1")
                                                                                        : bytes.size());
        ASSERT_GT(last, 0);
        const qsizetype lastSize = qsizetype(uint8_t(bytes[last + 4])) | qsizetype(uint8_t(bytes[last + 5])) << 8;
        ASSERT_GT(lastSize, 8);
        bytes.truncate(last + 8 + lastSize / 2);
        const QString name = FHome.filePath(QStringLiteral("cut-%1.avi").arg(c.huffYuv ? 1 : 2));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();

        const int32_t projectsBefore = projectManager()->getCount();
        collectMessages();
        if (c.huffYuv)
            confirmNextQuantization();
        chooseInNextFileDialog(name);
        FForm->triggerItem("miLoadAnimation");
        lookAtEverything();
        ASSERT_EQ(projectManager()->getCount(), projectsBefore + 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        TProject *project = currentProject;
        ASSERT_NE(project, nullptr);
        // Every whole frame is there, and not the one the file ends inside.
        ASSERT_EQ(project->getFrameCount(), frames - 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        for (int32_t f = 1; f < frames; ++f) {
            TFrame *frame = project->getFramePlane(f, fctIndexedColor);
            ASSERT_NE(frame, nullptr);
            for (const TPoint at : {TPoint(0, 0), TPoint(15, 7)}) {
                const TRGBTableEntry shown = frame->getRgbTableEntry(frame->getPixel(at.x, at.y));
                EXPECT_EQ(shown.red, colourOf(f).red) << f;
                EXPECT_EQ(shown.green, colourOf(f).green) << f;
            }
        }
        ASSERT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(FMessages[0].contains(getTextValue(QStringLiteral("STRING_CONST.0037"))))
            << FMessages[0].toStdString();
        EXPECT_TRUE(FMessages[0].contains(name)) << FMessages[0].toStdString();
        EXPECT_TRUE(project->animationFileName.isEmpty());
        closeCurrentProject();
    }
}

} // namespace
