/*
 * Supplies the common behaviour of canvas tools: it turns cursor calls into the hooks doStartDraw,
 * doMove and doEndDraw, and offers helpers for views, overlays and affected areas. Start, move and
 * end calls pass through dispatchCursorAction, which notes the position and runs the cursor action
 * processors; the default one checks canApplyOperation, keeps the draw actions and calls the
 * hooks. The active draw action ends with the release, while the initial one stays until something
 * such as reset clears it, which lets an operation span several presses. An empty previous
 * position means there is no move to repeat.
 */
#include "tools/CanvasTool.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "image/ProjectOverlays.h"
#include "painting/DrawingFramework.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "render/BrushOverlay.h"
#include "tilemap/TileMapEngine.h"

#include <memory>

namespace {

TBrushOverlay *brushOverlayOf(TProject *project)
{
    // Null also comes back when the overlay found has another type, so callers must test the
    // result.
    if (!project || !project->getLayerStack().overlays())
        return nullptr;
    return dynamic_cast<TBrushOverlay *>(project->getLayerStack().overlays()->find(QStringLiteral("brushPreview")));
}

} // namespace

TCanvasTool::TCanvasTool(IDrawingFramework *drawingFramework) : FDrawingFramework(drawingFramework) {}

TCanvasTool::~TCanvasTool() = default;

IDrawingFramework *TCanvasTool::drawingFramework() const
{
    // The shared framework is looked up at each call when the tool was given none. The result can
    // still be null, which is why the helpers below test it.
    return FDrawingFramework ? FDrawingFramework : getDrawingFramework();
}

// --- virtual operations --------------------------------------------------------------------------

bool TCanvasTool::getAllowsTemporaryPipette()
{
    // Tests the initial action, not the active one: between two presses of a multi-step operation
    // the active action is already cdaNone, yet the pipette must stay off until the operation is
    // over. The layer mover follows the same rule.
    return FAllowsTemporaryPipette && FInitialDrawAction == cdaNone;
}

bool TCanvasTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && FInitialDrawAction == cdaNone;
}

bool TCanvasTool::getRespectLayerLock()
{
    return FRespectLayerLock;
}

bool TCanvasTool::getAutoScroll()
{
    // A semi-transparent canvas shows what lies behind the window; scrolling it under the cursor
    // would move the picture away from what the user traces.
    return FAutoScroll && preferences.allowCanvasAutoScrolling && !appPresets.semiTransparentCanvas;
}

void TCanvasTool::doStartDraw(TFloatPoint) {}

void TCanvasTool::doMove(TFloatPoint) {}

void TCanvasTool::doEndDraw(TFloatPoint) {}

void TCanvasTool::reset()
{
    // Clearing the initial action makes the next press count as the start of a new operation. With
    // the previous position empty, refreshOperation does nothing until prepare or a move supplies
    // one.
    FModifiedArea = TRectangle::emptyRectangle();
    FStrokeStartPosition = TFloatPoint::asEmpty();
    FStrokeEndPosition = TFloatPoint::asEmpty();
    FActiveDrawAction = cdaNone;
    FInitialDrawAction = cdaNone;
    FPreviousPosition = TFloatPoint::asEmpty();
    FCurrentPosition = TFloatPoint::asEmpty();
}

bool TCanvasTool::prepare()
{
    IDrawingFramework *framework = drawingFramework();
    IDrawingArea *area = framework ? framework->activeDrawingArea() : nullptr;
    // Starting from the real mouse position lets refreshOperation work before the first move.
    // Without a drawing area both positions stay empty.
    const TFloatPoint mousePosition = area ? area->getMouseProjectPos() : TFloatPoint::asEmpty();
    FCurrentPosition = mousePosition;
    FPreviousPosition = mousePosition;
    return true;
}

TCursor TCanvasTool::getCursor()
{
    return canApplyOperation() ? crDefault : crNo;
}

bool TCanvasTool::processKeyToggle(uint16_t, TShiftState, bool)
{
    return false;
}

void TCanvasTool::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    dispatchCursorAction(caStartDraw, drawAction, projectPos);
}

void TCanvasTool::cursorEndDraw(TFloatPoint projectPos)
{
    FCurrentPosition = projectPos;
    // The release has no button of its own; it reports the action that was active up to now,
    // copied before the processor clears it.
    dispatchCursorAction(caEndDraw, FActiveDrawAction, projectPos);
}

