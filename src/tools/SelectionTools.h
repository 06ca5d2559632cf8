#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/FilledPolygonTools.h"
#include "tools/FilledShapeTools.h"

class TBooleanMap;
class TCombinedOperation;
class TFilledRotatedOval;
class TFilledRotatedRectangle;
class TPixelSelection;

// How the next shape changes the pixel selection: replace it, add to it, or cut out of it.
enum TSelectionModificationMode : uint8_t { smReset, smAdd, smSubtract };

// What the pixel selection tools share: Shift adds and the subtract key removes (chosen by the
// keys held between drags), a plain press replaces the old selection (the clearing recorded in
// the same undo step as the new shape), and hovering over selected pixels hands the input to the
// move selection tool (over floating pixels to the layer mover).
class TSelectionToolsExtraBehavior {
public:
    // selectionTool is the owning tool (borrowed).
    explicit TSelectionToolsExtraBehavior(TDrawTool *selectionTool);
    TSelectionToolsExtraBehavior(const TSelectionToolsExtraBehavior &) = delete;
    TSelectionToolsExtraBehavior &operator=(const TSelectionToolsExtraBehavior &) = delete;

    void reset();
    // True when the mode changed. During a drag the mode stays; Shift or the subtract key then
    // lets Shift and Ctrl act as shape options (only once they were released, when they chose the
    // mode at the press).
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down);
    // With applySubtractToInitialDrawAction a left press in subtract mode becomes an inverse one.
    void processStartDraw(bool applySubtractToInitialDrawAction);
    // A plain left press clears an existing selection, recorded in a combined operation that the
    // tool's store closes; the cleared area, empty when nothing was cleared.
    TRectangle resetSelectionOnInitialStartDraw(TPixelSelection *pixelSelection);
    void controlTemporarySelectionMoveTool(TPixelSelection *pixelSelection, TFloatPoint position);
    // Alt, or Ctrl while the temporary layer mover's shortcut is Alt alone.
    static uint16_t getDeselectExtraKey();
    // Cancel: takes back the clearing of the old selection and switches an empty selection off.
    void stop();
    // keepPendingReplacement: the shape stays editable (the extended edit mode), so the clearing
    // stays open to a cancel.
    void finish(bool keepPendingReplacement = false);
    // A press that ended without a shape (a click) still cleared the old selection: its combined
    // operation is closed here, and the now empty selection switched off, so that the click is
    // one undo step of its own and nothing later lands in it.
    void closePendingReplacement();

    // The cursor or hint argument of the current mode.
    TCursor cursorOfMode(TCursor resetCursor, TCursor addCursor, TCursor subtractCursor) const;
    // The usage hint with the subtract key's name as its argument.
    static QString hintWithSubtractKey(const QString &key);

    TSelectionModificationMode selectionModificationMode() const { return FSelectionModificationMode; }
    bool allowExtraKeysForShapeOptions() const { return FAllowExtraKeysForShapeOptions; }
    bool executeUndoOnStop() const { return FExecuteUndoOnStop; }

private:
    void dispatchOptionsChanged();
    // An enabled selection without a set pixel is switched off (and announced).
    void disableEmptySelection();

    TDrawTool *FSelectionTool; // the owning tool, borrowed
    TSelectionModificationMode FSelectionModificationMode = smReset;
    bool FAllowExtraKeysForShapeOptions = false;
    bool FExecuteUndoOnStop = false;
    // The bracket the clearing opened; closed by the behaviour only while it is still the open one.
    TCombinedOperation *FOpenedCombinedOperation = nullptr;
};

// The rectangle and oval selection tools: a dragged bounding rectangle whose shape is applied to
// the pixel selection (set, or cleared for an inverse press) as one undo step.
class TBoundingRectangleSelectionTool : public TFilledBoundingRectangleShapeTool {
public:
    explicit TBoundingRectangleSelectionTool(IDrawingFramework *drawingFramework);
    ~TBoundingRectangleSelectionTool() override;

    void reset() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    bool isExtendedEditModeEnabled() override;
    bool allowsShapeOptionKeys() override;

