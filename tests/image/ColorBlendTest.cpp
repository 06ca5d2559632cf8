#include "image/ColorBlend.h"

#include "painting/BlendModeRegistry.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

class RegisteredBlendModes : public ::testing::Test {
protected:
    void SetUp() override { registerBlendModes(); }
    void TearDown() override { finalizeBlendModes(); }

    static const TColorBlend *mode(const char *id)
    {
        return colorBlendManager()->getTrueColorBlendMode(QString::fromLatin1(id));
    }
};

struct PixelCase {
    const char *id;
    std::array<int32_t, 3> base;
    std::array<int32_t, 3> blend;
    std::array<int32_t, 3> expected;
};

// Channel modes on base (204, 51, 255) = (0.8, 0.2, 1.0) and blend (51, 153, 102) =
// (0.2, 0.6, 0.4): each result is the formula's value clamped to 0..1, times 255, rounded
// with halves away from zero (subtractAndHalf 76.5 -> 77, average 178.5 -> 179).
const std::array<int32_t, 3> channelBase = {204, 51, 255};
const std::array<int32_t, 3> channelBlend = {51, 153, 102};
const PixelCase pixelCases[] = {
    {"add", channelBase, channelBlend, {255, 204, 255}},
    {"subtract", channelBase, channelBlend, {153, 0, 153}},
    {"subtractAndHalf", channelBase, channelBlend, {77, 0, 77}},
    {"difference", channelBase, channelBlend, {153, 102, 153}},
    {"average", channelBase, channelBlend, {128, 102, 179}},
    {"multiply", channelBase, channelBlend, {41, 31, 102}},
    {"divide", channelBase, channelBlend, {255, 85, 255}},
    {"darken", channelBase, channelBlend, {51, 51, 102}},
    {"brighten", channelBase, channelBlend, {204, 153, 255}},
    {"hardLight", channelBase, channelBlend, {82, 92, 204}},
    {"softLight", channelBase, channelBlend, {180, 64, 255}},
    {"vividLight", channelBase, channelBlend, {128, 64, 255}},
    {"linearLight", channelBase, channelBlend, {51, 102, 204}},
    {"pinLight", channelBase, channelBlend, {102, 51, 204}},
    {"screen", channelBase, channelBlend, {214, 173, 255}},
    {"overlay", channelBase, channelBlend, {173, 61, 255}},
    {"hardMix", channelBase, channelBlend, {255, 0, 255}},
    {"colorDodge", channelBase, channelBlend, {255, 128, 255}},
    {"colorBurn", channelBase, channelBlend, {0, 0, 255}},
    {"linearBurn", channelBase, channelBlend, {0, 0, 102}},
    {"exclusion", channelBase, channelBlend, {173, 143, 153}},
    // Edge values named for the modes.
    {"multiply", {255, 0, 128}, {77, 200, 128}, {77, 0, 64}},
    {"screen", {0, 0, 0}, {77, 200, 128}, {77, 200, 128}},
    {"darken", {10, 200, 10}, {200, 10, 10}, {10, 10, 10}},
    {"divide", {90, 0, 255}, {0, 0, 0}, {90, 0, 255}},
    {"subtract", {10, 100, 0}, {20, 200, 0}, {0, 0, 0}},
    {"add", {200, 0, 0}, {100, 0, 0}, {255, 0, 0}},
    // hue of the blend colour with saturation and brightness of the base:
    // blue's hue 240 at (100, 100) is blue; green's hue 120 at (50, 78) is (99, 199, 99).
    {"hue", {255, 0, 0}, {0, 0, 255}, {0, 0, 255}},
    {"hue", {200, 100, 100}, {0, 255, 0}, {99, 199, 99}},
    // saturation 100 of red onto hue 0, brightness 78 of (200, 100, 100).
    {"saturation", {200, 100, 100}, {255, 0, 0}, {199, 0, 0}},
    // grey 128 has brightness 50: red's hue and saturation at HSB brightness 50 give 127.5 -> 128.
    {"luminance", {255, 0, 0}, {128, 128, 128}, {128, 0, 0}},
    // colour: red's HSL hue and saturation with the lightness of the base's perceived brightness:
    // grey 128 -> lightness 50 (pure red), grey 64 -> lightness 25 (half red).
    {"color", {128, 128, 128}, {255, 0, 0}, {255, 0, 0}},
    {"color", {64, 64, 64}, {255, 0, 0}, {128, 0, 0}},
    {"color", {255, 255, 255}, {0, 0, 255}, {255, 255, 255}},
};

