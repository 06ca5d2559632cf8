/*
 * Two tools that change how the active project is viewed: one pans by dragging, the other zooms by
 * click, dragged rectangle or sideways drag. Both record where the view stood at the press and
 * work out each later view from that record, so errors don't add up over a long drag. Either can
 * also run as the tool manager's temporary tool, started by a shortcut and released again from its
 * own processKeyToggle. The reset methods return the press records to their undefined values,
 * which the drag code takes as "no drag under way".
 */
#include "tools/ViewTools.h"

#include "canvas/PixelLineOverlays.h"
#include "core/AppEvents.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/ToolSettings.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/ToolManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Windows virtual-key codes; Menu is the Windows name for the Alt key.
constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;

bool isModifierKey(uint16_t key)
{
    return key == vkShift || key == vkControl || key == vkMenu;
}

// Keeps the low byte, the key itself, and drops the bits above it: 0x4020 and 0x0020 both give
// 0x20. An unset shortcut has to be ruled out by testing for 0.
uint16_t keyOf(TShortCut shortCut)
{
    return uint16_t(shortCut & 0xFF);
}

// Same pixel, so that sub-pixel jitter causes no work.
bool onSamePixel(TFloatPoint a, TFloatPoint b)
{
    // An empty position matches nothing, so the first move, with no previous position yet, is
    // still handled.
    return !a.isEmpty() && !b.isEmpty() && a.intPoint(false) == b.intPoint(false);
}

} // namespace

// --- TMoveCanvasTool -------------------------------------------------------------------------------

TMoveCanvasTool::TMoveCanvasTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework)
{
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TMoveCanvasTool::~TMoveCanvasTool() = default;

// True only with a tool manager present, which is why processKeyToggle may use toolManager()
// unchecked after it.
bool TMoveCanvasTool::isTemporaryTool() const
{
    TToolManager *manager = toolManager();
    return manager && manager->temporaryTool() == this;
}

bool TMoveCanvasTool::activateTemporaryOnKeyStroke(uint16_t key)
{
    TToolManager *manager = toolManager();
    if (!manager)
        return false;
    TCanvasTool *active = manager->getActiveTool(false);
    // Without the test for 0, an unset shortcut would match a key code of 0.
    if (active == this || keyOf(FTemporaryActivationShortCut) == 0 || keyOf(FTemporaryActivationShortCut) != key)
        return false;
    // The active tool's own use of the key wins, and a stroke under way is not interrupted.
    if (active && (active->isShortCutUsed(FTemporaryActivationShortCut) || active->activeDrawAction() != cdaNone))
        return false;
    IDrawingArea *area = getActiveDrawingArea();
    // The interrupted tool keeps its state and resumes when the key is released.
    manager->setTemporaryTool(tlMoveCanvas, area ? area->canvasViewInformation() : nullptr, false);
    return true;
}

// Keeps two anchors in different coordinates: the cursor on the canvas and the view's centre in
// the project. panView needs both and does nothing until they are set.
void TMoveCanvasTool::doStartDraw(TFloatPoint projectPos)
{
    IDrawingArea *area = getActiveDrawingArea();
    if (!area)
        return;
    FMoveStartCursorCanvasPosition = area->projectToCanvas(projectPos);
    FMoveStartProjectOnCanvasCenterPosition = area->getZoomCenter();
}

// The passed position is ignored: panning shifts the project under the cursor, so the position
// reported is read afresh after the view has moved.
void TMoveCanvasTool::doMove(TFloatPoint)
{
    panView();
    if (IDrawingArea *area = getActiveDrawingArea())
        dispatchNow(TCursorPositionInfoEvent(area->getMouseProjectPos(), false));
}

void TMoveCanvasTool::panView()
{
    IDrawingArea *area = getActiveDrawingArea();
    if (!area || FActiveDrawAction != cdaForeground || FMoveStartProjectOnCanvasCenterPosition.isEmpty() ||
        FMoveStartCursorCanvasPosition == undefinedPoint)
        return;
    // Measured in canvas coordinates against the press, so the pan stays exact while the view
    // moves under the cursor.
    const TPoint mouse = area->getMouseCanvasPos();
    // Turns canvas pixels into project units. With a multiplier of 0.25, a drag of 40 canvas
    // pixels to the right gives dx = 10, and a centre that began at x = 100 becomes 90: the view
    // moves left, so the picture follows the cursor to the right.
    const TFloatPoint multiplier = area->getCanvasToProjectMultiplier();
    const double dx = double(mouse.x - FMoveStartCursorCanvasPosition.x) * multiplier.Fx;
    const double dy = double(mouse.y - FMoveStartCursorCanvasPosition.y) * multiplier.Fy;
    const TFloatPoint center{FMoveStartProjectOnCanvasCenterPosition.Fx - dx,
                             FMoveStartProjectOnCanvasCenterPosition.Fy - dy};
    area->centerDrawingArea(center);
    if (IDrawingFramework *framework = drawingFramework())
        framework->repositionViews(TRectangle::fromPoints(center), true);
}

// Nothing is left to apply on release, as each move has already panned the view.
void TMoveCanvasTool::doEndDraw(TFloatPoint)
{
    finish();
}

void TMoveCanvasTool::postProcessAndStoreChanges()
{
    reset();
}

// The undefined anchors make panView return early until the next press.
void TMoveCanvasTool::reset()
{
    TCanvasTool::reset();
    FMoveStartCursorCanvasPosition = undefinedPoint;
    FMoveStartProjectOnCanvasCenterPosition = TFloatPoint::asEmpty();
}

bool TMoveCanvasTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

// The view stays where the drag has taken it; only the anchors are dropped.
void TMoveCanvasTool::stop(bool)
{
    reset();
}

void TMoveCanvasTool::finish()
{
    reset();
}

TToolIdentifier TMoveCanvasTool::getId()
{
    return tlMoveCanvas;
}

QString TMoveCanvasTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.moveCanvas.usage.hint"));
}

