// The main window's commands on the pixel selection and the clipboard, on the canvas as a whole,
// on the view (zoom, canvas edges, drawing grids) and on the undo history, with the shortcut-only
// items that choose tools or flip tool options.
#include "mainwindow/ui/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ui/DlgDrawingGridSettings.h"
#include "canvas/ui/DlgSelectionBorderModification.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ProcessingUtil.h"
#include "core/BooleanMap.h"
#include "core/BooleanMapOperations.h"
#include "core/DialogService.h"
#include "core/Log.h"
#include "core/Notifications.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "platform/InputUtils.h"
#include "project/CurrentProject.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/WaitingEdits.h"
#include "shell/KeyboardShortcuts.h"
#include "tilemap/FrameClipboard.h"
#include "tilemap/PasteOperations.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"
#include "tools/ViewTools.h"
#include "tools/ui/Toolbox.h"

namespace {

// Shortens the lookup of a text by a plain character key.
QString keyText(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

void showOutOfMemoryError()
{
    messageDlg(keyText("STRING_CONST.000D"), mtError, {mbOK});
}

// Used where a command finds nothing it may work on, as with locked layers; lack of memory is
// reported by a dialog instead.
void postErrorNotification(const char *key)
{
    showNotification(keyText(key), nkError, false, QString(), QString(), 5000);
}

// Does nothing without a history or an open combined operation, so commands can call it on any
// path, including those where nothing was recorded. Closing keeps the next operation from joining
// this command's undo step.
void closeCombinedOperation(TProject &project)
{
    if (TOperationHistory *history = project.operationHistory(); history && history->isCombinedOperationOpen())
        history->closeCombinedOperation();
}

// The view the zoom and navigation keys act on: the one with the cursor or used last.
TDrawingAreaFrame *activeDrawingAreaFrame()
{
    // The cast gives null for a drawing area of another kind as well as for none; callers treat
    // both as nothing to do.
    TDrawingFramework *framework = canvasDrawingFramework();
    return framework ? dynamic_cast<TDrawingAreaFrame *>(framework->activeDrawingArea()) : nullptr;
}

// Looks the shortcut up at the moment of use, so a key the user has reassigned is the one that
// counts.
TShortCut currentShortCutOf(const char *name)
{
    const TKeyboardShortcuts *shortcuts = keyboardShortcuts();
    return shortcuts ? shortcuts->findByName(QString::fromLatin1(name)).shortCut : scNone;
}

// Without a manager or an active tool the result is tlUndefined, so comparisons with a real tool
// simply fail and callers need no null check.
TToolIdentifier activeToolId()
{
    TToolManager *tools = toolManager();
    TCanvasTool *tool = tools ? tools->getActiveTool(true) : nullptr;
    return tool ? tool->getId() : tlUndefined;
}

} // namespace

// Binds menu and shortcut items to their handlers. The handlers read currentProject when they are
// triggered, not when they are connected, so they follow the user from project to project and have
// to cope with none being open.
void TMainForm::connectEditAndLayerCommands()
{
    // Undo and redo: miUndo and miRedo are connected with the window's own commands.
    connectItem("shortCutUndoAll", [this] { undoRedoAll(true); });
    connectItem("shortCutRedoAll", [this] { undoRedoAll(false); });

    // Selection menu.
    connectItem("miSelectAll", [this] { miSelectAllClick(); });
    connectItem("miSelectNone", [this] { miSelectNoneClick(); });
    connectItem("miInvertSelection", [this] { miInvertSelectionClick(); });
    connectItem("miSelectCurrentForegroundColor", [this] { miSelectCurrentForegroundColorClick(); });
    connectItem("miSelectNonTransparent", [this] { miSelectNonTransparentClick(); });
    connectItem("miShowMaskSelection", [this] { miShowMaskSelectionClick(); });
    // The entries of this submenu are enabled when it opens, from the selection as it is then.
    if (QAction *modify = menuItem(QStringLiteral("miModifySelection")); modify && modify->menu())
        connect(modify->menu(), &QMenu::aboutToShow, this, [this] { miModifySelectionClick(); });
    struct TBorderItem {
        const char *name;
        TSelectionBorderModifcationMode mode;
    };
    static const TBorderItem borderItems[] = {{"miGrowSelection", sbmmGrow},
                                              {"miShrinkSelection", sbmmShrink},
                                              {"miSelectionInsideBorder", sbmmInsideBorder},
                                              {"miSelectionOutsideBorder", sbmmOutsideBorder}};
    // The mode is copied into the handler; a reference to the loop variable would not be valid
    // once the handler runs.
    for (const TBorderItem &item : borderItems)
        connectItem(item.name, [mode = item.mode] {
            if (currentProject && currentProject->isPixelSelectionEnabled())
                executeSelectionBorderModification(currentProject, mode);
        });

    // Clipboard.
    connectItem("miCopySelectionToClipboard", [this] { miCopySelectionToClipboardClick(false); });
    connectItem("miCutSelectionToClipboard", [this] { miCutSelectionToClipboardClick(false); });
    connectItem("miPasteToFloatingSelectionFromClipboard", [this] { miPasteToFloatingSelectionFromClipboardClick(); });
    connectItem("miEmptyClipboard", [] {
        if (TFrameClipboard *clipboard = frameClipboard())
            clipboard->clear();
    });

    // Transformation of the selection.
    connectItem("miFreeTransformSelection", [this] { activateSelectionTransformationTool(tlFourPointPixelTransformation); });
    connectItem("miRotateSelection", [this] { activateSelectionTransformationTool(tlRotatePixels); });
    connectItem("miScaleSelection", [this] { activateSelectionTransformationTool(tlScalePixels); });
    connectItem("miSkewSelection", [this] { activateSelectionTransformationTool(tlSkewPixels); });

    // The canvas as a whole.
    connectItem("miCropToSelection", [this] { miCropToSelectionClick(); });
    // The rotation modes count counter-clockwise, so a clockwise quarter turn is written as 270
    // degrees.
    connectItem("miRotateCanvas90Ccw", [this] { rotateCanvasClick(rm90); });
    connectItem("miRotateCanvas90Cw", [this] { rotateCanvasClick(rm270); });
    connectItem("miRotateCanvas180", [this] { rotateCanvasClick(rm180); });
    connectItem("miFlipCanvasHorizontal", [this] { flipCanvasClick(fmHorizontal); });
    connectItem("miFlipCanvasVertical", [this] { flipCanvasClick(fmVertical); });

    // Zoom and view.
    static const char *const zoomItems[] = {"shortCutZoom1", "shortCutZoom2", "shortCutZoom3", "shortCutZoom4",
                                            "shortCutZoom5", "shortCutZoom6", "shortCutZoom7", "shortCutZoom8",
                                            "shortCutZoom9", "shortCutZoom10"};
    // The factor is the index plus one: shortCutZoom3 stands at index 2 and zooms to factor 3.
    for (int32_t i = 0; i < 10; ++i)
        connectItem(zoomItems[i], [this, factor = i + 1] { shortCutZoomClick(factor); });
    connectItem("shortCutZoomIn", [this] { shortCutZoomInOutClick(true); });
    connectItem("shortCutZoomOut", [this] { shortCutZoomInOutClick(false); });
    connectItem("shortCutSwapZoomLevel", [this] { shortCutSwapZoomLevelClick(); });
    connectItem("shortCutNudge", [this] { shortCutNudgeClick(); });
    // The edge codes are 0 left, 1 right, 2 top and 3 bottom; moveToCanvasEdge treats any other
    // value as bottom.
    connectItem("shortCutCanvasLeft", [this] { moveToCanvasEdge(0); });
    connectItem("shortCutCanvasRight", [this] { moveToCanvasEdge(1); });
    connectItem("shortCutCanvasTop", [this] { moveToCanvasEdge(2); });
    connectItem("shortCutCanvasBottom", [this] { moveToCanvasEdge(3); });
    connectItem("miShowZoomGrid", [this] { miShowZoomGridClick(); });
    connectItem("miAdjustZoomgrid", [this] { miAdjustZoomgridClick(); });
    static const char *const gridItems[] = {"shortCutToggleZoomGrid1", "shortCutToggleZoomGrid2", "shortCutToggleZoomGrid3",
                                            "shortCutToggleZoomGrid4", "shortCutToggleZoomGrid5", "shortCutToggleZoomGrid6",
                                            "shortCutToggleZoomGrid7", "shortCutToggleZoomGrid8"};
    // Here the index is passed on as it is, so shortCutToggleZoomGrid1 toggles entry 0.
    for (int32_t i = 0; i < 8; ++i)
        connectItem(gridItems[i], [this, i] { toggleZoomGridEntry(i); });

    // Tool shortcuts.
    auto selectTool = [this](TToolIdentifier tool) {
        // The inner function copies the tool, because the parameter is gone by the time the item
        // is triggered.
        return [this, tool] {
            if (currentProject)
                toolbox->selectTool(tool);
        };
    };
    connectItem("shortCutPipetteTool", selectTool(tlPipette));
    connectItem("shortCutMoveCanvas", selectTool(tlMoveCanvas));
    connectItem("miCrop", selectTool(tlCrop));
    connectItem("shortCutMovePixelSelection", selectTool(tlMoveLayer));
    connectItem("shortCutZoomTool", [this] {
        if (!currentProject)
            return;
        // A second press while the magnifier is active goes back to the tool used before. That
        // change goes straight to the tool manager, so the toolbox has to be told which tool to
        // mark; selecting through the toolbox needs no such step.
        if (activeToolId() == tlMagnify && toolManager()) {
            toolManager()->gotoPreviousTool();
            if (TCanvasTool *tool = toolManager()->getActiveTool(true))
                toolbox->updateSelectedToolIndication(tool->getId());
        } else {
            toolbox->selectTool(tlMagnify);
        }
    });
    // The four items make the same call and differ only in the shortcut they hand over. The
    // captured name points to a string literal, so it stays valid after the loop.
    for (const char *name : {"shortCutRectangularSelection", "shortCutOvalSelection", "shortCutPolygonSelection",
                             "shortCutMagicWandSelection"})
        connectItem(name, [this, name] {
            if (currentProject)
                toolbox->selectActiveSelectionTool(true, currentShortCutOf(name));
        });
    connectItem("shortCutToggleSelection", [this] {
        if (!currentProject)
            return;
        toolbox->btnSelectionStateClick();
        refreshCanvasCursor();
    });
    connectItem("shortCutQuickSelectionTool", [this] {
        TToolManager *tools = toolManager();
        if (!currentProject || !tools)
            return;
        // Three cases: stencil definition gives way to continuous painting, an already active
        // quick selection is left alone so that a repeated key does not start it again, and any
        // other tool is replaced by the quick selection.
        const TToolIdentifier active = activeToolId();
        if (active == tlStencilDefinition) {
            toolbox->selectTool(tlPaintContinuous);
        } else if (active != tlTemporarySelectionDrawing) {
            // The tool is given its key before it is selected, so it knows the key from its first
            // moment.
            tools->setToolShortCut(tlTemporarySelectionDrawing, currentShortCutOf("shortCutQuickSelectionTool"));
            toolbox->selectTool(tlTemporarySelectionDrawing);
        }
    });
    connectItem("shortCutTemporaryCanvasMover", [] {
        TToolManager *tools = toolManager();
        if (!currentProject || !tools)
            return;
        // The tool is looked up without being selected, and it gets only the low byte of the
        // shortcut; higher bits, such as those for modifier keys, are masked off.
        if (auto *mover = dynamic_cast<TMoveCanvasTool *>(tools->findTool(tlMoveCanvas)))
            mover->activateTemporaryOnKeyStroke(uint16_t(currentShortCutOf("shortCutTemporaryCanvasMover") & 0xFF));
    });
    connectItem("shortCutTemporaryRelativeZoomTool", [] {
        TToolManager *tools = toolManager();
        TDrawingFramework *framework = canvasDrawingFramework();
        if (!currentProject || !tools || !framework)
            return;
        // The latest position on the project is handed over as the starting point of the relative
        // zoom.
        if (auto *magnify = dynamic_cast<TMagnifyTool *>(tools->findTool(tlMagnify)))
            magnify->activateTemporaryRelativeZoom(framework->latestProjectPos());
    });
    connectItem("shortCutClearRequester", [this] {
        if (currentProject)
            toolbox->openClearRequester();
    });

    // Tool option toggles.
    struct TOptionToggle {
        const char *name;
        bool *flag;
        TUiUpdateElements element;
    };
    // The table lives only as long as this method, but its flag pointers lead to global settings.
    // The handlers therefore copy the pointer and the element and hold no reference to the table.
    const TOptionToggle toggles[] = {
        {"shortCutToggleMagicWandSelctionIsolated", &magicWandSelection.isolated, ueSelectionToolSettings},
        {"shortcutTogglePolygonSelectionAutoClose", &selectionToolSettings.autoClose, ueSelectionToolSettings},
        {"shortCutToggleExtendedSelectionShapeEditMode", &selectionToolSettings.extendedEditMode,
         ueSelectionToolSettings},
        {"shortCutToggleRelativeZoomMode", &magnifier.relativeZoom, ueMagnifyToolSettings},
        {"shortCutToggleExtendedEditMode", &lineSettings.extendedEditMode, ueLineSettings},
    };
    for (const TOptionToggle &toggle : toggles)
        connectItem(toggle.name, [this, flag = toggle.flag, element = toggle.element] {
            *flag = !*flag;
            // The flag is flipped first, so that the controls refreshed by this event show the new
            // state.
            handleUiUpdateEvent(TUiUpdateElementsSet{element});
        });
    // The filled shapes' record is made at start-up, after the window's commands are connected.
    connectItem("shortCutToggleFilledShapeToolExtendedEditMode", [this] {
        // The pointer is tested when the key is pressed, not when the item is connected, since it
        // is still null at that time.
        if (!shapeFillModeSettings)
            return;
        shapeFillModeSettings->extendedEditMode = !shapeFillModeSettings->extendedEditMode;
        handleUiUpdateEvent(TUiUpdateElementsSet{ueFilledShapeToolSettings});
    });

    connectLayerCommands();
}

// --- undo and redo -----------------------------------------------------------------------------

void TMainForm::miUndoClick()
{
    TOperationUtil::executeStandardUndo(currentProject);
}

void TMainForm::miRedoClick()
{
    TOperationUtil::executeStandardRedo(currentProject);
}

// Repeats single undo or redo steps until the end of the history, a step that changes nothing, a
// change of project or the Escape key. With a count of 4 the positions run from 0 to 3: undoing
// from 3 takes three steps, and redoing stops at 3.
void TMainForm::undoRedoAll(bool undo)
{
    TProject *project = currentProject;
    if (!project || !project->operationHistory())
        return;
    // The steps counted below include an edit still waiting in a window.
    settleWaitingEdits(project);
    // The pending messages may close the project or switch to another one: then the loop ends
    // before it touches the history again.
    while (currentProject == project) {
        // The history is fetched anew in each round, because messages have been processed since
        // the last one.
        TOperationHistory *history = project->operationHistory();
        const int32_t position = history->getPosition();
        // Entry 0 of the history is no operation: the last position is count - 1.
        if (undo ? position <= 0 : position >= history->getCount() - 1)
            break;
        if (undo)
            miUndoClick();
        else
            miRedoClick();
        // A step that could not be taken would be tried for ever.
        if (currentProject != project || project->operationHistory()->getPosition() == position)
            break;
        // Lets the window repaint between the steps.
        QCoreApplication::processEvents();
        if (TInputUtils::isEscapeDown())
            break;
    }
}

// --- selection ---------------------------------------------------------------------------------

void TMainForm::updateSelectionMenuItems()
{
    // A floating selection counts for miSelectNone alone, which can end it even when no pixel
    // selection is enabled. The other items need an enabled pixel selection.
    const bool selection = currentProject && currentProject->isPixelSelectionEnabled();
    const bool floating = currentProject && currentProject->isFloatingSelectionActive();
    for (const char *name : {"miInvertSelection", "miShowMaskSelection", "miCropToSelection", "miSaveSelection"})
        enableItem(name, selection && isCommandAvailable(name));
    enableItem("miSelectNone", (selection || floating) && isCommandAvailable("miSelectNone"));
    checkItem("miShowMaskSelection", appPresets.showMaskSelection);
}

void TMainForm::miSelectAllClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    // The running tool action ends before the undo record is taken, so that the record holds the
    // selection as the action leaves it.
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    // The result is kept while the combined operation is closed, because that has to happen
    // whether or not the recording succeeded. Without a record the selection stays as it is, so
    // there is no change that could not be undone.
    const bool recorded = TOperationUtil::savePixelSelectionData(*project, false, false);
    closeCombinedOperation(*project);
    if (!recorded)
        return;
    if (!project->enablePixelSelection(true)) {
        showOutOfMemoryError();
        return;
    }
    // The map is filled before the backup is taken, so that the backup holds the new selection and
    // not the previous one.
    project->pixelSelection()->map()->fill();
    project->backupPixelSelection();
    project->stencil()->clear();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
}

