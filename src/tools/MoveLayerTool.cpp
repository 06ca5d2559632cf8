/*
 * Moves pixels by lifting them into a floating block and shifting that block's offset as the
 * pointer moves. The press in doStartDraw notes the kind of move, the first step lifts the pixels
 * through startFloatingMove if nothing floats yet, later steps set the offset, and endMove puts
 * the block down or leaves it floating. Flags set at the press steer the release, so reset comes
 * after they are read. Undo records go into a combined operation that can outlive one drag and
 * that finish closes. The remaining methods mostly switch the tool in and out of temporary use.
 */
#include "tools/MoveLayerTool.h"

#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Notifications.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "image/ProjectOverlays.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/SymmetryCenterTools.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

#include <cmath>
#include <memory>

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;

// Compares with the generic codes alone, so a caller has to pass those and not the left or right
// variants.
bool isModifierKey(uint16_t key)
{
    return key == vkShift || key == vkControl || key == vkMenu;
}

// The low byte of a shortcut is the key and the modifier flags lie above it, so 0x4056 gives 0x56.
// A result of 0 means that no key is set and must not be taken for a match.
uint16_t keyOf(TShortCut shortCut)
{
    return uint16_t(shortCut & 0xFF);
}

// An empty point matches nothing, not even another empty point. A move without a previous position
// is therefore not dropped as a repeat here; moveFloatingSelectionTo turns it away with its own
// empty test.
bool onSamePixel(TFloatPoint a, TFloatPoint b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intPoint(false) == b.intPoint(false);
}

// Locked layers are left out in both modes, and layers inside a selected group are included.
// canApplyOperation asks without the visibility condition, the check at the press with it.
TProjectLayerStack::TFilterOptions modifiableLayerFilter(bool visibleOnly)
{
    TProjectLayerStack::TFilterOptions options{TProjectLayerStack::foNotLocked,
                                               TProjectLayerStack::foIncludeLayersOfSelectedGroups};
    if (visibleOnly)
        options.include(TProjectLayerStack::foVisible);
    return options;
}

int32_t countModifiableSelectedLayers(const TProject &project, bool visibleOnly)
{
    return project.getLayerStack().getLayerCount(
        flsSelected, TProjectLayer::TLayerTypes{TProjectLayer::ltMultiFrame, TProjectLayer::ltSingleFrame},
        modifiableLayerFilter(visibleOnly));
}

} // namespace

TMoveLayerTool::TMoveLayerTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework)
{
    FRespectLayerVisibility = true;
    FAutoScroll = true;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TMoveLayerTool::~TMoveLayerTool() = default;

bool TMoveLayerTool::isTemporaryTool() const
{
    TToolManager *manager = toolManager();
    return manager && manager->temporaryTool() == this;
}

// While an activation shortcut with Ctrl is held, Ctrl reads as down and the drag would turn into
// a copy, so Alt takes over the role. getHint makes the same choice, and the two must stay in
// step.
bool TMoveLayerTool::isCopyModifierDown() const
{
    if (FTemporaryActivationShortCut & scCtrl)
        return TInputUtils::isAltDown();
    return TInputUtils::isCtrlDown();
}

bool TMoveLayerTool::isOnFloatingPixels(TFloatPoint position) const
{
    TProject *project = getActiveProject();
    if (!project || position.isEmpty())
        return false;
    const TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project);
    return definition && definition->inSelection(position);
}

// A floating block is enough by itself, whatever the state of the layers. Hidden layers count here
// too, so this can be true where ensureSelectedLayersCanBeModifiedOrComplain still refuses the
// press.
bool TMoveLayerTool::canApplyOperation()
{
    TProject *project = getActiveProject();
    if (!project)
        return false;
    return TFloatingSelectionUtils::activeDefinition(*project) || countModifiableSelectedLayers(*project, false) >= 1;
}

