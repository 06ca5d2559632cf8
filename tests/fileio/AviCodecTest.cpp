// AVI files of the video codecs installed on the system. Files ffmpeg writes in each codec open
// through the registry as the Open command opens them, with ffmpeg's own pixels; every codec the
// compression dialog offers writes a file that ffmpeg and the program read back.

#include "fileio/AnimationFileAccessorAvi.h"

#include "AviTestFiles.h"
#include "ExternalTools.h"
#include "ProjectTestHome.h"

#include "core/TextTable.h"
#include "fileio/FileAccessorManager.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/VideoCodec.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <ostream>

static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace externalTools;

const char *const ffmpeg = "/usr/bin/ffmpeg";
const char *const ffprobe = "/usr/bin/ffprobe";

uint32_t code(const char *fourCC)
{
    return uint32_t(uint8_t(fourCC[0])) | uint32_t(uint8_t(fourCC[1])) << 8 | uint32_t(uint8_t(fourCC[2])) << 16 |
           uint32_t(uint8_t(fourCC[3])) << 24;
}

uint32_t rgbAt(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

// Six colours in blocks of 8 x 8 that move one block a frame: sharp edges on the blocks that the
// codecs code, few enough colours that a palette holds them exactly.
uint32_t pictureColour(int32_t frame, int32_t x, int32_t y)
{
    static const uint32_t colours[] = {0xF84008, 0x10A0E8, 0xF0F0F0, 0x202020, 0x30C040, 0xE0C020};
    return colours[size_t((x / 8 + 2 * (y / 8) + frame) % 6)];
}

// How far our frames are from RGB bytes of width x height per frame: the largest and the mean
// difference of a channel.
struct TDistance {
    int worst = 0;
    double mean = 0;
};

TDistance distance(TFramePlanes &planes, const QByteArray &rgb, int32_t width, int32_t height, int32_t frames)
{
    TDistance d;
    int64_t sum = 0;
    int64_t samples = 0;
    for (int32_t f = 1; f <= frames; ++f)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c = rgbAt(*planes.getFrame(fctIndexedColor, f), x, y);
                const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData()) +
                                ((qsizetype(f - 1) * height + y) * width + x) * 3;
                for (const int diff : {std::abs(int(c >> 16) - p[0]), std::abs(int((c >> 8) & 0xFF) - p[1]),
                                       std::abs(int(c & 0xFF) - p[2])}) {
                    d.worst = std::max(d.worst, diff);
                    sum += diff;
                    ++samples;
                }
            }
    d.mean = double(sum) / double(std::max<int64_t>(samples, 1));
    return d;
}

class AviCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FManager = std::make_unique<TFileAccessorManager>();
    }
    void TearDown() override { FManager.reset(); }
    QString path(const QString &name) const { return FHome.filePath(name); }

    // The picture's frames as RGB bytes.
    static QByteArray pictureBytes(int32_t width, int32_t height, int32_t frames)
    {
        QByteArray rgb;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t c = pictureColour(f, x, y);
                    rgb += char(c >> 16);
                    rgb += char(c >> 8);
                    rgb += char(c);
                }
        return rgb;
    }
    // ffmpeg's decoding of the file's top-left width x height, every frame, as RGB bytes.
    static bool ffmpegFrames(const QString &name, int32_t width, int32_t height, QByteArray &rgb)
    {
        // Cropped once converted: a crop of subsampled samples keeps whole blocks.
        return runTool(ffmpeg,
                       {"-v", "error", "-i", name, "-vf",
                        QStringLiteral("format=rgb24,crop=%1:%2:0:0").arg(width).arg(height), "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-"},
                       "ffmpeg", rgb);
    }
    // What ffprobe says of the file's video stream.
    static QJsonObject probe(const QString &name)
    {
        QByteArray out;
        if (!runTool(ffprobe, {"-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,codec_tag_string,pix_fmt,width,height", "-of", "json", name},
                     "ffmpeg", out))
            return QJsonObject();
        return QJsonDocument::fromJson(out).object()["streams"].toArray().at(0).toObject();
    }
    // Opens the file as the Open command does: the registry's reader of animations, its header,
    // then its frames into planes of its size.
    QString open(const QString &name, TFramePlanes &planes, TProject *project = nullptr, int32_t framesToProcess = 0)
    {
        QString error;
        TAnimationFileAccessor *reader = FManager->getMatchingAnimationFileAccessor(name, true, error);
        if (!reader)
            reader = FManager->getMatchingAnimationFileAccessor(name, false, error);
        if (!reader)
            return error.isEmpty() ? QStringLiteral("no reader") : error;
        EXPECT_EQ(reader->getFileTypeId(), QStringLiteral("avi"));
        reader->reset();
        reader->setProject(project);
        reader->setFilename(name);
        error = reader->getFileInfo();
        if (!error.isEmpty())
            return error;
        if (!planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader->getWidth(), reader->getHeight(),
                                  reader->numberOfFrames()))
            return QStringLiteral("no planes");
        reader->setFramesToProcess(framesToProcess);
        error = reader->loadAnimation(planes);
        reader->setProject(nullptr);
        return error;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TFileAccessorManager> FManager;
};

