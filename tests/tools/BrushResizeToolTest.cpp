/*
 * Tests how a brush is resized by dragging a rectangle, together with the transformation providers
 * behind the preview. The tool is prepared first, then a press pins the brush, moves change the
 * bounding rectangle and a release applies the size. Picture brushes go through a scale map and
 * are resampled on release, whereas rectangles and ovals are redrawn as shapes and use a provider
 * without a map. The tool shares its provider with the floating-pixels overlay, so the tests read
 * the state of the preview from either side.
 */
#include "tools/BrushResizeTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"
#include "image/ProjectOverlays.h"
#include "tools/BoundingRectangleDefinition.h"

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkMenu = 0x12;
constexpr uint16_t vkEscape = 0x1B;
constexpr uint16_t vkReturn = 0x0D;

// Stands in for the application's shortcut table. A name without an entry yields scNone, so tests
// register just the shortcuts they need.
class TNamedShortcuts : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        const auto found = table.find(name);
        return found == table.end() ? scNone : found->second;
    }
    std::map<QString, TShortCut> table;
};

// Counts the brush modification events the tools dispatch.
class TBrushModificationCounter : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TBrushModificationEvent *>(&event) != nullptr; }
    void process(TAppEvent &) override { ++count; }
    int count = 0;
};

// The expected values follow from rounding index x source size / target size down. Three rows from
// two give 0, 0.67 and 1.33, so source rows 0, 0 and 1; two columns from three give 0 and 1.5, so
// 0 and 1. Rounding to the nearest pixel would give other results.
TEST(ScaleTransformationProviderTest, MapPicksTheSourcePixelEachTargetPixelFallsOn)
{
    struct Case {
        const char *name;
        TPoint source;
        TRectangle target;
        std::vector<float> firstRowX;
        std::vector<float> firstColumnY;
    };
    const Case cases[] = {
        {"doubled width, 1.5 x height", {4, 2}, {3, 7, 8, 3}, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1}},
        {"shrunk to one column", {10, 5}, {0, 0, 1, 5}, {0}, {0, 1, 2, 3, 4}},
        {"shrunk by a third", {3, 3}, {0, 0, 2, 2}, {0, 1}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TScaleTransformationProvider provider;
        provider.setSourceSize(c.source);
        provider.setTargetArea(c.target);
        EXPECT_TRUE(provider.update(TRectangle::emptyRectangle(), true));
        const TTransFormationMap &map = *provider.getTransFormationMap();
        ASSERT_EQ(map.width(), c.target.width);
        ASSERT_EQ(map.height(), c.target.height);
        for (int32_t j = 0; j < map.width(); ++j)
            EXPECT_EQ(map.map()[j].x, c.firstRowX[size_t(j)]) << "column " << j;
        for (int32_t i = 0; i < map.height(); ++i)
            EXPECT_EQ(map.map()[int64_t(i) * map.width()].y, c.firstColumnY[size_t(i)]) << "row " << i;
        // Entries must be real numbers inside the source, since a value equal to the source width
        // or height would already point one pixel past its edge.
        for (int64_t k = 0; k < int64_t(map.width()) * map.height(); ++k) {
            const TTransFormationMapEntry &entry = map.map()[k];
            ASSERT_FALSE(std::isnan(entry.x));
            ASSERT_TRUE(entry.x >= 0 && entry.x < c.source.x && entry.y >= 0 && entry.y < c.source.y);
        }
        // The map is relative to the target's own corner; where the target lies on the canvas is
        // reported separately. That is what lets a pure move reuse the map.
        EXPECT_EQ(provider.getTargetPosition(), c.target.getTopLeft());
        EXPECT_EQ(provider.getEffectiveTargetArea(), c.target);
    }
}

