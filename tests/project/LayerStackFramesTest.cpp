/*
 * Checks that a layer stack applies changes of size, frames, planes and palettes to its layers
 * together, and that a layer refusing a change leaves the whole stack as it was. The fixture
 * builds layers of different kinds and fills their frames with distinct values, so reading one
 * pixel tells which frame now sits where. Refusals are forced through a test hook on the stack,
 * which stays in force until it is replaced or cleared. Frames are numbered from 1, and -1 as
 * transparent colour means none.
 */
#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

namespace {

using L = TProjectLayer;
using S = TProjectLayerStack;

// Three frame layers (an animation, a single image, an animation) and a group, each frame filled
// with a value that names layer and frame, so that any pixel lost or moved shows.
class LayerStackFramesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeTextTable();
        // The queue outlives a single test, so only the first one in a run has to set it up.
        if (!isAppEventQueueInitialized())
            initializeAppEventQueue();
        // A new stack already holds an active layer, which serves as the first animation; the
        // others are appended behind it.
        a = stack.getActiveLayer();
        b = stack.appendLayer(L::ltSingleFrame);
        g = stack.appendLayer(L::ltGroup);
        c = stack.appendLayer(L::ltMultiFrame);
        ASSERT_TRUE(stack.setDimensions({fctIndexedColor}, 4, 3, 3));
        // This comes after setDimensions has given the layers their frames. From here on b reports
        // three frames but holds one picture, shown for each of them.
        b->framePlanes()->turnIntoSingleImage(1);
        b->setTransparentColor(-1);
        c->setTransparentColor(7);
        // Filling comes last, so that none of the setup steps above can overwrite the marks.
        fillAll();
    }
    // Layer 3, frame 2 gives 3 * 16 + 2 = 50. Values stay distinct while frame numbers are below
    // 16, and the smallest, 17, cannot be mistaken for the clearing values 0 and 7.
    static uint8_t mark(int layer, int frame) { return uint8_t(layer * 16 + frame); }
    void fillAll()
    {
        int n = 1;
        for (L *layer : {a, b, c}) {
            // b gets one fill, with 33. Looping over its frame count would write the same picture
            // three times and leave the mark of frame 3.
            const int last = layer->framePlanes()->singleFrameInstance() ? 1 : layer->framePlanes()->frameCount();
            for (int f = 1; f <= last; ++f)
                layer->framePlanes()->getFrame(fctIndexedColor, f)->fill(mark(n, f));
            ++n;
        }
    }
    // Reads the pixel at (1, 1), so frames must be at least 2 by 2. For the single image, any
    // valid frame number gives the same picture.
    static uint8_t px(L *layer, int frame, TFrameContainerType plane = fctIndexedColor)
    {
        return layer->framePlanes()->getFrame(plane, frame)->getPixel(1, 1);
    }
    // Refuses on the given layer only.
    void refuseOn(const L *layer)
    {
        // Returning true makes the layer refuse. The layer is compared by address, and the others
        // go ahead as usual.
        stack.setRefusalHookForTesting([layer](const L &l) { return &l == layer; });
    }

    // The stack owns the layers; the pointers below are only shortcuts and hold as long as the
    // stack keeps them.
    S stack{nullptr};
    L *a = nullptr, *b = nullptr, *g = nullptr, *c = nullptr;
};

TEST_F(LayerStackFramesTest, RefusedSizeChangeLeavesEveryLayerAsItWas)
{
    refuseOn(c); // the last layer refuses after a and b took the change
    EXPECT_FALSE(stack.setDimensions({fctIndexedColor}, 2, 2, 5));
    EXPECT_EQ(stack.width(), 4);
    EXPECT_EQ(stack.height(), 3);
    EXPECT_EQ(stack.frameCount(), 3);
    for (L *layer : {a, b, c}) {
        EXPECT_EQ(layer->framePlanes()->width(), 4);
        EXPECT_EQ(layer->framePlanes()->height(), 3);
        EXPECT_EQ(layer->framePlanes()->frameCount(), 3);
    }
    // Pixels survive too, not only the size.
    EXPECT_EQ(px(a, 3), mark(1, 3));
    EXPECT_EQ(px(c, 2), mark(3, 2));

    // With the hook gone, the very same call succeeds, so the failure above came from the refusal
    // and not from the values.
    stack.setRefusalHookForTesting(nullptr);
    ASSERT_TRUE(stack.setDimensions({fctIndexedColor}, 2, 2, 5));
    // Here getSize is the area: 2 by 2 makes 4 pixels.
    for (L *layer : {a, b, c})
        EXPECT_EQ(layer->framePlanes()->getSizeAsRectangle().getSize(), 4);
    EXPECT_EQ(stack.frameCount(), 5);
}

