/*
 * Checks how the visible layers of a project are composed into a bitmap. The first tests compare
 * small pictures with hand-worked pixels for background, opacity, blend modes, alpha planes, light
 * table, overlays and effects. The later ones compare serial, parallel and vectorised composition
 * with each other, or with a slow row-wise reference, on random projects. The fixture owns one
 * project at a time and sets up the global blend mode manager, effect registry and threading
 * preferences, which TearDown puts back after the project is gone.
 */
#include "render/LayerRenderer.h"

#include <gtest/gtest.h>

#include "ProcessorLevels.h"

#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "painting/BlendModeRegistry.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "render/DropShadowEffect.h"
#include "render/IndexAddEffect.h"
#include "render/StrokeEffect.h"
#include "ProjectTestHome.h"

namespace {

// Paints every base pixel pure blue, so a blended layer pixel shows where the mode applied.
class TBlueBlend : public TColorBlend {
public:
    // The result does not depend on either input colour, so an expectation needs no arithmetic: a
    // pixel is pure blue where the mode was applied and keeps the layer's colour where it was not.
    TBlueBlend() : TColorBlend(QStringLiteral("testBlue"), QStringLiteral("Blue")) {}
    void getBlendValue(int32_t, int32_t, int32_t, int32_t &r, int32_t &g, int32_t &b) const override
    {
        r = 0;
        g = 0;
        b = 255;
    }
    void getBlendValue(int32_t, int32_t &rgb) const override { rgb = 0x0000FF; }
    void getBlendValues(const uint32_t *, uint32_t *pixels, int32_t count) const override
    {
        // Replaces the three colour bytes and leaves the alpha byte of each pixel as it was;
        // 0x80123456 becomes 0x800000FF.
        for (int32_t i = 0; i < count; ++i)
            pixels[i] = (pixels[i] & 0xFF000000u) | 0x0000FFu;
    }
};

// Combines an opaque colour over the part of area (project pixels) that lies in inProjectArea,
// the destination's (destX, destY) standing for the corner of inProjectArea.
void paintArea(TBaseBitmap &dest, int32_t destX, int32_t destY, const TRectangle &inProjectArea,
               const TRectangle &area, uint32_t color)
{
    // Clipping to the requested area makes the overlay and the effect usable for any part of the
    // project, also when a render asks for single bands.
    const TRectangle part = inProjectArea.getOverlay(area);
    if (part.isEmpty() || color == 0)
        return;
    const std::vector<uint32_t> row(size_t(part.width), color);
    // A project column lands at destX plus its distance from the requested area's left edge: with
    // the area starting at column 1, a part starting at column 2 and destX 6, the first pixel goes
    // to 6 + 2 - 1 = 7. Rows work the same way.
    for (int32_t r = 0; r < part.height; ++r)
        dest.combinePixels(destX + part.left - inProjectArea.left, destY + part.top - inProjectArea.top + r, part.width,
                           row.data(), 255);
}

// Paints its colour over its area (nothing with colour 0) into its own layer, or into every
// layer it is asked for without one, noting each call; may stand in for a layer's pixels there.
class TPaintOverlay : public TProjectOverlay {
public:
    // One request as the renderer made it, so tests can check the order of layers, the opacity
    // passed on and the number of requests.
    struct TCall {
        QString layerId;
        int32_t opacity;
        int32_t frameIndex;
    };

    explicit TPaintOverlay(const QString &id) : TProjectOverlay(nullptr, id) {}
    void prepareRendering() override {}
    void render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t opacity, const TRectangle &inProjectArea,
                IProjectLayer &layer, int32_t frameIndex) override
    {
        // Noted before the layer and colour are looked at, so a request that paints nothing is in
        // the list as well.
        calls.push_back({layer.id(), opacity, frameIndex});
        if (ownLayer == nullptr || &layer == ownLayer)
            paintArea(destBitmap, destX, destY, inProjectArea, area, color);
    }
    // With replacedLayer left null no layer matches, and the overlay merely draws on top.
    bool replacesLayerPixels(IProjectLayer &layer) override { return &layer == replacedLayer; }
    // The area is given out whatever the colour is, so with colour 0 an overlay can blank out a
    // layer's pixels without painting its own.
    std::unique_ptr<TRectangleList> getRenderAreas() override
    {
        auto list = std::make_unique<TRectangleList>();
        list->add(area);
        return list;
    }

    std::vector<TCall> calls;
    TRectangle area;
    uint32_t color = 0;
    IProjectLayer *replacedLayer = nullptr;
    // The layer it paints into; null: every layer.
    IProjectLayer *ownLayer = nullptr;
};

const QString fillEffectId = QStringLiteral("testFillEffect");

// Paints its colour over its area, below or above the layer as FTopLevel says.
class TFillEffect : public TLayerEffectRenderer {
public:
    using TLayerEffectRenderer::TLayerEffectRenderer;
    QString getTypeIdentifier() const override { return fillEffectId; }
    QString getCaption() const override { return fillEffectId; }
    // Paints its plain colour whatever opacity is passed in, and leaves the choice of below or
    // above to the renderer, which reads FTopLevel.
    void applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, const TRectangle &areaInProject, int32_t,
                     bool) override
    {
        paintArea(destBitmap, destX, destY, areaInProject, area, color);
    }
    TRectangle area;
    uint32_t color = 0;
};

