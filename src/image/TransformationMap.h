#pragma once

#include <cstdint>
#include <memory>

#include "core/Memory.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class IFrameProvider;
class TColorTable;
class TFramePlanes;

// The source position, in source pixel coordinates, of one result pixel. An x of NaN means no
// source: the result pixel keeps the background.
struct TTransFormationMapEntry {
    float x = 0;
    float y = 0;
};

// For every pixel of a transformed result frame, the source position its colour comes from
// (transformations are computed backwards). Entry of result pixel (x, y) at y * width + x.
class TTransFormationMap {
public:
    TTransFormationMap() = default;
    ~TTransFormationMap();
    TTransFormationMap(const TTransFormationMap &) = delete;
    TTransFormationMap &operator=(const TTransFormationMap &) = delete;

    // Null while the map holds no entries.
    TTransFormationMapEntry *map() const
    {
        return reinterpret_cast<TTransFormationMapEntry *>(FEntries.Address());
    }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

    // Nothing for the current size; otherwise new entries of undefined content (the provider
    // fills every one), none when width or height is 0 or less. False, the map unchanged with
    // its size and entries, when the entries cannot be had.
    [[nodiscard]] bool setSize(int32_t width, int32_t height);
    void reset();
    bool isEmpty() const { return FWidth <= 0 || FHeight <= 0; }
    // When entries exist: frees them, the size becomes 0 x 0.
    void releaseMap();

private:
    // A map of a large result runs to gigabytes: its entries are a memory block like a frame's,
    // so that a size that cannot be had is refused like any pixel block.
    TMemory FEntries;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
};

// A transformation of pixels in progress: its map and where the result lies in the project.
class ITransformationProvider {
public:
    virtual ~ITransformationProvider() = default;

    // Null for a pure move (which needs no map).
    virtual TTransFormationMap *getTransFormationMap() = 0;
    // Project position of the result's top-left corner.
    virtual TPoint getTargetPosition() = 0;
    // The project area the result is limited to; empty when unlimited.
    virtual TRectangle getTargetLimit() = 0;
    // The project area of the result after limiting; a result frame has its size.
    virtual TRectangle getEffectiveTargetArea() = 0;
    // Recomputes the map for a new limit (always with force); true when it recomputed. Without
    // the memory for the new map it answers false and isOutOfMemory: the provider then keeps the
    // map of its last update and answers for the state that map was made for.
    virtual bool update(const TRectangle &targetLimit, bool force) = 0;
    // The last update could not have the memory for its map.
    virtual bool isOutOfMemory() const { return false; }
    // A hash of the transformation's state; with ignoreShiftOnly a pure move leaves it alone.
    virtual uint32_t getHash(bool ignoreShiftOnly) = 0;
};

// Fills a result frame from a source frame provider through a transformation's map.
class ITransformationMapper {
public:
    virtual ~ITransformationMapper() = default;

    // Frame targetFrameIndex of the target from the provider's working frames (the active frame
    // after refresh).
    virtual void transform(ITransformationProvider &transformationProvider, IFrameProvider &sourceFrames,
                           TFramePlanes &targetFrames, int32_t targetFrameIndex) = 0;
};

// Takes the nearest source pixel; the result takes the source palette.
class TNearestNeighbourTransformationMapper : public ITransformationMapper {
public:
    void transform(ITransformationProvider &transformationProvider, IFrameProvider &sourceFrames,
                   TFramePlanes &targetFrames, int32_t targetFrameIndex) override;
};

// Interpolates between four source pixels in the source palette and matches the result to the
// target frame's own palette.
class TBilinearTransformationMapper : public ITransformationMapper {
public:
    TBilinearTransformationMapper();
    ~TBilinearTransformationMapper() override;

    void transform(ITransformationProvider &transformationProvider, IFrameProvider &sourceFrames,
                   TFramePlanes &targetFrames, int32_t targetFrameIndex) override;

private:
    std::unique_ptr<TColorTable> FTargetColorTable;
};
