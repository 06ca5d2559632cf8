#include "shell/ModelStartup.h"

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/FocusedRectangleOverlay.h"
#include "canvas/ProjectPlayback.h"
#include "canvas/GridOverlay.h"
#include "canvas/PixelLineOverlays.h"
#include "canvas/RulerOverlays.h"
#include "canvas/SelectionOverlays.h"
#include "canvas/ShapedOverlays.h"
#include "canvas/TileIndexOverlay.h"
#include "canvas/ToolInteroperatorOverlays.h"
#include "commands/LayerMerging.h"
#include "commands/ProcessingUtil.h"
#include "commands/ProjectCommands.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/HostCompatibility.h"
#include "core/LanguageFile.h"
#include "core/MessageProcessingTimer.h"
#include "core/Notifications.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "fileio/BrushContainer.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FlcFramePlanesStore.h"
#include "fileio/GraphicsFileIoPlugin.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "history/FrameSequenceOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/ColorBlend.h"
#include "image/ColorProcessing.h"
#include "painting/BitmapBrush.h"
#include "painting/BlendModeRegistry.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/MathLib.h"
#include "painting/PaintModeSettings.h"
#include "painting/PenPressureTranslator.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "render/BrushOverlay.h"
#include "render/DropShadowEffect.h"
#include "render/ExternalProjectEffect.h"
#include "render/IndexAddEffect.h"
#include "render/StrokeEffect.h"
#include "shell/CanvasToolAccess.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/PreferencesStorage.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/ProjectManagerOpenProjects.h"
#include "tilemap/TileMapFileAccessors.h"
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileMapStructureHooks.h"
#include "tools/CanvasTool.h"
#include "tools/FourPointTransformationElements.h"
#include "tools/MouseWheelProcessing.h"
#include "tools/ToolManager.h"

#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

enum TModelPart : uint8_t {
    // Before the user folder check.
    mpStrokeEffect,
    mpIndexAddEffect,
    mpDropShadowEffect,
    mpExternalProjectEffect,
    mpBrushOverlay,
    mpTextTable,
    // Before the shipped data files and the presets.
    mpMessageProcessingTimer,
    mpSystemCompatibility,
    mpAppEventQueue,
    mpNotifications,
    // The rest.
    mpProjectManager,
    mpMathLib,
    mpToolSettings,
    mpFileAccessorManager,
    mpFramePlanesStore,
    mpSystemPresets,
    mpCurrentColorTable,
    mpWindowLayoutManager,
    mpCommonOperationEventHandler,
    mpBitmapBrush,
    mpMessagePopupEventHandler,
    mpDrawingFramework,
    mpToolManager,
    mpCieLabCache,
    mpBrushContainer,
    mpFontManager,
    mpToolingForms,
    mpFrameClipboard,
    mpUpdateChecker,
    mpInputUtils,
    mpPenPressureTranslator,
    mpSpinEditDecoratorList,
    mpBlendModes,
    mpLayerMerging,
    mpSelectionPatternGenerator,
    mpTileMapHooks,
    mpKeyboardShortcuts,
    mpSharedGradientListFrame,
    mpMouseWheelProcessing,
    mpShortcutNameMigration,
    mpFileTypeRegistration,
    mpDrawingProcessors,
    mpCommandHooks,
    mpCanvasElementStack,
    mpProjectPlayback,
    mpCount
};

// The first part of each stage; a stage runs up to the next one's first part.
constexpr TModelPart stageStart[] = {mpStrokeEffect, mpMessageProcessingTimer, mpProjectManager, mpCount};

struct TModelPartStep {
    TModelPart part;
    // Whether the object is there already (made by someone else); such an object is left alone.
    bool (*exists)();
    void (*create)();
    void (*free)();
};

// The parts start-up created, and only those are freed at shutdown.
std::bitset<mpCount> ownedParts;

TAppEventHandler *commonOperationHandler = nullptr;
TAppEventQueue *commonOperationQueue = nullptr;

// The steps of services that register themselves; a missing one is skipped.
struct THookSteps {
    std::function<void()> initialize;
    std::function<void()> finalize;
    bool started = false;
};
std::array<THookSteps, mhCount> hookSteps;

void startHook(TModelStartupHook hook)
{
    THookSteps &steps = hookSteps[hook];
    if (!steps.initialize)
        return;
    steps.initialize();
    steps.started = true;
}

void stopHook(TModelStartupHook hook)
{
    THookSteps &steps = hookSteps[hook];
    if (!steps.started)
        return;
    steps.started = false;
    if (steps.finalize)
        steps.finalize();
}