TEST_F(LayerStackFramesTest, RefusedFrameCountChangesKeepAllFrames)
{
    // Growing: the middle layer refuses; shrinking first and then refusing must not lose frames.
    for (const L *refusing : {b, c}) {
        refuseOn(refusing);
        EXPECT_FALSE(stack.setFrameCount(6));
        // Width and height are the current ones, so only the frame count would change. This takes
        // the setDimensions path to the same refusal.
        EXPECT_FALSE(stack.setDimensions({fctIndexedColor}, 4, 3, 8));
        EXPECT_EQ(stack.frameCount(), 3);
        for (L *layer : {a, b, c})
            EXPECT_EQ(layer->framePlanes()->frameCount(), 3);
        // Frame 3 is the last one and so the first to be lost if taking back the change cut too
        // much.
        EXPECT_EQ(px(a, 3), mark(1, 3));
        EXPECT_EQ(px(c, 3), mark(3, 3));
    }
}

TEST_F(LayerStackFramesTest, GrowingClearsNewFramesToTransparentColourShrinkingClearsNothing)
{
    ASSERT_TRUE(stack.setFrameCount(5));
    EXPECT_EQ(stack.frameCount(), 5);
    EXPECT_EQ(px(a, 3), mark(1, 3));
    EXPECT_EQ(px(a, 4), 0); // no transparent colour: index 0
    EXPECT_EQ(px(a, 5), 0);
    EXPECT_EQ(px(c, 4), 7);
    EXPECT_EQ(px(b, 5), mark(2, 1)); // the single image stays
    // Shrinking cuts frames off the end, so frames 1 and 2 keep their marks.
    ASSERT_TRUE(stack.setFrameCount(2));
    EXPECT_EQ(stack.frameCount(), 2);
    EXPECT_EQ(px(a, 2), mark(1, 2));
    EXPECT_EQ(px(c, 2), mark(3, 2));
}

TEST_F(LayerStackFramesTest, InsertFrameCopiesOrClears)
{
    // The new frame 3 is a copy of frame 2 and the old frame 3 moves to 4, so layer a now reads
    // 17, 18, 18, 19. The single image in b just covers one more frame.
    ASSERT_TRUE(stack.insertFrame(3, true));
    EXPECT_EQ(stack.frameCount(), 4);
    EXPECT_EQ(px(a, 3), mark(1, 2));
    EXPECT_EQ(px(a, 4), mark(1, 3));
    EXPECT_EQ(px(c, 3), mark(3, 2));
    EXPECT_EQ(px(b, 3), mark(2, 1));
    // Without copying, the new frame takes each layer's own clearing value: 0 for a, which has no
    // transparent colour, and 7 for c.
    ASSERT_TRUE(stack.insertFrame(1, false));
    EXPECT_EQ(px(a, 1), 0);
    EXPECT_EQ(px(c, 1), 7);
    EXPECT_EQ(px(a, 2), mark(1, 1));
    // Before frame 1 there is nothing to copy: cleared, not left as stale memory.
    ASSERT_TRUE(stack.insertFrame(1, true));
    EXPECT_EQ(px(c, 1), 7);
}