TCursor TMoveCanvasTool::getCursor()
{
    // A cursor chosen by the base class takes precedence over the tool's own.
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : moveCanvasCursor;
}

// Acts only during temporary use, which ends when the activation key is released or another key is
// pressed. Modifier keys don't end it, nor do the repeated key-down events of the held activation
// key.
bool TMoveCanvasTool::processKeyToggle(uint16_t key, TShiftState, bool down)
{
    if (!isTemporaryTool())
        return false;
    const uint16_t activationKey = keyOf(FTemporaryActivationShortCut);
    const bool otherKeyPressed = down && !isModifierKey(key) && key != activationKey;
    const bool activationKeyReleased = !down && key == activationKey;
    if (!otherKeyPressed && !activationKeyReleased)
        return false;
    toolManager()->releaseTemporaryTool();
    return true;
}

// Compares the key alone, so the tool claims its activation key with any modifiers, as keyOf drops
// them.
bool TMoveCanvasTool::isShortCutUsed(TShortCut shortCut)
{
    return keyOf(FTemporaryActivationShortCut) != 0 && keyOf(shortCut) == keyOf(FTemporaryActivationShortCut);
}

// --- TMagnifyTool ----------------------------------------------------------------------------------

TMagnifyTool::TMagnifyTool(IDrawingFramework *drawingFramework) : TCanvasTool(drawingFramework)
{
    FAutoScroll = true;
    FCursorActionProcessors.push_back(std::make_unique<TCanvasPositionInfoProcessor>());
    FCursorActionProcessors.push_back(std::make_unique<TCanvasToolStartProcessor>(this));
    FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
}

TMagnifyTool::~TMagnifyTool() = default;

// A screen 1920 pixels wide gives 38.
int32_t TMagnifyTool::relativeZoomUnit(int32_t screenWidth)
{
    return std::max(1, screenWidth / 50);
}

// On a 1920-pixel screen, dx = 200 is 5 whole units, and 5^1.2 = 6.9 gives 6 steps; dx = -200
// gives -6. Drags under 38 pixels give 0. The exponent makes long drags zoom faster than in
// proportion: 10 units give 15 steps.
int32_t TMagnifyTool::relativeZoomSteps(int32_t dx, int32_t screenWidth)
{
    const int32_t units = std::abs(dx) / relativeZoomUnit(screenWidth);
    const auto steps = int32_t(std::trunc(std::pow(double(units), 1.2)));
    return dx < 0 ? -steps : steps;
}

bool TMagnifyTool::isRelativeZoomMode() const
{
    return magnifier.relativeZoom || FTemporaryRelativeZoomEnabled;
}

TRectangle TMagnifyTool::getZoomRectangle() const
{
    if (magnifier.relativeZoom || FStrokeStartPosition.isEmpty())
        return TRectangle::emptyRectangle();
    // During the drag no end is set yet, so the latest cursor position stands in for it.
    const TFloatPoint end = !FStrokeEndPosition.isEmpty() ? FStrokeEndPosition : FCurrentPosition;
    if (end.isEmpty())
        return TRectangle::emptyRectangle();
    return TRectangle::fromPoints(FStrokeStartPosition.intPoint(false), end.intPoint(false));
}

