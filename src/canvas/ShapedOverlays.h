#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBaseBitmap;
class TProject;

// A small 32-bit picture anchored at a project position and placed by an offset in canvas
// pixels, so that it keeps its screen size at every zoom. Visible from creation; covers nothing
// until it gets a position.
class TShapedCanvasOverlay : public TCanvasElement {
public:
    enum TRenderMode : uint8_t {
        rmPlain,        // blended over the canvas at full opacity
        rmXor,          // canvas colour xor shape colour where the shape has alpha
        rmXorMonochrome // the same, then black or white by brightness
    };

    TShapedCanvasOverlay(const QString &id, int32_t zOrderPosition);
    ~TShapedCanvasOverlay() override;

    TBaseBitmap &shape() const { return *FShape; }
    TRenderMode renderMode() const { return FRenderMode; }
    void setRenderMode(TRenderMode value) { FRenderMode = value; }
    TFloatPoint projectPos() const { return FProjectPos; }
    // Both setters plan the old and the new area, also for an unchanged value.
    void setProjectPos(TFloatPoint value);
    TPoint offset() const { return FOffset; }
    void setOffset(TPoint value);

    TRectangle getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const override;
    TRectangle getProjectArea(const ICanvasViewInformation *canvasViewInformation) const override;
    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::getCanvasArea;
    using TCanvasElement::getProjectArea;
    using TCanvasElement::render;

private:
    std::unique_ptr<TBaseBitmap> FShape;
    TRenderMode FRenderMode = rmPlain;
    TFloatPoint FProjectPos = TFloatPoint::asEmpty();
    TPoint FOffset{0, 0};
};

// A handle of an on-canvas transformation: a size square, a rotation disc or the object-centre
// cross-hair, shown twice as large while the cursor is over it. Interactive.
class TTransformationHandleCanvasOverlay : public TShapedCanvasOverlay {
public:
    enum TShapeType : uint8_t { htSize, htRotation, htObjectCenter };

    TTransformationHandleCanvasOverlay(const QString &id, int32_t zOrderPosition, TShapeType shapeType);
    ~TTransformationHandleCanvasOverlay() override;

    // Shows the large / normal picture centred on the anchor.
    void setActiveShape();
    void setInactiveShape();

    const TBaseBitmap &inactiveShape() const { return *FInactiveShape; }
    const TBaseBitmap &activeShape() const { return *FActiveShape; }

    // The normal picture of a shape type (11 x 11, or 15 x 15 for the object centre).
    static std::unique_ptr<TBaseBitmap> createInactiveShape(TShapeType shapeType);

private:
    void showShape(const TBaseBitmap &picture);

    std::unique_ptr<TBaseBitmap> FInactiveShape;
    std::unique_ptr<TBaseBitmap> FActiveShape;
};

// A stippled black-and-white line between two project positions. Stays visible; whether it is
// drawn is decided by showDirectionLine / hideDirectionLine alone.
class TDirectionLineCanvasOverlay : public TCanvasElement {
public:
    TDirectionLineCanvasOverlay(const QString &id, int32_t zOrderPosition);

    void showDirectionLine(TFloatPoint position1, TFloatPoint position2);
    void hideDirectionLine();

    bool active() const { return FActive; }
    TFloatPoint projectPos1() const { return FProjectPos1; }
    TFloatPoint projectPos2() const { return FProjectPos2; }

    TRectangle getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const override;
    TRectangle getProjectArea(const ICanvasViewInformation *canvasViewInformation) const override;
    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::getCanvasArea;
    using TCanvasElement::getProjectArea;
    using TCanvasElement::render;

private:
    TFloatPoint FProjectPos1 = TFloatPoint::asEmpty();
    TFloatPoint FProjectPos2 = TFloatPoint::asEmpty();
    bool FActive = false;
};

// The project element id of the direction line.
inline const QString directionLineElementId = QStringLiteral("CANVAS_ELEMENT_DIRECTION_LINE");

// The project's direction line; null without a project or the element.
TDirectionLineCanvasOverlay *projectDirectionLine(const TProject *project);

// Every project made while registered gets its direction line.
void registerShapedOverlays();
void unregisterShapedOverlays();