TEST_F(LayerStackFramesTest, RefusedInsertionsAreTakenBackEverywhere)
{
    // a and b come before c and have taken the new frame by the time c refuses, so theirs must be
    // removed again.
    refuseOn(c);
    EXPECT_FALSE(stack.insertFrame(2, true));
    EXPECT_EQ(stack.frameCount(), 3);
    for (L *layer : {a, b, c})
        EXPECT_EQ(layer->framePlanes()->frameCount(), 3);
    EXPECT_EQ(px(a, 2), mark(1, 2));

    // The third of three insertions fails: the first two are taken back.
    int calls = 0;
    // The counter goes up only when a is asked, because && stops early for other layers. Asked
    // once per inserted frame, a refuses at the third.
    stack.setRefusalHookForTesting([&](const L &l) { return &l == a && ++calls == 3; });
    EXPECT_FALSE(stack.insertFrames(2, 3, false));
    EXPECT_EQ(stack.frameCount(), 3);
    for (L *layer : {a, b, c})
        EXPECT_EQ(layer->framePlanes()->frameCount(), 3);
    // Insertions at 2 push the old frames 2 and 3 back, so finding 18 and 19 in their old places
    // shows that exactly the new frames were removed.
    EXPECT_EQ(px(a, 2), mark(1, 2));
    EXPECT_EQ(px(a, 3), mark(1, 3));
}

TEST_F(LayerStackFramesTest, RemoveCopyAndClearFrames)
{
    // Frames 1 and 2 go, so the old frame 3 becomes the only one.
    stack.removeFrames(1, 2);
    EXPECT_EQ(stack.frameCount(), 1);
    EXPECT_EQ(px(a, 1), mark(1, 3));
    ASSERT_TRUE(stack.setFrameCount(2));
    // Source first, then destination: frame 2 was just added and cleared, and now carries the mark
    // of the old frame 3.
    stack.copyFrame(1, 2);
    EXPECT_EQ(px(c, 2), mark(3, 3));
    stack.clearFrame(2, false);
    EXPECT_EQ(px(c, 2), 7);
    EXPECT_EQ(px(b, 2), mark(2, 1)); // single image passed over
    // With true, single images are cleared as well. The one picture in b is hit even though frame
    // 2 was named, and reading it as frame 1 shows that.
    stack.clearFrame(2, true);
    EXPECT_EQ(px(b, 1), 0);
}

TEST_F(LayerStackFramesTest, AlphaPlaneAllOrNothing)
{
    a->setTransparentColor(-1);
    // Set to colour only so that both outcomes can be told apart: a refusal must keep this mode,
    // and a success changes it to colour and alpha.
    stack.setPlaneEditMode(pemColorOnly);
    TRGBTable8 table{};
    // All entries get the same colour, which is not white, so a whitened entry 0 would stand out.
    table.fill(TRGBTableEntry{1, 2, 3});
    stack.setColorPalette(QStringLiteral("allLayers"), -1, fctIndexedColor, &table, fpsOverrideBackup);
    const TRGBTableEntry before = a->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTableEntry(0);
    refuseOn(c);
    EXPECT_FALSE(stack.addAlphaPlane(8));
    EXPECT_FALSE(stack.enabledPlanes().contains(fctAlpha));
    EXPECT_EQ(stack.planeEditMode(), pemColorOnly);
    for (L *layer : {a, b, c})
        EXPECT_FALSE(layer->framePlanes()->contains(fctAlpha));
    EXPECT_EQ(a->transparentColor(), -1);
    // addAlphaLayerSmart whitens the transparent entry; a refusal must not leave that behind.
    const TRGBTableEntry after = a->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTableEntry(0);
    EXPECT_EQ(after.red, before.red);
    EXPECT_EQ(after.blue, before.blue);

    stack.setRefusalHookForTesting(nullptr);
    // Puts index 0 at one corner, while the rest of the frame holds 17. Adding the plane gives
    // that pixel alpha 0 and the others 255.
    a->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(0, 0, 0);
    ASSERT_TRUE(stack.addAlphaPlane(8));
    EXPECT_TRUE(stack.enabledPlanes().contains(fctAlpha));
    EXPECT_EQ(stack.planeEditMode(), pemColorAndAlpha);
    EXPECT_EQ(a->transparentColor(), 0); // -1 became 0
    EXPECT_EQ(a->framePlanes()->getFrame(fctAlpha, 1)->getPixel(0, 0), 0);
    EXPECT_EQ(a->framePlanes()->getFrame(fctAlpha, 1)->getPixel(1, 1), 255);
    EXPECT_EQ(px(c, 2), mark(3, 2));

    // Alpha-only editing cannot go on without the plane, so removal falls back to colour only. The
    // visible planes are left as they were set, even though they name just the removed plane.
    stack.setPlaneEditMode(pemAlphaOnly);
    stack.setVisiblePlanes({fctAlpha});
    stack.removeAlphaPlane();
    EXPECT_EQ(stack.planeEditMode(), pemColorOnly);
    EXPECT_EQ(stack.visiblePlanes(), TPlaneTypeSet{fctAlpha});
    EXPECT_EQ(a->transparentColor(), 0); // colour under the zero-alpha pixel
    // b has no pixel with index 0, so none of its pixels got alpha 0 and there is no colour to
    // take over.
    EXPECT_EQ(b->transparentColor(), -1); // no zero alpha
}

