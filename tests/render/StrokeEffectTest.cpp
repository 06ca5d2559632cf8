/*
 * Runs the stroke effect on a small project and compares the exact pixels it leaves. Tests paint
 * palette index 2 into a transparent frame, applyAll composes the effect over a zeroed bitmap into
 * a row-major vector, and positionsOf turns that into a set of coordinates for one colour. The
 * remaining tests check the required area, the stored options, the limits on size and offset, and
 * the full renderer run serially and in bands. Threading preferences and the registry of effect
 * types outlive a single test, so whoever changes them here has to put them back.
 */
#include "render/StrokeEffect.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "render/LayerRenderer.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

namespace {

using TPixelSet = std::set<std::pair<int32_t, int32_t>>;

// Composed pixels read back as 0xAARRGGBB with full alpha, so the lower three bytes must match the
// palette entries written in SetUp and again in the band test. Neither constant is 0, which is
// what an untouched pixel of the cleared bitmap reads as.
constexpr uint32_t layerPixel = 0xFF102030u;  // palette entry 2
constexpr uint32_t strokePixel = 0xFFC86432u; // palette entry 5

class StrokeEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // A global preference, not a member of the project: with it off, tests are serial unless
        // they turn it on themselves.
        preferences.enableMultiThreading = false;
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(40, 30, 1));
        // Index 0 becomes the transparent colour, so the fill with 0 below leaves a frame with
        // nothing opaque in it until a test sets pixels.
        layer().setTransparentColor(0);
        TFrame *frame = color();
        frame->fill(0);
        (*frame->getRgbTablePtr())[2] = TRGBTableEntry{0x10, 0x20, 0x30, 0};
        (*frame->getRgbTablePtr())[5] = TRGBTableEntry{0xC8, 0x64, 0x32, 0};
        // Built directly on the layer instead of through its effect stack, so these tests need no
        // registered effect type. Only the band test takes that other route.
        FEffect = std::make_unique<TStrokeEffectRenderer>(&layer(), FProject.get());
        FEffect->FColor = 5;
    }

    TProjectLayer &layer() { return *FProject->getLayerStack().layerAt(0); }
    TFrame *color() { return layer().framePlanes()->getFrame(fctIndexedColor, 1); }

    // The effect alone, composed over a cleared bitmap of the project's size.
    std::vector<uint32_t> applyAll(const TRectangle &area)
    {
        // The areas passed in here start at 0, 0, so positions in the bitmap are also positions in
        // the project.
        TBaseBitmap bitmap;
        bitmap.resize(FProject->getWidth(), FProject->getHeight(), true);
        bitmap.fill(TPixel::fromDword(0));
        FEffect->applyEffect(bitmap, area.left, area.top, area, 1, true);
        std::vector<uint32_t> pixels(size_t(bitmap.getWidth() * bitmap.getHeight()));
        // Row y begins at y times the width: in a bitmap 40 wide, row 5 starts at index 200.
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            bitmap.getPixels(0, y, bitmap.getWidth(), pixels.data() + size_t(y) * size_t(bitmap.getWidth()));
        return pixels;
    }
    std::vector<uint32_t> applyAll() { return applyAll(FProject->getSizeAsRectangle()); }

    // The positions holding value.
    TPixelSet positionsOf(const std::vector<uint32_t> &pixels, uint32_t value) const
    {
        TPixelSet result;
        // Splits the index by the project's current width, so the vector must come from a bitmap
        // exactly that wide. With width 40, index 409 is x = 409 % 40 = 9 and y = 409 / 40 = 10.
        const int32_t width = FProject->getWidth();
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] == value)
                result.insert({int32_t(i) % width, int32_t(i) / width});
        return result;
    }

    // Members are destroyed in reverse order: first the effect, which was given raw pointers to
    // the layer and the project, then the project, then the directory. Keep this order.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TStrokeEffectRenderer> FEffect;
};

