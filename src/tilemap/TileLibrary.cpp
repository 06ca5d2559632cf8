/*
 * Keeps an ordered set of tiles and answers which tile, in which orientation, shows given pixels.
 * A hash index maps the content hash of a tile in all four orientations to tile index and
 * orientation; a search looks up one hash and then confirms candidates by comparing pixels, since
 * different pixels can share a CRC. The index is a lazy cache: appended and changed tiles are
 * queued and filed at the next search, while operations that shift or replace tiles drop it for a
 * full rebuild. Tile 0 serves as the empty tile: the removal methods keep it and duplicate marking
 * ignores matches with it. Code that writes pixels directly through a tile's frames must call
 * resetHashes afterwards, or cached hashes and index go stale.
 */
#include "tilemap/TileLibrary.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/BooleanMap.h"
#include "image/Frame.h"

namespace {

// Search order at one index: none, mirrorX, mirrorY, both.
constexpr TTileOrientation orientationOfSlot[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// Rows lie one after another without padding, one byte per pixel. The offset is worked out in 64
// bits, and y is not checked, so callers test the area first.
const uint8_t *frameRow(const TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

// The content hash of a frame area, the same stream a tile of those pixels hashes (colour row,
// then alpha row). Gathered into one block first: one CRC call over the whole tile is several
// times faster than one per row.
uint32_t areaHash(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos, int32_t width, int32_t height)
{
    // With alpha each row adds its colour bytes and then its alpha bytes. An 8 x 8 area gives 16
    // bytes per row and 128 in all, without alpha 64.
    const int32_t rowBytes = alphaFrame != nullptr ? 2 * width : width;
    uint8_t stackBlock[2048];
    std::vector<uint8_t> heapBlock;
    uint8_t *block = stackBlock;
    const int64_t total = int64_t(rowBytes) * height;
    // A block of exactly 2048 bytes, such as 32 x 32 with alpha, still fits on the stack; only
    // larger ones allocate.
    if (total > int64_t(sizeof(stackBlock))) {
        heapBlock.resize(size_t(total));
        block = heapBlock.data();
    }
    uint8_t *target = block;
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(target, frameRow(colorFrame, pos.y + r) + pos.x, size_t(width));
        target += width;
        if (alphaFrame != nullptr) {
            std::memcpy(target, frameRow(*alphaFrame, pos.y + r) + pos.x, size_t(width));
            target += width;
        }
    }
    // Yields the start value of the CRC. An area without bytes skips the loop below and keeps that
    // value.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes a 32-bit length; feed very large areas in pieces.
    for (int64_t done = 0; done < total;) {
        const int64_t piece = std::min<int64_t>(total - done, 1 << 30);
        crc = ::crc32(crc, block + done, uInt(piece));
        done += piece;
    }
    return uint32_t(crc);
}

// The sums are taken in 64 bits, so a position near the top of the 32-bit range cannot wrap round
// and pass. A frame without pixel memory contains no area.
bool areaInside(const TFrame &frame, TPoint pos, int32_t width, int32_t height)
{
    return frame.Picture.Address() != nullptr && pos.x >= 0 && pos.y >= 0
           && int64_t(pos.x) + width <= frame.width() && int64_t(pos.y) + height <= frame.height();
}

} // namespace

TTileLibrary::TTileLibrary() = default;

TTileLibrary::~TTileLibrary() = default;

// --- the hash index

void TTileLibrary::tileContentChanged(TTile &tile)
{
    // Nothing needs noting while the index is invalid, because the rebuild hashes all tiles
    // anyway.
    if (!FIndexValid)
        return;
    auto position = FTilePositions.find(&tile);
    if (position == FTilePositions.end())
        return;
    const int32_t index = position->second;
    // An entry that is not indexed is already waiting in FChangedTiles, so a tile changed many
    // times between two searches is queued once and hashed once.
    if (FIndexedHashes[size_t(index)].indexed) {
        unindexTile(index);
        // The index is a cache: when there is no room to note the tile for it, it is built
        // afresh at the next search instead of failing the change of the tile's pixels (a turn
        // of a tile must not throw).
        try {
            FChangedTiles.push_back(&tile);
        } catch (const std::bad_alloc &) {
            invalidateIndex();
        }
    }
}

// Files the tile under its four hashes as index * 4 + slot: tile 5 with mirrorY (slot 2) becomes
// 22, and 22 / 4 and 22 % 4 give both parts back. A fully symmetric tile has one hash for all
// slots and puts 20, 21, 22 and 23 in the same list. The tile must not be indexed already, or its
// values would be entered twice.
void TTileLibrary::indexTile(int32_t index)
{
    TTile &tile = *FTiles[size_t(index)];
    TIndexedHashes &entry = FIndexedHashes[size_t(index)];
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t hash = uint32_t(tile.getHash(orientationOfSlot[k]));
        entry.hashes[k] = hash;
        const uint32_t value = uint32_t(index) * 4 + k;
        std::vector<uint32_t> &list = FHashIndex[hash];
        // Lists stay sorted because searchIndex relies on it. A rebuild goes through the tiles in
        // rising order and just appends; a changed tile with a low index has to be inserted
        // further forward.
        if (list.empty() || list.back() < value)
            list.push_back(value);
        else
            list.insert(std::lower_bound(list.begin(), list.end(), value), value);
    }
    // Set last, so an allocation failure above does not leave the entry marked as complete.
    entry.indexed = true;
}

