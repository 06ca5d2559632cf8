/*
 * Checks the settings panels for lock grid, symmetry, mouse wheel and pen tablet by setting their
 * controls from code and reading the project, preferences or presets they write to. It also goes
 * the other way: values are changed behind a panel, an event is dispatched, and the controls must
 * follow. A log of events shows which changes are announced and how often, which matters because a
 * panel reacts to such announcements itself. The tests clear that log, or the count of pen resets,
 * before the step they measure.
 */
#include "tools/ui/OverallSettingsPanels.h"

#include "ToolOptionsTestSupport.h"
#include "core/PenPressureEvents.h"
#include "core/Symmetry.h"
#include "tools/ui/FramePenTabletSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QTimer>

using namespace tooloptionstest;

namespace {

class OverallSettingsPanelsTest : public ToolOptionsTestBase {
protected:
    // The C locale makes the decimal point fixed, so texts such as "12.3" read the same on every
    // machine. The former default is saved first and put back before the base class cleans up.
    void SetUp() override
    {
        ToolOptionsTestBase::SetUp();
        FSavedLocale = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        QLocale::setDefault(FSavedLocale);
        ToolOptionsTestBase::TearDown();
    }
    QLocale FSavedLocale;
};

// --- lock grid ----------------------------------------------------------------------------------

TEST_F(OverallSettingsPanelsTest, LockGridFollowsTheProjectAndWritesItsGrid)
{
    TFrameLockGridSettings panel(nullptr);
    panel.initialize();
    // Changed directly in the project, so the panel can only learn the new width from the event
    // that follows.
    FProject->lockGrid().setWidth(24);
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, FProject.get()));
    EXPECT_TRUE(panel.isEnabled());
    EXPECT_EQ(panel.spinEditWidth->value(), 24);
    EXPECT_FALSE(panel.updateTimer->isActive()); // loading starts no update

    panel.spinEditWidth->setValue(0); // below the range: the grid keeps a step of 1
    EXPECT_EQ(FProject->lockGrid().width(), 1);
    panel.ALeft->setValue(-5);
    EXPECT_EQ(FProject->lockGrid().alignLeft(), -5);

    // An event without a project must disable the panel and make it drop its pointer, so that
    // later edits have no project to write to.
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, nullptr));
    EXPECT_FALSE(panel.isEnabled());
    EXPECT_EQ(panel.project(), nullptr);
}

TEST_F(OverallSettingsPanelsTest, LockGridChangesAreAnnouncedOnceWhenTheTimerFires)
{
    TFrameLockGridSettings panel(nullptr);
    panel.initialize();
    panel.loadSettingsFromProject(FProject.get());
    FLog->updates.clear();
    // Three quick changes, two of them in the same field, share one pending update. The project
    // gets the values at once, but other listeners hear of them only when the timer fires.
    panel.spinEditWidth->setValue(20);
    panel.spinEditWidth->setValue(21);
    panel.spinEditHeight->setValue(9);
    EXPECT_TRUE(panel.updateTimer->isActive());
    EXPECT_EQ(FLog->count(ueSnapGridSettings), 0);
    panel.updateTimerTimer(); // what the timer runs when it fires
    EXPECT_EQ(FLog->count(ueSnapGridSettings), 1);
    // The sender lets the panel recognise its own announcement. If it reloaded on that, it could
    // overwrite fields that are still being edited.
    EXPECT_EQ(FLog->updates.back().sender, &panel);
    EXPECT_FALSE(panel.updateTimer->isActive());
    // Its own announcement does not reload it; another's does.
    FProject->lockGrid().setWidth(30);
    dispatch(std::make_unique<TUiUpdateEvent>(&panel, TUiUpdateElementsSet{ueSnapGridSettings}));
    EXPECT_EQ(panel.spinEditWidth->value(), 21);
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueSnapGridSettings}));
    EXPECT_EQ(panel.spinEditWidth->value(), 30);
}

