#include "canvas/CanvasElements.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/ToolSettings.h"
#include "core/WidgetTestApplication.h"
#include "history/FourPointTransformationOperation.h"
#include "history/OperationHistory.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "image/ProjectOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/ProjectLayerStack.h"
#include "platform/InputUtils.h"
#include "tilemap/FloatingPixelDefinition.h"
#include "tilemap/FloatingTestProject.h"
#include "tilemap/FrameClipboard.h"
#include "tools/FourPointPixelTransformationTools.h"
#include "tools/TellingBrush.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"
#include "tools/ToolManager.h"
#include "tools/ToolUtils.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

using THandler = TFourPointTransformationHandler;
using TQuad = TFourPointTransformation;
using TTool = TAbstractFourPointPixelTransformationTool;

using tooltest::TShortcutTable;

constexpr uint16_t keyEscape = 0x1B;
constexpr uint16_t keyReturn = 0x0D;
constexpr uint16_t keyDelete = 0x2E;
constexpr uint16_t keyMoveRight = 'R';
constexpr uint16_t keyFlip = 'H';

template <typename T>
std::unique_ptr<TAbstractFourPointPixelTransformationTool> makeToolOf(IDrawingFramework *framework)
{
    return std::make_unique<T>(framework);
}

// Projects of 2 layers x N frames of 16 x 8 (FloatingTestProject), a brush of 3 x 2 pixels whose
// every frame, column and row tells itself apart, and the seven tools made on demand over a test
// framework without a view. Keys are held through the application, as the handler reads them.
class FourPointPixelTransformationToolsTest : public FloatingTestProject {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        FloatingTestProject::SetUp();
        registerDrawingProcessorHooks();
        initializeInputUtils();
        TInputUtils::clearTrackedState();
        FSavedSettings = transformationSettings;
        transformationSettings = TTransformationSettings{};
        FBrush = std::make_unique<TBitmapBrush>();
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(keyEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(keyReturn, {});
        FShortcuts.table["shortCutRemoveFloatingObject"] = shortCutOfKey(keyDelete, {});
        FShortcuts.table["shortCutMoveObjectRight"] = shortCutOfKey(keyMoveRight, {});
        FShortcuts.table["miFlipFramesHorizontal"] = shortCutOfKey(keyFlip, {});
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        finalizeToolManager();
        finalizeFrameClipboard();
        FTools.clear();
        FFramework.reset();
        setKeyboardShortcutLookup(nullptr);
        FBrush.reset();
        transformationSettings = FSavedSettings;
        TInputUtils::clearTrackedState();
        finalizeInputUtils();
        unregisterDrawingProcessorHooks();
        FloatingTestProject::TearDown();
    }

    TProject &useProject(int32_t frames = 3)
    {
        TProject &project = makeProject(2, frames, 16, 8);
        FFramework = std::make_unique<TTestDrawingFramework>(&project, FBrush.get());
        return project;
    }
    // The telling brush, its handle at the top-left.
    void makeBrush(int32_t frames, int32_t currentFrame)
    {
        ASSERT_NO_FATAL_FAILURE(tooltest::makeTellingBrush(*FBrush, frames, currentFrame));
        FBrush->handle.handleType = bhtTopLeft;
    }
    static uint8_t brushPixel(int32_t frame, int32_t x, int32_t y) { return tooltest::tellingBrushPixel(frame, x, y); }
    // The brush's pixels of frame 1, row by row.
    std::vector<uint8_t> brushPixels() const
    {
        std::vector<uint8_t> result;
        const TFrame &frame = *FBrush->getFrame(fctIndexedColor, 1);
        for (int32_t y = 0; y < frame.height(); ++y)
            for (int32_t x = 0; x < frame.width(); ++x)
                result.push_back(frame.getPixel(x, y));
        return result;
    }

