/*
 * Drives the layer effects dialog and its option panels through their widgets and checks what
 * lands in the effects. The dialog tests open it on layer a with initialize, click and edit, and
 * read the layer's effect stack, which changes while the dialog is still open; Cancel then has to
 * bring the old effects back, and OK has to leave one history step. The panel tests do without the
 * dialog: they bind a panel to a free-standing effect renderer and compare the renderer's fields
 * with the controls. Colour and palette choosers are callbacks installed before a panel is
 * initialised, because the enabled state of its buttons is read right after that.
 */
#include "commands/ui/DlgLayerRenderOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>

#include "LayerUiTestSupport.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "image/FramePlanes.h"

namespace {

class LayerEffectsDialogTest : public LayerUiTest {
protected:
    // Goes through the layer again on each call instead of keeping a renderer, so checks after
    // Cancel, undo or redo see the effects the layer has by then.
    TLayerEffectStack &effectsOf(const char *name) { return *layer(name)->effectStack(); }
    // Lists the identifiers in stack order, so one comparison covers both which effects exist and
    // how they are ordered.
    static QStringList typesOf(const TLayerEffectStack &stack)
    {
        QStringList types;
        for (const auto &effect : stack.getEffectRenderers())
            types << effect->getTypeIdentifier();
        return types;
    }
    // findData gives -1 for an identifier that is not offered; add() would then clear the choice
    // before it clicks.
    static int32_t kindIndex(const TDlgLayerRenderOptions &dialog, const QString &identifier)
    {
        return dialog.ComboBoxEffects->findData(identifier);
    }
    // Chooses the kind first, because the click adds whatever is chosen at that moment. click() on
    // a disabled button does nothing, so at the limit this helper silently adds no effect.
    void add(TDlgLayerRenderOptions &dialog, const QString &identifier)
    {
        dialog.ComboBoxEffects->setCurrentIndex(kindIndex(dialog, identifier));
        dialog.btnAdd->click();
    }
};

TEST_F(LayerEffectsDialogTest, offersTheFourKindsByTheirExactIdentifiers)
{
    useLayout("a* b");
    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    const QStringList expected = {TLayerEffectTypeIds::stroke, TLayerEffectTypeIds::externalProject,
                                  TLayerEffectTypeIds::indexAdd, TLayerEffectTypeIds::dropShadow};
    // Asserted before the loop, so that a shorter list ends the test here and a fifth kind does
    // not go unnoticed.
    ASSERT_EQ(dialog.ComboBoxEffects->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dialog.ComboBoxEffects->itemData(i).toString(), expected[i]);
    EXPECT_EQ(dialog.ComboBoxEffects->currentIndex(), 0);
    // isHidden() is asked instead of isVisible(), because the dialog is not shown here and the
    // children of an unshown window do not count as visible.
    EXPECT_FALSE(dialog.labelNoEffectsYet->isHidden());
    dialog.BtnCancel->click();
}

TEST_F(LayerEffectsDialogTest, addsAtMostTenEffectsAndRemovingOneAllowsAnother)
{
    useLayout("a* b");
    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    dialog.show();
    for (int i = 0; i < 10; ++i)
        add(dialog, TLayerEffectTypeIds::dropShadow);
    EXPECT_EQ(effectsOf("a").getEffectRenderers().size(), 10u);
    // The disabled button swallows clicks, so the next step calls the handler itself to see that
    // it checks the limit too.
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
    // Even a direct call keeps the limit.
    dialog.btnAddClick();
    EXPECT_EQ(effectsOf("a").getEffectRenderers().size(), 10u);

    // Any row would serve, since the count alone is checked: 10 - 1 = 9 is below the limit, so Add
    // has to come back.
    dialog.checkListBoxEffects->setCurrentRow(3);
    dialog.btnRemove->click();
    EXPECT_EQ(effectsOf("a").getEffectRenderers().size(), 9u);
    EXPECT_TRUE(dialog.btnAdd->isEnabled());
    dialog.BtnCancel->click();
    // The layer had no effects when the dialog opened, so Cancel has to take away the nine that
    // are left.
    EXPECT_TRUE(effectsOf("a").getEffectRenderers().empty());
}

TEST_F(LayerEffectsDialogTest, addingEnablesTheLayersEffectsAndShowsTheNewPanel)
{
    useLayout("a* b");
    // Starts with the effects switched off; otherwise the enableEffects() check below would pass
    // without the dialog doing anything.
    effectsOf("a").setEnableEffects(false);
    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    dialog.show();
    add(dialog, TLayerEffectTypeIds::stroke);
    add(dialog, TLayerEffectTypeIds::dropShadow);

    EXPECT_TRUE(effectsOf("a").enableEffects());
    ASSERT_EQ(effectsOf("a").getEffectRenderers().size(), 2u);
    // The second effect is the one added last. The raw pointer belongs to the stack and is used
    // just until Cancel, which restores the earlier effects.
    TLayerEffectRenderer *shadow = effectsOf("a").getEffectRenderers()[1].get();
    EXPECT_TRUE(shadow->FEnabled);
    EXPECT_EQ(dialog.checkListBoxEffects->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.selectedRenderer(), shadow);
    // The cast gives null for a panel of another kind as well as for no panel, so the assertion
    // below covers both.
    auto *panel = dynamic_cast<TFrameDropShadowEffectOptions *>(dialog.currentSettingsFrame());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->effectRenderer(), shadow);
    // The dialog's own pointer is not enough: the scroll box must hold that same panel, or the
    // user would see something else.
    EXPECT_EQ(dialog.settingsScrollbox->widget(), panel);
    EXPECT_TRUE(dialog.labelNoEffectsYet->isHidden());
    dialog.BtnCancel->click();
}

