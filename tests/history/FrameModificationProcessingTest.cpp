/*
 * Checks what happens to a painted frame after a tool's stroke: pixels outside the selection are
 * put back, follow-up steps for patterns, stereo and tile maps run, and the change becomes an undo
 * record. A typical test backs up the active frame, paints and marks pixels, hands the painted
 * rectangle to the processing object and takes out the recorded operation. The backup has to
 * precede the painting, because it supplies the old pixels. Hooks and presets are global, so the
 * fixture resets them after each test. Selection changes are checked against a backup of the
 * selection map.
 */
#include "core/BooleanMap.h"
#include "core/Preferences.h"
#include "history/BitmapOperation.h"
#include "history/FrameModificationProcessing.h"
#include "history/OperationHistory.h"
#include "history/PaletteOperation.h"
#include "history/PixelSelectionOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/Stencil.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "FileSizeLimit.h"
#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t projectWidth = 16;
constexpr int32_t projectHeight = 8;
// Painted pixels are recognised by this value, so a check that a pixel was put back tells
// something only where the old pixel differs from 200.
constexpr uint8_t strokeValue = 200;

class FrameModificationProcessingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp, including one inside makeProject, makes the test framework
        // skip the test body, so the tests can use the project without checking it again.
        ASSERT_TRUE(FEnv.isValid());
        makeProject(projectWidth, projectHeight, false);
    }
    void TearDown() override
    {
        // Hooks are cleared before the project goes away. The lambdas registered by the tests
        // capture locals of a test body that has already returned, so they must not be called from
        // here on.
        registerCanvasDrawingProcessorHooks({});
        registerTileMapCanvasHooks({});
        appPresets.antiAlias = false;
        FProject.reset();
    }

    // Replaces the current project, so pointers taken from the earlier one must not be used
    // afterwards. Frame 1 becomes the active frame, the same one that frame() reads and the tests
    // process.
    void makeProject(int32_t width, int32_t height, bool alpha)
    {
        FProject = createHistoryTestProject(1, 2, width, height, alpha);
        ASSERT_TRUE(FProject);
        FProject->setActiveFrameIndex(1);
    }
    // Looked up afresh on each call, which keeps layer() and frame() right after a test has
    // swapped the project through makeProject.
    TProjectLayer *layer() const { return FProject->getLayerStack().layerAt(0); }
    TFrame *frame(TFrameContainerType plane = fctIndexedColor) const
    {
        return layer()->framePlanes()->getFrame(plane, 1);
    }
    // Returns a deep copy, so the result keeps the old pixels while the frame is painted on. Rows
    // lie one after another without gaps, which is why beforeAt can find a pixel at y * width + x.
    static QByteArray bytes(const TFrame *frame)
    {
        // The pixels only: the block's spare bytes past them are never written.
        return QByteArray(reinterpret_cast<const char *>(frame->Picture.Address()),
                          qsizetype(frame->width()) * frame->height());
    }
    // Selects the columns left of x.
    void selectColumnsBefore(int32_t x)
    {
        // The selection starts from whatever enabling it gives and only gains pixels here. With x
        // = 6, columns 0 to 5 are set in each row.
        ASSERT_TRUE(FProject->enablePixelSelection(true));
        TBooleanMap *map = FProject->pixelSelection()->map();
        for (int32_t y = 0; y < map->height(); ++y)
            for (int32_t i = 0; i < x; ++i)
                map->setValue(i, y);
    }
    // A tool's change: the backups hold the frame before, the stroke is painted and marked.
    void stroke(const TRectangle &area, TFrameContainerType plane = fctIndexedColor)
    {
        // The backup must be taken before the first setPixel. Taken later it would already hold
        // the stroke, and there would be no old pixels to restore or record.
        FProject->backupActiveFrameData();
        // Holds the one plane being painted, so a later comparison with FBefore has to read that
        // same plane.
        FBefore = bytes(frame(plane));
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x) {
                frame(plane)->setPixel(x, y, strokeValue);
                // The modification map tells the processing which pixels the tool touched; the
                // rectangle alone is only their bounds.
                FProject->modificationMap()->setValue(x, y);
            }
    }
    // The cast turns the signed char of the byte array back into a pixel value; without it a value
    // such as 200 could come out negative.
    uint8_t beforeAt(int32_t x, int32_t y) const { return uint8_t(FBefore[y * frame()->width() + x]); }
    // The single pixel record inside a recorded combined operation.
    static TBitmapOperation *pixelRecord(TCombinedOperation &combined)
    {
        // Gives null as soon as the nesting is not exactly one multi-frame operation with one
        // bitmap operation in it. The callers assert on that before they read the area. The
        // pointer belongs to the combined operation and dies with it.
        if (combined.operations().size() != 1)
            return nullptr;
        auto *multiFrame = dynamic_cast<TMultiFrameOperation *>(combined.operations()[0].get());
        if (!multiFrame || multiFrame->multiBitmapOperation()->bitmapOperations().size() != 1)
            return nullptr;
        return multiFrame->multiBitmapOperation()->bitmapOperations()[0].get();
    }

    // Declared before the project so that it is destroyed after it.
    THistoryTestEnvironment FEnv;
    std::unique_ptr<TProject> FProject;
    QByteArray FBefore;
};

