/*
 * Drives the dialog for a new project through its widgets and checks what it shows, what it
 * remembers and what project it creates. The fixture sets up the managers and writes a known
 * preset file before a dialog is built, and takes everything down again afterwards. Remembered
 * settings are planted in and read from the dialogs registry directly, so loading and saving can
 * be tested apart. Some controls open a second dialog modally; the action for that one has to be
 * queued beforehand, since the click returns only after it has closed. The last test covers the
 * channel depth dialog by itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>
#include <memory>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgColorChannels.h"
#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/DlgProjectPresetEdit.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/ui/BaseForm.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectManager.h"
#include "image/ColorConstraintProcessor.h"
#include "image/ColorProcessing.h"
#include "project/CurrentProject.h"
#include "project/ProjectConfigurations.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// Planting and reading back both go through this section, so it must be the one the dialog itself
// uses.
const QString settingsSection = QStringLiteral("TDlgCreateProject\\settings");

// Runs action on the modal dialog of type T once it is open; a dialog the action leaves open is
// cancelled, so a test never hangs.
template <typename T>
void whenModal(std::function<void(T &)> action, bool *shown)
{
    *shown = false;
    // The timer fires once an event loop runs, which here is the loop of the modal dialog. So
    // whenModal must be called before the click that opens the dialog, and the bool behind shown
    // must live until that dialog has closed. If no dialog of type T is active, the action is
    // skipped and shown stays false, which the caller then reports.
    QTimer::singleShot(0, [action, shown] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *shown = true;
        action(*dialog);
        // An action that has already clicked OK or Cancel keeps its own result; only a dialog
        // still open is closed here.
        if (dialog->isVisible())
            dialog->done(mrCancel);
    });
}

// Two presets written by hand: the standard one (320 x 200, automatic transparency, black
// background) and a tile map of 40 x 25 tiles of 8 x 8 that leaves the frame count undefined.
const char presetFile[] = "[.info]\r\n"
                          "version=1\r\n"
                          "\r\n"
                          "[preset_default_1]\r\n"
                          "version=1\r\n"
                          "title=Standard\r\n"
                          "type=0\r\n"
                          "canvas.width=320\r\n"
                          "canvas.height=200\r\n"
                          "frameCount=1\r\n"
                          "transparency.mode=1\r\n"
                          "background.mode=3\r\n"
                          "\r\n"
                          "[preset_tiles]\r\n"
                          "version=1\r\n"
                          "title=Another tile map\r\n"
                          "type=1\r\n"
                          "canvas.width=40\r\n"
                          "canvas.height=25\r\n"
                          "tile.width=8\r\n"
                          "tile.height=8\r\n"
                          "tile.mirrorX=1\r\n"
                          "tile.mirrorY=0\r\n";

class CreateProjectDialogTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
        // The managers and hooks have to be ready before a test builds its dialog. TearDown undoes
        // these steps in exactly the reverse order.
        initializeProjectManager();
        initializeFileAccessorManager();
        // Tile-map presets need the tile-map engine's setup.
        registerTileMapEngineHooks();
        // currentProject is a global, so its value is kept and put back by TearDown. The tests
        // start without a current project.
        FPreviousCurrentProject = currentProject;
        currentProject = nullptr;
        writePresetFile(presetFile);
    }
    void TearDown() override
    {
        currentProject = FPreviousCurrentProject;
        unregisterTileMapEngineHooks();
        finalizeFileAccessorManager();
        finalizeProjectManager();
        WidgetTestFixture::TearDown();
    }

    static void writePresetFile(const QByteArray &bytes)
    {
        // The whole file is replaced. If it cannot be opened, the assertion records a failure but
        // ends only this helper, not the test that called it.
        QFile file(TProjectConfigurations::userPresetFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray presetFileBytes()
    {
        QFile file(TProjectConfigurations::userPresetFileName());
        // A file that cannot be opened reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void remember(const char *name, const QString &value)
    {
        openDialogsRegistry()->WriteString(settingsSection, QLatin1String(name), value);
    }
    static QString remembered(const char *name)
    {
        // The fallback tells a value that was never stored from one stored as empty; the palette
        // file check depends on that difference.
        return openDialogsRegistry()->ReadString(settingsSection, QLatin1String(name), QStringLiteral("<none>"));
    }

    THistoryTestEnvironment FEnvironment;
    TProject *FPreviousCurrentProject = nullptr;
};

TEST_F(CreateProjectDialogTest, OpensOnTheStandardPresetWithTheRememberedDefaults)
{
    TDlgCreateProject dialog;
    dialog.show();
    // Both presets of the file written by SetUp, and no others.
    ASSERT_EQ(dialog.comboBoxPreset->count(), 2);
    // The standard preset comes first whatever its title sorts as, and is selected.
    EXPECT_EQ(dialog.comboBoxPreset->itemText(0), QStringLiteral("Standard"));
    EXPECT_EQ(dialog.comboBoxPreset->currentIndex(), 0);
    // Without remembered settings their defaults overwrite the preset's size and modes.
    EXPECT_EQ(dialog.ComboBoxMediaType->currentIndex(), 0);
    // The preset's 320 x 200 gives way to 64 x 64, the defaults of the remembered settings.
    EXPECT_EQ(dialog.spinCanvasWidth->value(), 64);
    EXPECT_EQ(dialog.spinCanvasHeight->value(), 64);
    EXPECT_EQ(dialog.spinFrameCount->value(), 1);
    EXPECT_EQ(dialog.spinTileWidth->value(), 16);
    EXPECT_EQ(dialog.spinTileHeight->value(), 16);
    EXPECT_EQ(dialog.comboboxTransparency->currentIndex(), 1);
    EXPECT_EQ(dialog.presetData().transparencyColorIndex, 0);
    EXPECT_EQ(dialog.labelTransparentColorIndex->text(), QStringLiteral("0"));
    // isHidden asks whether the widget itself was hidden, whatever the state of its parents. The
    // colour index panel belongs to the selected transparency mode, while the background colour
    // panel stays away for background entry 0.
    EXPECT_FALSE(dialog.panelTransparentColorIndex->isHidden());
    EXPECT_EQ(dialog.ComboBoxBackground->currentIndex(), 0);
    EXPECT_TRUE(dialog.panelBackgroundColor->isHidden());
    EXPECT_TRUE(dialog.panelTileSettings->isHidden());
    EXPECT_EQ(dialog.comboboxColorPalette->currentIndex(), 0);
    EXPECT_EQ(dialog.presetData().paletteData, defaultColorPalette);
    EXPECT_EQ(dialog.labelRGBAChannels->text(), QStringLiteral("8-8-8-8"));
    EXPECT_EQ(dialog.labelCanvasWidth->text(), QStringLiteral("Width in pixels"));
    // The name is proposed from the counter's current number without advancing it, so opening a
    // dialog uses up no number.
    EXPECT_EQ(dialog.EditProjectName->text(),
              QStringLiteral("Untitled %1").arg(TProject::untitledProjectCounter()));
}

TEST_F(CreateProjectDialogTest, RememberedValuesApplyAndThoseOutsideTheirRangeReadAsDefaults)
{
    // A remembered preset that no longer exists leaves the first listed one selected.
    remember("presetId", QStringLiteral("preset_gone"));
    struct TCase {
        const char *name;
        const char *stored;
        // Reads the value where it can be seen: some settings have a widget of their own, others
        // only show in the preset data.
        std::function<int32_t(const TDlgCreateProject &)> shown;
        int32_t expected;
    };
    // A value out of range is replaced by the default rather than moved to the nearest limit: a
    // frame count of 10000 becomes 1, a colour index of 256 becomes 0. Values within range, such
    // as a width of 100 or 5 blue bits, come through. The stored background mode 4 is valid and
    // shows as entry 3, one below its number.
    const TCase cases[] = {
        {"canvasWidth", "100", [](const TDlgCreateProject &d) { return d.spinCanvasWidth->value(); }, 100},
        {"canvasHeight", "0", [](const TDlgCreateProject &d) { return d.spinCanvasHeight->value(); }, 64},
        {"frameCount", "10000", [](const TDlgCreateProject &d) { return d.spinFrameCount->value(); }, 1},
        {"tileWidth", "3", [](const TDlgCreateProject &d) { return d.spinTileWidth->value(); }, 16},
        {"tileHeight", "32", [](const TDlgCreateProject &d) { return d.spinTileHeight->value(); }, 32},
        {"channelGreenBits", "9", [](const TDlgCreateProject &d) { return d.presetData().channelBitDepthSettings.greenBits; }, 8},
        {"channelBlueBits", "5", [](const TDlgCreateProject &d) { return d.presetData().channelBitDepthSettings.blueBits; }, 5},
        {"transparencyPresetMode", "7", [](const TDlgCreateProject &d) { return d.comboboxTransparency->currentIndex(); }, 1},
        {"transparencyColorIndex", "256", [](const TDlgCreateProject &d) { return d.presetData().transparencyColorIndex; }, 0},
        {"backgroundPresetMode", "4", [](const TDlgCreateProject &d) { return d.ComboBoxBackground->currentIndex(); }, 3},
        {"backgroundColorIndex", "-1", [](const TDlgCreateProject &d) { return d.presetData().backgroundColorIndex; }, 0},
        {"projectType", "3", [](const TDlgCreateProject &d) { return d.ComboBoxMediaType->currentIndex(); }, 0},
    };
    // All values are planted before one dialog opens, so this also shows that a bad value does not
    // spoil the good ones beside it.
    for (const TCase &c : cases)
        remember(c.name, QString::fromLatin1(c.stored));
    TDlgCreateProject dialog;
    dialog.show();
    EXPECT_EQ(dialog.comboBoxPreset->currentText(), QStringLiteral("Standard"));
    for (const TCase &c : cases)
        EXPECT_EQ(c.shown(dialog), c.expected) << c.name << "=" << c.stored;
    // Green was stored as 9 and falls back to 8, blue keeps its 5, and red and alpha were never
    // stored.
    EXPECT_EQ(dialog.labelRGBAChannels->text(), QStringLiteral("8-8-5-8"));
}

TEST_F(CreateProjectDialogTest, SelectingAPresetShowsItsDefinedValuesAndTheTypesControls)
{
    TDlgCreateProject dialog;
    dialog.show();
    // A value that differs from the default, so that it would be noticed if the preset overwrote
    // it.
    dialog.spinFrameCount->setValue(12);
    dialog.comboBoxPreset->setCurrentIndex(1);
    EXPECT_EQ(dialog.comboBoxPreset->currentText(), QStringLiteral("Another tile map"));
    // The tile map preset switches the media type, and with it the tile panel and the labels
    // checked below, without the type list being touched.
    EXPECT_EQ(dialog.ComboBoxMediaType->currentIndex(), 1);
    EXPECT_EQ(dialog.spinCanvasWidth->value(), 40);
    EXPECT_EQ(dialog.spinCanvasHeight->value(), 25);
    EXPECT_EQ(dialog.spinTileWidth->value(), 8);
    EXPECT_TRUE(dialog.checkBoxTileMirrorX->isChecked());
    // The preset leaves the frame count at 0: the spin edit keeps its value.
    EXPECT_EQ(dialog.spinFrameCount->value(), 12);
    EXPECT_FALSE(dialog.panelTileSettings->isHidden());
    EXPECT_TRUE(dialog.btnUseBrushDimensions->isHidden());
    EXPECT_EQ(dialog.labelCanvasWidth->text(), QStringLiteral("Width in tiles"));
    EXPECT_EQ(dialog.labelFrameCount->text(), QStringLiteral("Tile maps"));
    // Undefined modes show the first entries.
    EXPECT_EQ(dialog.comboboxTransparency->currentIndex(), 0);
    EXPECT_EQ(dialog.ComboBoxBackground->currentIndex(), 0);

    // Entry 2 has no tiles and a fixed frame count, so the tile panel goes and the frame count is
    // locked.
    dialog.ComboBoxMediaType->setCurrentIndex(2);
    EXPECT_TRUE(dialog.panelTileSettings->isHidden());
    EXPECT_FALSE(dialog.spinFrameCount->isEnabled());
    EXPECT_EQ(dialog.labelFrameCount->text(), QStringLiteral("Frames"));
    // This entry needs a colour, so the panel that stays hidden for entry 0 appears.
    dialog.ComboBoxBackground->setCurrentIndex(4);
    EXPECT_FALSE(dialog.panelBackgroundColor->isHidden());
}

TEST_F(CreateProjectDialogTest, ATileMapWiderThan32768PixelsIsRefusedAndTheDialogStaysOpen)
{
    struct TCase {
        int32_t tilesWide;
        bool accepted;
    };
    // With tiles 16 pixels wide, 2049 tiles make 32784 pixels, just over the limit, and 2048 make
    // exactly 32768, which is still allowed.
    for (const TCase c : {TCase{2049, false}, TCase{2048, true}}) {
        // Both numbers are read before the dialog opens, so the checks below hold whatever the
        // previous case left behind.
        const int32_t counter = TProject::untitledProjectCounter();
        const int32_t projects = projectManager()->getCount();
        FEnvironment.takeErrorCount();
        TDlgCreateProject dialog;
        dialog.show();
        // Every value the case depends on is set again, because the refused dialog before it has
        // stored its own.
        dialog.ComboBoxMediaType->setCurrentIndex(1);
        dialog.spinCanvasWidth->setValue(c.tilesWide);
        dialog.spinCanvasHeight->setValue(1);
        dialog.spinTileWidth->setValue(16);
        dialog.spinTileHeight->setValue(16);
        dialog.OKBtn->click();
        // The settings are remembered either way.
        EXPECT_EQ(remembered("canvasWidth"), QString::number(c.tilesWide));
        // Refusal must not close the dialog, so that the size can still be corrected.
        EXPECT_EQ(dialog.isVisible(), !c.accepted) << c.tilesWide;
        if (!c.accepted) {
            // The message says what is wrong: the size, not the memory.
            const auto calls = FEnvironment.dialogs().calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls.front().message.text, getTextValue(QStringLiteral("STRING_CONST.0186")));
            EXPECT_TRUE(calls.front().message.text.contains(QStringLiteral("32768")));
            EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
            EXPECT_EQ(dialog.project, nullptr);
            // A refused size leaves no trace: no project in the manager, and the number for
            // untitled projects is not used up.
            EXPECT_EQ(projectManager()->getCount(), projects);
            EXPECT_EQ(TProject::untitledProjectCounter(), counter);
            continue;
        }
        EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
        EXPECT_EQ(dialog.result(), mrOk);
        ASSERT_NE(dialog.project, nullptr);
        // The project measures in pixels although the dialog asked for tiles: 2048 x 16 = 32768
        // wide and 1 x 16 = 16 high.
        EXPECT_EQ(dialog.project->getWidth(), 32768);
        EXPECT_EQ(dialog.project->getHeight(), 16);
        EXPECT_EQ(dialog.project->projectType, ptTileMap);
        EXPECT_EQ(projectManager()->getCount(), projects + 1);
        // The proposed title was the counter's number; creating takes it exactly once.
        EXPECT_EQ(TProject::untitledProjectCounter(), counter + 1);
    }
}

TEST_F(CreateProjectDialogTest, OkCreatesTheProjectFromTheControlsAndCancelCreatesNothing)
{
    const int32_t counter = TProject::untitledProjectCounter();
    {
        // The cancelled dialog comes first, so the counter check at the end also proves that it
        // took no number.
        TDlgCreateProject dialog;
        dialog.show();
        dialog.CancelBtn->click();
        EXPECT_EQ(dialog.project, nullptr);
    }
    // SetUp starts a fresh project manager, so the count is zero unless cancelling created
    // something.
    EXPECT_EQ(projectManager()->getCount(), 0);
    TDlgCreateProject dialog;
    dialog.show();
    dialog.EditProjectName->setText(QStringLiteral("Sprites"));
    dialog.spinCanvasWidth->setValue(24);
    dialog.spinCanvasHeight->setValue(20);
    dialog.spinFrameCount->setValue(3);
    // Entry 2 is the alpha mode: the project must have alpha enabled, and tpmAlpha must be the
    // value remembered.
    dialog.comboboxTransparency->setCurrentIndex(2);
    dialog.OKBtn->click();
    ASSERT_EQ(dialog.result(), mrOk);
    ASSERT_NE(dialog.project, nullptr);
    EXPECT_EQ(projectManager()->getCount(), 1);
    EXPECT_EQ(dialog.project->getWidth(), 24);
    EXPECT_EQ(dialog.project->getHeight(), 20);
    EXPECT_EQ(dialog.project->getFrameCount(), 3);
    EXPECT_TRUE(dialog.project->isAlphaEnabled());
    EXPECT_TRUE(dialog.project->fileName().contains(QStringLiteral("Sprites")));
    // One number for two dialogs, as only the confirmed one creates a project. It is taken even
    // though the proposed name was replaced by another.
    EXPECT_EQ(TProject::untitledProjectCounter(), counter + 1);
    EXPECT_EQ(remembered("transparencyPresetMode"), QString::number(tpmAlpha));
    EXPECT_EQ(remembered("presetId"), TProjectPreset::standardPresetId);
}

TEST_F(CreateProjectDialogTest, ThePaletteFileEntryReadsTheFileOrOpensThePaletteManager)
{
    // Without a file the entry opens the palette manager; cancelling it keeps the entry with its
    // empty-file text and the default palette.
    {
        TDlgCreateProject dialog;
        dialog.show();
        bool shown = false;
        // Queued before the entry is selected, since selecting it opens the palette manager and
        // returns only once that has closed.
        whenModal<TDlgPaletteManagement>([](TDlgPaletteManagement &manager) { manager.done(mrCancel); }, &shown);
        dialog.comboboxColorPalette->setCurrentIndex(2);
        EXPECT_TRUE(shown);
        EXPECT_EQ(dialog.comboboxColorPalette->currentIndex(), 2);
        EXPECT_TRUE(dialog.comboboxColorPalette->currentText().endsWith(QStringLiteral(" ---")));
        EXPECT_EQ(dialog.presetData().paletteData, defaultColorPalette);
        EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
    }

    // A remembered file in the user's palettes folder is read; a damaged one is reported and the
    // default palette stays.
    struct TCase {
        const char *contents;
        bool readable;
    };
    // The first file is complete: signature, version, a count of 2 and two colours. The second
    // ends after the signature, so it is recognised but cannot be read.
    for (const TCase c : {TCase{"JASC-PAL\r\n0100\r\n2\r\n10 20 30\r\n40 50 60\r\n", true},
                          TCase{"JASC-PAL\r\n", false}}) {
        QFile file(getPalettesFolder() + QStringLiteral("two.pal"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        // Closed before the dialog opens, so that buffered bytes are on disk by the time they are
        // read.
        file.close();
        // Only the name is stored; the dialog looks for it in the palettes folder.
        remember("paletteFile", QStringLiteral("two.pal"));
        FEnvironment.takeErrorCount();
        TDlgCreateProject dialog;
        dialog.show();
        // This holds for both files: even when reading fails, the entry stays selected and goes on
        // showing the file's name.
        EXPECT_EQ(dialog.comboboxColorPalette->currentIndex(), 2);
        EXPECT_TRUE(dialog.comboboxColorPalette->currentText().endsWith(QStringLiteral(" two.pal")));
        const TRGBTable8 &palette = dialog.presetData().paletteData;
        if (c.readable) {
            EXPECT_EQ(palette[0], (TRGBTableEntry{10, 20, 30, 0}));
            EXPECT_EQ(palette[1], (TRGBTableEntry{40, 50, 60, 0}));
            EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
        } else {
            EXPECT_EQ(palette, defaultColorPalette);
            EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
        }
        // Another entry forgets the file in what is remembered.
        dialog.comboboxColorPalette->setCurrentIndex(0);
        dialog.spinCanvasWidth->setValue(70);
        dialog.OKBtn->click();
        EXPECT_EQ(remembered("paletteFile"), QString());
    }
}

TEST_F(CreateProjectDialogTest, ChannelBitsReduceThePreviewedPaletteButAlphaBitsDoNot)
{
    // The program's default palette is built at start-up: give it colours of every value here.
    struct TPaletteGuard {
        // The copy is made when guard is created, before the loop below changes the global
        // palette. The destructor puts it back even when an ASSERT leaves the test early, so later
        // tests see the original colours.
        TRGBTable8 saved = defaultColorPalette;
        ~TPaletteGuard() { defaultColorPalette = saved; }
    } guard;
    for (int i = 0; i < 256; ++i)
        defaultColorPalette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), 0};
    TDlgCreateProject dialog;
    dialog.show();
    struct TCase {
        int32_t red, green, blue, alpha;
        const char *label;
    };
    TRGBTable8 reduced = defaultColorPalette;
    TColorProcessing::rebitTableChannels(&reduced, 5, 6, 5);
    // If the reduction changed nothing, the comparisons below would pass without proving anything.
    ASSERT_NE(reduced, defaultColorPalette);
    // The two cases differ in alpha alone. The palette must be the same for both, so the second
    // also shows that applying 5, 6 and 5 bits again does not alter it further.
    for (const TCase c : {TCase{5, 6, 5, 8, "5-6-5-8"}, TCase{5, 6, 5, 3, "5-6-5-3"}}) {
        bool shown = false;
        whenModal<TDlgColorChannels>(
            [c](TDlgColorChannels &channels) {
                channels.RedBitSpin->setValue(c.red);
                channels.GreenBitSpin->setValue(c.green);
                channels.BlueBitSpin->setValue(c.blue);
                channels.AlphaBitSpin->setValue(c.alpha);
                channels.BtnOk->click();
            },
            &shown);
        // Returns only after the channel dialog has closed, so shown and the label can be checked
        // right away.
        dialog.btnDefineRGBAChannels->click();
        ASSERT_TRUE(shown);
        EXPECT_EQ(dialog.labelRGBAChannels->text(), QLatin1String(c.label));
        EXPECT_EQ(dialog.presetData().paletteData, reduced) << c.label;
        // The preview draws the reduced colours: the cell of entry 17 (row 1, column 1).
        const QImage preview = dialog.previewImage();
        const TRGBTableEntry &entry = reduced[17];
        // Entry 17 is 1 x 16 + 1, and the centre of its cell lies at 1.5 / 16 = 3 / 32 of the
        // width and of the height.
        EXPECT_EQ(preview.pixel(preview.width() * 3 / 32, preview.height() * 3 / 32),
                  qRgb(entry.red, entry.green, entry.blue));
    }
}

TEST_F(CreateProjectDialogTest, SavingAsPresetAddsNothingWhenTheEditorIsCancelled)
{
    // The file is compared byte for byte, so even rewriting it with different formatting on cancel
    // would be noticed.
    const QByteArray before = presetFileBytes();
    TDlgCreateProject dialog;
    dialog.show();
    bool shown = false;
    whenModal<TDlgProjectPresetEdit>([](TDlgProjectPresetEdit &editor) { editor.CancelBtn->click(); }, &shown);
    dialog.btnSaveAsPreset->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(presetFileBytes(), before);
    EXPECT_EQ(dialog.projectConfigurations().presets().size(), 2u);
    EXPECT_EQ(dialog.comboBoxPreset->count(), 2);

    // Confirmed, the new preset is saved with the dialog's values and selected.
    dialog.spinCanvasWidth->setValue(77);
    // This call sets shown back to false, so the second check does not profit from the first
    // dialog.
    whenModal<TDlgProjectPresetEdit>(
        [](TDlgProjectPresetEdit &editor) {
            editor.editPresetName->setText(QStringLiteral("Mine"));
            editor.OKBtn->click();
        },
        &shown);
    dialog.btnSaveAsPreset->click();
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog.comboBoxPreset->count(), 3);
    EXPECT_EQ(dialog.comboBoxPreset->currentText(), QStringLiteral("Mine"));
    // A separate object reads the presets from disk, which proves that the new one was saved and
    // not just added to the dialog's list.
    TProjectConfigurations stored;
    // loadPresets returns a message, and an empty one means success.
    ASSERT_EQ(stored.loadPresets(), QString());
    ASSERT_EQ(stored.presets().size(), 3u);
    // The preset is searched by its title, so the test does not depend on where in the list it
    // ends up.
    bool found = false;
    for (const auto &preset : stored.presets())
        if (preset->title == QStringLiteral("Mine")) {
            found = true;
            // 77 was entered in the project dialog, not in the preset editor, so it must have been
            // carried over from there.
            EXPECT_EQ(preset->canvasWidth, 77);
            EXPECT_TRUE(preset->notes.isEmpty());
        }
    EXPECT_TRUE(found);
}

TEST_F(CreateProjectDialogTest, TheChannelDialogShowsAndReturnsTheFourDepths)
{
    TDlgColorChannels dialog;
    // Blue 0 lies below the range and alpha 9 above it, so they show as 1 and 8.
    dialog.channelBitDepthSettings = TChannelBitDepthSettings{3, 4, 0, 9};
    dialog.show();
    // Values outside 1..8 show as the nearest allowed.
    EXPECT_EQ(dialog.RedBitSpin->value(), 3);
    EXPECT_EQ(dialog.GreenBitSpin->value(), 4);
    EXPECT_EQ(dialog.BlueBitSpin->value(), 1);
    EXPECT_EQ(dialog.AlphaBitSpin->value(), 8);
    dialog.GreenBitSpin->setValue(6);
    // The key goes to the dialog itself and not to a button; Return must confirm as OK does.
    // sendEvent delivers it at once, so the result is there on the next line.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_EQ(dialog.result(), mrOk);
    // All four depths are taken from the spin boxes, so the adjusted 1 and 8 replace the 0 and 9
    // passed in, along with the new green value 6.
    EXPECT_TRUE(dialog.channelBitDepthSettings.equals(TChannelBitDepthSettings{3, 6, 1, 8}));

    TDlgColorChannels cancelled;
    cancelled.channelBitDepthSettings = TChannelBitDepthSettings{2, 2, 2, 2};
    cancelled.show();
    cancelled.RedBitSpin->setValue(7);
    cancelled.BtnCancel->click();
    EXPECT_EQ(cancelled.result(), mrCancel);
    // Cancelling leaves the settings as they were passed in: red stays 2 although its spin box was
    // set to 7.
    EXPECT_EQ(cancelled.channelBitDepthSettings.redBits, 2);
}

} // namespace
