/*
 * Draws floating pixels over a project's layers and tracks which project areas must be redrawn
 * when they change. A change raises FHasChanged; prepareRendering() then queues the area now
 * covered, collectPendingRenderAreas() hands it out with the area covered before, render() blends
 * the pixels in, and finalizeRendering() closes the cycle, so the calls belong in that order.
 * Floating pixels are shown either straight from the provider's frames at an offset, or from a
 * transformed copy kept in FFramePlanes between renderings. The selection helpers at the end work
 * apart from this: they turn colour matches into a mask and activate a project's selection.
 */
#include "image/ProjectOverlays.h"

#include <algorithm>
#include <vector>

#include "core/BooleanMap.h"
#include "core/Memory.h"
#include "core/RectangleList.h"
#include "image/TransformationMap.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectServices.h"
#include "image/Stencil.h"

// --- overlay base ---------------------------------------------------------------------------------

TProjectOverlay::TProjectOverlay(IProject *project, const QString &id)
    : FPendingRenderAreas(std::make_unique<TRectangleList>()),
      FPreviousRenderAreas(std::make_unique<TRectangleList>()),
      FProject(project),
      FId(id)
{
}

TProjectOverlay::~TProjectOverlay() = default;

void TProjectOverlay::setVisible(bool value)
{
    // Only a real change asks for a redraw; setting the same value again leaves FHasChanged as it
    // was.
    if (value != FVisible)
        FHasChanged = true;
    FVisible = value;
}

bool TProjectOverlay::replacesLayerPixels(IProjectLayer &)
{
    return false;
}

std::unique_ptr<TRectangleList> TProjectOverlay::getRenderAreas()
{
    // An overlay without areas of its own answers an empty list, not null.
    return std::make_unique<TRectangleList>();
}

void TProjectOverlay::addPendingRenderArea(const TRectangle &area)
{
    FPendingRenderAreas->add(area);
}

void TProjectOverlay::addPendingRenderAreas(const TRectangleList &areas)
{
    FPendingRenderAreas->append(areas);
}

void TProjectOverlay::collectPendingRenderAreas(TRectangleList &modifiedAreas)
{
    // Without a change nothing is handed out, even if areas were queued. With one, the previous
    // areas are needed as well as the pending ones: an overlay that moved or was hidden must also
    // be wiped from where it last stood.
    if (!FHasChanged)
        return;
    modifiedAreas.append(*FPreviousRenderAreas);
    modifiedAreas.append(*FPendingRenderAreas);
}

void TProjectOverlay::finalizeRendering()
{
    // The previous areas are replaced only after a change; an idle cycle has queued nothing new
    // and would otherwise lose the record of where the overlay still stands. A hidden overlay
    // queues nothing, so its record becomes empty here once the old place was collected.
    if (FHasChanged)
        FPreviousRenderAreas->assign(*FPendingRenderAreas);
    FPendingRenderAreas->clear();
    FHasChanged = false;
}

// --- overlay list ---------------------------------------------------------------------------------

TProjectOverlays::TProjectOverlays() = default;

TProjectOverlays::~TProjectOverlays() = default;

void TProjectOverlays::add(std::unique_ptr<TProjectOverlay> overlay)
{
    if (!overlay)
        return;
    // Compares addresses, not ids: two different overlays with the same id are both kept, and
    // find() then answers the one added first.
    const bool held = std::any_of(FOverlays.begin(), FOverlays.end(),
                                  [&](const auto &entry) { return entry.get() == overlay.get(); });
    if (held) {
        // The list owns it already; the second owner must not free it.
        (void)overlay.release();
        return;
    }
    FOverlays.push_back(std::move(overlay));
}

TProjectOverlay *TProjectOverlays::find(const QString &id) const
{
    for (const auto &overlay : FOverlays)
        if (overlay->id() == id)
            return overlay.get();
    return nullptr;
}

// --- floating pixels ------------------------------------------------------------------------------

TFloatingPixelsOverlay::TFloatingPixelsOverlay(IProject *project, const QString &id) : TProjectOverlay(project, id)
{
    // Set directly and not through setVisible(), so starting out hidden does not count as a
    // change.
    FVisible = false;
}

TFloatingPixelsOverlay::~TFloatingPixelsOverlay()
{
    tearDown();
}

