/*
 * Checks which grid a project offers for snapping objects and dots: the tile map engine's grid,
 * the project's own lock grid or none. The fixture installs a one-project registry and the engine
 * hooks before a test and takes them out after it. A test enters its project in that registry
 * while the project lives, then compares the returned pointers with the addresses of the project's
 * own grids.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/Grid.h"
#include "project/Project.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// Knows at most one project, the one a test stores in project, and does not own it. Lookups by uid
// or filename find nothing, load opens nothing and getProject ignores its index.
class TNoOpenProjects final : public IOpenProjects {
public:
    TProject *project = nullptr;

    bool exists(const TProject *p) const override { return p == project; }
    TProject *findByUid(const QString &) const override { return nullptr; }
    TProject *findByFilename(const QString &) const override { return nullptr; }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return project != nullptr ? 1 : 0; }
    TProject *getProject(int32_t) const override { return project; }
};

class ActiveSnapGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Counted before the hooks go in, so that TearDown can compare the count once they are out
        // again.
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        // Events still queued run first, while the registry and the hooks are in place.
        appEventQueue().processQueuedEvents();
        FOpen.project = nullptr;
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    TNoOpenProjects FOpen;
};

// The table cannot hold grid addresses, since each case builds a new project; it names the grid
// and the lambda expected finds the address.
enum TExpectedGrid { egNone, egLock, egEngine };

TEST_F(ActiveSnapGridTest, TheEngineGridLockGridOrNoneByModeAndSwitches)
{
    struct Case {
        const char *name;
        bool tileMap;
        TTileMapUpdateMode updateMode;
        bool lockEnabled;
        bool dotLines;
        TExpectedGrid snapGrid;
        TExpectedGrid dotSnapGrid;
    };
    // In the tile map rows the snap grid is the engine's. The dot grid is the engine's only while
    // placing tiles; otherwise it is the lock grid, which needs both lockEnabled and dotLines.
    const Case cases[] = {
        {"plain project, lock grid off", false, tmumModifyTiles, false, true, egNone, egNone},
        {"plain project, lock grid on", false, tmumModifyTiles, true, false, egLock, egNone},
        {"plain project, lock grid on for dots", false, tmumModifyTiles, true, true, egLock, egLock},
        {"tile map modifying tiles", true, tmumModifyTiles, false, false, egEngine, egNone},
        {"tile map modifying tiles, lock grid for dots", true, tmumModifyTiles, true, true, egEngine, egLock},
        {"tile map resynchronising, lock grid for dots", true, tmumResynchronize, true, true, egEngine, egLock},
        {"tile map placing tiles", true, tmumPlaceTiles, false, false, egEngine, egEngine},
        {"tile map placing tiles, lock grid for dots", true, tmumPlaceTiles, true, true, egEngine, egEngine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject project;
        FOpen.project = &project;
        ASSERT_TRUE(project.setSize(32, 16, 1));
        if (c.tileMap) {
            ASSERT_TRUE(project.initTileMappingEnine(8, 4));
            project.projectType = ptTileMap;
            project.tileMapEngine()->setUpdateMode(c.updateMode);
        }
        project.lockGrid().Enabled = c.lockEnabled;
        project.lockGrid().dotLines = c.dotLines;
        TGrid *engineGrid = c.tileMap ? &project.tileMapEngine()->grid() : nullptr;
        auto expected = [&](TExpectedGrid which) -> TGrid * {
            return which == egLock ? &project.lockGrid() : which == egEngine ? engineGrid : nullptr;
        };
        EXPECT_EQ(project.getActiveSnapGrid(), expected(c.snapGrid));
        EXPECT_EQ(project.getActiveDotSnapGrid(), expected(c.dotSnapGrid));
        if (engineGrid != nullptr) {
            // The engine's grid has the tile size and keeps objects inside the cells.
            EXPECT_EQ(engineGrid->width(), 8);
            EXPECT_EQ(engineGrid->height(), 4);
            EXPECT_TRUE(engineGrid->inbound());
            // 17 / 8 = 2 and 9 / 4 = 2 in whole numbers, so the cell starts at (16, 8).
            EXPECT_EQ(engineGrid->getRectangle(TPoint{17, 9}), TRectangle::fromValues(16, 8, 8, 4));
        }
        // The registry must let go of the project before it is destroyed at the end of this pass.
        FOpen.project = nullptr;
    }
}

TEST_F(ActiveSnapGridTest, LockGridDefaultsOffAndRemovingTheEngineFallsBackToIt)
{
    TProject project;
    FOpen.project = &project;
    ASSERT_TRUE(project.setSize(32, 16, 1));
    const TSnapGrid &lock = project.lockGrid();
    EXPECT_FALSE(lock.Enabled);
    EXPECT_FALSE(lock.dotLines);
    EXPECT_FALSE(lock.showGrid);
    EXPECT_EQ(lock.width(), 16);

    project.lockGrid().Enabled = true;
    ASSERT_TRUE(project.initTileMappingEnine(8, 8));
    project.projectType = ptTileMap;
    EXPECT_EQ(project.getActiveSnapGrid(), &project.tileMapEngine()->grid());
    // The project type stays ptTileMap and the lock grid was enabled earlier, so the fallback
    // follows from the missing engine alone.
    project.removeTileMapEngine();
    EXPECT_EQ(project.getActiveSnapGrid(), &project.lockGrid());
    FOpen.project = nullptr;
}

} // namespace
