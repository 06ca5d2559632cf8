#include "tilemap/FrameRotateOperation.h"

#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/PixelSelectionOperation.h"
#include "history/TakeBack.h"
#include "image/ProjectOverlays.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/TileMapEngine.h"

namespace {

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

// Turns the block, or says that the memory ran out (nothing changed then).
bool rotateBlock(TFloatingPixelDefinition &block, TRotationMode rotation)
{
    if (block.rotate(rotation))
        return true;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    return false;
}

// The overlay shows the block at the definition's offset; a turn about the centre moves it.
void followOffsetWithOverlay(TProject &project, const TFloatingPixelDefinition &definition)
{
    TProjectOverlays *overlays = project.getLayerStack().overlays();
    if (!overlays)
        return;
    if (auto *overlay = dynamic_cast<TFloatingPixelsOverlay *>(overlays->find(QStringLiteral("projectFloatingSelection"))))
        overlay->setPlainModeOffset(definition.offset());
}

// The engine keeps its tiles in step with the pixels while the steps run ("modify tiles"); the
// previous mode comes back on every way out.
class TModifyTilesScope {
public:
    explicit TModifyTilesScope(TProject &project)
        : FEngine(project.isTileMappingEnabled() ? project.tileMapEngine() : nullptr)
    {
        if (FEngine) {
            FPreviousMode = FEngine->updateMode();
            FEngine->setUpdateMode(tmumModifyTiles);
        }
    }
    ~TModifyTilesScope()
    {
        if (FEngine)
            FEngine->setUpdateMode(FPreviousMode);
    }
    TModifyTilesScope(const TModifyTilesScope &) = delete;
    TModifyTilesScope &operator=(const TModifyTilesScope &) = delete;

private:
    TTileMapEngine *FEngine;
    TTileMapUpdateMode FPreviousMode = tmumModifyTiles;
};

} // namespace

std::unique_ptr<TCombinedOperation> transformFramePixels(
    TProject &project, bool keepAsSelection, const std::function<bool(TFloatingPixelDefinition &)> &transform)
{
    TOperationHistory *history = project.operationHistory();
    auto steps = std::make_unique<TCombinedOperation>(history, QString());
    TFloatingPixelDefinition *definition = project.floatingPixelDefinition();
    TPixelSelection *selection = project.pixelSelection();
    if (!definition || !selection)
        return steps;
    TModifyTilesScope tileMode(project);

    TRectangle modifiedArea = TRectangle::emptyRectangle();
    if (!keepAsSelection)
        selection->selectAll();
    std::unique_ptr<TFloatingSelectionCreateOperation> lift =
        TFloatingSelectionUtils::createFromSelection(project, true, false);
    const bool nothingLifted = !lift && !definition->isActive();
    steps->addOperation(std::move(lift));
    definition->setEnabled(false);
    if (!keepAsSelection)
        selection->reset();
    // Nothing to turn, or a cut that could not be recorded (reported) and changed nothing: there
    // is no step.
    if (nothingLifted)
        return nullptr;

    const bool lifted = definition->isActive();
    // Once pixels are lifted out of the frames, a step that cannot be had (memory) takes back
    // everything before it: the frames must not be left without the lifted pixels.
    bool complete = true;
    const auto add = [&](std::unique_ptr<TProcessedOperation> step) {
        if (step)
            steps->addOperation(std::move(step));
        else
            complete = complete && !lifted;
    };
    if (lifted) {
        modifiedArea.include(definition->projectArea());
        complete = transform(*definition);
        modifiedArea.include(definition->projectArea());
    }
    // Every step says itself why it could not be made (memory, an undo record), so that the user
    // is told once.
    if (complete)
        add(TFloatingSelectionUtils::placeToCanvas(project, modifiedArea));
    if (complete && keepAsSelection) {
        TFloatingSelectionUtils::applySelectionToProject(project, false);
        auto selectionStep = std::make_unique<TPixelSelectionOperation>(history, QString());
        // Without its record (reported) the selection change must not stay: everything goes back.
        if (selectionStep->storeModification(modifiedArea, true))
            steps->addOperation(std::move(selectionStep));
        else
            complete = false;
        selection->backup(modifiedArea);
    }
    if (complete)
        add(TFloatingSelectionUtils::placeToCanvas(project, modifiedArea));
    if (complete)
        add(TFloatingSelectionRemoveOperation::execute(project, keepAsSelection, false));
    if (!complete) {
        const TTakeBackScope takingBack;
        undoFramePixelTransformation(project, steps);
        return nullptr;
    }
    return steps;
}

bool undoFramePixelTransformation(TProject &project, std::unique_ptr<TCombinedOperation> &steps)
{
    if (steps && !steps->undo())
        return false;
    steps.reset();
    if (TFloatingPixelDefinition *definition = project.floatingPixelDefinition())
        definition->release();
    return true;
}

// --- frame rotation ---------------------------------------------------------------------------------

TFrameRotateOperation::TFrameRotateOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

TFrameRotateOperation::~TFrameRotateOperation() = default;

std::unique_ptr<TFrameRotateOperation> TFrameRotateOperation::execute(TProject &project, TRotationMode rotationMode)
{
    auto operation = std::make_unique<TFrameRotateOperation>(project.operationHistory(), QString());
    operation->FProject = &project;
    operation->FRotationMode = rotationMode;
    // A block that could not turn (reported) changed nothing: there is no step to keep.
    if (!operation->redo())
        return nullptr;
    return operation;
}

bool TFrameRotateOperation::redo()
{
    TFloatingPixelDefinition *definition = FProject ? FProject->floatingPixelDefinition() : nullptr;
    if (!definition)
        return false;
    FFloatingSelectionInitiallyActive = definition->isActive();
    if (FFloatingSelectionInitiallyActive) {
        if (!rotateBlock(*definition, FRotationMode))
            return false;
        followOffsetWithOverlay(*FProject, *definition);
        return true;
    }
    const bool keepAsSelection = FProject->pixelSelection() && FProject->pixelSelection()->active();
    const TRotationMode rotation = FRotationMode;
    // A block that cannot turn is put back as it was lifted, and there is no step.
    FFinalOperation = transformFramePixels(*FProject, keepAsSelection, [rotation](TFloatingPixelDefinition &block) {
        return rotateBlock(block, rotation);
    });
    return FFinalOperation != nullptr;
}

bool TFrameRotateOperation::undo()
{
    TFloatingPixelDefinition *definition = FProject ? FProject->floatingPixelDefinition() : nullptr;
    if (!definition)
        return false;
    if (FFloatingSelectionInitiallyActive) {
        if (!rotateBlock(*definition, inverseRotation(FRotationMode)))
            return false;
        followOffsetWithOverlay(*FProject, *definition);
        return true;
    }
    return undoFramePixelTransformation(*FProject, FFinalOperation);
}

void TFrameRotateOperation::applyEvents(TAppEventQueue &queue, bool)
{
    queue.process(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{
        ueActiveFramePixelDisplay, ueCanvasOverlaysChanged, uePixelSelectionChanged, ueTileLibrary}));
}
