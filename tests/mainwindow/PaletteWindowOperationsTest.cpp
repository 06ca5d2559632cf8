// The palette window's edit page in the main window, used as a user uses it: the colour field and
// the RGB bars after edits, and the operations of the page's menu and the Remap button on a small
// picture whose colour counts are known.

#include "FrameColorCommandsFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <set>
#include <tuple>

#include "commands/PaletteEditDisplay.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgReduceColors.h"
#include "image/ColorTable.h"
#include "project/ProjectSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

namespace {

QString webText(const TRGBTableEntry &entry)
{
    return QStringLiteral("%1").arg((entry.red << 16) | (entry.green << 8) | entry.blue, 6, 16, QLatin1Char('0')).toUpper();
}

class PaletteWindowOperationsTest : public FrameColorCommandsTest {
protected:
    void SetUp() override
    {
        FrameColorCommandsTest::SetUp();
        FPalette = new TDlgFloatingPalette(FForm.get()); // owned by the form
    }

    // A one-frame project of 16 x 12 pixels whose palette gives every entry a colour of its own
    // (entry i: red i, green 255 - i, blue (i * 7) mod 256), shown in the palette window. The
    // picture: row 0 holds 9, 7 and ten 8s, row 1 four 7s and two 9s, the last pixel is 240 and
    // all others 3; so 8 is used 10 times, 7 five times and 9 three times, and scanning from the
    // top left meets 9, 7, 8, 3 and 240 in this order.
    TProject *openProject()
    {
        TProject *project = newProject(1);
        TRGBTable8 table{};
        for (int32_t i = 0; i < 256; ++i)
            table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 7) % 256), 0};
        TFrame &frame = colorFrame(*project, 1);
        frame.setPalette(&table, fpsOverrideBackup);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                frame.setPixel(x, y, 3);
        frame.setPixel(0, 0, 9);
        frame.setPixel(1, 0, 7);
        for (int32_t x = 2; x < 12; ++x)
            frame.setPixel(x, 0, 8);
        for (int32_t x = 0; x < 4; ++x)
            frame.setPixel(x, 1, 7);
        frame.setPixel(4, 1, 9);
        frame.setPixel(5, 1, 9);
        frame.setPixel(15, 11, 240);
        project->backupActiveFrameData();
        run("miShowPaletteWindow", viaMenu);
        EXPECT_TRUE(FPalette->isVisible());
        FPalette->loadDataFromProject();
        return project;
    }

    void showPage(TDlgFloatingPalette::TPage page)
    {
        FPalette->tabControlOverallEditSwitch->setCurrentIndex(1);
        FPalette->PageControlModes->setCurrentIndex(page);
        ASSERT_TRUE(FPalette->PageControlModes->isVisible());
    }

    void mouse(QEvent::Type type, int32_t slot, Qt::MouseButtons held, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        const QPointF at = FPalette->editArea().grid().getColorSlotRect(slot).center();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, FPalette->PaintboxPalette->mapToGlobal(at), button, held, keys);
        QCoreApplication::sendEvent(FPalette->PaintboxPalette, &event);
    }

    // Selects exactly these slots on the edit page, with Ctrl-clicks in single mode.
    void selectSlots(std::initializer_list<int32_t> indices)
    {
        FPalette->ActionSelectNone->trigger();
        FPalette->btnSingleSelectCE->click();
        for (const int32_t slot : indices) {
            mouse(QEvent::MouseButtonPress, slot, Qt::LeftButton, Qt::ControlModifier);
            mouse(QEvent::MouseButtonRelease, slot, Qt::NoButton, Qt::ControlModifier);
        }
        ASSERT_EQ(grid().getSelectionSize(), int32_t(indices.size()));
        for (const int32_t slot : indices)
            ASSERT_TRUE(grid().inSelection(slot)) << slot;
    }

    TPaletteEditDisplay &grid() { return FPalette->editArea().grid(); }

    // The colour of every pixel of the picture, row by row.
    static std::vector<TRGBTableEntry> pictureColors(TProject &project)
    {
        const TFrame &frame = colorFrame(project, 1);
        std::vector<TRGBTableEntry> colors;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                colors.push_back(frame.getRgbTableEntry(frame.getPixel(x, y)));
        return colors;
    }

    static std::vector<int32_t> pixels(TProject &project)
    {
        const TFrame &frame = colorFrame(project, 1);
        std::vector<int32_t> values;
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 16; ++x)
                values.push_back(frame.getPixel(x, y));
        return values;
    }

    static TRGBTable8 palette(TProject &project) { return *colorFrame(project, 1).getRgbTablePtr(); }

    // Undo from the main menu gives back the palette and the pixels.
    void expectUndoRestores(TProject &project, const TRGBTable8 &table, const std::vector<int32_t> &values)
    {
        run("miUndo", viaMenu);
        EXPECT_TRUE(rgbTablesEqual(palette(project), table));
        EXPECT_EQ(pixels(project), values);
    }

    // Accepts the frame range dialog when the command asks for one.
    void acceptFrameRange()
    {
        whenShown<TDlgFrameRange>([](TDlgFrameRange &dialog) { dialog.OKBtn->click(); });
    }

    // Drags the slot onto another one with the left button.
    void drag(int32_t from, int32_t to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    TRGBTableEntry entry(TProject &project, int32_t index) { return colorFrame(project, 1).getRgbTableEntry(uint8_t(index)); }

    TDlgFloatingPalette *FPalette = nullptr;
};

