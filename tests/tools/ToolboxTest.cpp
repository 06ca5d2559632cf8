/*
 * Builds a real toolbox over a tool manager stocked with probe tools and checks how clicks, menu
 * items, shortcuts and direct calls change the active tool, the buttons that are down and the
 * project's settings. The fixture wires the surroundings first (shortcut table, tools, current
 * project, event log) and the toolbox last. A test then acts on the toolbox and reads the outcome
 * from the manager, the event log, the recorded menus or the scripted dialogs. Several of these
 * hooks are global, so the fixture takes them back after each test, beginning with the toolbox
 * that uses them.
 */
#include "tools/ui/Toolbox.h"

#include "../core/WidgetTestApplication.h"
#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "core/ui/DelayedSubMenu.h"
#include "image/Stencil.h"
#include "project/CurrentProject.h"
#include "shell/KeyboardShortcuts.h"
#include "tools/CanvasTool.h"
#include "tools/ToolEvents.h"
#include "tools/ToolManager.h"

#include <QAction>
#include <QButtonGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A tool that only answers its identifier.
class TProbeTool : public TCanvasTool {
public:
    TProbeTool(IDrawingFramework *framework, TToolIdentifier id) : TCanvasTool(framework), FId(id) {}
    void postProcessAndStoreChanges() override {}
    // Stopping and finishing both come down to a reset, and the flag is ignored, so switching
    // between probes leaves no drawing behind.
    void stop(bool) override { reset(); }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return FId; }
    QString getHint() override { return {}; }

private:
    TToolIdentifier FId;
};

// Answers shortcut queries from a map that a test may replace at will. Replacing it tells nobody:
// the toolbox hears of new keys only when the test also dispatches the update event.
class TShortcutTable : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        // Uses find because the method is const and an unlisted name must give scNone. With the
        // table from SetUp, "shortCutDrawLine" gives L and "shortCutFloodFill" gives scNone.
        const auto found = keys.find(name.toStdString());
        return found == keys.end() ? scNone : found->second;
    }
    std::map<std::string, TShortCut> keys;
};

// Records the tool events (settings requests) dispatched while it is registered.
class TToolEventLog : public TAppEventHandler {
public:
    // The unchecked cast in process() relies on this test, so both must name the same event type.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TToolEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        auto &toolEvent = static_cast<TToolEvent &>(event);
        // An event carrying two of these elements is logged as two requests with the same tool, in
        // the order of this list. Events with none of them leave no trace.
        for (TToolEventElements element :
             {teToolSettingsRequested, teLockGridSettingsRequested, teSymmetrySettingsRequested})
            if (toolEvent.elements().contains(element))
                requests.push_back({element, toolEvent.toolIdentifier()});
    }
    struct TRequest {
        TToolEventElements element;
        TToolIdentifier tool;
        // Lets a test compare whole request lists, so a missing, extra or reordered request fails
        // as well as a wrong one.
        bool operator==(const TRequest &) const = default;
    };
    std::vector<TRequest> requests;
};

// The main view: remembers the zoom it was asked for.
class TZoomRecordingArea : public TTestDrawingArea {
public:
    // Keeps the value and drops the centre point. The base method is not called, so a request is
    // only noted.
    void setZoomValueAndCenter(int32_t value, const TFloatPoint &) override { zoomValues.push_back(value); }
    std::vector<int32_t> zoomValues;
};

constexpr TShortCut keyL = 'L';
constexpr TShortCut keyP = 'P';
// No name in SetUp's table has K, which makes it the key without an owner until a test assigns it.
constexpr TShortCut keyK = 'K';

class ToolboxTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        // The toolbox is a widget, and Qt needs an application object before the first widget is
        // made.
        ASSERT_NE(widgetTestApplication(), nullptr);
        DrawToolTestBase::SetUp();
        // Line and curve share L so that there is something to rotate through, the polygon has P
        // to itself, and the filled polygon has no entry and so no key.
        FShortcuts.keys = {{"shortCutDrawLine", keyL}, {"shortCutDrawCurve", keyL}, {"shortCutDrawPolygon", keyP}};
        // Installed before the toolbox is built, so its items carry these keys without an update
        // event. The lookup keeps the address of a fixture member, which is why TearDown has to
        // withdraw it.
        setKeyboardShortcutLookup(&FShortcuts);
        std::vector<TToolCreationRow> table;
        // Every identifier from 1 to toolIdentifierCount - 1 gets a probe, so any tool a button
        // may ask for can be made. Identifier 0 gets no row.
        for (int id = 1; id < toolIdentifierCount; ++id)
            table.push_back({TToolIdentifier(id), [id](IDrawingFramework *framework) {
                                 // The identifier is captured by value, because the manager may
                                 // call this after the loop variable has gone.
                                 return std::make_unique<TProbeTool>(framework, TToolIdentifier(id));
                             }});
        FManager = std::make_unique<TToolManager>(FFramework.get(), table);
        FFramework->magnifyFrame = &FMainView;
        setCurrentProject(FProject.get());
        // The queue takes ownership. The raw pointer is kept only for reading the log and is valid
        // until the handler is removed.
        FLog = static_cast<TToolEventLog *>(appEventQueue().addHandler(std::make_unique<TToolEventLog>()));
        FToolbox = std::make_unique<TToolbox>(nullptr, FManager.get());
        FToolbox->initialize();
        // Menus that would pop up are noted instead of shown, so a test neither blocks on a menu
        // nor has to close one.
        FToolbox->delayedSubMenuHandler()->setMenuPopupMethod(
            [this](QMenu *menu, const QPoint &) { FOpenedMenus.push_back(menu); });
    }

    void TearDown() override
    {
        // The toolbox was given a plain pointer to the manager, so it has to go before the manager
        // does.
        FToolbox.reset();
        // The log must not be read through FLog after this.
        appEventQueue().removeHandler(FLog);
        setCurrentProject(nullptr);
        FManager.reset();
        setKeyboardShortcutLookup(nullptr);
        // The hooks registered by tests capture local variables by reference. Those are gone by
        // now, so a hook left in place would reach dead variables in the next test.
        registerToolboxFrameRangeDialog(nullptr);
        registerToolboxTextBrushDialog(nullptr);
        registerToolboxUndoRedo(nullptr, nullptr);
        DrawToolTestBase::TearDown();
    }

    TToolIdentifier activeTool() const { return FManager->getActiveTool(true)->getId(); }
    TScriptedDialogService &dialogs() { return FEnvironment.dialogs(); }
    // Gives an empty string when no dialog was shown, so a comparison with an expected message
    // fails cleanly instead of reading the back of an empty list.
    QString lastMessage() { return dialogs().calls().empty() ? QString() : dialogs().calls().back().message.text; }

    static void mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button)
    {
        const QPointF at(5, 5);
        // Qt reports in buttons() what is held after the event, so a release carries no button
        // there while button() still names the one let go.
        QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        // Delivered synchronously: whatever the widget does in response has happened when this
        // returns.
        QCoreApplication::sendEvent(widget, &event);
    }
    // Unlike QAbstractButton::click(), this goes through the real mouse events and works for any
    // button, so code that reacts to the press or the release alone is reached too.
    static void click(QWidget *widget, Qt::MouseButton button)
    {
        mouse(widget, QEvent::MouseButtonPress, button);
        mouse(widget, QEvent::MouseButtonRelease, button);
    }
    // The buttons of the tool set that are down, by name.
    std::vector<QString> downToolButtons() const
    {
        std::vector<QString> names;
        // All checked buttons are collected rather than the first, so comparing with a list of one
        // name also proves that no second button is down.
        for (QAbstractButton *button : FToolbox->toolButtonGroup->buttons())
            if (button->isChecked())
                names.push_back(button->objectName());
        return names;
    }

    TShortcutTable FShortcuts;
    std::unique_ptr<TToolManager> FManager;
    // The framework holds this as a plain pointer, so it has to live as long as the tools can ask
    // for a zoom.
    TZoomRecordingArea FMainView;
    TToolEventLog *FLog = nullptr; // owned by the event queue
    std::unique_ptr<TToolbox> FToolbox;
    // Borrowed pointers: the menus belong to the toolbox side and are only compared, not used.
    std::vector<QMenu *> FOpenedMenus;
};

// --- shortcut rotation --------------------------------------------------------------------------------

struct TRotationCase {
    const char *name;
    TToolIdentifier groupMember; // made the line group's current member first
    TToolIdentifier activeTool;  // then made the active tool
    TShortCut key;
    // Its length is also the number of presses made, so adding an expected tool adds a press.
    std::vector<TToolIdentifier> afterEachPress;
};

