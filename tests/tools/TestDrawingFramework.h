#pragma once

// A drawing framework and drawing area for tool tests: no window, a real project and brush (both
// borrowed), and records of what the tools asked of the views (planned areas, renders, cursor
// refreshes, scrolling, cursor capture). Installing it makes it the framework getDrawingFramework()
// answers for the lifetime of the object.

#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/ShortCut.h"
#include "painting/DrawingFramework.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Answers view queries from plain fields and keeps the capture state. Canvas, visible and view
// port areas share one rectangle each for canvas and project, so a test cannot make them differ.
// The using declaration keeps the base's other isCursorCaptured overloads visible, which the
// override would otherwise hide.
class TTestCanvasView : public ICanvasViewInformation {
public:
    using ICanvasViewInformation::isCursorCaptured;
    TRectangle getCanvasArea() const override { return canvasArea; }
    TRectangle getVisibleCanvasArea() const override { return canvasArea; }
    TRectangle getVisibleProjectArea() const override { return projectArea; }
    TRectangle getViewPortCanvas() const override { return canvasArea; }
    TRectangle getViewPortProject() const override { return projectArea; }
    float getScale() const override { return displayScale; }
    TPoint getPixelSize() const override { return pixelSize; }
    QString getCanvasId() const override { return canvasId; }
    bool isCursorCaptured(bool requireMouseDown) const override
    {
        // The flags must match exactly: while captured with buttonDown set, a query with
        // requireMouseDown false answers false.
        return captured && requireMouseDown == buttonDown;
    }
    // Each call counts, even when the cursor is already captured. buttonDown is left alone, so a
    // test sets it itself.
    void captureCursor() override
    {
        captured = true;
        ++captureCount;
    }
    void releaseCursorCapture() override
    {
        captured = false;
        ++releaseCount;
    }

    TRectangle canvasArea{0, 0, 100, 100};
    TRectangle projectArea{0, 0, 100, 100};
    float displayScale = 1.0f;
    TPoint pixelSize{1, 1};
    QString canvasId = QStringLiteral("workWindow");
    bool captured = false;
    bool buttonDown = false; // a mouse button is held while captured
    int captureCount = 0;
    int releaseCount = 0;
};

// One view at zoom 1 whose canvas and project coordinates coincide.
class TTestDrawingArea : public IDrawingArea {
public:
    // No scale or offset is applied; only the conversion to whole pixels separates the two
    // systems.
    TPoint projectToCanvas(const TFloatPoint &position) const override { return position.intPoint(false); }
    TPoint desktopScreenPosToCanvasPos(const TPoint &point) const override { return point; }
    TPoint getMouseCanvasPos() const override { return mouseProjectPos.intPoint(false); }
    TPoint getDesktopMousePos() const override { return desktopMousePos; }
    int32_t getScreenWidth() const override { return screenWidth; }
    TFloatPoint getMouseProjectPos() const override { return mouseProjectPos; }
    // The new position is what getMouseProjectPos() and getMouseCanvasPos() report from then on;
    // desktopMousePos does not follow.
    void setMouseCursorTo(double x, double y) override { mouseProjectPos = TFloatPoint{x, y}; }
    TFloatPoint getZoomCenter() const override { return TFloatPoint{0, 0}; }
    TFloatPoint getCanvasToProjectMultiplier() const override { return TFloatPoint{1, 1}; }
    // The zoom stays 1: the setters below ignore their arguments and leave no record.
    int32_t getZoomValue() const override { return 1; }
    void setZoomValueAndCenter(int32_t, const TFloatPoint &) override {}
    void setZoomValueAligned(int32_t, const TPoint &, const TFloatPoint &, bool) override {}
    void zoomTo(const TRectangle &) override {}
    void centerDrawingArea(const TFloatPoint &) override {}
    // Passed on to the view, so captures asked of the area and of the view add up in the same
    // counters.
    void captureCursor() override { view.captureCursor(); }
    void releaseCursorCapture() override { view.releaseCursorCapture(); }
    TRectangle viewPortProject() const override { return view.projectArea; }
    TRectangle visibleProjectArea() const override { return view.projectArea; }
    ICanvasViewInformation *canvasViewInformation() override { return &view; }
    // Partial renders are counted only here; a whole-view render goes into renderedFrames and
    // leaves this counter as it is.
    void renderCanvas(const TRectangleList *, const TRectangleList &, int32_t) override { ++renderCanvasCount; }
    void renderCanvas(int32_t frameIndex) override
    {
        // Recorded before the callback runs, so the callback already finds its own frame at the
        // end of the list.
        renderedFrames.push_back(frameIndex);
        if (onRenderFrame)
            onRenderFrame(frameIndex);
    }
    void mouseRefresh() override { ++mouseRefreshCount; }
    void setZoomCenter(const TFloatPoint &) override {}
    void focusArea(const TRectangle &) override {}
    void rearrangeDrawingArea() override {}

