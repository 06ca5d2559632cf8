/*
 * Lets the user create, extend, cut and drag the pixel selection on the canvas. The shape tools
 * take drawing and storing from filled-shape bases and share a helper that turns held keys into a
 * mode and, on a plain press, clears the old selection inside a combined history operation. A
 * later cancel undoes that clearing, while a finish gives up that right, so the order of base step
 * and helper step matters. Moves without a button are first offered to the move tool, which may
 * take over temporarily; it shifts a copy of the mask and records the result only when it differs
 * from the project's backup.
 */
#include "tools/SelectionTools.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/ProcessedOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/FilledShapes.h"
#include "tools/MoveLayerTool.h"
#include "tools/PolygonEntry.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;
// The stored form of the Alt key alone (key 18 with the Alt modifier).
constexpr TShortCut altAloneShortCut = 0x8012;

void dispatchIfRunning(TAppEvent &&event)
{
    // Without an initialized queue the event is dropped, so the behaviour can be used before the
    // application's event queue exists.
    if (isAppEventQueueInitialized())
        appEventQueue().process(event);
}

// Works on its by-value copy, so moveTo can widen the redraw area without widening FModifiedArea
// itself.
TRectangle grownByOne(TRectangle area)
{
    area.increase(1);
    return area;
}

// Names the tools that give way to the move selection tool. The move tool's own id is not among
// them, which keeps controlTemporaryMoveTool from installing it a second time.
bool isSelectionToolId(TToolIdentifier id)
{
    return id == tlRectangleSelection || id == tlOvalSelection || id == tlPolygonSelection ||
           id == tlMagicWandSelection;
}

// Asked after a hover was offered to the movers, which may have swapped the active tool in that
// call. Without a tool manager no swap can have happened, so the answer is true.
bool isStillActiveTool(const TCanvasTool *tool)
{
    TToolManager *manager = toolManager();
    return !manager || manager->getActiveTool(false) == tool;
}

// Returns the selection even when it is switched off; resetSelectionOnInitialStartDraw and
// controlTemporaryMoveTool check the enabled state themselves.
TPixelSelection *pixelSelectionOf(TProject *project)
{
    return project ? project->pixelSelection() : nullptr;
}

} // namespace

// --- TSelectionToolsExtraBehavior ------------------------------------------------------------------

TSelectionToolsExtraBehavior::TSelectionToolsExtraBehavior(TDrawTool *selectionTool) : FSelectionTool(selectionTool)
{
    reset();
}

// Leaves FExecuteUndoOnStop and FOpenedCombinedOperation alone: finish(true) passes through here
// while a cancel must still be able to undo the clearing. Those two are settled by stop,
// finish(false) and closePendingReplacement.
void TSelectionToolsExtraBehavior::reset()
{
    FSelectionModificationMode = smReset;
    FAllowExtraKeysForShapeOptions = false;
}

// Looked up at every call instead of being cached, so a changed layer mover shortcut takes effect
// with the next key, press or hint.
uint16_t TSelectionToolsExtraBehavior::getDeselectExtraKey()
{
    // Alt cannot subtract while it alone calls the layer mover.
    if (findNamedShortCut(QStringLiteral("shortCutTemporaryLayerMover")).shortCut == altAloneShortCut)
        return vkControl;
    return vkMenu;
}

// Between drags the mode comes from the keys held now, not from the key that toggled, and Shift
// wins over the subtract key. With Shift held, pressing Alt leaves smAdd and returns false;
// releasing Shift while Alt stays down gives smSubtract and returns true.
bool TSelectionToolsExtraBehavior::processKeyToggle(uint16_t key, TShiftState, bool down)
{
    const uint16_t subtractKey = getDeselectExtraKey();
    const bool dragging = FSelectionTool->initialDrawAction() != cdaNone;
    if (dragging) {
        // A drag begun with Shift has mode smAdd, so repeated key-down events for the held Shift
        // do not set the flag; its release does. A drag begun without a modifier has smReset, so
        // there the first press of Shift is enough. The flag then stays set until reset.
        if ((!down || FSelectionModificationMode == smReset) && (key == vkShift || key == subtractKey))
            FAllowExtraKeysForShapeOptions = true;
        return false;
    }
    TSelectionModificationMode mode = smReset;
    if (TInputUtils::isKeyDown(vkShift))
        mode = smAdd;
    else if (TInputUtils::isKeyDown(subtractKey))
        mode = smSubtract;
    const bool changed = mode != FSelectionModificationMode;
    FSelectionModificationMode = mode;
    return changed;
}

