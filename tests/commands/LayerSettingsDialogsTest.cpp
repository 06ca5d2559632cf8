/*
 * Drives the layer settings and light table dialogs on a project built from a short layout text.
 * The tests give a dialog its project, and a layer where it takes one, before show(), then work
 * its widgets and check the model behind them. Edits reach the layer or the light table settings
 * while the dialog is still open, so Cancel has to put old values back. For layer settings, OK has
 * to leave a single history step that can undo everything at once, while Cancel leaves none.
 */
#include "commands/ui/DlgLayerSettings.h"
#include "commands/ui/DlgLightTableSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include "LayerUiTestSupport.h"
#include "commands/LayerCommands.h"
#include "history/FramePlanesStore.h"
#include "history/LayerOperation.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

namespace {

class LayerSettingsDialogsTest : public LayerUiTest {
protected:
    // Looks at the operation at the history's current position, so call it before an undo moves
    // that position. The cast gives null for an operation of another type, which is why the tests
    // assert on the result before using it.
    TLayerOperation *lastLayerOperation() const
    {
        TOperationHistory *history = project->operationHistory();
        return dynamic_cast<TLayerOperation *>(history->getOperation(history->getPosition()));
    }
};

// --- layer settings ------------------------------------------------------------------------------

TEST_F(LayerSettingsDialogsTest, cancelRestoresTheNameAndOpacityEditedLive)
{
    useLayout("a* b");
    TProjectLayer *a = layer("a");
    const int32_t steps = historyCount();
    TDlgLayerSettings dialog;
    dialog.project = project.get();
    dialog.layer = a;
    dialog.show();
    EXPECT_EQ(dialog.editLayerName->text(), QStringLiteral("a"));
    dialog.editLayerName->setText(QStringLiteral("renamed"));
    dialog.SpinEditOpacity->setValue(40);
    EXPECT_EQ(a->caption(), QStringLiteral("renamed"));
    EXPECT_EQ(a->opacity, 40);
    dialog.BtnCancel->click();
    EXPECT_EQ(a->caption(), QStringLiteral("a"));
    EXPECT_EQ(a->opacity, 100);
    EXPECT_EQ(historyCount(), steps);
}

TEST_F(LayerSettingsDialogsTest, okAfterSeveralChangesRecordsOneStepThatUndoesThemAll)
{
    useLayout("a* b");
    TProjectLayer *a = layer("a");
    const int32_t steps = historyCount();
    TDlgLayerSettings dialog;
    dialog.project = project.get();
    dialog.layer = a;
    dialog.show();
    // Three opacity values, a new name and the opaque button make five edits, yet the history may
    // grow by one step only.
    for (int value : {80, 60, 30})
        dialog.SpinEditOpacity->setValue(value);
    dialog.editLayerName->setText(QStringLiteral("renamed"));
    dialog.BtnOpaque->click();
    dialog.OKBtn->click();

    EXPECT_EQ(historyCount(), steps + 1);
    ASSERT_NE(lastLayerOperation(), nullptr);
    EXPECT_EQ(lastLayerOperation()->operationType(), lotChangeSettings);
    EXPECT_EQ(a->opacity, 30);
    EXPECT_EQ(a->transparentColor(), -1);
    project->operationHistory()->undo();
    // Finding the layer under its old name also shows that the rename was undone; the lookup of
    // "renamed" after the redo shows the reverse.
    TProjectLayer *restored = layer("a");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->opacity, 100);
    project->operationHistory()->redo();
    EXPECT_EQ(layer("renamed")->opacity, 30);
}

TEST_F(LayerSettingsDialogsTest, okWithAlphaRecordsACompleteBackupAndPaintsZeroAlphaPixels)
{
    useLayout("a* b", 1);
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TProjectLayer *a = layer("a");
    TFrame *colors = a->framePlanes()->getFrame(fctIndexedColor, 1);
    TFrame *alpha = a->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_TRUE(colors && alpha);
    // Two pixels tell the cases apart: (0, 0) has alpha 0, so OK repaints its colour from 5 to the
    // transparent colour 9, while (1, 0) has alpha 255 and keeps its 6.
    colors->setPixel(0, 0, 5);
    alpha->setPixel(0, 0, 0);
    colors->setPixel(1, 0, 6);
    alpha->setPixel(1, 0, 255);
    a->setTransparentColor(9);

    TDlgLayerSettings dialog;
    dialog.project = project.get();
    dialog.layer = a;
    dialog.show();
    // With an alpha plane there is nothing to guess.
    EXPECT_TRUE(dialog.BtnGuess->isHidden());
    dialog.OKBtn->click();

    ASSERT_NE(lastLayerOperation(), nullptr);
    // OK changes pixels here as well as settings, so the step has to hold the frames too, unlike
    // the lotChangeSettings step of a layer without alpha.
    EXPECT_EQ(lastLayerOperation()->operationType(), lotCompleteBackup);
    EXPECT_EQ(colors->getPixel(0, 0), 9);
    EXPECT_EQ(colors->getPixel(1, 0), 6);
    // The complete backup brings the painted pixel back.
    project->operationHistory()->undo();
    // The frame is fetched again through the layer, so the check does not depend on pointers taken
    // before the undo.
    EXPECT_EQ(layer("a")->framePlanes()->getFrame(fctIndexedColor, 1)->getPixel(0, 0), 5);
}

