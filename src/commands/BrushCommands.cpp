#include "commands/BrushCommands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/ImageFileAccessor.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"

namespace {

QString outOfMemoryText()
{
    return getTextValue(QStringLiteral("STRING_CONST.0016"));
}

// The preferred index when no visible pixel (alpha above 0) uses it, else the highest index none
// uses: a transparent colour shared with visible pixels would wipe them once the alpha goes.
uint8_t transparentColorForAlpha(const TFramePlanes &planes, uint8_t preferred)
{
    std::array<bool, 256> used{};
    for (int32_t i = 1; i <= planes.getFrameCount(); ++i) {
        const TFrame *color = planes.getFrame(fctIndexedColor, i);
        const TFrame *alpha = planes.getFrame(fctAlpha, i);
        if (!color || !alpha)
            continue;
        for (int32_t y = 0; y < color->height(); ++y)
            for (int32_t x = 0; x < color->width(); ++x)
                if (alpha->getPixel(x, y) != 0)
                    used[color->getPixel(x, y)] = true;
    }
    if (!used[preferred])
        return preferred;
    for (int32_t index = 255; index >= 0; --index)
        if (!used[size_t(index)])
            return uint8_t(index);
    return preferred;
}

// Zero-alpha pixels take the transparent colour; the alpha plane goes unless it is to be kept
// (the transparent colour is then the one under zero alpha).
void settleAlphaPlane(TBitmapBrush &brush, bool keepAlpha)
{
    if (!brush.isAlphaEnabled())
        return;
    brush.setTransColor(transparentColorForAlpha(*brush.framePlanes(), brush.transparentColor()));
    brush.framePlanes()->setColorForZeroAlpha(brush.transparentColor());
    if (!keepAlpha)
        brush.disableAlpha();
}

// The new brush starts as a copy of the current one, so that everything the file does not set
// (colour, handle, playback) stays as it was.
std::unique_ptr<TBitmapBrush> startNewBrush(const TBitmapBrush &brush)
{
    return brush.clone();
}

} // namespace

TPoint calculateBrushSizeStep(int32_t w0, int32_t h0, int32_t wr, int32_t hr, int32_t brushScale, bool up)
{
    wr = std::max(wr, 1);
    hr = std::max(hr, 1);
    const bool widthLonger = h0 < w0;
    const double s0 = widthLonger ? w0 : h0;
    const double sr = widthLonger ? wr : hr;
    double f = s0 / sr;
    double e = brushScale / 100.0 * s0 / sr;
    if (!up)
        e = -e;
    if (up)
        f = std::trunc((f + e) * sr) > s0 ? f + e : (s0 + 1) / sr;
    else
        f = std::trunc((f + e) * sr) < s0 ? f + e : (s0 - 1) / sr;
    // std::round takes halves away from zero.
    const double w = up ? std::round(wr * f) : std::trunc(wr * f);
    const double h = up ? std::round(hr * f) : std::trunc(hr * f);
    // No side grows past the largest brush.
    const double limit = TBitmapBrush::maxBrushSize;
    return TPoint(int32_t(std::clamp(w, 1.0, limit)), int32_t(std::clamp(h, 1.0, limit)));
}

QString loadBrushImageFromAccessor(TBitmapBrush &brush, TImageFileAccessor &accessor, bool importAlphaData)
{
    const int32_t width = accessor.getWidth();
    const int32_t height = accessor.getHeight();
    if (!TBitmapBrush::checkBrushSize(width, height))
        return getTextValue(QStringLiteral("STRING_CONST.0194"));
    std::unique_ptr<TBitmapBrush> loaded = startNewBrush(brush);
    if (!loaded || !loaded->resize(width, height, 1, TPlaneTypeSet{fctIndexedColor}))
        return outOfMemoryText();
    if (accessor.isAlphaEnabled() && !loaded->enableAlpha(true, 8))
        return outOfMemoryText();
    const QString error = accessor.loadImage(loaded->getCurrentFrame(fctIndexedColor), loaded->getCurrentFrame(fctAlpha));
    if (!error.isEmpty())
        return error;
    loaded->setBrushType(BtPicture);
    const int32_t transparent = accessor.transparentColor();
    loaded->setTransColor(uint8_t(transparent < 0 ? 0 : transparent));
    settleAlphaPlane(*loaded, importAlphaData);
    if (!brush.assign(*loaded))
        return outOfMemoryText();
    return QString();
}

QString loadAnimBrushFromAccessor(TBitmapBrush &brush, TAnimationFileAccessor &accessor, bool importAlphaData)
{
    const int32_t width = accessor.getWidth();
    const int32_t height = accessor.getHeight();
    if (!TBitmapBrush::checkBrushSize(width, height))
        return getTextValue(QStringLiteral("STRING_CONST.0194"));
    std::unique_ptr<TBitmapBrush> loaded = startNewBrush(brush);
    if (!loaded || !loaded->resize(width, height, std::max(accessor.numberOfFrames(), 1), TPlaneTypeSet{fctIndexedColor}))
        return outOfMemoryText();
    if (!loaded->enableAlpha(accessor.isAlphaEnabled(), 8))
        return outOfMemoryText();
    const QString error = accessor.loadAnimation(*loaded->framePlanes());
    if (!error.isEmpty())
        return error;
    loaded->setBrushType(BtPicture);
    if (accessor.transparentColor() != -1)
        loaded->setTransColor(uint8_t(accessor.transparentColor()));
    settleAlphaPlane(*loaded, importAlphaData);
    if (!brush.assign(*loaded))
        return outOfMemoryText();
    return QString();
}
