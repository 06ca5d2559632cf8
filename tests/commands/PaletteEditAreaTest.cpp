/*
 * Runs the palette editing of TPaletteEditArea against a small project and compares the frame's
 * palette, the pixel indexes and the number of undo steps with snapshots taken in SetUp. Edits
 * change the area's working palette, may be previewed in the frame, and become one history step
 * when committed; cancelling puts the old colours back. Undo works on the project, so the area has
 * to be loaded again before its working palette is compared. Refused edits, stencil changes,
 * gradients and failing undo records are checked with the same fixture.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <vector>

#include "commands/PaletteEditArea.h"
#include "commands/PaletteEditDisplay.h"
#include "commands/ProcessingUtil.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "project/ProjectSettings.h"
#include "core/BooleanMap.h"
#include "image/Stencil.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "FileSizeLimit.h"
#include "HistoryTestSupport.h"

namespace {

constexpr int32_t projectWidth = 4;
constexpr int32_t projectHeight = 3;

// The palette window's editing on a small project: one layer, two frames whose pixels use the
// indices 48..59 of frame 1, every palette entry distinct.
class PaletteEditAreaTest : public ::testing::Test {
public:
    // Several tests call TearDown and SetUp themselves between their cases, because the test
    // framework runs them only once per test. The project is made current and its frame 1 active
    // before the area loads it, and the snapshots are taken last.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        FProject = createHistoryTestProject(1, 2, projectWidth, projectHeight, false);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
        currentProject = FProject.get();
        FArea = std::make_unique<TPaletteEditArea>();
        FArea->loadDataFromProject(FProject.get());
        // The snapshots are copies, not references, so later edits to the frame can't change what
        // the tests compare with.
        FBeforePalette = *frame().getRgbTablePtr();
        FBeforePixels = pixels();
        FBeforeCount = history().getCount();
    }
    void TearDown() override
    {
        // An empty set of hooks replaces the one refuseConnectedProjects may have registered;
        // otherwise its refusal would carry over into the next case. The area goes before the
        // project it edits, and currentProject is cleared before the project is freed so that it
        // doesn't dangle.
        registerCommandTileMapHooks({});
        FArea.reset();
        currentProject = nullptr;
        FProject.reset();
    }

    // Fixed to frame 1, whichever frame is active. The test that switches frames relies on this to
    // look at the frame it has left.
    TFrame &frame() const
    {
        return *FProject->getLayerStack().getActiveLayerWithFrames()->framePlanes()->getFrame(fctIndexedColor, 1);
    }
    TOperationHistory &history() const { return *FProject->operationHistory(); }
    // Reads the palette indexes row by row, not the colours, so a renumbering shows up even where
    // the picture looks the same.
    std::vector<uint8_t> pixels() const
    {
        std::vector<uint8_t> result;
        for (int32_t y = 0; y < projectHeight; ++y)
            for (int32_t x = 0; x < projectWidth; ++x)
                result.push_back(frame().getPixel(x, y));
        return result;
    }
    // The colours the pixels show.
    std::vector<TRGBTableEntry> shownColors() const
    {
        std::vector<TRGBTableEntry> result;
        for (uint8_t p : pixels())
            result.push_back(frame().getRgbTableEntry(p));
        return result;
    }
    // Used with the two snapshots to get the colours shown before an edit. If shownColors() gives
    // the same list afterwards, the picture kept its look although both the palette and the
    // indexes may have changed.
    std::vector<TRGBTableEntry> colorsOf(const std::vector<uint8_t> &indexes, const TRGBTable8 &palette) const
    {
        std::vector<TRGBTableEntry> result;
        for (uint8_t p : indexes)
            result.push_back(palette[p]);
        return result;
    }
    // A whole gesture of press, move and release. The move is given the slot limited to 0..255 and
    // also the unlimited target. With autoCommitMovement on, the release stores the result; with
    // it off, the movement stays pending.
    void drag(int32_t from, int32_t to)
    {
        FArea->mouseDownLeft(from, TShiftState{});
        FArea->mouseMoveLeft(std::clamp(to, 0, 255), to);
        FArea->mouseUp();
    }
    // Turns the project into a tile map whose connected projects count as not loaded, which makes
    // the area refuse palette changes with a message. TearDown removes the hook again.
    void refuseConnectedProjects()
    {
        FProject->projectType = ptTileMap;
        TCommandTileMapHooks hooks;
        hooks.isAllConnectedProjectsLoaded = [](TProject &, bool) { return false; };
        registerCommandTileMapHooks(hooks);
    }
    std::size_t messageBoxes() { return FEnvironment.dialogs().callCount(TScriptedDialogService::ckMessageDlg); }
    // Needs at least one recorded dialog call, as back() on an empty list is undefined. Callers
    // assert the number of message boxes first.
    QString lastMessage() { return FEnvironment.dialogs().calls().back().message.text; }
    // After an undo: the frame as before (the history keeps the undone step for a redo).
    void expectRestored()
    {
        // The undo changed the frame behind the area's back, so the working palette has to be
        // fetched again before it is compared.
        FArea->loadDataFromProject(FProject.get());
        EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBeforePalette));
        EXPECT_TRUE(rgbTablesEqual(*FArea->currentPalette().rgbTable(), FBeforePalette));
        EXPECT_EQ(pixels(), FBeforePixels);
    }
    // Stricter than expectRestored: the area is not loaded again, so it must have put its working
    // palette back by itself, and neither a history step nor a pending edit may be left.
    void expectUnchanged()
    {
        EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBeforePalette));
        EXPECT_TRUE(rgbTablesEqual(*FArea->currentPalette().rgbTable(), FBeforePalette));
        EXPECT_EQ(pixels(), FBeforePixels);
        EXPECT_EQ(history().getCount(), FBeforeCount);
        EXPECT_FALSE(FArea->isEditPending());
    }

    // Declared first and so destroyed last, after the area and the project. It also holds the
    // scripted dialogs that messageBoxes() counts.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TPaletteEditArea> FArea;
    TRGBTable8 FBeforePalette{};
    std::vector<uint8_t> FBeforePixels;
    // Tests compare with this count plus the steps they expect, so they don't depend on what the
    // history holds after the project is created.
    int32_t FBeforeCount = 0;
};

TEST_F(PaletteEditAreaTest, DragStoresOneUndoStepOfPaletteAndRenumberedPixels)
{
    struct TCase {
        const char *name;
        TColorTransportMode mode;
        std::map<int32_t, int32_t> colorOf;  // slot -> old entry whose colour it holds (-1 black)
        std::map<uint8_t, uint8_t> pixelMap; // old pixel value -> new one (others keep theirs)
    };
    // All four cases drag entry 50 to slot 52. A move shifts the entries in between down by one,
    // so slot 50 gets 51 and slot 51 gets 52, and pixels follow their colours. A swap leaves 51
    // alone. Copying with blackening sends pixels of 50 to 52 and leaves slot 50 black. A plain
    // copy renumbers nothing.
    const TCase cases[] = {
        {"move", ctmMove, {{50, 51}, {51, 52}, {52, 50}, {53, 53}}, {{50, 52}, {51, 50}, {52, 51}}},
        {"swap", ctmSwap, {{50, 52}, {52, 50}, {51, 51}}, {{50, 52}, {52, 50}}},
        {"copy and blacken", ctmRemove, {{50, -1}, {52, 50}}, {{50, 52}}},
        {"copy", ctmCopy, {{50, 50}, {52, 50}}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FArea->setDragAction(c.mode);
        drag(50, 52);

        // Committed at the release: one step, nothing left pending, the selection follows.
        EXPECT_FALSE(FArea->isEditPending());
        ASSERT_EQ(history().getCount(), FBeforeCount + 1);
        EXPECT_TRUE(FArea->grid().inSelection(52));
        // A copy, because undo and redo below change the frame's own table.
        const TRGBTable8 after = *frame().getRgbTablePtr();
        for (const auto &[slot, old] : c.colorOf) {
            const TRGBTableEntry expected = old < 0 ? TRGBTableEntry{} : FBeforePalette[size_t(old)];
            EXPECT_EQ(after[size_t(slot)], expected) << slot;
        }
        std::vector<uint8_t> expectedPixels = FBeforePixels;
        // Each pixel is looked up once by its old value. Applying the pairs one after another
        // would be wrong: in the move case 50 becomes 52 and would then go on to 51.
        for (uint8_t &p : expectedPixels)
            if (auto it = c.pixelMap.find(p); it != c.pixelMap.end())
                p = it->second;
        const std::vector<uint8_t> afterPixels = pixels();
        EXPECT_EQ(afterPixels, expectedPixels);
        // Move and swap only rearrange the entries, so renumbered pixels can keep their colours.
        // The other two modes overwrite entry 52, and pixels that used it show a different colour
        // afterwards.
        if (c.mode == ctmMove || c.mode == ctmSwap) {
            EXPECT_EQ(shownColors(), colorsOf(FBeforePixels, FBeforePalette)); // the picture keeps its look
        }

        // Palette and pixels belong to the same step, so a single undo or redo must carry both.
        history().undo();
        EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBeforePalette));
        EXPECT_EQ(pixels(), FBeforePixels);
        history().redo();
        EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), after));
        EXPECT_EQ(pixels(), afterPixels);
    }
}

TEST_F(PaletteEditAreaTest, PendingDragIsPreviewedAndCancelRestoresEverything)
{
    // Without the automatic commit the release leaves the movement pending, which is the state
    // that can be previewed and cancelled.
    FArea->autoCommitMovement = false;
    FArea->setDragAction(ctmMove);
    int32_t previews = 0;
    FArea->onPreviewChanged = [&previews] { ++previews; };
    drag(50, 60);
    EXPECT_TRUE(FArea->isEditPending());
    EXPECT_GT(previews, 0);
    // The preview reaches the frame itself, yet adds nothing to the history. The cancel below
    // therefore has to repair the frame as well as the working palette.
    FArea->writePreviewPalette(); // what the window's timer does
    EXPECT_EQ(frame().getRgbTablePtr()->at(60), FBeforePalette[50]);
    EXPECT_EQ(history().getCount(), FBeforeCount);

    FArea->cancelPendingOperations(); // Esc
    expectUnchanged();
    EXPECT_EQ(FArea->grid().getMovement(), 0);
}

TEST_F(PaletteEditAreaTest, PendingDragContinuesFromWhereItStoppedAndOkStoresIt)
{
    FArea->autoCommitMovement = false;
    FArea->setDragAction(ctmCopy);
    // The first drag moves by 2 and the second, starting on the moved block, by 3 more. The total
    // of 5 is why entry 50 ends up at slot 55, and both drags together make one history step.
    drag(50, 52);
    // Grabbing the moved block again continues the same movement.
    drag(52, 55);
    EXPECT_EQ(FArea->grid().getMovement(), 5);
    FArea->actionFinalizePendingCEOperations();
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(55), FBeforePalette[50]);
    EXPECT_EQ(pixels(), FBeforePixels); // copies never renumber
}

TEST_F(PaletteEditAreaTest, RefusedChangesStoreNothing)
{
    struct TCase {
        const char *name;
        std::function<void(PaletteEditAreaTest &)> run;
    };
    // The changes enter through different methods, but each must ask for the connected projects,
    // show exactly one message and leave everything as it was.
    const TCase cases[] = {
        {"drag", [](PaletteEditAreaTest &t) { t.drag(50, 52); }},
        {"mirror",
         [](PaletteEditAreaTest &t) {
             t.FArea->grid().setSelectionMode(csmFloating);
             t.FArea->grid().selectRange(48, 52);
             EXPECT_FALSE(t.FArea->flipColors());
         }},
        {"sort",
         [](PaletteEditAreaTest &t) {
             // No selection is needed here: sorting then takes the whole palette, so the false
             // result comes from the refusal.
             EXPECT_FALSE(t.FArea->sortSelection(0));
         }},
        {"invert",
         [](PaletteEditAreaTest &t) {
             // Inverting with nothing selected returns false anyway, so something has to be
             // selected for this case to reach the refusal.
             t.FArea->grid().selectAll();
             EXPECT_FALSE(t.FArea->invertColors());
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Comes after SetUp, since it changes the project just created and the TearDown before it
        // has cleared the hooks.
        refuseConnectedProjects();
        FEnvironment.dialogs().clearCalls();
        c.run(*this);
        ASSERT_EQ(messageBoxes(), 1u);
        EXPECT_EQ(lastMessage(), getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectsNotLoaded")));
        expectUnchanged();
    }
}

TEST_F(PaletteEditAreaTest, MirrorReversesRangeOrRowRunsAndPixelsFollow)
{
    // Range mode: one run reversed.
    FArea->grid().setSelectionMode(csmFloating);
    FArea->grid().selectRange(48, 52);
    ASSERT_TRUE(FArea->flipColors());
    // Mirroring 48..52 pairs indexes that add up to 100: slot 48 gets entry 52, slot 49 gets 51,
    // and 50 stays in the middle.
    for (int32_t i = 48; i <= 52; ++i)
        EXPECT_EQ(frame().getRgbTablePtr()->at(size_t(i)), FBeforePalette[size_t(100 - i)]) << i;
    EXPECT_EQ(shownColors(), colorsOf(FBeforePixels, FBeforePalette));
    // The renumbered pixels match the new palette, so it is the backup too (a later remap from
    // the backup must not move them again).
    EXPECT_TRUE(rgbTablesEqual(*frame().getBackupRgbTablePtr(), *frame().getRgbTablePtr()));
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    history().undo();
    expectRestored();

    // Rectangle mode: columns 2..4 of rows 0 and 1, each row on its own.
    FArea->loadDataFromProject(FProject.get());
    FArea->grid().setSelectionMode(csmRectangle);
    // The palette has 16 entries to a row, so 2 is column 2 of row 0 and 20 is column 4 of row 1.
    // Reversed as one run, slot 2 would receive entry 20; done row by row, it receives entry 4.
    FArea->grid().selectRange(2, 20);
    ASSERT_TRUE(FArea->flipColors());
    const TRGBTable8 &after = *frame().getRgbTablePtr();
    EXPECT_EQ(after[2], FBeforePalette[4]);
    EXPECT_EQ(after[3], FBeforePalette[3]);
    EXPECT_EQ(after[4], FBeforePalette[2]);
    EXPECT_EQ(after[18], FBeforePalette[20]);
    EXPECT_EQ(after[20], FBeforePalette[18]);
}

TEST_F(PaletteEditAreaTest, WithoutPixelFollowingOnlyThePaletteChanges)
{
    // The entries still change places, but pixels keep their numbers and so show other colours
    // afterwards.
    FArea->autoApplyColorMovementsToPixels = false;
    FArea->grid().setSelectionMode(csmFloating);
    FArea->grid().selectRange(48, 52);
    ASSERT_TRUE(FArea->flipColors());
    EXPECT_EQ(pixels(), FBeforePixels);
    // The old palette stays as the backup, for a later remap of the pixels.
    EXPECT_TRUE(rgbTablesEqual(*frame().getBackupRgbTablePtr(), FBeforePalette));
}

TEST_F(PaletteEditAreaTest, RampsFillBetweenKeyColours)
{
    // The key colours are set in the working palette only by this test's own calls; the ramp must
    // store them in the frame together with the entries it fills in.
    TColorTable &palette = FArea->currentPalette();
    palette.setColorRGB(0, 0, 0, 0);
    palette.setColorRGB(4, 255, 255, 255);
    palette.setColorRGB(8, 0, 0, 0);
    TBoolArray8 keys{};
    keys[0] = keys[4] = keys[8] = true;
    FArea->grid().setBooleanSelection(keys);
    // The expected runs: 1..3 between the keys 0 and 4, 5..7 between 4 and 8.
    TColorTable expected;
    // The expected table starts from the same keys. Each ramp call covers five entries with a step
    // of 1, that is 0..4 and then 4..8, with entry 4 shared as the end of one run and the start of
    // the next.
    expected.setPalette(palette.rgbTable());
    expected.ramp(0, 5, 1);
    expected.ramp(4, 5, 1);
    ASSERT_TRUE(FArea->rampSelection(false));
    const TRGBTable8 &after = *frame().getRgbTablePtr();
    for (int32_t i = 0; i <= 8; ++i)
        EXPECT_EQ(after[size_t(i)], expected.getColorEntry(uint8_t(i))) << i;
    // Halfway between black and white is about 127. This check doesn't depend on the ramp function
    // used for the expected table, so it would notice a ramp that did nothing.
    EXPECT_GT(after[2].red, 100);
    EXPECT_LT(after[2].red, 150);
    EXPECT_EQ(after[4], (TRGBTableEntry{255, 255, 255, 0}));
    // Entry 9 lies behind the last key, so no run may reach it.
    EXPECT_EQ(after[9], FBeforePalette[9]);
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
}

TEST_F(PaletteEditAreaTest, SortingWithoutSelectionSortsTheWholePaletteAndPixelsFollow)
{
    ASSERT_TRUE(FArea->sortSelection(0));
    const TRGBTable8 &after = *frame().getRgbTablePtr();
    // Guards against a sort that changes nothing, which would pass the checks below just as well.
    EXPECT_FALSE(rgbTablesEqual(after, FBeforePalette));
    // A permutation of the old entries, and every pixel shows its old colour.
    std::vector<uint32_t> before, sorted;
    for (int32_t i = 0; i < 256; ++i) {
        before.push_back(rgbTableEntryToColorRGB(FBeforePalette[size_t(i)]));
        sorted.push_back(rgbTableEntryToColorRGB(after[size_t(i)]));
    }
    // Ordering both lists removes the positions from the comparison. They match only if every
    // colour occurs as often after the sort as before, with none lost or duplicated.
    std::sort(before.begin(), before.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(before, sorted);
    EXPECT_EQ(shownColors(), colorsOf(FBeforePixels, FBeforePalette));
    history().undo();
    expectRestored();
}

TEST_F(PaletteEditAreaTest, GreyInvertBlackenChangeOnlySelectedEntries)
{
    // The three actions have the same signature, so pointers to the methods let one loop check
    // them all. Unlike sorting, they don't fall back to the whole palette when nothing is
    // selected.
    const struct {
        const char *name;
        bool (TPaletteEditArea::*run)();
    } cases[] = {
        {"grey", &TPaletteEditArea::grayColors},
        {"invert", &TPaletteEditArea::invertColors},
        {"blacken", &TPaletteEditArea::blackenColors},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Nothing selected: nothing to do.
        EXPECT_FALSE((FArea.get()->*c.run)());
        EXPECT_EQ(history().getCount(), FBeforeCount);
        TBoolArray8 selection{};
        selection[100] = true;
        FArea->grid().setBooleanSelection(selection);
        ASSERT_TRUE((FArea.get()->*c.run)());
        const TRGBTable8 &after = *frame().getRgbTablePtr();
        EXPECT_NE(after[100], FBeforePalette[100]);
        EXPECT_EQ(after[101], FBeforePalette[101]);
        // These actions change colours in place. No entry moves, so the pixel numbers have nothing
        // to follow.
        EXPECT_EQ(pixels(), FBeforePixels);
        EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    }
}

TEST_F(PaletteEditAreaTest, SwitchingFrameCancelsAPendingMovement)
{
    FArea->autoCommitMovement = false;
    drag(50, 52);
    // Puts the moved colours into frame 1, so the switch has something to repair there.
    FArea->writePreviewPalette();
    ASSERT_TRUE(FArea->isEditPending());
    const TRGBTable8 secondFrame = *FProject->getLayerStack().getActiveLayerWithFrames()->framePlanes()
                                        ->getFrame(fctIndexedColor, 2)->getRgbTablePtr();
    // Frame 2 is already active when the area loads again and cancels the movement. The old
    // colours must go back to the frame that was previewed, not to the one that is active now.
    FProject->setActiveFrameIndex(2);
    FArea->loadDataFromProject(FProject.get());
    EXPECT_FALSE(FArea->isEditPending());
    // The first frame gets its palette back; the second keeps its own and is what the grid shows.
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), FBeforePalette));
    EXPECT_TRUE(rgbTablesEqual(*FProject->getLayerStack().getActiveLayerWithFrames()->framePlanes()
                                    ->getFrame(fctIndexedColor, 2)->getRgbTablePtr(), secondFrame));
    EXPECT_TRUE(rgbTablesEqual(*FArea->grid().palette().rgbTable(), secondFrame));
    EXPECT_EQ(history().getCount(), FBeforeCount);
}

TEST_F(PaletteEditAreaTest, PastedColoursFloatAndAreStoredWithoutRenumbering)
{
    // Not a palette selection, or one without a usable entry: nothing changes.
    for (const QString &text : {QStringLiteral("hello"), QStringLiteral("PALETTE-SELECTION:"),
                                QStringLiteral("PALETTE-SELECTION:300=#FFFFFF;x=#000000;")}) {
        EXPECT_FALSE(FArea->pastePaletteSelection(text)) << text.toStdString();
        EXPECT_FALSE(FArea->isEditPending());
    }
    // Pasted colours wait as a floating selection: the grid shows them at once, while the history
    // stays as it is until the pending operation is finalized.
    ASSERT_TRUE(FArea->pastePaletteSelection(QStringLiteral("PALETTE-SELECTION:50=#FF8000;52=#000010;")));
    EXPECT_TRUE(FArea->isEditPending());
    EXPECT_EQ(FArea->grid().getTransportMode(), ctmFloating);
    EXPECT_EQ(FArea->grid().getSelectionSize(), 2);
    EXPECT_EQ(FArea->grid().renderPalette().getColorEntry(50), (TRGBTableEntry{0xFF, 0x80, 0x00, 0}));
    EXPECT_EQ(history().getCount(), FBeforeCount);

    FArea->actionFinalizePendingCEOperations();
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(50), (TRGBTableEntry{0xFF, 0x80, 0x00, 0}));
    EXPECT_EQ(frame().getRgbTablePtr()->at(52), (TRGBTableEntry{0x00, 0x00, 0x10, 0}));
    // Pasting replaces the colours of entries 50 and 52. Pixels with these numbers keep them and
    // take on the new colours.
    EXPECT_EQ(pixels(), FBeforePixels);
    EXPECT_FALSE(FArea->isEditPending());
}

} // namespace

namespace {

TEST_F(PaletteEditAreaTest, ContrastPreviewIsStoredOrDroppedAsAWhole)
{
    TBoolArray8 selection{};
    selection[50] = selection[51] = true;
    FArea->grid().setBooleanSelection(selection);

    // Dropped: the frame and the working palette get their colours back, nothing is recorded.
    FArea->setHsbcPreview(0, 0, 100, 0);
    // The preview is pending as soon as it is set, but it gets into the frame only through the
    // explicit write. Cancelling has to take back both.
    EXPECT_TRUE(FArea->isHsbcPending());
    FArea->writePreviewPalette();
    EXPECT_EQ(frame().getRgbTablePtr()->at(50), (TRGBTableEntry{255, 255, 255, 0}));
    FArea->cancelHsbc();
    EXPECT_FALSE(FArea->isHsbcPending());
    expectUnchanged();

    // Stored: one step, only the selected entries changed.
    FArea->setHsbcPreview(0, 0, -100, 0);
    FArea->commitHsbc();
    EXPECT_FALSE(FArea->isHsbcPending());
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    EXPECT_EQ(frame().getRgbTablePtr()->at(50), (TRGBTableEntry{0, 0, 0, 0}));
    EXPECT_EQ(frame().getRgbTablePtr()->at(51), (TRGBTableEntry{0, 0, 0, 0}));
    EXPECT_EQ(frame().getRgbTablePtr()->at(52), FBeforePalette[52]);
}

TEST_F(PaletteEditAreaTest, StencilClicksFollowTheTolerance)
{
    TStencil &stencil = *FProject->stencil();
    // Lists the flagged indexes in ascending order, so the result can be compared with a plain
    // list. The reference to the stencil stays valid because this test keeps one project
    // throughout.
    auto flagged = [&stencil] {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < 256; ++i)
            if (stencil.getStencil(uint8_t(i)))
                result.push_back(i);
        return result;
    };
    // The tolerance widens the click from the slot to entries of similar colour; at 5, the
    // neighbours 49 and 51 are included. A left click flags this group. A right click on an empty
    // stencil flags all the others, which leaves only the group unprotected.
    const struct {
        const char *name;
        bool add;
        int32_t tolerance;
        std::vector<int32_t> expected; // empty with protectAllBut: every index but these
        bool protectAllBut;
    } cases[] = {
        {"left, tolerance 0: only the slot", true, 0, {50}, false},
        {"left, tolerance 5: the near neighbours", true, 5, {49, 50, 51}, false},
        {"right on an empty stencil: everything but the slot", false, 0, {50}, true},
        {"right with tolerance: everything but the near ones", false, 5, {49, 50, 51}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stencil.clear();
        // Read anew for each case, because only the stencil is cleared between them and the steps
        // of earlier presses stay in the history.
        const int32_t before = history().getCount();
        FArea->stencilPress(50, c.add, c.tolerance);
        EXPECT_EQ(history().getCount(), before + 1); // the pixel selection is recorded for undo
        if (!c.protectAllBut) {
            EXPECT_EQ(flagged(), c.expected);
        } else {
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < 256; ++i)
                if (std::find(c.expected.begin(), c.expected.end(), i) == c.expected.end())
                    expected.push_back(i);
            EXPECT_EQ(flagged(), expected);
        }
    }
    // Sweeping adds without further undo records.
    stencil.clear();
    const int32_t before = history().getCount();
    // The second move keeps what the first one flagged, and neither adds a history step; that is
    // the job of the press.
    FArea->stencilMove(10, true, 0);
    FArea->stencilMove(11, true, 0);
    EXPECT_EQ(flagged(), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(history().getCount(), before);
}

// Undo records that cannot be written (a full disk) stop the change they were for: the record
// says why, once, and the palette, the pixels, the stencil and the selection stay as they were.
TEST_F(PaletteEditAreaTest, ChangesWhoseUndoRecordCannotBeWrittenChangeNothing)
{
    // Looks up the project at each call instead of holding on to its stencil, because every case
    // replaces the project.
    const auto stencilFlags = [this] {
        std::vector<bool> flags;
        for (int32_t i = 0; i < 256; ++i)
            flags.push_back(FProject->stencil()->getStencil(uint8_t(i)));
        return flags;
    };
    struct TCase {
        const char *name;
        std::function<void(PaletteEditAreaTest &)> run;
    };
    const TCase cases[] = {
        {"a drag that renumbers the pixels",
         [](PaletteEditAreaTest &t) {
             // Moving makes the pixels follow, so the undo record has pixel data to write as well
             // as the palette.
             t.FArea->setDragAction(ctmMove);
             t.drag(50, 52);
         }},
        {"a press and a drag on the stencil page",
         [](PaletteEditAreaTest &t) {
             // The press fails on its undo record. The move after it must neither flag slot 51 nor
             // show a second message.
             t.FArea->stencilPress(50, true, 0);
             t.FArea->stencilMove(51, true, 0);
         }},
        {"a press that protects every other colour",
         [](PaletteEditAreaTest &t) { t.FArea->stencilPress(40, false, 0); }},
        {"invert stencil", [](PaletteEditAreaTest &t) { t.FArea->invertStencil(); }},
        {"clear stencil", [](PaletteEditAreaTest &t) { t.FArea->clearStencil(); }},
        {"colour selection to stencil",
         [](PaletteEditAreaTest &t) {
             t.FArea->grid().setSelectionMode(csmFloating);
             t.FArea->grid().selectRange(48, 50);
             t.FArea->applyColorSelectionToStencil();
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // With one flag set, clearing and inverting would both visibly change the stencil, so an
        // action that went ahead in spite of the failure would be noticed.
        FProject->stencil()->setStencil(uint8_t(40));
        // A selection to record: without one the record holds nothing that could fail to be written.
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        FProject->pixelSelection()->map()->fill(TRectangle::fromValues(0, 0, 2, 2), true);
        FProject->backupPixelSelection();
        const std::vector<bool> stencilBefore = stencilFlags();
        const bool selectionBefore = FProject->isPixelSelectionEnabled();
        // Forgets dialogs from the preparation, so the single message counted below belongs to the
        // action.
        FEnvironment.dialogs().clearCalls();
        {
            // The inner block ends the limit before the checks run and before the next case builds
            // its project, which may need to write files.
            FileSizeLimit full(0);
            // If the limit had no effect, the records would be written normally and the case would
            // prove nothing.
            ASSERT_TRUE(full.isActive());
            c.run(*this);
        }
        EXPECT_EQ(messageBoxes(), 1u);
        expectUnchanged();
        EXPECT_EQ(stencilFlags(), stencilBefore);
        EXPECT_EQ(FProject->isPixelSelectionEnabled(), selectionBefore);
    }
}

TEST(PaletteWebColorText, PaddedUpperCasedAndNonDigitsCountAsZero)
{
    // Text is padded with zeros on the right to six digits or cut after the sixth. Three digits
    // are not doubled as in CSS: abc gives ABC000, not AABBCC. Characters that are no hex digits
    // become 0 in their place, so GG1234 gives 001234.
    const struct {
        const char *text;
        int32_t expected;
    } cases[] = {{"F0", 0xF00000}, {"GG1234", 0x001234}, {"abc", 0xABC000}, {"1234567", 0x123456}, {"", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWebColorText(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST_F(PaletteEditAreaTest, ChannelEditsFollowTheProjectBitDepthAndAreStoredOnCommit)
{
    TChannelBitDepthSettings bits;
    // Five bits leave the levels 0 to 31 for red. The expected 205 is level 25 scaled back to a
    // byte: 25 * 255 / 31 is 205.6, and the fraction is dropped.
    bits.redBits = 5;
    FProject->projectSettings()->setChannels(bits);
    FArea->loadDataFromProject(FProject.get());
    FArea->grid().setForegroundColor(7);
    FArea->setForegroundChannel(0, 200);
    EXPECT_EQ(FArea->currentPalette().getColorEntry(7).red, 205);
    // Previewed in the frame at once, stored as one step by the commit.
    EXPECT_EQ(frame().getRgbTableEntry(7).red, 205);
    // The edit is already visible in the frame but not in the history; only the commit turns it
    // into a step that can be undone.
    EXPECT_EQ(history().getCount(), FBeforeCount);
    EXPECT_TRUE(FArea->commitPaletteChange());
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    history().undo();
    expectRestored();

    // The colour field: padded text, each channel reduced to its depth.
    FArea->grid().setForegroundColor(9);
    // C8 is padded to C80000, which is red 200 with no green or blue. Red is then reduced to 205
    // just as in the channel edit above.
    ASSERT_TRUE(FArea->applyWebColorText(QStringLiteral("C8")));
    EXPECT_EQ(FArea->currentPalette().getColorEntry(9).red, 205);
    EXPECT_EQ(FArea->currentPalette().getColorEntry(9).green, 0);
    EXPECT_EQ(FArea->currentPalette().getColorEntry(9).blue, 0);
}

TEST_F(PaletteEditAreaTest, QuickActionsWorkBetweenTheForegroundAndTheClickedEntry)
{
    // End colours far apart, so that every entry in between changes.
    TRGBTable8 table = FBeforePalette;
    table[3] = TRGBTableEntry{0, 0, 0, 0};
    table[10] = table[51] = TRGBTableEntry{255, 255, 255, 0};
    frame().setPalette(&table, fpsOverrideBackup);
    // The frame's table was changed directly, so the area must load it before it can work with the
    // new end colours.
    FArea->loadDataFromProject(FProject.get());
    const struct {
        const char *name;
        TQuickPaletteAction action;
        int32_t foreground, clicked;
        // Only entries whose colour really changes are listed. From 3 to 51 the ramp goes down a
        // column in steps of 16, through 19 and 35. From 10 back to 3 it runs along the row
        // against the index order. The end colours stay, so they are not listed.
        std::vector<int32_t> changed;
    } cases[] = {
        {"ramp down a column", qpaRampRGB, 3, 51, {19, 35}},
        {"ramp along a row", qpaRampRGB, 10, 3, {4, 5, 6, 7, 8, 9}},
        {"copy", qpaCopy, 3, 9, {9}},
        {"swap", qpaSwap, 3, 10, {3, 10}},
    };
    int32_t steps = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases build on each other without a reset, so each one compares with the palette its
        // predecessor left.
        const TRGBTable8 before = *frame().getRgbTablePtr();
        FArea->grid().setForegroundColor(c.foreground);
        FArea->setQuickAction(c.action);
        EXPECT_TRUE(FArea->applyQuickAction(c.clicked));
        // An action is used up by the click it was set for, and the next click needs a new one.
        EXPECT_EQ(FArea->quickActionPending(), qpaNone);
        std::vector<int32_t> changed;
        for (int32_t i = 0; i < 256; ++i)
            if (frame().getRgbTableEntry(uint8_t(i)) != before[size_t(i)])
                changed.push_back(i);
        EXPECT_EQ(changed, c.changed);
        if (c.action == qpaCopy) {
            EXPECT_EQ(frame().getRgbTableEntry(9), before[3]);
        }
        EXPECT_EQ(history().getCount(), FBeforeCount + ++steps);
    }
    // Nothing waits: a click applies nothing.
    EXPECT_FALSE(FArea->applyQuickAction(5));
    // Taking back one step per case must lead to the table prepared at the start, not to
    // FBeforePalette, since setting that table directly added no step.
    for (int32_t i = 0; i < steps; ++i)
        history().undo();
    FArea->loadDataFromProject(FProject.get());
    EXPECT_TRUE(rgbTablesEqual(*frame().getRgbTablePtr(), table));
}

TEST_F(PaletteEditAreaTest, GradientFromTheSelectionIsKeptOnlyWhenTheEditorAccepts)
{
    TGradientCollection &gradients = *FProject->getGradients();
    const int32_t before = gradients.getCount();
    FArea->grid().setSelectionMode(csmFloating);
    FArea->grid().selectRange(4, 7);
    QList<int32_t> keys;
    // Plays the part of the gradient editor: it notes which palette index each slot refers to and
    // accepts. The returned value decides whether the gradient is kept.
    auto accept = [&keys](TProject &, TGradient &gradient) {
        for (int32_t i = 0; i < gradient.getLength(); ++i)
            keys.append(gradient.getSlot(i)->paletteIndex);
        return true;
    };
    EXPECT_TRUE(FArea->createGradientFromSelection(accept));
    EXPECT_EQ(keys, (QList<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(gradients.getCount(), before + 1);
    // The new gradient is added at the end, so its index equals the earlier count, and it becomes
    // the selected one.
    EXPECT_EQ(gradients.selectedGradient(), gradients.getGradient(before));
    EXPECT_EQ(history().getCount(), FBeforeCount + 1);
    history().undo();
    EXPECT_EQ(gradients.getCount(), before);

    // Cancelled: the gradient goes again and nothing is recorded.
    const int32_t count = history().getCount();
    EXPECT_FALSE(FArea->createGradientFromSelection([](TProject &, TGradient &) { return false; }));
    EXPECT_EQ(gradients.getCount(), before);
    EXPECT_EQ(history().getCount(), count);

    // The 65th is refused with the message, before the editor opens.
    while (gradients.getCount() < 64)
        gradients.addGradient();
    bool opened = false;
    // The assignment also supplies the return value, so this editor would accept if it were ever
    // opened. A refusal can then come only from the limit.
    EXPECT_FALSE(FArea->createGradientFromSelection([&opened](TProject &, TGradient &) { return opened = true; }));
    EXPECT_FALSE(opened);
    EXPECT_EQ(gradients.getCount(), 64);
    ASSERT_GT(messageBoxes(), 0u);
    EXPECT_EQ(lastMessage(), getTextValue(QStringLiteral("STRING_CONST.gradient.maxReached")));
}

TEST_F(PaletteEditAreaTest, ColourEditorUpdatesReachTheFrameWithoutAnUndoStep)
{
    FArea->colorEditorUpdate(10, 20, 30, 12);
    EXPECT_EQ(frame().getRgbTableEntry(12), (TRGBTableEntry{10, 20, 30, 0}));
    EXPECT_EQ(FArea->currentPalette().getColorEntry(12), (TRGBTableEntry{10, 20, 30, 0}));
    EXPECT_EQ(history().getCount(), FBeforeCount);
    // The last index is 255. Cut down to a byte, 300 would become 44 and hit a real entry, so it
    // has to be ignored before such a conversion.
    FArea->colorEditorUpdate(1, 2, 3, 300); // no such entry
    // The updates so far are only in the working palette and the frame. The commit makes them one
    // step, which the undo then takes back.
    EXPECT_TRUE(FArea->commitPaletteChange());
    history().undo();
    expectRestored();
}

TEST_F(PaletteEditAreaTest, StencilAndColourSelectionCopyBothWaysAndTheFileRoundTrips)
{
    TStencil &stencil = *FProject->stencil();
    FArea->grid().setSelectionMode(csmFloating);
    FArea->grid().selectRange(48, 50);
    FArea->applyColorSelectionToStencil();
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_EQ(stencil.getStencil(uint8_t(i)), i >= 48 && i <= 50) << i;
    ASSERT_TRUE(FProject->pixelSelection()->active());

    // Emptied first, so the three entries selected next can only have come from the stencil.
    FArea->grid().clearSelection();
    FArea->applyStencilToColorSelection();
    EXPECT_EQ(FArea->grid().getSelectionSize(), 3);
    EXPECT_EQ(FArea->grid().firstSelected(), 48);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("s.stn"));
    // Saving and loading return an error text, and an empty one means success. Clearing the
    // stencil in between makes sure the flags found afterwards were read from the file.
    EXPECT_TRUE(FArea->saveStencil(file).isEmpty());
    FArea->clearStencil();
    EXPECT_TRUE(stencil.isEmpty());
    EXPECT_TRUE(FArea->loadStencil(file).isEmpty());
    EXPECT_TRUE(stencil.getStencil(49));
    EXPECT_FALSE(stencil.getStencil(51));

    // A file of another size is refused and the stencil stays.
    QFile wrong(folder.filePath(QStringLiteral("w.stn")));
    ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
    // All 100 bytes are set to 1, so reading even part of the file would flag index 0, which is
    // checked below.
    wrong.write(QByteArray(100, 1));
    // Closing writes out the buffered bytes, so the load sees the file at its full 100 bytes.
    wrong.close();
    EXPECT_FALSE(FArea->loadStencil(wrong.fileName()).isEmpty());
    EXPECT_TRUE(stencil.getStencil(49));
    EXPECT_FALSE(stencil.getStencil(0));

    // An empty stencil clears the colour selection.
    FArea->clearStencil();
    // Something must be selected beforehand, otherwise an action that did nothing would pass as
    // well.
    FArea->grid().selectRange(1, 2);
    FArea->applyStencilToColorSelection();
    EXPECT_FALSE(FArea->grid().isSelectionActive());
}

} // namespace
