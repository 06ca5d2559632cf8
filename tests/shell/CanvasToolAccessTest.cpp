/*
 * Sends cursor events into the drawing framework and checks which tool they end at, for the active
 * tool and for a temporary one. An event goes from TDrawingFramework to the element stack of the
 * current project, whose interoperator elements hand it through the installed tool access to
 * TToolManager and its tool. The logging tools write into one shared list, so its order shows who
 * received what. SetUp installs the project, framework and tool access globally, and TearDown has
 * to take them out again before their objects are destroyed.
 */
#include "shell/CanvasToolAccess.h"

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/CanvasElements.h"
#include "canvas/ToolInteroperatorOverlays.h"
#include "painting/BitmapBrush.h"
#include "painting/DrawingProcessorHooks.h"
#include "project/CurrentProject.h"
#include "render/BrushOverlay.h"
#include "tools/CanvasTool.h"
#include "tools/ToolManager.h"
#include "HistoryTestSupport.h"
#include "canvas/TestCanvasView.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <vector>

namespace {

const QString toolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TOOL_INTEROPERATOR");
const QString temporaryToolInteroperatorId = QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR");

// A tool that logs the cursor calls it receives, prefixed with its name.
class TLoggingTool : public TCanvasTool {
public:
    // The log belongs to the fixture and is held by reference, so it must outlive the tool. The
    // fixture declares FLog before FManager, which makes the list the later of the two to be
    // destroyed.
    TLoggingTool(IDrawingFramework *framework, TToolIdentifier id, QString name, QStringList &log)
        : TCanvasTool(framework), FId(id), FName(std::move(name)), FLog(log)
    {
    }
    void postProcessAndStoreChanges() override {}
    void stop(bool) override { setActiveDrawAction(cdaNone); }
    void finish() override { setActiveDrawAction(cdaNone); }
    TToolIdentifier getId() override { return FId; }
    QString getHint() override { return {}; }
    void cursorStartDraw(TCursorDrawAction drawAction, TFloatPoint p) override
    {
        // The draw action is logged as its number: a left press at 2,3 gives "paint start1 2,3", a
        // right press with the other tool "canvas start2 2,3". Whole coordinates print without
        // decimals.
        FLog << QStringLiteral("%1 start%2 %3,%4").arg(FName).arg(int(drawAction)).arg(p.Fx).arg(p.Fy);
        // This makes a stroke visible to activeDrawAction() until cursorEndDraw() sets cdaNone
        // again.
        setActiveDrawAction(drawAction);
    }
    void cursorEndDraw(TFloatPoint p) override
    {
        FLog << QStringLiteral("%1 end %2,%3").arg(FName).arg(p.Fx).arg(p.Fy);
        setActiveDrawAction(cdaNone);
    }
    void cursorMove(TFloatPoint p) override { FLog << QStringLiteral("%1 move %2,%3").arg(FName).arg(p.Fx).arg(p.Fy); }

private:
    TToolIdentifier FId;
    QString FName;
    QStringList &FLog;
};

// The canvas driven through the tool manager: the real framework, element stack and manager with
// two logging tools, and a view without a window.
class CanvasToolAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        registerBrushOverlay();
        registerDrawingProcessorHooks();
        registerToolInteroperatorOverlays();
        registerProjectCanvasElementStack();
        // Installs the interoperator switch; the access used is the one of this test's manager.
        registerCanvasToolAccess();
        // The brush is global and may exist already. FOwnsBrush records that this fixture made it,
        // so that TearDown finalizes no brush it did not create.
        if (!bitmapBrush()) {
            initializeBitmapBrush();
            FOwnsBrush = true;
        }
        // The element stack is registered before this call, because the next line demands a
        // project that already has its stack.
        FProject = createHistoryTestProject(1, 1, 50, 50, false);
        ASSERT_TRUE(FProject && FProject->canvasElementStack());
        setCurrentProject(FProject.get());
        FFramework = std::make_unique<TDrawingFramework>();
        // Read before the replacement below, so that TearDown can put the earlier framework back.
        FPreviousFramework = getDrawingFramework();
        setDrawingFramework(FFramework.get());

        // Each row pairs a tool id with a function that makes the tool. The lambdas capture the
        // fixture to pass FLog on.
        std::vector<TToolCreationRow> table;
        table.push_back({tlPaintContinuous, [this](IDrawingFramework *framework) {
                             return std::make_unique<TLoggingTool>(framework, tlPaintContinuous, "paint", FLog);
                         }});
        table.push_back({tlMoveCanvas, [this](IDrawingFramework *framework) {
                             return std::make_unique<TLoggingTool>(framework, tlMoveCanvas, "canvas", FLog);
                         }});
        FManager = std::make_unique<TToolManager>(nullptr, table);
        FManager->setActiveTool(tlPaintContinuous);
        FAccess = std::make_unique<TToolManagerCanvasAccess>(FManager.get());
        setCanvasToolAccess(FAccess.get());

