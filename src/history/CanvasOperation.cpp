/*
 * Each step here stores only its mode and a borrowed project pointer, no pixels, so undo and redo
 * work by transforming the project again. Both execute functions set those two fields before
 * calling redo(), since a step without a project does nothing and still reports success. Rotation
 * can fail and passes that on as false, while a flip always answers true.
 */
#include "history/CanvasOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "project/Project.h"

namespace {

// The pair adds up to a full circle: undoing rm90 turns by rm270, and rm180 undoes itself. A value
// outside the three cases comes back unchanged.
TRotationMode inverseRotation(TRotationMode rotation)
{
    switch (rotation) {
    case rm90:
        return rm270;
    case rm180:
        return rm180;
    case rm270:
        return rm90;
    }
    return rotation;
}

} // namespace

// --- rotate ---------------------------------------------------------------------------------------

std::unique_ptr<TCanvasRotateOperation> TCanvasRotateOperation::execute(TProject *project, TRotationMode rotationMode)
{
    if (!project || !project->operationHistory())
        return nullptr;
    auto operation = std::make_unique<TCanvasRotateOperation>(project->operationHistory(), QString());
    operation->FProject = project;
    operation->FRotationMode = rotationMode;
    // A turn that could not be made (reported) changed nothing: there is no step to keep.
    if (!operation->redo())
        return nullptr;
    return operation;
}

bool TCanvasRotateOperation::undo()
{
    return turn(inverseRotation(FRotationMode));
}

bool TCanvasRotateOperation::redo()
{
    return turn(FRotationMode);
}

bool TCanvasRotateOperation::turn(TRotationMode rotation)
{
    // No project counts as done, so no message appears; only a failed rotate() reaches the dialog.
    if (!FProject)
        return true;
    if (FProject->rotate(rotation))
        return true;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    return false;
}

void TCanvasRotateOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueAllProjectElements}));
}

// --- flip -----------------------------------------------------------------------------------------

std::unique_ptr<TCanvasFlipOperation> TCanvasFlipOperation::execute(TProject *project, TFlipMode flipMode)
{
    if (!project || !project->operationHistory())
        return nullptr;
    auto operation = std::make_unique<TCanvasFlipOperation>(project->operationHistory(), QString());
    operation->FProject = project;
    operation->FFlipMode = flipMode;
    // The result can be ignored because this redo() has no failing path.
    operation->redo();
    return operation;
}

bool TCanvasFlipOperation::undo()
{
    // Undo repeats the same flip, as mirroring twice along one axis restores the picture.
    if (FProject)
        FProject->flip(FFlipMode);
    return true;
}

bool TCanvasFlipOperation::redo()
{
    if (FProject)
        FProject->flip(FFlipMode);
    return true;
}

void TCanvasFlipOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(
        TUiUpdateElementsSet{ueActiveFramePixelDisplay, uePixelSelectionChanged, ueTileLibrary}));
}
