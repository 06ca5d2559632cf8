// The main window's tile-map commands through their menu items, the options panel and their keys.
#include "FrameColorCommandsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include "core/BooleanMap.h"
#include "core/Notifications.h"
#include "core/TemporaryShortcutProcessor.h"
#include "image/Stencil.h"
#include "mainwindow/ui/MainMenuDefinition.h"
#include "painting/BitmapBrush.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

// Edge of a square tile in pixels. The fixture's tile-map canvas is 4 * cell by 2 * cell, so 32 x
// 16, the size that some tests also pass as plain numbers to newProject. A change here has to be
// carried over to those calls and to the expected tile counts and positions.
constexpr int32_t cell = 8;

// One recorded call of the notification display. The display's bool and its second string are left
// out because no test looks at them.
struct TShownNotification {
    QString text;
    TNotificationKind kind;
    QString regId;
    int32_t closeTimeMs;
};

// Fixture that builds small tile-map projects and records the notifications shown. A test
// typically paints known cells, triggers a command through a menu item, key, widget or handler,
// and then compares the engine, the widgets, the undo history and the recorded messages with what
// it expects. Most set-up goes straight to the project or its engine, so where a command depends
// on the form's state the form has to be refreshed first.
class TileMapCommandsTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the display is replaced only
        // while the base fixture is in place.
        FrameColorCommandsTest::SetUp();
        setNotificationDisplay([this](const QString &text, TNotificationKind kind, bool, const QString &regId,
                                      const QString &, int32_t closeTimeMs) {
            FNotifications.push_back({text, kind, regId, closeTimeMs});
        });
    }

    void TearDown() override
    {
        // The installed lambda captures this fixture. Left in place, it would write into
        // FNotifications after the fixture is destroyed, once the next notification is shown.
        setNotificationDisplay({});
        FrameColorCommandsTest::TearDown();
    }

    // A plain project turned into a tile-map project of 8 x 8 tiles (32 x 16 pixels: 4 x 2 cells)
    // whose cells show the colours given (row by row), cut into tiles and made current.
    TProject *newTileMapProject(const std::vector<uint8_t> &cellColors = {}, bool makeCurrent = true)
    {
        // The project starts as a plain one with a single frame. The project type and the engine
        // are added by hand below, so no menu command or dialog takes part in the set-up.
        TProject *project = projectManager()->createNewProject(4 * cell, 2 * cell, 1, false, false);
        EXPECT_NE(project, nullptr);
        project->projectType = ptTileMap;
        EXPECT_TRUE(project->initTileMappingEnine(cell, cell));
        // The list fills the canvas row by row with four cells to a row: index 5 goes to cell (1,
        // 1). A shorter list leaves the remaining cells as created, and more than eight entries
        // would run past the canvas.
        for (size_t i = 0; i < cellColors.size(); ++i)
            paintCell(*project, int32_t(i % 4), int32_t(i / 4), cellColors[i]);
        // The tiles are cut from the pixels, so the cells have to be painted before this call.
        // Cells that look alike share a tile, and tile 0 is the empty one: colours 1, 1, 2, 0, 7
        // give four tiles, namely empty, 1, 2 and 7.
        project->tileMapEngine()->rebuildMaps(false, nullptr, nullptr);
        // Taken after the painting, so that the backup holds the painted cells and not the blank
        // canvas.
        project->backupActiveFrameData();
        // Starting from a cleared flag lets a test tell whether a command marked the project as
        // changed.
        project->setUnsavedChanges(false);
        if (makeCurrent)
            FForm->switchProject(project, false);
        return project;
    }

    // Connects a member that is not open.
    void addMissingMember(TProject &project)
    {
        // The project's present list is copied, extended and applied back, so members that are
        // already connected stay connected.
        TConnectedMapProjects list;
        list.apply(engine(project).connectedMapProjects());
        // No open project carries this uid, which is what makes the member count as not loaded.
        list.add(QStringLiteral("uid-missing"), FHome.filePath(QStringLiteral("missing.klp")));
        engine(project).connectedMapProjects().apply(list);
    }

    // Writes the pixels of frame 1 directly, without telling the tile-map engine. The map
    // therefore goes on naming the old tile until the maps are rebuilt or the test sets the
    // matching tile itself. Cell (1, 1) covers x 8 to 15 and y 8 to 15.
    static void paintCell(TProject &project, int32_t cx, int32_t cy, uint8_t color)
    {
        TFrame &frame = colorFrame(project, 1);
        for (int32_t y = 0; y < cell; ++y)
            for (int32_t x = 0; x < cell; ++x)
                frame.setPixel(cx * cell + x, cy * cell + y, color);
    }

    // Needs a project that has an engine. After a project has been turned into a plain one
    // tileMapEngine() is null, so this helper must not be used on it any more.
    static TTileMapEngine &engine(TProject &project) { return *project.tileMapEngine(); }
    // The count includes the empty tile at index 0, so a canvas with one painted colour gives 2.
    static int32_t tileCount(TProject &project) { return engine(project).getTileLibrary()->getTileCount(); }
    // Reads the map of frame 1, the same frame that paintCell writes to.
    static int32_t cellTile(TProject &project, int32_t cx, int32_t cy)
    {
        const QString layerId = layer(project).id();
        return engine(project).getTileMap(layerId, 1)->getTile(cx, cy)->tileIndex;
    }

    QAction *item(const char *name) const { return FForm->menuItem(QString::fromLatin1(name)); }
    // A null item gives false instead of being dereferenced, and the two helpers below do the
    // same.
    bool visible(const char *name) const { return item(name) && item(name)->isVisible(); }
    bool enabled(const char *name) const { return item(name) && item(name)->isEnabled(); }
    bool checked(const char *name) const { return item(name) && item(name)->isChecked(); }

    // Gives an item a key (the tile-mapping edit modes have none by default).
    void assignKey(const char *name, TShortCut shortCut)
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on. The same holds
        // for the ASSERT in sendKey.
        ASSERT_NE(item(name), nullptr) << name;
        setActionShortCut(*item(name), shortCut);
    }
    // A repeat is what the window system sends while the key stays down: a release and a press.
    void sendKey(QEvent::Type type, const char *name, bool repeat = false)
    {
        // The key is taken from the item itself, so a test keeps working when the default key
        // changes. An item without a key has to get one through assignKey first.
        const QKeySequence key = item(name)->shortcut();
        ASSERT_FALSE(key.isEmpty()) << name;
        // Only the first key of the sequence is sent. The repeat flag is the one thing that tells
        // a window system's repeat from a real press or release.
        QKeyEvent event(type, key[0].key(), key[0].keyboardModifiers(), QString(), repeat);
        // sendEvent delivers the event before it returns, so the caller can check the result on
        // the next line without running an event loop.
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &event);
    }

    std::vector<TShownNotification> FNotifications;
};