// Finishes the running tool action instead of cancelling it, then drops the selection. If the
// action cannot be finished, everything stays as it is.
void TMainForm::miSelectNoneClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (!TProcessingUtil::finishAnyTooling(project, true))
        return;
    if (project->isPixelSelectionEnabled()) {
        // Recording only the rectangle that holds selected pixels keeps the undo record small. An
        // enabled selection may have no pixel set; its area is empty then, and the whole canvas is
        // recorded instead.
        TRectangle area = project->pixelSelection()->map()->getMinArea();
        if (area.isEmpty())
            area = project->getSizeAsRectangle(false);
        // The selection is reset only once its record exists; otherwise it stays, since its loss
        // could not be undone.
        if (TOperationUtil::savePixelSelectionData(*project, area, false, false)) {
            project->pixelSelection()->reset();
            updateSelectionMenuItems();
            if (TDrawingFramework *framework = canvasDrawingFramework())
                framework->updateViews(vumAll);
        }
    }
    // Reached without a pixel selection too, so that whatever finishing the tool action left open
    // is closed as well.
    closeCombinedOperation(*project);
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
}

void TMainForm::miInvertSelectionClick()
{
    TProject *project = currentProject;
    if (!project || !project->isPixelSelectionEnabled())
        return;
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    TOperationHistory *history = project->operationHistory();
    // The record is given no copy of the selection, because inverting a second time restores it.
    history->append(std::make_unique<TPixelSelectionInvertOperation>(history, QString()));
    closeCombinedOperation(*project);
    // A full selection inverts to none, which switches the selection off.
    TPixelSelectionInvertOperation::invertPixelSelection(*project);
    project->backupPixelSelection();
    project->stencil()->clear();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
}

