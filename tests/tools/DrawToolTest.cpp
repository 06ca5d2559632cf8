/*
 * Drives a minimal one-pixel tool through whole strokes on a small in-memory project and checks
 * what the drawing base class leaves behind: pixels, undo steps, selection, planned view updates
 * and events. A stroke enters by cursorStartDraw, cursorMove and cursorEndDraw and arrives in the
 * tool's doStartDraw, doMove and doEndDraw, the last of which stores the changes. Touched pixels
 * are recorded in the project's modification map or selection mask, and their bounds in
 * FModifiedArea. A tool is reset before its stroke, and tests that enlarge the project or prefill
 * its selection take a fresh backup before they draw.
 */
#include "tools/DrawTool.h"

#include "core/BooleanMap.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/StereoDrawProcessor.h"
#include "tilemap/FloatingSelectionHooks.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The tool writes this value itself and takes nothing from the brush, whose pixels the fixture
// sets to 200. The stereo test also asserts that the pixel it watches starts out different, since
// otherwise a missing copy would go unnoticed.
constexpr uint8_t paintColor = 77;

// The right and bottom edges are left + width and top + height, so touching edges count as
// covered. Tests ask for containment and not equality because a planned update may be larger than
// the stroke.
bool covers(const TRectangle &outer, const TRectangle &inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.left + outer.width >= inner.left + inner.width &&
           outer.top + outer.height >= inner.top + inner.height;
}

// Paints one pixel per cursor action into the active frame, or sets (left) / clears (right) one
// bit of the pixel selection in selection mode, the way every pixel tool reports its changes.
class TPixelTool : public TDrawTool {
public:
    explicit TPixelTool(bool selectionMode = false) : TDrawTool(nullptr), FSelectionMode(selectionMode)
    {
        // The case of the locked layer in WhereFrameAndSelectionToolsMayWork depends on this flag:
        // the frame tool has to be refused there, while the selection tool is still let through.
        FRespectLayerLock = true;
        // Both processors are handed this tool and are owned by its vector, so they are destroyed
        // along with it.
        FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
        FCursorActionProcessors.push_back(std::make_unique<TDefaultToolCursorActionProcessor>(this));
    }

    // Commits with the closing argument set, so a combined operation still open is closed too. The
    // area is emptied only after the store, so that the next stroke collects its bounds from
    // nothing.
    void postProcessAndStoreChanges() override
    {
        storeChanges(true);
        FModifiedArea = TRectangle::emptyRectangle();
    }
    // Cancels without storing: the pixels are put back first and the stroke's state is dropped
    // afterwards. The argument makes no difference here.
    void stop(bool) override
    {
        revertAllModified();
        reset();
    }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlPaintDotted; }
    QString getHint() override { return {}; }
    bool modifiesPixelSelection() override { return FSelectionMode; }
    bool usesPaintMode() override { return FUsesPaintMode; }

    void doStartDraw(TFloatPoint projectPos) override { paintAt(projectPos); }
    void doMove(TFloatPoint projectPos) override
    {
        if (isDrawActionActive())
            paintAt(projectPos);
    }
    // The draw action is asked for before the reset, and an end without one stores nothing. The
    // reset follows in both cases, so the tool is ready for another stroke.
    void doEndDraw(TFloatPoint) override
    {
        if (isDrawActionActive())
            postProcessAndStoreChanges();
        reset();
    }

    using TDrawTool::cycleDrawingColor;
    using TDrawTool::FSupportsSmartCopy;
    using TDrawTool::revertAllModified;
    using TDrawTool::storeChanges;

    // Switched by the colour cycling tests, where a tool without paint mode must leave the brush
    // colour alone.
    bool FUsesPaintMode = true;

private:
    // Marks every change twice: as a single bit in the map or mask, and in the bounding rectangle
    // FModifiedArea. Points (2,3), (5,3) and (5,7) give three marked pixels, but an area 4 wide
    // and 5 high from (2,3).
    void paintAt(TFloatPoint projectPos)
    {
        TProject *project = getActiveProject();
        const TPoint p = projectPos.intPoint(false);
        if (FSelectionMode) {
            TBooleanMap *mask = project->pixelSelection()->map();
            // Only selection mode tells the buttons apart. On a frame, both actions paint the same
            // colour.
            if (FActiveDrawAction == cdaBackground)
                mask->clearValue(p.x, p.y);
            else
                mask->setValue(p.x, p.y);
        } else {
            project->getSelectedFramePlane(fctIndexedColor)->setPixel(p.x, p.y, paintColor);
            project->modificationMap()->setValue(p.x, p.y);
        }
        FModifiedArea.include(TRectangle::fromValues(p.x, p.y, 1, 1));
        // Only the new pixel is processed and shown, not the area gathered so far, so the cost of
        // a move does not grow with the stroke.
        planViewUpdate(processModifiedArea(TRectangle::fromValues(p.x, p.y, 1, 1),
                                           {cmpoRestorByPixelSelection, cmpoSimpleStereoDrawing}));
    }

    bool FSelectionMode;
};

