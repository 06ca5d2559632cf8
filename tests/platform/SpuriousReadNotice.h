#pragma once

// A read notice with nothing to read, as the event dispatcher can hand one out (one polled before a
// nested event loop took what was waiting, or one a notifier registered again in the middle of
// the notices finds left over). Every read notifier of the program must pass such a notice over:
// one that waits there for data stops the whole program.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

struct TSpuriousNotices {
    int32_t delivered = 0;
    // A notifier waited: the watchdog had to connect to free it.
    bool waited = false;
};

// Hands one read notice to every enabled read notifier below root. A watchdog connects to the
// socket at socketPath (the listener a notice could stop) once the notices have taken longer than
// a few seconds, so that a notifier that waits makes the test fail instead of hanging it.
inline TSpuriousNotices deliverSpuriousReadNotices(QObject &root, const QString &socketPath)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool waited = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; }))
            return;
        waited = true;
        lock.unlock();
        // Connections go on being made until the notices are done: each one frees one wait.
        for (;;) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(socketPath);
            std::memcpy(address.sun_path, path.constData(),
                        std::min(size_t(path.size()), sizeof(address.sun_path) - 1));
            const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client >= 0) {
                ::connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
                ::close(client);
            }
            lock.lock();
            if (finished.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
                return;
            lock.unlock();
        }
    });
    TSpuriousNotices result;
    // A notice may end a connection, and its notifiers with it.
    QList<QPointer<QSocketNotifier>> notifiers;
    for (QSocketNotifier *notifier : root.findChildren<QSocketNotifier *>())
        notifiers.append(notifier);
    for (const QPointer<QSocketNotifier> &notifier : notifiers) {
        if (!notifier || notifier->type() != QSocketNotifier::Read || !notifier->isEnabled())
            continue;
        QEvent notice(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &notice);
        ++result.delivered;
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    result.waited = waited;
    return result;
}
