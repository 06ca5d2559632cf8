#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QString>

#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/FloatPoint.h"
#include "core/PlaneTypes.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "core/Set.h"

// The events that several subsystems post or handle through the application event queue. Each is
// a plain carrier of values; canDismiss says which queued events a newly queued one makes
// superfluous (only when it covers everything they would have caused). Events borrow the
// projects, brushes and senders they name: the poster keeps them alive during the dispatch.

class TProject;
class TBitmapBrush;

// --- user interface refresh requests ---------------------------------------------------------

enum TUiUpdateElements : uint8_t {
    ueAllProjectElements,
    ueActiveFramePixelDisplay,
    ueCanvasOverlaysChanged,
    ueForegroundColorSelector,
    ueBackgroundColorSelector,
    ueDimensions,
    ueAnimationSettings,
    ueOpacitySelector,
    ueQuickSigns,
    ueTileMappingEditOptions,
    uePixelSelectionChanged,
    ueEnablePixelSelectionDisplay,
    ueLayers,
    ueLayersNoFocus,
    ueLayerSelection,
    uePlaneEditModeChanged,
    ueBrushAttributes,
    ueBeforePaintModeSettingUpdate,
    uePaintModeSettingUpdate,
    ueDrawingTransparencyUpdate,
    ueColorPalettes,
    ueProjectAttributes,
    ueBrushContainer,
    ueTileLibrary,
    ueContinuousPaintingToolSettings,
    ueMagnifyToolSettings,
    ueSelectionToolSettings,
    ueBrushPickupSettings,
    ueMoveLayerToolSettings,
    ueSprayToolSettings,
    ueFilledShapeToolSettings,
    ueFillSettings,
    ueLineSettings,
    uePenPressureSettings,
    ueSymmetrySettings,
    ueSnapGridSettings,
    ueSnapGridStateChanged,
    ueDottedPaintingToolSettings,
    ueRecentFilesChanged,
    uePatternDrawingModeChanged
};
using TUiUpdateElementsSet = TSet<TUiUpdateElements, 40>;

// Refresh the named parts of the user interface. The only event that is ever queued.
class TUiUpdateEvent : public TAppEvent {
public:
    explicit TUiUpdateEvent(TUiUpdateElementsSet elements) : FElements(elements) {}
    TUiUpdateEvent(const void *sender, TUiUpdateElementsSet elements) : TAppEvent(sender), FElements(elements) {}

    TUiUpdateElementsSet elements() const { return FElements; }
    // A queued update whose parts are all among this one's (senders are not compared).
    bool canDismiss(const TAppEvent &other) const override;

private:
    TUiUpdateElementsSet FElements;
};

// --- canvas ----------------------------------------------------------------------------------

// Refresh the canvas cursor display.
class TCursorUpdateEvent : public TAppEvent {
public:
    TCursorUpdateEvent() = default;
    // Another cursor update: it carries nothing this one does not.
    bool canDismiss(const TAppEvent &other) const override;
};

// Re-render a project area in every canvas view.
class TRenderCanvasEvent : public TAppEvent {
public:
    explicit TRenderCanvasEvent(const TRectangle &area) : FArea(area) {}

    TRectangle area() const { return FArea; }
    // A queued render of an area this one covers.
    bool canDismiss(const TAppEvent &other) const override;

private:
    TRectangle FArea;
};

enum TCursorEventType : uint8_t { ceEnter, ceLeave, ceMove };

// The cursor entered, left or moved on a canvas.
class TCursorEvent : public TAppEvent {
public:
    TCursorEvent(TCursorEventType eventType, TFloatPoint projectPosition)
        : FEventType(eventType), FProjectPosition(projectPosition)
    {
    }

    TCursorEventType eventType() const { return FEventType; }
    TFloatPoint projectPosition() const { return FProjectPosition; }
    // A queued cursor event of the same type at exactly the same position (an empty position
    // equals nothing).
    bool canDismiss(const TAppEvent &other) const override;

private:
    TCursorEventType FEventType;
    TFloatPoint FProjectPosition;
};

// --- projects --------------------------------------------------------------------------------

