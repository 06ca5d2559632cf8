#pragma once

#include "fileio/TileMapFileAccessor.h"

// "tmxmap", written only: the maps of one frame as a TMX document (the XML tile-map format), one
// orthogonal map with one tile set that refers to the exported tile-set image by its file name,
// and one layer per map, the first map of the list last. Cells are Base64 text of 32-bit
// little-endian global tile ids: 0 for the empty tile, tile index + 1 otherwise, bit 31 for
// mirrorX (horizontal flip) and bit 30 for mirrorY (vertical flip). Tiles with a code carry it
// as the tile property "code". Needs the tile library set before saving.
class TTmxFileAccessor : public TTileMapFileAccessor {
public:
    TTmxFileAccessor();

    bool getInfo(const QString &fileName) override;
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    // Nothing is read: false.
    bool loadFromFile(const QString &fileName, TTileMap &tileMap) override;
    // The map as a list of one.
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) override;
    // False with lastError for an empty list, a null map, no library, a library without a
    // tile-set layout (tiles per line below 1) and any XML or file error; an existing file is
    // then left as it was.
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};