// --- files other programs write -------------------------------------------------------------------

struct TForeignCase {
    const char *name;
    const char *fourCC; // the code ffmpeg writes; the case is skipped when no decoder takes it
    QStringList codecArguments;
    // Exact for the lossless codecs; else the mean difference of a channel allowed.
    double meanTolerance;
};

void PrintTo(const TForeignCase &c, std::ostream *os)
{
    *os << c.name;
}

class AviForeignFileTest : public AviCodecTest, public ::testing::WithParamInterface<TForeignCase> {};

TEST_P(AviForeignFileTest, OpensWithFfmpegsPixels)
{
    const TForeignCase &c = GetParam();
    if (!TVideoDecoder::canDecode(code(c.fourCC)))
        GTEST_SKIP() << "the installed codec libraries have no decoder for " << c.fourCC;
    constexpr int32_t width = 32;
    constexpr int32_t height = 24;
    constexpr int32_t frames = 4;
    const QString raw = path(QStringLiteral("in.rgb"));
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pictureBytes(width, height, frames));
    }
    const QString name = path(QStringLiteral("theirs.avi"));
    QByteArray out;
    ASSERT_TRUE(runTool(ffmpeg,
                        QStringList{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x24", "-r", "5",
                                    "-i", raw} +
                            c.codecArguments + QStringList{name},
                        "ffmpeg", out));
    ASSERT_EQ(probe(name)["codec_tag_string"].toString(), QString::fromLatin1(c.fourCC));

    TProject project;
    TFramePlanes planes(false);
    ASSERT_EQ(open(name, planes, &project), QString());
    ASSERT_EQ(planes.getFrameCount(), frames);
    ASSERT_EQ(planes.width(), width);
    ASSERT_EQ(planes.height(), height);
    for (int32_t f = 1; f <= frames; ++f)
        EXPECT_EQ(project.delays[size_t(f)], 200) << f;
    QByteArray rgb;
    ASSERT_TRUE(ffmpegFrames(name, width, height, rgb));
    ASSERT_EQ(rgb.size(), qsizetype(width) * height * 3 * frames);
    const TDistance d = distance(planes, rgb, width, height, frames);
    if (c.meanTolerance == 0)
        EXPECT_EQ(d.worst, 0);
    else
        EXPECT_LE(d.mean, c.meanTolerance);

    // A frame range read from the start of the stream gives the same first frames.
    TFramePlanes firstTwo(false);
    ASSERT_EQ(open(name, firstTwo, nullptr, 2), QString());
    for (int32_t f = 1; f <= 2; ++f)
        EXPECT_TRUE(firstTwo.getFrame(fctIndexedColor, f)->equals(*planes.getFrame(fctIndexedColor, f))) << f;
}