// Builds the selection from the pixels of the selected frame plane that match the foreground
// colour. An existing selection stays enabled and its map is handed on, not cleared first.
void TMainForm::miSelectCurrentForegroundColorClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const bool recorded = TOperationUtil::savePixelSelectionData(*project, false, false);
    closeCombinedOperation(*project);
    if (!recorded)
        return;
    if (!project->isPixelSelectionEnabled() && !project->enablePixelSelection(true)) {
        showOutOfMemoryError();
        return;
    }
    TBooleanMap &map = *project->pixelSelection()->map();
    // Without the shared values the colour is -1.
    const int32_t color = sharedGlobalUIValues ? sharedGlobalUIValues->getForegroundDrawingColor() : -1;
    if (const TFrame *frame = project->getSelectedFramePlane())
        TPixelSelectionUtil::applyPixelsToSelection(*frame, color, map);
    else
        map.clear();
    // A colour that occurs nowhere leaves no pixel selected; the selection is switched off then,
    // so that no enabled but empty selection remains. This comes before the backup, which has to
    // hold the final state.
    if (map.isEmpty())
        project->enablePixelSelection(false);
    project->backupPixelSelection();
    project->stencil()->clear();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
}

void TMainForm::miSelectNonTransparentClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    if (!project->isPixelSelectionEnabled() && !project->enablePixelSelection(true)) {
        showOutOfMemoryError();
        return;
    }
    TProcessingUtil::cancelAnyTooling(project, true, false, false);
    const bool recorded = TOperationUtil::savePixelSelectionData(*project, false, false);
    closeCombinedOperation(*project);
    if (!recorded)
        return;
    // Ending a tool action may have anchored a pasted block and switched the selection off.
    if (!project->isPixelSelectionEnabled() && !project->enablePixelSelection(true)) {
        showOutOfMemoryError();
        return;
    }
    TProjectLayer *layer = project->getLayerStack().getActiveLayerWithFrames();
    if (layer && layer->framePlanes()) {
        TFramePlanes &planes = *layer->framePlanes();
        // An alpha plane takes precedence: its pixels with value 0 are the transparent ones.
        // Otherwise the layer's transparent colour decides, so a colour of 5 masks the pixels of
        // index 5. With neither, where the colour is -1, the map stays unmasked.
        const bool alpha = planes.contains(fctAlpha);
        if (alpha || layer->transparentColor() != -1)
            planes.maskTransparentPixels(project->getActiveFrameIndex(), *project->pixelSelection()->map(),
                                         alpha ? 0 : layer->transparentColor());
    }
    project->backupPixelSelection();
    project->stencil()->clear();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay});
}

