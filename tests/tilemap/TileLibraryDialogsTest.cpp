/*
 * Runs the dialogs for importing a tile library, exporting it and exporting the mapping data, on
 * real projects with a scripted dialog service. A test sets the widgets, starts the action, and
 * then looks at what it left behind: messages, library and palette, operation history, export
 * settings and files on disk. Import tests write indexed images whose pixel values encode the cell
 * they belong to, so one pixel tells which cell became which tile. Messages are cleared as they
 * are taken, so each check sees just those shown since the one before.
 */
#include "TileDialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <functional>

#include "history/OperationHistory.h"
#include "image/BitmapStatistics.h"
#include "tilemap/ConnectedMapProjects.h"
#include "tilemap/TileMapExport.h"
#include "tilemap/TileUndoOperations.h"
#include "tilemap/ui/DlgExportTileLibrary.h"
#include "tilemap/ui/DlgImportTileLibrary.h"
#include "tilemap/ui/DlgTileMappingDataExport.h"
#include "tilemap/ui/FrameExportTileLibrarySettings.h"

namespace {

// A palette whose entries all differ: entry i is (i, 255 - i, i * 7).
TRGBTable8 distinctPalette()
{
    // The blue value wraps at 256: entry 40 is (40, 215, 24), since 280 - 256 = 24. The red value
    // alone already keeps the entries apart.
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
    return table;
}

// An indexed PNG with all 256 entries of the table; pixel(x, y) gives each index.
void writeIndexedPng(const QString &file, int width, int height, const TRGBTable8 &table,
                     const std::function<int(int, int)> &pixel)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> colors;
    for (const TRGBTableEntry &entry : table)
        colors << qRgb(entry.red, entry.green, entry.blue);
    // Set before the pixels: in an indexed image setPixel takes a position in this table, and Qt
    // rejects one the table does not have.
    image.setColorTable(colors);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint(pixel(x, y)));
    // In a helper, ASSERT leaves only the helper; the calling test is marked as failed but carries
    // on.
    ASSERT_TRUE(image.save(file, "PNG"));
}

// Adds a project with a known palette and a one-call import to the dialog fixture.
class TileLibraryDialogsTest : public TileDialogTest {
protected:
    void TearDown() override
    {
        // A runner set by a test may hold references to that test's local variables, so it is
        // dropped here however the test ended.
        registerTileColorImportRunner({});
        TileDialogTest::TearDown();
    }

    // The tile-map project whose palette is distinctPalette(), with 16 x 16 tiles.
    TProject *paletteProject(const QString &name, int32_t tileSize = 16)
    {
        TProject *project = tileMapProject(name, 4, 4, tileSize);
        const TRGBTable8 table = distinctPalette();
        project->setColorPalette(QStringLiteral("allLayers"), 1, &table, fpsOverrideBackup, false);
        // Removes the palette change from the history. A history just cleared counts 1 in these
        // tests, so one recorded step makes 2 and getOperation(1) returns that step.
        project->operationHistory()->clear();
        return project;
    }

    // Takes the two choices as pointers to members, so a test can name a radio button before a
    // dialog exists. Each call builds a new dialog, so no choice carries over from an earlier
    // import. The result is false for a refused and for a cancelled import.
    bool runImport(TProject &project, const QString &file, QRadioButton *TDlgImportTileLibrary::*tiles,
                   QRadioButton *TDlgImportTileLibrary::*colors)
    {
        TDlgImportTileLibrary dialog;
        dialog.project = &project;
        dialog.fileName = file;
        (dialog.*tiles)->setChecked(true);
        (dialog.*colors)->setChecked(true);
        return dialog.importTileLibrary();
    }

    // Returns a reference into the project, so a test that wants to compare with the state before
    // an import must copy the table first.
    static const TRGBTable8 &palette(TProject &project)
    {
        return *project.getFramePlane(1, fctIndexedColor)->getRgbTablePtr();
    }
};

using D = TDlgImportTileLibrary;

