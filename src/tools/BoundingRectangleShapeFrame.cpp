/*
 * Runs the two phases of a shape drawn by dragging a rectangle. At first the geometry comes from
 * FDefinition; after enterExtendedMode it comes from the four-point handler's transformation, and
 * FExtended decides which one each getter asks. Handler callbacks and application events are
 * passed on to the owner, which repaints its preview, while finished frame edits go into the
 * project's operation history. reset ends either phase and takes those edits out of the history
 * again.
 */
#include "tools/BoundingRectangleShapeFrame.h"

#include <cmath>

#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tools/BoundingRectangleDefinition.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ToolEvents.h"

namespace {

// Binds the project's view-bound canvas elements (the handler's) to the active view; with no view
// active they keep their binding until the cursor enters one.
void bindToActiveView(TProject *project, IDrawingArea *area)
{
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    if (stack && area && area->canvasViewInformation())
        stack->bindElements(area->canvasViewInformation());
}

constexpr uint16_t vkShift = 16;
constexpr uint16_t vkControl = 17;

// A frame's edge distance counts the pixels between the corner centres: one more pixel wide.
int32_t roundedFrameLength(double edgeDistance)
{
    // Corner centres 9 apart span 10 pixels. The tiny addend lifts values that floating-point
    // error left just under a half: 8.4999999 + 1 would round to 9, but with it rounds to 10.
    return int32_t(std::lround(edgeDistance + 1 + 1e-6));
}

// Passes the event to the queue's process within this call; without an initialized queue the event
// is dropped.
void dispatchNow(TAppEvent &&event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(event);
}

} // namespace

// Keeps the extended mode's preview in step with the settings, the active frame and layer, and
// with undo and redo of the frame edits; refuses an undo beyond the start of the mode.
class TBoundingRectangleShapeFrame::TLocalAppEventHandler : public TAppEventHandler {
public:
    explicit TLocalAppEventHandler(TBoundingRectangleShapeFrame *frame) : FFrame(frame) {}

    // Has to accept everything processAppEvent acts on: an event type handled there but not listed
    // here would never arrive. Events are picked by type alone; whether the tool is active and
    // extended is checked later.
    bool canProcess(TAppEvent &event) override
    {
        if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
            const TUiUpdateElementsSet elements = ui->elements();
            for (TUiUpdateElements element : {ueBeforePaintModeSettingUpdate, uePaintModeSettingUpdate,
                                              ueDrawingTransparencyUpdate, FFrame->FToolSettings, ueSymmetrySettings,
                                              ueSnapGridSettings})
                if (elements.contains(element))
                    return true;
            return false;
        }
        // A frame that does not follow the brush lets brush events fall through to the final test,
        // which does not name them.
        if (FFrame->FFollowsBrush &&
            (dynamic_cast<TBrushModificationEvent *>(&event) || dynamic_cast<TBrushRedefinitionEvent *>(&event)))
            return true;
        return dynamic_cast<TDrawingColorChangedEvent *>(&event) || dynamic_cast<TOperationHistoryEvent *>(&event) ||
               dynamic_cast<TTransformationOperationTriggered *>(&event) || dynamic_cast<TProjectEvent *>(&event);
    }
    void process(TAppEvent &event) override { FFrame->processAppEvent(event); }

private:
    // The queue owns this handler while it points back at the frame, so the frame's destructor
    // must remove it.
    TBoundingRectangleShapeFrame *FFrame; // the owner of this handler, not owned
};

// The tool and owner are kept as plain pointers and used by the callbacks below, so both must
// outlive the frame's activity.
TBoundingRectangleShapeFrame::TBoundingRectangleShapeFrame(TCanvasTool *tool, IBoundingRectangleShapeOwner *owner,
                                                           IDrawingFramework *drawingFramework,
                                                           TUiUpdateElements toolSettings, bool followsBrush)
    : FTool(tool), FOwner(owner), FToolSettings(toolSettings), FFollowsBrush(followsBrush),
      FDefinition(std::make_unique<TBoundingRectangleDefinition>(tool)),
      FHandler(std::make_unique<TFourPointTransformationHandler>(
          drawingFramework, TFourPointTransformationHandler::fptmOrthogonalResizeAndCenteredRotateOnly))
{
    // Gives the definition usable dot sizes, which are 0 until its first reset.
    FDefinition->reset();
    TFourPointTransformationHandler &handler = *FHandler;
    handler.setEnableEdgeLines(false);
    auto optionsChanged = [this] {
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, FTool->getId()));
        postTransformInfo(FHandler->currentCursorPos());
    };
    handler.onCursorEnterHandle = [optionsChanged](TFourPointTransformation::THandleType) { optionsChanged(); };
    handler.onOperationOptionsChanged = optionsChanged;
    handler.onCanvasCursorMove = [this](TFloatPoint position) { postTransformInfo(position); };
    // The owner recomputes its shape first, because postTransformInfo asks it for the shape's
    // bounds and would otherwise report the old ones.
    handler.onTransformationChanged = [this](const TFourPointTransformation &, const TFourPointTransformation &) {
        FOwner->frameTransformationChanged();
        postTransformInfo(FHandler->currentCursorPos());
    };
    // Called with the state before the edit, so the history step holds both the new and the
    // previous transformation. Without an active project no step is recorded.
    handler.OnTansformationChangeFinalized = [this](const TFourPointTransformation &previous) {
        if (TProject *project = FTool->getActiveProject())
            project->operationHistory()->append(std::make_unique<TFourPointTransformationOperation>(
                project->operationHistory(), QString(), FHandler->transformation(), previous));
    };
}

