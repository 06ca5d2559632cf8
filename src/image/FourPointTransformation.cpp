/*
 * Models a four-cornered quad through a table of handles: four corners, four edge centres and a
 * reference point that may be docked to one of the others or to the centre. The corners are the
 * primary data; updateExtraHandles derives the edge centres and a docked reference point from
 * them. The modification methods work out new corner positions with line geometry and store them
 * through setPosition, which refreshes the derived handles after each corner. Values taken from
 * derived handles therefore have to be read before the first corner moves if they are to describe
 * the old shape. The queries and comparisons read the same table and change nothing.
 */
#include "image/FourPointTransformation.h"

#include <algorithm>
#include <cmath>

#include "core/MathUtils.h"
#include "core/Polygon2d.h"

namespace {

using THandle = TFourPointTransformation::THandleType;

// Positions that differ by less than this are treated as equal, which keeps floating-point noise
// from a rotation or a line crossing from counting as a change.
constexpr double kPositionPrecision = 0.000001;

// A dragged corner this close to an axis through the reference point has no scale on that axis.
constexpr double kAxisDistanceTolerance = 1e-9;

// Neighbours of one handle, with clockwise meant for the upright quad. The steps go by handle name
// and not by position, so they stay the same when the quad is rotated or flipped.
struct TNavigation {
    // For an edge centre the two corner fields are the ends of its own edge: hetTopCenter has
    // hetTopRight here and hetTopLeft as ccwCorner. For a corner they are the next corners along
    // the outline.
    THandle cwCorner;
    THandle ccwCorner;
    // From a corner this is the centre of the edge that starts there (hetTopLeft gives
    // hetTopCenter). From an edge centre it is the centre of the next edge (hetTopCenter gives
    // hetRightCenter).
    THandle cwEdgeCenter;
    THandle ccwEdgeCenter;
    // A corner is paired with the corner diagonally across, an edge centre with the centre of the
    // facing edge.
    THandle opposite;
};

// Indexed by THandleType; hetNone and hetReferencePoint map to themselves.
constexpr TNavigation kNavigation[] = {
    {TFourPointTransformation::hetNone, TFourPointTransformation::hetNone, TFourPointTransformation::hetNone,
     TFourPointTransformation::hetNone, TFourPointTransformation::hetNone},
    {TFourPointTransformation::hetTopRight, TFourPointTransformation::hetBottomLeft,
     TFourPointTransformation::hetTopCenter, TFourPointTransformation::hetLeftCenter,
     TFourPointTransformation::hetBottomRight},
    {TFourPointTransformation::hetTopRight, TFourPointTransformation::hetTopLeft,
     TFourPointTransformation::hetRightCenter, TFourPointTransformation::hetLeftCenter,
     TFourPointTransformation::hetBottomCenter},
    {TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetTopLeft,
     TFourPointTransformation::hetRightCenter, TFourPointTransformation::hetTopCenter,
     TFourPointTransformation::hetBottomLeft},
    {TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetTopRight,
     TFourPointTransformation::hetBottomCenter, TFourPointTransformation::hetTopCenter,
     TFourPointTransformation::hetLeftCenter},
    {TFourPointTransformation::hetBottomLeft, TFourPointTransformation::hetTopRight,
     TFourPointTransformation::hetBottomCenter, TFourPointTransformation::hetRightCenter,
     TFourPointTransformation::hetTopLeft},
    {TFourPointTransformation::hetBottomLeft, TFourPointTransformation::hetBottomRight,
     TFourPointTransformation::hetLeftCenter, TFourPointTransformation::hetRightCenter,
     TFourPointTransformation::hetTopCenter},
    {TFourPointTransformation::hetTopLeft, TFourPointTransformation::hetBottomRight,
     TFourPointTransformation::hetLeftCenter, TFourPointTransformation::hetBottomCenter,
     TFourPointTransformation::hetTopRight},
    {TFourPointTransformation::hetTopLeft, TFourPointTransformation::hetBottomLeft,
     TFourPointTransformation::hetTopCenter, TFourPointTransformation::hetBottomCenter,
     TFourPointTransformation::hetRightCenter},
    {TFourPointTransformation::hetReferencePoint, TFourPointTransformation::hetReferencePoint,
     TFourPointTransformation::hetReferencePoint, TFourPointTransformation::hetReferencePoint,
     TFourPointTransformation::hetReferencePoint},
};

// Guards the indexing of FHandles and kNavigation. hetNone passes as well, so it reads and writes
// its own slot and navigates to itself.
bool isKnownHandle(THandle handle)
{
    return handle <= TFourPointTransformation::hetReferencePoint;
}

// Runs clockwise around the outline in the same order as corners(). moveCornerPointCenterScaled
// relies on one index meaning the same corner in both of its loops.
constexpr THandle kCornerOrder[] = {TFourPointTransformation::hetTopLeft, TFourPointTransformation::hetTopRight,
                                    TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetBottomLeft};

// This is the search order of getNearestSizeHandle, so it decides which handle wins when several
// are within reach.
constexpr THandle kSizeHandleOrder[] = {
    TFourPointTransformation::hetTopLeft,    TFourPointTransformation::hetTopCenter,
    TFourPointTransformation::hetTopRight,   TFourPointTransformation::hetRightCenter,
    TFourPointTransformation::hetBottomRight, TFourPointTransformation::hetBottomCenter,
    TFourPointTransformation::hetBottomLeft, TFourPointTransformation::hetLeftCenter};

// Scales the distance from origin. With origin 5 and position 10, scale 2 gives 15, scale 0 gives
// 5 and scale -1 gives 0, the mirrored side.
TFloatPoint scaledFrom(TFloatPoint origin, TFloatPoint position, double scale)
{
    return TFloatPoint{origin.Fx + (position.Fx - origin.Fx) * scale, origin.Fy + (position.Fy - origin.Fy) * scale};
}

// The last two points supply only the direction, so the result is a parallel to their connection
// that passes through position.
TLine2 lineThrough(TFloatPoint position, TFloatPoint directionFrom, TFloatPoint directionTo)
{
    return TLine2::from(position, TVector2::from(directionFrom, directionTo));
}

} // namespace