    TFloatPoint mouseProjectPos{0, 0};
    TPoint desktopMousePos{0, 0};
    int32_t screenWidth = 1920;
    TTestCanvasView view;
    int renderCanvasCount = 0;
    int mouseRefreshCount = 0;
    std::vector<int32_t> renderedFrames; // whole-view renders, by frame
    std::function<void(int32_t frameIndex)> onRenderFrame;
};

class TTestDrawingFramework : public IDrawingFramework {
public:
    // Mode and area stay together so that plannedUnion() can pick out the areas of one mode.
    struct TPlannedUpdate {
        TViewUpdateMode mode;
        TRectangle area;
    };

    TTestDrawingFramework(TProject *project, TBitmapBrush *brush) : project(project), currentBrush(brush)
    {
        // The framework in place has to be read before this one replaces it. Since the destructor
        // puts it back, nested instances must be destroyed in reverse order of creation.
        FPrevious = getDrawingFramework();
        setDrawingFramework(this);
    }
    ~TTestDrawingFramework() override { setDrawingFramework(FPrevious); }
    // A copy would not be installed itself, yet its destructor would put the earlier framework
    // back while the original is still in use.
    TTestDrawingFramework(const TTestDrawingFramework &) = delete;
    TTestDrawingFramework &operator=(const TTestDrawingFramework &) = delete;

    TProject *getProject() const override { return project; }
    TBitmapBrush *brush() const override { return currentBrush; }
    TPaintMode paintMode() const override { return currentPaintMode; }
    IDrawingArea *activeDrawingArea() const override { return drawingArea; }
    TFloatPoint getMouseProjectPos() const override
    {
        // An attached drawing area takes precedence, so setting mouseProjectPos on the framework
        // has an effect only while drawingArea is null.
        return drawingArea ? drawingArea->getMouseProjectPos() : mouseProjectPos;
    }
    TFloatPoint latestProjectPos() const override { return latestPos; }
    TFloatPoint latestProjectCursorUpPosition() const override { return latestCursorUpPos; }
    TPoint latestBrushPickPlacePosition() const override { return brushPickPlacePos; }
    void setLatestBrushPickPlacePosition(const TPoint &position) override { brushPickPlacePos = position; }
    TShortCut activeShortCut() const override { return shortCut; }
    bool isTileModificationToolInUse() const override { return tileModificationToolInUse; }

    void includeForViewUpdate(TViewUpdateMode mode, const TRectangle &area) override
    {
        // Empty areas are recorded too; plannedUnion() skips them.
        plannedUpdates.push_back({mode, area});
    }
    void processPendingViewUpdates() override
    {
        // Counts every call, even when nothing is planned.
        ++renderCount;
        renderedUpdates.insert(renderedUpdates.end(), plannedUpdates.begin(), plannedUpdates.end());
        // Without this the same areas would be moved again at the next render and appear twice in
        // allPlannedUpdates().
        plannedUpdates.clear();
    }
    void cursorRefresh(bool allowMidOperation) override
    {
        ++cursorRefreshCount;
        lastCursorRefreshAllowedMidOperation = allowMidOperation;
    }
    void repositionViews(const TRectangle &areaToEnsure, bool forceCenter) override
    {
        ensuredAreas.push_back(areaToEnsure);
        // Both overloads write this flag, so it tells about the latest call of either.
        lastRepositionForcedCenter = forceCenter;
    }
    void repositionViews(const TFloatPoint &projectPositionToMakeVisible, bool forceCenter) override
    {
        ensuredPositions.push_back(projectPositionToMakeVisible);
        lastRepositionForcedCenter = forceCenter;
    }

    // The shift values keep one stereo offset per stroke piece; the offset is the project's stereo
    // settings' offsetDelta (stereoOffsetDelta while the project has no stereo processor).
    const std::vector<int32_t> &stereoDrawingShiftValues() const override { return shiftValues; }
    void applyLatestOffsetToStereoDrawingShiftValue(int32_t index) override
    {
        // Without a project, or with a negative index, the list stays as it is.
        if (!project || index < 0)
            return;
        const int32_t delta = readOffsetDelta();
        // Gaps are filled with the current offset. With an empty list, offset 3 and index 2 give
        // 3, 3, 3; a later call with offset 5 and index 1 changes only that entry, giving 3, 5, 3.
        while (static_cast<int32_t>(shiftValues.size()) < index + 1)
            shiftValues.push_back(delta);
        shiftValues[static_cast<std::size_t>(index)] = delta;
    }
    void removeFirstStereoDrawingShiftValue() override
    {
        // The remaining entries move down by one, so 3, 5, 3 becomes 5, 3 and the former index 1
        // is now 0.
        if (!shiftValues.empty())
            shiftValues.erase(shiftValues.begin());
    }
    void resetStereoDrawingShiftValues() override
    {
        // Returns the offset to that of the first piece still in the list, 3 for the values 3, 5,
        // 3. It has to be read before the list is cleared.
        if (project && !shiftValues.empty())
            writeOffsetDelta(shiftValues.front());
        shiftValues.clear();
    }
    int32_t getStereoDrawingShiftValue(int32_t index) const
    {
        // An index outside the list gives 0, which a caller cannot tell from a stored 0.
        return index >= 0 && index < static_cast<int32_t>(shiftValues.size())
                   ? shiftValues[static_cast<std::size_t>(index)]
                   : 0;
    }
    void processAnimPaintingFrameSwitch() override
    {
        // The count goes up first, so the callback sees the switch that it belongs to.
        ++animFrameSwitchCount;
        if (onAnimPaintingFrameSwitch)
            onAnimPaintingFrameSwitch();
    }
    IDrawingArea *getMagnifyFrame() const override { return magnifyFrame; }
    IDrawingArea *getAnimationFrame() const override { return animationFrame; }
    void updateViews(TViewUpdateMode mode) override
    {
        updatedViews.push_back(mode);
        if (onUpdateViews)
            onUpdateViews(mode);
    }

