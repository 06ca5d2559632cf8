#include "shell/ui/StartupWindows.h"

#include "core/DialogService.h"
#include "mainwindow/ui/MainForm.h"
#include "canvas/ui/MagnifyWindow.h"
#include "project/CurrentProject.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/ApplicationMain.h"
#include "shell/ui/DlgAboutBox.h"
#include "shell/ui/DlgFrameCount.h"
#include "shell/ui/DlgInitialAppBehaviorDefinition.h"
#include "shell/ui/DlgIntro.h"
#include "shell/ui/DlgStartupTips.h"
#include "shell/ui/FrameHomeScreen.h"

#include <QPointer>
#include <QVBoxLayout>

void registerStartupWindows()
{
    registerStartupWindowHooks({[] { TDlgInitialAppBehaviorDefinition::process(); }, [] { showSplashWindow(); }});
    registerHomeScreen({[](QWidget *panel) {
                            auto *layout = new QVBoxLayout(panel); // owned by panel
                            layout->setContentsMargins(0, 0, 0, 0);
                            layout->addWidget(new TFrameHomeScreen(panel));
                        },
                        [](QWidget *panel) {
                            if (auto *home = panel->findChild<TFrameHomeScreen *>())
                                home->initialize();
                        }});
    // A check that ends while the home screen shows brings its news and notice up to date.
    setUpdateInformationListener([] {
        for (TFrameHomeScreen *home : homeScreens()) {
            home->updateVersionNotice();
            home->updateNews();
        }
    });
}

void unregisterStartupWindows()
{
    // A start that ended before the program was ready leaves the splash behind.
    delete dlgIntro();
    setUpdateInformationListener({});
    registerHomeScreen({});
    registerStartupWindowHooks({});
    setHomeScreenActions({});
}

void installStartupWindowCommands(TMainForm &mainForm)
{
    QPointer<TMainForm> form(&mainForm);
    mainForm.registerCommand("miAboutProgram", [form] { showAboutBox(form); });
    mainForm.registerCommand("miNumberOfFrames", [form] {
        if (!form || !currentProject)
            return;
        // The frames must hold still while their number is chosen.
        form->StopBtnClick();
        int32_t frameCount = 0;
        if (currentProject && askFrameCount(form, frameCount))
            form->setFrameCountCommand(frameCount);
    });
    mainForm.registerCommand("miShowHome", [form] {
        if (form)
            form->miShowHomeClick();
    });
    // The start-up stages wait for the splash to go, so the tips never open beneath it.
    mainForm.setStartupTipsHook([form] { showStartupTips(form); });

    THomeScreenActions actions;
    actions.newProject = [form] {
        if (form)
            form->openNewProjectDialog();
    };
    actions.openLoadProjectDialog = [form] {
        if (form)
            form->fileCommands().openLoadProjectDialog();
    };
    actions.loadProject = [form](const QString &fileName) {
        if (form)
            form->fileCommands().loadProject(fileName);
    };
    actions.loadFile = [form](const QString &fileName) {
        if (form)
            form->fileCommands().loadFile(fileName);
    };
    actions.showError = [](const QString &text) { messageDlg(text, mtError, {mbOK}); };
    setHomeScreenActions(std::move(actions));
}
