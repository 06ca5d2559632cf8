/*
 * Implements two click tools that preview their target while the cursor moves and act when the
 * button is released. Both route doStartDraw and doMove to a preview method that moves a canvas
 * overlay, and doEndDraw to finish, which first checks that a draw action began. One tool rounds
 * the position, stores it as the symmetry centre and switches symmetry on; the other looks up a
 * layer at the pixel and changes the active layer and the selection. Success returns control to
 * the previous tool, unless Shift is held in the layer tool. stop and cursorLeave hide the preview
 * without applying anything.
 */
#include "tools/SymmetryCenterTools.h"

#include "canvas/CanvasElements.h"
#include "canvas/PixelLineOverlays.h"
#include "canvas/RulerOverlays.h"
#include "core/AppEvents.h"
#include "core/MathUtils.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/LayerUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolManager.h"

#include <memory>

namespace {

// Both constructors use this, so the two tools handle cursor actions with the same processors in
// the same order. The list owns the processors.
void addPositionOnlyProcessors(TCanvasTool *tool, TCursorActionProcessorList &processors)
{
    processors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    processors.push_back(std::make_unique<TCanvasToolStartProcessor>(tool));
    processors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(tool));
}

void gotoPreviousTool()
{
    // Without a tool manager nothing is switched.
    if (TToolManager *manager = toolManager())
        manager->gotoPreviousTool();
}

// The project's centre preview; null without a project, a stack or the element.
TRulerCrossLineCanvasOverlay *symmetryPositionSelection(TProject *project)
{
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    if (!stack)
        return nullptr;
    // The dynamic_cast also gives null when the element under this id has another type, so callers
    // need just one null test.
    return dynamic_cast<TRulerCrossLineCanvasOverlay *>(stack->findElement(symmetryPositionSelectionElementId));
}

} // namespace

// --- TSymmetryCenterDefinitionTool -------------------------------------------------------------------

TSymmetryCenterDefinitionTool::TSymmetryCenterDefinitionTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework)
{
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    addPositionOnlyProcessors(this, FCursorActionProcessors);
}

TSymmetryCenterDefinitionTool::~TSymmetryCenterDefinitionTool() = default;

// An empty position is returned as it is, because rounding could turn the marker for no position
// into an ordinary point. Otherwise (10.3, 7.9) becomes (10.5, 8.0), which is a half pixel on one
// axis and a whole one on the other.
TFloatPoint TSymmetryCenterDefinitionTool::centerCandidate(TFloatPoint position)
{
    if (position.isEmpty())
        return position;
    return TFloatPoint{roundToHalf(position.Fx), roundToHalf(position.Fy)};
}

// The preview uses the same rounding as setCenter, so the cross line stands where a release at
// this position would put the centre.
void TSymmetryCenterDefinitionTool::showCenterCandidate(TFloatPoint position)
{
    const TFloatPoint candidate = centerCandidate(position);
    dispatchNow(TCursorPositionInfoEvent(candidate, true));
    showCrossLine(candidate);
    renderPendingViewUpdates(drawingFramework());
}

void TSymmetryCenterDefinitionTool::doStartDraw(TFloatPoint projectPos)
{
    showCenterCandidate(projectPos);
}

void TSymmetryCenterDefinitionTool::doMove(TFloatPoint projectPos)
{
    showCenterCandidate(projectPos);
}

void TSymmetryCenterDefinitionTool::doEndDraw(TFloatPoint)
{
    finish();
}

// Stores nothing: the centre is written directly in setCenter, which finish calls.
void TSymmetryCenterDefinitionTool::postProcessAndStoreChanges()
{
    reset();
}

void TSymmetryCenterDefinitionTool::reset()
{
    TCanvasTool::reset();
}

bool TSymmetryCenterDefinitionTool::prepare()
{
    // The base result is kept across the reset, so a failed preparation is still reported while
    // the tool starts from a cleared state.
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

void TSymmetryCenterDefinitionTool::setCenter(TFloatPoint position)
{
    TProject *project = getActiveProject();
    TSymmetry *symmetry = project ? project->symmetry() : nullptr;
    const TFloatPoint center = centerCandidate(position);
    // Without a symmetry or a position the click is dropped, and the tool stays active because the
    // switch further down is not reached.
    if (!symmetry || center.isEmpty()) {
        reset();
        return;
    }
    symmetry->setCenter(center);
    dispatchNow(TProjectEvent(TProjectEventElementsSet{peSymmetryCenterPicked}, project));
    hideCrossLine();
    reset();
    renderPendingViewUpdates(drawingFramework());
    // The steps after this run once the switch has been requested, so they use the symmetry
    // pointer fetched at the top and do not ask for the active project again.
    gotoPreviousTool();
    // Only a symmetry that was off is changed and announced; moving the centre of one already on
    // sends no settings event.
    if (!symmetry->enabled()) {
        symmetry->setEnabled(true);
        dispatchNow(TUiUpdateEvent(this, TUiUpdateElementsSet{ueSymmetrySettings}));
    }
}

void TSymmetryCenterDefinitionTool::finish()
{
    // finish can be called with no button action begun, and must not place a centre at whatever
    // position was last seen.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    setCenter(FCurrentPosition);
}

// Needs no restore step, unlike a tool that changes data during the stroke: the centre is not
// written before setCenter runs.
void TSymmetryCenterDefinitionTool::stop(bool)
{
    reset();
    if (getActiveProject()) {
        hideCrossLine();
        renderPendingViewUpdates(drawingFramework());
    }
}

TToolIdentifier TSymmetryCenterDefinitionTool::getId()
{
    return tlSetSymmetryCenter;
}

QString TSymmetryCenterDefinitionTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.symmetryCenterDefinition.usage.hint"));
}

