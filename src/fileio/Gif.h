#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/PlaneTypes.h"

class QIODevice;

// GIF87a/GIF89a reader with its own LZW decoder. Frames come as the frame container hands them
// out (entry 0 unused); every image is composed onto the frames in screen size, so frame n shows
// the picture after image n. Delays are stored in milliseconds.
//
// Damaged input ends with an error text (empty = success); frames finished before keep their
// pixels. Nothing here is sized by a header value before it is checked: the screen is at most
// TFrame::maxFrameSize pixels wide and high, image rectangles are clipped to it, and the number
// of images is bounded by the bytes present.
class TGIF {
public:
    TGIF();
    ~TGIF();
    TGIF(const TGIF &) = delete;
    TGIF &operator=(const TGIF &) = delete;

    // Frame count, screen size and the transparent index shared by every graphic control block
    // (-1 when none or when they disagree).
    void getInfo(const QString &Name, int32_t &NumFrames, int32_t &Width, int32_t &Height,
                 int32_t &TransparentColor, QString &error);
    // Decodes the images into frames[StartFrame] onwards, at most up to frames[MaxFrame] (and
    // never past the end of the array), resizing each to the screen; Delays[frame] receives each
    // image's delay where the table reaches. getInfo must have run on this object before.
    void processFrames(const QString &Name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &frames,
                       std::vector<int32_t> &Delays, QString &error);

    // The same on a file's bytes held in memory; Name only names the file in messages.
    void getInfoFromData(const QByteArray &data, int32_t &NumFrames, int32_t &Width, int32_t &Height,
                         int32_t &TransparentColor, QString &error);
    void processFramesFromData(const QByteArray &data, int32_t StartFrame, int32_t MaxFrame,
                               const TFrameArray &frames, std::vector<int32_t> &Delays, QString &error);

    // The repeat count of the loop block found by the last getInfo; -1 without one.
    int32_t loopCount() const { return FLoopCount; }
    // How many frames from StartFrame on the last processFrames drew an image into (a damaged
    // last one included); the frames after them were not touched.
    int32_t framesReached() const { return FFramesReached; }

private:
    struct TCursor;
    struct TLzwTables;
    struct TGraphicControl;

    bool readScreen(TCursor &in, QString &error);
    bool readExtension(TCursor &in, TGraphicControl &control);
    // LZW data of a width x height image into target: its top-left clipW x clipH pixels.
    bool decodeImageData(TCursor &in, int32_t width, int32_t height, bool interlaced, int32_t clipW,
                         int32_t clipH, uint8_t *target, QString &error);
    bool readFileData(const QString &Name, QByteArray &data, QString &error);

    int32_t FNumFrames = 0;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    bool FIsGlobalColorTable = false;
    uint8_t FBGColor = 0;
    int32_t FGTableSize = 0;
    int32_t FLoopCount = -1;
    int32_t FFramesReached = 0;
    TRGBTable8 FRGBTable{};
    QString FName;
    std::unique_ptr<TLzwTables> alphabet;
};

// GIF89a writer with its own LZW encoder: one image or an animation of frames of one size.
class TGIFAnimExport {
public:
    TGIFAnimExport();
    ~TGIFAnimExport();
    TGIFAnimExport(const TGIFAnimExport &) = delete;
    TGIFAnimExport &operator=(const TGIFAnimExport &) = delete;

    // Writes frames[StartFrame]..frames[endFrame] (all of the first one's size) to name through a
    // temporary file that replaces name only when everything was written, so a failed save leaves
    // an existing file as it was. Delays in milliseconds by frame number (missing entries 0).
    // Returns the error text, empty on success; shows nothing itself.
    QString save(const QString &name, const TFrameArray &frames, const std::vector<int32_t> &Delays,
                 int32_t StartFrame, int32_t endFrame, bool useTransparentColor, int32_t TransparentColor,
                 int32_t numRepeats, bool minimizeColorDepth, bool optimizeColors, bool colorTablesAreEqual);
    // The same into a device already open for writing; name only names it in messages.
    QString saveToDevice(QIODevice &device, const QString &name, const TFrameArray &frames,
                         const std::vector<int32_t> &Delays, int32_t StartFrame, int32_t endFrame,
                         bool useTransparentColor, int32_t TransparentColor, int32_t numRepeats,
                         bool minimizeColorDepth, bool optimizeColors, bool colorTablesAreEqual);

private:
    struct TEncoderState;

    void put(const void *data, size_t size);
    void putByte(uint8_t b) { put(&b, 1); }
    void putWord(uint32_t w);
    bool flushOutput();
    void writeHeader(int32_t width, int32_t height, int32_t TransparentColor, const uint8_t *rgb,
                     bool writeGlobalTable, int32_t e);
    void writeLoopExtension(int32_t numRepeats);
    void writeComment(const QByteArray &text);
    void writeGraphicControl(int32_t delay, bool transparent, int32_t TransparentColor, uint8_t disposalBits);
    void writeImageDescriptor(int32_t left, int32_t top, int32_t right, int32_t bottom, const uint8_t *rgb,
                              bool writeLocalTable, int32_t d);
    // Codes width x height pixels (rows stride bytes apart) with minimum code size d.
    void encodeImageData(const uint8_t *pixels, int32_t stride, int32_t d);
    void writeCode(uint32_t value, int32_t bits);
    void flushCodes();
    void writeTrailer() { putByte(0x3B); }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FTop = 0;
    int32_t FLeft = 0;
    QIODevice *FDevice = nullptr;
    bool FWriteFailed = false;
    std::vector<uint8_t> FOutput;
    std::unique_ptr<TEncoderState> FState;
};
