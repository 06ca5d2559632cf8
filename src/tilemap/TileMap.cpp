/*
 * Keeps rectangular grids of tile references in one row-by-row memory block per map, and lists of
 * such maps in a layer. A map clips or ignores coordinates outside its bounds, and operations that
 * need a new block build it completely before swapping it in. In a layer, FMaps is the ordered
 * list of entries with plain pointers, while FOwnedMaps holds the maps themselves, so both must
 * change together. Entry 0 starts as null and real maps begin at entry 1. With FSingleMapInstance
 * set, the entries from 1 on point to one shared map; otherwise each has its own.
 */
#include "tilemap/TileMap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/ItemMovement.h"
#include "core/Memory.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

// Kept as a 64-bit value so that width * height * cellSize is computed in 64 bits and not in
// int32_t.
constexpr int64_t cellSize = int64_t(sizeof(TTileReference));

// A block for width x height cells, all zero; null for a negative size, a size past what the
// memory block can address, or when the memory cannot be had.
std::unique_ptr<TMemory> allocateCells(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return nullptr;
    const int64_t cellCount = int64_t(width) * int64_t(height);
    // The limit is divided instead of the count being multiplied, so the test itself cannot
    // overflow.
    if (cellCount > (std::numeric_limits<int64_t>::max() - 16) / cellSize)
        return nullptr;
    auto memory = std::make_unique<TMemory>();
    if (!memory->Resize(cellCount * cellSize))
        return nullptr;
    std::memset(memory->Address(), 0, size_t(cellCount * cellSize));
    return memory;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTileMap

TTileMap::TTileMap()
    : FMapData(std::make_unique<TMemory>())
{
    // resize looks into FMapData, so the empty memory object has to exist before this call.
    resize(16, 16);
}

// Starts as a zeroed 16 x 16 map and stays that way if assign cannot get its memory. Use clone
// where the failure must be noticed, since that returns null.
TTileMap::TTileMap(const TTileMap &other)
    : TTileMap()
{
    assign(&other);
}

TTileMap::~TTileMap() = default;

TTileReference *TTileMap::cells() const
{
    return reinterpret_cast<TTileReference *>(FMapData->Address());
}

// Does not carry cells over: a new size gives a map of zero cells, while the present size keeps
// the contents. Code that wants the old cells must copy them out first.
bool TTileMap::resize(int32_t width, int32_t height)
{
    // The address test makes the first call allocate even if the size fields already hold the
    // requested values.
    if (width == FWidth && height == FHeight && FMapData->Address() != nullptr)
        return true;
    // The new block is made before the old one goes, so that a failure leaves the map as it was.
    std::unique_ptr<TMemory> memory = allocateCells(width, height);
    if (!memory)
        return false;
    FMapData = std::move(memory);
    FWidth = width;
    FHeight = height;
    return true;
}

void TTileMap::setTile(int32_t x, int32_t y, int32_t tileIndex)
{
    // The cast keeps the low 16 bits, so tileIndex has to lie in 0 .. 65535; 65536 would be stored
    // as 0 and -1 as 65535.
    setTile(x, y, TTileReference{uint16_t(tileIndex), TTileOrientation{}});
}

void TTileMap::setTile(int32_t x, int32_t y, int32_t tileIndex, TTileOrientation orientation)
{
    setTile(x, y, TTileReference{uint16_t(tileIndex), orientation});
}

// The other setTile forms end here, so this one bounds check covers them; a position outside the
// map is ignored.
void TTileMap::setTile(int32_t x, int32_t y, const TTileReference &reference)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    *cellAt(x, y) = reference;
}

void TTileMap::setTile(int32_t x, int32_t y, const TTileReference *reference)
{
    if (reference != nullptr)
        setTile(x, y, *reference);
}

// Null outside the map. The result points into the cell block, so it must not be kept across a
// call that replaces the block, such as a resize to another size or a rotation.
PTTileReference TTileMap::getTile(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return nullptr;
    return cellAt(x, y);
}

