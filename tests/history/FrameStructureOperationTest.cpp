/*
 * Exercises deleting, inserting, copying and moving whole frames and checks that undo and redo
 * give back the exact project. State is captured twice over, as text lines for timeline and
 * project settings and as a snapshot of the layers, and later compared with the live project. A
 * table of cases goes through the history, and single tests pin the numbering of frames, delays
 * and audio start. The last tests damage or block the undo file of a delete, where a step that
 * fails must change nothing, keep the history position and report one error.
 */
#include "history/FrameStructureOperation.h"
#include "history/OperationHistory.h"
#include "project/ItemSelection.h"
#include "project/TimeLine.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Everything of the project a frame structure change touches besides the layers' frames.
std::vector<std::string> frameStateDump(const TProject &project)
{
    // Kept as separate lines rather than one text, so that a mismatch can be reported by the line
    // that differs.
    std::vector<std::string> lines;
    const auto add = [&lines](const QString &line) { lines.push_back(line.toStdString()); };
    TTimeLine &timeLine = *project.timeLine();
    add(QStringLiteral("frames %1 active %2").arg(project.getFrameCount()).arg(project.getActiveFrameIndex()));
    QString delays = QStringLiteral("delays");
    // Entries past the last frame are never read; the delete test checks that they come back too.
    for (int32_t f = 0; f <= project.getFrameCount(); ++f)
        delays += QStringLiteral(" %1").arg(project.delays[size_t(f)]);
    add(delays);
    QString keys = QStringLiteral("key frames");
    QString settings = QStringLiteral("frame files");
    for (int32_t f = 1; f <= project.getFrameCount(); ++f) {
        // With false no key frame is created, and null comes back where there is none. Asking with
        // true would change the project that is being dumped.
        const TTimeLineKeyFrame *key = timeLine.getKeyFrame(f, false);
        keys += QLatin1Char(' ') + (key ? key->title : QStringLiteral("-"));
        settings += QLatin1Char(' ') + timeLine.getFrameSettings(f)->imageFileName;
    }
    add(keys);
    add(settings);
    add(QStringLiteral("playback %1..%2 export %3..%4 audio %5")
            .arg(timeLine.playbackStartFrame())
            .arg(timeLine.playbackEndFrame())
            .arg(project.frameExportSettings.firstFrame)
            .arg(project.frameExportSettings.lastFrame)
            .arg(timeLine.audio().startFrame));
    QString selection = QStringLiteral("focus %1 selection").arg(timeLine.selection().focused());
    for (bool flag : timeLine.selection().getSelections())
        selection += flag ? QStringLiteral(" x") : QStringLiteral(" .");
    add(selection);
    return lines;
}

// Captures the project when constructed and compares it with the project's state at the time
// matches is called. It holds copies, so it can be taken before an operation and used after
// several undo and redo steps.
struct TProjectState {
    explicit TProjectState(const TProject &project) : layers(project), rest(frameStateDump(project)) {}
    ::testing::AssertionResult matches(const TProject &project) const
    {
        // The text is compared first because it can name the first line that differs. The layers
        // are checked only when all of it agrees.
        if (rest != frameStateDump(project)) {
            const std::vector<std::string> now = frameStateDump(project);
            // Stops at the shorter list, as the two may differ in length. When the common lines
            // agree, only the general message below is left.
            for (size_t i = 0; i < std::min(now.size(), rest.size()); ++i)
                if (now[i] != rest[i])
                    return ::testing::AssertionFailure() << "now:  " << now[i].substr(0, 300) << "\nwas:  "
                                                         << rest[i].substr(0, 300);
            return ::testing::AssertionFailure() << "state differs";
        }
        return layers.matches(project);
    }
    TLayerStackSnapshot layers;
    std::vector<std::string> rest;
};

class FrameStructureOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        createProject(2, 10);
    }
    void TearDown() override { FProject.reset(); }

    // Replaces the current project, so callers must not keep operations of the old one: they hold
    // its history. The tests that rebuild in a loop create their operations inside the loop body
    // for that reason.
    void createProject(int32_t layers, int32_t frames, int32_t width = 4, int32_t height = 3)
    {
        FProject = createHistoryTestProject(layers, frames, width, height, true);
        ASSERT_TRUE(FProject);
        // Fills the whole table and not just the frames in use, with a different value at each
        // neighbouring index: frame 2 gets 106, frame 5 gets 115.
        for (size_t i = 0; i < FProject->delays.size(); ++i)
            FProject->delays[i] = uint16_t(100 + i * 3);
        TTimeLine &timeLine = *FProject->timeLine();
        // Puts a mark on everything a frame change has to renumber: key frames 3 and 7, a file
        // name at 5, playback from 2 to the last but one, export 3 to 8, audio at 6, active frame
        // 5 and a selection of 3 and 4. The expected numbers in the tests below build on these.
        if (frames >= 7) {
            timeLine.getKeyFrame(3, true)->title = QStringLiteral("three");
            timeLine.getKeyFrame(7, true)->title = QStringLiteral("seven");
            timeLine.getFrameSettings(5)->imageFileName = QStringLiteral("five.png");
            timeLine.setPlaybackStartFrame(2);
            timeLine.setPlaybackEndFrame(frames - 1);
            FProject->frameExportSettings.firstFrame = 3;
            FProject->frameExportSettings.lastFrame = 8;
            timeLine.audio().filePath = QStringLiteral("sound.wav");
            timeLine.audio().startFrame = 6;
            FProject->setActiveFrameIndex(5);
            timeLine.selection().select(3, 4, true);
        }
        // Reading the count also resets it, so errors raised while building the project are not
        // charged to the test.
        FEnvironment.takeErrorCount();
    }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    const TFrame *colorFrame(int32_t layer, int32_t frame) const
    {
        return FProject->getLayerStack().layerAt(layer)->framePlanes()->getFrame(fctIndexedColor, frame);
    }
    const TFrame *alphaFrame(int32_t layer, int32_t frame) const
    {
        return FProject->getLayerStack().layerAt(layer)->framePlanes()->getFrame(fctAlpha, frame);
    }

    // Declared before the project and therefore destroyed after it.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

// --- every operation: do, undo, redo, undo give back the exact project ------------------------------

struct TStructureCase {
    const char *name;
    // Executes the operation and returns it without appending it to the history, or returns null
    // when it was refused.
    std::function<std::unique_ptr<TProcessedOperation>(TOperationHistory &history)> run;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TStructureCase &c, std::ostream *out)
{
    *out << c.name;
}

// A delete reports failure as a message, and an empty one means success. The three helpers below
// get a bool instead.
std::unique_ptr<TProcessedOperation> runDelete(TOperationHistory &history, std::vector<int32_t> frames)
{
    auto operation = std::make_unique<TFrameDeleteOperation>(&history);
    if (!operation->execute(frames).isEmpty())
        return nullptr;
    return operation;
}

std::unique_ptr<TProcessedOperation> runInsert(TOperationHistory &history, int32_t before, int32_t count, bool copies)
{
    auto operation = std::make_unique<TFrameInsertOperation>(&history);
    if (!operation->execute(before, count, copies))
        return nullptr;
    return operation;
}

std::unique_ptr<TProcessedOperation> runCopy(TOperationHistory &history, std::vector<int32_t> frames, int32_t dest)
{
    auto operation = std::make_unique<TFrameInsertCopyOperation>(&history);
    if (!operation->execute(frames, dest, 5))
        return nullptr;
    return operation;
}

std::unique_ptr<TProcessedOperation> runMove(TOperationHistory &history, std::vector<int32_t> frames, int32_t dest)
{
    auto operation = std::make_unique<TFrameMoveOperation>(&history);
    if (!operation->execute(frames, dest, 5))
        return nullptr;
    return operation;
}

class FrameStructureRoundTripTest : public FrameStructureOperationTest,
                                    public ::testing::WithParamInterface<TStructureCase> {};

