// The main window's commands on the layers of the current project: the layer utilities' calls,
// the active layer, visibility and solo mode, layer effects, the light table and the merged
// clipboard commands.
#include "mainwindow/ui/MainForm.h"

#include <QAction>

#include "canvas/CanvasDrawingFramework.h"
#include "commands/LayerCommands.h"
#include "commands/ProcessingUtil.h"
#include "commands/ProjectCommands.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "project/CurrentProject.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/PasteOperations.h"
#include "tilemap/PasteToNewLayersOperation.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "tools/ui/Toolbox.h"

namespace {

// Layers whose effects may be toggled: they have an effect stack with an enabled effect.
bool hasEnabledEffects(const TProjectLayer &layer)
{
    // The order of the tests matters: the effect stack is only reached through the pointer once
    // the layer has said that it supports effects.
    return layer.supportsEffects() && layer.effectStack()->isAnyEffectEnabled();
}

} // namespace

// Ties menu items and shortcuts, found by name, to their handlers. Plain layer commands go through
// onProject; handlers that need the window itself, for a refresh, a check mark or the toolbox,
// capture this and test currentProject themselves where they need a project.
void TMainForm::connectLayerCommands()
{
    // Each runs on the current project; the layer utilities record and refresh themselves.
    auto onProject = [](void (*command)(TProject &project)) {
        // Only the function pointer is captured. currentProject is read when the item fires, so
        // one connection serves whichever project is current then, and does nothing without one.
        // The commands passed in must stay free of captures, or they no longer convert to a
        // function pointer.
        return [command] {
            if (currentProject)
                command(*currentProject);
        };
    };
    connectItem("miNewAnimationLayer", onProject([](TProject &project) {
                    TLayerUtils::addLayer(project, TProjectLayer::ltMultiFrame);
                }));
    connectItem("miNewSingleImageLayer", onProject([](TProject &project) {
                    TLayerUtils::addLayer(project, TProjectLayer::ltSingleFrame);
                }));
    connectItem("miNewLayerGroup", onProject([](TProject &project) {
                    TLayerUtils::addLayer(project, TProjectLayer::ltGroup);
                }));
    connectItem("miDeleteLayer", onProject([](TProject &project) { TLayerUtils::deleteSelectedLayers(project); }));
    connectItem("miDuplicateLayer", onProject([](TProject &project) {
                    TLayerUtils::duplicateSelectedLayers(project, false);
                }));
    // Works from the active layer, unlike the delete and duplicate commands above, which work from
    // the selection.
    connectItem("miMergeLayerDown", onProject([](TProject &project) {
                    TLayerUtils::mergeDown(project, project.getLayerStack().getActiveLayer());
                }));
    // This and the next command share one utility and differ only in the flag that says which
    // layers are flattened.
    connectItem("miMergeSelectedLayers", onProject([](TProject &project) {
                    TLayerUtils::flattenLayersOnStackInteractive(project, flsSelected);
                }));
    connectItem("miFlattenVisibleLayers", onProject([](TProject &project) {
                    TLayerUtils::flattenLayersOnStackInteractive(project, flsVisible);
                }));
    connectItem("shortCutGroupSelectedLayers", onProject([](TProject &project) { TLayerUtils::groupSelectedLayers(project); }));
    connectItem("shortCutUnGroupSelectedLayers", onProject([](TProject &project) {
                    TLayerUtils::ungroupSelectedLayers(project);
                }));
    connectItem("shortCutMoveLayerUp", onProject([](TProject &project) { TLayerUtils::moveLayersUp(project); }));
    connectItem("shortCutMoveLayerDown", onProject([](TProject &project) { TLayerUtils::moveLayersDown(project); }));
    connectItem("shortCutMoveLayerTopmost", onProject([](TProject &project) { TLayerUtils::moveLayersTop(project); }));
    connectItem("shortCutMoveLayerBottom", onProject([](TProject &project) { TLayerUtils::moveLayersBottom(project); }));
    connectItem("shortCutToggleLayerLock", onProject([](TProject &project) {
                    TLayerUtils::toggleLayerLock(project, project.getLayerStack().getActiveLayer());
                }));
    connectItem("shortCutToggleLayerCollapseState", onProject([](TProject &project) {
                    TLayerUtils::toggleLayerCollapseState(project, project.getLayerStack().getActiveLayer());
                }));
    connectItem("miAlphaLayerEnabled", [this] {
        if (!currentProject)
            return;
        // Remembered because the current project may be another one, or none, after the toggle;
        // the pointer is compared before it is used again.
        TProject *project = currentProject;
        toggleAlphaChannel(project);
        // The item's check mark flipped with the click; a refused question leaves alpha as it was.
        if (currentProject == project)
            checkItem("miAlphaLayerEnabled", project->isAlphaEnabled());
    });

    // Active layer.
    connectItem("shortCutPreviousLayer", [this] {
        if (!currentProject)
            return;
        // The stack is called directly here, not through the layer utilities, so the handler has
        // to send the update event itself.
        currentProject->getLayerStack().gotoPreviousLayer();
        handleUiUpdateEvent(TUiUpdateElementsSet{ueLayerSelection});
    });
    connectItem("shortCutNextLayer", [this] {
        if (!currentProject)
            return;
        currentProject->getLayerStack().gotoNextLayer();
        handleUiUpdateEvent(TUiUpdateElementsSet{ueLayerSelection});
    });
    connectItem("shortCutPickLayerTool", [this] {
        TToolManager *tools = toolManager();
        if (!currentProject || !tools)
            return;
        // The shortcut works as a toggle: with the pick tool active it goes back to the previous
        // tool, otherwise it selects the pick tool.
        TCanvasTool *active = tools->getActiveTool(true);
        if (active && active->getId() == tlPickLayer) {
            tools->gotoPreviousTool();
            // Going back went through the tool manager and not the toolbox, so the toolbox is told
            // which tool to mark. The active tool is asked for again, since the pointer fetched
            // above is the tool just left.
            if (TCanvasTool *tool = tools->getActiveTool(true))
                toolbox->updateSelectedToolIndication(tool->getId());
        } else {
            toolbox->selectTool(tlPickLayer);
        }
    });

    // Visibility, solo mode, effects, light table.
    connectItem("shortCutToggleLayerVisibility", [this] { toggleLayerVisibility(); });
    connectItem("shortCutToggleLayerSoloMode", [this] { toggleLayerSoloMode(); });
    connectItem("shortCutToggleLayerEffects", [this] { toggleLayerEffects(); });
    connectItem("shortCutToggleAllLayerEffects", [this] { toggleAllLayerEffects(); });
    connectItem("shortCutToggleLightTable", [this] { toggleLightTable(); });
    connectItem("shortCutLightTableToggleAllLayers", [this] { lightTableToggleAllLayers(); });
    connectItem("shortCutToggleLightTableTintMode", [this] {
        if (!currentProject)
            return;
        // The tint belongs to the project, so it needs a current one; the auto-select setting
        // below is not kept in the project and can be toggled without one.
        currentProject->lightTableSettings.tint = !currentProject->lightTableSettings.tint;
        handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
    });
    connectItem("shortCutMoveLayerToolAutoSelectLayer", [this] {
        moveLayer.autoSelectLayer = !moveLayer.autoSelectLayer;
        handleUiUpdateEvent(TUiUpdateElementsSet{ueMoveLayerToolSettings});
    });

    // Merged clipboard commands.
    connectItem("miCopyMerged", [this] { miCopySelectionToClipboardClick(true); });
    connectItem("miCutMerged", [this] { miCutSelectionToClipboardClick(true); });
    connectItem("miPasteToNewLayersFromClipboard", [this] { miPasteToNewLayersFromClipboardClick(); });
}