// MPEG-4 part 2 as ffmpeg writes it by default, and with the code Xvid gives it and B-frames
// (pictures come out of the decoder after the frames they depend on); lossless captures; Video 1
// with its 15-bit colours; 8-bit codecs whose frames come with a palette.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AviForeignFileTest,
    ::testing::Values(TForeignCase{"mpeg4", "FMP4", {"-c:v", "mpeg4", "-q:v", "2"}, 6},
                      TForeignCase{"mpeg4_xvid_bframes", "XVID", {"-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "2"}, 6},
                      TForeignCase{"huffyuv", "HFYU", {"-c:v", "huffyuv"}, 0},
                      TForeignCase{"ffv1", "FFV1", {"-c:v", "ffv1", "-g", "2"}, 0},
                      TForeignCase{"utvideo", "ULRG", {"-c:v", "utvideo"}, 0},
                      TForeignCase{"msvideo1", "CRAM", {"-c:v", "msvideo1", "-vtag", "CRAM"}, 4},
                      TForeignCase{"png_pal8", "MPNG", {"-c:v", "png", "-pix_fmt", "pal8"}, 0},
                      TForeignCase{"zmbv_pal8", "ZMBV", {"-c:v", "zmbv", "-pix_fmt", "pal8"}, 0}),
    [](const ::testing::TestParamInfo<TForeignCase> &info) { return std::string(info.param.name); });

// --- files we write ------------------------------------------------------------------------------

// Every codec the dialog offers for a picture of 34 x 18 (no multiple of 4 or 16: codecs that
// code blocks get it padded) writes a file that ffmpeg reads as the picture, and that opens here at
// the picture's size. Lossless codecs that keep RGB give it back exactly.
TEST_F(AviCodecTest, EveryOfferedCodecWritesWhatFfmpegAndWeReadBack)
{
    constexpr int32_t width = 34;
    constexpr int32_t height = 18;
    constexpr int32_t frames = 3;
    const std::vector<TVideoEncoderChoice> choices = aviCompressionChoices(width, height, 10);
    // The codecs a user most likely picks, where the libraries have them.
    const char *const likely[] = {"MJPG", "FMP4", "HFYU", "FFV1", "MSVC"};
    for (const char *wanted : likely) {
        if (!TVideoEncoder::canEncode(code(wanted)))
            continue;
        EXPECT_TRUE(std::any_of(choices.begin(), choices.end(),
                                [&](const TVideoEncoderChoice &c) { return sameVideoCodec(c.fourCC, code(wanted)); }))
            << wanted << " is not offered";
    }
    ASSERT_EQ(choices.front().fourCC, TAVICompressOptions::fccUncompressed);

    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, width, height, frames));
    TRGBTable8 palette{};
    for (uint8_t e = 0; e < 6; ++e) {
        const uint32_t c = pictureColour(0, 8 * e, 0);
        palette[e] = TRGBTableEntry{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
    }
    for (int32_t f = 1; f <= frames; ++f) {
        TFrame &frame = *planes.getFrame(fctIndexedColor, f);
        frame.setPalette(&palette, fpsOverrideBackup);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame.setPixel(x, y, uint8_t((x / 8 + 2 * (y / 8) + f - 1) % 6));
    }
    const QByteArray source = pictureBytes(width, height, frames);
    TAnimationFileAccessor *writer = FManager->getAnimationFileAccessor(QStringLiteral("avi"), false, true);
    ASSERT_NE(writer, nullptr);
    for (const TVideoEncoderChoice &choice : choices) {
        SCOPED_TRACE(testing::Message() << fourCCText(choice.fourCC).toStdString() << " "
                                        << choice.name.toStdString());
        TProject project;
        for (int32_t f = 1; f <= frames; ++f)
            project.delays[size_t(f)] = 100;
        project.AviCompressOptions.fccHandler = choice.fourCC;
        project.AviCompressOptions.dwQuality = 9000;
        project.AviCompressOptionsDefined = true;
        const QString name = path(QStringLiteral("ours-%1.avi").arg(fourCCText(choice.fourCC)));
        writer->reset();
        writer->setProject(&project);
        writer->setFilename(name);
        ASSERT_EQ(writer->writeAnimation(planes, QString()), QString());
        writer->setProject(nullptr);

        const QJsonObject stream = probe(name);
        const QString pixelFormat = stream["pix_fmt"].toString();
        // Lossless codecs of RGB samples (or a palette) keep every colour.
        const bool exact = !choice.quality &&
                           (pixelFormat.contains(QLatin1String("rgb")) || pixelFormat.contains(QLatin1String("bgr")) ||
                            pixelFormat.startsWith(QLatin1String("gbr")) || pixelFormat == QLatin1String("pal8"));
        QByteArray theirs;
        ASSERT_TRUE(ffmpegFrames(name, width, height, theirs));
        ASSERT_EQ(theirs.size(), source.size()) << "ffmpeg read another number of frames";
        int worst = 0;
        double sum = 0;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const int diff = std::abs(int(uint8_t(source[i])) - int(uint8_t(theirs[i])));
            worst = std::max(worst, diff);
            sum += diff;
        }
        // A lossy codec's file holds the picture (a broken one is off by about 100), and we read
        // what ffmpeg reads, up to the colour reduction. The installed codecs a user most likely
        // picks stay close to the source; others may make little of the quality asked for or
        // keep colour at a quarter of the size. Our own Motion JPEG decoder smooths the colours
        // of sharp edges more than ffmpeg's does.
        const bool close = choice.fourCC != TAVICompressOptions::fccMotionJpeg &&
                           std::any_of(std::begin(likely), std::end(likely),
                                       [&](const char *c) { return sameVideoCodec(choice.fourCC, code(c)); });
        if (exact)
            EXPECT_EQ(worst, 0) << "ffmpeg's pixels of " << pixelFormat.toStdString();
        else
            EXPECT_LE(sum / double(source.size()), close ? 6 : 40) << "ffmpeg's pixels of " << pixelFormat.toStdString();

        TFramePlanes back(false);
        ASSERT_EQ(open(name, back), QString());
        ASSERT_EQ(back.getFrameCount(), frames);
        EXPECT_EQ(back.width(), width);
        EXPECT_EQ(back.height(), height);
        if (exact) {
            EXPECT_EQ(distance(back, source, width, height, frames).worst, 0) << "our pixels";
        } else if (choice.fourCC == TAVICompressOptions::fccMotionJpeg) {
            EXPECT_LE(distance(back, source, width, height, frames).mean, 20) << "our pixels";
        } else {
            // A blurred picture of more than 256 colours loses a little more to the reduction.
            EXPECT_LE(distance(back, theirs, width, height, frames).mean, 6) << "our pixels against ffmpeg's";
            if (close) {
                EXPECT_LE(distance(back, source, width, height, frames).mean, 6) << "our pixels";
            }
        }
    }
}

