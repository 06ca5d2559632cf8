/*
 * Drives the layers window, its row list and the dialogs it opens through synthetic mouse, key and
 * timer calls, and checks the project, the undo history and the posted updates afterwards. A test
 * builds a project from a short layout string, opens the window on it and acts on its public
 * widgets or slots. Layouts are read back as text, so that a drop or an undo can be compared in
 * one line. Error boxes come from the scripted dialog service and update events from a recorder in
 * the application's event queue. The window has to be gone before its project is replaced or
 * released.
 */
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <utility>
#include <vector>

#include "LayerUiTestSupport.h"
#include "ModalWait.h"
#include "commands/LayerCommands.h"
#include "commands/ui/DlgSingleColorEdit.h"
#include "core/AppEvents.h"
#include "core/BooleanMap.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "history/PixelSelectionOperation.h"
#include "image/Stencil.h"
#include "painting/BlendModeRegistry.h"
#include "project/ItemSelection.h"
#include "project/ui/DlgAskLayerFlatteningOptions.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"

namespace {

// Records the user-interface updates posted while it is registered.
class TUiUpdateRecorder : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    // The static cast relies on canProcess having accepted the event, which it does only for
    // user-interface updates.
    void process(TAppEvent &event) override { updates.push_back(static_cast<TUiUpdateEvent &>(event).elements()); }
    // Hands over what was recorded and leaves the list empty, so the next call returns only
    // updates posted in between.
    std::vector<TUiUpdateElementsSet> take() { return std::exchange(updates, {}); }
    std::vector<TUiUpdateElementsSet> updates;
};

// Adds the window, the update recorder and the optional tile map hooks to the shared fixture. A
// test that needs the recorder or the hooks switches them on itself, and TearDown undoes just what
// was switched on.
class LayersWindowTest : public LayerUiTest {
protected:
    void TearDown() override
    {
        // The recorder goes first, because the base TearDown finalizes the event queue that holds
        // it.
        if (FRecorder)
            appEventQueue().removeHandler(FRecorder);
        // The window shows layers of the project, and the base TearDown releases that project, so
        // the window has to be destroyed before it.
        window.reset();
        finalizeBlendModes();
        LayerUiTest::TearDown();
        // The flag is set by the test that registers the hooks; other tests leave it false and
        // nothing is unregistered.
        if (FTileMapHooks)
            unregisterTileMapEngineHooks();
        unregisterLayerFlatteningOptionsDialog();
    }

    // The updates posted from now on.
    TUiUpdateRecorder &recordUpdates()
    {
        // The queue receives the recorder as a unique_ptr, so the fixture keeps a plain pointer
        // for reading and for removal. A second call in the same test reuses the registered
        // recorder instead of adding another, which would record into a list nobody reads.
        if (!FRecorder)
            FRecorder = static_cast<TUiUpdateRecorder *>(
                appEventQueue().addHandler(std::make_unique<TUiUpdateRecorder>()));
        // Drops what an earlier part of the test recorded, so that the caller counts from here.
        FRecorder->updates.clear();
        return *FRecorder;
    }
    // Error boxes shown since the last call, by text.
    std::vector<QString> takeErrors()
    {
        // Only message boxes of the error type are collected, in the order they were shown.
        // Clearing the calls afterwards also drops the other kinds, so a later call reports new
        // errors alone.
        std::vector<QString> errors;
        for (const TScriptedDialogService::TCall &call : env->dialogs().calls())
            if (call.kind == TScriptedDialogService::ckMessageDlg && call.message.dlgType == mtError)
                errors.push_back(call.message.text);
        env->dialogs().clearCalls();
        return errors;
    }
    // Looks the message up by its key, so that the expected errors follow the text table rather
    // than a fixed wording.
    static QString text(const char *key) { return getTextValue(QString::fromLatin1(key)); }

    // Builds the project from the layout, makes it the current one and only then creates the
    // window. Since useLayout releases the previous project first, a test that opens several
    // windows in a loop resets the old one before calling this again.
    TDlgLayers &openWindow(const char *layoutText, int32_t frameCount = 2)
    {
        useLayout(layoutText, frameCount);
        window = std::make_unique<TDlgLayers>();
        // A fixed size keeps the row widths and the need for a scroll bar independent of the
        // platform's default window size.
        window->resize(422, 444);
        window->show();
        return *window;
    }
    TFrameLayerList &list() const { return *window->FFrameLayerList; }
    // Looks the row up by layer on each call, so a test does not hold on to a row that a redraw
    // may have given to another layer.
    TFrameLayerListEntry *row(const char *name) const { return list().findEntry(layer(name)); }

