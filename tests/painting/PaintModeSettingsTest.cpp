#include "image/HalftonePattern.h"
#include "painting/PaintModeSettings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(PaintModeSettings, CycleHalftonePatternSlotClampsAtBothEnds)
{
    struct Case {
        int32_t start, delta, expected;
    };
    const Case cases[] = {
        {6, 3, 7},        // past the top stops at 7, no wrap to 0
        {2, -9, 0},       // past the bottom stops at 0, no wrap to 7
        {3, 2, 5},        // inside the range
        {0, -1, 0},
        {7, INT_MAX, 7},  // must not overflow into a negative slot
        {0, INT_MIN, 0},
    };
    for (const Case &c : cases) {
        TPaintModeSettings settings;
        settings.halftonePatternSlot = c.start;
        settings.cycleHalftonePatternSlot(c.delta);
        EXPECT_EQ(settings.halftonePatternSlot, c.expected) << "start " << c.start << " delta " << c.delta;
    }
}

TEST(PaintModeSettings, ActiveLevelIsTheSelectedSlotsLevel)
{
    TPaintModeSettings settings;
    settings.halftonePatternSlot = 3;
    settings.setActiveHalftoneLevel256(200);
    EXPECT_EQ(settings.halftonePattern->levels[3], 200);
    // A new pattern's levels are 32 * i + 16; the others stay.
    EXPECT_EQ(settings.halftonePattern->levels[2], 80);
    EXPECT_EQ(settings.halftonePattern->levels[4], 144);
    EXPECT_EQ(settings.getActiveHalfToneLevel256(), 200);
    EXPECT_DOUBLE_EQ(settings.getActiveHalftoneLevel(), 200.0 / 256.0);

    settings.halftonePatternSlot = 5;
    EXPECT_EQ(settings.getActiveHalfToneLevel256(), 176);
    EXPECT_DOUBLE_EQ(settings.getActiveHalftoneLevel(), 176.0 / 256.0);
}

// The slot is read from the stored preferences unchecked; a damaged value must stay inside the
// eight levels.
TEST(PaintModeSettings, SlotOutsideTheLevelsUsesTheNearestSlot)
{
    TPaintModeSettings settings;
    settings.halftonePatternSlot = 12;
    EXPECT_EQ(settings.getActiveHalfToneLevel256(), 240); // slot 7
    settings.setActiveHalftoneLevel256(9);
    EXPECT_EQ(settings.halftonePattern->levels[7], 9);

    settings.halftonePatternSlot = -4;
    EXPECT_EQ(settings.getActiveHalfToneLevel256(), 16); // slot 0
}

struct StereoSettings {
    int32_t baseOffset = 0;
    int32_t offsetDelta = 0;
};

TEST(PaintModeSettings, StereoDeltaAlignsThePatternOffset)
{
    struct Case {
        int32_t baseOffset, offsetDelta;
        std::vector<int32_t> shiftValues;
        int32_t expected;
    };
    const Case cases[] = {
        {13, 4, {}, -9},      // no shift values: offsetDelta 4 + 13 mod 8
        {13, 4, {3, 7}, -8},  // the first shift value replaces offsetDelta
        {-13, 4, {}, 1},      // the remainder keeps the dividend's sign: -(4 + -5)
        {16, 0, {}, 0},
    };
    for (const Case &c : cases) {
        TPaintModeSettings settings;
        settings.halftonePattern->pattern()->setBayer8();
        ASSERT_EQ(settings.halftonePattern->pattern()->width(), 8);
        settings.applyStereoDrawingDeltaToHalftonePatternOffset(StereoSettings{c.baseOffset, c.offsetDelta},
                                                                c.shiftValues);
        EXPECT_EQ(settings.halftonePattern->pattern()->offsetX(), c.expected) << "base " << c.baseOffset;
        settings.resetHalftonePatternOffset();
        EXPECT_EQ(settings.halftonePattern->pattern()->offsetX(), 0);
    }
}

TEST(PaintModeSettings, StereoDeltaOnAnEmptyPatternTakesOnlyTheShift)
{
    TPaintModeSettings settings;
    ASSERT_TRUE(settings.halftonePattern->pattern()->isEmpty());
    // No width to take the remainder of: no division by zero.
    settings.applyStereoDrawingDeltaToHalftonePatternOffset(13, 4, {});
    EXPECT_EQ(settings.halftonePattern->pattern()->offsetX(), -4);
}

} // namespace
