/*
 * Marks lines, crosses and a single dot on the canvas by shifting the colours already there, so
 * the marks stand out on any picture. The three elements keep their shapes in project coordinates
 * and, when these change, plan a repaint of the old and the new places. Their render methods pass
 * the shapes to a line processor, which walks the project pixels and remembers which canvas pixels
 * it has changed. That memory must last for exactly one render call: a shorter life would change
 * shared pixels twice, a longer one would leave repainted pixels unmarked.
 */
#include "canvas/PixelLineOverlays.h"

#include <utility>

#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "image/Line.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

namespace {

// Rows and columns of a cross reach over the largest project.
constexpr int32_t crossLength = 32768;

TRectangle crossRow(TPoint position)
{
    // Starts at project column 0, so the strip can be planned without knowing the project's size.
    // It is cut to the redraw area before drawing.
    return TRectangle{0, position.y, crossLength, 1};
}

TRectangle crossColumn(TPoint position)
{
    return TRectangle{position.x, 0, 1, crossLength};
}

template <typename T>
T *projectElement(const TProject *project, const QString &id)
{
    // Null comes back without a project, a stack or an element of this id, and also when the
    // element found is of another type.
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    return stack ? dynamic_cast<T *>(stack->findElement(id)) : nullptr;
}

template <typename T>
std::unique_ptr<TCanvasElement> makeOverlay(TProject &, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<T>(id, zOrderPosition);
}

} // namespace

// --- TInversePixelLineProcessor ---------------------------------------------------------------------

TInversePixelLineProcessor::TInversePixelLineProcessor(TBaseBitmap &canvasBitmap,
                                                       const ICanvasViewInformation &canvasViewInformation)
    : FCanvasBitmap(canvasBitmap),
      FCanvasCoordinateCalculator(TCanvasCoordinateCalculator::build(canvasViewInformation))
{
}

uint32_t TInversePixelLineProcessor::contrastColor(uint32_t pixel)
{
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        // Every channel moves by exactly 96, toward the far side of the range: 0 becomes 96, 127
        // becomes 223, 128 becomes 32 and 255 becomes 159. Results stay within 32 to 223, so
        // nothing carries into the next channel. A second pass would undo the mark for channels
        // from 32 to 223, which is why pixels must be changed only once.
        const uint32_t c = (pixel >> shift) & 0xFF;
        result |= (c < 128 ? c + 96 : c - 96) << shift;
    }
    return result;
}

bool TInversePixelLineProcessor::skip(TPoint canvasPosition)
{
    // The whole position is the key, so no two canvas pixels can share an entry.
    const uint64_t key = (uint64_t(uint32_t(canvasPosition.x)) << 32) | uint32_t(canvasPosition.y);
    // Asking also records: the first call for a position returns false and stores it, later calls
    // return true. Call it only when the pixel is about to be changed.
    return !FInvertedPixelsSkipMap.insert(key).second;
}

void TInversePixelLineProcessor::invertPixel(int32_t x, int32_t y)
{
    // An empty clip area means no limit. The test is in project coordinates, before any
    // conversion.
    if (!clipArea.isEmpty() && !clipArea.isInArea(x, y))
        return;
    const TRectangle &viewPort = FCanvasCoordinateCalculator.FViewPortCanvas;
    // At scale 1 or below several project pixels can share one canvas pixel. At 0.5 a line over
    // two neighbours may reach the same canvas pixel twice, and only the first visit changes it.
    if (FCanvasCoordinateCalculator.FScale <= 1.0) {
        const TPoint position = FCanvasCoordinateCalculator.projectToCanvas(TPoint(x, y));
        if (!viewPort.isInArea(position) || skip(position))
            return;
        uint32_t pixel = 0;
        FCanvasBitmap.getPixel(position.x, position.y, &pixel);
        FCanvasBitmap.setPixel(position.x, position.y, contrastColor(pixel));
        return;
    }
    // When enlarged, a project pixel covers a block of canvas pixels. The block's top-left pixel
    // is its key in the skip map and also gives the colour for the whole block.
    const TRectangle block = FCanvasCoordinateCalculator.projectToCanvas(TRectangle{x, y, 1, 1});
    if (!viewPort.isInArea(block.getTopLeft()) || skip(block.getTopLeft()))
        return;
    uint32_t pixel = 0;
    FCanvasBitmap.getPixel(block.left, block.top, &pixel);
    // fill clips to the bitmap.
    FCanvasBitmap.fill(block, TPixel::fromDword(contrastColor(pixel)));
}

