/*
 * Paints colour pads, each a square main area plus a slider bar, and translates between marker
 * positions and colours. Rendering first lets the subclass refresh its cached bitmap, then draws
 * the bitmap and puts the marker on the canvas only. The caches are keyed on what their colours
 * depend on: the wheel's disc on the slider position, its slider on the marker position. The
 * wheels keep an angle and a distance beside the marker pixel, so whatever moves the marker must
 * set all three together. Changing the channel depths invalidates both bitmaps.
 */
#include "image/ColorPad.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Memory.h"
#include "image/BaseBitmap.h"
#include "image/ColorProcessing.h"

namespace {

// QImage's Format_RGB32 expects 0xFF in the alpha byte, so this is combined with the RGB words
// written to the bitmaps.
constexpr uint32_t opaque = 0xFF000000u;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, whereas a plain cast would cut both to
// 2 and -2.
int32_t roundAway(double value)
{
    return int32_t(std::lround(value));
}

QImage imageOf(const TBaseBitmap &bitmap)
{
    // The QImage wraps the bitmap's own memory without copying, so the bitmap must outlive it and
    // keep its size meanwhile. The row length of width * 4 relies on 32-bit pixels without padding
    // between rows.
    const TMemory *memory = bitmap.getMemory();
    return QImage(memory->Address(), bitmap.getWidth(), bitmap.getHeight(), bitmap.getWidth() * 4,
                  QImage::Format_RGB32);
}

void drawCircleMarker(QPainter &canvas, int32_t x, int32_t y)
{
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.setBrush(Qt::NoBrush);
    // A black circle inside a white one keeps the marker visible on light and on dark colours
    // alike.
    canvas.setPen(QPen(Qt::black, 1));
    canvas.drawEllipse(QRect(x - 4, y - 4, 8, 8));
    canvas.setPen(QPen(Qt::white, 1));
    canvas.drawEllipse(QRect(x - 5, y - 5, 10, 10));
    canvas.restore();
}

} // namespace

// ---- TColorPad ---------------------------------------------------------------------------------

TColorPad::TColorPad(int32_t padSquareSize, int32_t sliderHeight)
    : FMainPadBitmap(std::make_unique<TBaseBitmap>()), FSliderBitmap(std::make_unique<TBaseBitmap>()),
      FSize(std::max(padSquareSize, 2))
{
    // FSize is at least 2, because the slider formulas divide by FSize - 1.
    FMainPadBitmap->resize(FSize, FSize, true);
    FSliderBitmap->resize(FSize, std::max(sliderHeight, 1), true);
}

// Defined here, where TBaseBitmap is a complete type, since unique_ptr needs that to delete the
// bitmaps.
TColorPad::~TColorPad() = default;

int32_t TColorPad::sliderHeight() const
{
    return FSliderBitmap->getHeight();
}

void TColorPad::setChannelBits(const TChannelBitDepthSettings &bits)
{
    // Setting the same depths again keeps the rendered bitmaps. A real change only marks them
    // stale; the repainting waits for the next render call.
    if (FChannelBits.equals(bits))
        return;
    FChannelBits = bits;
    invalidateRendering();
}

void TColorPad::drawMainPadMarker(QPainter &canvas)
{
    drawCircleMarker(canvas, mainPadPosition.x, mainPadPosition.y);
}

void TColorPad::renderMainPad(QPainter &canvas)
{
    // The update must come before drawing. The marker goes to the canvas, never into the bitmap,
    // so moving it leaves no trace in the cached picture.
    updateMainPadBitmap();
    canvas.drawImage(0, 0, imageOf(*FMainPadBitmap));
    drawMainPadMarker(canvas);
}

void TColorPad::renderSlider(QPainter &canvas)
{
    updateSliderBitmap();
    canvas.drawImage(0, 0, imageOf(*FSliderBitmap));
    drawCircleMarker(canvas, sliderPosition, FSliderBitmap->getHeight() / 2);
}

