/*
 * Passes the canvas's pointer and key events to the tool that takes input at that moment, and
 * answers the canvas's questions about the tools. Manager and tool are looked up afresh in each
 * call and not kept, so a missing one gives false, cdaNone or no action instead of a stale
 * pointer. The temporary-tool methods near the end go past the active tool and ask particular
 * tools found by id. One installed object serves the canvas from registration until unregistering,
 * and a function registered beside it lets a project's canvas element be switched in return.
 */
#include "shell/CanvasToolAccess.h"

#include "canvas/CanvasElements.h"
#include "project/Project.h"
#include "tools/BrushDrawTool.h"
#include "tools/CanvasTool.h"
#include "tools/MoveLayerTool.h"
#include "tools/PipetteTool.h"
#include "tools/ToolManager.h"
#include "tools/ViewTools.h"

#include <memory>

namespace {

// Owns the object whose bare pointer setCanvasToolAccess receives, so it has to live as long as
// that pointer is installed.
std::unique_ptr<TToolManagerCanvasAccess> installedAccess;

// Has to match the id the element carries in the project's stack; without a match the enabling or
// disabling is silently skipped.
const QString temporaryToolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR");

// The temporary interoperator lets presses reach a temporary tool; once it is released, no
// element may keep the capture it took.
void switchTemporaryToolInteroperator(TProject &project, bool enable)
{
    TCanvasElementStack *stack = project.canvasElementStack();
    if (!stack)
        return;
    if (TCanvasElement *element = stack->findElement(temporaryToolInteroperatorId))
        element->setEnabled(enable);
    // Clears the capture of the whole stack, whichever element holds it and even when the
    // interoperator was not found. Enabling leaves a capture alone.
    if (!enable)
        stack->setCapturingElement(nullptr);
}

} // namespace

TToolManager *TToolManagerCanvasAccess::manager() const
{
    // The methods below name a local variable toolManager, which hides this function there; they
    // reach the manager through manager() instead.
    return FManager ? FManager : toolManager();
}

namespace {

// Folds "no manager" and "no tool" into one null, so callers need a single check.
TCanvasTool *inputTool(TToolManager *manager)
{
    return manager ? manager->getActiveTool(false) : nullptr;
}

} // namespace

bool TToolManagerCanvasAccess::hasActiveTool() const
{
    return inputTool(manager()) != nullptr;
}

TCursorDrawAction TToolManagerCanvasAccess::activeDrawAction() const
{
    TCanvasTool *tool = inputTool(manager());
    return tool ? tool->activeDrawAction() : cdaNone;
}

bool TToolManagerCanvasAccess::activeToolSupportsDoubleClick() const
{
    TCanvasTool *tool = inputTool(manager());
    return tool && tool->supportsDoubleClick();
}

void TToolManagerCanvasAccess::cursorMove(TFloatPoint projectPos)
{
    if (TCanvasTool *tool = inputTool(manager()))
        tool->cursorMove(projectPos);
}

void TToolManagerCanvasAccess::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    if (TCanvasTool *tool = inputTool(manager()))
        tool->cursorStartDraw(drawAction, projectPos);
}

// The tool is looked up again for each event, so the end goes to the tool active now, even if
// another one received the start.
void TToolManagerCanvasAccess::cursorEndDraw(TFloatPoint projectPos)
{
    if (TCanvasTool *tool = inputTool(manager()))
        tool->cursorEndDraw(projectPos);
}

void TToolManagerCanvasAccess::cursorEnter(TFloatPoint projectPos)
{
    if (TCanvasTool *tool = inputTool(manager()))
        tool->cursorEnter(projectPos);
}

void TToolManagerCanvasAccess::cursorLeave()
{
    if (TCanvasTool *tool = inputTool(manager()))
        tool->cursorLeave();
}

bool TToolManagerCanvasAccess::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    TCanvasTool *tool = inputTool(manager());
    return tool && tool->processKeyToggle(key, extraKeys, down);
}

bool TToolManagerCanvasAccess::isShortCutUsed(TShortCut shortCut) const
{
    TCanvasTool *tool = inputTool(manager());
    return tool && tool->isShortCutUsed(shortCut);
}

