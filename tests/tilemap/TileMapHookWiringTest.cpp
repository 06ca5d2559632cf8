/*
 * Checks that registering the tile-map hooks joins projects to their tile-map engines, so that
 * painting, undo, palettes, layout names, alpha and gradients reach the engine and the connected
 * projects. The base fixture registers the list of open projects and the hooks before a test and
 * takes both away afterwards, and its projects get their engines from the registered factory.
 * Registration is global state, so a test that unregisters the hooks registers them again before
 * it ends. The first group of tests calls the hook answers directly; the second goes mostly
 * through the project's own methods, often with two projects linked to one tile library.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/ToolSettings.h"
#include "fileio/FlcFramePlanesStore.h"
#include "history/FrameModificationProcessing.h"
#include "history/FrameOperation.h"
#include "history/FramePlanesStore.h"
#include "history/LayerDataRecords.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "image/BitmapStatistics.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/PaintModeHandler.h"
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
#include "ListedOpenProjects.h"

namespace {


// FProjects owns the projects, while FOpen only lists raw pointers to those that count as open. A
// test can therefore hold a project that the engine cannot find.
class TileMapHookWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Counted before the hooks are registered, so that an event handler left behind by the
        // hooks or by a project shows up as a difference at the end of TearDown.
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        // Events still queued are handled while the projects they may refer to exist. The projects
        // then go while hooks and project list are still registered, and these are taken away in
        // the reverse order of SetUp.
        appEventQueue().processQueuedEvents();
        FProjects.clear();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // An open 16 x 8 tile-map project with an engine of 8 x 8 tiles made through the factory.
    TProject *makeTileMapProject(const QString &name, bool open = true)
    {
        // With 8 x 8 tiles the maps have 16 / 8 = 2 cells across and 8 / 8 = 1 down, for a single
        // frame. Passing false for open leaves the project owned but unlisted, which is how the
        // undo tests get a missing connected project.
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(16, 8, 1));
        project->setUid("uid-" + name);
        project->setFileName(FHome.filePath(name + ".klp"));
        EXPECT_TRUE(project->initTileMappingEnine(8, 8));
        // Having an engine is not enough to count as a tile map: isPlacingTiles and
        // getBackupTileMap also go by this type, so it has to be set as well.
        project->projectType = ptTileMap;
        TProject *result = project.get();
        if (open)
            FOpen.open.push_back(result);
        // Growing the vector moves only the unique_ptr, so pointers handed out earlier stay valid
        // until TearDown clears it.
        FProjects.push_back(std::move(project));
        return result;
    }
    // The indexed colour frame of frame 1 on the active layer. Pixels set here bypass the painting
    // code, so a test must call rebuildMaps itself before tiles reflect them.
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
    // A local project, neither listed in FOpen nor owned by FProjects; it is destroyed before
    // TearDown runs.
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
    // The map size is the pixel size divided by the tile size: 16 / 8 = 2 cells across and 8 / 4 =
    // 2 down.
    EXPECT_EQ(engine->mapWidth(), 2);
    EXPECT_EQ(engine->mapHeight(), 2);
    EXPECT_EQ(engine->tileWidth(), 8);
    EXPECT_EQ(engine->tileHeight(), 4);
    EXPECT_NE(engine->getTileMap(QString(), 1), nullptr);

    // A second call replaces the engine; the old one is freed (the sanitizer would see a leak).
    ASSERT_TRUE(project.initTileMappingEnine(4, 4));
    ASSERT_NE(project.tileMapEngine(), nullptr);
    // 16 / 4 = 4 cells across, where the first engine had 2, so this can only be the new engine.
    EXPECT_EQ(project.tileMapEngine()->mapWidth(), 4);

    // A tile size of 0 must not divide by zero; the engine refuses it.
    EXPECT_FALSE(project.initTileMappingEnine(0, 8));

    // Unregistering later must not leave the engine without its destroyer.
    unregisterTileMapEngineHooks();
    // The extra step makes the clearing visible: the count goes from 2 to 1. Without it the count
    // would be 1 before and after the removal.
    project.operationHistory()->append(std::make_unique<TCombinedOperation>(project.operationHistory(), QString()));
    ASSERT_EQ(project.operationHistory()->getCount(), 2); // entry 0 stands for the start
    // Removing the engine also resets the project type and brings the history back to its start
    // entry, so no step remains that could refer to tiles of the freed engine.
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
    // Never given an engine, so the hooks have to fall back to neutral answers for it.
    TProject plain;

    // Without an engine: a project without tile maps.
    EXPECT_FALSE(TTileMapHookAnswers::syncModeEnabled(plain));
    EXPECT_FALSE(TTileMapHookAnswers::modifyTilesMode(plain));
    EXPECT_FALSE(TTileMapHookAnswers::connectedProjectsInUse(plain));
    EXPECT_TRUE(TTileMapHookAnswers::isAllConnectedProjectsLoaded(plain, true));
    // A tile size of 1 x 1 keeps callers that divide or align by it working on single pixels.
    EXPECT_EQ(TTileMapHookAnswers::tileSize(plain).x, 1);
    EXPECT_EQ(TTileMapHookAnswers::tileSize(plain).y, 1);
    EXPECT_EQ(TTileMapHookAnswers::beginModifyTiles(plain), -1);
    // There is no mode to restore here; the call only has to return.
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
        // The former mode comes back as a plain number that the caller must hand to
        // restoreUpdateMode. When the mode already was tmumModifyTiles, the pair leaves it as it
        // was.
        const int32_t previous = TTileMapHookAnswers::beginModifyTiles(*project);
        EXPECT_EQ(previous, mode);
        EXPECT_EQ(engine.updateMode(), tmumModifyTiles);
        TTileMapHookAnswers::restoreUpdateMode(*project, previous);
        EXPECT_EQ(engine.updateMode(), mode);
        // The value -1 is what beginModifyTiles gives for a project without an engine, so callers
        // can pass its result on unchecked. Neither -1 nor 99 may replace the current mode.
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

    // The project keeps its engine here, yet the global lookups must answer null as soon as the
    // hooks are gone.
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
    // Pixel (10, 2) lies in the right cell at 10 - 8 = 2, so within its tile it is pixel (2, 2).
    colorFrame(*project)->setPixel(10, 2, 6);
    engine.rebuildMaps(false, nullptr, nullptr);
    ASSERT_EQ(engine.getTileLibrary()->getTileCount(), 3);

    std::unique_ptr<TFrame> sheet = tileSheetProvider()->createTileColorSheet(*engine.getTileLibrary());
    ASSERT_NE(sheet, nullptr);
    // Tiles lie side by side in one row: 3 tiles of 8 pixels make a width of 24 and a height of 8.
    EXPECT_EQ(sheet->width(), 24);
    EXPECT_EQ(sheet->height(), 8);
    // Tile 0 is the blank one at x 0 to 7. The left cell's tile starts at x = 8 and the right
    // cell's at x = 16, each pixel keeping its place within the tile.
    EXPECT_EQ(sheet->getPixel(8 + 1, 1), 5);
    EXPECT_EQ(sheet->getPixel(16 + 2, 2), 6);
}

TEST_F(TileMapHookWiringTest, UndoWaitsForAMissingConnectedProject)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b", false);
    TConnectedMapProjects group;
    // The group names the project itself as well as its partner, both by uid and file name.
    group.add(a->uid(), a->fileName());
    group.add(b->uid(), b->fileName());
    a->tileMapEngine()->setConnectedProjects(group, false);
    EXPECT_TRUE(TTileMapHookAnswers::connectedProjectsInUse(*a));

    TCommonOperationEventHandler handler;
    // The event goes straight to the handler, without a real undo. The answer is the abort flag
    // the handler leaves in the event.
    TOperationHistoryEvent blocked(a, a->operationHistory(), nullptr, oetBeforeUndo);
    ASSERT_TRUE(handler.canProcess(blocked));
    handler.process(blocked);
    EXPECT_TRUE(blocked.abortOperation());

    // Listing b is the only change to the setup. A fresh event is used because the first one
    // already carries its abort flag.
    FOpen.open.push_back(b);
    TOperationHistoryEvent allowed(a, a->operationHistory(), nullptr, oetBeforeUndo);
    handler.process(allowed);
    EXPECT_FALSE(allowed.abortOperation());
}

// Outside sync mode a step changes no connected project, so a missing one does not hold it up.
TEST_F(TileMapHookWiringTest, UndoOutsideSyncModeGoesAheadWithoutConnectedProjects)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b", false);
    TConnectedMapProjects group;
    group.add(a->uid(), a->fileName());
    group.add(b->uid(), b->fileName());
    a->tileMapEngine()->setConnectedProjects(group, false);
    a->tileMapEngine()->setSyncModeEnabled(false);

    TCommonOperationEventHandler handler;
    // Undo and redo are announced by separate events, so both are tried.
    for (TOperationEventType type : {oetBeforeUndo, oetBeforeRedo}) {
        TOperationHistoryEvent event(a, a->operationHistory(), nullptr, type);
        handler.process(event);
        EXPECT_FALSE(event.abortOperation()) << int(type);
    }
}

// The cells of a project nobody has painted yet are blank, whatever the heap held where its
// frames now lie: they all show the empty tile, and no tile is made of leftovers.
TEST_F(TileMapHookWiringTest, CellsOfANewProjectShowTheEmptyTile)
{
    {
        // Sixteen frames of the project's own size are filled with a nonzero value and freed at
        // the end of this block. The project made next is then likely to get the same memory, and
        // pixels it fails to clear would hold 0x5A.
        std::vector<std::unique_ptr<TFrame>> freed;
        for (int i = 0; i < 16; ++i) {
            freed.push_back(std::make_unique<TFrame>());
            ASSERT_TRUE(freed.back()->resize(16, 8));
            freed.back()->fill(0x5A);
        }
    }
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    engine.rebuildMaps(false, nullptr, nullptr);
    // Only the blank tile may exist. Leftover pixels would have added at least one more tile
    // during the rebuild.
    EXPECT_EQ(engine.getTileLibrary()->getTileCount(), 1);
    for (int32_t x = 0; x < 2; ++x)
        EXPECT_EQ(engine.getTileMap(QString(), 1)->getTile(x, 0)->tileIndex, 0) << x;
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
    // The check below relies on this: the change can reach the right cell only if both cells refer
    // to one tile.
    ASSERT_EQ(engine.getTileMap(QString(), 1)->getTile(0, 0)->tileIndex,
              engine.getTileMap(QString(), 1)->getTile(1, 0)->tileIndex);
    engine.setSyncModeEnabled(true);
    engine.setUpdateMode(tmumModifyTiles);

    // Plays a paint stroke by hand: back up the frame, change a pixel, mark it in the modification
    // map, then let the processing find and spread it. Writing with setPixel marks nothing by
    // itself, hence the explicit setValue.
    project->backupActiveFrameData();
    frame->setPixel(2, 3, 7);
    project->modificationMap()->setValue(2, 3);
    const QString layerId = project->getLayerStack().getActiveLayer()->id();
    TFrameModificationProcessing processing(project, true, TPlaneTypeSet{fctIndexedColor});
    const TRectangle changed =
        processing.processModification(layerId, 1, TRectangle::fromValues(2, 3, 1, 1), {cmpoTileMappingPreview});

    // Pixel (2, 3) of the left cell corresponds to x = 8 + 2 = 10 in the right cell, which nobody
    // painted directly.
    EXPECT_EQ(frame->getPixel(8 + 2, 3), 7);
    // The propagated cell joins the area to re-render.
    EXPECT_LE(changed.left, 10);
    // Together the two checks say that column 10 lies inside the returned area, although the area
    // passed in covered only column 2.
    EXPECT_GT(changed.left + changed.width, 10);
}

// --- what the project asks of its engine -----------------------------------------------------------

class TileMapProjectHooksTest : public TileMapHookWiringTest {
protected:
    // a and b share one list and one library; b is saved.
    void connect(TProject &a, TProject &b)
    {
        TConnectedMapProjects group;
        group.add(a.uid(), a.fileName());
        group.add(b.uid(), b.fileName());
        // Each engine gets the same group; afterwards the two must share one library object, not
        // equal copies.
        a.tileMapEngine()->setConnectedProjects(group, false);
        b.tileMapEngine()->setConnectedProjects(group, false);
        ASSERT_TRUE(a.tileMapEngine()->isAllConnectedProjectsLoaded(false));
        ASSERT_EQ(a.tileMapEngine()->tileLibrary(), b.tileMapEngine()->tileLibrary());
        // Starting from a clean flag lets the tests read a later true as the effect of the
        // forwarded change.
        b.setUnsavedChanges(false);
    }
    // Returns a copy, so a result stays comparable after the project's table changes. The backup
    // flag picks the table kept for restoring instead of the current one.
    static TRGBTable8 paletteOf(TProject &project, bool backup)
    {
        const TFrame *frame = colorFrame(project);
        return backup ? *frame->getBackupRgbTablePtr() : *frame->getRgbTablePtr();
    }
    // Entry i is (i, shade, 255 - i, 0); with shade 40, entry 10 becomes (10, 40, 245, 0). Two
    // different shades thus differ in every entry.
    static TRGBTable8 shadedPalette(uint8_t shade)
    {
        TRGBTable8 table{};
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = TRGBTableEntry{uint8_t(i), shade, uint8_t(255 - i), 0};
        return table;
    }
};

TEST_F(TileMapProjectHooksTest, PaletteReachesConnectedProjectAndMarksItUnsavedOnlyWhenItChanged)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b");
    connect(*a, *b);
    const QString layer = a->getLayerStack().getActiveLayer()->id();
    const TRGBTable8 red = shadedPalette(40);

    // Not asked to forward: b keeps its palette.
    a->setColorPalette(layer, 1, &red, fpsOverrideBackup, false);
    EXPECT_NE(paletteOf(*b, false), red);
    EXPECT_FALSE(b->unsavedChanges());

    a->setColorPalette(layer, 1, &red, fpsOverrideBackup, true);
    EXPECT_EQ(paletteOf(*b, false), red);
    // The backup table travels with the current one, so b ends with the same pair as a.
    EXPECT_EQ(paletteOf(*b, true), paletteOf(*a, true));
    EXPECT_TRUE(b->unsavedChanges());

    // The same tables again copy nothing new.
    b->setUnsavedChanges(false);
    a->setColorPalette(layer, 1, &red, fpsOverrideBackup, true);
    EXPECT_FALSE(b->unsavedChanges());

    // A change of the backup table alone is a change too.
    const TRGBTable8 blue = shadedPalette(90);
    // With this mode the current table becomes blue while the backup holds red, the table that was
    // current before. b has to receive the pair, not just one table for both.
    a->setColorPalette(layer, 1, &blue, fpsBackupCurrent, true);
    EXPECT_EQ(paletteOf(*b, true), red);
    EXPECT_EQ(paletteOf(*b, false), blue);
    EXPECT_TRUE(b->unsavedChanges());
}

TEST_F(TileMapProjectHooksTest, WindowLayoutNameReachesConnectedProjectOnlyFromATileMap)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b");
    connect(*a, *b);

    // The name is copied to b and marks it unsaved. Setting the same name again below must leave
    // b's flag alone, or b would ask to be saved for nothing.
    a->setWindowLayoutName(QStringLiteral("painting"));
    EXPECT_EQ(b->windowLayoutName, QStringLiteral("painting"));
    EXPECT_TRUE(b->unsavedChanges());

    b->setUnsavedChanges(false);
    a->setWindowLayoutName(QStringLiteral("painting"));
    EXPECT_FALSE(b->unsavedChanges());

    // Once a is no tile map it keeps the name to itself.
    a->projectType = ptUnspecified;
    a->setWindowLayoutName(QStringLiteral("animation"));
    EXPECT_EQ(a->windowLayoutName, QStringLiteral("animation"));
    EXPECT_EQ(b->windowLayoutName, QStringLiteral("painting"));
}

TEST_F(TileMapProjectHooksTest, AlphaSwitchesTheSharedTilesAndEveryConnectedProject)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b");
    connect(*a, *b);
    ITileLibrary &library = *a->tileMapEngine()->getTileLibrary();

    // Switching on first and then off makes each round a real change. Clearing b's flag at the end
    // of a round keeps the next round from passing on the old flag.
    for (const bool enable : {true, false}) {
        SCOPED_TRACE(enable);
        EXPECT_TRUE(a->enableAlpha(enable, 8));
        EXPECT_EQ(a->isAlphaEnabled(), enable);
        EXPECT_EQ(b->isAlphaEnabled(), enable);
        EXPECT_EQ(library.getIsAlphaEnabled(), enable);
        EXPECT_TRUE(b->unsavedChanges());
        b->setUnsavedChanges(false);
    }

    // Without the hooks only the project itself switches.
    unregisterTileMapEngineHooks();
    EXPECT_TRUE(a->enableAlpha(true, 8));
    // The loop ended with alpha off everywhere, so b and the library still being off shows that
    // only a was switched.
    EXPECT_FALSE(b->isAlphaEnabled());
    EXPECT_FALSE(library.getIsAlphaEnabled());
    registerTileMapEngineHooks();
}

TEST_F(TileMapProjectHooksTest, PlacingTilesDecidesFillTypeAndPlacementQuery)
{
    // These settings are global. They are moved aside for the test and moved back at its end, so
    // other tests see them unchanged.
    auto previousSettings = std::move(shapeFillModeSettings);
    shapeFillModeSettings = std::make_unique<TShapeFillModeSettings>();
    // Chosen to differ from ftBrushPattern, so that a brush pattern in the loop can only come from
    // the placing mode.
    shapeFillModeSettings->fillMode = ftPaintMode;
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();

    const struct {
        TTileMapUpdateMode mode;
        bool placing;
    } cases[] = {{tmumPlaceTiles, true}, {tmumModifyTiles, false}, {tmumResynchronize, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        engine.setUpdateMode(c.mode);
        EXPECT_EQ(isPlacingTiles(*project), c.placing);
        // While tiles are placed, a shape is filled with the brush's pattern whatever the settings
        // say; otherwise the fill mode of the settings is used.
        EXPECT_EQ(project->getProposedShapeFillType(), c.placing ? ftBrushPattern : ftPaintMode);
    }

    // A project that is no tile map (engine or not) and no hooks: nothing is placed.
    engine.setUpdateMode(tmumPlaceTiles);
    TProject plain;
    EXPECT_FALSE(isPlacingTiles(plain));
    EXPECT_EQ(plain.getProposedShapeFillType(), ftPaintMode);
    // The engine is still there and still in placing mode; the project type alone turns the answer
    // to false.
    project->projectType = ptUnspecified;
    EXPECT_FALSE(isPlacingTiles(*project));
    project->projectType = ptTileMap;
    unregisterTileMapEngineHooks();
    EXPECT_FALSE(isPlacingTiles(*project));
    EXPECT_EQ(project->getProposedShapeFillType(), ftPaintMode);
    registerTileMapEngineHooks();

    shapeFillModeSettings = std::move(previousSettings);
}

TEST_F(TileMapProjectHooksTest, BackupTileMapKeepsTheCellsOfTheLastBackup)
{
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    TFrame *frame = colorFrame(*project);
    frame->setPixel(1, 1, 5);
    // x = 9 is pixel 1 of the right cell, so the two tiles differ only in colour, 5 against 6,
    // which is enough to give them different indices.
    frame->setPixel(9, 1, 6);
    engine.rebuildMaps(false, nullptr, nullptr);
    TTileMap &map = *engine.getTileMap(QString(), 1);
    // Copied by value, because the map's own cells are overwritten further down.
    const TTileReference left = *map.getTile(0, 0);
    const TTileReference right = *map.getTile(1, 0);
    ASSERT_NE(left.tileIndex, right.tileIndex);

    // Without a rectangle the whole frame is backed up, and with it every cell of its map: 2 x 1
    // cells here.
    project->backupActiveFrameData();
    TTileMap *backup = project->getBackupTileMap();
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->width(), 2);
    EXPECT_EQ(backup->height(), 1);
    EXPECT_EQ(*backup->getTile(0, 0), left);
    EXPECT_EQ(*backup->getTile(1, 0), right);

    // A change of both cells; a backup of the right cell's pixels takes only that cell.
    map.setTile(0, 0, 0);
    map.setTile(1, 0, 0);
    // The rectangle starts at x = 8 and is 8 wide, so it covers cell 1 alone. The backup then
    // holds the old left cell beside the new right one.
    project->backupActiveFrameData(TRectangle::fromValues(8, 0, 8, 8));
    EXPECT_EQ(*backup->getTile(0, 0), left);
    EXPECT_EQ(backup->getTile(1, 0)->tileIndex, 0);

    // Putting back the left cell's pixels puts back its cell; the right one keeps its change.
    frame->setPixel(1, 1, 0);
    // Pixels 0 to 7 in both directions make up the left cell, so its pixels and its map cell are
    // restored together.
    project->restoreFramePlanes(0, 0, 7, 7);
    EXPECT_EQ(frame->getPixel(1, 1), 5);
    EXPECT_EQ(*map.getTile(0, 0), left);
    EXPECT_EQ(map.getTile(1, 0)->tileIndex, 0);

    // No backup map outside tile-map projects, and none left once the engine is gone.
    TProject plain;
    ASSERT_TRUE(plain.setSize(16, 8, 1));
    EXPECT_EQ(plain.getBackupTileMap(), nullptr);
    project->projectType = ptUnspecified;
    EXPECT_EQ(project->getBackupTileMap(), nullptr);
    // Asking while the project is no tile map also drops the map the engine held. Once the type is
    // back, the next request makes one again.
    EXPECT_EQ(engine.backupTileMap(), nullptr);
    project->projectType = ptTileMap;
    EXPECT_NE(project->getBackupTileMap(), nullptr);
    // The engine is freed here, so the references to it and its map must not be used afterwards;
    // only the project is asked.
    project->removeTileMapEngine();
    EXPECT_EQ(project->getBackupTileMap(), nullptr);
}

TEST_F(TileMapProjectHooksTest, MultiLayerUndoAndRedoGiveTheMapsBack)
{
    // Catches message boxes, so that an undo reporting a failure is counted below instead of
    // waiting for a user.
    TScriptedDialogService dialogs;
    TDialogServiceInstaller dialogInstaller(&dialogs);
    TFlcFramePlanesStore store;
    IFramePlanesStore *previousStore = framePlanesStore();
    // The store is a local object behind a global pointer. The former pointer must be set again
    // before this function returns.
    setFramePlanesStore(&store);

    TProject *project = makeTileMapProject("a");
    TTileMap &map = *project->tileMapEngine()->getTileMap(QString(), 1);
    map.setTile(0, 0, 3, TTileOrientation{1, 0});
    map.setTile(1, 0, 4);
    const std::unique_ptr<TTileMap> before = map.clone();

    TOperationHistory &history = *project->operationHistory();
    auto operation = std::make_unique<TMultiLayerOperation>(&history, QString(), 1, 1, mlotCompleteBackup);
    // The backup is taken before the cells change. The test stores no state for redo: undo has to
    // keep the current cells itself before it overwrites them.
    ASSERT_TRUE(operation->store());
    history.append(std::move(operation));
    map.setTile(0, 0, 7);
    map.setTile(1, 0, 8, TTileOrientation{0, 1});
    const std::unique_ptr<TTileMap> after = map.clone();

    history.undo();
    // An empty difference over the whole map means that each cell matches, mirroring included.
    EXPECT_TRUE(map.getMinDifference(*before, map.getSizeAsRectangle()).isEmpty());
    history.redo();
    EXPECT_TRUE(map.getMinDifference(*after, map.getSizeAsRectangle()).isEmpty());
    EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);

    // The steps go first, so that none of them outlives the local store holding its backup.
    history.clear();
    setFramePlanesStore(previousStore);
}

TEST_F(TileMapProjectHooksTest, TileMapRecordsRoundTripThroughTheEngine)
{
    TProject *project = makeTileMapProject("a");
    TTileMapEngine &engine = *project->tileMapEngine();
    const QString layerId = project->getLayerStack().getActiveLayer()->id();
    TTileMap &map = *engine.getTileMap(layerId, 1);
    map.setTile(0, 0, 2, TTileOrientation{1, 1});
    map.setTile(1, 0, 9);
    const std::unique_ptr<TTileMap> before = map.clone();

    // The engine lends the map's own cells; unknown layers and frames have none.
    TTileMapCells cells;
    ASSERT_TRUE(engine.getTileMapCells(layerId, 1, cells));
    EXPECT_EQ(cells.width, 2);
    EXPECT_EQ(cells.height, 1);
    // The same address proves that the cells are lent and not copied: whoever writes through this
    // pointer changes the map itself.
    EXPECT_EQ(cells.cells, reinterpret_cast<uint8_t *>(map.getTile(0, 0)));
    TTileMapCells none;
    EXPECT_FALSE(engine.getTileMapCells(QStringLiteral("no such layer"), 1, none));
    // The project has a single frame, so frame 2 has no map.
    EXPECT_FALSE(engine.getTileMapCells(layerId, 2, none));

    const QString fileName = FHome.filePath(QStringLiteral("cells.dat"));
    {
        // The inner block ends the writer's life before the same file is opened for reading.
        TCompressedFileWriter writer(4096);
        ASSERT_TRUE(writer.openFile(fileName, true));
        ASSERT_EQ(TTileMapDataSerializer(writer).write(layerId, cells, map.getSizeAsRectangle(), 1), QString());
        ASSERT_TRUE(writer.flush());
    }
    // Emptied so that matching cells below can only have come from the file.
    map.clear();

    TCompressedFileReader reader(4096);
    ASSERT_TRUE(reader.openFile(fileName));
    // The deserializer knows only this interface; it asks the engine for the cells by layer and
    // frame and fills them in place.
    ITileMapCellsProvider &provider = engine;
    EXPECT_EQ(TTileMapDataDeserializer(reader).read(provider), QString());
    EXPECT_TRUE(map.getMinDifference(*before, map.getSizeAsRectangle()).isEmpty());
}

TEST_F(TileMapProjectHooksTest, GradientUndoReachesConnectedProject)
{
    TProject *a = makeTileMapProject("a");
    TProject *b = makeTileMapProject("b");
    connect(*a, *b);
    TGradientCollection &own = *a->getGradients(fctIndexedColor);
    // The operation needs an existing gradient to modify, so one is added to an empty collection.
    if (own.isEmpty())
        own.addGradient();
    // b starts with the same gradients as a, which leaves the step itself as the only source of a
    // difference.
    b->getGradients(fctIndexedColor)->assign(own);
    b->setUnsavedChanges(false);

    TGradient *gradient = own.getGradient(0);
    auto operation = std::make_unique<TGradientOperation>(a->operationHistory(), QString(), gradient->id(),
                                                          fctIndexedColor, gopModification);
    // Stored before the slot is added, so undo brings back the gradient without it.
    operation->store();
    gradient->addSlot()->paletteIndex = 42;
    a->operationHistory()->append(std::move(operation));

    // Undo and redo of a's step leave b with a's gradients.
    a->operationHistory()->undo();
    EXPECT_TRUE(b->getGradients(fctIndexedColor)->equals(own));
    // The telling step: a's gradient gains the slot with palette index 42 again, and b matches
    // only if the redo was forwarded to it.
    a->operationHistory()->redo();
    EXPECT_TRUE(b->getGradients(fctIndexedColor)->equals(own));
    EXPECT_TRUE(b->unsavedChanges());
}

} // namespace
