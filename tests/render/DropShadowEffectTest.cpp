/*
 * Renders the drop shadow of a ten by ten, one-layer project into a bitmap that records the rows
 * handed to it instead of blending them, so shadow pixels and opacity can be compared before any
 * mixing. The fixture starts with an empty layer and a renderer with its default options; a test
 * paints the layer, changes options, applies the effect to frame 1 and looks rows up by their
 * destination y. Recorded rows pile up, so a test that renders again clears them first. Other
 * tests check the area the shadow needs and how its options are written and read.
 */
#include "render/DropShadowEffect.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

// Records every shadow row handed over for composing, with its opacity.
class TRecordingBitmap : public TBaseBitmap {
public:
    struct TRow {
        int32_t x, y, opacity;
        std::vector<uint32_t> pixels;
    };
    using TBaseBitmap::combinePixels;
    void combinePixels(int32_t x, int32_t y, int32_t pixelCount, const uint32_t *pixels, int32_t opacity) override
    {
        rows.push_back(TRow{x, y, opacity, std::vector<uint32_t>(pixels, pixels + pixelCount)});
    }
    // Gives the first recorded row at y, or null when none was handed over. A row left from an
    // earlier rendering would be found first, hence the clearing between renderings. The pointer
    // goes into the vector and ends with the next clear or push.
    const TRow *rowAt(int32_t y) const
    {
        for (const TRow &row : rows)
            if (row.y == y)
                return &row;
        return nullptr;
    }
    std::vector<TRow> rows;
};

class DropShadowEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // The recording bitmap appends to its vector without a lock, so the drawing has to stay on
        // one thread.
        preferences.enableMultiThreading = false;
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(10, 10, 1));
        // Index 0 is transparent and fills the frame, so the layer casts no shadow until a test
        // paints it.
        layer().setTransparentColor(0);
        color()->fill(0);
        FEffect = std::make_unique<TDropShadowEffectRenderer>(&layer(), FProject.get());
        FBitmap.resize(10, 10, true);
    }

    TProjectLayer &layer() { return *FProject->getLayerStack().layerAt(0); }
    TFrame *color() { return layer().framePlanes()->getFrame(fctIndexedColor, 1); }
    void applyAll() { FEffect->applyEffect(FBitmap, 0, 0, TRectangle::fromValues(10, 10), 1, true); }

    // Members are destroyed in reverse order: the renderer, built with pointers to the layer and
    // the project, goes before the project.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDropShadowEffectRenderer> FEffect;
    TRecordingBitmap FBitmap;
};

TEST_F(DropShadowEffectTest, ShadowOfOnePixelAtTheOffset)
{
    EXPECT_FALSE(FEffect->FTopLevel);
    EXPECT_TRUE(FEffect->FRenderOnFlatten);
    EXPECT_TRUE(FEffect->mayExceedBaseArea());
    // With the default offset of 2 in both directions, source pixel (5, 5) must show up in row 7,
    // column 7.
    color()->setPixel(5, 5, 1);
    applyAll();
    // Rows 0 and 1 read source rows -2 and -1: skipped.
    EXPECT_EQ(FBitmap.rowAt(0), nullptr);
    EXPECT_EQ(FBitmap.rowAt(1), nullptr);
    const TRecordingBitmap::TRow *row = FBitmap.rowAt(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->opacity, 255);
    std::vector<uint32_t> expected(10, 0);
    expected[7] = 0xFF808080u;
    EXPECT_EQ(row->pixels, expected);
    // Row 6 reads source row 4, which exists but is empty: such a row is handed over fully
    // transparent, not skipped.
    const TRecordingBitmap::TRow *other = FBitmap.rowAt(6);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->pixels, std::vector<uint32_t>(10, 0));

    FBitmap.rows.clear();
    FEffect->FOpacity = 50;
    FEffect->color = 0x123456;
    applyAll();
    ASSERT_NE(FBitmap.rowAt(7), nullptr);
    // 50 percent of 255 is 127.5, cut down to 127. The opacity travels beside the pixels, whose
    // own alpha stays 0xFF.
    EXPECT_EQ(FBitmap.rowAt(7)->opacity, 127);
    EXPECT_EQ(FBitmap.rowAt(7)->pixels[7], 0xFF123456u);
}

