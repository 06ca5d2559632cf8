#pragma once

// A plug-in's side of the command-interface conversation, for tests: the client runs on its own
// thread with blocking socket calls while the test's thread serves the server's events.

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QMetaObject>

#include <atomic>
#include <functional>
#include <thread>

class TDdeTestClient {
public:
    static constexpr int waitMs = 20000;

    explicit TDdeTestClient(QLocalSocket &socket) : FSocket(socket) {}

    void send(const QByteArray &bytes)
    {
        FSocket.write(bytes);
        FSocket.waitForBytesWritten(waitMs);
    }
    // One answer line without its LF; "<none>" when none came.
    QByteArray readLine()
    {
        while (!FSocket.canReadLine())
            if (!FSocket.waitForReadyRead(waitMs))
                return "<none>";
        QByteArray line = FSocket.readLine();
        line.chop(1);
        return line;
    }
    QByteArray readBytes(qsizetype count)
    {
        QByteArray data;
        while (data.size() < count) {
            if (FSocket.bytesAvailable() == 0 && !FSocket.waitForReadyRead(waitMs))
                break;
            data += FSocket.read(count - data.size());
        }
        return data;
    }
    QByteArray control(const QByteArray &line)
    {
        send(line + '\n');
        return readLine();
    }
    // The acknowledgement of one execute transaction.
    QByteArray execute(const QByteArray &macro)
    {
        send("EXECUTE " + QByteArray::number(macro.size()) + '\n' + macro);
        return readLine();
    }
    // The raw data block of a request; "<bad>" when the framing is not "DATA <n>".
    QByteArray requestData()
    {
        const QByteArray header = control("REQUEST ImageServerItem");
        if (!header.startsWith("DATA "))
            return "<bad>" + header;
        return readBytes(header.mid(5).toLongLong());
    }
    // The reply text (without its CR LF and zero byte).
    QString request()
    {
        QByteArray data = requestData();
        if (data.endsWith('\0'))
            data.chop(1);
        if (data.endsWith("\r\n"))
            data.chop(2);
        return QString::fromUtf8(data);
    }
    // Execute, then request: the reply of the macro.
    QString run(const QByteArray &macro)
    {
        const QByteArray ack = execute(macro);
        if (ack != "OK")
            return QStringLiteral("<ack: %1>").arg(QString::fromUtf8(ack));
        return request();
    }
    bool open() { return control("OPEN karvell ImageServer") == "OK"; }

    QLocalSocket &socket() { return FSocket; }

private:
    QLocalSocket &FSocket;
};

// Connects to the socket on a thread of its own and runs body there; the calling thread serves
// events until the body is done. False when the connection could not be made.
inline bool runDdeClient(const QString &socketPath, const std::function<void(TDdeTestClient &)> &body)
{
    std::atomic<bool> done = false;
    std::atomic<bool> connected = false;
    std::thread thread([&] {
        {
            QLocalSocket socket;
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(TDdeTestClient::waitMs)) {
                connected = true;
                TDdeTestClient client(socket);
                body(client);
                socket.disconnectFromServer();
                if (socket.state() != QLocalSocket::UnconnectedState)
                    socket.waitForDisconnected(TDdeTestClient::waitMs);
            }
        }
        done = true;
        // Wakes the serving loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    thread.join();
    // The server's side of the ending.
    QCoreApplication::processEvents();
    return connected;
}

// Runs work on the serving (main) thread and waits for it: the clipboard belongs to that thread.
inline void onServingThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}