// --- menus and panel follow the project ----------------------------------------------------------

TEST_F(TileMapCommandsTest, MenuPanelAndShortcutGroupFollowTileMapping)
{
    // One flag covers both kinds of project, because each listed item is shown for exactly one of
    // them: the tile-map half of the test expects the opposite value.
    struct TCase {
        const char *item;
        bool visibleForPlain;
    };
    const TCase cases[] = {
        {"miTurnProjectIntoTileMaps", true},       {"miTurnIntoNonTileMapProject", false},
        {"miTileMapingSettings", false},           {"miOptimizeTiles", false},
        {"miRemoveEmptyTiles", false},             {"miRemoveDuplicateTiles", false},
        {"miRemoveUnusedTiles", false},            {"miShowTilePaletteWindow", false},
        {"miShowTileNumbers", false},              {"miConnectedTileMapProjects", false},
        {"miImportTiles", false},                  {"miExportTiles", false},
        {"miTileMapDataExport", false},            {"mitmSplitter1", false},
        {"mitmSplitter4", false},                  {"miLoadDependentTileMapProjects", false},
    };
    // Commands that would break the maps.
    const char *const offItems[] = {"miRevertFrames", "miReduceColors", "miResampleFrameColors", "miImportImage",
                                    "shortCutFillWithForegroundColor", "shortCutRemovePixelRow"};

    // The plain project comes first, so its checks run before any tile-map project has touched the
    // menus.
    TProject *plain = newProject(1, 32, 16);
    for (const TCase &c : cases)
        EXPECT_EQ(visible(c.item), c.visibleForPlain) << c.item;
    // isVisibleTo asks whether the panel would show if the form did. It therefore gives the right
    // answer even when the form itself is not on screen, where isVisible would be false.
    EXPECT_FALSE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
    EXPECT_FALSE(enabled("shortCutsTileMapping"));
    for (const char *name : offItems)
        EXPECT_TRUE(enabled(name)) << name;

    TProject *tiles = newTileMapProject();
    for (const TCase &c : cases)
        EXPECT_EQ(visible(c.item), !c.visibleForPlain) << c.item;
    // Every member is open: nothing to load.
    EXPECT_FALSE(enabled("miLoadDependentTileMapProjects"));
    EXPECT_TRUE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
    EXPECT_TRUE(enabled("shortCutsTileMapping"));
    for (const char *name : offItems)
        EXPECT_FALSE(enabled(name)) << name;
    // The two hidden items stay hidden.
    EXPECT_FALSE(visible("miRenderTileMap"));
    EXPECT_FALSE(visible("miDebugCheckTileMapConsistency"));

    // Going back to the plain project shows that the commands are switched on again as well, and
    // that the menus follow the current project rather than the last one created.
    FForm->switchProject(plain, false);
    EXPECT_TRUE(visible("miTurnProjectIntoTileMaps"));
    EXPECT_FALSE(visible("miOptimizeTiles"));
    EXPECT_FALSE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
    for (const char *name : offItems)
        EXPECT_TRUE(enabled(name)) << name;
    // The group's keys do nothing for a plain project.
    FForm->switchProject(tiles, false);
    // A known starting value for the last check: a mode inverted by the key would read false
    // there.
    engine(*tiles).setSyncModeEnabled(true);
    FForm->switchProject(plain, false);
    run("shortCutTileMappingSyncMode", viaKey);
    EXPECT_TRUE(engine(*tiles).syncModeEnabled());
}

// The number items behave like a radio group with one extra rule: choosing the active mode again
// falls back to none. Each pass of the loop ends with the numbers off, so the key pass starts from
// the same state as the menu pass.
TEST_F(TileMapCommandsTest, TileNumberItemsSwitchTheCanvasDisplay)
{
    TProject *project = newTileMapProject();
    // The same mode twice switches the numbers off; by key as by menu.
    for (TTrigger trigger : {viaMenu, viaKey}) {
        run("miShowAllTileNumbers", trigger);
        EXPECT_EQ(engine(*project).showTileIndexesOnCanvas(), tidmAll);
        EXPECT_TRUE(checked("miShowAllTileNumbers"));
        EXPECT_FALSE(checked("miShowNoTileNumbers"));
        run("miShowAllTileNumbers", trigger);
        EXPECT_EQ(engine(*project).showTileIndexesOnCanvas(), tidmNone);
        EXPECT_TRUE(checked("miShowNoTileNumbers"));
        EXPECT_FALSE(checked("miShowAllTileNumbers"));
    }
    // "None" chosen twice stays none.
    run("miShowNoTileNumbers", viaMenu);
    run("miShowNoTileNumbers", viaMenu);
    EXPECT_EQ(engine(*project).showTileIndexesOnCanvas(), tidmNone);
    EXPECT_TRUE(checked("miShowNoTileNumbers"));

    // Switching to a project showing mirrored tiles leaves only its item checked.
    run("miShowAllTileNumbers", viaMenu);
    // Created without being made current and given its mode on the engine, so the check marks
    // tested below can only come from switching projects and not from a menu command. The first
    // project still shows all numbers at that point, so its mark has to disappear.
    TProject *mirrored = newTileMapProject({}, false);
    engine(*mirrored).setShowTileIndexesOnCanvas(tidmMirrored);
    FForm->switchProject(mirrored, false);
    const char *const items[] = {"miShowNoTileNumbers", "miShowAllTileNumbers", "miShowTileNumbersForDuplicates",
                                 "miShowTileNumbersForTilesInBrush", "miShowTileNumbersForMirroredTiles"};
    // The name is wrapped in std::string because comparing two char pointers would compare
    // addresses and not text.
    for (const char *name : items)
        EXPECT_EQ(checked(name), std::string(name) == "miShowTileNumbersForMirroredTiles") << name;
}

