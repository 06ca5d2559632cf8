/*
 * Checks the pixels a drawing area renderer puts on its screen bitmap and how many project pixels
 * it composes to get there. The fixture fills a one-layer project with position-dependent colours,
 * wires a geometry's callbacks to the renderer and lays the view out, which renders for the first
 * time. Tests then scroll, zoom or ask for areas, and compare screen pixels with colours computed
 * from the project coordinates. The composed pixel counter shows whether existing pixels were
 * reused, and a recording element shows which areas the overlays were asked to draw. Both already
 * hold data from the first layout, so tests reset them before the step they measure.
 */
#include "canvas/DrawingAreaRenderer.h"

#include <gtest/gtest.h>

#include "ProcessorLevels.h"

#include <QTemporaryDir>

#include <memory>
#include <set>
#include <vector>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/DrawingAreaGeometry.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ScreenBitmap.h"
#include "painting/DrawingFramework.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/StereoDrawProcessor.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

namespace {

// A 400 x 300 panel with 16-pixel scroll bars: the paint box is 500 x 400 and the visible canvas
// area (50, 50, 384, 284).
constexpr int32_t panelWidth = 400;
constexpr int32_t panelHeight = 300;
constexpr int32_t barSize = 16;
// This is the 1:1 value despite the constant's name: three steps above it the scale is 4.
constexpr int32_t zoomOne = TDrawingAreaGeometry::zoomHalf;

// The view information the elements get: the geometry's values, as the frame reports them.
class TGeometryView : public ICanvasViewInformation {
public:
    // Keeps a reference and reads the geometry at each call, so zooms and scrolls are seen without
    // rebuilding the view. The geometry must outlive this object.
    explicit TGeometryView(const TDrawingAreaGeometry &geometry) : FGeometry(geometry) {}
    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return FGeometry.getCanvasArea(); }
    TRectangle getVisibleCanvasArea() const override { return FGeometry.getVisibleCanvasArea(); }
    TRectangle getVisibleProjectArea() const override { return FGeometry.getVisibleProjectArea(); }
    TRectangle getViewPortCanvas() const override { return FGeometry.getViewPortCanvas(); }
    TRectangle getViewPortProject() const override { return FGeometry.getViewPortProject(); }
    float getScale() const override { return FGeometry.getScale(); }
    TPoint getPixelSize() const override { return FGeometry.getPixelSize(); }
    QString getCanvasId() const override { return FGeometry.getCanvasId(); }
    // An override hides the base class's other functions of the same name; the using line above
    // keeps those overloads callable.
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

private:
    const TDrawingAreaGeometry &FGeometry;
};

// Records the project areas it is asked to draw; draws nothing.
class TRecordingElement : public TCanvasElement {
public:
    explicit TRecordingElement(const QString &id) : TCanvasElement(id, 1000) { setVisible(true); }
    // Areas are appended across calls, so a test that wants the draws of one step clears the list
    // first. The first layout already asks for a draw.
    void render(const TRectangleList &projectAreas, TBaseBitmap &, ICanvasViewInformation &) override
    {
        for (int32_t i = 0; i < projectAreas.count(); ++i)
            areas.push_back(projectAreas.get(i));
    }
    bool supportsCanvas(const QString &canvasId) const override { return canvasId == supportedCanvas; }

    // Matches the canvas id the fixture gives its geometry. A test sets another id to make the
    // element unsupported on this view.
    QString supportedCanvas = QStringLiteral("workWindow");
    std::vector<TRectangle> areas;
};

// Every project pixel its own opaque colour, so that any misplaced pixel on screen shows.
uint32_t colorOfIndex(int32_t index)
{
    // Red alone tells the 256 indices apart. Index 10 gives red 10, green 245 and blue 370 & 255 =
    // 114, so 0xFF0AF572.
    return 0xFF000000u | (uint32_t(index) << 16) | (uint32_t(255 - index) << 8) | uint32_t((index * 37) & 0xFF);
}

// Results run from 1 to 250, which leaves index 0 free to mean transparent. One step right adds 7
// and one step down adds 13, modulo 250, so direct neighbours differ: (0, 0) gives 1, (1, 0) gives
// 8 and (0, 1) gives 14. Coordinates must not be negative, or the remainder could be negative too.
uint8_t indexOfPixel(int32_t x, int32_t y)
{
    return uint8_t(1 + (x * 7 + y * 13) % 250);
}

class DrawingAreaRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so no test works without its
        // temporary home directory.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The preferences are a global object, so the whole of it is copied and TearDown restores
        // it. The pattern colours and the square size of 8 are fixed because tests compare the
        // checkerboard exactly.
        FSavedPreferences = preferences;
        preferences.transparencyPatternColor1 = 0x00101010;
        preferences.transparencyPatternColor2 = 0x00F0F0F0;
        preferences.transparencyPatternSquareSize = 8;
        registerProjectCanvasElementStack();
    }
    void TearDown() override
    {
        // The renderer refers to the view and the geometry, and the view refers to the geometry,
        // so they go in that order. The project is taken off as current before it is destroyed, so
        // the global does not point at a dead object.
        FRenderer.reset();
        FView.reset();
        FGeometry.reset();
        setCurrentProject(nullptr);
        FProject.reset();
        finalizeDrawingFramework();
        // After the project: its stereo processor is freed through the hooks.
        unregisterDrawingProcessorHooks();
        unregisterProjectCanvasElementStack();
        preferences = FSavedPreferences;
    }

    // A one-layer project whose pixels follow indexOfPixel (or are all transparent).
    void makeProject(int32_t width, int32_t height, bool transparent = false)
    {
        // Tests call this repeatedly in loops, so the previous project must stop being current
        // before the assignment below destroys it.
        setCurrentProject(nullptr);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(width, height, 1));
        TProjectLayerStack &stack = FProject->getLayerStack();
        // A layer is added only when the new project has none; either way the front layer receives
        // the pixels.
        if (stack.layers().empty()) {
            ASSERT_NE(stack.appendLayer(TProjectLayer::ltMultiFrame), nullptr);
        }
        TProjectLayer &layer = *stack.layers().front();
        // With 0, pixels of index 0 are transparent; -1 means that no index is.
        layer.setTransparentColor(transparent ? 0 : -1);
        TFrame *frame = layer.framePlanes()->getFrame(fctIndexedColor, 1);
        TRGBTable8 &table = *frame->getRgbTablePtr();
        // The table takes separate red, green and blue bytes, so a drawn index shows on screen as
        // exactly colorOfIndex of it.
        for (int32_t i = 0; i < 256; ++i) {
            const uint32_t c = colorOfIndex(i);
            table[size_t(i)] = TRGBTableEntry{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
        }
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                frame->setPixel(x, y, transparent ? 0 : indexOfPixel(x, y));
        // Made current last, when table and pixels are complete.
        setCurrentProject(FProject.get());
    }

    // The view as the frame builds it: geometry hooks wired to the renderer, then laid out at the
    // zoom value around the project's centre (which renders the first time).
    void makeView(int32_t zoomValue, TPoint pixelSize = TPoint(1, 1))
    {
        // Built in order of dependence: the view needs the geometry, and the renderer needs both.
        // The callbacks are wired before any size is set, because the layout calls below trigger
        // them.
        FGeometry = std::make_unique<TDrawingAreaGeometry>(QStringLiteral("workWindow"));
        FView = std::make_unique<TGeometryView>(*FGeometry);
        FRenderer = std::make_unique<TDrawingAreaRenderer>(*FGeometry, *FView);
        FGeometry->onRememberVisibleProjectArea = [this] { FRenderer->rememberVisibleProjectArea(); };
        // The returned canvas area is kept in FLastChanged so that a test can inspect a render it
        // did not call itself.
        FGeometry->onRenderCanvasOnViewPortChanges = [this] { FLastChanged = FRenderer->renderCanvasOnViewPortChanges(); };
        FGeometry->setScrollBarSizes(barSize, barSize);
        FGeometry->setProject(TPoint(FProject->getWidth(), FProject->getHeight()), pixelSize);
        FGeometry->setPanelSize(panelWidth, panelHeight);
        FGeometry->setZoomValueAndCenter(zoomValue,
                                         TFloatPoint::from(FProject->getWidth() / 2.0, FProject->getHeight() / 2.0));
    }

    uint32_t screenPixel(int32_t x, int32_t y) const
    {
        // Starts at 0, which is fully transparent and so cannot be mistaken for one of the opaque
        // pattern colours.
        uint32_t pixel = 0;
        FRenderer->screenBitmap().getPixel(x, y, &pixel);
        return pixel;
    }

    // Every visible canvas pixel over the project shows the colour of the project pixel under it.
    void expectScreenShowsProject()
    {
        TRectangle area = FGeometry->viewPortScreen();
        // Limits the check to canvas pixels that are both over the project and in the user's
        // sight. The assertion that follows stops an empty area from passing without a single
        // comparison.
        area.clip(FGeometry->getVisibleCanvasArea());
        ASSERT_FALSE(area.isEmpty());
        int mismatches = 0;
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x) {
                // Going from canvas back to project makes the check independent of zoom and pixel
                // size. The coordinates are not negative here, so the casts pick the pixel that
                // contains the point.
                const TFloatPoint p = FGeometry->canvasToProject(TPoint(x, y));
                const uint32_t expected = colorOfIndex(indexOfPixel(int32_t(p.Fx), int32_t(p.Fy)));
                // The counter rises on mismatches alone, and the first three are printed. A
                // misplaced view would otherwise print thousands of lines.
                if (screenPixel(x, y) != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "canvas (" << x << ", " << y << ") shows " << std::hex << screenPixel(x, y)
                                  << " instead of " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }

    // The stack takes ownership, and the returned reference is good while FProject lives. Call it
    // after makeProject, which replaces the project along with its stack, and before makeView if
    // the first layout should draw the element.
    TRecordingElement &addElement(const QString &id)
    {
        auto element = std::make_unique<TRecordingElement>(id);
        return *static_cast<TRecordingElement *>(FProject->canvasElementStack()->addElement(std::move(element), true));
    }

    QTemporaryDir FHome;
    TPreferences FSavedPreferences;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDrawingAreaGeometry> FGeometry;
    std::unique_ptr<TGeometryView> FView;
    std::unique_ptr<TDrawingAreaRenderer> FRenderer;
    TRectangle FLastChanged;
};

