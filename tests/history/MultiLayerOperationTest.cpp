/*
 * Tests operations that back up frames across all layers of a project: complete backup, deletion,
 * insertion and resize. A round trip stores the operation, hands it to the history and makes the
 * change itself; undo and redo must then reproduce the states captured in TState, a layer snapshot
 * joined with a text of further project data. In the failure tests the history position shows
 * whether an undo was accepted. Tile maps are checked through a registered copier that only logs
 * its calls, and that registration is cleared after each test.
 */
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "history/MultiLayerOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/TimeLine.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>

namespace {

// The cases below depend on these sizes: with six frames, 7 is the position behind the last one,
// and pixel (8, 6) lies outside 6 by 4.
constexpr int32_t projectWidth = 6;
constexpr int32_t projectHeight = 4;
constexpr int32_t projectFrames = 6;

// What the layer snapshot does not cover: delays, timeline, active frame, canvas, selection and
// the spare frame.
QString projectState(const TProject &project)
{
    // One text for all of it lets isState compare with a single test and print both states in full
    // when they differ.
    QString text = QStringLiteral("%1x%2 frames %3 active %4 range %5..%6\ndelays")
                       .arg(project.getWidth())
                       .arg(project.getHeight())
                       .arg(project.getFrameCount())
                       .arg(project.getActiveFrameIndex())
                       .arg(project.timeLine()->playbackStartFrame())
                       .arg(project.timeLine()->playbackEndFrame());
    // Runs from entry 0 to the last frame, so six frames give seven delays.
    for (int32_t f = 0; f <= project.getFrameCount(); ++f)
        text += QStringLiteral(" %1").arg(project.delays[size_t(f)]);
    text += QStringLiteral("\ntimeline");
    for (int32_t f = 1; f <= project.timeLine()->getFrameCount(); ++f) {
        // With false the lookup can answer null, which is written as a dash. A key frame without a
        // title thus differs from no key frame.
        const TTimeLineKeyFrame *key = project.timeLine()->getKeyFrame(f, false);
        text += QLatin1Char(' ') + (key ? key->title : QStringLiteral("-")) + QLatin1Char('/') +
                project.timeLine()->getFrameSettings(f)->imageFileName;
    }
    text += QStringLiteral("\nselection ");
    if (!project.isPixelSelectionEnabled()) {
        text += QStringLiteral("off");
    } else {
        // Each row starts with a slash, so the text also fixes the size of the map. A map 3 wide
        // and 2 high with only (1, 0) set becomes /.#./... in the text.
        const TBooleanMap &map = *project.pixelSelection()->map();
        for (int32_t y = 0; y < map.height(); ++y) {
            text += QLatin1Char('/');
            for (int32_t x = 0; x < map.width(); ++x)
                text += map.getValue(x, y) ? QLatin1Char('#') : QLatin1Char('.');
        }
    }
    text += QStringLiteral("\nspare ");
    // Covers the spare frame of the colour plane only. Without one, nothing follows the word.
    if (const TFrame *spare = project.getSpareFrame(fctIndexedColor))
        for (int32_t y = 0; y < spare->height(); ++y)
            for (int32_t x = 0; x < spare->width(); ++x)
                text += QString::number(spare->getPixel(x, y)) + QLatin1Char(',');
    return text;
}

// Captures the project at the moment of construction. It has to be created before the change for
// the state undo must reach, and after it for the state redo must reach.
struct TState {
    explicit TState(const TProject &project) : layers(project), text(projectState(project)) {}
    TLayerStackSnapshot layers;
    QString text;
};

::testing::AssertionResult isState(const TState &expected, const TProject &project)
{
    // Layers are compared first, and a mismatch there returns the snapshot's own message. The text
    // is only built when the layers match.
    if (::testing::AssertionResult r = expected.layers.matches(project); !r)
        return r;
    const QString now = projectState(project);
    if (now != expected.text)
        return ::testing::AssertionFailure() << now.toStdString() << "\ninstead of\n" << expected.text.toStdString();
    return ::testing::AssertionSuccess();
}

// Paints both planes of every layer that has frames, skipping groups and planes that lack the
// frame. Pixels vary by column only: value 31 on a width of 6 gives 31 to 36 in each row.
void paintFrame(TProject &project, int32_t frame, uint8_t value)
{
    for (const auto &layer : project.getLayerStack().layers())
        if (layer->hasFrames())
            for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
                if (TFrame *f = layer->framePlanes()->getFrame(type, frame))
                    for (int32_t y = 0; y < f->height(); ++y)
                        for (int32_t x = 0; x < f->width(); ++x)
                            f->setPixel(x, y, uint8_t(value + x));
}

// A new size leaves every pixel undefined (the resize command fills them by scaling); the tests
// paint them all, so that what an undo or redo brings back is known.
void setSizeAndPaint(TProject &project, int32_t width, int32_t height)
{
    // A failed ASSERT leaves only this helper, not the calling test. The number of frames stays at
    // six; frame f starts with 30 + f, so column 0 holds 31 in frame 1 and 36 in frame 6.
    ASSERT_TRUE(project.setSize(width, height, projectFrames));
    for (int32_t f = 1; f <= projectFrames; ++f)
        paintFrame(project, f, uint8_t(30 + f));
    // The loop above covers frames 1 to 6 and not the spare frame, which needs its own fill in
    // each plane.
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        if (TFrame *spare = project.getSpareFrame(type))
            spare->fill(uint8_t(90 + type));
}

class MultiLayerOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(2, projectFrames, projectWidth, projectHeight, true);
        ASSERT_NE(FProject, nullptr);
        // A group without frames between the animation layers, and distinct delays and timeline.
        TProjectLayerStack &stack = FProject->getLayerStack();
        // Inserted above position 1, which gives animation layer, group, animation layer from top
        // to bottom. The tests rely on these positions.
        ASSERT_NE(stack.insertLayer(stack.layerAt(1), TProjectLayer::ltGroup, false), nullptr);
        // Entries 0 to 7 become 100 to 107, one entry past the last frame included. As all of them
        // differ, a delay that ends up at the wrong frame shows.
        for (int32_t f = 0; f <= projectFrames + 1; ++f)
            FProject->delays[size_t(f)] = uint16_t(100 + f);
        FProject->timeLine()->getKeyFrame(2, true)->title = QStringLiteral("two");
        FProject->timeLine()->getKeyFrame(5, true)->title = QStringLiteral("five");
        FProject->timeLine()->getFrameSettings(4)->imageFileName = QStringLiteral("four.png");
        FProject->setActiveFrameIndex(3);
        // A playback range of 2 to 5 differs from the full 1 to 6, so a range that is reset and
        // not restored is noticed.
        FProject->timeLine()->setPlaybackStartFrame(2);
        FProject->timeLine()->setPlaybackEndFrame(5);
    }
    void TearDown() override
    {
        // A registered copier may refer to locals of the test body, which no longer exist here. It
        // is removed before the project is freed.
        registerMultiLayerTileMapCopier({});
        FProject.reset();
    }

    TOperationHistory &history() const { return *FProject->operationHistory(); }
    std::unique_ptr<TMultiLayerOperation> makeOperation(int32_t first, int32_t count, TMultiLayerOperationType type)
    {
        // A first frame and count of -1 leave the range to the operation; a resize then covers all
        // frames.
        return std::make_unique<TMultiLayerOperation>(&history(), QString(), first, count, type);
    }
    void selectArea(const TRectangle &area)
    {
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        TBooleanMap &map = *FProject->pixelSelection()->map();
        // Cleared first so that exactly the area ends up selected. The last column is left + width
        // - 1 and the last row top + height - 1.
        map.clear();
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                map.setValue(x, y);
    }

    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
};