// Must run before resetSelectionOnInitialStartDraw: that method only clears for a foreground
// action, so the switch to cdaBackground here also keeps the selection that is about to be cut.
void TSelectionToolsExtraBehavior::processStartDraw(bool applySubtractToInitialDrawAction)
{
    if (applySubtractToInitialDrawAction && FSelectionTool->initialDrawAction() == cdaForeground &&
        FSelectionModificationMode == smSubtract) {
        FSelectionTool->setInitialDrawAction(cdaBackground);
        FSelectionTool->setActiveDrawAction(cdaBackground);
    }
    dispatchOptionsChanged();
}

TRectangle TSelectionToolsExtraBehavior::resetSelectionOnInitialStartDraw(TPixelSelection *pixelSelection)
{
    // State from an earlier press is dropped before any early return. Otherwise a press that
    // clears nothing could leave stop undoing an operation that does not belong to it.
    FExecuteUndoOnStop = false;
    FOpenedCombinedOperation = nullptr;
    TProject *project = FSelectionTool->getActiveProject();
    if (!project || !pixelSelection || !FSelectionTool->modifiesPixelSelection())
        return TRectangle::emptyRectangle();
    // Reads the keyboard rather than the stored mode: adding and subtracting both need the old
    // selection to stay.
    if (TInputUtils::isKeyDown(vkShift) || TInputUtils::isKeyDown(getDeselectExtraKey()))
        return TRectangle::emptyRectangle();
    if (!project->isPixelSelectionEnabled() || FSelectionTool->activeDrawAction() != cdaForeground ||
        !pixelSelection->map())
        return TRectangle::emptyRectangle();
    const TRectangle area = pixelSelection->map()->getMinArea();
    if (area.isEmpty())
        return TRectangle::emptyRectangle();

    // The cleared pixels count as modified by this press, even where the new shape will not reach
    // them.
    TRectangle modified = FSelectionTool->modifiedArea();
    modified.include(area);
    FSelectionTool->setModifiedArea(modified);
    TOperationHistory *history = project->operationHistory();
    // Recorded before the change: the old selection is what undo must bring back.
    auto clearing = std::make_unique<TPixelSelectionOperation>(history, QString());
    // When the old selection cannot be recorded, it is not cleared either, since undo could not
    // bring it back.
    if (!clearing->storeModification(area, false))
        return TRectangle::emptyRectangle();
    pixelSelection->clear();
    // A redo side that cannot be written now (reported) is written at the first undo, when the
    // selection is cleared again.
    (void)clearing->storeSelectionRedoData();
    // Open until the new selection is made (the release, or the end of the shape's editing).
    if (history->openKeptCombinedOperation())
        FOpenedCombinedOperation = history->combinedOperation();
    // Appended after the bracket was opened, so that clearing and new shape share one undo step.
    // If the bracket did not open, FOpenedCombinedOperation stays null and closePendingReplacement
    // closes nothing, but a cancel still undoes the clearing.
    history->append(std::move(clearing));
    FExecuteUndoOnStop = true;
    return area;
}

// The move selection tool is asked first; the layer mover gets the position only when that tool
// declined. Either may become the active tool here, so callers check isStillActiveTool before they
// go on with the move.
void TSelectionToolsExtraBehavior::controlTemporarySelectionMoveTool(TPixelSelection *pixelSelection,
                                                                     TFloatPoint position)
{
    TToolManager *manager = toolManager();
    if (!manager)
        return;
    auto *moveSelection = dynamic_cast<TMoveSelectionTool *>(manager->findTool(tlMoveSelection));
    if (moveSelection && moveSelection->controlTemporaryMoveTool(pixelSelection, position))
        return;
    if (auto *moveLayer = dynamic_cast<TMoveLayerTool *>(manager->findTool(tlMoveLayer)))
        moveLayer->controlTemporaryOnFloatingPixels(pixelSelection, position);
}

// The undo comes before the check for an empty selection, so a selection brought back by it stays
// switched on. Clearing the flag afterwards keeps a second stop from undoing an unrelated step.
void TSelectionToolsExtraBehavior::stop()
{
    TProject *project = FSelectionTool->getActiveProject();
    if (FExecuteUndoOnStop && project) {
        // The undo closes the bracket the clearing opened.
        project->operationHistory()->undo();
    }
    FExecuteUndoOnStop = false;
    FOpenedCombinedOperation = nullptr;
    disableEmptySelection();
}