class LayerRendererTest : public ::testing::Test {
protected:
    // Installs the global state that the project and the renderer look up: the effect type, the
    // home directory, the blend mode manager and serial rendering. The project is built last, on
    // top of these.
    void SetUp() override
    {
        registerLayerEffectType(fillEffectId, [](TProjectLayer *layer, TProject *project) {
            return std::make_unique<TFillEffect>(layer, project);
        });
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        auto manager = std::make_unique<TColorBlendManager>();
        // A layer can name this mode by its id, testBlue. The two comparison tests near the end
        // register further modes.
        manager->blendModes().add(std::make_unique<TBlueBlend>());
        setColorBlendManager(std::move(manager));
        // Rendering is serial unless a test asks for more, so a hand-worked expectation is checked
        // on the plain path.
        preferences.enableMultiThreading = false;
        FProject = std::make_unique<TProject>();
    }
    void TearDown() override
    {
        // Order matters here: the project may hold effects of the registered type and layers that
        // use the blend modes, so it is destroyed while these still exist.
        FProject.reset();
        // A test's factory may have captured one of its local variables by reference. Removing it
        // keeps the next project from calling into a test that has ended.
        registerBrushOverlayFactory(nullptr);
        unregisterLayerEffectType(fillEffectId);
        setColorBlendManager(nullptr);
        preferences.enableMultiThreading = false;
        // Takes back a processor count forced by the parallel tests, which would otherwise stay in
        // force for the tests that follow.
        TMultiThreadingUtils::setNumCpuCores(0);
    }

    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    // The project as width x height x frames; every layer's frames cleared to the transparent
    // index 0, palette entry 1 = (200, 100, 50).
    void sizeProject(int32_t width, int32_t height, int32_t frames)
    {
        ASSERT_TRUE(FProject->setSize(width, height, frames));
        for (const auto &layer : stack().layers())
            prepareLayer(*layer);
    }
    // Clears the colour frames to the transparent index and sets palette entry 1. Alpha planes are
    // not touched, so tests with alpha fill them on their own.
    void prepareLayer(TProjectLayer &layer)
    {
        if (!layer.hasFrames())
            return;
        // Index 0 is made transparent before the frames are filled with it, so a prepared layer
        // shows nothing until a test sets pixels.
        layer.setTransparentColor(0);
        for (int32_t f = 1; f <= layer.framePlanes()->getFrameCount(); ++f) {
            TFrame *frame = colorFrame(layer, f);
            frame->fill(0);
            (*frame->getRgbTablePtr())[1] = TRGBTableEntry{200, 100, 50, 0};
        }
    }
    static TFrame *colorFrame(TProjectLayer &layer, int32_t f) { return layer.framePlanes()->getFrame(fctIndexedColor, f); }
    static TFrame *alphaFrame(TProjectLayer &layer, int32_t f) { return layer.framePlanes()->getFrame(fctAlpha, f); }
    TProjectLayer &top() { return *stack().layerAt(0); }
    // A visible layer at the bottom, prepared as sizeProject does.
    TProjectLayer &appendLayer()
    {
        TProjectLayer *layer = stack().appendLayer(TProjectLayer::ltMultiFrame);
        EXPECT_NE(layer, nullptr);
        layer->setVisible(true);
        prepareLayer(*layer);
        return *layer;
    }
    // Palette entry index of every frame of the layer becomes entry, and the pixels from x on,
    // count wide, on every row of frame 1 take that index.
    static void paintLayer(TProjectLayer &layer, uint8_t index, TRGBTableEntry entry, int32_t x, int32_t count)
    {
        TFrame *frame = colorFrame(layer, 1);
        (*frame->getRgbTablePtr())[index] = entry;
        // Paints the same columns on each row. The caller keeps x + count within the frame's
        // width, since nothing is clipped here.
        for (int32_t y = 0; y < frame->height(); ++y)
            for (int32_t i = 0; i < count; ++i)
                frame->setPixel(x + i, y, index);
    }

    // Renders the whole project into a bitmap pre-filled with fill.
    std::vector<uint32_t> renderAll(TLayerRenderer &renderer, uint32_t fill = 0x11223344)
    {
        TBaseBitmap bitmap;
        bitmap.resize(FProject->getWidth(), FProject->getHeight(), false);
        bitmap.fill(TPixel::fromDword(fill));
        // The project's corner goes to the bitmap's corner, and both have the same size, so
        // element y * width + x of the result is project pixel (x, y).
        renderer.render(bitmap, FProject->getSizeAsRectangle(), 0, 0);
        std::vector<uint32_t> pixels(size_t(bitmap.getWidth() * bitmap.getHeight()));
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            bitmap.getPixels(0, y, bitmap.getWidth(), pixels.data() + size_t(y) * size_t(bitmap.getWidth()));
        return pixels;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
};

TEST_F(LayerRendererTest, PaintsTheBackgroundByMode)
{
    sizeProject(2, 1, 1);
    (*colorFrame(top(), 1)->getRgbTablePtr())[3] = TRGBTableEntry{10, 20, 30, 0};
    struct Case {
        TLayerBackgroundMode mode;
        uint32_t expected;
    };
    // The pattern gives transparent white, alpha 0, which later tests use to recognise pixels that
    // no layer covers; the two colour modes give an opaque background.
    const Case cases[] = {{lbmTransparencyPattern, 0x00FFFFFFu}, {lbmColor, 0xFF123456u}, {lbmPaletteIndex, 0xFF0A141Eu}};
    for (const Case &c : cases) {
        stack().backGroundMode = c.mode;
        stack().backgroundColor = 0x00123456;
        // 0x103 keeps 0x03 in its low byte, so entry 3, (10, 20, 30), is expected as 0xFF0A141E.
        stack().backgroundColorIndex = 0x103; // only the low byte counts
        TLayerRenderer renderer(*FProject);
        renderer.setFrameIndex(1);
        EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{c.expected, c.expected})) << int(c.mode);
    }
}

TEST_F(LayerRendererTest, ComposesPaletteTransparencyAndOpacity)
{
    sizeProject(3, 1, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    colorFrame(top(), 1)->setPixel(1, 0, 1);
    colorFrame(top(), 1)->setPixel(2, 0, 1);
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    // Index 0 is transparent; index 1 replaces the opaque black.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFFC86432u, 0xFFC86432u}));

    // 50 % gives opacity 127: alpha (2*255*127+255) div 510 = 127, colour 0 + c*127 shr 8:
    // (99, 49, 24).
    top().opacity = 50;
    // Worked for red: 200 * 127 = 25400, and shifted right by 8 that is 99, or 0x63. The fraction
    // is dropped, so the colour comes out slightly below half.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFF633118u, 0xFF633118u}));

    // Over the transparency pattern the layer's alpha is taken as it is.
    stack().backGroundMode = lbmTransparencyPattern;
    // Nothing opaque lies beneath, so the colour is not scaled; the opacity of 127 goes into the
    // alpha byte as 0x7F.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0x00FFFFFFu, 0x7FC86432u, 0x7FC86432u}));
}

TEST_F(LayerRendererTest, BottomLayerFirstAndBlendModePerLayer)
{
    sizeProject(2, 1, 1);
    TProjectLayer *lower = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(lower, nullptr);
    lower->setVisible(true);
    prepareLayer(*lower);
    (*colorFrame(*lower, 1)->getRgbTablePtr())[2] = TRGBTableEntry{0, 255, 0, 0};
    // The lower layer is green at pixel 0 and empty at pixel 1, which gives the top layer's blend
    // mode one pixel with something below it and one without.
    colorFrame(*lower, 1)->setPixel(0, 0, 2);
    colorFrame(top(), 1)->setPixel(0, 0, 1);
    colorFrame(top(), 1)->setPixel(1, 0, 1);
    stack().backGroundMode = lbmTransparencyPattern;
    top().setBlendModeId(QStringLiteral("testBlue"));
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    // Pixel 0: the blend mode acts on the green below; pixel 1: nothing below, plain colour.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF0000FFu, 0xFFC86432u}));

    // Hidden layers are left out with the visible selection, drawn with all.
    top().setVisible(false);
    // With the top layer hidden, the lower green shows as it is and the second pixel falls back to
    // the pattern.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF00FF00u, 0x00FFFFFFu}));
    renderer.setLayerSelection(flsAll);
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF0000FFu, 0xFFC86432u}));
    renderer.setLayerSelection(flsPredefined);
    // The predefined selection draws the one given layer, so the result equals the view with the
    // top layer hidden.
    renderer.setPreselectedLayer(lower);
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF00FF00u, 0x00FFFFFFu}));
}

