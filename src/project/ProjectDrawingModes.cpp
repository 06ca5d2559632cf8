#include "project/Project.h"

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <exception>
#include <new>
#include <vector>

namespace {

TDrawingProcessorFactory &drawingProcessorFactoryStore()
{
    static TDrawingProcessorFactory factory;
    return factory;
}

// A copy of planes of the new size, the old pixels at the top-left and the rest filled; null
// when the planes cannot be had.
std::unique_ptr<TFramePlanes> enlargedPlanes(const TProject &project, TFramePlanes &planes, int32_t width,
                                             int32_t height, int32_t frameCount, uint8_t fillColor)
{
    auto result = std::make_unique<TFramePlanes>(planes.singleFrameInstance());
    try {
        if (!result->setDimensions(planes.enabledPlaneTypes(), width, height, frameCount))
            return nullptr;
        if (project.isAlphaEnabled() && result->contains(fctAlpha))
            result->setAlphaBitDepth(project.projectSettings()->channels().alphaBits);
        if (!project.resizePlanes(planes, *result, TScaling::rsmTopLeft, smNone, false, fillColor, -1))
            return nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
    return result;
}

} // namespace

void registerDrawingProcessorFactory(TDrawingProcessorFactory factory)
{
    drawingProcessorFactoryStore() = factory;
}

const TDrawingProcessorFactory &drawingProcessorFactory()
{
    return drawingProcessorFactoryStore();
}

bool TProject::isStereoDrawingEnabled() const
{
    const auto mode = drawingProcessorFactory().stereoDrawMode;
    return FStereoDrawProcessor && mode && mode(*FStereoDrawProcessor) != 0;
}

bool TProject::isStereoDrawingSmartCopyEnabled() const
{
    const auto mode = drawingProcessorFactory().stereoDrawMode;
    return FStereoDrawProcessor && mode && mode(*FStereoDrawProcessor) == 2;
}

void TProject::initializeStereoDrawing()
{
    const auto initialize = drawingProcessorFactory().initializeStereoDrawProcessor;
    if (FStereoDrawProcessor && initialize)
        initialize(*FStereoDrawProcessor, *this);
}

bool TProject::enablePatternDrawing(bool enable)
{
    if (enable == FPatternDrawingEnabled)
        return true;
    const TDrawingProcessorFactory &factory = drawingProcessorFactory();
    if (!FPatternDrawProcessor || !factory.isComplete())
        return false;
    if (!enable) {
        const TPoint cell = factory.patternSize(*FPatternDrawProcessor);
        // A crop that could not have its smaller planes left the project enlarged: the mode
        // stays on with it, or drawing would go on over a picture of repeats it no longer keeps.
        if (!crop(TRectangle::fromValues(cell.x, cell.y)))
            return false;
        FPatternDrawingEnabled = false;
        return true;
    }

    const int32_t oldWidth = getWidth(false);
    const int32_t oldHeight = getHeight(false);
    // The cell becomes the current picture.
    factory.updatePatternSettings(*FPatternDrawProcessor, *this);
    const TPoint repeat = factory.patternRepeat(*FPatternDrawProcessor);
    const int64_t wideWidth = int64_t(oldWidth) * repeat.x;
    const int64_t wideHeight = int64_t(oldHeight) * repeat.y;
    if (wideWidth > TBooleanMap::maxBooleanMapSize || wideHeight > TBooleanMap::maxBooleanMapSize)
        return false;
    const int32_t width = int32_t(wideWidth);
    const int32_t height = int32_t(wideHeight);

    // Every enlarged plane is made before any layer changes: running out of memory half-way
    // leaves the project as it was, not with layers of two sizes.
    TProjectLayerStack &stack = *FLayerStack;
    const int32_t frameCount = getFrameCount();
    std::vector<std::unique_ptr<TFramePlanes>> newPlanes(static_cast<size_t>(stack.count()));
    bool result = true;
    for (int32_t i = 0; i < stack.count() && result; ++i) {
        TProjectLayer *layer = stack.layerAt(i);
        if (!layer->hasFrames())
            continue;
        const int32_t transparent = layer->transparentColor();
        newPlanes[size_t(i)] = stack.refuses(*layer)
                                   ? nullptr
                                   : enlargedPlanes(*this, *layer->framePlanes(), width, height, frameCount,
                                                    uint8_t(transparent < 0 ? 0 : transparent));
        result = newPlanes[size_t(i)] != nullptr;
    }
    std::unique_ptr<TFramePlanes> newSpare;
    if (result && FSpareFrame) {
        newSpare = enlargedPlanes(*this, *FSpareFrame, width, height, 1, 0);
        result = newSpare != nullptr;
    }
    // The enlarged planes repeat the cell, made before they take the layers' place.
    const TPoint cell = factory.patternSize(*FPatternDrawProcessor);
    for (size_t i = 0; i < newPlanes.size() && result; ++i)
        if (newPlanes[i])
            result = applyTiling(*newPlanes[i], TRectangle::fromValues(cell.x, cell.y));
    if (result) {
        // The maps last: they are the cheap part and can still be put back.
        result = FModificationMap->resize(width, height, false);
        if (!result)
            FModificationMap->resize(oldWidth, oldHeight, false);
    }
    if (!result) {
        backupActiveFrameData();
        return false;
    }
    FPixelSelection->resize(TPoint(width, height));
    for (int32_t i = 0; i < stack.count(); ++i)
        if (newPlanes[size_t(i)])
            stack.layerAt(i)->replaceFramePlanes(std::move(newPlanes[size_t(i)]));
    stack.updateSizeInfo(width, height);
    if (newSpare)
        FSpareFrame = std::move(newSpare);
    // A frozen background of the old size would be painted back misplaced.
    releaseFixedBackground();

    FPatternDrawingEnabled = true;
    FModificationMap->clear();
    ensureBackupFrames();
    backupActiveFrameData();
    return true;
}

bool TProject::applyTiling(TFramePlanes &planes, const TRectangle &modifiedArea) const
{
    const auto apply = drawingProcessorFactory().applyPatternRepeat;
    if (!FPatternDrawProcessor || !apply)
        return true;
    // Every plane the layer has is repeated, whichever planes are being edited: a plane left
    // alone would keep its pixels in the first cell only.
    try {
        for (int32_t f = 1; f <= planes.getFrameCount(); ++f) {
            TFrame *color = planes.getFrame(fctIndexedColor, f);
            TFrame *alpha = planes.getFrame(fctAlpha, f);
            if (color)
                apply(*FPatternDrawProcessor, *color, alpha, modifiedArea);
            else if (alpha)
                apply(*FPatternDrawProcessor, *alpha, nullptr, modifiedArea);
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}
