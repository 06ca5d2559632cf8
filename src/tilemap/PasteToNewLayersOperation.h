#pragma once

#include "core/Rectangle.h"
#include "history/ProcessedOperation.h"
#include "tilemap/FrameClipboard.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TAddLayerOperation;
class TAppEventQueue;
class TLayerStructureChangeOperation;
class TPasteToFloatingSelectionOperation;
class TProject;

// Pastes the frame clipboard into as many new layers as it holds layers, as a floating selection
// placed in the visible part of the project; one undoable step.
class TPasteToNewLayersOperation : public TProcessedOperation {
public:
    // A project holds at most this many layers, groups included.
    static constexpr int32_t maxLayerCount = 256;

    TPasteToNewLayersOperation(TOperationHistory *operationHistory, const QString &caption);
    ~TPasteToNewLayersOperation() override;

    // Made on the project's history and performed once; the caller appends it. Null, with the
    // project as it was, when the clipboard has nothing to paste or the new layers would take
    // the project past maxLayerCount (refused with a message).
    static std::unique_ptr<TPasteToNewLayersOperation> execute(TProject &project, TFrameClipboard &clipboard,
                                                               const TRectangle &visibleProjectArea);

    bool undo() override;
    bool redo() override;
    void applyEvents(TAppEventQueue &queue, bool undo) override;

    const TFrameClipboard::TDetails &initialClipboardDetails() const { return FInitialClipboarDetails; }
    int32_t addedLayerCount() const { return static_cast<int32_t>(FAddLayerOperations.size()); }

private:
    // Takes back what a first redo did before it found nothing to paste.
    void rollBack();

    TProject *FProject;
    TFrameClipboard *FFrameClipboard = nullptr; // not owned
    TRectangle FVisibleProjectArea = TRectangle::emptyRectangle();
    QString FInitialActiveLayerId;
    std::unique_ptr<TLayerStructureChangeOperation> FLayerStructureChangeOperation;
    std::unique_ptr<TPasteToFloatingSelectionOperation> FPasteToFloatingSelectionOperation;
    TFrameClipboard::TDetails FInitialClipboarDetails;
    std::vector<std::unique_ptr<TAddLayerOperation>> FAddLayerOperations;
};
