/*
 * Holds the undo and redo steps for one whole frame, the frame delays, one gradient of a plane and
 * the bits per colour channel. A caller runs store() to keep the old state; undo() and redo() then
 * switch between the two states. What redo puts back is captured at undo time, before the old
 * state is written, so redo relies on an earlier undo. Without a project, undo and redo change
 * nothing and still answer true. Gradient steps also share one process-wide hook that passes
 * gradients on to the tile maps.
 */
#include "history/FrameOperation.h"

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/BitmapOperation.h"
#include "history/PaletteOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"

#include <algorithm>

namespace {

// Built on first use, so the hook can be installed at any point of start-up. It is empty until
// then, and calling an empty std::function throws, which is why it is tested before each call.
TGradientOperation::TForwardGradients &forwardGradientsHook()
{
    static TGradientOperation::TForwardGradients hook;
    return hook;
}

void reportNotPossible()
{
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.general.error.notPossible")), mtError, TMsgDlgButtons{mbOK});
}

} // namespace

// --- frame ----------------------------------------------------------------------------------------

TFrameOperation::TFrameOperation(TOperationHistory *operationHistory, const QString &caption, int32_t frameNumber,
                                 const QString &layerId)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FFrameNumber(frameNumber),
      FBitmapOperation(std::make_unique<TBitmapOperation>(operationHistory, QString(), frameNumber, layerId)),
      FPaletteOperation(std::make_unique<TPaletteOperation>(operationHistory, QString(), frameNumber, layerId))
{
}

TFrameOperation::~TFrameOperation() = default;

// Answers a copy the caller owns, or null when there is no project, no spare frame or the clone
// fails. With fromBackup the backup frames then overwrite the clone's pixels plane by plane.
std::unique_ptr<TFramePlanes> TFrameOperation::copySpareFrame(bool fromBackup) const
{
    TFramePlanes *spare = FProject ? FProject->spareFrame() : nullptr;
    if (!spare)
        return nullptr;
    std::unique_ptr<TFramePlanes> copy = spare->clone();
    if (!copy || !fromBackup)
        return copy;
    // The edit is already made: the state before it is in the project's backup frames.
    for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
        // A missing backup, or one of another size, leaves that plane as cloned: a 32x32 backup is
        // not put into a 64x64 plane.
        TFrame *target = copy->getFrame(plane, 1);
        TFrame *backup = FProject->getPlaneBackupFrame(plane);
        if (target && backup && backup->width() == target->width() && backup->height() == target->height())
            target->assign(*backup);
    }
    return copy;
}

bool TFrameOperation::restoreSpareFrame(const TFramePlanes &planes)
{
    if (!FProject->spareFrame() && !FProject->createSpareFrame()) {
        reportNotPossible();
        return false;
    }
    // The clone has to precede the assign, as it is the only source for putting the old planes
    // back if the assign fails.
    std::unique_ptr<TFramePlanes> previous = FProject->spareFrame()->clone();
    if (!FProject->spareFrame()->assign(planes)) {
        // Keep what was there rather than an emptied spare frame.
        if (previous)
            FProject->spareFrame()->assign(*previous);
        reportNotPossible();
        return false;
    }
    return true;
}

bool TFrameOperation::store()
{
    if (!FProject)
        return true;
    if (isSpareFrame()) {
        FUndoSpareFrame = copySpareFrame(FUseBackupData);
        FSpareStored = true;
        // A missing spare frame or a failed copy is no error here: the step counts as holding no
        // changes, and undo finds no planes and does nothing.
        FContainsChanges = FUndoSpareFrame != nullptr;
        return true;
    }
    // The bitmap store can refuse, so it runs before the palette is recorded and before
    // FContainsChanges is touched.
    if (!FBitmapOperation->store(FProject->getSizeAsRectangle(false), FProject->getLayerStack().enabledPlanes(),
                                 FUseBackupData))
        return false;
    FPaletteOperation->store(FUseBackupData);
    FContainsChanges = FBitmapOperation->containsChanges() || FPaletteOperation->containsChanges();
    return true;
}

