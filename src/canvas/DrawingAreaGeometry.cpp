/*
 * Works out which part of a zoomed project shows on the paint box, where it lies there, and what
 * the two scroll bars report. A zoom value becomes a scale factor, from which updateLayout derives
 * the limits and margins in project pixels; alignAxis then picks the view's starts so that a
 * project position falls on a canvas pixel, and updateViewPortAxis turns the starts into final
 * rectangles. Scrolling sets the starts directly from a bar position. The visible area and the
 * view centre are read back from the rectangles, so code that wants to keep the centre copies it
 * before a layout. Alignment uses the cached limits, so a layout at the current scale has to come
 * first.
 */
#include "canvas/DrawingAreaGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QLocale>

#include "canvas/CanvasCoordinates.h"
#include "core/MathUtils.h"

namespace {

// Trunc into the 32-bit range: extreme zooms and sizes saturate, NaN (an empty centre) gives 0.
int32_t trunc32(double v)
{
    if (std::isnan(v))
        return 0;
    // The limits are tested as doubles before the cast, because converting an out-of-range double
    // to int32_t is undefined behaviour.
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// One axis of the view: x uses left/width and the vertical bar, y top/height and the horizontal bar.
struct TAxis {
    // These four are references into the object's view rectangles, so a TAxis passed by value
    // still writes its results back. The struct is filled by position, so the order of the fields
    // must match both call sites in updateViewPorts and alignProjectPositionToCanvas.
    int32_t &canvasStart;
    int32_t &canvasSize;
    int32_t &projectStart;
    int32_t &projectSize;
    int32_t imageSize;     // project pixels
    int32_t panelSize;
    int32_t barSize;       // the bar lying across this axis
    int32_t usableSize;    // paint box
    int32_t margin;
    // Project pixels that fit between the panel edge and the bar; maxOnCanvas below counts those
    // that fit on the whole paint box, hidden rim included.
    int32_t maxVisible;
    int32_t maxOnCanvas;
    double k;              // canvas pixels per project pixel
};

// Takes the two starts as given and derives the sizes from them, so the starts must be set before
// it runs. When the whole project fits and may be centred, the starts are replaced too.
void updateViewPortAxis(TAxis a, bool fitsCentred)
{
    // The margin is in project pixels and the start in canvas pixels, hence the factor k. This
    // also catches starts that alignAxis or a scroll bar put too far out.
    a.canvasStart = std::clamp(a.canvasStart, 0, std::max(0, trunc32(a.margin * a.k)));
    if (fitsCentred && a.maxVisible >= a.imageSize) {
        a.projectStart = 0;
        a.projectSize = a.imageSize;
        a.canvasSize = trunc32(a.imageSize * a.k);
        // The free space is split evenly inside the visible area, then shifted by the hidden rim:
        // panel 820, bar 20 and a 400 pixel wide project at scale 1 give (820 - 400 - 20) / 2 + 50
        // = 250.
        a.canvasStart = (a.panelSize - a.canvasSize - a.barSize) / 2 + TDrawingAreaGeometry::visibleCanvasOffset;
    } else {
        // Stops at the project's end or at the last whole project pixel that fits. With 900 usable
        // pixels, start 0 and k = 4 this is 225 - 0.5, truncated to 224, which covers 896 canvas
        // pixels.
        a.projectSize =
            std::min(a.imageSize - a.projectStart, trunc32((a.usableSize - a.canvasStart) / a.k - 0.5));
        a.canvasSize = trunc32(a.projectSize * a.k);
    }
    // A tiny project at a small factor truncates to nothing, for instance 30 pixels at 1/64; the
    // view port keeps at least one canvas pixel.
    if (a.canvasSize == 0)
        a.canvasSize = 1;
}

// Chooses the canvas and project starts of one axis so that projectPos lands on canvasPos, then
// corrects them where the view would run too far past the project. Only the starts are written;
// the sizes stay stale until updateViewPorts runs.
void alignAxis(TAxis a, double projectPos, int32_t canvasPos, bool aboveOne, bool zoomingIn, bool pan)
{
    const double k = a.k;
    const int32_t A = canvasPos;
    const int32_t P = trunc32(projectPos);
    const int32_t S = a.imageSize;
    const int32_t V = a.maxVisible;
    const int32_t M = a.maxOnCanvas;
    const int32_t U = a.usableSize;
    const int32_t G = a.margin;

    // n is the number of project pixels between the view's start and the anchor. Above 1:1 half a
    // pixel is taken off so that the anchor meets the middle of the enlarged project pixel, not
    // its edge.
    int32_t n = aboveOne ? trunc32(A / k - 0.5) : trunc32(A / k);
    // There are only P project pixels before the anchor, so this keeps the project start from
    // going negative; the rest becomes empty canvas in C.
    n = std::min(n, P);
    int32_t Q = P - n;
    // With k = 4, A = 450 and P = 50, n is 50, Q is 0 and C is 450 - 50.5 * 4 = 248. Project pixel
    // 50 then covers canvas 448 to 452, centred on 450.
    int32_t C = aboveOne ? trunc32(A - (n + 0.5) * k) : trunc32(A - n * k);

    // Zooming in near an edge also moves half a view towards that edge.
    if (zoomingIn && !pan) {
        // The visible area starts at 50, so this is an anchor within 40 pixels of its near edge.
        if (A < 90) {
            C = std::max(C, 50);
            if (Q > 0)
                Q = std::max(Q - V / 2, 0);
        } else if (A > U - 140) {
            // U - 50 is the panel's far edge on the paint box; the view is placed to end there.
            C = trunc32(U - 50 - (V + 1) * k);
            // S - V is negative when the project is smaller than the view. That is harmless here:
            // without panning updateViewPortAxis centres such a project and resets its start to 0.
            Q = std::min(S - V, Q + V / 2);
        }
    }
    // The project would end before the middle of the paint box.
    if (M / 2 > (S - Q) + C / k) {
        // Half a view or more of project exists, so its end is pulled to about the middle of the
        // paint box. With k = 1, U = M = 900 and S = 1000, Q becomes 550 and C 0, which puts the
        // end at canvas 450.
        if (S >= V / 2) {
            Q = std::max(S - M / 2, 0);
            C = trunc32(U / 2 - (M / 2.0) * k + k / 2);
        } else if (Q > 0 || C < 50) {
            // A smaller project is shown from its first pixel. The start moves back by the width
            // of the part that was cut off, but not in front of the visible area.
            C = std::max(C - trunc32(Q * k), 50);
            Q = 0;
        }
    }
    if (!pan) {
        // Without panning, the empty strip before the project is limited to the margin, and the
        // branch below limits the one after it. With k = 1, U = 900, G = 75 and S = 1000 that
        // branch gives Q = 1000 - 825 = 175, so the project ends at canvas 825.
        if (Q == 0) {
            C = std::min(C, trunc32(G * k));
        } else if (C < 50 && U - G * k > C + (S - Q + 1) * k) {
            // A project barely wider than the view would start before its first pixel here;
            // the view port never starts left of the project.
            Q = std::max(S - trunc32((U - G * k) / k), 0);
            C = 0;
        }
    }
    a.canvasStart = C;
    a.projectStart = Q;
}

} // namespace

TDrawingAreaGeometry::TDrawingAreaGeometry(const QString &canvasId) : FCanvasId(canvasId) {}

void TDrawingAreaGeometry::setPanelSize(int32_t width, int32_t height)
{
    FPanelWidth = std::max(width, 0);
    FPanelHeight = std::max(height, 0);
    if (FHasProject)
        rearrangeDrawingArea();
}

// Only stores the sizes. The cached limits and margins keep their old values until the next
// updateLayout, while the visible canvas size follows at once.
void TDrawingAreaGeometry::setScrollBarSizes(int32_t verticalBarWidth, int32_t horizontalBarHeight)
{
    FVerticalBarWidth = std::max(verticalBarWidth, 0);
    FHorizontalBarHeight = std::max(horizontalBarHeight, 0);
}

void TDrawingAreaGeometry::setProject(TPoint projectSize, TPoint pixelSize)
{
    FHasProject = true;
    FProjectSize = projectSize;
    FPixelSize = pixelSize;
}

void TDrawingAreaGeometry::clearProject()
{
    FHasProject = false;
}

// --- zoom ----------------------------------------------------------------------------------------

float TDrawingAreaGeometry::zoomFactorOfValue(int32_t value)
{
    if (value > zoomHalf)
        return float(value - zoomHalf + 1);
    return 1.0f / float(zoomHalf - value + 1);
}

int32_t TDrawingAreaGeometry::getZoomValueForFactor(float factor)
{
    if (factor == 0.0f)
        factor = 1.0f;
    if (factor >= 1.0f)
        return trunc32(double(factor) + zoomHalf - 1);
    // Truncation picks the next smaller fraction: 0.3 gives 64 - 3.33, truncated to 60, whose
    // factor is 1/4. Very small factors give negative values, which setZoomValue clamps to 0.
    return trunc32(zoomHalf + 1 - 1.0 / double(factor));
}

QString TDrawingAreaGeometry::zoomFactorLabel(float factor)
{
    if (factor >= 1.0f)
        return QStringLiteral("x") + QString::number(trunc32(factor));
    // Below ten percent whole numbers would be too coarse, so two significant digits are shown in
    // the user's locale: 1/64 reads 1.6% or 1,6%.
    if (factor < 0.1f)
        return QLocale().toString(double(factor) * 100.0, 'g', 2) + QStringLiteral("%");
    return QString::number(trunc32(double(factor) * 100.0)) + QStringLiteral("%");
}

void TDrawingAreaGeometry::applyZoomFactor(float factor)
{
    // The top zoom value 127 maps to 65, so it ends up with the same factor as 126.
    if (factor > 64.0f)
        factor = 64.0f;
    if (!allowBelowOne && factor < 1.0f)
        factor = 1.0f;
    FScaleFactor = factor;
    updateLayout();
}

// Changes scale and layout but leaves the view's starts to the layout's clamping, and calls no
// hooks. The methods below follow it with an alignment to hold a chosen point in place.
void TDrawingAreaGeometry::setZoomValue(int32_t value)
{
    FZoomValue = std::clamp(value, 0, zoomMaximum);
    if (!allowBelowOne && FZoomValue <= zoomHalf)
        FZoomValue = zoomHalf;
    applyZoomFactor(zoomFactorOfValue(FZoomValue));
}

int32_t TDrawingAreaGeometry::getNextZoomValue(int32_t delta) const
{
    // Negating the smallest int32_t would overflow, so the largest value stands in for it.
    if (delta < 0)
        return getPreviousZoomOutValue(delta == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                                                  : -delta);
    return getNextZoomInValue(delta);
}

// Up to factor 6 the value moves by delta; from there delta is ignored and the factor goes through
// 8, 12, 16, 24, 32, 48 and 64. The result is not clamped here, setZoomValue does that.
int32_t TDrawingAreaGeometry::getNextZoomInValue(int32_t delta) const
{
    const int32_t p = FZoomValue;
    if (p < zoomHalf + 5)
        return p + delta;
    for (int32_t step : {7, 11, 15, 23, 31, 47})
        if (zoomHalf + step > p)
            return zoomHalf + step;
    return zoomMaximum;
}

int32_t TDrawingAreaGeometry::getPreviousZoomOutValue(int32_t delta) const
{
    const int32_t p = FZoomValue;
    if (p < zoomHalf + 7)
        return p - delta;
    // Factor 8 goes back to 6, skipping 7, which mirrors the way in.
    if (p == zoomHalf + 7)
        return zoomHalf + 5;
    for (int32_t step : {47, 31, 23, 15, 11, 7})
        if (zoomHalf + step < p)
            return zoomHalf + step;
    return zoomHalf + 5;
}

void TDrawingAreaGeometry::setZoomValueAndCenter(int32_t value, const TFloatPoint &center)
{
    // center may refer to FViewCenterInProject itself, as it does from zoomBarChanged, and the
    // layout overwrites that member. Without the copy the view would centre on the already shifted
    // position.
    const TFloatPoint keptCenter = center;
    if (value < 1 && !allowBelowOne)
        value = 1;
    setZoomValue(value);
    updateLayout();
    centerDrawingArea(keptCenter);
}

void TDrawingAreaGeometry::setZoomFactor(float factor)
{
    setZoomFactorAndCenter(factor, FViewCenterInProject);
}

void TDrawingAreaGeometry::setZoomFactorAndCenter(float factor, const TFloatPoint &center)
{
    const TFloatPoint keptCenter = center;
    setZoomValue(getZoomValueForFactor(factor));
    centerDrawingArea(keptCenter);
}

void TDrawingAreaGeometry::zoomBarChanged(int32_t position)
{
    setZoomValueAndCenter(position, FViewCenterInProject);
}

void TDrawingAreaGeometry::setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition, bool zoomingIn)
{
    rememberVisibleProjectArea();
    // Must be read before the zoom changes, since the conversion uses the current scale and view
    // ports.
    const TFloatPoint projectPos = canvasToProject(alignedCanvasPosition);
    setZoomValue(value);
    alignProjectPositionToCanvas(projectPos, alignedCanvasPosition, zoomingIn);
    renderCanvasOnViewPortChanges();
}

