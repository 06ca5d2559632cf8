#include <gtest/gtest.h>

#include "ProcessorLevels.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "ListedOpenProjects.h"
#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/WidgetTestApplication.h"
#include "history/OperationHistory.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/ScreenBitmap.h"
#include "painting/BitmapBrush.h"
#include "project/ItemSelection.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tilemap/ui/DlgTileSetWindowSettings.h"
#include "tilemap/ui/OverlayRenderer.h"
#include "tilemap/ui/TileZoomWindow.h"

namespace {

constexpr int32_t tileSize = 16;

// A tile-map project of 64 x 32 pixels in 16 x 16 tiles whose library holds the empty tile and
// tiles 1 .. 19; tile i has pixel (0, 0) = i and (1, 0) = 100 + i, so no two tiles match. The
// palette shows it at zoom 2 in a view 300 device pixels wide.
class TilePaletteTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FHandlerCountBefore = appEventQueue().handlerCount();
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FDialogService);
        registerOpenProjects(&FOpen);
        registerTileMapEngineHooks();
        if (bitmapBrush() == nullptr) {
            initializeBitmapBrush();
            FOwnBrush = true;
        }
        FPresets = appPresets;

        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(4 * tileSize, 2 * tileSize, 1));
        FProject->setUid(QStringLiteral("uid-palette"));
        FProject->setFileName(FHome.filePath(QStringLiteral("palette.klp")));
        ASSERT_TRUE(FProject->initTileMappingEnine(tileSize, tileSize));
        FProject->projectType = ptTileMap;
        FOpen.open.push_back(FProject.get());
        for (int32_t i = 1; i <= 19; ++i)
            addTile(uint8_t(i));
        FProject->projectSettings()->setTileWindowZoomFactor(2.0f);

        FPalette = std::make_unique<TDlgTilePalette>();
        FPalette->setProject(FProject.get());
        FPalette->show();
        frame().resize(300, 200);
        FPalette->updateAllTiles();
    }
    void TearDown() override
    {
        FPalette.reset();
        appEventQueue().processQueuedEvents();
        FOpen.open.clear();
        FProject.reset();
        appPresets = FPresets;
        if (FOwnBrush)
            finalizeBitmapBrush();
        unregisterTileMapEngineHooks();
        registerOpenProjects(nullptr);
        FDialogs.reset();
        EXPECT_EQ(appEventQueue().handlerCount(), FHandlerCountBefore);
        WidgetTestFixture::TearDown();
    }

    ITileLibrary &library() const { return *FProject->tileMapEngine()->getTileLibrary(); }
    TBitmapDisplayFrame &frame() const { return *FPalette->tilesDisplayFrame(); }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    void addTile(uint8_t mark)
    {
        auto tile = std::make_unique<TTile>(tileSize, tileSize, false);
        tile->colorFrame().setPixel(0, 0, mark);
        tile->colorFrame().setPixel(1, 0, uint8_t(100 + mark));
        tile->resetHashes();
        ASSERT_TRUE(library().addTile(std::move(tile)));
    }
    // Pixel (0, 0) of every library tile: the mark each tile was made with.
    std::vector<int32_t> tileMarks() const
    {
        std::vector<int32_t> marks;
        for (int32_t i = 0; i < library().getTileCount(); ++i)
            marks.push_back(library().getTile(i)->colorFrame().getPixel(0, 0));
        return marks;
    }
    // The paint-box point over the middle of a tile's cell.
    QPointF pointOf(int32_t tileIndex) const
    {
        const TRectangle cell = FPalette->getTileCell(tileIndex);
        const TPoint screen = frame().bitmapToScreen(TPoint(cell.left + cell.width / 2, cell.top + cell.height / 2));
        return QPointF(screen.x, screen.y);
    }
    void mouse(QEvent::Type type, int32_t tileIndex, Qt::MouseButton button)
    {
        const QPointF at = pointOf(tileIndex);
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, frame().Paintbox->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(frame().Paintbox, &event);
    }
    void drag(int32_t from, int32_t to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton);
    }
    uint32_t tilesPixel(int32_t x, int32_t y) const
    {
        uint32_t pixel = 0;
        FPalette->tilesBitmap().getPixel(x, y, &pixel);
        return pixel;
    }
    size_t messageBoxes() const { return FDialogService.callCount(TScriptedDialogService::ckMessageDlg); }

    QTemporaryDir FHome;
    int32_t FHandlerCountBefore = 0;
    TScriptedDialogService FDialogService;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    TListedOpenProjects FOpen;
    bool FOwnBrush = false;
    TAppPresets FPresets;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDlgTilePalette> FPalette;
};

