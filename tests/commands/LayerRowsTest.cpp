// The rows of the layers window as they show a layer (info line, colours, bold title, button
// states), the row toggles acting on the layers they should, and the transparent-colour controls
// of the layer settings dialog.

#include "commands/ui/DlgLayerSettings.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/DlgReduceColors.h"
#include "commands/ui/FrameLayerList.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "LayerUiTestSupport.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"

namespace {

class LayerRowsTest : public LayerUiTest {
protected:
    void TearDown() override
    {
        window.reset();
        LayerUiTest::TearDown();
    }

    void SetUp() override
    {
        LayerUiTest::SetUp();
        // No main window here: a hook a whole-program test of this process left must not be
        // called with the window it belonged to gone.
        setLayersWindowShownHook({});
    }

    void openWindow(const char *layoutText)
    {
        useLayout(layoutText);
        window = std::make_unique<TDlgLayers>();
        window->resize(422, 444);
        window->show();
    }
    TFrameLayerListEntry *row(const char *name) const { return window->FFrameLayerList->findEntry(layer(name)); }
    void updateRows() const { window->FFrameLayerList->updateEntryVisualizations(); }

    // Names of the layers (in stack order) for which the test holds.
    QString layersWhere(const std::function<bool(const TProjectLayer &)> &test) const
    {
        QStringList names;
        for (const auto &entry : project->getLayerStack().layers())
            if (test(*entry))
                names << entry->caption();
        return names.join(QLatin1Char(' '));
    }

    std::unique_ptr<TDlgLayers> window;
};

// --- what a row shows ------------------------------------------------------------------------

TEST_F(LayerRowsTest, theInfoLineNamesOpacityBlendModeAndImageLayers)
{
    openWindow("a* sb c");
    const QString blend = getTextValue(QStringLiteral("STRING_CONST.layers.blendMode.multiply"));
    const QString image = getTextValue(QStringLiteral("STRING_CONST.layers.singleImageLayerType.caption"));
    struct TCase {
        const char *layer;
        int32_t opacity;
        const char *blendModeId;
        QString expected;
    };
    const TCase cases[] = {
        {"a", 100, "", QString()},
        {"a", 40, "", QStringLiteral("40%")},
        {"a", 100, "multiply", blend},
        {"a", 0, "multiply", QStringLiteral("0% ") + blend},
        {"sb", 100, "", image},
        {"sb", 75, "", QStringLiteral("75% - ") + image},
        {"sb", 75, "multiply", QStringLiteral("75% ") + blend + QStringLiteral(" - ") + image},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        TProjectLayer *target = layer(c.layer);
        target->opacity = c.opacity;
        target->setBlendModeId(QLatin1String(c.blendModeId));
        updateRows();
        EXPECT_EQ(row(c.layer)->labelAdditionalInfo->text(), c.expected);
        EXPECT_EQ(row(c.layer)->labelTitle->text(), QLatin1String(c.layer));
    }
}

TEST_F(LayerRowsTest, rowColoursAndTheBoldTitleFollowActiveAndSelectedLayers)
{
    const QColor active(55, 132, 168);
    const QColor selected(63, 90, 110);
    const QColor plain = QApplication::palette().color(QPalette::Button);
    struct TCase {
        const char *layout;
        QColor a, b, c;
    };
    const TCase cases[] = {
        // The active layer among the selected ones, another one selected, one not.
        {"a* b* c", active, selected, plain},
        // The active layer not selected while others are: it has the selected look of nothing.
        {"a b* c", plain, selected, plain},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.layout);
        openWindow(c.layout);
        if (QLatin1String(c.layout) == QLatin1String("a b* c")) {
            project->getLayerStack().setActiveLayer(layer("a"), false);
            updateRows();
        }
        ASSERT_EQ(project->getLayerStack().getActiveLayer(), layer("a"));
        const std::pair<const char *, QColor> rows[] = {{"a", c.a}, {"b", c.b}, {"c", c.c}};
        for (const auto &[name, colour] : rows) {
            SCOPED_TRACE(name);
            EXPECT_EQ(row(name)->palette().color(QPalette::Window), colour);
            EXPECT_EQ(row(name)->labelTitle->font().bold(), QLatin1String(name) == QLatin1String("a"));
        }
        window.reset();
    }
    // With nothing selected the active layer has the active look.
    openWindow("a b c");
    project->getLayerStack().selectNone();
    for (const auto &entry : project->getLayerStack().layers())
        entry->setIsSelected(false);
    project->getLayerStack().readSelectionStatesFromLayers();
    updateRows();
    EXPECT_EQ(row("a")->palette().color(QPalette::Window), active);
    EXPECT_EQ(row("b")->palette().color(QPalette::Window), plain);
}