// A long delay repeats a frame in the stream: each copy is a frame of the codec's own, coded after
// the one before, with a key frame as often as asked.
TEST_F(AviCodecTest, RepeatedFramesAndKeyFramesOfACodecThatKeepsState)
{
    if (!TVideoEncoder::canEncode(code("FFV1")))
        GTEST_SKIP() << "the installed codec libraries have no FFV1 encoder";
    TProject project;
    project.delays[1] = 1500;
    project.delays[2] = 500;
    project.projectSettings()->setExpandDelayForAVI(true);
    project.AviCompressOptions.fccHandler = code("FFV1");
    project.AviCompressOptions.dwKeyFrameEvery = 2;
    project.AviCompressOptions.dwFlags = TAVICompressOptions::AVICOMPRESSF_KEYFRAMES;
    project.AviCompressOptionsDefined = true;
    TFramePlanes planes(false);
    ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 16, 8, 2));
    TRGBTable8 palette{};
    palette[1] = TRGBTableEntry{200, 30, 10, 0};
    palette[2] = TRGBTableEntry{10, 60, 220, 0};
    for (int32_t f = 1; f <= 2; ++f) {
        TFrame &frame = *planes.getFrame(fctIndexedColor, f);
        frame.setPalette(&palette, fpsOverrideBackup);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                frame.setPixel(x, y, uint8_t(1 + (x / 4 + y / 4 + f) % 2));
    }
    const QString name = path(QStringLiteral("repeated.avi"));
    TAnimationFileAccessor *writer = FManager->getAnimationFileAccessor(QStringLiteral("avi"), false, true);
    ASSERT_NE(writer, nullptr);
    writer->reset();
    writer->setProject(&project);
    writer->setFilename(name);
    ASSERT_EQ(writer->writeAnimation(planes, QString()), QString());
    writer->setProject(nullptr);

    // 2 frames a second: the first frame three times, the second once; key frames 1 and 3.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const qsizetype idx1 = bytes.lastIndexOf("idx1");
    ASSERT_GT(idx1, 0);
    QList<int> keys;
    for (qsizetype at = idx1 + 8; at + 16 <= bytes.size(); at += 16)
        keys << (uint8_t(bytes[at + 4]) & 0x10);
    EXPECT_EQ(keys, (QList<int>{0x10, 0, 0x10, 0}));

    TProject back;
    TFramePlanes read(false);
    ASSERT_EQ(open(name, read, &back), QString());
    ASSERT_EQ(read.getFrameCount(), 4);
    for (int32_t f = 1; f <= 4; ++f) {
        const TFrame &expected = *planes.getFrame(fctIndexedColor, f < 4 ? 1 : 2);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(rgbAt(*read.getFrame(fctIndexedColor, f), x, y), rgbAt(expected, x, y)) << f;
        EXPECT_EQ(back.delays[size_t(f)], 500);
    }
}

