/*
 * The colour pads are driven as a window would drive them, by pointer positions, slider positions
 * and selected colours, and then their marker, colour and rendered pictures are read back. The
 * square pad shows saturation across and brightness down for the slider's hue. The wheels have a
 * disc, a gap and a ring around it, and a drag keeps acting on the part where it began. Pictures
 * are refreshed by the update calls, so the tests make those after a change and before reading
 * pixels. Expected colours go through TColorProcessing, so both sides round alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "image/BaseBitmap.h"
#include "image/ColorPad.h"
#include "image/ColorProcessing.h"

namespace {

constexpr int32_t padSize = 256;
constexpr int32_t sliderHeight = 20;
// Red, green and blue are equal, so the background reads the same in either byte order.
constexpr uint32_t greyBackground = 0x00F0F0F0;

// The top byte is masked off so that a pixel can be compared with a plain 24-bit colour word.
uint32_t pixelAt(const TBaseBitmap &bitmap, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    bitmap.getPixel(x, y, &pixel);
    return pixel & 0xFFFFFFu;
}

int32_t hsbWord(int32_t h, int32_t s, int32_t v)
{
    int32_t r, g, b;
    TColorProcessing::HSB2RGB(h, s, v, r, g, b);
    return TColorProcessing::RGBToColorRGB(r, g, b);
}

int32_t selectedWord(TColorPad &pad)
{
    int32_t r, g, b;
    pad.getSelectedColorRGB(r, g, b);
    return TColorProcessing::RGBToColorRGB(r, g, b);
}

// A pixel of the wheel picture at a centred position (y upwards).
TPoint wheelPixel(double cx, double cy)
{
    // The vertical axis is flipped because bitmap rows grow downwards: (10, 30) becomes pixel
    // (138, 98). The casts drop fractions.
    return TPoint(int32_t(padSize / 2 + cx), int32_t(padSize / 2 - cy));
}

} // namespace

// ---- square pad ------------------------------------------------------------------------------------

TEST(ColorPadSquareTest, PointerIsClampedToThePadAndTheColourToItsLastPixel)
{
    TColorPadSquare pad(padSize, sliderHeight);
    pad.sliderPosition = 0; // hue 0
    struct Case {
        TPoint pointer;
        TPoint marker;
        int32_t saturation;
        int32_t brightness;
    };
    // The marker may stand at 256, one past the last pixel, but the colour comes from pixel 255 at
    // most. That is why the far corner gives 255 * 100 / 256 = 99 and not 100 percent. Inside the
    // pad, x = 128 gives 50 and y = 64 gives 25.
    const Case cases[] = {
        {{1000, 1000}, {256, 256}, 99, 99}, // beyond the pad: the last row and column
        {{-20, -5}, {0, 0}, 0, 0},           // the top row is black
        {{128, 64}, {128, 64}, 50, 25},
        {{256, 0}, {256, 0}, 99, 0},
    };
    for (const Case &c : cases) {
        // The second argument tells whether this pointer position begins a drag; later moves of
        // the same drag pass false.
        pad.setPointerPosition(c.pointer, true);
        EXPECT_EQ(pad.mainPadPosition, c.marker) << c.pointer.x << "," << c.pointer.y;
        EXPECT_EQ(selectedWord(pad), hsbWord(0, c.saturation, c.brightness)) << c.pointer.x << "," << c.pointer.y;
    }
}

TEST(ColorPadSquareTest, SettingAColourPlacesMarkerAndSliderFromItsHsbValues)
{
    TColorPadSquare pad(padSize, sliderHeight);
    pad.setSelectedColorRGB(255, 0, 0);
    EXPECT_EQ(pad.mainPadPosition, TPoint(256, 256));
    EXPECT_EQ(pad.sliderPosition, 0);
    int32_t h, s, v;
    TColorProcessing::RGB2HSB(0, 128, 255, h, s, v);
    pad.setSelectedColorRGB(0, 128, 255);
    // Percentages scale to the full 256, so pure red with 100 and 100 lands on the marker position
    // (256, 256), which the pointer also reaches.
    EXPECT_EQ(pad.mainPadPosition, TPoint(int32_t(s / 100.0 * 256), int32_t(v / 100.0 * 256)));
    EXPECT_EQ(pad.sliderPosition, int32_t(h / 359.0 * 255));
    // Both directions round down, so a hue can come back slightly lower. A hue of 210 would be
    // stored as position 149, and 149 * 359 / 255 reads as 209.
    EXPECT_EQ(pad.sliderHue(), pad.sliderPosition * 359 / 255);
}

TEST(ColorPadSquareTest, PicturesFollowHueAndChannelDepths)
{
    TColorPadSquare pad(padSize, sliderHeight);
    pad.sliderPosition = 0;
    pad.updateMainPadBitmap();
    pad.updateSliderBitmap();
    EXPECT_EQ(pixelAt(pad.mainPadBitmap(), 0, 0), 0u);
    EXPECT_EQ(pixelAt(pad.mainPadBitmap(), 255, 255), uint32_t(hsbWord(0, 99, 99)));
    // The hue strip: every row a copy of the first, hue i * 360 div size at full saturation.
    EXPECT_EQ(pixelAt(pad.sliderBitmap(), 128, 0), uint32_t(hsbWord(180, 100, 100)));
    EXPECT_EQ(pixelAt(pad.sliderBitmap(), 128, sliderHeight - 1), pixelAt(pad.sliderBitmap(), 128, 0));

    // A new hue renders the picture again.
    pad.sliderPosition = 85; // hue 119
    pad.updateMainPadBitmap();
    EXPECT_EQ(pixelAt(pad.mainPadBitmap(), 255, 255), uint32_t(hsbWord(119, 99, 99)));

    // New depths render it again too, and the selected colour is reduced.
    pad.setChannelBits(TChannelBitDepthSettings{3, 3, 3, 8});
    pad.updateMainPadBitmap();
    // An arbitrary inner pixel is enough here: reducing a channel that is already reduced must
    // leave it unchanged.
    const uint32_t reduced = pixelAt(pad.mainPadBitmap(), 200, 180);
    for (int shift : {0, 8, 16}) {
        const int32_t channel = int32_t((reduced >> shift) & 0xFF);
        EXPECT_EQ(TColorProcessing::rebit(channel, 3), channel);
    }
    // Pointing at the same pixel must select exactly the colour the picture shows there, so the
    // selection and the rendering have to use the same reduction.
    pad.setPointerPosition(TPoint(200, 180), true);
    EXPECT_EQ(uint32_t(selectedWord(pad)), reduced);
}

// ---- wheels -----------------------------------------------------------------------------------------

TEST(ColorPadWheelTest, GeometryOfTheStandardSize)
{
    TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
    // The radius is half the pad size. The ring begins at 0.8 * 128 = 102.4, and the disc ends 8
    // pixels further in, at 94.4.
    EXPECT_FLOAT_EQ(wheel.FRadius, 128.0f);
    EXPECT_FLOAT_EQ(wheel.FOuterWheelInnerRadius, 102.4f);
    EXPECT_FLOAT_EQ(wheel.FInnerWheelOuterRadius, 94.4f);
    // Positions outside the bitmap are first limited to it: (-5, 300) becomes (0, 255). Relative
    // to the centre this is -128 across and 128 - 255 = -127 upwards.
    const TFloatPoint corner = wheel.pixelToCentred(-5, 300);
    EXPECT_DOUBLE_EQ(corner.Fx, -128.0);
    EXPECT_DOUBLE_EQ(corner.Fy, 128.0 - 255.0);
    EXPECT_EQ(TColorPadWheel::angleOf(TFloatPoint::from(0, 10)), 90);
    EXPECT_EQ(TColorPadWheel::angleOf(TFloatPoint::from(0, -10)), 270);
    EXPECT_EQ(wheel.centredToPixel(500, -500), TPoint(255, 255));
}

TEST(ColorPadWheelTest, RingIsTurnedInFifteenDegreeSegments)
{
    // Angles go to the nearest multiple of 15, with 7 still going down and 8 going up. Segment 0
    // therefore runs from 353 through 7 and wraps around the full circle.
    const std::pair<int32_t, int32_t> snaps[] = {{353, 0}, {359, 0}, {0, 0}, {7, 0},     {8, 15},
                                                 {22, 15}, {23, 30}, {352, 345}, {187, 180}, {188, 195}};
    for (const auto &[angle, snapped] : snaps)
        EXPECT_EQ(TColorPadWheel::snapAngle(angle), snapped) << angle;

    TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
    wheel.updateMainPadBitmap();
    const double ringMiddle = 115;
    auto ringPixel = [&](double degrees) {
        // A distance of 115 lies inside the ring, which spans 102.4 to 128. One degree covers
        // about two pixels there, so the half degree aims between two whole degrees and keeps
        // rounding to a pixel from easily changing the segment.
        const TFloatPoint p = TColorPadWheel::polar(ringMiddle, degrees + 0.5);
        const TPoint pixel = wheel.centredToPixel(p.Fx, p.Fy);
        return pixelAt(wheel.mainPadBitmap(), pixel.x, pixel.y);
    };
    EXPECT_EQ(ringPixel(353), ringPixel(5));
    EXPECT_NE(ringPixel(5), ringPixel(9));
    EXPECT_EQ(ringPixel(9), ringPixel(21));
    EXPECT_EQ(ringPixel(15), uint32_t(hsbWord(15, 80, 80)));
    // The corners and the gap between disc and ring show the background (red in the low byte).
    EXPECT_EQ(pixelAt(wheel.mainPadBitmap(), 0, 0), 0xF0F0F0u);
    // A distance of 98 lies between the disc's edge at 94.4 and the ring's start at 102.4.
    const TPoint gap = wheelPixel(98, 0);
    EXPECT_EQ(pixelAt(wheel.mainPadBitmap(), gap.x, gap.y), 0xF0F0F0u);
}

TEST(ColorPadWheelTest, WhereADragStartsDecidesWhatItMoves)
{
    struct Case {
        const char *name;
        TPoint start;
        TPoint move;
        bool moves;
        float angle;
        TPoint marker;
    };
    // The wheel starts with the marker at pure red: angle 0, distance 94.4.
    const Case cases[] = {
        {"gap then disc", wheelPixel(98, 0), wheelPixel(10, 30), false, 0, {}},
        {"corner then disc", TPoint(2, 2), wheelPixel(10, 30), false, 0, {}},
        {"disc leaving the wheel", wheelPixel(10, 0), TPoint(255, 128), true, 0, {222, 128}},
        {"disc", wheelPixel(0, 10), wheelPixel(0, 50), true, 90, {128, 78}},
    };
    for (const Case &c : cases) {
        TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
        wheel.setSelectedColorRGB(255, 0, 0);
        const TPoint before = wheel.mainPadPosition;
        wheel.setPointerPosition(c.start, true);
        wheel.setPointerPosition(c.move, false);
        if (!c.moves) {
            EXPECT_EQ(wheel.mainPadPosition, before) << c.name;
            EXPECT_FLOAT_EQ(wheel.FAngle, 0) << c.name;
            EXPECT_FLOAT_EQ(wheel.FDistance, 94.4f) << c.name;
        } else {
            EXPECT_EQ(wheel.mainPadPosition, c.marker) << c.name;
            EXPECT_FLOAT_EQ(wheel.FAngle, c.angle) << c.name;
        }
    }
}

TEST(ColorPadWheelTest, DragOnTheRingTurnsThePointKeepingItsDistance)
{
    TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
    wheel.setPointerPosition(wheelPixel(40, 0), true); // disc: distance 40, angle 0
    ASSERT_FLOAT_EQ(wheel.FDistance, 40);
    const TFloatPoint onRing = TColorPadWheel::polar(115, 37);
    // Rounding to the nearest pixel keeps the start close to 37 degrees, which then turns to the
    // segment at 30.
    wheel.setPointerPosition(TPoint(int32_t(std::lround(128 + onRing.Fx)), int32_t(std::lround(128 - onRing.Fy))),
                             true);
    EXPECT_FLOAT_EQ(wheel.FAngle, 30);
    EXPECT_FLOAT_EQ(wheel.FDistance, 40);
    const TFloatPoint expected = TColorPadWheel::polar(40, 30);
    EXPECT_EQ(wheel.mainPadPosition, wheel.centredToPixel(expected.Fx, expected.Fy));
    // Later moves into the disc keep turning: the drag started on the ring.
    wheel.setPointerPosition(wheelPixel(0, 5), false);
    EXPECT_FLOAT_EQ(wheel.FAngle, 90);
    EXPECT_FLOAT_EQ(wheel.FDistance, 40);
}

TEST(ColorPadWheelTest, GreyOnTheHsbWheelPutsTheMarkerInTheCentre)
{
    TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
    // The saturated colour first moves the marker away from the centre, so the next call has to
    // bring it back.
    wheel.setSelectedColorRGB(200, 40, 40);
    wheel.setSelectedColorRGB(128, 128, 128);
    int32_t h, s, v;
    TColorProcessing::RGB2HSB(128, 128, 128, h, s, v);
    EXPECT_EQ(wheel.mainPadPosition, TPoint(128, 128));
    // A grey has no hue of its own, so the angle is whatever RGB2HSB reports for it.
    EXPECT_FLOAT_EQ(wheel.FAngle, float(h));
    EXPECT_EQ(wheel.discPercentage(), 0);
    int32_t r, g, b;
    wheel.getSelectedColorRGB(r, g, b);
    EXPECT_TRUE(r == g && g == b) << r << "," << g << "," << b;
}

TEST(ColorPadWheelTest, SaturatedColoursComeBackFromTheWheels)
{
    const int32_t colors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x80FF00, 0x4080FF};
    for (const int32_t color : colors) {
        int32_t r, g, b;
        TColorProcessing::colorRGBToRGB(color, r, g, b);
        TColorPadRGBWheel hsb(padSize, sliderHeight, greyBackground);
        TColorPadRYBWheel ryb(padSize, sliderHeight, greyBackground);
        TColorPadCieLChWheel lch(padSize, sliderHeight, greyBackground);
        for (TColorPad *pad : std::initializer_list<TColorPad *>{&hsb, &ryb}) {
            pad->setSelectedColorRGB(r, g, b);
            int32_t r2, g2, b2;
            pad->getSelectedColorRGB(r2, g2, b2);
            // Whole percentages, degrees and slider positions lose precision on the way, so the
            // sum of the three channel differences may reach 24.
            EXPECT_LE(std::abs(r2 - r) + std::abs(g2 - g) + std::abs(b2 - b), 24) << std::hex << color;
        }
        // The red-yellow-blue wheel keeps the angle on its own hue circle.
        int32_t h, s, v;
        TColorProcessing::RGB2HSB(r, g, b, h, s, v);
        // Hues on this wheel are converted on the way in, so FAngle must not be read as an RGB
        // hue.
        EXPECT_FLOAT_EQ(ryb.FAngle, float(TColorProcessing::RGBHueToRYBHue(h))) << std::hex << color;
        // The LCh wheel gives back what it was set to, within its spin ranges.
        int32_t L, C, hue;
        TColorProcessing::RGB2CIELCh(r, g, b, L, C, hue);
        lch.setSelectedColorRGB(r, g, b);
        int32_t L2, C2, h2;
        lch.getSelectedColorLCh(L2, C2, h2);
        // The hue must return exactly, while the luminance may be off by one because it is stored
        // as a slider position from 0 to 255. The chroma is checked against its upper bound alone.
        EXPECT_EQ(h2, hue) << std::hex << color;
        EXPECT_LE(std::abs(L2 - L), 1) << std::hex << color;
        EXPECT_LE(C2, 140);
    }
}

TEST(ColorPadWheelTest, LChDiscClipsToTheLabLimits)
{
    TColorPadCieLChWheel wheel(padSize, sliderHeight, greyBackground);
    // 153 * 100 / 255 = 60.
    wheel.sliderPosition = 153; // luminance 60
    ASSERT_EQ(wheel.sliderLuminance(), 60);
    struct Case {
        TPoint pixel;
        float a;
        float b;
    };
    // At the rim the chroma reaches 145.9: beyond the a* and b* limits in every main direction.
    const Case cases[] = {
        {wheelPixel(94, 0), 98.25f, 0},
        {wheelPixel(-94, 0), -86.18f, 0},
        {wheelPixel(0, 94), 0, 94.48f},
        {wheelPixel(0, -94), 0, -107.86f},
    };
    for (const Case &c : cases) {
        int32_t r, g, b, er, eg, eb;
        wheel.getDiscColor(c.pixel.x, c.pixel.y, r, g, b);
        // The four pixels lie on the axes, so one of a and b is 0 and the other is beyond its
        // limit. The expected colour uses the limit itself, which shows that the two are clipped
        // and not the chroma as a whole.
        TColorProcessing::CIELAB2RGB(60, c.a, c.b, er, eg, eb);
        EXPECT_EQ(TColorProcessing::RGBToColorRGB(r, g, b), TColorProcessing::RGBToColorRGB(er, eg, eb))
            << c.pixel.x << "," << c.pixel.y;
    }
    // The chroma read back stays within the spin range 0..140 even at the rim.
    wheel.setSelectedColorLCh(50, 140, 45);
    // Moving the point out to the rim raises its chroma from 140 to about 145.9, so the 140 read
    // back below comes from the limit and not from the value that was set.
    wheel.FDistance = wheel.FInnerWheelOuterRadius;
    int32_t L, C, h;
    wheel.getSelectedColorLCh(L, C, h);
    EXPECT_EQ(C, 140);
    EXPECT_EQ(h, 45);
    EXPECT_EQ(L, 50);
}

TEST(ColorPadWheelTest, PicturesRenderAgainOnlyForWhatTheyShow)
{
    TColorPadRGBWheel wheel(padSize, sliderHeight, greyBackground);
    wheel.setSelectedColorRGB(0, 0, 255);
    wheel.updateMainPadBitmap();
    wheel.updateSliderBitmap();
    const TPoint disc = wheelPixel(30, 30);
    const uint32_t discBefore = pixelAt(wheel.mainPadBitmap(), disc.x, disc.y);
    const uint32_t sliderEnd = pixelAt(wheel.sliderBitmap(), 255, 0);
    // The slider runs from black to the full brightness of the colour at the marker, so its right
    // end is pure blue.
    EXPECT_EQ(sliderEnd, 0x0000FFu);
    EXPECT_EQ(pixelAt(wheel.sliderBitmap(), 0, 0), 0u);

    // A darker slider renders the disc again.
    wheel.sliderPosition = 127;
    wheel.updateMainPadBitmap();
    EXPECT_NE(pixelAt(wheel.mainPadBitmap(), disc.x, disc.y), discBefore);
    // A new marker position renders the slider again.
    wheel.setPointerPosition(wheelPixel(0, 60), true);
    wheel.updateSliderBitmap();
    EXPECT_NE(pixelAt(wheel.sliderBitmap(), 255, 0), sliderEnd);
    EXPECT_EQ(pixelAt(wheel.sliderBitmap(), 255, sliderHeight - 1), pixelAt(wheel.sliderBitmap(), 255, 0));
}