// Does nothing if this tool is already active or a mouse button is down, if the cursor is off the
// project, or if the current tool needs the same shortcut for stereo drawing.
void TMagnifyTool::activateTemporaryRelativeZoom(TFloatPoint position)
{
    TToolManager *manager = toolManager();
    TProject *project = getActiveProject();
    if (!manager || !project || manager->getActiveTool(false) == this || TInputUtils::isAnyMouseButtonDown())
        return;
    if (position.isEmpty() || !project->getSizeAsRectangle(false).isInArea(position))
        return;
    if (manager->isShortCutUsedByCurrentToolForStereoDrawing(FTemporaryRelativeActivationShortCut))
        return;
    IDrawingArea *area = getActiveDrawingArea();
    manager->setTemporaryTool(tlMagnify, area ? area->canvasViewInformation() : nullptr, false);
    // After the tool manager prepared (and so reset) the tool.
    FTemporaryRelativeZoomEnabled = true;
}

bool TMagnifyTool::getAutoScroll()
{
    // Scrolling would move the view away from the press point that zoomRelatively holds in place.
    if (FTemporaryRelativeZoomEnabled)
        return false;
    // Zooming to a rectangle must reach beyond the view even on a semi-transparent canvas.
    return preferences.allowCanvasAutoScrolling;
}

void TMagnifyTool::doStartDraw(TFloatPoint projectPos)
{
    // Only a foreground press records a starting zoom, as only that drag zooms relatively. This
    // has to happen before showDragState, which may call zoomRelatively at once.
    if (FActiveDrawAction == cdaForeground) {
        if (IDrawingArea *area = getActiveDrawingArea()) {
            FZoomLevelStrokeStart = area->getZoomValue();
            FDesktopMousePosStrokeStart = area->getDesktopMousePos();
        }
    }
    showDragState(projectPos);
}

void TMagnifyTool::doMove(TFloatPoint projectPos)
{
    if (onSamePixel(projectPos, FPreviousPosition))
        return;
    showDragState(projectPos);
}

// Shared by press and move: reports position and size, then either zooms or shows the dots. The
// pending view updates are rendered once, at the end, to cover all of it.
void TMagnifyTool::showDragState(TFloatPoint position)
{
    dispatchNow(TCursorPositionInfoEvent(position, false));
    const TRectangle rectangle = getZoomRectangle();
    if (rectangle.isEmpty()) {
        dispatchNow(TObjectSizeInfoEvent());
        dispatchNow(TObjectStartEndInfoEvent());
    } else {
        dispatchNow(TObjectStartEndInfoEvent(FStrokeStartPosition, position));
        dispatchNow(TObjectSizeInfoEvent(rectangle));
    }
    if (isRelativeZoomMode()) {
        hideCrossDots();
        if (FActiveDrawAction == cdaForeground)
            zoomRelatively();
    } else {
        showCrossDots(position, FStrokeStartPosition);
        ensurePositionVisible(position);
    }
    renderPendingViewUpdates(drawingFramework());
}

// Sets the zoom to the level at the press plus the steps for the whole drag, so dragging back to
// the start restores it. From level 4, a 200-pixel drag on a 1920-pixel screen asks for 10.
void TMagnifyTool::zoomRelatively()
{
    IDrawingArea *area = getActiveDrawingArea();
    if (!area || FDesktopMousePosStrokeStart == undefinedPoint || FStrokeStartPosition.isEmpty())
        return;
    // Measured on the desktop, because the project position under the cursor changes with each
    // zoom.
    const int32_t dx = area->getDesktopMousePos().x - FDesktopMousePosStrokeStart.x;
    const int32_t newZoom = FZoomLevelStrokeStart + relativeZoomSteps(dx, area->getScreenWidth());
    // Moves within the same unit give the same level and leave the view alone.
    if (newZoom == area->getZoomValue())
        return;
    // The press point stays where it was on the screen: never the zoom-in shift that moves a view
    // zoomed near its edge towards that edge.
    area->setZoomValueAligned(newZoom, area->desktopScreenPosToCanvasPos(FDesktopMousePosStrokeStart),
                              FStrokeStartPosition, false);
    ensureAreaVisible(area->visibleProjectArea());
}

void TMagnifyTool::doEndDraw(TFloatPoint projectPos)
{
    // A temporary relative zoom stays for further drags until its key is let go.
    if (FTemporaryRelativeZoomEnabled)
        return;
    // Has to be set before finish, which takes both the rectangle and the click position from it.
    FStrokeEndPosition = projectPos;
    finish();
}

