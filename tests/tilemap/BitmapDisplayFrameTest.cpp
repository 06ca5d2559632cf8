/*
 * Drives a bitmap display frame without user input and checks its geometry, zoom, scrolling,
 * rendering and mouse events, then checks the overlay renderers on small bitmaps of their own. The
 * frame tests get their frame from makeFrame, which fills a bitmap with position-dependent
 * colours, so that a pixel read from the screen bitmap tells which bitmap pixel was drawn there.
 * Most expected rectangles follow from the paint-box size, the bitmap size and the zoom. The
 * renderer tests need no widget: a fixed view supplies the scale and the view port, and the result
 * is read back pixel by pixel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include "ProgramTestHome.h"
#include "core/WidgetTestApplication.h"
#include "core/ui/BaseForm.h"
#include "core/ui/UiUtils.h"
#include "image/BaseBitmap.h"
#include "image/ScreenBitmap.h"
#include "painting/DrawingFramework.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/OverlayRenderer.h"

namespace {

// A frame of a given paint-box size (device pixels equal logical ones offscreen) showing a bitmap
// whose pixel (x, y) is $FF000000 + x * 256 + y (opaque, different everywhere).
class BitmapDisplayFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        // Qt needs an application object before the first widget is made.
        ASSERT_NE(widgetTestApplication(), nullptr);
    }
    void TearDown() override
    {
        // The frame goes before the bitmap, to which it was given a plain pointer. Releasing the
        // capture keeps a test that stopped half-way from passing it on to the next one.
        FFrame.reset();
        releaseMouseCapture();
    }
    // The fixture owns both bitmap and frame, and each call replaces them, so a reference from an
    // earlier call must not be used afterwards.
    TBitmapDisplayFrame &makeFrame(int width, int height, int32_t bitmapWidth, int32_t bitmapHeight)
    {
        FBitmap = std::make_unique<TBaseBitmap>();
        // EXPECT instead of ASSERT, because the fatal macros return without a value and so work
        // only in void functions.
        EXPECT_TRUE(FBitmap->resize(bitmapWidth, bitmapHeight, true));
        for (int32_t y = 0; y < bitmapHeight; ++y)
            for (int32_t x = 0; x < bitmapWidth; ++x)
                FBitmap->setPixel(x, y, pixelAt(x, y));
        FFrame = std::make_unique<TBitmapDisplayFrame>();
        FFrame->resize(width, height);
        FFrame->show();
        FFrame->setBitmapToDisplay(FBitmap.get());
        EXPECT_EQ(FFrame->paintboxWidth(), width);
        return *FFrame;
    }
    // For y below 256 the column and the row sit in separate bytes: (39, 29) gives 0xFF00271D.
    static uint32_t pixelAt(int32_t x, int32_t y) { return 0xFF000000u + uint32_t(x) * 256u + uint32_t(y); }
    static uint32_t screenPixel(const TBitmapDisplayFrame &frame, int32_t x, int32_t y)
    {
        // Starts at 0, which differs from every pixel of the test bitmap because those are opaque.
        uint32_t pixel = 0;
        frame.screenBitmap().getPixel(x, y, &pixel);
        return pixel;
    }

    TProgramTestHome FHome;
    std::unique_ptr<TBaseBitmap> FBitmap;
    std::unique_ptr<TBitmapDisplayFrame> FFrame;
};

TEST_F(BitmapDisplayFrameTest, SmallBitmapIsCentredWithoutBarsAndFramedByTheBorder)
{
    TBitmapDisplayFrame &frame = makeFrame(200, 150, 40, 30);
    frame.arrangeDrawingArea(true);
    EXPECT_TRUE(frame.ScrollBarHorizontal->isHidden());
    EXPECT_TRUE(frame.ScrollBarVertical->isHidden());
    EXPECT_EQ(frame.viewPortBitmap(), TRectangle::fromValues(0, 0, 40, 30));
    // The free space is halved on each axis: (200 - 40) / 2 = 80 and (150 - 30) / 2 = 60. The last
    // picture pixel is therefore (80 + 39, 60 + 29) = (119, 89).
    EXPECT_EQ(frame.viewPortScreen(), TRectangle::fromValues(80, 60, 40, 30));
    EXPECT_EQ(screenPixel(frame, 80, 60), pixelAt(0, 0));
    EXPECT_EQ(screenPixel(frame, 119, 89), pixelAt(39, 29));

    // What the widget shows: the picture, the dark border one pixel outside at the top left, the
    // light one at the bottom right, the window colour beyond.
    const QImage shown = frame.Paintbox->grab().toImage();
    const QPalette palette = frame.Paintbox->palette();
    EXPECT_EQ(shown.pixel(80, 60), pixelAt(0, 0));
    // Column 79 and row 59 lie just before the picture. Column 80 + 40 = 120 and row 60 + 30 = 90
    // are the first ones past it.
    EXPECT_EQ(shown.pixel(79, 59), palette.color(QPalette::Shadow).rgb());
    EXPECT_EQ(shown.pixel(100, 59), palette.color(QPalette::Shadow).rgb());
    EXPECT_EQ(shown.pixel(120, 70), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(shown.pixel(100, 90), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(shown.pixel(10, 10), palette.color(QPalette::Window).rgb());
    EXPECT_EQ(shown.pixel(150, 120), palette.color(QPalette::Window).rgb());
}

TEST_F(BitmapDisplayFrameTest, HorizontalBarAppearsOnlyBeyondTheDisplayableWidth)
{
    // A paint box 108 wide leaves 100 bitmap pixels at zoom 1; the bar's maximum is width - 1.
    const struct {
        int32_t bitmapWidth;
        bool barShown;
    } cases[] = {{99, false}, {100, false}, {101, false}, {102, true}};
    // The bar shows once its maximum exceeds the page of 100. A bitmap 101 wide has the maximum
    // 100 and still gets no bar, while 102 gives 101 and does.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bitmapWidth);
        TBitmapDisplayFrame &frame = makeFrame(108, 300, c.bitmapWidth, 10);
        frame.arrangeDrawingArea(true);
        EXPECT_EQ(!frame.ScrollBarHorizontal->isHidden(), c.barShown);
        EXPECT_EQ(frame.ScrollBarHorizontal->pageStep(), 100);
    }
}

TEST_F(BitmapDisplayFrameTest, ScaleFactorIsLimitedAndNonsenseIsRefused)
{
    TBitmapDisplayFrame &frame = makeFrame(100, 100, 10, 10);
    // The rows share one frame and depend on their order: each refused value must leave the 2 set
    // by the second row. A zoom above the limit is not refused but stored as 50, and the last row
    // shows that a valid factor is still taken after the refusals.
    const struct {
        float zoom;
        bool accepted;
        float stored;
    } cases[] = {
        {60.0f, true, 50.0f},
        {2.0f, true, 2.0f},
        {0.0f, false, 2.0f},
        {-1.0f, false, 2.0f},
        {std::numeric_limits<float>::quiet_NaN(), false, 2.0f},
        {std::numeric_limits<float>::infinity(), false, 2.0f},
        {0.25f, true, 0.25f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(frame.setScaleFactor(c.zoom), c.accepted);
        EXPECT_EQ(frame.scaleFactor(), c.stored);
    }
}

TEST_F(BitmapDisplayFrameTest, ScaleToAZeroSizedViewKeepsTheFactor)
{
    TBitmapDisplayFrame &frame = makeFrame(100, 100, 50, 20);
    frame.scaleTo(TRectangle::fromValues(0, 0, 25, 10));
    // The smaller ratio wins, so that the whole rectangle fits: 100 / 25 = 4 across against 100 /
    // 10 = 10 down.
    EXPECT_FLOAT_EQ(frame.scaleFactor(), 4.0f);
    // Nothing of the rectangle inside the bitmap: the whole bitmap.
    frame.scaleTo(TRectangle::fromValues(500, 500, 10, 10));
    // For the whole bitmap the ratios are 100 / 50 = 2 and 100 / 20 = 5.
    EXPECT_FLOAT_EQ(frame.scaleFactor(), 2.0f);
    // An empty paint box gives no usable ratio, so the 2 from the step before has to survive.
    frame.resize(0, 0);
    frame.scaleTo(TRectangle::fromValues(0, 0, 10, 10));
    EXPECT_FLOAT_EQ(frame.scaleFactor(), 2.0f);
}

TEST_F(BitmapDisplayFrameTest, HalfScaleRendersWithAShrinkMarginThroughTheShrinkBitmap)
{
    TBitmapDisplayFrame &frame = makeFrame(300, 300, 400, 400);
    ASSERT_TRUE(frame.setScaleFactor(0.5f));
    frame.arrangeDrawingArea(true);
    // At half scale the 400 x 400 bitmap takes 200 x 200 screen pixels and fits into the 300 x 300
    // frame, so the view port holds all of it.
    EXPECT_EQ(frame.viewPortBitmap(), TRectangle::fromValues(0, 0, 400, 400));
    ASSERT_NE(frame.shrinkBitmap(), nullptr);
    // Round(3 / 0.5) = 6 bitmap pixels on every side, then cut to the view port.
    frame.render(TRectangle::fromValues(100, 100, 10, 10));
    // The start moves from 100 to 94 and the size grows by 6 on both sides, 10 + 12 = 22. In the
    // corner case below, the margin left of and above 0 is cut off, which leaves 10 + 6 = 16.
    EXPECT_EQ(frame.latestRenderedArea(), TRectangle::fromValues(94, 94, 22, 22));
    frame.render(TRectangle::fromValues(0, 0, 10, 10));
    EXPECT_EQ(frame.latestRenderedArea(), TRectangle::fromValues(0, 0, 16, 16));
    // Back at zoom 1 the shrink bitmap goes.
    ASSERT_TRUE(frame.setScaleFactor(1.0f));
    frame.arrangeDrawingArea(true);
    EXPECT_EQ(frame.shrinkBitmap(), nullptr);
}

TEST_F(BitmapDisplayFrameTest, VerticalBarEndStopsAtMaxMinusPage)
{
    TBitmapDisplayFrame &frame = makeFrame(200, 200, 50, 1000);
    frame.arrangeDrawingArea(true);
    ASSERT_FALSE(frame.ScrollBarVertical->isHidden());
    // The page is read from the bar, so the expectations hold whatever part of the height is
    // displayable. With a page of 192, say, the top would stop at 807 and the wheel would then
    // move it by 96 to 711.
    const int32_t page = frame.ScrollBarVertical->pageStep();
    frame.ScrollBarVertical->setValue(frame.ScrollBarVertical->maximum());
    EXPECT_EQ(frame.viewPortBitmap().top, 999 - page);
    // The bar was set to its maximum but must be brought back to the position really shown, or bar
    // and picture would disagree.
    EXPECT_EQ(frame.ScrollBarVertical->value(), 999 - page);
    // Checks the drawn picture as well as the numbers: the first visible row has to come from the
    // new top.
    EXPECT_EQ(screenPixel(frame, frame.viewPortScreen().left, frame.viewPortScreen().top), pixelAt(0, 999 - page));
    frame.executeWheelUp();
    EXPECT_EQ(frame.viewPortBitmap().top, 999 - page - page / 2);
}

TEST_F(BitmapDisplayFrameTest, EnsureVisibleScrollsVerticallyOnly)
{
    TBitmapDisplayFrame &frame = makeFrame(200, 200, 50, 1000);
    frame.arrangeDrawingArea(true);
    // Bitmap rows visible at zoom 1; the first case is built from it. Its area ends at height +
    // 10, ten rows below the view, so the top moves from 0 to 10 and no further.
    const int32_t height = frame.viewPortBitmap().height;
    const struct {
        const char *name;
        int32_t startTop;
        TRectangle area;
        int32_t expectedTop;
    } cases[] = {
        {"straddles the bottom", 0, TRectangle::fromValues(0, height - 10, 10, 20), 10},
        {"above", 300, TRectangle::fromValues(0, 100, 10, 20), 100},
        {"inside", 300, TRectangle::fromValues(0, 310, 10, 20), 300},
        {"empty", 300, TRectangle::fromValues(0, 10, 0, 20), 300},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        frame.ScrollBarVertical->setValue(c.startTop);
        // Makes sure the bar accepted the start position, since otherwise the result of
        // ensureVisible would prove nothing.
        ASSERT_EQ(frame.viewPortBitmap().top, c.startTop);
        frame.ensureVisible(c.area);
        EXPECT_EQ(frame.viewPortBitmap().top, c.expectedTop);
        EXPECT_EQ(frame.viewPortBitmap().left, 0);
    }
}

TEST_F(BitmapDisplayFrameTest, MouseButtonsReachTheEventsWithCaptureForAllButTheLeftButton)
{
    TBitmapDisplayFrame &frame = makeFrame(200, 150, 40, 30);
    frame.arrangeDrawingArea(true);
    TExtendedMouseButton pressed = embNone;
    TExtendedMouseButton released = embNone;
    TShiftState pressShift;
    TFloatPoint pressPos;
    // The handlers write to locals of this test through references, so they must not be called
    // after it returns.
    frame.onMouseDown = [&](TExtendedMouseButton button, TShiftState shift, TFloatPoint pos) {
        pressed = button;
        pressShift = shift;
        pressPos = pos;
    };
    frame.onMouseUp = [&](TExtendedMouseButton button, TShiftState, TFloatPoint) { released = button; };

    const struct {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        TExtendedMouseButton expected;
        bool captures;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, embLeft, false},
        {Qt::RightButton, Qt::NoModifier, embRight, true},
        {Qt::MiddleButton, Qt::NoModifier, embMiddle, true},
        {Qt::XButton1, Qt::NoModifier, embExtra1, true},
        {Qt::XButton2, Qt::ShiftModifier, embExtra2, true},
    };
    // Paint-box (90, 65) is bitmap (10, 5): the picture starts at (80, 60).
    const QPointF at(90, 65);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.button));
        // Cleared for each button, so that an event which never arrives cannot pass on the value
        // of the previous case.
        pressed = released = embNone;
        QMouseEvent press(QEvent::MouseButtonPress, at, frame.Paintbox->mapToGlobal(at), c.button, c.button,
                          c.modifiers);
        // sendEvent delivers at once, so the handler has run before the checks below.
        QCoreApplication::sendEvent(frame.Paintbox, &press);
        EXPECT_EQ(pressed, c.expected);
        EXPECT_EQ(pressShift.contains(ssShift), c.modifiers.testFlag(Qt::ShiftModifier));
        EXPECT_DOUBLE_EQ(pressPos.Fx, 10.0);
        EXPECT_DOUBLE_EQ(pressPos.Fy, 5.0);
        // The capture belongs to the frame, although the event went to its paint box.
        EXPECT_EQ(getMouseCaptureWindow() == &frame, c.captures);
        // Qt reports the buttons still held after the event, hence NoButton here and the pressed
        // button above.
        QMouseEvent release(QEvent::MouseButtonRelease, at, frame.Paintbox->mapToGlobal(at), c.button,
                            Qt::NoButton, c.modifiers);
        QCoreApplication::sendEvent(frame.Paintbox, &release);
        EXPECT_EQ(released, c.expected);
        EXPECT_EQ(getMouseCaptureWindow(), nullptr);
    }
}

TEST_F(BitmapDisplayFrameTest, ReleaseLeavesACaptureOfAnotherWindowAlone)
{
    TBitmapDisplayFrame &frame = makeFrame(200, 150, 40, 30);
    QWidget other;
    other.show();
    setMouseCapture(&other);
    // Calls the handler directly with a button that captures when pressed. The release may end
    // only a capture held by the frame itself.
    frame.PaintboxMouseUpExt(embExtra1, TShiftState(), 10, 10);
    EXPECT_EQ(getMouseCaptureWindow(), &other);
    // The window holding the capture is a local and is destroyed before TearDown runs, so the
    // capture has to end here.
    releaseMouseCapture();
}

TEST_F(BitmapDisplayFrameTest, CanvasIdIsTheNameOfTheFormAround)
{
    TBaseForm named;
    named.setObjectName(QStringLiteral("DlgTilePalette"));
    // The form is the Qt parent and deletes the frame, so nothing here may delete it.
    auto *inNamed = new TBitmapDisplayFrame(&named);
    EXPECT_EQ(inNamed->getCanvasId(), QStringLiteral("DlgTilePalette"));
    // Asked once: a later rename does not change it.
    named.setObjectName(QStringLiteral("Other"));
    EXPECT_EQ(inNamed->getCanvasId(), QStringLiteral("DlgTilePalette"));

    // Without a form around it the frame has no name to take, and the id is empty.
    TBitmapDisplayFrame alone;
    EXPECT_TRUE(alone.getCanvasId().isEmpty());
}

// --- overlay renderers ---------------------------------------------------------------------------

// A view at scale s over the bitmap from (0, 0), the view port covering the canvas.
class TFixedView : public ICanvasViewInformation {
public:
    TFixedView(float scale, TRectangle viewPortCanvas) : FScale(scale), FViewPortCanvas(viewPortCanvas) {}
    TRectangle getCanvasArea() const override { return FViewPortCanvas; }
    TRectangle getVisibleCanvasArea() const override { return FViewPortCanvas; }
    // Far larger than the boxes used below, so only the canvas view port and the refreshed area
    // can cut them.
    TRectangle getVisibleProjectArea() const override { return TRectangle::fromValues(0, 0, 1000, 1000); }
    TRectangle getViewPortCanvas() const override { return FViewPortCanvas; }
    TRectangle getViewPortProject() const override { return TRectangle::fromValues(0, 0, 1000, 1000); }
    float getScale() const override { return FScale; }
    TPoint getPixelSize() const override { return TPoint(1, 1); }
    QString getCanvasId() const override { return QString(); }
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

private:
    float FScale;
    TRectangle FViewPortCanvas;
};

// Row y of the bitmap as 'b' (border colour), 'c' (content colour) or '.' (untouched).
std::string rowOf(const TBaseBitmap &bitmap, int32_t y, uint32_t border, uint32_t content)
{
    std::string row;
    for (int32_t x = 0; x < bitmap.getWidth(); ++x) {
        uint32_t pixel = 0;
        bitmap.getPixel(x, y, &pixel);
        // The order of the tests matters: 0 counts as untouched even when a case uses 0 as its
        // content colour. A blended or otherwise unexpected colour becomes '?', which matches no
        // expected row.
        row += pixel == 0 ? '.' : pixel == border ? 'b' : pixel == content ? 'c' : '?';
    }
    return row;
}

TEST(PixelAlignedBoxRendererTest, BandsFollowTheBoxAndEmptyBandsDrawNothing)
{
    constexpr uint32_t border = 0xFF0000FFu;
    constexpr uint32_t content = 0xFF00FF00u;
    const struct {
        const char *name;
        TRectangle pixelArea;
        uint32_t borderColor;
        int32_t borderSize;
        uint32_t contentColor;
        float scale;
        std::vector<std::string> rows; // rows 0..5 of a 10 x 6 bitmap
    } cases[] = {
        {"bordered box", TRectangle::fromValues(1, 1, 3, 2), border, 1, content, 2.0f,
         {"..........", "..........", "..bbbbbb..", "..bccccb..", "..bccccb..", "..bbbbbb.."}},
        {"transparent border: only the content", TRectangle::fromValues(1, 1, 2, 1), 0x000000FFu, 1, content, 2.0f,
         {"..........", "..........", "..cccc....", "..cccc....", "..........", ".........."}},
        {"border 2 on a 1-pixel-wide box: two side bands, no top or bottom band",
         TRectangle::fromValues(4, 1, 1, 3), border, 2, 0, 1.0f,
         {"..........", "...bb.....", "...bb.....", "...bb.....", "..........", ".........."}},
        {"cut to the view port", TRectangle::fromValues(8, 4, 5, 5), border, 1, content, 1.0f,
         {"..........", "..........", "..........", "..........", "........bb", "........bc"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TBaseBitmap bitmap;
        ASSERT_TRUE(bitmap.resize(10, 6, true));
        const TFixedView view(c.scale, TRectangle::fromValues(0, 0, 10, 6));
        TPixelAlignedBoxRenderer box(c.pixelArea, TPixel::fromDword(c.borderColor), c.borderSize,
                                     TPixel::fromDword(c.contentColor));
        box.render(bitmap, TRectangle::fromValues(0, 0, 10, 6), TRectangle::fromValues(0, 0, 10, 6), view);
        for (int32_t y = 0; y < 6; ++y)
            EXPECT_EQ(rowOf(bitmap, y, c.borderColor, c.contentColor), c.rows[size_t(y)]) << "row " << y;
    }
}

TEST(PixelAlignedBoxRendererTest, OnlyTheRefreshedAreaIsDrawnSoMarksDoNotBuildUp)
{
    // A translucent box drawn during two refreshes of different areas must look as after one.
    TBaseBitmap once;
    TBaseBitmap twice;
    ASSERT_TRUE(once.resize(10, 6, true));
    ASSERT_TRUE(twice.resize(10, 6, true));
    const TFixedView view(1.0f, TRectangle::fromValues(0, 0, 10, 6));
    // Both colours are translucent, so drawing any pixel a second time would change it; opaque
    // colours would hide the mistake.
    TPixelAlignedBoxRenderer box(TRectangle::fromValues(2, 1, 4, 4), TPixel::fromDword(0x80FF0000u), 1,
                                 TPixel::fromDword(0x5000FF00u));
    const TRectangle whole = TRectangle::fromValues(0, 0, 10, 6);
    box.render(once, whole, whole, view);
    box.render(twice, whole, whole, view);
    // The box covers columns 2 to 5 and this refresh only columns 8 and 9, so it must leave the
    // bitmap as it was.
    box.render(twice, TRectangle::fromValues(8, 0, 2, 6), TRectangle::fromValues(8, 0, 2, 6), view);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            uint32_t a = 0;
            uint32_t b = 0;
            once.getPixel(x, y, &a);
            twice.getPixel(x, y, &b);
            EXPECT_EQ(a, b) << x << ", " << y;
        }
}

TEST(MultiOverlayRendererTest, DrawsItsRenderersInListOrder)
{
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(4, 4, true));
    const TFixedView view(1.0f, TRectangle::fromValues(0, 0, 4, 4));
    TMultiOverlayRenderer list;
    // The list owns its renderers. Both boxes have no border and an opaque content, so the one
    // drawn later replaces what lies below.
    list.renderers().push_back(std::make_unique<TPixelAlignedBoxRenderer>(
        TRectangle::fromValues(0, 0, 4, 4), TPixel::fromDword(0), 0, TPixel::fromDword(0xFF0000FFu)));
    list.renderers().push_back(std::make_unique<TPixelAlignedBoxRenderer>(
        TRectangle::fromValues(1, 1, 2, 2), TPixel::fromDword(0), 0, TPixel::fromDword(0xFFFF0000u)));
    list.render(bitmap, TRectangle::fromValues(0, 0, 4, 4), TRectangle::fromValues(0, 0, 4, 4), view);
    uint32_t corner = 0;
    uint32_t middle = 0;
    // (0, 0) lies only in the first box and (1, 1) in both. In the reverse order the large box
    // would cover the small one and the middle would show the first colour.
    bitmap.getPixel(0, 0, &corner);
    bitmap.getPixel(1, 1, &middle);
    EXPECT_EQ(corner, 0xFF0000FFu);
    EXPECT_EQ(middle, 0xFFFF0000u);
}

} // namespace
