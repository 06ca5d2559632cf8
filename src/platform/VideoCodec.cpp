#include "platform/VideoCodec.h"

#include "core/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

namespace {

// The libraries report through our log (when it is on), never on the terminal. Codec threads
// call this too.
void logFromLibraries(void *object, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_ERROR || !loggingEnabled)
        return;
    static std::mutex mutex;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, int(sizeof line), &prefix);
    const std::lock_guard<std::mutex> lock(mutex);
    writeLogLine(QStringLiteral("video codec: ") + QString::fromUtf8(line).trimmed());
}

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logFromLibraries); });
}

// The tags AVI files use: libavformat's AVI table, then its QuickTime table, as its AVI reader
// looks them up.
const AVCodecTag *const *readTags()
{
    static const AVCodecTag *const tags[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
    return tags;
}

// The tags written into AVI files.
const AVCodecTag *const *writeTags()
{
    static const AVCodecTag *const tags[] = {avformat_get_riff_video_tags(), nullptr};
    return tags;
}

AVCodecID codecIdOf(uint32_t fourCC)
{
    return av_codec_get_id(readTags(), fourCC);
}

// Codecs run on the machine's processors alone, in this process.
bool usableEncoder(const AVCodec *codec)
{
    return codec && av_codec_is_encoder(codec) && codec->type == AVMEDIA_TYPE_VIDEO &&
           (codec->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID | AV_CODEC_CAP_EXPERIMENTAL)) == 0;
}

// The encoder's pixel format closest to 8-bit blue, green, red; none for codecs of deeper
// samples only, which would store nothing more of our pictures.
AVPixelFormat encoderPixelFormat(const AVCodec *codec)
{
    if (!codec->pix_fmts)
        return AV_PIX_FMT_NONE;
    const AVPixelFormat format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL) || desc->comp[0].depth > 8)
        return AV_PIX_FMT_NONE;
    return format;
}

bool isFullRangeYuv(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return false;
    }
}

bool isYuv(AVPixelFormat format)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    return desc && desc->nb_components >= 3 && !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

const uint8_t *const bottomUpMark = reinterpret_cast<const uint8_t *>("BottomUp"); // with its 0: 9 bytes

} // namespace

