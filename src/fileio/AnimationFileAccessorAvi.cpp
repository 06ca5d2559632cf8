#include "fileio/AnimationFileAccessorAvi.h"

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/ProgressCount.h"
#include "core/MathUtils.h"
#include "core/MessageProcessingTimer.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ImageFileAccessorJpg.h"
#include "fileio/ProjectManager.h"
#include "image/BaseBitmap.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "platform/VideoCodec.h"
#include "project/Project.h"
#include "project/ProjectSettings.h"

#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

constexpr uint32_t aviError(uint32_t n)
{
    return 0x80044000u + n;
}
constexpr uint32_t AVIERR_UNSUPPORTED = aviError(101);
constexpr uint32_t AVIERR_INTERNAL = aviError(104);
constexpr uint32_t AVIERR_BADPARAM = aviError(106);
constexpr uint32_t AVIERR_FILEWRITE = aviError(110);
constexpr uint32_t AVIERR_FILEOPEN = aviError(111);
constexpr uint32_t AVIERR_COMPRESSOR = aviError(112);
constexpr uint32_t AVIERR_NOCOMPRESSOR = aviError(113);
constexpr uint32_t AVIERR_NODATA = aviError(115);
constexpr uint32_t AVIERR_USERABORT = aviError(198);

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;

// Longer key-frame intervals than this are taken as the codec's own choice (files without a
// choice hold -1).
constexpr uint32_t maxKeyFrameEvery = 100000;

// The quality the options ask for, 0 to 10,000; larger values (no choice) stand for 9,000.
int32_t aviQuality(const TAVICompressOptions &options)
{
    return options.dwQuality <= 10000 ? int32_t(options.dwQuality) : 9000;
}

// Motion JPEG pictures may be a little larger than the stream's frames (blocks of 16 pixels).
constexpr int32_t jpegSizeSlack = 16;

// Reads a file through a window, so that walking many small chunk headers costs few system calls
// while a long chunk is skipped without reading it.
class TWindowReader {
public:
    bool open(const QString &name)
    {
        FFile.setFileName(name);
        return FFile.open(QIODevice::ReadOnly);
    }
    qint64 size() const { return FFile.size(); }
    bool failed() const { return FFailed; }
    // count bytes from pos, fewer at the end of the file; long reads go straight to the file.
    QByteArray bytes(qint64 pos, qint64 count)
    {
        if (pos < 0 || count <= 0 || pos >= size())
            return QByteArray();
        count = std::min(count, size() - pos);
        if (count > windowSize / 2)
            return readAt(pos, count);
        if (pos < FWindowStart || pos + count > FWindowStart + FWindow.size()) {
            FWindowStart = pos;
            FWindow = readAt(pos, std::min<qint64>(windowSize, size() - pos));
        }
        return FWindow.mid(qsizetype(pos - FWindowStart), qsizetype(count));
    }

private:
    // Small: where chunks are long, each header costs a window.
    static constexpr qint64 windowSize = 4096;

    QByteArray readAt(qint64 pos, qint64 count)
    {
        QByteArray out;
        if (!FFile.seek(pos)) {
            FFailed = true;
            return out;
        }
        out = FFile.read(count);
        if (out.size() < count)
            FFailed = true;
        return out;
    }

    QFile FFile;
    QByteArray FWindow;
    qint64 FWindowStart = 0;
    bool FFailed = false;
};

uint32_t le32(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 4 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const QByteArray &data, qsizetype at)
{
    if (at < 0 || at + 2 > data.size())
        return 0;
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData()) + at;
    return uint16_t(p[0] | p[1] << 8);
}

