/*
 * Tests how a frame range and a layer selection are chosen, shown and stored for an export. The
 * first tests call the range functions directly, the next ones drive the panel, and the rest open
 * the dialogs that contain it. Modal dialogs block their caller, so a test first queues an action
 * with whenShown() and then opens the dialog; the action runs inside it and has to close it. The
 * fixture gives each test a project of six frames, a settings folder of its own and a dialog
 * service that records messages instead of showing them.
 */
#include "project/FrameRangeChoice.h"
#include "project/ui/DlgFrameExportSettings.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "project/ItemSelection.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

namespace {

// Stands in for message boxes: it keeps the text and answers at once, so a refused input cannot
// leave a test waiting for a click.
class TRecordingDialogService : public THeadlessDialogService {
public:
    int32_t messageDlg(TMessageDlgRequest &request) override
    {
        messages.push_back(request.text);
        return mrOk;
    }
    std::vector<QString> messages;
};

// An effect that is rendered whenever its layer is visible and effects are switched on.
class TPlainEffect : public TLayerEffectRenderer {
public:
    using TLayerEffectRenderer::TLayerEffectRenderer;
    // Uses the identifier under which addRenderedEffect() registers the factory and which
    // TearDown() unregisters; the three have to agree.
    QString getTypeIdentifier() const override { return TLayerEffectTypeIds::stroke; }
    QString getCaption() const override { return getTypeIdentifier(); }
};

// Every stored choice, for comparing before and after a dialog.
struct TExportSnapshot {
    // A copy, not a reference, so it keeps the old values while the project's own settings change.
    TFrameExportSettings settings;
    bool operator==(const TExportSnapshot &other) const
    {
        // The range and the defined flag are compared beside equals(), so a change in them shows
        // up whatever equals() itself takes in.
        return settings.equals(other.settings) && settings.firstFrame == other.settings.firstFrame &&
               settings.lastFrame == other.settings.lastFrame && settings.defined == other.settings.defined;
    }
};

// Holds the project and the dialog plumbing for the tests. GoogleTest builds a new fixture for
// each test, so layers, selections and remembered choices do not carry over.
class FrameExportSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Sends user-scope ini settings to the temporary folder. QSettings applies a path just to
        // objects created later, so this comes before any dialog is opened.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, FHome.filePath("config"));
        FInstaller = std::make_unique<TDialogServiceInstaller>(&FDialogs);
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(8, 8, 6));
    }
    void TearDown() override
    {
        // Registration reaches beyond the fixture, so it is undone here for the tests that follow.
        // This also runs for tests that registered no effect.
        unregisterLayerEffectType(TLayerEffectTypeIds::stroke);
        // The project goes while the dialog service is still installed, and the event queue and
        // text table are finalised after both.
        project.reset();
        FInstaller.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    TTimeLine &timeLine() { return *project->timeLine(); }
    TProjectLayerStack &stack() { return project->getLayerStack(); }

    // Three layers bottom to top: 0 visible, 1 hidden, 2 visible and active; 0 and 1 selected.
    void makeThreeLayers()
    {
        // The active top layer is left out of the selection on purpose. That way the four choices
        // give four different lists: all 0, 1, 2; selected 0, 1; visible 0, 2; current 2.
        TProjectLayer *bottom = stack().getActiveLayer();
        TProjectLayer *hidden = stack().appendLayer(TProjectLayer::ltMultiFrame);
        TProjectLayer *top = stack().appendLayer(TProjectLayer::ltMultiFrame);
        ASSERT_NE(hidden, nullptr);
        ASSERT_NE(top, nullptr);
        bottom->setVisible(true);
        hidden->setVisible(false);
        top->setVisible(true);
        stack().selection().clear();
        stack().selection().select(0, true);
        stack().selection().select(1, true);
        // The selection is edited on the stack and then written to the layers, before the active
        // layer changes.
        stack().storeSelectionStatesToLayers();
        stack().setActiveLayer(top, false);
        ASSERT_EQ(stack().getActiveLayer(), top);
        ASSERT_EQ(stack().getLayerPosition(top), 2);
    }
    // Turns the layers that a choice yields into positions, in the order the stack returns them,
    // so expectations can be written as plain numbers.
    std::vector<int32_t> layerPositions(TFrameLayerSelection selection)
    {
        std::vector<int32_t> positions;
        for (const TProjectLayer *layer : stack().getLayers(selection, {}, {}))
            positions.push_back(stack().getLayerPosition(layer));
        return positions;
    }
    void addRenderedEffect()
    {
        // The factory must be known before the effect is added by its identifier below.
        registerLayerEffectType(TLayerEffectTypeIds::stroke, [](TProjectLayer *layer, TProject *p) {
            return std::make_unique<TPlainEffect>(layer, p);
        });
        TProjectLayer *layer = stack().getActiveLayer();
        layer->setVisible(true);
        TLayerEffectRenderer *effect =
            layer->effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), layer);
        ASSERT_NE(effect, nullptr);
        // The effect, its layer and the layer's effect stack are each switched on, since the test
        // needs an effect that really counts as rendered; the last assertion checks this.
        effect->FEnabled = true;
        layer->effectStack()->setEnableEffects(true);
        ASSERT_TRUE(stack().hasEffectsToBeRendered());
    }
    // Runs action on the modal dialog once it shows; records whether one showed.
    template <typename TDialog>
    void whenShown(std::function<void(TDialog &)> action)
    {
        FShown = false;
        // A zero timer fires once an event loop runs, which here is the loop of the modal dialog,
        // so call this before opening it. The action is copied into the timer, but whatever it
        // captures by reference must live until the dialog returns. It serves one showing; queue
        // it again for the next.
        QTimer::singleShot(0, [this, action] {
            auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
            // With no modal dialog, or one of another type, nothing is done and FShown stays
            // false, which the tests check afterwards.
            if (!dialog)
                return;
            FShown = true;
            action(*dialog);
        });
    }

    QTemporaryDir FHome;
    // Declared before the installer that holds its address, so it outlives the installer.
    TRecordingDialogService FDialogs;
    std::unique_ptr<TDialogServiceInstaller> FInstaller;
    std::unique_ptr<TProject> project;
    bool FShown = false;
};