TEST_F(LayerEffectsDialogTest, removingTheShownEffectClearsThePanelUntilAnItemIsClicked)
{
    useLayout("a* b");
    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    dialog.show();
    add(dialog, TLayerEffectTypeIds::stroke);
    add(dialog, TLayerEffectTypeIds::indexAdd);
    // After the two additions the panel of the second effect is showing. Switching to row 0 makes
    // the stroke the effect that Remove takes, which leaves indexAdd.
    dialog.showEffectSettings(0);
    ASSERT_NE(dialog.currentSettingsFrame(), nullptr);

    dialog.btnRemove->click();
    EXPECT_EQ(typesOf(effectsOf("a")), QStringList{TLayerEffectTypeIds::indexAdd});
    // Panel, selected renderer and scroll box content have to be cleared together; a panel left
    // behind would still refer to an effect that is no longer in the stack.
    EXPECT_EQ(dialog.currentSettingsFrame(), nullptr);
    EXPECT_EQ(dialog.selectedRenderer(), nullptr);
    EXPECT_EQ(dialog.settingsScrollbox->widget(), nullptr);

    // The signal is emitted by hand, because changing the row in code does not produce
    // itemClicked. Row 0 is now the indexAdd effect, which moved up when the stroke went.
    emit dialog.checkListBoxEffects->itemClicked(dialog.checkListBoxEffects->item(0));
    EXPECT_NE(dynamic_cast<TFrameIndexAddEffectOptions *>(dialog.currentSettingsFrame()), nullptr);
    // Removing the last one leaves the empty state.
    dialog.btnRemove->click();
    EXPECT_EQ(dialog.currentSettingsFrame(), nullptr);
    EXPECT_FALSE(dialog.labelNoEffectsYet->isHidden());
    dialog.BtnCancel->click();
}

