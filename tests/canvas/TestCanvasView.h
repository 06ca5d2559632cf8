/*
 * Hands back geometry exactly as stored, with no conversion between the rectangles, while
 * captureCursor and releaseCursorCapture feed the state that isCursorCaptured compares with
 * buttonDown, a field that only a test changes.
 */
#pragma once

// A view without a window for canvas tests: every value it reports is a field the test sets, and
// it counts the capture calls it receives.

#include <utility>

#include <QString>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "painting/DrawingFramework.h"

class TFakeCanvasView : public ICanvasViewInformation {
public:
    explicit TFakeCanvasView(QString id = QStringLiteral("workWindow")) : canvasId(std::move(id)) {}

    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return canvasArea; }
    TRectangle getVisibleCanvasArea() const override { return visibleCanvasArea; }
    TRectangle getVisibleProjectArea() const override { return visibleProjectArea; }
    TRectangle getViewPortCanvas() const override { return viewPortCanvas; }
    TRectangle getViewPortProject() const override { return viewPortProject; }
    float getScale() const override { return scale; }
    TPoint getPixelSize() const override { return pixelSize; }
    QString getCanvasId() const override { return canvasId; }
    bool isCursorCaptured(bool requireMouseDown) const override
    {
        // The argument has to equal buttonDown: while the cursor is captured with a button held,
        // asking with false returns false.
        return captured && requireMouseDown == buttonDown;
    }
    void captureCursor() override
    {
        captured = true;
        ++captureCount;
    }
    void releaseCursorCapture() override
    {
        captured = false;
        ++releaseCount;
    }

    QString canvasId;
    // The defaults agree with each other at scale 1: a 200 x 100 project area appears at canvas
    // (50, 50), leaving a border of 50 on all sides of the 300 x 200 canvas. A test that changes
    // scale must update the rectangles as well.
    TRectangle canvasArea{0, 0, 300, 200};
    TRectangle visibleCanvasArea{50, 50, 200, 100};
    TRectangle visibleProjectArea{0, 0, 200, 100};
    TRectangle viewPortCanvas{50, 50, 200, 100};
    TRectangle viewPortProject{0, 0, 200, 100};
    float scale = 1.0f;
    TPoint pixelSize{1, 1};
    bool captured = false;
    bool buttonDown = false; // a mouse button is held while captured
    int captureCount = 0;
    int releaseCount = 0;
};
