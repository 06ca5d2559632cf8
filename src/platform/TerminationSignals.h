#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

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
