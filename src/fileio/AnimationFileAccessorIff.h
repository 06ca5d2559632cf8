#pragma once

#include "fileio/AnimationFileAccessor.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The IFF animation decoder: a "FORM" of type "ANIM" whose first ILBM form is the key frame and
// whose further ILBM forms hold byte vertical deltas (ANHD operation 5). The file is read whole
// and every offset is checked against the chunk it lies in.
class TIFF {
public:
    // Checks the file, counts its frames and reads the key frame's size and colour table.
    void getInfo(const QString &name, int32_t &NumFrames, int32_t &Delay, int32_t &Width, int32_t &Height,
                 QString &Error);
    // Decodes frames StartFrame..MaxFrame into DFrames (indexed by frame number). Escape held
    // with frames left ends the read with the text of the cancelled operation.
    void processFrames(const QString &name, int32_t StartFrame, int32_t MaxFrame, const TFrameArray &DFrames,
                       TDelays delays, QString &Error);

    // After processFrames: the frames it decoded whole, from StartFrame, and why it ended before
    // the rest (an error in the file's data, or Escape; a quiet end is none).
    int32_t framesRead() const { return FFramesRead; }
    TAnimationFileAccessor::TReadShortfall readShortfall() const { return FReadShortfall; }
    uint16_t numFrames() const { return FNumFrames; }
    int32_t colorDepth() const { return FColDepth; }

private:
    struct TChunk {
        char id[4] = {'X', 'X', 'X', 'X'};
        qsizetype data = 0;  // offset of the data
        qsizetype size = 0;  // stated size
        qsizetype end = 0;   // offset after the data and its pad byte
        bool is(const char *name) const { return id[0] == name[0] && id[1] == name[1] && id[2] == name[2] && id[3] == name[3]; }
    };
    bool loadFile(const QString &name, QString &Error);
    // The chunk header at pos (not moving); false when it does not fit before limit.
    bool chunkAt(qsizetype pos, qsizetype limit, TChunk &chunk) const;
    // From FPos, skips chunks up to limit until one whose id is among names; FPos is left after
    // that chunk's header. "" or the text of a missing chunk.
    QString FindChunk(const std::vector<const char *> &names, qsizetype limit, TChunk &chunk);
    void takeColorMap(const TChunk &chunk);

    QByteArray FData;
    qsizetype FPos = 0;
    QByteArray FSubType;
    QByteArray FType;
    uint16_t FNumFrames = 0;
    uint16_t FDelay = 0;
    std::array<uint8_t, 40> FHeader{};
    uint16_t FWidth = 0;
    uint16_t FHeight = 0;
    bool FCompressed = false;
    bool FMasked = false;
    int32_t FColDepth = 0;
    std::array<uint8_t, 768> FRGBBuffer{};
    TRGBTable8 FRGBTable{};
    int32_t FFramesRead = 0;
    TAnimationFileAccessor::TReadShortfall FReadShortfall = TAnimationFileAccessor::rsNone;
};

// IFF animations: read only, into the frames of one plane.
class TAnimationFileAccessorIff : public TAnimationFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("iff"); }
    QString getFileTypeId() const override { return QStringLiteral("iffani"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return false; }
    bool isAppendingSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

private:
    // getFileInfo without the memory check of the frames, which holds only before they are made.
    QString readHeader(const QString &name);
};

int32_t iffAnimProgressId();
