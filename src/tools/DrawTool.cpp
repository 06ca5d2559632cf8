/*
 * Carries a canvas operation from its first change to its undo record or its cancellation, for
 * tools that paint into the frame and for tools that paint into the pixel selection. Each step
 * asks modifiesPixelSelection which of the two is the target and branches to a frame or a
 * selection variant. FModifiedArea and the project's modification map are the state shared between
 * the steps: storing and reverting work from the area and then clear the map. Feedback during an
 * operation uses the same processing classes as the commit, but with recording switched off.
 * Stereo options, colour cycling and symmetry points are helpers around that path.
 */
#include "tools/DrawTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/SharedGlobalUIValues.h"
#include "core/Symmetry.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "history/ProcessedOperation.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "painting/PaintModeDrawHandler.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingSelectionUtils.h"

#include <memory>

TDrawTool::TDrawTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework) {}

TDrawTool::~TDrawTool() = default;

// --- virtual operations ----------------------------------------------------------------------------

TBitmapBrush *TDrawTool::getBrush()
{
    return nullptr;
}

TProjectLayer *TDrawTool::getTargetLayer()
{
    TProject *project = getActiveProject();
    return project ? project->getLayerStack().getActiveLayer() : nullptr;
}

// While this answers false, cycleDrawingColor returns early, so a tool without paint modes never
// has its brush colour advanced.
bool TDrawTool::usesPaintMode()
{
    return false;
}

// The answer must stay the same from preProcessCanvasChanges to the commit or cancel. If it
// changed midway, pixels painted into the frame would be stored as a selection change, or the
// selection backup would be restored in place of the frame planes.
bool TDrawTool::modifiesPixelSelection()
{
    return false;
}

bool TDrawTool::getRespectLayerLock()
{
    return FRespectLayerLock && !modifiesPixelSelection();
}

bool TDrawTool::canApplyOperation()
{
    if (!TCanvasTool::canApplyOperation())
        return false;
    const TProjectLayer *layer = getActiveProject()->getLayerStack().getActiveLayer();
    return modifiesPixelSelection() || (layer && layer->hasFrames());
}

// An empty mode set always gives false, and so does a project whose stereo drawing is switched on
// but which has no processor.
bool TDrawTool::isStereoDrawingEnabled(TStereoDrawModeSet modeOneOf)
{
    TProject *project = getActiveProject();
    if (!project || !project->isStereoDrawingEnabled())
        return false;
    const TStereoDrawProcessor *processor = project->stereoDrawProcessor();
    return processor && modeOneOf.contains(processor->settings().mode);
}

// --- operation bookkeeping -------------------------------------------------------------------------

void TDrawTool::preProcessCanvasChanges()
{
    TProject *project = getActiveProject();
    if (!project)
        return;
    // The floating selection is anchored before a selection is created or any pixel is painted, so
    // the new operation starts from a canvas that already contains it.
    if (TFloatingSelectionUtils::activeDefinition(*project))
        TFloatingSelectionUtils::fixate(*project, false, modifiesPixelSelection());
    if (modifiesPixelSelection())
        preProcessSelectionChanges();
    else
        preProcessFrameChanges();
}

void TDrawTool::preProcessFrameChanges() {}

void TDrawTool::preProcessSelectionChanges()
{
    // A selection newly created for a background action starts out filled; for other actions it
    // starts without that fill.
    ensureSelectionForDrawing(FActiveDrawAction == cdaBackground);
}

bool TDrawTool::storeChanges(bool closeCombinedOperation)
{
    TProject *project = getActiveProject();
    if (!project)
        return true;
    bool stored = true;
    if (!FModifiedArea.isEmpty())
        stored = modifiesPixelSelection() ? storePixelSelectionChanges() : storeFrameChanges();
    // The map is cleared even when nothing was modified or the record failed, so pixels noted for
    // this operation cannot leak into the next one. The combined operation is likewise closed
    // regardless of the result.
    project->clearModificationMap();
    if (closeCombinedOperation)
        project->operationHistory()->closeCombinedOperation();
    return stored;
}

TCanvasModificationProcessingOptions TDrawTool::effectiveFrameOptions(TCanvasModificationProcessingOptions options)
{
    // The tool makes its own stereo copies in smart-copy mode; a simple copy would double them.
    if (FSupportsSmartCopy && isStereoDrawingEnabled({tdmSmartCopy}))
        options.exclude(cmpoSimpleStereoDrawing);
    return options;
}