class DrawToolTest : public DrawToolTestBase {
protected:
    // Presses at the first position, moves to each further one and releases at the last. A single
    // position gives a press and a release without a move. The list must not be empty, or the tool
    // would get an end without a start.
    void stroke(TPixelTool &tool, TCursorDrawAction action, std::initializer_list<TFloatPoint> positions)
    {
        bool first = true;
        TFloatPoint last{};
        for (TFloatPoint position : positions) {
            if (first)
                tool.cursorStartDraw(action, position);
            else
                tool.cursorMove(position);
            first = false;
            last = position;
        }
        tool.cursorEndDraw(last);
    }
};

TEST_F(DrawToolTest, CommitIsOneUndoStepThatIsAnnouncedAndShown)
{
    TLayerStackSnapshot before(*FProject);
    const int32_t position = history().getPosition();
    TPixelTool tool;
    tool.reset();

    stroke(tool, cdaForeground, {{2, 3}, {5, 3}, {5, 7}});

    EXPECT_EQ(pixel(1, 2, 3), paintColor);
    EXPECT_EQ(pixel(1, 5, 3), paintColor);
    EXPECT_EQ(pixel(1, 5, 7), paintColor);
    EXPECT_EQ(history().getPosition(), position + 1);
    // Bits left in the map would count as changes of the next stroke.
    EXPECT_FALSE(FProject->modificationMap()->isSet());
    EXPECT_GE(FRecorder->frameModifications, 1);
    const TRectangle shown = FFramework->plannedUnion(vumAll);
    // The stroke spans x 2 to 5 and y 3 to 7, which makes 4 x 5 pixels.
    EXPECT_TRUE(covers(shown, TRectangle::fromValues(2, 3, 4, 5)));

    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    history().redo();
    EXPECT_EQ(pixel(1, 5, 7), paintColor);
}

TEST_F(DrawToolTest, CancelPutsTheBackupBackAndRecordsNothing)
{
    TLayerStackSnapshot before(*FProject);
    const int32_t count = history().getCount();
    TPixelTool tool;
    tool.reset();
    tool.cursorStartDraw(cdaForeground, {4, 4});
    tool.cursorMove({9, 6});
    // Shows that the stroke really reached the frame; without this, the comparison after the
    // cancel would pass even if nothing had been painted.
    ASSERT_EQ(pixel(1, 9, 6), paintColor);

    tool.stop(false);

    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(history().getCount(), count);
    EXPECT_TRUE(tool.modifiedArea().isEmpty());
    EXPECT_FALSE(FProject->modificationMap()->isSet());
}

TEST_F(DrawToolTest, EmptyCommitStoresNothingButClearsTheMapAndClosesWhenAsked)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        TPixelTool tool;
        tool.reset();
        const int32_t count = history().getCount();
        // Opened by the test itself, so that it can see whether storeChanges leaves it open or
        // closes it.
        ASSERT_TRUE(history().openCombinedOperation());
        // A bit set by hand while the tool's modified area stays empty: there is nothing to store,
        // yet the map must still be cleared.
        FProject->modificationMap()->setValue(1, 1);

        tool.storeChanges(close);

        EXPECT_FALSE(FProject->modificationMap()->isSet());
        EXPECT_EQ(history().isCombinedOperationOpen(), !close);
        // When close is false the operation is still open here, and closing it empty must not add
        // an entry to the history.
        history().closeCombinedOperation();
        EXPECT_EQ(history().getCount(), count);
    }
}