// --- sync mode ---------------------------------------------------------------------------------

TEST_F(TileMapCommandsTest, SyncModeBoxRecordsOneUndoStepAndWarnsWhenSwitchedOff)
{
    TProject *project = newTileMapProject({1, 2});
    QCheckBox *box = FForm->checkBoxTileMappingSyncMode;
    ASSERT_TRUE(box->isChecked());
    // Steps are counted relative to this value, so steps that the set-up may have recorded do not
    // matter.
    const int32_t steps = history(*project).getCount();

    // click() inverts the box and emits clicked, as a user's click does. setChecked alone would
    // not emit that signal.
    box->click();
    EXPECT_FALSE(engine(*project).syncModeEnabled());
    EXPECT_EQ(history(*project).getCount(), steps + 1);
    ASSERT_EQ(FNotifications.size(), 1u);
    EXPECT_EQ(FNotifications[0].kind, nkWarning);
    EXPECT_EQ(FNotifications[0].regId, QStringLiteral("tileMapSyncModeDisabled"));
    EXPECT_EQ(FNotifications[0].closeTimeMs, 20000);
    // Without sync mode the edit modes are out of reach.
    EXPECT_FALSE(FForm->comboBoxTileMappingModifyEmptyTileMode->isEnabled());
    EXPECT_FALSE(box->font().bold());

    undo(*project);
    EXPECT_TRUE(engine(*project).syncModeEnabled());

    // The key inverts the box and runs its handler; switching on warns nothing.
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueTileMappingEditOptions});
    // The box was refreshed from the engine just before. The undo had switched the engine back on,
    // and since the key inverts the box, a box still showing off would have turned this press into
    // switching on.
    run("shortCutTileMappingSyncMode", viaKey);
    EXPECT_FALSE(engine(*project).syncModeEnabled());
    run("shortCutTileMappingSyncMode", viaKey);
    EXPECT_TRUE(engine(*project).syncModeEnabled());
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(box->font().bold());
    // One warning comes from the click and one from the first key press. The undo and the second
    // key press, which both switch the mode on, add none.
    EXPECT_EQ(FNotifications.size(), 2u);
}

TEST_F(TileMapCommandsTest, SyncModeBoxAlreadyInTheEnginesStateRecordsNothing)
{
    TProject *project = newTileMapProject({1});
    const int32_t steps = history(*project).getCount();
    // The panel shows sync mode on; the engine agrees, so a click that leaves it on does nothing.
    FForm->checkBoxTileMappingSyncMode->setChecked(true);
    // The handler is called directly because a real click would invert the box, and then box and
    // engine would differ.
    FForm->checkBoxTileMappingSyncModeClick();
    EXPECT_EQ(history(*project).getCount(), steps);
    EXPECT_TRUE(FNotifications.empty());
}

// --- optimisation --------------------------------------------------------------------------------