    template <typename T>
    T &startTool()
    {
        FTools.push_back(std::make_unique<T>(FFramework.get()));
        TTool &tool = *FTools.back();
        tool.setActive(true);
        EXPECT_TRUE(tool.prepare());
        return static_cast<T &>(tool);
    }
    // A brush tool made active, moved to (5, 4) and dropped there: the quad covers (5, 4) to (7, 5).
    TTool &startDroppedBrushTool()
    {
        TTool &tool = startTool<TFreeFourPointBrushTransformationTool>();
        tool.cursorMove(TFloatPoint{5, 4});
        tool.cursorStartDraw(cdaForeground, TFloatPoint{5, 4});
        tool.cursorEndDraw(TFloatPoint{5, 4});
        EXPECT_EQ(tool.mode(), TTool::tmTransform);
        return tool;
    }
    static void trigger(TTransformationOperationTriggered::TOperation operation)
    {
        TTransformationOperationTriggered event(operation);
        appEventQueue().process(event);
    }
    void hold(const std::vector<Qt::Key> &keys)
    {
        TInputUtils::clearTrackedState();
        for (Qt::Key key : keys) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(&FKeyTarget, &event);
        }
    }
    static TFloatingPixelsOverlay *transformationOverlay(TProject &project)
    {
        return dynamic_cast<TFloatingPixelsOverlay *>(
            project.getLayerStack().overlays()->find(QStringLiteral("pixelTransformation")));
    }
    static void expectAt(TFloatPoint actual, double x, double y)
    {
        EXPECT_DOUBLE_EQ(actual.Fx, x);
        EXPECT_DOUBLE_EQ(actual.Fy, y);
    }
    static TOperationHistory &history(TProject &project) { return *project.operationHistory(); }
    static int countFourPointSteps(TProject &project)
    {
        int n = 0;
        for (int32_t i = 1; i < history(project).getCount(); ++i)
            n += dynamic_cast<TFourPointTransformationOperation *>(history(project).getOperation(i)) ? 1 : 0;
        return n;
    }
    static std::vector<TPoint> rectanglePoints(const TRectangle &area)
    {
        std::vector<TPoint> result;
        for (int32_t y = area.top; y < area.top + area.height; ++y)
            for (int32_t x = area.left; x < area.left + area.width; ++x)
                result.push_back(TPoint(x, y));
        return result;
    }

    std::unique_ptr<TBitmapBrush> FBrush;
    std::unique_ptr<TTestDrawingFramework> FFramework;
    std::vector<std::unique_ptr<TTool>> FTools;
    TShortcutTable FShortcuts;
    QObject FKeyTarget;

private:
    TTransformationSettings FSavedSettings;
};

// Stands for the handler's handles, which follow the active view.
class TViewBoundProbe : public TCanvasElement {
public:
    TViewBoundProbe() : TCanvasElement(QStringLiteral("probe"), 0) { setCanvasViewBound(true); }
    void render(const TRectangleList &, TBaseBitmap &, ICanvasViewInformation &) override {}
};

// --- the seven tools ------------------------------------------------------------------------------------

// Each tool's identifier, handle mode, source and corner snapping; the brush tools refuse an
// invisible active layer (the brush would land where nobody sees it), the canvas tools carry their
// own layers and do not care. None respects the layer lock.
TEST_F(FourPointPixelTransformationToolsTest, SevenToolsDifferInModeAndSource)
{
    struct Case {
        std::unique_ptr<TTool> (*make)(IDrawingFramework *);
        TToolIdentifier id;
        THandler::TMode mode;
        TTool::TSourceType source;
        THandler::TCornerSnapMode snap;
    };
    const Case cases[] = {
        {&makeToolOf<TFreeFourPointBrushTransformationTool>, tlFourPointBrushTransformation, THandler::fptmFree,
         TTool::stBrush, THandler::csmOnCornerMove},
        {&makeToolOf<TBrushRotationTool>, tlRotateBrush, THandler::fptmRotateOnly, TTool::stBrush, THandler::csmNone},
        {&makeToolOf<TBrushSkewTool>, tlSkewBrush, THandler::fptmSkewOnly, TTool::stBrush, THandler::csmNone},
        {&makeToolOf<TFreeFourPointFloatingSelectionTransformationTool>, tlFourPointPixelTransformation,
         THandler::fptmFree, TTool::stCanvas, THandler::csmOnCornerMove},
        {&makeToolOf<TPixelRotationTool>, tlRotatePixels, THandler::fptmRotateOnly, TTool::stCanvas,
         THandler::csmNone},
        {&makeToolOf<TPixelScaleTool>, tlScalePixels, THandler::fptmResizeOnly, TTool::stCanvas, THandler::csmNone},
        {&makeToolOf<TPixelSkewTool>, tlSkewPixels, THandler::fptmSkewOnly, TTool::stCanvas, THandler::csmNone},
    };
    TProject &project = useProject(2);
    makeBrush(1, 1);
    layer(project, 0).setVisible(false);
    layer(project, 0).setLocked(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.id));
        std::unique_ptr<TTool> tool = c.make(FFramework.get());
        EXPECT_EQ(tool->getId(), c.id);
        EXPECT_EQ(tool->fourPointTransformationHandler().mode(), c.mode);
        EXPECT_EQ(tool->sourceType(), c.source);
        EXPECT_EQ(tool->fourPointTransformationHandler().cornerSnapMode(), c.snap);
        EXPECT_EQ(tool->mode(), TTool::tmNone);
        EXPECT_EQ(tool->canApplyOperation(), c.source == TTool::stCanvas);
        EXPECT_EQ(tool->getCursor(), c.source == TTool::stCanvas ? crDefault : crNo);
        EXPECT_FALSE(tool->allowsTemporaryPipette());
        EXPECT_FALSE(tool->allowsTemporaryLayerMover());
        EXPECT_TRUE(tool->workSpaceRestrictions().isEmpty());
    }
}

