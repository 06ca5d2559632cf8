// Details of the main window and its tool windows as a user meets them in the running program:
// the layer window's visibility toggle, the hints of the canvas's coordinate display, the paint
// mode's colour cycle and colour swatches, and a long plug-in menu.

#include <gtest/gtest.h>

#include "../CanvasPixels.h"
#include "../ProgramFixture.h"

#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

#include "canvas/CanvasDrawingFramework.h"
#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/FrameCoordinateDisplay.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameLayerList.h"
#include "core/RecentFiles.h"
#include "core/SharedGlobalUIValues.h"
#include "core/StringMap.h"
#include "core/TextTable.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"
#include "painting/BitmapBrush.h"

namespace {

constexpr int pluginCount = 30;

// A language file and a plug-in list next to the program, as a translator and a user leave them.
class WindowDetailsProgramTest : public ProgramLifetimeTest {
protected:
    WindowDetailsProgramTest()
    {
        const QString program = FHome.filePath(QStringLiteral("program"));
        QDir().mkpath(program);
        TStringMap language;
        language.put(QStringLiteral("karvello.languagename^"), QStringLiteral("test"));
        for (const THint &hint : hints)
            language.put(QString::fromLatin1(hint.key), QStringLiteral("Translated ") + QString::fromLatin1(hint.label));
        language.save(program + QStringLiteral("/karvell.lang"), true);

        QFile plugins(program + QStringLiteral("/plugins.ini"));
        if (plugins.open(QIODevice::WriteOnly)) {
            QByteArray text("[plugins]\r\n");
            for (int n = 1; n <= pluginCount; ++n)
                text += QStringLiteral("plugin%1_name=Plug-in %1\r\nplugin%1_exe=missing%1.py\r\n").arg(n).toUtf8();
            plugins.write(text);
        }
    }

    struct THint {
        const char *key;
        const char *label;
        QLabel *TFrameCoordinateDisplay::*member;
    };
    static constexpr THint hints[] = {
        {"STRING_CONST.coordinateDisplay.hint.cursorPosition", "labelCanvasPosition",
         &TFrameCoordinateDisplay::labelCanvasPosition},
        {"STRING_CONST.coordinateDisplay.hint.startPosition", "labelStartPosition",
         &TFrameCoordinateDisplay::labelStartPosition},
        {"STRING_CONST.coordinateDisplay.hint.endPosition", "labelEndPosition",
         &TFrameCoordinateDisplay::labelEndPosition},
        {"STRING_CONST.coordinateDisplay.hint.objectSize", "labelObjectSize", &TFrameCoordinateDisplay::labelObjectSize},
        {"STRING_CONST.coordinateDisplay.hint.angle", "lableAngle", &TFrameCoordinateDisplay::lableAngle},
    };

    static TDlgLayers *layerWindow()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *layers = dynamic_cast<TDlgLayers *>(window); layers && layers->isVisible())
                return layers;
        return nullptr;
    }

    // A press and release on the row's visibility toggle, with the button and the keys held.
    static void clickToggle(TFrameLayerListEntry &row, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
    {
        QToolButton *toggle =
            row.btnToggleVisibility->isVisible() ? row.btnToggleVisibility : row.btnToggleVisibilityInactive;
        const QPointF at(toggle->width() / 2.0, toggle->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, toggle->mapToGlobal(at), button, button, modifiers);
        QCoreApplication::sendEvent(toggle, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, toggle->mapToGlobal(at), button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(toggle, &release);
    }

    static QStringList visibleLayers(TProject &project)
    {
        QStringList visible;
        for (const auto &layer : project.getLayerStack().layers())
            if (layer->isVisible())
                visible << layer->id();
        return visible;
    }
};

// Alt with the right button on a layer's visibility toggle does what Alt with the left one
// does: only that layer is shown, and the same gesture again brings the others back. The right
// button alone leaves the layers as they are.
TEST_F(WindowDetailsProgramTest, AltRightClickOnTheVisibilityToggleShowsOnlyThatLayer)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    FForm->triggerItem("miNewAnimationLayer");
    FForm->triggerItem("miNewAnimationLayer");
    letTimePass();
    ASSERT_EQ(project->getLayerStack().layers().size(), 3u);
    showEveryToolWindow();
    TDlgLayers *window = layerWindow();
    ASSERT_NE(window, nullptr);
    TProjectLayer *middle = project->getLayerStack().layers()[1].get();
    const QStringList all = visibleLayers(*project);
    ASSERT_EQ(all.size(), 3);

    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button == Qt::LeftButton ? "left" : "right");
        TFrameLayerListEntry *row = window->FFrameLayerList->findEntry(middle);
        ASSERT_NE(row, nullptr);
        clickToggle(*row, button, Qt::AltModifier);
        letTimePass(1);
        EXPECT_EQ(visibleLayers(*project), QStringList{middle->id()});
        EXPECT_TRUE(project->getLayerStack().isSoloModeEnabled(middle->id()));
        row = window->FFrameLayerList->findEntry(middle);
        ASSERT_NE(row, nullptr);
        clickToggle(*row, button, Qt::AltModifier);
        letTimePass(1);
        EXPECT_EQ(visibleLayers(*project), all);
    }
    TFrameLayerListEntry *row = window->FFrameLayerList->findEntry(middle);
    ASSERT_NE(row, nullptr);
    clickToggle(*row, Qt::RightButton, Qt::NoModifier);
    letTimePass(1);
    EXPECT_EQ(visibleLayers(*project), all);
}

