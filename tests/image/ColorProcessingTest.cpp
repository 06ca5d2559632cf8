/*
 * Checks the TColorProcessing conversions, distances and colour-set builders, together with
 * TCieLabCache, against fixed expected values. Many tests hold a local table of inputs and
 * answers, loop over it and stream the input into the failure message so that a failing row can be
 * found. The fixture gives each test its own global L*a*b* cache, which is the one piece of state
 * shared with the code under test. Entry counts and planted values in the cache tests therefore
 * depend only on the calls made inside that test. Exact comparisons pin down rounding, truncation
 * and clamping, so a change in any of these shows up as a difference of one.
 */
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "image/ColorProcessing.h"

namespace {

// Every test gets a fresh global L*a*b* cache and leaves none behind.
class ColorProcessingTest : public ::testing::Test {
protected:
    // Runs before each test body, so a count such as valueCount() == 1 starts from an empty cache
    // whatever ran earlier.
    void SetUp() override { initializeCieLabCache(); }
    // Also runs after ConversionsWorkWithoutAGlobalCache, which has already finalized the cache
    // itself, so a second finalizeCieLabCache() in a row has to be harmless.
    void TearDown() override { finalizeCieLabCache(); }
};

// An aggregate without constructors, so the case tables can nest it as {r, g, b}. The channels are
// int32_t to match the output parameters of the conversions.
struct TRgb {
    int32_t r, g, b;
};

// --- HSB ------------------------------------------------------------------------------------

TEST_F(ColorProcessingTest, HSB2RGBCoversSextantsGreyAndOutOfRangeHue)
{
    // Hue is in degrees, saturation and brightness in percent. For {120, 50, 50} the strongest
    // channel is 0.5 * 255 = 127.5, giving 128, and the weakest is 0.5 * (1 - 0.5) * 255 = 63.75,
    // giving 64.
    struct TCase {
        int32_t h, s, v;
        TRgb expected;
    } cases[] = {
        {0, 100, 100, {255, 0, 0}},
        {360, 100, 100, {0, 0, 0}},     // sextant 6 does not exist
        {30, 100, 100, {255, 128, 0}},  // t = 0.5 -> 127.5 rounds up
        {120, 50, 50, {64, 128, 64}},   // 63.75 and 127.5
        {300, 100, 100, {255, 0, 255}}, // sextant 5
        {200, 0, 40, {102, 102, 102}},  // no saturation: the grey of the brightness
        {77, 0, 100, {255, 255, 255}},
    };
    for (const TCase &c : cases) {
        // Left uninitialized on purpose of the check: the conversion must write all three outputs,
        // even for hue 360, where black is expected.
        int32_t r, g, b;
        TColorProcessing::HSB2RGB(c.h, c.s, c.v, r, g, b);
        EXPECT_EQ(r, c.expected.r) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(g, c.expected.g) << c.h << "," << c.s << "," << c.v;
        EXPECT_EQ(b, c.expected.b) << c.h << "," << c.s << "," << c.v;
    }
}

TEST_F(ColorProcessingTest, RGB2HSBRoundsHueAndFloorsSaturationAndBrightness)
{
    // Worked row {200, 100, 150}: red is the maximum and the spread is 100, so hue is 60 * (100 -
    // 150) / 100 = -30, wrapped to 330. Brightness is 200 * 100 / 255 = 78.4, cut to 78.
    struct TCase {
        TRgb rgb;
        int32_t h, s, v;
    } cases[] = {
        {{255, 255, 255}, 0, 0, 100},
        {{0, 0, 0}, 0, 0, 0},
        {{255, 128, 0}, 30, 100, 100},   // 30.12 degrees
        {{10, 20, 200}, 237, 95, 78},    // blue maximum: 236.84; 200 * 100 div 255 = 78
        {{255, 0, 128}, 330, 100, 100},  // negative sector wraps: 329.88
        {{255, 0, 1}, 0, 100, 100},      // 359.76 rounds to 360, taken modulo 360
        {{200, 100, 150}, 330, 50, 78},  // saturation floor(100 * 100 / 200)
    };
    for (const TCase &c : cases) {
        int32_t h, s, v;
        TColorProcessing::RGB2HSB(c.rgb.r, c.rgb.g, c.rgb.b, h, s, v);
        EXPECT_EQ(h, c.h) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(s, c.s) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(v, c.v) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
    // Black has a maximum of 0, which would be the divisor of the saturation, so it needs its own
    // answer of 0.
    EXPECT_EQ(TColorProcessing::getSaturation(0, 0, 0), 0);
    // The spread is 3 - 1 = 2, and 2 * 100 / 3 is cut to 66, where rounding would give 67.
    EXPECT_EQ(TColorProcessing::getSaturation(3, 2, 1), 66); // floor(66.67)
}

// --- HSL ------------------------------------------------------------------------------------

TEST_F(ColorProcessingTest, HSL2RGBMatchesHandComputedValues)
{
    // Worked row {210, 50, 60}: the strongest channel is 0.6 + 0.5 - 0.6 * 0.5 = 0.8, or 204, and
    // the weakest is 2 * 0.6 - 0.8 = 0.4, or 102. Hue 210 lies halfway between 180 and 240, so
    // green lands midway at 153.
    struct TCase {
        int32_t h, s, l;
        TRgb expected;
    } cases[] = {
        {0, 100, 50, {255, 0, 0}},
        {120, 100, 25, {0, 128, 0}},
        {210, 50, 60, {102, 153, 204}},
        {0, 0, 50, {128, 128, 128}},
        {90, 100, 50, {128, 255, 0}},
        {270, 100, 50, {128, 0, 255}},
    };
    for (const TCase &c : cases) {
        int32_t r, g, b;
        TColorProcessing::HSL2RGB(c.h, c.s, c.l, r, g, b);
        EXPECT_EQ(r, c.expected.r) << c.h << "," << c.s << "," << c.l;
        EXPECT_EQ(g, c.expected.g) << c.h << "," << c.s << "," << c.l;
        EXPECT_EQ(b, c.expected.b) << c.h << "," << c.s << "," << c.l;
    }
    // The packed variant must agree with the table row for the same input: 102, 153, 204 is 66,
    // 99, CC in hexadecimal.
    EXPECT_EQ(TColorProcessing::HSLToColorRGB(210, 50, 60), 0x6699CC);
}

// Unlike RGB2HSB, which answers 0 for (255, 0, 1), this conversion answers 360. Code that feeds
// the hue onward has to accept 360 as well as 0.
TEST_F(ColorProcessingTest, RGB2HSLRoundsAndCanAnswerHue360)
{
    // Worked row {200, 81, 80}: the spread is 120, so hue is 60 * 1 / 120 = 0.5, rounded to 1.
    // Lightness is 280 / 510 = 54.9 percent, giving 55, and saturation is 120 / (510 - 280) = 52.2
    // percent, giving 52.
    struct TCase {
        TRgb rgb;
        int32_t h, s, l;
    } cases[] = {
        {{102, 153, 204}, 210, 50, 60},
        {{255, 0, 0}, 0, 100, 50},
        {{255, 0, 1}, 360, 100, 50}, // hue just below 1 turn rounds to 360
        {{128, 128, 128}, 0, 0, 50},
        {{255, 255, 255}, 0, 0, 100},
        {{0, 128, 0}, 120, 100, 25},
        {{200, 81, 80}, 1, 52, 55}, // hue exactly 0.5 degrees rounds away from zero
    };
    for (const TCase &c : cases) {
        int32_t h, s, l;
        TColorProcessing::RGB2HSL(c.rgb.r, c.rgb.g, c.rgb.b, h, s, l);
        EXPECT_EQ(h, c.h) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(s, c.s) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(l, c.l) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
}

// --- CIE L*a*b* and L*C*h -------------------------------------------------------------------

TEST_F(ColorProcessingTest, RGB2CIELABGivesTwoDecimalD65Values)
{
    // EXPECT_FLOAT_EQ tolerates only 4 units in the last place, so the conversion itself must
    // round to two decimals. White keeps a small residue in a and b, which is why its L*C*h hue is
    // not 0 in CIELChConversions.
    struct TCase {
        TRgb rgb;
        float l, a, b;
    } cases[] = {
        {{255, 255, 255}, 100.0f, 0.01f, -0.01f},
        {{255, 0, 0}, 53.23f, 80.11f, 67.22f},
        {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
    };
    for (const TCase &c : cases) {
        float l, a, b;
        TColorProcessing::RGB2CIELAB(c.rgb.r, c.rgb.g, c.rgb.b, l, a, b);
        EXPECT_FLOAT_EQ(l, c.l);
        EXPECT_FLOAT_EQ(a, c.a);
        EXPECT_FLOAT_EQ(b, c.b);
    }
    // The corners of the sRGB gamut that bound a and b.
    float l, a, b;
    // Green gives the lowest a and blue the lowest b, while yellow gives the highest b and magenta
    // the highest a. Only the component at its extreme is checked.
    TColorProcessing::RGB2CIELAB(0, 255, 0, l, a, b);
    EXPECT_FLOAT_EQ(a, -86.18f);
    TColorProcessing::RGB2CIELAB(0, 0, 255, l, a, b);
    EXPECT_FLOAT_EQ(b, -107.86f);
    TColorProcessing::RGB2CIELAB(255, 255, 0, l, a, b);
    EXPECT_FLOAT_EQ(b, 94.48f);
    TColorProcessing::RGB2CIELAB(255, 0, 255, l, a, b);
    EXPECT_FLOAT_EQ(a, 98.25f);
}

TEST_F(ColorProcessingTest, RGB2CIELABIsAnsweredFromTheCache)
{
    float l1, a1, b1, l2, a2, b2;
    TColorProcessing::RGB2CIELAB(255, 0, 0, l1, a1, b1);
    // The first conversion must have stored its result. ASSERT stops here otherwise, since the
    // comparison below would then say nothing about the cache.
    ASSERT_EQ(cieLabCache()->valueCount(), 1);
    TColorProcessing::RGB2CIELAB(255, 0, 0, l2, a2, b2);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(b1, b2);

    // A value planted in the cache is what the conversion answers: it really asks the cache.
    cieLabCache()->setCieLABValue(1, 2, 3, 11.0f, 22.0f, 33.0f);
    // A colour this dark would compute to an L below 1, so an answer of 11 can only come from the
    // planted entry.
    TColorProcessing::RGB2CIELAB(1, 2, 3, l1, a1, b1);
    EXPECT_EQ(l1, 11.0f);
    EXPECT_EQ(a1, 22.0f);
    EXPECT_EQ(b1, 33.0f);
}

TEST_F(ColorProcessingTest, ConversionsWorkWithoutAGlobalCache)
{
    // Removes the cache that SetUp created. From here on cieLabCache() must not be used in this
    // test, and the conversion and the distance have to work out their values without it.
    finalizeCieLabCache();
    float l, a, b;
    TColorProcessing::RGB2CIELAB(255, 0, 0, l, a, b);
    EXPECT_FLOAT_EQ(l, 53.23f);
    EXPECT_NEAR(TColorProcessing::getPerceivedDistance(255, 0, 0, 255, 0, 0), 0.0, 1e-12);
}

TEST_F(ColorProcessingTest, CIELAB2RGBRoundsAndClamps)
{
    // For L = 50, the linear value 0.18419 goes through the sRGB curve as 1.055 * 0.18419^(1 /
    // 2.4) - 0.055 = 0.466, and 0.466 * 255 rounds to 119. The last row feeds back the rounded
    // values of pure red and must return exactly that red.
    struct TCase {
        float l, a, b;
        TRgb expected;
    } cases[] = {
        {100.0f, 0.0f, 0.0f, {255, 255, 255}}, // slightly above 1 before the clamp
        {50.0f, 0.0f, 0.0f, {119, 119, 119}},  // Y = (66 / 116)^3 = 0.18419
        {0.0f, 0.0f, 0.0f, {0, 0, 0}},
        {53.23f, 80.11f, 67.22f, {255, 0, 0}},
    };
    for (const TCase &c : cases) {
        int32_t r, g, b;
        TColorProcessing::CIELAB2RGB(c.l, c.a, c.b, r, g, b);
        EXPECT_EQ(r, c.expected.r) << c.l << "," << c.a << "," << c.b;
        EXPECT_EQ(g, c.expected.g) << c.l << "," << c.a << "," << c.b;
        EXPECT_EQ(b, c.expected.b) << c.l << "," << c.a << "," << c.b;
    }
}

TEST_F(ColorProcessingTest, CIELChConversions)
{
    // For red, C = sqrt(80.11^2 + 67.22^2) = 104.58. White has a chroma of about 0.014, which
    // rounds to 0, but its hue still comes from the unrounded signs: a positive and b negative at
    // equal size is -45 degrees, or 315. The row with a = 0.00 shows that the hue must not depend
    // on dividing b by a.
    struct TCase {
        TRgb rgb;
        int32_t l, c, h;
    } cases[] = {
        {{255, 0, 0}, 53, 105, 40},    // C = 104.58, h = 40.0
        {{255, 255, 255}, 100, 0, 315}, // a = 0.01, b = -0.01: still a hue
        {{0, 0, 0}, 0, 0, 0},           // a = b = 0: hue 0
        {{113, 93, 15}, 40, 43, 90},    // a rounds to 0.00, b > 0
    };
    for (const TCase &c : cases) {
        int32_t l, ch, h;
        TColorProcessing::RGB2CIELCh(c.rgb.r, c.rgb.g, c.rgb.b, l, ch, h);
        EXPECT_EQ(l, c.l) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(ch, c.c) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
        EXPECT_EQ(h, c.h) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    }
    // Whole-number L, C and h are enough to get pure red back, because channels beyond the range
    // are clamped.
    EXPECT_EQ(TColorProcessing::CIELCh2ColorRGB(53, 105, 40), 0xFF0000);
    // With chroma 0 the hue has no effect, so the result is the grey of L = 50: 119, or 0x77, as
    // in CIELAB2RGBRoundsAndClamps.
    EXPECT_EQ(TColorProcessing::CIELCh2ColorRGB(50, 0, 123), 0x777777);
    // b = 102 sin 96 = 101.4 is held at the gamut's 94.48
    int32_t r, g, b;
    TColorProcessing::CIELCh2RGB(97, 96, 102, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 254);
    EXPECT_EQ(b, 8);
}

TEST_F(ColorProcessingTest, GenericConversionsDispatchOnTheColorSpace)
{
    // The outputs are floats for each color space. HSB and L*C*h deliver the whole numbers of
    // their integer conversions, such as 237 and 105, while L*a*b* keeps its decimals, such as
    // 80.11.
    float x1, x2, x3;
    TColorProcessing::RGB2XXX(10, 20, 200, x1, x2, x3, csRGB);
    EXPECT_EQ(x1, 10.0f);
    EXPECT_EQ(x3, 200.0f);
    TColorProcessing::RGB2XXX(10, 20, 200, x1, x2, x3, csHSB);
    EXPECT_EQ(x1, 237.0f);
    EXPECT_EQ(x2, 95.0f);
    EXPECT_EQ(x3, 78.0f);
    TColorProcessing::RGB2XXX(102, 153, 204, x1, x2, x3, csHSL);
    EXPECT_EQ(x1, 210.0f);
    TColorProcessing::RGB2XXX(255, 0, 0, x1, x2, x3, csCIELab);
    EXPECT_FLOAT_EQ(x2, 80.11f);
    TColorProcessing::RGB2XXX(255, 0, 0, x1, x2, x3, csCIELCh);
    EXPECT_EQ(x2, 105.0f);

    int32_t r, g, b;
    TColorProcessing::XXX2RGB(9.5f, 20.4f, 199.5f, r, g, b, csRGB); // rounded half away from zero
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 200);
    // The hue is rounded before the integer conversion. Cutting 119.6 to 119 would leave a red of
    // 255 / 60 = 4.25, giving 4 instead of 0.
    TColorProcessing::XXX2RGB(119.6f, 100.0f, 100.0f, r, g, b, csHSB); // hue 120
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    TColorProcessing::XXX2RGB(50.0f, 0.0f, 0.0f, r, g, b, csCIELab);
    EXPECT_EQ(r, 119);
}

TEST_F(ColorProcessingTest, HueCircleConversionInterpolatesTheTables)
{
    // RGB hue 60 maps to RYB hue 120, and 360 is taken as 0. The two directions are not exact
    // inverses: 345 maps to 352, but 352 maps back to 343.
    struct TCase {
        int32_t hue, ryb;
    } toRyb[] = {{0, 0}, {60, 120}, {7, 12}, {345, 352}, {352, 356}, {359, 359}, {360, 0}};
    for (const TCase &c : toRyb)
        EXPECT_EQ(TColorProcessing::RGBHueToRYBHue(c.hue), c.ryb) << c.hue;
    // The pair 180 to 138 is the one behind the painters' opposite of red in
    // HarmoniesFollowTheOffsetsInOrder, so a change here moves that expected colour too.
    struct TCase2 {
        int32_t ryb, hue;
    } toRgb[] = {{120, 60}, {180, 138}, {240, 204}, {355, 350}, {352, 343}};
    for (const TCase2 &c : toRgb)
        EXPECT_EQ(TColorProcessing::RYBHueToRGBHue(c.ryb), c.hue) << c.ryb;
}

// --- packing and texts ---------------------------------------------------------------------

TEST_F(ColorProcessingTest, PackingAndByteOrder)
{
    // Without the mask, the extra bit of 0x101 would land above the 24 colour bits and give
    // 0x01010203.
    EXPECT_EQ(TColorProcessing::RGBToColorRGB(0x101, 2, 3), 0x010203); // channels masked
    EXPECT_EQ(TColorProcessing::RGBToColorBGR(1, 2, 3), 0x030201);
    // Only the lowest and the third byte change places. The top byte 0x11 and the green byte 0x33
    // stay, so the same swap undoes itself in the next check.
    EXPECT_EQ(TColorProcessing::RGBToBGR(0x11223344u), 0x11443322u);
    EXPECT_EQ(TColorProcessing::BGRToRGB(0x11443322u), 0x11223344u);
    int32_t r, g, b;
    TColorProcessing::colorRGBToRGB(0xFF8001, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 1);
    // The same word as above, now read with red in the low byte, so red and blue trade values.
    TColorProcessing::colorBGRToRGB(0xFF8001, r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(b, 255);

    TRGBEntry entry;
    // The word is read as RRGGBB, and the getter and the packing overload must both rebuild it
    // unchanged.
    entry.setColorRGB(0x123456);
    EXPECT_EQ(entry.red, 0x12);
    EXPECT_EQ(entry.blue, 0x56);
    EXPECT_EQ(entry.getColorRGB(), 0x123456);
    EXPECT_EQ(TColorProcessing::RGBToColorRGB(entry), 0x123456);
}

TEST_F(ColorProcessingTest, HexAndDetailsTexts)
{
    // Each channel takes two uppercase digits. Without the leading zeros, 1, 2, 3 would shrink to
    // an ambiguous "123".
    EXPECT_EQ(TColorProcessing::getHexColor(1, 2, 3), QStringLiteral("010203"));
    EXPECT_EQ(TColorProcessing::getHexColor(255, 171, 0), QStringLiteral("FFAB00"));
    // An index of 0 is still printed, and only the negative one drops the "#" part. The leading
    // space before the hex digits remains in that case.
    EXPECT_EQ(TColorProcessing::getColorDetailsText(0xFF8000, 12), QStringLiteral("#12  FF8000 255,128,0"));
    EXPECT_EQ(TColorProcessing::getColorDetailsText(0xFF8000, 0), QStringLiteral("#0  FF8000 255,128,0"));
    EXPECT_EQ(TColorProcessing::getColorDetailsText(0xFF8000, -1), QStringLiteral(" FF8000 255,128,0"));
}

// --- channel bit depth ---------------------------------------------------------------------

TEST_F(ColorProcessingTest, RebitReducesToLevelsAndStretchesBack)
{
    // A channel keeps its top bits and is then stretched so that the highest level becomes 255.
    // With 2 bits the mask is 192: 100 keeps 64, and 64 * 255 / 192 = 85. A count of 0 must be
    // handled apart, because its mask of 0 would also be the divisor.
    struct TCase {
        int32_t value, bits, expected;
    } cases[] = {
        {100, 2, 85}, {191, 2, 170}, {200, 2, 255}, {63, 2, 0},
        {127, 1, 0}, {128, 1, 255},
        {37, 8, 37}, {37, 0, 37},
        {37, 9, 37},   // no mask beyond 8 bits: unchanged
        {255, 3, 255},
        {100, 3, 109}, // 100 and 224 = 96; 96 * 255 div 224 = 109
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TColorProcessing::rebit(c.value, c.bits), c.expected) << c.value << " @" << c.bits;

    int32_t r, g, b;
    // The three bit counts come first, then the three channel values. Green keeps 200 and 128 =
    // 128, which stretches to 255, and 8 bits leave blue at 77.
    TColorProcessing::rebit(2, 1, 8, 100, 200, 77, r, g, b);
    EXPECT_EQ(r, 85);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 77);

    TChannelBitDepthSettings bits;
    TRGBEntry entry{100, 100, 100};
    EXPECT_TRUE(TColorProcessing::rebit(bits, entry).equals(entry)); // default settings: a plain copy
    // Only green is reduced, so red has to stay at 100 next to it.
    bits.greenBits = 2;
    const TRGBEntry reduced = TColorProcessing::rebit(bits, entry);
    EXPECT_EQ(reduced.red, 100);
    EXPECT_EQ(reduced.green, 85);
}

TEST_F(ColorProcessingTest, RebitTableChannelsKeepsPadderAndSurvivesZeroBits)
{
    // Value-initialized, so the entries not set here are zero. Entry 5 gets a nonzero padder to
    // show that the in-place change touches only the colour channels.
    TRGBTable8 table{};
    table[5] = TRGBTableEntry{100, 191, 200, 42};
    TColorProcessing::rebitTableChannels(&table, 2, 2, 0);
    EXPECT_EQ(table[5].red, 85);
    EXPECT_EQ(table[5].green, 170);
    EXPECT_EQ(table[5].blue, 200); // a count of 0 leaves the channel as it is
    EXPECT_EQ(table[5].padder, 42);

    TChannelBitDepthSettings bits;
    bits.redBits = 1;
    // This second pass works on the values already reduced: red 85 is below 128 and falls to 0
    // with one bit. Green keeps its 170 because its bit count is still the default.
    TColorProcessing::rebitTableChannels(&table, bits);
    EXPECT_EQ(table[5].red, 0);
    EXPECT_EQ(table[5].green, 170);
}

TEST_F(ColorProcessingTest, ChannelBitStepSize)
{
    // The step is the distance between neighbouring levels, 2^(8 - bits): 3 bits give 2^5 = 32,
    // and 8 bits give 1.
    EXPECT_EQ(TColorProcessing::getChannelBitStepSize(3), 32);
    EXPECT_EQ(TColorProcessing::getChannelBitStepSize(1), 128);
    EXPECT_EQ(TColorProcessing::getChannelBitStepSize(8), 1);
}

// --- distances -----------------------------------------------------------------------------

// Reference pairs of Sharma, Wu and Dalal (2005), "The CIEDE2000 color-difference formula:
// implementation notes, supplementary test data and mathematical observations".
TEST_F(ColorProcessingTest, DeltaE2000MatchesPublishedTestPairs)
{
    // The expected distances have four decimals, so the tolerance of 5e-5 is half a unit of the
    // last one. The rows reach delicate parts of the formula: strong blues with a hue near 270,
    // where the rotation term counts, a neutral colour whose hue is undefined, and both very small
    // and very large differences.
    struct TPair {
        float l1, a1, b1, l2, a2, b2;
        double expected;
    } pairs[] = {
        {50.0000f, 2.6772f, -79.7751f, 50.0000f, 0.0000f, -82.7485f, 2.0425},
        {50.0000f, 3.1571f, -77.2803f, 50.0000f, 0.0000f, -82.7485f, 2.8615},
        {50.0000f, -1.3802f, -84.2814f, 50.0000f, 0.0000f, -82.7485f, 1.0000},
        {50.0000f, 0.0000f, 0.0000f, 50.0000f, -1.0000f, 2.0000f, 2.3669},
        {50.0000f, 2.5000f, 0.0000f, 50.0000f, 0.0000f, -2.5000f, 4.3065},
        {50.0000f, 2.5000f, 0.0000f, 73.0000f, 25.0000f, -18.0000f, 27.1492},
        {50.0000f, 2.5000f, 0.0000f, 56.0000f, -27.0000f, -3.0000f, 31.9030},
        {50.0000f, 2.5000f, 0.0000f, 58.0000f, 24.0000f, 15.0000f, 19.4535},
        {60.2574f, -34.0099f, 36.2677f, 60.4626f, -34.1751f, 39.4387f, 1.2644},
        {35.0831f, -44.1164f, 3.7933f, 35.0232f, -40.0716f, 1.5901f, 1.8645},
        {22.7233f, 20.0904f, -46.6940f, 23.0331f, 14.9730f, -42.5619f, 2.0373},
        {90.8027f, -2.0831f, 1.4410f, 91.1528f, -1.6435f, 0.0447f, 1.4441},
        {6.7747f, -0.2908f, -2.4247f, 5.8714f, -0.0985f, -2.2286f, 0.6377},
        {2.0776f, 0.0795f, -1.1350f, 0.9033f, -0.0636f, -0.5514f, 0.9082},
    };
    for (const TPair &p : pairs) {
        EXPECT_NEAR(TColorProcessing::getDistanceDeltaE2000(p.l1, p.a1, p.b1, p.l2, p.a2, p.b2), p.expected, 5e-5)
            << p.l1 << "," << p.a1 << "," << p.b1 << " / " << p.l2 << "," << p.a2 << "," << p.b2;
        // The formula is symmetric.
        EXPECT_NEAR(TColorProcessing::getDistanceDeltaE2000(p.l2, p.a2, p.b2, p.l1, p.a1, p.b1), p.expected, 5e-5);
    }
    // Identical colours must give exactly 0, with no rounding residue, hence EXPECT_EQ instead of
    // a tolerance.
    EXPECT_EQ(TColorProcessing::getDistanceDeltaE2000(40, 10, -5, 40, 10, -5), 0.0);
}

TEST_F(ColorProcessingTest, DeltaE94WeighsByTheFirstColorsChroma)
{
    // Two greys differ in lightness alone, and that difference counts unweighted.
    EXPECT_NEAR(TColorProcessing::getDistanceDeltaE94(50, 0, 0, 60, 0, 0), 10.0, 1e-9);
    // C1 = 5, C2 = 0: dC = 5 over 1 + 0.045 * 5; dH^2 = 9 + 16 - 25 = 0
    EXPECT_NEAR(TColorProcessing::getDistanceDeltaE94(50, 3, 4, 50, 0, 0), 5.0 / 1.225, 1e-6);
    // Reversed: C1 = 0, so no weighting at all
    EXPECT_NEAR(TColorProcessing::getDistanceDeltaE94(50, 0, 0, 50, 3, 4), 5.0, 1e-6);
    // Same chroma, different hue: dH^2 = 200 over (1 + 0.015 * 10)^2
    EXPECT_NEAR(TColorProcessing::getDistanceDeltaE94(50, 10, 0, 50, 0, 10), 14.142135623730951 / 1.15, 1e-6);
}

TEST_F(ColorProcessingTest, RgbDistances)
{
    // The largest possible distance, 255 * sqrt(3). The next check is sqrt(9 + 16) = 5.
    EXPECT_DOUBLE_EQ(TColorProcessing::getDistanceRGB(0, 0, 0, 255, 255, 255), 441.6729559300637);
    EXPECT_DOUBLE_EQ(TColorProcessing::getDistanceRGB(1, 2, 3, 4, 6, 3), 5.0);
    // The mean of the absolute differences in whole numbers: (10 + 20 + 32) / 3 = 20.67, cut to
    // 20. The swapped call gives the same result because the signs are dropped.
    EXPECT_EQ(TColorProcessing::getSimpleDistanceRGB255(0, 0, 0, 10, 20, 32), 20);
    EXPECT_EQ(TColorProcessing::getSimpleDistanceRGB255(10, 20, 32, 0, 0, 0), 20);
}

TEST_F(ColorProcessingTest, PerceivedDistanceIsCachedPerOrderedPair)
{
    const double d = TColorProcessing::getPerceivedDistance(255, 0, 0, 0, 0, 255);
    // Both colours converted through the cache, the pair stored once.
    EXPECT_EQ(cieLabCache()->valueCount(), 2);
    // One call must leave a single pair behind. The lookups below are made directly on the cache,
    // so they show which key it was stored under.
    EXPECT_EQ(cieLabCache()->distanceCount(), 1);
    double cached = 0;
    ASSERT_TRUE(cieLabCache()->getCieLABDistance(255, 0, 0, 0, 0, 255, cached));
    EXPECT_EQ(cached, d);
    EXPECT_FALSE(cieLabCache()->getCieLABDistance(0, 0, 255, 255, 0, 0, cached)); // the reverse is another key
    // A planted distance is what the next question answers.
    cieLabCache()->setCieLABDistance(1, 1, 1, 2, 2, 2, 77.0);
    EXPECT_EQ(TColorProcessing::getPerceivedDistance(1, 1, 1, 2, 2, 2), 77.0);
}

TEST_F(ColorProcessingTest, CacheMapsAreEmptiedWholeBeyond1000Entries)
{
    // A cache of its own, so filling it leaves the global one of the fixture untouched.
    TCieLabCache cache;
    // Splitting i into a low byte and the rest gives 1001 different keys, from (0, 0, 0) to (232,
    // 3, 0), so no entry replaces another.
    for (int32_t i = 0; i < 1001; ++i)
        cache.setCieLABValue(i & 0xFF, i >> 8, 0, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(cache.valueCount(), 1001);
    float l, a, b;
    EXPECT_TRUE(cache.getCieLABValue(0, 0, 0, l, a, b));
    // Blue is 0 in all the keys above, so this one is new. The size is judged before storing: 1001
    // entries exceed 1000, the map is emptied, and then the new colour goes in alone.
    cache.setCieLABValue(9, 9, 9, 4.0f, 5.0f, 6.0f); // the 1002nd colour
    EXPECT_EQ(cache.valueCount(), 1);
    EXPECT_FALSE(cache.getCieLABValue(0, 0, 0, l, a, b));
    ASSERT_TRUE(cache.getCieLABValue(9, 9, 9, l, a, b));
    EXPECT_EQ(b, 6.0f);
    // Replacing an entry already present does not count as a new one.
    cache.setCieLABValue(9, 9, 9, 7.0f, 8.0f, 9.0f);
    EXPECT_EQ(cache.valueCount(), 1);

    // The distance map has its own count and the same limit. The second colour stays (0, 0, 0),
    // and the first one alone makes the keys differ.
    for (int32_t i = 0; i < 1001; ++i)
        cache.setCieLABDistance(i & 0xFF, i >> 8, 0, 0, 0, 0, i);
    EXPECT_EQ(cache.distanceCount(), 1001);
    cache.setCieLABDistance(9, 9, 9, 0, 0, 0, 1.0);
    EXPECT_EQ(cache.distanceCount(), 1);
}

TEST_F(ColorProcessingTest, NearestColorIndexTakesTheLowestOfEquals)
{
    TRGBTable8 table{};
    EXPECT_EQ(TColorProcessing::nearestColorIndex(&table, 200, 30, 30), 0); // all entries equal
    // Duplicates are set up on purpose: 2 and 3 are both red, while 1 and 4 to 255 are white. An
    // ascending scan that replaced its best match on equality would answer 3 and 255 instead of 2
    // and 1.
    table[1] = TRGBTableEntry{255, 255, 255, 0};
    table[2] = TRGBTableEntry{255, 0, 0, 0};
    table[3] = TRGBTableEntry{255, 0, 0, 0};
    for (int i = 4; i < 256; ++i)
        table[static_cast<size_t>(i)] = TRGBTableEntry{255, 255, 255, 0};
    EXPECT_EQ(TColorProcessing::nearestColorIndex(&table, 250, 10, 10), 2);
    EXPECT_EQ(TColorProcessing::nearestColorIndex(&table, 240, 240, 240), 1);
}

// --- brightness and channel adjustments ----------------------------------------------------

TEST_F(ColorProcessingTest, PerceivedBrightness)
{
    // With the weights 0.2126, 0.7152 and 0.0722, {100, 150, 200} gives 21.26 + 107.28 + 14.44 =
    // 142.98, rounded to 143. The last row gives 10.0128 + 5.4872 = 15.5 and must round up.
    struct TCase {
        TRgb rgb;
        int32_t expected;
    } cases[] = {
        {{255, 255, 255}, 255}, {{255, 0, 0}, 54}, {{0, 255, 0}, 182}, {{0, 0, 255}, 18}, {{100, 150, 200}, 143},
        {{0, 14, 76}, 16}, // exactly 15.5
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TColorProcessing::getPerceivedBrightness(c.rgb.r, c.rgb.g, c.rgb.b), c.expected);
    EXPECT_EQ(TColorProcessing::getPerceivedBrightness(0x0000FFu), 54); // BGR word: red in the low byte
    EXPECT_EQ(TColorProcessing::getPerceivedBrightness(0xFF0000u), 18);

    TRGBTable8 table{};
    table[7] = TRGBTableEntry{100, 150, 200, 9};
    // Changes the table in place: all three channels take the brightness 143 from the case above,
    // and the padder is kept.
    TColorProcessing::makeGray(&table);
    EXPECT_EQ(table[7].red, 143);
    EXPECT_EQ(table[7].green, 143);
    EXPECT_EQ(table[7].blue, 143);
    EXPECT_EQ(table[7].padder, 9);
}

TEST_F(ColorProcessingTest, ContrastAndBrightenChannel)
{
    // Contrast 0 must be a factor of exactly 1. Since results are truncated, a factor slightly
    // below it would already shift some channels by one, so all 256 values are tried.
    for (int32_t c = 0; c <= 255; ++c)
        ASSERT_EQ(TColorProcessing::contrastChannel(c, 0), c);
    // F = 91945 / 40545 = 2.26773
    EXPECT_EQ(TColorProcessing::contrastChannel(200, 100), 255);
    // The distance from the middle value 128 is scaled: (100 - 128) * 2.26773 + 128 = 64.50. For
    // 20 the same sum is negative and is held at 0.
    EXPECT_EQ(TColorProcessing::contrastChannel(100, 100), 64); // 64.50 truncated
    EXPECT_EQ(TColorProcessing::contrastChannel(20, 100), 0);
    // F = 40145 / 91545 = 0.43853
    EXPECT_EQ(TColorProcessing::contrastChannel(100, -100), 115);
    // At the pole the factor is infinite: the result is still a channel value.
    const int32_t pole = TColorProcessing::contrastChannel(200, 259);
    EXPECT_GE(pole, 0);
    EXPECT_LE(pole, 255);

    // Negative percentages take away a share of the channel itself, and positive ones add a share
    // of the room left up to 255. So 100 at 50 percent gains half of 155, and -100 always ends at
    // 0.
    EXPECT_EQ(TColorProcessing::brightenChannel(200, -100), 0);
    EXPECT_EQ(TColorProcessing::brightenChannel(55, 100), 255);
    EXPECT_EQ(TColorProcessing::brightenChannel(100, 50), 177);  // 77.5 truncated
    EXPECT_EQ(TColorProcessing::brightenChannel(101, -33), 68);  // -33.33 truncated toward zero
    EXPECT_EQ(TColorProcessing::getMaxMinDeltaRGB(10, 200, 50), 190);
}

// --- derived colour sets -------------------------------------------------------------------

TEST_F(ColorProcessingTest, HarmoniesFollowTheOffsetsInOrder)
{
    // The source colour comes first, followed by the hues turned by 90, 180 and 270 degrees.
    // Callers can rely on this order, so the whole vector is compared.
    EXPECT_EQ(TColorProcessing::getHarmonies(255, 0, 0, hmRGBHue, htSquare),
              (std::vector<int32_t>{0xFF0000, 0x80FF00, 0x00FFFF, 0x8000FF}));
    EXPECT_EQ(TColorProcessing::getHarmonies(255, 0, 0, hmRGBHue, htOposite),
              (std::vector<int32_t>{0xFF0000, 0x00FFFF}));
    // On the painters' circle the opposite of red is green: RYB 180 is RGB hue 138.
    EXPECT_EQ(TColorProcessing::getHarmonies(255, 0, 0, hmRYBHue, htOposite),
              (std::vector<int32_t>{0xFF0000, 0x00FF4D}));
    // A colour whose HSL hue comes out as 360 still finds its place on the painters' circle.
    EXPECT_EQ(TColorProcessing::getHarmonies(255, 0, 1, hmRYBHue, htOposite).size(), 2u);

    const std::vector<int32_t> lch = TColorProcessing::getHarmonies(255, 0, 0, hmLChHue, htRectangular);
    ASSERT_EQ(lch.size(), 4u);
    EXPECT_EQ(lch[0], 0xFF0000); // L 53, C 105, h 40 comes back as red
    // For the remaining types only the number of colours is checked, with the source colour
    // included.
    EXPECT_EQ(TColorProcessing::getHarmonies(1, 2, 3, hmRGBHue, htAnalogous).size(), 3u);
    EXPECT_EQ(TColorProcessing::getHarmonies(1, 2, 3, hmRGBHue, htTriadic).size(), 3u);
    EXPECT_EQ(TColorProcessing::getHarmonies(1, 2, 3, hmRGBHue, htSplitComplementary).size(), 3u);
}

// A negative entry marks an empty slot, and a run of them is filled in equal steps between the
// colours on both sides. The colour that ends one run also starts the next, and a run without a
// colour after it has nothing to aim at.
TEST_F(ColorProcessingTest, RampFillsRunsOfEmptySlots)
{
    // (0, 30, 90) to (255, 0, 30) over three steps
    EXPECT_EQ(TColorProcessing::ramp({0x001E5A, -1, -1, 0xFF001E}, csRGB),
              (std::vector<int32_t>{0x001E5A, 0x551446, 0xAA0A32, 0xFF001E}));
    // Neighbouring colours with no gap between them pass through unchanged.
    EXPECT_EQ(TColorProcessing::ramp({0x123456, 0x654321}, csRGB), (std::vector<int32_t>{0x123456, 0x654321}));
    // Two runs; trailing empty slots stay empty.
    EXPECT_EQ(TColorProcessing::ramp({0x000000, -1, 0x643214, -1, 0x643216, -1, -1}, csRGB),
              (std::vector<int32_t>{0x000000, 0x32190A, 0x643214, 0x643215, 0x643216, -1, -1}));
    // Index 0 counts as a colour even when negative (-1 reads as white).
    EXPECT_EQ(TColorProcessing::ramp({-1, -1, 0x000000}, csRGB), (std::vector<int32_t>{-1, 0x808080, 0x000000}));
    // Hue is interpolated as a plain number: red to blue through green.
    EXPECT_EQ(TColorProcessing::ramp({0xFF0000, -1, 0x0000FF}, csHSB),
              (std::vector<int32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    // Red is hue 0 and blue is hue 240, so the middle is 120. The shorter way round the circle
    // would pass hue 300 and give magenta instead.
    EXPECT_EQ(TColorProcessing::ramp({0xFF0000, -1, 0x0000FF}, csHSL),
              (std::vector<int32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    EXPECT_TRUE(TColorProcessing::ramp({}, csRGB).empty());
    // A single entry sits at index 0 and has no end colour, so it comes back as it was.
    EXPECT_EQ(TColorProcessing::ramp({-1}, csRGB), (std::vector<int32_t>{-1}));
}

TEST_F(ColorProcessingTest, MixClampsTheOpacity)
{
    // The opacity is the share of the second colour: 1 gives c2 and 0 gives c1. Without the clamp,
    // 1.5 would ask for a red of 382, which does not fit a channel.
    const TRGBEntry c1{0, 0, 0};
    const TRGBEntry c2{255, 100, 3};
    EXPECT_TRUE(TColorProcessing::mix(c1, c2, 1.5f).equals(c2));
    EXPECT_TRUE(TColorProcessing::mix(c1, c2, -1.0f).equals(c1));
    const TRGBEntry half = TColorProcessing::mix(c1, c2, 0.5f);
    EXPECT_EQ(half.red, 128); // 127.5 rounded away from zero
    EXPECT_EQ(half.green, 50);
    EXPECT_EQ(half.blue, 2); // 1.5
}

} // namespace