TEST_F(DrawToolTest, FirstChangeAnchorsTheFloatingSelectionAsAStepOfItsOwn)
{
    // The inner block destroys the project, the framework and the tool before the hooks are
    // unregistered.
    registerFloatingSelectionHooks();
    {
        std::unique_ptr<TProject> project = createHistoryTestProject(1, 2, width, height, false);
        ASSERT_TRUE(project);
        project->setActiveFrameIndex(1);
        project->ensureBackupFrames();
        project->backupActiveFrameData();
        // The tool paints into whatever getActiveProject returns, which has to be this local
        // project and not the fixture's.
        TTestDrawingFramework framework(project.get(), FBrush.get());
        TFrame &frame = *project->getSelectedFramePlane(fctIndexedColor);
        const uint8_t original = frame.getPixel(1, 1);
        ASSERT_TRUE(project->enablePixelSelection(true));
        // Two pixels are lifted but only (1,1) is painted over, so (2,1) shows whether the block
        // was put back.
        project->pixelSelection()->map()->setValue(1, 1);
        project->pixelSelection()->map()->setValue(2, 1);
        project->backupPixelSelection();
        TOperationHistory &projectHistory = *project->operationHistory();
        std::unique_ptr<TFloatingSelectionCreateOperation> lift =
            TFloatingSelectionUtils::createFromSelection(*project, true, false);
        ASSERT_TRUE(lift);
        projectHistory.append(std::move(lift));
        ASSERT_TRUE(project->isFloatingSelectionActive());
        const uint8_t cut = frame.getPixel(1, 1);
        // The undo checks below tell the lifted state from the anchored one by this pixel, so the
        // two values must differ.
        ASSERT_NE(cut, original);
        const int32_t lifted = projectHistory.getPosition();

        TPixelTool tool;
        tool.reset();
        stroke(tool, cdaForeground, {{1, 1}});

        EXPECT_FALSE(project->isFloatingSelectionActive());
        EXPECT_EQ(frame.getPixel(1, 1), paintColor);
        EXPECT_EQ(frame.getPixel(2, 1) == cut, false) << "the anchored block is back in the frame";
        // One step for the anchoring and one for the stroke. The first undo therefore returns to
        // the anchored picture, the second to the floating block.
        EXPECT_EQ(projectHistory.getPosition(), lifted + 2);

        // The stroke's undo gives the anchored pixels, not those from before the anchoring.
        projectHistory.undo();
        EXPECT_EQ(frame.getPixel(1, 1), original);
        projectHistory.undo();
        EXPECT_TRUE(project->isFloatingSelectionActive());
        EXPECT_EQ(frame.getPixel(1, 1), cut);
    }
    unregisterFloatingSelectionHooks();
}

TEST_F(DrawToolTest, WhereFrameAndSelectionToolsMayWork)
{
    TProjectLayerStack &stack = FProject->getLayerStack();
    TProjectLayer *group = stack.appendLayer(TProjectLayer::ltGroup);
    ASSERT_TRUE(group);
    ASSERT_FALSE(group->hasFrames());
    struct Case {
        const char *name;
        bool useGroup;
        bool locked;
        bool selectionTool;
        bool canApply;
    };
    // A missing frame or a lock stops only the frame tool. The selection belongs to the project
    // and not to a layer, so neither matters to the selection tool.
    const Case cases[] = {
        {"frame tool, plain layer", false, false, false, true},
        {"frame tool, layer without frames", true, false, false, false},
        {"selection tool, layer without frames", true, false, true, true},
        {"frame tool, locked layer", false, true, false, false},
        {"selection tool, locked layer", false, true, true, true},
    };
    TProjectLayer *plain = stack.layerAt(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProjectLayer *layer = c.useGroup ? group : plain;
        layer->setLocked(c.locked);
        stack.setActiveLayer(layer, false);
        TPixelTool tool(c.selectionTool);
        EXPECT_EQ(tool.canApplyOperation(), c.canApply);
        layer->setLocked(false);
    }
}

TEST_F(DrawToolTest, SelectionCommitClearsTheStencilAndSwitchesAnEmptySelectionOff)
{
    // One selected pixel; the stroke erases it.
    ASSERT_TRUE(FProject->enablePixelSelection(true));
    FProject->pixelSelection()->map()->setValue(4, 4);
    FProject->backupPixelSelection();
    FProject->stencil()->setStencil(3);
    ASSERT_TRUE(FProject->stencil()->isEnabled(true));
    const int32_t position = history().getPosition();
    TPixelTool tool(true);
    tool.reset();

    stroke(tool, cdaBackground, {{4, 4}});
    // Posted events reach the recorder only once the queue is processed, so this has to come
    // before askedFor.
    drainEvents();

    EXPECT_FALSE(FProject->stencil()->isEnabled(true));
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    EXPECT_TRUE(FRecorder->askedFor(uePixelSelectionChanged));
    EXPECT_EQ(history().getPosition(), position + 1);
    // paintAt asks for a view update in selection mode as well, yet none may end up planned.
    EXPECT_TRUE(FFramework->plannedUnion(vumAll).isEmpty());
}

