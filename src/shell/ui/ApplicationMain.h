#pragma once

#include <functional>

class TMainForm;

// The program from its start to its end: hands the command line to a running instance or starts
// the application-wide objects, shows the main window and its tool windows, runs the event loop
// and tears everything down. Answers the process's exit code.
int runApplication(int argc, char **argv);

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