        // Project and canvas coordinates differ by 50 in both directions at a scale of one.
        // Project point 2,3 therefore lies at canvas point 52,53, the pair the tests pass to the
        // cursor calls.
        FView.canvasArea = TRectangle{0, 0, 150, 150};
        FView.visibleCanvasArea = TRectangle{50, 50, 50, 50};
        FView.viewPortCanvas = TRectangle{50, 50, 50, 50};
        FView.viewPortProject = TRectangle{0, 0, 50, 50};
        FArea.view = &FView;
        FFramework->magnifyFrame = &FArea;
        FFramework->setActiveDrawingArea(&FArea);
        // Whatever the tools logged during the preparation is dropped, so the tests can compare
        // the whole list.
        FLog.clear();
    }
    void TearDown() override
    {
        // The order matters: the global pointer is cleared before the access is destroyed, and the
        // access goes before the manager whose raw pointer it was given. The framework and the
        // project likewise stop being current before they are deleted.
        setCanvasToolAccess(nullptr);
        FAccess.reset();
        FManager.reset();
        setDrawingFramework(FPreviousFramework);
        FFramework.reset();
        setCurrentProject(nullptr);
        FProject.reset();
        if (FOwnsBrush)
            finalizeBitmapBrush();
        unregisterCanvasToolAccess();
        unregisterProjectCanvasElementStack();
        unregisterToolInteroperatorOverlays();
        unregisterDrawingProcessorHooks();
        unregisterBrushOverlay();
    }

    // gtest skips the test body when an ASSERT in SetUp fails, so in a running test the project
    // and its stack exist.
    TCanvasElementStack &stack() { return *FProject->canvasElementStack(); }

    // A drawing area that is only its view.
    class TViewArea : public IDrawingArea {
    public:
        TPoint projectToCanvas(const TFloatPoint &p) const override { return p.intPoint(true); }
        TPoint desktopScreenPosToCanvasPos(const TPoint &p) const override { return p; }
        TPoint getMouseCanvasPos() const override { return TPoint(0, 0); }
        TPoint getDesktopMousePos() const override { return TPoint(0, 0); }
        int32_t getScreenWidth() const override { return 1920; }
        TFloatPoint getMouseProjectPos() const override { return TFloatPoint{0, 0}; }
        void setMouseCursorTo(double, double) override {}
        TFloatPoint getZoomCenter() const override { return TFloatPoint{0, 0}; }
        TFloatPoint getCanvasToProjectMultiplier() const override { return TFloatPoint{1, 1}; }
        int32_t getZoomValue() const override { return 63; }
        void setZoomValueAndCenter(int32_t, const TFloatPoint &) override {}
        void setZoomValueAligned(int32_t, const TPoint &, const TFloatPoint &, bool) override {}
        void zoomTo(const TRectangle &) override {}
        void centerDrawingArea(const TFloatPoint &) override {}
        void captureCursor() override {}
        void releaseCursorCapture() override {}
        TRectangle viewPortProject() const override { return view->viewPortProject; }
        TRectangle visibleProjectArea() const override { return view->visibleProjectArea; }
        ICanvasViewInformation *canvasViewInformation() override { return view; }
        void renderCanvas(const TRectangleList *, const TRectangleList &, int32_t) override {}
        void renderCanvas(int32_t) override {}
    void mouseRefresh() override {}
        void setZoomCenter(const TFloatPoint &) override {}
        void focusArea(const TRectangle &) override {}
        void rearrangeDrawingArea() override {}
        // Not owned, and null until SetUp points it at FView. The view port methods dereference it
        // unchecked, so it is set before the framework gets the area.
        TFakeCanvasView *view = nullptr;
    };

    THistoryTestEnvironment FEnvironment;
    bool FOwnsBrush = false;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TDrawingFramework> FFramework;
    IDrawingFramework *FPreviousFramework = nullptr;
    QStringList FLog;
    std::unique_ptr<TToolManager> FManager;
    std::unique_ptr<TToolManagerCanvasAccess> FAccess;
    TFakeCanvasView FView;
    TViewArea FArea;
};

TEST_F(CanvasToolAccessTest, ClicksReachTheActiveToolThroughTheElementStack)
{
    FFramework->cursorMove({}, TFloatPoint{2, 3}, TPoint(52, 53));
    FFramework->cursorDown(embLeft, {}, TFloatPoint{2, 3}, TPoint(52, 53));
    // Read between press and release, while the tool still holds the action it was started with.
    EXPECT_EQ(FAccess->activeDrawAction(), cdaForeground);
    FFramework->cursorUp(embLeft, {}, TFloatPoint{4, 3}, TPoint(54, 53));
    EXPECT_EQ(FLog, (QStringList{"paint move 2,3", "paint start1 2,3", "paint end 4,3"}));
}

TEST_F(CanvasToolAccessTest, TemporaryToolSwitchesItsInteroperatorAndTakesTheInput)
{
    // The pointer is used again after the release, where the element is disabled but still part of
    // the stack.
    TCanvasElement *temporary = stack().findElement(temporaryToolInteroperatorId);
    ASSERT_TRUE(temporary);
    ASSERT_FALSE(temporary->enabled());

    FManager->setTemporaryTool(tlMoveCanvas, &FView, false);
    EXPECT_TRUE(temporary->enabled());
    EXPECT_TRUE(FAccess->isTemporaryToolActive());
    FFramework->cursorMove({}, TFloatPoint{2, 3}, TPoint(52, 53));
    // No cursorUp follows, so the element still holds the capture when the temporary tool is
    // released.
    FFramework->cursorDown(embRight, {}, TFloatPoint{2, 3}, TPoint(52, 53));
    EXPECT_EQ(stack().capturingElement(), temporary);
    EXPECT_EQ(FLog, (QStringList{"canvas move 2,3", "canvas start2 2,3"}));

    // Releasing the temporary tool disables its element and ends the capture it held.
    FManager->releaseTemporaryTool();
    EXPECT_FALSE(temporary->enabled());
    EXPECT_EQ(stack().capturingElement(), nullptr);
    FLog.clear();
    FFramework->cursorDown(embLeft, {}, TFloatPoint{2, 3}, TPoint(52, 53));
    EXPECT_EQ(FLog, QStringList{"paint start1 2,3"});
    // With the temporary element disabled, the same press now reaches the ordinary interoperator,
    // which takes the capture for the paint tool.
    EXPECT_EQ(stack().capturingElement(), stack().findElement(toolInteroperatorId));
}

} // namespace