TEST_F(DrawToolTest, SelectionStrokeWithoutSelectionMakesOne)
{
    // The right button erases from a full selection, the left one paints into an empty one.
    for (const TCursorDrawAction action : {cdaForeground, cdaBackground}) {
        SCOPED_TRACE(int(action));
        FProject->enablePixelSelection(false);
        // Both rounds share one project; without this the second would start from the mask the
        // first one left.
        FProject->pixelSelection()->reset();
        TPixelTool tool(true);
        tool.reset();

        stroke(tool, action, {{6, 5}});

        ASSERT_TRUE(FProject->isPixelSelectionEnabled());
        TBooleanMap *mask = FProject->pixelSelection()->map();
        // (6,5) is the stroke and (0,0) stands for the untouched rest. The foreground action
        // leaves only the stroke selected, the background action everything but the stroke.
        EXPECT_EQ(mask->getValue(6, 5), action == cdaForeground);
        EXPECT_EQ(mask->getValue(0, 0), action == cdaBackground);
    }
}

TEST_F(DrawToolTest, StereoCopyAtCommitUnlessTheToolMakesSmartCopies)
{
    struct Case {
        TStereoDrawMode mode;
        bool supportsSmartCopy;
        bool copied;
        bool shiftValueSeeded;
    };
    // A plain copy is made at commit whatever the tool supports. In smart copy mode a shift value
    // is seeded both times, but the commit copies only for a tool that does not make smart copies
    // itself.
    const Case cases[] = {
        {tdmCopy, false, true, false},
        {tdmSmartCopy, false, true, true},
        {tdmSmartCopy, true, false, true},
    };
    TStereoDrawProcessor *stereo = FProject->stereoDrawProcessor();
    ASSERT_TRUE(stereo);
    for (const Case &c : cases) {
        // Two cases share a mode, so the flag is added to give each its own label.
        SCOPED_TRACE(int(c.mode) * 10 + c.supportsSmartCopy);
        // With an offset of 8 and no delta, the stroke at x = 2 has its copy at x = 10, the pixel
        // watched below.
        stereo->settings().baseOffset = 8;
        stereo->settings().offsetDelta = 0;
        stereo->settings().mode = c.mode;
        FFramework->shiftValues.clear();
        const uint8_t right = pixel(1, 10, 3);
        ASSERT_NE(right, paintColor);
        TPixelTool tool;
        tool.FSupportsSmartCopy = c.supportsSmartCopy;
        tool.reset();

        stroke(tool, cdaForeground, {{2, 3}});

        EXPECT_EQ(pixel(1, 2, 3), paintColor);
        EXPECT_EQ(pixel(1, 10, 3) == paintColor, c.copied);
        EXPECT_EQ(FFramework->shiftValues.size(), c.shiftValueSeeded ? 1u : 0u);
        // One undo must take back the copy together with the stroke, and it also gives the next
        // case its unpainted pixel.
        history().undo();
        EXPECT_EQ(pixel(1, 10, 3), right);
    }
}

