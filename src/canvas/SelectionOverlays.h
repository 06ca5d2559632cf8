#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "canvas/CanvasElements.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"

class QTimer;
class TBooleanMap;
class TProject;

// 8 rows of 8 pixels of diagonal stripes.
using TSelectionPattern = std::array<std::array<TPixel, 8>, 8>;

// The moving stripes of selection outlines: a timer steps a phase shared by every outline every
// 100 ms, and getPattern hands out the stripes at the current phase in one of four colour schemes.
// Class-level state only.
class TSelectionPatternGenerator {
public:
    enum TRenderMode : uint8_t { rmNormal, rmEmphasizeBlue, rmEmphasizeGreen, rmWarning };

    TSelectionPatternGenerator() = delete;

    // Phase 0 and a running 100 ms timer (it ticks only under a running event loop).
    static void startAnimation();
    static void stopAnimation();
    static bool isAnimationRunning();
    // The running timer; null while stopped.
    static const QTimer *animationTimer();
    // The timer's step: the phase runs 0, 7, 6, ..., 1, 0, so the stripes move by one pixel.
    static void advancePhase();
    static int32_t phase();

    static TSelectionPattern getPattern(TRenderMode renderMode);
    // The pattern pixel for a canvas position: the stripes are anchored to the canvas, so that
    // neighbouring areas and repaints join seamlessly.
    static TPixel patternPixel(const TSelectionPattern &pattern, int32_t x, int32_t y)
    {
        return pattern[size_t(x & 7)][size_t(y & 7)];
    }

    static constexpr int32_t animationInterval = 100;
};

void initializeSelectionPatternGenerator();
void finalizeSelectionPatternGenerator();

// Paints the boundary pixels of the project's pixel selection (or of its floating selection)
// with the moving stripes, on the view it is bound to. Visible and view-bound from creation; it
// plans no areas of its own: it is drawn wherever the stack renders and by the view's outline
// timer.
class TPixelSelectionCanvasOverlay : public TCanvasElement {
public:
    TPixelSelectionCanvasOverlay(const QString &id, int32_t zOrderPosition, TProject *project);

    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

    // The colour scheme the project's state asks for (floating selection, stencil).
    TSelectionPatternGenerator::TRenderMode getRenderMode() const;

private:
    bool isOutlineShown() const;
    void renderArea(TRectangle area, const TSelectionPattern &pattern, TBaseBitmap &canvasBitmap,
                    const ICanvasViewInformation &canvasViewInformation) const;

    TProject *FProject; // the owner, borrowed
};

inline const QString selectionShapeElementId = QStringLiteral("CANVAS_ELEMENT_SELECTION_SHAPE");

// Every project made while registered gets its selection outline.
void registerSelectionOverlays();
void unregisterSelectionOverlays();