void TMainForm::miShowMaskSelectionClick()
{
    QAction *item = menuItem(QStringLiteral("miShowMaskSelection"));
    if (!item)
        return;
    // The preference takes over the item's state instead of being flipped, so the two cannot drift
    // apart.
    appPresets.showMaskSelection = item->isChecked();
    handleUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged});
}

void TMainForm::miModifySelectionClick()
{
    // All four border commands work on an existing selection, so they share one condition.
    const bool selection = currentProject && currentProject->isPixelSelectionEnabled();
    for (const char *name : {"miGrowSelection", "miShrinkSelection", "miSelectionInsideBorder", "miSelectionOutsideBorder"})
        enableItem(name, selection && isCommandAvailable(name));
}

// --- clipboard ---------------------------------------------------------------------------------

void TMainForm::miCopySelectionToClipboardClick(bool merge)
{
    TProject *project = currentProject;
    TFrameClipboard *clipboard = frameClipboard();
    if (!project || !clipboard)
        return;
    // An active transformation tool holds pixels of its own and gets the first chance. If it has
    // copied them, the command is done and the frame is not read.
    if (TToolUtils::copyCanvasTransformationToolDataToClipboard(merge))
        return;
    clipboard->copySelectedPixels(*project, merge, false);
}

// Cutting changes pixels, so unlike copying it first checks that the layers and the selection
// allow it. The transformation tool's data then comes before the pixels of the frame, as it does
// for copying.
void TMainForm::miCutSelectionToClipboardClick(bool merge)
{
    TProject *project = currentProject;
    TFrameClipboard *clipboard = frameClipboard();
    if (!project || !clipboard)
        return;
    if (!TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(project) ||
        !TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(project))
        return;
    if (TToolUtils::cutCanvasTransformationToolDataToClipboard(merge))
        return;
    // Counts the selected layers that have frames and are not locked, including those inside
    // selected groups. If, say, two layers are selected and both are locked, the count is 0 and
    // the user is told. A floating selection skips the test.
    if (!project->isFloatingSelectionActive() &&
        project->getLayerStack().getLayerCount(
            flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltSingleFrame, TProjectLayer::ltMultiFrame},
            TProjectLayerStack::TFilterOptions{TProjectLayerStack::foNotLocked,
                                               TProjectLayerStack::foIncludeLayersOfSelectedGroups}) == 0) {
        postErrorNotification("STRING_CONST.layerModification.error.allLayersLocked");
        return;
    }
    // The display is refreshed only if the clipboard reports success.
    if (clipboard->copySelectedPixels(*project, merge, true))
        handleUiUpdateEvent(TUiUpdateElementsSet{ueActiveFramePixelDisplay});
}

