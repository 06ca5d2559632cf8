/*
 * Checks how filled rectangles, ovals and polygons are turned into set pixels of a boolean map. A
 * shape is given a fill handler, a map and perhaps a mask, then its dimensions or polygon, and
 * prepare() sets the pixels and the bounding rectangle. The fixture reads the map back as a box, a
 * count or text rows and compares that with what the shape reports. Later tests apply the same
 * readings to mirrored and shifted copies.
 */
#include "tools/FilledShapes.h"

#include "core/BooleanMap.h"
#include "core/Polygon2d.h"
#include "core/Symmetry.h"
#include "painting/FloodFillHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A 20 x 16 fill map and a fill handler, loaded into each shape before it is prepared.
class FilledShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(map.resize(20, 16, false));
        map.clear();
    }

    // Must run before prepare(), which writes through these pointers. Without a mask the shape is
    // limited by the map's edges alone.
    void load(TFilledShape &shape, TBooleanMap *mask = nullptr)
    {
        shape.setFillHandler(&handler);
        shape.setFillMap(&map);
        shape.setMask(mask);
    }
    // The bounding box of the set pixels, empty when none is set.
    TRectangle setArea() const
    {
        // Starts empty and grows pixel by pixel; the empty start must not count as a point at (0,
        // 0), or each box would stretch to the corner.
        TRectangle area;
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                if (map.getValue(x, y))
                    area.include(TRectangle::fromValues(x, y, 1, 1));
        return area;
    }
    // Used together with setArea(): when the count equals the size of the box, the box is filled
    // without gaps.
    int32_t setCount() const
    {
        int32_t count = 0;
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                count += map.getValue(x, y) ? 1 : 0;
        return count;
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> result;
        for (int32_t y = 0; y < map.height(); ++y) {
            std::string row;
            for (int32_t x = 0; x < map.width(); ++x)
                row += map.getValue(x, y) ? '#' : '.';
            result.push_back(row);
        }
        return result;
    }
    // Prepares the shape on a cleared map and answers its pixels.
    std::vector<std::string> pixelsOf(TFilledShape &shape)
    {
        // Clears first, so the result shows this shape alone. The pixels stay in the map
        // afterwards, and setCount() and setArea() can still be asked about them.
        map.clear();
        load(shape);
        shape.prepare();
        return rows();
    }

    TBooleanMap map;
    TFloodFillHandler handler;
};

using TRows = std::vector<std::string>;

// Adds the points in the given order and closes the outline after the last one, so the edge back
// to the first need not be listed.
TPolygon2d polygonOf(std::initializer_list<TPoint> dots)
{
    TPolygon2d polygon;
    for (const TPoint &dot : dots)
        polygon.addDot(dot);
    polygon.close();
    return polygon;
}

} // namespace