void TSelectionToolsExtraBehavior::finish(bool keepPendingReplacement)
{
    // Dropping the flag is what makes the replacement final: a later stop then undoes nothing.
    // With keepPendingReplacement both fields survive, and only the mode and the shape option flag
    // are reset.
    if (!keepPendingReplacement) {
        FExecuteUndoOnStop = false;
        FOpenedCombinedOperation = nullptr;
    }
    reset();
    dispatchOptionsChanged();
}

void TSelectionToolsExtraBehavior::closePendingReplacement()
{
    TProject *project = FSelectionTool->getActiveProject();
    // The pointer is taken out at once, so a second call closes nothing. It is only compared with
    // the history's open operation and not dereferenced, because the one it points to may have
    // been closed elsewhere; a different open operation is left alone.
    TCombinedOperation *opened = std::exchange(FOpenedCombinedOperation, nullptr);
    if (!project)
        return;
    TOperationHistory *history = project->operationHistory();
    if (opened && history->combinedOperation() == opened)
        history->closeCombinedOperation();
    disableEmptySelection();
}

// Returns early while even one pixel is selected. It is reached both after a cancel and after a
// click that only cleared, so it runs once the mask has its final content.
void TSelectionToolsExtraBehavior::disableEmptySelection()
{
    TProject *project = FSelectionTool->getActiveProject();
    if (!project || !project->isPixelSelectionEnabled() || !project->pixelSelection()->isEmpty())
        return;
    project->enablePixelSelection(false);
    dispatchIfRunning(TUiUpdateEvent(TUiUpdateElementsSet{uePixelSelectionChanged}));
}

TCursor TSelectionToolsExtraBehavior::cursorOfMode(TCursor resetCursor, TCursor addCursor,
                                                   TCursor subtractCursor) const
{
    switch (FSelectionModificationMode) {
    case smAdd:
        return addCursor;
    case smSubtract:
        return subtractCursor;
    default:
        return resetCursor;
    }
}

// The key name is worked out for each hint, so the text shows Ctrl instead of Alt as soon as
// getDeselectExtraKey switches.
QString TSelectionToolsExtraBehavior::hintWithSubtractKey(const QString &key)
{
    return getTextValueWithArgs(key, {shortCutToLocalizedText(shortCutOfKey(getDeselectExtraKey(), {}))});
}

void TSelectionToolsExtraBehavior::dispatchOptionsChanged()
{
    dispatchIfRunning(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, FSelectionTool->getId()));
}

// --- TBoundingRectangleSelectionTool ---------------------------------------------------------------

TBoundingRectangleSelectionTool::TBoundingRectangleSelectionTool(IDrawingFramework *drawingFramework)
    : TFilledBoundingRectangleShapeTool(drawingFramework, fsmSelection),
      FSelectionToolsExtraBehavior(std::make_unique<TSelectionToolsExtraBehavior>(this))
{
    // The drag changes the selection mask and not a layer's pixels, so the state of the active
    // layer need not stand in its way.
    FRespectLayerVisibility = false;
    FRequiresLayerWithFrames = false;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FSupportsDoubleClick = false;
    FSupportsAlpha = false;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
    FWorkSpaceRestrictions = TWorkspaceRestrictions{};
    FStartWithSinglePixel = false;
    // Shift adds to the selection (and later squares the shape): it must not also lock the drag
    // to one axis, which would flatten every added rectangle to a line. The grid snap stays.
    for (const auto &processor : FCursorActionProcessors)
        if (auto *movementLock = dynamic_cast<TMovementLockProcessor *>(processor.get()))
            movementLock->setApplyMoveLock(false);
}

TBoundingRectangleSelectionTool::~TBoundingRectangleSelectionTool() = default;

void TBoundingRectangleSelectionTool::reset()
{
    TFilledBoundingRectangleShapeTool::reset();
    // The base's constructor resets before the behaviour exists.
    if (FSelectionToolsExtraBehavior)
        FSelectionToolsExtraBehavior->reset();
}

// Reverses the order of the press: doStartDraw clears the old selection and then starts the shape,
// so the shape is cancelled first and the clearing undone after it.
void TBoundingRectangleSelectionTool::stop(bool toolSwitch)
{
    TFilledBoundingRectangleShapeTool::stop(toolSwitch);
    FSelectionToolsExtraBehavior->stop();
}