QString fourCCText(uint32_t fourCC)
{
    QString text;
    for (int i = 0; i < 4; ++i) {
        const auto c = char((fourCC >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E)
            return QStringLiteral("0x%1").arg(fourCC, 8, 16, QLatin1Char('0'));
        text += QLatin1Char(c);
    }
    return text;
}

bool sameVideoCodec(uint32_t a, uint32_t b)
{
    if (a == b)
        return true;
    const AVCodecID id = codecIdOf(a);
    return id != AV_CODEC_ID_NONE && id == codecIdOf(b);
}

// --- TVideoDecoder --------------------------------------------------------------------------------

struct TVideoDecoder::TState {
    AVCodecContext *ctx = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    // The largest picture the decoder may make: the stream's frame size with room for the blocks
    // codecs code. The file's memory check counted frames of that size; a larger picture (set here
    // by the codec's threads too) is refused.
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    std::atomic<int32_t> refusedWidth{0};
    std::atomic<int32_t> refusedHeight{0};
    // Pictures taken out while the decoder could take no more data.
    std::deque<AVFrame *> waiting;
    SwsContext *sws = nullptr;
    std::vector<uint8_t> wide; // rows of whole groups of pixels, for narrow targets
    int lastSpace = -1;
    int lastRange = -1;
    int64_t sent = 0;

    ~TState()
    {
        for (AVFrame *f : waiting)
            av_frame_free(&f);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }

    bool fits(int32_t width, int32_t height)
    {
        if (width <= maxWidth && height <= maxHeight)
            return true;
        refusedWidth = width;
        refusedHeight = height;
        return false;
    }

    // Every picture buffer the codec asks for passes the bound first.
    static int boundedBuffer(AVCodecContext *ctx, AVFrame *frame, int flags)
    {
        auto *state = static_cast<TState *>(ctx->opaque);
        if (!state->fits(frame->width, frame->height))
            return AVERROR(ENOMEM);
        return avcodec_default_get_buffer2(ctx, frame, flags);
    }

    bool submit(const AVPacket *p)
    {
        for (;;) {
            const int result = avcodec_send_packet(ctx, p);
            if (result >= 0)
                return true;
            if (result == AVERROR_EOF && !p)
                return true; // already draining
            if (result != AVERROR(EAGAIN))
                return false;
            AVFrame *out = av_frame_alloc();
            if (!out)
                return false;
            if (avcodec_receive_frame(ctx, out) < 0 || !fits(out->width, out->height)) {
                av_frame_free(&out);
                return false;
            }
            waiting.push_back(out);
        }
    }
};

TVideoDecoder::TVideoDecoder() = default;
TVideoDecoder::~TVideoDecoder() = default;

bool TVideoDecoder::canDecode(uint32_t compression)
{
    initLibraries();
    const AVCodecID id = codecIdOf(compression);
    return id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr;
}

bool TVideoDecoder::open(const TVideoStreamFormat &format)
{
    initLibraries();
    F.reset();
    const AVCodecID id = codecIdOf(format.compression);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
    if (!codec || format.width <= 0 || format.height <= 0)
        return false;
    auto state = std::make_unique<TState>();
    state->ctx = avcodec_alloc_context3(codec);
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->ctx || !state->packet || !state->frame)
        return false;
    AVCodecContext *ctx = state->ctx;
    ctx->codec_tag = format.compression;
    ctx->width = format.width;
    ctx->height = format.height;
    ctx->bits_per_coded_sample = format.bitCount;
    QByteArray extra = format.extraData;
    // Raw rows are stored from the bottom; the raw decoder turns them when told so.
    if (id == AV_CODEC_ID_RAWVIDEO && format.compression == 0 && format.bottomUp)
        extra += QByteArray(reinterpret_cast<const char *>(bottomUpMark), 9);
    if (!extra.isEmpty()) {
        ctx->extradata = static_cast<uint8_t *>(av_mallocz(size_t(extra.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!ctx->extradata)
            return false;
        std::memcpy(ctx->extradata, extra.constData(), size_t(extra.size()));
        ctx->extradata_size = int(extra.size());
    }
    // The bound holds the decoder's pictures and working buffers too: those are checked at their
    // aligned widths, codecs code whole blocks, and some keep buffers of several pictures in one
    // (Dirac's of 1920 x 1080 need more than 4 times the picture).
    const auto slack = [](int64_t v) { return ((v + 63) & ~int64_t(63)) + 64; };
    ctx->max_pixels = std::max<int64_t>(16 * slack(format.width) * slack(format.height), int64_t(1) << 20);
    state->maxWidth = int32_t(std::min<int64_t>(slack(format.width), INT32_MAX));
    state->maxHeight = int32_t(std::min<int64_t>(slack(format.height), INT32_MAX));
    ctx->opaque = state.get();
    ctx->get_buffer2 = TState::boundedBuffer;
    // Threads pay off for pictures of video size, not for sprites.
    ctx->thread_count = int64_t(format.width) * format.height >= 256 * 256 ? 0 : 1;
    // Threads over the slices of a picture only: threads over whole frames would give each
    // picture out some frames late, a delay that reorderDelay could not tell.
    ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        return false;
    F = std::move(state);
    return true;
}

bool TVideoDecoder::send(const uint8_t *data, int64_t size, const uint32_t *palette, int64_t place)
{
    if (!F || size < 0 || size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    AVPacket *packet = F->packet;
    av_packet_unref(packet);
    if (av_new_packet(packet, int(size)) < 0)
        return false;
    if (size > 0)
        std::memcpy(packet->data, data, size_t(size));
    if (palette) {
        uint8_t *side = av_packet_new_side_data(packet, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        if (!side)
            return false;
        std::memcpy(side, palette, AVPALETTE_SIZE);
    }
    // Pictures come out with the time stamp of the packet whose decoding gave them out.
    packet->dts = place >= 0 ? place : F->sent;
    packet->pts = packet->dts;
    ++F->sent;
    const bool ok = F->submit(packet);
    av_packet_unref(packet);
    return ok;
}

bool TVideoDecoder::sendEnd()
{
    return F && F->submit(nullptr);
}

TVideoDecoder::TReceiveResult TVideoDecoder::receive()
{
    if (!F)
        return vrError;
    av_frame_unref(F->frame);
    if (!F->waiting.empty()) {
        AVFrame *next = F->waiting.front();
        F->waiting.pop_front();
        av_frame_move_ref(F->frame, next);
        av_frame_free(&next);
        return vrPicture;
    }
    const int result = avcodec_receive_frame(F->ctx, F->frame);
    if (result >= 0)
        return F->frame->width > 0 && F->frame->height > 0 && F->frame->data[0] &&
                       F->fits(F->frame->width, F->frame->height)
                   ? vrPicture
                   : vrError;
    if (result == AVERROR(EAGAIN))
        return vrNone;
    if (result == AVERROR_EOF)
        return vrEnd;
    return vrError;
}

int32_t TVideoDecoder::reorderDelay() const
{
    return F && F->ctx ? std::max(F->ctx->has_b_frames, 0) : 0;
}

int64_t TVideoDecoder::place() const
{
    return F && F->frame->data[0] && F->frame->pkt_dts != AV_NOPTS_VALUE ? F->frame->pkt_dts : -1;
}

bool TVideoDecoder::refusedPictureSize(int32_t &width, int32_t &height) const
{
    if (!F || F->refusedWidth == 0)
        return false;
    width = F->refusedWidth;
    height = F->refusedHeight;
    return true;
}

int32_t TVideoDecoder::width() const
{
    return F && F->frame->data[0] ? F->frame->width : 0;
}

int32_t TVideoDecoder::height() const
{
    return F && F->frame->data[0] ? F->frame->height : 0;
}

bool TVideoDecoder::paletted() const
{
    return F && F->frame->data[0] && F->frame->format == AV_PIX_FMT_PAL8 && F->frame->data[1];
}

const uint32_t *TVideoDecoder::palette() const
{
    return paletted() ? reinterpret_cast<const uint32_t *>(F->frame->data[1]) : nullptr;
}

void TVideoDecoder::copyIndices(uint8_t *dest, int64_t stride, int32_t width, int32_t height) const
{
    if (!paletted())
        return;
    const AVFrame *frame = F->frame;
    const int32_t w = std::min(width, frame->width);
    const int32_t h = std::min(height, frame->height);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(dest + y * stride, frame->data[0] + int64_t(y) * frame->linesize[0], size_t(std::max(w, 0)));
}

bool TVideoDecoder::convertToBgra(uint8_t *dest, int64_t stride, int32_t width, int32_t height)
{
    if (!F || !F->frame->data[0] || stride > INT_MAX || stride < -INT_MAX)
        return false;
    const AVFrame *frame = F->frame;
    const int32_t w = std::min(width, frame->width);
    const int32_t h = std::min(height, frame->height);
    if (w <= 0 || h <= 0)
        return true;
    const auto format = AVPixelFormat(frame->format);
    // The whole picture is converted (a part of subsampled colour would be scaled wrongly).
    SwsContext *sws = sws_getCachedContext(F->sws, frame->width, frame->height, format, frame->width, frame->height,
                                           AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // A context that no longer fits is freed even when the new one fails.
    if (sws != F->sws) {
        F->sws = sws;
        F->lastSpace = -1;
    }
    if (!sws)
        return false;
    if (isYuv(format)) {
        // The picture's own matrix and range, as players take them; unnamed ones are the default.
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED || frame->colorspace == AVCOL_SPC_RGB ||
                                  frame->colorspace >= AVCOL_SPC_NB
                              ? SWS_CS_DEFAULT
                              : int(frame->colorspace);
        const int range = frame->color_range == AVCOL_RANGE_JPEG || isFullRangeYuv(format) ? 1 : 0;
        if (space != F->lastSpace || range != F->lastRange) {
            sws_setColorspaceDetails(sws, sws_getCoefficients(space), range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                     1 << 16, 1 << 16);
            F->lastSpace = space;
            F->lastRange = range;
        }
    }
    // The fast converters write whole groups of 16 pixels and leave the last pixels of a row too
    // narrow for that undone: a picture of another size, or for such rows, goes through a buffer
    // of wider rows.
    const int64_t wideStride = (int64_t(frame->width) + 15) / 16 * 16 * 4;
    const bool direct = frame->width == width && frame->height == height && stride >= wideStride;
    if (!direct)
        F->wide.resize(size_t(wideStride) * size_t(frame->height));
    uint8_t *const planes[4] = {direct ? dest : F->wide.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(direct ? stride : wideStride), 0, 0, 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        return false;
    if (!direct)
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(dest + y * stride, F->wide.data() + y * wideStride, size_t(w) * 4);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                dest[y * stride + 4 * x + 3] = 255;
    return true;
}

// --- TVideoEncoder --------------------------------------------------------------------------------

struct TVideoEncoder::TState {
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    // The caller's rows are copied here first: the converter reads whole groups of pixels past a
    // row's end and wants aligned rows, which a caller's tightly packed picture does not give.
    uint8_t *input = nullptr;
    int inputStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t pts = 0;
    uint32_t fourCC = 0;

    ~TState()
    {
        av_free(input);
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    // Every packet that is ready; false on an encoder failure.
    bool drain(std::vector<TPacket> &packets)
    {
        for (;;) {
            const int result = avcodec_receive_packet(ctx, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            TPacket out;
            out.data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
            out.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            packets.push_back(std::move(out));
            av_packet_unref(packet);
        }
    }

    bool submit(const AVFrame *f, std::vector<TPacket> &packets)
    {
        for (;;) {
            const int result = avcodec_send_frame(ctx, f);
            if (result >= 0)
                return drain(packets);
            if (result == AVERROR_EOF && !f)
                return drain(packets);
            if (result != AVERROR(EAGAIN))
                return false;
            const size_t before = packets.size();
            if (!drain(packets) || packets.size() == before)
                return false;
        }
    }
};

TVideoEncoder::TVideoEncoder() = default;
TVideoEncoder::~TVideoEncoder() = default;

namespace {

// Sets up a context of the codec for one size; null when the encoder refuses it.
AVCodecContext *openEncoder(const AVCodec *codec, AVPixelFormat format, const TVideoEncoderSettings &s,
                            int32_t width, int32_t height)
{
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    const AVCodecDescriptor *desc = avcodec_descriptor_get(codec->id);
    const bool lossy = desc && (desc->props & AV_CODEC_PROP_LOSSY);
    const bool intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = AVRational{1, std::max(s.framesPerSecond, 1)};
    ctx->framerate = AVRational{std::max(s.framesPerSecond, 1), 1};
    ctx->sample_aspect_ratio = AVRational{1, 1};
    // AVI keeps no time stamps: frames are stored in the order they are shown.
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (isYuv(format))
        ctx->color_range = isFullRangeYuv(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (!intraOnly && s.keyFrameEvery > 0)
        ctx->gop_size = s.keyFrameEvery;
    if (lossy) {
        if (!intraOnly && s.bytesPerSecond > 0) {
            ctx->bit_rate = s.bytesPerSecond * 8;
        } else {
            const double worse = double(10000 - std::clamp(s.quality, 0, 10000)) / 10000.0;
            // Encoders of a constant rate factor take that (0 best, 63 the worst any of them
            // has); the others a fixed quantiser from 1 (best) to 31.
            const AVOption *crf =
                ctx->priv_data ? av_opt_find(ctx->priv_data, "crf", nullptr, 0, 0) : nullptr;
            if (crf) {
                av_opt_set_double(ctx->priv_data, "crf", std::clamp(63.0 * worse, std::max(crf->min, 0.0), crf->max), 0);
            } else {
                ctx->flags |= AV_CODEC_FLAG_QSCALE;
                ctx->global_quality = int(FF_QP2LAMBDA * (1 + int(30.0 * worse + 0.5)));
            }
        }
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

bool TVideoEncoder::canEncode(uint32_t fourCC)
{
    initLibraries();
    const AVCodecID id = codecIdOf(fourCC);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    return usableEncoder(codec) && encoderPixelFormat(codec) != AV_PIX_FMT_NONE;
}

bool TVideoEncoder::open(const TVideoEncoderSettings &settings)
{
    initLibraries();
    F.reset();
    if (settings.width <= 0 || settings.height <= 0)
        return false;
    const AVCodecID id = codecIdOf(settings.fourCC);
    const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    if (!usableEncoder(codec))
        return false;
    const AVPixelFormat format = encoderPixelFormat(codec);
    if (format == AV_PIX_FMT_NONE)
        return false;
    auto state = std::make_unique<TState>();
    // The picture's own size first, then padded for codecs that code blocks of 2, 4 or 16.
    const auto up = [](int32_t v, int32_t m) { return (v + m - 1) / m * m; };
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const int32_t m : {1, 2, 4, 16}) {
        const std::pair<int32_t, int32_t> size{up(settings.width, m), up(settings.height, m)};
        if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    }
    for (const auto &[w, h] : sizes) {
        state->ctx = openEncoder(codec, format, settings, w, h);
        if (state->ctx)
            break;
    }
    if (!state->ctx)
        return false;
    state->width = settings.width;
    state->height = settings.height;
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame)
        return false;
    AVFrame *frame = state->frame;
    frame->format = format;
    frame->width = state->ctx->width;
    frame->height = state->ctx->height;
    frame->color_range = state->ctx->color_range;
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    // The padding stays black.
    const ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    av_image_fill_black(frame->data, lines, format,
                        isFullRangeYuv(format) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG, frame->width, frame->height);
    state->inputStride = FFALIGN(settings.width * 3, 64);
    const size_t inputBytes = size_t(state->inputStride) * size_t(settings.height) + 64;
    state->input = static_cast<uint8_t *>(av_mallocz(inputBytes));
    if (!state->input)
        return false;
    state->sws = sws_getContext(settings.width, settings.height, AV_PIX_FMT_BGR24, settings.width, settings.height,
                                format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!state->sws)
        return false;
    if (isYuv(format))
        sws_setColorspaceDetails(state->sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_DEFAULT), isFullRangeYuv(format) ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
    state->fourCC = state->ctx->codec_tag ? state->ctx->codec_tag : av_codec_get_tag(writeTags(), id);
    if (state->fourCC == 0)
        return false;
    F = std::move(state);
    return true;
}

uint32_t TVideoEncoder::fourCC() const
{
    return F ? F->fourCC : 0;
}

uint16_t TVideoEncoder::bitCount() const
{
    return F && F->ctx->bits_per_coded_sample > 0 ? uint16_t(F->ctx->bits_per_coded_sample) : 24;
}

QByteArray TVideoEncoder::extraData() const
{
    if (!F || !F->ctx->extradata || F->ctx->extradata_size <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(F->ctx->extradata), F->ctx->extradata_size);
}

int32_t TVideoEncoder::codedWidth() const
{
    return F ? F->ctx->width : 0;
}

int32_t TVideoEncoder::codedHeight() const
{
    return F ? F->ctx->height : 0;
}

bool TVideoEncoder::encode(const uint8_t *bgr, int64_t stride, std::vector<TPacket> &packets)
{
    if (!F || stride > INT_MAX || stride < -INT_MAX)
        return false;
    AVFrame *frame = F->frame;
    // The encoder may still hold the last picture: a new buffer then, padding included.
    if (av_frame_make_writable(frame) < 0)
        return false;
    for (int32_t y = 0; y < F->height; ++y)
        std::memcpy(F->input + int64_t(y) * F->inputStride, bgr + y * stride, size_t(F->width) * 3);
    const uint8_t *const source[4] = {F->input, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {F->inputStride, 0, 0, 0};
    if (sws_scale(F->sws, source, sourceStrides, 0, F->height, frame->data, frame->linesize) != F->height)
        return false;
    frame->pts = F->pts++;
    return F->submit(frame, packets);
}

bool TVideoEncoder::finish(std::vector<TPacket> &packets)
{
    return F && F->submit(nullptr, packets);
}

// --- the encoders offered -------------------------------------------------------------------------

std::vector<TVideoEncoderChoice> installedVideoEncoders(int32_t width, int32_t height, int32_t framesPerSecond,
                                                        const std::vector<uint32_t> &leftOut)
{
    initLibraries();
    if (width <= 0 || height <= 0)
        return {};
    // Opening every encoder costs a moment; the answer for one picture size and rate stays.
    static std::mutex mutex;
    static std::map<std::tuple<int32_t, int32_t, int32_t, std::vector<uint32_t>>, std::vector<TVideoEncoderChoice>>
        known;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(width, height, framesPerSecond, leftOut);
    if (const auto found = known.find(key); found != known.end())
        return found->second;

    std::vector<TVideoEncoderChoice> choices;
    std::vector<AVCodecID> seen;
    void *iterator = nullptr;
    while (const AVCodec *candidate = av_codec_iterate(&iterator)) {
        if (!usableEncoder(candidate) || std::find(seen.begin(), seen.end(), candidate->id) != seen.end())
            continue;
        seen.push_back(candidate->id);
        const uint32_t fourCC = av_codec_get_tag(writeTags(), candidate->id);
        if (fourCC == 0)
            continue;
        if (std::any_of(leftOut.begin(), leftOut.end(),
                        [&](uint32_t code) { return codecIdOf(code) == candidate->id; }) ||
            !avcodec_find_decoder(candidate->id))
            continue;
        TVideoEncoderSettings settings;
        settings.fourCC = fourCC;
        settings.width = width;
        settings.height = height;
        settings.framesPerSecond = framesPerSecond;
        // The size must open; a codec that supports only some sizes refuses the others here.
        if (!TVideoEncoder().open(settings))
            continue;
        // Some encoders open for a size they then cannot code, or code what their decoder cannot
        // read: one black picture must go through both. Coding a large one costs seconds with
        // some codecs, so a small picture of the same size in whole blocks of 16 stands in.
        TVideoEncoderSettings small = settings;
        small.width = std::min(width, 32 + width % 16);
        small.height = std::min(height, 32 + height % 16);
        TVideoEncoder probe;
        if (!probe.open(small))
            continue;
        const std::vector<uint8_t> black(size_t(small.width) * 3 * size_t(small.height), 0);
        std::vector<TVideoEncoder::TPacket> packets;
        if (!probe.encode(black.data(), int64_t(small.width) * 3, packets) || !probe.finish(packets) ||
            packets.empty())
            continue;
        TVideoStreamFormat format;
        format.compression = probe.fourCC();
        format.width = probe.codedWidth();
        format.height = probe.codedHeight();
        format.bitCount = probe.bitCount();
        format.extraData = probe.extraData();
        TVideoDecoder decoder;
        bool decoded = decoder.open(format);
        for (const TVideoEncoder::TPacket &packet : packets)
            decoded = decoded && decoder.send(reinterpret_cast<const uint8_t *>(packet.data.constData()),
                                              packet.data.size(), nullptr);
        decoded = decoded && decoder.sendEnd() && decoder.receive() == TVideoDecoder::vrPicture;
        if (!decoded)
            continue;
        const AVCodecDescriptor *desc = avcodec_descriptor_get(candidate->id);
        TVideoEncoderChoice choice;
        choice.fourCC = fourCC;
        choice.name = QString::fromUtf8(desc && desc->long_name ? desc->long_name : candidate->name);
        const bool lossy = desc && (desc->props & AV_CODEC_PROP_LOSSY);
        const bool intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
        choice.quality = lossy;
        choice.keyFrames = !intraOnly;
        choice.dataRate = lossy && !intraOnly;
        choices.push_back(std::move(choice));
    }
    std::sort(choices.begin(), choices.end(), [](const TVideoEncoderChoice &a, const TVideoEncoderChoice &b) {
        return QString::compare(a.name, b.name, Qt::CaseInsensitive) < 0;
    });
    known[key] = choices;
    return choices;
}
