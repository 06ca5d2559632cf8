#pragma once

#include "fileio/AnimationFileAccessor.h"

#include <QString>

#include <array>
#include <cstdint>

// Animated cursors: a RIFF "ACON" form with the animation header, per-step rates, an optional
// step sequence and a list of complete icon or cursor files, one per frame. The frames go to and
// from the icon format through a temporary file of the process's private folder.
class TAnimationFileAccessorAni : public TAnimationFileAccessor {
public:
    // The animation header as stored (nine 32-bit values).
    struct TAniHeader {
        uint32_t cbSizeof = 0;
        uint32_t cFrames = 0;
        uint32_t cSteps = 0;
        uint32_t cx = 0;
        uint32_t cy = 0;
        uint32_t cBitCount = 0;
        uint32_t cPlanes = 0;
        uint32_t jifRate = 0;
        uint32_t flags = 0;
    };
    static constexpr int32_t maxEntries = 256;
    static constexpr int32_t iconSizeWithAlpha = 4286;
    static constexpr int32_t iconSizeIndexed = 2238;

    QString readPlanes(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    QString writePlanes(const QString &fileName, TFramePlanes &framePlanes, TPlaneTypeSet planesToWrite) override;
    QString writePlanesTrueColor(const QString &, TFramePlanes &, TPlaneTypeSet) override { return QString(); }
    using TAnimationFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString loadAnimation(TFramePlanes &framePlanes) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("ani"); }
    QString getFileTypeId() const override { return QStringLiteral("ani"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool isAppendingSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

    const TAniHeader &header() const { return Fanih; }
    int32_t iconCount() const { return FIconCount; }
    bool hasRates() const { return FrateOfs != 0; }
    int32_t sequenceEntry(int32_t step) const { return FSeq[size_t(step)]; }

private:
    // Reads the file whole into data and its tables into the fields; getFileInfo without the
    // memory check of the frames, which holds only before the frames are made.
    QString readFile(const QString &name, QByteArray &data);

    std::array<int32_t, maxEntries + 1> FSeq{};
    // The position of each icon's size field.
    std::array<int32_t, maxEntries + 1> FIconOfs{};
    std::array<int32_t, maxEntries + 1> FRates{};
    int32_t FrateOfs = 0;
    int32_t FIconCount = 0;
    TAniHeader Fanih;
};

int32_t aniProgressId();