uint32_t *TColorPad::mainPadPixels()
{
    return reinterpret_cast<uint32_t *>(FMainPadBitmap->getMemory()->Address());
}

uint32_t *TColorPad::sliderPixels()
{
    return reinterpret_cast<uint32_t *>(FSliderBitmap->getMemory()->Address());
}

void TColorPad::copyFirstSliderRow()
{
    // A slider's colour depends on the column alone, so callers compute row 0 and this repeats it
    // downwards. It must run after row 0 is complete.
    uint32_t *pixels = sliderPixels();
    const int32_t width = FSliderBitmap->getWidth();
    for (int32_t y = 1; y < FSliderBitmap->getHeight(); ++y)
        std::copy(pixels, pixels + width, pixels + size_t(y) * size_t(width));
}

void TColorPad::reduce(int32_t &r, int32_t &g, int32_t &b) const
{
    TColorProcessing::rebit(FChannelBits, r, g, b);
}

uint32_t TColorPad::reducedPixel(int32_t r, int32_t g, int32_t b) const
{
    // The channels are passed by value, so the reduction does not reach the caller's variables.
    reduce(r, g, b);
    return opaque | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
}

// ---- TColorPadSquare ---------------------------------------------------------------------------

TColorPadSquare::TColorPadSquare(int32_t padSquareSize, int32_t sliderHeight)
    : TColorPad(padSquareSize, sliderHeight)
{
}

void TColorPadSquare::invalidateRendering()
{
    // sliderHue gives 0..359, so -1 can never match and forces a repaint.
    FRenderedHue = -1;
    FSliderBitmapRendered = false;
}

int32_t TColorPadSquare::sliderHue() const
{
    // On a pad of 256, position 0 gives hue 0, 128 gives 180 and 255 gives 359. The clamp keeps a
    // slider position outside the bar within these hues.
    return std::clamp(sliderPosition, 0, FSize - 1) * 359 / (FSize - 1);
}

void TColorPadSquare::colorAt(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b) const
{
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // Needed because setPointerPosition and setSelectedColorRGB can place the marker at the width
    // or height itself, one past the last pixel.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Uses the same integer percentages as updateMainPadBitmap, so the colour read is the colour
    // painted there; change both together. Column 128 of 256 gives saturation 50.
    TColorProcessing::HSB2RGB(sliderHue(), x * 100 / width, y * 100 / height, r, g, b);
    reduce(r, g, b);
}

void TColorPadSquare::updateMainPadBitmap()
{
    // The hue is the key, not the slider position, so positions that share a hue cause no repaint.
    const int32_t hue = sliderHue();
    if (hue == FRenderedHue)
        return;
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // A row holds at most 101 saturation levels: convert each level once per row.
    std::vector<int32_t> levelOfColumn(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x)
        levelOfColumn[size_t(x)] = x * 100 / width;
    uint32_t levelColor[101];
    uint32_t *pixels = mainPadPixels();
    int32_t previousBrightness = -1;
    for (int32_t y = 0; y < height; ++y) {
        uint32_t *row = pixels + size_t(y) * size_t(width);
        const int32_t brightness = y * 100 / height;
        // Rows with equal brightness are copied from the row above: at height 256, rows 0..2 all
        // have brightness 0 and row 3 starts 1. The initial -1 makes row 0 take the full path, so
        // nothing is read before the buffer.
        if (brightness == previousBrightness) {
            std::copy(row - width, row, row);
            continue;
        }
        previousBrightness = brightness;
        // All 101 levels are converted even if a narrow pad uses fewer, so the column lookup below
        // always finds a filled entry.
        for (int32_t level = 0; level <= 100; ++level) {
            int32_t r, g, b;
            TColorProcessing::HSB2RGB(hue, level, brightness, r, g, b);
            levelColor[level] = reducedPixel(r, g, b);
        }
        for (int32_t x = 0; x < width; ++x)
            row[x] = levelColor[levelOfColumn[size_t(x)]];
    }
    FRenderedHue = hue;
}