TEST_F(RegisteredBlendModes, EachModeOnHandComputedPixels)
{
    for (const PixelCase &c : pixelCases) {
        SCOPED_TRACE(c.id);
        const TColorBlend *blend = mode(c.id);
        ASSERT_NE(blend, nullptr);

        int32_t r = c.blend[0], g = c.blend[1], b = c.blend[2];
        blend->getBlendValue(c.base[0], c.base[1], c.base[2], r, g, b);
        EXPECT_EQ((std::array<int32_t, 3>{r, g, b}), c.expected);

        // The packed form gives the same colour, with bits 24-31 zero whatever they were.
        int32_t packed = int32_t(0xAB000000u | uint32_t(c.blend[0] << 16) | uint32_t(c.blend[1] << 8) |
                                 uint32_t(c.blend[2]));
        const int32_t basePacked = int32_t(0xCD000000u | uint32_t(c.base[0] << 16) | uint32_t(c.base[1] << 8) |
                                           uint32_t(c.base[2]));
        blend->getBlendValue(basePacked, packed);
        EXPECT_EQ(uint32_t(packed), uint32_t(c.expected[0] << 16 | c.expected[1] << 8 | c.expected[2]));

        // The row form gives it too and keeps the blend pixel's alpha.
        const uint32_t baseRow[2] = {uint32_t(basePacked), 0xFF000000u};
        uint32_t row[2] = {0x7F000000u | uint32_t(c.blend[0] << 16 | c.blend[1] << 8 | c.blend[2]), 0x12000000u};
        blend->getBlendValues(baseRow, row, 1);
        EXPECT_EQ(row[0], 0x7F000000u | uint32_t(c.expected[0] << 16 | c.expected[1] << 8 | c.expected[2]));
        EXPECT_EQ(row[1], 0x12000000u) << "a pixel past count was touched";
    }
}

// A long row through every mode answers what the per-pixel form answers, pixel by pixel.
TEST_F(RegisteredBlendModes, RowFormAgreesWithThePixelForm)
{
    std::array<uint32_t, 97> base{};
    std::array<uint32_t, 97> blend{};
    for (size_t i = 0; i < base.size(); ++i) {
        base[i] = uint32_t(i * 0x02F3A1u + 0x11000000u * (i & 3));
        blend[i] = uint32_t((i * 0x0719C5u) ^ 0x80A0F0u) | uint32_t(i) << 24;
    }
    for (const auto &entry : colorBlendManager()->blendModes()) {
        SCOPED_TRACE(entry->id().toStdString());
        std::array<uint32_t, 97> row = blend;
        entry->getBlendValues(base.data(), row.data(), int32_t(row.size()));
        for (size_t i = 0; i < row.size(); ++i) {
            int32_t r = (blend[i] >> 16) & 0xFF, g = (blend[i] >> 8) & 0xFF, b = blend[i] & 0xFF;
            entry->getBlendValue((base[i] >> 16) & 0xFF, (base[i] >> 8) & 0xFF, base[i] & 0xFF, r, g, b);
            ASSERT_EQ(row[i], (blend[i] & 0xFF000000u) | uint32_t(r << 16 | g << 8 | b)) << "pixel " << i;
        }
    }
}

TEST(ChannelColorBlendModeTest, TableHoldsTheRoundedClampedFormula)
{
    const TChannelColorBlendMode mode(QStringLiteral("m"), QStringLiteral("Multiply"), QStringLiteral("a * b"));
    EXPECT_TRUE(mode.formulaError().isEmpty());
    EXPECT_EQ(mode.title(), QStringLiteral("Multiply"));
    EXPECT_EQ(mode.formula(), QStringLiteral("a * b"));
    const uint8_t *map = mode.map();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(map[255 * 256 + b], b); // base 255 keeps the blend channel
        EXPECT_EQ(map[0 * 256 + b], 0);   // base 0 gives 0
    }
    EXPECT_EQ(map[128 * 256 + 128], 64); // 64.25
    EXPECT_EQ(map[100 * 256 + 200], 78); // 78.43

    // Base is the row, blend the column: a - b is not symmetric.
    const TChannelColorBlendMode subtract(QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("a - b"));
    EXPECT_EQ(subtract.map()[200 * 256 + 50], 150);
    EXPECT_EQ(subtract.map()[50 * 256 + 200], 0);
    // Values beyond 1 are clamped before scaling.
    const TChannelColorBlendMode twice(QStringLiteral("t"), QStringLiteral("T"), QStringLiteral("2 * a"));
    EXPECT_EQ(twice.map()[200 * 256 + 7], 255);
    EXPECT_EQ(twice.map()[100 * 256 + 7], 200);
}

