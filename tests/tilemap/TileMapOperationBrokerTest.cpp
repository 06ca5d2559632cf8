/*
 * Feeds edits made on a project's canvas to the tile-map broker and checks what comes back in the
 * maps, the tile library and the undo records. Most tests follow one path: prepare() brings
 * canvas, backup and maps into agreement, a cell is painted and marked, and the broker turns the
 * painted pixels into tile references. Its answer is read from the area passed by reference, from
 * the combined operation it fills, and from the map cells. The painting must come after prepare(),
 * because the backup taken there is the state from which later edits differ. The later tests call
 * commands that write to the project's history, or hook functions that take the project directly.
 */
#include "TileUndoTestProject.h"

#include <set>

#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/ProcessedOperation.h"
#include "painting/BitmapBrush.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileUndoOperations.h"

namespace {

class TileMapOperationBrokerTest : public TileUndoTestBase {
protected:
    void SetUp() override
    {
        TileUndoTestBase::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so broker() can dereference
        // the same pointer without a check of its own.
        ASSERT_NE(tileMapOperationBroker(), nullptr);
    }

    // A tile-map project whose library holds tile 1 (colour 5) and tile 2 (colour 6), every cell
    // showing tile 0, the canvas showing the maps and its backup matching the canvas.
    TProject &prepare(const QString &name = QStringLiteral("a"), int32_t frames = 1)
    {
        TProject &project = *makeProject(name, frames);
        FTile5 = addSolidTile(project, 5);
        FTile6 = addSolidTile(project, 6);
        // The order matters: the backup is taken from the canvas as the maps render it, so only
        // pixels painted afterwards differ from it.
        project.tileMapEngine()->renderMaps(false);
        project.backupActiveFrameData();
        // Cleared last, after the set-up steps, so that a flag found set later comes from the call
        // under test.
        project.setUnsavedChanges(false);
        return project;
    }
    // Paints the cell in one colour and marks it in the project's modification map.
    static void paint(TProject &project, int32_t x, int32_t y, uint8_t color, int32_t frameNumber = 1)
    {
        paintCell(frame(project, frameNumber), x, y, color);
        // The modification map is reached without a frame number, so painting the same cell in
        // several frames marks the same pixels again.
        project.modificationMap()->fill(cellArea(x, y), true);
    }
    // Converts a cell position to canvas pixels: cell (2, 1) starts at pixel (2 * tile, tile) and
    // is one tile wide and high.
    static TRectangle cellArea(int32_t x, int32_t y) { return TRectangle::fromValues(x * tile, y * tile, tile, tile); }
    static TTileMapOperationBroker &broker() { return *tileMapOperationBroker(); }