TEST_F(LayerRendererTest, AlphaPlaneGivesPerPixelOpacity)
{
    sizeProject(3, 1, 1);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    prepareLayer(top());
    // Per-pixel opacity needs both planes shown; further down the same frames are rendered with
    // one plane at a time.
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    TFrame *alpha = alphaFrame(top(), 1);
    ASSERT_NE(alpha, nullptr);
    TRGBTable8 greys;
    // Entry i is grey level i, so an index written to the alpha plane is its opacity: 0, 128 and
    // 255 below.
    for (int i = 0; i < 256; ++i)
        greys[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    alpha->setPalette(&greys, fpsOverrideBackup);
    for (int x = 0; x < 3; ++x)
        colorFrame(top(), 1)->setPixel(x, 0, 1); // index 1 everywhere; the alpha plane decides
    alpha->setPixel(0, 0, 0);
    alpha->setPixel(1, 0, 128);
    alpha->setPixel(2, 0, 255);
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    // 128: c * 128 shr 8 = (100, 50, 25).
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFF643219u, 0xFFC86432u}));

    // Only the alpha plane shown: the active layer alone, opaque, through the alpha table.
    stack().setVisiblePlanes(TPlaneTypeSet{fctAlpha});
    // The alpha indices 0, 128 and 255 appear as opaque greys 00, 80 and FF; the colour indices
    // play no part.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFF808080u, 0xFFFFFFFFu}));
    // Only the colour plane: opaque colours, no transparent index.
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor});
    // The alpha plane is ignored when hidden, so the pixel with alpha 0 shows its full colour as
    // well.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFFC86432u, 0xFFC86432u, 0xFFC86432u}));
}

TEST_F(LayerRendererTest, AreaPositionFrameIndexAndAdditive)
{
    sizeProject(2, 2, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0x000000FF;
    colorFrame(top(), 1)->setPixel(0, 0, 1);
    TBaseBitmap bitmap;
    bitmap.resize(3, 3, false);
    // Marks bitmap pixels the renderer did not write. The bitmap is 3 x 3 and the project 2 x 2,
    // so some have to stay untouched.
    const uint32_t untouched = 0x11223344;

    // expected lists the 3 x 3 bitmap row by row, so element 4 is its middle pixel.
    struct Case {
        int32_t frameIndex;
        bool additive;
        TRectangle area;
        int32_t destX, destY;
        std::vector<uint32_t> expected;
    };
    // In the third case the area starts one pixel left of and above the project. The project's
    // corner therefore lands at 0 - (-1) = 1 in both directions, the same place as in the second
    // case. Frame -1 and an area wholly outside draw nothing at all.
    const uint32_t u = untouched, b = 0xFF0000FF, c = 0xFFC86432;
    const Case cases[] = {
        {-1, false, TRectangle::fromValues(0, 0, 2, 2), 0, 0, {u, u, u, u, u, u, u, u, u}},
        {1, false, TRectangle::fromValues(0, 0, 2, 2), 1, 1, {u, u, u, u, c, b, u, b, b}},
        // An area reaching outside the project is clipped; the destination follows the corner.
        {1, false, TRectangle::fromValues(-1, -1, 3, 3), 0, 0, {u, u, u, u, c, b, u, b, b}},
        {1, false, TRectangle::fromValues(5, 5, 2, 2), 0, 0, {u, u, u, u, u, u, u, u, u}},
        // Additive: the destination shows through the transparent pixels.
        {1, true, TRectangle::fromValues(0, 0, 2, 2), 0, 0, {c, u, u, u, u, u, u, u, u}},
    };
    for (const Case &k : cases) {
        bitmap.fill(TPixel::fromDword(untouched));
        TLayerRenderer renderer(*FProject);
        renderer.setFrameIndex(k.frameIndex);
        // Additive rendering leaves the background out, so transparent pixels keep what the bitmap
        // held, although a background colour is set.
        renderer.setAdditive(k.additive);
        renderer.render(bitmap, k.area, k.destX, k.destY);
        std::vector<uint32_t> pixels(9);
        for (int32_t y = 0; y < 3; ++y)
            bitmap.getPixels(0, y, 3, pixels.data() + y * 3);
        EXPECT_EQ(pixels, k.expected) << k.frameIndex << " " << k.area.left << " " << k.additive;
    }
}

TEST_F(LayerRendererTest, LightTableDrawsNeighbouringFramesTinted)
{
    sizeProject(1, 1, 5);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    // The light table works per layer: without this switch the layer would be drawn in the normal
    // way.
    top().enableOnionSkin = true;
    TFrame *last = colorFrame(top(), 5);
    (*last->getRgbTablePtr())[2] = TRGBTableEntry{30, 60, 90, 0};
    last->setPixel(0, 0, 2);
    colorFrame(top(), 1)->setPixel(0, 0, 1);

    TLightTableSettings settings;
    // Element 0 stands for one step back; the pair holds whether the frame is shown and its
    // opacity in percent.
    settings.backwardFrames[0] = {true, 100};
    settings.backwardLayerColor = 0x0000FF; // red
    settings.backwardLayerColorEnabled = true;
    settings.tint = true;
    settings.activeFrame = {false, 100};
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    // The renderer keeps the pointer: the changes made to settings below act on the next render
    // without another call, so settings must stay alive as long as the renderer uses it.
    renderer.setLightTableSettings(&settings);
    // Frame 1 steps back from 1 is frame 5; grey (30+60+90) div 3 = 60, 60*255 shr 8 = 59. The
    // layer's own frame is not shown.
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF3B0000u});

    // Without tint every entry is the colour itself; the active frame shown at half opacity
    // over it.
    settings.tint = false;
    // 50 % is level 127 again. The layer's own frame is composed after the neighbouring one and so
    // lies above it.
    settings.activeFrame = {true, 50};
    (*colorFrame(top(), 1)->getRgbTablePtr())[1] = TRGBTableEntry{0, 0, 200, 0};
    // Red first, then (0, 0, 200) at 127, red and blue interpolated in one word with wrap-around:
    // rb = (0xFF0000 + ((0x0000C8 - 0xFF0000) * 127 shr 8)) and 0xFF00FF = 0x800063.
    const std::vector<uint32_t> withActive = renderAll(renderer);
    // The blue part is 200 * 127 shr 8 = 99 = 0x63. Red ends at 0x80 because the negative product
    // rounds downwards when shifted.
    EXPECT_EQ(withActive, std::vector<uint32_t>{0xFF800063u});

    // Limited to a selected range starting at frame 1: frame 0 is before it, nothing drawn.
    ASSERT_GE(FProject->timeLine()->getSelectedRangeStart(), 1);
    // With the limit on, steps back do not wrap round to the last frame. With the active frame off
    // as well, the black background is all that remains.
    settings.limit = true;
    settings.activeFrame = {false, 100};
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF000000u});

    // Without the light table element the layer is drawn as usual.
    settings.limit = false;
    // The settings are still attached, but without its element the light table is ignored: the
    // full (0, 0, 200) of the active frame appears although activeFrame is off.
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF0000C8u});
}