void put32(QByteArray &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void put16(QByteArray &out, uint16_t value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

bool isMotionJpeg(uint32_t compression)
{
    return compression == TAVICompressOptions::fccMotionJpeg || compression == 0x67706A6Du; // "mjpg"
}

// The compression is none we know: the text names the code the file gives.
QString cannotLoadCodecText(uint32_t compression)
{
    return text("STRING_CONST.0033") + QStringLiteral(" [") + fourCCText(compression) + QStringLiteral("]");
}

TAviCompressionDialog &compressionDialog()
{
    static TAviCompressionDialog dialog;
    return dialog;
}

} // namespace

int32_t aviProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

void registerAviCompressionDialog(TAviCompressionDialog dialog)
{
    compressionDialog() = std::move(dialog);
}

std::vector<TVideoEncoderChoice> aviCompressionChoices(int32_t width, int32_t height, int32_t framesPerSecond)
{
    TVideoEncoderChoice uncompressed;
    uncompressed.fourCC = TAVICompressOptions::fccUncompressed;
    uncompressed.name = text("STRING_CONST.fileio.aviCompression.uncompressed");
    TVideoEncoderChoice jpeg;
    jpeg.fourCC = TAVICompressOptions::fccMotionJpeg;
    jpeg.name = text("STRING_CONST.fileio.aviCompression.motionJpeg");
    jpeg.quality = true;
    std::vector<TVideoEncoderChoice> choices{uncompressed, jpeg};
    // Our own writers take these codes.
    const std::vector<TVideoEncoderChoice> installed = installedVideoEncoders(
        width, height, framesPerSecond, {BI_RGB, TAVICompressOptions::fccUncompressed, TAVICompressOptions::fccMotionJpeg});
    choices.insert(choices.end(), installed.begin(), installed.end());
    return choices;
}

// --- TDIB24 ---------------------------------------------------------------------------------------

TDIB24::TDIB24()
{
    Resize(16, 16);
}

bool TDIB24::Resize(int32_t Width, int32_t Height)
{
    if (Width == FOWidth && Height == FHeight && FIsValid)
        return true;
    FOWidth = std::max(Width, 0);
    FWidth = (FOWidth + 3) & ~3;
    FHeight = std::max(Height, 0);
    const int64_t imageSize = ImageBytes();
    FIsValid = false;
    try {
        // Zero-filled: the row padding stays 0.
        FBmp.assign(size_t(imageSize + 44), 0);
        FIsValid = true;
    } catch (const std::bad_alloc &) {
        FBmp.clear();
        return true;
    }
    QByteArray header;
    put32(header, 40);
    put32(header, uint32_t(FOWidth));
    put32(header, uint32_t(FHeight));
    put16(header, 1);
    put16(header, 24);
    put32(header, BI_RGB);
    put32(header, uint32_t(imageSize));
    header.append(16, '\0');
    std::memcpy(FBmp.data(), header.constData(), 40);
    return true;
}

// --- TAVI: reading --------------------------------------------------------------------------------

// The decoded picture: indices with a palette, or true colour, of the size the frames show.
struct TAVI::TPicture {
    int32_t width = 0;
    int32_t height = 0;
    bool indexed = false;
    std::vector<uint8_t> indices; // width x height, top row first
    TRGBTable8 palette{};
    QImage image; // RGB32
    // The buffer of that kind, made at the first use; false without memory.
    bool makeIndexed();
    bool makeTrueColour();
};

// The frames read into, with what the reader asks; done counts the stream places filled.
struct TAVI::TFrameTarget {
    const TFrameArray *frames = nullptr;
    TDelays *delays = nullptr;
    int32_t startFrame = 1;
    int32_t count = 0;
    int32_t delay = 0;
    bool quantizeDither = false;
    int32_t quantizeColorCount = 256;
    bool quantizeUseColorTable = false;
    int32_t done = 0;
    bool stopped = false; // Escape, with frames of the range left
    bool damaged = false; // the error came from the file's data, not from the reader
    // The picture (when there is one; else the frame stays as it is) and the delay into the next
    // place; false with the error text on a failure.
    bool store(const TPicture &picture, bool havePicture, QString &Error);
};

TAVI::TAVI() = default;
TAVI::~TAVI()
{
    if (FFile)
        FFile->cancelWriting();
}

QString TAVI::getAviErrorText(uint32_t code)
{
    if (code == 0)
        return QString();
    static const char *const keys[] = {"STRING_CONST.100D", "STRING_CONST.100E", "STRING_CONST.100F",
                                       "STRING_CONST.1010", "STRING_CONST.1011", "STRING_CONST.1012",
                                       "STRING_CONST.1013", "STRING_CONST.1014", "STRING_CONST.1015",
                                       "STRING_CONST.1016", "STRING_CONST.1017", "STRING_CONST.1018",
                                       "STRING_CONST.1019", "STRING_CONST.101A", "STRING_CONST.101B",
                                       "STRING_CONST.101C", "STRING_CONST.101D"};
    if (code >= aviError(101) && code <= aviError(117))
        return text(keys[code - aviError(101)]);
    if (code == AVIERR_USERABORT)
        return text("STRING_CONST.101E");
    return text("STRING_CONST.101F");
}

bool TAVI::parse(const QString &name, QString &Error)
{
    Error.clear();
    FChunks.clear();
    FFrameCount = 0;
    TWindowReader reader;
    if (!reader.open(name)) {
        Error = text("STRING_CONST.0032");
        return false;
    }
    const qint64 fileSize = reader.size();
    if (fileSize < 12 || reader.bytes(0, 4) != "RIFF" || reader.bytes(8, 4) != "AVI ") {
        Error = text("STRING_CONST.0032");
        return false;
    }
    int32_t streamCount = 0;
    int32_t videoStream = -1;
    int32_t currentStream = -1;
    bool haveFormat = false;
    FRate = 0;
    FScale = 0;
    FRGBTable = TRGBTable8{};
    QByteArray frameIds[2];
    QByteArray paletteId;
    int64_t headersWalked = 0;
    bool stop = false;
    int32_t frameRectWidth = 0;
    int32_t frameRectHeight = 0;
    FExtraData.clear();

    // Walks the chunks of [start, end); lists nest at most a few levels. Only the chunk headers
    // and the stream headers are read; frame data is listed by place and size.
    std::function<void(qint64, qint64, int, bool)> walk = [&](qint64 start, qint64 end, int depth, bool inMovi) {
        qint64 pos = start;
        while (!stop && pos + 8 <= end) {
            if (++headersWalked > maxChunkHeaders) {
                stop = true;
                break;
            }
            const QByteArray header = reader.bytes(pos, 8);
            if (header.size() < 8)
                break;
            const QByteArray id = header.left(4);
            const uint32_t size = le32(header, 4);
            const qint64 data = pos + 8;
            const qint64 dataEnd = std::min(data + qint64(size), end);
            const qint64 next = data + qint64(size) + (size & 1);
            if (id == "LIST" && data + 4 <= end) {
                const QByteArray type = reader.bytes(data, 4);
                if (depth < 8 && (type == "hdrl" || type == "strl" || type == "movi" || type == "rec ")) {
                    if (type == "strl")
                        currentStream = streamCount++;
                    walk(data + 4, dataEnd, depth + 1, inMovi || type == "movi");
                }
            } else if (id == "strh" && !inMovi && dataEnd - data >= 36) {
                // The words are read where they are, as far as the file goes.
                const QByteArray strh = reader.bytes(data, 56);
                if (strh.left(4) == "vids" && videoStream < 0) {
                    videoStream = currentStream;
                    // The frame rectangle, where the stream header holds one.
                    if (dataEnd - data >= 56 && strh.size() >= 56) {
                        frameRectWidth = int32_t(le16(strh, 52)) - int32_t(le16(strh, 48));
                        frameRectHeight = int32_t(le16(strh, 54)) - int32_t(le16(strh, 50));
                    }
                    FScale = le32(strh, 20);
                    FRate = le32(strh, 24);
                    FSugBufSize = int32_t(le32(strh, 36));
                    const QByteArray number = QByteArray::number(videoStream).rightJustified(2, '0');
                    frameIds[0] = number + "db";
                    frameIds[1] = number + "dc";
                    paletteId = number + "pc";
                }
            } else if (id == "strf" && !inMovi && currentStream == videoStream && videoStream >= 0 && !haveFormat &&
                       dataEnd - data >= 40) {
                haveFormat = true;
                const QByteArray strf = reader.bytes(data, 40);
                const uint32_t headerSize = std::max<uint32_t>(le32(strf, 0), 40);
                const int32_t width = int32_t(le32(strf, 4));
                const int32_t height = int32_t(le32(strf, 8));
                FWidth = width;
                FBottomUp = height > 0;
                FHeight = height == std::numeric_limits<int32_t>::min() ? 0 : std::abs(height);
                FBitCount = le16(strf, 14);
                FCompression = le32(strf, 16);
                uint32_t colors = le32(strf, 32);
                if (colors == 0 && FBitCount <= 8)
                    colors = 256;
                colors = std::min<uint32_t>(colors, 256);
                const qint64 palette = data + qint64(headerSize);
                const qint64 entries = std::clamp<qint64>((dataEnd - palette) / 4, 0, colors);
                const QByteArray table = reader.bytes(palette, entries * 4);
                for (qint64 e = 0; e < entries && 4 * e + 4 <= table.size(); ++e) {
                    const auto *p = reinterpret_cast<const uint8_t *>(table.constData()) + 4 * e;
                    FRGBTable[size_t(e)] = TRGBTableEntry{p[2], p[1], p[0], 0};
                }
                // What follows the header is the codec's: its settings, or the palette.
                FExtraData = reader.bytes(data + 40, std::min<qint64>(dataEnd - data - 40, maxExtraDataSize));
            } else if (inMovi && videoStream >= 0) {
                const bool cut = data + qint64(size) > end;
                if (id == frameIds[0] || id == frameIds[1]) {
                    FChunks.push_back(TFrameChunk{data, dataEnd - data, false, cut});
                    if (++FFrameCount >= maxListedFrames) {
                        stop = true;
                        break;
                    }
                } else if (id == paletteId) {
                    FChunks.push_back(TFrameChunk{data, dataEnd - data, true, cut});
                }
            }
            if (next <= pos)
                break;
            pos = next;
        }
    };
    const qint64 firstEnd = std::min<qint64>(8 + qint64(le32(reader.bytes(4, 4), 0)), fileSize);
    walk(12, firstEnd, 0, false);
    // Files past 1 GiB continue in "AVIX" parts.
    for (qint64 pos = firstEnd + (firstEnd & 1); !stop && pos + 12 <= fileSize;) {
        const QByteArray head = reader.bytes(pos, 12);
        if (head.left(4) != "RIFF" || head.mid(8, 4) != "AVIX")
            break;
        const qint64 end = std::min<qint64>(pos + 8 + qint64(le32(head, 4)), fileSize);
        walk(pos + 12, end, 0, false);
        if (end <= pos)
            break;
        pos = end + (end & 1);
    }
    if (reader.failed()) {
        Error = text("STRING_CONST.0037");
        return false;
    }
    if (videoStream < 0 || !haveFormat) {
        Error = getAviErrorText(AVIERR_NODATA);
        return false;
    }
    // Our own decoders take these; the installed codecs every other compression.
    const bool own = (FCompression == BI_RGB && (FBitCount == 8 || FBitCount == 16 || FBitCount == 24 ||
                                                 FBitCount == 32)) ||
                     (FCompression == BI_RLE8 && FBitCount == 8) || isMotionJpeg(FCompression);
    FUseCodec = !own;
    // A frame rate of 0 cannot time the frames.
    if (FRate == 0 || FScale == 0 || FWidth <= 0 || FHeight <= 0) {
        Error = text("STRING_CONST.0033");
        return false;
    }
    if (FWidth > TFrame::maxFrameSize || FHeight > TFrame::maxFrameSize) {
        Error = imageTooLargeText();
        return false;
    }
    if (FUseCodec && !TVideoDecoder::canDecode(FCompression)) {
        Error = cannotLoadCodecText(FCompression);
        return false;
    }
    // Our earlier versions stored frames widened to a multiple of 4 pixels, with the true width
    // only in the frame rectangle: those files show that width again. Frames we write through a
    // codec that codes blocks are padded to a multiple of 2, 4 or 16 in both directions.
    FPictureWidth = FWidth;
    FPictureHeight = FHeight;
    const auto padded = [](int32_t shown, int32_t stored, std::initializer_list<int32_t> blocks) {
        if (shown <= 0 || shown >= stored)
            return false;
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](int32_t m) { return (shown + m - 1) / m * m == stored; });
    };
    if (FUseCodec) {
        // Only a rectangle that is the coded frame or such a padding of it in each direction.
        const bool widthFits = frameRectWidth == FWidth || padded(frameRectWidth, FWidth, {2, 4, 16});
        const bool heightFits = frameRectHeight == FHeight || padded(frameRectHeight, FHeight, {2, 4, 16});
        if (widthFits && heightFits) {
            FPictureWidth = frameRectWidth;
            FPictureHeight = frameRectHeight;
        }
    } else if (padded(frameRectWidth, FWidth, {4})) {
        FPictureWidth = frameRectWidth;
    }
    return true;
}