// Asking for alpha only without an alpha plane stores colour and alpha instead, with the colour
// plane as the main one. The editable set follows the stored mode, so it names the alpha plane
// even while that does not exist.
TEST_F(LayerStackFramesTest, PlaneEditModes)
{
    struct Case {
        TPlaneEditMode mode;
        bool alpha;
        TPlaneEditMode stored;
        TFrameContainerType main;
        TPlaneTypeSet editable;
    };
    const Case cases[] = {
        {pemAlphaOnly, false, pemColorAndAlpha, fctIndexedColor, {fctIndexedColor, fctAlpha}},
        {pemAlphaOnly, true, pemAlphaOnly, fctAlpha, {fctAlpha}},
        {pemColorOnly, false, pemColorOnly, fctIndexedColor, {fctIndexedColor}},
        {pemColorAndAlpha, true, pemColorAndAlpha, fctIndexedColor, {fctIndexedColor, fctAlpha}},
    };
    for (const Case &k : cases) {
        // The rows alternate between no alpha and alpha, so from the second row on the plane is
        // added or removed each time.
        if (k.alpha != stack.enabledPlanes().contains(fctAlpha)) {
            if (k.alpha)
                ASSERT_TRUE(stack.addAlphaPlane(8));
            else
                stack.removeAlphaPlane();
        }
        // The mode has to be set after the plane change, because adding and removing the plane
        // alter the edit mode themselves.
        stack.setPlaneEditMode(k.mode);
        EXPECT_EQ(stack.planeEditMode(), k.stored) << int(k.mode) << k.alpha;
        EXPECT_EQ(stack.getMainEditPlane(), k.main);
        EXPECT_EQ(stack.getEditablePlanes(), k.editable);
    }
}

TEST_F(LayerStackFramesTest, GeometryReachesEveryLayer)
{
    // A quarter turn swaps the sides, 4 by 3 to 3 by 4; the half turn further down keeps them.
    stack.rotate(rm90);
    EXPECT_EQ(stack.width(), 3);
    EXPECT_EQ(stack.height(), 4);
    EXPECT_EQ(c->framePlanes()->width(), 3);
    stack.rotate(rm180);
    EXPECT_EQ(stack.width(), 3);
    a->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(0, 0, 99);
    stack.flip(fmHorizontal);
    // In a frame 3 wide, mirroring moves column 0 to column 2.
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(2, 0), 99);
    // The rectangle is left, top, width, height, so a 2 by 2 picture is left.
    stack.crop(TRectangle{1, 1, 2, 2});
    EXPECT_EQ(stack.width(), 2);
    EXPECT_EQ(b->framePlanes()->width(), 2);
    stack.crop(TRectangle{0, 0, 0, 5}); // empty: the layers ignore it, so does the stack
    EXPECT_EQ(stack.width(), 2);
    EXPECT_EQ(stack.height(), 2);
}