TBoundingRectangleShapeFrame::~TBoundingRectangleShapeFrame()
{
    if (FEventHandler != nullptr && isAppEventQueueInitialized())
        appEventQueue().removeHandler(FEventHandler);
}

// Can be called repeatedly: the stored pointer prevents a second registration. If the queue is not
// up yet nothing is stored, and a later call can still register.
void TBoundingRectangleShapeFrame::registerEventHandler()
{
    if (FEventHandler == nullptr && isAppEventQueueInitialized())
        FEventHandler = appEventQueue().addHandler(std::make_unique<TLocalAppEventHandler>(this));
}

void TBoundingRectangleShapeFrame::processAppEvent(TAppEvent &event)
{
    // The handler stays registered after the mode ends, so events that arrive outside it are
    // ignored here.
    if (!FTool->active() || !FExtended)
        return;
    TProject *project = FTool->getActiveProject();
    if (auto *triggered = dynamic_cast<TTransformationOperationTriggered *>(&event)) {
        // Undo or redo of a frame edit changed the frame behind the handler's back.
        if (triggered->operation() == TTransformationOperationTriggered::opTransformationModifiedSeparately) {
            FHandler->updateTransformation();
            FHandler->fireChangeEvent();
        }
    } else if (auto *ui = dynamic_cast<TUiUpdateEvent *>(&event)) {
        // One event can carry several elements. The notice that the paint mode is about to change
        // goes out before the settings notice, so the owner can take its preview off first.
        if (ui->elements().contains(ueBeforePaintModeSettingUpdate))
            FOwner->frameBeforePaintModeChange();
        if (ui->elements().contains(uePaintModeSettingUpdate) || ui->elements().contains(ueDrawingTransparencyUpdate) ||
            ui->elements().contains(FToolSettings) || ui->elements().contains(ueSymmetrySettings) ||
            ui->elements().contains(ueSnapGridSettings))
            FOwner->frameSettingsChanged();
    } else if (auto *history = dynamic_cast<TOperationHistoryEvent *>(&event)) {
        // Undo walks back through the frame edits but not past the start of the mode.
        if (history->operationEventType() == oetBeforeUndo && project != nullptr &&
            history->operationHistory() == project->operationHistory() &&
            FUndoHistoryBookmark >= project->operationHistory()->getPosition())
            history->setAbortOperation(true);
    } else if (auto *projectEvent = dynamic_cast<TProjectEvent *>(&event)) {
        // The "before" notices precede the "changed" ones when an event carries both. The views
        // are rendered for every project event that gets here, even one with none of these
        // elements.
        const TProjectEventElementsSet elements = projectEvent->elements();
        if (elements.contains(peBeforeActiveFrameChange) || elements.contains(peBeforeActiveLayerChange))
            FOwner->frameBeforeActiveFrameOrLayerChange();
        if (elements.contains(peActiveFrameChanged) || elements.contains(peActiveLayerChanged))
            FOwner->frameActiveFrameOrLayerChanged();
        FOwner->frameRenderViews();
    } else {
        // The drawing colours (or the brush) changed.
        FOwner->frameSettingsChanged();
    }
}

// Expects the dragged rectangle to be complete in FDefinition, since the frame takes its position
// and size from there.
void TBoundingRectangleShapeFrame::enterExtendedMode()
{
    if (TProject *project = FTool->getActiveProject()) {
        // Taken before the handler is set up, so every frame edit lands behind the bookmark.
        FUndoHistoryBookmark = project->operationHistory()->getPosition();
        FHasUndoHistoryBookmark = true;
    }
    FExtended = true;
    registerEventHandler();
    const TRectangle &rectangle = FDefinition->topLeftAlignedRectangle();
    TFourPointTransformationHandler &handler = *FHandler;
    TProject *project = FTool->getActiveProject();
    // Source and target size are both the dragged size, so the frame starts out unscaled.
    handler.setup(project ? project->canvasElementStack() : nullptr,
                  TFloatPoint{double(rectangle.left), double(rectangle.top)}, rectangle.getSizeAsPoint(),
                  rectangle.getSizeAsPoint());
    handler.transformation().moveCorners(TFloatPoint{0.1, 0.1});
    handler.showCanvasElements();
    handler.enableElements();
    handler.refresh();
    // Comes last because the handler's elements must be on the project's stack before they can be
    // bound to a view.
    bindToActiveView(project, FTool->getActiveDrawingArea());
}

