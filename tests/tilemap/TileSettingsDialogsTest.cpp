/*
 * Drives three tile dialogs through their own widgets: the tile-map engine settings, the settings
 * of a single tile, and the palette's display settings. Each test builds a project or tile, hands
 * it to the dialog through a public pointer, shows the dialog, changes controls and clicks OK. It
 * then checks the dialog's result, the values stored in the project, engine or tile, and in the
 * engine settings tests also the messages shown. The dialogs are shown without a modal loop, so
 * the test code itself goes on to click the buttons and read modalResult().
 */
#include "TileDialogTestSupport.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "history/OperationHistory.h"
#include "tilemap/ui/DlgTileMapEngineSettings.h"
#include "tilemap/ui/DlgTileSetWindowSettings.h"
#include "tilemap/ui/DlgTileSettings.h"

namespace {

class TileSettingsDialogsTest : public TileDialogTest {
protected:
    // Sets the project before show(), because the tests read the filled controls as soon as this
    // returns. The dialog keeps a plain pointer, so the project has to outlive it.
    std::unique_ptr<TDlgTileMapEngineSettings> openSettings(TProject &project)
    {
        auto dialog = std::make_unique<TDlgTileMapEngineSettings>();
        dialog->project = &project;
        dialog->show();
        return dialog;
    }
    // Looks the indexed colour plane of frame 1 up on each call, so a check made after a
    // conversion reads the plane the project has by then.
    static TFrame &canvas(TProject &project) { return *project.getFramePlane(1, fctIndexedColor); }
};

// Converting grows the canvas to whole tiles (top left kept, new pixels in the transparent
// index), cuts it into tiles and leaves nothing to undo; whole tiles are not resized.
TEST_F(TileSettingsDialogsTest, ConversionGrowsToWholeTilesAndClearsTheHistory)
{
    struct TCase {
        int32_t width, height, expectedWidth, expectedHeight;
    };
    // With 16 x 16 tiles, 100 x 70 needs 7 x 5 tiles, which gives 112 x 80; 96 x 64 is exactly 6 x
    // 4 and keeps its size. The test never sets the tile size, so it relies on the dialog
    // proposing 16.
    for (const TCase &c : {TCase{100, 70, 112, 80}, TCase{96, 64, 96, 64}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TProject &project = *plainProject(c.width, c.height);
        project.getLayerStack().setTransparentColor(5);
        // Fills each 16 x 16 cell with one of the colours 10, 11 and 12, which yields three
        // distinct solid tiles. None of them is 5, so pixels added by the resize can be told from
        // the old ones.
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                canvas(project).setPixel(x, y, uint8_t(10 + (x / 16 + y / 16) % 3));
        auto dialog = openSettings(project);
        EXPECT_TRUE(dialog->spinTileWidth->isEnabled());
        EXPECT_EQ(dialog->tile0Color(), 5);
        dialog->btnOk->click();

        EXPECT_EQ(dialog->modalResult(), mrOk);
        EXPECT_EQ(project.projectType, ptTileMap);
        ASSERT_NE(project.tileMapEngine(), nullptr);
        EXPECT_EQ(engine(project).tileWidth(), 16);
        EXPECT_EQ(project.getWidth(), c.expectedWidth);
        EXPECT_EQ(project.getHeight(), c.expectedHeight);
        EXPECT_EQ(canvas(project).getPixel(0, 0), 10);
        // The last original pixel must survive. For 100 x 70 it is (99, 69) in cell (6, 4), and 10
        // + 10 % 3 = 11; for 96 x 64 it is in cell (5, 3), and 10 + 8 % 3 = 12.
        EXPECT_EQ(canvas(project).getPixel(c.width - 1, c.height - 1),
                  10 + ((c.width - 1) / 16 + (c.height - 1) / 16) % 3);
        EXPECT_EQ(canvas(project).getPixel(c.expectedWidth - 1, c.expectedHeight - 1),
                  c.expectedWidth == c.width ? canvas(project).getPixel(c.width - 1, c.height - 1) : 5);
        EXPECT_EQ(library(project).getBackgroundColor(), 5);
        // Three patterns plus the empty tile; the grown cells add patterns cut by the new edge.
        if (c.expectedWidth == c.width)
            EXPECT_EQ(library(project).getTileCount(), 4);
        else
            EXPECT_GT(library(project).getTileCount(), 4);
        EXPECT_EQ(project.operationHistory()->getCount(), 1) << "nothing to undo";
        EXPECT_EQ(project.operationHistory()->getPosition(), 0);
        EXPECT_TRUE(project.unsavedChanges());
        EXPECT_TRUE(takeMessages().isEmpty());
    }
}

// A canvas that cannot grow stops the conversion with the resize's message: nothing is converted.
TEST_F(TileSettingsDialogsTest, RefusedResizeStopsTheConversion)
{
    TProject &project = *plainProject(100, 70);
    // Refuses for every layer. The 100 x 70 canvas matters here: a size already in whole tiles
    // would ask for no resize, and the hook would not come into play.
    project.getLayerStack().setRefusalHookForTesting([](const TProjectLayer &) { return true; });
    auto dialog = openSettings(project);
    dialog->btnOk->click();
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.000D")});
    // No result is set and the dialog stays open, so the user can change the settings or cancel.
    EXPECT_EQ(dialog->modalResult(), mrNone);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(project.projectType, ptUnspecified);
    EXPECT_EQ(project.getWidth(), 100);
    EXPECT_EQ(project.getHeight(), 70);
    EXPECT_EQ(project.operationHistory()->getCount(), 1);
    project.getLayerStack().setRefusalHookForTesting({});
}

// Tile 0's colour: the transparent index; without one, with alpha the colour nearest to white
// (highest index on a tie), without alpha the background index.
TEST_F(TileSettingsDialogsTest, ProposesTheTile0Colour)
{
    struct TCase {
        const char *name;
        bool alpha;
        int32_t transparent;
        int32_t expected;
    };
    // A transparent index of -1 means there is none. Background index 7 is set in all three cases,
    // so the first and third also show that it is passed over there.
    const TCase cases[] = {
        {"transparent index", false, 9, 9},
        {"background index", false, -1, 7},
        {"nearest white, highest wins", true, -1, 200},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = *plainProject(32, 32, c.alpha);
        TRGBTable8 table{};
        for (auto &entry : table)
            entry = TRGBTableEntry{10, 10, 10, 0};
        // Index 3 is close to white but loses to the pure white at 60 and 200; those two tie, and
        // 200 wins as the higher index. All other entries are dark.
        table[3] = TRGBTableEntry{250, 250, 250, 0};
        table[60] = TRGBTableEntry{255, 255, 255, 0};
        table[200] = TRGBTableEntry{255, 255, 255, 0};
        canvas(project).setPalette(&table, fpsOverrideBackup);
        project.getLayerStack().backgroundColorIndex = 7;
        project.getLayerStack().setTransparentColor(c.transparent);
        ASSERT_EQ(project.transparentColorIndex(), c.transparent);
        auto dialog = openSettings(project);
        EXPECT_EQ(dialog->tile0Color(), c.expected);
        EXPECT_EQ(dialog->initialTile0Color(), c.expected);
        EXPECT_EQ(dialog->labelTransparentColorIndex->text(), QString::number(c.expected));
    }
}

// A tile-map project shows its settings with the size fixed; switching a mirror axis off tells
// that the maps need a repair and then applies, with the new tile-0 colour.
TEST_F(TileSettingsDialogsTest, EditsATileMapProjectAndWarnsWhenMirroringIsSwitchedOff)
{
    TProject &project = *tileMapProject(QStringLiteral("map"), 4, 3, 8);
    // Has to come before the dialog opens, since the check box takes its state from the library.
    library(project).setAllowMirrorX(true);
    auto dialog = openSettings(project);
    EXPECT_FALSE(dialog->spinTileWidth->isEnabled());
    EXPECT_EQ(dialog->spinTileWidth->value(), 8);
    EXPECT_TRUE(dialog->CheckBoxMirrorX->isChecked());
    EXPECT_FALSE(dialog->CheckBoxMirrorY->isChecked());

    dialog->CheckBoxMirrorX->setChecked(false);
    dialog->CheckBoxMirrorY->setChecked(true);
    dialog->setTile0Color(12);
    dialog->btnOk->click();
    // One OK switches X off and Y on, yet only one message appears: the one for the axis switched
    // off. Taking the messages also empties the list, which the check after the second dialog
    // depends on.
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.tileMapping.info.mirrorDisabledRepairNeeded")});
    EXPECT_EQ(dialog->modalResult(), mrOk);
    EXPECT_FALSE(library(project).getAllowMirrorX());
    EXPECT_TRUE(library(project).getAllowMirrorY());
    EXPECT_EQ(library(project).getBackgroundColor(), 12);
    EXPECT_EQ(canvas(project).getPixel(0, 0), 12) << "the maps were drawn again";
    EXPECT_TRUE(project.unsavedChanges());

    // Switching mirroring on needs no repair.
    auto again = openSettings(project);
    again->CheckBoxMirrorX->setChecked(true);
    again->btnOk->click();
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_TRUE(library(project).getAllowMirrorX());
}

TEST_F(TileSettingsDialogsTest, TileCodeShowsHexadecimalAndIsStoredOnOk)
{
    TTile tile(8, 8, false);
    tile.setCode(255);
    TDlgTileSettings dialog;
    dialog.tile = &tile;
    dialog.show();
    EXPECT_EQ(dialog.spinEditCode->value(), 255);
    EXPECT_EQ(dialog.lblHexCode->text(), QStringLiteral("$00FF"));
    // The box stops at 65535, the largest value four hexadecimal digits can show, so 70000 is cut
    // down to it. The label follows the box at once and pads with zeros: 0xAB1 reads $0AB1.
    dialog.spinEditCode->setValue(70000);
    EXPECT_EQ(dialog.spinEditCode->value(), 65535);
    EXPECT_EQ(dialog.lblHexCode->text(), QStringLiteral("$FFFF"));
    dialog.spinEditCode->setValue(0xAB1);
    EXPECT_EQ(dialog.lblHexCode->text(), QStringLiteral("$0AB1"));
    EXPECT_EQ(tile.code(), 255) << "nothing before OK";
    dialog.btnOk->click();
    EXPECT_EQ(dialog.modalResult(), mrOk);
    EXPECT_EQ(tile.code(), 0xAB1);
}

// The palette's fixed columns and the library image's tiles per line are one value: 8 columns set
// here lay the exported library image out 8 tiles wide.
TEST_F(TileSettingsDialogsTest, FixedColumnsReachTheLibraryExport)
{
    TProject &project = *tileMapProject(QStringLiteral("columns"), 4, 4, 16);
    addSolidTiles(project, 19);
    TDlgTileSetWindowSettings dialog;
    dialog.project = &project;
    dialog.show();
    EXPECT_FALSE(dialog.checkBoxUseFixedTileColumns->isChecked());
    EXPECT_EQ(dialog.spinEditTileColumns->value(), engine(project).exportSettings().limitTilesPerLineInLibrary);
    dialog.checkBoxUseFixedTileColumns->setChecked(true);
    dialog.spinEditTileColumns->setValue(8);
    dialog.checkBoxMarkDuplicates->setChecked(false);
    dialog.checkBoxMarkEmptyTiles->setChecked(true);
    dialog.btnOk->click();
    EXPECT_EQ(dialog.modalResult(), mrOk);
    // OK writes to two places: the flags go to the tile set display settings, the number of
    // columns to the export settings that the library image uses.
    EXPECT_TRUE(engine(project).tileSetDisplaySettings().useFixedTileColumns);
    EXPECT_FALSE(engine(project).tileSetDisplaySettings().markDuplicateTiles);
    EXPECT_TRUE(engine(project).tileSetDisplaySettings().markEmptyTiles);
    EXPECT_EQ(engine(project).exportSettings().limitTilesPerLineInLibrary, 8);

    const QString file = homePath(QStringLiteral("columns-set.png"));
    ASSERT_EQ(engine(project).exportTileLibrary(file, nullptr), QString());
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    // The 19 solid tiles and the empty tile make 20: two full rows of 8 and a third with 4, so the
    // image is 128 x 48 pixels.
    EXPECT_EQ(image.width(), 8 * 16);
    EXPECT_EQ(image.height(), 3 * 16) << "20 tiles in rows of 8";
}

} // namespace
