#pragma once

#include "core/Rectangle.h"
#include "fileio/AnimationFileAccessor.h"
#include "platform/VideoCodec.h"
#include "project/AviCompressOptions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFile;
class QSaveFile;
class TBaseBitmap;
class TProject;

// The compression dialog, registered by the window layer: offers the choices, answers mrOk with
// the options filled, or another result for Cancel. Without one, the project's options are
// written without asking (uncompressed frames for a new project).
using TAviCompressionDialog =
    std::function<int32_t(TAVICompressOptions &options, const std::vector<TVideoEncoderChoice> &choices)>;
void registerAviCompressionDialog(TAviCompressionDialog dialog);
// What a picture of this size at this rate can be written as: uncompressed, Motion JPEG (both
// ours), then the installed codecs AVI files carry.
std::vector<TVideoEncoderChoice> aviCompressionChoices(int32_t width, int32_t height, int32_t framesPerSecond);

// A 24-bit bottom-up frame buffer with its bitmap info header in one block: the width is rounded
// up to a multiple of 4 pixels, the header keeps the width asked for.
class TDIB24 {
public:
    TDIB24();
    bool Resize(int32_t Width, int32_t Height);
    uint8_t *ScanLine(int32_t y) { return FBmp.data() + 44 + int64_t(y) * RowBytes(); }
    const uint8_t *ScanLine(int32_t y) const { return FBmp.data() + 44 + int64_t(y) * RowBytes(); }
    // Bytes of one stored row: the true width's pixels padded to 4 bytes, as DIB rows are.
    int64_t RowBytes() const { return (int64_t(FOWidth) * 3 + 3) & ~int64_t(3); }
    int64_t ImageBytes() const { return RowBytes() * FHeight; }
    const uint8_t *BmpPtr() const { return FBmp.data() + 44; }
    const uint8_t *BitmapInfo() const { return FBmp.data(); }
    int32_t Width() const { return FWidth; }
    int32_t OWidth() const { return FOWidth; }
    int32_t Height() const { return FHeight; }
    bool IsValid() const { return FIsValid; }

private:
    std::vector<uint8_t> FBmp;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FOWidth = 0;
    bool FIsValid = false;
};

// Our own AVI reader and writer (RIFF "AVI " with the OpenDML "AVIX" continuation parts).
// Reads the first video stream: 8 bits with a palette and palette changes, RLE8, 5-5-5, 24 and
// 32 bits and Motion JPEG itself, every other compression through the installed codec its code
// names. Writes 24-bit raw or Motion JPEG frames, or frames of an installed codec, with an
// "idx1" index, through a temporary file that replaces the target only when complete, and
// refuses files of 1 GiB.
//
// Reading never holds the file: the headers and the list of frame chunks are read first, then
// each frame's chunk (no more of it than a frame of the stream's size can use) as it is decoded.
// getInfo refuses a file whose frames, with the decoding buffers, would need more memory than the
// system can give, before anything is allocated.
class TAVI {
public:
    static constexpr int64_t maxFileSize = int64_t(1) << 30;
    // Frames past the delay table's last frame number are never loaded, so they are not listed.
    static constexpr int32_t maxListedFrames = int32_t(std::tuple_size_v<TDelays>) - 1;
    // Chunk headers walked at most: a file of empty chunks cannot keep the reader busy for ever.
    static constexpr int64_t maxChunkHeaders = int64_t(1) << 22;
    // One frame's worth of decoding buffers (conversion picture, reduction, decoded Motion JPEG
    // rows, the chunk) in frames of one byte a pixel, for the memory check.
    static constexpr int64_t workingFrameCopies = 16;
    // The codec's part of a stream format read at most (a palette, codec settings).
    static constexpr qint64 maxExtraDataSize = qint64(1) << 20;

    TAVI();
    ~TAVI();

    // 0 gives ""; AVIERR codes ($80044000 + n) their texts.
    static QString getAviErrorText(uint32_t code);
    void getInfo(const QString &name, int32_t &NumFrames, int32_t &Delay, int32_t &Width, int32_t &Height,
                 QString &Error);
    void processFrames(const QString &name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &DFrames,
                       TDelays &Delays, bool quantizeDither, int32_t quantizeColorCount, bool quantizeUseColorTable,
                       QString &Error);

    // The timing of the frames firstFrame..lastFrame of delays (milliseconds).
    void computeTiming(const TDelays &delays, int32_t firstFrame, int32_t lastFrame);
    QString prepareWrite(const QString &filename, const TDelays &delays, int32_t firstFrame, int32_t lastFrame,
                         TRectangle area, TAVICompressOptions &AviCompressOptions, bool &AviCompressOptionsDefined,
                         bool expandDelayForAVI);
    QString writeFrame(const TBaseBitmap &bitmap, int32_t frameIndex);
    // Ends the write: with success the file replaces the target, else the target stays.
    QString finalizeWrite(bool success);

