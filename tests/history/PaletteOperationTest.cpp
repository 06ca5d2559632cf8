/*
 * Checks that palette records put colour tables back byte for byte, alone, in groups and together
 * with pixels. The fixture builds two layers of three frames with recognisable tables and pixels,
 * and routes message dialogs to a scripted service that counts them. Most tests take a snapshot of
 * all colour frames, store a record, change the project, and compare snapshots after undo and
 * redo. A record is stored either from the frame before the change or from the project's backup
 * frame after it, and the order of those calls decides what undo can restore.
 */
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/BitmapOperation.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "ProjectTestHome.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

constexpr int32_t frameCount = 3;

// The channels vary with both index and seed, and the cast wraps them at 256: entry 1 for seed 20
// is 21, 25, 19, 20. The fourth byte is the seed itself, so two tables with different seeds below
// 256 differ in every entry.
TRGBTable8 table(int seed)
{
    TRGBTable8 result;
    for (int i = 0; i < 256; ++i)
        result[size_t(i)] = TRGBTableEntry{uint8_t(i + seed), uint8_t(i * 5 + seed), uint8_t(seed - i), uint8_t(seed)};
    return result;
}

// A table that lives as long as the test program, for the calls that take a pointer.
const TRGBTable8 *tableAt(int seed)
{
    // Nodes of a std::map do not move, so pointers handed out earlier stay valid as more tables
    // are added. For a seed already present, emplace returns the existing table.
    static std::map<int, TRGBTable8> tables;
    return &tables.emplace(seed, table(seed)).first->second;
}

QByteArray bytesOf(const TRGBTable8 &t)
{
    // 256 entries of 4 bytes each. The bytes are copied, so the result does not follow later
    // changes to the table.
    return QByteArray(reinterpret_cast<const char *>(t.data()), 1024);
}

class PaletteOperationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        FProject = std::make_unique<TProject>();
        ASSERT_TRUE(FProject->setSize(8, 6, frameCount));
        // The project already has a layer, reached through first(), so this one becomes the
        // second.
        FSecond = stack().appendLayer(TProjectLayer::ltMultiFrame);
        ASSERT_NE(FSecond, nullptr);
        FHistory = std::make_unique<TOperationHistory>(FProject.get());
        // From here on dialogs go to the script, so an error is counted instead of waiting for
        // someone to close a box.
        FDialogs = std::make_unique<TDialogServiceInstaller>(&FScript);
        // Every frame its own tables, so that a table put back in the wrong place shows.
        stack().setLayerColorPalettesEqual(false);
        for (TProjectLayer *layer : {first(), FSecond}) {
            layer->setIndexedColorTablesEqual(false);
            for (int32_t f = 1; f <= frameCount; ++f) {
                TFrame *frame = colorFrame(layer, f);
                // Current tables use the seeds 10, 20, 30 on the first layer and 110, 120, 130 on
                // the second. The backup tables use 15, 25, 35 on both layers.
                const TRGBTable8 current = table(f * 10 + (layer == FSecond ? 100 : 0));
                const TRGBTable8 backup = table(f * 10 + 5);
                frame->setPalette(&backup, fpsOverrideBackup);
                // The backup table is written first and this call then replaces the current one
                // alone, which leaves the frame with two different tables.
                frame->setPalette(&current, fpsOnlyWriteCurrent);
                // At a width of 8 the value is the pixel's position plus the frame number, so
                // frame 3 runs from 3 to 50. Frames with the same number look alike on both
                // layers.
                for (int32_t y = 0; y < frame->height(); ++y)
                    for (int32_t x = 0; x < frame->width(); ++x)
                        frame->setPixel(x, y, uint8_t(x + y * 8 + f));
            }
        }
    }
    void TearDown() override
    {
        // The history was created with a pointer to the project, so it goes first. The dialog
        // installer goes last, so a message raised while the others are torn down still reaches
        // the script.
        FHistory.reset();
        FProject.reset();
        FDialogs.reset();
    }

    TProjectLayerStack &stack() const { return FProject->getLayerStack(); }
    TProjectLayer *first() const { return stack().layerAt(0); }
    static TFrame *colorFrame(TProjectLayer *layer, int32_t f)
    {
        return layer->framePlanes()->getFrame(fctIndexedColor, f);
    }
    // Pixels and both tables of every colour frame of both layers.
    QByteArray snapshot() const
    {
        // Each frame adds 48 pixels and two tables of 1024 bytes. With six frames that is 6 × 2096
        // = 12576 bytes, so comparing two snapshots also reveals a change in a frame that should
        // not have been touched.
        QByteArray bytes;
        for (TProjectLayer *layer : {first(), FSecond})
            for (int32_t f = 1; f <= frameCount; ++f) {
                TFrame *frame = colorFrame(layer, f);
                bytes.append(reinterpret_cast<const char *>(frame->Picture.Address()), frame->width() * frame->height());
                bytes += bytesOf(*frame->getRgbTablePtr()) + bytesOf(*frame->getBackupRgbTablePtr());
            }
        return bytes;
    }
    // Counts from the start of the test, so it covers every message box up to the moment of the
    // call.
    size_t errorBoxes() const { return FScript.callCount(TScriptedDialogService::ckMessageDlg); }

    QTemporaryDir FHome;
    // Declared before the installer, which holds its address and is therefore destroyed first.
    TScriptedDialogService FScript;
    std::unique_ptr<TDialogServiceInstaller> FDialogs;
    std::unique_ptr<TProject> FProject;
    TProjectLayer *FSecond = nullptr;
    std::unique_ptr<TOperationHistory> FHistory;
};

