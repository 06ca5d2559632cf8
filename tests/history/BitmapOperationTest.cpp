/*
 * Checks that the undo records of bitmap changes give back exact pixels, and that a failure is
 * reported without touching the project. The fixture builds a small project, a history for it and
 * a scripted dialog service that counts message boxes. The usual path is store(), a pixel change,
 * append() to the history, then undo() and redo(). The old pixels go into a data file; the first
 * undo appends the current pixels to that file, and redo reads them from there. Without a backup,
 * store() has to run before the pixels change; with a backup, it runs after.
 */
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/BitmapOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include <memory>
#include <vector>

namespace {

// Width and height differ, so that code mixing up rows and columns shows. Both stay below 10,
// which keeps the pixel values 10 * y + x of the record test distinct.
constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 6;

class BitmapOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs with a half-built
        // fixture.
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(projectWidth, projectHeight, 2));
        // A new size leaves the pixels undefined; every case starts from known ones.
        paint(activeLayer(), 0);
        // This history is the fixture's own and works on a raw pointer to the project, so the
        // project has to outlive it.
        FHistory = std::make_unique<TOperationHistory>(FProject.get());
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FScript);
    }
    void TearDown() override
    {
        // The history goes first because it was given the raw project pointer. The dialog
        // installer goes last, so that a message raised while the other two are destroyed would
        // still reach the script.
        FHistory.reset();
        FProject.reset();
        FDialogs.reset();
    }

    TProjectLayer *activeLayer() const { return FProject->getLayerStack().getActiveLayerWithFrames(); }
    static TFrame *frameOf(TProjectLayer *layer, TFrameContainerType plane, int32_t frame)
    {
        return layer->framePlanes()->getFrame(plane, frame);
    }
    // Every pixel of the layer's planes and frames, so that any stray change shows.
    static QByteArray snapshot(TProjectLayer *layer)
    {
        // A plane without frames gives null and is skipped. One plane contributes 8 * 6 * 2 = 96
        // bytes, so a layer with colour and alpha gives 192. Two snapshots compare only if the
        // layer kept its planes and size.
        QByteArray bytes;
        TFramePlanes *planes = layer->framePlanes();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            for (int32_t f = 1; f <= planes->getFrameCount(); ++f)
                if (TFrame *frame = planes->getFrame(plane, f))
                    for (int32_t y = 0; y < frame->height(); ++y)
                        for (int32_t x = 0; x < frame->width(); ++x)
                            bytes.append(char(frame->getPixel(x, y)));
        return bytes;
    }
    // Distinct values per layer, plane and frame, so that a record restored to the wrong place shows.
    static void paint(TProjectLayer *layer, int32_t seed)
    {
        // Within one frame x * 7 + y * 13 runs from 0 to 114 without repeating, so no two pixels
        // of a frame are equal. The same pixel differs by 3 from one frame to the next: with seed
        // 1, pixel (3, 1) gets 38 in frame 1 and 41 in frame 2, plus the plane's share. The sum
        // wraps at 256.
        TFramePlanes *planes = layer->framePlanes();
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            for (int32_t f = 1; f <= planes->getFrameCount(); ++f)
                if (TFrame *frame = planes->getFrame(plane, f))
                    for (int32_t y = 0; y < frame->height(); ++y)
                        for (int32_t x = 0; x < frame->width(); ++x)
                            frame->setPixel(x, y, uint8_t(seed + x * 7 + y * 13 + f * 3 + plane * 101));
    }
    static void change(TFrame *frame, const TRectangle &area, uint8_t value)
    {
        // There is no clipping here, so the area has to lie within the frame. The value grows with
        // x only: each row of the area gets the same run, such as 202, 203, 204 from column 2 with
        // value 200.
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                frame->setPixel(x, y, uint8_t(value + x));
    }
    static QByteArray readFile(const QString &name)
    {
        // A file that is missing or cannot be opened reads as empty, just like an empty file.
        // Comparisons with expected bytes therefore fail instead of crashing.
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &name, const QByteArray &bytes)
    {
        // A failed ASSERT leaves only this helper, not the calling test. The bytes reach the disk
        // when f is destroyed at the end, so the caller can use the file straight away.
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    std::unique_ptr<TBitmapOperation> makeOperation(TProjectLayer *layer, int32_t frame)
    {
        // The operation gets the layer's id and a frame number counted from 1, not a pointer to
        // the layer.
        return std::make_unique<TBitmapOperation>(FHistory.get(), QString(), frame, layer->id());
    }
    // Counts message boxes of whatever type since the last clearCalls(). A test that needs to know
    // that it was an error looks at dlgType as well.
    size_t errorBoxes() const { return FScript.callCount(TScriptedDialogService::ckMessageDlg); }

    // Declared first and so destroyed last: the directory is removed only after the history and
    // its operations are gone.
    QTemporaryDir FHome;
    TScriptedDialogService FScript;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TOperationHistory> FHistory;
};