bool TToolManagerCanvasAccess::isTemporaryToolActive() const
{
    TToolManager *toolManager = manager();
    return toolManager && toolManager->isTemporaryToolActive();
}

bool TToolManagerCanvasAccess::isOperationRunning() const
{
    TToolManager *toolManager = manager();
    return toolManager && toolManager->isOperationRunning();
}

void TToolManagerCanvasAccess::stopActiveTool()
{
    if (TToolManager *toolManager = manager())
        toolManager->stopActiveTool();
}

bool TToolManagerCanvasAccess::isDrawingToolActive() const
{
    TToolManager *toolManager = manager();
    return toolManager && toolManager->isDrawingToolActive();
}

bool TToolManagerCanvasAccess::isPressureToolActive() const
{
    TToolManager *toolManager = manager();
    return toolManager && toolManager->isPressureToolActive();
}

bool TToolManagerCanvasAccess::isBrushSymmetryShown() const
{
    // The cast gives null both for no tool and for a tool of another kind, so either one answers
    // false.
    auto *tool = dynamic_cast<TBrushDrawTool *>(inputTool(manager()));
    return tool && tool->showBrushSymmetry();
}

void TToolManagerCanvasAccess::controlTemporaryOnFloatingPixels(TFloatPoint projectPos)
{
    TToolManager *toolManager = manager();
    // The selection comes from the project of the drawing framework, not from the tool manager, so
    // both must exist before the tool is asked.
    TProject *project = getDrawingFramework() ? getDrawingFramework()->getProject() : nullptr;
    if (!toolManager || !project)
        return;
    if (auto *moveLayer = dynamic_cast<TMoveLayerTool *>(toolManager->findTool(tlMoveLayer)))
        moveLayer->controlTemporaryOnFloatingPixels(project->pixelSelection(), projectPos);
}

// The modifier keys are left unnamed because no tool here receives them. The tools are asked in a
// fixed order without stopping at the first that reacts, so a later one sees whatever state an
// earlier one left.
void TToolManagerCanvasAccess::activateTemporaryOnKeyStroke(uint16_t key, TShiftState, TFloatPoint latestProjectPos)
{
    TToolManager *toolManager = manager();
    if (!toolManager)
        return;
    if (auto *moveCanvas = dynamic_cast<TMoveCanvasTool *>(toolManager->findTool(tlMoveCanvas)))
        moveCanvas->activateTemporaryOnKeyStroke(key);
    if (auto *moveLayer = dynamic_cast<TMoveLayerTool *>(toolManager->findTool(tlMoveLayer)))
        moveLayer->activateTemporaryOnKeyStroke(latestProjectPos, key);
    if (auto *pipette = dynamic_cast<TPipetteTool *>(toolManager->findTool(tlPipette)))
        pipette->activateTemporaryOnKeyStroke(latestProjectPos, key);
}

bool TToolManagerCanvasAccess::isTemporaryActivationShortCut(TShortCut shortCut) const
{
    TToolManager *toolManager = manager();
    // Without the scNone test, a tool whose shortcut is scNone would equal an scNone argument and
    // the answer would be true.
    if (!toolManager || shortCut == scNone)
        return false;
    auto *moveLayer = dynamic_cast<TMoveLayerTool *>(toolManager->findTool(tlMoveLayer));
    auto *pipette = dynamic_cast<TPipetteTool *>(toolManager->findTool(tlPipette));
    return (moveLayer && moveLayer->temporaryActivationShortCut() == shortCut) ||
           (pipette && pipette->temporaryActivationShortCut() == shortCut);
}

void registerCanvasToolAccess()
{
    // Built with the default null manager, so the installed access follows the application-wide
    // one.
    installedAccess = std::make_unique<TToolManagerCanvasAccess>();
    setCanvasToolAccess(installedAccess.get());
    setTemporaryToolInteroperatorSwitch(switchTemporaryToolInteroperator);
}

void unregisterCanvasToolAccess()
{
    setTemporaryToolInteroperatorSwitch({});
    // Another access installed in the meantime stays in place. The pointer is withdrawn before the
    // reset below, or the canvas would be left holding a destroyed object.
    if (canvasToolAccess() == installedAccess.get())
        setCanvasToolAccess(nullptr);
    installedAccess.reset();
}
