/*
 * Checks host detection and the https downloader against the environment variables and local
 * servers they depend on. The host tests set a variable through TEnvironmentGuard, then build a
 * TSystemCompatibility and read its answers. The download tests clear the proxy variables, start a
 * loopback server where one is needed and call downloadData, which blocks until the transfer has
 * ended, so the servers' handlers run inside that call. TrustedServerTest adds a certificate to
 * the process-wide TLS defaults and puts the old ones back in TearDown.
 */
#include <gtest/gtest.h>

#include "core/HostCompatibility.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Sets or removes an environment variable for one test and restores it afterwards.
class TEnvironmentGuard {
public:
    TEnvironmentGuard(const char *name, const std::optional<QByteArray> &value) : FName(name)
    {
        // The old value is read before the change below. An unset variable leaves FOld empty,
        // which differs from holding an empty string; the destructor relies on this to choose
        // between setting and unsetting.
        if (qEnvironmentVariableIsSet(name))
            FOld = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Guards for the same variable can be nested: destruction in reverse order brings back each
    // outer setting in turn.
    ~TEnvironmentGuard()
    {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }

private:
    // The pointer is kept, not the text, so the name has to outlive the guard; the callers pass
    // string literals.
    const char *FName;
    std::optional<QByteArray> FOld;
};

TEST(HostCompatibility, NativeHostIsNeverWrapped)
{
    // Even the variable a compatibility layer would set does not make a native process wrapped.
    TEnvironmentGuard loader("WINELOADER", QByteArray("/opt/CrossOver/bin/wineloader"));
    const TSystemCompatibility host;
    EXPECT_FALSE(host.wineWrapped());
    EXPECT_EQ(host.wineType(), wtNone);
    EXPECT_EQ(host.systemType(), stWindows);
}

TEST(HostCompatibility, DocumentsFolderComesFromTheEnvironmentUnchanged)
{
    {
        // The folder does not exist and the value ends in a slash and a space, so an existence
        // check, path clean-up or trimming would change the result.
        TEnvironmentGuard docs("KL_DOCS_PATH", QByteArray("/no/such/folder/ "));
        EXPECT_EQ(TSystemCompatibility().documentsFolder(), "/no/such/folder/ ");
    }
    {
        TEnvironmentGuard docs("KL_DOCS_PATH", std::nullopt);
        EXPECT_EQ(TSystemCompatibility().documentsFolder(), "");
    }
}

TEST(HostCompatibility, ApplicationWideInstanceLivesBetweenInitializeAndFinalize)
{
    EXPECT_EQ(systemCompatibility(), nullptr);
    initializeSystemCompatibility();
    ASSERT_NE(systemCompatibility(), nullptr);
    EXPECT_FALSE(systemCompatibility()->wineWrapped());
    finalizeSystemCompatibility();
    EXPECT_EQ(systemCompatibility(), nullptr);
}

// Downloads run a local event loop; no test here reaches beyond 127.0.0.1.
class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt allows one application object per process, so an existing one is reused and
        // FApplication then stays empty.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv, so both have to live as long as
            // it does; hence the static storage.
            static int argc = 1;
            static char name[] = "test_core";
            static char *argv[] = {name, nullptr};
            FApplication = std::make_unique<QCoreApplication>(argc, argv);
        }
    }

    // Declared first and so destroyed last, after the guards below have restored the variables.
    // The guards take effect during construction, before SetUp runs.
    std::unique_ptr<QCoreApplication> FApplication;
    // The system proxy settings must not send local test connections elsewhere.
    TEnvironmentGuard FHttpsProxy{"https_proxy", std::nullopt};
    TEnvironmentGuard FHttpProxy{"http_proxy", std::nullopt};
    TEnvironmentGuard FAllProxy{"all_proxy", std::nullopt};
    TEnvironmentGuard FHttpsProxyUpper{"HTTPS_PROXY", std::nullopt};
};

TEST_F(DownloadTest, OnlyHttpsAddressesAreFetched)
{
    const std::vector<QString> refused = {"http://127.0.0.1:1/version.txt", "HTTP://example.invalid/x",
                                          "ftp://example.invalid/x", "file:///etc/passwd", "no address", ""};
    for (const QString &url : refused) {
        TBasicUrlDataRetriever retriever;
        // The preset texts make a write visible: a refusal has to replace the old error text but
        // leave data as it was.
        QString data = QStringLiteral("untouched");
        QString errorText = QStringLiteral("old");
        EXPECT_FALSE(retriever.downloadData(url, data, errorText)) << url.toStdString();
        EXPECT_FALSE(errorText.isEmpty()) << url.toStdString();
        EXPECT_NE(errorText, "old");
        EXPECT_EQ(data, "untouched");
    }
}