// Works from the hashes saved in the entry and not from the tile, whose own hashes may have been
// reset by the change that led here. Taking the value out by binary search needs the list sorted.
void TTileLibrary::unindexTile(int32_t index)
{
    TIndexedHashes &entry = FIndexedHashes[size_t(index)];
    if (!entry.indexed)
        return;
    for (uint32_t k = 0; k < 4; ++k) {
        auto found = FHashIndex.find(entry.hashes[k]);
        if (found == FHashIndex.end())
            continue;
        std::vector<uint32_t> &list = found->second;
        const uint32_t value = uint32_t(index) * 4 + k;
        auto at = std::lower_bound(list.begin(), list.end(), value);
        if (at != list.end() && *at == value)
            list.erase(at);
        // Hashes no tile has any more are dropped, so the map does not grow with every edit.
        if (list.empty())
            FHashIndex.erase(found);
    }
    entry.indexed = false;
}

// Brings the index up to date before a search, either from nothing or by filing just the queued
// tiles. It can throw std::bad_alloc, and so can every search that reaches it.
void TTileLibrary::updateIndex()
{
    if (!FIndexValid) {
        FHashIndex.clear();
        FTilePositions.clear();
        FChangedTiles.clear();
        FIndexedHashes.assign(FTiles.size(), TIndexedHashes{});
        for (size_t i = 0; i < FTiles.size(); ++i) {
            FTilePositions[FTiles[i].get()] = int32_t(i);
            indexTile(int32_t(i));
        }
        // Set only after all tiles are filed. If an allocation throws during the rebuild, the
        // index stays invalid and the next search clears it and starts again.
        FIndexValid = true;
        return;
    }
    try {
        for (TTile *tile : FChangedTiles) {
            auto position = FTilePositions.find(tile);
            if (position != FTilePositions.end())
                indexTile(position->second);
        }
    } catch (const std::bad_alloc &) {
        // Some tiles indexed, some not: built afresh next time.
        invalidateIndex();
        throw;
    }
    // Emptied only after the whole queue is filed; on failure the rebuild clears it instead.
    FChangedTiles.clear();
}

// Has to be done for each tile that enters FTiles, since the index learns of pixel changes only
// through this observer.
void TTileLibrary::adopt(TTile &tile)
{
    tile.setContentObserver(this);
}

// Takes ownership and puts the tile at the end. It checks no tile limit and does not set
// FAmbiguousTileRefreshRequired; both are left to the callers.
void TTileLibrary::appendOwned(std::unique_ptr<TTile> tile)
{
    adopt(*tile);
    FTiles.push_back(std::move(tile));
    if (FIndexValid) {
        // Indexed on the next search, so that a run of appends hashes nothing. The tile is in;
        // an index that cannot take it is built afresh at the next search.
        const int32_t index = int32_t(FTiles.size()) - 1;
        // FIndexedHashes must keep one entry per tile at the same position as in FTiles, because
        // the index code addresses both with the same number. The new entry starts as not indexed
        // and is queued to match.
        try {
            FIndexedHashes.push_back(TIndexedHashes{});
            FTilePositions[FTiles.back().get()] = index;
            FChangedTiles.push_back(FTiles.back().get());
        } catch (const std::bad_alloc &) {
            invalidateIndex();
        }
    }
}

