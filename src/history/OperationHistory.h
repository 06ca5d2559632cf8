#pragma once

#include "core/AppEventQueue.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TProject;

enum TOperationEventType : uint8_t { oetAdded, oetRemoved, oetBeforeUndo, oetUndone, oetBeforeRedo, oetRedone };

// Tells about one step of a project's history; dispatched at once. A handler may set
// abortOperation on a before-undo or before-redo event to stop the step there.
class TOperationHistoryEvent : public TAppEvent {
public:
    // The history is taken from the project.
    TOperationHistoryEvent(TProject *project, TProcessedOperation *operation, TOperationEventType operationEventType);
    TOperationHistoryEvent(TProject *project, TOperationHistory *operationHistory, TProcessedOperation *operation,
                           TOperationEventType operationEventType);

    TProject *project() const { return FProject; }
    TOperationHistory *operationHistory() const { return FOperationHistory; }
    TOperationEventType operationEventType() const { return FOperationEventType; }
    TProcessedOperation *operation() const { return FOperation; }
    bool abortOperation() const { return FAbortOperation; }
    void setAbortOperation(bool value) { FAbortOperation = value; }

    bool canDismiss(const TAppEvent &other) const override;

private:
    TProject *FProject;
    TOperationHistory *FOperationHistory;
    TOperationEventType FOperationEventType;
    TProcessedOperation *FOperation;
    bool FAbortOperation = false;
};

// Receives what a history step executed.
class TAbstractOperationPostProcessor {
public:
    virtual ~TAbstractOperationPostProcessor() = default;
    // Right after each single operation was undone (asUndo true) or redone.
    virtual void processEvents(TProcessedOperation *operation, bool asUndo) = 0;
    // Once after the step, with every operation executed in it, in execution order.
    virtual void process(const TOperationList &operations) = 0;
    virtual void process(TProcessedOperation *operation) = 0;
};

// Refreshes every project-related part of the user interface, whatever was executed.
class TFullUiUpdateOperationPostProcessor : public TAbstractOperationPostProcessor {
public:
    void processEvents(TProcessedOperation *operation, bool asUndo) override;
    void process(const TOperationList &operations) override;
    void process(TProcessedOperation *operation) override;
};

using TOperationsExecutedEvent = std::function<void(const TOperationList &operations)>;

// The ordered list of a project's recorded changes and how far they are applied. Entry 0 is
// always null and stands for the state before any recorded change; the position is the index of
// the last applied operation. Undo and redo go only through jumpTo.
//
// The project counts as unsaved whenever the position differs from the position at the last
// save (markSaved); once the saved state can no longer be reached (its entries were dropped, the
// history was cleared, or the project changed in a way no entry records), every position counts
// as unsaved until the next save.
class TOperationHistory {
public:
    explicit TOperationHistory(TProject *hostedProject);
    ~TOperationHistory();
    TOperationHistory(const TOperationHistory &) = delete;
    TOperationHistory &operator=(const TOperationHistory &) = delete;

    TProject *getHostedProject() const { return FHostedProject; }
    const QString &saveDirectory() const { return FSaveDirectory; }
    int32_t getPosition() const { return FPosition; }
    const QString &uniqueId() const { return FUniqueId; }
    TCombinedOperation *combinedOperation() const { return FOpenCombinedOperation; }
    const TOperationsExecutedEvent &onOperationsExecuted() const { return FOnOperationsExecuted; }
    void setOnOperationsExecuted(TOperationsExecutedEvent value) { FOnOperationsExecuted = std::move(value); }

    // Records an operation whose change is already applied; never calls its redo. Null is ignored.
    void append(std::unique_ptr<TProcessedOperation> operation);
    void appendAll(TOwnedOperationList operations);
    int32_t getCount() const { return static_cast<int32_t>(FOperations.size()); }
    // Null for entry 0 and out of range.
    TProcessedOperation *getOperation(int32_t idx) const;

