#pragma once

#include <cstdint>

#include "core/Preferences.h"
#include "project/CurrentProject.h"

// The quantisation settings of an image or animation reader from the stored presets; cap255 leaves
// one palette entry for the colour that stands for zero alpha.
template <typename TAccessor>
void applyColorQuantizationPresets(TAccessor &accessor, int32_t countWithCurrentPalette, bool cap255)
{
    const TColorQuantizationPresets &presets = appPresets.colorQuantizationPresets;
    accessor.setQuantizeDither(presets.method == cqmFloidSteinberg);
    int32_t count = presets.reduceNumColors;
    // A preset outside the quantiser's range (never stored by the dialog) takes a full palette.
    if (count < 2 || count > 256)
        count = 256;
    const TRGBTable8 *table = presets.paletteBuildMode == pbmCustom ? currentColorTableOrNull() : nullptr;
    accessor.setQuantizeUseColorTable(table != nullptr);
    if (table) {
        accessor.setQuantizeColorTable(table);
        count = countWithCurrentPalette;
    }
    if (cap255 && count > 255)
        count = 255;
    accessor.setQuantizeColorCount(count);
}
