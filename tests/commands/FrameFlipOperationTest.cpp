#include <gtest/gtest.h>

#include "commands/FrameFlipOperation.h"
#include "commands/ProcessingUtil.h"
#include "core/AppEvents.h"
#include "core/Notifications.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationUtil.h"
#include "project/CurrentProject.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FloatingTestProject.h"

namespace {

// The commands that mirror or turn the frames, and the floating selection that every command
// anchors first (or keeps, where it acts on it).
class FrameFlipCommandTest : public FrameTransformTestBase {
protected:
    void TearDown() override
    {
        currentProject = nullptr;
        registerCanvasDrawingProcessorHooks({});
        FrameTransformTestBase::TearDown();
    }

    // Lifts the selected rectangle out of every selected layer (cut) and records it.
    void lift(const TRectangle &area)
    {
        selectRectangle(area);
        std::unique_ptr<TFloatingSelectionCreateOperation> operation =
            TFloatingSelectionUtils::createFromSelection(*FProject, true, true);
        ASSERT_NE(operation, nullptr);
        history().append(std::move(operation));
        ASSERT_TRUE(definition().isActive());
    }
    uint8_t floatingPixel(int32_t l, int32_t x, int32_t y) const
    {
        return definition().pixelData()->layers()[size_t(l)]->frameProvider()->getSourceFramePlanes()
            ->getFrame(fctIndexedColor, 1)->getPixel(x, y);
    }
};

TEST_F(FrameFlipCommandTest, FlipsWholeFramesWithoutSelectionAndUndoes)
{
    constexpr int32_t width = 5;
    constexpr int32_t height = 3;
    for (TFlipMode mode : {fmHorizontal, fmVertical}) {
        SCOPED_TRACE(int(mode));
        makeProject(width, height, 2);
        currentProject = FProject;
        const auto before = allPixels();

        TProcessingUtil::flipFrames(FProject, mode);

        // The starting entry and the flip.
        ASSERT_EQ(history().getCount(), 2);
        for (int32_t l = 0; l < 2; ++l)
            for (int32_t f = 1; f <= 2; ++f)
                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < width; ++x) {
                        const int32_t sx = mode == fmHorizontal ? width - 1 - x : x;
                        const int32_t sy = mode == fmVertical ? height - 1 - y : y;
                        ASSERT_EQ(frame(l, f).getPixel(x, y), seed(l, f, sx, sy)) << l << "/" << f << " " << x << "," << y;
                    }
        EXPECT_FALSE(FProject->pixelSelection()->active());
        EXPECT_FALSE(definition().isActive());
        const auto flipped = allPixels();

        history().undo();
        EXPECT_EQ(allPixels(), before);
        EXPECT_FALSE(definition().isActive());
        history().redo();
        EXPECT_EQ(allPixels(), flipped);
    }
}

// Only the selected pixels are mirrored (inside their own rectangle) and stay selected.
TEST_F(FrameFlipCommandTest, FlipsOnlyTheSelectionWhichStaysInPlace)
{
    makeProject(6, 4, 1);
    currentProject = FProject;
    selectRectangle(TRectangle::fromValues(1, 1, 3, 2));
    const auto before = allPixels();

    TProcessingUtil::flipFrames(FProject, fmHorizontal);

    for (int32_t l = 0; l < 2; ++l)
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                ASSERT_EQ(frame(l, 1).getPixel(x, y), seed(l, 1, inside ? 4 - x : x, y)) << x << "," << y;
            }
    const std::vector<TPoint> rectangle{TPoint(1, 1), TPoint(2, 1), TPoint(3, 1),
                                        TPoint(1, 2), TPoint(2, 2), TPoint(3, 2)};
    EXPECT_EQ(selectedPoints(), rectangle);
    history().undo();
    EXPECT_EQ(allPixels(), before);
    EXPECT_EQ(selectedPoints(), rectangle);
}

// With a floating block, flipping and turning the frames act on the block alone and keep it
// floating; undo changes it back.
TEST_F(FrameFlipCommandTest, FloatingSelectionIsFlippedAndTurnedNotAnchored)
{
    makeProject(8, 8, 1);
    currentProject = FProject;
    lift(TRectangle::fromValues(2, 2, 3, 2));
    const auto lifted = allPixels();
    const uint8_t topLeft = floatingPixel(0, 0, 0);
    const uint8_t topRight = floatingPixel(0, 2, 0);

    TProcessingUtil::flipFrames(FProject, fmHorizontal);
    ASSERT_TRUE(definition().isActive());
    EXPECT_EQ(floatingPixel(0, 0, 0), topRight);
    EXPECT_EQ(definition().offset(), TPoint(2, 2));
    EXPECT_EQ(allPixels(), lifted);

    TProcessingUtil::rotateFrames(FProject, rm180);
    ASSERT_TRUE(definition().isActive());
    EXPECT_EQ(definition().size(), TPoint(3, 2));
    EXPECT_EQ(allPixels(), lifted);

    history().undo();
    history().undo();
    ASSERT_TRUE(definition().isActive());
    EXPECT_EQ(floatingPixel(0, 0, 0), topLeft);
    EXPECT_EQ(allPixels(), lifted);
}