void TMainForm::miPasteToFloatingSelectionFromClipboardClick()
{
    TProject *project = currentProject;
    TFrameClipboard *clipboard = frameClipboard();
    if (!project || !clipboard || clipboard->isEmpty())
        return;
    // Asked before any tool action is finished, so that a refused paste leaves the user's current
    // action running.
    if (TPasteToFloatingSelectionOperation::floatingSelectionBlocksPaste(*project))
        return;
    if (!TProcessingUtil::finishAnyTooling(project, true))
        return;
    TDrawingFramework *framework = canvasDrawingFramework();
    IDrawingArea *area = framework ? framework->activeDrawingArea() : nullptr;
    // The paste is told which part of the project is in view; without a drawing area the whole
    // canvas stands in for it.
    const TRectangle visibleArea = area ? area->visibleProjectArea() : project->getSizeAsRectangle(false);
    if (auto operation = TPasteToFloatingSelectionOperation::execute(*project, *clipboard, visibleArea, false)) {
        // The plain pointer is only borrowed for the events, which are applied while the local
        // variable still owns the operation. Ownership then moves to the history.
        TProcessedOperation *pasted = operation.get();
        if (isAppEventQueueInitialized())
            pasted->applyEvents(appEventQueue(), false);
        project->operationHistory()->append(std::move(operation));
    }
    // Also reached when the paste produced no operation, since finishing the tool action may have
    // left a combined one open.
    closeCombinedOperation(*project);
}