void TColorPadSquare::updateSliderBitmap()
{
    // The bar depends on neither marker nor slider position, so it is painted once and again only
    // after invalidateRendering.
    if (FSliderBitmapRendered)
        return;
    uint32_t *row = sliderPixels();
    for (int32_t i = 0; i < FSliderBitmap->getWidth(); ++i) {
        int32_t r, g, b;
        // The bitmap is FSize wide, so the hue stays below 360: column 128 of 256 gives 180.
        TColorProcessing::HSB2RGB(i * 360 / FSize, 100, 100, r, g, b);
        row[i] = opaque | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
    }
    copyFirstSliderRow();
    FSliderBitmapRendered = true;
}

void TColorPadSquare::setPointerPosition(TPoint position, bool)
{
    // The upper limit is FSize itself, so the marker can sit on the outer edge; colorAt brings it
    // back to the last pixel. The click flag is not used, as this pad has no separate parts to
    // tell apart.
    mainPadPosition = TPoint(std::clamp(position.x, 0, FSize), std::clamp(position.y, 0, FSize));
}

void TColorPadSquare::getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b)
{
    colorAt(mainPadPosition.x, mainPadPosition.y, r, g, b);
}

void TColorPadSquare::setSelectedColorRGB(int32_t r, int32_t g, int32_t b)
{
    int32_t h, s, v;
    TColorProcessing::RGB2HSB(r, g, b, h, s, v);
    // Saturation runs to the right and brightness downwards: 50 and 100 on a pad of 256 give x =
    // 128 and y = 256.
    mainPadPosition = TPoint(int32_t(s / 100.0 * FMainPadBitmap->getWidth()),
                             int32_t(v / 100.0 * FMainPadBitmap->getHeight()));
    // The inverse scale of sliderHue, cut to a whole position: hue 120 on a pad of 256 gives 85.
    sliderPosition = int32_t(h / 359.0 * (FSize - 1));
}

// ---- TColorPadWheel ----------------------------------------------------------------------------

TColorPadWheel::TColorPadWheel(int32_t padSquareSize, int32_t sliderHeight, uint32_t backgroundColor)
    : TColorPad(padSquareSize, sliderHeight), FBackgroundColor(backgroundColor)
{
    // For a pad of 200 the ring reaches from 80 to 100 pixels and the disc to 72, which leaves a
    // gap of 8 between them.
    FRadius = float(padSquareSize) / 2;
    FOuterWheelInnerRadius = FRadius * 0.8f;
    FInnerWheelOuterRadius = FOuterWheelInnerRadius - 8;
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // Distance and angle depend only on the pixel, so they are computed once here and spare each
    // repaint the square root and arctangent. The tables are row by row, like the bitmap.
    FPixelDistance.resize(size_t(width) * size_t(height));
    FPixelAngle.resize(FPixelDistance.size());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TFloatPoint c = pixelToCentred(x, y);
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            FPixelDistance[i] = distanceOf(c);
            // Angles are 0..359 and so fit in 16 bits.
            FPixelAngle[i] = int16_t(angleOf(c));
        }
}

void TColorPadWheel::invalidateRendering()
{
    FWheelRendered = false;
    FSliderRendered = false;
}

void TColorPadWheel::setBackgroundColor(uint32_t color)
{
    if (color == FBackgroundColor)
        return;
    FBackgroundColor = color;
    // Only the main bitmap shows the background, so the slider stays valid.
    FWheelRendered = false;
}

TFloatPoint TColorPadWheel::pixelToCentred(int32_t x, int32_t y) const
{
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // Points outside the pad count as the nearest edge pixel, which lets a drag continue beyond
    // the border.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // The y axis is turned upwards so that angles grow counter-clockwise: on a pad of 200, pixel
    // (150, 40) becomes (50, 60).
    return TFloatPoint::from(x - width / 2.0, height / 2.0 - y);
}