TEST_F(DownloadTest, UnreachablePortReportsTheFailure)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    } // closed again: nobody listens there now
    TBasicUrlDataRetriever retriever;
    retriever.setConnectTimeout(5000);
    retriever.setReadTimeout(5000);
    QString data = QStringLiteral("untouched");
    QString errorText;
    EXPECT_FALSE(retriever.downloadData(QStringLiteral("https://127.0.0.1:%1/version.txt").arg(port), data, errorText));
    EXPECT_FALSE(errorText.isEmpty());
    EXPECT_EQ(data, "untouched");
}

TEST_F(DownloadTest, SilentServerEndsWithTheConnectTimeOut)
{
    // Accepts the connection but never answers the secure handshake.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TBasicUrlDataRetriever retriever;
    // The system completes the TCP connection for a listening socket, so the wait is in the
    // handshake. With 200 ms against 60 s, the handshake has to count towards the connect limit
    // for the test to end promptly.
    retriever.setConnectTimeout(200);
    retriever.setReadTimeout(60000);
    QString data;
    QString errorText;
    EXPECT_FALSE(
        retriever.downloadData(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()), data, errorText));
    EXPECT_TRUE(errorText.contains("timed out")) << errorText.toStdString();
    EXPECT_TRUE(data.isEmpty());
}

TEST_F(DownloadTest, PlainHttpAnswerOnAnHttpsAddressIsRefused)
{
    // A server that answers in plain text must not be taken for a secure one.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The handler runs on this thread, inside the event loop of downloadData. The client's first
    // bytes are its TLS greeting, which is discarded and answered with a complete plain response,
    // so "hello" would arrive if the client accepted it.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server]() {
        QTcpSocket *socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket]() {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            socket->disconnectFromHost();
        });
    });
    TBasicUrlDataRetriever retriever;
    retriever.setConnectTimeout(5000);
    retriever.setReadTimeout(5000);
    QString data;
    QString errorText;
    EXPECT_FALSE(
        retriever.downloadData(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort()), data, errorText));
    EXPECT_FALSE(errorText.isEmpty());
    EXPECT_NE(data, "hello");
}

// A local https server whose certificate the client trusts for the length of one test: it answers
// every request with the same canned response.
class TrustedServerTest : public DownloadTest {
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (!QSslSocket::supportsSsl())
            GTEST_SKIP() << "no TLS backend";
        QFile certificateFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/shell/selfsigned.crt"));
        QFile keyFile(QStringLiteral(KARVELLO_TEST_DATA_DIR "/shell/selfsigned.key"));
        ASSERT_TRUE(certificateFile.open(QIODevice::ReadOnly));
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        const QSslCertificate certificate(certificateFile.readAll());
        QSslConfiguration serverConfiguration = QSslConfiguration::defaultConfiguration();
        serverConfiguration.setLocalCertificate(certificate);
        serverConfiguration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
        FServer.setSslConfiguration(serverConfiguration);
        FOldClientConfiguration = QSslConfiguration::defaultConfiguration();
        // The server took its settings from the defaults before this change. The retriever is
        // given no certificate of its own; adding this one as a CA to the defaults is what lets
        // the self-signed server pass verification.
        QSslConfiguration client = FOldClientConfiguration;
        client.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(client);
        FTrusted = true;
        QObject::connect(&FServer, &QSslServer::pendingConnectionAvailable, &FServer, [this]() {
            auto *socket = static_cast<QSslSocket *>(FServer.nextPendingConnection());
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket]() {
                // A request can arrive in several pieces, so it is collected until the blank line
                // that ends the headers; answering earlier could cut it off.
                FRequest += socket->readAll();
                if (!FRequest.contains("\r\n\r\n"))
                    return;
                socket->write(FResponse);
                socket->disconnectFromHost();
            });
        });
        ASSERT_TRUE(FServer.listen(QHostAddress::LocalHost));
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skipped or failed. The flag is set just after the defaults
        // change, so while it is false FOldClientConfiguration may never have been filled and must
        // not be installed.
        if (FTrusted)
            QSslConfiguration::setDefaultConfiguration(FOldClientConfiguration);
    }

    QString address() const { return QStringLiteral("https://127.0.0.1:%1/version.txt").arg(FServer.serverPort()); }

    QSslServer FServer;
    QByteArray FResponse;
    QByteArray FRequest;
    QSslConfiguration FOldClientConfiguration;
    bool FTrusted = false;
};