TEST_F(ToolboxTest, LineKeysRotateThroughTheMembersThatShareThem)
{
    // The cases pin down one rule. With a line tool active, the key moves on to the next member
    // that has it, wrapping round. With another tool active, the current member is kept if it has
    // the key, otherwise the first that has it is taken. For example, with the pencil active and
    // the curve current, the first L gives the curve and the second L the line.
    const TRotationCase cases[] = {
        {"curve active: L cycles line, curve, line", tlCurve, tlCurve, keyL, {tlline, tlCurve, tlline}},
        {"line active: L goes to the curve", tlline, tlline, keyL, {tlCurve, tlline}},
        {"pencil active, curve current: L keeps the curve", tlCurve, tlPaintContinuous, keyL, {tlCurve, tlline}},
        {"pencil active, polygon current: L takes the first member with L", tlPolygon, tlPaintContinuous, keyL,
         {tlline, tlCurve}},
        {"line active: P jumps to the polygon", tlline, tlline, keyP, {tlPolygon, tlPolygon}},
        {"a key no member carries selects the current member", tlFilledPolygon, tlPaintContinuous, keyK,
         {tlFilledPolygon, tlFilledPolygon}},
    };
    for (const TRotationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The toolbox is shared by all cases, so both selections are needed to wipe out the last
        // one. The order matters: selecting a tool outside the group second leaves the group's
        // current member as it was.
        FToolbox->selectTool(c.groupMember);
        FToolbox->selectTool(c.activeTool);
        std::vector<TToolIdentifier> seen;
        for (std::size_t i = 0; i < c.afterEachPress.size(); ++i) {
            FToolbox->selectActiveLineTool(true, c.key);
            seen.push_back(activeTool());
        }
        EXPECT_EQ(seen, c.afterEachPress);
        EXPECT_EQ(FToolbox->currentGroupMember(TToolbox::tgLine), c.afterEachPress.back());
        // The group has one button for all its members, so it is the line button that is down
        // whichever member was reached.
        EXPECT_EQ(downToolButtons(), std::vector<QString>{QStringLiteral("btnLineTools")});
    }
}

TEST_F(ToolboxTest, ItemShortcutsAndHintsFollowTheShortcutDefinitions)
{
    TToolbox::TToolGroup &lines = FToolbox->toolGroup(TToolbox::tgLine);
    // Member 0 is the line and member 3 the filled polygon; the test depends on this order.
    EXPECT_EQ(lines.members[0].shortCut, keyL);
    EXPECT_EQ(lines.members[3].shortCut, scNone);
    EXPECT_EQ(lines.members[0].item->toolTip(), getTextValueWithShortCut(QStringLiteral("STRING_CONST.0220"), keyL));
    EXPECT_EQ(lines.button->toolTip(), lines.members[0].item->toolTip()); // the checked member's hint

    // New definitions reach the toolbox through the event the main window dispatches.
    FShortcuts.keys = {{"shortCutDrawFilledPolygon", keyL}, {"shortCutFloodFill", keyK}};
    appEventQueue().process(std::make_unique<TShortCutDefinitionUpdateEvent>());
    // The line's name is missing from the new table, so its old key has to be cleared, not kept.
    EXPECT_EQ(lines.members[0].shortCut, scNone);
    EXPECT_EQ(lines.members[3].shortCut, keyL);
    EXPECT_EQ(FToolbox->btnFillTool->toolTip(),
              getTextValueWithShortCut(QStringLiteral("STRING_CONST.tool.fill.toolbox.hint"), keyK));
    // Leaves the line group first, so the key has to look for a member. The line is still current
    // but has lost L, and the filled polygon is now the only one with it.
    FToolbox->selectTool(tlPaintContinuous);
    FToolbox->selectActiveLineTool(true, keyL);
    EXPECT_EQ(activeTool(), tlFilledPolygon);
}

// --- selection and indication ---------------------------------------------------------------------------

