// The palette window at the start of the program, on the screen of the virtual X server. The
// user widened it for editing in one session (its Edit mode moves it left to keep it on the
// screen) and the program ended; the next start opens a project (named on the command line, or
// the backup made at the end) and shows the window in its Select mode at its Select-mode place and
// size at once, whole and above the canvas window, without a click.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"
#include "ServerInput.h"
#include "commands/ui/DlgFloatingPalette.h"
#include "shell/ProgramEnd.h"
#include "shell/ui/ProgramEndHandling.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One start of the program, from its preparations to its end, on the user's folders an earlier
// start left.
class TProgramRun : public ProgramLifetimeTest {
public:
    void TestBody() override {}
    void begin() { SetUp(); }
    void end() { TearDown(); }
    TMainForm &form() { return *FForm; }
    void pass(int rounds = 3) { letTimePass(rounds); }
    TProject *openProject() { return open(writeProject(QStringLiteral("work.klp"), 96, 64, 1, false)); }
    // The question whether to open the backups of the last session is answered Yes.
    void acceptBackups()
    {
        FAnswerer.answerOnce("QMessageBox", [](QWidget &window) {
            if (QAbstractButton *yes = static_cast<QMessageBox &>(window).button(QMessageBox::Yes))
                yes->click();
        });
    }

    // The settings and documents of an earlier start, as if the program ran again on the same
    // account.
    void takeUserFolders(const QString &from) { copyUserFolders(from, FHome.filePath(QString())); }
    void keepUserFolders(const QString &to) const { copyUserFolders(FHome.filePath(QString()), to); }

    // A project file named on the command line.
    bool projectGiven = false;

protected:
    QString fileGivenAtStart() override
    {
        return projectGiven ? writeProject(QStringLiteral("given.klp"), 96, 64, 1, false) : QString();
    }

private:
    static void copyUserFolders(const QString &fromHome, const QString &toHome)
    {
        for (const char *folder : {"config", "docs"}) {
            const QString source = fromHome + QLatin1Char('/') + QLatin1String(folder);
            QDirIterator files(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString file = files.next();
                const QString copy = toHome + QLatin1Char('/') + QLatin1String(folder) + file.mid(source.size());
                QDir().mkpath(QFileInfo(copy).absolutePath());
                QFile::remove(copy);
                QFile::copy(file, copy);
            }
        }
    }
};

// Where the screen shows the window's left part (the first colour columns, the start of the mode
// caption, the Remap button) otherwise than the window renders it, as "x,y"; the first few only.
QStringList shownOtherwise(QWidget &window)
{
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window.mapToGlobal(QPoint(0, 0));
    const int32_t width = std::min(window.width(), 48);
    const QImage shown = window.screen()->grabWindow(0, at.x(), at.y(), width, window.height()).toImage();
    if (shown.size() != QSize(width, window.height()) || drawn.height() < window.height())
        return {QStringLiteral("no screen image")};
    QStringList different;
    for (int32_t y = 0; y < window.height() && different.size() < 8; ++y)
        for (int32_t x = 0; x < width && different.size() < 8; ++x)
            if ((shown.pixel(x, y) & 0xFFFFFFu) != (drawn.pixel(x, y) & 0xFFFFFFu))
                different << QStringLiteral("%1,%2").arg(x).arg(y);
    return different;
}

std::string text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// How the project comes at the second start.
struct TStartCase {
    const char *name;
    bool fromBackup; // the first session ended by a request of the system; the start opens its backup
};

