/*
 * Works out what to refresh after an undo or redo, and records common project changes as history
 * operations. A standard step settles waiting edits, then passes the history a connector; it looks
 * the executed operations up in one process-wide table, gathers an area, a frame index and a set
 * of interface elements, and posts them as events at the end. The recording routines build an
 * operation, let it store its data and append it to the project's history. Links to tool,
 * floating-selection and cursor code are hooks that stay empty until registered.
 */
#include "history/OperationUtil.h"

#include "history/BitmapOperation.h"
#include "history/FrameOperation.h"
#include "history/FrameSequenceOperation.h"
#include "history/FrameStructureOperation.h"
#include "history/MultiLayerOperation.h"
#include "history/PaletteOperation.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/WaitingEdits.h"

#include <map>

namespace {

// classify runs contribution only after classTest has accepted the operation, which is what allows
// the row lambdas to downcast with static_cast.
struct TClassificationRow {
    TOperationClass classTest;
    TProcessedOperationUiConnector::TContribution contribution;
};
using TClassificationTable = std::map<int32_t, TClassificationRow>;

// Builds the contribution of a row that always adds the same elements. The set is captured by
// value, so the row stays valid after the local sets of buildTable are gone.
TProcessedOperationUiConnector::TContribution adds(TUiUpdateElementsSet elements)
{
    return [elements](TProcessedOperationUiConnector &connector, TProcessedOperation &) {
        connector.addUiUpdateElements(elements);
    };
}

template <typename T>
void addRow(TClassificationTable &table, int32_t order, TProcessedOperationUiConnector::TContribution contribution)
{
    table[order] = TClassificationRow{operationClass<T>(), std::move(contribution)};
}

// The rows of the history's own operations; the others are registered by their subsystems.
TClassificationTable buildTable()
{
    // Keys decide precedence, since the map is walked in ascending order: a row for a derived
    // class needs a lower number than a row for its base, or the base row takes its operations.
    // Numbers 1 to 5 and 27 are left to the subsystems that register their own rows.
    TClassificationTable table;
    const TUiUpdateElementsSet pixelsAndPalettes{ueActiveFramePixelDisplay, ueColorPalettes};
    const TUiUpdateElementsSet selection{ueCanvasOverlaysChanged, uePixelSelectionChanged};
    const TUiUpdateElementsSet frameStructure{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes};
    addRow<TPixelSelectionOperation>(table, 6, adds(selection));
    // Adds only the touched rectangle and no interface element, so a bitmap step on its own can
    // end in a partial canvas render.
    addRow<TBitmapOperation>(table, 7, [](TProcessedOperationUiConnector &connector, TProcessedOperation &operation) {
        connector.joinArea(static_cast<TBitmapOperation &>(operation).getAffectedOverallArea());
    });
    addRow<TMultiBitmapOperation>(table, 8, adds({ueActiveFramePixelDisplay}));
    addRow<TMultiFrameOperation>(table, 9, [](TProcessedOperationUiConnector &connector, TProcessedOperation &operation) {
        auto &multiFrame = static_cast<TMultiFrameOperation &>(operation);
        // A change to the bitmap of one frame can be shown by its area, with the frame switched to
        // if the operation asks for it. Otherwise no single area describes the step and the whole
        // active frame is redrawn.
        if (multiFrame.isSingleFrameBitmapModification()) {
            connector.joinArea(multiFrame.overallArea());
            if (multiFrame.switchToFrameWanted())
                connector.setLatestModifiedFrameIndex(multiFrame.getModifiedFrameIndex());
            connector.addUiUpdateElements({ueColorPalettes});
        } else {
            connector.addUiUpdateElements({ueActiveFramePixelDisplay, ueColorPalettes});
        }
    });
    addRow<TMultiPaletteOperation>(table, 10, adds(pixelsAndPalettes));
    addRow<TFrameOperation>(table, 11, adds(pixelsAndPalettes));
    addRow<TSimpleOperation>(table, 12, [](TProcessedOperationUiConnector &connector, TProcessedOperation &operation) {
        // Operation types without a case here add nothing to the refresh.
        switch (static_cast<TSimpleOperation &>(operation).operationType()) {
        case sotSpareFrameSwap:
            connector.addUiUpdateElements({ueActiveFramePixelDisplay, ueColorPalettes});
            break;
        case sotEnableMask:
        case sotDisableMask:
            connector.addUiUpdateElements({ueCanvasOverlaysChanged, uePixelSelectionChanged});
            break;
        }
    });
    // A combined operation has no refresh of its own: its children are classified into the same
    // connector, so their areas and elements add up, and nested combined operations recurse
    // through this row. The list only borrows the children, which the combined operation still
    // owns.
    addRow<TCombinedOperation>(table, 13, [](TProcessedOperationUiConnector &connector, TProcessedOperation &operation) {
        TOperationList children;
        for (const auto &child : static_cast<TCombinedOperation &>(operation).operations())
            children.push_back(child.get());
        connector.classify(children);
    });
    addRow<TMultiLayerOperation>(table, 14, adds({ueAllProjectElements}));
    addRow<TPaletteOperation>(table, 15, adds(pixelsAndPalettes));
    addRow<TDelayChangeOperation>(table, 16, adds({ueAnimationSettings}));
    addRow<TGradientOperation>(table, 17, adds({ueColorPalettes}));
    addRow<TFrameDeleteOperation>(table, 18, adds(frameStructure));
    addRow<TFrameInsertCopyOperation>(table, 19, adds(frameStructure));
    addRow<TFrameInsertOperation>(table, 20, adds(frameStructure));
    addRow<TFrameMoveOperation>(table, 21, adds(frameStructure));
    addRow<TFramePositionRotateOperation>(table, 22, adds(frameStructure));
    addRow<TFrameRevertOperation>(table, 23, adds(frameStructure));
    addRow<TChannelBitDepthOperation>(table, 24, adds(pixelsAndPalettes));
    addRow<TStencilChangeOperation>(table, 25, adds(selection));
    addRow<TFrameRangeSelectionChange>(table, 26, adds({ueAnimationSettings}));
    return table;
}

TClassificationTable &classificationTable()
{
    // Built on first use, whichever caller comes first. A registration at start-up therefore meets
    // a table that already holds the built-in rows and can add to them or replace one.
    static TClassificationTable table = buildTable();
    return table;
}

// Holds the hook in a function-local static, so it exists before any registration can reach it. It
// starts empty, and callers must test it first because calling an empty std::function throws.
TOperationUtil::TCancelAnyTooling &cancelAnyToolingHook()
{
    static TOperationUtil::TCancelAnyTooling hook;
    return hook;
}

TOperationUtil::TFloatingSelectionAnchor &floatingSelectionAnchorHook()
{
    static TOperationUtil::TFloatingSelectionAnchor hook;
    return hook;
}

TOperationUtil::TCursorRefresh &cursorRefreshHook()
{
    static TOperationUtil::TCursorRefresh hook;
    return hook;
}

// Takes ownership of the event; without an initialized queue the event is simply destroyed, so
// recording and refreshing also work when no application queue is running.
void dispatchEvent(std::unique_ptr<TAppEvent> event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(std::move(event));
}

// Gives an empty string when the project has no active layer.
QString activeLayerId(const TProject &project)
{
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    return layer ? layer->id() : QString();
}

// Opens a bracket unless one is open already and closes it when it goes out of scope, on every
// way out: only its own bracket is closed, and a caller's bracket stays open.
class TBracketScope {
public:
    explicit TBracketScope(TOperationHistory &history) : FHistory(history), FOpened(history.openCombinedOperation())
    {
    }
    ~TBracketScope()
    {
        if (FOpened)
            FHistory.closeCombinedOperation();
    }
    // A copy would carry the same FOpened and close the bracket a second time.
    TBracketScope(const TBracketScope &) = delete;
    TBracketScope &operator=(const TBracketScope &) = delete;

private:
    TOperationHistory &FHistory;
    bool FOpened;
};

void runStandardStep(TProject *project, bool undo)
{
    if (!project || !project->operationHistory())
        return;
    // An edit waiting in a window is the latest change: a step of its own, undone first, and
    // never recorded in the middle of the step (which would drop what is to be redone).
    settleWaitingEdits(project);
    // Lives on the stack for the length of the step, which is enough because the history uses it
    // only during the undo or redo call.
    TProcessedOperationUiConnector connector(project);
    if (undo)
        project->operationHistory()->undo(&connector);
    else
        project->operationHistory()->redo(&connector);
    // Comes last so that the cursor is worked out from the state after the step.
    TOperationUtil::refreshCursor(false);
}

} // namespace

