/*
 * Provides canvas elements whose look is fixed in canvas pixels while their position is given in
 * project coordinates: a picture pinned to an anchor, transformation handles built on it, and a
 * dashed line between two points. Setters queue the area covered before and after a change, and
 * render then repaints only the areas passed in. Handle pictures are generated in code when a
 * handle is constructed, in a normal and a doubled size, and switching between them replaces the
 * shown shape and its offset together. The direction line is registered as a project element and
 * looked up again through the project's element stack.
 */
#include "canvas/ShapedOverlays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <QImage>
#include <QPainter>

#include "canvas/CanvasCoordinates.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "image/BitmapUtils.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

namespace {

constexpr QRgb fuchsia = 0xFFFF00FF;
constexpr QRgb gray = 0xFF808080;
// The same red, green and blue as fuchsia but with alpha 0. The two constants must change
// together, or the background of the drawn pictures would no longer match the transparent colour.
constexpr int32_t transparentColor = 0x00FF00FF;

// A picture drawn on a plain 24-bit surface, fuchsia meaning transparent, as the handles were
// designed; pixel-exact, so no antialiasing.
std::unique_ptr<TBaseBitmap> drawHandlePicture(int32_t size, const std::function<void(QPainter &)> &draw)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(fuchsia);
    {
        // The inner block ends the painter before the image is converted, so that all drawing is
        // finished and the image is no longer being painted on.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        draw(painter);
    }
    return TBitmapUtils::convertBitmap(image.convertToFormat(QImage::Format_RGB888), transparentColor);
}

// An ellipse outline inside the box from (left, top) up to, not including, (right, bottom).
void drawEllipse(QPainter &painter, int32_t left, int32_t top, int32_t right, int32_t bottom, QRgb penColor,
                 QRgb brushColor)
{
    painter.setPen(QPen(QColor::fromRgb(penColor), 1));
    // The inside is filled as well, so a smaller ellipse drawn later replaces the middle of a
    // larger one.
    painter.setBrush(QColor::fromRgb(brushColor));
    // A one-pixel pen on a rectangle of w x h covers w + 1 pixels.
    painter.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

// Fills from the outside in, each step covering the middle of the one before: a black frame at
// pixels 0 and 10, a white ring at 1 and 9, and a 7 x 7 field of value 0 at 2 to 8. If the resize
// fails, the picture is returned unfilled.
std::unique_ptr<TBaseBitmap> sizeHandlePicture()
{
    auto picture = std::make_unique<TBaseBitmap>();
    if (!picture->resize(11, 11, true))
        return picture;
    picture->fill(TPixel::fromDword(0xFF000000));
    picture->fill(TRectangle{1, 1, 9, 9}, TPixel::fromDword(0xFFFFFFFF));
    picture->fill(TRectangle{2, 2, 7, 7}, TPixel::fromDword(0));
    return picture;
}

std::unique_ptr<TBaseBitmap> rotationHandlePicture()
{
    return drawHandlePicture(11, [](QPainter &painter) {
        // The box 0 to 11 becomes a 10 x 10 rectangle, which the pen widens to pixels 0 to 10, the
        // whole picture. The second ellipse lies one pixel further in, leaving a black ring around
        // a white one with a gray middle.
        drawEllipse(painter, 0, 0, 11, 11, 0xFF000000, gray);
        drawEllipse(painter, 1, 1, 10, 10, 0xFFFFFFFF, gray);
    });
}

std::unique_ptr<TBaseBitmap> objectCenterPicture()
{
    return drawHandlePicture(15, [](QPainter &painter) {
        // The fuchsia brush makes the inside of the rings transparent. The cross comes last so
        // that it runs over the rings, through pixel 7, the middle of 0 to 14.
        drawEllipse(painter, 2, 2, 13, 13, gray, fuchsia);
        drawEllipse(painter, 3, 3, 12, 12, 0xFFFFFFFF, fuchsia);
        painter.setPen(QPen(QColor::fromRgb(gray), 1));
        // The end points are left out: the lines run over pixels 0 to 14.
        painter.drawLine(0, 7, 14, 7);
        painter.drawLine(7, 0, 7, 14);
    });
}

// The dots of the line from `from` to `to` (both included), each in the colour of its distance
// from `from` in the pattern; only dots inside clip are written. Counting from the line's start
// keeps the dashes in place whichever part of the line is redrawn.
void drawStippledLine(TBaseBitmap &bitmap, TPoint from, TPoint to, const TRectangle &clip,
                      const std::array<uint32_t, 8> &pattern)
{
    if (clip.isEmpty())
        return;
    // Worked out in 64 bits, as the difference of two 32-bit coordinates may not fit into 32.
    const int64_t dx = int64_t(to.x) - from.x;
    const int64_t dy = int64_t(to.y) - from.y;
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    int64_t first = 0;
    int64_t last = steps;
    // Only the steps whose dots can fall inside clip are walked: a long line on a small area
    // costs the area, not the line.
    const auto narrow = [&](int64_t start, int64_t delta, int64_t low, int64_t high) {
        // On this axis the line never moves, so there is no step to solve for; the test on each
        // dot decides instead.
        if (delta == 0)
            return;
        // Solves start + delta * i / steps for the clip's two edges, with one pixel of slack for
        // rounding. For a line from x 0 to 1000 and a clip over columns 100 to 109, a is 99 and b
        // is 110, so steps 99 to 110 are walked instead of 1001.
        double a = (double(low) - start - 1) * double(steps) / double(delta);
        double b = (double(high) - start + 1) * double(steps) / double(delta);
        // A line running left or up has a negative delta, which makes the high edge the one
        // reached first.
        if (a > b)
            std::swap(a, b);
        first = std::max<int64_t>(first, int64_t(std::floor(std::max(a, -1.0))));
        last = std::min<int64_t>(last, int64_t(std::ceil(std::min(b, double(steps) + 1))));
    };
    // Both calls narrow the same range, so what remains are steps that may fit on both axes. If
    // the line misses the clip, first can end up above last and the loop does not run.
    narrow(from.x, dx, clip.left, int64_t(clip.left) + clip.width - 1);
    narrow(from.y, dy, clip.top, int64_t(clip.top) + clip.height - 1);
    first = std::max<int64_t>(first, 0);
    for (int64_t i = first; i <= last; ++i) {
        int64_t x = from.x;
        int64_t y = from.y;
        // Two equal ends give 0 steps: the single dot at the start is drawn without dividing by
        // zero.
        if (steps > 0) {
            x += std::llround(double(dx) * double(i) / double(steps));
            y += std::llround(double(dy) * double(i) / double(steps));
        }
        // Still needed after the narrowing, whose slack lets through dots just outside the clip.
        if (x < clip.left || x >= int64_t(clip.left) + clip.width || y < clip.top ||
            y >= int64_t(clip.top) + clip.height)
            continue;
        // The colour depends on i alone and replaces the pixel, so drawing a dot twice for
        // overlapping areas changes nothing.
        bitmap.setPixel(int32_t(x), int32_t(y), pattern[size_t(i % int64_t(pattern.size()))]);
    }
}

std::unique_ptr<TCanvasElement> makeDirectionLine(TProject &, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<TDirectionLineCanvasOverlay>(id, zOrderPosition);
}

} // namespace