TEST_F(OverallSettingsPanelsTest, DottedLinesAndInboundExcludeEachOther)
{
    TFrameLockGridSettings panel(nullptr);
    panel.initialize();
    panel.loadSettingsFromProject(FProject.get());
    // Starts from a known state, because the clicks below toggle the boxes and their meaning
    // depends on what was set before.
    panel.checkBoxInbound->setChecked(false);
    panel.CheckBoxDotLines->click();
    EXPECT_TRUE(FProject->lockGrid().dotLines);
    EXPECT_FALSE(panel.checkBoxInbound->isEnabled());
    panel.CheckBoxDotLines->click();
    EXPECT_TRUE(panel.checkBoxInbound->isEnabled());
    panel.CheckBoxDotLines->click();
    // The dotted lines have just disabled this box, and a click on a disabled button does nothing
    // in Qt. It is enabled by hand so that the opposite direction can be checked: choosing inbound
    // clears the dotted lines and locks their box.
    panel.checkBoxInbound->setEnabled(true);
    panel.checkBoxInbound->click();
    EXPECT_TRUE(FProject->lockGrid().inbound());
    EXPECT_FALSE(panel.CheckBoxDotLines->isChecked());
    EXPECT_FALSE(FProject->lockGrid().dotLines);
    EXPECT_FALSE(panel.CheckBoxDotLines->isEnabled());
}

// --- symmetry -----------------------------------------------------------------------------------

TEST_F(OverallSettingsPanelsTest, SymmetryCentreIsRoundedToHalvesAndAWordKeepsIt)
{
    TFrameSymmetrySettings panel(nullptr);
    panel.initialize();
    panel.switchProject(FProject.get());
    struct TCase {
        const char *text;
        double x;
    };
    // The value is rounded to the nearest half: 12.3 doubled is 24.6, which rounds to 25 and gives
    // 12.5, while 7.2 gives 14.4, then 14 and 7.0. The order matters, since the last two cases
    // keep the 7.0 of the case before them. Each text is announced once, even when the centre
    // stays the same.
    const TCase cases[] = {{"12.3", 12.5}, {"7.2", 7.0}, {"word", 7.0}, {"", 7.0}};
    for (const TCase &c : cases) {
        FLog->updates.clear();
        panel.editSymmetryX->setText(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(FProject->symmetry()->center().Fx, c.x) << c.text;
        EXPECT_EQ(FLog->count(ueSymmetrySettings), 1) << c.text;
    }
}

TEST_F(OverallSettingsPanelsTest, SymmetryModeEnablesTheDotsAndFollowsProjectSwitches)
{
    TFrameSymmetrySettings panel(nullptr);
    panel.initialize();
    FProject->symmetry()->setSymmetryType(stMultiDotCyclic);
    panel.switchProject(FProject.get());
    EXPECT_TRUE(panel.NumSymmetryDotsSpin->isEnabled());
    // The index of the box is the value of the symmetry type, so the entries must keep the order
    // of the enumeration.
    panel.ComboBoxMode->setCurrentIndex(stXMirror);
    panel.ComboBoxModeChange(true);
    EXPECT_EQ(FProject->symmetry()->symmetryType(), stXMirror);
    EXPECT_FALSE(panel.NumSymmetryDotsSpin->isEnabled());
    // The same type again: the mode handler does not run, so nothing is announced.
    FLog->updates.clear();
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peSymmetryCenterPicked}, FProject.get()));
    EXPECT_EQ(FLog->count(ueSymmetrySettings), 0);
    // Changed behind the panel, so its box still shows the old type when the event arrives. This
    // time the types differ, the mode handler runs once, and the field for the dots is enabled
    // again.
    FProject->symmetry()->setSymmetryType(stMultiDotMirror);
    dispatch(std::make_unique<TProjectEvent>(TProjectEventElementsSet{peProjectChanged}, FProject.get()));
    EXPECT_EQ(FLog->count(ueSymmetrySettings), 1);
    EXPECT_TRUE(panel.NumSymmetryDotsSpin->isEnabled());
    panel.NumSymmetryDotsSpin->setValue(9);
    EXPECT_EQ(FProject->symmetry()->numDots(), 9);
}

