#pragma once

#include <cstdint>
#include <vector>

#include "core/Set.h"

class TFrame;

// The two planes a layer can hold: colour indices, and alpha indices with a grey table.
// Kept apart from the frame container so that events and settings can name planes without
// depending on frames.
enum TFrameContainerType : uint8_t { fctIndexedColor, fctAlpha };
// Bit 0 the colour plane, bit 1 the alpha plane.
using TPlaneTypeSet = TSet<TFrameContainerType, 2>;
// Entry 0 is null, entries 1 to frameCount the frames (references, not copies).
using TFrameArray = std::vector<TFrame *>;