// --- connector ------------------------------------------------------------------------------------

TProcessedOperationUiConnector::TProcessedOperationUiConnector(TProject *project) : FProject(project) {}

void TProcessedOperationUiConnector::registerClassification(int32_t order, TOperationClass classTest,
                                                            TContribution contribution)
{
    // classify calls both functions without testing them, so an incomplete row is refused here and
    // a row already at that position stays as it was.
    if (!classTest || !contribution)
        return;
    classificationTable()[order] = TClassificationRow{classTest, std::move(contribution)};
}

void TProcessedOperationUiConnector::unregisterClassification(int32_t order)
{
    classificationTable().erase(order);
}

bool TProcessedOperationUiConnector::isClassificationRegistered(int32_t order)
{
    return classificationTable().count(order) != 0;
}

// Runs while the step is still in progress and leaves the gathered refresh untouched; that is
// built later by process.
void TProcessedOperationUiConnector::processEvents(TProcessedOperation *operation, bool asUndo)
{
    if (operation && isAppEventQueueInitialized())
        operation->applyEvents(appEventQueue(), asUndo);
}

void TProcessedOperationUiConnector::classify(TProcessedOperation &operation)
{
    // Stops at the first matching row, so one operation never contributes twice. An operation that
    // matches no row adds nothing. A contribution must not erase rows, as this loop is still
    // walking the table.
    for (auto &[order, row] : classificationTable()) {
        if (row.classTest(operation)) {
            row.contribution(*this, operation);
            return;
        }
    }
}

