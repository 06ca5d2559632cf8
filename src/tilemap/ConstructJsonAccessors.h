#pragma once

#include "fileio/TileMapFileAccessor.h"

#include <QString>

// The tile-map JSON of the Construct 2 and 3 game engines, written only. A map accessor writes
// one map as the engine's tile-map object (compact JSON); a layer-dictionary accessor writes the
// maps of one frame as the engine's dictionary object, indented, one member "Layer_<n>" per map
// whose value is the map JSON as a string, the list's last map as Layer_0. Both need the tile
// library (tile width and height) set before saving. Files are UTF-8 without BOM.
class TConstructJsonMapFileAccessor : public TTileMapFileAccessor {
public:
    bool getInfo(const QString &fileName) override;
    QString getFileExtension() const override;
    QString getFileBoxDescription() const override;
    bool loadFromFile(const QString &fileName, TTileMap &tileMap) override;
    bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) override;
    // Writes the map JSON; false with lastError when the library is not set or the file cannot
    // be written (an existing file then stays as it was).
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    // A map accessor writes single maps only: false.
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;

    // The cells row by row from the top as one sequence of runs of equal cells (index and both
    // mirror flags), runs continuing across row ends, separated by commas: "<n>x" before a run
    // longer than 1, then "-1" for the empty tile (its mirror flags are not written), else the
    // index with "h" for mirrorX and then "v" for mirrorY. Example: 3x-1,5,5h,7hv.
    static QString encodeTileData(const TTileMap &tileMap);

protected:
    explicit TConstructJsonMapFileAccessor(TAccessorOptionsSet options);

    // The compact map JSON of the accessor's version; the library must be set.
    virtual QString getMapJson(const TTileMap &tileMap) const = 0;
    // False with lastError when no library is set.
    bool checkLibrary();
    // Writes the text as UTF-8 through a temporary file; false with lastError.
    bool writeText(const QString &fileName, const QString &text);
    // The dictionary of the maps' JSON, shared by both versions' dictionary accessors.
    bool saveLayerDictionary(const QString &fileName, const TTileMapList &tileMaps);
};

// "c2jsonTileMap".
class TConstruct2JsonMapFileAccessor : public TConstructJsonMapFileAccessor {
public:
    TConstruct2JsonMapFileAccessor();
    QString getFileTypeId() const override;

protected:
    explicit TConstruct2JsonMapFileAccessor(TAccessorOptionsSet options);
    // {"c2":true,"w":{"x":0,"y":0,"w":..,"h":..,"zi":0,"hX":0,"hY":0},"data":{"w":..,"h":..,"d":".."}}
    QString getMapJson(const TTileMap &tileMap) const override;
};

// "c2jsonTileMapLayerDictionary".
class TConstruct2JsonMapLayerDictionaryFileAccessor : public TConstruct2JsonMapFileAccessor {
public:
    TConstruct2JsonMapLayerDictionaryFileAccessor();
    QString getFileTypeId() const override;
    // A dictionary accessor writes lists only: false.
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    // False with lastError for a null map, no library or a file error. An empty list gives a
    // dictionary without members.
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};

// "c3jsonTileMap".
class TConstruct3JsonMapFileAccessor : public TConstructJsonMapFileAccessor {
public:
    TConstruct3JsonMapFileAccessor();
    QString getFileTypeId() const override;

protected:
    explicit TConstruct3JsonMapFileAccessor(TAccessorOptionsSet options);
    // {"c3":true,"w":{"x":0,"y":0,"w":..,"h":..,"zi":0,"oX":0,"oY":0,"fx":[]},
    //  "data":{"tw":..,"th":..,"tox":0,"toy":0,"tsx":0,"tsy":0,"w":..,"h":..,"d":".."}}
    QString getMapJson(const TTileMap &tileMap) const override;
};

// "c3jsonTileMapLayerDictionary".
class TConstruct3JsonMapLayerDictionaryFileAccessor : public TConstruct3JsonMapFileAccessor {
public:
    TConstruct3JsonMapLayerDictionaryFileAccessor();
    QString getFileTypeId() const override;
    bool saveToFile(const QString &fileName, const TTileMap &tileMap) override;
    bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) override;
};