TCursor TSymmetryCenterDefinitionTool::getCursor()
{
    // A cursor chosen by the base class wins; the tool's own cursor only replaces crDefault.
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : symmetryCenterCursor;
}

bool TSymmetryCenterDefinitionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

void TSymmetryCenterDefinitionTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    hideCrossLine();
    renderPendingViewUpdates(drawingFramework());
}

void TSymmetryCenterDefinitionTool::showCrossLine(TFloatPoint position)
{
    if (TRulerCrossLineCanvasOverlay *overlay = symmetryPositionSelection(getActiveProject()))
        overlay->showCrossLine(position);
}

void TSymmetryCenterDefinitionTool::hideCrossLine()
{
    if (TRulerCrossLineCanvasOverlay *overlay = symmetryPositionSelection(getActiveProject()))
        overlay->hide();
}

// --- TPickLayerTool -----------------------------------------------------------------------------------

TPickLayerTool::TPickLayerTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework)
{
    addPositionOnlyProcessors(this, FCursorActionProcessors);
}

TPickLayerTool::~TPickLayerTool() = default;

// With A and B selected, a plain click on B keeps both and makes B active, while a plain click on
// C leaves only C selected. A toggling click on B deselects B, yet B is still the layer handed to
// setActiveLayer.
TProjectLayer *TPickLayerTool::pickLayerAt(TProject &project, TPoint pixel, bool toggleSelection)
{
    TProjectLayerStack &stack = project.getLayerStack();
    TProjectLayer *layer = stack.getFirstNonTransparentLayer(project.getActiveFrameIndex(), pixel.x, pixel.y, nullptr);
    if (!layer)
        return nullptr;
    if (toggleSelection) {
        layer->setIsSelected(!layer->isSelected());
        stack.setActiveLayer(layer, false);
    } else {
        stack.setActiveLayer(layer, !layer->isSelected());
    }
    TLayerListUtils::openParentGroups(layer);
    // Has to follow the changes to the layers' selected flags, since the stack reads them back
    // from there; the event comes last so that the layer list sees the final state.
    stack.readSelectionStatesFromLayers();
    dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueLayers}));
    return layer;
}

// An empty position still goes to the position display, but leaves the marker where it was.
void TPickLayerTool::showPixel(TFloatPoint position)
{
    dispatchNow(TCursorPositionInfoEvent(position, false));
    if (!position.isEmpty())
        showDot(position.intPoint(false));
    renderPendingViewUpdates(drawingFramework());
}

void TPickLayerTool::doStartDraw(TFloatPoint projectPos)
{
    showPixel(projectPos);
}

void TPickLayerTool::doMove(TFloatPoint projectPos)
{
    // Both positions must be real before they are compared as pixels, so a move to or from an
    // empty position still reaches showPixel.
    if (!projectPos.isEmpty() && !FPreviousPosition.isEmpty() &&
        projectPos.intPoint(false) == FPreviousPosition.intPoint(false))
        return;
    showPixel(projectPos);
}

void TPickLayerTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TPickLayerTool::postProcessAndStoreChanges()
{
    reset();
}

void TPickLayerTool::reset()
{
    TCanvasTool::reset();
}

bool TPickLayerTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

void TPickLayerTool::finish()
{
    TProject *project = getActiveProject();
    if (FInitialDrawAction == cdaNone || !project || FCurrentPosition.isEmpty()) {
        reset();
        return;
    }
    FStrokeEndPosition = FCurrentPosition;
    // Shift is read once, at the release, so the selection change and the decision to stay in the
    // tool cannot disagree.
    const bool toggle = TInputUtils::isShiftDown();
    // A click where every layer is transparent returns null, so the tool stays active and the user
    // can click again.
    if (pickLayerAt(*project, FCurrentPosition.intPoint(false), toggle) && !toggle)
        gotoPreviousTool();
    reset();
    renderPendingViewUpdates(drawingFramework());
}

// The marker is hidden whether or not a stroke is running, because showPixel may have left it on
// the canvas. No layer has to be restored, as pickLayerAt runs only from finish.
void TPickLayerTool::stop(bool)
{
    reset();
    hideDot();
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TPickLayerTool::getId()
{
    return tlPickLayer;
}

QString TPickLayerTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.pickLayer.usage.hint"));
}

TCursor TPickLayerTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : pickLayerCursor;
}

bool TPickLayerTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

void TPickLayerTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    hideDot();
    renderPendingViewUpdates(drawingFramework());
}

void TPickLayerTool::showDot(TPoint pixel)
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(getActiveProject()))
        marker->showDot(pixel);
}

void TPickLayerTool::hideDot()
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(getActiveProject()))
        marker->hideDot();
}
