/*
 * Checks that undo and redo bring back whole frames, the spare frame, frame delays, gradients and
 * channel bit depths. The tests build an operation, let it store the old state, make the change,
 * append the operation to the project's history and then step back and forth. Storing normally
 * comes before the change; frame operations that use backup data and added gradients are stored
 * after it. Results are compared with snapshots or copies taken along the way, since the live
 * objects may be replaced by a step.
 */
#include "history/FrameOperation.h"
#include "history/OperationHistory.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/ProjectSettings.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class FrameOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        createProject(true);
    }
    void TearDown() override { FProject.reset(); }

    void createProject(bool alpha)
    {
        // Two layers with three frames of 5 by 4 pixels. The case tests call this a second time to
        // choose the alpha plane, so layers have to be looked up after it.
        FProject = createHistoryTestProject(2, 3, 5, 4, alpha);
        ASSERT_TRUE(FProject);
        // Called to drop errors counted during setup, so that later checks see only those of the
        // test itself.
        FEnvironment.takeErrorCount();
    }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    TProjectLayer *layer(int32_t position) const { return FProject->getLayerStack().layerAt(position); }
    // Changes every pixel of both planes and the colour table of one frame.
    static void scribble(TFramePlanes &planes, int32_t frame)
    {
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha}) {
            TFrame *target = planes.getFrame(plane, frame);
            // A project without alpha has no such frame, and only the colour plane is changed
            // then.
            if (!target)
                continue;
            for (int32_t y = 0; y < target->height(); ++y)
                for (int32_t x = 0; x < target->width(); ++x)
                    target->setPixel(x, y, uint8_t(target->getPixel(x, y) + 1 + x));
        }
        // Works on a copy of the table and hands it back through setPalette, so the frame takes
        // the change by its normal path.
        TRGBTable8 table = *planes.getFrame(fctIndexedColor, frame)->getRgbTablePtr();
        table[7] = TRGBTableEntry{1, 2, 3, 0};
        table[200] = TRGBTableEntry{200, 100, 50, 0};
        planes.getFrame(fctIndexedColor, frame)->setPalette(&table, fpsOverrideBackup);
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

// --- frame operation -------------------------------------------------------------------------------

struct TFrameCase {
    const char *name;
    bool alpha;
    bool useBackupData;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TFrameCase &c, std::ostream *out)
{
    *out << c.name;
}

class FrameOperationRoundTripTest : public FrameOperationTest, public ::testing::WithParamInterface<TFrameCase> {};

TEST_P(FrameOperationRoundTripTest, UndoAndRedoRestorePixelsAndPalette)
{
    // Replaces the project from SetUp, which always has alpha, by one that follows the case.
    createProject(GetParam().alpha);
    TProjectLayer *target = layer(1);
    FProject->getLayerStack().setActiveLayer(target, true);
    // The active layer and frame must be the ones the operation is made for, here the second layer
    // and frame 2, because the backup is taken of the active frame.
    FProject->setActiveFrameIndex(2);
    FProject->backupActiveFrameData();
    const TLayerStackSnapshot before(*FProject);

    auto operation = std::make_unique<TFrameOperation>(&history(), QStringLiteral("edit"), 2, target->id());
    // Must be set before store(), which takes the old state either from the live frame or from the
    // backup.
    operation->setUseBackupData(GetParam().useBackupData);
    if (GetParam().useBackupData) {
        // The edit is made first; the backup frames still hold the frame as it was.
        scribble(*target->framePlanes(), 2);
        ASSERT_TRUE(operation->store());
    } else {
        // Without backup data the live frame is the only source of the old state, so storing has
        // to come before the edit.
        ASSERT_TRUE(operation->store());
        scribble(*target->framePlanes(), 2);
    }
    const TLayerStackSnapshot after(*FProject);
    history().append(std::move(operation));

    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    history().redo();
    EXPECT_TRUE(after.matches(*FProject));
    // The second undo shows that redo left the operation with the old state still available.
    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
}

// The two flags are alpha and backup data, in all four combinations.
const TFrameCase frameCases[] = {
    {"ColorOnly", false, false},
    {"WithAlpha", true, false},
    {"FromBackup", false, true},
    {"WithAlphaFromBackup", true, true},
};

INSTANTIATE_TEST_SUITE_P(Storage, FrameOperationRoundTripTest, ::testing::ValuesIn(frameCases),
                         [](const ::testing::TestParamInfo<TFrameCase> &info) { return info.param.name; });