// update() returns whether the map was rebuilt. Moving an 8 x 8 target keeps the map, while a new
// size or limit replaces it. The hash changes even for a move, so a caller comparing hashes still
// notices that the target is elsewhere.
TEST(ScaleTransformationProviderTest, PureMoveKeepsTheMapAndChangesTheHash)
{
    TScaleTransformationProvider provider;
    provider.setSourceSize(TPoint(4, 4));
    provider.setTargetArea(TRectangle{0, 0, 8, 8});
    ASSERT_TRUE(provider.update(TRectangle::emptyRectangle(), true));
    const uint32_t hashBefore = provider.getHash(true);

    provider.setTargetArea(TRectangle{5, 2, 8, 8});
    EXPECT_FALSE(provider.update(TRectangle::emptyRectangle(), false)) << "a move needs no new map";
    EXPECT_EQ(provider.getTargetPosition(), TPoint(5, 2));
    EXPECT_NE(provider.getHash(true), hashBefore) << "the hash follows the target area";

    provider.setTargetArea(TRectangle{5, 2, 6, 8});
    EXPECT_TRUE(provider.update(TRectangle::emptyRectangle(), false));
    EXPECT_EQ(provider.getTransFormationMap()->width(), 6);

    // The target covers columns 5 to 10 and rows 2 to 9. Limited to columns 0 to 7 and rows 0 to
    // 4, what remains is columns 5 to 7 and rows 2 to 4, or {5, 2, 3, 3}.
    const TRectangle limit{0, 0, 8, 5};
    EXPECT_TRUE(provider.update(limit, false)) << "a new limit rebuilds";
    EXPECT_EQ(provider.getTargetLimit(), limit);
    EXPECT_EQ(provider.getEffectiveTargetArea(), (TRectangle{5, 2, 3, 3}));

    // A source without width has no pixels to map. The update still counts as a rebuild, and the
    // result is an empty map rather than the previous one.
    provider.setSourceSize(TPoint(0, 4));
    EXPECT_TRUE(provider.update(limit, true));
    EXPECT_TRUE(provider.getTransFormationMap()->isEmpty()) << "no source, no map";
}

// This provider only carries a target area, so update() reports no rebuild even when the second
// argument is true. Its hash equals that of a scale provider with the same area, which means the
// hash alone cannot tell the two kinds apart.
TEST(NullTransformationProviderTest, HasNoMapAndHashesItsArea)
{
    TNullTransformationProvider provider;
    provider.setTargetArea(TRectangle{2, 3, 4, 5});
    EXPECT_EQ(provider.getTransFormationMap(), nullptr);
    EXPECT_FALSE(provider.update(TRectangle::emptyRectangle(), true));
    EXPECT_EQ(provider.getTargetPosition(), TPoint(2, 3));
    EXPECT_EQ(provider.getEffectiveTargetArea(), (TRectangle{2, 3, 4, 5}));

    TScaleTransformationProvider scale;
    scale.setTargetArea(TRectangle{2, 3, 4, 5});
    EXPECT_EQ(provider.getHash(false), scale.getHash(false)) << "both hash the same 16 bytes";
    provider.setTargetArea(TRectangle{2, 3, 4, 6});
    EXPECT_NE(provider.getHash(false), scale.getHash(false));
}

// The brush's handle is at its top-left, so the press pins the brush's top-left at the pressed
// pixel and the rectangle runs from there to the cursor's pixel.
class BrushResizeToolTest : public DrawToolTestBase {
protected:
    // Cancel and finish are mapped to Escape and Return before a tool exists. The lookup receives
    // a pointer to a member of the fixture, so TearDown has to clear it before the fixture is
    // destroyed.
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        setKeyboardShortcutLookup(&FShortcuts);
        FFramework->drawingArea = &FArea;
        FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
        FModifications = static_cast<TBrushModificationCounter *>(
            appEventQueue().addHandler(std::make_unique<TBrushModificationCounter>()));
    }
    void TearDown() override
    {
        appEventQueue().removeHandler(FModifications);
        setKeyboardShortcutLookup(nullptr);
        DrawToolTestBase::TearDown();
    }

    // A 2 x 2 picture brush of four colours: 10 11 / 12 13.
    void makeQuadrantBrush()
    {
        ASSERT_TRUE(FBrush->resize(2, 2, 1, TPlaneTypeSet{fctIndexedColor}));
        // Transparent colour 0 is none of the four picture colours, so no pixel of the brush
        // counts as transparent.
        FBrush->setTransparentColor(0);
        TFrame *frame = FBrush->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                frame->setPixel(x, y, uint8_t(10 + y * 2 + x));
        FBrush->setCurrentFrameIndex(1);
    }
    // Stops before the release, so a test can inspect the state in mid-drag. Finishing the resize
    // takes a separate cursorEndDraw().
    void drag(TBrushResizeTool &tool, TFloatPoint press, TFloatPoint release)
    {
        tool.cursorMove(press);
        tool.cursorStartDraw(cdaForeground, press);
        tool.cursorMove(release);
    }
    // Null if the stack has no overlay of that name or if it is of another type.
    TFloatingPixelsOverlay *overlay() const
    {
        return dynamic_cast<TFloatingPixelsOverlay *>(
            FProject->getLayerStack().overlays()->find(QStringLiteral("commonFloatingPixels")));
    }

    TNamedShortcuts FShortcuts;
    TTestDrawingArea FArea;
    TBrushModificationCounter *FModifications = nullptr; // owned by the event queue
};