TEST_F(LayerStackFramesTest, PalettesReachLayersAsAddressed)
{
    TRGBTable8 red{};
    red.fill(TRGBTableEntry{255, 2, 3});
    // One layer, one frame, no shared palettes: only that frame.
    a->setIndexedColorTablesEqual(false);
    stack.setColorPalette(a->id(), 2, fctIndexedColor, &red, fpsOverrideBackup);
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 2)->getRgbTableEntry(5).green, 2);
    // The palette that was set has 2 as its green value in each entry, so any other green means
    // this frame was not touched.
    EXPECT_NE(a->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTableEntry(5).green, 2);
    EXPECT_NE(c->framePlanes()->getFrame(fctIndexedColor, 2)->getRgbTableEntry(5).green, 2);
    // Frame 2 differs from frame 1 in one layer: no global palette, though frame 1s agree.
    EXPECT_FALSE(stack.scanIfLayerColorPalettesEqual());
    // The id addresses all layers and -1 all frames, which also evens out the frame 2 that
    // differed before.
    stack.setColorPalette(QStringLiteral("allLayers"), -1, fctIndexedColor, &red, fpsOverrideBackup);
    EXPECT_TRUE(stack.scanIfLayerColorPalettesEqual());
    // An unknown id goes nowhere.
    TRGBTable8 blue{};
    blue.fill(TRGBTableEntry{0, 0, 255});
    stack.setColorPalette(QStringLiteral("{nobody}"), -1, fctIndexedColor, &blue, fpsOverrideBackup);
    EXPECT_TRUE(stack.scanIfLayerColorPalettesEqual());
    // Blue is 3 in the earlier palette and 255 in the new one, so 3 shows that the unknown id
    // changed nothing.
    EXPECT_EQ(a->framePlanes()->getFrame(fctIndexedColor, 1)->getRgbTableEntry(0).blue, 3);

    // The alpha plane goes to every layer even when one id is given.
    ASSERT_TRUE(stack.addAlphaPlane(8));
    TRGBTable8 grey{};
    grey.fill(TRGBTableEntry{200, 200, 200});
    stack.setColorPalette(a->id(), 1, fctAlpha, &grey, fpsOverrideBackup);
    // The lower bound leaves room for the stored grey to differ slightly from 200; the next check
    // requires that a and c hold the same value.
    EXPECT_GE(c->framePlanes()->getFrame(fctAlpha, 1)->getRgbTableEntry(3).red, 199);
    EXPECT_EQ(c->framePlanes()->getFrame(fctAlpha, 1)->getRgbTableEntry(3).red,
              a->framePlanes()->getFrame(fctAlpha, 1)->getRgbTableEntry(3).red);
}

TEST_F(LayerStackFramesTest, WhiteIndexOnActiveLayer)
{
    TRGBTable8 table{};
    table.fill(TRGBTableEntry{0, 0, 0});
    table[9] = TRGBTableEntry{255, 255, 255};
    stack.setColorPalette(a->id(), -1, fctIndexedColor, &table, fpsOverrideBackup);
    EXPECT_TRUE(stack.isColorIndexWhiteOnActiveLayer(9));
    EXPECT_FALSE(stack.isColorIndexWhiteOnActiveLayer(8));
    a->setIndexedColorTablesEqual(false);
    // One step short of white, and in frame 3 only. The answer still turns false, so the match
    // must be exact and must hold beyond frame 1.
    table[9] = TRGBTableEntry{255, 255, 254};
    stack.setColorPalette(a->id(), 3, fctIndexedColor, &table, fpsOverrideBackup);
    EXPECT_FALSE(stack.isColorIndexWhiteOnActiveLayer(9));
    stack.setActiveLayer(g, true);
    EXPECT_TRUE(stack.isColorIndexWhiteOnActiveLayer(8)); // a group has no frames
}