TEST_F(TilePaletteTest, ColumnsFollowTheViewAndCellsWithoutTilesShowThePattern)
{
    ASSERT_EQ(frame().paintboxWidth(), 300);
    const int32_t expected = (300 - frame().verticalScrollbarWidth() - 8) / 2 / tileSize;
    if (frame().verticalScrollbarWidth() == 16) {
        EXPECT_EQ(expected, 8);
    }
    EXPECT_EQ(FPalette->tileColumns(), expected);
    EXPECT_EQ(FPalette->tileLines(), (20 + expected - 1) / expected);
    EXPECT_EQ(FPalette->tilesBitmap().getWidth(), expected * tileSize);
    EXPECT_EQ(FPalette->labelTileCount->text(), QStringLiteral("20"));

    // Tile 5 drawn through the project's colours; cells 20 and on: dark lines every 4 pixels.
    const TRectangle tile5 = FPalette->getTileCell(5);
    const TRGBTableEntry color = (*FProject->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr())[5];
    EXPECT_EQ(tilesPixel(tile5.left, tile5.top),
              0xFF000000u | uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | color.blue);
    for (int32_t index = 20; index < FPalette->tileColumns() * FPalette->tileLines(); ++index) {
        SCOPED_TRACE(index);
        const TRectangle cell = FPalette->getTileCell(index);
        EXPECT_EQ(tilesPixel(cell.left, cell.top), 0xFF505050u);
        EXPECT_EQ(tilesPixel(cell.left + 1, cell.top), 0xFFC8C8C8u);
        EXPECT_EQ(tilesPixel(cell.left + 3, cell.top + 1), 0xFF505050u);
    }
}

// A window never placed stands at its initial place until it is moved; one whose place was stored
// in an earlier session has none, wherever it stands.
TEST_F(TilePaletteTest, OnlyAWindowNeverPlacedHasItsInitialPosition)
{
    EXPECT_TRUE(FPalette->hasInitialPosition());
    const TRectangle first = FPalette->getPosition();
    FPalette->setPosition(TRectangle::fromValues(first.left + 10, first.top, first.width, first.height));
    EXPECT_FALSE(FPalette->hasInitialPosition());
    FPalette->setPosition(first);
    FPalette->savePosition();
    FPalette.reset();
    FPalette = std::make_unique<TDlgTilePalette>();
    EXPECT_EQ(FPalette->getPosition().left, first.left);
    EXPECT_FALSE(FPalette->hasInitialPosition());
}

TEST_F(TilePaletteTest, FixedColumnsComeFromTheExportSettings)
{
    TTileMapEngine &engine = *FProject->tileMapEngine();
    TTileSetDisplaySettings display = engine.tileSetDisplaySettings();
    display.useFixedTileColumns = true;
    engine.setTileSetDisplaySettings(display);
    TExportSettings exports = engine.exportSettings();
    exports.limitTilesPerLineInLibrary = 3;
    engine.setExportSettings(exports);
    FPalette->updateAllTiles();
    EXPECT_EQ(FPalette->tileColumns(), 3);
    EXPECT_EQ(FPalette->tileLines(), 7);
}

