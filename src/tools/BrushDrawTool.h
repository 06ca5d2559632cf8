#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/CursorActionProcessor.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/DrawTool.h"

class TAbstractBrushLine;
class TPaintModeDrawHandler;

// The base of the tools that stamp the current brush along the cursor. It owns the paint-mode
// draw handler, prepares it for each stroke from the global settings, and carries anim painting
// (each stroke segment into the next frame of the playback range, all one undo step) and the
// frame bookkeeping of animated brushes.
class TBrushDrawTool : public TDrawTool {
public:
    explicit TBrushDrawTool(IDrawingFramework *drawingFramework);
    ~TBrushDrawTool() override;

    void reset() override;
    void refreshOperation() override;
    // The current brush of the drawing framework.
    TBitmapBrush *getBrush() override;
    // True exactly while the framework's paint mode is PMSelection.
    bool modifiesPixelSelection() override;

    // After a stroke the brush goes back to the frame and direction it had at the start (only
    // while the application preset rewindAnimbrush is on).
    bool rewindAnimBrushAfterUse() const { return FRewindAnimBrushAfterUse; }
    void setRewindAnimBrushAfterUse(bool value) { FRewindAnimBrushAfterUse = value; }
    // The brush area of the latest preview or stamp.
    const TRectangle &previousBrushPosition() const { return FPreviousBrushPosition; }
    void setPreviousBrushPosition(const TRectangle &value) { FPreviousBrushPosition = value; }
    bool showBrushSymmetry() const { return FShowBrushSymmentry; }
    void setShowBrushSymmetry(bool value) { FShowBrushSymmentry = value; }
    // The current stroke paints across frames; the history's combined operation is open for it.
    bool animPaintingActive() const { return FAnimPaintingActive; }
    TPaintModeDrawHandler &paintModeDrawHandler() const { return *FPaintModeDrawHandler; }

protected:
    // Loads the draw handler for one stroke from the global paint-mode settings, the shared
    // opacity and colours, and the pen-pressure translator.
    void prepareDrawHandler(TPoint initialBrushPos, bool inverseOperation, bool usePressure, TPaintMode mode);
    // Empty for the empty point or without a brush.
    TRectangle getBrushArea(TFloatPoint projectPos);
    // Empty for an undefined corner (either coordinate MaxInt) or without a brush.
    TRectangle getBrushAreaAt(TPoint brushTopLeft);
    // While anim painting: stores the segment so far into the open combined operation and moves
    // to the next frame of the playback range. False, the frame kept, when the segment could not
    // be recorded (it was taken back and the user told).
    bool advanceAnimPaintingFrame();
    // The brush back to the frame and direction it had when the stroke began.
    void rewindAnimBrush();
    // Ends anim painting: clears the flag and closes the history's combined operation. The stroke
    // end calls it; a tool whose stop cancels an anim-painting stroke calls it too.
    void finishAnimPainting();
    // Loads a brush line or curve with the line settings, the project's selected gradient and dot
    // snap grid, the draw handler and the anim painting state, and prepares it.
    void prepareBrushLine(TAbstractBrushLine &line, std::function<void()> onFrameSwitch);
    // The smart stereo copy of a figure of pointCount points: draw gets the x shift of each point
    // (the base offset plus the framework's shift value for it), with the halftone pattern moved
    // along. Nothing without smart copy, a project, a framework or a stereo processor.
    void drawStereoSmartCopyShifted(size_t pointCount,
                                    const std::function<void(const std::vector<int32_t> &shifts)> &draw);

    bool FAnimPaintingActive = false;
    int32_t FStartDrawAnimBrushFrame = 0;
    int32_t FStartDrawAnimBrushPlayDirection = 0;
    bool FRewindAnimBrushAfterUse = false;
    std::unique_ptr<TPaintModeDrawHandler> FPaintModeDrawHandler;
    TRectangle FPreviousBrushPosition = TRectangle::emptyRectangle();
    bool FShowBrushSymmentry = false;

private:
    friend class TDefaultBrushDrawToolCursorActionProcessor;
};

// After a completed stroke: an animated brush that pen pressure does not drive plays one step, so
// the next stroke uses the next frame.
void advanceAnimBrush();

// Ends the processor chain of brush tools and frames every stroke with the bookkeeping the draw
// tool base needs: a press is accepted only on a tool that can work, moves of a refused stroke are
// dropped, and the release closes anim painting and rewinds the brush.
class TDefaultBrushDrawToolCursorActionProcessor : public TCursorActionProcessor {
public:
    explicit TDefaultBrushDrawToolCursorActionProcessor(TBrushDrawTool *brushDrawTool);

    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;

    // The current stroke was accepted.
    bool canContinue() const { return FCanContinue; }
    // A press records the brush's frame and direction (the curve tool switches it off for the
    // later presses of one curve).
    bool storeAnimBrushFrameOnStartDraw() const { return FStoreAnimBrushFrameOnStartDraw; }
    void setStoreAnimBrushFrameOnStartDraw(bool value) { FStoreAnimBrushFrameOnStartDraw = value; }

private:
    void startStroke(TCursorDrawAction drawAction);
    void endStroke(TFloatPoint projectPos);

    TBrushDrawTool *FBrushDrawTool; // the owning tool, not owned
    // The button of the accepted stroke (the tool's own action is reset by the time it ends).
    TCursorDrawAction FStrokeDrawAction = cdaNone;
    bool FCanContinue = false;
    bool FStoreAnimBrushFrameOnStartDraw = true;
};
