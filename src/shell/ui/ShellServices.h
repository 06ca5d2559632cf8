#pragma once

class TMainForm;

// The shell's services in the running program: help, the shortcut dialogs, the preferences, the
// update check and the file-type registration.

// Registers the update checker and the file-type registration as start-up steps, runs the update
// check in the background, and gives the dialogs their help viewer and the find dialog its
// shortcut editor. Call before the application is initialised.
void registerShellServices();
// Undoes registerShellServices' hooks (after the main window is gone).
void unregisterShellServices();
// Connects the main window's items: keyboard shortcuts, preferences, help contents and search, the
// help key.
void connectShellCommands(TMainForm &mainForm);
