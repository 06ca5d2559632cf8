/*
 * Runs the colour reduction and colour quantisation dialogs against a small project and checks
 * what they show, return and store. Choices travel from the caller's fields, the stored settings
 * or the global presets into the widgets on show, and back on OK, while Cancel leaves the fields
 * or presets as they were. Dialogs that a test owns are shown and clicked directly; those opened
 * by a hook or function run modally and are operated from a timer queued beforehand. The fixture
 * sets up the current project and puts the global state back afterwards.
 */
#include "commands/ProjectCommands.h"
#include "commands/ui/DlgColorQuantization.h"
#include "commands/ui/DlgReduceColors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "project/CurrentProject.h"
#include "project/Project.h"
#include "project/ui/FrameRangeAndLayerSelection.h"

namespace {

// Each test gets a fresh 8 x 8 project with six frames, published through the global
// currentProject. The tests also write the global quantisation presets, so those are saved in
// SetUp and put back in TearDown.
class ColorReductionDialogsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        // Runs before the config directory is set below, so that the value set there is the one
        // that stands.
        prepareProjectTestHome(FHome);
        // The dialogs' settings go to the fixture's store, not to the home's.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        // A full copy, as the quantisation tests overwrite the global presets.
        FSavedPresets = appPresets.colorQuantizationPresets;
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(8, 8, 6));
        // Only a borrowed pointer; the fixture's unique_ptr owns the project.
        currentProject = project.get();
    }
    void TearDown() override
    {
        // Cleared before the project is destroyed, so that the global never points at a dead
        // object.
        currentProject = nullptr;
        project.reset();
        appPresets.colorQuantizationPresets = FSavedPresets;
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Runs action on the modal dialog once it shows; records whether one showed.
    template <typename TDialog>
    void whenShown(std::function<void(TDialog &)> action)
    {
        // Must be called before the code that opens the dialog, as that call blocks until the
        // dialog closes. The zero timer then fires in the dialog's event loop. The lambda holds
        // its own copy of action, because the parameter is gone by that time.
        FShown = false;
        QTimer::singleShot(0, [this, action] {
            auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget());
            // With no modal dialog, or one of another type, FShown stays false and the action is
            // skipped; the caller's check of FShown reports it.
            if (!dialog)
                return;
            FShown = true;
            action(*dialog);
        });
    }

    // Enters the text key by key, since setValue would clamp a number outside the range and never
    // leave it in the field. Digits only: '7' - '0' is 7, which added to Qt::Key_0 gives
    // Qt::Key_7.
    static void typeInto(QSpinBox &spin, const QString &text)
    {
        spin.setFocus();
        spin.clear();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(&spin, &press);
        }
    }
    // Goes to the given widget and not to the dialog, so the field handles Return first, as it
    // would for a user typing in it.
    static void pressEnter(QWidget &target)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&target, &press);
    }

    QTemporaryDir FHome;
    std::unique_ptr<TProject> project;
    TColorQuantizationPresets FSavedPresets;
    // Reset by each whenShown call and set when the expected dialog is found.
    bool FShown = false;
};

// --- reduce colours ---------------------------------------------------------------------------