// A 96 x 64 image gives 24 tiles (cell 0 stands for the empty tile); tiles and the overwritten
// palette are one undo step.
TEST_F(TileLibraryDialogsTest, ImportsTilesAndPaletteAsOneUndoStep)
{
    TProject &project = *paletteProject(QStringLiteral("import"));
    TRGBTable8 imagePalette = distinctPalette();
    // The image's palette differs from the project's in this one entry, which makes the overwrite
    // visible.
    imagePalette[40] = TRGBTableEntry{1, 2, 3, 0};
    const QString file = homePath(QStringLiteral("tiles.png"));
    // Each cell is filled with 30 plus its number, counted row by row with six cells to a row. The
    // last cell, column 5 of row 3, is number 23 and holds 30 + 5 + 18 = 53.
    writeIndexedPng(file, 96, 64, imagePalette, [](int x, int y) { return 30 + (x / 16) + 6 * (y / 16); });
    const TRGBTable8 before = palette(project);
    const int32_t historyBefore = project.operationHistory()->getCount();

    ASSERT_TRUE(runImport(project, file, &D::radioButtonOverwriteTiles, &D::radioButtonOverwriteColors));
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(library(project).getTileCount(), 24);
    EXPECT_EQ(library(project).getTile(23)->colorFrame().getPixel(5, 5), 30 + 23);
    EXPECT_TRUE(palette(project)[40] == (TRGBTableEntry{1, 2, 3, 0}));
    EXPECT_EQ(project.operationHistory()->getCount(), historyBefore + 1) << "one step";

    project.operationHistory()->undo();
    // A single undo has to take back both tiles and palette; only the empty tile remains.
    EXPECT_EQ(library(project).getTileCount(), 1);
    EXPECT_TRUE(palette(project) == before);
}