bool TDrawTool::storeFrameChanges()
{
    TProject *project = getActiveProject();
    if (!project || FModifiedArea.isEmpty())
        return true;
    // Only frames need the filtered options; storePixelSelectionChanges passes
    // FPostProcessingOptions on unchanged.
    const TCanvasModificationProcessingOptions options = effectiveFrameOptions(FPostProcessingOptions);
    TRectangle changedArea;
    bool stored = true;
    {
        // The second argument turns recording on, in contrast to processFrameArea. The inner block
        // ends the life of the processing object before listeners and the view are told about the
        // change.
        TFrameModificationProcessing processing(project, true, project->getLayerStack().getEditablePlanes());
        processing.setBrushUsed(getBrush());
        TProjectLayer *layer = getTargetLayer();
        // A missing target layer is passed on as an empty id, while the frame index still comes
        // from the project.
        changedArea = processing.processModification(layer ? layer->id() : QString(), project->getActiveFrameIndex(),
                                                     FModifiedArea, options);
        stored = !processing.recordFailed();
        if (processing.hasRecordedOperation())
            project->operationHistory()->append(processing.consumeRecordedOperation());
    }
    // A change taken back shows the frame as it was, wherever it had reached.
    if (!stored)
        changedArea = project->getSizeAsRectangle(false);
    dispatchAppEventIfRunning(TFrameModificationEvent::createForActiveFrame(project, changedArea));
    planViewUpdate(changedArea);
    return stored;
}

bool TDrawTool::storePixelSelectionChanges()
{
    TProject *project = getActiveProject();
    if (!project || !project->isPixelSelectionEnabled())
        return true;
    TRectangle changedArea;
    bool stored = true;
    {
        TPixelSelectionModificationProcessing processing(project, true);
        changedArea = processing.processModification(FModifiedArea, FPostProcessingOptions);
        stored = !processing.recordFailed();
        if (processing.hasRecordedOperation())
            project->operationHistory()->append(processing.consumeRecordedOperation());
    }
    // The backup takes over the changed area, so a later revertModifiedArea goes back to this
    // committed state and not to the one before it. It has to run while the selection is still
    // enabled, thus ahead of releaseEmptyPixelSelection.
    project->backupPixelSelection(changedArea);
    bool changed = false;
    if (TStencil *stencil = project->stencil(); stencil && stencil->isEnabled(true)) {
        stencil->clear();
        changed = true;
    }
    // Clearing the stencil and dropping an empty selection share one flag, so at most one event is
    // sent even when both happen.
    releaseEmptyPixelSelection(changed);
    if (changed)
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueCanvasOverlaysChanged,
                                                                          uePixelSelectionChanged}));
    if (IDrawingFramework *framework = drawingFramework())
        framework->includeForViewUpdate(vumOverlaysOnly, changedArea);
    return stored;
}

// Sets changed to true when the selection is switched off and otherwise leaves it alone, so a true
// value from the caller survives.
void TDrawTool::releaseEmptyPixelSelection(bool &changed)
{
    TProject *project = getActiveProject();
    if (!project || !project->isPixelSelectionEnabled() || !project->pixelSelection()->isEmpty())
        return;
    project->enablePixelSelection(false);
    changed = true;
}

void TDrawTool::revertAllModified()
{
    if (FModifiedArea.isEmpty())
        return;
    revertModifiedArea(FModifiedArea);
    // Emptying the area makes a second call do nothing, and a storeChanges that follows records
    // nothing.
    FModifiedArea = TRectangle::emptyRectangle();
}

void TDrawTool::revertModifiedArea(const TRectangle &area)
{
    TProject *project = getActiveProject();
    if (!project)
        return;
    // The map is cleared before the area is tested, so an empty area still discards the recorded
    // pixels.
    project->clearModificationMap();
    if (area.isEmpty())
        return;
    // The restore covers the affected area, not just the painted one, because post-processing can
    // change pixels outside the rectangle the tool painted.
    const TRectangle affected = getAffectedArea(area);
    if (modifiesPixelSelection())
        project->restorePixelSelectionFromBackup(affected);
    else
        project->restoreFramePlanes(affected);
    planViewUpdate(affected);
}

TRectangle TDrawTool::processModifiedArea(const TRectangle &area, TCanvasModificationProcessingOptions options)
{
    return modifiesPixelSelection() ? processSelectionArea(area, options) : processFrameArea(area, options);
}

