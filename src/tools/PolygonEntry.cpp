/*
 * Collects the dots of a polygon from presses, moves and releases, and mirrors them in the
 * project's overlays while they are placed. A press leads from stNone to stDraw, a release leads
 * to stLinePreview or closes the polygon, and the next press returns to stDraw. Dots after the
 * first go through addPolygonDot(), which keeps the fixed outline in step with FPolygon, while
 * updatePreviewLine() replaces the dynamic lines. Once closePolygon() has set stFinalized, cursor
 * input is ignored until reset(), so the owner can take the polygon unchanged.
 */
#include "tools/PolygonEntry.h"

#include <QString>

#include "canvas/PixelLineOverlays.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Polygon2d.h"
#include "core/Rectangle.h"
#include "core/Symmetry.h"
#include "image/Line.h"
#include "painting/DrawingFramework.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/DrawTool.h"
#include "tools/SymmetryUtils.h"

namespace {

constexpr uint16_t vkControl = 0x11;
// A release this close (Euclidean, pixels) to the first dot closes a polygon of three or more dots.
constexpr int32_t closingDotGap = 3;

// Dots, overlay lines and the same-pixel test in cursorMove() share this conversion, so they agree
// on which pixel a position belongs to.
TPoint pixelOf(TFloatPoint position)
{
    return position.intPoint(false);
}

// Handles the event before returning instead of queueing it. Without an initialized event queue
// the event is dropped.
void dispatchNow(TAppEvent &&event)
{
    if (isAppEventQueueInitialized())
        appEventQueue().process(event);
}

} // namespace

// FPolygon is made once and only emptied later, so a reference from polygon() stays valid as long
// as this entry lives.
TPolygonCanvasSelectionProcessor::TPolygonCanvasSelectionProcessor(TDrawTool *drawTool)
    : FDrawTool(drawTool), FPolygon(std::make_unique<TPolygon2d>()), FExtraKeyToCloseOnNextClick(vkControl)
{
    FPolygon->setOptimize(true);
}

TPolygonCanvasSelectionProcessor::~TPolygonCanvasSelectionProcessor()
{
    // The overlay belongs to the project and would keep the rubber band after this object is gone.
    // The call goes through FDrawTool, so the owning tool must still be able to name its project
    // here.
    clearDynamicOverlayLines();
}

TProject *TPolygonCanvasSelectionProcessor::project() const
{
    return FDrawTool != nullptr ? FDrawTool->getActiveProject() : nullptr;
}

IDrawingFramework *TPolygonCanvasSelectionProcessor::framework() const
{
    return FDrawTool != nullptr ? FDrawTool->drawingFramework() : nullptr;
}

// True also guarantees that project() and its symmetry are not null; callers dereference both
// right after this test.
bool TPolygonCanvasSelectionProcessor::isSymmetryEnabled() const
{
    TProject *active = project();
    return active != nullptr && active->symmetry() != nullptr && active->symmetry()->enabled();
}

// Empties the polygon and its overlays but keeps the settings for symmetry support, auto close,
// the close key and the other button. The mouse capture is not touched; stop() releases it first.
void TPolygonCanvasSelectionProcessor::reset()
{
    FFirstStrokeStartPosition = TFloatPoint::asEmpty();
    FCurrentPosition = TFloatPoint::asEmpty();
    FFirstDrawAction = cdaNone;
    FActiveDrawAction = cdaNone;
    FState = stNone;
    clearPreviewLine();
    removeVisualSelection(false);
    hideSinglePixel();
    FPolygon->reset();
    // Unlike the other settings, the line lock lasts for one polygon at most and has to be set
    // again afterwards.
    FIsometricLineLock = false;
    FCloseOnNextClickValid = true;
}

void TPolygonCanvasSelectionProcessor::stop()
{
    releaseMouse();
    reset();
}

