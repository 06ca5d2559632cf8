// One tile-map job through the program's windows: a picture becomes tile maps, is painted, its
// tiles are reordered in the tile palette and the move undone, library and maps are exported,
// and the project becomes a plain picture again.
#include "FrameColorCommandsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTemporaryDir>

#include "canvas/ui/DrawingAreaFrame.h"
#include "core/FloatPoint.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgExportTileLibrary.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"
#include "tilemap/ui/DlgTileMappingDataExport.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"

namespace {

constexpr int32_t tile = 16;

class TileMapCommandsWholeJobTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        installTilePaletteWindow(*FForm);
        ASSERT_NE(tilePaletteWindow(), nullptr);
    }

    static void fillCell(TFrame &frame, int32_t cx, int32_t cy, uint8_t color)
    {
        for (int32_t y = 0; y < tile; ++y)
            for (int32_t x = 0; x < tile; ++x)
                frame.setPixel(cx * tile + x, cy * tile + y, color);
    }

    static int32_t cellTile(TProject &project, int32_t cx, int32_t cy)
    {
        return project.tileMapEngine()->getTileMap(layer(project).id(), 1)->getTile(cx, cy)->tileIndex;
    }

    // A mouse stroke on the canvas window along one row of project pixels.
    void stroke(int32_t y, int32_t fromX, int32_t toX)
    {
        TDrawingAreaFrame *frame = FCanvas->drawingAreaFrame;
        QWidget *box = frame->paintBox();
        auto at = [frame](int32_t x, int32_t py) {
            const TPoint canvas = frame->projectToCanvas(TFloatPoint::from(x, py));
            const double ratio = frame->canvasPixelRatio();
            return QPointF((canvas.x - 50 + 0.5) / ratio, (canvas.y - 50 + 0.5) / ratio);
        };
        auto send = [box](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPointF point) {
            QMouseEvent event(type, point, box->mapToGlobal(point), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at(fromX, y));
        for (int32_t x = fromX + 1; x <= toX; ++x)
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, at(x, y));
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at(toX, y));
    }
};

