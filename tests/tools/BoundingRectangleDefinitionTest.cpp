/*
 * Checks how a stroke from a press point to an end point becomes a pixel rectangle under square,
 * centred, aspect-ratio, isometric and grid constraints. The fixture provides a 40 x 30 project
 * and a minimal tool through which the definition reaches it. Modes are set first and
 * updateBoundingRectangle then applies them, after which the tests read the rectangle and the
 * derived points. Rectangles are left, top, width and height, and they include the pixels at both
 * ends of the stroke.
 */
#include "tools/BoundingRectangleDefinition.h"

#include "core/Grid.h"
#include "core/SharedGlobalUIValues.h"
#include "project/Project.h"
#include "tools/CanvasTool.h"
#include "tools/TestDrawingFramework.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace {

// A tool that only lends its active project to the definition.
class TProjectOnlyTool : public TCanvasTool {
public:
    TProjectOnlyTool() : TCanvasTool(nullptr) {}
    void postProcessAndStoreChanges() override {}
    void stop(bool) override {}
    void finish() override {}
    TToolIdentifier getId() override { return tlRectangle; }
    QString getHint() override { return {}; }
};

// As a function with typed parameters it accepts braced points such as {10, 10}, which the
// comparison macros would split at the comma.
bool samePoint(TFloatPoint a, TFloatPoint b)
{
    return a.equals(b);
}

} // namespace

class BoundingRectangleDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The shared UI values are global, so the current ones are set aside and replaced by fresh
        // defaults. Settings left by other tests then cannot influence the result.
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(40, 30, 1));
        framework = std::make_unique<TTestDrawingFramework>(project.get(), nullptr);
        tool = std::make_unique<TProjectOnlyTool>();
        definition = std::make_unique<TBoundingRectangleDefinition>(tool.get());
        definition->reset();
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation, because the definition was given a plain pointer
        // to the tool and the framework one to the project. The saved UI values return last, when
        // no object of the test is left.
        definition.reset();
        tool.reset();
        framework.reset();
        project.reset();
        sharedGlobalUIValues = std::move(FSavedUiValues);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<TProjectOnlyTool> tool;
    std::unique_ptr<TBoundingRectangleDefinition> definition;
};

