/*
 * Checks how a frame's pixels are moved to the nearest colours of a gradient. The fixture holds a
 * grey palette and a frame of 4 x 1 pixels. gradientOf fills in the slots and then colours them
 * from that palette, and remapColors replaces the frame's indices, leaving out a transparent index
 * or the pixels outside a mask.
 */
#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/Gradient.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Entry i is grey level i, so the distance between two colours follows the distance between their
// indices and the nearest slot can be worked out by hand.
TRGBTable8 greyPalette()
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

class FrameGradientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPalette = greyPalette();
        ASSERT_TRUE(FFrame.resize(4, 1));
        FFrame.setPalette(&FPalette, fpsOverrideBackup);
        setPixels({10, 100, 200, 250});
    }

    void setPixels(const std::vector<uint8_t> &pixels)
    {
        FFrame.setPixels(0, 0, pixels.data(), static_cast<int32_t>(pixels.size()));
    }
    // Returns int and not uint8_t so that a failed comparison prints numbers and not characters.
    std::vector<int> pixels() const
    {
        std::vector<int> result;
        for (int x = 0; x < FFrame.width(); ++x)
            result.push_back(FFrame.getPixel(x, 0));
        return result;
    }
    // A gradient of the slots, coloured from the frame's palette.
    std::unique_ptr<TGradient> gradientOf(const std::vector<std::pair<int, bool>> &slotSpecs) const
    {
        auto gradient = std::make_unique<TGradient>(fctIndexedColor);
        for (const auto &[index, key] : slotSpecs) {
            TGradientSlot *slot = gradient->addSlot();
            slot->paletteIndex = index;
            slot->isKeyIndex = key;
        }
        // Has to come after the slots are filled in, because it gives them their colours from the
        // palette.
        gradient->update(&FPalette);
        return gradient;
    }

    TRGBTable8 FPalette{};
    TFrame FFrame;
};

TEST_F(FrameGradientTest, PixelsTakeTheNearestGradientColour)
{
    auto gradient = gradientOf({{0, true}, {128, true}, {255, true}});
    // 100 is 28 away from 128 but 100 away from 0, so it becomes 128. 200 is 55 away from 255 and
    // 72 away from 128, so it becomes 255.
    FFrame.remapColors(*gradient, nullptr, -1);
    EXPECT_EQ(pixels(), (std::vector<int>{0, 128, 255, 255}));
    // The palette itself stays.
    EXPECT_EQ(*FFrame.getRgbTablePtr(), FPalette);
}

TEST_F(FrameGradientTest, TransparentColourAndMaskKeepPixels)
{
    auto gradient = gradientOf({{0, true}, {128, true}, {255, true}});
    // The last argument is the transparent index: 10 stays, though slot 0 would be nearest.
    FFrame.remapColors(*gradient, nullptr, 10);
    EXPECT_EQ(pixels(), (std::vector<int>{10, 128, 255, 255}));

    setPixels({10, 100, 200, 250});
    TBooleanMap mask;
    ASSERT_TRUE(mask.resize(4, 1, false));
    mask.setValue(1, 0);
    mask.setValue(3, 0);
    // The mask is set at x = 1 and 3. Pixels 0 and 2 lie outside it and keep 10 and 200.
    FFrame.remapColors(*gradient, &mask, -1);
    EXPECT_EQ(pixels(), (std::vector<int>{10, 128, 200, 255}));
}

TEST_F(FrameGradientTest, SlotsWithoutIndexLeaveThePixel)
{
    // The leading auto slot has no index and shows black; a black pixel (index 7 here) matches it
    // exactly and keeps its index rather than turning into 255.
    FPalette[7] = TRGBTableEntry{0, 0, 0, 0};
    // The frame works on its own copy of the table, so the changed entry has to be set again.
    FFrame.setPalette(&FPalette, fpsOverrideBackup);
    setPixels({7, 100, 200, 250});
    auto gradient = gradientOf({{-1, false}, {128, true}, {255, true}});
    ASSERT_EQ(gradient->getSlot(0)->paletteIndex, -1);
    FFrame.remapColors(*gradient, nullptr, -1);
    EXPECT_EQ(pixels(), (std::vector<int>{7, 128, 255, 255}));
}

TEST_F(FrameGradientTest, ColoursOfTheGradientCountNotItsIndices)
{
    // The gradient was coloured from another palette in which index 3 is white.
    TRGBTable8 other = greyPalette();
    other[3] = TRGBTableEntry{255, 255, 255, 0};
    auto gradient = std::make_unique<TGradient>(fctIndexedColor);
    // The slots are index 2 (dark grey) and index 3 (white). By the frame's own palette 3 would be
    // nearest for all four pixels; by the gradient's colours 10 and 100 go to 2.
    gradient->setRange(2, 3);
    gradient->update(&other);
    FFrame.remapColors(*gradient, nullptr, -1);
    EXPECT_EQ(pixels(), (std::vector<int>{2, 2, 3, 3}));
}

} // namespace