TEST_F(DrawingAreaRendererTest, FirstLayoutComposesTheViewPortAndShowsIt)
{
    makeProject(1000, 800);
    makeView(zoomOne);
    // The first layout reports the whole visible area as changed, not just the part last touched.
    EXPECT_EQ(FLastChanged, FGeometry->getVisibleCanvasArea());
    expectScreenShowsProject();
    // The layout has already composed pixels, so the counter must restart to measure the full
    // render alone.
    FRenderer->resetComposedPixelCount();
    EXPECT_EQ(FRenderer->renderCanvas(-1), FGeometry->getVisibleCanvasArea());
    const TRectangle viewPort = FGeometry->viewPortProject();
    // The whole view port is composed, including the part outside the visible area: at 1:1 it is
    // 500 x 400, so 200000 pixels, while the reported area is 384 x 284.
    EXPECT_EQ(FRenderer->composedPixelCount(), int64_t(viewPort.width) * viewPort.height);
}

// Scrolling moves what was composed and composes only the strip that came into view; the screen
// still shows the right pixels everywhere.
TEST_F(DrawingAreaRendererTest, ScrollComposesOnlyTheExposedStrip)
{
    struct TCase {
        int32_t dx;
        int32_t dy;
    };
    const TCase cases[] = {{5, 0}, {-3, 0}, {0, 7}, {0, -2}, {4, 6}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "scroll " << c.dx << ", " << c.dy);
        makeProject(1000, 800);
        makeView(zoomOne);
        const TRectangle visible = FGeometry->visibleProjectArea();
        FRenderer->resetComposedPixelCount();
        // The axes are scrolled one after the other, each with its own render. For (4, 6) that
        // composes 4 x 284 and then 6 x 384 pixels, 3440 in total, with the shared corner counted
        // twice.
        if (c.dx != 0)
            FGeometry->scrollBarHorizontalChange(FGeometry->horizontalScrollBar().position + c.dx);
        if (c.dy != 0)
            FGeometry->scrollBarVerticalChange(FGeometry->verticalScrollBar().position + c.dy);
        // Shows that the scroll went the full distance. Had the bar been stopped at an end, the
        // expected strip size would be wrong.
        ASSERT_EQ(FGeometry->visibleProjectArea().left, visible.left + c.dx);
        ASSERT_EQ(FGeometry->visibleProjectArea().top, visible.top + c.dy);
        EXPECT_EQ(FRenderer->composedPixelCount(),
                  int64_t(std::abs(c.dx)) * visible.height + int64_t(std::abs(c.dy)) * visible.width);
        expectScreenShowsProject();
    }
}

