/*
 * Exercises the preset and colour constraint dialogs through their real widgets, clicking buttons
 * and then comparing the settings, presets and saved data behind them. Modal dialogs block their
 * caller, so a test first queues an action with a zero timer and then makes the call that opens
 * the dialog; the action runs inside the dialog's own event loop and closes it. Message boxes and
 * file choosers are answered from a scripted service, whose answers must be queued before the
 * click that needs them. The first fixture redirects the home, documents and settings locations to
 * temporary folders, and the second builds on it with three presets and a management dialog.
 * Values are put into a dialog's settings or preset before show(), because showing is what fills
 * the widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../ProjectTestHome.h"
#include "../core/WidgetTestApplication.h"
#include "commands/ui/DlgColorConstraintSettings.h"
#include "commands/ui/DlgColorPalette.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgProjectPresetEdit.h"
#include "commands/ui/DlgProjectPresetManagement.h"
#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/ui/UiUtils.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Frame.h"
#include "project/Project.h"
#include "project/ProjectConfigurations.h"

namespace {

// Isolates each test from the user's files: the environment is redirected in SetUp and the
// process-wide hooks are cleared in TearDown, so nothing carries over to the next test in the same
// process.
class PresetDialogsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        // The base comes first because FConfig, whose path is used below, belongs to it.
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        // Read before the home is prepared, so that TearDown can put back the value from before
        // the test.
        FOldDocs = qgetenv("KL_DOCS_PATH");
        prepareProjectTestHome(FHome);
        // prepareProjectTestHome points the settings at the home; keep the fixture's.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        // The folder has to exist before the export and import tests create files in it directly.
        QDir().mkpath(getUserDataFolder());
    }
    void TearDown() override
    {
        // The hooks outlive a test, and the link opener installed by one test captures a local
        // vector by reference. Resetting them here keeps a later test from calling into a dead
        // stack frame.
        setPresetNotesLinkOpener({});
        setSingleColorEditorHook({});
        qputenv("KL_DOCS_PATH", FOldDocs);
        WidgetTestFixture::TearDown();
    }

    // Runs action on the next modal dialog of type T once it is shown.
    template <typename T>
    void onNextDialog(std::function<void(T &)> action)
    {
        // The timer cannot fire until an event loop runs, which is normally the one of the modal
        // dialog opened next; call this before the blocking call, not after it. The action is
        // captured by value because this method has returned by then. If the active modal widget
        // is missing or of another type, the ASSERT leaves just the lambda and the action is not
        // run.
        QTimer::singleShot(0, [action] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            action(*dialog);
        });
    }

    static void pressKey(QWidget *widget, int key)
    {
        // sendEvent delivers synchronously, so the event may live on the stack. No release event
        // follows.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    QTemporaryDir FHome;
    QByteArray FOldDocs;
    // Records calls and hands out queued answers, but takes effect only in tests that create a
    // TDialogServiceInstaller for it.
    TScriptedDialogService FDialogs;
};

// ---- colour constraints

TEST_F(PresetDialogsTest, ConstraintDialogShowsEnablesAndStores)
{
    TDlgColorConstraintSettings dialog;
    // These are the stored settings. The dialog edits a working copy, so this reference shows the
    // new values only after OK.
    TColorConstraintSettings &s = dialog.settings();
    s.globalColors = {9, 2, 200, 4, 5};
    s.limitOnTiles = true;
    s.tileWidth = 16;
    s.colorsPerTile = 8;
    s.useTilePalettes = false;
    dialog.show();
    EXPECT_TRUE(dialog.checkBoxAllowGlobalColors->isChecked());
    // The text is the number of colours followed by the list in its stored order; nothing is
    // sorted on loading.
    EXPECT_EQ(dialog.labelColorsAllowedEveryWhere->text(), "5: 9,2,200,4,5");
    EXPECT_EQ(dialog.spinEditTileWidth->value(), 16);
    EXPECT_TRUE(dialog.spinEditTileWidth->isEnabled());
    // Colour 0 of the tile palettes only counts while tile palettes are on.
    EXPECT_FALSE(dialog.checkBoxUseColor0InsteadOfTilePaletteColor0->isEnabled());
    dialog.checkBoxUseTilePalettes->click();
    EXPECT_TRUE(dialog.checkBoxUseColor0InsteadOfTilePaletteColor0->isEnabled());
    // Turning the tile limit off greys out the options that depend on it but does not uncheck
    // them, which is why useTilePalettes is still true after OK.
    dialog.checkBoxLimitOnTiles->click();
    EXPECT_FALSE(dialog.checkBoxUseTilePalettes->isEnabled());
    EXPECT_FALSE(dialog.checkBoxUseColor0InsteadOfTilePaletteColor0->isEnabled());
    EXPECT_FALSE(dialog.spinEditMaxOverallColors->isEnabled());

    // Two overall colours with five global ones cannot be met: the limit becomes 5.
    dialog.checkBoxLimitOverallColors->click();
    EXPECT_TRUE(dialog.spinEditMaxOverallColors->isEnabled());
    // The value 2 is accepted by the spin box and corrected on OK: five global colours are allowed
    // everywhere, so the stored limit is raised from 2 to 5.
    dialog.spinEditMaxOverallColors->setValue(2);
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_TRUE(s.limitOverallColors);
    EXPECT_EQ(s.overallColors, 5);
    EXPECT_FALSE(s.limitOnTiles);
    EXPECT_TRUE(s.useTilePalettes);
    EXPECT_EQ(s.globalColors, (QList<int32_t>{9, 2, 200, 4, 5}));
}

TEST_F(PresetDialogsTest, ConstraintDialogDropsGlobalColoursWhenUncheckedAndCancelKeepsAll)
{
    TColorConstraintSettings settings;
    settings.globalColors = {1, 2};
    settings.limitMaxPaletteEntry = true;
    settings.maxPaletteEntry = 15;

    // Queued before editColorConstraintSettings, which returns only when the dialog has closed.
    onNextDialog<TDlgColorConstraintSettings>([](TDlgColorConstraintSettings &d) {
        d.checkBoxAllowGlobalColors->click();
        EXPECT_FALSE(d.btnSelectGlobalColors->isEnabled());
        d.CancelBtn->click();
    });
    // Cancel gives false and leaves the caller's object alone, even though the box was unchecked
    // in the dialog.
    EXPECT_FALSE(editColorConstraintSettings(nullptr, settings, TRGBTable8{}));
    EXPECT_EQ(settings.globalColors, (QList<int32_t>{1, 2}));

    onNextDialog<TDlgColorConstraintSettings>([](TDlgColorConstraintSettings &d) {
        EXPECT_EQ(d.spinEditMaxPaletteEntry->value(), 15);
        d.checkBoxAllowGlobalColors->click();
        d.OKBtn->click();
    });
    EXPECT_TRUE(editColorConstraintSettings(nullptr, settings, TRGBTable8{}));
    // Global colours have no flag of their own: unchecking the box is stored as an empty list. The
    // palette entry limit, which was not touched, must come through unchanged.
    EXPECT_TRUE(settings.globalColors.isEmpty());
    EXPECT_TRUE(settings.limitMaxPaletteEntry);
    EXPECT_EQ(settings.maxPaletteEntry, 15);
}

TEST_F(PresetDialogsTest, GlobalColoursArePickedFromThePalette)
{
    TDlgColorConstraintSettings dialog;
    dialog.settings().globalColors = {7};
    dialog.show();
    onNextDialog<TDlgColorPalette>([](TDlgColorPalette &picker) {
        EXPECT_TRUE(picker.OKBtn->isVisible()); // the edit-only mode
        EXPECT_EQ(picker.getSelectedColors(), std::vector<int32_t>{7});
        // The outcome is the union of the old and new choice in ascending order: 7 was selected
        // already, 30 and 3 join it, and the result is 3, 7, 30.
        picker.setSelectedColors({30, 3});
        picker.OKBtn->click();
    });
    // Calls the handler directly and blocks until the queued action has closed the picker.
    dialog.btnSelectGlobalColorsClick();
    EXPECT_EQ(dialog.workingSettings().globalColors, (QList<int32_t>{3, 7, 30}));
    EXPECT_EQ(dialog.labelColorsAllowedEveryWhere->text(), "3: 3,7,30");
    // Taken only on OK.
    EXPECT_EQ(dialog.settings().globalColors, QList<int32_t>{7});
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.settings().globalColors, (QList<int32_t>{3, 7, 30}));
}

TEST_F(PresetDialogsTest, ProjectConstraintsAreStoredOnOkOnly)
{
    TProject project;
    ASSERT_TRUE(project.setSize(8, 8, 1));
    (*project.getSelectedFramePlane(fctIndexedColor)->getRgbTablePtr())[4] = TRGBTableEntry{1, 2, 3, 0};
    // Setting up the project may itself mark it as changed, so the flag is cleared to make the
    // later checks speak for the dialog alone.
    project.setUnsavedChanges(false);
    onNextDialog<TDlgColorConstraintSettings>([](TDlgColorConstraintSettings &d) {
        EXPECT_EQ(d.rgbTable[4], (TRGBTableEntry{1, 2, 3, 0})); // the active frame's palette
        d.checkBoxLimitOnTiles->click();
        d.CancelBtn->click();
    });
    // A cancelled dialog must neither alter the constraints nor mark the project as changed.
    EXPECT_FALSE(editProjectColorConstraints(nullptr, project));
    EXPECT_FALSE(project.colorConstraintSettings()->limitOnTiles);
    EXPECT_FALSE(project.unsavedChanges());
    onNextDialog<TDlgColorConstraintSettings>([](TDlgColorConstraintSettings &d) {
        d.checkBoxLimitOnTiles->click();
        d.OKBtn->click();
    });
    EXPECT_TRUE(editProjectColorConstraints(nullptr, project));
    EXPECT_TRUE(project.colorConstraintSettings()->limitOnTiles);
    EXPECT_TRUE(project.unsavedChanges());
}

// ---- links in notes

TEST_F(PresetDialogsTest, OnlyWebAndMailLinksOpen)
{
    std::vector<QUrl> opened;
    // Replaces the real opener, so no browser or mail program starts and the URLs can be counted.
    setPresetNotesLinkOpener([&](const QUrl &url) { opened.push_back(url); });
    // Each case pairs an address with whether it may open. The scheme decides: http, https and
    // mailto pass in either letter case, while other schemes, a bare path and an empty address are
    // refused.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"http://example.org/a", true},   {"https://example.org", true}, {"mailto:anna@example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},    {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},   {"smb://host/share", false},   {"/home/anna/x.sh", false},
        {"", false},
    };
    for (const auto &[url, opens] : cases) {
        SCOPED_TRACE(url);
        opened.clear();
        // The return value and the opener must agree: true goes with exactly one call, false with
        // none.
        EXPECT_EQ(openPresetNotesLink(QUrl(QString::fromLatin1(url))), opens);
        EXPECT_EQ(opened.size(), opens ? 1u : 0u);
    }

    // A click on an address in the notes opens it; the rest of the text opens nothing.
    TPresetNotesEdit edit;
    edit.resize(400, 100);
    edit.setNotes("see www.example.org\rfile:///etc/passwd");
    edit.show();
    // A carriage return separates lines in notes, so block 0 holds just the part up to
    // "example.org" and its cursor rectangle gives the position of the first line.
    const QRect first = edit.cursorRect(QTextCursor(edit.document()->findBlockByNumber(0)));
    opened.clear();
    const QString link = edit.linkAt(QPoint(first.left() + edit.fontMetrics().horizontalAdvance("see www.ex"),
                                            first.center().y()));
    EXPECT_EQ(link, "www.example.org");
    // One pixel from the left edge is on or before the word "see", outside the address.
    EXPECT_TRUE(edit.linkAt(QPoint(1, first.center().y())).isEmpty());
    EXPECT_EQ(edit.notes(), "see www.example.org\rfile:///etc/passwd");
    // The notes are plain text: a mail address becomes a link, while markup typed by the user is
    // escaped and shown literally.
    EXPECT_TRUE(presetNotesToHtml("<b> x@y.org").contains("href=\"mailto:x@y.org\""));
    EXPECT_TRUE(presetNotesToHtml("<b>").contains("&lt;b&gt;"));
}

// ---- the editor

TEST_F(PresetDialogsTest, EditorShowsDefinedGroupsAndTheBuiltInWarning)
{
    TDlgProjectPresetEdit dialog;
    // A reference into the dialog's own preset; it is filled before show() and read again after
    // OK.
    TProjectPreset &p = *dialog.selectedPreset;
    p.id = TProjectPreset::standardPresetId;
    p.title = "Standard";
    p.projectType = ptTileMap;
    p.canvasWidth = 20;
    p.canvasHeight = 10;
    p.tileWidth = 8;
    p.tileHeight = 8;
    // The channel depth has a separate flag for being defined, unlike the sizes, where zero means
    // undefined.
    p.channelBitDepthDefined = false;
    p.backgroundPresetMode = bpmColor0_unused; // no entry: shows the first
    p.drawingGridSize = TPoint(6, 7);
    p.notes = "one\rtwo";
    dialog.show();
    EXPECT_TRUE(dialog.shapeBuiltInPresetWarning->isVisible());
    EXPECT_TRUE(dialog.lblTileSize->isVisible());
    EXPECT_TRUE(dialog.checkBoxCanvasSize->isChecked());
    EXPECT_EQ(dialog.spinCanvasWidth->value(), 20);
    EXPECT_FALSE(dialog.checkBoxFrameCount->isChecked());
    // An undefined group still shows a usable starting value, here 1 frame and below a lock grid
    // width of 16, but its fields stay disabled.
    EXPECT_EQ(dialog.spinEditFrameCount->value(), 1);
    EXPECT_FALSE(dialog.spinEditFrameCount->isEnabled());
    EXPECT_TRUE(dialog.checkBoxTileSize->isChecked());
    EXPECT_FALSE(dialog.checkBoxRGBAChannels->isChecked());
    EXPECT_TRUE(dialog.checkBoxBackground->isChecked());
    EXPECT_EQ(dialog.ComboBoxBackground->currentIndex(), 0);
    EXPECT_FALSE(dialog.checkBoxTransparency->isChecked());
    EXPECT_FALSE(dialog.comboboxTransparency->isEnabled());
    EXPECT_TRUE(dialog.checkBoxDrawingGrid->isChecked());
    EXPECT_EQ(dialog.spinEditDrawingGridHeight->value(), 7);
    EXPECT_FALSE(dialog.checkBoxLockGrid->isChecked());
    EXPECT_EQ(dialog.spinEditLockGridWidth->value(), 16);
    EXPECT_EQ(dialog.comboboxColorPalette->itemText(1), "Palette file: ---");
    EXPECT_EQ(dialog.editNotes->notes(), "one\rtwo");
    dialog.close();

    // A copy has an id of its own: no warning. A bitmap font has no frame count to define.
    TDlgProjectPresetEdit copy;
    // assign copies the contents and not the id, so the copy does not count as built in although
    // its source does.
    copy.selectedPreset->assign(p);
    copy.selectedPreset->projectType = ptBitmapFont;
    copy.show();
    EXPECT_FALSE(copy.shapeBuiltInPresetWarning->isVisible());
    EXPECT_FALSE(copy.checkBoxFrameCount->isEnabled());
    EXPECT_FALSE(copy.checkBoxTileSize->isEnabled());
    EXPECT_FALSE(copy.lblTileSize->isVisible());
}

TEST_F(PresetDialogsTest, EditorReducesThePresetsPaletteWhileTheChannelBitsAreOn)
{
    TDlgProjectPresetEdit dialog;
    TProjectPreset &p = *dialog.selectedPreset;
    p.channelBitDepthDefined = true;
    p.channelBitDepthSettings.redBits = 1;
    p.channelBitDepthSettings.greenBits = 1;
    p.channelBitDepthSettings.blueBits = 1;
    TGradient *gradient = p.gradients->addGradient();
    gradient->setRange(0, 255);
    // With one bit per channel every channel is 0 or 255.
    const auto reduced = [](const TRGBTableEntry &e) {
        return (e.red == 0 || e.red == 255) && (e.green == 0 || e.green == 255) && (e.blue == 0 || e.blue == 255);
    };
    const auto countReduced = [&](const TRGBTable8 &table) {
        return std::count_if(table.begin(), table.end(), reduced);
    };
    // defaultColorPalette is a global shared with other tests, so it is saved here and put back at
    // the end.
    const TRGBTable8 savedDefault = defaultColorPalette;
    // No entry of this palette passes the reduced test by itself: entry 0 is (0, 255, 85) and
    // entry 255 is (255, 0, 170). A count of 256 therefore shows that the dialog reduced the
    // colours.
    for (int i = 0; i < 256; ++i)
        defaultColorPalette[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55), 0};
    const TRGBTable8 full = defaultColorPalette;
    dialog.show();
    EXPECT_EQ(countReduced(p.paletteData), 256);

    // The gradients dialog works over that palette.
    bool opened = false;
    onNextDialog<TDlgGradients>([&](TDlgGradients &gradients) {
        opened = true;
        gradients.reject();
    });
    // click() does nothing on a disabled button, so it is enabled by hand first.
    dialog.btnEditGradients->setEnabled(true);
    dialog.btnEditGradients->click();
    // Without this flag the test would pass even if the dialog had never opened.
    EXPECT_TRUE(opened);
    for (int32_t i = 0; i < gradient->getLength(); ++i)
        EXPECT_TRUE(reduced(gradient->getSlot(i)->colorFromPalette)) << "slot " << i;

    // Switched off, the palette is the full one again.
    dialog.checkBoxRGBAChannels->click();
    ASSERT_FALSE(dialog.checkBoxRGBAChannels->isChecked());
    // Reduction loses information, so the full palette must come back from the source and not from
    // the reduced copy.
    EXPECT_TRUE(rgbTablesEqual(p.paletteData, full));
    defaultColorPalette = savedDefault;
}

TEST_F(PresetDialogsTest, EditorOkLeavesUncheckedGroupsUndefined)
{
    TDlgProjectPresetEdit dialog;
    TProjectPreset &p = *dialog.selectedPreset;
    const QString id = p.id;
    p.version = 3;
    p.projectType = ptTileMap;
    p.canvasWidth = p.canvasHeight = 20;
    p.frameCount = 4;
    p.tileWidth = p.tileHeight = 8;
    p.paletteFile = "x.pal";
    p.backgroundPresetMode = bpmBlack;
    p.transparencyPresetMode = tpmAlpha;
    p.drawingGridSize = TPoint(8, 8);
    p.lockGridSize = TPoint(8, 8);
    p.pixelSize = TPoint(2, 2);
    p.imageFileType = "png";
    p.animationFileType = "gif";
    p.gradients->addGradient();
    p.colorConstraints->limitOnTiles = true;
    // The palette file cannot be read here; its error is shown and the default palette used.
    TDialogServiceInstaller dialogs(&FDialogs);
    dialog.show();
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    for (QCheckBox *box : {dialog.checkBoxCanvasSize, dialog.checkBoxFrameCount, dialog.checkBoxTileSize,
                           dialog.checkBoxColorPalette, dialog.checkBoxRGBAChannels, dialog.checkBoxBackground,
                           dialog.checkBoxTransparency, dialog.checkBoxDrawingGrid, dialog.checkBoxLockGrid,
                           dialog.checkBoxImageFileType, dialog.checkBoxAnimationFileType, dialog.checkBoxPixelRatio,
                           dialog.checkBoxGradients, dialog.checkBoxColorConstraints}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Every group filled above must start checked. The two file type boxes are exempt and may
        // be unchecked already.
        EXPECT_TRUE(box->isChecked() || box == dialog.checkBoxImageFileType || box == dialog.checkBoxAnimationFileType);
        box->setChecked(false);
    }
    dialog.editPresetName->setText("Renamed");
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.title, "Renamed");
    EXPECT_EQ(p.projectType, ptTileMap);
    // Undefined has a different form per group: zero for sizes and counts, an empty string for
    // file names and types, a dedicated mode for background and transparency, and empty objects
    // for gradients and constraints. The type, version and id are no group and survive.
    EXPECT_EQ(p.canvasWidth, 0);
    EXPECT_EQ(p.frameCount, 0);
    EXPECT_EQ(p.tileWidth, 0);
    EXPECT_TRUE(p.paletteFile.isEmpty());
    EXPECT_FALSE(p.channelBitDepthDefined);
    EXPECT_EQ(p.backgroundPresetMode, bpbUndefined);
    EXPECT_EQ(p.transparencyPresetMode, tpmUndefined);
    EXPECT_EQ(p.drawingGridSize, TPoint(0, 0));
    EXPECT_EQ(p.lockGridSize, TPoint(0, 0));
    EXPECT_EQ(p.pixelSize, TPoint(0, 0));
    EXPECT_TRUE(p.imageFileType.isEmpty());
    EXPECT_TRUE(p.animationFileType.isEmpty());
    EXPECT_TRUE(p.gradients->isEmpty());
    EXPECT_TRUE(p.colorConstraints->isEmpty());
}

TEST_F(PresetDialogsTest, EditorTakesCheckedGroups)
{
    TDialogServiceInstaller dialogs(&FDialogs);
    // The colour editor answers a blue-green colour (a platform colour word, red in the low byte).
    setSingleColorEditorHook([](uint32_t, const QString &) { return uint32_t(0x00CC8811); });
    TDlgProjectPresetEdit dialog;
    TProjectPreset &p = *dialog.selectedPreset;
    p.tileWidth = p.tileHeight = 8; // not a tile map: not shown, not kept
    dialog.show();
    dialog.checkBoxBackground->click();
    // Entry 4 is the single-colour mode, which brings up the colour panel.
    dialog.ComboBoxBackground->setCurrentIndex(4);
    EXPECT_TRUE(dialog.panelBackgroundColor->isVisible());
    dialog.shapeBackgroundColorClick();
    // The hook's 0x00CC8811 carries red 0x11 in the low byte, then green 0x88 and blue 0xCC. The
    // label and the preset use red first, hence 1188CC.
    EXPECT_EQ(dialog.labelBackgroundColor->text(), "1188CC");
    dialog.checkBoxTransparency->click();
    dialog.comboboxTransparency->setCurrentIndex(1);
    dialog.checkBoxPixelRatio->click();
    dialog.spinEditPixelWidth->setValue(3);
    dialog.checkBoxLockGrid->click();
    dialog.checkBoxEnableLockGrid->click();
    dialog.checkBoxFrameCount->click();
    dialog.spinEditFrameCount->setValue(12);
    // The editor works with line feeds, but the preset stores carriage returns, so "a\nb" is saved
    // as "a\rb".
    dialog.editNotes->setPlainText("a\nb");

    // A tile size checked for a tile map, then the type switched back: no tile size.
    dialog.ComboBoxMediaType->setCurrentIndex(1);
    dialog.checkBoxTileSize->click();
    dialog.ComboBoxMediaType->setCurrentIndex(0);
    dialog.OKBtn->click();
    EXPECT_EQ(p.backgroundPresetMode, bpmColor);
    EXPECT_EQ(p.backgroundColor, 0x1188CCu);
    EXPECT_EQ(p.transparencyPresetMode, tpmGivenIndex);
    // Only the width was changed to 3; the height keeps its starting value of 1. In the same way
    // the lock grid below keeps 16 by 16.
    EXPECT_EQ(p.pixelSize, TPoint(3, 1));
    EXPECT_EQ(p.lockGridSize, TPoint(16, 16));
    EXPECT_TRUE(p.enableLockGrid);
    EXPECT_EQ(p.frameCount, 12);
    // The 8 set before showing and the box checked while the type was a tile map are both dropped,
    // since the type on OK decides.
    EXPECT_EQ(p.tileWidth, 0);
    EXPECT_EQ(p.tileHeight, 0);
    EXPECT_EQ(p.notes, "a\rb");
}

// ---- management

class PresetManagementTest : public PresetDialogsTest {
protected:
    void SetUp() override
    {
        PresetDialogsTest::SetUp();
        // Deliberately not in title order, so that the sorting of the list can be seen.
        for (const auto &[id, title] : std::vector<std::pair<QString, QString>>{
                 {TProjectPreset::standardPresetId, "Standard"}, {"{B}", "beta"}, {"{A}", "Alpha"}}) {
            auto preset = std::make_unique<TProjectPreset>();
            preset->id = id;
            preset->title = title;
            preset->notes = title + " notes";
            FConfigurations.add(std::move(preset));
        }
        FDialog = std::make_unique<TDlgProjectPresetManagement>();
        // The dialog gets a plain pointer, so FConfigurations must outlive it.
        FDialog->projectConfigurations = &FConfigurations;
    }
    void TearDown() override
    {
        // Destroys the dialog while the presets and the redirected environment are still there.
        FDialog.reset();
        PresetDialogsTest::TearDown();
    }

    QStringList listed() const
    {
        QStringList titles;
        for (int i = 0; i < FDialog->listBoxPresets->count(); ++i)
            titles << FDialog->listBoxPresets->item(i)->text();
        return titles;
    }
    void selectRows(const std::vector<int> &rows)
    {
        // setCurrentRow with Select adds to the selection instead of replacing it, so the old one
        // is cleared first. The last row given ends up as the focused one.
        FDialog->listBoxPresets->clearSelection();
        for (int row : rows)
            FDialog->listBoxPresets->setCurrentRow(row, QItemSelectionModel::Select);
    }
    QStringList savedTitles() const
    {
        // Loads into a fresh object, so the result reflects what was written to storage and not
        // what the dialog holds in memory. An empty string from loadPresets means success.
        TProjectConfigurations saved;
        EXPECT_EQ(saved.loadPresets(), QString());
        QStringList titles;
        for (const auto &p : saved.presets())
            titles << p->title;
        return titles;
    }

    TProjectConfigurations FConfigurations;
    std::unique_ptr<TDlgProjectPresetManagement> FDialog;
};

TEST_F(PresetManagementTest, ShowsSortedWithThePreselectionAndItsNotes)
{
    FDialog->preselectedPreset = FConfigurations.getById("{B}");
    FDialog->show();
    // Capitals sort before small letters, so "beta" follows "Standard".
    EXPECT_EQ(listed(), (QStringList{"Alpha", "Standard", "beta"}));
    EXPECT_EQ(FDialog->getSelectedPreset(), FConfigurations.getById("{B}"));
    EXPECT_EQ(FDialog->editNotes->toPlainText(), "beta notes");
    EXPECT_TRUE(FDialog->btnEdit->isEnabled());
    FDialog->listBoxPresets->clearSelection();
    EXPECT_EQ(FDialog->getSelectedPreset(), nullptr);
    EXPECT_FALSE(FDialog->btnEdit->isEnabled());
    EXPECT_FALSE(FDialog->btnExport->isEnabled());
    EXPECT_TRUE(FDialog->editNotes->toPlainText().isEmpty());
}

TEST_F(PresetManagementTest, DeletingKeepsTheStandardPreset)
{
    TDialogServiceInstaller dialogs(&FDialogs);
    FDialog->show();
    selectRows({0, 1, 2});
    // With No the presets and the selection stay, so the second click below works on the same
    // three rows.
    FDialogs.queueMessageResult(mrNo);
    FDialog->btnDeleteClick();
    EXPECT_EQ(listed().size(), 3);
    FDialogs.queueMessageResult(mrYes);
    FDialog->btnDeleteClick();
    // The built-in preset was selected too, yet it is left out of the deletion; the other two go,
    // both from the list and from storage.
    EXPECT_EQ(listed(), QStringList{"Standard"});
    EXPECT_NE(FConfigurations.getById(TProjectPreset::standardPresetId), nullptr);
    EXPECT_EQ(savedTitles(), QStringList{"Standard"});
    EXPECT_EQ(FDialog->getSelectedPreset(), FConfigurations.getById(TProjectPreset::standardPresetId));
}

TEST_F(PresetManagementTest, DuplicatingTwiceGivesTwoCopiesWithOwnIds)
{
    FDialog->show();
    for (int i = 0; i < 2; ++i) {
        // Row 0 remains Alpha in the second round, because "Alpha'" sorts after it.
        selectRows({0}); // Alpha
        FDialog->btnDuplicateClick();
    }
    EXPECT_EQ(listed(), (QStringList{"Alpha", "Alpha'", "Alpha'", "Standard", "beta"}));
    QStringList ids;
    for (const auto &p : FConfigurations.presets())
        ids << p->id;
    ids.removeDuplicates();
    // Three presets plus two copies: five distinct ids remain only if no copy shares one, even
    // though both copies have the same title.
    EXPECT_EQ(ids.size(), 5);
    EXPECT_EQ(savedTitles().size(), 5);

    // A copy of the built-in preset is not built in.
    selectRows({3});
    FDialog->btnDuplicateClick();
    for (const auto &p : FConfigurations.presets()) {
        if (p->title == "Standard'") {
            EXPECT_FALSE(p->isBuiltIn());
        }
    }
}

TEST_F(PresetManagementTest, ExportWritesCfgAndImportAddsCopies)
{
    TDialogServiceInstaller dialogs(&FDialogs);
    FDialog->show();
    selectRows({0, 2}); // Alpha and beta
    const QString typed = QDir(getUserDataFolder()).filePath("mine.txt");
    FDialogs.queueFileName(typed);
    FDialog->btnExportClick();
    const QString written = QDir(getUserDataFolder()).filePath("mine.cfg");
    // The typed extension is replaced, so "mine.txt" is written as "mine.cfg" and no text file
    // appears.
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_FALSE(QFile::exists(typed));
    EXPECT_EQ(FDialogs.calls().back().file.folder, getUserDataFolder());

    // Overwriting needs a Yes.
    QFile::resize(written, 0);
    FDialogs.queueFileName(written);
    FDialogs.queueMessageResult(mrNo);
    FDialog->btnExportClick();
    // The file was cut to zero bytes beforehand, so its size tells whether the export wrote: still
    // 0 after No, more than 0 after Yes.
    EXPECT_EQ(QFileInfo(written).size(), 0);
    // Exporting refreshes the list, which keeps only the focused preset selected.
    selectRows({0, 2});
    FDialogs.queueFileName(written);
    FDialogs.queueMessageResult(mrYes);
    FDialog->btnExportClick();
    EXPECT_GT(QFileInfo(written).size(), 0);

    TProjectConfigurations exported;
    ASSERT_EQ(exported.loadFromFile(written), QString());
    ASSERT_EQ(exported.presets().size(), 2u);

    FDialogs.queueFileName(written);
    FDialog->btnImportClick();
    FDialogs.queueFileName(written);
    FDialog->btnImportClick();
    // Importing does not replace presets of the same title: two are added each time, so 3 + 2 + 2
    // gives 7.
    EXPECT_EQ(listed(), (QStringList{"Alpha", "Alpha", "Alpha", "Standard", "beta", "beta", "beta"}));
    EXPECT_EQ(savedTitles().size(), 7);

    // A damaged file is reported and adds nothing.
    const QString damaged = QDir(getUserDataFolder()).filePath("bad.cfg");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first section is complete and the second header lacks its closing bracket. The whole
    // file is rejected, so not even the good section is imported.
    file.write("[x]\ntitle=x\n[cut");
    file.close();
    // Drops the earlier questions, so that the count below covers this import alone.
    FDialogs.clearCalls();
    FDialogs.queueFileName(damaged);
    FDialog->btnImportClick();
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(FDialogs.calls().back().message.dlgType, mtError);
    EXPECT_EQ(listed().size(), 7);
}

TEST_F(PresetManagementTest, EscapeAndEnterSelectAndCancelCloses)
{
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        TDlgProjectPresetManagement dialog;
        dialog.projectConfigurations = &FConfigurations;
        dialog.preselectedPreset = FConfigurations.getById("{A}");
        // Queued before exec(), which blocks. The reference to the dialog stays valid because the
        // timer fires while exec() is running.
        QTimer::singleShot(0, [&dialog, key] { pressKey(&dialog, key); });
        EXPECT_EQ(dialog.exec(), mrOk);
        EXPECT_EQ(dialog.getSelectedPreset(), FConfigurations.getById("{A}"));
    }
    TDlgProjectPresetManagement dialog;
    dialog.projectConfigurations = &FConfigurations;
    QTimer::singleShot(0, [&dialog] { dialog.CancelBtn->click(); });
    // The cancel button is the one way out tried here that does not give mrOk, so callers can tell
    // it from Escape and Enter.
    EXPECT_EQ(dialog.exec(), mrClose);
}

TEST_F(PresetManagementTest, EditingABuiltInPresetWarnsAndKeepsItsId)
{
    FDialog->show();
    selectRows({1}); // Standard
    onNextDialog<TDlgProjectPresetEdit>([](TDlgProjectPresetEdit &editor) {
        EXPECT_TRUE(editor.shapeBuiltInPresetWarning->isVisible());
        editor.editPresetName->setText("Standard 2");
        editor.OKBtn->click();
    });
    FDialog->btnEditClick();
    // Finding the renamed preset under the standard id shows that editing kept the id.
    const TProjectPreset *standard = FConfigurations.getById(TProjectPreset::standardPresetId);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->title, "Standard 2");
    // Storage returns the presets in title order, although the fixture added the standard one
    // first.
    EXPECT_EQ(savedTitles(), (QStringList{"Alpha", "Standard 2", "beta"}));

    // Adding makes a new preset with an id of its own; cancelling adds nothing.
    onNextDialog<TDlgProjectPresetEdit>([](TDlgProjectPresetEdit &editor) {
        EXPECT_FALSE(editor.shapeBuiltInPresetWarning->isVisible());
        editor.CancelBtn->click();
    });
    FDialog->btnAddClick();
    // Still the three presets of the fixture: the new one is not added until its editor is
    // confirmed.
    EXPECT_EQ(FConfigurations.presets().size(), 3u);
    onNextDialog<TDlgProjectPresetEdit>([](TDlgProjectPresetEdit &editor) {
        editor.editPresetName->setText("Gamma");
        editor.OKBtn->click();
    });
    FDialog->btnAddClick();
    EXPECT_EQ(listed(), (QStringList{"Alpha", "Gamma", "Standard 2", "beta"}));
    EXPECT_FALSE(FDialog->getSelectedPreset()->isBuiltIn());
}

} // namespace
