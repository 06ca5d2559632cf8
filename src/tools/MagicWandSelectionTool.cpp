/*
 * Turns one click into a change of the pixel selection, spread over press and release. The press
 * may clear the old selection, then detects the area at the stroke start and applies it at once;
 * moving during the stroke only reports the position; the release adds the symmetry copies, stores
 * everything and resets. The project's modification map carries the pixels between these stages:
 * detectArea fills it, applyDetectedArea passes it to the fill, and the store needs it complete.
 * Each detection must therefore be applied before the next one reuses the map. FInitialDrawAction
 * tells finish and stop whether an operation is running.
 */
#include "tools/MagicWandSelectionTool.h"

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "painting/DrawingFramework.h"
#include "painting/FloodFillHandler.h"
#include "painting/PatternDrawProcessor.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SelectionTools.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

TMagicWandSelectionTool::TMagicWandSelectionTool(IDrawingFramework *drawingFramework)
    : TDrawTool(drawingFramework), FSelectionToolsExtraBehavior(std::make_unique<TSelectionToolsExtraBehavior>(this))
{
    FRequiresLayerWithFrames = true;
    FAllowsTemporaryLayerMover = true;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    reset();
}

TMagicWandSelectionTool::~TMagicWandSelectionTool() = default;

// --- the click ---------------------------------------------------------------------------------------

void TMagicWandSelectionTool::doStartDraw(TFloatPoint)
{
    TProject *project = getActiveProject();
    if (!project)
        return;
    FSelectionToolsExtraBehavior->processStartDraw(true);
    const TRectangle cleared =
        FSelectionToolsExtraBehavior->resetSelectionOnInitialStartDraw(project->pixelSelection());
    // The overlay update at the end covers only the newly detected area, and a click that finds
    // nothing returns before reaching it. Pixels that just lost their old selection are therefore
    // repainted here, or their outline would stay on screen.
    if (!cleared.isEmpty()) {
        planViewUpdate(cleared);
        refreshCursor();
    }
    // Detection starts from FStrokeStartPosition, the position applySymmetryCopies later builds
    // its symmetry from, so the click and its copies belong together.
    FModifiedArea.include(detectArea(FStrokeStartPosition));
    if (FModifiedArea.isEmpty()) {
        // The press made a selection to draw into; a click that found nothing leaves none.
        disableEmptyPixelSelection();
        reset();
        return;
    }
    ensureSelectionForDrawing(FInitialDrawAction == cdaBackground);
    // The fill direction comes from the active draw action, while the selection above was prepared
    // from the action the stroke began with.
    applyDetectedArea(FActiveDrawAction == cdaBackground, FModifiedArea);
    // A copy is enlarged for the repaint so that FModifiedArea keeps the bounds of the detected
    // pixels themselves.
    TRectangle overlay = FModifiedArea;
    overlay.increase(1);
    planViewUpdate(overlay);
    renderPendingViewUpdates(drawingFramework());
}

TRectangle TMagicWandSelectionTool::detectArea(TFloatPoint position)
{
    TProject *project = getActiveProject();
    if (!project || !project->modificationMap() || position.isEmpty())
        return TRectangle::emptyRectangle();
    TRectangle clip = TRectangle::emptyRectangle();
    // With pattern drawing on, the detection is limited to the pattern area that holds the clicked
    // position. Otherwise the clip stays empty.
    if (project->isPatternDrawingEnabled() && project->patternDrawProcessor())
        clip = project->patternDrawProcessor()->getPatternArea(int32_t(position.Fx), int32_t(position.Fy));
    return TFloodFillHandler::detectAreaToFill(*project->modificationMap(), nullptr, clip, position.intPoint(false),
                                               project->getLayerStack(), project->getActiveFrameIndex(),
                                               magicWandSelection.tolerance, magicWandSelection.isolated, false);
}

void TMagicWandSelectionTool::applyDetectedArea(bool inverse, const TRectangle &area)
{
    TProject *project = getActiveProject();
    if (!project || area.isEmpty())
        return;
    IDrawingFramework *framework = drawingFramework();
    // A click has one position and no extent, so the same point is passed for both point arguments
    // of the shape fill.
    const TPoint start = FStrokeStartPosition.intPoint(false);
    TToolUtils::applyShapeFill(project, framework ? framework->brush() : nullptr, project->modificationMap(), area,
                               start, start, PMSelection, ftPaintMode, inverse, false);
}

