/*
 * Merges single frames of several layers into one image. A provider points at a source planes
 * object and keeps one working frame, which refresh rebuilds by a plain copy or through a
 * processor; pixels and sizes are read from that working frame, so a new index, source or
 * processor shows after the next refresh. The flattener walks the provider list from the last
 * entry to entry 0, sets the index and refreshes before it reads, and either draws into a
 * true-colour bitmap that is quantised to indices or copies indices directly. Both ways move the
 * providers' active index, so it is saved before the walk and restored after it.
 */
#include "image/FrameFlattener.h"

#include <algorithm>
#include <stdexcept>

#include "image/BaseBitmap.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectServices.h"
#include "image/IndexedBitmapAdapter.h"

// --- standard frame provider ----------------------------------------------------------------------

TStandardFrameProvider::TStandardFrameProvider() : FActiveFramePlanes(std::make_unique<TFramePlanes>(true)) {}

TStandardFrameProvider::~TStandardFrameProvider() = default;

void TStandardFrameProvider::setSourceFramePlanes(TFramePlanes *sourceFramePlanes, bool ownsData)
{
    // An owned source that is replaced is freed here, as nothing else would free it.
    if (FOwnedSourceFramePlanes.get() == sourceFramePlanes)
        FOwnedSourceFramePlanes.release();
    // Because the release comes first, the pointer already owned may be passed again: with
    // ownsData it is owned once more, without it the caller takes the planes back, and in neither
    // case are they freed here.
    FOwnedSourceFramePlanes.reset(ownsData ? sourceFramePlanes : nullptr);
    FSourceFramePlanes = sourceFramePlanes;
}

int32_t TStandardFrameProvider::getFrameCount()
{
    return FSourceFramePlanes ? FSourceFramePlanes->getFrameCount() : 0;
}

TPlaneTypeSet TStandardFrameProvider::getEnabledFramePlanes()
{
    return FSourceFramePlanes ? FSourceFramePlanes->getFramePlanes() : TPlaneTypeSet();
}

TFrame *TStandardFrameProvider::getFrame(TFrameContainerType planeType)
{
    // The working planes have no frame 1 until a refresh has sized them, nor after a refresh
    // without a source.
    if (FActiveFramePlanes->getFrameCount() < 1)
        return nullptr;
    return FActiveFramePlanes->getFrame(planeType, 1);
}

void TStandardFrameProvider::setActiveFrameIndex(int32_t index)
{
    // The check uses the frame count of this moment: with 5 frames, 5 is kept and 6 becomes 0.
    // Without a source the count is 0, so any index set then becomes 0; the source has to be set
    // first.
    FActiveFrameIndex = index < 1 || index > getFrameCount() ? 0 : index;
}

int32_t TStandardFrameProvider::getFrameWidth()
{
    return FActiveFramePlanes->width();
}

int32_t TStandardFrameProvider::getFrameHeight()
{
    return FActiveFramePlanes->height();
}

void TStandardFrameProvider::setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor)
{
    // Null switches processing off. The working frame stays as it is until the next refresh.
    FFrameProcessor = std::move(frameProcessor);
}

bool TStandardFrameProvider::isActiveFrameIndexValid()
{
    // Tested again at use, since a source set later may have fewer frames than the stored index,
    // and the initial index 1 is never checked against a source.
    return FActiveFrameIndex >= 1 && FActiveFrameIndex <= getFrameCount();
}

void TStandardFrameProvider::clearWorkingFrame()
{
    FActiveFramePlanes->clearFrame(1, FTransparentColorIndex);
}