void TDrawingAreaGeometry::setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                                               const TFloatPoint &alignedProjectPos, bool zoomingIn)
{
    rememberVisibleProjectArea();
    const TFloatPoint projectPos = alignedProjectPos;
    setZoomValue(value);
    alignProjectPositionToCanvas(projectPos, alignedCanvasPosition, zoomingIn);
    renderCanvasOnViewPortChanges();
}

void TDrawingAreaGeometry::zoomTo(const TRectangle &rectangle)
{
    if (!FHasProject)
        return;
    TRectangle area = rectangle;
    area.clip(TRectangle::fromValues(FProjectSize.x, FProjectSize.y));
    if (area.isEmpty())
        area = TRectangle::fromValues(FProjectSize.x, FProjectSize.y);
    const TRectangle canvas = getCanvasArea();
    // The tighter axis decides, and the conversion to a zoom value rounds down, so the area still
    // fits: 300 x 200 on a 900 x 700 paint box at pixel size 1 gives min(3, 3.5) = 3.
    const double factor =
        std::min(double(canvas.width) / area.width, double(canvas.height) / area.height);
    setZoomValue(getZoomValueForFactor(float(factor)));
    centerDrawingArea(TFloatPoint::from(area.left + area.width / 2.0, area.top + area.height / 2.0));
}

