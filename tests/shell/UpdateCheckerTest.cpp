/*
 * Tests the update check from version comparison up to a real TLS connection. Most tests replace
 * the date, the connection state and the download with hooks that read the fixture's members, so a
 * test steers the checker by changing today, online or answers between calls to refresh. The
 * results are then read back from the stored "Updater" values, the cached files and the checker
 * itself. The stored state outlives a single TUpdateChecker, which is why many tests create a
 * fresh one to stand for a later program start.
 */
#include <gtest/gtest.h>

#include "ProgramTestHome.h"
#include "core/Folders.h"
#include "core/Preferences.h"
#include "core/WidgetTestApplication.h"
#include "shell/UpdateChecker.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>

#include <map>
#include <memory>

namespace {

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The server's answers by path; a path without an answer fails.
class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        ASSERT_TRUE(FHome.isValid());
        FOldVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion("8.2.0.123");
        TUpdateChecker::setServerAddress("https://updates.example");
        TUpdateChecker::setTodayHook([this] { return today; });
        TUpdateChecker::setConnectionHook([this] { return online; });
        // The address is recorded before the lookup, so failed requests show up in fetched as
        // well.
        TUpdateChecker::setFetchHook([this](const QString &url, QString &data, QString &) {
            fetched << url;
            const QString path = url.section('?', 0, 0).mid(QStringLiteral("https://updates.example").size());
            const auto answer = answers.find(path);
            if (answer == answers.end())
                return false;
            data = answer->second;
            return true;
        });
    }
    // The hooks capture this fixture and are held statically, so they must be cleared before it is
    // destroyed.
    void TearDown() override
    {
        finalizeUpdateChecker();
        TUpdateChecker::setFetchHook({});
        TUpdateChecker::setTodayHook({});
        TUpdateChecker::setConnectionHook({});
        TUpdateChecker::setServerAddress(QString());
        setUpdateInformationListener({});
        QCoreApplication::setApplicationVersion(FOldVersion);
    }

    // Sets both answers again, so a test that wants one download to fail has to erase its entry
    // after this call.
    void serveVersion(const QString &latest, const QString &url = "https://example.org/get")
    {
        answers["/karvello/updater.cfg"] = "[version]\nlatest=" + latest + "\n[config]\ndownloadUrl=" + url + "\n";
        answers["/karvello/klrnnews.rtf"] = "{\\rtf1 news}";
    }
    static QString stored(const QString &name) { return readRegistryString("Updater", name, "<none>"); }

    TProgramTestHome FHome;
    QDate today{2026, 12, 14};
    bool online = true;
    std::map<QString, QString> answers;
    QStringList fetched;

private:
    QString FOldVersion;
};

} // namespace

