#include "core/AppEventQueue.h"
#include "core/BooleanMap.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/ToolSettings.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "history/SelectionUtils.h"
#include "image/FourPointTransformation.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "image/TransformationMap.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingSelectionOperations.h"
#include "tilemap/FloatingSelectionUtils.h"
#include "tilemap/FloatingTestProject.h"
#include "tools/PixelTransformationTool.h"
#include "tools/TellingBrush.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// Mirrors the source left to right at a fixed project position: a transformation whose result
// shows where its pixels came from.
class TMirrorProvider : public ITransformationProvider {
public:
    TMirrorProvider(TPoint sourceSize, TPoint position) : FPosition(position)
    {
        EXPECT_TRUE(FMap.setSize(sourceSize.x, sourceSize.y));
        for (int32_t y = 0; y < FMap.height(); ++y)
            for (int32_t x = 0; x < FMap.width(); ++x)
                FMap.map()[y * FMap.width() + x] = TTransFormationMapEntry{float(FMap.width() - 1 - x), float(y)};
    }
    TTransFormationMap *getTransFormationMap() override { return &FMap; }
    TPoint getTargetPosition() override { return FPosition; }
    TRectangle getTargetLimit() override { return TRectangle::emptyRectangle(); }
    TRectangle getEffectiveTargetArea() override
    {
        return TRectangle{FPosition.x, FPosition.y, FMap.width(), FMap.height()};
    }
    bool update(const TRectangle &, bool) override { return false; }
    uint32_t getHash(bool) override { return 0; }

private:
    TTransFormationMap FMap;
    TPoint FPosition;
};

// A map given entry by entry, for the selection transfer.
class TListedMapProvider : public ITransformationProvider {
public:
    TListedMapProvider(int32_t width, int32_t height, std::vector<TTransFormationMapEntry> entries,
                       TPoint targetPosition)
        : FTargetPosition(targetPosition)
    {
        EXPECT_TRUE(FMap.setSize(width, height));
        for (size_t i = 0; i < entries.size(); ++i)
            FMap.map()[i] = entries[i];
    }
    TTransFormationMap *getTransFormationMap() override { return &FMap; }
    TPoint getTargetPosition() override { return FTargetPosition; }
    TRectangle getTargetLimit() override { return TRectangle::emptyRectangle(); }
    TRectangle getEffectiveTargetArea() override { return TRectangle{0, 0, FMap.width(), FMap.height()}; }
    bool update(const TRectangle &, bool) override { return false; }
    uint32_t getHash(bool) override { return 0; }

private:
    TTransFormationMap FMap;
    TPoint FTargetPosition;
};

// The smallest complete tool: a mirror at a fixed position. Its removeAndStop does what the canvas
// tools do: the lifted pixels stay cut, nothing is placed, the selection goes.
class TMirrorTool : public TAbstractPixelTransformationTool {
public:
    TMirrorTool(IDrawingFramework *framework, TSourceType sourceType) : TAbstractPixelTransformationTool(framework)
    {
        FSourceType = sourceType;
    }
    using TAbstractPixelTransformationTool::getTransformationOverlay;
    using TAbstractPixelTransformationTool::placeTransformedPixels;

    void postProcessAndStoreChanges() override {}
    TToolIdentifier getId() override { return tlUndefined; }
    QString getHint() override { return QString(); }
    std::shared_ptr<ITransformationProvider> createTransformationProvider() override
    {
        FTransformationProvider = std::make_shared<TMirrorProvider>(getSourceSize(), position);
        return FTransformationProvider;
    }
    void transformFrames(IFrameProvider &sourceFrames, int32_t firstSourceFrame, TFramePlanes &targetFrames) override
    {
        sourceWidthsSeen.push_back(sourceFrames.getFrameWidth());
        for (int32_t t = 1, s = firstSourceFrame; t <= targetFrames.frameCount() && s <= sourceFrames.getFrameCount();
             ++t, ++s) {
            sourceFrames.setActiveFrameIndex(s);
            sourceFrames.refresh();
            FTransformationMapper->transform(*FTransformationProvider, sourceFrames, targetFrames, t);
        }
    }
    void removeAndStop() override
    {
        TProject *project = getActiveProject();
        if (!FActive || project == nullptr || FSourceType != stCanvas || FMode != tmTransform) {
            stop(false);
            return;
        }
        // What was done stays done: the bookmark goes before anything is recorded.
        FUndoHistoryBookmark = -1;
        FUndoHistoryBookmarkInitialCutOperation = -1;
        if (!FFloatingPixelInitiallyActive)
            project->floatingPixelDefinition()->release();
        TSelectionUtils::removeSelection(*project);
        restoreFloatingSelection();
        reset();
    }

