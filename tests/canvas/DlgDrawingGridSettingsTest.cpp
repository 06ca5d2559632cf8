/*
 * Drives the grid settings dialog through its widgets and checks what each edit does to the
 * project's live grid list. The dialog writes its edits straight into the project, so the tests
 * read the results from there, while copies taken beforehand show whether Cancel restores the
 * list. The fixture builds a 32 x 32 project, a brush, a drawing framework that notes view
 * updates, and the dialog, which tests rebuild when they need a second showing. Saved defaults go
 * through a settings store below a temporary home and are read back both directly and by
 * constructing a new project.
 */
#include "canvas/ui/DlgDrawingGridSettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/PropertyContainerFacade.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "fileio/ProjectManager.h"
#include "image/Frame.h"
#include "painting/BitmapBrush.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "tools/TestDrawingFramework.h"

namespace {

// Everything of a grid list that the dialog may touch, for comparing before and after.
struct TGridSnapshot {
    bool enabled = false;
    bool showPatternRepeatGrid = false;
    uint32_t patternRepeatGridColor = 0;
    std::vector<std::vector<uint8_t>> entries; // the bytes of every field

    // Copies values and bytes instead of keeping pointers, since the dialog changes the entries in
    // place and a snapshot sharing them would change along.
    static TGridSnapshot of(const TGridSettings &settings)
    {
        TGridSnapshot snapshot;
        snapshot.enabled = settings.enabled;
        snapshot.showPatternRepeatGrid = settings.showPatternRepeatGrid;
        snapshot.patternRepeatGridColor = settings.patternRepeatGridColor;
        for (const auto &entry : settings.grids) {
            const TGridEntry &e = *entry;
            std::vector<uint8_t> bytes;
            auto add = [&bytes](const void *data, size_t size) {
                const auto *p = static_cast<const uint8_t *>(data);
                bytes.insert(bytes.end(), p, p + size);
            };
            // Single values are gathered in an array rather than copying the struct, whose padding
            // bytes could differ between equal entries. The colour is cast because a braced list
            // refuses the narrowing from unsigned to signed. A new field has to be added here, or
            // the comparisons will not notice it.
            const int32_t values[] = {int32_t(e.color), e.enabled, e.mode, e.horizontalRule, e.verticalRule,
                                      e.singleVerticalRulePos, e.zoomStartLimit, e.zoomEndLimit, e.boxWidth,
                                      e.boxHeight, e.offsetX, e.offsetY, e.patternWidth, e.patternHeight};
            add(values, sizeof(values));
            // The whole buffers go in, not just the cells that width times height covers. Passing
            // size() as a byte count relies on elements of one byte.
            add(e.pattern.data(), e.pattern.size());
            add(e.patternGridLines.data(), e.patternGridLines.size());
            snapshot.entries.push_back(std::move(bytes));
        }
        return snapshot;
    }
    // Compares member by member, the entries in list order, so two swapped grids count as a
    // difference. The != used by ASSERT_NE is derived from this operator.
    bool operator==(const TGridSnapshot &other) const = default;
};

// The grids as far as they are stored: per entry its mode, switch, colour and zoom limits, with the
// box size and rules of a box grid or the size, cells and derived lines of any other.
std::vector<QString> storedForm(const TGridSettings &settings)
{
    std::vector<QString> entries;
    for (const auto &entry : settings.grids) {
        const TGridEntry &e = *entry;
        QString text = QStringLiteral("mode %1 on %2 colour %3 zoom %4-%5 ")
                           .arg(int(e.mode))
                           .arg(int(e.enabled))
                           .arg(e.color, 6, 16, QLatin1Char('0'))
                           .arg(e.zoomStartLimit)
                           .arg(e.zoomEndLimit);
        if (e.mode == grBox) {
            text += QStringLiteral("box %1x%2 rules %3%4")
                        .arg(e.boxWidth)
                        .arg(e.boxHeight)
                        .arg(int(e.horizontalRule))
                        .arg(int(e.verticalRule));
        } else {
            // Only the cells in use are written, so leftovers behind them do not matter. A 3 x 2
            // pattern has 6 cells and gives 12 hex digits, followed by 24 for its lines at two
            // bytes per cell.
            const int32_t cells = e.patternWidth * e.patternHeight;
            text += QStringLiteral("pattern %1x%2 ").arg(e.patternWidth).arg(e.patternHeight);
            text += QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(e.pattern.data()), cells).toHex());
            text += QLatin1Char(' ');
            text += QString::fromLatin1(
                QByteArray(reinterpret_cast<const char *>(e.patternGridLines.data()), 2 * cells).toHex());
        }
        entries.push_back(text);
    }
    return entries;
}

