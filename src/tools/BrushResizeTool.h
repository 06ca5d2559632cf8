#pragma once

#include <cstdint>
#include <memory>

#include "core/AppEventQueue.h"
#include "core/Point.h"
#include "core/Rectangle.h"
#include "image/TransformationMap.h"
#include "tools/CanvasTool.h"

class IFrameProvider;
class TBitmapBrush;
class TBoundingRectangleDefinition;
class TFloatingPixelsOverlay;

// Scales a source of sourceSize into targetArea by nearest neighbour: every target pixel takes
// the source pixel its position falls on. A pure move keeps the map.
class TScaleTransformationProvider : public ITransformationProvider {
public:
    TScaleTransformationProvider();
    ~TScaleTransformationProvider() override;

    TTransFormationMap *getTransFormationMap() override;
    TPoint getTargetPosition() override;
    TRectangle getTargetLimit() override;
    TRectangle getEffectiveTargetArea() override;
    // Rebuilds the map unless only the position changed (same size, same limit, not forced).
    // Without the memory for it, target area, source size and limit go back to those of the map
    // kept.
    bool update(const TRectangle &targetLimit, bool force) override;
    bool isOutOfMemory() const override { return FOutOfMemory; }
    // CRC-32 of the target area; the argument does not matter.
    uint32_t getHash(bool ignoreShiftOnly) override;

    const TRectangle &targetArea() const { return FTargetArea; }
    void setTargetArea(const TRectangle &value) { FTargetArea = value; }
    TPoint sourceSize() const { return FSourceSize; }
    void setSourceSize(TPoint value) { FSourceSize = value; }

private:
    // False, the map unchanged, without the memory for it.
    bool rebuildMap();

    std::unique_ptr<TTransFormationMap> FTransformationMap;
    TRectangle FPreviousTargetArea = TRectangle::emptyRectangle();
    TRectangle FTargetArea = TRectangle::emptyRectangle();
    TPoint FSourceSize{0, 0};
    // The source size the map was made for.
    TPoint FMappedSourceSize{0, 0};
    TRectangle FTargetLimit = TRectangle::emptyRectangle();
    bool FOutOfMemory = false;
};

// Shows the source unchanged at targetArea's top-left: for brushes that are drawn afresh at every
// size instead of being scaled.
class TNullTransformationProvider : public ITransformationProvider {
public:
    TTransFormationMap *getTransFormationMap() override { return nullptr; }
    TPoint getTargetPosition() override { return FTargetArea.getTopLeft(); }
    TRectangle getTargetLimit() override { return TRectangle::emptyRectangle(); }
    TRectangle getEffectiveTargetArea() override { return FTargetArea; }
    bool update(const TRectangle &, bool) override { return false; }
    uint32_t getHash(bool ignoreShiftOnly) override;

    const TRectangle &targetArea() const { return FTargetArea; }
    void setTargetArea(const TRectangle &value) { FTargetArea = value; }

private:
    TRectangle FTargetArea = TRectangle::emptyRectangle();
};

// What the brush resize and bend tools share: the current brush previewed through a
// transformation in the project overlay "commonFloatingPixels", and resampled through the same
// transformation when the tool ends.
class TBrushTransformationPreview {
public:
    TBrushTransformationPreview() = delete;

    // Null without a project or without that overlay.
    static TFloatingPixelsOverlay *commonFloatingPixelsOverlay(TProject *project);
    // A frame provider over the brush's planes (not owned), its current frame active.
    static std::shared_ptr<IFrameProvider> createBrushFrameProvider(TBitmapBrush &brush);
    // Points the provider at the brush again: re-creating a brush may replace its planes and
    // colours.
    static void refreshBrushFrameProvider(IFrameProvider &frameProvider, TBitmapBrush &brush);
    // Sets the overlay up with the brush frames on the active layer of the project's layer stack,
    // the provider and a nearest-neighbour mapper.
    static void setUpOverlay(TFloatingPixelsOverlay &overlay, TProject &project,
                             std::shared_ptr<IFrameProvider> brushFrameProvider,
                             std::shared_ptr<ITransformationProvider> transformationProvider);
    // Every frame of the brush through the provider's map, at the map's size. Without a map
    // nothing is done; without the memory for the new frames, or when Escape stops a long
    // resampling between two frames, the brush stays as it was.
    enum TResampleResult : uint8_t { rrNothingToDo, rrResampled, rrOutOfMemory, rrStopped };
    static TResampleResult resampleBrush(TBitmapBrush &brush, IFrameProvider &brushFrameProvider,
                                         ITransformationProvider &transformationProvider);

    // Maps and resamplings of at least this many pixels are long work: they report on the
    // progress channel under progressId (the busy display, the windows painted meanwhile) and
    // stop on Escape where they can.
    static constexpr int64_t longWorkPixels = int64_t(1) << 22;
    static int32_t progressId();
};

// Sizes the current brush: the press pins the brush's top-left and puts the pointer on its
// bottom-right pixel, the drag sizes a rectangle from that corner (Alt square, Shift keeping the
// brush's proportions), the release makes the brush that size and returns to the last brush
// drawing tool. Rectangle and oval brushes are drawn afresh at each size; text and picture
// brushes are previewed through a scale map and resampled at the end.
class TBrushResizeTool : public TCanvasTool {
public:
    static constexpr TCursor brushResizeCursor = 12;

    explicit TBrushResizeTool(IDrawingFramework *drawingFramework);
    ~TBrushResizeTool() override;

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

    TBoundingRectangleDefinition &boundingRectangle() const { return *FBoundingRectangleDefinition; }
    bool squareMode() const { return FSquareMode; }
    bool keepAspectRatio() const { return FKeepAspectRatio; }
    std::shared_ptr<ITransformationProvider> transformationProvider() const { return FTransformationProvider; }
    TPoint initialBrushSize() const { return FInitialBrushSize; }

private:
    // Follows brush changes made elsewhere while the tool is active.
    class TLocalAppEventHandler : public TAppEventHandler {
    public:
        explicit TLocalAppEventHandler(TBrushResizeTool *tool) : FTool(tool) {}
        bool canProcess(TAppEvent &event) override;
        void process(TAppEvent &event) override;

    private:
        TBrushResizeTool *FTool;
    };

    TBitmapBrush *currentBrush() const;
    void setUpPreview();
    void unregisterEventHandler();
    bool isDragStarted() const;

    std::unique_ptr<TBoundingRectangleDefinition> FBoundingRectangleDefinition;
    bool FSquareMode = false;
    bool FKeepAspectRatio = false;
    std::shared_ptr<ITransformationProvider> FTransformationProvider;
    std::shared_ptr<IFrameProvider> FBrushFrameProvider;
    TPoint FInitialBrushSize{0, 0};
    TAppEventHandler *FAppEventHandler = nullptr; // owned by the application event queue
};