// Removes steps from just behind the bookmark: with a bookmark of 5, starting at 6. The operation
// class restricts this to frame edits, and clearing the flag makes a second call harmless.
void TBoundingRectangleShapeFrame::removeFrameEditSteps()
{
    TProject *project = FTool->getActiveProject();
    if (FHasUndoHistoryBookmark && project != nullptr)
        project->operationHistory()->removeFrom(FUndoHistoryBookmark + 1,
                                                operationClass<TFourPointTransformationOperation>());
    FUndoHistoryBookmark = 0;
    FHasUndoHistoryBookmark = false;
}

// The handler is torn down only if the extended mode had set it up. The history clean-up runs in
// both phases and does nothing without a bookmark.
void TBoundingRectangleShapeFrame::reset()
{
    if (FExtended)
        FHandler->tearDown();
    FDefinition->reset();
    FExtended = false;
    FSquareMode = false;
    FCenteredMode = false;
    removeFrameEditSteps();
}

// The result is kept in this object's flags; FDefinition has square and centred flags of its own
// that are not touched here. A repeated key-down returns false because the mode already matches,
// so the caller need not recompute.
bool TBoundingRectangleShapeFrame::toggleShapeOption(uint16_t key, bool down, bool allowed)
{
    if (key != vkShift && key != vkControl)
        return false;
    bool &mode = key == vkShift ? FSquareMode : FCenteredMode;
    // Releasing always switches off.
    const bool wanted = down && allowed;
    if (mode == wanted)
        return false;
    mode = wanted;
    return true;
}

bool TBoundingRectangleShapeFrame::processHandlerKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return FExtended && FHandler->processKeyToggle(key, extraKeys, down);
}

bool TBoundingRectangleShapeFrame::isShortCutUsed(TShortCut shortCut)
{
    return FExtended && FHandler->isShortCutUsed(shortCut);
}

// The handler's own hint, if it has one, takes precedence over the general text that names the
// finishing shortcut.
QString TBoundingRectangleShapeFrame::getHint() const
{
    if (!FExtended)
        return QString();
    const QString hint = FHandler->getHint();
    if (!hint.isEmpty())
        return hint;
    return getTextValueWithShortCut(QStringLiteral("STRING_CONST.tool.boundingRectangleShapeTool.transform.usage.hint"),
                                    findNamedShortCut(QStringLiteral("shortCutFinishOperation")).shortCut);
}

TCursor TBoundingRectangleShapeFrame::getCursor() const
{
    return FExtended ? FHandler->getCursor() : crDefault;
}

// Sends cursor position, size with angle, and covered area as three separate events. Without a
// shape the last one goes out empty.
void TBoundingRectangleShapeFrame::postTransformInfo(TFloatPoint position)
{
    dispatchNow(TCursorPositionInfoEvent(position, false));
    dispatchNow(TObjectSizeInfoEvent(getShapeWidth(), getShapeHeight(), double(getShapeAngle())));
    const std::optional<TRectangle> bounds = FOwner->frameShapeBounds();
    dispatchNow(bounds ? TObjectStartEndInfoEvent(*bounds) : TObjectStartEndInfoEvent());
}

// The dragged rectangle already counts pixels, while the frame yields a distance between corners
// and goes through roundedFrameLength.
int32_t TBoundingRectangleShapeFrame::getShapeWidth() const
{
    if (FExtended)
        return roundedFrameLength(FHandler->transformation().getHorizontalEdgeDistance());
    return FDefinition->topLeftAlignedRectangle().width;
}

int32_t TBoundingRectangleShapeFrame::getShapeHeight() const
{
    if (FExtended)
        return roundedFrameLength(FHandler->transformation().getVerticalEdgeDistance());
    return FDefinition->topLeftAlignedRectangle().height;
}

TFloatPoint TBoundingRectangleShapeFrame::getShapeCenter() const
{
    if (FExtended)
        return FHandler->transformation().getEdgeCenterDiagonalsCrossPoint();
    return FDefinition->getCenterPosition();
}

// A frame without width has its right edge centre on its centre, which would leave getShapeAngle
// no direction to measure.
TFloatPoint TBoundingRectangleShapeFrame::getRotationTarget() const
{
    TFloatPoint target = FExtended
                             ? FHandler->transformation().getPosition(TFourPointTransformation::hetRightCenter)
                             : FDefinition->topLeftAlignedRectangle().getRightEdgeCenter();
    if (!target.isEmpty() && target.equals(getShapeCenter()))
        target = target.addX(1);
    return target;
}

// Direction from the centre to the right edge centre. In an unturned frame both lie at the same
// height, so the angle is 0.
float TBoundingRectangleShapeFrame::getShapeAngle() const
{
    return float(TFloatPointMath::getAngle(getShapeCenter(), getRotationTarget()));
}