// The display settings are stored in the project file: a change made through the palette's
// menu marks the project unsaved, an OK without a change does not, and a stored number of
// tiles per line beyond what the box can show stays unless the box is changed.
TEST_F(TilePaletteTest, DisplaySettingsMarkTheProjectOnlyWhenAStoredValueChanges)
{
    struct TCase {
        const char *what;
        int32_t storedColumns;
        bool toggleMarkEmpty;
        int32_t typedColumns; // 0: the box as shown
        bool cancel;
        int32_t expectedColumns;
        bool expectedUnsaved;
    };
    const TCase cases[] = {
        {"OK without a change", 20, false, 0, false, 20, false},
        {"a mark switched on", 20, true, 0, false, 20, true},
        {"another number of columns", 20, false, 12, false, 12, true},
        {"a stored 300 and a mark switched on", 300, true, 0, false, 300, true},
        {"a stored 300 and OK", 300, false, 0, false, 300, false},
        {"a stored 300 lowered to 200", 300, false, 200, false, 200, true},
        {"changes cancelled", 20, true, 12, true, 20, false},
    };
    TTileMapEngine &engine = *FProject->tileMapEngine();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TExportSettings exports = engine.exportSettings();
        exports.limitTilesPerLineInLibrary = c.storedColumns;
        engine.setExportSettings(exports);
        TTileSetDisplaySettings display = engine.tileSetDisplaySettings();
        display.markEmptyTiles = false;
        engine.setTileSetDisplaySettings(display);
        FProject->setUnsavedChanges(false);
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<TDlgTileSetWindowSettings *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answered = true;
            EXPECT_EQ(dialog->spinEditTileColumns->value(), std::min(c.storedColumns, 256));
            if (c.toggleMarkEmpty)
                dialog->checkBoxMarkEmptyTiles->click();
            if (c.typedColumns != 0)
                dialog->spinEditTileColumns->setValue(c.typedColumns);
            (c.cancel ? dialog->btnCancel : dialog->btnOk)->click();
        });
        FPalette->miDisplaySettings->trigger();
        ASSERT_TRUE(answered);
        EXPECT_EQ(engine.exportSettings().limitTilesPerLineInLibrary, c.expectedColumns);
        EXPECT_EQ(engine.tileSetDisplaySettings().markEmptyTiles, c.toggleMarkEmpty && !c.cancel);
        EXPECT_EQ(FProject->unsavedChanges(), c.expectedUnsaved);
    }
}

