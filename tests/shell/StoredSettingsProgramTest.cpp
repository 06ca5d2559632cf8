// What the project's own file keeps besides pixels, changed in the running program through the
// control or key a user uses: the project counts as changed (Close asks, the title is marked), and
// what was saved is there again after the project is opened anew. A file that keeps none of it (a
// picture) asks nothing; neither does a change of the view alone, though the file keeps that too.

#include <gtest/gtest.h>

#include "../FileWriteFailure.h"
#include "../ProgramFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

#include "commands/ui/DlgCreateProject.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgGradientSelect.h"
#include "commands/ui/DlgGradients.h"
#include "commands/ui/DlgLayerRenderOptions.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/DlgLightTableSettings.h"
#include "commands/ui/DlgStereoDrawSettings.h"
#include "commands/ui/FrameGradientList.h"
#include "commands/ui/FrameLayerList.h"
#include "core/MemIniFile.h"
#include "core/Symmetry.h"
#include "fileio/ProjectFile.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/BitmapBrush.h"
#include "painting/StereoDrawProcessor.h"
#include "platform/ZipTools.h"
#include "project/GridSettings.h"
#include "project/LayerEffects.h"
#include "project/LightTableSettings.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/ui/DlgCreateNewConnectedTileMapProject.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/ui/DlgToolOptions.h"
#include "tools/ui/OverallSettingsPanels.h"

namespace {

// A click on a bar's track beside the handle moves it towards the click: to the right while the
// value is in the lower half.
void clickTrackOf(QScrollBar *bar)
{
    const bool lower = bar->value() - bar->minimum() < (bar->maximum() - bar->minimum()) / 2;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      QPoint(lower ? bar->width() - bar->height() - 4 : bar->height() + 4, bar->height() / 2));
}

// The description member of a saved project file, key by key ("section/key" -> value).
std::map<QString, QString> savedDescription(const QString &fileName)
{
    std::map<QString, QString> values;
    QString error;
    QString archive = fileName;
    if (projectManager()->scanType(fileName, error) == projectFileKindThumbnail)
        archive = projectManager()->extractArchiveFromThumbnailFile(fileName, error);
    QTemporaryDir folder;
    const QStringList member{projectDescriptionMemberName};
    EXPECT_EQ(TZipTools::unzipFiles(archive, folder.path(), &member), QString()) << fileName.toStdString();
    if (archive != fileName)
        QFile::remove(archive);
    const TMemIniFile ini(folder.filePath(projectDescriptionMemberName), QStringConverter::Utf8);
    QStringList sections;
    ini.ReadSections(sections);
    for (const QString &section : sections) {
        QStringList keys;
        ini.ReadSection(section, keys);
        for (const QString &key : keys)
            values[section + QLatin1Char('/') + key] = ini.ReadString(section, key, QString());
    }
    return values;
}

// The keys whose values differ between two descriptions, or that only one of them has.
QStringList changedKeys(const std::map<QString, QString> &before, const std::map<QString, QString> &after)
{
    QStringList keys;
    for (const auto &[key, value] : before)
        if (const auto found = after.find(key); found == after.end() || found->second != value)
            keys << key;
    for (const auto &[key, value] : after)
        if (!before.count(key))
            keys << key;
    return keys;
}

bool isViewKey(const QString &sectionAndKey)
{
    const qsizetype slash = sectionAndKey.indexOf(QLatin1Char('/'));
    return isProjectFileViewKey(sectionAndKey.left(slash), sectionAndKey.mid(slash + 1));
}

