/*
 * Draws a one-coloured, shifted copy of a layer's frame into a destination bitmap and stores its
 * settings as option text. Drawing reads the frame row by row through a plane adapter, keeps the
 * alpha of the pixels, replaces their colour with the shadow colour and blends the row at the
 * effect's opacity. The offset is added when the shadow's area is computed and subtracted when the
 * matching frame pixel is looked up, so both places must keep the same sign convention.
 */
#include "render/DropShadowEffect.h"

#include <algorithm>
#include <vector>

#include "image/FrameContainer.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"

namespace {

// Writing and reading append these names to the same base key, so a renamed one no longer finds
// the values in options stored before.
const QString keyOffsetX = QStringLiteral("displayOffset.x");
const QString keyOffsetY = QStringLiteral("displayOffset.y");
const QString keyOpacity = QStringLiteral("opacity");
const QString keyColor = QStringLiteral("color");

constexpr int32_t rowBufferSize = TFrame::maxFrameSize + 1;
// Largest offset in either direction that readSerializedOptions lets through; assignSettings
// copies the offset as it is.
constexpr int32_t maxOffset = 32000;

} // namespace

TDropShadowEffectRenderer::TDropShadowEffectRenderer(TProjectLayer *layer, TProject *project)
    : TLayerEffectRenderer(layer, project)
{
    FTopLevel = false;
    FRenderOnFlatten = true;
    FSkipLayerRendering = false;
}

QString TDropShadowEffectRenderer::getTypeIdentifier() const
{
    return TLayerEffectTypeIds::dropShadow;
}

QString TDropShadowEffectRenderer::getCaption() const
{
    return getTextValue(QStringLiteral("STRING_CONST.layers.effectRenderer.caption.dropShadowEffectRenderer"));
}