TPoint TColorPadWheel::centredToPixel(double cx, double cy) const
{
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // Undoes pixelToCentred, rounding to the nearest pixel and keeping the result inside the
    // bitmap.
    return TPoint(std::clamp(roundAway(cx + width / 2.0), 0, width - 1),
                  std::clamp(roundAway(height / 2.0 - cy), 0, height - 1));
}

float TColorPadWheel::distanceOf(TFloatPoint centred)
{
    return float(std::sqrt(centred.Fx * centred.Fx + centred.Fy * centred.Fy));
}

int32_t TColorPadWheel::angleOf(TFloatPoint centred)
{
    // atan2 gives -180..180 degrees once scaled; adding 360 before the cast makes the value
    // positive and % brings it to 0..359. A point straight below the centre gives -90 and so 270.
    return int32_t(std::atan2(centred.Fy, centred.Fx) / (2 * std::numbers::pi) * 360 + 360) % 360;
}

TFloatPoint TColorPadWheel::polar(double distance, double angleDegrees)
{
    const double radians = angleDegrees * std::numbers::pi / 180;
    return TFloatPoint::from(distance * std::cos(radians), distance * std::sin(radians));
}

int32_t TColorPadWheel::snapAngle(int32_t angle)
{
    // Rounds to the nearest multiple of 15: 7 gives 0, 8 gives 15. The final % turns the 360 that
    // 353 and above reach back into 0.
    return ((angle + 7) / 15 * 15) % 360;
}

int32_t TColorPadWheel::pixelAngle(int32_t x, int32_t y) const
{
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // The table covers only the bitmap, so other points are computed directly, clamped to the
    // edge.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return angleOf(pixelToCentred(x, y));
    return FPixelAngle[size_t(y) * size_t(width) + size_t(x)];
}

float TColorPadWheel::pixelDistance(int32_t x, int32_t y) const
{
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    if (x < 0 || y < 0 || x >= width || y >= height)
        return distanceOf(pixelToCentred(x, y));
    return FPixelDistance[size_t(y) * size_t(width) + size_t(x)];
}

int32_t TColorPadWheel::discPercentage() const
{
    // Measured from the marker's pixel rather than from FDistance, so the result carries the
    // rounding to whole pixels.
    const TFloatPoint c = pixelToCentred(mainPadPosition.x, mainPadPosition.y);
    const double distance = std::sqrt(c.Fx * c.Fx + c.Fy * c.Fy);
    return std::clamp(roundAway(distance * 100 / FInnerWheelOuterRadius), 0, 100);
}

void TColorPadWheel::updateMainPadBitmap()
{
    // The disc's colours vary with the slider, so its position is part of the cache key.
    if (FWheelRendered && FWheelRenderedSliderPosition == sliderPosition)
        return;
    const int32_t width = FMainPadBitmap->getWidth();
    const int32_t height = FMainPadBitmap->getHeight();
    // The background colour arrives in BGR order, while the bitmap holds RGB words; the mask drops
    // its high byte first.
    const uint32_t background = opaque | TColorProcessing::BGRToRGB(FBackgroundColor & 0xFFFFFFu);
    // The ring has 24 segments of one colour each: convert each once.
    uint32_t segmentColor[24];
    bool segmentKnown[24] = {};
    uint32_t *pixels = mainPadPixels();
    for (int32_t y = 0; y < height; ++y) {
        uint32_t *row = pixels + size_t(y) * size_t(width);
        const float *distances = FPixelDistance.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const float d = distances[x];
            int32_t r, g, b;
            if (isInDisc(d)) {
                getDiscColor(x, y, r, g, b);
                row[x] = opaque | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
            } else if (isOnRing(d)) {
                // Snapped angles are multiples of 15 below 360, so the segment is 0..23. Segment 0
                // spans 353..359 and 0..7 degrees.
                const int32_t segment = snapAngle(pixelAngle(x, y)) / 15;
                if (!segmentKnown[segment]) {
                    // Any pixel of the segment will do, because the getRingColor methods snap the
                    // angle themselves. One that varied within a segment would break this cache.
                    getRingColor(x, y, r, g, b);
                    segmentColor[segment] = opaque | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
                    segmentKnown[segment] = true;
                }
                row[x] = segmentColor[segment];
            } else {
                row[x] = background;
            }
        }
    }
    FWheelRendered = true;
    FWheelRenderedSliderPosition = sliderPosition;
}

