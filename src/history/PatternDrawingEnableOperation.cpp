#include "history/PatternDrawingEnableOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "project/Project.h"

std::unique_ptr<TPatternDrawingEnableOperation> TPatternDrawingEnableOperation::execute(TProject *project, bool enable)
{
    if (!project || !project->operationHistory())
        return nullptr;
    auto operation = std::make_unique<TPatternDrawingEnableOperation>(project->operationHistory(), QString());
    operation->FProject = project;
    operation->FEnable = enable;
    // A switch that did not happen must not become an undo step.
    if (!operation->redo())
        return nullptr;
    return operation;
}

bool TPatternDrawingEnableOperation::undo()
{
    return FProject && FProject->enablePatternDrawing(!FEnable);
}

bool TPatternDrawingEnableOperation::redo()
{
    return FProject && FProject->enablePatternDrawing(FEnable);
}

void TPatternDrawingEnableOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePatternDrawingModeChanged}));
}