TEST_F(FilledShapesTest, RectanglesCoverTheirPlacedBlockClippedToTheMap)
{
    struct TCase {
        const char *name;
        int32_t width, height;
        // The direction from the centre to the target gives the angle. Rows count downwards, so a
        // target above the centre, as from (10, 10) to (10, 5), means 90 degrees.
        TFloatPoint center, target;
        TRectangle expected; // also every pixel of it is set, and nothing else
    };
    // An unturned block starts at the centre minus half its sides: 4 x 2 around (3, 3) starts at
    // (1, 2). Around (0, 0) a 6 x 4 block covers columns -3 to 2 and rows -2 to 1, of which 3 x 2
    // pixels lie on the map.
    const TCase cases[] = {
        // A quarter turn exchanges the sides: (rounded 8.5, rounded 7.5, 3, 5).
        {"5 x 3 at 90 degrees", 5, 3, {10, 10}, {10, 5}, TRectangle::fromValues(9, 8, 3, 5)},
        {"5 x 3 at 270 degrees", 5, 3, {10, 10}, {10, 14}, TRectangle::fromValues(9, 8, 3, 5)},
        // A target on the centre reads 90 degrees but is no turn.
        {"target on the centre", 5, 3, {10, 10}, {10, 10}, TRectangle::fromValues(8, 9, 5, 3)},
        {"4 x 2 at 0 degrees", 4, 2, {3, 3}, {5, 3}, TRectangle::fromValues(1, 2, 4, 2)},
        {"at 180 degrees", 4, 2, {3, 3}, {1, 3}, TRectangle::fromValues(1, 2, 4, 2)},
        {"half outside top-left", 6, 4, {0, 0}, {2, 0}, TRectangle::fromValues(0, 0, 3, 2)},
        {"half outside bottom-right", 6, 4, {20, 16}, {22, 16}, TRectangle::fromValues(17, 14, 3, 2)},
        {"wholly outside", 4, 4, {-10, -10}, {-8, -10}, TRectangle()},
        {"zero width", 0, 4, {5, 5}, {7, 5}, TRectangle()},
        {"zero height", 4, 0, {5, 5}, {7, 5}, TRectangle()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        map.clear();
        TFilledRotatedRectangle shape;
        load(shape);
        shape.setDimensions(c.width, c.height, c.center, c.target);
        shape.prepare();
        EXPECT_EQ(shape.boundingRectangle(), c.expected);
        EXPECT_EQ(setArea(), c.expected);
        // Equal count and box size mean a solid block; for the empty cases both are 0.
        EXPECT_EQ(setCount(), c.expected.getSize());
        // The handler fills what the shape set.
        EXPECT_EQ(handler.fillArea(), &map);
        EXPECT_EQ(handler.affectedArea(), c.expected);
    }
}

// Flat and quarter-turned ovals have exact sizes to compare with. For other angles the test checks
// limits instead, but the reported rectangle must match the set pixels exactly in every case.
TEST_F(FilledShapesTest, TurnedShapesStayWithinTheirMeasuredArea)
{
    struct TCase {
        const char *name;
        bool oval;
        int32_t width, height;
        TFloatPoint target; // centre (10, 8)
        int32_t expectedWidth, expectedHeight; // of the set pixels; 0: only more than the sides
    };
    // The target sets the angle: (12, 6) is 2 right and 2 up from the centre, so 45 degrees;
    // (13.4641, 6) is 3.4641 right and 2 up, so 30 degrees.
    const TCase cases[] = {
        {"oval 9 x 3 flat", true, 9, 3, {12, 8}, 9, 3},
        {"oval 9 x 3 quarter turn", true, 9, 3, {10, 6}, 3, 9},
        {"oval 9 x 3 at 45 degrees", true, 9, 3, {12, 6}, 0, 0},
        {"rectangle 9 x 3 at 45 degrees", false, 9, 3, {12, 6}, 0, 0},
        {"rectangle 9 x 3 at 30 degrees", false, 9, 3, {13.4641, 6}, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        map.clear();
        std::unique_ptr<TFilledTwoDimensionShape> shape;
        if (c.oval)
            shape = std::make_unique<TFilledRotatedOval>();
        else
            shape = std::make_unique<TFilledRotatedRectangle>();
        load(*shape);
        shape->setDimensions(c.width, c.height, {10, 8}, c.target);
        shape->prepare();
        const TRectangle area = setArea();
        EXPECT_EQ(shape->boundingRectangle(), area);
        if (c.expectedWidth > 0) {
            EXPECT_EQ(area.width, c.expectedWidth);
            EXPECT_EQ(area.height, c.expectedHeight);
        } else {
            // Turned: taller than the flat height, narrower than the flat width, about the centre.
            EXPECT_GT(area.height, c.height);
            // The limit is the sum of the sides. At 30 degrees the rectangle's box is about 9 x
            // 0.866 + 3 x 0.5 = 9.3 wide, which is more than 9 but well below 12.
            EXPECT_LT(area.width, c.width + c.height);
            EXPECT_TRUE(map.getValue(10, 8));
            EXPECT_NEAR(area.left + area.width / 2.0, 10, 1.0);
            EXPECT_NEAR(area.top + area.height / 2.0, 8, 1.0);
        }
    }
}

// The map is not cleared between the two rounds, so preparing a shape must add to what is there
// and leave other pixels alone.
TEST_F(FilledShapesTest, MaskLimitsThePixelsAndPixelsSetBeforeStay)
{
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(20, 16, false));
    mask.clear();
    mask.fill(TRectangle::fromValues(0, 0, 10, 16), true); // left half selected
    map.setValue(19, 15);                                   // set before, outside the shape
    for (const bool oval : {false, true}) {
        SCOPED_TRACE(oval);
        std::unique_ptr<TFilledTwoDimensionShape> shape;
        if (oval)
            shape = std::make_unique<TFilledRotatedOval>();
        else
            shape = std::make_unique<TFilledRotatedRectangle>();
        load(*shape, &mask);
        // Unmasked, the rectangle would cover columns 6 to 13; the mask ends at column 9, so
        // nothing may appear from column 10 on.
        shape->setDimensions(8, 6, {10, 8}, {12, 8});
        shape->prepare();
        // Stops before row 15, where the pixel set beforehand lies.
        for (int32_t y = 0; y < 15; ++y)
            for (int32_t x = 10; x < 20; ++x)
                EXPECT_FALSE(map.getValue(x, y)) << x << "," << y;
        EXPECT_TRUE(map.getValue(9, 8));
        EXPECT_TRUE(map.getValue(19, 15));
    }
}

// Covers two quiet paths: a change too small to matter is ignored, and a reset shape can still be
// prepared but yields nothing.
TEST_F(FilledShapesTest, ResetAndUnchangedDimensions)
{
    TFilledRotatedRectangle shape;
    shape.setDimensions(5, 3, {10, 10}, {10, 5});
    EXPECT_FLOAT_EQ(shape.angle(), 90.0f);
    shape.setDimensions(5, 3, {10.0000001, 10}, {10, 5}); // within 1e-6: nothing changes
    // Compared exactly, since the point is that the old centre was kept and not replaced by the
    // nearly equal one.
    EXPECT_EQ(shape.rotationCenter().Fx, 10.0);
    shape.reset();
    EXPECT_EQ(shape.width(), 0);
    EXPECT_EQ(shape.height(), 0);
    EXPECT_EQ(shape.angle(), 0.0f);
    EXPECT_TRUE(shape.rotationCenter().isEmpty());
    EXPECT_TRUE(shape.rotationTarget().isEmpty());
    load(shape);
    shape.prepare();
    EXPECT_TRUE(shape.boundingRectangle().isEmpty());
    EXPECT_EQ(setCount(), 0);
}

TEST_F(FilledShapesTest, PolygonShapeFillsItsRowsAndKeepsItsOwnCopy)
{
    // The corners themselves belong to the shape, so columns and rows 2 to 8 give a box of 7 x 7
    // pixels.
    TPolygon2d diamond = polygonOf({{5, 2}, {8, 5}, {5, 8}, {2, 5}});
    TFilledPolygonShape shape;
    shape.setPolygon(diamond);
    diamond.shift(TPoint(5, 0)); // the shape copied the polygon
    load(shape);
    shape.prepare();
    EXPECT_EQ(shape.boundingRectangle(), TRectangle::fromValues(2, 2, 7, 7));
    EXPECT_EQ(setArea(), TRectangle::fromValues(2, 2, 7, 7));
    EXPECT_EQ(rows()[2], ".....#..............");
    EXPECT_EQ(rows()[5], "..#######...........");
    EXPECT_EQ(rows()[8], ".....#..............");
    // A corner of the bounding box stays clear, so it is the diamond that was filled and not its
    // box.
    EXPECT_FALSE(map.getValue(2, 2));

    // reset keeps the polygon; an empty polygon sets nothing and reports no area.
    const TRows filled = rows();
    const int32_t dotCount = shape.polygon().getDotCount();
    shape.reset();
    // Prepares the shape again after the reset; the same pixels prove that the polygon survived.
    EXPECT_EQ(pixelsOf(shape), filled);
    EXPECT_EQ(shape.polygon().getDotCount(), dotCount);
    TFilledPolygonShape empty;
    load(empty);
    map.clear();
    empty.prepare();
    EXPECT_TRUE(empty.boundingRectangle().isEmpty());
    EXPECT_EQ(setCount(), 0);

    // Half outside: only the pixels inside, the clipped area.
    TFilledPolygonShape outside;
    // Covers -3 to 3 both ways, of which 0 to 3 lies on the map: 4 x 4 = 16 pixels.
    outside.setPolygon(polygonOf({{-3, -3}, {3, -3}, {3, 3}, {-3, 3}}));
    map.clear();
    load(outside);
    outside.prepare();
    EXPECT_EQ(outside.boundingRectangle(), TRectangle::fromValues(0, 0, 4, 4));
    EXPECT_EQ(setCount(), 16);
}

TEST_F(FilledShapesTest, SymmetricCopiesMirrorTheShape)
{
    TSymmetry symmetry;
    symmetry.setEnabled(true);
    symmetry.setSymmetryType(stXMirror);
    // The axis at 10 halves the 20 columns. A point at x goes to 20 - x, so the centre 4.5 becomes
    // 15.5 and the target 6.5 becomes 13.5.
    symmetry.setCenter({10, 8});

    // An oval's copies are ovals with mirrored centre and target.
    TFilledRotatedOval oval;
    oval.setDimensions(5, 3, {4.5, 5.5}, {6.5, 5.5});
    TFilledShapeList ovals = oval.createSymmetricShapes(symmetry);
    // The original comes first in the list, followed by its mirror image; the size is checked
    // before the list is indexed.
    ASSERT_EQ(ovals.size(), 2u);
    auto *own = dynamic_cast<TFilledRotatedOval *>(ovals[0].get());
    auto *mirrored = dynamic_cast<TFilledRotatedOval *>(ovals[1].get());
    ASSERT_TRUE(own && mirrored);
    EXPECT_TRUE(own->rotationCenter().equals({4.5, 5.5}));
    EXPECT_TRUE(mirrored->rotationCenter().equals({15.5, 5.5}));
    EXPECT_TRUE(mirrored->rotationTarget().equals({13.5, 5.5}));
    EXPECT_EQ(mirrored->width(), 5);
    EXPECT_EQ(mirrored->height(), 3);
    // The mirrored oval covers the mirror image of the oval's pixels.
    const std::vector<std::string> ovalPixels = pixelsOf(oval);
    const std::vector<std::string> mirroredPixels = pixelsOf(*mirrored);
    // Mirroring about the middle of the map swaps column x with 19 - x, so reading a row backwards
    // gives the mirrored row.
    for (size_t y = 0; y < ovalPixels.size(); ++y)
        EXPECT_EQ(std::string(mirroredPixels[y].rbegin(), mirroredPixels[y].rend()), ovalPixels[y]) << y;

    // A rectangle's copies are polygons; the copy at index 0 covers the rectangle's own pixels.
    symmetry.setSymmetryType(stXYMirror);
    TFilledRotatedRectangle rectangle;
    rectangle.setDimensions(6, 3, {7, 5}, {9, 3});
    TFilledShapeList rectangles = rectangle.createSymmetricShapes(symmetry);
    ASSERT_EQ(rectangles.size(), 4u);
    for (const auto &copy : rectangles)
        EXPECT_NE(dynamic_cast<TFilledPolygonShape *>(copy.get()), nullptr);
    // The count and the area are read from the map that this call leaves behind, so they have to
    // be taken before the next shape is drawn.
    const std::vector<std::string> rectanglePixels = pixelsOf(rectangle);
    const int32_t rectangleCount = setCount();
    const TRectangle rectangleArea = setArea();
    EXPECT_EQ(pixelsOf(*rectangles[0]), rectanglePixels);
    for (size_t i = 1; i < rectangles.size(); ++i) {
        // Called for its effect on the map. These copies lie elsewhere, so their pixel count and
        // box size are compared instead of their rows.
        pixelsOf(*rectangles[i]);
        EXPECT_EQ(setCount(), rectangleCount) << i;
        EXPECT_TRUE(setArea().sizeEquals(rectangleArea)) << i;
    }
}

// Runs through the base class pointer, so each kind of shape has to supply its own shifted copy.
// The original is drawn before the copy is made.
TEST_F(FilledShapesTest, ShiftedShapesCoverTheSamePixelsMoved)
{
    const TPoint delta(3, 2);
    TFilledRotatedOval oval;
    oval.setDimensions(5, 3, {5.5, 4.5}, {7.5, 4.5});
    TFilledRotatedRectangle turned;
    turned.setDimensions(6, 3, {6, 5}, {8, 3});
    TFilledPolygonShape polygon;
    polygon.setPolygon(polygonOf({{2, 2}, {7, 3}, {4, 7}}));
    TFilledShape *shapes[] = {&oval, &turned, &polygon};
    for (TFilledShape *shape : shapes) {
        SCOPED_TRACE(shape == &oval ? "oval" : shape == &turned ? "turned rectangle" : "polygon");
        const std::vector<std::string> before = pixelsOf(*shape);
        std::unique_ptr<TFilledShape> moved = shape->createShiftedShape(delta);
        const std::vector<std::string> after = pixelsOf(*moved);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // A pixel is expected where the one 3 columns left and 2 rows up was set, so (2,
                // 2) moves to (5, 4). The comparisons with delta come first and keep the index
                // from going negative at the left and top edges.
                const bool expected =
                    x >= delta.x && y >= delta.y && before[size_t(y - delta.y)][size_t(x - delta.x)] == '#';
                EXPECT_EQ(after[size_t(y)][size_t(x)] == '#', expected) << x << "," << y;
            }
    }
}