TEST_F(ColorReductionDialogsTest, reduceColorsChecksTheRadioOfThePresetMode)
{
    // checked is the object name of the one radio button that must be on.
    struct TCase {
        TColorPaletteSelectionMode mode;
        bool allowIndividual;
        const char *checked;
    };
    // The last row asks for individual palettes where they are not allowed: the choice falls back
    // to the single optimised palette.
    const TCase cases[] = {
        {cpsCurrent, true, "radioCurrentPalette"},
        {cpsSingleOptimized, true, "radioOptimizedSinglePalette"},
        {cpsIndividualOptimized, true, "radioOptimizedIndividualPalettes"},
        {cpsIndividualOptimized, false, "radioOptimizedSinglePalette"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.checked);
        TDlgReduceColors dialog;
        dialog.colorPaletteSelectionMode = c.mode;
        dialog.allowIndividualPalettes = c.allowIndividual;
        dialog.show();
        // Compares all three buttons, so a second checked one would fail too.
        for (QRadioButton *radio : {dialog.radioCurrentPalette, dialog.radioOptimizedSinglePalette,
                                    dialog.radioOptimizedIndividualPalettes})
            EXPECT_EQ(radio->isChecked(), radio->objectName() == QLatin1String(c.checked))
                << radio->objectName().toStdString();
        EXPECT_EQ(dialog.radioOptimizedIndividualPalettes->isEnabled(), c.allowIndividual);
        // Follows the requested mode even in the fallback row, because the single palette is an
        // optimised one as well.
        EXPECT_EQ(dialog.checkBoxReduceColors->isEnabled(), c.mode != cpsCurrent);
        // Cancelling stores nothing, so no row influences the next.
        dialog.Button2->click();
    }
}

TEST_F(ColorReductionDialogsTest, theLimitFollowsTheEnablingOfItsCheckBoxNotItsTick)
{
    TDlgReduceColors dialog;
    dialog.show();
    EXPECT_FALSE(dialog.checkBoxReduceColors->isEnabled());
    EXPECT_FALSE(dialog.spinEditMaxColors->isEnabled());

    // An optimised palette makes the limit available. The spin box becomes usable although the
    // check box is still unticked, which is the point of this test.
    dialog.radioOptimizedSinglePalette->click();
    EXPECT_TRUE(dialog.checkBoxReduceColors->isEnabled());
    EXPECT_FALSE(dialog.checkBoxReduceColors->isChecked());
    EXPECT_TRUE(dialog.spinEditMaxColors->isEnabled());

    // Going back to the current palette has to disable both controls again, not just the check
    // box.
    dialog.radioCurrentPalette->click();
    EXPECT_FALSE(dialog.checkBoxReduceColors->isEnabled());
    EXPECT_FALSE(dialog.spinEditMaxColors->isEnabled());
    dialog.Button2->click();
}

TEST_F(ColorReductionDialogsTest, okAnswersTheChoicesAndCancelLeavesTheFields)
{
    // Both runs make the same changes and differ only in the button. The confirmed run comes
    // first, so the cancelled one starts with stored choices and must still leave its own fields
    // alone.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        TDlgReduceColors dialog;
        dialog.firstFrame = 2;
        dialog.lastFrame = 4;
        dialog.show();
        // The range given by the caller reaches the panel on show, before anything is edited.
        EXPECT_EQ(dialog.frameRangeAndLayerSelection->FirstFrameSpin->value(), 2);
        EXPECT_EQ(dialog.frameRangeAndLayerSelection->LastFrameSpin->value(), 4);
        dialog.radioOptimizedIndividualPalettes->click();
        dialog.checkBoxReduceColors->click();
        dialog.spinEditMaxColors->setValue(40);
        dialog.checkBoxDither->setChecked(false);
        dialog.frameRangeAndLayerSelection->LastFrameSpin->setValue(5);
        // The entry is found by its data and not by its position, so the order of the list does
        // not matter.
        dialog.frameRangeAndLayerSelection->comboboxLayerSelection->setCurrentIndex(
            dialog.frameRangeAndLayerSelection->comboboxLayerSelection->findData(int(flsVisible)));

        (cancel ? dialog.Button2 : dialog.OkBtn)->click();

        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), cancel ? mrCancel : mrOk);
        // After Cancel the fields hold what they held before show: the current palette, -1 as the
        // limit, frames 2 to 4 and all layers. After OK they carry the edited values.
        EXPECT_EQ(dialog.colorPaletteSelectionMode, cancel ? cpsCurrent : cpsIndividualOptimized);
        EXPECT_EQ(dialog.numColorsToReduceTo, cancel ? -1 : 40);
        EXPECT_FALSE(dialog.dither);
        EXPECT_EQ(dialog.firstFrame, 2);
        EXPECT_EQ(dialog.lastFrame, cancel ? 4 : 5);
        EXPECT_EQ(dialog.layerSelection, cancel ? flsAll : flsVisible);
    }
}

