#pragma once

#include <array>
#include <cstdint>

// One frame of the light table (onion skin): whether it is shown and how strongly.
struct TLightTableLayerSettingsEntry {
    bool show = false;
    int32_t opacity = 0; // percent, 0..100
};

// The project's light-table settings. Entry k of backwardFrames / forwardFrames is the frame
// k + 1 steps before / after the current one; only entries 0..9 are used, the eleventh is kept
// for the stored form. Colours are system colour values (red in the low byte).
struct TLightTableSettings {
    std::array<TLightTableLayerSettingsEntry, 11> backwardFrames{};
    std::array<TLightTableLayerSettingsEntry, 11> forwardFrames{};
    TLightTableLayerSettingsEntry activeFrame{};
    uint32_t backwardLayerColor = 0;
    bool backwardLayerColorEnabled = false;
    uint32_t forwardLayerColor = 0;
    bool forwardLayerColorEnabled = false;
    bool keyFramesOnly = false;
    bool tint = false;
    bool limit = false;
};
