// The layers window and its dialogs in the running program, as a user meets them: what a cancelled
// dialog or a lock leaves of the project's unsaved mark, the wheel over the list, the upper bar
// while the alpha plane is edited, and the light-table dialog's last change reaching the canvas.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QScrollArea>
#include <QScrollBar>

#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgLightTableSettings.h"
#include "commands/ui/FrameLayerList.h"
#include "core/AppEventQueue.h"
#include "image/ColorTable.h"
#include "project/LayerEffects.h"

namespace {

class LayersProgramTest : public ProgramLifetimeTest {
protected:
    static TDlgLayers *layersWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *layers = qobject_cast<TDlgLayers *>(window))
                return layers;
        return nullptr;
    }

    // The layers window shown, on the current project.
    TDlgLayers &showLayersWindow()
    {
        TDlgLayers *window = layersWindow();
        EXPECT_NE(window, nullptr);
        if (!window->isVisible())
            FForm->triggerItem("miShowLayerWindow");
        letTimePass();
        EXPECT_TRUE(window->isVisible());
        return *window;
    }

    TFrameLayerListEntry *row(TProjectLayer *layer) { return layersWindow()->FFrameLayerList->findEntry(layer); }

    // A picture as it stands after opening: one layer, nothing to save.
    TProject *openPicture()
    {
        TProject *project = open(writePicture(QStringLiteral("picture.png")));
        EXPECT_NE(project, nullptr);
        if (project) {
            EXPECT_FALSE(project->unsavedChanges());
        }
        return project;
    }

    static void clickButton(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static TProjectLayer *activeLayer(TProject &project) { return project.getLayerStack().getActiveLayer(); }
};

// Counts the user-interface updates that carry all the elements asked for.
class TUiUpdateCounter : public TAppEventHandler {
public:
    explicit TUiUpdateCounter(TUiUpdateElementsSet wanted) : FWanted(wanted) {}
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TUiUpdateEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        const TUiUpdateElementsSet elements = static_cast<TUiUpdateEvent &>(event).elements();
        bool all = true;
        for (TUiUpdateElements element : {ueActiveFramePixelDisplay, ueLayers})
            if (FWanted.contains(element) && !elements.contains(element))
                all = false;
        if (all)
            ++*count;
    }
    std::shared_ptr<int> count = std::make_shared<int>(0);

private:
    TUiUpdateElementsSet FWanted;
};

// --- the unsaved mark ------------------------------------------------------------------------

// However the effects dialog is opened and however it is left without OK, the picture has
// nothing new to save, and Close has nothing to ask.
TEST_F(LayersProgramTest, aCancelledEffectsDialogLeavesThePictureUnchanged)
{
    TProject *project = openPicture();
    ASSERT_NE(project, nullptr);
    TDlgLayers &window = showLayersWindow();
    TProjectLayer *layer = activeLayer(*project);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->supportsEffects());
    const int32_t historyBefore = project->operationHistory()->getCount();

    struct TOpening {
        const char *name;
        std::function<void()> open;
    };
    const TOpening openings[] = {
        {"the layers window's effects entry", [&] { window.actionEditEffectSettings->trigger(); }},
        {"the row's effects button", [&] { clickButton(row(layer)->btnEffects); }},
        {"the layer effects command", [&] { FForm->triggerItem("shortCutOpenLayerEffectsSettings"); }},
    };
    struct TLeaving {
        const char *name;
        bool addStroke;
    };
    const TLeaving leavings[] = {{"Escape", false}, {"Add stroke, then Cancel", true}};
    for (const TOpening &opening : openings)
        for (const TLeaving &leaving : leavings) {
            SCOPED_TRACE(std::string(opening.name) + ", " + leaving.name);
            bool shown = false;
            FAnswerer.answerOnce("TDlgLayerRenderOptions", [&](QWidget &widget) {
                shown = true;
                auto &dialog = static_cast<TDlgLayerRenderOptions &>(widget);
                if (leaving.addStroke) {
                    dialog.ComboBoxEffects->setCurrentIndex(0);
                    dialog.btnAdd->click();
                    EXPECT_EQ(dialog.checkListBoxEffects->count(), 1);
                    dialog.BtnCancel->click();
                } else {
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                }
            });
            opening.open();
            letTimePass();
            ASSERT_TRUE(shown);
            EXPECT_FALSE(project->unsavedChanges());
            EXPECT_EQ(project->operationHistory()->getCount(), historyBefore);
            EXPECT_TRUE(layer->effectStack()->getEffectRenderers().empty());
            EXPECT_FALSE(row(layer)->btnEffects->isChecked());
        }

    // OK records a step, and that marks the picture.
    FAnswerer.answerOnce("TDlgLayerRenderOptions", [](QWidget &widget) {
        auto &dialog = static_cast<TDlgLayerRenderOptions &>(widget);
        dialog.btnAdd->click();
        dialog.OKBtn->click();
    });
    window.actionEditEffectSettings->trigger();
    letTimePass();
    EXPECT_EQ(layer->effectStack()->getEffectRenderers().size(), 1u);
    EXPECT_EQ(project->operationHistory()->getCount(), historyBefore + 1);
    EXPECT_TRUE(project->unsavedChanges());
}