TEST_F(ToolboxTest, ButtonsAndMenuItemsSelectTheirToolsAndShowTheActiveOne)
{
    struct TButtonCase {
        QToolButton *button;
        TToolIdentifier tool;
    };
    // The last two are group buttons, whose click selects the group's current member, here still
    // the one it starts with.
    const TButtonCase cases[] = {
        {FToolbox->btnMoveTool, tlMoveLayer},      {FToolbox->btnFillTool, tlfloodfill},
        {FToolbox->btnColorPickerTool, tlPipette}, {FToolbox->btnCropTool, tlCrop},
        {FToolbox->btnMagnifyTool, tlMagnify},     {FToolbox->btnMoveCanvasTool, tlMoveCanvas},
        {FToolbox->btnSelectionTools, tlRectangleSelection},
        {FToolbox->btnBrushPickTools, tlRectangularBrushPickup},
    };
    for (const TButtonCase &c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        // QAbstractButton::click() sends no mouse events, so this covers plain selection without
        // the press and release handling tested further down.
        c.button->click();
        EXPECT_EQ(activeTool(), c.tool);
        EXPECT_EQ(downToolButtons(), std::vector<QString>{c.button->objectName()});
    }

    // A member chosen from its menu becomes the group's current member and the active tool.
    TToolbox::TToolGroup &circles = FToolbox->toolGroup(TToolbox::tgCircle);
    circles.members[1].item->trigger();
    EXPECT_EQ(activeTool(), tlFilledOval);
    EXPECT_TRUE(circles.members[1].item->isChecked());
    // Checking one item has to uncheck its sibling, as only one member can be current.
    EXPECT_FALSE(circles.members[0].item->isChecked());
    EXPECT_EQ(circles.button->property("iconIndex").toInt(), 40);
    EXPECT_EQ(downToolButtons(), std::vector<QString>{QStringLiteral("btnCircleTools")});

    // A left click on the group button brings its current member back.
    FToolbox->btnFillTool->click();
    // The fill tool was chosen in between, so the filled oval can only come back from what the
    // group remembered.
    circles.button->click();
    EXPECT_EQ(activeTool(), tlFilledOval);
}

TEST_F(ToolboxTest, AToolChangedElsewhereMovesTheIndicationUnlessItHasNoButton)
{
    // Goes to the manager directly, past the toolbox, which has to learn of the change by being
    // told.
    FManager->setActiveTool(tlPipette);
    EXPECT_EQ(downToolButtons(), std::vector<QString>{QStringLiteral("btnColorPickerTool")});
    FManager->setActiveTool(tlSpray);
    EXPECT_EQ(downToolButtons(), std::vector<QString>{QStringLiteral("btnFreehandPaintTools")});
    // For a tool inside a group the button alone is not enough: the remembered member has to
    // follow, or the next click on the group would select another tool.
    EXPECT_EQ(FToolbox->currentGroupMember(TToolbox::tgFreehandPaint), tlSpray);

    // A tool without a button or group leaves every button as it was.
    FManager->setActiveTool(tlRotatePixels);
    // The tool did change; only the indication stays behind on the last tool that has a button.
    EXPECT_EQ(activeTool(), tlRotatePixels);
    EXPECT_EQ(downToolButtons(), std::vector<QString>{QStringLiteral("btnFreehandPaintTools")});
    EXPECT_EQ(FToolbox->currentGroupMember(TToolbox::tgFreehandPaint), tlSpray);
}

// --- mouse on the buttons ---------------------------------------------------------------------------------