TEST_F(DrawToolTest, CommitWithPatternDrawingRepeatsTheStrokeInOneStep)
{
    ASSERT_TRUE(FProject->enablePatternDrawing(true));
    // Enabling the pattern enlarged the frames, so the fixture's backup of the 16 x 12 picture no
    // longer fits them.
    FProject->backupActiveFrameData();
    TLayerStackSnapshot before(*FProject);
    // The default pattern repeats the 16 x 12 picture 5 times across and down.
    ASSERT_EQ(FProject->getWidth(), 5 * width);
    TPixelTool tool;
    tool.reset();

    stroke(tool, cdaForeground, {{1, 2}});

    EXPECT_EQ(pixel(1, 1, 2), paintColor);
    EXPECT_EQ(pixel(1, 1 + width, 2), paintColor);
    // The last repeat, four cells on: x = 1 + 4 * 16 = 65 and y = 2 + 4 * 12 = 50.
    EXPECT_EQ(pixel(1, 1 + 4 * width, 2 + 4 * height), paintColor);
    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(DrawToolTest, CancelWithPatternDrawingRestoresTheWholeProject)
{
    TPatternDrawProcessor *pattern = FProject->patternDrawProcessor();
    ASSERT_TRUE(pattern);
    ASSERT_TRUE(FProject->enablePatternDrawing(true));
    FProject->backupActiveFrameData();
    TLayerStackSnapshot before(*FProject);
    TPixelTool tool;
    tool.reset();
    tool.cursorStartDraw(cdaForeground, {1, 1});
    // What a pattern repeat writes lies far from the stroke.
    const int32_t farX = FProject->getWidth() - 1;
    const int32_t farY = FProject->getHeight() - 1;
    // Written straight into the frame, past the modification map and FModifiedArea. A cancel that
    // restored only the tool's modified area would leave this pixel behind.
    FProject->getSelectedFramePlane(fctIndexedColor)->setPixel(farX, farY, paintColor);

    tool.stop(false);

    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(DrawToolTest, ColourCyclingAdvancesTheBrushAlongTheGradient)
{
    FFramework->currentPaintMode = PMCycle;
    TGradient *gradient = FProject->getGradients()->selectedGradient();
    ASSERT_TRUE(gradient);
    struct Case {
        const char *name;
        TPaintMode mode;
        bool usesPaintMode;
        TCursorDrawAction action;
        bool onlyForeground;
        bool cycles;
    };
    const Case cases[] = {
        {"foreground stroke", PMCycle, true, cdaForeground, true, true},
        {"background stroke, foreground only", PMCycle, true, cdaBackground, true, false},
        {"background stroke, any", PMCycle, true, cdaBackground, false, true},
        {"tool without paint mode", PMCycle, false, cdaForeground, true, false},
        {"other paint mode", PMPaint, true, cdaForeground, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FFramework->currentPaintMode = c.mode;
        // Every case starts from colour 10, so any other colour afterwards means that the brush
        // was cycled.
        FBrush->setColors(10, FBrush->transparentColor());
        const int32_t events = FRecorder->drawingColorChanges;
        TPixelTool tool;
        tool.FUsesPaintMode = c.usesPaintMode;
        // No stroke is needed: cycling looks at the action, which is set directly.
        tool.setActiveDrawAction(c.action);

        tool.cycleDrawingColor(c.onlyForeground);

        EXPECT_EQ(FBrush->color() != 10, c.cycles);
        EXPECT_EQ(FRecorder->drawingColorChanges - events, c.cycles ? 1 : 0);
        if (c.cycles) {
            EXPECT_EQ(sharedGlobalUIValues->foregroundDrawingColor(), FBrush->color());
        }
    }
}

TEST_F(DrawToolTest, ColourCyclingPassesOverSlotsWithoutAPaletteIndex)
{
    FFramework->currentPaintMode = PMCycle;
    TGradient *gradient = FProject->getGradients()->selectedGradient();
    ASSERT_TRUE(gradient);
    struct Case {
        const char *name;
        std::vector<int32_t> indices; // -1: an auto slot without index
        std::vector<int32_t> colours; // the brush colour after each cycle step
    };
    // Cycling starts at slot 0, so the first step gives the next usable slot. With {10, -1, 30} it
    // skips the gap to 30, wraps to 10 and reaches 30 again; with {10, 20, -1} it goes to 20, then
    // over the gap and round to 10. Without any index the search must still end, and the brush
    // keeps its 5.
    const Case cases[] = {
        {"gap in the middle", {10, -1, 30}, {30, 10, 30}},
        {"gap at the end", {10, 20, -1}, {20, 10, 20}},
        {"no slot with an index", {-1, -1}, {5, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gradient->clear();
        for (int32_t index : c.indices) {
            TGradientSlot *slot = gradient->addSlot();
            slot->paletteIndex = index;
            slot->isKeyIndex = index >= 0;
        }
        gradient->setCycleIndex(0);
        FBrush->setColors(5, FBrush->transparentColor());
        const int32_t events = FRecorder->drawingColorChanges;
        TPixelTool tool;
        tool.FUsesPaintMode = true;
        tool.setActiveDrawAction(cdaForeground);
        for (size_t step = 0; step < c.colours.size(); ++step) {
            tool.cycleDrawingColor(true);
            EXPECT_EQ(FBrush->color(), c.colours[step]) << "step " << step;
        }
        // Only a real change of colour is announced.
        const bool changes = c.colours.front() != 5;
        // No gradient here contains 5, so a first colour of 5 marks the case that never changes.
        // The others change at each of their three steps and expect three events.
        EXPECT_EQ(FRecorder->drawingColorChanges - events, changes ? int(c.colours.size()) : 0);
    }
}

} // namespace