// Each character shifts the value by four bits, so "1A" gives 1 * 16 + 10 = 26 and an empty text
// gives 0. Of a text longer than eight characters only the last eight count, because earlier
// digits are shifted out.
uint32_t TDropShadowEffectRenderer::hexTextToColor(const QString &text)
{
    uint32_t value = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        uint32_t digit = 0;
        if (c >= u'0' && c <= u'9')
            digit = uint32_t(c - u'0');
        else if (c >= u'A' && c <= u'F')
            digit = uint32_t(c - u'A' + 10);
        else if (c >= u'a' && c <= u'f')
            digit = uint32_t(c - u'a' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

void TDropShadowEffectRenderer::writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const
{
    TLayerEffectRenderer::writeSerializedOptions(optionList, baseKey);
    optionList.putValue(baseKey + keyOffsetX, QString::number(FDisplayOffset.x));
    optionList.putValue(baseKey + keyOffsetY, QString::number(FDisplayOffset.y));
    optionList.putValue(baseKey + keyOpacity, QString::number(FOpacity));
    // Pads to at least four digits and never cuts: 0xFF becomes "00FF", while 0x808080 stays
    // "808080".
    optionList.putValue(baseKey + keyColor, QString::number(color, 16).toUpper().rightJustified(4, u'0'));
}

void TDropShadowEffectRenderer::readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey)
{
    TLayerEffectRenderer::readSerializedOptions(optionList, baseKey);
    // A crafted file could hold anything: the opacity within its percent range, so that the blend
    // never sees more than full opacity, and the offset within the option panel's range, so that
    // moving areas by it stays far from the integer limits.
    FDisplayOffset.x = std::clamp(readInteger(optionList, baseKey + keyOffsetX, 0), -maxOffset, maxOffset);
    FDisplayOffset.y = std::clamp(readInteger(optionList, baseKey + keyOffsetY, 0), -maxOffset, maxOffset);
    FOpacity = std::clamp(readInteger(optionList, baseKey + keyOpacity, 100), 0, 100);
    color = hexTextToColor(optionList.getValue(baseKey + keyColor));
}

void TDropShadowEffectRenderer::assignSettings(const TLayerEffectRenderer &other)
{
    TLayerEffectRenderer::assignSettings(other);
    const auto *source = dynamic_cast<const TDropShadowEffectRenderer *>(&other);
    // With a renderer of another effect type only the base class settings are taken over, and the
    // shadow's own stay as they were.
    if (source == nullptr)
        return;
    FDisplayOffset = source->FDisplayOffset;
    FOpacity = source->FOpacity;
    color = source->color;
}

bool TDropShadowEffectRenderer::mayExceedBaseArea() const
{
    return true;
}

// Gives the place where the shadow of baseArea falls, with the size unchanged: left 10 and an
// offset of 2 give left 12. The layer's own area is not joined to it.
TRectangle TDropShadowEffectRenderer::getRequiredArea(const TRectangle &baseArea) const
{
    TRectangle area = baseArea;
    area.left += FDisplayOffset.x;
    area.top += FDisplayOffset.y;
    return area;
}

// The unnamed last parameter, the layer opacity switch, has no influence here; the strength comes
// from FOpacity alone.
void TDropShadowEffectRenderer::applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                            const TRectangle &areaInProject, int32_t frameIndex, bool)
{
    if (destX >= destBitmap.getWidth() || destY >= destBitmap.getHeight())
        return;
    if (FLayer == nullptr || !FLayer->hasFrames() || FLayerProject == nullptr)
        return;
    const TFramePlanes &planes = *FLayer->framePlanes();
    if (planes.getFrame(fctIndexedColor, frameIndex) == nullptr)
        return;
    // The project's size, but never beyond the frames the adapter reads.
    const int32_t w = std::min(FLayerProject->getWidth(), planes.width());
    const int32_t h = std::min(FLayerProject->getHeight(), planes.height());
    std::unique_ptr<TBaseBitmap> source = planes.createBitmapAdapter(
        frameIndex, FLayer->transparentColor(), TPlaneTypeSet{fctIndexedColor, fctAlpha}, nullptr, nullptr);
    if (!source)
        return;
    // Percent to the 0..255 scale in whole numbers: 100 gives 255 and 50 gives 127.
    const int32_t opacity = FOpacity * 255 / 100;
    const int32_t width = std::min(areaInProject.width, rowBufferSize);
    if (width <= 0)
        return;
    std::vector<uint32_t> sourceRow(size_t(width), 0);
    std::vector<uint32_t> shadowRow(size_t(width), 0);
    const uint32_t shadowColor = color & 0x00FFFFFFu;

    for (int32_t r = 0; r < areaInProject.height; ++r) {
        const int32_t sy = areaInProject.top + r - FDisplayOffset.y;
        if (sy < 0 || sy >= h)
            continue;
        // Frame column under the first column of the area. It is negative when the area starts
        // left of the shifted frame: left 0 with offset 2 gives -2, so the first two shadow pixels
        // stay empty.
        const int32_t sx0 = areaInProject.left - FDisplayOffset.x;
        if (sx0 >= w)
            continue;
        // Reading starts at column 0 at the earliest, so sourceRow[0] holds column start, not sx0.
        // The lookup below therefore subtracts start; with sx0 = -2, k = 2 reads entry 0.
        const int32_t start = std::max(sx0, 0);
        const int32_t count = std::min(w - start, width);
        if (count > 0)
            source->getPixels(start, sy, count, sourceRow.data());
        for (int32_t k = 0; k < width; ++k) {
            const int32_t sx = sx0 + k;
            uint32_t pixel = 0;
            if (sx >= 0 && sx < w) {
                // The frame's alpha is kept, so half-transparent edges cast an equally soft
                // shadow. Fully transparent pixels become 0, without the shadow colour.
                const uint32_t alpha = sourceRow[size_t(sx - start)] >> 24;
                if (alpha != 0)
                    pixel = (alpha << 24) | shadowColor;
            }
            shadowRow[size_t(k)] = pixel;
        }
        // Only the part inside the destination's columns: a run reaching past either edge would
        // continue on the neighbouring row.
        const int32_t first = std::max(0, -destX);
        // With destX -3, width 10 and a destination 5 wide, first is 3 and end is 8, so five
        // pixels land in columns 0 to 4.
        const int32_t end = std::min(width, destBitmap.getWidth() - destX);
        if (first < end)
            destBitmap.combinePixels(destX + first, destY + r, end - first, shadowRow.data() + first, opacity);
    }
}

void registerDropShadowEffect()
{
    registerLayerEffectType(TLayerEffectTypeIds::dropShadow, [](TProjectLayer *layer, TProject *project) {
        return std::make_unique<TDropShadowEffectRenderer>(layer, project);
    });
}
