// The size step of the brush-size keys.

#include <gtest/gtest.h>

#include "commands/BrushCommands.h"

TEST(BrushCommandsSizeStep, StepsTheLongerSideByTheScaleAndAtLeastOnePixel)
{
    struct TCase {
        int32_t w0, h0, wr, hr, scale;
        bool up;
        int32_t width, height;
    };
    const TCase cases[] = {
        {1, 1, 1, 1, 10, true, 2, 2},       // 10 % of a pixel: one pixel instead
        {1, 1, 1, 1, 10, false, 1, 1},      // never below one pixel
        {10, 10, 10, 10, 10, true, 11, 11},
        {20, 10, 20, 10, 10, true, 22, 11}, // round(10 x 1.1)
        {10, 20, 10, 20, 10, false, 9, 18},
        {11, 11, 10, 10, 10, true, 12, 12}, // from the reference: 10 x 1.21
        {12, 12, 10, 10, 10, false, 10, 10}, // back on the reference's size
        {5, 3, 5, 3, 50, true, 8, 5},       // 7.5 and 4.5 round away from zero
        {5, 3, 5, 3, 0, true, 6, 4},        // no scale: the one-pixel step, 3.6 rounds up
        {5, 3, 5, 3, 0, false, 4, 2},       // down truncates
        {2, 9, 2, 9, 10, false, 1, 8},
        {1, 40, 1, 40, 10, false, 1, 36},   // the short side stays at least 1
        {32767, 1, 32767, 1, 10, true, 32767, 1}, // never past the largest brush
    };
    for (const TCase &c : cases) {
        const TPoint size = calculateBrushSizeStep(c.w0, c.h0, c.wr, c.hr, c.scale, c.up);
        EXPECT_EQ(size.x, c.width) << c.w0 << "x" << c.h0 << " from " << c.wr << "x" << c.hr << (c.up ? " up" : " down");
        EXPECT_EQ(size.y, c.height) << c.w0 << "x" << c.h0 << " from " << c.wr << "x" << c.hr << (c.up ? " up" : " down");
    }
}