    // Library indexes of the tiles filled with colours 5 and 6. prepare() overwrites both, so they
    // belong to the project prepared last.
    int32_t FTile5 = 0;
    int32_t FTile6 = 0;
};

TEST_F(TileMapOperationBrokerTest, ChangesOutsideSyncModeAreLeftToThePixelRecords)
{
    // A project without tile maps: nothing at all.
    TProject plain;
    ASSERT_TRUE(plain.setSize(16, 8, 1));
    TCombinedOperation plainOperation(plain.operationHistory(), QString());
    TRectangle area = TRectangle::fromValues(1, 1, 3, 3);
    broker().processCanvasChange(plain, QString(), 1, nullptr, area, &plainOperation);
    EXPECT_EQ(area, TRectangle::fromValues(1, 1, 3, 3));
    EXPECT_TRUE(plainOperation.isEmpty());
    EXPECT_EQ(plain.operationHistory()->getCount(), 1);

    // Sync mode off: the pixels are recorded the ordinary way, the maps stay.
    TProject &project = prepare();
    project.tileMapEngine()->setSyncModeEnabled(false);
    // Colour 5 is what tile FTile5 shows, so the cell has a tile it could take. The index 0
    // expected below therefore comes from the disabled sync mode and not from a missing match.
    paint(project, 1, 0, 5);
    // Counted before the combined operation exists, so the one additional entry expected below
    // covers its construction and the broker call together.
    const int32_t historyBefore = project.operationHistory()->getCount();
    TCombinedOperation operation(project.operationHistory(), QString());
    area = cellArea(1, 0);
    broker().processCanvasChange(project, layerId(project), 1, nullptr, area, &operation);
    EXPECT_EQ(area, cellArea(1, 0));
    EXPECT_TRUE(operation.isEmpty());
    EXPECT_EQ(project.operationHistory()->getCount(), historyBefore + 1);
    EXPECT_EQ(map(project).getTile(1, 0)->tileIndex, 0);
}

TEST_F(TileMapOperationBrokerTest, ChangedCellBecomesOneUndoableTileStep)
{
    TProject &project = prepare();
    // In this mode the test expects a painted cell to refer to the library tile with the same
    // pixels; colour 5 leads to FTile5.
    project.tileMapEngine()->setUpdateMode(tmumPlaceTiles);
    const std::vector<uint32_t> before = cells(map(project));

    // Nothing painted: nothing recorded, the area comes back as it was.
    TCombinedOperation operation(project.operationHistory(), QString());
    TRectangle area = cellArea(2, 1);
    broker().processCanvasChange(project, layerId(project), 1, nullptr, area, &operation);
    EXPECT_TRUE(operation.isEmpty());
    EXPECT_EQ(area, cellArea(2, 1));
    EXPECT_FALSE(project.unsavedChanges());

    // One cell now shows tile 1: recorded, and the whole canvas counts as changed.
    paint(project, 2, 1, 5);
    // The operation and the area are reused from the call above. That works because a call that
    // finds nothing leaves both as they were, so the area still names cell (2, 1) here.
    broker().processCanvasChange(project, layerId(project), 1, nullptr, area, &operation);
    ASSERT_EQ(operation.operations().size(), 1u);
    EXPECT_TRUE(operation.operations().front()->isOperationOf<TTileEngineOperation>());
    EXPECT_EQ(area, project.getSizeAsRectangle(false));
    EXPECT_EQ(map(project).getTile(2, 1)->tileIndex, FTile5);
    EXPECT_TRUE(project.unsavedChanges());
    const std::vector<uint32_t> after = cells(map(project));

    // The step has to carry both sides: undo restores the cell references and also the pixels,
    // checked at the top-left pixel of cell (2, 1).
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(cells(map(project)), before);
    EXPECT_EQ(frame(project).getPixel(2 * tile, tile), 0);
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(cells(map(project)), after);
    EXPECT_EQ(frame(project).getPixel(2 * tile, tile), 5);
}

TEST_F(TileMapOperationBrokerTest, PaintingStepReachesTheBrokerThroughTheCanvasHook)
{
    TProject &project = prepare();
    project.tileMapEngine()->setUpdateMode(tmumPlaceTiles);
    paint(project, 0, 0, 6);
    TFrameModificationProcessing processing(&project, true, TPlaneTypeSet{fctIndexedColor});
    // The broker is not called directly here. Its effect shows in the returned rectangle, which
    // grows from one cell to the whole canvas just as in a direct call.
    const TRectangle changed = processing.processModification(layerId(project), 1, cellArea(0, 0),
                                                              TCanvasModificationProcessingOptions{cmpoTileMapping});
    EXPECT_EQ(changed, project.getSizeAsRectangle(false));
    EXPECT_EQ(map(project).getTile(0, 0)->tileIndex, FTile6);
    // Ownership of the recorded steps passes to the test. The loop below searches all children,
    // since the tile step need not be the first or the only one.
    std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_NE(recorded, nullptr);
    bool hasTileStep = false;
    for (const auto &child : recorded->operations())
        hasTileStep = hasTileStep || child->isOperationOf<TTileEngineOperation>();
    EXPECT_TRUE(hasTileStep);
    ASSERT_TRUE(recorded->undo());
    EXPECT_EQ(map(project).getTile(0, 0)->tileIndex, 0);
    EXPECT_EQ(frame(project).getPixel(0, 0), 0);
}

TEST_F(TileMapOperationBrokerTest, RefusedUpdateLeavesMapsLibraryAndCanvasAsBefore)
{
    // The other project of the group is closed, so tiles may not change.
    TProject &project = prepare();
    TProject *closed = makeProject("b", 1, false);
    TConnectedMapProjects group;
    group.add(project.uid(), project.fileName());
    group.add(closed->uid(), closed->fileName());
    TTileMapEngine &engine = *project.tileMapEngine();
    engine.setConnectedProjects(group, false);
    // Colour 9, painted below, is shown by none of the library's tiles (colours 0, 5 and 6). The
    // update thus cannot be met by placing an existing tile and would have to change the library,
    // which the closed project forbids.
    engine.setUpdateMode(tmumModifyTiles);
    engine.setExistingTilesEditMode(etemDuplicateAndModify);

    const std::vector<uint32_t> before = cells(map(project));
    const int32_t tilesBefore = library(project).getTileCount();
    // Taken before the cell is painted. Equality at the end therefore means that the refusal also
    // took the painted pixels back, not just that the maps were left alone.
    const std::vector<int> canvasBefore = cellColors(frame(project));
    paint(project, 1, 1, 9);
    TCombinedOperation operation(project.operationHistory(), QString());
    TRectangle area = cellArea(1, 1);
    broker().processCanvasChange(project, layerId(project), 1, nullptr, area, &operation);

    EXPECT_TRUE(operation.isEmpty());
    EXPECT_EQ(area, cellArea(1, 1));
    EXPECT_EQ(cells(map(project)), before);
    EXPECT_EQ(library(project).getTileCount(), tilesBefore);
    EXPECT_EQ(cellColors(frame(project)), canvasBefore);
}

TEST_F(TileMapOperationBrokerTest, FrameRunWrapsPastTheLastFrameToTheFirst)
{
    struct TCase {
        int32_t start;
        int32_t count;
        std::set<int32_t> processed;
    };
    // Frames are numbered from 1 and each project has five. Start 4 with three frames gives 4, 5
    // and then 1; start 5 with six frames gives 5, 1, 2, 3, 4 and 5 again.
    const TCase cases[] = {
        {4, 3, {4, 5, 1}},
        {5, 6, {1, 2, 3, 4, 5}}, // a full turn and more never reaches a map 0
        {2, 1, {2}},
    };
    int32_t run = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.start);
        // The projects of all cases are made within one test, so the running number gives them the
        // separate names run0, run1 and run2.
        TProject &project = prepare(QStringLiteral("run%1").arg(run++), 5);
        project.tileMapEngine()->setUpdateMode(tmumPlaceTiles);
        // All five frames are painted, whatever the case. A map that keeps index 0 was then left
        // out of the run, rather than having had nothing to find.
        for (int32_t n = 1; n <= 5; ++n)
            paint(project, 3, 0, 5, n);
        TCombinedOperation operation(project.operationHistory(), QString());
        broker().processCanvasChange(project, c.start, c.count, cellArea(3, 0), &operation);
        for (int32_t n = 1; n <= 5; ++n)
            EXPECT_EQ(map(project, n).getTile(3, 0)->tileIndex, c.processed.count(n) ? FTile5 : 0) << "map " << n;
        // A run makes one operation however many frames it covers, even when frame 5 comes up
        // twice, and a single undo resets all its maps.
        ASSERT_EQ(operation.operations().size(), 1u);
        ASSERT_TRUE(operation.undo());
        for (int32_t n = 1; n <= 5; ++n)
            EXPECT_EQ(map(project, n).getTile(3, 0)->tileIndex, 0) << "map " << n;
    }
}

