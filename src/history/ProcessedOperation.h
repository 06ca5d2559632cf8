#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TAppEventQueue;
class TOperationHistory;
class TProcessedOperation;
class TProject;

// Stands for a class in isOperation and the history's class filters: true when the operation is
// an instance of the class or of a class derived from it. Use operationClass<T>().
using TOperationClass = bool (*)(const TProcessedOperation &operation);

template <typename T>
bool operationClassTest(const TProcessedOperation &operation)
{
    return dynamic_cast<const T *>(&operation) != nullptr;
}

template <typename T>
constexpr TOperationClass operationClass()
{
    return &operationClassTest<T>;
}

// The base of every recorded change. An operation gets its own undo data file name in the
// history's private temporary folder; the file is only created when a subclass stores data, and
// is deleted when the operation is freed.
//
// undo() and redo() answer whether the step was carried out. An operation that cannot carry a
// step out (its undo data cannot be written or read) reports the failure itself, leaves the
// project as it was and answers false; the history then stops there, so that what the history
// counts as applied is what the project shows.
class TProcessedOperation {
public:
    TProcessedOperation(TOperationHistory *operationHistory, const QString &caption);
    // Deletes the data file; a missing file is harmless.
    virtual ~TProcessedOperation();
    TProcessedOperation(const TProcessedOperation &) = delete;
    TProcessedOperation &operator=(const TProcessedOperation &) = delete;

    virtual bool undo() = 0;
    virtual bool redo() = 0;
    // Posts the events that follow from undoing (undo true) or redoing the operation.
    virtual void applyEvents(TAppEventQueue &queue, bool undo);
    virtual bool isOperation(TOperationClass classType) const;
    template <typename T>
    bool isOperationOf() const
    {
        return isOperation(operationClass<T>());
    }
    // Whether recording the operation makes the project count as changed.
    virtual bool isProjectModification() const;

    const QString &caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    TOperationHistory *getOperationHistory() const { return FOperationHistory; }
    const QString &dataFileName() const { return FDataFileName; }
    void setDataFileName(const QString &value) { FDataFileName = value; }
    // Millisecond tick at construction (wraps after about 49.7 days).
    uint32_t creationTime() const { return FCreationTime; }
    bool containsChanges() const { return FContainsChanges; }
    void setContainsChanges(bool value) { FContainsChanges = value; }
    // The hosted project of the operation's history; null without either.
    TProject *getProject() const;

    // The value of the file-name counter given to the last operation made (0 before the first).
    static uint32_t lastFileNumber();
    // The program's millisecond tick.
    static uint32_t tickCount();

protected:
    QString FCaption;
    TOperationHistory *FOperationHistory;
    QString FDataFileName;
    uint32_t FCreationTime;
    bool FContainsChanges = false;
};

using TOwnedOperationList = std::vector<std::unique_ptr<TProcessedOperation>>;
using TOperationList = std::vector<TProcessedOperation *>;

// An operation made of other operations, which it owns. Undo runs the children last to first,
// redo first to last. When a child fails, the children already stepped are stepped back, so the
// whole operation is carried out or not at all.
class TCombinedOperation : public TProcessedOperation {
public:
    TCombinedOperation(TOperationHistory *operationHistory, const QString &caption);

    // Takes ownership; a null operation is not added (answers false).
    bool addOperation(std::unique_ptr<TProcessedOperation> operation);
    bool isEmpty() const { return FOperations.empty(); }
    const TOwnedOperationList &operations() const { return FOperations; }
    void storeRedoData() {}

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;
    bool isOperation(TOperationClass classType) const override;
    bool isProjectModification() const override;

private:
    TProject *FProject;
    TOwnedOperationList FOperations;
};
