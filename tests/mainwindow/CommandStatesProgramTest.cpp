// What the main window's commands and controls offer in the running program, started the way the
// program starts itself: one handler per command, items that need a project, a cancelled video
// export, the controls a waiting tool keeps locked, and the captions of the lower bar and the
// recent files.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QFileDialog>
#include <QFontMetrics>

#include "canvas/ui/DrawingAreaFrame.h"
#include "canvas/ui/FrameTimeLine.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "tools/ui/Toolbox.h"

namespace {

class CommandStatesProgramTest : public ProgramLifetimeTest {
protected:
    bool enabled(const char *item) const
    {
        QAction *action = FForm->menuItem(QString::fromLatin1(item));
        EXPECT_NE(action, nullptr) << item;
        return action && action->isEnabled();
    }

    int timesSeen(const char *className) const
    {
        int count = 0;
        for (const QString &window : FAnswerer.seen)
            if (window.startsWith(QString::fromLatin1(className) + QLatin1Char(' ')))
                ++count;
        return count;
    }

    // The next file dialog picks the file with the first filter that offers its extension.
    void answerFileDialog(const QString &fileName)
    {
        FAnswerer.answerOnce("QFileDialog", [fileName](QWidget &window) {
            auto &dialog = static_cast<QFileDialog &>(window);
            const QString mask = QStringLiteral("*.") + QFileInfo(fileName).suffix();
            for (const QString &filter : dialog.nameFilters())
                if (filter.contains(mask, Qt::CaseInsensitive)) {
                    dialog.selectNameFilter(filter);
                    break;
                }
            chooseFileIn(dialog, fileName);
        });
    }

    QToolButton *button(const char *name) const { return FForm->findChild<QToolButton *>(QString::fromLatin1(name)); }
};

// --- one handler per command ---------------------------------------------------------------------

// Brush > Transparent color... and Colors > Gradients... open their dialog once; a handler added
// later for an item that has one is refused and never runs.
TEST_F(CommandStatesProgramTest, EachCommandOpensItsDialogOnceAndASecondHandlerIsRefused)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    struct Case {
        const char *item;
        const char *dialog;
    };
    for (const Case c : {Case{"miChangeBrushTransparentColor", "TDlgTransparentColor"},
                         Case{"miEditGradients", "TDlgGradients"}}) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(enabled(c.item));
        int extraRuns = 0;
        FForm->registerCommand(c.item, [&extraRuns] { ++extraRuns; });
        FAnswerer.seen.clear();
        FForm->triggerItem(c.item);
        letTimePass();
        EXPECT_EQ(timesSeen(c.dialog), 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(extraRuns, 0);
    }
}

// --- items that need a project -------------------------------------------------------------------

// The File menu's frame imports need a layer with frames: off at the start and once the last
// project is closed, on while a picture is open.
TEST_F(CommandStatesProgramTest, FrameImportsAreOffWithoutAProject)
{
    const char *const items[] = {"miImportImage", "miAppedAnimationFile", "miLoadAnimationAsSingleImages"};
    for (const char *item : items)
        EXPECT_FALSE(enabled(item)) << item << " usable at the start without a project";
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    for (const char *item : items)
        EXPECT_TRUE(enabled(item)) << item;
    closeCurrentProject();
    ASSERT_EQ(projectManager()->getCount(), 0);
    for (const char *item : items)
        EXPECT_FALSE(enabled(item)) << item << " usable after the last project closed";
    // A key of theirs does nothing either: no dialog comes up.
    FAnswerer.seen.clear();
    for (const char *item : items)
        FForm->triggerItem(item);
    letTimePass();
    EXPECT_TRUE(FAnswerer.seen.isEmpty()) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
}

// --- a cancelled video export --------------------------------------------------------------------

