#pragma once

#include <QString>

#include <exception>

// What the program does when an error escapes to the event loop or ends the process: the crash
// box, then an emergency backup of every project with unsaved changes (each backup a new file).

// The crash box's text.
QString crashMessageText();

// Shows the crash box and makes the emergency backup. A crash while this runs (the box or the
// backup failing) does nothing more, so one crash makes one backup.
void handleCrash();

// Logs the error and handles the crash.
void handleEscapedException(const std::exception_ptr &error);

// Runs deliver and answers its result; an exception escaping it is handled as a crash and answers
// false, so that the event loop goes on. A template: it wraps every event of the program.
template <typename TDeliver>
bool deliverGuarded(TDeliver &&deliver)
{
    try {
        return deliver();
    } catch (...) {
        handleEscapedException(std::current_exception());
        return false;
    }
}

// Makes std::terminate handle the crash before the process ends. On the thread that runs the
// windows the box is shown and the backup made; on another thread the projects may be in use by
// that thread, so only a log line is written there.
void installTerminateHandler();
