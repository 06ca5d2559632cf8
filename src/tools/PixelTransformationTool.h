#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/AppEventQueue.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "tools/CanvasTool.h"

class IFrameProvider;
class ILayerDataProvider;
class ITransformationMapper;
class ITransformationProvider;
class TBitmapBrush;
class TBooleanMap;
class TFloatingPixelDefinition;
class TFloatingPixelsOverlay;
class TFloatingSelectionCreateOperation;
class TFramePlanes;
class TOperationHistory;

// Carries a transformation over to a boolean map (the pixel selection that goes with the
// transformed pixels).
class TTransformationUtils {
public:
    TTransformationUtils() = delete;

    // Clears target, then sets every target flag whose map entry takes its source from a set
    // flag of source (rounded half away from zero and clamped to the source), at targetPosition.
    // Without a map (a pure move) source is copied to the provider's target position instead.
    static void apply(ITransformationProvider &transformationProvider, const TBooleanMap &source,
                      TBooleanMap &target, TPoint targetPosition);
};

// The base of the tools that move pixels through a transformation: of the brush (the source is
// the current brush) or of the canvas (the source is the selected canvas pixels, lifted into the
// project's floating selection). It owns the source frames per layer, the transformation provider
// and the mapper, shows the live result through the project overlay "pixelTransformation", places
// the result into the layers as one undo step, and keeps an undo bookmark: cancelling returns the
// history to where the tool started, and undo cannot step behind it while the tool is active.
class TAbstractPixelTransformationTool : public TCanvasTool {
public:
    enum TSourceType : uint8_t { stNone, stBrush, stCanvas };
    // tmPlace: the brush follows the cursor before it is dropped; tmTransform: the source is
    // being transformed with handles.
    enum TMode : uint8_t { tmNone, tmPlace, tmTransform };

    explicit TAbstractPixelTransformationTool(IDrawingFramework *drawingFramework);
    ~TAbstractPixelTransformationTool() override;

    // --- TCanvasTool
    void reset() override;
    bool prepare() override;
    // Cancel: the history goes back to the bookmark; lifted canvas pixels show again.
    void stop(bool toolSwitch) override;
    void finish() override;
    bool processKeyToggle(uint16_t key, TShiftState extraKeys, bool down) override;
    bool isShortCutUsed(TShortCut shortCut) override;
    // While the source is being transformed (the transform mode), until it is placed or cancelled.
    bool mustBeFinishedFirst() override;

    // --- the transformation
    // Makes a provider for the current state and keeps it in FTransformationProvider.
    virtual std::shared_ptr<ITransformationProvider> createTransformationProvider();
    // Renders the transformed source into brush; false, brush unchanged, when it cannot be made
    // (the base renders nothing).
    virtual bool renderTransformedBrush(TBitmapBrush &brush);
    // Fills the target frames from 1 on with the source frames from firstSourceFrame on.
    virtual void transformFrames(IFrameProvider &sourceFrames, int32_t firstSourceFrame,
                                 TFramePlanes &targetFrames) = 0;
    // Re-applies the processing choice; the base sets up the pre-processing only.
    virtual void updateProcessing(bool preview, bool updateOverlay);
    // Removes the transformed object and stops the tool.
    virtual void removeAndStop() = 0;

    // New floating pixels holding the transformed canvas source, owned by the caller; null
    // unless the source is the canvas in transform mode, or when they cannot be built.
    std::unique_ptr<TFloatingPixelDefinition> createFloatingPixelsFromTransformation();