void TBoundingRectangleSelectionTool::finish()
{
    // Read before the base's finish, which may end the press and with it the initial action.
    const bool pressed = FInitialDrawAction != cdaNone;
    TFilledBoundingRectangleShapeTool::finish();
    const bool extended = modificationMode() == mmExtended;
    // Has to precede the behaviour's finish, because finish(false) forgets the opened bracket and
    // nothing would be left to close. For example, a click that only cleared ends with its bracket
    // closed and the empty selection switched off.
    if (pressed && !extended)
        FSelectionToolsExtraBehavior->closePendingReplacement();
    // While the shape is edited further, a cancel must still bring the old selection back and
    // close the bracket its clearing opened.
    FSelectionToolsExtraBehavior->finish(extended);
    if (!extended)
        reset();
}

QString TBoundingRectangleSelectionTool::getHint()
{
    // Once the first drag is over, the shape is being edited and the base's hint applies. Before
    // that, the hint names the subtract key only while no button is down, since a drag no longer
    // changes the mode.
    if (modificationMode() != mmInitialAreaSelection)
        return TFilledBoundingRectangleShapeTool::getHint();
    if (FInitialDrawAction != cdaNone)
        return getTextValue(hintKey(true));
    return TSelectionToolsExtraBehavior::hintWithSubtractKey(hintKey(false));
}

TCursor TBoundingRectangleSelectionTool::getCursor()
{
    const TCursor cursor = TFilledBoundingRectangleShapeTool::getCursor();
    // A special cursor chosen by the base wins, and during extended editing even the default one
    // is kept, because the mode no longer matters to a shape already drawn.
    if (cursor != crDefault || modificationMode() == mmExtended)
        return cursor;
    return modeCursor(FSelectionToolsExtraBehavior->selectionModificationMode());
}

bool TBoundingRectangleSelectionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // The behaviour sees the key before the base does, so allowsShapeOptionKeys already answers
    // for this very key if the base asks. A changed mode is only announced; the return value is
    // the base's alone.
    if (FSelectionToolsExtraBehavior->processKeyToggle(key, extraKeys, down))
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
    return TFilledBoundingRectangleShapeTool::processKeyToggle(key, extraKeys, down);
}

void TBoundingRectangleSelectionTool::doStartDraw(TFloatPoint projectPos)
{
    // The order counts: first the press may turn into an inverse one, then the old selection is
    // cleared if the press is still a plain one, and only then does the base start the new shape
    // on the emptied mask.
    FSelectionToolsExtraBehavior->processStartDraw(true);
    const TRectangle cleared =
        FSelectionToolsExtraBehavior->resetSelectionOnInitialStartDraw(pixelSelectionOf(getActiveProject()));
    planViewUpdate(cleared);
    if (refreshesCursorOnClear() && !cleared.isEmpty())
        refreshCursor();
    TFilledBoundingRectangleShapeTool::doStartDraw(projectPos);
}

void TBoundingRectangleSelectionTool::doMove(TFloatPoint projectPos)
{
    // Only hovering is offered to the movers. If one of them took over, this move belongs to it
    // and the base must not treat it as its own.
    if (FActiveDrawAction == cdaNone) {
        FSelectionToolsExtraBehavior->controlTemporarySelectionMoveTool(pixelSelectionOf(getActiveProject()),
                                                                        projectPos);
        if (!isStillActiveTool(this))
            return;
    }
    TFilledBoundingRectangleShapeTool::doMove(projectPos);
}

bool TBoundingRectangleSelectionTool::isExtendedEditModeEnabled()
{
    return selectionToolSettings.extendedEditMode;
}

// False outside a drag that released or newly pressed a modifier, so the Shift that selects smAdd
// does not also act on the shape.
bool TBoundingRectangleSelectionTool::allowsShapeOptionKeys()
{
    return FSelectionToolsExtraBehavior && FSelectionToolsExtraBehavior->allowExtraKeysForShapeOptions();
}

// --- TRectangleSelectionTool ------------------------------------------------------------------------

TRectangleSelectionTool::TRectangleSelectionTool(IDrawingFramework *drawingFramework)
    : TBoundingRectangleSelectionTool(drawingFramework),
      FFilledRotatedRectangle(std::make_unique<TFilledRotatedRectangle>())
{
    // The tool owns the shape through FFilledRotatedRectangle, and FFilledShape is set to the same
    // object. Both are wired up before reset runs, so the reset already finds a complete tool.
    FFilledRotatedRectangle->setFillHandler(FFillHandler.get());
    FFilledShape = FFilledRotatedRectangle.get();
    reset();
}