class StoredSettingsProgramTest : public ProgramLifetimeTest {
protected:
    // Sends the item's key (press and release) to the main window's work area, as the user types it.
    void pressKeyOf(const char *name)
    {
        QAction *item = FForm->menuItem(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const QKeySequence key = item->shortcut();
        ASSERT_FALSE(key.isEmpty()) << name;
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
        letTimePass();
    }

    // The layers window's row of the layer, shown.
    TFrameLayerListEntry *layerRow(const TProjectLayer *layer)
    {
        TDlgLayers *layers = dlgLayers();
        if (!layers)
            return nullptr;
        if (!layers->isVisible())
            run("miShowLayerWindow");
        letTimePass();
        for (TFrameLayerListEntry *row : layers->findChildren<TFrameLayerListEntry *>())
            if (row->layerEntry() == layer && row->isVisible())
                return row;
        return nullptr;
    }

    static QToolButton *shownOf(QToolButton *first, QToolButton *second)
    {
        return first && first->isVisible() ? first : second;
    }

    // The tool-options window on one of its tabs, picked with the mouse.
    TDlgToolOptions *toolOptionsOn(int32_t tab)
    {
        TDlgToolOptions *options = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<TDlgToolOptions *>(window))
                options = found;
        if (!options)
            return nullptr;
        if (!options->isVisible())
            run("miShowToolOptions");
        letTimePass();
        QTabBar *tabs = options->tabControlOverallEditSwitch;
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(tab).center());
        letTimePass();
        return options;
    }

    TDlgFloatingPalette *paletteWindow()
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        if (palette && !palette->isVisible())
            run("miShowPaletteWindow");
        letTimePass();
        return palette && palette->isVisible() ? palette : nullptr;
    }

    // An effect on the active layer, added in the layer effects dialog and confirmed.
    void addStrokeEffect()
    {
        FAnswerer.answerOnce("TDlgLayerRenderOptions", [](QWidget &window) {
            auto &dialog = static_cast<TDlgLayerRenderOptions &>(window);
            dialog.ComboBoxEffects->setCurrentIndex(dialog.ComboBoxEffects->findData(TLayerEffectTypeIds::stroke));
            dialog.btnAdd->click();
            dialog.OKBtn->click();
        });
        run("shortCutOpenLayerEffectsSettings");
        letTimePass();
    }

    // In the gradients dialog (its key), a click on a toggle of the first gradient's row, then Close.
    void clickGradientToggle(bool cycling)
    {
        bool clicked = false;
        FAnswerer.answerOnce("TDlgGradients", [&](QWidget &window) {
            auto &dialog = static_cast<TDlgGradients &>(window);
            for (TFrameGradientListEntry *row : dialog.findChildren<TFrameGradientListEntry *>())
                if (row->isVisible() && row->gradient() && row->gradient() == currentProject->getGradients()->getGradient(0)) {
                    QTest::mouseClick(cycling ? row->btnGradientColorCyclingEnabled : row->btnGradientEnabledForMultiShade,
                                      Qt::LeftButton);
                    clicked = true;
                }
            dialog.BitBtn2->click();
        });
        pressKeyOf("miEditGradients");
        ASSERT_TRUE(clicked) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    }

    void clickCanvasPixel(int32_t x, int32_t y)
    {
        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        canvasMouse(*view, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, TFloatPoint::from(x, y));
        canvasMouse(*view, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, TFloatPoint::from(x, y));
        letTimePass();
    }

    bool titleMarked() const { return FForm->windowTitle().contains(QLatin1Char('*')); }

    // A one-pixel pencil stroke across the middle of the project (which the canvas shows however
    // large the project is), in a colour no project here has there.
    void stroke(TProject &project)
    {
        showWhole(project);
        chooseTool(tlPaintContinuous);
        TBitmapBrush &brush = *bitmapBrush();
        ASSERT_TRUE(brush.resize(1, 1, 1, TPlaneTypeSet{fctIndexedColor}));
        brush.getFrame(fctIndexedColor, 1)->fill(77);
        brush.setColors(77, 0);
        sharedGlobalUIValues->setForegroundDrawingColor(77);
        letTimePass(1);
        const TPoint middle(project.getWidth() / 2, project.getHeight() / 2);
        drag(TPoint(middle.x - 4, middle.y), TPoint(middle.x + 4, middle.y));
    }

    // A click of the button on a spot of the widget that no child covers.
    static void clickOwnSpot(QWidget *widget, Qt::MouseButton button)
    {
        for (int x = 2; x < widget->width(); x += 4)
            if (!widget->childAt(x, widget->height() / 2)) {
                QTest::mouseClick(widget, button, Qt::NoModifier, QPoint(x, widget->height() / 2));
                return;
            }
        ADD_FAILURE() << "no free spot";
    }

    // Frame 2 of the first layer gets a square of colour 5, so that a copy of it is told apart.
    static void markFrame2(TProject &project)
    {
        firstLayerOf(project).framePlanes()->getFrame(fctIndexedColor, 2)->fill(TRectangle::fromValues(0, 0, 8, 8), 5);
    }

    static TProjectLayer &firstLayerOf(TProject &project) { return *project.getLayerStack().layerAt(0); }
};