TEST_F(TileMapCommandsTest, TileRemovalCommandsShrinkTheLibraryAsOneUndoStep)
{
    // Library: 0 empty, 1 colour 1, 2 colour 2 (cut from the canvas), then 3 a twin of 1 shown
    // in cell (1, 0), 4 an empty tile shown in cell (3, 0) and 5 (colour 7) used nowhere.
    struct TCase {
        // The expected values describe the library after the command: how many of the six tiles
        // remain, and which tile the two hand-set cells point to after renumbering.
        const char *item;
        int32_t tilesLeft;
        int32_t cell10; // the tile of cell (1, 0) afterwards
        int32_t cell30;
    };
    // Removing duplicates drops 3 and 4, as the second empty tile is a twin of tile 0, so the
    // cells fall back to 1 and 0. Removing unused tiles drops only 5 and renumbers nothing that is
    // shown. Removing empty tiles drops 4 and spares tile 0. Optimising does all of it: 6 - 3 = 3.
    const TCase cases[] = {
        {"miRemoveDuplicateTiles", 4, 1, 0},
        {"miRemoveUnusedTiles", 5, 3, 4},
        {"miRemoveEmptyTiles", 5, 3, 0},
        {"miOptimizeTiles", 3, 1, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        TProject *project = newTileMapProject({1, 1, 2, 0, 7, 0, 0, 0});
        TTileMapEngine &tiles = engine(*project);
        // The reference is read again after the command and after the undo, so the test relies on
        // both changing the library in place.
        ITileLibrary &library = *tiles.getTileLibrary();
        // The colours give empty, 1, 2 and 7 as tiles 0 to 3. The indexes used below are built on
        // this, hence an ASSERT.
        ASSERT_EQ(library.getTileCount(), 4);
        // Tile 3 (colour 7) becomes unused; its twin of tile 1 and an empty tile follow.
        paintCell(*project, 0, 1, 0);
        TTileMap &map = *tiles.getTileMap(layer(*project).id(), 1);
        // The pixels of cell (0, 1) were cleared above, so the map has to name the empty tile too.
        // Otherwise canvas and map would disagree and the integrity check below would fail.
        map.setTile(0, 1, 0);
        library.addTile(*library.getTile(1));
        library.addTile(*library.createEmptyTile());
        // The two added tiles stand at 4 and 5. Moving colour 7 from 3 to 5 shifts them down to 3
        // and 4, which gives the order described at the top.
        library.moveTile(3, 5);
        // Tile 3 looks like tile 1 and tile 4 like tile 0, so the pixels of these two cells
        // already fit and need no repainting.
        map.setTile(1, 0, 3);
        map.setTile(3, 0, 4);
        project->backupActiveFrameData();
        ASSERT_EQ(library.getTileCount(), 6);
        // The hand-made state has to be consistent before the command runs, or a failing check
        // afterwards would say nothing about the command.
        ASSERT_EQ(tiles.checkIntegrity(), QString());
        const int32_t steps = history(*project).getCount();

        run(c.item, viaMenu);
        EXPECT_EQ(library.getTileCount(), c.tilesLeft);
        EXPECT_EQ(history(*project).getCount(), steps + 1);
        EXPECT_EQ(cellTile(*project, 1, 0), c.cell10);
        EXPECT_EQ(cellTile(*project, 3, 0), c.cell30);
        // The first pixel of cell (1, 0). Renumbering may change which tile a cell names, but not
        // what the canvas shows.
        EXPECT_EQ(colorFrame(*project, 1).getPixel(cell, 0), 1);
        EXPECT_EQ(tiles.checkIntegrity(), QString());

        undo(*project);
        EXPECT_EQ(library.getTileCount(), 6);
        EXPECT_EQ(cellTile(*project, 1, 0), 3);
        EXPECT_EQ(cellTile(*project, 3, 0), 4);
        // The flag is cleared so that closing has no unsaved work to ask about. The next case then
        // starts with a new project.
        project->setUnsavedChanges(false);
        EXPECT_TRUE(FForm->closeProject(project));
    }
}

// --- frames and canvas size keep the maps in step ------------------------------------------------

namespace {

// Every layer with frames has one map per frame, each of the engine's map size, and the engine's
// map size covers the canvas.
void expectMapsInStep(TProject &project)
{
    TTileMapEngine &engine = *project.tileMapEngine();
    // The integer division is exact because these tests only use canvases whose sides are
    // multiples of the tile size: 32 / 8 = 4 and 16 / 8 = 2.
    EXPECT_EQ(engine.mapWidth(), project.getWidth(false) / cell);
    EXPECT_EQ(engine.mapHeight(), project.getHeight(false) / cell);
    for (const auto &layer : project.getLayerStack().layers()) {
        if (!layer->hasFrames())
            continue;
        TTileMapLayer *maps = engine.getTileMapsOfLayer(layer->id());
        // A failed ASSERT ends this helper but not the calling test. It keeps the lines below from
        // following a null pointer.
        ASSERT_NE(maps, nullptr);
        EXPECT_EQ(maps->getCount(), project.getFrameCount() + 1) << "entry 0 describes no frame";
        // Frames count from 1, so the loop includes the frame count itself.
        for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
            const TTileMap *map = engine.getTileMap(layer->id(), f);
            ASSERT_NE(map, nullptr) << "frame " << f;
            EXPECT_EQ(map->width(), engine.mapWidth()) << "frame " << f;
            EXPECT_EQ(map->height(), engine.mapHeight()) << "frame " << f;
        }
    }
    EXPECT_EQ(engine.checkIntegrity(), QString());
}

} // namespace

TEST_F(TileMapCommandsTest, NumberOfFramesAddsAndRemovesTheMapsWithTheFrames)
{
    // Every colour appears once and in rising order, so the tile index of a cell equals its
    // colour: cell (1, 0) has tile 2 and cell (1, 1) has tile 4.
    TProject *project = newTileMapProject({1, 2, 3, 0, 0, 4, 0, 0});
    expectMapsInStep(*project);
    // The counts go 1, 4, 2, 6, and the three undos walk back through 2 and 4 to 1. Both growing
    // and shrinking are therefore undone at least once, and an undone shrink has to bring the maps
    // of frames 3 and 4 back.
    const struct {
        int32_t frames;
        bool undo; // undo the previous step instead of setting a count
        int32_t framesAfter;
    } steps[] = {{4, false, 4}, {2, false, 2}, {6, false, 6}, {0, true, 2}, {0, true, 4}, {0, true, 1}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.undo ? std::string("undo") : std::to_string(step.frames));
        if (step.undo)
            undo(*project);
        else
            FForm->setFrameCountCommand(step.frames);
        ASSERT_EQ(project->getFrameCount(), step.framesAfter);
        expectMapsInStep(*project);
    }
    // The first frame kept its cells all along.
    EXPECT_EQ(cellTile(*project, 1, 0), 2);
    EXPECT_EQ(cellTile(*project, 1, 1), 4);
}