bool TFrameOperation::storeRedoData()
{
    if (isSpareFrame()) {
        // Captured once: later undos keep the first copy, so each redo gives back the same frame.
        if (!FRedoSpareStored) {
            FRedoSpareFrame = copySpareFrame(false);
            // A spare frame that could not be copied could not be brought back by redo: the
            // undo does not go ahead.
            if (!FRedoSpareFrame && FProject && FProject->spareFrame()) {
                messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
                return false;
            }
            FRedoSpareStored = true;
        }
        return true;
    }
    if (!FBitmapOperation->storeRedoData())
        return false;
    FPaletteOperation->storeRedoData();
    return true;
}

bool TFrameOperation::undo()
{
    if (!FProject)
        return true;
    if (isSpareFrame()) {
        if (!FSpareStored || !FUndoSpareFrame)
            return true;
        // The redo copy must be taken before the restore overwrites the spare frame.
        if (!storeRedoData())
            return false;
        return restoreSpareFrame(*FUndoSpareFrame);
    }
    // The bitmap operation takes its redo side and reads its record before it touches a pixel,
    // so when it fails the colour table is left as well.
    if (!FBitmapOperation->undo())
        return false;
    FPaletteOperation->undo();
    return true;
}

bool TFrameOperation::redo()
{
    if (!FProject)
        return true;
    if (isSpareFrame()) {
        if (!FRedoSpareFrame)
            return true;
        return restoreSpareFrame(*FRedoSpareFrame);
    }
    if (!FBitmapOperation->redo())
        return false;
    FPaletteOperation->redo();
    return true;
}

// --- delays ---------------------------------------------------------------------------------------

TDelayChangeOperation::TDelayChangeOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

void TDelayChangeOperation::copyDelays(std::vector<uint16_t> &target) const
{
    target.clear();
    if (!FProject)
        return;
    // One entry more than there are frames, capped at the array's size: 5 frames give 6 entries, 0
    // to 5. A negative frame count is treated as 0 and still keeps entry 0.
    const size_t count = std::min<size_t>(size_t(std::max(FProject->getFrameCount(), 0)) + 1, TProject::delayCount);
    target.assign(FProject->delays.begin(), FProject->delays.begin() + static_cast<std::ptrdiff_t>(count));
}

void TDelayChangeOperation::writeDelays(const std::vector<uint16_t> &source) const
{
    if (!FProject)
        return;
    // Writes just as many entries as were saved. If 6 were saved and the project now has 8 frames,
    // the delays of frames 6 to 8 stay as they are.
    const size_t count = std::min<size_t>(source.size(), TProject::delayCount);
    std::copy_n(source.begin(), count, FProject->delays.begin());
}

void TDelayChangeOperation::store()
{
    copyDelays(FUndoDelays);
    FContainsChanges = true;
}

bool TDelayChangeOperation::undo()
{
    // The first undo fixes the redo side, before writeDelays replaces the delays; later undos
    // reuse it.
    if (!FRedoDataStored) {
        copyDelays(FRedoDelays);
        FRedoDataStored = true;
    }
    writeDelays(FUndoDelays);
    return true;
}

bool TDelayChangeOperation::redo()
{
    writeDelays(FRedoDelays);
    return true;
}

// --- gradients ------------------------------------------------------------------------------------

TGradientOperation::TGradientOperation(TOperationHistory *operationHistory, const QString &caption,
                                       const QString &gradientId, TFrameContainerType plane,
                                       TGradientOperationType operationType)
    : TProcessedOperation(operationHistory, caption), FProject(getProject()), FPlane(plane), FGradientId(gradientId),
      FUndoData(std::make_unique<TGradient>(plane)), FRedoData(std::make_unique<TGradient>(plane)),
      FOperationType(operationType)
{
}

TGradientOperation::~TGradientOperation() = default;

void TGradientOperation::setForwardGradients(TForwardGradients forwardGradients)
{
    forwardGradientsHook() = std::move(forwardGradients);
}

void TGradientOperation::forwardProjectGradients(TProject &project)
{
    if (forwardGradientsHook() && project.isTileMappingEnabled())
        forwardGradientsHook()(project);
}

// The id must be findable when this runs; otherwise nothing is recorded and FContainsChanges is
// not set, which is what undo and redo test.
void TGradientOperation::store()
{
    TGradientCollection *collection = FProject ? FProject->getGradients(FPlane) : nullptr;
    TGradient *gradient = collection ? collection->getGradientById(FGradientId) : nullptr;
    if (!gradient)
        return;
    // The position lets a gradient that is added again return to its place in the list. For gopAdd
    // there is no earlier content to save, since undo just removes the gradient.
    FGradientIndex = collection->getGradientPosition(gradient);
    if (FOperationType != gopAdd)
        FUndoData->assign(*gradient);
    FContainsChanges = true;
}