// Returns the lowest index in low..high that passes, and at that index the first orientation in
// slot order. Entries hold the hash of the tile as shown mirrored, so a hit on the unmirrored hash
// of the wanted pixels tells how to mirror the tile to get them. The hash only picks candidates;
// test decides. skip keeps a tile from finding itself.
template <typename Test>
TTileReference TTileLibrary::searchIndex(uint32_t hash, int32_t low, int32_t high, const TTile *skip, Test &&test)
{
    if (high < low)
        return TTileReference::notFound();
    // Done before the lookup, which would otherwise miss queued tiles, and after the range check,
    // so that an empty range costs no hashing.
    updateIndex();
    auto found = FHashIndex.find(hash);
    if (found == FHashIndex.end())
        return TTileReference::notFound();
    // The index holds all four orientations whatever the settings are, and the settings are
    // applied here. Changing them therefore needs no rebuild.
    const bool allowed[4] = {true, FAllowMirrorX, FAllowMirrorY, FAllowMirrorX && FAllowMirrorY};
    const std::vector<uint32_t> &list = found->second;
    // Slot 0 of an index is its smallest value, so a search from tile 3 starts at 12. A value of
    // 14 is then tile 3 with mirrorY, and with high = 7 the loop ends at the first value of 32 or
    // more.
    for (auto at = std::lower_bound(list.begin(), list.end(), uint32_t(std::max(low, 0)) * 4); at != list.end(); ++at) {
        const int32_t index = int32_t(*at / 4);
        if (index > high)
            break;
        const uint32_t slot = *at % 4;
        if (allowed[slot] && FTiles[size_t(index)].get() != skip && test(index, orientationOfSlot[slot]))
            return makeTileReference(index, orientationOfSlot[slot]);
    }
    return TTileReference::notFound();
}

// --- set-up

void TTileLibrary::initialize(int32_t tileWidth, int32_t tileHeight, bool alpha)
{
    FTileWidth = tileWidth;
    FTileHeight = tileHeight;
    FAlphaEnabled = alpha;
    FTiles.clear();
    // The index still holds pointers to the tiles just destroyed, so it must be dropped before the
    // new tile 0 is appended.
    invalidateIndex();
    appendOwned(std::make_unique<TTile>(tileWidth, tileHeight, alpha));
    FAmbiguousTileRefreshRequired = true;
}

void TTileLibrary::assign(ITileLibrary &otherLibrary)
{
    if (&otherLibrary == this)
        return;
    FAlphaEnabled = otherLibrary.getIsAlphaEnabled();
    FTileWidth = otherLibrary.getTileWidth();
    FTileHeight = otherLibrary.getTileHeight();
    FAllowMirrorX = otherLibrary.getAllowMirrorX();
    FAllowMirrorY = otherLibrary.getAllowMirrorY();
    FAmbiguousTileRefreshRequired = otherLibrary.ambiguousTileRefreshRequired();
    const int32_t otherCount = otherLibrary.getTileCount();
    // Only missing tiles are created; existing tile objects stay and are overwritten below where
    // they differ.
    while (getTileCount() < otherCount)
        appendOwned(std::make_unique<TTile>(FTileWidth, FTileHeight, FAlphaEnabled));
    if (getTileCount() > otherCount) {
        FTiles.resize(size_t(otherCount));
        invalidateIndex();
    }
    for (int32_t i = 1; i < getTileCount(); ++i) {
        TTile &tile = *FTiles[size_t(i)];
        TTile &other = *otherLibrary.getTile(i);
        // The hash is a quick test for difference and the pixel comparison settles equality. Tiles
        // already equal are left alone and keep their hashes and index entries.
        if (tile.getHash() != other.getHash() || !tile.matches(other))
            tile.assign(&other);
    }
}