TEST_F(TilePaletteTest, ZoomBarSetsZoomLabelAndTheProjectsFactor)
{
    const struct {
        int32_t position;
        float zoom;
        const char *label;
    } cases[] = {{-5, 0.5f, "50%"}, {1, 2.0f, "x2"}, {-9, 0.1f, "10%"}, {-3, 0.7f, "70%"}, {9, 10.0f, "x10"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        FPalette->scrollBarScale->setValue(4);
        FPalette->scrollBarScale->setValue(c.position);
        EXPECT_NEAR(frame().scaleFactor(), c.zoom, 1e-5);
        EXPECT_EQ(FPalette->labelScaleValue->text(), QString::fromLatin1(c.label));
        EXPECT_NEAR(FProject->projectSettings()->tileWindowZoomFactor(), c.zoom, 1e-5);
        // The project remembers the zoom and gives the bar back its position.
        FPalette->scrollBarScale->setValue(4);
        FProject->projectSettings()->setTileWindowZoomFactor(c.zoom);
        FPalette->setProject(FProject.get());
        EXPECT_EQ(FPalette->scrollBarScale->value(), c.position);
    }
    // A stored zoom of 0 opens at zoom 1.
    FProject->projectSettings()->setTileWindowZoomFactor(0.0f);
    FPalette->setProject(FProject.get());
    EXPECT_EQ(FPalette->scrollBarScale->value(), 0);
    EXPECT_FLOAT_EQ(frame().scaleFactor(), 1.0f);
}

TEST_F(TilePaletteTest, DraggingTileThreeOntoSevenMovesItAsOneUndoStep)
{
    const std::vector<int32_t> before = tileMarks();
    const int32_t position = history().getPosition();
    drag(3, 7);

    std::vector<int32_t> moved = before;
    moved.erase(moved.begin() + 3);
    moved.insert(moved.begin() + 7, 3);
    EXPECT_EQ(tileMarks(), moved);
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_EQ(FPalette->selection().getSelectionIndexes(false), (std::vector<int32_t>{7}));
    EXPECT_EQ(FPalette->selection().focused(), 7);
    EXPECT_EQ(bitmapBrush()->tileNumber(), 7);
    EXPECT_EQ(FPalette->labelSelectedTileIndex->text(), QStringLiteral("7"));
    EXPECT_TRUE(FPalette->latestMouseDown().isEmpty());
    EXPECT_EQ(messageBoxes(), 0u);
    // The palette shows the new order.
    const TRectangle cell7 = FPalette->getTileCell(7);
    const TRectangle cell3 = FPalette->getTileCell(3);
    const TRGBTable8 &colors = *FProject->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
    const uint32_t color3 = 0xFF000000u | uint32_t(colors[3].red) << 16 | uint32_t(colors[3].green) << 8 | colors[3].blue;
    EXPECT_EQ(tilesPixel(cell7.left, cell7.top), color3);
    // Tile 4 moved up to 3 (the default palette may give 3 and 4 one colour).
    const uint32_t color4 = 0xFF000000u | uint32_t(colors[4].red) << 16 | uint32_t(colors[4].green) << 8 | colors[4].blue;
    EXPECT_EQ(tilesPixel(cell3.left, cell3.top), color4);

    history().undo();
    EXPECT_EQ(tileMarks(), before);
    EXPECT_EQ(history().getPosition(), position);
}

TEST_F(TilePaletteTest, MovesThatTouchTileZeroStayInPlaceOrAreRefusedChangeNothing)
{
    const struct {
        const char *name;
        int32_t from;
        int32_t to;
        bool syncMode;
        size_t messages;
    } cases[] = {
        {"from tile 0", 0, 5, true, 0},
        {"onto tile 0", 5, 0, true, 0},
        {"onto itself", 3, 3, true, 0},
        {"sync mode off", 3, 7, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FProject->tileMapEngine()->setSyncModeEnabled(c.syncMode);
        const std::vector<int32_t> before = tileMarks();
        const int32_t position = history().getPosition();
        const size_t messagesBefore = messageBoxes();
        drag(c.from, c.to);
        EXPECT_EQ(tileMarks(), before);
        EXPECT_EQ(history().getPosition(), position);
        EXPECT_EQ(messageBoxes() - messagesBefore, c.messages);
        // The press still picked the tile.
        EXPECT_EQ(FPalette->selection().focused(), c.from);
    }
}

TEST_F(TilePaletteTest, DoubleClickKeepsTheSelectionAndEditsTheFocusedTile)
{
    TTile *edited = nullptr;
    FPalette->tileSettingsEditor = [&edited](TTile &tile, QWidget *) {
        edited = &tile;
        return true;
    };
    mouse(QEvent::MouseButtonPress, 4, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 4, Qt::LeftButton);
    ASSERT_EQ(FPalette->selection().focused(), 4);
    // The second press of a double click lands on another tile: it changes nothing.
    const QPointF at = pointOf(6);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, frame().Paintbox->mapToGlobal(at), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame().Paintbox, &doubleClick);
    EXPECT_EQ(FPalette->selection().focused(), 4);
    EXPECT_EQ(FPalette->selection().getSelectionIndexes(false), (std::vector<int32_t>{4}));
    EXPECT_EQ(edited, library().getTile(4));
}

TEST_F(TilePaletteTest, InsertsNeedAFocusedTileOtherThanTileZero)
{
    const struct {
        const char *name;
        QAction *TDlgTilePalette::*action;
        int32_t focused;
        int32_t added;
        int32_t markAtFocus;
    } cases[] = {
        {"empty tile at tile 0", &TDlgTilePalette::actionInsertEmptyTile, 0, 0, 0},
        {"duplicate at tile 0", &TDlgTilePalette::actionInsertDuplicateTile, 0, 0, 0},
        {"empty tile at 2", &TDlgTilePalette::actionInsertEmptyTile, 2, 1, 0},
        {"duplicate of 5", &TDlgTilePalette::actionInsertDuplicateTile, 5, 1, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mouse(QEvent::MouseButtonPress, c.focused, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, c.focused, Qt::LeftButton);
        const int32_t count = library().getTileCount();
        const int32_t position = history().getPosition();
        (FPalette.get()->*c.action)->trigger();
        EXPECT_EQ(library().getTileCount(), count + c.added);
        EXPECT_EQ(history().getPosition(), position + c.added);
        EXPECT_EQ(messageBoxes(), 0u);
        if (c.added != 0) {
            EXPECT_EQ(library().getTile(c.focused)->colorFrame().getPixel(0, 0), c.markAtFocus);
            EXPECT_EQ(FPalette->labelTileCount->text(), QString::number(count + 1));
            history().undo();
            EXPECT_EQ(library().getTileCount(), count);
        }
    }
}

TEST_F(TilePaletteTest, RightPressOffersJoinOnlyForATileWithDuplicates)
{
    addTile(5); // tile 20 equals tile 5
    FPalette->updateAllTiles();
    const struct {
        int32_t tile;
        bool joinEnabled;
    } cases[] = {{3, false}, {5, true}, {20, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tile);
        mouse(QEvent::MouseButtonPress, c.tile, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, c.tile, Qt::RightButton);
        EXPECT_TRUE(FPalette->popupMenuTiles->isVisible());
        EXPECT_EQ(FPalette->actionJoinDuplicateTiles->isEnabled(), c.joinEnabled);
        EXPECT_EQ(FPalette->selection().focused(), c.tile);
        FPalette->popupMenuTiles->hide();
    }
    // Joining tile 20 into tile 5 is one undo step.
    const int32_t position = history().getPosition();
    FPalette->actionJoinDuplicateTiles->trigger();
    EXPECT_EQ(library().getTileCount(), 20);
    EXPECT_EQ(history().getPosition(), position + 1);
}

// A cell whose canvas was painted over while it showed a duplicate no longer matches the tile
// it is joined into: the join gives it a tile of its own, and undo takes that tile away with the
// rest, leaving the library as it was.
TEST_F(TilePaletteTest, UndoOfAJoinTakesAwayTheTilesItAddedForCellsThatNoLongerMatch)
{
    addTile(5); // tile 20 equals tile 5
    FPalette->updateAllTiles();
    const QString layerId = FProject->getLayerStack().layers().front()->id();
    TTileMapEngine &engine = *FProject->tileMapEngine();
    engine.getTileMap(layerId, 1)->setTile(0, 0, 20);
    engine.renderMap(layerId, 1);
    // Painted outside the tile engine: the cell still names tile 20.
    TFrame *colorFrame = nullptr;
    TFrame *alphaFrame = nullptr;
    engine.getFrames(*FProject->getLayerStack().layers().front(), 1, colorFrame, alphaFrame);
    ASSERT_NE(colorFrame, nullptr);
    colorFrame->setPixel(0, 0, 77);
    const std::vector<int32_t> marks = tileMarks();
    ASSERT_EQ(marks.size(), 21u);

    mouse(QEvent::MouseButtonPress, 20, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, 20, Qt::RightButton);
    ASSERT_TRUE(FPalette->actionJoinDuplicateTiles->isEnabled());
    FPalette->popupMenuTiles->hide();
    const int32_t position = history().getPosition();
    FPalette->actionJoinDuplicateTiles->trigger();
    ASSERT_EQ(history().getPosition(), position + 1);
    // Tile 20 went into tile 5; the painted cell got a tile of its own at the end.
    EXPECT_EQ(library().getTileCount(), 21);
    EXPECT_EQ(library().getTile(20)->colorFrame().getPixel(0, 0), 77);
    EXPECT_EQ(engine.getTileMap(layerId, 1)->getTile(0, 0)->tileIndex, 20);

    history().undo();
    EXPECT_EQ(tileMarks(), marks);
    EXPECT_EQ(engine.getTileMap(layerId, 1)->getTile(0, 0)->tileIndex, 20);
    history().redo();
    EXPECT_EQ(library().getTileCount(), 21);
    EXPECT_EQ(library().getTile(20)->colorFrame().getPixel(0, 0), 77);
}

TEST_F(TilePaletteTest, ArrowKeysScrollTheTilesWhicheverControlHasTheFocus)
{
    // Zoom 6: two columns of ten tall rows, far more than the view shows.
    FPalette->scrollBarScale->setValue(5);
    ASSERT_GT(FPalette->tilesBitmap().getHeight() * frame().scaleFactor(), 3.0f * float(frame().height()));
    const int32_t zoomPosition = FPalette->scrollBarScale->value();
    const auto top = [this] { return frame().viewPortBitmap().top; };
    const auto press = [](QWidget *target, Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &up);
        return down.isAccepted();
    };

    // A press on a tile hands the focus to the zoom bar; the keys still reach the window first.
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 1, Qt::LeftButton);
    struct TTarget {
        const char *name;
        QWidget *widget;
    } targets[] = {{"zoom bar", FPalette->scrollBarScale}, {"tiles", &frame()}, {"window", FPalette.get()}};
    for (const TTarget &t : targets) {
        SCOPED_TRACE(t.name);
        frame().ScrollBarVertical->setValue(0);
        ASSERT_EQ(top(), 0);
        EXPECT_TRUE(press(t.widget, Qt::Key_Down));
        const int32_t afterDown = top();
        EXPECT_GT(afterDown, 0);
        EXPECT_TRUE(press(t.widget, Qt::Key_Down));
        EXPECT_GT(top(), afterDown);
        EXPECT_TRUE(press(t.widget, Qt::Key_Up));
        EXPECT_EQ(top(), afterDown);
        // Left and right are swallowed: neither the zoom nor the view moves.
        EXPECT_TRUE(press(t.widget, Qt::Key_Left));
        EXPECT_TRUE(press(t.widget, Qt::Key_Right));
        EXPECT_EQ(top(), afterDown);
        EXPECT_EQ(FPalette->scrollBarScale->value(), zoomPosition);
        EXPECT_NEAR(frame().scaleFactor(), 6.0f, 1e-5);
    }
}