TRectangleSelectionTool::~TRectangleSelectionTool() = default;

TToolIdentifier TRectangleSelectionTool::getId()
{
    return tlRectangleSelection;
}

void TRectangleSelectionTool::updateShapeDimensions()
{
    FFilledRotatedRectangle->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

TCursor TRectangleSelectionTool::modeCursor(TSelectionModificationMode mode) const
{
    // Indexed by the enum's value: smReset (0) gives 37, smAdd (1) gives 38 and smSubtract (2)
    // gives 39. Reordering TSelectionModificationMode would mix up the cursors.
    static constexpr TCursor cursors[] = {37, 38, 39};
    return cursors[mode];
}

QString TRectangleSelectionTool::hintKey(bool dragging) const
{
    return dragging ? QStringLiteral("STRING_CONST.tool.rectangleSelection.usage.step2.hint")
                    : QStringLiteral("STRING_CONST.tool.rectangleSelection.usage.hint");
}

// --- TOvalSelectionTool -----------------------------------------------------------------------------

TOvalSelectionTool::TOvalSelectionTool(IDrawingFramework *drawingFramework)
    : TBoundingRectangleSelectionTool(drawingFramework), FFilledRotatedOval(std::make_unique<TFilledRotatedOval>())
{
    // Same wiring as for the rectangle: the shape gets its fill handler and becomes FFilledShape
    // before reset runs.
    FFilledRotatedOval->setFillHandler(FFillHandler.get());
    FFilledShape = FFilledRotatedOval.get();
    reset();
}

TOvalSelectionTool::~TOvalSelectionTool() = default;

TToolIdentifier TOvalSelectionTool::getId()
{
    return tlOvalSelection;
}

void TOvalSelectionTool::updateShapeDimensions()
{
    FFilledRotatedOval->setDimensions(getShapeWidth(), getShapeHeight(), getShapeCenter(), getRotationTarget());
}

TCursor TOvalSelectionTool::modeCursor(TSelectionModificationMode mode) const
{
    // The order follows TSelectionModificationMode, as in the rectangle tool: smSubtract (2) gives
    // 42.
    static constexpr TCursor cursors[] = {40, 41, 42};
    return cursors[mode];
}

QString TOvalSelectionTool::hintKey(bool dragging) const
{
    return dragging ? QStringLiteral("STRING_CONST.tool.ovalSelection.usage.step2.hint")
                    : QStringLiteral("STRING_CONST.tool.ovalSelection.usage.hint");
}

// --- TPolygonSelectionTool --------------------------------------------------------------------------

TPolygonSelectionTool::TPolygonSelectionTool(IDrawingFramework *drawingFramework)
    : TAbstractFilledPolygonTool(drawingFramework),
      FSelectionToolsExtraBehavior(std::make_unique<TSelectionToolsExtraBehavior>(this))
{
    FRespectLayerVisibility = false;
    FRequiresLayerWithFrames = false;
    FRespectLayerLock = false;
    FAllowsTemporaryPipette = false;
    FAllowsTemporaryLayerMover = true;
    FAutoScroll = true;
    FStopOnOtherMouseButton = false;
    FSupportsDoubleClick = false;
    FSupportsAlpha = false;
    FSupportsPressure = false;
    FSupportsSmartCopy = false;
    FWorkSpaceRestrictions = TWorkspaceRestrictions{};
    reset();
}

TPolygonSelectionTool::~TPolygonSelectionTool() = default;

// The cast is needed because the processor's accessor is not const; only its state is read here.
bool TPolygonSelectionTool::hasStarted() const
{
    return !const_cast<TPolygonSelectionTool *>(this)->polygonCanvasSelectionProcessor().isInitial();
}

// Once the first point is set, the layer mover may no longer step in, so a modifier key cannot
// take the canvas away from a half-entered polygon.
bool TPolygonSelectionTool::getAllowsTemporaryLayerMover()
{
    return FAllowsTemporaryLayerMover && !hasStarted();
}

void TPolygonSelectionTool::reset()
{
    TAbstractFilledPolygonTool::reset();
    if (FSelectionToolsExtraBehavior)
        FSelectionToolsExtraBehavior->reset();
}

// Resets after the base has prepared but returns the base's result. The mode starts as smReset
// even if Shift is already held; it follows the keyboard from the next key toggle on.
bool TPolygonSelectionTool::prepare()
{
    const bool prepared = TAbstractFilledPolygonTool::prepare();
    reset();
    return prepared;
}

void TPolygonSelectionTool::stop(bool toolSwitch)
{
    TAbstractFilledPolygonTool::stop(toolSwitch);
    FSelectionToolsExtraBehavior->stop();
}

void TPolygonSelectionTool::finish()
{
    // The base goes first because the behaviour's finish sets the mode back to smReset. In the
    // other order isInverseOperation would no longer report a subtracting polygon if the base
    // asked during its own finish.
    TAbstractFilledPolygonTool::finish();
    FSelectionToolsExtraBehavior->finish();
}

void TPolygonSelectionTool::postProcessAndStoreChanges()
{
    TAbstractFilledPolygonTool::postProcessAndStoreChanges();
    // The polygon is stored: a later cancel has nothing of it to take back.
    FSelectionToolsExtraBehavior->finish();
}

TToolIdentifier TPolygonSelectionTool::getId()
{
    return tlPolygonSelection;
}

QString TPolygonSelectionTool::getHint()
{
    return TSelectionToolsExtraBehavior::hintWithSubtractKey(
        QStringLiteral("STRING_CONST.tool.polygonSelection.usage.hint"));
}

TCursor TPolygonSelectionTool::getCursor()
{
    const TCursor cursor = TAbstractFilledPolygonTool::getCursor();
    return cursor != crDefault ? cursor : FSelectionToolsExtraBehavior->cursorOfMode(43, 44, 45);
}

bool TPolygonSelectionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // The Shift that adds to the selection must not lock the polygon's axis.
    movementLockProcessor().setApplyMoveLock(!TInputUtils::isKeyDown(vkShift));
    const bool result = TAbstractFilledPolygonTool::processKeyToggle(key, extraKeys, down);
    // The mode is frozen while a polygon is being entered, so keys used between points do not
    // change how the whole shape is applied. Since hasStarted is asked after the base handled the
    // key, a key that ended the polygon lets the mode follow the keyboard at once.
    if (!hasStarted() && FSelectionToolsExtraBehavior->processKeyToggle(key, extraKeys, down))
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, getId()));
    return result;
}