// Returns false, with the library unchanged, when memory runs out or a colour plane cannot be
// copied. On success each tile is a new object, so pointers obtained earlier from getTile or
// getTiles no longer hold.
bool TTileLibrary::enableAlpha(bool enable, uint8_t transparentColor, int32_t alphaBitDepth)
{
    if (enable == FAlphaEnabled)
        return true;
    // Every tile of the other form is made before any is replaced: a library of mixed tiles
    // would be read with the wrong planes.
    std::vector<std::unique_ptr<TTile>> replacements;
    try {
        replacements.reserve(FTiles.size());
        for (const auto &slot : FTiles) {
            const TTile &old = *slot;
            auto replacement = std::make_unique<TTile>(old.getWidth(), old.getHeight(), enable);
            if (!replacement->colorFrame().assign(old.colorFrame()))
                return false;
            if (enable) {
                TFrame &alpha = *replacement->alphaFrame();
                const int64_t count = int64_t(old.getWidth()) * old.getHeight();
                const uint8_t *color = old.colorFrame().Picture.Address();
                uint8_t *target = alpha.Picture.Address();
                // Builds a hard-edged alpha plane from the colours: with transparentColor 3 the
                // pixels 3, 5, 3 get alpha 0, 255, 0. In the other direction the alpha plane is
                // dropped and the colour indexes stay as they are.
                for (int64_t i = 0; i < count; ++i)
                    target[i] = color[i] == transparentColor ? 0 : 255;
                alpha.setGrayPalette(alphaBitDepth);
            }
            // The user's code belongs to the tile, not to its planes.
            replacement->setCode(old.code());
            replacement->setTag(old.tag());
            // The planes were filled directly through their frames, past the tile's own methods
            // that reset the hashes.
            replacement->resetHashes();
            replacements.push_back(std::move(replacement));
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Nothing in this loop allocates, so it cannot stop half way with tiles of both forms.
    for (size_t i = 0; i < FTiles.size(); ++i) {
        adopt(*replacements[i]);
        FTiles[i] = std::move(replacements[i]);
    }
    invalidateIndex();
    FAlphaEnabled = enable;
    return true;
}

void TTileLibrary::disableAlpha()
{
    // The colour and bit depth are used only when alpha is being created, so their values here
    // have no effect.
    enableAlpha(false, 0, 8);
}

// --- searches

TTileReference TTileLibrary::findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos)
{
    return findMatchingTile(colorFrame, alphaFrame, sourcePos, 0, -1);
}

// Bounds outside the library are adjusted instead of refused: a highestIndex of -1 or too large
// means the last tile, and an unusable lowestIndex means 0. An empty library ends with the range
// 0..-1, which finds nothing.
TTileReference TTileLibrary::findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                                              int32_t lowestIndex, int32_t highestIndex)
{
    // Hashes of tiles with alpha cover the alpha rows too, so a search with the other form would
    // compare hashes of different data.
    if ((alphaFrame != nullptr) != FAlphaEnabled)
        return TTileReference::notFound();
    // The area must lie inside the frames; nothing is clipped.
    if (!areaInside(colorFrame, sourcePos, FTileWidth, FTileHeight)
        || (alphaFrame != nullptr && !areaInside(*alphaFrame, sourcePos, FTileWidth, FTileHeight)))
        return TTileReference::notFound();
    const int32_t count = getTileCount();
    if (highestIndex == -1 || highestIndex >= count)
        highestIndex = count - 1;
    if (lowestIndex < 0 || lowestIndex >= count)
        lowestIndex = 0;
    const uint32_t hash = areaHash(colorFrame, alphaFrame, sourcePos, FTileWidth, FTileHeight);
    return searchIndex(hash, lowestIndex, highestIndex, nullptr, [&](int32_t index, TTileOrientation orientation) {
        const TTile &tile = *FTiles[size_t(index)];
        // addTile and insertTile accept finished tiles without checking their form, so size and
        // alpha are tested before the pixels are compared.
        return tile.isAlphaEnabled() == (alphaFrame != nullptr) && tile.getWidth() == FTileWidth
               && tile.getHeight() == FTileHeight && tile.compareData(colorFrame, alphaFrame, sourcePos, orientation);
    });
}

TTileReference TTileLibrary::findMatchingTile(const TFrame &colorFrame, const TFrame *alphaFrame,
                                              const TBooleanMap &changesMap, TPoint sourcePos)
{
    // The probe starts as a copy of the empty tile and takes over only the masked pixels. Pixels
    // outside the mask therefore count as the empty tile's.
    std::unique_ptr<TTile> probe = createEmptyTile();
    if (!probe->setData(colorFrame, FAlphaEnabled ? alphaFrame : nullptr, sourcePos, changesMap))
        return TTileReference::notFound();
    return findMatchingTile(*probe, 0, -1);
}

// Here a lowestIndex of -1 means 1, which leaves out the empty tile, while 0 includes it; anything
// lower throws. highestIndex is clamped into the library. With only tile 0 present, -1 and -1
// become the range 1..0 and nothing is found.
TTileReference TTileLibrary::findMatchingTile(TTile &tile, int32_t lowestIndex, int32_t highestIndex)
{
    if (lowestIndex < -1)
        throw std::out_of_range("tile search below index 0");
    const int32_t count = getTileCount();
    if (lowestIndex == -1)
        lowestIndex = 1;
    if (highestIndex == -1)
        highestIndex = count - 1;
    else
        highestIndex = std::clamp(highestIndex, 0, std::max(count - 1, 0));
    if (highestIndex < lowestIndex || count == 0)
        return TTileReference::notFound();
    const uint32_t hash = uint32_t(tile.getHash());
    return searchIndex(hash, lowestIndex, highestIndex, &tile, [&](int32_t index, TTileOrientation orientation) {
        return FTiles[size_t(index)]->matches(tile, orientation);
    });
}

TTileReference TTileLibrary::findMatchingTile(TTile &tile)
{
    return findMatchingTile(tile, 0, -1);
}

// Goes through the cells row by row. Cells without a match leave no entry, so a position in the
// result does not tell the cell, and an index can occur repeatedly. Partial cells at the right and
// bottom are ignored: a width of 70 with tiles of 32 gives 2 columns.
std::vector<int32_t> TTileLibrary::findFirstMatchingTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame)
{
    std::vector<int32_t> result;
    if (FTileWidth <= 0 || FTileHeight <= 0)
        return result;
    const int32_t columns = colorFrame.width() / FTileWidth;
    const int32_t rows = colorFrame.height() / FTileHeight;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const TTileReference found =
                findMatchingTile(colorFrame, alphaFrame, TPoint(x * FTileWidth, y * FTileHeight));
            if (found.isFound())
                result.push_back(found.tileIndex);
        }
    return result;
}

