/*
 * Selects or deselects whole cells of the active snap grid while a button is dragged over them.
 * doStartDraw and doMove pass the position to applyCellAt, which fills the cell in the selection
 * map, with true for the foreground action and false for the background one, and adds it to
 * FModifiedArea. The release leads through finish to postProcessAndStoreChanges, which stores the
 * stroke; stop reverts it instead. FLatestTileAreaUsed holds the last cell handled, so moves
 * inside it do no work.
 */
#include "tools/TileSelectionTool.h"

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/Grid.h"
#include "core/TextTable.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"

TTileSelectionTool::TTileSelectionTool(IDrawingFramework *drawingFramework) : TDrawTool(drawingFramework)
{
    FAllowsTemporaryPipette = true;
    FAllowsTemporaryLayerMover = true;
    // A stroke changes the project's selection map and no layer pixels, so the state of the active
    // layer need not hold it back.
    FRespectLayerVisibility = false;
    FRequiresLayerWithFrames = false;
    FRespectLayerLock = false;
    FAutoScroll = false;
    FSupportsDoubleClick = false;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TTileSelectionTool::~TTileSelectionTool() = default;

void TTileSelectionTool::doStartDraw(TFloatPoint projectPos)
{
    TProject *project = getActiveProject();
    if (!project)
        return;
    // Without a grid there are no cells to fill. doMove repeats this test, so dragging on after
    // the message changes nothing.
    if (!project->getActiveSnapGrid()) {
        TMessageDlgRequest request;
        request.text = getTextValue(QStringLiteral("STRING_CONST.tool.tileSelection.error.noGridEnabled"));
        request.dlgType = mtError;
        request.buttons = TMsgDlgButtons{mbOK};
        dialogService().messageDlg(request);
        return;
    }
    FModifiedArea = TRectangle::emptyRectangle();
    applyCellAt(projectPos);
}

void TTileSelectionTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    TProject *project = getActiveProject();
    if (isDrawActionActive() && project && project->getActiveSnapGrid())
        applyCellAt(projectPos);
}

void TTileSelectionTool::doEndDraw(TFloatPoint /*projectPos*/)
{
    // The lock grid's strokes end at the release as well: otherwise the next press would empty
    // the modified area and leave the stroke's change unrecorded.
    finish();
}

void TTileSelectionTool::applyCellAt(TFloatPoint position)
{
    TProject *project = getActiveProject();
    TGrid *grid = project ? project->getActiveSnapGrid() : nullptr;
    if (!grid)
        return;
    TRectangle cell = grid->getRectangle(position.intPoint(false));
    // Clipped before the comparison below, because the remembered cell is clipped too. A 16-pixel
    // cell starting at x = 32 in a project 40 pixels wide keeps 8 columns; a cell wholly outside
    // becomes empty and is ignored.
    cell.clip(project->getSizeAsRectangle(false));
    if (cell.isEmpty() || cell == FLatestTileAreaUsed)
        return;
    if (FActiveDrawAction == cdaForeground) {
        // Comes before map() is read, so that the fill goes into the selection this call provides.
        ensureSelectionForDrawing(false);
        if (TBooleanMap *map = project->pixelSelection()->map())
            map->fill(cell, true);
    } else if (FActiveDrawAction == cdaBackground) {
        // With no selection there is nothing to take away, and returning here keeps the cell out
        // of FModifiedArea.
        if (!project->isPixelSelectionEnabled())
            return;
        if (TBooleanMap *map = project->pixelSelection()->map())
            map->fill(cell, false);
        // An emptied selection is switched off when the stroke is stored, after its change is
        // recorded: switching it off here would leave the stroke out of the undo history.
    } else {
        return;
    }
    FModifiedArea.include(cell);
    FLatestTileAreaUsed = cell;
    if (IDrawingFramework *framework = drawingFramework()) {
        // Only a copy is enlarged for the redraw; FModifiedArea and FLatestTileAreaUsed keep the
        // exact cell.
        TRectangle overlay = cell;
        overlay.increase(1);
        framework->includeForViewUpdate(vumOverlaysOnly, overlay);
    }
    renderPendingViewUpdates(drawingFramework());
}

void TTileSelectionTool::postProcessAndStoreChanges()
{
    storePixelSelectionChanges();
    if (TProject *project = getActiveProject())
        project->clearModificationMap();
}

void TTileSelectionTool::reset()
{
    TDrawTool::reset();
    // Without this, selecting a cell and then pressing the other button on the same cell would do
    // nothing, since applyCellAt would take it for a repeat.
    FLatestTileAreaUsed = TRectangle::emptyRectangle();
}

bool TTileSelectionTool::prepare()
{
    const bool result = TDrawTool::prepare();
    reset();
    return result;
}

void TTileSelectionTool::stop(bool /*toolSwitch*/)
{
    // Checked before the reset, so only a running stroke is reverted and a stop between strokes
    // leaves the stored selection alone.
    if (isDrawActionActive()) {
        revertAllModified();
        renderPendingViewUpdates(drawingFramework());
    }
    reset();
}

void TTileSelectionTool::finish()
{
    // Only a running stroke is stored, so a finish with no button action adds nothing to the
    // history; the reset follows either way.
    if (isDrawActionActive())
        postProcessAndStoreChanges();
    reset();
}

TToolIdentifier TTileSelectionTool::getId()
{
    return tlTileSelection;
}

QString TTileSelectionTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.tileSelection.usage.hint"));
}

TCursor TTileSelectionTool::getCursor()
{
    const TCursor cursor = TDrawTool::getCursor();
    return cursor != crDefault ? cursor : tileSelectionCursor;
}

bool TTileSelectionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    return processCancelFinishKeys(key, extraKeys, down);
}

bool TTileSelectionTool::usesPaintMode()
{
    return false;
}

bool TTileSelectionTool::modifiesPixelSelection()
{
    return true;
}