TEST_F(TileMapCommandsTest, UndoAndRedoOfACropGiveTheMapsTheirSizeBack)
{
    TProject *project = newTileMapProject({1, 2, 3, 0, 0, 4, 0, 0});
    ASSERT_TRUE(project->enablePixelSelection(true));
    project->pixelSelection()->map()->clear();
    // The rectangle is given as left, top, width and height: it starts at x 8 and is 16 wide, so
    // it takes columns 1 and 2 of the map in full height.
    project->pixelSelection()->map()->fill(TRectangle::fromValues(cell, 0, 2 * cell, 2 * cell), true);
    project->backupPixelSelection();
    // The selection was made on the project and not with a tool, so the form has to be told about
    // it before its crop item is used.
    FForm->handleUiUpdate(TUiUpdateElementsSet{uePixelSelectionChanged});
    FForm->triggerItem("miCropToSelection");
    ASSERT_EQ(project->getWidth(false), 2 * cell);
    expectMapsInStep(*project);
    // Dropping column 0 moves every cell one to the left, so the old cell (1, 1) with tile 4 is
    // now (0, 1).
    EXPECT_EQ(cellTile(*project, 0, 1), 4);

    undo(*project);
    ASSERT_EQ(project->getWidth(false), 4 * cell);
    expectMapsInStep(*project);
    EXPECT_EQ(cellTile(*project, 1, 1), 4);
    // Cell (2, 0) lay inside the crop and must be back in its old column, not where the crop had
    // put it.
    EXPECT_EQ(cellTile(*project, 2, 0), 3);

    TOperationUtil::executeStandardRedo(project);
    ASSERT_EQ(project->getWidth(false), 2 * cell);
    expectMapsInStep(*project);
    EXPECT_EQ(cellTile(*project, 0, 1), 4);

    // A frame made now gets maps of the canvas's size.
    undo(*project);
    // The undo has made the canvas 32 pixels wide again, so the maps of frame 2 must be 4 x 2
    // cells and not the 2 x 2 of the cropped canvas.
    FForm->setFrameCountCommand(2);
    expectMapsInStep(*project);
}

TEST_F(TileMapCommandsTest, TileRemovalIsRefusedWithoutSyncModeOrMissingMembers)
{
    TProject *project = newTileMapProject({1, 1});
    ITileLibrary &library = *engine(*project).getTileLibrary();
    // The copy of tile 1 is shown in no cell, so it is both a duplicate and unused. This gives the
    // commands something to remove, and an unchanged count of 3 then proves the refusal.
    library.addTile(*library.getTile(1));
    const int32_t before = library.getTileCount();

    engine(*project).setSyncModeEnabled(false);
    for (const char *name : {"miRemoveEmptyTiles", "miRemoveDuplicateTiles", "miRemoveUnusedTiles", "miOptimizeTiles"}) {
        run(name, viaMenu);
        EXPECT_EQ(library.getTileCount(), before) << name;
    }
    // One message for each of the four commands.
    ASSERT_EQ(messages().size(), 4u);
    for (const QString &text : messages())
        EXPECT_EQ(text, getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeRequired")));

    // A connected member that is not open comes first.
    engine(*project).setSyncModeEnabled(true);
    addMissingMember(*project);
    // Sync mode is on again, so the missing member is the only reason left to refuse.
    run("miOptimizeTiles", viaMenu);
    EXPECT_EQ(library.getTileCount(), before);
    EXPECT_EQ(messages().back(), getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded")));
    // The menu offers to load it.
    FForm->updateTileMappingMenus();
    EXPECT_TRUE(enabled("miLoadDependentTileMapProjects"));
}

// --- options panel -----------------------------------------------------------------------------

TEST_F(TileMapCommandsTest, UpdateModeButtonsAndEditModeControls)
{
    TProject *project = newTileMapProject({1});
    TTileMapEngine &tiles = engine(*project);
    EXPECT_TRUE(FForm->buttonModifyTiles->isChecked());
    EXPECT_TRUE(FForm->buttonModifyTiles->font().bold());
    EXPECT_TRUE(FForm->comboBoxTileMappingModifyExistingTileMode->isEnabled());
    EXPECT_FALSE(FForm->checkBoxTileMappingDuplicateMode->isEnabled());

    // Set on the engine because the box is disabled while tiles are being modified. Without it the
    // click below would have no duplicate mode to switch off.
    tiles.setDuplicateModeEnabled(true);
    FForm->buttonPlaceTiles->click();
    EXPECT_EQ(tiles.updateMode(), tmumPlaceTiles);
    // Placing switches the duplicate mode off.
    EXPECT_FALSE(tiles.duplicateModeEnabled());
    EXPECT_TRUE(FForm->buttonPlaceTiles->isChecked());
    EXPECT_FALSE(FForm->buttonModifyTiles->isChecked());
    EXPECT_TRUE(FForm->buttonPlaceTiles->font().bold());
    EXPECT_FALSE(FForm->buttonModifyTiles->font().bold());
    EXPECT_FALSE(FForm->comboBoxTileMappingModifyEmptyTileMode->isEnabled());
    EXPECT_TRUE(FForm->checkBoxTileMappingDuplicateMode->isEnabled());

    FForm->checkBoxTileMappingDuplicateMode->click();
    EXPECT_TRUE(tiles.duplicateModeEnabled());
    // The key inverts the box through its handler.
    run("shortCutTileMappingDuplicateMode", viaKey);
    EXPECT_FALSE(tiles.duplicateModeEnabled());
    EXPECT_FALSE(FForm->checkBoxTileMappingDuplicateMode->isChecked());

    FForm->buttonModifyTiles->click();
    EXPECT_EQ(tiles.updateMode(), tmumModifyTiles);
    FForm->comboBoxTileMappingModifyEmptyTileMode->setCurrentIndex(2);
    // The position in the combo box is the value of the mode, here and for existing tiles. Entries
    // and enumerators have to keep the same order.
    EXPECT_EQ(tiles.newTilesEditMode(), ntemReuseMatching);
    FForm->comboBoxTileMappingModifyExistingTileMode->setCurrentIndex(1);
    EXPECT_EQ(tiles.existingTilesEditMode(), etemAutoPlaceMatching);

    // Resynchronising leaves both buttons up.
    tiles.setUpdateMode(tmumResynchronize);
    FForm->handleUiUpdate(TUiUpdateElementsSet{ueTileMappingEditOptions});
    EXPECT_FALSE(FForm->buttonPlaceTiles->isChecked());
    EXPECT_FALSE(FForm->buttonModifyTiles->isChecked());
}

TEST_F(TileMapCommandsTest, EditModeToggleKeyCyclesBetweenPlacingAndModifying)
{
    TProject *project = newTileMapProject();
    struct TCase {
        TTileMapUpdateMode before;
        TTileMapUpdateMode after;
    };
    // The key swaps the two modes that have a button. Resynchronising has none and leads to
    // placing.
    const TCase cases[] = {{tmumPlaceTiles, tmumModifyTiles}, {tmumModifyTiles, tmumPlaceTiles}, {tmumResynchronize, tmumPlaceTiles}};
    for (const TCase &c : cases) {
        // The mode is set on the engine without refreshing the form, so the outcome has to follow
        // from the engine's mode.
        engine(*project).setUpdateMode(c.before);
        run("shortCutToggleTileMappingEditMode", viaKey);
        EXPECT_EQ(engine(*project).updateMode(), c.after) << int(c.before);
        EXPECT_EQ(FForm->buttonPlaceTiles->isChecked(), c.after == tmumPlaceTiles);
    }
}

TEST_F(TileMapCommandsTest, EditModeShortcutsSwitchAndSecondPressSwitchesBack)
{
    TProject *project = newTileMapProject();
    TTileMapEngine &tiles = engine(*project);
    // New and existing tiles have separate edit modes with separate enum types. The flag says
    // which of the two a case is about, and the values are kept as int32_t so that one table can
    // hold both.
    struct TCase {
        const char *item;
        bool existing;
        int32_t wanted;
        int32_t neutral;
    };
    const TCase cases[] = {
        {"shortCutEnableEditModeAutoPlaceMatching", true, etemAutoPlaceMatching, etemModify},
        {"shortCutEnableEditModeDuplicateAndModify", true, etemDuplicateAndModify, etemModify},
        {"shortCutEnableEditModeReuseMatchingTiles", false, ntemReuseMatching, ntemCreateTiles},
        {"shortCutEnableEditModeMergeNewTiles", false, ntemMergeNewTiles, ntemCreateTiles},
    };
    // Keys no other item carries: Ctrl+Alt+Shift+F5 and on.
    TShortCut key = scCtrl | scAlt | scShift | 0x74;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.item);
        // Each item gets a key of its own, as a key shared by two items would be ambiguous. The
        // increment moves on to the next function key and leaves the modifiers alone.
        assignKey(c.item, key++);
        // Edit modes matter only while modifying, so the key is pressed in placing mode to show
        // that it changes the update mode as well.
        tiles.setUpdateMode(tmumPlaceTiles);
        run(c.item, viaKey);
        EXPECT_EQ(tiles.updateMode(), tmumModifyTiles);
        EXPECT_EQ(c.existing ? int32_t(tiles.existingTilesEditMode()) : int32_t(tiles.newTilesEditMode()), c.wanted);
        const QComboBox *combo = c.existing ? FForm->comboBoxTileMappingModifyExistingTileMode
                                            : FForm->comboBoxTileMappingModifyEmptyTileMode;
        EXPECT_EQ(combo->currentIndex(), c.wanted);
        // The second press goes to the neutral mode, whatever was set before the first one. The
        // temporary keys differ in this: they give back the earlier mode.
        run(c.item, viaKey);
        EXPECT_EQ(c.existing ? int32_t(tiles.existingTilesEditMode()) : int32_t(tiles.newTilesEditMode()), c.neutral);
    }
}