std::vector<int32_t> TTileLibrary::findAllMatchingTileIndices(TTile &tile)
{
    std::vector<int32_t> result;
    int32_t from = 1;
    while (from < getTileCount()) {
        const TTileReference found = findMatchingTile(tile, from, -1);
        if (!found.isFound())
            break;
        result.push_back(found.tileIndex);
        // Each search gives the lowest match, so going on just behind it lists every matching tile
        // once, in rising order, even if it matches in several orientations. The tile passed in is
        // never listed.
        from = found.tileIndex + 1;
    }
    return result;
}

// --- adding, moving, removing

bool TTileLibrary::addTile(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos)
{
    if (getTileCount() >= maxTileCount)
        return false;
    std::unique_ptr<TTile> tile;
    try {
        tile = std::make_unique<TTile>(FTileWidth, FTileHeight, FAlphaEnabled);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // An area outside the frames is refused rather than read past the frame.
    if (!tile->setData(colorFrame, alphaFrame, sourcePos))
        return false;
    appendOwned(std::move(tile));
    FAmbiguousTileRefreshRequired = true;
    return true;
}

// Stores a copy that keeps the size and alpha form of the given tile, whatever the library's own
// are.
bool TTileLibrary::addTile(const TTile &tile)
{
    if (getTileCount() >= maxTileCount)
        return false;
    std::unique_ptr<TTile> copy;
    try {
        copy = std::make_unique<TTile>(tile);
    } catch (const std::bad_alloc &) {
        return false;
    }
    appendOwned(std::move(copy));
    FAmbiguousTileRefreshRequired = true;
    return true;
}

// The pointer is moved from only when the tile is accepted; after false the caller still owns it.
bool TTileLibrary::addTile(std::unique_ptr<TTile> &&tile)
{
    if (!tile || getTileCount() >= maxTileCount)
        return false;
    appendOwned(std::move(tile));
    FAmbiguousTileRefreshRequired = true;
    return true;
}

bool TTileLibrary::insertTile(int32_t index, std::unique_ptr<TTile> &&tile)
{
    if (!tile || getTileCount() >= maxTileCount)
        return false;
    // An index equal to the tile count is allowed and appends.
    if (index < 0 || index > getTileCount())
        throw std::out_of_range("tile insert position out of range");
    adopt(*tile);
    FTiles.insert(FTiles.begin() + index, std::move(tile));
    // Every tile behind the position has a new index, which makes the stored positions and list
    // values wrong.
    invalidateIndex();
    FAmbiguousTileRefreshRequired = true;
    return true;
}

// The tiles in between close up by one place. With A B C D, moving 0 to 2 gives B C A D, and
// moving 3 to 1 gives A D B C.
void TTileLibrary::moveTile(int32_t startPosition, int32_t destinationPosition)
{
    const int32_t count = getTileCount();
    if (startPosition < 0 || startPosition >= count || destinationPosition < 0 || destinationPosition >= count)
        throw std::out_of_range("tile move position out of range");
    if (startPosition == destinationPosition)
        return;
    auto first = FTiles.begin();
    if (startPosition < destinationPosition)
        std::rotate(first + startPosition, first + startPosition + 1, first + destinationPosition + 1);
    else
        std::rotate(first + destinationPosition, first + startPosition, first + startPosition + 1);
    invalidateIndex();
}

bool TTileLibrary::rotateTiles(TRotationMode rotation)
{
    // Tiles of mixed sizes could not be drawn or compared: all turn or none.
    std::vector<TTile::TTurnedPlanes> turned(FTiles.size());
    // All turned planes are made first, which is the step that can fail; until then no tile has
    // been touched. Taking them over below is noexcept.
    for (size_t i = 0; i < FTiles.size(); ++i)
        if (!FTiles[i]->prepareRotate(rotation, turned[i]))
            return false;
    for (size_t i = 0; i < FTiles.size(); ++i)
        FTiles[i]->takeRotate(turned[i]);
    // The tiles now have the turned size; new tiles and area searches must use it too.
    if (rotation == rm90 || rotation == rm270)
        std::swap(FTileWidth, FTileHeight);
    invalidateIndex();
    return true;
}

void TTileLibrary::flipTiles(TFlipMode flipMode)
{
    // No call to invalidateIndex is made here; the index depends on each tile reporting its change
    // through tileContentChanged.
    for (auto &tile : FTiles)
        tile->flip(flipMode);
}

void TTileLibrary::removeTiles()
{
    if (FTiles.size() > 1)
        FTiles.resize(1);
    invalidateIndex();
    FAmbiguousTileRefreshRequired = true;
}

// The library keeps ownership. An index out of range gives null, which covers uses to notice the
// end of the other library.
TTile *TTileLibrary::getTile(int32_t index) const
{
    if (index < 0 || index >= getTileCount())
        return nullptr;
    return FTiles[size_t(index)].get();
}

// Tile 0 and indexes out of range are ignored. Removing any tile but the last moves later tiles
// down, so the index has to be rebuilt.
void TTileLibrary::removeTile(int32_t index)
{
    FAmbiguousTileRefreshRequired = true;
    if (index <= 0 || index >= getTileCount())
        return;
    const bool last = index == getTileCount() - 1;
    if (last && FIndexValid) {
        // Removing the newest tile (a refused addition) keeps the index.
        TTile *tile = FTiles.back().get();
        // Must come before the pops, since it reads the tile's entry in FIndexedHashes.
        unindexTile(index);
        // A stale pointer left in the queue could equal the address of a tile created later, which
        // would then be queued twice and indexed twice.
        FChangedTiles.erase(std::remove(FChangedTiles.begin(), FChangedTiles.end(), tile), FChangedTiles.end());
        FTilePositions.erase(tile);
        FIndexedHashes.pop_back();
        FTiles.pop_back();
        return;
    }
    FTiles.erase(FTiles.begin() + index);
    invalidateIndex();
}

void TTileLibrary::removeTile(TTile *tile)
{
    FAmbiguousTileRefreshRequired = true;
    for (int32_t i = 1; i < getTileCount(); ++i)
        if (FTiles[size_t(i)].get() == tile) {
            removeTile(i);
            return;
        }
}

std::vector<TTile *> TTileLibrary::getTiles()
{
    std::vector<TTile *> result;
    result.reserve(FTiles.size());
    for (size_t i = 0; i < FTiles.size(); ++i) {
        // Overwrites whatever tag the tile had with its current index, so the tag still tells
        // where the tile was after the returned list is reordered.
        FTiles[i]->setTag(int32_t(i));
        result.push_back(FTiles[i].get());
    }
    return result;
}

// --- tile images

void TTileLibrary::createTileFrames(const TRGBTable8 &colorRgbTable, const TByteArray8 *alphaTable,
                                    std::unique_ptr<TFrame> &colorFrame, std::unique_ptr<TFrame> &alphaFrame,
                                    int32_t maxTilesPerLine)
{
    // Both results are cleared first and set only at the very end, so any early return leaves both
    // null.
    colorFrame.reset();
    alphaFrame.reset();
    const int32_t count = getTileCount();
    if (FTileWidth <= 0 || FTileHeight <= 0)
        return;
    // With -1 the line is filled up to a width of 16384 pixels: tiles 32 wide give 512 per line,
    // or fewer when the library holds fewer.
    int32_t tilesPerLine = maxTilesPerLine == -1 ? std::min(maxTileCount / FTileWidth, count)
                                                 : std::min(maxTilesPerLine, count);
    // At least one column, so that an empty library or a bad maximum cannot divide by zero.
    tilesPerLine = std::max(tilesPerLine, 1);
    // Rounded up so that a partly filled last line counts: 10 tiles at 4 per line need 3 lines.
    const int32_t lines = (count + tilesPerLine - 1) / tilesPerLine;
    auto color = std::make_unique<TFrame>();
    if (!color->resize(tilesPerLine * FTileWidth, lines * FTileHeight))
        return;
    color->setPalette(&colorRgbTable, fpsOverrideBackup);
    color->fill(0);
    std::unique_ptr<TFrame> alpha;
    if (FAlphaEnabled) {
        alpha = std::make_unique<TFrame>();
        if (!alpha->resize(color->width(), color->height()))
            return;
        TRGBTable8 grey{};
        if (alphaTable != nullptr)
            grayValuesToRGBTable(*alphaTable, grey);
        alpha->setPalette(&grey, fpsOverrideBackup);
        alpha->fill(0);
    }
    for (int32_t i = 0; i < count; ++i)
        FTiles[size_t(i)]->placeData(*color, alpha.get(),
                                     TPoint((i % tilesPerLine) * FTileWidth, (i / tilesPerLine) * FTileHeight));
    colorFrame = std::move(color);
    alphaFrame = std::move(alpha);
}

void TTileLibrary::createTilesFromFrames(const TFrame &colorFrame, const TFrame *alphaFrame, int32_t numberOfTiles)
{
    removeTiles();
    if (FTileWidth <= 0 || FTileHeight <= 0)
        return;
    const int32_t columns = colorFrame.width() / FTileWidth;
    const int32_t rows = colorFrame.height() / FTileHeight;
    // Starts at cell 1 because tile 0 stays the library's own; cell n of the image, counted row by
    // row, becomes tile n.
    for (int32_t cell = 1; cell < columns * rows; ++cell) {
        if (getTileCount() >= maxTileCount)
            break;
        // numberOfTiles includes tile 0: a value of 5 reads cells 1 to 4.
        if (numberOfTiles != -1 && (cell >= numberOfTiles || getTileCount() >= numberOfTiles))
            break;
        auto tile = std::make_unique<TTile>(FTileWidth, FTileHeight, alphaFrame != nullptr);
        if (!tile->setData(colorFrame, alphaFrame, TPoint((cell % columns) * FTileWidth, (cell / columns) * FTileHeight)))
            break;
        appendOwned(std::move(tile));
    }
    // Only without a given number are empty tiles cut off, and only at the end. Empty tiles
    // between others stay, so that the later ones keep their indexes.
    if (numberOfTiles == -1) {
        const uint8_t background = getBackgroundColor();
        while (getTileCount() >= 2 && FTiles.back()->isEmpty(background))
            removeTile(getTileCount() - 1);
    }
    FAmbiguousTileRefreshRequired = true;
}

// Cuts the image into a scratch library and maps each index here, from 1 on, to the lowest index
// there that shows the same pixels. Tiles not in the image have no entry.
std::map<int32_t, int32_t> TTileLibrary::getArrangedTileIndices(const TFrame &colorFrame, const TFrame *alphaFrame)
{
    std::map<int32_t, int32_t> result;
    TTileLibrary arranged;
    arranged.initialize(FTileWidth, FTileHeight, FAlphaEnabled);
    arranged.createTilesFromFrames(colorFrame, alphaFrame, -1);
    for (int32_t i = 1; i < getTileCount(); ++i) {
        const TTileReference found = arranged.findMatchingTile(*FTiles[size_t(i)], 0, -1);
        if (found.isFound())
            result[i] = found.tileIndex;
    }
    return result;
}

// --- duplicates

void TTileLibrary::findDuplicateTiles(std::vector<TTileReference> &duplicates)
{
    const int32_t count = getTileCount();
    duplicates.resize(size_t(count));
    // Each tile first refers to itself; tiles 0 and 1 are not searched below and keep that index.
    for (int32_t i = 0; i < count; ++i)
        duplicates[size_t(i)].tileIndex = uint16_t(i);
    if (count < 3)
        return;
    const uint8_t background = getBackgroundColor();
    for (int32_t i = 2; i < count; ++i) {
        TTileReference &entry = duplicates[size_t(i)];
        entry.orientation.reset();
        TTile &tile = *FTiles[size_t(i)];
        if (tile.isEmpty(background)) {
            entry.tileIndex = 0;
            continue;
        }
        // Searching only below i finds the first occurrence: if tiles 2, 5 and 9 are equal, both 5
        // and 9 refer to 2, so no entry leads on through another duplicate.
        const TTileReference found = findMatchingTile(tile, 1, i - 1);
        if (found.isFound())
            entry = found;
    }
}

void TTileLibrary::invalidateDuplicateFlags()
{
    for (auto &tile : FTiles)
        tile->setDuplicateFlagValid(false);
}

void TTileLibrary::markAmbiguousTiles()
{
    const int32_t count = getTileCount();
    // A clear flag is not enough to stop, since single tiles may have had their duplicate flag
    // invalidated.
    if (!FAmbiguousTileRefreshRequired) {
        bool anyInvalid = false;
        for (int32_t j = 1; j < count && !anyInvalid; ++j)
            anyInvalid = !FTiles[size_t(j)]->duplicateFlagValid();
        if (!anyInvalid)
            return;
    }
    for (int32_t j = 1; j < count; ++j) {
        TTile &tile = *FTiles[size_t(j)];
        if (tile.duplicateFlagValid() && !tile.hasDuplicate())
            continue;
        // Only earlier tiles are searched, and a hit marks both. If 2 and 5 are equal, tile 2
        // finds nothing at its turn and is marked false, then tile 5 finds it and sets both to
        // true. A match with tile 0 does not count as a duplicate.
        const TTileReference found = findMatchingTile(tile, 0, j - 1);
        if (found.isFound() && found.tileIndex >= 1) {
            TTile &other = *FTiles[found.tileIndex];
            tile.setHasDuplicate(true);
            tile.setDuplicateFlagValid(true);
            other.setHasDuplicate(true);
            other.setDuplicateFlagValid(true);
        } else {
            tile.setHasDuplicate(false);
            tile.setDuplicateFlagValid(true);
        }
    }
    // Every tile from 1 on has a valid flag now: each was either valid already or set above.
    FAmbiguousTileRefreshRequired = false;
}

// --- whole libraries

bool TTileLibrary::covers(ITileLibrary &otherLibrary)
{
    if (getTileCount() < otherLibrary.getTileCount())
        return false;
    for (int32_t i = 1; i < getTileCount(); ++i) {
        // Tiles are compared at equal indexes and unmirrored, from 1 on. Null means the other
        // library has ended with all its tiles matched.
        TTile *other = otherLibrary.getTile(i);
        if (other == nullptr)
            return true;
        TTile &tile = *FTiles[size_t(i)];
        if (tile.getHash() != other->getHash() || !tile.matches(*other))
            return false;
    }
    return true;
}

void TTileLibrary::include(ITileLibrary &otherLibrary)
{
    if (&otherLibrary == this)
        return;
    for (int32_t i = 0; i < otherLibrary.getTileCount(); ++i) {
        TTile &other = *otherLibrary.getTile(i);
        // The search also sees tiles added earlier in this loop, so repeats within the other
        // library are added once. Where mirroring is allowed, a mirrored counterpart counts as
        // present.
        if (findMatchingTile(other).isFound())
            continue;
        if (getTileCount() >= maxTileCount)
            break;
        auto tile = std::make_unique<TTile>(FTileWidth, FTileHeight, FAlphaEnabled);
        tile->assign(&other);
        appendOwned(std::move(tile));
        FAmbiguousTileRefreshRequired = true;
    }
}

void TTileLibrary::append(ITileLibrary &otherLibrary)
{
    // Read once before the loop: when a library is appended to itself its count grows with each
    // step, and the loop would otherwise run on until the library is full.
    const int32_t otherCount = otherLibrary.getTileCount();
    // Nothing is compared, and tile 0 is copied too, so tile i of the other lands at the old count
    // plus i: with 10 tiles here, its tile 3 becomes 13.
    for (int32_t i = 0; i < otherCount; ++i)
        if (!addTile(*otherLibrary.getTile(i)))
            break;
    FAmbiguousTileRefreshRequired = true;
}

void TTileLibrary::place(ITileLibrary &otherLibrary)
{
    if (&otherLibrary == this)
        return;
    while (getTileCount() < otherLibrary.getTileCount() && getTileCount() < maxTileCount)
        appendOwned(createEmptyTile());
    const int32_t count = std::min(getTileCount(), otherLibrary.getTileCount());
    // Overwrites by position, tile 0 included. Tiles beyond the other library's count stay as they
    // were.
    for (int32_t i = 0; i < count; ++i)
        FTiles[size_t(i)]->assign(otherLibrary.getTile(i));
    FAmbiguousTileRefreshRequired = true;
}

std::unique_ptr<TTile> TTileLibrary::createEmptyTile() const
{
    if (FTiles.empty())
        return std::make_unique<TTile>(FTileWidth, FTileHeight, FAlphaEnabled);
    // Copying tile 0 gives new tiles the current background colour and not just index 0.
    return std::make_unique<TTile>(*FTiles.front());
}

TTile *TTileLibrary::getEmptyTile() const
{
    return FTiles.empty() ? nullptr : FTiles.front().get();
}

uint8_t TTileLibrary::getBackgroundColor() const
{
    if (FTiles.empty() || FTiles.front()->getWidth() <= 0 || FTiles.front()->getHeight() <= 0)
        return 0;
    // The top left pixel stands for the whole of tile 0.
    return FTiles.front()->colorFrame().getPixel(0, 0);
}

void TTileLibrary::setBackgroundColor(uint8_t color)
{
    if (FTiles.empty())
        return;
    // Without alpha the background exists only as the content of tile 0, so the other tiles keep
    // their pixels. With alpha it is the colour beneath fully transparent pixels, so all tiles are
    // gone through.
    if (!FAlphaEnabled) {
        FTiles.front()->colorFrame().fill(color);
        FTiles.front()->resetHashes();
        return;
    }
    for (auto &tile : FTiles) {
        if (tile->alphaFrame() == nullptr)
            continue;
        tile->colorFrame().setColorForZeroAlpha(*tile->alphaFrame(), color);
        tile->resetHashes();
    }
}

void TTileLibrary::setAllowMirrorX(bool value)
{
    // The setting decides which tiles count as equal, so duplicate flags worked out under the old
    // one no longer hold.
    if (value != FAllowMirrorX) {
        FAmbiguousTileRefreshRequired = true;
        invalidateDuplicateFlags();
    }
    FAllowMirrorX = value;
}

void TTileLibrary::setAllowMirrorY(bool value)
{
    if (value != FAllowMirrorY) {
        FAmbiguousTileRefreshRequired = true;
        invalidateDuplicateFlags();
    }
    FAllowMirrorY = value;
}

bool TTileLibrary::getTilesHaveCodes() const
{
    // A code of 0 counts as no code; an empty library answers false.
    return std::any_of(FTiles.begin(), FTiles.end(), [](const auto &tile) { return tile->code() != 0; });
}
