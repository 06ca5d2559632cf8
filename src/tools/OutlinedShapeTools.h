#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "tools/BoundingRectangleShapeFrame.h"
#include "tools/BrushDrawTool.h"

class TBoundingRectangleDefinition;
class TBrushOval;
class TBrushRectangle;
class TBrushShape;
class TFourPointTransformation;
class TFourPointTransformationHandler;

// The base of the tools that trace a brush shape: it loads a shape with the painting context and
// draws it, its symmetric copies or both. The commit draws the shape, adds the copies and stores
// everything as one undo step.
class THollowBrushShapeTool : public TBrushDrawTool {
public:
    explicit THollowBrushShapeTool(IDrawingFramework *drawingFramework);
    ~THollowBrushShapeTool() override;

    void reset() override;
    void stop(bool toolSwitch) override;
    // Prepares the draw handler for a stroke at the press, then handles the press as a move.
    void doStartDraw(TFloatPoint projectPos) override;
    // Adds the symmetric copies to the drawn shape, stores one undo step and resets.
    void postProcessAndStoreChanges() override;

    // Ensures a selection to draw into, loads the shape with the painting context and prepares it.
    virtual void prepareShape(TBrushShape &shape);
    // part 0: the shape alone; 1: its symmetric copies alone; 2: both. area becomes the union of
    // what was stamped.
    virtual void drawShape(TRectangle &area, int32_t part) = 0;

    TBrushShape *brushShape() const { return FBrushShape; }

protected:
    TBrushShape *FBrushShape = nullptr; // owned by the concrete tool
};

// A brush shape spanned by a dragged bounding rectangle (Shift: square, Ctrl: centred on the
// press point). A preview with the real paint mode is painted while dragging and reverted at every
// change; the release commits the outline, or with the extended edit mode on turns the shape into a
// four-point frame that can be resized and turned until the user finishes or cancels. The frame
// edits are undo steps of their own while the mode lasts and leave the history when it ends.
class THollowBoundingRectangleShapeTool : public THollowBrushShapeTool {
public:
    enum TModificationMode : uint8_t { mmInitialAreaSelection, mmExtended };

    explicit THollowBoundingRectangleShapeTool(IDrawingFramework *drawingFramework);
    ~THollowBoundingRectangleShapeTool() override;

    bool getAllowsTemporaryPipette() override;
    bool getAllowsTemporaryLayerMover() override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorLeave() override;
    void refreshOperation() override;
    bool isShortCutUsed(TShortCut shortCut) override;
    void drawShape(TRectangle &area, int32_t part) override;
    // While the shape's frame is edited in the extended mode.
    bool mustBeFinishedFirst() override { return FShapeFrame->extended(); }

    virtual void updateShapeDimensions() = 0;
    virtual bool isExtendedEditModeEnabled() = 0;

    TModificationMode modificationMode() const { return FShapeFrame->extended() ? mmExtended : mmInitialAreaSelection; }
    bool squareMode() const { return FShapeFrame->squareMode(); }
    bool centeredMode() const { return FShapeFrame->centeredMode(); }
    int32_t undoHistoryBookmark() const { return FShapeFrame->undoHistoryBookmark(); }
    const TBoundingRectangleDefinition &boundingRectangleDefinition() const { return FShapeFrame->definition(); }
    TFourPointTransformationHandler &fourPointTransformationHandler() const { return FShapeFrame->handler(); }

    // The shape's geometry from the dragged rectangle, or in the extended mode from the frame.
    int32_t getShapeWidth() const { return FShapeFrame->getShapeWidth(); }
    int32_t getShapeHeight() const { return FShapeFrame->getShapeHeight(); }
    TFloatPoint getShapeCenter() const { return FShapeFrame->getShapeCenter(); }
    // The right edge centre; moved one pixel right when it falls on the centre (angle 0).
    TFloatPoint getRotationTarget() const { return FShapeFrame->getRotationTarget(); }
    float getShapeAngle() const { return FShapeFrame->getShapeAngle(); }

protected:
    // Revert, draw the shape and its copies and post-process them without undo records.
    void redrawPreview();
    // Draws the shape alone, then stores it with its copies as one undo step.
    void commitShape();

private:
    class TFrameOwner;

    // A setting the preview depends on changed: paint it anew.
    void onSettingsChanged();
    bool hasPositionChanged(TFloatPoint position) const;
    void updateBoundingRectangleDefinition(TFloatPoint position);
    // The project's direction line, which another tool may have left shown.
    void hideDirectionLine();

    std::unique_ptr<TFrameOwner> FFrameOwner;
    std::unique_ptr<TBoundingRectangleShapeFrame> FShapeFrame;
};

class TOvalTool : public THollowBoundingRectangleShapeTool {
public:
    static constexpr TCursor ovalCursor = 6;

    explicit TOvalTool(IDrawingFramework *drawingFramework);
    ~TOvalTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    QString getHint() override;
    void updateShapeDimensions() override;
    bool isExtendedEditModeEnabled() override;

private:
    std::unique_ptr<TBrushOval> FRotatedOval;
};

class TRectangleTool : public THollowBoundingRectangleShapeTool {
public:
    static constexpr TCursor rectangleCursor = 4;

    explicit TRectangleTool(IDrawingFramework *drawingFramework);
    ~TRectangleTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    QString getHint() override;
    void updateShapeDimensions() override;
    bool isExtendedEditModeEnabled() override;

private:
    std::unique_ptr<TBrushRectangle> FRotatedRectangle;
};