    TPoint position{0, 0};
    std::vector<int32_t> sourceWidthsSeen; // by transformFrames, per call
};

using tooltest::TShortcutTable;

constexpr uint16_t keyEscape = 0x1B;
constexpr uint16_t keyReturn = 0x0D;
constexpr uint16_t keyB = 0x42;
constexpr uint16_t keyDelete = 0x2E;

class PixelTransformationToolTest : public FloatingTestProject {
protected:
    void SetUp() override
    {
        FloatingTestProject::SetUp();
        registerDrawingProcessorHooks();
        FSavedSettings = transformationSettings;
        transformationSettings = TTransformationSettings{};
        FBrush = std::make_unique<TBitmapBrush>();
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(keyEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(keyReturn, {});
        FShortcuts.table["shortCutSendBrushToContainer"] = shortCutOfKey(keyB, {});
        FShortcuts.table["shortCutRemoveFloatingObject"] = shortCutOfKey(keyDelete, {});
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        FTools.clear();
        FFramework.reset();
        setKeyboardShortcutLookup(nullptr);
        FBrush.reset();
        transformationSettings = FSavedSettings;
        unregisterDrawingProcessorHooks();
        FloatingTestProject::TearDown();
    }

    // The project every case works on, with the framework over it.
    TProject &useProject(int32_t frames = 4)
    {
        TProject &project = makeProject(2, frames, 16, 8);
        FFramework = std::make_unique<TTestDrawingFramework>(&project, FBrush.get());
        return project;
    }
    void makeBrush(int32_t frames, int32_t currentFrame)
    {
        ASSERT_NO_FATAL_FAILURE(tooltest::makeTellingBrush(*FBrush, frames, currentFrame));
    }
    static uint8_t brushPixel(int32_t frame, int32_t x, int32_t y) { return tooltest::tellingBrushPixel(frame, x, y); }

    // Made, made active and prepared as the tool manager does.
    TMirrorTool &startTool(TAbstractPixelTransformationTool::TSourceType sourceType, bool expectPrepared = true)
    {
        FTools.push_back(std::make_unique<TMirrorTool>(FFramework.get(), sourceType));
        TMirrorTool &tool = *FTools.back();
        tool.setActive(true);
        EXPECT_EQ(tool.prepare(), expectPrepared);
        return tool;
    }
    static TOperationHistory &history(TProject &project) { return *project.operationHistory(); }

    std::unique_ptr<TBitmapBrush> FBrush;
    std::unique_ptr<TTestDrawingFramework> FFramework;
    std::vector<std::unique_ptr<TMirrorTool>> FTools;
    TShortcutTable FShortcuts;

private:
    TTransformationSettings FSavedSettings;
};

// --- placing the brush ---------------------------------------------------------------------------------

// With all frames the brush's current frame lands on the project's active frame; frames that would
// fall before frame 1 or past the project's end are left out. Without, one frame.
TEST_F(PixelTransformationToolTest, PlacingBrushFramesOntoProjectFrames)
{
    struct Case {
        const char *name;
        int32_t brushFrames;
        int32_t brushCurrent;
        int32_t projectActive;
        bool allFrames;
        std::map<int32_t, int32_t> brushFrameOfProjectFrame; // project frames not listed stay
    };
    const Case cases[] = {
        {"current 2 onto 1: brush 2, 3 to 1, 2", 3, 2, 1, true, {{1, 2}, {2, 3}}},
        {"current 1 onto 3: past the end left out", 3, 1, 3, true, {{3, 1}, {4, 2}}},
        {"current 3 onto 2: brush 2, 3 to 1, 2", 3, 3, 2, true, {{1, 2}, {2, 3}}},
        {"single frame: current onto active", 3, 2, 3, false, {{3, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = useProject(4);
        makeBrush(c.brushFrames, c.brushCurrent);
        project.setActiveFrameIndex(c.projectActive);
        TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
        ASSERT_EQ(tool.mode(), TAbstractPixelTransformationTool::tmPlace);
        ASSERT_EQ(tool.brush(), FBrush.get());
        const auto before = snapshot(project);
        const int32_t position = history(project).getPosition();

        const TRectangle changed = tool.placeTransformedPixels(TPoint(5, 4), c.allFrames);
        EXPECT_EQ(changed, (TRectangle{5, 4, 3, 2}));
        // One undo step for all frames.
        EXPECT_EQ(history(project).getPosition(), position + 1);
        for (int32_t f = 1; f <= 4; ++f) {
            SCOPED_TRACE(f);
            const auto found = c.brushFrameOfProjectFrame.find(f);
            if (found == c.brushFrameOfProjectFrame.end()) {
                EXPECT_EQ(pixels(project, 0, f), before[size_t(f - 1)]);
                continue;
            }
            // Mirrored: the brush's last column comes first.
            EXPECT_EQ(pixel(project, 0, f, 5, 4), brushPixel(found->second, 2, 0));
            EXPECT_EQ(pixel(project, 0, f, 7, 5), brushPixel(found->second, 0, 1));
            EXPECT_EQ(pixel(project, 0, f, 4, 4), original(0, f, 4, 4));
        }
        // Only the active layer is changed.
        for (int32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(pixels(project, 1, f), before[size_t(4 + f - 1)]);
        history(project).undo();
        EXPECT_EQ(snapshot(project), before);
        dropProjects();
        FFramework.reset();
        FTools.clear();
    }
}

// Without a brush there is nothing to transform: the tool refuses instead of working on nothing.
TEST_F(PixelTransformationToolTest, BrushSourceWithoutBrushRefuses)
{
    TProject &project = useProject(2);
    FFramework = std::make_unique<TTestDrawingFramework>(&project, nullptr);
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush, false);
    EXPECT_EQ(tool.mode(), TAbstractPixelTransformationTool::tmNone);
    EXPECT_EQ(tool.placeTransformedPixels(TPoint(0, 0), true), TRectangle::emptyRectangle());
}

// The preview is nearest-neighbour without pre-processing unless processing is asked for; the
// final result always uses the configured processing and the preview gets its set-up back.
TEST_F(PixelTransformationToolTest, PreviewAndFinalProcessing)
{
    useProject(2);
    makeBrush(1, 1);
    transformationSettings.postprocessing = tpoBilinear;
    transformationSettings.preprocessing = tprScale3x;
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
    EXPECT_NE(dynamic_cast<TNearestNeighbourTransformationMapper *>(tool.transformationMapper().get()), nullptr);
    std::shared_ptr<IFrameProvider> frames =
        tool.layerDataProvider()->getFrames(tool.layerDataProvider()->getLayerIds().front());
    EXPECT_EQ(frames->getFrameWidth(), 3);

    tool.setPlacementOrGenerationInProgress(true);
    tool.updateProcessing(true, false);
    EXPECT_EQ(frames->getFrameWidth(), 9);
    tool.setPlacementOrGenerationInProgress(false);
    tool.updateProcessing(true, false);
    EXPECT_EQ(frames->getFrameWidth(), 3);

    // The placement runs on the three times enlarged source, then the preview is plain again.
    tool.placeTransformedPixels(TPoint(0, 0), false);
    EXPECT_EQ(tool.sourceWidthsSeen, (std::vector<int32_t>{9}));
    EXPECT_EQ(frames->getFrameWidth(), 3);

    // With processing in the preview nothing needs switching.
    transformationSettings.previewProcessing = true;
    tool.updateProcessing(true, false);
    EXPECT_EQ(frames->getFrameWidth(), 9);
    tool.placeTransformedPixels(TPoint(0, 0), false);
    EXPECT_EQ(tool.sourceWidthsSeen, (std::vector<int32_t>{9, 9}));
    EXPECT_EQ(frames->getFrameWidth(), 9);
}

// The overlay shows the transformation while the tool works and is torn down when it ends.
TEST_F(PixelTransformationToolTest, OverlayFollowsTheTool)
{
    useProject(2);
    makeBrush(1, 1);
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
    TFloatingPixelsOverlay *overlay = tool.getTransformationOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isSetUp());
    EXPECT_TRUE(overlay->visible());
    tool.finish();
    EXPECT_FALSE(overlay->visible());
    EXPECT_FALSE(overlay->isSetUp());
}

// --- the undo bookmark -------------------------------------------------------------------------------------

// Undo steps through the tool's own steps but not behind the state it started from; once the
// tool is no longer active undo goes on.
TEST_F(PixelTransformationToolTest, UndoStopsAtTheBookmark)
{
    TProject &project = useProject(2);
    makeBrush(1, 1);
    // Something to undo from before the tool.
    selectRectangle(project, TRectangle{0, 0, 2, 2});
    TSelectionUtils::removeSelection(project);
    const int32_t start = history(project).getPosition();
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
    EXPECT_EQ(tool.undoHistoryBookmark(), start);

    tool.placeTransformedPixels(TPoint(1, 1), false);
    tool.placeTransformedPixels(TPoint(6, 1), false);
    EXPECT_EQ(history(project).getPosition(), start + 2);
    history(project).undo();
    history(project).undo();
    EXPECT_EQ(history(project).getPosition(), start);
    history(project).undo();
    EXPECT_EQ(history(project).getPosition(), start);

    // Another project's history is not the tool's business.
    TProject &other = makeProject(1, 1, 4, 4);
    selectRectangle(other, TRectangle{0, 0, 1, 1});
    TSelectionUtils::removeSelection(other);
    const int32_t otherPosition = history(other).getPosition();
    history(other).undo();
    EXPECT_EQ(history(other).getPosition(), otherPosition - 1);

    tool.setActive(false);
    history(project).undo();
    EXPECT_EQ(history(project).getPosition(), start - 1);
}

// Cancel takes the history back to the bookmark and forgets what came after it. Handle moves
// recorded meanwhile are dropped, not undone: the tool's transformation is left alone.
TEST_F(PixelTransformationToolTest, CancelRevertsToTheBookmark)
{
    TProject &project = useProject(3);
    makeBrush(2, 1);
    const auto before = snapshot(project);
    const int32_t count = history(project).getCount();
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
    tool.placeTransformedPixels(TPoint(1, 1), true);
    TFourPointTransformation handles;
    handles.initialize(TFloatPoint::from(0, 0), TPoint(3, 2), TPoint(3, 2));
    TFourPointTransformation previous;
    previous.assign(handles);
    handles.initialize(TFloatPoint::from(4, 4), TPoint(3, 2), TPoint(6, 4));
    TFourPointTransformation moved;
    moved.assign(handles);
    history(project).append(
        std::make_unique<TFourPointTransformationOperation>(&history(project), QString(), handles, previous));
    tool.placeTransformedPixels(TPoint(9, 3), true);
    ASSERT_NE(snapshot(project), before);

    // Cancel is the shortcut's release; the press does nothing.
    EXPECT_FALSE(tool.processKeyToggle(keyEscape, {}, true));
    EXPECT_TRUE(tool.processKeyToggle(keyEscape, {}, false));
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(history(project).getCount(), count);
    EXPECT_EQ(tool.undoHistoryBookmark(), -1);
    EXPECT_FALSE(tool.getTransformationOverlay()->visible());
    EXPECT_TRUE(handles.equals(moved));
}

// --- a canvas source ------------------------------------------------------------------------------------------

// The selected pixels are lifted as the tool's own step, which undo cannot take back while the
// tool works; cancel goes back behind the lifting (with or without placements after it), so the
// canvas is as before.
TEST_F(PixelTransformationToolTest, CancelAfterTheCutRestoresTheCanvas)
{
    for (const bool place : {false, true}) {
        SCOPED_TRACE(place ? "placed after the cut" : "cancelled right after the cut");
        TProject &project = useProject(2);
        selectRectangle(project, TRectangle{2, 1, 3, 2});
        const auto before = snapshot(project);
        const int32_t start = history(project).getPosition();
        const int32_t count = history(project).getCount();

        TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stCanvas);
        EXPECT_EQ(tool.mode(), TAbstractPixelTransformationTool::tmTransform);
        EXPECT_EQ(tool.undoHistoryBookmark(), start);
        EXPECT_EQ(tool.undoHistoryBookmarkInitialCutOperation(), start + 1);
        ASSERT_NE(tool.floatingSelectionCreateOperation(), nullptr);
        EXPECT_EQ(history(project).getOperation(start + 1), tool.floatingSelectionCreateOperation());
        EXPECT_EQ(tool.floatingPixelDefinition(), project.floatingPixelDefinition());
        EXPECT_TRUE(definition(project).isActive());
        // The transformation overlay shows the pixels instead of the floating selection.
        EXPECT_FALSE(definition(project).enabled());
        EXPECT_FALSE(TFloatingSelectionUtils::floatingOverlay(project)->visible());
        EXPECT_TRUE(tool.getTransformationOverlay()->visible());
        EXPECT_NE(pixels(project, 0, 1), before[0]);

        // The lifting cannot be undone while the tool works.
        history(project).undo();
        EXPECT_EQ(history(project).getPosition(), start + 1);

        if (place) {
            const TRectangle placed = tool.placeTransformedPixels(TPoint(10, 4), true);
            EXPECT_EQ(placed, (TRectangle{10, 4, 3, 2}));
            // Mirrored: the lifted rectangle's right column comes first, in both layers.
            EXPECT_EQ(pixel(project, 0, 1, 10, 4), original(0, 1, 4, 1));
            EXPECT_EQ(pixel(project, 1, 1, 12, 5), original(1, 1, 2, 2));
        }

        tool.stop(false);
        EXPECT_EQ(snapshot(project), before);
        EXPECT_EQ(history(project).getCount(), count);
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_TRUE(definition(project).enabled());
        FTools.clear();
        FFramework.reset();
        dropProjects();
    }
}

// A floating selection that existed before is transformed as it is: nothing is lifted, and
// cancel shows it again.
TEST_F(PixelTransformationToolTest, ExistingFloatingSelectionIsUsedAndShownAgain)
{
    TProject &project = useProject(2);
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    auto lifted = TFloatingSelectionUtils::createFromSelection(project, true, true);
    ASSERT_NE(lifted, nullptr);
    history(project).append(std::move(lifted));
    const int32_t count = history(project).getCount();

    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stCanvas);
    EXPECT_TRUE(tool.floatingPixelInitiallyActive());
    EXPECT_EQ(tool.floatingSelectionCreateOperation(), nullptr);
    EXPECT_EQ(tool.undoHistoryBookmarkInitialCutOperation(), -1);
    EXPECT_EQ(history(project).getCount(), count);
    EXPECT_FALSE(definition(project).enabled());

    tool.stop(false);
    EXPECT_TRUE(definition(project).isActive());
    EXPECT_TRUE(definition(project).enabled());
    EXPECT_TRUE(TFloatingSelectionUtils::floatingOverlay(project)->visible());
}

// Nothing selected: the tool refuses and records nothing.
TEST_F(PixelTransformationToolTest, CanvasSourceWithoutSelectionRefuses)
{
    TProject &project = useProject(2);
    selectPixels(project, {});
    const int32_t count = history(project).getCount();
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stCanvas, false);
    EXPECT_EQ(tool.mode(), TAbstractPixelTransformationTool::tmNone);
    EXPECT_EQ(tool.undoHistoryBookmark(), -1);
    EXPECT_EQ(history(project).getCount(), count);
    EXPECT_FALSE(tool.getTransformationOverlay()->visible());
}