void TProcessedOperationUiConnector::classify(const TOperationList &operations)
{
    // Areas and elements accumulate in any order, but the frame index is overwritten by each
    // contribution, so the entry nearest the front of the list decides: with frames 2 and 5
    // recorded in that order, 5 is set first and 2 remains. Null entries are skipped.
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (*it)
            classify(**it);
}

void TProcessedOperationUiConnector::process(const TOperationList &operations)
{
    // Clears what an earlier call gathered, so one connector can serve several steps without
    // repeating old refreshes.
    FModifiedCanvasArea = TRectangle::emptyRectangle();
    FLatestModifiedFrameIndex = -1;
    FUiUpdateElements.clear();
    classify(operations);
    publish();
}

void TProcessedOperationUiConnector::process(TProcessedOperation *operation)
{
    // A null operation is accepted: the list then holds one null entry, which classify skips, and
    // nothing is posted.
    process(TOperationList{operation});
}

void TProcessedOperationUiConnector::buildAndprocess(TProcessedOperation *operation)
{
    if (!operation)
        return;
    // A fresh connector for the operation's own project, so this refresh cannot mix with that of a
    // running step.
    TProcessedOperationUiConnector connector(operation->getProject());
    connector.process(operation);
}

// Reduces the gathered refresh to at most two events, one for interface elements and one for a
// canvas area. Without a project the tile-map and frame-switch steps are left out, but the events
// are still posted.
void TProcessedOperationUiConnector::publish()
{
    if (FProject) {
        // Tile-map projects always redraw the whole active frame.
        if (FProject->isTileMappingEnabled() && !FModifiedCanvasArea.isEmpty()) {
            FUiUpdateElements.include(ueActiveFramePixelDisplay);
            FModifiedCanvasArea = TRectangle::emptyRectangle();
        }
        // -1 means no operation asked for a frame. The switch happens before any event is posted,
        // so handlers already see the new active frame; if it is the active one already, nothing
        // is added.
        if (FLatestModifiedFrameIndex != -1 && FLatestModifiedFrameIndex != FProject->getActiveFrameIndex()) {
            FProject->setActiveFrameIndex(FLatestModifiedFrameIndex);
            FUiUpdateElements += TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueAnimationSettings, ueColorPalettes};
        }
    }
    // A redraw of the whole frame covers any partial area. This test must precede the next one,
    // which replaces the set and would remove the element looked for here.
    if (FUiUpdateElements.contains(ueActiveFramePixelDisplay))
        FModifiedCanvasArea = TRectangle::emptyRectangle();
    if (FUiUpdateElements.contains(ueAllProjectElements))
        FUiUpdateElements = TUiUpdateElementsSet{ueAllProjectElements};
    if (!FUiUpdateElements.isEmpty())
        dispatchEvent(std::make_unique<TUiUpdateEvent>(FUiUpdateElements));
    if (!FModifiedCanvasArea.isEmpty())
        dispatchEvent(std::make_unique<TRenderCanvasEvent>(FModifiedCanvasArea));
}

