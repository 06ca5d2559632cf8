#pragma once

#include "fileio/TileMapFileAccessor.h"

#include <memory>
#include <vector>

// The tile-map formats of this folder. Every save writes a temporary file beside the target and
// swaps it in, so a failed save leaves an existing file as it was. A load reads and checks the
// whole file before it touches the map: a failed load leaves the map as it was.

// "stm": "STMP", width and height as 16-bit little-endian words, then the cells row by row from
// the top, 4 bytes each (tile index word, mirrorX byte, mirrorY byte). The project file keeps its
// maps in this format. A file loads only into a map of the size it stores.
class TSimpleMapFileAccessor : public TTileMapFileAccessor {
public:
    // True for a file that begins with the magic.
    bool getInfo(const QString &fileName) override;
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TTileMap &tileMap) override;
    // Refuses a map wider or higher than 65535 cells, which the header cannot hold.
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) override;
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};

// "gbamap": width and height as signed 32-bit little-endian values, then one 16-bit entry per
// cell row by row from the top: tile index in bits 0-9, mirrorX in bit 10, mirrorY in bit 11.
// A file loads only into a map of the size it stores.
class TGBATileMapFileAccessor : public TTileMapFileAccessor {
public:
    static constexpr int32_t maxTileIndex = 1023;
    static constexpr int32_t maxMapWidth = 16384;

    bool getInfo(const QString &fileName) override;
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TTileMap &tileMap) override;
    // Refuses a tile index above maxTileIndex or a width above maxMapWidth rather than storing
    // a map that reads back different.
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) override;
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};

// "txtmap", written only: one line per row, the row's tile indexes in decimal separated by
// commas, every line ended by CR LF; mirroring is not written. UTF-8 (plain ASCII) without BOM.
class TTextMapFileAccessor : public TTileMapFileAccessor {
public:
    bool getInfo(const QString &fileName) override;
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    QString getFileTypeId() const override;
    bool loadFromFile(const QString &fileName, TTileMap &tileMap) override;
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) override;
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};

// The registration table of the tile-map formats: appends one instance of each, in the order the
// file-accessor registry creates them. Given to setTileMapFileAccessorFactory at start-up.
void registerTileMapFileAccessors(std::vector<std::unique_ptr<TTileMapFileAccessor>> &accessors);