// removeAndStop deletes the transformed pixels: the cut stays, nothing is placed, the selection
// goes, and undo may go back through all of it afterwards.
TEST_F(PixelTransformationToolTest, RemoveAndStopKeepsTheCut)
{
    TProject &project = useProject(2);
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    const auto before = snapshot(project);
    const int32_t start = history(project).getPosition();
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stCanvas);
    EXPECT_TRUE(tool.isShortCutUsed(shortCutOfKey(keyDelete, {})));
    const auto cut = snapshot(project);
    ASSERT_NE(cut, before);

    tool.removeAndStop();
    EXPECT_EQ(snapshot(project), cut);
    EXPECT_FALSE(project.isPixelSelectionEnabled());
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(tool.mode(), TAbstractPixelTransformationTool::tmNone);
    EXPECT_GT(history(project).getPosition(), start + 1);

    history(project).jumpTo(start);
    EXPECT_EQ(snapshot(project), before);
}

// Floating pixels built from the transformation (for the clipboard): the transformed pixels of
// every layer with the selection transformed alike. They belong to the caller: the project's own
// floating selection stays the one its uid finds, also after they are freed.
TEST_F(PixelTransformationToolTest, FloatingPixelsFromTheTransformation)
{
    TProject &project = useProject(2);
    selectPixels(project, {{2, 1}, {2, 2}, {3, 2}, {4, 2}});
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stCanvas);
    tool.position = TPoint(10, 4);
    tool.createTransformationProvider();
    const QString uid = project.uid();
    ASSERT_FALSE(uid.isEmpty());
    ASSERT_EQ(TFloatingPixelDefinition::findByProjectUid(uid), project.floatingPixelDefinition());

    std::unique_ptr<TFloatingPixelDefinition> floating = tool.createFloatingPixelsFromTransformation();
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->projectArea(), (TRectangle{10, 4, 3, 2}));
    ASSERT_NE(floating->pixelData(), nullptr);
    ASSERT_EQ(floating->pixelData()->layers().size(), 2u);
    // The L-shape mirrored: the single pixel of the top row moves to the right.
    std::vector<bool> bits;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            bits.push_back(floating->selectionMap()->getValue(x, y));
    EXPECT_EQ(bits, (std::vector<bool>{false, false, true, true, true, true}));
    for (int32_t position = 0; position < 2; ++position) {
        TFloatingPixelLayer &layer = *floating->pixelData()->layers()[size_t(position)];
        EXPECT_EQ(layer.layerId(), project.getLayerStack().layerAt(position)->id());
        const TFrame &frame = *layer.frameProvider()->getSourceFramePlanes()->getFrame(fctIndexedColor, 1);
        EXPECT_EQ(frame.getPixel(0, 1), original(position, 1, 4, 2));
        EXPECT_EQ(frame.getPixel(2, 0), original(position, 1, 2, 1));
    }

    floating.reset();
    EXPECT_EQ(TFloatingPixelDefinition::findByProjectUid(uid), project.floatingPixelDefinition());
    // Nothing is placed by building them.
    tool.stop(false);
    EXPECT_FALSE(definition(project).isActive());
}

