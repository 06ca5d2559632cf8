#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

// The open projects are a plain list; nothing can be loaded.
class TListedOpenProjects final : public IOpenProjects {
public:
    std::vector<TProject *> open;

    bool exists(const TProject *project) const override
    {
        return std::find(open.begin(), open.end(), project) != open.end();
    }
    TProject *findByUid(const QString &uid) const override
    {
        for (TProject *project : open)
            if (project->uid() == uid)
                return project;
        return nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        for (TProject *project : open)
            if (project->fileName() == fileName)
                return project;
        return nullptr;
    }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return static_cast<int32_t>(open.size()); }
    TProject *getProject(int32_t index) const override
    {
        return index >= 0 && index < getCount() ? open[static_cast<size_t>(index)] : nullptr;
    }
};

class TileMapHookWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        appEventQueue().processQueuedEvents();
        FProjects.clear();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // An open 16 x 8 tile-map project with an engine of 8 x 8 tiles made through the factory.
    TProject *makeTileMapProject(const QString &name, bool open = true)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(16, 8, 1));
        project->setUid("uid-" + name);
        project->setFileName(FHome.filePath(name + ".klp"));
        EXPECT_TRUE(project->initTileMappingEnine(8, 8));
        project->projectType = ptTileMap;
        TProject *result = project.get();
        if (open)
            FOpen.open.push_back(result);
        FProjects.push_back(std::move(project));
        return result;
    }
    static TFrame *colorFrame(TProject &project)
    {
        TProjectLayer *layer = project.getLayerStack().getActiveLayer();
        return layer->framePlanes()->getFrame(fctIndexedColor, 1);
    }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    TListedOpenProjects FOpen;
    std::vector<std::unique_ptr<TProject>> FProjects;
};

TEST_F(TileMapHookWiringTest, FactoryGivesTheProjectAnEngineAndRemovalTakesItAndTheHistory)
{
    TProject project;
    ASSERT_TRUE(project.setSize(16, 8, 1));

    // Without the factory the project stays without an engine, as before.
    unregisterTileMapEngineHooks();
    EXPECT_FALSE(project.initTileMappingEnine(8, 4));
    EXPECT_EQ(project.tileMapEngine(), nullptr);
    registerTileMapEngineHooks();

    ASSERT_TRUE(project.initTileMappingEnine(8, 4));
    project.projectType = ptTileMap;
    TTileMapEngine *engine = project.tileMapEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->project(), &project);
    EXPECT_EQ(engine->mapWidth(), 2);
    EXPECT_EQ(engine->mapHeight(), 2);
    EXPECT_EQ(engine->tileWidth(), 8);
    EXPECT_EQ(engine->tileHeight(), 4);
    EXPECT_NE(engine->getTileMap(QString(), 1), nullptr);

    // A second call replaces the engine; the old one is freed (the sanitizer would see a leak).
    ASSERT_TRUE(project.initTileMappingEnine(4, 4));
    ASSERT_NE(project.tileMapEngine(), nullptr);
    EXPECT_EQ(project.tileMapEngine()->mapWidth(), 4);

    // A tile size of 0 must not divide by zero; the engine refuses it.
    EXPECT_FALSE(project.initTileMappingEnine(0, 8));

    // Unregistering later must not leave the engine without its destroyer.
    unregisterTileMapEngineHooks();
    project.operationHistory()->append(std::make_unique<TCombinedOperation>(project.operationHistory(), QString()));
    ASSERT_EQ(project.operationHistory()->getCount(), 2); // entry 0 stands for the start
    project.removeTileMapEngine();
    EXPECT_EQ(project.tileMapEngine(), nullptr);
    EXPECT_EQ(project.projectType, ptUnspecified);
    EXPECT_EQ(project.operationHistory()->getCount(), 1);
    EXPECT_EQ(project.operationHistory()->getPosition(), 0);
    registerTileMapEngineHooks();
}

