#pragma once

#include <cstdint>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TCanvasTool;

// Turns a stroke (press and current position) into the pixel rectangle a rectangle-like tool
// works on, applying square, aspect-ratio, centred and line-lock constraints and, when the
// project asks for it, the snap grid. Owners call reset before first use.
class TBoundingRectangleDefinition {
public:
    enum TLockType : uint8_t { ltNone, ltIsometric, ltEvenStep };

    // canvasTool (borrowed, may be null): its active project is asked about the snap grid.
    explicit TBoundingRectangleDefinition(TCanvasTool *canvasTool);
    TBoundingRectangleDefinition(const TBoundingRectangleDefinition &) = delete;
    TBoundingRectangleDefinition &operator=(const TBoundingRectangleDefinition &) = delete;

    void reset();
    void setDotSizes(int32_t width, int32_t height);
    void setOffset(TPoint offset) { FOffset = offset; }

    // An empty start resets the definition; an empty end counts as the start.
    void updateBoundingRectangle(TFloatPoint newStrokeStartPosition, TFloatPoint newStrokeEndPosition);
    void updateBoundingRectangle(TPoint strokeStartPosition, TPoint strokePosition);

    // The diagonally opposite corner for one of the rectangle's corners; any other position as is.
    TPoint getOpposite(TPoint position) const;
    // The stroke start; in centred mode the corner opposite to the stroke end.
    TFloatPoint diagonalStartPosition() const;
    // The rectangle's centre, or the stroke end while the rectangle is empty.
    TFloatPoint getCenterPosition() const;
    TFloatPoint centerPosition() const { return getCenterPosition(); }
    // The right one of the two stroke positions' x with their mean y.
    TFloatPoint getRightEdgeCenter() const;
    bool isEmpty() const { return FStrokeStartPosition.isEmpty(); }

    const TRectangle &topLeftAlignedRectangle() const { return FTopLeftAlignedRectangle; }
    TFloatPoint strokeStartPosition() const { return FStrokeStartPosition; }
    TFloatPoint strokeEndPosition() const { return FStrokeEndPosition; }
    TFloatPoint effectiveStartPosition() const { return FEffectiveStartPosition; }
    TFloatPoint effectiveEndPosition() const { return FEffectiveEndPosition; }
    bool squareMode() const { return FSquareMode; }
    void setSquareMode(bool value) { FSquareMode = value; }
    bool centeredMode() const { return FCenteredMode; }
    void setCenteredMode(bool value) { FCenteredMode = value; }
    TLockType lockType() const { return FLockType; }
    void setLockType(TLockType value) { FLockType = value; }
    // Width : height to keep; (0, 0) for none.
    TPoint aspectRatio() const { return FAspectRatio; }
    void setAspectRatio(TPoint value) { FAspectRatio = value; }
    bool autoEnlargeSnapGrid() const { return FAutoEnlargeSnapGrid; }
    void setAutoEnlargeSnapGrid(bool value) { FAutoEnlargeSnapGrid = value; }
    int32_t dotWidth() const { return FDotWidth; }
    int32_t dotHeight() const { return FDotHeight; }
    TPoint offset() const { return FOffset; }

private:
    TCanvasTool *FCanvasTool;
    TRectangle FTopLeftAlignedRectangle;
    int32_t FDotWidth = 0;
    int32_t FDotHeight = 0;
    bool FSquareMode = false;
    bool FCenteredMode = false;
    TLockType FLockType = ltNone;
    TFloatPoint FStrokeStartPosition;
    TFloatPoint FStrokeEndPosition;
    TFloatPoint FEffectiveStartPosition;
    TFloatPoint FEffectiveEndPosition;
    TPoint FAspectRatio;
    TPoint FOffset;
    bool FAutoEnlargeSnapGrid = false;
};