    uint16_t minDelay() const { return FMinDelay; }
    int32_t maxFPS() const { return FMaxFPS; }
    int32_t writtenFrames() const { return FNumWrittenAVIFrames; }
    // After processFrames: the frames of the range it filled, from the first (the ones before a
    // fault or a stop that ended the read), and why it ended before the range was whole.
    int32_t framesRead() const { return FFramesRead; }
    TAnimationFileAccessor::TReadShortfall readShortfall() const { return FReadShortfall; }
    // What the last getInfo read.
    // The frames come as colour indices with a palette, which reading keeps as they are.
    bool indexedFrames() const;
    uint32_t rate() const { return FRate; }
    uint32_t scale() const { return FScale; }

private:
    struct TFrameChunk {
        qint64 offset = 0; // of the data in the file
        qint64 size = 0;
        bool palette = false; // a palette change
        // The chunk's size runs past the end of its list or of the file; readChunk tells whether
        // that cost it bytes decoding uses.
        bool cut = false;
        bool damaged = false;
    };
    // The picture in hand and where it goes.
    struct TPicture;
    struct TFrameTarget;
    bool parse(const QString &name, QString &Error);
    // The most bytes of a frame chunk that decoding a frame of the stream's size can use.
    qint64 frameChunkReadLimit() const;
    // The chunk's data (what decoding can use of it) into data; false when the file fails. A cut
    // chunk that lacks bytes decoding would use is marked damaged.
    bool readChunk(QFile &file, TFrameChunk &chunk, QByteArray &data) const;
    void applyPaletteChange(const uint8_t *p, qint64 size);
    // The frames through our own decoders, or through the installed codec the stream names.
    void decodeOwn(QFile &file, TPicture &picture, TFrameTarget &target, QString &Error);
    void decodeWithCodec(QFile &file, TPicture &picture, TFrameTarget &target, QString &Error);
    // One chunk of the stream with its index entry.
    QString writeChunk(const QByteArray &id, const QByteArray &data, bool key);
    QString writePackets(const std::vector<TVideoEncoder::TPacket> &packets);
    // The file's headers up to the frames, with the totals so far.
    QByteArray headers(qint64 moviEnd, qint64 indexBytes) const;

    // reading
    std::vector<TFrameChunk> FChunks;
    int32_t FFrameCount = 0;
    uint32_t FRate = 0;
    uint32_t FScale = 0;
    int32_t FWidth = 0;        // of the stored rows (the format's biWidth)
    int32_t FPictureWidth = 0; // what the frames show; see parse
    int32_t FHeight = 0;
    int32_t FPictureHeight = 0;
    bool FBottomUp = true;
    uint16_t FBitCount = 0;
    uint32_t FCompression = 0;
    bool FUseCodec = false;   // an installed codec decodes the frames
    QByteArray FExtraData;    // the stream format's bytes after its header
    TRGBTable8 FRGBTable{};
    int32_t FSugBufSize = 0;
    int32_t FFramesRead = 0;
    TAnimationFileAccessor::TReadShortfall FReadShortfall = TAnimationFileAccessor::rsNone;

    // writing
    enum TWriteKind : uint8_t { awRaw, awMotionJpeg, awCodec };
    TWriteKind FWriteKind = awRaw;
    std::unique_ptr<TVideoEncoder> FEncoder; // for awCodec
    std::unique_ptr<QSaveFile> FFile;
    TDIB24 FFrameDIB;
    TAVICompressOptions FAviCompressOptions;
    TRectangle FAreaToWrite;
    int32_t FFramesToProcessCount = 0;
    uint16_t FMinDelay = 20;
    std::vector<uint16_t> FDelays;
    int32_t FMaxFPS = 0;
    int32_t FNumWrittenAVIFrames = 0;
    bool FExpandDelayForAVI = false;
    qint64 FMoviStart = 0;
    QByteArray FIndex;
    uint32_t FMaxChunkSize = 0;
};

class TAnimationFileAccessorAvi : public TAnimationFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes,
                                 TPlaneTypeSet planeTypes) override
    {
        return writePlanes(filename, framePlanes, planeTypes);
    }
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString writeFlattenedAnimationTrueColor() override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("avi"); }
    QString getFileTypeId() const override { return QStringLiteral("avi"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool isWriteTrueColorSupported() const override { return true; }
    bool isAppendingSupported() const override { return true; }
    bool isAreaSaveSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

private:
    int32_t FDelay = 0;
};

int32_t aviProgressId();