TEST_F(ToolboxTest, AHeldPressOpensTheGroupMenuAndAShortClickDoesNot)
{
    QToolButton *button = FToolbox->btnLineTools;
    TDelayedSubMenuHandler *delayed = FToolbox->delayedSubMenuHandler();

    // The press arms the delayed menu and the release disarms it again before the delay is over.
    click(button, Qt::LeftButton);
    EXPECT_FALSE(delayed->isArmed());

    mouse(button, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_TRUE(delayed->isArmed());
    // Called by hand instead of waiting, which keeps the test fast and independent of timing.
    delayed->subMenuOpenTimerFired(); // the 200 ms have passed
    ASSERT_EQ(FOpenedMenus.size(), 1u);
    EXPECT_EQ(FOpenedMenus[0], FToolbox->toolGroup(TToolbox::tgLine).menu);
    // Once the menu is open the button must not stay pressed, although no release was sent.
    EXPECT_FALSE(button->isDown());

    // Only a left release disarms.
    mouse(FToolbox->btnRectangleTools, QEvent::MouseButtonPress, Qt::MiddleButton);
    mouse(FToolbox->btnRectangleTools, QEvent::MouseButtonRelease, Qt::MiddleButton);
    EXPECT_TRUE(delayed->isArmed());
    // The middle press replaced the waiting line menu by the rectangle group's own.
    EXPECT_EQ(delayed->subMenuToOpenDelayed(), FToolbox->toolGroup(TToolbox::tgRectangle).menu);
}

TEST_F(ToolboxTest, RightClicksAndDoubleClicksAskForSettings)
{
    using R = TToolEventLog::TRequest;
    // A right click on a group selects its current member and asks for its settings on the press
    // and again on the release.
    click(FToolbox->btnRectangleTools, Qt::RightButton);
    EXPECT_EQ(activeTool(), tlRectangle);
    // The first request names tlPaintContinuous, the tool active before the click, and the second
    // names the rectangle, which has been selected by then.
    EXPECT_EQ(FLog->requests, (std::vector<R>{{teToolSettingsRequested, tlPaintContinuous},
                                              {teToolSettingsRequested, tlRectangle}}));

    // The oval group asks only on the release; a double click asks.
    FLog->requests.clear();
    click(FToolbox->btnCircleTools, Qt::RightButton);
    EXPECT_EQ(FLog->requests, (std::vector<R>{{teToolSettingsRequested, tlOval}}));
    FLog->requests.clear();
    // Only the double-click event is sent, without the press and release of a real one, so the
    // single request can come from nowhere else.
    mouse(FToolbox->btnCircleTools, QEvent::MouseButtonDblClick, Qt::LeftButton);
    EXPECT_EQ(FLog->requests, (std::vector<R>{{teToolSettingsRequested, tlOval}}));

    // The fill button selects its tool on a right release and asks once.
    FLog->requests.clear();
    click(FToolbox->btnFillTool, Qt::RightButton);
    EXPECT_EQ(activeTool(), tlfloodfill);
    EXPECT_EQ(FLog->requests, (std::vector<R>{{teToolSettingsRequested, tlfloodfill}}));

    // The magnifier's right click sets the main view to 1:1 (zoom value 63), press and release.
    click(FToolbox->btnMagnifyTool, Qt::RightButton);
    EXPECT_EQ(FMainView.zoomValues, (std::vector<int32_t>{63, 63}));
    // The right click on the magnifier acts on the view alone, so the fill tool from the step
    // before stays active.
    EXPECT_EQ(activeTool(), tlfloodfill);
}

// --- snap grid and symmetry ---------------------------------------------------------------------------------

TEST_F(ToolboxTest, SnapGridAndSymmetryRefuseWhicheverIsSwitchedOnSecond)
{
    const QString clash = getTextValue(QStringLiteral("STRING_CONST.tool.clash.lockgrid.symmetry"));
    TSymmetry &symmetry = *FProject->symmetry();

    FToolbox->btnSnapGrid->click();
    EXPECT_TRUE(FProject->lockGrid().Enabled);
    EXPECT_TRUE(FRecorder->askedFor(ueSnapGridStateChanged));

    FToolbox->btnSymmetry->click();
    EXPECT_FALSE(symmetry.enabled());
    // The click itself has already toggled the checkable button, so a refusal also has to put the
    // button back.
    EXPECT_FALSE(FToolbox->btnSymmetry->isChecked());
    EXPECT_EQ(lastMessage(), clash);

    // Switching the snap grid off first lets symmetry on; then the snap grid is refused.
    FToolbox->btnSnapGrid->click();
    EXPECT_FALSE(FProject->lockGrid().Enabled);
    // Forgets the first refusal, so that the empty list below speaks for this step and the later
    // message can only be a new one.
    dialogs().clearCalls();
    FToolbox->toggleSymmetryMode();
    EXPECT_TRUE(symmetry.enabled());
    EXPECT_TRUE(dialogs().calls().empty());
    // Has to stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(FFramework->renderedUpdates.empty());
    // Symmetry changes no pixels, so redrawing the overlays is enough, but over the whole picture.
    EXPECT_EQ(FFramework->renderedUpdates.back().mode, vumOverlaysOnly);
    EXPECT_EQ(FFramework->renderedUpdates.back().area, FProject->getSizeAsRectangle(false));

    FToolbox->btnSnapGrid->click();
    EXPECT_FALSE(FProject->lockGrid().Enabled);
    EXPECT_FALSE(FToolbox->btnSnapGrid->isChecked());
    EXPECT_EQ(lastMessage(), clash);
}

TEST_F(ToolboxTest, ARightClickOnTheSnapGridWhileSymmetryIsOnStillAsksForItsSettings)
{
    // Set on the project directly, so the clash is met without the symmetry button having been
    // used.
    FProject->symmetry()->setEnabled(true);
    click(FToolbox->btnSnapGrid, Qt::RightButton);
    EXPECT_EQ(lastMessage(), getTextValue(QStringLiteral("STRING_CONST.tool.clash.lockgrid.symmetry")));
    EXPECT_FALSE(FProject->lockGrid().Enabled);
    EXPECT_FALSE(FToolbox->btnSnapGrid->isChecked());
    using R = TToolEventLog::TRequest;
    // Press and release each ask once. The refusal to switch the grid on does not hold the
    // requests back, and they carry the active tool.
    EXPECT_EQ(FLog->requests, (std::vector<R>{{teLockGridSettingsRequested, tlPaintContinuous},
                                              {teLockGridSettingsRequested, tlPaintContinuous}}));
}

// --- the other toggles ------------------------------------------------------------------------------------------

TEST_F(ToolboxTest, SwitchingAnEmptySelectionOnAsksAndDecliningLeavesItOff)
{
    ASSERT_FALSE(FProject->isPixelSelectionEnabled());
    // The answer has to be queued before the click, because the question is asked and answered
    // while the click runs.
    dialogs().queueMessageResult(mrNo);
    FToolbox->btnSelectionState->click();
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    EXPECT_FALSE(FToolbox->btnSelectionState->isChecked());
    EXPECT_EQ(lastMessage(),
              getTextValue(QStringLiteral("STRING_CONST.general.confirmation.pixelSelectionWouldBeEmpty")));

    dialogs().queueMessageResult(mrYes);
    FToolbox->btnSelectionState->click();
    EXPECT_TRUE(FProject->isPixelSelectionEnabled());
    EXPECT_TRUE(FToolbox->btnSelectionState->isChecked()); // through the pixel-selection update

    // Switching off asks nothing and is recorded for undo.
    dialogs().clearCalls();
    // Taken after the selection was switched on, so the difference at the end counts the switching
    // off alone.
    const int32_t operations = history().getCount();
    FToolbox->btnSelectionState->click();
    EXPECT_FALSE(FProject->isPixelSelectionEnabled());
    EXPECT_FALSE(FToolbox->btnSelectionState->isChecked());
    EXPECT_TRUE(dialogs().calls().empty());
    EXPECT_EQ(history().getCount(), operations + 1);
}

TEST_F(ToolboxTest, TheTogglesMirrorTheProjectThatBecomesCurrent)
{
    // Changed behind the toolbox's back: the buttons are out of date until the event below makes
    // them read the project.
    FProject->lockGrid().Enabled = true;
    FProject->fixBackGround(true);
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, FProject.get()));
    EXPECT_TRUE(FToolbox->btnSnapGrid->isChecked());
    EXPECT_TRUE(FToolbox->btnFixBackground->isChecked());
    EXPECT_FALSE(FToolbox->btnSymmetry->isChecked());

    appPresets.antiAlias = false;
    FToolbox->btnAntiAliasing->click();
    EXPECT_TRUE(appPresets.antiAlias);
    // Announces that there is no project. The global current project is not touched by the test,
    // which matters for the last step.
    appEventQueue().process(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, nullptr));
    EXPECT_FALSE(FToolbox->btnSnapGrid->isChecked());
    EXPECT_FALSE(FToolbox->btnFixBackground->isChecked());
    EXPECT_TRUE(FToolbox->btnAntiAliasing->isChecked()); // not the project's

    // The fixed-background button releases and fixes the current project's background.
    FToolbox->btnFixBackground->click();
    // The event without a project only let the button up, while FProject stayed current with its
    // background fixed. The click therefore releases the background, going by the project and not
    // by how the button looked.
    EXPECT_FALSE(FProject->isBackgroundFixed());
    EXPECT_FALSE(FToolbox->btnFixBackground->isChecked());
}

