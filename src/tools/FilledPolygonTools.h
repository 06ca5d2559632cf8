#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ToolSettings.h"
#include "tools/DrawTool.h"

class TMovementLockProcessor;
class TPolygon2d;
class TPolygonCanvasSelectionProcessor;

// A closed polygon entered on the canvas (see TPolygonCanvasSelectionProcessor) is filled when it
// closes, with the paint mode or the fill type of the shape fill settings, as one undo step. There
// is no preview of the fill: only the outline shows until the polygon closes. Fill types that need
// a direction are first filled plainly and handed to the prepared shape fill tool; the symmetric
// copies are filled once the direction is chosen, their directions mirrored.
class TAbstractFilledPolygonTool : public TDrawTool {
public:
    explicit TAbstractFilledPolygonTool(IDrawingFramework *drawingFramework);
    ~TAbstractFilledPolygonTool() override;

    bool getAllowsTemporaryPipette() override;
    bool getAllowsTemporaryLayerMover() override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorLeave() override;
    // While a polygon is being entered.
    bool mustBeFinishedFirst() override;

    // Close the polygon at the first release.
    virtual bool getAutoClose() = 0;
    // The polygon was started with the background button.
    virtual bool isInverseOperation();

    // Detects the polygon's pixels (inside the pixel selection, unless the tool changes it) in the
    // project's modification map and fills them; area is what was filled, empty when nothing.
    void fillPolygon(TRectangle &area, TPolygon2d &polygon, TPaintMode paintMode, TShapeFillMode fillMode,
                     bool inverse, TPoint directionStart, TPoint directionEnd);
    // The commit of the entered polygon.
    void applyPolygonFill();

    TPolygonCanvasSelectionProcessor &polygonCanvasSelectionProcessor() { return *FPolygonCanvasSelectionProcessor; }
    TMovementLockProcessor &movementLockProcessor() { return *FMovementLockProcessor; }
    TPaintMode paintModeToApply() const { return FPaintModeToApply; }
    TShapeFillMode fillTypeToApply() const { return FFillTypeToApply; }
    bool inverseOperationToApply() const { return FInverseOperationToApply; }
    bool postFillToolRequired() const { return FPostFillToolRequired; }
    TPoint fillOrientationStart() const { return FFillOrientationStart; }
    TPoint fillOrientationEnd() const { return FFillOrientationEnd; }

private:
    TPaintMode frameworkPaintMode() const;
    // The copies of the polygon under the project's symmetry, each filled against a cleared
    // modification map whose bits are then gathered, so that the store sees every copy.
    void fillSymmetricCopies();
    void onDirectionChosen(TPoint start, TPoint end);

    std::unique_ptr<TPolygonCanvasSelectionProcessor> FPolygonCanvasSelectionProcessor;
    std::unique_ptr<TMovementLockProcessor> FMovementLockProcessor;
    TPaintMode FPaintModeToApply = PMNone;
    TShapeFillMode FFillTypeToApply = ftPaintMode;
    bool FInverseOperationToApply = false;
    bool FPostFillToolRequired = false;
    TPoint FFillOrientationStart{2147483647, 2147483647};
    TPoint FFillOrientationEnd{2147483647, 2147483647};
};

class TFilledPolygonTool : public TAbstractFilledPolygonTool {
public:
    static constexpr TCursor polygonCursor = 18;

    explicit TFilledPolygonTool(IDrawingFramework *drawingFramework);
    ~TFilledPolygonTool() override;

    TToolIdentifier getId() override;
    TCursor getCursor() override;
    QString getHint() override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    bool getAutoClose() override;
};
