/*
 * Tests that drive the tool option panels through their widgets and through update events. A test
 * usually creates a panel without a parent, calls initialize() to load the shared settings into
 * the widgets, then either clicks a widget and reads the setting, or changes the setting and
 * dispatches an event and reads the widget. Settings changed directly stay unseen until an event
 * or a refresh arrives, and several panels skip events that name them as the sender. FLog collects
 * the announced updates, so tests that count them clear it first. The four-point tests use the
 * application event queue and a handler instead.
 */
#include "tools/ui/ToolOptionPanels.h"

#include "ToolOptionsTestSupport.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "core/ui/UiUtils.h"
#include "history/FourPointTransformationOperation.h"
#include "tools/FourPointTransformationHandler.h"
#include "tools/ui/FrameFourPointTransformation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QToolButton>

#include <functional>

using namespace tooloptionstest;

namespace {

using ToolOptionPanelsTest = ToolOptionsTestBase;

// --- line ---------------------------------------------------------------------------------------

TEST_F(ToolOptionPanelsTest, LineDotModesExcludeEachOtherAndAnnounceTheChange)
{
    TFrameLineSettings panel(nullptr);
    panel.initialize();
    struct TCase {
        QRadioButton *button;
        TDotMode mode;
    };
    // The order makes each click a move to a mode other than the one clicked before it.
    const TCase cases[] = {{panel.Every, DNthPixel}, {panel.Total, DNDots}, {panel.Continous, DContinous}};
    for (const TCase &c : cases) {
        // Starting from an empty log lets the count of 1 below refer to this click alone.
        FLog->updates.clear();
        c.button->click();
        EXPECT_EQ(lineSettings.dottingSettings.mode, c.mode);
        int checked = 0;
        // Counting the checked buttons catches both faults: a sum of 2 means the old button stayed
        // down, 0 means none is down.
        for (QRadioButton *b : {panel.Continous, panel.Every, panel.Total})
            checked += b->isChecked() ? 1 : 0;
        EXPECT_EQ(checked, 1);
        // This has to be an ASSERT, because back() on an empty list in the next check would be
        // undefined.
        ASSERT_EQ(FLog->count(ueLineSettings), 1);
        EXPECT_EQ(FLog->updates.back().sender, &panel);
    }
    panel.radioButtonShiftEvenSegmentsLock->click();
    EXPECT_EQ(lineSettings.snapType, stEvenStep);
}

TEST_F(ToolOptionPanelsTest, LinePanelIgnoresItsOwnEventsButFollowsOthers)
{
    TFrameLineSettings panel(nullptr);
    panel.initialize();
    lineSettings.extendedEditMode = true;
    // The event names the panel itself as sender, so the box must stay off although the setting is
    // already on.
    dispatch(std::make_unique<TUiUpdateEvent>(&panel, TUiUpdateElementsSet{ueLineSettings}));
    EXPECT_FALSE(panel.checkBoxExtendedEditMode->isChecked());
    // The animated-painting box of the painting panels posts without a sender.
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueContinuousPaintingToolSettings}));
    // The setting has been true since the first step; only now does the box catch up. It also
    // shows that the line panel listens to ueContinuousPaintingToolSettings, not just to
    // ueLineSettings.
    EXPECT_TRUE(panel.checkBoxExtendedEditMode->isChecked());
}

// --- painting panels ----------------------------------------------------------------------------

TEST_F(ToolOptionPanelsTest, AnimatedPaintingInTheDotPanelShowsInTheContinuousPanelAtOnce)
{
    TFrameContinuousPaintSettings continuous(nullptr);
    continuous.initialize();
    // Both panels must be alive and initialized before the first click, because the test never
    // refreshes or dispatches by hand: the click alone has to reach the other panel.
    TFrameSingleDotSpacing dotted(nullptr);
    dotted.initialize();
    // The clicks below toggle, so the expected values hold only if the box starts unchecked.
    ASSERT_FALSE(continuous.checkBoxAnimPainting->isChecked());
    dotted.checkBoxAnimPainting->click();
    EXPECT_TRUE(globalMiscToolSettings.animPainting);
    EXPECT_TRUE(continuous.checkBoxAnimPainting->isChecked());
    // The same path in the opposite direction, which also returns the setting to off.
    continuous.checkBoxAnimPainting->click();
    EXPECT_FALSE(dotted.checkBoxAnimPainting->isChecked());
}