bool TMoveLayerTool::ensureSelectedLayersCanBeModifiedOrComplain()
{
    TProject *project = getActiveProject();
    if (!project)
        return false;
    if (TFloatingSelectionUtils::activeDefinition(*project) || countModifiableSelectedLayers(*project, true) > 0)
        return true;
    dispatchNow(TNotificationDisplayEvent(
        nkError, getTextValue(QStringLiteral("STRING_CONST.layerModification.error.allLayersLockedOrInvisible")),
        5000));
    return false;
}

// --- the drag ------------------------------------------------------------------------------------------

void TMoveLayerTool::doStartDraw(TFloatPoint)
{
    TProject *project = getActiveProject();
    if (!project)
        return;
    const TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project);
    FSelectionAvailableAtStart = project->isPixelSelectionEnabled();
    FFirstMoveDone = false;
    // Decided at the press because the lift creates a floating block, after which the same test
    // would give false. endMove relies on this value to know that it has to fixate the block.
    FIsLayerMoveMode = !FSelectionAvailableAtStart && !definition;
    // With nothing floating yet the offset stays undefined until startFloatingMove fills it in
    // after the lift.
    if (definition)
        FFDragStartFloatingSelectionOffset = definition->offset();
    // Picking can change which layers are selected, so it has to precede the check that they can
    // be modified. If the check fails, reset clears the flags set above.
    selectLayerUnderCursor();
    if (!ensureSelectedLayersCanBeModifiedOrComplain())
        reset();
}

void TMoveLayerTool::selectLayerUnderCursor()
{
    TProject *project = getActiveProject();
    if (!project || TFloatingSelectionUtils::activeDefinition(*project) || !moveLayer.autoSelectLayer ||
        FCurrentPosition.isEmpty())
        return;
    TPickLayerTool::pickLayerAt(*project, FCurrentPosition.intPoint(false), TInputUtils::isShiftDown());
}

void TMoveLayerTool::doMove(TFloatPoint projectPos)
{
    if (onSamePixel(projectPos, FPreviousPosition))
        return;
    moveFloatingSelectionTo(projectPos);
}

