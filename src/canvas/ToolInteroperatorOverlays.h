#pragma once

#include <cstdint>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/GlobalDefinitions.h"

// The bridge from cursor events on a view to the tool receiving input: it covers the whole
// visible canvas, draws nothing and hands move, press and release to the tool in project
// coordinates. Visible and interactive from creation.
class TToolInteroperatorCanvasOverlay : public TCanvasElement {
public:
    TToolInteroperatorCanvasOverlay(const QString &id, int32_t zOrderPosition);

    TRectangle getCanvasArea(const ICanvasViewInformation *canvasViewInformation) const override;
    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::getCanvasArea;
    using TCanvasElement::render;
};

// The colours the active visual style gives for windows and for the dark and light 3-D edges.
// The UI sets them from its style; the model keeps plain values.
struct TCanvasStyleColors {
    TPixel window = TPixel::fromDword(0xFFFFFFFF);
    TPixel darkShadow3D = TPixel::fromDword(0xFF696969);
    TPixel light3D = TPixel::fromDword(0xFFE3E3E3);
};
TCanvasStyleColors canvasStyleColors();
void setCanvasStyleColors(const TCanvasStyleColors &colors);

// Paints the visible canvas outside the project's view port in the window colour and a sunken
// one-pixel frame around the view port. Visible from creation, not interactive.
class TPixelViewportLimitCanvasOverlay : public TCanvasElement {
public:
    TPixelViewportLimitCanvasOverlay(const QString &id, int32_t zOrderPosition);

    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

private:
    void renderArea(const TRectangle &projectArea, TBaseBitmap &canvasBitmap,
                    ICanvasViewInformation &canvasViewInformation);
};

// Every project's "CANVAS_ELEMENT_PIXEL_AREA_LIMIT", "CANVAS_ELEMENT_TOOL_INTEROPERATOR" and
// "CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR" are made by these classes while registered.
void registerToolInteroperatorOverlays();
void unregisterToolInteroperatorOverlays();
