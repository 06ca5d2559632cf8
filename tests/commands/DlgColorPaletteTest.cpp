/*
 * Exercises the palette dialog with simulated mouse and key events, once on a bare colour table
 * and otherwise mostly on a small project with an undo history. The tests follow a selection or a
 * colour change from the grid into the dialog's working palette, and from there, on confirmation,
 * into the active frame and the history. The fixture publishes its project through the global
 * currentProject and notes the history count, so a test can tell whether a step was recorded.
 * Hooks stand in for the single colour editor and must be registered before the double click that
 * would call it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgColorPalette.h"
#include "core/DialogService.h"
#include "core/RegIniFile.h"
#include "core/ui/BaseForm.h"
#include "history/OperationHistory.h"
#include "project/CurrentProject.h"
#include "tools/PipetteTool.h"

namespace {

using TIndexes = std::vector<int32_t>;

// Red equals the index, which alone makes the 256 entries differ. Blue is cut to a byte after its
// lowest bit is set: entry 2 is (2, 253, 75), and entry 10 is (10, 245, 115), as 371 - 256 = 115.
TRGBTable8 distinctPalette()
{
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t((i * 37) | 1), 0};
    return table;
}

// The middle of a slot of the 384-pixel grid (24 pixels a slot).
QPoint slotCentre(int32_t index)
{
    // Slot 33 is column 1, row 2, hence the point (36, 60).
    return QPoint((index % 16) * 24 + 12, (index / 16) * 24 + 12);
}

void sendMouse(QWidget *target, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Follows Qt's own events: a release lists no held button, and a move names no causing button
    // but does list the held one. A move with Qt::NoButton is therefore plain hovering.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

void click(QWidget *grid, int32_t index, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(grid, QEvent::MouseButtonPress, slotCentre(index), button, modifiers);
    sendMouse(grid, QEvent::MouseButtonRelease, slotCentre(index), button, modifiers);
}

// Sends a single move straight to the target, so slots in between get no event. A mode that
// selects them has to work them out from the two ends.
void drag(QWidget *grid, int32_t from, int32_t to)
{
    sendMouse(grid, QEvent::MouseButtonPress, slotCentre(from), Qt::LeftButton);
    sendMouse(grid, QEvent::MouseMove, slotCentre(to), Qt::LeftButton);
    sendMouse(grid, QEvent::MouseButtonRelease, slotCentre(to), Qt::LeftButton);
}

// Has to run before the dialog under test is built, so that the dialog finds the value when it
// picks its mode.
void writeStoredSelectionMode(const QString &mode)
{
    openDialogsRegistry()->WriteString(QStringLiteral("TDlgColorPalette\\settings"), QStringLiteral("selectionMode"),
                                       mode);
}

QString storedSelectionMode()
{
    return openDialogsRegistry()->ReadString(QStringLiteral("TDlgColorPalette\\settings"),
                                             QStringLiteral("selectionMode"), QString());
}

class DlgColorPaletteTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(1, 3, 4, 3, false);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(2);
        currentProject = FProject.get();
        // Taken after the project is set up, so steps recorded during the setup do not count.
        FHistoryCount = FProject->operationHistory()->getCount();
    }
    void TearDown() override
    {
        // The hooks hold references to local variables of the test that has just ended, so they
        // must not stay registered.
        registerPipetteHooks({});
        // Cleared before the project is destroyed, or the global would point to freed memory for a
        // moment.
        currentProject = nullptr;
        FProject.reset();
        WidgetTestFixture::TearDown();
    }

    // Looks the frame up at each call, so it follows a change of the project or of the active
    // frame.
    TFrame &activeFrame() const { return *FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor); }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    int32_t FHistoryCount = 0;
};

TEST_F(DlgColorPaletteTest, OnATableNothingIsWrittenAndThePresetSelectionComesBackInOrder)
{
    int32_t editorCalls = 0;
    TPipetteHooks hooks;
    // Changes the colour and accepts, so a call that should not happen would show in the counter
    // as well as in the palette.
    hooks.editSingleColor = [&](TProject &, const QString &, int32_t, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &) {
        ++editorCalls;
        color = TRGBTableEntry{1, 2, 3, 0};
        return true;
    };
    registerPipetteHooks(hooks);
    const TRGBTable8 frameBefore = *activeFrame().getRgbTablePtr();
    const TRGBTable8 table = distinctPalette();

    TDlgColorPalette dialog(nullptr, table);
    // The list is unsorted, names 3 twice and holds 300 and -1, which lie outside the 256 slots.
    // The selection read back further down is {3, 10, 200}.
    dialog.setSelectedColors({200, 3, 10, 3, 300, -1});
    dialog.show();
    EXPECT_FALSE(dialog.allowColorModification);
    EXPECT_TRUE(dialog.btnRampColorsRgb->isHidden());
    EXPECT_TRUE(dialog.btnRampColorsHSL->isHidden());
    EXPECT_TRUE(dialog.OKBtn->isHidden());
    EXPECT_FALSE(dialog.btnAdd->isHidden());
    EXPECT_FALSE(dialog.btnReplace->isHidden());
    EXPECT_TRUE(dialog.btnSingleSelectCE->isChecked());
    EXPECT_TRUE(rgbTablesEqual(dialog.currentPalette(), table));

    sendMouse(dialog.PaintboxPalette, QEvent::MouseButtonDblClick, slotCentre(40), Qt::LeftButton);
    EXPECT_EQ(editorCalls, 0);
    EXPECT_TRUE(rgbTablesEqual(dialog.currentPalette(), table));

    dialog.btnReplace->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);
    EXPECT_TRUE(dialog.replaceSelected);
    EXPECT_FALSE(dialog.addSelected);
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{3, 10, 200}));
    // The project is current while the dialog works on a table, so this would catch a write that
    // went to the active frame by mistake.
    EXPECT_TRUE(rgbTablesEqual(*activeFrame().getRgbTablePtr(), frameBefore));
    EXPECT_EQ(FProject->operationHistory()->getCount(), FHistoryCount);
}

TEST_F(DlgColorPaletteTest, EnterConfirmsAnEditOnlyDialogAndEscapeCancels)
{
    struct TCase {
        const char *name;
        int key;
        int32_t result;
    };
    const TCase cases[] = {{"enter", Qt::Key_Return, mrOk}, {"escape", Qt::Key_Escape, mrCancel}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDlgColorPalette dialog(nullptr, distinctPalette());
        dialog.editOnlyMode = true;
        dialog.setSelectedColors({7, 9});
        // Queued before exec, the timer fires once the dialog's own event loop is running. The
        // dialog is its context object, so the call is dropped if the dialog goes away first.
        QTimer::singleShot(0, &dialog, [&dialog, key = c.key] {
            // Sends the key to the focused widget, as a real key press would go, and to the dialog
            // itself when nothing has the focus.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            // Without this way out exec would not return and the test would hang. mrAbort matches
            // neither row, so the comparison of the result fails too.
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog.done(mrAbort);
            }
        });
        EXPECT_EQ(dialog.exec(), c.result);
        EXPECT_FALSE(dialog.OKBtn->isHidden());
        EXPECT_TRUE(dialog.btnAdd->isHidden());
        // The preset selection can still be read after Escape, not just after Enter.
        EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{7, 9}));
        EXPECT_FALSE(dialog.addSelected || dialog.replaceSelected);
    }
}

TEST_F(DlgColorPaletteTest, SelectionModeFollowsTheStoredValueTheCallerAndIsStoredOnClosing)
{
    struct TCase {
        const char *stored;
        bool forceSingle;
        int32_t rangeStart;
        int32_t rangeEnd;
        TColorSelectionMode mode;
        TIndexes selected;
        const char *storedAfter;
    };
    // A range of -1 to -1 means that no range is preset. An unknown stored word and
    // forceSingleSelection both lead to single mode, and the reversed range 31 to 16 selects the
    // same sixteen slots as 16 to 31.
    const TCase cases[] = {
        {"rangeSelect", false, -1, -1, csmFloating, {}, "rangeSelect"},
        {"rectangleSelect", false, -1, -1, csmRectangle, {}, "rectangleSelect"},
        {"rectangleSelect", true, -1, -1, csmSingle, {}, "singleSelect"},
        {"nonsense", false, -1, -1, csmSingle, {}, "singleSelect"},
        // A preset range wins over the stored mode and selects the second row.
        {"rectangleSelect", false, 16, 31, csmFloating,
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, "rangeSelect"},
        {"singleSelect", false, 31, 16, csmFloating,
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}, "rangeSelect"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 %3").arg(QLatin1String(c.stored)).arg(c.forceSingle).arg(c.rangeStart).toStdString());
        writeStoredSelectionMode(QLatin1String(c.stored));
        TDlgColorPalette dialog(nullptr, FProject.get());
        // These members are set between construction and show, because the mode and the preset
        // selection are already checked right after show.
        dialog.forceSingleSelection = c.forceSingle;
        dialog.initialRangeStart = c.rangeStart;
        dialog.initialRangeEnd = c.rangeEnd;
        dialog.show();
        EXPECT_EQ(dialog.selectionMode(), c.mode);
        EXPECT_EQ(dialog.btnSingleSelectCE->isChecked(), c.mode == csmSingle);
        EXPECT_EQ(dialog.btnRangeSelectionCE->isChecked(), c.mode == csmFloating);
        EXPECT_EQ(dialog.btnRectangleSelectionCE->isChecked(), c.mode == csmRectangle);
        EXPECT_EQ(dialog.getSelectedColors(), c.selected);
        // Closes by cancelling on purpose: the mode in use is stored even when the dialog's answer
        // is thrown away.
        dialog.BitBtn2->click();
        EXPECT_EQ(dialog.result(), mrCancel);
        EXPECT_EQ(storedSelectionMode(), QLatin1String(c.storedAfter));
    }
}

TEST_F(DlgColorPaletteTest, MouseSelectsByTheRulesOfEachMode)
{
    TDlgColorPalette dialog(nullptr, distinctPalette());
    dialog.show();
    QWidget *grid = dialog.PaintboxPalette;
    // Fatal, because slotCentre assumes cells of 24 pixels, and in a grid of another size the
    // later clicks would hit the wrong slots.
    ASSERT_EQ(grid->size(), QSize(384, 384));
    EXPECT_FLOAT_EQ(dialog.paletteEntryWidth, 24.0f);
    EXPECT_FLOAT_EQ(dialog.paletteEntryHeight, 24.0f);

    // Single mode: a click selects alone, Ctrl adds, Shift runs from the focused slot, the right
    // button takes one slot away.
    dialog.btnSingleSelectCE->click();
    click(grid, 5);
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{5}));
    click(grid, 7, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{5, 7}));
    click(grid, 9, Qt::LeftButton, Qt::ShiftModifier);
    // The run starts at 7, the slot clicked last, and replaces the old selection, so 5 drops out.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{7, 8, 9}));
    click(grid, 8, Qt::RightButton);
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{7, 9}));
    drag(grid, 100, 102);
    // In single mode the press selects 100 and the move adds the slot it reports. Slot 101 saw no
    // event and stays out.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{100, 102}));

    // Range and rectangle mode: a drag selects from where the button went down.
    dialog.btnRangeSelectionCE->click();
    drag(grid, 20, 3);
    // Dragging backwards selects the same run as dragging forwards, with both ends included.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    click(grid, 50, Qt::RightButton);
    // Outside single mode the right button drops the whole selection instead of one slot.
    EXPECT_TRUE(dialog.getSelectedColors().empty());
    dialog.btnRectangleSelectionCE->click();
    drag(grid, 20, 3);
    // Slot 20 is column 4, row 1 and slot 3 is column 3, row 0, so the rectangle covers columns 3
    // to 4 in rows 0 to 1.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{3, 4, 19, 20}));

    // Beyond the grid the pointer is clamped into it.
    sendMouse(grid, QEvent::MouseButtonPress, {500, -20}, Qt::LeftButton);
    // x = 500 is held at column 15 and y = -20 at row 0, which gives slot 15.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{15}));
    sendMouse(grid, QEvent::MouseButtonRelease, {500, -20}, Qt::LeftButton);
    dialog.done(mrCancel);
}

TEST_F(DlgColorPaletteTest, SlotUnderThePointerAndItsDescription)
{
    struct TCase {
        QPoint position;
        int32_t slot;
    };
    // The first rows test the cell border between x = 23 and x = 24, the others the clamping: (10,
    // 900) ends in row 15, column 0, so slot 15 * 16 = 240. In the last row y = 51 falls into row
    // 2, hence slot 32.
    const TCase cases[] = {{{0, 0}, 0},     {{23, 23}, 0},   {{24, 0}, 1},     {{383, 383}, 255},
                           {{-5, -5}, 0},   {{400, 10}, 15}, {{10, 900}, 240}, {{12, 24 * 2 + 3}, 32}};
    TRGBTable8 table = distinctPalette();
    // Unequal channels show whether the text keeps their order: 255, 128, 0 must read FF8000, and
    // 33 is 21 in hexadecimal.
    table[33] = TRGBTableEntry{255, 128, 0, 0};
    TDlgColorPalette dialog(nullptr, table);
    dialog.show();
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.position.x()).arg(c.position.y()).toStdString());
        EXPECT_EQ(dialog.getColorIndex(c.position.x(), c.position.y()), c.slot);
    }
    // No button is held, so hovering is enough to update the description.
    sendMouse(dialog.PaintboxPalette, QEvent::MouseMove, slotCentre(33), Qt::NoButton);
    EXPECT_EQ(dialog.lblColorDetails->text(), QStringLiteral("33/$21=255,128,0 #FF8000"));
    dialog.done(mrCancel);
}

TEST_F(DlgColorPaletteTest, ARampIsStoredAsOneUndoStepWithBothPalettes)
{
    // A backup palette that differs from the current one, so that mixing them up shows.
    TRGBTable8 backup = *activeFrame().getRgbTablePtr();
    // The exclusive or with a value other than zero changes blue in all 256 entries, so no entry
    // of the backup equals its current counterpart.
    for (TRGBTableEntry &entry : backup)
        entry.blue = uint8_t(entry.blue ^ 0x55);
    // White inside the run to be ramped, so that the ramp visibly changes it.
    TRGBTable8 current = *activeFrame().getRgbTablePtr();
    for (int i = 41; i <= 46; ++i)
        current[size_t(i)] = TRGBTableEntry{255, 255, 255, 0};
    activeFrame().setPalette(&backup, fpsOverrideBackup);
    // Comes second and writes the current palette alone. In the opposite order, overriding the
    // backup last would not leave the two palettes in the state this test needs.
    activeFrame().setPalette(&current, fpsOnlyWriteCurrent);
    ASSERT_FALSE(rgbTablesEqual(*activeFrame().getBackupRgbTablePtr(), current));
    // Taken after both palettes are in place, since this is the state the undo must bring back.
    const TLayerStackSnapshot before(*FProject);

    TDlgColorPalette dialog(nullptr, FProject.get());
    dialog.show();
    EXPECT_TRUE(dialog.btnRampColorsRgb->isVisible());
    EXPECT_TRUE(rgbTablesEqual(dialog.currentPalette(), current));
    dialog.btnRangeSelectionCE->click();
    EXPECT_FALSE(dialog.btnRampColorsRgb->isEnabled()) << "nothing selected";
    drag(dialog.PaintboxPalette, 40, 47);
    EXPECT_TRUE(dialog.btnRampColorsRgb->isEnabled());
    dialog.btnRampColorsRgb->click();
    const TRGBTable8 ramped = dialog.currentPalette();
    // The ends 40 and 47 give the ramp its colours and stay as they are. The white slots between
    // them are recalculated, of which slot 43 is the sample.
    EXPECT_EQ(ramped[40], current[40]);
    EXPECT_EQ(ramped[47], current[47]);
    EXPECT_NE(ramped[43], current[43]);
    // Slots outside the run must keep their colours. ASSERT stops at the first wrong one instead
    // of reporting up to 248.
    for (int i = 0; i < 256; ++i)
        if (i < 40 || i > 47) {
            ASSERT_EQ(ramped[size_t(i)], current[size_t(i)]) << i;
        }
    // Nothing reaches the project before the dialog is confirmed.
    EXPECT_TRUE(rgbTablesEqual(*activeFrame().getRgbTablePtr(), current));

    dialog.btnAdd->click();
    EXPECT_TRUE(dialog.addSelected);
    EXPECT_EQ(dialog.result(), mrOk);
    // btnAdd confirms like OK, so the working palette is written to the frame together with the
    // selection's answer.
    EXPECT_TRUE(rgbTablesEqual(*activeFrame().getRgbTablePtr(), ramped));
    // The pixels can still follow their colours from before the change.
    EXPECT_TRUE(rgbTablesEqual(*activeFrame().getBackupRgbTablePtr(), current));
    // Fatal, because the undo below would otherwise act on a step that does not belong to the
    // ramp.
    ASSERT_EQ(FProject->operationHistory()->getCount(), FHistoryCount + 1);

    FProject->operationHistory()->undo();
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_TRUE(rgbTablesEqual(*activeFrame().getRgbTablePtr(), current));
}

TEST_F(DlgColorPaletteTest, ConfirmingWithoutAChangeOrCancellingAChangeRecordsNothing)
{
    const TLayerStackSnapshot before(*FProject);
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "ok");
        TDlgColorPalette dialog(nullptr, FProject.get());
        dialog.editOnlyMode = true;
        dialog.show();
        if (cancel) {
            dialog.btnRangeSelectionCE->click();
            // A wide range makes sure that the ramp changes something.
            drag(dialog.PaintboxPalette, 0, 200);
            dialog.btnRampColorsHSL->click();
            // Proves that there is a change to throw away, as cancelling an unchanged dialog would
            // show nothing.
            EXPECT_FALSE(rgbTablesEqual(dialog.currentPalette(), *activeFrame().getRgbTablePtr()));
        }
        (cancel ? dialog.BitBtn2 : dialog.OKBtn)->click();
        EXPECT_EQ(dialog.result(), cancel ? mrCancel : mrOk);
        // Both passes compare with the same count, which works because neither may add a step: not
        // the unchanged OK, and not the cancelled ramp.
        EXPECT_EQ(FProject->operationHistory()->getCount(), FHistoryCount);
        EXPECT_TRUE(before.matches(*FProject));
    }
}

// The alpha palette is shown for picking only: its values must never be stored as colours.
TEST_F(DlgColorPaletteTest, AnAlphaPaletteIsOnlyPickedFrom)
{
    int32_t editorCalls = 0;
    TPipetteHooks hooks;
    // Accepts and overwrites the colour, so a double click that reached the editor would be
    // noticed by the counter.
    hooks.editSingleColor = [&](TProject &, const QString &, int32_t, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &) {
        ++editorCalls;
        color = TRGBTableEntry{1, 2, 3, 0};
        return true;
    };
    registerPipetteHooks(hooks);
    // The assignment below destroys the old project, so the global must let go of it first.
    currentProject = nullptr;
    FProject = createHistoryTestProject(1, 2, 4, 3, true);
    ASSERT_TRUE(FProject);
    currentProject = FProject.get();
    // The new project brings its own history, so the count from SetUp no longer applies.
    FHistoryCount = FProject->operationHistory()->getCount();
    const TFrame *alpha = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctAlpha);
    ASSERT_NE(alpha, nullptr);
    const TLayerStackSnapshot before(*FProject);

    TDlgColorPalette dialog(nullptr, FProject.get());
    // Set before show, because the palette and the hidden buttons are checked as soon as the
    // dialog is open.
    dialog.planeType = fctAlpha;
    dialog.editOnlyMode = true;
    dialog.show();
    EXPECT_TRUE(rgbTablesEqual(dialog.currentPalette(), *alpha->getRgbTablePtr()));
    EXPECT_TRUE(dialog.btnRampColorsRgb->isHidden());
    click(dialog.PaintboxPalette, 12);
    sendMouse(dialog.PaintboxPalette, QEvent::MouseButtonDblClick, slotCentre(12), Qt::LeftButton);
    EXPECT_EQ(editorCalls, 0);
    dialog.OKBtn->click();
    // The double click opens no editor and leaves the slot chosen by the click selected.
    EXPECT_EQ(dialog.getSelectedColors(), (TIndexes{12}));
    EXPECT_EQ(FProject->operationHistory()->getCount(), FHistoryCount);
    // Confirming with OK must leave the project as it was, although a slot was picked and double
    // clicked.
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(DlgColorPaletteTest, DoubleClickEditsTheWorkingPaletteOnlyUntilConfirmed)
{
    struct TCall {
        QString picks;
        // Starts at -1, a value no slot has, so a hook that was not called in the first pass would
        // fail the index check.
        int32_t index = -1;
        TRGBTableEntry given;
    } call;
    const TRGBTableEntry edited{1, 2, 3, 0};
    bool accept = true;
    TPipetteHooks hooks;
    hooks.editSingleColor = [&](TProject &, const QString &picks, int32_t index, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &) {
        call = TCall{picks, index, color};
        // Writes the new colour even when it is about to decline. The dialog must therefore go by
        // the return value and drop the colour on false.
        color = edited;
        return accept;
    };
    registerPipetteHooks(hooks);
    const TRGBTable8 current = *activeFrame().getRgbTablePtr();

    // The declined pass comes first and leaves the project unchanged, so the palette copied before
    // the loop still holds for the accepted pass.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "declined");
        accept = accepted;
        TDlgColorPalette dialog(nullptr, FProject.get());
        dialog.editOnlyMode = true;
        dialog.show();
        click(dialog.PaintboxPalette, 77);
        sendMouse(dialog.PaintboxPalette, QEvent::MouseButtonDblClick, slotCentre(77), Qt::LeftButton);
        EXPECT_EQ(call.picks, QStringLiteral("colorEdit.picks.general"));
        EXPECT_EQ(call.index, 77);
        EXPECT_EQ(call.given, current[77]);
        EXPECT_EQ(dialog.currentPalette()[77], accepted ? edited : current[77]);
        // Even an accepted edit lives in the dialog's working palette alone until OK is clicked.
        EXPECT_TRUE(rgbTablesEqual(*activeFrame().getRgbTablePtr(), current));
        dialog.OKBtn->click();
        EXPECT_EQ((*activeFrame().getRgbTablePtr())[77], accepted ? edited : current[77]);
        // The declined edit leaves nothing to store, so its OK adds no step, while the accepted
        // one adds exactly one.
        EXPECT_EQ(FProject->operationHistory()->getCount(), FHistoryCount + (accepted ? 1 : 0));
    }
}

} // namespace