// --- the range the panel opens on and returns --------------------------------------------------

TEST_F(FrameExportSettingsTest, InitialRangeFollowsPresetTimelineAndCurrentFrame)
{
    struct TCase {
        const char *name;
        std::vector<int32_t> selectedFrames;
        TFrameRangePreset preset;
        TFrameRange expected;
    };
    // The cases fix an order of precedence. A preset of several frames short of the whole
    // animation wins; then a contiguous selection of more than one frame; then the current frame,
    // if preferred; then the playback range. Thus frames 2, 3, 4 give {2, 4} even when the current
    // frame 5 is preferred, while frame 3 alone gives {5, 5}.
    const std::vector<TCase> cases = {
        {"nothing selected: the playback range, all frames", {}, {}, {1, 6}},
        {"a contiguous selection", {2, 3, 4}, {}, {2, 4}},
        {"a scattered selection falls back to the playback range", {2, 5}, {}, {1, 6}},
        {"current frame preferred over the whole animation", {}, {0, 0, true, true}, {5, 5}},
        {"one selected frame still prefers the current frame", {3}, {0, 0, true, true}, {5, 5}},
        {"a contiguous selection beats the current frame", {2, 3, 4}, {0, 0, true, true}, {2, 4}},
        {"a preset range without auto selection", {2, 3, 4}, {2, 3, false, false}, {2, 3}},
        {"a preset range that is not the whole animation is kept", {2, 3, 4}, {3, 5, true, false}, {3, 5}},
        {"a preset of one frame gives way to the timeline", {2, 3, 4}, {3, 3, true, false}, {2, 4}},
        {"a preset beyond the frames is held to the last frame", {}, {9, 12, false, false}, {6, 6}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one project, so the frames selected by the previous case must go first.
        timeLine().selection().clear();
        for (int32_t frame : c.selectedFrames)
            timeLine().selection().select(frame, true);
        project->setActiveFrameIndex(5);
        // No case expects the {1, 1} passed last, so a result taken from it would fail.
        EXPECT_EQ(initialFrameRange(*project, c.preset, TFrameRange{1, 1}), c.expected);
    }
}

TEST_F(FrameExportSettingsTest, ChosenRangeIsNormalisedAndStored)
{
    // What the user typed.
    EXPECT_EQ(finalFrameRange(5, 2), (TFrameRange{2, 5}));
    // Ends are put in order and held to at least 1, so -3 and -7 both become 1. There is no upper
    // limit here, as the frame count is not passed; storeFrameExportRange() below gets it.
    EXPECT_EQ(finalFrameRange(0, 4), (TFrameRange{1, 4}));
    EXPECT_EQ(finalFrameRange(-3, -7), (TFrameRange{1, 1}));

    // What the export settings keep, for six frames; (-1, -1) means all frames.
    struct TCase {
        TFrameRange chosen;
        int32_t first;
        int32_t last;
    };
    // A choice that covers all six frames is stored as -1, -1, even when it runs past the end as
    // 1..9 does. One that lies wholly beyond the end, 7..9, becomes the last frame.
    const std::vector<TCase> cases = {
        {{1, 6}, -1, -1}, {{1, 9}, -1, -1}, {{2, 6}, 2, 6}, {{1, 3}, 1, 3}, {{4, 4}, 4, 4}, {{7, 9}, 6, 6},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.chosen.first << ".." << c.chosen.last);
        TFrameExportSettings settings;
        // Starts from 3..3, a pair that no case expects, so a range left unwritten is noticed.
        settings.firstFrame = 3;
        settings.lastFrame = 3;
        storeFrameExportRange(settings, c.chosen, 6);
        EXPECT_EQ(settings.firstFrame, c.first);
        EXPECT_EQ(settings.lastFrame, c.last);
    }

    // A stored range outlives deleted frames: the export keeps within the frames that are left.
    TFrameExportSettings stored;
    // Freshly made settings carry no range and therefore mean the whole animation.
    EXPECT_EQ(frameExportRange(stored, 6), (TFrameRange{1, 6}));
    stored.firstFrame = 4;
    stored.lastFrame = 9;
    EXPECT_EQ(frameExportRange(stored, 5), (TFrameRange{4, 5}));
    // Both ends, 8 and 9, now lie beyond the five frames; the result is the last frame, not an
    // empty range.
    stored.firstFrame = 8;
    EXPECT_EQ(frameExportRange(stored, 5), (TFrameRange{5, 5}));
}

