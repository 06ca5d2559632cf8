#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/Set.h"

class TPolygon2d;

// The quad of a free transformation: four corners in project pixel coordinates (a corner is the
// position of its corner pixel), the edge centres derived from them and a reference point that
// rotation and centred scaling turn about. Knows nothing of pixels, views or undo.
class TFourPointTransformation {
public:
    // Clockwise from the top-left corner.
    enum THandleType : uint8_t {
        hetNone,
        hetTopLeft,
        hetTopCenter,
        hetTopRight,
        hetRightCenter,
        hetBottomRight,
        hetBottomCenter,
        hetBottomLeft,
        hetLeftCenter,
        hetReferencePoint
    };
    // Its own order, not THandleType's (right and left centre differ): never convert by value.
    enum TReferencePointDock : uint8_t {
        rpdNone,
        rpdTopLeft,
        rpdTopCenter,
        rpdTopRight,
        rpdLeftCenter,
        rpdCenter,
        rpdRightCenter,
        rpdBottomLeft,
        rpdBottomCenter,
        rpdBottomRight
    };
    using THandleTypeSet = TSet<THandleType, 10>;

    TFourPointTransformation() = default;

    // --- construction and state ---------------------------------------------------------------

    // An axis-aligned quad of targetSize at topLeft, reference point docked at the centre.
    void initialize(TFloatPoint topLeftPosition, TPoint sourceSize, TPoint targetSize);
    void setArea(const TRectangle &area);
    // Forgets every handle, the initial top-left and the source size; dock and relative flag stay.
    void reset();
    // Everything but the relative flag.
    void assign(const TFourPointTransformation &other);
    std::unique_ptr<TFourPointTransformation> clone() const;

    TPoint getSourceSize() const { return FSourceAreaSize; }
    void setSourceSize(TPoint size) { FSourceAreaSize = size; }
    void resizeSource(TPoint size) { FSourceAreaSize = size; }
    TFloatPoint getInitialTopLeftPosition() const { return FInitialTopLeftPosition; }

    // (0, 0) for a handle never set.
    TFloatPoint getPosition(THandleType handleType) const;
    // A corner also updates the edge centres and the docked reference point; the reference point
    // keeps its dock; an edge centre changes only itself.
    void setPosition(THandleType handleType, TFloatPoint targetBitmapPosition);
    // Stores the position and re-docks: a snap distance of 0 keeps the dock, a negative one undocks.
    void setReferencePoint(TFloatPoint targetBitmapPosition, double snapDistance);
    void setReferencePoint(TReferencePointDock dockPos);
    void updateExtraHandles();

    TReferencePointDock referencePointDock() const { return FReferencePointDock; }
    bool relativeReferencePoint() const { return FRelativeReferencePoint; }
    void setRelativeReferencePoint(bool value) { FRelativeReferencePoint = value; }

    // --- handle navigation (other handle types come back unchanged) ---------------------------

    static THandleType getCwCornerHandle(THandleType handle);
    static THandleType getCcwCornerHandle(THandleType handle);
    static THandleType getCwEdgeCenterHandle(THandleType handle);
    static THandleType getCcwEdgeCenterHandle(THandleType handle);
    static THandleType getOppositeHandle(THandleType handle);
    static bool isCornerHandle(THandleType handle);
    static bool isEdgeHandle(THandleType handle);

    TLine2 getCcwEdge(THandleType handle) const;
    TLine2 getCwEdge(THandleType handle) const;
    // A degenerate edge (both corners at one place) gets a short default direction.
    TLine2 getEdge(THandleType handle) const;
    TLine2 getDiagonalEdge(THandleType handle) const;

    // --- geometric queries --------------------------------------------------------------------

