#include "canvas/PixelLineOverlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "OverlayTestSupport.h"
#include "image/Line.h"

namespace {

constexpr uint32_t background = 0xFF101010;
constexpr uint32_t contrast = 0xFF707070;

std::unique_ptr<TLine> line(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return std::make_unique<TLine>(TPoint(x1, y1), TPoint(x2, y2));
}

// A 20 x 10 project shown 1:1 with its view port at canvas (0, 0), unless a case zooms in.
class PixelLineOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { canvas.setUp(20, 10, 1, 0, background); }

    template <typename T>
    T &onStack()
    {
        auto element = std::make_unique<T>(QStringLiteral("overlay"), 100);
        T &result = *element;
        stack.addElement(std::move(element), true);
        takeRecordedAreas(stack);
        return result;
    }
    // Every changed canvas pixel must show the contrast colour; answers how many changed.
    size_t expectAllContrast()
    {
        const std::vector<TPoint> changed = canvas.pixelsOtherThan(background);
        for (const TPoint &p : changed)
            EXPECT_EQ(canvas.pixel(p.x, p.y), contrast) << p.x << "," << p.y;
        return changed.size();
    }

    OverlayCanvas canvas;
    TCanvasElementStack stack;
};

TEST_F(PixelLineOverlaysTest, ContrastColourMovesEachChannelAwayFromItsHalf)
{
    const struct {
        uint32_t pixel, expected;
    } cases[] = {
        {0xFF7F7F7F, 0xFFDFDFDF}, // 127 -> 223
        {0x00808080, 0xFF202020}, // 128 -> 32, alpha becomes opaque
        {0x1200FF7F, 0xFF609FDF}, // channel by channel
        {0xFF000000, 0xFF606060},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TInversePixelLineProcessor::contrastColor(c.pixel), c.expected) << std::hex << c.pixel;
}

// The skip map spans every line and area of one render call.
TEST_F(PixelLineOverlaysTest, PixelsSharedByLinesOrAreasChangeOnce)
{
    auto &shape = onStack<TMultiLineShapeCanvasOverlay>();
    shape.addFixedLine(line(2, 2, 6, 2));
    shape.addDynamicLine(line(6, 2, 6, 6));
    canvas.render(shape, {TRectangle{0, 0, 20, 10}, TRectangle{0, 0, 10, 10}});
    EXPECT_EQ(canvas.pixel(6, 2), contrast);
    EXPECT_EQ(expectAllContrast(), 9u);

    // Only the pixels inside the area are drawn.
    canvas.bitmap.fill(TPixel::fromDword(background));
    canvas.render(shape, {TRectangle{0, 0, 4, 10}});
    EXPECT_EQ(canvas.pixelsOtherThan(background), (std::vector<TPoint>{TPoint(2, 2), TPoint(3, 2)}));
}

TEST_F(PixelLineOverlaysTest, LineEqualToTheLastIsDroppedAndEachListPlansItsAreas)
{
    auto &shape = onStack<TMultiLineShapeCanvasOverlay>();
    shape.addFixedLine(line(1, 1, 4, 1));
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 1, 4, 1}}));
    shape.addFixedLine(line(1, 1, 4, 1));
    EXPECT_TRUE(takeRecordedAreas(stack).empty());
    EXPECT_EQ(shape.fixedLineCount(), 1);

    shape.addFixedLine(line(5, 5, 5, 8));
    takeRecordedAreas(stack);
    // Equal to an earlier line but not the last one: added.
    shape.addFixedLine(line(1, 1, 4, 1));
    EXPECT_EQ(shape.fixedLineCount(), 3);
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 1, 4, 1}}));

    // The lists are separate: the same line may be the last of each.
    shape.addDynamicLine(line(1, 1, 4, 1));
    EXPECT_EQ(shape.dynamicLineCount(), 1);
    takeRecordedAreas(stack);

    shape.clearFixedLines();
    EXPECT_EQ(shape.fixedLineCount(), 0);
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 1, 5, 8}}));
    shape.clearDynamicLines();
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 1, 4, 1}}));
    shape.clearDynamicLines();
    EXPECT_TRUE(takeRecordedAreas(stack).empty());
}

