#pragma once

#include <cstdint>

#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

// Sizing a project leaves its pixels undefined (the program clears or fills them right after);
// a test that starts from a freshly sized project clears them the same way, to colour index
// `colorIndex` and alpha 0, so that nothing it compares, hashes or stores is left to chance.
inline void clearProjectFrames(TProject &project, uint8_t colorIndex = 0)
{
    for (const auto &layer : project.getLayerStack().layers())
        if (layer->hasFrames())
            layer->framePlanes()->clearFrames(colorIndex);
}