void TMoveLayerTool::moveFloatingSelectionTo(TFloatPoint position)
{
    TProject *project = getActiveProject();
    if (!project || position.isEmpty() || FPreviousPosition.isEmpty() || onSamePixel(position, FPreviousPosition))
        return;
    dispatchNow(TCursorPositionInfoEvent(position, false));
    IDrawingFramework *framework = drawingFramework();
    TOperationHistory *history = project->operationHistory();
    // Read before the lift below, so that it tells a block that was already floating from one that
    // this very step creates. The two need different undo records.
    const bool floatingBefore = TFloatingSelectionUtils::activeDefinition(*project) != nullptr;
    if (FActiveDrawAction == cdaForeground) {
        if (floatingBefore) {
            // Dragging with the copy modifier leaves a copy at the old place.
            if (!FFirstMoveDone && isCopyModifierDown()) {
                // The copy and the block's moves are one step, open for the next drag as well.
                history->openKeptCombinedOperation();
                // FFirstMoveDone limits the stamp to one per drag; without it, each step with the
                // modifier down would leave another copy. It also has to happen before setOffset,
                // while the block is still at its old place.
                TRectangle stamped = TRectangle::emptyRectangle();
                if (auto placed = TFloatingSelectionUtils::placeToCanvas(*project, stamped))
                    history->append(std::move(placed));
                if (framework && !stamped.isEmpty())
                    framework->includeForViewUpdate(vumAll, stamped);
            }
        } else if (!startFloatingMove()) {
            // A failed lift ends the drag. reset has made the start offset undefined, so the
            // offset calculation below must not be reached.
            reset();
            return;
        }
        // The position record is taken before setOffset, or it would hold the new place. A block
        // lifted in this same step already has its record from startFloatingMove, hence the test
        // of floatingBefore.
        if (TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project)) {
            // The first step away from the press records where the block was, for undo.
            if (floatingBefore && onSamePixel(FPreviousPosition, FStrokeStartPosition))
                if (auto stored = TFloatingSelectionPositionStoreOperation::execute(*project))
                    history->append(std::move(stored));
            // Measured from the press and not from the last step, so fractions do not add up over
            // a drag. A press at x 10.75 and a pointer at 13.25 give 2.5, floored to 2; with a
            // start offset of 5 the block goes to 7. Leftwards, 10.0 to 9.5 gives -0.5 and so -1,
            // where a plain cast would give 0.
            const auto dx = int32_t(std::floor(position.Fx - FStrokeStartPosition.Fx));
            const auto dy = int32_t(std::floor(position.Fy - FStrokeStartPosition.Fy));
            TPoint offset{dx + FFDragStartFloatingSelectionOffset.x, dy + FFDragStartFloatingSelectionOffset.y};
            // While tiles are being placed, the engine converts the free offset first. The
            // converted value then goes to both the definition and the overlay, so that data and
            // display agree.
            TTileMapEngine *engine = project->tileMapEngine();
            if (project->isTileMappingEnabled() && engine && engine->updateMode() == tmumPlaceTiles)
                offset = engine->getTilePixelPosFromFreePixelPos(offset);
            definition->setOffset(offset);
            if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(*project))
                overlay->setPlainModeOffset(offset);
            dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged}));
            FFirstMoveDone = true;
        }
    }
    // Looked up again because the branch above may just have created the block. Without one, the
    // events are sent with no area.
    if (const TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project)) {
        dispatchNow(TObjectStartEndInfoEvent(definition->projectArea()));
        dispatchNow(TObjectSizeInfoEvent(definition->projectArea()));
    } else {
        dispatchNow(TObjectStartEndInfoEvent());
        dispatchNow(TObjectSizeInfoEvent());
    }
    renderPendingViewUpdates(framework);
}

// Lifts the pixels at the first step of a drag and returns false if nothing ends up floating. The
// undo records are appended in the order selection, lift, start position.
bool TMoveLayerTool::startFloatingMove()
{
    TProject *project = getActiveProject();
    if (!project)
        return false;
    IDrawingFramework *framework = drawingFramework();
    TOperationHistory *history = project->operationHistory();
    FFloatingSelectionActiveOnDragStart = TFloatingSelectionUtils::activeDefinition(*project) != nullptr;
    // The lift and every drag of the block up to its anchoring are one step: the bracket stays
    // open from one drag to the next.
    const bool openedHere = history->openKeptCombinedOperation();
    if (!FFloatingSelectionActiveOnDragStart) {
        if (project->isPixelSelectionEnabled()) {
            // The selection is stored before createFromSelection runs, so that the record holds
            // the state from before the lift. If storeModification returns false, the operation is
            // discarded and the history gets no entry for it.
            auto selectionOperation = std::make_unique<TPixelSelectionOperation>(history, QString());
            if (selectionOperation->storeModification(false))
                history->append(std::move(selectionOperation));
        }
        // The modifier counts at the moment of the lift; pressing it later in the same drag does
        // not turn a cut into a copy. Only a cut plans a view update for the source area.
        const bool cut = !isCopyModifierDown();
        if (auto created = TFloatingSelectionUtils::createFromSelection(*project, cut, true)) {
            const TRectangle area = created->overallAffectedArea();
            history->append(std::move(created));
            dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{uePixelSelectionChanged}));
            if (cut && framework)
                framework->includeForViewUpdate(vumAll, area);
        }
    }
    TFloatingPixelDefinition *definition = TFloatingSelectionUtils::activeDefinition(*project);
    // openedHere is false when an earlier drag opened the bracket. Closing it in that case would
    // split a step that is still being collected.
    if (!definition) {
        // Nothing to lift: the bracket opened for the drag must not catch the next operation.
        if (openedHere)
            history->closeCombinedOperation();
        renderPendingViewUpdates(framework);
        FFirstMoveDone = false;
        return false;
    }
    // moveFloatingSelectionTo adds the pointer's distance to this value, so it has to be the
    // block's offset before its first move.
    FFDragStartFloatingSelectionOffset = definition->offset();
    if (TFloatingPixelsOverlay *overlay = TFloatingSelectionUtils::floatingOverlay(*project)) {
        overlay->setUp(definition->pixelDataRef());
        overlay->setPlainModeOffset(definition->offset());
    }
    if (auto stored = TFloatingSelectionPositionStoreOperation::execute(*project))
        history->append(std::move(stored));
    renderPendingViewUpdates(framework);
    return true;
}