void TStandardFrameProvider::refresh()
{
    if (!FSourceFramePlanes) {
        FActiveFramePlanes->clear();
        return;
    }
    if (FFrameProcessor) {
        const int32_t outWidth = FFrameProcessor->getOutWidth(FSourceFramePlanes->width());
        const int32_t outHeight = FFrameProcessor->getOutHeight(FSourceFramePlanes->height());
        // An unchanged size returns at once and keeps the working frame object, so pointers from
        // getFrame stay usable over refreshes of equal size. If the processed size is refused,
        // control falls through to the plain copy, and the working frame then has the source's own
        // size.
        if (FActiveFramePlanes->setDimensions(FSourceFramePlanes->getFramePlanes(), outWidth, outHeight, 1)) {
            if (isActiveFrameIndexValid())
                FFrameProcessor->process(*FSourceFramePlanes, FActiveFrameIndex, *FActiveFramePlanes, 1);
            else
                clearWorkingFrame();
            return;
        }
    }
    copyActiveFrameFromSource();
}

void TStandardFrameProvider::copyActiveFrameFromSource()
{
    if (!FSourceFramePlanes ||
        !FActiveFramePlanes->setDimensions(FSourceFramePlanes->getFramePlanes(), FSourceFramePlanes->width(),
                                           FSourceFramePlanes->height(), 1))
        return;
    if (isActiveFrameIndexValid())
        FSourceFramePlanes->copyFrame(FActiveFrameIndex, *FActiveFramePlanes, 1);
    else
        clearWorkingFrame();
}

// Goes through the active index and refresh, so the target receives processed frames, not the raw
// source.
void TStandardFrameProvider::store(TFramePlanes &targetFramePlanes, int32_t firstFrame, int32_t numFrames)
{
    const int32_t previousActiveFrameIndex = FActiveFrameIndex;
    const int32_t frameCount = getFrameCount();
    const int32_t s = std::min(firstFrame, frameCount);
    // With 10 frames, firstFrame 8 and numFrames 5, s is 8 and last is 8 + min(4, 2) = 10, so
    // frames 8 to 10 are written.
    const int32_t last = firstFrame + std::min(numFrames - 1, frameCount - s);
    for (int32_t i = s; i <= last; ++i) {
        setActiveFrameIndex(i);
        refresh();
        // Frames the target does not have are left out.
        if (i < 1 || i > targetFramePlanes.getFrameCount())
            continue;
        getEnabledFramePlanes().forEach([&](TFrameContainerType planeType) {
            TFrame *working = getFrame(planeType);
            TFrame *target = targetFramePlanes.getFrame(planeType, i);
            if (working && target)
                working->copyTo(target, 0, 0);
        });
    }
    // After a call for one frame the provider stays on that frame, with its working frame still
    // built; a longer run goes back to where it stood.
    if (numFrames > 1) {
        setActiveFrameIndex(previousActiveFrameIndex);
        refresh();
    }
}

// --- provider list --------------------------------------------------------------------------------

void TFrameProviderList::saveActiveFrameIndex()
{
    if (!empty())
        FSavedActiveFrameIndex = front()->getActiveFrameIndex();
}

void TFrameProviderList::restoreActiveFrameIndex()
{
    if (FSavedActiveFrameIndex == 0)
        return;
    // The index of entry 0 goes to all providers, so one that stood on another frame before the
    // save ends on entry 0's frame.
    for (const auto &provider : *this) {
        provider->setActiveFrameIndex(FSavedActiveFrameIndex);
        provider->refresh();
    }
}

// --- single-layer data provider -------------------------------------------------------------------

TSingleLayerDataProvider::TSingleLayerDataProvider(std::shared_ptr<IFrameProvider> frameProvider)
    : FFrameProvider(std::move(frameProvider))
{
}

QString TSingleLayerDataProvider::activeLayerId() const
{
    const IProjectLayer *layer = FLayerStack ? FLayerStack->activeLayer() : nullptr;
    return layer ? layer->id() : QString();
}

std::shared_ptr<IFrameProvider> TSingleLayerDataProvider::getFrames(const QString &layerId)
{
    // Without the flag or without a stack the id is not looked at and any id gets the provider.
    if (FUseActiveLayer && FLayerStack && activeLayerId() != layerId)
        return nullptr;
    return FFrameProvider;
}

QStringList TSingleLayerDataProvider::getLayerIds()
{
    // An empty id for "no active layer" is handed out too, and getFrames accepts it as long as
    // there is still no active layer.
    if (FUseActiveLayer && FLayerStack)
        return {activeLayerId()};
    return {QString()};
}