TEST_F(LayerSettingsDialogsTest, okWithAlphaPaintsNothingWhenItsBackupCannotBeWritten)
{
    useLayout("a* b", 1);
    ASSERT_TRUE(project->enableAlpha(true, 8));
    TProjectLayer *a = layer("a");
    TFrame *colors = a->framePlanes()->getFrame(fctIndexedColor, 1);
    TFrame *alpha = a->framePlanes()->getFrame(fctAlpha, 1);
    ASSERT_TRUE(colors && alpha);
    colors->setPixel(0, 0, 5);
    alpha->setPixel(0, 0, 0);
    a->setTransparentColor(9);
    // Drops errors counted so far, so that the single error expected below can only come from the
    // OK click.
    env->takeErrorCount();
    const int32_t steps = historyCount();

    TDlgLayerSettings dialog;
    dialog.project = project.get();
    dialog.layer = a;
    dialog.show();
    // Without a frame store the complete backup cannot be written.
    IFramePlanesStore *store = framePlanesStore();
    // The store is missing only during the click and is put back before the checks, because it is
    // set outside the fixture and would otherwise stay null for later tests.
    setFramePlanesStore(nullptr);
    dialog.OKBtn->click();
    setFramePlanesStore(store);

    EXPECT_EQ(env->takeErrorCount(), 1u);
    EXPECT_EQ(historyCount(), steps);
    // The hidden colour could not be taken back: it stays as it was.
    EXPECT_EQ(colors->getPixel(0, 0), 5);
}

