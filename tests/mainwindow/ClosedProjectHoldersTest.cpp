// Windows and shared objects that keep a pointer into a project, tried through the main window:
// the project is closed with its commands, and then the windows are resized, scrolled, painted
// and the shared file accessors used again. Under the sanitizers a pointer kept past the close is
// a read of freed memory.

#include "FrameColorCommandsFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QWheelEvent>

#include "commands/PaletteEditArea.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"
#include "fileio/BrushContainer.h"
#include "fileio/FileAccessorManager.h"
#include "mainwindow/FileCommands.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/BitmapDisplayFrame.h"
#include "tilemap/ui/DlgImportTileLibrary.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/ui/DlgBrushContainer.h"

namespace {

constexpr int32_t tileSize = 16;

class ClosedProjectHoldersTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        installBrushContainerWindow(*FForm);
        FLayers = new TDlgLayers(FForm.get()); // owned by the form
        FPalette = new TDlgFloatingPalette(FForm.get()); // owned by the form
        installTilePaletteWindow(*FForm);
        ASSERT_NE(brushContainerWindow(), nullptr);
        ASSERT_NE(tilePaletteWindow(), nullptr);
    }

    // An indexed picture on disk, opened as the program opens a file given to it.
    TProject *openPicture(const QString &name, int width = 40, int height = 30)
    {
        QImage image(width, height, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 0, 0), qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200)});
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, uint((x / 4 + y / 3) % 4));
        const QString file = FHome.filePath(name);
        EXPECT_TRUE(image.save(file, "PNG"));
        TProject *before = currentProject;
        FForm->queueFile(file);
        for (int i = 0; i < 3 && currentProject == before; ++i)
            FForm->appOnIdle();
        EXPECT_NE(currentProject, before) << name.toStdString();
        return currentProject;
    }

    // Closes the current project with the program's command, dropping unsaved changes.
    void closeCurrentProject()
    {
        if (currentProject && currentProject->unsavedChanges())
            FDialogs.queueMessageResult(mrNo);
        run("miCloseProject", viaMenu);
    }

    // What a user does to windows after a close: resize, scroll, repaint, and the idle moments in
    // which the main window keeps its tool windows in the work area.
    void pokeWindow(QWidget &window)
    {
        window.resize(window.width() + 37, window.height() + 23);
        QWheelEvent wheel(QPointF(20, 40), window.mapToGlobal(QPointF(20, 40)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
        for (QScrollBar *bar : window.findChildren<QScrollBar *>())
            bar->setValue(bar->maximum());
        (void)window.grab();
        window.resize(window.width() - 61, window.height() - 41);
        (void)window.grab();
    }

    void idleWithOtherWorkArea()
    {
        FForm->appOnIdle();
        FForm->resize(FForm->width() - 40, FForm->height() - 30);
        FForm->appOnIdle();
        FForm->resize(FForm->width() + 40, FForm->height() + 30);
        FForm->appOnIdle();
    }

    QStringList errorTexts() const
    {
        QStringList texts;
        for (const TScriptedDialogService::TCall &call : FDialogs.calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg && call.message.dlgType == mtError)
                texts << call.message.text;
        return texts;
    }

    static int visibleLayerRows(TDlgLayers &layers)
    {
        int rows = 0;
        for (TFrameLayerListEntry *entry : layers.findChildren<TFrameLayerListEntry *>())
            rows += entry->isVisible() ? 1 : 0;
        return rows;
    }

    void convertToTileMap()
    {
        whenShown<TDlgTileMapEngineSettings>([](TDlgTileMapEngineSettings &dialog) {
            dialog.spinTileWidth->setValue(tileSize);
            dialog.spinTileHeight->setValue(tileSize);
            dialog.btnOk->click();
        });
        run("miTurnProjectIntoTileMaps", viaMenu);
        ASSERT_TRUE(FShown);
        ASSERT_TRUE(currentProject->isTileMappingEnabled());
    }

    TDlgLayers *FLayers = nullptr;
    TDlgFloatingPalette *FPalette = nullptr;
};

// The brush-container window on its Project tab, the layer window and the palette window, all
// shown, while projects are closed in each way the program offers; afterwards the windows show
// what is current and survive being resized, scrolled and painted.
TEST_F(ClosedProjectHoldersTest, ProjectWindowsTurnAwayFromAClosedProject)
{
    enum TClose { closeTheOnlyProject, closeOneOfTwo, closeAll };
    for (const TClose close : {closeTheOnlyProject, closeOneOfTwo, closeAll}) {
        SCOPED_TRACE(int(close));
        TProject *other = close == closeOneOfTwo ? openPicture(QStringLiteral("other.png")) : nullptr;
        TProject *project = openPicture(QStringLiteral("picture.png"));
        ASSERT_NE(project, nullptr);
        ASSERT_NE(project->brushContainer(), nullptr);

        TDlgBrushContainer &brushes = *brushContainerWindow();
        if (!brushes.isVisible())
            run("miShowBrushContainer", viaMenu);
        ASSERT_TRUE(brushes.isVisible());
        brushes.TabControlBrushContainerSelection->setCurrentIndex(1);
        brushes.TabControlBrushContainerSelection->setCurrentIndex(0);
        ASSERT_EQ(brushes.shownProject(), project);
        ASSERT_EQ(brushes.brushContainer, project->brushContainer());
        if (!FLayers->isVisible())
            run("miShowLayerWindow", viaMenu);
        ASSERT_TRUE(FLayers->isVisible());
        ASSERT_GT(visibleLayerRows(*FLayers), 0);
        if (!FPalette->isVisible())
            run("miShowPaletteWindow", viaMenu);
        ASSERT_TRUE(FPalette->isVisible());
        ASSERT_EQ(FPalette->editArea().grid().stencil(), project->stencil());

        if (close == closeAll) {
            run("miCloseAllProjects", viaMenu);
        } else {
            closeCurrentProject();
        }
        ASSERT_EQ(projectManager()->getCount(), close == closeOneOfTwo ? 1 : 0);
        ASSERT_EQ(currentProject, other);

        pokeWindow(brushes);
        pokeWindow(*FLayers);
        pokeWindow(*FPalette);
        idleWithOtherWorkArea();
        if (other) {
            EXPECT_EQ(brushes.shownProject(), other);
            EXPECT_EQ(brushes.brushContainer, other->brushContainer());
            EXPECT_GT(visibleLayerRows(*FLayers), 0);
            EXPECT_EQ(FPalette->editArea().grid().stencil(), other->stencil());
            closeCurrentProject();
            pokeWindow(brushes);
            pokeWindow(*FLayers);
            pokeWindow(*FPalette);
        }
        EXPECT_EQ(brushes.shownProject(), nullptr);
        EXPECT_EQ(brushes.brushContainer, globalBrushContainer());
        EXPECT_EQ(visibleLayerRows(*FLayers), 0);
        EXPECT_EQ(FPalette->editArea().project(), nullptr);
        EXPECT_EQ(FPalette->editArea().grid().stencil(), nullptr);
        ASSERT_EQ(projectManager()->getCount(), 0);
    }
}

// The tile palette shows the tiles of a tile-map project; once that project is closed, the
// window is sized, scrolled and painted without it.
TEST_F(ClosedProjectHoldersTest, TilePaletteLetsGoOfAClosedTileMapProject)
{
    TProject *project = openPicture(QStringLiteral("tiles.png"), 64, 48);
    ASSERT_NE(project, nullptr);
    convertToTileMap();
    TDlgTilePalette &palette = *tilePaletteWindow();
    if (!palette.isVisible())
        run("miShowTilePaletteWindow", viaMenu);
    ASSERT_TRUE(palette.isVisible());
    ASSERT_EQ(palette.project(), project);

    closeCurrentProject();
    ASSERT_EQ(currentProject, nullptr);
    EXPECT_EQ(palette.project(), nullptr);
    palette.show();
    pokeWindow(palette);
    QWidget &display = *palette.tilesDisplayFrame();
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), display.mapToGlobal(QPointF(10, 10)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&display, &move);
    idleWithOtherWorkArea();
    EXPECT_EQ(palette.project(), nullptr);
}