// Builds a whole response. With the length, the body "hello" would give Content-Length: 5; without
// it, the closing of the connection is the sole sign that the body has ended.
QByteArray response(const QByteArray &statusLine, const QByteArray &body, bool withLength = true)
{
    QByteArray text = "HTTP/1.1 " + statusLine + "\r\nConnection: close\r\n";
    if (withLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

TEST_F(TrustedServerTest, OnlyStatus200DeliversTheBodyAndAnythingElseSaysWhatCameBack)
{
    // A body exactly at the cap has to be accepted and one byte more refused. The announced case
    // can be recognised from its Content-Length, the unannounced one just by counting the bytes
    // received.
    const QByteArray limit(TBasicUrlDataRetriever::maximumBodySize, 'x');
    struct Case {
        const char *name;
        QByteArray response;
        bool delivered;
        QString data;  // on success
        QString error; // a part of the error text otherwise
    };
    // In the Windows-1252 case the single byte E9 stands for é, which is C3 A9 in the expected
    // UTF-8 text.
    const std::vector<Case> cases = {
        {"a version text", response("200 OK", "8.1.2\r\nhttps://example.invalid/setup\r\n"), true,
         "8.1.2\r\nhttps://example.invalid/setup\r\n", {}},
        {"Windows-1252 bytes", response("200 OK", "caf\xe9"), true, QString::fromUtf8("caf\xc3\xa9"), {}},
        {"not found", response("404 Not Found", "<html>gone</html>"), false, {}, "404 Not Found"},
        {"server error", response("503 Service Unavailable", ""), false, {}, "503 Service Unavailable"},
        {"exactly the cap", response("200 OK", limit), true, QString::fromLatin1(limit), {}},
        {"one byte over the cap, announced", response("200 OK", limit + "y"), false, {}, "larger than 1048576"},
        {"one byte over the cap, unannounced", response("200 OK", limit + "y", false), false, {},
         "larger than 1048576"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One server handles all cases, so its state is set anew for each. A request left over
        // from the last case already contains the blank line and would trigger an answer to the
        // first fragment.
        FResponse = c.response;
        FRequest.clear();
        TBasicUrlDataRetriever retriever;
        retriever.setConnectTimeout(10000);
        retriever.setReadTimeout(10000);
        QString data = QStringLiteral("untouched");
        QString errorText = QStringLiteral("old");
        const bool delivered = retriever.downloadData(address(), data, errorText);
        EXPECT_TRUE(FRequest.startsWith("GET /version.txt HTTP/1.1\r\n")) << FRequest.left(80).toStdString();
        EXPECT_TRUE(FRequest.contains("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0)"));
        ASSERT_EQ(delivered, c.delivered) << errorText.toStdString();
        if (c.delivered) {
            EXPECT_EQ(data, c.data);
            EXPECT_TRUE(errorText.isEmpty());
        } else {
            EXPECT_EQ(data, "untouched");
            EXPECT_TRUE(errorText.contains(c.error)) << errorText.toStdString();
        }
    }
}

// The system's proxy for https is asked for the tunnel; one without a usable port is asked on 80.
TEST_F(DownloadTest, TheSystemProxyIsAskedForTheTunnelOnItsPortOr80)
{
    struct Case {
        const char *name;
        bool explicitPort;
    };
    // Two rounds: a free port given in the address, then port 0, where the proxy has to listen on
    // 80 to be found.
    for (const Case c : {Case{"with its port", true}, Case{"with port 0", false}}) {
        SCOPED_TRACE(c.name);
        QTcpServer proxy;
        if (c.explicitPort) {
            ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
        } else if (!proxy.listen(QHostAddress::LocalHost, 80)) {
            GTEST_SKIP() << "port 80 cannot be taken here";
        }
        QByteArray asked;
        QObject::connect(&proxy, &QTcpServer::newConnection, &proxy, [&]() {
            QTcpSocket *socket = proxy.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&asked, socket]() {
                asked += socket->readAll();
                if (asked.contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        });
        const QByteArray proxyAddress =
            "http://127.0.0.1:" + QByteArray::number(c.explicitPort ? proxy.serverPort() : 0);
        TEnvironmentGuard https("https_proxy", proxyAddress);
        TEnvironmentGuard noProxy("no_proxy", std::nullopt);
        TEnvironmentGuard noProxyUpper("NO_PROXY", std::nullopt);
        TBasicUrlDataRetriever retriever;
        retriever.setConnectTimeout(10000);
        retriever.setReadTimeout(10000);
        QString data = QStringLiteral("untouched");
        QString errorText;
        // Nothing has to listen on port 9: the proxy answers the CONNECT with 403, so no tunnel is
        // opened and the download fails with data unchanged.
        EXPECT_FALSE(retriever.downloadData(QStringLiteral("https://127.0.0.1:9/version.txt"), data, errorText));
        EXPECT_TRUE(asked.startsWith("CONNECT 127.0.0.1:9 HTTP/1.1\r\n")) << asked.toStdString();
        EXPECT_FALSE(errorText.isEmpty());
        EXPECT_EQ(data, "untouched");
    }
}

} // namespace