// --- round trips over the kinds --------------------------------------------------------------------

struct TRoundTripCase {
    const char *name;
    TMultiLayerOperationType type;
    // Counts from 1. The resize cases pass -1 for both first and count.
    int32_t first;
    int32_t count;
    // Redo of an insertion creates the frames itself and does not run change again. This has to
    // agree with the last argument that change passes to insertFrames, or redo would produce other
    // pictures.
    bool copyPrevious;
    // The spare frame is created before the operation, so the range of a resize then starts at
    // frame 0.
    bool spareFrame;
    // The change the caller makes after store.
    std::function<void(TProject &)> change;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TRoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

class MultiLayerRoundTripTest : public MultiLayerOperationTest,
                                public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(MultiLayerRoundTripTest, UndoAndRedoGiveBackEveryLayerAndFrameState)
{
    const TRoundTripCase &c = GetParam();
    if (c.spareFrame) {
        ASSERT_TRUE(FProject->createSpareFrame());
        FProject->getSpareFrame(fctIndexedColor)->setPixel(1, 1, 201);
    }
    if (c.type == mlotResize)
        selectArea(TRectangle{1, 1, 3, 2});
    const TState before(*FProject);

    auto op = makeOperation(c.first, c.count, c.type);
    op->setCopyPreviousFrameOnRedoInsert(c.copyPrevious);
    ASSERT_TRUE(op->store());
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
    // The history takes ownership in the next line, so this pointer is valid only until the
    // history is cleared.
    TMultiLayerOperation *raw = op.get();
    history().append(std::move(op));
    // The test makes the change itself, and only after store, because the backup has to be taken
    // from the old frames.
    c.change(*FProject);
    const TState after(*FProject);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        history().undo();
        // The position counts the operations in effect: 0 after the undo and 1 after the redo. A
        // refused undo would leave it at 1 and ends the test here, before any states are compared.
        ASSERT_EQ(history().getPosition(), 0);
        EXPECT_TRUE(isState(before, *FProject));
        history().redo();
        ASSERT_EQ(history().getPosition(), 1);
        EXPECT_TRUE(isState(after, *FProject));
    }
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);

    // Every backup file goes with the operation.
    const QStringList files = raw->undoFileNames() + raw->redoFileNames();
    for (const QString &file : files)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // Clearing the history frees the operation. The file names were copied into a list of their
    // own before that, so they can still be checked.
    history().clear();
    for (const QString &file : files)
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
}

