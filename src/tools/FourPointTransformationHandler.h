#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "core/AppEventQueue.h"
#include "core/FloatPoint.h"
#include "core/GlobalDefinitions.h"
#include "core/Point.h"
#include "core/ShiftState.h"
#include "core/ShortCut.h"
#include "image/FourPointTransformation.h"
#include "tools/CanvasTool.h"

class IDrawingFramework;
class TCanvasElementStack;
class TFourPointTransformationHandler;

// The on-canvas parts of a handler: one handle overlay per handle of its mode, four edge lines and
// an invisible element over the whole view that catches the cursor elsewhere. They belong to the
// canvas, which registers a factory for them; the elements turn their cursor events into the
// handler's element reactions (elementCursorEnter ... elementCursorUp) with their handle type
// (hetNone for the interaction element) and call setDisplayScale before they render.
class IFourPointTransformationElements {
public:
    virtual ~IFourPointTransformationElements() = default;
    // Puts every element on the stack (and sorts it) / takes each off again by its id.
    virtual void addToStack(TCanvasElementStack &stack) = 0;
    virtual void removeFromStack(TCanvasElementStack &stack) = 0;
    virtual void setHandlesVisibility(bool visible) = 0;
    virtual void setEdgeLinesVisibility(bool visible) = 0;
    virtual void setInteractionElementVisibility(bool visible) = 0;
    virtual void setEnabled(bool enabled) = 0;
    // Handle overlays to their handle positions; edge lines top-left to top-right, top-right to
    // bottom-right, bottom-left to bottom-right, top-left to bottom-left.
    virtual void applyPositions(const TFourPointTransformation &transformation) = 0;
};

using TFourPointTransformationElementsFactory = std::function<std::unique_ptr<IFourPointTransformationElements>(
    TFourPointTransformationHandler &handler, TFourPointTransformation::THandleTypeSet handles)>;

// Installs the factory (an empty function removes it). Handlers made while none is installed have
// no elements; they still work through their element reactions.
void setFourPointTransformationElementsFactory(TFourPointTransformationElementsFactory factory);
bool hasFourPointTransformationElementsFactory();

// Posted after every accepted change of a handler's quad, so that option panels can show it.
class TTransformationChanged : public TAppEvent {
public:
    explicit TTransformationChanged(TFourPointTransformationHandler *fourPointTransformationHandler)
        : FFourPointTransformationHandler(fourPointTransformationHandler)
    {
    }
    TFourPointTransformationHandler *fourPointTransformationHandler() const { return FFourPointTransformationHandler; }

private:
    TFourPointTransformationHandler *FFourPointTransformationHandler;
};

// Lets the user edit a TFourPointTransformation on the canvas: handles resize, skew or distort
// the quad by mode and modifier keys, a drag inside moves it, a drag outside turns it, shortcuts
// move, turn and flip it. It changes no project data; its owner listens to the events and records
// the undo steps.
class TFourPointTransformationHandler {
public:
    using THandleType = TFourPointTransformation::THandleType;
    using THandleTypeSet = TFourPointTransformation::THandleTypeSet;

    enum TMode : uint8_t {
        fptmFree,
        fptmRotateOnly,
        fptmSkewOnly,
        fptmResizeOnly,
        fptmOrthogonalResizeAndCenteredRotateOnly
    };
    enum TCornerSnapMode : uint8_t { csmNone, csmOnCornerMove, csmOnCornerMoveAndEdgeMove };

    using TOnTansformationChanged =
        std::function<void(const TFourPointTransformation &previous, const TFourPointTransformation &current)>;
    using TOnTransformationHandleHoverChange = std::function<void(THandleType handle)>;
    using TOnOperationOptionsChanged = std::function<void()>;
    using TOnCanvasCursorMove = std::function<void(TFloatPoint projectPos)>;
    using TOnStamp = std::function<bool(TFloatPoint projectPos)>;
    using TOnTansformationChangeFinalized = std::function<void(const TFourPointTransformation &previous)>;
    using TOnDragEnded = std::function<void()>;

    // Bounding areas beyond these are refused.
    static constexpr int32_t maxTargetSide = 32768;
    static constexpr int64_t maxTargetPixels = 200000000;

    // Cursor numbers of the program's cursor set.
    static constexpr TCursor cursorRotate = 15;
    static constexpr TCursor cursorFreeCorner = 26;
    static constexpr TCursor cursorResizeHorizontalEdge = 49;
    static constexpr TCursor cursorResizeVerticalEdge = 50;
    static constexpr TCursor cursorResizeRisingDiagonal = 51;
    static constexpr TCursor cursorResizeFallingDiagonal = 52;
    static constexpr TCursor cursorMove = 53;
    static constexpr TCursor cursorSkew = 54;
    static constexpr TCursor cursorStampAllFrames = 55;
    static constexpr TCursor cursorStampSingleFrame = 56;
    static constexpr TCursor cursorReferencePoint = 57;

    // The framework is not kept.
    TFourPointTransformationHandler(IDrawingFramework *drawingFramework, TMode mode);
    ~TFourPointTransformationHandler();
    TFourPointTransformationHandler(const TFourPointTransformationHandler &) = delete;
    TFourPointTransformationHandler &operator=(const TFourPointTransformationHandler &) = delete;

    // The handles that get an overlay in a mode.
    static THandleTypeSet handlesOfMode(TMode mode);
    static bool modeAllowsRotation(TMode mode);

    // Starts an edit: a quad of targetSize with its top-left corner on the centre of the pixel at
    // position; the elements go onto the stack (may be null: no elements are placed).
    void setup(TCanvasElementStack *canvasElementStack, TFloatPoint position, TPoint sourceSize, TPoint targetSize);
    void resetTransformation(TFloatPoint position, TPoint sourceSize, TPoint targetSize);
    void tearDown();