// The drag covers columns 5 to 8 and rows 5 to 9, so the 2 x 2 brush grows to 4 x 5. On release
// the brush is resampled, its handle is centred, one modification event is sent and the provider
// is dropped.
TEST_F(BrushResizeToolTest, PictureBrushIsResampledToTheDraggedSize)
{
    makeQuadrantBrush();
    TBrushResizeTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_EQ(overlay()->transformationProvider(), tool.transformationProvider());
    EXPECT_NE(dynamic_cast<TScaleTransformationProvider *>(tool.transformationProvider().get()), nullptr);

    drag(tool, {5, 5}, {8.5, 9.5});
    // With its top-left pinned at pixel (5, 5), the 2 x 2 brush ends at pixel (6, 6), whose centre
    // is 6.5. Moving the pointer there makes the drag start from the current size.
    EXPECT_EQ(FArea.mouseProjectPos.Fx, 6.5) << "the pointer went to the brush's bottom-right pixel";
    EXPECT_EQ(FArea.mouseProjectPos.Fy, 6.5);
    tool.cursorEndDraw({8.5, 9.5});

    ASSERT_EQ(FBrush->width(), 4);
    ASSERT_EQ(FBrush->height(), 5);
    // Five rows from two give 0, 0.4, 0.8, 1.2 and 1.6, so the upper source row appears three
    // times and the lower one twice. The four columns split evenly.
    const uint8_t expected[5][4] = {
        {10, 10, 11, 11}, {10, 10, 11, 11}, {10, 10, 11, 11}, {12, 12, 13, 13}, {12, 12, 13, 13}};
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(FBrush->brushType(), BtPicture);
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
    EXPECT_EQ(FModifications->count, 1);
    EXPECT_EQ(tool.transformationProvider(), nullptr) << "the tool ended";
    EXPECT_FALSE(overlay()->visible());
}