// A lock records no step and the project does not count as changed by it (as with the lock
// command); the lock itself is on.
TEST_F(LayersProgramTest, lockingALayerLeavesThePictureUnchanged)
{
    TProject *project = openPicture();
    ASSERT_NE(project, nullptr);
    showLayersWindow();
    TProjectLayer *layer = activeLayer(*project);
    ASSERT_NE(layer, nullptr);
    const int32_t historyBefore = project->operationHistory()->getCount();
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "lock" : "unlock");
        clickButton(row(layer)->btnLock);
        letTimePass();
        EXPECT_EQ(layer->isLocked(), locked);
        EXPECT_EQ(row(layer)->btnLock->isChecked(), locked);
        EXPECT_FALSE(project->unsavedChanges());
        EXPECT_EQ(project->operationHistory()->getCount(), historyBefore);
    }
    // The light table of a layer is kept in the project: switching it is a change to save.
    clickButton(row(layer)->btnLightTable);
    letTimePass();
    EXPECT_TRUE(layer->enableOnionSkin);
    EXPECT_TRUE(project->unsavedChanges());
}

// --- the wheel over the list -----------------------------------------------------------------

// A fine wheel or a touchpad turns by less than a notch at a time: the parts add up to the
// notch's 20 pixels, and turning back scrolls back.
TEST_F(LayersProgramTest, wheelTurnsSmallerThanANotchScrollTheLayerList)
{
    TProject *project = openPicture();
    ASSERT_NE(project, nullptr);
    for (int i = 0; i < 30; ++i)
        FForm->triggerItem("miNewAnimationLayer");
    letTimePass();
    ASSERT_GE(project->getLayerStack().layers().size(), 31u);
    TDlgLayers &window = showLayersWindow();
    window.resize(window.width(), 300);
    letTimePass();
    QScrollArea *box = window.FFrameLayerList->ScrollBoxLayers;
    QScrollBar *bar = box->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    bar->setValue(0);
    letTimePass();

    QWidget *viewport = box->viewport();
    const auto turn = [viewport](int delta) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        // The pointer rests over the list, as it does when a user turns the wheel there.
        QCursor::setPos(viewport->mapToGlobal(at.toPoint()));
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    };
    struct TCase {
        const char *name;
        std::vector<int> deltas;
        int scrolled;
    };
    const TCase cases[] = {
        {"one notch down", {-120}, 20},
        {"three thirds of a notch down", {-40, -40, -40}, 20},
        {"a fine wheel's steps of 15, eight of them", {-15, -15, -15, -15, -15, -15, -15, -15}, 20},
        {"half a notch", {-60}, 10},
        {"down, then up again", {-40, -40, -40, 40, 40, 40}, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(100);
        letTimePass(1);
        for (const int delta : c.deltas)
            turn(delta);
        EXPECT_EQ(bar->value(), 100 + c.scrolled);
        // What is left of a turn in one direction does not hold back the next turn the other way.
        turn(120);
        turn(-120);
    }
}

// --- the upper bar while the alpha plane is edited -------------------------------------------

