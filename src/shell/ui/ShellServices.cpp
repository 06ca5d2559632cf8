#include "shell/ui/ShellServices.h"

#include "commands/ui/DlgSingleColorEdit.h"
#include "core/AppEventQueue.h"
#include "core/AppEvents.h"
#include "core/ApplicationState.h"
#include "core/Preferences.h"
#include "core/RegistryTools.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MenuShortcutAdapter.h"
#include "mainwindow/ui/ShortcutDialogs.h"
#include "shell/ApplicationStartup.h"
#include "shell/KeyboardShortcuts.h"
#include "shell/ModelStartup.h"
#include "shell/UpdateChecker.h"
#include "shell/ui/DlgKeyboardShortCuts.h"
#include "shell/ui/DlgPreferences.h"
#include "shell/ui/HelpViewer.h"
#include "tools/ui/DialogHooks.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

constexpr int readyPollInterval = 250;

// The question about switching the checks off waits until the main window is ready, so that it
// does not come up in the middle of the start-up.
void askOnceReady()
{
    if (applicationClosing)
        return;
    if (applicationReady) {
        offerToSwitchOffUpdateChecks();
        return;
    }
    QTimer::singleShot(readyPollInterval, qApp, askOnceReady);
}

void updateCheckFinished(bool succeeded)
{
    const TUpdateChecker *checker = updateChecker();
    if (!succeeded && checker && checker->remoteCheckCausedPermanentErrors())
        askOnceReady();
}

bool isKeyboardShortcutDialog(const QWidget *window)
{
    return qobject_cast<const TDlgKeyboardShortCuts *>(window) || qobject_cast<const TDlgEditKeyboardShortcut *>(window);
}

} // namespace

void registerShellServices()
{
    registerModelStartupHook(mhUpdateChecker, initializeUpdateChecker, finalizeUpdateChecker);
    registerModelStartupHook(mhFileTypeRegistration, [] { TRegistryTools::applyDefaultFileTypeRegistration(); },
                             {});
    // The check runs in the background: start-up goes on at once, and the results arrive when
    // the downloads end.
    registerUpdateCheckerHooks({[] {
                                    startUpdateCheck(updateCheckFinished);
                                    return true;
                                },
                                [] { return false; }});
    // The tool dialogs' help key opens the page of the window in use.
    registerHelpContextHook([](int32_t) { showHelpForActiveWindow(); });
    setColorEditorHelpHook([](const QString &topic) { showHelpTopic(topic); });
    TDlgFindKeyboardShortCuts::setEditShortcutHook(
        [](QWidget *parent, const TKeyboardShortcut &entry, TShortCut &editedShortCut) {
            const TKeyboardShortcuts *current = keyboardShortcuts();
            return current && editKeyboardShortcut(parent, entry, *current, editedShortCut);
        });
}

void unregisterShellServices()
{
    TDlgFindKeyboardShortCuts::setEditShortcutHook({});
    setColorEditorHelpHook({});
    registerHelpContextHook({});
    registerUpdateCheckerHooks({});
    closeHelpViewer();
}

void connectShellCommands(TMainForm &mainForm)
{
    QPointer<TMainForm> form(&mainForm);
    mainForm.registerCommand("miKeyboradShortCuts", [form] {
        if (!form || !executeKeyboardShortcutsDialog(form))
            return;
        if (TKeyboardShortcuts *current = keyboardShortcuts()) {
            TMenuShortcutAdapter menu(*form->menuBar());
            current->storeToMenu(menu);
        }
        form->updateShortcutDefinitions();
        form->updateShortcutHints();
        form->storeWindowLayoutShortCuts();
    });
    mainForm.registerCommand("miPreferences", [form] {
        if (!form)
            return;
        {
            TDlgPreferences dialog(form);
            dialog.exec();
        }
        // Help from the web site has no search of its own.
        if (QAction *item = form->menuItem(QStringLiteral("miSearchHelp")))
            item->setVisible(!preferences.useWebSiteHelp);
        dispatchAppEventIfRunning(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueAllProjectElements}));
    });
    // The maker's support, tutorial and news pages live on the web server the program is built
    // with; without one the three items stay disabled.
    if (const QString server = TUpdateChecker::serverAddress(); !server.isEmpty()) {
        static constexpr std::pair<const char *, const char *> webPages[] = {
            {"miSupport", "/karvello/support.htm"},
            {"miTutorialVideos", "/karvello/tutorials.htm"},
            {"miNews", "/karvello/news.htm"},
        };
        for (const auto &[item, path] : webPages) {
            const QUrl url(server + QString::fromLatin1(path));
            mainForm.registerCommand(item, [url] { openWebPage(url); });
        }
    }
    mainForm.registerCommand("miHelpContents", [] { showHelpContents(); });
    mainForm.registerCommand("miSearchHelp", [] { showHelpIndex(); });
    mainForm.registerCommand("shortCutOpenHelpTopic", [] {
        // The two shortcut dialogs take the help key as a key to assign.
        QWidget *window = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                             : QApplication::activeWindow();
        if (isKeyboardShortcutDialog(window))
            return;
        showHelpForActiveWindow();
    });
}