// Sets the plain orientation as well as the index, so mirroring stored in the covered cells is
// lost.
void TTileMap::fill(const TRectangle &area, uint16_t tileIndex)
{
    TRectangle clipped = area;
    clipped.clip(getSizeAsRectangle());
    if (clipped.isEmpty())
        return;
    const TTileReference reference{tileIndex, TTileOrientation{}};
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y)
        std::fill_n(cellAt(clipped.left, y), clipped.width, reference);
}

void TTileMap::clear()
{
    std::memset(FMapData->Address(), 0, size_t(int64_t(FWidth) * FHeight * cellSize));
}

// Takes over the size along with the cells. A null or identical source counts as success and
// changes nothing; false means the memory for another size was refused and this map is untouched.
bool TTileMap::assign(const TTileMap *other)
{
    if (other == nullptr || other == this)
        return true;
    // With equal sizes the block is reused, so such a copy cannot fail and pointers to its cells
    // stay good.
    if (other->FWidth != FWidth || other->FHeight != FHeight) {
        std::unique_ptr<TMemory> memory = allocateCells(other->FWidth, other->FHeight);
        if (!memory)
            return false;
        FMapData = std::move(memory);
        FWidth = other->FWidth;
        FHeight = other->FHeight;
    }
    std::memcpy(FMapData->Address(), other->FMapData->Address(), size_t(int64_t(FWidth) * FHeight * cellSize));
    return true;
}

std::unique_ptr<TTileMap> TTileMap::clone() const
{
    auto map = std::make_unique<TTileMap>();
    if (!map->assign(this))
        return nullptr;
    return map;
}

// The copy has the size of the clipped area, not of the requested one, and its cell (0, 0) is the
// clipped top-left corner. Null when nothing of the area lies inside the map or the memory is
// refused.
std::unique_ptr<TTileMap> TTileMap::getCopy(const TRectangle &area) const
{
    TRectangle clipped = area;
    clipped.clip(getSizeAsRectangle());
    if (clipped.isEmpty())
        return nullptr;
    auto map = std::make_unique<TTileMap>();
    if (!map->resize(clipped.width, clipped.height))
        return nullptr;
    map->setData(0, 0, *this, clipped);
    return map;
}

void TTileMap::copyTo(TTileMap &destination, const TRectangle &area) const
{
    // Positions are taken over one to one, so only a map of the same size can receive them.
    if (destination.FWidth != FWidth || destination.FHeight != FHeight)
        return;
    TRectangle clipped = area;
    clipped.clip(getSizeAsRectangle());
    if (clipped.isEmpty())
        return;
    destination.setData(clipped.left, clipped.top, *this, clipped);
}

void TTileMap::setData(int32_t x, int32_t y, const TTileMap &source)
{
    setData(x, y, source, source.getSizeAsRectangle());
}

// Copies sourceArea so that its top-left corner would land on (x, y), leaving out whatever falls
// outside either map. sourceArea is passed by value because the clipping adjusts it.
void TTileMap::setData(int32_t x, int32_t y, const TTileMap &source, TRectangle sourceArea)
{
    TRectangle destination = TRectangle::fromValues(x, y, sourceArea.width, sourceArea.height);
    destination.clipAndDelta(sourceArea, getSizeAsRectangle());
    // Clipping to the source as well keeps both areas the same size, anchored at the top-left
    // cut made above.
    TRectangle sourceClipped = sourceArea;
    sourceClipped.clip(source.getSizeAsRectangle());
    if (sourceClipped.isEmpty() || destination.isEmpty())
        return;
    // What the source clipping cut off at the left and top moves the target by the same amount.
    // For example, an area at left -1 with width 3, placed at x = 2 well inside the map, is
    // clipped to left 0 and width 2; dx becomes 2 + (0 - -1) = 3 and columns min(2, 2 + 3 - 3) =
    // 2.
    const int32_t dx = destination.left + (sourceClipped.left - sourceArea.left);
    const int32_t dy = destination.top + (sourceClipped.top - sourceArea.top);
    const int32_t columns = std::min(sourceClipped.width, destination.left + destination.width - dx);
    const int32_t rows = std::min(sourceClipped.height, destination.top + destination.height - dy);
    if (columns <= 0 || rows <= 0)
        return;
    // Within one map an area moved down is copied from the bottom row up.
    const bool bottomUp = &source == this && dy > sourceClipped.top;
    // Top-down copying would overwrite source rows not yet read when the area moves down: moving 3
    // rows from top 0 to top 1 must take r = 2, 1, 0. Overlap inside a row, as in a sideways move,
    // is handled by memmove.
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t r = bottomUp ? rows - 1 - i : i;
        std::memmove(cellAt(dx, dy + r), source.cellAt(sourceClipped.left, sourceClipped.top + r),
                     size_t(columns) * sizeof(TTileReference));
    }
}