template <TModelStartupHook hook>
void startHookStep()
{
    startHook(hook);
}

template <TModelStartupHook hook>
void stopHookStep()
{
    stopHook(hook);
}

bool notKnown()
{
    return false;
}

// The tracked keys and the tablet, which the pen-pressure translator reads.
void startInputUtils()
{
    initializeInputUtils();
    setPenPressureDrawingTabletProvider([] { return TInputUtils::getDrawingTablet(false); });
    // Waits, external programs, dithering and long loads end on Escape as the tracker sees it.
    setEscapeKeyQuery(TInputUtils::isEscapeDown);
}

void stopInputUtils()
{
    setEscapeKeyQuery({});
    setPenPressureDrawingTabletProvider({});
    finalizeInputUtils();
}

// The projects' pattern and stereo drawing processors, their steps in the frame-modification
// processing, and the stereo copies of the brush preview.
void registerDrawingProcessors()
{
    registerDrawingProcessorHooks();
    registerBrushPreviewStereoShift([](TProject &project, int32_t &xShift) {
        if (!project.isStereoDrawingEnabled() || !project.stereoDrawProcessor())
            return false;
        xShift = project.stereoDrawProcessor()->getXShift();
        return true;
    });
}

void unregisterDrawingProcessors()
{
    registerBrushPreviewStereoShift({});
    unregisterDrawingProcessorHooks();
}

// The tools, and the commands' way to the running tool.
void startToolManager()
{
    initializeToolManager();
    TProcessingToolHooks hooks;
    hooks.activeTool = [] {
        TCanvasTool *tool = toolManager() ? toolManager()->getActiveTool(false) : nullptr;
        return tool ? tool->getId() : tlUndefined;
    };
    hooks.setActiveTool = [](TToolIdentifier toolId) {
        if (toolManager())
            toolManager()->setActiveTool(toolId);
    };
    hooks.stopActiveTool = [] {
        if (toolManager())
            toolManager()->stopActiveTool();
    };
    hooks.finishActiveTool = [] {
        if (toolManager())
            toolManager()->finishActiveTool();
    };
    registerProcessingToolHooks(std::move(hooks));
}

void stopToolManager()
{
    registerProcessingToolHooks({});
    finalizeToolManager();
}

// The history records frame reversals, and its utilities end a running tool action, through the
// commands above it.
void registerCommandHooks()
{
    registerHistoryRecorders();
    registerProcessingUtilWithOperationUtil();
}

void unregisterCommandHooks()
{
    registerFrameRevertRecorder({});
    TOperationUtil::registerCancelAnyTooling({});
    TOperationUtil::registerCursorRefresh({});
}

// The engine's own hooks, plus the commands' tile-map hooks, which sit above the engine. The
// commands' sync mode and canvas update stay empty until the engine's operation broker records a
// whole cell change: in sync mode the commands leave their pixel record to that update.
void registerTileMapHooks()
{
    registerTileMapEngineHooks();
    TCommandTileMapHooks hooks;
    hooks.isAllConnectedProjectsLoaded = TTileMapHookAnswers::isAllConnectedProjectsLoaded;
    hooks.connectedProjectsInUse = TTileMapHookAnswers::connectedProjectsInUse;
    hooks.beginModifyTiles = TTileMapHookAnswers::beginModifyTiles;
    hooks.restoreUpdateMode = TTileMapHookAnswers::restoreUpdateMode;
    hooks.tileSize = TTileMapHookAnswers::tileSize;
    hooks.prepareResizeMaps = TTileMapStructureHookAnswers::prepareResizeMaps;
    hooks.syncModeEnabled = TTileMapBrokerHookAnswers::syncModeEnabled;
    hooks.updateFromCanvasChanges = TTileMapBrokerHookAnswers::updateFromCanvasChanges;
    hooks.remapTileLibrary = TTileMapBrokerHookAnswers::remapTileLibrary;
    registerCommandTileMapHooks(std::move(hooks));
    registerFloatingSelectionHooks();
}

void unregisterTileMapHooks()
{
    unregisterFloatingSelectionHooks();
    registerCommandTileMapHooks({});
    unregisterTileMapEngineHooks();
}

// The list of open projects, and where the layers below reach it: the external-project effect
// (registered by the list itself), the tile maps and the project commands. The commands ask for
// the list when called, so a hook that outlives it makes nothing.
void startProjectManager()
{
    initializeProjectManager();
    registerProjectManagerOpenProjects();
    TProjectCommandHooks hooks;
    hooks.createNewProject = [](int32_t width, int32_t height, int32_t frameCount, bool alpha,
                                bool ask) -> TProject * {
        TProjectManager *manager = projectManager();
        return manager ? manager->createNewProject(width, height, frameCount, alpha, ask) : nullptr;
    };
    hooks.deleteProject = [](TProject *project) {
        if (TProjectManager *manager = projectManager())
            manager->deleteProject(project);
    };
    registerProjectCommandHooks(std::move(hooks));
    registerStoredSettingsWriter(storedProjectSettingsText);
}