// --- construction and state -----------------------------------------------------------------------

void TFourPointTransformation::initialize(TFloatPoint topLeftPosition, TPoint sourceSize, TPoint targetSize)
{
    // The initial position and the source size are kept for isInitial and isRotationOnly. The
    // target size only places the corners, so a quad set up with a target size other than the
    // source size does not count as initial.
    FInitialTopLeftPosition = topLeftPosition;
    FSourceAreaSize = sourceSize;
    // The dock has to be set before updateExtraHandles runs, because that call places the
    // reference point according to it.
    FReferencePointDock = rpdCenter;
    // Corners lie on the first and last pixel, not behind the last one: a width of 100 starting at
    // 0 puts the right corners at 99.
    const double right = topLeftPosition.Fx + targetSize.x - 1;
    const double bottom = topLeftPosition.Fy + targetSize.y - 1;
    setCornerRaw(hetTopLeft, topLeftPosition);
    setCornerRaw(hetTopRight, TFloatPoint{right, topLeftPosition.Fy});
    setCornerRaw(hetBottomRight, TFloatPoint{right, bottom});
    setCornerRaw(hetBottomLeft, TFloatPoint{topLeftPosition.Fx, bottom});
    updateExtraHandles();
}

// Replaces the quad by an upright rectangle and docks the reference point to the centre again. The
// source size and the initial position stay, so isInitial goes on comparing with the values given
// to initialize.
void TFourPointTransformation::setArea(const TRectangle &area)
{
    FReferencePointDock = rpdCenter;
    const double left = area.left;
    const double top = area.top;
    const double right = left + area.width - 1;
    const double bottom = top + area.height - 1;
    setCornerRaw(hetTopLeft, TFloatPoint{left, top});
    setCornerRaw(hetTopRight, TFloatPoint{right, top});
    setCornerRaw(hetBottomRight, TFloatPoint{right, bottom});
    setCornerRaw(hetBottomLeft, TFloatPoint{left, bottom});
    updateExtraHandles();
}

void TFourPointTransformation::reset()
{
    FHandles.fill(TFloatPoint{});
    FInitialTopLeftPosition = TFloatPoint::asEmpty();
    FSourceAreaSize = TPoint(0, 0);
}

// FRelativeReferencePoint is not taken over here, so the receiving object keeps its own setting;
// clone copies it separately.
void TFourPointTransformation::assign(const TFourPointTransformation &other)
{
    FHandles = other.FHandles;
    FReferencePointDock = other.FReferencePointDock;
    FSourceAreaSize = other.FSourceAreaSize;
    FInitialTopLeftPosition = other.FInitialTopLeftPosition;
}

std::unique_ptr<TFourPointTransformation> TFourPointTransformation::clone() const
{
    auto result = std::make_unique<TFourPointTransformation>();
    result->assign(*this);
    result->FRelativeReferencePoint = FRelativeReferencePoint;
    return result;
}

TFloatPoint TFourPointTransformation::getPosition(THandleType handleType) const
{
    return isKnownHandle(handleType) ? FHandles[handleType] : TFloatPoint{};
}

// Storing a corner recomputes the edge centres and a docked reference point at once. An edge
// centre written here moves no corner and lasts only until the next updateExtraHandles. An unknown
// handle is ignored.
void TFourPointTransformation::setPosition(THandleType handleType, TFloatPoint targetBitmapPosition)
{
    if (!isKnownHandle(handleType))
        return;
    if (handleType == hetReferencePoint) {
        // A snap distance of 0 leaves the dock as it is, so a reference point that is docked
        // returns to its dock at the next updateExtraHandles.
        setReferencePoint(targetBitmapPosition, 0);
        return;
    }
    FHandles[handleType] = targetBitmapPosition;
    if (isCornerHandle(handleType))
        updateExtraHandles();
}

// Stores the position exactly as given and then picks the dock. Even when a dock is found the
// point is not moved onto it here; that happens the next time updateExtraHandles runs.
void TFourPointTransformation::setReferencePoint(TFloatPoint targetBitmapPosition, double snapDistance)
{
    FHandles[hetReferencePoint] = targetBitmapPosition;
    if (isNearZero(snapDistance, 1e-12))
        return;
    // The centre is tested before the size handles, so it wins when the quad is so small that both
    // are within the snap distance.
    if (getEdgeCenterDiagonalsCrossPoint().getDistance(targetBitmapPosition) < snapDistance) {
        FReferencePointDock = rpdCenter;
        return;
    }
    switch (getNearestSizeHandle(targetBitmapPosition, snapDistance)) {
    case hetTopLeft: FReferencePointDock = rpdTopLeft; break;
    case hetTopCenter: FReferencePointDock = rpdTopCenter; break;
    case hetTopRight: FReferencePointDock = rpdTopRight; break;
    case hetRightCenter: FReferencePointDock = rpdRightCenter; break;
    case hetBottomRight: FReferencePointDock = rpdBottomRight; break;
    case hetBottomCenter: FReferencePointDock = rpdBottomCenter; break;
    case hetBottomLeft: FReferencePointDock = rpdBottomLeft; break;
    case hetLeftCenter: FReferencePointDock = rpdLeftCenter; break;
    // With no handle in reach the point becomes free, and updateExtraHandles leaves it alone from
    // then on.
    default: FReferencePointDock = rpdNone; break;
    }
}

// Unlike the overload with a position, this one moves the reference point onto the dock
// immediately. rpdNone frees it at its current place.
void TFourPointTransformation::setReferencePoint(TReferencePointDock dockPos)
{
    FReferencePointDock = dockPos;
    updateExtraHandles();
}