TEST_F(LayerSettingsDialogsTest, transparencyControlsFollowTheLayer)
{
    useLayout("G* a:G b");
    // A group hides the transparent colour panel, and a layer with frames shows it. The label is
    // "-" for -1 and otherwise the index itself, so 3 reads "3".
    struct TCase {
        const char *name;
        bool panelShown;
        int32_t transparent;
        const char *label;
    };
    const TCase cases[] = {{"G", false, -1, "-"}, {"a", true, -1, "-"}, {"b", true, 3, "3"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TProjectLayer *target = layer(c.name);
        target->setTransparentColor(c.transparent);
        TDlgLayerSettings dialog;
        dialog.project = project.get();
        dialog.layer = target;
        dialog.show();
        EXPECT_EQ(!dialog.panelTransparentColor->isHidden(), c.panelShown);
        EXPECT_EQ(dialog.labelTransparentColorIndex->text(), QLatin1String(c.label));
        // Only the unset colour has a fixed swatch, white; for a real index the swatch would
        // depend on the palette.
        if (c.transparent < 0) {
            EXPECT_EQ(dialog.ShapeTransparentColor->palette().color(QPalette::Window), QColor(Qt::white));
        }
        dialog.BtnCancel->click();
    }
}

TEST_F(LayerSettingsDialogsTest, theCommandOpensTheInstalledDialog)
{
    useLayout("a* b");
    // Has to be set up before the command runs, since the command does not return until its modal
    // dialog is closed.
    whenModalShown<TDlgLayerSettings>([](TDlgLayerSettings &dialog) {
        dialog.editLayerName->setText(QStringLiteral("through the command"));
        dialog.OKBtn->click();
    });
    EXPECT_TRUE(TLayerUtils::editLayerSettings(*project, layer("a")));
    EXPECT_NE(layer("through the command"), nullptr);
}

// --- light table ---------------------------------------------------------------------------------

TEST_F(LayerSettingsDialogsTest, movingAFrameSliderSwitchesItsFrameOnButTheActiveFrameKeepsItsSwitch)
{
    useLayout("a* b");
    TLightTableSettings &settings = project->lightTableSettings;
    settings.backwardFrames[2] = {false, 50};
    settings.forwardFrames[9] = {false, 50};
    settings.activeFrame = {false, 100};
    TDlgLightTableSettings dialog;
    dialog.project = project.get();
    dialog.show();
    EXPECT_EQ(dialog.backwardFrameScrollbars[2]->value(), 50);

    // The scroll bars run against the opacity, as 100 minus the value: 30 gives 70, 100 gives 0
    // and 25 gives 75. The starting value of 50 reads the same both ways.
    dialog.backwardFrameScrollbars[2]->setValue(30);
    EXPECT_EQ(settings.backwardFrames[2].opacity, 70);
    EXPECT_TRUE(settings.backwardFrames[2].show);
    EXPECT_TRUE(dialog.backwardFrameSpeedButtons[2]->isChecked());
    dialog.forwardFrameScrollbars[9]->setValue(100);
    EXPECT_EQ(settings.forwardFrames[9].opacity, 0);
    // Even a move to opacity 0 switches the frame on; it is the move that counts, not the
    // resulting value.
    EXPECT_TRUE(settings.forwardFrames[9].show);

    dialog.ScrollBarActiveFrame->setValue(25);
    EXPECT_EQ(settings.activeFrame.opacity, 75);
    EXPECT_FALSE(settings.activeFrame.show);

    dialog.backwardFrameSpeedButtons[2]->click();
    EXPECT_FALSE(settings.backwardFrames[2].show);
    EXPECT_TRUE(dialog.screenUpdateTimer->isActive());
    dialog.OKBtn->click();
    EXPECT_EQ(settings.backwardFrames[2].opacity, 70);
}

TEST_F(LayerSettingsDialogsTest, cancelRestoresTheWholeRecordEleventhEntriesIncluded)
{
    useLayout("a* b");
    TLightTableSettings &settings = project->lightTableSettings;
    // Index 10 is the eleventh entry. The different opacities, 11 and 22, would reveal backward
    // and forward entries being mixed up on restore.
    settings.backwardFrames[10] = {true, 11};
    settings.forwardFrames[10] = {false, 22};
    settings.tint = true;
    // A separate copy, because `settings` refers to the project's own record, which the edits
    // below change.
    const TLightTableSettings before = settings;
    TDlgLightTableSettings dialog;
    dialog.project = project.get();
    dialog.show();
    dialog.forwardFrameScrollbars[0]->setValue(10);
    dialog.CheckBoxTint->setChecked(false);
    dialog.CheckBoxKeyFramesOnly->setChecked(true);
    // Edits that reach the hidden eleventh entries (another window) are undone too.
    settings.backwardFrames[10] = {false, 99};
    settings.forwardFrames[10].opacity = 1;
    // Makes sure the edits really arrived, or the checks after Cancel would pass without anything
    // being restored.
    EXPECT_FALSE(settings.tint);
    EXPECT_TRUE(settings.keyFramesOnly);
    dialog.BtnCancel->click();

    EXPECT_EQ(settings.backwardFrames[10].show, before.backwardFrames[10].show);
    EXPECT_EQ(settings.backwardFrames[10].opacity, 11);
    EXPECT_EQ(settings.forwardFrames[10].opacity, 22);
    EXPECT_EQ(settings.forwardFrames[0].opacity, before.forwardFrames[0].opacity);
    EXPECT_EQ(settings.forwardFrames[0].show, before.forwardFrames[0].show);
    EXPECT_TRUE(settings.tint);
    EXPECT_FALSE(settings.keyFramesOnly);
}

TEST_F(LayerSettingsDialogsTest, onlyAnotherColourSwitchesTheDirectionColourOn)
{
    useLayout("a* b");
    TLightTableSettings &settings = project->lightTableSettings;
    settings.backwardLayerColor = 0x0000FF; // red, as 0x00BBGGRR
    settings.backwardLayerColorEnabled = false;
    const bool forwardBefore = settings.forwardLayerColorEnabled;
    uint32_t answer = 0xFF0000; // red, as 0x00RRGGBB
    QString picksKey;
    // Replaces the colour picker. It reads `answer` by reference at each call, so changing the
    // variable changes the next pick.
    setLayerColorChooser([&](QWidget *, uint32_t &rgb, const QString &key) {
        picksKey = key;
        rgb = answer;
        return true;
    });
    TDlgLightTableSettings dialog;
    dialog.project = project.get();
    dialog.show();
    ASSERT_TRUE(dialog.ShapeBackwardColor->isEnabled());
    dialog.ShapeBackwardColorClick();
    EXPECT_EQ(picksKey, QStringLiteral("colorEdit.picks.keyFrames"));
    // The pick 0xFF0000 and the stored 0x0000FF are the same red in opposite byte orders, so it
    // counts as no change and the switch stays off.
    EXPECT_FALSE(settings.backwardLayerColorEnabled);
    answer = 0x00FF00;
    dialog.ShapeBackwardColorClick();
    EXPECT_TRUE(settings.backwardLayerColorEnabled);
    // Green sits in the middle byte, so it has the same value in both byte orders.
    EXPECT_EQ(settings.backwardLayerColor, 0x00FF00u);
    EXPECT_TRUE(dialog.CheckBoxBackwardColor->isChecked());
    EXPECT_EQ(settings.forwardLayerColorEnabled, forwardBefore);
    dialog.OKBtn->click();
}

TEST_F(LayerSettingsDialogsTest, theOpenerKeepsTheDialogReachableWhileItIsOpen)
{
    useLayout("a* b");
    bool seen = false;
    // Queued before the blocking call below, the timer fires inside the dialog's own event loop.
    // Its click on OK is what lets that call return.
    QTimer::singleShot(0, [&seen] {
        seen = openLightTableSettingsDialog != nullptr &&
               QApplication::activeModalWidget() == openLightTableSettingsDialog;
        if (openLightTableSettingsDialog)
            openLightTableSettingsDialog->OKBtn->click();
    });
    EXPECT_EQ(showLightTableSettingsDialog(nullptr, project.get(), nullptr), mrOk);
    EXPECT_TRUE(seen);
    // The pointer is valid only while the dialog is open and must be null again once the opener
    // returns.
    EXPECT_EQ(openLightTableSettingsDialog, nullptr);
}

} // namespace