// --- the panel ----------------------------------------------------------------------------------

TEST_F(FrameExportSettingsTest, PanelChoicesMapToFramesAndLayers)
{
    makeThreeLayers();
    // Timeline frames 2 and 3 and current frame 4 give the three buttons different answers: 1..6,
    // 2..3 and 4..4.
    timeLine().selection().select(2, true);
    timeLine().selection().select(3, true);
    project->setActiveFrameIndex(4);

    TFrameRangeAndLayerSelection panel;
    panel.project = project.get();
    // The flags and the project are set before initialize(), which builds the panel's state from
    // them.
    panel.autoSelectRange = false;
    panel.initialize();

    struct TCase {
        QPushButton *button; // null: the values are typed
        int32_t typedFirst;
        int32_t typedLast;
        int layerEntry;
        TFrameRange frames;
        TFrameLayerSelection selection;
        std::vector<int32_t> layers;
    };
    // The cases run on one panel, each starting from what the last one left. Layer entries 0 to 3
    // stand for all, selected, visible and current; typing 5 and 2 must come out as {2, 5}.
    const std::vector<TCase> cases = {
        {panel.btnAll, 0, 0, 0, {1, 6}, flsAll, {0, 1, 2}},
        {panel.btnRange, 0, 0, 1, {2, 3}, flsSelected, {0, 1}},
        {panel.btnCurrent, 0, 0, 2, {4, 4}, flsVisible, {0, 2}},
        {nullptr, 5, 2, 3, {2, 5}, flsCurrent, {2}},
        {nullptr, 2, 4, 0, {2, 4}, flsAll, {0, 1, 2}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "layer entry " << c.layerEntry);
        if (c.button) {
            c.button->click();
        } else {
            panel.FirstFrameSpin->setValue(c.typedFirst);
            panel.LastFrameSpin->setValue(c.typedLast);
        }
        panel.comboboxLayerSelection->setCurrentIndex(c.layerEntry);
        // Carries the controls over into firstFrame and lastFrame, so these are read after it.
        panel.finalize();
        EXPECT_EQ((TFrameRange{panel.firstFrame, panel.lastFrame}), c.frames);
        EXPECT_EQ(panel.layerSelection(), c.selection);
        EXPECT_EQ(layerPositions(panel.layerSelection()), c.layers);
    }
}