// Has to run after each change of the corners. The edge centres come first because both the docks
// on edges and the centre dock read them.
void TFourPointTransformation::updateExtraHandles()
{
    FHandles[hetTopCenter] = FHandles[hetTopLeft].median(FHandles[hetTopRight]);
    FHandles[hetRightCenter] = FHandles[hetTopRight].median(FHandles[hetBottomRight]);
    FHandles[hetBottomCenter] = FHandles[hetBottomLeft].median(FHandles[hetBottomRight]);
    FHandles[hetLeftCenter] = FHandles[hetTopLeft].median(FHandles[hetBottomLeft]);
    TFloatPoint &reference = FHandles[hetReferencePoint];
    switch (FReferencePointDock) {
    case rpdNone: break;
    case rpdTopLeft: reference = FHandles[hetTopLeft]; break;
    case rpdTopCenter: reference = FHandles[hetTopCenter]; break;
    case rpdTopRight: reference = FHandles[hetTopRight]; break;
    case rpdLeftCenter: reference = FHandles[hetLeftCenter]; break;
    // The crossing point is computed from the four edge centres assigned above; evaluated earlier,
    // it would still describe the previous shape.
    case rpdCenter: reference = getEdgeCenterDiagonalsCrossPoint(); break;
    case rpdRightCenter: reference = FHandles[hetRightCenter]; break;
    case rpdBottomLeft: reference = FHandles[hetBottomLeft]; break;
    case rpdBottomCenter: reference = FHandles[hetBottomCenter]; break;
    case rpdBottomRight: reference = FHandles[hetBottomRight]; break;
    }
}

std::array<TFloatPoint, 4> TFourPointTransformation::corners() const
{
    return {FHandles[hetTopLeft], FHandles[hetTopRight], FHandles[hetBottomRight], FHandles[hetBottomLeft]};
}

// --- handle navigation ----------------------------------------------------------------------------

TFourPointTransformation::THandleType TFourPointTransformation::getCwCornerHandle(THandleType handle)
{
    return isKnownHandle(handle) ? kNavigation[handle].cwCorner : handle;
}

TFourPointTransformation::THandleType TFourPointTransformation::getCcwCornerHandle(THandleType handle)
{
    return isKnownHandle(handle) ? kNavigation[handle].ccwCorner : handle;
}

TFourPointTransformation::THandleType TFourPointTransformation::getCwEdgeCenterHandle(THandleType handle)
{
    return isKnownHandle(handle) ? kNavigation[handle].cwEdgeCenter : handle;
}

TFourPointTransformation::THandleType TFourPointTransformation::getCcwEdgeCenterHandle(THandleType handle)
{
    return isKnownHandle(handle) ? kNavigation[handle].ccwEdgeCenter : handle;
}

TFourPointTransformation::THandleType TFourPointTransformation::getOppositeHandle(THandleType handle)
{
    return isKnownHandle(handle) ? kNavigation[handle].opposite : handle;
}

bool TFourPointTransformation::isCornerHandle(THandleType handle)
{
    return handle == hetTopLeft || handle == hetTopRight || handle == hetBottomRight || handle == hetBottomLeft;
}

bool TFourPointTransformation::isEdgeHandle(THandleType handle)
{
    return handle == hetTopCenter || handle == hetRightCenter || handle == hetBottomCenter || handle == hetLeftCenter;
}

// Returns the edge that ends at the given corner, running clockwise. For an edge centre it is the
// side before that edge: hetTopCenter gives the line from bottom-left to top-left.
TLine2 TFourPointTransformation::getCcwEdge(THandleType handle) const
{
    const THandleType corner = isCornerHandle(handle) ? handle : getCcwCornerHandle(handle);
    return TLine2::from(getPosition(getCcwCornerHandle(corner)), getPosition(corner));
}

// Counterpart of getCcwEdge: the edge that starts at the given corner, or for an edge centre the
// side that follows its edge. hetTopCenter gives the line from top-right to bottom-right.
TLine2 TFourPointTransformation::getCwEdge(THandleType handle) const
{
    const THandleType corner = isCornerHandle(handle) ? handle : getCwCornerHandle(handle);
    return TLine2::from(getPosition(corner), getPosition(getCwCornerHandle(corner)));
}

// Returns the edge an edge centre lies on, or the one starting clockwise at a corner, so
// hetTopLeft and hetTopCenter both give the top edge.
TLine2 TFourPointTransformation::getEdge(THandleType handle) const
{
    const THandleType startHandle = isCornerHandle(handle) ? handle : getCcwCornerHandle(handle);
    const TFloatPoint start = getPosition(startHandle);
    const TFloatPoint end = getPosition(getCwCornerHandle(startHandle));
    if (!start.equals(end, kPositionPrecision))
        return TLine2::from(start, end);
    // A collapsed edge keeps the direction it has in an upright quad, so lines built on it stay defined.
    TVector2 direction{0, 0};
    // The signs follow the clockwise run of the outline: the top edge points right, the right edge
    // down, the bottom edge left and the left edge up. The length only has to differ from zero.
    switch (handle) {
    case hetTopLeft:
    case hetTopCenter: direction = TVector2{0.001, 0}; break;
    case hetTopRight:
    case hetRightCenter: direction = TVector2{0, 0.001}; break;
    case hetBottomRight:
    case hetBottomCenter: direction = TVector2{-0.001, 0}; break;
    case hetBottomLeft:
    case hetLeftCenter: direction = TVector2{0, -0.001}; break;
    default: break;
    }
    return TLine2::from(start, direction);
}

TLine2 TFourPointTransformation::getDiagonalEdge(THandleType handle) const
{
    return TLine2::from(getPosition(handle), getPosition(getOppositeHandle(handle)));
}

// --- geometric queries ----------------------------------------------------------------------------

TFloatPoint TFourPointTransformation::getEdgeCenterDiagonalsCrossPoint() const
{
    TFloatPoint crossPoint;
    TFloatPointMath::getCrossPoint(FHandles[hetTopCenter], FHandles[hetBottomCenter], FHandles[hetLeftCenter],
                                   FHandles[hetRightCenter], crossPoint);
    return crossPoint;
}

// Crosses the perpendiculars through the centres of the two edges that meet at the corner. That
// point is equally far from the corner and both its neighbours; in a rectangle it is the centre.
TFloatPoint TFourPointTransformation::getNeighbourEdgesCenterOrthogonalsCrossPoint(THandleType corner) const
{
    const TLine2 cwOrthogonal = getCwEdge(corner).getOrthogonalLine(getPosition(getCwEdgeCenterHandle(corner)));
    const TLine2 ccwOrthogonal = getCcwEdge(corner).getOrthogonalLine(getPosition(getCcwEdgeCenterHandle(corner)));
    return cwOrthogonal.getCrossPoint(ccwOrthogonal);
}

