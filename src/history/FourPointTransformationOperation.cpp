/*
 * Moves a live transformation back and forth between two stored states. The state to return to is
 * copied on construction, but the newer one is captured only when undo first runs, so edits made
 * to the target until then are part of what redo brings back.
 */
#include "history/FourPointTransformationOperation.h"

#include "image/FourPointTransformation.h"

TFourPointTransformationOperation::TFourPointTransformationOperation(TOperationHistory *operationHistory,
                                                                     const QString &caption,
                                                                     TFourPointTransformation &targetTransformation,
                                                                     const TFourPointTransformation &previousState)
    : TProcessedOperation(operationHistory, caption),
      FUndoTransformation(std::make_unique<TFourPointTransformation>()),
      FRedoTransformation(std::make_unique<TFourPointTransformation>()),
      FTargetTransformation(targetTransformation)
{
    FUndoTransformation->assign(previousState);
}

// Defined here because destroying the unique_ptr members needs the complete transformation type,
// which the header only declares.
TFourPointTransformationOperation::~TFourPointTransformationOperation() = default;

bool TFourPointTransformationOperation::undo()
{
    // This must come before the assignment below, which overwrites the target. Going from A to B,
    // the first undo saves B and restores A; later undos keep that saved B.
    if (!FRedoDataStored) {
        FRedoTransformation->assign(FTargetTransformation);
        FRedoDataStored = true;
    }
    FTargetTransformation.assign(*FUndoTransformation);
    return true;
}

bool TFourPointTransformationOperation::redo()
{
    // Before the first undo the target still holds the state to redo to.
    if (FRedoDataStored)
        FTargetTransformation.assign(*FRedoTransformation);
    return true;
}

void TFourPointTransformationOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TTransformationOperationTriggered>(
        TTransformationOperationTriggered::opTransformationModifiedSeparately));
}
