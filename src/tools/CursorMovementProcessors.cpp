/*
 * Adjusts and reports cursor positions, and opens strokes, as steps that a tool puts in its cursor
 * chain. Each step gets the project position by reference, so what the movement lock writes into
 * it is what later users of that position see. The lock keeps state between calls: a reference
 * point, the locked axis and the brush's top-left corner. The start steps write the accepted press
 * into their tool, and the drawing variant builds on the plain one by acting only after that has
 * accepted the press.
 */
#include "tools/CursorMovementProcessors.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/Grid.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tilemap/TileMapEngine.h"
#include "tools/CanvasTool.h"
#include "tools/DrawTool.h"
#include "tools/ToolManager.h"

#include <cmath>
#include <memory>

// --- TMovementLockProcessor -----------------------------------------------------------------------

TMovementLockProcessor::TMovementLockProcessor(IDrawingFramework *drawingFramework)
    : FDrawingFramework(drawingFramework)
{
    reset();
}

IDrawingFramework *TMovementLockProcessor::framework() const
{
    return FDrawingFramework ? FDrawingFramework : getDrawingFramework();
}

void TMovementLockProcessor::reset()
{
    FBrushPosition = TRectangle::emptyRectangle();
    FMovementIsLockedX = false;
    FMovementIsLockedY = false;
    FMovementLockPrepared = false;
}

void TMovementLockProcessor::process(TCursorAction, TCursorDrawAction, TFloatPoint &projectPos)
{
    // The axis lock runs first so that the grid snaps the already constrained point; the grid
    // therefore has the last word on the position.
    processMoveLock(projectPos);
    processGridLock(projectPos);
}

void TMovementLockProcessor::processMoveLock(TFloatPoint &projectPos)
{
    const bool lockWanted =
        FApplyMoveLock && TInputUtils::isShiftDown() && !TInputUtils::isAltDown() && !TInputUtils::isCtrlDown();
    if (!lockWanted) {
        // Releasing Shift, or adding Alt or Ctrl, drops the reference point too, so the next lock
        // measures from wherever the cursor is then.
        FMovementIsLockedX = false;
        FMovementIsLockedY = false;
        FMovementLockPrepared = false;
        return;
    }
    // The first call with Shift held only stores the reference point. Later calls measure against
    // it until one axis wins, and then that axis stays locked until the lock is dropped.
    if (!FMovementIsLockedX && !FMovementIsLockedY) {
        if (!FMovementLockPrepared) {
            FMovementLockPosition = projectPos;
            FMovementLockPrepared = true;
        } else {
            const double dx = std::fabs(FMovementLockPosition.Fx - projectPos.Fx);
            const double dy = std::fabs(FMovementLockPosition.Fy - projectPos.Fy);
            // The smaller motion is frozen. From (10, 5) to (10.5, 5.1), dx is 0.5 and dy 0.1, so
            // Y locks and the result is (10.5, 5). Equal distances decide nothing, and the next
            // call tries again.
            if (dx > dy && dx >= lockThreshold) {
                FMovementIsLockedY = true;
                FMovementLockPrepared = false;
            } else if (dy > dx && dy >= lockThreshold) {
                FMovementIsLockedX = true;
                FMovementLockPrepared = false;
            }
        }
    }
    if (FMovementIsLockedX)
        projectPos.Fx = FMovementLockPosition.Fx;
    if (FMovementIsLockedY)
        projectPos.Fy = FMovementLockPosition.Fy;
}