void TFloatingPixelsOverlay::setUp(std::shared_ptr<ILayerDataProvider> layerDataProvider,
                                   std::shared_ptr<ITransformationProvider> transformationProvider,
                                   std::shared_ptr<ITransformationMapper> transformationMapper)
{
    FLayerDataProvider = std::move(layerDataProvider);
    FTransformationProvider = std::move(transformationProvider);
    FTransformationMapper = std::move(transformationMapper);
    if (!FFramePlanes)
        FFramePlanes = std::make_unique<TFramePlanes>(true);
    FRenderMode = rmTransformation;
    // The zeroed hashes alone would not guarantee a fresh transformation, as a provider's hash
    // might be zero too; the force flag does.
    FPreviousTransformationHashMoveIgnoring = 0;
    FPreviousTransformationHashOverall = 0;
    FForceTransformation = true;
    // Raised explicitly because setVisible() reports nothing when the overlay is already visible,
    // as when it is set up again with other providers.
    FHasChanged = true;
    setVisible(true);
}

void TFloatingPixelsOverlay::setUp(std::shared_ptr<ILayerDataProvider> layerDataProvider)
{
    FLayerDataProvider = std::move(layerDataProvider);
    FRenderMode = rmPlain;
    FHasChanged = true;
    setVisible(true);
}

void TFloatingPixelsOverlay::tearDown()
{
    // Dropping both providers makes isSetUp() fail in either render mode. The previous render
    // areas are kept, and hiding a visible overlay raises FHasChanged, so the next collection
    // still covers the place to be wiped.
    FLayerDataProvider.reset();
    FTransformationProvider.reset();
    FFramePlanes.reset();
    FPlainModeOffset = TPoint(0, 0);
    FForceTransformation = false;
    setVisible(false);
}

bool TFloatingPixelsOverlay::isSetUp() const
{
    if (FRenderMode == rmPlain && FLayerDataProvider)
        return true;
    // Transformation mode passes this test without a layer data provider, which is why render()
    // and updateFramePlanesSize() check for that one themselves.
    return FTransformationProvider && FTransformationMapper;
}

void TFloatingPixelsOverlay::setForceTransformation(bool value)
{
    if (value != FForceTransformation)
        FHasChanged = true;
    FForceTransformation = value;
}

void TFloatingPixelsOverlay::setPlainModeOffset(TPoint value)
{
    if (!(value == FPlainModeOffset))
        FHasChanged = true;
    FPlainModeOffset = value;
}

bool TFloatingPixelsOverlay::updateFramePlanesSize()
{
    // Plain mode draws from the provider's own frames and needs no buffer, so there is nothing to
    // size.
    if (FRenderMode == rmPlain || !isSetUp() || !FLayerDataProvider)
        return false;
    if (!FFramePlanes)
        FFramePlanes = std::make_unique<TFramePlanes>(true);
    const TRectangle area = FTransformationProvider->getEffectiveTargetArea();
    // An empty area (which may carry a negative size) gives an empty frame.
    const int32_t width = std::max(0, area.width);
    const int32_t height = std::max(0, area.height);
    // Must be compared before setDimensions() overwrites the old size. The answer covers the size
    // only; setDimensions() is called even when it is unchanged, because the set of enabled planes
    // is passed along with it.
    const bool sizeChanged = width != FFramePlanes->width() || height != FFramePlanes->height();
    FFramePlanes->setDimensions(FLayerDataProvider->getEnabledFramePlanes(), width, height, 1);
    return sizeChanged;
}

TRectangle TFloatingPixelsOverlay::getOverlayArea() const
{
    if (FRenderMode == rmPlain) {
        if (!FLayerDataProvider)
            return TRectangle::emptyRectangle();
        return TRectangle::fromValues(FPlainModeOffset, FLayerDataProvider->getWidth(),
                                      FLayerDataProvider->getHeight());
    }
    if (!FTransformationProvider)
        return TRectangle::emptyRectangle();
    return FTransformationProvider->getEffectiveTargetArea();
}

void TFloatingPixelsOverlay::prepareRendering()
{
    if (!isSetUp() || !FVisible || FFreeze)
        return;
    // The overall hash also covers plain moves, which need a redraw at the new place though not a
    // new transformation.
    if (FRenderMode == rmTransformation &&
        FTransformationProvider->getHash(false) != FPreviousTransformationHashOverall)
        FHasChanged = true;
    if (!FHasChanged)
        return;
    // The resize has to be remembered in the flag: renderTransformed() calls
    // updateFramePlanesSize() again, finds the size already right, and would otherwise keep using
    // the old content.
    if (updateFramePlanesSize() && FRenderMode == rmTransformation)
        FForceTransformation = true;
    addPendingRenderArea(getOverlayArea());
}