TEST_F(OverallSettingsPanelsTest, MouseWheelChoicesAreStoredInThePreferences)
{
    // Set before initialize(), which is where the panel reads the preferences. Here too the index
    // of the box equals the stored option.
    preferences.mouseWheelOptionCtrl = mwoSwitchFrame;
    TFrameMouseControl panel(nullptr);
    panel.initialize();
    EXPECT_EQ(panel.comboBoxMouseWheelCtrl->currentIndex(), mwoSwitchFrame);
    panel.comboBoxMouseWheelAlt->setCurrentIndex(mwoSwitchGradientColor);
    EXPECT_EQ(preferences.mouseWheelOptionAlt, mwoSwitchGradientColor);
    EXPECT_TRUE(FLog->updates.empty());
}

// --- pen tablet ---------------------------------------------------------------------------------

class TResetLog : public TAppEventHandler {
public:
    bool canProcess(TAppEvent &event) override
    {
        // Accepts reset events only, so the count is not disturbed by the other events that pass
        // through the queue.
        return dynamic_cast<TPenPressureSettingsResetEvent *>(&event) != nullptr;
    }
    void process(TAppEvent &) override { ++resets; }
    int resets = 0;
};

class PenTabletPanelTest : public OverallSettingsPanelsTest {
protected:
    void SetUp() override
    {
        OverallSettingsPanelsTest::SetUp();
        appPresets.penTabletSettings = defaultPenTabletSettings();
        // The queue takes ownership of the handler. The plain pointer is kept to read the count
        // and to remove the handler in TearDown, and must not be used after that.
        FResets = static_cast<TResetLog *>(appEventQueue().addHandler(std::make_unique<TResetLog>()));
        FPanel = std::make_unique<TFramePenTabletSettings>(nullptr);
        FPanel->initialize();
        // Drops any resets counted while the panel was set up, so a test sees only its own.
        FResets->resets = 0;
    }
    void TearDown() override
    {
        FPanel.reset();
        appEventQueue().removeHandler(FResets);
        OverallSettingsPanelsTest::TearDown();
    }
    std::unique_ptr<TFramePenTabletSettings> FPanel;
    TResetLog *FResets = nullptr;
};

TEST_F(PenTabletPanelTest, PressureMeterRoundsHalvesAwayFromZero)
{
    // The value 0.125 is exact in binary, so it gives exactly 12.5 and tests the tie: rounding to
    // the even neighbour would give 12 instead of 13. The bar is as many pixels wide as the
    // pressure in percent.
    const std::pair<double, int> cases[] = {{0.125, 13}, {0.12, 12}, {0.0, 0}, {1.0, 100}, {0.5, 50}};
    for (const auto &[pressure, width] : cases) {
        dispatch(std::make_unique<TPenPressureChangeEvent>(pressure));
        EXPECT_EQ(FPanel->shapePressure->width(), width) << pressure;
    }
}

TEST_F(PenTabletPanelTest, RangeBarDragsMoveTheNearerLimitAndKeepThemTenApart)
{
    struct TCase {
        int minBefore, maxBefore, dragTo, minAfter, maxAfter;
    };
    // With limits 40 and 60, a drag to 55 is nearer to 60 and moves the maximum, while 45 moves
    // the minimum. With 50 and 60, a drag to 54 picks the minimum but would leave a gap of 6, so
    // nothing moves. Positions beyond the ends are cut to 100 and 0.
    const TCase cases[] = {
        {40, 60, 55, 40, 55},   {40, 60, 45, 45, 60},  {50, 60, 54, 50, 60},
        {10, 90, 200, 10, 100}, {10, 90, -30, 0, 90},  {0, 10, 0, 0, 10},
    };
    for (const TCase &c : cases) {
        appPresets.penTabletSettings.minPressure = c.minBefore;
        appPresets.penTabletSettings.maxPressure = c.maxBefore;
        FPanel->rangeTrackMouseMove(c.dragTo + 4); // the track starts 4 pixels in
        EXPECT_EQ(appPresets.penTabletSettings.minPressure, c.minAfter) << c.dragTo;
        EXPECT_EQ(appPresets.penTabletSettings.maxPressure, c.maxAfter) << c.dragTo;
    }
    // Moving the limits must not ask for a reset in any of the cases.
    EXPECT_EQ(FResets->resets, 0);
}

