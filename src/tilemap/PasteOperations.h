#pragma once

#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"

#include <QString>

#include <cstdint>
#include <memory>

class TFloatingPixelDefinition;
class TFrameClipboard;
class TPixelSelectionOperation;

// Pastes the frame clipboard's data into a project as a new floating selection, where the user
// sees it. The data to paste is kept for the operation's whole life, so every redo pastes the
// same block at the same place and frame. A floating selection already there is anchored first,
// in the same history step.
class TPasteToFloatingSelectionOperation : public TProcessedOperation {
public:
    TPasteToFloatingSelectionOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TPasteToFloatingSelectionOperation() override;

    // The operation, already redone, or null when the clipboard has nothing to paste, the block
    // could not be taken from it or the pixel selection could not be backed up (reported; the
    // selection stays). A paste whose copy into the project failed (reported) comes back too: it
    // has put the pixel selection away, and its undo brings that back; pasted() tells. The caller
    // appends it to the history, runs its applyEvents and closes the history's combined operation
    // (the anchoring of an earlier block leaves it open). With anonymizeLayers the block's layers
    // land on the active layer and those below it, whatever their ids.
    static std::unique_ptr<TPasteToFloatingSelectionOperation> execute(TProject &project, TFrameClipboard &clipboard,
                                                                       TRectangle visibleProjectArea,
                                                                       bool anonymizeLayers);

    bool undo() override;
    // A floating block that cannot be anchored (see floatingSelectionBlocksPaste, or a failure
    // on the way, reported there) stays as it is and the paste stops: false, nothing changed.
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    // True, with the user told why nothing is pasted, when the project's floating block lies on
    // locked layers only: it cannot be anchored to make room for a paste, and dropping it would
    // lose it. The paste commands ask before they finish the running tool.
    static bool floatingSelectionBlocksPaste(TProject &project);

    TFloatingPixelDefinition *dataToPaste() const { return FDataToPaste.get(); }
    // Whether the latest redo put the block into the project.
    bool pasted() const { return FPasted; }
    int32_t projectStartFrame() const { return FProjectStartFrame; }

private:
    TProject *FProject;
    std::unique_ptr<TFloatingPixelDefinition> FDataToPaste;
    int32_t FProjectStartFrame = 0;
    bool FPasted = false;
    // Whether the latest redo got as far as putting the pixel selection away.
    bool FSelectionPutAway = false;
    // The pixel selection the paste replaced, kept at the first redo that found one.
    std::unique_ptr<TPixelSelectionOperation> FPixelSelectionRemoveOperation;
};

// Records an inversion of the project's pixel selection. Appended before the caller inverts the
// selection itself; undo and redo both invert again (a full selection inverts to none, which
// switches the selection off, and back).
class TPixelSelectionInvertOperation : public TProcessedOperation {
public:
    TPixelSelectionInvertOperation(TOperationHistory *operationHistory, const QString &caption);

    void storeRedoData() {}
    bool undo() override;
    bool redo() override;

    // The inversion undo and redo apply, for callers that invert without recording. False,
    // nothing changed, when a selection switched off cannot be switched on again for want of
    // memory.
    static bool invertPixelSelection(TProject &project);

private:
    TProject *FProject;
};

// The user interface row of the invert operation (the refresh it needs after undo and redo).
void registerPasteOperationUiRows();
void unregisterPasteOperationUiRows();