void TFloatingPixelsOverlay::render(TBaseBitmap &destBitmap, int32_t destX, int32_t destY, int32_t,
                                    const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex)
{
    if (!isSetUp() || !FVisible || !layer.hasFrames() || !FLayerDataProvider)
        return;
    if (FRenderMode == rmPlain)
        renderPlain(destBitmap, destX, destY, inProjectArea, layer, frameIndex);
    else
        renderTransformed(destBitmap, destX, destY, inProjectArea, layer, frameIndex);
}

void TFloatingPixelsOverlay::renderTransformed(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                               const TRectangle &inProjectArea, IProjectLayer &layer,
                                               int32_t frameIndex)
{
    // An overlay draws only into the layers its provider has frames for.
    const QString layerId = layer.id();
    std::shared_ptr<IFrameProvider> frames = FLayerDataProvider->getFrames(layerId);
    if (!frames)
        return;
    // Repeated here so that the buffer fits the target area even if that changed after
    // prepareRendering().
    const bool sizeChanged = updateFramePlanesSize();

    TRectangle area = FTransformationProvider->getEffectiveTargetArea();
    TRectangle sourceRect = FFramePlanes->getSizeAsRectangle();
    area.clipAndDelta(sourceRect, inProjectArea);
    if (area.isEmpty())
        return;
    // The destination moves by the distance between the clipped area and the requested one: with
    // destX 5, a requested left of 20 and a clipped left of 30, drawing starts at 15.
    const TPoint destPosition(destX + area.left - inProjectArea.left, destY + area.top - inProjectArea.top);

    const uint32_t shapeHash = FTransformationProvider->getHash(true);
    // FFramePlanes holds the result for one layer at a time, so a different layer id forces a
    // rebuild, and drawing into two layers in turn transforms each time. The hash taken here
    // ignores moves, so dragging alone reuses the pixels.
    if (layerId != FLayerIdOfFramePlanes || FForceTransformation || sizeChanged ||
        shapeHash != FPreviousTransformationHashMoveIgnoring) {
        FTransformationMapper->transform(*FTransformationProvider, *frames, *FFramePlanes, 1);
        FLayerIdOfFramePlanes = layerId;
    }

    const std::unique_ptr<TBaseBitmap> view =
        createLayerPixelView(layer, *FFramePlanes, frames->getTransparentColorIndex(), frameIndex);
    if (view)
        combineRows(destBitmap, destPosition, *view, sourceRect, layer);

    // Reached only when something of the area was in view. After an early return the old hashes
    // and the force flag stay, so the outstanding transformation is made up for in a later call.
    FPreviousTransformationHashMoveIgnoring = shapeHash;
    FPreviousTransformationHashOverall = FTransformationProvider->getHash(false);
    FForceTransformation = false;
}

void TFloatingPixelsOverlay::renderPlain(TBaseBitmap &destBitmap, int32_t destX, int32_t destY,
                                         const TRectangle &inProjectArea, IProjectLayer &layer, int32_t frameIndex)
{
    std::shared_ptr<IFrameProvider> frames = FLayerDataProvider->getFrames(layer.id());
    if (!frames)
        return;
    TRectangle area = TRectangle::fromValues(FPlainModeOffset, frames->getFrameWidth(), frames->getFrameHeight());
    TRectangle sourceRect = TRectangle::fromValues(frames->getFrameWidth(), frames->getFrameHeight());
    area.clipAndDelta(sourceRect, inProjectArea);
    if (area.isEmpty())
        return;
    const TPoint destPosition(destX + area.left - inProjectArea.left, destY + area.top - inProjectArea.top);

    TFrame *colorFrame = frames->getFrame(fctIndexedColor);
    if (!colorFrame)
        return;
    // The provider's working frames, wrapped without copying.
    TFramePlanes workingFrames(colorFrame, frames->getFrame(fctAlpha));
    // The view reads from workingFrames, so it is declared after it and destroyed first.
    const std::unique_ptr<TBaseBitmap> view =
        createLayerPixelView(layer, workingFrames, frames->getTransparentColorIndex(), frameIndex);
    if (view)
        combineRows(destBitmap, destPosition, *view, sourceRect, layer);
}

void TFloatingPixelsOverlay::combineRows(TBaseBitmap &destBitmap, TPoint destPosition, const TBaseBitmap &view,
                                         const TRectangle &sourceRect, const IProjectLayer &layer)
{
    // The view reads straight from its frame: stay inside it.
    TRectangle source = sourceRect;
    TPoint position = destPosition;
    TRectangle clipped = source;
    clipped.clip(view.getSizeAsRectangle());
    if (clipped.isEmpty())
        return;
    // Whatever clipping cuts off at the left or top shifts the destination equally: a source
    // starting at -2 clipped to 0 is drawn two pixels further right, which keeps the remaining
    // pixels in place.
    position.x += clipped.left - source.left;
    position.y += clipped.top - source.top;
    source = clipped;

    // Scales per cent to 0..255, multiplying first because integer division would drop nearly
    // everything: 100 gives 255 and 50 gives 127.
    const int32_t opacity = layer.calculateEffectiveOpacity() * 255 / 100;
    std::vector<uint32_t> row(static_cast<size_t>(source.width));
    for (int32_t r = 0; r < source.height; ++r) {
        view.getPixels(source.left, source.top + r, source.width, row.data());
        destBitmap.combinePixels(position.x, position.y + r, source.width, row.data(), opacity);
    }
}

