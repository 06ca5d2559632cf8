#pragma once

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShortCut.h"

#include <cstdint>
#include <vector>

class TBitmapBrush;
class TProject;

// What one view tells the code that draws on it: where its canvas and the project part it shows
// lie, and how many screen pixels one project pixel takes.
class ICanvasViewInformation {
public:
    virtual ~ICanvasViewInformation() = default;
    virtual TRectangle getCanvasArea() const = 0;
    virtual TRectangle getProjectArea() const = 0;
    virtual float getDisplayScale() const = 0;
    virtual bool isCursorCaptured() const = 0;
    virtual void captureCursor() = 0;
    virtual void releaseCursorCapture() = 0;
};

// One view of a project (a drawing area of a canvas window). The canvas implements it; tools and
// selections reach it through the drawing framework and never see the widget.
class IDrawingArea {
public:
    virtual ~IDrawingArea() = default;
    virtual TPoint projectToCanvas(const TFloatPoint &position) const = 0;
    virtual TPoint desktopScreenPosToCanvasPos(const TPoint &point) const = 0;
    virtual TPoint getMouseCanvasPos() const = 0;
    virtual TFloatPoint getMouseProjectPos() const = 0;
    // Moves the mouse pointer to a project position of this view.
    virtual void setMouseCursorTo(double x, double y) = 0;
    virtual TFloatPoint getZoomCenter() const = 0;
    virtual TFloatPoint getCanvasToProjectMultiplier() const = 0;
    virtual int32_t getZoomValue() const = 0;
    virtual void setZoomValueAndCenter(int32_t value, const TFloatPoint &center) = 0;
    virtual void setZoomValueAligned(int32_t value, const TPoint &alignedCanvasPosition,
                                     const TFloatPoint &alignedProjectPosition) = 0;
    virtual void zoomTo(const TRectangle &rectangle) = 0;
    virtual void centerDrawingArea(const TFloatPoint &projectCenterPosition) = 0;
    virtual void captureCursor() = 0;
    virtual void releaseCursorCapture() = 0;
    // The project area the view port covers and the part of it that is visible.
    virtual TRectangle viewPortProject() const = 0;
    virtual TRectangle visibleProjectArea() const = 0;
    virtual ICanvasViewInformation *canvasViewInformation() = 0;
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
};

// The installed framework; nullptr until the canvas installs one. The installer keeps ownership
// and removes it (setDrawingFramework(nullptr)) before destroying it.
IDrawingFramework *getDrawingFramework();
void setDrawingFramework(IDrawingFramework *framework);
