#include "history/ProcessedOperation.h"

#include <new>

#include "core/Folders.h"
#include "history/OperationHistory.h"

#include <QFile>

#include <chrono>

namespace {

// Every construction of any operation takes the next number, so numbers are never reused within
// a run; UI thread only.
uint32_t fileNameCounter = 0;

} // namespace

TProcessedOperation::TProcessedOperation(TOperationHistory *operationHistory, const QString &caption)
    : FCaption(caption), FOperationHistory(operationHistory), FCreationTime(tickCount())
{
    ++fileNameCounter;
    // The folder is the process's private one (created exclusively, mode 0700), so the name
    // cannot be predicted or taken over by another user or another running copy.
    const QString folder = operationHistory ? operationHistory->saveDirectory() : getTempFolder();
    FDataFileName = joinPath(folder, QStringLiteral("kl_undo_") + QString::number(fileNameCounter) +
                                         QStringLiteral(".$$$"));
}

TProcessedOperation::~TProcessedOperation()
{
    if (!FDataFileName.isEmpty())
        QFile::remove(FDataFileName);
}

void TProcessedOperation::applyEvents(TAppEventQueue &, bool) {}

bool TProcessedOperation::isOperation(TOperationClass classType) const
{
    return classType && classType(*this);
}

bool TProcessedOperation::isProjectModification() const
{
    return true;
}

TProject *TProcessedOperation::getProject() const
{
    return FOperationHistory ? FOperationHistory->getHostedProject() : nullptr;
}

uint32_t TProcessedOperation::lastFileNumber()
{
    return fileNameCounter;
}

uint32_t TProcessedOperation::tickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// --- combined operation ---------------------------------------------------------------------------

TCombinedOperation::TCombinedOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

bool TCombinedOperation::addOperation(std::unique_ptr<TProcessedOperation> operation)
{
    if (!operation)
        return false;
    FOperations.push_back(std::move(operation));
    return true;
}

namespace {

// Applies one child; memory that runs out on the way counts as the child failing, and is passed
// on once the children done before it have been put back.
bool applyChild(TProcessedOperation &operation, bool undo, bool &outOfMemory)
{
    try {
        return undo ? operation.undo() : operation.redo();
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
        return false;
    }
}

} // namespace

bool TCombinedOperation::undo()
{
    storeRedoData();
    const auto count = static_cast<int64_t>(FOperations.size());
    bool outOfMemory = false;
    for (int64_t i = count - 1; i >= 0; --i) {
        if (applyChild(*FOperations[i], true, outOfMemory))
            continue;
        // Put the children already undone back, so the project shows the whole change again.
        bool ignored = false;
        for (int64_t j = i + 1; j < count; ++j)
            applyChild(*FOperations[j], false, ignored);
        if (outOfMemory)
            throw std::bad_alloc();
        return false;
    }
    return true;
}

bool TCombinedOperation::redo()
{
    const auto count = static_cast<int64_t>(FOperations.size());
    bool outOfMemory = false;
    for (int64_t i = 0; i < count; ++i) {
        if (applyChild(*FOperations[i], false, outOfMemory))
            continue;
        bool ignored = false;
        for (int64_t j = i - 1; j >= 0; --j)
            applyChild(*FOperations[j], true, ignored);
        if (outOfMemory)
            throw std::bad_alloc();
        return false;
    }
    return true;
}

void TCombinedOperation::applyEvents(TAppEventQueue &queue, bool undo)
{
    if (undo) {
        for (const auto &operation : FOperations)
            operation->applyEvents(queue, true);
    } else {
        for (auto it = FOperations.rbegin(); it != FOperations.rend(); ++it)
            (*it)->applyEvents(queue, false);
    }
}

bool TCombinedOperation::isOperation(TOperationClass classType) const
{
    if (TProcessedOperation::isOperation(classType))
        return true;
    for (const auto &operation : FOperations)
        if (operation->isOperation(classType))
            return true;
    return false;
}

bool TCombinedOperation::isProjectModification() const
{
    for (const auto &operation : FOperations)
        if (operation->isProjectModification())
            return true;
    return false;
}
