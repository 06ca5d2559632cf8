// Remapping a frame to a gradient lives apart from the rest of the frame, so that programs which
// never remap to a gradient do not need the painting engine's gradient linked in.
#include "image/Frame.h"

#include "painting/Gradient.h"

void TFrame::remapColors(const TGradient &gradient, const TBooleanMap *mask, int32_t transparentColor)
{
    uint8_t map[256];
    for (size_t i = 0; i < 256; ++i)
        map[i] = uint8_t(gradient.findBestMatchingEntry(FRGBTable[i])->paletteIndex);
    if (transparentColor >= 0 && transparentColor <= 255)
        map[transparentColor] = uint8_t(transparentColor);
    applyIndexMap(map, mask);
}