const uint32_t K = 0xFF000000u; // the background of these tests
const uint32_t C = 0xFFC86432u; // index 1 of every layer
const uint32_t G = 0xFF00FF00u;
const uint32_t B = 0xFF0000FFu;
const TRGBTableEntry green{0, 255, 0, 0};
const TRGBTableEntry blue{0, 0, 255, 0};
// The light table is left out here, so a test that needs it together with the canvas elements adds
// it explicitly.
const TLayerRenderElements canvasElements{lrePixels, lreEffects, lreBrushPreview, lreFloatingPixels};

TEST_F(LayerRendererTest, FloatingPixelsDrawIntoTheActiveLayerAtItsPlace)
{
    sizeProject(4, 1, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    TProjectLayer &lower = appendLayer();
    paintLayer(top(), 2, green, 2, 1);
    // Floating pixels are drawn at the place of the active layer, so choosing the active layer
    // decides what may cover them.
    stack().setActiveLayer(&lower, true);

    // Two floating pixels of index 1 at (1, 0), shown in the owning layer's colours.
    auto frames = std::make_shared<TStandardFrameProvider>();
    auto planes = std::make_unique<TFramePlanes>(false);
    ASSERT_TRUE(planes->setDimensions(TPlaneTypeSet{fctIndexedColor}, 2, 1, 1));
    planes->getFrame(fctIndexedColor, 1)->fill(1);
    // The provider takes over the planes here: release gives up the local ownership in the same
    // step, so they must not be freed again.
    frames->setSourceFramePlanes(planes.release(), true);
    frames->refresh();
    auto data = std::make_shared<TSingleLayerDataProvider>(frames);
    data->setLayerStack(&stack());
    // The pixels carry just the index 1; the active layer supplies the palette that turns it into
    // a colour.
    data->setUseActiveLayer(true);
    auto *overlay = dynamic_cast<TFloatingPixelsOverlay *>(stack().overlays()->find("projectFloatingSelection"));
    ASSERT_NE(overlay, nullptr);
    overlay->setUp(data);
    // Moves the two-pixel strip one column to the right, so it covers columns 1 and 2 of the
    // project.
    overlay->setPlainModeOffset(TPoint(1, 0));

    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    renderer.setRenderElements(canvasElements);
    // In the lower layer: the top layer's pixel covers them.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, C, G, K}));
    stack().setActiveLayer(&top(), true);
    // Now the strip belongs to the top layer and covers that layer's green in column 2, where
    // before the green covered the strip.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, C, C, K}));
    // Previews, thumbnails and nested projects leave them out.
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    // Without the floating element the project shows its stored pixels, although the overlay is
    // still set up.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, K, G, K}));
    overlay->tearDown();
}

TEST_F(LayerRendererTest, BrushPreviewDrawsOnceOnTheActiveLayerAboveItsPixels)
{
    TPaintOverlay *brush = nullptr;
    // The factory runs while a project is being built, so the fixture's first project has no such
    // overlay and is replaced below. The lambda keeps a plain pointer for the test and hands the
    // ownership on.
    registerBrushOverlayFactory([&brush](TProject *, const QString &id) {
        auto overlay = std::make_unique<TPaintOverlay>(id);
        brush = overlay.get();
        return overlay;
    });
    FProject.reset();
    FProject = std::make_unique<TProject>();
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(stack().overlays()->overlays().front().get(), brush);

    sizeProject(3, 1, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    TProjectLayer &lower = appendLayer();
    paintLayer(top(), 2, green, 2, 1);
    paintLayer(lower, 1, TRGBTableEntry{200, 100, 50, 0}, 1, 1);
    stack().setActiveLayer(&lower, true);
    // The preview covers columns 1 and 2: in column 1 it must hide its own layer's pixel, in
    // column 2 the green of the layer above must hide it.
    brush->area = TRectangle::fromValues(1, 0, 2, 1);
    brush->color = B;
    brush->setVisible(true);

    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    renderer.setRenderElements(canvasElements);
    // Over its layer's pixel, under the layer above; asked once, not again among the overlays.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, B, G}));
    // The brush overlay sits in the general overlay list too. A count of one shows that it is not
    // drawn a second time when that list is worked through.
    ASSERT_EQ(brush->calls.size(), 1u);
    EXPECT_EQ(brush->calls[0].layerId, lower.id());
    EXPECT_EQ(brush->calls[0].opacity, 255);
    EXPECT_EQ(brush->calls[0].frameIndex, 1);

    brush->calls.clear();
    // The same element set without the brush preview: the overlay is still visible, yet it is not
    // even asked.
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects, lreFloatingPixels});
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, C, G}));
    EXPECT_TRUE(brush->calls.empty());

    // A light table that hides the layer's own frame hides its preview too.
    TLightTableSettings lightTable;
    lightTable.activeFrame = {false, 100};
    lower.enableOnionSkin = true;
    renderer.setLightTableSettings(&lightTable);
    renderer.setRenderElements(canvasElements + TLayerRenderElements{lreLightTable});
    // Column 1 falls back to the background, because the layer's own frame and its preview
    // disappear together. The top layer has no onion skin and keeps its green.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{K, K, G}));
    EXPECT_TRUE(brush->calls.empty());
    lower.enableOnionSkin = false;

    // With an alpha plane the preview takes the shared drawing opacity.
    std::unique_ptr<TSharedGlobalUIValues> saved = std::move(sharedGlobalUIValues);
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    // 40 % of 255 is 102, the opacity expected in the recorded call.
    sharedGlobalUIValues->opacity100 = 40;
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    renderer.setRenderElements(canvasElements);
    renderAll(renderer);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // skip a later restore.
    sharedGlobalUIValues = std::move(saved);
    ASSERT_EQ(brush->calls.size(), 1u);
    EXPECT_EQ(brush->calls[0].opacity, 102);
}

TEST_F(LayerRendererTest, ReplacingOverlayLeavesItsLayersPixelsOutInItsAreas)
{
    sizeProject(4, 1, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    TProjectLayer &middle = appendLayer();
    TProjectLayer &bottom = appendLayer();
    paintLayer(top(), 3, blue, 2, 1);
    paintLayer(middle, 1, TRGBTableEntry{200, 100, 50, 0}, 0, 4);
    paintLayer(bottom, 2, green, 0, 4);
    auto owned = std::make_unique<TPaintOverlay>(QStringLiteral("replacer"));
    // The overlay list takes the ownership, so the plain pointer is kept for changing the overlay
    // between renders.
    TPaintOverlay *replacer = owned.get();
    stack().overlays()->add(std::move(owned));
    replacer->replacedLayer = &middle;
    replacer->ownLayer = &middle;
    // Columns 1 and 2 are replaced. Column 1 reveals the bottom layer's green, while column 2 is
    // hidden by the top layer's blue in any case.
    replacer->area = TRectangle::fromValues(1, 0, 2, 1);
    replacer->setVisible(true);

    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    renderer.setRenderElements(canvasElements);
    // The layer below shows through where the middle layer is replaced; the top one is whole.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{C, G, B, C}));
    // Asked for every layer, bottom first.
    std::vector<QString> asked;
    for (const auto &call : replacer->calls)
        asked.push_back(call.layerId);
    // The overlay is asked once per layer in drawing order, also for the two layers it does not
    // replace; it decides by itself which layer it paints into.
    EXPECT_EQ(asked, (std::vector<QString>{bottom.id(), middle.id(), top().id()}));
    EXPECT_EQ(replacer->calls.front().opacity, 255);

    // The overlay draws its own pixels there, in the middle layer's place.
    replacer->color = 0xFFFF0000u;
    // The red goes in at the middle layer's level: over the bottom green in column 1, but under
    // the top blue in column 2.
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{C, 0xFFFF0000u, B, C}));
    replacer->color = 0;

    // Without the floating pixel element the overlay neither draws nor replaces, so the middle
    // layer is whole again.
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects, lreBrushPreview});
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{C, C, B, C}));
    renderer.setRenderElements(canvasElements);
    // Hiding the overlay has the same effect as leaving out its element, even though replacedLayer
    // is still set.
    replacer->setVisible(false);
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{C, C, B, C}));
}

