#pragma once

#include "fileio/ImageFileAccessor.h"

#include <QByteArray>

#include <array>

// Dr. Halo CUT pictures: 8-bit pixels, run-length encoded line by line, with the palette in a side
// file of the same name and the extension ".pal". Each plane is a file of its own, each with its
// own side palette.
class TImageFileAccessorCut : public TImageFileAccessor {
public:
    static constexpr int32_t palHeaderSize = 40;
    static constexpr int32_t palBlockSize = 512;
    static constexpr int32_t palEntrySize = 6;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("cut"); }
    QString getFileTypeId() const override { return QStringLiteral("cut"); }
    TImageFileUsage getImageFileUsage() const override;
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }

    const std::array<uint8_t, palHeaderSize> &palHeader() const { return FPalHeader; }

    // The packets of one row, ending with the end byte 0 (without the line's count); appended.
    static void encodeLine(const uint8_t *row, int32_t width, QByteArray &out);
    // The whole side palette file of the 256 entries.
    static QByteArray encodePalette(const TRGBTable8 &palette);

private:
    std::array<uint8_t, palHeaderSize> FPalHeader{};
};

int32_t cutProgressId();