TEST_F(PaletteOperationTest, UndoRedoRestoreBothTablesExactly)
{
    const QByteArray before = snapshot();
    auto operation = std::make_unique<TPaletteOperation>(FHistory.get(), QString(), 2, first()->id());
    operation->store(false);
    // Recorded before the change the tables equal the frame's by construction.
    EXPECT_FALSE(operation->containsChanges());
    // This mode moves the current table into the backup table before writing the new one. Both
    // tables change, so undo has to restore both.
    FProject->setColorPalette(first()->id(), 2, tableAt(200), fpsBackupCurrent, true);
    const QByteArray after = snapshot();
    ASSERT_NE(after, before);

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(snapshot(), before);
    // The record was stored before the change and was never given the new tables. Redo can only
    // bring them back if undo took them over when it ran.
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(snapshot(), after);
    EXPECT_EQ(bytesOf(*colorFrame(first(), 2)->getRgbTablePtr()), bytesOf(table(200)));
    // Seed 20 was the current table before the change. It displaced the original backup table with
    // seed 25.
    EXPECT_EQ(bytesOf(*colorFrame(first(), 2)->getBackupRgbTablePtr()), bytesOf(table(20)));
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(snapshot(), before);
}

// On the alpha plane the record keeps the one grey table all frames of all layers share, and puts
// it back exactly: grey levels such as 128 that the alpha container's own weighted sum would take
// one lower stay as recorded. The colour tables are not touched.
TEST_F(PaletteOperationTest, AlphaPlaneRecordRestoresTheSharedGreyTableExactly)
{
    ASSERT_TRUE(FProject->enableAlpha(true, 8));
    TRGBTable8 oldGrey{}, newGrey{};
    for (int i = 0; i < 256; ++i) {
        const uint8_t v = uint8_t(i), w = uint8_t(255 - i);
        oldGrey[size_t(i)] = TRGBTableEntry{v, v, v, 0};
        newGrey[size_t(i)] = TRGBTableEntry{w, w, w, 0};
    }
    // Only frame 1 of the first layer is named, but the table is shared, so this sets the starting
    // point for all alpha frames.
    FProject->setPlanePalette(first()->id(), 1, fctAlpha, &oldGrey, fpsOverrideBackup, true);
    auto alphaTables = [this] {
        QByteArray bytes;
        for (TProjectLayer *layer : {first(), FSecond})
            for (int32_t f = 1; f <= frameCount; ++f) {
                const TFrame *frame = layer->framePlanes()->getFrame(fctAlpha, f);
                bytes += bytesOf(*frame->getRgbTablePtr()) + bytesOf(*frame->getBackupRgbTablePtr());
            }
        return bytes;
    };
    const QByteArray alphaBefore = alphaTables();
    // Entry 128 starts at byte 128 × 4 = 512. Checking it first makes sure that the exact level
    // was stored, since the comparisons below would otherwise prove less than they seem to.
    ASSERT_EQ(alphaBefore.mid(128 * 4, 4), bytesOf(oldGrey).mid(128 * 4, 4));
    const QByteArray colorBefore = snapshot();

    auto operation = std::make_unique<TPaletteOperation>(FHistory.get(), QString(), 2, first()->id(), fctAlpha);
    operation->store(false);
    FProject->setPlanePalette(first()->id(), 2, fctAlpha, &newGrey, fpsBackupCurrent, true);
    const QByteArray alphaAfter = alphaTables();
    // The last 2048 bytes are the two tables of the final frame visited: the new greys as current
    // and the old ones as backup. The change was made through another layer and frame, which shows
    // the sharing.
    EXPECT_EQ(alphaAfter.right(2048), bytesOf(newGrey) + bytesOf(oldGrey)) << "the second layer's last frame";

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(alphaTables(), alphaBefore);
    EXPECT_EQ(snapshot(), colorBefore);
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(alphaTables(), alphaAfter);
    EXPECT_EQ(snapshot(), colorBefore);
}

