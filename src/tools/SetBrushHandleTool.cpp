/*
 * Lets the user choose the current brush's handle by dragging from the brush to a pixel. Before
 * the press, cursor moves recompute the brush area and show the preview; the press copies that
 * area's top-left into FBrushTopLeftStrokeStart, and from then on only the pixel marker follows.
 * The release runs finish(), which stores the pointed pixel's offset from the pinned corner in the
 * brush, has the registered command or the tool itself make the handle custom, and returns to the
 * last brush drawing tool. reset() clears the pinned corner, so it has to come after the offset is
 * computed.
 */
#include "tools/SetBrushHandleTool.h"

#include "canvas/PixelLineOverlays.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/TextTable.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolManager.h"

namespace {

// Shared by the whole program and not owned: whoever registers a command must replace it with null
// before destroying it, or finish() would call a dead object.
IBrushHandleCustomPositionCommand *registeredCommand = nullptr;

} // namespace

void setBrushHandleCustomPositionCommand(IBrushHandleCustomPositionCommand *command)
{
    registeredCommand = command;
}

IBrushHandleCustomPositionCommand *brushHandleCustomPositionCommand()
{
    return registeredCommand;
}

TSetBrushHandleTool::TSetBrushHandleTool(IDrawingFramework *drawingFramework)
    : TCanvasTool(drawingFramework),
      FBrushMovementLockProcessor(std::make_unique<TMovementLockProcessor>(drawingFramework))
{
    FRespectLayerVisibility = true;
    FRequiresLayerWithFrames = true;
    // This tool changes the brush and no layer pixels, so a locked layer need not stop it.
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = false;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FBrushMovementLockProcessor->setAlignBrush(true);
    // The chain gets only a proxy: the tool keeps the lock processor itself, because reset() must
    // reach it directly.
    FCursorActionProcessors.push_back(std::make_unique<TCursorActionProcessorProxy>(FBrushMovementLockProcessor.get()));
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

// Defined here because the header only forward-declares TMovementLockProcessor, and unique_ptr
// needs the complete type to delete it.
TSetBrushHandleTool::~TSetBrushHandleTool() = default;

TBitmapBrush *TSetBrushHandleTool::brush() const
{
    IDrawingFramework *framework = drawingFramework();
    return framework ? framework->brush() : nullptr;
}

void TSetBrushHandleTool::doStartDraw(TFloatPoint projectPos)
{
    // A press before any preview (the tool was just chosen) pins the brush where the press is.
    if (FBrushPosition.isEmpty())
        if (TBitmapBrush *current = brush())
            FBrushPosition = current->getArea(current->getOrigin(projectPos, true));
    // The copy has to come before updateHandlePosition(), which overwrites FBrushPosition with the
    // area under the cursor.
    FBrushTopLeftStrokeStart = FBrushPosition.isEmpty() ? undefinedPoint : FBrushPosition.getTopLeft();
    updateHandlePosition(projectPos);
}

void TSetBrushHandleTool::doMove(TFloatPoint projectPos)
{
    if (!FPreviousPosition.isEmpty() && projectPos.intPoint(false) == FPreviousPosition.intPoint(false))
        return;
    updateHandlePosition(projectPos);
}

void TSetBrushHandleTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    finish();
}

void TSetBrushHandleTool::updateHandlePosition(TFloatPoint position)
{
    TBitmapBrush *current = brush();
    if (!current)
        return;
    // Recomputed even while pinned; the pinned place survives only in FBrushTopLeftStrokeStart,
    // from which finish() measures.
    FBrushPosition = current->getArea(current->getOrigin(position, true));
    dispatchNow(TCursorPositionInfoEvent(position, false));
    IDrawingFramework *framework = drawingFramework();
    if (FActiveDrawAction == cdaForeground) {
        // Pinned: only the marker follows; keep the pointed pixel in view.
        if (framework)
            framework->repositionViews(position, true);
    } else {
        dispatchNow(TObjectStartEndInfoEvent(FBrushPosition));
        showBrushPreview(position);
    }
    showPixelMarker(position.intPoint(false));
    renderPendingViewUpdates(framework);
}

void TSetBrushHandleTool::postProcessAndStoreChanges()
{
    reset();
}

void TSetBrushHandleTool::reset()
{
    TCanvasTool::reset();
    FBrushPosition = TRectangle::emptyRectangle();
    FBrushTopLeftStrokeStart = undefinedPoint;
    FBrushMovementLockProcessor->reset();
}

bool TSetBrushHandleTool::prepare()
{
    const bool result = TCanvasTool::prepare();
    reset();
    return result;
}

void TSetBrushHandleTool::stop(bool /*toolSwitch*/)
{
    reset();
    if (getActiveProject())
        hidePixelMarker();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

void TSetBrushHandleTool::finish()
{
    TBitmapBrush *current = brush();
    // Without a press, a brush or a pinned corner there is nothing to measure, so the handle stays
    // as it was.
    if (FInitialDrawAction == cdaNone || !current || !isPointDefined(FBrushTopLeftStrokeStart)) {
        reset();
        return;
    }
    // With the brush pinned at (10, 10) and the release over (13, 8), the offset becomes (3, -2).
    const TPoint pixel = FCurrentPosition.intPoint(false);
    // Not clipped to the brush: a handle outside it is allowed.
    current->handle.customCenterOffset =
        TPoint(pixel.x - FBrushTopLeftStrokeStart.x, pixel.y - FBrushTopLeftStrokeStart.y);
    // The offset is written before the handle becomes custom, so the command already finds the new
    // one.
    if (IBrushHandleCustomPositionCommand *command = brushHandleCustomPositionCommand()) {
        command->brushHandleCustomPosition();
    } else {
        current->handle.handleType = bhtCustom;
        refreshCursor();
    }
    hideBrushPreview();
    reset();
    if (TToolManager *manager = toolManager())
        manager->gotoLastBrushDrawTool(false);
}

TToolIdentifier TSetBrushHandleTool::getId()
{
    return tlSetBrushHandle;
}

QString TSetBrushHandleTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.setBrushHandle.usage.hint"));
}

TCursor TSetBrushHandleTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    // A cursor chosen by the base class wins; the tool's own replaces only the default one.
    return cursor != crDefault ? cursor : setBrushHandleCursor;
}

bool TSetBrushHandleTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

void TSetBrushHandleTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    hidePixelMarker();
    hideBrushPreview();
    renderPendingViewUpdates(drawingFramework());
}

void TSetBrushHandleTool::showPixelMarker(TPoint pixel)
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(getActiveProject()))
        marker->showDot(pixel);
}

void TSetBrushHandleTool::hidePixelMarker()
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(getActiveProject()))
        marker->hideDot();
}
