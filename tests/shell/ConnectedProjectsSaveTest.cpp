// Saving a tile-map project saves its changed connected projects too. When saves fail (a full
// disk, a folder that cannot be written), each project is tried once per save and a failed save
// goes no further: the user is told once, and the projects not saved stay marked.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>

#include <functional>
#include <string>

#include "core/FileWriteHook.h"
#include "fileio/ProjectFile.h"
#include "image/Frame.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgExportTileLibrary.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"

namespace {

class ConnectedProjectsSaveTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        setProjectSaveFaultHookForTests({});
        ProgramLifetimeTest::TearDown();
    }

    // Two saved tile-map projects, the member connected to the host, the host current.
    void openConnectedPair()
    {
        FHost = open(writeProject(QStringLiteral("host.klp"), 32, 16, 1));
        ASSERT_NE(FHost, nullptr);
        FMember = open(writeProject(QStringLiteral("member.klp"), 32, 16, 1));
        ASSERT_NE(FMember, nullptr);
        turnIntoTileMap(FHost);
        turnIntoTileMap(FMember);
        ASSERT_FALSE(HasFatalFailure());
        connectTheOtherTileMapProject(FHost);
        ASSERT_FALSE(HasFatalFailure());
        run("miSaveProject");
        ASSERT_FALSE(FHost->unsavedChanges());
        ASSERT_FALSE(FMember->unsavedChanges());
    }

    // Ctrl+S typed in the main window.
    void pressSave()
    {
        QAction *item = FForm->menuItem(QStringLiteral("miSaveProject"));
        ASSERT_NE(item, nullptr);
        const QKeySequence key = item->shortcut();
        ASSERT_EQ(key, QKeySequence(Qt::CTRL | Qt::Key_S));
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
        letTimePass();
    }

    TProject *FHost = nullptr;
    TProject *FMember = nullptr;
};

TEST_F(ConnectedProjectsSaveTest, EachProjectIsTriedOncePerSaveAndAFailedSaveGoesNoFurther)
{
    struct Case {
        const char *name;
        // Whether save attempt n (0: the host's) fails.
        std::function<bool(int)> fails;
        int attempts;
        bool hostSaved;
        bool memberSaved;
    };
    const Case cases[] = {
        {"every save fails", [](int) { return true; }, 1, false, false},
        {"the host's save fails", [](int n) { return n == 0; }, 1, false, false},
        {"the member's save fails", [](int n) { return n == 1; }, 2, true, false},
        {"nothing fails", [](int) { return false; }, 2, true, true},
    };
    openConnectedPair();
    ASSERT_FALSE(HasFatalFailure());
    // The failed saves are said in boxes, which the test counts.
    FAnswerer.messageBoxesExpected = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A change of the shared tiles marks every connected project.
        FHost->tileMapEngine()->setUnsavedChangesToAllProjects();
        ASSERT_TRUE(FMember->unsavedChanges());
        int attempts = 0;
        setProjectSaveFaultHookForTests([&](const QString &stage) {
            if (stage != QLatin1String("members"))
                return QString();
            // The endless round of today's faults ends here, so that the test can tell.
            const int n = attempts++;
            return n < 20 && c.fails(n) ? refusedFileWriteReason() : QString();
        });
        const qsizetype seen = FAnswerer.seen.size();
        pressSave();
        setProjectSaveFaultHookForTests({});
        const QStringList shown = FAnswerer.seen.mid(seen);
        EXPECT_EQ(attempts, c.attempts);
        // One error box for the save that failed, and no file dialog.
        EXPECT_EQ(shown.size(), c.hostSaved && c.memberSaved ? 0 : 1) << shown.join(QLatin1Char('\n')).toStdString();
        for (const QString &window : shown)
            EXPECT_TRUE(window.startsWith(QLatin1String("QMessageBox"))) << window.toStdString();
        EXPECT_EQ(FHost->unsavedChanges(), !c.hostSaved);
        EXPECT_EQ(FMember->unsavedChanges(), !c.memberSaved);
        ASSERT_EQ(currentProject, FHost);
    }
}

} // namespace

namespace {

class ConnectedProjectRemovalTest : public ProgramLifetimeTest {
protected:
    // A tile-map project whose empty tile has the colour given in the settings window.
    void turnIntoTileMapWithEmptyTileColour(TProject *project, int32_t colour)
    {
        switchTo(project);
        FAnswerer.answerOnce("TDlgTileMapEngineSettings", [colour](QWidget &window) {
            static_cast<TDlgTileMapEngineSettings &>(window).setTile0Color(colour);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
        });
        FForm->triggerItem("miTurnProjectIntoTileMaps");
        letTimePass();
        ASSERT_TRUE(project->isTileMappingEnabled());
    }

