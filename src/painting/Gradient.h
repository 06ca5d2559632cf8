#pragma once

#include <cstdint>

#include "core/GlobalDefinitions.h"

// Colour ranges over palette indices (gradient fills, colour cycling, shades). Only what the
// image model calls is declared so far; the painting engine defines the rest with the gradient
// itself.

// One slot of a gradient.
class TGradientSlot {
public:
    // The palette index the slot stands for (-1 when it has none).
    int32_t paletteIndex = -1;
};

class TGradient {
public:
    // The slot whose palette colour has the smallest perceived distance to color (the first one
    // on a tie); the hidden slot when the gradient has no slots. Never null.
    TGradientSlot *findBestMatchingEntry(TRGBTableEntry color) const;
};