// --- undo and redo restore exact pixels, for every way a change is recorded -----------------------

struct TRoundTripCase {
    // One way of recording a change. alpha turns the alpha plane on first, and useBackup records
    // after the change by comparing with a backup instead of before it. stored is what store() is
    // asked for, changed is what really gets painted, and multi spreads the change over two
    // layers; useBackup is not read then.
    const char *name;
    bool alpha;
    bool useBackup;
    TPlaneTypeSet stored;
    TPlaneTypeSet changed;
    bool multi;
};
// The case's name in test output (printing its bytes would read the padding between fields).
void PrintTo(const TRoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

class BitmapRoundTripTest : public BitmapOperationTest, public ::testing::WithParamInterface<TRoundTripCase> {};

// Takes each case through record, change, append and two rounds of undo and redo, comparing whole
// layers and not just the changed area, so that a pixel written outside the area fails too.
TEST_P(BitmapRoundTripTest, UndoRedoRestoreExactPixels)
{
    const TRoundTripCase &c = GetParam();
    if (c.alpha) {
        ASSERT_TRUE(FProject->enableAlpha(true, 8));
    }
    TProjectLayer *first = activeLayer();
    // Stays null for a single-layer case; the later checks on the second layer depend on that.
    TProjectLayer *second = c.multi ? FProject->getLayerStack().appendLayer(TProjectLayer::ltMultiFrame) : nullptr;
    paint(first, 1);
    if (second)
        paint(second, 77);
    const TRectangle area = TRectangle::fromValues(3, 3);
    TRectangle moved = area;
    // The shift takes the area away from the top left corner, so that a record restored at the
    // origin instead of its own place shows.
    moved.move(2, 1);
    const QByteArray before1 = snapshot(first);
    const QByteArray before2 = second ? snapshot(second) : QByteArray();

    std::unique_ptr<TProcessedOperation> operation;
    if (c.multi) {
        auto multi = std::make_unique<TMultiBitmapOperation>(FHistory.get(), QString());
        // Different layers and different frames: a record applied to the wrong one of either
        // changes a snapshot. Both store() calls have to come before the pixels are changed.
        ASSERT_TRUE(multi->store(first->id(), 1, moved, c.stored, false));
        ASSERT_TRUE(multi->store(second->id(), 2, moved, c.stored, false));
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            if (c.changed.contains(plane)) {
                change(frameOf(first, plane, 1), moved, 200);
                change(frameOf(second, plane, 2), moved, 150);
            }
        operation = std::move(multi);
    } else {
        auto single = makeOperation(first, 1);
        // The backup has to hold the old pixels, so it is taken here, and store() follows only
        // after the change. Without a backup, store() itself reads the old pixels and so has to
        // run now.
        if (c.useBackup)
            FProject->backupActiveFrameData();
        else
            ASSERT_TRUE(single->store(moved, c.stored, false));
        for (TFrameContainerType plane : {fctIndexedColor, fctAlpha})
            if (c.changed.contains(plane))
                change(frameOf(first, plane, 1), moved, 200);
        if (c.useBackup) {
            // The whole project is offered; only what differs from the backup is recorded.
            ASSERT_TRUE(single->store(FProject->getSizeAsRectangle(), c.stored, true));
            // For the case that changes alpha alone, both planes are offered and only alpha may be
            // recorded.
            EXPECT_TRUE(single->affectedPlanes() == c.changed);
            if (c.changed.contains(fctIndexedColor)) {
                // The offered area was the whole 8 by 6 project; the record has to shrink to the
                // rectangle that was painted.
                EXPECT_TRUE(single->affectedColorArea().equals(moved));
            }
        }
        operation = std::move(single);
    }
    // Appending takes ownership and leaves the pixels as they are, since the change has already
    // been made.
    FHistory->append(std::move(operation));
    const QByteArray after1 = snapshot(first);
    const QByteArray after2 = second ? snapshot(second) : QByteArray();
    // Without a real difference the comparisons below would pass even if undo did nothing.
    ASSERT_NE(before1, after1);

    // The rounds take different paths: the first undo still has to write the redo data, the second
    // finds it in the file.
    for (int round = 0; round < 2; ++round) {
        FHistory->undo();
        EXPECT_EQ(snapshot(first), before1);
        if (second) {
            EXPECT_EQ(snapshot(second), before2);
        }
        FHistory->redo();
        EXPECT_EQ(snapshot(first), after1);
        if (second) {
            EXPECT_EQ(snapshot(second), after2);
        }
    }
    EXPECT_EQ(errorBoxes(), 0u);
}

// The case names become part of the test names, so they have to be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BitmapRoundTripTest,
    ::testing::Values(
        TRoundTripCase{"colourBeforeChange", false, false, {fctIndexedColor}, {fctIndexedColor}, false},
        TRoundTripCase{"bothPlanesBeforeChange", true, false, {fctIndexedColor, fctAlpha}, {fctIndexedColor, fctAlpha},
                       false},
        TRoundTripCase{"colourFromBackup", false, true, {fctIndexedColor}, {fctIndexedColor}, false},
        TRoundTripCase{"onlyAlphaChangedFromBackup", true, true, {fctIndexedColor, fctAlpha}, {fctAlpha}, false},
        TRoundTripCase{"twoLayersTwoFrames", true, false, {fctIndexedColor, fctAlpha}, {fctIndexedColor, fctAlpha},
                       true}),
    [](const ::testing::TestParamInfo<TRoundTripCase> &info) { return std::string(info.param.name); });

