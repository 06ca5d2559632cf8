#pragma once

#include <QString>

#include <cstdint>

class QDateTime;

// The diagnostic log and the progress channel of long operations.

// Set at start-up when the logging switch is on the command line.
extern bool loggingEnabled;

// documents folder + "/karvell.log".
QString getLogFileName();
// One log line without its line end: the time formatted "yyyy-mm-dd hh-nn-ss,zzz " and the text.
QString formatLogLine(const QDateTime &time, const QString &text);
// Appends one line (ASCII, other characters as "?", ended by CR LF) when logging is enabled or
// force is set. Failures are swallowed: the log never disturbs the program.
void writeLogLine(const QString &text, bool force = false);

// Receives the progress of long operations; the main window registers one. Called on the UI
// thread; the answer is handed back to the caller of postProgress.
class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    // value: 1 when a job starts, 1..99 while it runs, -1 when it ends.
    virtual int32_t progress(int32_t id, int32_t value) = 0;
};

// Registers the sink (borrowed; the owner removes it with nullptr before it goes away).
void setProgressSink(IProgressSink *sink);
IProgressSink *progressSink();

// A new id for a reporting unit: 1, 2, 3, ...
int32_t newProgressId();
// Sends the value to the sink at once and answers its answer; 0 without a sink.
int32_t postProgress(int32_t id, int32_t value);
// The share of done out of total as a value for a running job: 1 to 99, since 0 and 100 end it.
int32_t runningProgressValue(int64_t done, int64_t total);

// Reports a task under a progress id for as long as it lives: 1 when it starts, -1 when it ends,
// and in between the share of rows done, each percentage once.
class TProgressScope {
public:
    explicit TProgressScope(int32_t id, int32_t rows = 1);
    ~TProgressScope();
    TProgressScope(const TProgressScope &) = delete;
    TProgressScope &operator=(const TProgressScope &) = delete;
    // For a task whose size is known only once it has started.
    void setRows(int32_t value);
    void row(int32_t done);

private:
    int32_t FId;
    int32_t FRows;
    int32_t FLast = -2;
};
