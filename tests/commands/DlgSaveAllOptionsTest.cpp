/*
 * Exercises the dialog that asks how untitled projects are to be saved, first by itself and then
 * through the saveModifiedProjects call of the file commands. The dialog is modal and blocks its
 * caller, so a test first queues an action with whenShown and then makes the call that opens the
 * dialog; the action runs inside the dialog's event loop and has to close it. File names come from
 * a scripted dialog service, and files go to a temporary folder. The choice confirmed last is kept
 * between dialogs, so the steps within the first test depend on their order.
 */
#include "commands/ui/DlgSaveAllOptions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "ProjectTestHome.h"
#include "core/AppEventQueue.h"
#include "core/DialogService.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/WidgetTestApplication.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/ProjectManager.h"
#include "project/CurrentProject.h"
#include "project/Project.h"

namespace {

// The main window's part that matters here: it asks the save-all question with the dialog.
class DialogHost : public IMainFormFileHost {
public:
    bool askSaveAllOption(TSaveProjectOption &option) override
    {
        // Counted before the dialog opens, so a cancelled question counts too.
        ++asked;
        return askSaveAllOptionWithDialog(nullptr, option);
    }
    int asked = 0;
};

class DlgSaveAllOptionsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
        // The presets are global and the tests change them by confirming choices; TearDown puts
        // this copy back.
        FSavedPresets = appPresets;
        initializeProjectManager();
        initializeFileAccessorManager();
        setCurrentProject(nullptr);
    }
    void TearDown() override
    {
        // The current project is cleared while the managers still exist; they are then finalized
        // in the reverse order of SetUp.
        setCurrentProject(nullptr);
        finalizeFileAccessorManager();
        finalizeProjectManager();
        appPresets = FSavedPresets;
        finalizeAppEventQueue();
        finalizeTextTable();
        WidgetTestFixture::TearDown();
    }

    // Runs action on the dialog once it shows; records whether it showed.
    void whenShown(std::function<void(TDlgSaveAllOptions &)> action)
    {
        FShown = false;
        // A zero timer fires as soon as an event loop runs, here the loop of the modal dialog. If
        // some other window or none is modal, the action is skipped and FShown stays false.
        QTimer::singleShot(0, [this, action] {
            auto *dialog = qobject_cast<TDlgSaveAllOptions *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            FShown = true;
            action(*dialog);
        });
    }

    QTemporaryDir FHome;
    TScriptedDialogService FDialogs;
    // Declared after FDialogs, so it is destroyed first and never outlasts the service it points
    // to.
    TDialogServiceInstaller FInstaller{&FDialogs};
    TAppPresets FSavedPresets;
    bool FShown = false;
};

TEST_F(DlgSaveAllOptionsTest, TheLastChoiceIsPreselected)
{
    TSaveProjectOption option = spCreateProject;
    whenShown([](TDlgSaveAllOptions &dialog) {
        EXPECT_TRUE(dialog.rbCreateProject->isChecked());
        dialog.rbNoProjects->setChecked(true);
        dialog.btnOk->click();
    });
    ASSERT_TRUE(askSaveAllOptionWithDialog(nullptr, option));
    EXPECT_TRUE(FShown);
    EXPECT_EQ(option, spNoProjects);

    // Cancel answers false and leaves the option; the stored choice stays.
    option = spCreateProjectIfNeeded;
    // The option passed in is spCreateProjectIfNeeded, yet rbNoProjects is checked: the
    // preselection comes from the choice stored by the first dialog, not from the argument.
    whenShown([](TDlgSaveAllOptions &dialog) {
        EXPECT_TRUE(dialog.rbNoProjects->isChecked());
        dialog.rbCreateProject->setChecked(true);
        dialog.btnCancel->click();
    });
    EXPECT_FALSE(askSaveAllOptionWithDialog(nullptr, option));
    EXPECT_TRUE(FShown);
    EXPECT_EQ(option, spCreateProjectIfNeeded);

    // Enter confirms what is selected.
    whenShown([](TDlgSaveAllOptions &dialog) {
        EXPECT_TRUE(dialog.rbNoProjects->isChecked());
        dialog.rbCreateProjectIfNeeded->setChecked(true);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
    });
    ASSERT_TRUE(askSaveAllOptionWithDialog(nullptr, option));
    EXPECT_EQ(option, spCreateProjectIfNeeded);
    // Never shown, so the stored choice must already be applied by the constructor.
    TDlgSaveAllOptions fresh;
    EXPECT_TRUE(fresh.rbCreateProjectIfNeeded->isChecked());
}

TEST_F(DlgSaveAllOptionsTest, SavingAllFollowsTheChoice)
{
    struct Case {
        const char *radio;
        const char *chosenName;
        const char *expectedFile;
        const char *notExpectedFile;
    };
    // "first" has no extension and gains .klp, while "second.png" keeps its name. The last column
    // catches a file of the wrong kind or a second extension.
    const Case cases[] = {
        // Untitled projects become project files...
        {"rbCreateProject", "first", "first.klp", "first.png"},
        // ...or, when chosen, image files named by the user.
        {"rbNoProjects", "second.png", "second.png", "second.png.klp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radio);
        DialogHost host;
        TMainFormFileCommands commands(host);
        commands.initializeFileDialogs();
        TProject *project = projectManager()->createNewProject(4, 4, 1, false, false);
        ASSERT_NE(project, nullptr);
        // An untitled name together with unsaved changes brings up the question; a project with
        // its own file is saved without it.
        project->setFileName(TProject::generateUntitledProjectName());
        project->setUnsavedChanges(true);
        setCurrentProject(project);
        const QString radio = QLatin1String(c.radio);
        whenShown([radio](TDlgSaveAllOptions &dialog) {
            if (auto *button = dialog.findChild<QRadioButton *>(radio))
                button->setChecked(true);
            dialog.btnOk->click();
        });
        const int32_t pngIndex = fileAccessorManager()->getImageFileWriteAccessorIndex(QStringLiteral("png")) + 1;
        // Queued before the save, which asks for the name as soon as the dialog is answered.
        FDialogs.queueFileName(FHome.filePath(QLatin1String(c.chosenName)), pngIndex);
        EXPECT_TRUE(commands.saveModifiedProjects(false));
        EXPECT_EQ(host.asked, 1);
        EXPECT_TRUE(FShown);
        EXPECT_TRUE(QFile::exists(FHome.filePath(QLatin1String(c.expectedFile))));
        EXPECT_FALSE(QFile::exists(FHome.filePath(QLatin1String(c.notExpectedFile))));
        EXPECT_FALSE(project->unsavedChanges());
        // Unset before it is deleted, so the current project never points to a freed one.
        setCurrentProject(nullptr);
        projectManager()->deleteProject(project);
    }
}

TEST_F(DlgSaveAllOptionsTest, NoQuestionWhenEveryProjectHasItsFile)
{
    DialogHost host;
    TMainFormFileCommands commands(host);
    TProject *project = projectManager()->createNewProject(4, 4, 1, false, false);
    ASSERT_NE(project, nullptr);
    const QString file = FHome.filePath(QStringLiteral("named.klp"));
    ASSERT_TRUE(commands.saveProject(file, project, true));
    // Saving gave the project its file; the flag makes it count as modified again, so there is
    // something to save. No whenShown is queued, as no dialog may open.
    project->setUnsavedChanges(true);
    EXPECT_TRUE(commands.saveModifiedProjects(false));
    EXPECT_EQ(host.asked, 0);
    EXPECT_FALSE(project->unsavedChanges());
}

} // namespace
