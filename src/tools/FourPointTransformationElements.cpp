/*
 * Builds the overlays through which a four-point transformation is shown and edited on the canvas,
 * and turns their cursor events into calls on the handler. A view-wide interaction element, a set
 * of handle overlays and four edge lines are owned here and lent to the element stack. Cursor
 * positions arrive in canvas coordinates, are converted to project coordinates and go to the
 * handler together with the handle type. The handler answers through applyPositions, which moves
 * the overlays to the new quad. The elements keep a plain reference to the handler, so it has to
 * live as long as they do.
 */
#include "tools/FourPointTransformationElements.h"

#include <array>
#include <vector>

#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasElements.h"
#include "canvas/ShapedOverlays.h"
#include "core/RectangleList.h"
#include "painting/DrawingFramework.h"

namespace {

using TFPT = TFourPointTransformation;

// Indexed directly by the enum value with no range check, so the table has to follow the order of
// THandleType. The names end up in the overlay ids, for example DISTORTION_HANDLE-hetTopLeft.
const char *handleTypeName(TFPT::THandleType handle)
{
    static constexpr std::array<const char *, 10> names{
        "hetNone",        "hetTopLeft",       "hetTopCenter",    "hetTopRight",   "hetRightCenter",
        "hetBottomRight", "hetBottomCenter",  "hetBottomLeft",   "hetLeftCenter", "hetReferencePoint"};
    return names[size_t(handle)];
}

TFloatPoint toProject(TPoint canvasPos, const ICanvasViewInformation *view)
{
    // Without a view there is nothing to convert with, so the empty point is passed on. The
    // handler treats an empty position as outside the object, and after a press at one it handles
    // later moves as plain hovering.
    if (!view)
        return TFloatPoint::asEmpty();
    return TCanvasCoordinateCalculator::build(*view).canvasToProject(canvasPos);
}

// Lies under the cursor anywhere in the view and draws nothing; before each rendering it tells
// the handler the view's scale.
class TInteractionCanvasElement : public TCanvasElement {
public:
    TInteractionCanvasElement(const QString &id, int32_t zOrderPosition, TFourPointTransformationHandler &handler)
        : TCanvasElement(id, zOrderPosition), FTransformationHandler(handler)
    {
        setInteractive(true);
    }

    void prepareRendering() override
    {
        const ICanvasViewInformation *view = canvasViewInformation();
        // With no view the scale falls back to 1, so the handler still has a usable divisor when
        // it turns screen distances into project distances.
        FTransformationHandler.setDisplayScale(view ? view->getScale() : 1.0f);
    }
    TRectangle getCanvasArea(const ICanvasViewInformation *view) const override
    {
        return view ? view->getCanvasArea() : TRectangle::emptyRectangle();
    }
    TRectangle getProjectArea(const ICanvasViewInformation *view) const override
    {
        return view ? view->getViewPortProject() : TRectangle::emptyRectangle();
    }
    void render(const TRectangleList &, TBaseBitmap &, ICanvasViewInformation &) override {}
    using TCanvasElement::getCanvasArea;
    using TCanvasElement::getProjectArea;
    using TCanvasElement::render;

private:
    TFourPointTransformationHandler &FTransformationHandler;
};

class TFourPointTransformationCanvasElements : public IFourPointTransformationElements {
public:
    TFourPointTransformationCanvasElements(TFourPointTransformationHandler &handler, TFPT::THandleTypeSet handles)
        : FInteractionElement(QStringLiteral("CANVAS_OVERLAY_FOUR_POINT_TRANSFORMATION_HANDLER_INTERACTION"), 20001,
                              handler)
    {
        prepare(FInteractionElement);
        // hetNone marks events that come from no handle, and the null overlay tells connect that
        // there is no picture to switch.
        connect(FInteractionElement, TFPT::hetNone, nullptr, handler);
        // Relies on the handle values being consecutive from hetTopLeft to hetReferencePoint.
        // Types outside the mode's set get no overlay.
        for (int32_t ordinal = TFPT::hetTopLeft; ordinal <= TFPT::hetReferencePoint; ++ordinal) {
            const auto handle = TFPT::THandleType(ordinal);
            if (!handles.contains(handle))
                continue;
            const bool referencePoint = handle == TFPT::hetReferencePoint;
            // With hetTopLeft as 1, the corner and edge handles lie from 20003 to 20010, in front
            // of the interaction element at 20001. The reference point at 20022 is in front of
            // them, so it stays reachable when it is docked on another handle.
            auto overlay = std::make_unique<TTransformationHandleCanvasOverlay>(
                QStringLiteral("DISTORTION_HANDLE-") + QLatin1String(handleTypeName(handle)),
                referencePoint ? 20022 : 20002 + ordinal,
                referencePoint ? TTransformationHandleCanvasOverlay::htObjectCenter
                               : TTransformationHandleCanvasOverlay::htSize);
            prepare(*overlay);
            connect(*overlay, handle, overlay.get(), handler);
            // Moving the unique_ptr, here or when the vector grows, leaves the overlay itself in
            // place, so the raw pointer captured by connect stays valid.
            FHandles.push_back({handle, std::move(overlay)});
        }
        // The order top, right, bottom, left is the index order that applyPositions relies on.
        const char *edgeIds[] = {"CANVAS_OVERLAY_DISTORTION_TOP_EDGE", "CANVAS_OVERLAY_DISTORTION_RIGHT_EDGE",
                                 "CANVAS_OVERLAY_DISTORTION_BOTTOM_EDGE", "CANVAS_OVERLAY_DISTORTION_LEFT_EDGE"};
        for (size_t i = 0; i < FEdges.size(); ++i) {
            // The lines get no cursor handlers and lie at 20000, just below the interaction
            // element.
            FEdges[i] = std::make_unique<TDirectionLineCanvasOverlay>(QLatin1String(edgeIds[i]), 20000);
            prepare(*FEdges[i]);
        }
    }

