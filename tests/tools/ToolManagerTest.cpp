/*
 * Checks how the tool manager switches between tools, lends the input to a temporary tool and
 * takes it back, and copes with tools that refuse to become active. The fixture builds a manager
 * from its own small creation table, whose probe tools write each prepare, stop and finish into
 * one shared log, while a handler on the application event queue records which tools are
 * announced. Tests trigger a manager call and compare both records, clearing them first where
 * earlier steps would show up. The tests outside the fixture cover the program's real creation
 * table, the merging of queued tool events and the lifetime of the application's own manager.
 */
#include "tools/ToolManager.h"

#include "core/AppEventQueue.h"
#include "core/DrawingTablet.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Preferences.h"
#include "image/ProjectOverlays.h"
#include "painting/DrawingProcessorHooks.h"
#include "painting/PenPressureTranslator.h"
#include "painting/StereoDrawProcessor.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "render/BrushOverlay.h"
#include "tools/BrushDrawTool.h"
#include "tools/CanvasTool.h"
#include "tools/DrawTool.h"
#include "tools/ToolEvents.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Calls the manager made on its tools, in order ("pipette stop 1", "paint prepare", ...).
using TCallLog = std::vector<std::string>;

// Gives the logged tools short names so that expected logs read easily; other identifiers appear
// as their number.
std::string nameOf(TToolIdentifier id)
{
    switch (id) {
    case tlPaintContinuous:
        return "paint";
    case tlPipette:
        return "pipette";
    case tlMagnify:
        return "magnify";
    case tlMoveCanvas:
        return "canvas";
    case tlMoveLayer:
        return "layer";
    default:
        return std::to_string(int(id));
    }
}

// A tool that logs what the manager asks of it and may refuse to become active.
class TProbeTool : public TCanvasTool {
public:
    // The manager is taken as a reference to a pointer, not as a pointer, because the tools are
    // built while the manager is still being constructed. At that time the pointer is null; the
    // tool sees the value the fixture assigns later.
    TProbeTool(IDrawingFramework *framework, TToolIdentifier id, TCallLog &log, const TToolManager *const &manager)
        : TCanvasTool(framework), FId(id), FLog(log), FManager(manager)
    {
    }

    void postProcessAndStoreChanges() override {}
    // The base class prepares first and its result is dropped, so the answer depends on
    // acceptPrepare alone. A refusal is logged like an acceptance, which lets tests count the
    // attempts.
    bool prepare() override
    {
        TCanvasTool::prepare();
        FLog.push_back(nameOf(FId) + " prepare");
        return acceptPrepare;
    }
    // Reads toolToActivate() during the call, because the manager holds that value just for the
    // length of a switch and it is tlUndefined again once the switch returns. Without a manager
    // pointer tlUndefined is noted.
    void stop(bool toolSwitch) override
    {
        FLog.push_back(nameOf(FId) + " stop " + (toolSwitch ? "1" : "0"));
        toolToActivateAtStop = FManager ? FManager->toolToActivate() : tlUndefined;
        reset();
    }
    void finish() override
    {
        FLog.push_back(nameOf(FId) + " finish");
        reset();
    }
    TToolIdentifier getId() override { return FId; }
    QString getHint() override { return {}; }

    // Set to false to make the next prepare() refuse. It stays that way until a test sets it back.
    bool acceptPrepare = true;
    TToolIdentifier toolToActivateAtStop = tlUndefined;

private:
    TToolIdentifier FId;
    // Owned by the fixture and shared by its probe tools, so that calls to different tools keep
    // their relative order.
    TCallLog &FLog;
    const TToolManager *const &FManager;
};

// A pixel tool that works with pen pressure, and a brush tool; neither paints here.
class TProbeDrawTool : public TDrawTool {
public:
    // Switches pressure support on by hand, which lets the pressure query be tested with a draw
    // tool that is not a brush tool.
    explicit TProbeDrawTool(IDrawingFramework *framework) : TDrawTool(framework) { FSupportsPressure = true; }
    void postProcessAndStoreChanges() override {}
    void stop(bool) override { reset(); }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlfloodfill; }
    QString getHint() override { return {}; }
};

// Unlike the draw tool above it does not turn pressure support on, so the query tests can tell a
// brush tool from a pressure tool.
class TProbeBrushTool : public TBrushDrawTool {
public:
    explicit TProbeBrushTool(IDrawingFramework *framework) : TBrushDrawTool(framework) {}
    void postProcessAndStoreChanges() override {}
    void stop(bool) override { reset(); }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlPaintDotted; }
    QString getHint() override { return {}; }
};

