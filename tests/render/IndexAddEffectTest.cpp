#include "render/IndexAddEffect.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "core/Preferences.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

namespace {

struct TIndexCase {
    int32_t a, b;
    bool add, grouping;
    int32_t groupSize, groupStart;
    int32_t expected;
};

TEST(IndexAddEffectIndex, FollowsTheGroupingRule)
{
    const TIndexCase cases[] = {
        {3, 10, true, true, 4, 1, 2},    // B's place in its group (10 is 2nd of 9..12), in A's group 1..4
        {7, 10, true, true, 4, 1, 6},    // A's group 5..8
        {200, 100, true, false, 4, 1, 44}, // (200 + 100) mod 256
        {200, 100, false, true, 4, 1, 100}, // without adding only B counts
        {5, 10, true, true, 0, 1, 10},   // group size 0 is 256: one group, B's own index
        {5, 10, true, true, 4, 1, 6},    // the same with groups of 4 differs
        {0, 0, true, true, 4, 1, 1},     // A below the start: truncation toward zero keeps group 0
    };
    for (const TIndexCase &c : cases)
        EXPECT_EQ(TIndexAddEffectRenderer::calculateIndex(c.a, c.b, c.add, c.grouping, c.groupSize, c.groupStart),
                  c.expected)
            << c.a << " " << c.b << " add " << c.add << " group " << c.grouping << " size " << c.groupSize;
}

// Group options come from project files as any 32-bit values; no pair may trap (the most negative
// start divided by a group size of -1 did) or give an index outside the palette.
TEST(IndexAddEffectIndex, HostileGroupOptionsStayInsideThePalette)
{
    const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -256, -1, 0, 1, 255, 256, INT32_MAX};
    for (int32_t groupSize : values)
        for (int32_t groupStart : values)
            for (int32_t a : {0, 3, 255})
                for (int32_t b : {0, 10, 255}) {
                    const int32_t n = TIndexAddEffectRenderer::calculateIndex(a, b, true, true, groupSize, groupStart);
                    ASSERT_TRUE(n >= 0 && n <= 255) << "size " << groupSize << " start " << groupStart << " a " << a
                                                    << " b " << b << " gives " << n;
                }
    // A group size of -1 holds one index per group, so A's own index shows.
    EXPECT_EQ(TIndexAddEffectRenderer::calculateIndex(0, 0, true, true, -1, INT32_MIN), 0);
    EXPECT_EQ(TIndexAddEffectRenderer::calculateIndex(3, 10, true, true, -1, INT32_MIN), 3);
}

class IndexAddEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        preferences.enableMultiThreading = false;
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(4, 1, 1));
        TProjectLayerStack &stack = FProject->getLayerStack();
        ASSERT_NE(stack.insertLayer(stack.layerAt(0), TProjectLayer::ltMultiFrame, false), nullptr);
        for (const auto &layer : stack.layers()) {
            layer->setVisible(true);
            layer->setTransparentColor(0);
            TFrame *frame = color(*layer);
            frame->fill(0);
            for (int i = 0; i < 256; ++i)
                (*frame->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{uint8_t(i), 0, 0, 0};
        }
        // The lower layer's palette tells its colours apart from the top layer's.
        for (int i = 0; i < 256; ++i)
            (*color(lower())->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{0, uint8_t(i), 0, 0};
        FEffect = std::make_unique<TIndexAddEffectRenderer>(&top(), FProject.get());
        FEffect->FEnabled = true;
    }
    void TearDown() override
    {
        FEffect.reset();
        FProject.reset();
        setIndexAddPaletteFileLoader(nullptr);
    }

    TProjectLayer &top() { return *FProject->getLayerStack().layerAt(0); }
    TProjectLayer &lower() { return *FProject->getLayerStack().layerAt(1); }
    static TFrame *color(TProjectLayer &layer) { return layer.framePlanes()->getFrame(fctIndexedColor, 1); }
    void setRow(TProjectLayer &layer, std::vector<uint8_t> indices)
    {
        for (int x = 0; x < int(indices.size()); ++x)
            color(layer)->setPixel(x, 0, indices[size_t(x)]);
    }
    std::vector<uint32_t> apply(TIndexAddEffectRenderer &effect)
    {
        TBaseBitmap bitmap;
        bitmap.resize(4, 1, false);
        bitmap.fill(TPixel::fromDword(0x11223344));
        effect.applyEffect(bitmap, 0, 0, TRectangle::fromValues(4, 1), 1, true);
        std::vector<uint32_t> pixels(4);
        bitmap.getPixels(0, 0, 4, pixels.data());
        return pixels;
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TIndexAddEffectRenderer> FEffect;
};

TEST_F(IndexAddEffectTest, CreatedAboveTheLayerInsteadOfIt)
{
    EXPECT_TRUE(FEffect->FTopLevel);
    EXPECT_TRUE(FEffect->FSkipLayerRendering);
    EXPECT_TRUE(FEffect->FRenderOnFlatten);
    EXPECT_EQ(FEffect->getTypeIdentifier(), QStringLiteral("IndexAddEffectRenderer"));
}

TEST_F(IndexAddEffectTest, ReplacesOnlyWhereBothLayersAreOpaque)
{
    const uint32_t kept = 0x11223344;
    setRow(top(), {0, 3, 3, 7});
    setRow(lower(), {10, 10, 0, 10});
    // Without adding: the lower index through the lower palette.
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{kept, 0xFF000A00u, kept, 0xFF000A00u}));

    FEffect->FAddIndices = true;
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{kept, 0xFF000D00u, kept, 0xFF001100u}));

    FEffect->FGrouping = true; // groups of 4 from 1
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{kept, 0xFF000200u, kept, 0xFF000600u}));

    // The layer's own palette instead of the lower one's.
    FEffect->FReplacePalette = true;
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{kept, 0xFF020000u, kept, 0xFF060000u}));
}