// The last argument turns each case name into part of the test name. gtest accepts only letters,
// digits and underscores there and needs the names to be unique, hence the joined words.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MultiLayerRoundTripTest,
    ::testing::Values(
        TRoundTripCase{"completeBackup", mlotCompleteBackup, 1, projectFrames, false, false,
                       [](TProject &p) {
                           // Repainting the first and the last frame covers both ends of the
                           // backed up range 1 to 6.
                           paintFrame(p, 1, 10);
                           paintFrame(p, projectFrames, 20);
                           p.timeLine()->getKeyFrame(3, true)->title = QStringLiteral("new");
                           p.setActiveFrameIndex(6);
                       }},
        // Frames 3..5: the delays of frames 3..6 come back.
        TRoundTripCase{"deleteFrames", mlotDeleteFrame, 3, 3, false, false,
                       [](TProject &p) { p.removeFrames(3, 3); }},
        TRoundTripCase{"deleteFirstFrame", mlotDeleteFrame, 1, 1, false, false,
                       [](TProject &p) { p.removeFrames(1, 1); }},
        TRoundTripCase{"insertFrames", mlotInsertFrame, 3, 2, false, false,
                       [](TProject &p) {
                           ASSERT_TRUE(p.insertFrames(3, 2, false));
                           // These delays are set after the insertion, so a redo that merely
                           // inserted two frames again would miss the 7 and the 8.
                           p.delays[3] = 7;
                           p.delays[4] = 8;
                           p.setActiveFrameIndex(4);
                       }},
        TRoundTripCase{"insertCopies", mlotInsertFrame, 7, 2, true, false,
                       [](TProject &p) { ASSERT_TRUE(p.insertFrames(7, 2, true)); }},
        TRoundTripCase{"resizeLarger", mlotResize, -1, -1, false, true,
                       [](TProject &p) {
                           setSizeAndPaint(p, 9, 7);
                           paintFrame(p, 2, 50);
                           // (8, 6) is the last pixel of the new 9 by 7 size and lies outside the
                           // old 6 by 4. Redo therefore has to bring back the spare frame and the
                           // selection at the larger size.
                           p.getSpareFrame(fctIndexedColor)->setPixel(8, 6, 202);
                           p.pixelSelection()->map()->setValue(8, 6);
                       }},
        TRoundTripCase{"resizeSmaller", mlotResize, -1, -1, false, false,
                       [](TProject &p) { setSizeAndPaint(p, 3, 2); }}),
    [](const ::testing::TestParamInfo<TRoundTripCase> &info) { return std::string(info.param.name); });

