#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/AppEventQueue.h"
#include "history/ProcessedOperation.h"

class TFourPointTransformation;

// Asks the active four-point transformation (its handler in the tools) to carry out an
// operation; posted by menus and option panels, and by the undo step below after it changed the
// transformation from outside the tool.
class TTransformationOperationTriggered : public TAppEvent {
public:
    enum TOperation : uint8_t {
        opFlipX,
        opFlipY,
        opRotate90Ccw,
        opRotate90Cw,
        opRotate180,
        opTransformationModifiedSeparately,
        opSetReferencePointTopLeft,
        opSetReferencePointTopCenter,
        opSetReferencePointTopRight,
        opSetReferencePointLeftCenter,
        opSetReferencePointCenter,
        opSetReferencePointRightCenter,
        opSetReferencePointBottomLeft,
        opSetReferencePointBottomCenter,
        opSetReferencePointBottomRight
    };

    explicit TTransformationOperationTriggered(TOperation operation) : FOperation(operation) {}

    TOperation operation() const { return FOperation; }

private:
    TOperation FOperation;
};

// One undo step between two states of a four-point transformation being edited, so that handle
// moves can be undone before the transformation is applied. Not a change of the project.
class TFourPointTransformationOperation : public TProcessedOperation {
public:
    // The target is the live transformation the tool edits (borrowed: it must outlive the
    // operation's undo and redo); previousState is copied as the state to undo to.
    TFourPointTransformationOperation(TOperationHistory *operationHistory, const QString &caption,
                                      TFourPointTransformation &targetTransformation,
                                      const TFourPointTransformation &previousState);
    ~TFourPointTransformationOperation() override;

    // The first undo keeps the target's state for redo.
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;
    bool isProjectModification() const override { return false; }

private:
    std::unique_ptr<TFourPointTransformation> FUndoTransformation;
    std::unique_ptr<TFourPointTransformation> FRedoTransformation;
    TFourPointTransformation &FTargetTransformation;
    bool FRedoDataStored = false;
};
