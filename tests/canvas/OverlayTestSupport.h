#pragma once

// A canvas bitmap filled with one colour and a windowless view over it, for drawing overlays and
// reading back what they drew; plus a stack whose recorder shows the areas an element planned.

#include <cstdint>
#include <memory>
#include <vector>

#include "TestCanvasView.h"
#include "canvas/CanvasElements.h"
#include "core/Rectangle.h"
#include "core/RectangleList.h"
#include "image/BaseBitmap.h"

class OverlayCanvas {
public:
    // A project of projectWidth x projectHeight shown at `scale` canvas pixels per project pixel,
    // its view port starting at canvas (margin, margin) on a canvas with that margin all round.
    void setUp(int32_t projectWidth, int32_t projectHeight, int32_t scale, int32_t margin, uint32_t background)
    {
        const TRectangle viewPort{margin, margin, projectWidth * scale, projectHeight * scale};
        view.canvasArea = TRectangle{0, 0, viewPort.width + 2 * margin, viewPort.height + 2 * margin};
        view.visibleCanvasArea = view.viewPortCanvas = viewPort;
        view.visibleProjectArea = view.viewPortProject = TRectangle{0, 0, projectWidth, projectHeight};
        view.scale = float(scale);
        view.pixelSize = TPoint{1, 1};
        bitmap.resize(view.canvasArea.width, view.canvasArea.height, false);
        bitmap.fill(TPixel::fromDword(background));
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        bitmap.getPixel(x, y, &value);
        return value;
    }
    // Every canvas pixel that differs from the colour.
    std::vector<TPoint> pixelsOtherThan(uint32_t color) const
    {
        std::vector<TPoint> result;
        for (int32_t y = 0; y < bitmap.getHeight(); ++y)
            for (int32_t x = 0; x < bitmap.getWidth(); ++x)
                if (pixel(x, y) != color)
                    result.push_back(TPoint(x, y));
        return result;
    }
    void render(TCanvasElement &element, const std::vector<TRectangle> &areas)
    {
        TRectangleList list;
        list.setAutoJoin(false);
        for (const TRectangle &area : areas)
            list.add(area);
        element.render(list, bitmap, view);
    }

    TFakeCanvasView view;
    TBaseBitmap bitmap;
};

// The general (not view-specific) areas the stack recorded since the last call.
inline std::vector<TRectangle> takeRecordedAreas(TCanvasElementStack &stack)
{
    std::vector<TRectangle> result;
    if (const TRectangleList *areas = stack.updateAreaRecorder().get())
        for (int32_t i = 0; i < areas->count(); ++i)
            result.push_back(areas->get(i));
    stack.updateAreaRecorder().clear();
    return result;
}