void TCanvasTool::cursorMove(TFloatPoint projectPos)
{
    FCurrentPosition = projectPos;
    // Processors receive projectPos by reference and may alter it. The copy keeps the place where
    // the cursor really arrived, so a later refreshOperation starts from that and not from an
    // already adjusted point. During the dispatch FPreviousPosition still holds the place before
    // this move.
    const TFloatPoint arrived = projectPos;
    dispatchCursorAction(caMove, FActiveDrawAction, projectPos);
    FPreviousPosition = arrived;
}

void TCanvasTool::cursorEnter(TFloatPoint) {}

void TCanvasTool::cursorLeave()
{
    // From here on refreshOperation has nothing to repeat until the cursor moves over the canvas
    // again.
    FPreviousPosition = TFloatPoint::asEmpty();
    // An event without a position clears the position display.
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::make_unique<TCursorPositionInfoEvent>());
}

bool TCanvasTool::canApplyOperation()
{
    TProject *project = getActiveProject();
    if (!project)
        return false;
    const TProjectLayer *layer = project->getLayerStack().getActiveLayer();
    if (!layer)
        return false;
    // Asks the virtual getter and not the field, so a tool that overrides it decides for itself
    // whether a locked layer stops it.
    if (getRespectLayerLock() && layer->isEffectivelyLocked())
        return false;
    if (FRespectLayerVisibility && !layer->isEffectivelyVisible())
        return false;
    if (FRequiresLayerWithFrames && !layer->hasFrames())
        return false;
    return true;
}

void TCanvasTool::refreshOperation()
{
    // Repeats the last move at the same place, for when something other than the cursor has
    // changed. The previous position is emptied first, so that hooks do not see a move of zero
    // length from the same point; cursorMove then fills it in again.
    if (FPreviousPosition.isEmpty())
        return;
    const TFloatPoint position = FPreviousPosition;
    FPreviousPosition = TFloatPoint::asEmpty();
    cursorMove(position);
}

bool TCanvasTool::isShortCutUsed(TShortCut)
{
    return false;
}

bool TCanvasTool::mustBeFinishedFirst()
{
    return false;
}

// --- helpers ---------------------------------------------------------------------------------------

void TCanvasTool::dispatchCursorAction(TCursorAction cursorAction, TCursorDrawAction drawAction,
                                       TFloatPoint &projectPos)
{
    // Stored before the processors run, so they and the hooks can already read the new position.
    // The call below needs its leading colons, as the plain name would find this member instead of
    // the free function.
    FCurrentPosition = projectPos;
    ::dispatchCursorAction(FCursorActionProcessors, cursorAction, drawAction, projectPos);
}

TProject *TCanvasTool::getActiveProject() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->getProject() : nullptr;
}

TCursorDrawAction TCanvasTool::cursorButtonToDrawingAction(TExtendedMouseButton button)
{
    switch (button) {
    case embLeft:
        return cdaForeground;
    case embRight:
        return cdaBackground;
    default:
        // Other buttons yield cdaNone, which the default processor ignores on a press.
        return cdaNone;
    }
}

TRectangle TCanvasTool::getAffectedArea(const TRectangle &area) const
{
    // The cases are tried in order and only the first that applies counts. Pattern drawing comes
    // first because its answer is the whole project, which already covers what the tile or stereo
    // case could add within it. An empty area is returned at once, so nothing grows out of
    // nothing.
    if (area.isEmpty())
        return area;
    TProject *project = getActiveProject();
    if (!project)
        return area;
    if (project->isPatternDrawingEnabled())
        return project->getSizeAsRectangle(false);
    IDrawingFramework *framework = drawingFramework();
    if (framework && framework->isTileModificationToolInUse() && project->tileMapEngine())
        return project->tileMapEngine()->getPropagatedArea(area);
    if (project->isStereoDrawingEnabled() && project->stereoDrawProcessor())
        return project->stereoDrawProcessor()->recalculateRequiredSize(area);
    return area;
}

void TCanvasTool::showBrushPreview(TFloatPoint handlePosition)
{
    TBrushOverlay *overlay = brushOverlayOf(getActiveProject());
    if (!overlay)
        return;
    overlay->setVisible(true);
    overlay->setHandlePosition(handlePosition);
}

void TCanvasTool::hideBrushPreview()
{
    if (TBrushOverlay *overlay = brushOverlayOf(getActiveProject()))
        overlay->setVisible(false);
}

