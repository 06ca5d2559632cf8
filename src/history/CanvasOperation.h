#pragma once

#include "core/GlobalDefinitions.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <memory>

class TAppEventQueue;
class TProject;

// A rotation of the whole canvas (every layer and frame); undone by the opposite rotation.
class TCanvasRotateOperation : public TProcessedOperation {
public:
    using TProcessedOperation::TProcessedOperation;

    // Made on the project's history and performed once; the caller appends it. Null without a
    // project, or when the turn could not be made (reported; the project unchanged).
    static std::unique_ptr<TCanvasRotateOperation> execute(TProject *project, TRotationMode rotationMode);
    // False, the project unchanged and the user told, without the memory for the turn.
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TRotationMode rotationMode() const { return FRotationMode; }

private:
    bool turn(TRotationMode rotation);

    TProject *FProject = nullptr;
    TRotationMode FRotationMode = rm90;
};

// A flip of the whole canvas; its own inverse.
class TCanvasFlipOperation : public TProcessedOperation {
public:
    using TProcessedOperation::TProcessedOperation;

    // Made on the project's history and performed once; the caller appends it. Null without a
    // project.
    static std::unique_ptr<TCanvasFlipOperation> execute(TProject *project, TFlipMode flipMode);
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    TFlipMode flipMode() const { return FFlipMode; }

private:
    TProject *FProject = nullptr;
    TFlipMode FFlipMode = fmHorizontal;
};