// Size and alpha must match the library: the mismatch message, nothing changed.
TEST_F(TileLibraryDialogsTest, RefusesImagesThatDoNotMatchTheLibrary)
{
    TProject &project = *paletteProject(QStringLiteral("mismatch"));
    const QString narrow = homePath(QStringLiteral("narrow.png"));
    // 100 is no multiple of the tile width: six tiles take 96 pixels and 4 are left over. The
    // height of 64 fits, so the width alone is the reason to refuse.
    writeIndexedPng(narrow, 100, 64, distinctPalette(), [](int x, int) { return x % 7; });
    const QString withAlpha = homePath(QStringLiteral("alpha.png"));
    // This size would fit, so here it is only the alpha channel that clashes with a project made
    // without alpha.
    QImage alphaImage(96, 64, QImage::Format_ARGB32);
    alphaImage.fill(qRgba(10, 20, 30, 128));
    ASSERT_TRUE(alphaImage.save(withAlpha, "PNG"));
    const QString notAnImage = homePath(QStringLiteral("notes.png"));
    {
        // The inner block closes the file, and so writes its content out, before the import opens
        // it.
        QFile f(notAnImage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no picture here");
    }
    for (const QString &file : {narrow, withAlpha, notAnImage}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(runImport(project, file, &D::radioButtonOverwriteTiles, &D::radioButtonOverwriteColors));
        const QStringList messages = takeMessages();
        ASSERT_EQ(messages.size(), 1);
        // For the file that is no image only the number of messages is checked; its text is left
        // open.
        if (file != notAnImage) {
            EXPECT_EQ(messages.front(), text("STRING_CONST.tileMapping.error.import.tileLibraryImageMissmatch"));
        }
        EXPECT_EQ(library(project).getTileCount(), 1);
        EXPECT_EQ(project.operationHistory()->getCount(), 1);
        EXPECT_TRUE(palette(project) == distinctPalette());
    }
}

// Keeping the colours maps the pixels onto the project's palette and records no palette step.
TEST_F(TileLibraryDialogsTest, KeepsTheCurrentColours)
{
    TProject &project = *paletteProject(QStringLiteral("keep"));
    // The image's index i shows the project's colour 100 + 3 i.
    TRGBTable8 imagePalette{};
    // The project's colours differ from each other, so each image colour taken from here has
    // exactly one match in the palette.
    const TRGBTable8 own = distinctPalette();
    for (int i = 0; i < 40; ++i)
        imagePalette[size_t(i)] = own[size_t(100 + 3 * i)];
    const QString file = homePath(QStringLiteral("keep.png"));
    // Four cells filled with the image indexes 1 to 4.
    writeIndexedPng(file, 64, 16, imagePalette, [](int x, int) { return 1 + x / 16; });

    ASSERT_TRUE(runImport(project, file, &D::radioButtonPlainAppendTiles, &D::radioButtonKeepCurrentColors));
    EXPECT_TRUE(palette(project) == own);
    // The library's empty tile, then the image's empty-tile cell and its three tiles.
    ASSERT_EQ(library(project).getTileCount(), 5);
    // The image's cell 0 was appended as tile 1, so cell k becomes tile 1 + k. It was filled with
    // image index 1 + k: for k = 1 that is index 2, which shows the project's colour 100 + 3 * 2 =
    // 106.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(library(project).getTile(1 + k)->colorFrame().getPixel(3, 3), 100 + 3 * (1 + k)) << k;
    ASSERT_EQ(project.operationHistory()->getCount(), 2);
    EXPECT_NE(dynamic_cast<TTileEngineOperation *>(project.operationHistory()->getOperation(1)), nullptr)
        << "a tile step alone, no palette step";
    project.operationHistory()->undo();
    EXPECT_EQ(library(project).getTileCount(), 1);
}

// Importing the colours goes through the colour import dialog; cancelling it changes nothing and
// says nothing. Its result recolours the tiles and becomes the palette.
TEST_F(TileLibraryDialogsTest, ImportsColoursThroughTheColourImportDialog)
{
    TProject &project = *paletteProject(QStringLiteral("colors"));
    TRGBTable8 imagePalette = distinctPalette();
    // The project has no such colour, as its own entry 9 is (9, 246, 63). Importing it therefore
    // needs a decision from the colour dialog.
    imagePalette[5] = TRGBTableEntry{9, 9, 9, 0};
    const QString file = homePath(QStringLiteral("colors.png"));
    writeIndexedPng(file, 32, 16, imagePalette, [](int, int) { return 5; });

    int runs = 0;
    // The runner below reads this by reference, so one registration plays the cancelled dialog
    // first and the accepted one later.
    bool accept = false;
    registerTileColorImportRunner([&](TProject &, QWidget *, const TRGBTable8 &colors, const TBitmapStatistics &statistics,
                                      TRGBTable8 &finalTable, TIntArray8 &map) {
        ++runs;
        EXPECT_TRUE(colors[5] == (TRGBTableEntry{9, 9, 9, 0}));
        // The statistics cover the whole image, 512 pixels, including the cell that stands for the
        // empty tile.
        EXPECT_EQ(statistics.colorCounts()[5], 32 * 16);
        if (!accept)
            return false;
        finalTable = distinctPalette();
        finalTable[77] = colors[5];
        // The map leads from an image index to a palette index, with -1 for indexes that get no
        // target. Only index 5 occurs in the image, and it goes to 77, where the new palette holds
        // its colour.
        map.fill(-1);
        map[5] = 77;
        return true;
    });
    EXPECT_FALSE(runImport(project, file, &D::radioButtonAppendNewTiles, &D::radioButtonImportColors));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(library(project).getTileCount(), 1);
    EXPECT_EQ(project.operationHistory()->getCount(), 1);
    EXPECT_TRUE(palette(project) == distinctPalette());

    accept = true;
    ASSERT_TRUE(runImport(project, file, &D::radioButtonAppendNewTiles, &D::radioButtonImportColors));
    // Both cells of the image look the same, and the import adds one tile next to the empty one.
    ASSERT_EQ(library(project).getTileCount(), 2);
    EXPECT_EQ(library(project).getTile(1)->colorFrame().getPixel(0, 0), 77);
    EXPECT_TRUE(palette(project)[77] == (TRGBTableEntry{9, 9, 9, 0}));
    // The second run records one step for tiles and palette together, so the undo below restores
    // both.
    EXPECT_EQ(project.operationHistory()->getCount(), 2);
    project.operationHistory()->undo();
    EXPECT_EQ(library(project).getTileCount(), 1);
    EXPECT_TRUE(palette(project) == distinctPalette());
}

// The library holds 16,384 tiles; an import it would cut short is refused and changes nothing.
TEST_F(TileLibraryDialogsTest, RefusesAnImportTheTileLimitWouldCutShort)
{
    TProject &project = *paletteProject(QStringLiteral("limit"), 4);
    // With the empty tile this makes maxTileCount - 2, which leaves room for exactly two more.
    addSolidTiles(project, maxTileCount - 3);
    ASSERT_EQ(library(project).getTileCount(), maxTileCount - 2);
    const QString small = homePath(QStringLiteral("four.png"));
    // Four tiles of 4 x 4 pixels with the colours 251 to 254. The solid tiles use 1 to 250, so
    // none of these is in the library yet and appending only new tiles does not save enough room.
    writeIndexedPng(small, 16, 4, distinctPalette(), [](int x, int) { return 251 + x / 4; });
    // 129 * 128 = 16,512 cells are more than a library can hold, even when they replace what is
    // there.
    const QString huge = homePath(QStringLiteral("huge.png"));
    writeIndexedPng(huge, 4 * 129, 4 * 128, distinctPalette(), [](int x, int) { return x % 200; });

    struct TCase {
        const char *name;
        QString file;
        QRadioButton *TDlgImportTileLibrary::*mode;
        bool imported;
    };
    const TCase cases[] = {
        {"append all", small, &D::radioButtonPlainAppendTiles, false},
        {"append new", small, &D::radioButtonAppendNewTiles, false},
        {"more cells than the library holds", huge, &D::radioButtonOverwriteTiles, false},
        {"overwrite fits", small, &D::radioButtonOverwriteTiles, true},
    };
    // The case that succeeds has to stay last: it replaces tiles, and the refused cases check that
    // tile 3 still has its first colour.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t history = project.operationHistory()->getCount();
        EXPECT_EQ(runImport(project, c.file, c.mode, &D::radioButtonKeepCurrentColors), c.imported);
        // Holds for the accepted case too, because overwriting replaces tiles in place and leaves
        // those beyond the image alone.
        EXPECT_EQ(library(project).getTileCount(), maxTileCount - 2);
        if (c.imported) {
            EXPECT_TRUE(takeMessages().isEmpty());
            // Image cell 3 is filled with 251 + 3 = 254 and lands on tile 3.
            EXPECT_EQ(library(project).getTile(3)->colorFrame().getPixel(0, 0), 254);
        } else {
            EXPECT_EQ(takeMessages(), QStringList{getTextValueWithArgs(
                                          QStringLiteral("STRING_CONST.tileMapping.error.import.tooManyTiles"),
                                          {QString::number(maxTileCount)})});
            EXPECT_EQ(project.operationHistory()->getCount(), history);
            // Reads (1, 1) because addSolidTiles keeps a round number in (0, 0). Tile 3 is the
            // third one added, hence colour 3.
            EXPECT_EQ(library(project).getTile(3)->colorFrame().getPixel(1, 1), 3);
        }
    }
}