TEST_F(LayerRowsTest, rowButtonsShowTheLayersState)
{
    openWindow("a* G b:G c");
    TProjectLayer *a = layer("a");
    TProjectLayer *group = layer("G");
    TProjectLayer *b = layer("b");
    group->setLocked(true);
    group->setVisible(false);
    a->enableOnionSkin = true;
    ASSERT_NE(a->effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), a), nullptr);
    a->effectStack()->getEffectRenderers().front()->FEnabled = true;
    a->effectStack()->setEnableEffects(true);
    updateRows();

    // A layer inside a locked, hidden group shows both toggles in their inactive form.
    EXPECT_TRUE(row("b")->btnLockInactive->isVisibleTo(row("b")));
    EXPECT_FALSE(row("b")->btnLock->isVisibleTo(row("b")));
    EXPECT_TRUE(row("b")->btnToggleVisibilityInactive->isVisibleTo(row("b")));
    EXPECT_FALSE(row("b")->btnToggleVisibility->isVisibleTo(row("b")));
    EXPECT_FALSE(row("c")->btnLockInactive->isVisibleTo(row("c")));
    EXPECT_TRUE(row("c")->btnLock->isVisibleTo(row("c")));
    EXPECT_TRUE(row("G")->btnLock->isChecked());
    EXPECT_FALSE(row("G")->btnToggleVisibility->isChecked());
    EXPECT_FALSE(row("b")->btnLockInactive->isChecked()) << "b itself is not locked";
    EXPECT_TRUE(row("b")->btnToggleVisibilityInactive->isChecked()) << "b itself is visible";

    // The fold button on groups only; the frame toggles on layers with frames only.
    EXPECT_TRUE(row("G")->btnGroup->isVisibleTo(row("G")));
    EXPECT_FALSE(row("a")->btnGroup->isVisibleTo(row("a")));
    for (QToolButton *button : {row("G")->btnLightTable, row("G")->btnEffects, row("G")->btnGlobalPalette})
        EXPECT_FALSE(button->isVisibleTo(row("G"))) << button->objectName().toStdString();
    for (QToolButton *button : {row("a")->btnLightTable, row("a")->btnEffects, row("a")->btnGlobalPalette})
        EXPECT_TRUE(button->isVisibleTo(row("a"))) << button->objectName().toStdString();

    EXPECT_TRUE(row("a")->btnLightTable->isChecked());
    EXPECT_FALSE(row("c")->btnLightTable->isChecked());
    EXPECT_TRUE(row("a")->btnEffects->isChecked());
    EXPECT_FALSE(row("c")->btnEffects->isChecked());
    // Effects switched on with none of them enabled show as off.
    a->effectStack()->getEffectRenderers().front()->FEnabled = false;
    updateRows();
    EXPECT_FALSE(row("a")->btnEffects->isChecked());
    EXPECT_EQ(row("b")->btnGlobalPalette->isChecked(), b->isIndexedColorTablesEqual());
}

// --- what the row toggles act on -------------------------------------------------------------

