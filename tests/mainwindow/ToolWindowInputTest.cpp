// Input that the main window hands on to the tool windows or takes for the canvas: the wheel over
// windows that scroll with it themselves, and the clear requester's key.

#include "FrameColorCommandsFixture.h"

#include <QCursor>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <initializer_list>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "commands/ui/DlgGradientSelect.h"
#include "commands/ui/DlgLayers.h"
#include "commands/ui/FrameGradientList.h"
#include "project/ui/FrameRangeAndLayerSelection.h"
#include "tilemap/ui/DlgTilePalette.h"
#include "tools/ui/DlgBrushContainer.h"
#include "tools/ui/MouseWheelForms.h"

namespace {

// The wheel over a window that scrolls with it is that window's: the program-wide wheel action
// (here: the next drawing colour) leaves it alone. Over a window without a wheel of its own the
// action runs.
TEST_F(FrameColorCommandsTest, WheelOverAWindowThatScrollsWithItIsLeftToIt)
{
    TProject *project = newProject(3);
    registerMouseWheelForms();
    struct TRestore {
        TPreferences saved = preferences;
        ~TRestore()
        {
            unregisterMouseWheelForms();
            preferences = saved;
        }
    } restore;
    // Qt keeps the modifiers of the last key event sent as the held ones (an earlier test's
    // Alt+key leaves Alt "held"): the same action for every modifier.
    preferences.mouseWheelOption = mwoSwitchColor;
    preferences.mouseWheelOptionShift = mwoSwitchColor;
    preferences.mouseWheelOptionCtrl = mwoSwitchColor;
    preferences.mouseWheelOptionAlt = mwoSwitchColor;
    // Only the tool windows lie where the pointer goes.
    FForm->hide();

    struct Case {
        const char *name;
        QWidget *window;
        bool ownWheel;
    };
    const Case cases[] = {
        {"layers", new TDlgLayers(FForm.get()), true},                    // owned by the form
        {"tile palette", new TDlgTilePalette(FForm.get()), true},         // owned by the form
        {"brush container", new TDlgBrushContainer(FForm.get()), true},   // owned by the form
        {"gradient select", new TDlgGradientSelect(FForm.get(), project), true}, // owned by the form
        {"palette (no wheel)", new TDlgFloatingPalette(FForm.get()), false}, // owned by the form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.window->setGeometry(20, 20, 360, 260);
        c.window->show();
        const QPoint inside = c.window->mapToGlobal(QPoint(c.window->width() / 2, c.window->height() / 2));
        QCursor::setPos(inside);
        ASSERT_EQ(QApplication::topLevelAt(QCursor::pos()), c.window);
        QWidget *target = QApplication::widgetAt(inside);
        ASSERT_NE(target, nullptr);

        const int32_t color = sharedGlobalUIValues->getForegroundDrawingColor();
        QWheelEvent wheel(QPointF(target->mapFromGlobal(inside)), QPointF(inside), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.ownWheel ? color : (color + 1) % 256);
        c.window->hide();
    }
}

// The wheel's gradient-colour action over the canvas passes over the gradient's slots without a
// palette index, on in the wheel's direction; a gradient without any leaves the colours.
TEST_F(FrameColorCommandsTest, WheelOverTheCanvasStepsOnlyToGradientSlotsWithAnIndex)
{
    TProject *project = newProject(1);
    struct TRestore {
        TPreferences saved = preferences;
        ~TRestore() { preferences = saved; }
    } restore;
    // The same action whatever modifiers Qt takes as held.
    preferences.mouseWheelOption = mwoSwitchGradientColor;
    preferences.mouseWheelOptionShift = mwoSwitchGradientColor;
    preferences.mouseWheelOptionCtrl = mwoSwitchGradientColor;
    preferences.mouseWheelOptionAlt = mwoSwitchGradientColor;
    QWidget *box = FCanvas->drawingAreaFrame->paintBox();
    ASSERT_TRUE(box->isVisible());
    const auto wheel = [box](int notches) {
        const QPointF at(box->width() / 2.0, box->height() / 2.0);
        QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &event);
    };

    const struct {
        const char *name;
        std::vector<int32_t> indices; // -1: an auto slot without index
        int32_t startSlot;
        int notches;
        int32_t color; // the foreground and brush colour afterwards
        int32_t slot;  // the cycle position afterwards
    } cases[] = {
        {"forward past the end", {10, 20, -1}, 1, 1, 10, 0},
        {"backward past the end", {10, 20, -1}, 0, -1, 20, 1},
        {"forward over the start", {-1, -1, 30, 40}, 3, 1, 30, 2},
        {"backward over the start", {-1, -1, 30, 40}, 2, -1, 40, 3},
        {"no slot with an index", {-1, -1}, 0, 1, 5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TGradient *gradient = selectedGradientWithSlots(*project, c.indices);
        ASSERT_NE(gradient, nullptr);
        gradient->setCycleIndex(c.startSlot);
        FForm->selectForegroundColor(5, false);
        bitmapBrush()->setColors(5, bitmapBrush()->transparentColor());
        wheel(c.notches);
        EXPECT_EQ(sharedGlobalUIValues->getForegroundDrawingColor(), c.color);
        EXPECT_EQ(bitmapBrush()->color(), c.color);
        EXPECT_EQ(gradient->currentCycleIndex(), c.slot);
    }
}

// Shift+K asks which frames and layers to clear, and clears them in the background colour. The
// current frame is offered, and the user may choose other frames.
TEST_F(FrameColorCommandsTest, ClearRequesterKeyAsksAndClearsTheChosenFrames)
{
    TProject *project = newProject(3);
    numberFrames(*project);
    const int32_t background = 9;
    sharedGlobalUIValues->setBackgroundDrawingColor(background);
    ASSERT_EQ(sharedGlobalUIValues->backgroundColor(), background);
    whenShown<TDlgFrameRange>([](TDlgFrameRange &dialog) {
        TFrameRangeAndLayerSelection &panel = *dialog.frameRangeAndLayerSelection;
        for (QWidget *control : std::initializer_list<QWidget *>{panel.FirstFrameSpin, panel.LastFrameSpin,
                                                                 panel.btnAll, panel.btnRange, panel.btnCurrent})
            EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_EQ(panel.FirstFrameSpin->value(), 1);
        EXPECT_EQ(panel.LastFrameSpin->value(), 1);
        // Typed, as a user does: a control that is not enabled takes no keys.
        panel.LastFrameSpin->selectAll();
        QTest::keyClicks(panel.LastFrameSpin, QStringLiteral("2"));
        dialog.OKBtn->click();
    });
    run("shortCutClearRequester", viaKey);
    ASSERT_TRUE(FShown);
    EXPECT_EQ(colorFrame(*project, 1).getPixel(0, 0), background);
    EXPECT_EQ(colorFrame(*project, 2).getPixel(0, 0), background);
    EXPECT_EQ(colorFrame(*project, 3).getPixel(0, 0), 3);
    EXPECT_TRUE(project->unsavedChanges());
}

} // namespace
