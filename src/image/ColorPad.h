#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"

class QPainter;
class TBaseBitmap;

// The interactive colour pads of the colour editor: a square main picture with a marker and a
// horizontal slider strip under it. A pad holds its state (marker positions, wheel angle and
// distance, slider position), maps pointer positions to colours and colours back to marker
// positions, and renders its two pictures into 32-bit bitmaps. It handles no events: the editor
// passes positions in and reads the selected colour out.
//
// Bitmap pixels are opaque colour words 0xFFRRGGBB (the alpha byte is set so that the pictures
// are opaque in the program's bitmap type; red, green and blue are the colour word). Every colour
// shown or returned is reduced to the pad's channel bit depths unless said otherwise.
class TColorPad {
public:
    TColorPad(int32_t padSquareSize, int32_t sliderHeight);
    virtual ~TColorPad();
    TColorPad(const TColorPad &) = delete;
    TColorPad &operator=(const TColorPad &) = delete;

    // Two black and white circles around mainPadPosition.
    virtual void drawMainPadMarker(QPainter &canvas);
    virtual void updateMainPadBitmap() = 0;
    virtual void updateSliderBitmap() = 0;
    // Moves the main marker to follow the pointer; initialClick is set for the press that starts
    // a drag.
    virtual void setPointerPosition(TPoint position, bool initialClick) = 0;
    virtual void getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b) = 0;
    virtual void setSelectedColorRGB(int32_t r, int32_t g, int32_t b) = 0;

    // updateMainPadBitmap, the picture at (0, 0), then the marker.
    void renderMainPad(QPainter &canvas);
    // updateSliderBitmap, the strip at (0, 0), then the marker at (sliderPosition, height div 2).
    void renderSlider(QPainter &canvas);

    int32_t size() const { return FSize; }
    int32_t sliderHeight() const;
    const TChannelBitDepthSettings &channelBits() const { return FChannelBits; }
    // New depths make both pictures render again at their next use.
    void setChannelBits(const TChannelBitDepthSettings &bits);
    const TBaseBitmap &mainPadBitmap() const { return *FMainPadBitmap; }
    const TBaseBitmap &sliderBitmap() const { return *FSliderBitmap; }

    TPoint mainPadPosition;
    // Where the current drag started, centred coordinates (wheels only).
    TFloatPoint mainPadPositionClick;
    // 0 .. size - 1; the editor sets it directly.
    int32_t sliderPosition = 0;

protected:
    // Forget what the pictures were rendered for.
    virtual void invalidateRendering() = 0;
    // Rows 1.. of the slider become copies of row 0.
    void copyFirstSliderRow();
    uint32_t *mainPadPixels();
    uint32_t *sliderPixels();
    // Reduced to the pad's depths, as an opaque pixel.
    uint32_t reducedPixel(int32_t r, int32_t g, int32_t b) const;
    void reduce(int32_t &r, int32_t &g, int32_t &b) const;

    std::unique_ptr<TBaseBitmap> FMainPadBitmap;
    std::unique_ptr<TBaseBitmap> FSliderBitmap;
    int32_t FSize;
    TChannelBitDepthSettings FChannelBits;
};

// Saturation grows to the right and brightness downwards on the main picture (the top row is
// black); the slider picks the hue.
class TColorPadSquare : public TColorPad {
public:
    TColorPadSquare(int32_t padSquareSize, int32_t sliderHeight);

    void updateMainPadBitmap() override;
    void updateSliderBitmap() override;
    void setPointerPosition(TPoint position, bool initialClick) override;
    void getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b) override;
    void setSelectedColorRGB(int32_t r, int32_t g, int32_t b) override;

    // sliderPosition * 359 div (size - 1).
    int32_t sliderHue() const;
    // The colour of the pixel (clamped into the picture) for the slider's hue, reduced.
    void colorAt(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) const;

    int32_t FRenderedHue = -1;
    bool FSliderBitmapRendered = false;

protected:
    void invalidateRendering() override;
};

// A disc inside a ring: the ring is turned in 24 steps of 15 degrees, the disc picks a point by
// angle and distance. A drag works on the part it started in; one that starts elsewhere moves
// nothing. Angles are whole degrees, 0 pointing right and growing counter-clockwise.
class TColorPadWheel : public TColorPad {
public:
    // backgroundColor: a platform colour word (red in the low byte) for the gap and the corners.
    TColorPadWheel(int32_t padSquareSize, int32_t sliderHeight, uint32_t backgroundColor);

