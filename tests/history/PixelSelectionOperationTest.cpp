/*
 * Records changes to a pixel selection, undoes and redoes them, and compares the selection map and
 * stencil with copies taken on each side. An operation stores its undo data before the change, or
 * after it from the selection's backup map. The first undo then puts the redo data behind it in
 * the same file, so store, undo and redo must run in that order. Scripted dialogs count error
 * messages, so failing cases can show that one was reported and nothing changed. The last tests
 * cover simple operations that store no map: the spare frame swap and the mask switches.
 */
#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/DialogService.h"
#include "core/RleCodec.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int32_t projectWidth = 8;
constexpr int32_t projectHeight = 6;

class PixelSelectionOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        // Two frames, since the spare frame test works on frame 2.
        ASSERT_TRUE(FProject->setSize(projectWidth, projectHeight, 2));
        FHistory = std::make_unique<TOperationHistory>(FProject.get());
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FScript);
    }
    void TearDown() override
    {
        // The history holds a raw pointer to the project, so it must be gone before the project
        // is.
        FHistory.reset();
        FProject.reset();
        FDialogs.reset();
    }

    TPixelSelection &selection() const { return *FProject->pixelSelection(); }
    // Switches the selection on with exactly the given rectangle selected.
    void select(const TRectangle &area)
    {
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        // Switching on can bring back an earlier selection, so the map is emptied before the
        // rectangle is drawn. The backup map is not refreshed here; a test that depends on it
        // calls backup() itself.
        selection().map()->clear();
        // The right and bottom bounds are exclusive, so an empty rectangle sets no pixel and
        // leaves the selection on with an empty map.
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                selection().map()->setValue(x, y);
    }
    // "off", or one character per pixel, so that a failure shows the map.
    QByteArray selectionState() const
    {
        // An inactive selection differs from an active empty one, which gives six rows of dots.
        // Undoing to an empty map is checked by this difference.
        if (!FProject->isPixelSelectionEnabled())
            return "off";
        QByteArray text;
        for (int32_t y = 0; y < projectHeight; ++y) {
            for (int32_t x = 0; x < projectWidth; ++x)
                text.append(selection().map()->getValue(x, y) ? '#' : '.');
            text.append('\n');
        }
        return text;
    }
    QString stencilText() const { return FProject->stencil()->toString(); }
    std::unique_ptr<TPixelSelectionOperation> makeOperation()
    {
        // The operation is not added to the history. The test owns it and calls undo and redo on
        // it directly, so nothing else changes its state.
        return std::make_unique<TPixelSelectionOperation>(FHistory.get(), QString());
    }
    size_t errorBoxes() const { return FScript.callCount(TScriptedDialogService::ckMessageDlg); }

    QTemporaryDir FHome;
    TScriptedDialogService FScript;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TOperationHistory> FHistory;
};

// --- undo and redo give back exactly the selection and stencil of each side ------------------------

enum TRecording : uint8_t { rcBefore, rcFromBackupMap, rcFullBackup };

// One change of the selection and the way its undo data is taken: rcBefore and rcFullBackup store
// ahead of the change, while rcFromBackupMap stores after it, from a backup made ahead of it.
struct TRoundTripCase {
    const char *name;
    bool activeBefore;
    bool activeAfter;
    TRecording recording;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TRoundTripCase &c, std::ostream *out)
{
    *out << c.name;
}

class PixelSelectionRoundTripTest : public PixelSelectionOperationTest,
                                    public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(PixelSelectionRoundTripTest, UndoRedoRestoreSelectionAndStencil)
{
    const TRoundTripCase &c = GetParam();
    if (c.activeBefore)
        select(TRectangle::fromDots(1, 1, 3, 2));
    else
        FProject->enablePixelSelection(false);
    // The stencil is 4 here and becomes 9 later, so an undo that restores only the map fails the
    // comparison.
    FProject->stencil()->setStencil(uint8_t(4));
    const QByteArray before = selectionState();
    const QString stencilBefore = stencilText();

    auto operation = makeOperation();
    if (c.recording == rcBefore) {
        ASSERT_TRUE(operation->storeModification(false));
    } else if (c.recording == rcFullBackup) {
        ASSERT_TRUE(operation->storeFullBackup());
    } else {
        // Only the backup map is filled here. The operation reads it after the change, when the
        // map itself no longer holds the old pixels.
        selection().backup();
    }

    // The change: another selection (or none), another stencil.
    if (c.activeAfter) {
        // Must be read before select(), which switches the selection on.
        const bool wasActive = FProject->isPixelSelectionEnabled();
        select(TRectangle::fromDots(2, 2, 6, 4));
        if (!wasActive)
            selection().backup(); // a selection switched on brings a cleared backup
        // This pixel lies outside both rectangles. With it, the changed pixels span x 0 to 6 and y
        // 1 to 5, so the record must reach further than either selection alone.
        selection().map()->setValue(0, 5);
    } else {
        FProject->enablePixelSelection(false);
    }
    // The stencil is recorded as it is at the store, whichever way the map is recorded.
    if (c.recording == rcFromBackupMap) {
        // This has to stand between the map change and the new stencil: the difference to the
        // backup exists by now, and the stencil is still the 4 that undo must bring back.
        ASSERT_TRUE(operation->storeModification(true));
    }
    FProject->stencil()->setStencil(uint8_t(9));
    const QByteArray after = selectionState();
    const QString stencilAfter = stencilText();
    // If both sides were equal, undo and redo could do nothing and still pass.
    ASSERT_NE(after, before);

    // The second round shows that a redo leaves the operation ready to be undone again, with both
    // records still usable.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(operation->undo());
        EXPECT_EQ(selectionState(), before);
        EXPECT_EQ(stencilText(), stencilBefore);
        ASSERT_TRUE(operation->redo());
        EXPECT_EQ(selectionState(), after);
        EXPECT_EQ(stencilText(), stencilAfter);
    }
    EXPECT_EQ(errorBoxes(), 0u);
}

