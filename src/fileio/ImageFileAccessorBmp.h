#pragma once

#include "fileio/ImageFileAccessor.h"

#include <array>

class QFile;
class QImage;

// Windows bitmap files, read and written here byte for byte (the platform's writer cannot make 1
// and 4-bit files). "bmp" reads indexed files (1, 4, 8 bits, uncompressed or run-length encoded)
// and true-colour files (16, 24, 32 bits), and writes the colour plane and the alpha plane as two
// indexed files; "bmp24" keeps that reader and writes the colour plane with its alpha as one 24 or
// 32-bit file, and flattened true-colour images.
class TImageFileAccessorBmp : public TImageFileAccessor {
public:
    TImageFileAccessorBmp();
    ~TImageFileAccessorBmp() override;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("bmp"); }
    QString getFileTypeId() const override { return QStringLiteral("bmp"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return alphaPlaneFileExists(); }
    bool canLoadPalette() const override { return true; }

    bool isTopDown() const { return FBmpIsTopDown; }

    // The largest header the reader takes; the info block holds it and a 256-entry palette.
    static constexpr int32_t maxHeaderSize = 1068;

protected:
    // Writes a true-colour image (Format_ARGB32 when withAlpha, else any format) as a 24 or
    // 32-bit file through a temporary file beside filename.
    static QString writeTrueColorFile(const QString &filename, const QImage &image, bool withAlpha);

    // The file's info header (a core header widened to the info layout) and, from byte 40 on, its
    // palette as read, four bytes an entry.
    std::array<uint8_t, maxHeaderSize> FBitInfo{};
    bool FBmpIsTopDown = false;

private:
    // Facts of the last file queried that the pixel reader needs beyond the info block.
    uint32_t FDataOffset = 0;
    uint32_t FCompression = 0;
    uint32_t FRawBitCount = 0;
    uint32_t FMasks[4] = {};

    QString readIndexedRows(QFile &file, TFrame &target, const QString &filename);
    QString readRunLengthData(QFile &file, TFrame &target, const QString &filename);
    QString readTrueColorRows(QFile &file, QImage &image, const QString &filename);
};

class TImageFileAccessorBmp24 : public TImageFileAccessorBmp {
public:
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier) override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override { return QStringLiteral("bmp24"); }
    bool isWriteTrueColorSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
};

// The progress id both accessors report under.
int32_t bmpProgressId();