    void drawMainPadMarker(QPainter &canvas) override;
    void updateMainPadBitmap() override;
    void updateSliderBitmap() override;
    void setPointerPosition(TPoint position, bool initialClick) override;

    virtual void getDiscColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) = 0;
    virtual void getRingColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) = 0;
    virtual void getSliderColor(float fraction, int32_t &r, int32_t &g, int32_t &b) = 0;

    uint32_t backgroundColor() const { return FBackgroundColor; }
    void setBackgroundColor(uint32_t color);

    // Pixel (clamped into the picture) to centred coordinates, y growing upwards.
    TFloatPoint pixelToCentred(int32_t x, int32_t y) const;
    TPoint centredToPixel(double cx, double cy) const;
    static float distanceOf(TFloatPoint centred);
    static int32_t angleOf(TFloatPoint centred);
    static TFloatPoint polar(double distance, double angleDegrees);
    // ((a + 7) div 15 * 15) mod 360.
    static int32_t snapAngle(int32_t angle);
    bool isInDisc(float distance) const { return distance <= FInnerWheelOuterRadius; }
    bool isOnRing(float distance) const { return FOuterWheelInnerRadius <= distance && distance < FRadius; }
    // The marker's distance as a percentage of the disc radius, 0 .. 100.
    int32_t discPercentage() const;

    float FRadius;
    float FOuterWheelInnerRadius;
    float FInnerWheelOuterRadius;
    float FAngle = 0;
    float FDistance = 0;

protected:
    void invalidateRendering() override;
    // Angle and distance of every pixel, computed once: the geometry never changes.
    int32_t pixelAngle(int32_t x, int32_t y) const;
    float pixelDistance(int32_t x, int32_t y) const;

    uint32_t FBackgroundColor;
    // What the pictures were last rendered for (exact comparisons).
    bool FWheelRendered = false;
    int32_t FWheelRenderedSliderPosition = 0;
    bool FSliderRendered = false;
    TPoint FSliderRenderedPosition;

private:
    std::vector<float> FPixelDistance;
    std::vector<int16_t> FPixelAngle;
};

// Hue on the angle, saturation on the distance, brightness on the slider.
class TColorPadRGBWheel : public TColorPadWheel {
public:
    using TColorPadWheel::TColorPadWheel;

    void getDiscColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) override;
    void getRingColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) override;
    void getSliderColor(float fraction, int32_t &r, int32_t &g, int32_t &b) override;
    void getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b) override;
    void setSelectedColorRGB(int32_t r, int32_t g, int32_t b) override;

    // sliderPosition * 100 div (size - 1).
    int32_t sliderBrightness() const;

protected:
    // The hue handed to the HSB conversion for a wheel angle.
    virtual int32_t wheelHueToRGBHue(int32_t hue) const { return hue; }
};

// The same wheel on the red-yellow-blue hue circle.
class TColorPadRYBWheel : public TColorPadRGBWheel {
public:
    using TColorPadRGBWheel::TColorPadRGBWheel;

    void getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b) override;
    void setSelectedColorRGB(int32_t r, int32_t g, int32_t b) override;

protected:
    int32_t wheelHueToRGBHue(int32_t hue) const override;
};

// CIE LCh: hue on the angle, chroma on the distance, luminance on the slider.
class TColorPadCieLChWheel : public TColorPadWheel {
public:
    static constexpr double maxChroma = 145.9;
    static constexpr double minA = -86.18;
    static constexpr double maxA = 98.25;
    static constexpr double minB = -107.86;
    static constexpr double maxB = 94.48;

    using TColorPadWheel::TColorPadWheel;

    void getDiscColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) override;
    void getRingColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) override;
    void getSliderColor(float fraction, int32_t &r, int32_t &g, int32_t &b) override;
    void getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b) override;
    void setSelectedColorRGB(int32_t r, int32_t g, int32_t b) override;
    void setSelectedColorLCh(int32_t L, int32_t C, int32_t h);
    void getSelectedColorLCh(int32_t &L, int32_t &C, int32_t &h) const;

    int32_t sliderLuminance() const;
    int32_t markerChroma() const;
    int32_t markerHue() const;
};
