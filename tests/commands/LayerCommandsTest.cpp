/*
 * Runs the layer commands on small projects and checks the resulting stack, the undo history and
 * the messages shown. Projects are described by a short text from top to bottom: a colon names the
 * parent group, a star marks a selected layer, a minus a collapsed group, and a plus in a result a
 * newly made layer. Commands that should succeed mostly go through one helper, which compares the
 * layout, demands a single history step and replays undo and redo against full snapshots. Refused
 * commands must leave both the stack and the step count alone. Message boxes are answered from a
 * queue that is filled before the command runs.
 */
#include <gtest/gtest.h>

#include <functional>

#include "LayerTestLayout.h"
#include "commands/LayerCommands.h"
#include "core/AppEvents.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"

namespace {

class LayerCommandsTest : public ::testing::Test {
protected:
    // The texts of the message boxes shown since the last call.
    QStringList takeMessages()
    {
        QStringList texts;
        for (const auto &call : env.dialogs().calls())
            texts << call.message.text;
        // Several tests run many cases in one environment. Without this, a message from one case
        // would be counted again in the next.
        env.dialogs().clearCalls();
        return texts;
    }
    // Expected messages are looked up by key, so the tests do not depend on the wording of the
    // texts.
    static QString text(const char *key) { return getTextValue(QString::fromLatin1(key)); }

