#include "platform/SecondInstance.h"

#include "platform/LocalListener.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr qint64 messageSize = 12;
constexpr qint64 answerSize = 4;

// In a round of long work: a sender sends its next message as soon as it has the answer, so once
// a message is answered the server waits that long for the next, and a whole name goes over in
// one round; but a round serves for no longer than the second figure, so that the work goes on.
// What is left is served in the next round (the sender waits seconds for each answer).
constexpr int nextMessageWaitMs = 25;
constexpr qint64 roundServiceMs = 250;

QByteArray encodeMessage(uint32_t wParam, uint32_t lParam)
{
    QByteArray bytes(messageSize, '\0');
    qToLittleEndian<uint32_t>(secondInstanceMessageId, bytes.data());
    qToLittleEndian<uint32_t>(wParam, bytes.data() + 4);
    qToLittleEndian<uint32_t>(lParam, bytes.data() + 8);
    return bytes;
}

// Sends one message and waits for its answer; -1 when the connection fails or no answer came in
// time.
int64_t sendMessage(QLocalSocket &socket, uint32_t wParam, uint32_t lParam, int32_t timeOutMs)
{
    const QByteArray message = encodeMessage(wParam, lParam);
    if (socket.write(message) != message.size())
        return -1;
    const QDeadlineTimer deadline(timeOutMs);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return -1;
    while (socket.bytesAvailable() < answerSize)
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return -1;
    char answer[answerSize];
    if (socket.read(answer, answerSize) != answerSize)
        return -1;
    return qFromLittleEndian<int32_t>(answer);
}

// A real folder (not a link to one), owned by us, that neither group nor others may enter: no
// other user can have put a socket there or read the names sent through it.
bool isPrivateFolder(const QString &folder)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

bool isPeerSameUser(const QLocalSocket &socket)
{
    return isPeerSameUser(socket.socketDescriptor());
}

QString secondInstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);
    // Without one, the temporary folder is shared by every user: a name there could be taken by
    // anyone first, so the socket goes into a folder of our own inside it.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("karvello8-%1").arg(uint(::geteuid())));
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(folder) ? folder : QString();
}

QString secondInstanceServerName()
{
    const QString folder = secondInstanceFolder();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("karvello8-%1.socket").arg(uint(::geteuid())));
}

THandOverResult tryHandOverToRunningInstance(const QString &fileName, const QString &serverName, int32_t timeOutMs)
{
    if (serverName.isEmpty())
        return horNoInstance;
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeOutMs))
        return horNoInstance;
    // A server of another user gets nothing, not even the query.
    if (!isPeerSameUser(socket)) {
        socket.abort();
        return horNoInstance;
    }
    const auto end = [&socket, timeOutMs](THandOverResult result) {
        // An instance that did not answer may never read: the rest is dropped, not waited for.
        if (result == horNoAnswer) {
            socket.abort();
            return result;
        }
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(timeOutMs);
        return result;
    };
    // Only an instance that answers takes over; one that declines leaves this process to start
    // itself, and nothing is handed over, so the file is never opened twice.
    const int64_t query = sendMessage(socket, sicQuery, 0, timeOutMs);
    if (query < 0)
        return end(horNoAnswer);
    if (query != secondInstanceAnswer)
        return end(horNoInstance);
    if (fileName.isEmpty())
        return end(horHandedOver);
    const int64_t second = sendMessage(socket, sicQuery, 0, timeOutMs);
    if (second < 0)
        return end(horNoAnswer);
    if (second == secondInstanceAnswer) {
        // The answers to the characters only keep the two sides in step; one that does not come
        // leaves the name unfinished, and no end makes the instance open a part of it.
        for (const QChar unit : fileName)
            if (sendMessage(socket, sicCharacter, unit.unicode(), timeOutMs) < 0)
                return end(horNoAnswer);
        // The end is on its way once written to a live connection: the instance reads it when
        // it comes to it, so the name counts as handed over even when its answer is late.
        if (sendMessage(socket, sicEnd, 0, timeOutMs) < 0 && socket.state() != QLocalSocket::ConnectedState)
            return end(horNoAnswer);
    }
    return end(horHandedOver);
}

bool handOverToRunningInstance(const QString &fileName, const QString &serverName, int32_t timeOutMs)
{
    return tryHandOverToRunningInstance(fileName, serverName, timeOutMs) == horHandedOver;
}

