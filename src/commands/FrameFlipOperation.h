#pragma once

#include "core/GlobalDefinitions.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <memory>

class TAppEventQueue;
class TProject;

// Mirrors the active frames' pixels (the pixel selection, or the whole frame without one), or only
// the floating selection when one is active. Stores no pixels of its own: a floating selection is
// flipped back on undo; without one the recorded steps are undone and recorded anew at the next
// redo.
class TFrameFlipOperation : public TProcessedOperation {
public:
    TFrameFlipOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TFrameFlipOperation() override;

    // Made on the project's history and performed once; the caller appends it.
    static std::unique_ptr<TFrameFlipOperation> execute(TProject &project, TFlipMode flipMode);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TFlipMode flipMode() const { return FFlipMode; }
    bool floatingSelectionInitiallyActive() const { return FFloatingSelectionInitiallyActive; }
    bool pixelSelectionInitiallyActive() const { return FPixelSelectionInitiallyActive; }
    // The recorded steps of a flip without a floating selection; null otherwise.
    TCombinedOperation *finalOperation() const { return FFinalOperation.get(); }

private:
    TProject *FProject;
    TFlipMode FFlipMode = fmHorizontal;
    bool FFloatingSelectionInitiallyActive = false;
    bool FPixelSelectionInitiallyActive = false;
    std::unique_ptr<TCombinedOperation> FFinalOperation;
};
