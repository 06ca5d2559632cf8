/*
 * Checks at most once per calendar day whether the server offers a newer version, and caches the
 * answer and a news text on disk. A check runs on a worker thread with a checker of its own, which
 * downloads both files, rereads the cached version file and compares versions. Its result is
 * queued back to the application's thread and copied over the global checker there, before the
 * listener and the caller's callback run. The global checker must therefore exist before a check
 * starts, and finalizing waits for the worker before destroying it.
 */
#include "shell/UpdateChecker.h"

#include "core/ApplicationState.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/Preferences.h"
#include "core/SaveFile.h"
#include "platform/LongWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QMetaObject>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <array>
#include <memory>
#include <utility>

#ifndef KARVELLO_WEB_SERVER
// The build may define the address; setServerAddress replaces it at run time.
#define KARVELLO_WEB_SERVER ""
#endif

namespace {

const QString updaterSection = QStringLiteral("Updater");
const QString updateInfoPath = QStringLiteral("/karvello/updater.cfg");
const QString newsPath = QStringLiteral("/karvello/klrnnews.rtf");

// An empty function here means the real thing: a download, the system date or the connection test.
struct TUpdateCheckHooks {
    TUpdateChecker::TFetchHook fetch;
    std::function<QDate()> today;
    std::function<bool()> connection;
    QString serverAddress = QStringLiteral(KARVELLO_WEB_SERVER);
    bool serverAddressSet = false;
};

// Written by tests before a check starts; read by the check's thread.
TUpdateCheckHooks &hooks()
{
    static TUpdateCheckHooks value;
    return value;
}

std::unique_ptr<TUpdateChecker> globalChecker;
// Keeps the last check's future after it has finished; it is invalid until the first check starts.
QFuture<void> runningCheck;
std::function<void()> updateInformationListener;

QDate today()
{
    return hooks().today ? hooks().today() : QDate::currentDate();
}

bool connected()
{
    return hooks().connection ? hooks().connection() : TBasicUrlDataRetriever::internetPresent();
}

// The text with CR LF line ends, written through a temporary file so that only a complete
// download replaces the cached one.
bool writeCachedText(const QString &fileName, const QString &text)
{
    // CR LF is reduced first, or the next replacement would turn each pair into two line ends. The
    // text "a\r\nb\r" becomes the lines a, b and an empty one, which is dropped, and is written as
    // "a\r\nb\r\n".
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QByteArray bytes;
    for (const QString &line : std::as_const(lines)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return commitSaveFile(file);
}

// Up to four numbers separated by dots; false for anything else.
bool parseVersion(const QString &text, std::array<uint64_t, 4> &parts)
{
    // Fields not given stay 0, so "8.1" gives 8, 1, 0, 0. After a false answer the parts may be
    // half filled and must not be used.
    parts.fill(0);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QStringList fields = trimmed.split(QLatin1Char('.'));
    if (fields.size() > 4)
        return false;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString &field = fields[i];
        // Nine digits at most keep the conversion below from overflowing; leading zeros are
        // accepted, which the padded form from getOwnVersion relies on.
        if (field.isEmpty() || field.size() > 9)
            return false;
        for (const QChar c : field)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        parts[size_t(i)] = field.toULongLong();
    }
    return true;
}

} // namespace

TUpdateChecker::TUpdateChecker()
{
    setConnectTimeout(checkTimeout);
    setReadTimeout(checkTimeout);
    readVersionInfo();
}

// Answers an empty string for an address that must not be opened, so callers need no check of
// their own; the field keeps the text as it was read.
QString TUpdateChecker::downloadUrl() const
{
    return isOpenableDownloadUrl(FDownloadUrl) ? FDownloadUrl : QString();
}