    // Every area planned since the last clearViewRecords, rendered or not.
    std::vector<TPlannedUpdate> allPlannedUpdates() const
    {
        // Rendered areas come first and pending ones after, which is the order of planning, since
        // each render appends to the end.
        std::vector<TPlannedUpdate> all = renderedUpdates;
        all.insert(all.end(), plannedUpdates.begin(), plannedUpdates.end());
        return all;
    }
    // The union of every planned area of the mode; empty when none.
    TRectangle plannedUnion(TViewUpdateMode mode) const
    {
        TRectangle result = TRectangle::emptyRectangle();
        for (const TPlannedUpdate &update : allPlannedUpdates()) {
            if (update.mode != mode || update.area.isEmpty())
                continue;
            // The first area that counts is taken whole; otherwise the coordinates of the empty
            // rectangle would enter the minimum and maximum.
            if (result.isEmpty()) {
                result = update.area;
                continue;
            }
            const int32_t left = std::min(result.left, update.area.left);
            const int32_t top = std::min(result.top, update.area.top);
            // Rectangles hold a width and height, so the far edges are worked out first. {0, 0, 4,
            // 4} and {6, 2, 3, 5} have right edges 4 and 9 and bottom edges 4 and 7, giving {0, 0,
            // 9, 7}; the gap between them is included.
            const int32_t right = std::max(result.left + result.width, update.area.left + update.area.width);
            const int32_t bottom = std::max(result.top + result.height, update.area.top + update.area.height);
            result = TRectangle{left, top, right - left, bottom - top};
        }
        return result;
    }
    // Leaves updatedViews, animFrameSwitchCount, the two last-call flags and the shift values
    // untouched, so a test that compares those has to reset them itself.
    void clearViewRecords()
    {
        plannedUpdates.clear();
        renderedUpdates.clear();
        renderCount = 0;
        cursorRefreshCount = 0;
        ensuredAreas.clear();
        ensuredPositions.clear();
    }

    TProject *project;
    TBitmapBrush *currentBrush;
    TPaintMode currentPaintMode = PMPaint;
    IDrawingArea *drawingArea = nullptr; // borrowed; null: no view
    TFloatPoint mouseProjectPos{0, 0};
    TFloatPoint latestPos{0, 0};
    // Starts empty, which stands for no cursor release so far.
    TFloatPoint latestCursorUpPos = TFloatPoint::asEmpty();
    TPoint brushPickPlacePos{0, 0};
    TShortCut shortCut = scNone;
    bool tileModificationToolInUse = false;

    std::vector<TPlannedUpdate> plannedUpdates;  // planned since the last render
    std::vector<TPlannedUpdate> renderedUpdates; // rendered by processPendingViewUpdates
    int renderCount = 0;
    int cursorRefreshCount = 0;
    bool lastCursorRefreshAllowedMidOperation = false;
    std::vector<TRectangle> ensuredAreas;
    std::vector<TFloatPoint> ensuredPositions;
    bool lastRepositionForcedCenter = false;

    std::vector<int32_t> shiftValues;
    int32_t stereoOffsetDelta = 0;
    int32_t readOffsetDelta() const
    {
        // A null project also leads to the fallback field. writeOffsetDelta() makes the same
        // choice, so a written value is read back from the same place.
        TStereoDrawProcessor *stereo = project ? project->stereoDrawProcessor() : nullptr;
        return stereo ? stereo->offsetDelta() : stereoOffsetDelta;
    }
    void writeOffsetDelta(int32_t value)
    {
        if (TStereoDrawProcessor *stereo = project ? project->stereoDrawProcessor() : nullptr)
            stereo->setOffsetDelta(value);
        else
            stereoOffsetDelta = value;
    }
    int animFrameSwitchCount = 0;
    // May stay unset: it is tested before each call, as are the other callbacks.
    std::function<void()> onAnimPaintingFrameSwitch;
    IDrawingArea *magnifyFrame = nullptr;   // borrowed; null: no main view
    IDrawingArea *animationFrame = nullptr; // borrowed; null: no preview view
    std::vector<TViewUpdateMode> updatedViews;
    std::function<void(TViewUpdateMode mode)> onUpdateViews;

private:
    // Not owned; it must still be alive when the destructor installs it again.
    IDrawingFramework *FPrevious = nullptr;
};