// A project whose settings name no library type exports PNG; the save dialog starts on it.
TEST_F(TileLibraryDialogsTest, ExportsTheLibraryAsPngByDefault)
{
    TProject &project = *paletteProject(QStringLiteral("export"));
    addSolidTiles(project, 3);
    TExportSettings settings = engine(project).exportSettings();
    settings.tileLibraryFileType.clear();
    // exportSettings was read into a local variable, so the cleared type counts only after it is
    // set again.
    engine(project).setExportSettings(settings);

    TDlgExportTileLibrary dialog;
    dialog.project = &project;
    dialog.show();
    // A cancelled save dialog keeps the export dialog open with nothing written.
    dialog.btnExport->click();
    EXPECT_EQ(dialog.modalResult(), mrNone);
    EXPECT_FALSE(project.unsavedChanges());

    // The name has no extension; the file checked below shows that the export adds the one of the
    // chosen type.
    dialogs().queueFileName(homePath(QStringLiteral("library")));
    dialog.btnExport->click();
    EXPECT_EQ(dialog.modalResult(), mrOk);
    const TFileAccessorManager &manager = *fileAccessorManager();
    // The position counts from 0 in the list of writers and is negative when the type is missing,
    // while the save dialog's filterIndex counts from 1. That is the reason for the + 1 below.
    const int32_t pngPosition =
        TFileAccessorManager::getImageFilterIndex(manager.tileLibraryWriteFileAccessors(), QStringLiteral("png"));
    ASSERT_GE(pngPosition, 0);
    const auto &calls = dialogs().calls();
    // The cancelled attempt and the accepted one. The list was not cleared in between, so back()
    // is the second.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().file.filterIndex, pngPosition + 1);
    EXPECT_TRUE(QFileInfo::exists(homePath(QStringLiteral("library.png"))));
    // A finished export stores its type and the full path in the engine's settings, and this
    // change marks the project as unsaved.
    EXPECT_EQ(engine(project).exportSettings().tileLibraryFileType, QStringLiteral("png"));
    EXPECT_EQ(engine(project).exportSettings().tileLibraryFileName, homePath(QStringLiteral("library.png")));
    EXPECT_TRUE(project.unsavedChanges());
}