// The values a row looks at, as text, so that a failure shows them.
QString flags(std::initializer_list<bool> values)
{
    QString text;
    for (const bool value : values)
        text += value ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

const TProjectLayer &firstLayer(const TProject &project)
{
    return *project.getLayerStack().layerAt(0);
}

const TGradient &firstGradient(const TProject &project)
{
    return *project.getGradients()->getGradient(0);
}

QString stereoText(const TProject &project)
{
    const TStereoDrawSettings &s = project.stereoDrawProcessor()->settings();
    return QStringLiteral("mode %1 view %2 base %3 ruler %4")
        .arg(int(s.mode))
        .arg(int(s.displayMode))
        .arg(s.baseOffset)
        .arg(s.showRulers);
}

QString lockGridText(const TProject &project)
{
    const TSnapGrid &grid = project.lockGrid();
    return QStringLiteral("%1x%2 inbound %3 shown %4").arg(grid.width()).arg(grid.height()).arg(grid.inbound()).arg(grid.showGrid);
}

QString symmetryText(const TProject &project)
{
    const TSymmetry &symmetry = *project.symmetry();
    return QStringLiteral("(%1, %2) type %3 dots %4")
        .arg(symmetry.center().Fx)
        .arg(symmetry.center().Fy)
        .arg(int(symmetry.symmetryType()))
        .arg(symmetry.numDots());
}

QString lightTableText(const TProject &project)
{
    const TLightTableSettings &light = project.lightTableSettings;
    return QStringLiteral("key frames %1 tint %2 forward 3 %3 onion skin %4")
        .arg(light.keyFramesOnly)
        .arg(light.tint)
        .arg(light.forwardFrames[2].show)
        .arg(firstLayer(project).enableOnionSkin);
}

// The spare frame as the file keeps it: none, or two of its pixels (one inside the square
// markFrame2 paints).
QString spareText(const TProject &project)
{
    const TFrame *spare = project.getSpareFrame(fctIndexedColor);
    return spare ? QStringLiteral("%1 %2").arg(spare->getPixel(2, 2)).arg(spare->getPixel(20, 20)) : QStringLiteral("none");
}

QString activeLayerText(const TProject &project)
{
    const TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    return layer ? layer->id() : QString();
}

const TProjectLayer *groupLayer(const TProject &project)
{
    const TProjectLayerStack &stack = project.getLayerStack();
    for (int32_t i = 0; i < stack.count(); ++i)
        if (stack.layerAt(i)->layerType() == TProjectLayer::ltGroup)
            return stack.layerAt(i);
    return nullptr;
}

struct TStoredSettingRow {
    const char *name;
    // What the project has before it is saved for the row (none: nothing).
    std::function<void()> prepare;
    std::function<void(TProject &)> change;
    std::function<QString(const TProject &)> value;
    // A view or a tool choice: the file keeps it, but it is no change of the project.
    bool view = false;
};

class StoredSettingsRows : public StoredSettingsProgramTest {
protected:
    std::vector<TStoredSettingRow> rows();
    void runRow(const TStoredSettingRow &row, int index);
};

// Every setting the project file keeps that a control, key or tool changes without a step, and
// the views and tool choices it keeps besides.
std::vector<TStoredSettingRow> StoredSettingsRows::rows()
{
    const auto layerLocked = [](const TProject &p) { return flags({firstLayer(p).isLocked()}); };
    const auto layerVisible = [](const TProject &p) { return flags({firstLayer(p).isVisible()}); };
    const auto tileMap = [this] { turnIntoTileMap(currentProject); };
    const auto copyToSpare = [this] { pressKeyOf("miEnableSpareFrame"); };
    const auto hasSelection = [](const TProject &p) { return flags({p.isPixelSelectionEnabled()}); };
    const auto tileZoom = [](const TProject &p) { return QString::number(p.projectSettings()->tileWindowZoomFactor()); };
    const auto selectedGradient = [](const TProject &p) {
        return QString::number(p.getGradients()->getGradientPosition(p.getGradients()->selectedGradient()));
    };
    return {
        {"tile numbers, key", tileMap,
         [this](TProject &) { pressKeyOf("miShowAllTileNumbers"); },
         [](const TProject &p) { return QString::number(int(p.tileMapEngine()->showTileIndexesOnCanvas())); }},
        {"copy to the spare frame, key", {},
         [copyToSpare](TProject &) { copyToSpare(); }, spareText},
        {"copy another frame to the spare frame, key",
         [this, copyToSpare] {
             copyToSpare();
             markFrame2(*currentProject);
         },
         [this, copyToSpare](TProject &) {
             run("miNextFrame");
             copyToSpare();
         },
         spareText},
        {"spare frame deleted, menu", copyToSpare,
         [this](TProject &) { run("miDeleteSpareFrame"); }, spareText},
        {"pixel selection switched off, ctrl+right click on a layer row",
         [this] { run("miSelectAll"); },
         [this](TProject &project) {
             TFrameLayerListEntry *row = layerRow(&firstLayer(project));
             ASSERT_NE(row, nullptr);
             QTest::mouseClick(shownOf(row->btnToggleVisibility, row->btnToggleVisibilityInactive), Qt::RightButton,
                               Qt::ControlModifier);
             letTimePass();
         },
         hasSelection},
        {"tile window zoom bar", tileMap,
         [this](TProject &) {
             TDlgTilePalette *palette = tilePaletteWindow();
             ASSERT_TRUE(palette && palette->isVisible());
             // Its arrow: the bar has no page step.
             QScrollBar *bar = palette->scrollBarScale;
             QStyleOptionSlider option;
             option.initFrom(bar);
             option.orientation = bar->orientation();
             option.minimum = bar->minimum();
             option.maximum = bar->maximum();
             option.sliderPosition = bar->sliderPosition();
             option.sliderValue = bar->value();
             option.singleStep = bar->singleStep();
             option.pageStep = bar->pageStep();
             const QRect arrow =
                 bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
             ASSERT_FALSE(arrow.isEmpty());
             QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, arrow.center());
             letTimePass();
         },
         tileZoom, true},
        {"gradient picked from the list",
         [] { currentProject->getGradients()->addGradient()->setRange(3, 6); },
         [this](TProject &project) {
             TGradient *second = project.getGradients()->getGradient(1);
             ASSERT_NE(second, nullptr);
             bool picked = false;
             FAnswerer.answerOnce("TDlgGradientSelect", [&](QWidget &window) {
                 for (TFrameGradientListEntry *row : window.findChildren<TFrameGradientListEntry *>())
                     if (row->isVisible() && row->gradient() == second && !picked) {
                         picked = true;
                         clickOwnSpot(row, Qt::LeftButton);
                     }
             });
             QTest::mouseClick(FForm->btnSelectGradient, Qt::LeftButton);
             letTimePass();
             ASSERT_TRUE(picked) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
         },
         selectedGradient, true},
        {"zoom, key", {},
         [this](TProject &) { pressKeyOf("shortCutZoom3"); },
         [](const TProject &) { return QString::number(mainCanvasView()->getScale()); }, true},
        {"next frame, key", {},
         [this](TProject &) { pressKeyOf("miNextFrame"); },
         [](const TProject &p) { return QString::number(p.getActiveFrameIndex()); }, true},
        {"next layer, key", [this] { run("miNewAnimationLayer"); },
         [this](TProject &) { pressKeyOf("shortCutNextLayer"); }, activeLayerText, true},
        {"layer group folded, row button", [this] { run("miNewLayerGroup"); },
         [this](TProject &project) {
             ASSERT_NE(groupLayer(project), nullptr);
             TFrameLayerListEntry *row = layerRow(groupLayer(project));
             ASSERT_NE(row, nullptr);
             QTest::mouseClick(row->btnGroup, Qt::LeftButton);
             letTimePass();
         },
         [](const TProject &p) { return groupLayer(p) ? flags({groupLayer(p)->isOpened()}) : QStringLiteral("none"); },
         true},
        {"layer lock, row button", {},
         [this](TProject &project) {
             TFrameLayerListEntry *row = layerRow(&firstLayer(project));
             ASSERT_NE(row, nullptr);
             QTest::mouseClick(shownOf(row->btnLock, row->btnLockInactive), Qt::LeftButton);
             letTimePass();
         },
         layerLocked},
        {"layer lock, command", {},
         [this](TProject &) { run("shortCutToggleLayerLock"); }, layerLocked},
        {"layer hidden, row button", {},
         [this](TProject &project) {
             TFrameLayerListEntry *row = layerRow(&firstLayer(project));
             ASSERT_NE(row, nullptr);
             QTest::mouseClick(shownOf(row->btnToggleVisibility, row->btnToggleVisibilityInactive), Qt::LeftButton);
             letTimePass();
         },
         layerVisible},
        {"layer hidden, key", {},
         [this](TProject &) { pressKeyOf("shortCutToggleLayerVisibility"); }, layerVisible},
        {"stereo drawing mode, key", {},
         [this](TProject &) { pressKeyOf("miEnableStereoDrawingCopy"); }, stereoText},
        {"3-D view, key", {},
         [this](TProject &) { pressKeyOf("miEnable3DAnaglyphView"); }, stereoText},
        {"stereo base offset and ruler, settings dialog", {},
         [this](TProject &) {
             FAnswerer.answerOnce("TDlgStereoDrawSettings", [](QWidget &window) {
                 auto &dialog = static_cast<TDlgStereoDrawSettings &>(window);
                 dialog.SpinEditStereoDrawingOffset->setValue(dialog.SpinEditStereoDrawingOffset->value() + 7);
                 QTest::mouseClick(dialog.checkBoxShowOffsetRuler, Qt::LeftButton, Qt::NoModifier,
                                   QPoint(4, dialog.checkBoxShowOffsetRuler->height() / 2));
                 dialog.OkBtn->click();
             });
             run("miStereoDrawSettings");
         },
         stereoText},
        {"stencil loaded from a file", {},
         [this](TProject &) {
             const QString fileName = FHome.filePath("protected.stn");
             QByteArray bytes(256, '\0');
             for (const int index : {3, 4, 5, 200})
                 bytes[index] = 1;
             QFile file(fileName);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(bytes);
             file.close();
             TDlgFloatingPalette *palette = paletteWindow();
             ASSERT_NE(palette, nullptr);
             palette->ensureStencilTab();
             letTimePass();
             // The name typed, then Enter, as the user does.
             FAnswerer.answerOnce("QFileDialog", [this, fileName](QWidget &window) {
                 auto &dialog = static_cast<QFileDialog &>(window);
                 if (QWidget *focus = dialog.focusWidget())
                     focus->clearFocus();
                 dialog.selectFile(fileName);
                 QTest::keyClick(&dialog, Qt::Key_Return);
                 // The idle moment may come while the dialog's loop winds down, before the
                 // stencil is loaded.
                 FForm->appOnIdle();
             });
             QTest::mouseClick(palette->btnLoadStencil, Qt::LeftButton);
             letTimePass();
         },
         [](const TProject &p) { return p.stencil()->toString(); }},
        {"gradient colour cycling, row toggle", {},
         [this](TProject &) { clickGradientToggle(true); },
         [](const TProject &p) { return flags({firstGradient(p).cycleEnabled, firstGradient(p).multiShadeEnabled}); }},
        {"gradient multi-shade, row toggle", {},
         [this](TProject &) { clickGradientToggle(false); },
         [](const TProject &p) { return flags({firstGradient(p).cycleEnabled, firstGradient(p).multiShadeEnabled}); }},
        {"lock grid panel: width by key, inbound and shown grid by click", {},
         [this](TProject &) {
             TDlgToolOptions *options = toolOptionsOn(TDlgToolOptions::tabLockGrid);
             ASSERT_NE(options, nullptr);
             TFrameLockGridSettings &panel = *options->FFrameLockGridSettings;
             ASSERT_TRUE(panel.isVisible() && panel.isEnabled());
             QTest::keyClick(panel.spinEditWidth, Qt::Key_Up);
             for (QCheckBox *box : {panel.checkBoxInbound, panel.checkBoxShowGrid})
                 QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
             letTimePass();
         },
         lockGridText},
        {"symmetry panel: mode by key, centre typed", {},
         [this](TProject &) {
             TDlgToolOptions *options = toolOptionsOn(TDlgToolOptions::tabSymmetry);
             ASSERT_NE(options, nullptr);
             TFrameSymmetrySettings &panel = *options->FFrameSymmetrySettings;
             ASSERT_TRUE(panel.isVisible() && panel.isEnabled());
             QTest::keyClick(panel.ComboBoxMode, Qt::Key_Down);
             panel.editSymmetryX->selectAll();
             QTest::keyClicks(panel.editSymmetryX, QStringLiteral("5"));
             letTimePass();
         },
         symmetryText},
        {"symmetry centre, its tool on the canvas", {},
         [this](TProject &) {
             pressKeyOf("shortCutSetSymmetryCenterTool");
             ASSERT_EQ(toolManager()->getActiveTool(true)->getId(), tlSetSymmetryCenter);
             clickCanvasPixel(9, 6);
         },
         symmetryText},
        {"drawing grid, key", {},
         [this](TProject &) { pressKeyOf("shortCutToggleZoomGrid1"); },
         [](const TProject &p) { return flags({p.gridSettings()->grids[0]->enabled}); }},
        {"light table settings dialog", {},
         [this](TProject &) {
             FAnswerer.answerOnce("TDlgLightTableSettings", [](QWidget &window) {
                 auto &dialog = static_cast<TDlgLightTableSettings &>(window);
                 QTest::mouseClick(dialog.CheckBoxKeyFramesOnly, Qt::LeftButton, Qt::NoModifier,
                                   QPoint(4, dialog.CheckBoxKeyFramesOnly->height() / 2));
                 QTest::mouseClick(dialog.forwardFrameSpeedButtons[2], Qt::LeftButton);
                 dialog.OKBtn->click();
             });
             pressKeyOf("shortCutLightTableSettings");
         },
         lightTableText},
        {"light table, key", {},
         [this](TProject &) { pressKeyOf("shortCutToggleLightTable"); }, lightTableText},
        {"light table tint, key", {},
         [this](TProject &) { pressKeyOf("shortCutToggleLightTableTintMode"); },
         lightTableText},
        {"layer effects, key", [this] { addStrokeEffect(); },
         [this](TProject &) { pressKeyOf("shortCutToggleLayerEffects"); },
         [](const TProject &p) {
             const TLayerEffectStack *effects = firstLayer(p).effectStack();
             return effects ? QStringLiteral("%1 effects, on %2")
                                  .arg(effects->getEffectRenderers().size())
                                  .arg(effects->enableEffects())
                            : QStringLiteral("none");
         }},
    };
}

