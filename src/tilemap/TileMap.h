#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "core/GlobalDefinitions.h"
#include "core/HashMap.h"
#include "core/Rectangle.h"
#include "tilemap/Tile.h"

class TItemMovement;
class TMapEntriesModification;
class TMemory;

// Tile index -> tile index, as the engine's renumbering tables hold them.
using TTileIndexRemap = THashMap<int32_t, int32_t>;

// A grid of cells, each one a TTileReference (4 bytes: tile index, mirrorX, mirrorY), row by row
// from the top-left. All-zero cells show the empty tile unmirrored.
class TTileMap {
public:
    // 16 x 16 cells, all zero.
    TTileMap();
    // A map with the other's size and cells; name and opacity are not copied.
    TTileMap(const TTileMap &other);
    TTileMap &operator=(const TTileMap &) = delete;
    ~TTileMap();

    // The same size keeps the cells; any other size clears every cell. False, map unchanged, for a
    // negative size or when the memory cannot be had.
    bool resize(int32_t width, int32_t height);

    // Positions outside the map are ignored.
    void setTile(int32_t x, int32_t y, int32_t tileIndex);
    void setTile(int32_t x, int32_t y, int32_t tileIndex, TTileOrientation orientation);
    void setTile(int32_t x, int32_t y, const TTileReference &reference);
    void setTile(int32_t x, int32_t y, const TTileReference *reference);
    // The cell inside the map's memory; null outside the map.
    PTTileReference getTile(int32_t x, int32_t y) const;

    // The area clipped to the map; its cells show tileIndex unmirrored.
    void fill(const TRectangle &area, uint16_t tileIndex);
    void clear();
    // Size and cells of the other map (none: nothing). False, map unchanged, when the memory
    // cannot be had.
    bool assign(const TTileMap *other);
    std::unique_ptr<TTileMap> clone() const;
    // The area clipped to the map; null when that is empty or the memory cannot be had.
    std::unique_ptr<TTileMap> getCopy(const TRectangle &area) const;
    // Copies the area (clipped to this map) to the same cells of a map of the same size; a
    // destination of another size is left as it is.
    void copyTo(TTileMap &destination, const TRectangle &area) const;
    // Copies the source area so that its top-left lands on (x, y), clipped to both maps.
    void setData(int32_t x, int32_t y, const TTileMap &source);
    void setData(int32_t x, int32_t y, const TTileMap &source, TRectangle sourceArea);

    // Turns or mirrors the grid; the cells themselves (index and orientation) are not changed.
    // A turn that cannot get its memory leaves the map unchanged.
    void rotate(TRotationMode rotationMode);
    // The grid turned, as a new map (name and opacity not copied); null without the memory.
    std::unique_ptr<TTileMap> createRotatedCopy(TRotationMode rotationMode) const;
    // Exchanges size and cells with another map; name and opacity stay.
    void swapCells(TTileMap &other) noexcept;
    void flip(TFlipMode flipMode);

    // counters[index] += 1 for every cell; indexes past the end of the array are not counted.
    void updateTileUsage(std::vector<int32_t> &counters) const;
    // Renumbers the cells whose index the remap holds, row by row; each change is recorded in
    // entries when given.
    void relocateTileIndexes(const TTileIndexRemap &remap, TMapEntriesModification *entries);
    bool isTileUsed(uint16_t tileIndex) const;
    // The smallest rectangle holding every cell of the area that differs between the two maps;
    // empty when none differs or the maps differ in size. The area is clipped to the map.
    TRectangle getMinDifference(const TTileMap &other, const TRectangle &area) const;
    TRectangle getSizeAsRectangle() const { return TRectangle::fromValues(0, 0, FWidth, FHeight); }

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    const TMemory &memory() const { return *FMapData; }
    const QString &name() const { return FName; }
    void setName(const QString &value) { FName = value; }
    int32_t opacity() const { return FOpacity; }
    void setOpacity(int32_t value) { FOpacity = value; }

private:
    TTileReference *cells() const;
    TTileReference *cellAt(int32_t x, int32_t y) const { return cells() + (int64_t(y) * FWidth + x); }

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    QString FName;
    int32_t FOpacity = 0;
    std::unique_ptr<TMemory> FMapData;
};

// The maps of one layer: entry i (i >= 1) is the map of frame i, entry 0 never holds a map. In
// single-map mode every entry from 1 on lends the same map.
class TTileMapLayer {
public:
    TTileMapLayer(int32_t mapWidth, int32_t mapHeight, bool singleMapInstance);
    ~TTileMapLayer();
    TTileMapLayer(const TTileMapLayer &) = delete;
    TTileMapLayer &operator=(const TTileMapLayer &) = delete;

    // Frees the maps and leaves only the empty entry 0.
    void clear();
    // Entries, entry 0 included: shrinks from the end or grows with maps of the layer's size
    // (the shared map in single-map mode). False when a new map cannot be had.
    bool setMapCount(int32_t count);
    // Null for entry 0; std::out_of_range outside the list.
    TTileMap *getMap(int32_t index) const;
    const std::vector<TTileMap *> &getMaps() const { return FMaps; }
    int32_t getCount() const { return static_cast<int32_t>(FMaps.size()); }
    // Inserts the map of a new frame before entry `before` (appends past the end). The shared map
    // in single-map mode; with copyPrevious and one map per frame a copy of the map before it.
    // std::out_of_range without entry 1 or for before < 1; false when the map cannot be had.
    bool insertMap(int32_t before, bool copyPrevious);
    // Removes entry index when 0 < index < count.
    void deleteMap(int32_t index);
    // Resizes every map; maps whose size changes lose their cells. False when one could not be
    // resized (that one keeps its old size).
    bool setMapSize(int32_t width, int32_t height);
    // As setMapSize with the area's size; moving the cells is the engine's business.
    bool cropMaps(const TRectangle &area);
    // Keeps entry keepIndex's cells as the one shared map.
    void turnIntoSingleMap(int32_t keepIndex);
    // Gives every frame its own copy of the shared map. False, layer unchanged, when the memory
    // cannot be had.
    bool turnIntoMultipleMaps();
    // Takes the other's mode and cells; the entry count stays. std::out_of_range, layer
    // unchanged, when the other lacks an entry this one needs.
    void assign(const TTileMapLayer &other);
    void updateTileUsage(std::vector<int32_t> &counters) const;
    bool isTileUsed(uint16_t tileIndex) const;
    void moveMaps(const TItemMovement &movement, bool reverse);

    bool singleMapInstance() const { return FSingleMapInstance; }
    int32_t mapWidth() const { return FMapWidth; }
    int32_t mapHeight() const { return FMapHeight; }

private:
    std::unique_ptr<TTileMap> newMap() const;
    // Stores a map the layer now owns and returns it lent.
    TTileMap *adopt(std::unique_ptr<TTileMap> map);
    void release(TTileMap *map);
    void checkIndex(int32_t index) const;

    // The entries as the frames see them; maps are lent from FOwnedMaps.
    std::vector<TTileMap *> FMaps;
    bool FSingleMapInstance = false;
    int32_t FMapWidth = 0;
    int32_t FMapHeight = 0;
    // Every map the layer owns: one per frame, or the one shared map.
    std::vector<std::unique_ptr<TTileMap>> FOwnedMaps;
};

// The layers of an engine by layer id; replacing or removing a layer frees it.
using TTileMapLayers = TObjectHashMap<QString, TTileMapLayer>;