// Rebuilds the state from the cached file alone. Without that file both texts stay empty, and an
// empty version never counts as newer.
void TUpdateChecker::readVersionInfo()
{
    FLatestVersion.clear();
    FDownloadUrl.clear();
    if (QFileInfo::exists(getVersionInfoFileName())) {
        const TIniFile ini(getVersionInfoFileName());
        FLatestVersion = ini.ReadString(QStringLiteral("version"), QStringLiteral("latest"), QString());
        FDownloadUrl = ini.ReadString(QStringLiteral("config"), QStringLiteral("downloadUrl"), QString());
    }
    FNewerVersionAvailable = isNewerVersion(FLatestVersion, getOwnVersion());
}

bool TUpdateChecker::fetch(const QString &path, QString &data)
{
    // The tick count as a query keeps caches on the way from answering.
    const QString url = serverAddress() + path + QLatin1Char('?') + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString errorText;
    // The hook gets the complete address, query included, and replaces the download entirely.
    if (hooks().fetch)
        return hooks().fetch(url, data, errorText);
    return downloadData(url, data, errorText);
}

bool TUpdateChecker::downloadVersionInfo()
{
    if (serverAddress().isEmpty() || !connected())
        return false;
    FLatestVersion.clear();
    QString text;
    if (!fetch(updateInfoPath, text))
        return false;
    return writeCachedText(getVersionInfoFileName(), text);
}

bool TUpdateChecker::downloadNews()
{
    if (serverAddress().isEmpty() || !connected())
        return false;
    QString text;
    if (!fetch(newsPath, text) || !writeCachedText(getNewsFileName(), text))
        return false;
    // Reached only when the news was both fetched and stored, so a failed write does not reset the
    // count.
    FErrorCounter = 0;
    return true;
}

// True means the cached state may be used, not that the server was asked: it is also the answer
// when offline or when today's check was already made.
bool TUpdateChecker::refresh()
{
    // Without a server or a connection the cached state of the last check is what there is.
    if (serverAddress().isEmpty() || !connected()) {
        readVersionInfo();
        return true;
    }
    const int32_t day = dayNumber(today());
    // The default -1 matches no present-day number, so a missing entry leads to a check.
    if (readRegistryInteger(updaterSection, QStringLiteral("lastRemoteCheck"), -1) == day)
        return true;
    // Stored before the download, so a failed attempt also uses up the day and the next one waits
    // for another date.
    writeRegistryInteger(updaterSection, QStringLiteral("lastRemoteCheck"), day);
    FErrorCounter = std::max(0, readRegistryInteger(updaterSection, QStringLiteral("errors"), 0));

    // The news is fetched only when the version file arrived; a failure of either counts as one
    // error for the day.
    const bool result = downloadVersionInfo() && downloadNews();
    if (result) {
        FErrorCounter = 0;
    } else {
        if (FErrorCounter < INT32_MAX)
            ++FErrorCounter;
        // The count carries over between runs through the stored value: 2 failed days read above
        // become 3 here and are compared with the limit.
        FRemoteCheckCausedPermanentErrors = FErrorCounter > maximumFailedDays;
    }
    writeRegistryInteger(updaterSection, QStringLiteral("errors"), FErrorCounter);
    // downloadVersionInfo cleared the version, so it is read back here; after a failed download
    // the previous cached file supplies it again.
    readVersionInfo();
    return result;
}

void TUpdateChecker::setFetchHook(TFetchHook hook)
{
    hooks().fetch = std::move(hook);
}

void TUpdateChecker::setTodayHook(std::function<QDate()> hook)
{
    hooks().today = std::move(hook);
}

void TUpdateChecker::setConnectionHook(std::function<bool()> hook)
{
    hooks().connection = std::move(hook);
}

void TUpdateChecker::setServerAddress(const QString &address)
{
    hooks().serverAddress = address;
}