TEST_F(TileMapCommandsTest, HeldTemporaryEditModeRestoresThePreviousModeOnRelease)
{
    TProject *project = newTileMapProject();
    TTileMapEngine &tiles = engine(*project);
    // These items get keys here because sendKey reads the key from the item and cannot work
    // without one.
    assignKey("shortCutTempEditModeAutoPlaceMatching", scCtrl | scAlt | scShift | 0x74);
    assignKey("shortCutTempEditModeMergeNewTiles", scCtrl | scAlt | scShift | 0x75);

    // The mode before was another non-default one.
    tiles.setExistingTilesEditMode(etemDuplicateAndModify);
    // The press switches the mode at once and the earlier one has to be remembered until the
    // release.
    sendKey(QEvent::KeyPress, "shortCutTempEditModeAutoPlaceMatching");
    EXPECT_EQ(tiles.existingTilesEditMode(), etemAutoPlaceMatching);
    EXPECT_EQ(FForm->comboBoxTileMappingModifyExistingTileMode->currentIndex(), int(etemAutoPlaceMatching));
    // The timer's handler is called directly, so the test does not have to wait for the timer to
    // fire while the key is held.
    FForm->FTemporaryShortcutProcessor->checkTimerTimer();
    // Held past the repeat delay: the repeats' releases are no release of the key.
    for (int repeat = 0; repeat < 3; ++repeat) {
        sendKey(QEvent::KeyRelease, "shortCutTempEditModeAutoPlaceMatching", true);
        EXPECT_EQ(tiles.existingTilesEditMode(), etemAutoPlaceMatching) << "a repeat's release rolled back";
        sendKey(QEvent::KeyPress, "shortCutTempEditModeAutoPlaceMatching", true);
        EXPECT_EQ(tiles.existingTilesEditMode(), etemAutoPlaceMatching);
    }
    // The first release without the repeat flag, and so the only one that may end the temporary
    // mode.
    sendKey(QEvent::KeyRelease, "shortCutTempEditModeAutoPlaceMatching");
    // Back to the mode set before the press and not to the default etemModify, which is why the
    // test began with another mode.
    EXPECT_EQ(tiles.existingTilesEditMode(), etemDuplicateAndModify);
    EXPECT_EQ(FForm->comboBoxTileMappingModifyExistingTileMode->currentIndex(), int(etemDuplicateAndModify));

    // A quick tap is temporary too (no toggling).
    sendKey(QEvent::KeyPress, "shortCutTempEditModeMergeNewTiles");
    EXPECT_EQ(tiles.newTilesEditMode(), ntemMergeNewTiles);
    sendKey(QEvent::KeyRelease, "shortCutTempEditModeMergeNewTiles");
    EXPECT_EQ(tiles.newTilesEditMode(), ntemCreateTiles);
}

