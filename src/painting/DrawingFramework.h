#pragma once

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShortCut.h"

#include <cstdint>
#include <vector>

#include <QString>

class TBitmapBrush;
class TProject;
class TRectangleList;

// What one view tells the code that draws on it: where its canvas and the project part it shows
// lie, and how many screen pixels one project pixel takes. Canvas coordinates count pixels of the
// view's paint box; project coordinates count project pixels.
class ICanvasViewInformation {
public:
    virtual ~ICanvasViewInformation() = default;
    // The whole canvas, (0, 0, paint box width, paint box height).
    virtual TRectangle getCanvasArea() const = 0;
    // The part of the canvas the user sees, and the project area under it.
    virtual TRectangle getVisibleCanvasArea() const = 0;
    virtual TRectangle getVisibleProjectArea() const = 0;
    // Where the view port lies on the canvas, and the project rectangle it shows.
    virtual TRectangle getViewPortCanvas() const = 0;
    virtual TRectangle getViewPortProject() const = 0;
    virtual float getScale() const = 0;
    // Display units per project pixel, per axis; (0, 0) while no project is open.
    virtual TPoint getPixelSize() const = 0;
    // "workWindow", "fullScreenWindow", "previewWindow" or "drawingGridSettings".
    virtual QString getCanvasId() const = 0;
    // This view holds the mouse capture and a mouse button is held (requireMouseDown true), or no
    // button is held (false).
    virtual bool isCursorCaptured(bool requireMouseDown) const = 0;
    virtual void captureCursor() = 0;
    virtual void releaseCursorCapture() = 0;

    // Captured with no button held: a capture a tool took to follow the cursor between clicks.
    bool isCursorCaptured() const { return isCursorCaptured(false); }
};

// One view of a project (a drawing area of a canvas window). The canvas implements it; tools and
// selections reach it through the drawing framework and never see the widget.
class IDrawingArea {
public:
    virtual ~IDrawingArea() = default;
    virtual TPoint projectToCanvas(const TFloatPoint &position) const = 0;
    virtual TPoint desktopScreenPosToCanvasPos(const TPoint &point) const = 0;
    virtual TPoint getMouseCanvasPos() const = 0;
    // The mouse pointer on the desktop (screen pixels) and the width of the screen showing the
    // view; the view tools read them here so that no tool touches the window system itself.
    virtual TPoint getDesktopMousePos() const = 0;
    virtual int32_t getScreenWidth() const = 0;
    virtual TFloatPoint getMouseProjectPos() const = 0;
    // Moves the mouse pointer to a project position of this view.
    virtual void setMouseCursorTo(double x, double y) = 0;
    virtual TFloatPoint getZoomCenter() const = 0;
    virtual TFloatPoint getCanvasToProjectMultiplier() const = 0;
    virtual int32_t getZoomValue() const = 0;
    virtual void setZoomValueAndCenter(int32_t value, const TFloatPoint &center) = 0;
    // Zooms so that the project position stays at the canvas position. zoomingIn (the direction
    // the user asked for, whether or not the zoom value could change) lets a view near its edge
    // move on towards that edge.
    virtual void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                                     const TFloatPoint &alignedProjectPosition, bool zoomingIn) = 0;
    virtual void zoomTo(const TRectangle &rectangle) = 0;
    virtual void centerDrawingArea(const TFloatPoint &projectCenterPosition) = 0;
    virtual void captureCursor() = 0;
    virtual void releaseCursorCapture() = 0;
    // The project area the view port covers and the part of it that is visible.
    virtual TRectangle viewPortProject() const = 0;
    virtual TRectangle visibleProjectArea() const = 0;
    virtual ICanvasViewInformation *canvasViewInformation() = 0;
    // The mouse pointer is over the part of this view that shows the canvas (for the wheel's zoom).
    // A view in a window answers for the window under the pointer; this one only knows positions.
    virtual bool isMouseOnCanvas()
    {
        ICanvasViewInformation *view = canvasViewInformation();
        return view && view->getVisibleCanvasArea().isInArea(getMouseCanvasPos());
    }
    // Redraws the view: the pixels of pixelAreas (may be null) are composed again and the overlays
    // of overlayAreas drawn over them, for frameIndex (-1: the frame the project shows now).
    virtual void renderCanvas(const TRectangleList *pixelAreas, const TRectangleList &overlayAreas,
                              int32_t frameIndex) = 0;
    // Redraws the whole view showing frameIndex (-1: the frame the project shows now); playback
    // passes the frame it shows.
    virtual void renderCanvas(int32_t frameIndex) = 0;
    // The active tool replays the last cursor move and the cursor shape is set again.
    virtual void mouseRefresh() = 0;
    virtual void setZoomCenter(const TFloatPoint &centerPoint) = 0;
    // Scrolls just enough to show the project area.
    virtual void focusArea(const TRectangle &rectangle) = 0;
    // Lays the view out again, keeping its zoom centre.
    virtual void rearrangeDrawingArea() = 0;
    // A press under way on the view will never see its release (a modal window took over): the
    // view lets its buttons go where the pointer was last seen, as their releases would.
    virtual void releaseHeldButtons() {}
};