QString TUpdateChecker::serverAddress()
{
    QString address = hooks().serverAddress.trimmed();
    // The paths begin with a slash, so all trailing ones are removed to avoid doubling them.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

// Pads each part to at least five digits: version 8.0.5 becomes "00008.00000.00005.00000". Without
// an application object or with an unreadable version the answer is empty, which makes
// isNewerVersion false.
QString getOwnVersion()
{
    if (!QCoreApplication::instance())
        return QString();
    std::array<uint64_t, 4> parts{};
    if (!parseVersion(QCoreApplication::applicationVersion(), parts))
        return QString();
    QStringList fields;
    for (const uint64_t part : parts)
        fields.append(QStringLiteral("%1").arg(part, 5, 10, QLatin1Char('0')));
    return fields.join(QLatin1Char('.'));
}

QString getVersionInfoFileName()
{
    return joinPath(getSettingsFolder(), QStringLiteral("latestVersion.cfg"));
}

bool isNewerVersion(const QString &latest, const QString &own)
{
    std::array<uint64_t, 4> latestParts{};
    std::array<uint64_t, 4> ownParts{};
    if (!parseVersion(latest, latestParts) || !parseVersion(own, ownParts))
        return false;
    return latestParts > ownParts;
}

// Only web addresses with a host pass, so a local "file:" address taken from the downloaded file
// is refused.
bool isOpenableDownloadUrl(const QString &url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

// Counts days from 30 December 1899, which is 0; 1 January 1900 is 2.
int32_t dayNumber(const QDate &date)
{
    return int32_t(QDate(1899, 12, 30).daysTo(date));
}

TUpdateChecker *updateChecker()
{
    return globalChecker.get();
}

void initializeUpdateChecker()
{
    globalChecker = std::make_unique<TUpdateChecker>();
}

void finalizeUpdateChecker()
{
    // The worker must end first; it may still queue a result, which the null test in
    // deliverUpdateCheck then discards.
    waitForUpdateCheck();
    // Results still queued for the event loop find no checker and are dropped.
    globalChecker.reset();
}

namespace {

// The answer may open a question: it waits while work is under way (a load or a save whose rounds
// let queued calls through), and comes through a timer, which no such round runs.
void deliverUpdateCheck(const std::shared_ptr<TUpdateChecker> &checker, bool succeeded,
                        const std::function<void(bool succeeded)> &finished)
{
    constexpr int retryMilliseconds = 200;
    const bool busy = queuedWorkHeld() || TLongWork::isRunning();
    QTimer::singleShot(busy ? retryMilliseconds : 0, QCoreApplication::instance(), [checker, succeeded, finished] {
        if (!globalChecker)
            return;
        // Work may have begun between setting the timer and its firing, so the test is repeated
        // and the delivery put off again if needed.
        if (queuedWorkHeld() || TLongWork::isRunning()) {
            deliverUpdateCheck(checker, succeeded, finished);
            return;
        }
        *globalChecker = *checker;
        if (updateInformationListener)
            updateInformationListener();
        if (finished)
            finished(succeeded);
    });
}

} // namespace

// Does nothing when there is no checker or application object or a check is under way; finished is
// then never called.
void startUpdateCheck(std::function<void(bool succeeded)> finished)
{
    if (!globalChecker || updateCheckRunning() || !QCoreApplication::instance())
        return;
    runningCheck = QtConcurrent::run([finished = std::move(finished)]() {
        // The worker fills its own checker, so the global one can be read meanwhile without a
        // lock; the shared pointer keeps the result alive until delivery.
        auto checker = std::make_shared<TUpdateChecker>();
        const bool succeeded = checker->refresh();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [checker, succeeded, finished]() { deliverUpdateCheck(checker, succeeded, finished); },
            Qt::QueuedConnection);
    });
}

// Turns false when the worker ends, which can be before its result has been delivered.
bool updateCheckRunning()
{
    return runningCheck.isValid() && !runningCheck.isFinished();
}

// Waits for the worker only; the queued delivery still needs the event loop.
void waitForUpdateCheck()
{
    if (runningCheck.isValid())
        runningCheck.waitForFinished();
}

void setUpdateInformationListener(std::function<void()> listener)
{
    updateInformationListener = std::move(listener);
}
