#include "render/BrushOverlay.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/LayerRenderer.h"
#include "ProjectTestHome.h"

namespace {

const uint32_t K = 0xFF000000u; // the background of these tests
const uint32_t C = 0xFFC86432u; // index 1 of the top layer
const uint32_t G = 0xFF00FF00u; // index 2
const uint32_t B = 0xFF0000FFu; // index 3
// The palette entries must agree with the pixel constants above: 200, 100, 50 is C8, 64, 32 in
// hexadecimal, so a pixel of index 1 is expected to render as C.
const TRGBTableEntry entryC{200, 100, 50, 0};
const TRGBTableEntry entryG{0, 255, 0, 0};
const TRGBTableEntry entryB{0, 0, 255, 0};
const TLayerRenderElements canvasElements{lrePixels, lreEffects, lreBrushPreview, lreFloatingPixels};

// What the drawing tools would answer.
class TTestBrushSource : public IBrushPreviewSource {
public:
    TBitmapBrush *getBrush() const override { return brush; }
    TPaintMode getPaintMode() const override { return paintMode; }
    bool isTilePlacementToolInUse() const override { return tilePlacement; }
    bool isBrushSymmetryShown() const override { return symmetryShown; }

    // Tests write these fields directly, and the getters return the current values, so a new
    // answer needs no new registration. The brush is not owned here.
    TBitmapBrush *brush = nullptr;
    TPaintMode paintMode = PMPaint;
    bool tilePlacement = false;
    bool symmetryShown = false;
};

// Each test gets a fresh project but shares the process-wide registrations, which is why TearDown
// undoes them. Tests call sizeProject first, then shapeBrush, then place the preview.
class BrushOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        preferences.enableMultiThreading = false;
        registerBrushOverlay();
        // With the handle at the top left, the handle position is the place of the brush's first
        // pixel, which all expected coordinates below rely on: a brush {1, 1} at x = 1 covers
        // pixels 1 and 2.
        FBrush.handle.handleType = bhtTopLeft;
        FSource.brush = &FBrush;
        setBrushPreviewSource(&FSource);
        FProject = std::make_unique<TProject>();
    }
    void TearDown() override
    {
        // The project goes first, while the brush, the source and the shared values it may still
        // reach exist. The source pointer is cleared afterwards because it refers to a member of
        // this fixture.
        FProject.reset();
        unregisterBrushOverlay();
        setBrushPreviewSource(nullptr);
        // The stereo test registers a callable that refers to its own local table of cases;
        // dropping it here keeps a later test from calling into a table that is gone.
        registerBrushPreviewStereoShift(nullptr);
        sharedGlobalUIValues.reset();
    }

    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    TProjectLayer &top() { return *stack().layerAt(0); }
    TBrushOverlay &overlay()
    {
        auto *found = dynamic_cast<TBrushOverlay *>(stack().overlays()->find(QStringLiteral("brushPreview")));
        EXPECT_NE(found, nullptr);
        return *found;
    }
    // Frames are counted from 1, and these projects have a single frame.
    static TFrame *colorFrame(TProjectLayer &layer) { return layer.framePlanes()->getFrame(fctIndexedColor, 1); }

    // width x height x 1 frame on black; every layer transparent at index 0 with palette
    // entries 1 = C, 2 = G, 3 = B.
    void sizeProject(int32_t width, int32_t height)
    {
        ASSERT_TRUE(FProject->setSize(width, height, 1));
        stack().backGroundMode = lbmColor;
        stack().backgroundColor = 0;
        for (const auto &layer : stack().layers())
            prepareLayer(*layer);
    }
    // Filling with index 0, which is also the transparent colour, leaves the layer empty but with
    // known colours. Layers appended after sizeProject have not been through this, so tests call
    // it for them again.
    static void prepareLayer(TProjectLayer &layer)
    {
        layer.setTransparentColor(0);
        TFrame *frame = colorFrame(layer);
        frame->fill(0);
        (*frame->getRgbTablePtr())[1] = entryC;
        (*frame->getRgbTablePtr())[2] = entryG;
        (*frame->getRgbTablePtr())[3] = entryB;
    }
    // A one-row brush of the given indices (0 transparent), colour plane only.
    void shapeBrush(const std::vector<uint8_t> &indices)
    {
        ASSERT_TRUE(FBrush.resize(int32_t(indices.size()), 1, 1, TPlaneTypeSet{fctIndexedColor}));
        FBrush.setTransColor(0);
        for (size_t x = 0; x < indices.size(); ++x)
            FBrush.getCurrentFrame(fctIndexedColor)->setPixel(int32_t(x), 0, indices[x]);
    }
    // The preview shown with its handle at (x, y).
    void showAt(double x, double y)
    {
        overlay().setVisible(true);
        overlay().setHandlePosition(TFloatPoint::from(x, y));
    }

    // The whole project composed by the layer renderer as the canvas composes it.
    std::vector<uint32_t> renderAll()
    {
        // A new renderer is made for each call, so nothing it might keep from one composition can
        // carry over into the next comparison.
        TLayerRenderer renderer(*FProject);
        renderer.setFrameIndex(1);
        renderer.setRenderElements(canvasElements);
        TBaseBitmap bitmap;
        bitmap.resize(FProject->getWidth(), FProject->getHeight(), false);
        // The filling differs from every colour expected by the tests, so a pixel the renderer
        // fails to write shows up as a mismatch instead of passing as background.
        bitmap.fill(TPixel::fromDword(0x11223344));
        renderer.render(bitmap, FProject->getSizeAsRectangle(), 0, 0);
        return pixelsOf(bitmap);
    }
    static std::vector<uint32_t> pixelsOf(const TBaseBitmap &bitmap)
    {
        // Row after row without gaps: pixel (x, y) is at index y * width + x.
        std::vector<uint32_t> pixels(size_t(bitmap.getWidth()) * size_t(bitmap.getHeight()));
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            bitmap.getPixels(0, y, bitmap.getWidth(), pixels.data() + size_t(y) * size_t(bitmap.getWidth()));
        return pixels;
    }
    // Keeps the order and any duplicates of the list, so comparisons also fix the order in which
    // areas are reported.
    static std::vector<TRectangle> entries(const TRectangleList &list)
    {
        std::vector<TRectangle> result;
        for (int32_t i = 0; i < list.count(); ++i)
            result.push_back(list.get(i));
        return result;
    }

    QTemporaryDir FHome;
    // The source points to this brush and the global registration points to the source. Both are
    // members, so they outlive the test body, and TearDown clears the registration before they are
    // destroyed.
    TBitmapBrush FBrush;
    TTestBrushSource FSource;
    std::unique_ptr<TProject> FProject;
};

