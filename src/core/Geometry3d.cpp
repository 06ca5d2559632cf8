/*
 * Places a flat brush rectangle in a small 3-D space, projects it onto the frame and computes the
 * eased progress of a movement. A TBrush3dPos is built around the origin, moved by pose and turned
 * into a TBrush2dPos by to2d; toFramePositions then yields positions around the frame's centre.
 * The projection and the visibility test both read the global focalLength, so they agree only
 * while it stays the same between them. The easing functions stand apart and keep no state.
 */
#include "core/Geometry3d.h"

#include <cmath>
#include <numbers>

int32_t focalLength = 500;

namespace {

double degreesToRadians(double degrees)
{
    return degrees * (std::numbers::pi / 180.0);
}

double sinDegrees(double degrees)
{
    return std::sin(degreesToRadians(degrees));
}

} // namespace

TPoint3 TPoint3::rotate(const TPoint3 &rotation) const
{
    const double a = degreesToRadians(rotation.x);
    const double b = degreesToRadians(rotation.y);
    const double c = degreesToRadians(rotation.z);
    const double y1 = y * std::cos(a) - z * std::sin(a);
    const double z1 = y * std::sin(a) + z * std::cos(a);
    const double x2 = x * std::cos(b) + z1 * std::sin(b);
    const double z2 = -x * std::sin(b) + z1 * std::cos(b);
    const double x3 = x2 * std::cos(c) - y1 * std::sin(c);
    const double y3 = x2 * std::sin(c) + y1 * std::cos(c);
    return {x3, y3, z2};
}

TFloatPoint TPoint3::to2d() const
{
    // The scale is f / (z + f): with f = 500 a point at z = 500 is drawn at half its x and y, one
    // at z = -250 at double.
    const double f = focalLength;
    // Single precision, so that a point on the eye's plane counts as on it despite rounding.
    const float d = static_cast<float>(z + f);
    // Also keeps a zero d out of the division below.
    if (d <= 0)
        return TFloatPoint::from(x * f, y * f);
    return TFloatPoint::from(x * f / d, y * f / d);
}

TBrush2dPos TBrush2dPos::toFramePositions(TFloatPoint frameCenter) const
{
    return {toFramePosition(topLeft, frameCenter),     toFramePosition(topRight, frameCenter),
            toFramePosition(bottomRight, frameCenter), toFramePosition(bottomLeft, frameCenter),
            toFramePosition(center, frameCenter),      toFramePosition(centerFrontDirection, frameCenter)};
}

TBrush3dPos TBrush3dPos::from(int32_t width, int32_t height)
{
    const double w = width / 2.0;
    const double h = height / 2.0;
    TBrush3dPos result;
    result.topLeft = {-w, h, 0};
    result.topRight = {w, h, 0};
    result.bottomRight = {w, -h, 0};
    result.bottomLeft = {-w, -h, 0};
    result.update();
    return result;
}

void TBrush3dPos::update()
{
    center = {(topLeft.x + topRight.x) / 2, (topLeft.y + bottomLeft.y) / 2, topLeft.z};
    const double dx = topLeft.x - bottomRight.x;
    const double dy = topLeft.y - bottomRight.y;
    centerFrontDirection = center;
    // The facing point stands a fifth of the diagonal nearer to the viewer: a 30 x 40 brush has
    // the diagonal 50, so it lies at z = -10.
    centerFrontDirection.z -= std::sqrt(dx * dx + dy * dy) / 5;
}

void TBrush3dPos::translate(const TPoint3 &translation)
{
    for (TPoint3 *point : {&topLeft, &topRight, &bottomRight, &bottomLeft, &center, &centerFrontDirection})
        *point = point->translate(translation);
}

void TBrush3dPos::rotate(const TPoint3 &rotation)
{
    for (TPoint3 *point : {&topLeft, &topRight, &bottomRight, &bottomLeft, &center, &centerFrontDirection})
        *point = point->rotate(rotation);
}

void TBrush3dPos::pose(const TPoint3 &handle, const TPoint3 &rotation, const TPoint3 &position)
{
    // rotate turns about the origin, so the handle is brought there first and put back afterwards.
    translate(handle.negate());
    rotate(rotation);
    translate(handle);
    translate(position.subtract(handle));
}

bool TBrush3dPos::isVisible() const
{
    const double eye = -double(focalLength);
    // Strictly greater, so a corner exactly at the eye does not count, in line with the d <= 0
    // case of TPoint3::to2d.
    return topLeft.z > eye || topRight.z > eye || bottomRight.z > eye || bottomLeft.z > eye;
}

TBrush2dPos TBrush3dPos::to2d() const
{
    return {topLeft.to2d(),    topRight.to2d(), bottomRight.to2d(), bottomLeft.to2d(),
            center.to2d(),     centerFrontDirection.to2d()};
}

double getEasedProgress(TAnimationMovement movement, int32_t k, int32_t m, int32_t n)
{
    if (m <= 0)
        return 0;
    // Maps k of 0 .. m to 0 .. 90 degrees. Halfway with n = 100, accelerating gives about 29.3,
    // decelerating about 70.7 and linear 50.
    const double angle = double(k * 90) / m;
    switch (movement) {
    case amAccelerate:
        return sinDegrees(angle - 90) * n + n;
    case amDecelerate:
        return sinDegrees(angle) * n;
    case amLinear:
        break;
    }
    return double(k) / m * n;
}

int32_t getEasedStep(TAnimationMovement movement, int32_t s, int32_t steps)
{
    if (steps < 2)
        return 0;
    const double angle = double(s * 90) / steps;
    switch (movement) {
    case amAccelerate:
        // Truncated, not rounded: step 5 of 10 gives 2.93, so 2, here and 7.07, so 7, when
        // decelerating.
        return static_cast<int32_t>(std::trunc(sinDegrees(angle - 90) * steps + steps));
    case amDecelerate:
        return static_cast<int32_t>(std::trunc(sinDegrees(angle) * steps));
    case amLinear:
        break;
    }
    return static_cast<int32_t>(std::trunc(double(s) / steps * steps));
}
