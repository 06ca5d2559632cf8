#pragma once

#include <cstdint>
#include <memory>

#include "core/Point.h"
#include "core/Rectangle.h"
#include "image/TransformationMap.h"
#include "tools/CanvasTool.h"

class IFrameProvider;
class TBitmapBrush;

// Bends a source along a half sine wave. Horizontal mode shifts rows sideways: the row delta.y
// (clamped into the source) moves by delta.x, the rows towards either edge follow a quarter sine
// each, so the first and last row stay. Vertical mode does the same with columns and the axes
// exchanged. The target grows by the displacement; a negative one grows it to the left (upwards),
// so that the unbent rows keep their place.
class TBendTransformationProvider : public ITransformationProvider {
public:
    enum TBendMode : uint8_t { bmHorizontal, bmVertical };

    explicit TBendTransformationProvider(TBendMode bendMode);
    ~TBendTransformationProvider() override;

    TTransFormationMap *getTransFormationMap() override;
    TPoint getTargetPosition() override;
    TRectangle getTargetLimit() override;
    TRectangle getEffectiveTargetArea() override;
    // Rebuilds the map unless only the position changed (same size, same limit, not forced).
    // Without the memory for it, position, source size, delta and limit go back to those of the
    // map kept.
    bool update(const TRectangle &targetLimit, bool force) override;
    bool isOutOfMemory() const override { return FOutOfMemory; }
    // CRC-32 of the effective target area and the delta; the argument does not matter.
    uint32_t getHash(bool ignoreShiftOnly) override;

    // The shift of row (column) i of a target of `extent` rows (columns) for the bend vector.
    static int32_t getShift(int32_t i, int32_t extent, int32_t peak, int32_t amount);

    TPoint sourceSize() const { return FSourceSize; }
    void setSourceSize(TPoint value) { FSourceSize = value; }
    TPoint targetPosition() const { return FTargetPosition; }
    void setTargetPosition(TPoint value) { FTargetPosition = value; }
    TPoint delta() const { return FDelta; }
    void setDelta(TPoint value) { FDelta = value; }
    TBendMode bendMode() const { return FBendMode; }
    // The last rebuild of a long map was stopped by Escape (the map is empty).
    bool wasStopped() const { return FStopped; }

private:
    TRectangle getTargetArea() const;
    // False, the map unchanged, without the memory for it.
    bool rebuildMap();

    // What a map is made from.
    struct TMappedState {
        TPoint sourceSize{0, 0};
        TPoint targetPosition{0, 0};
        TPoint delta{0, 0};
        TRectangle targetLimit = TRectangle::emptyRectangle();
    };

    std::unique_ptr<TTransFormationMap> FTransformationMap;
    TRectangle FPreviousTargetArea = TRectangle::emptyRectangle();
    TPoint FSourceSize{0, 0};
    TPoint FTargetPosition{0, 0};
    TRectangle FTargetLimit = TRectangle::emptyRectangle();
    TBendMode FBendMode;
    TPoint FDelta{0, 0};
    bool FStopped = false;
    TMappedState FMapped;
    bool FOutOfMemory = false;
};

// Bends the current brush: the press puts the pointer on the brush's centre, dragging along the
// bend axis sets the displacement and across it the row (column) that carries it in full; the
// release resamples the brush into the bent shape as a picture brush. One object per direction.
class TBrushBendTool : public TCanvasTool {
public:
    enum TBendMode : uint8_t { bmHorizontal, bmVertical };

    static constexpr TCursor bendHorizontalCursor = 13;
    static constexpr TCursor bendVerticalCursor = 14;

    TBrushBendTool(IDrawingFramework *drawingFramework, TBendMode bendMode);
    ~TBrushBendTool() override;

    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorLeave() override;

    TBendMode bendMode() const { return FBendMode; }
    std::shared_ptr<ITransformationProvider> transformationProvider() const { return FTransformationProvider; }
    TPoint overlayLockPosition() const { return FOverlayLockPosition; }
    TPoint bendDelta() const { return FBendDelta; }
    TPoint bentBrushSize() const { return FBentBrushSize; }

private:
    TBitmapBrush *currentBrush() const;
    TBendTransformationProvider *bendProvider() const;
    bool isDragStarted() const;

    std::shared_ptr<ITransformationProvider> FTransformationProvider;
    std::shared_ptr<IFrameProvider> FBrushFrameProvider;
    TBendMode FBendMode;
    TPoint FOverlayLockPosition{0, 0};
    TPoint FBendDelta{0, 0};
    TPoint FBentBrushSize{0, 0};
};
