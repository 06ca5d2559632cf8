/*
 * Checks the resize dialog and the command that opens it: which sizes OK accepts, how sizes and
 * percentages follow each other, what the adjustment menu changes, what later dialogs remember and
 * how a resize lands in the undo history. A test creates a pixel or tile-map project, opens a
 * dialog on it, sets controls, confirms, and then reads the dialog's result and the project. The
 * tile-map hooks live outside the fixture, so they are cleared before and after each test.
 */
#include "HistoryTestSupport.h"
#include "commands/ProcessingUtil.h"
#include "commands/ui/DlgResizeProject.h"
#include "core/AppEventQueue.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "core/ui/BaseForm.h"
#include "history/OperationHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

class ResizeProjectDialogTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        FEnvironment = std::make_unique<THistoryTestEnvironment>();
        ASSERT_TRUE(FEnvironment->isValid());
        registerCommandTileMapHooks({});
    }

    void TearDown() override
    {
        registerCommandTileMapHooks({});
        project.reset();
        FEnvironment.reset();
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Replaces the fixture's project and so destroys the earlier one; a dialog that still points
    // at that one must be gone first. The unsaved mark is cleared so that a test can tell whether
    // the resize set it.
    TProject &useProject(int32_t width, int32_t height, int32_t frames = 2)
    {
        project = createHistoryTestProject(1, frames, width, height, false);
        EXPECT_NE(project, nullptr);
        project->setUnsavedChanges(false);
        return *project;
    }

    // A tile-map project of 16 x 16-pixel tiles.
    TProject &useTileMap(int32_t width, int32_t height)
    {
        TProject &p = useProject(width, height, 1);
        p.projectType = ptTileMap;
        TCommandTileMapHooks hooks;
        hooks.tileSize = [](const TProject &) { return TPoint(16, 16); };
        // The hooks must be in place before the dialog opens, since it shows sizes in tiles: 64 x
        // 32 pixels appear as 4 x 2.
        registerCommandTileMapHooks(std::move(hooks));
        return p;
    }

    // Hands over the project before show, so that the controls can be filled from it. show does
    // not block, which lets the test go on to drive the controls. The caller owns the dialog and
    // must not let it outlive the project.
    std::unique_ptr<TDlgResizeProject> openDialog()
    {
        auto dialog = std::make_unique<TDlgResizeProject>();
        dialog->project = project.get();
        dialog->show();
        return dialog;
    }

    // Reading the count also restarts it: the scaling test expects 1 in its first case and 0 in
    // the ones after it.
    std::size_t errorCount() { return FEnvironment->takeErrorCount(); }

    std::unique_ptr<THistoryTestEnvironment> FEnvironment;
    std::unique_ptr<TProject> project;
};

TEST_F(ResizeProjectDialogTest, OkOnlyForSizesTheCanvasCanHold)
{
    struct TCase {
        bool tileMap;
        int32_t width, height; // typed, in the dialog's units
        bool enabled;
    };
    // The limit is 32768 pixels a side, which is 2048 tiles of 16 pixels: 2048 x 16 = 32768
    // passes, 2049 x 16 = 32784 does not. Zero is refused as well.
    const TCase cases[] = {
        {false, 0, 10, false},     {false, 10, 0, false},    {false, 32768, 32768, true},
        {false, 32769, 10, false}, {false, 10, 32769, false}, {true, 2048, 2048, true},
        {true, 2049, 1, false},    {true, 1, 2049, false},    {true, 100000000, 1, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tileMap << " " << c.width << " x " << c.height);
        if (c.tileMap)
            useTileMap(64, 32);
        else
            useProject(64, 32);
        auto dialog = openDialog();
        dialog->spinEditWidth->setValue(c.width);
        dialog->spinEditHeight->setValue(c.height);
        EXPECT_EQ(dialog->btnOk->isEnabled(), c.enabled);
        // The handler is called directly because click does nothing on a disabled button.
        if (!c.enabled) {
            // OK checks the same limit itself, in tiles as in pixels: a refused size never resizes.
            dialog->btnOkClick();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(project->operationHistory()->getCount(), 1) << "only the empty first entry";
            EXPECT_EQ(project->getWidth(), 64);
        }
        registerCommandTileMapHooks({});
    }
}