// The wheel scrolls the tiles wherever it turns in the window, over the zoom bar too, and the
// zoom stays.
TEST_F(TilePaletteTest, WheelScrollsTheTilesAlsoOverTheZoomBar)
{
    // Zoom 6: two columns of ten tall rows, far more than the view shows.
    FPalette->scrollBarScale->setValue(5);
    ASSERT_GT(FPalette->tilesBitmap().getHeight() * frame().scaleFactor(), 3.0f * float(frame().height()));
    const int32_t zoomPosition = FPalette->scrollBarScale->value();
    const auto top = [this] { return frame().viewPortBitmap().top; };
    const auto turn = [](QWidget *target, int notches) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        return wheel.isAccepted();
    };

    // A press on a tile hands the focus to the zoom bar, as the user meets it.
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 1, Qt::LeftButton);
    struct TTarget {
        const char *name;
        QWidget *widget;
    } targets[] = {
        {"zoom bar", FPalette->scrollBarScale},
        // Over the tiles the wheel is handed on to the window (sent, not from the window system,
        // it would not be handed on: the window gets it itself).
        {"window", FPalette.get()},
    };
    for (const TTarget &t : targets) {
        SCOPED_TRACE(t.name);
        frame().ScrollBarVertical->setValue(0);
        ASSERT_EQ(top(), 0);
        EXPECT_TRUE(turn(t.widget, -1));
        const int32_t afterDown = top();
        EXPECT_GT(afterDown, 0);
        EXPECT_TRUE(turn(t.widget, -1));
        EXPECT_GT(top(), afterDown);
        EXPECT_TRUE(turn(t.widget, 1));
        EXPECT_EQ(top(), afterDown);
        EXPECT_EQ(FPalette->scrollBarScale->value(), zoomPosition);
        EXPECT_NEAR(frame().scaleFactor(), 6.0f, 1e-5);
    }
}