// The animated-brush boxes mean the same in both painting panels and say so in their tooltips.
TEST_F(ToolOptionPanelsTest, TheDotPanelsAnimatedBrushBoxesExplainThemselvesAsTheContinuousPanelsDo)
{
    // initialize() is not called here, so the tooltips are compared as construction leaves them.
    TFrameContinuousPaintSettings continuous(nullptr);
    TFrameSingleDotSpacing dotted(nullptr);
    const std::pair<QCheckBox *, QCheckBox *> boxes[] = {
        {continuous.checkBoxStampAnimBrush, dotted.checkBoxStampAnimBrush},
        {continuous.checkBoxAnimPainting, dotted.checkBoxAnimPainting},
    };
    for (const auto &[model, box] : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        // Without this check two missing tooltips would compare equal and the test would pass.
        EXPECT_FALSE(model->toolTip().isEmpty());
        EXPECT_EQ(box->toolTip(), model->toolTip());
    }
}

TEST_F(ToolOptionPanelsTest, DotSpaceFromTheSettingsIsLimitedAndStored)
{
    // Pairs of the value in the settings and the value expected after loading: 0 is raised to 1,
    // 99 is lowered to 64, and 5 lies inside the range and stays.
    const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {5, 5}, {99, 64}};
    for (const auto &[stored, shown] : cases) {
        // The settings must be filled before initialize() reads them, hence a new panel for each
        // pair.
        dottedPainting.dotSpace = stored;
        dottedPainting.mode = DNthPixel;
        TFrameSingleDotSpacing panel(nullptr);
        panel.initialize();
        EXPECT_EQ(panel.spinEditDotSpace->value(), shown) << stored;
        // The limit is applied to the settings too, not only to the display: after loading 99,
        // dotSpace itself is 64.
        EXPECT_EQ(dottedPainting.dotSpace, shown) << stored;
        // DNthPixel belongs to the brush-size button, so the dot-space button must be up even
        // though a dot space is stored.
        EXPECT_TRUE(panel.radioButtonBrushSizeAligned->isChecked());
        EXPECT_FALSE(panel.radioButtonDotSpace->isChecked());
    }
}

TEST_F(ToolOptionPanelsTest, SprayStartsWithTheBrushAndAirbrushDisablesFlatWithoutLosingIt)
{
    // The airbrush is stored on purpose: initialize() has to replace it with stDots, while the
    // radius of 20 is kept.
    appPresets.brushSprayType = stAirBrush;
    appPresets.brushSprayFlat = true;
    appPresets.brushSprayRadius = 20;
    appPresets.brushSprayPressure = 50;
    TFrameSpraySettings panel(nullptr);
    panel.initialize();
    EXPECT_EQ(appPresets.brushSprayType, stDots);
    EXPECT_TRUE(panel.Pixelbrush->isChecked());
    EXPECT_EQ(panel.RadiusSpin->value(), 20);
    panel.Airbrush->click();
    EXPECT_EQ(appPresets.brushSprayType, stAirBrush);
    // Only the box is disabled; brushSprayFlat stays true, which is why the box comes back checked
    // when Pixelbrush is clicked.
    EXPECT_FALSE(panel.checkBoxFlat->isEnabled());
    EXPECT_TRUE(appPresets.brushSprayFlat);
    panel.Pixelbrush->click();
    EXPECT_TRUE(panel.checkBoxFlat->isEnabled());
    EXPECT_TRUE(panel.checkBoxFlat->isChecked());
    // A shortcut elsewhere changes the radius and announces it.
    appPresets.brushSprayRadius = 33;
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueSprayToolSettings}));
    EXPECT_EQ(panel.RadiusSpin->value(), 33);
}

