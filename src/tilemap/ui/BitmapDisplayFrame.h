#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"
#include "painting/DrawingFramework.h"
#include "tilemap/ui/OverlayRenderer.h"

class QScrollBar;
class TBaseBitmap;
class TScreenBitmap;

using TBitmapDisplayMouseDown =
    std::function<void(TExtendedMouseButton button, TShiftState shift, TFloatPoint bitmapPos)>;
using TBitmapDisplayMouseUp = TBitmapDisplayMouseDown;
using TBitmapDisplayMouseMove = std::function<void(TShiftState shift, TFloatPoint bitmapPos)>;
using TBitmapDisplayDoubleClick = std::function<void(TFloatPoint bitmapPos)>;
using TBitmapDisplayMouseLeave = std::function<void()>;
using TBitmapDisplayResize = std::function<void()>;

// Shows a 32-bit bitmap (borrowed) in a scrollable, zoomable view, reports the mouse in bitmap
// coordinates and lets overlay renderers draw over the shown pixels.
//
// The paint box works in device pixels, as the canvas does: every size, position and area of
// this class that is not in bitmap pixels counts device pixels of the paint box, so the screen
// bitmap lands 1:1 on the screen. The owner lays the view out again (arrangeDrawingArea) when
// onDisplayResize reports a new size.
class TBitmapDisplayFrame : public QWidget, public ICanvasViewInformation {
    Q_OBJECT

public:
    explicit TBitmapDisplayFrame(QWidget *parent = nullptr);
    ~TBitmapDisplayFrame() override;

    QWidget *PanelPaintbox;
    QWidget *Paintbox;
    QScrollBar *ScrollBarHorizontal;
    QScrollBar *ScrollBarVertical;

    TBaseBitmap *bitmapToDisplay() const { return FBitmapToDisplay; }
    void setBitmapToDisplay(TBaseBitmap *bitmap) { FBitmapToDisplay = bitmap; }
    const TRectangle &viewPortBitmap() const { return FViewPortBitmap; }
    const TRectangle &viewPortScreen() const { return FViewPortScreen; }
    float scaleFactor() const { return FScaleFactor; }
    TPoint pixelSize() const { return FPixelSize; }
    void setPixelSize(TPoint value) { FPixelSize = value; }
    TOverlayRendererList &overlayRenderers() { return FOverlayRenderers; }
    TScreenBitmap &screenBitmap() const { return *FScreenBitmap; }
    // Null while the scale factor is 1 or more.
    TBaseBitmap *shrinkBitmap() const { return FShrinkBitmap.get(); }
    TFloatPoint currentCursorBitmapPos() const { return FCurrentCursorBitmapPos; }
    TPoint currentCursorPaintboxPos() const { return FCurrentCursorPaintboxPos; }
    int32_t verticalScrollbarWidth() const { return FVerticalScrollbarWidth; }
    // The bitmap area the latest render composed (after its clipping and margin), for tests and
    // measurements; empty before the first.
    const TRectangle &latestRenderedArea() const { return FLatestRenderedArea; }

    TBitmapDisplayMouseDown onMouseDown;
    TBitmapDisplayMouseUp onMouseUp;
    TBitmapDisplayMouseMove onMouseMove;
    TBitmapDisplayDoubleClick onDoubleClick;
    TBitmapDisplayMouseLeave onMouseLeave;
    TBitmapDisplayResize onDisplayResize;

    // Paint-box size in device pixels.
    int32_t paintboxWidth() const;
    int32_t paintboxHeight() const;