// The axis is upright in target coordinates and does not turn with the quad. The 100 only gives
// the line a direction.
TLine2 TFourPointTransformation::getVerticalAxis() const
{
    const TFloatPoint center = getEdgeCenterDiagonalsCrossPoint();
    return TLine2::from(center, center.add(0, 100));
}

TLine2 TFourPointTransformation::getHorizontalAxis() const
{
    const TFloatPoint center = getEdgeCenterDiagonalsCrossPoint();
    return TLine2::from(center, center.add(100, 0));
}

// The line starts on the vertical axis at the height of targetPos and ends there, so it is level
// and as long as the horizontal distance between the two.
TLine2 TFourPointTransformation::getPerpendicularFromVerticalAxis(TFloatPoint targetPos) const
{
    return TLine2::from(TFloatPoint{getEdgeCenterDiagonalsCrossPoint().Fx, targetPos.Fy}, targetPos);
}

TLine2 TFourPointTransformation::getPerpendicularFromHorizontalAxis(TFloatPoint targetPos) const
{
    return TLine2::from(TFloatPoint{targetPos.Fx, getEdgeCenterDiagonalsCrossPoint().Fy}, targetPos);
}

// Projects the position onto the nearest of four lines through the centre, at 0, 45, 90 and 135
// degrees. Four are enough for eight directions because a line runs both ways from the centre.
TFloatPoint TFourPointTransformation::getNearestPointOnLinesFromCenter(TFloatPoint targetPos) const
{
    const TFloatPoint center = getEdgeCenterDiagonalsCrossPoint();
    const TFloatPoint reference = center.add(100, 0);
    TLine2 nearest;
    double nearestDistance = 0;
    for (int i = 0; i < 4; ++i) {
        const TLine2 line = TLine2::from(center, TFloatPointMath::rotate(center, reference, 45.0 * i));
        const double distance = line.getDistance(targetPos);
        // The first line fills in the start values. On equal distances the earlier line is kept.
        if (i == 0 || distance < nearestDistance) {
            nearest = line;
            nearestDistance = distance;
        }
    }
    return nearest.getNearestPoint(targetPos);
}

// The fixed point is the reference point, which need not be the centre of the quad. With the
// reference at (10,10), position (14,12) and scales 2 and 0.5, the result is (18,11).
TFloatPoint TFourPointTransformation::getScaledToCenterPoint(TFloatPoint position, double xScale, double yScale) const
{
    const TFloatPoint reference = FHandles[hetReferencePoint];
    return TFloatPoint{reference.Fx + (position.Fx - reference.Fx) * xScale,
                       reference.Fy + (position.Fy - reference.Fy) * yScale};
}

double TFourPointTransformation::getMinX() const
{
    const auto c = corners();
    return std::min({c[0].Fx, c[1].Fx, c[2].Fx, c[3].Fx});
}

double TFourPointTransformation::getMaxX() const
{
    const auto c = corners();
    return std::max({c[0].Fx, c[1].Fx, c[2].Fx, c[3].Fx});
}

TFloatPoint TFourPointTransformation::getTargetAreaTopLeft() const
{
    const auto c = corners();
    return TFloatPoint{std::min({c[0].Fx, c[1].Fx, c[2].Fx, c[3].Fx}), std::min({c[0].Fy, c[1].Fy, c[2].Fy, c[3].Fy})};
}

TFloatPoint TFourPointTransformation::getTargetAreaBottomRight() const
{
    const auto c = corners();
    return TFloatPoint{std::max({c[0].Fx, c[1].Fx, c[2].Fx, c[3].Fx}), std::max({c[0].Fy, c[1].Fy, c[2].Fy, c[3].Fy})};
}

TRectangle TFourPointTransformation::getTargetArea() const
{
    return TRectangle::fromPoints(getTargetAreaTopLeft().intPoint(false), getTargetAreaBottomRight().intPoint(false));
}

// Measures between the centres of the left and right edges, which differs from the length of the
// top or bottom edge as soon as the quad is no parallelogram.
double TFourPointTransformation::getHorizontalEdgeDistance() const
{
    return FHandles[hetLeftCenter].getDistance(FHandles[hetRightCenter]);
}

double TFourPointTransformation::getVerticalEdgeDistance() const
{
    return FHandles[hetTopCenter].getDistance(FHandles[hetBottomCenter]);
}

double TFourPointTransformation::getMaxVerticalEdgeLength() const
{
    return std::max(getEdge(hetLeftCenter).getLength(), getEdge(hetRightCenter).getLength());
}

double TFourPointTransformation::getMaxHorizontalEdgeLength() const
{
    return std::max(getEdge(hetTopCenter).getLength(), getEdge(hetBottomCenter).getLength());
}

std::unique_ptr<TPolygon2d> TFourPointTransformation::getRectanglePolygon() const
{
    auto polygon = std::make_unique<TPolygon2d>();
    for (const TFloatPoint &corner : corners())
        polygon->addDot(corner, true);
    return polygon;
}

// Builds a new polygon for each call; a caller that tests many positions against an unchanged quad
// can fetch getRectanglePolygon once instead.
bool TFourPointTransformation::isInArea(TFloatPoint position) const
{
    return getRectanglePolygon()->isDotInPolygon(position);
}

// Returns the first handle in kSizeHandleOrder that is closer than snapDistance, which need not be
// the closest one. With a distance of 10, top-left 8 away and top-centre 2 away, it answers
// hetTopLeft. A distance of 0 finds nothing.
TFourPointTransformation::THandleType TFourPointTransformation::getNearestSizeHandle(TFloatPoint position,
                                                                                     double snapDistance) const
{
    for (THandleType handle : kSizeHandleOrder)
        if (FHandles[handle].getDistance(position) < snapDistance)
            return handle;
    return hetNone;
}

double TFourPointTransformation::getBottomEdgeRotationAngle() const
{
    return TFloatPointMath::getAngle(FHandles[hetBottomLeft], FHandles[hetBottomRight]);
}