// The file accessors are shared by every project. After a sprite sheet was saved from a project
// that is closed since, each later use of the sheet accessor works: opening the sheet, saving
// another project as a sheet, appending the sheet, loading it as an animated brush and saving
// the brush as a sheet.
TEST_F(ClosedProjectHoldersTest, SpriteSheetAccessorWorksAfterItsLastProjectClosed)
{
    enum TUse { openSheet, saveOtherSheet, appendSheet, loadBrush, saveBrush };
    const QString sheet = FHome.filePath(QStringLiteral("walk.png"));
    const int32_t sheetWriter = fileAccessorManager()->getAnimationFileWriteAccessorIndex(QStringLiteral("spng")) + 1;
    ASSERT_GT(sheetWriter, 0);
    for (const TUse use : {openSheet, saveOtherSheet, appendSheet, loadBrush, saveBrush}) {
        SCOPED_TRACE(int(use));
        // A two-frame project saved as a one-row sheet (its own name and type: nothing is asked).
        TProject *first = newProject(2);
        numberFrames(*first);
        first->animationFileName = sheet;
        first->animationFileType = QStringLiteral("spng");
        first->spriteSheetRows = 1;
        run("miSaveAnimation", viaMenu);
        ASSERT_TRUE(QFileInfo::exists(sheet));
        closeCurrentProject();
        ASSERT_EQ(projectManager()->getCount(), 0);

        switch (use) {
        case openSheet: {
            FForm->queueFile(sheet);
            for (int i = 0; i < 3 && !currentProject; ++i)
                FForm->appOnIdle();
            ASSERT_NE(currentProject, nullptr);
            EXPECT_EQ(currentProject->getFrameCount(), 2);
            EXPECT_EQ(colorFrame(*currentProject, 2).getPixel(0, 0), 2);
            break;
        }
        case saveOtherSheet: {
            TProject *second = newProject(3);
            second->animationFileName = FHome.filePath(QStringLiteral("run.png"));
            second->animationFileType = QStringLiteral("spng");
            second->spriteSheetRows = 1;
            run("miSaveAnimation", viaMenu);
            EXPECT_TRUE(QFileInfo::exists(second->animationFileName));
            break;
        }
        case appendSheet: {
            TProject *second = newProject(1);
            FDialogs.queueFileName(sheet);
            run("miAppedAnimationFile", viaMenu);
            EXPECT_EQ(second->getFrameCount(), 3);
            EXPECT_EQ(colorFrame(*second, 3).getPixel(0, 0), 2);
            break;
        }
        case loadBrush: {
            newProject(1);
            FDialogs.queueFileName(sheet);
            run("miLoadAnimBrush", viaMenu);
            ASSERT_NE(bitmapBrush()->framePlanes(), nullptr);
            EXPECT_EQ(bitmapBrush()->framePlanes()->getFrameCount(), 2);
            break;
        }
        case saveBrush: {
            TProject *second = newProject(1);
            second->spriteSheetRows = 1;
            ASSERT_NE(bitmapBrush()->framePlanes(), nullptr);
            const QString brushSheet = FHome.filePath(QStringLiteral("brush.png"));
            QFile::remove(brushSheet);
            FDialogs.queueFileName(brushSheet, sheetWriter);
            run("miSaveAnimBrush", viaMenu);
            EXPECT_TRUE(QFileInfo::exists(brushSheet));
            break;
        }
        }
        EXPECT_EQ(errorTexts(), QStringList());
        while (currentProject)
            closeCurrentProject();
        FDialogs.clearCalls();
    }
}

