#pragma once

#include <memory>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/CanvasTool.h"

class TBitmapBrush;
class TMovementLockProcessor;

// The main window's command that makes the brush handle a custom one (it also updates its menus
// and the mouse cursor). The main window registers it; while none is registered the tool sets the
// handle type and refreshes the cursor itself.
class IBrushHandleCustomPositionCommand {
public:
    virtual ~IBrushHandleCustomPositionCommand() = default;
    virtual void brushHandleCustomPosition() = 0;
};
// Borrowed; null removes it.
void setBrushHandleCustomPositionCommand(IBrushHandleCustomPositionCommand *command);
IBrushHandleCustomPositionCommand *brushHandleCustomPositionCommand();

// Places the current brush's handle: the preview follows the cursor, the press pins the brush,
// the release over a pixel makes the handle a custom one at that pixel's offset from the pinned
// brush's top-left (outside the brush too), and the last brush drawing tool comes back.
class TSetBrushHandleTool : public TCanvasTool {
public:
    static constexpr TCursor setBrushHandleCursor = 21;

    explicit TSetBrushHandleTool(IDrawingFramework *drawingFramework);
    ~TSetBrushHandleTool() override;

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
    void cursorLeave() override;

    const TRectangle &brushPosition() const { return FBrushPosition; }
    TPoint brushTopLeftStrokeStart() const { return FBrushTopLeftStrokeStart; }

private:
    void updateHandlePosition(TFloatPoint position);
    TBitmapBrush *brush() const;
    // The project's single-pixel marker.
    void showPixelMarker(TPoint pixel);
    void hidePixelMarker();

    TRectangle FBrushPosition = TRectangle::emptyRectangle();
    TPoint FBrushTopLeftStrokeStart = undefinedPoint;
    std::unique_ptr<TMovementLockProcessor> FBrushMovementLockProcessor;
};