// The colour field shows the foreground entry once a rearrangement is stored, whichever way it is
// stored: the OK button, Enter (the window's store action) or the release of the mouse button.
TEST_F(PaletteWindowOperationsTest, StoringARearrangementShowsTheForegroundEntryInTheColourField)
{
    TProject *project = openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    if (!FPalette->actionMoveOnDrag->isChecked())
        FPalette->actionMoveOnDrag->trigger();
    FPalette->btnSingleSelectCE->click();
    FPalette->miAutoSelectFirstColor->setChecked(true);

    for (const char *way : {"OK", "store action", "release"}) {
        SCOPED_TRACE(way);
        const bool onRelease = QByteArray(way) == "release";
        FPalette->miAutoCommitMovement->setChecked(onRelease);
        // The press makes entry 10 the foreground colour; the move puts entry 11's colour there.
        const TRGBTableEntry moved = entry(*project, 11);
        drag(10, 12);
        ASSERT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 10);
        if (!onRelease) {
            ASSERT_TRUE(FPalette->btnOkCE->isVisible());
            if (QByteArray(way) == "OK")
                QTest::mouseClick(FPalette->btnOkCE, Qt::LeftButton);
            else
                FPalette->actionFinalizePendingCEOperations->trigger();
        }
        EXPECT_FALSE(FPalette->btnOkCE->isVisible());
        ASSERT_EQ(entry(*project, 10), moved);
        EXPECT_EQ(FPalette->editWebColor->text(), webText(moved));
    }
}

// On channels of fewer than 8 bits, the bar that was moved shows the value the channel holds.
TEST_F(PaletteWindowOperationsTest, RgbBarsOnReducedChannelsStandAtTheStoredValue)
{
    TProject *project = openProject();
    TChannelBitDepthSettings bits;
    bits.redBits = 5;
    bits.greenBits = 3;
    project->projectSettings()->setChannels(bits);
    FPalette->loadDataFromProject();
    showPage(TDlgFloatingPalette::pgRGB);
    // A click on the grid on this page picks the foreground colour.
    mouse(QEvent::MouseButtonPress, 20, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 20, Qt::NoButton);
    ASSERT_EQ(FPalette->editArea().foregroundIndex(), 20);

    const struct {
        QScrollBar *bar;
        QLabel *label;
        int32_t position;
        int32_t stored; // the position reduced to the channel's depth
    } cases[] = {{FPalette->scrollbarRGBRed, FPalette->lblRGBRed, 200, 205},
                 {FPalette->scrollbarRGBGreen, FPalette->lblRGBGreen, 100, 109},
                 {FPalette->scrollbarRGBBlue, FPalette->lblRGBBlue, 100, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.position);
        // As a drag of the thumb moves it.
        c.bar->setSliderDown(true);
        c.bar->setSliderPosition(c.position);
        EXPECT_EQ(c.bar->value(), c.stored);
        c.bar->setSliderDown(false);
        EXPECT_EQ(c.bar->value(), c.stored);
        EXPECT_EQ(c.label->text(), QString::number(c.stored));
    }
    const TRGBTableEntry shown = FPalette->editArea().currentPalette().getColorEntry(20);
    EXPECT_EQ(shown.red, 205);
    EXPECT_EQ(shown.green, 109);
    EXPECT_EQ(shown.blue, 100);
}