// --- dialogs reached through hooks -------------------------------------------------------------------------------

TEST_F(ToolboxTest, TheClearRequesterPresetsTheLayerChoiceAndClearsOnOk)
{
    std::vector<TFrameRangeRequest> opened;
    bool answer = false;
    registerToolboxFrameRangeDialog([&](QWidget *, TFrameRangeRequest &request) {
        // Copied before the answer is written in, so the copy shows the presets as the toolbox
        // passed them.
        opened.push_back(request);
        request.firstFrame = 2;
        request.lastFrame = 3;
        // Read through a reference at each call, so the test turns cancel into OK by changing the
        // variable.
        return answer;
    });
    TProjectLayerStack &stack = FProject->getLayerStack();
    const uint8_t before = pixel(2, 0, 0);

    stack.selectNone();
    FToolbox->openClearRequester(); // cancelled: nothing changes
    ASSERT_EQ(opened.size(), 1u);
    // With no layer selected the choice falls to the current layer; with all selected, further
    // down, it falls to the selected ones.
    EXPECT_EQ(opened[0].layerSelection, flsCurrent);
    EXPECT_EQ(opened[0].registryClassifier, QStringLiteral("clearFrames"));
    EXPECT_TRUE(opened[0].autoSelectRange && opened[0].allowLayerSelectionChange && opened[0].preferCurrentFrame);
    EXPECT_EQ(pixel(2, 0, 0), before);

    stack.selectAll();
    answer = true;
    // Removes any earlier mark, so the check below shows that the clearing itself set it.
    FProject->setUnsavedChanges(false);
    FToolbox->openClearRequester();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].layerSelection, flsSelected);
    EXPECT_NE(pixel(2, 0, 0), before);
    EXPECT_TRUE(FProject->unsavedChanges());
    EXPECT_TRUE(FRecorder->askedFor(ueActiveFramePixelDisplay));
}

