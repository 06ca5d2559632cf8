/*
 * Draws a layer with a stroke by finding the pixels where opaque meets transparent, stamping a
 * round brush there into a private copy of the frame, and composing that copy into the
 * destination. Both ways in run strokeArea, which refits the hidden project, brush and draw
 * handler, copies the grown area, stamps it and answers what it touched. A render either strokes
 * once in prepareForRendering, lets its bands compose from the finished copy and ends with
 * finishRendering, or each applyEffect strokes for itself under the lock. The hidden project is
 * reused between calls, so whoever strokes also clears its modification map afterwards.
 */
#include "render/StrokeEffect.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "core/BooleanMap.h"
#include "image/FrameContainer.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

namespace {

const QString keySize = QStringLiteral("size");
const QString keyColor = QStringLiteral("color");
// The spelling is part of the stored options: with another key, values already saved would be
// missed and read as 255.
const QString keyAlphaTreshold = QStringLiteral("alphaTreshold");
const QString keyOffsetX = QStringLiteral("offsetX");
const QString keyOffsetY = QStringLiteral("offsetY");
const QString keyMode = QStringLiteral("mode");

// Clears the flag when the preparation ends, however it ends.
class TFlagGuard {
public:
    // Sets the flag whatever it held and clears it rather than restoring it, so guards on one flag
    // must not nest.
    explicit TFlagGuard(bool &flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard &) = delete;
    TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
    bool &FFlag;
};

} // namespace

// The project may be null here; prepareRenderElements then answers false and nothing is stroked.
TStrokeEffectRenderer::TStrokeEffectRenderer(TProjectLayer *layer, TProject *project)
    : TLayerEffectRenderer(layer, project), FBaseProject(project)
{
    FTopLevel = true;
    FRenderOnFlatten = true;
    FSkipLayerRendering = false;
}

// Members go in reverse order: the draw handler, the render project, then the brush.
TStrokeEffectRenderer::~TStrokeEffectRenderer() = default;

QString TStrokeEffectRenderer::getTypeIdentifier() const
{
    return TLayerEffectTypeIds::stroke;
}

QString TStrokeEffectRenderer::getCaption() const
{
    return getTextValue(QStringLiteral("STRING_CONST.layers.effectRenderer.caption.strokeEffectRenderer"));
}

void TStrokeEffectRenderer::writeSerializedOptions(TEffectOptionMap &optionList, const QString &baseKey) const
{
    TLayerEffectRenderer::writeSerializedOptions(optionList, baseKey);
    optionList.putValue(baseKey + keySize, QString::number(FSize));
    optionList.putValue(baseKey + keyColor, QString::number(FColor));
    optionList.putValue(baseKey + keyAlphaTreshold, QString::number(FAlphaTreshold));
    optionList.putValue(baseKey + keyOffsetX, QString::number(FOffsetX));
    optionList.putValue(baseKey + keyOffsetY, QString::number(FOffsetY));
    optionList.putValue(baseKey + keyMode, QString::number(int32_t(FMode)));
}

void TStrokeEffectRenderer::readSerializedOptions(const TEffectOptionMap &optionList, const QString &baseKey)
{
    if (!optionList.ContainsKey(baseKey + keySize))
        return;
    TLayerEffectRenderer::readSerializedOptions(optionList, baseKey);
    FSize = readInteger(optionList, baseKey + keySize, 1);
    FColor = readInteger(optionList, baseKey + keyColor, 0);
    FAlphaTreshold = readInteger(optionList, baseKey + keyAlphaTreshold, 255);
    FOffsetX = readInteger(optionList, baseKey + keyOffsetX, 0);
    FOffsetY = readInteger(optionList, baseKey + keyOffsetY, 0);
    // Any stored number other than 1, and a missing key, gives the outline.
    FMode = readInteger(optionList, baseKey + keyMode, 0) == 1 ? smBorder : smOutline;
}

void TStrokeEffectRenderer::assignSettings(const TLayerEffectRenderer &other)
{
    TLayerEffectRenderer::assignSettings(other);
    const auto *source = dynamic_cast<const TStrokeEffectRenderer *>(&other);
    // A renderer of another type hands over just the settings of the base class.
    if (source == nullptr)
        return;
    FSize = source->FSize;
    FColor = source->FColor;
    FAlphaTreshold = source->FAlphaTreshold;
    FOffsetX = source->FOffsetX;
    FOffsetY = source->FOffsetY;
    FMode = source->FMode;
}

bool TStrokeEffectRenderer::mayExceedBaseArea() const
{
    // Stamps are centred on edge pixels and shifted by the offsets, so they can land outside the
    // area the layer's own pixels fill.
    return true;
}