void TDrawingAreaGeometry::inflateToArea()
{
    if (!FHasProject)
        return;
    // Four pixels are held back on each axis: a visible area of 804 x 604 and a project of 400 x
    // 300 give factor 2.
    const double factor = std::min(double(visibleCanvasWidth() - 4) / FProjectSize.x,
                                   double(visibleCanvasHeight() - 4) / FProjectSize.y);
    setZoomFactor(float(factor));
}

void TDrawingAreaGeometry::setZoomCenter(const TFloatPoint &centerPoint)
{
    if (centerPoint.isEmpty())
        return;
    // Positions within the same project pixel count as unchanged, so small moves cause no new
    // layout or rendering. An empty stored centre lets the first call through.
    if (!FViewCenterInProject.isEmpty() && trunc32(centerPoint.Fx) == trunc32(FViewCenterInProject.Fx) &&
        trunc32(centerPoint.Fy) == trunc32(FViewCenterInProject.Fy))
        return;
    // This is a request, not the final value: updateViewPorts recomputes the centre from the
    // resulting view, which can differ near the project's edges.
    FViewCenterInProject = centerPoint;
    centerDrawingArea();
}

void TDrawingAreaGeometry::centerDrawingArea()
{
    centerDrawingArea(FViewCenterInProject);
}