// A zoom that leaves the whole project visible composes nothing: the composed pixels are only
// scaled again.
TEST_F(DrawingAreaRendererTest, ZoomKeepingTheVisibleAreaComposesNothing)
{
    // At 4x the project covers 160 x 120 canvas pixels, which still fits in the 384 x 284 visible
    // area. A larger project would lose part of the view and could need composing.
    makeProject(40, 30);
    makeView(zoomOne);
    const TRectangle visible = FGeometry->visibleProjectArea();
    ASSERT_EQ(visible, TRectangle::fromValues(40, 30));
    FRenderer->resetComposedPixelCount();
    FGeometry->setZoomValueAligned(zoomOne + 3, FGeometry->getCanvasCenter(), true);
    ASSERT_FLOAT_EQ(FGeometry->getScale(), 4.0f);
    ASSERT_EQ(FGeometry->visibleProjectArea(), visible);
    EXPECT_EQ(FRenderer->composedPixelCount(), 0);
    expectScreenShowsProject();
}

// Each project pixel becomes a block of zoom x pixel size screen pixels (nearest neighbour);
// exactly 1:1 with 1 x 1 pixels is a plain copy.
TEST_F(DrawingAreaRendererTest, EnlargementShowsBlocksOfThePixelSize)
{
    struct TCase {
        int32_t zoomValue;
        TPoint pixelSize;
    };
    // The blocks are 1 x 1, 2 x 1, 4 x 4 and, for 2x with 1 x 3 pixels, 2 x 6 screen pixels.
    const TCase cases[] = {{zoomOne, {1, 1}}, {zoomOne, {2, 1}}, {zoomOne + 3, {1, 1}}, {zoomOne + 1, {1, 3}}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoomValue << " pixel " << c.pixelSize.x << "x"
                                        << c.pixelSize.y);
        makeProject(300, 200);
        makeView(c.zoomValue, c.pixelSize);
        expectScreenShowsProject();
        // The block of one project pixel: equal inside, its neighbours different.
        const TRectangle visible = FGeometry->visibleProjectArea();
        // Two pixels in from the visible corner, so the neighbour to the left, read at corner.x -
        // 1, is on screen as well.
        const TPoint corner = FGeometry->projectToCanvas(TFloatPoint::from(visible.left + 2, visible.top + 2));
        // The zooms used here are whole factors, so the cast loses nothing.
        const int32_t blockWidth = int32_t(FGeometry->getScale()) * c.pixelSize.x;
        const int32_t blockHeight = int32_t(FGeometry->getScale()) * c.pixelSize.y;
        for (int32_t dy = 0; dy < blockHeight; ++dy)
            for (int32_t dx = 0; dx < blockWidth; ++dx)
                EXPECT_EQ(screenPixel(corner.x + dx, corner.y + dy), screenPixel(corner.x, corner.y));
        // Neighbouring indices differ by 7 or 13 modulo 250, so a block that is one screen pixel
        // too wide, too high or shifted left would fail one of these checks.
        EXPECT_NE(screenPixel(corner.x + blockWidth, corner.y), screenPixel(corner.x, corner.y));
        EXPECT_NE(screenPixel(corner.x, corner.y + blockHeight), screenPixel(corner.x, corner.y));
        EXPECT_NE(screenPixel(corner.x - 1, corner.y), screenPixel(corner.x, corner.y));
    }
}

TEST_F(DrawingAreaRendererTest, CheckerboardStaysFixedToTheCanvasWhileScrolling)
{
    // A fully transparent project lets the pattern through everywhere, so the probe sees the
    // checkerboard alone.
    makeProject(1000, 800, true);
    makeView(zoomOne);
    // Lies inside the visible area and spans four 8-pixel squares each way, enough to contain both
    // colours.
    const TRectangle probe = TRectangle::fromValues(60, 60, 32, 32);
    std::vector<uint32_t> before;
    std::set<uint32_t> colors;
    for (int32_t y = probe.top; y < probe.top + probe.height; ++y)
        for (int32_t x = probe.left; x < probe.left + probe.width; ++x) {
            before.push_back(screenPixel(x, y));
            colors.insert(screenPixel(x, y));
        }
    // Exactly two colours, both opaque: the preference values have a zero top byte, and the screen
    // pixels have 0xFF there.
    EXPECT_EQ(colors, (std::set<uint32_t>{0xFF101010u, 0xFFF0F0F0u}));

    // Neither 3 nor 5 is a multiple of the square size, so a pattern that moved with the project
    // would change the probe.
    FGeometry->scrollBarHorizontalChange(FGeometry->horizontalScrollBar().position + 3);
    FGeometry->scrollBarVerticalChange(FGeometry->verticalScrollBar().position + 5);
    std::vector<uint32_t> after;
    for (int32_t y = probe.top; y < probe.top + probe.height; ++y)
        for (int32_t x = probe.left; x < probe.left + probe.width; ++x)
            after.push_back(screenPixel(x, y));
    EXPECT_EQ(after, before);
}

