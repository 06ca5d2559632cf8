#pragma once

#include <cstdint>
#include <memory>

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
    TTransFormationMapEntry *map() const { return FMap.get(); }
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }

    // Nothing for the current size; otherwise new entries of undefined content (the provider
    // fills every one), none when width or height is 0 or less.
    void setSize(int32_t width, int32_t height);
    void reset();
    bool isEmpty() const { return FWidth <= 0 || FHeight <= 0; }
    // When entries exist: frees them, the size becomes 0 x 0.
    void releaseMap();

private:
    std::unique_ptr<TTransFormationMapEntry[]> FMap;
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
    // Recomputes the map for a new limit (always with force); true when it recomputed.
    virtual bool update(const TRectangle &targetLimit, bool force) = 0;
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
