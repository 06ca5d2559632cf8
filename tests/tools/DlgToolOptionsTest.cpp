/*
 * Tests the tool options window, which shows one panel at a time in its scroll box, chosen by the
 * current tab and, on the first tab, by the tool. Tests mostly announce a tool or a request
 * through an event, then look at the widget in the scroll box and at the state of its children.
 * While the window is hidden or on another tab, a new tool is only remembered, so tests show the
 * window first unless that delay is what they check. The floating selection buttons are different:
 * they act on the manager's active tool, which has to be set there.
 */
#include "tools/ui/DlgToolOptions.h"

#include "ToolOptionsTestSupport.h"
#include "tools/ui/DialogHooks.h"
#include "tools/ui/FrameFourPointTransformation.h"
#include "tools/ui/FramePaintModeOptions.h"
#include "tools/ui/FramePenTabletSettings.h"
#include "tools/ui/OverallSettingsPanels.h"
#include "tools/ui/ToolOptionPanels.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QKeyEvent>
#include <QTabBar>
#include <QToolButton>

#include <vector>

using namespace tooloptionstest;

namespace {

class DlgToolOptionsTest : public ToolOptionsTestBase {
protected:
    void SetUp() override
    {
        // The base goes first because the window is built with the manager, which must exist by
        // then.
        ToolOptionsTestBase::SetUp();
        FWindow = std::make_unique<TDlgToolOptions>(nullptr, FManager.get());
    }
    void TearDown() override
    {
        // The window was given a plain pointer to the manager, so it is destroyed before the base
        // tears anything down.
        FWindow.reset();
        ToolOptionsTestBase::TearDown();
    }
    // Only announces the tool. The manager's active tool is not set here, which is enough for
    // choosing a panel but not for the buttons that act on a tool.
    void changeTool(TToolIdentifier tool) { dispatch(std::make_unique<TToolEvent>(TToolEventElementsSet{teToolChanged}, tool)); }
    // Reads the scroll box itself, so it tells what is in view even where the window has already
    // noted another tool.
    QWidget *shown() const { return FWindow->scrollBox->widget(); }

