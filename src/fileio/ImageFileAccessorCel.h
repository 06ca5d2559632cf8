#pragma once

#include "fileio/ImageFileAccessor.h"

// Tile strips of 8 x 8 pixel tiles, one byte a pixel, without a header: the tiles follow each
// other in image order (a tile row from left to right, then the next). The palette lives in a
// side RGB 555 palette file (".pal") beside each tile file. The file records no width, so a
// picture always reads back as one strip of tiles, 8 pixels high.
class TImageFileAccessorCel : public TImageFileAccessor {
public:
    static constexpr int32_t tileSize = 8;
    static constexpr int32_t tileBytes = tileSize * tileSize;
    // A wider strip would exceed the largest frame.
    static constexpr int64_t maxTiles = 4096;

    QString readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    QString writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes) override;
    using TImageFileAccessor::getFileInfo;
    QString getFileInfo(const QString &name) override;
    QString getFileBoxDescription() const override;
    QString getFileExtension() const override { return QStringLiteral("cel"); }
    QString getFileTypeId() const override { return QStringLiteral("gbcel"); }
    bool isReadSupported() const override { return true; }
    bool isWriteSupported() const override { return true; }
    bool mustWritePlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    bool mustReadPlanesWithDifferentFiles(TPlaneTypeSet) const override { return true; }
    TImageFileUsage getImageFileUsage() const override { return TImageFileUsage{ifuTileLibrary}; }
};

// The progress id the accessor reports under.
int32_t celProgressId();
