#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/Point.h"

// How the copies of a stroke are arranged around the symmetry centre.
enum TSymmetryType : uint8_t {
    stXMirror,        // mirrored at a vertical axis through the centre
    stYMirror,        // mirrored at a horizontal axis
    stXYMirror,       // both axes
    stMultiDotMirror, // rotations and their mirror images
    stMultiDotCyclic  // rotations only
};

// The symmetry settings of symmetric drawing and, for one reference point, all of its symmetric
// points. Whether the symmetry is enabled is left to the callers: calculatePoints works anyway.
class TSymmetry {
public:
    // Disabled, stXMirror, 6 dots, centre (0, 0), no points.
    TSymmetry() = default;
    TSymmetry(const TSymmetry &) = delete;
    TSymmetry &operator=(const TSymmetry &) = delete;

    TFloatPoint center() const { return FCenter; }
    void setCenter(TFloatPoint value) { FCenter = value; }
    int32_t numDots() const { return FnumDots; }
    // Values below 1 become 1.
    void setNumDots(int32_t value);
    TSymmetryType symmetryType() const { return FsymmetryType; }
    void setSymmetryType(TSymmetryType value) { FsymmetryType = value; }
    bool enabled() const { return FEnabled; }
    void setEnabled(bool value) { FEnabled = value; }

    // Copies the settings (enabled, centre, type, number of dots); the point list stays.
    void assign(const TSymmetry &right);
    std::unique_ptr<TSymmetry> clone() const;

    // Replaces the point list by the reference point followed by its symmetric points.
    void calculatePoints(TFloatPoint referencePoint);
    void calculatePoints(TPoint referencePoint);
    // The object size does not change the points.
    void calculatePoints(TFloatPoint referencePoint, int32_t objectWidth, int32_t objectHeight);

    int32_t getResultPointCount() const { return static_cast<int32_t>(FPoints.size()); }
    // The number of points calculatePoints produces for the current settings.
    int32_t getTargetResultPointCount() const;
    // Index 0 is the reference point; an index past the list gives the centre. A negative index
    // throws std::out_of_range.
    TFloatPoint getPoint(int32_t index) const;

private:
    TFloatPoint FCenter{0.0, 0.0};
    int32_t FnumDots = 6;
    TSymmetryType FsymmetryType = stXMirror;
    std::vector<TFloatPoint> FPoints;
    bool FEnabled = false;
};

// Two independent copies of one symmetry, for shapes defined by two points (line ends).
class TSymmetryPair {
public:
    explicit TSymmetryPair(const TSymmetry &symmetry);

    TSymmetry &symmetry1() { return *FSymmetry1; }
    TSymmetry &symmetry2() { return *FSymmetry2; }

private:
    std::unique_ptr<TSymmetry> FSymmetry1;
    std::unique_ptr<TSymmetry> FSymmetry2;
};

// numEntries independent copies of one symmetry, for shapes of many points (curves, polygons).
class TMultiSymmetry {
public:
    TMultiSymmetry(const TSymmetry &symmetry, int32_t numEntries);

    std::vector<std::unique_ptr<TSymmetry>> &entries() { return FSymmentryEntries; }
    const std::vector<std::unique_ptr<TSymmetry>> &entries() const { return FSymmentryEntries; }

private:
    std::vector<std::unique_ptr<TSymmetry>> FSymmentryEntries;
};
