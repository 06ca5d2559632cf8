// The project's colour changes that record themselves in its history. They are members of the
// project but live with the history, whose operations they create.
//
// Each records every frame it is about to change first and changes the frames only once all of
// them are recorded: a record that cannot be written (the failure is reported by the operation)
// then leaves the project exactly as it was.
#include "project/Project.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/ProcessedOperation.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

namespace {

int32_t colorProcessingProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

TProjectLayer::TLayerList framedLayers(const TProjectLayerStack &stack, TFrameLayerSelection layerSelection,
                                       TProjectLayerStack::TFilterOptions filterOptions)
{
    TProjectLayer::TLayerList result;
    for (TProjectLayer *layer :
         stack.getLayers(layerSelection, {TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame}, filterOptions))
        if (layer && layer->hasFrames())
            result.push_back(layer);
    return result;
}

TFrame *colorFrameOf(TProjectLayer *layer, int32_t index)
{
    const TFramePlanes *planes = layer->framePlanes();
    if (!planes || !planes->contains(fctIndexedColor) || index < 1 || index > planes->getFrameCount())
        return nullptr;
    return planes->getFrame(fctIndexedColor, index);
}

bool rgbEqual(const TRGBTable8 &a, const TRGBTable8 &b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue)
            return false;
    return true;
}

// One frame a colour change is going to convert.
struct TPlannedFrame {
    TProjectLayer *layer;
    int32_t index;
    TFrame *frame;
    TRGBTable8 palette;
};

} // namespace

bool TProject::reduceColors(TFrameLayerSelection layerSelection, int32_t firstFrame, int32_t lastFrame,
                            TColorPaletteSelectionMode colorPaletteSelectionMode, bool dither, int32_t colorCount)
{
    if (colorCount < 1)
        colorCount = 256;
    const TProjectLayer::TLayerList layers =
        isTileMappingEnabled() ? framedLayers(*FLayerStack, flsAll, {})
                               : framedLayers(*FLayerStack, layerSelection,
                                              {TProjectLayerStack::foIncludeLayersOfSelectedGroups});
    std::vector<TFrameContainer *> containers;
    for (TProjectLayer *layer : layers)
        if (TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor))
            containers.push_back(plane);

    TRGBTable8 target{};
    if (colorPaletteSelectionMode == cpsCurrent) {
        const TFrame *active = getSelectedFramePlane(fctIndexedColor);
        if (!active)
            return true;
        target = *active->getRgbTablePtr();
    } else if (colorPaletteSelectionMode == cpsSingleOptimized) {
        calculateCommonPalette(containers, firstFrame, lastFrame, colorCount, &target);
    }

    // The frames whose palette differs from their target.
    std::vector<TPlannedFrame> planned;
    for (TProjectLayer *layer : layers) {
        TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
        if (!plane)
            continue;
        for (int32_t i = std::max(firstFrame, 1); i <= std::min(lastFrame, plane->getFrameCount()); ++i) {
            TFrame *frame = colorFrameOf(layer, i);
            if (!frame)
                continue;
            TRGBTable8 palette = target;
            if (colorPaletteSelectionMode == cpsIndividualOptimized) {
                palette = TRGBTable8{};
                calculateCommonPalette({plane}, i, i, colorCount, &palette);
            }
            if (rgbEqual(palette, *frame->getRgbTablePtr()))
                continue;
            planned.push_back(TPlannedFrame{layer, i, frame, palette});
        }
    }

    auto combined = std::make_unique<TCombinedOperation>(FOperationHistory.get(), QString());
    for (TProjectLayer *layer : layers) {
        auto layerOperation =
            std::make_unique<TLayerOperation>(FOperationHistory.get(), QString(), layer, lotChangeSettings);
        if (!layerOperation->store())
            return false;
        combined->addOperation(std::move(layerOperation));
    }
    auto frames = std::make_unique<TMultiFrameOperation>(FOperationHistory.get(), QString(), mfotCompleteBackup, true);
    frames->setSkipGlobalPaletteRecognition(colorPaletteSelectionMode == cpsIndividualOptimized);
    frames->beginStorage();
    for (const TPlannedFrame &entry : planned)
        if (!frames->store(entry.layer->id(), entry.index, getSizeAsRectangle(), TPlaneTypeSet{fctIndexedColor}))
            return false;
    frames->endStorage();

    for (TProjectLayer *layer : layers) {
        for (const TPlannedFrame &entry : planned) {
            if (entry.layer != layer)
                continue;
            if (dither) {
                ditherFrameToPalette(*entry.frame, &entry.palette);
            } else {
                entry.frame->setPalette(&entry.palette, fpsBackupCurrent);
                entry.frame->remapColors(-1);
            }
        }
        layer->guessTransparentColor(true);
        layer->setIndexedColorTablesEqual(layer->scanIfIndexedColorTablesEqual());
    }
    combined->addOperation(std::move(frames));
    FOperationHistory->append(std::move(combined));
    FLayerStack->setLayerColorPalettesEqual(FLayerStack->scanIfLayerColorPalettesEqual());
    backupActiveFrameData();
    setUnsavedChanges(true);
    return true;
}

