#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The program's start-up and shutdown of everything that is not a window: the logging switch,
// the write check of the user folder, the shipped data files and presets, the application-wide
// objects (shell/ModelStartup.h) and the daily update check.

// True when the command line holds the logging switch: "l" after "-" or "/", in either case.
bool hasLoggingSwitch(const QStringList &arguments);
// Whether an argument is a switch rather than a file name ("-x…", or "/" and one letter).
bool isCommandLineSwitch(const QString &argument);
// The first argument after the program name that is not a switch; "" when there is none.
QString firstFileArgument(const QStringList &arguments);

// Every start first looks for an instance already running for this user: the file named on the
// command line (may be empty) is handed over to it, and this start ends. An instance that is there
// (its socket takes the connection) but leaves the hand-over unanswered, stopped or hung, is not
// run beside unasked: the user chooses to wait for it (the hand-over is tried again, and asked
// again when it is still unanswered), to start this one anyway, or to end it.
enum TSecondStartDecision : uint8_t {
    ssdStartHere,  // no instance runs (or the user chose to start anyway): this one starts
    ssdHandedOver, // the running instance took over: this start ends
    ssdEnd,        // the user chose to end this start
};
TSecondStartDecision handOverOrAsk(const QString &fileName);

// Creates every application-wide object in the start-up order, copies the shipped data files and
// merges the shipped presets. False when the user folder cannot be written or no project preset
// can be read (after an error box); the program then ends without a window. arguments: the
// command line with the program name first.
bool initializeApplication(const QStringList &arguments);
// Saves the preferences and frees every application-wide object in the shutdown order.
void finalizeApplication();

// Writes and deletes a small file in the user data folder; false (after an error box) when that
// fails.
bool checkUserFolderWritable();
// Copies the shipped palettes, fonts, samples and patterns into the user data folder where the
// user's copy is missing or older, and the shipped preset file when the user has none. Errors
// are ignored.
void installUserDataFiles();
// Merges the shipped presets into the user's preset file; a failed save shows its error.
void updateProjectPresets();
// False (after an error box) when the user's preset file yields no preset.
bool checkProjectPresets();

// The update checker of a later part of the program; while none is registered the check is
// skipped.
struct TUpdateCheckerHooks {
    // Runs the check synchronously; true on success.
    std::function<bool()> refresh;
    // True once the remote check has failed too many times in a row.
    std::function<bool()> remoteCheckCausedPermanentErrors;
};
void registerUpdateCheckerHooks(TUpdateCheckerHooks hooks);
// The daily update check: after repeated failures offers to switch the checks off. A checker that
// runs in the background answers refresh at once and asks offerToSwitchOffUpdateChecks itself.
void checkUpdaterFailure();
// The question after the remote check failed on too many days: Yes switches the checks off.
void offerToSwitchOffUpdateChecks();

// Reads the stored DPI preference and, for "none", switches Qt's scaling by the screen's device
// pixel ratio off. Runs before the application object exists (Qt takes the setting when that is
// made), so a changed preference applies at the next start.
void applyDpiAwareness();
