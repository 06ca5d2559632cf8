#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// The recently used files (recentFiles of the preferences), the plug-in programs listed in
// plugins.ini next to the program, and the take-over of an older generation's settings.

// One plug-in program: its menu caption, the key that with Ctrl and Alt starts it, and the
// program file.
struct TPluginEntry {
    QString pname;
    QString pshortcut;
    QString pexe;
};

constexpr int32_t maxPluginCount = 1024;

struct TPluginSettings {
    // Entries 0 .. pplugincount - 1 are valid.
    int32_t pplugincount = 0;
    std::array<TPluginEntry, maxPluginCount> pplugins;
};

// Filled once at start-up by loadPluginList.
extern TPluginSettings pluginSettings;

// Puts the file at the top of recentFiles, dropping an entry that differs only in letter case.
// Beyond 60 entries the oldest other file goes, or the oldest project once 30 projects are listed.
// An empty name changes nothing.
void addRecentFile(const QString &fileName);
// Removes the entries whose file is gone and the later copies of an entry (exact comparison).
void cleanRecentFiles();

// Reads section "plugins" of plugins.ini in the program folder: keys "plugin" + n + "_name",
// "_shortcut" and "_exe" for n = 1 to 1024; an entry counts only with a name and a program.
// A missing file gives an empty list.
void loadPluginList();

// The first start of this generation (no "AppDir" in section "Directories" yet) takes over the
// previous generation's user folder (documents/"Karvello") and its settings tree
// ("\Software\Vantrel\Karvello 7"), replacing whatever this generation's tree holds. Errors are
// not reported.
void migrateOldSettings();
// Copies the released build's user folder and settings tree over the beta build's.
void migrateBetaSettings();

// The keyboard shortcuts' renaming of stored names of older versions, run after settings were
// copied; installed by the keyboard-shortcut code at start-up (nothing runs while none is set).
void setShortCutNameMigration(std::function<void()> migration);
