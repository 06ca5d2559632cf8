#pragma once

#include "fileio/ImageFileAccessor.h"

#include <array>

class QImage;

// TGA pictures through our own codec (TTargaGraphic). "tga" reads every TGA the codec reads and
// writes the colour plane and the alpha plane as two 8-bit colour-mapped files; "tga24" keeps the
// reader and writes the colour plane with its alpha as one 24 or 32-bit file. Run-length encoding
// follows the preference TgaCompressed.
class TImageFileAccessorTga : public TImageFileAccessor {
public:
    // The 18-byte header of the last file queried.
    std::array<uint8_t, 18> TGAHeader{};

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("tga"); }
    QString getFileTypeId() const override { return QStringLiteral("tga"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return alphaPlaneFileExists(); }

protected:
    // Writes the bitmap through a temporary file beside filename; the error text.
    static QString writeTargaFile(const QString &filename, const QImage &bitmap, int32_t progressId);
};

class TImageFileAccessorTga24 : public TImageFileAccessorTga {
public:
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override { return QStringLiteral("tga24"); }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
};

int32_t tgaProgressId();
int32_t tga24ProgressId();
