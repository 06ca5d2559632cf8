#pragma once

#include <memory>

#include "core/FloatPoint.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "history/FrameModificationProcessing.h"
#include "painting/StereoDrawProcessor.h"
#include "tools/CanvasTool.h"

class TBitmapBrush;
class TProjectLayer;
class TSymmetry;

using TStereoDrawModeSet = TSet<TStereoDrawMode, 4>;

// The base of every tool that changes pixels of the active frame or the project's pixel
// selection. The tool paints straight into the frame (or the selection mask) while the project's
// modification map records the touched pixels and modifiedArea grows; the commit post-processes
// the area (selection restore, pattern and stereo drawing, tile mapping, anti-aliasing) and stores
// it as one undo operation, the cancel puts the backup copy back.
//
// A derived tool calls preProcessCanvasChanges before painting (the start processor does it for
// a press), includes every painted rectangle in modifiedArea, calls processModifiedArea and
// planViewUpdate for feedback during the operation, storeChanges(true) in its
// postProcessAndStoreChanges and revertAllModified in its stop.
class TDrawTool : public TCanvasTool {
public:
    explicit TDrawTool(IDrawingFramework *drawingFramework);
    ~TDrawTool() override;

    // --- new virtual operations
    // Null; brush tools answer the current brush.
    virtual TBitmapBrush *getBrush();
    // The active layer of the active project.
    virtual TProjectLayer *getTargetLayer();
    virtual bool usesPaintMode();
    // True while the tool draws into the pixel selection instead of the frame.
    virtual bool modifiesPixelSelection();

    // A lock never blocks drawing into the selection.
    bool getRespectLayerLock() override;
    // Also false on a layer without frames unless the tool draws into the selection.
    bool canApplyOperation() override;

    // Before the first change of an operation: anchors an active floating selection, then makes
    // sure a selection tool has a selection to draw into.
    void preProcessCanvasChanges();
    // Stereo drawing is on in the active project in one of the modes.
    bool isStereoDrawingEnabled(TStereoDrawModeSet modeOneOf);

    bool supportsAlpha() const { return FSupportsAlpha; }
    bool supportsPressure() const { return FSupportsPressure; }
    bool supportsSmartCopy() const { return FSupportsSmartCopy; }
    TCanvasModificationProcessingOptions postProcessingOptions() const { return FPostProcessingOptions; }

protected:
    // Commit: stores modifiedArea (selection or frame), clears the modification map and, when
    // asked, closes the history's open combined operation. modifiedArea is left to the caller.
    // False when the change could not be recorded: it was taken back and the user told.
    bool storeChanges(bool closeCombinedOperation);
    bool storeFrameChanges();
    bool storePixelSelectionChanges();
    // Cancel: puts the backup back over modifiedArea and empties it.
    void revertAllModified();
    void revertModifiedArea(const TRectangle &area);
    // Post-processing during an operation, without undo records; answers the area changed.
    TRectangle processModifiedArea(const TRectangle &area, TCanvasModificationProcessingOptions options);
    void ensureSelectionForDrawing(bool fillIfEmpty);
    void disableEmptyPixelSelection();
    // In PMCycle the brush takes the next colour of the selected gradient.
    void cycleDrawingColor(bool onlyForegroundAction);
    // The project's symmetry with its points calculated for the reference point; null without a
    // project.
    std::unique_ptr<TSymmetry> createSymmetryAt(TFloatPoint referencePoint);
    void planViewUpdate(const TRectangle &area);

    bool FSupportsAlpha = false;
    bool FSupportsPressure = false;
    bool FSupportsSmartCopy = false;
    TCanvasModificationProcessingOptions FPostProcessingOptions{cmpoRestorByPixelSelection, cmpoPatternDrawing,
                                                                cmpoSimpleStereoDrawing, cmpoTileMapping,
                                                                fmpoAntiAliasing};

private:
    void releaseEmptyPixelSelection(bool &changed);
    TRectangle processSelectionArea(const TRectangle &area, TCanvasModificationProcessingOptions options);
    TRectangle processFrameArea(const TRectangle &area, TCanvasModificationProcessingOptions options);
    void preProcessFrameChanges();
    void preProcessSelectionChanges();
    // The options without the simple stereo copy when the tool makes its own smart copies.
    TCanvasModificationProcessingOptions effectiveFrameOptions(TCanvasModificationProcessingOptions options);
};