// --- brush tools ----------------------------------------------------------------------------------------

// Outside every view the brush waits beyond the top-left corner; it follows the cursor, and the
// release drops it and starts the handles. A flip from the menu has no effect before that.
TEST_F(FourPointPixelTransformationToolsTest, BrushIsPlacedThenTransformed)
{
    useProject(2);
    makeBrush(1, 1);
    TTool &tool = startTool<TFreeFourPointBrushTransformationTool>();
    const TQuad &quad = tool.fourPointTransformationHandler().transformation();
    EXPECT_EQ(tool.mode(), TTool::tmPlace);
    expectAt(quad.getPosition(TQuad::hetTopLeft), -2.5, -1.5);
    EXPECT_FALSE(tool.getHint().isEmpty());

    tool.cursorMove(TFloatPoint{5, 4});
    expectAt(quad.getPosition(TQuad::hetTopLeft), 5.5, 4.5);
    expectAt(quad.getPosition(TQuad::hetBottomRight), 7.5, 5.5);
    trigger(TTransformationOperationTriggered::opFlipX);
    EXPECT_FALSE(quad.isFlipped());
    EXPECT_TRUE(transformationOverlay(*FFramework->getProject())->visible());
    tool.cursorLeave();
    EXPECT_FALSE(transformationOverlay(*FFramework->getProject())->visible());

    tool.cursorEnter(TFloatPoint{6, 4});
    tool.cursorStartDraw(cdaForeground, TFloatPoint{6, 4});
    tool.cursorEndDraw(TFloatPoint{6, 4});
    EXPECT_EQ(tool.mode(), TTool::tmTransform);
    expectAt(quad.getPosition(TQuad::hetTopLeft), 6.5, 4.5);
    // The brush's handle is where rotation turns.
    expectAt(quad.getPosition(TQuad::hetReferencePoint), 6.5, 4.5);
    trigger(TTransformationOperationTriggered::opFlipX);
    EXPECT_TRUE(quad.isFlipped());
}