void StoredSettingsRows::runRow(const TStoredSettingRow &row, int index)
{
    SCOPED_TRACE(row.name);
    const QString fileName = writeProject(QStringLiteral("row%1.klp").arg(index), 32, 24, 3, false);
    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    if (row.prepare) {
        row.prepare();
        if (HasFatalFailure())
            return;
        run("miSaveProject");
    }
    letTimePass();
    ASSERT_FALSE(project->unsavedChanges());
    ASSERT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();

    const QString before = row.value(*project);
    row.change(*project);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(currentProject, project);
    const QString changed = row.value(*project);
    ASSERT_NE(changed, before) << "the control changed nothing the file keeps";
    EXPECT_EQ(project->unsavedChanges(), !row.view);
    EXPECT_EQ(titleMarked(), !row.view) << FForm->windowTitle().toStdString();
    EXPECT_EQ(closeAsks(project), !row.view);
    if (row.view) {
        // Closed without a question. The file keeps a view as well: once more, and saved.
        ASSERT_FALSE(projectManager()->exists(project));
        project = open(fileName);
        ASSERT_NE(project, nullptr);
        row.change(*project);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(row.value(*project), changed);
    }
    // Closed without a question: the change is gone, the next row goes on.
    if (!projectManager()->exists(project))
        return;

    const std::map<QString, QString> savedBefore = savedDescription(fileName);
    run("miSaveProject");
    letTimePass();
    EXPECT_FALSE(project->unsavedChanges());
    EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();
    if (row.view) {
        // What such a change moves in the file is on the list of view keys, and only that.
        const QStringList keys = changedKeys(savedBefore, savedDescription(fileName));
        EXPECT_FALSE(keys.isEmpty());
        for (const QString &key : keys)
            EXPECT_TRUE(isViewKey(key)) << key.toStdString();
    }
    closeCurrentProject();
    ASSERT_FALSE(projectManager()->exists(project));

    TProject *reopened = open(fileName);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(row.value(*reopened), changed);
    EXPECT_FALSE(reopened->unsavedChanges());
    EXPECT_FALSE(closeAsks(reopened));
    if (projectManager()->exists(reopened))
        closeCurrentProject();
}

