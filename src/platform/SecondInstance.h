#pragma once

#include "platform/LongWork.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QLocalSocket;
class TLocalListener;

// A second start of the program hands its file name to the instance already running, over a
// local socket of the current user. Each message is three little-endian 32-bit words: the message
// number (secondInstanceMessageId), wParam and lParam; the receiver answers every message with one
// 32-bit word. wParam 0 is the query (answered 255 by a running instance), 1 carries one UTF-16
// code unit of the name in lParam, 2 ends the name.

constexpr uint32_t secondInstanceMessageId = 2024;
constexpr int32_t secondInstanceAnswer = 255;

enum TSecondInstanceCommand : uint32_t { sicQuery = 0, sicCharacter = 1, sicEnd = 2 };

// The folder of the socket: the session's runtime folder (XDG_RUNTIME_DIR) when it is ours alone,
// else a folder of ours in the temporary folder, created with mode 0700. A folder that is not a
// real folder owned by this user and closed to group and others is never used (nor changed): the
// answer is then empty, and the program opens its files itself.
QString secondInstanceFolder();

// The other end of a connected local socket runs as this (effective) user. A server's
// credentials are those it listened with. Both the hand-over and the plug-in server ask it: the
// socket's folder keeps others out, and this also catches a socket another user could reach.
bool isPeerSameUser(const QLocalSocket &socket);

// The socket name of the current user: inside secondInstanceFolder() and carrying the user id;
// empty when there is no private folder for it.
QString secondInstanceServerName();

// How a hand-over went.
enum THandOverResult : uint8_t {
    // None of this user listens, or the one there declines (answers the query with another
    // value): this process starts itself and nothing was sent.
    horNoInstance,
    // A running instance answered the query with 255; the name (when not empty) has been handed
    // over after a second answered query, and the caller ends.
    horHandedOver,
    // An instance of this user listens (its socket takes the connection) but left a message
    // unanswered within the time-out: stopped, hung, or busy without serving its socket. The
    // name is not handed over (no end is sent after a part of it); a query later starts afresh.
    horNoAnswer,
};

// How long the sender waits for the connection and for each answer.
constexpr int32_t handOverTimeOutMs = 3000;

// The sender. Blocks until every message is answered or a time-out passes, for each message.
THandOverResult tryHandOverToRunningInstance(const QString &fileName,
                                             const QString &serverName = secondInstanceServerName(),
                                             int32_t timeOutMs = handOverTimeOutMs);
// True when tryHandOverToRunningInstance handed over: a running instance of the same user
// answered the query with 255.
bool handOverToRunningInstance(const QString &fileName, const QString &serverName = secondInstanceServerName(),
                               int32_t timeOutMs = handOverTimeOutMs);

// The receiver: listens on the user's socket and passes each message to the handler (the main
// window's second-instance routine), whose result is the answer. Connections are served one after
// the other, so the characters of two senders never mix; a connection of another user is dropped
// unread. Connections are taken as TLocalListener takes them: a read notice with nothing waiting
// never stops the program.
//
// A server of the application's thread is also served in the rounds of long work, whose event
// handling holds socket notices back: taking a name and queuing it touches no project, and the
// file opens once the work is over. A later start is then answered however long the work runs,
// as long as it reports its progress.
class TSecondInstanceServer : public QObject, private ILongWorkRoundService {
    Q_OBJECT
public:
    using THandler = std::function<int32_t(uint32_t wParam, uint32_t lParam)>;

    explicit TSecondInstanceServer(THandler handler, QObject *parent = nullptr);
    ~TSecondInstanceServer() override;

    // Starts listening. A socket file left behind by an instance that ended without closing it is
    // replaced; a live one is not (false then, as when listening fails or the name is empty).
    bool listen(const QString &serverName = secondInstanceServerName());
    void close();
    bool isListening() const;

private:
    void serveInRound() override;
    void takeNextConnection();
    void readMessages();
    void connectionEnded();

    THandler FHandler;
    TLocalListener *FListener;     // owned through the QObject tree
    QLocalSocket *FCurrent = nullptr;
    bool FReading = false;
    bool FServedInRounds = false;
    uint64_t FAnswered = 0; // messages answered so far
    std::deque<QLocalSocket *> FWaiting;
};