// --- pipette and pick-up ------------------------------------------------------------------------

TEST_F(ToolOptionPanelsTest, PipetteDoubleClickEditTurnsPickOnceOff)
{
    // Both options start on, a combination that initialize() resolves by clearing pickOnce.
    pipette.pickOnce = true;
    pipette.doubleClickToEdit = true;
    TFramePipette panel(nullptr);
    panel.initialize();
    EXPECT_FALSE(pipette.pickOnce);
    EXPECT_FALSE(panel.checkBoxPickOnce->isChecked());
    // Switching pickOnce on by hand is accepted while double-click editing is on, so both can be
    // on together after this click.
    panel.checkBoxPickOnce->click();
    EXPECT_TRUE(pipette.pickOnce);
    EXPECT_TRUE(panel.checkBoxDoubleClickToEditLayer->isChecked()); // not the other way round
    // The first click turns double-click editing off and the second turns it on again; it is the
    // turning on that clears pickOnce.
    panel.checkBoxDoubleClickToEditLayer->click();
    panel.checkBoxDoubleClickToEditLayer->click();
    EXPECT_FALSE(pipette.pickOnce);
    panel.comboboxLayerSelection->setCurrentIndex(1);
    EXPECT_EQ(pipette.layerSelection, 1);
}

TEST_F(ToolOptionPanelsTest, BrushPickupIgnoresItsOwnUpdatesAndWarnsOnDifferingLayers)
{
    TFrameBrushPickup panel(nullptr);
    panel.initialize();
    panel.checkBoxTrim->click();
    EXPECT_TRUE(brushPickup.trimOnBrushPickup);
    // The setting now differs from the box, so the two events below can be told apart: the panel's
    // own leaves the box checked, the one without a sender unchecks it.
    brushPickup.trimOnBrushPickup = false;
    dispatch(std::make_unique<TUiUpdateEvent>(&panel, TUiUpdateElementsSet{ueBrushPickupSettings}));
    EXPECT_TRUE(panel.checkBoxTrim->isChecked());
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueBrushPickupSettings}));
    EXPECT_FALSE(panel.checkBoxTrim->isChecked());

    // Two opaque layers of equal palettes: no warning; a translucent one: warning.
    panel.layerComboboxDriver->setSelection(flsAll);
    // Written directly as well, so that the check does not depend on what the combobox driver
    // stores.
    brushPickupLayerSelection = flsAll;
    FProject->getLayerStack().setLayerColorPalettesEqual(true);
    panel.warningCheck();
    // isHidden() is used because the panel is never shown: isVisible() would be false for its
    // children whatever the panel decided.
    EXPECT_TRUE(panel.imageWarning->isHidden());
    FProject->getLayerStack().layerAt(0)->opacity = 50;
    panel.warningCheck();
    EXPECT_FALSE(panel.imageWarning->isHidden());
    // Only the current layer: fewer than two, never a warning.
    brushPickupLayerSelection = flsCurrent;
    // The layer with opacity 50 is still there, so the warning can only disappear because of the
    // selection.
    panel.warningCheck();
    EXPECT_TRUE(panel.imageWarning->isHidden());
}