TEST_F(FrameModificationProcessingTest, PixelsOutsideTheSelectionComeBackAndTheRecordCoversWhatStayedChanged)
{
    selectColumnsBefore(6);
    const TRectangle area = TRectangle::fromValues(2, 2, 10, 3);
    // The stroke covers columns 2 to 11 and rows 2 to 4, so it crosses the selection edge between
    // columns 5 and 6.
    stroke(area);

    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    const TRectangle result = processing.processModification(layer()->id(), 1, area,
                                                             TCanvasModificationProcessingOptions{cmpoRestorByPixelSelection});
    // The returned area stays the full stroke, since the restored pixels have changed on screen as
    // well.
    EXPECT_EQ(result, area);
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        for (int32_t x = area.left; x < area.left + area.width; ++x)
            ASSERT_EQ(frame()->getPixel(x, y), x < 6 ? strokeValue : beforeAt(x, y)) << x << "," << y;
    // Taken after the restore, because redo has to lead back to this state and not to the raw
    // stroke.
    const QByteArray after = bytes(frame());

    ASSERT_TRUE(processing.hasRecordedOperation());
    std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_TRUE(recorded);
    // Consuming hands over ownership and leaves the processing object empty.
    EXPECT_FALSE(processing.hasRecordedOperation());
    TBitmapOperation *record = pixelRecord(*recorded);
    ASSERT_NE(record, nullptr);
    // Columns 6 to 11 went back to their old values, so only columns 2 to 5 still differ from the
    // backup. That gives a record 4 wide and 3 high at 2,2.
    EXPECT_EQ(record->affectedColorArea(), TRectangle::fromValues(2, 2, 4, 3));

    TOperationHistory &history = *FProject->operationHistory();
    history.append(std::move(recorded));
    history.undo();
    EXPECT_EQ(bytes(frame()), FBefore);
    history.redo();
    EXPECT_EQ(bytes(frame()), after);
}

TEST_F(FrameModificationProcessingTest, WithoutTheRestoreOptionTheWholeStrokeStaysAndIsRecorded)
{
    selectColumnsBefore(6);
    const TRectangle area = TRectangle::fromValues(2, 2, 10, 3);
    stroke(area);

    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(processing.processModification(layer()->id(), 1, area, {}), area);
    // Column 11, row 4 is the far corner of the stroke and lies outside the selection. It keeps
    // the stroke because no option asked for a restore.
    EXPECT_EQ(frame()->getPixel(11, 4), strokeValue);
    std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_TRUE(recorded);
    TBitmapOperation *record = pixelRecord(*recorded);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->affectedColorArea(), area);
}