// Choosing the tool that is already active does nothing, so a transformation in progress is not
// started over.
void TMainForm::activateSelectionTransformationTool(TToolIdentifier tool)
{
    TProject *project = currentProject;
    TToolManager *tools = toolManager();
    if (!project || !tools || activeToolId() == tool)
        return;
    if (!TProcessingUtil::ensureSelectedLayersCanBeModifiedOrComplain(project) ||
        !TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(project))
        return;
    tools->setActiveTool(tool);
    // The tool manager is asked again, because the switch may not have taken place. Only a tool
    // that really became active is marked in the toolbox; otherwise the user is told that there is
    // nothing to transform.
    if (activeToolId() != tool)
        postErrorNotification("STRING_CONST.layerModification.error.nothingToDo");
    else
        toolbox->updateSelectedToolIndication(tool);
}

// --- the canvas as a whole ---------------------------------------------------------------------

void TMainForm::miCropToSelectionClick()
{
    TProject *project = currentProject;
    if (!project || !project->isPixelSelectionEnabled() || project->pixelSelection()->isEmpty())
        return;
    // The rectangle is kept as a value of its own, so it stays usable when the selection is
    // switched off further down.
    const TRectangle area = project->pixelSelection()->map()->getMinArea();
    TOperationUtil::cancelAnyTooling(*project, true, false, false);
    // The undo record is taken once the crop has all it needs; without the memory nothing
    // changes, nothing is recorded and the user is told.
    bool recorded = true;
    // The function passed in both stores and returns the result of the recording, so crop learns
    // whether it may go on and this method learns why it did not.
    if (!project->crop(area, [&] { return recorded = TOperationUtil::saveResize(*project, false); })) {
        // If recorded is still true, the crop itself lacked the memory and the message belongs
        // here. If it is false, saving the undo record failed, and no second message is shown.
        if (recorded)
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        closeCombinedOperation(*project);
        return;
    }
    // The selection has served its purpose: its rectangle is now the whole canvas.
    project->enablePixelSelection(false);
    closeCombinedOperation(*project);
    // The canvas has a new size, so the project is shown afresh before its view is centred. The
    // width and height read below are those after the crop.
    switchProject(project, true);
    if (TDrawingAreaFrame *frame = activeDrawingAreaFrame())
        frame->centerDrawingArea(TFloatPoint::from(project->getWidth(false) / 2, project->getHeight(false) / 2));
}