void TColorPadWheel::updateSliderBitmap()
{
    // The bar shows the marker's hue and saturation or chroma at varying lightness, so it goes
    // stale when the marker moves.
    if (FSliderRendered && FSliderRenderedPosition == mainPadPosition)
        return;
    const int32_t width = FSliderBitmap->getWidth();
    uint32_t *row = sliderPixels();
    for (int32_t i = 0; i < width; ++i) {
        int32_t r, g, b;
        // The fraction runs from 0 in the first column to exactly 1 in the last, so both ends of
        // the range are painted.
        getSliderColor(float(i) / float(std::max(width - 1, 1)), r, g, b);
        row[i] = opaque | uint32_t(TColorProcessing::RGBToColorRGB(r, g, b));
    }
    copyFirstSliderRow();
    FSliderRendered = true;
    FSliderRenderedPosition = mainPadPosition;
}

void TColorPadWheel::drawMainPadMarker(QPainter &canvas)
{
    // Besides the circle on the disc, a line across the ring shows the current angle.
    TColorPad::drawMainPadMarker(canvas);
    const TFloatPoint inner = polar(FOuterWheelInnerRadius, FAngle);
    const TFloatPoint outer = polar(FRadius, FAngle);
    const TPoint from = centredToPixel(inner.Fx, inner.Fy);
    const TPoint to = centredToPixel(outer.Fx, outer.Fy);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    // XOR with 128 flips the top bit of each channel, so the line stands out on any ring colour:
    // 255 becomes 127 and 0 becomes 128. The restore below keeps this mode from later drawing.
    canvas.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    canvas.setPen(QPen(QColor(128, 128, 128), 2, Qt::SolidLine));
    canvas.drawLine(from.x, from.y, to.x, to.y);
    canvas.restore();
}

void TColorPadWheel::setPointerPosition(TPoint position, bool initialClick)
{
    const TFloatPoint c = pixelToCentred(position.x, position.y);
    // The press must come with initialClick set; the moves that follow leave the start point
    // alone, since it decides which part they steer.
    if (initialClick)
        mainPadPositionClick = c;
    const int32_t a = angleOf(c);
    // The part the drag started in decides, wherever the pointer is now.
    const float startDistance = distanceOf(mainPadPositionClick);
    if (isInDisc(startDistance)) {
        // A drag begun in the disc sets both values. Once the pointer leaves the disc, the
        // distance stops at the edge while the angle still follows.
        FDistance = std::clamp(distanceOf(c), 0.0f, FInnerWheelOuterRadius);
        FAngle = float(a);
    } else if (isOnRing(startDistance)) {
        // A drag begun on the ring turns the marker in steps of 15 degrees and keeps its distance:
        // a pointer at 52 degrees gives 45.
        FAngle = float(snapAngle(a));
    } else {
        // Drags that began in the gap or in the corners change nothing.
        return;
    }
    // The marker pixel is derived anew from angle and distance, so the three agree after either
    // kind of drag.
    const TFloatPoint p = polar(FDistance, FAngle);
    mainPadPosition = centredToPixel(p.Fx, p.Fy);
}

// ---- TColorPadRGBWheel -------------------------------------------------------------------------

int32_t TColorPadRGBWheel::sliderBrightness() const
{
    // On a pad of 256, position 128 gives 50 and the last position, 255, gives 100.
    return sliderPosition * 100 / (FSize - 1);
}