// Owns everything a dialog test needs. The dialog and the framework get raw pointers to the
// project, so the project has to outlive both.
class DlgDrawingGridSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Has to come before the project is built: setPath does not affect QSettings objects that
        // already exist, and a new project takes its grids from the stored defaults.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(32, 32, 1));
        brush = std::make_unique<TBitmapBrush>();
        framework = std::make_unique<TTestDrawingFramework>(project.get(), brush.get());
        dialog = std::make_unique<TDlgDrawingGridSettings>(nullptr, project.get());
    }
    // Takes things down in reverse order of use: the dialog and the framework go before the
    // project and brush they point to. The colour editor is unregistered because a test may have
    // registered a lambda that refers to its own local variables, which are gone by now.
    void TearDown() override
    {
        dialog.reset();
        setGridColorEditor(nullptr);
        finalizeProjectManager();
        framework.reset();
        brush.reset();
        project.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    // The live list that the dialog edits, not a copy. A reference to an entry holds only until
    // that entry is deleted.
    TGridSettings &grids() { return *project->gridSettings(); }
    // Row -1 clears the current row, which tests use for the state without a selection.
    void select(int row) { dialog->CheckListBoxLayers->setCurrentRow(row); }
    // A changed check state makes the list emit itemChanged, just as a click on the box would, so
    // the dialog's own handler runs.
    void setCheck(int row, bool checked)
    {
        dialog->CheckListBoxLayers->item(row)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    // A brush of one frame whose colour indices count up from 1 (none transparent).
    void makeBrush(int32_t width, int32_t height)
    {
        // A failing ASSERT here leaves only this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(brush->resize(width, height, 1, TPlaneTypeSet{fctIndexedColor}));
        TFrame *frame = brush->getFrame(fctIndexedColor, 1);
        ASSERT_NE(frame, nullptr);
        for (int32_t y = 0; y < height; ++y) {
            // Values stay within 1 to 200, so 0 never occurs. Cell (3, 2) gets 1 + 5 = 6, and
            // (127, 127) wraps round to 1 + 254 % 200 = 55. Neighbours in a row always differ,
            // which gives the derived grid lines something to mark.
            std::vector<uint8_t> row(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x)
                row[size_t(x)] = uint8_t(1 + (x + y) % 200);
            frame->setPixels(0, y, row.data(), width);
        }
    }

    // Declared first and so destroyed last: the directory is removed only after the objects that
    // may use files in it.
    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TBitmapBrush> brush;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<TDlgDrawingGridSettings> dialog;
};

// Runs the same edits for three ways of leaving the dialog, all of which must end in mrCancel and
// the old list.
TEST_F(DlgDrawingGridSettingsTest, CancelTakesBackEveryEdit)
{
    enum TCancelWay { cwButton, cwEscape, cwClose };
    for (TCancelWay way : {cwButton, cwEscape, cwClose}) {
        SCOPED_TRACE(int(way));
        dialog = std::make_unique<TDlgDrawingGridSettings>(nullptr, project.get());
        // Taken before show(), because showing switches the grid display on and Cancel has to take
        // that back as well.
        const TGridSnapshot before = TGridSnapshot::of(grids());
        // Escape ends only a modal dialog.
        dialog->setModal(way == cwEscape);
        dialog->show();
        EXPECT_TRUE(grids().enabled) << "the preview shows the grids";

        dialog->btnAdd->click();
        // Ten entries plus the new one. Add selects the new top row, so the width and zoom values
        // set next go into that entry.
        ASSERT_EQ(grids().grids.size(), 11u);
        dialog->spinEditBoxGridWidth->setValue(7);
        dialog->spinEditZoomLimitEnd->setValue(5);
        setCheck(4, true);
        select(3);
        dialog->radioPatternGrid->click();
        dialog->BtnDown->click();
        select(9);
        dialog->btnDelete->click();
        dialog->checkBoxHorizontalRule->click();
        // Guards the final comparison, which would pass for nothing if the edits had never reached
        // the project.
        ASSERT_NE(TGridSnapshot::of(grids()), before);

        switch (way) {
        case cwButton:
            dialog->Button2->click();
            break;
        case cwEscape: {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key at once, so the result can be checked without running an
            // event loop.
            QCoreApplication::sendEvent(dialog.get(), &escape);
            break;
        }
        case cwClose:
            dialog->close();
            break;
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), mrCancel);
        EXPECT_EQ(TGridSnapshot::of(grids()), before);
    }
}

