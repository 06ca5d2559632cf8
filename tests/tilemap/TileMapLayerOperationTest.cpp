/*
 * Checks that steps on the tile maps of whole layers, such as removing, adding, duplicating,
 * sharing one map and rotating frames, can be undone and redone without losing a cell. The fixture
 * builds one project of three frames with an engine and no connected projects. Tests fill its maps
 * with distinct tiles, take snapshots with cells() and compare them after each step. The first
 * tests drive TTileMapLayerOperation directly; later ones go through the operation history and the
 * layer and frame operations that use it. Hook registration is global, so it is undone in TearDown
 * once the project is gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "HistoryTestSupport.h"
#include "core/AppEventQueue.h"
#include "history/AddLayerOperation.h"
#include "history/FrameSequenceOperation.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/OperationUtil.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/TileMapLayerOperation.h"
#include "tilemap/TileUndoOperations.h"
#include "ClearedFrames.h"

namespace {

// Every cell of every map of a layer, map by map (index in the low 16 bits, mirrors above).
using TLayerCells = std::vector<std::vector<uint32_t>>;

// Answers every lookup and load with nothing, so the engine under test never finds another project
// to keep in step with.
class TNoOpenProjects final : public IOpenProjects {
public:
    bool exists(const TProject *) const override { return false; }
    TProject *findByUid(const QString &) const override { return nullptr; }
    TProject *findByFilename(const QString &) const override { return nullptr; }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return 0; }
    TProject *getProject(int32_t) const override { return nullptr; }
};

class TileMapLayerOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A home, scripted dialogs and the frame store the layer records back frames up into.
        FEnv = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnv->isValid());
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
        FProject = std::make_unique<TProject>();
        // 16 x 8 pixels in 8 x 8 tiles: maps of 2 x 1 cells, one per frame.
        ASSERT_TRUE(FProject->setSize(16, 8, 3));
        // The frames are blanked before the engine exists, so that its maps do not start from
        // undefined pixels.
        clearProjectFrames(*FProject);
        ASSERT_TRUE(FProject->initTileMappingEnine(8, 8));
        FProject->projectType = ptTileMap;
        ASSERT_NE(engine(), nullptr);
    }
    void TearDown() override
    {
        // Events run while the project still exists. The project then goes before the hooks, and
        // before FEnv, whose frame store holds the backups of its history.
        appEventQueue().processQueuedEvents();
        FProject.reset();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        FEnv.reset();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    TTileMapEngine *engine() const { return FProject->tileMapEngine(); }
    TProjectLayerStack &stack() const { return FProject->getLayerStack(); }
    TOperationHistory *history() const { return FProject->operationHistory(); }
    QString activeId() const { return stack().getActiveLayer()->id(); }

    // Takes a snapshot by value, which stays as it is when the maps change later. An empty result
    // means that the layer has no maps at all.
    TLayerCells cells(const QString &layerId) const
    {
        TLayerCells result;
        TTileMapLayer *maps = engine()->getTileMapsOfLayer(layerId);
        if (maps == nullptr)
            return result;
        // Maps are numbered from 1 like the frames, and getCount includes an entry 0 that is
        // skipped. With three frames the loop covers 1 to 3, so result[0] is map 1. A shared map
        // appears once for each frame.
        for (int32_t n = 1; n < maps->getCount(); ++n) {
            std::vector<uint32_t> map;
            const TTileMap *m = maps->getMap(n);
            // Row by row with x running fastest, so a 2 x 1 map gives the left cell, then the
            // right one.
            for (int32_t y = 0; y < m->height(); ++y)
                for (int32_t x = 0; x < m->width(); ++x)
                    map.push_back(m->getTile(x, y)->asLongWord());
            result.push_back(map);
        }
        return result;
    }
    void setCell(const QString &layerId, int32_t mapIdx, int32_t x, int32_t y, int32_t tile, bool mirrorX = false)
    {
        // The layer must have maps and mapIdx must be one of theirs, counted from 1. While a layer
        // shares a single map, the change shows in all its frames.
        engine()->getTileMapsOfLayer(layerId)->getMap(mapIdx)->setTile(x, y, tile, makeTileOrientation(mirrorX, false));
    }
    // Map 1: tiles 1, 2 (2 mirrored); map 2: 3, 0; map 3: 0, 4.
    void fillDistinctCells(const QString &layerId)
    {
        // Each nonzero tile is used once, so a map that is lost, swapped or shared by mistake
        // changes the snapshot. The mirrored cell does the same for a lost orientation.
        setCell(layerId, 1, 0, 0, 1);
        setCell(layerId, 1, 1, 0, 2, true);
        setCell(layerId, 2, 0, 0, 3);
        setCell(layerId, 3, 1, 0, 4);
    }
    std::unique_ptr<TTileMapLayerOperation> newOperation() const
    {
        return std::make_unique<TTileMapLayerOperation>(history(), QString());
    }
    static std::vector<uint32_t> mapOf(std::initializer_list<uint32_t> cells) { return cells; }

    std::unique_ptr<THistoryTestEnvironment> FEnv;
    int32_t FHandlerCountBefore = 0;
    TNoOpenProjects FOpen;
    std::unique_ptr<TProject> FProject;
};

// Built with the same orientation helper as setCell, so it equals the number a snapshot holds for
// tile 2 mirrored in x.
const uint32_t mirroredTwo = makeTileReference(2, makeTileOrientation(true, false)).asLongWord();

TEST_F(TileMapLayerOperationTest, RemoveUndoRedoUndoRestoresTheMapsAsTheyWereAtEachRemoval)
{
    const QString id = activeId();
    fillDistinctCells(id);
    const TLayerCells original = cells(id);
    ASSERT_EQ(original, (TLayerCells{mapOf({1, mirroredTwo}), mapOf({3, 0}), mapOf({0, 4})}));

    auto operation = newOperation();
    // The step hands back itself once the maps are stored and removed, so the caller can append
    // the result directly.
    EXPECT_EQ(operation->executeRemoveLayer(id), operation.get());
    EXPECT_EQ(engine()->getTileMapsOfLayer(id), nullptr);

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(cells(id), original);

    // A change made after the undo is what the redo's fresh copy must hold.
    setCell(id, 2, 1, 0, 7);
    TLayerCells changed = original;
    // Map 2 is entry 1 of the snapshot, and x = 1 is the second cell: that map goes from 3, 0 to
    // 3, 7.
    changed[1][1] = 7;
    // Redo has to back the maps up afresh. Using the copy from the first removal would lose tile 7
    // at the next undo.
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(engine()->getTileMapsOfLayer(id), nullptr);
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(cells(id), changed);
}

TEST_F(TileMapLayerOperationTest, AddingMakesMapsOnlyWhenMissingAndUndoRemovesThemEitherWay)
{
    const QString id = activeId();
    fillDistinctCells(id);
    const TLayerCells original = cells(id);

    // The layer has maps already: they are kept as they are.
    auto keep = newOperation();
    keep->executeAddLayer(id);
    EXPECT_EQ(cells(id), original);
    // Undoing an added layer leaves it without maps even if the step did not make them itself,
    // since the layer they belong to goes too.
    ASSERT_TRUE(keep->undo());
    EXPECT_EQ(engine()->getTileMapsOfLayer(id), nullptr);

    // Without maps: one empty map per frame.
    auto make = newOperation();
    make->executeAddLayer(id);
    EXPECT_EQ(cells(id), (TLayerCells{mapOf({0, 0}), mapOf({0, 0}), mapOf({0, 0})}));
    ASSERT_TRUE(make->undo());
    EXPECT_EQ(engine()->getTileMapsOfLayer(id), nullptr);
    ASSERT_TRUE(make->redo());
    EXPECT_NE(engine()->getTileMapsOfLayer(id), nullptr);
}

TEST_F(TileMapLayerOperationTest, RemovingALayerWithoutMapsComesBackWithEmptyMaps)
{
    const QString id = activeId();
    // Takes the maps away beforehand, so the removal finds nothing to store.
    engine()->removeMapsOfLayer(id);
    auto operation = newOperation();
    operation->executeRemoveLayer(id);
    ASSERT_NE(operation->mapDataStorageOperation(), nullptr);
    // A storage step exists even then, but holds nothing; undo falls back to one empty map for
    // each of the three frames.
    EXPECT_TRUE(operation->mapDataStorageOperation()->isEmpty());
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(cells(id), (TLayerCells{mapOf({0, 0}), mapOf({0, 0}), mapOf({0, 0})}));
}

TEST_F(TileMapLayerOperationTest, UndoingADuplicationDropsTheCopyAndLeavesTheSource)
{
    const QString source = activeId();
    fillDistinctCells(source);
    const TLayerCells original = cells(source);
    // Inserting the layer in the stack is separate from copying its maps, which the operation
    // below does.
    TProjectLayer *duplicate = stack().insertLayer(stack().getActiveLayer(), TProjectLayer::ltMultiFrame, true);
    ASSERT_NE(duplicate, nullptr);
    const QString copy = duplicate->id();

    auto operation = newOperation();
    operation->executeDuplicaterLayer(source, copy);
    // The operation keeps the source as its layer, yet undo must drop the maps of the copy and not
    // those of the source.
    EXPECT_EQ(operation->layerId(), source);
    EXPECT_EQ(cells(copy), original);
    // The copy owns its maps: changing it must not reach the source.
    setCell(copy, 1, 0, 0, 9);
    EXPECT_EQ(cells(source), original);

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(engine()->getTileMapsOfLayer(copy), nullptr);
    EXPECT_EQ(cells(source), original);
}

TEST_F(TileMapLayerOperationTest, SwitchingBetweenOneMapAndMapsPerFrameIsUndone)
{
    const QString id = activeId();
    fillDistinctCells(id);
    const TLayerCells original = cells(id);
    TTileMapLayer *maps = engine()->getTileMapsOfLayer(id);

    // Keeping map 2: every frame shows its cells, and undo gives three maps their own cells back.
    auto single = newOperation();
    // Map 2 holds 3, 0, so all three frames show these cells afterwards.
    single->executeTurnToSingleMapLayer(id, 2);
    EXPECT_TRUE(maps->singleMapInstance());
    EXPECT_EQ(cells(id), (TLayerCells{mapOf({3, 0}), mapOf({3, 0}), mapOf({3, 0})}));
    ASSERT_TRUE(single->undo());
    EXPECT_FALSE(maps->singleMapInstance());
    EXPECT_EQ(cells(id), original);
    // The maps are separate again.
    setCell(id, 1, 1, 0, 6);
    EXPECT_EQ(cells(id)[1], original[1]);

    // The other way: the undo keeps the former shared map (map 1) whatever the frames hold now.
    maps->turnIntoSingleMap(1);
    // Written through map 1 while it is shared, so all three frames now show tile 5 beside the
    // mirrored tile 2.
    setCell(id, 1, 0, 0, 5);
    const TLayerCells shared = cells(id);
    auto multi = newOperation();
    multi->executeTurnToMultiMapLayer(id);
    EXPECT_FALSE(maps->singleMapInstance());
    ASSERT_TRUE(multi->undo());
    EXPECT_TRUE(maps->singleMapInstance());
    EXPECT_EQ(cells(id), shared);
    // No map number was passed for this direction, so the index stays 0.
    EXPECT_EQ(multi->mapIndex(), 0);
}

TEST_F(TileMapLayerOperationTest, AMapNumberTheLayerLacksKeepsMapOne)
{
    const QString id = activeId();
    fillDistinctCells(id);
    auto operation = newOperation();
    // The project has three frames, so no map 99 exists. The switch still happens, with map 1 as
    // the shared one.
    operation->executeTurnToSingleMapLayer(id, 99);
    EXPECT_TRUE(engine()->getTileMapsOfLayer(id)->singleMapInstance());
    EXPECT_EQ(cells(id)[2], cells(id)[0]);
    EXPECT_EQ(cells(id)[0], mapOf({1, mirroredTwo}));
}

TEST_F(TileMapLayerOperationTest, LayerHistoryStepsCarryTheMaps)
{
    const QString first = activeId();
    fillDistinctCells(first);
    const TLayerCells original = cells(first);

    // Adding a layer gives it maps; undo and redo take them away and back.
    std::unique_ptr<TAddLayerOperation> add = TAddLayerOperation::execute(*FProject, TProjectLayer::ltMultiFrame, false);
    ASSERT_NE(add, nullptr);
    const QString added = add->layerId();
    EXPECT_EQ(cells(added).size(), 3u);
    // The step has already been carried out by execute, so it is only appended; the undo that
    // follows reverts it.
    history()->append(std::move(add));
    history()->undo();
    EXPECT_EQ(stack().getLayerById(added), nullptr);
    EXPECT_EQ(engine()->getTileMapsOfLayer(added), nullptr);
    history()->redo();
    EXPECT_EQ(cells(added).size(), 3u);

    // Duplicating the first layer copies its maps; undo drops the copy's maps.
    stack().selectNone();
    stack().getLayerById(first)->setIsSelected(true);
    // The flag was set on the layer itself, so the stack has to read it back. With just this layer
    // selected, the duplication creates exactly one layer.
    stack().readSelectionStatesFromLayers();
    std::unique_ptr<TDuplicateLayersOperation> duplicate = TDuplicateLayersOperation::execute(*FProject);
    ASSERT_NE(duplicate, nullptr);
    ASSERT_NE(duplicate->createdLayerIds(), nullptr);
    ASSERT_EQ(duplicate->createdLayerIds()->size(), 1);
    const QString copy = duplicate->createdLayerIds()->front();
    EXPECT_EQ(cells(copy), original);
    history()->append(std::move(duplicate));
    history()->undo();
    EXPECT_EQ(engine()->getTileMapsOfLayer(copy), nullptr);
    EXPECT_EQ(cells(first), original);
    history()->redo();
    EXPECT_EQ(cells(copy), original);

    // Removing the first layer as the layer command does; undo brings layer and maps back.
    ITileMapLayerOperations *tileMaps = tileMapLayerOperations();
    ASSERT_NE(tileMaps, nullptr);
    TProjectLayer *layer = stack().getLayerById(first);
    // The map step and the layer step are collected into one history entry, so a single undo
    // brings back both.
    ASSERT_TRUE(history()->openCombinedOperation());
    auto removal = std::make_unique<TLayerOperation>(history(), QString(), layer, lotRemoveLayer);
    // The layer's record is stored while the layer is still in the stack, and its maps are taken
    // out before the stack removes it.
    ASSERT_TRUE(removal->store());
    history()->append(tileMaps->executeRemoveLayer(*FProject, first));
    stack().removeLayer(layer);
    history()->append(std::move(removal));
    history()->closeCombinedOperation();
    EXPECT_EQ(engine()->getTileMapsOfLayer(first), nullptr);
    history()->undo();
    ASSERT_NE(stack().getLayerById(first), nullptr);
    EXPECT_EQ(cells(first), original);
}

TEST_F(TileMapLayerOperationTest, UndoRefreshRowsNameWhatTheTileOperationsChanged)
{
    using TConnector = TProcessedOperationUiConnector;
    // The rows are registered together with the engine hooks; each kind of tile operation has its
    // own order number.
    for (int32_t order : {TConnector::orderTileMapOperation, TConnector::orderTileMapLayerOperation,
                          TConnector::orderClearTileMapsOperation, TConnector::orderTileEngineOperation})
        EXPECT_TRUE(TConnector::isClassificationRegistered(order)) << order;

    TTileMapOperation mapOperation(history(), QString(), activeId(), 2);
    // The rectangle covers the right cell of frame 2's map. Classifying the step must give back
    // this frame and area so that the right part is redrawn.
    ASSERT_TRUE(mapOperation.store(TRectangle::fromValues(8, 0, 8, 8)));
    // Each operation gets its own connector, so that elements gathered for one cannot hide a
    // missing row for another.
    TConnector byMap(FProject.get());
    byMap.classify(mapOperation);
    EXPECT_EQ(byMap.latestModifiedFrameIndex(), 2);
    EXPECT_EQ(byMap.modifiedCanvasArea().left, 8);
    EXPECT_EQ(byMap.modifiedCanvasArea().width, 8);

    auto layerOperation = newOperation();
    TConnector byLayer(FProject.get());
    byLayer.classify(*layerOperation);
    EXPECT_TRUE(byLayer.uiUpdateElements().contains(ueLayers));
    EXPECT_TRUE(byLayer.uiUpdateElements().contains(ueActiveFramePixelDisplay));

    // Never stored or carried out: the elements to refresh must follow from the kind of operation
    // alone.
    TTileEngineOperation engineOperation(history(), QString(), nullptr, nullptr);
    TConnector byEngine(FProject.get());
    byEngine.classify(engineOperation);
    EXPECT_TRUE(byEngine.uiUpdateElements().contains(ueTileLibrary));
    EXPECT_TRUE(byEngine.uiUpdateElements().contains(ueTileMappingEditOptions));

    // Taking the hooks away also has to remove the refresh rows and the layer operations, or they
    // would outlast their registration.
    unregisterTileMapEngineHooks();
    for (int32_t order : {TConnector::orderTileMapOperation, TConnector::orderTileMapLayerOperation,
                          TConnector::orderClearTileMapsOperation, TConnector::orderTileEngineOperation})
        EXPECT_FALSE(TConnector::isClassificationRegistered(order)) << order;
    EXPECT_EQ(tileMapLayerOperations(), nullptr);
    registerTileMapEngineHooks();
}

TEST_F(TileMapLayerOperationTest, RotatingFramesMovesTheLayersMaps)
{
    const QString id = activeId();
    fillDistinctCells(id);
    const TLayerCells original = cells(id);
    TItemSelection &frames = FProject->timeLine()->selection();
    frames.clear();
    // Frames 1 to 3 are selected, the whole timeline, so all three maps take part in the rotation.
    frames.select(1, 3, true);
    stack().selectNone();
    stack().selection().select(stack().getLayerPosition(id), true);
    // Here the selection is made in the stack and written to the layers, the other way round from
    // the duplication above.
    stack().storeSelectionStatesToLayers();
    TFramePositionRotateOperation rotate(history());
    // One step to the right turns the maps 1, 2, 3 into the order 3, 1, 2, so frame 1 now shows 0,
    // 4 and frame 3 shows 3, 0.
    ASSERT_TRUE(rotate.execute(rdRight));
    // The last frame's map comes first, like the frame itself.
    EXPECT_EQ(cells(id), (TLayerCells{original[2], original[0], original[1]}));
    ASSERT_TRUE(rotate.undo());
    EXPECT_EQ(cells(id), original);
}

} // namespace