// --- the record format ------------------------------------------------------------------------------

TEST_F(BitmapOperationTest, RecordMatchesHandWrittenBlockBytesAndRedoIsAppendedOnce)
{
    // Pixel (x, y) gets 10 * y + x, so a value tells its place: 22 is row 2, column 2.
    TFrame *frame = frameOf(activeLayer(), fctIndexedColor, 1);
    for (int32_t y = 0; y < projectHeight; ++y)
        for (int32_t x = 0; x < projectWidth; ++x)
            frame->setPixel(x, y, uint8_t(10 * y + x));
    auto op = makeOperation(activeLayer(), 1);
    ASSERT_TRUE(op->store(TRectangle{1, 2, 3, 2}, TPlaneTypeSet{fctIndexedColor}, false));
    // One packed block: flag 1, raw size 6, packed size 7, then one literal run of 6 bytes
    // (rows 2 and 3, columns 1 to 3).
    const QByteArray expected("\x01\x06\x00\x00\x00\x07\x00\x00\x00\x06\x15\x16\x17\x1f\x20\x21", 16);
    EXPECT_EQ(readFile(op->dataFileName()), expected);
    EXPECT_TRUE(op->containsChanges());

    frame->setPixel(2, 2, 99);
    // The file name and the raw pointer are taken before the move, since op is empty afterwards.
    // The raw pointer stays valid as long as the history holds the operation.
    const QString file = op->dataFileName();
    TBitmapOperation *raw = op.get();
    FHistory->append(std::move(op));
    FHistory->undo();
    EXPECT_EQ(frame->getPixel(2, 2), 22);
    EXPECT_TRUE(raw->redoDataStored());
    // The undo record is 16 bytes long, 9 of header and 7 of packed data, so the redo record
    // starts right behind it at offset 16.
    EXPECT_EQ(raw->redoStartPosition(), 16);
    const QByteArray redoRecord("\x01\x06\x00\x00\x00\x07\x00\x00\x00\x06\x15\x63\x17\x1f\x20\x21", 16);
    // The undo part has to stay byte for byte as it was. The redo part differs only at pixel (2,
    // 2), which held 99 when undo ran.
    EXPECT_EQ(readFile(file), expected + redoRecord);
    FHistory->redo();
    EXPECT_EQ(frame->getPixel(2, 2), 99);
    FHistory->undo();
    EXPECT_EQ(readFile(file).size(), 32); // the second undo reuses both records
    EXPECT_EQ(frame->getPixel(2, 2), 22);
}

