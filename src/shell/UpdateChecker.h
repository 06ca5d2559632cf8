#pragma once

#include "core/HostCompatibility.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>

// The daily check for a newer version and the news text of the home screen. Both are cached in
// the settings folder (latestVersion.cfg, news.rtf), so the home screen has something to show
// offline. The maker's web server is a build setting; while it is empty the check acts as offline.
class TUpdateChecker : public TBasicUrlDataRetriever {
public:
    static constexpr int32_t checkTimeout = 2000;
    // Failed days in a row after which the check counts as permanently failing.
    static constexpr int32_t maximumFailedDays = 5;

    // Time-outs of 2 s; reads the cached update information.
    TUpdateChecker();

    // The daily check: at most one remote check a day (a failed day is not retried); true when
    // nothing failed. Offline, or already checked today, the cached state stays. Blocks for the
    // downloads: run it off the UI thread (startUpdateCheck).
    bool refresh();

    bool newerVersionAvailable() const { return FNewerVersionAvailable; }
    // The address the home screen opens for the new version: empty unless it is http or https.
    QString downloadUrl() const;
    bool remoteCheckCausedPermanentErrors() const { return FRemoteCheckCausedPermanentErrors; }
    const QString &latestVersion() const { return FLatestVersion; }
    int32_t errorCounter() const { return FErrorCounter; }

    // Reads "latest" and "downloadUrl" from the cached file and decides whether latest is newer
    // than this program's version.
    void readVersionInfo();
    // Downloads the update information into the cached file (replaced only by a complete
    // download); false without connection or on failure.
    bool downloadVersionInfo();
    // Downloads the news into the news file; on success the error counter is reset.
    bool downloadNews();

    // ---- for tests and the build ----
    // How a text is fetched (default: downloadData of the base class).
    using TFetchHook = std::function<bool(const QString &url, QString &data, QString &errorText)>;
    static void setFetchHook(TFetchHook hook);
    // Today's date (default: the system's) and whether a connection exists (default: the
    // system's answer).
    static void setTodayHook(std::function<QDate()> hook);
    static void setConnectionHook(std::function<bool()> hook);
    // The web server, e.g. "https://example.org" (default: the build setting).
    static void setServerAddress(const QString &address);
    static QString serverAddress();

private:
    bool fetch(const QString &path, QString &data);

    bool FNewerVersionAvailable = false;
    QString FLatestVersion;
    QString FDownloadUrl;
    bool FRemoteCheckCausedPermanentErrors = false;
    int32_t FErrorCounter = 0;
};

// This program's version as "%5d.%5d.%5d.%5d" padded with zeros (8.2.0.123 gives
// 00008.00002.00000.00123); empty when the program carries no version.
QString getOwnVersion();
// The settings folder's "latestVersion.cfg".
QString getVersionInfoFileName();
// Whether latest names a later version than own. Both are read as up to four numbers separated by
// dots (missing ones are 0, so "8.1" is 8.1.0.0); a text that is not such a version is never newer
// and makes nothing newer.
bool isNewerVersion(const QString &latest, const QString &own);
// Whether an address may be opened in the browser: http or https with a host.
bool isOpenableDownloadUrl(const QString &url);
// Whole days since 30 December 1899.
int32_t dayNumber(const QDate &date);

// The application-wide checker (null outside initialize/finalize).
TUpdateChecker *updateChecker();
void initializeUpdateChecker();
// Waits for a running check before freeing the checker.
void finalizeUpdateChecker();

// Runs refresh on a worker thread with a checker of its own, so start-up never waits. When it
// ends, its state is taken into the application-wide checker on the UI thread and finished runs
// there with refresh's result. Nothing happens when no checker exists or a check is running.
void startUpdateCheck(std::function<void(bool succeeded)> finished);
bool updateCheckRunning();
// Blocks until a running check has ended (its results are then still to be delivered by the event
// loop).
void waitForUpdateCheck();

// Told on the UI thread whenever a check has delivered its results (the home screen refreshes its
// version notice and news); none while nothing is registered.
void setUpdateInformationListener(std::function<void()> listener);