bool TStrokeEffectRenderer::frameSizeExceedsLimit() const
{
    if (FLayer == nullptr || !FLayer->hasFrames())
        return false;
    const TFramePlanes &planes = *FLayer->framePlanes();
    // Multiplied in 64 bits, as 70000 x 70000 would overflow 32. The limit itself is still
    // stroked: 2048 x 2048 is exactly 0x400000.
    return int64_t(planes.width()) * planes.height() > maxFramePixels;
}

int32_t TStrokeEffectRenderer::effectiveSize() const
{
    return std::max<int32_t>(FSize, 1);
}

bool TStrokeEffectRenderer::sizeExceedsBrushLimit() const
{
    return FSize > TBitmapBrush::maxBrushSize;
}

bool TStrokeEffectRenderer::prepareRenderElements() const
{
    if (FRenderElementCreationInProgress)
        return false;
    // Checked before anything is made: the oval of a size beyond the brush's limit would be
    // worked out (and its memory taken) before the brush refused it.
    if (sizeExceedsBrushLimit())
        return false;
    if (FLayer == nullptr || !FLayer->hasFrames() || FBaseProject == nullptr)
        return false;
    // Must come after the re-entry check above: a guard made by the inner call would clear the
    // flag on return while the outer preparation is still running.
    TFlagGuard guard(FRenderElementCreationInProgress);
    const TFramePlanes &layerPlanes = *FLayer->framePlanes();

    // The settings are copied once, when the hidden project is made; the alpha state, the size and
    // the brush are compared again on every call.
    if (!FRenderProject) {
        FRenderProject = std::make_unique<TProject>(true);
        FRenderProject->projectSettings()->assign(*FBaseProject->projectSettings(), false);
    }

    if (!FStrokeBrush)
        FStrokeBrush = std::make_unique<TBitmapBrush>();
    const int32_t size = effectiveSize();
    // The brush is made as wide as it is high, so its width alone tells whether the circle still
    // fits the size.
    if (FStrokeBrush->width() != size)
        FStrokeBrush->createCircle(size, size);
    if (int32_t(FStrokeBrush->color()) != FColor)
        FStrokeBrush->setColors(uint8_t(FColor), uint8_t(FColor));

    // Has to precede the resizing, which looks at the hidden project's alpha state to decide
    // whether the alpha frame gets the layer's palette.
    if (FRenderProject->isAlphaEnabled() != FBaseProject->isAlphaEnabled())
        FRenderProject->enableAlpha(FBaseProject->isAlphaEnabled(),
                                    FBaseProject->projectSettings()->channels().alphaBits);

    // One frame is enough, since strokeArea copies whichever frame is asked for into frame 1. When
    // the size is refused, strokeArea answers an empty area and getRequiredArea hands back the
    // area it was given.
    if (FRenderProject->getWidth() != layerPlanes.width() || FRenderProject->getHeight() != layerPlanes.height()) {
        if (!FRenderProject->setSize(layerPlanes.width(), layerPlanes.height(), 1))
            return false;
        TFramePlanes *renderPlanes = FRenderProject->getLayerStack().getActiveLayer()->framePlanes();
        if (TFrame *colorFrame = renderPlanes->getFrame(fctIndexedColor, 1))
            colorFrame->setPalette(layerPlanes.getRootRGBTablePtr(), fpsOverrideBackup);
        if (FRenderProject->isAlphaEnabled()) {
            TFrame *alphaFrame = renderPlanes->getFrame(fctAlpha, 1);
            const TFrame *layerAlphaFrame = layerPlanes.getFrame(fctAlpha, 1);
            if (alphaFrame && layerAlphaFrame)
                alphaFrame->setPalette(layerAlphaFrame->getRgbTablePtr(), fpsOverrideBackup);
        }
    }

    if (!FPaintModeDrawHandler) {
        FPaintModeDrawHandler = std::make_unique<TPaintModeDrawHandler>();
        FPaintModeDrawHandler->setOpacity255(255);
    }
    // Repeated on every call and kept last, so the handler is prepared with the brush and project
    // as the steps above left them.
    FPaintModeDrawHandler->prepare(FRenderProject.get(), FStrokeBrush.get(), TPoint{0, 0}, PMSingleColor, false,
                                   false);
    return true;
}