void TDrawingAreaGeometry::centerDrawingArea(const TFloatPoint &projectCenterPosition)
{
    // The overload above passes FViewCenterInProject by reference, and the hook on the next line
    // runs before the position is used.
    const TFloatPoint center = projectCenterPosition;
    rememberVisibleProjectArea();
    alignProjectPositionToCanvas(center, getCanvasCenter(), false);
    renderCanvasOnViewPortChanges();
}

void TDrawingAreaGeometry::focusArea(const TRectangle &rectangle)
{
    if (!FHasProject)
        return;
    const TRectangle visiblePart = FVisibleProjectArea.getOverlay(rectangle);
    if (visiblePart.width == rectangle.width && visiblePart.height == rectangle.height)
        return;
    const TFloatPoint multiplier = getCanvasToProjectMultiplier();
    // Half the view in project pixels, at most half the project, so the range from hx to the size
    // minus hx used below cannot be inverted. With a 1000 pixel project and hx = 200, a wanted
    // centre of 50 becomes 200 and one of 950 becomes 800.
    const int32_t hx = trunc32(std::min(FProjectSize.x / 2.0, visibleCanvasWidth() / 2.0 * multiplier.Fx));
    const int32_t hy = trunc32(std::min(FProjectSize.y / 2.0, visibleCanvasHeight() / 2.0 * multiplier.Fy));
    double cx = rectangle.left + rectangle.width / 2.0;
    double cy = rectangle.top + rectangle.height / 2.0;
    cx = std::min(std::max(cx, double(hx)), double(FProjectSize.x - hx));
    cy = std::min(std::max(cy, double(hy)), double(FProjectSize.y - hy));
    setZoomCenter(TFloatPoint::from(cx, cy));
}

