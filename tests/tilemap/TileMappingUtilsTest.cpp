/*
 * These tests run the tile mapping helpers against a real project with a tile library, a map and a
 * canvas. The fixture builds an indexed-colour project two tiles wide and gives each added tile a
 * mark in its first pixel, so a wrong tile shows up as a wrong number. A test fills the library,
 * places cells or makes a brush, calls one helper, then reads back the marks, the cell indices,
 * the canvas, the undo history or a counter of engine events. The fixture also registers
 * process-wide services, so set-up and tear-down must stay paired.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/FrameSequenceOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "painting/BitmapBrush.h"
#include "project/ItemSelection.h"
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
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/TileMapOperationBroker.h"
#include "tilemap/TileMappingUtils.h"
#include "ListedOpenProjects.h"
#include "ClearedFrames.h"

namespace {

constexpr int32_t tileSize = 4;
// The number of a brush that stands for no tile. It differs from 0, which names the empty tile and
// is a valid library index.
constexpr uint16_t noTile = 0xFFFF;


// A tile-map project of 8 x 4 pixels in 4 x 4 tiles (maps of 2 x 1 cells, one frame) whose
// library holds the empty tile and tiles 1 .. n; tile i has pixel (0, 0) = i and (1, 0) = 100 + i,
// so no tile equals another in any mirroring.
class TileMappingUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Taken before the registrations below, so that TearDown can show that every handler added
        // since then is gone again.
        FHandlerCountBefore = appEventQueue().handlerCount();
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
        if (tileMapOperationBroker() == nullptr) {
            initializeTileMapOperationBroker(&FOpen);
            FOwnBroker = true;
        }
        FProject = makeProject("main");
        // The first lambda lets only engine events through, which is what makes the static_cast in
        // the second one valid. The tests read the counter straight after a call without running
        // the queue, so these events must arrive while the helper is still running.
        FHandler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
            [](TAppEvent &event) { return dynamic_cast<TTileMapEngineEvent *>(&event) != nullptr; },
            [this](TAppEvent &event) {
                if (static_cast<TTileMapEngineEvent &>(event).elements().contains(tmBrushTileChanged))
                    ++FBrushTileEvents;
            }));
    }
    void TearDown() override
    {
        // The handler goes first because its lambda captures this fixture. Queued events are then
        // processed while the projects still exist, and the projects are destroyed before the
        // broker, the hooks and the project registry are taken away.
        appEventQueue().removeHandler(FHandler);
        appEventQueue().processQueuedEvents();
        FProjects.clear();
        if (FOwnBroker)
            finalizeTileMapOperationBroker();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
    }

    // FProjects owns the result, and the returned pointer stays valid until TearDown. With open
    // set to false the project exists but is not listed in FOpen, which is how a test gets a
    // connected project that counts as closed.
    TProject *makeProject(const QString &name, bool open = true)
    {
        auto project = std::make_unique<TProject>();
        EXPECT_TRUE(project->setSize(2 * tileSize, tileSize, 1));
        clearProjectFrames(*project);
        project->setUid("uid-" + name);
        project->setFileName(FHome.filePath(name + ".klp"));
        EXPECT_TRUE(project->initTileMappingEnine(tileSize, tileSize));
        project->projectType = ptTileMap;
        TProject *result = project.get();
        if (open)
            FOpen.open.push_back(result);
        FProjects.push_back(std::move(project));
        return result;
    }
    TTileMapEngine &engine() const { return *FProject->tileMapEngine(); }
    ITileLibrary &library() const { return *engine().getTileLibrary(); }
    TTileMap &map() const { return *engine().getTileMap(QString(), 1); }
    TFrame &canvas() const
    {
        return *FProject->getLayerStack().getActiveLayer()->framePlanes()->getFrame(fctIndexedColor, 1);
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it. The second
    // mark, 100 + i, fits a byte up to i = 155.
    void addTiles(int32_t count)
    {
        for (int32_t i = 1; i <= count; ++i) {
            auto tile = std::make_unique<TTile>(tileSize, tileSize, false);
            tile->colorFrame().setPixel(0, 0, uint8_t(i));
            tile->colorFrame().setPixel(1, 0, uint8_t(100 + i));
            // The pixels were written directly into the frame, so the hashes are reset before the
            // library takes the tile over.
            tile->resetHashes();
            ASSERT_TRUE(library().addTile(std::move(tile)));
        }
    }
    // Pixel (0, 0) of every library tile: the number each tile was made with.
    std::vector<int32_t> tileMarks() const
    {
        std::vector<int32_t> marks;
        for (int32_t i = 0; i < library().getTileCount(); ++i)
            marks.push_back(library().getTile(i)->colorFrame().getPixel(0, 0));
        return marks;
    }
    // Row by row over the whole 8 x 4 canvas, so two calls can be compared as plain vectors.
    std::vector<uint8_t> canvasPixels() const
    {
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < tileSize; ++y)
            for (int32_t x = 0; x < 2 * tileSize; ++x)
                pixels.push_back(canvas().getPixel(x, y));
        return pixels;
    }
    // Shows the cells on the canvas, as a synchronised project does.
    void placeCells(int32_t left, int32_t right)
    {
        // The order matters: the cells are set, then rendered to the canvas, and the backup comes
        // last so that it is taken from the rendered picture.
        map().setTile(0, 0, left);
        map().setTile(1, 0, right);
        engine().renderMap(QString(), 1);
        FProject->backupActiveFrameData();
    }
    // Only the picture is prepared here; callers set the tile number themselves, which lets a test
    // pair a picture with a number that does not belong to it. The orientation is applied to a
    // local copy of the tile.
    std::unique_ptr<TBitmapBrush> brushShowingTile(int32_t index, TTileOrientation orientation = {}) const
    {
        auto brush = std::make_unique<TBitmapBrush>();
        EXPECT_TRUE(brush->resize(tileSize, tileSize, 1, TPlaneTypeSet{fctIndexedColor}));
        TTile shown(*library().getTile(index));
        shown.applyOrientation(orientation);
        TFrame *frame = brush->getCurrentFrame(fctIndexedColor);
        for (int32_t y = 0; y < tileSize; ++y)
            for (int32_t x = 0; x < tileSize; ++x)
                frame->setPixel(x, y, shown.colorFrame().getPixel(x, y));
        return brush;
    }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    TListedOpenProjects FOpen;
    // Owns every project made by makeProject; FProject and the list in FOpen only point into it.
    std::vector<std::unique_ptr<TProject>> FProjects;
    TProject *FProject = nullptr;
    TAppEventHandler *FHandler = nullptr;
    // Counts engine events that carry tmBrushTileChanged. Tests set it to 0 just before the call
    // they measure.
    int32_t FBrushTileEvents = 0;
    // Set only when SetUp created the broker itself, so that TearDown leaves a broker that was
    // already there alone.
    bool FOwnBroker = false;
};

TEST_F(TileMappingUtilsTest, BrushTileNumberFollowsTheLibrary)
{
    addTiles(5);
    library().setAllowMirrorX(false);
    library().setAllowMirrorY(false);
    struct TCase {
        const char *name;
        int32_t width;
        int32_t shownTile; // -1: a picture no tile shows
        TTileOrientation orientation;
        uint16_t numberBefore;
        uint16_t expected;
    };
    // A brush of the wrong size loses its number, while one of the right size that matches nothing
    // gets 0, the empty tile. With five added tiles the valid indices are 0 to 5, so 40 lies
    // outside and the picture decides, giving 2.
    const TCase cases[] = {
        {"one pixel wider than a tile", tileSize + 1, 2, {}, 2, noTile},
        {"matches no tile", tileSize, -1, {}, noTile, 0},
        // The library allows no mirroring, so only the kept number can explain 5.
        {"tile 5 mirrored both ways keeps 5", tileSize, 5, makeTileOrientation(true, true), 5, 5},
        {"a stale number gives way to the match", tileSize, 3, {}, 5, 3},
        {"a number past the library", tileSize, 2, {}, 40, 2},
    };
    for (const TCase &c : cases) {
        std::unique_ptr<TBitmapBrush> brush;
        if (c.shownTile >= 0) {
            brush = brushShowingTile(c.shownTile, c.orientation);
        } else {
            // Tile 1 with an extra pixel at (3, 3). The added tiles have marks only in their first
            // two pixels, so none of them matches.
            brush = brushShowingTile(1);
            brush->getCurrentFrame(fctIndexedColor)->setPixel(3, 3, 77);
        }
        if (c.width != tileSize) {
            ASSERT_TRUE(brush->resize(c.width, tileSize, 1, TPlaneTypeSet{fctIndexedColor})) << c.name;
        }
        // Set after the drawing and resizing above, so the helper sees exactly this number.
        brush->setTileNumber(c.numberBefore);
        FBrushTileEvents = 0;
        TTileMappingUtils::updateBrushTileIndex(*brush, *FProject);
        EXPECT_EQ(brush->tileNumber(), c.expected) << c.name;
        // The interface hears of a change of a tile number, and of nothing else.
        const bool changed = c.expected != c.numberBefore && c.expected != noTile;
        EXPECT_EQ(FBrushTileEvents, changed ? 1 : 0) << c.name;
    }

    // Outside a tile-map project the brush is left alone.
    FProject->projectType = ptUnspecified;
    // The picture is tile 3 but the number is 1, so a helper that still looked for a match would
    // change it to 3.
    auto brush = brushShowingTile(3);
    brush->setTileNumber(1);
    TTileMappingUtils::updateBrushTileIndex(*brush, *FProject);
    EXPECT_EQ(brush->tileNumber(), 1);
}

TEST_F(TileMappingUtilsTest, CyclingStepsThroughTheLibraryAndWraps)
{
    addTiles(3); // four tiles with the empty one
    struct TCase {
        uint16_t from;
        int32_t delta;
        uint16_t expected;
    };
    // Going past the end wraps by remainder: 2 by 5 gives 7, and 7 modulo 4 is 3. Going below 0 is
    // expected to land on the last tile: 1 by -3 gives -2, and the table wants 3, not the
    // remainder 2.
    const TCase cases[] = {{0, -1, 3}, {3, 1, 0}, {1, -3, 3}, {1, 2, 3}, {2, 5, 3}, {2, -2, 0}};
    for (const TCase &c : cases) {
        auto brush = brushShowingTile(1);
        brush->setTileNumber(c.from);
        FBrushTileEvents = 0;
        TTileMappingUtils::cycleBrushTile(*brush, *FProject, c.delta);
        const std::string name = std::to_string(c.from) + " by " + std::to_string(c.delta);
        EXPECT_EQ(brush->tileNumber(), c.expected) << name;
        // The brush is picked up from the tile it now stands for.
        ASSERT_EQ(brush->width(), tileSize) << name;
        // Marks equal indices here because the library is unchanged. The brush began with the
        // picture of tile 1, and no case expects 1, so changing the number alone would fail.
        EXPECT_EQ(brush->getCurrentFrame(fctIndexedColor)->getPixel(0, 0), c.expected) << name;
        EXPECT_EQ(FBrushTileEvents, 1) << name;
    }

    // No step, or a brush that stands for no tile: nothing.
    for (const auto &[from, delta] : std::vector<std::pair<uint16_t, int32_t>>{{2, 0}, {noTile, 1}}) {
        // The picture is tile 1 in both cases, so a pixel that is still 1 afterwards shows that no
        // tile was picked up.
        auto brush = brushShowingTile(1);
        brush->setTileNumber(from);
        FBrushTileEvents = 0;
        TTileMappingUtils::cycleBrushTile(*brush, *FProject, delta);
        EXPECT_EQ(brush->tileNumber(), from);
        EXPECT_EQ(brush->getCurrentFrame(fctIndexedColor)->getPixel(0, 0), 1);
        EXPECT_EQ(FBrushTileEvents, 0);
    }
}

TEST_F(TileMappingUtilsTest, RemovingTilesTakesTheHighestFirstAndUndoBringsThemBack)
{
    addTiles(8);
    placeCells(8, 5);
    const std::vector<int32_t> before = tileMarks();
    const int32_t position = FProject->operationHistory()->getPosition();

    TTileMappingUtils::removeTiles(*FProject, {2, 5, 7});
    // Removing 2 first would have shifted 5 and 7 onto other tiles.
    EXPECT_EQ(tileMarks(), (std::vector<int32_t>{0, 1, 3, 4, 6, 8}));
    // Three tiles below index 8 are gone, so the left cell now names 8 - 3 = 5, which is still the
    // tile marked 8. The right cell named the removed tile 5 and falls back to the empty tile 0.
    EXPECT_EQ(map().getTile(0, 0)->tileIndex, 5);
    EXPECT_EQ(map().getTile(1, 0)->tileIndex, 0);
    // The canvas shows what the cells now name.
    EXPECT_EQ(canvas().getPixel(0, 0), 8);
    EXPECT_EQ(canvas().getPixel(tileSize, 0), 0);
    // Removing three tiles adds a single history step, so the one undo below must bring all of
    // them back.
    ASSERT_EQ(FProject->operationHistory()->getPosition(), position + 1);

    FProject->operationHistory()->undo();
    EXPECT_EQ(tileMarks(), before);
    EXPECT_EQ(map().getTile(0, 0)->tileIndex, 8);
    EXPECT_EQ(map().getTile(1, 0)->tileIndex, 5);
}

TEST_F(TileMappingUtilsTest, EmptyingTilesKeepsTheCellsAndIsOneUndoStep)
{
    addTiles(3);
    placeCells(2, 3);
    ASSERT_EQ(canvas().getPixel(0, 0), 2);

    // The selection has one entry for each library tile, so it is made after the tiles are added.
    TItemSelection selection(library().getTileCount());
    selection.select(2, true);
    TTileMappingUtils::emptySelectedTiles(*FProject, selection);
    EXPECT_EQ(library().getTileCount(), 4);
    EXPECT_EQ(tileMarks(), (std::vector<int32_t>{0, 1, 0, 3}));
    // The cell still names index 2; the canvas pixel turns 0 only because that tile has lost its
    // content.
    EXPECT_EQ(map().getTile(0, 0)->tileIndex, 2);
    EXPECT_EQ(canvas().getPixel(0, 0), 0);
    EXPECT_EQ(canvas().getPixel(tileSize, 0), 3);

    FProject->operationHistory()->undo();
    EXPECT_EQ(tileMarks(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(canvas().getPixel(0, 0), 2);

    // An empty selection without a focused tile does nothing.
    const int32_t count = FProject->operationHistory()->getCount();
    TItemSelection none(library().getTileCount());
    TTileMappingUtils::emptySelectedTiles(*FProject, none);
    TTileMappingUtils::removeSelectedTiles(*FProject, none);
    EXPECT_EQ(FProject->operationHistory()->getCount(), count);
}

TEST_F(TileMappingUtilsTest, TileChangesAreRefusedWithTheMessageOfTheFirstFailingGuard)
{
    addTiles(3);
    TScriptedDialogService dialogs;
    TDialogServiceInstaller installed(&dialogs);
    const QString syncText = getTextValue("STRING_CONST.tileMapping.error.syncModeRequired");
    const QString connectedText = getTextValue("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded");
    using TTileChange = void (*)(TProject &, const std::vector<int32_t> &);
    // Both helpers share one signature, so the same checks run on each through a function pointer.
    const std::pair<const char *, TTileChange> changes[] = {{"empty", TTileMappingUtils::emptyTiles},
                                                           {"remove", TTileMappingUtils::removeTiles}};
    const int32_t count = FProject->operationHistory()->getCount();

    for (const auto &[name, change] : changes) {
        dialogs.clearCalls();
        // An empty list returns without any message.
        change(*FProject, {});
        EXPECT_TRUE(dialogs.calls().empty()) << name;

        engine().setSyncModeEnabled(false);
        change(*FProject, {1});
        ASSERT_EQ(dialogs.calls().size(), 1u) << name;
        EXPECT_EQ(dialogs.calls()[0].message.text, syncText) << name;
        EXPECT_EQ(dialogs.calls()[0].message.dlgType, mtError) << name;
        // Switched on again so that the next helper starts from the same state.
        engine().setSyncModeEnabled(true);
    }

    // A closed member of the connection set is named first, whatever the sync mode.
    TProject *closed = makeProject("closed", false);
    // The group holds the open main project and the unlisted one, and that second member is what
    // makes the guard fail.
    TConnectedMapProjects group;
    group.add(FProject->uid(), FProject->fileName());
    group.add(closed->uid(), closed->fileName());
    engine().setConnectedProjects(group, false);
    // With sync off both guards would fail, yet the connection message is expected, which fixes
    // the order of the two checks.
    for (const bool sync : {true, false})
        for (const auto &[name, change] : changes) {
            dialogs.clearCalls();
            engine().setSyncModeEnabled(sync);
            change(*FProject, {1});
            ASSERT_EQ(dialogs.calls().size(), 1u) << name;
            EXPECT_EQ(dialogs.calls()[0].message.text, connectedText) << name;
        }
    // None of the refused calls may have touched the library or added to the history.
    EXPECT_EQ(tileMarks(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(FProject->operationHistory()->getCount(), count);
}

TEST_F(TileMappingUtilsTest, ScrollingFramesOfASynchronisedProjectIsUndoneThroughTheTiles)
{
    canvas().setPixel(0, 0, 3);
    // Builds the library and the map from the drawn canvas, so the tiles and the picture agree
    // before the scroll.
    engine().rebuildMaps(false, nullptr, nullptr);
    FProject->backupActiveFrameData();
    const std::vector<int32_t> marksBefore = tileMarks();
    const std::vector<uint8_t> pixelsBefore = canvasPixels();
    const QString layerId = FProject->getLayerStack().getActiveLayer()->id();

    // The operation is returned to the test, which calls undo on it directly instead of going
    // through the project history.
    std::unique_ptr<TFrameScrollOperation> scroll = TFrameScrollOperation::execute(
        FProject, QStringList{layerId}, {1}, TFramePlanes::smRight, FProject->getSizeAsRectangle(false));
    ASSERT_NE(scroll, nullptr);
    // One step to the right moves the pixel from (0, 0) to (1, 0).
    EXPECT_EQ(canvas().getPixel(1, 0), 3);
    // In sync mode the scroll carries a tile library operation, so its undo has to restore the
    // tiles as well as the pixels.
    ASSERT_NE(scroll->tileLibraryOperation(), nullptr);
    EXPECT_EQ(engine().checkIntegrity(), QString());

    ASSERT_TRUE(scroll->undo());
    EXPECT_EQ(canvasPixels(), pixelsBefore);
    EXPECT_EQ(tileMarks(), marksBefore);

    // With sync mode off the scroll keeps its own undo.
    engine().setSyncModeEnabled(false);
    scroll = TFrameScrollOperation::execute(FProject, QStringList{layerId}, {1}, TFramePlanes::smRight,
                                            FProject->getSizeAsRectangle(false));
    ASSERT_NE(scroll, nullptr);
    // Without sync mode no tile library operation is attached, and undo must restore the canvas
    // from the scroll's own data.
    EXPECT_EQ(scroll->tileLibraryOperation(), nullptr);
    ASSERT_TRUE(scroll->undo());
    EXPECT_EQ(canvasPixels(), pixelsBefore);
}

} // namespace
