// Panels and dialogs of the running program as a user meets them: the fill options with their
// pattern preview, the pattern and palette-file choosers, the layer effect of another project.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QSpinBox>

#include "commands/ui/DlgColorChannels.h"
#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgPaletteManagement.h"
#include "commands/ui/EffectRendererOptions.h"
#include "core/Folders.h"
#include "core/ui/SpinEditTrackBar.h"
#include "fileio/HalftonePatternManager.h"
#include "core/ToolSettings.h"
#include "project/LayerEffects.h"
#include "render/ExternalProjectEffect.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "tilemap/Tile.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMap.h"
#include "tilemap/TileMapEngine.h"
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

namespace {

// The effect draws another project from its project file: a project that has none (untitled, or
// read from a picture) is to be saved as a project file first, and the panel says so.
TEST_F(PanelsProgramTest, ExternalProjectWithoutProjectFileAsksForASave)
{
    TProject *saved = open(writeProject(QStringLiteral("saved.klp"), 16, 8, 1));
    ASSERT_NE(saved, nullptr);
    TProject *picture = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(picture, nullptr);
    FAnswerer.answerOnce("TDlgCreateProject",
                         [](QWidget &dialog) { static_cast<TDlgCreateProject &>(dialog).OKBtn->click(); });
    FForm->triggerItem("miCreateProject");
    letTimePass();
    TProject *untitled = currentProject;
    ASSERT_NE(untitled, picture);
    ASSERT_NE(untitled, saved);
    TProject *host = open(writeProject(QStringLiteral("host.klp"), 16, 8, 1));
    ASSERT_NE(host, nullptr);

    const struct {
        TProject *project;
        const char *what;
        bool warned;
    } cases[] = {{saved, "a saved project", false}, {picture, "a picture", true}, {untitled, "an untitled project", true}};
    QStringList warnings;
    FAnswerer.answerOnce("TDlgLayerRenderOptions", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgLayerRenderOptions &>(window);
        dialog.ComboBoxEffects->setCurrentIndex(dialog.ComboBoxEffects->findData(TLayerEffectTypeIds::externalProject));
        dialog.btnAdd->click();
        auto *panel = dynamic_cast<TFrameExternalProjectEffectOptions *>(dialog.currentSettingsFrame());
        if (panel)
            for (const auto &c : cases) {
                panel->ComboBoxProject->setCurrentIndex(panel->ComboBoxProject->findData(c.project->integerId));
                const bool shown = !panel->labelSaveToProjectFileRequired->isHidden();
                EXPECT_EQ(shown, c.warned) << c.what;
                if (shown)
                    warnings << panel->labelSaveToProjectFileRequired->text();
            }
        dialog.reject();
    });
    FForm->triggerItem("shortCutOpenLayerEffectsSettings");
    letTimePass();
    ASSERT_EQ(warnings.size(), 2) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("project file first"))) << warnings[0].toStdString();
}

} // namespace

namespace {

// The new-project dialog's number fields and those of its channel-bits dialog have the pop-up
// slider the preset editor's fields have.
TEST_F(PanelsProgramTest, NewProjectNumberFieldsHaveThePopUpSlider)
{
    QStringList withoutSlider;
    int fields = 0;
    int channelFields = 0;
    const auto check = [&](QWidget &dialog, int &count) {
        for (QSpinBox *spin : dialog.findChildren<QSpinBox *>()) {
            ++count;
            if (!findSpinEditTrackBar(spin))
                withoutSlider << dialog.metaObject()->className() + QStringLiteral(".") + spin->objectName();
        }
    };
    FAnswerer.answerOnce("TDlgCreateProject", [&](QWidget &dialog) {
        check(dialog, fields);
        QTimer::singleShot(0, &dialog, [&dialog] {
            static_cast<TDlgCreateProject &>(dialog).btnDefineRGBAChannels->click();
            static_cast<QDialog &>(dialog).reject();
        });
    });
    FAnswerer.answerOnce("TDlgColorChannels", [&](QWidget &dialog) {
        check(dialog, channelFields);
        static_cast<QDialog &>(dialog).reject();
    });
    FForm->triggerItem("miCreateProject");
    letTimePass();
    EXPECT_GE(fields, 5);
    EXPECT_EQ(channelFields, 4) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(withoutSlider.isEmpty()) << withoutSlider.join(QStringLiteral(", ")).toStdString();
}

} // namespace