bool TProject::remapColors(int32_t firstFrame, int32_t lastFrame, TFrameLayerSelection layerSelection,
                           const TGradient *gradient, bool dither)
{
    const TBooleanMap *mask = isPixelSelectionEnabled() ? FPixelSelection->map() : nullptr;
    std::vector<TPlannedFrame> planned;
    for (TProjectLayer *layer :
         framedLayers(*FLayerStack, layerSelection, {TProjectLayerStack::foIncludeLayersOfSelectedGroups})) {
        for (int32_t i = std::max(firstFrame, 1); i <= lastFrame; ++i) {
            TFrame *frame = colorFrameOf(layer, i);
            if (!frame)
                continue;
            // Following the old colours does nothing while the tables are the same.
            const bool tablesSame = std::memcmp(frame->getRgbTablePtr(), frame->getBackupRgbTablePtr(),
                                                sizeof(TRGBTable8)) == 0;
            if ((dither || !gradient) && tablesSame)
                continue;
            planned.push_back(TPlannedFrame{layer, i, frame, {}});
        }
    }

    // Recorded before the change, palettes included: remapping also resets a frame's backup
    // table, which an undo has to bring back.
    auto frames = std::make_unique<TMultiFrameOperation>(FOperationHistory.get(), QString(), mfotCompleteBackup, true);
    frames->setSkipGlobalPaletteRecognition(true);
    frames->beginStorage();
    for (const TPlannedFrame &entry : planned)
        if (!frames->store(entry.layer->id(), entry.index, getSizeAsRectangle(), TPlaneTypeSet{fctIndexedColor}))
            return false;
    frames->endStorage();

    for (const TPlannedFrame &entry : planned) {
        if (dither)
            entry.frame->resampleColors();
        else if (gradient)
            entry.frame->remapColors(*gradient, mask, entry.layer->transparentColor());
        else
            entry.frame->remapColors(entry.layer->transparentColor());
    }
    auto combined = std::make_unique<TCombinedOperation>(FOperationHistory.get(), QString());
    combined->addOperation(std::move(frames));
    FOperationHistory->append(std::move(combined));
    backupActiveFrameData();
    return true;
}

bool TProject::applyTransparentColorForZeroAlpha(bool storeUndo)
{
    if (!isAlphaEnabled())
        return true;
    struct TZeroAlphaFrame {
        TProjectLayer *layer;
        int32_t index;
        TFrame *color;
        const TFrame *alpha;
        TRectangle area; // the pixels that change
    };
    // A layer without a transparent colour has no colour to give (255 would be a guess).
    std::vector<TZeroAlphaFrame> planned;
    const TProjectLayer::TLayerList layers = framedLayers(*FLayerStack, flsAll, {});
    for (TProjectLayer *layer : layers) {
        const int32_t transparent = layer->transparentColor();
        const TFramePlanes *planes = layer->framePlanes();
        if (transparent < 0 || transparent > 255 || !planes->contains(fctAlpha))
            continue;
        for (int32_t i = 1; i <= planes->getFrameCount(); ++i) {
            TFrame *color = planes->getFrame(fctIndexedColor, i);
            const TFrame *alpha = planes->getFrame(fctAlpha, i);
            if (!color || !alpha)
                continue;
            const TRectangle changing = color->zeroAlphaChangeArea(*alpha, uint8_t(transparent));
            if (!changing.isEmpty())
                planned.push_back(TZeroAlphaFrame{layer, i, color, alpha, changing});
        }
    }

    const int32_t progressId = colorProcessingProgressId();
    std::unique_ptr<TMultiFrameOperation> frames;
    {
        const TProgressScope progressScope(progressId);
        if (storeUndo) {
            frames =
                std::make_unique<TMultiFrameOperation>(FOperationHistory.get(), QString(), mfotCompleteBackup, false);
            frames->beginStorage();
            for (const TZeroAlphaFrame &entry : planned)
                if (!frames->store(entry.layer->id(), entry.index, entry.area, TPlaneTypeSet{fctIndexedColor}))
                    return false;
            frames->endStorage();
        }
        for (size_t k = 0; k < planned.size(); ++k) {
            const TZeroAlphaFrame &entry = planned[k];
            entry.color->setColorForZeroAlpha(*entry.alpha, uint8_t(entry.layer->transparentColor()));
            // Stays below 100, which would end the busy display early.
            postProgress(progressId, std::clamp(int32_t((k + 1) * 100 / planned.size()), 1, 99));
        }
        if (frames)
            FOperationHistory->append(std::move(frames));
    }
    backupActiveFrameData();
    return true;
}