// store() returning true means that nothing failed, not that something was recorded. Callers have
// to ask containsChanges() or affectedPlanes() for that.
TEST_F(BitmapOperationTest, StoreRecordsOnlyWhatIsThere)
{
    TProjectLayer *layer = activeLayer();
    paint(layer, 5);
    {
        SCOPED_TRACE("frame equal to its backup");
        FProject->backupActiveFrameData();
        auto op = makeOperation(layer, 1);
        EXPECT_TRUE(op->store(FProject->getSizeAsRectangle(), TPlaneTypeSet{fctIndexedColor}, true));
        EXPECT_FALSE(op->containsChanges());
        EXPECT_TRUE(op->affectedPlanes().isEmpty());
        // With nothing to record, no data file is created either.
        EXPECT_FALSE(QFile::exists(op->dataFileName()));
    }
    {
        SCOPED_TRACE("alpha asked of a layer without alpha");
        auto op = makeOperation(layer, 1);
        EXPECT_TRUE(op->store(TRectangle{0, 0, 2, 2}, TPlaneTypeSet{fctIndexedColor, fctAlpha}, false));
        // The missing alpha plane is dropped from the record without an error, and the colour
        // plane is still stored.
        EXPECT_TRUE(op->affectedPlanes() == TPlaneTypeSet{fctIndexedColor});
        // One colour block: 9 header bytes, then a literal run of the 4 distinct pixels (1 + 4).
        EXPECT_EQ(readFile(op->dataFileName()).size(), 14);
    }
    {
        SCOPED_TRACE("area outside the project");
        // The two ways differ for an area that misses the project. Compared with a backup nothing
        // is recorded, while without one the operation counts as containing changes although its
        // area is empty.
        auto withBackup = makeOperation(layer, 1);
        EXPECT_TRUE(withBackup->store(TRectangle{50, 50, 4, 4}, TPlaneTypeSet{fctIndexedColor}, true));
        EXPECT_FALSE(withBackup->containsChanges());
        auto without = makeOperation(layer, 1);
        EXPECT_TRUE(without->store(TRectangle{50, 50, 4, 4}, TPlaneTypeSet{fctIndexedColor}, false));
        EXPECT_TRUE(without->containsChanges());
        EXPECT_TRUE(without->affectedPlanes() == TPlaneTypeSet{fctIndexedColor});
        EXPECT_TRUE(without->getAffectedOverallArea().isEmpty());
    }
    EXPECT_EQ(errorBoxes(), 0u);
}