// Reports a tablet at all times, so that the translator's answer in the pressure test turns on the
// active tool and not on the hardware of the machine.
class TPresentTablet : public TAbstractDrawingTablet {
public:
    bool isTabletPresent() override { return true; }
    void processMessage(QObject *, QEvent *) override {}
};

class TShortcutTable : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        // Just the stereo offset key is known, with Ctrl and Alt as its modifiers. Any other name
        // gets scNone.
        return name == QStringLiteral("shortCutStereoDrawDeltaPlus") ? TShortCut(scCtrl | scAlt | 0x6B) : scNone;
    }
};

class TToolEventRecorder : public TAppEventHandler {
public:
    // The cast gives null for other kinds of event, so they are turned down here and the
    // static_cast in process() is valid.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TToolEvent *>(&event); }
    void process(TAppEvent &event) override
    {
        auto &toolEvent = static_cast<TToolEvent &>(event);
        // Tool events can carry other elements as well; those without teToolChanged leave no
        // entry, so an empty list means that no change of tool was announced.
        if (toolEvent.elements().contains(teToolChanged))
            changedTo.push_back(nameOf(toolEvent.toolIdentifier()));
    }
    std::vector<std::string> changedTo;
};

class ToolManagerTest : public ::testing::Test {
protected:
    // The overlay and the hooks are registered before the project is created, the framework needs
    // the project, and the manager comes after both. The event recorder is added last, so nothing
    // sent during construction reaches it.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        registerBrushOverlay();
        registerDrawingProcessorHooks();
        FProject = createHistoryTestProject(1, 1, 8, 8, false);
        ASSERT_TRUE(FProject);
        FFramework = std::make_unique<TTestDrawingFramework>(FProject.get(), nullptr);
        // Each row's function captures its identifier by value, since the loop variable is gone
        // when the manager calls it. The fixture is captured by pointer to reach the log and the
        // manager pointer.
        std::vector<TToolCreationRow> table;
        for (TToolIdentifier id : {tlMoveLayer, tlPaintContinuous, tlPipette, tlMagnify, tlMoveCanvas})
            table.push_back({id, [this, id](IDrawingFramework *framework) {
                                 return std::make_unique<TProbeTool>(framework, id, FLog, FManagerView);
                             }});
        table.push_back({tlfloodfill, [](IDrawingFramework *f) { return std::make_unique<TProbeDrawTool>(f); }});
        table.push_back({tlPaintDotted, [](IDrawingFramework *f) { return std::make_unique<TProbeBrushTool>(f); }});
        // An identifier whose tool is not built makes nothing.
        table.push_back({tlCurve, {}});
        // Building the manager makes the tools and leaves continuous painting active, without a
        // logged prepare: the log is still empty when a test begins.
        FManager = std::make_unique<TToolManager>(nullptr, table);
        FManagerView = FManager.get();
        // The queue takes ownership of the recorder and FEvents merely points to it, so it is
        // valid until removeHandler() in TearDown.
        FEvents = static_cast<TToolEventRecorder *>(appEventQueue().addHandler(std::make_unique<TToolEventRecorder>()));
    }
    // Runs against the order of SetUp. The manager pointer is cleared before the manager goes, so
    // a tool that is stopped during destruction finds null and not a half-destroyed manager.
    void TearDown() override
    {
        appEventQueue().removeHandler(FEvents);
        FManagerView = nullptr;
        FManager.reset();
        FFramework.reset();
        FProject.reset();
        unregisterDrawingProcessorHooks();
        unregisterBrushOverlay();
    }

    // Valid for the five identifiers built as TProbeTool. tlfloodfill and tlPaintDotted hold other
    // classes, and tlCurve has no tool, so the unchecked cast or dereference would be wrong for
    // them.
    TProbeTool &tool(TToolIdentifier id) { return static_cast<TProbeTool &>(*FManager->findTool(id)); }
    // Forgets the calls and events so far.
    void clearRecords()
    {
        FLog.clear();
        FEvents->changedTo.clear();
    }
    // The overlay is found by name in the project's layer stack; it is there because SetUp
    // registered it before creating the project.
    TProjectOverlay *brushPreview() const
    {
        return FProject->getLayerStack().overlays()->find(QStringLiteral("brushPreview"));
    }

    // Declared first and therefore destroyed last, after the project and the manager.
    THistoryTestEnvironment FEnvironment;
    std::unique_ptr<TProject> FProject;
    std::unique_ptr<TTestDrawingFramework> FFramework;
    TCallLog FLog;
    std::unique_ptr<TToolManager> FManager;
    // A plain copy of the pointer in FManager, needed because the probe tools hold a reference to
    // a raw pointer variable, which the unique_ptr cannot offer them.
    const TToolManager *FManagerView = nullptr;
    TToolEventRecorder *FEvents = nullptr;
};

