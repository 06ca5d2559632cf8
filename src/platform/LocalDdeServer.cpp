#include "platform/LocalDdeServer.h"

#include "platform/LocalListener.h"
#include "platform/SecondInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

#include "core/ApplicationState.h"
#include "core/StringUtils.h"

struct TLocalDdeServer::TConnection {
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    bool open = false;
    bool advise = false;
    // The execute data still to come (-1: none expected).
    int64_t payloadSize = -1;
    // Bytes of an oversized transaction still to drop.
    int64_t discardRemaining = 0;
    // An overlong control line is dropped up to its LF.
    bool skippingLine = false;
    // A line is running: nested event loops must not read on, and an ended connection is
    // removed only afterwards.
    bool busy = false;
    bool ended = false;
    // The plug-in has gone: what it wrote before still runs, in order, but nothing is answered.
    bool gone = false;
};

namespace {

constexpr int heldRetryMilliseconds = 50;

QByteArray dropCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Decimal count without sign; false for anything else or a count past 63 bits.
bool parseCount(const QByteArray &text, int64_t &count)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + (c - '0');
    }
    return true;
}

} // namespace

TLocalDdeServer::TLocalDdeServer(const QString &service, const QString &topic, const QString &item, QObject *parent)
    : QObject(parent), FService(service), FTopic(topic), FItem(item),
      FListener(new TLocalListener([this](QLocalSocket *socket) { acceptConnection(socket); }, this))
{
}

TLocalDdeServer::~TLocalDdeServer()
{
    for (const auto &connection : FConnections)
        if (connection->socket)
            connection->socket->disconnect(this);
}

QString TLocalDdeServer::defaultSocketPath()
{
    // The private folder of the second-start socket: in a folder every user shares, another user
    // could take the name first and keep plug-ins from reaching the program.
    const QString folder = secondInstanceFolder();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("karvell-dde-%1-%2.socket").arg(uint(::getuid())).arg(::getpid()));
}

bool TLocalDdeServer::listen(const QString &socketPath)
{
    if (FListener->isListening())
        return true;
    if (!FListener->listen(socketPath))
        return false;
    FSocketPath = socketPath;
    return true;
}

void TLocalDdeServer::close()
{
    // The server is going: commands still waiting go with their conversations.
    FClosing = true;
    std::vector<QPointer<QLocalSocket>> sockets;
    for (const auto &connection : FConnections)
        sockets.push_back(connection->socket);
    for (const QPointer<QLocalSocket> &socket : sockets)
        if (socket)
            socket->abort();
    FListener->close();
    FSocketPath.clear();
    FClosing = false;
}

bool TLocalDdeServer::isListening() const
{
    return FListener->isListening();
}

int32_t TLocalDdeServer::conversationCount() const
{
    return int32_t(std::count_if(FConnections.begin(), FConnections.end(),
                                 [](const auto &connection) { return connection->open && !connection->ended; }));
}

QByteArray TLocalDdeServer::itemData(const QString &text)
{
    QByteArray data;
    if (!text.isEmpty())
        data = text.toUtf8() + "\r\n";
    data.append('\0');
    return data;
}

void TLocalDdeServer::setItemText(const QString &text)
{
    if (text == FItemText)
        return;
    FItemText = text;
    const QByteArray data = itemData(text);
    for (const auto &connection : FConnections)
        if (connection->advise && !connection->ended) {
            answer(*connection, "ADVISE " + FItem.toUtf8() + ' ' + QByteArray::number(data.size()) + '\n' + data);
        }
}

void TLocalDdeServer::acceptConnection(QLocalSocket *socket)
{
    auto connection = std::make_unique<TConnection>();
    connection->socket = socket;
    FConnections.push_back(std::move(connection));
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (TConnection *found = findConnection(socket))
            readConnection(*found);
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { connectionEnded(socket); });
    if (socket->bytesAvailable() > 0)
        readConnection(*FConnections.back());
}

TLocalDdeServer::TConnection *TLocalDdeServer::findConnection(QLocalSocket *socket)
{
    for (const auto &connection : FConnections)
        if (connection->socket == socket)
            return connection.get();
    return nullptr;
}