    static uint8_t firstPixel(TProject *project)
    {
        const TFrame *frame = project->getLayerStack().layerAt(0)->getShownFrame(fctIndexedColor, 1);
        return frame ? frame->getPixel(0, 0) : uint8_t(255);
    }
};

// A project taken out of the group keeps the group's library as it was: its empty tile in the
// group's background colour and the tile image's name, type and tiles per line; its cells of the
// empty tile keep their colour, in the open project and in its file.
TEST_F(ConnectedProjectRemovalTest, RemovedProjectKeepsTheGroupsEmptyTileAndTileImage)
{
    TProject *host = open(writeProject(QStringLiteral("host.klp"), 32, 16, 1, false));
    ASSERT_NE(host, nullptr);
    const QString memberFile = writeProject(QStringLiteral("member.klp"), 32, 16, 1, false);
    TProject *member = open(memberFile);
    ASSERT_NE(member, nullptr);
    turnIntoTileMapWithEmptyTileColour(host, 5);
    ASSERT_FALSE(HasFatalFailure());
    turnIntoTileMap(member);
    ASSERT_FALSE(HasFatalFailure());
    connectTheOtherTileMapProject(host);
    ASSERT_FALSE(HasFatalFailure());
    ITileLibrary *shared = host->tileMapEngine()->getTileLibrary();
    ASSERT_EQ(shared->getBackgroundColor(), 5);
    ASSERT_EQ(member->tileMapEngine()->getTileLibrary(), shared);
    shared->setImageFileName(FHome.filePath(QStringLiteral("tiles.png")));
    shared->setImageFileType(QStringLiteral("PNG"));
    shared->setTilesPerLine(7);
    ASSERT_EQ(firstPixel(member), 5);

    FAnswerer.answerOnce("TDlgTileMapConnectedProjects", [](QWidget &window) {
        auto &dialog = static_cast<TDlgTileMapConnectedProjects &>(window);
        for (int row = 0; row < dialog.ListBoxConnectedProjects->count(); ++row)
            if (dialog.ListBoxConnectedProjects->item(row)->text().contains(QStringLiteral("member")))
                dialog.ListBoxConnectedProjects->setCurrentRow(row);
        dialog.btnDeleteProject->click();
        dialog.OkBtn->click();
    });
    FForm->triggerItem("miConnectedTileMapProjects");
    letTimePass();
    ASSERT_EQ(host->tileMapEngine()->connectedMapProjects().getProjects().size(), 1u)
        << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();

    ITileLibrary *library = member->tileMapEngine()->getTileLibrary();
    EXPECT_NE(library, shared);
    EXPECT_EQ(library->getBackgroundColor(), 5);
    EXPECT_EQ(QFileInfo(library->getImageFileName()).fileName(), QStringLiteral("tiles.png"));
    EXPECT_EQ(library->getImageFileType(), QStringLiteral("PNG"));
    EXPECT_EQ(library->getTilesPerLine(), 7);
    EXPECT_EQ(firstPixel(member), 5);

    // Its picture is the one the file keeps.
    switchTo(member);
    run("miSaveProject");
    ASSERT_FALSE(member->unsavedChanges());
    closeCurrentProject();
    ASSERT_FALSE(projectManager()->exists(member));
    member = open(memberFile);
    ASSERT_NE(member, nullptr);
    ASSERT_TRUE(member->isTileMappingEnabled());
    EXPECT_EQ(firstPixel(member), 5);
    // So is its library: the group's empty tile and the tile image it refers to.
    library = member->tileMapEngine()->getTileLibrary();
    EXPECT_EQ(library->getBackgroundColor(), 5);
    EXPECT_EQ(library->getImageFileName(), FHome.filePath(QStringLiteral("tiles.png")));
    EXPECT_EQ(library->getImageFileType(), QStringLiteral("PNG"));
    EXPECT_EQ(library->getTilesPerLine(), 7);
}

// A tile-map project file keeps what its tile library knows beyond the tiles: the empty tile's
// colour, chosen apart from the transparent colour, and the tile image the last export wrote
// (name, type, tiles per row), which the map exports refer to.
class TileMapProjectFileProgramTest : public ConnectedProjectRemovalTest {};

TEST_F(TileMapProjectFileProgramTest, EmptyTileColourAndTileImageSurviveSaveAndReopen)
{
    const QString projectFile = writeProject(QStringLiteral("level.klp"), 64, 32, 1, false);
    TProject *project = open(projectFile);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    ASSERT_FALSE(HasFatalFailure());
    ITileLibrary *library = project->tileMapEngine()->getTileLibrary();
    ASSERT_TRUE(library->getImageFileName().isEmpty());

    // The empty tile gets a colour of its own in the settings window.
    FAnswerer.answerOnce("TDlgTileMapEngineSettings", [](QWidget &window) {
        static_cast<TDlgTileMapEngineSettings &>(window).setTile0Color(6);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
    });
    run("miTileMapingSettings");
    ASSERT_EQ(library->getBackgroundColor(), 6) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_NE(project->transparentColorIndex(), 6);

    // The tile set goes to an image in a folder of its own.
    ASSERT_TRUE(QDir().mkpath(FHome.filePath(QStringLiteral("sheets"))));
    const QString image = FHome.filePath(QStringLiteral("sheets/level tiles.png"));
    FAnswerer.answerOnce("TDlgExportTileLibrary", [this, image](QWidget &window) {
        chooseInNextFileDialog(image);
        static_cast<TDlgExportTileLibrary &>(window).btnExport->click();
    });
    run("miExportTiles");
    ASSERT_TRUE(QFileInfo::exists(image)) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(library->getImageFileName(), image);
    const QString type = library->getImageFileType();
    const int32_t tilesPerLine = library->getTilesPerLine();
    ASSERT_FALSE(type.isEmpty());
    ASSERT_GT(tilesPerLine, 0);

    run("miSaveProject");
    ASSERT_FALSE(project->unsavedChanges());
    closeCurrentProject();
    ASSERT_FALSE(projectManager()->exists(project));
    project = open(projectFile);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->isTileMappingEnabled());
    library = project->tileMapEngine()->getTileLibrary();
    EXPECT_EQ(library->getBackgroundColor(), 6);
    EXPECT_EQ(library->getImageFileName(), image);
    EXPECT_EQ(library->getImageFileType(), type);
    EXPECT_EQ(library->getTilesPerLine(), tilesPerLine);
}

} // namespace
