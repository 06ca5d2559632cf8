#include "render/LayerRenderer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <random>

#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/ColorBlend.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "ProjectTestHome.h"

namespace {

// Paints every base pixel pure blue, so a blended layer pixel shows where the mode applied.
class TBlueBlend : public TColorBlend {
public:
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
        for (int32_t i = 0; i < count; ++i)
            pixels[i] = (pixels[i] & 0xFF000000u) | 0x0000FFu;
    }
};

class LayerRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        auto manager = std::make_unique<TColorBlendManager>();
        manager->blendModes().add(std::make_unique<TBlueBlend>());
        setColorBlendManager(std::move(manager));
        preferences.enableMultiThreading = false;
        FProject = std::make_unique<TProject>();
    }
    void TearDown() override
    {
        FProject.reset();
        setColorBlendManager(nullptr);
        preferences.enableMultiThreading = false;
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
    void prepareLayer(TProjectLayer &layer)
    {
        if (!layer.hasFrames())
            return;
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

    // Renders the whole project into a bitmap pre-filled with fill.
    std::vector<uint32_t> renderAll(TLayerRenderer &renderer, uint32_t fill = 0x11223344)
    {
        TBaseBitmap bitmap;
        bitmap.resize(FProject->getWidth(), FProject->getHeight(), false);
        bitmap.fill(TPixel::fromDword(fill));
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
    const Case cases[] = {{lbmTransparencyPattern, 0x00FFFFFFu}, {lbmColor, 0xFF123456u}, {lbmPaletteIndex, 0xFF0A141Eu}};
    for (const Case &c : cases) {
        stack().backGroundMode = c.mode;
        stack().backgroundColor = 0x00123456;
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
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFF633118u, 0xFF633118u}));

    // Over the transparency pattern the layer's alpha is taken as it is.
    stack().backGroundMode = lbmTransparencyPattern;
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
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF00FF00u, 0x00FFFFFFu}));
    renderer.setLayerSelection(flsAll);
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF0000FFu, 0xFFC86432u}));
    renderer.setLayerSelection(flsPredefined);
    renderer.setPreselectedLayer(lower);
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF00FF00u, 0x00FFFFFFu}));
}

TEST_F(LayerRendererTest, AlphaPlaneGivesPerPixelOpacity)
{
    sizeProject(3, 1, 1);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    prepareLayer(top());
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    stack().backGroundMode = lbmColor;
    stack().backgroundColor = 0;
    TFrame *alpha = alphaFrame(top(), 1);
    ASSERT_NE(alpha, nullptr);
    TRGBTable8 greys;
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
    EXPECT_EQ(renderAll(renderer), (std::vector<uint32_t>{0xFF000000u, 0xFF808080u, 0xFFFFFFFFu}));
    // Only the colour plane: opaque colours, no transparent index.
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor});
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
    const uint32_t untouched = 0x11223344;

    struct Case {
        int32_t frameIndex;
        bool additive;
        TRectangle area;
        int32_t destX, destY;
        std::vector<uint32_t> expected;
    };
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
    top().enableOnionSkin = true;
    TFrame *last = colorFrame(top(), 5);
    (*last->getRgbTablePtr())[2] = TRGBTableEntry{30, 60, 90, 0};
    last->setPixel(0, 0, 2);
    colorFrame(top(), 1)->setPixel(0, 0, 1);

    TLightTableSettings settings;
    settings.backwardFrames[0] = {true, 100};
    settings.backwardLayerColor = 0x0000FF; // red
    settings.backwardLayerColorEnabled = true;
    settings.tint = true;
    settings.activeFrame = {false, 100};
    TLayerRenderer renderer(*FProject);
    renderer.setFrameIndex(1);
    renderer.setLightTableSettings(&settings);
    // Frame 1 steps back from 1 is frame 5; grey (30+60+90) div 3 = 60, 60*255 shr 8 = 59. The
    // layer's own frame is not shown.
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF3B0000u});

    // Without tint every entry is the colour itself; the active frame shown at half opacity
    // over it.
    settings.tint = false;
    settings.activeFrame = {true, 50};
    (*colorFrame(top(), 1)->getRgbTablePtr())[1] = TRGBTableEntry{0, 0, 200, 0};
    // Red first, then (0, 0, 200) at 127, red and blue interpolated in one word with wrap-around:
    // rb = (0xFF0000 + ((0x0000C8 - 0xFF0000) * 127 shr 8)) and 0xFF00FF = 0x800063.
    const std::vector<uint32_t> withActive = renderAll(renderer);
    EXPECT_EQ(withActive, std::vector<uint32_t>{0xFF800063u});

    // Limited to a selected range starting at frame 1: frame 0 is before it, nothing drawn.
    ASSERT_GE(FProject->timeLine()->getSelectedRangeStart(), 1);
    settings.limit = true;
    settings.activeFrame = {false, 100};
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF000000u});

    // Without the light table element the layer is drawn as usual.
    settings.limit = false;
    renderer.setRenderElements(TLayerRenderElements{lrePixels, lreEffects});
    EXPECT_EQ(renderAll(renderer), std::vector<uint32_t>{0xFF0000C8u});
}