// A stamp with Ctrl puts every frame of the brush into the project, the brush's current frame on
// the project's active frame: brush frame 2 lands on project frame 1, frame 3 on frame 2, and frame
// 1 (which would land before the first frame) is left out. Finishing keeps the stamp but no handle
// steps; cancelling takes back the stamp and the drags alike.
TEST_F(FourPointPixelTransformationToolsTest, StampedBrushFramesAndTheirUndo)
{
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "finished" : "cancelled");
        TProject &project = useProject(4);
        makeBrush(3, 2);
        const auto before = snapshot(project);
        const int32_t start = history(project).getPosition();
        const int32_t count = history(project).getCount();
        TTool &tool = startDroppedBrushTool();
        THandler &handler = tool.fourPointTransformationHandler();

        hold({Qt::Key_Control});
        handler.elementCursorEnter(TQuad::hetNone, TFloatPoint{6, 5});
        handler.elementCursorDown(TQuad::hetNone, TFloatPoint{6, 5}, embLeft, {});
        handler.elementCursorMove(TQuad::hetNone, TFloatPoint{7.2, 5});
        handler.elementCursorUp(TQuad::hetNone, TFloatPoint{7.2, 5}, embLeft, {});
        hold({});
        expectAt(handler.transformation().getPosition(TQuad::hetTopLeft), 6.5, 4.5);
        // The stamp and the move, one step each.
        EXPECT_EQ(history(project).getPosition(), start + 2);
        const auto stamped = snapshot(project);
        for (int32_t f = 1; f <= 4; ++f) {
            SCOPED_TRACE(f);
            if (f > 2) {
                EXPECT_EQ(pixels(project, 0, f), before[size_t(f - 1)]);
                continue;
            }
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x)
                    EXPECT_EQ(pixel(project, 0, f, 5 + x, 4 + y), brushPixel(f + 1, x, y));
            EXPECT_EQ(pixel(project, 0, f, 4, 4), original(0, f, 4, 4));
        }
        for (int32_t f = 1; f <= 4; ++f)
            EXPECT_EQ(pixels(project, 1, f), before[size_t(4 + f - 1)]);

        // A second move, undone: the quad goes back, and undo stops at the tool's start.
        handler.processKeyToggle(keyMoveRight, {}, true);
        expectAt(handler.transformation().getPosition(TQuad::hetTopLeft), 7.5, 4.5);
        history(project).undo();
        expectAt(handler.transformation().getPosition(TQuad::hetTopLeft), 6.5, 4.5);
        for (int i = 0; i < 3; ++i)
            history(project).undo();
        EXPECT_EQ(history(project).getPosition(), start);
        EXPECT_EQ(snapshot(project), before);
        history(project).redo();
        EXPECT_EQ(snapshot(project), stamped);

        EXPECT_TRUE(tool.processKeyToggle(finish ? keyReturn : keyEscape, {}, false));
        EXPECT_EQ(tool.mode(), TTool::tmNone);
        EXPECT_EQ(countFourPointSteps(project), 0);
        if (finish) {
            EXPECT_EQ(snapshot(project), stamped);
            EXPECT_EQ(history(project).getPosition(), start + 1);
        } else {
            EXPECT_EQ(snapshot(project), before);
            EXPECT_EQ(history(project).getCount(), count);
        }
        FTools.clear();
        FFramework.reset();
        dropProjects();
    }
}