enum TProjectEventElements : uint8_t {
    peProjectChanging,
    peProjectChanged,
    peSymmetryCenterPicked,
    peProjectSettingsChanged,
    peBeforeActiveFrameChange,
    peActiveFrameChanged,
    peBeforeActiveLayerChange,
    peActiveLayerChanged,
    peUnsavedChangesStateChanged,
    peProjectFileNamingChanged,
    peFloatingSelectionStateChanged
};
using TProjectEventElementsSet = TSet<TProjectEventElements, 11>;

// Something happened to a project. Never dismisses anything: these tell of happenings (before
// and after a change) whose order and count handlers may rely on.
class TProjectEvent : public TAppEvent {
public:
    TProjectEvent(TProjectEventElementsSet elements, TProject *project) : FElements(elements), FProject(project) {}

    TProjectEventElementsSet elements() const { return FElements; }
    TProject *project() const { return FProject; }
    bool hasProject() const { return FProject != nullptr; }

private:
    TProjectEventElementsSet FElements;
    TProject *FProject;
};

// Pixels or colours of frames of a project changed. Never dismisses anything.
class TFrameModificationEvent : public TAppEvent {
public:
    // Which frames are concerned.
    enum TCoverage : uint8_t {
        coDefinedFrame,        // frame FFrameIndex of layer FLayerId
        coAllFramesOfLayer,    // every frame of one layer
        coAllFramesOfAllLayers // every frame of every layer
    };

    // Frame index -1, no layer id, no planes, both areas empty, coverage coDefinedFrame, no
    // backup request.
    explicit TFrameModificationEvent(TProject *project) : FProject(project) {}

    // The factory functions' common part, for a project whose facts the caller has read: area
    // goes to the colour plane, and to the alpha plane when alphaEnabled.
    static std::unique_ptr<TFrameModificationEvent> createFor(TProject *project, const TRectangle &area,
                                                              bool alphaEnabled, const QString &layerId,
                                                              int32_t frameIndex, TCoverage coverage,
                                                              bool processActiveFrameBackup);

    // The factory functions read the project (its full rectangle, alpha state, active layer and
    // frame) and so are defined next to TProject in the project subsystem, each calling createFor.
    // Without an area they take the project's full rectangle.
    // The active layer's active frame; asks for the active-frame backup.
    static std::unique_ptr<TFrameModificationEvent> createForActiveFrame(TProject *project);
    static std::unique_ptr<TFrameModificationEvent> createForActiveFrame(TProject *project, const TRectangle &area);
    // Every frame of the active layer.
    static std::unique_ptr<TFrameModificationEvent> createForActiveLayer(TProject *project);
    static std::unique_ptr<TFrameModificationEvent> createForActiveLayer(TProject *project, const TRectangle &area);
    static std::unique_ptr<TFrameModificationEvent> createForFrame(TProject *project, const QString &layerId,
                                                                   int32_t frameIndex);
    // Only the given plane carries the area.
    static std::unique_ptr<TFrameModificationEvent> createForFrame(TProject *project, const QString &layerId,
                                                                   int32_t frameIndex, const TRectangle &area,
                                                                   TFrameContainerType plane);
    static std::unique_ptr<TFrameModificationEvent> createForAllFrames(TProject *project);
    static std::unique_ptr<TFrameModificationEvent> createForAllFrames(TProject *project, const TRectangle &area);

    TProject *project() const { return FProject; }
    TPlaneTypeSet pixelModifiedPlanes() const { return FPixelsModifiedPlanes; }
    // Adds the plane; area replaces the plane's stored area (no union).
    void addPixelModifiedArea(TFrameContainerType plane, const TRectangle &area);
    // The empty rectangle when none was added.
    TRectangle getPixelModifiedArea(TFrameContainerType plane) const { return FPixelsModifiedAreas[plane]; }
    void addColorModified(TFrameContainerType plane) { FColorModifiedPlanes.include(plane); }
    bool isColorModifiedArea(TFrameContainerType plane) const { return FColorModifiedPlanes.contains(plane); }
    int32_t frameIndex() const { return FFrameIndex; }
    QString layerId() const { return FLayerId; }
    TCoverage coverage() const { return FCoverage; }
    // Asks the project's handler to copy the modified areas of the active frame into its backup.
    bool processActiveFrameBackup() const { return FProcessActiveFrameBackup; }
    void setProcessActiveFrameBackup(bool value) { FProcessActiveFrameBackup = value; }

private:
    TProject *FProject;
    TPlaneTypeSet FPixelsModifiedPlanes;
    std::array<TRectangle, 2> FPixelsModifiedAreas{TRectangle::emptyRectangle(), TRectangle::emptyRectangle()};
    TPlaneTypeSet FColorModifiedPlanes;
    int32_t FFrameIndex = -1;
    QString FLayerId;
    TCoverage FCoverage = coDefinedFrame;
    bool FProcessActiveFrameBackup = false;
};