void TMovementLockProcessor::processGridLock(TFloatPoint &projectPos)
{
    // An empty position (cursor outside the canvas) has nothing to snap.
    if (projectPos.isEmpty())
        return;
    IDrawingFramework *drawingFramework = framework();
    TBitmapBrush *brush = drawingFramework ? drawingFramework->brush() : nullptr;
    const bool align = (FAlignBrushProvider && FAlignBrushProvider()) || FAlignBrush;

    // Recorded before a grid is looked for, so the brush position is current even when the method
    // returns without snapping. Without a brush it is the pixel under the cursor.
    TPoint brushOrigin = brush ? brush->getOrigin(projectPos, false) : projectPos.intPoint(false);
    FBrushPosition.left = brushOrigin.x;
    FBrushPosition.top = brushOrigin.y;

    // Aligning without a brush has no corner to align; the cursor point snaps instead.
    const bool alignBrushCorner = align && brush;
    TFloatPoint pointToSnap = alignBrushCorner ? TFloatPoint::from(brushOrigin) : projectPos;
    int32_t objectWidth = alignBrushCorner ? brush->width() : 1;
    int32_t objectHeight = alignBrushCorner ? brush->height() : 1;

    // An explicit grid wins over the project's grids. Of those, the tile grid comes before the
    // lock grid and replaces the object size with the tile size; if neither applies, the position
    // stays unsnapped.
    TGrid *snapGrid = FGrid;
    if (!snapGrid) {
        TProject *project = drawingFramework ? drawingFramework->getProject() : nullptr;
        if (!project)
            return;
        TTileMapEngine *engine = project->tileMapEngine();
        if (project->isTileMappingEnabled() && engine && engine->updateMode() == tmumPlaceTiles) {
            snapGrid = &engine->grid();
            objectWidth = engine->tileWidth();
            objectHeight = engine->tileHeight();
        } else if (project->lockGrid().Enabled) {
            snapGrid = &project->lockGrid();
        } else {
            return;
        }
    }

    const TPoint snapped = snapGrid->getSnapPosition(pointToSnap.intPoint(true), objectWidth, objectHeight);
    // The grid returned a brush corner, but callers expect a cursor position, so the corner is
    // converted back through the brush's handle.
    if (alignBrushCorner) {
        projectPos = brush->getHandlePosition(snapped);
        FBrushPosition.left = snapped.x;
        FBrushPosition.top = snapped.y;
    } else {
        projectPos = TFloatPoint::from(snapped);
    }
}

// --- TCanvasPositionInfoProcessor -----------------------------------------------------------------

void TCanvasPositionInfoProcessor::process(TCursorAction, TCursorDrawAction, TFloatPoint &projectPos)
{
    TToolManager *manager = toolManager();
    // The cast gives null both for a missing tool and for one without the interface, so the single
    // test below covers both.
    auto *pipette = manager ? dynamic_cast<IColorUnderCursorSource *>(manager->findTool(tlPipette)) : nullptr;
    if (!pipette || projectPos.isEmpty() || !isAppEventQueueInitialized())
        return;
    const TPoint position = projectPos.intPoint(false);
    auto event = std::make_unique<TColorUnderCursorChangedEvent>(pipette->getColorIndexUnderCursor(position),
                                                                 pipette->getAlphaUnderCursor(position));
    appEventQueue().process(std::move(event));
}

// --- start processors ------------------------------------------------------------------------------

TCanvasToolStartProcessor::TCanvasToolStartProcessor(TCanvasTool *canvasTool)
    : TCursorActionProcessor(caStartDraw), FCanvasTool(canvasTool)
{
}

// A refused press leaves the tool's draw action and start position untouched.
bool TCanvasToolStartProcessor::startAccepted(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    if (drawAction == cdaNone || !FCanvasTool->canApplyOperation())
        return false;
    FCanvasTool->setActiveDrawAction(drawAction);
    FCanvasTool->setStrokeStartPosition(projectPos);
    return true;
}

void TCanvasToolStartProcessor::process(TCursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos)
{
    startAccepted(drawAction, projectPos);
}

TDrawToolStartProcessor::TDrawToolStartProcessor(TDrawTool *drawTool) : TCanvasToolStartProcessor(drawTool) {}

void TDrawToolStartProcessor::process(TCursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos)
{
    if (!startAccepted(drawAction, projectPos))
        return;
    // The cast holds because the constructor takes only a TDrawTool.
    auto *drawTool = static_cast<TDrawTool *>(FCanvasTool);
    drawTool->preProcessCanvasChanges();
    IDrawingFramework *framework = drawTool->drawingFramework();
    // Seeds entry 0 only while the list is empty, so shift values that are already there are kept.
    if (framework && drawTool->isStereoDrawingEnabled({tdmSmartCopy}) &&
        framework->stereoDrawingShiftValues().empty())
        framework->applyLatestOffsetToStereoDrawingShiftValue(0);
}