TEST_F(LayerRendererTest, ReplacedPixelsAreRestoredOnlyInsideTheDestination)
{
    sizeProject(4, 2, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    paintLayer(top(), 1, TRGBTableEntry{200, 100, 50, 0}, 0, 4);
    auto owned = std::make_unique<TPaintOverlay>(QStringLiteral("replacer"));
    owned->replacedLayer = &top();
    owned->area = TRectangle::fromValues(1, 0, 2, 2);
    owned->setVisible(true);
    stack().overlays()->add(std::move(owned));

    // Project columns 2 and 3 land in a 2 x 2 destination; columns 0 and 1 fall left of it. The
    // replaced column 1 must not reach round into the previous row's last pixel.
    TBaseBitmap bitmap;
    ASSERT_TRUE(bitmap.resize(2, 2, false));
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    renderer.setRenderElements(canvasElements);
    // Replaced column 1 would land in destination column -1. For row 1 that is element 1 * 2 - 1 =
    // 1, the last pixel of row 0, which has to stay as it is.
    renderer.render(bitmap, FProject->getSizeAsRectangle(), -2, 0);
    std::vector<uint32_t> pixels(4);
    bitmap.getPixels(0, 0, 2, pixels.data());
    bitmap.getPixels(0, 1, 2, pixels.data() + 2);
    // Destination column 0 is project column 2, which is replaced and shows the background;
    // destination column 1 is project column 3, which keeps the layer's colour.
    EXPECT_EQ(pixels, (std::vector<uint32_t>{K, C, K, C}));
}

TEST_F(LayerRendererTest, EffectsDrawBelowOrAboveTheLayerAndMaySkipItsPixels)
{
    sizeProject(3, 1, 1);
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    // The layer has a pixel in the middle column alone, so an effect over columns 0 and 1 shows
    // both free drawing and its order against the layer.
    paintLayer(top(), 1, TRGBTableEntry{200, 100, 50, 0}, 1, 1);
    const uint32_t E = 0xFFFF00FFu, F = 0xFF00FFFFu;
    struct Effect {
        bool topLevel, skip, enabled;
        TRectangle area;
        uint32_t color;
    };
    // Each case describes the effect list, the switch of the whole stack, the planes shown and the
    // three resulting pixels.
    struct Case {
        const char *name;
        std::vector<Effect> effects;
        bool stackOn;
        TPlaneTypeSet visiblePlanes;
        std::vector<uint32_t> expected;
    };
    const TRectangle left2 = TRectangle::fromValues(0, 0, 2, 1), right1 = TRectangle::fromValues(2, 0, 1, 1);
    // This project has no alpha plane enabled. Asking for both planes is enough to leave the
    // effects out, and with them the skipping of the layer's pixels.
    const TPlaneTypeSet colorOnly{fctIndexedColor}, both{fctIndexedColor, fctAlpha};
    const Case cases[] = {
        {"below", {{false, false, true, left2, E}}, true, colorOnly, {E, C, K}},
        {"above", {{true, false, true, left2, E}}, true, colorOnly, {E, E, K}},
        {"skips own pixels", {{false, true, true, right1, E}}, true, colorOnly, {K, K, E}},
        {"skips from above too", {{true, true, true, right1, E}}, true, colorOnly, {K, K, E}},
        {"disabled skips nothing", {{false, true, false, right1, E}}, true, colorOnly, {K, C, K}},
        {"stack switched off", {{true, true, true, left2, E}}, false, colorOnly, {K, C, K}},
        {"planes shown differ", {{true, true, true, left2, E}}, true, both, {K, C, K}},
        // Visited from the last entry: the first entry ends on top.
        {"first entry topmost",
         {{false, false, true, left2, E}, {false, false, true, TRectangle::fromValues(0, 0, 1, 1), F}},
         true,
         colorOnly,
         {E, C, K}},
    };
    // One renderer serves all cases, so effects added, removed or switched between renders have to
    // be seen by the next one.
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    for (const Case &c : cases) {
        TLayerEffectStack &effects = *top().effectStack();
        // The same layer is reused, so effects of the previous case would otherwise still be
        // drawn.
        effects.removeAllEffects();
        for (const Effect &e : c.effects) {
            // The cast holds because SetUp registered this id with a factory that creates a
            // TFillEffect.
            auto *effect = static_cast<TFillEffect *>(effects.addEffectRenderer(fillEffectId, FProject.get(), &top()));
            ASSERT_NE(effect, nullptr);
            effect->FTopLevel = e.topLevel;
            effect->FSkipLayerRendering = e.skip;
            effect->FEnabled = e.enabled;
            effect->area = e.area;
            effect->color = e.color;
        }
        // This switch stands above the enabled flag of each effect: when it is off, an effect with
        // skip set does not hide the layer's pixels either.
        effects.setEnableEffects(c.stackOn);
        stack().setVisiblePlanes(c.visiblePlanes);
        EXPECT_EQ(renderAll(renderer), c.expected) << c.name;
    }
}

TEST(LayerRendererBandsTest, SplitsRowsIntoAtMostSixteenBands)
{
    struct Case {
        int32_t rows, processors;
        std::vector<int32_t> heights;
    };
    // 100 rows on 3 processors give 33 each and a fourth band for the last row. On 16 processors
    // the height is 6, and the sixteenth band takes all that is left, 100 - 15 * 6 = 10. 21 rows
    // on 16 would come to one row each, but the bands are two rows high.
    const Case cases[] = {
        {100, 3, {33, 33, 33, 1}},
        {100, 16, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 10}},
        {21, 16, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}},
        {40, 2, {20, 20}},
    };
    for (const Case &c : cases) {
        const auto bands = TLayerRenderer::calculateBands(TRectangle::fromValues(5, 7, 9, c.rows), c.processors);
        std::vector<int32_t> heights;
        // Follows the expected top edge from the area's own top, so a gap or an overlap between
        // bands is noticed, not just a wrong height.
        int32_t nextTop = 7;
        for (const TRectangle &band : bands) {
            heights.push_back(band.height);
            EXPECT_EQ(band.top, nextTop);
            // Bands divide the rows alone: left edge and width stay those of the whole area.
            EXPECT_EQ(band.left, 5);
            EXPECT_EQ(band.width, 9);
            nextTop += band.height;
        }
        EXPECT_EQ(heights, c.heights) << c.rows << " rows on " << c.processors;
    }
}

