#include "platform/LocalListener.h"

#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Out of descriptors or kernel memory, the connection stays queued; it is tried again this much
// later rather than at every turn of the event loop.
constexpr int retryMilliseconds = 100;

} // namespace

bool isPeerSameUser(qintptr descriptor)
{
    if (descriptor < 0)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

TLocalListener::TLocalListener(TConnectionHandler handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler))
{
}

TLocalListener::~TLocalListener()
{
    close();
}

bool TLocalListener::listen(const QString &path)
{
    if (isListening())
        return true;
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    // Someone answers there: never take over a live socket.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return false;
        }
    }
    // A file left behind by a process that did not end cleanly.
    ::unlink(encoded.constData());
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return false;
    }
    if (::chmod(encoded.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, SOMAXCONN) != 0) {
        ::close(descriptor);
        ::unlink(encoded.constData());
        return false;
    }
    FDescriptor = descriptor;
    FPath = path;
    FNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { acceptPending(); });
    return true;
}

void TLocalListener::close()
{
    if (!isListening())
        return;
    // Close may come from a handler running inside the notifier's own notice.
    FNotifier->setEnabled(false);
    FNotifier->deleteLater();
    FNotifier = nullptr;
    ::close(FDescriptor);
    FDescriptor = -1;
    ::unlink(QFile::encodeName(FPath).constData());
    FPath.clear();
}

void TLocalListener::acceptPending()
{
    // The handler may run a nested event loop, in which this runs again or the listener closes or
    // goes; every turn looks again.
    const QPointer<TLocalListener> alive(this);
    while (alive && isListening()) {
        const int descriptor = ::accept4(FDescriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            if ((error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) && !FRetryPending) {
                FRetryPending = true;
                FNotifier->setEnabled(false);
                QTimer::singleShot(retryMilliseconds, this, [this] {
                    FRetryPending = false;
                    if (FNotifier)
                        FNotifier->setEnabled(true);
                });
            }
            // Nothing waits (also a notice that came with nothing waiting), or it waits for later.
            return;
        }
        if (!isPeerSameUser(descriptor)) {
            ::close(descriptor);
            continue;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
            // The socket may have closed the descriptor already; closing it again could close
            // another one opened meanwhile.
            delete socket;
            continue;
        }
        if (FHandler)
            FHandler(socket);
        else
            socket->deleteLater();
    }
}