TEST_F(StoredSettingsRows, EachStoredSettingChangedByTheUserAsksOnCloseAndIsBackAfterSaveAndReopen)
{
    const std::vector<TStoredSettingRow> table = rows();
    for (size_t i = 0; i < table.size(); ++i) {
        runRow(table[i], int(i));
        if (HasFatalFailure())
            return;
        while (projectManager()->getCount() > 0)
            closeCurrentProject();
    }
}

// Every key the project file holds is in the stored-settings comparison with the value the file
// has, or on the list of view keys; and every entry of that list names keys the file holds. A
// project with everything a description can tell: alpha, tile maps, a pixel selection, a spare
// frame, an effect, a key frame and a layer group.
TEST_F(StoredSettingsProgramTest, EveryKeyTheFileHoldsIsComparedOrAView)
{
    const QString fileName = writeProject(QStringLiteral("everything.klp"), 32, 24, 3, true);
    TProject *project = open(fileName);
    ASSERT_NE(project, nullptr);
    turnIntoTileMap(project);
    run("miSelectAll");
    pressKeyOf("miEnableSpareFrame");
    pressKeyOf("miToggleKeyFrame");
    addStrokeEffect();
    run("miNewLayerGroup");
    run("miSaveProject");
    ASSERT_FALSE(project->unsavedChanges());
    ASSERT_TRUE(project->isPixelSelectionEnabled() && project->isSpareFrameEnabled());
    ASSERT_GT(project->timeLine()->getNumberOfKeyFrames(), 0);

    const std::map<QString, QString> description = savedDescription(fileName);
    ASSERT_FALSE(description.empty());
    TMemIniFile compared(QString(), QStringConverter::Utf8);
    compared.SetStrings(storedProjectSettingsText(*project).split(QLatin1Char('\n')));
    const QString missing = QStringLiteral("(not compared)");
    for (const auto &[sectionAndKey, value] : description) {
        if (isViewKey(sectionAndKey))
            continue;
        const qsizetype slash = sectionAndKey.indexOf(QLatin1Char('/'));
        EXPECT_EQ(compared.ReadString(sectionAndKey.left(slash), sectionAndKey.mid(slash + 1), missing), value)
            << sectionAndKey.toStdString();
    }
    for (const TProjectFileViewKey &entry : projectFileViewKeys()) {
        QStringList parts = QString::fromLatin1(entry.key).split(QLatin1Char('#'));
        for (QString &part : parts)
            part = QRegularExpression::escape(part);
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(QString::fromLatin1(entry.section) + QLatin1Char('/')) +
            parts.join(QLatin1String("[0-9]+"))));
        EXPECT_TRUE(std::any_of(description.begin(), description.end(),
                                [&](const auto &pair) { return pattern.match(pair.first).hasMatch(); }))
            << entry.section << "/" << entry.key;
    }
}

