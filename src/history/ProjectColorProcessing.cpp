// The project's colour changes that record themselves in its history. They are members of the
// project but live with the history, whose operations they create.
//
// Each records every frame it is about to change first and changes the frames only once all of
// them are recorded: a record that cannot be written (the failure is reported by the operation)
// then leaves the project exactly as it was. A change that stops half-way (the user's Escape,
// memory running short, the quantiser failing) puts the frames it has changed back from those
// records, so it too leaves every frame as it was.
#include "project/Project.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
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

// How a stage of a colour change ended.
enum TColorChangeEnd : uint8_t { cceDone, cceStopped, cceFailed };

// Runs a stage of a colour change, which answers how it ended (cceFailed: the failure was
// reported). Memory running short and the quantiser failing end it too; they are said here, once.
template <typename TStage>
TColorChangeEnd runColorChangeStage(TStage &&stage)
{
    try {
        return stage();
    } catch (const std::bad_alloc &) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    } catch (const EJPEG &error) {
        messageDlg(getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.colorQuantizerFailed"),
                                        {QString::fromUtf8(error.what())}),
                   mtError, TMsgDlgButtons{mbOK});
    }
    return cceFailed;
}

// The frames of a change that did not finish go back to their records (without a redo record,
// which a full disk could refuse); a stop is said, a failure was said by the stage.
void takeBackColorChange(TProject &project, TMultiFrameOperation &frames, TColorChangeEnd end)
{
    frames.takeBack();
    project.backupActiveFrameData();
    if (end == cceStopped)
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.warning.colorChangeStopped")), mtWarning,
                   TMsgDlgButtons{mbOK});
}

// Records every planned frame before anything changes; a record that cannot be written is
// reported by its operation.
TColorChangeEnd storePlannedFrames(TMultiFrameOperation &frames, const std::vector<TPlannedFrame> &planned,
                                   const TRectangle &area, bool skipGlobalPaletteRecognition)
{
    frames.setSkipGlobalPaletteRecognition(skipGlobalPaletteRecognition);
    frames.beginStorage();
    for (const TPlannedFrame &entry : planned)
        if (!frames.store(entry.layer->id(), entry.index, area, TPlaneTypeSet{fctIndexedColor}))
            return cceFailed;
    frames.endStorage();
    return cceDone;
}

// Escape between two frames of a dithered change (the dithering itself looks between rows).
bool goOnAfter(size_t done, size_t total)
{
    return done >= total || !escapeKeyHeld();
}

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
    }
    // One job from here to the end: a tap of Escape is remembered for the whole change.
    TProgressScope progress(colorProcessingProgressId());

    // The frames whose palette differs from their target.
    std::vector<TPlannedFrame> planned;
    // A single-image layer's picture stands under every frame number: converted once.
    std::unordered_set<const TFrame *> seen;
    const TColorChangeEnd planning = runColorChangeStage([&] {
        if (colorPaletteSelectionMode == cpsSingleOptimized)
            calculateCommonPalette(containers, firstFrame, lastFrame, colorCount, &target);
        for (TProjectLayer *layer : layers) {
            TFrameContainer *plane = layer->framePlanes()->getPlane(fctIndexedColor);
            if (!plane)
                continue;
            for (int32_t i = std::max(firstFrame, 1); i <= std::min(lastFrame, plane->getFrameCount()); ++i) {
                TFrame *frame = colorFrameOf(layer, i);
                if (!frame || !seen.insert(frame).second)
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
        return cceDone;
    });
    if (planning != cceDone)
        return false;

    auto combined = std::make_unique<TCombinedOperation>(FOperationHistory.get(), QString());
    auto frames = std::make_unique<TMultiFrameOperation>(FOperationHistory.get(), QString(), mfotCompleteBackup, true);
    // Nothing is changed yet; a record that cannot be written is reported by its operation.
    const TColorChangeEnd recording = runColorChangeStage([&] {
        for (TProjectLayer *layer : layers) {
            auto layerOperation =
                std::make_unique<TLayerOperation>(FOperationHistory.get(), QString(), layer, lotChangeSettings);
            if (!layerOperation->store())
                return cceFailed;
            combined->addOperation(std::move(layerOperation));
        }
        return storePlannedFrames(*frames, planned, getSizeAsRectangle(),
                                  colorPaletteSelectionMode == cpsIndividualOptimized);
    });
    if (recording != cceDone)
        return false;

    progress.setRows(int32_t(planned.size()));
    const TColorChangeEnd converting = runColorChangeStage([&] {
        for (size_t k = 0; k < planned.size(); ++k) {
            const TPlannedFrame &entry = planned[k];
            if (dither) {
                if (!ditherFrameToPalette(*entry.frame, &entry.palette) || !goOnAfter(k + 1, planned.size()))
                    return cceStopped;
            } else {
                entry.frame->setPalette(&entry.palette, fpsBackupCurrent);
                entry.frame->remapColors(-1);
            }
            progress.row(int32_t(k + 1));
        }
        return cceDone;
    });
    if (converting != cceDone) {
        takeBackColorChange(*this, *frames, converting);
        return false;
    }
    // The layers' settings follow their frames only once every frame is converted.
    for (TProjectLayer *layer : layers) {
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
    // A single-image layer's picture stands under every frame number: remapped once, or a
    // gradient would shift its colours once per frame.
    std::unordered_set<const TFrame *> seen;
    for (TProjectLayer *layer :
         framedLayers(*FLayerStack, layerSelection, {TProjectLayerStack::foIncludeLayersOfSelectedGroups})) {
        for (int32_t i = std::max(firstFrame, 1); i <= lastFrame; ++i) {
            TFrame *frame = colorFrameOf(layer, i);
            if (!frame || !seen.insert(frame).second)
                continue;
            // Following the old colours does nothing while the tables are the same.
            const bool tablesSame = std::memcmp(frame->getRgbTablePtr(), frame->getBackupRgbTablePtr(),
                                                sizeof(TRGBTable8)) == 0;
            if ((dither || !gradient) && tablesSame)
                continue;
            planned.push_back(TPlannedFrame{layer, i, frame, {}});
        }
    }

    // One job from here to the end: a tap of Escape is remembered for the whole change.
    TProgressScope progress(colorProcessingProgressId(), int32_t(planned.size()));
    // Recorded before the change, palettes included: remapping also resets a frame's backup
    // table, which an undo has to bring back.
    auto frames = std::make_unique<TMultiFrameOperation>(FOperationHistory.get(), QString(), mfotCompleteBackup, true);
    // Nothing is changed yet; a record that cannot be written is reported by its operation.
    const TColorChangeEnd recording =
        runColorChangeStage([&] { return storePlannedFrames(*frames, planned, getSizeAsRectangle(), true); });
    if (recording != cceDone)
        return false;

    const TColorChangeEnd converting = runColorChangeStage([&] {
        for (size_t k = 0; k < planned.size(); ++k) {
            const TPlannedFrame &entry = planned[k];
            if (dither) {
                if (!resampleFrameColors(*entry.frame) || !goOnAfter(k + 1, planned.size()))
                    return cceStopped;
            } else if (gradient) {
                entry.frame->remapColors(*gradient, mask, entry.layer->transparentColor());
            } else {
                entry.frame->remapColors(entry.layer->transparentColor());
            }
            progress.row(int32_t(k + 1));
        }
        return cceDone;
    });
    if (converting != cceDone) {
        takeBackColorChange(*this, *frames, converting);
        return false;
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
