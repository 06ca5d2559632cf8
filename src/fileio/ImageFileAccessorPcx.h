#pragma once

#include "fileio/ImageFileAccessor.h"

#include <QByteArray>

// 256-colour PCX pictures (version 5, one byte a pixel, run-length encoded lines, the palette in
// the last 768 bytes), read and written by our own codec. Each plane is a file of its own: the
// colour plane the file itself, the alpha plane the alpha plane file.
class TImageFileAccessorPcx : public TImageFileAccessor {
public:
    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("pcx"); }
    QString getFileTypeId() const override { return QStringLiteral("pcx"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool canLoadPalette() const override { return true; }

    bool compressed() const { return FCompressed; }

    // The stored bytes of one line (a run-length line is decoded until it holds them): the
    // header's bytes per line when the writer padded its lines to at least the width, else the
    // width rounded up to an even number.
    int32_t lineLength() const { return FLineLength; }

    // Run-length codes of one line (the caller pads it to its stored length); appended to out.
    static void encodeLine(const uint8_t *line, int32_t length, QByteArray &out);

private:
    bool FCompressed = false;
    int32_t FLineLength = 0;
    // Uncompressed lines: the bytes per line when at least the width, else the width.
    int32_t FRawLineLength = 0;
};

int32_t pcxProgressId();