double TFourPointTransformation::getRotationAngleToRightEdgeCenter(TFloatPoint rotationCenter) const
{
    return TFloatPointMath::getAngle(rotationCenter, FHandles[hetRightCenter]);
}

double TFourPointTransformation::getRotationAngleToRightEdgeCenter() const
{
    return getRotationAngleToRightEdgeCenter(getEdgeCenterDiagonalsCrossPoint());
}

// Y grows downwards, and both sides have to be upside down. A rotation by 180 degrees meets this
// too, so use isFlipped to recognise mirroring.
bool TFourPointTransformation::isVerticallyFlipped() const
{
    return FHandles[hetTopLeft].Fy > FHandles[hetBottomLeft].Fy && FHandles[hetTopRight].Fy > FHandles[hetBottomRight].Fy;
}

bool TFourPointTransformation::isHorizontallyFlipped() const
{
    return FHandles[hetTopLeft].Fx > FHandles[hetTopRight].Fx && FHandles[hetBottomLeft].Fx > FHandles[hetBottomRight].Fx;
}

// Uses the sign of a cross product, which a rotation does not change but a single mirroring does.
// Upright with width w and height h it is -w*h, giving false; mirrored horizontally it is +w*h.
// Flipping both ways gives false again. The bottom-left corner is not consulted.
bool TFourPointTransformation::isFlipped() const
{
    const TVector2 a = TVector2::from(FHandles[hetTopLeft], FHandles[hetBottomRight]);
    const TVector2 b = TVector2::from(FHandles[hetTopLeft], FHandles[hetTopRight]);
    return a.Fx * b.Fy - b.Fx * a.Fy > 0;
}

// --- comparisons ----------------------------------------------------------------------------------

bool TFourPointTransformation::equals(const TFourPointTransformation &other) const
{
    for (THandleType handle : {hetTopLeft, hetTopRight, hetTopCenter, hetBottomLeft, hetBottomRight, hetBottomCenter,
                               hetLeftCenter, hetRightCenter, hetReferencePoint})
        if (!FHandles[handle].equals(other.FHandles[handle], kPositionPrecision))
            return false;
    return true;
}

// With ignoreFraction the whole-number positions are compared, so two nearly equal positions on
// either side of a whole-number boundary still count as different.
bool TFourPointTransformation::isCornersDifferent(const TFourPointTransformation &other, bool ignoreFraction) const
{
    for (THandleType corner : kCornerOrder) {
        const TFloatPoint own = FHandles[corner];
        const TFloatPoint theirs = other.FHandles[corner];
        if (ignoreFraction ? own.intPoint(false) != theirs.intPoint(false)
                           : !own.equals(theirs, kPositionPrecision))
            return true;
    }
    return false;
}

// Two identical transformations give false, because the reference point has to differ. The edge
// centres left out of the list follow from the corners.
bool TFourPointTransformation::isObjectCenterChangeOnly(const TFourPointTransformation &other) const
{
    for (THandleType handle : {hetTopLeft, hetTopRight, hetTopCenter, hetBottomLeft, hetBottomRight})
        if (!FHandles[handle].equals(other.FHandles[handle], kPositionPrecision))
            return false;
    return !FHandles[hetReferencePoint].equals(other.FHandles[hetReferencePoint], kPositionPrecision);
}

// Works on whole-number positions: all four corners must have the same offset. Identical quads
// give true with an offset of (0,0), and changes within the fractions go unnoticed.
bool TFourPointTransformation::isIntTranslationOnly(const TFourPointTransformation &other) const
{
    TPoint delta;
    bool first = true;
    for (THandleType corner : kCornerOrder) {
        const TPoint own = FHandles[corner].intPoint(false);
        const TPoint theirs = other.FHandles[corner].intPoint(false);
        const TPoint d(theirs.x - own.x, theirs.y - own.y);
        // The first corner sets the offset the others are held against; without the flag it would
        // be compared with a value no corner supplied.
        if (!first && d != delta)
            return false;
        delta = d;
        first = false;
    }
    return true;
}

bool TFourPointTransformation::isInitial() const
{
    const TFloatPoint tl = FInitialTopLeftPosition;
    const double right = tl.Fx + FSourceAreaSize.x - 1;
    const double bottom = tl.Fy + FSourceAreaSize.y - 1;
    return FHandles[hetTopLeft].equals(tl, kPositionPrecision) &&
           FHandles[hetTopRight].equals(TFloatPoint{right, tl.Fy}, kPositionPrecision) &&
           FHandles[hetBottomLeft].equals(TFloatPoint{tl.Fx, bottom}, kPositionPrecision) &&
           FHandles[hetBottomRight].equals(TFloatPoint{right, bottom}, kPositionPrecision);
}

// Turns the quad back by the angle from its centre to the right edge centre and checks whether the
// result has the source size again.
bool TFourPointTransformation::isRotationOnly() const
{
    const TFloatPoint center = getEdgeCenterDiagonalsCrossPoint();
    const double angle = getRotationAngleToRightEdgeCenter(center);
    auto turned = [&](THandleType corner) {
        return TFloatPointMath::rotate(center, FHandles[corner], -angle).truncate().intPoint(false);
    };
    // Both diagonals are checked because one leaves two corners untested: for a 100 x 50 source,
    // top-left to bottom-right may span 100 x 50 while the other two corners have been dragged
    // elsewhere.
    const TRectangle first = TRectangle::fromPoints(turned(hetTopLeft), turned(hetBottomRight));
    const TRectangle second = TRectangle::fromPoints(turned(hetTopRight), turned(hetBottomLeft));
    return first.width == FSourceAreaSize.x && first.height == FSourceAreaSize.y &&
           second.width == FSourceAreaSize.x && second.height == FSourceAreaSize.y;
}

// --- modifications --------------------------------------------------------------------------------

void TFourPointTransformation::moveCornerPointFreely(THandleType handleType, TFloatPoint targetPosition)
{
    setPosition(handleType, targetPosition);
}

