/*
 * Checks AVI exchange with ffmpeg in both directions, and pixel comparison is always against what
 * ffmpeg decodes from the same file. The writing test builds indexed frames, saves them, lets
 * ffprobe confirm the stream properties and compares ffmpeg's RGB output with the frames that were
 * saved. The reading test lets ffmpeg encode a raw picture in several formats, loads each result
 * through the accessor and compares the two decodings. Both tests share a temporary directory from
 * the fixture and one comparison routine, which expects planes and RGB bytes of identical
 * dimensions and frame count.
 */
#include "fileio/AnimationFileAccessorAvi.h"

#include "ExternalTools.h"
#include "ProjectTestHome.h"

#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdlib>

// Our AVI files are read by ffprobe and ffmpeg, and files ffmpeg writes (raw BGR, 8 bits with a
// palette, 5-5-5, Motion JPEG) are read here; both decoders must give the same pixels.
namespace {

using namespace externalTools;

const char *const ffmpeg = "/usr/bin/ffmpeg";
const char *const ffprobe = "/usr/bin/ffprobe";

// Resolves the pixel's palette index through the frame's own palette and packs the colour as
// 0xRRGGBB, so red 0xF8, green 0x40, blue 0x08 becomes 0xF84008. The result is only right if the
// frame already has its palette.
uint32_t rgbAt(const TFrame &frame, int32_t x, int32_t y)
{
    const TRGBTableEntry e = frame.getRgbTableEntry(frame.getPixel(x, y));
    return uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
}

class AviInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works with paths in
        // a directory that does not exist.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
    }
    QString path(const QString &name) const { return FHome.filePath(name); }
    // ffmpeg's decoding of every frame as RGB bytes.
    bool ffmpegFrames(const QString &name, QByteArray &rgb)
    {
        // The final "-" sends the frames to standard output, one after another without headers or
        // row padding, which is the layout expectSamePixels indexes into.
        return runTool(ffmpeg, {"-v", "error", "-i", name, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, "ffmpeg", rgb);
    }
    // Our decoding of every frame.
    QString ours(const QString &name, TFramePlanes &planes)
    {
        // The file information must be read first, because it supplies the size and frame count
        // the planes are allocated with before loading. An empty return value means success.
        TAnimationFileAccessorAvi reader;
        reader.setFilename(name);
        QString error = reader.getFileInfo();
        if (!error.isEmpty())
            return error;
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
        EXPECT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, reader.getWidth(), reader.getHeight(),
                                         reader.numberOfFrames()));
        return reader.loadAnimation(planes);
    }
    // Every pixel of ours within tolerance of ffmpeg's; for lossy frames (meanTolerance > 0) the
    // mean difference, since the two decoders upsample the chroma of sharp edges differently.
    void expectSamePixels(TFramePlanes &planes, const QByteArray &rgb, int tolerance, int32_t width,
                          double meanTolerance = 0)
    {
        const int32_t w = planes.width();
        const int32_t h = planes.height();
        // Guards the pointer arithmetic below: a missing or surplus frame ends the comparison here
        // instead of reading past the buffer.
        ASSERT_EQ(rgb.size(), qsizetype(w) * h * 3 * planes.getFrameCount());
        int worst = 0;
        double sum = 0;
        int64_t samples = 0;
        for (int32_t f = 1; f <= planes.getFrameCount(); ++f)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t c = rgbAt(*planes.getFrame(fctIndexedColor, f), x, y);
                    // Frames count from 1 but the buffer from 0. For 32 x 16 frames, pixel (1, 0)
                    // of frame 2 starts at ((1 * 16 + 0) * 32 + 1) * 3 = 1539. The row stride is
                    // the full width w, even if fewer columns are compared. The unsigned cast
                    // keeps bytes above 127 from turning negative.
                    const auto *p = reinterpret_cast<const uint8_t *>(rgb.constData()) +
                                    ((qsizetype(f - 1) * h + y) * w + x) * 3;
                    const int r = std::abs(int(c >> 16) - p[0]);
                    const int g = std::abs(int((c >> 8) & 0xFF) - p[1]);
                    const int b = std::abs(int(c & 0xFF) - p[2]);
                    worst = std::max({worst, r, g, b});
                    sum += r + g + b;
                    samples += 3;
                }
        // A positive mean tolerance replaces the worst-case check, so tolerance is then ignored.
        // The mean is taken per colour channel, not per pixel.
        if (meanTolerance > 0) {
            EXPECT_LE(sum / double(std::max<int64_t>(samples, 1)), meanTolerance);
            return;
        }
        EXPECT_LE(worst, tolerance);
    }

    QTemporaryDir FHome;
};