// With alpha planes the opacity comes from the alpha frames, not from the transparent colours, and
// the new pixel's alpha is this layer's alpha colour for the lower layer's alpha index.
TEST_F(IndexAddEffectTest, WithAlphaPlanesOpacityAndAlphaComeFromTheAlphaFrames)
{
    const uint32_t kept = 0x11223344;
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    auto alpha = [](TProjectLayer &layer) { return layer.framePlanes()->getFrame(fctAlpha, 1); };
    ASSERT_NE(alpha(top()), nullptr);
    ASSERT_NE(alpha(lower()), nullptr);
    // The top layer's alpha colours are not the grey ramp, so the look-up shows.
    for (int i = 0; i < 256; ++i)
        (*alpha(top())->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{uint8_t(255 - i), 7, 7, 0};
    for (int i = 0; i < 256; ++i)
        (*alpha(lower())->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{uint8_t(i / 2), 9, 9, 0};
    // Index 0 is the transparent colour of both layers; with alpha it counts as opaque.
    setRow(top(), {0, 3, 3, 3});
    setRow(lower(), {10, 0, 10, 10});
    const uint8_t topAlpha[] = {200, 255, 0, 1};
    const uint8_t lowerAlpha[] = {40, 255, 5, 0};
    for (int x = 0; x < 4; ++x) {
        alpha(top())->setPixel(x, 0, topAlpha[x]);
        alpha(lower())->setPixel(x, 0, lowerAlpha[x]);
    }
    FEffect->FAddIndices = true;
    // x 0: 0 + 10 through the lower palette, alpha = red of the top alpha colour 40 = 215;
    // x 1: 3 + 0, alpha colour 255 = 0; x 2: top alpha 0 keeps; x 3: lower alpha 0 keeps.
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{0xD7000A00u, 0x00000300u, kept, kept}));

    // A lower layer shown through its alpha plane still lends only its index: the result does
    // not depend on the lower layer's own alpha colours.
    for (int i = 0; i < 256; ++i)
        (*alpha(lower())->getRgbTablePtr())[size_t(i)] = TRGBTableEntry{0, 0, 0, 0};
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{0xD7000A00u, 0x00000300u, kept, kept}));
}

// Placed partly left or right of a two-row destination, the effect writes only the columns the
// area covers there: nothing wraps into the end of the row above or the start of the row below.
TEST_F(IndexAddEffectTest, WritesOnlyInsideTheDestinationColumns)
{
    const uint32_t K = 0x11223344, A = 0xFF000A00u;
    setRow(top(), {3, 3, 3, 3});
    setRow(lower(), {10, 10, 10, 10});
    const struct {
        int32_t destX, destY;
        std::vector<uint32_t> expected;
    } cases[] = {
        {0, 1, {K, K, K, K, A, A, A, A}},
        {-2, 1, {K, K, K, K, A, A, K, K}},
        {2, 0, {K, K, A, A, K, K, K, K}},
    };
    for (const auto &c : cases) {
        TBaseBitmap bitmap;
        ASSERT_TRUE(bitmap.resize(4, 2, false));
        bitmap.fill(TPixel::fromDword(K));
        FEffect->applyEffect(bitmap, c.destX, c.destY, TRectangle::fromValues(4, 1), 1, true);
        std::vector<uint32_t> pixels(8);
        bitmap.getPixels(0, 0, 4, pixels.data());
        bitmap.getPixels(0, 1, 4, pixels.data() + 4);
        EXPECT_EQ(pixels, c.expected) << c.destX << "," << c.destY;
    }
}

TEST_F(IndexAddEffectTest, BottomLayerChangesNothing)
{
    setRow(top(), {5, 5, 5, 5});
    setRow(lower(), {5, 5, 5, 5});
    TIndexAddEffectRenderer onBottom(&lower(), FProject.get());
    EXPECT_EQ(apply(onBottom), std::vector<uint32_t>(4, 0x11223344u));
    // Nor does a destination position beyond the bitmap.
    TBaseBitmap bitmap;
    bitmap.resize(4, 1, false);
    bitmap.fill(TPixel::fromDword(0x11223344));
    FEffect->applyEffect(bitmap, 4, 0, TRectangle::fromValues(4, 1), 1, true);
    uint32_t pixel = 0;
    bitmap.getPixel(0, 0, &pixel);
    EXPECT_EQ(pixel, 0x11223344u);
}

