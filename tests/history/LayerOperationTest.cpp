/*
 * Tests how layer operations and the FLC frame store back up layers and bring them back. The store
 * is tried alone first: planes from makePlanes are written and read over frame ranges, then with
 * files missing or unfit. The fixture tests mostly take a TLayerStackSnapshot, store the operation
 * before the change, and compare snapshots after undo and redo. Later tests block or damage the
 * backup files of an operation and expect one reported error and an unchanged project. Backup
 * files are found through the operation's data file name and the layer id.
 */
#include "history/LayerOperation.h"

#include "HistoryTestSupport.h"
#include "fileio/FlcFramePlanesStore.h"
#include "history/OperationHistory.h"
#include "project/LayerUtils.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// --- the FLC frame store ---------------------------------------------------------------------------

std::unique_ptr<TFramePlanes> makePlanes(bool withAlpha, int32_t frames, uint8_t seed)
{
    // Every pixel depends on the seed, the frame, x and y, so a frame restored to the wrong place
    // or from the wrong planes shows up. With seed 9, colour pixel (0, 0) is 26 in frame 1 and 43
    // in frame 2. The casts to uint8_t wrap: seed 200, frame 5, x 6 and y 4 give 439, which is
    // stored as 183.
    auto planes = std::make_unique<TFramePlanes>(false);
    TPlaneTypeSet types{fctIndexedColor};
    if (withAlpha)
        types.include(fctAlpha);
    // EXPECT and not ASSERT, because the fatal gtest macros return without a value and do not
    // compile in a function that returns the planes.
    EXPECT_TRUE(planes->setDimensions(types, 7, 5, frames));
    for (int32_t f = 1; f <= frames; ++f) {
        // Each frame gets a palette of its own: the second component of entry 0 is 3 in frame 1
        // and 6 in frame 2. One palette shared by all frames would not match the source.
        TRGBTable8 table;
        for (int i = 0; i < 256; ++i)
            table[size_t(i)] = TRGBTableEntry{uint8_t(i ^ seed), uint8_t(i + f * 3), uint8_t(seed + f), 0};
        planes->getFrame(fctIndexedColor, f)->setPalette(&table, fpsOverrideBackup);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                planes->getFrame(fctIndexedColor, f)->setPixel(x, y, uint8_t(seed + f * 17 + x * 5 + y * 31));
                if (withAlpha)
                    planes->getFrame(fctAlpha, f)->setPixel(x, y, uint8_t(seed * 3 + f * 41 + x + y * 7));
            }
    }
    return planes;
}

struct TStoreRangeCase {
    bool withAlpha;
    // The number of frames skipped, not the number of the first frame taken. Frames count from 1,
    // so firstFrame 1 with frameCount 2 means frames 2 and 3.
    int32_t firstFrame;
    int32_t frameCount; // 0: to the last frame
};

TEST(FlcFramePlanesStoreTest, RoundTripsTheRangeWithPalettesAndAlpha)
{
    const TStoreRangeCase cases[] = {{false, 0, 0}, {true, 0, 0}, {true, 1, 2}, {false, 3, 0}, {true, 4, 1}};
    for (const TStoreRangeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "alpha " << c.withAlpha << " first " << c.firstFrame << " count "
                                        << c.frameCount);
        THistoryTestEnvironment env;
        ASSERT_TRUE(env.isValid());
        TFlcFramePlanesStore store;
        const auto source = makePlanes(c.withAlpha, 5, 9);
        // Has the shape the layer operations use, a data file name with an id appended behind its
        // ending. The alpha file gets its .alpha in front of that ending, so both names keep the
        // ending and the id.
        const QString base = env.home().filePath(QStringLiteral("kl_undo_1.$$${ABC}"));
        QStringList files;
        // The store reports through its result: success compares equal to QString(), a failure
        // does not. The call fills files, the colour file first and the alpha file after it when
        // there is one.
        ASSERT_EQ(store.writePlanes(base, *source, {}, c.firstFrame, c.frameCount, files), QString());
        ASSERT_EQ(files.size(), c.withAlpha ? 2 : 1);
        EXPECT_EQ(files[0], base);
        if (c.withAlpha) {
            EXPECT_EQ(files[1], env.home().filePath(QStringLiteral("kl_undo_1.alpha.$$${ABC}")));
        }
        for (const QString &f : files)
            EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();

        // Read back into other frames at the same place; frames outside the range keep theirs.
        const auto target = makePlanes(c.withAlpha, 5, 200);
        // Frames outside the range are compared with this copy. Seeds 9 and 200 make source and
        // target differ at every pixel, so neither a read that does nothing nor one that replaces
        // too many frames can pass.
        const auto untouched = target->clone();
        // No count is passed to the read, so the number of frames to replace has to come from the
        // file.
        ASSERT_EQ(store.readPlanes(base, *target, {}, c.firstFrame), QString());
        // With firstFrame 4 and frameCount 1, last is 5 and only frame 5 is in range. With
        // firstFrame 3 and frameCount 0, last is 5 as well and frames 4 and 5 are.
        const int32_t last = c.frameCount ? c.firstFrame + c.frameCount : 5;
        for (int32_t f = 1; f <= 5; ++f) {
            const bool inRange = f > c.firstFrame && f <= last;
            const TFramePlanes &expected = inRange ? *source : *untouched;
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha}) {
                if (!c.withAlpha && type == fctAlpha)
                    continue;
                EXPECT_TRUE(target->getFrame(type, f)->equals(*expected.getFrame(type, f)))
                    << "frame " << f << " plane " << int(type);
            }
        }
    }
}