// Each case starts from the order S, I, D and hands the dialog's drop handler two points in the
// list, so no mouse events have to be simulated.
TEST_F(LayerEffectsDialogTest, dragReordersItemsAndEffectsTogether)
{
    struct TCase {
        const char *name;
        int from;     // item index the drag starts on; -1: outside any item
        int to;       // item index of the drop; -1: below the last item
        const char *expected;
    };
    // Taking S out of SID leaves ID, and a drop below the last item appends it: IDS. Dropping D
    // onto S puts it in front: DSI. A drop onto itself, or a drag that starts on no item, changes
    // nothing.
    const TCase cases[] = {
        {"first below the last", 0, -1, "IDS"},
        {"last onto the first", 2, 0, "DSI"},
        {"onto itself", 1, 1, "SID"},
        {"from outside the items", -1, 0, "SID"},
    };
    // Treats every identifier other than stroke and indexAdd as D, which is enough for the three
    // kinds added below.
    auto letter = [](const QString &id) {
        return id == TLayerEffectTypeIds::stroke ? 'S' : id == TLayerEffectTypeIds::indexAdd ? 'I' : 'D';
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        useLayout("a* b");
        TDlgLayerRenderOptions dialog;
        dialog.initialize(project.get(), layer("a"));
        // Size and visibility are settled before any item rectangle is read, because the drag
        // points are computed from the laid out rows.
        dialog.resize(595, 469);
        dialog.show();
        add(dialog, TLayerEffectTypeIds::stroke);
        add(dialog, TLayerEffectTypeIds::indexAdd);
        add(dialog, TLayerEffectTypeIds::dropShadow);
        QListWidget *list = dialog.checkListBoxEffects;
        const QRect last = list->visualItemRect(list->item(2));
        // For -1 the point lies 40 pixels under the last row, where there is no item to pick up.
        const QPoint start = c.from >= 0 ? list->visualItemRect(list->item(c.from)).center()
                                         : QPoint(last.center().x(), last.bottom() + 40);
        const QPoint drop = c.to >= 0 ? list->visualItemRect(list->item(c.to)).center()
                                      : QPoint(last.center().x(), last.bottom() + 10);
        dialog.effectListDragDrop(start, drop);

        QString order;
        for (const QString &id : typesOf(effectsOf("a")))
            order += QLatin1Char(letter(id));
        EXPECT_EQ(order, QLatin1String(c.expected));
        // The list rows and the stack are separate containers, so the captions are compared row by
        // row to show that both were moved in the same way.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list->item(i)->text(), effectsOf("a").getEffectRenderers()[size_t(i)]->getCaption());
        // The dragged effect has to stay selected at its new place: it went from index 0 to index
        // 2.
        if (c.from == 0 && c.to == -1) {
            EXPECT_EQ(dialog.selectedRenderer(), effectsOf("a").getEffectRenderers()[2].get());
        }
        dialog.BtnCancel->click();
    }
}

TEST_F(LayerEffectsDialogTest, uncheckingDisablesAndOkRecordsOneUndoStep)
{
    useLayout("a* b");
    TLayerEffectStack &stack = effectsOf("a");
    // The effects go straight into the stack, and the history is counted afterwards, so the
    // difference found later comes from the dialog alone.
    stack.addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), layer("a"))->FEnabled = true;
    stack.addEffectRenderer(TLayerEffectTypeIds::dropShadow, project.get(), layer("a"))->FEnabled = true;
    stack.setEnableEffects(true);
    const int32_t steps = historyCount();

    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    dialog.show();
    dialog.checkListBoxEffects->item(0)->setCheckState(Qt::Unchecked);
    // Unchecking reaches the effect at once, before OK, and disables it without removing it from
    // the stack.
    EXPECT_FALSE(stack.getEffectRenderers()[0]->FEnabled);
    EXPECT_EQ(stack.getEffectRenderers().size(), 2u);
    dialog.OKBtn->click();
    EXPECT_EQ(dialog.result(), mrOk);

    EXPECT_EQ(historyCount(), steps + 1);
    EXPECT_FALSE(effectsOf("a").getEffectRenderers()[0]->FEnabled);
    project->operationHistory()->undo();
    // Read again through effectsOf() after the undo, and asserted before index 0 is used.
    ASSERT_EQ(effectsOf("a").getEffectRenderers().size(), 2u);
    EXPECT_TRUE(effectsOf("a").getEffectRenderers()[0]->FEnabled);
    project->operationHistory()->redo();
    EXPECT_FALSE(effectsOf("a").getEffectRenderers()[0]->FEnabled);
}

TEST_F(LayerEffectsDialogTest, cancelRestoresTheEffectsFromOpening)
{
    useLayout("a* b");
    auto *stroke = dynamic_cast<TStrokeEffectRenderer *>(
        effectsOf("a").addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), layer("a")));
    ASSERT_NE(stroke, nullptr);
    stroke->FEnabled = true;
    // 3 is the value that has to return; the panel changes it to 7 before Cancel.
    stroke->FSize = 3;
    effectsOf("a").setEnableEffects(true);
    const int32_t steps = historyCount();

    TDlgLayerRenderOptions dialog;
    dialog.initialize(project.get(), layer("a"));
    dialog.show();
    // The panel is there without a click: a dialog opened on a layer with an effect already shows
    // that effect's settings.
    auto *panel = dynamic_cast<TFrameStrokeEffectOptions *>(dialog.currentSettingsFrame());
    ASSERT_NE(panel, nullptr);
    panel->spinEditSize->setValue(7);
    // The panel edits the layer's own renderer, not a copy, so Cancel really has something to take
    // back.
    EXPECT_EQ(stroke->FSize, 7);
    dialog.checkListBoxEffects->item(0)->setCheckState(Qt::Unchecked);
    add(dialog, TLayerEffectTypeIds::indexAdd);
    dialog.BtnCancel->click();

    EXPECT_EQ(historyCount(), steps);
    // By now the size, the check mark and the number of effects have all been changed. The
    // renderer is fetched anew below instead of using the stroke pointer from before Cancel.
    ASSERT_EQ(typesOf(effectsOf("a")), QStringList{TLayerEffectTypeIds::stroke});
    auto *restored = dynamic_cast<TStrokeEffectRenderer *>(effectsOf("a").getEffectRenderers()[0].get());
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->FEnabled);
    EXPECT_EQ(restored->FSize, 3);
    EXPECT_TRUE(effectsOf("a").enableEffects());
}