TEST_F(StrokeEffectTest, OutlineStampsTheFourNeighboursOfAPixel)
{
    EXPECT_TRUE(FEffect->FTopLevel);
    EXPECT_TRUE(FEffect->FRenderOnFlatten);
    EXPECT_FALSE(FEffect->FSkipLayerRendering);
    EXPECT_TRUE(FEffect->mayExceedBaseArea());
    color()->setPixel(10, 10, 2);
    const std::vector<uint32_t> pixels = applyAll();
    // The outline goes on transparent pixels that share a side with an opaque one. Diagonal
    // neighbours such as 9, 9 stay clear.
    EXPECT_EQ(positionsOf(pixels, strokePixel), (TPixelSet{{9, 10}, {11, 10}, {10, 9}, {10, 11}}));
    // The copy repeats the layer's own pixel; everything else stays clear.
    EXPECT_EQ(positionsOf(pixels, layerPixel), (TPixelSet{{10, 10}}));
    // 40 * 30 = 1200 pixels, less four stroke pixels and the one copied from the layer, leaves
    // 1195.
    EXPECT_EQ(positionsOf(pixels, 0u).size(), pixels.size() - 5);
}

TEST_F(StrokeEffectTest, BorderStampsOnlyOpaquePixelsBesideTransparentOnes)
{
    for (int32_t y = 9; y <= 11; ++y)
        for (int32_t x = 9; x <= 11; ++x)
            color()->setPixel(x, y, 2);
    FEffect->FMode = TStrokeEffectRenderer::smBorder;
    const std::vector<uint32_t> pixels = applyAll();
    TPixelSet ring;
    for (int32_t y = 9; y <= 11; ++y)
        for (int32_t x = 9; x <= 11; ++x)
            if (x != 10 || y != 10)
                ring.insert({x, y});
    // Border mode paints over the layer's own pixels. In the 3 by 3 block, eight touch a
    // transparent pixel by a side, as 9, 9 does at 8, 9; the centre has four opaque neighbours and
    // keeps its colour.
    EXPECT_EQ(positionsOf(pixels, strokePixel), ring);
    EXPECT_EQ(positionsOf(pixels, layerPixel), (TPixelSet{{10, 10}}));
}

TEST_F(StrokeEffectTest, BrushSizeAndOffsetPlaceTheStamps)
{
    color()->setPixel(20, 15, 2);
    struct TCase {
        int32_t size, offsetX, offsetY;
        // Along the row of the pixel: the leftmost and rightmost stroke pixel.
        int32_t firstX, lastX;
    };
    // A stamp of size s lies at x - s div 2 .. x - s div 2 + s - 1 around the edge pixel x
    // (19 left of the pixel, 21 right of it), all moved by the offset.
    const TCase cases[] = {
        {1, 0, 0, 19, 21},
        {3, 0, 0, 18, 22},
        {4, 0, 0, 17, 22},
        {1, 3, 0, 22, 24},
    };
    // For size 4 the half is 2, so the stamp around 19 covers 17 to 20 and the one around 21
    // covers 19 to 22: an even brush reaches one pixel further left than right. For size 1 with
    // offset 3, 19 and 21 simply move to 22 and 24.
    for (const TCase &c : cases) {
        FEffect->FSize = c.size;
        FEffect->FOffsetX = c.offsetX;
        FEffect->FOffsetY = c.offsetY;
        const std::vector<uint32_t> pixels = applyAll();
        // Stays -1 when the row holds no stroke, which matches none of the cases.
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < 40; ++x)
            if (pixels[size_t(15 * 40 + x)] == strokePixel) {
                if (first < 0)
                    first = x;
                last = x;
            }
        EXPECT_EQ(first, c.firstX) << "size " << c.size << " offset " << c.offsetX;
        EXPECT_EQ(last, c.lastX) << "size " << c.size << " offset " << c.offsetX;
    }
}

TEST_F(StrokeEffectTest, PixelOnTheFrameEdgeIsStrokedInsideOnly)
{
    color()->setPixel(0, 5, 2);
    // The fourth neighbour would be -1, 5, outside the frame; it is dropped and does not wrap
    // round to another row.
    EXPECT_EQ(positionsOf(applyAll(), strokePixel), (TPixelSet{{1, 5}, {0, 4}, {0, 6}}));
}

