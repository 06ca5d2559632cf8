#pragma once

class TMainForm;

// The splash window, the first-run dialog, the start-up tips, the about box, the frame-count
// dialog and the home screen in the running program.

// Registers the first-run dialog and the splash with the start-up, the home screen with the
// canvas window and the update information with the home screen. Call before the main window
// and its tool windows are made.
void registerStartupWindows();
void unregisterStartupWindows();
// Connects the main window's items "About", "Number of frames..." and "Home screen", the tips of
// the staged start-up and the home screen's buttons.
void installStartupWindowCommands(TMainForm &mainForm);