void TDrawingAreaGeometry::rearrangeDrawingArea()
{
    if (!FHasProject)
        return;
    const TFloatPoint keptCenter = FViewCenterInProject;
    updateLayout();
    centerDrawingArea(keptCenter);
}

TPoint TDrawingAreaGeometry::getMaxSizeNeeded(TPoint frameBorder, int32_t bottomStripHeight) const
{
    // For a project 400 wide at scale 2 with a 20 pixel bar and a 16 pixel frame this is 800 + 20
    // + 16 + 8 = 844.
    return TPoint(roundEvenToInt32(double(FProjectSize.x) * FScaleFactor * pixelWidth()) + FVerticalBarWidth +
                      frameBorder.x + 8,
                  roundEvenToInt32(double(FProjectSize.y) * FScaleFactor * pixelHeight()) + FHorizontalBarHeight +
                      bottomStripHeight + frameBorder.y + 8);
}

// --- layout --------------------------------------------------------------------------------------

void TDrawingAreaGeometry::updateLayout()
{
    FUsableCanvasWidth = FPanelWidth + 100;
    FUsableCanvasHeight = FPanelHeight + 100;
    const TFloatPoint c2p = getCanvasToProjectMultiplier();
    FMaxProjectWidthOnCanvas = trunc32(FUsableCanvasWidth * c2p.Fx);
    FMaxProjectHeightOnCanvas = trunc32(FUsableCanvasHeight * c2p.Fy);
    FMaxVisibleProjectWidthOnCanvas = trunc32(visibleCanvasWidth() * c2p.Fx);
    FMaxVisibleProjectHeightOnCanvas = trunc32(visibleCanvasHeight() * c2p.Fy);
    if (panAroundCanvas) {
        // A panned project may start as far as the middle of the visible area, or further if it is
        // small. With 800 visible pixels at scale 1, a 1000 pixel project gets 400 + 50 = 450,
        // while a 200 pixel one gets 600 + 50 = 650 and can touch the far edge.
        FHorizontalProjectMargin =
            std::max(FMaxVisibleProjectWidthOnCanvas / 2, FMaxVisibleProjectWidthOnCanvas - FProjectSize.x) +
            trunc32(c2p.Fx * visibleCanvasOffset);
        FVerticalProjectMargin =
            std::max(FMaxVisibleProjectHeightOnCanvas / 2, FMaxVisibleProjectHeightOnCanvas - FProjectSize.y) +
            trunc32(c2p.Fy * visibleCanvasOffset);
    } else {
        // At the far end this covers the 50 hidden pixels and the bar and leaves about 4 visible
        // ones.
        FHorizontalProjectMargin = roundToInt32((FVerticalBarWidth + 54) * c2p.Fx + 0.5);
        FVerticalProjectMargin = roundToInt32((FHorizontalBarHeight + 54) * c2p.Fy + 0.5);
    }
    updateViewPorts();
    layoutScrollBars();
}