class PaletteWindowStartTest : public ::testing::TestWithParam<TStartCase> {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FKept.isValid());
    }

    void TearDown() override
    {
        // The later starts first: each puts back the environment of the one before it. A start
        // keeps its folder until then, where the backup and the project files of the first lie.
        while (!FRuns.empty())
            FRuns.pop_back();
    }

    // One start on the folders the previous starts left: prepare runs before the program starts,
    // during once it has started, end ends the session (by default the user quits).
    void runStart(const std::function<void(TProgramRun &)> &prepare, const std::function<void(TProgramRun &)> &during)
    {
        FRuns.push_back(std::make_unique<TProgramRun>());
        TProgramRun &run = *FRuns.back();
        run.takeUserFolders(FKept.path());
        if (prepare)
            prepare(run);
        run.begin();
        if (!::testing::Test::HasFatalFailure()) {
            EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
            during(run);
        }
        run.end();
        run.keepUserFolders(FKept.path());
    }

    static TDlgFloatingPalette *shownPalette(TProgramRun &run)
    {
        TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
        if (!palette)
            return nullptr;
        if (!palette->isVisible())
            run.form().triggerItem("miShowPaletteWindow");
        run.pass();
        if (!serveUntil([palette] { return palette->windowHandle() && palette->windowHandle()->isExposed(); }))
            return nullptr;
        return palette;
    }

    QTemporaryDir FKept;
    std::vector<std::unique_ptr<TProgramRun>> FRuns;
};

TEST_P(PaletteWindowStartTest, TheNextStartShowsTheSelectModeAtItsPlace)
{
    const TStartCase &row = GetParam();
    QRect selectPlace;
    QString backedUp;
    runStart(nullptr, [&](TProgramRun &run) {
        TProject *project = run.openProject();
        ASSERT_NE(project, nullptr);
        TDlgFloatingPalette *palette = shownPalette(run);
        ASSERT_NE(palette, nullptr);
        ASSERT_FALSE(palette->isEditAreaActive());
        selectPlace = palette->geometry();
        // The user clicks the switch's "Edit" tab: the window widens, past the screen's edge, and
        // moves left over the canvas window.
        palette->tabControlOverallEditSwitch->setCurrentIndex(1);
        run.pass();
        const QRect editPlace = palette->geometry();
        ASSERT_GT(editPlace.width(), selectPlace.width()) << text(selectPlace);
        ASSERT_LT(editPlace.left(), selectPlace.left()) << text(selectPlace) << " " << text(editPlace);
        if (row.fromBackup) {
            project->setUnsavedChanges(true);
            backedUp = project->fileName();
            endProgramOnRequest(run.form());
            ASSERT_TRUE(serveUntil([] { return applicationClosing; })) << "the program did not end";
            ASSERT_TRUE(terminationBackupsRecorded());
        }
    });
    ASSERT_FALSE(HasFatalFailure());

    runStart(
        [&](TProgramRun &run) {
            run.projectGiven = !row.fromBackup;
            if (row.fromBackup)
                run.acceptBackups();
        },
        [&](TProgramRun &run) {
            run.pass(10);
            ASSERT_NE(currentProject, nullptr) << "no project opened at the start";
            if (row.fromBackup) {
                EXPECT_EQ(currentProject->fileName(), backedUp);
            }
            TDlgFloatingPalette *palette = TDlgFloatingPalette::instance();
            ASSERT_NE(palette, nullptr);
            ASSERT_TRUE(palette->isVisible());
            ASSERT_TRUE(serveUntil([palette] { return palette->windowHandle() && palette->windowHandle()->isExposed(); }));
            // The window comes back picking colours, at the place and size it had while picking.
            ASSERT_FALSE(palette->isEditAreaActive());
            EXPECT_EQ(text(palette->geometry()), text(selectPlace));
            EXPECT_TRUE(serveUntil([palette] { return shownOtherwise(*palette).isEmpty(); }))
                << "shown otherwise than drawn at " << shownOtherwise(*palette).join(QLatin1Char(' ')).toStdString();

            // Editing widens it again; picking puts it back at its place.
            palette->tabControlOverallEditSwitch->setCurrentIndex(1);
            run.pass();
            EXPECT_GT(palette->width(), selectPlace.width());
            palette->tabControlOverallEditSwitch->setCurrentIndex(0);
            run.pass();
            EXPECT_EQ(text(palette->geometry()), text(selectPlace));
        });
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteWindowStartTest,
                         ::testing::Values(TStartCase{"projectOnTheCommandLine", false},
                                           TStartCase{"backupOpenedAtStart", true}),
                         [](const ::testing::TestParamInfo<TStartCase> &info) { return std::string(info.param.name); });

} // namespace