    // Accepts the current state: refuses one beyond the size limit, repositions the overlays and
    // reports the change.
    void updateTransformation();
    void applyTransformationHandlesToOverlays();
    void refresh() { applyTransformationHandlesToOverlays(); }
    void fireChangeEvent();

    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down);
    bool isShortCutUsed(TShortCut shortCut);

    void setReferencePoint(TFourPointTransformation::TReferencePointDock dock);
    void setReferencePointUndocked(TFloatPoint position);
    void setRelativeReferencePoint(bool relative);
    void flipHorizontal();
    void flipVertical();
    void rotate90Ccw();
    void rotate90Cw();
    void rotate180();
    void setTopLeft(TFloatPoint position);
    TFloatPoint getTopLeft() const;

    void showCanvasElements() { setElementsVisibility(true); }
    void hideCanvasElements() { setElementsVisibility(false); }
    void setElementsVisibility(bool visible);
    void setHandlesVisibility(bool visible);
    void setEdgeLinesVisibility(bool visible);
    void enableElements();
    void disableCanvasElements();

    // The handle whose element the cursor is over; hetNone over the interaction element or none.
    THandleType getActiveHandle() const;
    bool isAnyHandleActive(THandleTypeSet handles) const;
    // The cursor is over the interaction element (no handle).
    bool isNoHandleActive() const;
    // A mouse button pressed on a handle or the object is still down.
    bool isDragging() const { return !FCursorDownPos.isEmpty(); }
    bool isPlaceSingleFrameKeyActive() const;
    bool isPlaceAllFramesKeyActive() const;
    TCursor getCursor() const;
    QString getHint() const;

    // --- element reactions: element is the handle type of the element, hetNone for the
    // interaction element; positions are project positions.
    void elementCursorEnter(THandleType element, TFloatPoint projectPos);
    void elementCursorLeave(THandleType element);
    void elementCursorMove(THandleType element, TFloatPoint projectPos);
    void elementCursorDown(THandleType element, TFloatPoint projectPos, TExtendedMouseButton button,
                           TShiftState shift);
    void elementCursorUp(THandleType element, TFloatPoint projectPos, TExtendedMouseButton button, TShiftState shift);
    // Screen pixels per project pixel of the view (the interaction element tells it before it
    // renders); a change repositions the overlays.
    void setDisplayScale(float displayScale);

    // --- properties
    TFourPointTransformation &transformation() { return *FTransformation; }
    const TFourPointTransformation &transformation() const { return *FTransformation; }
    TMode mode() const { return FMode; }
    float displayScale() const { return FDisplayScale; }
    TFloatPoint currentCursorPos() const { return FCurrentCursorPos; }
    bool isCursorInObjectArea() const { return FIsCursorInObjectArea; }
    bool enableEdgeLines() const { return FEnableEdgeLines; }
    void setEnableEdgeLines(bool value) { FEnableEdgeLines = value; }
    TCornerSnapMode cornerSnapMode() const { return FCornerSnapMode; }
    void setCornerSnapMode(TCornerSnapMode value) { FCornerSnapMode = value; }
    TCanvasElementStack *canvasElementStack() const { return FCanvasElementStack; }
    // The elements the registered factory made; null without a factory.
    IFourPointTransformationElements *elements() const { return FElements.get(); }

    TOnTansformationChanged onTransformationChanged;
    TOnTransformationHandleHoverChange onCursorEnterHandle;
    TOnTransformationHandleHoverChange onCursorLeaveHandle;
    TOnOperationOptionsChanged onOperationOptionsChanged;
    TOnCanvasCursorMove onCanvasCursorMove;
    TOnStamp onStamp;
    TOnTansformationChangeFinalized OnTansformationChangeFinalized;
    // After the release that ends a drag, whether it changed the quad or not.
    TOnDragEnded onDragEnded;

private:
    void initializeTransformation(TFloatPoint position, TPoint sourceSize, TPoint targetSize);
    void cornerDrag(THandleType handle, TFloatPoint target);
    void edgeDrag(THandleType handle, TFloatPoint target);
    void referencePointDrag(TFloatPoint target);
    void objectDrag(TFloatPoint target);
    void updateObjectAreaState(TFloatPoint position);
    bool isTransformationTooLarge() const;
    TCursor getResizeCursor(double angle) const;
    void finalizeChange();

    std::unique_ptr<TFourPointTransformation> FTransformation;
    std::unique_ptr<TFourPointTransformation> FPreviousTransformation;
    std::unique_ptr<TFourPointTransformation> FInitialTransformation;
    TCanvasElementStack *FCanvasElementStack = nullptr;
    std::unique_ptr<IFourPointTransformationElements> FElements;
    float FDisplayScale = 1.0f;
    TFloatPoint FCursorDownPos = TFloatPoint::asEmpty();
    // The element the press was on (valid while FCursorDownPos is set).
    THandleType FCursorDownElement = TFourPointTransformation::hetNone;
    TFloatPoint FCurrentCursorPos = TFloatPoint::asEmpty();
    // The element the cursor is over, as its enter and leave reactions tell.
    bool FIsOverElement = false;
    THandleType FHoveredElement = TFourPointTransformation::hetNone;
    bool FIsCursorInObjectArea = false;
    TMode FMode;
    bool FEnableEdgeLines = true;
    TFloatPoint FOverallMovementInitialTopLeft;
    bool FStampedOnMoveStart = false;
    TFloatPoint FOverallDragStartPosition = TFloatPoint::asEmpty();
    bool FDragStartedInObjectArea = false;
    TCornerSnapMode FCornerSnapMode = csmNone;
};