// Runs the detection again at every further symmetry point instead of mirroring the first result.
// Each copy follows the colours around its own point, so its shape can differ from that of the
// clicked area.
void TMagicWandSelectionTool::applySymmetryCopies()
{
    TProject *project = getActiveProject();
    if (!project || !project->symmetry() || !project->symmetry()->enabled())
        return;
    TBooleanMap *map = project->modificationMap();
    TBooleanMap gathered;
    // The map still holds the pixels found at the press. They are saved here because the loop
    // clears the map for each copy; if the saving fails, the map is left untouched.
    if (!map || !gathered.assign(*map))
        return;
    std::unique_ptr<TSymmetry> symmetry = createSymmetryAt(FStrokeStartPosition);
    if (!symmetry)
        return;
    const bool inverse = FActiveDrawAction == cdaBackground;
    // Index 0 is skipped because the press has already applied the click's own area. With four
    // result points the loop handles 1, 2 and 3, and gathered ends as the union of all four areas.
    for (int32_t i = 1; i < symmetry->getTargetResultPointCount(); ++i) {
        // Each copy starts from an empty map, so that applying it does not also apply pixels left
        // by the copy before.
        map->clear();
        const TRectangle area = detectArea(symmetry->getPoint(i));
        applyDetectedArea(inverse, area);
        FModifiedArea.include(area);
        if (!area.isEmpty())
            gathered.logicOr(area, *map);
    }
    // The store records every copy.
    map->assign(gathered);
}

void TMagicWandSelectionTool::doMove(TFloatPoint projectPos)
{
    dispatchNow(TCursorPositionInfoEvent(projectPos, false));
    // While a stroke is active the selection is fixed by the press, so the temporary move tool is
    // considered only when hovering.
    if (FActiveDrawAction != cdaNone)
        return;
    TProject *project = getActiveProject();
    FSelectionToolsExtraBehavior->controlTemporarySelectionMoveTool(project ? project->pixelSelection() : nullptr,
                                                                    projectPos);
}

void TMagicWandSelectionTool::doEndDraw(TFloatPoint)
{
    finish();
}

// --- operation ---------------------------------------------------------------------------------------

void TMagicWandSelectionTool::postProcessAndStoreChanges()
{
    // The copies must be applied before the store, since they extend both FModifiedArea and the
    // modification map.
    applySymmetryCopies();
    // Closing the bracket joins the clearing of the old selection and the new one in one step.
    storeChanges(true);
}

void TMagicWandSelectionTool::finish()
{
    // Without a running operation there is nothing to store, so only the state is reset.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    postProcessAndStoreChanges();
    renderPendingViewUpdates(drawingFramework());
    reset();
    FSelectionToolsExtraBehavior->finish();
}

void TMagicWandSelectionTool::stop(bool)
{
    // Abandoning a stroke takes back what the press already applied, before the reset drops the
    // stroke's state.
    if (FInitialDrawAction != cdaNone) {
        revertAllModified();
        FSelectionToolsExtraBehavior->stop();
        renderPendingViewUpdates(drawingFramework());
    }
    reset();
}

void TMagicWandSelectionTool::reset()
{
    TDrawTool::reset();
    if (FSelectionToolsExtraBehavior)
        FSelectionToolsExtraBehavior->reset();
}

bool TMagicWandSelectionTool::prepare()
{
    const bool prepared = TDrawTool::prepare();
    reset();
    return prepared;
}

TToolIdentifier TMagicWandSelectionTool::getId()
{
    return tlMagicWandSelection;
}

QString TMagicWandSelectionTool::getHint()
{
    return TSelectionToolsExtraBehavior::hintWithSubtractKey(
        QStringLiteral("STRING_CONST.tool.magicWandSelection.usage.hint"));
}

TCursor TMagicWandSelectionTool::getCursor()
{
    const TCursor cursor = TDrawTool::getCursor();
    // A cursor chosen by the base class takes precedence; the one for the selection mode replaces
    // only the default.
    return cursor != crDefault ? cursor : FSelectionToolsExtraBehavior->cursorOfMode(46, 47, 48);
}

bool TMagicWandSelectionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    // Mode keys count only between strokes, so the mode cannot change between press and release.
    // The event announces the changed options, yet the result stays false.
    if (FInitialDrawAction == cdaNone && FSelectionToolsExtraBehavior->processKeyToggle(key, extraKeys, down))
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
    return false;
}

bool TMagicWandSelectionTool::usesPaintMode()
{
    return false;
}

bool TMagicWandSelectionTool::modifiesPixelSelection()
{
    return true;
}