// Exchanges the blocks without copying cells. Size and block must travel together, because cell
// addresses are derived from both.
void TTileMap::swapCells(TTileMap &other) noexcept
{
    std::swap(FMapData, other.FMapData);
    std::swap(FWidth, other.FWidth);
    std::swap(FHeight, other.FHeight);
}

// If the turned copy cannot be made, the map stays as it was and the caller gets no signal. After
// the swap the temporary map frees the old block.
void TTileMap::rotate(TRotationMode rotationMode)
{
    if (std::unique_ptr<TTileMap> turned = createRotatedCopy(rotationMode))
        swapCells(*turned);
}

// Moves whole references; their orientation is copied unchanged, so turning the picture also needs
// the tiles themselves turned.
std::unique_ptr<TTileMap> TTileMap::createRotatedCopy(TRotationMode rotationMode) const
{
    const int32_t w = FWidth;
    const int32_t h = FHeight;
    auto turned = std::make_unique<TTileMap>();
    const bool swapSides = rotationMode == rm90 || rotationMode == rm270;
    if (!turned->resize(swapSides ? h : w, swapSides ? w : h))
        return nullptr;
    for (int32_t y = 0; y < h; ++y) {
        const TTileReference *row = cellAt(0, y);
        for (int32_t x = 0; x < w; ++x) {
            switch (rotationMode) {
            // rm90 turns counterclockwise: in a 3 x 2 map the top-right cell (2, 0) goes to (0, 3
            // - 1 - 2) = (0, 0).
            case rm90:
                *turned->cellAt(y, w - 1 - x) = row[x];
                break;
            case rm180:
                *turned->cellAt(w - 1 - x, h - 1 - y) = row[x];
                break;
            // rm270 turns clockwise: in a 3 x 2 map the top-left cell (0, 0) goes to (2 - 1 - 0,
            // 0) = (1, 0), the top-right corner.
            case rm270:
                *turned->cellAt(h - 1 - y, x) = row[x];
                break;
            }
        }
    }
    return turned;
}

// Works in place and moves cells only; the orientation in each reference is not toggled.
void TTileMap::flip(TFlipMode flipMode)
{
    if (flipMode == fmHorizontal) {
        for (int32_t y = 0; y < FHeight; ++y)
            std::reverse(cellAt(0, y), cellAt(0, y) + FWidth);
    } else {
        // Half the rows are enough, as each swap settles two. With 5 rows, 0 and 4 then 1 and 3
        // change places, and row 2 stays.
        for (int32_t y = 0; y < FHeight / 2; ++y)
            std::swap_ranges(cellAt(0, y), cellAt(0, y) + FWidth, cellAt(0, FHeight - 1 - y));
    }
}

// Adds to the counters without clearing them, so several maps can be summed into one vector.
// Indexes at or past its size are skipped.
void TTileMap::updateTileUsage(std::vector<int32_t> &counters) const
{
    const int64_t count = int64_t(FWidth) * FHeight;
    const TTileReference *cell = cells();
    for (int64_t i = 0; i < count; ++i) {
        const size_t index = cell[i].tileIndex;
        if (index < counters.size())
            ++counters[index];
    }
}