TEST_F(ToolOptionPanelsTest, MagicWandPickupStoresItsLimitWithoutEvents)
{
    // Starting at 2 while the cases begin with 0 makes each click a real change: 2 to 0, 0 to 1, 1
    // to 2.
    magicWandBrushPickup.limitType = 2;
    TFrameMagicWandBrushPickup panel(nullptr);
    panel.initialize();
    EXPECT_TRUE(panel.radioButtonTransparency->isChecked());
    const std::pair<QRadioButton *, uint8_t> cases[] = {
        {panel.radioButtonTolerance, 0}, {panel.radioButtonBackgroundColor, 1}, {panel.radioButtonTransparency, 2}};
    for (const auto &[button, value] : cases) {
        button->click();
        EXPECT_EQ(magicWandBrushPickup.limitType, value);
    }
    // Covers initialize() and all three clicks, since the log is not cleared in between.
    EXPECT_TRUE(FLog->updates.empty());
}

// --- fill ---------------------------------------------------------------------------------------

TEST_F(ToolOptionPanelsTest, FillModeShowsTheHalftoneGroupForGradientsOnly)
{
    TFrameFillSettings panel(nullptr);
    panel.initialize();
    // The first case selects ftPaintMode, so the flag is set and then applied to the controls
    // before the loop.
    panel.paintModeAvailable = true;
    panel.updateAllowedControls();
    // ftPaintMode has to stay first: the combobox already stands on it, so selecting it changes
    // nothing and logs no event. The later cases each move to another index and log one.
    const std::pair<TShapeFillMode, bool> cases[] = {{ftPaintMode, false},        {ftOutline, false},
                                                     {ftCircularGradient, true},  {ftHorizontalGradient, true},
                                                     {ftOutlineGradient, true},   {ftBrushWrap, false},
                                                     {ftAlignedBrushPattern, false}};
    for (const auto &[mode, halftone] : cases) {
        FLog->updates.clear();
        // The enum value serves as the combobox index, so the entries must keep the order of
        // TShapeFillMode.
        panel.StyleCombo->setCurrentIndex(mode);
        EXPECT_EQ(shapeFillModeSettings->fillMode, mode);
        EXPECT_EQ(!panel.panelHalftonePattern->isHidden(), halftone) << int(mode);
        EXPECT_EQ(FLog->count(ueFillSettings), mode == ftPaintMode ? 0 : 1) << int(mode); // 0: no change
    }
}

TEST_F(ToolOptionPanelsTest, FillSpreadIsStoredInHundredthsAndShownAgain)
{
    TFrameFillSettings panel(nullptr);
    // The pattern is set and marked as loaded before initialize(), so the panel starts with a
    // pattern whose spread can be edited.
    shapeFillModeSettings->halftonePattern->pattern()->setBayer4();
    shapeFillModeSettings->halftonePattern->setPatternLoaded(true);
    panel.initialize();
    panel.spinEditHalftoneSpread->setValue(37);
    EXPECT_DOUBLE_EQ(shapeFillModeSettings->halftonePattern->pattern()->spread(), 0.37);
    // Moves the spin box away from 37 first; otherwise it would still show 37 from the step above
    // and refresh() would prove nothing.
    panel.spinEditHalftoneSpread->setValue(100);
    shapeFillModeSettings->halftonePattern->pattern()->setSpread(0.37);
    panel.refresh();
    EXPECT_EQ(panel.spinEditHalftoneSpread->value(), 37);
}

