// Opening an AVI of another program: 100 frames of 1920 x 1080 in MPEG-4 part 2, written by
// ffmpeg into a temporary folder when the benchmark starts, opened through the registry as the
// Open command opens it. The yardstick is libavcodec decoding the same file alone (libavformat
// reading the chunks), in the same run; the ratio is reported as the counter "timesLibavcodec".
// The parts of the difference are measured apart: decoding with the conversion to 32-bit colour
// (libswscale), and the reduction of one such picture to 256 colours.

#include "BenchHome.h"
#include "BenchOpenAnimation.h"

#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "platform/VideoCodec.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 100;

struct TAviBenchFile {
    QTemporaryDir dir;
    QString name;
    bool valid = false;
    TAviBenchFile()
    {
        name = dir.filePath(QStringLiteral("mpeg4.avi"));
        // A moving test picture with gradients and text, as a video holds.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight), "-frames:v",
                      QString::number(kFrames), "-c:v", "mpeg4", "-q:v", "4", name});
        valid = ffmpeg.waitForFinished(600000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                ffmpeg.exitCode() == 0 && QFileInfo(name).size() > 0;
    }
};

TAviBenchFile &benchFile()
{
    static TAviBenchFile file;
    return file;
}

// libavformat and libavcodec alone: every packet of the video stream decoded, nothing converted.
// Calls picture for each decoded frame; the frame count, or -1 on a failure.
template <typename TPictureHandler>
int decodeAlone(const QString &name, TPictureHandler picture)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, name.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return -1;
    int frames = -1;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    const AVCodec *codec = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // The same threads as the reader's decoder.
    if (ctx && avcodec_parameters_to_context(ctx, format->streams[stream]->codecpar) >= 0 &&
        (ctx->thread_count = 0, avcodec_open2(ctx, codec, nullptr) >= 0)) {
        frames = 0;
        const auto take = [&] {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                picture(frame);
                ++frames;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(ctx, packet) >= 0)
                take();
            av_packet_unref(packet);
        }
        avcodec_send_packet(ctx, nullptr);
        take();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return frames;
}

// libavcodec alone on the file, once: seconds, or -1 when it failed.
double aloneSeconds()
{
    QElapsedTimer timer;
    timer.start();
    const int frames = decodeAlone(benchFile().name, [](const AVFrame *) {});
    return frames == kFrames ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
}

// What the Open command does with the file, up to the frames in planes.
QString openThroughRegistry(TFileAccessorManager &manager, const QString &name, TFramePlanes &planes)
{
    QString error;
    TAnimationFileAccessor *accessor = accessorReadyToLoad(manager, name, error);
    if (!accessor)
        return error;
    // The presets the Open command applies to true-colour files.
    accessor->setQuantizeColorCount(256);
    accessor->setQuantizeDither(false);
    if (!planes.setDimensions(TPlaneTypeSet{fctIndexedColor}, accessor->getWidth(), accessor->getHeight(),
                              accessor->numberOfFrames()))
        return QStringLiteral("no memory");
    return accessor->loadAnimation(planes);
}

