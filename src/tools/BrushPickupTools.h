#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"
#include "tools/DrawTool.h"

class TBooleanMap;
class TBoundingRectangleDefinition;
class TMovementLockProcessor;
class TPolygonCanvasSelectionProcessor;

// The base of the tools that cut a new current brush out of the canvas. The pixels of the pickup
// layers (merged when several) are taken from the active frame, or with Alt (when anim brush
// pickup is on) from several frames as an animated brush; with the background button the picked
// pixels are cut out of the layers as one undo step. Every pickup, done or not, hands the canvas
// back to a drawing tool.
class TBrushPickupTool : public TDrawTool {
public:
    explicit TBrushPickupTool(IDrawingFramework *drawingFramework);
    ~TBrushPickupTool() override;

    void reset() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    // Also needs a selected visible layer to pick from.
    bool canApplyOperation() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    // Replaces the current brush by the area's pixels (under mask, when given; project
    // coordinates) and, with cut, cuts them out of the layers. False when the brush cannot take
    // the area: the brush is then left exactly as it was and an error notification is shown.
    bool pickUpArea(bool cut, const TRectangle &area, const TBooleanMap *mask,
                    TBrushPickupTransparencyMode transparencyMode);

    bool animBrushMode() const { return FAnimBrushMode; }

protected:
    // Alt alone, taken while anim brush pickup is on.
    bool isAnimBrushShortCut(TShortCut shortCut) const;
    // After every pickup: dotted painting with single-dot mode, else the last brush tool.
    void switchToDrawingTool();
    // The views show the cut-out pixels.
    void planModifiedAreaUpdate();
    TBitmapBrush *currentBrush() const;

    bool FAnimBrushMode = false;

private:
    void cutOutPickedArea(int32_t firstFrame, int32_t frameCount, const TRectangle &area, const TBooleanMap *mask,
                          TFrameLayerSelection layerSelection, uint8_t transparentColor,
                          TBrushPickupTransparencyMode transparencyMode);
};

// Picks up the dragged rectangle.
class TRectangularBrushPickupTool : public TBrushPickupTool {
public:
    static constexpr TCursor rectangularPickupCursor = 9;

    explicit TRectangularBrushPickupTool(IDrawingFramework *drawingFramework);
    ~TRectangularBrushPickupTool() override;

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
    bool isShortCutUsed(TShortCut shortCut) override;
    void cursorLeave() override;

    TBoundingRectangleDefinition &boundingRectangleDefinition() { return *FBoundingRectangleDefinition; }

private:
    void updatePickupRectangle(TFloatPoint position);
    // The release point becomes the handle, or a custom handle goes back to the centre.
    void assignBrushHandle();
    // The project's selection crosses.
    void showCrossDot(int32_t number, TFloatPoint position);
    void hideCrossDots();

    std::unique_ptr<TBoundingRectangleDefinition> FBoundingRectangleDefinition;
};

// Picks up the inside of a polygon entered on the canvas.
class TPolygonalBrushPickupTool : public TBrushPickupTool {
public:
    static constexpr TCursor polygonalPickupCursor = 16;

    explicit TPolygonalBrushPickupTool(IDrawingFramework *drawingFramework);
    ~TPolygonalBrushPickupTool() override;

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
    bool isShortCutUsed(TShortCut shortCut) override;
    void cursorLeave() override;
    // While a polygon is being entered.
    bool mustBeFinishedFirst() override;

    TPolygonCanvasSelectionProcessor &polygonCanvasSelectionProcessor() { return *FPolygonCanvasSelectionProcessor; }

private:
    // The polygon's pixels within the project (and the pixel selection) in FOverallMask; the
    // area they lie in, clipped to the project.
    TRectangle buildPolygonMask();
    void pickUpPolygon();

    std::unique_ptr<TPolygonCanvasSelectionProcessor> FPolygonCanvasSelectionProcessor;
    std::unique_ptr<TBooleanMap> FOverallMask;
    TMovementLockProcessor *FMovementLockProcessor = nullptr; // owned by the processor list
};

// Picks up the area of similar colour around the clicked pixel.
class TMagicWandBrushPickupTool : public TBrushPickupTool {
public:
    static constexpr TCursor magicWandPickupCursor = 23;

    explicit TMagicWandBrushPickupTool(IDrawingFramework *drawingFramework);
    ~TMagicWandBrushPickupTool() override;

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
    void cursorLeave() override;

private:
    void pickUpAt(TFloatPoint position);

    std::unique_ptr<TBooleanMap> FOverallMask;
};