// Below 1:1 a one-pixel change is composed with three reduced pixels around it (for the filter),
// and the overlays are redrawn over that area widened by 1 / zoom + 1.
TEST_F(DrawingAreaRendererTest, ReductionComposesABorderAndWidensTheOverlays)
{
    struct TCase {
        int32_t zoomValue;
        int32_t border;
        int32_t overlayBorder;
    };
    // At 1/2 the border is 3 x 2 = 6 and the overlay border 2 + 1 = 3; at 1/4 they are 3 x 4 = 12
    // and 4 + 1 = 5.
    const TCase cases[] = {{zoomOne - 1, 6, 3}, {zoomOne - 3, 12, 5}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom value " << c.zoomValue);
        makeProject(1000, 800);
        TRecordingElement &element = addElement(QStringLiteral("recorder"));
        makeView(c.zoomValue);
        const TRectangle visible = FGeometry->visibleProjectArea();
        // The middle of the visible area, so that neither border is cut off at an edge and the
        // sizes come out exact.
        const TRectangle changedPixel =
            TRectangle::fromValues(visible.left + visible.width / 2, visible.top + visible.height / 2, 1, 1);
        FRenderer->resetComposedPixelCount();
        element.areas.clear();
        TRectangleList pixels;
        pixels.add(changedPixel);
        // The first list names the pixels to compose and the second the areas where overlays are
        // redrawn. Here both hold the same single pixel, and the widening is the renderer's work.
        const TRectangle changed = FRenderer->renderCanvas(&pixels, pixels, -1);

        // One pixel grows to 13 x 13 = 169 composed pixels at 1/2 and to 25 x 25 = 625 at 1/4.
        const TRectangle composed = TRectangle(changedPixel).increase(c.border);
        EXPECT_EQ(FRenderer->composedPixelCount(), int64_t(composed.width) * composed.height);
        TRectangle drawn = TRectangle::emptyRectangle();
        // The areas are joined first, so the check holds even if the element was asked for the
        // region in several pieces.
        for (const TRectangle &area : element.areas)
            drawn.include(area);
        // The overlay border is added on top of the composed area, not the changed pixel: 13 + 2 x
        // 3 = 19 pixels a side at 1/2.
        EXPECT_EQ(drawn, TRectangle(composed).increase(c.overlayBorder));
        EXPECT_EQ(changed, FGeometry->projectToCanvas(drawn));
    }
}

// Overlays are redrawn over pixels restored from the view-port bitmap, never by composing.
TEST_F(DrawingAreaRendererTest, OverlayOnlyUpdateRestoresPixelsWithoutComposing)
{
    makeProject(300, 200);
    TRecordingElement &element = addElement(QStringLiteral("recorder"));
    makeView(zoomOne + 1);
    const TRectangle visible = FGeometry->visibleProjectArea();
    const TRectangle area = TRectangle::fromValues(visible.left + 10, visible.top + 10, 4, 3);
    const TRectangle canvasArea = FGeometry->projectToCanvas(area);
    // Spoils the screen on purpose, so the later comparison succeeds only if these pixels were
    // restored. This green equals colorOfIndex(0), and indexOfPixel does not produce 0, so it
    // cannot pass for a project pixel.
    FRenderer->screenBitmap().fill(canvasArea, TPixel::fromDword(0xFF00FF00));
    FRenderer->resetComposedPixelCount();
    element.areas.clear();

    TRectangleList overlays;
    overlays.add(area);
    // A null pixel list means that nothing needs composing and just the overlay areas are
    // refreshed.
    const TRectangle changed = FRenderer->renderCanvas(nullptr, overlays, -1);
    EXPECT_EQ(FRenderer->composedPixelCount(), 0);
    EXPECT_EQ(changed, canvasArea);
    EXPECT_EQ(element.areas, std::vector<TRectangle>{area});
    expectScreenShowsProject();

    // The answer is cut to what the user sees.
    TRectangleList outside;
    // Starts 40 pixels left of the visible area and is 50 wide, so 10 columns are in sight and the
    // reported area must begin at the visible edge.
    outside.add(TRectangle::fromValues(visible.left - 40, visible.top + 10, 50, 2));
    const TRectangle cut = FRenderer->renderCanvas(nullptr, outside, -1);
    EXPECT_EQ(cut.left, FGeometry->getVisibleCanvasArea().left);
}

