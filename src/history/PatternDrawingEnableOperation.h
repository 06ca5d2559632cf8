#pragma once

#include "history/ProcessedOperation.h"

#include <QString>

#include <memory>

class TAppEventQueue;
class TProject;

// Switches the project's pattern drawing on or off; undone by the opposite switch.
class TPatternDrawingEnableOperation : public TProcessedOperation {
public:
    using TProcessedOperation::TProcessedOperation;

    // Made on the project's history and performed once; the caller appends it. Null without a
    // project, or when the switch failed (the project is then unchanged and nothing is to undo).
    static std::unique_ptr<TPatternDrawingEnableOperation> execute(TProject *project, bool enable);
    // False, said to the user, when the project refused the switch (its planes could not be had).
    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    bool enable() const { return FEnable; }

private:
    TProject *FProject = nullptr;
    bool FEnable = false;
};
