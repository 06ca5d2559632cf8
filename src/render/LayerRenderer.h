#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"
#include "core/Rectangle.h"
#include "core/Set.h"
#include "project/LightTableSettings.h"

class TBaseBitmap;
class TProject;
class TProjectLayer;

enum TLayerRenderElement : uint8_t { lrePixels, lreEffects, lreLightTable, lreBrushPreview, lreFloatingPixels };
using TLayerRenderElements = TSet<TLayerRenderElement, 5>;

// The processor count that decides how a large render is split.
class TMultiThreadingUtils {
public:
    TMultiThreadingUtils() = delete;

    // The logical processor count, taken once, 1 to 16 (1 when it cannot be told).
    static int32_t getNumCpuCores();
    // Replaces the cached count (tests; 0 asks the system again at the next call).
    static void setNumCpuCores(int32_t count);
};

// Composes one frame of a project, over an area in project pixels, into a 32-bit bitmap: the
// background, every collected layer from the bottom up with its light table, effects, overlays
// and brush preview.
//
// Frames are composed straight from their index bytes with tables worked out once per render,
// a strip of rows through all of them at a time while the strip is in the processor's cache.
// Large areas are split into bands of rows rendered at once by the band workers, the calling
// thread among them; each band composes with its own blend-mode holder and scratch bitmap and writes only its own rows.
// Where the render is plain composition (no effect, overlay, brush preview or replaced pixels)
// the workers instead take strips of rows in turn, which gives the same bytes for any split.
// render returns only after every band has finished; an exception of a band reaches the caller.
// The project must not change while render runs.
class TLayerRenderer {
public:
    // Areas of more pixels than this (and at least minParallelRows rows) may be split.
    static constexpr int32_t maxSerialPixels = 32000;
    static constexpr int32_t minParallelRows = 20;
    static constexpr int32_t maxTasks = 16;

    // Not owned.
    explicit TLayerRenderer(TProject &project);
    ~TLayerRenderer();
    TLayerRenderer(const TLayerRenderer &) = delete;
    TLayerRenderer &operator=(const TLayerRenderer &) = delete;

    // Composes inProjectArea of frame frameIndex with its top-left pixel at (destX, destY).
    void render(TBaseBitmap &destinationBitmap, const TRectangle &inProjectArea, int32_t destX, int32_t destY);

    TLayerRenderElements renderElements() const { return FRenderElements; }
    void setRenderElements(TLayerRenderElements value) { FRenderElements = value; }
    // The background is left out and the layers composed over what the destination holds.
    bool additive() const { return FAdditive; }
    void setAdditive(bool value) { FAdditive = value; }
    TFrameLayerSelection layerSelection() const { return FLayerSelection; }
    void setLayerSelection(TFrameLayerSelection value) { FLayerSelection = value; }
    // Used with flsPredefined; not owned.
    TProjectLayer *preselectedLayer() const { return FPreselectedLayer; }
    void setPreselectedLayer(TProjectLayer *value) { FPreselectedLayer = value; }
    // From 1; below 0 nothing is rendered.
    int32_t frameIndex() const { return FFrameIndex; }
    void setFrameIndex(int32_t value) { FFrameIndex = value; }
    // The light table to use instead of the project's (not owned; null: the project's).
    void setLightTableSettings(const TLightTableSettings *value) { FLightTableSettings = value; }

    // The area's split into bands of rows for the processor count: each band height
    // max(2, rows div processorCount), at most maxTasks bands, the last reaching the bottom.
    static std::vector<TRectangle> calculateBands(const TRectangle &area, int32_t processorCount);
    // Whether an area (already clipped) is rendered in bands.
    static bool isParallelArea(const TRectangle &area, int32_t processorCount, bool multiThreadingEnabled);

    struct TRenderPlan;
    struct TBandContext;

private:
    // Everything the bands read, gathered on the calling thread.
    std::unique_ptr<TRenderPlan> buildPlan();
    std::vector<TProjectLayer *> collectLayers() const;
    void renderArea(const TRenderPlan &plan, TBandContext &context, const TRectangle &area, int32_t destX,
                    int32_t destY) const;
    const TLightTableSettings &lightTableSettings() const;

    TProject *FProject;
    TLayerRenderElements FRenderElements{lrePixels, lreEffects, lreLightTable};
    bool FAdditive = false;
    TFrameLayerSelection FLayerSelection = flsVisible;
    TProjectLayer *FPreselectedLayer = nullptr;
    int32_t FFrameIndex = -1;
    const TLightTableSettings *FLightTableSettings = nullptr;
    // The serial path's scratch copy of the destination; grows only.
    std::unique_ptr<TBaseBitmap> FTemporaryDestinationBitmap;
};