// A picture's file keeps no layer lock and no spare frame, and looking around (zoom, another frame, another layer)
// changes nothing any file keeps: closing asks nothing.
TEST_F(StoredSettingsProgramTest, ALayerLockOfAPictureAndViewChangesOfAProjectAskNothing)
{
    TProject *picture = open(writePicture(QStringLiteral("picture.png")));
    ASSERT_NE(picture, nullptr);
    ASSERT_FALSE(picture->unsavedChanges());
    TFrameLayerListEntry *row = layerRow(&firstLayer(*picture));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(shownOf(row->btnLock, row->btnLockInactive), Qt::LeftButton);
    run("shortCutToggleLayerLock");
    run("shortCutToggleLayerLock");
    pressKeyOf("miEnableSpareFrame");
    letTimePass();
    ASSERT_TRUE(firstLayer(*picture).isLocked());
    ASSERT_TRUE(picture->isSpareFrameEnabled());
    EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();
    EXPECT_FALSE(closeAsks(picture));

    TProject *project = open(writeProject(QStringLiteral("view.klp"), 32, 24, 3, false));
    ASSERT_NE(project, nullptr);
    run("miNewAnimationLayer");
    run("miSaveProject");
    ASSERT_FALSE(project->unsavedChanges());
    pressKeyOf("shortCutZoom3");
    pressKeyOf("shortCutNextLayer");
    run("miNextFrame");
    ASSERT_EQ(project->getActiveFrameIndex(), 2);
    EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();
    EXPECT_FALSE(closeAsks(project));
}

struct TLiveEdit {
    const char *name;
    TDlgFloatingPalette::TPage page;
    std::function<void(TDlgFloatingPalette &)> edit;
};

