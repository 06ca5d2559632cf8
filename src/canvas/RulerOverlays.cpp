/*
 * Draws one-pixel horizontal and vertical lines through a project position, and puts two variants
 * of them to use for symmetry. Changing the centre or a line's switch only queues the project
 * areas touched; render later draws the lines within the areas it is handed. For this it cuts the
 * lines to the visible project area, projects their ends to the canvas and walks them pixel by
 * pixel. The symmetry axis variant takes its centre and switches from the project in
 * prepareRendering, which therefore has to run before render, while the other variant is
 * positioned through showCrossLine. Both reach a project through makers registered under their
 * element ids.
 */
#include "canvas/RulerOverlays.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "canvas/CanvasCoordinates.h"
#include "core/Preferences.h"
#include "core/RectangleList.h"
#include "core/Symmetry.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

namespace {

constexpr int32_t dashLength = 4;

// Composes the line's pixels from `from` up to, not including, `to`, each in the stipple colour
// of its distance from `from`, leaving out pixels outside clip. The dashes are counted from the
// line's start, not from the clip, so that redrawing any part of the line gives the same pixels.
void drawStippledLine(TBaseBitmap &bitmap, TPoint from, TPoint to, const TRectangle &clip,
                      const std::vector<TPixel> &stipple)
{
    const int64_t dx = int64_t(to.x) - from.x;
    const int64_t dy = int64_t(to.y) - from.y;
    // The longer axis sets the step count, so neighbouring pixels leave no gap. Equal end points
    // give 0 steps: the loop is skipped and nothing is divided by zero.
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t i = 0; i < steps; ++i) {
        const int64_t x = from.x + (dx * i) / steps;
        const int64_t y = from.y + (dy * i) / steps;
        if (x < clip.left || x >= int64_t(clip.left) + clip.width || y < clip.top ||
            y >= int64_t(clip.top) + clip.height)
            continue;
        // The stipple must not be empty, as its size is the divisor. With 4 + 4 entries, step 5
        // takes entry 5, the second colour, and step 8 starts again at entry 0.
        const uint32_t color = stipple[size_t(i % int64_t(stipple.size()))].data;
        // The colour is combined with the pixel already there instead of replacing it, because a
        // line colour may be semi-transparent.
        uint32_t pixel = 0;
        bitmap.getPixel(int32_t(x), int32_t(y), &pixel);
        bitmap.combinePixels(1, &pixel, &color, 255);
        bitmap.setPixel(int32_t(x), int32_t(y), pixel);
    }
}

// One maker serves both overlay types; T needs a constructor taking id, z-order position and
// project pointer. The overlay keeps that pointer, so the project has to outlive it.
template <typename T>
std::unique_ptr<TCanvasElement> makeOverlay(TProject &project, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<T>(id, zOrderPosition, &project);
}

} // namespace

// --- TRulerCrossLineCanvasOverlay ------------------------------------------------------------------

TRulerCrossLineCanvasOverlay::TRulerCrossLineCanvasOverlay(const QString &id, int32_t zOrderPosition,
                                                           TProject *project, TRulerType rulerType)
    : TCanvasElement(id, zOrderPosition), FProject(project), FRulerType(rulerType)
{
    setVisible(true);
    setCanvasViewBound(true);
}

// Spans the project's full height whatever part is visible and whether or not the line is switched
// on, so that the setters can also use it to erase the line.
TRectangle TRulerCrossLineCanvasOverlay::verticalLineArea() const
{
    if (FCrossCenter.isEmpty() || !FProject)
        return TRectangle::emptyRectangle();
    return TRectangle{FCrossCenter.intPoint(false).x, 0, 1, FProject->getHeight()};
}

TRectangle TRulerCrossLineCanvasOverlay::horizontalLineArea() const
{
    if (FCrossCenter.isEmpty() || !FProject)
        return TRectangle::emptyRectangle();
    return TRectangle{0, FCrossCenter.intPoint(false).y, FProject->getWidth(), 1};
}

void TRulerCrossLineCanvasOverlay::showCrossLine(TFloatPoint crossCenter)
{
    if (crossCenter.equals(FCrossCenter))
        return;
    // The old lines must be queued before the centre changes, since both area methods read
    // FCrossCenter. On the first call there is no centre yet and these areas are empty.
    addPendingUpdateArea(verticalLineArea());
    addPendingUpdateArea(horizontalLineArea());
    FCrossCenter = crossCenter;
    addPendingUpdateArea(verticalLineArea());
    addPendingUpdateArea(horizontalLineArea());
}

void TRulerCrossLineCanvasOverlay::hide()
{
    if (FCrossCenter.isEmpty())
        return;
    addPendingUpdateArea(verticalLineArea());
    addPendingUpdateArea(horizontalLineArea());
    // Cleared last: once the centre is empty, the area methods no longer know where the lines
    // were.
    FCrossCenter = TFloatPoint::asEmpty();
}

void TRulerCrossLineCanvasOverlay::setShowHorizontalLine(bool value)
{
    if (value == FShowHorizontalLine)
        return;
    FShowHorizontalLine = value;
    // The area does not depend on the switch, so this one call covers both the appearing and the
    // disappearing line.
    addPendingUpdateArea(horizontalLineArea());
}

