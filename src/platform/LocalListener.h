#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalSocket;
class QSocketNotifier;

// The other end of a connected local socket runs as this (effective) user.
bool isPeerSameUser(qintptr descriptor);

// The listening socket of the program's local servers (the second-start hand-over and the plug-in
// conversation), in a folder of the current user.
//
// Connections are taken without ever waiting for one. The event dispatcher can hand out a read
// notice when nothing waits any more (a notice polled before a nested event loop took the
// connection, or a notifier registered again while notices were handed out); a listener that
// waited there would stop the whole program until some other process happened to connect. A notice
// with nothing waiting is passed over.
//
// Each connection of this user is handed to the handler as a connected socket, a child of the
// listener; a connection of another user is dropped unread.
class TLocalListener : public QObject {
    Q_OBJECT
public:
    using TConnectionHandler = std::function<void(QLocalSocket *socket)>;

    explicit TLocalListener(TConnectionHandler handler, QObject *parent = nullptr);
    ~TLocalListener() override;

    // Listens at path; the socket file is the user's alone (mode 0600). A file left behind by a
    // process that ended is replaced; a live socket is not (false then, as when listening fails).
    bool listen(const QString &path);
    // Stops listening and removes the socket file; connections handed out stay.
    void close();
    bool isListening() const { return FDescriptor >= 0; }
    QString path() const { return FPath; }
    // Takes every connection waiting now, as a read notice does; for whoever serves the listener
    // while its notices wait (the rounds of long work).
    void acceptPending();

private:

    TConnectionHandler FHandler;
    int FDescriptor = -1;
    QString FPath;
    QSocketNotifier *FNotifier = nullptr; // owned through the QObject tree
    bool FRetryPending = false;
};
