#include "project/CurrentProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <QSettings>
#include <QTemporaryDir>

#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// The shared table, the event queue and a private settings folder per test; the default palette
// and the current project are put back afterwards.
class CurrentColorTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        FSavedDefaultPalette = defaultColorPalette;
        initializeAppEventQueue();
        initializeCurrentColorTable();
    }

    void TearDown() override
    {
        currentProject = nullptr;
        FProject.reset();
        finalizeCurrentColorTable();
        finalizeAppEventQueue();
        defaultColorPalette = FSavedDefaultPalette;
    }

    TProject &openProject()
    {
        FProject = std::make_unique<TProject>();
        currentProject = FProject.get();
        return *FProject;
    }

    QTemporaryDir FConfig;
    TRGBTable8 FSavedDefaultPalette{};
    std::unique_ptr<TProject> FProject;
};

void setEntry(TRGBTable8 &table, int index, uint8_t r, uint8_t g, uint8_t b)
{
    table[index].red = r;
    table[index].green = g;
    table[index].blue = b;
}

} // namespace

TEST_F(CurrentColorTableTest, WithoutAProjectGivesTheDefaultPaletteInColour)
{
    setEntry(defaultColorPalette, 7, 10, 20, 30);
    TColorTable *table = getCurrentColorTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getColorRGB(7), (10 << 16) | (20 << 8) | 30);
    // A grey-only flag left by an earlier request must not grey the next palette.
    table->setGrayOnly(true);
    setEntry(defaultColorPalette, 7, 40, 50, 60);
    table = getCurrentColorTable();
    EXPECT_FALSE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(7), (40 << 16) | (50 << 8) | 60);
}

TEST_F(CurrentColorTableTest, TwoCallsGiveTheSameObject)
{
    EXPECT_EQ(getCurrentColorTable(), getCurrentColorTable());
    openProject();
    EXPECT_EQ(getCurrentColorTable(), getCurrentColorTable());
}

TEST_F(CurrentColorTableTest, FollowsTheSelectedFrameOfTheMainEditPlane)
{
    TProject &project = openProject();
    ASSERT_TRUE(project.enableAlpha(true, 8));
    TFrame *colorFrame = project.getSelectedFramePlane(fctIndexedColor);
    TFrame *alphaFrame = project.getSelectedFramePlane(fctAlpha);
    ASSERT_NE(colorFrame, nullptr);
    ASSERT_NE(alphaFrame, nullptr);
    setEntry(*colorFrame->getRgbTablePtr(), 3, 200, 100, 50);
    setEntry(*alphaFrame->getRgbTablePtr(), 3, 77, 77, 77);

    TColorTable *table = getCurrentColorTable();
    EXPECT_FALSE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(3), (200 << 16) | (100 << 8) | 50);

    project.getLayerStack().setPlaneEditMode(pemAlphaOnly);
    table = getCurrentColorTable();
    EXPECT_TRUE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(3), (77 << 16) | (77 << 8) | 77);

    // The project closes: back to the default palette.
    setEntry(defaultColorPalette, 3, 1, 2, 3);
    currentProject = nullptr;
    table = getCurrentColorTable();
    EXPECT_FALSE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(3), (1 << 16) | (2 << 8) | 3);
}

TEST(CurrentColorTable, NotAvailableOutsideItsLifetime)
{
    EXPECT_THROW(getCurrentColorTable(), std::runtime_error);
    initializeCurrentColorTable();
    EXPECT_NO_THROW(getCurrentColorTable());
    finalizeCurrentColorTable();
    EXPECT_THROW(getCurrentColorTable(), std::runtime_error);
}