bool TAVI::indexedFrames() const
{
    // Raw and run-length rows of 8 bits or fewer come with their palette, through our decoders or
    // the installed ones alike.
    constexpr uint32_t BI_RLE4 = 2;
    return FBitCount <= 8 && FBitCount > 0 &&
           (FCompression == BI_RGB || FCompression == BI_RLE8 || FCompression == BI_RLE4);
}

qint64 TAVI::frameChunkReadLimit() const
{
    const qint64 width = FWidth;
    const qint64 height = FHeight;
    if (FCompression == BI_RLE8)
        // Two bytes a pixel (runs of one), a line end a row and the end: no encoder needs more.
        return 2 * (width + 2) * height + 2;
    if (isMotionJpeg(FCompression))
        // A picture at the best quality stays below four bytes a pixel; markers and tables on top.
        return 4 * width * height + (qint64(1) << 20);
    if (FUseCodec)
        // Codecs may store a frame larger than its raw pixels (a lossless one of noise, tables,
        // a palette); none needs twice the bytes of 32-bit pixels.
        return 8 * width * height + (qint64(1) << 20);
    const qint64 stride = (width * std::max<int32_t>(FBitCount / 8, 1) + 3) & ~qint64(3);
    return stride * height;
}

void TAVI::getInfo(const QString &name, int32_t &NumFrames, int32_t &Delay, int32_t &Width, int32_t &Height,
                   QString &Error)
{
    if (!parse(name, Error))
        return;
    // The frames as the picture would hold them, one byte a pixel, and the decoding buffers:
    // refused before anything is allocated when the system cannot give that much.
    const int64_t frameBytes = int64_t(FWidth) * FHeight;
    const int64_t needed = frameBytes * (int64_t(FFrameCount) + workingFrameCopies);
    const int64_t available = TProjectManager::availableMemory();
    if (needed > available) {
        constexpr int64_t mebibyte = int64_t(1) << 20;
        Error = getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.aviTooLargeToLoad"),
                                     {QString::number(FFrameCount), QString::number(FWidth), QString::number(FHeight),
                                      QString::number((needed + mebibyte - 1) / mebibyte),
                                      QString::number(std::max<int64_t>(available, 0) / mebibyte)});
        return;
    }
    NumFrames = FFrameCount;
    const uint32_t fps = FRate / FScale;
    if (fps >= 1)
        Delay = int32_t(1000 / fps);
    else // below one frame a second
        Delay = int32_t(std::min<uint64_t>(uint64_t(1000) * FScale / FRate, 65535));
    Width = FPictureWidth;
    Height = FPictureHeight;
}

void TAVI::processFrames(const QString &name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &DFrames,
                         TDelays &Delays, bool quantizeDither, int32_t quantizeColorCount, bool quantizeUseColorTable,
                         QString &Error)
{
    int32_t numFrames = 0;
    int32_t delay = 0;
    int32_t width = 0;
    int32_t height = 0;
    getInfo(name, numFrames, delay, width, height, Error);
    if (!Error.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = text("STRING_CONST.0032");
        return;
    }
    const int32_t id = aviProgressId();
    postProgress(id, 1);
    TFrameTarget target;
    target.frames = &DFrames;
    target.delays = &Delays;
    target.startFrame = StartFrame;
    target.count = std::min(numFrames, int32_t(std::min<int64_t>(std::abs(int64_t(MaxFrame) - StartFrame) + 1,
                                                                 std::numeric_limits<int32_t>::max())));
    target.delay = delay;
    target.quantizeDither = quantizeDither;
    target.quantizeColorCount = quantizeColorCount;
    target.quantizeUseColorTable = quantizeUseColorTable;
    TPicture picture;
    picture.width = width;
    picture.height = height;
    try {
        if (FUseCodec)
            decodeWithCodec(file, picture, target, Error);
        else
            decodeOwn(file, picture, target, Error);
    } catch (const std::exception &) {
        Error = text("STRING_CONST.0037");
        target.damaged = false;
    }
    FFramesRead = target.done;
    // A stopped read is no whole one: it fails with the frames it gave, as a damaged one does.
    if (Error.isEmpty() && target.stopped)
        Error = text("STRING_CONST.101E");
    FReadShortfall = Error.isEmpty()     ? TAnimationFileAccessor::rsNone
                     : target.stopped ? TAnimationFileAccessor::rsStopped
                     : target.damaged ? TAnimationFileAccessor::rsDamaged
                                      : TAnimationFileAccessor::rsFailed;
    postProgress(id, -1);
}