void TPolygonSelectionTool::doStartDraw(TFloatPoint projectPos)
{
    // Passes false, so the draw action stays as pressed; subtracting reaches the polygon through
    // isInverseOperation, which reads the mode directly.
    FSelectionToolsExtraBehavior->processStartDraw(false);
    // Only the first press may replace the old selection. Calling the clearing for a later point
    // would wipe FExecuteUndoOnStop, and a cancel could then no longer bring the old selection
    // back.
    if (!hasStarted()) {
        const TRectangle cleared =
            FSelectionToolsExtraBehavior->resetSelectionOnInitialStartDraw(pixelSelectionOf(getActiveProject()));
        if (!cleared.isEmpty()) {
            planViewUpdate(cleared);
            refreshCursor();
        }
    }
    TAbstractFilledPolygonTool::doStartDraw(projectPos);
}

void TPolygonSelectionTool::doMove(TFloatPoint projectPos)
{
    if (FActiveDrawAction == cdaNone) {
        FSelectionToolsExtraBehavior->controlTemporarySelectionMoveTool(pixelSelectionOf(getActiveProject()),
                                                                        projectPos);
        if (!isStillActiveTool(this))
            return;
    }
    TAbstractFilledPolygonTool::doMove(projectPos);
}

bool TPolygonSelectionTool::usesPaintMode()
{
    return false;
}

bool TPolygonSelectionTool::modifiesPixelSelection()
{
    return true;
}

bool TPolygonSelectionTool::getAutoClose()
{
    return selectionToolSettings.autoClose;
}

// The two conditions are joined by "or", so a background press in subtract mode is still a single
// inversion and does not turn back into adding.
bool TPolygonSelectionTool::isInverseOperation()
{
    return FSelectionToolsExtraBehavior->selectionModificationMode() == smSubtract ||
           FInitialDrawAction == cdaBackground;
}

// --- TMoveSelectionTool -----------------------------------------------------------------------------

TMoveSelectionTool::TMoveSelectionTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework)
{
    FAutoScroll = true;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    reset();
}

TMoveSelectionTool::~TMoveSelectionTool() = default;

// Treats a switched-off selection like a missing one, so a drag cannot start on a mask that is not
// in effect.
TPixelSelection *TMoveSelectionTool::activePixelSelection() const
{
    TProject *project = getActiveProject();
    return project && project->isPixelSelectionEnabled() ? project->pixelSelection() : nullptr;
}