    THistoryTestEnvironment env;
};

using TCommand = std::function<bool(TProject &)>;

// Runs a command that must change the stack into the expected layout as one history step, then
// undoes and redoes it twice: every state comes back exactly (ids, order, flags, selection,
// active layer, frames).
void expectCommandStep(TProject &project, const TCommand &command, const QString &expected, const QStringList &names)
{
    // The command is called once here. Redo must then rebuild the result from the history alone.
    TOperationHistory &history = *project.operationHistory();
    const int32_t count = history.getCount();
    const TLayerStackSnapshot before(project);
    EXPECT_TRUE(command(project));
    // The layout text covers order and parents but carries no marks for selection or collapsed
    // groups. Those are covered by the snapshots below.
    EXPECT_EQ(layoutOf(project, names), expected);
    EXPECT_EQ(history.getCount(), count + 1);
    // A combined operation left open would swallow the next command into this step, so it has to
    // be closed by now.
    EXPECT_FALSE(history.isCombinedOperationOpen());
    const TLayerStackSnapshot after(project);
    // The second round finds a step that works once but loses or alters its stored data while
    // being undone or redone.
    for (int round = 0; round < 2; ++round) {
        history.undo();
        EXPECT_TRUE(before.matches(project)) << "undo, round " << round;
        history.redo();
        EXPECT_TRUE(after.matches(project)) << "redo, round " << round;
    }
}

// --- moving ------------------------------------------------------------------------------------

struct TMoveCase {
    const char *layout;
    // A plain function pointer, so static functions fit directly, while a lambda fits if it
    // captures nothing.
    bool (*command)(TProject &);
    const char *expected; // null: nothing moves and nothing is recorded
};

// Up and down pass one neighbour and can enter or leave a group on the way. Top and bottom go to
// the end of the current group first, and a layer already at that end leaves for the parent group.
TEST_F(LayerCommandsTest, MovesPlaceTheSelectedBlockAndUndo)
{
    // Two pairs show the rules. In "a G c*" moving up puts c into the open, empty G, but in "a G-
    // x:G c*" G is collapsed and c jumps over it together with x. With bottom, a in "G a:G* b:G c"
    // stops at the end of G, while b in "H G:H a:G b:G* c" is already last there and goes on into
    // H.
    const TMoveCase cases[] = {
        // up
        {"a b* c", TLayerUtils::moveLayersUp, "b a c"},
        {"a* b c", TLayerUtils::moveLayersUp, nullptr},
        {"G a:G* b:G", TLayerUtils::moveLayersUp, "a G b:G"},
        {"a G b:G c:G*", TLayerUtils::moveLayersUp, "a G c:G b:G"},
        {"G x:G c*", TLayerUtils::moveLayersUp, "G c:G x:G"},
        {"a G- x:G c*", TLayerUtils::moveLayersUp, "a c G x:G"},
        {"G- x:G c*", TLayerUtils::moveLayersUp, "c G x:G"},
        {"a G c*", TLayerUtils::moveLayersUp, "a G c:G"},
        // Past a collapsed sub-group the block stays in the outer group, above the sub-group.
        {"G GC:G- y:GC c:G*", TLayerUtils::moveLayersUp, "G c:G GC:G y:GC"},
        // A selected group moves with its members.
        {"a G* x:G", TLayerUtils::moveLayersUp, "G x:G a"},
        // down
        {"a* b c", TLayerUtils::moveLayersDown, "b a c"},
        {"a b c*", TLayerUtils::moveLayersDown, nullptr},
        {"G a:G b:G* c", TLayerUtils::moveLayersDown, "G a:G b c"},
        {"a* G b:G", TLayerUtils::moveLayersDown, "G a:G b:G"},
        {"a* G- c", TLayerUtils::moveLayersDown, "G a c"},
        // A collapsed group is passed as a whole.
        {"a* G- b:G c", TLayerUtils::moveLayersDown, "G b:G a c"},
        // top
        {"a b c*", TLayerUtils::moveLayersTop, "c a b"},
        {"G a:G b:G*", TLayerUtils::moveLayersTop, "G b:G a:G"},
        {"H x:H G:H a:G*", TLayerUtils::moveLayersTop, "H a:H x:H G:H"},
        {"G a:G*", TLayerUtils::moveLayersTop, "a G"},
        {"a* b", TLayerUtils::moveLayersTop, nullptr},
        // bottom
        {"a* b c", TLayerUtils::moveLayersBottom, "b c a"},
        {"G a:G* b:G c", TLayerUtils::moveLayersBottom, "G b:G a:G c"},
        {"H G:H a:G b:G* c", TLayerUtils::moveLayersBottom, "H G:H a:G b:H c"},
        {"a b* c", TLayerUtils::moveLayersBottom, "a c b"},
        {"a b c*", TLayerUtils::moveLayersBottom, nullptr},
    };
    // Each case gets a project of its own, so no case depends on the history or selection left by
    // another.
    for (const TMoveCase &c : cases) {
        const QString layout = QString::fromLatin1(c.layout);
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(layout);
        ASSERT_TRUE(project);
        // Without an expected layout the command must return false, and the snapshot shows that
        // not even flags or the selection changed.
        if (c.expected) {
            expectCommandStep(*project, c.command, QString::fromLatin1(c.expected), namesOf(layout));
        } else {
            const int32_t count = project->operationHistory()->getCount();
            const TLayerStackSnapshot before(*project);
            EXPECT_FALSE(c.command(*project));
            EXPECT_TRUE(before.matches(*project));
            EXPECT_EQ(project->operationHistory()->getCount(), count);
        }
        // This applies to both branches: a move that is not possible is refused silently, without
        // a message box.
        EXPECT_TRUE(takeMessages().isEmpty());
    }
}

// Inside a collapsed group the moved layer is not visible, so activity and selection pass from the
// layer to its group.
TEST_F(LayerCommandsTest, MovingIntoACollapsedGroupMakesTheGroupActive)
{
    auto project = createLayoutProject(QStringLiteral("G- a:G b:G*"));
    ASSERT_TRUE(project);
    TProjectLayer *group = layerNamed(*project, QStringLiteral("G"));
    EXPECT_TRUE(TLayerUtils::moveLayersTop(*project));
    // The order inside the group does change, b now standing above a, even though the group stays
    // closed.
    EXPECT_EQ(layoutOf(*project, namesOf(QStringLiteral("G a b"))), QStringLiteral("G b:G a:G"));
    TProjectLayerStack &stack = project->getLayerStack();
    EXPECT_EQ(stack.getActiveLayer(), group);
    EXPECT_FALSE(layerNamed(*project, QStringLiteral("b"))->isSelected());
}

// --- adding, grouping, duplicating ---------------------------------------------------------------

TEST_F(LayerCommandsTest, AddAndGroupAreOneStepEach)
{
    struct TCase {
        const char *layout;
        bool (*command)(TProject &);
        const char *expected;
    };
    // A new layer or copy goes right above the one it relates to. Grouping collects scattered
    // layers: in "a* b c*" the group takes the place of a, and c moves up past b to join it.
    // Duplicating G with x and y yields three new layers, with the copied members inside the
    // copied group.
    const TCase cases[] = {
        {"a b* c", [](TProject &p) { return TLayerUtils::addLayer(p, TProjectLayer::ltMultiFrame); }, "a + b c"},
        {"a b* c", [](TProject &p) { return TLayerUtils::addLayer(p, TProjectLayer::ltSingleFrame); }, "a + b c"},
        {"a* b c*", TLayerUtils::groupSelectedLayers, "+ a:+ c:+ b"},
        // Grouping always takes the selection in, a single layer too.
        {"a b* c", TLayerUtils::groupSelectedLayers, "a + b:+ c"},
        {"a* b", [](TProject &p) { return TLayerUtils::duplicateSelectedLayers(p, false); }, "+ a b"},
        {"G* x:G y:G b", [](TProject &p) { return TLayerUtils::duplicateSelectedLayers(p, false); },
         "+ +:+ +:+ G x:G y:G b"},
    };
    for (const TCase &c : cases) {
        const QString layout = QString::fromLatin1(c.layout);
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(layout);
        ASSERT_TRUE(project);
        expectCommandStep(*project, c.command, QString::fromLatin1(c.expected), namesOf(layout));
        EXPECT_TRUE(takeMessages().isEmpty());
    }
}

// The checks sit on both sides of the limit: a stack of 255 may still grow to 256, while one of
// 256 may not grow.
TEST_F(LayerCommandsTest, LayerLimitRefusesWithItsMessage)
{
    struct TCase {
        int32_t layers;
        bool (*command)(TProject &);
        bool accepted;
    };
    // These lambdas capture nothing, so they convert to the function pointer that the table holds.
    const auto add = [](TProject &p) { return TLayerUtils::addLayer(p, TProjectLayer::ltMultiFrame); };
    const auto duplicate = [](TProject &p) { return TLayerUtils::duplicateSelectedLayers(p, false); };
    // Grouping counts as well, because the group is itself a layer. Duplication is stricter by
    // one: 254 may become 255, but 255 may not become 256.
    const TCase cases[] = {
        {255, add, true},
        {256, add, false},
        {255, TLayerUtils::groupSelectedLayers, true},
        {256, TLayerUtils::groupSelectedLayers, false},
        // The duplication never lets the stack reach the limit.
        {254, duplicate, true},
        {255, duplicate, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layers);
        auto project = createHistoryTestProject(c.layers, 1, 2, 2, false);
        ASSERT_TRUE(project);
        const int32_t count = project->operationHistory()->getCount();
        const TLayerStackSnapshot before(*project);
        EXPECT_EQ(c.command(*project), c.accepted);
        if (c.accepted) {
            // One layer more is right for the three commands alike: a new layer, a new group, or a
            // copy of the single selected layer.
            EXPECT_EQ(project->getLayerStack().count(), c.layers + 1);
            EXPECT_TRUE(takeMessages().isEmpty());
        } else {
            EXPECT_TRUE(before.matches(*project));
            EXPECT_EQ(project->operationHistory()->getCount(), count);
            // Comparing the complete list also proves that the message came up just once.
            EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.layers.error.tooMuchLayers")});
        }
    }
}

TEST_F(LayerCommandsTest, DuplicateCanLeaveTheCombinedOperationOpenForTheCaller)
{
    auto project = createLayoutProject(QStringLiteral("a* b"));
    ASSERT_TRUE(project);
    TOperationHistory &history = *project->operationHistory();
    // With true the command opens the combined operation and does not close it, so the caller can
    // add more work to the same step and has to close it.
    EXPECT_TRUE(TLayerUtils::duplicateSelectedLayers(*project, true));
    EXPECT_TRUE(history.isCombinedOperationOpen());
    EXPECT_TRUE(TLayerUtils::duplicateSelectedLayers(*project, true));
    history.closeCombinedOperation();
    // Two layers at the start plus one copy from each call make four.
    EXPECT_EQ(project->getLayerStack().count(), 4);
    // Both duplications are one step.
    history.undo();
    EXPECT_EQ(layoutOf(*project, {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a b"));
}

// --- deleting ------------------------------------------------------------------------------------

TEST_F(LayerCommandsTest, DeleteRemovesTheSelectionAndUndoBringsItBack)
{
    struct TCase {
        const char *layout;
        int32_t answer; // to the question about non-empty groups; 0: no question expected
        const char *expected;
    };
    // The question comes up for a selected group with members, not for the empty G in "a G* b".
    // When the answer is yes, the members go too, so x and y vanish with G although they are not
    // selected themselves. In the last case the image layer s may go because the animation layer a
    // remains.
    const TCase cases[] = {
        {"a b* c", 0, "a c"},
        {"a* b* c", 0, "c"},
        {"a G* x:G y:G b", mrYes, "a b"},
        {"a G* b", 0, "a b"},
        {"H G:H* x:G y:H", mrYes, "H y:H"},
        {"a s* b*", 0, "a"},
    };
    for (const TCase &c : cases) {
        const QString layout = QString::fromLatin1(c.layout);
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(layout);
        ASSERT_TRUE(project);
        // An answer is queued just for the cases that ask. The message check below would reveal an
        // unexpected question in the others.
        if (c.answer)
            env.dialogs().queueMessageResult(c.answer);
        expectCommandStep(*project, TLayerUtils::deleteSelectedLayers, QString::fromLatin1(c.expected),
                          namesOf(layout));
        const QStringList messages = takeMessages();
        if (c.answer)
            EXPECT_EQ(messages, QStringList{text("STRING_CONST.layers.warning.deletingNonEmptyGroups")});
        else
            EXPECT_TRUE(messages.isEmpty());
    }
}

TEST_F(LayerCommandsTest, DeleteRefusalsChangeAndRecordNothing)
{
    // A null message marks the case that shows two boxes, where the last one is compared instead
    // of the first.
    struct TCase {
        const char *layout;
        int32_t answer;
        const char *message;
    };
    // In "a* s" nothing is asked, since no group is selected, but s would be the one layer left
    // and it is no animation layer. In "G* a:G s" the user agrees to lose the members of G, and
    // the same rule still refuses afterwards.
    const TCase cases[] = {
        {"a G* x:G b", mrNo, "STRING_CONST.layers.warning.deletingNonEmptyGroups"},
        {"a* s", 0, "STRING_CONST.layers.error.canNotRemoveLastAnimationLayer"},
        {"G* a:G s", mrYes, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(QString::fromLatin1(c.layout));
        ASSERT_TRUE(project);
        if (c.answer)
            env.dialogs().queueMessageResult(c.answer);
        const int32_t count = project->operationHistory()->getCount();
        const TLayerStackSnapshot before(*project);
        EXPECT_FALSE(TLayerUtils::deleteSelectedLayers(*project));
        EXPECT_TRUE(before.matches(*project));
        EXPECT_EQ(project->operationHistory()->getCount(), count);
        const QStringList messages = takeMessages();
        // This has to be an assertion that ends the test, because first() and last() must not be
        // called on an empty list.
        ASSERT_FALSE(messages.isEmpty());
        if (c.message)
            EXPECT_EQ(messages.first(), text(c.message));
        else // asked, then refused because only the single image would remain
            EXPECT_EQ(messages.last(), text("STRING_CONST.layers.error.canNotRemoveLastAnimationLayer"));
    }
}

// Without a store for the frames the deletion could not be undone, so the command has to give up
// before it changes the stack.
TEST_F(LayerCommandsTest, DeleteWithoutItsBackupChangesNothing)
{
    auto project = createLayoutProject(QStringLiteral("a b* c"));
    ASSERT_TRUE(project);
    IFramePlanesStore *store = framePlanesStore();
    setFramePlanesStore(nullptr);
    const int32_t count = project->operationHistory()->getCount();
    const TLayerStackSnapshot before(*project);
    EXPECT_FALSE(TLayerUtils::deleteSelectedLayers(*project));
    // The store goes back straight after the call. No ASSERT stands in between, as its early
    // return would leave the store unset for whatever runs next.
    setFramePlanesStore(store);
    EXPECT_TRUE(before.matches(*project));
    EXPECT_EQ(project->operationHistory()->getCount(), count);
    // The failure comes in the middle of the command, so it must also not leave a half-built step
    // open.
    EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
    EXPECT_EQ(takeMessages().size(), 1);
}

// --- ungrouping ----------------------------------------------------------------------------------

TEST_F(LayerCommandsTest, UngroupMovesLayersOneLevelUp)
{
    struct TCase {
        const char *layout;
        const char *expected;
    };
    // A layer taken out lands right above its old group. In "G H:G a:H*" a goes from H to G and
    // stands before H, and H stays although it is now empty. Only a selected group is dissolved
    // itself, as in "x G* a:G b:G y", where a and b take its place.
    const TCase cases[] = {
        // Two levels deep: into the grandparent group.
        {"G H:G a:H* b", "G a:G H:G b"},
        {"G a:G* b:G c", "a G b:G c"},
        // A selected group: its members go to the group's parent and the group goes.
        {"x G* a:G b:G y", "x a b y"},
        {"H G:H* a:G", "H a:H"},
    };
    for (const TCase &c : cases) {
        const QString layout = QString::fromLatin1(c.layout);
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(layout);
        ASSERT_TRUE(project);
        expectCommandStep(*project, TLayerUtils::ungroupSelectedLayers, QString::fromLatin1(c.expected),
                          namesOf(layout));
    }
    // Nothing has a parent: nothing happens.
    auto project = createLayoutProject(QStringLiteral("a* G"));
    ASSERT_TRUE(project);
    const int32_t count = project->operationHistory()->getCount();
    // Here a is at the top level, and G is neither selected nor a parent of anything, so there is
    // no level to go up.
    EXPECT_FALSE(TLayerUtils::ungroupSelectedLayers(*project));
    EXPECT_EQ(project->operationHistory()->getCount(), count);
}

// --- image and animation layers --------------------------------------------------------------------

TEST_F(LayerCommandsTest, TurningBetweenImageAndAnimationLayer)
{
    // Three frames make the two kinds of layer differ, since an image layer has one picture for
    // the whole animation.
    auto project = createLayoutProject(QStringLiteral("a s* b"), 3);
    ASSERT_TRUE(project);
    TProjectLayer *image = layerNamed(*project, QStringLiteral("s"));
    // The type does not appear in the layout, so the text stays the same and the type is checked
    // separately. The captured pointer is used for the single call of the command, before undo and
    // redo run.
    expectCommandStep(
        *project, [image](TProject &p) { return TLayerUtils::toggleImageAnimationLayerType(p, image); },
        QStringLiteral("a s b"), {QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("b")});
    // Looked up again by name, so the check does not rely on the layer object surviving two rounds
    // of undo and redo.
    image = layerNamed(*project, QStringLiteral("s"));
    EXPECT_EQ(image->layerType(), TProjectLayer::ltMultiFrame);

    // The second turn happens on the last frame instead of the first, so a command that assumes
    // frame 0 has a chance to show up in the undo snapshots.
    project->setActiveFrameIndex(2);
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    expectCommandStep(
        *project, [a](TProject &p) { return TLayerUtils::toggleImageAnimationLayerType(p, a); },
        QStringLiteral("a s b"), {QStringLiteral("a"), QStringLiteral("s"), QStringLiteral("b")});
    EXPECT_EQ(layerNamed(*project, QStringLiteral("a"))->layerType(), TProjectLayer::ltSingleFrame);
    EXPECT_TRUE(takeMessages().isEmpty());
}

TEST_F(LayerCommandsTest, TheLastAnimationLayerStaysOne)
{
    // Next to a there is an image layer and a group, and neither counts as an animation layer.
    // That makes a the last one.
    auto project = createLayoutProject(QStringLiteral("a* s G"));
    ASSERT_TRUE(project);
    const int32_t count = project->operationHistory()->getCount();
    const TLayerStackSnapshot before(*project);
    EXPECT_FALSE(TLayerUtils::toggleImageAnimationLayerType(*project, layerNamed(*project, QStringLiteral("a"))));
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.layers.error.canNotTurnLastAnimationLayerIntoImage")});
    // A group has no frames to turn.
    EXPECT_FALSE(TLayerUtils::toggleImageAnimationLayerType(*project, layerNamed(*project, QStringLiteral("G"))));
    // One snapshot and one count cover both refusals, the one for a and the one for the group.
    EXPECT_TRUE(before.matches(*project));
    EXPECT_EQ(project->operationHistory()->getCount(), count);
}

// --- lock, collapse, dialogs -------------------------------------------------------------------------

TEST_F(LayerCommandsTest, LockAndCollapseTogglesRecordNothing)
{
    auto project = createLayoutProject(QStringLiteral("G H:G a:H* b"));
    ASSERT_TRUE(project);
    TProjectLayerStack &stack = project->getLayerStack();
    const int32_t count = project->operationHistory()->getCount();
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    // Null stands for the active layer, here a.
    TLayerUtils::toggleLayerLock(*project, nullptr);
    EXPECT_TRUE(a->isLocked());
    TLayerUtils::toggleLayerLock(*project, nullptr);
    EXPECT_FALSE(a->isLocked());

    // Collapsing an ancestor of the active layer makes it active; opening it again leaves that.
    TProjectLayer *g = layerNamed(*project, QStringLiteral("G"));
    // G is two levels above a, with H between them, so the command has to look at all ancestors of
    // the active layer and not just its parent.
    TLayerUtils::toggleLayerCollapseState(*project, g);
    EXPECT_FALSE(g->isOpened());
    EXPECT_EQ(stack.getActiveLayer(), g);
    TLayerUtils::toggleLayerCollapseState(*project, g);
    EXPECT_TRUE(g->isOpened());
    EXPECT_EQ(stack.getActiveLayer(), g);
    // Not a group: nothing.
    TLayerUtils::toggleLayerCollapseState(*project, layerNamed(*project, QStringLiteral("b")));
    EXPECT_EQ(project->operationHistory()->getCount(), count);
}

// Stands in for the dialogs: it notes which layer it was opened for and returns a preset answer at
// once, so no window is needed.
class TFakeLayerDialogs : public ILayerDialogOpener {
public:
    int32_t showLayerSettingsDialog(TProject &, TProjectLayer &layer) override
    {
        shown = &layer;
        return answer;
    }
    int32_t showLayerEffectsDialog(TProject &, TProjectLayer &layer) override
    {
        shown = &layer;
        return answer;
    }
    int32_t answer = mrOk;
    // Both dialogs write to this one field, so it has to be read before the next dialog is opened.
    TProjectLayer *shown = nullptr;
};

TEST_F(LayerCommandsTest, DialogsReportAModifiedLayerOnlyOnOk)
{
    auto project = createLayoutProject(QStringLiteral("a b*"));
    ASSERT_TRUE(project);
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    TProjectLayer *b = layerNamed(*project, QStringLiteral("b"));
    // The handler below writes into this vector by reference, so it has to be removed before the
    // vector goes out of scope.
    std::vector<std::pair<TProjectLayer *, TLayerModificationType>> events;
    // The first function picks the events and the second handles them. The static_cast is valid
    // because the first lets nothing but layer modification events through.
    TAppEventHandler *handler = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
        [](TAppEvent &e) { return dynamic_cast<TLayerModificationEvent *>(&e) != nullptr; },
        [&events](TAppEvent &e) {
            auto &event = static_cast<TLayerModificationEvent &>(e);
            events.emplace_back(event.layerEntry(), event.modificationType());
        }));

    // Without the dialogs installed nothing happens.
    EXPECT_FALSE(TLayerUtils::editLayerSettings(*project, a));
    EXPECT_FALSE(TLayerUtils::editLayerEffects(*project, a));
    TFakeLayerDialogs dialogs;
    setLayerDialogOpener(&dialogs);
    // The settings dialog always edits the active layer.
    EXPECT_TRUE(TLayerUtils::editLayerSettings(*project, a));
    EXPECT_EQ(dialogs.shown, b);
    // Unlike the settings dialog, the effects dialog opens for the layer it is given, even though
    // b is the active one.
    EXPECT_TRUE(TLayerUtils::editLayerEffects(*project, a));
    EXPECT_EQ(dialogs.shown, a);
    dialogs.answer = mrCancel;
    EXPECT_FALSE(TLayerUtils::editLayerSettings(*project, a));
    EXPECT_FALSE(TLayerUtils::editLayerEffects(*project, a));
    // The settings dialog works on the active layer, yet a null argument is still refused and
    // leads to the message checked at the end.
    EXPECT_FALSE(TLayerUtils::editLayerSettings(*project, nullptr));
    // The opener is a local object, so it is taken out before the test returns.
    setLayerDialogOpener(nullptr);
    appEventQueue().removeHandler(handler);

    // Six calls after the installation left two events, one for each OK and in the order of the
    // calls. The outer parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(events, (std::vector<std::pair<TProjectLayer *, TLayerModificationType>>{{b, lmModified},
                                                                                       {a, lmModified}}));
    EXPECT_EQ(takeMessages(), QStringList{text("STRING_CONST.layers.error.noLayerSelected")});
}

} // namespace