TEST_F(TileMapOperationBrokerTest, BrushStandsForItsTileOnlyWhileItStillMatches)
{
    TProject &project = prepare();
    TBitmapBrush brush;
    ASSERT_TRUE(brush.resize(tile, tile, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getCurrentFrame(fctIndexedColor)->fill(5);
    TBitmapBrush large;
    ASSERT_TRUE(large.resize(2 * tile, tile, 1, TPlaneTypeSet{fctIndexedColor}));
    large.getCurrentFrame(fctIndexedColor)->fill(5);
    // The large brush carries a valid tile number and the right colour, so its size is the sole
    // reason for its being turned down.
    large.setTileNumber(uint16_t(FTile5));

    struct TCase {
        const char *name;
        TBitmapBrush *brush;
        int32_t tileNumber;
        int32_t expected;
    };
    // The result is the brush's own tile number if the pixels still agree with that tile, and
    // 0xFFFF otherwise. With the brush filled with 5, number FTile6 is dropped; no search for the
    // better fitting FTile5 takes place.
    const TCase cases[] = {
        {"matching", &brush, FTile5, FTile5},
        {"tile no longer matches", &brush, FTile6, 0xFFFF},
        {"no tile number", &brush, 0xFFFF, 0xFFFF},
        {"other size", &large, FTile5, 0xFFFF},
        {"no brush", nullptr, 0, 0xFFFF},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.brush && c.brush != &large)
            c.brush->setTileNumber(uint16_t(c.tileNumber));
        EXPECT_EQ(TTileMapOperationBroker::getSelectedBrushTileIndex(c.brush, &library(project)), c.expected);
    }

    // Picking up a cell names the tile it shows; a brush of another size names none.
    map(project).setTile(1, 1, FTile6);
    // The area starts one pixel right of and two below the corner of cell (1, 1), so it need not
    // lie on the tile grid to name that cell.
    broker().updateBrushSingleTileNumber(project, 1, &brush, TRectangle::fromValues(tile + 1, tile + 2, tile, tile));
    EXPECT_EQ(brush.tileNumber(), FTile6);
    broker().updateBrushSingleTileNumber(project, 1, &large, cellArea(1, 1));
    EXPECT_EQ(large.tileNumber(), 0xFFFF);
}

TEST_F(TileMapOperationBrokerTest, TileCommandsAppendOneUndoStepEach)
{
    TProject &project = prepare();
    TOperationHistory &history = *project.operationHistory();
    TTileMapEngine &engine = *project.tileMapEngine();

    // An optimisation that finds nothing appends nothing, but the projects count as changed.
    const int32_t count = history.getCount();
    // The library's tiles differ in colour, so there is no duplicate to remove.
    broker().optimize(project, TTileOptimization{toRemoveDuplicateTiles});
    EXPECT_EQ(history.getCount(), count);
    EXPECT_TRUE(project.unsavedChanges());

    map(project).setTile(0, 0, FTile5);
    // Rendering brings the canvas in line with the cell just written, so that clearing starts from
    // a matching pair.
    engine.renderMap(layerId(project), 1);
    broker().clearMaps(project, flsAll, 1, 1);
    ASSERT_EQ(history.getCount(), count + 1);
    EXPECT_EQ(map(project).getTile(0, 0)->tileIndex, 0);
    history.undo();
    EXPECT_EQ(map(project).getTile(0, 0)->tileIndex, FTile5);

    // Switching through the broker makes the change undoable, and history.undo() turns the mode on
    // again.
    broker().enableSyncMode(project, false);
    EXPECT_FALSE(engine.syncModeEnabled());
    history.undo();
    EXPECT_TRUE(engine.syncModeEnabled());
}

TEST_F(TileMapOperationBrokerTest, PaletteChangeRemapsTheTilesAsOneUndoStep)
{
    TProject &project = prepare();
    map(project).setTile(0, 0, FTile5);
    project.tileMapEngine()->renderMap(layerId(project), 1);
    // Every entry distinct; the new palette swaps the colours of 5 and 7.
    TRGBTable8 previous;
    // The first component equals the index, so each colour occurs once and a lookup by colour has
    // one answer: entry 5 is (5, 250, 128) and entry 7 is (7, 248, 128).
    for (int i = 0; i < 256; ++i)
        previous[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), 128, 0};
    TRGBTable8 current = previous;
    std::swap(current[5], current[7]);
    TFrame &canvas = frame(project);
    // Both palettes are stored on the frame, because the remap call below is handed neither of
    // them.
    canvas.setPalette(&previous, fpsOverrideBackup);
    canvas.setPalette(&current, fpsBackupCurrent);

    TOperationHistory &history = *project.operationHistory();
    const int32_t count = history.getCount();
    TTileMapBrokerHookAnswers::remapTileLibrary(project, nullptr);
    ASSERT_EQ(history.getCount(), count + 1);
    // Pixels keep their colour and change their index: (5, 250, 128) now sits at entry 7, so 5
    // becomes 7 in the tile and on the canvas cell showing it. Entry 6 did not move, so the other
    // tile stays.
    EXPECT_EQ(library(project).getTile(FTile5)->colorFrame().getPixel(0, 0), 7);
    EXPECT_EQ(library(project).getTile(FTile6)->colorFrame().getPixel(0, 0), 6);
    EXPECT_EQ(canvas.getPixel(0, 0), 7);
    EXPECT_TRUE(project.unsavedChanges());

    history.undo();
    EXPECT_EQ(library(project).getTile(FTile5)->colorFrame().getPixel(0, 0), 5);
    EXPECT_EQ(canvas.getPixel(0, 0), 5);
}