// The unused colours are those no pixel of the picture has: marked while the menu entry is checked,
// selected in single mode by the other entry.
TEST_F(PaletteWindowOperationsTest, UnusedColoursAreShownAndSelectedFromThePicture)
{
    openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    const std::set<int32_t> used = {3, 7, 8, 9, 240};
    const auto unusedOnly = [&used](const TBoolArray8 &flags) {
        std::vector<int32_t> wrong;
        for (int32_t i = 0; i < 256; ++i)
            if (flags[size_t(i)] == (used.count(i) != 0))
                wrong.push_back(i);
        return wrong;
    };

    FPalette->ActionShowUnusedColors->trigger();
    EXPECT_TRUE(FPalette->ActionShowUnusedColors->isChecked());
    EXPECT_EQ(unusedOnly(grid().marks()), std::vector<int32_t>{});
    FPalette->ActionShowUnusedColors->trigger();
    EXPECT_FALSE(FPalette->ActionShowUnusedColors->isChecked());
    EXPECT_EQ(std::count(grid().marks().begin(), grid().marks().end(), true), 0);

    FPalette->btnRangeSelectionCE->click();
    FPalette->ActionSelectUnusedColors->trigger();
    EXPECT_TRUE(FPalette->btnSingleSelectCE->isChecked());
    EXPECT_EQ(grid().getSelectionMode(), csmSingle);
    EXPECT_EQ(unusedOnly(grid().getBooleanSelection()), std::vector<int32_t>{});
}

// Sorting the selected entries by popularity (use count, most used first) and by appearance (first
// occurrence from the top left): the entries move, the pixels follow so the picture keeps its
// look, and one undo puts both back.
TEST_F(PaletteWindowOperationsTest, PopularityAndAppearanceSortsReorderTheSelectionAndThePixelsFollow)
{
    TProject *project = openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    ASSERT_TRUE(FPalette->miAutoApplyColorMovementsToPixels->isChecked());
    const struct {
        const char *name;
        QAction *action;
        int32_t sources[3]; // the old entries that slots 7, 8 and 9 hold afterwards
    } cases[] = {{"popularity", FPalette->ActionSortByPopularity, {8, 7, 9}},
                 {"appearance", FPalette->ActionSortByAppearance, {9, 7, 8}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRGBTable8 before = palette(*project);
        const std::vector<int32_t> values = pixels(*project);
        const std::vector<TRGBTableEntry> look = pictureColors(*project);
        const int32_t steps = history(*project).getPosition();
        selectSlots({7, 8, 9});
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        const TRGBTable8 after = palette(*project);
        for (int32_t slot = 7; slot <= 9; ++slot)
            EXPECT_EQ(after[size_t(slot)], before[size_t(c.sources[slot - 7])]) << "slot " << slot;
        EXPECT_EQ(after[3], before[3]);
        EXPECT_EQ(after[10], before[10]);
        EXPECT_EQ(pictureColors(*project), look);
        EXPECT_EQ(history(*project).getPosition(), steps + 1);
        expectUndoRestores(*project, before, values);
    }
}

// Remapping to the selected colours: the frames' pixels take the nearest of them (through the
// frame range dialog), and so do the current brush's.
TEST_F(PaletteWindowOperationsTest, RemappingToTheSelectionUsesOnlyTheSelectedColours)
{
    TProject *project = openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    const TRGBTable8 before = palette(*project);
    const std::vector<int32_t> values = pixels(*project);
    TBitmapBrush *brush = bitmapBrush();
    ASSERT_NE(brush, nullptr);
    ASSERT_TRUE(brush->pickFromFrames(&colorFrame(*project, 1), nullptr, TRectangle::fromValues(10, 0, 6, 2), 0));

    // 20 lies near 3, 7, 8 and 9; 250 near 240.
    selectSlots({20, 250});
    FPalette->actionRemapBrushToSelection->trigger();
    const TFrame *brushFrame = brush->getFrame(fctIndexedColor, 1);
    ASSERT_NE(brushFrame, nullptr);
    std::vector<int32_t> brushPixels;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 6; ++x)
            brushPixels.push_back(brushFrame->getPixel(x, y));
    EXPECT_EQ(brushPixels, std::vector<int32_t>(12, 20));
    EXPECT_EQ(pixels(*project), values); // the picture is not the brush's

    acceptFrameRange();
    FPalette->actionRemapProjectToSelection->trigger();
    std::vector<int32_t> expected(values.size(), 20);
    expected.back() = 250;
    EXPECT_EQ(pixels(*project), expected);
    EXPECT_TRUE(rgbTablesEqual(palette(*project), before));
    expectUndoRestores(*project, before, values);
}