TPlaneTypeSet TSingleLayerDataProvider::getEnabledFramePlanes()
{
    // Asks the source, so this is current without a refresh, while width and height come from the
    // working frame.
    return FFrameProvider->getEnabledFramePlanes();
}

int32_t TSingleLayerDataProvider::getWidth()
{
    return FFrameProvider->getFrameWidth();
}

int32_t TSingleLayerDataProvider::getHeight()
{
    return FFrameProvider->getFrameHeight();
}

void TSingleLayerDataProvider::setFrameProcessor(std::shared_ptr<IFrameProcessor> frameProcessor)
{
    FFrameProvider->setFrameProcessor(std::move(frameProcessor));
}

void TSingleLayerDataProvider::refresh()
{
    FFrameProvider->refresh();
}

// --- flattener ------------------------------------------------------------------------------------

bool TFrameFlattener::flatten(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                              int32_t frameCount)
{
    // Thrown before the target or an active index is touched.
    if (frameLayers.empty())
        throw std::out_of_range("List index out of bounds (0)");
    // Indices can be copied as they are only if they mean the same colour in all layers. With
    // differing palettes, the table of an upper layer would recolour the pixels already copied
    // from a lower one.
    if (target.contains(fctAlpha) || requiresTrueColorFlattening(frameLayers))
        return flattenTrueColor(frameLayers, target, firstFrame, frameCount);
    return flattenIndexed(frameLayers, target, firstFrame, frameCount);
}

void TFrameFlattener::flatten(TFrameProviderList &frameLayers, TBaseBitmap &target, int32_t frameIndex)
{
    mergeFrameIntoBitmap(frameLayers, target, frameIndex);
}

bool TFrameFlattener::requiresTrueColorFlattening(TFrameProviderList &frameLayers)
{
    const TRGBTable8 *rootPalette = nullptr;
    for (size_t i = 0; i < frameLayers.size(); ++i) {
        // Palettes are compared on the sources, so no refresh is needed here. A layer without a
        // source counts as having no palette, which differs from a layer that has one.
        TFramePlanes *source = frameLayers[i]->getSourceFramePlanes();
        const TFrameContainer *colorPlane = source ? source->getPlane(fctIndexedColor) : nullptr;
        if (colorPlane && !colorPlane->isPalettesEqual())
            return true;
        const TRGBTable8 *palette = source ? source->getRootRGBTablePtr() : nullptr;
        if (i == 0) {
            rootPalette = palette;
            continue;
        }
        // Entries compare by red, green and blue only.
        if ((palette == nullptr) != (rootPalette == nullptr) || (palette && *palette != *rootPalette))
            return true;
    }
    return false;
}

void TFrameFlattener::drawFrameOnBitmap(TFrame &colorFrame, TFrame *alphaFrame, int32_t transparentColor,
                                        TBaseBitmap &bitmap)
{
    std::unique_ptr<TBaseBitmap> view;
    if (alphaFrame)
        view = std::make_unique<TIndexedBitmapAlphaTransparency>(colorFrame, *alphaFrame);
    else
        view = std::make_unique<TIndexedBitmapSimpleTransparency>(colorFrame, transparentColor);
    // Layers are laid over each other plainly, whatever blend mode the bitmap carries.
    TColorBlend *blendMode = bitmap.blendMode();
    bitmap.setBlendMode(nullptr);
    bitmap.combinePixels(0, 0, view->getWidth(), view->getHeight(), *view, 0, 0, 255);
    // Put back so that the caller's bitmap leaves with the blend mode it came with.
    bitmap.setBlendMode(blendMode);
}