    // --- properties
    std::shared_ptr<ITransformationProvider> transformationProvider() const { return FTransformationProvider; }
    std::shared_ptr<ITransformationMapper> transformationMapper() const { return FTransformationMapper; }
    std::shared_ptr<ILayerDataProvider> layerDataProvider() const { return FLayerDataProvider; }
    bool placementOrGenerationInProgress() const { return FPlacementOrGenerationInProgress; }
    void setPlacementOrGenerationInProgress(bool value) { FPlacementOrGenerationInProgress = value; }
    TBitmapBrush *brush() const { return FBrush; }
    TFloatingPixelDefinition *floatingPixelDefinition() const { return FFloatingPixelDefinition; }
    TMode mode() const { return FMode; }
    TSourceType sourceType() const { return FSourceType; }
    int32_t undoHistoryBookmark() const { return FUndoHistoryBookmark; }
    int32_t undoHistoryBookmarkInitialCutOperation() const { return FUndoHistoryBookmarkInitialCutOperation; }
    TFloatingSelectionCreateOperation *floatingSelectionCreateOperation() const
    {
        return FFloatingSelectionCreateOperation;
    }
    bool floatingPixelInitiallyActive() const { return FFloatingPixelInitiallyActive; }

protected:
    // Width and height of the first layer's source frames; (0, 0) without a source.
    TPoint getSourceSize();
    void setUpSource();
    void createLayerDataProvider();
    // Lifts the selected canvas pixels unless a floating selection exists; false when nothing is
    // selected.
    bool prepareFloatingSelection();
    void restoreFloatingSelection();
    void revertToBookmark();
    void setUpPreprocessing(bool preview);
    std::shared_ptr<ITransformationMapper> createTransformationMapper(bool preview);
    bool isProcessingActive() const;
    // Null without a project.
    TFloatingPixelsOverlay *getTransformationOverlay() const;
    // Places the transformed source with its top-left at targetPosition, all source frames or the
    // active one, as one undo step; answers the changed area. Without the memory for the map or
    // the result's frames nothing changes and *outOfMemory (when given) is set.
    TRectangle placeTransformedPixels(TPoint targetPosition, bool allFrames, bool *outOfMemory = nullptr);
    // The same in two steps, so that a caller can know that the result can be made before it
    // changes anything itself: what placing needs (null when there is nothing to place, with
    // outOfMemory set when the map or the frames cannot be had), then the placing.
    struct TPlacement {
        TPlacement();
        ~TPlacement();
        std::unique_ptr<TFramePlanes> planes;
        // The pixels placed per frame, of the planes' size.
        std::unique_ptr<TBooleanMap> mask;
        int32_t firstSourceFrame = 1;
        int32_t targetStart = 0;
        int32_t count = 1;
        bool allFrames = false;
    };
    std::unique_ptr<TPlacement> preparePlacement(bool allFrames, bool &outOfMemory);
    TRectangle placePrepared(TPlacement &placement, TPoint targetPosition);
    // Final results use the configured processing even when the preview does not: switches to it
    // and answers whether it switched (then endFinalProcessing switches back).
    bool beginFinalProcessing();
    void endFinalProcessing(bool switched);
    TOperationHistory *activeHistory() const;

    std::shared_ptr<ILayerDataProvider> FLayerDataProvider;
    std::shared_ptr<ITransformationProvider> FTransformationProvider;
    std::shared_ptr<ITransformationMapper> FTransformationMapper;
    bool FPlacementOrGenerationInProgress = false;
    TBitmapBrush *FBrush = nullptr;                             // not owned
    TFloatingPixelDefinition *FFloatingPixelDefinition = nullptr; // not owned
    TMode FMode = tmNone;
    TSourceType FSourceType = stBrush;
    int32_t FUndoHistoryBookmark = -1;
    int32_t FUndoHistoryBookmarkInitialCutOperation = -1;
    TFloatingSelectionCreateOperation *FFloatingSelectionCreateOperation = nullptr; // owned by the history
    bool FFloatingPixelInitiallyActive = false;

private:
    // Refuses an undo that would step behind the state the tool started from (or behind its own
    // lifting of the canvas pixels) while the tool is active.
    class TLocalAppEventHandler : public TAppEventHandler {
    public:
        explicit TLocalAppEventHandler(TAbstractPixelTransformationTool *tool) : FTool(tool) {}
        bool canProcess(TAppEvent &event) override;
        void process(TAppEvent &event) override;

    private:
        TAbstractPixelTransformationTool *FTool;
    };

    // Tools may be made before the event queue exists; the guard then joins it at preparation.
    void registerEventHandler();

    TAppEventHandler *FLocalAppEventHandler = nullptr; // owned by the application event queue
};