void TLocalDdeServer::writeLine(TConnection &connection, const QByteArray &line)
{
    answer(connection, line + '\n');
}

void TLocalDdeServer::answer(TConnection &connection, const QByteArray &bytes)
{
    if (!connection.gone && connection.socket && connection.socket->isOpen())
        connection.socket->write(bytes);
}

void TLocalDdeServer::readConnection(TConnection &connection)
{
    if (connection.ended || !connection.socket)
        return;
    QLocalSocket &socket = *connection.socket;
    // What came is taken at once, also when it cannot run yet: a plug-in may write its commands
    // and go, and its socket's unread data would go with it.
    if (socket.bytesAvailable() > 0)
        connection.buffer += socket.readAll();
    // One line at a time across all conversations: a nested event loop inside a command must
    // not start another. What was passed over is read once the line is done. While queued work
    // is held the commands wait too (the client waits for its answer), and are looked at again
    // a little later.
    const bool held = queuedWorkHeld();
    if (FRunning || held) {
        if (!FResumePending) {
            FResumePending = true;
            QTimer::singleShot(held ? heldRetryMilliseconds : 0, this, [this] { resumeReading(); });
        }
        return;
    }
    QByteArray &buffer = connection.buffer;
    while (!connection.ended) {
        // Data that came while a line ran (its notice was passed over) is taken up here.
        if (socket.bytesAvailable() > 0)
            buffer += socket.readAll();
        if (connection.discardRemaining > 0) {
            const int64_t n = std::min<int64_t>(buffer.size(), connection.discardRemaining);
            buffer.remove(0, qsizetype(n));
            connection.discardRemaining -= n;
            if (connection.discardRemaining > 0)
                break;
            continue;
        }
        if (connection.payloadSize >= 0) {
            if (buffer.size() < connection.payloadSize)
                break;
            const QByteArray data = buffer.left(qsizetype(connection.payloadSize));
            buffer.remove(0, qsizetype(connection.payloadSize));
            connection.payloadSize = -1;
            connection.busy = FRunning = true;
            runTransaction(connection, data);
            connection.busy = FRunning = false;
            continue;
        }
        const qsizetype end = buffer.indexOf('\n');
        if (connection.skippingLine) {
            if (end < 0) {
                buffer.clear();
                break;
            }
            buffer.remove(0, end + 1);
            connection.skippingLine = false;
            continue;
        }
        if (end < 0) {
            if (buffer.size() > maxControlLineSize + 1) {
                writeLine(connection, "ERROR line too long");
                buffer.clear();
                connection.skippingLine = true;
            }
            break;
        }
        const QByteArray line = dropCarriageReturn(buffer.left(end));
        buffer.remove(0, end + 1);
        if (line.size() > maxControlLineSize) {
            writeLine(connection, "ERROR line too long");
            continue;
        }
        connection.busy = FRunning = true;
        const bool alive = handleControlLine(connection, line);
        connection.busy = FRunning = false;
        if (!alive)
            break;
    }
    // A plug-in that went has said all it will: once its complete lines have run, an incomplete
    // rest is dropped with the conversation.
    if (connection.gone) {
        connection.ended = true;
        removeConnection(connection.socket);
    }
}

