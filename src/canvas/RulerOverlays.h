#pragma once

#include <cstdint>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"

class TProject;

enum TRulerType : uint8_t {
    rtColor,     // a solid line in colour 1
    rtMultiColor // a dashed line: 4 pixels of colour 1, then 4 of colour 2
};

// A horizontal and a vertical one-pixel line through a project position, across the visible part
// of the view it is bound to. Visible and view-bound from creation; hidden (no centre) until the
// first showCrossLine.
class TRulerCrossLineCanvasOverlay : public TCanvasElement {
public:
    // The project (may be null) bounds the update areas; it is borrowed.
    TRulerCrossLineCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project, TRulerType rulerType);

    void showCrossLine(TFloatPoint crossCenter);
    void hide();

    TFloatPoint crossCenter() const { return FCrossCenter; }
    TRulerType rulerType() const { return FRulerType; }
    TPixel color1() const { return FColor1; }
    TPixel color2() const { return FColor2; }
    bool showHorizontalLine() const { return FShowHorizontalLine; }
    void setShowHorizontalLine(bool value);
    bool showVerticalLine() const { return FShowVerticalLine; }
    void setShowVerticalLine(bool value);

    void render(const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

protected:
    TProject *project() const { return FProject; }
    void setColors(TPixel color1, TPixel color2)
    {
        FColor1 = color1;
        FColor2 = color2;
    }

private:
    // The project column / row the line covers; empty while there is no centre.
    TRectangle verticalLineArea() const;
    TRectangle horizontalLineArea() const;
    void drawLine(TFloatPoint from, TFloatPoint to, const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                  ICanvasViewInformation &canvasViewInformation) const;

    TFloatPoint FCrossCenter = TFloatPoint::asEmpty();
    TProject *FProject;
    TRulerType FRulerType;
    TPixel FColor1 = TPixel::fromDword(0xFFFFFFFF);
    TPixel FColor2 = TPixel::fromDword(0xFF000000);
    bool FShowHorizontalLine = true;
    bool FShowVerticalLine = true;
};

// The axes of the project's symmetry, in semi-transparent blue, while symmetry is on and the
// preference showSymmetryAxis asks for them; follows the settings before every render.
class TSymmetryAxisCanvasOverlay : public TRulerCrossLineCanvasOverlay {
public:
    TSymmetryAxisCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);
    void prepareRendering() override;
};

// The candidate centre the symmetry centre tool shows, dashed blue and cyan.
class TSymmetryAxisDefinitionCanvasOverlay : public TRulerCrossLineCanvasOverlay {
public:
    TSymmetryAxisDefinitionCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);
};

// The project element ids of the two symmetry overlays.
inline const QString symmetryAxisElementId = QStringLiteral("CANVAS_ELEMENT_SYMMETRY_AXIS");
inline const QString symmetryPositionSelectionElementId = QStringLiteral("CANVAS_ELEMENT_SYMMETRY_POSITION_SELECTION");

// Every project made while registered gets the two symmetry overlays.
void registerRulerOverlays();
void unregisterRulerOverlays();
