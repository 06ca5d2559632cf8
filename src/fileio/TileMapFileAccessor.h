#pragma once

#include "core/Set.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ITileLibrary;
class TTileMap;

// What a tile-map format needs and can do.
enum TAccessorOptions : uint8_t {
    tmfaRequiresLibrary,      // the format describes the tile set: set tileLibrary before saving
    tmfaSupportsLayers,       // the format holds several maps: save a list, one file per frame
    tmfaRefersToTileSetImage, // the maps name the arranged tile-set image the export writes
};
using TAccessorOptionsSet = TSet<TAccessorOptions, 3>;

// The maps of a list save, lent by the caller, top layer first (the order of the layer list).
using TTileMapList = std::vector<TTileMap *>;

// The base of the tile-map formats. It lives beside the file-accessor registry, which owns one
// instance of each format, so that the registry needs nothing of the tile-map layer above it; the
// formats themselves are built in tilemap/ and handed to the registry through
// setTileMapFileAccessorFactory. One instance per format is shared for the whole run; it keeps
// nothing between calls except the text of its last failure and the library last set.
// Loads and saves answer false with the reason in lastError; they never throw.
class TTileMapFileAccessor {
public:
    virtual ~TTileMapFileAccessor();

    TTileMapFileAccessor(const TTileMapFileAccessor &) = delete;
    TTileMapFileAccessor &operator=(const TTileMapFileAccessor &) = delete;

    // The file is of this format (the export-only formats answer true).
    virtual bool getInfo(const QString &fileName) = 0;
    // Without the dot.
    virtual QString getFileExtension() const = 0;
    // The file dialogs' description, from the text table.
    virtual QString getFileBoxDescription() const = 0;
    // The identifier under which the registry finds the accessor.
    virtual QString getFileTypeId() const = 0;
    // Fills a map the caller has already sized.
    virtual bool loadFromFile(const QString &fileName, TTileMap &tileMap) = 0;
    virtual bool saveToFile(const QString &fileName, const TTileMap &tileMap) = 0;
    virtual bool loadFromFile(const QString &fileName, TTileMapList &tileMaps) = 0;
    // Several maps into one file (formats with tmfaSupportsLayers).
    virtual bool saveToFile(const QString &fileName, const TTileMapList &tileMaps) = 0;

    const QString &lastError() const { return FLastError; }
    TAccessorOptionsSet options() const { return FOptions; }
    const std::shared_ptr<ITileLibrary> &tileLibrary() const { return FTileLibrary; }
    void setTileLibrary(std::shared_ptr<ITileLibrary> value);

protected:
    explicit TTileMapFileAccessor(TAccessorOptionsSet options = {});

    // The text of key, CR LF and the file name.
    void setKeyError(const char *key, const QString &fileName);

    QString FLastError;
    TAccessorOptionsSet FOptions;
    std::shared_ptr<ITileLibrary> FTileLibrary;
};

using TTileMapFileAccessorList = std::vector<TTileMapFileAccessor *>;

// Appends one instance of every tile-map format to the list, in registration order. The tile-map
// layer sets it before the registry is created (an empty function unsets it); while none is set,
// the registry has no tile-map formats.
using TTileMapFileAccessorFactory =
    std::function<void(std::vector<std::unique_ptr<TTileMapFileAccessor>> &accessors)>;
void setTileMapFileAccessorFactory(TTileMapFileAccessorFactory factory);
const TTileMapFileAccessorFactory &tileMapFileAccessorFactory();