    std::unique_ptr<TDlgToolOptions> FWindow;
};

// Which panel a tool shows, and which option groups that panel then offers.
struct TToolPanelCase {
    TToolIdentifier tool;
    const char *panel; // class name, or the no-options label
    // Object names of children of the panel. A group in neither list is not checked: the row for
    // tlFilledRectangle names only panelAutoClose as hidden and says nothing about panelTolerance.
    std::vector<const char *> visibleGroups;
    std::vector<const char *> hiddenGroups;
};

TEST_F(DlgToolOptionsTest, EveryToolShowsItsPanelWithItsOptionGroups)
{
    const std::vector<TToolPanelCase> cases = {
        {tlPaintContinuous, "TFrameContinuousPaintSettings", {}, {}},
        {tlPaintDotted, "TFrameSingleDotSpacing", {}, {}},
        {tlSpray, "TFrameSpraySettings", {}, {}},
        {tlOval, "TFrameLineSettings", {"panelExtendedEditMode"}, {"panelEvenStepping", "panelPixelPerfectDrawing"}},
        {tlRectangle, "TFrameLineSettings", {"panelExtendedEditMode"}, {"panelEvenStepping", "panelPixelPerfectDrawing"}},
        {tlline, "TFrameLineSettings", {"panelEvenStepping"}, {"panelExtendedEditMode", "panelPixelPerfectDrawing"}},
        {tlPolygon, "TFrameLineSettings", {"panelEvenStepping", "panelPixelPerfectDrawing"}, {"panelExtendedEditMode"}},
        {tlCurve, "TFrameLineSettings", {"panelEvenStepping"}, {"panelExtendedEditMode", "panelPixelPerfectDrawing"}},
        {tlFilledOval, "TFrameFillSettings", {"panelPaintMode", "panelExtendedEditMode"},
         {"panelTolerance", "panelIsolatedFill", "panelAutoClose", "panelStopOnVisibleLayers"}},
        {tlFilledRectangle, "TFrameFillSettings", {"panelPaintMode", "panelExtendedEditMode"}, {"panelAutoClose"}},
        {tlFilledPolygon, "TFrameFillSettings", {"panelPaintMode", "panelAutoClose"},
         {"panelTolerance", "panelIsolatedFill", "panelStopOnVisibleLayers", "panelExtendedEditMode"}},
        {tlfloodfill, "TFrameFillSettings",
         {"panelPaintMode", "panelTolerance", "panelIsolatedFill", "panelStopOnVisibleLayers"},
         {"panelAutoClose", "panelExtendedEditMode"}},
        {tlRectangularBrushPickup, "TFrameBrushPickup", {"panelHandle"}, {"panelAutoClose"}},
        {tlPolygonalBrushPickup, "TFrameBrushPickup", {"panelAutoClose"}, {"panelHandle"}},
        {tlMagicWandBrushPickup, "TFrameMagicWandBrushPickup", {}, {}},
        {tlPipette, "TFramePipette", {}, {}},
        {tlStencilDefinition, "TFramePipette", {}, {}},
        {tlRectangleSelection, "TFrameShapeSelectionSettings", {}, {}},
        {tlOvalSelection, "TFrameShapeSelectionSettings", {}, {}},
        {tlPolygonSelection, "TFramePolygonSelectionSettings", {}, {}},
        {tlMagicWandSelection, "TFrameMagicWandSelectionSettings", {}, {}},
        {tlMagnify, "TFrameMagnifySettings", {}, {}},
        {tlMoveLayer, "TFrameMoveLayerSettings", {}, {}},
        {tlFourPointBrushTransformation, "TFrameFourPointTransformation",
         {"panelTransformationMode", "panelProcessing", "panelReferencePoint", "panelMetaTransform", "panelExtra"}, {}},
        {tlFourPointPixelTransformation, "TFrameFourPointTransformation",
         {"panelTransformationMode", "panelProcessing", "panelReferencePoint", "panelMetaTransform", "panelExtra"}, {}},
        {tlRotateBrush, "TFrameFourPointTransformation",
         {"panelProcessing", "panelReferencePoint", "panelMetaTransform", "panelExtra"}, {"panelTransformationMode"}},
        {tlRotatePixels, "TFrameFourPointTransformation",
         {"panelProcessing", "panelReferencePoint", "panelMetaTransform", "panelExtra"}, {"panelTransformationMode"}},
        {tlSkewBrush, "TFrameFourPointTransformation", {"panelProcessing", "panelMetaTransform"},
         {"panelTransformationMode", "panelReferencePoint", "panelExtra"}},
        {tlSkewPixels, "TFrameFourPointTransformation", {"panelProcessing", "panelMetaTransform"},
         {"panelTransformationMode", "panelReferencePoint", "panelExtra"}},
        {tlScalePixels, "TFrameFourPointTransformation", {"panelProcessing", "panelMetaTransform"},
         {"panelTransformationMode", "panelReferencePoint", "panelExtra"}},
        {tlCrop, "TFrameCropSettings", {}, {}},
    };
    FWindow->show();
    // Marks the tools the table names, so the second loop can require that the rest have no panel.
    // A tool that gains a panel without gaining a row here fails there.
    std::vector<bool> covered(toolIdentifierCount, false);
    for (const TToolPanelCase &c : cases) {
        SCOPED_TRACE(int(c.tool));
        covered[c.tool] = true;
        changeTool(c.tool);
        ASSERT_NE(shown(), nullptr);
        // The meta object gives the class of the actual widget, though shown() returns a plain
        // QWidget. A panel class without Q_OBJECT would report its base class and fail.
        EXPECT_STREQ(shown()->metaObject()->className(), c.panel);
        EXPECT_EQ(FWindow->activeToolSettingsElement(), shown());
        for (const char *name : c.visibleGroups) {
            auto *group = shown()->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_NE(group, nullptr) << name;
            // isHidden() asks about the group's own state, whereas isVisible() would also depend
            // on its parents being on screen.
            EXPECT_FALSE(group->isHidden()) << name;
        }
        for (const char *name : c.hiddenGroups) {
            auto *group = shown()->findChild<QWidget *>(QString::fromLatin1(name));
            ASSERT_NE(group, nullptr) << name;
            EXPECT_TRUE(group->isHidden()) << name;
        }
    }
    // Every other identifier has no panel.
    for (int id = 0; id < toolIdentifierCount; ++id) {
        if (covered[id])
            continue;
        SCOPED_TRACE(id);
        changeTool(TToolIdentifier(id));
        // Without a panel the active element is null, yet the scroll box is not empty: it holds
        // the label that says there are no options.
        EXPECT_EQ(FWindow->activeToolSettingsElement(), nullptr);
        EXPECT_EQ(shown(), FWindow->panelNoToolOptionsAvailable);
    }
    // Comes after tools without a panel, so the option set has to be filled anew. Comparing whole
    // sets also catches an extra option, which the group names above could miss.
    changeTool(tlSkewPixels);
    EXPECT_EQ(FWindow->FFrameFourPointTransformation->options(),
              TFrameFourPointTransformation::TOptions({TFrameFourPointTransformation::fptoProcessing,
                                                       TFrameFourPointTransformation::fptoMetaTransform}));
}

TEST_F(DlgToolOptionsTest, PreferredHeightIsClampedTo150To270)
{
    // Both limits are tested from either side: 149 rises to 150 and 271 falls to 270, while 150
    // and 270 pass unchanged. A negative height is treated like any other that is too small.
    const std::pair<int32_t, int32_t> cases[] = {{100, 150}, {149, 150}, {150, 150}, {200, 200},
                                                 {270, 270}, {271, 270}, {400, 270}, {-1, 150}};
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(FWindow->getPreferredHeight(given), expected) << given;
}

TEST_F(DlgToolOptionsTest, TabsShowTheOverallPanelsAndAToolChangeOnAnotherTabWaitsForTheToolTab)
{
    FWindow->show();
    changeTool(tlPaintContinuous);
    // Tab 0 comes last so that going to it is a real change from tab 5, since QTabBar reports only
    // changes of the index.
    const std::pair<int, QWidget *> tabs[] = {{1, FWindow->FFramePaintModeOptions},
                                              {2, FWindow->FFrameLockGridSettings},
                                              {3, FWindow->FFrameSymmetrySettings},
                                              {4, FWindow->FFrameMouseControl},
                                              {5, FWindow->FFramePenTabletSettings},
                                              {0, FWindow->FFrameContinuousPaintSettings}};
    for (const auto &[tab, panel] : tabs) {
        FWindow->tabControlOverallEditSwitch->setCurrentIndex(tab);
        EXPECT_EQ(shown(), panel) << tab;
    }
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(5);
    // The spray tool is announced while tab 5 is in front. The pen tablet panel must stay, and the
    // spray panel appears only on return to tab 0.
    changeTool(tlSpray);
    EXPECT_EQ(shown(), FWindow->FFramePenTabletSettings);
    FWindow->tabControlOverallEditSwitch->setCurrentIndex(0);
    EXPECT_EQ(shown(), FWindow->FFrameSpraySettings);
}

TEST_F(DlgToolOptionsTest, SettingsRequestsShowTheHiddenWindowOnTheirTab)
{
    const std::pair<TToolEventElements, int> cases[] = {
        {teToolSettingsRequested, 0}, {teLockGridSettingsRequested, 2}, {teSymmetrySettingsRequested, 3}};
    for (const auto &[element, tab] : cases) {
        SCOPED_TRACE(tab);
        // The previous pass left the window visible, so it is hidden again before each request.
        FWindow->hide();
        // Starts on a tab other than the one asked for: 4 when the request leads to tab 0,
        // otherwise 0. Without this a request that switches nothing could pass.
        FWindow->tabControlOverallEditSwitch->setCurrentIndex(tab == 0 ? 4 : 0);
        // The request carries no tool; the element alone decides the tab.
        dispatch(std::make_unique<TToolEvent>(TToolEventElementsSet{element}, tlUndefined));
        EXPECT_TRUE(FWindow->isVisible());
        EXPECT_EQ(FWindow->tabControlOverallEditSwitch->currentIndex(), tab);
        EXPECT_EQ(shown(), FWindow->tabPanel(tab));
    }
}

TEST_F(DlgToolOptionsTest, WhileHiddenAToolChangeIsRememberedButNotShown)
{
    FWindow->show();
    changeTool(tlPipette);
    FWindow->hide();
    // The old panel stays in the scroll box until the window is shown again, and show() then
    // catches up with the last tool announced.
    changeTool(tlMagnify);
    EXPECT_EQ(shown(), FWindow->FFramePipette);
    FWindow->show();
    EXPECT_EQ(shown(), FWindow->FFrameMagnifySettings);
}

// The fixate and cancel buttons with a pixel-transformation tool active act on the tool.
TEST_F(DlgToolOptionsTest, FloatingSelectionButtonsActOnThePixelTransformationTools)
{
    struct TCase {
        TToolIdentifier tool;
        bool fixate;
        int finishes;
        int stops;
    };
    const TCase cases[] = {
        {tlRotatePixels, true, 1, 0},
        {tlScalePixels, true, 1, 0},
        {tlSkewPixels, true, 1, 0},
        {tlFourPointPixelTransformation, true, 1, 0},
        {tlFourPointPixelTransformation, false, 0, 1},
        // The rotate tool is not stopped by cancel: the floating selection is aborted instead.
        {tlRotatePixels, false, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.tool));
        // Sets the tool in the manager instead of announcing it with changeTool(), because the
        // buttons reach the tool through the manager.
        FManager->setActiveTool(c.tool);
        TProbeTool *tool = probe(c.tool);
        // Two tools occur twice in the table, and making a tool active may itself count, so the
        // counters are cleared just before the click.
        tool->finishes = 0;
        tool->stops = 0;
        if (c.fixate)
            FWindow->btnFixateFloatingSelectionClick();
        else
            FWindow->btnCancelFloatingSelectionClick();
        EXPECT_EQ(tool->finishes, c.finishes);
        EXPECT_EQ(tool->stops, c.stops);
    }
}