TEST_F(DrawingAreaRendererTest, NothingRendersBeforeAlignmentWithoutProjectOrWhileUpdatesAreIgnored)
{
    enum TCondition { notAligned, noProject, updatesIgnored };
    for (TCondition condition : {notAligned, noProject, updatesIgnored}) {
        SCOPED_TRACE(testing::Message() << "condition " << int(condition));
        makeProject(100, 80);
        makeView(zoomOne);
        TRectangleList areas;
        areas.add(TRectangle::fromValues(100, 80));
        if (condition == notAligned) {
            // A renderer that never sized its bitmaps (the frame's first layout is still to come).
            TDrawingAreaRenderer fresh(*FGeometry, *FView);
            EXPECT_TRUE(fresh.renderCanvas(&areas, areas, -1).isEmpty());
            EXPECT_TRUE(fresh.renderCanvas(-1).isEmpty());
            EXPECT_EQ(fresh.composedPixelCount(), 0);
            continue;
        }
        if (condition == noProject)
            setCurrentProject(nullptr);
        else {
            // The framework has to exist before its flag can be set. The finalize call at the end
            // of the round discards it, so the ignore flag does not carry over to later work.
            initializeDrawingFramework();
            canvasDrawingFramework()->ignoreViewUpdates = true;
        }
        FRenderer->resetComposedPixelCount();
        EXPECT_TRUE(FRenderer->renderCanvas(&areas, areas, -1).isEmpty());
        EXPECT_TRUE(FRenderer->renderCanvas(-1).isEmpty());
        EXPECT_TRUE(FRenderer->renderProjectArea(areas.get(0), -1).isEmpty());
        EXPECT_EQ(FRenderer->composedPixelCount(), 0);
        finalizeDrawingFramework();
    }
}

// Pixels that break a colour constraint show solid red, all others under a white veil.
TEST_F(DrawingAreaRendererTest, IndicatorLayerColours)
{
    makeProject(100, 80);
    auto indicator = std::make_unique<TFrame>();
    ASSERT_TRUE(indicator->resize(100, 80));
    // Index 0 marks a pixel as fine; the single 1 at (20, 30) marks it as breaking the constraint.
    indicator->fill(0);
    indicator->setPixel(20, 30, 1);
    FProject->setIndicatorLayer(std::move(indicator));

    for (bool shown : {false, true}) {
        SCOPED_TRACE(testing::Message() << "shown " << shown);
        // Builds a new renderer in each round, so the flag has to be set afterwards. The layout
        // has drawn without it, hence the full render that follows.
        makeView(zoomOne);
        FRenderer->showIndicatorLayer = shown;
        FRenderer->renderCanvas(-1);
        const TPoint bad = FGeometry->projectToCanvas(TFloatPoint::from(20, 30));
        // The direct neighbour of the marked pixel, which shows that the red does not spread.
        const TPoint fine = FGeometry->projectToCanvas(TFloatPoint::from(21, 30));
        const uint32_t original = colorOfIndex(indexOfPixel(21, 30));
        if (!shown) {
            EXPECT_EQ(screenPixel(bad.x, bad.y), colorOfIndex(indexOfPixel(20, 30)));
            EXPECT_EQ(screenPixel(fine.x, fine.y), original);
            continue;
        }
        EXPECT_EQ(screenPixel(bad.x, bad.y), 0xFFFF0000u);
        const uint32_t veiled = screenPixel(fine.x, fine.y);
        EXPECT_EQ(veiled >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) {
            const int c = int((original >> shift) & 0xFF);
            // Mixes in white at 192/255. The original red here is 38, so the result is 38 + 217 x
            // 192 / 255 = 201. Two levels of tolerance leave room for different rounding in the
            // blend.
            const int expected = c + (255 - c) * 192 / 255;
            EXPECT_NEAR(int((veiled >> shift) & 0xFF), expected, 2) << "channel at bit " << shift;
        }
    }
}

