#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"

class IDrawingFramework;
class TBitmapBrush;
class TBrushShape;
class TDotRecorder;
class TGradient;
class TPaintModeDrawHandler;
class TProject;
class TSymmetry;

using TBrushShapeList = std::vector<std::unique_ptr<TBrushShape>>;

// An outline traced with the current brush: prepare computes the ordered outline dots once, draw
// stamps the brush at each of them through a prepared paint-mode draw handler. The owner sets the
// painting context (project, framework, handler, brush, dotting, anim painting) before prepare;
// none of it is owned.
class TBrushShape {
public:
    TBrushShape();
    virtual ~TBrushShape();
    TBrushShape(const TBrushShape &) = delete;
    TBrushShape &operator=(const TBrushShape &) = delete;

    // Empties the dots; the next draw needs a prepare first.
    virtual void reset();
    // Computes the dots and the bounding rectangle from the current geometry.
    virtual void prepare() = 0;
    // One new shape per symmetric point of the geometry; entry 0 is the shape's own position.
    // The copies carry only their geometry: load each with the painting context before preparing.
    virtual TBrushShapeList createSymmetricShapes(const TSymmetry &symmetry) const = 0;

    // Stamps the brush along the dots of the last prepare and answers the union of the stamped
    // areas (empty when nothing was stamped). Colour cycling is undone afterwards, so every draw
    // starts from the same brush colour and gradient cycle.
    TRectangle draw();

    void setDottingSettings(const TDottingSettings &value) { FDottingSettings = value; }
    void setAnimPainting(bool value) { FAnimPainting = value; }
    void setProject(TProject *value) { FProject = value; }
    void setDrawingFramework(IDrawingFramework *value) { FDrawingFramework = value; }
    void setPaintModeDrawHandler(TPaintModeDrawHandler *value) { FPaintModeDrawHandler = value; }
    void setBrush(TBitmapBrush *value) { FBrush = value; }

    // The area spanned by the dot positions, without the brush's extent.
    const TRectangle &boundingRectangle() const { return FBoundingRectangle; }
    const TPointArray &dots() const { return FDots; }
    int32_t dotCount() const { return FDotCount; }
    // undefinedPoint for an index outside the dots.
    TPoint getDot(int32_t index) const;

protected:
    void setDots(const TPointArray &dots, int32_t count, TPoint shift);

    TDottingSettings FDottingSettings;
    bool FAnimPainting = false;
    TProject *FProject = nullptr;
    IDrawingFramework *FDrawingFramework = nullptr;
    TPaintModeDrawHandler *FPaintModeDrawHandler = nullptr;
    TBitmapBrush *FBrush = nullptr;
    TRectangle FBoundingRectangle;
    TPointArray FDots;
    int32_t FDotCount = 0;

private:
    // Stamps one dot (snapped to the dot grid when there is one) unless the dot recorder saw it.
    TRectangle stampDot(TPoint dot, int32_t dotIndex, int32_t dotCount);

    std::unique_ptr<TDotRecorder> FDotRecorder;
    TGradient *FGradient = nullptr;
};

// A shape given by an unturned size, its centre and a point on the line along which its width
// runs.
class TTwoDimensionBrushShape : public TBrushShape {
public:
    // Does nothing when all four equal the stored values (points within 1e-6). Does not empty the
    // dots: the owner calls reset when the geometry changed.
    void setDimensions(int32_t width, int32_t height, TFloatPoint rotationCenter, TFloatPoint rotationTarget);

    void reset() override;
    void prepare() override;

    int32_t width() const { return FWidth; }
    int32_t height() const { return FHeight; }
    float angle() const { return FAngle; }
    TFloatPoint rotationCenter() const { return FRotationCenter; }
    TFloatPoint rotationTarget() const { return FRotationTarget; }
    // Centre and target differ and the angle is a quarter or three-quarter turn.
    bool isQuarterTurned() const;

protected:
    virtual void prepareRotated() = 0;
    virtual void prepareAxisAligned() = 0;
    // (0.5, 0.5) for an even-sized brush, per axis, so that it centres between pixels.
    TFloatPoint brushCenterOffset() const;
    // New shapes of the concrete class at the symmetric points of centre and target.
    template <class TShape>
    TBrushShapeList createSymmetricCopies(const TSymmetry &symmetry) const;

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TFloatPoint FRotationCenter{0, 0};
    TFloatPoint FRotationTarget{0, 0};
    float FAngle = 0;
};

class TBrushOval : public TTwoDimensionBrushShape {
public:
    TBrushShapeList createSymmetricShapes(const TSymmetry &symmetry) const override;

protected:
    void prepareRotated() override;
    void prepareAxisAligned() override;
};

class TBrushRectangle : public TTwoDimensionBrushShape {
public:
    TBrushShapeList createSymmetricShapes(const TSymmetry &symmetry) const override;

protected:
    void prepareRotated() override;
    void prepareAxisAligned() override;
};