TEST_F(ToolboxTest, TheTextBrushMakesABrushOrReportsWhyNot)
{
    // The dialog hook refers to this variable, so filling it later changes the next answer without
    // registering again.
    QStringList text;
    registerToolboxTextBrushDialog([&text](QWidget *, TTextBrushRequest &request) {
        request.memoInputText = text;
        return true;
    });
    FToolbox->btnTextBrushMouseUp(Qt::RightButton); // other buttons do nothing
    EXPECT_TRUE(dialogs().calls().empty());

    // No text: the error, and the tool stays.
    FToolbox->btnTextBrushMouseUp(Qt::LeftButton);
    EXPECT_EQ(lastMessage(), getTextValue(QStringLiteral("STRING_CONST.022F")));
    EXPECT_EQ(activeTool(), tlPaintContinuous);
    // The brush starts 3 pixels wide, so an unchanged width shows that the failed attempt left it
    // alone.
    EXPECT_EQ(FBrush->width(), 3);

    text = QStringList{QStringLiteral("Ab")};
    dialogs().clearCalls();
    FToolbox->btnTextBrushMouseUp(Qt::LeftButton);
    EXPECT_TRUE(dialogs().calls().empty());
    EXPECT_EQ(activeTool(), tlPaintDotted);
    // The width of drawn text depends on the font, so only the change is checked.
    EXPECT_NE(FBrush->width(), 3);
}

TEST_F(ToolboxTest, UndoAndRedoRunTheRegisteredCommands)
{
    std::vector<std::string> calls;
    FToolbox->btnUndo->click(); // nothing registered: nothing happens
    registerToolboxUndoRedo([&] { calls.push_back("undo"); }, [&] { calls.push_back("redo"); });
    FToolbox->btnUndo->click();
    FToolbox->btnRedo->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"undo", "redo"}));
}

TEST_F(ToolboxTest, TheToolboxStopsListeningWhenItGoes)
{
    const int32_t handlers = appEventQueue().handlerCount();
    FToolbox.reset();
    // Exactly one handler fewer: the toolbox has signed off, and the log is still registered.
    EXPECT_EQ(appEventQueue().handlerCount(), handlers - 1);
    // There is nothing to compare afterwards; the check is that the notification passes without
    // touching freed memory. TearDown's own reset then finds an empty pointer and does nothing.
    FManager->setActiveTool(tlPipette); // must not reach the freed toolbox
}

} // namespace
