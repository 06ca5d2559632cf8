#pragma once

#include <cstdint>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/CanvasTool.h"

// Pans the active view by dragging, as if the canvas were grabbed; also the temporary tool while
// its activation key is held, the interrupted tool keeping its state.
class TMoveCanvasTool : public TCanvasTool {
public:
    static constexpr TCursor moveCanvasCursor = 20;

    explicit TMoveCanvasTool(IDrawingFramework *drawingFramework);
    ~TMoveCanvasTool() override;

    // Becomes the temporary tool of the active view when key is the activation key and the
    // active tool neither uses that key nor is in the middle of an operation.
    bool activateTemporaryOnKeyStroke(uint16_t key);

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
    bool isShortCutUsed(TShortCut shortCut) override;

    TShortCut temporaryActivationShortCut() const { return FTemporaryActivationShortCut; }
    void setTemporaryActivationShortCut(TShortCut value) { FTemporaryActivationShortCut = value; }

private:
    void panView();
    bool isTemporaryTool() const;

    TShortCut FTemporaryActivationShortCut = scNone;
    TPoint FMoveStartCursorCanvasPosition = undefinedPoint;
    TFloatPoint FMoveStartProjectOnCanvasCenterPosition = TFloatPoint::asEmpty();
};

// Zooms the active view: a click one step in (left) or out (right) around the clicked point, a
// dragged rectangle to fit, or, in relative-zoom mode, continuously while dragging sideways with
// the press point held under the cursor.
class TMagnifyTool : public TCanvasTool {
public:
    static constexpr TCursor magnifyCursor = 5;
    // A dragged rectangle narrower or lower than this (after clipping) counts as a click.
    static constexpr int32_t minimumZoomRectangleSize = 5;

    explicit TMagnifyTool(IDrawingFramework *drawingFramework);
    ~TMagnifyTool() override;

    // The main window's temporary relative zoom, at the latest cursor position.
    void activateTemporaryRelativeZoom(TFloatPoint position);
    // Empty in relative-zoom mode or before a press; else the dragged rectangle in whole pixels.
    TRectangle getZoomRectangle() const;
    // Screen pixels of horizontal drag per relative-zoom unit: a fiftieth of the screen width,
    // at least 1 so that a narrow screen cannot divide by zero.
    static int32_t relativeZoomUnit(int32_t screenWidth);
    // Zoom steps for a horizontal drag of dx screen pixels: Trunc((|dx| div unit)^1.2), signed.
    static int32_t relativeZoomSteps(int32_t dx, int32_t screenWidth);

    bool getAutoScroll() override;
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
    bool isShortCutUsed(TShortCut shortCut) override;

    TShortCut temporaryRelativeActivationShortCut() const { return FTemporaryRelativeActivationShortCut; }
    void setTemporaryRelativeActivationShortCut(TShortCut value) { FTemporaryRelativeActivationShortCut = value; }
    bool temporaryRelativeZoomEnabled() const { return FTemporaryRelativeZoomEnabled; }

private:
    void showDragState(TFloatPoint position);
    void zoomRelatively();
    bool isRelativeZoomMode() const;
    // The project's selection-cross dots: 1 at the cursor, 2 at the press.
    void showCrossDots(TFloatPoint first, TFloatPoint second);
    void hideCrossDots();

    TPoint FDesktopMousePosStrokeStart = undefinedPoint;
    int32_t FZoomLevelStrokeStart = 0;
    TShortCut FTemporaryRelativeActivationShortCut = scNone;
    bool FTemporaryRelativeZoomEnabled = false;
};
