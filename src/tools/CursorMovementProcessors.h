#pragma once

#include <cstdint>
#include <functional>

#include "core/CursorActionProcessor.h"
#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class IDrawingFramework;
class TCanvasTool;
class TDrawTool;
class TGrid;

// Constrains the cursor before the tool sees it: while Shift alone is held the movement locks to
// the first clear axis of motion, and the position snaps to a grid (an explicit one, the tile grid
// while tiles are placed, or the project's lock grid when it is on). Tools also use it on its own
// to get a snapped position without a chain.
class TMovementLockProcessor : public TCursorActionProcessor {
public:
    // Asked before each snap; true aligns the brush as alignBrush does.
    using TAlignBrushProvider = std::function<bool()>;

    // Movement below this many project pixels decides no axis yet.
    static constexpr double lockThreshold = 0.4;

    // drawingFramework is borrowed; null follows the installed framework at each use.
    explicit TMovementLockProcessor(IDrawingFramework *drawingFramework);

    // The brush position becomes the empty rectangle; both axis locks and the prepared position
    // are forgotten.
    void reset();
    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;
    void processMoveLock(TFloatPoint &projectPos);
    void processGridLock(TFloatPoint &projectPos);

    // Not owned; null snaps to the project's grids.
    TGrid *grid() const { return FGrid; }
    void setGrid(TGrid *value) { FGrid = value; }
    bool alignBrush() const { return FAlignBrush; }
    void setAlignBrush(bool value) { FAlignBrush = value; }
    const TAlignBrushProvider &alignBrushProvider() const { return FAlignBrushProvider; }
    void setAlignBrushProvider(TAlignBrushProvider value) { FAlignBrushProvider = std::move(value); }
    // Its top-left is the brush's top-left for the latest processed position.
    const TRectangle &brushPosition() const { return FBrushPosition; }
    void setBrushPosition(const TRectangle &value) { FBrushPosition = value; }
    // Kept for the owning tool; the processor does not use it.
    TFloatPoint startPosition() const { return FStartPosition; }
    void setStartPosition(TFloatPoint value) { FStartPosition = value; }
    bool applyMoveLock() const { return FApplyMoveLock; }
    void setApplyMoveLock(bool value) { FApplyMoveLock = value; }

    bool movementIsLockedX() const { return FMovementIsLockedX; }
    bool movementIsLockedY() const { return FMovementIsLockedY; }

private:
    IDrawingFramework *framework() const;

    bool FMovementIsLockedX = false;
    bool FMovementIsLockedY = false;
    TFloatPoint FMovementLockPosition{0, 0};
    bool FMovementLockPrepared = false;
    IDrawingFramework *FDrawingFramework; // not owned; null follows the installed one
    TGrid *FGrid = nullptr;               // not owned
    bool FAlignBrush = false;
    TAlignBrushProvider FAlignBrushProvider;
    TRectangle FBrushPosition = TRectangle::emptyRectangle();
    TFloatPoint FStartPosition{0, 0};
    bool FApplyMoveLock = true;
};

// What the canvas position processor asks of the pipette tool: the colour and alpha under a
// project pixel. The pipette implements it; while no pipette tool exists nothing is reported.
class IColorUnderCursorSource {
public:
    virtual ~IColorUnderCursorSource() = default;
    virtual int32_t getColorIndexUnderCursor(TPoint projectPos) = 0;
    virtual int32_t getAlphaUnderCursor(TPoint projectPos) = 0;
};

// Reports the colour under the cursor for every cursor action, through the pipette tool.
class TCanvasPositionInfoProcessor : public TCursorActionProcessor {
public:
    TCanvasPositionInfoProcessor() = default;
    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;
};

// Records the draw action and the start position of an accepted press.
class TCanvasToolStartProcessor : public TCursorActionProcessor {
public:
    explicit TCanvasToolStartProcessor(TCanvasTool *canvasTool);
    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;

protected:
    // The inherited step; true when the press was accepted.
    bool startAccepted(TCursorDrawAction drawAction, TFloatPoint projectPos);

    TCanvasTool *FCanvasTool; // the owning tool, not owned
};

// The same for drawing tools, which also open their draw operation at the press and seed the
// first stereo shift value in smart-copy stereo mode.
class TDrawToolStartProcessor : public TCanvasToolStartProcessor {
public:
    explicit TDrawToolStartProcessor(TDrawTool *drawTool);
    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;
};