// The palette window stays active while the wheel over the canvas turns to the next frame: the
// colour changed on its RGB or HSL page or typed into its colour field (all written into the
// frame at once) becomes a step of the frame it was made on, the project is marked, and Undo
// gives that frame its colour back.
TEST_F(StoredSettingsProgramTest, ALiveColourEditBecomesAStepWhenTheWheelSwitchesTheFrame)
{
    const TLiveEdit edits[] = {
        {"RGB page, red bar", TDlgFloatingPalette::pgRGB,
         [](TDlgFloatingPalette &palette) { clickTrackOf(palette.scrollbarRGBRed); }},
        {"HSL page, lightness bar", TDlgFloatingPalette::pgHSL,
         [](TDlgFloatingPalette &palette) { clickTrackOf(palette.scrollbarHSLLightness); }},
        {"colour field typed", TDlgFloatingPalette::pgRGB,
         [](TDlgFloatingPalette &palette) {
             QTest::mouseClick(palette.editWebColor, Qt::LeftButton);
             palette.editWebColor->selectAll();
             QTest::keyClicks(palette.editWebColor, QStringLiteral("40A0C8"));
         }},
    };
    const TMouseWheelOptions wheelBefore = preferences.mouseWheelOption;
    preferences.mouseWheelOption = mwoSwitchFrame;
    for (const TLiveEdit &edit : edits) {
        SCOPED_TRACE(edit.name);
        TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 3, false));
        ASSERT_NE(project, nullptr);
        TDlgFloatingPalette *palette = paletteWindow();
        ASSERT_NE(palette, nullptr);
        palette->activateWindow();
        // Colours are edited on the window's editing side.
        QTabBar *side = palette->tabControlOverallEditSwitch;
        QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, side->tabRect(1).center());
        QTabBar *pages = palette->PageControlModes->tabBar();
        QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, pages->tabRect(edit.page).center());
        letTimePass();
        ASSERT_EQ(palette->PageControlModes->currentIndex(), edit.page);
        ASSERT_EQ(project->getActiveFrameIndex(), 1);
        const auto colourOfFrame1 = [project, palette] {
            const TFramePlanes &planes = *firstLayer(*project).framePlanes();
            const TRGBTableEntry entry =
                planes.getFrame(fctIndexedColor, 1)->getRgbTablePtr()->at(size_t(palette->editArea().foregroundIndex()));
            return QStringLiteral("%1 %2 %3").arg(entry.red).arg(entry.green).arg(entry.blue);
        };
        const QString before = colourOfFrame1();
        const int32_t position = project->operationHistory()->getPosition();

        edit.edit(*palette);
        letTimePass(1);
        const QString edited = colourOfFrame1();
        ASSERT_NE(edited, before) << "the edit wrote nothing into the frame";

        TDrawingAreaFrame *view = mainCanvasView();
        ASSERT_NE(view, nullptr);
        QWidget *box = view->paintBox();
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(box, &wheel);
        letTimePass();
        ASSERT_NE(project->getActiveFrameIndex(), 1);
        EXPECT_EQ(colourOfFrame1(), edited);
        EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_TRUE(titleMarked()) << FForm->windowTitle().toStdString();

        run("miUndo");
        EXPECT_EQ(colourOfFrame1(), before);
        closeCurrentProject();
        ASSERT_EQ(projectManager()->getCount(), 0);
    }
    preferences.mouseWheelOption = wheelBefore;
}

// The palette window's colour removals, refused because their undo record cannot be written (the
// disk full): the project keeps its mark as it was. A saved project stays unmarked and Close asks
// nothing; a project marked by a stroke stays marked, and undoing the stroke brings it back to
// the saved state, unmarked. Plain projects and tile-map projects (whose connected projects the
// removal would mark as well) alike.
TEST_F(StoredSettingsProgramTest, ARefusedColourRemovalInThePaletteWindowLeavesTheMarkAsItWas)
{
    for (const bool tileMap : {false, true}) {
        SCOPED_TRACE(tileMap ? "tile map" : "plain");
        TProject *project = open(writeProject(QStringLiteral("colours.klp"), 32, 24, 2, false));
        ASSERT_NE(project, nullptr);
        if (tileMap) {
            // Out of sync mode the removal renumbers the frames, with their record on disk.
            turnIntoTileMap(project);
            run("shortCutTileMappingSyncMode");
            ASSERT_FALSE(project->tileMapEngine()->syncModeEnabled());
            run("miSaveProject");
        }
        ASSERT_FALSE(project->unsavedChanges());
        TDlgFloatingPalette *palette = paletteWindow();
        ASSERT_NE(palette, nullptr);
        const int32_t steps = project->operationHistory()->getCount();
        const auto refusedRemovals = [&] {
            for (QAction *removal :
                 {palette->menuItemRemoveUnusedColorsByBlacken, palette->menuItemRemoveUnusedColorsByCompacting,
                  palette->menuItemRemoveDuplicatesByBlacken, palette->menuItemRemoveDuplicatesByCompacting}) {
                SCOPED_TRACE(removal->text().toStdString());
                ASSERT_TRUE(removal->isEnabled());
                collectMessages();
                {
                    TFileWriteFailure diskFull;
                    diskFull.arm(0, true);
                    removal->trigger();
                    EXPECT_GT(diskFull.disarm(), 0) << "the removal wrote no record";
                }
                letTimePass();
                // The refusal is said, once.
                EXPECT_EQ(FMessages.size(), 1) << FMessages.join(QLatin1Char('\n')).toStdString();
                FAnswerer.forget("QMessageBox");
            }
        };
        refusedRemovals();
        EXPECT_EQ(project->operationHistory()->getCount(), steps);
        EXPECT_FALSE(project->unsavedChanges());
        EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();

        stroke(*project);
        letTimePass();
        ASSERT_TRUE(project->unsavedChanges()) << "the stroke changed nothing";
        const int32_t position = project->operationHistory()->getPosition();
        refusedRemovals();
        EXPECT_EQ(project->operationHistory()->getPosition(), position);
        EXPECT_TRUE(project->unsavedChanges());
        EXPECT_TRUE(titleMarked()) << FForm->windowTitle().toStdString();
        run("miUndo");
        letTimePass();
        EXPECT_FALSE(project->unsavedChanges());
        EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();
        EXPECT_FALSE(closeAsks(project));
        while (projectManager()->getCount() > 0)
            closeCurrentProject();
    }
}

