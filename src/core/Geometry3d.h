#pragma once

#include <cstdint>

#include "core/FloatPoint.h"

// The small 3-D space the brush animation places the brush in: x to the right, y upwards, z away
// from the viewer, the origin at the centre of the frame, angles in degrees. A simple perspective
// projects it back onto the frame.

// The eye's distance in front of the plane z = 0; the 3-D animation dialog sets it (50 .. 500).
extern int32_t focalLength;

struct TPoint3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    static TPoint3 fromValues(double x, double y, double z) { return TPoint3{x, y, z}; }

    TPoint3 translate(const TPoint3 &translation) const
    {
        return {x + translation.x, y + translation.y, z + translation.z};
    }
    // This point minus other.
    TPoint3 subtract(const TPoint3 &other) const { return {x - other.x, y - other.y, z - other.z}; }
    TPoint3 negate() const { return {-x, -y, -z}; }
    // Turned about the X axis by rotation.x, then about Y by rotation.y, then about Z by
    // rotation.z, each step on the result of the previous one.
    TPoint3 rotate(const TPoint3 &rotation) const;
    // The perspective projection with focalLength: a point on z = 0 keeps its coordinates, a
    // farther one moves towards the centre. A point at or behind the eye is only scaled by the
    // focal length, so it lands far outside instead of flipping over.
    TFloatPoint to2d() const;
};

// The projection of a TBrush3dPos, point by point.
struct TBrush2dPos {
    TFloatPoint topLeft;
    TFloatPoint topRight;
    TFloatPoint bottomRight;
    TFloatPoint bottomLeft;
    TFloatPoint center;
    TFloatPoint centerFrontDirection;

    // From the centred, y-up space to frame pixels around frameCenter.
    static TFloatPoint toFramePosition(TFloatPoint position, TFloatPoint frameCenter)
    {
        return TFloatPoint::from(frameCenter.Fx + position.Fx, frameCenter.Fy - position.Fy);
    }
    TBrush2dPos toFramePositions(TFloatPoint frameCenter) const;
};

// The brush as a flat rectangle in the 3-D space: its four corners, its centre and a point in
// front of the centre that marks which way it faces.
struct TBrush3dPos {
    TPoint3 topLeft;
    TPoint3 topRight;
    TPoint3 bottomRight;
    TPoint3 bottomLeft;
    TPoint3 center;
    TPoint3 centerFrontDirection;

    // A width x height rectangle centred on the origin in the plane z = 0.
    static TBrush3dPos from(int32_t width, int32_t height);
    // Recomputes the centre and the facing point from the corners; meant for a quad that is not
    // rotated (the centre takes the top-left corner's z).
    void update();
    void translate(const TPoint3 &translation);
    // About the origin.
    void rotate(const TPoint3 &rotation);
    // Turns the quad by rotation about handle and then moves it so that the handle lies at
    // position.
    void pose(const TPoint3 &handle, const TPoint3 &rotation, const TPoint3 &position);
    // Some corner lies in front of the eye.
    bool isVisible() const;
    TBrush2dPos to2d() const;
};

// How the animation moves from its start state to its end state.
enum TAnimationMovement : uint8_t { amLinear, amAccelerate, amDecelerate };

// The preview's eased progress of step k of 0 .. n with the divisor m, in 0 .. n (n when the
// movement reaches the end state).
double getEasedProgress(TAnimationMovement movement, int32_t k, int32_t m, int32_t n);
// The render's whole eased step for step s of steps (0 below two steps). Computed in the order
// the stored animations were made with, so a linear step may come out one below s.
int32_t getEasedStep(TAnimationMovement movement, int32_t s, int32_t steps);