// The selection timer redraws the outline element over the visible area only while a selection
// is on and the element is drawn on this view.
TEST_F(DrawingAreaRendererTest, SelectionTickDrawsTheOutlineElement)
{
    struct TCase {
        bool selectionOn;
        const char *elementCanvas;
        bool drawn;
    };
    // Each condition is switched off in turn, with the first case showing that both together do
    // draw.
    const TCase cases[] = {{true, "workWindow", true}, {false, "workWindow", false}, {true, "previewWindow", false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << c.selectionOn << " on " << c.elementCanvas);
        makeProject(300, 200);
        // The tick finds the outline by this id, so the recorder takes the id in order to be
        // called in its place.
        TRecordingElement &outline = addElement(QStringLiteral("CANVAS_ELEMENT_SELECTION_SHAPE"));
        outline.supportedCanvas = QString::fromLatin1(c.elementCanvas);
        makeView(zoomOne);
        FProject->enablePixelSelection(c.selectionOn);
        FRenderer->resetComposedPixelCount();
        // The layout also drew elements, so the list is cleared just before the tick.
        outline.areas.clear();
        const TRectangle changed = FRenderer->selectionUpdateTick();
        EXPECT_EQ(FRenderer->composedPixelCount(), 0);
        if (c.drawn) {
            EXPECT_EQ(changed, FGeometry->getVisibleCanvasArea());
            // One area, limited to the project: at 1:1 that is all 300 x 200 pixels, while the
            // changed area above is the full 384 x 284 of the visible canvas.
            EXPECT_EQ(outline.areas, std::vector<TRectangle>{FGeometry->visibleProjectArea()});
        } else {
            EXPECT_TRUE(changed.isEmpty());
            EXPECT_TRUE(outline.areas.empty());
        }
    }
}

// The stereo twin image as an anaglyph: the left image shows the red of the right image's pixel
// and the green and blue of its own, also in the strip a scroll brings into view.
TEST_F(DrawingAreaRendererTest, TwinImageShowsTheAnaglyphOfBothHalves)
{
    // Must come before makeProject, since the project gets its stereo processor through these
    // hooks.
    registerDrawingProcessorHooks();
    makeProject(400, 300);
    TStereoDrawProcessor *stereo = FProject->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);
    stereo->settings().mode = tdmCopy;
    stereo->settings().displayMode = tddRedBlueAnaglyph;
    // The partner of a pixel lies 200 columns to the right, half of the project's 400. The index
    // formula puts partners 150 apart modulo 250, so their reds differ and a missing twin would
    // show.
    stereo->settings().baseOffset = 200;
    ASSERT_TRUE(FProject->isStereoDrawingEnabled());
    makeView(zoomOne + 3);
    // Set after makeView, whose layout drew the plain view; moving the centre on the next line
    // renders again with the twin on.
    FRenderer->showTwinImageAs3d = true;
    FGeometry->centerDrawingArea(TFloatPoint::from(100, 150));
    ASSERT_TRUE(FRenderer->isTwinImageShown());
    ASSERT_NE(FRenderer->projectViewPortBitmap(), nullptr);
    // The bitmap covers all 400 columns although the visible part is 96 project pixels wide at 4x,
    // so it also holds the partners 200 columns away.
    EXPECT_EQ(FRenderer->projectViewPortBitmap()->getWidth(), 400);

    const auto expectAnaglyphAt = [this](int32_t x, int32_t y) {
        const TPoint canvas = FGeometry->projectToCanvas(TFloatPoint::from(x, y));
        // The pixel itself goes in first and its partner second, which decides whose red is used.
        EXPECT_EQ(screenPixel(canvas.x, canvas.y),
                  TStereoDrawProcessor::combineAnaglyphPixel(colorOfIndex(indexOfPixel(x, y)),
                                                             colorOfIndex(indexOfPixel(x + 200, y))))
            << "project (" << x << ", " << y << ")";
    };
    const TRectangle visible = FGeometry->visibleProjectArea();
    // Keeps the probed pixels in the left half, so that x + 200 stays inside the project.
    ASSERT_LT(visible.left + visible.width, 200);
    expectAnaglyphAt(visible.left + 3, visible.top + 3);
    FRenderer->resetComposedPixelCount();
    FGeometry->scrollBarHorizontalChange(FGeometry->horizontalScrollBar().position + 4);
    EXPECT_GT(FRenderer->composedPixelCount(), 0);
    const TRectangle moved = FGeometry->visibleProjectArea();
    // This pixel was in view before the scroll too; the next one is in the last column, inside the
    // four that the scroll exposed.
    expectAnaglyphAt(moved.left + 3, moved.top + 3);
    expectAnaglyphAt(moved.left + moved.width - 1, moved.top + 5);
}

} // namespace

