#pragma once

#include "fileio/ImageFileAccessor.h"

// PNG files through the PNG codec layer (platform/PngIo). "png" reads every PNG and writes the
// colour plane and the alpha plane as two 8-bit (or 4-bit) indexed files; "png24" keeps that
// reader and writes the colour plane with its alpha as one RGB or RGBA file, and flattened
// true-colour images.
class TImageFileAccessorPng : public TImageFileAccessor {
public:
    TImageFileAccessorPng();

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("png"); }
    QString getFileTypeId() const override { return QStringLiteral("png"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return alphaPlaneFileExists(); }
    bool canLoadPalette() const override { return true; }

    // The codec is linked in, so this only marks it ready; kept so that callers ask before use.
    QString initializeLibrary();
    int32_t getColorCount() const { return FColorCount; }

protected:
    bool FInitialized = false;
    int32_t FColorCount = 256;
};

class TImageFileAccessorPng24 : public TImageFileAccessorPng {
public:
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writeImageTrueColor(TBaseBitmap &bmp, const QString &layerIdentifier) override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override { return QStringLiteral("png24"); }
    bool isWriteTrueColorSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }

    QString initializeLibrary();

private:
    bool FInitialized = false;
};

// The progress ids of the two accessors (the reader of "png24" reports under the "png" id).
int32_t pngProgressId();
int32_t png24ProgressId();