TEST_F(PenTabletPanelTest, ControlsWriteTheSettingsAndResetWhereTheDrawingMustFollow)
{
    struct TCase {
        const char *name;
        std::function<void()> change;
        int resets;
    };
    // A reference to the live presets, so the checks after the loop see what the controls wrote.
    TPenTabletSettings &s = appPresets.penTabletSettings;
    const TCase cases[] = {
        {"brush size box", [&] { FPanel->checkBoxBrushSize->setChecked(false); }, 1},
        {"halftone box", [&] { FPanel->checkBoxDither->click(); }, 0},
        {"gradient minimum", [&] { FPanel->editMinGradient->setValue(5); }, 2}, // the box is checked too
        {"opacity maximum", [&] { FPanel->editMaxOpacity->setValue(70); }, 0},
        {"mode minimum", [&] { FPanel->editMinModeScale->setValue(30); }, 0},
    };
    // The cases run in order on one panel and their changes add up; the checks below look at the
    // sum. Only the count of resets starts anew for each case.
    for (const TCase &c : cases) {
        FResets->resets = 0;
        c.change();
        EXPECT_EQ(FResets->resets, c.resets) << c.name;
    }
    EXPECT_FALSE(s.brushSizePressureSetting.enabled);
    EXPECT_TRUE(s.halftonePressureSetting.enabled);
    EXPECT_EQ(s.gradientPressureSetting.minScale, 5);
    EXPECT_TRUE(s.gradientPressureSetting.enabled);
    EXPECT_EQ(s.opacityPressureSetting.maxScale, 70);
    EXPECT_TRUE(s.opacityPressureSetting.enabled);
    FPanel->comboBoxEraser->setCurrentIndex(1);
    EXPECT_EQ(s.eraserMode, emErase);
}

TEST_F(PenTabletPanelTest, AnimatedBrushRangeFollowsTheBrushWithoutChangingTheStoredMaximum)
{
    makeSolidBrush(3, 3, 12);
    // Far above what the brush allows, so the field has to show less than is stored. If the
    // limited value were written back, a brush with few frames would lower the user's setting for
    // good.
    appPresets.penTabletSettings.animBrushPressureSetting.maxScale = 100;
    FPanel->updateAnimBrushRange(FBrush.get());
    EXPECT_EQ(FPanel->editMaxAnimBrush->value(), 12);
    EXPECT_EQ(appPresets.penTabletSettings.animBrushPressureSetting.maxScale, 100);
    EXPECT_EQ(FPanel->editMinAnimBrush->value(), 1);
}

TEST_F(PenTabletPanelTest, SettingsChangedElsewhereAreLoaded)
{
    // The fields are the switch, the minimum and the maximum. They are written directly, and the
    // event then makes the panel load them; loading must not count as a change by the user, so no
    // reset may follow.
    appPresets.penTabletSettings.modeScalePressureSetting = {true, 33, 44};
    dispatch(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{uePenPressureSettings}));
    EXPECT_TRUE(FPanel->checkBoxModeScale->isChecked());
    EXPECT_EQ(FPanel->editMinModeScale->value(), 33);
    EXPECT_EQ(FPanel->editMaxModeScale->value(), 44);
    EXPECT_EQ(FResets->resets, 0);
}

} // namespace
