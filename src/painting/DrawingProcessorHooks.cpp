/*
 * Plugs the pattern and stereo processors into code that reaches them only through callbacks.
 * Registration fills a factory, a set of canvas hooks and a pattern area lookup with lambdas and
 * hands each to its registry. The factory callbacks work on a processor passed in, while the
 * canvas hooks and the lookup fetch the processor from the project at each call and have a
 * fallback when there is none. Unregistering puts empty values in the same three places, in
 * reverse order.
 */
#include "painting/DrawingProcessorHooks.h"

#include "history/FrameModificationProcessing.h"
#include "history/SelectionUtils.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"

void registerDrawingProcessorHooks()
{
    TDrawingProcessorFactory factory;
    // Creation and deletion are paired here, where both processor types are complete, so a holder
    // of the pointer can release it without including their headers.
    factory.createPatternDrawProcessor = [] { return new TPatternDrawProcessor(); };
    factory.destroyPatternDrawProcessor = [](TPatternDrawProcessor *processor) { delete processor; };
    factory.createStereoDrawProcessor = [] { return new TStereoDrawProcessor(); };
    factory.destroyStereoDrawProcessor = [](TStereoDrawProcessor *processor) { delete processor; };
    factory.initializeStereoDrawProcessor = [](TStereoDrawProcessor &processor, TProject &project) {
        processor.initialize(&project);
    };
    // The mode leaves as a plain integer, so the caller needs no knowledge of the settings type.
    factory.stereoDrawMode = [](const TStereoDrawProcessor &processor) {
        return static_cast<int32_t>(processor.settings().mode);
    };
    // The point is only a carrier for two numbers: x holds the pattern width and y its height.
    factory.patternSize = [](const TPatternDrawProcessor &processor) {
        const TPatternRepeatSettings settings = processor.getSettings();
        return TPoint(settings.patternWidth, settings.patternHeight);
    };
    factory.patternRepeat = [](const TPatternDrawProcessor &processor) {
        const TPatternRepeatSettings settings = processor.getSettings();
        return TPoint(settings.patternRepeatX, settings.patternRepeatY);
    };
    // Hands the processor its own current settings again, this time with the given project, so
    // that it can update itself against that project.
    factory.updatePatternSettings = [](TPatternDrawProcessor &processor, const TProject &project) {
        processor.updateSettings(processor.getSettings(), &project);
    };
    // This variant passes no modification map; the canvas hook of the same name below passes the
    // caller's map on.
    factory.applyPatternRepeat = [](const TPatternDrawProcessor &processor, TFrame &colorFrame, TFrame *alphaFrame,
                                    const TRectangle &area) {
        processor.applyPatternRepeat(colorFrame, alphaFrame, nullptr, area);
    };
    registerDrawingProcessorFactory(factory);

    TCanvasDrawingProcessorHooks hooks;
    // The switch alone is not enough: the project must also hold a processor.
    hooks.patternDrawingEnabled = [](TProject &project) {
        return project.isPatternDrawingEnabled() && project.patternDrawProcessor() != nullptr;
    };
    hooks.applyPatternRepeat = [](TProject &project, TFrame *primaryFrame, TFrame *alphaFrame,
                                  TBooleanMap *modificationMap, const TRectangle &area) {
        if (TPatternDrawProcessor *processor = project.patternDrawProcessor(); processor && primaryFrame)
            processor->applyPatternRepeat(*primaryFrame, alphaFrame, modificationMap, area);
    };
    hooks.stereoDrawingEnabled = [](TProject &project) {
        return project.isStereoDrawingEnabled() && project.stereoDrawProcessor() != nullptr;
    };
    hooks.applyStereoDrawingAsCopy = [](TProject &project, TFrame *primaryFrame, TFrame *alphaFrame,
                                        TBooleanMap *modificationMap, const TRectangle &area) {
        TStereoDrawProcessor *processor = project.stereoDrawProcessor();
        // Without a processor nothing is drawn, and the empty rectangle reports that no area was
        // touched.
        if (!processor)
            return TRectangle{};
        processor->applyStereoDrawingAsCopy(primaryFrame, alphaFrame, modificationMap, area, false);
        return processor->recalculateRequiredSize(area);
    };
    // Asks for the same rectangle that the copy hook returns, but draws nothing. Without a
    // processor the area comes back unchanged, not empty.
    hooks.stereoDrawingReach = [](TProject &project, const TRectangle &area) {
        TStereoDrawProcessor *processor = project.stereoDrawProcessor();
        return processor ? processor->recalculateRequiredSize(area) : area;
    };
    registerCanvasDrawingProcessorHooks(std::move(hooks));

    // Without a pattern processor the whole project rectangle serves as the one pattern area,
    // whatever the position.
    TSelectionUtils::registerPatternAreaLookup([](TProject &project, TPoint position) {
        TPatternDrawProcessor *processor = project.patternDrawProcessor();
        return processor ? processor->getPatternArea(position.x, position.y) : project.getSizeAsRectangle(false);
    });
}

void unregisterDrawingProcessorHooks()
{
    TSelectionUtils::registerPatternAreaLookup({});
    registerCanvasDrawingProcessorHooks({});
    registerDrawingProcessorFactory({});
}