TEST(LayerRendererBandsTest, ParallelOnlyForLargeTallAreas)
{
    // 1600 * 20 = 32000 pixels are not yet enough, 1601 * 20 = 32020 are. 4000 * 19 has more than
    // twice as many, but 19 rows are too few. One processor or the switched-off option refuses by
    // itself.
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1600, 20), 4, true)); // 32000 pixels
    EXPECT_TRUE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 4, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(4000, 19), 4, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 1, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 4, false));
}

TEST_F(LayerRendererTest, BandsGiveTheSameBytesAsSerial)
{
    // 211 * 173 is above the 32000 pixels at which an area is split, so the parallel run really
    // uses bands.
    const int32_t width = 211, height = 173; // 36503 pixels, rows not a multiple of any band
    sizeProject(width, height, 2);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    for (int i = 0; i < 3; ++i) {
        TProjectLayer *layer = stack().appendLayer(TProjectLayer::ltMultiFrame);
        ASSERT_NE(layer, nullptr);
        layer->setVisible(true);
    }
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    // A fixed seed gives the same picture in each run, so a failure can be repeated.
    std::mt19937 random(7);
    int32_t n = 0;
    for (const auto &layer : stack().layers()) {
        prepareLayer(*layer);
        // The four layers get 40, 60, 80 and 100 %, so partial and full opacity are both composed.
        layer->opacity = 40 + 20 * n;
        if (n == 1)
            layer->setBlendModeId(QStringLiteral("testBlue"));
        for (int32_t f = 1; f <= 2; ++f) {
            TFrame *color = colorFrame(*layer, f);
            TFrame *alpha = alphaFrame(*layer, f);
            // Values in a braced list are evaluated from left to right, so the order of the random
            // numbers, and with it the table, does not depend on the compiler.
            for (auto &entry : *color->getRgbTablePtr())
                entry = TRGBTableEntry{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    color->setPixel(x, y, uint8_t(random()));
                    // At least a quarter of the alpha values are 0, which leaves some pixels
                    // uncovered on all layers for the check at the end.
                    alpha->setPixel(x, y, uint8_t(random() % 4 == 0 ? 0 : random()));
                }
        }
        ++n;
    }
    // Uncovered pixels then hold 0x00FFFFFF, the value counted below.
    stack().backGroundMode = lbmTransparencyPattern;
    // An overlay standing in for the second layer's pixels over a block that crosses the bands.
    auto owned = std::make_unique<TPaintOverlay>(QStringLiteral("replacer"));
    owned->replacedLayer = stack().layerAt(1);
    owned->ownLayer = stack().layerAt(1);
    // Rows 20 to 139 are affected. With two processors a band is 86 rows high, so the block is cut
    // at row 86 and both parts must join without a seam.
    owned->area = TRectangle::fromValues(30, 20, 100, 120);
    owned->color = 0x80FF0000u;
    owned->setVisible(true);
    stack().overlays()->add(std::move(owned));

    for (int32_t processors : {2, 3, 16}) {
        TMultiThreadingUtils::setNumCpuCores(processors);
        TLayerRenderer renderer(*FProject);
        // Frame 2 was filled with random pixels in the same way as frame 1 above.
        renderer.setFrameIndex(2);
        renderer.setRenderElements(canvasElements);
        preferences.enableMultiThreading = false;
        // Serial and parallel results come from the same renderer and project, so the preference
        // is the one thing that differs.
        const std::vector<uint32_t> serial = renderAll(renderer);
        preferences.enableMultiThreading = true;
        const std::vector<uint32_t> parallel = renderAll(renderer);
        // The vectors are compared inside EXPECT_TRUE, so a failure prints the processor count and
        // not 36503 pixels.
        EXPECT_TRUE(serial == parallel) << processors << " processors";
        // And not trivially: some pixels are composed, some show the pattern.
        EXPECT_NE(std::count(serial.begin(), serial.end(), 0x00FFFFFFu), 0);
        // Together with the check above this rules out a picture that is all pattern or all layer,
        // which would match without testing much.
        EXPECT_NE(std::count(serial.begin(), serial.end(), 0x00FFFFFFu), int64_t(serial.size()));
    }
}

// The same pixels reached only through the single-pixel and row operations: with no pixel memory
// to write straight into, the renderer composes 32-bit rows one frame at a time, the reference for
// its direct path.
class TRowsOnlyBitmap final : public TBaseBitmap {
public:
    // Wraps a bitmap by reference, so the wrapped bitmap has to outlive this object. The result
    // can be read from the wrapped bitmap afterwards.
    explicit TRowsOnlyBitmap(TBaseBitmap &inner) : FInner(inner) {}
    int32_t getWidth() const override { return FInner.getWidth(); }
    int32_t getHeight() const override { return FInner.getHeight(); }
    // This null is what steers the renderer away from direct writing; the other methods pass their
    // arguments through unchanged.
    TMemory *getMemory() override { return nullptr; }
    const TMemory *getMemory() const override { return nullptr; }
    void getPixel(int32_t x, int32_t y, uint32_t *pixel) const override { FInner.getPixel(x, y, pixel); }
    void setPixel(int32_t x, int32_t y, uint32_t pixel) override { FInner.setPixel(x, y, pixel); }
    void getPixels(int32_t x, int32_t y, int32_t count, uint32_t *pixels) const override
    {
        FInner.getPixels(x, y, count, pixels);
    }
    // Overriding one overload hides the others of that name in C++, so a using declaration after
    // setPixels, and one after fill, bring the base class's versions back.
    void setPixels(int32_t x, int32_t y, int32_t count, const uint32_t *pixels) override
    {
        FInner.setPixels(x, y, count, pixels);
    }
    using TBaseBitmap::setPixels;
    void getPixelsVertical(int32_t x, int32_t y, int32_t count, uint32_t *pixels) const override
    {
        FInner.getPixelsVertical(x, y, count, pixels);
    }
    void setPixelsVertical(int32_t x, int32_t y, int32_t count, const uint32_t *pixels) override
    {
        FInner.setPixelsVertical(x, y, count, pixels);
    }
    void fillHorizontal(int32_t x, int32_t y, int32_t count, TPixel color) override
    {
        FInner.fillHorizontal(x, y, count, color);
    }
    void fill(TPixel color) override { FInner.fill(color); }
    using TBaseBitmap::fill;

private:
    TBaseBitmap &FInner;
};