// A brush source has no floating pixels to offer.
TEST_F(PixelTransformationToolTest, NoFloatingPixelsFromABrush)
{
    useProject(2);
    makeBrush(1, 1);
    TMirrorTool &tool = startTool(TAbstractPixelTransformationTool::stBrush);
    EXPECT_EQ(tool.createFloatingPixelsFromTransformation(), nullptr);
}

// --- keys ------------------------------------------------------------------------------------------------------

TEST_F(PixelTransformationToolTest, ClaimedShortcutsFollowModeAndSource)
{
    useProject(2);
    makeBrush(1, 1);
    TMirrorTool &brushTool = startTool(TAbstractPixelTransformationTool::stBrush);
    // Placing a brush: only cancel and finish.
    EXPECT_TRUE(brushTool.isShortCutUsed(shortCutOfKey(keyEscape, {})));
    EXPECT_TRUE(brushTool.isShortCutUsed(shortCutOfKey(keyReturn, {})));
    EXPECT_FALSE(brushTool.isShortCutUsed(shortCutOfKey(keyB, {})));
    EXPECT_FALSE(brushTool.isShortCutUsed(shortCutOfKey(keyDelete, {})));
    EXPECT_FALSE(brushTool.isShortCutUsed(shortCutOfKey(keyEscape, TShiftState{ssShift})));

    TProject &project = *FFramework->getProject();
    selectRectangle(project, TRectangle{0, 0, 2, 2});
    TMirrorTool &canvasTool = startTool(TAbstractPixelTransformationTool::stCanvas);
    EXPECT_TRUE(canvasTool.isShortCutUsed(shortCutOfKey(keyB, {})));
    EXPECT_TRUE(canvasTool.isShortCutUsed(shortCutOfKey(keyDelete, {})));
    // The finish key ends the work on release.
    EXPECT_TRUE(canvasTool.processKeyToggle(keyReturn, {}, false));
    EXPECT_TRUE(definition(project).enabled());
    EXPECT_FALSE(canvasTool.getTransformationOverlay()->visible());
}

