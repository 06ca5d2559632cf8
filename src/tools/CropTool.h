#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/CanvasTool.h"

class TAppEvent;
class TAppEventHandler;
class TBoundingRectangleDefinition;
class TFourPointTransformationHandler;

// Crops the whole project to a rectangle. The drag chooses it; the release turns it into a frame
// with resize handles that can be adjusted (each finished handle drag is an undo step of its own)
// until the finish shortcut crops or the cancel shortcut starts over. Applying or cancelling
// removes the frame steps again, so only the crop stays in the history.
class TCropTool : public TCanvasTool {
public:
    enum TModificationMode : uint8_t { mmInitialAreaSelection, mmExtended };

    static constexpr TCursor cropCursor = 24;

    explicit TCropTool(IDrawingFramework *drawingFramework);
    ~TCropTool() override;

    bool getAllowsTemporaryLayerMover() override;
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
    bool isShortCutUsed(TShortCut shortCut) override;
    // While the crop frame is adjusted with its handles.
    bool mustBeFinishedFirst() override;

    // Frames the smallest area holding every opaque pixel of the selected timeline frames, ready
    // to be adjusted; nothing when there is no such pixel.
    void preselectMinArea();

    // The dragged rectangle clipped to the project; empty without a project.
    TRectangle getCropArea() const;

    TModificationMode modificationMode() const { return FModificationMode; }
    TBoundingRectangleDefinition &boundingRectangle() const { return *FBoundingRectangleDefinition; }
    TFourPointTransformationHandler &fourPointTransformationHandler() const { return *FFourPointTransformationHandler; }
    // The history position the frame edits started from; meaningful while hasUndoHistoryBookmark.
    int32_t undoHistoryBookmark() const { return FUndoHistoryBookmark; }
    bool hasUndoHistoryBookmark() const { return FHasUndoHistoryBookmark; }

private:
    class TLocalAppEventHandler;

    void registerEventHandler();
    void processAppEvent(TAppEvent &event);
    bool hasCropCursorMoved(TFloatPoint projectPos) const;
    void updateCropArea(TFloatPoint start, TFloatPoint end);
    void postCropInfoEvents(TFloatPoint projectPos);
    void enterTransformMode();
    void updateCropFromTransformation();
    void applyCrop();
    void clearCropOverlays();
    void removeFrameEditSteps();

    // The project's focused rectangle and selection crosses.
    void showFocusedArea(const TRectangle &area);
    void showSelectionCross(TPoint position);
    void hideSelectionCrosses();
    // Binds the project's view-bound elements (the handler's) to the active view.
    void bindCanvasElements();

    TModificationMode FModificationMode = mmInitialAreaSelection;
    std::unique_ptr<TBoundingRectangleDefinition> FBoundingRectangleDefinition;
    std::unique_ptr<TFourPointTransformationHandler> FFourPointTransformationHandler;
    // Position 0 is a real history position (an empty history), so the bookmark has a flag of
    // its own.
    int32_t FUndoHistoryBookmark = 0;
    bool FHasUndoHistoryBookmark = false;
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
};
