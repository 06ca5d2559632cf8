#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QString>

#include "canvas/CanvasCoordinates.h"
#include "canvas/CanvasElements.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBaseBitmap;
class TLine;
class TProject;

// Marks project pixels on a canvas bitmap in a colour that contrasts with what lies below; made
// for one render pass, so that a canvas pixel reached twice in the pass changes once.
class TInversePixelLineProcessor {
public:
    TInversePixelLineProcessor(TBaseBitmap &canvasBitmap, const ICanvasViewInformation &canvasViewInformation);

    void clearInvertedPixelRecording() { FInvertedPixelsSkipMap.clear(); }
    // Marks the project pixel (x, y): one canvas pixel, or the whole block showing it when zoomed
    // in (coloured from its top-left canvas pixel). Nothing outside the clip area or the view port.
    void invertPixel(int32_t x, int32_t y);
    // Marks every dot of a line with the line settings of a new line.
    void drawLine(TPoint firstDot, TPoint lastDot);

    // Each of red, green and blue moves 96 away from its half (c < 128: c + 96, else c - 96);
    // alpha becomes 255.
    static uint32_t contrastColor(uint32_t pixel);

    // Project pixels outside it are left alone; empty: no clipping.
    TRectangle clipArea = TRectangle::emptyRectangle();

private:
    bool skip(TPoint canvasPosition);

    TBaseBitmap &FCanvasBitmap;
    TCanvasCoordinateCalculator FCanvasCoordinateCalculator;
    std::unordered_set<uint64_t> FInvertedPixelsSkipMap;
};

// A dot marking a project pixel; the zero record is the hidden dot.
struct TSelectionCrossDot {
    TPoint position{0, 0};
    bool visible = false;

    bool equals(const TSelectionCrossDot &other) const
    {
        return visible == other.visible && position.x == other.position.x && position.y == other.position.y;
    }
};

// Two lists of lines drawn in contrast colour: fixed lines (the placed edges of a polygon being
// entered) and dynamic lines (the edge following the cursor). Visible from creation; the lines
// plan their own areas.
class TMultiLineShapeCanvasOverlay : public TCanvasElement {
public:
    TMultiLineShapeCanvasOverlay(const QString &id, int32_t zOrderPosition);
    ~TMultiLineShapeCanvasOverlay() override;

    // A line equal to the last of its list is dropped without a trace.
    void addFixedLine(std::unique_ptr<TLine> line);
    void addDynamicLine(std::unique_ptr<TLine> line);
    void clearFixedLines();
    void clearDynamicLines();

    int32_t fixedLineCount() const { return int32_t(FFixedLines.size()); }
    int32_t dynamicLineCount() const { return int32_t(FDynamicLines.size()); }

    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

private:
    void addLine(std::vector<std::unique_ptr<TLine>> &lines, std::unique_ptr<TLine> line);
    void clearLines(std::vector<std::unique_ptr<TLine>> &lines);

    std::vector<std::unique_ptr<TLine>> FFixedLines;
    std::vector<std::unique_ptr<TLine>> FDynamicLines;
};

// Up to two dots, each shown as the whole project row and column through it in contrast colour.
// Visible from creation, both dots hidden.
class TSelectionCrossCanvasOverlay : public TCanvasElement {
public:
    TSelectionCrossCanvasOverlay(const QString &id, int32_t zOrderPosition);

    // Numbers other than 1 and 2 are ignored.
    void showCrossDot(int32_t number, TPoint position);
    void hideCrossDot(int32_t number);
    void hideCrossDots();

    TSelectionCrossDot crossDot1() const { return FCrossDot1; }
    TSelectionCrossDot crossDot2() const { return FCrossDot2; }
    // A changed dot plans the row and column of its old and new position.
    void setCrossDot1(const TSelectionCrossDot &value) { setCrossDot(FCrossDot1, value); }
    void setCrossDot2(const TSelectionCrossDot &value) { setCrossDot(FCrossDot2, value); }

    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

protected:
    // Where the cross areas are planned; an owner drawing this overlay itself routes them.
    virtual void planUpdate(const TRectangle &area) { addPendingUpdateArea(area); }

private:
    void setCrossDot(TSelectionCrossDot &dot, const TSelectionCrossDot &value);

    TSelectionCrossDot FCrossDot1;
    TSelectionCrossDot FCrossDot2;
};

// One dot marking a single project pixel in contrast colour. Visible from creation, dot hidden.
class TSinglePixelCanvasOverlay : public TCanvasElement {
public:
    TSinglePixelCanvasOverlay(const QString &id, int32_t zOrderPosition);

    void showDot(TPoint position);
    void hideDot();

    TSelectionCrossDot dot() const { return FDot; }
    // A changed dot plans the row and column of its old and new position.
    void setDot(const TSelectionCrossDot &value);

    void render(const TRectangleList &projectAreas, TBaseBitmap &canvasBitmap,
                ICanvasViewInformation &canvasViewInformation) override;
    using TCanvasElement::render;

private:
    TSelectionCrossDot FDot;
};

// The project element ids of the three overlays.
inline const QString limeShapeElementId = QStringLiteral("CANVAS_ELEMENT_LIME_SHAPE");
inline const QString selectionCrossesElementId = QStringLiteral("CANVAS_ELEMENT_SELECTION_CROSSES");
inline const QString singlePixelPositionElementId = QStringLiteral("CANVAS_ELEMENT_SINGLE_PIXEL_POSITION");

// The project's overlays; null without a project or the element.
TMultiLineShapeCanvasOverlay *projectLimeShape(const TProject *project);
TSelectionCrossCanvasOverlay *projectSelectionCrosses(const TProject *project);
TSinglePixelCanvasOverlay *projectSinglePixel(const TProject *project);

// Every project made while registered gets the three overlays.
void registerPixelLineOverlays();
void unregisterPixelLineOverlays();