// --- the selection that goes with the pixels ------------------------------------------------------------------

TEST(TransformationUtilsTest, SelectionFollowsTheMap)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TBooleanMap source;
    ASSERT_TRUE(source.resize(4, 1, false));
    source.setValue(0, 0);
    source.setValue(3, 0);

    struct Case {
        const char *name;
        TTransFormationMapEntry entry;
        TPoint targetPosition;
        std::vector<TPoint> expected;
    };
    const Case cases[] = {
        {"exact source pixel", {3, 0}, {0, 0}, {{0, 0}}},
        {"no source", {nan, 0}, {0, 0}, {}},
        {"half rounds away from zero: 2.5 is 3", {2.5f, 0}, {0, 0}, {{0, 0}}},
        {"below the half: 2.4 is 2", {2.4f, 0}, {0, 0}, {}},
        {"-2.5 is -3, clamped to 0", {-2.5f, 0}, {0, 0}, {{0, 0}}},
        {"far right clamped to the last column", {50, 0}, {0, 0}, {{0, 0}}},
        {"rows clamped too", {0, -7}, {0, 0}, {{0, 0}}},
        {"at the target position", {0, 0}, {1, 2}, {{1, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TListedMapProvider provider(1, 1, {c.entry}, TPoint(9, 9));
        TBooleanMap target;
        ASSERT_TRUE(target.resize(3, 3, false));
        target.setValue(2, 2); // cleared first
        TTransformationUtils::apply(provider, source, target, c.targetPosition);
        std::vector<TPoint> set;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 3; ++x)
                if (target.getValue(x, y))
                    set.push_back(TPoint(x, y));
        EXPECT_EQ(set, c.expected);
    }
}

TEST(TransformationUtilsTest, EmptyMapCopiesTheSelectionToTheProvidersPosition)
{
    TBooleanMap source;
    ASSERT_TRUE(source.resize(2, 2, false));
    source.setValue(0, 0);
    source.setValue(1, 1);
    TListedMapProvider provider(0, 0, {}, TPoint(3, 1));
    TBooleanMap target;
    ASSERT_TRUE(target.resize(6, 4, false));
    target.setValue(0, 0);
    // The position argument plays no part for a pure move.
    TTransformationUtils::apply(provider, source, target, TPoint(100, 100));
    std::vector<TPoint> set;
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            if (target.getValue(x, y))
                set.push_back(TPoint(x, y));
    EXPECT_EQ(set, (std::vector<TPoint>{{3, 1}, {4, 2}}));
}

} // namespace