// Walks the list from 11 entries up to the limit of 32 and down to the single entry that must
// remain.
TEST_F(DlgDrawingGridSettingsTest, ListEditsKeepTheirLimits)
{
    dialog->show();
    // Add inserts an enabled 1 x 1 box grid in light grey at the top, up to 32 entries.
    dialog->btnAdd->click();
    const TGridEntry &added = *grids().grids.front();
    EXPECT_TRUE(added.enabled);
    EXPECT_EQ(added.mode, grBox);
    EXPECT_EQ(added.boxWidth, 1);
    EXPECT_EQ(added.color, 0xC0C0C0u);
    EXPECT_EQ(dialog->CheckListBoxLayers->currentRow(), 0);
    while (grids().grids.size() < 32)
        dialog->btnAdd->click();
    // One click too many: the list is full, so neither the project nor the list box may grow.
    dialog->btnAdd->click();
    EXPECT_EQ(grids().grids.size(), 32u);
    EXPECT_EQ(dialog->CheckListBoxLayers->count(), 32);

    // Deleting the last entry selects the new last one; the only entry stays.
    select(31);
    dialog->btnDelete->click();
    EXPECT_EQ(grids().grids.size(), 31u);
    EXPECT_EQ(dialog->CheckListBoxLayers->currentRow(), 30);
    while (grids().grids.size() > 1) {
        // Row 0 exists however short the list has become, so selecting it afresh makes each delete
        // valid.
        select(0);
        dialog->btnDelete->click();
    }
    select(0);
    dialog->btnDelete->click();
    EXPECT_EQ(grids().grids.size(), 1u);

    // A box size of 0 is stored as 1.
    dialog->spinEditBoxGridWidth->setValue(5);
    // The 5 before it ensures that this is a change, whatever the field showed at first: a spin
    // box emits valueChanged only when its value differs.
    dialog->spinEditBoxGridWidth->setValue(0);
    EXPECT_EQ(grids().grids[0]->boxWidth, 1);
    dialog->spinEditBoxGridHeight->setValue(0);
    EXPECT_EQ(grids().grids[0]->boxHeight, 1);
    // The row's text has to follow the size as stored, not the 0 that was entered.
    EXPECT_EQ(dialog->CheckListBoxLayers->item(0)->text(), TDlgDrawingGridSettings::getListLine(*grids().grids[0]));

    // Without a selection the editing controls are off and do nothing.
    select(-1);
    EXPECT_FALSE(dialog->spinEditBoxGridWidth->isEnabled());
    dialog->BtnDown->click();
    dialog->btnDelete->click();
    EXPECT_EQ(grids().grids.size(), 1u);
}

