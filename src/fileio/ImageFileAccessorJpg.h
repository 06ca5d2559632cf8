#pragma once

#include "fileio/ImageFileAccessor.h"

#include <QByteArray>

// JPEG pictures through libjpeg-turbo: read into the indexed colour plane by reducing the decoded
// true-colour picture to a palette, written from the colour plane seen through its palette. The
// codec's errors come back as error texts.
class TImageFileAccessorJpg : public TImageFileAccessor {
public:
    // Quality 1 to 100 for writing; 0 until the first save takes it (and writeProgressive) from the
    // preferences, after which this long-lived accessor keeps them.
    int32_t writeQuality = 0;
    bool writeProgressive = false;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("jpg"); }
    QString getFileTypeId() const override { return QStringLiteral("jpg"); }
    TImageFileUsage getImageFileUsage() const override;
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return false; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
};

// Decodes JPEG data at full scale into RGB bytes (three a pixel, rows top first, no padding);
// CMYK pictures are converted. Pictures wider or higher than the frame limit are refused before
// decoding, as are pictures past maxWidth or maxHeight when given (above 0). The error text,
// empty on success.
QString decodeJpegToRgb(const QByteArray &data, int32_t &width, int32_t &height, QByteArray &rgb,
                        int32_t maxWidth = 0, int32_t maxHeight = 0);
// Encodes RGB bytes (three a pixel, rows top first) as a colour JPEG with the accurate integer
// transform, the given quality (1 to 100) and, when progressive, the simple progression.
QString encodeJpegFromRgb(const uint8_t *rgb, int32_t width, int32_t height, int32_t quality, bool progressive,
                          QByteArray &jpeg);

int32_t jpgProgressId();
