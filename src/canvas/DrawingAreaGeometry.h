#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

// What the drawing area's scroll bar widget should show; the frame copies it onto the widget.
struct TDrawingAreaScrollBarState {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t position = 0;
    int32_t pageSize = 0;
    int32_t largeChange = 1;
    int32_t smallChange = 1;
    bool visible = false;
    bool enabled = true;
};

// The view geometry of one drawing area: zoom, where the project lies on the paint box, the scroll
// values and the conversions between canvas and project pixels. It holds no widget, so the frame
// that owns it feeds it the panel and scroll bar sizes and the project's size, and copies the
// results (scroll bars, zoom bar, factor label) onto its controls.
//
// The paint box reaches 50 pixels beyond the panel on every side, so the visible canvas area
// starts at (50, 50).
class TDrawingAreaGeometry {
public:
    // The zoom bar's range; value 63 is 1:1.
    static constexpr int32_t zoomMaximum = 127;
    static constexpr int32_t zoomHalf = zoomMaximum / 2;
    static constexpr int32_t visibleCanvasOffset = 50;

    explicit TDrawingAreaGeometry(const QString &canvasId);

    // Calls back into the frame: rememberVisibleProjectArea and renderCanvasOnViewPortChanges run
    // around every zoom or move of the view, scrolled after the user moved a scroll bar (the frame
    // lets the other views follow). Unset hooks are skipped.
    std::function<void()> onRememberVisibleProjectArea;
    std::function<void()> onRenderCanvasOnViewPortChanges;
    std::function<void(const TRectangle &visibleProjectArea)> onScrolled;

    // Settings the hosting window sets before use.
    bool panAroundCanvas = false;
    bool centerOnFit = false;
    // The "< 1:1" box: zoom factors below 1 are allowed.
    bool allowBelowOne = true;

    // --- inputs from the frame ---------------------------------------------------------------------
    // The panel's size (FrameResize): the paint box becomes 100 pixels larger in each direction
    // and an open project is laid out again around its zoom centre.
    void setPanelSize(int32_t width, int32_t height);
    void setScrollBarSizes(int32_t verticalBarWidth, int32_t horizontalBarHeight);
    // The open project's plain size and its pixel size; clearProject when none is open. Neither
    // lays the view out: the frame follows with resetViewPorts and a zoom and centre.
    void setProject(TPoint projectSize, TPoint pixelSize);
    void clearProject();
    bool hasProject() const { return FHasProject; }

    // --- zoom --------------------------------------------------------------------------------------
    static float zoomFactorOfValue(int32_t value);
    // The largest zoom value whose factor does not exceed factor (0 counts as 1).
    static int32_t getZoomValueForFactor(float factor);
    // The label text for a factor: "x4", "50%", "9.1%".
    static QString zoomFactorLabel(float factor);

