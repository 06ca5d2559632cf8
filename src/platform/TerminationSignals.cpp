#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> terminationSignals{SIGTERM, SIGHUP, SIGINT};

// Written by the signal handler; -1 while no object has the signals.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
struct sigaction previousActions[terminationSignals.size()];

// The object while it exists; the message handler runs on any thread.
std::atomic<TWindowSystemLoss *> windowSystemLoss{nullptr};
// The handler before the object's, which gets every message as before.
std::atomic<QtMessageHandler> previousMessageHandler{nullptr};
std::atomic<bool> exitHookRegistered{false};

bool windowSystemConnectionBroken()
{
#if QT_CONFIG(xcb)
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
#else
    return false;
#endif
}

void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request to end; nothing is lost by dropping this one.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(THandler handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler))
{
    if (readEnd >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < terminationSignals.size(); ++i)
        ::sigaction(terminationSignals[i], &action, &previousActions[i]);
    FNotifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { readPipe(); });
    FInstalled = true;
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FInstalled)
        return;
    for (size_t i = 0; i < terminationSignals.size(); ++i)
        ::sigaction(terminationSignals[i], &previousActions[i], nullptr);
    delete FNotifier;
    const int fd = writeEnd;
    writeEnd = -1;
    ::close(fd);
    ::close(readEnd);
    readEnd = -1;
}

void TTerminationSignals::readPipe()
{
    // Several signals that came together make one call.
    int signalNumber = 0;
    unsigned char buffer[64];
    ssize_t count = 0;
    while ((count = ::read(readEnd, buffer, sizeof(buffer))) > 0)
        signalNumber = buffer[count - 1];
    if (signalNumber != 0 && FHandler)
        FHandler(signalNumber);
}

TWindowSystemLoss::TWindowSystemLoss(THandler handler)
    : FHandler(std::move(handler)), FThread(QThread::currentThread())
{
    TWindowSystemLoss *none = nullptr;
    if (!windowSystemLoss.compare_exchange_strong(none, this))
        return;
    previousMessageHandler = qInstallMessageHandler(onMessage);
}

TWindowSystemLoss::~TWindowSystemLoss()
{
    if (windowSystemLoss != this)
        return;
    qInstallMessageHandler(previousMessageHandler);
    windowSystemLoss = nullptr;
}

void TWindowSystemLoss::onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The toolkit reports the broken connection just before it calls exit(). The hook registered
    // now is the last one, so it runs first: the libraries' own exit handlers (registered when
    // each was first used) and the static destructors come after it.
    if (windowSystemLoss && !exitHookRegistered && windowSystemConnectionBroken() && !exitHookRegistered.exchange(true))
        ::on_exit(onExit, nullptr);
    if (const QtMessageHandler previous = previousMessageHandler)
        previous(type, context, message);
}

void TWindowSystemLoss::onExit(int status, void *)
{
    TWindowSystemLoss *loss = windowSystemLoss;
    if (!loss || QThread::currentThread() != loss->FThread)
        return;
    try {
        if (loss->FHandler)
            loss->FHandler();
    } catch (...) {
        // The process ends all the same.
    }
    std::fflush(nullptr);
    ::_exit(status);
}