void TInversePixelLineProcessor::drawLine(TPoint firstDot, TPoint lastDot)
{
    // Both ends may be the same dot, which is how a single pixel is marked.
    TLine line(firstDot, lastDot);
    line.process([this](int32_t x, int32_t y, TLine &, int32_t) { invertPixel(x, y); });
}

// --- TMultiLineShapeCanvasOverlay -------------------------------------------------------------------

TMultiLineShapeCanvasOverlay::TMultiLineShapeCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
}

TMultiLineShapeCanvasOverlay::~TMultiLineShapeCanvasOverlay() = default;

void TMultiLineShapeCanvasOverlay::addLine(std::vector<std::unique_ptr<TLine>> &lines, std::unique_ptr<TLine> line)
{
    // Only the last line is compared, so a repeat right after it is dropped without a repaint,
    // while an equal line further back is kept and added again.
    if (!line || (!lines.empty() && lines.back()->equals(*line)))
        return;
    // Taken before the move, which leaves the pointer empty.
    const TRectangle area = line->getArea();
    lines.push_back(std::move(line));
    addPendingUpdateArea(area);
}

void TMultiLineShapeCanvasOverlay::clearLines(std::vector<std::unique_ptr<TLine>> &lines)
{
    // The area around all lines must be gathered before they are deleted, as it is the only record
    // of where their marks have to be removed.
    TRectangle area = TRectangle::emptyRectangle();
    for (const std::unique_ptr<TLine> &line : lines)
        area.include(line->getArea());
    lines.clear();
    addPendingUpdateArea(area);
}

void TMultiLineShapeCanvasOverlay::addFixedLine(std::unique_ptr<TLine> line)
{
    addLine(FFixedLines, std::move(line));
}

void TMultiLineShapeCanvasOverlay::addDynamicLine(std::unique_ptr<TLine> line)
{
    addLine(FDynamicLines, std::move(line));
}

void TMultiLineShapeCanvasOverlay::clearFixedLines()
{
    clearLines(FFixedLines);
}

void TMultiLineShapeCanvasOverlay::clearDynamicLines()
{
    clearLines(FDynamicLines);
}

void TMultiLineShapeCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                          ICanvasViewInformation &canvasViewInformation)
{
    if (!visible())
        return;
    // One processor for the call: a pixel shared by two lines, or reached from two areas,
    // changes once.
    TInversePixelLineProcessor processor(canvasBitmap, canvasViewInformation);
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        TRectangle area = projectAreas.get(i);
        // The processor gets the area before it is cut to the view port; the cut one only serves
        // to choose lines. Each chosen line is walked from its own ends, not from the area's edge,
        // so a slanted line has the same steps whichever part is redrawn.
        processor.clipArea = area;
        area.clip(canvasViewInformation.getViewPortProject());
        for (const auto *lines : {&FFixedLines, &FDynamicLines})
            for (const std::unique_ptr<TLine> &line : *lines)
                if (line->coversArea(area))
                    processor.drawLine(line->firstDot(), line->lastDot());
    }
}

// --- TSelectionCrossCanvasOverlay -------------------------------------------------------------------

TSelectionCrossCanvasOverlay::TSelectionCrossCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
}

void TSelectionCrossCanvasOverlay::setCrossDot(TSelectionCrossDot &dot, const TSelectionCrossDot &value)
{
    // The old cross is planned for removal and the new one for drawing, each only if visible and
    // different. Moving from (10, 20) to (10, 30) plans row 20, column 10, row 30 and column 10;
    // setting an equal dot plans nothing. The stored dot is replaced last because both tests need
    // its old value.
    if (dot.visible && !dot.equals(value)) {
        planUpdate(crossRow(dot.position));
        planUpdate(crossColumn(dot.position));
    }
    if (value.visible && !value.equals(dot)) {
        planUpdate(crossRow(value.position));
        planUpdate(crossColumn(value.position));
    }
    dot = value;
}

void TSelectionCrossCanvasOverlay::showCrossDot(int32_t number, TPoint position)
{
    const TSelectionCrossDot dot{position, true};
    // Numbers other than 1 and 2 are ignored.
    if (number == 1)
        setCrossDot1(dot);
    else if (number == 2)
        setCrossDot2(dot);
}