TEST_F(ToolOptionPanelsTest, FixedPatternWarnsOutsideTheHorizontalAndVerticalGradients)
{
    // A picture of two values is a fixed transition pattern.
    TFrame picture;
    TByteArray8 grey;
    // The palette is a ramp in which index i has grey level i, so pixel values 0 and 255 are the
    // darkest and the lightest. The counter is wider than a byte because a byte could not reach
    // 256.
    for (size_t i = 0; i < 256; ++i)
        grey[i] = uint8_t(i);
    picture.setGrayPalette(&grey);
    ASSERT_TRUE(picture.resize(8, 4));
    // Columns 0 to 3 get 0 and columns 4 to 7 get 255, the same in all four rows.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x)
            picture.setPixel(x, y, x < 4 ? 0 : 255);
    TManagedHalftonePattern &pattern = *shapeFillModeSettings->halftonePattern;
    pattern.setPatternLoaded(true);
    ASSERT_TRUE(pattern.pattern()->apply(picture));
    // The warnings below depend on the pattern being fixed, so the test stops here if the picture
    // was recognised as another type.
    ASSERT_EQ(pattern.pattern()->patternType(), ptFixed);
    TFrameFillSettings panel(nullptr);
    panel.initialize();
    // Modes with and without a warning alternate, so the sign has to be both shown and taken away
    // again, not just set once.
    const std::pair<TShapeFillMode, bool> cases[] = {
        {ftHorizontalGradient, false}, {ftRadialGradient, true}, {ftVerticalGradient, false}, {ftLinearGradient, true}};
    for (const auto &[mode, warning] : cases) {
        panel.StyleCombo->setCurrentIndex(mode);
        EXPECT_EQ(!panel.imagePatternMismatchWarning->isHidden(), warning) << int(mode);
    }
    // Checked with the fixed pattern still in place: its spread is not offered for editing.
    EXPECT_TRUE(panel.spinEditHalftoneSpread->isHidden());
}

TEST_F(ToolOptionPanelsTest, FillFollowsChangesMadeElsewhereButNotItsOwn)
{
    TFrameFillSettings panel(nullptr);
    panel.initialize();
    shapeFillModeSettings->tolerance = 42;
    dispatch(std::make_unique<TUiUpdateEvent>(&panel, TUiUpdateElementsSet{ueFillSettings}));
    // The panel skipped its own event and still shows the initial 0, although the setting is 42.
    EXPECT_EQ(panel.ToleranceSpin->value(), 0);
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueFillSettings}));
    EXPECT_EQ(panel.ToleranceSpin->value(), 42);
}

TEST_F(ToolOptionPanelsTest, FillPatternDialogOffersFixedPatternsOnlyToTheirFillModes)
{
    TFrameFillSettings panel(nullptr);
    panel.initialize();
    std::vector<TPatternTypes> offered;
    // Replaces the showing of the dialog: the lambda notes which pattern types the prepared dialog
    // would offer and returns mrCancel, so the test neither waits for a user nor picks a pattern.
    panel.showPatternDialog = [&](TDlgHalftonePatternManagement &dialog) {
        offered.push_back(dialog.patternTypes);
        EXPECT_TRUE(dialog.allowNonMatching);
        return int32_t(mrCancel);
    };
    panel.StyleCombo->setCurrentIndex(ftVerticalGradient);
    panel.btnSelectHalftonePatternClick();
    panel.StyleCombo->setCurrentIndex(ftRadialGradient);
    panel.btnSelectHalftonePatternClick();
    // Proves that the hook ran once per call, and guards the two index accesses below.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0], TPatternTypes({ptRepeating, ptFixed}));
    // The radial gradient is one of the modes that warn about a fixed pattern, so only repeating
    // ones are offered.
    EXPECT_EQ(offered[1], TPatternTypes({ptRepeating}));
}

// --- selection panels ---------------------------------------------------------------------------

TEST_F(ToolOptionPanelsTest, SelectionPanelsFollowTheShortcutsOfTheMainWindow)
{
    TFramePolygonSelectionSettings polygon(nullptr);
    polygon.initialize();
    TFrameMagnifySettings magnify(nullptr);
    magnify.initialize();
    TFrameMoveLayerSettings move(nullptr);
    move.initialize();
    // Ties a setting to the box that shows it and to the event element that announces it, so one
    // loop can test three panels.
    struct TCase {
        bool *setting;
        QCheckBox *box;
        TUiUpdateElements element;
    };
    const TCase cases[] = {{&selectionToolSettings.autoClose, polygon.checkBoxAutoClose, ueSelectionToolSettings},
                           {&magnifier.relativeZoom, magnify.checkBoxRelativeZoom, ueMagnifyToolSettings},
                           {&moveLayer.autoSelectLayer, move.checkBoxAutoSelectLayer, ueMoveLayerToolSettings}};
    for (const TCase &c : cases) {
        // The starting value is read rather than assumed, so the case works whichever way the
        // setting begins.
        const bool before = *c.setting;
        EXPECT_EQ(c.box->isChecked(), before);
        *c.setting = !before;
        dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{c.element}));
        EXPECT_EQ(c.box->isChecked(), !before);
        // The opposite direction: the click turns the box back and must write the old value into
        // the setting.
        c.box->click();
        EXPECT_EQ(*c.setting, before);
    }
}

