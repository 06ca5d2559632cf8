#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "tools/BrushDrawTool.h"

class TAppEventHandler;
class TLineTool;
class TPaintContinuousTool;

// Paints an open or closed chain of freehand strokes and straight lines with the brush: a drag
// paints a stroke, a release starts a line from where the last segment ended that follows the
// cursor, the next press fixes it. Every segment is painted the moment it is fixed; the whole
// chain is one undo step. Releasing near the first point, the finish key, Ctrl with a press or
// another button ends the chain.
class TPolygonTool : public TBrushDrawTool {
public:
    enum TDrawMode : uint8_t { dmNone, dmFree, dmLine };

    explicit TPolygonTool(IDrawingFramework *drawingFramework);
    ~TPolygonTool() override;

    bool getAllowsTemporaryPipette() override;
    bool getAllowsTemporaryLayerMover() override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos) override;
    void cursorEnter(TFloatPoint projectPos) override;
    void cursorLeave() override;
    void refreshOperation() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    // From the chain's first press until it is finished or cancelled.
    bool mustBeFinishedFirst() override;

    TDrawMode drawMode() const { return FDrawMode; }
    TFloatPoint lastStrokeOrLineEndDot() const { return FLastStrokeOrLineEndDot; }
    TFloatPoint veryFirstDot() const { return FVeryFirstDot; }

    static constexpr TCursor polygonCursor = 17;
    // A release closer than this to the chain's first point closes it.
    static constexpr double closeDistance = 2.0;

private:
    class TLocalAppEventHandler;
    class TStrokeTool;

    void registerEventHandler();
    // The active frame or layer changes: the chain ends as it is.
    void processProjectChange();
    // Before an undo: refused while a segment is in progress.
    bool isSegmentInProgress() const { return FDrawMode != dmNone; }
    // Ends the chain the way a press with Ctrl or with another button does.
    void finishByPress();
    // Closes the chain's combined operation and folds into it whatever the chain stored outside
    // it: an undo attempt closes an open combined operation before the tool can refuse it.
    void closeChainOperation();
    void postEmptyObjectInfo();
    void rewindAnimBrushWhenAsked();

    TDrawMode FDrawMode = dmNone;
    std::unique_ptr<TStrokeTool> FPaintContinuousTool;
    std::unique_ptr<TLineTool> FLineTool;
    TFloatPoint FLastStrokeOrLineEndDot = TFloatPoint::asEmpty();
    TFloatPoint FVeryFirstDot = TFloatPoint::asEmpty();
    // The freehand stroke in progress has left the pixel it started on.
    bool FStrokeLeftStartPixel = false;
    // The history's length before the chain's first press; -1 without a chain.
    int32_t FChainHistoryStart = -1;
    TDefaultBrushDrawToolCursorActionProcessor *FBrushDrawToolCursorActionProcessor = nullptr; // owned by the chain
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
};