TEST(UpdateVersions, CompareAsFourNumbers)
{
    struct Case {
        const char *latest;
        const char *own;
        bool newer;
    };
    // Parts compare as numbers from the left, so 8.10 is newer than 8.2 although it sorts lower as
    // text, and 9 beats 8.99.99.99. Zero padding makes no difference. A part that is no number, a
    // gap between two dots or a fifth part makes the answer false instead of a guess.
    const Case cases[] = {
        {"00008.00010.00000.00000", "00008.00002.00000.00123", true},
        {"8.1", "00008.00002.00000.00123", false}, // unpadded: 8.1.0.0
        {"8.3", "00008.00002.00000.00123", true},
        {"8.2.0.124", "00008.00002.00000.00123", true},
        {"00008.00002.00000.00123", "8.2.0.123", false},
        {"9", "8.99.99.99", true},
        {"", "00008.00002.00000.00123", false},
        {"8.x", "00008.00002.00000.00123", false},
        {"8.2.0.123.1", "00008.00002.00000.00123", false},
        {"8..1", "00008.00002.00000.00123", false},
        {"9.0.0.0", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isNewerVersion(c.latest, c.own), c.newer) << c.latest << " / " << c.own;
    // Day 0 is 30 December 1899, so these numbers are counts of days since then.
    EXPECT_EQ(dayNumber(QDate(1899, 12, 31)), 1);
    EXPECT_EQ(dayNumber(QDate(2000, 1, 1)), 36526);
}

TEST(UpdateVersions, OnlyHttpAndHttpsDownloadAddressesOpen)
{
    EXPECT_TRUE(isOpenableDownloadUrl("https://example.org/download"));
    EXPECT_TRUE(isOpenableDownloadUrl("http://example.org/download"));
    EXPECT_FALSE(isOpenableDownloadUrl("file:///etc/passwd"));
    EXPECT_FALSE(isOpenableDownloadUrl("javascript:alert(1)"));
    EXPECT_FALSE(isOpenableDownloadUrl("ftp://example.org/x"));
    // The right scheme alone is not enough: an address without a host is refused too.
    EXPECT_FALSE(isOpenableDownloadUrl("https://"));
    EXPECT_FALSE(isOpenableDownloadUrl(""));
}

TEST_F(UpdateCheckerTest, FirstStartChecksCachesAndFindsTheNewerVersion)
{
    EXPECT_EQ(getOwnVersion(), "00008.00002.00000.00123");
    serveVersion("00008.00010.00000.00000");
    TUpdateChecker checker;
    EXPECT_FALSE(checker.newerVersionAvailable());
    EXPECT_TRUE(checker.refresh());
    EXPECT_TRUE(checker.newerVersionAvailable());
    EXPECT_EQ(checker.downloadUrl(), "https://example.org/get");
    EXPECT_EQ(stored("lastRemoteCheck"), QString::number(dayNumber(today)));
    EXPECT_EQ(stored("errors"), "0");
    // The version file comes first and the news second; the failure test further down relies on
    // this order.
    ASSERT_EQ(fetched.size(), 2);
    EXPECT_TRUE(fetched[0].startsWith("https://updates.example/karvello/updater.cfg?"));
    EXPECT_TRUE(fetched[1].startsWith("https://updates.example/karvello/klrnnews.rtf?"));
    // The answers were served with plain \n, while the cached files have \r\n, and the news gains
    // a line end it was served without.
    EXPECT_EQ(readAll(getVersionInfoFileName()),
              "[version]\r\nlatest=00008.00010.00000.00000\r\n[config]\r\ndownloadUrl=https://example.org/get\r\n");
    EXPECT_EQ(readAll(getNewsFileName()), "{\\rtf1 news}\r\n");

    // A second checker starts from the cache.
    TUpdateChecker later;
    EXPECT_TRUE(later.newerVersionAvailable());

    // The same day nothing is fetched again.
    fetched.clear();
    // A true result means that nothing failed, not that something was downloaded.
    EXPECT_TRUE(checker.refresh());
    EXPECT_TRUE(fetched.isEmpty());
}

TEST_F(UpdateCheckerTest, OfflineOrWithoutServerTheCacheStaysAndNothingCounts)
{
    serveVersion("9.0");
    // Variant 0 has a server but no connection, variant 1 a connection but no server. Either way
    // refresh returns true and leaves the day and the error count unwritten, so the check stays
    // due.
    for (int variant = 0; variant < 2; ++variant) {
        online = variant != 0;
        TUpdateChecker::setServerAddress(variant == 0 ? "https://updates.example" : "");
        TUpdateChecker checker;
        EXPECT_TRUE(checker.refresh());
        EXPECT_TRUE(fetched.isEmpty());
        EXPECT_EQ(stored("lastRemoteCheck"), "<none>");
        EXPECT_EQ(stored("errors"), "<none>");
        EXPECT_FALSE(checker.newerVersionAvailable());
    }
}

TEST_F(UpdateCheckerTest, AFailedDayCountsOnceAndTheSixthSetsThePermanentFlag)
{
    serveVersion("00008.00010.00000.00000");
    {
        // One good day fills the cache that the failing days must leave untouched.
        TUpdateChecker checker;
        ASSERT_TRUE(checker.refresh());
    }
    const QByteArray cached = readAll(getVersionInfoFileName());
    answers.erase("/karvello/updater.cfg");
    // Every round moves the date on, since a day already checked is skipped. The checker is new
    // each time, so the count must come from the stored value: on day 5 the flag is still false,
    // on day 6 it turns true.
    for (int day = 1; day <= 6; ++day) {
        today = today.addDays(1);
        TUpdateChecker checker;
        fetched.clear();
        EXPECT_FALSE(checker.refresh());
        // The news is not fetched after the version failed; the old cache stays in force.
        EXPECT_EQ(fetched.size(), 1);
        EXPECT_EQ(checker.remoteCheckCausedPermanentErrors(), day == 6) << day;
        EXPECT_EQ(stored("errors"), QString::number(day));
        EXPECT_TRUE(checker.newerVersionAvailable());
        EXPECT_EQ(readAll(getVersionInfoFileName()), cached);
        // The failed day is not tried again.
        EXPECT_TRUE(checker.refresh());
    }
    // A failing news download counts too; a good day writes 0.
    today = today.addDays(1);
    // Only the news fails this time; the version file is served again, yet the count goes from 6
    // to 7.
    serveVersion("00008.00010.00000.00000");
    answers.erase("/karvello/klrnnews.rtf");
    {
        TUpdateChecker checker;
        EXPECT_FALSE(checker.refresh());
        EXPECT_EQ(stored("errors"), "7");
    }
    // One success takes the count from 7 straight to 0 and clears the permanent flag with it.
    today = today.addDays(1);
    serveVersion("00008.00010.00000.00000");
    TUpdateChecker checker;
    EXPECT_TRUE(checker.refresh());
    EXPECT_EQ(stored("errors"), "0");
    EXPECT_FALSE(checker.remoteCheckCausedPermanentErrors());
}

TEST_F(UpdateCheckerTest, UnsafeDownloadAddressesAreNotOffered)
{
    serveVersion("9.0", "file:///home/user/evil.sh");
    TUpdateChecker checker;
    ASSERT_TRUE(checker.refresh());
    // The newer version is still reported; only its address is withheld.
    EXPECT_TRUE(checker.newerVersionAvailable());
    EXPECT_EQ(checker.downloadUrl(), QString());
}

TEST_F(UpdateCheckerTest, TheCheckRunsOffTheUiThreadAndDeliversOnIt)
{
    serveVersion("9.0");
    QThread *fetchThread = nullptr;
    // Takes the place of the fixture's hook to note the thread it is called on. The test reads
    // fetchThread only after waitForUpdateCheck, so the two threads do not touch it at once.
    TUpdateChecker::setFetchHook([&](const QString &url, QString &data, QString &) {
        fetchThread = QThread::currentThread();
        data = answers[url.section('?', 0, 0).mid(QStringLiteral("https://updates.example").size())];
        return true;
    });
    initializeUpdateChecker();
    ASSERT_NE(updateChecker(), nullptr);
    int listened = 0;
    setUpdateInformationListener([&] { ++listened; });
    int finishedCalls = 0;
    bool result = false;
    QThread *finishedThread = nullptr;
    startUpdateCheck([&](bool succeeded) {
        ++finishedCalls;
        result = succeeded;
        finishedThread = QThread::currentThread();
    });
    waitForUpdateCheck();
    EXPECT_FALSE(updateChecker()->newerVersionAvailable()); // not delivered before the event loop runs
    // The result arrives through this thread's event loop, so events must be processed before the
    // callback, the listener and the new version can be seen.
    ASSERT_TRUE(processEventsUntil([&] { return finishedCalls == 1; }));
    EXPECT_TRUE(result);
    EXPECT_NE(fetchThread, QThread::currentThread());
    EXPECT_EQ(finishedThread, QThread::currentThread());
    EXPECT_EQ(listened, 1);
    EXPECT_TRUE(updateChecker()->newerVersionAvailable());
}

TEST_F(UpdateCheckerTest, PlainHttpAndAnUntrustedCertificateFail)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    // Without a hook the checker uses its own download code, which the rest of this test is about.
    TUpdateChecker::setFetchHook({});

    // Plain http is refused before anything is sent.
    TUpdateChecker::setServerAddress("http://127.0.0.1:9");
    {
        TUpdateChecker checker;
        EXPECT_FALSE(checker.refresh());
        EXPECT_EQ(stored("errors"), "1");
    }

    // A server whose self-signed certificate nobody trusts.
    QFile certificateFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/shell/selfsigned.crt"));
    QFile keyFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/shell/selfsigned.key"));
    ASSERT_TRUE(certificateFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(configuration);
    int connections = 0;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake, [&](QSslSocket *) { ++connections; });
    // No port is given, so the system picks a free one, and serverPort supplies it for the address
    // below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TUpdateChecker::setServerAddress("https://127.0.0.1:" + QString::number(server.serverPort()));
    // The refused http check has already used up the day. Without this step refresh would skip the
    // download, return true and never reach the server.
    today = today.addDays(1);
    TUpdateChecker checker;
    EXPECT_FALSE(checker.refresh());
    // Shows that the server was reached and the failure came with the handshake, not from a
    // connection that was never made.
    EXPECT_GE(connections, 1);
    EXPECT_EQ(stored("errors"), "2");
    EXPECT_EQ(readAll(getVersionInfoFileName()), "<missing>");
}