// Needs a successful prepareRenderElements first, as the bounds come from the hidden project. An
// edge pixel can reach into the base area from at most the brush size plus the offset away;
// growing by twice that leaves room to spare.
TRectangle TStrokeEffectRenderer::requiredAreaPrepared(const TRectangle &baseArea) const
{
    if (baseArea.isEmpty())
        return baseArea;
    const int64_t growX = 2 * int64_t(effectiveSize()) + 2 * std::abs(int64_t(FOffsetX));
    const int64_t growY = 2 * int64_t(effectiveSize()) + 2 * std::abs(int64_t(FOffsetY));
    // Grown and clipped in 64 bits: offsets read from a file may be as large as 32 bits go, and
    // the grown area must then cover the whole project rather than overflow into nothing.
    const TRectangle bounds = FRenderProject->getSizeAsRectangle();
    // With size 5 and offset 3 the growth is 10 + 6 = 16: a span from 10 of length 20 in a project
    // 100 wide runs from max(-6, 0) = 0 to min(46, 100) = 46, giving length 46.
    auto span = [](int64_t start, int64_t length, int64_t grow, int64_t boundStart, int64_t boundLength) {
        const int64_t first = std::max(start - grow, boundStart);
        const int64_t end = std::min(start + length + grow, boundStart + boundLength);
        return std::pair<int64_t, int64_t>(first, end - first);
    };
    const auto [left, width] = span(baseArea.left, baseArea.width, growX, bounds.left, bounds.width);
    const auto [top, height] = span(baseArea.top, baseArea.height, growY, bounds.top, bounds.height);
    TRectangle area;
    // An area far outside the project gives a negative length: start 150, length 10 and growth 16
    // in a width of 100 run from 134 to 100.
    if (width <= 0 || height <= 0) {
        area.setEmpty();
        return area;
    }
    area.left = int32_t(left);
    area.top = int32_t(top);
    area.width = int32_t(width);
    area.height = int32_t(height);
    return area;
}

TRectangle TStrokeEffectRenderer::getRequiredArea(const TRectangle &baseArea) const
{
    // Takes the lock although it only answers a question, because the preparation may create or
    // resize the shared working set.
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (baseArea.isEmpty() || !prepareRenderElements())
        return baseArea;
    return requiredAreaPrepared(baseArea);
}

// Edges are looked up in the layer's own frame while the stamps go into the copy, so a stamp
// cannot create new edges for the pixels scanned after it.
void TStrokeEffectRenderer::stampEdges(const TRectangle &area, int32_t frameIndex) const
{
    const TFramePlanes &layerPlanes = *FLayer->framePlanes();
    const TFrame *alphaFrame = layerPlanes.getFrame(fctAlpha, frameIndex);
    const TFrame *edgeFrame = alphaFrame ? alphaFrame : layerPlanes.getFrame(fctIndexedColor, frameIndex);
    if (edgeFrame == nullptr)
        return;
    const int32_t frameWidth = edgeFrame->width();
    const int32_t frameHeight = edgeFrame->height();
    const uint8_t *pixels = static_cast<const uint8_t *>(edgeFrame->Picture.Address());
    auto row = [&](int32_t y) { return pixels + int64_t(y) * frameWidth; };
    // other[v]: a pixel of value v is in the state that makes a candidate beside it an edge
    // (opaque for the outline, transparent for the border); candidates are the rest.
    std::array<bool, 256> other{};
    for (int32_t v = 0; v < 256; ++v) {
        // With an alpha plane and a threshold of 128, alpha 127 is transparent and 128 opaque; the
        // default 255 accepts just full alpha as opaque. Without one, transparency is a single
        // palette index.
        const bool transparent = alphaFrame ? v < FAlphaTreshold : v == FLayer->transparentColor();
        other[size_t(v)] = FMode == smOutline ? !transparent : transparent;
    }
    // Moves the stamp's top-left corner so that the brush is centred: size 5 gives 2, so an edge
    // at x = 10 with offset 3 stamps from 11 to 15, around 13.
    const int32_t h = effectiveSize() / 2;

    const int32_t right = std::min(area.getRight(), frameWidth - 1);
    const int32_t bottom = std::min(area.getBottom(), frameHeight - 1);
    for (int32_t y = std::max(area.top, 0); y <= bottom; ++y) {
        const uint8_t *current = row(y);
        const uint8_t *previous = y > area.top && y > 0 ? row(y - 1) : nullptr;
        const uint8_t *next = y + 1 < frameHeight ? row(y + 1) : nullptr;
        for (int32_t x = std::max(area.left, 0); x <= right; ++x) {
            if (other[current[x]])
                continue;
            // Four neighbours count, diagonals do not. Beyond the frame there is no neighbour, so
            // opaque pixels touching the frame's side get no border from that alone.
            const bool stamp = (x > 0 && other[current[x - 1]]) || (x < frameWidth - 1 && other[current[x + 1]]) ||
                               (previous && other[previous[x]]) || (next && other[next[x]]);
            if (stamp)
                FPaintModeDrawHandler->paintBrush(TPoint{x + FOffsetX - h, y + FOffsetY - h});
        }
    }
}

