// Panels and dialogs of the running program as a user meets them: the fill options with their
// pattern preview, the pattern and palette-file choosers, the layer effect of another project.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollArea>

#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/Folders.h"
#include "core/ToolSettings.h"
#include "project/LayerEffects.h"
#include "render/ExternalProjectEffect.h"
#include "tools/ui/DlgHalftonePatternManagement.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/PaintBox.h"
#include "tools/ui/ToolOptionPanels.h"

namespace {

// Counts the paints of the watched widgets.
class TPaintCounter : public QObject {
public:
    void watch(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class PanelsProgramTest : public ProgramLifetimeTest {
protected:
    // The paints of the shown boxes while the pending events are processed a fixed number of
    // rounds, after the first paints of the boxes have been done. Nothing changes meanwhile, so a
    // box has nothing new to paint.
    static int paintsWhileIdle(const QList<TPaintBox *> &boxes)
    {
        processEventsUntil([] { return false; }, 10);
        TPaintCounter counter;
        for (TPaintBox *box : boxes)
            counter.watch(box);
        processEventsUntil([] { return false; }, 40);
        return counter.count;
    }

    static QList<TPaintBox *> shownBoxes(QWidget &window)
    {
        QList<TPaintBox *> boxes;
        for (TPaintBox *box : window.findChildren<TPaintBox *>())
            if (box->isVisible())
                boxes << box;
        return boxes;
    }

    static TDlgToolOptions *toolOptions()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *options = qobject_cast<TDlgToolOptions *>(window))
                return options;
        return nullptr;
    }

    static void writePaletteFile(const QString &name, uint8_t red)
    {
        QDir().mkpath(getPalettesFolder());
        QByteArray bytes(768, '\0');
        bytes[0] = char(red);
        QFile file(QDir(getPalettesFolder()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

// The fill options' pattern preview, the rows of the pattern dialog and of the palette-file
// dialog paint once and then rest while nothing changes: no box asks for a paint of its own
// from inside its paint.
TEST_F(PanelsProgramTest, PatternAndPalettePreviewsRestWhileNothingChanges)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    showEveryToolWindow();
    FForm->triggerItem("shortCutFloodFill");
    letTimePass();
    TDlgToolOptions *options = toolOptions();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(options->isVisible());
    auto *fill = options->findChild<TFrameFillSettings *>();
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(fill->isVisible());
    fill->StyleCombo->setCurrentIndex(ftCircularGradient);
    letTimePass();
    ASSERT_TRUE(fill->imageHaftonePattern->isVisible());
    // The user makes the window tall enough and scrolls to the preview.
    options->resize(options->width(), std::max(options->height(), 600));
    for (QWidget *parent = fill->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            scroll->ensureWidgetVisible(fill->imageHaftonePattern);
    letTimePass();
    ASSERT_FALSE(fill->imageHaftonePattern->visibleRegion().isEmpty());
    EXPECT_LE(paintsWhileIdle({fill->imageHaftonePattern}), 2) << "the fill options' pattern preview";

    // The pattern dialog, opened with the button beside the preview.
    int patternRows = 0;
    int patternPaints = -1;
    FAnswerer.answerOnce("TDlgHalftonePatternManagement", [&](QWidget &dialog) {
        const QList<TPaintBox *> boxes = shownBoxes(dialog);
        patternRows = int(boxes.size());
        patternPaints = paintsWhileIdle(boxes);
        static_cast<QDialog &>(dialog).reject();
    });
    QTest::mouseClick(fill->btnSelectHalftonePattern, Qt::LeftButton);
    letTimePass();
    ASSERT_GT(patternRows, 0) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_LE(patternPaints, 2 * patternRows) << "the pattern dialog's rows";

    // The palette-file dialog, opened from the new-project dialog's palette button.
    writePaletteFile(QStringLiteral("warm.pal"), 200);
    writePaletteFile(QStringLiteral("cold.pal"), 20);
    int paletteRows = 0;
    int palettePaints = -1;
    FAnswerer.answerOnce("TDlgCreateProject", [](QWidget &dialog) {
        // Out of the answering step, so that the answerer meets the dialog it opens.
        QTimer::singleShot(0, &dialog, [&dialog] {
            static_cast<TDlgCreateProject &>(dialog).buttonOpenColorPaletteManager->click();
        });
    });
    FAnswerer.answerOnce("TDlgPaletteManagement", [&](QWidget &dialog) {
        const QList<TPaintBox *> boxes = shownBoxes(dialog);
        paletteRows = int(boxes.size());
        palettePaints = paintsWhileIdle(boxes);
        static_cast<QDialog &>(dialog).reject();
    });
    FForm->triggerItem("miCreateProject");
    letTimePass();
    ASSERT_EQ(paletteRows, 2) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_LE(palettePaints, 2 * paletteRows) << "the palette-file dialog's rows";
}

// Choosing another project in the layer effect that shows it: the layer box offers one of its
// layers, and that layer is the one the effect draws (not every layer of it).
TEST_F(PanelsProgramTest, ChosenProjectsLayerShownInTheBoxIsTheLayerTheEffectDraws)
{
    TProject *shown = open(writeProject(QStringLiteral("shown.klp"), 16, 8, 1));
    ASSERT_NE(shown, nullptr);
    FForm->triggerItem("miNewAnimationLayer");
    letTimePass();
    ASSERT_EQ(shown->getLayerStack().layers().size(), 2u);
    TProject *host = open(writeProject(QStringLiteral("host.klp"), 16, 8, 1));
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(currentProject, host);

    QString boxLayerId;
    bool boxEnabled = false;
    FAnswerer.answerOnce("TDlgLayerRenderOptions", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgLayerRenderOptions &>(window);
        dialog.ComboBoxEffects->setCurrentIndex(dialog.ComboBoxEffects->findData(TLayerEffectTypeIds::externalProject));
        dialog.btnAdd->click();
        auto *panel = dynamic_cast<TFrameExternalProjectEffectOptions *>(dialog.currentSettingsFrame());
        if (panel) {
            panel->comboboxLayerSelection->setCurrentIndex(4); // predefined
            panel->ComboBoxProject->setCurrentIndex(panel->ComboBoxProject->findData(shown->integerId));
            const int shownLayer = panel->ComboBoxExternalProjectLayers->currentIndex();
            boxLayerId = shownLayer >= 0 ? panel->ComboBoxExternalProjectLayers->itemData(shownLayer).toString()
                                         : QString();
            boxEnabled = panel->ComboBoxExternalProjectLayers->isEnabled();
        }
        dialog.OKBtn->click();
    });
    FForm->triggerItem("shortCutOpenLayerEffectsSettings");
    letTimePass();
    ASSERT_FALSE(boxLayerId.isEmpty()) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(boxEnabled);

    TProjectLayer *hostLayer = host->getLayerStack().getActiveLayer();
    ASSERT_NE(hostLayer, nullptr);
    ASSERT_NE(hostLayer->effectStack(), nullptr);
    ASSERT_EQ(hostLayer->effectStack()->getEffectRenderers().size(), 1u);
    auto *effect =
        dynamic_cast<TExternalProjectEffectRenderer *>(hostLayer->effectStack()->getEffectRenderers()[0].get());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getExternalProject(), shown);
    EXPECT_EQ(effect->FLayerSelection, flsPredefined);
    EXPECT_EQ(effect->FPreselectedLayerId, boxLayerId);
    TProjectLayer *drawn = effect->getPreselectedLayer();
    ASSERT_NE(drawn, nullptr) << "the effect draws every layer of the other project";
    EXPECT_EQ(drawn->id(), boxLayerId);
}

} // namespace