TEST_F(TilePaletteTest, UserCloseClearsTheShowPreferenceAutomaticCloseKeepsIt)
{
    appPresets.showTileLibraryWindow = true;
    FPalette->applyAutomaticClose();
    EXPECT_FALSE(FPalette->isVisible());
    EXPECT_TRUE(appPresets.showTileLibraryWindow);
    FPalette->show();
    FPalette->close();
    EXPECT_FALSE(FPalette->isVisible());
    EXPECT_FALSE(appPresets.showTileLibraryWindow);
}

TEST_F(TilePaletteTest, ZoomWindowEnlargesTheTileBetween128And256PixelsWide)
{
    const struct {
        int32_t width;
        int32_t height;
        int32_t zoom;
        int32_t shownWidth;
        int32_t shownHeight;
    } cases[] = {
        {20, 20, 4, 120, 120}, // 4 x 20 < 128: 128 div 20 = 6
        {200, 10, 4, 200, 10}, // 800 > 256: 256 div 200 = 1
        {16, 16, 8, 128, 128},
        {64, 32, 2, 128, 64},
    };
    TTileZoomWindow window;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        TTile tile(c.width, c.height, false);
        tile.setCode(0x2A);
        TBaseBitmap pixels;
        ASSERT_TRUE(pixels.resize(c.width, c.height, true));
        pixels.fill(TPixel::fromDword(0xFF112233u));
        window.showTile(tile, 9, pixels, c.zoom, TPoint(1, 1));
        EXPECT_EQ(window.screenBitmap().getWidth(), c.shownWidth);
        EXPECT_EQ(window.screenBitmap().getHeight(), c.shownHeight);
        EXPECT_EQ(window.width(), c.shownWidth + 2);
        EXPECT_EQ(window.height(), c.shownHeight + window.panelBottom->height() + 2);
        uint32_t pixel = 0;
        window.screenBitmap().getPixel(c.shownWidth - 1, c.shownHeight - 1, &pixel);
        EXPECT_EQ(pixel, 0xFF112233u);
    }
    EXPECT_EQ(window.lblTileIndex->text(), QStringLiteral("# 9"));
    EXPECT_EQ(window.lblTileCode->text(), QStringLiteral("~ 42"));
    EXPECT_EQ(window.lblTileCodeHex->text(), QStringLiteral("~$002A"));

    // Over the palette at zoom 2: 16 x 16 tiles at 8 times, shown without taking the activation.
    mouse(QEvent::MouseMove, 6, Qt::NoButton);
    TTileZoomWindow *zoom = FPalette->tileZoomWindow();
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_TRUE(zoom->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(zoom->screenBitmap().getWidth(), 128);
    EXPECT_EQ(zoom->lblTileIndex->text(), QStringLiteral("# 6"));
    FPalette->tilesMouseLeave();
    EXPECT_FALSE(zoom->isVisible());
}