    void arrangeDrawingArea(bool setScrollBarPos);
    bool resizeScreenBitmap();
    void render();
    void render(TRectangle areaOfBitmapToRender);
    // At most 50. A factor of 0 or less, or one that is not a finite number, is refused (false) and
    // the factor stays: every mapping divides by it.
    bool setScaleFactor(float zoom);
    // The factor at which the rectangle (clipped to the bitmap; the whole bitmap when nothing of
    // it is left) fills the paint box. Neither scrolls nor lays out.
    void scaleTo(TRectangle rectangle);
    void setOrigin(TPoint bitmapOrigin);
    // Scrolls vertically only, so that the area comes into view.
    void ensureVisible(const TRectangle &area);
    void executeWheelUp();
    void executeWheelDown();
    TFloatPoint getScreenToBitmapMultiplier() const;
    int32_t getMinDisplayableBitmapWidth() const;
    // A desktop point (logical pixels) to bitmap coordinates.
    TFloatPoint screenToBitmap(TPoint point) const;
    TFloatPoint paintboxToBitmap(TPoint point) const;
    TRectangle bitmapToScreen(const TRectangle &rectangle) const;
    TPoint bitmapToScreen(TPoint position) const;
    TFloatPoint getMousePos() const;

    // --- ICanvasViewInformation
    TRectangle getCanvasArea() const override;
    TRectangle getVisibleCanvasArea() const override;
    TRectangle getVisibleProjectArea() const override;
    TRectangle getViewPortCanvas() const override;
    TRectangle getViewPortProject() const override;
    float getScale() const override;
    TPoint getPixelSize() const override;
    QString getCanvasId() const override;
    bool isCursorCaptured(bool requireMouseDown) const override;
    void captureCursor() override;
    void releaseCursorCapture() override;

    // --- paint-box input (device pixels), also reached by tests
    void PaintboxMouseDown(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y);
    void PaintboxMouseUp(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y);
    void PaintboxMouseMove(TShiftState shift, int32_t x, int32_t y);
    void PaintboxDblClick();
    void PaintboxMouseLeave();
    void PaintboxMouseDownExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void PaintboxMouseUpExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);
    // Input that reaches the frame outside the paint box, in frame device pixels.
    void FrameMouseDown(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y);
    void FrameMouseUp(Qt::MouseButton button, TShiftState shift, int32_t x, int32_t y);
    void FrameMouseMove(TShiftState shift, int32_t x, int32_t y);
    void FrameMouseDownExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void FrameMouseUpExt(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);

    void ScrollBarHorizontalChange();
    void ScrollBarVerticalChange();

    // Draws the margins, the shown view port and the sunken border (paint box widget).
    void paintPaintbox(QWidget *target, const QRect &exposed);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Device pixels per logical pixel of the paint box.
    double pixelRatio() const;
    // A mouse event's position in device pixels.
    QPoint devicePosition(const QMouseEvent *event) const;
    int32_t scrollBarExtent() const;
    void FrameResize();
    void addShrinkMargin(TRectangle &area) const;
    void clipToViewPortBitmap(TRectangle &area) const;
    void copyToPaintbox(const TRectangle &screenArea);
    void drawBorder();
    void pressed(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);
    void released(TExtendedMouseButton button, TShiftState shift, int32_t x, int32_t y);

    std::unique_ptr<TScreenBitmap> FScreenBitmap;
    std::unique_ptr<TBaseBitmap> FShrinkBitmap;
    TBaseBitmap *FBitmapToDisplay = nullptr;
    TRectangle FViewPortBitmap;
    TRectangle FViewPortScreen;
    int32_t FUsableScreenWidth = 0;
    int32_t FUsableScreenHeight = 0;
    int32_t FDisplayableBitmapWidth = 0;
    int32_t FDisplayableBitmapHeight = 0;
    TFloatPoint FCurrentCursorBitmapPos;
    TPoint FCurrentCursorPaintboxPos{0, 0};
    float FScaleFactor = 1.0f;
    TPoint FPixelSize{1, 1};
    TOverlayRendererList FOverlayRenderers;
    int32_t FVerticalScrollbarWidth = 0;
    mutable QString FCanvasId;
    TRectangle FLatestRenderedArea;
    // This frame took the mouse capture and has not released it yet.
    bool FCaptured = false;
};