// The opposite corner stays fixed and both neighbours slide along their lines to it. In the square
// from (0,0) to (10,10), dragging bottom-right to (20,15) moves top-right to (20,0) and
// bottom-left to (0,15).
void TFourPointTransformation::moveCornerPointScaling(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isCornerHandle(handleType))
        return;
    const THandleType opposite = getOppositeHandle(handleType);
    const THandleType k1 = getCcwCornerHandle(handleType);
    const THandleType k2 = getCwCornerHandle(handleType);
    const TFloatPoint oldPosition = getPosition(handleType);

    TLine2 lineA = TLine2::from(getPosition(opposite), getPosition(k1));
    TLine2 lineB = TLine2::from(getPosition(opposite), getPosition(k2));
    const TLine2 edge1 = getCcwEdge(handleType);
    // Parallel edges have no crossing point, so the moved edge just keeps its direction. Otherwise
    // it is drawn through the point where it meets the facing edge, and both continue to run
    // towards that same point.
    const TLine2 guide1 = edge1.isParallel(lineB)
                              ? lineThrough(targetPosition, oldPosition, getPosition(k1))
                              : TLine2::from(edge1.getCrossPoint(lineB), targetPosition);
    setPosition(k1, lineA.getCrossPoint(guide1));

    lineA = TLine2::from(getPosition(opposite), getPosition(k1));
    lineB = TLine2::from(getPosition(opposite), getPosition(k2));
    const TLine2 edge2 = getCwEdge(handleType);
    const TLine2 guide2 = edge2.isParallel(lineA)
                              ? lineThrough(targetPosition, oldPosition, getPosition(k2))
                              : TLine2::from(edge2.getCrossPoint(lineA), targetPosition);
    setPosition(k2, lineB.getCrossPoint(guide2));
    // The dragged corner is stored last because getCwEdge above still needs its old position to
    // give the course of the second edge.
    setPosition(handleType, targetPosition);
}

// The target is projected onto the diagonal, and the edges through that point stay parallel to the
// old ones, so the shape keeps its proportions. In the square from (0,0) to (10,10), dragging
// bottom-right to (20,10) gives (15,15), with the neighbours at (15,0) and (0,15).
void TFourPointTransformation::moveCornerPointProportionalScaling(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isCornerHandle(handleType))
        return;
    const THandleType opposite = getOppositeHandle(handleType);
    const THandleType k1 = getCcwCornerHandle(handleType);
    const THandleType k2 = getCwCornerHandle(handleType);
    // Copied before any corner is stored, since both neighbours are derived from the old edges of
    // this corner.
    const TFloatPoint h = getPosition(handleType);
    const TFloatPoint o = getPosition(opposite);
    const TFloatPoint onDiagonal = TLine2::from(o, h).getNearestPoint(targetPosition);
    setPosition(k1, TLine2::from(o, getPosition(k1)).getCrossPoint(lineThrough(onDiagonal, h, getPosition(k1))));
    setPosition(k2, TLine2::from(o, getPosition(k2)).getCrossPoint(lineThrough(onDiagonal, h, getPosition(k2))));
    setPosition(handleType, onDiagonal);
}

// Slides the corner along whichever adjoining edge is nearer to the target, so that edge keeps its
// line while the other one turns. On equal distances the clockwise edge is taken.
void TFourPointTransformation::moveCornerPointOnNearesNeibourEdge(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isCornerHandle(handleType))
        return;
    const TLine2 ccwEdge = getCcwEdge(handleType);
    const TLine2 cwEdge = getCwEdge(handleType);
    const TLine2 &edge = ccwEdge.getDistance(targetPosition) < cwEdge.getDistance(targetPosition) ? ccwEdge : cwEdge;
    setPosition(handleType, edge.getNearestPoint(targetPosition));
}

// The opposite corner moves by the same amount the other way: (3,2) here means (-3,-2) there. The
// sum of the corners stays the same, and so does the centre from getEdgeCenterDiagonalsCrossPoint.
void TFourPointTransformation::moveCornerPointDiagonalInverted(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isCornerHandle(handleType))
        return;
    const THandleType opposite = getOppositeHandle(handleType);
    const TFloatPoint delta = targetPosition.subtract(getPosition(handleType));
    setPosition(handleType, targetPosition);
    setPosition(opposite, getPosition(opposite).subtract(delta));
}

void TFourPointTransformation::moveCornerPointEdgeSymmetric(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isCornerHandle(handleType))
        return;
    THandleType edgeCenter, fixedCorner, followingCorner;
    // The edge nearer to the target is the one the corner slides along. The neighbour across the
    // other edge stays fixed, and the neighbour on the chosen edge is moved as well.
    if (getCcwEdge(handleType).getDistance(targetPosition) < getCwEdge(handleType).getDistance(targetPosition)) {
        edgeCenter = getCcwEdgeCenterHandle(handleType);
        fixedCorner = getCwCornerHandle(handleType);
        followingCorner = getCcwCornerHandle(handleType);
    } else {
        edgeCenter = getCwEdgeCenterHandle(handleType);
        fixedCorner = getCcwCornerHandle(handleType);
        followingCorner = getCwCornerHandle(handleType);
    }
    // Aims from the fixed corner through the target at the chosen edge's line. In the square from
    // (0,0) to (10,10), dragging top-right to (14,2) picks the top edge, and the line from (10,10)
    // meets it at (15,0).
    const TFloatPoint newPosition =
        getEdge(edgeCenter).getCrossPoint(TLine2::from(getPosition(fixedCorner), targetPosition));
    const double scale = TLine2::from(getPosition(edgeCenter), getPosition(handleType)).getScaleOfPoint(newPosition);
    setPosition(handleType, newPosition);
    setPosition(followingCorner, scaledFrom(getPosition(edgeCenter), getPosition(followingCorner), scale));
}