TEST_F(ResizeProjectDialogTest, UnchangedSizeClosesAsCancel)
{
    useProject(40, 30);
    auto dialog = openDialog();
    EXPECT_EQ(dialog->spinEditWidth->value(), 40);
    EXPECT_EQ(dialog->spinEditHeight->value(), 30);
    EXPECT_EQ(dialog->spinEditWidthPercent->value(), 100);
    // The spin edits still hold the project's own 40 x 30, so OK finds nothing to do and adds
    // neither a history entry nor an unsaved mark.
    dialog->btnOkClick();
    EXPECT_EQ(dialog->result(), mrCancel);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(project->operationHistory()->getCount(), 1) << "only the empty first entry";
    EXPECT_FALSE(project->unsavedChanges());
}

TEST_F(ResizeProjectDialogTest, AResizeWithoutMemoryIsReportedOnceAndChangesNothing)
{
    useProject(40, 30);
    const TLayerStackSnapshot before(*project);
    const QString firstLayer = project->getLayerStack().layerAt(0)->id();
    // The hook refuses one layer by its id, which makes the resize fail as if memory had run out.
    // The id is captured by value because the hook is kept beyond this statement.
    project->getLayerStack().setRefusalHookForTesting(
        [firstLayer](const TProjectLayer &l) { return l.id() == firstLayer; });
    FEnvironment->dialogs().clearCalls();
    auto dialog = openDialog();
    dialog->spinEditWidth->setValue(80);
    dialog->btnOkClick();
    project->getLayerStack().setRefusalHookForTesting({});

    EXPECT_FALSE(dialog->resized());
    // ASSERT rather than EXPECT, because back on the next line needs at least one recorded call.
    // The record was cleared before the dialog opened, so the 1 counts this attempt alone.
    ASSERT_EQ(FEnvironment->dialogs().callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(FEnvironment->dialogs().calls().back().message.text, getTextValue("STRING_CONST.0016"));
    EXPECT_EQ(project->getWidth(), 40);
    EXPECT_TRUE(before.matches(*project));
    EXPECT_FALSE(project->unsavedChanges());
}

TEST_F(ResizeProjectDialogTest, AspectLockFollowsWidthAndPercent)
{
    {
        SCOPED_TRACE("200 x 100 at 50 %");
        useProject(200, 100);
        auto dialog = openDialog();
        dialog->checkBoxAspectRatio->setChecked(true);
        dialog->spinEditWidthPercent->setValue(50);
        EXPECT_EQ(dialog->spinEditWidth->value(), 100);
        EXPECT_EQ(dialog->spinEditHeight->value(), 50);
        EXPECT_EQ(dialog->spinEditHeightPercent->value(), 50);
    }
    {
        SCOPED_TRACE("3 : 2, width 101");
        useProject(300, 200);
        auto dialog = openDialog();
        dialog->checkBoxAspectRatio->setChecked(true);
        dialog->spinEditWidth->setValue(101);
        // 101 x 200 / 300 = 67.33, which rounds to 67. The other way round, 3 x 300 / 200 = 4.5
        // becomes 5.
        EXPECT_EQ(dialog->spinEditHeight->value(), 67);
        dialog->spinEditHeight->setValue(3);
        EXPECT_EQ(dialog->spinEditWidth->value(), 5) << "4.5 rounds away from zero";
    }
    {
        SCOPED_TRACE("percentages far beyond the canvas stay exact in 64 bits");
        useProject(32768, 2, 1);
        auto dialog = openDialog();
        // The exact width would be 32768 x 100000000 / 100 = 32768000000, too large for 32 bits.
        // The field ends at 100000000, still far over the limit, so OK stays off rather than
        // accepting a wrapped number.
        dialog->spinEditWidthPercent->setValue(100000000);
        EXPECT_EQ(dialog->spinEditWidth->value(), 100000000);
        EXPECT_FALSE(dialog->btnOk->isEnabled());
        // 65536 is 200 % of the frame width, so the 100 % below shows that the menu item brought
        // the width back to 32768.
        dialog->spinEditWidth->setValue(65536);
        dialog->adjustmentTarget = dialog->spinEditWidth;
        dialog->menuItemSetFrameSize->trigger();
        EXPECT_EQ(dialog->spinEditWidthPercent->value(), 100);
    }
}

TEST_F(ResizeProjectDialogTest, ScalingActsOnTheDimensionFocusedWhenTheMenuOpened)
{
    struct TCase {
        const char *name;
        int target; // 0 none, 1 width, 2 height, 3 width percent, 4 height percent
        bool lock;
        int32_t width, height;
        bool message;
    };
    const TCase cases[] = {
        {"no focus, no lock", 0, false, 300, 200, true},
        {"no focus, lock: the larger side", 0, true, 600, 400, false},
        {"width", 1, false, 600, 200, false},
        {"height", 2, false, 300, 400, false},
        {"width percent", 3, false, 600, 200, false},
        {"height percent, lock", 4, true, 600, 400, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        useProject(300, 200);
        auto dialog = openDialog();
        dialog->checkBoxAspectRatio->setChecked(c.lock);
        QSpinBox *targets[] = {nullptr, dialog->spinEditWidth, dialog->spinEditHeight, dialog->spinEditWidthPercent,
                               dialog->spinEditHeightPercent};
        // Set directly instead of opening the menu, so no keyboard focus is needed. Null stands
        // for a menu opened with no dimension focused. With the lock on, the larger side is
        // doubled, 300 to 600, and 200 follows to 400; with it off nothing says which side is
        // meant, so an error is shown and the size stays.
        dialog->adjustmentTarget = targets[c.target];
        dialog->menuItemDouble->trigger();
        EXPECT_EQ(dialog->spinEditWidth->value(), c.width);
        EXPECT_EQ(dialog->spinEditHeight->value(), c.height);
        EXPECT_EQ(errorCount(), c.message ? 1u : 0u);
        if (!c.message) {
            // The project is 300 x 200, so the percentage is width x 100 / 300, or width / 3, and
            // likewise height / 2: 600 wide gives 200 %.
            EXPECT_EQ(dialog->spinEditWidthPercent->value(), c.width / 3);
            EXPECT_EQ(dialog->spinEditHeightPercent->value(), c.height / 2);
        }
    }
}

TEST_F(ResizeProjectDialogTest, AdjustMenuRemembersTheFocusedSpinEdit)
{
    useProject(300, 200);
    auto dialog = openDialog();
    dialog->activateWindow();
    dialog->spinEditHeight->setFocus();
    processEventsUntil([&] { return QApplication::focusWidget() != nullptr; }, 20);
    // Without focus there is no dimension for the menu to remember, and the checks would fail for
    // a reason outside the dialog.
    if (QApplication::focusWidget() == nullptr)
        GTEST_SKIP() << "the platform gives no keyboard focus";
    // The menu closes at once; the target stays what had the focus when it opened.
    QTimer::singleShot(0, dialog->popupMenuAdjustments, [&] { dialog->popupMenuAdjustments->close(); });
    dialog->btnAdjustClick();
    EXPECT_EQ(dialog->adjustmentTarget, dialog->spinEditHeight);
    dialog->menuItemTriple->trigger();
    EXPECT_EQ(dialog->spinEditHeight->value(), 600);
    EXPECT_EQ(dialog->spinEditWidth->value(), 300);
}

TEST_F(ResizeProjectDialogTest, TileMapWorksInWholeTilesAndOnlyRepositions)
{
    useTileMap(64, 32);
    auto dialog = openDialog();
    EXPECT_TRUE(dialog->RadioReposition->isChecked());
    for (QWidget *control : {static_cast<QWidget *>(dialog->radioScaleImage),
                             static_cast<QWidget *>(dialog->ComboboxScaleMode),
                             static_cast<QWidget *>(dialog->comboBoxResampleAlgorithm),
                             static_cast<QWidget *>(dialog->CheckBoxDither)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    const QString tiles = getTextValue(QStringLiteral("STRING_CONST.dlgResizeProject.label.dimensionAsTiles"));
    EXPECT_EQ(dialog->labelXabsolute->text(), tiles);
    EXPECT_EQ(dialog->labelYabsolute->text(), tiles);
    EXPECT_EQ(dialog->spinEditWidth->value(), 4);
    EXPECT_EQ(dialog->spinEditHeight->value(), 2);
    // Adding a brush-less frame width adds whole tiles: 64 pixels are 4 tiles.
    dialog->menuItemAddFrameWidth->trigger();
    EXPECT_EQ(dialog->spinEditWidth->value(), 8);
    EXPECT_EQ(dialog->spinEditWidthPercent->value(), 200);
    dialog->btnTopLeft->click();
    dialog->btnOkClick();
    EXPECT_EQ(dialog->result(), mrOk);
    EXPECT_EQ(dialog->resizeMode, TScaling::rsmTopLeft);
    // The dialog turns its tile counts back into pixels: 8 x 16 = 128 wide, and the untouched 2 x
    // 16 = 32 high.
    EXPECT_EQ(project->getWidth(), 128);
    EXPECT_EQ(project->getHeight(), 32);
}

TEST_F(ResizeProjectDialogTest, ChosenAnchorAndScaleModeAreRemembered)
{
    useProject(40, 30);
    {
        auto dialog = openDialog();
        EXPECT_EQ(dialog->getRepositionMode(), TScaling::rsmCenter);
        EXPECT_TRUE(dialog->radioScaleImage->isChecked());
        dialog->btnBottomRight->click();
        EXPECT_TRUE(dialog->RadioReposition->isChecked());
        // The size has to change here, because OK on an unchanged one closes as cancel and the
        // check for mrOk would stop the test.
        dialog->spinEditWidth->setValue(50);
        dialog->btnOkClick();
        ASSERT_EQ(dialog->result(), mrOk);
        EXPECT_EQ(dialog->resizeMode, TScaling::rsmBottomRight);
        EXPECT_EQ(dialog->sampleMode, smNone);
        EXPECT_TRUE(dialog->resized());
    }
    // The default of -1 differs from the expected anchor, so a missing entry fails the check
    // instead of passing unnoticed.
    EXPECT_EQ(openDialogsRegistry()->ReadInteger(QStringLiteral("TDlgResizeProject"), QStringLiteral("repositionMode"), -1),
              int32_t(TScaling::rsmBottomRight));
    {
        auto dialog = openDialog();
        EXPECT_EQ(dialog->getRepositionMode(), TScaling::rsmBottomRight);
        EXPECT_TRUE(dialog->RadioReposition->isChecked());
        EXPECT_EQ(dialog->spinEditWidth->value(), 50) << "the project's size, not the stored value";
        // Choosing a resampling mode goes back to scaling and offers the algorithm and dithering.
        dialog->ComboboxScaleMode->setCurrentIndex(2);
        EXPECT_TRUE(dialog->radioScaleImage->isChecked());
        EXPECT_TRUE(dialog->CheckBoxDither->isEnabled());
        EXPECT_FALSE(dialog->comboBoxResampleAlgorithm->isHidden());
        dialog->comboBoxResampleAlgorithm->setCurrentIndex(2);
        dialog->spinEditHeight->setValue(60);
        dialog->btnOkClick();
        EXPECT_EQ(dialog->resizeMode, TScaling::rsmResampleOptimizeSinglePalette);
        EXPECT_EQ(dialog->sampleMode, smLanczos);
    }
    auto dialog = openDialog();
    // The anchor and the scale mode are remembered separately: the last resize scaled the image,
    // yet the bottom-right anchor from the first dialog is still there.
    EXPECT_EQ(dialog->ComboboxScaleMode->currentIndex(), 2);
    EXPECT_EQ(dialog->getRepositionMode(), TScaling::rsmBottomRight);
}

TEST_F(ResizeProjectDialogTest, ResizeFromTheCommandIsOneUndoStep)
{
    useProject(40, 30);
    const TLayerStackSnapshot before(*project);
    // Queued beforehand because showResizeProjectDialog does not return until the dialog closes,
    // so this runs inside its modal loop. A failed ASSERT here leaves only the lambda, not the
    // test.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<TDlgResizeProject *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->spinEditWidth->setValue(80);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(dialog, &enter);
    });
    EXPECT_TRUE(showResizeProjectDialog(nullptr, project.get()));
    EXPECT_EQ(project->getWidth(), 80);
    EXPECT_EQ(project->getHeight(), 30);
    EXPECT_TRUE(project->unsavedChanges());
    project->operationHistory()->undo();
    EXPECT_EQ(project->getWidth(), 40);
    EXPECT_TRUE(before.matches(*project));
    EXPECT_EQ(project->operationHistory()->getPosition(), 0) << "one undo step took it all back";
}

} // namespace
