#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Geometry3d.h"

namespace {

constexpr double kEps = 1e-9;

void expectPoint3(const TPoint3 &actual, double x, double y, double z)
{
    EXPECT_NEAR(actual.x, x, kEps);
    EXPECT_NEAR(actual.y, y, kEps);
    EXPECT_NEAR(actual.z, z, kEps);
}

void expectPoint(TFloatPoint actual, double x, double y)
{
    EXPECT_NEAR(actual.Fx, x, kEps);
    EXPECT_NEAR(actual.Fy, y, kEps);
}

// Every case leaves the global focal length as it found it.
class Geometry3dTest : public ::testing::Test {
protected:
    void SetUp() override { FSavedFocalLength = focalLength; }
    void TearDown() override { focalLength = FSavedFocalLength; }

private:
    int32_t FSavedFocalLength = 0;
};

TEST_F(Geometry3dTest, RotationTurnsAboutXThenYThenZ)
{
    struct Case {
        TPoint3 point;
        TPoint3 rotation;
        TPoint3 expected;
    };
    const Case cases[] = {
        {{0, 1, 0}, {90, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 90}, {0, 1, 0}},
        {{1, 0, 0}, {0, 90, 0}, {0, 0, -1}},
        {{0, 0, 1}, {0, 90, 0}, {1, 0, 0}},
        {{3, -2, 5}, {0, 0, 0}, {3, -2, 5}},
        {{1, 2, 3}, {360, -360, 720}, {1, 2, 3}},
        // The order matters: about X first takes y to z, then Y takes that z to x.
        {{0, 1, 0}, {90, 90, 0}, {1, 0, 0}},
        // Y leaves y alone, then Z takes it to -x.
        {{0, 1, 0}, {0, 90, 90}, {-1, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "point (" << c.point.x << ", " << c.point.y << ", " << c.point.z
                                        << ") by (" << c.rotation.x << ", " << c.rotation.y << ", "
                                        << c.rotation.z << ")");
        expectPoint3(c.point.rotate(c.rotation), c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(Geometry3dTest, PointArithmetic)
{
    const TPoint3 a = TPoint3::fromValues(1, -2, 3.5);
    const TPoint3 b = TPoint3::fromValues(0.5, 4, -1);
    expectPoint3(a.translate(b), 1.5, 2, 2.5);
    expectPoint3(a.subtract(b), 0.5, -6, 4.5);
    expectPoint3(a.negate(), -1, 2, -3.5);
}

TEST_F(Geometry3dTest, ProjectionWithFocalLength)
{
    struct Case {
        int32_t focal;
        TPoint3 point;
        TFloatPoint expected;
    };
    const Case cases[] = {
        {500, {100, 50, 0}, {100, 50}},       // on the plane z = 0: unchanged
        {500, {100, 50, 500}, {50, 25}},      // twice as far: half the size
        {500, {100, 50, -250}, {200, 100}},   // nearer: larger
        {500, {100, 50, -500}, {50000, 25000}}, // on the eye's plane: scaled only
        {500, {1, -2, -900}, {500, -1000}},   // behind the eye: scaled only, not flipped
        {100, {30, 60, 100}, {15, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "f " << c.focal << " z " << c.point.z);
        focalLength = c.focal;
        expectPoint(c.point.to2d(), c.expected.Fx, c.expected.Fy);
    }
}

TEST_F(Geometry3dTest, QuadFromSizeHasCentreAndFacingPoint)
{
    const TBrush3dPos quad = TBrush3dPos::from(8, 6);
    expectPoint3(quad.topLeft, -4, 3, 0);
    expectPoint3(quad.topRight, 4, 3, 0);
    expectPoint3(quad.bottomRight, 4, -3, 0);
    expectPoint3(quad.bottomLeft, -4, -3, 0);
    expectPoint3(quad.center, 0, 0, 0);
    // One fifth of the 10-pixel diagonal towards the viewer.
    expectPoint3(quad.centerFrontDirection, 0, 0, -2);

    // Odd sizes are halved as real numbers.
    const TBrush3dPos odd = TBrush3dPos::from(5, 3);
    expectPoint3(odd.topLeft, -2.5, 1.5, 0);
    expectPoint3(odd.bottomRight, 2.5, -1.5, 0);

    TBrush3dPos moved = TBrush3dPos::from(8, 6);
    moved.translate({10, 20, 30});
    moved.update();
    expectPoint3(moved.center, 10, 20, 30);
    expectPoint3(moved.centerFrontDirection, 10, 20, 28);
}

TEST_F(Geometry3dTest, QuadRotatesAndTranslatesAllSixPoints)
{
    TBrush3dPos quad = TBrush3dPos::from(8, 6);
    quad.rotate({0, 0, 90});
    expectPoint3(quad.topLeft, -3, -4, 0);
    expectPoint3(quad.bottomRight, 3, 4, 0);
    expectPoint3(quad.centerFrontDirection, 0, 0, -2);
    quad.rotate({0, 180, 0});
    // Turned away: the facing point is now behind the centre.
    expectPoint3(quad.centerFrontDirection, 0, 0, 2);
    quad.translate({1, 1, 1});
    expectPoint3(quad.center, 1, 1, 1);
    expectPoint3(quad.topLeft, 4, -3, 1);
}

TEST_F(Geometry3dTest, PoseTurnsAboutTheHandleAndPutsItAtThePosition)
{
    TBrush3dPos quad = TBrush3dPos::from(4, 2);
    const TPoint3 handle{2, 1, 0}; // the top-right corner
    quad.pose(handle, {0, 0, 90}, {10, 20, 5});
    // The handle corner ends at the position; the others turned about it.
    expectPoint3(quad.topRight, 10, 20, 5);
    expectPoint3(quad.topLeft, 10, 16, 5);
    expectPoint3(quad.bottomRight, 12, 20, 5);
    expectPoint3(quad.center, 11, 18, 5);
}

TEST_F(Geometry3dTest, VisibleWhileSomeCornerIsInFrontOfTheEye)
{
    focalLength = 100;
    TBrush3dPos quad = TBrush3dPos::from(10, 10);
    EXPECT_TRUE(quad.isVisible());
    quad.translate({0, 0, -100});
    EXPECT_FALSE(quad.isVisible()); // on the eye's plane
    quad.translate({0, 0, 0.5});
    EXPECT_TRUE(quad.isVisible());

    // Tilted so that only one edge is in front: still visible.
    TBrush3dPos tilted = TBrush3dPos::from(10, 10);
    tilted.rotate({0, 90, 0});
    tilted.translate({0, 0, -104});
    EXPECT_TRUE(tilted.isVisible());

    // All corners behind the eye while the centre is in front is not visible.
    TBrush3dPos behind = TBrush3dPos::from(10, 10);
    behind.translate({0, 0, -150});
    behind.center = {0, 0, 0};
    EXPECT_FALSE(behind.isVisible());
}

TEST_F(Geometry3dTest, ProjectedQuadToFramePixels)
{
    focalLength = 500;
    TBrush3dPos quad = TBrush3dPos::from(20, 40);
    quad.translate({0, 0, 500});
    const TBrush2dPos projected = quad.to2d();
    expectPoint(projected.topLeft, -5, 10);
    expectPoint(projected.center, 0, 0);

    const TFloatPoint frameCenter = TFloatPoint::from(160, 100);
    expectPoint(TBrush2dPos::toFramePosition(TFloatPoint::from(0, 0), frameCenter), 160, 100);
    expectPoint(TBrush2dPos::toFramePosition(TFloatPoint::from(10, 20), frameCenter), 170, 80);
    const TBrush2dPos inFrame = projected.toFramePositions(frameCenter);
    expectPoint(inFrame.topLeft, 155, 90);
    expectPoint(inFrame.bottomRight, 165, 110);
    expectPoint(inFrame.center, 160, 100);
    // The original is not changed.
    expectPoint(projected.topLeft, -5, 10);
}

TEST_F(Geometry3dTest, EasedRenderSteps)
{
    struct Case {
        TAnimationMovement movement;
        int32_t steps;
        std::vector<int32_t> expected; // for s = 0, 1, ...
    };
    const Case cases[] = {
        {amLinear, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {amAccelerate, 10, {0, 0, 0, 1, 1, 2, 4, 5, 6, 8}},
        {amDecelerate, 11, {0, 1, 3, 4, 5, 7, 8, 9, 10, 10}},
        {amLinear, 1, {0}},
        {amAccelerate, 0, {0}},
    };
    for (const Case &c : cases) {
        for (size_t s = 0; s < c.expected.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "movement " << int(c.movement) << " steps " << c.steps << " s " << s);
            EXPECT_EQ(getEasedStep(c.movement, int32_t(s), c.steps), c.expected[s]);
        }
    }
    // Divide before multiply: 15 / 22 * 22 falls just short of 15.
    EXPECT_EQ(getEasedStep(amLinear, 15, 22), 14);
}

TEST_F(Geometry3dTest, EasedPreviewProgress)
{
    // Without the loop the divisor is n: every movement runs from 0 to n.
    for (TAnimationMovement movement : {amLinear, amAccelerate, amDecelerate}) {
        SCOPED_TRACE(int(movement));
        EXPECT_NEAR(getEasedProgress(movement, 0, 8, 8), 0, kEps);
        EXPECT_NEAR(getEasedProgress(movement, 8, 8, 8), 8, kEps);
    }
    // Half way: linear in the middle, accelerating behind, decelerating ahead.
    EXPECT_NEAR(getEasedProgress(amLinear, 4, 8, 8), 4, kEps);
    EXPECT_NEAR(getEasedProgress(amAccelerate, 4, 8, 8), 8 - 8 * 0.70710678118654752, 1e-9);
    EXPECT_NEAR(getEasedProgress(amDecelerate, 4, 8, 8), 8 * 0.70710678118654752, 1e-9);
    // With the loop the divisor is n + 1, so the last step stops short of the end state.
    EXPECT_NEAR(getEasedProgress(amLinear, 8, 9, 8), 8.0 * 8 / 9, kEps);
    // A zero divisor (one frame) stays at the start.
    EXPECT_NEAR(getEasedProgress(amDecelerate, 0, 0, 0), 0, kEps);
}

} // namespace