bool TAVI::readChunk(QFile &file, TFrameChunk &chunk, QByteArray &data) const
{
    // bFirstEntry, bNumEntries, wFlags and 256 entries at most.
    constexpr qint64 paletteReadLimit = 4 + 4 * 256;
    const qint64 limit = chunk.palette ? paletteReadLimit : frameChunkReadLimit();
    // A chunk the file ends inside (a file cut short) gives the decoder part of a frame, which
    // it would show as garbage; one that holds all a frame can use is whole.
    chunk.damaged = chunk.cut && chunk.size < limit;
    if (chunk.size <= 0 || chunk.damaged)
        return true;
    // Only what decoding can use is read.
    const qint64 wanted = std::min(chunk.size, limit);
    data.resize(qsizetype(wanted));
    // The chunks were listed within the file: a short read means it changed or failed.
    if (!file.seek(chunk.offset) || file.read(data.data(), wanted) != wanted)
        return false;
    chunk.size = wanted;
    return true;
}

void TAVI::applyPaletteChange(const uint8_t *p, qint64 size)
{
    // bFirstEntry, bNumEntries (0 = 256), wFlags, then red, green, blue, flags each.
    if (size < 4)
        return;
    const int32_t first = p[0];
    const int32_t entries = p[1] == 0 ? 256 : p[1];
    for (int32_t e = 0; e < entries && first + e < 256 && 4 + 4 * qsizetype(e) + 4 <= size; ++e)
        FRGBTable[size_t(first + e)] = TRGBTableEntry{p[4 + 4 * e], p[5 + 4 * e], p[6 + 4 * e], 0};
}

bool TAVI::TFrameTarget::store(const TPicture &picture, bool havePicture, QString &Error)
{
    const int32_t f = startFrame + done;
    TFrame *frame = f >= 1 && size_t(f) < frames->size() ? (*frames)[size_t(f)] : nullptr;
    if (frame && havePicture) {
        const int32_t w = std::min(picture.width, frame->width());
        const int32_t h = std::min(picture.height, frame->height());
        if (picture.indexed) {
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(frame->Picture.Address() + int64_t(y) * frame->width(),
                            picture.indices.data() + size_t(y) * size_t(picture.width), size_t(w));
            frame->setPalette(&picture.palette, fpsOverrideBackup);
        } else {
            TFrame reduced;
            if (!reduced.resize(picture.width, picture.height)) {
                Error = text("STRING_CONST.0016");
                return false;
            }
            if (quantizeUseColorTable)
                reduced.setPalette(frame->getRgbTablePtr(), fpsOverrideBackup);
            QString quantizeError;
            quantizeBitmapToFrame(picture.image, reduced, quantizeColorCount, quantizeDither, quantizeUseColorTable,
                                  quantizeError);
            if (!quantizeError.isEmpty()) {
                Error = quantizeError;
                return false;
            }
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(frame->Picture.Address() + int64_t(y) * frame->width(),
                            reduced.Picture.Address() + int64_t(y) * picture.width, size_t(w));
            frame->setPalette(reduced.getRgbTablePtr(), fpsOverrideBackup);
        }
    }
    if (f >= 1 && size_t(f) < delays->size())
        (*delays)[size_t(f)] = uint16_t(std::clamp(delay, 0, 65535));
    ++done;
    postProgressCount(aviProgressId(), done, count);
    // Escape ends the read with the frames read so far; after the last one nothing is left to stop.
    if (done < count && escapeKeyHeld())
        stopped = true;
    return true;
}

bool TAVI::TPicture::makeIndexed()
{
    indexed = true;
    if (indices.empty())
        indices.assign(size_t(width) * size_t(height), 0);
    return true;
}

