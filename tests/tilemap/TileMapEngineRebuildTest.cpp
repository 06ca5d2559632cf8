/*
 * Tests how a tile map engine keeps three things in step: the tile library, the cells that refer
 * to it and the pixels of the frames. Each test builds a small library, places or paints cells,
 * runs optimize, rebuild, remap, sync switching or the integrity check, and compares cells and
 * library content with values worked out by hand. The fixture registers its project and engine in
 * global hooks, because undo records look up the engine through the project. Library changes and
 * cell changes go to separate recorders, and undo and redo replay the two in opposite order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/Log.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

constexpr int32_t tileSize = 4;

// One pixel of a test tile, with x and y counted from 0 to 3 inside the tile.
struct TPixel {
    int32_t x;
    int32_t y;
    uint8_t value;
};

// A 4 x 4 tile with the given pixels on background 0.
std::unique_ptr<TTile> makeTile(const std::vector<TPixel> &pixels)
{
    auto tile = std::make_unique<TTile>(tileSize, tileSize, false);
    // Pixels that are not listed hold 0, so an empty list gives a copy of the empty tile.
    tile->colorFrame().fill(0);
    for (const TPixel &p : pixels)
        tile->colorFrame().setPixel(p.x, p.y, p.value);
    // The pixels were written straight into the frame, so the hashes are reset only after the last
    // of them is in place.
    tile->resetHashes();
    return tile;
}

// Asymmetric so that mirroring shows; A' is A mirrored left to right.
const std::vector<TPixel> tileA = {{0, 0, 1}, {1, 0, 2}};
// Column x moves to 3 - x: the 1 goes from column 0 to 3 and the 2 from column 1 to 2.
const std::vector<TPixel> tileAMirrored = {{3, 0, 1}, {2, 0, 2}};
const std::vector<TPixel> tileB = {{0, 1, 3}};
const std::vector<TPixel> tileC = {{2, 2, 5}, {3, 3, 5}};

class CollectingProgressSink final : public IProgressSink {
public:
    int32_t progress(int32_t id, int32_t value) override
    {
        // Reports with another id are left out, so the list holds the engine's own progress alone.
        if (id == TTileMapEngine::progressId())
            values.push_back(value);
        return 0;
    }
    std::vector<int32_t> values;
};

// Only the fixture's project is open.
class TSingleOpenProject final : public IOpenProjects {
public:
    // With no project set, a null argument would equal the member, so null is ruled out first.
    bool exists(const TProject *p) const override { return p != nullptr && p == project; }
    TProject *findByUid(const QString &uid) const override
    {
        // An empty uid finds nothing, even if the project's own uid were empty.
        return project != nullptr && !uid.isEmpty() && project->uid() == uid ? project : nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        return project != nullptr && !fileName.isEmpty() && project->fileName() == fileName ? project : nullptr;
    }
    // Nothing can be opened on demand, so a project that is not already open stays missing.
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return project != nullptr ? 1 : 0; }
    TProject *getProject(int32_t index) const override { return index == 0 ? project : nullptr; }
    // Not owned. SetUp points it at the fixture's project before this object is registered.
    TProject *project = nullptr;
};

// An 8 x 8 project with two frames: maps of 2 x 2 cells of 4 x 4 pixels.
class TileMapEngineRebuildTest : public ::testing::Test {
protected:
    // Some tests call TearDown and SetUp themselves between cases, so the pair has to work
    // repeatedly on one fixture object.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(8, 8, 2));
        FProject->projectType = ptTileMap;
        FEngine = std::make_unique<TTileMapEngine>();
        // 2 x 2 cells of 4 pixels cover the 8 x 8 project exactly.
        ASSERT_TRUE(FEngine->initialize(FProject.get(), 2, 2, tileSize, tileSize, false));
        // Undo records reach the engine through the project.
        FOpen.project = FProject.get();
        registerOpenProjects(&FOpen);
        // FEngine is read at each call, not when the resolver is registered. Other projects get no
        // engine.
        registerTileEngineAccessResolver([this](TProject &project) -> ITileEngineAccess * {
            return &project == FProject.get() ? FEngine.get() : nullptr;
        });
        // Frames count from 1. Colour 0 matches library tile 0, so cells nobody has touched agree
        // with their frames from the start.
        for (int32_t j = 1; j <= 2; ++j)
            frame(j).fill(0);
    }
    void TearDown() override
    {
        // The global hooks are cleared before the objects they lead to are destroyed, and the
        // engine goes before the project it was initialized with.
        setProgressSink(nullptr);
        registerTileEngineAccessResolver({});
        registerOpenProjects(nullptr);
        FEngine.reset();
        FProject.reset();
    }

    ITileLibrary &library() const { return *FEngine->tileLibrary(); }
    QString layerId() const { return FProject->getLayerStack().getActiveLayer()->id(); }
    // Dereferenced without a check, so j has to be a frame number that has a map.
    TTileMap &map(int32_t j) const { return *FEngine->getTileMap(layerId(), j); }
    TFrame &frame(int32_t j) const
    {
        return *FProject->getLayerStack().getActiveLayer()->getShownFrame(fctIndexedColor, j);
    }
    // Tile 0 already exists, so in a fresh library the first tile listed gets index 1, the second
    // index 2 and so on. A failed assertion here leaves only this helper, not the calling test.
    void addTiles(const std::vector<std::vector<TPixel>> &tiles)
    {
        for (const auto &pixels : tiles)
            ASSERT_TRUE(library().addTile(*makeTile(pixels)));
    }
    // Sets the cells of map j (row by row) and draws them into the frame, so that both agree.
    void placeCells(int32_t j, const std::vector<TTileReference> &cells)
    {
        // Entry 3 goes to column 3 % 2 = 1 and row 3 / 2 = 1.
        for (size_t i = 0; i < cells.size(); ++i)
            map(j).setTile(int32_t(i % 2), int32_t(i / 2), cells[i]);
        FEngine->renderMap(layerId(), j);
    }
    std::vector<TTileReference> cells(int32_t j) const
    {
        // Holds copies instead of pointers into the map, so a snapshot taken before an operation
        // stays as it was.
        std::vector<TTileReference> result;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                result.push_back(*map(j).getTile(x, y));
        return result;
    }
    // Pixels of every library tile, to compare whole libraries.
    static std::vector<std::vector<uint8_t>> contents(ITileLibrary &lib)
    {
        // Each tile gives 16 colour values, row by row, at its library index. Comparing two
        // results therefore checks order and count as well as pixels.
        std::vector<std::vector<uint8_t>> result;
        for (int32_t i = 0; i < lib.getTileCount(); ++i) {
            std::vector<uint8_t> pixels;
            for (int32_t y = 0; y < tileSize; ++y)
                for (int32_t x = 0; x < tileSize; ++x)
                    pixels.push_back(lib.getTile(i)->colorFrame().getPixel(x, y));
            result.push_back(pixels);
        }
        return result;
    }

    // Declared first and so destroyed last, after the project and engine that use the prepared
    // home.
    QTemporaryDir FHome;
    TSingleOpenProject FOpen;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTileMapEngine> FEngine;
};

const TTileOrientation plain{};
// The first value mirrors left to right, the second top to bottom.
const TTileOrientation mirrorX{1, 0};

// Runs each option alone and all together on the same five tiles. Merging drops A', which is A
// mirrored, and the unused option drops C, so each leaves 4 tiles and both together leave 3. No
// added tile is empty, so the empty option alone leaves all 5.
TEST_F(TileMapEngineRebuildTest, OptimizeShrinksLibraryAndRemapsCellsPerOption)
{
    struct TCase {
        const char *name;
        TTileOptimization options;
        int32_t expectedCount;
        std::vector<TTileReference> expectedCells;
    };
    // Library 0 A B A' C; cells A, B, A', empty; C unused.
    const std::vector<TCase> cases = {
        {"all", TTileOptimization{toRemoveDuplicateTiles, toRemoveUnusedTiles, toRemoveEmptyTiles}, 3,
         {{1, plain}, {2, plain}, {1, mirrorX}, {0, plain}}},
        {"duplicates", TTileOptimization{toRemoveDuplicateTiles}, 4,
         {{1, plain}, {2, plain}, {1, mirrorX}, {0, plain}}},
        {"unused", TTileOptimization{toRemoveUnusedTiles}, 4, {{1, plain}, {2, plain}, {3, plain}, {0, plain}}},
        {"empty", TTileOptimization{toRemoveEmptyTiles}, 5, {{1, plain}, {2, plain}, {3, plain}, {0, plain}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an unchanged library and map. The first pass discards the fixture that
        // the test framework has just set up.
        TearDown();
        SetUp();
        // A' can count as a duplicate of A only while left-right mirroring is allowed.
        FEngine->setMirrorX(true);
        addTiles({tileA, tileB, tileAMirrored, tileC});
        placeCells(1, {makeTileReference(1), makeTileReference(2), makeTileReference(3), makeTileReference(0)});
        // Library and cells are kept as they are now, to be compared with the state after undo.
        const auto before = contents(library());
        const std::vector<TTileReference> cellsBefore = cells(1);

        TTileLibraryModificationRecorder libraryRecorder;
        TTileMapModificationRecorder mapRecorder;
        FEngine->optimize(c.options, libraryRecorder, mapRecorder);

        EXPECT_EQ(library().getTileCount(), c.expectedCount);
        // Where duplicates are merged, the third cell changes from tile 3 to tile 1 mirrored and
        // still shows the same pixels.
        EXPECT_EQ(cells(1), c.expectedCells);
        EXPECT_EQ(FEngine->checkIntegrity(), QString());
        const auto after = contents(library());
        EXPECT_EQ(after[1], before[1]); // A keeps its place
        EXPECT_EQ(after[2], before[2]); // and so does B

        // Undo: maps backwards, then the library; redo the other way round.
        mapRecorder.applyModifications(true);
        libraryRecorder.applyModifications(true);
        // The content is compared, not just the count, so a tile restored at the wrong index would
        // be noticed.
        EXPECT_EQ(contents(library()), before);
        EXPECT_EQ(cells(1), cellsBefore);
        libraryRecorder.applyModifications(false);
        mapRecorder.applyModifications(false);
        EXPECT_EQ(contents(library()), after);
        EXPECT_EQ(cells(1), c.expectedCells);
    }
}

// Of tiles 0 to 4, the empty copies 1 and 3 go. A moves from 2 to 1 and C from 4 to 2, which
// leaves 3 tiles. C survives although frame 1 does not use it.
TEST_F(TileMapEngineRebuildTest, OptimizeMapsEmptyTilesToZeroAndKeepsTilesUsedInAnyFrame)
{
    // 0 E A E2 C: E and E2 are empty copies; C is used only in frame 2.
    addTiles({{}, tileA, {}, tileC});
    placeCells(1, {makeTileReference(2), makeTileReference(1), makeTileReference(3), makeTileReference(0)});
    placeCells(2, {makeTileReference(4), makeTileReference(0), makeTileReference(0), makeTileReference(0)});
    TTileLibraryModificationRecorder libraryRecorder;
    TTileMapModificationRecorder mapRecorder;

    FEngine->optimize(TTileOptimization{toRemoveEmptyTiles, toRemoveUnusedTiles}, libraryRecorder, mapRecorder);

    ASSERT_EQ(library().getTileCount(), 3);
    // The cells that pointed at the two empty copies now point at tile 0, and A is found at its
    // new index.
    EXPECT_EQ(cells(1), (std::vector<TTileReference>{makeTileReference(1), makeTileReference(0),
                                                     makeTileReference(0), makeTileReference(0)}));
    EXPECT_EQ(cells(2)[0], makeTileReference(2));
    EXPECT_EQ(FEngine->checkIntegrity(), QString());
}

// Optimizing can also add a tile, when a cell's pixels match nothing in the library. That addition
// has to survive undo and redo together with the removals.
TEST_F(TileMapEngineRebuildTest, OptimizeRedoKeepsTilesAddedForCellsPaintedOutsideSync)
{
    FEngine->setMirrorX(true);
    addTiles({tileA, tileB, tileAMirrored});
    placeCells(1, {makeTileReference(1), makeTileReference(2), makeTileReference(3), makeTileReference(0)});
    // The A' cell was painted over while sync was off: remapping it finds no tile and adds one.
    makeTile(tileC)->placeData(frame(1), nullptr, TPoint(0, 4));
    TTileLibraryModificationRecorder libraryRecorder;
    TTileMapModificationRecorder mapRecorder;

    FEngine->optimize(TTileOptimization{toRemoveDuplicateTiles}, libraryRecorder, mapRecorder);
    // Merging takes 4 tiles down to 3, then C is added at the freed index 3.
    ASSERT_EQ(library().getTileCount(), 4);
    // The index is the same as before, but it now means C and no longer A'.
    EXPECT_EQ(cells(1)[2], makeTileReference(3));
    const auto optimized = contents(library());

    // If redo repeated only the merging, the library would end with 3 tiles and this cell would
    // point at index 3, outside of it.
    mapRecorder.applyModifications(true);
    libraryRecorder.applyModifications(true);
    libraryRecorder.applyModifications(false);
    mapRecorder.applyModifications(false);
    EXPECT_EQ(contents(library()), optimized);
    EXPECT_EQ(FEngine->checkIntegrity(), QString());
}

TEST_F(TileMapEngineRebuildTest, OptimizeWithoutOptionsChangesAndRecordsNothing)
{
    // Two equal tiles that no cell uses: with no option set, neither reason may remove them.
    addTiles({tileA, tileA});
    TTileLibraryModificationRecorder libraryRecorder;
    TTileMapModificationRecorder mapRecorder;
    FEngine->optimize(TTileOptimization{}, libraryRecorder, mapRecorder);
    EXPECT_EQ(library().getTileCount(), 3);
    EXPECT_TRUE(libraryRecorder.isEmpty());
    EXPECT_TRUE(mapRecorder.isEmpty());
}

// Cells are found again from the frames alone. A tile that matches after mirroring is reused, and
// only content the library lacks is added.
TEST_F(TileMapEngineRebuildTest, RebuildPointsEveryCellAtAnEqualTileAndRecordsAdditions)
{
    FEngine->setMirrorX(true);
    addTiles({tileA});
    // Painted freely: frame 1 shows A mirrored and B, frame 2 shows B again.
    FEngine->setSyncModeEnabled(false);
    // Positions are in pixels, so (4, 4) is the cell in column 1, row 1, and (4, 0) the one in
    // column 1, row 0.
    makeTile(tileAMirrored)->placeData(frame(1), nullptr, TPoint(0, 0));
    makeTile(tileB)->placeData(frame(1), nullptr, TPoint(4, 4));
    makeTile(tileB)->placeData(frame(2), nullptr, TPoint(4, 0));
    // The cells still say tile 0 while the frames show something else.
    EXPECT_NE(FEngine->checkIntegrity(), QString());

    TTileMapModificationRecorder mapRecorder;
    TTileLibraryModificationRecorder libraryRecorder;
    FEngine->rebuildMaps(false, &mapRecorder, &libraryRecorder);

    EXPECT_EQ(FEngine->checkIntegrity(), QString());
    // Tile 0, A and B. The mirrored A takes tile 1 with an orientation and adds nothing.
    ASSERT_EQ(library().getTileCount(), 3);
    EXPECT_EQ(cells(1), (std::vector<TTileReference>{{1, mirrorX}, {0, plain}, {0, plain}, {2, plain}}));
    EXPECT_EQ(cells(2)[1], makeTileReference(2));
    // One addition (B, found again in frame 2) and one record per changed map.
    ASSERT_EQ(libraryRecorder.modificationEntries().size(), 1u);
    EXPECT_NE(dynamic_cast<TTileAddition *>(libraryRecorder.modificationEntries()[0].get()), nullptr);
    EXPECT_EQ(mapRecorder.mapModificationEntries().size(), 2u);

    // A second rebuild finds nothing to do.
    TTileMapModificationRecorder again;
    TTileLibraryModificationRecorder againLibrary;
    FEngine->rebuildMaps(false, &again, &againLibrary);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_TRUE(againLibrary.isEmpty());

    mapRecorder.applyModifications(true);
    libraryRecorder.applyModifications(true);
    // Only B is taken back. A was in the library before the rebuild and stays.
    EXPECT_EQ(library().getTileCount(), 2);
    EXPECT_EQ(cells(1), (std::vector<TTileReference>(4, makeTileReference(0))));
}

// When a cell's content is unknown and no tile can be added, the cell falls back to tile 0 and the
// library records nothing.
TEST_F(TileMapEngineRebuildTest, RebuildWithAFullLibrarySetsTileZero)
{
    // The same tile fills the library up to its limit, since adding does not merge equal tiles.
    auto filler = makeTile(tileA);
    while (library().getTileCount() < maxTileCount)
        ASSERT_TRUE(library().addTile(*filler));
    makeTile(tileB)->placeData(frame(1), nullptr, TPoint(4, 0));
    // The cell starts at tile 1, so that the fallback to 0 is a real change and gives one map
    // record.
    map(1).setTile(1, 0, 1);
    TTileMapModificationRecorder mapRecorder;
    TTileLibraryModificationRecorder libraryRecorder;

    FEngine->rebuildMap(layerId(), 1, &mapRecorder, &libraryRecorder);

    EXPECT_EQ(library().getTileCount(), maxTileCount);
    EXPECT_EQ(*map(1).getTile(1, 0), makeTileReference(0));
    EXPECT_TRUE(libraryRecorder.isEmpty());
    EXPECT_EQ(mapRecorder.mapModificationEntries().size(), 1u);
}

// Switching on is the moment at which freely painted pixels are turned into tiles and cells. Calls
// that leave the mode as it is have no such effect.
TEST_F(TileMapEngineRebuildTest, EnableSyncModeRebuildsOnlyWhenSwitchedOn)
{
    addTiles({tileA});
    FEngine->enableSyncMode(false, nullptr, nullptr);
    EXPECT_FALSE(FEngine->syncModeEnabled());
    makeTile(tileB)->placeData(frame(1), nullptr, TPoint(0, 0));

    // Off again, or on while painting freely: only switching on touches the maps.
    TTileMapModificationRecorder offRecorder;
    TTileLibraryModificationRecorder offLibrary;
    FEngine->enableSyncMode(false, &offRecorder, &offLibrary);
    EXPECT_TRUE(offRecorder.isEmpty());
    EXPECT_EQ(library().getTileCount(), 2);

    TTileMapModificationRecorder onRecorder;
    TTileLibraryModificationRecorder onLibrary;
    FEngine->enableSyncMode(true, &onRecorder, &onLibrary);
    EXPECT_TRUE(FEngine->syncModeEnabled());
    EXPECT_FALSE(onRecorder.isEmpty());
    // B, painted while the mode was off, joins tile 0 and A.
    EXPECT_EQ(library().getTileCount(), 3);
    EXPECT_EQ(FEngine->checkIntegrity(), QString());

    // Already on: nothing.
    TTileMapModificationRecorder againRecorder;
    // These pixels match no tile, so a rebuild run by mistake would leave a record.
    makeTile(tileC)->placeData(frame(1), nullptr, TPoint(4, 4));
    FEngine->enableSyncMode(true, &againRecorder, nullptr);
    EXPECT_TRUE(againRecorder.isEmpty());

    // A member of the group is not open: neither switch nor rebuild.
    FEngine->connectedMapProjects().add(QStringLiteral("missing-uid"), QStringLiteral("missing.kpr"));
    // The uid just added belongs to no project the fixture reports as open, so the request to
    // switch off is refused and the mode stays on.
    FEngine->enableSyncMode(false, nullptr, nullptr);
    EXPECT_TRUE(FEngine->syncModeEnabled());
}

// A cell sent to another tile must keep its look. Remapping therefore tries the allowed
// orientations of the new tile and, if none fits, searches the library by content.
TEST_F(TileMapEngineRebuildTest, RemapFindsTheOrientationOrSearchesAgain)
{
    struct TCase {
        bool allowMirrorX;
        TTileReference expected;
    };
    // Cell shows A' (tile 2); the map sends 2 to A (tile 1), which shows A' only mirrored.
    const std::vector<TCase> cases = {{true, {1, mirrorX}}, {false, {2, plain}}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.allowMirrorX);
        TearDown();
        SetUp();
        FEngine->setMirrorX(c.allowMirrorX);
        addTiles({tileA, tileAMirrored});
        placeCells(1, {makeTileReference(2), makeTileReference(1), makeTileReference(0), makeTileReference(0)});
        TTileIndexArray indexMap;
        // Start with every index mapped to itself, then change single entries.
        for (size_t i = 0; i < indexMap.size(); ++i)
            indexMap[i] = uint16_t(i);
        indexMap[2] = 1;
        // Out of the library: tile 0 first, then found again by content.
        indexMap[1] = 500;
        // The cell with tile 1 must come back to tile 1 in both cases, although its entry names an
        // index that does not exist.
        TTileMapModificationRecorder recorder;

        FEngine->remapTiles(indexMap, &recorder);

        // With mirroring the cell becomes tile 1 mirrored. Without it the search finds tile 2
        // again, which is where the cell began.
        EXPECT_EQ(cells(1)[0], c.expected);
        EXPECT_EQ(cells(1)[1], makeTileReference(1));
        EXPECT_EQ(library().getTileCount(), 3);
        EXPECT_EQ(FEngine->checkIntegrity(), QString());
        // Only a real change is recorded.
        const size_t expectedRecords = c.expected == makeTileReference(2) ? 0u : 1u;
        ASSERT_EQ(recorder.mapModificationEntries().size(), expectedRecords);
        if (expectedRecords == 1) {
            auto *entries = dynamic_cast<TMapEntriesModification *>(recorder.mapModificationEntries()[0].get());
            ASSERT_NE(entries, nullptr);
            // The second cell also passed through the map but ended unchanged, so only the first
            // is counted.
            EXPECT_EQ(entries->tileInMapEntriesCount(), 1);
        }
    }
}

// The check reports the layer, the frame and the cell as column:row, and it sends a closing
// progress value of -1 whether it passes or fails.
TEST_F(TileMapEngineRebuildTest, IntegrityCheckNamesTheFirstFailingCell)
{
    CollectingProgressSink sink;
    setProgressSink(&sink);
    FProject->getLayerStack().getActiveLayer()->setCaption(QStringLiteral("Sky"));
    addTiles({tileA});
    placeCells(1, {makeTileReference(1), makeTileReference(0), makeTileReference(0), makeTileReference(1)});
    placeCells(2, {makeTileReference(0), makeTileReference(1), makeTileReference(0), makeTileReference(0)});
    EXPECT_EQ(FEngine->checkIntegrity(), QString());
    // Stops the test here if nothing was reported, as front and back need at least one value.
    ASSERT_FALSE(sink.values.empty());
    EXPECT_EQ(sink.values.front(), 1);
    EXPECT_EQ(sink.values.back(), -1);
    // In between, a running share: 0 or 100 would end the busy indicator while the check works.
    for (size_t i = 1; i + 1 < sink.values.size(); ++i) {
        EXPECT_GE(sink.values[i], 1) << "report " << i;
        EXPECT_LE(sink.values[i], 99) << "report " << i;
    }

    const QString label = FProject->getFilenameShortLabel(fnlmProjectOnly);
    const QString expected =
        getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.integrityCheckFailed"),
                             {label, QStringLiteral("Sky"), QStringLiteral("2"), QStringLiteral("1:0")});
    // One pixel of frame 2, cell column 1 row 0, changed outside sync mode.
    frame(2).setPixel(5, 2, 9);
    sink.values.clear();
    const QString message = FEngine->checkIntegrity();
    EXPECT_EQ(message, expected);
    // The expected text comes from the same text function, so equality alone would not show that
    // the arguments reach the message.
    EXPECT_TRUE(message.contains(QStringLiteral("Sky")));
    EXPECT_TRUE(message.contains(QStringLiteral("1:0")));
    EXPECT_EQ(sink.values.back(), -1);

    // A cell whose index the library lacks fails too, even where the pixels look empty.
    frame(2).setPixel(5, 2, 0);
    // Frame 2 is whole again, so this cell of frame 1 is the only one that fails. The library
    // holds just 2 tiles and index 77 is far outside.
    map(1).setTile(0, 1, 77);
    EXPECT_EQ(FEngine->checkIntegrity(),
              getTextValueWithArgs(QStringLiteral("STRING_CONST.tileMapping.error.integrityCheckFailed"),
                                   {label, QStringLiteral("Sky"), QStringLiteral("1"), QStringLiteral("0:1")}));
}

} // namespace