// --- TShapedCanvasOverlay ---------------------------------------------------------------------------

TShapedCanvasOverlay::TShapedCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition), FShape(std::make_unique<TBaseBitmap>())
{
    setVisible(true);
}

TShapedCanvasOverlay::~TShapedCanvasOverlay() = default;

// The area is derived from the position, so it is queued once for the old place, to erase the
// shape, and once for the new. An empty position has no area, which makes it a way to take the
// shape off the canvas.
void TShapedCanvasOverlay::setProjectPos(TFloatPoint value)
{
    addPendingUpdateArea(getProjectArea());
    FProjectPos = value;
    addPendingUpdateArea(getProjectArea());
}

void TShapedCanvasOverlay::setOffset(TPoint value)
{
    addPendingUpdateArea(getProjectArea());
    FOffset = value;
    addPendingUpdateArea(getProjectArea());
}

// A hidden shape still has an area while planFullUpdate() holds. No view, an empty position, or an
// offset with both coordinates at the largest int32_t value gives an empty one.
TRectangle TShapedCanvasOverlay::getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const
{
    if (!canvasViewInformation || (!visible() && !planFullUpdate()) || FProjectPos.isEmpty() ||
        (FOffset.x == 2147483647 && FOffset.y == 2147483647))
        return TRectangle::emptyRectangle();
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(*canvasViewInformation);
    const TPoint anchor = calculator.projectToCanvas(FProjectPos, false);
    // The offset is added after projection, in canvas pixels, so zooming moves the anchor but
    // neither resizes the shape nor shifts it against the anchor. An anchor at (100, 50) with
    // offset (-5, -5) and an 11 x 11 shape covers columns 95 to 105 and rows 45 to 55.
    return TRectangle{anchor.x + FOffset.x, anchor.y + FOffset.y, FShape->getWidth(), FShape->getHeight()};
}

