#include "history/PatternDrawingEnableOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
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

namespace {

// The project stays as it was when the planes of the other size cannot be had; the user learns
// why the switch, its undo or its redo did nothing.
bool switchPatternDrawing(TProject *project, bool enable)
{
    if (!project)
        return false;
    if (project->enablePatternDrawing(enable))
        return true;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    return false;
}

} // namespace

bool TPatternDrawingEnableOperation::undo()
{
    return switchPatternDrawing(FProject, !FEnable);
}

bool TPatternDrawingEnableOperation::redo()
{
    return switchPatternDrawing(FProject, FEnable);
}

void TPatternDrawingEnableOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePatternDrawingModeChanged}));
}