// Recorded after the change, the tables come from the project's colour backup frame, which holds
// the frame's current table from before the change.
TEST_F(PaletteOperationTest, RecordFromBackupFrameRestoresTheCurrentTable)
{
    FProject->setActiveFrameIndex(2);
    ASSERT_TRUE(FProject->ensureBackupFrames());
    // Has to run before the palette changes. The record stored below reads its old table from this
    // backup, and afterwards the backup would already hold the new one.
    FProject->backupActiveFrameData();
    FProject->setColorPalette(first()->id(), 2, tableAt(201), fpsBackupCurrent, true);
    auto operation = std::make_unique<TPaletteOperation>(FHistory.get(), QString(), 2, first()->id());
    operation->store(true);
    // The backup frame holds seed 20 and the frame itself seed 201, so here the record differs
    // from the frame as soon as it is stored.
    EXPECT_TRUE(operation->containsChanges());
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(bytesOf(*colorFrame(first(), 2)->getRgbTablePtr()), bytesOf(table(20)));
    // Frame 1 must keep its own table, which would not be so if the undo wrote to the wrong frame
    // or to all of them.
    EXPECT_EQ(bytesOf(*colorFrame(first(), 1)->getRgbTablePtr()), bytesOf(table(10)));
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(bytesOf(*colorFrame(first(), 2)->getRgbTablePtr()), bytesOf(table(201)));
    EXPECT_EQ(bytesOf(*colorFrame(first(), 2)->getBackupRgbTablePtr()), bytesOf(table(20)));
}

TEST_F(PaletteOperationTest, UndoPutsTheSharingFlagsBack)
{
    auto operation = std::make_unique<TPaletteOperation>(FHistory.get(), QString(), 1, FSecond->id());
    operation->store(false);
    // SetUp left both flags false, so turning them on after the store gives undo something to
    // reverse. Redo must then turn them on again, so the record has to exchange the flags and not
    // just reset them.
    stack().setLayerColorPalettesEqual(true);
    FSecond->setIndexedColorTablesEqual(true);
    ASSERT_TRUE(operation->undo());
    EXPECT_FALSE(stack().isLayerColorPalettesEqual());
    EXPECT_FALSE(FSecond->isIndexedColorTablesEqual());
    ASSERT_TRUE(operation->redo());
    EXPECT_TRUE(stack().isLayerColorPalettesEqual());
    EXPECT_TRUE(FSecond->isIndexedColorTablesEqual());
}