TEST_F(FrameExportSettingsTest, PanelControlsFollowTheFlagsAndTheProject)
{
    {
        SCOPED_TRACE("several frames, everything allowed");
        TFrameRangeAndLayerSelection panel;
        panel.project = project.get();
        // Set before initialize(), which must keep it: the current layer is entry 3 of the list.
        panel.setLayerSelection(flsCurrent);
        panel.initialize();
        EXPECT_TRUE(panel.FirstFrameSpin->isEnabled());
        EXPECT_TRUE(panel.btnRange->isEnabled());
        EXPECT_TRUE(panel.comboboxLayerSelection->isEnabled());
        EXPECT_EQ(panel.comboboxLayerSelection->currentIndex(), 3);
        EXPECT_EQ(panel.FirstFrameSpin->maximum(), 6);
        // The spin box holds 40 to its maximum, the frame count, so a frame that does not exist
        // cannot be typed.
        panel.LastFrameSpin->setValue(40);
        EXPECT_EQ(panel.LastFrameSpin->value(), 6);
    }
    {
        SCOPED_TRACE("nothing may change, no layer choice shown");
        TFrameRangeAndLayerSelection panel;
        panel.project = project.get();
        panel.allowFrameRangeSelectionChange = false;
        panel.allowLayerSelectionChange = false;
        panel.displayLayerSelection = false;
        // Qt reports a child as not visible while its parent is hidden. Showing the panel first
        // makes the later check on the layer list mean something.
        panel.show();
        panel.initialize();
        for (QWidget *w : {static_cast<QWidget *>(panel.FirstFrameSpin), static_cast<QWidget *>(panel.LastFrameSpin),
                           static_cast<QWidget *>(panel.btnAll), static_cast<QWidget *>(panel.btnRange),
                           static_cast<QWidget *>(panel.btnCurrent),
                           static_cast<QWidget *>(panel.comboboxLayerSelection)})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(panel.comboboxLayerSelection->isVisible());
        // Less height than the spin boxes plus one layer list means that no empty row is left
        // where the list was.
        EXPECT_LT(panel.height(), panel.FirstFrameSpin->geometry().bottom() + panel.comboboxLayerSelection->sizeHint().height())
            << "the panel shrinks to the spin-edit row";
    }
    {
        SCOPED_TRACE("one frame: the range is fixed to it");
        // Shrinks the project first, because the panel takes its limits from it in initialize().
        ASSERT_TRUE(project->setSize(8, 8, 1));
        TFrameRangeAndLayerSelection panel;
        panel.project = project.get();
        panel.initialize();
        EXPECT_FALSE(panel.FirstFrameSpin->isEnabled());
        EXPECT_FALSE(panel.btnAll->isEnabled());
        panel.finalize();
        EXPECT_EQ((TFrameRange{panel.firstFrame, panel.lastFrame}), (TFrameRange{1, 1}));
    }
}