// --- errors ---------------------------------------------------------------------------------------

// A codec no installed library has is named in the error; a frame the decoder rejects ends the
// read with the reading error, the frames before it read.
TEST_F(AviCodecTest, MissingCodecsAreNamedAndRejectedFramesEndTheRead)
{
    using namespace aviTestFiles;
    TAviSpec unknown;
    unknown.compression = code("ZZZ9");
    {
        QFile file(path(QStringLiteral("unknown.avi")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aviFile(unknown, {frameChunk(QByteArray(24, '\0'), "01dc")}));
    }
    TFramePlanes none(false);
    EXPECT_EQ(open(path(QStringLiteral("unknown.avi")), none),
              getTextValue(QStringLiteral("STRING_CONST.0033")) + QStringLiteral(" [ZZZ9]"));

    if (!TVideoDecoder::canDecode(code("FMP4")))
        GTEST_SKIP() << "the installed codec libraries have no MPEG-4 part 2 decoder";
    const QString raw = path(QStringLiteral("in.rgb"));
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pictureBytes(32, 24, 4));
    }
    const QString name = path(QStringLiteral("damaged.avi"));
    QByteArray out;
    ASSERT_TRUE(runTool(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x24", "-r", "5",
                                 "-i", raw, "-c:v", "mpeg4", "-g", "1", "-q:v", "2", name},
                        "ffmpeg", out));
    QByteArray theirs;
    ASSERT_TRUE(ffmpegFrames(name, 32, 24, theirs));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The third frame's chunk keeps its size and loses its picture.
    qsizetype third = bytes.indexOf("movi");
    for (int i = 0; i < 3 && third >= 0; ++i)
        third = bytes.indexOf("00dc", third + 4);
    ASSERT_GT(third, 0);
    const qsizetype size = qsizetype(uint8_t(bytes[third + 4])) | qsizetype(uint8_t(bytes[third + 5])) << 8;
    for (qsizetype i = 0; i < size; ++i)
        bytes[third + 8 + i] = char(0xFF);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    TFramePlanes planes(false);
    EXPECT_EQ(open(name, planes), getTextValue(QStringLiteral("STRING_CONST.0037")));
    ASSERT_EQ(planes.getFrameCount(), 4);
    EXPECT_LE(distance(planes, theirs, 32, 24, 2).mean, 6.0);
    // What was not read stays as the planes were made.
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 4)->getPixel(5, 5), 0);
}

// A stream of the raw decoder: 4-bit rows with their palette, and an empty chunk, which repeats
// the frame before it.
TEST_F(AviCodecTest, FourBitFramesAndEmptyChunksThroughTheInstalledDecoder)
{
    using namespace aviTestFiles;
    if (!TVideoDecoder::canDecode(0))
        GTEST_SKIP() << "the installed codec libraries have no raw decoder";
    TAviSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.bitCount = 4;
    for (int e = 0; e < 16; ++e)
        spec.palette += QByteArray(1, char(e * 16)) + char(255 - e * 16) + char(e) + char(0);
    // Rows from the bottom, 4 bytes each: bottom 1 2 3 4, top 5 6 7 8; then 15 14 13 12 / 0 0 0 0.
    const QByteArray first("\x12\x34\x00\x00\x56\x78\x00\x00", 8);
    const QByteArray second("\x00\x00\x00\x00\xFE\xDC\x00\x00", 8);
    const QString name = path(QStringLiteral("four.avi"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aviFile(spec, {frameChunk(first), frameChunk(QByteArray()), frameChunk(second)}));
    }
    TFramePlanes planes(false);
    ASSERT_EQ(open(name, planes), QString());
    ASSERT_EQ(planes.getFrameCount(), 3);
    const TFrame &top = *planes.getFrame(fctIndexedColor, 1);
    EXPECT_EQ(top.getPixel(0, 0), 5);
    EXPECT_EQ(top.getPixel(3, 1), 4);
    EXPECT_EQ(rgbAt(top, 1, 0), 0x069F60u); // entry 6, stored blue, green, red
    EXPECT_TRUE(planes.getFrame(fctIndexedColor, 2)->equals(top));
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 3)->getPixel(0, 0), 15);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 3)->getPixel(3, 1), 0);
}

