#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"

class TBooleanMap;
class TFloodFillHandler;
class TFrame;
class TPolygon2d;
class TSymmetry;

class TFilledShape;
using TFilledShapeList = std::vector<std::unique_ptr<TFilledShape>>;

// A shape whose pixels are set in a boolean map and then filled through the fill handler (paint
// mode or structure fill) or applied to the pixel selection. The tool owns the shape and loads it
// with handler, map, plane mode and mask before each prepare; prepare only sets bits, the caller
// clears the map. Copies made for symmetry or stereo carry only geometry.
class TFilledShape {
public:
    TFilledShape() = default;
    virtual ~TFilledShape() = default;
    TFilledShape(const TFilledShape &) = delete;
    TFilledShape &operator=(const TFilledShape &) = delete;

    TFloodFillHandler *fillHandler() const { return FFillHandler; }
    void setFillHandler(TFloodFillHandler *value) { FFillHandler = value; }
    TBooleanMap *fillMap() const { return FFillMap; }
    void setFillMap(TBooleanMap *value) { FFillMap = value; }
    TRectangle boundingRectangle() const { return FBoundingRectangle; }
    void setBoundingRectangle(const TRectangle &value) { FBoundingRectangle = value; }
    TPlaneEditMode planeEditMode() const { return FPlaneEditMode; }
    void setPlaneEditMode(TPlaneEditMode value) { FPlaneEditMode = value; }
    TBooleanMap *mask() const { return FMask; }
    void setMask(TBooleanMap *value) { FMask = value; }

    virtual void reset() = 0;
    // Sets the shape's pixels in the fill map (only where the mask is set), stores the covered
    // area clipped to the map and hands map and area to the fill handler. Without a map nothing
    // is set and the area is empty.
    virtual void prepare() = 0;
    // One new shape per symmetry point; element 0 is this shape's own position.
    virtual TFilledShapeList createSymmetricShapes(const TSymmetry &symmetry) = 0;
    virtual std::unique_ptr<TFilledShape> createShiftedShape(TPoint delta) = 0;

    // Fills the prepared pixels; alphaFrame may be null.
    void draw(TFrame *colorFrame, TFrame *alphaFrame);
    void drawSelection(TBooleanMap *selection);

protected:
    // Sets the rows in the map, stores the clipped area and hands it to the fill handler.
    void rasterise(const TRectangle &area, const TScanlineAreaArray &rows);

    TFloodFillHandler *FFillHandler = nullptr;
    TBooleanMap *FFillMap = nullptr;
    TRectangle FBoundingRectangle;
    TPlaneEditMode FPlaneEditMode = pemColorAndAlpha;
    TBooleanMap *FMask = nullptr;
};

// An oval or rectangle of a width and height about a centre, turned so that its "up" points at
// the rotation target.
class TFilledTwoDimensionShape : public TFilledShape {
public:
    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    double angle() const { return FAngle; }
    TFloatPoint rotationCenter() const { return FRotationCenter; }
    TFloatPoint rotationTarget() const { return FRotationTarget; }

    // Values equal to the stored ones (points within 1e-6) change nothing.
    void setDimensions(int32_t width, int32_t height, TFloatPoint rotationCenter, TFloatPoint rotationTarget);

    void reset() override;
    void prepare() override;

protected:
    virtual void prepareRotated() = 0;
    virtual void prepareAxisAligned() = 0;
    // True for a quarter turn (90 or 270 degrees with a target distinct from the centre): width
    // and height change places.
    bool isQuarterTurned() const;

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TFloatPoint FRotationCenter = TFloatPoint::asEmpty();
    TFloatPoint FRotationTarget = TFloatPoint::asEmpty();
    float FAngle = 0.0f;
};

class TFilledRotatedOval : public TFilledTwoDimensionShape {
public:
    TFilledShapeList createSymmetricShapes(const TSymmetry &symmetry) override;
    std::unique_ptr<TFilledShape> createShiftedShape(TPoint delta) override;

protected:
    void prepareRotated() override;
    void prepareAxisAligned() override;
};

class TFilledRotatedRectangle : public TFilledTwoDimensionShape {
public:
    TFilledShapeList createSymmetricShapes(const TSymmetry &symmetry) override;
    std::unique_ptr<TFilledShape> createShiftedShape(TPoint delta) override;

protected:
    void prepareRotated() override;
    void prepareAxisAligned() override;

private:
    // The turned rectangle as a polygon about the rotation centre, moved by delta and made
    // discrete (halves away from zero).
    std::unique_ptr<TPolygon2d> getAsPolygon(TPoint delta) const;
};

class TFilledPolygonShape : public TFilledShape {
public:
    TFilledPolygonShape();
    ~TFilledPolygonShape() override;

    const TPolygon2d &polygon() const { return *FPolygon; }
    // Copies the polygon unless it equals the stored one.
    void setPolygon(const TPolygon2d &polygon);

    // The polygon stays.
    void reset() override;
    // Sets nothing without dots (the area becomes empty).
    void prepare() override;
    TFilledShapeList createSymmetricShapes(const TSymmetry &symmetry) override;
    std::unique_ptr<TFilledShape> createShiftedShape(TPoint delta) override;

private:
    std::unique_ptr<TPolygon2d> FPolygon;
};