TEST_F(TileMapHookWiringTest, AnswersComeFromTheProjectsEngine)
{
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    TProject plain;

    // Without an engine: a project without tile maps.
    EXPECT_FALSE(TTileMapHookAnswers::syncModeEnabled(plain));
    EXPECT_FALSE(TTileMapHookAnswers::modifyTilesMode(plain));
    EXPECT_FALSE(TTileMapHookAnswers::connectedProjectsInUse(plain));
    EXPECT_TRUE(TTileMapHookAnswers::isAllConnectedProjectsLoaded(plain, true));
    EXPECT_EQ(TTileMapHookAnswers::tileSize(plain).x, 1);
    EXPECT_EQ(TTileMapHookAnswers::tileSize(plain).y, 1);
    EXPECT_EQ(TTileMapHookAnswers::beginModifyTiles(plain), -1);
    TTileMapHookAnswers::restoreUpdateMode(plain, tmumPlaceTiles);

    EXPECT_EQ(TTileMapHookAnswers::tileSize(*project).x, 8);
    EXPECT_EQ(TTileMapHookAnswers::tileSize(*project).y, 8);
    for (const bool sync : {false, true}) {
        engine.setSyncModeEnabled(sync);
        EXPECT_EQ(TTileMapHookAnswers::syncModeEnabled(*project), sync);
    }
    // Each mode is replaced by "modify tiles" and comes back; a bad mode is ignored.
    for (const TTileMapUpdateMode mode : {tmumPlaceTiles, tmumModifyTiles, tmumResynchronize}) {
        SCOPED_TRACE(static_cast<int>(mode));
        engine.setUpdateMode(mode);
        EXPECT_EQ(TTileMapHookAnswers::modifyTilesMode(*project), mode == tmumModifyTiles);
        const int32_t previous = TTileMapHookAnswers::beginModifyTiles(*project);
        EXPECT_EQ(previous, mode);
        EXPECT_EQ(engine.updateMode(), tmumModifyTiles);
        TTileMapHookAnswers::restoreUpdateMode(*project, previous);
        EXPECT_EQ(engine.updateMode(), mode);
        TTileMapHookAnswers::restoreUpdateMode(*project, -1);
        TTileMapHookAnswers::restoreUpdateMode(*project, 99);
        EXPECT_EQ(engine.updateMode(), mode);
    }

    // Undo records and colour statistics reach the same engine and library.
    EXPECT_EQ(resolveTileEngineAccess(project), &engine);
    EXPECT_EQ(resolveTileEngineAccess(&plain), nullptr);
    ASSERT_NE(tileSheetProvider(), nullptr);
    EXPECT_EQ(tileSheetProvider()->getProjectTileLibrary(*project), engine.getTileLibrary());
    EXPECT_EQ(tileSheetProvider()->getProjectTileLibrary(plain), nullptr);

    unregisterTileMapEngineHooks();
    EXPECT_EQ(tileSheetProvider(), nullptr);
    EXPECT_EQ(resolveTileEngineAccess(project), nullptr);
    registerTileMapEngineHooks();
}

TEST_F(TileMapHookWiringTest, TileSheetShowsEveryTileOfTheLibrary)
{
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    // Two different cells: the blank tile plus two tiles after the rebuild.
    colorFrame(*project)->setPixel(1, 1, 5);
    colorFrame(*project)->setPixel(10, 2, 6);
    engine.rebuildMaps(false, nullptr, nullptr);
    ASSERT_EQ(engine.getTileLibrary()->getTileCount(), 3);

    std::unique_ptr<TFrame> sheet = tileSheetProvider()->createTileColorSheet(*engine.getTileLibrary());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 24);
    EXPECT_EQ(sheet->height(), 8);
    EXPECT_EQ(sheet->getPixel(8 + 1, 1), 5);
    EXPECT_EQ(sheet->getPixel(16 + 2, 2), 6);
}

TEST_F(TileMapHookWiringTest, UndoWaitsForAMissingConnectedProject)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b", false);
    TConnectedMapProjects group;
    group.add(a->uid(), a->fileName());
    group.add(b->uid(), b->fileName());
    a->tileMapEngine()->setConnectedProjects(group, false);
    EXPECT_TRUE(TTileMapHookAnswers::connectedProjectsInUse(*a));

    TCommonOperationEventHandler handler;
    TOperationHistoryEvent blocked(a, a->operationHistory(), nullptr, oetBeforeUndo);
    ASSERT_TRUE(handler.canProcess(blocked));
    handler.process(blocked);
    EXPECT_TRUE(blocked.abortOperation());

    FOpen.open.push_back(b);
    TOperationHistoryEvent allowed(a, a->operationHistory(), nullptr, oetBeforeUndo);
    handler.process(allowed);
    EXPECT_FALSE(allowed.abortOperation());
}

TEST_F(TileMapHookWiringTest, PreviewPaintingReachesEveryCellOfTheTile)
{
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    TFrame *frame = colorFrame(*project);
    // Both cells show the same tile.
    frame->setPixel(0, 0, 3);
    frame->setPixel(8, 0, 3);
    engine.rebuildMaps(false, nullptr, nullptr);
    ASSERT_EQ(engine.getTileMap(QString(), 1)->getTile(0, 0)->tileIndex,
              engine.getTileMap(QString(), 1)->getTile(1, 0)->tileIndex);
    engine.setSyncModeEnabled(true);
    engine.setUpdateMode(tmumModifyTiles);

    project->backupActiveFrameData();
    frame->setPixel(2, 3, 7);
    project->modificationMap()->setValue(2, 3);
    const QString layerId = project->getLayerStack().getActiveLayer()->id();
    TFrameModificationProcessing processing(project, true, TPlaneTypeSet{fctIndexedColor});
    const TRectangle changed =
        processing.processModification(layerId, 1, TRectangle::fromValues(2, 3, 1, 1), {cmpoTileMappingPreview});

    EXPECT_EQ(frame->getPixel(8 + 2, 3), 7);
    // The propagated cell joins the area to re-render.
    EXPECT_LE(changed.left, 10);
    EXPECT_GT(changed.left + changed.width, 10);
}

} // namespace