TEST_F(BrushOverlayTest, DrawsOnlyAfterTheFirstPositionAndOnlyIntoTheActiveLayer)
{
    sizeProject(4, 1);
    shapeBrush({1});
    // Index 1 of this layer is set to B instead of C below, so the colour of the preview tells
    // whose palette was used.
    TProjectLayer *lower = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(lower, nullptr);
    lower->setVisible(true);
    prepareLayer(*lower);
    (*colorFrame(*lower)->getRgbTablePtr())[1] = entryB;

    // Visible, but no handle position yet.
    overlay().setVisible(true);
    EXPECT_EQ(overlay().getRenderAreas()->count(), 0);
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, K, K, K}));

    // In the active layer's colours, on its place in the order.
    overlay().setHandlePosition(TFloatPoint::from(1, 0));
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, C, K, K}));
    // The handle is not moved: the same brush pixel at x = 1 must change from C to B just because
    // another layer became active.
    stack().setActiveLayer(lower, true);
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, B, K, K}));

    // Asked for any other layer it draws nothing.
    TBaseBitmap bitmap;
    bitmap.resize(4, 1, false);
    bitmap.fill(TPixel::fromDword(K));
    // The lower layer is active by now, so the top one is the other layer here. The bitmap starts
    // as K, and any drawing would show.
    overlay().render(bitmap, 0, 0, 255, FProject->getSizeAsRectangle(), top(), 1);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{K, K, K, K}));

    // Hidden, or without the tools' source: nothing, and no areas.
    overlay().setVisible(false);
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, K, K, K}));
    overlay().setVisible(true);
    // The overlay stays visible with a valid position, so the missing source alone must account
    // for the empty result.
    setBrushPreviewSource(nullptr);
    EXPECT_EQ(overlay().getRenderAreas()->count(), 0);
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, K, K, K}));
}