bool TAVI::TPicture::makeTrueColour()
{
    indexed = false;
    if (image.isNull()) {
        image = QImage(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return false;
        image.fill(0);
    }
    return true;
}

void TAVI::decodeOwn(QFile &file, TPicture &picture, TFrameTarget &target, QString &Error)
{
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const bool indexed = FBitCount == 8 && !isMotionJpeg(FCompression);
    if (indexed ? !picture.makeIndexed() : !picture.makeTrueColour()) {
        Error = text("STRING_CONST.0016");
        return;
    }
    std::vector<uint8_t> &indices = picture.indices;
    QImage &image = picture.image;
    // Rows are stored from the bottom unless the height was negative.
    const auto targetRow = [&](int32_t storedRow) { return FBottomUp ? height - 1 - storedRow : storedRow; };
    QByteArray data; // the chunk in hand, reused from frame to frame
    for (const TFrameChunk &fileChunk : FChunks) {
        if (target.done >= target.count || target.stopped)
            break;
        TFrameChunk chunk = fileChunk;
        if (!readChunk(file, chunk, data) || chunk.damaged) {
            Error = text("STRING_CONST.0037");
            target.damaged = chunk.damaged;
            break;
        }
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
        if (chunk.palette) {
            applyPaletteChange(p, chunk.size);
            continue;
        }
        // An empty chunk repeats the frame before.
        if (chunk.size > 0) {
            if (FCompression == BI_RGB && FBitCount == 8) {
                const qsizetype stride = (qsizetype(FWidth) + 3) & ~qsizetype(3);
                for (int32_t y = 0; y < height && (y + 1) * stride <= chunk.size + (stride - width); ++y)
                    std::memcpy(indices.data() + size_t(targetRow(y)) * size_t(width), p + y * stride,
                                size_t(std::min<qsizetype>(width, chunk.size - y * stride)));
            } else if (FCompression == BI_RLE8) {
                // Runs, literals, line ends, deltas and the end, drawn over the frame before.
                int32_t x = 0;
                int32_t y = 0;
                qsizetype at = 0;
                const auto set = [&](uint8_t value) {
                    if (x < width && y < height)
                        indices[size_t(targetRow(y)) * size_t(width) + size_t(x)] = value;
                    ++x;
                };
                while (at + 2 <= chunk.size && y < height) {
                    const uint8_t n = p[at];
                    const uint8_t v = p[at + 1];
                    at += 2;
                    if (n > 0) {
                        for (int32_t i = 0; i < n; ++i)
                            set(v);
                    } else if (v == 0) {
                        x = 0;
                        ++y;
                    } else if (v == 1) {
                        break;
                    } else if (v == 2) {
                        if (at + 2 > chunk.size)
                            break;
                        x += p[at];
                        y += p[at + 1];
                        at += 2;
                    } else {
                        if (at + v > chunk.size)
                            break;
                        for (int32_t i = 0; i < v; ++i)
                            set(p[at + i]);
                        at += v + (v & 1);
                    }
                }
            } else if (isMotionJpeg(FCompression)) {
                int32_t w = 0;
                int32_t h = 0;
                QByteArray rgb;
                // The JPEG code reports under its own id: its job ends with the picture.
                const TProgressScope jpegJob(jpgProgressId());
                // A picture larger than the stream's frames is not decoded: its size would
                // decide the memory taken, not the file's frame size.
                const QString error =
                    decodeJpegToRgb(QByteArray::fromRawData(reinterpret_cast<const char *>(p), chunk.size), w, h,
                                    rgb, FWidth + jpegSizeSlack, height + jpegSizeSlack);
                if (!error.isEmpty()) {
                    Error = text("STRING_CONST.0037");
                    target.damaged = true;
                    break;
                }
                for (int32_t y = 0; y < std::min(h, height); ++y) {
                    auto *line = reinterpret_cast<uint32_t *>(image.scanLine(y));
                    const auto *src = reinterpret_cast<const uint8_t *>(rgb.constData()) + int64_t(y) * w * 3;
                    for (int32_t x = 0; x < std::min(w, width); ++x)
                        line[x] = 0xFF000000u | uint32_t(src[3 * x]) << 16 | uint32_t(src[3 * x + 1]) << 8 |
                                  src[3 * x + 2];
                }
            } else {
                const int32_t bpp = FBitCount / 8;
                const qsizetype stride = (qsizetype(FWidth) * bpp + 3) & ~qsizetype(3);
                for (int32_t y = 0; y < height; ++y) {
                    const qsizetype rowStart = y * stride;
                    if (rowStart + qsizetype(width) * bpp > chunk.size)
                        break;
                    auto *line = reinterpret_cast<uint32_t *>(image.scanLine(targetRow(y)));
                    const uint8_t *src = p + rowStart;
                    for (int32_t x = 0; x < width; ++x) {
                        uint8_t r, g, b;
                        if (bpp == 2) {
                            const uint8_t L = src[2 * x];
                            const uint8_t H = src[2 * x + 1];
                            b = uint8_t(L << 3);
                            g = uint8_t(((L >> 5) << 3) | (H << 6));
                            r = uint8_t((H & 0x7C) << 1);
                        } else {
                            b = src[bpp * x];
                            g = src[bpp * x + 1];
                            r = src[bpp * x + 2];
                        }
                        line[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
                    }
                }
            }
        }
        picture.palette = FRGBTable;
        if (!target.store(picture, true, Error))
            break;
    }
}

void TAVI::decodeWithCodec(QFile &file, TPicture &picture, TFrameTarget &target, QString &Error)
{
    TVideoDecoder decoder;
    TVideoStreamFormat format;
    format.compression = FCompression;
    format.width = FWidth;
    format.height = FHeight;
    format.bottomUp = FBottomUp;
    format.bitCount = FBitCount;
    format.extraData = FExtraData;
    if (!decoder.open(format)) {
        Error = cannotLoadCodecText(FCompression);
        return;
    }
    // A picture goes to the place of the frame that made it. The decoder gives each picture out
    // with the place of the frame whose data it was decoding then; a decoder that holds pictures
    // back to reorder them gives them out as many frames late as it says. A place that gets no
    // picture (an empty chunk, a frame coded as unchanged, one the codec drops) shows the picture
    // before it, as a player shows it; places before the first picture stay as they are.
    std::vector<int64_t> sentPlaces; // of the frames given to the decoder, in order
    int64_t lastIndex = -1; // in sentPlaces, of the frame the last picture came out with
    bool havePicture = false;
    const auto readError = [&]() {
        int32_t w = 0;
        int32_t h = 0;
        if (decoder.refusedPictureSize(w, h))
            return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.aviPictureTooLarge"),
                                        {QString::number(w), QString::number(h), QString::number(FWidth),
                                         QString::number(FHeight)});
        // Data the decoder refuses: the file is damaged there.
        target.damaged = true;
        return text("STRING_CONST.0037");
    };
    // The places before place take the picture before (the frames stay as they are without one).
    const auto repeatUpTo = [&](int64_t place) {
        while (target.done < place && target.done < target.count)
            if (!target.store(picture, havePicture, Error) || target.stopped)
                return false;
        return true;
    };
    // Takes the pictures the decoder has ready into their places; false to stop.
    const auto takePictures = [&]() {
        for (;;) {
            const TVideoDecoder::TReceiveResult result = decoder.receive();
            if (result == TVideoDecoder::vrNone || result == TVideoDecoder::vrEnd)
                return true;
            if (result == TVideoDecoder::vrError) {
                Error = readError();
                return false;
            }
            const int64_t stamp = decoder.place();
            const auto sent = std::lower_bound(sentPlaces.begin(), sentPlaces.end(), stamp);
            // Pictures given out at the end come in the order of the frames.
            const int64_t index = stamp >= 0 && sent != sentPlaces.end() && *sent == stamp
                                      ? int64_t(sent - sentPlaces.begin())
                                      : lastIndex + 1;
            lastIndex = index;
            const int64_t from = index - int64_t(decoder.reorderDelay());
            const int64_t place = std::max<int64_t>(
                from >= 0 && from < int64_t(sentPlaces.size()) ? sentPlaces[size_t(from)] : target.done, target.done);
            if (place >= target.count)
                continue; // a picture past the frames asked for
            if (!repeatUpTo(place))
                return false;
            if (decoder.paletted()) {
                picture.makeIndexed();
                decoder.copyIndices(picture.indices.data(), picture.width, picture.width, picture.height);
                const uint32_t *argb = decoder.palette();
                for (size_t e = 0; e < 256; ++e)
                    picture.palette[e] = TRGBTableEntry{uint8_t(argb[e] >> 16), uint8_t(argb[e] >> 8), uint8_t(argb[e]), 0};
            } else {
                if (!picture.makeTrueColour()) {
                    Error = text("STRING_CONST.0016");
                    return false;
                }
                if (!decoder.convertToBgra(picture.image.bits(), picture.image.bytesPerLine(), picture.width,
                                           picture.height)) {
                    Error = text("STRING_CONST.0037");
                    return false;
                }
            }
            havePicture = true;
            if (!target.store(picture, true, Error) || target.stopped)
                return false;
        }
    };
    // The format's palette goes with the first frame, a changed one with the next.
    bool paletteChanged = true;
    uint32_t argb[256];
    QByteArray data;
    bool go = true;
    int64_t places = 0; // frame chunks walked
    bool damaged = false;
    // Frames past the range are fed too until its last picture came out.
    for (const TFrameChunk &fileChunk : FChunks) {
        if (!go || target.done >= target.count)
            break;
        TFrameChunk chunk = fileChunk;
        if (!readChunk(file, chunk, data)) {
            Error = text("STRING_CONST.0037");
            return;
        }
        if (chunk.damaged) {
            damaged = true;
            break;
        }
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
        if (chunk.palette) {
            applyPaletteChange(p, chunk.size);
            paletteChanged = true;
            continue;
        }
        const int64_t place = places++;
        if (chunk.size == 0)
            continue;
        const uint32_t *palette = nullptr;
        if (paletteChanged) {
            for (size_t e = 0; e < 256; ++e)
                argb[e] = 0xFF000000u | uint32_t(FRGBTable[e].red) << 16 | uint32_t(FRGBTable[e].green) << 8 |
                          FRGBTable[e].blue;
            palette = argb;
            paletteChanged = false;
        }
        sentPlaces.push_back(place);
        if (!decoder.send(p, chunk.size, palette, place)) {
            // Data the decoder cannot take before its first picture (a stream cut before its key
            // frame, a frame header before the stream's settings) gives that place no picture.
            int32_t w = 0;
            int32_t h = 0;
            if (!havePicture && lastIndex < 0 && !decoder.refusedPictureSize(w, h))
                continue;
            Error = readError();
            return;
        }
        go = takePictures();
    }
    if (!go || !Error.isEmpty() || target.stopped)
        return;
    // The pictures of the frames before a damaged chunk come out too.
    if (target.done < target.count) {
        if (!decoder.sendEnd()) {
            Error = readError();
            return;
        }
        if (!takePictures())
            return;
    }
    // A decoder that made no picture of any frame read nothing: blank frames are no animation.
    if (!havePicture && target.count > 0) {
        Error = readError();
        return;
    }
    if (!repeatUpTo(places))
        return;
    if (damaged) {
        Error = text("STRING_CONST.0037");
        target.damaged = true;
    }
}

// --- TAVI: writing --------------------------------------------------------------------------------

void TAVI::computeTiming(const TDelays &delays, int32_t firstFrame, int32_t lastFrame)
{
    FFramesToProcessCount = lastFrame - firstFrame + 1;
    FDelays.assign(delays.size(), 0);
    const auto delayOf = [&delays](int32_t f) { return f >= 0 && size_t(f) < delays.size() ? int32_t(delays[size_t(f)]) : 0; };
    int32_t minDelay = 65535;
    for (int32_t f = firstFrame; f <= lastFrame; ++f) {
        const int32_t rounded = delayOf(f) - delayOf(f) % 20;
        if (size_t(f) < FDelays.size() && f >= 0)
            FDelays[size_t(f)] = uint16_t(rounded);
        minDelay = std::min(minDelay, rounded);
    }
    for (int32_t f = firstFrame; f <= lastFrame; ++f) {
        const int32_t g = searchGreatestCommonDivisor(minDelay, delayOf(f));
        if (g < minDelay)
            minDelay = g;
    }
    if (minDelay > 1000)
        minDelay = searchGreatestCommonDivisor(1000, minDelay);
    if (minDelay < 20)
        minDelay = 20;
    FMinDelay = uint16_t(minDelay);
    FMaxFPS = std::max(1000 / int32_t(FMinDelay), 1);
}

QString TAVI::prepareWrite(const QString &filename, const TDelays &delays, int32_t firstFrame, int32_t lastFrame,
                           TRectangle area, TAVICompressOptions &AviCompressOptions, bool &AviCompressOptionsDefined,
                           bool expandDelayForAVI)
{
    FNumWrittenAVIFrames = 0;
    FIndex.clear();
    FMaxChunkSize = 0;
    FEncoder.reset();
    FExpandDelayForAVI = expandDelayForAVI;
    FAreaToWrite = area;
    computeTiming(delays, firstFrame, lastFrame);
    if (area.width <= 0 || area.height <= 0 || area.width > TFrame::maxFrameSize || area.height > TFrame::maxFrameSize)
        return getAviErrorText(AVIERR_BADPARAM);
    // The options are settled before anything is written, so that Cancel leaves the old file.
    FAviCompressOptions = AviCompressOptions;
    FAviCompressOptions.fccType = TAVICompressOptions::fccVideo;
    if (!AviCompressOptionsDefined && compressionDialog()) {
        const std::vector<TVideoEncoderChoice> choices = aviCompressionChoices(area.width, area.height, FMaxFPS);
        if (compressionDialog()(FAviCompressOptions, choices) != mrOk)
            return getAviErrorText(AVIERR_USERABORT);
    }
    AviCompressOptions = FAviCompressOptions;
    const uint32_t handler = FAviCompressOptions.fccHandler;
    if (handler == TAVICompressOptions::fccUncompressed || handler == BI_RGB) {
        FWriteKind = awRaw;
    } else if (sameVideoCodec(handler, TAVICompressOptions::fccMotionJpeg)) {
        FWriteKind = awMotionJpeg;
    } else {
        FWriteKind = awCodec;
        // The values the choice holds, as the codec takes them.
        const TAVICompressOptions &o = FAviCompressOptions;
        TVideoEncoderSettings settings;
        settings.fourCC = handler;
        settings.width = area.width;
        settings.height = area.height;
        settings.framesPerSecond = FMaxFPS;
        settings.quality = aviQuality(o);
        if ((o.dwFlags & TAVICompressOptions::AVICOMPRESSF_KEYFRAMES) && o.dwKeyFrameEvery <= maxKeyFrameEvery)
            settings.keyFrameEvery = int32_t(o.dwKeyFrameEvery);
        if (o.dwFlags & TAVICompressOptions::AVICOMPRESSF_DATARATE)
            settings.bytesPerSecond = o.dwBytesPerSecond;
        if (!TVideoEncoder::canEncode(handler))
            return getAviErrorText(AVIERR_NOCOMPRESSOR);
        FEncoder = std::make_unique<TVideoEncoder>();
        if (!FEncoder->open(settings)) {
            FEncoder.reset();
            return getAviErrorText(AVIERR_UNSUPPORTED);
        }
    }
    if (!FFrameDIB.Resize(area.width, area.height) || !FFrameDIB.IsValid())
        return text("STRING_CONST.0016");
    postProgress(aviProgressId(), 1);
    FFile = std::make_unique<QSaveFile>(filename);
    if (!FFile->open(QIODevice::WriteOnly))
        return getAviErrorText(AVIERR_FILEOPEN);
    // The headers are written again with the totals when the file is finished.
    const QByteArray placeholder(headers(0, 0).size(), '\0');
    if (FFile->write(placeholder) != placeholder.size())
        return getAviErrorText(AVIERR_FILEWRITE);
    FMoviStart = placeholder.size() - 4;
    return QString();
}

QString TAVI::writeChunk(const QByteArray &id, const QByteArray &data, bool key)
{
    const qint64 chunkBytes = 8 + data.size() + (data.size() & 1);
    // Room for this chunk, the index with its entry and the index header.
    if (FFile->pos() + chunkBytes + FIndex.size() + 16 + 8 >= maxFileSize)
        return text("STRING_CONST.fileio.error.aviTooLarge");
    const qint64 offset = FFile->pos() - FMoviStart;
    QByteArray chunk = id;
    put32(chunk, uint32_t(data.size()));
    chunk += data;
    if (data.size() & 1)
        chunk.append('\0');
    if (FFile->write(chunk) != chunk.size())
        return getAviErrorText(AVIERR_FILEWRITE);
    FIndex += id;
    put32(FIndex, key ? 0x10 : 0); // a key frame
    put32(FIndex, uint32_t(offset));
    put32(FIndex, uint32_t(data.size()));
    FMaxChunkSize = std::max(FMaxChunkSize, uint32_t(data.size()));
    ++FNumWrittenAVIFrames;
    return QString();
}

QString TAVI::writePackets(const std::vector<TVideoEncoder::TPacket> &packets)
{
    for (const TVideoEncoder::TPacket &packet : packets) {
        const QString error = writeChunk(QByteArrayLiteral("00dc"), packet.data, packet.key);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString TAVI::writeFrame(const TBaseBitmap &bitmap, int32_t frameIndex)
{
    if (!FFile)
        return getAviErrorText(AVIERR_FILEWRITE);
    const int32_t w = FAreaToWrite.width;
    const int32_t h = FAreaToWrite.height;
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        bitmap.getPixels(FAreaToWrite.left, FAreaToWrite.top + y, w, row.data());
        uint8_t *dib = FFrameDIB.ScanLine(h - y - 1);
        for (int32_t x = 0; x < w; ++x) {
            dib[3 * x] = uint8_t(row[size_t(x)]);
            dib[3 * x + 1] = uint8_t(row[size_t(x)] >> 8);
            dib[3 * x + 2] = uint8_t(row[size_t(x)] >> 16);
        }
    }
    int32_t copies = 1;
    if (FExpandDelayForAVI && frameIndex >= 0 && size_t(frameIndex) < FDelays.size())
        copies = std::max(int32_t(std::nearbyint(double(FDelays[size_t(frameIndex)]) / 1000.0 * FMaxFPS)), 1);
    if (FWriteKind == awCodec) {
        // Each copy is a picture of its own to the codec: its frames may depend on the one before.
        const int64_t stride = -FFrameDIB.RowBytes();
        std::vector<TVideoEncoder::TPacket> packets;
        for (int32_t c = 0; c < copies; ++c) {
            packets.clear();
            if (!FEncoder->encode(FFrameDIB.ScanLine(h - 1), stride, packets))
                return getAviErrorText(AVIERR_COMPRESSOR);
            const QString error = writePackets(packets);
            if (!error.isEmpty())
                return error;
        }
    } else {
        QByteArray data;
        const bool jpeg = FWriteKind == awMotionJpeg;
        if (jpeg) {
            QByteArray rgb(qsizetype(w) * h * 3, '\0');
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t *dib = FFrameDIB.ScanLine(h - y - 1);
                auto *out = reinterpret_cast<uint8_t *>(rgb.data()) + int64_t(y) * w * 3;
                for (int32_t x = 0; x < w; ++x) {
                    out[3 * x] = dib[3 * x + 2];
                    out[3 * x + 1] = dib[3 * x + 1];
                    out[3 * x + 2] = dib[3 * x];
                }
            }
            const int32_t quality = std::clamp(aviQuality(FAviCompressOptions) / 100, 1, 100);
            // The JPEG code reports under its own id: its job ends with the picture.
            const TProgressScope jpegJob(jpgProgressId());
            const QString error = encodeJpegFromRgb(reinterpret_cast<const uint8_t *>(rgb.constData()), w, h,
                                                    quality, false, data);
            if (!error.isEmpty())
                return getAviErrorText(AVIERR_COMPRESSOR);
        } else {
            data = QByteArray(reinterpret_cast<const char *>(FFrameDIB.BmpPtr()), qsizetype(FFrameDIB.ImageBytes()));
        }
        const QByteArray id = jpeg ? QByteArrayLiteral("00dc") : QByteArrayLiteral("00db");
        for (int32_t c = 0; c < copies; ++c) {
            const QString error = writeChunk(id, data, true);
            if (!error.isEmpty())
                return error;
        }
    }
    postProgressCount(aviProgressId(), frameIndex, FFramesToProcessCount);
    return QString();
}

QByteArray TAVI::headers(qint64 moviEnd, qint64 indexBytes) const
{
    // What the stream format says: the kind of frames and their size.
    uint32_t compression = BI_RGB;
    uint32_t handler = TAVICompressOptions::fccUncompressed;
    uint16_t bitCount = 24;
    // The true width: raw rows are padded to 4 bytes, never widened by pixels.
    uint32_t width = uint32_t(FFrameDIB.OWidth());
    uint32_t height = uint32_t(FFrameDIB.Height());
    uint32_t imageBytes = uint32_t(FFrameDIB.ImageBytes());
    QByteArray extra;
    if (FWriteKind == awMotionJpeg) {
        compression = handler = TAVICompressOptions::fccMotionJpeg;
    } else if (FWriteKind == awCodec && FEncoder) {
        compression = handler = FEncoder->fourCC();
        bitCount = FEncoder->bitCount();
        width = uint32_t(FEncoder->codedWidth());
        height = uint32_t(FEncoder->codedHeight());
        imageBytes = uint32_t((uint64_t(width) * height * bitCount + 7) / 8);
        extra = FEncoder->extraData();
    }
    const uint32_t strfBytes = uint32_t(40 + extra.size());
    const uint32_t strfChunk = 8 + strfBytes + (strfBytes & 1);
    const uint32_t rate = uint32_t(FMaxFPS);
    QByteArray head("RIFF");
    put32(head, uint32_t(std::max<qint64>(moviEnd + indexBytes - 8, 0)));
    head += "AVI LIST";
    put32(head, 4 + 64 + 12 + 64 + strfChunk);
    head += "hdrlavih";
    put32(head, 56);
    put32(head, 1000000u / std::max(rate, 1u));
    put32(head, FMaxChunkSize * rate);
    put32(head, 0);
    put32(head, 0x10); // has an index
    put32(head, uint32_t(FNumWrittenAVIFrames));
    put32(head, 0);
    put32(head, 1);
    put32(head, FMaxChunkSize);
    put32(head, width);
    put32(head, height);
    head.append(16, '\0');
    head += "LIST";
    put32(head, 4 + 64 + strfChunk);
    head += "strlstrh";
    put32(head, 56);
    head += "vids";
    put32(head, handler);
    put32(head, 0x10000); // palette changes may follow
    put32(head, 0);       // priority, language
    put32(head, 0);       // initial frames
    put32(head, 1);       // scale
    put32(head, rate);
    put32(head, 0);
    put32(head, uint32_t(FNumWrittenAVIFrames));
    put32(head, FMaxChunkSize);
    put32(head, 0xFFFFFFFFu); // default quality
    put32(head, 0);
    put16(head, 0);
    put16(head, 0);
    put16(head, uint16_t(FAreaToWrite.width));
    put16(head, uint16_t(FAreaToWrite.height));
    head += "strf";
    put32(head, strfBytes);
    put32(head, strfBytes);
    put32(head, width);
    put32(head, height);
    put16(head, 1);
    put16(head, bitCount);
    put32(head, compression);
    put32(head, imageBytes);
    head.append(16, '\0');
    head += extra;
    if (strfBytes & 1)
        head.append('\0');
    head += "LIST";
    put32(head, uint32_t(std::max<qint64>(moviEnd - FMoviStart, 0)));
    head += "movi";
    return head;
}

QString TAVI::finalizeWrite(bool success)
{
    QString error;
    if (FFile) {
        if (success && FEncoder) {
            // What the codec still holds.
            std::vector<TVideoEncoder::TPacket> packets;
            error = FEncoder->finish(packets) ? writePackets(packets) : getAviErrorText(AVIERR_COMPRESSOR);
            success = error.isEmpty();
        }
        if (success) {
            const qint64 moviEnd = FFile->pos();
            QByteArray index("idx1");
            put32(index, uint32_t(FIndex.size()));
            index += FIndex;
            const QByteArray head = headers(moviEnd, index.size());
            // A codec that changed the size of its settings while writing would leave the frames
            // where the headers do not point.
            if (head.size() != FMoviStart + 4)
                error = getAviErrorText(AVIERR_INTERNAL);
            else if (FFile->write(index) != index.size() || !FFile->seek(0) || FFile->write(head) != head.size() ||
                !commitSaveFile(*FFile))
                error = getAviErrorText(AVIERR_FILEWRITE);
            if (!error.isEmpty())
                FFile->cancelWriting();
        } else {
            FFile->cancelWriting();
        }
        FFile.reset();
    }
    FEncoder.reset();
    postProgress(aviProgressId(), -1);
    return error;
}

// --- TAnimationFileAccessorAvi --------------------------------------------------------------------

QString TAnimationFileAccessorAvi::getFileInfo(const QString &name)
{
    TAVI avi;
    QString error;
    avi.getInfo(name, FNumberOfFrames, FDelay, FWidth, FHeight, error);
    if (error.isEmpty()) {
        FNumberOfFrames = std::min(FNumberOfFrames, maxFrameNumberExclusive - 1);
        // Indexed frames keep their colours: no reduction to ask for.
        FColorBitDepth = avi.indexedFrames() ? 8 : 24;
    }
    return error;
}

QString TAnimationFileAccessorAvi::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                              TPlaneTypeSet planeTypes)
{
    QString error = getFileInfo(filename);
    if (!error.isEmpty())
        return error;
    error = checkFrameRange(FNumberOfFrames, maxFrameNumberExclusive - 1);
    if (!error.isEmpty())
        return error;
    const int32_t n = FFramesToProcess != 0 ? FFramesToProcess : FNumberOfFrames;
    TFrameContainer *container = planeTypes.contains(fctIndexedColor) ||
                                         (planeTypes.isEmpty() && framePlanes.contains(fctIndexedColor))
                                     ? framePlanes.getPlane(fctIndexedColor)
                                     : framePlanes.getPlane(fctAlpha);
    if (!container)
        return QString();
    const TFrameArray frames = container->getAsArray();
    if (FQuantizeUseColorTable)
        for (int32_t f = FFirstFrame + 1; f <= FFirstFrame + n && size_t(f) < frames.size(); ++f)
            if (frames[size_t(f)])
                frames[size_t(f)]->setPalette(&FQuantizeColorTable, fpsOverrideBackup);
    TDelays scratch{};
    TAVI avi;
    avi.processFrames(filename, FFirstFrame + 1, FFirstFrame + n, frames, FProject ? FProject->delays : scratch,
                      FQuantizeDither, FQuantizeColorCount, FQuantizeUseColorTable, error);
    // Of a colour file and an alpha plane file, the frames both gave whole.
    noteFramesRead(avi.framesRead(), avi.readShortfall());
    return error;
}

