#pragma once

#include "fileio/AnimationFileAccessor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TFile;

// The program's own simple sprite file: "SPR", frame count, width and height (16-bit, little
// endian), then per frame its delay, its 256-entry palette (red, green, blue) and its raw 8-bit
// rows, and optionally "TRANSP" with the transparent colour index at the end.
class TSPR {
public:
    static constexpr int32_t headerSize = 9;
    static constexpr int32_t paletteSize = 768;

    TSPR();
    ~TSPR();
    TSPR(const TSPR &) = delete;
    TSPR &operator=(const TSPR &) = delete;

    // NumFrames is the count of frames whose data begins in the file (a header may claim more
    // than a damaged file holds; callers size their frames by it).
    void getInfo(const QString &name, int32_t &NumFrames, int32_t &Width, int32_t &Height, QString &error);
    // Reads the file's first frames into frames StartFrame.. MaxFrames (indexed by frame number);
    // their delays into Delays. A row that ends early gives the read error, the frames before it
    // stay. Escape held with frames left stops the read with the text of the cancelled operation.
    void loadSprites(const QString &name, int32_t StartFrame, int32_t MaxFrames, const TFrameArray &frames,
                     TDelays &Delays, int32_t &transparentColor, QString &error);
    // After loadSprites: the frames it read whole, and why it ended before the rest.
    int32_t framesRead() const { return FFramesRead; }
    TAnimationFileAccessor::TReadShortfall readShortfall() const { return FReadShortfall; }
    // Writes frames StartFrame..EndFrame, area (x1, y1)-(x2, y2) of each. The file is written
    // under a temporary name and replaces the old one only when complete; Escape held cancels
    // the save and leaves the old file.
    void SaveSprites(const QString &name, int32_t StartFrame, int32_t EndFrame, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, const TFrameArray &frames, const TDelays &delays, int32_t transparentColor,
                     QString &error);

private:
    std::unique_ptr<TFile> ZFile;
    uint16_t FNumFrames = 0;
    uint16_t FWidth = 0;
    uint16_t FHeight = 0;
    std::vector<uint8_t> FBuffer;
    TRGBTable8 FRGBTable{};
    int32_t FFramesRead = 0;
    TAnimationFileAccessor::TReadShortfall FReadShortfall = TAnimationFileAccessor::rsNone;
};

class TAnimationFileAccessorSpr : public TAnimationFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("spr"); }
    QString getFileTypeId() const override { return QStringLiteral("spr"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool isAppendingSupported() const override { return true; }
    bool isAreaSaveSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
};

// The progress-channel id of the sprite code.
int32_t sprProgressId();