// --- option panels -------------------------------------------------------------------------------

TEST_F(LayerEffectsDialogTest, strokePanelWritesEachControlIntoTheEffect)
{
    useLayout("a* b");
    // One effect serves all cases, so values carry over from case to case. Each case must set a
    // value that differs from the stored one: Qt's change signals stay silent otherwise, and the
    // timer check would fail.
    TStrokeEffectRenderer effect(layer("a"), project.get());
    struct TCase {
        const char *name;
        std::function<void(TFrameStrokeEffectOptions &)> change;
        std::function<bool(const TStrokeEffectRenderer &, TFrameStrokeEffectOptions &)> holds;
    };
    // A control that has a partner is checked together with it, because spin edit and track bar
    // must follow each other. The threshold is edited in per cent but stored up to 255: 50 * 255 /
    // 100 = 127.5, kept as 127, while the spin edit still reads 50.
    const TCase cases[] = {
        {"size by spin edit", [](auto &p) { p.spinEditSize->setValue(5); },
         [](auto &e, auto &p) { return e.FSize == 5 && p.sizeTracker->value() == 5; }},
        {"size by track bar", [](auto &p) { p.sizeTracker->setValue(9); },
         [](auto &e, auto &p) { return e.FSize == 9 && p.spinEditSize->value() == 9; }},
        {"alpha threshold in percent", [](auto &p) { p.alphaTresholdTracker->setValue(50); },
         [](auto &e, auto &p) { return e.FAlphaTreshold == 127 && p.spinEditAlphaTreshold->value() == 50; }},
        {"offsets", [](auto &p) { p.spinEditOffsetX->setValue(-3); p.spinEditOffsetY->setValue(4); },
         [](auto &e, auto &) { return e.FOffsetX == -3 && e.FOffsetY == 4; }},
        {"border mode", [](auto &p) { p.comboBoxMode->setCurrentIndex(1); },
         [](auto &e, auto &) { return e.FMode == TStrokeEffectRenderer::smBorder; }},
        {"drawn below", [](auto &p) { p.CheckBoxTopLevel->setChecked(false); },
         [](auto &e, auto &) { return !e.FTopLevel; }},
        {"not on flattening", [](auto &p) { p.CheckBoxRenderOnFlattening->setChecked(false); },
         [](auto &e, auto &) { return !e.FRenderOnFlatten; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel for each case starts with an idle timer. Filling the controls in
        // initialize() must not start it, or the check after the change would prove nothing.
        TFrameStrokeEffectOptions panel;
        panel.initialize(&effect);
        EXPECT_FALSE(panel.updateTimer->isActive());
        c.change(panel);
        EXPECT_TRUE(c.holds(effect, panel));
        // Every change re-renders (shortly after).
        EXPECT_TRUE(panel.updateTimer->isActive());
    }
    // The panel shows stored values; 255 is 100 per cent.
    effect.FAlphaTreshold = 255;
    TFrameStrokeEffectOptions panel;
    panel.initialize(&effect);
    EXPECT_EQ(panel.spinEditAlphaTreshold->value(), 100);
    // Loading must not write back: a rounded percentage stored on opening would alter the effect
    // without any edit.
    EXPECT_EQ(effect.FAlphaTreshold, 255);
    // Without an alpha plane the threshold has no meaning.
    EXPECT_FALSE(panel.alphaTresholdTracker->isEnabled());
}

TEST_F(LayerEffectsDialogTest, strokeColourComesFromTheBasicPaletteBelowTheSwatch)
{
    useLayout("a* b");
    TStrokeEffectRenderer effect(layer("a"), project.get());
    TFrameStrokeEffectOptions panel;
    panel.initialize(&effect);
    panel.show();
    // Set up before the click, because shapeStrokeColorClick() returns after the popup has closed;
    // the result is checked on the next line.
    whenModalShown<TDlgBasicColorPalette>([](TDlgBasicColorPalette &popup) {
        popup.colorIndex = 42;
        popup.done(mrOk);
    });
    panel.shapeStrokeColorClick();
    EXPECT_EQ(effect.FColor, 42);
    EXPECT_EQ(panel.labelStrokeColorIndex->text(), QStringLiteral("42"));
}

TEST_F(LayerEffectsDialogTest, panelsHideTheTopLevelSwitchWhereTheEffectFixesIt)
{
    useLayout("a* b");
    TIndexAddEffectRenderer indexAdd(layer("a"), project.get());
    TDropShadowEffectRenderer shadow(layer("a"), project.get());
    TStrokeEffectRenderer stroke(layer("a"), project.get());
    TExternalProjectEffectRenderer external(layer("a"), project.get());
    const std::pair<TLayerEffectRenderer *, bool> cases[] = {
        {&indexAdd, true}, {&shadow, true}, {&stroke, false}, {&external, false}};
    for (const auto &[effect, hidden] : cases) {
        SCOPED_TRACE(effect->getTypeIdentifier().toStdString());
        // createSettingsFrame() hands over a raw pointer that the test owns. The panel arrives
        // already bound to its effect, so initialize() is not called here.
        std::unique_ptr<TFrameEffectRendererOptions> panel(effect->createSettingsFrame());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->effectRenderer(), effect);
        EXPECT_EQ(panel->CheckBoxTopLevel->isHidden(), hidden);
    }
}

TEST_F(LayerEffectsDialogTest, indexAddPanelEnablesGroupingOnlyWithAddedIndices)
{
    // Cleared before the panel is initialised, so that the last check of this test sees the
    // manager button switched off.
    setPaletteFileChooser(nullptr);
    useLayout("a* b");
    TIndexAddEffectRenderer effect(layer("a"), project.get());
    TFrameIndexAddEffectOptions panel;
    panel.initialize(&effect);
    // The controls are gated in two stages: adding indices unlocks the grouping box, and grouping
    // unlocks its size and start fields.
    EXPECT_FALSE(panel.checkBoxUseGrouping->isEnabled());
    EXPECT_FALSE(panel.spinEditGroupSize->isEnabled());

    panel.checkBoxAddIndices->setChecked(true);
    EXPECT_TRUE(effect.FAddIndices);
    EXPECT_TRUE(panel.checkBoxUseGrouping->isEnabled());
    EXPECT_FALSE(panel.spinEditGroupStart->isEnabled());
    panel.checkBoxUseGrouping->setChecked(true);
    EXPECT_TRUE(panel.spinEditGroupSize->isEnabled());
    panel.spinEditGroupSize->setValue(8);
    panel.spinEditGroupStart->setValue(16);
    EXPECT_EQ(effect.FGroupSize, 8);
    EXPECT_EQ(effect.FGroupStart, 16);
    // Without a palette manager the palette file cannot be chosen.
    EXPECT_FALSE(panel.btnOpenColorPaletteManager->isEnabled());
}

TEST_F(LayerEffectsDialogTest, indexAddPanelTakesThePaletteFileFromTheManager)
{
    useLayout("a* b");
    TIndexAddEffectRenderer effect(layer("a"), project.get());
    // The file is not created by this test, so choosing it leads to the read error checked below.
    const QString missing = env->home().filePath(QStringLiteral("missing.pal"));
    QString offered;
    // The name goes in and out through the same reference: the callback notes what the panel
    // offered, then puts its choice there. Returning true accepts it.
    setPaletteFileChooser([&](QWidget *, QString &fileName) {
        offered = fileName;
        fileName = missing;
        return true;
    });
    TFrameIndexAddEffectOptions panel;
    panel.initialize(&effect);
    ASSERT_TRUE(panel.btnOpenColorPaletteManager->isEnabled());
    // Choosing the file item without a file name asks the manager.
    panel.comboBoxColorPalette->setCurrentIndex(1);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_EQ(effect.FPaletteFileName, missing);
    EXPECT_TRUE(effect.FUsePaletteFile);
    EXPECT_TRUE(panel.comboBoxColorPalette->itemText(1).endsWith(QStringLiteral("missing.pal")));
    // The file cannot be read: the error shows.
    EXPECT_FALSE(effect.FError.isEmpty());
    EXPECT_FALSE(panel.labelPaletteError->isHidden());
    panel.comboBoxColorPalette->setCurrentIndex(0);
    EXPECT_FALSE(effect.FUsePaletteFile);
}

TEST_F(LayerEffectsDialogTest, dropShadowPanelStoresOffsetOpacityAndAChangedColour)
{
    useLayout("a* b");
    TDropShadowEffectRenderer effect(layer("a"), project.get());
    {
        // No colour editor installed: the swatch is off.
        setLayerColorChooser(nullptr);
        TFrameDropShadowEffectOptions panel;
        panel.initialize(&effect);
        EXPECT_FALSE(panel.shapeColor->isEnabled());
    }
    int32_t asked = 0;
    // The first answer equals the colour the effect starts with, so the first click asks but
    // changes nothing.
    uint32_t answer = 0x808080;
    setLayerColorChooser([&](QWidget *, uint32_t &rgb, const QString &) {
        ++asked;
        rgb = answer;
        return true;
    });
    TFrameDropShadowEffectOptions panel;
    panel.initialize(&effect);
    panel.spinEditDisplayOffsetX->setValue(-4);
    // X alone was edited; the 2 is the Y offset a new drop shadow already has.
    EXPECT_EQ(effect.FDisplayOffset, TPoint(-4, 2));
    panel.spinEditOpacity->setValue(30);
    EXPECT_EQ(effect.FOpacity, 30);
    // The two edits above started the timer. It is stopped so that its state afterwards tells
    // about the colour click alone.
    panel.updateTimer->stop();
    panel.shapeColorClick();
    EXPECT_EQ(asked, 1);
    // The same colour again is no change.
    EXPECT_FALSE(panel.updateTimer->isActive());
    answer = 0x102030;
    panel.shapeColorClick();
    EXPECT_EQ(effect.color, 0x102030u);
    EXPECT_EQ(panel.labelColor->text(), QStringLiteral("102030"));
}

TEST_F(LayerEffectsDialogTest, externalProjectPanelParsesOffsetsAndShowsAMissingProject)
{
    useLayout("a* b");
    TExternalProjectEffectRenderer effect(layer("a"), project.get());
    // No such project is open, so the panel has to say that it is not loaded, even with a path
    // this long.
    effect.FProjectFile = QStringLiteral("/somewhere/far/away/with/a/very/long/folder/name/other.klp");
    TFrameExternalProjectEffectOptions panel;
    panel.initialize(&effect);
    EXPECT_EQ(panel.chosenProject(), nullptr);
    EXPECT_FALSE(panel.lableProjectNotLoaded->isHidden());
    ASSERT_EQ(panel.ComboBoxProject->count(), 1);
    // The single entry carries -1 instead of the number of an open project, in line with
    // chosenProject() being null.
    EXPECT_EQ(panel.ComboBoxProject->itemData(0).toInt(), -1);
    // Only predefined layer selection offers the layer list.
    EXPECT_FALSE(panel.ComboBoxExternalProjectLayers->isEnabled());

    const QLocale locale;
    // The text is built with the default locale because the panel reads numbers in that form; a
    // fixed "1.5" would fail where the decimal sign is a comma.
    panel.editFrameMultipliedOffsetX->setText(locale.toString(1.5));
    panel.editFrameMultipliedOffsetY->setText(QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(effect.FFrameMultipliedOffset.Fx, 1.5);
    // Text that is no number leaves 0.0 for its own axis and does not disturb the 1.5 of the
    // other.
    EXPECT_DOUBLE_EQ(effect.FFrameMultipliedOffset.Fy, 0.0);
    panel.spinEditDisplayOffsetY->setValue(-7);
    EXPECT_EQ(effect.FDisplayOffset, TPoint(0, -7));
    panel.ComboBoxFrameSelection->setCurrentIndex(1);
    panel.SpinEditFrameSelectionValue->setValue(3);
    EXPECT_EQ(effect.FFrameSelection, epfsSingleFrame);
    EXPECT_EQ(effect.FFrameSelectionValue, 3);
    // One axis is switched on and both are checked, so that swapped or shared flags would show.
    panel.checkBoxRepeatY->setChecked(true);
    EXPECT_TRUE(effect.FRepeatY);
    EXPECT_FALSE(effect.FRepeatX);
}

} // namespace