TEST_F(FrameModificationProcessingTest, TheAlphaPlaneIsRestoredOnlyWhenItIsEdited)
{
    makeProject(projectWidth, projectHeight, true);
    selectColumnsBefore(4);
    const TRectangle area = TRectangle::fromValues(0, 0, 8, 2);
    // Only the alpha plane is painted, so FBefore holds alpha pixels here.
    stroke(area, fctAlpha);
    const QByteArray alphaBefore = FBefore;
    for (const bool editAlpha : {false, true}) {
        SCOPED_TRACE(editAlpha);
        // Row 0 is painted again so that both passes begin with the stroke in columns 0 to 7,
        // whatever the pass before did to it.
        for (int32_t x = 0; x < 8; ++x)
            frame(fctAlpha)->setPixel(x, 0, strokeValue);
        TPlaneTypeSet planes{fctIndexedColor};
        if (editAlpha)
            planes.include(fctAlpha);
        // The plane set decides which planes may be restored. In the first pass it lacks alpha, so
        // the alpha stroke has to survive outside the selection too.
        TFrameModificationProcessing processing(FProject.get(), false, planes);
        processing.processModification(layer()->id(), 1, area,
                                       TCanvasModificationProcessingOptions{cmpoRestorByPixelSelection});
        EXPECT_EQ(frame(fctAlpha)->getPixel(3, 0), strokeValue);
        // Column 7 is outside the selected columns 0 to 3. Index 7 of the saved bytes is the same
        // pixel, as row 0 starts at index 0.
        EXPECT_EQ(frame(fctAlpha)->getPixel(7, 0), editAlpha ? uint8_t(alphaBefore[7]) : strokeValue);
    }
}

TEST_F(FrameModificationProcessingTest, WithoutUndoRecordingNothingIsEverRecorded)
{
    const TRectangle area = TRectangle::fromValues(1, 1, 3, 3);
    stroke(area);
    TFrameModificationProcessing processing(FProject.get(), false, TPlaneTypeSet{fctIndexedColor});
    // This switch must not override the false given to the constructor: without undo recording
    // there is still no operation, and consuming yields null.
    processing.setRecordFrameUndoData(true);
    EXPECT_EQ(processing.processModification(layer()->id(), 1, area, {}), area);
    EXPECT_FALSE(processing.hasRecordedOperation());
    EXPECT_FALSE(processing.consumeRecordedOperation());
}