// The display steps (enlarging, then the checkerboard under translucent pixels) against a plain
// model of every visible canvas pixel: zooms and pixel sizes around the vector widths, after a
// scroll by odd amounts (so blocks and squares fall out of step), with each instruction choice
// of the checkerboard rows.
TEST_F(DrawingAreaRendererTest, DisplayedViewMatchesAPlainModelOfEnlargingAndCheckerboard)
{
    struct TCase {
        int32_t zoomValue;
        TPoint pixelSize;
    };
    // The enlargement factors run 1, 2, 3, 4, 7, 16 and 20, followed by blocks of 6 x 2 and 1 x 2
    // for pixels that are not square.
    const TCase cases[] = {{zoomOne, {1, 1}},      {zoomOne + 1, {1, 1}},  {zoomOne + 2, {1, 1}},
                           {zoomOne + 3, {1, 1}},  {zoomOne + 6, {1, 1}},  {zoomOne + 15, {1, 1}},
                           {zoomOne + 19, {1, 1}}, {zoomOne + 1, {3, 1}}, {zoomOne, {1, 2}}};
    const uint32_t color1 = 0xFF101010u, color2 = 0xFFF0F0F0u;
    for (const TCase &c : cases) {
        for (TProcessorFeatureLevel level : allProcessorLevels) {
            SCOPED_TRACE(testing::Message() << "zoom " << c.zoomValue << " pixel " << c.pixelSize.x << "x"
                                            << c.pixelSize.y << " " << processorFeatureLevelName(level));
            // A named local, so it lasts until the end of the round and covers the layout, both
            // scrolls and the comparison.
            TProcessorLimitScope limit(level);
            makeProject(300, 200);
            // Translucent through the layer's opacity, clear where index 0 lies.
            TProjectLayer &layer = *FProject->getLayerStack().layers().front();
            layer.opacity = 60;
            // Replaces the -1 set by makeProject, so index 0 becomes a hole in this layer.
            layer.setTransparentColor(0);
            TFrame *frame = layer.framePlanes()->getFrame(fctIndexedColor, 1);
            // Makes one pixel in seven clear and shifts the start from row to row: rows 0 to 3
            // begin at 0, 3, 6 and 2. Clear and translucent pixels thus alternate at changing
            // positions along a row. It is done before makeView, so the first layout composes
            // them.
            for (int32_t y = 0; y < 200; ++y)
                for (int32_t x = (y * 3) % 7; x < 300; x += 7)
                    frame->setPixel(x, y, 0);
            makeView(c.zoomValue, c.pixelSize);
            FGeometry->scrollBarHorizontalChange(FGeometry->horizontalScrollBar().position + 3);
            FGeometry->scrollBarVerticalChange(FGeometry->verticalScrollBar().position + 5);

            // The model starts from the renderer's own composed pixels, so it tests enlarging and
            // pattern, not composing. The bitmap's origin is the view port's corner, which is why
            // that is subtracted below.
            const TBaseBitmap &composed = *FRenderer->projectViewPortBitmap();
            const TRectangle viewPort = FGeometry->viewPortProject();
            // The paint area can extend beyond the project, where the model has no pixel to read,
            // so it is cut to the view port on screen.
            TRectangle area = FRenderer->paintArea();
            area.clip(FGeometry->viewPortScreen());
            ASSERT_FALSE(area.isEmpty());
            int mismatches = 0;
            for (int32_t y = area.top; y < area.top + area.height; ++y)
                for (int32_t x = area.left; x < area.left + area.width; ++x) {
                    const TFloatPoint p = FGeometry->canvasToProject(TPoint(x, y));
                    uint32_t pixel = 0;
                    composed.getPixel(int32_t(p.Fx) - viewPort.left, int32_t(p.Fy) - viewPort.top, &pixel);
                    // Bit 8 of a coordinate flips every 8 pixels, the square size from SetUp. The
                    // first colour is used where exactly one of the two bits is set: (8, 0) is
                    // dark, (0, 0) and (8, 8) are light.
                    uint32_t expected = ((x & 8) != 0) == ((y & 8) == 0) ? color1 : color2;
                    // Blends the composed pixel over the square in place, so a clear pixel leaves
                    // the pattern colour and a translucent one tints it.
                    TBaseBitmap::combinePixelsToOpaquePixels(&expected, &pixel, 1);
                    if (screenPixel(x, y) != expected && ++mismatches <= 3)
                        ADD_FAILURE() << "canvas (" << x << ", " << y << ") shows " << std::hex << screenPixel(x, y)
                                      << " instead of " << expected;
                }
            EXPECT_EQ(mismatches, 0);
        }
    }
}
