#pragma once

#include "core/PlaneTypes.h"
#include "core/Rectangle.h"
#include "core/Set.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TBitmapBrush;
class TBooleanMap;
class TCombinedOperation;
class TFrame;
class TPixelSelectionOperation;
class TProject;

// What a tool asks to be done after it changed pixels. Tools carry their set as their
// post-processing options.
enum TCanvasModificationProcessingOption : uint8_t {
    cmpoRestorByPixelSelection,
    cmpoPatternDrawing,
    cmpoPatternCopy,
    cmpoSimpleStereoDrawing,
    cmpoTileMapping,
    cmpoTileMappingPreview,
    fmpoAntiAliasing
};
using TCanvasModificationProcessingOptions = TSet<TCanvasModificationProcessingOption, 7>;

// The pattern and stereo drawing processors belong to the painting engine, above the history.
// They register these at start-up; a missing member means the feature is off in every project,
// so its step is skipped.
struct TCanvasDrawingProcessorHooks {
    std::function<bool(TProject &project)> patternDrawingEnabled;
    // Repeats the change of area over the pattern tiles; a null map copies every pixel of area.
    std::function<void(TProject &project, TFrame *primaryFrame, TFrame *alphaFrame, TBooleanMap *modificationMap,
                       const TRectangle &area)>
        applyPatternRepeat;
    std::function<bool(TProject &project)> stereoDrawingEnabled;
    // Copies the change to the stereo position without updating the backups and answers the
    // area it wrote (the processor's required size for area).
    std::function<TRectangle(TProject &project, TFrame *primaryFrame, TFrame *alphaFrame, TBooleanMap *modificationMap,
                             const TRectangle &area)>
        applyStereoDrawingAsCopy;
    // The part of the frame the stereo copy of a change of area writes, with area itself.
    std::function<TRectangle(TProject &project, const TRectangle &area)> stereoDrawingReach;
};
// Replaces the hooks; empty hooks remove them.
void registerCanvasDrawingProcessorHooks(TCanvasDrawingProcessorHooks hooks);
// Whether the project draws in pattern mode (false while the processors are not registered).
bool isPatternDrawingEnabled(TProject &project);

// What the tile-map engine and its operation broker do with a canvas change of a tile-map
// project. Registered by the tile-map code; without it a tile-map project is never in sync mode.
struct TTileMapCanvasHooks {
    std::function<bool(TProject &project)> syncModeEnabled;
    // The engine's update mode is "modify tiles".
    std::function<bool(TProject &project)> modifyTilesMode;
    // Carries the change of area to every place that uses the same tile, within maxArea, and
    // answers the area it propagated to.
    std::function<TRectangle(TProject &project, const TRectangle &area, const TRectangle &maxArea,
                             TBooleanMap *modificationMap, const QString &layerId, int32_t frameNumber)>
        propagateCanvasChanges;
    // Updates the tile map and library from the change; may enlarge area. Its undo records go
    // into operation when there is one.
    std::function<void(TProject &project, const QString &layerId, int32_t frameNumber, TBitmapBrush *brush,
                       TRectangle &area, TCombinedOperation *operation)>
        processCanvasChange;
};
void registerTileMapCanvasHooks(TTileMapCanvasHooks hooks);

// Finishes a tool's change of one frame: puts back what lies outside the pixel selection,
// anti-aliases, repeats the change over the pattern or to the stereo position or into the tile
// map, and collects the undo records of it all in one combined operation for the caller to
// append. The project's backup frames must still hold the pixels from before the change.
class TFrameModificationProcessing {
public:
    TFrameModificationProcessing(TProject *project, bool recordUndoData, TPlaneTypeSet planesToEdit);
    ~TFrameModificationProcessing();
    TFrameModificationProcessing(const TFrameModificationProcessing &) = delete;
    TFrameModificationProcessing &operator=(const TFrameModificationProcessing &) = delete;

    // Answers the area that finally changed (to re-render); empty when area misses the project.
    // May be called once per modified frame; all records go into the same combined operation.
    // Without undo recording (a preview) running out of memory throws std::bad_alloc; with it,
    // the change is taken back and reported (recordFailed).
    TRectangle processModification(const QString &layerId, int32_t frameNumber, const TRectangle &area,
                                   TCanvasModificationProcessingOptions options);
    bool hasRecordedOperation() const;
    // Hands the records over; null when undo recording was not asked for.
    std::unique_ptr<TCombinedOperation> consumeRecordedOperation();
    // Set when a pixel record could not be written, or a tile the change needs or the memory to
    // finish the change could not be had (reported at once); the change of that call was taken
    // back, so what the history holds still matches the project.
    bool recordFailed() const { return FRecordFailed; }

    TBitmapBrush *brushUsed() const { return FBrushUsed; }
    void setBrushUsed(TBitmapBrush *value) { FBrushUsed = value; }
    // The part of a frame a change of area can reach through these options: the area, the
    // stereo copy of it and, with pattern drawing, the whole frame. A caller changing a frame
    // other than the active one backs up this much of it first.
    TRectangle reachOf(const TRectangle &area, TCanvasModificationProcessingOptions options) const;
    // The part of each frame the caller took into the project's backups before changing it; a
    // change that cannot stay is taken back over that part only (outside it the backups hold
    // another frame). Unset, the whole frame: a tool backs up its whole active frame.
    void setBackedUpArea(const TRectangle &area) { FBackedUpArea = area; }
    bool recordFrameUndoData() const { return FRecordFrameUndoData; }
    void setRecordFrameUndoData(bool value) { FRecordFrameUndoData = value; }

private:
    TRectangle processModificationSteps(const QString &layerId, int32_t frameNumber, const TRectangle &area,
                                        TCanvasModificationProcessingOptions options);
    void restoreOutsideSelection(TFrame *colorFrame, TFrame *alphaFrame, const TRectangle &area);
    // Puts the backups back into the edited planes over area, within what the caller backed up.
    void takeBack(TFrame *colorFrame, TFrame *alphaFrame, TRectangle area);

    TProject *FProject;
    std::unique_ptr<TCombinedOperation> FOperation;
    TBitmapBrush *FBrushUsed = nullptr;
    TPlaneTypeSet FPlanesToEdit;
    std::optional<TRectangle> FBackedUpArea;
    bool FRecordUndoData;
    bool FRecordFrameUndoData;
    bool FRecordFailed = false;
};

// The same for tools that paint into the pixel selection instead of the pixels: records the
// change of the selection against its backup map.
class TPixelSelectionModificationProcessing {
public:
    TPixelSelectionModificationProcessing(TProject *project, bool recordUndoData);
    ~TPixelSelectionModificationProcessing();
    TPixelSelectionModificationProcessing(const TPixelSelectionModificationProcessing &) = delete;
    TPixelSelectionModificationProcessing &operator=(const TPixelSelectionModificationProcessing &) = delete;

    // The options are not looked at; answers the area clipped to the project.
    TRectangle processModification(const TRectangle &area, TCanvasModificationProcessingOptions options);
    bool hasRecordedOperation() const { return FPixelSelectionOperation != nullptr; }
    std::unique_ptr<TPixelSelectionOperation> consumeRecordedOperation();
    // Set when the record could not be written (reported at once); the selection change of that
    // call was taken back.
    bool recordFailed() const { return FRecordFailed; }

private:
    TProject *FProject;
    std::unique_ptr<TPixelSelectionOperation> FPixelSelectionOperation;
    bool FRecordUndoData;
    bool FRecordFailed = false;
};