TEST(ToolCreationTableTest, ListsEveryToolIdentifierOnceInCreationOrder)
{
    const std::vector<TToolCreationRow> &table = toolCreationTable();
    // One less than the number of identifiers, because tlUndefined has no row.
    ASSERT_EQ(table.size(), std::size_t(toolIdentifierCount - 1));
    std::set<int> seen;
    for (const TToolCreationRow &row : table) {
        EXPECT_NE(row.id, tlUndefined);
        // insert() reports false for a value already in the set, so a duplicate row fails here
        // with its number.
        EXPECT_TRUE(seen.insert(row.id).second) << int(row.id);
    }
    EXPECT_EQ(table.front().id, tlBendBrushHorizontal);
    EXPECT_EQ(table[5].id, tlPaintContinuous);
    EXPECT_EQ(table.back().id, tlSkewPixels);

    // A manager of the table holds exactly the tools whose rows are built.
    TToolManager manager;
    for (const TToolCreationRow &row : table) {
        TCanvasTool *tool = manager.findTool(row.id);
        // An empty creation function is allowed and must give no tool, so both sides are compared
        // as booleans.
        EXPECT_EQ(tool != nullptr, bool(row.create)) << int(row.id);
        if (tool) {
            EXPECT_EQ(tool->getId(), row.id);
        }
    }
}

TEST(ToolEventTest, DismissesQueuedToolEventsWithFewerElements)
{
    // A newer event makes a queued one superfluous when it carries at least the same elements. The
    // event here has two: a queued {teToolChanged} is covered, while {teToolChanged,
    // teStereoDrawingSettingsChanged} has one that would be lost. The tool identifiers differ on
    // purpose, tlPipette against tlMagnify, and do not matter.
    const TToolEvent event({teToolChanged, teToolCanvasOptionsChanged}, tlPipette);
    struct TCase {
        TToolEventElementsSet elements;
        bool dismissed;
    };
    const TCase cases[] = {
        {{teToolChanged}, true},
        {{teToolChanged, teToolCanvasOptionsChanged}, true},
        {{teToolChanged, teStereoDrawingSettingsChanged}, false},
        {{teSelectGivenTool}, false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(event.canDismiss(TToolEvent(c.elements, tlMagnify)), c.dismissed);
    // A plain event that is not a tool event has no elements to compare and must be kept.
    TAppEvent otherKind;
    EXPECT_FALSE(event.canDismiss(otherKind));
}

TEST_F(ToolManagerTest, StartsWithContinuousPaintingAndSkipsUnbuiltTools)
{
    EXPECT_EQ(FManager->getActiveTool(false), FManager->findTool(tlPaintContinuous));
    EXPECT_TRUE(FManager->getActiveTool(false)->active());
    // From the start the previous tool and the last brush tool are the active one and not null, so
    // going back works before any switch has been made.
    EXPECT_EQ(FManager->previousTool(), FManager->findTool(tlPaintContinuous));
    EXPECT_EQ(FManager->lastBrushDrawTool(), FManager->findTool(tlPaintContinuous));
    EXPECT_EQ(FManager->toolToActivate(), tlUndefined);
    // Five probe tools, the draw tool and the brush tool. The eighth row, tlCurve, has no function
    // and adds nothing, not even a null entry.
    EXPECT_EQ(FManager->tools().size(), 7u);
    EXPECT_EQ(FManager->findTool(tlCurve), nullptr);

    // Both calls name an identifier without a tool. They must be ignored: the active tool is
    // neither stopped nor prepared again, and no event is sent.
    FManager->setActiveTool(tlCurve);
    FManager->setToolShortCut(tlCurve, scCtrl | 'C');
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintContinuous);
    EXPECT_TRUE(FLog.empty());
    EXPECT_TRUE(FEvents->changedTo.empty());

    FManager->setToolShortCut(tlPipette, scCtrl | 'P');
    EXPECT_EQ(tool(tlPipette).shortCut(), scCtrl | 'P');
}

TEST_F(ToolManagerTest, SwitchingStopsTheOldToolAndAnnouncesTheNewOne)
{
    FManager->setActiveTool(tlPipette);

    // The old tool is stopped before the new one is prepared, and the 1 tells it that another tool
    // follows.
    EXPECT_EQ(FLog, (TCallLog{"paint stop 1", "pipette prepare"}));
    EXPECT_EQ(FEvents->changedTo, std::vector<std::string>{"pipette"});
    EXPECT_EQ(tool(tlPaintContinuous).toolToActivateAtStop, tlPipette);
    EXPECT_EQ(FManager->toolToActivate(), tlUndefined);
    EXPECT_FALSE(tool(tlPaintContinuous).active());
    EXPECT_TRUE(tool(tlPipette).active());
    EXPECT_EQ(FManager->previousTool(), &tool(tlPaintContinuous));
    // Only brush tools become the last brush tool.
    EXPECT_EQ(FManager->lastBrushDrawTool(), &tool(tlPaintContinuous));

    // Selecting the active tool again restarts it, silently.
    clearRecords();
    FManager->setActiveTool(tlPipette);
    EXPECT_EQ(FLog, (TCallLog{"pipette stop 0", "pipette prepare"}));
    EXPECT_TRUE(FEvents->changedTo.empty());
    // A restart must not overwrite the previous tool with the active one, or going back would lead
    // from the pipette to the pipette.
    EXPECT_EQ(FManager->previousTool(), &tool(tlPaintContinuous));

    // Going back twice toggles between the two tools.
    FManager->gotoPreviousTool();
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintContinuous);
    FManager->gotoPreviousTool();
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPipette);
}