TRectangle TDrawTool::processSelectionArea(const TRectangle &area, TCanvasModificationProcessingOptions options)
{
    TProject *project = getActiveProject();
    if (!project)
        return TRectangle::emptyRectangle();
    TPixelSelectionModificationProcessing processing(project, false);
    TRectangle processed = processing.processModification(area, options);
    // The answer is made larger than the processed area, so callers should use it for view updates
    // and not as the exact extent of the change.
    processed.increase(1);
    return processed;
}

TRectangle TDrawTool::processFrameArea(const TRectangle &area, TCanvasModificationProcessingOptions options)
{
    TProject *project = getActiveProject();
    if (!project)
        return TRectangle::emptyRectangle();
    TFrameModificationProcessing processing(project, false, project->getLayerStack().getEditablePlanes());
    TProjectLayer *layer = getTargetLayer();
    return processing.processModification(layer ? layer->id() : QString(), project->getActiveFrameIndex(), area,
                                          effectiveFrameOptions(options));
}

// --- selection drawing ------------------------------------------------------------------------------

void TDrawTool::ensureSelectionForDrawing(bool fillIfEmpty)
{
    TProject *project = getActiveProject();
    if (!project || !modifiesPixelSelection())
        return;
    // The display is requested even if a selection already exists; only the creation below is
    // skipped in that case.
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueEnablePixelSelectionDisplay}));
    if (project->isPixelSelectionEnabled())
        return;
    TPixelSelectionUtil::ensurePixelSelection(*project, fillIfEmpty);
    // A filled selection changes the overlay across the whole canvas, not just where the tool will
    // paint.
    if (fillIfEmpty)
        planViewUpdate(project->getSizeAsRectangle(false));
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueCanvasOverlaysChanged,
                                                                      uePixelSelectionChanged}));
}

void TDrawTool::disableEmptyPixelSelection()
{
    if (!modifiesPixelSelection())
        return;
    bool changed = false;
    releaseEmptyPixelSelection(changed);
    if (changed)
        postAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged}));
}

// --- colours, symmetry, views ------------------------------------------------------------------------

void TDrawTool::cycleDrawingColor(bool onlyForegroundAction)
{
    IDrawingFramework *framework = drawingFramework();
    if (!framework || framework->paintMode() != PMCycle || !usesPaintMode())
        return;
    // Tools whose active action is already cleared when they cycle must pass false here and check
    // the button themselves, as TAbstractFilledPolygonTool does.
    if (onlyForegroundAction && FActiveDrawAction != cdaForeground)
        return;
    TProject *project = getActiveProject();
    TBitmapBrush *brush = framework->brush();
    TGradientCollection *gradients = project ? project->getGradients() : nullptr;
    TGradient *gradient = gradients ? gradients->selectedGradient() : nullptr;
    if (!brush || !gradient)
        return;
    // Slots without a palette index are passed over: the brush never takes a colour the
    // gradient does not hold.
    const int32_t next = cycleGradientPaletteIndex(*gradient, true, true);
    // A negative result means there is no index to use, so the brush keeps its colour and no event
    // is sent. A result of 5 makes 5 the brush's drawing colour and leaves its transparent colour
    // as it was.
    if (next < 0)
        return;
    brush->setColors(static_cast<uint8_t>(next), brush->transparentColor());
    if (sharedGlobalUIValues)
        sharedGlobalUIValues->setForegroundDrawingColor(brush->color());
    dispatchAppEventIfRunning(std::make_unique<TDrawingColorChangedEvent>());
}

std::unique_ptr<TSymmetry> TDrawTool::createSymmetryAt(TFloatPoint referencePoint)
{
    TProject *project = getActiveProject();
    if (!project || !project->symmetry())
        return nullptr;
    // The points are calculated on a copy, so the project's own symmetry keeps its state. Null is
    // also returned when the project has no symmetry object.
    auto symmetry = std::make_unique<TSymmetry>();
    symmetry->assign(*project->symmetry());
    symmetry->calculatePoints(referencePoint, 0, 0);
    return symmetry;
}

void TDrawTool::planViewUpdate(const TRectangle &area)
{
    // Drawing into the selection leaves the frame's pixels alone, so refreshing the overlays is
    // enough.
    if (IDrawingFramework *framework = drawingFramework())
        framework->includeForViewUpdate(modifiesPixelSelection() ? vumOverlaysOnly : vumAll, area);
}