TEST_F(PaletteOperationTest, RecordOfAMissingLayerDoesNothing)
{
    auto operation = std::make_unique<TPaletteOperation>(FHistory.get(), QString(), 1, QStringLiteral("gone"));
    operation->store(false);
    // Without the layer there is no table to keep. Undo and redo still report success below, so
    // such a record does not count as a failed step.
    EXPECT_EQ(operation->colorData(), nullptr);
    const QByteArray before = snapshot();
    EXPECT_TRUE(operation->undo());
    EXPECT_TRUE(operation->redo());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PaletteOperationTest, SharedTablesAreRecordedOnce)
{
    struct TCase {
        const char *name;
        bool globalShared;
        bool firstLayerShared;
        bool skipRecognition;
        size_t expectedRecords;
    };
    // Stores frames 1..3 of the first layer, then 1..2 of the second (whose frames never share).
    const TCase cases[] = {
        {"all layers share one palette", true, false, false, 1},
        {"the first layer's frames share one table", false, true, false, 1 + 2},
        {"nothing shared", false, false, false, 3 + 2},
        {"recognition skipped", true, true, true, 3 + 2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are set anew for every case, so no case depends on the one before it.
        stack().setLayerColorPalettesEqual(c.globalShared);
        first()->setIndexedColorTablesEqual(c.firstLayerShared);
        FSecond->setIndexedColorTablesEqual(false);
        // A new collection for each case, because the recognition of shared tables depends on what
        // has already been stored in it.
        TMultiPaletteOperation multi(FHistory.get(), QString());
        multi.setSkipGlobalPaletteRecognition(c.skipRecognition);
        for (int32_t f = 1; f <= 3; ++f)
            multi.store(first()->id(), f, false);
        for (int32_t f = 1; f <= 2; ++f)
            multi.store(FSecond->id(), f, false);
        // Five stores are made in every case. Sharing across layers reduces them to 1 and sharing
        // within the first layer to 1 + 2 = 3; skipping the recognition keeps all 5 although both
        // flags are set.
        EXPECT_EQ(multi.paletteOperations().size(), c.expectedRecords);
    }
}

TEST_F(PaletteOperationTest, MultiPaletteUndoRestoresEveryFrame)
{
    const QByteArray before = snapshot();
    TMultiPaletteOperation multi(FHistory.get(), QString());
    for (TProjectLayer *layer : {first(), FSecond})
        for (int32_t f = 1; f <= frameCount; ++f)
            multi.store(layer->id(), f, false);
    // Both layers receive the same three tables here, seeds 241 to 243. Undo then has to tell the
    // layers apart again to restore their separate originals.
    for (TProjectLayer *layer : {first(), FSecond})
        for (int32_t f = 1; f <= frameCount; ++f)
            FProject->setColorPalette(layer->id(), f, tableAt(f + 240), fpsBackupCurrent, true);
    const QByteArray after = snapshot();
    ASSERT_TRUE(multi.undo());
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(multi.redo());
    EXPECT_EQ(snapshot(), after);
}

// --- pixels and palettes together -----------------------------------------------------------------

TEST_F(PaletteOperationTest, CompleteBackupRestoresPixelsAndTables)
{
    const QByteArray before = snapshot();
    auto operation = std::make_unique<TMultiFrameOperation>(FHistory.get(), QString(), mfotCompleteBackup, true);
    operation->beginStorage();
    // The area is larger than the frame and gets clipped to it, which is why the overall area
    // checked below is 8 by 6.
    ASSERT_TRUE(operation->store(first()->id(), 1, TRectangle::fromValues(100, 100), TPlaneTypeSet{fctIndexedColor}));
    ASSERT_TRUE(operation->store(FSecond->id(), 3, TRectangle::fromDots(2, 1, 4, 2), TPlaneTypeSet{fctIndexedColor}));
    operation->endStorage();
    EXPECT_TRUE(operation->overallArea().equals(TRectangle::fromValues(8, 6)));
    EXPECT_FALSE(operation->isSingleFrameBitmapModification());
    // Two frames were stored, 1 and 3, and the first of them is the one reported.
    EXPECT_EQ(operation->getModifiedFrameIndex(), 1);

    colorFrame(first(), 1)->fill(uint8_t(7));
    // The fill stays within the area that was stored for this frame. Pixels outside it are not
    // part of the record, so undo could not bring them back.
    colorFrame(FSecond, 3)->fill(TRectangle::fromDots(2, 1, 4, 2), uint8_t(9));
    FProject->setColorPalette(first()->id(), 1, tableAt(222), fpsBackupCurrent, true);
    FProject->setColorPalette(FSecond->id(), 3, tableAt(223), fpsBackupCurrent, true);
    const QByteArray after = snapshot();

    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(operation->redo());
    EXPECT_EQ(snapshot(), after);
    ASSERT_TRUE(operation->undo());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(PaletteOperationTest, SingleFrameBitmapModificationOnlyWithoutPaletteChange)
{
    FProject->setActiveFrameIndex(2);
    ASSERT_TRUE(FProject->ensureBackupFrames());
    for (bool paletteChanged : {false, true}) {
        SCOPED_TRACE(paletteChanged);
        // The backup frame takes only the current table; give it the frame's backup table too, as
        // it holds after a palette change has been recorded.
        FProject->getPlaneBackupFrame(fctIndexedColor)
            ->setPalette(colorFrame(first(), 2)->getBackupRgbTablePtr(), fpsOverrideBackup);
        FProject->backupActiveFrameData();
        // The pixel first holds 3 + 3 × 8 + 2 = 29, is set to 200 in the first round and to 201 in
        // the second. Each round therefore differs from the backup taken just before it.
        colorFrame(first(), 2)->setPixel(3, 3, uint8_t(200 + paletteChanged));
        if (paletteChanged)
            FProject->setColorPalette(first()->id(), 2, tableAt(199), fpsBackupCurrent, true);
        TMultiFrameOperation operation(FHistory.get(), QString(), mfotModification, true);
        operation.beginStorage();
        ASSERT_TRUE(operation.store(first()->id(), 2, TRectangle::fromValues(8, 6), TPlaneTypeSet{fctIndexedColor}));
        operation.endStorage();
        // The pixel change is the same kind in both rounds, so the changed palette alone turns the
        // answer to false.
        EXPECT_EQ(operation.isSingleFrameBitmapModification(), !paletteChanged);
        EXPECT_EQ(operation.getModifiedFrameIndex(), 2);
    }
}

TEST_F(PaletteOperationTest, UnwritablePixelDataIsReportedAndStopsTheStore)
{
    TMultiFrameOperation operation(FHistory.get(), QString(), mfotCompleteBackup, true);
    // The folder does not exist, so the data file cannot be created and the first attempt to store
    // pixels fails.
    operation.multiBitmapOperation()->setDataFileName(FHome.filePath("no/such/folder/x.$$$"));
    operation.beginStorage();
    EXPECT_FALSE(operation.store(first()->id(), 1, TRectangle::fromValues(8, 6), TPlaneTypeSet{fctIndexedColor}));
    // Exactly one message is expected, so a single failure must not be reported again further up.
    EXPECT_EQ(errorBoxes(), 1u);
    // The palette is not recorded for a frame whose pixels could not be.
    EXPECT_TRUE(operation.multiPaletteOperation()->paletteOperations().empty());
}

TEST_F(PaletteOperationTest, MissingPixelDataStopsTheWholeUndo)
{
    auto operation = std::make_unique<TMultiFrameOperation>(FHistory.get(), QString(), mfotCompleteBackup, true);
    operation->beginStorage();
    ASSERT_TRUE(operation->store(first()->id(), 1, TRectangle::fromValues(8, 6), TPlaneTypeSet{fctIndexedColor}));
    operation->endStorage();
    colorFrame(first(), 1)->fill(uint8_t(7));
    FProject->setColorPalette(first()->id(), 1, tableAt(222), fpsBackupCurrent, true);
    const QByteArray after = snapshot();

    // The pixels are kept in this file and the tables in the record, so deleting it makes just the
    // pixel half of the undo impossible.
    ASSERT_TRUE(QFile::remove(operation->multiBitmapOperation()->dataFileName()));
    // The pixels have to be tried before the tables. In the other order the palettes would already
    // be back when the failure shows, leaving the project half undone.
    EXPECT_FALSE(operation->undo());
    EXPECT_GE(errorBoxes(), 1u);
    // Neither the pixels nor the tables went back: the project is as it was.
    EXPECT_EQ(snapshot(), after);
}

} // namespace