bool TLocalDdeServer::handleControlLine(TConnection &connection, const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray keyword = words.value(0);
    const auto isItem = [this](const QByteArray &name) {
        return QString::fromUtf8(name).compare(FItem, Qt::CaseInsensitive) == 0;
    };
    if (keyword == "OPEN") {
        if (words.size() != 3 || QString::fromUtf8(words[1]).compare(FService, Qt::CaseInsensitive) != 0 ||
            QString::fromUtf8(words[2]).compare(FTopic, Qt::CaseInsensitive) != 0) {
            writeLine(connection, "ERROR unknown service or topic");
            return true;
        }
        const bool wasOpen = connection.open;
        connection.open = true;
        if (!wasOpen && FHandlers.opened)
            FHandlers.opened();
        if (!connection.ended)
            writeLine(connection, "OK");
        return !connection.ended;
    }
    if (keyword == "CLOSE" && words.size() == 1) {
        writeLine(connection, "OK");
        // Nothing after CLOSE runs; the conversation is forgotten once the socket has gone.
        connection.ended = true;
        if (!connection.gone && connection.socket) {
            connection.socket->flush();
            connection.socket->disconnectFromServer();
        }
        return false;
    }
    if (keyword != "EXECUTE" && keyword != "REQUEST" && keyword != "ADVISE" && keyword != "UNADVISE") {
        writeLine(connection, "ERROR unknown command");
        return true;
    }
    if (words.size() != 2) {
        writeLine(connection, "ERROR malformed command");
        return true;
    }
    if (!connection.open) {
        writeLine(connection, "ERROR no conversation");
        if (keyword == "EXECUTE") {
            int64_t count = 0;
            if (parseCount(words[1], count))
                connection.discardRemaining = count;
        }
        return true;
    }
    if (keyword == "EXECUTE") {
        int64_t count = 0;
        if (!parseCount(words[1], count)) {
            writeLine(connection, "ERROR malformed count");
            return true;
        }
        if (count > maxTransactionSize) {
            writeLine(connection, "ERROR transaction too large");
            connection.discardRemaining = count;
            return true;
        }
        connection.payloadSize = count;
        return true;
    }
    if (!isItem(words[1])) {
        writeLine(connection, "ERROR unknown item");
        return true;
    }
    if (keyword == "REQUEST") {
        const QByteArray data = itemData(FItemText);
        answer(connection, "DATA " + QByteArray::number(data.size()) + '\n' + data);
    } else {
        connection.advise = keyword == "ADVISE";
        writeLine(connection, "OK");
    }
    return true;
}

void TLocalDdeServer::runTransaction(TConnection &connection, const QByteArray &data)
{
    QByteArray text = data;
    while (text.endsWith('\0'))
        text.chop(1);
    const char *error = nullptr;
    if (text.contains('\0')) {
        error = "ERROR zero byte in transaction";
    } else {
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i <= text.size(); ++i)
            if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
                if (i - lineStart > maxCommandLineSize) {
                    error = "ERROR command line too long";
                    break;
                }
                lineStart = i + 1;
            }
    }
    if (error) {
        writeLine(connection, error);
        return;
    }
    if (FHandlers.execute)
        FHandlers.execute(decodeAnsiText(text));
    if (!connection.ended)
        writeLine(connection, "OK");
}

void TLocalDdeServer::resumeReading()
{
    FResumePending = false;
    std::vector<QPointer<QLocalSocket>> sockets;
    for (const auto &connection : FConnections)
        sockets.push_back(connection->socket);
    for (const QPointer<QLocalSocket> &socket : sockets)
        if (TConnection *connection = socket ? findConnection(socket) : nullptr)
            if (connection->socket->bytesAvailable() > 0 || !connection->buffer.isEmpty() || connection->gone)
                readConnection(*connection);
}

void TLocalDdeServer::connectionEnded(QLocalSocket *socket)
{
    TConnection *connection = findConnection(socket);
    if (!connection)
        return;
    if (socket && socket->bytesAvailable() > 0)
        connection->buffer += socket->readAll();
    connection->gone = true;
    // Closing the server ends the conversations with what they still had to run.
    if (FClosing)
        connection->ended = true;
    // A running line goes on with what is left and removes the connection when it is done.
    if (connection->busy)
        return;
    // Lines the plug-in wrote before it went still run, when their turn comes.
    if (!connection->ended && !connection->buffer.isEmpty()) {
        if (!FResumePending) {
            FResumePending = true;
            QTimer::singleShot(queuedWorkHeld() ? heldRetryMilliseconds : 0, this, [this] { resumeReading(); });
        }
        return;
    }
    removeConnection(socket);
}

void TLocalDdeServer::removeConnection(QLocalSocket *socket)
{
    const auto found = std::find_if(FConnections.begin(), FConnections.end(),
                                    [socket](const auto &connection) { return connection->socket == socket; });
    if (found == FConnections.end())
        return;
    TConnection &connection = **found;
    const bool wasOpen = connection.open;
    if (connection.socket) {
        connection.socket->disconnect(this);
        connection.socket->deleteLater();
    }
    FConnections.erase(found);
    if (wasOpen && FHandlers.closed)
        FHandlers.closed();
}
