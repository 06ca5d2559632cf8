/*
 * Drives the gradient editor and the gradients dialog as real widgets and checks slots, undo
 * history and error counts afterwards. The fixture gives the project a known palette, so a palette
 * index alone predicts a colour. A typical editor test adds a gradient to the project, opens an
 * editor on it, clicks or calls the editor, and compares gradientToEdit() with the given gradient,
 * which has to stay unchanged until OK. A test that opens a nested modal dialog must queue its
 * action with whenModal before the click that opens it, because that click returns after the modal
 * dialog has closed. Refused actions show up through takeErrorCount().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"
#include "commands/ui/DlgColorPalette.h"
#include "commands/ui/DlgEditGradient.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/FrameGradientList.h"
#include "core/DialogService.h"
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/HalftonePattern.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tools/PipetteTool.h"

namespace {

// Entry i is (i, 255 - i, 3i).
TRGBTable8 testPalette()
{
    // The casts keep the low eight bits, so the third value wraps: entry 100 is (100, 155, 44),
    // because 300 - 256 = 44. The first value alone makes the 256 entries distinct, so a colour
    // identifies its entry.
    TRGBTable8 table;
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(3 * i), 0};
    return table;
}

// Key slots with the indices; -1 makes an automatic slot.
void fillGradient(TGradient &gradient, const std::vector<int32_t> &indices, const TRGBTable8 &table = testPalette())
{
    gradient.clear();
    for (int32_t index : indices) {
        TGradientSlot *slot = gradient.addSlot();
        slot->isKeyIndex = index >= 0;
        slot->paletteIndex = index;
    }
    // Has to follow the last addSlot(), since an automatic slot gets its colour from its
    // neighbours and those must be in place first.
    gradient.update(&table);
}

// The reverse of fillGradient. An automatic slot is reported as -1 even after update() has given
// it a palette index: key 40, automatic, key 42 reads {40, -1, 42} although the middle slot holds
// 41.
std::vector<int32_t> slotIndices(const TGradient &gradient)
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < gradient.getLength(); ++i)
        result.push_back(gradient.getSlot(i)->isKeyIndex ? gradient.getSlot(i)->paletteIndex : -1);
    return result;
}

// The second argument is a count, not an end: range(20, 3) is {20, 21, 22}. A count of 0 gives an
// empty list, which makes an empty gradient.
std::vector<int32_t> range(int32_t first, int32_t count)
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < count; ++i)
        result.push_back(first + i);
    return result;
}

// Sends both events straight to the widget, so the handlers have run when this returns. Press and
// release hit the same local point, which makes it a click and not a drag. The shape must survive
// its own press handler, because the release goes to the same pointer.
void clickShape(QWidget *shape, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(shape, &press);
    // Qt passes the buttons still down after the event, so the release has NoButton here while the
    // press lists the left button.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(shape, &release);
}

// Runs action on the modal dialog of class T once it shows (closing it with Cancel when the action
// left it open, so that no test hangs); *shown tells whether one showed.
template <typename T>
void whenModal(std::function<void(T &)> action, bool *shown)
{
    *shown = false;
    // A zero timer fires on the next turn of an event loop, and that is the loop the modal dialog
    // runs while the caller's click is still waiting. The action is copied into the timer, but
    // shown is a plain pointer and must stay valid until the timer has fired.
    QTimer::singleShot(0, [action, shown] {
        // Null both when no modal dialog is active and when the active one is of another class;
        // *shown then stays false.
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *shown = true;
        action(*dialog);
        // A dialog that the action has closed is hidden by now, and skipping done() keeps its
        // result, such as mrOk.
        if (dialog->isVisible())
            dialog->done(mrCancel);
    });
}

// Holds the environment and project for one test. Editors and dialogs get a raw pointer to the
// project; as locals of the test body they are destroyed before TearDown frees it.
class GradientDialogTest : public WidgetTestFixture {
protected:
    // A failed ASSERT in here makes googletest skip the test body, so no test runs with a null
    // project. TearDown still runs in that case.
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FEnvironment.isValid());
        // The list frame is a single shared instance that the gradients dialog borrows, so it has
        // to exist before a test constructs one.
        initializeSharedGradientListFrame();
        FProject = createHistoryTestProject(1, 2, 4, 4, false);
        ASSERT_TRUE(FProject);
        // The same table that fillGradient uses by default, so the colours in a gradient and in
        // the project's frame agree for every index.
        const TRGBTable8 table = testPalette();
        FProject->setColorPalette(FProject->getLayerStack().layerAt(0)->id(), FProject->getActiveFrameIndex(), &table,
                                  fpsOverrideBackup, false);
        // Tests address gradients by position and count them, for example 63 added plus one must
        // make exactly 64, so the collection has to start empty.
        FProject->getGradients()->clear();
    }
    void TearDown() override
    {
        // The hooks are global and the ones tests register capture locals of the test body by
        // reference. Those locals are gone at this point, so empty hooks must replace them before
        // another test runs.
        registerHalftonePatternDialogHooks({});
        registerPipetteHooks({});
        // Undoes SetUp in reverse: the shared list goes first, then the project, then the base
        // fixture.
        finalizeSharedGradientListFrame();
        FProject.reset();
        WidgetTestFixture::TearDown();
    }

    // The collection owns the result, so the pointer is good while the gradient stays in it. Tests
    // read the history position after this call, which keeps their own setup out of the difference
    // they check.
    TGradient *addGradient(const QString &title, const std::vector<int32_t> &indices)
    {
        TGradient *gradient = FProject->getGradients()->addGradient();
        gradient->title = title;
        fillGradient(*gradient, indices);
        return gradient;
    }
    // An editor on gradient, shown, with a slot row of the given width.
    std::unique_ptr<TDlgEditGradient> openEditor(TGradient *gradient, bool storeUndo = true, int32_t panelWidth = 587)
    {
        auto editor = std::make_unique<TDlgEditGradient>(nullptr, FProject.get(), storeUndo);
        // Slot widths are derived from this width, so it is fixed before the gradient is set. The
        // rebuild after show() lays the row out again at that width, which makes the pixel
        // positions in the tests predictable.
        editor->panelSlotShapes->setFixedWidth(panelWidth);
        editor->setGradient(gradient);
        editor->show();
        editor->rebuildSlotShapes();
        return editor;
    }
    // Positions in the row, ascending. The placeholder counts as a shape, so with two slots a
    // selected placeholder is reported as 2.
    static std::vector<int> selectedShapes(const TDlgEditGradient &editor)
    {
        std::vector<int> result;
        for (std::size_t i = 0; i < editor.slotShapes().size(); ++i)
            if (editor.slotShapes()[i]->selected)
                result.push_back(int(i));
        return result;
    }
    // Tests compare this with a value read earlier instead of with a fixed number, so steps
    // recorded before that moment do not matter.
    int32_t historyPosition() const { return FProject->operationHistory()->getPosition(); }

    THistoryTestEnvironment FEnvironment;
    // Reset explicitly in TearDown instead of being left to the destructor, because it has to be
    // gone before the base fixture's TearDown runs.
    std::unique_ptr<TProject> FProject;
};

// --- editor: slot row -------------------------------------------------------------------------------

TEST_F(GradientDialogTest, SlotShapesAreAtMost24PixelsAndShareTheRowOtherwise)
{
    struct TCase {
        int32_t slotCount;
        int32_t width;
    };
    // The placeholder takes a share of the row too: 30 slots make 31 shapes, and 587 / 31 gives 18
    // whole pixels, where 587 / 30 would give 19. With 5 or 0 slots the share is far above 24, so
    // the limit applies.
    const TCase cases[] = {{30, 18}, {5, 24}, {0, 24}};
    for (const TCase &c : cases) {
        TGradient *gradient = addGradient(QStringLiteral("G"), range(10, c.slotCount));
        auto editor = openEditor(gradient);
        ASSERT_EQ(editor->slotShapes().size(), size_t(c.slotCount + 1)) << "one shape per slot and the placeholder";
        for (std::size_t j = 0; j < editor->slotShapes().size(); ++j) {
            EXPECT_EQ(editor->slotShapes()[j]->width(), c.width) << c.slotCount << " slots";
            // The row starts one pixel in and has no gaps: at width 18, shape 3 sits at x = 55.
            EXPECT_EQ(editor->slotShapes()[j]->x(), c.width * int(j) + 1);
        }
        EXPECT_TRUE(editor->slotShapes().back()->gradientSlot->isHiddenSlot());
        EXPECT_EQ(editor->labelEntriesCount->text(), QStringLiteral("(%1)").arg(c.slotCount));
        if (c.slotCount > 0) {
            EXPECT_EQ(editor->cursorSlotShapeIdx, 0) << "the cursor starts on the first slot";
            EXPECT_TRUE(editor->slotShapes()[0]->selected);
        }
    }
}

TEST_F(GradientDialogTest, ClicksWithShiftAndCtrlSelectRangesAndToggle)
{
    struct TClick {
        int shape;
        Qt::KeyboardModifiers modifiers;
    };
    struct TCase {
        const char *name;
        std::vector<TClick> clicks;
        std::vector<int> selected;
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    // In the shift+ctrl case, clicks on 1 and 2 select {1, 2}, ctrl on 5 adds it, and shift+ctrl
    // on 7 adds 5 to 7. The range thus runs from the previous click and the older selection
    // survives, whereas shift alone replaces it.
    const TCase cases[] = {
        {"shift-click selects the range", {{2, {}}, {5, shift}}, {2, 3, 4, 5}},
        {"shift-click backwards", {{5, {}}, {2, shift}}, {2, 3, 4, 5}},
        {"ctrl-click toggles one", {{2, {}}, {4, ctrl}, {2, ctrl}}, {4}},
        {"shift+ctrl adds a range", {{1, {}}, {2, shift}, {5, ctrl}, {7, shift | ctrl}}, {1, 2, 5, 6, 7}},
        {"a plain click on a selected slot keeps the selection", {{1, {}}, {3, shift}, {2, {}}}, {1, 2, 3}},
        {"a plain click elsewhere starts again", {{1, {}}, {3, shift}, {6, {}}}, {6}},
    };
    TGradient *gradient = addGradient(QStringLiteral("G"), range(10, 8));
    for (const TCase &c : cases) {
        // A fresh editor for each case keeps the selection of the previous case out; clicks leave
        // the gradient itself alone, so that can be shared.
        auto editor = openEditor(gradient);
        for (const TClick &click : c.clicks)
            clickShape(editor->slotShapes()[size_t(click.shape)], click.modifiers);
        EXPECT_EQ(selectedShapes(*editor), c.selected) << c.name;
        // The cursor follows the last click even when that click deselects: in the toggle case
        // ctrl on 2 leaves just 4 selected, yet the cursor is on 2.
        EXPECT_EQ(editor->cursorSlotShapeIdx, c.clicks.back().shape) << c.name;
        EXPECT_TRUE(editor->slotShapes()[size_t(c.clicks.back().shape)]->isCursor);
    }
}

TEST_F(GradientDialogTest, DraggedSlotsMoveTogetherAndStopAtTheEnds)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), range(20, 10));
    auto editor = openEditor(gradient);
    // Looks the shape up by position on each call, because a drop reorders the row. A stored
    // pointer such as dragged follows its slot to the new position instead.
    const auto shape = [&](int i) { return editor->slotShapes()[size_t(i)]; };

    // Three selected slots that end at the last slot cannot go further right.
    clickShape(shape(7));
    clickShape(shape(9), Qt::ShiftModifier);
    // Shape 10 is the placeholder, so this asks for a move of +2. The group already ends at 9, the
    // last real slot, so the move shrinks to 0 and the order stays.
    editor->dropSlotShape(shape(8), shape(10));
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), range(20, 10));

    // Slots 1 and 2 dragged by slot 1 onto slot 4 move three places.
    clickShape(shape(1));
    clickShape(shape(2), Qt::ShiftModifier);
    TGradientSlotShape *dragged = shape(1);
    // The distance is 4 - 1 = 3 and applies to the whole selection: 21 and 22 go from positions 1
    // and 2 to 4 and 5, and 23, 24 and 25 close up to the left.
    editor->dropSlotShape(dragged, shape(4));
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({20, 23, 24, 25, 21, 22, 26, 27, 28, 29}));
    EXPECT_EQ(editor->cursorSlotShapeIdx, 4) << "the cursor follows the dragged slot";
    EXPECT_EQ(editor->slotShapes()[4], dragged) << "shapes of kept slots are reused";

    // Dragging left past the start stops at the first position.
    editor->dropSlotShape(shape(5), shape(0));
    // The moved slots are still selected, so no click is needed first. Dropping 5 on 0 asks for
    // -5, but the group starts at 4, so it moves by -4 and keeps its inner order.
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({21, 22, 20, 23, 24, 25, 26, 27, 28, 29}));
    EXPECT_EQ(slotIndices(*gradient), range(20, 10)) << "the given gradient waits for OK";
}

TEST_F(GradientDialogTest, PaletteColoursGoInAtTheCursorInThePickersOrder)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), range(20, 6));
    auto editor = openEditor(gradient);
    clickShape(editor->slotShapes()[2]);
    editor->addPaletteColors({100, 101, 102, 103}, false);
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()),
              std::vector<int32_t>({20, 21, 100, 101, 102, 103, 22, 23, 24, 25}));
    // Four colours went in before position 2, so the cursor moves to 2 + 4 = 6 and stays on slot
    // 22. Another insertion would therefore follow the first one.
    EXPECT_EQ(editor->cursorSlotShapeIdx, 6);
    EXPECT_TRUE(selectedShapes(*editor).empty());

    // On the placeholder they are appended.
    clickShape(editor->slotShapes().back());
    editor->addPaletteColors({7}, false);
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()).back(), 7);
}

TEST_F(GradientDialogTest, ThePickerIsOfferedTheRangeAndCanReplaceTheSlots)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), range(30, 4));
    ASSERT_TRUE(gradient->isRangeGradient());
    auto editor = openEditor(gradient);
    bool shown = false;
    // Starts at -1, which is no palette index, so a picker that was offered no range cannot pass
    // for one that was.
    int32_t offeredStart = -1;
    int32_t offeredEnd = -1;
    // Capturing locals by reference works because the action runs inside the click below, while
    // they are still alive.
    whenModal<TDlgColorPalette>(
        [&](TDlgColorPalette &picker) {
            offeredStart = picker.initialRangeStart;
            offeredEnd = picker.initialRangeEnd;
            picker.setSelectedColors({9, 8});
            picker.btnReplace->click();
        },
        &shown);
    editor->btAddPaletteColors->click();
    ASSERT_TRUE(shown);
    EXPECT_EQ(offeredStart, 30);
    EXPECT_EQ(offeredEnd, 33);
    // The offered range comes preselected; the picker answers its selection ascending and the
    // editor takes it as it comes, replacing the old slots.
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({8, 9, 30, 31, 32, 33}));
    // Six colours went in from position 0 and the four old slots are gone, so shape 6 is the
    // placeholder and the next colours would be appended.
    EXPECT_EQ(editor->cursorSlotShapeIdx, 6);
}

TEST_F(GradientDialogTest, RemovingTakesTheSelectedSlotsOrTheLastOneFromThePlaceholder)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), range(40, 5));
    auto editor = openEditor(gradient);
    clickShape(editor->slotShapes().back());
    // The placeholder is no slot of its own to remove, so the button takes the slot before it, 44.
    // The placeholder then moves from position 5 to 4 and the cursor goes with it.
    editor->btnRemoveSlot->click();
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), range(40, 4));
    EXPECT_EQ(editor->cursorSlotShapeIdx, 4) << "still on the placeholder";

    clickShape(editor->slotShapes()[1]);
    clickShape(editor->slotShapes()[3], Qt::ControlModifier);
    editor->btnRemoveSlot->click();
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({40, 42}));
    // The cursor was on shape 3, but two slots leave three shapes, 0 to 2. It is therefore cut
    // back to 2, the placeholder, which also becomes the selection.
    EXPECT_EQ(editor->cursorSlotShapeIdx, 2) << "limited to the last shape";
    EXPECT_TRUE(editor->slotShapes()[2]->selected);

    // An automatic slot goes in before the cursor; the cursor stays on its slot.
    clickShape(editor->slotShapes()[1]);
    editor->btnAddAutoSlot->click();
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({40, -1, 42}));
    EXPECT_EQ(editor->cursorSlotShapeIdx, 2);
    EXPECT_EQ(selectedShapes(*editor), std::vector<int>({2}));
    // Entries 40 and 42 are (40, 215, 120) and (42, 213, 126). Halfway between them is (41, 214,
    // 123), which is exactly entry 41.
    EXPECT_EQ(editor->gradientToEdit()->getSlot(1)->paletteIndex, 41) << "the auto slot takes the colour between";
}

TEST_F(GradientDialogTest, SortingIsRefusedWhileAutomaticSlotsExist)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), {10, -1, 200, 100});
    auto editor = openEditor(gradient);
    editor->miSortByBrightness->trigger();
    // Reading the count also resets it. The check for 0 further down depends on that, since this
    // refusal would otherwise still be counted.
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_EQ(editor->gradientToEdit()->getLength(), 4);
    EXPECT_FALSE(editor->gradientToEdit()->getSlot(1)->isKeyIndex);

    // Turns automatic slots into key slots, which removes the obstacle to sorting.
    editor->miFixateAutoSlots->trigger();
    EXPECT_FALSE(editor->gradientToEdit()->hasAutoSlots());
    editor->miSortByColor->trigger();
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
    EXPECT_NE(slotIndices(*editor->gradientToEdit()), slotIndices(*gradient));

    editor->miFlip->trigger();
    // Goes back to the gradient as it was given, automatic slot included, so it takes back fixing,
    // sorting and flipping together. No shape has the cursor afterwards, hence -1.
    editor->miReset->trigger();
    EXPECT_EQ(slotIndices(*editor->gradientToEdit()), std::vector<int32_t>({10, -1, 200, 100}));
    EXPECT_EQ(editor->cursorSlotShapeIdx, -1);
    editor->miClear->trigger();
    EXPECT_TRUE(editor->gradientToEdit()->isEmpty());
    EXPECT_EQ(editor->slotShapes().size(), 1u);
}

// --- editor: OK, Cancel and its settings -------------------------------------------------------------

TEST_F(GradientDialogTest, OkIsRefusedForMultiShadeWithARepeatedColour)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), {5, 6, 5});
    auto editor = openEditor(gradient);
    EXPECT_TRUE(editor->labelDuplicateColorsWarning->isVisible());
    EXPECT_FALSE(editor->labelDistinctEntries->isEnabled());
    editor->checkBoxMultiShade->click();
    editor->editTitle->setText(QStringLiteral("Changed"));
    // A refused OK must write nothing at all: neither the new title nor the multi-shade switch may
    // reach the gradient, although the title by itself would be acceptable.
    editor->OKBtn->click();
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_TRUE(editor->isVisible()) << "the dialog stays open";
    EXPECT_EQ(gradient->title, QStringLiteral("G"));
    EXPECT_FALSE(gradient->multiShadeEnabled);

    // Removing the second 5 leaves {5, 6}. The same editor is used again, so the title and the
    // switch entered before the refusal must still be there for the second OK.
    clickShape(editor->slotShapes()[2]);
    editor->btnRemoveSlot->click();
    editor->OKBtn->click();
    EXPECT_EQ(editor->result(), mrOk);
    EXPECT_TRUE(gradient->multiShadeEnabled);
    EXPECT_EQ(gradient->title, QStringLiteral("Changed"));
    EXPECT_EQ(slotIndices(*gradient), std::vector<int32_t>({5, 6}));
}

TEST_F(GradientDialogTest, CyclingNeedsARangeGradient)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), {5, 9});
    auto editor = openEditor(gradient);
    // Indices 5 and 9 are not consecutive, so this is no range. The click has already ticked the
    // box, and the refusal has to untick it again.
    editor->checkBoxCyclingEnabled->click();
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_FALSE(editor->checkBoxCyclingEnabled->isChecked());
    EXPECT_FALSE(editor->gradientToEdit()->cycleEnabled);

    // A range gradient: the speed bar switches cycling on.
    TGradient *rangeGradient = addGradient(QStringLiteral("R"), {5, 6, 7});
    auto rangeEditor = openEditor(rangeGradient);
    rangeEditor->speedScrollbar->setValue(60);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
    EXPECT_TRUE(rangeEditor->checkBoxCyclingEnabled->isChecked());
    EXPECT_EQ(rangeEditor->labelCycleSpeed->text(), QStringLiteral("60"));
    // A change that breaks the range switches cycling off at OK.
    rangeEditor->addPaletteColors({99}, false);
    // The cursor was on the first slot, so the row is now {99, 5, 6, 7} and no longer a range. OK
    // still succeeds and keeps the speed of 60; just the cycling switch is dropped.
    rangeEditor->OKBtn->click();
    EXPECT_EQ(rangeEditor->result(), mrOk);
    EXPECT_EQ(rangeGradient->speed, 60);
    EXPECT_FALSE(rangeGradient->cycleEnabled);
}

TEST_F(GradientDialogTest, OkRecordsTheChangeWhenAskedAndCancelLeavesEverything)
{
    struct TCase {
        bool confirm;
        bool storeUndo;
        int32_t steps;
    };
    // With storeUndo off, OK still changes the gradient but records nothing, which leaves the undo
    // step to the caller. Cancel records nothing even when storeUndo is on.
    const TCase cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const TCase &c : cases) {
        TGradient *gradient = addGradient(QStringLiteral("Old"), range(50, 3));
        const QString id = gradient->id();
        const int32_t position = historyPosition();
        auto editor = openEditor(gradient, c.storeUndo);
        editor->editTitle->setText(QStringLiteral("New"));
        editor->miFlip->trigger();
        (c.confirm ? editor->OKBtn : editor->BitBtn2)->click();
        EXPECT_EQ(historyPosition(), position + c.steps);
        EXPECT_EQ(gradient->title, c.confirm ? QStringLiteral("New") : QStringLiteral("Old"));
        // The id must survive OK, because the lookup after undo finds the gradient by it.
        EXPECT_EQ(gradient->id(), id);
        EXPECT_EQ(slotIndices(*gradient), c.confirm ? std::vector<int32_t>({52, 51, 50}) : range(50, 3));
        if (c.steps) {
            auto *operation = dynamic_cast<TGradientOperation *>(
                FProject->operationHistory()->getOperation(FProject->operationHistory()->getPosition()));
            ASSERT_NE(operation, nullptr);
            EXPECT_EQ(operation->operationType(), gopModification);
            FProject->operationHistory()->undo();
            // Looked up again by id instead of through the old pointer, so the check holds even if
            // undo puts another object in its place.
            TGradient *restored = FProject->getGradients()->getGradientById(id);
            ASSERT_NE(restored, nullptr);
            EXPECT_EQ(restored->title, QStringLiteral("Old"));
            EXPECT_EQ(slotIndices(*restored), range(50, 3));
        }
    }
}

TEST_F(GradientDialogTest, DoubleClickingAKeySlotEditsItsPaletteEntryAsOneUndoStep)
{
    TRGBTableEntry offered{};
    QString picks;
    TPipetteHooks hooks;
    hooks.editSingleColor = [&](TProject &, const QString &identifier, int32_t, TRGBTableEntry &color,
                                const std::function<void(const TRGBTableEntry &)> &) {
        picks = identifier;
        offered = color;
        // The chosen colour goes back through the reference parameter, and true tells the editor
        // to apply it.
        color = TRGBTableEntry{1, 2, 3, 0};
        return true;
    };
    registerPipetteHooks(hooks);
    TGradient *gradient = addGradient(QStringLiteral("G"), {60, 61});
    // With a group layer active the entry belongs to the layer with frames next to it.
    for (const bool groupActive : {false, true}) {
        SCOPED_TRACE(groupActive ? "group layer active" : "layer with frames active");
        TProjectLayerStack &stack = FProject->getLayerStack();
        if (groupActive) {
            TProjectLayer *group = stack.insertLayer(stack.layerAt(0), TProjectLayer::ltGroup, false);
            ASSERT_NE(group, nullptr);
            stack.setActiveLayer(group, true);
            ASSERT_FALSE(stack.getActiveLayer()->hasFrames());
        }
        auto editor = openEditor(gradient);
        const int32_t position = historyPosition();
        QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // Only the double-click event is sent, so the edit cannot come from the handling of a
        // plain press.
        QApplication::sendEvent(editor->slotShapes()[1], &twice);
        EXPECT_EQ(picks, QStringLiteral("colorEdit.picks.general"));
        EXPECT_EQ(offered, testPalette()[61]);
        const TFrame *frame = FProject->getFramePlane(FProject->getActiveFrameIndex(), fctIndexedColor);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getRgbTableEntry(61), (TRGBTableEntry{1, 2, 3, 0}));
        EXPECT_EQ(editor->gradientToEdit()->getSlot(1)->colorFromPalette, (TRGBTableEntry{1, 2, 3, 0}));
        // The palette edit is a step of its own, recorded while the editor is still open and
        // without waiting for OK.
        EXPECT_EQ(historyPosition(), position + 1);
        // The second round needs this too: it expects to be offered the original entry 61, (61,
        // 194, 183), again.
        FProject->operationHistory()->undo();
        EXPECT_EQ(frame->getRgbTableEntry(61), testPalette()[61]);
    }
}

TEST_F(GradientDialogTest, PatternControlsWaitForThePatternDialogAndThePreviewSettingsAreKept)
{
    TGradient *gradient = addGradient(QStringLiteral("G"), range(70, 4));
    {
        auto editor = openEditor(gradient);
        // No pattern dialog is registered at this point, so there is nothing the button could open
        // and both controls stay off.
        EXPECT_FALSE(editor->checkBoxUsePattern->isEnabled());
        EXPECT_FALSE(editor->btnSelectHalftonePattern->isEnabled());
        editor->comboBoxPreviewOrientation->setCurrentIndex(1);
        editor->spinEditHalftoneSpread->setValue(40);
        editor->checkBoxFitPattern->setChecked(true);
        EXPECT_TRUE(editor->spinEditFixedPatternSpace->isEnabled()) << "the space follows the fit switch";
        // A vertical flat preview runs from top to bottom.
        const QImage &preview = editor->imageFinalGradient->bitmap;
        ASSERT_FALSE(preview.isNull());
        // Two points in the same row match and the first and last row differ, which shows that the
        // colours run along y and not along x.
        EXPECT_EQ(preview.pixel(10, 0), preview.pixel(200, 0));
        EXPECT_NE(preview.pixel(10, 0), preview.pixel(10, 255));
    }
    int32_t calls = 0;
    TPoint askedPixelSize;
    THalftonePatternDialogHooks hooks;
    hooks.selectPattern = [&](QWidget *, TPoint pixelSize, TManagedHalftonePattern &pattern) {
        ++calls;
        askedPixelSize = pixelSize;
        pattern.setFileName(QStringLiteral("/nowhere/chosen.png"));
        return true;
    };
    // Registered before the next editor opens, since that editor is expected to have the pattern
    // controls enabled from the start.
    registerHalftonePatternDialogHooks(hooks);
    {
        auto editor = openEditor(gradient);
        EXPECT_EQ(editor->comboBoxPreviewOrientation->currentIndex(), 1);
        EXPECT_EQ(editor->spinEditHalftoneSpread->value(), 40);
        EXPECT_TRUE(editor->checkBoxFitPattern->isChecked());
        EXPECT_TRUE(editor->checkBoxUsePattern->isEnabled());
        editor->btnSelectHalftonePattern->click();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(askedPixelSize.x, editor->pixelSize.x);
        EXPECT_EQ(editor->halftonePattern()->fileName(), QStringLiteral("/nowhere/chosen.png"));
        // An unreadable pattern file leaves the flat preview.
        editor->checkBoxUsePattern->setChecked(true);
        EXPECT_FALSE(editor->imageFinalGradient->bitmap.isNull());
    }
    auto editor = openEditor(gradient);
    // The chosen pattern and its switch also carry over to a new editor, just like the preview
    // settings; they belong to neither the gradient nor a single editor.
    EXPECT_EQ(editor->halftonePattern()->fileName(), QStringLiteral("/nowhere/chosen.png"));
    EXPECT_TRUE(editor->checkBoxUsePattern->isChecked());
}

TEST_F(GradientDialogTest, ThePaletteWindowGetsTheEditorAndKeepsItsOtherEditor)
{
    // TearDown does not reset these hooks, so the test saves them here and puts them back as its
    // last step.
    const TFloatingPaletteEditorHooks previous = floatingPaletteEditorHooks();
    TFloatingPaletteEditorHooks hooks;
    bool colourEditorCalled = false;
    hooks.editColor = [&](QWidget *, TProject *, int32_t, int32_t, const std::function<void(int32_t, int32_t, int32_t, int32_t)> &) {
        colourEditorCalled = true;
        return false;
    };
    registerFloatingPaletteEditorHooks(hooks);
    // Has to come after the colour hook is registered: the point is that it fills in editGradient
    // and leaves an existing editColor as it is.
    registerGradientEditorHooks();
    ASSERT_TRUE(floatingPaletteEditorHooks().editGradient);
    ASSERT_TRUE(floatingPaletteEditorHooks().editColor);
    // The null arguments are fine because the lambda registered above ignores them; the call just
    // proves that it is still the one in place.
    floatingPaletteEditorHooks().editColor(nullptr, nullptr, 0, 0, {});
    EXPECT_TRUE(colourEditorCalled);

    TGradient *gradient = addGradient(QStringLiteral("Sel"), {4, 5});
    const int32_t position = historyPosition();
    bool shown = false;
    whenModal<TDlgEditGradient>(
        [](TDlgEditGradient &editor) {
            editor.editTitle->setText(QStringLiteral("From selection"));
            editor.OKBtn->click();
        },
        &shown);
    EXPECT_TRUE(floatingPaletteEditorHooks().editGradient(nullptr, *FProject, *gradient));
    ASSERT_TRUE(shown);
    EXPECT_EQ(gradient->title, QStringLiteral("From selection"));
    EXPECT_EQ(historyPosition(), position) << "the palette window records the new gradient itself";
    registerFloatingPaletteEditorHooks(previous);
}

// --- gradients dialog ---------------------------------------------------------------------------------

TEST_F(GradientDialogTest, AddingAndDuplicatingStopAt64Gradients)
{
    // 63 gradients leave room for exactly one more, so the first Add must succeed and whatever
    // follows must be refused.
    for (int i = 0; i < 63; ++i)
        addGradient(QStringLiteral("G%1").arg(i), {1, 2});
    TGradientCollection *collection = FProject->getGradients();
    TDlgGradients dialog(nullptr, FProject.get());
    dialog.show();
    const int32_t position = historyPosition();
    bool shown = false;
    whenModal<TDlgEditGradient>([](TDlgEditGradient &editor) { editor.OKBtn->click(); }, &shown);
    dialog.btnAddGradient->click();
    ASSERT_TRUE(shown);
    ASSERT_EQ(collection->getCount(), 64);
    TGradient *added = collection->getGradient(63);
    EXPECT_EQ(dialog.getSelectedGradient(), added) << "the new gradient is appended and selected";
    // Adding and then editing in the nested editor count as a single step, so one undo takes back
    // both.
    EXPECT_EQ(historyPosition(), position + 1);

    for (QPushButton *button : {dialog.btnAddGradient, dialog.btnDuplicate}) {
        // Queued although no editor should open: whenModal clears the flag, and it would be set
        // again if a dialog appeared during the click.
        whenModal<TDlgEditGradient>([](TDlgEditGradient &editor) { editor.OKBtn->click(); }, &shown);
        button->click();
        EXPECT_FALSE(shown) << button->objectName().toStdString();
        EXPECT_EQ(collection->getCount(), 64);
        EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
        // The refused click runs no modal loop, so the queued timer may still be waiting. The
        // condition is never true, so events are processed up to the limit and the timer fires
        // here, with no dialog open, instead of in the next round.
        processEventsUntil([] { return false; }, 2);
    }
    EXPECT_EQ(historyPosition(), position + 1);
    dialog.BitBtn2->click();
}

TEST_F(GradientDialogTest, CancellingTheEditorAfterAddingLeavesNoTrace)
{
    addGradient(QStringLiteral("A"), {1, 2});
    TDlgGradients dialog(nullptr, FProject.get());
    dialog.show();
    const int32_t position = historyPosition();
    bool shown = false;
    whenModal<TDlgEditGradient>([](TDlgEditGradient &editor) { editor.BitBtn2->click(); }, &shown);
    dialog.btnAddGradient->click();
    ASSERT_TRUE(shown);
    // Whatever the dialog added for the editor is taken out again, and the history does not move,
    // so there is no empty step to undo.
    EXPECT_EQ(FProject->getGradients()->getCount(), 1);
    EXPECT_EQ(historyPosition(), position);
}

TEST_F(GradientDialogTest, ADuplicateIsTitledWithAnApostropheAndAppended)
{
    TGradient *fire = addGradient(QStringLiteral("Fire"), {3, 4, 5});
    addGradient(QStringLiteral("Ice"), {6, 7});
    // Set before the dialog is constructed, because the dialog takes its first selection from the
    // collection.
    FProject->getGradients()->setSelectedGradient(fire);
    TDlgGradients dialog(nullptr, FProject.get());
    dialog.show();
    ASSERT_EQ(dialog.getSelectedGradient(), fire);
    QString titleInEditor;
    bool shown = false;
    whenModal<TDlgEditGradient>(
        [&](TDlgEditGradient &editor) {
            titleInEditor = editor.editTitle->text();
            editor.OKBtn->click();
        },
        &shown);
    dialog.btnDuplicate->click();
    ASSERT_TRUE(shown);
    EXPECT_EQ(titleInEditor, QStringLiteral("Fire'"));
    TGradientCollection *collection = FProject->getGradients();
    ASSERT_EQ(collection->getCount(), 3);
    // Position 2 is the end of the list, after Ice, and not the place next to the original. The
    // copy also has its own id, so a lookup by id can tell the two apart.
    TGradient *copy = collection->getGradient(2);
    EXPECT_EQ(copy->title, QStringLiteral("Fire'"));
    EXPECT_EQ(slotIndices(*copy), std::vector<int32_t>({3, 4, 5}));
    EXPECT_NE(copy->id(), fire->id());
    EXPECT_EQ(fire->title, QStringLiteral("Fire"));
}

TEST_F(GradientDialogTest, RemovingSelectsTheNextAndUndoPutsTheGradientBackInPlace)
{
    addGradient(QStringLiteral("A"), {1, 2});
    TGradient *b = addGradient(QStringLiteral("B"), {3, 4});
    TGradient *c = addGradient(QStringLiteral("C"), {5, 6});
    // Copied now, since b should not be used once its gradient has been removed.
    const QString idB = b->id();
    TGradientCollection *collection = FProject->getGradients();
    collection->setSelectedGradient(c);
    TDlgGradients dialog(nullptr, FProject.get());
    dialog.show();

    dialog.btnRemove->click();
    EXPECT_EQ(collection->getCount(), 2);
    EXPECT_EQ(dialog.getSelectedGradient(), collection->getGradient(0)) << "removing the last selects the first";

    dialog.frameGradientList()->setSelectedGradient(b);
    dialog.btnRemove->click();
    ASSERT_EQ(collection->getCount(), 1);
    dialog.btnRemove->click();
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u) << "the last gradient stays";
    EXPECT_EQ(collection->getCount(), 1);

    // Undo runs backwards: B was removed last and returns to position 1 after A, then C returns to
    // position 2. The refused removal recorded no step, otherwise the first undo would not bring B
    // back.
    FProject->operationHistory()->undo();
    ASSERT_EQ(collection->getCount(), 2);
    EXPECT_EQ(collection->getGradient(1)->id(), idB);
    EXPECT_EQ(collection->getGradient(1)->title, QStringLiteral("B"));
    FProject->operationHistory()->undo();
    ASSERT_EQ(collection->getCount(), 3);
    EXPECT_EQ(collection->getGradient(2)->title, QStringLiteral("C"));
    dialog.BitBtn2->click();
}

TEST_F(GradientDialogTest, TheSpeedBarSetsTheSelectedRangeGradientOnly)
{
    TGradient *rangeGradient = addGradient(QStringLiteral("R"), {10, 11, 12});
    TGradient *other = addGradient(QStringLiteral("O"), {10, 20});
    FProject->getGradients()->setSelectedGradient(rangeGradient);
    TDlgGradients dialog(nullptr, FProject.get());
    dialog.show();
    EXPECT_EQ(dialog.speedScrollbar->value(), 25);
    dialog.speedScrollbar->setValue(70);
    // The speed reaches the gradient at once, before OK is clicked, and moving the bar also turns
    // cycling on.
    EXPECT_EQ(rangeGradient->speed, 70);
    EXPECT_TRUE(rangeGradient->cycleEnabled);
    EXPECT_EQ(dialog.labelCycleSpeed->text(), QStringLiteral("70"));

    dialog.frameGradientList()->setSelectedGradient(other);
    // The list is moved in code, so the handler is called directly to make sure the buttons and
    // the speed bar follow the new selection.
    dialog.selectionChanged(other);
    dialog.speedScrollbar->setValue(90);
    // Indices 10 and 20 form no range, so the bar jumps back to the stored 25. That jump must not
    // report a second error, hence a count of exactly 1.
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_EQ(other->speed, 25);
    EXPECT_FALSE(other->cycleEnabled);
    EXPECT_EQ(dialog.speedScrollbar->value(), 25);

    // With nothing selected there is no gradient to act on, so the controls that need one are
    // switched off.
    dialog.selectionChanged(nullptr);
    EXPECT_FALSE(dialog.btnEdit->isEnabled());
    EXPECT_FALSE(dialog.btnRemove->isEnabled());
    EXPECT_FALSE(dialog.speedScrollbar->isEnabled());
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);
}

TEST_F(GradientDialogTest, WithoutAProjectTheDialogOnlyClosesAndEditsOnItsOwnPalette)
{
    // Declared before the dialog that works on it, so it is destroyed after the dialog.
    TGradientCollection collection(fctIndexedColor);
    TGradient *only = collection.addGradient();
    only->title = QStringLiteral("Preset");
    TRGBTable8 table = testPalette();
    // Differs from the test palette, where entry 1 is (1, 254, 3), so the colour seen in the
    // editor shows which of the two palettes was used.
    table[1] = TRGBTableEntry{9, 9, 9, 0};
    fillGradient(*only, {1, 2}, table);
    collection.setSelectedGradient(only);
    TDlgGradients dialog(nullptr, &collection, table, nullptr);
    dialog.show();
    EXPECT_FALSE(dialog.OKBtn->isVisible());
    EXPECT_FALSE(dialog.GradPlayBtn->isVisible());

    TRGBTableEntry colourInEditor{};
    bool shown = false;
    whenModal<TDlgEditGradient>(
        [&](TDlgEditGradient &editor) {
            colourInEditor = editor.gradientToEdit()->getSlot(0)->colorFromPalette;
            editor.editTitle->setText(QStringLiteral("Renamed"));
            editor.OKBtn->click();
        },
        &shown);
    dialog.btnEdit->click();
    ASSERT_TRUE(shown);
    EXPECT_EQ(colourInEditor, (TRGBTableEntry{9, 9, 9, 0}));
    // OK in the nested editor writes straight to the caller's collection; the outer dialog's own
    // OK is not needed for it.
    EXPECT_EQ(only->title, QStringLiteral("Renamed"));

    // Enter does not close it: OK is not offered.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // QDialog answers Return by clicking its default button, so the key is sent to the dialog
    // itself.
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(dialog.isVisible());
    dialog.BitBtn2->click();
    EXPECT_EQ(dialog.result(), mrCancel);
    // Checked while the dialog still exists, so closing it must release the list. A Qt parent
    // deletes its children, and a list still attached would be destroyed along with the dialog.
    EXPECT_FALSE(TFrameGradientList::getInstance()->parent()) << "the shared list is handed back";
}

} // namespace