TEST_F(MultiLayerOperationTest, ResizeWithSpareFrameBacksUpFrameZeroToFrameCount)
{
    // The operation works out the range itself. Without a spare frame it is first 1 and count 6;
    // with one it is first 0 and count 7, which still ends at frame 6.
    auto plain = makeOperation(-1, -1, mlotResize);
    EXPECT_EQ(plain->firstFrame(), 1);
    EXPECT_EQ(plain->frameCount(), projectFrames);
    ASSERT_TRUE(FProject->createSpareFrame());
    auto withSpare = makeOperation(-1, -1, mlotResize);
    EXPECT_EQ(withSpare->firstFrame(), 0);
    EXPECT_EQ(withSpare->frameCount(), projectFrames + 1);
}

TEST_F(MultiLayerOperationTest, OneFilePerPlaneOfEveryLayerWithFramesAndTheFlagsTheConnectorReads)
{
    auto op = makeOperation(2, 2, mlotDeleteFrame);
    EXPECT_FALSE(op->undoDataStored());
    ASSERT_TRUE(op->store());
    EXPECT_TRUE(op->store()); // a second call keeps the first backup
    EXPECT_TRUE(op->containsChanges());
    EXPECT_TRUE(op->isProjectModification());
    EXPECT_TRUE(op->isOperationOf<TMultiLayerOperation>());
    EXPECT_EQ(op->operationType(), mlotDeleteFrame);

    // Two animation layers with alpha, one group: four files, named after the layers, and the
    // operation's own data file is never written.
    const QString stem = QFileInfo(op->dataFileName()).completeBaseName();
    // The order counts as well as the names: layers from the top, each with its colour file before
    // its alpha file. The damage tests pick files by index from this order.
    QStringList expected;
    for (const auto &layer : FProject->getLayerStack().layers())
        if (layer->hasFrames())
            expected << stem + QStringLiteral("_undo_") + layer->id() + QStringLiteral(".$$$")
                     << stem + QStringLiteral("_undo_") + layer->id() + QStringLiteral(".alpha.$$$");
    QStringList names;
    for (const QString &file : op->undoFileNames())
        names << QFileInfo(file).fileName();
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(QFile::exists(op->dataFileName()));
    // The deleted frames and the one after them.
    EXPECT_EQ(op->undoDelays(), (std::vector<uint16_t>{102, 103, 104}));
}

// --- failures --------------------------------------------------------------------------------------

TEST_F(MultiLayerOperationTest, UnwritableBackupIsReportedAndStoreRefuses)
{
    const TState before(*FProject);
    for (TMultiLayerOperationType type : {mlotCompleteBackup, mlotDeleteFrame, mlotResize}) {
        SCOPED_TRACE(int(type));
        auto op = makeOperation(2, 2, type);
        op->setDataFileName(FEnvironment.home().filePath(QStringLiteral("no/such/folder/kl_undo_1.$$$")));
        // Two layers with two planes each were due, but the failure is reported once. Afterwards
        // the operation lists no files and does not count as stored.
        EXPECT_FALSE(op->store());
        EXPECT_FALSE(op->undoDataStored());
        EXPECT_TRUE(op->undoFileNames().isEmpty());
        EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
        EXPECT_TRUE(isState(before, *FProject));
    }
}