TEST_F(FrameExportSettingsTest, FrameRangeDialogRemembersItsChoicePerUse)
{
    makeThreeLayers();
    // Opens the dialog, picks a layer entry unless it is negative, and confirms. Returns the
    // selection shown on opening and the one handed back, so a remembered value can be told from a
    // chosen one.
    auto open = [this](const QString &classifier, TFrameLayerSelection preset, int entry) {
        TDlgFrameRange dialog;
        dialog.project = project.get();
        dialog.allowLayerSelectionChange = true;
        dialog.registryClassifier = classifier;
        dialog.layerSelection = preset;
        // Stays undefined if the dialog never shows, which matches none of the expected pairs.
        TFrameLayerSelection shown = flsUndefined;
        whenShown<TDlgFrameRange>([&shown, entry](TDlgFrameRange &d) {
            shown = d.frameRangeAndLayerSelection->layerSelection();
            if (entry >= 0)
                d.frameRangeAndLayerSelection->comboboxLayerSelection->setCurrentIndex(entry);
            d.OKBtn->click();
        });
        EXPECT_EQ(dialog.ShowModal(), mrOk);
        EXPECT_TRUE(FShown);
        return std::make_pair(shown, dialog.layerSelection);
    };
    // Nothing is remembered yet, so all layers are shown; entry 2 then stores the visible ones
    // under this classifier. An undefined preset lets the memory decide.
    EXPECT_EQ(open("countColors", flsUndefined, 2), std::make_pair(flsAll, flsVisible));
    // Remembered for this use, not for another; a caller's preset wins over the memory.
    EXPECT_EQ(open("countColors", flsUndefined, -1), std::make_pair(flsVisible, flsVisible));
    EXPECT_EQ(open("delay", flsUndefined, -1), std::make_pair(flsAll, flsAll));
    EXPECT_EQ(open("countColors", flsCurrent, -1), std::make_pair(flsCurrent, flsCurrent));
}

TEST_F(FrameExportSettingsTest, FrameRangeDialogConfirmsAtOnceWhenThereIsNothingToChoose)
{
    ASSERT_TRUE(project->setSize(8, 8, 1));
    TDlgFrameRange dialog;
    dialog.project = project.get();
    dialog.allowLayerSelectionChange = true;
    // One frame and one layer leave no choice. No action is queued, so a dialog that did open
    // would wait here for a click that never comes.
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.firstFrame, 1);
    EXPECT_EQ(dialog.lastFrame, 1);
    EXPECT_EQ(dialog.layerSelection, flsAll);
}

// --- the export settings dialog -----------------------------------------------------------------

