#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "core/AppEvents.h"
#include "core/FloatPoint.h"
#include "core/Rectangle.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "tools/CanvasTool.h"

class TAppEventHandler;
class TBoundingRectangleDefinition;
class TFourPointTransformationHandler;
class IDrawingFramework;

// What the shape frame asks of the tool that owns it: the preview itself stays the tool's.
class IBoundingRectangleShapeOwner {
public:
    virtual ~IBoundingRectangleShapeOwner() = default;
    // The frame was resized or turned: recompute the shape and paint the preview anew.
    virtual void frameTransformationChanged() = 0;
    // The paint mode is about to change: take the preview off the canvas.
    virtual void frameBeforePaintModeChange() = 0;
    // A setting the preview depends on changed.
    virtual void frameSettingsChanged() = 0;
    virtual void frameBeforeActiveFrameOrLayerChange() = 0;
    virtual void frameActiveFrameOrLayerChanged() = 0;
    virtual void frameRenderViews() = 0;
    // The area the shape covers; nothing without a shape.
    virtual std::optional<TRectangle> frameShapeBounds() = 0;
};

// The shared part of the shapes spanned by a dragged bounding rectangle: the rectangle definition
// with its Shift (square) and Ctrl (centred) options, and the extended edit mode, in which the shape
// becomes a four-point frame that can be resized and turned. The frame edits are undo steps only
// while the mode lasts; a bookmark taken on entry lets reset drop them again.
class TBoundingRectangleShapeFrame {
public:
    // toolSettings is the settings element whose change repaints the preview; followsBrush adds
    // the brush events to what repaints it.
    TBoundingRectangleShapeFrame(TCanvasTool *tool, IBoundingRectangleShapeOwner *owner,
                                 IDrawingFramework *drawingFramework, TUiUpdateElements toolSettings,
                                 bool followsBrush);
    ~TBoundingRectangleShapeFrame();
    TBoundingRectangleShapeFrame(const TBoundingRectangleShapeFrame &) = delete;
    TBoundingRectangleShapeFrame &operator=(const TBoundingRectangleShapeFrame &) = delete;

    TBoundingRectangleDefinition &definition() const { return *FDefinition; }
    TFourPointTransformationHandler &handler() const { return *FHandler; }
    bool extended() const { return FExtended; }
    bool squareMode() const { return FSquareMode; }
    bool centeredMode() const { return FCenteredMode; }
    int32_t undoHistoryBookmark() const { return FUndoHistoryBookmark; }

    void registerEventHandler();
    // Sets the handler up over the dragged rectangle; the frame edits from here on can be dropped.
    void enterExtendedMode();
    // Leaves the extended mode, drops its frame edits and clears the rectangle and its options.
    void reset();
    // Shift or Ctrl went down or up; pressing switches an option on only where allowed. True when
    // an option changed.
    bool toggleShapeOption(uint16_t key, bool down, bool allowed);
    // The handler's keys and shortcuts, claimed only in the extended mode.
    bool processHandlerKeyToggle(uint16_t key, TShiftState extraKeys, bool down);
    bool isShortCutUsed(TShortCut shortCut);
    // The extended mode's hint and cursor.
    QString getHint() const;
    TCursor getCursor() const;
    void postTransformInfo(TFloatPoint position);

    // The shape's geometry from the dragged rectangle, or in the extended mode from the frame.
    int32_t getShapeWidth() const;
    int32_t getShapeHeight() const;
    TFloatPoint getShapeCenter() const;
    // The right edge centre; moved one pixel right when it falls on the centre (angle 0).
    TFloatPoint getRotationTarget() const;
    float getShapeAngle() const;

private:
    class TLocalAppEventHandler;

    void processAppEvent(TAppEvent &event);
    void removeFrameEditSteps();

    TCanvasTool *FTool;                   // the owning tool, not owned
    IBoundingRectangleShapeOwner *FOwner; // the tool's side of the frame, owned by the tool
    TUiUpdateElements FToolSettings;
    bool FFollowsBrush;
    std::unique_ptr<TBoundingRectangleDefinition> FDefinition;
    std::unique_ptr<TFourPointTransformationHandler> FHandler;
    bool FExtended = false;
    bool FSquareMode = false;
    bool FCenteredMode = false;
    int32_t FUndoHistoryBookmark = 0;
    // Set while the bookmark holds (a bookmark of 0 is a valid position).
    bool FHasUndoHistoryBookmark = false;
    TAppEventHandler *FEventHandler = nullptr; // owned by the application event queue
};