// The application-wide hub between the views of the current project and whatever edits it. The
// canvas builds the real one and installs it; until then getDrawingFramework() answers nullptr and
// callers skip view updates, cursor refreshes and scrolling.
class IDrawingFramework {
public:
    virtual ~IDrawingFramework() = default;

    virtual TProject *getProject() const = 0;
    // The application's current brush; nullptr before it exists.
    virtual TBitmapBrush *brush() const = 0;
    virtual TPaintMode paintMode() const = 0;
    // The view that has the cursor or was used last; nullptr when none.
    virtual IDrawingArea *activeDrawingArea() const = 0;
    virtual TFloatPoint getMouseProjectPos() const = 0;
    virtual TFloatPoint latestProjectPos() const = 0;
    virtual TFloatPoint latestProjectCursorUpPosition() const = 0;
    virtual TPoint latestBrushPickPlacePosition() const = 0;
    virtual void setLatestBrushPickPlacePosition(const TPoint &position) = 0;
    virtual TShortCut activeShortCut() const = 0;
    virtual bool isTileModificationToolInUse() const = 0;

    // View updates: areas planned for the next render, rendered by processPendingViewUpdates.
    virtual void includeForViewUpdate(TViewUpdateMode mode, const TRectangle &area) = 0;
    virtual void processPendingViewUpdates() = 0;
    virtual void cursorRefresh(bool allowMidOperation) = 0;
    virtual void repositionViews(const TRectangle &areaToEnsure, bool forceCenter) = 0;
    virtual void repositionViews(const TFloatPoint &projectPositionToMakeVisible, bool forceCenter) = 0;

    // Stereo drawing keeps one shift value per stroke piece.
    virtual const std::vector<int32_t> &stereoDrawingShiftValues() const = 0;
    virtual void applyLatestOffsetToStereoDrawingShiftValue(int32_t index) = 0;
    virtual void removeFirstStereoDrawingShiftValue() = 0;
    virtual void resetStereoDrawingShiftValues() = 0;
    // Moves the project to its next frame while painting across frames.
    virtual void processAnimPaintingFrameSwitch() = 0;

    // The main canvas view (the full-screen window's while that is open) and the preview window's
    // view; nullptr while that window is missing.
    virtual IDrawingArea *getMagnifyFrame() const = 0;
    virtual IDrawingArea *getAnimationFrame() const = 0;
    // Renders the whole project area of the current project into both views at once.
    virtual void updateViews(TViewUpdateMode mode) = 0;
};

// The installed framework; nullptr until the canvas installs one. The installer keeps ownership
// and removes it (setDrawingFramework(nullptr)) before destroying it.
IDrawingFramework *getDrawingFramework();
void setDrawingFramework(IDrawingFramework *framework);