TEST(FlcFramePlanesStoreTest, ReadingIsAllOrNothing)
{
    THistoryTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    TFlcFramePlanesStore store;
    const auto source = makePlanes(true, 3, 1);
    const QString base = env.home().filePath(QStringLiteral("kl_undo_2.$$${X}"));
    QStringList files;
    ASSERT_EQ(store.writePlanes(base, *source, {}, 0, 0, files), QString());
    ASSERT_EQ(files.size(), 2);

    // The colour file is fine, the alpha file gone: the colour frames must not be taken either.
    ASSERT_TRUE(QFile::remove(files[1]));
    auto target = makePlanes(true, 3, 77);
    const auto before = target->clone();
    EXPECT_NE(store.readPlanes(base, *target, {}, 0), QString());
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*target, *before));

    // Frames of another size are not this backup.
    ASSERT_EQ(store.writePlanes(base, *source, {}, 0, 0, files), QString());
    auto other = std::make_unique<TFramePlanes>(false);
    ASSERT_TRUE(other->setDimensions(TPlaneTypeSet{fctIndexedColor, fctAlpha}, 8, 5, 3));
    EXPECT_NE(store.readPlanes(base, *other, {}, 0), QString());

    // More frames in the file than there is room for after firstFrame.
    EXPECT_NE(store.readPlanes(base, *target, {}, 1), QString());
    EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*target, *before));
}

TEST(FlcFramePlanesStoreTest, FailedWriteLeavesNoFiles)
{
    THistoryTestEnvironment env;
    ASSERT_TRUE(env.isValid());
    TFlcFramePlanesStore store;
    const auto source = makePlanes(true, 2, 1);
    // A file where a folder is expected fails for every user, also for root.
    QFile blocker(env.home().filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The list starts with an entry of its own, to show that a failed write neither clears nor
    // extends what the caller passed in.
    QStringList files{QStringLiteral("untouched")};
    EXPECT_NE(store.writePlanes(blocker.fileName() + QStringLiteral("/kl_undo_3.$$$"), *source, {}, 0, 0, files),
              QString());
    EXPECT_EQ(files, QStringList{QStringLiteral("untouched")});
    // A range past the frames is refused before anything is written.
    const QString base = env.home().filePath(QStringLiteral("kl_undo_4.$$$"));
    // Skipping one frame and asking for five needs frames 2 to 6, but the source has only two
    // frames.
    EXPECT_NE(store.writePlanes(base, *source, {}, 1, 5, files), QString());
    EXPECT_FALSE(QFileInfo::exists(base));
}

// --- layer operations ------------------------------------------------------------------------------

class LayerOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FEnv = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnv->isValid());
    }
    void TearDown() override
    {
        // The project goes before the environment it was created in. Operations made in a test
        // body are locals, so they are already gone when the project and its history are freed
        // here.
        FProject.reset();
        FEnv.reset();
    }

    void makeProject(int32_t layers, int32_t frames, bool withAlpha)
    {
        FProject = createHistoryTestProject(layers, frames, 6, 4, withAlpha);
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_NE(FProject, nullptr);
    }
    TProjectLayerStack &stack() { return FProject->getLayerStack(); }
    TOperationHistory *history() { return FProject->operationHistory(); }
    TProjectLayer *layer(int32_t position) { return stack().layerAt(position); }
    // A group at the top holding every layer, so that parents must come back too.
    TProjectLayer *groupAll()
    {
        // With false the group lands above the given layer and takes position 0, which moves the
        // former layers to 1 and up. The loop starts at 1 for that reason; from 0 it would make
        // the group its own parent.
        TProjectLayer *group = stack().insertLayer(layer(0), TProjectLayer::ltGroup, false);
        EXPECT_NE(group, nullptr);
        group->setOpened(true);
        for (int32_t i = 1; i < stack().count(); ++i)
            layer(i)->setParentId(group->id());
        return group;
    }
    QString baseNameOf(const TLayerOperation &operation, const QString &layerId) const
    {
        // The result names the colour file of one layer's backup. The name of the alpha file is
        // derived from it with planeFile.
        return operation.dataFileName() + layerId;
    }

    std::unique_ptr<THistoryTestEnvironment> FEnv;
    std::unique_ptr<TProject> FProject;
};