TEST_F(DlgDrawingGridSettingsTest, UpAndDownMoveTheEntryAndKeepItSelected)
{
    dialog->show();
    // Keeps the address of the entry, not its index. Moving reorders the list's pointers, so the
    // same object must turn up at index 1 after one step up and at 3 after two steps down.
    TGridEntry *third = grids().grids[2].get();
    select(2);
    dialog->btnUp->click();
    EXPECT_EQ(grids().grids[1].get(), third);
    EXPECT_EQ(dialog->CheckListBoxLayers->currentRow(), 1);
    dialog->BtnDown->click();
    dialog->BtnDown->click();
    EXPECT_EQ(grids().grids[3].get(), third);
    EXPECT_EQ(dialog->selectedEntry(), third);
    select(9);
    dialog->BtnDown->click();
    EXPECT_EQ(grids().grids[9].get(), dialog->selectedEntry()) << "the last entry stays last";
}

TEST_F(DlgDrawingGridSettingsTest, ListLinesNameTheModeSizeAndColour)
{
    struct TCase {
        TGridEntryMode mode;
        int32_t a, b;   // box or pattern size
        uint32_t color; // red in the low byte
        const char *line;
    };
    // The colours are stored with red lowest but printed red first, so 0x123456 becomes #563412.
    // The last case shows that a mode other than box gets the pattern wording, even with a size of
    // 0.
    const TCase cases[] = {
        {grBox, 16, 16, 0x505050, "Box 16x16; #505050"},
        {grBox, 8, 4, 0x0000FF, "Box 8x4; #FF0000"},
        {grPattern, 32, 16, 0x123456, "Pattern X=32; Y=16; #563412"},
        {grSingleVerticalRule, 0, 0, 0xE0E0E0, "Pattern X=0; Y=0; #E0E0E0"},
    };
    for (const TCase &c : cases) {
        TGridEntry entry;
        entry.mode = c.mode;
        entry.color = c.color;
        // The size goes into the pair of fields that belongs to the mode; the other pair keeps its
        // defaults.
        if (c.mode == grBox) {
            entry.boxWidth = c.a;
            entry.boxHeight = c.b;
        } else {
            entry.patternWidth = c.a;
            entry.patternHeight = c.b;
        }
        EXPECT_EQ(TDlgDrawingGridSettings::getListLine(entry), QString::fromLatin1(c.line));
    }
}

TEST_F(DlgDrawingGridSettingsTest, PreviewDrawsAtScaleFourAndUpdatesTheViews)
{
    // Everything else is switched off so that the lines found in the picture can come only from
    // the 16 x 16 grid.
    for (auto &entry : grids().grids)
        entry->enabled = false;
    TGridEntry &box16 = *grids().grids[6];
    ASSERT_EQ(box16.boxWidth, 16);
    box16.enabled = true;
    // The preview draws at scale 4, so a start limit of 8 would hide this grid if the limit were
    // obeyed.
    box16.zoomStartLimit = 8; // ignored by the preview
    dialog->show();
    EXPECT_FALSE(framework->updatedViews.empty());
    const QImage preview = dialog->imagePreview->pixmap().toImage();
    ASSERT_FALSE(preview.isNull());
    // Lines every 64 preview pixels in $505050, over the colour ramp.
    EXPECT_EQ(preview.pixel(64, 10) & 0xFFFFFF, 0x505050u);
    EXPECT_EQ(preview.pixel(10, 128) & 0xFFFFFF, 0x505050u);
    EXPECT_NE(preview.pixel(63, 10) & 0xFFFFFF, 0x505050u);
    EXPECT_EQ(dialog->getCanvasId(), QStringLiteral("drawingGridSettings"));
}