bool TMoveSelectionTool::controlTemporaryMoveTool(TPixelSelection *pixelSelection, TFloatPoint position)
{
    TToolManager *manager = toolManager();
    TProject *project = getActiveProject();
    if (!manager || !project)
        return false;
    IDrawingFramework *framework = drawingFramework();
    TCanvasTool *active = manager->getActiveTool(false);
    auto *polygonTool = dynamic_cast<TPolygonSelectionTool *>(active);
    // The order of the tests matters: the position is known to lie inside the project and the map
    // to exist before the pixel under the cursor is read. Floating pixels rule the move out here
    // and are left to the layer mover; a started polygon rules it out so that its next point can
    // be placed over selected pixels.
    const bool canMove =
        framework && framework->activeShortCut() == scNone && !position.isEmpty() &&
        project->getSizeAsRectangle(false).isInArea(position) && pixelSelection && project->isPixelSelectionEnabled() &&
        pixelSelection->map() && active && active->activeDrawAction() == cdaNone &&
        active->initialDrawAction() == cdaNone &&
        pixelSelection->map()->getValue(position.intPoint(false).x, position.intPoint(false).y) &&
        !TFloatingSelectionUtils::activeDefinition(*project) && !(polygonTool && polygonTool->hasStarted());
    if (canMove) {
        // False here does not mean the tool is idle: when it is already the active one, it simply
        // stays so and nothing is installed again.
        if (!isSelectionToolId(active->getId()))
            return false;
        IDrawingArea *area = getActiveDrawingArea();
        manager->setTemporaryTool(tlMoveSelection, area ? area->canvasViewInformation() : nullptr, true);
        return true;
    }
    // Hands back only when it is the temporary tool; chosen by the user as the regular tool, it
    // stays while the cursor is off the selection.
    if (manager->temporaryTool() == this)
        manager->releaseTemporaryTool();
    return false;
}

bool TMoveSelectionTool::startMove(TFloatPoint position)
{
    TPixelSelection *selection = activePixelSelection();
    if (!selection || !selection->map() || selection->map()->isEmpty() || FActiveDrawAction != cdaForeground)
        return false;
    const TRectangle area = selection->map()->getMinArea();
    FFloatingSelectionPortion = selection->map()->createCopy(area);
    if (!FFloatingSelectionPortion)
        return false;
    FFloatingSelectionPortionInitialOffset = area.getTopLeft();
    FFDragStartPosition = position;
    // Needs the portion, its offset and the start position set above. With the drag start as
    // position the offset is zero, and without snapping the result is exactly the mask's original
    // area. FModifiedArea therefore covers the place the mask leaves, whatever tile it snaps to
    // later.
    FModifiedArea = calculateTargetArea(position, false);
    return true;
}

TRectangle TMoveSelectionTool::calculateTargetArea(TFloatPoint position, bool snapToTiles) const
{
    // The offset is always measured from the drag's start, so rounding does not add up over many
    // moves. With a start at (12, 7), the cursor at (15, 5) and a portion first at (10, 6), the
    // offset is (3, -2) and the new top left (13, 4). Tile snapping then applies to that corner,
    // not to the offset.
    const TPoint offset =
        TFloatPoint{position.Fx - FFDragStartPosition.Fx, position.Fy - FFDragStartPosition.Fy}.intPoint(false);
    TPoint topLeft(FFloatingSelectionPortionInitialOffset.x + offset.x,
                   FFloatingSelectionPortionInitialOffset.y + offset.y);
    TProject *project = getActiveProject();
    if (snapToTiles && project && project->isTileMappingEnabled() && project->tileMapEngine() &&
        project->tileMapEngine()->updateMode() == tmumPlaceTiles)
        topLeft = project->tileMapEngine()->getTilePixelPosFromFreePixelPos(topLeft);
    return TRectangle::fromValues(topLeft.x, topLeft.y, FFloatingSelectionPortion->width(),
                                  FFloatingSelectionPortion->height());
}