TEST_F(LayerOperationTest, RemovedLayersComeBackWithEverything)
{
    struct TCase {
        const char *name;
        std::vector<int32_t> removed; // positions below the group
        int32_t active;
    };
    const TCase cases[] = {
        {"middle of three", {2}, 2},
        {"two adjacent", {2, 3}, 3},
        {"top member", {1}, 3},
        {"bottom", {3}, 1},
        {"all members", {1, 2, 3}, 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(3, 3, true);
        groupAll();
        // Flags and settings that must survive the removal.
        layer(2)->setLocked(true);
        layer(2)->setVisible(false);
        layer(2)->opacity = 40;
        layer(2)->setTransparentColor(7);
        layer(3)->setCaption(QStringLiteral("bottom one"));
        stack().setActiveLayer(layer(c.active), true);
        for (int32_t p : c.removed)
            layer(p)->setIsSelected(true);
        // The flags were set on the layers themselves, so the stack has to read them in before the
        // snapshot is taken.
        stack().readSelectionStatesFromLayers();
        const TLayerStackSnapshot before(*FProject);

        // Taken before the removal because positions shift afterwards: with {2} removed, position
        // 2 holds the former layer 3. The id is what leads to the backup files later.
        const QString firstRemovedId = layer(c.removed[0])->id();
        TProjectLayer::TLayerList toRemove;
        for (int32_t p : c.removed)
            toRemove.push_back(layer(p));
        auto operation = std::make_unique<TLayerOperation>(history(), QStringLiteral("remove"), toRemove, lotRemoveLayer);
        // The backup has to be written first, and the first redo then carries out the removal.
        // With {1, 2, 3} removed, 4 - 3 leaves one layer, the group.
        ASSERT_TRUE(operation->store());
        ASSERT_TRUE(operation->redo());
        ASSERT_EQ(stack().count(), 4 - int32_t(c.removed.size()));
        const TLayerStackSnapshot removed(*FProject);

        ASSERT_TRUE(operation->undo());
        EXPECT_TRUE(before.matches(*FProject));
        ASSERT_TRUE(operation->redo());
        EXPECT_TRUE(removed.matches(*FProject));
        // A second undo shows that the redo in between left the backup usable.
        ASSERT_TRUE(operation->undo());
        EXPECT_TRUE(before.matches(*FProject));
        EXPECT_EQ(FEnv->takeErrorCount(), 0u);

        // Freeing the operation deletes its backup files.
        const QString base = baseNameOf(*operation, firstRemovedId);
        // After an undo the files are still there, since the operation can be redone and undone
        // again.
        EXPECT_TRUE(QFileInfo::exists(base));
        EXPECT_TRUE(QFileInfo::exists(TFlcFramePlanesStore::planeFile(base, fctAlpha)));
        operation.reset();
        EXPECT_FALSE(QFileInfo::exists(base));
        EXPECT_FALSE(QFileInfo::exists(TFlcFramePlanesStore::planeFile(base, fctAlpha)));
        FProject.reset();
    }
}

TEST_F(LayerOperationTest, SettingsChangeUndoesAndRedoesSettingsOnly)
{
    makeProject(2, 3, false);
    TProjectLayer *target = layer(1);
    auto operation = std::make_unique<TLayerOperation>(history(), QString(), target, lotChangeSettings);
    // Only the old settings exist at this point. The changed values are not handed to the
    // operation by any later call, so the undo itself has to keep them for the redo that follows.
    ASSERT_TRUE(operation->store());
    const QString beforeSettings = TLayerStackSnapshot::describe(*target);

    target->setCaption(QStringLiteral("renamed"));
    target->opacity = 25;
    target->setVisible(false);
    target->setTransparentColor(3);
    target->setBlendModeId(QStringLiteral("multiply"));
    target->enableOnionSkin = true;
    const QString afterSettings = TLayerStackSnapshot::describe(*target);
    // A pixel changed meanwhile belongs to another operation and must stay.
    target->framePlanes()->getFrame(fctIndexedColor, 2)->setPixel(1, 1, 222);
    // Copied after the extra pixel was set, so both directions are compared with planes that
    // contain the 222. An undo that also put old frames back would lose it.
    const auto frames = target->framePlanes()->clone();

    // The second round starts from a state that a redo produced, so it catches a record that the
    // first round used up or altered.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(operation->undo());
        EXPECT_EQ(TLayerStackSnapshot::describe(*layer(1)), beforeSettings);
        EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*layer(1)->framePlanes(), *frames));
        ASSERT_TRUE(operation->redo());
        EXPECT_EQ(TLayerStackSnapshot::describe(*layer(1)), afterSettings);
        EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*layer(1)->framePlanes(), *frames));
    }
    // No frame file is written for a settings change.
    EXPECT_FALSE(QFileInfo::exists(baseNameOf(*operation, layer(1)->id())));
}