void TMainForm::rotateCanvasClick(TRotationMode mode)
{
    if (!currentProject)
        return;
    const int32_t id = newProgressId();
    // The value 1 starts the progress display and -1 ends it; the guard sends the -1 on every way
    // out, so the display cannot stay behind.
    progress(id, 1);
    const auto progressEnd = qScopeGuard([this, id] { progress(id, -1); });
    TProcessingUtil::rotateCanvas(currentProject, mode);
}

void TMainForm::flipCanvasClick(TFlipMode mode)
{
    if (!currentProject)
        return;
    const int32_t id = newProgressId();
    // Bracketed like the rotation: the guard ends the display under the same id that started it.
    progress(id, 1);
    const auto progressEnd = qScopeGuard([this, id] { progress(id, -1); });
    TProcessingUtil::flipCanvas(currentProject, mode);
}

// --- zoom and view -----------------------------------------------------------------------------

void TMainForm::shortCutZoomClick(int32_t factor)
{
    // The condition yields null without a project, so one test covers both a missing project and a
    // missing view.
    if (TDrawingAreaFrame *frame = currentProject ? activeDrawingAreaFrame() : nullptr)
        frame->setZoomFactor(float(factor));
}

void TMainForm::shortCutZoomInOutClick(bool zoomIn)
{
    TDrawingAreaFrame *frame = currentProject ? activeDrawingAreaFrame() : nullptr;
    if (!frame)
        return;
    // These are steps of the zoom scale and not factors, which is why they go to the setters for
    // values and not to setZoomFactor.
    const int32_t value = zoomIn ? frame->getNextZoomInValue(1) : frame->getPreviousZoomOutValue(1);
    // With the cursor over the canvas the zoom is aligned to the point under it; otherwise the
    // view keeps its centre.
    if (frame->isCursorOverCanvas())
        frame->setZoomValueAligned(value, frame->getMouseCanvasPos(), zoomIn);
    else
        frame->setZoomValueAndCenter(value, frame->getZoomCenter());
}

