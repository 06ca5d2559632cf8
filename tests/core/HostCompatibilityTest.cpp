#include <gtest/gtest.h>

#include "core/HostCompatibility.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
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
        if (qEnvironmentVariableIsSet(name))
            FOld = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~TEnvironmentGuard()
    {
        if (FOld)
            qputenv(FName, *FOld);
        else
            qunsetenv(FName);
    }

private:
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
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_core";
            static char *argv[] = {name, nullptr};
            FApplication = std::make_unique<QCoreApplication>(argc, argv);
        }
    }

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

} // namespace
