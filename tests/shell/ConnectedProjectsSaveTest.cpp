// Saving a tile-map project saves its changed connected projects too. When saves fail (a full
// disk, a folder that cannot be written), each project is tried once per save and a failed save
// goes no further: the user is told once, and the projects not saved stay marked.

#include <gtest/gtest.h>

#include "../ProgramFixture.h"

#include <QMessageBox>

#include <functional>
#include <string>

#include "core/FileWriteHook.h"
#include "fileio/ProjectFile.h"
#include "tilemap/TileMapEngine.h"

namespace {

class ConnectedProjectsSaveTest : public ProgramLifetimeTest {
protected:
    void TearDown() override
    {
        setProjectSaveFaultHookForTests({});
        ProgramLifetimeTest::TearDown();
    }

    // Two saved tile-map projects, the member connected to the host, the host current.
    void openConnectedPair()
    {
        FHost = open(writeProject(QStringLiteral("host.klp"), 32, 16, 1));
        ASSERT_NE(FHost, nullptr);
        FMember = open(writeProject(QStringLiteral("member.klp"), 32, 16, 1));
        ASSERT_NE(FMember, nullptr);
        turnIntoTileMap(FHost);
        turnIntoTileMap(FMember);
        ASSERT_FALSE(HasFatalFailure());
        connectTheOtherTileMapProject(FHost);
        ASSERT_FALSE(HasFatalFailure());
        run("miSaveProject");
        ASSERT_FALSE(FHost->unsavedChanges());
        ASSERT_FALSE(FMember->unsavedChanges());
    }

    // Ctrl+S typed in the main window.
    void pressSave()
    {
        QAction *item = FForm->menuItem(QStringLiteral("miSaveProject"));
        ASSERT_NE(item, nullptr);
        const QKeySequence key = item->shortcut();
        ASSERT_EQ(key, QKeySequence(Qt::CTRL | Qt::Key_S));
        QKeyEvent press(QEvent::KeyPress, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &press);
        QKeyEvent release(QEvent::KeyRelease, key[0].key(), key[0].keyboardModifiers());
        QCoreApplication::sendEvent(FForm->panelAppWorkSpace, &release);
        letTimePass();
    }

    TProject *FHost = nullptr;
    TProject *FMember = nullptr;
};

TEST_F(ConnectedProjectsSaveTest, EachProjectIsTriedOncePerSaveAndAFailedSaveGoesNoFurther)
{
    struct Case {
        const char *name;
        // Whether save attempt n (0: the host's) fails.
        std::function<bool(int)> fails;
        int attempts;
        bool hostSaved;
        bool memberSaved;
    };
    const Case cases[] = {
        {"every save fails", [](int) { return true; }, 1, false, false},
        {"the host's save fails", [](int n) { return n == 0; }, 1, false, false},
        {"the member's save fails", [](int n) { return n == 1; }, 2, true, false},
        {"nothing fails", [](int) { return false; }, 2, true, true},
    };
    openConnectedPair();
    ASSERT_FALSE(HasFatalFailure());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A change of the shared tiles marks every connected project.
        FHost->tileMapEngine()->setUnsavedChangesToAllProjects();
        ASSERT_TRUE(FMember->unsavedChanges());
        int attempts = 0;
        setProjectSaveFaultHookForTests([&](const QString &stage) {
            if (stage != QLatin1String("members"))
                return QString();
            // The endless round of today's faults ends here, so that the test can tell.
            const int n = attempts++;
            return n < 20 && c.fails(n) ? refusedFileWriteReason() : QString();
        });
        const qsizetype seen = FAnswerer.seen.size();
        pressSave();
        setProjectSaveFaultHookForTests({});
        const QStringList shown = FAnswerer.seen.mid(seen);
        EXPECT_EQ(attempts, c.attempts);
        // One error box for the save that failed, and no file dialog.
        EXPECT_EQ(shown.size(), c.hostSaved && c.memberSaved ? 0 : 1) << shown.join(QLatin1Char('\n')).toStdString();
        for (const QString &window : shown)
            EXPECT_TRUE(window.startsWith(QLatin1String("QMessageBox"))) << window.toStdString();
        EXPECT_EQ(FHost->unsavedChanges(), !c.hostSaved);
        EXPECT_EQ(FMember->unsavedChanges(), !c.memberSaved);
        ASSERT_EQ(currentProject, FHost);
    }
}

} // namespace