QString TAnimationFileAccessorAvi::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                               TPlaneTypeSet planeTypes)
{
    TAVICompressOptions options = FProject ? FProject->AviCompressOptions : TAVICompressOptions{};
    bool optionsDefined = FProject && FProject->AviCompressOptionsDefined;
    const bool expand = FProject && FProject->projectSettings() && FProject->projectSettings()->expandDelayForAVI();
    const int32_t n = getFrameCountToProcess(framePlanes);
    const TFrameContainerType type =
        planeTypes.contains(fctIndexedColor) || (planeTypes.isEmpty() && framePlanes.contains(fctIndexedColor))
            ? fctIndexedColor
            : fctAlpha;
    if (!framePlanes.contains(type) || n <= 0)
        return TAVI::getAviErrorText(aviError(115));
    TAVI avi;
    QString error = avi.prepareWrite(filename, getFrameDelays(), FFirstFrame + 1, FFirstFrame + n,
                                     TRectangle::fromValues(framePlanes.width(), framePlanes.height()),
                                     options, optionsDefined, expand);
    for (int32_t f = FFirstFrame + 1; error.isEmpty() && f <= FFirstFrame + n; ++f) {
        if (f > framePlanes.getFrameCount())
            break;
        TIndexedBitmapSimpleTransparency adapter(*framePlanes.getFrame(type, f), -1);
        error = avi.writeFrame(adapter, f);
    }
    const QString finalError = avi.finalizeWrite(error.isEmpty());
    if (error.isEmpty())
        error = finalError;
    // The choice counts once a file was written with it.
    if (error.isEmpty() && FProject) {
        FProject->AviCompressOptions = options;
        FProject->AviCompressOptionsDefined = true;
    }
    return error;
}