// The coordinate display's hints are named texts of the table: the language file reaches them.
TEST_F(WindowDetailsProgramTest, CoordinateDisplayHintsComeFromTheLanguageFile)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    TDrawingAreaFrame *view = mainCanvasView();
    ASSERT_NE(view, nullptr);
    TFrameCoordinateDisplay *display = view->coordinateDisplayFrame();
    ASSERT_NE(display, nullptr);
    for (const THint &hint : hints) {
        SCOPED_TRACE(hint.key);
        QLabel *label = display->*hint.member;
        EXPECT_EQ(label->objectName(), QString::fromLatin1(hint.label));
        EXPECT_EQ(label->toolTip(), QStringLiteral("Translated ") + QString::fromLatin1(hint.label));
    }
}

// A paint-mode setting changed while cycling colours starts the cycle again at the gradient's
// first colour, as choosing the mode does; in another mode the colours stay.
TEST_F(WindowDetailsProgramTest, ChangedPaintModeSettingRestartsTheColourCycle)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    TGradient *gradient = project->getGradients()->selectedGradient();
    ASSERT_NE(gradient, nullptr);
    gradient->setRange(20, 27);
    FForm->triggerItem("miPaintModeColorCycle");
    letTimePass(1);
    ASSERT_EQ(canvasDrawingFramework()->getPaintMode(), PMCycle);
    for (const char *item : {"shortCutEnableRealtimeDitherHalftone", "shortCutPaintTransparencyLockEnabled",
                             "shortCutPaintTransparencyLockTypeTransparent"}) {
        SCOPED_TRACE(item);
        // Where strokes left the cycle.
        gradient->setCycleIndex(5);
        FForm->selectForegroundColor(25, false);
        bitmapBrush()->setColors(25, bitmapBrush()->transparentColor());
        FForm->triggerItem(item);
        letTimePass(1);
        EXPECT_EQ(canvasDrawingFramework()->getPaintMode(), PMCycle);
        EXPECT_EQ(gradient->currentCycleIndex(), 0);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 20);
        EXPECT_EQ(bitmapBrush()->color(), 20);
    }
    FForm->triggerItem("miPaintModePaint");
    letTimePass(1);
    FForm->selectForegroundColor(25, false);
    FForm->triggerItem("shortCutEnableRealtimeDitherHalftone");
    letTimePass(1);
    EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), 25);
}

// A colour forced transparent (picked in a project with transparency) shows as the colour in a
// project that has no transparency, and as the chequer where transparency exists.
TEST_F(WindowDetailsProgramTest, ForcedTransparentColourShowsAsTheColourWhereNothingIsTransparent)
{
    TProject *withAlpha = open(writeProject(QStringLiteral("alpha.klp"), 16, 12, 1, true));
    ASSERT_NE(withAlpha, nullptr);
    TProject *plain = openProject(16, 12);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->getLayerStack().getActiveLayer()->transparentColor(), -1);
    const auto swatch = [this] { return FForm->FG->pixmap().toImage(); };
    const auto chequered = [&swatch] {
        const QImage image = swatch();
        return image.pixel(3, 3) != image.pixel(11, 3);
    };

    switchTo(withAlpha);
    FForm->selectForegroundColor(9, false);
    sharedGlobalUIValues->setForceForegroundColorTransparent(true);
    FForm->updateColorSelectors(true, true);
    EXPECT_TRUE(chequered());

    switchTo(plain);
    ASSERT_TRUE(sharedGlobalUIValues->forceForegroundColorTransparent());
    FForm->updateColorSelectors(true, true);
    EXPECT_FALSE(chequered());
    const TRGBTableEntry &entry = (*activeColorFrame(*plain).getRgbTablePtr())[9];
    const QImage image = swatch();
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xFFFFFFu,
              qRgb(entry.red, entry.green, entry.blue) & 0xFFFFFFu);
}

// The plug-in menu holds 24 entries and then a "More" entry with the next ones, so that a long
// list never makes one column taller than the screen; each entry starts its own plug-in.
TEST_F(WindowDetailsProgramTest, LongPluginListContinuesInAMoreSubmenu)
{
    // As the program's start does.
    loadPluginList();
    ASSERT_EQ(pluginSettings.pplugincount, pluginCount);
    FForm->AddPlugins();
    QAction *plugins = FForm->menuItem(QStringLiteral("miPlugins"));
    ASSERT_NE(plugins, nullptr);
    EXPECT_TRUE(plugins->isEnabled());
    QMenu *menu = plugins->menu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> first = menu->actions();
    ASSERT_EQ(first.size(), 25);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(first[i]->text(), QStringLiteral("Plug-in %1").arg(i + 1));
    QMenu *more = first[24]->menu();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(first[24]->text(), getTextValue(QStringLiteral("STRING_CONST.mainForm.pluginMenuMore")));
    const QList<QAction *> second = more->actions();
    ASSERT_EQ(second.size(), pluginCount - 24);
    EXPECT_EQ(second.front()->text(), QStringLiteral("Plug-in 25"));
    EXPECT_EQ(second.back()->objectName(), QStringLiteral("miPlugin_%1").arg(pluginCount));
    // Built again, the menu has each entry once.
    FForm->DeletePlugins();
    FForm->AddPlugins();
    EXPECT_EQ(menu->actions().size(), 25);
    EXPECT_EQ(FForm->findChildren<QAction *>(QStringLiteral("miPlugin_%1").arg(pluginCount)).size(), 1);

    collectMessages();
    FForm->menuItem(QStringLiteral("miPlugin_%1").arg(pluginCount))->trigger();
    letTimePass(1);
    EXPECT_EQ(FMessages, QStringList{getTextValue(QStringLiteral("STRING_CONST.01A1"))});
}

} // namespace