// Lock and light table act on the selected layers when the clicked row is one of them, else on
// the clicked layer alone.
TEST_F(LayerRowsTest, lockAndLightTableActOnTheSelectionOrTheClickedLayerAlone)
{
    struct TToggle {
        const char *name;
        std::function<QToolButton *(TFrameLayerListEntry *)> button;
        std::function<bool(const TProjectLayer &)> state;
    };
    const TToggle toggles[] = {
        {"lock", [](TFrameLayerListEntry *r) { return r->btnLock; },
         [](const TProjectLayer &l) { return l.isLocked(); }},
        {"light table", [](TFrameLayerListEntry *r) { return r->btnLightTable; },
         [](const TProjectLayer &l) { return l.enableOnionSkin; }},
    };
    struct TCase {
        const char *clicked;
        const char *expected;
    };
    const TCase cases[] = {{"b", "a b"}, {"d", "d"}};
    for (const TToggle &toggle : toggles)
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(toggle.name) + " on " + c.clicked);
            openWindow("a* b* c d");
            toggle.button(row(c.clicked))->click();
            EXPECT_EQ(layersWhere(toggle.state), QLatin1String(c.expected));
            EXPECT_TRUE(toggle.button(row(c.clicked))->isChecked());
            // And back off again, the same layers.
            toggle.button(row(c.clicked))->click();
            EXPECT_EQ(layersWhere(toggle.state), QString());
            window.reset();
        }
}

TEST_F(LayerRowsTest, theEffectsToggleSwitchesOnlyTheClickedLayersEffects)
{
    openWindow("a* b* c");
    for (const char *name : {"a", "b", "c"}) {
        TProjectLayer *target = layer(name);
        ASSERT_NE(target->effectStack()->addEffectRenderer(TLayerEffectTypeIds::stroke, project.get(), target),
                  nullptr);
        target->effectStack()->getEffectRenderers().front()->FEnabled = true;
        target->effectStack()->setEnableEffects(true);
    }
    updateRows();
    const auto enabled = [](const TProjectLayer &l) { return l.effectStack()->enableEffects(); };
    const int32_t steps = historyCount();
    row("b")->btnEffects->click();
    EXPECT_EQ(layersWhere(enabled), QStringLiteral("a c"));
    EXPECT_FALSE(row("b")->btnEffects->isChecked());
    row("b")->btnEffects->click();
    EXPECT_EQ(layersWhere(enabled), QStringLiteral("a b c"));
    EXPECT_TRUE(row("b")->btnEffects->isChecked());
    EXPECT_EQ(historyCount(), steps) << "switching effects records no step";
}

// The shared palette of a layer's frames: switched off for the layer and the stack when its
// frames share one; when they differ, the reduce-colours dialog is asked first and the flags
// come from a scan afterwards.
TEST_F(LayerRowsTest, theSharedPaletteToggleActsOnTheClickedLayer)
{
    openWindow("a* b c");
    TProjectLayer *b = layer("b");
    TFrameContainer *colors = b->framePlanes()->getPlane(fctIndexedColor);
    ASSERT_NE(colors, nullptr);

    // Frames with different palettes: the dialog is asked; cancelled, nothing is shared.
    ASSERT_FALSE(colors->scanIfPalettesEqual());
    bool asked = false;
    whenModalShown<TDlgReduceColors>([&asked](TDlgReduceColors &dialog) {
        asked = true;
        EXPECT_EQ(dialog.layerSelection, flsCurrent);
        EXPECT_FALSE(dialog.allowLayerSelectionChange);
        dialog.reject();
    });
    row("b")->btnGlobalPalette->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(b->isIndexedColorTablesEqual());
    EXPECT_FALSE(row("b")->btnGlobalPalette->isChecked());

    // Frames of one palette: the switch turns sharing off for the layer and for the stack.
    TFrame *first = colors->getFrame(1);
    for (int32_t i = 2; i <= colors->getFrameCount(); ++i)
        colors->getFrame(i)->setPalettes(*first);
    b->setIndexedColorTablesEqual(b->scanIfIndexedColorTablesEqual());
    ASSERT_TRUE(b->isIndexedColorTablesEqual());
    project->getLayerStack().setLayerColorPalettesEqual(true);
    updateRows();
    ASSERT_TRUE(row("b")->btnGlobalPalette->isChecked());
    row("b")->btnGlobalPalette->click();
    EXPECT_FALSE(b->isIndexedColorTablesEqual());
    EXPECT_FALSE(project->getLayerStack().isLayerColorPalettesEqual());
    EXPECT_FALSE(row("b")->btnGlobalPalette->isChecked());
    // Switched on again: the frames share one palette, found by the scan without a question.
    row("b")->btnGlobalPalette->click();
    EXPECT_TRUE(b->isIndexedColorTablesEqual());
    EXPECT_TRUE(row("b")->btnGlobalPalette->isChecked());
    EXPECT_FALSE(layer("a")->isIndexedColorTablesEqual() && !layer("a")->scanIfIndexedColorTablesEqual());
}