TEST_F(LayerOperationTest, CompleteBackupBringsBothStatesBack)
{
    makeProject(2, 3, true);
    TProjectLayer *target = layer(0);
    const TLayerStackSnapshot before(*FProject);
    auto operation = std::make_unique<TLayerOperation>(history(), QString(), target, lotCompleteBackup);
    ASSERT_TRUE(operation->store());

    // What a settings dialog may do: settings and frames of both planes.
    target->setCaption(QStringLiteral("changed"));
    target->opacity = 60;
    // Replaces the frames after the backup was made. Undo therefore has to bring back the old
    // frames, and redo depends on the undo having kept these new ones.
    fillDistinctFrames(*target, 50);
    const TLayerStackSnapshot after(*FProject);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(operation->undo());
        EXPECT_TRUE(before.matches(*FProject));
        ASSERT_TRUE(operation->redo());
        EXPECT_TRUE(after.matches(*FProject));
    }
    EXPECT_EQ(FEnv->takeErrorCount(), 0u);
}

TEST_F(LayerOperationTest, CompleteBackupGivesTheLayerTypeBack)
{
    // A merge records a complete backup, then turns the single-image destination into an
    // animation layer; undo must give the single image back.
    makeProject(2, 3, false);
    TProjectLayer *target = layer(0);
    // The layer becomes a single image before the snapshot and the backup are taken, so that is
    // the state the undo has to reach.
    target->turnIntoSingleImage(2);
    const TLayerStackSnapshot before(*FProject);
    auto operation = std::make_unique<TLayerOperation>(history(), QString(), target, lotCompleteBackup);
    ASSERT_TRUE(operation->store());
    target->turnIntoAnimation();
    // Only frame 3 is filled, so the state that redo must return has frames that differ from one
    // another.
    target->framePlanes()->getFrame(fctIndexedColor, 3)->fill(9);
    const TLayerStackSnapshot after(*FProject);

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(layer(0)->layerType(), TProjectLayer::ltSingleFrame);
    EXPECT_TRUE(before.matches(*FProject));
    ASSERT_TRUE(operation->redo());
    EXPECT_TRUE(after.matches(*FProject));
}

