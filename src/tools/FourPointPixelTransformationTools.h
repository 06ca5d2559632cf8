#pragma once

#include <cstdint>
#include <memory>

#include "core/FloatPoint.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/PixelTransformationTool.h"

class TAppEvent;
class TAppEventHandler;
class TFloatingPixelsOverlay;

// The base of the tools that transform the brush or the selected canvas pixels with the handles of
// a four-point transformation. The handler owns the quad; this class feeds it into a transformation
// provider, keeps the live preview in the "pixelTransformation" overlay current and stores the
// result into the brush or the canvas when the user finishes.
//
// A brush tool starts in place mode (the untransformed brush follows the cursor until a release
// drops it), then transforms with the handles. A canvas tool starts transforming the floating
// selection at once. While transforming, a drag with Alt (one frame) or Ctrl (all frames) held
// stamps a copy of the current result into the canvas without ending the tool.
class TAbstractFourPointPixelTransformationTool : public TAbstractPixelTransformationTool {
public:
    TAbstractFourPointPixelTransformationTool(IDrawingFramework *drawingFramework,
                                              TFourPointTransformationHandler::TMode mode);
    ~TAbstractFourPointPixelTransformationTool() override;

    // --- TCanvasTool
    void doStartDraw(TFloatPoint projectPos) override;
    void doMove(TFloatPoint projectPos) override;
    void doEndDraw(TFloatPoint projectPos) override;
    void postProcessAndStoreChanges() override;
    void reset() override;
    bool prepare() override;
    void stop(bool toolSwitch) override;
    void finish() override;
    QString getHint() override;
    TCursor getCursor() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    void cursorEnter(TFloatPoint projectPos) override;
    void cursorLeave() override;
    bool isShortCutUsed(TShortCut shortCut) override;

    // --- TAbstractPixelTransformationTool
    std::shared_ptr<ITransformationProvider> createTransformationProvider() override;
    bool renderTransformedBrush(TBitmapBrush &brush) override;
    void transformFrames(IFrameProvider &sourceFrames, int32_t firstSourceFrame, TFramePlanes &targetFrames) override;
    void updateProcessing(bool preview, bool updateOverlay) override;
    // A canvas tool that is transforming deletes the transformed pixels (the cut stays, the
    // selection goes) and ends; anything else is a cancel.
    void removeAndStop() override;

    TFourPointTransformationHandler &fourPointTransformationHandler() { return *FFourPointTransformationHandler; }

protected:
    void applyHandlesVisibility();
    // Place mode: the brush's top-left follows a handle at projectPos.
    void followCursor(TFloatPoint projectPos);
    void enterTransformMode();
    void showTransformationElements();
    void hideTransformationElements();
    // Rotation turns about the brush's handle, where the mode rotates at all.
    void dockReferencePointToBrushHandle();
    void markOverlayChanged();
    // Follows a change of the quad; a quad whose map cannot be had goes back to previous.
    void refreshTransformation(const TFourPointTransformation &previous);
    // A map or a result could not be had: the user hears of it once the mouse is let go.
    void noteOutOfMemory();
    void reportPendingOutOfMemory();
    // Makes what the finish puts down (the placement or the brush); false without the memory.
    bool prepareResult();
    void postSizeInfo();
    void onBrushChanged();
    void onActiveFrameChanged();
    void applyToBrush();
    void applyToCanvas(bool place, bool remove);
    void returnToPreviousTool();
    // The concrete tools' set-up: where the pixels come from, how corners snap, and the flags that
    // follow from the source; ends with reset.
    void configureTool(TSourceType sourceType, TFourPointTransformationHandler::TCornerSnapMode snapMode);

    std::unique_ptr<TFourPointTransformationHandler> FFourPointTransformationHandler;

private:
    // Follows settings, brush, frame and menu events while the tool is active.
    class TLocalAppEventHandler;
    friend class TLocalAppEventHandler;

    void processAppEvent(TAppEvent &event);
    void onTransformationOperationTriggered(uint8_t operation);
    bool onStamp(TFloatPoint projectPos);
    void dispatchCanvasOptionsChanged();
    // False, brush unchanged, when the transformed brush cannot be made.
    bool renderTransformedBrushInto(TBitmapBrush &brush);
    void unregisterAppEventHandler();
    // The top-left pixel of the quad's bounding area.
    TPoint targetTopLeft() const;

    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
    // Made by prepareResult for the finish.
    std::unique_ptr<TPlacement> FPreparedPlacement;
    std::unique_ptr<TBitmapBrush> FPreparedBrush;
    bool FOutOfMemoryPending = false;
};

// Distorts the brush freely.
class TFreeFourPointBrushTransformationTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TFreeFourPointBrushTransformationTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlFourPointBrushTransformation; }
};

class TBrushRotationTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TBrushRotationTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlRotateBrush; }
};

class TBrushSkewTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TBrushSkewTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlSkewBrush; }
};

// Distorts the selected canvas pixels freely.
class TFreeFourPointFloatingSelectionTransformationTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TFreeFourPointFloatingSelectionTransformationTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlFourPointPixelTransformation; }
};

class TPixelRotationTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TPixelRotationTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlRotatePixels; }
};

class TPixelScaleTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TPixelScaleTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlScalePixels; }
};

class TPixelSkewTool : public TAbstractFourPointPixelTransformationTool {
public:
    explicit TPixelSkewTool(IDrawingFramework *drawingFramework);
    TToolIdentifier getId() override { return tlSkewPixels; }
};