TEST_F(IndexAddEffectTest, HostileStoredGroupOptionsRenderAndAreKept)
{
    setRow(top(), {0, 3, 200, 255});
    setRow(lower(), {10, 10, 10, 10});
    TEffectOptionMap map;
    map.putValue("e.addIndices", "-1");
    map.putValue("e.grouping", "-1");
    map.putValue("e.groupSize", "-1");
    map.putValue("e.groupStart", "-2147483648");
    FEffect->readSerializedOptions(map, QStringLiteral("e."));
    ASSERT_EQ(FEffect->FGroupSize, -1);
    ASSERT_EQ(FEffect->FGroupStart, INT32_MIN);

    // One index per group: each pixel shows its own index through the lower palette; where the
    // top layer is transparent (index 0) the destination stays.
    EXPECT_EQ(apply(*FEffect), (std::vector<uint32_t>{0x11223344u, 0xFF000300u, 0xFF00C800u, 0xFF00FF00u}));
    // The values are written back as they were read.
    TEffectOptionMap written;
    FEffect->writeSerializedOptions(written, QStringLiteral("e."));
    EXPECT_EQ(written.getValue("e.groupSize"), "-1");
    EXPECT_EQ(written.getValue("e.groupStart"), "-2147483648");
}

TEST_F(IndexAddEffectTest, PaletteFileLoadedOnceAndErrorsFallBackToOwnPalette)
{
    setRow(top(), {1, 1, 1, 1});
    setRow(lower(), {9, 9, 9, 9});
    FEffect->FReplacePalette = true;
    FEffect->FUsePaletteFile = true;
    FEffect->FPaletteFileName = FHome.filePath("colours.pal");

    // No reader: an error, and the layer's own palette.
    EXPECT_EQ(apply(*FEffect)[0], 0xFF090000u);
    EXPECT_FALSE(FEffect->FError.isEmpty());

    int calls = 0;
    setIndexAddPaletteFileLoader([&calls](const QString &, TRGBTable8 &table, QString &) {
        ++calls;
        table.fill(TRGBTableEntry{0, 0, 0, 0});
        table[9] = TRGBTableEntry{1, 2, 3, 0};
        return true;
    });
    // Already tried: not read again until forced.
    EXPECT_EQ(apply(*FEffect)[0], 0xFF090000u);
    EXPECT_EQ(calls, 0);
    FEffect->loadPaletteFile(true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(FEffect->FError.isEmpty());
    EXPECT_EQ(apply(*FEffect)[0], 0xFF010203u);
    EXPECT_EQ(calls, 1);

    setIndexAddPaletteFileLoader([](const QString &, TRGBTable8 &, QString &error) {
        error = QStringLiteral("unknown palette format");
        return false;
    });
    FEffect->loadPaletteFile(true);
    EXPECT_EQ(FEffect->FError, QStringLiteral("unknown palette format"));
    EXPECT_EQ(apply(*FEffect)[0], 0xFF090000u);
}

TEST_F(IndexAddEffectTest, OptionsWrittenAsTheFileHoldsThem)
{
    FEffect->FGrouping = true;
    FEffect->FGroupSize = 8;
    FEffect->FGroupStart = 16;
    FEffect->FAddIndices = true;
    FEffect->FPaletteFileName = QStringLiteral("/p/a.pal");
    TEffectOptionMap map;
    FEffect->writeSerializedOptions(map, QStringLiteral("e."));
    EXPECT_EQ(map.getValue("e.grouping"), "-1");
    EXPECT_EQ(map.getValue("e.groupSize"), "8");
    EXPECT_EQ(map.getValue("e.groupStart"), "16");
    EXPECT_EQ(map.getValue("e.replacePalette"), "0");
    EXPECT_EQ(map.getValue("e.addIndices"), "-1");
    EXPECT_EQ(map.getValue("e.paletteFileName"), "/p/a.pal");
    EXPECT_EQ(map.getValue("e.usePaletteFile"), "0");

    TIndexAddEffectRenderer copy(&top(), FProject.get());
    copy.readSerializedOptions(map, QStringLiteral("e."));
    EXPECT_TRUE(copy.FGrouping);
    EXPECT_EQ(copy.FGroupSize, 8);
    EXPECT_EQ(copy.FGroupStart, 16);
    EXPECT_TRUE(copy.FAddIndices);
    EXPECT_EQ(copy.FPaletteFileName, "/p/a.pal");

    // Absent keys keep the values, except the file name, which becomes empty.
    TEffectOptionMap sparse;
    sparse.putValue("e.groupSize", "x");
    copy.readSerializedOptions(sparse, QStringLiteral("e."));
    EXPECT_EQ(copy.FGroupSize, 8);
    EXPECT_TRUE(copy.FGrouping);
    EXPECT_TRUE(copy.FPaletteFileName.isEmpty());
}

} // namespace