// Since the shape keeps its canvas size, the project area it covers depends on the view's zoom and
// has to be converted back for the given view.
TRectangle TShapedCanvasOverlay::getProjectArea(const ICanvasViewInformation *canvasViewInformation) const
{
    if (!canvasViewInformation)
        return TRectangle::emptyRectangle();
    const TRectangle canvasArea = getCanvasArea(canvasViewInformation);
    if (canvasArea.isEmpty())
        return TRectangle::emptyRectangle();
    return TCanvasCoordinateCalculator::build(*canvasViewInformation).canvasToProject(canvasArea);
}

void TShapedCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                  ICanvasViewInformation &canvasViewInformation)
{
    if (!visible())
        return;
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TRectangle canvasArea = getCanvasArea(&canvasViewInformation);
    if (canvasArea.isEmpty())
        return;
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        TRectangle clipArea = calculator.projectToCanvas(projectAreas.get(i));
        clipArea.clip(canvasViewInformation.getVisibleCanvasArea());
        if (clipArea.isEmpty())
            continue;
        TRectangle target = canvasArea;
        TRectangle source = FShape->getSizeAsRectangle();
        // Trims the target to the clip and moves the source along with it: if a target starting at
        // column 95 is cut to start at 98, the source starts at its column 3.
        target.clipAndDelta(source, clipArea);
        if (target.isEmpty())
            continue;
        switch (FRenderMode) {
        case rmPlain:
            canvasBitmap.combinePixels(target.left, target.top, target.width, target.height, *FShape, source.left,
                                       source.top, 255);
            break;
        case rmXor:
            // The inverting modes take the shape's untrimmed corner together with the clip, not
            // the trimmed target and source.
            TBitmapUtils::drawInverted(*FShape, canvasBitmap, canvasArea.getTopLeft(), clipArea);
            break;
        case rmXorMonochrome:
            TBitmapUtils::drawInvertedMonochrome(*FShape, canvasBitmap, canvasArea.getTopLeft(), clipArea);
            break;
        }
    }
}

// --- TTransformationHandleCanvasOverlay ----------------------------------------------------------------

TTransformationHandleCanvasOverlay::TTransformationHandleCanvasOverlay(const QString &id, int32_t zOrderPosition,
                                                                       TShapeType shapeType)
    : TShapedCanvasOverlay(id, zOrderPosition), FInactiveShape(createInactiveShape(shapeType)),
      FActiveShape(std::make_unique<TBaseBitmap>())
{
    setInteractive(true);
    if (shapeType == htObjectCenter)
        setRenderMode(rmXor);
    const int32_t width = FInactiveShape->getWidth();
    const int32_t height = FInactiveShape->getHeight();
    // Nearest neighbour at exactly 2.0 turns each pixel into a 2 x 2 block, so the active picture
    // keeps hard edges and adds no blended colours. If the resize fails, it stays empty.
    if (FActiveShape->resize(2 * width, 2 * height, true))
        FActiveShape->setPixels(FActiveShape->getSizeAsRectangle(), TPoint(0, 0), *FInactiveShape, TPoint(0, 0), 2.0,
                                2.0, rmNearestNeighbour);
    setInactiveShape();
    // Without a position the handle has no area and draws nothing until setProjectPos gives it
    // one.
    setProjectPos(TFloatPoint::asEmpty());
}

TTransformationHandleCanvasOverlay::~TTransformationHandleCanvasOverlay() = default;

// Called from the constructor's initializer list, so it must not rely on other members. A value
// outside the enumeration yields an empty picture.
std::unique_ptr<TBaseBitmap> TTransformationHandleCanvasOverlay::createInactiveShape(TShapeType shapeType)
{
    switch (shapeType) {
    case htSize:
        return sizeHandlePicture();
    case htRotation:
        return rotationHandlePicture();
    case htObjectCenter:
        return objectCenterPicture();
    }
    return std::make_unique<TBaseBitmap>();
}

