#pragma once

#include "core/GlobalDefinitions.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <functional>
#include <memory>

class TAppEventQueue;
class TFloatingPixelDefinition;
class TProject;

// Turns or mirrors the pixels of the selected layers and frames (the pixel selection, or the whole
// frame without one) by lifting them into a hidden floating selection, changing that and placing it
// back. Answers the recorded steps; undoing them puts the pixels, the selection and the floating
// selection back. keepAsSelection: the selection follows the changed pixels (else none is left).
// Null, with the frames as they were, when the change (false from transform) or a step cannot be
// made.
std::unique_ptr<TCombinedOperation> transformFramePixels(
    TProject &project, bool keepAsSelection, const std::function<bool(TFloatingPixelDefinition &)> &transform);

// Undoes the steps of transformFramePixels and forgets the floating selection they left behind.
// False when a step could not be undone.
bool undoFramePixelTransformation(TProject &project, std::unique_ptr<TCombinedOperation> &steps);

// Rotates the active frames' pixels by 90, 180 or 270 degrees, or only the floating selection when
// one is active. Stores no pixels of its own: a floating selection is turned back on undo; without
// one the recorded steps are undone and recorded anew at the next redo.
class TFrameRotateOperation : public TProcessedOperation {
public:
    TFrameRotateOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFrameRotateOperation() override;

    // Made on the project's history and performed once; the caller appends it.
    static std::unique_ptr<TFrameRotateOperation> execute(TProject &project, TRotationMode rotationMode);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TRotationMode rotationMode() const { return FRotationMode; }
    bool floatingSelectionInitiallyActive() const { return FFloatingSelectionInitiallyActive; }
    // The recorded steps of a rotation without a floating selection; null otherwise.
    TCombinedOperation *finalOperation() const { return FFinalOperation.get(); }

private:
    TProject *FProject;
    TRotationMode FRotationMode = rm90;
    bool FFloatingSelectionInitiallyActive = false;
    std::unique_ptr<TCombinedOperation> FFinalOperation;
};