TEST_F(FrameOperationTest, SpareFrameIsMadeAgainBeforeItIsRestored)
{
    ASSERT_TRUE(FProject->createSpareFrame());
    // Gives the spare frame content of its own, so that a newly made one cannot pass for the
    // restored one.
    scribble(*FProject->spareFrame(), 1);
    const std::unique_ptr<TFramePlanes> original = FProject->spareFrame()->clone();

    // Frame index 0 stands for the spare frame in the operation, while its pixels are found at
    // index 1 of its own planes.
    auto operation = std::make_unique<TFrameOperation>(&history(), QString(), 0, layer(0)->id());
    ASSERT_TRUE(operation->store());
    scribble(*FProject->spareFrame(), 1);
    history().append(std::move(operation));
    // Deleted only after the operation is in the history, so undo meets a project without a spare
    // frame and has to create it before filling it.
    FProject->deleteSpareFrame();

    history().undo();
    EXPECT_EQ(history().getPosition(), 0);
    ASSERT_TRUE(FProject->isSpareFrameEnabled());
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*FProject->spareFrame(), *original));
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
}

TEST_F(FrameOperationTest, SpareFrameChangesRoundTrip)
{
    ASSERT_TRUE(FProject->createSpareFrame());
    const std::unique_ptr<TFramePlanes> original = FProject->spareFrame()->clone();
    auto operation = std::make_unique<TFrameOperation>(&history(), QString(), 0, layer(0)->id());
    ASSERT_TRUE(operation->store());
    scribble(*FProject->spareFrame(), 1);
    // A clone is needed because undo and redo write to the spare frame itself.
    const std::unique_ptr<TFramePlanes> changed = FProject->spareFrame()->clone();
    history().append(std::move(operation));

    history().undo();
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*FProject->spareFrame(), *original));
    history().redo();
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*FProject->spareFrame(), *changed));
}

// --- delays -----------------------------------------------------------------------------------------

TEST_F(FrameOperationTest, DelayChangeCoversSeedDelayAndEveryFrameOnly)
{
    for (size_t i = 0; i < 6; ++i)
        FProject->delays[i] = uint16_t(10 + i);
    auto operation = std::make_unique<TDelayChangeOperation>(&history(), QStringLiteral("speed"));
    operation->store();
    // Three frames give four entries: the seed delay at index 0 and one for each of the frames 1
    // to 3.
    EXPECT_EQ(operation->undoDelays(), (std::vector<uint16_t>{10, 11, 12, 13}));
    for (size_t i = 0; i < 6; ++i)
        FProject->delays[i] = uint16_t(500 + i);
    history().append(std::move(operation));

    history().undo();
    // Entry 4 lies beyond the three frames and keeps its value.
    EXPECT_EQ(std::vector<uint16_t>(FProject->delays.begin(), FProject->delays.begin() + 6),
              (std::vector<uint16_t>{10, 11, 12, 13, 504, 505}));
    history().redo();
    // Redo brings back 500 to 503, the values in place when undo ran, although store() was called
    // before they were set.
    EXPECT_EQ(std::vector<uint16_t>(FProject->delays.begin(), FProject->delays.begin() + 6),
              (std::vector<uint16_t>{500, 501, 502, 503, 504, 505}));
}

// --- gradients --------------------------------------------------------------------------------------

class GradientOperationTest : public FrameOperationTest {
protected:
    void SetUp() override
    {
        FrameOperationTest::SetUp();
        TGradientCollection *collection = gradients();
        // Tops the collection up to four gradients, so the tests can work on one in the middle and
        // notice a wrong position.
        while (collection->getCount() < 4)
            collection->addGradient();
        for (int32_t g = 0; g < collection->getCount(); ++g) {
            TGradient *gradient = collection->getGradient(g);
            gradient->clear();
            // Gradient g gets g + 2 slots with indices from g * 10 upwards, for example 20 to 23
            // for the third. No two gradients are alike, so equals() can tell them apart.
            for (int32_t s = 0; s <= g + 1; ++s) {
                TGradientSlot *slot = gradient->addSlot();
                slot->paletteIndex = g * 10 + s;
                slot->isKeyIndex = true;
            }
        }
    }
    TGradientCollection *gradients() const { return FProject->getGradients(fctIndexedColor); }
    std::vector<QString> ids() const
    {
        std::vector<QString> result;
        for (int32_t g = 0; g < gradients()->getCount(); ++g)
            result.push_back(gradients()->getGradient(g)->id());
        return result;
    }
};

TEST_F(GradientOperationTest, DeletedThirdGradientComesBackInPlace)
{
    const std::vector<QString> idsBefore = ids();
    TGradient *third = gradients()->getGradient(2);
    // The comparison needs a copy, as the pointer must not be used once the gradient has been
    // removed.
    const TGradient copy(*third);
    auto operation = std::make_unique<TGradientOperation>(&history(), QString(), third->id(), fctIndexedColor, gopDelete);
    // Stored while the gradient is still in the collection, because its content and position can
    // be read only then.
    operation->store();
    gradients()->removeGradient(third);
    history().append(std::move(operation));

    history().undo();
    ASSERT_EQ(ids(), idsBefore);
    EXPECT_TRUE(gradients()->getGradient(2)->equals(copy));
    history().redo();
    EXPECT_EQ(gradients()->getCount(), 3);
    EXPECT_EQ(gradients()->getGradientById(idsBefore[2]), nullptr);
}