// Scales the quad about the reference point along its own axes, which run parallel to the
// connections of facing edge centres. In the square from (0,0) to (10,10) with reference (5,5),
// dragging bottom-right to (15,10) gives scales 2 and 1, so x runs from -5 to 15 and y stays.
void TFourPointTransformation::moveCornerPointCenterScaled(THandleType handleType, TFloatPoint targetPosition,
                                                           bool lockToMaxScale)
{
    if (!isCornerHandle(handleType))
        return;
    const TFloatPoint reference = FHandles[hetReferencePoint];
    const TLine2 horizontalAxis =
        TLine2::from(reference, TVector2::from(FHandles[hetLeftCenter], FHandles[hetRightCenter]));
    const TLine2 verticalAxis =
        TLine2::from(reference, TVector2::from(FHandles[hetTopCenter], FHandles[hetBottomCenter]));
    const TFloatPoint dragged = getPosition(handleType);

    // A corner on an axis has no distance to scale from: that axis keeps its scale (and side)
    // instead of dividing by zero.
    double xScale = 1;
    bool flipX = false;
    const double draggedFromVertical = verticalAxis.getDistance(dragged);
    // This case arises with a docked reference point: docked to the left centre, the left corners
    // of a rectangle lie on the vertical axis, so dragging one of them changes only the height.
    if (draggedFromVertical > kAxisDistanceTolerance) {
        xScale = verticalAxis.getDistance(targetPosition) / draggedFromVertical;
        // Distances carry no sign, so the side is compared separately. Dragging from x = 10 to x =
        // 0 across an axis at 5 gives scale 1 and a flip, hence -1, a pure mirroring.
        flipX = verticalAxis.isCcw(dragged) != verticalAxis.isCcw(targetPosition);
    }
    double yScale = 1;
    bool flipY = false;
    const double draggedFromHorizontal = horizontalAxis.getDistance(dragged);
    if (draggedFromHorizontal > kAxisDistanceTolerance) {
        yScale = horizontalAxis.getDistance(targetPosition) / draggedFromHorizontal;
        flipY = horizontalAxis.isCcw(dragged) != horizontalAxis.isCcw(targetPosition);
    }
    // The larger scale is used for both axes. The flips are applied afterwards, so each axis keeps
    // its own side.
    if (lockToMaxScale) {
        const double maxScale = xScale > yScale ? xScale : yScale;
        xScale = maxScale;
        yScale = maxScale;
    }
    const double signedX = flipX ? -xScale : xScale;
    const double signedY = flipY ? -yScale : yScale;

    std::array<TFloatPoint, 4> moved;
    for (size_t i = 0; i < 4; ++i) {
        const TFloatPoint corner = FHandles[kCornerOrder[i]];
        // The corner is projected onto both axes, each foot is scaled from the reference point,
        // and the perpendiculars through the two scaled feet cross at the new corner.
        const TFloatPoint onHorizontal = horizontalAxis.getNearestPoint(corner);
        const TFloatPoint scaledHorizontal = scaledFrom(reference, onHorizontal, signedX);
        const TFloatPoint onVertical = verticalAxis.getNearestPoint(corner);
        const TFloatPoint scaledVertical = scaledFrom(reference, onVertical, signedY);
        const TLine2 acrossVertical = TLine2::from(reference, onVertical).getOrthogonalLine(scaledVertical);
        const TLine2 acrossHorizontal = TLine2::from(reference, onHorizontal).getOrthogonalLine(scaledHorizontal);
        moved[i] = acrossVertical.getCrossPoint(acrossHorizontal);
    }
    for (size_t i = 0; i < 4; ++i)
        setPosition(kCornerOrder[i], moved[i]);
}

// Moves a whole edge so that it passes through the target while its two corners slide along the
// adjoining sides. In the square from (0,0) to (10,10), moving the right centre to (15,3) puts the
// corners at (15,0) and (15,10); the 3 has no effect.
void TFourPointTransformation::moveEdgeOnDiagonal(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isEdgeHandle(handleType))
        return;
    const TLine2 edge = getEdge(handleType);
    const TLine2 oppositeEdge = getEdge(getOppositeHandle(handleType));
    // An edge that is not parallel to the facing one is turned about their common crossing point,
    // which preserves the way the two converge.
    const TLine2 guide = edge.isParallel(oppositeEdge) ? TLine2::from(targetPosition, edge.FDirection)
                                                       : TLine2::from(edge.getCrossPoint(oppositeEdge), targetPosition);
    // A side whose corners coincide has no direction to slide along. It is replaced by the
    // perpendicular from that point to the guide, so a collapsed quad can be pulled open again.
    auto sideLine = [&](TLine2 side) {
        if (!side.isEmpty())
            return side;
        const TFloatPoint start = side.FStart.asPoint();
        return TLine2::from(start, guide.getNearestPoint(start));
    };
    const TLine2 side1 = sideLine(getCcwEdge(handleType));
    const TLine2 side2 = sideLine(getCwEdge(handleType));
    const TFloatPoint corner1 = side1.getCrossPoint(guide);
    const TFloatPoint corner2 = side2.getCrossPoint(guide);
    setPosition(getCcwCornerHandle(handleType), corner1);
    setPosition(getCwCornerHandle(handleType), corner2);
}

// Moves an edge along the connection of the two edge centres and scales the facing edge by the
// same factor. In the square from (0,0) to (10,10) with reference (5,5), moving the right centre
// to (15,5) gives factor 2 and takes the left centre to (-5,5).
void TFourPointTransformation::moveEdgesCenterPointScaled(THandleType handleType, TFloatPoint targetPosition)
{
    if (!isEdgeHandle(handleType))
        return;
    const THandleType opposite = getOppositeHandle(handleType);
    const TFloatPoint reference = FHandles[hetReferencePoint];
    const TLine2 axis = TLine2::from(getPosition(handleType), getPosition(opposite));
    const TLine2 across = handleType == hetRightCenter || handleType == hetLeftCenter
                              ? TLine2::from(reference, reference.add(0, 100))
                              : TLine2::from(reference, reference.add(100, 0));
    // The fixed point has to lie on the axis, so the reference point is carried over to it along
    // an upright or level line. When the two lines do not cross, the reference point itself is
    // used.
    TFloatPoint crossing;
    if (!axis.getCrossPoint(across, crossing))
        crossing = reference;
    const TFloatPoint onAxis = axis.getNearestPoint(targetPosition);
    const double scale = TLine2::from(crossing, getPosition(handleType)).getScaleOfPoint(onAxis);
    // Computed before either edge moves, because moving one changes the handles read here. With
    // the reference docked to the opposite centre, the distance to scale is zero and that edge
    // stays where it is.
    const TFloatPoint oppositeTarget = scaledFrom(crossing, getPosition(opposite), scale);
    moveEdgeOnDiagonal(opposite, oppositeTarget);
    moveEdgeOnDiagonal(handleType, onAxis);
}