TEST_F(DlgToolOptionsTest, TheFloatingSelectionStripFollowsTheProject)
{
    FWindow->show();
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peFloatingSelectionStateChanged}, FProject.get()));
    // The test project has no active floating selection.
    EXPECT_TRUE(FWindow->panelFloatingSelection->isHidden());
    // With Qt::NoFocus a click on the button leaves the keyboard focus where it was.
    EXPECT_EQ(FWindow->btnFixateFloatingSelection->focusPolicy(), Qt::NoFocus);
}

TEST_F(DlgToolOptionsTest, EscapeDoesNotCloseTheWindow)
{
    FWindow->show();
    // A plain QDialog closes itself on Escape; this window has to stay open.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(FWindow.get(), &press);
    EXPECT_TRUE(FWindow->isVisible());
}

TEST_F(DlgToolOptionsTest, PanelsRefuseToBecomeSmallerThanTheirContent)
{
    FWindow->show();
    // Flood fill shows four option groups at once, which gives the panel content of a real size to
    // protect.
    changeTool(tlfloodfill);
    QWidget *panel = shown();
    const QSize minimum = panel->minimumSizeHint();
    // Guards the comparison below: a widget without a layout reports -1 as its minimum, and any
    // width would then pass.
    EXPECT_GT(minimum.width(), 50);
    EXPECT_GT(minimum.height(), 50);
    FWindow->resize(60, 60);
    // Lets pending layout work finish before the width is read.
    QCoreApplication::processEvents();
    EXPECT_GE(panel->width(), minimum.width());
}

