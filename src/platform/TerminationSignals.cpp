#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> terminationSignals{SIGTERM, SIGHUP, SIGINT};

// Written by the signal handler; -1 while no object has the signals.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
struct sigaction previousActions[terminationSignals.size()];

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
