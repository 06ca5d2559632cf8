/*
 * Tests the undo steps for tile maps: a snapshot of map cells, the clearing of maps over a range
 * of frames, and the switching of sync mode. A step is stored or applied first, then undone and
 * redone, while the tests compare map cells and canvas colours separately, since the two can
 * differ when sync mode is off. Redo data comes into being only at the first undo, which is why
 * the order of calls matters throughout. Failures are seen through the fixture's dialog service,
 * which records error boxes.
 */
#include "TileUndoTestProject.h"

#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "tilemap/TileModificationRecorders.h"
#include "tilemap/TileUndoOperations.h"

namespace {

class TileUndoOperationsTest : public TileUndoTestBase {
protected:
    // A project whose library holds tile 1 (colour 5) and tile 2 (colour 6); every cell shows
    // tile 0 and the canvas shows the map.
    TProject &prepare(int32_t frames = 1) { return prepare(QStringLiteral("a"), frames); }
    // The name keeps projects apart when one test prepares several. The tile indices in the
    // members belong to the project prepared last.
    TProject &prepare(const QString &name, int32_t frames = 1)
    {
        TProject &project = *makeProject(name, frames);
        FTile5 = addSolidTile(project, 5);
        FTile6 = addSolidTile(project, 6);
        project.tileMapEngine()->renderMaps(false);
        return project;
    }
    // Sets the cell and then renders the map, because setTile alone changes the map and not the
    // canvas.
    static void show(TProject &project, int32_t x, int32_t y, int32_t index, int32_t frameNumber = 1)
    {
        map(project, frameNumber).setTile(x, y, index, makeTileOrientation(false, false));
        project.tileMapEngine()->renderMap(layerId(project), frameNumber);
    }

