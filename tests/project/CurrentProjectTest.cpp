/*
 * Tests the shared colour table and the drawing colours that follow the current project.
 * getCurrentColorTable hands out one table object, whose content depends on currentProject, the
 * selected frame and the plane being edited, or on the default palette when no project is set. The
 * shared drawing colours reach the project through a context that initializeCurrentColorTable
 * connects and finalizeCurrentColorTable removes. All of this lives in global variables, so each
 * fixture starts the modules in order and takes them down again to keep one test from affecting
 * the next.
 */
#include "project/CurrentProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <QSettings>
#include <QTemporaryDir>

#include "core/AppEventQueue.h"
#include "core/Preferences.h"
#include "core/SharedGlobalUIValues.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// The shared table, the event queue and a private settings folder per test; the default palette
// and the current project are put back afterwards.
class CurrentColorTableTest : public ::testing::Test {
protected:
    // The settings path is redirected before the modules start, so that user-scope INI settings
    // opened from then on stay in the temporary folder. The palette is saved because the tests
    // write into the global one.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        FSavedDefaultPalette = defaultColorPalette;
        initializeAppEventQueue();
        initializeCurrentColorTable();
    }

    // The global pointer is cleared before the project is deleted, so nothing run during the
    // shutdown can reach a dead project through it.
    void TearDown() override
    {
        currentProject = nullptr;
        FProject.reset();
        finalizeCurrentColorTable();
        finalizeAppEventQueue();
        defaultColorPalette = FSavedDefaultPalette;
    }

    // Sets the variable directly and not through setCurrentProject, so the table has to find the
    // project by itself at the next request.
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
    // Red sits in the high byte, so entry 7 reads (10, 20, 30) as 0x0A141E.
    EXPECT_EQ(table->getColorRGB(7), (10 << 16) | (20 << 8) | 30);
    // A grey-only flag left by an earlier request must not grey the next palette.
    table->setGrayOnly(true);
    setEntry(defaultColorPalette, 7, 40, 50, 60);
    // The table has to be requested again after a palette change; this second request must bring
    // the new entry and clear the grey flag.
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

    // Nothing but the edit mode changes here, and the next request must switch from the colour
    // frame's palette to the alpha frame's, in grey.
    project.getLayerStack().setPlaneEditMode(pemAlphaOnly);
    table = getCurrentColorTable();
    EXPECT_TRUE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(3), (77 << 16) | (77 << 8) | 77);

    // The project closes: back to the default palette.
    setEntry(defaultColorPalette, 3, 1, 2, 3);
    // FProject still exists at this point: the variable alone decides whether there is a current
    // project.
    currentProject = nullptr;
    table = getCurrentColorTable();
    EXPECT_FALSE(table->grayOnly());
    EXPECT_EQ(table->getColorRGB(3), (1 << 16) | (2 << 8) | 3);
}

// Uses no fixture, because CurrentColorTableTest would already have started the module and the
// first call could not throw.
TEST(CurrentColorTable, NotAvailableOutsideItsLifetime)
{
    EXPECT_THROW(getCurrentColorTable(), std::runtime_error);
    initializeCurrentColorTable();
    EXPECT_NO_THROW(getCurrentColorTable());
    finalizeCurrentColorTable();
    EXPECT_THROW(getCurrentColorTable(), std::runtime_error);
}

namespace {

// The shared drawing colours made before the current-project module starts, as the program's
// start-up does, over a real project with an alpha plane.
class CurrentProjectDrawingTest : public ::testing::Test {
protected:
    // The program's own shared values are set aside and fresh ones made before
    // initializeCurrentColorTable, which connects whatever shared values exist when it runs.
    // Colour 3 becomes the layer's transparent colour for the transparency test.
    void SetUp() override
    {
        ASSERT_TRUE(FConfig.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FConfig.path());
        initializeAppEventQueue();
        FSavedUiValues = std::move(sharedGlobalUIValues);
        sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
        initializeCurrentColorTable();
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->enableAlpha(true, 8));
        FProject->getLayerStack().getActiveLayer()->setTransparentColor(3);
    }

    // The module is shut down while the test's shared values still exist, so their context is
    // removed before the saved values return.
    void TearDown() override
    {
        setCurrentProject(nullptr);
        finalizeCurrentColorTable();
        FProject.reset();
        sharedGlobalUIValues = std::move(FSavedUiValues);
        finalizeAppEventQueue();
    }

    void editAlpha(bool alpha)
    {
        FProject->getLayerStack().setPlaneEditMode(alpha ? pemAlphaOnly : pemColorOnly);
    }

