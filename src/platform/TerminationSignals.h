#pragma once

#include <QObject>
#include <QtGlobal>

#include <functional>

class QSocketNotifier;
class QThread;

// The signals that ask the program to end (SIGTERM at a logout or shutdown, SIGHUP when the
// terminal goes, SIGINT from Ctrl+C), turned into a call on the thread that made this object. The
// signal handler only writes the signal's number into a pipe, the one thing it may safely do; the
// call is made by the event loop reading the pipe. One object at a time; while it exists the
// signals no longer end the process by themselves, and its destruction puts the earlier handlers
// back.
class TTerminationSignals : public QObject {
public:
    using THandler = std::function<void(int signalNumber)>;

    explicit TTerminationSignals(THandler handler, QObject *parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

    // False when the signals could not be taken over (another object has them, no pipe): they
    // then keep ending the process.
    bool isInstalled() const { return FInstalled; }

private:
    void readPipe();

    THandler FHandler;
    QSocketNotifier *FNotifier = nullptr;
    bool FInstalled = false;
};

// The window system going away (the X server ending with the desktop session): the toolkit reports
// the broken connection and calls exit() from inside the event loop, so nothing the program runs
// gets there by itself. While an object of this class exists, such an end calls the handler on the
// thread that made the object, before any other exit handler or static destructor has run, and
// then ends the process with exit()'s status without running them: what they would take down (the
// projects, the tools, the hooks of the windows) is still in use by the windows and by the event
// handling left on the stack. One object at a time.
class TWindowSystemLoss {
public:
    using THandler = std::function<void()>;

    explicit TWindowSystemLoss(THandler handler);
    ~TWindowSystemLoss();
    TWindowSystemLoss(const TWindowSystemLoss &) = delete;
    TWindowSystemLoss &operator=(const TWindowSystemLoss &) = delete;

private:
    static void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static void onExit(int status, void *);

    THandler FHandler;
    QThread *FThread;
};
