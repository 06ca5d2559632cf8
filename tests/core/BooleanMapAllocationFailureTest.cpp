// A map whose new block cannot be had: a resize that keeps the pixels and a copy from another map
// answer false and leave the map as it was, never a map that says it kept pixels it lost.

#include <gtest/gtest.h>

#include "../AllocationFailure.h"

#include "core/BooleanMap.h"

namespace {

// A 40 x 30 map with a diagonal set.
void drawDiagonal(TBooleanMap &map)
{
    ASSERT_TRUE(map.resize(40, 30, false));
    map.clear();
    for (int32_t i = 0; i < 30; ++i)
        map.setValue(i, i);
}

void expectDiagonal(const TBooleanMap &map)
{
    ASSERT_EQ(map.width(), 40);
    ASSERT_EQ(map.height(), 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            EXPECT_EQ(map.getValue(x, y), x == y) << x << "," << y;
}

TEST(BooleanMapAllocationFailure, AResizeKeepingThePixelsFailsWholeOrSucceedsWhole)
{
    TAllocationFailure failure;
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 20);
        TBooleanMap map;
        drawDiagonal(map);
        failure.arm(n);
        const bool resized = map.resize(64, 50, true);
        const bool reached = failure.disarm() > n;
        if (!reached) {
            EXPECT_TRUE(resized);
            break;
        }
        if (resized) {
            // The pixels are where they were, the new part clear.
            ASSERT_EQ(map.width(), 64);
            ASSERT_EQ(map.height(), 50);
            for (int32_t y = 0; y < 50; ++y)
                for (int32_t x = 0; x < 64; ++x)
                    EXPECT_EQ(map.getValue(x, y), x == y && y < 30) << x << "," << y;
        } else {
            expectDiagonal(map);
        }
    }
}

TEST(BooleanMapAllocationFailure, ACopyThatCannotBeMadeLeavesTheMapAsItWas)
{
    TBooleanMap source;
    ASSERT_TRUE(source.resize(100, 80, false));
    source.fill();
    TAllocationFailure failure;
    for (int32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 20);
        TBooleanMap map;
        drawDiagonal(map);
        failure.arm(n);
        const bool copied = map.assign(source);
        const bool reached = failure.disarm() > n;
        if (copied) {
            EXPECT_TRUE(map.equalsOther(source));
        } else {
            expectDiagonal(map);
        }
        if (!reached)
            break;
    }
}

} // namespace