TEST_F(TileMapCommandsWholeJobTest, ConvertPaintReorderUndoExportAndTurnBack)
{
    QTemporaryDir exportDir(FHome.filePath(QStringLiteral("export-XXXXXX")));
    ASSERT_TRUE(exportDir.isValid());

    // A 64 x 48 picture: cells (0,0) and (2,1) in colour 3, cell (1,0) in colour 4.
    TProject *project = newProject(1, 64, 48);
    TFrame &canvas = colorFrame(*project, 1);
    fillCell(canvas, 0, 0, 3);
    fillCell(canvas, 2, 1, 3);
    fillCell(canvas, 1, 0, 4);
    project->backupActiveFrameData();

    // Turned into 16 x 16 tiles through the settings dialog.
    whenShown<TDlgTileMapEngineSettings>([](TDlgTileMapEngineSettings &dialog) {
        dialog.spinTileWidth->setValue(tile);
        dialog.spinTileHeight->setValue(tile);
        dialog.btnOk->click();
    });
    run("miTurnProjectIntoTileMaps", viaMenu);
    ASSERT_TRUE(FShown);
    ASSERT_TRUE(project->isTileMappingEnabled());
    TTileMapEngine &engine = *project->tileMapEngine();
    ITileLibrary &library = *engine.getTileLibrary();
    EXPECT_EQ(engine.tileWidth(), tile);
    EXPECT_EQ(engine.mapWidth(), 4);
    EXPECT_EQ(engine.mapHeight(), 3);
    ASSERT_EQ(library.getTileCount(), 3); // empty, colour 3, colour 4
    EXPECT_EQ(cellTile(*project, 0, 0), cellTile(*project, 2, 1));
    // The conversion cannot be undone; the window now offers the tile-map commands.
    EXPECT_EQ(history(*project).getPosition(), 0);
    EXPECT_TRUE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
    EXPECT_FALSE(FForm->menuItem(QStringLiteral("miTurnProjectIntoTileMaps"))->isVisible());
    // The tile palette shows the project.
    TDlgTilePalette *palette = tilePaletteWindow();
    EXPECT_EQ(palette->project(), project);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miShowTilePaletteWindow"))->isChecked());
    // Shown for the first time, it stands by the canvas window; showing it again keeps it shown.
    EXPECT_EQ(palette->geometry().left(), FCanvas->geometry().left() + 32);
    run("miShowTilePaletteWindow", viaMenu);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miShowTilePaletteWindow"))->isChecked());

    // A stroke into the empty cell (3, 2) in modify mode makes a new tile: one undo step.
    toolManager()->setActiveTool(tlPaintContinuous);
    TBitmapBrush &brush = *bitmapBrush();
    ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
    brush.getFrame(fctIndexedColor, 1)->fill(9);
    brush.setColors(9, 0);
    FCanvas->drawingAreaFrame->setZoomFactorAndCenter(4.0f, TFloatPoint::from(56, 40));
    FCanvas->drawingAreaFrame->renderCanvas(-1);
    const int32_t stepsBeforeStroke = history(*project).getCount();
    stroke(40, 50, 54);
    EXPECT_EQ(canvas.getPixel(52, 40), 9);
    EXPECT_EQ(library.getTileCount(), 4);
    EXPECT_EQ(cellTile(*project, 3, 2), 3);
    EXPECT_GT(history(*project).getCount(), stepsBeforeStroke);

    // In the palette, tile 1 is dragged onto tile 3: the cells follow their tiles.
    const TTile *movedTile = library.getTile(1);
    const TRectangle from = palette->getTileCell(1);
    const TRectangle to = palette->getTileCell(3);
    const TFloatPoint fromPoint = TFloatPoint::from(from.left + from.width / 2.0, from.top + from.height / 2.0);
    const TFloatPoint toPoint = TFloatPoint::from(to.left + to.width / 2.0, to.top + to.height / 2.0);
    const int32_t stepsBeforeMove = history(*project).getCount();
    palette->tilesMouseDown(embLeft, TShiftState{ssLeft}, fromPoint);
    palette->tilesMouseMove(TShiftState{ssLeft}, toPoint);
    palette->tilesMouseUp(embLeft, TShiftState{}, toPoint);
    EXPECT_EQ(history(*project).getCount(), stepsBeforeMove + 1);
    EXPECT_EQ(library.getTile(3), movedTile);
    EXPECT_EQ(cellTile(*project, 0, 0), 3);
    EXPECT_EQ(canvas.getPixel(0, 0), 3);

    // Undo puts the tile and the cells back.
    run("miUndo", viaMenu);
    EXPECT_EQ(library.getTile(1), movedTile);
    EXPECT_EQ(cellTile(*project, 0, 0), 1);
    EXPECT_EQ(cellTile(*project, 2, 1), 1);
    EXPECT_EQ(engine.checkIntegrity(), QString());

    // The library as an image, then library and maps together, into the temporary folder.
    const QString libraryFile = QDir(exportDir.path()).filePath(QStringLiteral("tiles.png"));
    FDialogs.queueFileName(libraryFile);
    whenShown<TDlgExportTileLibrary>([](TDlgExportTileLibrary &dialog) { dialog.btnExportClick(); });
    run("miExportTiles", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_TRUE(QFileInfo::exists(libraryFile));

    whenShown<TDlgTileMappingDataExport>([&exportDir](TDlgTileMappingDataExport &dialog) {
        dialog.editDestinationDirectory->setText(exportDir.path());
        dialog.editBaseFileName->setText(QStringLiteral("level"));
        dialog.btnExportClick();
    });
    run("miTileMapDataExport", viaMenu);
    ASSERT_TRUE(FShown);
    const QStringList written = QDir(exportDir.path()).entryList(QDir::Files);
    EXPECT_GE(written.size(), 3) << written.join(QLatin1Char(',')).toStdString();
    bool mapWritten = false;
    for (const QString &name : written)
        mapWritten = mapWritten || (name.startsWith(QStringLiteral("level")) && name != QStringLiteral("tiles.png"));
    EXPECT_TRUE(mapWritten) << written.join(QLatin1Char(',')).toStdString();

    // Back to a plain project: the picture stays as painted.
    FDialogs.queueMessageResult(mrYes);
    run("miTurnIntoNonTileMapProject", viaMenu);
    EXPECT_FALSE(project->isTileMappingEnabled());
    EXPECT_EQ(project->tileMapEngine(), nullptr);
    EXPECT_TRUE(project->unsavedChanges());
    EXPECT_EQ(canvas.getPixel(0, 0), 3);
    EXPECT_EQ(canvas.getPixel(tile, 0), 4);
    EXPECT_EQ(canvas.getPixel(52, 40), 9);
    EXPECT_TRUE(FForm->menuItem(QStringLiteral("miTurnProjectIntoTileMaps"))->isVisible());
    EXPECT_FALSE(FForm->panelTileMappingOPtions->isVisibleTo(FForm.get()));
    EXPECT_EQ(palette->project(), nullptr);
}

} // namespace
