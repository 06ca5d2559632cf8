#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TProject;
class TProjectLayer;

// Services the image and animation accessor bases need from parts of the program that are built
// separately. Each is set once at start-up by the unit that provides it; while one is unset, the
// operation that needs it reports the feature as unavailable (an error text) and changes nothing.

// --- flattening layers into one palette (temporary layer + merge)
// Provided by the project's layer processing (temporary layers and layer merging). What the
// merge draws besides the layers' pixels.
struct TLayerMergeOptions {
    bool flattenEffects = false;
    bool useEffectsOfAllLayers = false;
    bool flattenToBackgroundColor = false;
};
// Makes a temporary layer of frameCount frames, the project's size, and merges frames firstFrame
// to lastFrame of the layers into its frames 1 on with one shared palette. Null when the layer
// cannot be made or the merge fails.
using TTemporaryLayerMerger = std::function<std::unique_ptr<TProjectLayer>(
    TProject &project, const std::vector<TProjectLayer *> &layers, int32_t frameCount, int32_t firstFrame,
    int32_t lastFrame, const TLayerMergeOptions &options)>;
// An empty function unsets it.
void setTemporaryLayerMerger(TTemporaryLayerMerger merger);
const TTemporaryLayerMerger &temporaryLayerMerger();