TEST_F(FrameExportSettingsTest, OkStoresTheChoicesAndCancelKeepsThem)
{
    makeThreeLayers();
    // Flattening to the background colour is offered with a colour background; with the default
    // one its check box is disabled.
    stack().backGroundMode = lbmColor;
    TFrameExportSettings &settings = project->frameExportSettings;
    // A stored range of one frame, which the timeline's range must not replace when shown.
    settings.firstFrame = 3;
    settings.lastFrame = 3;
    const TExportSnapshot before{settings};

    // Alters each control to a value that the checks after OK look for. Merging entry 1 means one
    // file per layer, so it is stored as flattenLayers false.
    auto edit = [](TDlgFrameExportSettings &d) {
        d.frameRangeAndLayerSelection->FirstFrameSpin->setValue(3);
        d.frameRangeAndLayerSelection->LastFrameSpin->setValue(5);
        d.frameRangeAndLayerSelection->comboboxLayerSelection->setCurrentIndex(3);
        d.comboBoxLayerMerging->setCurrentIndex(1);
        d.CheckBoxFlattenToBackgroundColor->setChecked(true);
        d.CheckBoxIncludeEffects->setChecked(false);
        d.checkBoxScaleToPixelSize->setChecked(false);
        d.spinEditZoomScale->setValue(4);
    };
    enum TClose { cBitBtn2, cEscape, cOk };
    // Both ways of cancelling come before OK, since they compare with the snapshot and OK changes
    // the settings.
    for (TClose close : {cBitBtn2, cEscape, cOk}) {
        SCOPED_TRACE(int(close));
        TFrameRange shown;
        whenShown<TDlgFrameExportSettings>([&](TDlgFrameExportSettings &d) {
            shown = {d.frameRangeAndLayerSelection->FirstFrameSpin->value(),
                     d.frameRangeAndLayerSelection->LastFrameSpin->value()};
            edit(d);
            if (close == cOk) {
                d.OKBtn->click();
            } else if (close == cBitBtn2) {
                d.BitBtn2->click();
            } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&d, &escape);
            }
        });
        // The second argument asks for the dialog even when nothing needs a decision. The third
        // names a single frame to save, with -1 for an animation.
        EXPECT_EQ(confirmFrameExportSettings(project.get(), true, -1), close == cOk);
        EXPECT_TRUE(FShown);
        EXPECT_EQ(shown, (TFrameRange{3, 3})) << "the stored range is shown";
        if (close != cOk) {
            // The controls were edited before the dialog was cancelled, so equality shows that
            // edits stay in the dialog until OK.
            EXPECT_TRUE(TExportSnapshot{settings} == before);
            continue;
        }
        EXPECT_EQ(settings.firstFrame, 3);
        EXPECT_EQ(settings.lastFrame, 5);
        EXPECT_EQ(settings.layerSelection, flsCurrent);
        EXPECT_FALSE(settings.flattenLayers);
        EXPECT_TRUE(settings.flattenToBackgroundColor);
        EXPECT_FALSE(settings.includeEffects);
        EXPECT_FALSE(settings.scalePixelSize);
        EXPECT_EQ(settings.zoomValue, 4);
        EXPECT_TRUE(settings.defined);
    }

    // The next showing starts from what was stored; choosing every frame stores no range.
    whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &d) {
        EXPECT_EQ(d.frameRangeAndLayerSelection->FirstFrameSpin->value(), 3);
        EXPECT_EQ(d.comboBoxLayerMerging->currentIndex(), 1);
        EXPECT_EQ(d.spinEditZoomScale->value(), 4);
        d.frameRangeAndLayerSelection->btnAll->click();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return goes to the spin box, not to the dialog. It must still confirm, as nothing else
        // closes the dialog here.
        QCoreApplication::sendEvent(d.frameRangeAndLayerSelection->LastFrameSpin, &enter);
    });
    EXPECT_TRUE(confirmFrameExportSettings(project.get(), true, -1));
    EXPECT_TRUE(FShown);
    EXPECT_EQ(settings.firstFrame, -1);
    EXPECT_EQ(settings.lastFrame, -1);
}

TEST_F(FrameExportSettingsTest, SingleImageShowsItsFrameAndKeepsTheAnimationRange)
{
    makeThreeLayers();
    TFrameExportSettings &settings = project->frameExportSettings;
    // Frames 1 and 2 form a contiguous range that the panel would normally open on, so showing
    // 4..4 proves that the saved frame takes precedence.
    timeLine().selection().select(1, true);
    timeLine().selection().select(2, true);
    // Runs with an explicit range and with the all-frames marker, since both must survive the
    // saving of a single image.
    for (TFrameRange stored : {TFrameRange{2, 5}, TFrameRange{-1, -1}}) {
        SCOPED_TRACE(stored.first);
        settings.firstFrame = stored.first;
        settings.lastFrame = stored.last;
        TFrameRange shown;
        // Starts as true so that the check below fails if the action never runs.
        bool rangeEnabled = true;
        whenShown<TDlgFrameExportSettings>([&](TDlgFrameExportSettings &d) {
            shown = {d.frameRangeAndLayerSelection->FirstFrameSpin->value(),
                     d.frameRangeAndLayerSelection->LastFrameSpin->value()};
            rangeEnabled = d.frameRangeAndLayerSelection->FirstFrameSpin->isEnabled();
            // The layer choice is still stored for a single image, though its frame is not.
            d.frameRangeAndLayerSelection->comboboxLayerSelection->setCurrentIndex(0);
            d.OKBtn->click();
        });
        EXPECT_TRUE(confirmFrameExportSettings(project.get(), true, 4));
        EXPECT_TRUE(FShown);
        EXPECT_EQ(shown, (TFrameRange{4, 4})) << "the timeline's selection must not replace the saved frame";
        EXPECT_FALSE(rangeEnabled);
        EXPECT_EQ(settings.firstFrame, stored.first);
        EXPECT_EQ(settings.lastFrame, stored.last);
        EXPECT_EQ(settings.layerSelection, flsAll);
    }
}