TEST_F(DropShadowEffectTest, NegativeOffsetLeavesTheRightColumnsEmpty)
{
    color()->fill(1);
    // Destination column x reads source column x + 3, so columns 7 to 9 would read 10 to 12, past
    // the layer's edge. With no vertical shift each of the ten rows has a source row.
    FEffect->FDisplayOffset = TPoint(-3, 0);
    applyAll();
    ASSERT_EQ(FBitmap.rows.size(), 10u);
    std::vector<uint32_t> expected(10, 0xFF808080u);
    expected[7] = expected[8] = expected[9] = 0;
    for (const auto &row : FBitmap.rows)
        EXPECT_EQ(row.pixels, expected) << "row " << row.y;
}

// A shadow row placed partly outside the destination is cut to its columns: a run starting left
// of it or reaching past its right edge would continue on the neighbouring row.
TEST_F(DropShadowEffectTest, RowsAreCutToTheDestinationColumns)
{
    color()->fill(1);
    const uint32_t S = 0xFF808080u;
    // The uncut shadow row is two transparent pixels, from the default offset of 2, and eight
    // shadow pixels. At destX -3 the first three fall off and seven shadow pixels start at column
    // 0; at destX 4 only columns 4 to 9 remain, two transparent and four shadow pixels.
    const struct {
        int32_t destX;
        int32_t x;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {0, 0, {0, 0, S, S, S, S, S, S, S, S}},
        {-3, 0, {S, S, S, S, S, S, S}},
        {4, 4, {0, 0, S, S, S, S}},
    };
    for (const auto &c : cases) {
        FBitmap.rows.clear();
        FEffect->applyEffect(FBitmap, c.destX, 0, TRectangle::fromValues(10, 10), 1, true);
        const TRecordingBitmap::TRow *row = FBitmap.rowAt(5);
        ASSERT_NE(row, nullptr) << c.destX;
        EXPECT_EQ(row->x, c.x) << c.destX;
        EXPECT_EQ(row->pixels, c.pixels) << c.destX;
    }
}

TEST_F(DropShadowEffectTest, SemiTransparentSourceKeepsItsAlpha)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TFrame *alpha = layer().framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_NE(alpha, nullptr);
    // Alpha frames hold palette indices too. A grey ramp makes index i stand for alpha i, so the
    // 128 set below means alpha 0x80.
    TRGBTable8 greys;
    for (int i = 0; i < 256; ++i)
        greys[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    alpha->setPalette(&greys, fpsOverrideBackup);
    alpha->fill(0);
    // The colour plane is opaque everywhere, which leaves the alpha plane alone to decide where
    // the shadow falls.
    color()->fill(1);
    alpha->setPixel(0, 0, 128);
    alpha->setPixel(1, 0, 255);
    FEffect->FDisplayOffset = TPoint(0, 0);
    applyAll();
    ASSERT_NE(FBitmap.rowAt(0), nullptr);
    std::vector<uint32_t> expected(10, 0);
    // The alpha of 128 goes into the top byte only; the shadow colour is not scaled by it.
    expected[0] = 0x80808080u;
    expected[1] = 0xFF808080u;
    EXPECT_EQ(FBitmap.rowAt(0)->pixels, expected);
}

TEST_F(DropShadowEffectTest, StackRequiredAreaCoversTheShadow)
{
    registerDropShadowEffect();
    TLayerEffectStack stack(&layer());
    TLayerEffectRenderer *effect =
        stack.addEffectRenderer(TLayerEffectTypeIds::dropShadow, FProject.get(), &layer());
    ASSERT_NE(effect, nullptr);
    effect->FEnabled = true;
    static_cast<TDropShadowEffectRenderer *>(effect)->FDisplayOffset = TPoint(2, -3);
    // The shadow of the 4 by 4 area at (10, 10) lies at (12, 7). The area around both runs from 10
    // to 16 across and from 7 to 14 down, hence 6 by 7.
    const TRectangle area = stack.getMaximumRequiredArea(TRectangle::fromValues(10, 10, 4, 4));
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 7);
    EXPECT_EQ(area.width, 6);
    EXPECT_EQ(area.height, 7);
    unregisterLayerEffectType(TLayerEffectTypeIds::dropShadow);
}

