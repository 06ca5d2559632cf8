// The gradient list dialog of Colours > Gradients...: the mouse wheel anywhere in it scrolls the
// list, also over the controls of its bottom panel, which it leaves alone.

#include "FrameColorCommandsFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "commands/ui/DlgGradients.h"
#include "commands/ui/FrameGradientList.h"

namespace {

using GradientsDialogWheelTest = FrameColorCommandsTest;

// Fills a project with gradients, opens the dialog through its menu command and, while it is
// shown, sends one wheel notch after another to controls of the bottom panel, noting the list's
// position after each. The positions and the gradient's settings are compared once the dialog has
// closed.
TEST_F(GradientsDialogWheelTest, TheWheelAnywhereInTheDialogScrollsTheListAndChangesNothingElse)
{
    TProject *project = newProject(1);
    TGradientCollection &all = *project->getGradients(fctIndexedColor);
    // The list must be long enough to scroll to 180, the furthest position expected below.
    while (all.getCount() < 40)
        all.addGradient();
    all.setSelectedGradient(all.getGradient(0));
    TGradient &selected = *all.getGradient(0);
    const int32_t speed = selected.speed;
    const bool cycling = selected.cycleEnabled;

    struct TStep {
        const char *over;
        int notches; // negative: towards the user (down)
        // Stays -1, which matches no expected position, if the callback ends before this step.
        int32_t scrolled = -1;
    };
    std::vector<TStep> steps = {{"speedScrollbar", -1}, {"labelCycleSpeed", -1}, {"btnAddGradient", -1},
                                {"speedScrollbar", 1},  {"BitBtn2", 1}};
    int32_t start = -1;
    whenShown<TDlgGradients>([&](TDlgGradients &dialog) {
        TFrameGradientList *list = dialog.frameGradientList();
        ASSERT_NE(list, nullptr);
        list->setScrollPosition(0);
        start = list->scrollPosition();
        for (TStep &step : steps) {
            auto *control = dialog.findChild<QWidget *>(QString::fromLatin1(step.over));
            ASSERT_NE(control, nullptr) << step.over;
            const QPoint inside = control->rect().center();
            // The widget the window system hands the wheel to, as under the pointer.
            QWidget *target = control->childAt(inside) ? control->childAt(inside) : control;
            // The event goes straight to the target, so its local position must be in the target's
            // coordinates. Qt counts 120 per notch: -1 gives -120, which scrolls down.
            QWheelEvent wheel(QPointF(target->mapFrom(control, inside)), QPointF(control->mapToGlobal(inside)), QPoint(),
                              QPoint(0, 120 * step.notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            step.scrolled = list->scrollPosition();
        }
        dialog.done(mrCancel);
    });
    run("miEditGradients", viaMenu);
    ASSERT_TRUE(FShown);

    EXPECT_EQ(start, 0);
    // The position carries over between steps at 60 a notch: three down reach 180, two up return
    // to 60.
    const int32_t expected[] = {60, 120, 180, 120, 60};
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].scrolled, expected[i]) << "over " << steps[i].over;
    EXPECT_EQ(selected.speed, speed);
    EXPECT_EQ(selected.cycleEnabled, cycling);
    EXPECT_TRUE(messages().empty()) << messages().front().toStdString();
}

} // namespace