    QTemporaryDir FConfig;
    std::unique_ptr<TSharedGlobalUIValues> FSavedUiValues;
    std::unique_ptr<TProject> FProject;
};

} // namespace

// The colour plane and the alpha plane keep separate pairs of drawing colours. 5 and 6 go into the
// colour pair, the alpha pair starts as 255 and 0, and 128 changes the alpha pair alone, so
// switching back gives 5 and 6 again.
TEST_F(CurrentProjectDrawingTest, DrawingColoursFollowTheCurrentProjectsEditedPlane)
{
    TSharedGlobalUIValues &ui = *sharedGlobalUIValues;
    // The start-up step connected the shared values; the variable alone names the project.
    currentProject = FProject.get();
    ui.setForegroundDrawingColor(5);
    ui.setBackgroundDrawingColor(6);

    editAlpha(true);
    EXPECT_EQ(ui.getForegroundDrawingColor(), 255);
    EXPECT_EQ(ui.getBackgroundDrawingColor(), 0);
    ui.setForegroundDrawingColor(128);
    EXPECT_EQ(ui.getForegroundDrawingColor(), 128);
    EXPECT_EQ(ui.foregroundColor(), 5); // the colour-plane pair is kept

    editAlpha(false);
    EXPECT_EQ(ui.getForegroundDrawingColor(), 5);
    EXPECT_EQ(ui.getBackgroundDrawingColor(), 6);

    // Closing the project leaves the colour plane edited whatever the project's plane was.
    editAlpha(true);
    // The alpha plane is being edited with 128 as its foreground, so getting 5 shows that the
    // project's mode no longer counts.
    setCurrentProject(nullptr);
    EXPECT_EQ(ui.getForegroundDrawingColor(), 5);
}

TEST_F(CurrentProjectDrawingTest, TransparentColoursFollowTheCurrentProject)
{
    TSharedGlobalUIValues &ui = *sharedGlobalUIValues;
    setCurrentProject(FProject.get());
    ui.setForegroundDrawingColor(3); // the layer's transparent colour
    ui.setBackgroundDrawingColor(4);
    EXPECT_TRUE(ui.isForegroundColorTransparent());
    EXPECT_FALSE(ui.isBackgroundColorTransparent());
    ui.setForceBackgroundColorTransparent(true);
    EXPECT_TRUE(ui.isBackgroundColorTransparent());

    // On the alpha plane 0 is transparent and forcing does not apply.
    editAlpha(true);
    ui.setForegroundDrawingColor(0);
    // 3 is still the layer's transparent colour, but on the alpha plane it must count as opaque,
    // even when forced.
    ui.setBackgroundDrawingColor(3);
    ui.setForceBackgroundColorTransparent(true);
    EXPECT_TRUE(ui.isForegroundColorTransparent());
    EXPECT_FALSE(ui.isBackgroundColorTransparent());

    // Without a project only the forcing flags count.
    setCurrentProject(nullptr);
    // The background flag set above is still on, while the foreground was never forced.
    EXPECT_FALSE(ui.isForegroundColorTransparent());
    EXPECT_TRUE(ui.isBackgroundColorTransparent());
}

// The cycle index is the distance from the start of the range: 17 in 10 to 20 gives 17 - 10 = 7. A
// colour outside the range, such as 40, leaves the index where it was.
TEST_F(CurrentProjectDrawingTest, ForegroundMovesTheSelectedGradientsCycle)
{
    setCurrentProject(FProject.get());
    TGradient *gradient = FProject->getGradients(fctIndexedColor)->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->setRange(10, 20);
    sharedGlobalUIValues->setForegroundDrawingColor(17);
    EXPECT_EQ(gradient->currentCycleIndex(), 7);
    sharedGlobalUIValues->setForegroundDrawingColor(40); // not in the gradient
    EXPECT_EQ(gradient->currentCycleIndex(), 7);
}

TEST_F(CurrentProjectDrawingTest, ConnectionSurvivesNewSharedValuesAndEndsAtShutdown)
{
    // Shared values made after the start-up step are connected when the project is set.
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    EXPECT_EQ(sharedGlobalUIValues->projectContext(), nullptr);
    setCurrentProject(FProject.get());
    EXPECT_EQ(sharedGlobalUIValues->projectContext(), currentProjectDrawingContext());
    editAlpha(true);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 255);

    // Stopping the module takes the context away from the shared values, and starting it again
    // puts it back without another setCurrentProject.
    finalizeCurrentColorTable();
    EXPECT_EQ(sharedGlobalUIValues->projectContext(), nullptr);
    initializeCurrentColorTable();
    EXPECT_EQ(sharedGlobalUIValues->projectContext(), currentProjectDrawingContext());
}