TEST_F(LayerOperationTest, TurningIntoSingleImageAndBack)
{
    makeProject(2, 4, true);
    const TLayerStackSnapshot before(*FProject);
    // A copy of all frames from before the turn. Only its frame 3 is used, as the picture that the
    // single image has to show.
    const auto frame3 = layer(0)->framePlanes()->clone();
    auto operation = std::make_unique<TLayerOperation>(history(), QString(), layer(0), lotTurnToImageLayer);
    // This call makes the backup and turns the layer in one step, so no store call comes before
    // it. It answers the operation itself on success and nullptr on failure.
    ASSERT_EQ(operation->executeTurnToImageLayer(3), operation.get());
    auto expectSingleFrame3 = [&] {
        const TFramePlanes &planes = *layer(0)->framePlanes();
        EXPECT_EQ(layer(0)->layerType(), TProjectLayer::ltSingleFrame);
        EXPECT_TRUE(planes.singleFrameInstance());
        // A single image must answer with the same picture for every frame number, so frames 1 to
        // 4 are compared with the old frame 3 in both planes, eight comparisons in all.
        for (int32_t f = 1; f <= 4; ++f)
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
                EXPECT_TRUE(planes.getFrame(type, f)->equals(*frame3->getFrame(type, 3))) << f;
    };
    expectSingleFrame3();
    const TLayerStackSnapshot single(*FProject);

    ASSERT_TRUE(operation->undo());
    EXPECT_TRUE(before.matches(*FProject));
    ASSERT_TRUE(operation->redo());
    expectSingleFrame3();
    EXPECT_TRUE(single.matches(*FProject));

    // The way back: a single image turned into an animation; undo keeps the one picture.
    auto back = std::make_unique<TLayerOperation>(history(), QString(), layer(0), lotTurnToAnimationLayer);
    ASSERT_EQ(back->executeTurnToAnimationLayer(), back.get());
    EXPECT_EQ(layer(0)->layerType(), TProjectLayer::ltMultiFrame);
    ASSERT_TRUE(back->undo());
    EXPECT_TRUE(single.matches(*FProject));
}

TEST_F(LayerOperationTest, StructureRecordIsEmptyOnlyWhenNothingMoved)
{
    makeProject(3, 1, false);
    // Without a store there is no record to compare with, and the operation then counts as not
    // empty.
    TLayerStructureChangeOperation unstored(history(), QString());
    EXPECT_FALSE(unstored.isEmpty());

    TLayerStructureChangeOperation operation(history(), QString());
    operation.store();
    EXPECT_TRUE(operation.isEmpty());
    TProjectLayer *top = layer(0);
    // The operation is not called between the move and the question, so isEmpty has to compare its
    // record with the stack as it is now. That is why moving the layer back to position 0 makes it
    // empty again.
    ASSERT_TRUE(TLayerListUtils::moveLayers(stack(), {top}, 2, QString()));
    EXPECT_FALSE(operation.isEmpty());
    ASSERT_TRUE(TLayerListUtils::moveLayers(stack(), {top}, 0, QString()));
    EXPECT_TRUE(operation.isEmpty());
    // Flags belong to the comparison too: a lock without any move counts as a change.
    layer(1)->setLocked(true);
    EXPECT_FALSE(operation.isEmpty());
}

TEST_F(LayerOperationTest, StructureRecordRestoresOrderFlagsAndActiveLayer)
{
    makeProject(3, 1, false);
    stack().setActiveLayer(layer(0), true);
    const TLayerStackSnapshot before(*FProject);
    TLayerStructureChangeOperation operation(history(), QString());
    operation.store();
    TProjectLayer *moved = layer(0);
    // Position 3 is one past the last of three layers, so the top layer goes to the bottom. The
    // calls below then address other layers: layer(0) is the former second one.
    ASSERT_TRUE(TLayerListUtils::moveLayers(stack(), {moved}, 3, QString()));
    layer(0)->setVisible(false);
    stack().setActiveLayer(layer(1), true);
    const TLayerStackSnapshot after(*FProject);

    ASSERT_TRUE(operation.undo());
    EXPECT_TRUE(before.matches(*FProject));
    ASSERT_TRUE(operation.redo());
    EXPECT_TRUE(after.matches(*FProject));
}

