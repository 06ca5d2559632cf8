/*
 * Checks how TSymmetry turns one reference point into its mirrored or rotated companions. Type,
 * centre and dot count are set first, calculatePoints then fills the result list, and getPoint
 * reads it, with the reference itself at index 0. Much of the expected arithmetic depends on the
 * centre being moved a hair (1e-10) downwards, which decides the pixel a flooring conversion lands
 * on. The last tests cover copying, where settings travel and computed points do not.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/Symmetry.h"

namespace {

// Sets the symmetry up but computes nothing, so the caller must run calculatePoints before reading
// points. The dot count matters to the multi-dot types; an X mirror gives two points whatever it
// is.
std::unique_ptr<TSymmetry> makeSymmetry(TSymmetryType type, TFloatPoint center, int32_t numDots = 6)
{
    auto symmetry = std::make_unique<TSymmetry>();
    symmetry->setSymmetryType(type);
    symmetry->setCenter(center);
    symmetry->setNumDots(numDots);
    return symmetry;
}

// The tolerance lies far above the 1e-10 shift of the centre and the rounding of the rotation, so
// whole numbers can be given as expected coordinates.
void expectPoint(const TSymmetry &symmetry, int32_t index, double x, double y)
{
    const TFloatPoint p = symmetry.getPoint(index);
    EXPECT_NEAR(p.Fx, x, 1e-6) << "point " << index;
    EXPECT_NEAR(p.Fy, y, 1e-6) << "point " << index;
}

} // namespace

TEST(SymmetryTest, NewSymmetryHasDefaults)
{
    TSymmetry symmetry;
    EXPECT_EQ(symmetry.symmetryType(), stXMirror);
    EXPECT_EQ(symmetry.numDots(), 6);
    EXPECT_FALSE(symmetry.enabled());
    EXPECT_EQ(symmetry.center().Fx, 0.0);
    EXPECT_EQ(symmetry.center().Fy, 0.0);
    EXPECT_EQ(symmetry.getResultPointCount(), 0);
}

// The mirror axis falls between two pixels for a centre near a whole number and through the
// middle of a pixel for a centre near .5; the mirrored pixel is found by flooring.
struct MirrorAxisCase {
    double centerX;
    int32_t referenceX;
    int32_t mirroredPixel;
};

class SymmetryMirrorAxisTest : public testing::TestWithParam<MirrorAxisCase> {};

TEST_P(SymmetryMirrorAxisTest, MirroredPixelFloorsToTheOtherSideOfTheAxis)
{
    const MirrorAxisCase c = GetParam();
    const auto symmetryOwner = makeSymmetry(stXMirror, TFloatPoint::from(c.centerX, 0));
    TSymmetry &symmetry = *symmetryOwner;
    symmetry.calculatePoints(TPoint(c.referenceX, 5));
    ASSERT_EQ(symmetry.getResultPointCount(), 2);
    const TPoint mirrored = symmetry.getPoint(1).intPoint(false);
    EXPECT_EQ(mirrored, TPoint(c.mirroredPixel, 5));
    EXPECT_EQ(symmetry.getPoint(0).intPoint(false), TPoint(c.referenceX, 5));
}

// The mirrored x is 2 * axis - reference, floored. For centre 10.0 the axis is 9.9999999999, so 12
// goes to 7.9999999998 and pixel 7. For 10.5 it goes to 8.9999999998 and pixel 8. The rows with
// 10.1 show that the centre is snapped first: unsnapped, 20.2 - 12 = 8.2 would give pixel 8 and
// not 7.
INSTANTIATE_TEST_SUITE_P(Centres, SymmetryMirrorAxisTest,
                         testing::Values(MirrorAxisCase{10.0, 12, 7}, MirrorAxisCase{10.0, 9, 10},
                                         MirrorAxisCase{10.0, 10, 9}, MirrorAxisCase{10.5, 12, 8},
                                         MirrorAxisCase{10.5, 10, 10}, MirrorAxisCase{10.5, 11, 9},
                                         MirrorAxisCase{10.9, 12, 9}, MirrorAxisCase{10.9, 10, 11},
                                         MirrorAxisCase{10.1, 12, 7}, MirrorAxisCase{10.1, 9, 10}));

TEST(SymmetryTest, ExactMirrorCoordinateLiesAHairBelowTheBoundary)
{
    const auto symmetryOwner = makeSymmetry(stXMirror, TFloatPoint::from(10, 0));
    TSymmetry &symmetry = *symmetryOwner;
    symmetry.calculatePoints(TFloatPoint::from(12, 5));
    // The tolerance must stay well below the 2e-10 by which the result misses 8, or the test could
    // not tell the shifted axis from an unshifted one.
    EXPECT_NEAR(symmetry.getPoint(1).Fx, 7.9999999998, 1e-12);
    EXPECT_EQ(symmetry.getPoint(1).Fy, 5.0);
}

TEST(SymmetryTest, YAndXYMirrorsAddTheirPointsInOrder)
{
    const auto yOwner = makeSymmetry(stYMirror, TFloatPoint::from(0, 4));
    TSymmetry &y = *yOwner;
    y.calculatePoints(TPoint(3, 6));
    ASSERT_EQ(y.getResultPointCount(), 2);
    EXPECT_EQ(y.getPoint(1).intPoint(false), TPoint(3, 1));

    const auto xyOwner = makeSymmetry(stXYMirror, TFloatPoint::from(10, 4));
    TSymmetry &xy = *xyOwner;
    xy.calculatePoints(TPoint(12, 6));
    ASSERT_EQ(xy.getResultPointCount(), 4);
    EXPECT_EQ(xy.getTargetResultPointCount(), 4);
    // The order is reference, X mirror, Y mirror, then both. With the axis just below 4, row 6
    // goes to 1.9999999998 and so to pixel 1.
    EXPECT_EQ(xy.getPoint(0).intPoint(false), TPoint(12, 6));
    EXPECT_EQ(xy.getPoint(1).intPoint(false), TPoint(7, 6));
    EXPECT_EQ(xy.getPoint(2).intPoint(false), TPoint(12, 1));
    EXPECT_EQ(xy.getPoint(3).intPoint(false), TPoint(7, 1));
}

TEST(SymmetryTest, CyclicFourDotsTurnsAQuarterCounterClockwise)
{
    // Effective centre (10.4999999999, 10.4999999999); the reference lies right of it and a
    // hair above, so a quarter turn on the screen brings it above the centre.
    const auto symmetryOwner = makeSymmetry(stMultiDotCyclic, TFloatPoint::from(10.5, 10.5), 4);
    TSymmetry &symmetry = *symmetryOwner;
    // The reference is offset from the centre by about (3.5, -0.5). With y growing downwards, a
    // quarter turn maps (dx, dy) to (dy, -dx), giving (-0.5, -3.5) and so the point (10, 7); the
    // next turns follow by the same rule.
    symmetry.calculatePoints(TPoint(14, 10));
    ASSERT_EQ(symmetry.getResultPointCount(), 4);
    EXPECT_EQ(symmetry.getTargetResultPointCount(), 4);
    expectPoint(symmetry, 0, 14, 10);
    expectPoint(symmetry, 1, 10, 7);
    expectPoint(symmetry, 2, 7, 11);
    expectPoint(symmetry, 3, 11, 14);
}

TEST(SymmetryTest, MirrorFourDotsAddsTheMirrorImagesOfAllTurns)
{
    const auto symmetryOwner = makeSymmetry(stMultiDotMirror, TFloatPoint::from(10.5, 10.5), 4);
    TSymmetry &symmetry = *symmetryOwner;
    symmetry.calculatePoints(TPoint(14, 10));
    ASSERT_EQ(symmetry.getResultPointCount(), 8);
    EXPECT_EQ(symmetry.getTargetResultPointCount(), 8);
    expectPoint(symmetry, 3, 11, 14);
    // Mirror images at the vertical axis x = 10.4999999999 of the reference and its turns.
    expectPoint(symmetry, 4, 7, 10);
    // Each image keeps the row of its turn and sits four places behind it: turn 1 at (10, 7) gives
    // x = 20.9999999998 - 10, about 11.
    expectPoint(symmetry, 5, 11, 7);
    expectPoint(symmetry, 6, 14, 11);
    expectPoint(symmetry, 7, 10, 14);
}

TEST(SymmetryTest, NumDotsBelowOneBecomesOne)
{
    for (int32_t value : {0, -3}) {
        const auto symmetryOwner = makeSymmetry(stMultiDotCyclic, TFloatPoint::from(5, 5));
    TSymmetry &symmetry = *symmetryOwner;
        symmetry.setNumDots(value);
        EXPECT_EQ(symmetry.numDots(), 1) << value;
        symmetry.calculatePoints(TPoint(8, 5));
        EXPECT_EQ(symmetry.getResultPointCount(), 1) << value;
        expectPoint(symmetry, 0, 8, 5);
    }
}

TEST(SymmetryTest, GetPointPastTheListGivesTheCentreAndNegativeThrows)
{
    const auto symmetryOwner = makeSymmetry(stXMirror, TFloatPoint::from(10.5, 3));
    TSymmetry &symmetry = *symmetryOwner;
    symmetry.calculatePoints(TPoint(12, 5));
    // The list holds indexes 0 and 1 here. Past it comes the centre exactly as it was set, without
    // the small shift used in the calculation.
    EXPECT_EQ(symmetry.getPoint(2).Fx, 10.5);
    EXPECT_EQ(symmetry.getPoint(5).Fy, 3.0);
    EXPECT_THROW(symmetry.getPoint(-1), std::out_of_range);
}

TEST(SymmetryTest, ObjectSizeAndIntegerFormsGiveTheSamePoints)
{
    const auto aOwner = makeSymmetry(stXYMirror, TFloatPoint::from(7, 7));
    TSymmetry &a = *aOwner;
    const auto bOwner = makeSymmetry(stXYMirror, TFloatPoint::from(7, 7));
    TSymmetry &b = *bOwner;
    // The object size of 40 by 50 must not influence the points, and the comparison below is
    // exact, so the forms have to agree to the last bit.
    a.calculatePoints(TFloatPoint::from(3, 2), 40, 50);
    b.calculatePoints(TPoint(3, 2));
    ASSERT_EQ(a.getResultPointCount(), b.getResultPointCount());
    for (int32_t i = 0; i < a.getResultPointCount(); ++i) {
        EXPECT_EQ(a.getPoint(i).Fx, b.getPoint(i).Fx);
        EXPECT_EQ(a.getPoint(i).Fy, b.getPoint(i).Fy);
    }
}

TEST(SymmetryTest, AssignCopiesSettingsButNotPoints)
{
    const auto sourceOwner = makeSymmetry(stMultiDotMirror, TFloatPoint::from(3, 4), 5);
    TSymmetry &source = *sourceOwner;
    source.setEnabled(true);
    // Points are computed before cloning so that the count of 0 in the copy shows they were left
    // behind.
    source.calculatePoints(TPoint(1, 1));
    const auto copy = source.clone();
    EXPECT_TRUE(copy->enabled());
    EXPECT_EQ(copy->symmetryType(), stMultiDotMirror);
    EXPECT_EQ(copy->numDots(), 5);
    EXPECT_EQ(copy->center().Fx, 3.0);
    EXPECT_EQ(copy->center().Fy, 4.0);
    EXPECT_EQ(copy->getResultPointCount(), 0);
}

TEST(SymmetryTest, PairAndMultiSymmetryHoldIndependentCopies)
{
    // Three dots mean nothing to a Y mirror; the value serves as a mark that differs from the
    // default of 6 and from the 9 set below.
    const auto sourceOwner = makeSymmetry(stYMirror, TFloatPoint::from(2, 2), 3);
    TSymmetry &source = *sourceOwner;
    TSymmetryPair pair(source);
    pair.symmetry1().setNumDots(9);
    pair.symmetry1().setCenter(TFloatPoint::from(8, 8));
    EXPECT_EQ(pair.symmetry2().numDots(), 3);
    EXPECT_EQ(pair.symmetry2().center().Fx, 2.0);
    EXPECT_EQ(source.numDots(), 3);
    EXPECT_EQ(pair.symmetry2().symmetryType(), stYMirror);

    TMultiSymmetry multi(source, 3);
    ASSERT_EQ(multi.entries().size(), 3u);
    multi.entries()[0]->setSymmetryType(stXYMirror);
    EXPECT_EQ(multi.entries()[1]->symmetryType(), stYMirror);
    EXPECT_EQ(multi.entries()[2]->symmetryType(), stYMirror);
    EXPECT_EQ(source.symmetryType(), stYMirror);
}
