#pragma once

#include "core/AppEvents.h"
#include "core/PlaneTypes.h"
#include "core/Rectangle.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TProject;

// The post-processor of the standard undo and redo: after a step it works out which parts of
// the user interface to refresh, which canvas area to re-render and which frame to show, and
// posts just that. While the step runs it lets each operation post its own events.
//
// Which operation contributes what is an ordered table: an operation is tested against the rows
// in order and the first row whose class it is an instance of (derived classes included) decides.
// The rows of the history's own operations are built in; subsystems above the history (tile maps,
// the floating selection) register theirs at their positions at start-up.
class TProcessedOperationUiConnector : public TAbstractOperationPostProcessor {
public:
    // What an operation of a row's class adds to the refresh.
    using TContribution = std::function<void(TProcessedOperationUiConnector &connector, TProcessedOperation &operation)>;
    // Positions of the rows that are not the history's own.
    enum : int32_t {
        orderTileMapOperation = 1,
        orderTileMapLayerOperation = 2,
        orderClearTileMapsOperation = 3,
        orderTileEngineOperation = 4,
        orderPixelSelectionInvertOperation = 5,
        orderFloatingSelectionFixateOperation = 27
    };

    explicit TProcessedOperationUiConnector(TProject *project);

    // Puts a row at the position order, replacing one that is there.
    static void registerClassification(int32_t order, TOperationClass classTest, TContribution contribution);
    static void unregisterClassification(int32_t order);
    static bool isClassificationRegistered(int32_t order);

    void processEvents(TProcessedOperation *operation, bool asUndo) override;
    void process(const TOperationList &operations) override;
    void process(TProcessedOperation *operation) override;
    // Refreshes the user interface after an operation that was applied outside a history step.
    static void buildAndprocess(TProcessedOperation *operation);

    // --- for the contributions
    // Joins area to the area to re-render (an empty area adds nothing).
    void joinArea(const TRectangle &area) { FModifiedCanvasArea.include(area); }
    void setLatestModifiedFrameIndex(int32_t frameIndex) { FLatestModifiedFrameIndex = frameIndex; }
    void addUiUpdateElements(TUiUpdateElementsSet elements) { FUiUpdateElements += elements; }
    // Classifies the operations from the last to the first (the children of a combined operation).
    void classify(const TOperationList &operations);
    void classify(TProcessedOperation &operation);

    TProject *project() const { return FProject; }
    TRectangle modifiedCanvasArea() const { return FModifiedCanvasArea; }
    int32_t latestModifiedFrameIndex() const { return FLatestModifiedFrameIndex; }
    TUiUpdateElementsSet uiUpdateElements() const { return FUiUpdateElements; }

private:
    void publish();

    TProject *FProject;
    TRectangle FModifiedCanvasArea = TRectangle::emptyRectangle();
    int32_t FLatestModifiedFrameIndex = -1;
    TUiUpdateElementsSet FUiUpdateElements;
};

// One-line recording of the most common changes, and the standard undo and redo commands.
//
// Routines that record data answer false when the undo data could not be written: the failure
// has been reported at once, nothing was appended, and the caller must not make the change (or
// must take it back when the record was taken from the backup frames after the change).
class TOperationUtil {
public:
    // Ends any running tool action before a change (registered by the commands; see
    // TProcessingUtil::cancelAnyTooling). Without one there is no tool action to end.
    using TCancelAnyTooling = std::function<void(TProject &project, bool startCombinedOperation,
                                                 bool resetToDefaultTool, bool keepFloatingSelection)>;
    static void registerCancelAnyTooling(TCancelAnyTooling canceller);
    // Calls the registered canceller; nothing without one (for the layers below the commands).
    static void cancelAnyTooling(TProject &project, bool startCombinedOperation, bool resetToDefaultTool,
                                 bool keepFloatingSelection);
    // Anchors the project's floating selection when one is active and answers the operation that
    // did it (already applied), else null. Registered by the floating selection; without it a
    // project never has a floating selection.
    using TFloatingSelectionAnchor = std::function<std::unique_ptr<TProcessedOperation>(TProject &project)>;
    static void registerFloatingSelectionAnchor(TFloatingSelectionAnchor anchor);
    // Updates the canvas cursor and the tool feedback after an undo or redo (the drawing
    // framework's cursorRefresh). Without it there is nothing to refresh.
    using TCursorRefresh = std::function<void(bool allowMidOperation)>;
    static void registerCursorRefresh(TCursorRefresh refresh);
    // Calls the registered cursor refresh; nothing without one.
    static void refreshCursor(bool allowMidOperation);

    // Records a resize of the whole project (every layer, every frame) before it is made.
    [[nodiscard]] static bool saveResize(TProject &project, bool cancelAnyTooling);
    // The area of a frame of the active layer; appended only when something was recorded.
    [[nodiscard]] static bool saveBitmapData(TProject &project, int32_t FrameNumber, const TRectangle &area,
                               TPlaneTypeSet planesToStore, bool useBackupData);
    // An empty layer list stands for the active layer alone (no bracket); with a list, one
    // operation per layer inside one bracket.
    static void saveSimpleOperation(TProject &project, TSimpleOperationType operation, int32_t firstFrame,
                                    int32_t lastFrame, const QStringList &layerIds = QStringList());
    // The frame indexes are grouped into runs of consecutive values; for each run and each layer
    // (the active layer for an empty list) one operation, all in one bracket.
    static void saveSimpleOperation(TProject &project, TSimpleOperationType operation,
                                    const std::vector<int32_t> &frameIndexes,
                                    const QStringList &layerIds = QStringList());
    // The colour plane's palettes of the frame, or the alpha plane's (shared by all frames and
    // layers) for planeType fctAlpha.
    static void savePaletteOperation(TProject &project, const QString &layerId, int32_t FrameNumber,
                                     bool useBackupData, TFrameContainerType planeType = fctIndexedColor);
    // An empty layer id stands for the active layer.
    [[nodiscard]] static bool saveFrameData(TProject &project, const QString &layerId, int32_t FrameNumber, bool useBackupData);
    [[nodiscard]] static bool savePixelSelectionData(TProject &project, bool useBackupData, bool keepFloating);
    // Runs inside a caller's open bracket without closing it.
    [[nodiscard]] static bool savePixelSelectionData(TProject &project, const TRectangle &area, bool useBackupData,
                                       bool keepFloating);
    // Nothing for no project.
    static void executeStandardUndo(TProject *project);
    static void executeStandardRedo(TProject *project);
};