TEST_F(LayerOperationTest, DuplicatingAGroupCopiesItAboveTheSource)
{
    makeProject(3, 2, false);
    // Group G holding the two top layers; the third stays outside.
    TProjectLayer *group = stack().insertLayer(layer(0), TProjectLayer::ltGroup, false);
    ASSERT_NE(group, nullptr);
    group->setOpened(true);
    group->setCaption(QStringLiteral("G"));
    layer(1)->setParentId(group->id());
    layer(2)->setParentId(group->id());
    stack().setActiveLayer(group, true);
    for (int32_t i = 0; i < 3; ++i)
        layer(i)->setIsSelected(true);
    stack().readSelectionStatesFromLayers();
    const QString groupId = group->id();
    const QString firstMember = layer(1)->id();
    const QString secondMember = layer(2)->id();
    const TLayerStackSnapshot before(*FProject);

    // The sources come from the stack's selection, and the duplication is carried out at once. The
    // returned operation serves the undo and redo.
    std::unique_ptr<TDuplicateLayersOperation> operation = TDuplicateLayersOperation::execute(*FProject);
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(operation->createdLayerIds(), nullptr);
    const QStringList created = *operation->createdLayerIds();
    ASSERT_EQ(created.size(), 3);
    auto expectCopies = [&] {
        // Three copies on top of four layers make seven: the copies at 0 to 2, their sources at 3
        // to 5 and the outside layer at 6. The redo is checked with the same ids, so it must not
        // create new ones.
        ASSERT_EQ(stack().count(), 7);
        EXPECT_EQ(layer(0)->id(), created[0]);
        EXPECT_EQ(layer(1)->id(), created[1]);
        EXPECT_EQ(layer(2)->id(), created[2]);
        EXPECT_EQ(layer(3)->id(), groupId);
        EXPECT_EQ(layer(4)->id(), firstMember);
        EXPECT_EQ(layer(5)->id(), secondMember);
        EXPECT_EQ(layer(0)->caption(), QStringLiteral("G'"));
        // A copied member belongs to the copied group, while the source members keep their old
        // parent.
        EXPECT_EQ(layer(1)->parentId(), created[0]);
        EXPECT_EQ(layer(2)->parentId(), created[0]);
        EXPECT_EQ(layer(4)->parentId(), groupId);
        // The selection passes from the sources to the copies, and the copy of the group becomes
        // the active layer.
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(layer(i)->isSelected()) << i;
        for (int32_t i = 3; i < 7; ++i)
            EXPECT_FALSE(layer(i)->isSelected()) << i;
        EXPECT_EQ(stack().getActiveLayer(), layer(0));
        EXPECT_TRUE(TLayerStackSnapshot::framesEqual(*layer(1)->framePlanes(), *layer(4)->framePlanes()));
    };
    expectCopies();
    const TLayerStackSnapshot duplicated(*FProject);

    ASSERT_TRUE(operation->undo());
    EXPECT_TRUE(before.matches(*FProject));
    ASSERT_TRUE(operation->redo());
    expectCopies();
    EXPECT_TRUE(duplicated.matches(*FProject));
}

