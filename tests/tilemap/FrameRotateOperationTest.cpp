#include <gtest/gtest.h>

#include "FloatingTestProject.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FrameRotateOperation.h"

namespace {

class FrameRotateOperationTest : public FrameTransformTestBase {
protected:
    // The source pixel that a turn of a square frame of side n brings to (x, y); a quarter turn
    // (rm90) goes counter-clockwise.
    static TPoint sourceOf(TRotationMode rotation, int32_t x, int32_t y, int32_t n)
    {
        switch (rotation) {
        case rm90:
            return TPoint(n - 1 - y, x);
        case rm180:
            return TPoint(n - 1 - x, n - 1 - y);
        case rm270:
            return TPoint(y, n - 1 - x);
        }
        return TPoint(x, y);
    }

    void rotateAndAppend(TRotationMode rotation)
    {
        std::unique_ptr<TFrameRotateOperation> operation = TFrameRotateOperation::execute(*FProject, rotation);
        ASSERT_NE(operation, nullptr);
        history().append(std::move(operation));
    }
};

TEST_F(FrameRotateOperationTest, WithoutSelectionTurnsTheWholeFramesAndLeavesNoSelection)
{
    constexpr int32_t n = 5;
    for (TRotationMode rotation : {rm90, rm180, rm270}) {
        SCOPED_TRACE(int(rotation));
        makeProject(n, n, 2);
        const auto before = allPixels();

        rotateAndAppend(rotation);

        for (int32_t l = 0; l < 2; ++l)
            for (int32_t f = 1; f <= 2; ++f)
                for (int32_t y = 0; y < n; ++y)
                    for (int32_t x = 0; x < n; ++x) {
                        const TPoint source = sourceOf(rotation, x, y, n);
                        ASSERT_EQ(frame(l, f).getPixel(x, y), seed(l, f, source.x, source.y))
                            << "layer " << l << " frame " << f << " at " << x << "," << y;
                    }
        EXPECT_FALSE(FProject->pixelSelection()->active());
        EXPECT_FALSE(definition().isActive());
        auto *operation = dynamic_cast<TFrameRotateOperation *>(history().getOperation(1));
        ASSERT_NE(operation, nullptr);
        EXPECT_FALSE(operation->floatingSelectionInitiallyActive());
        const auto turned = allPixels();

        history().undo();
        EXPECT_EQ(allPixels(), before);
        EXPECT_FALSE(definition().isActive());
        EXPECT_FALSE(FProject->pixelSelection()->active());
        EXPECT_EQ(operation->finalOperation(), nullptr);

        history().redo();
        EXPECT_EQ(allPixels(), turned);
        EXPECT_FALSE(definition().isActive());
    }
}

// A row of three selected pixels turns about its centre into a column; the cut places take the
// layer's transparent colour and the selection follows the pixels. Undo brings both back.
TEST_F(FrameRotateOperationTest, WithSelectionTurnsOnlySelectedPixelsAndTheSelectionFollows)
{
    makeProject(6, 6, 2);
    selectRectangle(TRectangle::fromValues(1, 2, 3, 1));
    const auto before = allPixels();

    rotateAndAppend(rm90);

    for (int32_t l = 0; l < 2; ++l)
        for (int32_t f = 1; f <= 2; ++f) {
            SCOPED_TRACE(testing::Message() << "layer " << l << " frame " << f);
            std::vector<uint8_t> expected = before[size_t(l * 2 + f - 1)];
            auto at = [&](int32_t x, int32_t y) -> uint8_t & { return expected[size_t(y * 6 + x)]; };
            at(1, 2) = 0;
            at(3, 2) = 0;
            at(2, 1) = seed(l, f, 3, 2);
            at(2, 2) = seed(l, f, 2, 2);
            at(2, 3) = seed(l, f, 1, 2);
            EXPECT_EQ(pixels(l, f), expected);
        }
    EXPECT_EQ(selectedPoints(), (std::vector<TPoint>{TPoint(2, 1), TPoint(2, 2), TPoint(2, 3)}));
    EXPECT_FALSE(definition().isActive());

    history().undo();
    EXPECT_EQ(allPixels(), before);
    EXPECT_EQ(selectedPoints(), (std::vector<TPoint>{TPoint(1, 2), TPoint(2, 2), TPoint(3, 2)}));
    EXPECT_FALSE(definition().isActive());
}

// Locked layers and frames outside the timeline selection are left alone.
TEST_F(FrameRotateOperationTest, LeavesLockedLayersAndUnselectedFramesAlone)
{
    makeProject(4, 4, 2);
    layer(1).setLocked(true);
    FProject->timeLine()->selection().clear();
    FProject->timeLine()->selection().select(2, true);
    const auto before = allPixels();

    rotateAndAppend(rm180);

    EXPECT_EQ(pixels(0, 1), before[0]);
    EXPECT_EQ(frame(0, 2).getPixel(0, 0), seed(0, 2, 3, 3));
    EXPECT_EQ(frame(0, 2).getPixel(3, 1), seed(0, 2, 0, 2));
    EXPECT_EQ(pixels(1, 1), before[2]);
    EXPECT_EQ(pixels(1, 2), before[3]);
    history().undo();
    EXPECT_EQ(allPixels(), before);
}

// With a floating block only the block turns (about its centre), nothing is recorded but the
// turn, and undo turns it back.
TEST_F(FrameRotateOperationTest, WithFloatingSelectionTurnsOnlyTheBlock)
{
    makeProject(16, 16, 1);
    selectRectangle(TRectangle::fromValues(10, 10, 5, 2));
    std::unique_ptr<TFloatingSelectionCreateOperation> lift =
        TFloatingSelectionUtils::createFromSelection(*FProject, true, true);
    ASSERT_NE(lift, nullptr);
    history().append(std::move(lift));
    const auto lifted = allPixels();
    const uint8_t corner = definition().pixelData()->layers()[0]->frameProvider()->getSourceFramePlanes()
                               ->getFrame(fctIndexedColor, 1)->getPixel(4, 0);

    rotateAndAppend(rm90);

    EXPECT_TRUE(definition().isActive());
    EXPECT_EQ(definition().offset(), TPoint(11, 9));
    EXPECT_EQ(definition().size(), TPoint(2, 5));
    auto *operation = dynamic_cast<TFrameRotateOperation *>(history().getOperation(2));
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->floatingSelectionInitiallyActive());
    EXPECT_EQ(operation->finalOperation(), nullptr);
    EXPECT_EQ(allPixels(), lifted);
    // The top-right pixel of the block is its top-left after a quarter turn counter-clockwise.
    EXPECT_EQ(definition().pixelData()->layers()[0]->frameProvider()->getSourceFramePlanes()
                  ->getFrame(fctIndexedColor, 1)->getPixel(0, 0),
              corner);

