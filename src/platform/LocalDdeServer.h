#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLocalSocket;
class TLocalListener;

// The conversation plug-in programs hold with the program, carried over a local socket of the
// current user. The server answers one service, one topic and one item; the client finds the
// socket's path in the environment variable ddeSocketEnvironmentVariable.
//
// Framing. Control lines are ASCII, end with LF (a CR before it is dropped) and hold at most
// maxControlLineSize bytes. Every control line gets exactly one answer line, "OK" or
// "ERROR <reason>", except REQUEST, which is answered with a data block.
//   OPEN <service> <topic>      opens the conversation (names compare ignoring case)
//   EXECUTE <n>                 followed by exactly n bytes: the command lines, separated by CR LF,
//                               LF or CR; trailing zero bytes are ignored. The lines run in order;
//                               "OK" acknowledges the transaction once they are done.
//   REQUEST <item>              answered "DATA <n>" LF and n bytes: the item's text, CR LF and a
//                               zero byte (only the zero byte for an empty text)
//   ADVISE <item>               from now on each change of the item's text sends
//                               "ADVISE <item> <n>" LF and a data block as REQUEST gives it, before
//                               the acknowledgement of the transaction that changed it
//   UNADVISE <item>             ends the advise link
//   CLOSE                       "OK", then the server ends the connection
// A plug-in may write its lines and go without waiting for the answers: what it wrote in full
// still runs in order (also when it had to wait while queued work was held), unanswered; an
// incomplete rest is dropped.
// Text is UTF-8 both ways; execute data that is not valid UTF-8 is read as Windows-1252.
// Limits: a transaction over maxTransactionSize bytes or holding a command line over
// maxCommandLineSize bytes, a zero byte inside the lines, a count that is no number, an unknown
// keyword, a control line too long, or EXECUTE/REQUEST/ADVISE before OPEN are answered with an
// ERROR line and run nothing; the bytes of an oversized transaction are read and dropped, so the
// next control line is answered as usual.
// Only processes of the same user reach the socket (user-only folder, socket mode 0600, and the
// peer's user id is checked on each connection). Connections are taken as TLocalListener takes
// them: a read notice with nothing waiting never stops the program.

inline constexpr const char *ddeSocketEnvironmentVariable = "KARVELL_DDE_SOCKET";

class TLocalDdeServer : public QObject {
    Q_OBJECT
public:
    static constexpr int32_t maxControlLineSize = 256;
    static constexpr int32_t maxCommandLineSize = 4096;
    static constexpr int32_t maxTransactionSize = 65536;

    struct THandlers {
        // A client opened a conversation on the topic.
        std::function<void()> opened;
        // A conversation ended (CLOSE or the connection went).
        std::function<void()> closed;
        // The command lines of one execute transaction.
        std::function<void(const QString &macro)> execute;
    };

    TLocalDdeServer(const QString &service, const QString &topic, const QString &item, QObject *parent = nullptr);
    ~TLocalDdeServer() override;

    void setHandlers(THandlers handlers) { FHandlers = std::move(handlers); }

    // The socket of this process in the user's private socket folder (secondInstanceFolder());
    // empty when there is none, and listening then fails.
    static QString defaultSocketPath();
    // Starts listening. A socket file left behind by a process that ended is replaced; a live one
    // is not (false then, as when listening fails).
    bool listen(const QString &socketPath = defaultSocketPath());
    // Ends every conversation and removes the socket.
    void close();
    bool isListening() const;
    QString socketPath() const { return FSocketPath; }
    int32_t conversationCount() const;

    QString itemText() const { return FItemText; }
    // Advised clients hear of every change.
    void setItemText(const QString &text);

    // The data block of a text: UTF-8, CR LF, zero byte; only the zero byte for an empty text.
    static QByteArray itemData(const QString &text);

private:
    struct TConnection;
    void acceptConnection(QLocalSocket *socket);
    void readConnection(TConnection &connection);
    // False when the connection went while the line ran.
    bool handleControlLine(TConnection &connection, const QByteArray &line);
    void runTransaction(TConnection &connection, const QByteArray &data);
    // The plug-in went (or the server closed the socket).
    void connectionEnded(QLocalSocket *socket);
    // Forgets the conversation; calls the closed handler for an open one.
    void removeConnection(QLocalSocket *socket);
    void resumeReading();
    TConnection *findConnection(QLocalSocket *socket);
    // Nothing is written to a plug-in that went.
    static void writeLine(TConnection &connection, const QByteArray &line);
    static void answer(TConnection &connection, const QByteArray &bytes);

    QString FService;
    QString FTopic;
    QString FItem;
    QString FItemText;
    QString FSocketPath;
    THandlers FHandlers;
    TLocalListener *FListener; // owned through the QObject tree
    std::vector<std::unique_ptr<TConnection>> FConnections;
    bool FRunning = false;
    bool FResumePending = false;
    bool FClosing = false;
};
