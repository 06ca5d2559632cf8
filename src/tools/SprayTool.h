#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/FreehandTools.h"

class TColorTable;

// Sprays along the cursor path while a button is held: the airbrush blends the drawing colour
// into the pixels around the path with Gaussian weights (nearest palette colour per blend), the
// dot spray stamps the brush at random points around it. Radius, pressure, type and the flat
// option are application presets. The stroke is one undo step, stored at the release.
class TSprayTool : public TPaintFreehandTool {
public:
    // The largest radius: the weight table has 257 entries per axis, and a dab row is at most
    // 2 x 255 pixels.
    static constexpr int32_t maxSprayRadius = 255;
    static constexpr TCursor sprayCursor = 8;

    explicit TSprayTool(IDrawingFramework *drawingFramework);
    ~TSprayTool() override;

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    void cursorLeave() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    // The radius the weight table holds, and its weight at a pixel distance (0 at the radius or
    // beyond along either axis).
    int32_t sprayRadius() const { return FSprayRadius; }
    float gaussWeight(int32_t dx, int32_t dy) const;
    TFloatPoint lastStrokePos() const { return FLastStrokePos; }

private:
    void updateGaussTable(int32_t radius);
    TRectangle getSprayArea(TPoint point);
    void sprayTo(TFloatPoint projectPos, bool isMove);
    TLinePointsArray createSprayLines(TFloatPoint startPos, TFloatPoint endPos);
    void sprayLine(TPoint startPos, TPoint endPos);
    void sprayAt(int32_t x, int32_t y);
    void sprayAirbrush(int32_t x, int32_t y, bool background);
    void sprayDots(int32_t x, int32_t y);
    bool transparentPixelsLocked() const;
    bool imagePixelsLocked() const;

    TFloatPoint FLastStrokePos = TFloatPoint::asEmpty();
    int32_t FSprayRadius = 0;
    // Inside the object: the tool manager makes it once, and no stroke allocates it.
    std::array<std::array<float, maxSprayRadius + 2>, maxSprayRadius + 2> FGaussArray{};
    std::unique_ptr<TColorTable> FAirbrushColorTable;
};