TEST_F(TilePaletteTest, OnlyChangedCellsAreRedrawn)
{
    const int32_t cells = FPalette->tileColumns() * FPalette->tileLines();
    FPalette->renderTiles(true);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), cells);
    FPalette->renderTiles(false);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), 0);

    // One tile's pixels: its cell alone, and the frame recomposes that cell only.
    library().getTile(5)->colorFrame().setPixel(3, 3, 77);
    library().getTile(5)->resetHashes();
    FPalette->renderTiles(false);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), 1);
    EXPECT_EQ(frame().latestRenderedArea(), FPalette->getTileCell(5));

    // A new selection: the cells that gained and lost the mark.
    mouse(QEvent::MouseButtonPress, 2, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 2, Qt::LeftButton);
    FPalette->selection().selectSingle(9);
    FPalette->renderTiles(false);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), 2);

    // Another colour table: everything.
    TRGBTable8 colors = *FProject->getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr();
    colors[5].red = uint8_t(colors[5].red + 1);
    FProject->getSelectedFramePlane(fctIndexedColor)->setPalette(&colors, fpsOverrideBackup);
    FPalette->renderTiles(false);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), cells);
}

TEST_F(TilePaletteTest, SelectedTilesCarryTheMarkOverTheGrid)
{
    mouse(QEvent::MouseButtonPress, 3, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 3, Qt::LeftButton);
    auto &marks = FPalette->tileIndicatorRenderer()->renderers();
    ASSERT_EQ(marks.size(), 1u);
    auto *box = dynamic_cast<TPixelAlignedBoxRenderer *>(marks[0].get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->pixelArea(), FPalette->getTileCell(3));
    // The border band at the cell's screen corner is magenta.
    const TRectangle screen = box->getScreenArea(frame());
    uint32_t pixel = 0;
    frame().screenBitmap().getPixel(screen.left, screen.top, &pixel);
    EXPECT_EQ(pixel, 0xFFFF00FFu);
}

} // namespace