TEST_F(BrushOverlayTest, MovingRedrawsTheOldAndTheNewPlaceOnce)
{
    sizeProject(8, 1);
    shapeBrush({1, 1});
    showAt(1, 0);
    TRectangleList changed;
    // This first round takes up the change made by showing the preview. Without it, the areas
    // collected after the move below could not be told from those of the first appearance.
    stack().prepareRendering();
    stack().collectAreasToRender(changed);
    stack().finalizeRendering();
    EXPECT_EQ(entries(changed), (std::vector<TRectangle>{TRectangle::fromValues(1, 0, 2, 1)}));

    // The same brush pixel: nothing to redraw.
    overlay().setHandlePosition(TFloatPoint::from(1.3, 0));
    EXPECT_FALSE(overlay().hasChanged());
    overlay().setHandlePosition(TFloatPoint::from(4, 0));
    EXPECT_TRUE(overlay().hasChanged());
    changed.clear();
    stack().prepareRendering();
    stack().collectAreasToRender(changed);
    stack().finalizeRendering();
    // Both places are two pixels wide and reported separately, the old one first: pixels 1 and 2
    // have to be restored, pixels 4 and 5 drawn.
    EXPECT_EQ(entries(changed),
              (std::vector<TRectangle>{TRectangle::fromValues(1, 0, 2, 1), TRectangle::fromValues(4, 0, 2, 1)}));
}

TEST_F(BrushOverlayTest, RepeatsTheBrushAtSymmetryPointsAndStereoPositions)
{
    sizeProject(12, 12);
    shapeBrush({1});
    TSymmetry &symmetry = *FProject->symmetry();
    symmetry.setSymmetryType(stXYMirror);
    // Mirroring around 5.5 takes x to 11 - x, so 1 becomes 10 in either direction and the four
    // points stay inside the 12 x 12 project.
    symmetry.setCenter(TFloatPoint::from(5.5, 5.5));
    const auto at = [](int32_t x, int32_t y) { return TRectangle::fromValues(x, y, 1, 1); };
    const std::vector<TRectangle> four{at(1, 1), at(10, 1), at(1, 10), at(10, 10)};
    // The unshifted places come first, then the same four moved right by 3. The copies of column
    // 10 land in column 13, outside the project, yet they are still expected in the area list,
    // which is not clipped.
    std::vector<TRectangle> eight = four;
    for (const TRectangle &area : four)
        eight.push_back(TRectangle::fromValues(area.left + 3, area.top, 1, 1));

    struct Case {
        const char *name;
        bool symmetryEnabled;
        bool brushToolShowsSymmetry;
        bool stereo;
        std::vector<TRectangle> expected;
    };
    const Case cases[] = {
        {"symmetry off", false, true, false, {at(1, 1)}},
        {"fill or pipette tool active", true, false, false, {at(1, 1)}},
        {"brush tool showing symmetry", true, true, false, four},
        {"with stereo drawing", true, true, true, eight},
        {"stereo alone", false, true, true, {at(1, 1), at(4, 1)}},
    };
    // The handle is placed once for all cases; later changes of symmetry, tool and stereo must
    // take effect without another move.
    showAt(1, 1);
    for (const Case &c : cases) {
        symmetry.setEnabled(c.symmetryEnabled);
        FSource.symmetryShown = c.brushToolShowsSymmetry;
        // The shift is set to 3 even when the answer is false, so the cases without stereo also
        // prove that the returned value decides and not the shift.
        registerBrushPreviewStereoShift([&c](TProject &, int32_t &xShift) {
            xShift = 3;
            return c.stereo;
        });
        // Overlapping copies would stay separate entries: the list does not join them.
        EXPECT_EQ(entries(*overlay().getRenderAreas()), c.expected) << c.name;

        // One entry per pixel of the 12 x 12 project. The check on the left edge is needed because
        // column 13 of row 1 would give index 25, which is column 1 of row 2.
        std::vector<uint32_t> expected(144, K);
        for (const TRectangle &area : c.expected)
            if (area.left < 12) // the stereo copy of the right column falls outside
                expected[size_t(area.top * 12 + area.left)] = C;
        EXPECT_EQ(renderAll(), expected) << c.name;
    }
    // The project's own symmetry is left as it was.
    EXPECT_EQ(symmetry.getResultPointCount(), 0);
}