// --- recording utilities --------------------------------------------------------------------------

void TOperationUtil::registerCancelAnyTooling(TCancelAnyTooling canceller)
{
    cancelAnyToolingHook() = std::move(canceller);
}

void TOperationUtil::cancelAnyTooling(TProject &project, bool startCombinedOperation, bool resetToDefaultTool,
                                      bool keepFloatingSelection)
{
    if (cancelAnyToolingHook())
        cancelAnyToolingHook()(project, startCombinedOperation, resetToDefaultTool, keepFloatingSelection);
}

void TOperationUtil::registerFloatingSelectionAnchor(TFloatingSelectionAnchor anchor)
{
    floatingSelectionAnchorHook() = std::move(anchor);
}

void TOperationUtil::registerCursorRefresh(TCursorRefresh refresh)
{
    cursorRefreshHook() = std::move(refresh);
}

void TOperationUtil::refreshCursor(bool allowMidOperation)
{
    if (cursorRefreshHook())
        cursorRefreshHook()(allowMidOperation);
}

bool TOperationUtil::saveResize(TProject &project, bool cancelAnyTooling)
{
    // The hook is called directly because the parameter hides the method of the same name. It runs
    // before store, so the recorded state is the one left after the tool action has ended.
    if (cancelAnyTooling && cancelAnyToolingHook())
        cancelAnyToolingHook()(project, true, false, false);
    auto operation =
        std::make_unique<TMultiLayerOperation>(project.operationHistory(), QString(), -1, -1, mlotResize);
    if (!operation->store())
        return false;
    project.operationHistory()->append(std::move(operation));
    return true;
}

bool TOperationUtil::saveBitmapData(TProject &project, int32_t FrameNumber, const TRectangle &area,
                                    TPlaneTypeSet planesToStore, bool useBackupData)
{
    // Limits the record to the canvas: a rectangle reaching past an edge is cut there.
    TRectangle clipped = area;
    clipped.clip(project.getSizeAsRectangle(false));
    auto operation = std::make_unique<TBitmapOperation>(project.operationHistory(), QString(), FrameNumber,
                                                        activeLayerId(project));
    if (!operation->store(clipped, planesToStore, useBackupData))
        return false;
    // An operation without changes is dropped and the answer is still true, so true means that
    // storing did not fail, not that the history gained an entry.
    if (operation->containsChanges())
        project.operationHistory()->append(std::move(operation));
    return true;
}

void TOperationUtil::saveSimpleOperation(TProject &project, TSimpleOperationType operation, int32_t firstFrame,
                                         int32_t lastFrame, const QStringList &layerIds)
{
    TOperationHistory &history = *project.operationHistory();
    auto appendOne = [&](const QString &layerId) {
        auto simple = std::make_unique<TSimpleOperation>(&history, QString(), layerId, firstFrame, lastFrame, operation);
        simple->store();
        history.append(std::move(simple));
    };
    // The single operation needs no bracket. With a list, the bracket makes all layers one undo
    // step, and inside a caller's open bracket they join that one.
    if (layerIds.isEmpty()) {
        appendOne(activeLayerId(project));
        return;
    }
    const TBracketScope bracket(history);
    for (const QString &layerId : layerIds)
        appendOne(layerId);
}

