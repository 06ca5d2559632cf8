/*
 * Runs a small concrete brush tool through presses, moves and releases and checks pixels, undo
 * steps and announced events. The tests call cursorStartDraw, cursorMove and cursorEndDraw;
 * inherited code and the cursor processors decide whether doStartDraw, doMove, doEndDraw or stop
 * follows, and the tool notes it in its log. Stamps go through the paint mode handler and gather
 * in FModifiedArea until the stroke is stored or reverted. The fixture builds a new tool for each
 * test.
 */
#include "tools/BrushDrawTool.h"

#include "painting/PaintModeDrawHandler.h"
#include "project/TimeLine.h"
#include "tools/CursorMovementProcessors.h"
#include "tools/DrawToolTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stamps the brush at the press and at every move of a stroke; with animPainting the press opens
// anim painting as the freehand tool does, and each move goes to the next frame first.
class TStampTool : public TBrushDrawTool {
public:
    TStampTool() : TBrushDrawTool(nullptr)
    {
        // The test of the refused press depends on this flag: it keeps a press on a locked layer
        // from reaching doStartDraw.
        FRespectLayerLock = true;
        FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
        auto processor = std::make_unique<TDefaultBrushDrawToolCursorActionProcessor>(this);
        // The raw pointer is taken before the move, which leaves processor null. It stays usable
        // because the list owns the object from then on.
        FProcessor = processor.get();
        FCursorActionProcessors.push_back(std::move(processor));
    }

    void postProcessAndStoreChanges() override
    {
        storeChanges(true);
        FModifiedArea = TRectangle::emptyRectangle();
    }
    // Cancelling puts the stroke's pixels back before the state is reset, whereas finish() resets
    // without reverting.
    void stop(bool) override
    {
        log.push_back("stop");
        revertAllModified();
        reset();
    }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlPaintContinuous; }
    QString getHint() override { return {}; }
    bool usesPaintMode() override { return true; }

    void doStartDraw(TFloatPoint projectPos) override
    {
        log.push_back("start");
        // The combined operation has to be open before the first stamp so that changes on several
        // frames end up in one undo step. Closing it is left to inherited code, which the anim
        // painting tests check.
        if (animPainting) {
            FAnimPaintingActive = true;
            getActiveProject()->operationHistory()->openCombinedOperation();
        }
        prepareDrawHandler(getBrush()->getOrigin(projectPos, true), FActiveDrawAction == cdaBackground, false,
                           drawingFramework()->paintMode());
        stamp(projectPos);
    }
    void doMove(TFloatPoint projectPos) override
    {
        log.push_back(isDrawActionActive() ? "paint" : "hover");
        if (!isDrawActionActive())
            return;
        // Advancing first leaves the press on its own frame and puts this stamp on the next.
        // Without anim painting the call changes no frame, so a plain stroke stays on one.
        advanceAnimPaintingFrame();
        stamp(projectPos);
    }
    void doEndDraw(TFloatPoint) override
    {
        log.push_back("end");
        if (isDrawActionActive())
            postProcessAndStoreChanges();
        // Playing the brush after storing but before reset() gives the end of the stroke an
        // advanced brush, which it then rewinds or leaves alone.
        if (playBrushDuringStroke)
            getBrush()->playAnimBrush();
        reset();
    }

    using TBrushDrawTool::getBrushArea;
    using TBrushDrawTool::getBrushAreaAt;

    bool animPainting = false;
    bool playBrushDuringStroke = false;
    std::vector<std::string> log;
    TDefaultBrushDrawToolCursorActionProcessor *FProcessor;

private:
    void stamp(TFloatPoint projectPos)
    {
        const TRectangle area = paintModeDrawHandler().paintBrush(getBrush()->getOrigin(projectPos, true));
        FModifiedArea.include(area);
    }
};

class BrushDrawToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FTool = std::make_unique<TStampTool>();
        FTool->reset();
    }
    void TearDown() override
    {
        FTool.reset();
        DrawToolTestBase::TearDown();
    }

    std::unique_ptr<TStampTool> FTool;
};