TEST_F(ColorReductionDialogsTest, theLastConfirmedChoicesAreRestored)
{
    {
        // The block destroys the confirmed dialog, so the later ones can learn its choices only
        // from the stored settings.
        TDlgReduceColors dialog;
        dialog.show();
        dialog.radioOptimizedSinglePalette->click();
        dialog.checkBoxReduceColors->setChecked(true);
        dialog.spinEditMaxColors->setValue(33);
        dialog.checkBoxDither->setChecked(false);
        dialog.OkBtn->click();
    }
    {
        // A cancelled dialog stores nothing.
        TDlgReduceColors dialog;
        dialog.show();
        // Picks the opposite of the stored mode and dithering, so that a store on Cancel would be
        // visible in the third dialog.
        dialog.radioCurrentPalette->click();
        dialog.checkBoxDither->setChecked(true);
        dialog.Button2->click();
    }
    TDlgReduceColors dialog;
    // The stored mode wins over this one: the single palette is checked on show, although the
    // caller asks for the current one.
    dialog.colorPaletteSelectionMode = cpsCurrent;
    dialog.show();
    EXPECT_TRUE(dialog.radioOptimizedSinglePalette->isChecked());
    EXPECT_TRUE(dialog.checkBoxReduceColors->isChecked());
    EXPECT_EQ(dialog.spinEditMaxColors->value(), 33);
    EXPECT_TRUE(dialog.spinEditMaxColors->isEnabled());
    EXPECT_FALSE(dialog.checkBoxDither->isChecked());
    dialog.OkBtn->click();
    EXPECT_EQ(dialog.colorPaletteSelectionMode, cpsSingleOptimized);
    EXPECT_EQ(dialog.numColorsToReduceTo, 33);
}

TEST_F(ColorReductionDialogsTest, presetsOfTheCallerWinOverTheRestoredLimit)
{
    {
        TDlgReduceColors dialog;
        dialog.show();
        // Confirms 33 first, so that a restored limit could compete with the caller's 12 below.
        dialog.radioOptimizedSinglePalette->click();
        dialog.spinEditMaxColors->setValue(33);
        dialog.OkBtn->click();
    }
    // Changed only after the first dialog, which therefore still ran on the ordinary project type.
    project->projectType = ptTileMap;
    TDlgReduceColors dialog;
    // A limit given by the caller ticks the check box as well as filling the number; the box is
    // not touched in this test.
    dialog.numColorsToReduceTo = 12;
    dialog.show();
    EXPECT_TRUE(dialog.checkBoxReduceColors->isChecked());
    EXPECT_EQ(dialog.spinEditMaxColors->value(), 12);
    // A tile-map project is never dithered.
    EXPECT_FALSE(dialog.checkBoxDither->isChecked());
    EXPECT_FALSE(dialog.checkBoxDither->isEnabled());
    dialog.OkBtn->click();
    EXPECT_FALSE(dialog.dither);
}

TEST_F(ColorReductionDialogsTest, withoutRangeChoiceThePanelIsHiddenAndTheRangeKept)
{
    TDlgReduceColors dialog;
    // The panel is hidden, and OK must then hand back the caller's single frame 3 and its layer
    // choice instead of defaults.
    dialog.allowFrameRangeChange = false;
    dialog.firstFrame = 3;
    dialog.lastFrame = 3;
    dialog.layerSelection = flsCurrent;
    dialog.show();
    EXPECT_FALSE(dialog.frameRangeAndLayerSelection->isVisible());
    dialog.OkBtn->click();
    EXPECT_EQ(dialog.firstFrame, 3);
    EXPECT_EQ(dialog.lastFrame, 3);
    EXPECT_EQ(dialog.layerSelection, flsCurrent);
}