void TMoveLayerTool::doEndDraw(TFloatPoint)
{
    endMove();
}

// The two tests below exclude each other, since layer mode requires that no pixel selection
// existed at the press. For a block that was already floating without a selection neither applies,
// and it stays afloat. reset comes last because it clears the flags read here; if no draw action
// began, it is all that happens.
void TMoveLayerTool::endMove()
{
    TProject *project = getActiveProject();
    if (FInitialDrawAction == cdaNone || !project) {
        reset();
        return;
    }
    if (FSelectionAvailableAtStart)
        TFloatingSelectionUtils::applySelectionToProject(*project, false);
    if (FIsLayerMoveMode)
        TFloatingSelectionUtils::fixate(*project, false, FSelectionAvailableAtStart);
    dispatchNow(TUiUpdateEvent(TUiUpdateElementsSet{ueCanvasOverlaysChanged}));
    reset();
}

void TMoveLayerTool::postProcessAndStoreChanges() {}

// A release through doEndDraw leaves the combined operation open for the next drag, while finish
// closes it. endMove goes first, so that the bracket is still open while the block is put down.
void TMoveLayerTool::finish()
{
    endMove();
    if (TProject *project = getActiveProject())
        project->operationHistory()->closeCombinedOperation();
}

// Clears the state of a single drag. The activation shortcut is a setting and is kept.
void TMoveLayerTool::reset()
{
    TCanvasTool::reset();
    FSelectionAvailableAtStart = false;
    FFirstMoveDone = false;
    FIsLayerMoveMode = false;
    FFDragStartFloatingSelectionOffset = undefinedPoint;
}

bool TMoveLayerTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

void TMoveLayerTool::stop(bool)
{
    // A drag stopped before its release (the temporary mover let go on another key, a modal window
    // taking over) ends as the release would: the selection follows the block, and a layer moved
    // without a selection is put down, instead of staying lifted with no tool holding it.
    endMove();
}

TToolIdentifier TMoveLayerTool::getId()
{
    return tlMoveLayer;
}

QString TMoveLayerTool::getHint()
{
    const TShortCut copyModifier = shortCutOfKey((FTemporaryActivationShortCut & scCtrl) ? vkMenu : vkControl, {});
    TProject *project = getActiveProject();
    const bool floating = project && TFloatingSelectionUtils::activeDefinition(*project);
    const QString key = floating ? QStringLiteral("STRING_CONST.tool.moveLayer.usage.floatingSelectionActive.hint")
                                 : QStringLiteral("STRING_CONST.tool.moveLayer.usage.hint");
    return getTextValueWithArgs(key, {shortCutToLocalizedText(copyModifier)});
}

// A cursor chosen by the base class wins; the copy and move cursors replace only the default one.
TCursor TMoveLayerTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    if (cursor != crDefault)
        return cursor;
    return isCopyModifierDown() ? copyLayerCursor : moveLayerCursor;
}

// --- temporary use ---------------------------------------------------------------------------------