// A new project made from a preset, in the New project dialog or as a new connected tile-map
// project, counts as saved until the user changes something: the title is unmarked, and Close
// asks nothing. A stroke or a command marks it, and Close asks (Escape keeps it open).
class NewProjectMarkTest : public StoredSettingsProgramTest {
protected:
    // Unmarked as made; closed with no question when unchanged is true, else changed, marked and
    // asked about.
    void checkSavedUntilChanged(TProject *project, bool unchanged, const std::function<void()> &change)
    {
        ASSERT_NE(project, nullptr);
        switchTo(project);
        letTimePass();
        EXPECT_FALSE(project->unsavedChanges());
        EXPECT_FALSE(titleMarked()) << FForm->windowTitle().toStdString();
        if (unchanged) {
            EXPECT_FALSE(closeAsks(project));
            EXPECT_FALSE(projectManager()->exists(project)) << "Close left the project open";
        } else {
            const int32_t position = project->operationHistory()->getPosition();
            change();
            letTimePass();
            ASSERT_GT(project->operationHistory()->getPosition(), position) << "the change made no step";
            EXPECT_TRUE(project->unsavedChanges());
            EXPECT_TRUE(titleMarked()) << FForm->windowTitle().toStdString();
            EXPECT_TRUE(closeAsks(project));
        }
        if (projectManager()->exists(project))
            closeCurrentProject();
    }

    // The New project dialog, the preset at that place of its list chosen and Enter pressed.
    TProject *createFromPreset(int index, QString &title)
    {
        FAnswerer.answerOnce("TDlgCreateProject", [index, &title](QWidget &window) {
            auto &dialog = static_cast<TDlgCreateProject &>(window);
            dialog.comboBoxPreset->setCurrentIndex(index);
            title = dialog.comboBoxPreset->currentText();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(&dialog, &enter);
        });
        const int32_t before = projectManager()->getCount();
        FForm->triggerItem("miCreateProject");
        letTimePass();
        EXPECT_EQ(projectManager()->getCount(), before + 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        return projectManager()->getCount() == before + 1 ? currentProject : nullptr;
    }
};

TEST_F(NewProjectMarkTest, ANewProjectFromAPresetCountsAsSavedUntilChanged)
{
    int presets = 0;
    FAnswerer.answerOnce("TDlgCreateProject", [&presets](QWidget &window) {
        presets = static_cast<TDlgCreateProject &>(window).comboBoxPreset->count();
        static_cast<QDialog &>(window).reject();
    });
    FForm->triggerItem("miCreateProject");
    letTimePass();
    // The shipped presets: a picture, a tile map and a sprite animation with alpha.
    ASSERT_GE(presets, 3);
    for (int index = 0; index < presets; ++index)
        for (const bool unchanged : {true, false}) {
            QString title;
            TProject *project = createFromPreset(index, title);
            SCOPED_TRACE(title.toStdString() + (unchanged ? ", unchanged" : ", a stroke"));
            checkSavedUntilChanged(project, unchanged, [&] { stroke(*project); });
            if (HasFatalFailure())
                return;
        }
    // A command instead of a stroke.
    QString title;
    TProject *project = createFromPreset(0, title);
    checkSavedUntilChanged(project, false, [this] { run("miNewAnimationLayer"); });
}

TEST_F(NewProjectMarkTest, ANewConnectedTileMapProjectCountsAsSavedUntilChanged)
{
    TProject *host = open(writeProject(QStringLiteral("host.klp"), 32, 32, 1, false));
    ASSERT_NE(host, nullptr);
    turnIntoTileMap(host);
    for (const bool unchanged : {true, false}) {
        SCOPED_TRACE(unchanged ? "unchanged" : "a stroke");
        bool made = false;
        FAnswerer.answerOnce("TDlgTileMapConnectedProjects", [&](QWidget &window) {
            auto &dialog = static_cast<TDlgTileMapConnectedProjects &>(window);
            FAnswerer.answerOnce("TDlgCreateNewConnectedTileMapProject", [&made](QWidget &created) {
                static_cast<TDlgCreateNewConnectedTileMapProject &>(created).btnOk->click();
                made = true;
            });
            dialog.btnAddNewProject->click();
            dialog.OkBtn->click();
        });
        switchTo(host);
        const int32_t before = projectManager()->getCount();
        // The project made the first time was closed unchanged, never written: the host's window
        // says it is gone from the list.
        if (!unchanged)
            expectMessageBox(QStringLiteral("was not found"));
        FForm->triggerItem("miConnectedTileMapProjects");
        letTimePass();
        ASSERT_TRUE(made) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(projectManager()->getCount(), before + 1);
        TProject *created = projectManager()->getProject(before);
        ASSERT_NE(created, host);
        ASSERT_TRUE(created->isTileMappingEnabled());
        // The host's list of connected projects changed: that is the host's to save.
        EXPECT_TRUE(host->unsavedChanges());
        checkSavedUntilChanged(created, unchanged, [&] { stroke(*created); });
    }
}

} // namespace
