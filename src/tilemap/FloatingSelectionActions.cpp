/*
 * Carries out the user's commands on a project's floating block: lifting it, putting it down,
 * removing it, taking its creation back and moving it by keyboard. Putting down, removing and
 * moving build an operation that goes to the history; a lift hands its operation to the caller
 * instead, and taking back undoes the creation already recorded. Commands on an existing block do
 * nothing without an active definition. The key handler maps shortcuts to these commands and
 * performs the moves itself.
 */
#include "tilemap/FloatingSelectionUtils.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "history/PixelSelectionOperation.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/PasteOperations.h"
#include "tilemap/TileMapEngine.h"

#include <array>

namespace {

// Without an initialised queue the event is destroyed unsent, so callers need no check of their
// own.
void dispatchEvent(std::unique_ptr<TAppEvent> event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

void applyEventsOf(TProcessedOperation &operation)
{
    if (isAppEventQueueInitialized())
        operation.applyEvents(appEventQueue(), false);
}

// The engine of a tile-map project that places whole tiles; null otherwise.
TTileMapEngine *tilePlacingEngine(TProject &project)
{
    TTileMapEngine *engine = project.tileMapEngine();
    if (!project.isTileMappingEnabled() || !engine || engine->updateMode() != tmumPlaceTiles)
        return nullptr;
    return engine;
}

// Both events go out without an area here, whereas a move sends them with the block's new area.
void clearStatusDisplay()
{
    dispatchEvent(std::make_unique<TObjectSizeInfoEvent>());
    dispatchEvent(std::make_unique<TObjectStartEndInfoEvent>());
}

// dx and dy give a direction of one unit, not a distance; y grows downwards, so up is -1. The
// distance comes later, from large or from the tile size.
struct TKeyMove {
    const char *shortCutName;
    int32_t dx;
    int32_t dy;
    bool large;
};

constexpr std::array<TKeyMove, 8> keyMoves{{
    {"shortCutMoveObjectRight", 1, 0, false},
    {"shortCutMoveObjectLeft", -1, 0, false},
    {"shortCutMoveObjectUp", 0, -1, false},
    {"shortCutMoveObjectDown", 0, 1, false},
    {"shortCutMoveObjectRight10px", 1, 0, true},
    {"shortCutMoveObjectLeft10px", -1, 0, true},
    {"shortCutMoveObjectUp10px", 0, -1, true},
    {"shortCutMoveObjectDown10px", 0, 1, true},
}};

} // namespace

void TFloatingSelectionUtils::fixate(TProject &project, bool startCombinedOperation, bool keepAsSelection)
{
    if (!activeDefinition(project))
        return;
    if (isAllLayersLocked(project)) {
        postAllLayersLockedError();
        return;
    }
    TOperationHistory &history = *project.operationHistory();
    // Put down without its shape kept as the selection, the block takes the selection away: the
    // step records the selection first, so that its undo brings the selection back with the block.
    std::unique_ptr<TPixelSelectionOperation> selectionBefore;
    if (!keepAsSelection && project.isPixelSelectionEnabled()) {
        selectionBefore = std::make_unique<TPixelSelectionOperation>(&history, QString());
        if (!selectionBefore->storeModification(false))
            return; // reported; the block stays floating
    }
    auto operation = TFloatingSelectionFixateOperation::execute(project, keepAsSelection);
    // A refused put-down leaves nothing in the history: the selection step is appended further
    // down, so on this return it is simply destroyed.
    if (!operation)
        return;
    // A bracket the caller opened takes the step; otherwise one of our own holds it.
    if (!history.isCombinedOperationOpen())
        history.openCombinedOperation();
    if (selectionBefore)
        history.append(std::move(selectionBefore));
    // append takes the ownership, so this raw pointer is what the UI connector and the events work
    // with afterwards.
    TProcessedOperation *appended = operation.get();
    history.append(std::move(operation));
    TProcessedOperationUiConnector::buildAndprocess(appended);
    applyEventsOf(*appended);
    // With startCombinedOperation the bracket stays open, so the caller's next steps join this one
    // and the caller has to close it.
    if (!startCombinedOperation)
        history.closeCombinedOperation();
}

bool TFloatingSelectionUtils::remove(TProject &project, bool keepAsSelection)
{
    if (!activeDefinition(project))
        return false;
    auto operation = TFloatingSelectionRemoveOperation::execute(project, keepAsSelection, true);
    // False also covers a block that could not be stored: it still floats and the history is
    // unchanged.
    if (!operation)
        return false;
    TProcessedOperation *appended = operation.get();
    project.operationHistory()->append(std::move(operation));
    applyEventsOf(*appended);
    return true;
}

// The lift itself happens inside execute. An empty area means that nothing was lifted or the cut
// could not be recorded, so the operation is thrown away; otherwise the caller owns it and has to
// append it to make the lift undoable.
std::unique_ptr<TFloatingSelectionCreateOperation> TFloatingSelectionUtils::createFromSelection(TProject &project,
                                                                                              bool cut,
                                                                                              bool activateOverlay)
{
    if (!project.floatingPixelDefinition())
        return nullptr;
    auto operation = TFloatingSelectionCreateOperation::execute(project, cut, activateOverlay);
    if (operation->overallAffectedArea().isEmpty())
        return nullptr;
    return operation;
}

void TFloatingSelectionUtils::abort(TProject &project)
{
    if (!activeDefinition(project))
        return;
    TOperationHistory &history = *project.operationHistory();
    int32_t position = history.findLastPosition(operationClass<TFloatingSelectionCreateOperation>());
    if (position <= 0)
        position = history.findLastPosition(operationClass<TPasteToFloatingSelectionOperation>());
    // Only a creation that is applied can be taken back: undoing at a position past the applied
    // ones would undo some other step instead.
    if (position <= 0 || position > history.getPosition())
        return;
    // With the creation at position 5 and two moves after it, trimming to 5 makes the creation the
    // last step, the undo goes to 4, and the trim to 4 below removes the creation so that it
    // cannot be redone. The moves need no undo of their own, as undoing the creation releases the
    // block.
    history.trimTo(position);
    TProcessedOperationUiConnector connector(&project);
    history.undo(&connector);
    // An undo that could not be carried out leaves the creation in place.
    if (history.getPosition() < position)
        history.trimTo(position - 1);
}

// Returns true when the key was one of the shortcuts handled here, even if the command behind it
// declined, such as a put-down with all layers locked.
bool TFloatingSelectionUtils::processKeyToggle(TProject &project, IDrawingFramework *drawingFramework, uint16_t key,
                                               TShiftState extraKeys, bool /*down*/)
{
    TFloatingPixelDefinition *definition = activeDefinition(project);
    if (!definition)
        return false;
    if (matchesNamedShortCut(QStringLiteral("shortCutCancelOperation"), key, extraKeys)) {
        if (definition->createdByPaste())
            remove(project, false);
        else
            abort(project);
        clearStatusDisplay();
        return true;
    }
    if (matchesNamedShortCut(QStringLiteral("shortCutRemoveFloatingObject"), key, extraKeys)) {
        remove(project, false);
        clearStatusDisplay();
        return true;
    }
    if (matchesNamedShortCut(QStringLiteral("shortCutFinishOperation"), key, extraKeys)) {
        // While a selection is active, the put-down keeps the block's shape as the selection;
        // otherwise none is left.
        const bool selectionActive = project.pixelSelection() && project.pixelSelection()->active();
        fixate(project, false, selectionActive);
        clearStatusDisplay();
        return true;
    }

    const TKeyMove *move = nullptr;
    for (const TKeyMove &candidate : keyMoves)
        if (matchesNamedShortCut(QString::fromLatin1(candidate.shortCutName), key, extraKeys)) {
            move = &candidate;
            break;
        }
    if (!move)
        return false;

    TTileMapEngine *engine = tilePlacingEngine(project);
    // A large move right takes offset (7, 3) to (17, 3). While tiles are placed, both move sizes
    // go one tile: with 16 x 16 tiles, left takes (32, 48) to (16, 48), and the engine then aligns
    // the result to its tiles.
    TPoint step = move->large ? TPoint(10, 10) : TPoint(1, 1);
    if (engine)
        step = TPoint(engine->tileWidth(), engine->tileHeight());
    // Must come before the offset changes: the operation records the area the block has now, and
    // undo moves it back there.
    project.operationHistory()->append(TFloatingSelectionPositionStoreOperation::execute(project));
    const TRectangle oldArea = definition->projectArea();
    // The old area is marked as well as the new one, since the pixels the block leaves have to be
    // redrawn too.
    if (drawingFramework)
        drawingFramework->includeForViewUpdate(vumAll, oldArea);
    TPoint offset = definition->offset();
    offset = TPoint(offset.x + move->dx * step.x, offset.y + move->dy * step.y);
    if (engine)
        offset = engine->getTilePixelPosFromFreePixelPos(offset);
    definition->setOffset(offset);
    if (TFloatingPixelsOverlay *overlay = floatingOverlay(project))
        overlay->setPlainModeOffset(offset);
    const TRectangle newArea = definition->projectArea();
    if (drawingFramework) {
        drawingFramework->includeForViewUpdate(vumAll, newArea);
        drawingFramework->processPendingViewUpdates();
    }
    dispatchEvent(std::make_unique<TObjectStartEndInfoEvent>(newArea));
    dispatchEvent(std::make_unique<TObjectSizeInfoEvent>(newArea));
    return true;
}