// A palette change stored without moving pixels changes the picture's look; the Remap button moves
// the pixels to the entries nearest their old colours, which gives the look back.
TEST_F(PaletteWindowOperationsTest, TheRemapButtonGivesThePictureItsLookBackAfterAnUnfollowedChange)
{
    TProject *project = openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    const std::vector<TRGBTableEntry> look = pictureColors(*project);
    const std::vector<int32_t> values = pixels(*project);
    FPalette->miAutoApplyColorMovementsToPixels->setChecked(false);
    FPalette->miAutoCommitMovement->setChecked(true);
    if (!FPalette->actionSwapOnDrag->isChecked())
        FPalette->actionSwapOnDrag->trigger();
    FPalette->btnSingleSelectCE->click();
    drag(7, 8);
    const TRGBTable8 swapped = palette(*project);
    ASSERT_EQ(swapped[7], look[2]) << "entry 8's colour is now at 7";
    ASSERT_EQ(pixels(*project), values);
    ASSERT_NE(pictureColors(*project), look);

    acceptFrameRange();
    QTest::mouseClick(FPalette->btnRemapColors, Qt::LeftButton);
    EXPECT_EQ(pictureColors(*project), look);
    EXPECT_TRUE(rgbTablesEqual(palette(*project), swapped));
    EXPECT_EQ(colorFrame(*project, 1).getPixel(1, 0), 8);
    EXPECT_EQ(colorFrame(*project, 1).getPixel(2, 0), 7);
    expectUndoRestores(*project, swapped, values);
    FPalette->miAutoApplyColorMovementsToPixels->setChecked(true);
}

