/*
 * Exercises tile insertion, removal, moving, joining and optimisation in tile-map projects, and
 * the maps' response to frame and geometry changes. The fixture builds small projects of 4 x 4
 * tiles, registers them as open and can connect them so that they share one library. Tests fill
 * the library, place numbered cells and draw them, snapshot cells and tile pixels as plain
 * vectors, run an operation, then compare. Recorders passed to the operations replay them
 * backwards and forwards. Table-driven tests tear the fixture down and set it up again for each
 * case, so no case inherits another's maps or tiles.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "AllocationFailure.h"
#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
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
#include "ListedOpenProjects.h"

namespace {

// Project sizes are multiples of this, so 8 x 8 pixels give a map of 2 x 2 cells and 12 x 8 pixels
// one of 3 x 2.
constexpr int32_t tileSize = 4;

// One pixel to set in an otherwise zero tile; x and y count from the top left corner and must stay
// within 0 .. 3.
struct TPixel {
    int32_t x;
    int32_t y;
    uint8_t value;
};
using TTilePixels = std::vector<TPixel>;

// Builds a tile from a sparse pixel list. The colour frame is cleared first, so pixels not listed
// are 0, and the hashes are reset last, after the final pixel is written. The caller owns the
// tile; the tests pass it on by reference and let it go after the call.
std::unique_ptr<TTile> makeTile(const TTilePixels &pixels)
{
    auto tile = std::make_unique<TTile>(tileSize, tileSize, false);
    tile->colorFrame().fill(0);
    for (const TPixel &p : pixels)
        tile->colorFrame().setPixel(p.x, p.y, p.value);
    tile->resetHashes();
    return tile;
}

// A tile no other distinct tile equals, not even mirrored or turned.
TTilePixels distinct(uint8_t value)
{
    // The lone pixel in the right corner breaks the symmetry of the two on the diagonal.
    // distinct(3) gives 3 at (0,0) and (1,1) and 103 at (3,0). The sum is cut to eight bits, so a
    // value above 155 would wrap round.
    return {{0, 0, value}, {1, 1, value}, {3, 0, uint8_t(value + 100)}};
}

// Asymmetric: A' is A mirrored left to right.
const TTilePixels tileA = {{0, 0, 40}, {1, 0, 41}};
// Column x goes to 3 - x: the 40 in column 0 lands in column 3 and the 41 in column 1 lands in
// column 2.
const TTilePixels tileAMirrored = {{3, 0, 40}, {2, 0, 41}};

// Tiles 1 .. 5, all different.
const std::vector<TTilePixels> sixTiles = {distinct(1), distinct(2), distinct(3), distinct(4), distinct(5)};


// Tile-map projects with engines made through the start-up wiring, so that the project's frame
// and geometry changes reach the maps through the hooks.
class TileMapEngineEditingTest : public ::testing::Test {
protected:
    // The open-project list and the hooks are registered before any project exists, because engine
    // creation and later frame changes depend on them. Table-driven tests call this again by hand,
    // so it must work repeatedly on the same temporary directory.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
    }
    void TearDown() override
    {
        // Queued events run while the projects still exist, since an event may refer to one of
        // them. The projects then go before the hooks are removed, and every pointer a test got
        // from makeProject is dead from here on.
        appEventQueue().processQueuedEvents();
        FProjects.clear();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        FOpen.open.clear();
    }

    // width x height pixels of 4 x 4 tiles, all frames background 0.
    TProject *makeProject(const QString &name, int32_t width, int32_t height, int32_t frames, bool open = true)
    {
        auto project = std::make_unique<TProject>();
        // The size comes before the engine is initialised, as the maps take their width, height
        // and number from it. With 8 x 8 pixels and 2 frames, each layer gets two maps of 2 x 2
        // cells.
        EXPECT_TRUE(project->setSize(width, height, frames));
        project->setUid("uid-" + name);
        project->setFileName(FHome.filePath(name + ".klp"));
        project->projectType = ptTileMap;
        EXPECT_TRUE(project->initTileMappingEnine(tileSize, tileSize));
        // Frames are numbered from 1. Clearing them makes the canvas agree with maps whose cells
        // all show the empty tile, which the integrity checks rely on.
        for (const auto &layer : project->getLayerStack().layers())
            for (int32_t j = 1; j <= frames; ++j)
                if (TFrame *frame = layer->getShownFrame(fctIndexedColor, j))
                    frame->fill(0);
        // The raw pointer stays valid after the move below, because only ownership passes to
        // FProjects.
        TProject *result = project.get();
        if (open)
            FOpen.open.push_back(result);
        FProjects.push_back(std::move(project));
        return result;
    }
    static TTileMapEngine &engine(TProject *project) { return *project->tileMapEngine(); }
    static ITileLibrary &library(TProject *project) { return *engine(project).tileLibrary(); }
    static QString firstLayerId(TProject *project) { return project->getLayerStack().layers().front()->id(); }
    // Frame numbers start at 1 and an empty layer id means the first layer. The result is
    // dereferenced without a check, so the layer must already have a map for that frame.
    static TTileMap &map(TProject *project, int32_t j, const QString &layerId = QString())
    {
        return *engine(project).getTileMap(layerId.isEmpty() ? firstLayerId(project) : layerId, j);
    }
    // Tiles are appended in list order, so the first tile added to a fresh library gets number 1.
    // A failed assertion leaves only this helper; the calling test goes on.
    static void addTiles(TProject *project, const std::vector<TTilePixels> &tiles)
    {
        for (const TTilePixels &pixels : tiles)
            ASSERT_TRUE(library(project).addTile(*makeTile(pixels)));
    }
    // Sets the cells of map j row by row and draws them, so that canvas and map agree.
    static void placeCells(TProject *project, int32_t j, const std::vector<int32_t> &indexes,
                           const QString &layerId = QString())
    {
        TTileMap &m = map(project, j, layerId);
        // The list runs along each row before the next one starts. On a map 2 cells wide, entry 3
        // goes to x = 3 % 2 = 1 and y = 3 / 2 = 1.
        for (size_t i = 0; i < indexes.size(); ++i)
            m.setTile(int32_t(i) % m.width(), int32_t(i) / m.width(), indexes[i]);
        engine(project).renderMap(layerId.isEmpty() ? firstLayerId(project) : layerId, j);
    }
    // Copies the cells in the same row order that placeCells takes, so a snapshot stays as it was
    // while the map is edited afterwards.
    static std::vector<TTileReference> cells(const TTileMap &m)
    {
        std::vector<TTileReference> result;
        for (int32_t y = 0; y < m.height(); ++y)
            for (int32_t x = 0; x < m.width(); ++x)
                result.push_back(*m.getTile(x, y));
        return result;
    }
    // Copies the pixels of every tile, the empty tile 0 included. The outer index is therefore the
    // tile number and element 0 of an inner vector is the pixel at (0,0). Comparing pixels instead
    // of tile addresses lets a tile be recognised after its number changes.
    static std::vector<std::vector<uint8_t>> contents(ITileLibrary &lib)
    {
        std::vector<std::vector<uint8_t>> result;
        for (int32_t i = 0; i < lib.getTileCount(); ++i) {
            std::vector<uint8_t> pixels;
            const TFrame &frame = lib.getTile(i)->colorFrame();
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    pixels.push_back(frame.getPixel(x, y));
            result.push_back(pixels);
        }
        return result;
    }
    // Every member's list names the whole group; the first engine's library becomes shared.
    void connect(std::initializer_list<TProject *> members, std::initializer_list<QString> missing = {})
    {
        TConnectedMapProjects list;
        for (TProject *p : members)
            list.add(p->uid(), p->fileName());
        for (const QString &name : missing)
            list.add("uid-" + name, FHome.filePath(name + ".klp"));
        for (TProject *p : members)
            engine(p).connectedMapProjects().apply(list);
        // Called for its effect, not its answer: this check is what brings the members onto the
        // first engine's library. It has to follow the loop above, when every engine knows the
        // group.
        engine(*members.begin()).isAllConnectedProjectsLoaded(false);
    }

    QTemporaryDir FHome;
    // Holds plain pointers to projects owned by FProjects; makeProject adds to both and TearDown
    // empties both.
    TListedOpenProjects FOpen;
    std::vector<std::unique_ptr<TProject>> FProjects;
};

const TTileOrientation plain{};
// The first value is the mirroring in x, the second that in y.
const TTileOrientation mirroredX{1, 0};

using TTileOperation =
    std::function<void(TTileMapEngine &, TTileMapModificationRecorder &, TTileLibraryModificationRecorder &)>;

// --- tile operations over connected projects -----------------------------------------------------

TEST_F(TileMapEngineEditingTest, TileOperationsRenumberEveryConnectedMapAndUndoRestoresAll)
{
    // One operation with the result expected in all three maps. The table of new numbers is keyed
    // by the index before the operation, so one row of cases describes every map of the group.
    struct TCase {
        const char *name;
        std::vector<TTilePixels> tiles; // tiles 1 .. n
        TTileOperation operation;
        int32_t countAfter;
        // Old cell index -> cell afterwards; indexes not listed keep number and orientation.
        std::map<int32_t, TTileReference> renumbered;
        // Whether every cell still shows its canvas pixels (a removed tile's cells do not).
        bool cellsShowCanvas;
        bool joinLayout = false;
    };
    // The cells of the group: A frame 1, A frame 2, B frame 1.
    const std::vector<std::vector<int32_t>> distinctCells = {{1, 2, 3, 4}, {5, 0, 1, 2}, {3, 4, 5, 1}};
    // Holds all three copies of the joined tile as well as higher and lower numbers. The first
    // map, 3 7 9 8, must become 3, 3, 3 mirrored, 7: both duplicates fold into tile 3, and 8 drops
    // by one because only 7 lies before it among the removed tiles.
    const std::vector<std::vector<int32_t>> joinCells = {{3, 7, 9, 8}, {1, 2, 4, 5}, {6, 7, 9, 0}};
    const TTilePixels inserted = distinct(30);
    // Insertion raises every number from the position on. Moving shifts only the range between the
    // two positions: with 1 to 4, tiles 2, 3 and 4 each drop by one and tile 5 keeps its number.
    // Removal sends the cells of the removed tile to 0 while their canvas pixels stay, so that
    // case skips the integrity check.
    const std::vector<TCase> cases = {
        {"insert at 2",
         sixTiles,
         [&](TTileMapEngine &e, auto &maps, auto &lib) { EXPECT_TRUE(e.insertTile(2, *makeTile(inserted), maps, lib)); },
         7,
         {{2, {3, plain}}, {3, {4, plain}}, {4, {5, plain}}, {5, {6, plain}}},
         true},
        {"remove 3", sixTiles, [](TTileMapEngine &e, auto &maps, auto &lib) { e.removeTile(3, maps, lib); }, 5,
         {{3, {0, plain}}, {4, {3, plain}}, {5, {4, plain}}}, false},
        {"move 1 to 4", sixTiles, [](TTileMapEngine &e, auto &maps, auto &lib) { e.moveTile(1, 4, maps, lib); }, 6,
         {{1, {4, plain}}, {2, {1, plain}}, {3, {2, plain}}, {4, {3, plain}}}, true},
        {"move 4 to 1", sixTiles, [](TTileMapEngine &e, auto &maps, auto &lib) { e.moveTile(4, 1, maps, lib); }, 6,
         {{4, {1, plain}}, {1, {2, plain}}, {2, {3, plain}}, {3, {4, plain}}}, true},
        // 3, 7 and 9 (mirrored) are one tile; 8 closes the gap 7 leaves.
        {"join 7",
         {distinct(1), distinct(2), tileA, distinct(4), distinct(5), distinct(6), tileA, distinct(8), tileAMirrored},
         [](TTileMapEngine &e, auto &maps, auto &lib) { e.joinDuplicateTiles(7, maps, lib); },
         8,
         {{7, {3, plain}}, {9, {3, mirroredX}}, {8, {7, plain}}},
         true,
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp for the test, so each pass, the first included, closes that
        // state and starts with new projects and an empty library.
        TearDown();
        SetUp();
        TProject *a = makeProject("a", 8, 8, 2);
        TProject *b = makeProject("b", 8, 8, 1);
        connect({a, b});
        // The rest of the case reads the library through project a only, which covers b just as
        // well as long as both engines return the same object.
        ASSERT_EQ(engine(a).tileLibrary(), engine(b).tileLibrary());
        // The join case needs it: tile 9 equals tile 7 only when mirrored left to right.
        engine(a).setMirrorX(true);
        addTiles(a, c.tiles);
        const auto &layout = c.joinLayout ? joinCells : distinctCells;
        placeCells(a, 1, layout[0]);
        placeCells(a, 2, layout[1]);
        placeCells(b, 1, layout[2]);
        // These addresses are used again after the operation, undo and redo, so all of them must
        // edit the maps in place and not replace them.
        const std::vector<TTileMap *> maps = {&map(a, 1), &map(a, 2), &map(b, 1)};
        std::vector<std::vector<TTileReference>> before;
        for (TTileMap *m : maps)
            before.push_back(cells(*m));
        const auto libraryBefore = contents(library(a));

        TTileMapModificationRecorder mapRecorder;
        TTileLibraryModificationRecorder libraryRecorder;
        c.operation(engine(a), mapRecorder, libraryRecorder);

        EXPECT_EQ(library(a).getTileCount(), c.countAfter);
        std::vector<std::vector<TTileReference>> after;
        for (size_t i = 0; i < maps.size(); ++i) {
            std::vector<TTileReference> expected = before[i];
            // Each cell is looked up once by its old number and the result is not looked up again.
            // In the move from 1 to 4 a cell with 1 becomes 4 and stays 4, although the table also
            // sends 4 to 3.
            for (TTileReference &cell : expected)
                if (auto it = c.renumbered.find(cell.tileIndex); it != c.renumbered.end())
                    cell = it->second;
            EXPECT_EQ(cells(*maps[i]), expected) << "map " << i;
            after.push_back(cells(*maps[i]));
        }
        if (c.cellsShowCanvas) {
            EXPECT_EQ(engine(a).checkIntegrity(), QString());
        }

        // Undo: maps backwards, then the library; redo the other way round.
        mapRecorder.applyModifications(true);
        libraryRecorder.applyModifications(true);
        EXPECT_EQ(contents(library(a)), libraryBefore);
        for (size_t i = 0; i < maps.size(); ++i)
            EXPECT_EQ(cells(*maps[i]), before[i]) << "undo, map " << i;
        // Passing false replays the recorded changes forwards and true takes them back. The redo
        // must give the same cells as the first run, orientation included.
        libraryRecorder.applyModifications(false);
        mapRecorder.applyModifications(false);
        EXPECT_EQ(library(a).getTileCount(), c.countAfter);
        for (size_t i = 0; i < maps.size(); ++i)
            EXPECT_EQ(cells(*maps[i]), after[i]) << "redo, map " << i;
    }
}

TEST_F(TileMapEngineEditingTest, InsertedTileTakesItsPlaceAndMovedTileTravels)
{
    TProject *a = makeProject("a", 8, 8, 1);
    addTiles(a, sixTiles);
    const auto original = contents(library(a));
    TTileMapModificationRecorder maps;
    TTileLibraryModificationRecorder lib;

    ASSERT_TRUE(engine(a).insertTile(2, *makeTile(distinct(30)), maps, lib));
    auto now = contents(library(a));
    // Element 0 is the pixel at (0,0), where distinct(30) has its value 30. The library now reads
    // 0, 1, new, 2, 3, 4, 5 in the old numbers.
    EXPECT_EQ(now[2][0], 30);
    EXPECT_EQ(now[3], original[2]);

    // Tile 3 is the old tile 2, pushed up by the insertion. Moved to 1 it comes before the old
    // tile 1, which slides to 2.
    engine(a).moveTile(3, 1, maps, lib);
    now = contents(library(a));
    EXPECT_EQ(now[1], original[2]);
    EXPECT_EQ(now[2], original[1]);
}

// Positions the library cannot serve must leave library, cells and recorders untouched: a
// renumbering without the matching library change would point every later cell at the wrong tile.
TEST_F(TileMapEngineEditingTest, TileOperationsOutsideTheLibraryChangeNothing)
{
    struct TCase {
        const char *name;
        TTileOperation operation;
    };
    // With tiles 0 .. 5 in the library, 6 is the first index that names no tile, and the remove,
    // move and join cases use it. Insertion is tried at 7, one further than the place directly
    // after the last tile. Tile 0 must neither be removed nor pushed up.
    const std::vector<TCase> cases = {
        {"insert before the empty tile",
         [](TTileMapEngine &e, auto &maps, auto &lib) { EXPECT_FALSE(e.insertTile(0, *makeTile(distinct(9)), maps, lib)); }},
        {"insert past the end",
         [](TTileMapEngine &e, auto &maps, auto &lib) { EXPECT_FALSE(e.insertTile(7, *makeTile(distinct(9)), maps, lib)); }},
        {"remove the empty tile", [](TTileMapEngine &e, auto &maps, auto &lib) { e.removeTile(0, maps, lib); }},
        {"remove past the end", [](TTileMapEngine &e, auto &maps, auto &lib) { e.removeTile(6, maps, lib); }},
        {"remove a list outside", [](TTileMapEngine &e, auto &maps, auto &lib) { e.removeTiles({0, 6, -1}, maps, lib); }},
        {"move past the end", [](TTileMapEngine &e, auto &maps, auto &lib) { e.moveTile(2, 6, maps, lib); }},
        {"move from before the start", [](TTileMapEngine &e, auto &maps, auto &lib) { e.moveTile(-1, 2, maps, lib); }},
        {"join a missing tile", [](TTileMapEngine &e, auto &maps, auto &lib) { e.joinDuplicateTiles(6, maps, lib); }},
        {"join a tile without duplicates",
         [](TTileMapEngine &e, auto &maps, auto &lib) { e.joinDuplicateTiles(2, maps, lib); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TProject *a = makeProject("a", 8, 8, 1);
        addTiles(a, sixTiles);
        placeCells(a, 1, {1, 2, 3, 5});
        const auto cellsBefore = cells(map(a, 1));
        const auto libraryBefore = contents(library(a));
        TTileMapModificationRecorder maps;
        TTileLibraryModificationRecorder lib;
        c.operation(engine(a), maps, lib);
        EXPECT_EQ(cells(map(a, 1)), cellsBefore);
        EXPECT_EQ(contents(library(a)), libraryBefore);
        EXPECT_TRUE(lib.isEmpty());
        // The map recorder may have opened entries before the operation was refused; what counts
        // is that none of them holds a change.
        for (const auto &modification : maps.mapModificationEntries())
            EXPECT_TRUE(modification->isEmpty());
    }
}

TEST_F(TileMapEngineEditingTest, RemovingSeveralTilesClosesEveryGap)
{
    TProject *a = makeProject("a", 8, 8, 1);
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 3, 5, 0});
    const auto libraryBefore = contents(library(a));
    TTileMapModificationRecorder maps;
    TTileLibraryModificationRecorder lib;
    // Unsorted and with a repeat: 2 and 4 go, 3 -> 2, 5 -> 3.
    engine(a).removeTiles({4, 2, 4}, maps, lib);
    ASSERT_EQ(library(a).getTileCount(), 4);
    // A surviving tile drops by the number of removed tiles before it: 3 has only 2 before it and
    // becomes 2, while 5 has 2 and 4 before it and becomes 3. The repeated 4 must not count twice.
    const std::vector<TTileReference> expected = {makeTileReference(1), makeTileReference(2), makeTileReference(3),
                                                  makeTileReference(0)};
    EXPECT_EQ(cells(map(a, 1)), expected);
    // No cell showed 2 or 4, so every cell still matches its pixels after the removal.
    EXPECT_EQ(engine(a).checkIntegrity(), QString());
    maps.applyModifications(true);
    lib.applyModifications(true);
    EXPECT_EQ(contents(library(a)), libraryBefore);
}

TEST_F(TileMapEngineEditingTest, TileOperationsWaitForEveryConnectedProject)
{
    TProject *a = makeProject("a", 8, 8, 1);
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 2, 3, 4});
    // The group names a project that is not open. Its maps could not be renumbered, so the tile
    // operations below must refuse although a itself is loaded.
    connect({a}, {"closed"});
    const auto cellsBefore = cells(map(a, 1));
    TTileMapModificationRecorder maps;
    TTileLibraryModificationRecorder lib;

    EXPECT_FALSE(engine(a).insertTile(1, *makeTile(distinct(9)), maps, lib));
    engine(a).removeTile(2, maps, lib);
    engine(a).moveTile(1, 3, maps, lib);
    EXPECT_EQ(library(a).getTileCount(), 6);
    EXPECT_EQ(cells(map(a, 1)), cellsBefore);
    // Stricter than for positions outside the library: here the recorder must not even have an
    // entry.
    EXPECT_TRUE(maps.isEmpty());
    EXPECT_TRUE(lib.isEmpty());
}

TEST_F(TileMapEngineEditingTest, UnusedTilesAreThoseNoConnectedMapShows)
{
    TProject *a = makeProject("a", 8, 8, 2);
    TProject *b = makeProject("b", 8, 8, 1);
    connect({a, b});
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 4, 0, 0});
    placeCells(a, 2, {1, 1, 0, 0});
    // Tile 3 only in the other project.
    placeCells(b, 1, {3, 3, 3, 3});
    // The maps of a show 1 and 4, the map of b shows 3. Both engines must give the same answer,
    // whichever project asks.
    EXPECT_EQ(engine(a).findUnusedTiles(), (std::vector<int32_t>{2, 5}));
    EXPECT_EQ(engine(b).findUnusedTiles(), (std::vector<int32_t>{2, 5}));
    // No map of a shows tile 3, so the answer is true only if the cells of b are counted.
    EXPECT_TRUE(engine(a).isTileUsed(3, true));
    EXPECT_FALSE(engine(a).isTileUsed(5, true));
}

// Removing unused tiles counts every connected map: a tile only the other project shows stays,
// and that project's cells follow it to its new number. Undo brings both back.
TEST_F(TileMapEngineEditingTest, RemovingUnusedTilesKeepsATileOnlyAConnectedProjectShows)
{
    TProject *a = makeProject("a", 8, 8, 1);
    TProject *b = makeProject("b", 8, 8, 1);
    connect({a, b});
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 4, 0, 0});
    // Tile 3 only in the other project; 2 and 5 nowhere.
    placeCells(b, 1, {3, 0, 3, 0});
    const auto libraryBefore = contents(library(a));
    const auto aBefore = cells(map(a, 1));
    const auto bBefore = cells(map(b, 1));

    // Each pass ends with a full undo, so the second one starts from the same library and cells
    // and must reach the same result from the other project.
    for (TProject *started : {a, b}) {
        SCOPED_TRACE(started == a ? "from the project without it" : "from the project that shows it");
        TTileMapModificationRecorder mapRecorder;
        TTileLibraryModificationRecorder libraryRecorder;
        // Here the library recorder comes before the map recorder, the reverse of the insert,
        // remove, move and join calls.
        engine(started).optimize(TTileOptimization{toRemoveUnusedTiles}, libraryRecorder, mapRecorder);
        // 0, 1, 3, 4 are left: tile 3 is now tile 2, tile 4 tile 3.
        const auto expectedLibrary =
            std::vector<std::vector<uint8_t>>{libraryBefore[0], libraryBefore[1], libraryBefore[3], libraryBefore[4]};
        EXPECT_EQ(contents(library(a)), expectedLibrary);
        EXPECT_EQ(cells(map(a, 1)), (std::vector<TTileReference>{{1, plain}, {3, plain}, {0, plain}, {0, plain}}));
        EXPECT_EQ(cells(map(b, 1)), (std::vector<TTileReference>{{2, plain}, {0, plain}, {2, plain}, {0, plain}}));
        EXPECT_EQ(engine(a).checkIntegrity(), QString());

        mapRecorder.applyModifications(true);
        libraryRecorder.applyModifications(true);
        EXPECT_EQ(contents(library(a)), libraryBefore);
        EXPECT_EQ(cells(map(a, 1)), aBefore);
        EXPECT_EQ(cells(map(b, 1)), bBefore);
    }
}

// --- maps following the project's frames and geometry ---------------------------------------------

TEST_F(TileMapEngineEditingTest, ProjectFrameInsertsAndRemovalsKeepTheMapsInStep)
{
    TProject *a = makeProject("a", 8, 8, 2);
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 2, 3, 4});
    placeCells(a, 2, {5, 0, 1, 2});
    const auto first = cells(map(a, 1));
    const auto second = cells(map(a, 2));
    const std::vector<TTileReference> empty(4, makeTileReference(0));
    // The reference is kept through all insertions and removals below, so the layer's map list has
    // to be changed in place.
    TTileMapLayer &layer = *engine(a).getTileMapsOfLayer(firstLayerId(a));

    // A copied frame gets its predecessor's cells.
    ASSERT_TRUE(a->insertFrame(2, true));
    // The count includes slot 0, which belongs to no frame, so it is one more than the number of
    // frames: 3 frames give 4.
    ASSERT_EQ(layer.getCount(), 4);
    EXPECT_EQ(cells(map(a, 2)), first);
    EXPECT_EQ(cells(map(a, 3)), second);
    // New empty frames, several at once, get empty maps.
    ASSERT_TRUE(a->insertFrames(1, 2, false));
    // Five frames now: two empty ones, the first map, its copy, and the second map. The old maps
    // moved up by two.
    ASSERT_EQ(layer.getCount(), 6);
    EXPECT_EQ(cells(map(a, 1)), empty);
    EXPECT_EQ(cells(map(a, 2)), empty);
    EXPECT_EQ(cells(map(a, 3)), first);
    EXPECT_EQ(engine(a).checkIntegrity(), QString());

    // Takes both empty frames and the first map away. The copy made earlier becomes map 1, so it
    // must hold cells of its own to survive this.
    a->removeFrames(1, 3);
    ASSERT_EQ(layer.getCount(), 3);
    EXPECT_EQ(cells(map(a, 1)), first);
    EXPECT_EQ(cells(map(a, 2)), second);
    EXPECT_EQ(engine(a).checkIntegrity(), QString());
}

TEST_F(TileMapEngineEditingTest, FailedMapInsertionLeavesEveryLayerAsItWas)
{
    TProject *a = makeProject("a", 8, 8, 2);
    TProjectLayerStack &stack = a->getLayerStack();
    TProjectLayer *second = stack.insertLayer(stack.layers().front().get(), TProjectLayer::ltMultiFrame, false);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(engine(a).addTileMapsForLayer(second->id()));
    addTiles(a, sixTiles);
    // The layer visited last lacks its maps, so its insertion fails after the others succeeded.
    const QString lastId = stack.layers().back()->id();
    const QString otherId = stack.layers().front()->id();
    placeCells(a, 1, {1, 2, 3, 4}, otherId);
    // A count of 1 leaves only slot 0, so this layer has no map for frame 1 to insert after or
    // copy from.
    ASSERT_TRUE(engine(a).setLayerTileMapCount(lastId, 1));
    TTileMapLayer &other = *engine(a).getTileMapsOfLayer(otherId);
    const std::vector<TTileMap *> mapsBefore = other.getMaps();

    EXPECT_FALSE(engine(a).insertMap(2, true));
    // Comparing addresses shows that the very same map objects are back in the same order, which
    // equal cells alone would not prove.
    EXPECT_EQ(other.getMaps(), mapsBefore);
    EXPECT_FALSE(engine(a).insertMaps(1, 3, false));
    EXPECT_EQ(other.getMaps(), mapsBefore);
    EXPECT_EQ(engine(a).getTileMapsOfLayer(lastId)->getCount(), 1);

    // Through the project: the frame goes again and the maps stay.
    EXPECT_FALSE(a->insertFrame(2, true));
    // The project had already added its frame when the maps refused, so it has to take the frame
    // out again to keep both counts equal.
    EXPECT_EQ(a->getFrameCount(), 2);
    EXPECT_EQ(other.getMaps(), mapsBefore);
}

TEST_F(TileMapEngineEditingTest, InsertMapsCopiesThePredecessorIntoEveryNewMap)
{
    TProject *a = makeProject("a", 8, 8, 4);
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 2, 3, 4});
    placeCells(a, 2, {5, 5, 5, 5});
    const auto first = cells(map(a, 1));
    const auto second = cells(map(a, 2));
    // Four frames give a count of 5, and three more maps make 8. The old map 2 moves to 5. The
    // engine is called directly, so the project's own frame count stays at 4.
    ASSERT_TRUE(engine(a).insertMaps(2, 3, true));
    ASSERT_EQ(engine(a).getTileMapsOfLayer(firstLayerId(a))->getCount(), 8);
    for (int32_t j = 2; j <= 4; ++j) {
        EXPECT_EQ(cells(map(a, j)), first) << j;
        // The new maps must be separate objects; a shared one would change in several frames with
        // a single edit.
        EXPECT_NE(&map(a, j), &map(a, 1));
    }
    EXPECT_EQ(cells(map(a, 5)), second);

    // The second argument is a number of maps, not a last index: maps 2, 3 and 4 go and the count
    // falls from 8 to 5.
    engine(a).deleteMaps(2, 3);
    EXPECT_EQ(engine(a).getTileMapsOfLayer(firstLayerId(a))->getCount(), 5);
    EXPECT_EQ(cells(map(a, 2)), second);
}

// The canvas and the maps are turned, mirrored and cut by the same project command; the integrity
// check compares every cell with its pixels afterwards. The single-frame layer shares one map
// between its frames, which must be turned once.
TEST_F(TileMapEngineEditingTest, ProjectGeometryKeepsMapsAndCanvasInStep)
{
    struct TCase {
        const char *name;
        std::function<void(TProject &)> change;
        int32_t mapWidth;
        int32_t mapHeight;
    };
    // The project is 3 x 2 tiles, so quarter turns swap this to 2 x 3 and the others keep it. The
    // crop keeps 8 x 4 pixels starting at x = 4, which are 2 x 1 whole tiles: the left column and
    // the lower row fall away on tile borders.
    const std::vector<TCase> cases = {
        {"rotate 90", [](TProject &p) { p.rotate(rm90); }, 2, 3},
        {"rotate 180", [](TProject &p) { p.rotate(rm180); }, 3, 2},
        {"rotate 270", [](TProject &p) { p.rotate(rm270); }, 2, 3},
        {"flip horizontally", [](TProject &p) { p.flip(fmHorizontal); }, 3, 2},
        {"flip vertically", [](TProject &p) { p.flip(fmVertical); }, 3, 2},
        {"crop", [](TProject &p) { p.crop(TRectangle::fromValues(4, 0, 8, 4)); }, 2, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        TProject *a = makeProject("a", 12, 8, 2);
        TProjectLayerStack &stack = a->getLayerStack();
        TProjectLayer *single = stack.insertLayer(stack.layers().front().get(), TProjectLayer::ltSingleFrame, false);
        ASSERT_NE(single, nullptr);
        ASSERT_TRUE(engine(a).addTileMapsForLayer(single->id()));
        // Makes sure the case really covers a shared map. Turning it once per frame would turn it
        // twice here, and a 90 degree turn would end up 3 x 2 again.
        ASSERT_TRUE(engine(a).getTileMapsOfLayer(single->id())->singleMapInstance());
        engine(a).setMirrorX(true);
        engine(a).setMirrorY(true);
        addTiles(a, {tileA, distinct(2), distinct(3)});
        placeCells(a, 1, {1, 2, 3, 0, 1, 2});
        placeCells(a, 2, {3, 3, 1, 2, 0, 1});
        placeCells(a, 1, {2, 1, 0, 3, 3, 1}, single->id());
        // The canvas and maps must agree beforehand, or the same check after the change would say
        // nothing about the change.
        ASSERT_EQ(engine(a).checkIntegrity(), QString());

        c.change(*a);

        EXPECT_EQ(engine(a).mapWidth(), c.mapWidth);
        EXPECT_EQ(engine(a).mapHeight(), c.mapHeight);
        for (const QString &id : {firstLayerId(a), single->id()}) {
            EXPECT_EQ(map(a, 1, id).width(), c.mapWidth);
            EXPECT_EQ(map(a, 1, id).height(), c.mapHeight);
        }
        EXPECT_EQ(engine(a).checkIntegrity(), QString());
        // Maps made from now on take the new size too.
        ASSERT_TRUE(a->insertFrame(3, false));
        EXPECT_EQ(map(a, 3).width(), c.mapWidth);
        EXPECT_EQ(map(a, 3).height(), c.mapHeight);
    }
}

// Maps, tiles and frames of a tile-map project, one line per item.
std::string tileProjectState(TProject &project)
{
    TTileMapEngine &engine = *project.tileMapEngine();
    std::string state = "project " + std::to_string(project.getWidth()) + "x" + std::to_string(project.getHeight()) +
                        ", maps " + std::to_string(engine.mapWidth()) + "x" + std::to_string(engine.mapHeight()) + "\n";
    for (const auto &layer : project.getLayerStack().layers()) {
        const TTileMapLayer *maps = engine.getTileMapsOfLayer(layer->id());
        // Starts at 1 to skip slot 0. A layer without maps adds no map lines, but its frames are
        // still listed.
        for (int32_t j = 1; maps && j < maps->getCount(); ++j) {
            const TTileMap &m = *maps->getMap(j);
            state += "map " + std::to_string(j) + " " + std::to_string(m.width()) + "x" + std::to_string(m.height()) + ":";
            for (int32_t y = 0; y < m.height(); ++y)
                for (int32_t x = 0; x < m.width(); ++x) {
                    const TTileReference &cell = *m.getTile(x, y);
                    // A mirrored cell gets a suffix, so tile 3 mirrored in x reads 3x and differs
                    // from a plain 3.
                    state += " " + std::to_string(cell.tileIndex) + (cell.orientation.mirrorX ? "x" : "") +
                             (cell.orientation.mirrorY ? "y" : "");
                }
            state += "\n";
        }
        for (int32_t j = 1; j <= project.getFrameCount(); ++j) {
            const TFrame &frame = *layer->framePlanes()->getFrame(fctIndexedColor, j);
            state += "frame " + std::to_string(j) + " " + std::to_string(frame.width()) + "x" +
                     std::to_string(frame.height()) + ":";
            for (int32_t y = 0; y < frame.height(); ++y)
                for (int32_t x = 0; x < frame.width(); ++x)
                    state += " " + std::to_string(frame.getPixel(x, y));
            state += "\n";
        }
    }
    const ITileLibrary &tiles = *engine.tileLibrary();
    for (int32_t i = 0; i < tiles.getTileCount(); ++i) {
        const TFrame &frame = tiles.getTile(i)->colorFrame();
        state += "tile " + std::to_string(i) + " " + std::to_string(frame.width()) + "x" +
                 std::to_string(frame.height()) + ":";
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                state += " " + std::to_string(frame.getPixel(x, y));
        state += "\n";
    }
    return state;
}

// The project's turns and new sizes, run with every allocation failing in turn, either complete or
// answer false with every map, tile and frame as it was.
TEST_F(TileMapEngineEditingTest, TurnsAndMapSizesAreAllOrNothingWhenTheMemoryRunsOut)
{
    struct TCase {
        const char *name;
        std::function<bool(TProject &)> change;
    };
    // The map size case changes the maps alone, the project size case the canvas and maps
    // together. Both go from 3 x 2 to 2 x 3 cells with the frame count unchanged.
    const std::vector<TCase> cases = {
        {"rotate 90", [](TProject &p) { return p.rotate(rm90); }},
        {"rotate 180", [](TProject &p) { return p.rotate(rm180); }},
        {"rotate 270", [](TProject &p) { return p.rotate(rm270); }},
        {"map size", [](TProject &p) { return p.tileMapEngine()->setMapSize(2, 3); }},
        {"project size", [](TProject &p) { return p.setSize(8, 12, 2); }},
    };
    TAllocationFailure failure;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the whole fixture, which ends the life of any project from an earlier call. It
        // uses EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this
        // lambda has to return a pointer.
        auto build = [this]() {
            TearDown();
            SetUp();
            TProject *a = makeProject("a", 12, 8, 2);
            TProjectLayerStack &stack = a->getLayerStack();
            TProjectLayer *single = stack.insertLayer(stack.layers().front().get(), TProjectLayer::ltSingleFrame, false);
            EXPECT_TRUE(single && engine(a).addTileMapsForLayer(single->id()));
            addTiles(a, {tileA, distinct(2), distinct(3)});
            placeCells(a, 1, {1, 2, 3, 0, 1, 2});
            placeCells(a, 2, {3, 3, 1, 2, 0, 1});
            if (single)
                placeCells(a, 1, {2, 1, 0, 3, 3, 1}, single->id());
            return a;
        };
        // One undisturbed run gives the state that every successful run must match. It is kept as
        // text, since the project itself is gone after the next build.
        TProject *reference = build();
        ASSERT_TRUE(c.change(*reference));
        const std::string completed = tileProjectState(*reference);

        int32_t refusals = 0;
        // There is no upper limit: n grows until the change finishes with fewer allocations than
        // would reach the failing one. That last run must succeed, and it ends the loop.
        for (int32_t n = 0;; ++n) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
            TProject *a = build();
            const std::string before = tileProjectState(*a);
            bool changed = false;
            // Only the change itself runs under the failure; the fixture and the state texts are
            // built outside it. The result says whether the chosen allocation was reached at all.
            const bool reached = failure.run(n, [&] { changed = c.change(*a); });
            if (!reached) {
                EXPECT_TRUE(changed);
            }
            // A failing allocation need not make the change fail. If it reports success its state
            // must be complete, and if it reports failure nothing may have moved, so a half-turned
            // project is caught either way.
            if (changed) {
                EXPECT_EQ(tileProjectState(*a), completed);
            } else {
                ++refusals;
                EXPECT_EQ(tileProjectState(*a), before);
            }
            if (!reached)
                break;
        }
        // Without at least one refusal the loop would have tested only successful runs and never
        // the restoring of the old state.
        EXPECT_GT(refusals, 0);
    }
}

TEST_F(TileMapEngineEditingTest, MapSizeAndClearingReachEveryMap)
{
    TProject *a = makeProject("a", 8, 8, 2);
    addTiles(a, sixTiles);
    placeCells(a, 1, {1, 2, 3, 4});
    placeCells(a, 2, {5, 5, 5, 5});

    engine(a).setMapSize(2, 2);
    EXPECT_EQ(cells(map(a, 1))[0].tileIndex, 1) << "the same size keeps the cells";
    // A negative width is refused, and both the engine and the existing maps keep their width of
    // 2.
    engine(a).setMapSize(-1, 3);
    EXPECT_EQ(engine(a).mapWidth(), 2);
    EXPECT_EQ(map(a, 2).width(), 2);

    engine(a).clearMapContents();
    // Clearing empties the cells but keeps the size, so four empty cells are left in the 2 x 2
    // map.
    EXPECT_EQ(cells(map(a, 2)), std::vector<TTileReference>(4, makeTileReference(0)));

    // The width grows while the height shrinks, so both directions are covered by one call, and
    // the maps of both frames must follow.
    engine(a).setMapSize(3, 1);
    EXPECT_EQ(engine(a).mapWidth(), 3);
    EXPECT_EQ(engine(a).mapHeight(), 1);
    for (int32_t j = 1; j <= 2; ++j) {
        EXPECT_EQ(map(a, j).width(), 3);
        EXPECT_EQ(map(a, j).height(), 1);
    }
}

} // namespace