    int32_t getZoomValue() const { return FZoomValue; }
    float zoomFactor() const { return FScaleFactor; }
    QString zoomLabel() const { return zoomFactorLabel(FScaleFactor); }
    void setZoomValue(int32_t value);
    int32_t getNextZoomValue(int32_t delta) const;
    int32_t getNextZoomInValue(int32_t delta) const;
    int32_t getPreviousZoomOutValue(int32_t delta) const;
    void setZoomValueAndCenter(int32_t value, const TFloatPoint &center);
    void setZoomFactor(float factor);
    void setZoomFactorAndCenter(float factor, const TFloatPoint &center);
    // The project pixel under alignedCanvasPosition (before the zoom, or alignedProjectPos) stays
    // under it.
    void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition, bool zoomingIn);
    void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition, const TFloatPoint &alignedProjectPos,
                             bool zoomingIn);
    void zoomTo(const TRectangle &rectangle);
    void inflateToArea();
    // The zoom bar was moved to position: the zoom centre is kept.
    void zoomBarChanged(int32_t position);

    TFloatPoint getZoomCenter() const { return FViewCenterInProject; }
    // An empty centre is ignored: the view keeps its place.
    void setZoomCenter(const TFloatPoint &centerPoint);
    void centerDrawingArea();
    void centerDrawingArea(const TFloatPoint &projectCenterPosition);
    void focusArea(const TRectangle &rectangle);
    void rearrangeDrawingArea();
    // The window size that shows the whole project at the current zoom; frameBorder is the
    // frame's size minus its client size.
    TPoint getMaxSizeNeeded(TPoint frameBorder, int32_t bottomStripHeight) const;

    // --- scrolling ---------------------------------------------------------------------------------
    const TDrawingAreaScrollBarState &horizontalScrollBar() const { return FHorizontalBar; }
    const TDrawingAreaScrollBarState &verticalScrollBar() const { return FVerticalBar; }
    void scrollBarHorizontalChange(int32_t position);
    void scrollBarVerticalChange(int32_t position);

    // --- view information and conversions ----------------------------------------------------------
    TRectangle getCanvasArea() const;
    TRectangle getVisibleCanvasArea() const;
    // Computed from the visible canvas area on each call, not clipped to the project.
    TRectangle getVisibleProjectArea() const;
    TRectangle getViewPortCanvas() const { return FViewPortCanvas; }
    TRectangle getViewPortProject() const { return FViewPortProject; }
    float getScale() const { return FScaleFactor; }
    // (0, 0) while no project is open.
    TPoint getPixelSize() const;
    QString getCanvasId() const { return FCanvasId; }

    TRectangle viewPortProject() const { return FViewPortProject; }
    // Clipped to the project.
    TRectangle visibleProjectArea() const { return FVisibleProjectArea; }
    TRectangle viewPortScreen() const { return FViewPortCanvas; }
    bool viewPortDataRendered() const { return FViewPortDataRendered; }
    void setViewPortDataRendered(bool rendered) { FViewPortDataRendered = rendered; }

    TFloatPoint canvasToProject(const TPoint &position) const;
    TPoint projectToCanvas(const TFloatPoint &position) const;
    TRectangle projectToCanvas(const TRectangle &projectArea) const;
    TRectangle canvasToProject(const TRectangle &rectangle) const;
    TRectangle projectToProjectViewPort(const TRectangle &projectArea) const;
    TFloatPoint getCanvasToProjectMultiplier() const;
    TFloatPoint getProjectToCanvasMultiplier() const;
    TPoint getCanvasCenter() const;
    // The canvas pixel setMouseCursorTo moves the cursor to (truncated, not rounded).
    TPoint cursorCanvasPosition(double x, double y) const;

    // Empties the view rectangles and the zoom centre when another project becomes current.
    void resetViewPorts();

    int32_t horizontalProjectMargin() const { return FHorizontalProjectMargin; }
    int32_t verticalProjectMargin() const { return FVerticalProjectMargin; }

private:
    void applyZoomFactor(float factor);
    void updateLayout();
    void updateViewPorts();
    void alignProjectPositionToCanvas(const TFloatPoint &projectPos, TPoint canvasPos, bool zoomingIn);
    void layoutScrollBars();
    void updateScrollBarPositions();
    void scrollBarChange(bool horizontal, int32_t position);
    void rememberVisibleProjectArea();
    void renderCanvasOnViewPortChanges();
    double pixelWidth() const { return FHasProject ? FPixelSize.x : 1; }
    double pixelHeight() const { return FHasProject ? FPixelSize.y : 1; }
    int32_t visibleCanvasWidth() const { return FPanelWidth - FVerticalBarWidth; }
    int32_t visibleCanvasHeight() const { return FPanelHeight - FHorizontalBarHeight; }

    QString FCanvasId;
    TRectangle FViewPortProject;
    TRectangle FVisibleProjectArea;
    TRectangle FViewPortCanvas;
    TFloatPoint FViewCenterInProject = TFloatPoint::asEmpty();
    bool FViewPortDataRendered = false;
    int32_t FUsableCanvasWidth = 0;
    int32_t FUsableCanvasHeight = 0;
    int32_t FMaxProjectWidthOnCanvas = 0;
    int32_t FMaxProjectHeightOnCanvas = 0;
    int32_t FMaxVisibleProjectWidthOnCanvas = 0;
    int32_t FMaxVisibleProjectHeightOnCanvas = 0;
    int32_t FHorizontalProjectMargin = 0;
    int32_t FVerticalProjectMargin = 0;
    float FScaleFactor = 1.0f;
    int32_t FZoomValue = zoomHalf;

    int32_t FPanelWidth = 0;
    int32_t FPanelHeight = 0;
    int32_t FVerticalBarWidth = 0;
    int32_t FHorizontalBarHeight = 0;
    bool FHasProject = false;
    TPoint FProjectSize{0, 0};
    TPoint FPixelSize{1, 1};
    TDrawingAreaScrollBarState FHorizontalBar;
    TDrawingAreaScrollBarState FVerticalBar;
};
