#pragma once

// Acting on a modal window of the program once it shows. A timer asks on every turn of the event
// loop until a window of the class is the active modal one: however many turns the command takes
// before its window comes up (a busy cursor or a progress report may run the event loop first, on
// a slow machine more often), the window is met. The action then runs from a queued call, outside
// the timer's own call, so that a window the action opens in turn is met by other waits too.

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

// Waits while owner lives (or until the window came).
template <typename TWindow>
void whenModalShows(QObject *owner, std::function<void(TWindow &)> action)
{
    auto *poll = new QTimer(owner);
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action = std::move(action)] {
        auto *window = qobject_cast<TWindow *>(QApplication::activeModalWidget());
        if (!window || !poll->isActive())
            return;
        poll->stop();
        poll->deleteLater();
        QMetaObject::invokeMethod(window, [window, action] { action(*window); }, Qt::QueuedConnection);
    });
    poll->start();
}
