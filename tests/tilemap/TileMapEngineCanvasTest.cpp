/*
 * Paints on the canvas of a one-frame tile-map project and checks how the engine turns the changed
 * pixels back into tiles and cell references. A test sets up the map, adds tiles, shows them in
 * cells, paints while marking the changed pixels, and then calls the update, in some tests after a
 * propagation that spreads the paint to other cells of the same tile. The outcome is read from the
 * map, the library, the canvas, the two recorders and the counted events. Edit modes are set on
 * the engine after setUpEngine, since each call of it builds a new project and engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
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
#include "tilemap/TileMapEngineEvents.h"
#include "tilemap/TileModificationRecorders.h"

namespace {

// A registry of open projects that knows at most one project. Since load answers null, a connected
// project that is not this one stays missing, which
// MissingConnectedProjectCancelsModifyButNotPlace relies on.
class TOwnProjectOnly final : public IOpenProjects {
public:
    // Not owned: FProject of the fixture holds the project, and setUpEngine points this at each
    // new one.
    TProject *project = nullptr;

    bool exists(const TProject *p) const override { return p == project; }
    TProject *findByUid(const QString &uid) const override
    {
        return project != nullptr && project->uid() == uid ? project : nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        // An empty name matches nothing, even if the project itself has no file name yet.
        return project != nullptr && !fileName.isEmpty() && project->fileName() == fileName ? project : nullptr;
    }
    TProject *load(const QString &, bool) override { return nullptr; }
    int32_t getCount() const override { return project != nullptr ? 1 : 0; }
    TProject *getProject(int32_t) const override { return project; }
};

// A project of one frame whose canvas is cut into cells of tile x tile pixels, all showing tile 0
// (background 0), and recorders for one painting step.
class TileMapEngineCanvasTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Compared again at the end of TearDown, so that a test leaving a handler behind fails.
        FHandlerCountBefore = appEventQueue().handlerCount();
        // Counts the two notices the engine sends when it takes changes back. They are tested
        // separately because one event carries a set of elements and could hold both.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &) { return true; },
            [this](TAppEvent &e) {
                if (auto *event = dynamic_cast<TTileMapEngineEvent *>(&e)) {
                    if (event->elements().contains(tmTileMisplacementReverted))
                        ++FMisplacementEvents;
                    if (event->elements().contains(tmTileChangeRevertedDueToMissingProjects))
                        ++FMissingProjectEvents;
                }
            }));
        registerOpenProjects(&FOpen);
    }
    void TearDown() override
    {
        // Queued events are delivered while the handler, the engine and the project still exist.
        // After that the handler and the registry are unhooked, and the engine goes before the
        // project it was initialized with.
        appEventQueue().processQueuedEvents();
        appEventQueue().removeHandler(FHandler);
        registerOpenProjects(nullptr);
        FEngine.reset();
        FProject.reset();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // Starts from scratch and may be called several times in one test: new project, new engine,
    // empty recorders and counters. References or indexes taken before the call are no longer
    // valid. A failed ASSERT in here leaves only this helper, not the calling test.
    void setUpEngine(int32_t cellsX, int32_t cellsY, int32_t tile = 4)
    {
        FTile = tile;
        FMapRecorder.mapModificationEntries().clear();
        FLibraryRecorder.modificationEntries().clear();
        FMisplacementEvents = 0;
        FMissingProjectEvents = 0;
        FEngine.reset();
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(cellsX * tile, cellsY * tile, 1));
        FProject->projectType = ptTileMap;
        FOpen.project = FProject.get();
        FEngine = std::make_unique<TTileMapEngine>();
        ASSERT_TRUE(FEngine->initialize(FProject.get(), cellsX, cellsY, tile, tile, false));
        // The canvas starts as the map shows it.
        FEngine->renderMap(layerId(), 1);
        // One flag for each pixel, not for each cell: 3 x 1 cells of 4 pixels give a map of 12 x
        // 4.
        FChanges.resize(cellsX * tile, cellsY * tile, false);
        FChanges.clear();
    }

    QString layerId() const { return FProject->getLayerStack().getActiveLayer()->id(); }
    // The live canvas of map 1, not a copy: what the helpers write here is what the engine
    // compares with the tiles.
    TFrame &frame() const
    {
        return *FProject->getLayerStack().getActiveLayer()->getShownFrame(fctIndexedColor, 1);
    }
    TTileMap &map() const { return *FEngine->getTileMap(layerId(), 1); }
    ITileLibrary &library() const { return *FEngine->getTileLibrary(); }

    // A tile whose top row holds the given colours from the left (the rest background).
    std::unique_ptr<TTile> patternTile(std::vector<uint8_t> topRow) const
    {
        auto tile = std::make_unique<TTile>(FTile, FTile, false);
        for (size_t i = 0; i < topRow.size(); ++i)
            tile->colorFrame().setPixel(int32_t(i), 0, topRow[i]);
        return tile;
    }
    // Returns the index of the last tile. Tile 0 exists from the start, so the first tile added
    // gets 1 and the next one 2. It goes straight to the library and leaves no entry in
    // FLibraryRecorder.
    int32_t addTile(std::vector<uint8_t> topRow)
    {
        EXPECT_TRUE(library().addTile(*patternTile(std::move(topRow))));
        return library().getTileCount() - 1;
    }
    // Sets the reference and draws it, so that map and canvas agree. Nothing is marked in
    // FChanges, because this is the state before the painting step and not part of it.
    void showTile(int32_t x, int32_t y, int32_t index, bool mirrorX = false)
    {
        map().setTile(x, y, index, makeTileOrientation(mirrorX, false));
        FEngine->renderTile(x, y, map(), frame(), nullptr);
    }
    // Paints the tile (mirrored on request) into the cell, marking every pixel it changes.
    void paintTile(int32_t x, int32_t y, const TTile &tile, bool mirrorX = false)
    {
        for (int32_t ty = 0; ty < FTile; ++ty)
            for (int32_t tx = 0; tx < FTile; ++tx) {
                // A mirrored cell reads the tile's columns from the right: with 4 pixels, the top
                // row 7 8 0 0 lands on the canvas as 0 0 8 7.
                const uint8_t c = tile.colorFrame().getPixel(mirrorX ? FTile - 1 - tx : tx, ty);
                paintPixel(x * FTile + tx, y * FTile + ty, c);
            }
    }
    // The comparison has to come before the write, as afterwards the old colour is gone. Painting
    // a pixel in the colour it already has leaves it unmarked.
    void paintPixel(int32_t px, int32_t py, uint8_t color)
    {
        if (frame().getPixel(px, py) != color)
            FChanges.setValue(px, py);
        frame().setPixel(px, py, color);
    }
    // Compares canvas pixels only and does not ask the map, so a test can check separately what a
    // cell refers to and what it shows.
    bool cellShows(int32_t x, int32_t y, const TTile &tile, bool mirrorX) const
    {
        return tile.compareData(frame(), nullptr, TPoint(x * FTile, y * FTile), makeTileOrientation(mirrorX, false));
    }
    // Updates over the whole frame and then delivers the queued events, so that the event counters
    // are current when this returns.
    bool update(uint16_t preferred = 0xFFFF)
    {
        const bool result = FEngine->updateAfterMapCanvasModification(
            TRectangle::fromValues(frame().width(), frame().height()), FChanges, layerId(), 1, preferred, &FMapRecorder,
            &FLibraryRecorder);
        appEventQueue().processQueuedEvents();
        return result;
    }
    // Additions and modifications share one list in the recorder, so they are told apart by their
    // dynamic type.
    template <typename Record> int32_t recordCount() const
    {
        return int32_t(std::count_if(FLibraryRecorder.modificationEntries().begin(),
                                     FLibraryRecorder.modificationEntries().end(),
                                     [](const auto &r) { return dynamic_cast<Record *>(r.get()) != nullptr; }));
    }
    // Returns a copy, which later updates of the map do not change. The cell must lie within the
    // map.
    TTileReference cell(int32_t x, int32_t y) const { return *map().getTile(x, y); }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    // Bare pointer to a handler that was moved into the queue; kept for removing it again.
    TAppEventHandler *FHandler = nullptr;
    TOwnProjectOnly FOpen;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTileMapEngine> FEngine;
    int32_t FTile = 4;
    // An update leaves the marks in place. A test that runs a second, independent step clears them
    // itself.
    TBooleanMap FChanges;
    // Both recorders collect over several updates until they are cleared, so counts taken after a
    // second update include the first.
    TTileMapModificationRecorder FMapRecorder;
    TTileLibraryModificationRecorder FLibraryRecorder;
    int32_t FMisplacementEvents = 0;
    int32_t FMissingProjectEvents = 0;
};

TTileReference ref(int32_t index, bool mirrorX = false)
{
    return makeTileReference(index, makeTileOrientation(mirrorX, false));
}

// Pattern P (tile 1 when the library holds it) painted into the empty cells (0, 0) and (1, 0).
struct TNewPatternCase {
    const char *name;
    TTileMapUpdateMode updateMode;
    TNewTilesEditMode newTilesMode;
    bool duplicateMode;
    bool libraryHasPattern;
    bool allowMirrorX;
    bool paintMirrored;
    // Expected both as growth of the library and as number of recorded additions; the two must
    // agree.
    int32_t tilesAdded;
    TTileReference first;
    TTileReference second;
};

TEST_F(TileMapEngineCanvasTest, NewPatternInEmptyCellsFollowsTheEditModes)
{
    // Creating gives two equal cells a tile each, 1 and 2, while merging lets them share tile 1.
    // Without mirror permission the mirrored pattern matches nothing, so one new tile 2 serves
    // both cells. In duplicate mode the match with tile 1 is not used directly: both cells get the
    // same copy, tile 2.
    const TNewPatternCase cases[] = {
        {"modify, create tiles", tmumModifyTiles, ntemCreateTiles, false, false, false, false, 2, ref(1), ref(2)},
        {"modify, merge new tiles", tmumModifyTiles, ntemMergeNewTiles, false, false, false, false, 1, ref(1), ref(1)},
        {"modify, merge mirrored", tmumModifyTiles, ntemMergeNewTiles, false, false, true, false, 1, ref(1), ref(1)},
        {"modify, reuse matching", tmumModifyTiles, ntemReuseMatching, false, true, false, false, 0, ref(1), ref(1)},
        {"modify, reuse mirrored", tmumModifyTiles, ntemReuseMatching, false, true, true, true, 0, ref(1, true),
         ref(1, true)},
        {"modify, reuse without mirror permission", tmumModifyTiles, ntemReuseMatching, false, true, false, true, 1,
         ref(2), ref(2)},
        {"place, existing tile", tmumPlaceTiles, ntemCreateTiles, false, true, false, false, 0, ref(1), ref(1)},
        {"place, mirrored tile", tmumPlaceTiles, ntemCreateTiles, false, true, true, true, 0, ref(1, true),
         ref(1, true)},
        {"place, duplicate mode shares one copy", tmumPlaceTiles, ntemCreateTiles, true, true, false, false, 1, ref(2),
         ref(2)},
    };
    for (const TNewPatternCase &c : cases) {
        SCOPED_TRACE(c.name);
        setUpEngine(3, 1);
        FLibraryRecorder.modificationEntries().clear();
        FMapRecorder.mapModificationEntries().clear();
        FEngine->setUpdateMode(c.updateMode);
        FEngine->setNewTilesEditMode(c.newTilesMode);
        FEngine->setDuplicateModeEnabled(c.duplicateMode);
        FEngine->setMirrorX(c.allowMirrorX);
        const std::unique_ptr<TTile> pattern = patternTile({7, 8});
        if (c.libraryHasPattern)
            addTile({7, 8});
        // Taken after the optional pattern tile was added, so that the difference counts only what
        // the update adds.
        const int32_t countBefore = library().getTileCount();
        paintTile(0, 0, *pattern, c.paintMirrored);
        paintTile(1, 0, *pattern, c.paintMirrored);

        EXPECT_TRUE(update());
        EXPECT_EQ(library().getTileCount() - countBefore, c.tilesAdded);
        EXPECT_EQ(recordCount<TTileAddition>(), c.tilesAdded);
        // The painted cells showed tile 0, yet tile 0 is not modified: painting an empty cell must
        // not change all the other empty ones.
        EXPECT_EQ(recordCount<TTileModification>(), 0);
        EXPECT_EQ(cell(0, 0), c.first);
        EXPECT_EQ(cell(1, 0), c.second);
        EXPECT_EQ(cell(2, 0), ref(0));
        // Each cell's reference reproduces the canvas, and the step is recorded for undo.
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_TRUE(cellShows(x, 0, *library().getTile(cell(x, 0).tileIndex), cell(x, 0).orientation.mirrorX));
        // One entry for the whole step, although two cells changed.
        ASSERT_EQ(FMapRecorder.mapModificationEntries().size(), 1u);
        EXPECT_EQ(FMisplacementEvents, 0);
    }
}

// Tile 1 = P, tile 2 = only the pixel that is painted into cell (0, 0), which shows tile 1
// (mirrored on request).
struct TUsedCellCase {
    const char *name;
    TExistingTilesEditMode existingMode;
    bool cellMirrored;
    int32_t tilesAdded;
    TTileReference result;
    int32_t tileModifications;
    bool tile1Unchanged;
};

TEST_F(TileMapEngineCanvasTest, PaintingAUsedCellFollowsTheExistingTilesMode)
{
    // Auto-placing compares the painted change alone. The cell holds 7 8 9 0, but only the 9 was
    // painted, and 0 0 9 0 equals tile 2; the cell then shows tile 2, without the 7 and 8. The
    // other modes keep the 7 and 8 and store the 9 with them, either in tile 1 itself or in a
    // copy, tile 3.
    const TUsedCellCase cases[] = {
        {"modify in place", etemModify, false, 0, ref(1), 1, false},
        {"auto-place the matching tile", etemAutoPlaceMatching, false, 0, ref(2), 0, true},
        {"duplicate and modify", etemDuplicateAndModify, false, 1, ref(3), 0, true},
        {"duplicate and modify keeps the mirroring", etemDuplicateAndModify, true, 1, ref(3, true), 0, true},
    };
    for (const TUsedCellCase &c : cases) {
        SCOPED_TRACE(c.name);
        setUpEngine(2, 1);
        FLibraryRecorder.modificationEntries().clear();
        FEngine->setUpdateMode(tmumModifyTiles);
        FEngine->setExistingTilesEditMode(c.existingMode);
        FEngine->setMirrorX(true);
        addTile({7, 8});
        addTile({0, 0, 9});
        // A separate copy of tile 1's content, as the first case changes the tile in the library.
        const std::unique_ptr<TTile> original = patternTile({7, 8});
        showTile(0, 0, 1, c.cellMirrored);
        showTile(1, 0, 1);
        // Pixel 2 of the tile's own top row, seen through the cell's mirroring.
        paintPixel(c.cellMirrored ? FTile - 1 - 2 : 2, 0, 9);

        EXPECT_TRUE(update());
        EXPECT_EQ(library().getTileCount(), 3 + c.tilesAdded);
        EXPECT_EQ(recordCount<TTileAddition>(), c.tilesAdded);
        EXPECT_EQ(recordCount<TTileModification>(), c.tileModifications);
        EXPECT_EQ(cell(0, 0), c.result);
        // The second cell keeps its reference in each mode, so it still uses tile 1 whether or not
        // that tile was modified.
        EXPECT_EQ(cell(1, 0), ref(1));
        EXPECT_EQ(library().getTile(1)->matches(*original), c.tile1Unchanged);
        EXPECT_TRUE(cellShows(0, 0, *library().getTile(cell(0, 0).tileIndex), c.cellMirrored));
    }
}

TEST_F(TileMapEngineCanvasTest, PlaceModeRevertsUnknownContentAndReportsOnce)
{
    setUpEngine(3, 1);
    FEngine->setUpdateMode(tmumPlaceTiles);
    addTile({7, 8});
    showTile(2, 0, 1);
    paintTile(0, 0, *patternTile({3, 3}));
    paintTile(1, 0, *patternTile({4}));
    // Pixel (3, 3) of a cell that shows tile 1. The result matches no tile either, so this cell
    // has to go back to tile 1 and not to tile 0.
    paintPixel(2 * FTile + 3, 3, 6);

    EXPECT_TRUE(update());
    // Three cells are taken back, but the user is told once.
    EXPECT_EQ(FMisplacementEvents, 1);
    EXPECT_EQ(cell(0, 0), ref(0));
    EXPECT_EQ(cell(1, 0), ref(0));
    EXPECT_EQ(cell(2, 0), ref(1));
    EXPECT_TRUE(cellShows(0, 0, *library().getTile(0), false));
    EXPECT_TRUE(cellShows(1, 0, *library().getTile(0), false));
    EXPECT_TRUE(cellShows(2, 0, *library().getTile(1), false));
    EXPECT_EQ(library().getTileCount(), 2);
    // A reverted cell ends where it began, so there is nothing to undo and no map entry.
    EXPECT_TRUE(FMapRecorder.isEmpty());
}

TEST_F(TileMapEngineCanvasTest, PlaceModePrefersTheGivenDuplicateIndex)
{
    setUpEngine(1, 1);
    FEngine->setUpdateMode(tmumPlaceTiles);
    addTile({7, 8});
    addTile({7, 8});
    paintTile(0, 0, *patternTile({7, 8}));
    // Tiles 1 and 2 are equal and both match the cell; the preferred index picks the second.
    EXPECT_TRUE(update(2));
    EXPECT_EQ(cell(0, 0), ref(2));
}

TEST_F(TileMapEngineCanvasTest, ManyNewTilesAskOnceAndTheAnswerDecides)
{
    struct TCase {
        int32_t answer;
        bool result;
        int32_t tilesAdded;
    };
    // 23 x 23 cells hold 529 new patterns. Yes adds them all; after No the library keeps 501 of
    // them, and the other 28 cells get no tile.
    for (const TCase c : {TCase{mrYes, true, 529}, TCase{mrNo, false, 501}}) {
        SCOPED_TRACE(c.answer);
        TScriptedDialogService dialogs;
        TDialogServiceInstaller installer(&dialogs);
        registerMessagePopupEventHandler();
        // With 2-pixel tiles the pattern fills the top row. The first colour runs from 1 to 250
        // and the second from 1 to 3: k = 250 paints 1 2 and k = 528 paints 29 3. No pair repeats,
        // and none contains colour 0, so no cell equals another or tile 0.
        setUpEngine(23, 23, 2);
        FLibraryRecorder.modificationEntries().clear();
        dialogs.queueMessageResult(c.answer);
        // 529 different two-pixel patterns, one per cell.
        for (int32_t k = 0; k < 23 * 23; ++k)
            paintTile(k % 23, k / 23, *patternTile({uint8_t(1 + k % 250), uint8_t(1 + k / 250)}));

        EXPECT_EQ(update(), c.result);
        // Undoes the registration made in this round, so that the next round starts without the
        // handler and TearDown finds the count it expects.
        finalizeMessagePopupEventHandler();
        // One question covers the whole update, however many cells are still to come.
        EXPECT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
        ASSERT_FALSE(dialogs.calls().empty());
        EXPECT_EQ(dialogs.calls()[0].message.dlgType, mtConfirmation);
        EXPECT_EQ(library().getTileCount(), 1 + c.tilesAdded);
        EXPECT_EQ(recordCount<TTileAddition>(), c.tilesAdded);
        // A refused cell is back at tile 0 and shows the background again.
        const TTileReference last = cell(22, 22);
        // Cell (22, 22) is k = 528, the last one painted. It is at tile 0 exactly when the answer
        // was No.
        EXPECT_EQ(last.tileIndex == 0, !c.result);
        EXPECT_EQ(cellShows(22, 22, *library().getTile(0), false), !c.result);
    }
}

TEST_F(TileMapEngineCanvasTest, PaintingOneCellOfATileChangesAllTenCells)
{
    setUpEngine(5, 2);
    FEngine->setMirrorX(true);
    addTile({7, 8});
    // Every second cell is mirrored, counted across the rows: cell (0, 1) is k = 5 and therefore
    // mirrored, while (0, 0) above it is not.
    for (int32_t k = 0; k < 10; ++k)
        showTile(k % 5, k / 5, 1, k % 2 == 1);
    // Lies in cell (0, 0), which is not mirrored, so it is also pixel (3, 2) of the tile. In the
    // mirrored cells the same tile pixel appears in column 0.
    paintPixel(3, 2, 9);
    const TRectangle painted = TRectangle::fromValues(3, 2, 1, 1);

    // Has to run before the update: it brings the other nine cells in line with the painted one,
    // and the update then finds a single changed tile, recorded once.
    FEngine->propagateCanvasChanges(painted, FProject->getSizeAsRectangle(), FChanges, layerId(), 1);
    EXPECT_TRUE(update());

    EXPECT_EQ(recordCount<TTileModification>(), 1);
    EXPECT_EQ(recordCount<TTileAddition>(), 0);
    EXPECT_EQ(library().getTile(1)->colorFrame().getPixel(3, 2), 9);
    for (int32_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cell(k % 5, k / 5), ref(1, k % 2 == 1));
        EXPECT_TRUE(cellShows(k % 5, k / 5, *library().getTile(1), k % 2 == 1));
        // The propagated pixel counts as changed.
        if (k % 2 == 0) {
            // Column 3 holds the pixel only in cells that are not mirrored, so the others are left
            // out here.
            EXPECT_TRUE(FChanges.getValue((k % 5) * FTile + 3, (k / 5) * FTile + 2));
        }
    }
    const TRectangle area = FEngine->getPropagatedArea();
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    // 5 cells of 4 pixels across and 2 down: the area covers all ten cells.
    EXPECT_EQ(area.width, 20);
    EXPECT_EQ(area.height, 8);
    // A rectangle passed in is joined with the propagated area: from 0 to 30 + 2 gives 32 each
    // way.
    const TRectangle joined = FEngine->getPropagatedArea(TRectangle::fromValues(30, 30, 2, 2));
    EXPECT_EQ(joined.width, 32);
    EXPECT_EQ(joined.height, 32);
}

TEST_F(TileMapEngineCanvasTest, PropagationSkipsOtherCellsInDuplicateModeAndWhereAutoPlaceMatches)
{
    setUpEngine(3, 1);
    addTile({7, 8});
    addTile({0, 0, 9});
    for (int32_t x = 0; x < 3; ++x)
        showTile(x, 0, 1);
    paintPixel(2, 0, 9);
    const TRectangle painted = TRectangle::fromValues(2, 0, 1, 1);

    // When duplicating, the painted cell will get a tile of its own, so the other cells of tile 1
    // must keep their look.
    FEngine->setExistingTilesEditMode(etemDuplicateAndModify);
    FEngine->propagateCanvasChanges(painted, FProject->getSizeAsRectangle(), FChanges, layerId(), 1);
    EXPECT_TRUE(FEngine->getPropagatedArea().isEmpty());
    EXPECT_TRUE(cellShows(1, 0, *library().getTile(1), false));

    // Auto-placing: the painted change alone equals tile 2, so nothing spreads, but every cell of the
    // modified tile still counts as visited.
    FEngine->setExistingTilesEditMode(etemAutoPlaceMatching);
    FEngine->propagateCanvasChanges(painted, FProject->getSizeAsRectangle(), FChanges, layerId(), 1);
    EXPECT_TRUE(cellShows(1, 0, *library().getTile(1), false));
    EXPECT_TRUE(cellShows(2, 0, *library().getTile(1), false));
    // Three visited cells of 4 pixels each, although the neighbours' pixels did not change.
    EXPECT_EQ(FEngine->getPropagatedArea().width, 12);
    EXPECT_TRUE(update());
    // The update places tile 2 in the painted cell alone; the neighbour still refers to tile 1.
    EXPECT_EQ(cell(0, 0), ref(2));
    EXPECT_EQ(cell(1, 0), ref(1));
}

// The update after a propagation visits the painted and spread cells, not every cell of their
// bounding box: a cell of another tile between them, changed outside the step, is left alone
// until an update covers it without a propagation before it.
TEST_F(TileMapEngineCanvasTest, UpdateAfterPropagationVisitsOnlyPaintedAndSpreadCells)
{
    setUpEngine(4, 1);
    addTile({7, 8});
    addTile({5});
    // Cells 0 and 3 share tile 1, with tile 2 in cell 1 and the empty tile in cell 2 between them.
    // The spread from cell 0 to cell 3 thus has a bounding box that encloses two cells it does not
    // concern.
    showTile(0, 0, 1);
    showTile(1, 0, 2);
    showTile(3, 0, 1);
    // Canvas pixel (5, 1) is pixel (1, 1) of cell 1. Writing to the frame directly bypasses
    // paintPixel and its marking.
    frame().setPixel(FTile + 1, 1, 6); // not marked as changed
    paintPixel(1, 2, 9);
    const TRectangle painted = TRectangle::fromValues(1, 2, 1, 1);

    FEngine->propagateCanvasChanges(painted, FProject->getSizeAsRectangle(), FChanges, layerId(), 1);
    const TRectangle spread = FEngine->getPropagatedArea(painted);
    EXPECT_EQ(spread, TRectangle::fromValues(0, 0, 16, 4));
    EXPECT_TRUE(FEngine->updateAfterMapCanvasModification(spread, FChanges, layerId(), 1, 0xFFFF, &FMapRecorder,
                                                          &FLibraryRecorder));
    EXPECT_EQ(recordCount<TTileModification>(), 1);
    EXPECT_EQ(library().getTileCount(), 3);
    EXPECT_EQ(library().getTile(1)->colorFrame().getPixel(1, 2), 9);
    EXPECT_TRUE(cellShows(3, 0, *library().getTile(1), false));
    EXPECT_EQ(cell(1, 0), ref(2));
    // Tile 2 lacks the stray 6, which shows that the update did not look at cell 1 although its
    // area includes it.
    EXPECT_EQ(library().getTile(2)->colorFrame().getPixel(1, 1), 0);

    // The propagation's record served that update only: the next one compares every cell.
    FChanges.clear();
    // The flags are empty now, yet the stray 6 is found: without a preceding propagation the cells
    // are compared with their tiles by content. The 6 goes into tile 2, and the recorder's total
    // rises from one modification to two.
    EXPECT_TRUE(FEngine->updateAfterMapCanvasModification(spread, FChanges, layerId(), 1, 0xFFFF, &FMapRecorder,
                                                          &FLibraryRecorder));
    EXPECT_EQ(recordCount<TTileModification>(), 2);
    EXPECT_EQ(library().getTile(2)->colorFrame().getPixel(1, 1), 6);
    EXPECT_EQ(cell(1, 0), ref(2));
}

TEST_F(TileMapEngineCanvasTest, MergedNewTilesGetTheirOwnEngineIndexes)
{
    // A duplicate made between two merged cells must not shift the index the second one gets.
    setUpEngine(3, 1);
    FEngine->setNewTilesEditMode(ntemMergeNewTiles);
    FEngine->setExistingTilesEditMode(etemDuplicateAndModify);
    addTile({7, 8});
    showTile(1, 0, 1);
    const std::unique_ptr<TTile> q = patternTile({3, 4});
    paintTile(0, 0, *q);
    paintPixel(FTile + 3, 3, 9);
    // Cells are expected to take their tiles from left to right: cell 0 adds tile 2, the duplicate
    // for cell 1 becomes tile 3, and cell 2 must find its way back to 2 instead of the latest
    // index.
    paintTile(2, 0, *q);

    EXPECT_TRUE(update());
    EXPECT_EQ(cell(0, 0), ref(2));
    EXPECT_EQ(cell(1, 0), ref(3));
    EXPECT_EQ(cell(2, 0), ref(2));
    EXPECT_EQ(library().getTileCount(), 4);
    EXPECT_TRUE(cellShows(2, 0, *library().getTile(2), false));
}

TEST_F(TileMapEngineCanvasTest, MergedNewTileEqualToTheBlankTileIsStillAdded)
{
    // With background 5 a cell of colour 0 is a new tile, although it equals a blank tile of
    // background 0.
    setUpEngine(2, 1);
    FEngine->setNewTilesEditMode(ntemMergeNewTiles);
    // The background changes before the map is drawn again, so the canvas is filled with 5.
    // Painting colour 0 then differs at every pixel and marks both cells completely.
    library().setBackgroundColor(5);
    FEngine->renderMap(layerId(), 1);
    for (int32_t x = 0; x < 2; ++x)
        paintTile(x, 0, *patternTile({}));

    EXPECT_TRUE(update());
    // Tile 0 and one new tile, shared by both cells.
    EXPECT_EQ(library().getTileCount(), 2);
    EXPECT_EQ(cell(0, 0), ref(1));
    EXPECT_EQ(cell(1, 0), ref(1));
    EXPECT_TRUE(cellShows(1, 0, *library().getTile(1), false));
}

TEST_F(TileMapEngineCanvasTest, FullLibraryRevertsTheCellAndRecordsNoAddition)
{
    struct TCase {
        const char *name;
        TExistingTilesEditMode existingMode;
        bool usedCell;
    };
    for (const TCase c : {TCase{"new tile in an empty cell", etemModify, false},
                          TCase{"duplicate of a mirrored cell", etemDuplicateAndModify, true}}) {
        SCOPED_TRACE(c.name);
        setUpEngine(2, 1, 2);
        FLibraryRecorder.modificationEntries().clear();
        FEngine->setExistingTilesEditMode(c.existingMode);
        FEngine->setMirrorX(true);
        addTile({7, 8});
        const std::unique_ptr<TTile> filler = patternTile({1});
        // The library takes equal tiles without merging them, so one filler brings it to its
        // limit. The pattern was added before and keeps index 1.
        while (library().getTileCount() < maxTileCount)
            ASSERT_TRUE(library().addTile(*filler));
        if (c.usedCell)
            showTile(0, 0, 1, true);
        // A copy of the tile the cell shows at the start, 1 when used and 0 when empty, made
        // before the step can touch the library.
        const std::unique_ptr<TTile> before = std::make_unique<TTile>(*library().getTile(c.usedCell ? 1 : 0));
        paintPixel(0, 1, 9);

        EXPECT_FALSE(update());
        EXPECT_EQ(library().getTileCount(), maxTileCount);
        EXPECT_EQ(recordCount<TTileAddition>(), 0);
        EXPECT_EQ(cell(0, 0), ref(0));
        // The cell shows what it showed before the step.
        EXPECT_TRUE(cellShows(0, 0, *before, c.usedCell));
    }
}

TEST_F(TileMapEngineCanvasTest, MissingConnectedProjectCancelsModifyButNotPlace)
{
    setUpEngine(2, 1);
    // The registry knows only the project under test and loads nothing, so this entry cannot be
    // resolved.
    FEngine->connectedMapProjects().add(QStringLiteral("{not-open}"), QStringLiteral("/nowhere/other.kvp"));
    paintTile(0, 0, *patternTile({3}));
    paintTile(1, 0, *patternTile({4}));
    // Two cells need new tiles, but the missing project is reported once for the step.
    EXPECT_FALSE(update());
    EXPECT_EQ(FMissingProjectEvents, 1);
    // The records still describe the step, so that the caller can take it back.
    EXPECT_FALSE(FMapRecorder.isEmpty());

    // Placing only refers to tiles or reverts cells and does not change the library, so the
    // missing project does not stop it and no second event is sent.
    FEngine->setUpdateMode(tmumPlaceTiles);
    EXPECT_TRUE(update());
    EXPECT_EQ(FMissingProjectEvents, 1);
}

TEST_F(TileMapEngineCanvasTest, NothingToDoAnswersFalseAndTouchesNothing)
{
    setUpEngine(2, 1);
    // A real change is waiting on the canvas, so each refusal below comes from the arguments and
    // not from a lack of work.
    paintTile(0, 0, *patternTile({3}));
    const QString id = layerId();
    struct TCase {
        const char *name;
        TRectangle area;
        QString layer;
        int32_t mapIdx;
    };
    // The project has one frame, so map 2 does not exist, and its canvas is 8 x 4 pixels, so an
    // area starting at (50, 50) misses it entirely.
    const TCase cases[] = {
        {"no such map", TRectangle::fromValues(8, 4), id, 2},
        {"no such layer", TRectangle::fromValues(8, 4), QStringLiteral("{none}"), 1},
        {"area outside the frame", TRectangle::fromValues(50, 50, 4, 4), id, 1},
        {"empty area", TRectangle::fromValues(0, 0, 0, 4), id, 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FEngine->updateAfterMapCanvasModification(c.area, FChanges, c.layer, c.mapIdx, 0xFFFF,
                                                               &FMapRecorder, &FLibraryRecorder));
        FEngine->propagateCanvasChanges(c.area, c.area, FChanges, c.layer, c.mapIdx);
        EXPECT_TRUE(FEngine->getPropagatedArea().isEmpty());
    }
    // The painted cell is still on the canvas, but no tile was made from it: the library holds
    // tile 0 alone and both recorders are empty.
    EXPECT_EQ(library().getTileCount(), 1);
    EXPECT_TRUE(FMapRecorder.isEmpty());
    EXPECT_TRUE(FLibraryRecorder.isEmpty());
}

} // namespace