TEST_F(LayersProgramTest, colourCyclingAndMultiShadeButtonsWaitWhileAlphaIsEdited)
{
    TProject *project = openPicture();
    ASSERT_NE(project, nullptr);
    FAnswerer.answerOnce("QMessageBox", [](QWidget &box) {
        if (QAbstractButton *yes = static_cast<QMessageBox &>(box).button(QMessageBox::Yes))
            yes->click();
        else
            static_cast<QMessageBox &>(box).accept();
    });
    if (!project->isAlphaEnabled())
        FForm->triggerItem("miAlphaLayerEnabled");
    letTimePass();
    ASSERT_TRUE(project->isAlphaEnabled());
    TDlgLayers &window = showLayersWindow();
    QComboBox *editSelect = window.ComboBoxLayerEditSelect;
    ASSERT_TRUE(editSelect->isVisible());

    const char *const buttons[] = {"btnPlayColorCycling", "btnGradientColorCyclingEnabled",
                                   "btnGradientEnabledForMultiShade"};
    struct TCase {
        const char *name;
        int item; // of the edit-mode box: 0 colour and alpha, 2 alpha only
        TPlaneEditMode mode;
        bool enabled;
    };
    const TCase cases[] = {
        {"alpha only", 2, pemAlphaOnly, false},
        {"colour and alpha", 0, pemColorAndAlpha, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The user's choice in the box.
        editSelect->setCurrentIndex(c.item);
        emit editSelect->activated(c.item);
        letTimePass();
        ASSERT_EQ(project->getLayerStack().planeEditMode(), c.mode);
        for (const char *name : buttons) {
            auto *button = FForm->findChild<QAbstractButton *>(QString::fromLatin1(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_EQ(button->isEnabled(), c.enabled) << name;
        }
    }
}

// --- the light table -------------------------------------------------------------------------

// OK keeps the change made in the light-table dialog even when it comes before the dialog's own
// re-rendering; the main window's command tells the views and the layer windows afterwards,
// whatever the result.
TEST_F(LayersProgramTest, theLightTableDialogsLastChangeReachesTheCanvas)
{
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 16, 16, 2));
    ASSERT_NE(project, nullptr);
    TProjectLayer *layer = activeLayer(*project);
    ASSERT_NE(layer, nullptr);
    // Frame 1 filled with a colour of its own, frame 2 (the active one) transparent: the
    // preceding frame shows through the light table once it is switched on.
    TFramePlanes *planes = layer->framePlanes();
    ASSERT_NE(planes, nullptr);
    TFrame *first = planes->getFrame(fctIndexedColor, 1);
    TFrame *second = planes->getFrame(fctIndexedColor, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->fill(5);
    second->fill(0);
    layer->setTransparentColor(0);
    layer->enableOnionSkin = true;
    TLightTableSettings &settings = project->lightTableSettings;
    for (auto &entry : settings.backwardFrames)
        entry.show = false;
    settings.backwardFrames[0].opacity = 100;
    settings.activeFrame.show = true;
    settings.activeFrame.opacity = 100;
    FForm->triggerItem("miNextFrame");
    letTimePass();
    ASSERT_EQ(project->getActiveFrameIndex(), 2);
    TDlgLayers &window = showLayersWindow();

    // From the layers window: the frame switched on, OK at once.
    FAnswerer.answerOnce("TDlgLightTableSettings", [](QWidget &widget) {
        auto &dialog = static_cast<TDlgLightTableSettings &>(widget);
        dialog.backwardFrameSpeedButtons[0]->click();
        ASSERT_TRUE(dialog.screenUpdateTimer->isActive());
        dialog.OKBtn->click();
    });
    window.BtnLightTableSettings->click();
    processEventsUntil([] { return false; }, 10);
    EXPECT_TRUE(settings.backwardFrames[0].show);

    // The main window's command: the views and the layer windows are told, after OK and after
    // Cancel alike.
    auto counter = std::make_unique<TUiUpdateCounter>(TUiUpdateElementsSet{ueActiveFramePixelDisplay, ueLayers});
    const std::shared_ptr<int> updates = counter->count;
    TAppEventHandler *handler = appEventQueue().addHandler(std::move(counter));
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        *updates = 0;
        FAnswerer.answerOnce("TDlgLightTableSettings", [ok](QWidget &widget) {
            auto &dialog = static_cast<TDlgLightTableSettings &>(widget);
            (ok ? dialog.OKBtn : dialog.BtnCancel)->click();
        });
        FForm->triggerItem("shortCutLightTableSettings");
        EXPECT_GE(*updates, 1);
        letTimePass();
    }
    appEventQueue().removeHandler(handler);
}

} // namespace