// Reads the gradient as it is now, so it must run before undo changes or removes it. A deletion
// needs no redo data, because redo removes the gradient by id.
void TGradientOperation::storeRedoData()
{
    if (FOperationType == gopDelete)
        return;
    TGradientCollection *collection = FProject ? FProject->getGradients(FPlane) : nullptr;
    if (TGradient *gradient = collection ? collection->getGradientById(FGradientId) : nullptr)
        FRedoData->assign(*gradient);
}

// Does nothing when the id is already present, which avoids a second gradient with the same id.
void TGradientOperation::addFrom(const TGradient &data)
{
    TGradientCollection *collection = FProject->getGradients(FPlane);
    if (!collection || collection->getGradientById(FGradientId))
        return;
    TGradient *gradient = collection->addGradient();
    if (!gradient)
        return;
    gradient->assign(data);
    gradient->setId(FGradientId);
    // The new gradient is taken to be the last entry. One deleted from position 1 of 4 is added at
    // 3 and moved to 1; a saved position of 5 in a list that now holds 3 is clamped to 2.
    collection->moveGradient(collection->getCount() - 1, std::min(FGradientIndex, collection->getCount() - 1));
}

void TGradientOperation::removeCurrent()
{
    TGradientCollection *collection = FProject->getGradients(FPlane);
    if (TGradient *gradient = collection ? collection->getGradientById(FGradientId) : nullptr)
        collection->removeGradient(gradient);
}

void TGradientOperation::forwardGradients()
{
    if (FProject->isTileMappingEnabled() && forwardGradientsHook())
        forwardGradientsHook()(*FProject);
}

bool TGradientOperation::undo()
{
    if (!FProject || !FContainsChanges)
        return true;
    storeRedoData();
    TGradientCollection *collection = FProject->getGradients(FPlane);
    switch (FOperationType) {
    case gopModification:
        if (TGradient *gradient = collection ? collection->getGradientById(FGradientId) : nullptr)
            gradient->assign(*FUndoData);
        break;
    case gopAdd:
        removeCurrent();
        break;
    case gopDelete:
        addFrom(*FUndoData);
        break;
    }
    // Comes after the switch so that the tile maps receive the gradients in their final state.
    forwardGradients();
    return true;
}

bool TGradientOperation::redo()
{
    if (!FProject || !FContainsChanges)
        return true;
    TGradientCollection *collection = FProject->getGradients(FPlane);
    switch (FOperationType) {
    case gopModification:
        if (TGradient *gradient = collection ? collection->getGradientById(FGradientId) : nullptr)
            gradient->assign(*FRedoData);
        break;
    case gopAdd:
        // The undo that removed this gradient filled FRedoData, so edits made to it after store()
        // come back too.
        addFrom(*FRedoData);
        break;
    case gopDelete:
        removeCurrent();
        break;
    }
    forwardGradients();
    return true;
}

// --- channel bit depth ----------------------------------------------------------------------------

TChannelBitDepthOperation::TChannelBitDepthOperation(TOperationHistory *operationHistory, const QString &caption)
    : TProcessedOperation(operationHistory, caption), FProject(getProject())
{
}

void TChannelBitDepthOperation::store()
{
    if (!FProject)
        return;
    FUndoChannels = FProject->projectSettings()->channels();
    FContainsChanges = true;
}

// The alpha depth is passed to the project as well as to its settings, so both calls are needed to
// keep the two in step. Callers check FProject first.
void TChannelBitDepthOperation::apply(const TChannelBitDepthSettings &channels)
{
    FProject->projectSettings()->setChannels(channels);
    FProject->setAlphaBitDepth(channels.alphaBits);
}

bool TChannelBitDepthOperation::undo()
{
    if (!FProject || !FContainsChanges)
        return true;
    // Taken anew at each undo, before apply overwrites the settings, so redo returns to the depths
    // in use at that moment.
    FRedoChannels = FProject->projectSettings()->channels();
    apply(FUndoChannels);
    return true;
}

bool TChannelBitDepthOperation::redo()
{
    if (!FProject || !FContainsChanges)
        return true;
    apply(FRedoChannels);
    return true;
}