void TCanvasTool::refreshCursor()
{
    IDrawingFramework *framework = drawingFramework();
    if (!framework)
        return;
    // The refresh comes first, so that view updates it leaves pending are handled by the call
    // after it.
    framework->cursorRefresh(false);
    framework->processPendingViewUpdates();
}

bool TCanvasTool::isDrawActionActive() const
{
    return FActiveDrawAction == cdaForeground || FActiveDrawAction == cdaBackground;
}

void TCanvasTool::captureCanvasCursor()
{
    if (IDrawingArea *area = getActiveDrawingArea())
        area->captureCursor();
}

void TCanvasTool::releaseCanvasCursor()
{
    if (IDrawingArea *area = getActiveDrawingArea())
        area->releaseCursorCapture();
}

void TCanvasTool::ensureAreaVisible(const TRectangle &area)
{
    if (IDrawingFramework *framework = drawingFramework())
        framework->repositionViews(area, false);
}

void TCanvasTool::ensurePositionVisible(TFloatPoint projectPosition)
{
    if (IDrawingFramework *framework = drawingFramework())
        framework->repositionViews(projectPosition, false);
}

IDrawingArea *TCanvasTool::getActiveDrawingArea() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->activeDrawingArea() : nullptr;
}

// --- TDefaultToolCursorActionProcessor -------------------------------------------------------------

TDefaultToolCursorActionProcessor::TDefaultToolCursorActionProcessor(TCanvasTool *tool) : FTool(tool) {}

void TDefaultToolCursorActionProcessor::process(TCursorAction cursorAction, TCursorDrawAction drawAction,
                                                TFloatPoint &projectPos)
{
    // Guards every action, not just presses. When the tool cannot work, no hook runs and both draw
    // actions keep their values.
    if (!FTool->canApplyOperation())
        return;
    switch (cursorAction) {
    case caMove:
        FTool->doMove(projectPos);
        break;
    case caStartDraw:
        if (drawAction == cdaNone)
            return;
        if (FTool->initialDrawAction() != cdaNone && FTool->initialDrawAction() != drawAction) {
            // A tool that carries on through the other button (the polygon entries close on its
            // release) is told of its press; the others ignore it and cancel on its release.
            if (!FTool->stopOnOtherMouseButton()) {
                // Only the active action changes; the initial one still names the button that
                // began the operation.
                FTool->setActiveDrawAction(drawAction);
                FTool->doStartDraw(projectPos);
            }
            return;
        }
        // A further press of the same button also arrives here while an operation is open, so
        // doStartDraw may be called several times before a reset.
        FTool->setInitialDrawAction(drawAction);
        FTool->setActiveDrawAction(drawAction);
        FTool->doStartDraw(projectPos);
        break;
    case caEndDraw:
        // After a reset in the middle of a press both actions are cdaNone, so the release reaches
        // neither stop nor doEndDraw.
        if (drawAction != FTool->initialDrawAction() && FTool->stopOnOtherMouseButton())
            FTool->stop(false);
        else if (FTool->initialDrawAction() != cdaNone)
            FTool->doEndDraw(projectPos);
        // Cleared after the hook, which can therefore still ask which button was active. The
        // initial action is deliberately left alone here.
        FTool->setActiveDrawAction(cdaNone);
        break;
    case caAny:
        break;
    }
}

bool TCanvasTool::processCancelFinishKeys(uint16_t key, TShiftState extraKeys, bool down)
{
    // Keys act on their release; the press is reported as not handled.
    if (down)
        return false;
    // Cancel is tested before finish, so it wins if both shortcuts are set to the same key.
    if (matchesNamedShortCut(QStringLiteral("shortCutCancelOperation"), key, extraKeys)) {
        stop(false);
        return true;
    }
    if (matchesNamedShortCut(QStringLiteral("shortCutFinishOperation"), key, extraKeys)) {
        finish();
        return true;
    }
    return false;
}

void TCanvasTool::renderPendingViewUpdates(IDrawingFramework *framework)
{
    if (framework != nullptr)
        framework->processPendingViewUpdates();
}

void TCanvasTool::dispatchNow(TAppEvent &&event)
{
    // A named rvalue reference counts as an lvalue, so the queue gets a plain reference and the
    // event still belongs to the caller, unlike in cursorLeave, which hands over a unique_ptr.
    // Without a queue the event is dropped.
    if (isAppEventQueueInitialized())
        appEventQueue().process(event);
}