// --- damaged and crafted streams -----------------------------------------------------------------

// Where the chunks of the id start in a file's "movi" list (the index after it names them too).
QList<qsizetype> chunkStarts(const QByteArray &bytes, const char *id)
{
    QList<qsizetype> starts;
    const qsizetype index = bytes.lastIndexOf("idx1");
    for (qsizetype at = bytes.indexOf(id, bytes.indexOf("movi")); at >= 0 && (index < 0 || at < index);
         at = bytes.indexOf(id, at + 8))
        starts << at;
    return starts;
}

// A file cut short inside its last frame's chunk keeps the frames before it and says that it could
// not be read whole: the part of the frame the file still holds never becomes a frame.
TEST_F(AviCodecTest, AFileCutInsideItsLastChunkKeepsTheCompleteFramesAndSaysSo)
{
    struct TCase {
        const char *name;
        const char *fourCC; // the code of the installed decoder it needs, or none (ours)
        QStringList codecArguments;
        const char *chunkId;
        bool exact;
    };
    const TCase cases[] = {
        {"huffyuv", "HFYU", {"-c:v", "huffyuv"}, "00dc", true},
        {"uncompressed", nullptr, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, "00dc", true},
        {"motion jpeg", nullptr, {"-c:v", "mjpeg", "-q:v", "2"}, "00dc", false},
    };
    constexpr int32_t width = 32;
    constexpr int32_t height = 24;
    const QString raw = path(QStringLiteral("in.rgb"));
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pictureBytes(width, height, 3));
    }
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fourCC && !TVideoDecoder::canDecode(code(c.fourCC)))
            continue;
        const QString whole = path(QStringLiteral("whole.avi"));
        QByteArray out;
        ASSERT_TRUE(runTool(ffmpeg,
                            QStringList{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x24", "-r",
                                        "5", "-i", raw} +
                                c.codecArguments + QStringList{whole},
                            "ffmpeg", out));
        QByteArray theirs;
        ASSERT_TRUE(ffmpegFrames(whole, width, height, theirs));
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        const QList<qsizetype> chunks = chunkStarts(bytes, c.chunkId);
        ASSERT_EQ(chunks.size(), 3);
        const qsizetype lastSize = qsizetype(uint8_t(bytes[chunks[2] + 4])) |
                                   qsizetype(uint8_t(bytes[chunks[2] + 5])) << 8 |
                                   qsizetype(uint8_t(bytes[chunks[2] + 6])) << 16;
        const QString name = path(QStringLiteral("cut.avi"));
        QFile cut(name);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // Three quarters of the last frame's data.
        cut.write(bytes.left(chunks[2] + 8 + lastSize * 3 / 4));
        cut.close();

        TFramePlanes planes(false);
        EXPECT_EQ(open(name, planes), getTextValue(QStringLiteral("STRING_CONST.0037")));
        ASSERT_EQ(planes.getFrameCount(), 3);
        const TDistance d = distance(planes, theirs, width, height, 2);
        if (c.exact)
            EXPECT_EQ(d.worst, 0);
        else
            EXPECT_LE(d.mean, 20);
        // The frame the file lost stays as the planes were made.
        const TFrame &last = *planes.getFrame(fctIndexedColor, 3);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(last.getPixel(x, y), 0) << x << "," << y;
    }
}