// The refused tool hands over to the tool before, through a second activation.
TEST_F(ToolManagerTest, RefusedPrepareReturnsToTheToolBefore)
{
    FManager->setActiveTool(tlPipette);
    clearRecords();
    tool(tlMagnify).acceptPrepare = false;

    FManager->setActiveTool(tlMagnify);

    // The magnifier is asked once and refuses. It is then stopped like any tool that is switched
    // away from, and the pipette, already stopped, has to be prepared again.
    EXPECT_EQ(FLog, (TCallLog{"pipette stop 1", "magnify prepare", "magnify stop 1", "pipette prepare"}));
    // The refused magnifier is not announced; listeners hear of the pipette alone, once it is
    // ready.
    EXPECT_EQ(FEvents->changedTo, std::vector<std::string>{"pipette"});
    EXPECT_EQ(FManager->getActiveTool(false), &tool(tlPipette));
    EXPECT_TRUE(tool(tlPipette).active());
    EXPECT_FALSE(tool(tlMagnify).active());
    // The hand-over is itself a switch, from the magnifier to the pipette, so the refused tool
    // becomes the previous one.
    EXPECT_EQ(FManager->previousTool(), &tool(tlMagnify));
    EXPECT_EQ(FManager->toolToActivate(), tlUndefined);
}

// When the tool before refuses as well, continuous painting takes over once, and a refusal of
// that ends the hand-over instead of recursing.
TEST_F(ToolManagerTest, RefusalChainsEnd)
{
    struct TCase {
        const char *name;
        bool paintRefuses;
        TToolIdentifier endsOn;
        std::vector<std::string> events;
    };
    // With the pipette active, the magnifier refuses, then the pipette does, then continuous
    // painting is tried. In the first case it accepts and is announced. In the second it refuses
    // too, stays active for want of another tool, and no event is sent.
    const TCase cases[] = {
        {"to continuous painting", false, tlPaintContinuous, {"paint"}},
        {"every tool refuses", true, tlPaintContinuous, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one manager, so the refusals of the case before are lifted first;
        // otherwise the pipette could not become active as the starting point.
        for (TToolIdentifier id : {tlPaintContinuous, tlPipette, tlMagnify})
            tool(id).acceptPrepare = true;
        FManager->setActiveTool(tlPipette);
        clearRecords();
        tool(tlPipette).acceptPrepare = false;
        tool(tlMagnify).acceptPrepare = false;
        tool(tlPaintContinuous).acceptPrepare = !c.paintRefuses;

        FManager->setActiveTool(tlMagnify);

        EXPECT_EQ(FManager->getActiveTool(false)->getId(), c.endsOn);
        EXPECT_EQ(FEvents->changedTo, c.events);
        EXPECT_EQ(FManager->toolToActivate(), tlUndefined);
        // Exactly one attempt shows that continuous painting is tried and that its refusal does
        // not start another round.
        EXPECT_EQ(std::count(FLog.begin(), FLog.end(), "paint prepare"), 1);
    }
}

TEST_F(ToolManagerTest, ReprepareFallsBackToContinuousPainting)
{
    FManager->setActiveTool(tlPipette);
    clearRecords();
    FManager->reprepareActiveTool();
    // Preparing again involves no stop and announces nothing, as the tool stays the same.
    EXPECT_EQ(FLog, (TCallLog{"pipette prepare"}));

    // With no switch under way there is no tool to return to, so a refusal here leads to
    // continuous painting, which is announced as a change.
    tool(tlPipette).acceptPrepare = false;
    FManager->reprepareActiveTool();
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintContinuous);
    EXPECT_EQ(FEvents->changedTo, std::vector<std::string>{"paint"});
}