// --- brushes ---------------------------------------------------------------------------------

// Base of the brush events; brushes are compared by identity.
class TBrushEvent : public TAppEvent {
public:
    explicit TBrushEvent(TBitmapBrush *brush) : FBrush(brush) {}

    TBitmapBrush *brush() const { return FBrush; }

protected:
    TBitmapBrush *FBrush;
};

// The brush was replaced or redefined.
class TBrushRedefinitionEvent : public TBrushEvent {
public:
    using TBrushEvent::TBrushEvent;
    // A queued redefinition of the same brush.
    bool canDismiss(const TAppEvent &other) const override;
};

// The active frame of an animated brush changed.
class TBrushActiveFrameChangedEvent : public TBrushEvent {
public:
    using TBrushEvent::TBrushEvent;
    // A queued frame change of the same brush.
    bool canDismiss(const TAppEvent &other) const override;
};

// The brush was modified. Never dismisses anything.
class TBrushModificationEvent : public TBrushEvent {
public:
    TBrushModificationEvent(TBitmapBrush *brush, bool updatePenTipStorage)
        : TBrushEvent(brush), FUpdatePenTipStorage(updatePenTipStorage)
    {
    }

    // Also update the stored pen-tip brush.
    bool updatePenTipStorage() const { return FUpdatePenTipStorage; }

private:
    bool FUpdatePenTipStorage;
};

// The pen-tip brush must be restored.
class TBrushPenTipRestoreRequiredEvent : public TBrushEvent {
public:
    using TBrushEvent::TBrushEvent;
    // A queued restore request for the same brush.
    bool canDismiss(const TAppEvent &other) const override;
};

// Add the brush to the current brush container. Never dismisses anything.
class TBrushAddToCurrentContainerEvent : public TBrushEvent {
public:
    TBrushAddToCurrentContainerEvent(TBitmapBrush *brush, bool afterFocused)
        : TBrushEvent(brush), FAfterFocused(afterFocused)
    {
    }

    // Place it after the container's focused entry.
    bool afterFocused() const { return FAfterFocused; }

private:
    bool FAfterFocused;
};

// --- status display of the drawing tools -------------------------------------------------------

// The canvas position under the cursor. Never dismisses anything.
class TCursorPositionInfoEvent : public TAppEvent {
public:
    TCursorPositionInfoEvent() = default;
    TCursorPositionInfoEvent(TFloatPoint canvasPosition, bool showFraction)
        : FCanvasPosition(canvasPosition), FShowFraction(showFraction)
    {
    }

    TFloatPoint canvasPosition() const { return FCanvasPosition; }
    // Show the position with its fractional part.
    bool showFraction() const { return FShowFraction; }
    bool isEmpty() const { return FCanvasPosition.isEmpty(); }

private:
    TFloatPoint FCanvasPosition = TFloatPoint::asEmpty();
    bool FShowFraction = false;
};

// Start, end and centre of the object being drawn. Never dismisses anything.
class TObjectStartEndInfoEvent : public TAppEvent {
public:
    TObjectStartEndInfoEvent() = default;
    // The centre is the midpoint.
    TObjectStartEndInfoEvent(TFloatPoint startPosition, TFloatPoint endPosition);
    TObjectStartEndInfoEvent(TPoint startPosition, TPoint endPosition);
    // From the top-left to the bottom-right pixel.
    explicit TObjectStartEndInfoEvent(const TRectangle &rectangle);