// Commands that change many pixels at once (scrolling, pixel rows) leave their record to the
// tile step when sync mode is on; it must undo canvas and tiles together.
TEST_F(TileMapOperationBrokerTest, CommandCanvasChangeComesBackAsOneTileStep)
{
    TProject &project = prepare();
    TTileMapEngine &engine = *project.tileMapEngine();
    engine.setUpdateMode(tmumPlaceTiles);
    const QStringList layers{layerId(project)};
    const std::vector<int32_t> frames{1};
    const TRectangle canvasArea = project.getSizeAsRectangle(false);

    // Nothing changed: nothing to record.
    EXPECT_EQ(TTileMapBrokerHookAnswers::updateFromCanvasChanges(project, canvasArea, layers, frames), nullptr);

    // Painted without marking the modification map, unlike paint(): this entry point has to find
    // the change without those marks.
    paintCell(frame(project), 3, 1, 6);
    engine.setSyncModeEnabled(false);
    EXPECT_EQ(TTileMapBrokerHookAnswers::updateFromCanvasChanges(project, canvasArea, layers, frames), nullptr);
    EXPECT_EQ(map(project).getTile(3, 1)->tileIndex, 0);

    // The call made with sync mode off left the painted pixels in place, so the same change is
    // still there to be picked up now.
    engine.setSyncModeEnabled(true);
    // The step is handed to the caller and not looked up in the history; the test undoes and
    // redoes it directly.
    std::unique_ptr<TProcessedOperation> step =
        TTileMapBrokerHookAnswers::updateFromCanvasChanges(project, canvasArea, layers, frames);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(map(project).getTile(3, 1)->tileIndex, FTile6);
    EXPECT_TRUE(project.unsavedChanges());
    ASSERT_TRUE(step->undo());
    EXPECT_EQ(map(project).getTile(3, 1)->tileIndex, 0);
    EXPECT_EQ(frame(project).getPixel(3 * tile, tile), 0);
    ASSERT_TRUE(step->redo());
    EXPECT_EQ(frame(project).getPixel(3 * tile, tile), 6);
}

} // namespace