// "Save image" leaves the image accessor with the project it saved; the tile-library import reads
// a picture through the same accessor after that project was closed.
TEST_F(ClosedProjectHoldersTest, TileImportReadsThroughAnAccessorWhoseProjectClosed)
{
    const QString picture = FHome.filePath(QStringLiteral("library.png"));
    TProject *first = newProject(1, 64, 48);
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
            colorFrame(*first, 1).setPixel(x, y, uint8_t(1 + (x / tileSize + 4 * (y / tileSize)) % 5));
    first->getActiveFrameSettings()->imageFileName = picture;
    first->getActiveFrameSettings()->imageFileType = QStringLiteral("png");
    run("miSaveImage", viaMenu);
    ASSERT_TRUE(QFileInfo::exists(picture));
    closeCurrentProject();
    ASSERT_EQ(projectManager()->getCount(), 0);

    TProject *second = newProject(1, 64, 48);
    convertToTileMap();
    ASSERT_TRUE(second->tileMapEngine()->syncModeEnabled());
    const int32_t tilesBefore = second->tileMapEngine()->getTileLibrary()->getTileCount();
    FDialogs.queueFileName(picture);
    whenShown<TDlgImportTileLibrary>([](TDlgImportTileLibrary &dialog) { dialog.btnOk->click(); });
    // Through the menu item: a project was closed before this tile map opened.
    run("miImportTiles", viaMenu);
    ASSERT_TRUE(FShown);
    EXPECT_GT(second->tileMapEngine()->getTileLibrary()->getTileCount(), tilesBefore);
}

} // namespace