void TDrawingAreaGeometry::updateViewPorts()
{
    // Without a project the view keeps its last geometry.
    if (!FHasProject)
        return;
    // The geometry is about to change, so whatever was rendered for the old view ports no longer
    // counts.
    FViewPortDataRendered = false;
    const TFloatPoint k = getProjectToCanvasMultiplier();
    const bool fitsCentred = centerOnFit || !panAroundCanvas;
    updateViewPortAxis(TAxis{FViewPortCanvas.left, FViewPortCanvas.width, FViewPortProject.left,
                             FViewPortProject.width, FProjectSize.x, FPanelWidth, FVerticalBarWidth,
                             FUsableCanvasWidth, FHorizontalProjectMargin, FMaxVisibleProjectWidthOnCanvas,
                             FMaxProjectWidthOnCanvas, k.Fx},
                       fitsCentred);
    updateViewPortAxis(TAxis{FViewPortCanvas.top, FViewPortCanvas.height, FViewPortProject.top,
                             FViewPortProject.height, FProjectSize.y, FPanelHeight, FHorizontalBarHeight,
                             FUsableCanvasHeight, FVerticalProjectMargin, FMaxVisibleProjectHeightOnCanvas,
                             FMaxProjectHeightOnCanvas, k.Fy},
                       fitsCentred);
    // The conversions read both view ports, so they have to follow both axis updates.
    FVisibleProjectArea = canvasToProject(getVisibleCanvasArea());
    FVisibleProjectArea.clip(TRectangle::fromValues(FProjectSize.x, FProjectSize.y));
    FViewCenterInProject = canvasToProject(getCanvasCenter());
}

void TDrawingAreaGeometry::alignProjectPositionToCanvas(const TFloatPoint &projectPos, TPoint canvasPos,
                                                        bool zoomingIn)
{
    if (!FHasProject)
        return;
    // An anchor outside the visible area is moved to its edge. The inner max keeps the upper bound
    // from falling below the lower one when the panel is smaller than its bar, which std::clamp
    // does not allow.
    canvasPos.x = std::clamp(canvasPos.x, visibleCanvasOffset, std::max(visibleCanvasWidth(), 0) + visibleCanvasOffset);
    canvasPos.y =
        std::clamp(canvasPos.y, visibleCanvasOffset, std::max(visibleCanvasHeight(), 0) + visibleCanvasOffset);
    const TFloatPoint k = getProjectToCanvasMultiplier();
    const bool aboveOne = FScaleFactor > 1.0f;
    alignAxis(TAxis{FViewPortCanvas.left, FViewPortCanvas.width, FViewPortProject.left, FViewPortProject.width,
                    FProjectSize.x, FPanelWidth, FVerticalBarWidth, FUsableCanvasWidth, FHorizontalProjectMargin,
                    FMaxVisibleProjectWidthOnCanvas, FMaxProjectWidthOnCanvas, k.Fx},
              projectPos.Fx, canvasPos.x, aboveOne, zoomingIn, panAroundCanvas);
    alignAxis(TAxis{FViewPortCanvas.top, FViewPortCanvas.height, FViewPortProject.top, FViewPortProject.height,
                    FProjectSize.y, FPanelHeight, FHorizontalBarHeight, FUsableCanvasHeight, FVerticalProjectMargin,
                    FMaxVisibleProjectHeightOnCanvas, FMaxProjectHeightOnCanvas, k.Fy},
              projectPos.Fy, canvasPos.y, aboveOne, zoomingIn, panAroundCanvas);
    updateViewPorts();
    updateScrollBarPositions();
}

void TDrawingAreaGeometry::layoutScrollBars()
{
    if (!FHasProject)
        return;
    const TFloatPoint c2p = getCanvasToProjectMultiplier();
    const bool fitsCentred = centerOnFit || !panAroundCanvas;
    FHorizontalBar.minimum = 0;
    // With scale 1, project 1000, margin 75, bar 20 and page 900 this is 1169, so the last
    // position is 1169 - 900 + 1 = 270. The project then starts at 195 and ends at canvas 805, 25
    // short of the visible end of an 800 pixel panel, just as it begins 25 inside the visible
    // start.
    FHorizontalBar.maximum =
        FProjectSize.x + 2 * FHorizontalProjectMargin + trunc32(FVerticalBarWidth * c2p.Fx) - 1;
    FHorizontalBar.largeChange = FVisibleProjectArea.width;
    FHorizontalBar.smallChange = FVisibleProjectArea.width / 10;
    FHorizontalBar.pageSize = FMaxProjectWidthOnCanvas;
    FHorizontalBar.visible = true;
    FHorizontalBar.enabled = !(fitsCentred && FMaxVisibleProjectWidthOnCanvas >= FProjectSize.x);

    FVerticalBar.minimum = 0;
    FVerticalBar.maximum =
        FProjectSize.y + 2 * FVerticalProjectMargin + trunc32(FHorizontalBarHeight * c2p.Fy) - 1;
    FVerticalBar.largeChange = FVisibleProjectArea.height;
    FVerticalBar.smallChange = FVisibleProjectArea.height / 10;
    FVerticalBar.pageSize = FMaxProjectHeightOnCanvas;
    FVerticalBar.visible = true;
    FVerticalBar.enabled = !(fitsCentred && FMaxVisibleProjectHeightOnCanvas >= FProjectSize.y);
}

