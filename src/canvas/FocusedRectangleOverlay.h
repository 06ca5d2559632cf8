#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/Rectangle.h"

class TProject;
class TSelectionCrossCanvasOverlay;

// Shows a project rectangle in focus (the area a crop would keep): the project outside it is
// shaded half-way toward gray, and the rows and columns through its top-left and bottom-right
// pixels are marked in contrast colour. Visible exactly while it has a focused area.
class TFocusedRectangleCanvasOverlay : public TCanvasElement {
public:
    // The project (borrowed, may be null) bounds the shading.
    TFocusedRectangleCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);
    ~TFocusedRectangleCanvasOverlay() override;

    // An empty area hides the focus; a change while shown, and hiding, repaint the whole project.
    void setFocusedArea(const TRectangle &area);
    TRectangle focusedArea() const { return FFocusedArea; }
    // The corner crosses, drawn by this element (not on any stack).
    TSelectionCrossCanvasOverlay &selectionCrossOverlay() const;

    void setVisible(bool value) override;
    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

private:
    class TCornerCrosses;

    TRectangle FFocusedArea = TRectangle::emptyRectangle();
    TProject *FProject;
    std::unique_ptr<TCornerCrosses> FSelectionCrossOverlay;
};

// The project element id of the focused rectangle.
inline const QString focusedRectangleElementId = QStringLiteral("CANVAS_ELEMENT_FOCUSED_RECTANGLE");

// The project's focused rectangle; null without a project or the element.
TFocusedRectangleCanvasOverlay *projectFocusedRectangle(const TProject *project);

// Every project made while registered gets its focused rectangle.
void registerFocusedRectangleOverlay();
void unregisterFocusedRectangleOverlay();