// Three records share one data file: the undo data stand in the order of the store() calls, and
// undo appends the redo data behind them in that same order.
TEST_F(BitmapOperationTest, MultiOperationSharesOneFileWithRecordsInOrder)
{
    TProjectLayer *layers[3] = {activeLayer(), FProject->getLayerStack().appendLayer(TProjectLayer::ltMultiFrame),
                                FProject->getLayerStack().appendLayer(TProjectLayer::ltMultiFrame)};
    for (int i = 0; i < 3; ++i)
        paint(layers[i], 20 * i);
    auto multi = std::make_unique<TMultiBitmapOperation>(FHistory.get(), QString());
    EXPECT_TRUE(multi->isEmpty());
    for (TProjectLayer *layer : layers)
        ASSERT_TRUE(multi->store(layer->id(), 1, TRectangle{-2, -2, 5, 5}, TPlaneTypeSet{fctIndexedColor}, false));
    // This reference points into the operation, not into the unique_ptr, so it survives the move
    // into the history below. It dangles once the history is cleared.
    const auto &records = multi->bitmapOperations();
    ASSERT_EQ(records.size(), 3u);
    // The rectangle covers columns and rows -2 to 2; clipped to the project, 0 to 2 remain, which
    // makes it 3 by 3.
    EXPECT_TRUE(records[0]->affectedColorArea().equals(TRectangle{0, 0, 3, 3})); // clipped to the project
    EXPECT_EQ(records[0]->undoStartPosition(), 0);
    EXPECT_GT(records[1]->undoStartPosition(), records[0]->undoStartPosition());
    EXPECT_GT(records[2]->undoStartPosition(), records[1]->undoStartPosition());
    for (const auto &record : records)
        EXPECT_EQ(record->dataFileName(), multi->dataFileName());
    const QString file = multi->dataFileName();
    // Measured before the undo, while the file holds undo data only. This is where the first redo
    // record has to start.
    const qint64 undoSize = readFile(file).size();

    TMultiBitmapOperation *raw = multi.get();
    FHistory->append(std::move(multi));
    FHistory->undo();
    EXPECT_EQ(records[0]->redoStartPosition(), undoSize);
    EXPECT_GT(records[1]->redoStartPosition(), records[0]->redoStartPosition());
    EXPECT_GT(records[2]->redoStartPosition(), records[1]->redoStartPosition());
    EXPECT_EQ(readFile(file).size(), 2 * undoSize); // the same pixels again: same packed sizes
    EXPECT_FALSE(raw->isEmpty());
    // Clearing destroys the operation and its file, so raw and records must not be used from here
    // on.
    FHistory->clear();
    EXPECT_FALSE(QFile::exists(file));
}

// --- damaged, missing and unwritable undo data --------------------------------------------------------

TEST_F(BitmapOperationTest, BrokenUndoDataIsReportedAndLeavesProjectAndPositionAlone)
{
    enum TDamage { dMissing, dGarbage, dTruncated };
    for (TDamage damage : {dMissing, dGarbage, dTruncated}) {
        SCOPED_TRACE(int(damage));
        // Each kind of damage starts with an empty history and no counted messages; otherwise the
        // position of 1 and the single message expected below would add up over the rounds.
        FHistory->clear();
        FScript.clearCalls();
        TProjectLayer *layer = activeLayer();
        paint(layer, 3);
        auto op = makeOperation(layer, 1);
        ASSERT_TRUE(op->store(TRectangle{0, 0, projectWidth, projectHeight}, TPlaneTypeSet{fctIndexedColor}, false));
        change(frameOf(layer, fctIndexedColor, 1), TRectangle{1, 1, 4, 4}, 180);
        const QString file = op->dataFileName();
        FHistory->append(std::move(op));
        const QByteArray valid = readFile(file);
        switch (damage) {
        case dMissing:
            QFile::remove(file);
            break;
        case dGarbage:
            writeFile(file, QByteArray("\x07\xff\xff\xff\x7f garbage", 13));
            break;
        case dTruncated:
            // Twelve bytes keep the 9 header bytes and 3 bytes of packed data, so the block starts
            // properly but its data end too early.
            writeFile(file, valid.left(12));
            break;
        }
        const QByteArray after = snapshot(layer);
        FHistory->undo();
        EXPECT_EQ(snapshot(layer), after);
        // The operation still counts as done, which matches the pixels: they keep the change that
        // could not be undone.
        EXPECT_EQ(FHistory->getPosition(), 1);
        EXPECT_EQ(errorBoxes(), 1u);
        // Fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(FScript.calls().empty());
        EXPECT_EQ(FScript.calls().back().message.dlgType, mtError);
    }
}