TEST_F(LayerStackFramesTest, TransparencyQuestions)
{
    EXPECT_FALSE(stack.isLayerTransparentColorsEqual(flsAll)); // -1, -1, 7
    // Layers without a transparent colour are passed over; otherwise the lowest would be -1.
    EXPECT_EQ(stack.getLowestLayerTransparentColorIndex(flsAll), 7);
    c->setTransparentColor(-1);
    EXPECT_TRUE(stack.isLayerTransparentColorsEqual(flsAll));
    // A group does not use transparency, so the stack counts as holding an opaque layer.
    EXPECT_TRUE(stack.hasOpaqueLayer());

    S::TLayerList list{a, c};
    // An empty list counts as fully opaque, as there is no layer in it to say otherwise.
    EXPECT_TRUE(S::haveAllLayersFullOpacity({}));
    c->opacity = 99;
    EXPECT_FALSE(S::haveAllLayersFullOpacity(list));
    // Reduced opacity alone is not a blend mode, so this question stays false until c is set to
    // multiply.
    EXPECT_FALSE(S::haveBlendModesToFlatten(list));
    c->setBlendModeId(QStringLiteral("multiply"));
    EXPECT_TRUE(S::haveBlendModesToFlatten(list));
}

TEST_F(LayerStackFramesTest, FirstNonTransparentLayerFromStartLayerDown)
{
    // With 0 transparent everywhere, including c, which the fixture gave 7, filling a frame with 0
    // makes it fully transparent.
    for (L *layer : {a, b, c})
        layer->setTransparentColor(0);
    for (L *layer : {a, b, c})
        layer->framePlanes()->getFrame(fctIndexedColor, 2)->fill(0);
    EXPECT_EQ(stack.getFirstNonTransparentLayer(2, 1, 1, nullptr), nullptr);
    c->framePlanes()->getFrame(fctIndexedColor, 2)->setPixel(1, 1, 3);
    a->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(1, 1, 3);
    EXPECT_EQ(stack.getFirstNonTransparentLayer(2, 1, 1, nullptr), c);
    // The search starts at a and goes on to c. Both are opaque here in frame 1, and a is met
    // first.
    EXPECT_EQ(stack.getFirstNonTransparentLayer(1, 1, 1, nullptr), a);
    // From b down: b's single image is transparent (cleared above), so c, though a is opaque.
    EXPECT_EQ(stack.getFirstNonTransparentLayer(1, 1, 1, b), c);
    EXPECT_EQ(stack.getFirstNonTransparentLayer(1, 9, 1, nullptr), nullptr); // off the frame
    EXPECT_EQ(stack.getFirstNonTransparentLayer(9, 1, 1, nullptr), nullptr); // no such frame
}

TEST_F(LayerStackFramesTest, MinOpaqueAreaAndAutoConfiguration)
{
    for (L *layer : {a, b, c}) {
        layer->setTransparentColor(0);
        layer->framePlanes()->clearFrames(0);
    }
    a->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(1, 0, 5);
    c->framePlanes()->getFrame(fctIndexedColor, 2)->setPixel(2, 2, 5);
    // The area spans layers and frames: (1, 0) in a's frame 1 and (2, 2) in c's frame 2 together
    // need columns 1 to 2 and rows 0 to 2, which gives left 1, top 0, width 2, height 3.
    const TRectangle area = stack.findMinOpaqueArea(flsAll, {});
    EXPECT_TRUE(area.equals(TRectangle{1, 0, 2, 3})) << area.left << area.top << area.width << area.height;

    // Without alpha nothing happens; with alpha each layer takes the colour under zero alpha.
    stack.backgroundColorIndex = 42;
    stack.autoConfigureBackgroundAndTransparency();
    EXPECT_EQ(stack.backgroundColorIndex, 42);
    ASSERT_TRUE(stack.addAlphaPlane(8));
    a->framePlanes()->getFrame(fctIndexedColor, 1)->setPixel(0, 0, 11);
    // The plane was filled in from the old colours, so it is reset to opaque first. Then (0, 0)
    // with index 11 is the only pixel in this frame with alpha 0.
    a->framePlanes()->getFrame(fctAlpha, 1)->fill(255);
    a->framePlanes()->getFrame(fctAlpha, 1)->setPixel(0, 0, 0);
    stack.backGroundMode = lbmColor;
    stack.autoConfigureBackgroundAndTransparency();
    EXPECT_EQ(a->transparentColor(), 11);
    // The colour found for a also replaces the 42 set as background, and the background mode
    // switches from plain colour to the transparency pattern.
    EXPECT_EQ(stack.backgroundColorIndex, 11);
    EXPECT_EQ(stack.backGroundMode, lbmTransparencyPattern);
}

} // namespace