TEST_F(AviInteropTest, FfprobeAndFfmpegReadOurFiles)
{
    struct Case {
        uint32_t handler;
        const char *codec;
        double meanTolerance;
    };
    for (const Case c : {Case{TAVICompressOptions::fccUncompressed, "rawvideo", 0},
                         Case{TAVICompressOptions::fccMotionJpeg, "mjpeg", 4}}) {
        SCOPED_TRACE(c.codec);
        TProject project;
        // Delays are indexed from 1 like the frames; 100 for each frame corresponds to the 10/1
        // rate expected from ffprobe below.
        for (int f = 1; f <= 3; ++f)
            project.delays[size_t(f)] = 100;
        project.AviCompressOptions.fccHandler = c.handler;
        project.AviCompressOptions.dwQuality = 9500;
        project.AviCompressOptionsDefined = true;
        TFramePlanes planes(false);
        ASSERT_TRUE(planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, 32, 16, 3));
        TRGBTable8 palette{};
        // Only entries 0 to 3 are drawn, and they don't wrap: entry 3 is (120, 110, 180). Higher
        // entries wrap modulo 256.
        for (int e = 0; e < 256; ++e)
            palette[size_t(e)] = TRGBTableEntry{uint8_t(e * 40), uint8_t(200 - e * 30), uint8_t(e * 60), 0};
        for (int32_t f = 1; f <= 3; ++f) {
            TFrame &frame = *planes.getFrame(fctIndexedColor, f);
            frame.setPalette(&palette, fpsOverrideBackup);
            // Blocks of whole 16 x 16 JPEG units: the decoders then differ only by rounding.
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 32; ++x)
                    frame.setPixel(x, y, uint8_t((x / 16 + f) % 4));
        }
        const QString name = path(QStringLiteral("ours.avi"));
        TAnimationFileAccessorAvi writer;
        writer.setProject(&project);
        writer.setFilename(name);
        ASSERT_EQ(writer.writeAnimation(planes, QString()), QString());

        QByteArray probe;
        ASSERT_TRUE(runTool(ffprobe, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                      "stream=codec_name,width,height,nb_read_frames,r_frame_rate", "-of", "json", name},
                            "ffmpeg", probe));
        // If the output holds no stream, this yields an empty object, and the expectations below
        // fail without a crash.
        const QJsonObject stream = QJsonDocument::fromJson(probe).object()["streams"].toArray().at(0).toObject();
        EXPECT_EQ(stream["codec_name"].toString(), QString::fromLatin1(c.codec));
        EXPECT_EQ(stream["width"].toInt(), 32);
        EXPECT_EQ(stream["height"].toInt(), 16);
        // ffprobe writes this count as a JSON string, for which toInt() would return 0.
        EXPECT_EQ(stream["nb_read_frames"].toString(), QStringLiteral("3"));
        EXPECT_EQ(stream["r_frame_rate"].toString(), QStringLiteral("10/1"));

        QByteArray rgb;
        ASSERT_TRUE(ffmpegFrames(name, rgb));
        TFramePlanes written(false);
        ASSERT_TRUE(written.setDimensions(TPlaneTypeSet{fctIndexedColor}, 32, 16, 3));
        for (int32_t f = 1; f <= 3; ++f)
            planes.getFrame(fctIndexedColor, f)->copyTo(written.getFrame(fctIndexedColor, f), 0, 0);
        // rgbAt looks colours up in the frame itself, so the copies need the same palette as the
        // frames that were written.
        for (int32_t f = 1; f <= 3; ++f)
            written.getFrame(fctIndexedColor, f)->setPalette(&palette, fpsOverrideBackup);
        expectSamePixels(written, rgb, 0, 32, c.meanTolerance);
    }
}

TEST_F(AviInteropTest, WeReadWhatFfmpegWrites)
{
    // A small moving picture of two colours in whole 16 x 16 blocks as raw RGB input.
    QByteArray input;
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                // The two colours swap sides with each frame: frame 0 has the first one on the
                // left, frame 1 on the right. Every channel value is a multiple of 8, so reduction
                // to five bits loses nothing.
                const bool on = (x / 16 + f) % 2 == 0;
                input += on ? QByteArray("\xF8\x40\x08", 3) : QByteArray("\x10\xA0\xE8", 3);
            }
    const QString raw = path(QStringLiteral("in.rgb"));
    {
        // The inner scope closes the file, and so flushes it, before ffmpeg opens it.
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(input);
    }
    // Our 5-5-5 conversion leaves the three low bits 0 where ffmpeg repeats the high ones.
    struct Case {
        const char *pixelFormat;
        const char *codec;
        int tolerance;
        double meanTolerance;
    };
    // The 7 for 5-5-5 comes from channels such as 0xF8, which stays 0xF8 here but becomes 0xFF in
    // ffmpeg; 0x40 differs by only 2.
    for (const Case c : {Case{"bgr24", "rawvideo", 0, 0}, Case{"pal8", "rawvideo", 0, 0},
                         Case{"rgb555le", "rawvideo", 7, 0}, Case{"yuvj420p", "mjpeg", 0, 4}}) {
        SCOPED_TRACE(c.pixelFormat);
        const QString name = path(QStringLiteral("theirs-%1.avi").arg(QString::fromLatin1(c.pixelFormat)));
        QByteArray out;
        // Raw input has no header, so pixel format, size and rate must precede "-i"; the options
        // after it describe the output.
        ASSERT_TRUE(runTool(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x16", "-r", "5",
                                     "-i", raw, "-c:v", c.codec, "-pix_fmt", c.pixelFormat, name},
                            "ffmpeg", out));
        TFramePlanes planes(false);
        ASSERT_EQ(ours(name, planes), QString());
        ASSERT_EQ(planes.getFrameCount(), 4);
        QByteArray rgb;
        ASSERT_TRUE(ffmpegFrames(name, rgb));
        expectSamePixels(planes, rgb, c.tolerance, 32, c.meanTolerance);
    }
}

} // namespace