void BM_AviMpeg4OpenThroughRegistry(benchmark::State &state)
{
    prepareBenchHome();
    // Once before, so that both read the file from the cache and the codec's threads are warm.
    if (!benchFile().valid || aloneSeconds() <= 0) {
        state.SkipWithError("ffmpeg could not write the file, or libavcodec not read it");
        return;
    }
    TFileAccessorManager manager;
    double ours = 0;
    double alone = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        TFramePlanes planes(false);
        const QString error = openThroughRegistry(manager, benchFile().name, planes);
        ours += double(timer.nsecsElapsed()) / 1e9;
        if (!error.isEmpty() || planes.getFrameCount() != kFrames) {
            state.SkipWithError("the file did not open");
            break;
        }
        // The yardstick in the same run, right after.
        state.PauseTiming();
        alone += aloneSeconds();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["libavcodecAloneSeconds"] = alone / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["timesLibavcodec"] = alone > 0 ? ours / alone : 0;
}
BENCHMARK(BM_AviMpeg4OpenThroughRegistry)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_AviMpeg4LibavcodecAlone(benchmark::State &state)
{
    if (!benchFile().valid) {
        state.SkipWithError("ffmpeg could not write the file");
        return;
    }
    for (auto _ : state)
        if (decodeAlone(benchFile().name, [](const AVFrame *) {}) != kFrames) {
            state.SkipWithError("libavcodec did not read the file");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AviMpeg4LibavcodecAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The format of the file's first stream as the AVI reader hands it to its codec layer.
TVideoStreamFormat firstStreamFormat(AVFormatContext *format)
{
    avformat_find_stream_info(format, nullptr);
    const AVCodecParameters *parameters = format->streams[0]->codecpar;
    TVideoStreamFormat stream;
    stream.compression = parameters->codec_tag;
    stream.width = parameters->width;
    stream.height = parameters->height;
    stream.bitCount = uint16_t(parameters->bits_per_coded_sample);
    return stream;
}

// The decoding above plus the conversion of every picture to the reader's 32-bit buffer, through
// the reader's codec layer (fed the packets libavformat reads).
void BM_AviMpeg4DecodeAndConvert(benchmark::State &state)
{
    if (!benchFile().valid) {
        state.SkipWithError("ffmpeg could not write the file");
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, benchFile().name.toLocal8Bit().constData(), nullptr, nullptr) < 0) {
            state.SkipWithError("libavformat did not open the file");
            break;
        }
        const TVideoStreamFormat stream = firstStreamFormat(format);
        TVideoDecoder decoder;
        int frames = 0;
        const auto take = [&] {
            while (decoder.receive() == TVideoDecoder::vrPicture) {
                decoder.convertToBgra(image.bits(), image.bytesPerLine(), kWidth, kHeight);
                ++frames;
            }
        };
        AVPacket *packet = av_packet_alloc();
        if (decoder.open(stream))
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == 0 && decoder.send(packet->data, packet->size, nullptr))
                    take();
                av_packet_unref(packet);
            }
        decoder.sendEnd();
        take();
        av_packet_free(&packet);
        avformat_close_input(&format);
        if (frames != kFrames) {
            state.SkipWithError("the decoder did not give every frame");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AviMpeg4DecodeAndConvert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One decoded picture of the file reduced to 256 colours, as the reader does with every frame.
void BM_AviFrameQuantisation(benchmark::State &state)
{
    prepareBenchHome();
    if (!benchFile().valid) {
        state.SkipWithError("ffmpeg could not write the file");
        return;
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    bool have = false;
    // The first picture, converted by the reader's layer.
    {
        AVFormatContext *format = nullptr;
        if (avformat_open_input(&format, benchFile().name.toLocal8Bit().constData(), nullptr, nullptr) >= 0) {
            const TVideoStreamFormat stream = firstStreamFormat(format);
            TVideoDecoder decoder;
            AVPacket *packet = av_packet_alloc();
            if (decoder.open(stream) && av_read_frame(format, packet) >= 0 &&
                decoder.send(packet->data, packet->size, nullptr) && decoder.sendEnd() &&
                decoder.receive() == TVideoDecoder::vrPicture)
                have = decoder.convertToBgra(image.bits(), image.bytesPerLine(), kWidth, kHeight);
            av_packet_free(&packet);
            avformat_close_input(&format);
        }
    }
    if (!have) {
        state.SkipWithError("no picture");
        return;
    }
    TFrame frame;
    frame.resize(kWidth, kHeight);
    for (auto _ : state) {
        QString error;
        quantizeBitmapToFrame(image, frame, 256, false, false, error);
        benchmark::DoNotOptimize(frame.Picture.Address());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(kWidth) * kHeight * 4);
}
BENCHMARK(BM_AviFrameQuantisation)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