TEST_F(LayerOperationTest, DuplicatingUpTo256LayersIsRefused)
{
    // 128 selected layers and 128 copies would make 256. A refusal still returns an operation, so
    // a caller has to recognise it by createdLayerIds being nullptr. Undoing such an operation
    // succeeds and changes nothing.
    makeProject(128, 1, false);
    stack().selectAll();
    const TLayerStackSnapshot before(*FProject);
    std::unique_ptr<TDuplicateLayersOperation> operation = TDuplicateLayersOperation::execute(*FProject);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(operation->createdLayerIds(), nullptr);
    EXPECT_TRUE(before.matches(*FProject));
    ASSERT_TRUE(operation->undo());
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(LayerOperationTest, UnwritableBackupRefusesTheChange)
{
    struct TCase {
        const char *name;
        TLayerOperationType type;
        bool removeStore;
    };
    const TCase cases[] = {
        {"removal, folder blocked", lotRemoveLayer, false},
        {"complete backup, folder blocked", lotCompleteBackup, false},
        {"removal, no store", lotRemoveLayer, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(3, 2, true);
        const TLayerStackSnapshot before(*FProject);
        auto operation = std::make_unique<TLayerOperation>(history(), QString(), layer(1), c.type);
        // A file where the private folder should be: nothing can be written below it.
        const QString blocker = FEnv->home().filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        operation->setDataFileName(blocker + QStringLiteral("/kl_undo_9.$$$"));
        // Remembered so that the store can be put back right after the attempt. The turning test
        // below the loop needs it, or it would fail for the missing store and not for the blocked
        // folder.
        IFramePlanesStore *installed = framePlanesStore();
        if (c.removeStore)
            setFramePlanesStore(nullptr);
        // Reading the count also resets it, so this call drops earlier errors and the 1 expected
        // below belongs to this store alone.
        FEnv->takeErrorCount();
        EXPECT_FALSE(operation->store());
        setFramePlanesStore(installed);
        EXPECT_EQ(FEnv->takeErrorCount(), 1u);
        EXPECT_TRUE(before.matches(*FProject));
        // Nothing was recorded, so an undo has nothing to bring back.
        ASSERT_TRUE(operation->undo());
        EXPECT_TRUE(before.matches(*FProject));
        operation.reset();
        FProject.reset();
    }

    // The turning kinds answer null and leave the layer as it was.
    makeProject(2, 3, false);
    const TLayerStackSnapshot before(*FProject);
    auto turn = std::make_unique<TLayerOperation>(history(), QString(), layer(0), lotTurnToImageLayer);
    // Relies on the blocker file that the loop left in the home folder.
    turn->setDataFileName(FEnv->home().filePath(QStringLiteral("blocker")) + QStringLiteral("/x.$$$"));
    FEnv->takeErrorCount();
    EXPECT_EQ(turn->executeTurnToImageLayer(2), nullptr);
    EXPECT_EQ(FEnv->takeErrorCount(), 1u);
    EXPECT_TRUE(before.matches(*FProject));
}

TEST_F(LayerOperationTest, UnreadableBackupFailsTheUndoAndChangesNothing)
{
    // dDeleteAlpha acts on the alpha file of the damaged layer, the other three on its colour
    // file.
    enum TDamage { dDeleteColor, dDeleteAlpha, dTruncate, dGarbage };
    struct TCase {
        const char *name;
        TLayerOperationType type;
        TDamage damage;
    };
    const TCase cases[] = {
        {"removal, colour file deleted", lotRemoveLayer, dDeleteColor},
        {"removal, alpha file deleted", lotRemoveLayer, dDeleteAlpha},
        {"removal, truncated", lotRemoveLayer, dTruncate},
        {"complete backup, garbage", lotCompleteBackup, dGarbage},
        {"turn into image, truncated", lotTurnToImageLayer, dTruncate},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeProject(3, 3, true);
        // Records are restored last to first, so with the first one damaged the second would
        // already be back if files were read one record at a time.
        TProjectLayer::TLayerList layers{layer(0), layer(1)};
        const QString damagedId = layer(0)->id();
        auto operation = std::make_unique<TLayerOperation>(history(), QString(), layers, c.type);
        // Each kind reaches its changed state in its own way: the turn stores and changes in one
        // call, a removal is carried out by redo, and after a complete backup the test repaints
        // layer 1 itself. The backup of layer 1 stays intact, so an undo that restored only part
        // would show there.
        if (c.type == lotTurnToImageLayer) {
            ASSERT_NE(operation->executeTurnToImageLayer(2), nullptr);
        } else {
            ASSERT_TRUE(operation->store());
            if (c.type == lotRemoveLayer)
                ASSERT_TRUE(operation->redo());
            else
                fillDistinctFrames(*layer(1), 90);
        }
        const QString base = baseNameOf(*operation, damagedId);
        const QString target = c.damage == dDeleteAlpha ? TFlcFramePlanesStore::planeFile(base, fctAlpha) : base;
        ASSERT_TRUE(QFileInfo::exists(target));
        if (c.damage == dDeleteColor || c.damage == dDeleteAlpha) {
            ASSERT_TRUE(QFile::remove(target));
        } else {
            QFile file(target);
            // ReadWrite keeps the content. Qt empties a file opened with WriteOnly alone, and
            // halving or overwriting would then work on a size of 0.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            if (c.damage == dTruncate) {
                ASSERT_TRUE(file.resize(file.size() / 2));
            } else {
                // The file keeps its length while each byte becomes 0x5a, so the size alone does
                // not give the damage away.
                file.seek(0);
                file.write(QByteArray(int(file.size()), '\x5a'));
            }
            file.close();
        }
        const TLayerStackSnapshot changed(*FProject);
        FEnv->takeErrorCount();
        EXPECT_FALSE(operation->undo());
        // Two layers take part in the undo, but its failure is reported once.
        EXPECT_EQ(FEnv->takeErrorCount(), 1u);
        EXPECT_TRUE(changed.matches(*FProject));
        operation.reset();
        FProject.reset();
    }
}

} // namespace
