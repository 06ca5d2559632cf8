#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <new>

class QEvent;

// What the program does when an error escapes to the event loop or ends the process: the crash
// box, then an emergency backup of every project with unsaved changes (each backup a new file).

// The crash box's text.
QString crashMessageText();

// Shows the crash box and makes the emergency backup. A crash while this runs (the box or the
// backup failing) does nothing more, so one crash makes one backup.
void handleCrash();

// Logs the error and handles the crash.
void handleEscapedException(const std::exception_ptr &error);

// Memory that ran short while an event was delivered: inside the delivery of another event of the
// same event loop, that one answers for it (true: rethrow); otherwise the user hears "Not enough
// memory available." (held to the end of the action under way, if any) and the loop goes on. A
// failure of memory is never a crash. It is said once until the next action of the user's, so that
// a timer failing on every tick (or while the box stands open) does not bring up one box after
// another.
bool shortOfMemoryInDelivery();

// Runs deliver and answers its result; an exception escaping it is handled as a crash and answers
// false, so that the event loop goes on; memory running short is said instead
// (shortOfMemoryInDelivery). A template: it wraps every event of the program.
template <typename TDeliver>
bool deliverGuarded(TDeliver &&deliver)
{
    try {
        return deliver();
    } catch (const std::bad_alloc &) {
        if (shortOfMemoryInDelivery())
            throw;
        return false;
    } catch (...) {
        handleEscapedException(std::current_exception());
        return false;
    }
}

// Delivers an event the way the program's application object does. The user's input that carries
// an action (a mouse button or key going down or up, a shortcut, a wheel turn, a drop: what a
// button's click or a check box's toggle comes with) runs, when it reaches the program at the
// outermost level of an event loop, as one action of the user's (TUserAction): what it reports is
// said at its end and what it left open is closed. Memory running short there ends the action: the
// user hears "Not enough memory available." once, unless the action said why, and the program goes
// on. Input reaching a loop that an action runs (a modal window a command opened) is that window's
// own: its messages are shown at once, and memory running short is said at once. Every other
// exception is a crash (deliverGuarded).
bool deliverUserInput(const QEvent &event, const std::function<bool()> &deliver);

template <typename TDeliver>
bool deliverApplicationEvent(const QEvent &event, TDeliver &&deliver)
{
    return deliverGuarded([&] { return deliverUserInput(event, deliver); });
}

// Makes std::terminate handle the crash before the process ends. On the thread that runs the
// windows the box is shown and the backup made; on another thread the projects may be in use by
// that thread, so only a log line is written there.
void installTerminateHandler();