void TTileMap::relocateTileIndexes(const TTileIndexRemap &remap, TMapEntriesModification *entries)
{
    if (remap.isEmpty())
        return;
    for (int32_t y = 0; y < FHeight; ++y) {
        for (int32_t x = 0; x < FWidth; ++x) {
            TTileReference *cell = cellAt(x, y);
            int32_t newIndex = 0;
            // Each cell is looked up once by its old index, so a remap holding both 3 -> 5 and 5
            // -> 3 exchanges the two tiles instead of chaining. Only the index is replaced; the
            // orientation is kept.
            if (!remap.TryGetValue(cell->tileIndex, newIndex))
                continue;
            TTileReference next = *cell;
            next.tileIndex = uint16_t(newIndex);
            // Recorded before the cell changes: a record that cannot grow leaves the cell as it was.
            if (entries != nullptr)
                entries->addTileMapEntryChange(x, y, *cell, next);
            *cell = next;
        }
    }
}

bool TTileMap::isTileUsed(uint16_t tileIndex) const
{
    const int64_t count = int64_t(FWidth) * FHeight;
    const TTileReference *cell = cells();
    for (int64_t i = 0; i < count; ++i)
        if (cell[i].tileIndex == tileIndex)
            return true;
    return false;
}

// Finds the smallest rectangle, in map coordinates, that encloses the differing cells within area.
// An empty result stands for no difference, but also for maps of unequal size or an area outside
// them.
TRectangle TTileMap::getMinDifference(const TTileMap &other, const TRectangle &area) const
{
    if (other.FWidth != FWidth || other.FHeight != FHeight)
        return TRectangle::emptyRectangle();
    // Callers pass areas inside the maps; clipping keeps a stray one from reading past them.
    TRectangle clipped = area;
    clipped.clip(getSizeAsRectangle());
    if (clipped.isEmpty())
        return TRectangle::emptyRectangle();
    int32_t minX = std::numeric_limits<int32_t>::max();
    int32_t minY = std::numeric_limits<int32_t>::max();
    int32_t maxX = -1;
    int32_t maxY = -1;
    for (int32_t r = 0; r < clipped.height; ++r) {
        const TTileReference *a = cellAt(clipped.left, clipped.top + r);
        const TTileReference *b = other.cellAt(clipped.left, clipped.top + r);
        // Comparing the whole row first skips equal rows cheaply. The comparison is by bytes, so a
        // changed orientation counts as a difference too.
        if (std::memcmp(a, b, size_t(clipped.width) * sizeof(TTileReference)) == 0)
            continue;
        for (int32_t c = 0; c < clipped.width; ++c) {
            if (std::memcmp(&a[c], &b[c], sizeof(TTileReference)) == 0)
                continue;
            minX = std::min(minX, c);
            maxX = std::max(maxX, c);
        }
        minY = std::min(minY, r);
        maxY = r;
    }
    if (maxY < 0)
        return TRectangle::emptyRectangle();
    // The minima and maxima are relative to the clipped area. With left 4, top 2 and differences
    // in columns 1 and 3 of row 0, the result is left 5, top 2, width 3, height 1.
    return TRectangle::fromValues(clipped.left + minX, clipped.top + minY, maxX - minX + 1, maxY - minY + 1);
}

// ---------------------------------------------------------------------------------------------
// TTileMapLayer

TTileMapLayer::TTileMapLayer(int32_t mapWidth, int32_t mapHeight, bool singleMapInstance)
    : FSingleMapInstance(singleMapInstance)
    , FMapWidth(mapWidth)
    , FMapHeight(mapHeight)
{
    clear();
}

TTileMapLayer::~TTileMapLayer() = default;

std::unique_ptr<TTileMap> TTileMapLayer::newMap() const
{
    auto map = std::make_unique<TTileMap>();
    if (!map->resize(FMapWidth, FMapHeight))
        return nullptr;
    return map;
}

// The returned pointer survives growth of FOwnedMaps, because only the owning pointers are
// relocated and not the maps.
TTileMap *TTileMapLayer::adopt(std::unique_ptr<TTileMap> map)
{
    FOwnedMaps.push_back(std::move(map));
    return FOwnedMaps.back().get();
}

// Destroys the map, so no entry of FMaps may still use it afterwards. A pointer the layer does not
// own is ignored.
void TTileMapLayer::release(TTileMap *map)
{
    const auto it = std::find_if(FOwnedMaps.begin(), FOwnedMaps.end(),
                                 [map](const std::unique_ptr<TTileMap> &owned) { return owned.get() == map; });
    if (it != FOwnedMaps.end())
        FOwnedMaps.erase(it);
}