// --- warning label -------------------------------------------------------------------------------

TEST_F(TileMapCommandsTest, RevertedTileChangeShowsTheWarningLabelAndItsDetail)
{
    TProject *project = newTileMapProject();
    struct TCase {
        TTileMapEngineEventElements element;
        const char *key;
    };
    const TCase cases[] = {
        {tmTileMisplacementReverted, "STRING_CONST.tileMapping.warning.unknownTilePlacementReverted"},
        {tmTileChangeRevertedDueToMissingProjects, "STRING_CONST.tileMapping.error.connectedProjectsNotLoaded"},
    };
    QLabel *label = FForm->labelTileMapEngineWarning;
    EXPECT_FALSE(label->isVisibleTo(FForm.get()));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.key);
        // Each case expects exactly one notification, so the one from the case before has to go.
        FNotifications.clear();
        // The event is handed to the queue's process directly, so its effect on the label can be
        // checked on the next line.
        appEventQueue().process(std::make_unique<TTileMapEngineEvent>(TTileMapEngineEventElementsSet{c.element}, project));
        EXPECT_TRUE(label->isVisibleTo(FForm.get()));
        EXPECT_EQ(FForm->FTileChangeRevertedWarningTextKey, QString::fromLatin1(c.key));
        EXPECT_TRUE(FForm->tileMapEngineWarningHideTimer->isActive());
        // The label hides after 5 seconds. The test looks at the timer instead of waiting for it.
        // The detail opened by a click stays for 20 seconds.
        EXPECT_EQ(FForm->tileMapEngineWarningHideTimer->interval(), 5000);

        // A full click is sent, press and release, at a point inside the label. The buttons
        // argument gives the state after the event, so it names the left button for the press and
        // no button for the release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(label, &release);
        ASSERT_EQ(FNotifications.size(), 1u);
        EXPECT_EQ(FNotifications[0].text, getTextValue(QString::fromLatin1(c.key)));
        EXPECT_EQ(FNotifications[0].kind, nkWarning);
        EXPECT_EQ(FNotifications[0].closeTimeMs, 20000);
    }
    // Other engine news shows nothing.
    label->hide();
    // The label was hidden by hand above because the last case had left it showing, with its timer
    // still running. An event that showed it again would now be noticed.
    appEventQueue().process(std::make_unique<TTileMapEngineEvent>(TTileMapEngineEventElementsSet{tmBrushTileChanged}, project));
    EXPECT_FALSE(label->isVisibleTo(FForm.get()));
}

// --- keys ----------------------------------------------------------------------------------------

TEST_F(TileMapCommandsTest, IntegrityCheckKeyReportsTheResult)
{
    TProject *project = newTileMapProject({1, 2});
    run("shortCutCheckTileMapIntegrity", viaKey);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.tileMapping.info.integrityCheckPassed")));
    EXPECT_EQ(FDialogs.calls().back().message.dlgType, mtInformation);

    // A canvas that no longer shows its map is reported as the engine says.
    colorFrame(*project, 1).setPixel(0, 0, 7);
    // Pixel (0, 0) now has colour 7 while the map still names tile 1 for that cell, so the check
    // has to find a mismatch.
    run("shortCutCheckTileMapIntegrity", viaKey);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], engine(*project).checkIntegrity());
    // Guards the comparison above, which would also hold if both texts were empty.
    EXPECT_FALSE(messages()[1].isEmpty());
    EXPECT_EQ(FDialogs.calls().back().message.dlgType, mtError);

    // The pixel is still wrong, yet the message is about sync mode: that requirement is tested
    // before the maps are compared.
    engine(*project).setSyncModeEnabled(false);
    run("shortCutCheckTileMapIntegrity", viaKey);
    EXPECT_EQ(messages().back(), getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeRequired")));
}

TEST_F(TileMapCommandsTest, TileKeysStepTheBrushThroughTheLibrary)
{
    newTileMapProject({1, 2});
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_NE(brush, nullptr);
    // The library holds tiles 0, 1 and 2. Starting at 1, the brush goes to 2, wraps to 0, and the
    // step back wraps the other way to 2.
    brush->setTileNumber(1);
    run("shortCutNextTile", viaKey);
    EXPECT_EQ(brush->tileNumber(), 2);
    run("shortCutNextTile", viaKey);
    EXPECT_EQ(brush->tileNumber(), 0); // wraps past the last tile
    run("shortCutPreviousTile", viaKey);
    EXPECT_EQ(brush->tileNumber(), 2);
}

TEST_F(TileMapCommandsTest, TileSelectionToolKeyTogglesWithThePreviousTool)
{
    newTileMapProject();
    TToolManager *tools = toolManager();
    ASSERT_NE(tools, nullptr);
    const TToolIdentifier before = tools->getActiveTool(false)->getId();
    // If the tile selection tool were already active, the first press could not show a change.
    ASSERT_NE(before, tlTileSelection);
    run("shortCutTileSelectionTool", viaKey);
    EXPECT_EQ(tools->getActiveTool(false)->getId(), tlTileSelection);
    run("shortCutTileSelectionTool", viaKey);
    EXPECT_EQ(tools->getActiveTool(false)->getId(), before);
}

