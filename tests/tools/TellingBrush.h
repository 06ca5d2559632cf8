#pragma once

// A brush whose every frame, column and row tells itself apart, for the tests that move, mirror
// or transform brush pixels: frames x (3 x 2), pixel (x, y) of frame f = 100 + 10 f + x + 3 y.

#include "image/Frame.h"
#include "painting/BitmapBrush.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tooltest {

inline uint8_t tellingBrushPixel(int32_t frame, int32_t x, int32_t y)
{
    return uint8_t(100 + 10 * frame + x + 3 * y);
}

inline void makeTellingBrush(TBitmapBrush &brush, int32_t frames, int32_t currentFrame)
{
    ASSERT_TRUE(brush.resize(3, 2, frames, TPlaneTypeSet{fctIndexedColor}));
    for (int32_t f = 1; f <= frames; ++f)
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                brush.getFrame(fctIndexedColor, f)->setPixel(x, y, tellingBrushPixel(f, x, y));
    brush.setColors(100, 0);
    brush.setCurrentFrameIndex(currentFrame);
}

} // namespace tooltest