void TTileMapLayer::checkIndex(int32_t index) const
{
    if (index < 0 || index >= getCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

void TTileMapLayer::clear()
{
    FMaps.clear();
    FOwnedMaps.clear();
    FMaps.push_back(nullptr);
}

// Grows or shrinks at the end of the list. When memory runs out while growing, the entries added
// so far remain and the result is false.
bool TTileMapLayer::setMapCount(int32_t count)
{
    while (getCount() > std::max(count, 0)) {
        TTileMap *map = FMaps.back();
        FMaps.pop_back();
        // The shared map is not released here, because earlier entries may still point to it.
        if (map != nullptr && !FSingleMapInstance)
            release(map);
    }
    while (getCount() < count) {
        if (FMaps.empty()) {
            FMaps.push_back(nullptr);
            continue;
        }
        // From the second map on, a single-map layer just repeats the pointer: growing from 1
        // entry to 4 creates one map for entry 1 and shows it again in entries 2 and 3.
        if (FSingleMapInstance && getCount() >= 2) {
            FMaps.push_back(FMaps[1]);
            continue;
        }
        std::unique_ptr<TTileMap> map = newMap();
        if (!map)
            return false;
        // A shared map left behind by an earlier shrink is no longer shown by any entry.
        if (FSingleMapInstance)
            FOwnedMaps.clear();
        FMaps.push_back(adopt(std::move(map)));
    }
    return true;
}

TTileMap *TTileMapLayer::getMap(int32_t index) const
{
    checkIndex(index);
    return FMaps[size_t(index)];
}

// Inserts an entry in front of before; a value at or past the end appends. With copyPrevious a
// separate new map starts with the cells of the entry ahead of it, otherwise with zero cells.
bool TTileMapLayer::insertMap(int32_t before, bool copyPrevious)
{
    // Entry 0 stays the empty entry.
    if (before < 1)
        throw std::out_of_range("List index out of bounds (" + std::to_string(before) + ")");
    std::unique_ptr<TTileMap> created;
    TTileMap *map = nullptr;
    if (FSingleMapInstance || getCount() < 2) {
        // Throws when entry 1 does not exist, so the first map has to come from setMapCount.
        map = getMap(1);
    } else {
        created = newMap();
        if (!created)
            return false;
        map = created.get();
    }
    if (before < getCount()) {
        // For before = 1 there is nothing to copy, as the preceding entry is the empty entry 0. On
        // failure the new map is still held by created and is freed, leaving the layer unchanged.
        if (copyPrevious && before > 1 && !FSingleMapInstance && !map->assign(FMaps[size_t(before) - 1]))
            return false;
    } else {
        if (copyPrevious && !FSingleMapInstance && !map->assign(FMaps.back()))
            return false;
        before = getCount();
    }
    // Room first: a map owned but not listed would be lost to the layer.
    FMaps.reserve(FMaps.size() + 1);
    if (created)
        adopt(std::move(created));
    FMaps.insert(FMaps.begin() + before, map);
    return true;
}

void TTileMapLayer::deleteMap(int32_t index)
{
    if (index <= 0 || index >= getCount())
        return;
    TTileMap *map = FMaps[size_t(index)];
    FMaps.erase(FMaps.begin() + index);
    // In a single-map layer only the entry goes, since the remaining ones show the same map.
    if (!FSingleMapInstance)
        release(map);
}

// The size is stored first because newMap uses it for later maps. Maps whose size changes come out
// with zero cells, and a failure for one map does not stop the others from being resized.
bool TTileMapLayer::setMapSize(int32_t width, int32_t height)
{
    FMapWidth = width;
    FMapHeight = height;
    bool result = true;
    // The owned maps are exactly the distinct maps of the entries: the shared map is resized once.
    for (const std::unique_ptr<TTileMap> &map : FOwnedMaps)
        if (!map->resize(width, height))
            result = false;
    return result;
}

// Only the width and height of area are used, not its position, and no cells are carried over to a
// new size.
bool TTileMapLayer::cropMaps(const TRectangle &area)
{
    return setMapSize(area.width, area.height);
}

void TTileMapLayer::turnIntoSingleMap(int32_t keepIndex)
{
    if (FSingleMapInstance)
        return;
    // Checked before the flag is set, so an invalid index throws with the layer still unchanged.
    if (getCount() >= 2 && keepIndex > 1)
        checkIndex(keepIndex);
    FSingleMapInstance = true;
    if (getCount() < 2)
        return;
    TTileMap *shared = FMaps[1];
    // The kept contents are copied into the map of entry 1, so that object remains the shared one
    // whichever index is kept.
    if (keepIndex > 1)
        shared->assign(FMaps[size_t(keepIndex)]);
    std::unique_ptr<TTileMap> kept;
    // The shared map is moved out before the list is cleared; otherwise it would be destroyed with
    // the rest and the entries set below would dangle.
    for (std::unique_ptr<TTileMap> &owned : FOwnedMaps)
        if (owned.get() == shared)
            kept = std::move(owned);
    FOwnedMaps.clear();
    if (kept)
        FOwnedMaps.push_back(std::move(kept));
    for (size_t i = 1; i < FMaps.size(); ++i)
        FMaps[i] = shared;
}

bool TTileMapLayer::turnIntoMultipleMaps()
{
    if (!FSingleMapInstance)
        return true;
    // All copies are finished before the flag or an entry changes, so a failure leaves a working
    // single-map layer. Entry 1 keeps the shared map, so copying starts at entry 2.
    std::vector<std::unique_ptr<TTileMap>> copies;
    for (int32_t i = 2; i < getCount(); ++i) {
        std::unique_ptr<TTileMap> map = newMap();
        if (!map || !map->assign(FMaps[1]))
            return false;
        copies.push_back(std::move(map));
    }
    FSingleMapInstance = false;
    // copies[0] belongs to entry 2, hence the offset: with 4 entries, copies 0 and 1 go to entries
    // 2 and 3.
    for (size_t i = 0; i < copies.size(); ++i)
        FMaps[i + 2] = adopt(std::move(copies[i]));
    return true;
}

// Takes over the map mode and cells of other but keeps its own number of entries. A layer with 3
// entries copies entries 1 and 2 from one with 5, while a source with separate maps and only 2
// entries throws.
void TTileMapLayer::assign(const TTileMapLayer &other)
{
    if (&other == this)
        return;
    // Checked before anything changes, so a shorter layer leaves this one as it was.
    if (other.FSingleMapInstance) {
        if (getCount() >= 2)
            other.checkIndex(1);
    } else if (other.getCount() < getCount()) {
        other.checkIndex(getCount() - 1);
    }
    if (other.FSingleMapInstance) {
        turnIntoSingleMap(1);
        if (getCount() >= 2)
            getMap(1)->assign(other.getMap(1));
    } else {
        if (!turnIntoMultipleMaps())
            return;
        for (int32_t i = 1; i < getCount(); ++i) {
            TTileMap *target = FMaps[size_t(i)];
            const TTileMap *source = other.FMaps[size_t(i)];
            if (target != nullptr && source != nullptr)
                target->assign(source);
        }
    }
}

void TTileMapLayer::updateTileUsage(std::vector<int32_t> &counters) const
{
    // The shared map is counted once, however many entries show it; separate maps each add their
    // own cells.
    if (FSingleMapInstance) {
        if (getCount() >= 2 && FMaps[1] != nullptr)
            FMaps[1]->updateTileUsage(counters);
        return;
    }
    for (size_t i = 1; i < FMaps.size(); ++i)
        if (FMaps[i] != nullptr)
            FMaps[i]->updateTileUsage(counters);
}

bool TTileMapLayer::isTileUsed(uint16_t tileIndex) const
{
    for (size_t i = 1; i < FMaps.size(); ++i)
        if (FMaps[i] != nullptr && FMaps[i]->isTileUsed(tileIndex))
            return true;
    return false;
}

// Reorders just the pointers in FMaps. Ownership does not depend on position, so FOwnedMaps needs
// no matching change.
void TTileMapLayer::moveMaps(const TItemMovement &movement, bool reverse)
{
    if (reverse)
        movement.applyReverse(FMaps);
    else
        movement.apply(FMaps);
}
