// The windows as a user sees them in the running program: the pictures of the tool windows' title
// buttons and of the colour and gradient buttons, the colour swatches on a monitor of another
// resolution, the layers window after a drag, the palette window in edit mode after a project
// switch, the Find commands dialog, and a palette file cut in the middle of a line.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QTreeWidget>

#include <memory>

#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"
#include "core/GlobalDefinitions.h"
#include "core/ui/ToolingForm.h"
#include "core/ui/UiUtils.h"
#include "core/ui/VisualResources.h"
#include "image/ColorTable.h"
#include "mainwindow/ui/ShortcutDialogs.h"

namespace {

QImage pictureOf(const QIcon &icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(side, side), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The palette of the active layer's active colour frame.
TRGBTable8 activeLayerColorTable(TProject &project)
{
    const TFramePlanes &planes = *project.getLayerStack().getActiveLayer()->framePlanes();
    return *planes.getFrame(fctIndexedColor, project.getActiveFrameIndex())->getRgbTablePtr();
}

QImage pictureOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class WindowsAsShownInProgramTest : public ProgramLifetimeTest {
protected:
    template <class T>
    static T *toolWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *found = dynamic_cast<T *>(window))
                return found;
        return nullptr;
    }

    // The parts of the widget that lie outside its window, as a text for the failure message.
    static QString outsideOfWindow(const QWidget &widget)
    {
        const QWidget *window = widget.window();
        const QRect inWindow(widget.mapTo(window, QPoint(0, 0)), widget.size());
        if (window->rect().contains(inWindow))
            return QString();
        return QStringLiteral("%1 at %2,%3 %4x%5 in a window of %6x%7")
            .arg(widget.objectName())
            .arg(inWindow.x())
            .arg(inWindow.y())
            .arg(inWindow.width())
            .arg(inWindow.height())
            .arg(window->width())
            .arg(window->height());
    }
};

// --- icons ---------------------------------------------------------------------------------------

// The title bar buttons of every tool window show the icon sheet's pin, options and close pictures,
// each in its normal and disabled state.
TEST_F(WindowsAsShownInProgramTest, ToolWindowTitleButtonsShowTheIconSheetsPictures)
{
    showEveryToolWindow();
    const TIconHandler &sheet = *visualResources()->iconHandlerMulti16x16;
    ASSERT_GT(sheet.count(), 47);
    const std::pair<const char *, int32_t> buttons[] = {
        {"btnPinWindow", 36}, {"btnWindowOptions", 40}, {"btnCloseWindow", 44}};
    ASSERT_FALSE(toolingForms.empty());
    for (TToolingForm *window : toolingForms)
        for (const auto &[name, index] : buttons) {
            SCOPED_TRACE(window->objectName().toStdString() + " " + name);
            auto *button = window->findChild<QToolButton *>(QLatin1String(name));
            ASSERT_NE(button, nullptr);
            const int side = sheet.cellSize();
            EXPECT_EQ(pictureOf(button->icon(), side), pictureOf(sheet.pixmap(index)));
            EXPECT_EQ(pictureOf(button->icon(), side, QIcon::Disabled), pictureOf(sheet.pixmap(index + 2)));
        }
}

// The colour and gradient buttons of the main window show their pictures of the icon sheets.
TEST_F(WindowsAsShownInProgramTest, ColourAndGradientButtonsShowTheIconSheetsPictures)
{
    const TIconHandler &multi = *visualResources()->iconHandlerMulti16x16;
    const TIconHandler &single = *visualResources()->iconHandlerSingle13x13;
    struct TButtonIcon {
        const char *name;
        const TIconHandler *sheet;
        int32_t index;
    };
    const TButtonIcon buttons[] = {
        {"FlipColorsBtn", &multi, 0},
        {"GradFlipBtn", &multi, 4},
        {"btnGradientColorCyclingEnabled", &multi, 8},
        {"btnPlayColorCycling", &multi, 64},
        {"btnGradientEnabledForMultiShade", &multi, 68},
        {"btnSelectGradient", &multi, 72},
        {"DefColors", &single, 7},
    };
    for (const TButtonIcon &b : buttons) {
        SCOPED_TRACE(b.name);
        auto *button = FForm->findChild<QToolButton *>(QLatin1String(b.name));
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_EQ(pictureOf(button->icon(), b.sheet->cellSize()), pictureOf(b.sheet->pixmap(b.index)));
    }
}