TEST_F(BrushDrawToolTest, StrokeIsStampedAndStoredAsOneStep)
{
    TLayerStackSnapshot before(*FProject);
    const int32_t position = history().getPosition();

    FTool->cursorStartDraw(cdaForeground, {5.5, 5.5});
    FTool->cursorMove({9.5, 5.5});
    FTool->cursorEndDraw({9.5, 5.5});

    // A 3 x 3 brush held at its centre.
    EXPECT_EQ(pixel(1, 4, 4), brushColor);
    // The press covers columns 4 to 6 and the move columns 8 to 10, both on rows 4 to 6. So (10,
    // 6) is the far corner of the second stamp and (8, 4), checked below, its origin.
    EXPECT_EQ(pixel(1, 10, 6), brushColor);
    EXPECT_EQ(history().getPosition(), position + 1);
    EXPECT_EQ(FTool->activeDrawAction(), cdaNone);
    EXPECT_EQ(FFramework->latestBrushPickPlacePosition(), (TPoint{8, 4}));
    EXPECT_EQ(FRecorder->sizeInfos, 1);
    EXPECT_TRUE(FFramework->plannedUpdates.empty()) << "the stroke end renders what was planned";

    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(BrushDrawToolTest, RefusedPressDropsTheStrokeButNotHovering)
{
    activeLayer().setLocked(true);
    TLayerStackSnapshot before(*FProject);

    FTool->cursorStartDraw(cdaForeground, {5, 5});
    FTool->cursorMove({6, 5});
    // The other button is ignored while the refused press is the operation's first action.
    FTool->cursorStartDraw(cdaBackground, {6, 5});
    FTool->cursorEndDraw({6, 5});

    // Neither start nor end is logged: the refused press never got to doStartDraw, and the
    // operation closes with a stop. The move in between still reaches doMove, but as a hover.
    EXPECT_EQ(FTool->log, (std::vector<std::string>{"hover", "stop"}));
    EXPECT_FALSE(FTool->FProcessor->canContinue());
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(BrushDrawToolTest, OtherButtonWithinAStroke)
{
    for (const bool stopOnOther : {true, false}) {
        SCOPED_TRACE(stopOnOther);
        TLayerStackSnapshot before(*FProject);
        FTool->log.clear();
        FTool->setStopOnOtherMouseButton(stopOnOther);
        FTool->cursorStartDraw(cdaForeground, {5, 5});
        FTool->cursorStartDraw(cdaBackground, {6, 5});
        FTool->setActiveDrawAction(cdaBackground); // the right button's release
        FTool->cursorEndDraw({6, 5});

        // With the flag set the stroke is cancelled exactly once, although both a press and a
        // release of the other button arrive. Without it neither cancels: the release ends the
        // stroke and the stamp stays.
        if (stopOnOther) {
            EXPECT_EQ(FTool->log, (std::vector<std::string>{"start", "stop"}));
            EXPECT_TRUE(before.matches(*FProject));
        } else {
            EXPECT_EQ(FTool->log, (std::vector<std::string>{"start", "end"}));
            EXPECT_EQ(pixel(1, 5, 5), brushColor);
        }
        FTool->reset();
    }
}

TEST_F(BrushDrawToolTest, AnimPaintingWalksThePlaybackRangeInOneUndoStep)
{
    struct Case {
        const char *name;
        int32_t rangeStart;
        int32_t rangeEnd;
        int32_t startFrame;
        std::vector<int32_t> framesPainted; // per segment: the press, then each move
    };
    // With the range 2 to 4 and a press on frame 4, the first move wraps to frame 2 and the second
    // goes on to 3. With 3 to 3 the next frame is again 3, so all segments share it.
    const Case cases[] = {
        {"from the range's last frame back to its start", 2, 4, 4, {4, 2, 3}},
        {"a range of one frame stays on it", 3, 3, 3, {3, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TTimeLine &timeLine = *FProject->timeLine();
        timeLine.setPlaybackEndFrame(c.rangeEnd);
        timeLine.setPlaybackStartFrame(c.rangeStart);
        ASSERT_EQ(timeLine.getPlaybackRangeStart(), c.rangeStart);
        ASSERT_EQ(timeLine.getPlaybackRangeEnd(), c.rangeEnd);
        FProject->setActiveFrameIndex(c.startFrame);
        FProject->backupActiveFrameData();
        TLayerStackSnapshot before(*FProject);
        const int32_t position = history().getPosition();
        FTool->animPainting = true;

        FTool->cursorStartDraw(cdaForeground, {1.5, 1.5});
        FTool->cursorMove({6.5, 1.5});
        FTool->cursorMove({11.5, 1.5});
        FTool->cursorEndDraw({11.5, 1.5});

        // The cursor stops are 5 columns apart, so segment i has its centre at column 1 + 5 * i:
        // 1, 6 and 11.
        for (std::size_t i = 0; i < c.framesPainted.size(); ++i)
            EXPECT_EQ(pixel(c.framesPainted[i], 1 + 5 * int32_t(i), 1), brushColor) << "segment " << i;
        if (c.rangeStart != c.rangeEnd) { // each frame got its own segment only
            EXPECT_NE(pixel(c.framesPainted[0], 6, 1), brushColor);
        }
        EXPECT_FALSE(FTool->animPaintingActive());
        EXPECT_FALSE(history().isCombinedOperationOpen());
        EXPECT_EQ(history().getPosition(), position + 1);

        history().undo();
        EXPECT_TRUE(before.matches(*FProject));
        // Undoing leaves the stroke redoable; it is dropped so that the next case begins without
        // it.
        history().removeRedoOperations();
        FProject->setActiveFrameIndex(1);
    }
}

TEST_F(BrushDrawToolTest, CancelledAnimPaintingLeavesNoOpenCombinedOperation)
{
    TLayerStackSnapshot before(*FProject);
    FTool->animPainting = true;
    FTool->cursorStartDraw(cdaForeground, {1.5, 1.5});
    FTool->cursorMove({6.5, 1.5});
    // No second press comes first: the stroke was begun with the foreground button, so a release
    // under another action is enough to cancel it.
    FTool->setActiveDrawAction(cdaBackground); // the right button's release
    FTool->cursorEndDraw({6.5, 1.5});

    EXPECT_EQ(FTool->log.back(), "stop");
    EXPECT_FALSE(FTool->animPaintingActive());
    EXPECT_FALSE(history().isCombinedOperationOpen());

    // What the user does next is an undo step of its own.
    FTool->animPainting = false;
    const int32_t position = history().getPosition();
    FTool->cursorStartDraw(cdaForeground, {9.5, 9.5});
    FTool->cursorEndDraw({9.5, 9.5});
    EXPECT_EQ(history().getPosition(), position + 1);
}

TEST_F(BrushDrawToolTest, AnimBrushRewindsOnlyWhenThePresetAndTheToolAsk)
{
    struct Case {
        bool preset;
        bool toolFlag;
        int32_t frameAfter;
    };
    const Case cases[] = {{true, true, 1}, {false, true, 2}, {true, false, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset * 10 + c.toolFlag);
        makeSolidBrush(3, 3, 3);
        appPresets.rewindAnimbrush = c.preset;
        FTool->setRewindAnimBrushAfterUse(c.toolFlag);
        FTool->playBrushDuringStroke = true;
        const int32_t events = FRecorder->brushFrameChanges;

        FTool->cursorStartDraw(cdaForeground, {5, 5});
        FTool->cursorEndDraw({5, 5});

        EXPECT_EQ(FBrush->currentFrameIndex(), c.frameAfter);
        // The three-frame brush starts on frame 1 and is played to 2 as the stroke ends. Playing
        // announces nothing here, so a count of 1 is the rewind, and a brush left on frame 2
        // counts 0.
        EXPECT_EQ(FRecorder->brushFrameChanges - events, c.frameAfter == 1 ? 1 : 0);
    }
}

TEST_F(BrushDrawToolTest, AdvanceAnimBrushPlaysOnlyAnimatedBrushes)
{
    for (const int32_t frames : {1, 3}) {
        SCOPED_TRACE(frames);
        makeSolidBrush(2, 2, frames);
        FRecorder->uiUpdates.clear();

        advanceAnimBrush();
        drainEvents();

        EXPECT_EQ(FBrush->currentFrameIndex(), frames == 1 ? 1 : 2);
        EXPECT_EQ(FRecorder->askedFor(ueBrushAttributes), frames > 1);
    }
}

TEST_F(BrushDrawToolTest, CyclingStrokeEndAnnouncesTheColourOnlyForTheForegroundButton)
{
    FFramework->currentPaintMode = PMCycle;
    for (const TCursorDrawAction action : {cdaForeground, cdaBackground}) {
        SCOPED_TRACE(int(action));
        const int32_t events = FRecorder->drawingColorChanges;
        FTool->cursorStartDraw(action, {5, 5});
        FTool->cursorEndDraw({5, 5});
        EXPECT_EQ(FRecorder->drawingColorChanges - events, action == cdaForeground ? 1 : 0);
    }
}

TEST_F(BrushDrawToolTest, BrushAreasOfUndefinedPositionsAreEmpty)
{
    EXPECT_TRUE(FTool->getBrushAreaAt(TPoint{INT32_MAX, 3}).isEmpty());
    EXPECT_TRUE(FTool->getBrushArea(TFloatPoint::asEmpty()).isEmpty());
    // Here the point is the top-left corner itself, with no shift to the brush centre: a 3 x 3
    // area from (2, 3).
    EXPECT_EQ(FTool->getBrushAreaAt(TPoint{2, 3}), TRectangle::fromValues(2, 3, 3, 3));
}

} // namespace
