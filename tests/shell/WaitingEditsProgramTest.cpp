// A colour typed in the palette window's colour field reaches the frame only with the window's
// preview timer. Whatever comes before the timer (a wheel turn over the canvas to the next frame,
// the system ending the program) must still find the colour and keep it, as a step of the frame it
// was typed for.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <csignal>

#include "canvas/ui/DrawingAreaFrame.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "core/Folders.h"
#include "fileio/ProjectManager.h"
#include "image/ColorTable.h"
#include "shell/ProgramEnd.h"
#include "shell/ui/ProgramEndHandling.h"

namespace {

class WaitingEditsProgramTest : public ProgramLifetimeTest {
protected:
    // The palette window shown on its editing side's RGB page, the colour typed over the field's
    // text as a user types it: the preview timer has not run yet.
    TDlgFloatingPalette &typeColour(const QString &text)
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        EXPECT_NE(palette, nullptr);
        if (!palette->isVisible())
            FForm->triggerItem("miShowPaletteWindow");
        palette->activateWindow();
        QTabBar *side = palette->tabControlOverallEditSwitch;
        QTest::mouseClick(side, Qt::LeftButton, Qt::NoModifier, side->tabRect(1).center());
        QTabBar *pages = palette->PageControlModes->tabBar();
        QTest::mouseClick(pages, Qt::LeftButton, Qt::NoModifier, pages->tabRect(TDlgFloatingPalette::pgRGB).center());
        letTimePass();
        QTest::mouseClick(palette->editWebColor, Qt::LeftButton);
        // The keys go to the field, not to the program's shortcuts.
        EXPECT_TRUE(QTest::qWaitFor([palette] { return palette->editWebColor->hasFocus(); }));
        palette->editWebColor->selectAll();
        QTest::keyClicks(palette->editWebColor, text);
        return *palette;
    }

    static QString colourOf(const TProject &project, int32_t frame, int32_t index)
    {
        const TRGBTableEntry entry = project.getLayerStack()
                                         .layerAt(0)
                                         ->framePlanes()
                                         ->getFrame(fctIndexedColor, frame)
                                         ->getRgbTablePtr()
                                         ->at(size_t(index));
        return QStringLiteral("%1 %2 %3").arg(entry.red).arg(entry.green).arg(entry.blue);
    }
};

// The wheel over the canvas turns to the next frame at once after the typing: the typed colour
// is a step of frame 1, which Undo and Redo take back and bring again.
TEST_F(WaitingEditsProgramTest, AColourTypedAndAtOnceAWheelFrameSwitchIsKeptAsAStep)
{
    const TMouseWheelOptions wheelBefore = preferences.mouseWheelOption;
    preferences.mouseWheelOption = mwoSwitchFrame;
    TProject *project = open(writeProject(QStringLiteral("frames.klp"), 32, 24, 3, false));
    ASSERT_NE(project, nullptr);
    TDrawingAreaFrame *view = showWhole(*project);
    ASSERT_NE(view, nullptr);
    TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
    ASSERT_NE(palette, nullptr);
    const int32_t position = project->operationHistory()->getPosition();
    const int32_t index = palette->editArea().foregroundIndex();
    const QString before = colourOf(*project, 1, index);
    ASSERT_NE(before, QStringLiteral("64 160 200"));

    typeColour(QStringLiteral("40A0C8"));
    QWidget *box = view->paintBox();
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(box, &wheel);
    letTimePass();
    preferences.mouseWheelOption = wheelBefore;

    ASSERT_NE(project->getActiveFrameIndex(), 1);
    EXPECT_EQ(colourOf(*project, 1, index), QStringLiteral("64 160 200"));
    EXPECT_EQ(project->operationHistory()->getPosition(), position + 1);
    EXPECT_TRUE(project->unsavedChanges());
    run("miUndo");
    EXPECT_EQ(colourOf(*project, 1, index), before);
    run("miRedo");
    EXPECT_EQ(colourOf(*project, 1, index), QStringLiteral("64 160 200"));
}

// The system ends the program right after the typing: the backup written for the next start
// holds the typed colour, though the project had no other change.
TEST_F(WaitingEditsProgramTest, AColourTypedJustBeforeTheSystemEndsTheProgramIsInTheBackup)
{
    TProject *project = openProject(16, 12);
    ASSERT_NE(project, nullptr);
    const TProgramEndHandling handling(*FForm);
    ASSERT_TRUE(handling.isInstalled());
    const int32_t index = TDlgFloatingPalette::instance()->editArea().foregroundIndex();
    ASSERT_NE(colourOf(*project, 1, index), QStringLiteral("200 100 32"));
    typeColour(QStringLiteral("C86420"));

    ASSERT_EQ(::raise(SIGTERM), 0);
    letTimePass();

    ASSERT_TRUE(applicationClosing);
    const QDir folder(getUserDataFolder());
    const QStringList backups = folder.entryList({QStringLiteral("emergency_backup_*.klp")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << "no backup of the typed colour";
    TProject *backup = projectManager()->load(folder.absoluteFilePath(backups.front()), false);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(colourOf(*backup, 1, index), QStringLiteral("200 100 32"));
}

} // namespace