void TPolygonCanvasSelectionProcessor::cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos)
{
    if (FState == stFinalized)
        return;
    FActiveDrawAction = drawAction;
    FCurrentPosition = projectPos;
    switch (FState) {
    case stNone:
        // Ctrl held to start must not close the polygon at its first release.
        if (TInputUtils::isKeyDown(FExtraKeyToCloseOnNextClick))
            FCloseOnNextClickValid = false;
        FFirstDrawAction = drawAction;
        FFirstStrokeStartPosition = projectPos;
        FPolygon->reset();
        // The first dot skips addPolygonDot() because there is no edge to draw yet; the outline
        // starts with the second dot.
        FPolygon->addDot(pixelOf(projectPos));
        FState = stDraw;
        break;
    case stLinePreview:
        // Takes the band's end instead of projectPos, so the fixed edge is the one that was shown,
        // with the isometric lock applied. A press of another button places no dot; its release
        // then goes through closeRuleHolds().
        if (drawAction == FFirstDrawAction && FSelectionPreviewLine)
            addPolygonDot(FSelectionPreviewLine->lastDot());
        // Must follow the read of lastDot() above, since this destroys the preview line.
        clearPreviewLine();
        FState = stDraw;
        break;
    case stDraw:
    case stFinalized:
        break;
    }
}

void TPolygonCanvasSelectionProcessor::cursorMove(TFloatPoint projectPos)
{
    if (FState == stFinalized)
        return;
    const TPoint pixel = pixelOf(projectPos);
    // Moves inside one pixel end here, so a slow drag does not add the same dot again and again.
    // An empty position, as after reset() or cursorLeave(), lets the move through.
    if (!FCurrentPosition.isEmpty() && pixelOf(FCurrentPosition) == pixel)
        return;
    FCurrentPosition = projectPos;
    dispatchNow(TCursorPositionInfoEvent(TFloatPoint::from(pixel), false));
    showSinglePixel(pixel);
    switch (FState) {
    case stDraw:
        // Only the button that started the polygon draws freehand; dragging with another one moves
        // the marker but adds no dots.
        if (FActiveDrawAction != cdaNone && FActiveDrawAction == FFirstDrawAction) {
            addPolygonDot(pixel);
            planOverlayUpdate(TRectangle{pixel.x, pixel.y, 1, 1});
            dispatchNow(TObjectStartEndInfoEvent());
            dispatchNow(TObjectSizeInfoEvent());
        }
        break;
    case stLinePreview: {
        // Creates the preview line if there is none, which the dereferences below rely on.
        updatePreviewLine(pixelOf(FPolygon->getLastDot()), pixel);
        // Both ends are read back from the line because the isometric lock may have moved the last
        // one away from the cursor pixel.
        const TPoint first = FSelectionPreviewLine->firstDot();
        const TPoint last = FSelectionPreviewLine->lastDot();
        const TRectangle lineArea = FSelectionPreviewLine->getArea();
        planOverlayUpdate(lineArea);
        dispatchNow(TObjectStartEndInfoEvent(first, last));
        dispatchNow(TObjectSizeInfoEvent(lineArea.width, lineArea.height, TLine::getDegree(first, last)));
        break;
    }
    case stNone:
    case stFinalized:
        break;
    }
}

bool TPolygonCanvasSelectionProcessor::closeRuleHolds(TCursorDrawAction releasedAction) const
{
    if (FCloseOnNextClickValid && TInputUtils::isKeyDown(FExtraKeyToCloseOnNextClick))
        return true;
    if (FAutoClose)
        return true;
    if (FCloseOnOtherButton && releasedAction != FFirstDrawAction)
        return true;
    // Compares placed dots, not the release position. With the first dot at (10,10), a last dot at
    // (12,12) is about 2.8 pixels away and closes; one at (13,11) is about 3.2 away and does not.
    return FPolygon->lastDotCloses(closingDotGap);
}

void TPolygonCanvasSelectionProcessor::cursorEndDraw(TFloatPoint projectPos)
{
    // Read before it is cleared, since closeRuleHolds() needs to know which button was released.
    const TCursorDrawAction released = FActiveDrawAction;
    FActiveDrawAction = cdaNone;
    // A release without a running stroke, for example after a cancel during the drag, changes
    // nothing more.
    if (FState != stDraw)
        return;
    if (closeRuleHolds(released)) {
        closePolygon();
        return;
    }
    // The band follows the cursor with no button held, so the canvas cursor is captured until
    // closePolygon() or stop() releases it.
    captureMouse();
    updatePreviewLine(pixelOf(FPolygon->getLastDot()), pixelOf(projectPos));
    FState = stLinePreview;
}