// The four removal entries: unused or repeated colours, blackened in place or compacted to the
// start of the palette; the picture keeps its look and one undo gives everything back.
TEST_F(PaletteWindowOperationsTest, TheFourRemovalEntriesKeepThePicturesLookAndUndoAsOneStep)
{
    TProject *project = openProject();
    // Entry 30 repeats entry 8's colour and is used by two pixels.
    TFrame &frame = colorFrame(*project, 1);
    TRGBTable8 table = palette(*project);
    table[30] = table[8];
    frame.setPalette(&table, fpsOverrideBackup);
    frame.setPixel(6, 1, 30);
    frame.setPixel(7, 1, 30);
    project->backupActiveFrameData();
    FPalette->loadDataFromProject();
    showPage(TDlgFloatingPalette::pgEdit);
    const int32_t transparent = layer(*project).transparentColor();
    const TRGBTableEntry black{};

    const struct {
        const char *name;
        QAction *action;
        std::function<void(const TRGBTable8 &after, const std::vector<int32_t> &values)> check;
    } cases[] = {
        {"unused, blacken", FPalette->menuItemRemoveUnusedColorsByBlacken,
         [&](const TRGBTable8 &after, const std::vector<int32_t> &) {
             EXPECT_EQ(after[100], black);
             EXPECT_EQ(after[30], table[30]);
             if (transparent >= 0) {
                 EXPECT_EQ(after[size_t(transparent)], table[size_t(transparent)]);
             }
         }},
        {"unused, compact", FPalette->menuItemRemoveUnusedColorsByCompacting,
         [&](const TRGBTable8 &after, const std::vector<int32_t> &values) {
             // The transparent entry (if any) and the six used ones, in their order, at the start.
             std::set<int32_t> keptIndices{3, 7, 8, 9, 30, 240};
             if (transparent >= 0)
                 keptIndices.insert(transparent);
             std::vector<TRGBTableEntry> kept;
             for (int32_t i : keptIndices)
                 kept.push_back(table[size_t(i)]);
             EXPECT_EQ(std::vector<TRGBTableEntry>(after.begin(), after.begin() + std::ptrdiff_t(kept.size())), kept);
             EXPECT_EQ(after[kept.size()], black);
             EXPECT_LT(*std::max_element(values.begin(), values.end()), int32_t(kept.size()));
         }},
        {"duplicates, blacken", FPalette->menuItemRemoveDuplicatesByBlacken,
         [&](const TRGBTable8 &after, const std::vector<int32_t> &values) {
             EXPECT_EQ(after[30], black);
             EXPECT_EQ(after[31], table[31]);
             EXPECT_EQ(std::count(values.begin(), values.end(), 30), 0);
         }},
        {"duplicates, compact", FPalette->menuItemRemoveDuplicatesByCompacting,
         [&](const TRGBTable8 &after, const std::vector<int32_t> &values) {
             EXPECT_EQ(after[29], table[29]);
             EXPECT_EQ(after[30], table[31]);
             EXPECT_EQ(after[254], table[255]);
             EXPECT_EQ(after[255], black);
             EXPECT_EQ(std::count(values.begin(), values.end(), 8), 12);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TRGBTable8 before = palette(*project);
        const std::vector<int32_t> values = pixels(*project);
        const std::vector<TRGBTableEntry> look = pictureColors(*project);
        const int32_t steps = history(*project).getPosition();
        ASSERT_TRUE(c.action->isEnabled());
        c.action->trigger();
        c.check(palette(*project), pixels(*project));
        EXPECT_EQ(pictureColors(*project), look);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_EQ(history(*project).getPosition(), steps + 1);
        // The window shows the stored palette.
        EXPECT_TRUE(rgbTablesEqual(*FPalette->editArea().currentPalette().rgbTable(), palette(*project)));
        expectUndoRestores(*project, before, values);
    }
}

// Reducing colours through its dialog leaves at most the chosen number of colours in the picture.
TEST_F(PaletteWindowOperationsTest, ReducingColoursLeavesTheChosenNumberAndUndoesAsOneStep)
{
    registerReduceColorsDialog();
    TProject *project = openProject();
    showPage(TDlgFloatingPalette::pgEdit);
    const TRGBTable8 before = palette(*project);
    const std::vector<int32_t> values = pixels(*project);
    whenShown<TDlgReduceColors>([](TDlgReduceColors &dialog) {
        dialog.radioOptimizedSinglePalette->click();
        dialog.checkBoxReduceColors->setChecked(true);
        dialog.spinEditMaxColors->setValue(2);
        dialog.OkBtn->click();
    });
    FPalette->menuItemReduceColors->trigger();
    EXPECT_TRUE(FShown);
    std::set<TRGBTableEntry, bool (*)(const TRGBTableEntry &, const TRGBTableEntry &)> colors(
        [](const TRGBTableEntry &a, const TRGBTableEntry &b) {
            return std::tie(a.red, a.green, a.blue) < std::tie(b.red, b.green, b.blue);
        });
    for (const TRGBTableEntry &color : pictureColors(*project))
        colors.insert(color);
    EXPECT_LE(colors.size(), 2u);
    EXPECT_TRUE(rgbTablesEqual(*FPalette->editArea().currentPalette().rgbTable(), palette(*project)));
    expectUndoRestores(*project, before, values);
    unregisterReduceColorsDialog();
}

} // namespace