QString TAnimationFileAccessorAvi::writeFlattenedAnimationTrueColor()
{
    if (!FProject)
        return text("STRING_CONST.error.noLayersToProcess");
    TAVICompressOptions options = FProject ? FProject->AviCompressOptions : TAVICompressOptions{};
    bool optionsDefined = FProject && FProject->AviCompressOptionsDefined;
    const bool expand = FProject->projectSettings() && FProject->projectSettings()->expandDelayForAVI();
    const int32_t n = FFramesToProcess > 0 ? FFramesToProcess : FProject->getFrameCount();
    const TPoint size = getExportSize(TPoint{FProject->getWidth(false), FProject->getHeight(false)});
    TBaseBitmap bitmap;
    if (!bitmap.resize(size.x, size.y, true))
        return text("STRING_CONST.000D");
    TAVI avi;
    QString error = avi.prepareWrite(getPlaneFilename(fctIndexedColor, QString()), getFrameDelays(), FFirstFrame + 1,
                                     FFirstFrame + n, TRectangle::fromValues(size.x, size.y),
                                     options, optionsDefined, expand);
    for (int32_t f = FFirstFrame + 1; error.isEmpty() && f <= FFirstFrame + n; ++f) {
        bitmap.resize(size.x, size.y, true);
        flattenFrameToBitmap(f, bitmap);
        error = avi.writeFrame(bitmap, f);
    }
    const QString finalError = avi.finalizeWrite(error.isEmpty());
    if (error.isEmpty())
        error = finalError;
    if (error.isEmpty()) {
        // The flattened file holds no alpha plane: an old one of that name would no longer
        // belong to it. A cancelled or failed write leaves both files as they were.
        removeStaleFile(getPlaneFilename(fctAlpha, QString()));
        FProject->AviCompressOptions = options;
        FProject->AviCompressOptionsDefined = true;
    }
    return error;
}

QString TAnimationFileAccessorAvi::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.avi");
}