TEST_F(ToolOptionPanelsTest, MagicWandSelectionToleranceIsLimitedTo255)
{
    TFrameMagicWandSelectionSettings panel(nullptr);
    panel.initialize();
    // 300 lies above the limit, so 255 is what arrives in the setting.
    panel.spinEditTolerance->setValue(300);
    EXPECT_EQ(magicWandSelection.tolerance, 255);
    magicWandSelection.tolerance = 7;
    dispatch(std::make_unique<TUiUpdateEvent>(&panel, TUiUpdateElementsSet{ueSelectionToolSettings}));
    // The setting is 7 by now, but the event came from the panel itself, so the spin box keeps 255
    // until the event without a sender.
    EXPECT_EQ(panel.spinEditTolerance->value(), 255);
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueSelectionToolSettings}));
    EXPECT_EQ(panel.spinEditTolerance->value(), 7);
}

// --- four-point transformation ------------------------------------------------------------------

// Records the transformation events.
class TTransformationLog : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override
    {
        // process() relies on this filter: whatever is not a settings change is cast there to
        // TTransformationOperationTriggered without a check. Accepting a third event type here
        // needs a branch there as well.
        return dynamic_cast<TTransformationSettingsChangedEvent *>(&event) != nullptr ||
               dynamic_cast<TTransformationOperationTriggered *>(&event) != nullptr;
    }
    void process(TAppEvent &event) override
    {
        if (auto *changed = dynamic_cast<TTransformationSettingsChangedEvent *>(&event))
            changes.push_back(changed->changedElements());
        else
            operations.push_back(static_cast<TTransformationOperationTriggered &>(event).operation());
    }
    // Holds one set of changed elements per event in order of arrival. Operations go into a
    // separate list, so the order between the two kinds is not recorded.
    std::vector<TTransformationSettingsElements> changes;
    std::vector<TTransformationOperationTriggered::TOperation> operations;
};

TEST_F(ToolOptionPanelsTest, FourPointPanelNamesTheChangedSettingAndTriggersOperations)
{
    TFrameFourPointTransformation panel(nullptr);
    panel.initialize();
    // The queue takes the handler over; the raw pointer is kept only to read the log and to remove
    // the handler at the end.
    auto *log = static_cast<TTransformationLog *>(appEventQueue().addHandler(std::make_unique<TTransformationLog>()));
    panel.comboBoxPreProcessing->setCurrentIndex(1);
    // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so the
    // test sends the signal itself.
    emit panel.comboBoxPreProcessing->activated(1);
    ASSERT_EQ(log->changes.size(), 1u);
    EXPECT_EQ(log->changes[0], TTransformationSettingsElements({tsPreprocessing}));
    EXPECT_EQ(transformationSettings.preprocessing, tprScale3x);
    // The panel's own event reloads the same values.
    EXPECT_EQ(panel.comboBoxPreProcessing->currentIndex(), 1);
    panel.checkBoxShowHandles->click();
    EXPECT_EQ(log->changes.back(), TTransformationSettingsElements({tsHandlesVisibility}));
    panel.radioButtonPerspective->click();
    EXPECT_EQ(transformationSettings.transformationMode, ttPerspective);
    EXPECT_EQ(log->changes.back(), TTransformationSettingsElements({tsTransformationMode}));

    // Index 2 is the top right button. The array counts from 0 and the docks from 1, so this
    // button belongs to dock 3 in the call below.
    panel.referenceButtons[2]->click();
    panel.btnRotate90Ccw->click();
    ASSERT_EQ(log->operations.size(), 2u);
    EXPECT_EQ(log->operations[0], TTransformationOperationTriggered::opSetReferencePointTopRight);
    EXPECT_EQ(log->operations[1], TTransformationOperationTriggered::opRotate90Ccw);
    // The button waits for the transformation to announce the new dock.
    EXPECT_FALSE(panel.referenceButtons[2]->isChecked());
    panel.showReferencePointDock(3);
    EXPECT_TRUE(panel.referenceButtons[2]->isChecked());
    // Dock 0 stands for no button, so the one that was down must be released too.
    panel.showReferencePointDock(0);
    for (QToolButton *button : panel.referenceButtons)
        EXPECT_FALSE(button->isChecked());
    // Ends the recording; log must not be used after this line.
    appEventQueue().removeHandler(log);
}