// Exchanges the magnify view's factor with the remembered one, so pressing twice leads back. With
// 2 shown and 8 remembered, the first press shows 8 and remembers 2, and the second reverses that.
void TMainForm::shortCutSwapZoomLevelClick()
{
    TDrawingFramework *framework = canvasDrawingFramework();
    auto *frame = framework && currentProject ? dynamic_cast<TDrawingAreaFrame *>(framework->getMagnifyFrame()) : nullptr;
    if (!frame)
        return;
    const float oldFactor = frame->zoomFactor();
    // Nothing usable is remembered while the value is 0 or less; the view then goes to factor 1.
    const float newFactor = ZoomValueZSP > 0 ? ZoomValueZSP : 1.0f;
    ZoomValueZSP = oldFactor;
    // Zooming in goes to the pixel under the mouse; a mouse beside the canvas points at nothing, so
    // the view keeps its centre then.
    if (newFactor <= oldFactor || !frame->isCursorOverCanvas())
        frame->setZoomFactor(newFactor);
    else
        frame->setZoomFactorAndCenter(newFactor, frame->getMouseProjectPos());
    // The framework needs no further test, since the frame was obtained through it. The other
    // views follow the centre that the zoom has just set.
    framework->repositionViews(frame->getZoomCenter(), false);
}

void TMainForm::shortCutNudgeClick()
{
    TDrawingFramework *framework = canvasDrawingFramework();
    TDrawingAreaFrame *frame = currentProject ? activeDrawingAreaFrame() : nullptr;
    if (!frame)
        return;
    // Brings the project position under the mouse to the middle of the view, then lets the other
    // views follow.
    frame->centerDrawingArea(frame->getMouseProjectPos());
    framework->repositionViews(frame->getZoomCenter(), false);
}

// Changes one coordinate of the view's centre and keeps the other, so a jump to the left or right
// edge stays at the same height.
void TMainForm::moveToCanvasEdge(int32_t edge)
{
    TDrawingFramework *framework = canvasDrawingFramework();
    TDrawingAreaFrame *frame = currentProject ? activeDrawingAreaFrame() : nullptr;
    if (!frame)
        return;
    TFloatPoint center = frame->getZoomCenter();
    switch (edge) {
    case 0:
        center.Fx = 0;
        break;
    case 1:
        // Coordinates start at 0, so the last column is the width minus one: 319 on a canvas 320
        // wide. The bottom row is found in the same way.
        center.Fx = currentProject->getWidth(false) - 1;
        break;
    case 2:
        center.Fy = 0;
        break;
    default:
        center.Fy = currentProject->getHeight(false) - 1;
        break;
    }
    frame->centerDrawingArea(center);
    framework->repositionViews(frame->viewPortProject(), false);
}

void TMainForm::miShowZoomGridClick()
{
    TGridSettings *grids = currentProject ? currentProject->gridSettings() : nullptr;
    QAction *item = menuItem(QStringLiteral("miShowZoomGrid"));
    if (!grids || !item)
        return;
    grids->enabled = item->isChecked();
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
    // Switching the grids on shows nothing if none of them is enabled by itself, so the user is
    // told and taken to the settings.
    if (grids->enabled && grids->getEnabledGridCount() == 0) {
        messageDlg(keyText("STRING_CONST.general.warning.noDrawingGridEnabled"), mtInformation, {mbOK});
        miAdjustZoomgridClick();
    }
}

void TMainForm::miAdjustZoomgridClick()
{
    TProject *project = currentProject;
    if (!project)
        return;
    {
        // The inner block destroys the dialog before the project is looked at again.
        TDlgDrawingGridSettings dialog(this, project);
        dialog.exec();
    }
    // The dialog may have closed the project's window meanwhile.
    if (currentProject != project || !project->gridSettings())
        return;
    // The dialog edits the same settings as the menu item, so the item's tick is brought in line
    // with them.
    checkItem("miShowZoomGrid", project->gridSettings()->enabled);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
}

// The index counts from 0. Only the single grid entry is toggled here; the common switch behind
// miShowZoomGrid is not set by this method.
void TMainForm::toggleZoomGridEntry(int32_t index)
{
    TGridSettings *grids = currentProject ? currentProject->gridSettings() : nullptr;
    if (!grids)
        return;
    grids->toggleGridEntry(index);
    if (TDrawingFramework *framework = canvasDrawingFramework())
        framework->updateViews(vumAll);
}