namespace {

std::vector<uint32_t> allPixels(const TBaseBitmap &bitmap)
{
    std::vector<uint32_t> pixels(size_t(bitmap.getWidth()) * size_t(bitmap.getHeight()));
    for (int32_t y = 0; y < bitmap.getHeight(); ++y)
        bitmap.getPixels(0, y, bitmap.getWidth(), pixels.data() + size_t(y) * size_t(bitmap.getWidth()));
    return pixels;
}

} // namespace

// A render after a few changes (a tile edited, two tiles made duplicates, a tile selected) redraws
// only those cells and shows what a full render shows, marks included.
TEST_F(TilePaletteTest, RenderOfTheChangedCellsShowsWhatAFullRenderShows)
{
    FPalette->renderTiles(true);
    library().getTile(9)->colorFrame().setPixel(5, 5, 42);
    library().getTile(9)->resetHashes();
    // Tile 7 becomes tile 6's twin: both get the duplicate mark.
    TTile &seven = *library().getTile(7);
    seven.colorFrame().setPixel(0, 0, 6);
    seven.colorFrame().setPixel(1, 0, 106);
    seven.resetHashes();
    FPalette->selection().select(3, true);
    FPalette->renderTiles(false);
    EXPECT_EQ(FPalette->latestRenderedCellCount(), 4);
    const std::vector<uint32_t> tiles = allPixels(FPalette->tilesBitmap());
    const std::vector<uint32_t> screen = allPixels(frame().screenBitmap());

    FPalette->renderTiles(true);
    EXPECT_GT(FPalette->latestRenderedCellCount(), 4);
    EXPECT_EQ(allPixels(FPalette->tilesBitmap()), tiles);
    EXPECT_EQ(allPixels(frame().screenBitmap()), screen);
    // The marks are drawn over the cells: the selected and the duplicate cells differ from an
    // unmarked render of the same tiles.
    FPalette->selection().select(3, false);
    FPalette->renderTiles(false);
    EXPECT_NE(allPixels(frame().screenBitmap()), screen);
}

// The palette's display with the plain instructions everywhere equals the one with the widest
// this processor has: tile look-ups, enlarging and the checkerboard under the clear pixels, at
// zooms that cut cells at the view's edges.
TEST_F(TilePaletteTest, PlainAndWideInstructionsShowTheSamePixels)
{
    for (int32_t position : {0, 1, 2, 4, -3}) {
        SCOPED_TRACE(position);
        FPalette->scrollBarScale->setValue(position);
        std::vector<uint32_t> screens[2];
        for (int pass = 0; pass < 2; ++pass) {
            TProcessorLimitScope limit(pass == 0 ? pflScalar : pflAvx512);
            FPalette->renderTiles(true);
            screens[pass] = allPixels(frame().screenBitmap());
        }
        ASSERT_FALSE(screens[0].empty());
        EXPECT_EQ(screens[0], screens[1]);
    }
}