    int32_t FTile5 = 0;
    int32_t FTile6 = 0;
};

TEST_F(TileUndoOperationsTest, SnapshotCoversTheClippedAreaAndKeepsTheFirstRedoState)
{
    TProject &project = prepare();
    TTileMapOperation operation(project.operationHistory(), QString(), layerId(project), 1);
    // Reaches beyond the canvas: only cells 1..3 of both rows are touched by the part inside.
    ASSERT_TRUE(operation.store(TRectangle::fromValues(6, 2, 20, 20)));
    // The corner (6, 2) stays, and the two 20s are cut to 10 and 6 by the canvas.
    EXPECT_EQ(operation.pixelArea(), TRectangle::fromValues(6, 2, 10, 6));

    show(project, 0, 0, FTile5); // outside the recorded cells
    show(project, 2, 1, FTile6);
    // Set without rendering, so the canvas does not show this cell yet. The colour 5 expected in
    // it after the redo must come from the redo's own rendering.
    map(project).setTile(3, 0, FTile5, makeTileOrientation(true, false));
    const std::vector<uint32_t> changed = cells(map(project));

    // Redo before any undo has nothing to replay.
    EXPECT_TRUE(operation.redo());
    EXPECT_EQ(cells(map(project)), changed);

    ASSERT_TRUE(operation.undo());
    // Cells are listed row by row, four to a row. Cell (0, 0) keeps its tile because it lies
    // outside the snapshot, while (3, 0) at index 3 and (2, 1) at index 6 go back to 0.
    EXPECT_EQ(cells(map(project)), (std::vector<uint32_t>{uint32_t(FTile5), 0, 0, 0, 0, 0, 0, 0}));
    // Sync mode is on: the canvas follows the restored cells.
    EXPECT_EQ(cellColors(frame(project)), (std::vector<int>{5, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(cells(map(project)), changed);
    EXPECT_EQ(cellColors(frame(project)), (std::vector<int>{5, 0, 0, 5, 0, 0, 6, 0}));

    // A later change is not taken into the redo data: that was captured at the first undo.
    show(project, 1, 0, FTile6);
    ASSERT_TRUE(operation.undo());
    // The second undo writes the stored cells again, so the late change at (1, 0) disappears too,
    // and the redo after it does not bring it back.
    EXPECT_EQ(map(project).getTile(1, 0)->tileIndex, 0);
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(cells(map(project)), changed);
    EXPECT_EQ(errorBoxes(), 0u);
}

TEST_F(TileUndoOperationsTest, WithSyncModeOffUndoLeavesTheCanvasAndRedoRendersIt)
{
    TProject &project = prepare();
    TTileMapOperation operation(project.operationHistory(), QString(), layerId(project), 1);
    ASSERT_TRUE(operation.store(project.getSizeAsRectangle(false)));
    show(project, 1, 0, FTile5);
    project.tileMapEngine()->setSyncModeEnabled(false);

    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(map(project).getTile(1, 0)->tileIndex, 0);
    // Pixel (tile, 0) is the first of cell (1, 0). The map cell is already 0, but the canvas still
    // has colour 5.
    EXPECT_EQ(frame(project).getPixel(tile, 0), 5);

    // Paints over the cell so that the 5 expected below can come only from rendering during redo,
    // not from what was left on the canvas.
    paintCell(frame(project), 1, 0, 9);
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(map(project).getTile(1, 0)->tileIndex, FTile5);
    EXPECT_EQ(frame(project).getPixel(tile, 0), 5);
}

// A damaged snapshot must be found before any cell is written: the map stays as it is, the
// step answers false and says why.
TEST_F(TileUndoOperationsTest, DamagedSnapshotChangesNothing)
{
    struct TCase {
        const char *name;
        bool damageRedo;
        // Gets the byte range of the part under test: from 0 to undoEndPosition for undo data, and
        // from there to the end of the buffer for redo data.
        void (*damage)(QByteArray &data, int32_t from, int32_t to);
    };
    // Both too little and too much are covered: the last redo case leaves the data complete and
    // adds two bytes, which must be refused as well.
    const TCase cases[] = {
        {"cut short", false, [](QByteArray &data, int32_t, int32_t to) { data.remove(to - 3, 3); }},
        {"raw size grown", false, [](QByteArray &data, int32_t from, int32_t) { data[from + 2] = char(0x7F); }},
        {"all garbage", false,
         [](QByteArray &data, int32_t from, int32_t to) {
             for (int32_t i = from; i < to; ++i)
                 data[i] = char(0xA5);
         }},
        {"redo part cut", true, [](QByteArray &data, int32_t, int32_t to) { data.truncate(to - 2); }},
        {"redo part trailing bytes", true, [](QByteArray &data, int32_t, int32_t) { data.append("\x01\x02", 2); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the boxes of the previous case, so exactly one is expected for each.
        FDialogService.clearCalls();
        TProject &project = prepare(QString::fromLatin1(c.name));
        const int32_t libraryTiles = library(project).getTileCount();
        TTileMapOperation operation(project.operationHistory(), QString(), layerId(project), 1);
        ASSERT_TRUE(operation.store(project.getSizeAsRectangle(false)));
        show(project, 0, 1, FTile5);
        show(project, 3, 1, FTile6);

        if (c.damageRedo) {
            // The redo part exists only after an undo, so a good undo has to run before there is
            // anything to damage.
            ASSERT_TRUE(operation.undo());
            const std::vector<uint32_t> undone = cells(map(project));
            const std::vector<int> canvas = cellColors(frame(project));
            c.damage(operation.data(), operation.undoEndPosition(), int32_t(operation.data().size()));
            EXPECT_FALSE(operation.redo());
            EXPECT_EQ(cells(map(project)), undone);
            EXPECT_EQ(cellColors(frame(project)), canvas);
        } else {
            const std::vector<uint32_t> changed = cells(map(project));
            const std::vector<int> canvas = cellColors(frame(project));
            c.damage(operation.data(), 0, operation.undoEndPosition());
            EXPECT_FALSE(operation.undo());
            EXPECT_EQ(cells(map(project)), changed);
            EXPECT_EQ(cellColors(frame(project)), canvas);
            // The failed undo must not capture redo data, or a later redo would replay a step that
            // was never undone.
            EXPECT_FALSE(operation.redoDataStored());
        }
        EXPECT_EQ(library(project).getTileCount(), libraryTiles);
        // An assertion, because the next line reads the first recorded call and needs one to
        // exist.
        ASSERT_EQ(errorBoxes(), 1u);
        EXPECT_EQ(FDialogService.calls().front().message.dlgType, mtError);
    }
}

TEST_F(TileUndoOperationsTest, ClearingOneSharedMapThreeTimesUndoesToTheStateBefore)
{
    TProject &project = prepare(3);
    TProjectLayer &layer = *project.getLayerStack().getActiveLayer();
    layer.turnIntoSingleImage(1);
    project.tileMapEngine()->getTileMapsOfLayer(layer.id())->turnIntoSingleMap(1);
    // Makes sure that frames 1 and 3 really share one map object; with separate maps the test
    // would not reach the case it is about.
    ASSERT_EQ(&map(project, 1), &map(project, 3));
    show(project, 0, 0, FTile5);
    show(project, 2, 1, FTile6);
    const std::vector<uint32_t> before = cells(map(project));
    const std::vector<int> canvasBefore = cellColors(frame(project));

    TClearTileMapsOperation operation(project.operationHistory(), QString(), flsAll, 1, 3);
    ASSERT_TRUE(operation.apply());
    // The same map was stored and cleared three times.
    EXPECT_EQ(operation.combinedOperation().operations().size(), 3u);
    EXPECT_EQ(cells(map(project)), std::vector<uint32_t>(8, 0));
    EXPECT_EQ(cellColors(frame(project)), std::vector<int>(8, 0));

    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(cells(map(project)), before);
    EXPECT_EQ(cellColors(frame(project)), canvasBefore);
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(cells(map(project)), std::vector<uint32_t>(8, 0));
    // A second undo after the redo shows that the snapshots are not used up by the first round.
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(cells(map(project)), before);
}

TEST_F(TileUndoOperationsTest, ClearingARangeTouchesOnlyItsMaps)
{
    TProject &project = prepare(3);
    for (int32_t n = 1; n <= 3; ++n)
        show(project, 1, 1, FTile5, n);
    TClearTileMapsOperation operation(project.operationHistory(), QString(), flsAll, 2, 3);
    ASSERT_TRUE(operation.apply());
    // Frame 1 lies outside the range 2 to 3 and keeps its tile. For frame 3 the canvas is checked
    // as well, at the first pixel of cell (1, 1).
    EXPECT_EQ(map(project, 1).getTile(1, 1)->tileIndex, FTile5);
    EXPECT_EQ(map(project, 2).getTile(1, 1)->tileIndex, 0);
    EXPECT_EQ(frame(project, 3).getPixel(tile, tile), 0);
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(map(project, 3).getTile(1, 1)->tileIndex, FTile5);

    // An empty range clears nothing.
    TClearTileMapsOperation none(project.operationHistory(), QString(), flsAll, 3, 2);
    ASSERT_TRUE(none.apply());
    EXPECT_TRUE(none.combinedOperation().isEmpty());
}

TEST_F(TileUndoOperationsTest, SyncModeSwitchesFlipTheFlagAndReplayTheirRecords)
{
    TProject &project = prepare();
    TTileMapEngine &engine = *project.tileMapEngine();

    // Disabling recorded nothing: undo switches sync mode on again without reading the canvas.
    engine.setSyncModeEnabled(false);
    // Painted while sync mode is off, so the map does not follow: the cell stays 0 while the
    // canvas shows 9. The rest of the test depends on this difference.
    paintCell(frame(project), 2, 0, 9);
    // The operation is created after the switch was made; it describes a finished step and does
    // not switch anything by itself.
    TTileEngineSyncDisableOperation disable(project.operationHistory(), QString());
    EXPECT_FALSE(disable.renderMap());
    ASSERT_TRUE(disable.undo());
    EXPECT_TRUE(engine.syncModeEnabled());
    EXPECT_EQ(map(project).getTile(2, 0)->tileIndex, 0);
    EXPECT_EQ(frame(project).getPixel(2 * tile, 0), 9);
    ASSERT_TRUE(disable.redo());
    EXPECT_FALSE(engine.syncModeEnabled());

    // Enabling: the recorders hold the rebuild that matched the maps to the canvas.
    auto mapRecorder = std::make_unique<TTileMapModificationRecorder>();
    auto libraryRecorder = std::make_unique<TTileLibraryModificationRecorder>();
    // The engine fills the recorders through plain pointers while the test still owns them. They
    // are handed to the operation only afterwards.
    engine.enableSyncMode(true, mapRecorder.get(), libraryRecorder.get());
    ASSERT_TRUE(engine.syncModeEnabled());
    const int32_t shown = map(project).getTile(2, 0)->tileIndex;
    // No tile in the library has colour 9, so matching the canvas has to add one. A 0 here would
    // leave the undo with nothing to show.
    ASSERT_NE(shown, 0);
    const int32_t tilesAfter = library(project).getTileCount();
    TTileEngineSyncEnableOperation enable(project.operationHistory(), QString(), std::move(mapRecorder),
                                          std::move(libraryRecorder));
    ASSERT_TRUE(enable.undo());
    EXPECT_FALSE(engine.syncModeEnabled());
    EXPECT_EQ(map(project).getTile(2, 0)->tileIndex, 0);
    // Undo removes the added tile as well as restoring the cell, so the library gets smaller
    // again.
    EXPECT_LT(library(project).getTileCount(), tilesAfter);
    // No re-render: the canvas keeps what was painted.
    EXPECT_EQ(frame(project).getPixel(2 * tile, 0), 9);
    ASSERT_TRUE(enable.redo());
    EXPECT_TRUE(engine.syncModeEnabled());
    // Redo must bring back the same index, not just a tile that looks the same, because map cells
    // refer to tiles by index.
    EXPECT_EQ(map(project).getTile(2, 0)->tileIndex, shown);
    EXPECT_EQ(library(project).getTileCount(), tilesAfter);
}

} // namespace