bool TMoveLayerTool::activateTemporaryOnKeyStroke(TFloatPoint position, uint16_t key)
{
    TToolManager *manager = toolManager();
    TProject *project = getActiveProject();
    if (!manager || !project || manager->getActiveTool(false) == this)
        return false;
    const uint16_t activationKey = keyOf(FTemporaryActivationShortCut);
    if (activationKey == 0 || activationKey != key || TInputUtils::isOtherModifierDown(key))
        return false;
    if (position.isEmpty() || !project->getSizeAsRectangle(false).isInArea(position))
        return false;
    // The tool underneath keeps the key if it uses the shortcut itself, does not admit the mover,
    // or has a draw action under way, which a switch would interrupt.
    TCanvasTool *underlying = manager->getActiveTool(true);
    if (underlying && (underlying->isShortCutUsed(FTemporaryActivationShortCut) ||
                       !underlying->allowsTemporaryLayerMover() || underlying->activeDrawAction() != cdaNone))
        return false;
    if (manager->isShortCutUsedByCurrentToolForStereoDrawing(FTemporaryActivationShortCut))
        return false;
    IDrawingArea *area = getActiveDrawingArea();
    manager->setTemporaryTool(tlMoveLayer, area ? area->canvasViewInformation() : nullptr, true);
    return true;
}

bool TMoveLayerTool::controlTemporaryOnFloatingPixels(TPixelSelection *, TFloatPoint position)
{
    TToolManager *manager = toolManager();
    if (!manager)
        return false;
    const bool onFloating = isOnFloatingPixels(position);
    if (onFloating && !isTemporaryTool()) {
        TCanvasTool *underlying = manager->getActiveTool(true);
        if (underlying == this || (underlying && !underlying->allowsTemporaryLayerMover()))
            return false;
        IDrawingArea *area = getActiveDrawingArea();
        manager->setTemporaryTool(tlMoveLayer, area ? area->canvasViewInformation() : nullptr, true);
        return true;
    }
    // A held activation key keeps the tool active away from the block; otherwise the next hover
    // would undo what activateTemporaryOnKeyStroke did. The test for 0 stops an unset shortcut
    // from being looked up as a key.
    const uint16_t activationKey = keyOf(FTemporaryActivationShortCut);
    if (!onFloating && isTemporaryTool() && !(activationKey != 0 && TInputUtils::isKeyDown(activationKey))) {
        manager->releaseTemporaryTool();
        return true;
    }
    return false;
}

bool TMoveLayerTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    bool handled = false;
    if (isTemporaryTool()) {
        TToolManager *manager = toolManager();
        // Over floating pixels a modifier chooses between copying and moving, so it does not
        // release the tool there, even if it is the activation key as well.
        const bool keepForModifier = isModifierKey(key) && isOnFloatingPixels(FCurrentPosition);
        const uint16_t activationKey = keyOf(FTemporaryActivationShortCut);
        TCanvasTool *underlying = manager->getActiveTool(true);
        // Three events release the tool: another non-modifier key going down, the activation key
        // going up, or a key going down that the tool underneath uses as a shortcut. The last one
        // brings in modifiers, which the first passes over.
        const bool release =
            !keepForModifier &&
            ((down && !isModifierKey(key) && key != activationKey) || (!down && key == activationKey) ||
             (down && underlying && underlying != this &&
              underlying->isShortCutUsed(shortCutOfKey(key, extraKeys))));
        if (release) {
            manager->releaseTemporaryTool();
            handled = true;
        }
    }
    // The cursor and hint follow the copy modifier.
    if (key == vkControl || key == vkMenu)
        dispatchNow(TToolEvent(TToolEventElementsSet{teToolCanvasOptionsChanged}, tlMoveLayer));
    return handled;
}

// Modifier keys are claimed even when no activation key is set, because they switch between
// copying and moving.
bool TMoveLayerTool::isShortCutUsed(TShortCut shortCut)
{
    const uint16_t key = keyOf(shortCut);
    return (key != 0 && key == keyOf(FTemporaryActivationShortCut)) || isModifierKey(key);
}
