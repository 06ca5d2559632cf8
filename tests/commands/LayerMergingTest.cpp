/*
 * Checks the merging of layers: down, by selection, by visibility, for the effects of one layer,
 * and into a layer that is not on the stack. The tests build a small project from a layout string,
 * merge, and compare pixels, layer order and history. A scripted asker, installed by the fixture,
 * answers the palette question and counts how often it was put. Snapshots show that a refused
 * merge leaves the project as it was and that a successful one is a single step which undoes and
 * redoes exactly. Asker, tile map hooks and the merger used for saving are registered outside the
 * project, so the fixture removes them after each test.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>
#include <set>

#include "../RunningProgressRecorder.h"
#include "LayerTestLayout.h"
#include "commands/LayerCommands.h"
#include "commands/LayerMerging.h"
#include "commands/ProcessingUtil.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessorBmp.h"
#include "history/LayerOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/Frame.h"
#include "render/LayerFlattener.h"

namespace {

// Answers the palette question as scripted and counts the questions.
class TScriptedFlatteningAsker : public ILayerFlatteningOptionsAsker {
public:
    // A refusal is counted too. It leaves selectedOption as the caller passed it and returns
    // false, as a cancelled dialog would.
    bool askLayerFlatteningOption(TLayerFlatteningOption &selectedOption) override
    {
        ++calls;
        if (!accept)
            return false;
        selectedOption = option;
        return true;
    }

    // Tests that set nothing rely on these defaults: the question is accepted with the destination
    // layer's palette.
    bool accept = true;
    TLayerFlatteningOption option = lfoUseDestinationLayerPalette;
    int calls = 0;
};

class LayerMergingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes googletest skip the test body, while TearDown still
        // runs.
        ASSERT_TRUE(env.isValid());
        setLayerFlatteningOptionsAsker(&asker);
    }
    // The asker is a member of the fixture, and one test's hook captures a local variable, so
    // neither may stay registered when the next test starts.
    void TearDown() override
    {
        setLayerFlatteningOptionsAsker(nullptr);
        registerCommandTileMapHooks({});
        unregisterLayerMerging();
    }

    THistoryTestEnvironment env;
    TScriptedFlatteningAsker asker;
};

// Gives the colour that is seen, not the index: the pixel is looked up in the palette of its own
// frame. Comparisons therefore hold when a merge renumbers the indices. Frames count from 1, and
// the frame must exist, as null is not checked.
TRGBTableEntry rgbAt(const TProjectLayer &layer, int32_t frame, int32_t x, int32_t y)
{
    const TFrame *f = layer.getShownFrame(fctIndexedColor, frame);
    return (*f->getRgbTablePtr())[f->getPixel(x, y)];
}

// Gives all frames of the layer the same palette; frame numbers without a shown indexed frame are
// skipped.
void setPalette(TProjectLayer &layer, const TRGBTable8 &palette)
{
    TFramePlanes *planes = layer.framePlanes();
    for (int32_t f = 1; f <= planes->frameCount(); ++f)
        if (TFrame *frame = layer.getShownFrame(fctIndexedColor, f))
            frame->setPalette(&palette, fpsOverrideBackup);
    // The layer keeps a flag saying whether its frames share one palette. It is set from a scan
    // after the loop, since during the loop the frames still differ.
    layer.setIndexedColorTablesEqual(layer.scanIfIndexedColorTablesEqual());
}

// Red equals the index, so all 256 entries differ. Blue wraps at 256: with seed 3, entry 100 is
// red 100, green 155 and blue 503 - 256 = 247.
TRGBTable8 rampPalette(int seed)
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 5 + seed), 0};
    return table;
}

// Runs a merge that must be one history step, then undoes and redoes it twice: both states come
// back exactly.
void expectUndoableStep(TProject &project, const std::function<void()> &merge)
{
    TOperationHistory &history = *project.operationHistory();
    const int32_t count = history.getCount();
    // Taken before the merge runs, so it holds the state that undo has to reach.
    const TLayerStackSnapshot before(project);
    merge();
    // An assertion that fails here leaves this helper but not the calling test, which goes on with
    // its own checks.
    ASSERT_EQ(history.getCount(), count + 1);
    // A combined operation left open would mean that the merge did not finish its history step.
    EXPECT_FALSE(history.isCombinedOperationOpen());
    const TLayerStackSnapshot after(project);
    // The second round shows that the first undo and redo did not use up or damage the stored
    // step. The loop ends on a redo, so callers find the merged state afterwards.
    for (int round = 0; round < 2; ++round) {
        history.undo();
        EXPECT_TRUE(before.matches(project)) << "undo, round " << round;
        history.redo();
        EXPECT_TRUE(after.matches(project)) << "redo, round " << round;
    }
}

// --- refusals and cancelling --------------------------------------------------------------------

TEST_F(LayerMergingTest, MergeDownWithoutALayerWithFramesBelowDoesNothing)
{
    struct TCase {
        // Layers are listed from top to bottom. A star marks a selected layer, and ":G" puts a
        // layer into group G.
        const char *layout;
        const char *merged; // the layer merged down
    };
    const TCase cases[] = {
        {"a b*", "b"},         // the bottom layer
        {"a* G b:G", "a"},     // a group below
        {"G* a:G", "G"},       // a group holds no frames to merge
        {"a G b:G*", "b"},     // the last layer of the stack inside a group
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(QString::fromLatin1(c.layout));
        ASSERT_TRUE(project);
        const TLayerStackSnapshot before(*project);
        const int32_t count = project->operationHistory()->getCount();
        // The layer is passed by name and need not be the selected one. The refusal must come
        // before the palette question, hence no calls below.
        TProjectLayerProcessing(*project).mergeDown(layerNamed(*project, QString::fromLatin1(c.merged)));
        EXPECT_TRUE(before.matches(*project));
        EXPECT_EQ(project->operationHistory()->getCount(), count);
        EXPECT_EQ(asker.calls, 0);
    }
}

TEST_F(LayerMergingTest, ACancelledOrMissingQuestionChangesNothing)
{
    using TMerge = std::function<void(TProject &)>;
    // All four ways into a merge have to give up in the same manner. mergeEffects also reports it
    // by returning false.
    const std::pair<const char *, TMerge> merges[] = {
        {"merge down", [](TProject &p) { TProjectLayerProcessing(p).mergeDown(p.getLayerStack().getActiveLayer()); }},
        {"merge selected", [](TProject &p) { TProjectLayerProcessing(p).mergeSelected(); }},
        {"flatten visible", [](TProject &p) { TProjectLayerProcessing(p).mergeLayersOnStackInteractive(flsVisible); }},
        {"merge effects",
         [](TProject &p) { EXPECT_FALSE(TProjectLayerProcessing(p).mergeEffects(p.getLayerStack().getActiveLayer())); }},
    };
    // The second pass has no asker at all, which must count as a refusal and not as consent to
    // some default.
    for (bool withAsker : {true, false}) {
        for (const auto &[name, merge] : merges) {
            SCOPED_TRACE(std::string(name) + (withAsker ? ", cancelled" : ", no dialog"));
            asker.accept = false;
            setLayerFlatteningOptionsAsker(withAsker ? &asker : nullptr);
            auto project = createLayoutProject(QStringLiteral("a* b* c"));
            ASSERT_TRUE(project);
            const TLayerStackSnapshot before(*project);
            // The asker lives through all eight runs and its counter is not reset, so each run
            // compares with the count it started from.
            const int32_t calls = asker.calls;
            const int32_t count = project->operationHistory()->getCount();
            merge(*project);
            EXPECT_TRUE(before.matches(*project));
            EXPECT_EQ(project->operationHistory()->getCount(), count);
            EXPECT_EQ(asker.calls, calls + (withAsker ? 1 : 0));
        }
    }
}

TEST_F(LayerMergingTest, SyncModeOfATileMapProjectRefusesWithAMessage)
{
    bool syncMode = true;
    TCommandTileMapHooks hooks;
    // Captures syncMode by reference, so the test can switch the mode off later without
    // registering the hooks again.
    hooks.syncModeEnabled = [&](TProject &) { return syncMode; };
    registerCommandTileMapHooks(hooks);
    auto project = createLayoutProject(QStringLiteral("a* b*"));
    ASSERT_TRUE(project);
    project->projectType = ptTileMap;
    const TLayerStackSnapshot before(*project);
    TProjectLayerProcessing(*project).mergeSelected();
    EXPECT_TRUE(before.matches(*project));
    // Exactly one message is expected. Its text is fetched from the text table, so rewording the
    // message does not break the test.
    ASSERT_EQ(env.dialogs().calls().size(), 1u);
    EXPECT_EQ(env.dialogs().calls()[0].message.text,
              getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.syncModeNeedsToBeOff")));
    // Cleared so that the last check sees messages from the second attempt alone.
    env.dialogs().clearCalls();

    syncMode = false;
    // The same call on the same selection now goes through, which shows that the sync mode was the
    // obstacle: two layers become one.
    TProjectLayerProcessing(*project).mergeSelected();
    EXPECT_EQ(project->getLayerStack().count(), 1);
    EXPECT_TRUE(env.dialogs().calls().empty());
}

TEST_F(LayerMergingTest, ABackupThatCannotBeWrittenIsReportedAndNothingIsMerged)
{
    // The second pair has a single-image layer at the bottom, so the merge would have to deal with
    // a layer of another type as well.
    for (const char *layout : {"a* b*", "a* s*"}) {
        SCOPED_TRACE(layout);
        auto project = createLayoutProject(QString::fromLatin1(layout), 2);
        ASSERT_TRUE(project);
        const TLayerStackSnapshot before(*project);
        const int32_t count = project->operationHistory()->getCount();
        // Without a store the backup of the frames has nowhere to go. The store is put back right
        // after the merge, before any check can end the test.
        IFramePlanesStore *store = framePlanesStore();
        setFramePlanesStore(nullptr);
        TProjectLayerProcessing(*project).mergeSelected();
        setFramePlanesStore(store);
        EXPECT_TRUE(before.matches(*project));
        EXPECT_EQ(project->operationHistory()->getCount(), count);
        // The failure must also close the step that was begun; an open one would gather whatever
        // is recorded next.
        EXPECT_FALSE(project->operationHistory()->isCombinedOperationOpen());
        // How many errors are reported is left open, but there has to be at least one.
        EXPECT_GE(env.takeErrorCount(), 1u);
    }
}

// --- merging on the stack ---------------------------------------------------------------------------

TEST_F(LayerMergingTest, SharedPalettesMergeIndicesWithoutAskingAndUndo)
{
    auto project = createLayoutProject(QStringLiteral("a* b"), 2);
    ASSERT_TRUE(project);
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    TProjectLayer *b = layerNamed(*project, QStringLiteral("b"));
    const TRGBTable8 shared = rampPalette(3);
    setPalette(*a, shared);
    setPalette(*b, shared);
    // setPalette() refreshes the flag of the single layer, not this one for the whole stack, so it
    // is set by hand once both palettes match.
    project->getLayerStack().setLayerColorPalettesEqual(true);
    // a lets b show through where its pixel is its transparent index.
    a->setTransparentColor(a->getShownFrame(fctIndexedColor, 1)->getPixel(0, 0));
    // Copied beforehand, because the merge writes into b's frames and takes a off the stack.
    const auto aFrames = a->framePlanes()->clone();
    const auto bFrames = b->framePlanes()->clone();
    const int32_t aTransparent = a->transparentColor();

    expectUndoableStep(*project, [&] { TProjectLayerProcessing(*project).mergeDown(a); });
    EXPECT_EQ(asker.calls, 0);
    EXPECT_EQ(layoutOf(*project, {"a", "b"}), QStringLiteral("b"));
    for (int32_t f = 1; f <= 2; ++f)
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // With one shared palette the merge can work on indices. If a's transparent index
                // were 5, a 5 in a would give way to b's index, while a 6 would stay 6.
                const uint8_t top = aFrames->getFrame(fctIndexedColor, f)->getPixel(x, y);
                const uint8_t expected =
                    top == aTransparent ? bFrames->getFrame(fctIndexedColor, f)->getPixel(x, y) : top;
                EXPECT_EQ(b->getShownFrame(fctIndexedColor, f)->getPixel(x, y), expected)
                    << "frame " << f << " at " << x << "," << y;
            }
}

TEST_F(LayerMergingTest, OptimisedPaletteOfMoreThan254ColoursGetsTheBackgroundAtIndexZero)
{
    auto project = createLayoutProject(QStringLiteral("a* b*"), 1);
    ASSERT_TRUE(project);
    // 16 * 16 = 256 pixels, just enough to show each of the 256 colours once.
    ASSERT_TRUE(project->setSize(16, 16, 1));
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    TProjectLayer *b = layerNamed(*project, QStringLiteral("b"));
    // a shows 128 colours in the top half, b 128 others in the bottom half; index 0 of both is
    // transparent, so 256 different colours show, far enough apart for the quantiser to tell.
    const auto spread = [](int k) {
        // Splits k into three bits of red, three of green and two of blue. For k = 75 that is 3, 1
        // and 1, giving the colour (108, 36, 85).
        return TRGBTableEntry{uint8_t((k & 7) * 36), uint8_t(((k >> 3) & 7) * 36), uint8_t((k >> 6) * 85), 0};
    };
    TRGBTable8 pa{}, pb{};
    // a receives colours 0 to 127 and b colours 128 to 255, both at indices 1 to 128, so the same
    // index means different colours in the two layers.
    for (int i = 1; i <= 128; ++i) {
        pa[size_t(i)] = spread(i - 1);
        pb[size_t(i)] = spread(i + 127);
    }
    // The two transparent entries differ, so the check of palette[0] can tell whose colour became
    // the background.
    pa[0] = TRGBTableEntry{1, 2, 3, 0};
    pb[0] = TRGBTableEntry{4, 5, 6, 0};
    setPalette(*a, pa);
    setPalette(*b, pb);
    TFrame *fa = a->getShownFrame(fctIndexedColor, 1);
    TFrame *fb = b->getShownFrame(fctIndexedColor, 1);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // Counts through 1 to 128 within either half: at x = 2, y = 9 it is 1 + 1 * 16 + 2 =
            // 19, and at x = 15, y = 15 it is 1 + 112 + 15 = 128.
            const uint8_t index = uint8_t(1 + (y % 8) * 16 + x);
            fa->setPixel(x, y, y < 8 ? index : 0);
            fb->setPixel(x, y, y < 8 ? 0 : index);
        }
    a->setTransparentColor(0);
    b->setTransparentColor(0);
    asker.option = lfoUseOptimizedPalette;

    expectUndoableStep(*project, [&] { TProjectLayerProcessing(*project).mergeSelected(); });
    EXPECT_EQ(asker.calls, 1);
    ASSERT_EQ(project->getLayerStack().count(), 1);
    // The lower of the two selected layers survives as the destination, as the same object.
    EXPECT_EQ(project->getLayerStack().layerAt(0), b);
    EXPECT_EQ(b->transparentColor(), 0);
    const TFrame *merged = b->getShownFrame(fctIndexedColor, 1);
    const TRGBTable8 &palette = *merged->getRgbTablePtr();
    // The background is the colour of the first merged layer's transparent index.
    EXPECT_EQ(palette[0], pa[0]);
    // Index 0 is reserved, so 256 colours have to fit into 255 entries. A set drops duplicates;
    // 255 members mean that no entry was wasted.
    std::set<uint32_t> representatives;
    for (size_t i = 1; i < 256; ++i)
        representatives.insert(uint32_t(palette[i].red) << 16 | uint32_t(palette[i].green) << 8 | palette[i].blue);
    EXPECT_EQ(representatives.size(), 255u);
    // Every shown pixel is opaque, so none takes the transparent index.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_NE(merged->getPixel(x, y), 0) << x << "," << y;
}

// Merging an animation into a new palette counts its colours, composes every frame and then
// removes the merged layers: the busy indicator stays on until all of it is done.
TEST_F(LayerMergingTest, ProgressRunsUntilTheMergeAndItsColourCountEnd)
{
    auto project = createLayoutProject(QStringLiteral("a* b* c*"), 3);
    ASSERT_TRUE(project);
    asker.option = lfoUseOptimizedPalette;
    // Created before the merge so that it hears all of the jobs; the undo and redo rounds run
    // while it listens too.
    TRunningProgressRecorder progress;
    expectUndoableStep(*project, [&] { TProjectLayerProcessing(*project).mergeSelected(); });
    ASSERT_EQ(project->getLayerStack().count(), 1);
    EXPECT_GE(progress.endedJobs(), 2); // the colour count and the merge
    // The merge's own reporters; the picture conversions report rows of their own.
    for (const int32_t id : {mergingProgressId(), flattenerProgressId()}) {
        // Comparing with an empty vector, instead of asking for emptiness, makes a failure print
        // the entries.
        EXPECT_EQ(progress.endedMidJob(id), std::vector<std::string>{});
    }
}

TEST_F(LayerMergingTest, AnAnimationMergedIntoASingleImageTurnsItIntoAnAnimation)
{
    auto project = createLayoutProject(QStringLiteral("a* s"), 3);
    ASSERT_TRUE(project);
    TProjectLayer *s = layerNamed(*project, QStringLiteral("s"));
    // Guards the starting point: the type change below means something only if s begins as a
    // single image.
    ASSERT_EQ(s->layerType(), TProjectLayer::ltSingleFrame);

    expectUndoableStep(*project, [&] { TProjectLayerProcessing(*project).mergeDown(layerNamed(*project, "a")); });
    EXPECT_EQ(asker.calls, 1);
    EXPECT_EQ(layoutOf(*project, {"a", "s"}), QStringLiteral("s"));
    EXPECT_EQ(s->layerType(), TProjectLayer::ltMultiFrame);
    // Each frame took the animation's frame (a is opaque and covers s).
    EXPECT_FALSE(s->getShownFrame(fctIndexedColor, 1)->equals(*s->getShownFrame(fctIndexedColor, 3)));

    // The helper ended on a redo, so one more undo returns to the state before the merge. Both the
    // layer type and the frame storage have to go back, not just one of them.
    project->operationHistory()->undo();
    EXPECT_EQ(s->layerType(), TProjectLayer::ltSingleFrame);
    EXPECT_TRUE(s->framePlanes()->singleFrameInstance());
}

TEST_F(LayerMergingTest, MergedLayersInsideAGroupKeepTheGroupOfTheFirstMergedLayer)
{
    struct TCase {
        const char *layout;
        const char *expected;
        const char *destination;
    };
    // In the first case b already sits in G and simply stays. In the others c comes from outside
    // and moves into G, because the first merged layer is there; the unselected a of the last case
    // is left alone.
    const TCase cases[] = {
        {"G a:G* b:G* c", "G b:G c", "b"},
        // The destination comes to the group of the first merged layer.
        {"G a:G* c*", "G c:G", "c"},
        {"G a:G b:G* c*", "G a:G c:G", "c"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        auto project = createLayoutProject(QString::fromLatin1(c.layout));
        ASSERT_TRUE(project);
        // Taken from the starting layout, so layoutOf() gets the names of the merged layers as
        // well and the result shows that they are gone.
        const QStringList names = namesOf(QString::fromLatin1(c.layout));
        expectUndoableStep(*project, [&] { TProjectLayerProcessing(*project).mergeSelected(); });
        EXPECT_EQ(layoutOf(*project, names), QString::fromLatin1(c.expected));
        const TProjectLayerStack &stack = project->getLayerStack();
        // The destination must also become the active layer, although it was not the first one
        // selected.
        EXPECT_EQ(stack.getActiveLayer(), layerNamed(*project, QString::fromLatin1(c.destination)));
    }
}

TEST_F(LayerMergingTest, MergeEffectsWithoutEffectsRewritesTheFramesAndRecordsTheSettings)
{
    auto project = createLayoutProject(QStringLiteral("a* b"), 2);
    ASSERT_TRUE(project);
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    // An opacity other than full makes a wrongly baked-in opacity visible as changed colours.
    a->opacity = 60;
    asker.option = lfoUseOptimizedPalette;
    const auto before = a->framePlanes()->clone();

    expectUndoableStep(*project, [&] { EXPECT_TRUE(TProjectLayerProcessing(*project).mergeEffects(a)); });
    EXPECT_EQ(asker.calls, 1);
    EXPECT_EQ(project->getLayerStack().count(), 2);
    // A single layer keeps its pixels' colours (its opacity is not baked in)...
    for (int32_t f = 1; f <= 2; ++f)
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                // Old and new pixels are each resolved through their own palette, because the
                // optimised palette may put a colour at another index.
                const TFrame *old = before->getFrame(fctIndexedColor, f);
                EXPECT_EQ(rgbAt(*a, f, x, y), (*old->getRgbTablePtr())[old->getPixel(x, y)]) << f;
            }
    // ...and the step holds the frames and the settings.
    const auto *combined = dynamic_cast<const TCombinedOperation *>(
        project->operationHistory()->getOperation(project->operationHistory()->getPosition()));
    ASSERT_NE(combined, nullptr);
    // Collects what the step contains without fixing the order or the number of its parts.
    bool frames = false, settings = false;
    for (const auto &operation : combined->operations()) {
        frames = frames || dynamic_cast<const TMultiFrameOperation *>(operation.get()) != nullptr;
        if (const auto *layerOperation = dynamic_cast<const TLayerOperation *>(operation.get()))
            settings = settings || layerOperation->operationType() == lotChangeSettings;
    }
    EXPECT_TRUE(frames);
    EXPECT_TRUE(settings);
}

// --- merging off the stack -------------------------------------------------------------------------

TEST_F(LayerMergingTest, AnOffStackSingleImageTakesOnlyTheLastFrameOfTheRange)
{
    // Shared palettes and a new palette are both tried, since the frame range has to be treated
    // alike in either case.
    for (bool sharedPalettes : {true, false}) {
        SCOPED_TRACE(sharedPalettes ? "shared palettes" : "new palette");
        auto project = createLayoutProject(QStringLiteral("a*"), 3);
        ASSERT_TRUE(project);
        TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
        if (sharedPalettes) {
            setPalette(*a, rampPalette(7));
            project->getLayerStack().setLayerColorPalettesEqual(true);
        }
        TProjectLayerStack &stack = project->getLayerStack();
        // The layer knows the stack but is not put on it, and the test keeps ownership.
        auto destination = std::make_unique<TProjectLayer>(&stack, TProjectLayer::ltSingleFrame);
        ASSERT_TRUE(destination->framePlanes()->setDimensions(stack.enabledPlanes(), 4, 4, 1));
        const TLayerStackSnapshot before(*project);
        const int32_t count = project->operationHistory()->getCount();

        // Frames 1 to 3 all fall on the destination's single frame, so frame 3 is the one that has
        // to remain.
        EXPECT_TRUE(TProjectLayerProcessing(*project).mergeLayers({a}, destination.get(), 1, 3, 1, {}));
        EXPECT_TRUE(before.matches(*project));
        // Nothing on the stack changes, so no history step may appear, and no question is asked
        // even when a new palette is needed.
        EXPECT_EQ(project->operationHistory()->getCount(), count);
        EXPECT_EQ(asker.calls, 0);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                EXPECT_EQ(rgbAt(*destination, 1, x, y), rgbAt(*a, 3, x, y)) << x << "," << y;
    }
}

TEST_F(LayerMergingTest, TemporaryLayerIsClearedAndSizedLikeTheProject)
{
    auto project = createLayoutProject(QStringLiteral("a*"), 2);
    ASSERT_TRUE(project);
    ASSERT_TRUE(project->enableAlpha(true, 4));
    // An index other than 0 tells a deliberate clearing from memory that is merely zeroed.
    project->setTransparentColorIndex(7);
    // Five frames are requested of a project that has two, so the count has to come from the
    // argument and not from the project.
    const std::unique_ptr<TProjectLayer> layer = TProjectLayerProcessing(*project).createTemporaryLayer(5);
    ASSERT_TRUE(layer);
    // -1 says that the layer has no place on the stack, although it refers to that stack.
    EXPECT_EQ(project->getLayerStack().getLayerPosition(layer.get()), -1);
    EXPECT_EQ(layer->layerStack(), &project->getLayerStack());
    const TFramePlanes &planes = *layer->framePlanes();
    EXPECT_EQ(planes.frameCount(), 5);
    EXPECT_EQ(planes.width(), 4);
    EXPECT_EQ(planes.height(), 4);
    EXPECT_TRUE(planes.contains(fctAlpha));
    EXPECT_EQ(layer->transparentColor(), 7);
    // One corner pixel per frame stands for the whole: the transparent index in the colour plane
    // and 0 in the alpha plane.
    for (int32_t f = 1; f <= 5; ++f) {
        EXPECT_EQ(planes.getFrame(fctIndexedColor, f)->getPixel(3, 3), 7);
        EXPECT_EQ(planes.getFrame(fctAlpha, f)->getPixel(3, 3), 0);
    }
}

// Saving two layers to a one-layer format goes through the registered temporary-layer merger.
TEST_F(LayerMergingTest, SavingTwoLayersToBmpWritesTheMergedPicture)
{
    registerLayerMerging();
    auto project = createLayoutProject(QStringLiteral("a* b"), 1);
    ASSERT_TRUE(project);
    TProjectLayer *a = layerNamed(*project, QStringLiteral("a"));
    TProjectLayer *b = layerNamed(*project, QStringLiteral("b"));
    // The left half of a is transparent and shows b.
    a->setTransparentColor(0);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 2; ++x)
            a->getShownFrame(fctIndexedColor, 1)->setPixel(x, y, 0);
    // A reference to the project's own settings, so these changes apply to the project as well as
    // to the writeImage() call.
    TFrameExportSettings &settings = project->frameExportSettings;
    // b is not selected, so all layers have to be taken for it to show through.
    settings.layerSelection = flsAll;
    settings.flattenLayers = true;
    settings.includeEffects = false;
    const QString file = env.home().filePath(QStringLiteral("merged.bmp"));

    const int32_t historyCount = project->operationHistory()->getCount();
    TImageFileAccessorBmp writer;
    writer.setProject(project.get());
    writer.setFilename(file);
    ASSERT_EQ(writer.writeImage(1, settings), QString());
    ASSERT_TRUE(QFileInfo::exists(file));

    // A separate reader without a project ensures that the picture compared comes from the file.
    TImageFileAccessorBmp reader;
    reader.setFilename(file);
    TFrame back;
    ASSERT_TRUE(back.resize(4, 4));
    ASSERT_EQ(reader.loadImage(&back, nullptr), QString());
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // Columns 0 and 1 show b, the others a. Colours are compared instead of indices,
            // because the file carries a palette of its own.
            const TRGBTableEntry expected = x < 2 ? rgbAt(*b, 1, x, y) : rgbAt(*a, 1, x, y);
            EXPECT_EQ((*back.getRgbTablePtr())[back.getPixel(x, y)], expected) << x << "," << y;
        }
    // Merging for a save works on a temporary layer, so both layers and the history must be as
    // before.
    EXPECT_EQ(project->getLayerStack().count(), 2);
    EXPECT_EQ(project->operationHistory()->getCount(), historyCount);
}

} // namespace