TEST_F(MultiLayerOperationTest, WithoutFrameStoreNothingIsStored)
{
    setFramePlanesStore(nullptr); // the environment puts its store back
    auto op = makeOperation(1, 2, mlotDeleteFrame);
    EXPECT_FALSE(op->store());
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    // A kind without layer files needs no store.
    EXPECT_TRUE(makeOperation(1, 2, mlotInsertFrame)->store());
}

TEST_F(MultiLayerOperationTest, UnwritableRedoSideStopsTheUndo)
{
    auto op = makeOperation(-1, -1, mlotResize);
    ASSERT_TRUE(op->store());
    // Remembered so that the operation can be pointed back to a folder that exists.
    const QString dataFile = op->dataFileName();
    TMultiLayerOperation *raw = op.get();
    history().append(std::move(op));
    setSizeAndPaint(*FProject, 8, 8);
    const TState after(*FProject);

    // Changed only after store, so the undo side is already written and stays complete. What fails
    // is saving the current frames for the redo, and the undo has to stop there before it changes
    // the project.
    raw->setDataFileName(FEnvironment.home().filePath(QStringLiteral("no/such/folder/kl_undo_1.$$$")));
    history().undo();
    EXPECT_EQ(history().getPosition(), 1);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_FALSE(raw->redoDataStored());
    EXPECT_TRUE(raw->redoFileNames().isEmpty());
    EXPECT_TRUE(isState(after, *FProject));

    // With a folder again the same undo goes through.
    raw->setDataFileName(dataFile);
    // The refused undo left the operation in effect at position 1, so it can simply be tried
    // again.
    history().undo();
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_EQ(FProject->getWidth(), projectWidth);
}

struct TDamageCase {
    const char *name;
    TMultiLayerOperationType type;
    int32_t first;
    int32_t count;
    // The first three kinds act on the colour file of the last layer with frames, dMissingAlpha on
    // its alpha file.
    enum { dMissing, dGarbage, dTruncated, dMissingAlpha } damage;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TDamageCase &c, std::ostream *out)
{
    *out << c.name;
}

class MultiLayerDamageTest : public MultiLayerOperationTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(MultiLayerDamageTest, DamagedBackupIsReportedAndLeavesTheProjectAlone)
{
    const TDamageCase &c = GetParam();
    auto op = makeOperation(c.first, c.count, c.type);
    ASSERT_TRUE(op->store());
    TMultiLayerOperation *raw = op.get();
    history().append(std::move(op));
    // Resize and complete backup share the else branch, so in both cases the project is 8 by 5
    // when the undo is tried.
    if (c.type == mlotDeleteFrame)
        FProject->removeFrames(c.first, c.count);
    else
        setSizeAndPaint(*FProject, 8, 5);
    const TState after(*FProject);

    // The last layer's files: the layers before it read well, so only an all-or-nothing restore
    // keeps them unchanged.
    const QStringList files = raw->undoFileNames();
    // Two layers with colour and alpha make four files. Indexes 0 and 1 belong to the top layer, 2
    // and 3 to the bottom one; the group between them has none.
    ASSERT_EQ(files.size(), 4);
    const QString colorFile = files[2];
    const QString alphaFile = files[3];
    QFile file(colorFile);
    switch (c.damage) {
    case TDamageCase::dMissing:
        QFile::remove(colorFile);
        break;
    case TDamageCase::dGarbage:
        // WriteOnly empties the file first, so nothing of the old content remains behind the text.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a frame file at all, just some bytes");
        file.close();
        break;
    case TDamageCase::dTruncated: {
        // ReadWrite keeps the content, so the first half of a real backup is left.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
        file.close();
        break;
    }
    case TDamageCase::dMissingAlpha:
        QFile::remove(alphaFile);
        break;
    }
    history().undo();
    // Position 1 means that the history still counts the operation as done, which agrees with the
    // unchanged project checked below.
    EXPECT_EQ(history().getPosition(), 1);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 1u);
    EXPECT_TRUE(isState(after, *FProject));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, MultiLayerDamageTest,
    ::testing::Values(TDamageCase{"deleteMissing", mlotDeleteFrame, 2, 2, TDamageCase::dMissing},
                      TDamageCase{"deleteGarbage", mlotDeleteFrame, 2, 2, TDamageCase::dGarbage},
                      TDamageCase{"resizeTruncated", mlotResize, -1, -1, TDamageCase::dTruncated},
                      TDamageCase{"resizeMissing", mlotResize, -1, -1, TDamageCase::dMissing},
                      TDamageCase{"completeMissingAlpha", mlotCompleteBackup, 1, projectFrames,
                                  TDamageCase::dMissingAlpha}),
    [](const ::testing::TestParamInfo<TDamageCase> &info) { return std::string(info.param.name); });

