#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"
#include "tools/BoundingRectangleShapeFrame.h"
#include "tools/DrawTool.h"

class TBoundingRectangleDefinition;
class TFilledShape;
class TFilledRotatedOval;
class TFilledRotatedRectangle;
class TFloodFillHandler;
class TFourPointTransformationHandler;

// The base of the tools that fill a TFilledShape: it owns the fill handler and decides how the
// fill is applied. Fill types that need a direction are first filled plainly and then handed to
// the prepared shape fill tool, which calls back onDirectionChosen (or reset) once the user has
// dragged the direction; the symmetric and stereo copies are filled only then, with the final
// direction mirrored.
class TFilledShapeTool : public TDrawTool {
public:
    enum TFilledShapeToolMode : uint8_t { fsmNormal, fsmSelection };

    TFilledShapeTool(IDrawingFramework *drawingFramework, TFilledShapeToolMode mode);
    ~TFilledShapeTool() override;

    void reset() override;
    // Cancels unless the prepared shape fill tool has taken over.
    void stop(bool toolSwitch) override;
    // The preview fill set-up of a press.
    void doStartDraw(TFloatPoint projectPos) override;
    // Fills the copies with the final direction, stores one undo step and resets.
    void postProcessAndStoreChanges() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;

    // Loads the shape with the fill handler, the modification map, the plane edit mode and the
    // mask (the pixel selection, unless the tool changes it), then prepares it.
    virtual void prepareShape(TFilledShape &shape);
    // part 0: the shape alone; 1: its symmetric or stereo copies alone; 2: both. area becomes
    // what was filled.
    virtual void drawShape(TRectangle &area, int32_t part) = 0;

    TFilledShapeToolMode toolMode() const { return FToolMode; }
    TFloodFillHandler &fillHandler() { return *FFillHandler; }
    TFilledShape *filledShape() const { return FFilledShape; }
    bool postFillToolRequired() const { return FPostFillToolRequired; }
    bool inverseOperationToApply() const { return FInverseOperationToApply; }
    TPoint fillOrientationStart() const { return FFillOrientationStart; }
    TPoint fillOrientationEnd() const { return FFillOrientationEnd; }
    TPaintMode paintModeToApply() const { return FPaintModeToApply; }
    TShapeFillMode fillTypeToApply() const { return FFillTypeToApply; }

protected:
    // PMSelection in fsmSelection; else the framework's paint mode while the paint mode is used;
    // else PMNone.
    TPaintMode getEffectivePaintMode();
    // The framework's paint mode; PMPaint without a framework.
    TPaintMode getFrameworkPaintMode();
    void prepareFill(TPaintMode paintMode, TShapeFillMode fillType, bool inverse, bool preview);
    // The commit: fills the shape at its final place (position is the plain fill's orientation),
    // then stores it or hands a directed fill type to the prepared shape fill tool.
    void applyFill(TPoint position);
    // Called back by the prepared shape fill tool with the chosen direction.
    void onDirectionChosen(TPoint start, TPoint end);
    // Fills the prepared shape into the pixel selection or the selected frame planes.
    void drawPreparedShape(TFilledShape &shape);
    // The copies of the shape; each is filled against a cleared modification map, whose bits are
    // then gathered so that the store sees every copy. area grows by what they cover. False, with
    // nothing drawn, when the map that gathers them cannot be had.
    bool drawSymmetricCopies(TFilledShape &shape, TRectangle &area);
    bool drawStereoCopy(TFilledShape &shape, TRectangle &area);
    // Symmetric copies when the symmetry is on, else the stereo smart copy when the tool makes one.
    bool drawCopies(TFilledShape &shape, TRectangle &area);

    TFilledShapeToolMode FToolMode;
    std::unique_ptr<TFloodFillHandler> FFillHandler;
    TFilledShape *FFilledShape = nullptr; // owned by the concrete tool
    bool FPostFillToolRequired = false;
    bool FInverseOperationToApply = false;
    TPoint FFillOrientationStart{2147483647, 2147483647};
    TPoint FFillOrientationEnd{2147483647, 2147483647};
    TPaintMode FPaintModeToApply = PMNone;
    TShapeFillMode FFillTypeToApply = ftPaintMode;
};

// A filled shape spanned by a dragged bounding rectangle (Shift: square, Ctrl: centred on the
// press point); the release fills it as one undo step. A preview with the real paint mode is
// painted while dragging and reverted at every change. With the extended edit mode on, the release
// turns the shape into a four-point frame that can be resized and turned until the user finishes
// or cancels; the frame edits are undo steps only while the mode lasts.
class TFilledBoundingRectangleShapeTool : public TFilledShapeTool {
public:
    enum TModificationMode : uint8_t { mmInitialAreaSelection, mmExtended };

    TFilledBoundingRectangleShapeTool(IDrawingFramework *drawingFramework, TFilledShapeToolMode mode);
    ~TFilledBoundingRectangleShapeTool() override;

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
    // False switches Shift (square) and Ctrl (centred) off.
    virtual bool allowsShapeOptionKeys();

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
    // The flags of the painting filled shape tools (layer checks, temporary tools, alpha).
    void setPaintingToolFlags();

    bool FStartWithSinglePixel = true;
    bool FInitialStrokeBeyondSinglePixelDone = false;

private:
    class TFrameOwner;

    void enterExtendedMode();
    // A setting the preview depends on changed: fill it anew.
    void onSettingsChanged();
    bool hasPositionChanged(TFloatPoint position) const;
    void updateBoundingRectangleDefinition(TFloatPoint position);
    // The project's cross dots and direction line.
    void showCrossDot(TPoint position);
    void hideCrossDots();
    void hideDirectionLine();

    std::unique_ptr<TFrameOwner> FFrameOwner;
    std::unique_ptr<TBoundingRectangleShapeFrame> FShapeFrame;
};

class TFilledOvalTool : public TFilledBoundingRectangleShapeTool {
public:
    static constexpr TCursor ovalCursor = 11;

    explicit TFilledOvalTool(IDrawingFramework *drawingFramework);
    ~TFilledOvalTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    QString getHint() override;
    void updateShapeDimensions() override;
    bool isExtendedEditModeEnabled() override;

private:
    std::unique_ptr<TFilledRotatedOval> FFilledRotatedOval;
};

class TFilledRectangleTool : public TFilledBoundingRectangleShapeTool {
public:
    static constexpr TCursor rectangleCursor = 10;

    explicit TFilledRectangleTool(IDrawingFramework *drawingFramework);
    ~TFilledRectangleTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    QString getHint() override;
    void updateShapeDimensions() override;
    bool isExtendedEditModeEnabled() override;

private:
    std::unique_ptr<TFilledRotatedRectangle> FFilledRotatedRectangle;
};