TEST_F(ToolOptionPanelsTest, FourPointPanelShowsTheReferencePointDockOfTheChangedTransformation)
{
    TFrameFourPointTransformation panel(nullptr);
    panel.initialize();
    TFourPointTransformationHandler handler(nullptr, TFourPointTransformationHandler::fptmFree);
    handler.setup(nullptr, TFloatPoint{10, 10}, TPoint(11, 11), TPoint(11, 11));
    // Returns the names of all buttons that are down, so one comparison shows both that the right
    // button is down and that no other is.
    auto buttonsDown = [&panel] {
        QStringList names;
        for (QToolButton *button : panel.referenceButtons)
            if (button->isChecked())
                names << button->objectName();
        return names;
    };
    using TQuad = TFourPointTransformation;

    // The handler announces a new dock itself.
    handler.setReferencePoint(TQuad::rpdRightCenter);
    // The test sends no event here; the handler's own announcement has already moved the button.
    EXPECT_EQ(buttonsDown(), QStringList{QStringLiteral("btnRightCenter")});

    struct TCase {
        const char *name;
        std::function<void()> moveReferencePoint;
        QStringList down;
    };
    // The cases change the transformation through this reference and so bypass the handler's
    // setReferencePoint(), which would announce the change. That leaves the event to the test.
    TQuad &quad = handler.transformation();
    const TCase cases[] = {
        {"bottom centre", [&quad] { quad.setReferencePoint(TQuad::rpdBottomCenter); },
         {QStringLiteral("btnBottomCenter")}},
        {"top left", [&quad] { quad.setReferencePoint(TQuad::rpdTopLeft); }, {QStringLiteral("btnTopLeft")}},
        {"not docked", [&quad] { quad.setReferencePoint(TFloatPoint{3.5, 4.5}, -1); }, {}},
        {"bottom right", [&quad] { quad.setReferencePoint(TQuad::rpdBottomRight); },
         {QStringLiteral("btnBottomRight")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = buttonsDown();
        c.moveReferencePoint();
        // enqueue() only stores the event, which leaves room to check that the buttons have not
        // moved yet; processQueuedEvents() then delivers it.
        appEventQueue().enqueue(std::make_unique<TTransformationChanged>(&handler));
        EXPECT_EQ(buttonsDown(), before) << "the buttons wait for the event";
        appEventQueue().processQueuedEvents();
        EXPECT_EQ(buttonsDown(), c.down);
    }
    // The last case leaves the dock at the bottom right, and the check after the next event builds
    // on that.
    ASSERT_EQ(quad.referencePointDock(), TQuad::rpdBottomRight);

    // An event without a handler names no transformation: the buttons stay.
    appEventQueue().process(std::make_unique<TTransformationChanged>(nullptr));
    EXPECT_EQ(buttonsDown(), QStringList{QStringLiteral("btnBottomRight")});
    handler.tearDown();
}

} // namespace
