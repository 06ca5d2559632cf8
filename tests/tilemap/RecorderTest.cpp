/*
 * Checks that records of tile library and tile map changes can be undone and redone against a
 * small in-memory world. A record is made for a project; when applied, it reaches a library or map
 * through two registered hooks, the list of open projects and a resolver that turns a project into
 * its engine. The tests therefore edit the fake list and the fake engines and then read the
 * colours and cells back. Most tests first put the engine in the state after the change, since
 * applyModifications(true) goes back from there and applyModifications(false) goes forward again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

constexpr int32_t tileSize = 2;

// Tiles are told apart by the colour they are filled with.
std::unique_ptr<TTile> makeTile(uint8_t color)
{
    // The third argument is the alpha flag; these tiles carry colour indexes only.
    auto tile = std::make_unique<TTile>(tileSize, tileSize, false);
    tile->colorFrame().fill(color);
    // The fill wrote straight into the frame, so hashes taken from the earlier pixels would no
    // longer fit the tile.
    tile->resetHashes();
    return tile;
}

// Library whose tiles after the empty tile 0 carry these colours.
std::shared_ptr<TTileLibrary> makeLibrary(const std::vector<uint8_t> &colors)
{
    auto library = std::make_shared<TTileLibrary>();
    // After this the library holds tile 0 alone, so the first colour lands at index 1:
    // makeLibrary({6, 1}) has colour 6 at index 1 and colour 1 at index 2.
    library->initialize(tileSize, tileSize, false);
    for (uint8_t color : colors)
        library->addTile(*makeTile(color));
    return library;
}

// Reads one pixel per tile, which is enough because makeTile fills a tile with a single colour.
// Counting starts at 1 to leave out the empty tile, so the result compares directly with the list
// given to makeLibrary; a library with only tile 0 gives an empty list.
std::vector<int> colorsOf(const ITileLibrary &library)
{
    std::vector<int> colors;
    for (int32_t i = 1; i < library.getTileCount(); ++i)
        colors.push_back(library.getTile(i)->colorFrame().getPixel(0, 0));
    return colors;
}

// A list of open projects that a test edits directly. The pointers own nothing: the fixture keeps
// the projects alive, so one can leave this list while its object still exists.
class TFakeOpenProjects final : public IOpenProjects {
public:
    std::vector<TProject *> projects;

    bool exists(const TProject *project) const override
    {
        // Compares addresses and never follows the pointer, so the question can also be asked
        // about a project that is already gone.
        return std::find(projects.begin(), projects.end(), project) != projects.end();
    }
    TProject *findByUid(const QString &uid) const override
    {
        for (TProject *project : projects)
            if (project->uid() == uid)
                return project;
        return nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        for (TProject *project : projects)
            if (project->fileName() == fileName)
                return project;
        return nullptr;
    }
    // Nothing is loaded on demand, so a project missing from the list stays out of reach.
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return int32_t(projects.size()); }
    // A negative index turns into a huge size_t, so at() throws for it just as it does for an
    // index past the end.
    TProject *getProject(int32_t index) const override { return projects.at(size_t(index)); }
};

// The part of an engine the records use: one library and the maps of named layers.
class TFakeEngine final : public ITileEngineAccess {
public:
    // Starts with the empty tile alone. Tests swap the whole pointer, so a reference taken from
    // the old library must not be used after the swap.
    std::shared_ptr<TTileLibrary> library = makeLibrary({});
    // Layer id and map index form the key together, so index 1 of another layer is another map.
    // Adding the same key again destroys the earlier map and leaves references to it dangling.
    std::map<std::pair<QString, int32_t>, std::unique_ptr<TTileMap>> maps;
    // Lets a test see that a record never reached the engine, which unchanged map content alone
    // would not prove.
    int32_t applyMapCalls = 0;

    TTileMap &addMap(const QString &layerId, int32_t mapIdx, int32_t width, int32_t height)
    {
        auto map = std::make_unique<TTileMap>();
        map->resize(width, height);
        // Taken before the move. Moving the unique_ptr hands over ownership but leaves the map at
        // its address, so the returned reference stays valid while the entry exists.
        TTileMap &result = *map;
        maps[{layerId, mapIdx}] = std::move(map);
        return result;
    }
    ITileLibrary *getTileLibrary() const override { return library.get(); }
    TTileMap *getTileMap(const QString &layerId, int32_t mapIdx) const override
    {
        // Uses find because operator[] would insert an empty entry and cannot be called on a const
        // map. A missing map gives null, which a record has to accept as having no target.
        const auto it = maps.find({layerId, mapIdx});
        return it != maps.end() ? it->second.get() : nullptr;
    }
    void applyMap(const QString &layerId, int32_t mapIdx, int32_t x, int32_t y, const TTileMap &map) override
    {
        ++applyMapCalls;
        // The map must have been added before, since the pointer is used without a check.
        getTileMap(layerId, mapIdx)->setData(x, y, map);
    }
};

// Holds two projects, each with its own engine, and connects them to the global hooks for the
// length of one test.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // A project and its engine belong together by position only: the resolver below finds
        // index i in FProjects and returns FEngines[i], so both lists must grow in step.
        for (int i = 0; i < 2; ++i) {
            FProjects.push_back(std::make_unique<TProject>(true));
            FEngines.push_back(std::make_unique<TFakeEngine>());
            FOpen.projects.push_back(FProjects.back().get());
        }
        // Only the address of FOpen is passed, so later edits of its list take effect at once,
        // without registering again.
        registerOpenProjects(&FOpen);
        registerTileEngineAccessResolver([this](TProject &project) -> ITileEngineAccess * {
            for (size_t i = 0; i < FProjects.size(); ++i)
                if (FProjects[i].get() == &project)
                    return FEngines[i].get();
            // A project this fixture did not create has no engine.
            return nullptr;
        });
    }
    void TearDown() override
    {
        // Both hooks point into this fixture, which gtest destroys after the test. Left
        // registered, they would lead a later test in the same process into freed memory.
        registerTileEngineAccessResolver({});
        registerOpenProjects(nullptr);
    }

    TProject *project(int i) const { return FProjects[size_t(i)].get(); }
    TFakeEngine &engine(int i) const { return *FEngines[size_t(i)]; }
    ITileLibrary &library(int i) const { return *FEngines[size_t(i)]->library; }
    // Takes the project off the list but keeps it and its engine alive, so a test can still
    // inspect the library of a closed project.
    void closeProject(int i) { std::erase(FOpen.projects, project(i)); }

    QTemporaryDir FHome;
    TFakeOpenProjects FOpen;
    std::vector<std::unique_ptr<TProject>> FProjects;
    std::vector<std::unique_ptr<TFakeEngine>> FEngines;
};

// Each record kind, made after its change was done: undo gives back the library before,
// redo the library after, and a second round changes nothing more.
TEST_F(RecorderTest, LibraryRecordsUndoAndRedoExactly)
{
    struct TCase {
        const char *name;
        std::vector<uint8_t> after;
        std::function<std::unique_ptr<TTileLibraryModification>(TProject *)> record;
    };
    const std::vector<uint8_t> before = {1, 2, 3};
    // Indexes count the empty tile 0. Insertion at 2 puts colour 5 in front of colour 2, so {1, 2,
    // 3} becomes {1, 5, 2, 3}. Movement from 1 to 3 takes out colour 1, which leaves {2, 3}, and
    // puts it back at index 3, giving {2, 3, 1}. The deletion is given the removed tile itself,
    // because undo needs its pixels.
    const std::vector<TCase> cases = {
        {"addition", {1, 2, 3, 5}, [](TProject *p) { return std::make_unique<TTileAddition>(p, *makeTile(5)); }},
        {"insertion", {1, 5, 2, 3}, [](TProject *p) { return std::make_unique<TTileInsertion>(p, *makeTile(5), 2); }},
        {"deletion", {1, 3}, [](TProject *p) { return std::make_unique<TTileDeletion>(p, *makeTile(2), 2); }},
        {"movement", {2, 3, 1}, [](TProject *p) { return std::make_unique<TTileMovement>(p, 1, 3); }},
        {"modification", {1, 7, 3},
         [](TProject *p) { return std::make_unique<TTileModification>(p, 2, *makeTile(2), *makeTile(7)); }},
        {"overall", {4},
         [before](TProject *p) {
             // Both libraries end with this lambda, so undo and redo have to work from what the
             // record kept.
             auto initial = makeLibrary(before);
             auto replaced = makeLibrary({4});
             return std::make_unique<TOverallModification>(p, *initial, *replaced);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The engine hands out its current pointer on each call, so records made for project 0 see
        // this new library and nothing carries over from the case before.
        engine(0).library = makeLibrary(c.after);
        TTileLibraryModificationRecorder recorder;
        recorder.modificationEntries().push_back(c.record(project(0)));
        // colorsOf returns ints while the table holds bytes; vectors of different element types
        // cannot be compared.
        const std::vector<int> expectedBefore(before.begin(), before.end());
        const std::vector<int> expectedAfter(c.after.begin(), c.after.end());
        for (int round = 0; round < 2; ++round) {
            recorder.applyModifications(true);
            EXPECT_EQ(colorsOf(library(0)), expectedBefore);
            recorder.applyModifications(false);
            EXPECT_EQ(colorsOf(library(0)), expectedAfter);
        }
    }
}

// Records depend on each other: undone last to first, redone first to last.
TEST_F(RecorderTest, LibraryRecorderReplaysInOrder)
{
    // The action on a library holding 1: append 5 (index 2), change it to 6, move it to index 1.
    engine(0).library = makeLibrary({6, 1});
    TTileLibraryModificationRecorder recorder;
    auto &entries = recorder.modificationEntries();
    entries.push_back(std::make_unique<TTileAddition>(project(0), *makeTile(5)));
    // Index 2 is right only at this step, between the addition and the movement. In the final
    // library the tile sits at index 1, so a record fits the library only when its later
    // neighbours have been undone.
    entries.push_back(std::make_unique<TTileModification>(project(0), 2, *makeTile(5), *makeTile(6)));
    entries.push_back(std::make_unique<TTileMovement>(project(0), 2, 1));

    // Going back from {6, 1}: the movement gives {1, 6}, the modification {1, 5} and the addition
    // drops the last tile, leaving {1}. Started from the front, the addition would drop colour 1
    // instead.
    recorder.applyModifications(true);
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({1}));
    recorder.applyModifications(false);
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({6, 1}));
}

TEST_F(RecorderTest, MapRecorderReplaysInOrder)
{
    TTileMap &map = engine(0).addMap("layer", 1, 4, 4);
    const TTileReference zero{};
    const TTileReference one = makeTileReference(1);
    const TTileReference twoMirrored = makeTileReference(2, makeTileOrientation(true, false));
    // Two steps on the same cell, then an area step over it and its neighbour.
    auto first = std::make_unique<TMapEntriesModification>(project(0), "layer", 1);
    // The old state comes first, the new one second; undo writes the old, redo the new.
    first->addTileMapEntryChange(1, 1, zero, one);
    auto second = std::make_unique<TMapEntriesModification>(project(0), "layer", 1);
    second->addTileMapEntryChange(1, 1, one, twoMirrored);
    // The engine's map is still empty here, so this copy needs just the one cell that the two
    // steps above would have left behind.
    TTileMap before(map);
    before.setTile(1, 1, twoMirrored);
    TTileMap after(before);
    after.setTile(1, 1, makeTileReference(3));
    after.setTile(2, 1, makeTileReference(3));
    auto area = std::make_unique<TMapAreaModification>(project(0), "layer", 1, before, after, map.getSizeAsRectangle());
    // Copies the final state into the engine's own map; the reference still names the map the
    // records will find.
    map.assign(&after);

    TTileMapModificationRecorder recorder;
    recorder.mapModificationEntries().push_back(std::move(first));
    recorder.mapModificationEntries().push_back(std::move(second));
    recorder.mapModificationEntries().push_back(std::move(area));

    // Cell (1, 1) goes from tile 3 to the mirrored 2, then to 1, then to empty, while (2, 1) is
    // cleared by the area record alone. Undone first to last, the area record would come last and
    // leave the mirrored 2 in (1, 1).
    recorder.applyModifications(true);
    EXPECT_EQ(*map.getTile(1, 1), zero);
    EXPECT_EQ(*map.getTile(2, 1), zero);
    recorder.applyModifications(false);
    EXPECT_EQ(*map.getTile(1, 1), makeTileReference(3));
    EXPECT_EQ(*map.getTile(2, 1), makeTileReference(3));
    recorder.applyModifications(true);
    recorder.applyModifications(true); // applying a step twice is the same as once
    EXPECT_EQ(*map.getTile(1, 1), zero);
}

// One recorder may hold records of several projects; those of a closed project are skipped in
// both directions while the others still apply.
TEST_F(RecorderTest, RecordsOfClosedProjectAreSkipped)
{
    for (int i = 0; i < 2; ++i) {
        // Colour 9 at index 2 is the state after the modification recorded below, which turned 2
        // into 9.
        engine(i).library = makeLibrary({1, 9});
        engine(i).addMap("layer", 1, 2, 2).setTile(0, 0, makeTileReference(2));
    }
    TTileLibraryModificationRecorder libraryRecorder;
    TTileMapModificationRecorder mapRecorder;
    for (int i = 0; i < 2; ++i) {
        libraryRecorder.modificationEntries().push_back(
            std::make_unique<TTileModification>(project(i), 2, *makeTile(2), *makeTile(9)));
        auto entries = std::make_unique<TMapEntriesModification>(project(i), "layer", 1);
        entries->addTileMapEntryChange(0, 0, makeTileReference(1), makeTileReference(2));
        mapRecorder.mapModificationEntries().push_back(std::move(entries));
    }
    // Closed only after the records were made. The project object still exists, so the list alone
    // decides that its records are skipped.
    closeProject(1);

    mapRecorder.applyModifications(true);
    libraryRecorder.applyModifications(true);
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({1, 2}));
    EXPECT_EQ(engine(0).getTileMap("layer", 1)->getTile(0, 0)->tileIndex, 1);
    EXPECT_EQ(colorsOf(library(1)), std::vector<int>({1, 9}));
    EXPECT_EQ(engine(1).getTileMap("layer", 1)->getTile(0, 0)->tileIndex, 2);

    // Changed behind the record's back, so that a redo that wrongly applied would show.
    engine(1).library->getTile(2)->colorFrame().fill(4);
    engine(1).library->getTile(2)->resetHashes();
    mapRecorder.applyModifications(false);
    libraryRecorder.applyModifications(false);
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({1, 9}));
    EXPECT_EQ(colorsOf(library(1)), std::vector<int>({1, 4}));

    // Without any list of open projects, nothing counts as open.
    registerOpenProjects(nullptr);
    // Library 0 stands at {1, 9} after the redo, so an undo that still ran would show as {1, 2}.
    libraryRecorder.applyModifications(true);
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({1, 9}));
}

// A layer that no longer has the map, or an index outside the library, leaves everything as is.
TEST_F(RecorderTest, RecordsWithoutTargetDoNothing)
{
    engine(0).library = makeLibrary({1});
    engine(0).addMap("layer", 1, 2, 2);
    // The engine has map 1 of this layer but no map 2, so getTileMap returns null for this record.
    auto entries = std::make_unique<TMapEntriesModification>(project(0), "layer", 2);
    entries->addTileMapEntryChange(0, 0, makeTileReference(1), makeTileReference(0));
    entries->applyModifications(true);
    // Undo would have written tile 1; the 0 shows that it was not written into the neighbouring
    // map either.
    EXPECT_EQ(engine(0).getTileMap("layer", 1)->getTile(0, 0)->tileIndex, 0);

    // The library holds indexes 0 and 1 only. The movement starts at a valid index and ends at an
    // invalid one; undoing it swaps the two, so the loop meets the bad index once as target and
    // once as source.
    TTileModification outside(project(0), 5, *makeTile(2), *makeTile(3));
    TTileMovement movement(project(0), 1, 7);
    for (bool reverse : {true, false}) {
        outside.applyModifications(reverse);
        movement.applyModifications(reverse);
    }
    EXPECT_EQ(colorsOf(library(0)), std::vector<int>({1}));
}

TEST_F(RecorderTest, AreaRecordKeepsOnlyTheSmallestDifference)
{
    TTileMap previous;
    previous.resize(32, 32);
    TTileMap equal(previous);
    // With no difference there is nothing to keep: the area is empty and the map data is null, so
    // callers must ask isEmpty before they use the data.
    TMapAreaModification none(project(0), "layer", 1, previous, equal, previous.getSizeAsRectangle());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.getArea().isEmpty());
    EXPECT_EQ(none.previousMapData(), nullptr);

    TTileMap changed(previous);
    changed.setTile(10, 12, makeTileReference(5, makeTileOrientation(false, true)));
    TMapAreaModification one(project(0), "layer", 1, previous, changed, previous.getSizeAsRectangle());
    // Stops the test here, because previousMapData is dereferenced below and is null for an empty
    // record.
    ASSERT_FALSE(one.isEmpty());
    EXPECT_TRUE(one.getArea().equals(TRectangle::fromValues(10, 12, 1, 1)));
    // The stored data is cut down to the changed cell: 1 wide instead of the map's 32.
    EXPECT_EQ(one.previousMapData()->width(), 1);

    TTileMap &map = engine(0).addMap("layer", 1, 32, 32);
    map.assign(&changed);
    none.applyModifications(true);
    EXPECT_EQ(engine(0).applyMapCalls, 0);
    one.applyModifications(true);
    // The stored map is 1 x 1, so its only cell has to be written at the area's corner (10, 12)
    // and not at (0, 0).
    EXPECT_EQ(*map.getTile(10, 12), TTileReference{});
    one.applyModifications(false);
    EXPECT_EQ(*map.getTile(10, 12), makeTileReference(5, makeTileOrientation(false, true)));

    // Maps of different sizes cannot be compared: nothing is recorded.
    TTileMap smaller;
    smaller.resize(8, 8);
    EXPECT_TRUE(TMapAreaModification(project(0), "layer", 1, previous, smaller, previous.getSizeAsRectangle()).isEmpty());
}

TEST_F(RecorderTest, EntriesRecordGrowsInSteps)
{
    TMapEntriesModification entries(project(0), "layer", 1);
    EXPECT_TRUE(entries.isEmpty());
    for (int i = 0; i < 250; ++i)
        entries.addTileMapEntryChange(i, 0, makeTileReference(0), makeTileReference(i));
    EXPECT_EQ(entries.tileInMapEntriesCount(), 250);
    // Count is the number of changes added and capacity the room set aside, here 250 in 300
    // places, so a loop over the entries must stop at the count.
    EXPECT_EQ(entries.tileInMapEntriesCapacity(), 300);
    EXPECT_EQ(entries.tileInMapEntry(249).newState.tileIndex, 249);
}

TEST_F(RecorderTest, TouchedTileIndexes)
{
    TTileLibraryModificationRecorder libraryRecorder;
    libraryRecorder.modificationEntries().push_back(
        std::make_unique<TTileModification>(project(0), 3, *makeTile(1), *makeTile(2)));
    // Nine colours plus the empty tile make ten tiles, eleven make twelve. The overall record
    // touches the indexes of the larger library, 0 to 11.
    auto ten = makeLibrary(std::vector<uint8_t>(9, 1));
    auto twelve = makeLibrary(std::vector<uint8_t>(11, 2));
    libraryRecorder.modificationEntries().push_back(std::make_unique<TOverallModification>(project(0), *ten, *twelve));
    libraryRecorder.modificationEntries().push_back(std::make_unique<TTileAddition>(project(0), *makeTile(1)));
    TTouchedTileIndexes indexes;
    libraryRecorder.collectTouchedTileIndexes(indexes);
    // Index 3 occurs in two records but counts once, and the addition brings in no index beyond
    // 11.
    EXPECT_EQ(indexes.Count(), 12);
    // Each index is stored under itself, and the fallback -1 can match no i, so a missing index
    // would show.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(indexes.getValue(i, -1), i);

    TTileMapModificationRecorder mapRecorder;
    auto entries = std::make_unique<TMapEntriesModification>(project(0), "layer", 1);
    // The old and the new tile both count as touched. The orientation is left out: the mirrored 3
    // is found under plain 3.
    entries->addTileMapEntryChange(0, 0, makeTileReference(3, makeTileOrientation(true, false)), makeTileReference(1));
    mapRecorder.mapModificationEntries().push_back(std::move(entries));
    TTouchedTileIndexes mapIndexes;
    mapRecorder.collectTouchedTileIndexes(mapIndexes);
    EXPECT_EQ(mapIndexes.Count(), 2);
    EXPECT_TRUE(mapIndexes.ContainsKey(3));
    EXPECT_TRUE(mapIndexes.ContainsKey(1));
}

} // namespace