// The key held while the quad is dragged decides the stamp: Alt the brush's current frame onto the
// active frame, Ctrl every frame, no key none (the drag only moves the quad).
TEST_F(FourPointPixelTransformationToolsTest, StampKeysChooseTheFrames)
{
    struct Case {
        const char *name;
        std::vector<Qt::Key> keys;
        std::map<int32_t, int32_t> brushFrameOfProjectFrame; // project frames not listed stay
    };
    const Case cases[] = {
        {"Alt: one frame", {Qt::Key_Alt}, {{2, 2}}},
        {"Ctrl: all frames", {Qt::Key_Control}, {{1, 1}, {2, 2}, {3, 3}}},
        {"no key: no stamp", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = useProject(3);
        makeBrush(3, 2);
        project.setActiveFrameIndex(2);
        const auto before = snapshot(project);
        TTool &tool = startDroppedBrushTool();
        THandler &handler = tool.fourPointTransformationHandler();
        hold(c.keys);
        handler.elementCursorEnter(TQuad::hetNone, TFloatPoint{6, 5});
        // The cursor over the brush tells what a drag will do.
        EXPECT_EQ(tool.getCursor(), c.keys.empty()               ? THandler::cursorMove
                                    : c.keys[0] == Qt::Key_Alt ? THandler::cursorStampSingleFrame
                                                               : THandler::cursorStampAllFrames);
        handler.elementCursorDown(TQuad::hetNone, TFloatPoint{6, 5}, embLeft, {});
        handler.elementCursorMove(TQuad::hetNone, TFloatPoint{8, 5});
        handler.elementCursorMove(TQuad::hetNone, TFloatPoint{9, 5});
        handler.elementCursorUp(TQuad::hetNone, TFloatPoint{9, 5}, embLeft, {});
        hold({});
        expectAt(handler.transformation().getPosition(TQuad::hetTopLeft), 8.5, 4.5);
        for (int32_t f = 1; f <= 3; ++f) {
            SCOPED_TRACE(f);
            const auto found = c.brushFrameOfProjectFrame.find(f);
            if (found == c.brushFrameOfProjectFrame.end()) {
                EXPECT_EQ(pixels(project, 0, f), before[size_t(f - 1)]);
                continue;
            }
            EXPECT_EQ(pixel(project, 0, f, 5, 4), brushPixel(found->second, 0, 0));
            EXPECT_EQ(pixel(project, 0, f, 7, 5), brushPixel(found->second, 2, 1));
        }
        FTools.clear();
        FFramework.reset();
        dropProjects();
    }
}

// Finishing renders the transformation into the brush; a flip or turn from the menu or by key
// changes the brush, and the history keeps no handle steps.
TEST_F(FourPointPixelTransformationToolsTest, FinishAppliesTheTransformationToTheBrush)
{
    struct Case {
        const char *name;
        std::function<void(TTool &)> act;
        TPoint size;
        std::vector<uint8_t> pixels; // of the brush's frame 1, row by row
    };
    const uint8_t a = brushPixel(1, 0, 0), b = brushPixel(1, 1, 0), c = brushPixel(1, 2, 0);
    const uint8_t d = brushPixel(1, 0, 1), e = brushPixel(1, 1, 1), f = brushPixel(1, 2, 1);
    const Case cases[] = {
        {"flipped from the menu", [](TTool &) { trigger(TTransformationOperationTriggered::opFlipX); }, TPoint(3, 2),
         {c, b, a, f, e, d}},
        {"flipped by key", [](TTool &tool) { EXPECT_TRUE(tool.processKeyToggle(keyFlip, {}, true)); }, TPoint(3, 2),
         {c, b, a, f, e, d}},
        {"turned clockwise", [](TTool &) { trigger(TTransformationOperationTriggered::opRotate90Cw); }, TPoint(2, 3),
         {d, a, e, b, f, c}},
        {"untouched", [](TTool &) {}, TPoint(3, 2), {a, b, c, d, e, f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = useProject(2);
        makeBrush(1, 1);
        const int32_t count = history(project).getCount();
        TTool &tool = startDroppedBrushTool();
        c.act(tool);
        tool.finish();
        EXPECT_EQ(FBrush->getSizeAsPoint(), c.size);
        EXPECT_EQ(brushPixels(), c.pixels);
        EXPECT_EQ(history(project).getCount(), count);
        EXPECT_FALSE(transformationOverlay(*FFramework->getProject())->visible());
        FTools.clear();
        FFramework.reset();
        dropProjects();
    }
}

// --- canvas tools ---------------------------------------------------------------------------------------

// Cancel after the tool lifted the selected pixels and moved them: the history goes back behind the
// lifting, so canvas, selection and history are as before. Undo cannot go behind the lifting while
// the tool works.
TEST_F(FourPointPixelTransformationToolsTest, CancelAfterTheCutRestoresTheHistoryBehindIt)
{
    TProject &project = useProject(2);
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    const auto before = snapshot(project);
    const int32_t count = history(project).getCount();
    TTool &tool = startTool<TFreeFourPointFloatingSelectionTransformationTool>();
    EXPECT_EQ(tool.mode(), TTool::tmTransform);
    const TQuad &quad = tool.fourPointTransformationHandler().transformation();
    expectAt(quad.getPosition(TQuad::hetTopLeft), 2.5, 1.5);
    EXPECT_NE(snapshot(project), before);
    const int32_t cut = history(project).getPosition();

    EXPECT_TRUE(tool.processKeyToggle(keyMoveRight, {}, true));
    expectAt(quad.getPosition(TQuad::hetTopLeft), 3.5, 1.5);
    history(project).undo();
    history(project).undo();
    EXPECT_EQ(history(project).getPosition(), cut);
    expectAt(quad.getPosition(TQuad::hetTopLeft), 2.5, 1.5);

    EXPECT_TRUE(tool.processKeyToggle(keyEscape, {}, false));
    EXPECT_EQ(snapshot(project), before);
    EXPECT_EQ(history(project).getCount(), count);
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(selectedPoints(project), rectanglePoints(TRectangle{2, 1, 3, 2}));
    EXPECT_EQ(tool.mode(), TTool::tmNone);
}

// Finishing places the transformed pixels where the quad is and carries the selection along; the
// lifting, the placement and the selection are one undo step, without handle steps. The L-shaped
// selection tells a moved result from a mirrored one.
TEST_F(FourPointPixelTransformationToolsTest, FinishPlacesThePixelsAsOneStep)
{
    // Canvas pixel -> the original pixel it shows after finishing (layer and frame alike).
    using TPixelMap = std::vector<std::pair<TPoint, TPoint>>;
    struct Case {
        const char *name;
        std::function<void(TTool &, TProject &)> act;
        std::vector<TPoint> selection;
        TPixelMap shows;
    };
    const Case cases[] = {
        {"moved right by 2 (three moves, one undone)",
         [](TTool &tool, TProject &project) {
             for (int i = 0; i < 3; ++i)
                 tool.processKeyToggle(keyMoveRight, {}, true);
             history(project).undo();
         },
         {{4, 1}, {4, 2}, {5, 2}, {6, 2}},
         {{{4, 1}, {2, 1}}, {{4, 2}, {2, 2}}, {{6, 2}, {4, 2}}, {{5, 1}, {5, 1}}}},
        {"mirrored in place", [](TTool &, TProject &) { trigger(TTransformationOperationTriggered::opFlipX); },
         {{4, 1}, {2, 2}, {3, 2}, {4, 2}},
         {{{4, 1}, {2, 1}}, {{2, 2}, {4, 2}}, {{4, 2}, {2, 2}}, {{3, 1}, {3, 1}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TProject &project = useProject(2);
        selectPixels(project, {{2, 1}, {2, 2}, {3, 2}, {4, 2}});
        project.pixelSelection()->backup();
        const auto before = snapshot(project);
        const auto selectedBefore = selectedPoints(project);
        const int32_t start = history(project).getPosition();
        TTool &tool = startTool<TFreeFourPointFloatingSelectionTransformationTool>();
        c.act(tool, project);

        EXPECT_TRUE(tool.processKeyToggle(keyReturn, {}, false));
        EXPECT_EQ(tool.mode(), TTool::tmNone);
        EXPECT_FALSE(definition(project).isActive());
        EXPECT_EQ(history(project).getPosition(), start + 1);
        EXPECT_EQ(history(project).getCount(), start + 2);
        for (int32_t position = 0; position < 2; ++position)
            for (const auto &[at, from] : c.shows)
                EXPECT_EQ(pixel(project, position, 1, at.x, at.y), original(position, 1, from.x, from.y));
        // Other frames were not lifted.
        EXPECT_EQ(pixels(project, 0, 2), before[1]);
        EXPECT_EQ(selectedPoints(project), c.selection);

        history(project).undo();
        EXPECT_EQ(snapshot(project), before);
        EXPECT_EQ(selectedPoints(project), selectedBefore);
        FTools.clear();
        FFramework.reset();
        dropProjects();
    }
}

// The remove key deletes the transformed pixels: the cut stays, nothing is placed, the selection
// goes, all as one step that undo takes back.
TEST_F(FourPointPixelTransformationToolsTest, RemoveAndStopDeletesTheTransformedPixels)
{
    TProject &project = useProject(2);
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    const auto before = snapshot(project);
    const int32_t start = history(project).getPosition();
    TTool &tool = startTool<TPixelScaleTool>();
    const auto cut = snapshot(project);
    tool.processKeyToggle(keyMoveRight, {}, true);

    EXPECT_FALSE(tool.processKeyToggle(keyDelete, {}, true));
    EXPECT_EQ(tool.mode(), TTool::tmNone);
    EXPECT_EQ(snapshot(project), cut);
    EXPECT_FALSE(project.isPixelSelectionEnabled());
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_EQ(countFourPointSteps(project), 0);
    EXPECT_EQ(history(project).getPosition(), start + 1);

    history(project).undo();
    EXPECT_EQ(snapshot(project), before);
}

// Only a change of the processing rebuilds the provider and the mapper; the handles' visibility
// and the reference point leave them as they are.
TEST_F(FourPointPixelTransformationToolsTest, SettingsChangesRebuildOnlyForProcessing)
{
    struct Case {
        TTransformationSettingsElements changed;
        bool rebuilt;
    };
    const Case cases[] = {
        {TTransformationSettingsElements{tsHandlesVisibility}, false},
        {TTransformationSettingsElements{tsReferencePoint}, false},
        {TTransformationSettingsElements{tsPostprocessing}, true},
        {TTransformationSettingsElements{tsTransformationMode, tsHandlesVisibility}, true},
    };
    TProject &project = useProject(2);
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    TTool &tool = startTool<TPixelRotationTool>();
    for (const Case &c : cases) {
        const auto provider = tool.transformationProvider();
        const auto mapper = tool.transformationMapper();
        TTransformationSettingsChangedEvent event(transformationSettings, c.changed);
        appEventQueue().process(event);
        EXPECT_EQ(tool.transformationProvider() != provider, c.rebuilt);
        EXPECT_EQ(tool.transformationMapper() != mapper, c.rebuilt);
        EXPECT_EQ(transformationOverlay(*FFramework->getProject())->transformationProvider(), tool.transformationProvider());
    }
}

// --- copy and cut of a running canvas transformation ---------------------------------------------------

// Copy and cut take the transformed pixels only from a canvas tool that is transforming; otherwise
// they answer false and the caller copies the selected pixels. A cut removes the pixels only once
// they reached the clipboard.
TEST_F(FourPointPixelTransformationToolsTest, CopyAndCutOfTheRunningTransformation)
{
    TProject &project = useProject(2);
    makeBrush(1, 1);
    initializeToolManager();
    TToolManager &manager = *toolManager();
    EXPECT_FALSE(TToolUtils::isFourPointPixelTransformationToolActive());
    EXPECT_FALSE(TToolUtils::copyCanvasTransformationToolDataToClipboard(false));

    // A brush transformation: nothing for the clipboard, placing or transforming.
    manager.setActiveTool(tlRotateBrush);
    TCanvasTool &brushTool = *manager.getActiveTool(false);
    EXPECT_FALSE(TToolUtils::isFourPointPixelTransformationToolActive());
    brushTool.cursorStartDraw(cdaForeground, TFloatPoint{5, 4});
    brushTool.cursorEndDraw(TFloatPoint{5, 4});
    EXPECT_TRUE(TToolUtils::isFourPointPixelTransformationToolActive());
    EXPECT_FALSE(TToolUtils::copyCanvasTransformationToolDataToClipboard(false));
    EXPECT_FALSE(TToolUtils::cutCanvasTransformationToolDataToClipboard(false));
    manager.setActiveTool(tlPaintContinuous);

    selectRectangle(project, TRectangle{2, 1, 3, 2});
    const auto before = snapshot(project);
    manager.setActiveTool(tlFourPointPixelTransformation);
    auto &tool = static_cast<TTool &>(*manager.getActiveTool(false));
    ASSERT_EQ(tool.mode(), TTool::tmTransform);
    EXPECT_TRUE(TToolUtils::isFourPointPixelTransformationToolActive());
    tool.processKeyToggle(keyMoveRight, {}, true);
    const auto lifted = snapshot(project);

    // Without a clipboard nothing is stored, so a cut leaves the pixels and the tool alone.
    EXPECT_TRUE(TToolUtils::cutCanvasTransformationToolDataToClipboard(false));
    EXPECT_EQ(tool.mode(), TTool::tmTransform);
    EXPECT_TRUE(definition(project).isActive());

    initializeFrameClipboard();
    TFrameClipboard &clipboard = *frameClipboard();
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merged" : "per layer");
        EXPECT_TRUE(TToolUtils::copyCanvasTransformationToolDataToClipboard(merge));
        ASSERT_NE(clipboard.frameData(), nullptr);
        EXPECT_EQ(clipboard.frameData()->projectArea(), (TRectangle{3, 1, 3, 2}));
        EXPECT_EQ(clipboard.frameData()->pixelData()->layers().size(), merge ? 1u : 2u);
        // A copy leaves the transformation running.
        EXPECT_EQ(tool.mode(), TTool::tmTransform);
        EXPECT_EQ(snapshot(project), lifted);
    }

    EXPECT_TRUE(TToolUtils::cutCanvasTransformationToolDataToClipboard(false));
    ASSERT_NE(clipboard.frameData(), nullptr);
    EXPECT_EQ(clipboard.frameData()->pixelData()->layers().size(), 2u);
    EXPECT_EQ(tool.mode(), TTool::tmNone);
    EXPECT_FALSE(definition(project).isActive());
    EXPECT_FALSE(project.isPixelSelectionEnabled());
    EXPECT_NE(snapshot(project), before);
    // The tool hands back to the one before it.
    EXPECT_EQ(manager.getActiveTool(false)->getId(), tlPaintContinuous);
}

// Pixels are taken away only once their copy is on the clipboard: when the transformed pixels
// cannot be built, the older clipboard content stays and so do the pixels and the transformation.
TEST_F(FourPointPixelTransformationToolsTest, CutWhoseCopyFailedKeepsThePixels)
{
    TProject &project = useProject(2);
    makeBrush(1, 1);
    initializeToolManager();
    initializeFrameClipboard();
    ASSERT_TRUE(frameClipboard()->copyFrames(*FBrush));
    const TFloatingPixelDefinition *older = frameClipboard()->frameData();
    selectRectangle(project, TRectangle{2, 1, 3, 2});
    toolManager()->setActiveTool(tlRotatePixels);
    auto &tool = static_cast<TTool &>(*toolManager()->getActiveTool(false));
    ASSERT_EQ(tool.mode(), TTool::tmTransform);
    // The lifted block goes missing under the tool: nothing can be built from it.
    definition(project).release();
    const auto lifted = snapshot(project);

    EXPECT_TRUE(TToolUtils::cutCanvasTransformationToolDataToClipboard(false));
    EXPECT_EQ(frameClipboard()->frameData(), older);
    EXPECT_FALSE(frameClipboard()->isEmpty());
    EXPECT_EQ(tool.mode(), TTool::tmTransform);
    EXPECT_TRUE(project.isPixelSelectionEnabled());
    EXPECT_EQ(snapshot(project), lifted);
    EXPECT_EQ(toolManager()->getActiveTool(false), &tool);
}

// The handler works on the project's element stack, and moving the tool binds the view-bound
// elements to the view in use.
TEST_F(FourPointPixelTransformationToolsTest, HandlerUsesTheProjectsElementStackAndTheActiveView)
{
    TTestDrawingArea area;
    // The view goes with this case: nothing may keep it afterwards.
    struct TRegistration {
        TTestDrawingFramework *framework = nullptr;
        TCanvasElementStack *stack = nullptr;
        ICanvasViewInformation *view = nullptr;
        TRegistration() { registerProjectCanvasElementStack(); }
        ~TRegistration()
        {
            if (stack)
                stack->forgetCanvasView(view);
            if (framework)
                framework->drawingArea = nullptr;
            unregisterProjectCanvasElementStack();
        }
    } registration;
    TProject &project = useProject(2);
    registration.framework = FFramework.get();
    FFramework->drawingArea = &area;
    TCanvasElementStack *stack = project.canvasElementStack();
    ASSERT_NE(stack, nullptr);
    registration.stack = stack;
    registration.view = area.canvasViewInformation();
    TCanvasElement *probe = stack->addElement(std::make_unique<TViewBoundProbe>(), true);
    makeBrush(1, 1);

    TTool &tool = startTool<TFreeFourPointBrushTransformationTool>();
    EXPECT_EQ(tool.fourPointTransformationHandler().canvasElementStack(), stack);
    EXPECT_EQ(probe->canvasViewInformation(), nullptr);
    tool.cursorMove(TFloatPoint{5, 4});
    EXPECT_EQ(probe->canvasViewInformation(), area.canvasViewInformation());
}

} // namespace