namespace {

// The pattern dialog minimised and restored shows the row the user chose, not the one it opened
// with.
TEST_F(PanelsProgramTest, PatternDialogKeepsTheChosenRowWhenRestored)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    showEveryToolWindow();
    FForm->triggerItem("shortCutFloodFill");
    letTimePass();
    TDlgToolOptions *options = toolOptions();
    ASSERT_NE(options, nullptr);
    auto *fill = options->findChild<TFrameFillSettings *>();
    ASSERT_NE(fill, nullptr);
    fill->StyleCombo->setCurrentIndex(ftCircularGradient);
    letTimePass();
    // Two more patterns beside the shipped one, so that there is a row to choose.
    THalftonePatternManager *patterns = halftonePatternManagerInstance();
    ASSERT_NE(patterns, nullptr);
    ASSERT_GE(patterns->count(), 1);
    const QFileInfo shipped(patterns->pattern(0)->fileName());
    for (const char *name : {"another", "a third"})
        ASSERT_TRUE(QFile::copy(shipped.filePath(), QDir(patterns->folder()).filePath(QString::fromLatin1(name) +
                                                                                     QLatin1Char('.') + shipped.suffix())));
    patterns->loadPatterns(QString());

    int rows = 0;
    int chosen = -1;
    int chosenAfterRestore = -1;
    bool sameRows = false;
    FAnswerer.answerOnce("TDlgHalftonePatternManagement", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgHalftonePatternManagement &>(window);
        rows = int(dialog.entries().size());
        if (rows >= 2) {
            int opened = -1;
            for (int i = 0; i < rows; ++i)
                if (dialog.entries()[size_t(i)]->selected())
                    opened = i;
            chosen = opened == 1 ? 0 : 1;
            TFrameHalftonePatternManagementEntry *entry = dialog.entries()[size_t(chosen)];
            const QPointer<QWidget> chosenEntry = entry;
            QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
            dialog.setWindowState(Qt::WindowMinimized);
            processEventsUntil([] { return false; }, 4);
            dialog.setWindowState(Qt::WindowNoState);
            processEventsUntil([] { return false; }, 4);
            for (int i = 0; i < int(dialog.entries().size()); ++i)
                if (dialog.entries()[size_t(i)]->selected())
                    chosenAfterRestore = i;
            sameRows = !chosenEntry.isNull();
        }
        static_cast<QDialog &>(dialog).reject();
    });
    QTest::mouseClick(fill->btnSelectHalftonePattern, Qt::LeftButton);
    letTimePass();
    ASSERT_GE(rows, 2) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(chosenAfterRestore, chosen);
    EXPECT_TRUE(sameRows) << "the rows were made anew";
}

} // namespace

namespace {

// In a tile-map project the canvas's status strip tells the tile under the pointer: its index,
// " M" and "x"/"y" for a mirrored cell, and "-" outside the project.
TEST_F(PanelsProgramTest, TheTilePanelNamesTheTileUnderThePointer)
{
    TProject *project = openProject(64, 32);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    ASSERT_FALSE(HasFatalFailure());
    TTileMapEngine *engine = project->tileMapEngine();
    ASSERT_NE(engine, nullptr);
    const int32_t tw = engine->tileWidth();
    const int32_t th = engine->tileHeight();
    ASSERT_GE(project->getWidth() / tw, 4);
    ITileLibrary *library = engine->getTileLibrary();
    while (library->getTileCount() < 3)
        ASSERT_TRUE(library->addTile(TTile(tw, th, library->getIsAlphaEnabled())));
    TTileMap *map = engine->getTileMap(project->getLayerStack().getActiveLayer()->id(), project->getActiveFrameIndex());
    ASSERT_NE(map, nullptr);
    map->setTile(0, 0, 2);
    map->setTile(1, 0, 1, TTileOrientation{1, 0});
    map->setTile(2, 0, 2, TTileOrientation{0, 1});
    map->setTile(3, 0, 0, TTileOrientation{1, 1});
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);

    const struct {
        TPoint pixel;
        const char *text;
    } cases[] = {
        {TPoint(1, 1), "2"},
        {TPoint(tw + tw / 2, th / 2), "1 Mx"},
        {TPoint(2 * tw, th - 1), "2 My"},
        {TPoint(4 * tw - 1, 0), "0 Mxy"},
        {TPoint(-3, 2), "-"},
        {TPoint(project->getWidth() + 2, 2), "-"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.x << ":" << c.pixel.y);
        mouseAt(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, c.pixel);
        letTimePass(1);
        EXPECT_FALSE(view->panelTileInfo->isHidden());
        EXPECT_EQ(view->labelTileInfo->text(), QString::fromLatin1(c.text));
    }
}

} // namespace