// A temporary tool either stops the active tool (and prepares it again on release) or only
// deactivates it (and reactivates it).
TEST_F(ToolManagerTest, TemporaryToolStandsInAndHandsBack)
{
    struct TCase {
        TToolIdentifier temporary;
        bool stopCurrentTool;
        TCallLog onSet;
        TCallLog onRelease;
    };
    // With stopCurrentTool the active tool is stopped with 0, as it is to return, and prepared
    // again on release. Without it the log shows nothing for the painting tool in either
    // direction.
    const TCase cases[] = {
        {tlPipette, true, {"paint stop 0", "pipette prepare"}, {"pipette stop 0", "paint prepare"}},
        {tlMoveCanvas, false, {"canvas prepare"}, {"canvas stop 0"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(nameOf(c.temporary));
        clearRecords();
        FManager->setTemporaryTool(c.temporary, nullptr, c.stopCurrentTool);

        EXPECT_EQ(FLog, c.onSet);
        EXPECT_TRUE(FManager->isTemporaryToolActive());
        EXPECT_EQ(FManager->getActiveTool(false)->getId(), c.temporary);
        // The argument true looks past the temporary tool to the one it stands in for.
        EXPECT_EQ(FManager->getActiveTool(true)->getId(), tlPaintContinuous);
        // A stopped tool keeps its flag; one that is only set aside loses it meanwhile.
        EXPECT_EQ(tool(tlPaintContinuous).active(), c.stopCurrentTool);

        clearRecords();
        FManager->releaseTemporaryTool();
        EXPECT_EQ(FLog, c.onRelease);
        EXPECT_FALSE(FManager->isTemporaryToolActive());
        EXPECT_TRUE(tool(tlPaintContinuous).active());
        // The return is announced in both cases, even where the painting tool was never stopped.
        EXPECT_EQ(FEvents->changedTo, std::vector<std::string>{"paint"});
    }
}

TEST_F(ToolManagerTest, TemporaryToolLendsCursorCaptureAndBrushPreview)
{
    TTestCanvasView view;
    view.captured = true;
    TProjectOverlay *preview = brushPreview();
    ASSERT_NE(preview, nullptr);
    preview->setVisible(true);

    // Passing the view lets the manager take the cursor capture away while the temporary tool is
    // in use and remember that it was held. The visible brush preview is hidden for the same time.
    FManager->setTemporaryTool(tlMagnify, &view, false);
    EXPECT_FALSE(view.captured);
    EXPECT_FALSE(preview->visible());
    EXPECT_EQ(FEvents->changedTo, std::vector<std::string>{"magnify"});

    // Another temporary tool replaces the first: the first gives back what it was lent.
    FManager->setTemporaryTool(tlMoveCanvas, nullptr, false);
    // The capture returns as soon as the first tool is replaced, not at the final release. The
    // second tool was given no view, so the count stays at 1 when it is released.
    EXPECT_TRUE(view.captured);
    EXPECT_EQ(view.captureCount, 1);
    EXPECT_FALSE(preview->visible());

    FManager->releaseTemporaryTool();
    EXPECT_EQ(view.captureCount, 1);

    // A view that holds no capture is not captured afterwards; a visible preview comes back.
    view.captured = false;
    preview->setVisible(true);
    FManager->setTemporaryTool(tlMagnify, &view, false);
    FManager->releaseTemporaryTool();
    EXPECT_FALSE(view.captured);
    EXPECT_EQ(view.captureCount, 1);
    EXPECT_TRUE(preview->visible());
}

TEST_F(ToolManagerTest, TemporaryToolWithoutToolDoesNothing)
{
    // Although the call asks to stop the current tool, continuous painting is left alone: the
    // missing tool is noticed before anything is stopped.
    FManager->setTemporaryTool(tlCurve, nullptr, true);

    EXPECT_FALSE(FManager->isTemporaryToolActive());
    EXPECT_TRUE(tool(tlPaintContinuous).active());
    EXPECT_TRUE(FLog.empty());
    EXPECT_TRUE(FEvents->changedTo.empty());
}

// Switching, stopping and finishing first give the input back from a temporary tool.
TEST_F(ToolManagerTest, ManagerCallsReleaseTheTemporaryToolFirst)
{
    struct TCase {
        const char *name;
        void (*call)(TToolManager &);
        TCallLog expected;
    };
    // Each expected log begins with the release: the layer mover stops with 0 and continuous
    // painting, stopped when it was lent out, is prepared. Switching and stopping then act on the
    // painting tool with stop 1, while finishing ends with the release and does not finish that
    // tool.
    const TCase cases[] = {
        {"switch", [](TToolManager &m) { m.setActiveTool(tlPipette); },
         {"layer stop 0", "paint prepare", "paint stop 1", "pipette prepare"}},
        {"stop", [](TToolManager &m) { m.stopActiveTool(); }, {"layer stop 0", "paint prepare", "paint stop 1"}},
        {"finish", [](TToolManager &m) { m.finishActiveTool(); }, {"layer stop 0", "paint prepare"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings each case back to the same start, since the case before may have left the pipette
        // active or the painting tool stopped.
        FManager->setActiveTool(tlPaintContinuous);
        FManager->setTemporaryTool(tlMoveLayer, nullptr, true);
        clearRecords();

        c.call(*FManager);

        EXPECT_EQ(FLog, c.expected);
        EXPECT_FALSE(FManager->isTemporaryToolActive());
    }
    // No temporary tool is left now, so the same call reaches the painting tool itself.
    clearRecords();
    FManager->finishActiveTool();
    EXPECT_EQ(FLog, (TCallLog{"paint finish"}));
}

TEST_F(ToolManagerTest, TemporaryInteroperatorIsSwitchedThroughTheCanvasHook)
{
    std::vector<bool> switches;
    // The hook gets the project and is told true when the temporary tool takes over and false when
    // it is released.
    setTemporaryToolInteroperatorSwitch([&](TProject &project, bool enable) {
        EXPECT_EQ(&project, FProject.get());
        switches.push_back(enable);
    });

    FManager->setTemporaryTool(tlPipette, nullptr, true);
    FManager->releaseTemporaryTool();
    // The hook holds a reference to the local vector and is not tied to the fixture, so it is
    // withdrawn before the test returns.
    setTemporaryToolInteroperatorSwitch({});

    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST_F(ToolManagerTest, ToolsWithoutBrushAreNeitherDrawNorBrushTools)
{
    FManager->setActiveTool(tlPipette);
    EXPECT_FALSE(FManager->isDrawingToolActive());
    EXPECT_FALSE(FManager->isBrushDrawToolActive());
    EXPECT_FALSE(FManager->isPressureToolActive());
    EXPECT_FALSE(FManager->isShortCutUsedByCurrentToolForStereoDrawing(scCtrl | 'A'));

    // Without a known brush tool other than the first one, the last brush tool is that one.
    FManager->gotoLastBrushDrawTool(false);
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintContinuous);
}

// Fills in turn with a brush tool, a draw tool without brush and a plain canvas tool; the latter
// two must not replace the remembered brush tool.
TEST_F(ToolManagerTest, LastBrushToolIsRememberedAcrossOtherTools)
{
    FManager->setActiveTool(tlPaintDotted);
    EXPECT_EQ(FManager->lastBrushDrawTool()->getId(), tlPaintDotted);
    FManager->setActiveTool(tlfloodfill);
    FManager->setActiveTool(tlPipette);
    EXPECT_EQ(FManager->lastBrushDrawTool()->getId(), tlPaintDotted);

    FManager->gotoLastBrushDrawTool(false);
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintDotted);
    // With a brush tool active nothing changes, preferred or not.
    FManager->gotoLastBrushDrawTool(true);
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintDotted);

    FManager->setActiveTool(tlPipette);
    // With true the manager goes to continuous painting, although tlPaintDotted was the last brush
    // tool used; with false above it went to that one.
    FManager->gotoLastBrushDrawTool(true);
    EXPECT_EQ(FManager->getActiveTool(false)->getId(), tlPaintContinuous);
}

// The draw-tool test looks past a temporary tool; the brush-tool test does not.
TEST_F(ToolManagerTest, DrawAndBrushToolQueriesAndTemporaryTools)
{
    struct TCase {
        TToolIdentifier active;
        TToolIdentifier temporary;
        bool drawing;
        bool brush;
        bool pressure;
    };
    // With the fill tool active and the pipette standing in, drawing stays true but pressure turns
    // false, since pressure depends on the tool in use. With the pipette active and a temporary
    // brush it is the other way round: a brush tool is in use, yet the active tool behind it is no
    // draw tool.
    const TCase cases[] = {
        {tlfloodfill, tlUndefined, true, false, true},
        {tlfloodfill, tlPipette, true, false, false},
        {tlPipette, tlPaintDotted, false, true, false},
        {tlPaintDotted, tlUndefined, true, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.active));
        FManager->setActiveTool(c.active);
        if (c.temporary != tlUndefined)
            FManager->setTemporaryTool(c.temporary, nullptr, false);

        EXPECT_EQ(FManager->isDrawingToolActive(), c.drawing);
        EXPECT_EQ(FManager->isBrushDrawToolActive(), c.brush);
        EXPECT_EQ(FManager->isPressureToolActive(), c.pressure);
        // Also reached in rows that set no temporary tool, so a release with nothing to release
        // has to be accepted.
        FManager->releaseTemporaryTool();
    }
}

// Keys that share a modifier with the stereo offset key belong to a draw tool in a copying
// stereo mode; the keys themselves are not compared.
TEST_F(ToolManagerTest, StereoOffsetModifiersAreTakenByDrawToolsInCopyingStereoModes)
{
    TShortcutTable table;
    // The lookup keeps a pointer to this local table, which is why it is set back to null before
    // the test ends.
    setKeyboardShortcutLookup(&table);
    TStereoDrawProcessor *stereo = FProject->stereoDrawProcessor();
    ASSERT_NE(stereo, nullptr);

    struct TCase {
        TToolIdentifier active;
        TStereoDrawMode mode;
        TShortCut shortCut;
        bool used;
    };
    // The stereo key is Ctrl+Alt with 0x6B. Ctrl+A shares Ctrl and Alt+Shift+B shares Alt, so both
    // count as used. Shift with 0x6B has the same key but no common modifier and does not. The
    // last two rows share Ctrl, but fail for lack of a stereo mode and of a draw tool.
    const TCase cases[] = {
        {tlfloodfill, tdmCopy, TShortCut(scCtrl | 'A'), true},
        {tlfloodfill, tdmClone, TShortCut(scAlt | scShift | 'B'), true},
        {tlfloodfill, tdmSmartCopy, TShortCut(scShift | 0x6B), false},
        {tlfloodfill, tdmNone, TShortCut(scCtrl | 0x6B), false},
        {tlPipette, tdmCopy, TShortCut(scCtrl | 0x6B), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.mode));
        FManager->setActiveTool(c.active);
        // The mode is written straight into the project's own settings, and the manager has to
        // read it afresh at each query.
        stereo->settings().mode = c.mode;
        EXPECT_EQ(FManager->isShortCutUsedByCurrentToolForStereoDrawing(c.shortCut), c.used);
    }

    // Without the shortcut table no key is the stereo key.
    setKeyboardShortcutLookup(nullptr);
    stereo->settings().mode = tdmCopy;
    FManager->setActiveTool(tlfloodfill);
    EXPECT_FALSE(FManager->isShortCutUsedByCurrentToolForStereoDrawing(TShortCut(scCtrl | 'A')));
}