TEST_F(FrameModificationProcessingTest, AnAreaOutsideTheProjectGivesAnEmptyAreaAndNoRecord)
{
    // The project spans columns 0 to 15 and rows 0 to 7. The first area starts at column 16, the
    // second ends at column -5 and row -5, and the third lies inside but has no width.
    for (const TRectangle area : {TRectangle::fromValues(projectWidth, 0, 4, 4), TRectangle::fromValues(-9, -9, 5, 5),
                                  TRectangle::fromValues(2, 2, 0, 3)}) {
        SCOPED_TRACE(testing::Message() << area.left << "," << area.top << " " << area.width << "x" << area.height);
        FProject->backupActiveFrameData();
        // Makes the frame differ from its backup, so a missing record comes from the empty area
        // and not from an unchanged frame. Adding 1 changes the pixel even at 255, which wraps to
        // 0.
        frame()->setPixel(0, 0, uint8_t(frame()->getPixel(0, 0) + 1));
        TFrameModificationProcessing frames(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
        EXPECT_TRUE(frames.processModification(layer()->id(), 1, area, {cmpoRestorByPixelSelection}).isEmpty());
        EXPECT_FALSE(frames.hasRecordedOperation());
        TPixelSelectionModificationProcessing selection(FProject.get(), true);
        EXPECT_TRUE(selection.processModification(area, {}).isEmpty());
        EXPECT_FALSE(selection.hasRecordedOperation());
    }
}

TEST_F(FrameModificationProcessingTest, RestoringWorksOnRowsOfTheLargestProjectWidth)
{
    // One more than the largest signed 16-bit value, so a width or end column kept in such a type
    // would overflow here.
    constexpr int32_t wide = 32768;
    makeProject(wide, 2, false);
    selectColumnsBefore(wide / 2);
    const TRectangle area = TRectangle::fromValues(0, 0, wide, 2);
    stroke(area);

    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(processing.processModification(layer()->id(), 1, area, {cmpoRestorByPixelSelection}), area);
    EXPECT_EQ(frame()->getPixel(0, 1), strokeValue);
    EXPECT_EQ(frame()->getPixel(wide / 2 - 1, 1), strokeValue);
    // Checks both sides of the selection edge, columns 16383 and 16384, and both ends of the row.
    // Row 1 is used because its pixels also depend on the row offset: the last one sits at index
    // 65535.
    EXPECT_EQ(frame()->getPixel(wide / 2, 1), beforeAt(wide / 2, 1));
    EXPECT_EQ(frame()->getPixel(wide - 1, 1), beforeAt(wide - 1, 1));
    std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_TRUE(recorded);
    ASSERT_NE(pixelRecord(*recorded), nullptr);
    EXPECT_EQ(pixelRecord(*recorded)->affectedColorArea(), TRectangle::fromValues(0, 0, wide / 2, 2));
}

TEST_F(FrameModificationProcessingTest, AFailedRecordIsReportedAndTheChangeTakenBack)
{
    const TRectangle area = TRectangle::fromValues(1, 1, 4, 4);
    stroke(area);
    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    {
        // The limit lives only in this block, around the processing call, so the checks below run
        // after it has gone.
        FileSizeLimit full(0);
        ASSERT_TRUE(full.isActive());
        processing.processModification(layer()->id(), 1, area, {});
    }
    EXPECT_TRUE(processing.recordFailed());
    EXPECT_FALSE(processing.hasRecordedOperation());
    EXPECT_GE(FEnv.takeErrorCount(), 1u);
    // A change that could not be recorded could not be undone either, so the frame has to be back
    // at its state before the stroke.
    EXPECT_EQ(bytes(frame()), FBefore);
}

// --- the follow-up steps after the restore --------------------------------------------------------

struct TFollowUpCase {
    const char *name;
    TCanvasModificationProcessingOptions options;
    bool pattern;
    bool stereo;
    bool tileSync;
    bool modifyTiles;
    // The names of the hooks in the order they ran, each closed by a semicolon. An empty string
    // means that no follow-up step may run.
    std::string expectedCalls;
    TRectangle expectedArea;
};
// The case's name in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TFollowUpCase &c, std::ostream *out)
{
    *out << c.name;
}

class FrameModificationFollowUpTest : public FrameModificationProcessingTest,
                                      public ::testing::WithParamInterface<TFollowUpCase> {};

TEST_P(FrameModificationFollowUpTest, ExactlyOneFollowUpRunsAndItsAreaJoins)
{
    const TFollowUpCase &c = GetParam();
    if (c.tileSync)
        FProject->projectType = ptTileMap;
    std::string calls;
    // Kept to compare addresses in the hook, which shows whether the project's own map was passed
    // on or some other one.
    TBooleanMap *projectMap = FProject->modificationMap();
    // The fields are filled by position: a test for whether a step is active is followed by the
    // step itself. The lambdas capture locals by reference and so may run only while this test
    // body does.
    registerCanvasDrawingProcessorHooks(TCanvasDrawingProcessorHooks{
        [&](TProject &) { return c.pattern; },
        [&](TProject &, TFrame *primary, TFrame *, TBooleanMap *map, const TRectangle &) {
            EXPECT_EQ(primary, frame());
            calls += map == projectMap ? "pattern;" : map ? "pattern(other map);" : "pattern(no map);";
        },
        [&](TProject &) { return c.stereo; },
        [&](TProject &, TFrame *, TFrame *, TBooleanMap *, const TRectangle &) {
            calls += "stereo;";
            // Joined with the stroke at columns 1 to 3 and rows 1 to 3, this gives columns 1 to 12
            // and rows 0 to 3, the 1,0,12,4 of the stereo case.
            return TRectangle::fromValues(10, 0, 3, 3);
        },
        {}});
    registerTileMapCanvasHooks(TTileMapCanvasHooks{
        [&](TProject &) { return c.tileSync; }, [&](TProject &) { return c.modifyTiles; },
        [&](TProject &, const TRectangle &, const TRectangle &, TBooleanMap *, const QString &, int32_t) {
            calls += "propagate;";
            // Reaches column 13 and row 5, so the joined area becomes 1,1,13,5.
            return TRectangle::fromValues(12, 4, 2, 2);
        },
        [&](TProject &project, const QString &, int32_t, TBitmapBrush *, TRectangle &area, TCombinedOperation *operation) {
            calls += "broker;";
            // This hook grows the area it is given instead of returning one. Adding column 0, row
            // 6 turns 1,1,3,3 into 0,1,4,6.
            area.include(TRectangle::fromValues(0, 6, 1, 1));
            // The operation may be null. When it is there, an empty operation is added so that the
            // test can see the order of the entries.
            if (operation)
                operation->addOperation(std::make_unique<TCombinedOperation>(project.operationHistory(), QString()));
        }});
    const TRectangle area = TRectangle::fromValues(1, 1, 3, 3);
    stroke(area);

    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(processing.processModification(layer()->id(), 1, area, c.options), c.expectedArea);
    EXPECT_EQ(calls, c.expectedCalls);
    std::unique_ptr<TCombinedOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_TRUE(recorded);
    // The pixel record comes after whatever the broker added.
    ASSERT_FALSE(recorded->operations().empty());
    EXPECT_NE(dynamic_cast<TMultiFrameOperation *>(recorded->operations().back().get()), nullptr);
    // The broker case has its own added entry plus the pixel record; the others have the pixel
    // record alone.
    EXPECT_EQ(recorded->operations().size(), c.expectedCalls == "broker;" ? 2u : 1u);
}

// Must equal the area painted in the test body, as the cases without a follow-up step expect
// exactly this area back.
const TRectangle strokeArea = TRectangle::fromValues(1, 1, 3, 3);
const TRectangle wholeProject = TRectangle::fromValues(projectWidth, projectHeight);

// Pattern is tried before stereo, and a step runs only if both its option and its hook allow it.
// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, FrameModificationFollowUpTest,
    ::testing::Values(
        TFollowUpCase{"PatternDrawingCoversTheProject", {cmpoPatternDrawing}, true, false, false, false, "pattern;",
                      wholeProject},
        TFollowUpCase{"PatternCopyPassesNoMap", {cmpoPatternCopy}, true, false, false, false, "pattern(no map);",
                      wholeProject},
        TFollowUpCase{"PatternWinsOverStereo", {cmpoPatternDrawing, cmpoSimpleStereoDrawing}, true, true, false, false,
                      "pattern;", wholeProject},
        TFollowUpCase{"PatternOptionWithPatternOffFallsToStereo", {cmpoPatternDrawing, cmpoSimpleStereoDrawing}, false,
                      true, false, false, "stereo;", TRectangle::fromValues(1, 0, 12, 4)},
        TFollowUpCase{"StereoOff", {cmpoSimpleStereoDrawing}, false, false, false, false, "", strokeArea},
        TFollowUpCase{"PreviewInModifyTilesPropagates", {cmpoTileMappingPreview, cmpoTileMapping}, false, false, true,
                      true, "propagate;", TRectangle::fromValues(1, 1, 13, 5)},
        TFollowUpCase{"PreviewOtherwiseGoesToTheBroker", {cmpoTileMappingPreview, cmpoTileMapping}, false, false, true,
                      false, "broker;", TRectangle::fromValues(0, 1, 4, 6)},
        TFollowUpCase{"NoSyncModeNoTileStep", {cmpoTileMapping}, false, false, false, true, "", strokeArea}),
    [](const ::testing::TestParamInfo<TFollowUpCase> &info) { return std::string(info.param.name); });