void TDrawingAreaGeometry::updateScrollBarPositions()
{
    const TFloatPoint c2p = getCanvasToProjectMultiplier();
    // The inverse of scrollBarChange: with margin 75, a project start of 100 and canvas start 0
    // give 175. It needs the final starts, so it runs after updateViewPorts.
    FHorizontalBar.position =
        FHorizontalProjectMargin + FViewPortProject.left - trunc32(FViewPortCanvas.left * c2p.Fx);
    FVerticalBar.position = FVerticalProjectMargin + FViewPortProject.top - trunc32(FViewPortCanvas.top * c2p.Fy);
}

void TDrawingAreaGeometry::scrollBarHorizontalChange(int32_t position)
{
    scrollBarChange(true, position);
}

void TDrawingAreaGeometry::scrollBarVerticalChange(int32_t position)
{
    scrollBarChange(false, position);
}

void TDrawingAreaGeometry::scrollBarChange(bool horizontal, int32_t position)
{
    if (!FHasProject)
        return;
    rememberVisibleProjectArea();
    TDrawingAreaScrollBarState &bar = horizontal ? FHorizontalBar : FVerticalBar;
    bar.position = position;
    // The sum is formed in 64 bits because page size and position can both be close to the int32_t
    // limit. A position past the last full page is pulled back to it.
    if (int64_t(bar.maximum) < int64_t(bar.pageSize) + bar.position - 1)
        bar.position = bar.maximum - bar.pageSize + 1;
    const int32_t p = bar.position;
    const int32_t G = horizontal ? FHorizontalProjectMargin : FVerticalProjectMargin;
    const TFloatPoint k = getProjectToCanvasMultiplier();
    int32_t &canvasStart = horizontal ? FViewPortCanvas.left : FViewPortCanvas.top;
    int32_t &projectStart = horizontal ? FViewPortProject.left : FViewPortProject.top;
    // Beyond the margin the project itself scrolls under the canvas start; within it the project
    // stays at pixel 0 and its empty strip shrinks. With margin 75, position 25 and k = 2 the
    // strip is 100 canvas pixels wide.
    if (G < p) {
        canvasStart = 0;
        projectStart = p - G;
    } else {
        canvasStart = trunc32((horizontal ? k.Fx : k.Fy) * (G - p));
        projectStart = 0;
    }
    updateViewPorts();
    renderCanvasOnViewPortChanges();
    if (onScrolled)
        onScrolled(FVisibleProjectArea);
}

void TDrawingAreaGeometry::rememberVisibleProjectArea()
{
    if (onRememberVisibleProjectArea)
        onRememberVisibleProjectArea();
}

void TDrawingAreaGeometry::renderCanvasOnViewPortChanges()
{
    if (onRenderCanvasOnViewPortChanges)
        onRenderCanvasOnViewPortChanges();
}

// Scale, zoom value and scroll bars are kept. The empty centre makes the next setZoomCenter take
// effect even if it names the same pixel as before.
void TDrawingAreaGeometry::resetViewPorts()
{
    FViewPortProject = TRectangle::emptyRectangle();
    FVisibleProjectArea = TRectangle::emptyRectangle();
    FViewPortCanvas = TRectangle::emptyRectangle();
    FViewCenterInProject = TFloatPoint::asEmpty();
}

// --- view information and conversions ------------------------------------------------------------

