#pragma once

#include "platform/SecondInstance.h"

#include <QApplication>

#include <functional>
#include <memory>

class TMainForm;

// The program's application object. An exception that reaches the event loop is a crash to be
// handled, not the end of the process: the user gets the backup and may go on. The user's input
// runs as an action of the user's (deliverApplicationEvent), which memory running short ends with
// a message instead. The tests of the program's windows run on it too, so that what they send
// reaches the windows as the user's input does.
class TKarvelloApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;
};

// The program from its start to its end: hands the command line to a running instance or starts
// the application-wide objects, shows the main window and its tool windows, runs the event loop
// and tears everything down. Answers the process's exit code.
int runApplication(int argc, char **argv);

// The steps of runApplication around the main window, in its order, for whoever starts the program
// in parts (the tests of the whole program):
//   registerApplicationServices, initializeApplication, registerApplicationDialogs,
//   createMainWindow, ..., destroyMainWindow, unregisterApplicationDialogs,
//   unregisterApplicationServices, finalizeApplication.
// The services the model starts through its hooks (fonts, tool windows' list, layouts, update
// check, file types, help, start-up windows), and the window layer's side of the model's hooks
// (the notification display, the controls' lists for the language file, the hint-hide pause).
void registerApplicationServices();
void unregisterApplicationServices();
// The dialogs the model asks its questions through, the audio player, the wheel forms and the
// brush the program starts with.
void registerApplicationDialogs();
void unregisterApplicationDialogs();
// The main form as the application's main form, with its tool windows and the keyboard hook;
// not shown yet. destroyMainWindow lets go of the tool windows' hooks, then frees the form.
std::unique_ptr<TMainForm> createMainWindow();
void destroyMainWindow(std::unique_ptr<TMainForm> &form);
// The hooks of the tool windows into the model, let go while the main form still exists.
void releaseToolWindowHooks();

// Later starts of the program hand their file to the main form through this server, also while the
// form is busy with long work (noted in the log when it cannot listen). Freed before the form.
std::unique_ptr<TSecondInstanceServer> listenForLaterStarts(TMainForm &form,
                                                            const QString &serverName = secondInstanceServerName());

// Creates the tool windows, owned by the main form: the animation preview and the canvas window.
// The tool windows of later parts of the program join here.
void createToolWindows(TMainForm &mainForm);

// The start-up windows of later parts of the program; a missing one is skipped.
struct TStartupWindowHooks {
    // The first-run dialog, shown while the first-run choices are not made yet.
    std::function<void()> firstRunDialog;
    // Shows the splash window (with the preference showSplashScreen); it closes itself once the
    // application is ready.
    std::function<void()> splashWindow;
};
void registerStartupWindowHooks(TStartupWindowHooks hooks);