void TTransformationHandleCanvasOverlay::showShape(const TBaseBitmap &picture)
{
    // Queued while the old picture still sets the size; after the assignment the larger active
    // picture's outline would be lost when switching back to the smaller one.
    addPendingUpdateArea(getProjectArea());
    shape().assign(picture);
    // Division truncates toward zero, so the picture's centre pixel sits on the anchor.
    setOffset(TPoint(-(picture.getWidth() / 2), -(picture.getHeight() / 2)));
    // An 11-pixel picture gets offset -5 and a 22-pixel one -11, so both stay centred on the
    // anchor while the covered area changes.
    addPendingUpdateArea(getProjectArea());
}

void TTransformationHandleCanvasOverlay::setActiveShape()
{
    showShape(*FActiveShape);
}

void TTransformationHandleCanvasOverlay::setInactiveShape()
{
    showShape(*FInactiveShape);
}

// --- TDirectionLineCanvasOverlay -------------------------------------------------------------------

TDirectionLineCanvasOverlay::TDirectionLineCanvasOverlay(const QString &id, int32_t zOrderPosition)
    : TCanvasElement(id, zOrderPosition)
{
    setVisible(true);
}

void TDirectionLineCanvasOverlay::showDirectionLine(TFloatPoint position1, TFloatPoint position2)
{
    // FActive is part of the test because hiding keeps the positions: showing the same line again
    // after hideDirectionLine must not be taken for no change.
    if (FActive && position1.equals(FProjectPos1) && position2.equals(FProjectPos2))
        return;
    // While hidden, the kept positions still give an area, but nothing is drawn there that needs
    // erasing.
    if (FActive)
        addPendingUpdateArea(getProjectArea());
    FProjectPos1 = position1;
    FProjectPos2 = position2;
    FActive = true;
    addPendingUpdateArea(getProjectArea());
}

void TDirectionLineCanvasOverlay::hideDirectionLine()
{
    // The positions stay set, so the area remains available for erasing the line; render goes by
    // FActive. For a line never shown the area is empty.
    addPendingUpdateArea(getProjectArea());
    FActive = false;
}

TRectangle TDirectionLineCanvasOverlay::getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const
{
    // A line never shown has no ends, and so no area.
    if (!canvasViewInformation || FProjectPos1.isEmpty() || FProjectPos2.isEmpty())
        return TRectangle::emptyRectangle();
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(*canvasViewInformation);
    return TRectangle::fromPoints(calculator.projectToCanvas(FProjectPos1, true),
                                  calculator.projectToCanvas(FProjectPos2, true))
        .increase();
}

// Needs no view, as the ends are already project positions; the area is the same for each view.
TRectangle TDirectionLineCanvasOverlay::getProjectArea(const ICanvasViewInformation *) const
{
    if (FProjectPos1.isEmpty() || FProjectPos2.isEmpty())
        return TRectangle::emptyRectangle();
    return TRectangle::fromPoints(FProjectPos1.intPoint(false), FProjectPos2.intPoint(false)).increase();
}

void TDirectionLineCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                         ICanvasViewInformation &canvasViewInformation)
{
    if (!FActive || FProjectPos1.isEmpty() || FProjectPos2.isEmpty())
        return;
    // Four black dots, then four white: dot 3 is black, dot 4 white and dot 8 black again.
    static constexpr std::array<uint32_t, 8> pattern{0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                                     0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TPoint from = calculator.projectToCanvas(FProjectPos1, true);
    const TPoint to = calculator.projectToCanvas(FProjectPos2, true);
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        const TRectangle area = projectAreas.get(i);
        if (area.isEmpty())
            continue;
        TRectangle clip = calculator.projectToCanvas(area).increase();
        // Cut to the bitmap after the enlargement, so that drawStippledLine, which checks dots
        // against the clip alone, stays inside the bitmap.
        clip.clip(canvasBitmap.getSizeAsRectangle());
        drawStippledLine(canvasBitmap, from, to, clip, pattern);
    }
}

// Gives null for a null project, a project without a stack, a missing element or one of another
// type, so callers have to check the result.
TDirectionLineCanvasOverlay *projectDirectionLine(const TProject *project)
{
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    return stack ? dynamic_cast<TDirectionLineCanvasOverlay *>(stack->findElement(directionLineElementId)) : nullptr;
}

void registerShapedOverlays()
{
    registerProjectCanvasElementMaker(directionLineElementId, makeDirectionLine);
}

// Passes nullptr for the id that registerShapedOverlays registers; the two must name the same
// element.
void unregisterShapedOverlays()
{
    registerProjectCanvasElementMaker(directionLineElementId, nullptr);
}