TEST_P(FrameStructureRoundTripTest, UndoRedoGiveBackExactState)
{
    // Both states are taken before the operation enters the history, so each later step is
    // compared with what execute itself produced.
    const TProjectState before(*FProject);
    std::unique_ptr<TProcessedOperation> operation = GetParam().run(history());
    ASSERT_TRUE(operation);
    const TProjectState after(*FProject);
    // Guards against a case that changes nothing, for which all the later comparisons would hold
    // trivially.
    EXPECT_FALSE(before.matches(*FProject));
    history().append(std::move(operation));

    history().undo();
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_TRUE(before.matches(*FProject));
    history().redo();
    EXPECT_EQ(history().getPosition(), 1);
    EXPECT_TRUE(after.matches(*FProject));
    history().undo();
    EXPECT_TRUE(before.matches(*FProject));
    // The history reports a failed step as an error and not through a return value, so a clean
    // count is part of the result.
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
}

// The project has ten frames. Unsorted lists such as 5, 2 and 10, 1 have to work as well, 11 as
// insert position means behind the last frame, and copying 2 and 6 before 4 has one source on each
// side of the destination, so that the second one shifts while the copies go in.
const TStructureCase structureCases[] = {
    {"DeleteTwoAndFive", [](TOperationHistory &h) { return runDelete(h, {2, 5}); }},
    {"DeleteFiveThenTwo", [](TOperationHistory &h) { return runDelete(h, {5, 2}); }},
    {"DeleteFirstAndLast", [](TOperationHistory &h) { return runDelete(h, {10, 1}); }},
    {"DeleteAudioStartAndKeyFrame", [](TOperationHistory &h) { return runDelete(h, {6, 7, 3}); }},
    {"InsertEmptyInside", [](TOperationHistory &h) { return runInsert(h, 4, 3, false); }},
    {"InsertCopiesAtEnd", [](TOperationHistory &h) { return runInsert(h, 11, 2, true); }},
    {"InsertBeforeFirst", [](TOperationHistory &h) { return runInsert(h, 1, 1, false); }},
    {"CopyTwoAndSixBeforeFour", [](TOperationHistory &h) { return runCopy(h, {2, 6}, 4); }},
    {"CopyLastBeforeFirst", [](TOperationHistory &h) { return runCopy(h, {10}, 1); }},
    {"MoveTwoFramesBack", [](TOperationHistory &h) { return runMove(h, {2, 3}, 7); }},
    {"MoveFrameToFront", [](TOperationHistory &h) { return runMove(h, {8}, 1); }},
    {"MoveUnorderedPastEnd", [](TOperationHistory &h) { return runMove(h, {10, 4}, 10); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, FrameStructureRoundTripTest, ::testing::ValuesIn(structureCases),
                         [](const ::testing::TestParamInfo<TStructureCase> &info) { return info.param.name; });

// --- the operations' own rules ----------------------------------------------------------------------

TEST_F(FrameStructureOperationTest, DeletingTwoAndFiveRemovesTheRightFramesEverywhere)
{
    // Clones are needed because the delete changes the layers' own planes.
    std::vector<std::unique_ptr<TFramePlanes>> old;
    for (int32_t layer = 0; layer < 2; ++layer)
        old.push_back(FProject->getLayerStack().layerAt(layer)->framePlanes()->clone());
    const TDelays oldDelays = FProject->delays;

    auto operation = std::make_unique<TFrameDeleteOperation>(&history());
    ASSERT_EQ(operation->execute({2, 5}), QString());
    // These are positions in the shortened sequence, each lowered by the deleted frames ahead of
    // it. Frame 2 goes back before the new frame 2, and frame 5 before 5 - 1 = 4, where the old
    // frame 6 now stands.
    EXPECT_EQ(operation->framesToInsert(), (std::vector<int32_t>{2, 4}));
    ASSERT_EQ(FProject->getFrameCount(), 8);
    // The old number of each frame that remains: new frame 4, at index 3, was frame 6.
    const int32_t kept[] = {1, 3, 4, 6, 7, 8, 9, 10};
    for (int32_t layer = 0; layer < 2; ++layer)
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_TRUE(colorFrame(layer, i + 1)->equals(*old[size_t(layer)]->getFrame(fctIndexedColor, kept[i])))
                << "layer " << layer << " frame " << i + 1;
            EXPECT_TRUE(alphaFrame(layer, i + 1)->equals(*old[size_t(layer)]->getFrame(fctAlpha, kept[i])));
            EXPECT_EQ(FProject->delays[size_t(i + 1)], oldDelays[size_t(kept[i])]);
        }
    // The audio started at 6: two deleted frames lay before it.
    EXPECT_EQ(FProject->timeLine()->audio().startFrame, 4);
    // Frames 3 and 4 were selected before, and the delete drops that selection.
    EXPECT_TRUE(FProject->timeLine()->selection().isEmpty());

    history().append(std::move(operation));
    // Entry 9000 lies far beyond the eight frames and held 100 + 27000 = 27100. Undo has to bring
    // back the saved table as a whole; restoring only the entries of the deleted frames would
    // leave the 1 here.
    FProject->delays[9000] = 1;
    history().undo();
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_TRUE(FProject->delays == oldDelays) << "every entry of the delay table comes back";
}

TEST_F(FrameStructureOperationTest, DeletingMovesAudioOnlyForFramesBeforeItsStart)
{
    // The audio starts at frame 6. Deleting 5 moves the start to 5, while deleting 6 itself or 7
    // leaves it at 6, so only a frame strictly before the start counts.
    struct TCase {
        int32_t frame;
        int32_t audioStart;
    } cases[] = {{5, 5}, {6, 6}, {7, 6}};
    for (const TCase &c : cases) {
        createProject(1, 10);
        auto operation = std::make_unique<TFrameDeleteOperation>(&history());
        ASSERT_EQ(operation->execute({c.frame}), QString());
        EXPECT_EQ(FProject->timeLine()->audio().startFrame, c.audioStart) << "frame " << c.frame;
    }
}

TEST_F(FrameStructureOperationTest, DeleteRefusesListsItCouldNotUndo)
{
    const TProjectState before(*FProject);
    // Refused are an empty list, a number below 1 or above the ten frames, a frame named twice and
    // a list that would leave no frame at all. execute returns a message for each and must not
    // have touched the project.
    const std::vector<int32_t> lists[] = {{}, {0}, {11}, {3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    for (const auto &list : lists) {
        TFrameDeleteOperation operation(&history());
        EXPECT_FALSE(operation.execute(list).isEmpty());
        EXPECT_TRUE(before.matches(*FProject));
    }
}

TEST_F(FrameStructureOperationTest, CopyingTwoAndSixBeforeFourTakesPixelsAndDelays)
{
    std::unique_ptr<TFramePlanes> old = FProject->getLayerStack().layerAt(1)->framePlanes()->clone();
    const TDelays oldDelays = FProject->delays;
    TFrameInsertCopyOperation operation(&history());
    ASSERT_TRUE(operation.execute({2, 6}, 4, 5));
    ASSERT_EQ(FProject->getFrameCount(), 12);
    // The copies take positions 4 and 5 in the order of the list. Everything from the old frame 4
    // on moves up by two, so the original of frame 6 is found at 8.
    EXPECT_TRUE(colorFrame(1, 4)->equals(*old->getFrame(fctIndexedColor, 2)));
    EXPECT_TRUE(colorFrame(1, 5)->equals(*old->getFrame(fctIndexedColor, 6)));
    EXPECT_TRUE(alphaFrame(1, 5)->equals(*old->getFrame(fctAlpha, 6)));
    EXPECT_TRUE(colorFrame(1, 8)->equals(*old->getFrame(fctIndexedColor, 6)));
    EXPECT_EQ(FProject->delays[4], oldDelays[2]);
    EXPECT_EQ(FProject->delays[5], oldDelays[6]);
    // The first copy becomes the active frame, which was 5 before.
    EXPECT_EQ(FProject->getActiveFrameIndex(), 4);
    // Two frames (3 and 4) were selected: the selection now covers the copies.
    EXPECT_EQ(FProject->timeLine()->selection().getSelectionIndexes(false), (std::vector<int32_t>{4, 5}));
    // Both copies went in before the audio start, so it moves from 6 to 8.
    EXPECT_EQ(FProject->timeLine()->audio().startFrame, 8);
}

TEST_F(FrameStructureOperationTest, InsertionMovesAudioOnlyAfterTheSecondFrame)
{
    // Two frames are inserted each time and the audio starts at 6. Before frames 3 and 7 the start
    // moves to 8; before 1, 2 and 8 it stays. The first two positions are thus an exception to the
    // shift that an insertion ahead of the start causes.
    struct TCase {
        int32_t before;
        int32_t audioStart;
    } cases[] = {{1, 6}, {2, 6}, {3, 8}, {7, 8}, {8, 6}};
    for (const TCase &c : cases) {
        createProject(1, 10);
        TFrameInsertOperation operation(&history());
        ASSERT_TRUE(operation.execute(c.before, 2, false));
        EXPECT_EQ(FProject->timeLine()->audio().startFrame, c.audioStart) << "before " << c.before;
        // The last inserted frame becomes active: two frames before 3 become frames 3 and 4, and 4
        // is active.
        EXPECT_EQ(FProject->getActiveFrameIndex(), c.before + 1);
    }
}

TEST_F(FrameStructureOperationTest, InsertionStopsAtTheFrameLimit)
{
    // The limit is 9999 frames. Adding five to 9995 would give 10000 and is refused for empty
    // frames and copies alike, while adding four just fits. A size of one pixel keeps this many
    // frames small.
    createProject(1, 9995, 1, 1);
    TFrameInsertOperation refused(&history());
    EXPECT_FALSE(refused.execute(3, 5, false));
    TFrameInsertCopyOperation refusedCopies(&history());
    EXPECT_FALSE(refusedCopies.execute({1, 2, 3, 4, 5}, 3, 1));
    EXPECT_EQ(FProject->getFrameCount(), 9995);
    TFrameInsertOperation accepted(&history());
    EXPECT_TRUE(accepted.execute(3, 4, false));
    EXPECT_EQ(FProject->getFrameCount(), 9999);
}

TEST_F(FrameStructureOperationTest, MoveToWhereTheFramesAreRecordsNothing)
{
    const TProjectState before(*FProject);
    TFrameMoveOperation operation(&history());
    // Frame 4 is already at 4, so there is no movement to record and execute returns false.
    // Returning true would let a step without effect into the history.
    EXPECT_FALSE(operation.execute({4}, 4, 4));
    EXPECT_TRUE(operation.itemMovement().movements().empty());
    TFrameMoveOperation outside(&history());
    // With ten frames 10 is the last destination a move accepts, as the case table uses it; 11 is
    // refused.
    EXPECT_FALSE(outside.execute({4}, 11, 4));
    EXPECT_TRUE(before.matches(*FProject));
}

// --- failures: nothing deleted without undo data, nothing changed without readable undo data -----------

TEST_F(FrameStructureOperationTest, DeleteWithoutWritableUndoDataDeletesNothing)
{
    // Two ways to keep the undo file from being written: a folder without write permission, and a
    // directory that already has the name of the file. A delete must write its data before it
    // removes a frame, so both have to end with a message and an unchanged project.
    struct TCase {
        const char *name;
        bool readOnlyFolder;
    } cases[] = {{"read-only folder", true}, {"folder in the way", false}};
    for (const TCase &c : cases) {
        if (c.readOnlyFolder && geteuid() == 0)
            continue; // permissions do not stop the superuser
        createProject(2, 10);
        const TProjectState before(*FProject);
        auto operation = std::make_unique<TFrameDeleteOperation>(&history());
        // Taken from the current history, since createProject has just made a new project for this
        // case.
        const QString folder = history().saveDirectory();
        if (c.readOnlyFolder)
            ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        else
            ASSERT_TRUE(QDir().mkpath(operation->dataFileName()));
        const QString error = operation->execute({2, 5});
        // The obstacle is cleared before the checks, so that nothing blocked is left for the next
        // case or for the clean-up.
        if (c.readOnlyFolder)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        else
            QDir(operation->dataFileName()).removeRecursively();
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_TRUE(before.matches(*FProject)) << c.name;
    }
}

TEST_F(FrameStructureOperationTest, UndoWithDamagedOrMissingFileChangesNothing)
{
    // Each kind of damage gets a new project and must be noticed before undo inserts the first
    // frame.
    enum TDamage { dMissing, dTruncated, dGarbage };
    for (TDamage damage : {dMissing, dTruncated, dGarbage}) {
        createProject(2, 10);
        auto operation = std::make_unique<TFrameDeleteOperation>(&history());
        ASSERT_EQ(operation->execute({2, 5}), QString());
        const QString fileName = operation->dataFileName();
        history().append(std::move(operation));
        const TProjectState deleted(*FProject);

        QFile file(fileName);
        if (damage == dMissing) {
            ASSERT_TRUE(file.remove());
        } else {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // Makes sure there is enough data for either kind of damage to take effect.
            ASSERT_GT(bytes.size(), 64);
            // Truncating cuts off a third of the file. The other branch keeps its length and the
            // first 20 bytes and flips bits in every seventh byte from there on, so neither the
            // size nor the start of the file gives the damage away.
            if (damage == dTruncated)
                bytes.chop(bytes.size() / 3);
            else
                for (qsizetype i = 20; i < bytes.size(); i += 7)
                    bytes[i] = char(bytes[i] ^ 0x5A);
            file.resize(0);
            // readAll has left the position at the old end. Writing from there after the resize
            // would put a gap in front of the data.
            file.seek(0);
            file.write(bytes);
            file.close();
        }
        history().undo();
        // The failed undo stays at position 1 and is reported exactly once.
        EXPECT_EQ(history().getPosition(), 1) << "damage " << damage;
        EXPECT_TRUE(deleted.matches(*FProject)) << "damage " << damage;
        EXPECT_EQ(FEnvironment.takeErrorCount(), 1u) << "damage " << damage;
    }
}

TEST_F(FrameStructureOperationTest, RedoThatCannotWriteDeletesNothing)
{
    auto operation = std::make_unique<TFrameDeleteOperation>(&history());
    ASSERT_EQ(operation->execute({2, 5}), QString());
    const QString fileName = operation->dataFileName();
    history().append(std::move(operation));
    history().undo();
    const TProjectState restored(*FProject);

    // Undo left the data file in place. A directory of the same name now stops redo from writing
    // it, and redo has to find that out before it deletes anything.
    ASSERT_TRUE(QFile::remove(fileName));
    ASSERT_TRUE(QDir().mkpath(fileName));
    history().redo();
    // Removed before the checks, which also opens the way for the second redo below.
    QDir(fileName).removeRecursively();
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_TRUE(restored.matches(*FProject));
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);

    // Once the file can be written again, the same operation goes ahead.
    history().redo();
    // The failed attempt neither dropped the operation from the history nor spoiled it: the second
    // redo deletes the two frames, leaving eight of ten.
    EXPECT_EQ(history().getPosition(), 1);
    EXPECT_EQ(FProject->getFrameCount(), 8);
}

TEST_F(FrameStructureOperationTest, DeleteOperationRemovesItsFilesWhenFreed)
{
    QString fileName;
    {
        // Lives in a block of its own, so that its destructor runs before the last check. Owning
        // the operation thus means owning its file, and copying the name out first is what makes
        // the check possible.
        TFrameDeleteOperation operation(&history());
        ASSERT_EQ(operation.execute({4}), QString());
        fileName = operation.dataFileName();
        ASSERT_TRUE(QFile::exists(fileName));
    }
    EXPECT_FALSE(QFile::exists(fileName));
}

} // namespace
