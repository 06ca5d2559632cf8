#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"

class IDrawingFramework;
class TDrawTool;
class TLine;
class TPolygon2d;
class TProject;

// The interactive entry of a closed polygon on the canvas. Dragging with the button held adds
// freehand edges; a release turns the next edge into a rubber-band line that follows the cursor
// and the next press fixes it. The polygon closes on a release when one of these holds, in this
// order: the close key (Ctrl) is held and a click may close, auto close is on, the released
// button is not the one that started the polygon, or the polygon has more than two dots and the
// last lies within 3 pixels of the first. The finish shortcut closes from the rubber band, the
// cancel shortcut empties everything. The owning tool forwards its cursor and key operations and
// takes the finished polygon; it resets the entry afterwards.
class TPolygonCanvasSelectionProcessor {
public:
    enum TState : uint8_t { stNone, stDraw, stLinePreview, stFinalized };

    // drawTool is the owning tool (borrowed): it gives the project and the drawing framework.
    explicit TPolygonCanvasSelectionProcessor(TDrawTool *drawTool);
    ~TPolygonCanvasSelectionProcessor();
    TPolygonCanvasSelectionProcessor(const TPolygonCanvasSelectionProcessor &) = delete;
    TPolygonCanvasSelectionProcessor &operator=(const TPolygonCanvasSelectionProcessor &) = delete;

    void reset();
    // Releases the mouse capture and resets.
    void stop();
    bool isInitial() const { return FState == stNone; }

    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint projectPos);
    void cursorMove(TFloatPoint projectPos);
    void cursorEndDraw(TFloatPoint projectPos);
    void cursorLeave();
    // True when the key was consumed (the cancel or finish shortcut).
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down);

    // The polygon and, with symmetry supported and enabled in the project, its symmetric copies;
    // entry 0 is a copy of the polygon itself.
    std::vector<std::unique_ptr<TPolygon2d>> getPolygonsToRender() const;
    // Clears the outline; with keepSymmetryEntries and the symmetry enabled the copies' outlines
    // stay (they are filled later, after the direction of a directed fill is chosen).
    void removeVisualSelection(bool keepSymmetryEntries);

    TState state() const { return FState; }
    TCursorDrawAction firstDrawAction() const { return FFirstDrawAction; }
    TCursorDrawAction activeDrawAction() const { return FActiveDrawAction; }
    const TPolygon2d &polygon() const { return *FPolygon; }
    TPolygon2d &polygon() { return *FPolygon; }
    TFloatPoint currentPosition() const { return FCurrentPosition; }
    TFloatPoint firstStrokeStartPosition() const { return FFirstStrokeStartPosition; }
    // The rubber band's ends while it shows; null otherwise.
    const TLine *selectionPreviewLine() const { return FSelectionPreviewLine.get(); }

    bool supportsSymmetry() const { return FSupportsSymmetry; }
    void setSupportsSymmetry(bool value) { FSupportsSymmetry = value; }
    bool autoClose() const { return FAutoClose; }
    void setAutoClose(bool value) { FAutoClose = value; }
    bool isometricLineLock() const { return FIsometricLineLock; }
    void setIsometricLineLock(bool value) { FIsometricLineLock = value; }
    // Virtual-key code of the key that closes on the next click (Ctrl unless changed).
    uint16_t extraKeyToCloseOnNextClick() const { return FExtraKeyToCloseOnNextClick; }
    void setExtraKeyToCloseOnNextClick(uint16_t value) { FExtraKeyToCloseOnNextClick = value; }
    // A release of a button other than the first closes the polygon (the default).
    bool closeOnOtherButton() const { return FCloseOnOtherButton; }
    void setCloseOnOtherButton(bool value) { FCloseOnOtherButton = value; }

private:
    TProject *project() const;
    IDrawingFramework *framework() const;
    void addPolygonDot(TPoint dot);
    void updatePreviewLine(TPoint first, TPoint last);
    void clearPreviewLine();
    void closePolygon();
    bool closeRuleHolds(TCursorDrawAction releasedAction) const;
    bool isSymmetryEnabled() const;
    void captureMouse();
    void releaseMouse();
    void planOverlayUpdate(const TRectangle &area);
    // The project's lime outline (placed edges fixed, the rubber band dynamic) and its
    // single-pixel marker at the cursor.
    void addFixedOverlayLine(const TLine &line);
    void clearFixedOverlayLines();
    void setDynamicOverlayLines(const std::vector<std::unique_ptr<TLine>> &lines);
    void clearDynamicOverlayLines();
    void showSinglePixel(TPoint pixel);
    void hideSinglePixel();

    TDrawTool *FDrawTool; // the owning tool, borrowed
    TFloatPoint FCurrentPosition = TFloatPoint::asEmpty();
    TFloatPoint FFirstStrokeStartPosition = TFloatPoint::asEmpty();
    TCursorDrawAction FFirstDrawAction = cdaNone;
    TCursorDrawAction FActiveDrawAction = cdaNone;
    TState FState = stNone;
    std::unique_ptr<TPolygon2d> FPolygon;
    std::unique_ptr<TLine> FSelectionPreviewLine;
    bool FSupportsSymmetry = false;
    bool FAutoClose = false;
    bool FIsometricLineLock = false;
    bool FCloseOnNextClickValid = true;
    bool FCloseOnOtherButton = true;
    uint16_t FExtraKeyToCloseOnNextClick;
};
