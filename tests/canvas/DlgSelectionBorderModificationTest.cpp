/*
 * Tests the dialog that grows or shrinks a project's pixel selection or selects its border, by
 * clicking its buttons and counting the selected pixels afterwards. The fixture selects a 10 x 10
 * square, so 100 is the count to which undo and refused operations must return. A handler in the
 * application's event queue counts the canvas updates, and the operation history shows whether a
 * step was recorded. Further tests cover typed sizes, remembered control states, an empty or
 * disabled selection, and OK with one memory allocation after another failing.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"
#include "AllocationFailure.h"
#include "HistoryTestSupport.h"
#include "canvas/ui/DlgSelectionBorderModification.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "image/Stencil.h"
#include "project/Project.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>

#include <memory>

namespace {

// Where dialogs keep the states of their controls, with one section per dialog class and one value
// per control name.
const QString dialogsKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8\\Dialogs");

// Counts the updates that tell the canvas to show the changed selection.
class TSelectionDisplayCounter : public TAppEventHandler {
public:
    // Admits only UI update events, which is what makes the static_cast in process() valid.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        // The three elements have to arrive in one event; spread over several events they would
        // not be counted.
        const TUiUpdateElementsSet elements = static_cast<TUiUpdateEvent &>(event).elements();
        if (elements.contains(ueCanvasOverlaysChanged) && elements.contains(uePixelSelectionChanged) &&
            elements.contains(ueEnablePixelSelectionDisplay))
            ++count;
    }
    int count = 0;
};

// A 30 x 30 project whose selection is the 10 x 10 square at (10, 10).
class DlgSelectionBorderModificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FEnvironment.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FEnvironment.home().filePath("config"));
        project = createHistoryTestProject(1, 1, 30, 30, false);
        ASSERT_TRUE(project);
        ASSERT_TRUE(project->enablePixelSelection(true));
        // Covers columns and rows 10 to 19, leaving 10 free pixels on each side for the selection
        // to grow into.
        project->pixelSelection()->map()->fill(TRectangle::fromValues(10, 10, 10, 10), true);
        project->backupPixelSelection();
        // Drops whatever the setup recorded, so an undo in a test cannot go back past the selected
        // square.
        project->operationHistory()->clear();
        // The queue takes ownership and hands back a plain pointer of the base type; it is kept to
        // read the count and to remove the handler in TearDown.
        counter = static_cast<TSelectionDisplayCounter *>(
            appEventQueue().addHandler(std::make_unique<TSelectionDisplayCounter>()));
    }
    void TearDown() override
    {
        appEventQueue().removeHandler(counter);
        project.reset();
    }

    std::unique_ptr<TDlgSelectionBorderModification> openDialog(TSelectionBorderModifcationMode mode)
    {
        auto dialog = std::make_unique<TDlgSelectionBorderModification>();
        dialog->modificationMode = mode;
        dialog->project = project.get();
        // The commands show it modally: only then Enter clicks OK.
        dialog->setWindowModality(Qt::ApplicationModal);
        // Modality has to be set before this call, as it has no effect on a window already
        // visible. show() returns at once, so the test can go on to work the controls.
        dialog->show();
        return dialog;
    }
    int32_t selectedCount() const
    {
        const TBooleanMap &map = *project->pixelSelection()->map();
        int32_t n = 0;
        for (int32_t y = 0; y < map.height(); ++y)
            for (int32_t x = 0; x < map.width(); ++x)
                n += map.getValue(x, y) ? 1 : 0;
        return n;
    }
    static void typeAndPressEnter(QSpinBox *spin, const QString &text)
    {
        spin->setFocus();
        // The spin box keeps its editor to itself.
        QLineEdit *editor = spin->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        // Setting the text directly also gets in entries that the field would refuse as
        // keystrokes, such as "x".
        editor->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The spin box does not keep Return for itself, so the key goes on to the dialog, which
        // clicks its default button.
        QCoreApplication::sendEvent(spin, &press);
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> project;
    TSelectionDisplayCounter *counter = nullptr; // owned by the event queue
};

TEST_F(DlgSelectionBorderModificationTest, EachModeRunsItsOperationAsOneUndoStep)
{
    struct TCase {
        TSelectionBorderModifcationMode mode;
        int32_t size;
        bool round;
        const char *title;
        int32_t count;
    };
    // Growing by 2 gives 14 x 14 = 196, and shrinking by 1 gives 8 x 8 = 64. The inside border is
    // what that shrinking removes, 100 - 64 = 36. The outside border is four sides of 10 without
    // the corners, 40.
    const TCase cases[] = {
        {sbmmGrow, 2, false, "Grow Selection", 196},
        {sbmmShrink, 1, true, "Shrink Selection", 64},
        {sbmmInsideBorder, 1, false, "Select Inside Border", 36},
        {sbmmOutsideBorder, 1, true, "Select Outside Border", 40},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.title);
        auto dialog = openDialog(c.mode);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        dialog->spinEditSize->setValue(c.size);
        (c.round ? dialog->radioButtonRoundShape : dialog->radioButtonSquareShape)->setChecked(true);
        const int32_t steps = project->operationHistory()->getPosition();
        // Read afresh in each pass, as the counter runs on through all cases and undo may add to
        // it.
        const int updates = counter->count;
        dialog->OKBtn->click();

        EXPECT_EQ(dialog->result(), mrOk);
        EXPECT_EQ(selectedCount(), c.count);
        EXPECT_EQ(project->operationHistory()->getPosition(), steps + 1);
        EXPECT_EQ(counter->count, updates + 1);
        // The backup has to follow the new selection, or a later operation would start from the
        // old one.
        EXPECT_TRUE(project->pixelSelection()->mapBackup()->equalsOther(*project->pixelSelection()->map()));
        project->operationHistory()->undo();
        EXPECT_EQ(selectedCount(), 100);
    }
}

TEST_F(DlgSelectionBorderModificationTest, CancelChangesNothing)
{
    auto dialog = openDialog(sbmmGrow);
    dialog->spinEditSize->setValue(5);
    const int32_t count = project->operationHistory()->getCount();
    dialog->BitBtn2->click();
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_EQ(selectedCount(), 100);
    EXPECT_EQ(project->operationHistory()->getCount(), count);
    EXPECT_EQ(counter->count, 0);
}

// Enter may confirm an entry the field has not taken yet: out-of-range sizes are brought to the
// nearest limit (0 once made a stamp of side -1), an unreadable one reads as 1.
TEST_F(DlgSelectionBorderModificationTest, TypedSizesAreBroughtIntoRange)
{
    struct TCase {
        const char *typed;
        int32_t stored;
        int32_t count;
    };
    // Growing the 10 x 10 square with the square stamp: by 1 a 12 x 12 square without corners.
    // Each entry is typed over a field that held 5, so a value merely put back would show. (The
    // field refuses keystrokes beyond 256.)
    const TCase cases[] = {{"0", 1, 140}, {"", 1, 140}, {"x", 1, 140}, {"3", 3, 256}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed);
        auto dialog = openDialog(sbmmGrow);
        dialog->radioButtonSquareShape->setChecked(true);
        dialog->spinEditSize->setValue(5);
        typeAndPressEnter(dialog->spinEditSize, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog->result(), mrOk);
        // The field itself must show the corrected size, not just the operation use it. A 3 grows
        // the square to 16 x 16 = 256.
        EXPECT_EQ(dialog->spinEditSize->value(), c.stored);
        EXPECT_EQ(selectedCount(), c.count);
        project->operationHistory()->undo();
        // An ASSERT, because the next case would otherwise count from a selection that is already
        // grown.
        ASSERT_EQ(selectedCount(), 100);
    }
}

TEST_F(DlgSelectionBorderModificationTest, ControlStatesAreKept)
{
    {
        auto dialog = openDialog(sbmmShrink);
        dialog->spinEditSize->setValue(2);
        dialog->radioButtonSquareShape->setChecked(true);
        dialog->OKBtn->click();
    }
    // Opened after the inner block has destroyed the dialog, so its states are written by then.
    // The default "?" would show up for a value that is missing.
    TRegIniFile store(dialogsKey);
    EXPECT_EQ(store.ReadString(QStringLiteral("TDlgSelectionBorderModification"), QStringLiteral("spinEditSize"), "?"),
              "2");
    EXPECT_EQ(store.ReadString(QStringLiteral("TDlgSelectionBorderModification"),
                               QStringLiteral("radioButtonSquareShape"), "?"),
              "1");

    // Opened in another mode on purpose: the states are shared by all modes, not kept for each
    // one.
    auto again = openDialog(sbmmGrow);
    EXPECT_EQ(again->spinEditSize->value(), 2);
    EXPECT_TRUE(again->radioButtonSquareShape->isChecked());
    EXPECT_FALSE(again->radioButtonRoundShape->isChecked());
}

// An empty selection stays empty, yet the step is recorded and the canvas told.
TEST_F(DlgSelectionBorderModificationTest, EmptySelectionStaysEmpty)
{
    project->pixelSelection()->map()->clear();
    project->backupPixelSelection();
    // Gives the project a stencil first, so the last check can tell that the operation switched it
    // off even with nothing selected.
    project->stencil()->setStencil(7);
    auto dialog = openDialog(sbmmGrow);
    dialog->spinEditSize->setValue(4);
    dialog->OKBtn->click();
    EXPECT_EQ(selectedCount(), 0);
    EXPECT_EQ(counter->count, 1);
    EXPECT_FALSE(project->stencil()->isEnabled(true));
}

// Both calls must return before the modal dialog is shown, since nobody is there to close it.
TEST_F(DlgSelectionBorderModificationTest, CommandNeedsAnEnabledSelection)
{
    EXPECT_EQ(executeSelectionBorderModification(nullptr, sbmmGrow), mrCancel);
    project->enablePixelSelection(false);
    EXPECT_EQ(executeSelectionBorderModification(project.get(), sbmmGrow), mrCancel);
}

// OK with allocation n failing: the selection grows as with all the memory, or it stays as it
// was, nothing is recorded, the stencil stays and "Not enough memory available." is said once;
// the dialog does not report the change as made.
TEST_F(DlgSelectionBorderModificationTest, WithoutMemoryTheSelectionStaysAndTheUserIsTold)
{
    const QString noMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    TAllocationFailure failure;
    int32_t refused = 0;
    bool reached = true;
    // Fails allocation 0, then 1 and so on, until a click gets by with fewer allocations than n
    // and run() reports that the failure was not reached.
    for (int32_t n = 0; reached && n < 200; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        // Each pass starts from the same map, backup and stencil, whatever the previous one left.
        // Clearing comes first because filling with true only adds pixels.
        project->pixelSelection()->map()->clear();
        project->pixelSelection()->map()->fill(TRectangle::fromValues(10, 10, 10, 10), true);
        project->backupPixelSelection();
        project->stencil()->setStencil(7);
        const int32_t steps = project->operationHistory()->getPosition();
        auto dialog = openDialog(sbmmGrow);
        dialog->spinEditSize->setValue(2);
        dialog->radioButtonSquareShape->setChecked(true);
        FEnvironment.dialogs().clearCalls();
        // Only the click runs with the failure armed; the dialog was opened and filled in before,
        // so allocations there do not count.
        reached = failure.run(n, [&] { dialog->OKBtn->click(); });
        // 14 x 14 pixels mean the operation went through, either because the failing allocation
        // could be done without or because it was never reached.
        if (selectedCount() == 196) {
            EXPECT_EQ(dialog->result(), mrOk);
            EXPECT_EQ(project->operationHistory()->getPosition(), steps + 1);
            EXPECT_EQ(FEnvironment.dialogs().calls().size(), 0u);
            project->operationHistory()->undo();
            continue;
        }
        ++refused;
        EXPECT_EQ(selectedCount(), 100);
        EXPECT_EQ(dialog->result(), mrCancel);
        EXPECT_EQ(project->operationHistory()->getPosition(), steps);
        EXPECT_TRUE(project->stencil()->getStencil(7));
        // An ASSERT, since front() on an empty list is undefined.
        ASSERT_EQ(FEnvironment.dialogs().calls().size(), 1u);
        EXPECT_EQ(FEnvironment.dialogs().calls().front().message.text, noMemory);
    }
    EXPECT_FALSE(reached) << "more allocations than the test tries";
    // At least one failure must have been refused, or the checks above for that case never ran.
    EXPECT_GT(refused, 0);
}

} // namespace