// --- the layer settings dialog's transparent colour ------------------------------------------

TEST_F(LayerRowsTest, theTransparentColourSwatchPicksFromThePaletteOrRefusesInATileMap)
{
    useLayout("a* b");
    TProjectLayer *a = layer("a");
    a->setTransparentColor(-1);
    struct TCase {
        const char *name;
        bool tileMap;
        bool pick; // OK in the palette pop-up
        int32_t expected;
        bool refused;
    };
    const TCase cases[] = {
        {"picked", false, true, 42, false},
        {"pop-up cancelled", false, false, -1, false},
        {"tile map with two layers", true, true, -1, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        a->setTransparentColor(-1);
        project->projectType = c.tileMap ? ptTileMap : ptUnspecified;
        env->dialogs().clearCalls();
        TDlgLayerSettings dialog;
        dialog.project = project.get();
        dialog.layer = a;
        dialog.show();
        bool popupShown = false;
        QPoint popupAt;
        whenModalShown<TDlgBasicColorPalette>([&](TDlgBasicColorPalette &popup) {
            popupShown = true;
            popupAt = popup.pos();
            popup.colorIndex = 42;
            popup.done(c.pick ? mrOk : mrCancel);
        });
        dialog.ShapeTransparentColorClick();
        processEventsUntil([] { return false; }, 3);
        EXPECT_EQ(popupShown, !c.refused);
        EXPECT_EQ(a->transparentColor(), c.expected);
        EXPECT_EQ(dialog.labelTransparentColorIndex->text(),
                  c.expected < 0 ? QStringLiteral("-") : QString::number(c.expected));
        if (popupShown) {
            // Below the swatch's bottom-left corner.
            EXPECT_EQ(popupAt, dialog.ShapeTransparentColor->mapToGlobal(
                                   QPoint(0, dialog.ShapeTransparentColor->height())));
        }
        const std::vector<TScriptedDialogService::TCall> &calls = env->dialogs().calls();
        ASSERT_EQ(calls.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(calls.front().message.text,
                      getTextValue(QStringLiteral("STRING_CONST.tileMapping.error.noTransparencySettingPerLayer")));
            EXPECT_EQ(calls.front().message.dlgType, mtError);
        }
        dialog.BtnCancel->click();
        EXPECT_EQ(a->transparentColor(), -1) << "Cancel restores the layer";
    }
    project->projectType = ptUnspecified;
}

TEST_F(LayerRowsTest, guessTakesTheColourMostFramesHaveAtTheirEdges)
{
    useLayout("a* b", 3);
    TProjectLayer *a = layer("a");
    a->setTransparentColor(-1);
    TFrameContainer *colors = a->framePlanes()->getPlane(fctIndexedColor);
    ASSERT_NE(colors, nullptr);
    // Two of three frames have a background of 7, one of 9; each has a dot in the middle.
    const uint8_t backgrounds[] = {7, 9, 7};
    for (int32_t i = 1; i <= 3; ++i) {
        TFrame *frame = colors->getFrame(i);
        frame->fill(backgrounds[i - 1]);
        frame->fill(TRectangle::fromValues(1, 1, 2, 2), 3);
    }
    TDlgLayerSettings dialog;
    dialog.project = project.get();
    dialog.layer = a;
    dialog.show();
    ASSERT_TRUE(dialog.BtnGuess->isVisible());
    dialog.BtnGuess->click();
    EXPECT_EQ(a->transparentColor(), 7);
    EXPECT_EQ(dialog.labelTransparentColorIndex->text(), QStringLiteral("7"));
    dialog.OKBtn->click();
    EXPECT_EQ(a->transparentColor(), 7);
}

} // namespace