void TPolygonCanvasSelectionProcessor::cursorLeave()
{
    hideSinglePixel();
    // Forgetting the position lets the marker come back even when the cursor returns to the pixel
    // it left.
    FCurrentPosition = TFloatPoint::asEmpty();
}

bool TPolygonCanvasSelectionProcessor::processKeyToggle(uint16_t key, TShiftState extraKeys, bool down)
{
    // For the close key itself the event tells whether it is held; for other keys the keyboard is
    // asked.
    const bool closeKeyHeld = key == FExtraKeyToCloseOnNextClick
                                  ? down
                                  : TInputUtils::isKeyDown(FExtraKeyToCloseOnNextClick);
    // Arms the close key again once it is up and no button is pressed. Example: a start with Ctrl
    // held clears the flag, so the first release begins a band; letting Ctrl go sets the flag, and
    // a later click with Ctrl closes the polygon.
    if (!closeKeyHeld && FActiveDrawAction == cdaNone)
        FCloseOnNextClickValid = true;
    // The shortcuts act on key release, but a key press still has to pass the re-arming above.
    if (down)
        return false;
    if (matchesNamedShortCut(QStringLiteral("shortCutCancelOperation"), key, extraKeys)) {
        removeVisualSelection(false);
        reset();
        return true;
    }
    if (matchesNamedShortCut(QStringLiteral("shortCutFinishOperation"), key, extraKeys)) {
        // Outside the rubber band the key is reported as not consumed.
        if (FState != stLinePreview || FPolygon->isEmpty())
            return false;
        // The band's free end is dropped: the closing edge runs from the last placed dot to the
        // first.
        closePolygon();
        clearPreviewLine();
        FActiveDrawAction = cdaNone;
        return true;
    }
    return false;
}

// The caller owns the returned polygons and may change them; FPolygon itself is not handed out.
std::vector<std::unique_ptr<TPolygon2d>> TPolygonCanvasSelectionProcessor::getPolygonsToRender() const
{
    if (FSupportsSymmetry && isSymmetryEnabled()) {
        std::vector<std::unique_ptr<TPolygon2d>> copies =
            TSymmetryUtils::getSymmetryPolygons(*FPolygon, *project()->symmetry());
        // The dots are pixels; a mirrored dot lands a hair below the pixel it stands for, and
        // rasterised unfloored it would lose that pixel's row or column.
        for (const std::unique_ptr<TPolygon2d> &copy : copies)
            copy->makeDiscrete(false);
        return copies;
    }
    std::vector<std::unique_ptr<TPolygon2d>> result;
    result.push_back(FPolygon->clone());
    return result;
}

void TPolygonCanvasSelectionProcessor::removeVisualSelection(bool keepSymmetryEntries)
{
    clearFixedOverlayLines();
    if (!keepSymmetryEntries || !isSymmetryEnabled())
        return;
    const std::vector<std::unique_ptr<TPolygon2d>> polygons = getPolygonsToRender();
    // Clearing removed the copies' edges too, so they are drawn again from entry 1 on, leaving out
    // the polygon's own. Without FSupportsSymmetry the list has one entry and nothing is drawn.
    for (size_t p = 1; p < polygons.size(); ++p) {
        const TPolygon2d &copy = *polygons[p];
        // Joins neighbouring dots only: four dots give three lines, a single dot gives none, and
        // no line is added from the last dot back to the first.
        for (int32_t i = 0; i + 1 < copy.getDotCount(); ++i) {
            const TLine edge(pixelOf(copy.getDot(i)), pixelOf(copy.getDot(i + 1)));
            addFixedOverlayLine(edge);
        }
    }
}