TEST(ToolManagerLifetimeTest, ApplicationManagerExistsBetweenInitializeAndFinalize)
{
    // Expects that no earlier test has left an application manager behind.
    EXPECT_EQ(toolManager(), nullptr);
    initializeToolManager();
    ASSERT_NE(toolManager(), nullptr);
    TToolManager *first = toolManager();
    // A second call keeps the existing manager, so pointers to it stay valid. Calls are not
    // counted: one finalize ends it after two initializations.
    initializeToolManager();
    EXPECT_EQ(toolManager(), first);
    finalizeToolManager();
    EXPECT_EQ(toolManager(), nullptr);
}

// While the application's manager exists, the pen-pressure translator asks it whether the tool
// in use works with pressure; afterwards it gets no answer.
TEST(ToolManagerLifetimeTest, TellsThePenPressureTranslatorAboutTheActiveTool)
{
    THistoryTestEnvironment environment;
    TPresentTablet tablet;
    // The provider refers to the local tablet and is replaced by an empty one at the end, before
    // the tablet goes out of scope.
    setPenPressureDrawingTabletProvider([&tablet] { return &tablet; });
    TPenPressureTranslator translator;
    // A tablet is present, yet the answer is no, because nobody can say yet whether the tool in
    // use takes pressure.
    EXPECT_FALSE(translator.canUsePressure(false));

    initializeToolManager();
    ASSERT_NE(toolManager()->getActiveTool(false), nullptr);
    // This manager is built from the real table, and the tool it starts with works with pressure.
    EXPECT_TRUE(toolManager()->isPressureToolActive());
    EXPECT_TRUE(translator.canUsePressure(false));

    finalizeToolManager();
    EXPECT_FALSE(translator.canUsePressure(false));
    setPenPressureDrawingTabletProvider({});
}