// Tests are numbered by index because gtest accepts only letters, digits and underscores in a
// parameter name, and the case names hold spaces and commas.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelSelectionRoundTripTest,
    ::testing::Values(TRoundTripCase{"changed, recorded before", true, true, rcBefore},
                      TRoundTripCase{"changed, recorded from the backup map", true, true, rcFromBackupMap},
                      TRoundTripCase{"changed, full backup", true, true, rcFullBackup},
                      TRoundTripCase{"created", false, true, rcBefore},
                      TRoundTripCase{"created, full backup", false, true, rcFullBackup},
                      TRoundTripCase{"removed", true, false, rcBefore}),
    [](const ::testing::TestParamInfo<TRoundTripCase> &info) { return std::to_string(info.index); });

TEST_F(PixelSelectionOperationTest, RecordHoldsOneByteOfZeroOr255PerPixel)
{
    select(TRectangle::fromDots(2, 1, 2, 2));
    selection().map()->setValue(3, 2);
    auto operation = makeOperation();
    // The given area fixes what is recorded. Both corners of fromDots count, so this is x 1 to 3
    // and y 1 to 2, six pixels.
    ASSERT_TRUE(operation->storeModification(TRectangle::fromDots(1, 1, 3, 2), false));
    EXPECT_TRUE(operation->affectedArea().equals(TRectangle::fromDots(1, 1, 3, 2)));

    TCompressedFileReader reader(TPixelSelectionOperation::blockSize);
    ASSERT_TRUE(reader.openFile(operation->dataFileName()));
    uint8_t rows[6] = {};
    ASSERT_TRUE(reader.read(rows, 6));
    // Selected are (2,1), (2,2) and (3,2). Row 1 from x = 1 gives 0, 255, 0 and row 2 gives 0,
    // 255, 255, with no padding between the rows.
    const uint8_t expected[6] = {0, 255, 0, 0, 255, 255};
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(rows), 6), QByteArray(reinterpret_cast<const char *>(expected), 6));
    uint8_t more;
    // A seventh byte must not exist: the record ends with the area, and no redo data follows
    // before the first undo.
    EXPECT_FALSE(reader.read(&more, 1));
}

TEST_F(PixelSelectionOperationTest, UnchangedSelectionRecordsAnEmptyArea)
{
    select(TRectangle::fromDots(1, 1, 3, 2));
    // Map and backup are now equal, so the store finds no changed pixel. It must still succeed,
    // and the undo must then be a harmless step.
    selection().backup();
    const QByteArray before = selectionState();
    auto operation = makeOperation();
    ASSERT_TRUE(operation->storeModification(true));
    EXPECT_TRUE(operation->affectedArea().isEmpty());
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(selectionState(), before);
}

TEST_F(PixelSelectionOperationTest, UndoToAnEmptyMapSwitchesTheSelectionOff)
{
    // The selection is active but holds no pixel, which is the state the undo record describes.
    select(TRectangle::emptyRectangle());
    auto operation = makeOperation();
    ASSERT_TRUE(operation->storeModification(false));
    select(TRectangle::fromDots(0, 0, 1, 1));
    ASSERT_TRUE(operation->undo());
    // Undo does not return to an active empty map: a restored map without pixels ends as no
    // selection at all.
    EXPECT_EQ(selectionState(), "off");
}

// --- failures: reported at once, nothing changes ----------------------------------------------------

TEST_F(PixelSelectionOperationTest, UnwritableUndoDataIsReportedAndStopsTheChange)
{
    select(TRectangle::fromDots(1, 1, 3, 2));
    auto operation = makeOperation();
    // The folder does not exist, so the data file cannot be created.
    operation->setDataFileName(FHome.filePath("no/such/folder/sel.$$$"));
    EXPECT_FALSE(operation->storeModification(false));
    EXPECT_EQ(errorBoxes(), 1u);
    // The flag stays false because there is no complete record that an undo could read.
    EXPECT_FALSE(operation->pixelSelectionUndoDataStored());
}