// Random projects (every blend mode, opacities 0..100 %, alpha planes or transparent indices,
// light table, each effect) composed by the direct path, in strips and in parallel, with every
// instruction choice, give the bytes of the one-pixel-at-a-time 32-bit reference, also for areas
// cut at every edge of the project and of the destination.
TEST_F(LayerRendererTest, FastCompositionMatchesTheReferenceOnRandomProjects)
{
    // Adds the modes to the manager that SetUp installed, so the list of ids built below contains
    // testBlue as well.
    registerBlendModes();
    registerStrokeEffect();
    registerDropShadowEffect();
    registerIndexAddEffect();
    const QString effectIds[] = {TLayerEffectTypeIds::stroke, TLayerEffectTypeIds::dropShadow,
                                 TLayerEffectTypeIds::indexAdd};
    std::vector<QString> blendIds{QString()};
    for (const auto &mode : colorBlendManager()->blendModes())
        blendIds.push_back(mode->id());
    struct Size {
        int32_t width, height;
    };
    // Widths off the vector sizes; the last is large enough to be split among processors.
    const Size sizes[] = {{37, 23}, {61, 45}, {13, 9}, {211, 173}};
    // One generator runs through all rounds: a change to any draw alters the projects that come
    // after it, too.
    std::mt19937 random(2024);
    int32_t projectIndex = 0;
    for (int32_t round = 0; round < 12; ++round) {
        // Twelve rounds over four sizes use each size three times, each time with a different
        // random project.
        const Size size = sizes[size_t(round) % std::size(sizes)];
        const int32_t w = size.width, h = size.height;
        FProject = std::make_unique<TProject>();
        sizeProject(w, h, 3);
        // Two projects in three have alpha planes; the others work with the transparent index
        // alone, which is a separate way of deciding what shows.
        const bool alpha = random() % 3 != 0;
        ASSERT_TRUE(FProject->enableAlpha(alpha, 8));
        const int32_t layerCount = 2 + int32_t(random() % 3);
        // Layers are appended after alpha has been switched on or off, and the pointer checks
        // below cover the projects without alpha planes.
        while (stack().count() < layerCount)
            appendLayer();
        stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
        stack().backGroundMode = TLayerBackgroundMode(random() % 3);
        stack().backgroundColor = random() & 0xFFFFFF;
        stack().backgroundColorIndex = int32_t(random() % 256);
        for (const auto &layer : stack().layers()) {
            layer->setVisible(random() % 6 != 0);
            // A quarter of the layers get exactly 100 %, which a plain draw from 0 to 100 would
            // rarely hit.
            layer->opacity = random() % 4 == 0 ? 100 : int32_t(random() % 101);
            layer->setBlendModeId(random() % 2 == 0 ? QString() : blendIds[random() % blendIds.size()]);
            const uint32_t transparency = random() % 3;
            // One third each: no transparent index, index 0, which the runs below use often, or an
            // arbitrary index.
            layer->setTransparentColor(transparency == 0 ? -1 : transparency == 1 ? 0 : int32_t(random() % 256));
            layer->enableOnionSkin = random() % 3 == 0;
            // All three frames are filled, because the light table below also draws frames next to
            // the current one.
            for (int32_t f = 1; f <= 3; ++f) {
                TFrame *color = colorFrame(*layer, f);
                TFrame *alphaPlane = alphaFrame(*layer, f);
                for (auto &entry : *color->getRgbTablePtr())
                    entry = TRGBTableEntry{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
                // The second frame keeps the grey ramp alpha planes usually have, whose levels the
                // vector paths work out instead of looking them up.
                if (alphaPlane != nullptr && f == 2)
                    for (size_t i = 0; i < 256; ++i)
                        (*alphaPlane->getRgbTablePtr())[i] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
                else if (alphaPlane != nullptr)
                    for (auto &entry : *alphaPlane->getRgbTablePtr()) {
                        // About a fifth of the entries are 0 at random places in the table, so a
                        // pixel's alpha cannot be guessed from its index and has to be looked up.
                        const uint8_t grey = random() % 5 == 0 ? 0 : uint8_t(random());
                        entry = TRGBTableEntry{grey, grey, grey, 0};
                    }
                // Runs of one index, so whole vectors of transparent pixels occur as well.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w;) {
                        // The inner loop advances x and also stops at the row's end, so a run is
                        // cut there and does not continue in the next row. A run has at least one
                        // pixel, so the outer loop always moves on.
                        const int32_t run = 1 + int32_t(random() % 12);
                        const uint8_t index = random() % 3 == 0 ? 0 : uint8_t(random());
                        // Drawn separately from the colour index, so a transparent index can meet
                        // an opaque alpha and the other way round.
                        const uint8_t alphaIndex = random() % 3 == 0 ? 0 : uint8_t(random());
                        for (int32_t i = 0; i < run && x < w; ++i, ++x) {
                            color->setPixel(x, y, index);
                            if (alphaPlane != nullptr)
                                alphaPlane->setPixel(x, y, alphaIndex);
                        }
                    }
            }
            // About one layer in four carries an effect with its default settings; both the effect
            // and its stack have to be switched on for it to be drawn.
            if (random() % 4 == 0) {
                TLayerEffectStack &effects = *layer->effectStack();
                TLayerEffectRenderer *effect = effects.addEffectRenderer(effectIds[random() % std::size(effectIds)],
                                                                         FProject.get(), layer.get());
                ASSERT_NE(effect, nullptr);
                effect->FEnabled = true;
                effects.setEnableEffects(true);
            }
        }
        // Lives for the whole round, because the renderers created in the lambda below keep a
        // pointer to it.
        TLightTableSettings lightTable;
        for (size_t k = 0; k < 2; ++k) {
            lightTable.backwardFrames[k] = {random() % 2 == 0, int32_t(random() % 101)};
            lightTable.forwardFrames[k] = {random() % 2 == 0, int32_t(random() % 101)};
        }
        lightTable.backwardLayerColorEnabled = random() % 2 == 0;
        lightTable.backwardLayerColor = random() & 0xFFFFFF;
        lightTable.forwardLayerColorEnabled = random() % 2 == 0;
        lightTable.forwardLayerColor = random() & 0xFFFFFF;
        lightTable.tint = random() % 2 == 0;
        // In about a quarter of the projects the layer's own frame is hidden, so that layers with
        // onion skin show neighbouring frames alone.
        lightTable.activeFrame = {random() % 4 != 0, int32_t(random() % 101)};

        struct Placement {
            TRectangle area;
            int32_t destX, destY;
        };
        // The whole project; past every project edge; cut by the destination's left and top;
        // cut by its right and bottom.
        const Placement placements[] = {
            {TRectangle::fromValues(w, h), 0, 0},
            {TRectangle::fromValues(-5, -3, w + 10, h + 6), 2, 1},
            {TRectangle::fromValues(3, 2, w, h), -4, -5},
            {TRectangle::fromValues(1, 1, w - 2, h - 1), 6, 5},
        };
        // Renders one placement into a fresh bitmap and returns all of its pixels, so pixels
        // outside the placed area are compared as well.
        const auto render = [&](const Placement &placement, bool rowsOnly, bool parallel, int32_t frame) {
            TBaseBitmap bitmap;
            EXPECT_TRUE(bitmap.resize(w, h, false));
            // A half-transparent value makes pixels that a path wrongly writes outside its area
            // differ from the reference.
            bitmap.fill(TPixel::fromDword(0x80402010u));
            TRowsOnlyBitmap rows(bitmap);
            TLayerRenderer renderer(*FProject);
            renderer.setFrameIndex(frame);
            renderer.setLightTableSettings(&lightTable);
            preferences.enableMultiThreading = parallel;
            // Both ways end in the same bitmap; through the wrapper the renderer finds no memory
            // and takes the row-wise path.
            renderer.render(rowsOnly ? static_cast<TBaseBitmap &>(rows) : bitmap, placement.area, placement.destX,
                            placement.destY);
            // The preference is global, so it is switched off again at once and the reference is
            // rendered serially.
            preferences.enableMultiThreading = false;
            std::vector<uint32_t> pixels(size_t(w) * size_t(h));
            for (int32_t y = 0; y < h; ++y)
                bitmap.getPixels(0, y, w, pixels.data() + size_t(y) * size_t(w));
            return pixels;
        };
        // With 8 processors the 211 x 173 project can be split. The smaller ones stay far below
        // 32000 pixels and run serially even when parallel work is allowed.
        TMultiThreadingUtils::setNumCpuCores(8);
        for (const Placement &placement : placements) {
            // Drawn once per placement, so the reference and all variants show the same frame.
            const int32_t frame = 1 + int32_t(random() % 3);
            std::vector<uint32_t> reference;
            {
                // The limit ends with this block; it must not reach into the loop below, which
                // sets each level itself.
                TProcessorLimitScope scalar(pflScalar);
                reference = render(placement, true, false, frame);
            }
            for (TProcessorFeatureLevel level : allProcessorLevels) {
                TProcessorLimitScope scope(level);
                // Serial first, then parallel at the same level: a mismatch in the second alone
                // points to the splitting and not to the pixel arithmetic.
                EXPECT_TRUE(render(placement, false, false, frame) == reference)
                    << "project " << projectIndex << " area " << placement.area.left << "," << placement.area.top
                    << " " << processorFeatureLevelName(level);
                EXPECT_TRUE(render(placement, false, true, frame) == reference)
                    << "project " << projectIndex << " in parallel, " << processorFeatureLevelName(level);
            }
        }
        ++projectIndex;
    }
    // The last project may still hold effects of these types, so it is destroyed before they are
    // unregistered.
    FProject.reset();
    unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
    unregisterLayerEffectType(TLayerEffectTypeIds::dropShadow);
    unregisterLayerEffectType(TLayerEffectTypeIds::indexAdd);
}