    history().undo();
    EXPECT_TRUE(definition().isActive());
    EXPECT_EQ(definition().offset(), TPoint(10, 10));
    EXPECT_EQ(definition().size(), TPoint(5, 2));
    EXPECT_EQ(allPixels(), lifted);
}

// In a tile-map project the pixels turn while the engine keeps its tiles in step ("modify
// tiles"); the engine's own mode comes back afterwards.
TEST_F(FrameRotateOperationTest, TileMapProjectTurnsPixelsAndKeepsTheEngineMode)
{
    useTileMaps();
    makeProject(8, 8, 1, 1);
    ASSERT_TRUE(FProject->initTileMappingEnine(4, 4));
    FProject->projectType = ptTileMap;
    FProject->tileMapEngine()->setUpdateMode(tmumPlaceTiles);
    selectRectangle(TRectangle::fromValues(1, 1, 2, 1));
    const auto before = allPixels();

    rotateAndAppend(rm180);

    EXPECT_EQ(FProject->tileMapEngine()->updateMode(), tmumPlaceTiles);
    EXPECT_EQ(frame(0, 1).getPixel(1, 1), seed(0, 1, 2, 1));
    EXPECT_EQ(frame(0, 1).getPixel(2, 1), seed(0, 1, 1, 1));
    EXPECT_EQ(frame(0, 1).getPixel(3, 1), seed(0, 1, 3, 1));
    EXPECT_EQ(frame(0, 1).getPixel(0, 0), before[0][0]);
    const auto turned = allPixels();

    // Undo gives back every pixel of the tiles the turn touched, redo the turned ones.
    history().undo();
    EXPECT_EQ(allPixels(), before);
    EXPECT_EQ(FProject->tileMapEngine()->updateMode(), tmumPlaceTiles);
    history().redo();
    EXPECT_EQ(allPixels(), turned);
}

} // namespace