// Two fixed items, then one per connected project when there is more than one; choosing a project
// exports its library, so the tiles-per-line input is off.
TEST_F(TileLibraryDialogsTest, OptionPanelOffersTheConnectedProjects)
{
    TProject &base = *paletteProject(QStringLiteral("base"));
    TProject &second = *paletteProject(QStringLiteral("second"));
    TProject &third = *paletteProject(QStringLiteral("third"));
    // With an empty uid, the comparison with the panel's setting below could pass although no
    // project was chosen.
    ASSERT_FALSE(third.uid().isEmpty());
    struct TCase {
        std::vector<TProject *> members;
        int expectedItems;
    };
    // A list with only the base project adds nothing to the two fixed items; with three members
    // there are 2 + 3 = 5.
    const TCase cases[] = {{{}, 2}, {{&base}, 2}, {{&base, &second, &third}, 5}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.members.size());
        TConnectedMapProjects list;
        for (TProject *member : c.members)
            list.add(member->uid(), member->fileName());
        // Empties the list left by the case before, so that each case starts from its own members.
        engine(base).connectedMapProjects().clear();
        engine(base).setConnectedProjects(list, false);
        TFrameExportTileLibrarySettings panel;
        panel.initialize(&base);
        ASSERT_EQ(panel.ComboBoxTileLibraryImageType->count(), c.expectedItems);
        EXPECT_TRUE(panel.spinEditMaxTilesPerLine->isEnabled());
        if (c.expectedItems == 5) {
            // Items 0 and 1 are the fixed ones and the projects follow in list order at 2, 3 and
            // 4, so 4 is the third project.
            panel.ComboBoxTileLibraryImageType->setCurrentIndex(4);
            EXPECT_FALSE(panel.spinEditMaxTilesPerLine->isEnabled());
            EXPECT_EQ(panel.getSettings().tileLibraryProjectUid, third.uid());
            EXPECT_FALSE(panel.getSettings().oneImageFilePerTile);
            // Going back to a fixed item must also drop the project chosen before, or the export
            // would still use that project's library.
            panel.ComboBoxTileLibraryImageType->setCurrentIndex(1);
            EXPECT_TRUE(panel.getSettings().oneImageFilePerTile);
            EXPECT_TRUE(panel.getSettings().tileLibraryProjectUid.isEmpty());
        }
    }
}

TEST_F(TileLibraryDialogsTest, TilesPerLineStopWhereTheImageWouldBeTooWide)
{
    // Both pairs give the same image width: 16 * 2048 and 256 * 128 are 32,768 pixels. A larger
    // tile therefore lowers the number allowed in a line.
    for (const auto &[tileSize, maximum] : {std::pair{16, 2048}, std::pair{256, 128}}) {
        TProject &project = *tileMapProject(QStringLiteral("wide%1").arg(tileSize), 1, 1, tileSize);
        TFrameExportTileLibrarySettings panel;
        panel.initialize(&project);
        EXPECT_EQ(panel.spinEditMaxTilesPerLine->maximum(), maximum) << tileSize;
    }
}