TEST_F(FrameExportSettingsTest, EffectsWithOneFilePerLayerAreRefused)
{
    addRenderedEffect();
    // A second layer makes one file per layer differ from a flattened export.
    stack().appendLayer(TProjectLayer::ltMultiFrame);
    TFrameExportSettings &settings = project->frameExportSettings;
    const TExportSnapshot before{settings};
    bool stillOpen = false;
    whenShown<TDlgFrameExportSettings>([&](TDlgFrameExportSettings &d) {
        d.comboBoxLayerMerging->setCurrentIndex(1);
        d.CheckBoxIncludeEffects->setChecked(true);
        d.spinEditZoomScale->setValue(3);
        d.OKBtn->click();
        // Read straight after the click: a refused OK leaves the dialog open, with the choices
        // still there to correct.
        stillOpen = d.isVisible();
        // Without effects, one file per layer is fine.
        d.CheckBoxIncludeEffects->setChecked(false);
        d.OKBtn->click();
    });
    EXPECT_TRUE(confirmFrameExportSettings(project.get(), false, -1));
    EXPECT_TRUE(stillOpen);
    // Exactly one message shows that the first OK was refused and the second, without effects,
    // passed silently.
    ASSERT_EQ(FDialogs.messages.size(), 1u);
    EXPECT_EQ(FDialogs.messages[0],
              getTextValue(QStringLiteral("STRING_CONST.error.includingEffectsInExportRequiresFlattenLayers")));
    EXPECT_FALSE(before.settings.equals(settings));
    EXPECT_FALSE(settings.flattenLayers);
    EXPECT_FALSE(settings.includeEffects);
}

TEST_F(FrameExportSettingsTest, ConfirmationAsksOnlyWhenThereIsSomethingToChoose)
{
    TFrameExportSettings &settings = project->frameExportSettings;
    {
        SCOPED_TRACE("one layer, pixel size 1 by 1, no effects: never asked unless asked always");
        settings.flattenToBackgroundColor = true; // the transparency pattern cannot give it
        // No dialog is queued or expected: six frames alone are no reason to ask. The settings
        // still become defined, and the flag that does not suit the background is cleared.
        EXPECT_TRUE(confirmFrameExportSettings(project.get(), false, -1));
        EXPECT_TRUE(settings.defined);
        EXPECT_FALSE(settings.flattenToBackgroundColor);
        whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &d) {
            EXPECT_FALSE(d.CheckBoxFlattenToBackgroundColor->isEnabled());
            d.BitBtn2->click();
        });
        // Asking always overrides the defined flag set above, and cancelling makes the call return
        // false.
        EXPECT_FALSE(confirmFrameExportSettings(project.get(), true, -1));
        EXPECT_TRUE(FShown);
    }
    {
        SCOPED_TRACE("a larger pixel size: asked until confirmed");
        // Back to defaults, so the settings count as unconfirmed again.
        settings = TFrameExportSettings{};
        project->projectSettings()->setPixelSize(TPoint{2, 2});
        stack().backGroundMode = lbmColor;
        settings.flattenToBackgroundColor = true;
        whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &d) {
            EXPECT_TRUE(d.CheckBoxFlattenToBackgroundColor->isChecked());
            d.BitBtn2->click();
        });
        EXPECT_FALSE(confirmFrameExportSettings(project.get(), false, -1));
        EXPECT_TRUE(FShown);
        // Cancelling must not mark the settings as defined, or the next call would skip the
        // question.
        EXPECT_FALSE(settings.defined);
        EXPECT_TRUE(settings.flattenToBackgroundColor);

        whenShown<TDlgFrameExportSettings>([](TDlgFrameExportSettings &d) { d.OKBtn->click(); });
        EXPECT_TRUE(confirmFrameExportSettings(project.get(), false, -1));
        EXPECT_TRUE(FShown);
        EXPECT_TRUE(settings.defined);
        EXPECT_TRUE(confirmFrameExportSettings(project.get(), false, -1)) << "confirmed: no dialog";
    }
    // Without a project the answer is no, even when the dialog is asked for always.
    EXPECT_FALSE(confirmFrameExportSettings(nullptr, true, -1));
}

} // namespace
