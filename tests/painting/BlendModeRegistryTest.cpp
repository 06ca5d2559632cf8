/*
 * Checks the set of blend modes from registration to teardown: ids, order and classes, titles,
 * channel results at edge values, and what a second registration leaves behind. The modes live in
 * one shared manager reached through colorBlendManager(), which exists only between
 * registerBlendModes() and finalizeBlendModes(). The fixture makes that pair of calls around its
 * tests, and its helpers look modes up by id. The lifetime test stays outside the fixture because
 * it has to start with no manager at all.
 */
#include "painting/BlendModeRegistry.h"

#include "core/TextTable.h"
#include "image/ColorBlend.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

class BlendModeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { registerBlendModes(); }
    void TearDown() override { finalizeBlendModes(); }

    static TColorBlend *mode(const char *id)
    {
        // An id that is not registered gives null here, as the check on "normal" shows, and
        // blendChannel dereferences the result untested, so it must be given registered ids.
        return colorBlendManager()->getTrueColorBlendMode(QString::fromLatin1(id));
    }

    // Channel results of one mode for base channel a and blend channel b (all three channels).
    static int32_t blendChannel(const char *id, int32_t a, int32_t b)
    {
        // The last three arguments work both ways: they carry the blend colour in and the result
        // out, so they are loaded with b before the call.
        int32_t r = b, g = b, bl = b;
        mode(id)->getBlendValue(a, a, a, r, g, bl);
        EXPECT_EQ(r, g);
        EXPECT_EQ(g, bl);
        return r;
    }
};

TEST_F(BlendModeRegistryTest, RegistersTheModesInListOrderWithTheirClasses)
{
    const char *channelIds[] = {"add",        "subtract",   "subtractAndHalf", "difference", "average",
                                "multiply",   "divide",     "darken",          "brighten",   "hardLight",
                                "softLight",  "vividLight", "linearLight",     "pinLight",   "screen",
                                "overlay",    "hardMix",    "colorDodge",      "colorBurn",  "linearBurn",
                                "exclusion"};
    const TColorBlendList &modes = colorBlendManager()->blendModes();
    // The 21 ids above plus the four modes checked by hand at positions 21 to 24. A new mode
    // changes this count, the one in the lifetime test and perhaps the positions.
    ASSERT_EQ(modes.count(), 25);
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(channelIds[i]);
        EXPECT_EQ(modes.items(i)->id(), QString::fromLatin1(channelIds[i]));
        const auto *channelMode = dynamic_cast<const TChannelColorBlendMode *>(modes.items(i));
        // A failed ASSERT leaves the test body, which keeps the dereference below from meeting a
        // null pointer.
        ASSERT_NE(channelMode, nullptr);
        // Every built-in formula is accepted whole: no error in the title.
        EXPECT_TRUE(channelMode->formulaError().isEmpty()) << channelMode->formulaError().toStdString();
        EXPECT_EQ(mode(channelIds[i]), modes.items(i));
    }
    EXPECT_EQ(modes.items(21)->id(), QStringLiteral("hue"));
    EXPECT_NE(dynamic_cast<const THueBlendMode *>(modes.items(21)), nullptr);
    EXPECT_EQ(modes.items(22)->id(), QStringLiteral("saturation"));
    EXPECT_NE(dynamic_cast<const TSaturationBlendMode *>(modes.items(22)), nullptr);
    EXPECT_EQ(modes.items(23)->id(), QStringLiteral("color"));
    EXPECT_NE(dynamic_cast<const TColorBlendMode *>(modes.items(23)), nullptr);
    EXPECT_EQ(modes.items(24)->id(), QStringLiteral("luminance"));
    EXPECT_NE(dynamic_cast<const TLuminanceBlendMode *>(modes.items(24)), nullptr);

    EXPECT_EQ(mode("normal"), nullptr);
}

TEST_F(BlendModeRegistryTest, TitlesComeFromTheTextTable)
{
    EXPECT_EQ(mode("add")->title(), QStringLiteral("Add"));
    EXPECT_EQ(mode("colorDodge")->title(), QStringLiteral("Colour Dodge"));
    EXPECT_EQ(mode("color")->title(), QStringLiteral("Colour"));
    for (const auto &entry : colorBlendManager()->blendModes()) {
        SCOPED_TRACE(entry->id().toStdString());
        EXPECT_NE(entry->title(), missingTextValue);
        EXPECT_FALSE(entry->title().isEmpty());
    }
}

struct ChannelEdgeCase {
    const char *id;
    int32_t base;
    int32_t blend;
    int32_t expected;
};

// The two hardMix rows sit on either side of the switch: 128 + 128 = 256 gives 255, while 127 +
// 127 = 254 gives 0.
const ChannelEdgeCase channelEdgeCases[] = {
    {"add", 200, 100, 255},        // clamped at 1
    {"subtract", 100, 200, 0},     // clamped at 0
    {"divide", 90, 0, 90},         // the if branch keeps the base
    {"divide", 51, 102, 128},      // 0.2 / 0.4 = 0.5 -> 127.5 -> 128
    {"multiply", 255, 128, 128},
    {"multiply", 128, 128, 64},    // 64.25
    {"colorDodge", 255, 255, 255}, // 1 / 0.000001 clamped
    {"colorBurn", 0, 0, 0},        // 1 - 1 / 0.000001 clamped
    {"hardMix", 128, 128, 255},
    {"hardMix", 127, 127, 0},
};

TEST_F(BlendModeRegistryTest, ChannelModesAtTheirEdges)
{
    for (const ChannelEdgeCase &c : channelEdgeCases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.base) + " " + std::to_string(c.blend));
        EXPECT_EQ(blendChannel(c.id, c.base, c.blend), c.expected);
    }
}

TEST(BlendModeRegistryLifetimeTest, FinalizeFreesAndRegisteringAgainStartsFresh)
{
    // Holds only if earlier tests in the same process have released their modes, which the fixture
    // does in TearDown.
    EXPECT_EQ(colorBlendManager(), nullptr);
    finalizeBlendModes(); // nothing registered: nothing happens
    registerBlendModes();
    ASSERT_NE(colorBlendManager(), nullptr);
    // Registering twice without finalizing must still leave 25 modes, not 50.
    registerBlendModes();
    ASSERT_NE(colorBlendManager(), nullptr);
    EXPECT_EQ(colorBlendManager()->blendModes().count(), 25);
    finalizeBlendModes();
    EXPECT_EQ(colorBlendManager(), nullptr);
}

} // namespace