void TMagnifyTool::postProcessAndStoreChanges()
{
    reset();
}

void TMagnifyTool::finish()
{
    // No stroke was begun, so there is nothing to zoom to.
    if (FInitialDrawAction == cdaNone) {
        reset();
        return;
    }
    // When finish is called without a release, the cursor position ends the stroke.
    if (FStrokeEndPosition.isEmpty())
        FStrokeEndPosition = FCurrentPosition;
    IDrawingArea *area = getActiveDrawingArea();
    TProject *project = getActiveProject();
    // With the relative-zoom setting on, the drag has already done the zooming.
    if (!magnifier.relativeZoom && area && project && !FStrokeEndPosition.isEmpty()) {
        TRectangle rectangle = getZoomRectangle();
        // Clipped before it is measured: a drag 40 pixels wide with only 3 of them inside the
        // project counts as a click.
        rectangle.clip(project->getSizeAsRectangle(false));
        // Both sides must reach the minimum of 5, so 30 x 4 is still a click and zooms one level,
        // in or out by the button pressed.
        if (rectangle.width >= minimumZoomRectangleSize && rectangle.height >= minimumZoomRectangleSize) {
            area->zoomTo(rectangle);
        } else if (FInitialDrawAction == cdaForeground) {
            area->setZoomValueAndCenter(area->getZoomValue() + 1, FStrokeEndPosition);
        } else if (FInitialDrawAction == cdaBackground) {
            area->setZoomValueAndCenter(area->getZoomValue() - 1, FStrokeEndPosition);
        }
        ensureAreaVisible(area->viewPortProject());
    }
    hideCrossDots();
    // Comes after the zooming, which still reads the stroke's positions and initial action.
    reset();
    renderPendingViewUpdates(drawingFramework());
}

// Also ends temporary relative zoom, so that flag can only be set once the tool has been prepared.
void TMagnifyTool::reset()
{
    TCanvasTool::reset();
    FDesktopMousePosStrokeStart = undefinedPoint;
    FZoomLevelStrokeStart = 0;
    FTemporaryRelativeZoomEnabled = false;
}

bool TMagnifyTool::prepare()
{
    const bool prepared = TCanvasTool::prepare();
    reset();
    return prepared;
}

// Unlike finish, drops a drag without zooming to its rectangle.
void TMagnifyTool::stop(bool)
{
    reset();
    hideCrossDots();
    renderPendingViewUpdates(drawingFramework());
}

TToolIdentifier TMagnifyTool::getId()
{
    return tlMagnify;
}

QString TMagnifyTool::getHint()
{
    return getTextValue(QStringLiteral("STRING_CONST.tool.magnify.usage.hint"));
}

TCursor TMagnifyTool::getCursor()
{
    const TCursor cursor = TCanvasTool::getCursor();
    return cursor != crDefault ? cursor : magnifyCursor;
}

bool TMagnifyTool::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    TToolManager *manager = toolManager();
    // Looks at the keys actually held, not at the event's key, so any key event that finds the
    // shortcut no longer down ends the temporary zoom.
    if (manager && manager->temporaryTool() == this &&
        !TInputUtils::isShortCutDown(FTemporaryRelativeActivationShortCut)) {
        manager->releaseTemporaryTool();
        return true;
    }
    // Ctrl refreshes the operation on press and release alike, as down is not looked at.
    if (key == vkControl) {
        refreshOperation();
        return true;
    }
    return processCancelFinishKeys(key, extraKeys, down);
}

void TMagnifyTool::cursorLeave()
{
    TCanvasTool::cursorLeave();
    hideCrossDots();
    renderPendingViewUpdates(drawingFramework());
}

// Compares the whole shortcut with its modifiers, where the pan tool compares only the key.
bool TMagnifyTool::isShortCutUsed(TShortCut shortCut)
{
    return FTemporaryRelativeActivationShortCut != scNone && shortCut == FTemporaryRelativeActivationShortCut;
}

void TMagnifyTool::showCrossDots(TFloatPoint first, TFloatPoint second)
{
    TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject());
    if (!crosses)
        return;
    crosses->showCrossDot(1, first.intPoint(false));
    // The second dot marks the press, once there is one.
    if (!second.isEmpty())
        crosses->showCrossDot(2, second.intPoint(false));
}

void TMagnifyTool::hideCrossDots()
{
    if (TSelectionCrossCanvasOverlay *crosses = projectSelectionCrosses(getActiveProject()))
        crosses->hideCrossDots();
}