// --- monitor resolution --------------------------------------------------------------------------

// When the window reaches a monitor of another resolution, or its monitor's resolution changes,
// the colour under the cursor is cleared and the two drawing colours are drawn afresh; a move to a
// monitor of the same resolution, or a hidden window, keeps the pictures.
TEST_F(WindowsAsShownInProgramTest, AnotherMonitorResolutionRedrawsTheColourSwatches)
{
    const TDpiAwareness awareness = preferences.dpiAwareness;
    preferences.dpiAwareness = dpiPerMonitor;
    setMonitorDpiOverrideForTests(96);
    struct TRestore {
        TDpiAwareness awareness;
        ~TRestore()
        {
            setMonitorDpiOverrideForTests(0);
            preferences.dpiAwareness = awareness;
        }
    } restore{awareness};
    QLabel *foreground = FForm->findChild<QLabel *>(QStringLiteral("FG"));
    QLabel *background = FForm->findChild<QLabel *>(QStringLiteral("BG"));
    QLabel *underCursor = FForm->findChild<QLabel *>(QStringLiteral("imageColorUnderCursor"));
    ASSERT_TRUE(foreground && background && underCursor);
    // The first event after the start: the watcher learns the resolution the window is shown at.
    QEvent screenChange(QEvent::ScreenChangeInternal);
    QCoreApplication::sendEvent(FForm.get(), &screenChange);

    // The colour under the pointer, as moving it over the foreground swatch shows it.
    auto pointAtForeground = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(4, 4), foreground->mapToGlobal(QPointF(4, 4)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(foreground, &move);
        ASSERT_FALSE(underCursor->pixmap().isNull());
    };
    struct TStep {
        const char *what;
        int32_t dpi;
        bool bySignal; // the monitor's own change; else a move to another monitor
        bool redrawn;
    };
    const TStep steps[] = {
        {"moved to a monitor of 144 DPI", 144, false, true},
        {"moved to another monitor of 144 DPI", 144, false, false},
        {"the monitor changed to 120 DPI", 120, true, true},
        {"the monitor changed to 96 DPI", 96, true, true},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        pointAtForeground();
        const qint64 foregroundKey = foreground->pixmap().cacheKey();
        const qint64 backgroundKey = background->pixmap().cacheKey();
        setMonitorDpiOverrideForTests(step.dpi);
        if (step.bySignal)
            emit FForm->screen()->logicalDotsPerInchChanged(step.dpi);
        else
            QCoreApplication::sendEvent(FForm.get(), &screenChange);
        EXPECT_EQ(underCursor->pixmap().isNull(), step.redrawn);
        EXPECT_EQ(foreground->pixmap().cacheKey() != foregroundKey, step.redrawn);
        EXPECT_EQ(background->pixmap().cacheKey() != backgroundKey, step.redrawn);
        EXPECT_FALSE(foreground->pixmap().isNull());
        EXPECT_FALSE(background->pixmap().isNull());
    }

    // A hidden window keeps its pictures.
    pointAtForeground();
    FForm->hide();
    setMonitorDpiOverrideForTests(144);
    QCoreApplication::sendEvent(FForm.get(), &screenChange);
    EXPECT_FALSE(underCursor->pixmap().isNull());
    FForm->show();
    letTimePass(1);
}

// --- layers window -------------------------------------------------------------------------------