TEST_F(DlgToolOptionsTest, HelpKeyOpensTheTopicOfThePanelInView)
{
    std::vector<int32_t> asked;
    // The hook records each topic asked for instead of opening help. It refers to the local
    // vector, so it must not outlive this test.
    registerHelpContextHook([&asked](int32_t context) { asked.push_back(context); });
    FWindow->show();
    const struct {
        int tab;
        TToolIdentifier tool;
        int32_t context;
    } cases[] = {
        {0, tlline, 43},
        {0, tlSpray, 44},
        {0, tlCrop, 45},
        {0, tlMagicWandBrushPickup, 140}, // a panel without a topic of its own: the window's
        {0, tlMoveCanvas, 140},           // no options at all
        {1, tlline, 20},
        {5, tlline, 47},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tab " << c.tab << ", tool " << int(c.tool));
        changeTool(c.tool);
        FWindow->tabControlOverallEditSwitch->setCurrentIndex(c.tab);
        // Cleared after the tool and tab are set, so that only the key press is counted.
        asked.clear();
        // Pressed in a control of the panel where there is one, as the user works in it.
        QWidget *target = FWindow.get();
        // The line edit inside a spin box is what has the focus while the user types. The key has
        // to travel from there up through the parents; with no spin box in the panel it goes to
        // the window directly.
        if (auto *spinEdit = shown()->findChild<QSpinBox *>())
            target = spinEdit->findChild<QLineEdit *>();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &f1);
        // Compares the whole list, so the topic must be asked for exactly once, even though the
        // key passes several widgets on its way.
        EXPECT_EQ(asked, std::vector<int32_t>{c.context});
    }
    // The checks in the loop do not end the test when they fail, so this line is still reached and
    // the hook is removed before the vector goes.
    registerHelpContextHook({});
}