    ~TFourPointTransformationCanvasElements() override = default;

    void addToStack(TCanvasElementStack &stack) override
    {
        // The stack is sorted once, after the last element has been added.
        forEach([&](TCanvasElement &element) { stack.addElement(element, false); });
        stack.sortElements();
    }
    void removeFromStack(TCanvasElementStack &stack) override
    {
        forEach([&](TCanvasElement &element) { stack.removeElement(element.id()); });
    }
    void setHandlesVisibility(bool visible) override
    {
        for (THandle &handle : FHandles)
            handle.overlay->setVisible(visible);
    }
    void setEdgeLinesVisibility(bool visible) override
    {
        for (auto &edge : FEdges)
            edge->setVisible(visible);
    }
    void setInteractionElementVisibility(bool visible) override { FInteractionElement.setVisible(visible); }
    void setEnabled(bool enabled) override
    {
        // Reaches the interaction element, the handles and the edges alike, whereas visibility is
        // set separately for these three groups.
        forEach([&](TCanvasElement &element) { element.setEnabled(enabled); });
    }
    void applyPositions(const TFourPointTransformation &transformation) override
    {
        // Positions are read as stored, so the transformation's extra handles have to be brought
        // up to date first. The handler does that in applyTransformationHandlesToOverlays.
        for (THandle &handle : FHandles)
            handle.overlay->setProjectPos(transformation.getPosition(handle.type));
        const TFloatPoint topLeft = transformation.getPosition(TFPT::hetTopLeft);
        const TFloatPoint topRight = transformation.getPosition(TFPT::hetTopRight);
        const TFloatPoint bottomRight = transformation.getPosition(TFPT::hetBottomRight);
        const TFloatPoint bottomLeft = transformation.getPosition(TFPT::hetBottomLeft);
        FEdges[0]->showDirectionLine(topLeft, topRight);
        FEdges[1]->showDirectionLine(topRight, bottomRight);
        FEdges[2]->showDirectionLine(bottomLeft, bottomRight);
        FEdges[3]->showDirectionLine(topLeft, bottomLeft);
    }

private:
    struct THandle {
        TFPT::THandleType type;
        std::unique_ptr<TTransformationHandleCanvasOverlay> overlay;
    };

    // Hidden and disabled until the handler shows them; they follow the active view.
    static void prepare(TCanvasElement &element)
    {
        element.setVisible(false);
        element.setEnabled(false);
        element.setCanvasViewBound(true);
    }

    // The element's cursor events become the handler's reactions for its handle type; a handle
    // shows its large picture while the cursor is over it.
    static void connect(TCanvasElement &element, TFPT::THandleType type, TTransformationHandleCanvasOverlay *overlay,
                        TFourPointTransformationHandler &handler)
    {
        // The lambdas copy this pointer, so they stay usable after connect returns for as long as
        // the handler exists.
        THandler *h = &handler;
        element.setCursorEnterEventHandler([h, type, overlay](TCanvasElement &, TPoint pos, ICanvasViewInformation *view) {
            if (overlay)
                overlay->setActiveShape();
            h->elementCursorEnter(type, toProject(pos, view));
        });
        // A leave event carries no position, so nothing is converted here.
        element.setCursorLeaveEventHandler([h, type, overlay](TCanvasElement &) {
            if (overlay)
                overlay->setInactiveShape();
            h->elementCursorLeave(type);
        });
        element.setCursorMoveEventHandler([h, type](TCanvasElement &, TPoint pos, ICanvasViewInformation *view) {
            h->elementCursorMove(type, toProject(pos, view));
        });
        element.setCursorDownEventHandler([h, type](TCanvasElement &, TPoint pos, ICanvasViewInformation *view,
                                                    TExtendedMouseButton button, TShiftState shift) {
            h->elementCursorDown(type, toProject(pos, view), button, shift);
        });
        element.setCursorUpEventHandler([h, type](TCanvasElement &, TPoint pos, ICanvasViewInformation *view,
                                                  TExtendedMouseButton button, TShiftState shift) {
            h->elementCursorUp(type, toProject(pos, view), button, shift);
        });
    }
    using THandler = TFourPointTransformationHandler;

    template <typename F>
    void forEach(F &&f)
    {
        f(FInteractionElement);
        for (THandle &handle : FHandles)
            f(*handle.overlay);
        for (auto &edge : FEdges)
            f(*edge);
    }

    TInteractionCanvasElement FInteractionElement;
    std::vector<THandle> FHandles;
    std::array<std::unique_ptr<TDirectionLineCanvasOverlay>, 4> FEdges;
};

} // namespace

std::unique_ptr<IFourPointTransformationElements> makeFourPointTransformationElements(
    TFourPointTransformationHandler &handler, TFourPointTransformation::THandleTypeSet handles)
{
    return std::make_unique<TFourPointTransformationCanvasElements>(handler, handles);
}

void registerFourPointTransformationElements()
{
    setFourPointTransformationElementsFactory(makeFourPointTransformationElements);
}

void unregisterFourPointTransformationElements()
{
    // An empty factory makes hasFourPointTransformationElementsFactory return false. Handlers that
    // already exist keep the elements they were given.
    setFourPointTransformationElementsFactory({});
}
