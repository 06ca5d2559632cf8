#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/Rectangle.h"

class ICanvasViewInformation;
class TBaseBitmap;
class TGridEntry;
class TGridSettings;
class TPatternDrawProcessor;
class TProject;
class TRectangleList;

// Draws everything grid-like of a view into its canvas bitmap: the drawing grids, the
// pattern-repeat grid, the snap grid (when shown) and the stereo ruler. Lines are one canvas
// pixel wide and opaque, written straight into the bitmap's pixels.
class TGridRenderer {
public:
    // The project's grids and drawing modes; the project is borrowed.
    explicit TGridRenderer(TProject *project);
    // Grids of their own, without snap grid and stereo ruler; borrowed.
    explicit TGridRenderer(TGridSettings *gridSettings);

    // areaInScreen: the canvas rectangle to draw into; areaInProject: the project rectangle it
    // shows. checkDisplayLimit applies the entries' zoom limits.
    void render(TBaseBitmap &destBitmap, const TRectangle &areaInScreen, const TRectangle &areaInProject,
                const ICanvasViewInformation &canvasViewInformation, bool checkDisplayLimit);

    // Used for the pattern-repeat grid instead of the project's when set; borrowed.
    TPatternDrawProcessor *patternDrawProcessor = nullptr;

private:
    // What a box grid or a single rule draws.
    struct TBoxLines {
        uint32_t color = 0; // colour word, red in the low byte
        bool singleVerticalRule = false;
        bool horizontalRule = false;
        bool verticalRule = false;
        int32_t singleVerticalRulePos = 0;
        int32_t boxWidth = 0;
        int32_t boxHeight = 0;
        int32_t offsetX = 0;
        int32_t offsetY = 0;
        static TBoxLines fromEntry(const TGridEntry &entry);
    };
    struct TRenderState;

    void drawBoxGrid(TRenderState &state, const TBoxLines &lines);
    void drawPatternGrid(TRenderState &state, const TGridEntry &entry);
    void drawPatternRepeatGrid(TRenderState &state, const TGridSettings &settings);

    TProject *FProject = nullptr;
    TGridSettings *FGridSettings = nullptr;
    // One run of the current line colour, reused between lines.
    std::vector<uint32_t> FLineBuffer;
};

// The project's grid element: draws the grids over the work and preview windows (each as its
// preference asks) for the areas being redrawn. Visible from creation.
class TGridCanvasOverlay : public TCanvasElement {
public:
    // The project is borrowed.
    TGridCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);

    bool supportsCanvas(const QString &canvasId) const override;
    void render(const TRectangleList &areas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

private:
    TProject *FProject;
};

inline const QString gridDisplayElementId = QStringLiteral("CANVAS_ELEMENT_GRID_DISPLAY");

// Every project made while registered gets the grid element.
void registerGridOverlay();
void unregisterGridOverlay();