TEST_F(DlgToolOptionsTest, SpinEditsTakeTheirNumberOfCharacters)
{
    // The limit counts characters, not the value: 3 leaves room for 999, and a sign would use up
    // one place. The panels exist from the window's construction, so nothing needs to be shown.
    const struct {
        QWidget *panel;
        const char *name;
        int length;
    } cases[] = {
        {FWindow->FFramePaintModeOptions, "spinEditHalftoneScale", 3},
        {FWindow->FFrameSingleDotSpacing, "spinEditDotSpace", 3},
        {FWindow->FFrameSpraySettings, "RadiusSpin", 3},
        {FWindow->FFrameSpraySettings, "PressureSpin", 3},
        {FWindow->FFrameLineSettings, "NSpinEdit", 4},
        {FWindow->FFrameFillSettings, "ToleranceSpin", 3},
        {FWindow->FFrameFillSettings, "spinEditHalftoneSpread", 3},
        {FWindow->FFrameMagicWandSelectionSettings, "spinEditTolerance", 3},
        {FWindow->FFrameLockGridSettings, "spinEditWidth", 4},
        {FWindow->FFrameLockGridSettings, "spinEditHeight", 3},
        {FWindow->FFrameSymmetrySettings, "NumSymmetryDotsSpin", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *spinEdit = c.panel->findChild<QSpinBox *>(QString::fromLatin1(c.name));
        ASSERT_NE(spinEdit, nullptr);
        // QSpinBox has no length limit of its own; it sits on the line edit inside it. An edit
        // left at Qt's default of 32767 would fail the comparison below.
        auto *edit = spinEdit->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->maxLength(), c.length);
    }
}

} // namespace