// Moved to a screen of another density, or with its screen's density changed, the shown dialog
// draws both pictures again and refills its controls; a hidden one waits for its next showing.
TEST_F(DlgDrawingGridSettingsTest, ScreenOrDensityChangeDrawsThePicturesAgain)
{
    struct TCase {
        const char *what;
        std::function<void(TDlgDrawingGridSettings &)> change;
    };
    // Both changes are simulated: the first sends the event Qt uses for a change of screen, the
    // second emits the screen's signal by hand, without altering the real density.
    const TCase cases[] = {
        {"other screen",
         [](TDlgDrawingGridSettings &d) {
             QEvent event(QEvent::ScreenChangeInternal);
             QCoreApplication::sendEvent(&d, &event);
         }},
        {"density of the screen", [](TDlgDrawingGridSettings &d) { emit d.screen()->logicalDotsPerInchChanged(120); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        dialog = std::make_unique<TDlgDrawingGridSettings>(nullptr, project.get());
        dialog->show();
        select(0);
        // Written straight into the project, so the spin box can show the 7 only if the dialog
        // reads the selected entry again.
        grids().grids[0]->boxWidth = 7; // changed behind the dialog's back
        // Emptied labels have a null pixmap, so a pixmap found afterwards must have been drawn by
        // the change.
        dialog->imagePreview->clear();
        dialog->imagePattern->clear();
        const size_t updates = framework->updatedViews.size();
        c.change(*dialog);
        EXPECT_FALSE(dialog->imagePreview->pixmap().isNull());
        EXPECT_FALSE(dialog->imagePattern->pixmap().isNull());
        EXPECT_GT(framework->updatedViews.size(), updates);
        EXPECT_EQ(dialog->spinEditBoxGridWidth->value(), 7);

        dialog->hide();
        dialog->imagePreview->clear();
        // The same change on the hidden dialog must leave the cleared preview empty.
        c.change(*dialog);
        EXPECT_TRUE(dialog->imagePreview->pixmap().isNull());
    }
}

TEST_F(DlgDrawingGridSettingsTest, OkTurnsTheDisplayOffWithoutEnabledEntries)
{
    struct TCase {
        bool checkOne;
        bool displayAfterOk;
    };
    // The second pass starts with the display switched off by the first one, and showing the
    // dialog turns it on again.
    for (const TCase c : {TCase{false, false}, TCase{true, true}}) {
        dialog = std::make_unique<TDlgDrawingGridSettings>(nullptr, project.get());
        dialog->show();
        for (int row = 0; row < dialog->CheckListBoxLayers->count(); ++row)
            setCheck(row, false);
        if (c.checkOne)
            setCheck(2, true);
        // Unchecking the last entry does not touch the display switch yet; that happens on OK.
        EXPECT_TRUE(grids().enabled);
        dialog->OkBtn->click();
        EXPECT_EQ(dialog->result(), mrOk);
        EXPECT_EQ(grids().enabled, c.displayAfterOk);
        EXPECT_EQ(grids().grids[2]->enabled, c.checkOne);
    }
}

// Uses two further projects, one with a file and one without. OK may replace the grids of the one
// without and must leave the other alone.
TEST_F(DlgDrawingGridSettingsTest, OkHandsTheGridsToProjectsWithoutAFile)
{
    initializeProjectManager();
    TProject *unsaved = projectManager()->createNewProject();
    TProject *saved = projectManager()->createNewProject();
    ASSERT_TRUE(unsaved && saved);
    // An empty file is made under this name before the project gets it, and the inner block closes
    // it again. The assertion below makes sure the project then counts as having a file.
    const QString fileName = FHome.filePath("saved.klp");
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    saved->setFileName(fileName);
    ASSERT_TRUE(saved->hasProjectFile());
    // Set opposite to what the edited project ends with: all its entries get unchecked, so OK
    // turns its display off, and copying that switch along would show.
    unsaved->gridSettings()->enabled = true;
    const TGridSnapshot savedBefore = TGridSnapshot::of(*saved->gridSettings());

    dialog->show();
    select(0);
    dialog->btnDelete->click();
    dialog->btnAdd->click();
    dialog->spinEditBoxGridWidth->setValue(9);
    for (int row = 0; row < dialog->CheckListBoxLayers->count(); ++row)
        setCheck(row, false);
    dialog->CheckBoxUseAsGlobalDefault->setChecked(true);
    dialog->OkBtn->click();

    TGridSnapshot expected = TGridSnapshot::of(grids());
    expected.enabled = true; // each keeps its own display switch
    EXPECT_EQ(TGridSnapshot::of(*unsaved->gridSettings()), expected);
    EXPECT_EQ(TGridSnapshot::of(*saved->gridSettings()), savedBefore);
}

TEST_F(DlgDrawingGridSettingsTest, BrushBecomesThePatternUpTo16384Cells)
{
    // Declared before the installer that points to it, so the service is still there when the
    // installer is destroyed.
    TScriptedDialogService messages;
    TDialogServiceInstaller installer(&messages);
    dialog->show();
    select(4);

    // 128 x 129 is 16512 cells, just over the limit: one message appears and the list stays as it
    // was. 128 x 128 is exactly 16384 and is accepted.
    makeBrush(128, 129);
    const TGridSnapshot before = TGridSnapshot::of(grids());
    dialog->btnGetPattern->click();
    EXPECT_EQ(messages.callCount(TScriptedDialogService::ckShowMessage), 1u);
    EXPECT_EQ(TGridSnapshot::of(grids()), before);

    makeBrush(128, 128);
    dialog->btnGetPattern->click();
    const TGridEntry &entry = *grids().grids[4];
    EXPECT_EQ(entry.mode, grPattern);
    EXPECT_EQ(entry.patternWidth, 128);
    EXPECT_EQ(entry.patternHeight, 128);
    EXPECT_EQ(entry.pattern[0], 1);
    // Cells are stored row by row, so this is index 259, where makeBrush put 1 + (3 + 2) = 6.
    EXPECT_EQ(entry.pattern[128 * 2 + 3], 6); // row 2, column 3
    // Two line bytes belong to each cell, so index 2 is the first byte of cell 1. Its colour 2
    // differs from the 1 of cell 0, which makes a line between them.
    EXPECT_EQ(entry.patternGridLines[2 * 1], 1) << "the grid lines were derived";
    EXPECT_TRUE(dialog->radioPatternGrid->isChecked());
    EXPECT_TRUE(dialog->CheckListBoxLayers->item(4)->text().endsWith(QStringLiteral("X=128; Y=128; #505050")));
    EXPECT_EQ(messages.callCount(TScriptedDialogService::ckShowMessage), 1u);

    // The brush size as a box grid.
    makeBrush(5, 3);
    // Works on the same entry, so the reference still holds: the pattern becomes a 5 x 3 box grid.
    dialog->btnUseBrushSizeRules->click();
    EXPECT_EQ(entry.mode, grBox);
    EXPECT_EQ(entry.boxWidth, 5);
    EXPECT_EQ(entry.boxHeight, 3);
}

TEST_F(DlgDrawingGridSettingsTest, ColourComesFromTheRegisteredEditor)
{
    dialog->show();
    select(2);
    // A release of the left button alone is enough to count as a click on the colour field.
    auto clickShape = [this] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(dialog->GridColorShape, &release);
    };
    clickShape(); // no editor: nothing
    EXPECT_EQ(grids().grids[2]->color, 0x505050u);

    QString contextKey;
    bool accept = false;
    // Captures by reference, so the test can switch between declining and accepting without
    // registering again. The colour is written in either case: when the editor returns false, the
    // dialog must drop it.
    setGridColorEditor([&](const QString &key, uint32_t &color) {
        contextKey = key;
        color = 0x0000FF;
        return accept;
    });
    clickShape();
    EXPECT_EQ(contextKey, QStringLiteral("colorEdit.picks.rulers"));
    EXPECT_EQ(grids().grids[2]->color, 0x505050u) << "declined";
    accept = true;
    clickShape();
    EXPECT_EQ(grids().grids[2]->color, 0x0000FFu);
    EXPECT_TRUE(dialog->CheckListBoxLayers->item(2)->text().endsWith(QStringLiteral("#FF0000")));
}

TEST_F(DlgDrawingGridSettingsTest, SaveAsDefaultGivesNewProjectsTheGridsWithTheirDisplayOff)
{
    // Reads the defaults without a project. The derived pattern lines are calculated afterwards
    // because storedForm includes them.
    auto readDefaults = [](TGridSettings &settings) {
        TRegIniFile store(getRegistryBaseKey());
        const TPropertyContainerFacade container(&store);
        readGridSettings(container, QStringLiteral("Preferences"), settings);
        for (const auto &entry : settings.grids)
            entry->calculatePatternGridLines();
    };
    dialog->show();
    ASSERT_EQ(grids().grids.size(), 10u);
    // A box grid resized, limited and without its vertical rule; a box grid turned into a pattern;
    // a new entry on top; the bottom entry gone.
    select(4);
    dialog->spinEditBoxGridWidth->setValue(7);
    dialog->spinEditBoxGridHeight->setValue(5);
    dialog->spinEditZoomLimitStart->setValue(2);
    dialog->spinEditZoomLimitEnd->setValue(9);
    dialog->checkBoxVerticalRule->click();
    setCheck(4, true);
    select(6);
    makeBrush(3, 2);
    dialog->btnGetPattern->click();
    dialog->btnAdd->click();
    select(10);
    dialog->btnDelete->click();
    ASSERT_EQ(grids().grids.size(), 10u);
    // The new top entry pushed everything down by one, so the grid edited at row 4 is now at 5 and
    // the pattern made at row 6 is at 7. Deleting row 10, the last of 11, brought the count back
    // to 10.
    const TGridEntry &edited = *grids().grids[5];
    ASSERT_EQ(edited.boxWidth, 7);
    ASSERT_FALSE(edited.verticalRule);
    ASSERT_EQ(grids().grids[7]->mode, grPattern);
    // Held as strings, so that Cancel below can change the list without touching the expected
    // result.
    const std::vector<QString> saved = storedForm(grids());

    dialog->btnSaveAsDefault->click();

    TGridSettings stored;
    readDefaults(stored);
    EXPECT_EQ(storedForm(stored), saved);
    ASSERT_EQ(stored.grids.size(), 10u);
    EXPECT_EQ(stored.grids[5]->boxWidth, 7);
    EXPECT_EQ(stored.grids[5]->boxHeight, 5);
    EXPECT_EQ(stored.grids[5]->zoomEndLimit, 9);
    EXPECT_FALSE(stored.grids[5]->verticalRule);
    EXPECT_TRUE(stored.grids[5]->enabled);

    // Cancel takes the edits back from this project, not from the defaults saved meanwhile.
    dialog->Button2->click();
    EXPECT_NE(storedForm(grids()), saved);
    {
        // A new project fills its grids from the stored defaults. Its display is off although it
        // was on in the dialog when they were saved.
        TProject fresh;
        EXPECT_EQ(storedForm(*fresh.gridSettings()), saved);
        EXPECT_FALSE(fresh.gridSettings()->enabled);
    }

    // Saving a shorter list: the entries of the longer one are not read back.
    dialog = std::make_unique<TDlgDrawingGridSettings>(nullptr, project.get());
    dialog->show();
    for (int i = 0; i < 3; ++i) {
        select(0);
        dialog->btnDelete->click();
    }
    // Ten entries came back with Cancel and three are deleted. The store still held ten, so three
    // old ones would follow these seven if saving did not mark where the list ends.
    ASSERT_EQ(grids().grids.size(), 7u);
    dialog->btnSaveAsDefault->click();
    TProject fresh;
    EXPECT_EQ(storedForm(*fresh.gridSettings()), storedForm(grids()));
    EXPECT_FALSE(fresh.gridSettings()->enabled);
}

} // namespace