TEST_F(BrushOverlayTest, ClipsTheBrushToTheRenderArea)
{
    sizeProject(4, 1);
    shapeBrush({1, 2, 3});
    struct Case {
        double handleX;
        std::vector<uint32_t> expected;
    };
    // With three brush pixels, handle -1 leaves C outside and puts G and B on pixels 0 and 1,
    // while 2 cuts off B at the right. At -3 and 4 the brush lies just outside on either side.
    const Case cases[] = {
        {-1, {G, B, K, K}},
        {2, {K, K, C, G}},
        {-3, {K, K, K, K}},
        {4, {K, K, K, K}},
    };
    for (const Case &c : cases) {
        showAt(c.handleX, 0);
        EXPECT_EQ(renderAll(), c.expected) << c.handleX;
    }

    // A part of the project drawn at an offset of the destination.
    showAt(0, 0);
    TBaseBitmap bitmap;
    bitmap.resize(4, 1, false);
    bitmap.fill(TPixel::fromDword(K));
    // The area starts at project x = 2 and goes to destination x = 1. Brush pixel B is at project
    // x = 2 and so lands on 1; C and G lie left of the area and must not spill onto destination
    // pixel 0.
    overlay().render(bitmap, 1, 0, 255, TRectangle::fromValues(2, 0, 2, 1), top(), 1);
    EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{K, B, K, K}));
}

TEST_F(BrushOverlayTest, TransparentOutsideThePixelSelectionExceptInSelectionMode)
{
    sizeProject(4, 1);
    shapeBrush({1, 2, 3});
    ASSERT_TRUE(FProject->enablePixelSelection(true));
    TBooleanMap *map = FProject->pixelSelection()->map();
    ASSERT_NE(map, nullptr);
    // Pixels 1 and 3 are selected while the brush covers 0 to 2. Just pixel 1 is in both, so G
    // alone appears; pixel 3 is selected but has no brush over it.
    map->setValue(1, 0);
    map->setValue(3, 0);
    showAt(0, 0);
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, G, K, K}));
    FSource.paintMode = PMSelection;
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{C, G, B, K}));
}

TEST_F(BrushOverlayTest, ReplacingModesDrawAtFullOpacityAndHideTheActiveLayersPixels)
{
    sizeProject(3, 1);
    shapeBrush({1, 0});
    TProjectLayer *lower = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(lower, nullptr);
    prepareLayer(*lower);
    // The brush {1, 0} at x = 1 has its transparent pixel over this one, so G shows through in
    // paint mode and vanishes in replace mode.
    colorFrame(top())->setPixel(2, 0, 2);
    showAt(1, 0);

    // Through the renderer: under the brush's transparent pixel the layer's own pixel is gone.
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, C, G}));
    FSource.paintMode = PMReplace;
    EXPECT_EQ(renderAll(), (std::vector<uint32_t>{K, C, K}));
    EXPECT_TRUE(overlay().replacesLayerPixels(top()));
    EXPECT_FALSE(overlay().replacesLayerPixels(*lower));

    struct Case {
        const char *name;
        TPaintMode paintMode;
        bool tilePlacement;
        bool replaces;
    };
    const Case cases[] = {
        {"paint", PMPaint, false, false},
        {"replace", PMReplace, false, true},
        {"tile placement", PMPaint, true, true},
    };
    for (const Case &c : cases) {
        FSource.paintMode = c.paintMode;
        FSource.tilePlacement = c.tilePlacement;
        EXPECT_EQ(overlay().replacesLayerPixels(top()), c.replaces) << c.name;
        EXPECT_FALSE(overlay().replacesLayerPixels(*lower)) << c.name;

        // Asked at opacity 100: only the replacing modes ignore it.
        TBaseBitmap bitmap;
        bitmap.resize(3, 1, false);
        bitmap.fill(TPixel::fromDword(K));
        overlay().render(bitmap, 0, 0, 100, FProject->getSizeAsRectangle(), top(), 1);
        TBaseBitmap reference;
        reference.resize(1, 1, false);
        reference.fill(TPixel::fromDword(K));
        // The expected colour comes from the same blending of C over K on a single pixel, so the
        // test does not depend on how the blend rounds.
        reference.combinePixels(0, 0, 1, &C, c.replaces ? 255 : 100);
        const uint32_t drawn = pixelsOf(reference)[0];
        EXPECT_EQ(pixelsOf(bitmap), (std::vector<uint32_t>{K, drawn, K})) << c.name;
        // Guards the comparison itself: at opacity 100 the blend must differ from plain C, or the
        // paint case could not show that the opacity was applied.
        EXPECT_NE(drawn, c.replaces ? 0u : C) << c.name;
    }
}

