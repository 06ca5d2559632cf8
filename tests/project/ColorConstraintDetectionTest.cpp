/*
 * Tests how TProject finds pixels that break its colour constraints. The fixture fills the active
 * frame of a 12 by 10 project with 1, puts 200 at (3, 4) and sets the largest allowed palette
 * entry to 100, so one pixel breaks the rule. The tests then call
 * updateColorConstraintsErrorDetection and read the indicator layer it makes or drops.
 */
#include "image/ColorConstraintProcessor.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class ColorConstraintDetectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(12, 10, 2));
        FFrame = FProject->getSelectedFramePlane(fctIndexedColor);
        ASSERT_NE(FFrame, nullptr);
        FFrame->fill(1);
        FFrame->setPixel(3, 4, 200);
        FProject->colorConstraintSettings()->limitMaxPaletteEntry = true;
        FProject->colorConstraintSettings()->maxPaletteEntry = 100;
    }

    // Declared before FProject and so destroyed after it: the folder outlasts the project.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> FProject;
    TFrame *FFrame = nullptr;
};

TEST_F(ColorConstraintDetectionTest, EnablingMarksTheActiveFrameInAProjectSizedIndicator)
{
    EXPECT_FALSE(FProject->isColorConstraintsErrorDetectionEnabled());
    FProject->updateColorConstraintsErrorDetection(true, true);
    ASSERT_TRUE(FProject->isColorConstraintsErrorDetectionEnabled());
    const TFrame &indicator = *FProject->indicatorLayer();
    EXPECT_EQ(indicator.width(), 12);
    EXPECT_EQ(indicator.height(), 10);
    EXPECT_EQ(indicator.getPixel(3, 4), 1);
    EXPECT_EQ(indicator.getPixel(4, 4), 0);

    FProject->updateColorConstraintsErrorDetection(false, false);
    EXPECT_FALSE(FProject->isColorConstraintsErrorDetectionEnabled());
}

// Lowering the pixel from 200 to 1 leaves nothing above the limit of 100. With false as the second
// argument the indicator stays, unmarked; with true it is dropped.
TEST_F(ColorConstraintDetectionTest, NoErrorDropsTheIndicatorOnlyWhenAsked)
{
    FFrame->setPixel(3, 4, 1);
    FProject->updateColorConstraintsErrorDetection(true, false);
    ASSERT_TRUE(FProject->isColorConstraintsErrorDetectionEnabled());
    EXPECT_EQ(FProject->indicatorLayer()->getPixel(3, 4), 0);
    FProject->updateColorConstraintsErrorDetection(true, true);
    EXPECT_FALSE(FProject->isColorConstraintsErrorDetectionEnabled());
}

// Clearing the caller's list after the call must not reach the project, which still has to hold
// 200.
TEST_F(ColorConstraintDetectionTest, SettingTheConstraintsCopiesThem)
{
    TColorConstraintSettings settings;
    settings.globalColors = {200};
    FProject->setColorConstraintSettings(settings);
    settings.globalColors.clear();
    EXPECT_EQ(FProject->colorConstraintSettings()->globalColors, QList<int32_t>{200});
    // The global colour is now allowed everywhere, so the frame passes.
    FProject->updateColorConstraintsErrorDetection(true, true);
    EXPECT_FALSE(FProject->isColorConstraintsErrorDetectionEnabled());
}

} // namespace