TEST_F(FrameFlipCommandTest, RefusedWhenEveryLayerIsLockedUnlessABlockFloats)
{
    makeProject(4, 4, 1);
    currentProject = FProject;
    layer(0).setLocked(true);
    layer(1).setLocked(true);
    const auto before = allPixels();

    TProcessingUtil::flipFrames(FProject, fmVertical);
    TProcessingUtil::rotateFrames(FProject, rm90);

    EXPECT_EQ(history().getCount(), 1);
    EXPECT_EQ(allPixels(), before);
    ASSERT_EQ(FRecorder->notificationTexts.size(), 2);
    EXPECT_EQ(FRecorder->notificationTexts[0],
              getTextValue("STRING_CONST.layerModification.error.allLayersLockedOrInvisible"));

    // A block lifted before the layers were locked can still be flipped.
    layer(0).setLocked(false);
    layer(1).setLocked(false);
    lift(TRectangle::fromValues(0, 0, 2, 1));
    layer(0).setLocked(true);
    layer(1).setLocked(true);
    const uint8_t right = floatingPixel(0, 1, 0);
    TProcessingUtil::flipFrames(FProject, fmHorizontal);
    EXPECT_EQ(floatingPixel(0, 0, 0), right);
    EXPECT_EQ(FRecorder->notificationTexts.size(), 2);
}

// Ending the tooling anchors a moved block where it is: cancelling drops the selection, finishing
// keeps the block's shape selected; keeping the floating selection, or a finish the tool
// refused, leaves it alone.
TEST_F(FrameFlipCommandTest, EndingToolingAnchorsTheFloatingSelection)
{
    struct TCase {
        const char *name;
        std::function<void(TProject &)> end;
        bool anchored;
        bool selectionKept;
    };
    const std::vector<TCase> cases{
        {"cancel", [](TProject &p) { TProcessingUtil::cancelAnyTooling(&p, false, false, false); }, true, false},
        {"cancel keeping", [](TProject &p) { TProcessingUtil::cancelAnyTooling(&p, false, false, true); }, false, true},
        {"finish", [](TProject &p) { EXPECT_TRUE(TProcessingUtil::finishAnyTooling(&p, false)); }, true, true},
        // A tool that could not finish (no memory for its result) still holds the block: put down
        // now, it would land untransformed under the running transformation.
        {"finish refused by the tool",
         [](TProject &p) {
             TProcessingToolHooks refusing;
             refusing.finishActiveTool = [] { return false; };
             registerProcessingToolHooks(refusing);
             EXPECT_FALSE(TProcessingUtil::finishAnyTooling(&p, false));
             registerProcessingToolHooks({});
         },
         false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(6, 6, 1);
        currentProject = FProject;
        lift(TRectangle::fromValues(0, 0, 2, 1));
        definition().setOffset(TPoint(3, 4));
        const int32_t stepsBefore = history().getCount();

        c.end(*FProject);

        EXPECT_EQ(definition().isActive(), !c.anchored);
        EXPECT_FALSE(history().isCombinedOperationOpen());
        if (!c.anchored) {
            EXPECT_EQ(history().getCount(), stepsBefore);
            continue;
        }
        EXPECT_EQ(history().getCount(), stepsBefore + 1);
        for (int32_t l = 0; l < 2; ++l) {
            EXPECT_EQ(frame(l, 1).getPixel(0, 0), 0);
            EXPECT_EQ(frame(l, 1).getPixel(3, 4), seed(l, 1, 0, 0));
            EXPECT_EQ(frame(l, 1).getPixel(4, 4), seed(l, 1, 1, 0));
        }
        if (c.selectionKept)
            EXPECT_EQ(selectedPoints(), (std::vector<TPoint>{TPoint(3, 4), TPoint(4, 4)}));
        else
            EXPECT_TRUE(selectedPoints().empty());
        // One undo step puts the block back afloat at its moved place.
        history().undo();
        EXPECT_TRUE(definition().isActive());
        EXPECT_EQ(frame(0, 1).getPixel(3, 4), seed(0, 1, 3, 4));
    }
}

// Recording a selection change drops a floating block first (in the same step) unless asked to
// keep it.
TEST_F(FrameFlipCommandTest, RecordingSelectionDataDropsTheFloatingSelection)
{
    for (bool keepFloating : {false, true}) {
        SCOPED_TRACE(keepFloating);
        makeProject(6, 6, 1);
        lift(TRectangle::fromValues(1, 1, 2, 2));
        const int32_t stepsBefore = history().getCount();

        EXPECT_TRUE(TOperationUtil::savePixelSelectionData(*FProject, false, keepFloating));

        EXPECT_EQ(definition().isActive(), keepFloating);
        EXPECT_EQ(history().getCount(), stepsBefore + 1);
        if (!keepFloating) {
            history().undo();
            EXPECT_TRUE(definition().isActive());
        }
    }
}

// With pattern drawing on, a command that needs a selection also takes a floating block as one,
// even while the pixel selection is off.
TEST_F(FrameFlipCommandTest, PatternDrawingGuardTakesAFloatingBlockAsSelection)
{
    makeProject(6, 6, 1);
    lift(TRectangle::fromValues(1, 1, 2, 2));
    TCanvasDrawingProcessorHooks hooks;
    hooks.patternDrawingEnabled = [](TProject &) { return true; };
    hooks.applyPatternRepeat = [](TProject &, TFrame *, TFrame *, TBooleanMap *, const TRectangle &) {};
    registerCanvasDrawingProcessorHooks(hooks);
    for (bool floating : {true, false}) {
        SCOPED_TRACE(floating);
        if (!floating)
            TFloatingSelectionUtils::remove(*FProject, false);
        ASSERT_EQ(definition().isActive(), floating);
        FProject->enablePixelSelection(false);
        dialogs().clearCalls();

        EXPECT_EQ(TProcessingUtil::ensureSelectionForPatternDrawingOrComplain(FProject), floating);
        EXPECT_EQ(dialogs().callCount(TScriptedDialogService::ckMessageDlg), floating ? 0u : 1u);
    }
}

} // namespace