void stopProjectManager()
{
    // A tool still in the middle of something (a transformation waiting for its finish, when the
    // program ends without the close that cancels it) gives up what it holds in its project first:
    // its handles live in the project's canvas elements.
    if (TToolManager *tools = toolManager())
        tools->stopActiveTool();
    // Nothing may reach a freed project through the current one (the tools let go of its
    // overlays when they go, after the projects).
    setCurrentProject(nullptr);
    registerStoredSettingsWriter(nullptr);
    registerProjectCommandHooks({});
    unregisterProjectManagerOpenProjects();
    finalizeProjectManager();
}

// The table has no query of its own; its accessor throws while it does not exist.
bool currentColorTableExists()
{
    try {
        getCurrentColorTable();
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

void registerCommonOperationEventHandler()
{
    commonOperationQueue = &appEventQueue();
    commonOperationHandler = commonOperationQueue->addHandler(std::make_unique<TCommonOperationEventHandler>());
}

void finalizeCommonOperationEventHandler()
{
    // A queue that has gone already freed the handler with it.
    if (commonOperationHandler && isAppEventQueueInitialized() && &appEventQueue() == commonOperationQueue)
        commonOperationQueue->removeHandler(commonOperationHandler);
    commonOperationHandler = nullptr;
    commonOperationQueue = nullptr;
}

// The canvas's hub, the tools behind it and the tool elements every project gets.
void startDrawingFramework()
{
    initializeDrawingFramework();
    registerToolInteroperatorOverlays();
    registerRulerOverlays();
    registerGridOverlay();
    registerShapedOverlays();
    registerPixelLineOverlays();
    registerFocusedRectangleOverlay();
    registerSelectionOverlays();
    registerTileIndexOverlay();
    registerFourPointTransformationElements();
    registerCanvasToolAccess();
}

void stopDrawingFramework()
{
    unregisterCanvasToolAccess();
    unregisterTileIndexOverlay();
    unregisterSelectionOverlays();
    unregisterFourPointTransformationElements();
    unregisterFocusedRectangleOverlay();
    unregisterPixelLineOverlays();
    unregisterShapedOverlays();
    unregisterGridOverlay();
    unregisterRulerOverlays();
    unregisterToolInteroperatorOverlays();
    finalizeDrawingFramework();
}

void finalizeTextTableAndForms()
{
    // A translator build writes the language file from the text table, so it must still exist.
    if (languageGenerationMode())
        finalizeLanguageManagement();
    finalizeTextTable();
}

// Start-up order. The effect types are registered first, as the program's units register
// their classes before anything runs. The registrations that reach every new project come last:
// no project exists before start-up ends.
const TModelPartStep startUpSteps[] = {
    {mpStrokeEffect, [] { return isLayerEffectTypeRegistered(TLayerEffectTypeIds::stroke); }, registerStrokeEffect,
     [] { unregisterLayerEffectType(TLayerEffectTypeIds::stroke); }},
    {mpIndexAddEffect, [] { return isLayerEffectTypeRegistered(TLayerEffectTypeIds::indexAdd); },
     registerIndexAddEffect, [] { unregisterLayerEffectType(TLayerEffectTypeIds::indexAdd); }},
    {mpDropShadowEffect, [] { return isLayerEffectTypeRegistered(TLayerEffectTypeIds::dropShadow); },
     registerDropShadowEffect, [] { unregisterLayerEffectType(TLayerEffectTypeIds::dropShadow); }},
    {mpExternalProjectEffect, [] { return isLayerEffectTypeRegistered(TLayerEffectTypeIds::externalProject); },
     registerExternalProjectEffect, [] { unregisterLayerEffectType(TLayerEffectTypeIds::externalProject); }},
    {mpBrushOverlay, notKnown, registerBrushOverlay, unregisterBrushOverlay},
    {mpTextTable, [] { return textTable() != nullptr; }, initializeTextTable, finalizeTextTableAndForms},
    {mpMessageProcessingTimer, [] { return messageProcessingTimer() != nullptr; }, initializeMessageProcessingTimer,
     finalizeMessageProcessingTimer},
    {mpSystemCompatibility, [] { return systemCompatibility() != nullptr; }, initializeSystemCompatibility,
     finalizeSystemCompatibility},
    {mpAppEventQueue, isAppEventQueueInitialized, initializeAppEventQueue, finalizeAppEventQueue},
    {mpNotifications, [] { return shownNotificationIds() != nullptr; }, initializeNotifications,
     finalizeNotifications},
    {mpProjectManager, [] { return projectManager() != nullptr; }, startProjectManager, stopProjectManager},
    {mpMathLib, [] { return mathLib() != nullptr; }, initializeMathLib, finalizeMathLib},
    {mpToolSettings, [] { return shapeFillModeSettings != nullptr; }, initializeToolSettings, finalizeToolSettings},
    // The registry takes its tile-map formats from this folder's table when it is created.
    {mpFileAccessorManager, [] { return fileAccessorManager() != nullptr; },
     [] {
         setTileMapFileAccessorFactory(registerTileMapFileAccessors);
         // Formats of the plug-in libraries join the registry when it is built.
         registerFileFormatPluginLoader();
         initializeFileAccessorManager();
     },
     [] {
         finalizeFileAccessorManager();
         unregisterFileFormatPluginLoader();
         setTileMapFileAccessorFactory({});
     }},
    {mpFramePlanesStore, [] { return framePlanesStore() != nullptr; }, initializeFlcFramePlanesStore,
     finalizeFlcFramePlanesStore},
    {mpSystemPresets, [] { return sharedGlobalUIValues != nullptr || paintModeSettings != nullptr; },
     initializeSystemPresets, finalizeSystemPresets},
    {mpCurrentColorTable, currentColorTableExists, initializeCurrentColorTable, finalizeCurrentColorTable},
    {mpWindowLayoutManager, notKnown, startHookStep<mhWindowLayoutManager>, stopHookStep<mhWindowLayoutManager>},
    {mpCommonOperationEventHandler, notKnown, registerCommonOperationEventHandler,
     finalizeCommonOperationEventHandler},
    {mpBitmapBrush, [] { return bitmapBrush() != nullptr; }, initializeBitmapBrush, finalizeBitmapBrush},
    {mpMessagePopupEventHandler, notKnown, registerMessagePopupEventHandler, finalizeMessagePopupEventHandler},
    {mpDrawingFramework, [] { return canvasDrawingFramework() != nullptr; }, startDrawingFramework,
     stopDrawingFramework},
    {mpToolManager, [] { return toolManager() != nullptr; }, startToolManager, stopToolManager},
    {mpCieLabCache, [] { return cieLabCache() != nullptr; }, initializeCieLabCache, finalizeCieLabCache},
    // The application's container, its brush store, and one container in every new project.
    {mpBrushContainer, [] { return globalBrushContainer() != nullptr; },
     [] {
         initializeBrushContainer();
         registerProjectBrushContainer();
     },
     [] {
         unregisterProjectBrushContainer();
         finalizeBrushContainer();
     }},
    {mpFontManager, notKnown, startHookStep<mhFontManager>, stopHookStep<mhFontManager>},
    {mpToolingForms, notKnown, startHookStep<mhToolingForms>, stopHookStep<mhToolingForms>},
    {mpFrameClipboard, [] { return frameClipboard() != nullptr; }, initializeFrameClipboard, finalizeFrameClipboard},
    {mpUpdateChecker, notKnown, startHookStep<mhUpdateChecker>, stopHookStep<mhUpdateChecker>},
    {mpInputUtils, isInputUtilsInitialized, startInputUtils, stopInputUtils},
    {mpPenPressureTranslator, [] { return penPressureTranslator() != nullptr; }, initializePenPressureTranslator,
     finalizePenPressureTranslator},
    {mpSpinEditDecoratorList, notKnown, startHookStep<mhSpinEditDecoratorList>, stopHookStep<mhSpinEditDecoratorList>},
    {mpBlendModes, [] { return colorBlendManager() != nullptr; }, registerBlendModes, finalizeBlendModes},
    {mpLayerMerging, isLayerMergingRegistered, registerLayerMerging, unregisterLayerMerging},
    // The phase of the moving selection outlines.
    {mpSelectionPatternGenerator, TSelectionPatternGenerator::isAnimationRunning, initializeSelectionPatternGenerator,
     finalizeSelectionPatternGenerator},
    {mpTileMapHooks, notKnown, registerTileMapHooks, unregisterTileMapHooks},
    {mpKeyboardShortcuts, [] { return keyboardShortcuts() != nullptr; }, initializeKeyboardShortcuts,
     finalizeKeyboardShortcuts},
    {mpSharedGradientListFrame, notKnown, startHookStep<mhSharedGradientListFrame>,
     stopHookStep<mhSharedGradientListFrame>},
    {mpMouseWheelProcessing, [] { return mouseWheelProcessing() != nullptr; }, initializeMouseWheelProcessing,
     finalizeMouseWheelProcessing},
    // Stored shortcut names of older versions get their current names, once.
    {mpShortcutNameMigration, notKnown, TKeyboardShortcuts::migrateNames, [] {}},
    {mpFileTypeRegistration, notKnown, startHookStep<mhFileTypeRegistration>, stopHookStep<mhFileTypeRegistration>},
    {mpDrawingProcessors, notKnown, registerDrawingProcessors, unregisterDrawingProcessors},
    {mpCommandHooks, notKnown, registerCommandHooks, unregisterCommandHooks},
    // Every new project gets its canvas element stack.
    {mpCanvasElementStack, notKnown, registerProjectCanvasElementStack, unregisterProjectCanvasElementStack},
    // Every new project gets its playback; the shared audio player goes with the registration.
    {mpProjectPlayback, notKnown, registerProjectPlayback,
     [] {
         unregisterProjectPlayback();
         releasePlaybackAudioPlayer();
     }},
};

// Shutdown order: not a mirror of the start-up; what outlives its users goes late (the queue,
// the text table), the effect types last.
const TModelPart shutDownOrder[] = {
    mpMouseWheelProcessing,
    mpNotifications,
    mpSharedGradientListFrame,
    mpKeyboardShortcuts,
    // The open projects go while everything they use on their way out is still there: the
    // tools, the canvas framework and the hooks that reach every project.
    mpProjectManager,
    mpCanvasElementStack,
    mpProjectPlayback,
    mpTileMapHooks,
    mpCommandHooks,
    mpDrawingProcessors,
    mpSelectionPatternGenerator,
    mpBlendModes,
    mpLayerMerging,
    mpSpinEditDecoratorList,
    mpPenPressureTranslator,
    mpInputUtils,
    mpUpdateChecker,
    mpFrameClipboard,
    mpToolingForms,
    mpFontManager,
    mpBrushContainer,
    mpCieLabCache,
    mpFramePlanesStore,
    mpFileAccessorManager,
    mpMessagePopupEventHandler,
    mpToolManager,
    mpDrawingFramework,
    mpBitmapBrush,
    mpWindowLayoutManager,
    mpCurrentColorTable,
    mpSystemPresets,
    mpToolSettings,
    mpMathLib,
    mpTextTable,
    mpSystemCompatibility,
    mpCommonOperationEventHandler,
    mpAppEventQueue,
    mpMessageProcessingTimer,
    mpShortcutNameMigration,
    mpFileTypeRegistration,
    mpStrokeEffect,
    mpIndexAddEffect,
    mpDropShadowEffect,
    mpExternalProjectEffect,
    mpBrushOverlay,
};

static_assert(std::size(startUpSteps) == mpCount && std::size(shutDownOrder) == mpCount);

const TModelPartStep &stepOf(TModelPart part)
{
    for (const TModelPartStep &step : startUpSteps)
        if (step.part == part)
            return step;
    throw std::logic_error("A model part has no start-up step.");
}

} // namespace

void startUpModelStage(TModelStartupStage stage)
{
    for (const TModelPartStep &step : startUpSteps) {
        if (step.part < stageStart[stage] || step.part >= stageStart[stage + 1])
            continue;
        if (ownedParts.test(step.part) || step.exists())
            continue;
        step.create();
        ownedParts.set(step.part);
    }
}

void startUpModel()
{
    startUpModelStage(msBeforeUserFolderCheck);
    startUpModelStage(msBeforeUserDataFiles);
    startUpModelStage(msRemainder);
}

void registerModelStartupHook(TModelStartupHook hook, std::function<void()> initialize,
                              std::function<void()> finalize)
{
    THookSteps &steps = hookSteps[hook];
    steps.initialize = std::move(initialize);
    steps.finalize = std::move(finalize);
}

void shutDownModel()
{
    if (ownedParts.test(mpSystemPresets))
        savePreferences();
    const bool languageFilesStarted = ownedParts.test(mpTextTable);
    for (const TModelPart part : shutDownOrder) {
        if (!ownedParts.test(part))
            continue;
        // Cleared first, so a failing step is not run a second time by a later call.
        ownedParts.reset(part);
        stepOf(part).free();
    }
    // The map of window texts goes last (in a translator build it went with the text table).
    if (languageFilesStarted)
        finalizeLanguageManagement();
}
