#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/GlobalDefinitions.h"
#include "core/Set.h"
#include "project/ProjectLayer.h"

class TProject;

// How layers are merged into one.
enum TLayerFlatteningOption : uint8_t {
    // Keep the destination layer's palette and map the merged colours to it.
    lfoUseDestinationLayerPalette,
    // Build a new palette from the merged colours.
    lfoUseOptimizedPalette,
    // The destination is on the project's stack: the merged layers leave the stack and the whole
    // merge is one undo step. Without it nothing is recorded and nothing is removed.
    lfoFlattenOnStack,
    lfoFlattenEffects,
    // The effects of all layers of the project, not only of the merged ones.
    lfoUseEffectsOfAllLayers,
    lfoFlattenToBackgroundColor
};
using TLayerFlatteningOptions = TSet<TLayerFlatteningOption, 6>;

// Asks the user how to treat colours the destination palette lacks. The windows register the
// dialog at start-up; while none is registered a merge that has to ask counts as cancelled.
class ILayerFlatteningOptionsAsker {
public:
    virtual ~ILayerFlatteningOptionsAsker() = default;
    // False when the user cancelled; otherwise selectedOption is lfoUseDestinationLayerPalette or
    // lfoUseOptimizedPalette.
    virtual bool askLayerFlatteningOption(TLayerFlatteningOption &selectedOption) = 0;
};
// Borrowed; null while none is registered.
ILayerFlatteningOptionsAsker *layerFlatteningOptionsAsker();
// The caller keeps ownership and removes it (null) before freeing it.
void setLayerFlatteningOptionsAsker(ILayerFlatteningOptionsAsker *asker);


// Merges layers of a project into one layer: merge down, merge the selected layers, flatten the
// visible layers, bake a layer's effects into its pixels, and merge any list of layers into a
// destination that need not be on the stack (a temporary layer for export, a layer of another
// project). The flattener renders; this decides the palette, the frame ranges, the undo records
// and what happens to the stack. Made for one call. Frame indices are 1-based.
class TProjectLayerProcessing {
public:
    using TLayerList = TProjectLayer::TLayerList;

    explicit TProjectLayerProcessing(TProject &project);

    // The layer (the current one) into the layer directly below it.
    void mergeDown(TProjectLayer *layer);
    // The selected image and animation layers (members of selected groups included) into the
    // bottom-most of them.
    void mergeSelected();
    // The layers of the selection into the bottom-most of them.
    void mergeLayersOnStackInteractive(TFrameLayerSelection layerSelection);
    // Asks for the palette option when the layers cannot keep their palettes, then merges as one
    // undo step and makes the destination active. False when nothing was merged.
    bool mergeLayersOnStackInteractive(TFrameLayerSelection layerSelection, TProjectLayer *destinationLayer);
    // Renders the layer's effects into its own frames, after asking for the palette option.
    bool mergeEffects(TProjectLayer *layer);
    // Frames firstFrameIdx..lastFrameIdx of the layers into the destination's frames from
    // firstDestFrameIdx on. False, with nothing changed, when an off-stack destination cannot be
    // enlarged, the merged frames cannot be composed (no memory), or (on the stack) the undo data
    // cannot be written (reported).
    bool mergeLayers(const TLayerList &layers, TProjectLayer *destinationLayer, int32_t firstFrameIdx,
                     int32_t lastFrameIdx, int32_t firstDestFrameIdx, TLayerFlatteningOptions flatteningOptions);
    // A cleared animation layer of numFrames frames of the project's size and planes, belonging
    // to the project's stack but not in its list; null when its frames cannot be made.
    std::unique_ptr<TProjectLayer> createTemporaryLayer(int32_t numFrames);

private:
    // Shows the sync-mode refusal and answers true when the project must not be merged.
    bool refusedBySyncMode();
    TProject *FProject; // not owned
};

// Installs the temporary-layer merger of the file accessors (called once at start-up; tests call
// it themselves); unregister removes it.
void registerLayerMerging();
void unregisterLayerMerging();
bool isLayerMergingRegistered();

// The id under which a merge reports its frames and the layers it removes.
int32_t mergingProgressId();