TEST_F(BoundingRectangleDefinitionTest, ShapeConstraintsGiveTheRectangle)
{
    using TLock = TBoundingRectangleDefinition::TLockType;
    struct Case {
        const char *name;
        TFloatPoint start, end;
        bool square, centred;
        // Width to height, where {0, 0} means no ratio.
        TPoint aspect;
        TLock lock;
        TRectangle expected;
        // Where the stroke ends once the constraints are applied, which may differ from the end
        // passed in.
        TFloatPoint effectiveEnd;
    };
    const TLock none = TBoundingRectangleDefinition::ltNone;
    // From 10.5 to 13.5 the stroke touches pixels 10 to 13, hence a width of 4. A square takes the
    // larger distance, here 3 rather than 2, and moves the end to 13.5 on both axes. At 16:9 a
    // width of 32 gives 32 * 9 / 16 = 18, so the rectangle is 33 x 19. Centred on 10 with the end
    // at 13, the columns run from 7 to 13, which makes 7.
    const Case cases[] = {
        {"fractions kept", {10.5, 10.5}, {13.5, 12.5}, false, false, {0, 0}, none, {10, 10, 4, 3}, {13.5, 12.5}},
        {"reversed stroke", {13.5, 12.5}, {10.5, 10.5}, false, false, {0, 0}, none, {10, 10, 4, 3}, {10.5, 10.5}},
        {"square takes the larger side", {10.5, 10.5}, {13.5, 12.5}, true, false, {0, 0}, none, {10, 10, 4, 4},
         {13.5, 13.5}},
        {"square grows up and left", {10.5, 10.5}, {7.5, 8.5}, true, false, {0, 0}, none, {7, 7, 4, 4}, {7.5, 7.5}},
        {"16:9 follows the width", {0, 0}, {32, 5}, false, false, {16, 9}, none, {0, 0, 33, 19}, {32, 18}},
        {"9:16 follows the height", {0, 0}, {5, 32}, false, false, {9, 16}, none, {0, 0, 19, 33}, {18, 32}},
        // Whole negative coordinates must stay on their pixel.
        {"16:9 up and left of the origin", {0, 0}, {-32, -5}, false, false, {16, 9}, none, {-32, -18, 33, 19},
         {-32, -18}},
        {"square wins over the aspect ratio", {0, 0}, {32, 5}, true, false, {16, 9}, none, {0, 0, 33, 33}, {32, 32}},
        {"a ratio without a divisor is ignored", {0, 0}, {4, 2}, false, false, {0, -3}, none, {0, 0, 5, 3}, {4, 2}},
        {"centred on the press", {10, 10}, {13, 12}, false, true, {0, 0}, none, {7, 8, 7, 5}, {13, 12}},
        {"centred square", {10, 10}, {13, 12}, true, true, {0, 0}, none, {7, 7, 7, 7}, {13, 13}},
        {"isometric lock takes the start's fraction", {0.5, 0.5}, {10.25, 1.75}, false, false, {0, 0},
         TBoundingRectangleDefinition::ltIsometric, {0, 0, 11, 1}, {10.5, 0.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case left behind, so the cases do not depend on their order.
        definition->reset();
        definition->setSquareMode(c.square);
        definition->setCenteredMode(c.centred);
        definition->setAspectRatio(c.aspect);
        definition->setLockType(c.lock);

        definition->updateBoundingRectangle(c.start, c.end);

        EXPECT_EQ(definition->topLeftAlignedRectangle(), c.expected);
        EXPECT_TRUE(samePoint(definition->effectiveEndPosition(), c.effectiveEnd));
        // The raw stroke points stay exactly as passed in, even where a constraint has moved the
        // effective end.
        EXPECT_TRUE(samePoint(definition->strokeStartPosition(), c.start));
        EXPECT_TRUE(samePoint(definition->strokeEndPosition(), c.end));
        EXPECT_FALSE(definition->isEmpty());
    }
}

TEST_F(BoundingRectangleDefinitionTest, CentredModeStartsTheDiagonalOppositeTheEnd)
{
    definition->updateBoundingRectangle(TFloatPoint{10, 10}, TFloatPoint{13, 12});
    EXPECT_TRUE(samePoint(definition->diagonalStartPosition(), {10, 10}));
    EXPECT_TRUE(samePoint(definition->effectiveStartPosition(), {10, 10}));

    // A new mode is followed by another update with the same points, which recomputes the
    // rectangle and the points derived from it.
    definition->setCenteredMode(true);
    definition->updateBoundingRectangle(TFloatPoint{10, 10}, TFloatPoint{13, 12});
    // The end is mirrored through the press point: 2 * 10 - 13 = 7 and 2 * 10 - 12 = 8.
    EXPECT_TRUE(samePoint(definition->diagonalStartPosition(), {7, 8}));
    EXPECT_TRUE(samePoint(definition->effectiveStartPosition(), {7, 8}));
    // The rectangle is 7, 8, 7, 5, so its centre is 7 + 3.5 and 8 + 2.5. The right edge below is
    // the last column inside it, 7 + 7 - 1 = 13.
    EXPECT_TRUE(samePoint(definition->getCenterPosition(), {10.5, 10.5}));
    EXPECT_TRUE(samePoint(definition->getRightEdgeCenter(), {13, 11}));
}

TEST_F(BoundingRectangleDefinitionTest, AnEmptyStartResetsAndAnEmptyEndIsTheStart)
{
    // All of these differ from their defaults, so the checks after the empty start can show that
    // they were cleared.
    definition->setSquareMode(true);
    definition->setAspectRatio({4, 3});
    definition->setDotSizes(5, 6);
    definition->updateBoundingRectangle(TFloatPoint{10.5, 10.5}, TFloatPoint::asEmpty());
    // A stroke of no length still covers the pixel under the press, and neither the square mode
    // nor the ratio enlarges it.
    EXPECT_EQ(definition->topLeftAlignedRectangle(), TRectangle::fromValues(10, 10, 1, 1));
    EXPECT_TRUE(samePoint(definition->strokeEndPosition(), {10.5, 10.5}));

    definition->updateBoundingRectangle(TFloatPoint::asEmpty(), TFloatPoint{3, 3});
    EXPECT_TRUE(definition->isEmpty());
    EXPECT_TRUE(definition->topLeftAlignedRectangle().isEmpty());
    EXPECT_TRUE(definition->strokeEndPosition().isEmpty());
    EXPECT_TRUE(definition->effectiveStartPosition().isEmpty());
    EXPECT_FALSE(definition->squareMode());
    EXPECT_EQ(definition->aspectRatio(), TPoint(0, 0));
    EXPECT_EQ(definition->dotWidth(), 1);
    EXPECT_EQ(definition->dotHeight(), 1);
    // Without a rectangle the centre is the stroke end, here none.
    EXPECT_TRUE(definition->getCenterPosition().isEmpty());
    EXPECT_TRUE(definition->getRightEdgeCenter().isEmpty());

    // The integer form treats the "no point" marker as empty.
    definition->updateBoundingRectangle(TPoint(2, 2), undefinedPoint);
    EXPECT_EQ(definition->topLeftAlignedRectangle(), TRectangle::fromValues(2, 2, 1, 1));
}

TEST_F(BoundingRectangleDefinitionTest, OppositeCornersPairUpAndOtherPointsStay)
{
    definition->updateBoundingRectangle(TFloatPoint{10.5, 10.5}, TFloatPoint{13.5, 12.5});
    // The stroke covers columns 10 to 13 and rows 10 to 12, and each corner maps to the one that
    // differs in both coordinates. A point inside, (11, 11), and one outside, (20, 20), come back
    // unchanged.
    const std::pair<TPoint, TPoint> cases[] = {
        {{10, 10}, {13, 12}}, {{13, 12}, {10, 10}}, {{13, 10}, {10, 12}},
        {{10, 12}, {13, 10}}, {{11, 11}, {11, 11}}, {{20, 20}, {20, 20}},
    };
    for (const auto &[position, opposite] : cases)
        EXPECT_EQ(definition->getOpposite(position), opposite) << position.x << "," << position.y;
}

TEST_F(BoundingRectangleDefinitionTest, SnapGridCorrectsAroundTheOffset)
{
    // This is a reference to the project's own grid, so switching it on or off here takes effect
    // at the next update.
    TSnapGrid &grid = project->lockGrid();
    grid.setWidth(8);
    grid.setHeight(8);
    grid.Enabled = true;
    const TFloatPoint start{3.5, 3.5};
    const TFloatPoint end{5.5, 5.5};

    definition->updateBoundingRectangle(start, end);
    const TRectangle snapped = definition->topLeftAlignedRectangle();
    // The stroke covers pixels 3 to 5 on both axes, and snapping widens that to the whole 8 x 8
    // grid cell starting at 0.
    EXPECT_EQ(snapped, TRectangle::fromValues(0, 0, 8, 8));

    // The same stroke seen through an offset snaps the shifted rectangle and shifts it back.
    definition->setOffset({2, 1});
    // The stroke now covers columns 5 to 7 and rows 4 to 6. Taking off the offset gives 3 to 5
    // again, which snaps to 0, 0, 8, 8, and adding it back gives 2, 1, 8, 8. Snapping without
    // regard to the offset would leave the corner at 0, 0.
    definition->updateBoundingRectangle(start.add(2, 1), end.add(2, 1));
    EXPECT_EQ(definition->topLeftAlignedRectangle(),
              TRectangle::fromValues(snapped.left + 2, snapped.top + 1, snapped.width, snapped.height));

    // Without a grid the stroke is taken as it is.
    grid.Enabled = false;
    // The offset is cleared along with the grid, so the last result is just pixels 3 to 5, three
    // in each direction.
    definition->setOffset({0, 0});
    definition->updateBoundingRectangle(start, end);
    EXPECT_EQ(definition->topLeftAlignedRectangle(), TRectangle::fromValues(3, 3, 3, 3));
}
