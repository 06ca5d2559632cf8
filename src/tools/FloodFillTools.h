#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/DrawTool.h"

class IDrawingArea;
class TAppEventHandler;

// The smallest index from 0 to lastIndex whose value equals value, else -1. The search never
// reads past the end of values, whatever lastIndex says.
int32_t indexOfInteger(std::span<const int32_t> values, int32_t lastIndex, int32_t value);

// A click fills the area under the cursor on every selected frame with the shape fill settings'
// mode. Modes that need a direction hand the detected area to the prepared shape fill tool, which
// follows the cursor with a live preview and calls back here to make and store the final fill.
class TFloodFillTool : public TDrawTool {
public:
    static constexpr TCursor fillCursor = 3;

    explicit TFloodFillTool(IDrawingFramework *drawingFramework);
    ~TFloodFillTool() override;

    bool getRespectLayerLock() override;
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
    TBitmapBrush *getBrush() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    TFloatPoint fillStart() const { return FFillStart; }

private:
    // Floods the project's modification map from the position on the active frame; the area.
    TRectangle detectFillArea(TFloatPoint position);
    void fillDetectedArea(TPoint directionStart, TPoint directionEnd, bool inverse, const TRectangle &area);
    void fillSelectedFrames();
    void storeFrameFill();
    void fillSymmetryCopies();
    void fillStereoCopy(TFloatPoint start, TFloatPoint end);
    void postProcessPreparedFill(TPoint orientationStart, TPoint orientationEnd);
    void resetAfterPreparedFill();
    bool isInverse() const { return FInitialDrawAction == cdaBackground; }

    TFloatPoint FFillStart = TFloatPoint::asEmpty();
    TFloatPoint FFillOrientationStart = TFloatPoint::asEmpty();
    TFloatPoint FFillOrientationEnd = TFloatPoint::asEmpty();
};

// The direction phase of a directional fill: the prepared area is filled again from the backup at
// every move with the direction from the fill start to the cursor; the release of the starting
// button finishes through the master tool's post-process routine, the other button, the cancel
// key or a frame or layer change cancels. Either way control returns to the master tool.
class TPreparedShapeFillTool : public TDrawTool {
public:
    using TPreparedShapeFillToolPostProcessFunction = std::function<void(TPoint orientationStart, TPoint orientationEnd)>;
    using TPreparedShapeFillToolOriginatorResetFunction = std::function<void()>;

    static constexpr TCursor fillCursor = 3;

    explicit TPreparedShapeFillTool(IDrawingFramework *drawingFramework);
    ~TPreparedShapeFillTool() override;

    // False, nothing else changed, when the area misses the project. windowToCapture may be null
    // (no view to capture). The caller then activates this tool.
    bool start(const TRectangle &affectedArea, TPoint fillStartPosition, bool inverseOperation,
               IDrawingArea *windowToCapture, bool revertOnFinish, TToolIdentifier masterTool,
               TPreparedShapeFillToolPostProcessFunction postProcessFunction,
               TPreparedShapeFillToolOriginatorResetFunction resetFunction);
    // Fills the prepared area again from the backup with the direction ending at endPosition.
    void applyFill(TPoint endPosition);

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    bool usesPaintMode() override;
    bool isShortCutUsed(TShortCut shortCut) override;
    // From its start until the direction is chosen or the fill cancelled, the plain fill it
    // started with is in the frame without being stored: the work of a running operation.
    bool mustBeFinishedFirst() override;

    TPoint fillStartPosition() const { return FFillStartPosition; }
    TPoint fillEndPosition() const { return FFillEndPosition; }
    const TRectangle &affectedArea() const { return FAffectedArea; }
    bool inverseOperation() const { return FInverseOperation; }
    TToolIdentifier masterToolId() const { return FMasterToolId; }

private:
    // A project event that changes the active frame or layer cancels the running fill.
    void processProjectEvent();
    void registerEventHandler();
    void releaseCapture();
    // The project's direction line, from the fill start to the cursor.
    void showDirectionLine(TFloatPoint from, TFloatPoint to);
    void hideDirectionLine();

    TPoint FFillStartPosition{2147483647, 2147483647};
    TPoint FFillEndPosition{2147483647, 2147483647};
    TRectangle FAffectedArea = TRectangle::emptyRectangle();
    bool FInverseOperation = false;
    TToolIdentifier FMasterToolId = tlUndefined;
    TPreparedShapeFillToolPostProcessFunction FPostProcessFunction;
    TPreparedShapeFillToolOriginatorResetFunction FResetFunction;
    bool FPostProcessFunctionRunning = false;
    bool FRevertOnFinish = false;
    TFloatPoint FDragStartPosition = TFloatPoint::asEmpty();
    TFloatPoint FFillStartPositionOnStartDrag = TFloatPoint::asEmpty();
    IDrawingArea *FCapturedWindow = nullptr; // borrowed while the mouse is captured
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
};
