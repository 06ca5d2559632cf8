/*
 * Measures time for waiting loops, keeps the program folder and the Escape query, and starts
 * external programs. waitUntil polls the stopwatch and handles application events between polls,
 * so a handler run from there can call stop and end the wait. runExternalProgram builds on this:
 * it waits in rounds on a local timer, which the finished signal of the process stops. The
 * application-wide timer, the folder override and the Escape query are plain globals without a
 * lock.
 */
#include "core/MessageProcessingTimer.h"

#include "core/TextTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<TMessageProcessingTimer> theMessageProcessingTimer;
QString programFolderOverride;
std::function<bool()> escapeKeyQuery;

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString withTrailingSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

void TMessageProcessingTimer::start()
{
    FStoppedMs = 0;
    FStopWatch.start();
    FRunning = true;
}

// A second stop returns early, so the time of the first one is kept.
void TMessageProcessingTimer::stop()
{
    if (!FRunning)
        return;
    FStoppedMs = FStopWatch.elapsed();
    FRunning = false;
}

int64_t TMessageProcessingTimer::getMs() const
{
    return FRunning ? FStopWatch.elapsed() : FStoppedMs;
}

// A turn sleeps only with more than 10 ms left: with target 1000, the turn at 989 sleeps (1000 -
// 989 - 5 = 6) and the turn at 990 spins. With an interval of 5 or less it spins throughout.
void TMessageProcessingTimer::waitUntil(uint32_t targetMs, bool stopOnEscape, int32_t messageProcessInterval)
{
    const auto target = static_cast<int64_t>(targetMs);
    processPendingEvents();
    if (getMs() >= target)
        return;
    int64_t last = getMs();
    // Events handled in the loop may stop the timer, so isRunning is asked again on each turn.
    while (isRunning() && getMs() < target && (!stopOnEscape || !escapeKeyHeld())) {
        const int64_t elapsed = getMs();
        if (elapsed >= last + messageProcessInterval) {
            last = elapsed;
            processPendingEvents();
        }
        // The last few milliseconds spin, which keeps the end accurate to about a millisecond.
        if (std::min<int64_t>(target - getMs() - 5, messageProcessInterval) > 5)
            QThread::msleep(5);
    }
}

TMessageProcessingTimer *messageProcessingTimer()
{
    return theMessageProcessingTimer.get();
}

// Calling it again destroys the earlier timer, so a pointer from messageProcessingTimer must not
// be kept across this call.
void initializeMessageProcessingTimer()
{
    theMessageProcessingTimer = std::make_unique<TMessageProcessingTimer>();
}

void finalizeMessageProcessingTimer()
{
    theMessageProcessingTimer.reset();
}

QString programFolder()
{
    if (!programFolderOverride.isEmpty())
        return programFolderOverride;
    if (QCoreApplication::instance())
        return withTrailingSeparator(QCoreApplication::applicationDirPath());
    // The link is resolved to the real file and the file name cut off: /opt/app/prog gives
    // /opt/app, then the separator is added.
    return withTrailingSeparator(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(
        QLatin1Char('/'), 0, -2, QString::SectionIncludeLeadingSep));
}

void setProgramFolder(const QString &folder)
{
    programFolderOverride = folder.isEmpty() ? QString() : withTrailingSeparator(folder);
}

void setEscapeKeyQuery(std::function<bool()> query)
{
    escapeKeyQuery = std::move(query);
}

bool escapeKeyHeld()
{
    // An empty std::function throws when called, so it is tested first.
    return escapeKeyQuery && escapeKeyQuery();
}

QString runExternalProgram(const QString &programFile, const QStringList &arguments, bool wait)
{
    // A relative name means the current folder, never a search along PATH.
    const QFileInfo info(programFile);
    const QString program = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    // The checks go from folder to file to permission, so each failure gets its own text before a
    // start is tried.
    if (!QFileInfo(folder).isDir())
        return getTextValue(QStringLiteral("STRING_CONST.01A2"));
    if (!info.exists())
        return getTextValue(QStringLiteral("STRING_CONST.01A1"));
    if (!info.isFile() || !info.isExecutable())
        return getTextValue(QStringLiteral("STRING_CONST.01A0"));

    // The program runs in its own folder and gets every argument as it is.
    if (!wait) {
        if (!QProcess::startDetached(program, arguments, folder))
            return getTextValue(QStringLiteral("STRING_CONST.01A6"));
        return QString();
    }

    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(folder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Reading from the null device gives end of input at once, so the program does not block
    // waiting for input.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(-1))
        return getTextValue(QStringLiteral("STRING_CONST.01A6"));

    if (!QCoreApplication::instance()) {
        // Without an event loop nothing would report the end; there are no events to handle either.
        process->waitForFinished(-1);
        return QString();
    }
    // A round lasts about a second, and Escape is looked at between rounds, since waitUntil is
    // told to ignore it.
    while (process->state() != QProcess::NotRunning && !escapeKeyHeld()) {
        TMessageProcessingTimer timer;
        timer.start();
        // The wait ends early when the program ends.
        const QMetaObject::Connection ended =
            QObject::connect(process.get(), &QProcess::finished, process.get(), [&timer]() { timer.stop(); });
        timer.waitUntil(static_cast<uint32_t>(timer.getMs() + 1000), false, 100);
        // The lambda refers to the timer of this round, so the connection must go before that
        // timer does.
        QObject::disconnect(ended);
    }
    if (process->state() != QProcess::NotRunning) {
        // Left running on Escape: the object lives until the program ends, so it is not killed.
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
    }
    return QString();
}