void TPolygonCanvasSelectionProcessor::addPolygonDot(TPoint dot)
{
    // Has to be read before addDot(), or the edge would start at the new dot. On an empty polygon
    // the edge is that one dot.
    const TPoint from = FPolygon->isEmpty() ? dot : pixelOf(FPolygon->getLastDot());
    const TLine edge(from, dot);
    addFixedOverlayLine(edge);
    FPolygon->addDot(dot);
    if (isSymmetryEnabled()) {
        // Entry 0 is the edge itself.
        const std::vector<std::unique_ptr<TLine>> copies = edge.getSymmetricLines(*project()->symmetry());
        for (size_t i = 1; i < copies.size(); ++i)
            addFixedOverlayLine(*copies[i]);
    }
}

void TPolygonCanvasSelectionProcessor::updatePreviewLine(TPoint first, TPoint last)
{
    if (FSelectionPreviewLine) {
        const TPoint end = FIsometricLineLock ? TLine::applyIsomentricLock(first, last) : last;
        FSelectionPreviewLine->setFirstLastDot(first, end);
    } else {
        FSelectionPreviewLine = std::make_unique<TLine>(first, last);
    }
    // The overlay receives copies; FSelectionPreviewLine stays the one line that the states work
    // with. With symmetry on, the list already contains the line itself.
    std::vector<std::unique_ptr<TLine>> lines;
    if (isSymmetryEnabled())
        lines = FSelectionPreviewLine->getSymmetricLines(*project()->symmetry());
    else
        lines.push_back(FSelectionPreviewLine->clone());
    setDynamicOverlayLines(lines);
}

void TPolygonCanvasSelectionProcessor::clearPreviewLine()
{
    clearDynamicOverlayLines();
    FSelectionPreviewLine.reset();
}

void TPolygonCanvasSelectionProcessor::closePolygon()
{
    // Repeating the first dot draws the closing edge in the outline. For (0,0), (9,0), (9,9) this
    // adds the edge from (9,9) to (0,0).
    if (!FPolygon->isEmpty())
        addPolygonDot(pixelOf(FPolygon->getFirstDot()));
    FPolygon->close();
    FState = stFinalized;
    releaseMouse();
}

void TPolygonCanvasSelectionProcessor::captureMouse()
{
    if (FDrawTool != nullptr)
        FDrawTool->captureCanvasCursor();
}

void TPolygonCanvasSelectionProcessor::releaseMouse()
{
    if (FDrawTool != nullptr)
        FDrawTool->releaseCanvasCursor();
}

void TPolygonCanvasSelectionProcessor::planOverlayUpdate(const TRectangle &area)
{
    if (IDrawingFramework *active = framework())
        active->includeForViewUpdate(vumOverlaysOnly, area);
}

void TPolygonCanvasSelectionProcessor::addFixedOverlayLine(const TLine &line)
{
    // The overlay gets its own clone, because the line passed in is often a local of the caller.
    if (TMultiLineShapeCanvasOverlay *outline = projectLimeShape(project()))
        outline->addFixedLine(line.clone());
}

void TPolygonCanvasSelectionProcessor::clearFixedOverlayLines()
{
    if (TMultiLineShapeCanvasOverlay *outline = projectLimeShape(project()))
        outline->clearFixedLines();
}

void TPolygonCanvasSelectionProcessor::setDynamicOverlayLines(const std::vector<std::unique_ptr<TLine>> &lines)
{
    TMultiLineShapeCanvasOverlay *outline = projectLimeShape(project());
    if (!outline)
        return;
    // The dynamic lines are replaced as a set, so no earlier position of the band or its mirrored
    // copies stays behind.
    outline->clearDynamicLines();
    for (const std::unique_ptr<TLine> &line : lines)
        outline->addDynamicLine(line->clone());
}

void TPolygonCanvasSelectionProcessor::clearDynamicOverlayLines()
{
    if (TMultiLineShapeCanvasOverlay *outline = projectLimeShape(project()))
        outline->clearDynamicLines();
}

void TPolygonCanvasSelectionProcessor::showSinglePixel(TPoint pixel)
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(project()))
        marker->showDot(pixel);
}

void TPolygonCanvasSelectionProcessor::hideSinglePixel()
{
    if (TSinglePixelCanvasOverlay *marker = projectSinglePixel(project()))
        marker->hideDot();
}