    void undo(TAbstractOperationPostProcessor *processedOperationUiConnector = nullptr);
    void redo(TAbstractOperationPostProcessor *processedOperationUiConnector = nullptr);
    void jumpTo(int32_t position, TAbstractOperationPostProcessor *processedOperationPostProcessor = nullptr);

    bool openCombinedOperation();
    // Opens a bracket that its owner keeps open across the user's actions, until the owner closes
    // it (keepCombinedOperationOpen). False, and nothing changed, when one is open already.
    bool openKeptCombinedOperation();
    void closeCombinedOperation();
    void rollbackCombinedOperation();
    bool isCombinedOperationOpen() const { return FOpenCombinedOperation != nullptr; }
    // The open bracket's owner keeps it open across the user's actions on purpose (a tool's
    // stroke from its press to its release, the move tool's floating block for the next drag):
    // the end of the action that opened it leaves it open. Closing or rolling it back ends that.
    void keepCombinedOperationOpen();
    bool isCombinedOperationKept() const { return FOpenCombinedOperation && FCombinedOperationKept; }
    // Each bracket is numbered when it opens, from one count of the whole program, so that the end
    // of a user's action can tell the brackets it opened from those open before it started.
    int64_t combinedOperationSerial() const { return FOpenCombinedOperation ? FCombinedOperationSerial : 0; }
    static int64_t lastCombinedOperationSerial();
    void mergeLastOperation();
    bool hasNewerActive(uint32_t creationTime) const;

    void removeRedoOperations();
    void remove(int32_t idx);
    void removeFrom(int32_t idx);
    void removeFrom(int32_t idx, TOperationClass clazz);
    // Moves the entries from position on into a list owned by the caller; no events.
    TOwnedOperationList extractFrom(int32_t position);
    // The redo steps set aside while a change that may be rolled back is tried (a bracket opened
    // drops them), and put back after the last entry when it was; the position stays, no events.
    struct TSetAsideSteps {
        TOwnedOperationList operations;
        int32_t savedPosition = -1;
    };
    TSetAsideSteps setRedoOperationsAside();
    void putBackRedoOperations(TSetAsideSteps steps);
    void clear();
    void trim();
    void trimTo(int32_t position);
    bool trimTo(TOperationClass clazz);
    int32_t findLastPosition(TOperationClass clazz) const;

    // The project was saved (or loaded) with the history at its current position.
    void markSaved();
    // The project changed outside the recorded steps: no position holds the saved state.
    void forgetSavedState() { FSavedPosition = -1; }
    // The position at the last save; -1 when that state can no longer be reached.
    int32_t savedPosition() const { return FSavedPosition; }

private:
    void dispatch(TProcessedOperation *operation, TOperationEventType type);
    void updateUnsavedFlag();

    TProject *FHostedProject;
    TOwnedOperationList FOperations;
    QString FSaveDirectory;
    int32_t FPosition = 0;
    QString FUniqueId;
    TCombinedOperation *FOpenCombinedOperation = nullptr;
    int64_t FCombinedOperationSerial = 0;
    bool FCombinedOperationKept = false;
    TOperationsExecutedEvent FOnOperationsExecuted;
    std::unique_ptr<TFullUiUpdateOperationPostProcessor> FDefaultProcessedOperationPostProcessor;
    int32_t FSavedPosition = 0;
};

// The application-wide handler that stops undo and redo of a tile-mapping project in sync mode
// while a connected map project is not loaded. Added once to the application queue at start-up.
class TCommonOperationEventHandler : public TAppEventHandler {
public:
    // Answers whether every project connected to the given one is loaded (reporting the missing
    // ones itself). Installed by the tile-map engine; without it every step may go ahead.
    using TConnectedProjectsCheck = std::function<bool(TProject &project)>;
    static void setConnectedProjectsCheck(TConnectedProjectsCheck check);

    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;
};