    TSelectionToolsExtraBehavior &selectionToolsExtraBehavior() { return *FSelectionToolsExtraBehavior; }

protected:
    // The cursors of smReset, smAdd and smSubtract, and the hint keys without and during a drag.
    virtual TCursor modeCursor(TSelectionModificationMode mode) const = 0;
    virtual QString hintKey(bool dragging) const = 0;
    virtual bool refreshesCursorOnClear() const { return false; }

    std::unique_ptr<TSelectionToolsExtraBehavior> FSelectionToolsExtraBehavior;
};

class TRectangleSelectionTool : public TBoundingRectangleSelectionTool {
public:
    explicit TRectangleSelectionTool(IDrawingFramework *drawingFramework);
    ~TRectangleSelectionTool() override;

    TToolIdentifier getId() override;
    void updateShapeDimensions() override;

protected:
    TCursor modeCursor(TSelectionModificationMode mode) const override;
    QString hintKey(bool dragging) const override;

private:
    std::unique_ptr<TFilledRotatedRectangle> FFilledRotatedRectangle;
};

class TOvalSelectionTool : public TBoundingRectangleSelectionTool {
public:
    explicit TOvalSelectionTool(IDrawingFramework *drawingFramework);
    ~TOvalSelectionTool() override;

    TToolIdentifier getId() override;
    void updateShapeDimensions() override;

protected:
    TCursor modeCursor(TSelectionModificationMode mode) const override;
    QString hintKey(bool dragging) const override;
    bool refreshesCursorOnClear() const override { return true; }

private:
    std::unique_ptr<TFilledRotatedOval> FFilledRotatedOval;
};

// A polygon entered on the canvas and applied to the pixel selection when it closes.
class TPolygonSelectionTool : public TAbstractFilledPolygonTool {
public:
    explicit TPolygonSelectionTool(IDrawingFramework *drawingFramework);
    ~TPolygonSelectionTool() override;

    bool getAllowsTemporaryLayerMover() override;
    void reset() override;
    bool prepare() override;
    // Unlike the fill tool, a cancel also takes back the clearing of the old selection.
    void stop(bool toolSwitch) override;
    void finish() override;
    void postProcessAndStoreChanges() override;
    TToolIdentifier getId() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    bool usesPaintMode() override;
    bool modifiesPixelSelection() override;
    bool getAutoClose() override;
    bool isInverseOperation() override;

    // A polygon is being entered.
    bool hasStarted() const;
    TSelectionToolsExtraBehavior &selectionToolsExtraBehavior() { return *FSelectionToolsExtraBehavior; }

private:
    std::unique_ptr<TSelectionToolsExtraBehavior> FSelectionToolsExtraBehavior;
};

// Drags the selection mask (not the pixels) by whole pixels, snapping to tiles while a tile-map
// project places tiles. Usually the temporary tool while the cursor rests on selected pixels.
class TMoveSelectionTool : public TCanvasTool {
public:
    static constexpr TCursor moveSelectionCursor = 58;

    explicit TMoveSelectionTool(IDrawingFramework *drawingFramework);
    ~TMoveSelectionTool() override;

    // Takes over as temporary tool from a selection tool while the cursor rests on selected
    // pixels, or hands back when that no longer holds; true when it took over.
    bool controlTemporaryMoveTool(TPixelSelection *pixelSelection, TFloatPoint position);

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

    TFloatPoint dragStartPosition() const { return FFDragStartPosition; }
    const TBooleanMap *floatingSelectionPortion() const { return FFloatingSelectionPortion.get(); }

private:
    bool startMove(TFloatPoint position);
    TRectangle calculateTargetArea(TFloatPoint position, bool snapToTiles) const;
    void moveTo(TFloatPoint position);
    TPixelSelection *activePixelSelection() const;

    TFloatPoint FFDragStartPosition = TFloatPoint::asEmpty();
    std::unique_ptr<TBooleanMap> FFloatingSelectionPortion;
    TPoint FFloatingSelectionPortionInitialOffset = undefinedPoint;
};