TEST_F(PixelSelectionOperationTest, DamagedUndoDataIsReportedAndChangesNothing)
{
    struct TCase {
        const char *name;
        bool undoSide; // damage the undo record; else the redo record after one undo
        int cutTo;     // -1: delete the file
    };
    const TCase cases[] = {{"undo record missing", true, -1},
                           {"undo record cut", true, 3},
                           {"redo record missing", false, -1},
                           {"redo record cut", false, 3}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one message, so the calls of the case before must not count.
        FScript.clearCalls();
        select(TRectangle::fromDots(1, 1, 3, 2));
        FProject->stencil()->clear();
        auto operation = makeOperation();
        ASSERT_TRUE(operation->storeModification(false));
        select(TRectangle::fromDots(4, 3, 7, 5));
        FProject->stencil()->setStencil(uint8_t(1));
        if (!c.undoSide) {
            ASSERT_TRUE(operation->undo());
            // Both corners are the same, so just pixel (0,0) is selected. This differs from the
            // recorded states on both sides, so a redo that changes the map before it fails would
            // show.
            select(TRectangle::fromDots(0, 0, 0, 0)); // what the project shows when redo is asked
        }
        const QByteArray state = selectionState();
        const QString stencil = stencilText();

        const QString file = operation->dataFileName();
        if (c.cutTo < 0) {
            ASSERT_TRUE(QFile::remove(file));
        } else {
            QFile f(file);
            // Both records share one file, and the redo record starts where the undo record ends.
            // Cutting at start + 3 leaves three bytes of the damaged record, and for redo it keeps
            // the whole undo record in front.
            const qint64 start = c.undoSide ? 0 : operation->pixelSelectionUndoDataFileEndPosition();
            ASSERT_TRUE(f.resize(start + c.cutTo));
        }
        EXPECT_FALSE(c.undoSide ? operation->undo() : operation->redo());
        EXPECT_EQ(errorBoxes(), 1u);
        // The comparison is with the state just before the failed call, so even a partly applied
        // map or stencil is noticed.
        EXPECT_EQ(selectionState(), state);
        EXPECT_EQ(stencilText(), stencil);
    }
}

// --- switches ---------------------------------------------------------------------------------------

TEST_F(PixelSelectionOperationTest, SpareFrameSwapIsItsOwnInverse)
{
    TProjectLayer *layer = FProject->getLayerStack().getActiveLayerWithFrames();
    TFrame *frame = layer->framePlanes()->getFrame(fctIndexedColor, 2);
    frame->fill(uint8_t(5));
    ASSERT_TRUE(FProject->swapFrameWithSpareFrame(layer, 2)); // the spare frame now holds the 5s
    // The frame is looked up again after the swap, as the earlier pointer may now belong to the
    // spare frame.
    frame = layer->framePlanes()->getFrame(fctIndexedColor, 2);
    frame->fill(uint8_t(8));

    TSimpleOperation operation(FHistory.get(), QString(), layer->id(), 1, 2, sotSpareFrameSwap);
    auto pixelOfFrame2 = [&] { return layer->framePlanes()->getFrame(fctIndexedColor, 2)->getPixel(1, 1); };
    auto pixelOfSpare = [&] { return FProject->getSpareFrame(fctIndexedColor)->getPixel(1, 1); };
    ASSERT_TRUE(operation.undo());
    EXPECT_EQ(pixelOfFrame2(), 5);
    EXPECT_EQ(pixelOfSpare(), 8);
    // Each call swaps once, whichever direction is asked. Frame 2 goes from 5 to 8 with this undo,
    // to 5 with the first redo and back to 8 with the second.
    ASSERT_TRUE(operation.undo());
    ASSERT_TRUE(operation.redo());
    ASSERT_TRUE(operation.redo());
    EXPECT_EQ(pixelOfFrame2(), 8);
    EXPECT_EQ(pixelOfSpare(), 5);

    // No layer has this id, so the swap finds no target and must fail with one message.
    TSimpleOperation orphan(FHistory.get(), QString(), QStringLiteral("gone"), 1, 2, sotSpareFrameSwap);
    EXPECT_FALSE(orphan.undo());
    EXPECT_EQ(errorBoxes(), 1u);
}

TEST_F(PixelSelectionOperationTest, MaskSwitchesUndoAndRedo)
{
    select(TRectangle::fromDots(1, 1, 2, 2));
    selection().backup(); // the last selection, brought back when it is switched on again
    const QByteArray selected = selectionState();
    TSimpleOperation enabled(FHistory.get(), QString(), QString(), 0, 0, sotEnableMask);
    ASSERT_TRUE(enabled.undo());
    EXPECT_EQ(selectionState(), "off");
    ASSERT_TRUE(enabled.redo());
    EXPECT_EQ(selectionState(), selected);

    // The selection is on again at this point, so this operation is run in the opposite order:
    // redo switches it off, and undo brings back the backed-up pixels.
    TSimpleOperation disabled(FHistory.get(), QString(), QString(), 0, 0, sotDisableMask);
    ASSERT_TRUE(disabled.redo());
    EXPECT_EQ(selectionState(), "off");
    ASSERT_TRUE(disabled.undo());
    EXPECT_EQ(selectionState(), selected);
}

} // namespace
