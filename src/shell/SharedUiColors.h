#pragma once

#include <cstdint>

// Colours that windows of several subsystems paint with and that the UI style set-up assigns
// once at start-up, before any window exists. Colour values with red in the low byte.

// Background of the selected frames in the timeline strip.
extern uint32_t frameSelectionHighlightColor;