// Adds ways to open the mapping data export and to write small scripts. It derives from the
// library tests for their palette project.
class TileMappingDataExportTest : public TileLibraryDialogsTest {
protected:
    std::unique_ptr<TDlgTileMappingDataExport> openExport(TProject &project)
    {
        auto dialog = std::make_unique<TDlgTileMappingDataExport>();
        // Set before the dialog is shown, because the widgets are to start with this project's
        // stored settings.
        dialog->project = &project;
        dialog->show();
        return dialog;
    }
    // A program that may be run, and a file that may not.
    QString writeScript(const QString &name, bool executable)
    {
        const QString path = homePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // The two kinds of script differ in the execute permission alone, so a refusal can only be
        // due to that.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        // Replaces the whole set of permissions, so whatever the system gave the new file by
        // default does not count.
        file.setPermissions(permissions);
        return path;
    }
};

// The checks in their order: folder, base name, post-processor; each refusal writes nothing to the
// engine. Spaces alone are no folder; a base name keeps its spaces.
TEST_F(TileMappingDataExportTest, ChecksTheInputBeforeExporting)
{
    TProject &project = *paletteProject(QStringLiteral("data"));
    addSolidTiles(project, 2);
    const QString notExecutable = writeScript(QStringLiteral("plain.sh"), false);
    // A copy to compare with after each refusal, which must leave the engine's settings untouched.
    const TExportSettings initial = engine(project).exportSettings();
    struct TCase {
        const char *name;
        QString folder, base;
        bool postProcessor;
        QString program;
        const char *message;
    };
    // Only named here, not created: if the folder exists after a refused export, something was
    // written.
    const QString folder = homePath(QStringLiteral("out"));
    // Each case passes the checks before its own, so its message shows which check stopped it. The
    // last one gives an existing folder as the program: folders usually carry the execute
    // permission on Unix, so the check has to ask for a file as well.
    const TCase cases[] = {
        {"blank folder", QStringLiteral("   "), QStringLiteral("set"), false, {},
         "STRING_CONST.tileMapping.error.export.destinationFolderMissing"},
        {"blank base name", folder, QStringLiteral("  "), false, {},
         "STRING_CONST.tileMapping.error.export.baseFileNameMissing"},
        {"empty program path", folder, QStringLiteral("set"), true, {},
         "STRING_CONST.tileMapping.error.export.postProcessorMissing"},
        {"file that cannot run", folder, QStringLiteral("set"), true, notExecutable,
         "STRING_CONST.tileMapping.error.export.postProcessorMissing"},
        {"program path of a folder", folder, QStringLiteral("set"), true, homePath(QString()),
         "STRING_CONST.tileMapping.error.export.postProcessorMissing"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = openExport(project);
        dialog->editDestinationDirectory->setText(c.folder);
        dialog->editBaseFileName->setText(c.base);
        dialog->checkBoxEnablePostProcessor->setChecked(c.postProcessor);
        // The check box switches the path and its button on and off together, and does so at once,
        // before any export.
        EXPECT_EQ(dialog->editPostProcessorPath->isEnabled(), c.postProcessor);
        EXPECT_EQ(dialog->btnSelectPostProcessor->isEnabled(), c.postProcessor);
        dialog->editPostProcessorPath->setText(c.program);
        dialog->btnExport->click();
        EXPECT_EQ(takeMessages(), QStringList{text(c.message)});
        // The dialog stays open after a refusal, so the user can correct the input.
        EXPECT_EQ(dialog->modalResult(), mrNone);
        EXPECT_TRUE(engine(project).exportSettings().equals(initial));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }

    // A new dialog, filled from settings that the refused attempts did not change.
    auto dialog = openExport(project);
    dialog->editDestinationDirectory->setText(folder);
    dialog->editBaseFileName->setText(QStringLiteral(" set "));
    dialog->btnExport->click();
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(dialog->modalResult(), mrOk);
    EXPECT_EQ(engine(project).exportSettings().baseFileName, QStringLiteral(" set "));
    EXPECT_EQ(engine(project).exportSettings().destinationDirectory, folder);
    // The file name is built from the base name with its spaces, which gives " set .filelist.txt".
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/ set .filelist.txt")));
}

// A connected project that is not loaded stops only an export of the connected projects' maps:
// the message, the focus on the check box and nothing written to the engine. Without the check
// box the export runs.
TEST_F(TileMappingDataExportTest, ConnectedProjectsNotLoadedStopOnlyTheExportOfTheirMaps)
{
    TProject &project = *paletteProject(QStringLiteral("group"));
    addSolidTiles(project, 2);
    TConnectedMapProjects list;
    list.add(project.uid(), project.fileName());
    // No project with this uid was created, so the list has one member that is loaded and one that
    // is not.
    list.add(QStringLiteral("uid-away"), homePath(QStringLiteral("away.klp")));
    engine(project).connectedMapProjects().apply(list);
    const TExportSettings initial = engine(project).exportSettings();
    const QString folder = homePath(QStringLiteral("group-out"));

    auto dialog = openExport(project);
    dialog->editDestinationDirectory->setText(folder);
    dialog->editBaseFileName->setText(QStringLiteral("level"));
    dialog->checkBoxExportConnectedProjects->setChecked(true);
    dialog->btnExport->click();
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.tileMapping.error.export.connectedProjectsNotLoaded")});
    EXPECT_EQ(dialog->modalResult(), mrNone);
    // focusWidget names the child that last received setFocus inside the dialog, so the check does
    // not depend on the dialog being the active window.
    EXPECT_EQ(dialog->focusWidget(), dialog->checkBoxExportConnectedProjects);
    EXPECT_TRUE(engine(project).exportSettings().equals(initial));
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The same dialog goes on after the refusal. The missing project is still in the list, so
    // clearing the check box is the only change that lets the export through.
    dialog->checkBoxExportConnectedProjects->setChecked(false);
    dialog->btnExport->click();
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(dialog->modalResult(), mrOk);
    EXPECT_FALSE(engine(project).exportSettings().exportConnectedProjectMaps);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/level.filelist.txt")));
}

// Only a change of the settings marks the project unsaved; an unsaved mark from elsewhere stays.
TEST_F(TileMappingDataExportTest, MarksUnsavedOnlyWhenTheSettingsChange)
{
    TProject &project = *paletteProject(QStringLiteral("unsaved"));
    const QString folder = homePath(QStringLiteral("maps"));
    // The passes build on each other, because the engine keeps the settings between them. The
    // first stores a new folder and base name and so marks the project; the second exports the
    // same values and leaves it unmarked; the third also changes nothing but starts with a mark,
    // which has to survive. In another order the expected values would not hold.
    for (const auto &[unsavedBefore, expected] : {std::pair{false, true}, std::pair{false, false},
                                                  std::pair{true, true}}) {
        project.setUnsavedChanges(unsavedBefore);
        auto dialog = openExport(project);
        dialog->editDestinationDirectory->setText(folder);
        dialog->editBaseFileName->setText(QStringLiteral("level"));
        dialog->btnExport->click();
        ASSERT_EQ(dialog->modalResult(), mrOk);
        EXPECT_EQ(project.unsavedChanges(), expected) << unsavedBefore;
    }
}

// The dialog shows the stored settings: the writers at their positions in the registry's lists.
TEST_F(TileMappingDataExportTest, ShowsTheStoredSettings)
{
    TProject &project = *paletteProject(QStringLiteral("shown"));
    const TFileAccessorManager &manager = *fileAccessorManager();
    // The test stores the writer at position 1, because position 0 could also be shown when the
    // setting is ignored.
    ASSERT_GE(manager.tileMapFileAccessors().size(), 2u);
    TExportSettings settings = engine(project).exportSettings();
    settings.tileMapFileType = manager.tileMapFileAccessors()[1]->getFileTypeId();
    settings.tileLibraryFileType = QStringLiteral("no such type");
    settings.destinationDirectory = homePath(QStringLiteral("d"));
    settings.baseFileName = QStringLiteral("b");
    settings.executePostProcessor = true;
    // Only shown in the dialog; this test exports nothing, so the program is not started.
    settings.postProcessorFile = QStringLiteral("/bin/true");
    settings.exportConnectedProjectMaps = false;
    engine(project).setExportSettings(settings);
    auto dialog = openExport(project);
    // The box lists each writer of the registry, so a position in the box is also a position in
    // that list.
    EXPECT_EQ(dialog->comboboxTileLibraryFileType->count(), int(manager.tileLibraryWriteFileAccessors().size()));
    EXPECT_EQ(dialog->comboboxTileLibraryFileType->currentIndex(), 0) << "an unknown type selects the first writer";
    EXPECT_EQ(dialog->comboboxTileMapFileType->currentIndex(), 1);
    EXPECT_EQ(dialog->editDestinationDirectory->text(), settings.destinationDirectory);
    EXPECT_EQ(dialog->editBaseFileName->text(), QStringLiteral("b"));
    EXPECT_TRUE(dialog->checkBoxEnablePostProcessor->isChecked());
    EXPECT_TRUE(dialog->editPostProcessorPath->isEnabled());
    EXPECT_EQ(dialog->editPostProcessorPath->text(), QStringLiteral("/bin/true"));
    EXPECT_FALSE(dialog->checkBoxExportConnectedProjects->isChecked());
}

// A program typed (or picked) in the dialog counts as the user's choice; one that came with the
// project's settings is asked about before it runs.
TEST_F(TileMappingDataExportTest, TypedPostProcessorCountsAsConfirmed)
{
    TProject &project = *paletteProject(QStringLiteral("post"));
    // The script can really run, so a refusal in this test comes from the answer and not from the
    // check of the file.
    const QString program = writeScript(QStringLiteral("post.sh"), true);
    const QString folder = homePath(QStringLiteral("post-out"));
    TExportSettings settings = engine(project).exportSettings();
    settings.destinationDirectory = folder;
    settings.baseFileName = QStringLiteral("p");
    settings.executePostProcessor = true;
    settings.postProcessorFile = program;
    engine(project).setExportSettings(settings);

    auto fromProject = openExport(project);
    // Answers the question about the program with no.
    dialogs().queueMessageResult(mrNo);
    fromProject->btnExport->click();
    const QStringList asked = takeMessages();
    // First the question, then the notice that the program is not allowed.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.back(), text("STRING_CONST.tileMapping.error.export.postProcessorNotAllowed"));
    EXPECT_EQ(fromProject->modalResult(), mrNone);
    // Saying no must not leave the program allowed, or the next export would run it without
    // asking.
    EXPECT_FALSE(isPostProcessorAllowed(program));

    auto typed = openExport(project);
    // Emptied first, so that the text set below is a change and not the path already loaded from
    // the project.
    typed->editPostProcessorPath->clear();
    // Qt sends textEdited for typing but not for setText, so the signal is sent by hand to stand
    // for the user. The setText that follows supplies the path the export reads.
    emit typed->editPostProcessorPath->textEdited(program);
    typed->editPostProcessorPath->setText(program);
    typed->btnExport->click();
    // No answer was queued for this export, and the empty list shows that none was needed.
    EXPECT_TRUE(takeMessages().isEmpty()) << "no question";
    EXPECT_EQ(typed->modalResult(), mrOk);
    // The permission is asked for by path and not through the dialog, so it holds beyond the
    // dialog that gave it.
    EXPECT_TRUE(isPostProcessorAllowed(program));
}

// The program chooser lists what can run here: files with the execute permission, any name.
TEST_F(TileMappingDataExportTest, ProgramChooserListsExecutableFiles)
{
    TProject &project = *paletteProject(QStringLiteral("chooser"));
    auto dialog = openExport(project);
    // The filter is a set of flags: Files keeps plain folders from counting as a choice, and
    // Executable asks for the permission.
    const QDir::Filters filter = dialog->openPostProcessorFileDialog->filter();
    EXPECT_TRUE(filter.testFlag(QDir::Executable));
    EXPECT_TRUE(filter.testFlag(QDir::Files));
    // Joining the filters lets one search cover them all; a pattern by extension would hide
    // programs without one.
    EXPECT_FALSE(dialog->openPostProcessorFileDialog->nameFilters().join(' ').contains(QStringLiteral(".exe")));
    // The user picks one file that is already there and cannot enter a new name.
    EXPECT_EQ(dialog->openPostProcessorFileDialog->fileMode(), QFileDialog::ExistingFile);
}

} // namespace
