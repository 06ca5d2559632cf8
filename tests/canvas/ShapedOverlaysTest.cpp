#include "canvas/ShapedOverlays.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "OverlayTestSupport.h"

namespace {

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t gray = 0xFF808080;
constexpr uint32_t background = 0xFF404040;

using THandle = TTransformationHandleCanvasOverlay;

uint32_t pixelOf(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    uint32_t value = 0x12345678;
    bitmap.getPixel(x, y, &value);
    return value;
}

// A 20 x 10 project at 4 canvas pixels per project pixel, its view port at canvas (0, 0); one
// stack for the element under test.
class ShapedOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override { canvas.setUp(20, 10, 4, 0, background); }

    template <typename T>
    T &onStack(std::unique_ptr<T> element)
    {
        T &result = *element;
        stack.addElement(std::move(element), true);
        takeRecordedAreas(stack);
        return result;
    }

    OverlayCanvas canvas;
    TCanvasElementStack stack;
};

TEST_F(ShapedOverlaysTest, HandlePicturesHaveTheirSizesColoursAndTransparentPixels)
{
    const struct {
        THandle::TShapeType type;
        int32_t size;
        TShapedCanvasOverlay::TRenderMode renderMode;
        std::vector<std::pair<TPoint, uint32_t>> pixels;
    } cases[] = {
        {THandle::htSize, 11, TShapedCanvasOverlay::rmPlain,
         {{{0, 0}, black}, {{10, 10}, black}, {{5, 0}, black}, {{1, 1}, white}, {{9, 5}, white}, {{2, 2}, 0},
          {{5, 5}, 0}, {{8, 8}, 0}}},
        {THandle::htRotation, 11, TShapedCanvasOverlay::rmPlain,
         {{{0, 0}, 0}, {{10, 0}, 0}, {{0, 10}, 0}, {{10, 10}, 0}, {{5, 0}, black}, {{0, 5}, black},
          {{10, 5}, black}, {{5, 10}, black}, {{5, 1}, white}, {{1, 5}, white}, {{5, 5}, gray}}},
        {THandle::htObjectCenter, 15, TShapedCanvasOverlay::rmXor,
         {{{0, 0}, 0}, {{14, 14}, 0}, {{1, 1}, 0}, {{0, 7}, gray}, {{14, 7}, gray}, {{7, 0}, gray},
          {{7, 14}, gray}, {{7, 7}, gray}, {{5, 5}, 0}, {{9, 9}, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.type));
        THandle handle(QStringLiteral("handle"), 0, c.type);
        const TBaseBitmap &inactive = handle.inactiveShape();
        ASSERT_EQ(inactive.getWidth(), c.size);
        ASSERT_EQ(inactive.getHeight(), c.size);
        for (const auto &[position, color] : c.pixels)
            EXPECT_EQ(pixelOf(inactive, position.x, position.y), color) << position.x << "," << position.y;
        // Only the picture's colours, each opaque, or fully transparent pixels.
        for (int32_t y = 0; y < c.size; ++y)
            for (int32_t x = 0; x < c.size; ++x) {
                const uint32_t value = pixelOf(inactive, x, y);
                EXPECT_TRUE(value == 0 || value == black || value == white || value == gray) << x << "," << y;
            }
        EXPECT_EQ(handle.renderMode(), c.renderMode);
        EXPECT_TRUE(handle.interactive());
        EXPECT_TRUE(handle.visible());

        // The active picture doubles every pixel.
        const TBaseBitmap &active = handle.activeShape();
        ASSERT_EQ(active.getWidth(), 2 * c.size);
        ASSERT_EQ(active.getHeight(), 2 * c.size);
        for (int32_t y = 0; y < 2 * c.size; ++y)
            for (int32_t x = 0; x < 2 * c.size; ++x)
                ASSERT_EQ(pixelOf(active, x, y), pixelOf(inactive, x / 2, y / 2)) << x << "," << y;

        // The shown picture stays centred on the anchor in both forms.
        EXPECT_EQ(handle.shape().getWidth(), c.size);
        EXPECT_EQ(handle.offset().x, -(c.size / 2));
        handle.setActiveShape();
        EXPECT_EQ(handle.shape().getWidth(), 2 * c.size);
        EXPECT_EQ(handle.offset().x, -c.size);
        EXPECT_EQ(handle.offset().y, -c.size);
        handle.setInactiveShape();
        EXPECT_EQ(handle.shape().getHeight(), c.size);
        EXPECT_EQ(handle.offset().y, -(c.size / 2));
    }
}

TEST_F(ShapedOverlaysTest, ShapedOverlayCoversItsPictureAroundTheAnchorAndNothingWithoutOne)
{
    auto &handle = onStack(std::make_unique<THandle>(QStringLiteral("handle"), 0, THandle::htSize));
    EXPECT_TRUE(handle.getCanvasArea(&canvas.view).isEmpty());
    EXPECT_TRUE(handle.getProjectArea(&canvas.view).isEmpty());
    EXPECT_TRUE(takeRecordedAreas(stack).empty());
    canvas.render(handle, {TRectangle{0, 0, 20, 10}});
    EXPECT_TRUE(canvas.pixelsOtherThan(background).empty());

    // The anchor's canvas position is truncated, then the offset moves the picture.
    handle.setProjectPos(TFloatPoint{5.9, 2.6});
    EXPECT_EQ(handle.getCanvasArea(&canvas.view), (TRectangle{23 - 5, 10 - 5, 11, 11}));
    EXPECT_EQ(handle.getProjectArea(&canvas.view), (TRectangle{4, 1, 4, 3}));

    // Bound to a view, a repeated position still plans the area again.
    handle.setCanvasView(&canvas.view);
    takeRecordedAreas(stack);
    handle.setProjectPos(TFloatPoint{5.9, 2.6});
    std::vector<TRectangle> planned;
    if (const TRectangleList *areas = stack.updateAreaRecorder().get(canvas.view.getCanvasId()))
        for (int32_t i = 0; i < areas->count(); ++i)
            planned.push_back(areas->get(i));
    EXPECT_EQ(planned, (std::vector<TRectangle>{TRectangle{4, 1, 4, 3}}));
    handle.setCanvasView(nullptr);
}

// A handle at the project's top-left corner hangs over the canvas edge: only the part inside the
// visible canvas is drawn, with the picture's source moved by what was cut off.
TEST_F(ShapedOverlaysTest, HandlePartlyOutsideTheVisibleCanvasIsDrawnClipped)
{
    THandle handle(QStringLiteral("handle"), 0, THandle::htSize);
    handle.setProjectPos(TFloatPoint{0, 0});
    canvas.render(handle, {TRectangle{0, 0, 20, 10}});
    // Canvas (x, y) shows picture (x + 5, y + 5): transparent up to 3, then the white and the
    // black ring.
    EXPECT_EQ(canvas.pixel(3, 3), background);
    EXPECT_EQ(canvas.pixel(4, 4), white);
    EXPECT_EQ(canvas.pixel(4, 0), white);
    EXPECT_EQ(canvas.pixel(5, 5), black);
    EXPECT_EQ(canvas.pixel(0, 5), black);
    EXPECT_EQ(canvas.pixel(6, 6), background);
    EXPECT_EQ(canvas.pixelsOtherThan(background).size(), size_t(6 * 6 - 4 * 4));

    // An update area elsewhere draws nothing of it.
    canvas.bitmap.fill(TPixel::fromDword(background));
    canvas.render(handle, {TRectangle{10, 5, 4, 4}});
    EXPECT_TRUE(canvas.pixelsOtherThan(background).empty());
}

TEST_F(ShapedOverlaysTest, ObjectCentreInvertsWhatLiesBelow)
{
    THandle handle(QStringLiteral("centre"), 0, THandle::htObjectCenter);
    handle.setProjectPos(TFloatPoint{10, 5});
    canvas.render(handle, {TRectangle{0, 0, 20, 10}});
    // The cross-hair's middle sits on canvas (40, 20): background xor gray.
    EXPECT_EQ(canvas.pixel(40, 20), 0xFFC0C0C0);
    EXPECT_EQ(canvas.pixel(33, 20), 0xFFC0C0C0);
    // A transparent picture pixel leaves the canvas alone.
    EXPECT_EQ(canvas.pixel(33, 13), background);
}

TEST_F(ShapedOverlaysTest, DirectionLinePlansOnlyRealChanges)
{
    auto &line = onStack(std::make_unique<TDirectionLineCanvasOverlay>(directionLineElementId, 200));
    EXPECT_TRUE(line.visible());
    EXPECT_FALSE(line.active());

    line.showDirectionLine(TFloatPoint{2.5, 3.5}, TFloatPoint{6.2, 3.9});
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 2, 7, 3}}));
    line.showDirectionLine(TFloatPoint{2.5, 3.5}, TFloatPoint{6.2, 3.9});
    EXPECT_TRUE(takeRecordedAreas(stack).empty());
    line.showDirectionLine(TFloatPoint{2.5, 3.5}, TFloatPoint{9.0, 8.0});
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 2, 7, 3}, TRectangle{1, 2, 10, 8}}));

    line.hideDirectionLine();
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 2, 10, 8}}));
    EXPECT_FALSE(line.active());
    // Hiding a hidden line still plans its area.
    line.hideDirectionLine();
    EXPECT_EQ(takeRecordedAreas(stack), (std::vector<TRectangle>{TRectangle{1, 2, 10, 8}}));

    // Coinciding ends: one point grown by one pixel.
    line.showDirectionLine(TFloatPoint{4, 4}, TFloatPoint{4, 4});
    EXPECT_EQ(line.getCanvasArea(&canvas.view), (TRectangle{15, 15, 3, 3}));
}