TEST_F(StrokeEffectTest, AlphaBelowTheTresholdCountsAsTransparent)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TFrame *alpha = layer().framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    alpha->setGrayPalette(8);
    alpha->fill(0);
    // No pixel has the transparent index any more, so the alpha plane alone decides what counts as
    // opaque.
    color()->fill(2);
    alpha->setPixel(10, 10, 255);
    // One below full alpha: transparent under the initial treshold, opaque once it is lowered to
    // 200.
    alpha->setPixel(30, 20, 254);
    const TPixelSet stroke = positionsOf(applyAll(), strokePixel);
    EXPECT_EQ(stroke, (TPixelSet{{9, 10}, {11, 10}, {10, 9}, {10, 11}}));

    FEffect->FAlphaTreshold = 200;
    const TPixelSet both = positionsOf(applyAll(), strokePixel);
    EXPECT_EQ(both.count({29, 20}), 1u);
    // Two separate pixels with four neighbours each, far enough apart that no stamp is shared.
    EXPECT_EQ(both.size(), 8u);
}

TEST_F(StrokeEffectTest, NothingWithoutTransparentColorOrOutsideTheArea)
{
    color()->setPixel(10, 10, 2);
    // Only the asked area is composed.
    const std::vector<uint32_t> part = applyAll(TRectangle::fromValues(0, 0, 10, 30));
    // The area covers columns 0 to 9, so of the four stamps only the left one is inside; the
    // layer's pixel in column 10 is cut off too.
    EXPECT_EQ(positionsOf(part, strokePixel), (TPixelSet{{9, 10}}));

    // With no transparent colour and no alpha plane nothing in the layer is transparent. The
    // effect then leaves the bitmap alone and does not even draw its copy of the layer.
    layer().setTransparentColor(-1);
    const std::vector<uint32_t> none = applyAll();
    EXPECT_EQ(positionsOf(none, 0u).size(), none.size());
}

TEST_F(StrokeEffectTest, RequiredAreaGrowsBySizeAndOffset)
{
    ASSERT_TRUE(FProject->setSize(40, 40, 1));
    FEffect->FSize = 2;
    FEffect->FOffsetX = -3;
    // The margin agrees with 2 * (size + distance of the offset) on both sides, whatever the
    // offset's sign: 2 * (2 + 3) = 10 across and 2 * 2 = 4 down. So x runs from 0 to 25 and y from
    // 6 to 19.
    EXPECT_EQ(FEffect->getRequiredArea(TRectangle::fromValues(10, 10, 5, 5)), TRectangle::fromValues(0, 6, 25, 13));
    // Clipped to the frame.
    EXPECT_EQ(FEffect->getRequiredArea(TRectangle::fromValues(30, 30, 10, 10)),
              TRectangle::fromValues(20, 26, 20, 14));
    EXPECT_TRUE(FEffect->getRequiredArea(TRectangle()).isEmpty());
}

TEST_F(StrokeEffectTest, OptionsRoundTripAndAbsentSizeReadsNothing)
{
    FEffect->FEnabled = true;
    FEffect->FSize = 7;
    FEffect->FColor = 12;
    FEffect->FAlphaTreshold = 100;
    FEffect->FOffsetX = -4;
    FEffect->FOffsetY = 9;
    FEffect->FMode = TStrokeEffectRenderer::smBorder;
    TEffectOptionMap options;
    // The prefix is put directly in front of each key, dot included, so reading needs the same
    // prefix. The mode is stored as its number.
    FEffect->writeSerializedOptions(options, QStringLiteral("e1."));
    EXPECT_EQ(options.getValue(QStringLiteral("e1.size")), QStringLiteral("7"));
    EXPECT_EQ(options.getValue(QStringLiteral("e1.mode")), QStringLiteral("1"));
    EXPECT_EQ(options.getValue(QStringLiteral("e1.offsetX")), QStringLiteral("-4"));

    TStrokeEffectRenderer copy(&layer(), FProject.get());
    copy.readSerializedOptions(options, QStringLiteral("e1."));
    EXPECT_TRUE(copy.FEnabled);
    EXPECT_EQ(copy.FSize, 7);
    EXPECT_EQ(copy.FColor, 12);
    EXPECT_EQ(copy.FAlphaTreshold, 100);
    EXPECT_EQ(copy.FOffsetX, -4);
    EXPECT_EQ(copy.FOffsetY, 9);
    EXPECT_EQ(copy.FMode, TStrokeEffectRenderer::smBorder);

    // Without the size key nothing is read, not even the base options.
    TStrokeEffectRenderer untouched(&layer(), FProject.get());
    TEffectOptionMap noSize = options;
    noSize.Remove(QStringLiteral("e1.size"));
    untouched.readSerializedOptions(noSize, QStringLiteral("e1."));
    EXPECT_FALSE(untouched.FEnabled);
    // The constructor's values survive, not the 12 and smBorder still present in the map.
    EXPECT_EQ(untouched.FColor, 1);
    EXPECT_EQ(untouched.FMode, TStrokeEffectRenderer::smOutline);

    // Present size, other keys absent: their reading defaults.
    TEffectOptionMap onlySize;
    onlySize.putValue(QStringLiteral("size"), QStringLiteral("3"));
    untouched.readSerializedOptions(onlySize, QString());
    EXPECT_EQ(untouched.FSize, 3);
    // An absent key does not keep the field: the colour was 1 from the constructor and is now 0.
    EXPECT_EQ(untouched.FColor, 0);
    EXPECT_EQ(untouched.FAlphaTreshold, 255);

    TStrokeEffectRenderer assigned(&layer(), FProject.get());
    assigned.assignSettings(*FEffect);
    EXPECT_EQ(assigned.FSize, 7);
    EXPECT_EQ(assigned.FOffsetY, 9);
    EXPECT_EQ(assigned.FMode, TStrokeEffectRenderer::smBorder);
}