// A frame that the codec gives no picture for (MPEG-4 codes an unchanged frame as a header of its
// own) shows the picture before it, and the frames after it keep their places. As the first
// frame it has no picture before it: it stays as the frames were made, and the pictures after it
// keep their places too (the decoder holds none back to reorder them).
TEST_F(AviCodecTest, AFrameCodedAsUnchangedShowsThePictureBeforeIt)
{
    if (!TVideoDecoder::canDecode(code("FMP4")))
        GTEST_SKIP() << "the installed codec libraries have no MPEG-4 part 2 decoder";
    constexpr int32_t width = 32;
    constexpr int32_t height = 24;
    const QString raw = path(QStringLiteral("in.rgb"));
    {
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pictureBytes(width, height, 4));
    }
    const QString coded = path(QStringLiteral("coded.avi"));
    QByteArray out;
    // 5 frames a second: the frame headers' time stamps take 3 bits.
    ASSERT_TRUE(runTool(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x24", "-r", "5",
                                 "-i", raw, "-c:v", "mpeg4", "-g", "100", "-q:v", "2", coded},
                        "ffmpeg", out));
    QByteArray theirs;
    ASSERT_TRUE(ffmpegFrames(coded, width, height, theirs));
    QFile file(coded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    const QList<qsizetype> chunks = chunkStarts(original, "00dc");
    ASSERT_EQ(chunks.size(), 4);

    struct TCase {
        const char *name;
        int chunk; // the not-coded frame goes before this chunk
        QList<int32_t> shown; // ffmpeg's frame each of ours shows; -1: none (left as made)
    };
    const TCase cases[] = {
        {"after the second frame", 2, {0, 1, 1, 2, 3}},
        {"as the first frame", 0, {-1, 0, 1, 2, 3}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = original;
        // A P frame header, time stamp 0, "not coded", stuffing.
        using namespace aviTestFiles;
        const QByteArray notCoded = frameChunk(QByteArray("\x00\x00\x01\xB6\x51\x3F", 6), "00dc");
        bytes.insert(chunks[c.chunk], notCoded);
        const auto grow = [&](qsizetype at) {
            const uint32_t size = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                                  uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
            bytes.replace(at, 4, le32(size + uint32_t(notCoded.size())));
        };
        grow(4);                         // the file
        grow(bytes.indexOf("movi") - 4); // the frames' list
        const QString name = path(QStringLiteral("unchanged.avi"));
        QFile patched(name);
        ASSERT_TRUE(patched.open(QIODevice::WriteOnly));
        patched.write(bytes);
        patched.close();

        TFramePlanes planes(false);
        ASSERT_EQ(open(name, planes), QString());
        ASSERT_EQ(planes.getFrameCount(), 5);
        const int32_t frameBytes = width * height * 3;
        for (int32_t f = 1; f <= 5; ++f) {
            const int32_t theirFrame = c.shown[f - 1];
            const TFrame &ours = *planes.getFrame(fctIndexedColor, f);
            if (theirFrame < 0) {
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x)
                        ASSERT_EQ(ours.getPixel(x, y), 0) << "frame " << f << " at " << x << "," << y;
                continue;
            }
            TFramePlanes one(false);
            ASSERT_TRUE(one.setDimensions(TPlaneTypeSet{fctIndexedColor}, width, height, 1));
            one.getFrame(fctIndexedColor, 1)->assign(ours);
            EXPECT_LE(distance(one, theirs.mid(qsizetype(theirFrame) * frameBytes, frameBytes), width, height, 1).mean,
                      6)
                << "frame " << f;
        }
    }
}

// A stream that holds pictures far larger than its frames is refused once the decoder meets one,
// before the decoder or the conversion holds it: the file's memory check counted frames of the
// stream's size. The frames before it are read.
TEST_F(AviCodecTest, PicturesLargerThanTheStreamsFramesAreRefused)
{
    using namespace aviTestFiles;
    if (!TVideoDecoder::canDecode(code("MPNG")))
        GTEST_SKIP() << "the installed codec libraries have no PNG decoder";
    const auto pngOf = [](int32_t w, int32_t h) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(QColor(200, 40, 10));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    };
    TAviSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.compression = code("MPNG");
    const QString name = path(QStringLiteral("claims.avi"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(aviFile(spec, {frameChunk(pngOf(16, 16), "01dc"), frameChunk(pngOf(1024, 1024), "01dc"),
                                  frameChunk(pngOf(16, 16), "01dc")}));
    }
    TFramePlanes planes(false);
    EXPECT_EQ(open(name, planes), getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.aviPictureTooLarge"),
                                                      {"1024", "1024", "16", "16"}));
    ASSERT_EQ(planes.getFrameCount(), 3);
    EXPECT_EQ(rgbAt(*planes.getFrame(fctIndexedColor, 1), 15, 15), 0xC8280Au);
    EXPECT_EQ(planes.getFrame(fctIndexedColor, 2)->getPixel(0, 0), 0);
}

} // namespace