// Cancel in the video compression dialog ends the save quietly: no error box, no file.
TEST_F(CommandStatesProgramTest, CancellingTheVideoCompressionIsNoError)
{
    ASSERT_NE(open(writePicture(QStringLiteral("picture.png"))), nullptr);
    const QString target = FHome.filePath(QStringLiteral("movie.avi"));
    answerFileDialog(target);
    FAnswerer.answerOnce("TDlgFrameExportSettings", [](QWidget &dialog) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &enter);
    });
    FAnswerer.seen.clear();
    FForm->triggerItem("miSaveAnimationAs");
    letTimePass();
    // The compression dialog was cancelled (the answerer presses Escape).
    ASSERT_EQ(timesSeen("TDlgAviCompression"), 1) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(timesSeen("QMessageBox"), 0) << FAnswerer.seen.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// --- a tool that must be finished first ----------------------------------------------------------

// A recent-files update while a polygon waits for its end is kept for the lock's end instead of
// being overwritten there by the state from before the lock; an animation-settings update (an undo
// sends one) leaves the playback buttons off until then.
TEST_F(CommandStatesProgramTest, AWaitingToolKeepsTheRecentFilesUpdateForItsEnd)
{
    const QString file = writeProject(QStringLiteral("frames.klp"), 48, 32, 3);
    TProject *project = open(file);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(enabled("miRecentFiles"));
    FForm->toolbox->selectTool(tlPolygon);
    letTimePass(1);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.1, 0.1);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 0.1, 0.1);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 0.1, 0.1);
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, 0.6, 0.2);
    letTimePass();
    ASSERT_TRUE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    ASSERT_FALSE(button("PlayFwdBtn")->isEnabled());

    // The file went away meanwhile; a project load announces the recent files changed.
    ASSERT_TRUE(QFile::remove(file));
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueRecentFilesChanged}));
    letTimePass(1);
    ASSERT_TRUE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    EXPECT_FALSE(enabled("miRecentFiles"));
    dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueAnimationSettings}));
    letTimePass(1);
    ASSERT_TRUE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    EXPECT_FALSE(button("PlayFwdBtn")->isEnabled()) << "an animation-settings update ended the lock's hold";

    // The other button ends the polygon.
    mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 0.3, 0.7);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, 0.3, 0.7);
    letTimePass();
    ASSERT_FALSE(toolManager()->getActiveTool(true)->mustBeFinishedFirst());
    EXPECT_TRUE(button("PlayFwdBtn")->isEnabled());
    EXPECT_FALSE(enabled("miRecentFiles")) << "the lock's end brought back the state from before it";
}

// --- captions ------------------------------------------------------------------------------------

TEST_F(CommandStatesProgramTest, TheAllDelayButtonReadsA)
{
    EXPECT_EQ(FForm->AllDelayBtn->text(), QStringLiteral("A"));
}

// A recent file deep in folders keeps its root and its whole name in the menu: the inner folders
// give way.
TEST_F(CommandStatesProgramTest, RecentFilesKeepTheirNameWhenShortened)
{
    QString folder = FHome.filePath(QStringLiteral("deep"));
    for (int depth = 0; depth < 8; ++depth)
        folder += QStringLiteral("/folder_number_%1").arg(depth);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = QStringLiteral("a_long_picture_name_kept.png");
    const QString file = folder + QLatin1Char('/') + name;
    ASSERT_TRUE(QFile::copy(writePicture(QStringLiteral("picture.png")), file));
    ASSERT_NE(open(file), nullptr);

    QAction *recent = FForm->menuItem(QStringLiteral("miRecentFiles"));
    ASSERT_TRUE(recent && recent->menu());
    ASSERT_FALSE(recent->menu()->actions().isEmpty());
    const QString caption = recent->menu()->actions().constFirst()->text();
    EXPECT_TRUE(caption.endsWith(QLatin1Char('/') + name)) << caption.toStdString();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("/..."))) << caption.toStdString();
    EXPECT_LE(QFontMetrics(recent->menu()->font()).horizontalAdvance(caption), 300) << caption.toStdString();
    EXPECT_LT(caption.size(), file.size());
}

} // namespace