TEST_F(ShapedOverlaysTest, DirectionLineIsStippledFourBlackFourWhiteAndStaysInItsAreas)
{
    TDirectionLineCanvasOverlay line(QStringLiteral("line"), 0);
    line.showDirectionLine(TFloatPoint{0, 1}, TFloatPoint{10, 1});
    canvas.render(line, {TRectangle{0, 0, 20, 10}});
    for (int32_t x = 0; x <= 40; ++x)
        EXPECT_EQ(canvas.pixel(x, 4), (x % 8) < 4 ? black : white) << x;
    EXPECT_EQ(canvas.pixel(41, 4), background);
    EXPECT_EQ(canvas.pixelsOtherThan(background).size(), 41u);

    // Redrawing a part keeps the dashes where they were, within the area grown by one pixel.
    canvas.bitmap.fill(TPixel::fromDword(background));
    canvas.render(line, {TRectangle{5, 0, 1, 5}});
    for (int32_t x = 0; x <= 40; ++x)
        EXPECT_EQ(canvas.pixel(x, 4), x >= 19 && x <= 24 ? ((x % 8) < 4 ? black : white) : background) << x;

    // A hidden line draws nothing.
    canvas.bitmap.fill(TPixel::fromDword(background));
    line.hideDirectionLine();
    canvas.render(line, {TRectangle{0, 0, 20, 10}});
    EXPECT_TRUE(canvas.pixelsOtherThan(background).empty());
}

} // namespace
