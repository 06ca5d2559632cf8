#include <gtest/gtest.h>

#include "../ProgramTestHome.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "fileio/ProjectManager.h"
#include "project/Project.h"
#include "shell/CrashHandling.h"
#include "shell/ModelStartup.h"

#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <new>
#include <stdexcept>

namespace {

class CrashHandlingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        startUpModel();
    }

    void TearDown() override
    {
        shutDownModel();
    }

    static QStringList backups()
    {
        return QDir(getUserDataFolder()).entryList({QStringLiteral("emergency_backup_*.klp")}, QDir::Files);
    }

    TProgramTestHome FHome;
    TScriptedDialogService FDialogs;
    TDialogServiceInstaller FInstaller{&FDialogs};
};

// Each error that reaches the event loop shows the box, then backs up the unsaved project into a
// file of its own; the loop goes on.
TEST_F(CrashHandlingTest, EachCrashBacksUpIntoANewFile)
{
    TProject *project = projectManager()->createNewProject();
    ASSERT_NE(project, nullptr);
    project->setUnsavedChanges(true);

    const auto failing = [] () -> bool { throw std::runtime_error("broken"); };
    EXPECT_FALSE(deliverGuarded(failing));
    ASSERT_EQ(backups().size(), 1);
    ASSERT_GE(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.text, crashMessageText());

    // Within the same second, and with an error that is no std::exception.
    EXPECT_FALSE(deliverGuarded([]() -> bool { throw 42; }));
    EXPECT_EQ(backups().size(), 2);
    EXPECT_TRUE(project->unsavedChanges());

    // Delivery without an error answers what the receiver answered and backs nothing up.
    EXPECT_TRUE(deliverGuarded([] { return true; }));
    EXPECT_EQ(backups().size(), 2);
}

// Memory running short in an event is no crash: it is said, with no backup; once until the user
// acts again (a timer may fail on every tick); and inside the delivery of another event of the
// same loop, that delivery answers for it.
TEST_F(CrashHandlingTest, MemoryRunningShortInAnEventIsSaidNotACrash)
{
    projectManager()->createNewProject()->setUnsavedChanges(true);
    const QString shortOfMemory = getTextValue(QStringLiteral("STRING_CONST.000D"));
    const auto failing = []() -> bool { throw std::bad_alloc(); };
    QEvent timer(QEvent::Timer);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(deliverApplicationEvent(timer, failing));
    EXPECT_TRUE(backups().isEmpty());
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.text, shortOfMemory);

    // An action of the user's in between: said again.
    QEvent key(QEvent::KeyPress);
    EXPECT_TRUE(deliverApplicationEvent(key, [] { return true; }));
    EXPECT_FALSE(deliverApplicationEvent(timer, failing));
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 2u);

    bool enclosingAnswered = false;
    QEvent outer(QEvent::User);
    deliverApplicationEvent(outer, [&] {
        QEvent inner(QEvent::User);
        try {
            deliverApplicationEvent(inner, failing);
        } catch (const std::bad_alloc &) {
            enclosingAnswered = true;
        }
        return true;
    });
    EXPECT_TRUE(enclosingAnswered);
    EXPECT_TRUE(backups().isEmpty());
}

// The box no longer points to a report system that does not exist.
TEST(CrashMessage, SaysWhatHappensAndNothingAboutReports)
{
    const QString text = crashMessageText();
    EXPECT_TRUE(text.contains(QStringLiteral("emergency backup")));
    EXPECT_FALSE(text.contains(QStringLiteral("report"), Qt::CaseInsensitive));
}

// A box that cannot be shown does not stop the backup.
TEST_F(CrashHandlingTest, FailingBoxStillBacksUp)
{
    class TFailingDialogs : public TScriptedDialogService {
    public:
        int32_t messageDlg(TMessageDlgRequest &) override { throw std::runtime_error("no display"); }
    } failing;
    const TDialogServiceInstaller installer(&failing);
    projectManager()->createNewProject()->setUnsavedChanges(true);

    handleCrash();

    EXPECT_EQ(backups().size(), 1);
}

// Nothing to back up: the box alone, no file.
TEST_F(CrashHandlingTest, CrashWithoutUnsavedProjectsWritesNothing)
{
    handleCrash();
    EXPECT_TRUE(backups().isEmpty());
    ASSERT_EQ(FDialogs.calls().size(), 1u);
    EXPECT_EQ(FDialogs.calls()[0].message.dlgType, mtError);
}

} // namespace