void TRulerCrossLineCanvasOverlay::setShowVerticalLine(bool value)
{
    if (value == FShowVerticalLine)
        return;
    FShowVerticalLine = value;
    addPendingUpdateArea(verticalLineArea());
}

void TRulerCrossLineCanvasOverlay::render(const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                                          ICanvasViewInformation &canvasViewInformation)
{
    if (FCrossCenter.isEmpty())
        return;
    const TRectangle visible = canvasViewInformation.getVisibleProjectArea();
    // The end points lie one past the visible area's last column and row: the line stops before them.
    const double left = visible.left;
    const double top = visible.top;
    // A visible area with left 10 and width 100 gives 110, so the last column drawn is 109 at 1:1.
    const double pastRight = double(visible.left) + visible.width;
    const double pastBottom = double(visible.top) + visible.height;
    if (FShowHorizontalLine)
        drawLine(TFloatPoint{left, FCrossCenter.Fy}, TFloatPoint{pastRight, FCrossCenter.Fy}, areas, canvasBitmap,
                 canvasViewInformation);
    if (FShowVerticalLine)
        drawLine(TFloatPoint{FCrossCenter.Fx, top}, TFloatPoint{FCrossCenter.Fx, pastBottom}, areas, canvasBitmap,
                 canvasViewInformation);
}

// Projects the line once and then redraws it for each area with its own clip. Both ends come from
// the visible area and not from the update areas, which keeps the dashes in step between partial
// redraws.
void TRulerCrossLineCanvasOverlay::drawLine(TFloatPoint from, TFloatPoint to, const TRectangleList &areas,
                                            TBaseBitmap &canvasBitmap,
                                            ICanvasViewInformation &canvasViewInformation) const
{
    std::vector<TPixel> stipple;
    if (FRulerType == rtMultiColor) {
        stipple.assign(dashLength, FColor1);
        stipple.insert(stipple.end(), dashLength, FColor2);
    } else {
        stipple.assign(1, FColor1);
    }
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TPoint first = calculator.projectToCanvas(from, true);
    const TPoint second = calculator.projectToCanvas(to, true);
    const TRectangle bounds = canvasBitmap.getSizeAsRectangle();
    for (int32_t i = 0; i < areas.count(); ++i) {
        TRectangle clip = calculator.projectToCanvas(areas.get(i));
        if (clip.isEmpty())
            continue;
        // One more pixel each way: a line on a pixel edge (a half-pixel centre) belongs to the
        // column or row left of / above it, yet is drawn on the canvas pixel right of / below it.
        clip.width += 1;
        clip.height += 1;
        // Cut to the bitmap only after widening, so that the extra pixel cannot lead to reads or
        // writes outside it.
        clip.clip(bounds);
        if (!clip.isEmpty())
            drawStippledLine(canvasBitmap, first, second, clip, stipple);
    }
}

// --- TSymmetryAxisCanvasOverlay --------------------------------------------------------------------

TSymmetryAxisCanvasOverlay::TSymmetryAxisCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project)
    : TRulerCrossLineCanvasOverlay(id, zOrderPosition, project, rtColor)
{
    // Alpha 0xC8 is 200 of 255, so the canvas shows through the blue. The second colour plays no
    // part in an rtColor line.
    setColors(TPixel::fromDword(0xC80000FF), TPixel::fromDword(0xFF000000));
}

// Can run before each render at little cost, because the setters and showCrossLine return early
// when nothing has changed.
void TSymmetryAxisCanvasOverlay::prepareRendering()
{
    const TSymmetry *symmetry = project() ? project()->symmetry() : nullptr;
    if (!appPresets.showSymmetryAxis || !symmetry || !symmetry->enabled()) {
        // The centre stays, so that switching the axes on again needs no new position.
        setShowHorizontalLine(false);
        setShowVerticalLine(false);
        return;
    }
    // stXMirror leaves just the vertical axis and stYMirror just the horizontal one; another type
    // shows both.
    setShowHorizontalLine(symmetry->symmetryType() != stXMirror);
    setShowVerticalLine(symmetry->symmetryType() != stYMirror);
    if (showHorizontalLine() || showVerticalLine())
        showCrossLine(symmetry->center());
}

// --- TSymmetryAxisDefinitionCanvasOverlay -----------------------------------------------------------

TSymmetryAxisDefinitionCanvasOverlay::TSymmetryAxisDefinitionCanvasOverlay(const QString &id, int32_t zOrderPosition,
                                                                           TProject *project)
    : TRulerCrossLineCanvasOverlay(id, zOrderPosition, project, rtMultiColor)
{
    setColors(TPixel::fromDword(0xFF0000FF), TPixel::fromDword(0xFF00FFFF));
}

void registerRulerOverlays()
{
    registerProjectCanvasElementMaker(symmetryAxisElementId, makeOverlay<TSymmetryAxisCanvasOverlay>);
    registerProjectCanvasElementMaker(symmetryPositionSelectionElementId,
                                      makeOverlay<TSymmetryAxisDefinitionCanvasOverlay>);
}

// Has to name the same ids as registerRulerOverlays; an overlay added there needs its line here as
// well.
void unregisterRulerOverlays()
{
    registerProjectCanvasElementMaker(symmetryAxisElementId, nullptr);
    registerProjectCanvasElementMaker(symmetryPositionSelectionElementId, nullptr);
}