// Shifts both corners of the edge by the same amount, so its length and direction stay and the
// adjoining sides follow.
void TFourPointTransformation::moveEdgeCenterFreely(THandleType handleType, TFloatPoint targetPosition,
                                                    bool mirrorOpposite)
{
    if (!isEdgeHandle(handleType))
        return;
    // Taken before the corners are stored, since setPosition moves the edge centre along with the
    // first of them.
    const TFloatPoint delta = targetPosition.subtract(getPosition(handleType));
    const THandleType k1 = getCcwCornerHandle(handleType);
    const THandleType k2 = getCwCornerHandle(handleType);
    setPosition(k1, getPosition(k1).add(delta));
    setPosition(k2, getPosition(k2).add(delta));
    if (mirrorOpposite) {
        const THandleType opposite = getOppositeHandle(handleType);
        // The facing edge has its own two corners, so its centre has not moved yet and the offset
        // applies in full. Passing false ends the recursion after this one step.
        moveEdgeCenterFreely(opposite, getPosition(opposite).subtract(delta), false);
    }
}

// Shears the quad: the target is projected onto the edge, which then slides along its own line. In
// the square from (0,0) to (10,10), moving the top centre to (8,-4) gives an offset of (3,0) and
// top corners at (3,0) and (13,0).
void TFourPointTransformation::moveEdgeCenterOnEdge(THandleType handleType, TFloatPoint targetPosition,
                                                    bool mirrorOpposite)
{
    if (!isEdgeHandle(handleType))
        return;
    const TFloatPoint onEdge = getEdge(handleType).getNearestPoint(targetPosition);
    const TFloatPoint delta = onEdge.subtract(getPosition(handleType));
    const THandleType k1 = getCcwCornerHandle(handleType);
    const THandleType k2 = getCwCornerHandle(handleType);
    setPosition(k1, getPosition(k1).add(delta));
    setPosition(k2, getPosition(k2).add(delta));
    if (mirrorOpposite) {
        const THandleType opposite = getOppositeHandle(handleType);
        // The call projects the mirrored offset onto the facing edge's own line, so with edges
        // that are not parallel that edge moves by a smaller amount.
        moveEdgeCenterOnEdge(opposite, getPosition(opposite).subtract(delta), false);
    }
}

void TFourPointTransformation::moveCorners(TFloatPoint distance)
{
    for (THandleType corner : kCornerOrder)
        setPosition(corner, getPosition(corner).add(distance));
    // A docked reference point has already followed through setPosition, and adding the distance
    // again would be undone by the next update. Only a free one needs moving, and only if it is
    // set to travel with the quad.
    if (FRelativeReferencePoint && FReferencePointDock == rpdNone)
        FHandles[hetReferencePoint] = FHandles[hetReferencePoint].add(distance);
}

void TFourPointTransformation::realign(TFloatPoint topLeft)
{
    const TFloatPoint delta = topLeft.subtract(getPosition(hetTopLeft));
    // Both coordinates have to be within the precision; an offset on one axis alone still moves
    // the quad.
    if (isNearZero(delta.Fx, kPositionPrecision) && isNearZero(delta.Fy, kPositionPrecision))
        return;
    moveCorners(delta);
}

void TFourPointTransformation::rotate(double degree)
{
    // A copy is needed because setPosition recomputes a docked reference point after each corner.
    // Read inside the loop, the centre of rotation would wander from corner to corner.
    const TFloatPoint reference = FHandles[hetReferencePoint];
    for (THandleType corner : {hetTopLeft, hetTopRight, hetBottomLeft, hetBottomRight})
        setPosition(corner, TFloatPointMath::rotate(reference, getPosition(corner), degree));
}

void TFourPointTransformation::flipHorizontal()
{
    // Mirroring about x = r maps x to 2r - x: with r = 5, 2 becomes 8. The value is fixed before
    // the loop because a docked reference point shifts while the corners are being stored. The
    // corners keep their names, so top-left ends up on the right.
    const double axis = 2 * FHandles[hetReferencePoint].Fx;
    for (THandleType corner : kCornerOrder)
        setPosition(corner, getPosition(corner).setX(axis - getPosition(corner).Fx));
}

void TFourPointTransformation::flipVertical()
{
    // Read once up front for the same reason as in flipHorizontal.
    const double axis = 2 * FHandles[hetReferencePoint].Fy;
    for (THandleType corner : kCornerOrder)
        setPosition(corner, getPosition(corner).setY(axis - getPosition(corner).Fy));
}

void TFourPointTransformation::snapCornersToMiddles()
{
    for (THandleType corner : {hetTopLeft, hetTopRight, hetBottomLeft, hetBottomRight})
        FHandles[corner] = FHandles[corner].setToHalf();
    updateExtraHandles();
}

// Treats x and y separately, so a corner dragged along one axis keeps its exact former coordinate
// on the other.
void TFourPointTransformation::snapCornersToMiddles(const TFourPointTransformation &previousState)
{
    for (THandleType corner : {hetTopLeft, hetTopRight, hetBottomLeft, hetBottomRight}) {
        const TFloatPoint current = FHandles[corner];
        const TFloatPoint previous = previousState.FHandles[corner];
        // A move of up to and including 0.5 counts as none and restores the earlier value. From
        // 10.2 to 10.6 the result is 10.2 again, so repeated snapping does not make an untouched
        // corner creep.
        const double x = std::fabs(current.Fx - previous.Fx) <= 0.5 ? previous.Fx : current.setToHalfX().Fx;
        const double y = std::fabs(current.Fy - previous.Fy) <= 0.5 ? previous.Fy : current.setToHalfY().Fy;
        FHandles[corner] = TFloatPoint{x, y};
    }
    // The corners were written straight into the table, so the derived handles are refreshed once
    // here instead of after each corner.
    updateExtraHandles();
}
