#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"
#include "project/ProjectSettings.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

class TileMapProjectSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        initializeProjectManager();
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        finalizeProjectManager();
        appEventQueue().processQueuedEvents();
        unregisterTileMapEngineHooks();
    }

    QTemporaryDir FHome;
};

// A tile-map preset counts its canvas in tiles; the new project gets an engine of that tile size,
// the library's background and mirroring from the preset and a box grid of one tile.
TEST_F(TileMapProjectSetupTest, ConfigureMakesATileMapProject)
{
    TProjectPreset preset;
    preset.projectType = ptTileMap;
    preset.canvasWidth = 4;
    preset.canvasHeight = 3;
    preset.frameCount = 2;
    preset.tileWidth = 8;
    preset.tileHeight = 16;
    preset.tileMirrorX = true;
    preset.transparencyPresetMode = tpmGivenIndex;
    preset.transparencyColorIndex = 5;
    TProject *project = projectManager()->createNewProject();
    TProjectSettings settings;
    ASSERT_TRUE(projectManager()->configure(project, preset, settings));
    EXPECT_EQ(project->getWidth(), 32);
    EXPECT_EQ(project->getHeight(), 48);
    EXPECT_EQ(project->projectType, ptTileMap);
    ASSERT_NE(project->tileMapEngine(), nullptr);
    EXPECT_EQ(project->tileMapEngine()->tileWidth(), 8);
    EXPECT_EQ(project->tileMapEngine()->tileHeight(), 16);
    const ITileLibrary &library = *project->tileMapEngine()->getTileLibrary();
    EXPECT_EQ(library.getBackgroundColor(), 5);
    EXPECT_TRUE(library.getAllowMirrorX());
    EXPECT_FALSE(library.getAllowMirrorY());
    EXPECT_EQ(project->lockGrid().width(), 8);
    EXPECT_EQ(project->lockGrid().height(), 16);
    const TGridEntry *grid = project->gridSettings()->findBoxGrid(8, 16);
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->enabled);
    EXPECT_TRUE(project->gridSettings()->enabled);
    // The canvas shows the maps: every pixel the background of the empty tile.
    EXPECT_EQ(project->getFramePlane(1, fctIndexedColor)->getPixel(31, 47), 5);
}

} // namespace