// Callers hold FLock, and after a non-empty answer must clear the modification map over that area
// once they have composed.
TRectangle TStrokeEffectRenderer::strokeArea(const TRectangle &areaInProject, int32_t frameIndex)
{
    if (FLayer == nullptr || !FLayer->hasFrames() || frameSizeExceedsLimit())
        return TRectangle();
    // Without a transparent colour (-1) nothing is stroked, even when the layer has an alpha
    // plane.
    if (FLayer->transparentColor() == -1 || areaInProject.isEmpty())
        return TRectangle();
    TFramePlanes &layerPlanes = *FLayer->framePlanes();
    if (layerPlanes.getFrame(fctIndexedColor, frameIndex) == nullptr)
        return TRectangle();
    if (!prepareRenderElements())
        return TRectangle();

    const TRectangle required = requiredAreaPrepared(areaInProject);
    if (required.isEmpty())
        return required;
    TFramePlanes &renderPlanes = *FRenderProject->getLayerStack().getActiveLayer()->framePlanes();
    // Overwrites the stamps of an earlier call within the area, so it has to come before the
    // backup and the stamping.
    layerPlanes.copyFrame(frameIndex, renderPlanes, 1, required);
    // The draw handler starts every stamp from the project's backup frames (the state before the
    // stroke): that state is the copy, not whatever the backup blocks held when they were made.
    FRenderProject->backupActiveFrameData(required);
    // Keeps stamps to the copied area, the same one the callers clear in the modification map.
    FPaintModeDrawHandler->setDrawLimit(required);
    stampEdges(required, frameIndex);
    return required;
}

void TStrokeEffectRenderer::compose(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                    const TRectangle &areaInProject, bool useLayerOpacity) const
{
    const TFramePlanes &renderPlanes = *FRenderProject->getLayerStack().getActiveLayer()->framePlanes();
    std::unique_ptr<TBaseBitmap> source = renderPlanes.createBitmapAdapter(
        1, FLayer->transparentColor(), FRenderProject->getLayerStack().enabledPlanes(), nullptr, nullptr);
    if (!source)
        return;
    // Percent to 0..255, rounded down: 100 gives 255, 50 gives 127.
    const int32_t opacity = useLayerOpacity ? FLayer->opacity * 255 / 100 : 255;
    // The hidden project has the layer's size and the copy keeps its position, so project
    // coordinates serve directly as source coordinates.
    destBitmap.combinePixels(destX, destY, areaInProject.width, areaInProject.height, *source, areaInProject.left,
                             areaInProject.top, opacity);
}

void TStrokeEffectRenderer::prepareForRendering(const TRectangle &area, int32_t frameIndex)
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Cleared first, so that an empty result leaves the effect unprepared and applyEffect falls
    // back to stroking under the lock.
    FPrepared = false;
    const TRectangle stroked = strokeArea(area, frameIndex);
    if (stroked.isEmpty())
        return;
    FPrepared = true;
    // The area asked for is what applyEffect checks against, not the grown one: near the rim of
    // the grown area, stamps from edges further out may be absent.
    FPreparedBaseArea = area;
    FPreparedArea = stroked;
    FPreparedFrameIndex = frameIndex;
}

void TStrokeEffectRenderer::finishRendering()
{
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Relies on the area kept by prepareForRendering, and does nothing when that stroked nothing.
    // The bands must be done by now, as they read the copy without the lock.
    if (FPrepared)
        FRenderProject->modificationMap()->fill(FPreparedArea, false);
    FPrepared = false;
}

bool TStrokeEffectRenderer::canApplyConcurrently() const
{
    // True just while a stroked copy is ready; otherwise each call would rewrite the shared copy.
    return FPrepared;
}

void TStrokeEffectRenderer::applyEffect(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                        const TRectangle &areaInProject, int32_t frameIndex, bool useLayerOpacity)
{
    // Within a prepared render the bands only read the stroked copy.
    if (FPrepared && frameIndex == FPreparedFrameIndex && FPreparedBaseArea.isCovering(areaInProject)) {
        compose(destBitmap, destX, destY, areaInProject, useLayerOpacity);
        return;
    }
    // Held until after compose, since another call would overwrite the shared copy with its own
    // area or frame.
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const TRectangle stroked = strokeArea(areaInProject, frameIndex);
    if (stroked.isEmpty())
        return;
    compose(destBitmap, destX, destY, areaInProject, useLayerOpacity);
    FRenderProject->modificationMap()->fill(stroked, false);
}

void registerStrokeEffect()
{
    // Uses the identifier that getTypeIdentifier answers, so the type name leads back to this
    // class.
    registerLayerEffectType(TLayerEffectTypeIds::stroke, [](TProjectLayer *layer, TProject *project) {
        return std::make_unique<TStrokeEffectRenderer>(layer, project);
    });
}
