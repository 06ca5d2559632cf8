// Remapping a frame to a gradient lives apart from the rest of the frame, so that programs which
// never remap to a gradient do not need the painting engine's gradient linked in.
#include "image/Frame.h"

#include "image/Gradient.h"

void TFrame::remapColors(const TGradient &gradient, const TBooleanMap *mask, int32_t transparentColor)
{
    uint8_t map[256];
    for (size_t i = 0; i < 256; ++i) {
        const int32_t index = gradient.findBestMatchingEntry(FRGBTable[i])->paletteIndex;
        // A slot without a palette index (an auto slot outside its key slots) names no colour:
        // such pixels keep theirs instead of turning into index 255.
        map[i] = index >= 0 && index <= 255 ? uint8_t(index) : uint8_t(i);
    }
    if (transparentColor >= 0 && transparentColor <= 255)
        map[transparentColor] = uint8_t(transparentColor);
    applyIndexMap(map, mask);
}
