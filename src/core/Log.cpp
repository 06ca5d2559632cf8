/*
 * Appends diagnostic lines to a log file and passes the progress of long operations to one
 * registered sink. The logging switch, the id counter and the sink pointer are plain globals
 * without locking. Progress runs from TProgressScope through runningProgressValue, which keeps
 * running values off the end-of-job marks, to postProgress, which calls the sink directly.
 */
#include "core/Log.h"

#include "core/Folders.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>

#include <algorithm>

bool loggingEnabled = false;

namespace {

int32_t progressCounter = 0;
IProgressSink *currentProgressSink = nullptr;

} // namespace

QString getLogFileName()
{
    return joinPath(getDocumentsFolder(), QStringLiteral("karvell.log"));
}

QString formatLogLine(const QDateTime &time, const QString &text)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss,zzz ")) + text;
}

void writeLogLine(const QString &text, bool force)
{
    if (!loggingEnabled && !force)
        return;
    const QString line = formatLogLine(QDateTime::currentDateTime(), text);
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    // One byte per UTF-16 unit, so a character outside the basic plane becomes two question marks.
    for (const QChar c : line)
        bytes.append(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
    bytes.append("\r\n");
    QFile file(getLogFileName());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

void setProgressSink(IProgressSink *sink)
{
    currentProgressSink = sink;
}

IProgressSink *progressSink()
{
    return currentProgressSink;
}

int32_t newProgressId()
{
    return ++progressCounter;
}

int32_t postProgress(int32_t id, int32_t value)
{
    return currentProgressSink ? currentProgressSink->progress(id, value) : 0;
}

int32_t runningProgressValue(int64_t done, int64_t total)
{
    // 0 and 100 are the main window's end of a job.
    return int32_t(std::clamp<int64_t>(done * 100 / std::max<int64_t>(total, 1), 1, 99));
}

TProgressScope::TProgressScope(int32_t id, int32_t rows) : FId(id), FRows(rows < 1 ? 1 : rows)
{
    postProgress(FId, 1);
}

TProgressScope::~TProgressScope()
{
    postProgress(FId, -1);
}

void TProgressScope::setRows(int32_t value)
{
    FRows = value < 1 ? 1 : value;
}

void TProgressScope::row(int32_t done)
{
    // FLast starts at -2, outside 1 to 99, so the first call posts whatever its percentage.
    const int32_t percent = runningProgressValue(done, FRows);
    if (percent != FLast) {
        FLast = percent;
        postProgress(FId, percent);
    }
}
