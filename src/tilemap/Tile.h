#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Point.h"

class TBooleanMap;
class TFrame;
class TTile;

// How a map cell shows its tile. Travels as one 16-bit value with mirrorX in the low byte.
struct TTileOrientation {
    uint8_t mirrorX = 0; // each row reversed
    uint8_t mirrorY = 0; // row order reversed

    bool isUsed() const { return mirrorX != 0 || mirrorY != 0; }
    void reset() { mirrorX = 0; mirrorY = 0; }
    bool operator==(const TTileOrientation &other) const
    {
        return (mirrorX != 0) == (other.mirrorX != 0) && (mirrorY != 0) == (other.mirrorY != 0);
    }
    uint16_t asWord() const { return uint16_t((mirrorX ? 1 : 0) | ((mirrorY ? 1 : 0) << 8)); }
    static TTileOrientation fromWord(uint16_t value)
    {
        return TTileOrientation{uint8_t((value & 0xFF) ? 1 : 0), uint8_t((value >> 8) ? 1 : 0)};
    }
};
static_assert(sizeof(TTileOrientation) == 2);

inline TTileOrientation makeTileOrientation(bool mirrorX, bool mirrorY)
{
    return TTileOrientation{uint8_t(mirrorX ? 1 : 0), uint8_t(mirrorY ? 1 : 0)};
}

// The content of one map cell: tile index, then orientation (4 bytes, as stored in maps).
struct TTileReference {
    static constexpr uint16_t notFoundIndex = 0xFFFF;

    uint16_t tileIndex = 0;
    TTileOrientation orientation;

    bool isFound() const { return tileIndex != notFoundIndex; }
    bool operator==(const TTileReference &other) const
    {
        return tileIndex == other.tileIndex && orientation == other.orientation;
    }
    // Little-endian 32-bit form: index in bits 0-15, mirrorX 16-23, mirrorY 24-31.
    uint32_t asLongWord() const
    {
        return uint32_t(tileIndex) | (uint32_t(orientation.mirrorX) << 16) | (uint32_t(orientation.mirrorY) << 24);
    }
    static TTileReference fromLongWord(uint32_t value)
    {
        return TTileReference{uint16_t(value & 0xFFFF), TTileOrientation{uint8_t((value >> 16) & 0xFF),
                                                                         uint8_t((value >> 24) & 0xFF)}};
    }
    static TTileReference notFound() { return TTileReference{notFoundIndex, TTileOrientation{}}; }
};
static_assert(sizeof(TTileReference) == 4);
using PTTileReference = TTileReference *;

inline TTileReference makeTileReference(int32_t tileIndex, TTileOrientation orientation = {})
{
    return TTileReference{uint16_t(tileIndex), orientation};
}

// A library holds at most this many tiles (indexes 0 .. 16383).
constexpr int32_t maxTileCount = 16384;

// One entry per possible tile index (0 .. 16384).
using TTileIndexArray = std::array<uint16_t, maxTileCount + 1>;

enum TTileMapUpdateMode : uint8_t { tmumPlaceTiles, tmumModifyTiles, tmumResynchronize };

// Told when a tile's pixels change (its hashes are reset), so that an owner keeping an index
// of tile contents can bring it up to date. The tile library sets itself on the tiles it owns.
class ITileContentObserver {
public:
    virtual ~ITileContentObserver() = default;
    virtual void tileContentChanged(TTile &tile) = 0;
};

// A cell of pixels placed many times by tile maps: a colour plane and, when the library has
// alpha, an alpha plane of the same size. Content hashes (CRC-32 of the rows as shown in each
// orientation, colour row then alpha row) are cached and reset by every pixel change.
//
// Operations that read or write a tile-sized area of frames refuse (do nothing, answer false)
// when the area does not lie inside the frames, and touch alpha only when both the tile and
// the call have an alpha plane.
class TTile {
public:
    // Colour plane filled with 0; with alpha an alpha plane filled with 0 (fully transparent).
    // Throws std::bad_alloc when the planes' memory cannot be had.
    TTile(int32_t tileWidth, int32_t tileHeight, bool alpha);
    // Same size and alpha presence as other, then assign(other); std::bad_alloc as above.
    explicit TTile(const TTile &other);
    ~TTile();
    TTile &operator=(const TTile &) = delete;

    TFrame &colorFrame() { return *FColorFrame; }
    const TFrame &colorFrame() const { return *FColorFrame; }
    // Null without alpha.
    TFrame *alphaFrame() { return FAlphaFrame.get(); }
    const TFrame *alphaFrame() const { return FAlphaFrame.get(); }
    uint16_t code() const { return FCode; }
    void setCode(uint16_t code) { FCode = code; }
    int32_t tag() const { return FTag; }
    void setTag(int32_t tag) { FTag = tag; }
    bool hasDuplicate() const { return FHasDuplicate; }
    void setHasDuplicate(bool value) { FHasDuplicate = value; }
    bool duplicateFlagValid() const { return FDuplicateFlagValid; }
    void setDuplicateFlagValid(bool value) { FDuplicateFlagValid = value; }
    int32_t getWidth() const;
    int32_t getHeight() const;
    bool isAlphaEnabled() const { return FAlphaFrame != nullptr; }