TEST(LayerRendererBandsTest, SplitsRowsIntoAtMostSixteenBands)
{
    struct Case {
        int32_t rows, processors;
        std::vector<int32_t> heights;
    };
    const Case cases[] = {
        {100, 3, {33, 33, 33, 1}},
        {100, 16, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 10}},
        {21, 16, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}},
        {40, 2, {20, 20}},
    };
    for (const Case &c : cases) {
        const auto bands = TLayerRenderer::calculateBands(TRectangle::fromValues(5, 7, 9, c.rows), c.processors);
        std::vector<int32_t> heights;
        int32_t nextTop = 7;
        for (const TRectangle &band : bands) {
            heights.push_back(band.height);
            EXPECT_EQ(band.top, nextTop);
            EXPECT_EQ(band.left, 5);
            EXPECT_EQ(band.width, 9);
            nextTop += band.height;
        }
        EXPECT_EQ(heights, c.heights) << c.rows << " rows on " << c.processors;
    }
}

TEST(LayerRendererBandsTest, ParallelOnlyForLargeTallAreas)
{
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1600, 20), 4, true)); // 32000 pixels
    EXPECT_TRUE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 4, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(4000, 19), 4, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 1, true));
    EXPECT_FALSE(TLayerRenderer::isParallelArea(TRectangle::fromValues(1601, 20), 4, false));
}

TEST_F(LayerRendererTest, BandsGiveTheSameBytesAsSerial)
{
    const int32_t width = 211, height = 173; // 36503 pixels, rows not a multiple of any band
    sizeProject(width, height, 2);
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    for (int i = 0; i < 3; ++i) {
        TProjectLayer *layer = stack().appendLayer(TProjectLayer::ltMultiFrame);
        ASSERT_NE(layer, nullptr);
        layer->setVisible(true);
    }
    stack().setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    std::mt19937 random(7);
    int32_t n = 0;
    for (const auto &layer : stack().layers()) {
        prepareLayer(*layer);
        layer->opacity = 40 + 20 * n;
        if (n == 1)
            layer->setBlendModeId(QStringLiteral("testBlue"));
        for (int32_t f = 1; f <= 2; ++f) {
            TFrame *color = colorFrame(*layer, f);
            TFrame *alpha = alphaFrame(*layer, f);
            for (auto &entry : *color->getRgbTablePtr())
                entry = TRGBTableEntry{uint8_t(random()), uint8_t(random()), uint8_t(random()), 0};
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    color->setPixel(x, y, uint8_t(random()));
                    alpha->setPixel(x, y, uint8_t(random() % 4 == 0 ? 0 : random()));
                }
        }
        ++n;
    }
    stack().backGroundMode = lbmTransparencyPattern;

    for (int32_t processors : {2, 3, 16}) {
        TMultiThreadingUtils::setNumCpuCores(processors);
        TLayerRenderer renderer(*FProject);
        renderer.setFrameIndex(2);
        preferences.enableMultiThreading = false;
        const std::vector<uint32_t> serial = renderAll(renderer);
        preferences.enableMultiThreading = true;
        const std::vector<uint32_t> parallel = renderAll(renderer);
        EXPECT_TRUE(serial == parallel) << processors << " processors";
        // And not trivially: some pixels are composed, some show the pattern.
        EXPECT_NE(std::count(serial.begin(), serial.end(), 0x00FFFFFFu), 0);
        EXPECT_NE(std::count(serial.begin(), serial.end(), 0x00FFFFFFu), int64_t(serial.size()));
    }
}

} // namespace