// Pixels 0 to 19 and 0 to 2 give 20 x 3 when dragged freely. Alt raises the shorter side to the
// longer one, 20 x 20; Shift derives the height from the 10 x 5 brush, 20 / 2 = 10. The keys act
// while held, and processKeyToggle returns false for them, unlike for the cancel shortcut.
TEST_F(BrushResizeToolTest, AltMakesASquareAndShiftKeepsTheBrushProportions)
{
    struct Case {
        const char *name;
        uint16_t key;
        TPoint expectedSize;
    };
    // A 10 x 5 brush dragged from its top-left (0, 0) to the pixel (19, 2).
    const Case cases[] = {
        {"free", 0, {20, 3}},
        {"Alt: square", vkMenu, {20, 20}},
        {"Shift: 2 to 1", vkShift, {20, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeSolidBrush(10, 5, 1);
        FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
        TBrushResizeTool tool(FFramework.get());
        ASSERT_TRUE(tool.prepare());
        tool.cursorMove({0, 0});
        tool.cursorStartDraw(cdaForeground, {0, 0});
        if (c.key != 0) {
            EXPECT_FALSE(tool.processKeyToggle(c.key, {}, true));
        }
        tool.cursorMove({19.5, 2.5});
        EXPECT_EQ(tool.boundingRectangle().topLeftAlignedRectangle().getSizeAsPoint(), c.expectedSize);
        if (c.key != 0)
            tool.processKeyToggle(c.key, {}, false);
        EXPECT_FALSE(tool.squareMode() || tool.keepAspectRatio()) << "released keys end their mode";
        tool.stop(false);
    }
}

// A shape brush changes size during the drag itself: columns 2 to 6 and rows 2 to 5 give 5 x 4.
// Cancelling therefore ends the drag but does not bring back 3 x 3.
TEST_F(BrushResizeToolTest, RectangleBrushIsRedrawnWhileDraggingAndCancelKeepsThatSize)
{
    ASSERT_TRUE(FBrush->createRectangle(3, 3));
    FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
    TBrushResizeTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    EXPECT_NE(dynamic_cast<TNullTransformationProvider *>(tool.transformationProvider().get()), nullptr);

    drag(tool, {2, 2}, {6.5, 5.5});
    EXPECT_EQ(FBrush->width(), 5);
    EXPECT_EQ(FBrush->height(), 4);
    EXPECT_EQ(FBrush->brushType(), BtRectangle);
    EXPECT_EQ(tool.transformationProvider()->getEffectiveTargetArea(), (TRectangle{2, 2, 5, 4}));

    // The shortcut takes effect when the key is released, hence false as the last argument. The
    // tool then prepares itself again with an empty rectangle, so the following release has
    // nothing to apply: the handle stays and no event is sent.
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    EXPECT_NE(tool.transformationProvider(), nullptr) << "the tool started over";
    EXPECT_TRUE(tool.boundingRectangle().isEmpty());
    tool.cursorEndDraw({6.5, 5.5});

    EXPECT_EQ(FBrush->width(), 5);
    EXPECT_EQ(FBrush->height(), 4);
    EXPECT_EQ(FBrush->handle.handleType, bhtTopLeft);
    EXPECT_EQ(FModifications->count, 0);
}

// Columns 1 to 8 and rows 1 to 6 give 8 x 6. The brush type must remain oval, because the shape is
// created anew at that size instead of being resampled into a picture.
TEST_F(BrushResizeToolTest, OvalBrushStaysAnOval)
{
    ASSERT_TRUE(FBrush->createCircle(4, 4));
    FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
    TBrushResizeTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    drag(tool, {1, 1}, {8.5, 6.5});
    tool.cursorEndDraw({8.5, 6.5});

    EXPECT_EQ(FBrush->brushType(), BtOval);
    EXPECT_EQ(FBrush->width(), 8);
    EXPECT_EQ(FBrush->height(), 6);
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
}

// The press alone already spans the brush's current size. Without that, a click inside one pixel
// would shrink the brush to 1 x 1.
TEST_F(BrushResizeToolTest, ReleaseWithoutDragKeepsThePictureSizeAndCentresTheHandle)
{
    makeQuadrantBrush();
    TBrushResizeTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    tool.cursorMove({4.5, 4.5});
    tool.cursorStartDraw(cdaForeground, {4.5, 4.5});
    tool.cursorEndDraw({4.5, 4.5});

    EXPECT_EQ(FBrush->width(), 2);
    EXPECT_EQ(FBrush->height(), 2);
    EXPECT_EQ(FBrush->getFrame(fctIndexedColor, 1)->getPixel(1, 1), 13);
    EXPECT_EQ(FBrush->handle.handleType, bhtCenter);
}

// The provider's type shows whether the tool reacted to a change: a scale provider for a picture,
// a null provider for an oval. Once inactive, the tool keeps the null provider although the brush
// is a picture again.
TEST_F(BrushResizeToolTest, FollowsBrushChangesOnlyWhileActive)
{
    makeQuadrantBrush();
    TBrushResizeTool tool(FFramework.get());
    tool.setActive(true);
    ASSERT_TRUE(tool.prepare());
    ASSERT_NE(dynamic_cast<TScaleTransformationProvider *>(tool.transformationProvider().get()), nullptr);

    // Another part of the program makes the brush an oval: the preview is set up for it.
    ASSERT_TRUE(FBrush->createCircle(5, 5));
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(FBrush.get()));
    EXPECT_NE(dynamic_cast<TNullTransformationProvider *>(tool.transformationProvider().get()), nullptr);
    EXPECT_EQ(overlay()->transformationProvider(), tool.transformationProvider());

    tool.setActive(false);
    makeQuadrantBrush();
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(FBrush.get()));
    EXPECT_NE(dynamic_cast<TNullTransformationProvider *>(tool.transformationProvider().get()), nullptr);

    // Once reset, the tool no longer listens at all.
    tool.setActive(true);
    // reset() drops the provider, and the event sent next must not create a new one even though
    // the tool was set active again just before.
    tool.reset();
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(FBrush.get()));
    EXPECT_EQ(tool.transformationProvider(), nullptr);
}

} // namespace