// Every blend mode at opacities across 0..100 %, over a base of mixed alphas, through every
// instruction choice against the 32-bit reference: the random projects above meet only some
// modes. The width passes whole 64-, 8- and 4-pixel steps and leaves a tail of 3, and crosses
// the 256-pixel runs a blend mode is worked in.
TEST_F(LayerRendererTest, EveryBlendModeAndOpacityMatchesTheReference)
{
    registerBlendModes();
    std::vector<QString> blendIds{QString()};
    for (const auto &mode : colorBlendManager()->blendModes())
        blendIds.push_back(mode->id());
    // Guards the purpose of the test: with few modes registered the loops below would pass without
    // covering much. The count includes the first entry, which stands for no mode.
    ASSERT_GE(blendIds.size(), size_t(26));
    // This comes to 351 pixels: a full run of 256, then 64 + 16 + 8 + 4, then the tail of 3.
    const int32_t w = 256 + 64 + 16 + 8 + 4 + 3, h = 3;
    // A grey ramp, a table with levels in random order and no alpha plane at all: three ways in
    // which a pixel's opacity is found.
    enum TAlphaKind { akGreyRamp, akRandomTable, akNone };
    std::mt19937 random(37);
    for (TAlphaKind alphaKind : {akGreyRamp, akRandomTable, akNone}) {
        SCOPED_TRACE(int(alphaKind));
        FProject = std::make_unique<TProject>();
        sizeProject(w, h, 1);
        ASSERT_TRUE(FProject->enableAlpha(alphaKind != akNone, 8));
        // The second layer is the base: the top one is blended onto it, since a blend mode shows
        // nothing of itself where no pixel lies below.
        appendLayer();
        stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
        // A transparent background lets the base keep its mixed alphas; an opaque colour would
        // make each pixel below the top layer fully opaque.
        stack().backGroundMode = lbmTransparencyPattern;
        for (const auto &layer : stack().layers()) {
            layer->setTransparentColor(int32_t(random() % 256));
            TFrame *color = colorFrame(*layer, 1);
            TFrame *alphaPlane = alphaFrame(*layer, 1);
            for (auto &entry : *color->getRgbTablePtr())
                entry = TRGBTableEntry{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
            if (alphaPlane != nullptr)
                for (size_t i = 0; i < 256; ++i) {
                    // The ramp makes level and index equal. The random table breaks that link, so
                    // a path that assumed a ramp would give different pixels.
                    const uint8_t grey = alphaKind == akGreyRamp ? uint8_t(i) : uint8_t(random());
                    (*alphaPlane->getRgbTablePtr())[i] = TRGBTableEntry{grey, grey, grey, 0};
                }
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    color->setPixel(x, y, uint8_t(random()));
                    // Clear, opaque and graded pixels, so the base below the top layer has all three.
                    if (alphaPlane != nullptr)
                        alphaPlane->setPixel(x, y, uint8_t(random() % 4 == 0 ? 0 : random() % 4 == 0 ? 255 : random()));
                }
        }
        // Needs no marker fill: the area is the whole project and the background is painted too,
        // so each pixel of the bitmap gets written.
        const auto render = [&](bool rowsOnly) {
            TBaseBitmap bitmap;
            EXPECT_TRUE(bitmap.resize(w, h, false));
            TRowsOnlyBitmap rows(bitmap);
            TLayerRenderer renderer(*FProject);
            renderer.setFrameIndex(1);
            renderer.render(rowsOnly ? static_cast<TBaseBitmap &>(rows) : bitmap, FProject->getSizeAsRectangle(), 0, 0);
            std::vector<uint32_t> pixels(size_t(w) * size_t(h));
            for (int32_t y = 0; y < h; ++y)
                bitmap.getPixels(0, y, w, pixels.data() + size_t(y) * size_t(w));
            return pixels;
        };
        // The random frames stay the same for all modes and opacities; just the top layer's two
        // settings change, so a mismatch belongs to the combination named in the message.
        for (const QString &blendId : blendIds)
            for (int32_t opacity : {0, 1, 13, 50, 80, 99, 100}) {
                top().setBlendModeId(blendId);
                top().opacity = opacity;
                std::vector<uint32_t> reference;
                {
                    TProcessorLimitScope scalar(pflScalar);
                    // Worked out anew for each mode and opacity, under the scalar limit and
                    // through the row-wise wrapper, before the faster levels are tried.
                    reference = render(true);
                }
                for (TProcessorFeatureLevel level : allProcessorLevels) {
                    TProcessorLimitScope scope(level);
                    // Stops at the first mismatch, since a faulty mode would otherwise report
                    // again for further opacities and levels.
                    ASSERT_TRUE(render(false) == reference) << "blend mode '" << blendId.toStdString()
                                                            << "', opacity " << opacity << ", "
                                                            << processorFeatureLevelName(level);
                }
            }
    }
    FProject.reset();
}

} // namespace