// Sizes come from project files as any 32-bit value. One beyond the brush's limit strokes nothing
// and costs nothing (2147483647 used to run the oval calculation out of memory); one below 1 is
// the one-pixel brush. The stored value itself is kept.
TEST_F(StrokeEffectTest, StoredSizesOutsideTheBrushLimitsAreSafe)
{
    color()->setPixel(10, 10, 2);
    const TPixelSet fourNeighbours{{9, 10}, {11, 10}, {10, 9}, {10, 11}};
    struct TCase {
        const char *size;
        bool strokes;
    };
    const TCase cases[] = {
        {"2147483647", false}, {"32768", false}, {"0", true}, {"-1", true}, {"-2147483648", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.size);
        TEffectOptionMap options;
        options.putValue(QStringLiteral("e.size"), QString::fromLatin1(c.size));
        options.putValue(QStringLiteral("e.color"), QStringLiteral("5"));
        // A new effect for each case, so nothing carries over from the one before. The colour has
        // to be in the options, since reading without it would give 0 and not the stroke's palette
        // entry.
        FEffect = std::make_unique<TStrokeEffectRenderer>(&layer(), FProject.get());
        FEffect->readSerializedOptions(options, QStringLiteral("e."));
        ASSERT_EQ(QString::number(FEffect->FSize), QString::fromLatin1(c.size));

        const TRectangle base = TRectangle::fromValues(8, 8, 5, 5);
        const std::vector<uint32_t> pixels = applyAll();
        if (c.strokes) {
            EXPECT_EQ(positionsOf(pixels, strokePixel), fourNeighbours);
            EXPECT_EQ(positionsOf(pixels, layerPixel), (TPixelSet{{10, 10}}));
            EXPECT_EQ(FEffect->getRequiredArea(base), TRectangle::fromValues(6, 6, 9, 9)); // as size 1
        } else {
            // An oversized brush suppresses the copy of the layer as well, unlike an extreme
            // offset, which loses only the stamps.
            EXPECT_EQ(positionsOf(pixels, 0u).size(), pixels.size()); // destination unchanged
            EXPECT_EQ(FEffect->getRequiredArea(base), base);
        }
        TEffectOptionMap written;
        FEffect->writeSerializedOptions(written, QStringLiteral("e."));
        EXPECT_EQ(written.getValue(QStringLiteral("e.size")), QString::fromLatin1(c.size));
    }
}