    // Sends one mouse event at x 10 and the given y, in the target's own coordinates. sendEvent
    // delivers it before returning, so the test can check the result on the next line without
    // running the event loop.
    static void mouse(QWidget *target, QEvent::Type type, int32_t y, Qt::MouseButton button, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF position(10, y);
        QMouseEvent event(type, position, target->mapToGlobal(position), button, buttons, modifiers);
        QCoreApplication::sendEvent(target, &event);
    }
    // A click on the row's hit area: press and release.
    static void click(TFrameLayerListEntry *entry, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
    {
        mouse(entry->labelDummyForOverallAccess, QEvent::MouseButtonPress, 10, button, button, modifiers);
        // On a release Qt reports the released button as the cause but no longer among the buttons
        // held down, hence NoButton.
        mouse(entry->labelDummyForOverallAccess, QEvent::MouseButtonRelease, 10, button, Qt::NoButton, modifiers);
    }
    // Presses first and then releases inside the button, so that a handler acting on the release
    // sees the complete gesture with its modifiers.
    static void releaseOn(QWidget *button, Qt::MouseButton which, Qt::KeyboardModifiers modifiers)
    {
        mouse(button, QEvent::MouseButtonPress, 5, which, which, modifiers);
        mouse(button, QEvent::MouseButtonRelease, 5, which, Qt::NoButton, modifiers);
    }
    // Joins the captions in stack order, not in the order of the clicks; no selection gives an
    // empty string.
    QString selectedNames() const
    {
        QStringList names;
        for (const auto &entry : project->getLayerStack().layers())
            if (entry->isSelected())
                names << entry->caption();
        return names.join(QLatin1Char(' '));
    }
    // Gives an empty string when no layer is active, so a comparison fails cleanly instead of
    // reading through null.
    QString activeName() const
    {
        TProjectLayer *active = project->getLayerStack().getActiveLayer();
        return active ? active->caption() : QString();
    }

    std::unique_ptr<TDlgLayers> window;
    // Not owned: the event queue holds the recorder until TearDown removes it.
    TUiUpdateRecorder *FRecorder = nullptr;
    bool FTileMapHooks = false;
};

// --- the list ------------------------------------------------------------------------------------

TEST_F(LayersWindowTest, clicksSelectLayersAndOnlyAPlainClickChangesTheActiveLayer)
{
    struct TClick {
        const char *row;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
    };
    // The expected selection is written as captions in stack order, separated by spaces, as
    // selectedNames returns them.
    struct TCase {
        const char *name;
        std::vector<TClick> clicks; // after a plain click on "a"
        const char *selected;
        const char *active;
    };
    // The steps of a case build on each other. With "ctrl twice" the first click makes the
    // selection "a c" and the second takes c out again, which leaves "a"; the active layer stays a
    // throughout, since neither click was a plain one.
    const TCase cases[] = {
        {"plain", {{"c", Qt::LeftButton, Qt::NoModifier}}, "c", "c"},
        {"shift: range from the focused row", {{"c", Qt::LeftButton, Qt::ShiftModifier}}, "a b c", "a"},
        {"ctrl: toggle", {{"c", Qt::LeftButton, Qt::ControlModifier}}, "a c", "a"},
        {"ctrl twice", {{"c", Qt::LeftButton, Qt::ControlModifier}, {"c", Qt::LeftButton, Qt::ControlModifier}},
         "a", "a"},
        // The right button selects an unselected row alone (the active layer follows the selection).
        {"right", {{"c", Qt::RightButton, Qt::NoModifier}}, "c", "c"},
        // A selection the right button or a plain click falls into is kept, so that several selected
        // layers can be dragged together.
        {"right into the selection",
         {{"c", Qt::LeftButton, Qt::ControlModifier}, {"c", Qt::RightButton, Qt::NoModifier}}, "a c", "a"},
        {"plain into the selection",
         {{"c", Qt::LeftButton, Qt::ControlModifier}, {"c", Qt::LeftButton, Qt::NoModifier}}, "a c", "c"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        openWindow("a* b c d");
        project->getLayerStack().selection().setAutoClear(false);
        // Gives every case the same start: a is selected, active and the focused row from which
        // the shift click extends to c.
        click(row("a"), Qt::LeftButton, Qt::NoModifier);
        ASSERT_EQ(selectedNames(), QStringLiteral("a"));
        for (const TClick &step : c.clicks)
            click(row(step.row), step.button, step.modifiers);
        EXPECT_EQ(selectedNames(), QLatin1String(c.selected));
        EXPECT_EQ(activeName(), QLatin1String(c.active));
        // Closes the window while its project still exists; the next openWindow replaces the
        // project.
        window.reset();
    }
}

TEST_F(LayersWindowTest, dropZonesDecideWhereTheDraggedLayersGo)
{
    // The y is measured inside the target row. The level is the nesting depth at which the drop
    // would insert, 0 for the top level and 1 for a member of a top-level group.
    struct TCase {
        const char *layout;
        const char *target;
        int32_t y;
        bool topEdge;
        int32_t level;
        const char *expected;
    };
    // Neighbouring y values pin the zone borders. Over the last row x of "a* G x:G", y 23 still
    // means after x inside the group and gives "G x:G a:G", while y 25 means the end of the whole
    // list and gives "G x:G a". For the folded group G- the border lies between 22 and 23.
    const TCase cases[] = {
        {"a* b c", "c", 2, true, 0, "b a c"},
        {"a* b c", "b", 14, false, 0, "b a c"},
        {"a* b c", "c", 24, false, 0, "b c a"},
        // The bottom 4 pixels of the last row: to the end at top level, even inside a group.
        {"a* b c", "c", 25, false, 0, "b c a"},
        {"a* G x:G", "x", 25, false, 0, "G x:G a"},
        {"a* G x:G", "x", 23, false, 1, "G x:G a:G"},
        {"b a*", "b", 2, true, 0, "a b"},
        // A group row: top half before it, lower part into it as its first member.
        {"a* G x:G", "G", 14, false, 1, "G a:G x:G"},
        {"a* G x:G", "G", 22, false, 1, "G a:G x:G"},
        {"a* G x:G", "G", 23, false, 1, "G a:G x:G"},
        {"G x:G a*", "G", 3, true, 0, "a G x:G"},
        // The bottom 6 pixels of a group that is the last accessible layer: to the end at top level.
        {"a* G- x:G", "G", 23, false, 0, "G x:G a"},
        {"a* G- x:G", "G", 22, false, 1, "G a:G x:G"},
        {"G x:G a*", "x", 3, true, 1, "G a:G x:G"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " / " + c.target + " / y " + std::to_string(c.y));
        openWindow(c.layout);
        const QString before = layout();
        const int32_t steps = historyCount();
        TFrameLayerListEntry *target = row(c.target);
        ASSERT_NE(target, nullptr);
        // The target is computed before any hover or drop, so the zone logic is checked apart from
        // the indicator and the move that follow.
        const TLayerDropTarget drop = target->dropTargetAt(c.y);
        EXPECT_EQ(drop.indicatorOnTopEdge, c.topEdge);
        EXPECT_EQ(drop.indicatorLevel, c.level);
        target->dragOverAt(c.y);
        EXPECT_FALSE(list().panelDropIndicator->isHidden());
        // Each nesting level shifts the indicator 22 pixels to the right: level 0 starts at
        // contentLeft, level 1 at contentLeft + 22.
        EXPECT_EQ(list().panelDropIndicator->x(), TFrameLayerListEntry::contentLeft + 22 * c.level);

        // The active layer is the dragged one, which is the starred a in each of these layouts.
        target->dragDropAt(c.y, list().getActiveLayer());
        EXPECT_EQ(layout(), QLatin1String(c.expected));
        EXPECT_TRUE(list().panelDropIndicator->isHidden());
        EXPECT_EQ(historyCount(), steps + 1);
        // One undo has to restore both the order and the group membership, as the layout text
        // carries the two together.
        project->operationHistory()->undo();
        EXPECT_EQ(layout(), before);
        window.reset();
    }
}

// The press is at y 5, so the moves to 12 and to -2 are exactly 7 pixels away, one in each
// direction, and must not start a drag. The move to 13 is 8 pixels away and does.
TEST_F(LayersWindowTest, aDragStartsOnlyAfterMoreThanSevenPixels)
{
    openWindow("a* b c");
    std::vector<std::pair<TFrameLayerListEntry *, bool>> started;
    // Records the row and the copy flag of each start, in order, so the test can tell how many
    // drags began and of which kind.
    list().setDragStartHookForTesting([&](TFrameLayerListEntry *entry, bool copy) { started.emplace_back(entry, copy); });
    TFrameLayerListEntry *entry = row("b");
    QWidget *hit = entry->labelDummyForOverallAccess;
    mouse(hit, QEvent::MouseButtonPress, 5, Qt::LeftButton, Qt::LeftButton);
    mouse(hit, QEvent::MouseMove, 12, Qt::NoButton, Qt::LeftButton);
    mouse(hit, QEvent::MouseMove, -2, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(started.empty());
    mouse(hit, QEvent::MouseMove, 13, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, entry);
    EXPECT_FALSE(started[0].second);
    // The dragged row was not selected: it is now, alone.
    EXPECT_EQ(selectedNames(), QStringLiteral("b"));
    // One drag per press.
    mouse(hit, QEvent::MouseMove, 20, Qt::NoButton, Qt::LeftButton);
    // The move to 20 is 15 pixels from the press, well past the threshold, yet the press has
    // already had its drag.
    EXPECT_EQ(started.size(), 1u);

    // Alt at the press makes the drag a copy.
    mouse(hit, QEvent::MouseButtonPress, 5, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    // This move carries no Alt, which shows that the copy flag is taken from the press. It is 9
    // pixels from the press at 5, and the new press is what allows a second drag.
    mouse(hit, QEvent::MouseMove, 14, Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(started[1].second);
}

TEST_F(LayersWindowTest, anAltDropCopiesAndOneUndoRemovesCopiesAndMove)
{
    openWindow("a* b c");
    // The hook does nothing here: the test only needs the row to enter its dragging state and then
    // makes the drop itself with dragDropAt.
    list().setDragStartHookForTesting([](TFrameLayerListEntry *, bool) {});
    TFrameLayerListEntry *source = row("a");
    QWidget *hit = source->labelDummyForOverallAccess;
    mouse(hit, QEvent::MouseButtonPress, 5, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    mouse(hit, QEvent::MouseMove, 20, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    ASSERT_TRUE(source->dragCreatesCopies());
    // Counted after the drag has begun, so that the copying and the move together must account for
    // exactly one step.
    const int32_t steps = historyCount();

    // A y of 26 lies in the bottom zone of the last row, so the drop goes to the end at top level.
    row("c")->dragDropAt(26, source);
    EXPECT_EQ(project->getLayerStack().count(), 4);
    // The copy goes where the drop points; the original stays.
    EXPECT_EQ(layout(), QStringLiteral("a b c a'"));
    EXPECT_EQ(historyCount(), steps + 1);
    EXPECT_EQ(list().entries().size(), 4u);

    project->operationHistory()->undo();
    EXPECT_EQ(layout(), QStringLiteral("a b c"));
    EXPECT_EQ(project->getLayerStack().count(), 3);
}

// Covers nesting of two levels: y belongs to H, which belongs to G, so folding G has to hide y
// although H itself was not folded.
TEST_F(LayersWindowTest, foldingAGroupHidesAllItsNestedRowsAndClosesTheGap)
{
    openWindow("G* x:G H:G y:H b");
    // Four rows stand above b while everything is open: G, x, H and y. With G folded only G is
    // left, so b moves up to one row height.
    EXPECT_EQ(row("b")->y(), 4 * TFrameLayerListEntry::rowHeight);
    row("G")->btnGroup->click();
    // Redraws at once, so the positions can be checked without waiting for the event loop.
    list().redrawList();
    for (const char *name : {"x", "H", "y"})
        EXPECT_TRUE(row(name)->isHidden()) << name;
    EXPECT_FALSE(row("b")->isHidden());
    EXPECT_EQ(row("b")->y(), TFrameLayerListEntry::rowHeight);
    row("G")->btnGroup->click();
    list().redrawList();
    EXPECT_FALSE(row("y")->isHidden());
    EXPECT_EQ(row("b")->y(), 4 * TFrameLayerListEntry::rowHeight);
}

// Adding a layer may create at most one row, because existing rows are reused. The count of
// created rows only tells how many were ever made, so the pool is checked through it as well.
TEST_F(LayersWindowTest, rowsNarrowWhenTheScrollBarAppearsAndRedrawsReuseRows)
{
    openWindow("a* b");
    window->resize(422, 220);
    // Lets the resize take effect before the viewport width is read as the reference for rows
    // without a scroll bar.
    QCoreApplication::processEvents();
    const int32_t fullWidth = list().ScrollBoxLayers->viewport()->width();
    for (TFrameLayerListEntry *entry : list().entries())
        EXPECT_EQ(entry->width(), fullWidth);

    int32_t created = list().createdEntryCount();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame));
        list().redrawList();
        // One new layer: at most one new row.
        EXPECT_LE(list().createdEntryCount(), created + 1);
        created = list().createdEntryCount();
    }
    // Two rows at the start and ten layers added.
    ASSERT_EQ(list().entries().size(), 12u);
    EXPECT_TRUE(list().ScrollBoxLayers->verticalScrollBar()->isVisible())
        << list().ScrollBoxLayers->viewport()->height() << " " << window->height() << " " << list().height();
    const int32_t narrowed = list().ScrollBoxLayers->viewport()->width();
    // The scroll bar takes its width from the viewport, and the rows have to follow or their right
    // ends would lie under it.
    EXPECT_LT(narrowed, fullWidth);
    for (TFrameLayerListEntry *entry : list().entries())
        EXPECT_EQ(entry->width(), narrowed);

    // Rows no longer needed go to the pool and come back from it.
    TLayerUtils::deleteSelectedLayers(*project);
    list().redrawList();
    // The deleted layer's row waits in the pool, and the layer added next takes it, so the number
    // of created rows stays as it was.
    EXPECT_EQ(list().pooledEntryCount(), 1);
    TLayerUtils::addLayer(*project, TProjectLayer::ltMultiFrame);
    list().redrawList();
    EXPECT_EQ(list().createdEntryCount(), created);
}

TEST_F(LayersWindowTest, visibilityToggleWithCtrlSelectsOrClearsAndWithAltSolos)
{
    openWindow("a* b c");
    TProjectLayer *b = layer("b");
    ASSERT_TRUE(b->isVisible());
    QWidget *toggle = row("b")->btnToggleVisibility;

    // With Ctrl the button works on the pixel selection: left switches it on, right switches it
    // off. The layer's own visibility must survive both.
    releaseOn(toggle, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(b->isVisible());
    releaseOn(toggle, Qt::RightButton, Qt::ControlModifier);
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(row("b")->btnToggleVisibility->isChecked());

    // The first Alt click leaves only b visible and the second brings the others back.
    releaseOn(toggle, Qt::LeftButton, Qt::AltModifier);
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(layer("a")->isVisible());
    EXPECT_FALSE(layer("c")->isVisible());
    EXPECT_FALSE(row("a")->btnToggleVisibility->isChecked());
    releaseOn(toggle, Qt::LeftButton, Qt::AltModifier);
    EXPECT_TRUE(layer("a")->isVisible());
    EXPECT_TRUE(layer("c")->isVisible());

    // Without a modifier the click is the ordinary toggle, and the button's checked state follows
    // the layer.
    releaseOn(toggle, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(row("b")->btnToggleVisibility->isChecked());
}

// --- the window ----------------------------------------------------------------------------------

TEST_F(LayersWindowTest, tenOpacityChangesWithinOnePauseMakeOneUndoStep)
{
    openWindow("a* b* c");
    const int32_t steps = historyCount();
    // From 95 down to 50 in steps of 5 makes ten changes, all before the pause timer is allowed to
    // run out.
    for (int value = 95; value >= 50; value -= 5)
        window->spinEditOpacity->setValue(value);
    EXPECT_EQ(layer("a")->opacity, 50);
    EXPECT_EQ(layer("b")->opacity, 50);
    // The change goes to the selected layers a and b; c is not selected and keeps 100.
    EXPECT_EQ(layer("c")->opacity, 100);
    EXPECT_TRUE(window->timerFinalizeOpacityChange->isActive());
    // Calls the timer's handler directly instead of waiting for the pause. It turns the waiting
    // change into one undo step and empties the opacities saved for it.
    window->timerFinalizeOpacityChangeTimer();
    EXPECT_EQ(historyCount(), steps + 1);
    EXPECT_TRUE(window->savedLayerOpacities().isEmpty());

    // A value below the range applies as 0; it forms the next step.
    window->spinEditOpacity->setValue(-5);
    EXPECT_EQ(window->spinEditOpacity->value(), 0);
    EXPECT_EQ(layer("a")->opacity, 0);
    window->timerFinalizeOpacityChangeTimer();
    EXPECT_EQ(historyCount(), steps + 2);

    // The steps come off in reverse: the first undo takes a from 0 back to 50, the second from 50
    // to 100.
    project->operationHistory()->undo();
    EXPECT_EQ(layer("a")->opacity, 50);
    project->operationHistory()->undo();
    EXPECT_EQ(layer("a")->opacity, 100);
    EXPECT_EQ(layer("b")->opacity, 100);
}

// An opacity brought back to where it started within one pause makes no step and leaves a saved
// project unmarked; a change that stays marks it while it waits and as its step, and undoing that
// step brings the saved state back.
TEST_F(LayersWindowTest, anOpacityBroughtBackLeavesNoMark)
{
    openWindow("a* b");
    // Building the project may have marked it, so the mark is cleared to give the test a saved
    // state to compare with.
    project->setUnsavedChanges(false);
    ASSERT_FALSE(project->unsavedChanges());
    const int32_t steps = historyCount();
    struct Case {
        const char *name;
        std::vector<int> values;
        bool changed;
    };
    // Each case relies on starting at 100. The first two end there, so neither adds a step; the
    // one that stays at 60 comes last, which keeps the step count valid and leaves exactly its
    // step for the undo after the loop.
    const Case cases[] = {
        {"there and back", {60, 100}, false},
        {"through several values and back", {90, 40, 0, 100}, false},
        {"a change that stays", {60}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const int value : c.values)
            window->spinEditOpacity->setValue(value);
        EXPECT_EQ(project->unsavedChanges(), c.changed) << "while the change waits";
        window->timerFinalizeOpacityChangeTimer();
        EXPECT_EQ(historyCount(), steps + (c.changed ? 1 : 0));
        EXPECT_EQ(project->unsavedChanges(), c.changed);
    }
    project->operationHistory()->undo();
    EXPECT_EQ(layer("a")->opacity, 100);
    EXPECT_FALSE(project->unsavedChanges());
}

TEST_F(LayersWindowTest, aSeparatorInTheBlendModeBoxChangesNothing)
{
    openWindow("a* b");
    int32_t separator = -1;
    // Separators are recognised by a leading dash in the item text. The search begins at 1 because
    // item 0 stands for no blend mode, and it stops at the first match.
    for (int i = 1; i < window->comboBoxBlendMode->count() && separator < 0; ++i)
        if (window->comboBoxBlendMode->itemText(i).startsWith(QLatin1Char('-')))
            separator = i;
    ASSERT_GT(separator, 0);
    layer("a")->setBlendModeId(QStringLiteral("multiply"));
    const int32_t steps = historyCount();
    window->comboBoxBlendMode->setCurrentIndex(separator);
    // The handler is called directly, since setCurrentIndex does not emit activated, the signal of
    // a user's choice.
    window->comboBoxBlendModeChange(separator);
    EXPECT_EQ(layer("a")->blendModeId(), QStringLiteral("multiply"));
    EXPECT_EQ(historyCount(), steps);
    // Item 0 is no blend mode, recorded as one step.
    window->comboBoxBlendModeChange(0);
    EXPECT_FALSE(layer("a")->hasBlendMode());
    EXPECT_EQ(historyCount(), steps + 1);
    project->operationHistory()->undo();
    EXPECT_EQ(layer("a")->blendModeId(), QStringLiteral("multiply"));
}

TEST_F(LayersWindowTest, atLeastOnePlaneStaysVisible)
{
    openWindow("a* b");
    EXPECT_TRUE(window->btnAlphaPlaneVisibility->isHidden());
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TProjectLayerStack &stack = project->getLayerStack();
    stack.setVisiblePlanes(TPlaneTypeSet{fctIndexedColor, fctAlpha});
    // The alpha plane and the visible planes were changed on the project behind the window's back,
    // so it has to load them before its buttons can be checked.
    window->loadDataFromProject(project.get(), false);
    EXPECT_FALSE(window->btnAlphaPlaneVisibility->isHidden());

    window->btnAlphaPlaneVisibility->click();
    EXPECT_EQ(stack.visiblePlanes(), TPlaneTypeSet{fctIndexedColor});
    // Colour is the last visible plane now, so the click is refused. The click has unchecked the
    // button by itself, and the window has to check it again to match the stack.
    window->btnColorPlaneVisibility->click();
    EXPECT_EQ(stack.visiblePlanes(), TPlaneTypeSet{fctIndexedColor});
    EXPECT_TRUE(window->btnColorPlaneVisibility->isChecked());
    window->btnAlphaPlaneVisibility->click();
    EXPECT_EQ(stack.visiblePlanes(), (TPlaneTypeSet{fctIndexedColor, fctAlpha}));

    window->ComboBoxLayerEditSelectChange(2);
    EXPECT_EQ(stack.planeEditMode(), pemAlphaOnly);
}

TEST_F(LayersWindowTest, aOneLayerProjectKeepsItsSharedPalette)
{
    openWindow("a*");
    project->getLayerStack().setLayerColorPalettesEqual(true);
    // Brings the palette button in line with the flag that was just set directly on the layer
    // stack.
    window->updateQuickSigns();
    ASSERT_TRUE(window->btnGlobalPalette->isChecked());
    QStringList notes;
    setNotificationDisplay([&notes](const QString &text, TNotificationKind, bool, const QString &, const QString &,
                                    int32_t) { notes << text; });
    // Clicking would switch the shared palette off. With a single layer the window refuses: flag
    // and button stay on, and the user gets one notification.
    window->btnGlobalPalette->click();
    EXPECT_TRUE(project->getLayerStack().isLayerColorPalettesEqual());
    EXPECT_TRUE(window->btnGlobalPalette->isChecked());
    EXPECT_EQ(notes.size(), 1);
}

TEST_F(LayersWindowTest, theWarningsTabComesAndGoesWithItsConditions)
{
    openWindow("a* b");
    TProjectLayer *top = layer("a");
    top->setCaption(QStringLiteral("TopLayer"));
    // A transparent colour of -1 means none, which for the top layer is a reason to warn.
    top->setTransparentColor(-1);
    layer("b")->setTransparentColor(-1);
    window->updateWarnings();
    const int32_t warningTab = window->pageControl->indexOf(window->tabSheetWarning);
    ASSERT_GE(warningTab, 0);
    EXPECT_TRUE(window->labelWarnings->text().contains(QStringLiteral("\"TopLayer\"")));
    // The warnings tab is in front when its reason disappears, so the window has to remove the
    // current page and move on to the layers page.
    window->pageControl->setCurrentIndex(warningTab);

    // The bottom layer needs no transparent colour.
    top->setTransparentColor(0);
    window->onLayerSettingsChanged(top);
    EXPECT_LT(window->pageControl->indexOf(window->tabSheetWarning), 0);
    EXPECT_EQ(window->pageControl->currentWidget(), window->tabSheetLayers);
}

// Only the window loses its project; the fixture keeps it, so the counts and the opacity can be
// read afterwards to prove that nothing reached it.
TEST_F(LayersWindowTest, withoutAProjectEveryActionIsInactiveAndButtonsDoNothing)
{
    openWindow("a* b");
    window->loadDataFromProject(nullptr, false);
    for (QAction *action : window->layerActions())
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(list().entries().empty());
    const int32_t steps = historyCount();
    for (QToolButton *button : {window->BtnAddLayer, window->btnDeleteLayer, window->btnGlobalPalette,
                                window->btnStencil, window->btnSpareFrame, window->btnAlphaPlane,
                                window->btnColorPlaneVisibility})
        button->click();
    window->spinEditOpacity->setValue(10);
    // Even with a value typed just before, finishing the pause must not record a step.
    window->timerFinalizeOpacityChangeTimer();
    EXPECT_EQ(historyCount(), steps);
    EXPECT_EQ(project->getLayerStack().count(), 2);
    EXPECT_EQ(layer("a")->opacity, 100);
}

TEST_F(LayersWindowTest, layerEventsFromTheCommandsReachTheWindow)
{
    openWindow("a* b");
    ASSERT_EQ(list().entries().size(), 2u);
    // A command that adds a layer tells the windows; the list follows without a direct call.
    ASSERT_TRUE(TLayerUtils::addLayer(*project, TProjectLayer::ltGroup));
    // No redraw is requested here, so a third row can only come from the window handling the
    // command's event.
    EXPECT_EQ(list().entries().size(), 3u);
    // Actions are live while a project is shown.
    EXPECT_TRUE(window->actionDeleteLayer->isEnabled());
    window->actionSelectAllLayers->trigger();
    for (const auto &entry : project->getLayerStack().layers())
        EXPECT_TRUE(entry->isSelected()) << entry->caption().toStdString();
}

// --- stencil, background, blend mode, effects -----------------------------------------------------

TEST_F(LayersWindowTest, theStencilButtonAppliesTheStencilOrSwitchesTheSelectionOff)
{
    openWindow("a* b", 1);
    project->backupActiveFrameData();
    // Compared as a whole set: a missing element and an extra one both fail the test.
    const TUiUpdateElementsSet selectionChange{ueCanvasOverlaysChanged, uePixelSelectionChanged,
                                               ueEnablePixelSelectionDisplay};
    // Recording starts after the window has opened, so its own loading does not count.
    TUiUpdateRecorder &updates = recordUpdates();
    const int32_t steps = historyCount();

    // Nothing to apply: the user is told so and the button comes up again.
    ASSERT_TRUE(project->stencil()->isEmpty());
    window->btnStencil->click();
    EXPECT_EQ(takeErrors(), std::vector<QString>{text("STRING_CONST.general.hint.noStencilDefined")});
    EXPECT_FALSE(window->btnStencil->isChecked());
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_TRUE(updates.take().empty());
    EXPECT_EQ(historyCount(), steps);

    // The stencil colour is left out of the selection; every other pixel is in it.
    const TFrame &frame = *layer("a")->framePlanes()->getFrame(fctIndexedColor, 1);
    // The two pixels must differ, otherwise the stencil colour would cover both and the mask could
    // not tell them apart.
    ASSERT_NE(frame.getPixel(0, 0), frame.getPixel(1, 0));
    project->stencil()->setStencil(frame.getPixel(0, 0));
    window->btnStencil->click();
    EXPECT_TRUE(takeErrors().empty());
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    const TBooleanMap &mask = *project->pixelSelection()->map();
    EXPECT_FALSE(mask.getValue(0, 0));
    EXPECT_TRUE(mask.getValue(1, 0));
    EXPECT_TRUE(window->btnStencil->isChecked());
    EXPECT_EQ(updates.take(), std::vector<TUiUpdateElementsSet>{selectionChange});
    // Applying the stencil records no step, in contrast to switching the selection off below.
    EXPECT_EQ(historyCount(), steps);

    // With the selection on, the button switches it off as one undo step.
    window->btnStencil->click();
    EXPECT_FALSE(project->isPixelSelectionEnabled());
    EXPECT_FALSE(window->btnStencil->isChecked());
    EXPECT_EQ(updates.take(), std::vector<TUiUpdateElementsSet>{selectionChange});
    ASSERT_EQ(historyCount(), steps + 1);
    TOperationHistory &history = *project->operationHistory();
    // The position points at the step recorded last, so this is the one made by the click.
    const auto *step = dynamic_cast<const TSimpleOperation *>(history.getOperation(history.getPosition()));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->operationType(), sotDisableMask);
    // Both frame numbers are -1: the step is not tied to a range of frames.
    EXPECT_EQ(step->firstFrame(), -1);
    EXPECT_EQ(step->lastFrame(), -1);
    history.undo();
    ASSERT_TRUE(project->isPixelSelectionEnabled());
    EXPECT_FALSE(project->pixelSelection()->map()->getValue(0, 0));
    EXPECT_TRUE(project->pixelSelection()->map()->getValue(1, 0));
}

TEST_F(LayersWindowTest, backgroundRadiosSetTheModeAndSwatchesCheckTheirRadioOnlyOnAChoice)
{
    openWindow("a* b");
    window->pageControl->setCurrentWidget(window->tabSheetBackgroundSettings);
    TProjectLayerStack &stack = project->getLayerStack();
    TUiUpdateRecorder &updates = recordUpdates();
    const std::vector<TUiUpdateElementsSet> brushUpdate{TUiUpdateElementsSet{ueBrushContainer}};

    // The pattern radio comes last on purpose for what follows: the colour cases below expect the
    // pattern mode wherever nothing was chosen.
    const std::pair<QRadioButton *, TLayerBackgroundMode> radios[] = {
        {window->RadioButtonBackgroundColor, lbmColor},
        {window->RadioButtonBackgroundColorIndex, lbmPaletteIndex},
        {window->RadioButtonBackgroundPattern, lbmTransparencyPattern},
    };
    for (const auto &[radio, mode] : radios) {
        SCOPED_TRACE(radio->objectName().toStdString());
        // Clears the mark left by the previous radio, so each click has to set it anew.
        project->setUnsavedChanges(false);
        radio->click();
        EXPECT_EQ(stack.backGroundMode, mode);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_EQ(updates.take(), brushUpdate);
    }

    auto releaseOnSwatch = [](QWidget *swatch) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), swatch->mapToGlobal(QPointF(3, 3)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(swatch, &release);
    };
    // The colour swatch: the colour editor cancelled, or closed on the same colour, changes nothing.
    stack.backgroundColor = 0x405060;
    struct TColorCase {
        const char *name;
        bool ok;
        const char *typed;
        bool chosen;
    };
    // The case that changes the colour is last, so the two before it both start from 0x405060 with
    // the pattern radio checked.
    const TColorCase colorCases[] = {
        {"cancelled", false, "102030", false},
        {"same colour", true, "405060", false},
        {"new colour", true, "102030", true},
    };
    for (const TColorCase &c : colorCases) {
        SCOPED_TRACE(c.name);
        project->setUnsavedChanges(false);
        bool shown = false;
        // The answer is arranged before the click, because the modal editor keeps the release
        // handler from returning until it is closed.
        whenModalShows<TDlgSingleColorEdit>(window.get(), [&shown, c](TDlgSingleColorEdit &editor) {
            shown = true;
            editor.EditRGB->setText(QLatin1String(c.typed));
            (c.ok ? editor.OKBtn : editor.CancelBtn)->click();
        });
        releaseOnSwatch(window->ShapeBackgroundColor);
        // Without this check a swatch that opens nothing would pass the cases that expect no
        // change.
        EXPECT_TRUE(shown);
        EXPECT_EQ(stack.backgroundColor, c.chosen ? 0x102030u : 0x405060u);
        EXPECT_EQ(stack.backGroundMode, c.chosen ? lbmColor : lbmTransparencyPattern);
        EXPECT_EQ(window->RadioButtonBackgroundColor->isChecked(), c.chosen);
        EXPECT_EQ(window->RadioButtonBackgroundPattern->isChecked(), !c.chosen);
        EXPECT_EQ(project->unsavedChanges(), c.chosen);
        EXPECT_EQ(updates.take(), c.chosen ? brushUpdate : std::vector<TUiUpdateElementsSet>{});
    }

    // The index swatch: closing the picker with OK checks the index radio, even on the same entry.
    window->RadioButtonBackgroundPattern->click();
    stack.backgroundColorIndex = 17;
    // Throws away the update caused by clicking the pattern radio, leaving the list empty for the
    // cases.
    updates.take();
    struct TIndexCase {
        const char *name;
        std::vector<int> keys;
        bool ok;
        int32_t index;
    };
    // Starting at entry 17, Right moves the picker to 18. Escape drops that move and keeps 17,
    // while Return takes it over. Return alone confirms 17, which still counts as a choice and
    // sets the palette mode.
    const TIndexCase indexCases[] = {
        {"escape", {Qt::Key_Right, Qt::Key_Escape}, false, 17},
        {"same entry", {Qt::Key_Return}, true, 17},
        {"next entry", {Qt::Key_Right, Qt::Key_Return}, true, 18},
    };
    for (const TIndexCase &c : indexCases) {
        SCOPED_TRACE(c.name);
        // A confirmed case leaves the index radio checked, so every case goes back to the pattern
        // first and discards the update this causes.
        window->RadioButtonBackgroundPattern->click();
        updates.take();
        project->setUnsavedChanges(false);
        bool shown = false;
        whenModalShows<TDlgBasicColorPalette>(window.get(), [&shown, c](TDlgBasicColorPalette &picker) {
            shown = true;
            for (const int key : c.keys) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(&picker, &press);
            }
        });
        releaseOnSwatch(window->ShapeBackgroundColorIndex);
        EXPECT_TRUE(shown);
        EXPECT_EQ(stack.backgroundColorIndex, c.index);
        EXPECT_EQ(stack.backGroundMode, c.ok ? lbmPaletteIndex : lbmTransparencyPattern);
        EXPECT_EQ(window->RadioButtonBackgroundColorIndex->isChecked(), c.ok);
        EXPECT_EQ(project->unsavedChanges(), c.ok);
        EXPECT_EQ(updates.take(), c.ok ? brushUpdate : std::vector<TUiUpdateElementsSet>{});
    }
}

TEST_F(LayersWindowTest, aBlendModeGoesToTheSelectedPictureLayersAsOneUndoStep)
{
    // The modes are registered before the window is created, so that the box can offer multiply;
    // TearDown finalizes them again.
    registerBlendModes();
    // An animation layer, an image layer and a group selected; a member of the group not.
    openWindow("a* s* G* x:G");
    int32_t multiply = -1;
    // The item is found by its stored identifier rather than by its visible text, which may be
    // translated.
    for (int32_t i = 1; i < window->comboBoxBlendMode->count(); ++i)
        if (window->comboBoxBlendMode->itemData(i).toString() == QStringLiteral("multiply"))
            multiply = i;
    ASSERT_GT(multiply, 0);
    project->setUnsavedChanges(false);
    const int32_t steps = historyCount();

    // setCurrentIndex alone does not emit activated, so the signal is sent by hand to stand for
    // the user's choice.
    window->comboBoxBlendMode->setCurrentIndex(multiply);
    emit window->comboBoxBlendMode->activated(multiply);

    EXPECT_EQ(layer("a")->blendModeId(), QStringLiteral("multiply"));
    EXPECT_EQ(layer("s")->blendModeId(), QStringLiteral("multiply"));
    // G is selected but is a group and takes no blend mode; x is a picture layer but not selected.
    // Both stay out for different reasons.
    EXPECT_FALSE(layer("G")->hasBlendMode());
    EXPECT_FALSE(layer("x")->hasBlendMode());
    EXPECT_TRUE(project->unsavedChanges());
    ASSERT_EQ(historyCount(), steps + 1);
    project->operationHistory()->undo();
    EXPECT_FALSE(layer("a")->hasBlendMode());
    EXPECT_FALSE(layer("s")->hasBlendMode());
    project->operationHistory()->redo();
    EXPECT_EQ(layer("a")->blendModeId(), QStringLiteral("multiply"));
    EXPECT_EQ(layer("s")->blendModeId(), QStringLiteral("multiply"));
}

TEST_F(LayersWindowTest, flatteningEffectsOfATileMapProjectNeedsSyncModeOff)
{
    registerTileMapEngineHooks();
    // Tells TearDown to unregister the hooks, also when an assertion ends the test early.
    FTileMapHooks = true;
    registerLayerFlatteningOptionsDialog();
    int32_t questions = 0;
    // Arranges for the options dialog to be confirmed with OK if it appears, and counts how often
    // it did.
    auto answerTheQuestion = [this, &questions] {
        whenModalShows<TDlgAskLayerFlatteningOptions>(window.get(), [&questions](TDlgAskLayerFlatteningOptions &dialog) {
            ++questions;
            dialog.OkBtn->click();
        });
    };
    openWindow("a* b", 1);
    ASSERT_TRUE(project->initTileMappingEnine(2, 2));
    project->projectType = ptTileMap;
    ASSERT_NE(project->tileMapEngine(), nullptr);
    // Sync mode is the one condition changed between the two runs of the command; everything else
    // stays as set up here.
    project->tileMapEngine()->setSyncModeEnabled(true);
    TLayerEffectStack &effects = *layer("a")->effectStack();
    TLayerEffectRenderer *stroke = effects.addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), layer("a"));
    ASSERT_NE(stroke, nullptr);
    // The effect and the layer's effect stack are both enabled, so the command has something to
    // flatten.
    stroke->FEnabled = true;
    effects.setEnableEffects(true);
    // Keeps the state of the layer stack so that the refusal can be shown to have left it
    // untouched, beyond the effect count alone.
    const TLayerStackSnapshot before(*project);
    const int32_t steps = historyCount();
    ASSERT_TRUE(window->actionFlattenEffects->isEnabled());

    // The answer is arranged once for both runs: the counter has to remain 0 through the refusal
    // and reach 1 when the command is allowed.
    answerTheQuestion();
    window->actionFlattenEffects->trigger();

    EXPECT_EQ(takeErrors(), std::vector<QString>{text("STRING_CONST.tileMapping.error.syncModeNeedsToBeOff")});
    EXPECT_EQ(effects.getEffectRenderers().size(), 1u);
    EXPECT_TRUE(before.matches(*project));
    EXPECT_EQ(historyCount(), steps);
    EXPECT_EQ(questions, 0) << "refused before the flattening options are asked";

    // Out of sync mode the same command flattens.
    project->tileMapEngine()->setSyncModeEnabled(false);
    window->actionFlattenEffects->trigger();
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(takeErrors().empty());
    // The effect is gone from the stack once it has been flattened, and the whole operation is one
    // undo step.
    EXPECT_TRUE(effects.getEffectRenderers().empty());
    EXPECT_EQ(historyCount(), steps + 1);
}

} // namespace