TEST_F(FrameModificationProcessingTest, UndoingABitmapOperationRepeatsTheRestoredPixelsOverThePattern)
{
    std::vector<TRectangle> repeats;
    registerCanvasDrawingProcessorHooks(TCanvasDrawingProcessorHooks{
        [](TProject &) { return true; },
        [&](TProject &, TFrame *, TFrame *, TBooleanMap *map, const TRectangle &area) {
            EXPECT_EQ(map, nullptr);
            repeats.push_back(area);
        },
        {}, {}, {}});
    TOperationHistory &history = *FProject->operationHistory();
    auto operation = std::make_unique<TBitmapOperation>(&history, QString(), 1, layer()->id());
    // No pixel is edited after this, so the repeats counted below depend on the stored area and
    // not on a visible change.
    ASSERT_TRUE(operation->store(TRectangle::fromValues(2, 3, 4, 2), TPlaneTypeSet{fctIndexedColor}, false));
    history.append(std::move(operation));

    history.undo();
    history.redo();
    // One repeat comes from the undo and one from the redo, both for exactly the stored rectangle.
    EXPECT_EQ(repeats, (std::vector<TRectangle>{TRectangle::fromValues(2, 3, 4, 2), TRectangle::fromValues(2, 3, 4, 2)}));
}