TSecondInstanceServer::TSecondInstanceServer(THandler handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler)),
      FListener(new TLocalListener(
          [this](QLocalSocket *socket) {
              FWaiting.push_back(socket);
              if (!FCurrent)
                  takeNextConnection();
          },
          this))
{
    // The rounds of long work run on the application's thread only.
    const QCoreApplication *application = QCoreApplication::instance();
    FServedInRounds = application && application->thread() == thread();
    if (FServedInRounds)
        TLongWork::addRoundService(this);
}

TSecondInstanceServer::~TSecondInstanceServer()
{
    if (FServedInRounds)
        TLongWork::removeRoundService(this);
    // The sockets are children of the server object and go with it; no signal of theirs may reach
    // this half-destroyed object.
    if (FCurrent)
        FCurrent->disconnect(this);
    for (QLocalSocket *socket : FWaiting)
        socket->disconnect(this);
}

bool TSecondInstanceServer::listen(const QString &serverName)
{
    // A running instance keeps its socket; a file left behind by one that did not end cleanly is
    // replaced.
    return FListener->listen(serverName);
}

void TSecondInstanceServer::close()
{
    FListener->close();
}

bool TSecondInstanceServer::isListening() const
{
    return FListener->isListening();
}

void TSecondInstanceServer::serveInRound()
{
    // The listener's and the sockets' notices wait for the end of the work; what came meanwhile
    // is taken here. Not inside the handler's own call (a nested loop), which reads on when it
    // returns.
    if (FReading || !FListener->isListening())
        return;
    QElapsedTimer served;
    served.start();
    const uint64_t answeredBefore = FAnswered;
    FListener->acceptPending();
    while (FCurrent && !FReading && served.elapsed() < roundServiceMs) {
        const QPointer<QLocalSocket> socket = FCurrent;
        // Reads what waits (readyRead answers it) and notices a sender that went (disconnected
        // ends the connection and takes the next); false when nothing more came in time. Only a
        // sender in the middle of its messages is waited for: a connection that stays silent
        // must not slow every round down.
        const bool more = socket->waitForReadyRead(FAnswered != answeredBefore ? nextMessageWaitMs : 0);
        if (!socket || socket != FCurrent)
            continue;
        if (socket->state() != QLocalSocket::ConnectedState)
            connectionEnded();
        else if (!more)
            break;
    }
}

void TSecondInstanceServer::takeNextConnection()
{
    while (!FCurrent && !FWaiting.empty()) {
        QLocalSocket *socket = FWaiting.front();
        FWaiting.pop_front();
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) {
            socket->deleteLater();
            continue;
        }
        FCurrent = socket;
        connect(socket, &QLocalSocket::readyRead, this, &TSecondInstanceServer::readMessages);
        connect(socket, &QLocalSocket::disconnected, this, &TSecondInstanceServer::connectionEnded);
        readMessages();
        if (FCurrent && FCurrent->state() != QLocalSocket::ConnectedState)
            connectionEnded();
    }
}

void TSecondInstanceServer::readMessages()
{
    // The handler may run a nested event loop (a file being opened); a readyRead arriving there
    // is read by the outer call once it returns.
    if (FReading)
        return;
    FReading = true;
    QPointer<QLocalSocket> socket = FCurrent;
    while (socket && socket == FCurrent && socket->bytesAvailable() >= messageSize) {
        char message[messageSize];
        if (socket->read(message, messageSize) != messageSize)
            break;
        const uint32_t id = qFromLittleEndian<uint32_t>(message);
        const uint32_t wParam = qFromLittleEndian<uint32_t>(message + 4);
        const uint32_t lParam = qFromLittleEndian<uint32_t>(message + 8);
        int32_t answer = 0;
        if (id == secondInstanceMessageId && FHandler)
            answer = FHandler(wParam, lParam);
        if (!socket)
            break;
        char reply[answerSize];
        qToLittleEndian<int32_t>(answer, reply);
        socket->write(reply, answerSize);
        socket->flush();
        ++FAnswered;
    }
    FReading = false;
}

void TSecondInstanceServer::connectionEnded()
{
    if (!FCurrent)
        return;
    QLocalSocket *socket = FCurrent;
    FCurrent = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    takeNextConnection();
}