void TColorPadRGBWheel::getDiscColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b)
{
    // Taking 2 off the radius lets full saturation begin just inside the disc's edge: with a
    // radius of 72 it is reached at 70 pixels.
    const int32_t saturation =
        std::clamp(roundAway(pixelDistance(x, y) * 100.0 / (FInnerWheelOuterRadius - 2)), 0, 100);
    TColorProcessing::HSB2RGB(wheelHueToRGBHue(pixelAngle(x, y)), saturation, sliderBrightness(), r, g, b);
    reduce(r, g, b);
}

void TColorPadRGBWheel::getRingColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b)
{
    // Saturation and brightness are fixed at 80, so the ring shows pure hue steps whatever the
    // slider says.
    TColorProcessing::HSB2RGB(wheelHueToRGBHue(snapAngle(pixelAngle(x, y))), 80, 80, r, g, b);
    reduce(r, g, b);
}

void TColorPadRGBWheel::getSliderColor(float fraction, int32_t &r, int32_t &g, int32_t &b)
{
    const int32_t brightness = std::clamp(int32_t(fraction * 100), 0, 100);
    TColorProcessing::HSB2RGB(wheelHueToRGBHue(int32_t(FAngle)), discPercentage(), brightness, r, g, b);
    reduce(r, g, b);
}

void TColorPadRGBWheel::getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b)
{
    TColorProcessing::HSB2RGB(int32_t(FAngle), discPercentage(), sliderBrightness(), r, g, b);
    reduce(r, g, b);
}

void TColorPadRGBWheel::setSelectedColorRGB(int32_t r, int32_t g, int32_t b)
{
    // Reducing first places the marker and slider for a colour the channel depths can hold.
    reduce(r, g, b);
    int32_t h, s, v;
    TColorProcessing::RGB2HSB(r, g, b, h, s, v);
    // A brightness of 50 on a pad of 256 gives 127; the integer division rounds down.
    sliderPosition = (FSize - 1) * v / 100;
    FAngle = float(h);
    FDistance = float(s / 100.0 * FInnerWheelOuterRadius);
    const TFloatPoint p = polar(FDistance, h);
    mainPadPosition = centredToPixel(p.Fx, p.Fy);
}

// ---- TColorPadRYBWheel -------------------------------------------------------------------------

int32_t TColorPadRYBWheel::wheelHueToRGBHue(int32_t hue) const
{
    // Painting code that asks this method for its hues gets them laid out on the red-yellow-blue
    // circle.
    return TColorProcessing::RYBHueToRGBHue(hue);
}

void TColorPadRYBWheel::getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b)
{
    // The angle is a red-yellow-blue hue and must be converted before HSB2RGB; setSelectedColorRGB
    // converts the other way.
    const int32_t hue = TColorProcessing::RYBHueToRGBHue(int32_t(FAngle));
    const int32_t saturation = std::clamp(roundAway(FDistance * 100.0 / (FInnerWheelOuterRadius - 2)), 0, 100);
    // Divides by FSize, not FSize - 1, and rounds: position 255 of 256 is 99.6 and gives 100.
    const int32_t brightness = roundAway(double(sliderPosition) * 100 / FSize);
    TColorProcessing::HSB2RGB(hue, saturation, brightness, r, g, b);
    reduce(r, g, b);
}

void TColorPadRYBWheel::setSelectedColorRGB(int32_t r, int32_t g, int32_t b)
{
    reduce(r, g, b);
    int32_t h, s, v;
    TColorProcessing::RGB2HSB(r, g, b, h, s, v);
    h = TColorProcessing::RGBHueToRYBHue(h);
    sliderPosition = (FSize - 1) * v / 100;
    FAngle = float(h);
    FDistance = float(s / 100.0 * FInnerWheelOuterRadius);
    const TFloatPoint p = polar(FDistance, h);
    mainPadPosition = centredToPixel(p.Fx, p.Fy);
}

// ---- TColorPadCieLChWheel ----------------------------------------------------------------------

int32_t TColorPadCieLChWheel::sliderLuminance() const
{
    return int32_t(sliderPosition * 100.0 / (FSize - 1));
}