// The item is hidden, so the handler is called directly. Switching on needs a confirmed question,
// switching off does not.
TEST_F(TileMapCommandsTest, AutomaticIntegrityCheckAsksOnlyWhenSwitchedOn)
{
    // The setting is shared application state. The test starts with it off and its last click
    // switches it off again, so later tests find it unchanged.
    ASSERT_FALSE(appPresets.debugCheckTileMapConsistency);
    newTileMapProject();
    // Answers are queued before the handler runs, since the question is asked and answered inside
    // that call.
    FDialogs.queueMessageResult(mrNo);
    FForm->miDebugCheckTileMapConsistencyClick();
    EXPECT_FALSE(appPresets.debugCheckTileMapConsistency);
    FDialogs.queueMessageResult(mrYes);
    FForm->miDebugCheckTileMapConsistencyClick();
    EXPECT_TRUE(appPresets.debugCheckTileMapConsistency);
    EXPECT_TRUE(checked("miDebugCheckTileMapConsistency"));
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(FDialogs.calls().back().message.dlgType, mtWarning);
    FForm->miDebugCheckTileMapConsistencyClick();
    EXPECT_FALSE(appPresets.debugCheckTileMapConsistency);
    // Still the two questions from switching on: switching off asked nothing.
    EXPECT_EQ(messages().size(), 2u);
}

// --- project conversion and dialogs ------------------------------------------------------------

TEST_F(TileMapCommandsTest, TurningIntoPlainProjectsCoversEveryConnectedProject)
{
    TProject *host = newTileMapProject({1}, false);
    TProject *second = newTileMapProject({2}, false);
    TProject *third = newTileMapProject({3}, false);
    TConnectedMapProjects list;
    for (TProject *p : {host, second, third}) {
        // The address of a live project is unique, so each of the three gets a different uid.
        p->setUid(QStringLiteral("uid-%1").arg(quintptr(p)));
        list.add(p->uid(), p->fileName());
    }
    // A second loop, because the list must be complete before it is handed out. In a single loop
    // the first project would get a list holding only itself.
    for (TProject *p : {host, second, third})
        engine(*p).connectedMapProjects().apply(list);
    // The host becomes current only after the projects are connected. The other two stay in the
    // background, so the test also covers members that are not on screen.
    FForm->switchProject(host, false);

    // Declined: nothing changes.
    FDialogs.queueMessageResult(mrNo);
    run("miTurnIntoNonTileMapProject", viaMenu);
    for (TProject *p : {host, second, third})
        EXPECT_TRUE(p->isTileMappingEnabled());

    FDialogs.queueMessageResult(mrYes);
    run("miTurnIntoNonTileMapProject", viaMenu);
    EXPECT_EQ(FDialogs.calls().back().message.dlgType, mtConfirmation);
    for (TProject *p : {host, second, third}) {
        EXPECT_FALSE(p->isTileMappingEnabled());
        // The engine is gone for every member, so the engine() helper may no longer be called on
        // these projects.
        EXPECT_EQ(p->tileMapEngine(), nullptr);
        EXPECT_TRUE(p->unsavedChanges());
    }
    // The window is rebuilt for a plain project.
    EXPECT_EQ(currentProject, host);
    EXPECT_TRUE(visible("miTurnProjectIntoTileMaps"));
    EXPECT_FALSE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
}

TEST_F(TileMapCommandsTest, TurningIntoPlainProjectNeedsEveryMemberOpen)
{
    TProject *project = newTileMapProject({1});
    addMissingMember(*project);
    // No answer is queued: the command has to stop with the error before it gets to its
    // confirmation.
    run("miTurnIntoNonTileMapProject", viaMenu);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded")));
    EXPECT_TRUE(project->isTileMappingEnabled());
}

TEST_F(TileMapCommandsTest, ImportWithoutSyncModeOpensNoFileDialog)
{
    TProject *project = newTileMapProject({1});
    engine(*project).setSyncModeEnabled(false);
    run("miImportTiles", viaMenu);
    // The list of calls holds every kind of dialog, so it is searched for a file dialog instead of
    // being expected to be empty. The refusal itself appears as a message.
    for (const auto &call : FDialogs.calls())
        EXPECT_NE(call.kind, TScriptedDialogService::ckChooseFileName);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeRequired")));

    // The settings and connected-projects dialogs are refused the same way.
    for (const char *name : {"miTileMapingSettings", "miConnectedTileMapProjects"}) {
        run(name, viaMenu);
        EXPECT_EQ(messages().back(), getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeRequired")))
            << name;
    }
    // One refusal from the import and one from each of the two dialogs.
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(TileMapCommandsTest, CancelledTileImportChangesNothing)
{
    TProject *project = newTileMapProject({1});
    const int32_t tiles = tileCount(*project);
    const int32_t steps = history(*project).getCount();
    run("miImportTiles", viaMenu); // the scripted file dialog is cancelled
    // The flag shows that the command really got as far as the file dialog. Without it, a command
    // that did nothing at all would pass the two checks below.
    bool asked = false;
    for (const auto &call : FDialogs.calls())
        asked = asked || call.kind == TScriptedDialogService::ckChooseFileName;
    EXPECT_TRUE(asked);
    EXPECT_EQ(tileCount(*project), tiles);
    EXPECT_EQ(history(*project).getCount(), steps);
}

TEST_F(TileMapCommandsTest, TurningIntoTileMapsIsRefusedWhileAModeStandsInTheWay)
{
    TProject *project = newProject(1, 32, 16);
    ASSERT_TRUE(project->enablePatternDrawing(true));
    run("miTurnProjectIntoTileMaps", viaMenu);
    // Switched off before the checks, because a failed ASSERT leaves the test at once and the
    // project would otherwise reach the tear-down with the mode still on.
    project->enablePatternDrawing(false);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0],
              getTextValue(QStringLiteral("STRING_CONST.general.error.disablePatternDrawingBeforeUsingThisFunction")));
    EXPECT_FALSE(project->isTileMappingEnabled());
}

} // namespace