std::unique_ptr<TBaseBitmap> TFloatingPixelsOverlay::createLayerPixelView(IProjectLayer &layer, TFramePlanes &planes,
                                                                          int32_t transparentColor,
                                                                          int32_t frameIndex) const
{
    // The floating pixels take their palettes from the layer they are drawn into, so they appear
    // in its colours. frameIndex picks only the layer's frame; the floating planes are read from
    // their frame 1.
    TFramePlanes *layerPlanes = layer.framePlanes();
    if (!layerPlanes || planes.getFrameCount() < 1)
        return nullptr;
    const bool layerHasAlpha = layerPlanes->contains(fctAlpha);
    TFrame *layerColorFrame = layerPlanes->getFrame(fctIndexedColor, frameIndex);
    TFrame *layerAlphaFrame = layerHasAlpha ? layerPlanes->getFrame(fctAlpha, frameIndex) : nullptr;
    const TRGBTable8 *colorPalette = layerColorFrame ? layerColorFrame->getRgbTablePtr() : nullptr;

    const IProjectLayerStack *layerStack = FProject ? FProject->layerStack() : nullptr;
    const TPlaneTypeSet visiblePlanes = layerStack ? layerStack->visiblePlanes() : TPlaneTypeSet();
    // With only the alpha plane visible, the alpha values are shown as an image of their own
    // through the alpha frame's palette, and the transparent colour index is not passed on.
    if (visiblePlanes == TPlaneTypeSet{fctAlpha} && layerAlphaFrame && planes.contains(fctAlpha))
        return planes.createBitmapAdapter(1, -1, TPlaneTypeSet{fctAlpha}, layerAlphaFrame->getRgbTablePtr(), nullptr);
    // Colour alone on a layer with alpha leaves out both the alpha values and the transparent
    // index. A layer without alpha goes on to the general case below, where its transparent colour
    // still counts.
    if (visiblePlanes == TPlaneTypeSet{fctIndexedColor} && layerHasAlpha)
        return planes.createBitmapAdapter(1, -1, TPlaneTypeSet{fctIndexedColor}, colorPalette, nullptr);
    return planes.createBitmapAdapter(1, transparentColor, planes.getFramePlanes(), colorPalette,
                                      layerAlphaFrame ? layerAlphaFrame->getGrayScalePalette() : nullptr);
}

// --- pixel selection ------------------------------------------------------------------------------

void TPixelSelectionUtil::applyPixelsToSelection(const TFrame &frame, int32_t colorIndex, TBooleanMap &mask)
{
    const int32_t width = frame.width();
    if (width <= 0)
        return;
    // An index outside a byte would wrap in the cast below, 256 becoming 0 and -1 becoming 255,
    // and select the wrong colour. Such an index matches nothing, so the rows are cleared instead.
    const bool validIndex = colorIndex >= 0 && colorIndex <= 255;
    std::vector<uint8_t> row(static_cast<size_t>(width));
    for (int32_t y = 0; y < frame.height(); ++y) {
        if (validIndex) {
            frame.getPixels(0, y, row.data(), width);
            TMemory::replace(row.data(), width, uint8_t(colorIndex), 255, 0);
        } else {
            std::fill(row.begin(), row.end(), uint8_t(0));
        }
        // Each row is written in full, so what the mask held there before is replaced, not added
        // to.
        mask.setAsBytes(0, y, width, row.data());
    }
}

void TPixelSelectionUtil::ensurePixelSelection(IProject &project, bool fillIfEmpty)
{
    TPixelSelection *selection = project.pixelSelection();
    if (!selection)
        return;
    selection->reset();
    project.enablePixelSelection(true);
    project.backupPixelSelection();
    // When the maps could not be sized the selection stays inactive without a map.
    TBooleanMap *map = selection->map();
    // The map is filled only if it is still empty after activation. The backup made above then
    // holds the empty state, so it is taken again to match the filled map.
    if (fillIfEmpty && map && map->isEmpty()) {
        map->fill();
        project.backupPixelSelection();
    }
}