TEST_F(ColorReductionDialogsTest, theRegisteredHookAnswersTheRequestAndKeepsTheOtherHooks)
{
    // Stands for hooks installed elsewhere. Registering and unregistering the dialog may change
    // only its own entry, so deleteProject has to survive both.
    TProjectCommandHooks others;
    others.deleteProject = [](TProject *) {};
    registerProjectCommandHooks(others);
    registerReduceColorsDialog();
    // An ASSERT, because the loop below calls this hook and cannot go on without it.
    ASSERT_TRUE(projectCommandHooks().showReduceColorsDialog);
    EXPECT_TRUE(projectCommandHooks().deleteProject);

    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        TReduceColorsDialogRequest request;
        request.layerSelection = flsSelected;
        // Zero for both ends means that no range is given. OK turns it into frames 1 to 6, the
        // whole project, while Cancel leaves the zeros.
        request.firstFrame = 0;
        request.lastFrame = 0;
        request.allowFrameRangeChange = false;
        request.numColorsToReduceTo = 256;
        // Queued before the hook is called, since the hook returns only after the dialog has
        // closed.
        whenShown<TDlgReduceColors>([cancel](TDlgReduceColors &dialog) {
            EXPECT_FALSE(dialog.frameRangeAndLayerSelection->isVisible());
            dialog.radioOptimizedSinglePalette->click();
            dialog.checkBoxReduceColors->setChecked(true);
            dialog.spinEditMaxColors->setValue(20);
            (cancel ? dialog.Button2 : dialog.OkBtn)->click();
        });
        const int32_t result = projectCommandHooks().showReduceColorsDialog(request);
        EXPECT_TRUE(FShown);
        EXPECT_EQ(result, cancel ? mrCancel : mrOk);
        // The hook writes its answer into the request, and only on OK: 20 replaces 256 then,
        // otherwise 256 remains.
        EXPECT_EQ(request.numColorsToReduceTo, cancel ? 256 : 20);
        EXPECT_EQ(request.layerSelection, flsSelected);
        // No range shown and none given: every frame.
        EXPECT_EQ(request.firstFrame, cancel ? 0 : 1);
        EXPECT_EQ(request.lastFrame, cancel ? 0 : 6);
    }

    unregisterReduceColorsDialog();
    EXPECT_FALSE(projectCommandHooks().showReduceColorsDialog);
    EXPECT_TRUE(projectCommandHooks().deleteProject);
    // The hooks are global, so an empty set is registered to keep the test's lambda from reaching
    // later tests.
    registerProjectCommandHooks({});
}

// --- colour quantisation ----------------------------------------------------------------------

TEST_F(ColorReductionDialogsTest, quantizationShowsThePresets)
{
    struct TCase {
        TColorQuantizationPresets presets;
        bool showAlpha;
    };
    // The rows differ in every preset field and in the alpha switch, so a control that ignored its
    // preset would fail in one of them.
    const TCase cases[] = {
        {{cqmNearestColor, pbmOptimized, 256, true}, true},
        {{cqmFloidSteinberg, pbmCustom, 16, false}, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.presets.reduceNumColors);
        // Set before the dialog is built and shown, as the controls take their state from these
        // global presets.
        appPresets.colorQuantizationPresets = c.presets;
        TDlgColorQuantization dialog;
        dialog.showAlphaImportSetting = c.showAlpha;
        dialog.show();
        EXPECT_EQ(dialog.NearestColor->isChecked(), c.presets.method == cqmNearestColor);
        EXPECT_EQ(dialog.ErrorDiffusion->isChecked(), c.presets.method == cqmFloidSteinberg);
        EXPECT_EQ(dialog.OptimizedPalette->isChecked(), c.presets.paletteBuildMode == pbmOptimized);
        EXPECT_EQ(dialog.CustomPalette->isChecked(), c.presets.paletteBuildMode == pbmCustom);
        EXPECT_EQ(dialog.ReduceColSpin->value(), c.presets.reduceNumColors);
        // The tick must match the preset even when the box is hidden; whether it is visible
        // depends only on showAlphaImportSetting.
        EXPECT_EQ(dialog.checkBoxImportAlphaData->isChecked(), c.presets.importAlphaData);
        EXPECT_EQ(dialog.checkBoxImportAlphaData->isVisible(), c.showAlpha);
        dialog.btnCancel->click();
    }
}