void TMainForm::toggleLayerVisibility()
{
    if (!currentProject)
        return;
    TProjectLayerStack &stack = currentProject->getLayerStack();
    TProjectLayer *active = stack.getActiveLayer();
    if (!active)
        return;
    // Showing or hiding by hand ends solo mode; what it remembered is dropped, not restored.
    stack.emptySoloModeLayerStore();
    // One value, the reverse of the active layer's visibility, is handed over for the whole
    // selection, so selected layers are not flipped one by one.
    stack.setSelectedVisible(!active->isVisible(), active);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::toggleLayerSoloMode()
{
    if (!currentProject)
        return;
    TProjectLayerStack &stack = currentProject->getLayerStack();
    TProjectLayer *active = stack.getActiveLayer();
    if (!active)
        return;
    // The question is asked for the active layer's id, not for solo mode in general. If solo mode
    // was turned on for one layer and another has become active since, the command enables it for
    // the new layer instead of restoring.
    if (stack.isSoloModeEnabled(active->id()))
        stack.restoreSoloModeLayers(active->id());
    else
        stack.enableSoloMode(active->id());
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::toggleLayerEffects()
{
    TProjectLayer *active = currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
    // A layer without an enabled effect is left alone, and no refresh is sent.
    if (!active || !hasEnabledEffects(*active))
        return;
    active->effectStack()->setEnableEffects(!active->effectStack()->enableEffects());
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::toggleAllLayerEffects()
{
    if (!currentProject)
        return;
    std::vector<TProjectLayer *> concerned;
    // Hidden layers, and those without an enabled effect, keep their state. The layers are
    // gathered before anything changes, because the first one found decides for the rest.
    for (const auto &layer : currentProject->getLayerStack().layers())
        if (layer->isEffectivelyVisible() && hasEnabledEffects(*layer))
            concerned.push_back(layer.get());
    if (concerned.empty())
        return;
    // The first layer's state before the command decides, so all of them end alike.
    const bool enable = !concerned.front()->effectStack()->enableEffects();
    // For example, with the first layer's effects on and the second's off, enable is false and
    // both end up off; the next call turns both on.
    for (TProjectLayer *layer : concerned)
        layer->effectStack()->setEnableEffects(enable);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::toggleLightTable()
{
    TProjectLayer *active = currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
    if (!active)
        return;
    // Changes the active layer alone, whether it is visible or not; lightTableToggleAllLayers
    // carries the new value to the other layers.
    active->enableOnionSkin = !active->enableOnionSkin;
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::lightTableToggleAllLayers()
{
    TProjectLayer *active = currentProject ? currentProject->getLayerStack().getActiveLayer() : nullptr;
    if (!active)
        return;
    // The active layer decides for all: if its flag is on and two visible layers have theirs off,
    // all three end up off, and the next call turns all three on.
    const bool enable = !active->enableOnionSkin;
    for (const auto &layer : currentProject->getLayerStack().layers())
        if (layer.get() != active && layer->isEffectivelyVisible())
            layer->enableOnionSkin = enable;
    // Set outside the loop so that it changes even when the active layer is hidden. If it kept its
    // old value, the next call would work out the same enable again and the command would stop
    // toggling.
    active->enableOnionSkin = enable;
    handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
}

void TMainForm::miPasteToNewLayersFromClipboardClick()
{
    TProject *project = currentProject;
    TFrameClipboard *clipboard = frameClipboard();
    // These tests come before any tool is finished, so a paste with nothing to insert does not
    // disturb work in progress.
    if (!project || !clipboard || clipboard->isEmpty())
        return;
    if (TPasteToFloatingSelectionOperation::floatingSelectionBlocksPaste(*project))
        return;
    // A tool that cannot be finished stops the paste before the project is changed.
    if (!TProcessingUtil::finishAnyTooling(project, true))
        return;
    TFrameClipboard::TDetails details;
    clipboard->getDetails(details);
    TDrawingFramework *framework = canvasDrawingFramework();
    IDrawingArea *area = framework ? framework->activeDrawingArea() : nullptr;
    // Without a canvas to ask, the whole project's rectangle stands in for the visible part.
    const TRectangle visibleArea = area ? area->visibleProjectArea() : project->getSizeAsRectangle(false);
    // A null result means there is nothing to record, so neither the events nor the history are
    // touched.
    if (auto operation = TPasteToNewLayersOperation::execute(*project, *clipboard, visibleArea)) {
        TProcessedOperation *pasted = operation.get();
        if (isAppEventQueueInitialized())
            pasted->applyEvents(appEventQueue(), false);
        // The history takes ownership here and leaves operation empty, so the events are applied
        // first.
        project->operationHistory()->append(std::move(operation));
    }
    // Stands outside the block above, so a combined operation that is still open gets closed even
    // when the paste produced nothing.
    if (project->operationHistory()->isCombinedOperationOpen())
        project->operationHistory()->closeCombinedOperation();
}
