/*
 * Supplies two kinds of canvas element and makes them available by registering makers under three
 * fixed ids. One element turns cursor events on a view into calls on the active tool, which it
 * looks up anew at each event and gives positions in project coordinates. The other paints the
 * part of the visible canvas outside the view port, and a frame around it, in colours held in one
 * value shared by the program. That value is read at each paint, so a colour set later shows from
 * the next render on. The ids stay bound until the unregister call puts null makers in their
 * place.
 */
#include "canvas/ToolInteroperatorOverlays.h"

#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasDrawingFramework.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingFramework.h"

#include <memory>

namespace {

// Starts with the defaults of the struct, so painting works before any style has been set.
TCanvasStyleColors styleColors;

// Any other button gives cdaNone, which the press handler compares with the running action like
// the other values: such a press is dropped while the tool itself reports cdaNone.
TCursorDrawAction cursorButtonToDrawingAction(TExtendedMouseButton button)
{
    switch (button) {
    case embLeft:
        return cdaForeground;
    case embRight:
        return cdaBackground;
    default:
        return cdaNone;
    }
}

TFloatPoint toProject(TPoint canvasPos, ICanvasViewInformation *view)
{
    // Without a view there is nothing to convert with. The handlers still call the tool, with the
    // empty point in place of a position.
    if (!view)
        return TFloatPoint::asEmpty();
    return TCanvasCoordinateCalculator::build(*view).canvasToProject(canvasPos);
}

// Gives each element class a plain function of the maker's signature. The project is ignored,
// since the elements are built from id and z position alone.
template <typename T>
std::unique_ptr<TCanvasElement> makeElement(TProject &, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<T>(id, zOrderPosition);
}

const QString pixelAreaLimitId = QStringLiteral("CANVAS_ELEMENT_PIXEL_AREA_LIMIT");
const QString toolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TOOL_INTEROPERATOR");
const QString temporaryToolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR");

} // namespace

TToolInteroperatorCanvasOverlay::TToolInteroperatorCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
    setInteractive(true);
    setCursorEnterEventHandler([](TCanvasElement &, TPoint, ICanvasViewInformation *) {});
    setCursorLeaveEventHandler([](TCanvasElement &) {});
    // The handlers capture nothing and ask for the tool access at each event, so no pointer to it
    // can go stale while the element lives.
    setCursorMoveEventHandler([](TCanvasElement &, TPoint canvasPos, ICanvasViewInformation *view) {
        ICanvasToolAccess *tool = canvasToolAccess();
        if (tool && tool->hasActiveTool())
            tool->cursorMove(toProject(canvasPos, view));
    });
    setCursorDownEventHandler(
        [](TCanvasElement &, TPoint canvasPos, ICanvasViewInformation *view, TExtendedMouseButton button, TShiftState) {
            ICanvasToolAccess *tool = canvasToolAccess();
            const TCursorDrawAction drawAction = cursorButtonToDrawingAction(button);
            // A second press that would start the running action again is ignored.
            if (tool && tool->hasActiveTool() && drawAction != tool->activeDrawAction())
                tool->cursorStartDraw(drawAction, toProject(canvasPos, view));
        });
    // The button is not looked at: the release of any button ends the draw.
    setCursorUpEventHandler(
        [](TCanvasElement &, TPoint canvasPos, ICanvasViewInformation *view, TExtendedMouseButton, TShiftState) {
            ICanvasToolAccess *tool = canvasToolAccess();
            if (tool && tool->hasActiveTool())
                tool->cursorEndDraw(toProject(canvasPos, view));
        });
}

TRectangle TToolInteroperatorCanvasOverlay::getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const
{
    return canvasViewInformation ? canvasViewInformation->getVisibleCanvasArea() : TRectangle::emptyRectangle();
}

void TToolInteroperatorCanvasOverlay::render(const TRectangleList &, TBaseBitmap &, ICanvasViewInformation &) {}

TCanvasStyleColors canvasStyleColors()
{
    return styleColors;
}

void setCanvasStyleColors(const TCanvasStyleColors &colors)
{
    styleColors = colors;
}

TPixelViewportLimitCanvasOverlay::TPixelViewportLimitCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
}

void TPixelViewportLimitCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                              ICanvasViewInformation &canvasViewInformation)
{
    if (!visible())
        return;
    for (int32_t i = 0; i < projectAreas.count(); ++i)
        renderArea(projectAreas.get(i), canvasBitmap, canvasViewInformation);
}

// Works on one changed area at a time: whatever is painted gets cut to the canvas rectangle that
// projectArea maps to, so a partial update leaves the rest of the bitmap as it was.
void TPixelViewportLimitCanvasOverlay::renderArea(const TRectangle &projectArea, TBaseBitmap &canvasBitmap,
                                                  ICanvasViewInformation &canvasViewInformation)
{
    const TRectangle updateArea = TCanvasCoordinateCalculator::build(canvasViewInformation).projectToCanvas(projectArea);
    if (updateArea.isEmpty())
        return;
    const TRectangle v = canvasViewInformation.getVisibleCanvasArea();
    const TRectangle p = canvasViewInformation.getViewPortCanvas();
    // Right and bottom are the last pixels inside, hence the - 1. With a visible canvas from 0,
    // 100 wide, and a view port from 20, 50 wide, vRight is 99 and pRight is 69; the right margin
    // then starts at 70 and is 30 wide.
    const int32_t vRight = v.left + v.width - 1;
    const int32_t vBottom = v.top + v.height - 1;
    const int32_t pRight = p.left + p.width - 1;
    const int32_t pBottom = p.top + p.height - 1;
    const TRectangle bounds = canvasBitmap.getSizeAsRectangle();

    // The emptiness test is repeated after each clip, so fill is reached only with a rectangle
    // that has an area inside both the update area and the bitmap.
    auto paint = [&](TRectangle rectangle, TPixel color) {
        if (rectangle.isEmpty())
            return;
        rectangle.clip(updateArea);
        if (rectangle.isEmpty())
            return;
        rectangle.clip(bounds);
        if (rectangle.isEmpty())
            return;
        canvasBitmap.fill(rectangle, color);
    };

    const TCanvasStyleColors colors = styleColors;
    // The margins around the view port, each running to the edge of the visible canvas.
    paint(TRectangle{v.left, v.top, v.width, p.top - v.top}, colors.window);
    // The side margins run the full height and so cover the corners a second time; as the colour
    // is the same, the overlap does not show.
    paint(TRectangle{v.left, v.top, p.left - v.left, v.height}, colors.window);
    paint(TRectangle{v.left, pBottom + 1, v.width, vBottom - pBottom}, colors.window);
    paint(TRectangle{pRight + 1, v.top, vRight - pRight, v.height}, colors.window);
    // A sunken frame one pixel outside the view port: dark top and left, light bottom and right.
    paint(TRectangle{p.left - 1, p.top - 1, p.width + 2, 1}, colors.darkShadow3D);
    // The frame's pixels lie in the margins, so it has to be painted after them. For a view port
    // from 20, 50 wide, the left line is column 19 and the horizontal lines are 52 wide, corners
    // included.
    paint(TRectangle{p.left - 1, p.top - 1, 1, p.height + 2}, colors.darkShadow3D);
    // Painted after the dark lines, the light ones win the two shared corners, bottom left and top
    // right.
    paint(TRectangle{p.left - 1, pBottom + 1, p.width + 2, 1}, colors.light3D);
    paint(TRectangle{pRight + 1, p.top - 1, 1, p.height + 2}, colors.light3D);
}

void registerToolInteroperatorOverlays()
{
    registerProjectCanvasElementMaker(pixelAreaLimitId, makeElement<TPixelViewportLimitCanvasOverlay>);
    // The same class serves this id and the next; their elements differ only in the id and z
    // position they are made with.
    registerProjectCanvasElementMaker(toolInteroperatorId, makeElement<TToolInteroperatorCanvasOverlay>);
    registerProjectCanvasElementMaker(temporaryToolInteroperatorId, makeElement<TToolInteroperatorCanvasOverlay>);
}

void unregisterToolInteroperatorOverlays()
{
    registerProjectCanvasElementMaker(pixelAreaLimitId, nullptr);
    registerProjectCanvasElementMaker(toolInteroperatorId, nullptr);
    registerProjectCanvasElementMaker(temporaryToolInteroperatorId, nullptr);
}
