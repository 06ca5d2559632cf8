/*
 * Mirrors pixels as an undoable step, taking one of two routes depending on whether a floating
 * selection is active. With one, the definition itself is flipped in place, and undo repeats the
 * same flip because a mirror is its own inverse. Otherwise transformFramePixels yields a combined
 * operation, which undo hands to undoFramePixelTransformation. Project, mode and selection state
 * must be set before the first redo, as execute does.
 */
#include "commands/FrameFlipOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FrameRotateOperation.h"

TFrameFlipOperation::TFrameFlipOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFrameFlipOperation::~TFrameFlipOperation() = default;

std::unique_ptr<TFrameFlipOperation> TFrameFlipOperation::execute(TProject &project, TFlipMode flipMode)
{
    auto operation = std::make_unique<TFrameFlipOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    operation->FFlipMode = flipMode;
    TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
    operation->FFloatingSelectionInitiallyActive = definition && definition->isActive();
    // Taken once here and passed on at every redo, so a later change of the selection's active
    // state does not alter this argument.
    operation->FPixelSelectionInitiallyActive = project.pixelSelection() && project.pixelSelection()->active();
    // Without the memory to lift and put back the pixels nothing changed: there is no step.
    if (!operation->redo())
        return nullptr;
    return operation;
}

bool TFrameFlipOperation::redo()
{
    TFloatingPixelDefinition *definition = FProject ? FProject->floatingPixelDefinition() : nullptr;
    if (!definition)
        return false;
    // Refreshed on each redo so that the following undo takes the same route.
    FFloatingSelectionInitiallyActive = definition->isActive();
    if (FFloatingSelectionInitiallyActive) {
        definition->flip(FFlipMode);
        return true;
    }
    const TFlipMode flipMode = FFlipMode;
    FFinalOperation = transformFramePixels(*FProject, FPixelSelectionInitiallyActive, [flipMode](TFloatingPixelDefinition &block) {
        block.flip(flipMode);
        return true;
    });
    // A null result means failure, on which execute drops the operation.
    return FFinalOperation != nullptr;
}

bool TFrameFlipOperation::undo()
{
    TFloatingPixelDefinition *definition = FProject ? FProject->floatingPixelDefinition() : nullptr;
    if (!definition)
        return false;
    // Goes by the state redo stored, not by whether the definition is active now.
    if (FFloatingSelectionInitiallyActive) {
        definition->flip(FFlipMode);
        return true;
    }
    return undoFramePixelTransformation(*FProject, FFinalOperation);
}

void TFrameFlipOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueTileLibrary}));
}