void TFrameFlattener::mergeFrameIntoBitmap(TFrameProviderList &frameLayers, TBaseBitmap &bitmap,
                                           int32_t frameIndex)
{
    bitmap.fill(TPixel::fromDword(0));
    // Entry 0 is drawn last and so covers the others. A standard provider with 3 frames asked for
    // frame 5 gets index 0 and hands out a cleared working frame, which with alpha or a
    // transparent index lets the layers below show.
    for (auto it = frameLayers.rbegin(); it != frameLayers.rend(); ++it) {
        IFrameProvider &provider = **it;
        provider.setActiveFrameIndex(frameIndex);
        provider.refresh();
        TFrame *colorFrame = provider.getFrame(fctIndexedColor);
        if (colorFrame)
            drawFrameOnBitmap(*colorFrame, provider.getFrame(fctAlpha), provider.getTransparentColorIndex(), bitmap);
    }
}

bool TFrameFlattener::flattenTrueColor(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                                       int32_t frameCount)
{
    frameLayers.saveActiveFrameIndex();
    IFrameProvider &top = *frameLayers.at(0);
    TBaseBitmap bitmap;
    // The size is that of entry 0's working frame as it stands now, before this method's first
    // refresh, so entry 0 must already have been refreshed. On failure no provider has been moved
    // yet.
    if (!bitmap.resize(top.getFrameWidth(), top.getFrameHeight(), false))
        return false;
    for (int32_t k = 0; k < frameCount; ++k) {
        bitmap.clear();
        mergeFrameIntoBitmap(frameLayers, bitmap, firstFrame + k);
        // Target frames count from 1 whatever firstFrame is: firstFrame 4 and frameCount 3 put
        // source frames 4, 5 and 6 into target frames 1, 2 and 3. A target frame that does not
        // exist is skipped.
        TFrame *colorFrame = target.getFrame(fctIndexedColor, k + 1);
        if (!colorFrame)
            continue;
        TFrame *alphaFrame = target.contains(fctAlpha) ? target.getFrame(fctAlpha, k + 1) : nullptr;
        const TBitmap32 &surface = bitmap.getBitmap32Adapter();
        // The view borrows the bitmap's pixels and is given no row stride, so rows are taken to
        // follow each other without gaps, and the bitmap must not be resized while it is in use.
        const TBitmap32View view{reinterpret_cast<const TPixel *>(surface.bits()), surface.width(), surface.height()};
        quantizeBitmap32ToPlanes(view, *colorFrame, alphaFrame, 0);
    }
    frameLayers.restoreActiveFrameIndex();
    return true;
}

bool TFrameFlattener::flattenIndexed(TFrameProviderList &frameLayers, TFramePlanes &target, int32_t firstFrame,
                                     int32_t frameCount)
{
    frameLayers.saveActiveFrameIndex();
    // Pixels that no layer covers keep this value, the transparent index of entry 0.
    target.clearFrames(frameLayers.at(0)->getTransparentColorIndex());
    for (int32_t k = 0; k < frameCount; ++k) {
        for (auto it = frameLayers.rbegin(); it != frameLayers.rend(); ++it) {
            IFrameProvider &provider = **it;
            provider.setActiveFrameIndex(firstFrame + k);
            provider.refresh();
            TFrame *colorFrame = provider.getFrame(fctIndexedColor);
            if (!colorFrame)
                continue;
            TFrame *alphaFrame = provider.getFrame(fctAlpha);
            // The working frames wrapped without copying.
            TFramePlanes layerFrame(colorFrame, alphaFrame);
            // flatten comes here only if the layers' palettes agree, so setting the table again
            // for each layer does not recolour pixels copied before. A target without an alpha
            // plane ignores the alpha table.
            target.setPalette(fctIndexedColor, *colorFrame->getRgbTablePtr());
            if (alphaFrame)
                target.setPalette(fctAlpha, *alphaFrame->getRgbTablePtr());
            // Pixels with alpha index 0, or without alpha those of the transparent index, are
            // masked out and leave the lower layer standing. Others replace it whole; nothing is
            // blended. Without alpha and with index -1 the layer covers everything beneath it.
            layerFrame.copyFrame(1, layerFrame.getSizeAsRectangle(), provider.getTransparentColorIndex(), target,
                                 k + 1, 0, 0, nullptr);
        }
    }
    frameLayers.restoreActiveFrameIndex();
    return true;
}