void TMoveSelectionTool::moveTo(TFloatPoint position)
{
    dispatchNow(TCursorPositionInfoEvent(position, false));
    // Without a foreground drag this is a hover: the tool only checks whether it should stay or
    // hand the input back.
    if (FActiveDrawAction != cdaForeground) {
        TProject *project = getActiveProject();
        controlTemporaryMoveTool(project ? project->pixelSelection() : nullptr, position);
        return;
    }
    TPixelSelection *selection = activePixelSelection();
    if (!selection || !selection->map() || !FFloatingSelectionPortion)
        return;
    const TRectangle target = calculateTargetArea(position, true);
    dispatchNow(TObjectSizeInfoEvent(target));
    // The portion stays whole, so bits pushed past the edge come back when moved back.
    selection->map()->clear();
    selection->map()->setValues(target.left, target.top, *FFloatingSelectionPortion);
    // Grows over every place the mask has visited, not just the last one, so that redrawing,
    // comparing, recording and restoring also reach the places it has left again.
    FModifiedArea.include(target);
    if (IDrawingFramework *framework = drawingFramework()) {
        framework->includeForViewUpdate(vumOverlaysOnly, grownByOne(FModifiedArea));
        framework->repositionViews(target, true);
    }
    refreshCursor();
}

void TMoveSelectionTool::doStartDraw(TFloatPoint projectPos)
{
    // A failed start, such as a press with another button or on an empty mask, resets the tool so
    // that no half-prepared drag remains.
    if (startMove(projectPos))
        moveTo(projectPos);
    else
        reset();
}

void TMoveSelectionTool::doMove(TFloatPoint projectPos)
{
    // Moves within the same pixel are skipped, since the mask moves by whole pixels and would not
    // change. An empty position on either side is let through.
    if (!FPreviousPosition.isEmpty() && !projectPos.isEmpty() &&
        FPreviousPosition.intPoint(false) == projectPos.intPoint(false))
        return;
    moveTo(projectPos);
}

void TMoveSelectionTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TMoveSelectionTool::postProcessAndStoreChanges()
{
    finish();
}

void TMoveSelectionTool::finish()
{
    TProject *project = getActiveProject();
    TPixelSelection *selection = activePixelSelection();
    // A drag that ended where it began (less than a pixel) changed nothing and records nothing.
    const bool changed = selection && selection->map() && selection->mapBackup() &&
                         !selection->mapBackup()->getMinDifference(*selection->map(), FModifiedArea).isEmpty();
    if (FModifiedArea.isEmpty() || !project || !changed) {
        reset();
        return;
    }
    // A move that undo could not take back (reported) does not stay.
    if (!TOperationUtil::savePixelSelectionData(*project, FModifiedArea, true, false)) {
        stop(false);
        return;
    }
    // Follows the recording, during which the backup still holds the old mask. From here on the
    // moved mask is the state that a later cancel returns to and the next drag is compared with.
    project->backupPixelSelection(FModifiedArea);
    dispatchNow(TObjectSizeInfoEvent());
    dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged}));
    reset();
}

// Restoring FModifiedArea is enough, because it holds the original place and every target since.
// It has to happen before reset, which drops the drag's data. After a mere hover the area is empty
// and the mask is not touched.
void TMoveSelectionTool::stop(bool)
{
    TProject *project = getActiveProject();
    if (!FModifiedArea.isEmpty() && project) {
        project->restorePixelSelectionFromBackup(FModifiedArea);
        dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged}));
    }
    reset();
}

// Drops only the data of the drag and leaves the mask as it stands; without the portion, moveTo
// changes nothing. A drag in progress must therefore go through finish or stop, not straight
// through here.
void TMoveSelectionTool::reset()
{
    TCanvasTool::reset();
    FFloatingSelectionPortion.reset();
    FFDragStartPosition = TFloatPoint::asEmpty();
    FFloatingSelectionPortionInitialOffset = undefinedPoint;
}

bool TMoveSelectionTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

TToolIdentifier TMoveSelectionTool::getId()
{
    return tlMoveSelection;
}

QString TMoveSelectionTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.moveSelection.usage.hint"));
}

TCursor TMoveSelectionTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : moveSelectionCursor;
}

bool TMoveSelectionTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // Cancel and finish keys come first, so they end the drag before the same key can switch tools
    // or reach another one.
    if (processCancelFinishKeys(key, extraKeys, down))
        return true;
    TToolManager *manager = toolManager();
    if (!manager)
        return false;
    if (!down && manager->temporaryTool() == this) {
        manager->releaseTemporaryTool();
        return true;
    }
    TProject *project = getActiveProject();
    controlTemporaryMoveTool(project ? project->pixelSelection() : nullptr, FCurrentPosition);
    // The selection tool behind sees the modifier at once, so its mode follows the key.
    TCanvasTool *active = manager->getActiveTool(false);
    // The test against this keeps the forwarded key from calling this method again without end.
    if (active && active != this)
        active->processKeyToggle(key, extraKeys, down);
    return false;
}
