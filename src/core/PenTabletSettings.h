#pragma once

#include <cstdint>

// How pen pressure maps onto the drawing values. The records are plain data held by the
// application presets; the pressure translator and the pen-tablet panel read and change them.

// What the eraser end of the pen does.
enum TEraserMode : uint8_t { emSecondColor, emErase };

// One effect that follows the pen pressure: below the pressure window the effect takes minScale,
// above it maxScale, in between the linear interpolation (minScale may exceed maxScale).
struct TPenPressureSetting {
    bool enabled = false;
    int32_t minScale = 0;
    int32_t maxScale = 0;

    constexpr bool operator==(const TPenPressureSetting &other) const = default;
};

struct TPenTabletSettings {
    TPenPressureSetting brushSizePressureSetting;
    TPenPressureSetting brushScalePressureSetting;
    TPenPressureSetting halftonePressureSetting;
    TPenPressureSetting gradientPressureSetting;
    bool useGradientHalftone = false;
    TPenPressureSetting modeScalePressureSetting;
    TPenPressureSetting opacityPressureSetting;
    TPenPressureSetting animBrushPressureSetting;
    // The pressure window in percent of full pressure.
    int32_t minPressure = 0;
    int32_t maxPressure = 0;
    TEraserMode eraserMode = emSecondColor;

    constexpr bool operator==(const TPenTabletSettings &other) const = default;
};

// The values a first start uses (and that the stored values are read against).
constexpr TPenTabletSettings defaultPenTabletSettings()
{
    TPenTabletSettings settings;
    settings.brushSizePressureSetting = {true, 1, 8};
    settings.brushScalePressureSetting = {false, 1, 100};
    settings.halftonePressureSetting = {false, 0, 100};
    settings.gradientPressureSetting = {false, 0, 100};
    settings.useGradientHalftone = false;
    settings.modeScalePressureSetting = {false, 20, 100};
    settings.opacityPressureSetting = {false, 0, 100};
    settings.animBrushPressureSetting = {false, 0, 100};
    settings.minPressure = 10;
    settings.maxPressure = 90;
    settings.eraserMode = emSecondColor;
    return settings;
}
