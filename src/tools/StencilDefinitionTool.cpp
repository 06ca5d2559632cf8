/*
 * Turns a mouse stroke over the canvas into changes to the project's stencil and rebuilds the
 * pixel selection from it. doStartDraw copies the stencil into FInitialStencil and enables the
 * selection if needed; it and doMove then go through applyStencilAt, which looks up the colour
 * index under the cursor and sets or clears it. The release calls finish, which stores one undo
 * step, while stop copies FInitialStencil back. The snapshot must therefore be taken before the
 * stroke's first change.
 */
#include "tools/StencilDefinitionTool.h"

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/CursorMovementProcessors.h"

namespace {

// The static lives inside the function so that it exists at its first use, even if a hook is set
// during static initialisation; the returned reference lets the setter and the caller share one
// object.
TEnsureStencilTabHook &ensureStencilTabHook()
{
    static TEnsureStencilTabHook hook;
    return hook;
}

} // namespace

void setEnsureStencilTabHook(TEnsureStencilTabHook hook)
{
    ensureStencilTabHook() = std::move(hook);
}

// FInitialStencil is allocated once here and later only assigned to, so initialStencil can
// dereference it even before the first stroke.
TStencilDefinitionTool::TStencilDefinitionTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework), FInitialStencil(std::make_unique<TStencil>())
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = false;
    FSupportsDoubleClick = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

// Defined here because the header only declares TStencil, and the unique_ptr needs the complete
// type to delete it.
TStencilDefinitionTool::~TStencilDefinitionTool() = default;

void TStencilDefinitionTool::ensureStencilTab()
{
    // Calling an empty std::function throws, so a hook that was not set or was removed is skipped.
    if (const TEnsureStencilTabHook &hook = ensureStencilTabHook())
        hook();
}

// Setting 1 passes the active layer to the search and setting 2 passes null. With another setting,
// a point outside the project or no hit, the stack's active layer is the answer.
TProjectLayer *TStencilDefinitionTool::getStencilSourceLayer(TPoint point)
{
    TProject *project = getActiveProject();
    if (!project)
        return nullptr;
    const TProjectLayerStack &stack = project->getLayerStack();
    TProjectLayer *layer = nullptr;
    if (project->getSizeAsRectangle(false).isInArea(point)) {
        if (pipette.layerSelection == 1)
            layer = stack.getFirstNonTransparentLayer(project->getActiveFrameIndex(), point.x, point.y,
                                                      stack.getActiveLayer());
        else if (pipette.layerSelection == 2)
            layer = stack.getFirstNonTransparentLayer(project->getActiveFrameIndex(), point.x, point.y, nullptr);
    }
    return layer ? layer : stack.getActiveLayer();
}

// The result -1 stands for no colour, because applyStencilAt accepts 0 as a colour index.
int32_t TStencilDefinitionTool::getStencilColorAt(TPoint point)
{
    TProject *project = getActiveProject();
    if (!project || !project->getSizeAsRectangle(false).isInArea(point))
        return -1;
    TProjectLayer *layer = getStencilSourceLayer(point);
    if (!layer || !layer->hasFrames())
        return -1;
    const TFrame *frame =
        layer->framePlanes()->getFrame(project->getLayerStack().getMainEditPlane(), project->getActiveFrameIndex());
    return frame ? frame->getPixel(point.x, point.y) : -1;
}

void TStencilDefinitionTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    TStencil *stencil = project ? project->stencil() : nullptr;
    if (!stencil)
        return;
    // Taken before the invert below, so that undo and stop take back that inversion too.
    FInitialStencil->assign(*stencil);
    if (!project->isPixelSelectionEnabled()) {
        project->enablePixelSelection(true);
        // stop restores the selection from this backup, so it has to be made before the stroke
        // changes the map.
        project->backupPixelSelection();
        // Right-clicking into an empty stencil frees colours from an all-protected one.
        if (FActiveDrawAction == cdaBackground && stencil->isEmpty())
            stencil->invert();
        dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged}));
    }
    ensureStencilTab();
    applyStencilAt(projectPos);
}

void TStencilDefinitionTool::doMove(TFloatPoint projectPos)
{
    // Positions within one pixel lead to the same colour index, so a repeat is dropped before the
    // mask is rebuilt; an empty previous position lets the move through.
    if (!FPreviousPosition.isEmpty() && projectPos.intPoint(false) == FPreviousPosition.intPoint(false))
        return;
    applyStencilAt(projectPos);
}

void TStencilDefinitionTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TStencilDefinitionTool::applyStencilAt(TFloatPoint position)
{
    dispatchNow(TCursorPositionInfoEvent(position, false));
    TProject *project = getActiveProject();
    TStencil *stencil = project ? project->stencil() : nullptr;
    if (!stencil || !project->isPixelSelectionEnabled() || FActiveDrawAction == cdaNone)
        return;
    const int32_t index = getStencilColorAt(position.intPoint(false));
    // The test has to come before the casts below: -1 as uint8_t would become 255 and change that
    // entry.
    if (index < 0)
        return;
    if (FActiveDrawAction == cdaForeground)
        stencil->setStencil(uint8_t(index));
    else
        stencil->clearStencil(uint8_t(index));
    // The mask is worked out again from the selected frame plane, not just at the cursor, so one
    // click on a colour can change the selection all over the frame.
    TBooleanMap *selectionMap = project->pixelSelection()->map();
    const TFrame *frame = project->getSelectedFramePlane();
    if (selectionMap && frame)
        stencil->applyToMask(*selectionMap, *frame);
    ensureStencilTab();
    dispatchNow(TUiUpdateEvent(
        TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
}

// Empty because finish builds and appends the undo record itself.
void TStencilDefinitionTool::postProcessAndStoreChanges() {}

void TStencilDefinitionTool::finish()
{
    TProject *project = getActiveProject();
    if (FInitialDrawAction == cdaNone || !project) {
        reset();
        return;
    }
    auto operation = std::make_unique<TPixelSelectionOperation>(project->operationHistory(), QString());
    if (!operation->storeModification(true)) {
        // Reported; a change that cannot be undone does not stay.
        stop(false);
        return;
    }
    // The record took the stencil as it is now; undo must bring back the one before the stroke.
    operation->undoStencil()->assign(*FInitialStencil);
    project->operationHistory()->append(std::move(operation));
    // doStartDraw makes a backup only when the selection was off, so without this one, cancelling
    // the next stroke would also lose this stroke's selection.
    project->backupPixelSelection();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

void TStencilDefinitionTool::stop(bool)
{
    TProject *project = getActiveProject();
    // Outside a stroke FInitialStencil may still hold the state before an earlier one, and copying
    // it back then would undo finished work.
    if (FInitialDrawAction != cdaNone && project) {
        if (TStencil *stencil = project->stencil())
            stencil->assign(*FInitialStencil);
        project->restorePixelSelectionFromBackup(project->getSizeAsRectangle(false));
        renderPendingViewUpdates(drawingFramework());
        dispatchNow(TUiUpdateEvent(
            TUiUpdateElementsSet{ueCanvasOverlaysChanged, uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
    }
    reset();
}

void TStencilDefinitionTool::reset()
{
    TCanvasTool::reset();
}

bool TStencilDefinitionTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

TToolIdentifier TStencilDefinitionTool::getId()
{
    return tlStencilDefinition;
}

QString TStencilDefinitionTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.stencilDefinition.usage.hint"));
}

TCursor TStencilDefinitionTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : stencilDefinitionCursor;
}

bool TStencilDefinitionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}