    // None: nothing. Copies pixels (alpha when both have it) and the code; not tag or flags.
    void assign(const TTile *other);
    // The tile-sized area at sourcePos (alpha when given and present here). False: area outside.
    bool setData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos);
    // Only the pixels whose mask bit (frame coordinates) is set.
    bool setData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos, const TBooleanMap &mask);
    // Writes the area, mirrored back by orientation, where it differs; true when anything
    // changed (hashes reset only then).
    bool updateData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                    TTileOrientation orientation);
    // Only where the (equally mirrored) mask bit is set; true when the area was inside.
    bool updateData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint sourcePos,
                    TTileOrientation orientation, const TBooleanMap &mask);
    // Draws the tile unmirrored at destPos.
    void placeData(TFrame &colorFrame, TFrame *alphaFrame, TPoint destPos) const;
    // Draws the tile mirrored; with a tile-sized mask only where its (equally mirrored) bit is set.
    void placeData(TFrame &colorFrame, TFrame *alphaFrame, TPoint destPos, TTileOrientation orientation,
                   const TBooleanMap *mask) const;
    // The tile shown with orientation equals the area (alpha compared when an alpha frame is given).
    bool compareData(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos,
                     TTileOrientation orientation) const;
    // Tries none, X, Y, both; false leaves both flags set.
    bool determineOrientation(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos,
                              TTileOrientation &orientation) const;
    // With alpha: every alpha byte 0; without: every index equals transparentColor.
    bool isEmpty(uint8_t transparentColor) const;
    void resetHashes();
    // The unmirrored hash, worked out on first use (asked for every tile on each palette render).
    int32_t getHash() { return FHashNormal != -1 ? FHashNormal : getHash(TTileOrientation{}); }
    int32_t getHash(TTileOrientation orientation);
    bool matches(TTile &tile);
    // This tile shown with orientation equals the other unmirrored.
    bool matches(TTile &tile, TTileOrientation orientation);
    // Mirrors in place; hashes are not touched (temporary tiles only).
    void applyOrientation(TTileOrientation orientation);
    // Nothing changes when the turned planes cannot be allocated.
    void rotate(TRotationMode rotation);
    // rotate in two steps, for a turn of many tiles that must happen to all of them or none: the
    // turned planes first (false without the memory; nothing changes), then the tile takes them.
    struct TTurnedPlanes {
        std::unique_ptr<TFrame> color;
        std::unique_ptr<TFrame> alpha;
    };
    bool prepareRotate(TRotationMode rotation, TTurnedPlanes &turned) const;
    void takeRotate(TTurnedPlanes &turned) noexcept;
    void flip(TFlipMode flipMode);
    void fillMask(uint8_t transparentColor, TBooleanMap &mask) const;

    // The tile-sized area at pos lies inside a frame of that size.
    bool areaFits(int32_t frameWidth, int32_t frameHeight, TPoint pos) const;

    // Owner bookkeeping (the tile library): notified on every content change.
    void setContentObserver(ITileContentObserver *observer) { FContentObserver = observer; }
    ITileContentObserver *contentObserver() const { return FContentObserver; }

private:
    bool checkedArea(const TFrame &colorFrame, const TFrame *alphaFrame, TPoint pos) const;

    std::unique_ptr<TFrame> FColorFrame;
    std::unique_ptr<TFrame> FAlphaFrame;
    uint16_t FCode = 0;
    int32_t FHashNormal = -1;
    int32_t FHashMirrorX = -1;
    int32_t FHashMirrorY = -1;
    int32_t FHashMirrorXY = -1;
    int32_t FTag = 0;
    bool FDuplicateFlagValid = false;
    bool FHasDuplicate = false;
    ITileContentObserver *FContentObserver = nullptr;
};

// Hands out a tile's rows as shown with an orientation, one block per row (colour row, then the
// alpha row when the tile has one), for the content hash.
class TTileMemoryProvider {
public:
    TTileMemoryProvider(const TTile &tile, TTileOrientation orientation);
    // The next block; true while rows follow it. A tile without rows: no data and false.
    bool provideData(const void *&data, int32_t &dataLength);

private:
    const TTile &FTile;
    TTileOrientation FOrientation;
    int32_t FCurrentY = 0;
    std::unique_ptr<uint8_t[]> FCurrentData;
};

class TTileOrientationUtils {
public:
    // Null: nothing. mirrorX flips horizontally, mirrorY vertically.
    static void applyOrientation(TFrame *frame, TTileOrientation orientation);
    static void applyOrientation(TBooleanMap *map, TTileOrientation orientation);
};
