#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/BrushDrawTool.h"

class TBitmapPixelPerfectDrawProcessor;
class TMovementLockProcessor;

// The common base of the tools that paint the current brush along the cursor path: the cancel
// and finish keys, the multi-frame stamp (Ctrl+Alt press: one stamp into each of several
// successive frames, one undo step) and symmetric brush lines.
class TPaintFreehandTool : public TBrushDrawTool {
public:
    explicit TPaintFreehandTool(IDrawingFramework *drawingFramework);
    ~TPaintFreehandTool() override;

    bool prepare() override;
    void reset() override;
    void stop(bool toolSwitch) override;
    // Stores a running stroke, then ends the operation.
    void finish() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorLeave() override;
    // A press, move or release that runs out of memory gives the stroke up whole (see
    // giveUpStrokeShortOfMemory).
    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos) override;
    void cursorMove(TFloatPoint projectPos) override;
    void cursorEndDraw(TFloatPoint projectPos) override;

    TMovementLockProcessor &brushMovementLockProcessor() const { return *FBrushMovementLockProcessor; }

    // The cursor shown while Ctrl+Alt asks for the multi-frame stamp.
    static constexpr TCursor multiFrameStampCursor = 59;

protected:
    // An active project and brush, stampAnimBrush on, and a brush of several frames or a frame
    // selection in the timeline.
    bool isMultiFrameStampPossible();
    // isMultiFrameStampPossible while both Alt and Ctrl are held.
    bool isMultiFrameStampRequested();
    void paintMultiFrameStamp(TCursorDrawAction drawAction, TFloatPoint projectPos);
    void paintMultiFrameFrames(TPoint brushTopLeft);
    // The brush corners of the line and of its symmetric copies, the copies snapped to the grid.
    TLinePointsArray getBrushSymmetryLines(TFloatPoint startPosition, TFloatPoint endPosition);
    // Exactly Alt (not Ctrl) is held at the press.
    static bool isOnlyAltOfAltCtrlDown();
    // The shortcut of the Alt key pressed with the given modifiers.
    static TShortCut altKeyShortCut(bool withCtrl);
    // Opens anim painting: the history's combined operation takes every segment of the stroke.
    void startAnimPainting();
    // While anim painting: stores what was painted and moves to the next frame; the draw handler
    // is loaded again for the new frame, which it would otherwise not see. False when the segment
    // could not be recorded: the whole drag was taken back (takeBackStroke) and the stroke ended.
    bool advanceAnimPaintingFrameAndReload();
    // Stores the stroke (the last segment of anim painting) and closes the combined operation;
    // a segment that cannot be recorded takes the whole anim-painting drag back.
    void storeStroke();
    // The stroke does not stay: what it painted and did not store goes back to the backups, the
    // anim-painting segments it stored are taken back without redo records (back on the frame it
    // began on), and the rest of the drag draws nothing. The caller tells the user.
    void takeBackStroke(bool putBackUnstoredPixels);
    // Runs a press, move or release of the stroke; when it runs out of memory the stroke is taken
    // back, or kept with its step when that step was recorded already, and the user told once.
    template <typename TInput>
    void giveUpStrokeShortOfMemory(TInput &&input);
    // The arguments of the latest prepareDrawHandler, for reloading after a frame switch.
    void prepareStrokeHandler(TPoint initialBrushPos, bool inverseOperation, bool usePressure, TPaintMode mode);
    // Spreads the stroke (strokeArea, all of it so far) over patterns and tile maps, and plans the
    // redraw: of paintedNow, the part this input painted, unless the spreading reached further.
    void planStrokeViewUpdate(const TRectangle &strokeArea, const TRectangle &paintedNow);

    // The next reset keeps the axis lock, so a Shift lock continues into the next stroke.
    bool FSkipMoveLockReset = false;
    // Shift lock and grid snapping of the brush position, first of the cursor processors.
    std::unique_ptr<TMovementLockProcessor> FBrushMovementLockProcessor;

private:
    // The frame anim painting began on, and whether it opened the combined operation itself.
    int32_t FAnimPaintingStartFrame = 0;
    bool FAnimPaintingOpenedBracket = false;
    TPoint FHandlerBrushPos;
    bool FHandlerInverse = false;
    bool FHandlerUsesPressure = false;
    TPaintMode FHandlerMode = PMPaint;
};

// Paints a continuous stroke by joining the cursor positions with brush lines, with symmetry
// copies, pixel-perfect thin lines, anim painting and colour cycling. A second object of the
// class, in selection draw mode, is the temporary selection-drawing tool, which paints into the
// pixel selection while its key is held.
class TPaintContinuousTool : public TPaintFreehandTool {
public:
    TPaintContinuousTool(IDrawingFramework *drawingFramework, bool selectionDrawMode);
    ~TPaintContinuousTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    void reset() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    bool isShortCutUsed(TShortCut shortCut) override;
    QString getHint() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    void postProcessAndStoreChanges() override;
    void refreshOperation() override;

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;

    TFloatPoint lastStrokePos() const { return FLastStrokePos; }
    bool allowAnimPainting() const { return FAllowAnimPainting; }
    void setAllowAnimPainting(bool value) { FAllowAnimPainting = value; }
    bool selectionDrawMode() const { return FSelectionDrawMode; }
    // The latest stroke of the selection-drawing tool changed the selection.
    bool selectionDrawingWasUsed() const { return FSelectionDrawingWasUsed; }

    static constexpr TCursor paintCursor = 1;
    static constexpr TCursor selectionDrawingCursor = 31;

private:
    void paintTo(TFloatPoint projectPos, bool skipSamePixel, bool isStrokeStart);

    TFloatPoint FLastStrokePos = TFloatPoint::asEmpty();
    bool FSelectionDrawMode;
    bool FSelectionDrawingWasUsed = false;
    std::vector<std::unique_ptr<TBitmapPixelPerfectDrawProcessor>> FPixelPerfectDrawProcessors;
    bool FAllowAnimPainting = true;
    bool FRefreshRequired = false;
};

// Stamps separate dots: at a minimum distance from each other (mode 0), on a grid of brush-size
// cells aligned to the stroke start (mode 1), or at every move (other modes).
class TPaintDottedTool : public TPaintFreehandTool {
public:
    explicit TPaintDottedTool(IDrawingFramework *drawingFramework);
    ~TPaintDottedTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    bool isShortCutUsed(TShortCut shortCut) override;
    QString getHint() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    void postProcessAndStoreChanges() override;
    void refreshOperation() override;

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;

    // The brush area of the latest dot; empty before the first.
    const TRectangle &lastDotPaintPos() const { return FLastDotPaintPos; }

    static constexpr TCursor paintCursor = 1;

private:
    void paintDot(TFloatPoint projectPos, bool checkSpacing);

    TRectangle FLastDotPaintPos = TRectangle::emptyRectangle();
};