TEST(ChannelColorBlendModeTest, RefusedFormulaLeavesZerosAndShowsTheErrorInTheTitle)
{
    const TChannelColorBlendMode mode(QStringLiteral("bad"), QStringLiteral("Bad"), QStringLiteral("a + c"));
    EXPECT_FALSE(mode.formulaError().isEmpty());
    EXPECT_EQ(mode.title(), QStringLiteral("Bad-") + mode.formulaError());
    EXPECT_TRUE(mode.formulaError().contains(QStringLiteral("\"c\"")));
    for (int i = 0; i < TChannelColorBlendMode::mapSize; ++i)
        ASSERT_EQ(mode.map()[i], 0) << i;
    // Blending with it gives black; it does not fail.
    int32_t rgb = 0x123456;
    mode.getBlendValue(0x808080, rgb);
    EXPECT_EQ(rgb, 0);
}

TEST(ChannelColorBlendModeTest, FormulaFailingWhileBuiltStopsAtTheFailingEntry)
{
    // 102 / 255 is exactly 0.4, so the division by zero comes at base 102, blend 0. Up to base
    // 76 the formula is 1; from 77 to 101 it is negative and clamps to 0; from the failure on
    // the table stays 0 although the formula would give values above 1 there.
    const TChannelColorBlendMode mode(QStringLiteral("f"), QStringLiteral("Fails"),
                                      QStringLiteral("if(a > 0.3, 1/(a - 0.4), 1)"));
    EXPECT_EQ(mode.formulaError(), QStringLiteral("Division by zero"));
    EXPECT_EQ(mode.title(), QStringLiteral("Fails-Division by zero"));
    EXPECT_EQ(mode.map()[0 * 256 + 0], 255);
    EXPECT_EQ(mode.map()[76 * 256 + 255], 255);
    EXPECT_EQ(mode.map()[77 * 256 + 0], 0);
    EXPECT_EQ(mode.map()[102 * 256 + 0], 0);
    EXPECT_EQ(mode.map()[103 * 256 + 0], 0);
    EXPECT_EQ(mode.map()[255 * 256 + 255], 0);
}

TEST(ChannelColorBlendModeTest, StrayChannelValuesStayInsideTheTable)
{
    const TChannelColorBlendMode mode(QStringLiteral("add"), QStringLiteral("Add"), QStringLiteral("a + b"));
    // Out-of-range inputs are taken by their low byte instead of reading past the table.
    int32_t r = 256 + 10, g = -1, b = 5;
    mode.getBlendValue(1000, 20, -256, r, g, b);
    // red: 232 + 10; green: 20 + 255 clamped; blue: 0 + 5.
    EXPECT_EQ(r, 242);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 5);
}

TEST(ColorBlendManagerTest, KeepsTheIdMapInStepWithTheList)
{
    TColorBlendManager manager;
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("hue")), nullptr);

    TColorBlend *hue =
        manager.blendModes().add(std::make_unique<THueBlendMode>(QStringLiteral("hue"), QStringLiteral("Hue")));
    TColorBlend *luminance = manager.blendModes().add(
        std::make_unique<TLuminanceBlendMode>(QStringLiteral("luminance"), QStringLiteral("L")));
    EXPECT_EQ(manager.blendModes().count(), 2);
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("hue")), hue);
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("luminance")), luminance);
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("Hue")), nullptr); // ids match exactly
    EXPECT_EQ(manager.getTrueColorBlendMode(QString()), nullptr);

    // A second mode of the same id takes over the id.
    TColorBlend *otherHue =
        manager.blendModes().add(std::make_unique<TSaturationBlendMode>(QStringLiteral("hue"), QStringLiteral("H2")));
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("hue")), otherHue);

    // Removing takes the id out of the map.
    manager.blendModes().remove(manager.blendModes().indexOf(luminance));
    EXPECT_EQ(manager.getTrueColorBlendMode(QStringLiteral("luminance")), nullptr);
    EXPECT_EQ(manager.blendModes().count(), 2);
    EXPECT_EQ(manager.blendModes().items(0), hue);
    EXPECT_EQ(manager.blendModes().items(2), nullptr);
    manager.blendModes().remove(7); // outside the list: nothing
    EXPECT_EQ(manager.blendModes().count(), 2);
}

TEST(ColorBlendManagerTest, GlobalManagerComesAndGoes)
{
    EXPECT_EQ(colorBlendManager(), nullptr);
    auto manager = std::make_unique<TColorBlendManager>();
    TColorBlendManager *raw = manager.get();
    setColorBlendManager(std::move(manager));
    EXPECT_EQ(colorBlendManager(), raw);
    setColorBlendManager(nullptr);
    EXPECT_EQ(colorBlendManager(), nullptr);
}

} // namespace