void TSelectionCrossCanvasOverlay::hideCrossDot(int32_t number)
{
    if (number == 1)
        setCrossDot1(TSelectionCrossDot{});
    else if (number == 2)
        setCrossDot2(TSelectionCrossDot{});
}

void TSelectionCrossCanvasOverlay::hideCrossDots()
{
    hideCrossDot(1);
    hideCrossDot(2);
}

void TSelectionCrossCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                          ICanvasViewInformation &canvasViewInformation)
{
    if (!visible() || (!FCrossDot1.visible && !FCrossDot2.visible))
        return;
    // Shared by both crosses and all areas, so the pixel where a row meets a column, or a row
    // common to both crosses, changes once.
    TInversePixelLineProcessor processor(canvasBitmap, canvasViewInformation);
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        TRectangle area = projectAreas.get(i);
        processor.clipArea = area;
        area.clip(canvasViewInformation.getViewPortProject());
        for (const TSelectionCrossDot *dot : {&FCrossDot1, &FCrossDot2}) {
            if (!dot->visible)
                continue;
            for (TRectangle part : {crossRow(dot->position), crossColumn(dot->position)}) {
                // Cutting first saves walking the full strip of 32768 pixels. Unlike a slanted
                // line, a row or column keeps its pixels when cut.
                part.clip(area);
                if (!part.isEmpty())
                    processor.drawLine(part.getTopLeft(), part.getBottomRight());
            }
        }
    }
}

// --- TSinglePixelCanvasOverlay ----------------------------------------------------------------------

TSinglePixelCanvasOverlay::TSinglePixelCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
}

void TSinglePixelCanvasOverlay::showDot(TPoint position)
{
    setDot(TSelectionCrossDot{position, true});
}

void TSinglePixelCanvasOverlay::hideDot()
{
    setDot(TSelectionCrossDot{});
}

void TSinglePixelCanvasOverlay::setDot(const TSelectionCrossDot &value)
{
    // Works like the cross setter: an old visible dot and a new one are planned separately, and an
    // equal value causes no repaint. The whole row and column are planned although only the dot
    // itself is marked.
    if (FDot.visible && !FDot.equals(value)) {
        addPendingUpdateArea(crossRow(FDot.position));
        addPendingUpdateArea(crossColumn(FDot.position));
    }
    if (value.visible && !value.equals(FDot)) {
        addPendingUpdateArea(crossRow(value.position));
        addPendingUpdateArea(crossColumn(value.position));
    }
    FDot = value;
}

void TSinglePixelCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                       ICanvasViewInformation &canvasViewInformation)
{
    if (!visible() || !FDot.visible)
        return;
    // One processor for the whole call: the dot's planned row and column both hold the dot, and
    // marking it once per area would turn it back to (nearly) its old colour.
    TInversePixelLineProcessor processor(canvasBitmap, canvasViewInformation);
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        TRectangle area = projectAreas.get(i);
        area.clip(canvasViewInformation.getViewPortProject());
        // This test does the clipping here, so the processor's clip area is not set.
        if (area.isInArea(FDot.position))
            processor.drawLine(FDot.position, FDot.position);
    }
}

TMultiLineShapeCanvasOverlay *projectLimeShape(const TProject *project)
{
    return projectElement<TMultiLineShapeCanvasOverlay>(project, limeShapeElementId);
}

TSelectionCrossCanvasOverlay *projectSelectionCrosses(const TProject *project)
{
    return projectElement<TSelectionCrossCanvasOverlay>(project, selectionCrossesElementId);
}

TSinglePixelCanvasOverlay *projectSinglePixel(const TProject *project)
{
    return projectElement<TSinglePixelCanvasOverlay>(project, singlePixelPositionElementId);
}

void registerPixelLineOverlays()
{
    registerProjectCanvasElementMaker(limeShapeElementId, makeOverlay<TMultiLineShapeCanvasOverlay>);
    registerProjectCanvasElementMaker(selectionCrossesElementId, makeOverlay<TSelectionCrossCanvasOverlay>);
    registerProjectCanvasElementMaker(singlePixelPositionElementId, makeOverlay<TSinglePixelCanvasOverlay>);
}

void unregisterPixelLineOverlays()
{
    // Must name the same ids as the registration above, or a maker would stay in place for later
    // projects.
    registerProjectCanvasElementMaker(limeShapeElementId, nullptr);
    registerProjectCanvasElementMaker(selectionCrossesElementId, nullptr);
    registerProjectCanvasElementMaker(singlePixelPositionElementId, nullptr);
}