TEST_F(FrameModificationProcessingTest, AntiAliasingRunsOnlyWithTheSwitchAndTheOptionAndStaysUndoable)
{
    // A staircase: rows of different length give the smoothing edges to work on.
    FProject->backupActiveFrameData();
    FBefore = bytes(frame());
    TRectangle area = TRectangle::emptyRectangle();
    // Row y gets 2 + 2 * y pixels, from 2 in row 0 to 12 in row 5, so the area grows to 12 by 6.
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 2 + 2 * y; ++x) {
            frame()->setPixel(x, y, strokeValue);
            FProject->modificationMap()->setValue(x, y);
            area.include(TPoint(x, y));
        }
    const QByteArray painted = bytes(frame());

    struct TCase {
        bool presetOn;
        TCanvasModificationProcessingOptions options;
    };
    // Either condition alone must leave the pixels as painted. Nothing is recorded here, and the
    // same staircase serves the final run.
    for (const TCase &c : {TCase{false, {fmpoAntiAliasing}}, TCase{true, {}}}) {
        appPresets.antiAlias = c.presetOn;
        TFrameModificationProcessing processing(FProject.get(), false, TPlaneTypeSet{fctIndexedColor});
        processing.processModification(layer()->id(), 1, area, c.options);
        EXPECT_EQ(bytes(frame()), painted);
    }

    appPresets.antiAlias = true;
    TFrameModificationProcessing processing(FProject.get(), true, TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(processing.processModification(layer()->id(), 1, area, {fmpoAntiAliasing}), area);
    EXPECT_NE(bytes(frame()), painted);
    TOperationHistory &history = *FProject->operationHistory();
    history.append(processing.consumeRecordedOperation());
    history.undo();
    // The backup dates from before the staircase, so one undo removes the painting and the
    // smoothing together.
    EXPECT_EQ(bytes(frame()), FBefore);
}

// --- selection changes ----------------------------------------------------------------------------

TEST_F(FrameModificationProcessingTest, SelectionChangesAreRecordedAgainstTheBackupMap)
{
    ASSERT_TRUE(FProject->enablePixelSelection(true));
    FProject->pixelSelection()->map()->setValue(0, 0);
    // Pixel 0,0 is set before the backup and belongs to the old state; the two pixels set after it
    // are the change.
    FProject->backupPixelSelection();
    TBooleanMap *map = FProject->pixelSelection()->map();
    map->setValue(3, 2);
    map->setValue(5, 4);

    TPixelSelectionModificationProcessing without(FProject.get(), false);
    // Columns -2 to 27 are cut to the project's 0 to 15, while the 6 rows already fit.
    EXPECT_EQ(without.processModification(TRectangle::fromValues(-2, 0, 30, 6), {}), TRectangle::fromValues(0, 0, 16, 6));
    EXPECT_FALSE(without.hasRecordedOperation());

    TPixelSelectionModificationProcessing processing(FProject.get(), true);
    EXPECT_EQ(processing.processModification(TRectangle::fromValues(0, 0, 10, 6), {}),
              TRectangle::fromValues(0, 0, 10, 6));
    ASSERT_TRUE(processing.hasRecordedOperation());
    std::unique_ptr<TPixelSelectionOperation> recorded = processing.consumeRecordedOperation();
    ASSERT_TRUE(recorded);
    EXPECT_FALSE(processing.hasRecordedOperation());
    // The record shrinks to the pixels that differ from the backup: 3,2 and 5,4 span columns 3 to
    // 5 and rows 2 to 4.
    EXPECT_EQ(recorded->affectedArea(), TRectangle::fromValues(3, 2, 3, 3));

    TOperationHistory &history = *FProject->operationHistory();
    history.append(std::move(recorded));
    history.undo();
    // Fetched again because the undo may have put another map in place of the one held so far.
    map = FProject->pixelSelection()->map();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->getValue(0, 0));
    EXPECT_FALSE(map->getValue(3, 2));
    EXPECT_FALSE(map->getValue(5, 4));
}

} // namespace