// Every tool of the program, in creation order, with the construction flags its description
// gives; read through the public accessors of a fresh tool on an open project painting in
// PMPaint, with canvas auto-scrolling allowed.
TEST(ToolCreationTableTest, EveryToolIsBuiltWithItsIdentifierAndFlags)
{
    THistoryTestEnvironment environment;
    std::unique_ptr<TProject> project = createHistoryTestProject(1, 1, 8, 8, false);
    ASSERT_TRUE(project);
    TTestDrawingFramework framework(project.get(), nullptr);
    // Preferences and presets are global, so copies are kept and put back at the end; the changes
    // below would otherwise reach later tests.
    const TPreferences savedPreferences = preferences;
    const TAppPresets savedPresets = appPresets;
    preferences.allowCanvasAutoScrolling = true;
    appPresets.semiTransparentCanvas = false;

    struct TRow {
        // Eight places in the order above, a letter where the flag is set and a dot where it is
        // not. "V...M.DS" for the pipette means layer visibility, layer mover, double click and
        // stop on another button.
        TToolIdentifier id;
        // visibility, frames, lock, pipette, layer mover, auto-scroll, double click, stop on other
        const char *flags;
    };
    const TRow rows[] = {
        {tlBendBrushHorizontal, "VF...A.S"},
        {tlBendBrushVertical, "VF...A.S"},
        {tlPolygon, "VFLPMA.S"},
        {tlTileSelection, "...PM..S"},
        {tlPaintDotted, "VFLPMA.S"},
        {tlPaintContinuous, "VFLPMA.S"},
        {tlTemporarySelectionDrawing, "VF.PMA.S"},
        {tlPreparedShapeFill, "VFLPMA.S"},
        {tlfloodfill, "V.LPMA.S"},
        {tlMagicWandSelection, ".F..M..S"},
        {tlMoveLayer, "V....A.S"},
        {tlMoveSelection, ".....A.S"},
        {tlFilledRectangle, "VFLPMA.S"},
        {tlRectangleSelection, "....MA.S"},
        {tlFilledOval, "VFLPMA.S"},
        {tlOvalSelection, "....MA.S"},
        {tlFilledPolygon, "VFLPMA.."},
        {tlPolygonSelection, "....MA.."},
        {tlRectangularBrushPickup, "V..PMA.S"},
        {tlPolygonalBrushPickup, "V..PMA.."},
        {tlMagnify, ".....A.S"},
        {tlCrop, "....MA.S"},
        {tlSetSymmetryCenter, "...PM..S"},
        {tlPickLayer, ".......S"},
        {tlPipette, "V...M.DS"},
        {tlMagicWandBrushPickup, "VF.PM..S"},
        {tlMoveCanvas, ".......S"},
        {tlSetBrushHandle, "VF...A.S"},
        {tlStencilDefinition, "VF.PM..S"},
        {tlRectangle, "VFLPMA.S"},
        {tlOval, "VFLPMA.S"},
        {tlSpray, "VFLPMA.S"},
        {tlline, "VFLPMA.S"},
        {tlCurve, "VFLPMA.S"},
        {tlFourPointBrushTransformation, "VF...A.S"},
        {tlRotateBrush, "VF...A.S"},
        {tlSkewBrush, "VF...A.S"},
        {tlResizeBrush, "VF...A.S"},
        {tlFourPointPixelTransformation, ".....A.S"},
        {tlRotatePixels, ".....A.S"},
        {tlScalePixels, ".....A.S"},
        {tlSkewPixels, ".....A.S"},
    };
    const std::vector<TToolCreationRow> &table = toolCreationTable();
    // Must hold before the loop, which uses one index for both the table and the rows.
    ASSERT_EQ(table.size(), std::size(rows));
    TToolManager manager;
    for (size_t i = 0; i < table.size(); ++i) {
        const TRow &row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ", tool " << int(row.id));
        ASSERT_EQ(table[i].id, row.id);
        TCanvasTool *tool = manager.findTool(row.id);
        ASSERT_NE(tool, nullptr) << "not built";
        EXPECT_EQ(tool->getId(), row.id);
        // Starts with eight dots and fills in a letter for each accessor that answers true, so a
        // mismatch shows the complete set of flags side by side with the expected one.
        std::string flags(8, '.');
        if (tool->respectLayerVisibility())
            flags[0] = 'V';
        if (tool->requiresLayerWithFrames())
            flags[1] = 'F';
        if (tool->respectLayerLock())
            flags[2] = 'L';
        if (tool->allowsTemporaryPipette())
            flags[3] = 'P';
        if (tool->allowsTemporaryLayerMover())
            flags[4] = 'M';
        if (tool->autoScroll())
            flags[5] = 'A';
        if (tool->supportsDoubleClick())
            flags[6] = 'D';
        if (tool->stopOnOtherMouseButton())
            flags[7] = 'S';
        EXPECT_EQ(flags, row.flags);
    }
    appPresets = savedPresets;
    preferences = savedPreferences;
}

} // namespace