TEST_F(GradientOperationTest, AddedGradientGoesAndComesBackAtItsPosition)
{
    TGradient *added = gradients()->addGradient();
    added->addSlot()->paletteIndex = 99;
    // Moves the new gradient from the last place, index 4, to index 1. Redo must then put it back
    // there and not merely at the end.
    gradients()->moveGradient(gradients()->getCount() - 1, 1);
    const std::vector<QString> idsWith = ids();
    const TGradient copy(*added);
    auto operation = std::make_unique<TGradientOperation>(&history(), QString(), added->id(), fctIndexedColor, gopAdd);
    // Stored after the gradient was added and moved, the reverse of a deletion, since there is
    // nothing to store earlier.
    operation->store();
    history().append(std::move(operation));

    history().undo();
    EXPECT_EQ(gradients()->getCount(), 4);
    EXPECT_EQ(gradients()->getGradientById(idsWith[1]), nullptr);
    history().redo();
    ASSERT_EQ(ids(), idsWith);
    EXPECT_TRUE(gradients()->getGradient(1)->equals(copy));
}

TEST_F(GradientOperationTest, ModificationRoundTrips)
{
    TGradient *second = gradients()->getGradient(1);
    const TGradient original(*second);
    auto operation =
        std::make_unique<TGradientOperation>(&history(), QString(), second->id(), fctIndexedColor, gopModification);
    operation->store();
    second->addSlot()->paletteIndex = 77;
    second->flip();
    const TGradient changed(*second);
    history().append(std::move(operation));

    history().undo();
    EXPECT_TRUE(gradients()->getGradient(1)->equals(original));
    history().redo();
    EXPECT_TRUE(gradients()->getGradient(1)->equals(changed));
    // Makes sure that the edit had an effect; otherwise the round trip would succeed without
    // restoring anything.
    EXPECT_FALSE(changed.equals(original));
}

TEST_F(GradientOperationTest, TileMapEngineHearsOfGradientStepsOnlyInTileMapProjects)
{
    int calls = 0;
    // The callback is static and outlives this test, while the lambda refers to a local counter.
    // It is therefore removed again below.
    TGradientOperation::setForwardGradients([&calls](TProject &) { ++calls; });
    for (TProjectType type : {ptUnspecified, ptTileMap}) {
        FProject->projectType = type;
        TGradient *first = gradients()->getGradient(0);
        auto operation =
            std::make_unique<TGradientOperation>(&history(), QString(), first->id(), fctIndexedColor, gopModification);
        operation->store();
        first->flip();
        history().append(std::move(operation));
        history().undo();
        history().redo();
    }
    TGradientOperation::setForwardGradients(nullptr);
    FProject->projectType = ptUnspecified;
    // The tile map project contributes one call for the undo and one for the redo; the other
    // project type adds none.
    EXPECT_EQ(calls, 2);
}

// --- channel bit depth ------------------------------------------------------------------------------

TEST_F(FrameOperationTest, ChannelChangeRoundTripsWithAlphaBitDepth)
{
    TProjectSettings &settings = *FProject->projectSettings();
    settings.setChannels(TChannelBitDepthSettings{8, 8, 8, 8});
    FProject->setAlphaBitDepth(8);
    const TRGBTable8 alphaTable8 = *layer(0)->framePlanes()->getFrame(fctAlpha, 1)->getRgbTablePtr();

    auto operation = std::make_unique<TChannelBitDepthOperation>(&history(), QString());
    operation->store();
    settings.setChannels(TChannelBitDepthSettings{5, 6, 5, 2});
    FProject->setAlphaBitDepth(2);
    const TRGBTable8 alphaTable2 = *layer(0)->framePlanes()->getFrame(fctAlpha, 1)->getRgbTablePtr();
    // The tables have to differ, or the comparisons after undo and redo could not tell the two
    // depths apart.
    ASSERT_NE(alphaTable2, alphaTable8);
    history().append(std::move(operation));

    history().undo();
    EXPECT_TRUE(settings.channels().equals(TChannelBitDepthSettings{8, 8, 8, 8}));
    // The tables were read from the first layer's frame 1 and are compared with the second layer's
    // frame 3, which shows that the depth reaches beyond a single frame.
    EXPECT_EQ(*layer(1)->framePlanes()->getFrame(fctAlpha, 3)->getRgbTablePtr(), alphaTable8);
    history().redo();
    EXPECT_TRUE(settings.channels().equals(TChannelBitDepthSettings{5, 6, 5, 2}));
    EXPECT_EQ(*layer(1)->framePlanes()->getFrame(fctAlpha, 3)->getRgbTablePtr(), alphaTable2);
}

} // namespace