// --- tile maps -------------------------------------------------------------------------------------

// Records which layers' maps were copied and put back, standing in for the tile engine's copies.
struct TTileMapLog {
    // Entries are kept in call order, so the comparisons also check the order of the layers.
    QStringList copied;
    QStringList restored;
};

// Holds the log by reference and writes to it only in restore. The history keeps such copies until
// TearDown, when the log of the test body is already gone, so freeing a copy must not use it.
class TLoggedCopy : public IMultiLayerTileMapCopy {
public:
    TLoggedCopy(TTileMapLog &log, QString name) : FLog(log), FName(std::move(name)) {}
    void restore(TProject &) override { FLog.restored << FName; }

private:
    TTileMapLog &FLog;
    QString FName;
};

TEST_F(MultiLayerOperationTest, TileMapProjectGivesEachLayerItsOwnMapsBack)
{
    TTileMapLog log;
    registerMultiLayerTileMapCopier([&log](TProject &, const QString &layerId, int32_t first, int32_t count) {
        // An entry joins the layer id with the first frame and the count, so a range of six frames
        // from frame 1 ends in :1+6.
        const QString name = QStringLiteral("%1:%2+%3").arg(layerId).arg(first).arg(count);
        log.copied << name;
        return std::make_unique<TLoggedCopy>(log, name);
    });
    FProject->projectType = ptTileMap;
    const TProjectLayerStack &stack = FProject->getLayerStack();
    const QString top = stack.layerAt(0)->id() + QStringLiteral(":1+6");
    const QString group = stack.layerAt(1)->id() + QStringLiteral(":1+6");
    const QString bottom = stack.layerAt(2)->id() + QStringLiteral(":1+6");

    auto op = makeOperation(1, projectFrames, mlotCompleteBackup);
    ASSERT_TRUE(op->store());
    EXPECT_EQ(log.copied, (QStringList{top, bottom})); // the undo side: layers with frames only
    history().append(std::move(op));
    // Emptied so that the list below holds only the copies made during the undo.
    log.copied.clear();
    history().undo();
    EXPECT_EQ(log.copied, (QStringList{top, group, bottom})); // the redo side: every layer
    EXPECT_EQ(log.restored, (QStringList{top, bottom}));
    log.restored.clear();
    // Puts back what the undo copied, so the group appears here although the first backup left it
    // out.
    history().redo();
    EXPECT_EQ(log.restored, (QStringList{top, group, bottom}));
}

TEST_F(MultiLayerOperationTest, WithoutTileMapCopierMapsAreSkipped)
{
    FProject->projectType = ptTileMap;
    auto op = makeOperation(1, projectFrames, mlotCompleteBackup);
    // TearDown clears the copier after each test, so none is registered here. Store and undo then
    // go through without the maps and report no error.
    ASSERT_TRUE(op->store());
    history().append(std::move(op));
    history().undo();
    EXPECT_EQ(history().getPosition(), 0);
    EXPECT_EQ(FEnvironment.takeErrorCount(), 0u);
}

} // namespace