TEST_F(BrushOverlayTest, ProjectWithAlphaPlaneFollowsThePlaneEditModeAndShownPlanes)
{
    sizeProject(3, 1);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    prepareLayer(top());
    TFrame *alpha = top().framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    TRGBTable8 greys;
    for (int i = 0; i < 256; ++i)
        greys[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    // Breaks the grey ramp at index 1, where it would have been 1, 1, 1. Grey 77 is 4D in
    // hexadecimal, so the expected pixel can come from this palette entry and not from the index
    // taken as a grey value.
    greys[1] = TRGBTableEntry{77, 77, 77, 0};
    alpha->setPalette(&greys, fpsOverrideBackup);
    alpha->fill(255);
    shapeBrush({1});
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    sharedGlobalUIValues->opacity100 = 100;
    const uint32_t grey = 0xFF4D4D4Du;

    struct Case {
        const char *name;
        TPlaneEditMode editMode;
        TPlaneTypeSet visiblePlanes;
        // The brush pixel; every other pixel is as without the preview.
        uint32_t expected;
        // Needed because an expected value of 0 stands for no drawing in the table and is not
        // compared.
        bool drawn;
    };
    const Case cases[] = {
        {"alpha only, alpha shown: greys of the alpha palette", pemAlphaOnly, TPlaneTypeSet{fctAlpha}, grey, true},
        {"colour only, alpha shown: nothing", pemColorOnly, TPlaneTypeSet{fctAlpha}, 0, false},
        {"colour and alpha, alpha shown", pemColorAndAlpha, TPlaneTypeSet{fctAlpha}, grey, true},
        {"colour and alpha, both shown", pemColorAndAlpha, TPlaneTypeSet{fctIndexedColor, fctAlpha}, C, true},
        {"colour only, both shown", pemColorOnly, TPlaneTypeSet{fctIndexedColor, fctAlpha}, C, true},
    };
    for (const Case &c : cases) {
        stack().setPlaneEditMode(c.editMode);
        stack().setVisiblePlanes(c.visiblePlanes);
        overlay().setVisible(false);
        // The base is rendered with the preview hidden, since what lies beneath depends on the
        // shown planes; then pixel 1 alone is replaced where the preview should draw.
        std::vector<uint32_t> expected = renderAll();
        showAt(1, 0);
        if (c.drawn)
            expected[1] = c.expected;
        EXPECT_EQ(renderAll(), expected) << c.name;
    }

    // With an alpha plane the shared opacity applies, even in PMReplace.
    stack().setPlaneEditMode(pemColorAndAlpha);
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    FSource.paintMode = PMReplace;
    // 50 percent of 255 is 127.5, matched by the 128 used for the reference. The call itself
    // passes 255, so the reduction can come from the shared value alone.
    sharedGlobalUIValues->opacity100 = 50;
    TBaseBitmap bitmap;
    bitmap.resize(3, 1, false);
    bitmap.fill(TPixel::fromDword(K));
    overlay().render(bitmap, 0, 0, 255, FProject->getSizeAsRectangle(), top(), 1);
    TBaseBitmap reference;
    reference.resize(1, 1, false);
    reference.fill(TPixel::fromDword(K));
    reference.combinePixels(0, 0, 1, &C, 128);
    EXPECT_EQ(pixelsOf(bitmap)[1], pixelsOf(reference)[0]);
    EXPECT_NE(pixelsOf(bitmap)[1], C);
}

} // namespace