TEST_F(PixelLineOverlaysTest, ZoomedInAPixelBecomesAUniformBlockFromItsTopLeftCanvasPixel)
{
    canvas.setUp(20, 10, 4, 0, 0xFFFFFFFF);
    // Project pixel (2, 2) covers canvas (8..11, 8..11); only its top-left canvas pixel is black.
    canvas.bitmap.setPixel(8, 8, 0xFF000000);
    TMultiLineShapeCanvasOverlay shape(QStringLiteral("shape"), 100);
    shape.addFixedLine(line(2, 2, 2, 2));
    canvas.render(shape, {TRectangle{0, 0, 20, 10}});
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 80; ++x) {
            const bool inBlock = x >= 8 && x < 12 && y >= 8 && y < 12;
            ASSERT_EQ(canvas.pixel(x, y), inBlock ? 0xFF606060 : 0xFFFFFFFF) << x << "," << y;
        }
}

TEST_F(PixelLineOverlaysTest, CrossDotsPlanTheirRowsAndColumns)
{
    auto &crosses = onStack<TSelectionCrossCanvasOverlay>();
    const TRectangle row4{0, 4, 32768, 1}, column3{3, 0, 1, 32768}, row6{0, 6, 32768, 1}, column5{5, 0, 1, 32768};
    crosses.showCrossDot(1, TPoint(3, 4));
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{row4, column3}));
    crosses.showCrossDot(1, TPoint(5, 6));
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{row4, column3, row6, column5}));
    crosses.showCrossDot(1, TPoint(5, 6));
    EXPECT_TRUE(takeRecordedAreas(stack).empty());

    for (int32_t number : {0, 3, -1}) {
        crosses.showCrossDot(number, TPoint(1, 1));
        crosses.hideCrossDot(number);
    }
    EXPECT_TRUE(takeRecordedAreas(stack).empty());
    EXPECT_FALSE(crosses.crossDot2().visible);

    crosses.hideCrossDots();
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{row6, column5}));
    EXPECT_TRUE(crosses.crossDot1().equals(TSelectionCrossDot{}));
}

TEST_F(PixelLineOverlaysTest, CrossesMarkWholeRowsAndColumnsMeetingPixelsOnce)
{
    TSelectionCrossCanvasOverlay crosses(QStringLiteral("crosses"), 100);
    crosses.showCrossDot(1, TPoint(3, 4));
    crosses.showCrossDot(2, TPoint(7, 2));
    // The whole project plus the planned rows and columns, which overlap it.
    canvas.render(crosses, {TRectangle{0, 0, 20, 10}, TRectangle{0, 4, 32768, 1}, TRectangle{3, 0, 1, 32768}});
    EXPECT_EQ(expectAllContrast(), size_t(2 * 20 + 2 * 10 - 4));
    EXPECT_EQ(canvas.pixel(3, 4), contrast);
    EXPECT_EQ(canvas.pixel(7, 4), contrast);
    EXPECT_EQ(canvas.pixel(19, 2), contrast);
    EXPECT_EQ(canvas.pixel(4, 5), background);
}

// The areas a dot plans are its row and column, which both hold the dot: drawn for both, it must
// still change once, or it would show (nearly) its old colour again.
TEST_F(PixelLineOverlaysTest, SinglePixelDotChangesOnceOverItsOwnPlannedAreas)
{
    auto &marker = onStack<TSinglePixelCanvasOverlay>();
    marker.showDot(TPoint(5, 6));
    const std::vector<TRectangle> planned = takeRecordedAreas(stack);
    ASSERT_EQ(planned.size(), 2u);
    canvas.render(marker, planned);
    EXPECT_EQ(canvas.pixelsOtherThan(background), (std::vector<TPoint>{TPoint(5, 6)}));
    EXPECT_EQ(canvas.pixel(5, 6), contrast);

    // Outside the areas, or hidden, it draws nothing.
    canvas.bitmap.fill(TPixel::fromDword(background));
    canvas.render(marker, {TRectangle{0, 0, 5, 10}});
    EXPECT_TRUE(canvas.pixelsOtherThan(background).empty());
    marker.hideDot();
    EXPECT_EQ(takeRecordedAreas(stack), planned);
    canvas.render(marker, planned);
    EXPECT_TRUE(canvas.pixelsOtherThan(background).empty());
}

} // namespace