int32_t TColorPadCieLChWheel::markerChroma() const
{
    // Scales the marker's distance so that the disc's edge stands for maxChroma, as getDiscColor
    // does for the pixels.
    return int32_t(distanceOf(pixelToCentred(mainPadPosition.x, mainPadPosition.y)) * maxChroma /
                   FInnerWheelOuterRadius);
}

int32_t TColorPadCieLChWheel::markerHue() const
{
    return angleOf(pixelToCentred(mainPadPosition.x, mainPadPosition.y));
}

void TColorPadCieLChWheel::getDiscColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b)
{
    // Chroma and hue are polar coordinates, so polar yields the a and b axes directly. Both are
    // then limited to their ranges, and pixels beyond a limit take its value.
    const TFloatPoint ab = polar(pixelDistance(x, y) / FInnerWheelOuterRadius * maxChroma, pixelAngle(x, y));
    const double a = std::clamp(ab.Fx, minA, maxA);
    const double bStar = std::clamp(ab.Fy, minB, maxB);
    TColorProcessing::CIELAB2RGB(float(sliderLuminance()), float(a), float(bStar), r, g, b);
    reduce(r, g, b);
}

void TColorPadCieLChWheel::getRingColor(int32_t x, int32_t y, int32_t &r, int32_t &g, int32_t &b)
{
    // Lightness 70 and chroma 100 are fixed, so only the snapped hue varies along the ring.
    TColorProcessing::CIELCh2RGB(70, 100, snapAngle(pixelAngle(x, y)), r, g, b);
    reduce(r, g, b);
}

void TColorPadCieLChWheel::getSliderColor(float fraction, int32_t &r, int32_t &g, int32_t &b)
{
    TColorProcessing::CIELCh2RGB(std::clamp(int32_t(fraction * 100), 0, 100), markerChroma(), markerHue(), r, g,
                                 b);
    reduce(r, g, b);
}

void TColorPadCieLChWheel::getSelectedColorRGB(int32_t &r, int32_t &g, int32_t &b)
{
    TColorProcessing::CIELCh2RGB(sliderLuminance(), markerChroma(), markerHue(), r, g, b);
    reduce(r, g, b);
}

void TColorPadCieLChWheel::setSelectedColorLCh(int32_t L, int32_t C, int32_t h)
{
    FAngle = float(h);
    // With a disc radius of 72, chroma 70 gives a distance of 35. Unlike setSelectedColorRGB, this
    // applies no channel reduction to the values.
    FDistance = float(C / 140.0 * (FInnerWheelOuterRadius - 2));
    const TFloatPoint p = polar(FDistance, FAngle);
    mainPadPosition = centredToPixel(p.Fx, p.Fy);
    sliderPosition = int32_t(L * (FSize - 1) / 100.0);
}

void TColorPadCieLChWheel::getSelectedColorLCh(int32_t &L, int32_t &C, int32_t &h) const
{
    // Read from FAngle and FDistance, not from the marker pixel, so values just set return without
    // pixel rounding. Lightness 50 on a pad of 256 is stored as position 127, which is 49.8 and
    // rounds back to 50.
    h = roundAway(FAngle);
    C = std::clamp(roundAway(FDistance * 140.0 / (FInnerWheelOuterRadius - 2)), 0, 140);
    L = std::clamp(roundAway(double(sliderPosition) / (FSize - 1) * 100), 0, 100);
}

void TColorPadCieLChWheel::setSelectedColorRGB(int32_t r, int32_t g, int32_t b)
{
    reduce(r, g, b);
    int32_t L, C, h;
    TColorProcessing::RGB2CIELCh(r, g, b, L, C, h);
    FAngle = float(h);
    // Here maxChroma sets the scale, and the radius is again reduced by 2.
    FDistance = float(C * (FInnerWheelOuterRadius - 2) / maxChroma);
    const TFloatPoint p = polar(FDistance, FAngle);
    mainPadPosition = centredToPixel(p.Fx, p.Fy);
    sliderPosition = int32_t((FSize - 1) * L / 100.0);
}