TRectangle TDrawingAreaGeometry::getCanvasArea() const
{
    return TRectangle::fromValues(FPanelWidth + 100, FPanelHeight + 100);
}

TRectangle TDrawingAreaGeometry::getVisibleCanvasArea() const
{
    return TRectangle::fromValues(visibleCanvasOffset, visibleCanvasOffset, visibleCanvasWidth(),
                                  visibleCanvasHeight());
}

TRectangle TDrawingAreaGeometry::getVisibleProjectArea() const
{
    return TCanvasCoordinateCalculator::build(FViewPortCanvas, FViewPortProject, FScaleFactor, getPixelSize())
        .canvasToProject(getVisibleCanvasArea());
}

TPoint TDrawingAreaGeometry::getPixelSize() const
{
    // The coordinate calculator receives (0, 0) without a project, whereas the multipliers below
    // fall back to a pixel size of 1.
    return FHasProject ? FPixelSize : TPoint(0, 0);
}

TFloatPoint TDrawingAreaGeometry::canvasToProject(const TPoint &position) const
{
    return TCanvasCoordinateCalculator::build(FViewPortCanvas, FViewPortProject, FScaleFactor, getPixelSize())
        .canvasToProject(position);
}

TPoint TDrawingAreaGeometry::projectToCanvas(const TFloatPoint &position) const
{
    return TCanvasCoordinateCalculator::build(FViewPortCanvas, FViewPortProject, FScaleFactor, getPixelSize())
        .projectToCanvas(position, true);
}

TRectangle TDrawingAreaGeometry::projectToCanvas(const TRectangle &projectArea) const
{
    return TCanvasCoordinateCalculator::build(FViewPortCanvas, FViewPortProject, FScaleFactor, getPixelSize())
        .projectToCanvas(projectArea);
}

TRectangle TDrawingAreaGeometry::canvasToProject(const TRectangle &rectangle) const
{
    const TFloatPoint p1 = canvasToProject(rectangle.getTopLeft());
    // Converts the last pixel inside the rectangle, not the one after it, and adds 1 back to the
    // size: at scale 1, ten pixels from 50 have corners 50 and 59, which are 9 apart.
    const TFloatPoint p2 =
        canvasToProject(TPoint(rectangle.left + rectangle.width - 1, rectangle.top + rectangle.height - 1));
    return TRectangle::fromValues(trunc32(p1.Fx), trunc32(p1.Fy), trunc32(p2.Fx - p1.Fx + 1),
                                  trunc32(p2.Fy - p1.Fy + 1));
}

TRectangle TDrawingAreaGeometry::projectToProjectViewPort(const TRectangle &projectArea) const
{
    return TRectangle::fromValues(projectArea.left - FViewPortProject.left, projectArea.top - FViewPortProject.top,
                                  projectArea.width, projectArea.height);
}

TFloatPoint TDrawingAreaGeometry::getCanvasToProjectMultiplier() const
{
    const TFloatPoint k = getProjectToCanvasMultiplier();
    // Scale and pixel size must not be zero, or the result is infinite and the limits derived from
    // it saturate.
    return TFloatPoint::from(1.0 / k.Fx, 1.0 / k.Fy);
}

TFloatPoint TDrawingAreaGeometry::getProjectToCanvasMultiplier() const
{
    return TFloatPoint::from(double(FScaleFactor) * pixelWidth(), double(FScaleFactor) * pixelHeight());
}

TPoint TDrawingAreaGeometry::getCanvasCenter() const
{
    return TPoint(visibleCanvasWidth() / 2 + visibleCanvasOffset, visibleCanvasHeight() / 2 + visibleCanvasOffset);
}

TPoint TDrawingAreaGeometry::cursorCanvasPosition(double x, double y) const
{
    const TFloatPoint k = getProjectToCanvasMultiplier();
    // With k = 4, project start 88 and canvas start 0, x = 100 gives 48, the near edge of that
    // project pixel, and x = 100.5 gives 50, its middle.
    return TPoint(trunc32((x - FViewPortProject.left) * k.Fx + FViewPortCanvas.left),
                  trunc32((y - FViewPortProject.top) * k.Fy + FViewPortCanvas.top));
}