// Offsets from a file may be as far off as 32 bits go: the stamps land outside, while the
// required area (it overflowed into an empty one) covers the whole project and the copy of the
// layer is still drawn.
TEST_F(StrokeEffectTest, ExtremeOffsetsDrawNoStrokeInside)
{
    color()->setPixel(10, 10, 2);
    // Both ends matter: INT32_MIN has no positive counterpart in 32 bits, so taking its distance
    // needs a wider type, while INT32_MAX overflows as soon as something is added.
    for (int32_t offset : {INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(offset);
        FEffect->FOffsetX = offset;
        FEffect->FOffsetY = offset;
        EXPECT_EQ(FEffect->getRequiredArea(TRectangle::fromValues(8, 8, 5, 5)), FProject->getSizeAsRectangle());
        const std::vector<uint32_t> pixels = applyAll();
        EXPECT_TRUE(positionsOf(pixels, strokePixel).empty());
        EXPECT_EQ(positionsOf(pixels, layerPixel), (TPixelSet{{10, 10}}));
    }
}

TEST_F(StrokeEffectTest, FramesOverTheLimitAreNotStroked)
{
    EXPECT_FALSE(FEffect->frameSizeExceedsLimit());
    // One column more than 2048 by 2048 is over the limit, while exactly 2048 by 2048 is still
    // accepted.
    ASSERT_TRUE(FProject->setSize(2049, 2048, 1));
    EXPECT_TRUE(FEffect->frameSizeExceedsLimit());
    ASSERT_TRUE(FProject->setSize(2048, 2048, 1));
    EXPECT_FALSE(FEffect->frameSizeExceedsLimit());
}

// Band tasks of the renderer reach one effect at once: the picture must not depend on them.
TEST_F(StrokeEffectTest, RenderedInBandsEqualsSerial)
{
    registerStrokeEffect();
    ASSERT_TRUE(FProject->setSize(230, 170, 1));
    layer().setTransparentColor(0);
    // The fixed seed gives the same picture on each run. Positions may repeat, so there are at
    // most 400 layer pixels.
    std::mt19937 random(3);
    TFrame *frame = color();
    frame->fill(0);
    (*frame->getRgbTablePtr())[2] = TRGBTableEntry{0x10, 0x20, 0x30, 0};
    (*frame->getRgbTablePtr())[5] = TRGBTableEntry{0xC8, 0x64, 0x32, 0};
    for (int32_t i = 0; i < 400; ++i)
        frame->setPixel(int32_t(random() % 230), int32_t(random() % 170), 2);
    TLayerEffectStack *effects = layer().effectStack();
    ASSERT_NE(effects, nullptr);
    effects->setEnableEffects(true);
    auto *stroke = dynamic_cast<TStrokeEffectRenderer *>(
        effects->addEffectRenderer(TLayerEffectTypeIds::stroke, FProject.get(), &layer()));
    ASSERT_NE(stroke, nullptr);
    stroke->FEnabled = true;
    stroke->FColor = 5;
    stroke->FSize = 3;

    // Rendered with the effect, or without it and the effect drawn on top on its own.
    auto render = [&](bool effectByItself) {
        TLayerRenderer renderer(*FProject);
        renderer.setFrameIndex(1);
        TBaseBitmap bitmap;
        bitmap.resize(230, 170, false);
        bitmap.fill(TPixel::fromDword(0));
        // With effects off the renderer draws the bare layer, and applyEffect then adds the stroke
        // to it. The stack is switched on again before that call, so each render leaves it
        // enabled.
        effects->setEnableEffects(!effectByItself);
        renderer.render(bitmap, FProject->getSizeAsRectangle(), 0, 0);
        effects->setEnableEffects(true);
        if (effectByItself)
            stroke->applyEffect(bitmap, 0, 0, FProject->getSizeAsRectangle(), 1, true);
        std::vector<uint32_t> pixels(size_t(230 * 170));
        for (int32_t y = 0; y < 170; ++y)
            bitmap.getPixels(0, y, 230, pixels.data() + size_t(y) * 230u);
        return pixels;
    };
    const std::vector<uint32_t> serial = render(false);
    EXPECT_TRUE(serial == render(true));
    TMultiThreadingUtils::setNumCpuCores(4);
    preferences.enableMultiThreading = true;
    const std::vector<uint32_t> parallel = render(false);
    // Both global settings are put back before the results are compared, so a failed comparison
    // cannot leave threading on for later tests.
    preferences.enableMultiThreading = false;
    TMultiThreadingUtils::setNumCpuCores(0);
    EXPECT_TRUE(serial == parallel);
    // Guards against equal pictures that merely lack a stroke, which would pass the comparisons
    // above.
    EXPECT_GT(positionsOf(serial, strokePixel).size(), 400u);
    unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
}

} // namespace