// Redo data come into being only during an undo. Without them redo() has nothing to restore and
// succeeds, and removing the file first proves that it does not try to read it.
TEST_F(BitmapOperationTest, RedoOfANeverUndoneOperationReadsNothing)
{
    auto op = makeOperation(activeLayer(), 1);
    ASSERT_TRUE(op->store(TRectangle{0, 0, 2, 2}, TPlaneTypeSet{fctIndexedColor}, false));
    QFile::remove(op->dataFileName());
    EXPECT_TRUE(op->redo());
    EXPECT_EQ(errorBoxes(), 0u);
}

TEST_F(BitmapOperationTest, UnwritableUndoDataIsReportedAndRecordsNothing)
{
    auto op = makeOperation(activeLayer(), 1);
    // The folder does not exist, so the file cannot be created. The name has to be set before
    // store(), which does the writing.
    op->setAppendToFile(FHome.filePath("no/such/folder/undo.$$$"));
    EXPECT_FALSE(op->store(TRectangle{0, 0, 2, 2}, TPlaneTypeSet{fctIndexedColor}, false));
    EXPECT_FALSE(op->containsChanges());
    EXPECT_TRUE(op->affectedPlanes().isEmpty());
    EXPECT_EQ(errorBoxes(), 1u);

    auto multi = std::make_unique<TMultiBitmapOperation>(FHistory.get(), QString());
    multi->setDataFileName(FHome.filePath("no/such/folder/multi.$$$"));
    EXPECT_FALSE(multi->store(activeLayer()->id(), 1, TRectangle{0, 0, 2, 2}, TPlaneTypeSet{fctIndexedColor}, false));
    // The count runs on from the single operation above, so the multi operation added exactly one
    // message of its own.
    EXPECT_EQ(errorBoxes(), 2u);
}

// Undo has to save the current pixels for redo before it restores the old ones. If that fails, it
// has to stop with the project unchanged.
TEST_F(BitmapOperationTest, UnwritableRedoDataStopsTheUndo)
{
    TProjectLayer *layer = activeLayer();
    paint(layer, 9);
    auto op = makeOperation(layer, 1);
    ASSERT_TRUE(op->store(TRectangle{0, 0, 4, 4}, TPlaneTypeSet{fctIndexedColor}, false));
    change(frameOf(layer, fctIndexedColor, 1), TRectangle{0, 0, 4, 4}, 90);
    const QByteArray after = snapshot(layer);
    const QString file = op->dataFileName();
    TBitmapOperation *raw = op.get();
    FHistory->append(std::move(op));

    // A full disk, as far as this process is concerned: no file may grow past its current size,
    // so the undo record stays readable while the redo record cannot be appended.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the code under test can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = previous;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    full.rlim_cur = static_cast<rlim_t>(QFileInfo(file).size());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    FHistory->undo();
    // The limit holds for the whole process, so it is lifted before anything else writes a file.
    // The signal handler comes back only after that.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(snapshot(layer), after);
    EXPECT_EQ(FHistory->getPosition(), 1);
    EXPECT_EQ(errorBoxes(), 1u);
    // No redo data may count as stored after the failed write, or the next undo would skip writing
    // them and redo would find nothing usable.
    EXPECT_FALSE(raw->redoDataStored());
    // With room again, the same undo goes through.
    FHistory->undo();
    EXPECT_EQ(FHistory->getPosition(), 0);
    EXPECT_NE(snapshot(layer), after);
}

} // namespace
