#pragma once

#include "fileio/ImageFileAccessor.h"

#include <cstdint>

// Windows icon and cursor files: reads the first image of the file (1, 4, 8, 24 or 32 bits) and
// writes one image, as an icon, or as a cursor when a hot spot is set. The animated-cursor format
// drives one of these per frame through a temporary file, so setFilename, getFileInfo, loadImage,
// writeImage and the hot spot are its interface.
class TImageFileAccessorIco : public TImageFileAccessor {
public:
    // The 6-byte directory header.
    struct TIconDir {
        uint16_t reserved = 0;
        uint16_t type = 0; // 1 icon, 2 cursor
        uint16_t count = 0;
    };
    // The 16-byte directory entry of the first image. A cursor keeps its hot spot in planes
    // (x) and bitCount (y).
    struct TIconDirEntry {
        uint8_t width = 0;
        uint8_t height = 0;
        uint8_t colorCount = 0;
        uint8_t reserved = 0;
        uint16_t planes = 0;
        uint16_t bitCount = 0;
        uint32_t bytesInRes = 0;
        uint32_t imageOffset = 0;
    };
    // The 40-byte bitmap info header of the first image; its height covers colour and mask rows.
    struct TIconImageHeader {
        uint32_t size = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint16_t planes = 0;
        uint16_t bitCount = 0;
        uint32_t compression = 0;
        uint32_t imageSize = 0;
        int32_t xPelsPerMeter = 0;
        int32_t yPelsPerMeter = 0;
        uint32_t clrUsed = 0;
        uint32_t clrImportant = 0;
    };

    TImageFileAccessorIco();
    ~TImageFileAccessorIco() override;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("ico"); }
    QString getFileTypeId() const override { return QStringLiteral("ico"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return alphaPlaneFileExists(); }
    TImageFileUsage getImageFileUsage() const override { return TImageFileUsage{ifuIcon}; }

    const TIconDir &iconDir() const { return FIconDir; }
    const TIconDirEntry &iconDirEntry() const { return FIconDirEntry; }
    const TIconImageHeader &iconImageHeader() const { return FIconImageHeader; }

    // The cursor hot spot; -1, -1 (no hot spot: an icon is written) until set or read from a
    // cursor. reset() leaves it, so a cursor that was opened is saved as a cursor again.
    int32_t hotX = -1;
    int32_t hotY = -1;

protected:
    TIconDir FIconDir;
    TIconDirEntry FIconDirEntry;
    TIconImageHeader FIconImageHeader;
};

// The progress id the accessor reports under.
int32_t icoProgressId();