    TFloatPoint startPosition() const { return FStartPosition; }
    TFloatPoint endPosition() const { return FEndPosition; }
    TFloatPoint centerPosition() const { return FCenterPosition; }
    // All three positions empty.
    bool isEmpty() const;

private:
    TFloatPoint FStartPosition = TFloatPoint::asEmpty();
    TFloatPoint FEndPosition = TFloatPoint::asEmpty();
    TFloatPoint FCenterPosition = TFloatPoint::asEmpty();
};

enum TObjectSizeInfoElement : uint8_t { osieSize, osieLength, osieAngle };
using TObjectSizeInfoElements = TSet<TObjectSizeInfoElement, 3>;

// The size of the object being drawn; elements tells which values are valid.
class TObjectSizeInfoEvent : public TAppEvent {
public:
    TObjectSizeInfoEvent() = default;
    TObjectSizeInfoEvent(int32_t width, int32_t height);
    explicit TObjectSizeInfoEvent(TPoint size);
    explicit TObjectSizeInfoEvent(const TRectangle &rectangle);
    TObjectSizeInfoEvent(int32_t width, int32_t height, int32_t length);
    TObjectSizeInfoEvent(int32_t width, int32_t height, double angle);

    int32_t width() const { return FWidth; }
    void setWidth(int32_t value) { FWidth = value; }
    int32_t height() const { return FHeight; }
    void setHeight(int32_t value) { FHeight = value; }
    int32_t length() const { return FLength; }
    void setLength(int32_t value) { FLength = value; }
    double angle() const { return FAngle; }
    void setAngle(double value) { FAngle = value; }
    TObjectSizeInfoElements elements() const { return FElements; }
    void setElements(TObjectSizeInfoElements value) { FElements = value; }

    // A queued size event with exactly the same elements.
    bool canDismiss(const TAppEvent &other) const override;

private:
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    int32_t FLength = 0;
    double FAngle = 0.0;
    TObjectSizeInfoElements FElements;
};

// A drawing colour (foreground, background, colour or alpha plane) changed.
class TDrawingColorChangedEvent : public TAppEvent {
public:
    TDrawingColorChangedEvent() = default;
    // Any queued drawing-colour change.
    bool canDismiss(const TAppEvent &other) const override;
};

// The colour under the cursor changed. Never dismisses anything.
class TColorUnderCursorChangedEvent : public TAppEvent {
public:
    TColorUnderCursorChangedEvent(int32_t colorIndex, int32_t alphaIndex)
        : FColorIndex(colorIndex), FAlphaIndex(alphaIndex)
    {
    }

    int32_t colorIndex() const { return FColorIndex; }
    int32_t alphaIndex() const { return FAlphaIndex; }

private:
    int32_t FColorIndex;
    int32_t FAlphaIndex;
};

// --- questions from code without a user interface -----------------------------------------------

// Show a modal message and hand back the answer. Post it with process(event) (the poster keeps
// it) and read msgDlgResult: 0 while no handler has shown it. Never dismisses anything.
class TMessagePopupEvent : public TAppEvent {
public:
    TMessagePopupEvent(const QString &text, TMsgDlgType msgDlgType, TMsgDlgButtons msgDlgButtons)
        : FText(text), FMsgDlgType(msgDlgType), FMsgDlgButtons(msgDlgButtons)
    {
    }

    QString text() const { return FText; }
    TMsgDlgType msgDlgType() const { return FMsgDlgType; }
    TMsgDlgButtons msgDlgButtons() const { return FMsgDlgButtons; }
    // The modal result (mrYes, mrNo, ...).
    int32_t msgDlgResult() const { return FMsgDlgResult; }
    void setMsgDlgResult(int32_t value) { FMsgDlgResult = value; }

private:
    QString FText;
    TMsgDlgType FMsgDlgType;
    TMsgDlgButtons FMsgDlgButtons;
    int32_t FMsgDlgResult = 0;
};

// Serves TMessagePopupEvent through the dialog service.
class TMessagePopupEventHandler : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override;
    void process(TAppEvent &event) override;
};

// Start-up: adds the one message pop-up handler to the application event queue (once).
void registerMessagePopupEventHandler();
// Shutdown: removes it from the queue, which frees it.
void finalizeMessagePopupEventHandler();