// Values no option panel can set, read from a crafted project: the opacity stays a percentage,
// so the shadow is never blended with more than full opacity, and the offset stays within the
// panel's range, so that moving rows and areas by it cannot overflow.
TEST_F(DropShadowEffectTest, CraftedOptionsAreReadWithinTheirRanges)
{
    const struct {
        const char *x, *y, *opacity;
        int32_t expectedX, expectedY, expectedOpacity;
    } cases[] = {
        {"2", "2", "100000", 2, 2, 100},
        {"0", "0", "-7", 0, 0, 0},
        {"2147483647", "-2147483648", "50", 32000, -32000, 50},
        {"-2147483648", "2147483647", "100", -32000, 32000, 100},
    };
    color()->fill(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opacity);
        TEffectOptionMap map;
        map.putValue(QStringLiteral("d.displayOffset.x"), QString::fromLatin1(c.x));
        map.putValue(QStringLiteral("d.displayOffset.y"), QString::fromLatin1(c.y));
        map.putValue(QStringLiteral("d.opacity"), QString::fromLatin1(c.opacity));
        FEffect->readSerializedOptions(map, QStringLiteral("d."));
        EXPECT_EQ(FEffect->FDisplayOffset.x, c.expectedX);
        EXPECT_EQ(FEffect->FDisplayOffset.y, c.expectedY);
        EXPECT_EQ(FEffect->FOpacity, c.expectedOpacity);

        FBitmap.rows.clear();
        applyAll();
        // An offset of 32000 points far outside the ten source rows, so there may be no rows to
        // look at; the required area below covers those cases.
        for (const auto &row : FBitmap.rows) {
            EXPECT_GE(row.opacity, 0);
            EXPECT_LE(row.opacity, 255);
        }
        // Unlike the stack, the renderer answers with the shifted area alone, so its corner equals
        // the offset.
        const TRectangle required = FEffect->getRequiredArea(TRectangle::fromValues(10, 10));
        EXPECT_EQ(required.left, c.expectedX);
        EXPECT_EQ(required.top, c.expectedY);
    }
}

TEST_F(DropShadowEffectTest, OptionsAndColourText)
{
    FEffect->FDisplayOffset = TPoint(-4, 9);
    FEffect->FOpacity = 35;
    FEffect->color = 0x12;
    TEffectOptionMap map;
    FEffect->writeSerializedOptions(map, QStringLiteral("d."));
    EXPECT_EQ(map.getValue("d.displayOffset.x"), "-4");
    EXPECT_EQ(map.getValue("d.displayOffset.y"), "9");
    EXPECT_EQ(map.getValue("d.opacity"), "35");
    // Colours are written as upper-case hex padded to four digits, not six; longer values take the
    // digits they need.
    EXPECT_EQ(map.getValue("d.color"), "0012");
    FEffect->color = 0xABCDEF;
    FEffect->writeSerializedOptions(map, QStringLiteral("d."));
    EXPECT_EQ(map.getValue("d.color"), "ABCDEF");

    TDropShadowEffectRenderer copy(&layer(), FProject.get());
    copy.readSerializedOptions(map, QStringLiteral("d."));
    EXPECT_EQ(copy.FDisplayOffset.x, -4);
    EXPECT_EQ(copy.FDisplayOffset.y, 9);
    EXPECT_EQ(copy.FOpacity, 35);
    EXPECT_EQ(copy.color, 0xABCDEFu);

    // Absent keys give the documented values, not the current ones.
    copy.readSerializedOptions(TEffectOptionMap(), QStringLiteral("d."));
    // These differ from a new renderer's defaults, an offset of 2 and colour 0x808080.
    EXPECT_EQ(copy.FDisplayOffset.x, 0);
    EXPECT_EQ(copy.FDisplayOffset.y, 0);
    EXPECT_EQ(copy.FOpacity, 100);
    EXPECT_EQ(copy.color, 0u);

    // Either letter case is read, and a character that is no hex digit counts as a zero digit:
    // "8g8" gives 0x808, not 0x88.
    const struct {
        const char *text;
        uint32_t value;
    } texts[] = {{"ff8000", 0xFF8000u}, {"FF8000", 0xFF8000u}, {"xyz", 0u}, {"8g8", 0x808u}, {"", 0u}};
    for (const auto &t : texts)
        EXPECT_EQ(TDropShadowEffectRenderer::hexTextToColor(QString::fromLatin1(t.text)), t.value) << t.text;
}

} // namespace