void TOperationUtil::saveSimpleOperation(TProject &project, TSimpleOperationType operation,
                                         const std::vector<int32_t> &frameIndexes, const QStringList &layerIds)
{
    TOperationHistory &history = *project.operationHistory();
    const QStringList layers = layerIds.isEmpty() ? QStringList{activeLayerId(project)} : layerIds;
    const TBracketScope bracket(history);
    size_t runStart = 0;
    // Each pass takes one run of consecutive indexes. For 1, 2, 3, 7, 8 and two layers the runs
    // are 1 to 3 and 7 to 8, giving four operations. The list is not sorted first, so 3, 2 or a
    // repeated 4, 4 makes two runs.
    while (runStart < frameIndexes.size()) {
        size_t runEnd = runStart;
        // Compared in 64 bits because adding 1 to the largest 32-bit index would overflow.
        while (runEnd + 1 < frameIndexes.size() && int64_t(frameIndexes[runEnd + 1]) == int64_t(frameIndexes[runEnd]) + 1)
            ++runEnd;
        for (const QString &layerId : layers) {
            auto simple = std::make_unique<TSimpleOperation>(&history, QString(), layerId, frameIndexes[runStart],
                                                             frameIndexes[runEnd], operation);
            simple->store();
            history.append(std::move(simple));
        }
        runStart = runEnd + 1;
    }
}

// Uses layerId as given; unlike saveFrameData, it does not replace an empty one with the active
// layer.
void TOperationUtil::savePaletteOperation(TProject &project, const QString &layerId, int32_t FrameNumber,
                                          bool useBackupData, TFrameContainerType planeType)
{
    auto operation =
        std::make_unique<TPaletteOperation>(project.operationHistory(), QString(), FrameNumber, layerId, planeType);
    operation->store(useBackupData);
    project.operationHistory()->append(std::move(operation));
}

bool TOperationUtil::saveFrameData(TProject &project, const QString &layerId, int32_t FrameNumber, bool useBackupData)
{
    const QString id = layerId.isEmpty() ? activeLayerId(project) : layerId;
    auto operation = std::make_unique<TFrameOperation>(project.operationHistory(), QString(), FrameNumber, id);
    // Must be set before store, which takes no argument and relies on it.
    operation->setUseBackupData(useBackupData);
    if (!operation->store())
        return false;
    project.operationHistory()->append(std::move(operation));
    return true;
}

bool TOperationUtil::savePixelSelectionData(TProject &project, bool useBackupData, bool keepFloating)
{
    return savePixelSelectionData(project, project.getSizeAsRectangle(false), useBackupData, keepFloating);
}

bool TOperationUtil::savePixelSelectionData(TProject &project, const TRectangle &area, bool useBackupData,
                                            bool keepFloating)
{
    TOperationHistory &history = *project.operationHistory();
    // An empty bracket of our own is rolled back when it is closed.
    const TBracketScope bracket(history);
    // Anchoring has already changed the project, so it is appended before the selection is stored,
    // keeping the entries in the order the changes happened. The shared bracket lets one undo take
    // back both.
    if (!keepFloating && floatingSelectionAnchorHook()) {
        if (auto anchoring = floatingSelectionAnchorHook()(project)) {
            history.append(std::move(anchoring));
            dispatchEvent(std::make_unique<TUiUpdateEvent>(
                TUiUpdateElementsSet{uePixelSelectionChanged, ueEnablePixelSelectionDisplay}));
        }
    }
    auto operation = std::make_unique<TPixelSelectionOperation>(&history, QString());
    const bool stored = operation->storeModification(area, useBackupData);
    if (stored)
        history.append(std::move(operation));
    return stored;
}

void TOperationUtil::executeStandardUndo(TProject *project)
{
    runStandardStep(project, true);
}

void TOperationUtil::executeStandardRedo(TProject *project)
{
    runStandardStep(project, false);
}
