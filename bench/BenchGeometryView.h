#pragma once

#include "canvas/DrawingAreaGeometry.h"
#include "painting/DrawingFramework.h"

// A canvas view as the renderer and the tools see it: the rectangles of a drawing-area geometry,
// without a window (the cursor is never captured).
class TBenchGeometryView : public ICanvasViewInformation {
public:
    explicit TBenchGeometryView(const TDrawingAreaGeometry &geometry) : FGeometry(geometry) {}
    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return FGeometry.getCanvasArea(); }
    TRectangle getVisibleCanvasArea() const override { return FGeometry.getVisibleCanvasArea(); }
    TRectangle getVisibleProjectArea() const override { return FGeometry.getVisibleProjectArea(); }
    TRectangle getViewPortCanvas() const override { return FGeometry.getViewPortCanvas(); }
    TRectangle getViewPortProject() const override { return FGeometry.getViewPortProject(); }
    float getScale() const override { return FGeometry.getScale(); }
    TPoint getPixelSize() const override { return FGeometry.getPixelSize(); }
    QString getCanvasId() const override { return FGeometry.getCanvasId(); }
    bool isCursorCaptured(bool) const override { return false; }
    void captureCursor() override {}
    void releaseCursorCapture() override {}

private:
    const TDrawingAreaGeometry &FGeometry;
};
