/*
 * Dims everything in the project outside a focused rectangle and marks two of its corners with
 * crosses. setFocusedArea drives it: a non-empty area shows the overlay, an empty one hides it,
 * and the parts to repaint are reported on the way. Rendering shades the surroundings first and
 * then passes the same areas to the crosses, which this element owns and draws itself. The
 * functions at the end create the element for a project, find it on the project's stack, and
 * register or remove its maker.
 */
#include "canvas/FocusedRectangleOverlay.h"

#include "canvas/CanvasCoordinates.h"
#include "canvas/PixelLineOverlays.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"
#include "painting/DrawingFramework.h"
#include "project/Project.h"

// The corner crosses are on no stack; their planned rows and columns go through the owner, so
// that they reach the owner's stack.
class TFocusedRectangleCanvasOverlay::TCornerCrosses : public TSelectionCrossCanvasOverlay {
public:
    TCornerCrosses(TFocusedRectangleCanvasOverlay &owner, int32_t zOrderPosition)
        : TSelectionCrossCanvasOverlay(QString(), zOrderPosition), FOwner(owner)
    {
    }

protected:
    void planUpdate(const TRectangle &area) override { FOwner.addPendingUpdateArea(area); }

private:
    // Stays valid because the owner holds this object and so outlives it.
    TFocusedRectangleCanvasOverlay &FOwner;
};

namespace {

std::unique_ptr<TCanvasElement> makeFocusedRectangle(TProject &project, const QString &id, int32_t zOrderPosition)
{
    return std::make_unique<TFocusedRectangleCanvasOverlay>(id, zOrderPosition, &project);
}

} // namespace

TFocusedRectangleCanvasOverlay::TFocusedRectangleCanvasOverlay(const QString &id, int32_t zOrderPosition,
                                                               TProject *project)
    : TCanvasElement(id, zOrderPosition), FProject(project)
{
    // FFocusedArea is still empty here, so hiding the element plans no update.
    setVisible(false);
    FSelectionCrossOverlay = std::make_unique<TCornerCrosses>(*this, zOrderPosition);
}

TFocusedRectangleCanvasOverlay::~TFocusedRectangleCanvasOverlay() = default;

TSelectionCrossCanvasOverlay &TFocusedRectangleCanvasOverlay::selectionCrossOverlay() const
{
    return *FSelectionCrossOverlay;
}

void TFocusedRectangleCanvasOverlay::setFocusedArea(const TRectangle &area)
{
    // The shading covers the whole project, so moving or clearing the focus can change pixels
    // anywhere, not just inside the rectangle.
    if ((visible() || area.isEmpty()) && updateAreaRecorder() && FProject)
        updateAreaRecorder()->add(TRectangle{0, 0, FProject->getWidth(false), FProject->getHeight(false)});
    // Assigned before setVisible, which plans an update from this field. When the focus is cleared
    // it is already empty, so setVisible plans nothing and the recording above has to cover the
    // repaint.
    FFocusedArea = area;
    setVisible(!area.isEmpty());
    FSelectionCrossOverlay->setVisible(visible());
    if (visible()) {
        FSelectionCrossOverlay->showCrossDot(1, area.getTopLeft());
        FSelectionCrossOverlay->showCrossDot(2, area.getBottomRight());
    }
}

void TFocusedRectangleCanvasOverlay::setVisible(bool value)
{
    // Compared before the base class stores the new value, as visible() would otherwise already
    // match it and no update would be planned.
    if (!FFocusedArea.isEmpty() && value != visible())
        addPendingUpdateArea(FFocusedArea);
    TCanvasElement::setVisible(value);
}

void TFocusedRectangleCanvasOverlay::render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                                            ICanvasViewInformation &canvasViewInformation)
{
    if (FFocusedArea.isEmpty())
        return;
    const int32_t width = FProject ? FProject->getWidth(false) : 0;
    const int32_t height = FProject ? FProject->getHeight(false) : 0;
    const TRectangle &focus = FFocusedArea;
    // Both edges are inclusive. In a 100 by 100 project a focus at (10, 20) sized 30 by 40 has
    // right 39 and bottom 59, so the bands are 100 by 20, 10 by 40, 60 by 40 and 100 by 40.
    const int32_t right = focus.left + focus.width - 1;
    const int32_t bottom = focus.top + focus.height - 1;
    // Four bands around the focus that do not overlap, so no pixel is shaded twice.
    const TRectangle bands[] = {
        {0, 0, width, focus.top},
        {0, focus.top, focus.left, focus.height},
        {right + 1, focus.top, width - right - 1, focus.height},
        {0, bottom + 1, width, height - bottom - 1},
    };
    const TCanvasCoordinateCalculator calculator = TCanvasCoordinateCalculator::build(canvasViewInformation);
    const TPixel midGray = TPixel::fromDword(0xFF808080);
    for (int32_t i = 0; i < projectAreas.count(); ++i) {
        const TRectangle area = projectAreas.get(i);
        // Each band is taken by value because clipping alters it, and the next area needs the full
        // band again. Areas in the list should not overlap, or the shared part is shaded twice.
        for (TRectangle band : bands) {
            if (band.isEmpty())
                continue;
            band.clip(area);
            band.clip(canvasViewInformation.getViewPortProject());
            if (!band.isEmpty())
                canvasBitmap.combine(calculator.projectToCanvas(band), midGray, 128);
        }
    }
    // Drawn after the bands so that the shading does not dim the crosses.
    FSelectionCrossOverlay->render(projectAreas, canvasBitmap, canvasViewInformation);
}

TFocusedRectangleCanvasOverlay *projectFocusedRectangle(const TProject *project)
{
    // Answers null without a project, without a stack, or when the element under this id has
    // another type.
    TCanvasElementStack *stack = project ? project->canvasElementStack() : nullptr;
    return stack ? dynamic_cast<TFocusedRectangleCanvasOverlay *>(stack->findElement(focusedRectangleElementId))
                 : nullptr;
}

void registerFocusedRectangleOverlay()
{
    registerProjectCanvasElementMaker(focusedRectangleElementId, makeFocusedRectangle);
}

void unregisterFocusedRectangleOverlay()
{
    // Must use the same id as the registration, since a null maker takes the place of the one
    // stored there.
    registerProjectCanvasElementMaker(focusedRectangleElementId, nullptr);
}
