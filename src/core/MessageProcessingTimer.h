#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// A stopwatch with which loops on the UI thread (playback, colour cycling, waiting for a helper
// program) wait for a point in time while the application keeps handling its events.
class TMessageProcessingTimer {
public:
    // Resets the stopwatch to 0 and starts it.
    void start();
    // Stops it; a waitUntil in progress ends at its next check. The elapsed time is kept.
    void stop();
    bool isRunning() const { return FRunning; }
    // Milliseconds measured so far (while running: up to now).
    int64_t getMs() const;
    // Handles pending events once, then waits until getMs() reaches targetMs, handling events
    // every messageProcessInterval ms and sleeping 5 ms at a time while more than that remains.
    // Ends early when the stopwatch is stopped, or with stopOnEscape while Escape is held.
    void waitUntil(uint32_t targetMs, bool stopOnEscape, int32_t messageProcessInterval);

private:
    QElapsedTimer FStopWatch;
    bool FRunning = false;
    int64_t FStoppedMs = 0;
};

// The application-wide timer of the playback loops; null outside
// initializeMessageProcessingTimer/finalizeMessageProcessingTimer.
TMessageProcessingTimer *messageProcessingTimer();
void initializeMessageProcessingTimer();
void finalizeMessageProcessingTimer();

// The folder of the program's executable, with a trailing "/". Defaults to the application's
// folder (or the executable's without an application object).
QString programFolder();
// Points programFolder elsewhere (tests, portable set-ups); an empty folder restores the default.
// A trailing "/" is added when missing.
void setProgramFolder(const QString &folder);

// Whether Escape is held, as the waits poll it. The application's key-state tracker installs its
// query at start-up; until then Escape counts as not held.
void setEscapeKeyQuery(std::function<bool()> query);
bool escapeKeyHeld();

// Starts programFile in its own folder with the arguments, each passed as it is (no shell, no
// quoting). With wait, handles events until the program ends or Escape is held. Answers "" on
// success, else the text of the start failure.
QString runExternalProgram(const QString &programFile, const QStringList &arguments, bool wait);