TEST_F(ColorReductionDialogsTest, quantizationOkStoresTheChoicesAndCancelKeepsThePresets)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        const TColorQuantizationPresets start{cqmNearestColor, pbmOptimized, 256, true};
        // Set anew for each run, because the confirmed run has replaced all four values.
        appPresets.colorQuantizationPresets = start;
        TDlgColorQuantization dialog;
        dialog.show();
        dialog.ErrorDiffusion->click();
        dialog.CustomPalette->click();
        dialog.ReduceColSpin->setValue(64);
        dialog.checkBoxImportAlphaData->setChecked(false);
        (cancel ? dialog.btnCancel : dialog.btnOk)->click();
        EXPECT_FALSE(dialog.isVisible());
        // A reference to the global presets, read after the click. This dialog answers through
        // them and not through fields of its own.
        const TColorQuantizationPresets &p = appPresets.colorQuantizationPresets;
        const TColorQuantizationPresets expected =
            cancel ? start : TColorQuantizationPresets{cqmFloidSteinberg, pbmCustom, 64, false};
        EXPECT_EQ(p.method, expected.method);
        EXPECT_EQ(p.paletteBuildMode, expected.paletteBuildMode);
        EXPECT_EQ(p.reduceNumColors, expected.reduceNumColors);
        EXPECT_EQ(p.importAlphaData, expected.importAlphaData);
    }
}

TEST_F(ColorReductionDialogsTest, enterWithATypedCountOutsideTheRangeKeepsTheDialogOpen)
{
    struct TCase {
        const char *typed;
        bool closes;
    };
    // The accepted range reaches up to 256 and starts above 1, so 257 and 1 lie just outside it.
    const TCase cases[] = {{"300", false}, {"1", false}, {"257", false}, {"64", true}, {"256", true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed);
        // The 8 is none of the typed counts, so a refused entry can be told from a stored one.
        appPresets.colorQuantizationPresets = TColorQuantizationPresets{cqmNearestColor, pbmOptimized, 8, true};
        TDlgColorQuantization dialog;
        dialog.show();
        typeInto(*dialog.ReduceColSpin, QString::fromLatin1(c.typed));
        pressEnter(*dialog.ReduceColSpin);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        // A refused entry must leave the preset at 8, not store a clamped value: 300 may not
        // become 256.
        EXPECT_EQ(appPresets.colorQuantizationPresets.reduceNumColors, c.closes ? QString::fromLatin1(c.typed).toInt() : 8);
        // Closes the dialog where Enter was refused; by now everything has been compared.
        dialog.btnCancel->click();
    }
}

TEST_F(ColorReductionDialogsTest, executeAnswersWhetherTheUserConfirmed)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        appPresets.colorQuantizationPresets = TColorQuantizationPresets{cqmNearestColor, pbmOptimized, 256, true};
        // The dialog is created inside the called function, so it can be reached only through the
        // active modal widget. The false passed below is what hides the alpha box.
        whenShown<TDlgColorQuantization>([cancel](TDlgColorQuantization &dialog) {
            EXPECT_FALSE(dialog.checkBoxImportAlphaData->isVisible());
            dialog.ReduceColSpin->setValue(32);
            (cancel ? dialog.btnCancel : dialog.btnOk)->click();
        });
        EXPECT_EQ(executeColorQuantizationDialog(nullptr, false), !cancel);
        // Needed for the cancelled run: a function that returned false without opening a dialog
        // would otherwise pass.
        EXPECT_TRUE(FShown);
        EXPECT_EQ(appPresets.colorQuantizationPresets.reduceNumColors, cancel ? 256 : 32);
    }
}

} // namespace