// A layer dragged to a new place becomes the active one, and the blend-mode box and the opacity field
// show its values, which their edits now change.
TEST_F(WindowsAsShownInProgramTest, ADraggedLayerShowsItsBlendModeAndOpacity)
{
    TProject *project = openProject(16, 16);
    ASSERT_NE(project, nullptr);
    run("miNewAnimationLayer");
    run("miNewAnimationLayer");
    TProjectLayerStack &stack = project->getLayerStack();
    ASSERT_EQ(stack.count(), 3);
    auto *layers = toolWindow<TDlgLayers>();
    ASSERT_NE(layers, nullptr);
    if (!layers->isVisible())
        run("miShowLayerWindow");
    ASSERT_TRUE(layers->isVisible());
    TFrameLayerList &list = *layers->FFrameLayerList;

    // The layer to drag has a blend mode and an opacity of its own.
    QString modeId;
    for (int i = 1; i < layers->comboBoxBlendMode->count() && modeId.isEmpty(); ++i)
        modeId = layers->comboBoxBlendMode->itemData(i).toString();
    ASSERT_FALSE(modeId.isEmpty());
    TProjectLayer *dragged = stack.layerAt(0);
    TProjectLayer *other = stack.layerAt(2);
    dragged->setBlendModeId(modeId);
    dragged->opacity = 40;
    list.redrawList();

    auto mouse = [](QWidget *target, QEvent::Type type, int y, Qt::MouseButtons buttons) {
        const QPointF at(10, y);
        QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    // The other layer clicked: the window shows its values.
    QWidget *otherRow = list.findEntry(other)->labelDummyForOverallAccess;
    mouse(otherRow, QEvent::MouseButtonPress, 10, Qt::LeftButton);
    mouse(otherRow, QEvent::MouseButtonRelease, 10, Qt::NoButton);
    letTimePass(1);
    ASSERT_EQ(stack.getActiveLayer(), other);
    ASSERT_EQ(layers->comboBoxBlendMode->currentIndex(), 0);
    ASSERT_EQ(layers->spinEditOpacity->value(), 100);

    // The first layer dragged below the last one; the drag ends in a drop on that row.
    list.setDragStartHookForTesting([&list, other](TFrameLayerListEntry *source, bool) {
        list.findEntry(other)->dragDropAt(TFrameLayerListEntry::rowHeight - 3, source);
    });
    QWidget *draggedRow = list.findEntry(dragged)->labelDummyForOverallAccess;
    mouse(draggedRow, QEvent::MouseButtonPress, 5, Qt::LeftButton);
    // The release ends the drag; the row never sees it.
    mouse(draggedRow, QEvent::MouseMove, 20, Qt::LeftButton);
    list.setDragStartHookForTesting({});
    letTimePass(1);
    ASSERT_EQ(stack.layerAt(2), dragged);

    EXPECT_EQ(stack.getActiveLayer(), dragged);
    EXPECT_EQ(layers->comboBoxBlendMode->currentData().toString(), modeId);
    EXPECT_EQ(layers->spinEditOpacity->value(), 40);
    // An edit of the field goes to the layer it shows.
    layers->spinEditOpacity->setValue(70);
    letTimePass(1);
    EXPECT_EQ(dragged->opacity, 70);
    EXPECT_EQ(other->opacity, 100);
}

// --- palette window ------------------------------------------------------------------------------

// The palette window editing colours keeps its grid and its page tabs inside the window when the user
// switches to another project, and back.
TEST_F(WindowsAsShownInProgramTest, ThePaletteWindowInEditModeKeepsItsContentInsideAfterAProjectSwitch)
{
    const QString secondFile = writeProject(QStringLiteral("second.klp"), 48, 32, 2, true);
    TProject *first = open(writeProject(QStringLiteral("first.klp"), 32, 24, 1, false));
    ASSERT_NE(first, nullptr);
    auto *palette = toolWindow<TDlgFloatingPalette>();
    ASSERT_NE(palette, nullptr);
    if (!palette->isVisible())
        run("miShowPaletteWindow");
    ASSERT_TRUE(palette->isVisible());
    palette->tabControlOverallEditSwitch->setCurrentIndex(1);
    palette->PageControlModes->setCurrentIndex(2);
    letTimePass();
    // Opening the second project switches to it; there the alpha palette is shown for a while.
    TProject *second = open(secondFile);
    ASSERT_NE(second, nullptr);
    for (const int step : {0, 1, 2, 3, 4}) {
        TProject *project = step % 2 == 0 ? second : first;
        if (currentProject != project)
            switchTo(project);
        // The layers window's plane choice, as the user picks it.
        if (step == 2 || step == 4) {
            auto *layers = toolWindow<TDlgLayers>();
            ASSERT_NE(layers, nullptr);
            const int choice = step == 2 ? 2 : 0;
            layers->ComboBoxLayerEditSelect->setCurrentIndex(choice);
            emit layers->ComboBoxLayerEditSelect->activated(choice);
            ASSERT_EQ(project->getLayerStack().planeEditMode(), step == 2 ? pemAlphaOnly : pemColorAndAlpha);
        }
        letTimePass();
        SCOPED_TRACE(step);
        ASSERT_TRUE(palette->isVisible());
        EXPECT_GE(palette->width(), palette->minimumSizeHint().width());
        const QRect firstCell = palette->editArea().grid().getColorSlotRect(0);
        EXPECT_TRUE(palette->PaintboxPalette->rect().contains(firstCell))
            << firstCell.x() << "," << firstCell.y() << " in " << palette->PaintboxPalette->width();
        if (project->getLayerStack().planeEditMode() == pemAlphaOnly)
            continue;
        for (QWidget *part : {static_cast<QWidget *>(palette->PaintboxPalette),
                              static_cast<QWidget *>(palette->PageControlModes),
                              static_cast<QWidget *>(palette->tabControlOverallEditSwitch)}) {
            ASSERT_TRUE(part->isVisible()) << part->objectName().toStdString();
            EXPECT_EQ(outsideOfWindow(*part), QString());
        }
    }
}

// --- Find commands -------------------------------------------------------------------------------

// The Find commands dialog opens wide enough for its three columns.
TEST_F(WindowsAsShownInProgramTest, TheFindCommandsDialogOpensWithItsColumnsShown)
{
    QSize shown;
    int columnsWidth = 0;
    int listWidth = 0;
    int rows = 0;
    FAnswerer.answerOnce("TDlgFindKeyboardShortCuts", [&](QWidget &window) {
        auto &dialog = static_cast<TDlgFindKeyboardShortCuts &>(window);
        shown = dialog.size();
        QTreeWidget *list = dialog.ListViewShortCuts;
        rows = list->topLevelItemCount();
        columnsWidth = list->header()->length();
        listWidth = list->viewport()->width();
        dialog.close();
    });
    FForm->triggerItem("shortcutFindShortcuts");
    letTimePass();
    ASSERT_GT(rows, 10);
    EXPECT_GE(listWidth, columnsWidth) << "dialog " << shown.width() << "x" << shown.height();
    EXPECT_GT(shown.height(), 200);
}

// --- palette files -------------------------------------------------------------------------------

// A text palette cut in the middle of a colour line is refused as damaged: the user is told and the
// palette stays as it was. The same file whole loads.
TEST_F(WindowsAsShownInProgramTest, APaletteFileCutInALineIsRefusedAsDamaged)
{
    TProject *project = openProject(16, 16);
    ASSERT_NE(project, nullptr);
    TRGBTable8 before = activeLayerColorTable(*project);
    struct TCase {
        const char *file;
        QByteArray text;
        bool loads;
    };
    const TCase cases[] = {
        // Whole first: the message-box answer it leaves unused is replaced by the next case's.
        {"whole.gpl", "GIMP Palette\nName: whole\n10 20 30\n40 50 60\n128 128 7\n", true},
        {"cut.pal", "JASC-PAL\r\n0100\r\n3\r\n11 21 31\r\n41 51 61\r\n128 128 ", false},
        {"cut.gpl", "GIMP Palette\nName: cut\n12 22 32\n42 52 62\n128 128", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file);
        const QString fileName = FHome.filePath(QString::fromLatin1(c.file));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        // Outlives the case: a message box answered later (none came) still has its text.
        auto message = std::make_shared<QString>();
        FAnswerer.answerOnce("QFileDialog",
                             [fileName](QWidget &window) { chooseFileIn(static_cast<QFileDialog &>(window), fileName); });
        FAnswerer.answerOnce("QMessageBox", [message](QWidget &window) {
            *message = static_cast<QMessageBox &>(window).text();
            static_cast<QMessageBox &>(window).accept();
        });
        run("miLoadColorPalette");
        letTimePass();
        const TRGBTable8 now = activeLayerColorTable(*project);
        if (c.loads) {
            EXPECT_TRUE(message->isEmpty()) << message->toStdString();
            EXPECT_EQ(now[2], (TRGBTableEntry{128, 128, 7, 0}));
            before = now;
        } else {
            EXPECT_TRUE(message->contains(getTextValue(QStringLiteral("STRING_CONST.003B")))) << message->toStdString();
            EXPECT_TRUE(rgbTablesEqual(now, before));
        }
    }
}

} // namespace
