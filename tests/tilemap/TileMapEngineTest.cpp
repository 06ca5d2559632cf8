/*
 * Tests the engine's own state and its links to the rest of the program: default settings, the
 * store of maps per layer, pixel to cell conversion, drawing, alpha, and the brush and undo
 * events. The fixture creates the project and the engine but does not initialize the engine, so a
 * test can look at the bare state or call initialize itself. A handler in the global event queue
 * collects the updates and popups that the engine's reactions cause. The last test needs no engine
 * and checks which queued engine events a newer one replaces.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEvents.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

// Compares the stored edges and sizes one by one, so two empty rectangles at different places
// count as different.
bool sameRect(const TRectangle &a, const TRectangle &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

class TileMapEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Taken before the engine exists, because the engine adds a handler of its own when it is
        // created. TearDown expects to get back to this number.
        FHandlerCountBefore = appEventQueue().handlerCount();
        FProject = std::make_unique<TProject>();
        // 16 x 8 pixels make 2 x 1 cells of 8 x 8, the size that the initialize helper uses.
        ASSERT_TRUE(FProject->setSize(16, 8, 3));
        FProject->projectType = ptTileMap;
        FEngine = std::make_unique<TTileMapEngine>();
        // The queue owns the handler, and FHandler is kept only to remove it later. The filter
        // accepts every event, and the second function sorts out the two kinds of interest. It
        // captures the fixture, so it must not stay in the queue after the test.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &) { return true; },
            [this](TAppEvent &e) {
                if (auto *update = dynamic_cast<TUiUpdateEvent *>(&e))
                    FUiUpdates.push_back(update->elements());
                else if (auto *popup = dynamic_cast<TMessagePopupEvent *>(&e))
                    FPopups.push_back(popup->text());
            }));
    }
    void TearDown() override
    {
        // The handler goes first, so nothing is written to the fixture while the engine and then
        // the project are destroyed.
        appEventQueue().removeHandler(FHandler);
        FEngine.reset();
        FProject.reset();
        // The current project, the brush hook and the resolver are global. Clearing them keeps one
        // test's project and captured locals away from the next.
        currentProject = nullptr;
        setUpdateBrushTileIndexHook({});
        registerTileEngineAccessResolver({});
        // The engine's handler and the fixture's must both be gone. One left behind would show up
        // here.
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    TProjectLayerStack &stack() const { return FProject->getLayerStack(); }
    QString activeId() const { return stack().getActiveLayer()->id(); }
    // The map stays 2 x 1 whatever tile size is passed, so tests with other map sizes call the
    // engine directly.
    bool initialize(int32_t tile = 8) { return FEngine->initialize(FProject.get(), 2, 1, tile, tile, false); }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTileMapEngine> FEngine;
    TAppEventHandler *FHandler = nullptr;
    // One entry per update event, in order of arrival, so tests can check the number and the
    // sequence.
    std::vector<TUiUpdateElementsSet> FUiUpdates;
    std::vector<QString> FPopups;
};

// A fresh engine has a library but no project. The settings records are then changed one field at
// a time to show that their comparison looks at each field listed.
TEST_F(TileMapEngineTest, CreateSetsDefaultsAndSettingsRecordsCompareEveryField)
{
    EXPECT_TRUE(FEngine->syncModeEnabled());
    EXPECT_FALSE(FEngine->duplicateModeEnabled());
    EXPECT_EQ(FEngine->updateMode(), tmumModifyTiles);
    EXPECT_EQ(FEngine->existingTilesEditMode(), etemModify);
    EXPECT_EQ(FEngine->newTilesEditMode(), ntemCreateTiles);
    EXPECT_EQ(FEngine->showTileIndexesOnCanvas(), tidmNone);
    EXPECT_TRUE(FEngine->canvasPropagationArea().isEmpty());
    ASSERT_NE(FEngine->tileLibrary(), nullptr);
    EXPECT_EQ(FEngine->getTileLibrary(), FEngine->tileLibrary().get());
    EXPECT_EQ(FEngine->project(), nullptr);

    const TExportSettings exportDefaults;
    EXPECT_EQ(exportDefaults.tileLibraryFileType, "png");
    EXPECT_EQ(exportDefaults.tileMapFileType, "tmxmap");
    EXPECT_EQ(exportDefaults.limitTilesPerLineInLibrary, 20);
    EXPECT_TRUE(exportDefaults.exportConnectedProjectMaps);
    EXPECT_FALSE(exportDefaults.oneImageFilePerTile);
    EXPECT_FALSE(exportDefaults.executePostProcessor);
    EXPECT_TRUE(FEngine->exportSettings().equals(exportDefaults));
    const TTileSetDisplaySettings displayDefaults;
    EXPECT_FALSE(displayDefaults.useFixedTileColumns);
    EXPECT_TRUE(displayDefaults.markDuplicateTiles);
    EXPECT_FALSE(displayDefaults.markEmptyTiles);

    // Each single-field change must be seen, or a changed setting would never be stored.
    const std::vector<std::function<void(TExportSettings &)>> exportChanges = {
        [](TExportSettings &s) { s.tileLibraryFileType = "PNG"; },
        [](TExportSettings &s) { s.oneImageFilePerTile = true; },
        [](TExportSettings &s) { s.tileLibraryProjectUid = "u"; },
        [](TExportSettings &s) { s.tileMapFileType = "gba"; },
        [](TExportSettings &s) { s.limitTilesPerLineInLibrary = 21; },
        [](TExportSettings &s) { s.exportConnectedProjectMaps = false; },
        [](TExportSettings &s) { s.destinationDirectory = "/d"; },
        [](TExportSettings &s) { s.baseFileName = "b"; },
        [](TExportSettings &s) { s.tileLibraryFileName = "l"; },
        [](TExportSettings &s) { s.executePostProcessor = true; },
        [](TExportSettings &s) { s.postProcessorFile = "p"; },
    };
    // Starts from defaults each time, so exactly one field differs. Comparing both ways catches a
    // test that is not symmetric, and the first change shows that letter case counts.
    for (size_t i = 0; i < exportChanges.size(); ++i) {
        TExportSettings changed;
        exportChanges[i](changed);
        EXPECT_FALSE(changed.equals(exportDefaults)) << "export field " << i;
        EXPECT_FALSE(exportDefaults.equals(changed)) << "export field " << i;
        // Reading the settings back must give the same record, so a field lost while storing would
        // fail here.
        FEngine->setExportSettings(changed);
        EXPECT_TRUE(FEngine->exportSettings().equals(changed)) << "export field " << i;
    }
    const std::vector<std::function<void(TTileSetDisplaySettings &)>> displayChanges = {
        [](TTileSetDisplaySettings &s) { s.useFixedTileColumns = true; },
        [](TTileSetDisplaySettings &s) { s.markDuplicateTiles = false; },
        [](TTileSetDisplaySettings &s) { s.markEmptyTiles = true; },
    };
    for (size_t i = 0; i < displayChanges.size(); ++i) {
        TTileSetDisplaySettings changed;
        displayChanges[i](changed);
        EXPECT_FALSE(changed.equals(displayDefaults)) << "display field " << i;
        FEngine->setTileSetDisplaySettings(changed);
        EXPECT_TRUE(FEngine->tileSetDisplaySettings().equals(changed)) << "display field " << i;
    }
}

// Layers with frames get a set of maps and group layers get none.
TEST_F(TileMapEngineTest, InitializeMakesOneMoreMapThanFramesForEveryLayerWithFrames)
{
    TProjectLayer *single = stack().appendLayer(TProjectLayer::ltSingleFrame);
    TProjectLayer *group = stack().appendLayer(TProjectLayer::ltGroup);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(FProject->setSize(16, 8, 3));

    ASSERT_TRUE(initialize());
    EXPECT_EQ(FEngine->project(), FProject.get());
    EXPECT_EQ(FEngine->tileWidth(), 8);
    EXPECT_EQ(FEngine->mapWidth(), 2);
    EXPECT_EQ(FEngine->mapHeight(), 1);
    EXPECT_EQ(FEngine->tileLibrary()->getTileCount(), 1);
    EXPECT_EQ(FEngine->tileLibrary()->getTileWidth(), 8);

    TTileMapLayer *multiMaps = FEngine->getTileMapsOfLayer(activeId());
    ASSERT_NE(multiMaps, nullptr);
    // 3 frames + 1 = 4 entries, so a frame number can serve as the map index without subtracting
    // one.
    EXPECT_EQ(multiMaps->getCount(), 4);
    EXPECT_FALSE(multiMaps->singleMapInstance());
    TTileMapLayer *singleMaps = FEngine->getTileMapsOfLayer(single->id());
    ASSERT_NE(singleMaps, nullptr);
    // A single-frame layer reports the same count as the others, and the flag tells that its
    // frames share one map.
    EXPECT_EQ(singleMaps->getCount(), 4);
    EXPECT_TRUE(singleMaps->singleMapInstance());
    EXPECT_EQ(FEngine->getTileMapsOfLayer(group->id()), nullptr);

    // Index 3 is the last frame and the last valid index of 4 entries.
    TTileMap *map = FEngine->getTileMap(activeId(), 3);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->width(), 2);
    EXPECT_EQ(map->height(), 1);
}

// A missing project, a tile side of zero or less and a negative map width are each refused, and a
// refused call leaves the engine without a project.
TEST_F(TileMapEngineTest, InitializeRefusesWhatWouldBreakLaterConversions)
{
    EXPECT_FALSE(FEngine->initialize(nullptr, 2, 1, 8, 8, false));
    EXPECT_FALSE(FEngine->initialize(FProject.get(), 2, 1, 0, 8, false));
    EXPECT_FALSE(FEngine->initialize(FProject.get(), 2, 1, 8, -1, false));
    EXPECT_FALSE(FEngine->initialize(FProject.get(), -1, 1, 8, 8, false));
    EXPECT_EQ(FEngine->project(), nullptr);
    // Without a tile size the conversions answer nothing rather than dividing by zero.
    EXPECT_TRUE(FEngine->getTileArea(TRectangle::fromValues(5, 5, 1, 1)).isEmpty());
    EXPECT_EQ(FEngine->getTilePos(TPoint(9, 9)), TPoint(0, 0));
    EXPECT_FALSE(FEngine->areaMatchesTileArea(TRectangle::fromValues(0, 0, 16, 8)));
}

// Maps are looked up by layer id and frame number. A look-up that finds nothing answers null,
// which callers have to check before they use the result.
TEST_F(TileMapEngineTest, MapStoreFollowsLayersAndAnswersNoneForMissingMaps)
{
    TProjectLayer *second = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(FProject->setSize(16, 8, 3));
    ASSERT_TRUE(initialize());
    const QString first = activeId();
    ASSERT_NE(first, second->id());

    // Empty id: the active layer for look-ups, every layer for resizing.
    EXPECT_EQ(FEngine->getTileMapsOfLayer(QString()), FEngine->getTileMapsOfLayer(first));
    ASSERT_TRUE(FEngine->setLayerTileMapCount(QString(), 6));
    EXPECT_EQ(FEngine->getTileMapsOfLayer(first)->getCount(), 6);
    EXPECT_EQ(FEngine->getTileMapsOfLayer(second->id())->getCount(), 6);
    // A given id limits the change to one layer, so the first keeps its 6 entries.
    ASSERT_TRUE(FEngine->setLayerTileMapCount(second->id(), 2));
    EXPECT_EQ(FEngine->getTileMapsOfLayer(first)->getCount(), 6);
    EXPECT_EQ(FEngine->getTileMapsOfLayer(second->id())->getCount(), 2);

    // Undo records ask for maps that may be gone: none, never an exception.
    EXPECT_EQ(FEngine->getTileMap(first, 0), nullptr);
    // Entry 0 is counted but is not handed out. With a count of 2 only index 1 gives a map, while
    // 0, 2 and -1 give null.
    EXPECT_EQ(FEngine->getTileMap(second->id(), 2), nullptr);
    EXPECT_EQ(FEngine->getTileMap(second->id(), -1), nullptr);
    EXPECT_EQ(FEngine->getTileMap("{no such layer}", 1), nullptr);
    EXPECT_NE(FEngine->getTileMap(second->id(), 1), nullptr);

    EXPECT_FALSE(FEngine->addTileMapsForLayer("{no such layer}"));
    EXPECT_EQ(FEngine->getTileMapsOfLayer("{no such layer}"), nullptr);
    EXPECT_TRUE(FEngine->addTileMapsForLayer(first)); // already there: kept
    EXPECT_EQ(FEngine->getTileMapsOfLayer(first)->getCount(), 6);

    FEngine->removeMapsOfLayer(second->id());
    EXPECT_EQ(FEngine->getTileMapsOfLayer(second->id()), nullptr);
    // The source has no maps any more, so there is nothing to duplicate and the call says so.
    EXPECT_FALSE(FEngine->duplicateLayer(second->id(), first));
    FEngine->removeAllMaps();
    EXPECT_EQ(FEngine->getTileMapsOfLayer(first), nullptr);
}

// Duplicating gives the new layer maps with the same cells, orientation included. Copying later
// overwrites the maps it already has.
TEST_F(TileMapEngineTest, DuplicateAndCopyCarryTheCells)
{
    ASSERT_TRUE(initialize());
    const QString source = activeId();
    TProjectLayer *dest = stack().appendLayer(TProjectLayer::ltMultiFrame);
    ASSERT_NE(dest, nullptr);
    ASSERT_TRUE(FProject->setSize(16, 8, 3));
    // The library holds only tile 0 here, and the map still takes index 5: setTile does not look
    // at the library.
    FEngine->getTileMap(source, 2)->setTile(1, 0, 5, TTileOrientation{1, 0});

    ASSERT_TRUE(FEngine->duplicateLayer(source, dest->id()));
    TTileMap *copied = FEngine->getTileMap(dest->id(), 2);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getTile(1, 0)->tileIndex, 5);
    EXPECT_TRUE(copied->getTile(1, 0)->orientation.mirrorX);
    // The whole set of 4 comes across, not just the map that was changed.
    EXPECT_EQ(FEngine->getTileMapsOfLayer(dest->id())->getCount(), 4);

    FEngine->getTileMap(source, 3)->setTile(0, 0, 7);
    FEngine->copyTileMapsOfLayer(source, dest->id());
    EXPECT_EQ(FEngine->getTileMap(dest->id(), 3)->getTile(0, 0)->tileIndex, 7);
    // The copy is a copy: changing the source later leaves it alone.
    FEngine->getTileMap(source, 3)->setTile(0, 0, 9);
    // Still 7, not 9, so the two layers do not share their cells.
    EXPECT_EQ(FEngine->getTileMap(dest->id(), 3)->getTile(0, 0)->tileIndex, 7);
}

// Pixel areas become cell areas by taking every cell they touch. The grown area is that cell area
// turned back into pixels.
TEST_F(TileMapEngineTest, CoordinateConversionsWithEightByEightTiles)
{
    ASSERT_TRUE(initialize());
    struct TCase {
        // Input in pixels, the cells it touches, the same cells in pixels again, and whether the
        // input already lies on cell borders.
        TRectangle pixels;
        TRectangle tiles;
        TRectangle grown;
        bool matches;
    };
    // An area from pixel 3 with width 10 ends at pixel 12. 3 / 8 = 0 and 12 / 8 = 1, so it covers
    // 2 cells and grows to 0 to 16. A match is expected only in the two rows where pixels and
    // grown area are equal: 12 pixels from 0 start on a border but end inside a cell.
    const TCase cases[] = {
        {{5, 5, 1, 1}, {0, 0, 1, 1}, {0, 0, 8, 8}, false},
        {{7, 0, 2, 8}, {0, 0, 2, 1}, {0, 0, 16, 8}, false},
        {{8, 8, 8, 8}, {1, 1, 1, 1}, {8, 8, 8, 8}, true},
        {{3, 3, 10, 2}, {0, 0, 2, 1}, {0, 0, 16, 8}, false},
        {{0, 0, 16, 8}, {0, 0, 2, 1}, {0, 0, 16, 8}, true},
        {{0, 0, 12, 8}, {0, 0, 2, 1}, {0, 0, 16, 8}, false},
        {{0, 8, 8, 4}, {0, 1, 1, 1}, {0, 8, 8, 8}, false},
    };
    for (const TCase &c : cases) {
        const TRectangle tiles = FEngine->getTileArea(c.pixels);
        EXPECT_TRUE(sameRect(tiles, c.tiles)) << c.pixels.left << "," << c.pixels.top << " " << c.pixels.width << "x"
                                              << c.pixels.height << " -> " << tiles.left << "," << tiles.top << " "
                                              << tiles.width << "x" << tiles.height;
        EXPECT_TRUE(sameRect(FEngine->getTilePixelAreaFromFreePixelArea(c.pixels), c.grown)) << c.pixels.left;
        EXPECT_EQ(FEngine->areaMatchesTileArea(c.pixels), c.matches) << c.pixels.left << "," << c.pixels.width;
    }
    EXPECT_EQ(FEngine->getTilePos(TPoint(15, 7)), TPoint(1, 0));
    // The map is only 2 x 1, so cell (2, 1) lies outside it. Conversions do not clip to the map,
    // and the caller has to check the range.
    EXPECT_EQ(FEngine->getTilePos(TPoint(16, 8)), TPoint(2, 1));
    // 13 and 9 both fall into the cell that starts at pixel 8.
    EXPECT_EQ(FEngine->getTilePixelPosFromFreePixelPos(TPoint(13, 9)), TPoint(8, 8));
}

// Drawing goes from map to frame: each cell's tile is written with its orientation, and an index
// that the library lacks is drawn as the empty tile.
TEST_F(TileMapEngineTest, RenderDrawsMirroredTilesAndTheEmptyTileForUnknownIndexes)
{
    ASSERT_TRUE(FEngine->initialize(FProject.get(), 2, 1, 2, 2, false));
    // An asymmetric tile so that mirroring shows: rows "1 2" / "3 4".
    TTile tile(2, 2, false);
    tile.colorFrame().setPixel(0, 0, 1);
    tile.colorFrame().setPixel(1, 0, 2);
    tile.colorFrame().setPixel(0, 1, 3);
    tile.colorFrame().setPixel(1, 1, 4);
    // The pixels were set directly in the frame, so the hashes are reset before the tile goes into
    // the library.
    tile.resetHashes();
    ASSERT_TRUE(FEngine->tileLibrary()->addTile(tile));
    // The empty tile's colour is read from the library, so the expected pixels do not depend on a
    // fixed background value.
    const uint8_t empty = FEngine->tileLibrary()->getEmptyTile()->colorFrame().getPixel(0, 0);
    ASSERT_TRUE(FProject->setSize(4, 2, 2));
    // Two frames + 1 = 3 entries, after the project was cut down to 4 x 2 pixels and 2 frames.
    ASSERT_TRUE(FEngine->setLayerTileMapCount(QString(), 3));

    TTileMap *map = FEngine->getTileMap(activeId(), 1);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->resize(2, 1));
    map->setTile(0, 0, 1, TTileOrientation{1, 0});
    map->setTile(1, 0, 99); // not in the library
    TFrame *frame = stack().getActiveLayer()->getShownFrame(fctIndexedColor, 1);
    ASSERT_NE(frame, nullptr);
    // 7 does not occur in the tile, so a pixel that was not drawn over can be told apart.
    frame->fill(7);

    FEngine->renderMap(activeId(), 1);
    // Mirrored left to right, the rows 1 2 and 3 4 become 2 1 and 4 3. The two right columns
    // belong to the cell with the unknown index.
    const uint8_t expected[2][4] = {{2, 1, empty, empty}, {4, 3, empty, empty}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(frame->getPixel(x, y), expected[y][x]) << x << "," << y;

    // Only cells showing a listed tile are drawn again.
    frame->fill(7);
    TTileIndexDictionary onlyTileOne;
    onlyTileOne.putValue(1, 1);
    FEngine->renderMap(onlyTileOne, activeId(), 1);
    // Cell 0 shows tile 1 and is drawn. Cell 1 has index 99, which is not in the list, so its
    // marker colour stays.
    EXPECT_EQ(frame->getPixel(0, 0), 2);
    EXPECT_EQ(frame->getPixel(2, 0), 7);

    // Missing maps and empty areas draw nothing.
    frame->fill(7);
    FEngine->renderMap(TRectangle::emptyRectangle(), activeId(), 1);
    // Index 0 is not handed out and index 9 is past the end, so both calls return without touching
    // the frame.
    FEngine->renderMap(activeId(), 0);
    FEngine->renderMap(activeId(), 9);
    EXPECT_EQ(frame->getPixel(0, 0), 7);

    // Every frame of every layer.
    TFrame *frame2 = stack().getActiveLayer()->getShownFrame(fctIndexedColor, 2);
    ASSERT_NE(frame2, nullptr);
    ASSERT_TRUE(FEngine->getTileMap(activeId(), 2)->resize(2, 1));
    FEngine->getTileMap(activeId(), 2)->setTile(1, 0, 1);
    frame2->fill(7);
    FEngine->renderMaps(false);
    EXPECT_EQ(frame->getPixel(0, 0), 2);
    // The same tile without mirroring, so its left pixel is 1 here and 2 in frame 1.
    EXPECT_EQ(frame2->getPixel(2, 0), 1);
    EXPECT_EQ(frame2->getPixel(0, 0), empty);
}

// The mirror switches are kept in the library, not in the engine, so projects that share one
// library also share them.
TEST_F(TileMapEngineTest, LibrarySwitchesReachTheSharedLibrary)
{
    ASSERT_TRUE(initialize());
    FEngine->setMirrorX(false);
    FEngine->setMirrorY(true);
    EXPECT_FALSE(FEngine->tileLibrary()->getAllowMirrorX());
    EXPECT_FALSE(FEngine->isAllowMirrorX());
    EXPECT_TRUE(FEngine->isAllowMirrorY());

    auto shared = std::make_shared<TTileLibrary>();
    shared->initialize(8, 8, false);
    FEngine->setTileLibrary(shared);
    EXPECT_EQ(FEngine->tileLibrary().get(), shared.get());
    // Null is ignored, so the engine always keeps a library and code that uses it needs no check.
    FEngine->setTileLibrary(nullptr);
    EXPECT_EQ(FEngine->tileLibrary().get(), shared.get());
    FEngine->setMirrorX(true);
    EXPECT_TRUE(shared->getAllowMirrorX());
}

TEST_F(TileMapEngineTest, EnableAlphaSwitchesLibraryAndProjectAndMarksItUnsaved)
{
    ASSERT_TRUE(initialize());
    // This colour is what the project must take over as its transparent index when alpha is
    // switched on.
    FEngine->tileLibrary()->setBackgroundColor(5);
    // Cleared first, so that the flag can only come from the alpha switch below.
    FProject->setUnsavedChanges(false);
    FEngine->enableAlpha(true, 8);
    EXPECT_TRUE(FEngine->tileLibrary()->getIsAlphaEnabled());
    EXPECT_TRUE(FProject->isAlphaEnabled());
    EXPECT_EQ(FProject->transparentColorIndex(), 5);
    EXPECT_TRUE(FProject->unsavedChanges());
    // The layer must also have an alpha plane in its frames, not just a flag in the project.
    EXPECT_NE(stack().getActiveLayer()->getShownFrame(fctAlpha, 1), nullptr);

    FEngine->disableAlpha();
    EXPECT_FALSE(FEngine->tileLibrary()->getIsAlphaEnabled());
    EXPECT_FALSE(FProject->isAlphaEnabled());
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::unique_ptr<TBitmapBrush> brushOfSize(int32_t width, int32_t height)
{
    auto brush = std::make_unique<TBitmapBrush>();
    EXPECT_TRUE(brush->resize(width, height, 1, TPlaneTypeSet{fctIndexedColor}));
    return brush;
}

// A brush that is not a whole number of tiles cannot be placed as tiles, so the engine goes from
// placing to modifying. Both brush events must act alike, and only if the engine's project is
// current and is a tile map project.
TEST_F(TileMapEngineTest, BrushChangesRefreshOverlaysAndLeavePlaceModeForPartialTiles)
{
    ASSERT_TRUE(initialize());
    int32_t hookCalls = 0;
    // The hook refers to locals of this test, which is why TearDown replaces it with an empty one.
    setUpdateBrushTileIndexHook([&](TBitmapBrush &, TProject &project) {
        EXPECT_EQ(&project, FProject.get());
        ++hookCalls;
    });
    struct TCase {
        int32_t width, height;
        bool modification; // redefinition otherwise
        bool isCurrent, tileMapping;
        TTileMapUpdateMode expectedMode;
        // 2 when the mode changes, 1 when only the overlays are refreshed, 0 when the event does
        // not concern this engine.
        size_t expectedUpdates;
    };
    // 12 is one tile of 8 and 4 pixels over, so place mode is left. 16 x 8 and 8 x 8 are whole
    // tiles and keep it.
    const TCase cases[] = {
        {12, 12, false, true, true, tmumModifyTiles, 2},
        {16, 8, false, true, true, tmumPlaceTiles, 1},
        {12, 12, true, true, true, tmumModifyTiles, 2},
        {8, 8, true, true, true, tmumPlaceTiles, 1},
        {12, 12, false, false, true, tmumPlaceTiles, 0}, // another project is current
        {12, 12, false, true, false, tmumPlaceTiles, 0}, // not a tile-map project
    };
    for (const TCase &c : cases) {
        FUiUpdates.clear();
        hookCalls = 0;
        // Each case starts in place mode, otherwise a change made by the case before would hide
        // the switch.
        FEngine->setUpdateMode(tmumPlaceTiles);
        currentProject = c.isCurrent ? FProject.get() : nullptr;
        FProject->projectType = c.tileMapping ? ptTileMap : ptUnspecified;
        auto brush = brushOfSize(c.width, c.height);
        if (c.modification)
            appEventQueue().process(std::make_unique<TBrushModificationEvent>(brush.get(), false));
        else
            appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(brush.get()));
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " current " << c.isCurrent);
        EXPECT_EQ(FEngine->updateMode(), c.expectedMode);
        ASSERT_EQ(FUiUpdates.size(), c.expectedUpdates);
        // The brush's tile index is updated once per event, whether or not the mode changes.
        EXPECT_EQ(hookCalls, c.expectedUpdates > 0 ? 1 : 0);
        if (c.expectedUpdates > 0) {
            EXPECT_TRUE(FUiUpdates[0].contains(ueCanvasOverlaysChanged));
        }
        // The overlays are refreshed first, and the edit options follow only because the mode is a
        // different one now.
        if (c.expectedUpdates > 1) {
            EXPECT_TRUE(FUiUpdates[1].contains(ueTileMappingEditOptions));
        }
    }
}

// The engine registers in its constructor and has to unregister when it is destroyed, since the
// queue outlives it.
TEST_F(TileMapEngineTest, HandlerLeavesTheQueueWithTheEngine)
{
    const int32_t withEngine = appEventQueue().handlerCount();
    // TearDown resets the pointer again, which does nothing on an empty one.
    FEngine.reset();
    EXPECT_EQ(appEventQueue().handlerCount(), withEngine - 1);
    // Events after the engine is gone reach no stale handler.
    auto brush = brushOfSize(12, 12);
    // A partial brush in the current tile map project: a handler still in the queue would answer
    // this event with updates.
    currentProject = FProject.get();
    appEventQueue().process(std::make_unique<TBrushRedefinitionEvent>(brush.get()));
    EXPECT_TRUE(FUiUpdates.empty());
}

TEST_F(TileMapEngineTest, UndoWithoutConnectedProjectsIsNotBlocked)
{
    ASSERT_TRUE(initialize());
    // The event stays with the test and is passed by reference, so the abort flag can be read
    // after processing.
    TOperationHistoryEvent event(FProject.get(), nullptr, oetBeforeUndo);
    appEventQueue().process(event);
    EXPECT_FALSE(event.abortOperation());
    EXPECT_TRUE(FPopups.empty());
}

// Undo records reach maps through an access interface that is looked up by project. The interface
// is used directly here, and the resolver is checked on its own.
TEST_F(TileMapEngineTest, EngineAnswersUndoRecordsThroughTheResolver)
{
    ASSERT_TRUE(initialize());
    registerTileMapEngineAccessResolver();
    // The project's slot is still empty: records find no engine and stay inert.
    EXPECT_EQ(resolveTileEngineAccess(FProject.get()), nullptr);

    TTileMap patch;
    ASSERT_TRUE(patch.resize(1, 1));
    patch.setTile(0, 0, 3);
    ITileEngineAccess &access = *FEngine;
    // The patch has one cell, and its corner goes to column 1, row 0 of map 1, so that cell takes
    // index 3.
    access.applyMap(activeId(), 1, 1, 0, patch);
    EXPECT_EQ(access.getTileMap(activeId(), 1)->getTile(1, 0)->tileIndex, 3);
    access.applyMap(activeId(), 9, 0, 0, patch); // no such map: ignored
}

// --- engine events ---------------------------------------------------------------------------

TEST(TileMapEngineEventTest, NewerEventDropsQueuedEventsOfTheSameProjectThatSayLess)
{
    // The home is prepared before the two projects are constructed.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    prepareProjectTestHome(home);
    TProject a;
    TProject b;
    struct TCase {
        TTileMapEngineEventElementsSet older;
        TProject *olderProject;
        TTileMapEngineEventElementsSet newer;
        TProject *newerProject;
        // Events left after both were added: 1 if the newer replaced the older, 2 if both remain.
        int32_t queued;
    };
    // The older event goes only if it has the same project and the newer set contains all its
    // elements. An equal set is enough, while a smaller set, another element or another project
    // keeps both.
    const TCase cases[] = {
        {{tmBrushTileChanged}, &a, {tmBrushTileChanged, tmTileMisplacementReverted}, &a, 1},
        {{tmBrushTileChanged, tmTileMisplacementReverted}, &a, {tmBrushTileChanged}, &a, 2},
        {{tmBrushTileChanged}, &a, {tmBrushTileChanged}, &a, 1},
        {{tmBrushTileChanged}, &a, {tmBrushTileChanged, tmTileMisplacementReverted}, &b, 2},
        {{tmTileChangeRevertedDueToMissingProjects}, &a, {tmBrushTileChanged}, &a, 2},
    };
    for (const TCase &c : cases) {
        // A queue of its own for each case, so handlers and events of the global queue play no
        // part in the count.
        TAppEventQueue queue;
        queue.enqueue(std::make_unique<TTileMapEngineEvent>(c.older, c.olderProject));
        queue.enqueue(std::make_unique<TTileMapEngineEvent>(c.newer, c.newerProject));
        EXPECT_EQ(queue.queuedEventCount(), c.queued);
    }
    // Another kind of event is never dismissed.
    TTileMapEngineEvent event({tmBrushTileChanged}, &a);
    TUiUpdateEvent other(TUiUpdateElementsSet{ueTileLibrary});
    EXPECT_FALSE(event.canDismiss(other));
}

} // namespace