    TFloatPoint getEdgeCenterDiagonalsCrossPoint() const;
    TFloatPoint getNeighbourEdgesCenterOrthogonalsCrossPoint(THandleType corner) const;
    TLine2 getVerticalAxis() const;
    TLine2 getHorizontalAxis() const;
    TLine2 getPerpendicularFromVerticalAxis(TFloatPoint targetPos) const;
    TLine2 getPerpendicularFromHorizontalAxis(TFloatPoint targetPos) const;
    // The target projected onto the nearest of the lines through the centre at 0, 45, 90, 135 degrees.
    TFloatPoint getNearestPointOnLinesFromCenter(TFloatPoint targetPos) const;
    TFloatPoint getRightEdgeCenter() const { return getPosition(hetRightCenter); }
    TFloatPoint getScaledToCenterPoint(TFloatPoint position, double xScale, double yScale) const;
    double getMinX() const;
    double getMaxX() const;
    TFloatPoint getTargetAreaTopLeft() const;
    TFloatPoint getTargetAreaBottomRight() const;
    // From the floored top-left to the floored bottom-right, both inclusive.
    TRectangle getTargetArea() const;
    double getHorizontalEdgeDistance() const;
    double getVerticalEdgeDistance() const;
    double getMaxVerticalEdgeLength() const;
    double getMaxHorizontalEdgeLength() const;
    // Top-left, top-right, bottom-right, bottom-left.
    std::unique_ptr<TPolygon2d> getRectanglePolygon() const;
    bool isInArea(TFloatPoint position) const;
    // The first handle (corners and edge centres, clockwise from top-left) strictly closer than
    // snapDistance; hetNone when none.
    THandleType getNearestSizeHandle(TFloatPoint position, double snapDistance) const;
    double getBottomEdgeRotationAngle() const;
    double getRotationAngleToRightEdgeCenter(TFloatPoint rotationCenter) const;
    double getRotationAngleToRightEdgeCenter() const;
    bool isVerticallyFlipped() const;
    bool isHorizontallyFlipped() const;
    // The corners turn the other way round than in the initial quad.
    bool isFlipped() const;

    // --- comparisons --------------------------------------------------------------------------

    // All handles within 1e-6; source size, dock and initial top-left are ignored.
    bool equals(const TFourPointTransformation &other) const;
    bool isCornersDifferent(const TFourPointTransformation &other, bool ignoreFraction) const;
    bool isObjectCenterChangeOnly(const TFourPointTransformation &other) const;
    // Every floored corner moved by the same whole-pixel vector (zero included).
    bool isIntTranslationOnly(const TFourPointTransformation &other) const;
    bool isInitial() const;
    bool isRotationOnly() const;

    // --- modifications ------------------------------------------------------------------------

    void moveCornerPointFreely(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointScaling(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointProportionalScaling(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointOnNearesNeibourEdge(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointDiagonalInverted(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointEdgeSymmetric(THandleType handleType, TFloatPoint targetPosition);
    void moveCornerPointCenterScaled(THandleType handleType, TFloatPoint targetPosition, bool lockToMaxScale);
    void moveEdgeOnDiagonal(THandleType handleType, TFloatPoint targetPosition);
    void moveEdgesCenterPointScaled(THandleType handleType, TFloatPoint targetPosition);
    void moveEdgeCenterFreely(THandleType handleType, TFloatPoint targetPosition, bool mirrorOpposite);
    void moveEdgeCenterOnEdge(THandleType handleType, TFloatPoint targetPosition, bool mirrorOpposite);
    void moveCorners(TFloatPoint distance);
    void realign(TFloatPoint topLeft);
    // Degrees, counter-clockwise on the screen, about the reference point.
    void rotate(double degree);
    void flipHorizontal();
    void flipVertical();
    void snapCornersToMiddles();
    // A coordinate that moved by at most 0.5 since previousState keeps its previous value.
    void snapCornersToMiddles(const TFourPointTransformation &previousState);

private:
    // Reads the corners into a fixed order: top-left, top-right, bottom-right, bottom-left.
    std::array<TFloatPoint, 4> corners() const;
    void setCornerRaw(THandleType handleType, TFloatPoint position) { FHandles[handleType] = position; }

    TPoint FSourceAreaSize;
    // Indexed by THandleType; a handle never set reads as (0, 0).
    std::array<TFloatPoint, 10> FHandles{};
    TFloatPoint FInitialTopLeftPosition;
    TReferencePointDock FReferencePointDock = rpdCenter;
    bool FRelativeReferencePoint = false;
};
