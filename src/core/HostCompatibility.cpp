/*
 * Keeps the one description of the host for the whole process and performs a blocking HTTPS
 * download on top of Qt's asynchronous network classes. A download checks the address, looks up
 * the system proxy, starts the request and then waits in a local event loop until the reply
 * finishes. Two timers and the size checks can abort the reply early; each leaves a flag behind,
 * from which the code after the loop picks the error text.
 */
#include "core/HostCompatibility.h"

#include "core/StringUtils.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Sole owner of the instance; systemCompatibility only lends the pointer, so one kept across
// finalizing or a second initializing dangles.
std::unique_ptr<TSystemCompatibility> theSystemCompatibility;

const char userAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
constexpr int maximumRedirects = 10;

} // namespace

TSystemCompatibility::TSystemCompatibility()
{
    detectHost();
    detectDocumentsFolder();
}

void TSystemCompatibility::detectHost()
{
    // A native build is never wrapped by a Windows compatibility layer: the markers that layer
    // leaves (its registry keys, WINELOADER) do not concern a native process.
    FWineType = wtNone;
    FSystemType = stWindows;
    // Derived from FWineType, so it has to be set after it.
    FWineWrapped = FWineType != wtNone;
}

void TSystemCompatibility::detectDocumentsFolder()
{
    // Taken unchanged, without checking that the folder exists.
    FDocumentsFolder = qEnvironmentVariable("KL_DOCS_PATH");
}

TSystemCompatibility *systemCompatibility()
{
    return theSystemCompatibility.get();
}

void initializeSystemCompatibility()
{
    theSystemCompatibility = std::make_unique<TSystemCompatibility>();
}

void finalizeSystemCompatibility()
{
    theSystemCompatibility.reset();
}

void TBasicUrlDataRetriever::readProxySettings(const QString &url)
{
    // Cleared first so that the proxy of an earlier download cannot carry over; an empty server
    // makes downloadData connect directly.
    FProxyServer.clear();
    FProxyPort.clear();
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(url)));
    if (proxies.isEmpty())
        return;
    // Only the first proposed proxy counts, and any type other than the two HTTP ones leaves the
    // fields empty.
    const QNetworkProxy &proxy = proxies.first();
    if ((proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::HttpCachingProxy) &&
        !proxy.hostName().isEmpty()) {
        FProxyServer = proxy.hostName();
        FProxyPort = QString::number(proxy.port());
    }
}

bool TBasicUrlDataRetriever::downloadData(const QString &url, QString &data, QString &errorText)
{
    errorText.clear();

    // Plain HTTP would let anyone on the way change what the program reads (version texts,
    // download addresses), so only https is fetched.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty()) {
        errorText = QStringLiteral("Only https addresses can be downloaded: %1").arg(url);
        return false;
    }
    // Tested before the manager, timers and event loop are created, since these depend on the
    // application object.
    if (!QCoreApplication::instance()) {
        errorText = QStringLiteral("Downloads need a running application.");
        return false;
    }

    readProxySettings(url);

    QNetworkAccessManager manager;
    if (!FProxyServer.isEmpty()) {
        bool ok = false;
        int port = FProxyPort.toInt(&ok);
        // An unusable port falls back to 80: a proxy reported with port 0 arrives here as "0" and
        // becomes 80.
        if (!ok || port <= 0 || port > 65535)
            port = 80;
        manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, FProxyServer, static_cast<quint16>(port)));
    } else {
        // Set explicitly, as the manager would otherwise use the application-wide proxy.
        manager.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    const int connectTimeout = FConnectTimeout > 0 ? FConnectTimeout : defaultConnectTimeout;
    const int readTimeout = FReadTimeout > 0 ? FReadTimeout : defaultReadTimeout;

    QNetworkRequest request(address);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(userAgent));
    // Redirects may only lead to https again; certificates are checked by default and no
    // certificate error is ignored.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setTransferTimeout(readTimeout);

    QNetworkReply *reply = manager.get(request); // owned by the manager
    QByteArray body;
    // An aborted reply reports just a cancelled operation, so these flags record which limit
    // caused it.
    bool tooLarge = false;
    bool connectTimedOut = false;
    bool overallTimedOut = false;

    QEventLoop loop;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer overallTimer;
    overallTimer.setSingleShot(true);

    // The connect limit covers everything up to the end of the TLS handshake; from then on the
    // read and overall limits apply.
    QObject::connect(reply, &QNetworkReply::encrypted, &connectTimer, &QTimer::stop);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&]() {
        connectTimedOut = true;
        reply->abort();
    });
    QObject::connect(&overallTimer, &QTimer::timeout, reply, [&]() {
        overallTimedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&]() {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length above the limit ends the transfer before the body is collected.
        if (length.isValid() && length.toLongLong() > maximumBodySize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&]() {
        // Reads at most one byte past the limit, enough to tell a full body from an oversized one:
        // with 1,000,000 bytes held, up to 48,577 more are taken, and a total of 1,048,577 is
        // refused.
        body += reply->read(maximumBodySize + 1 - body.size());
        if (body.size() > maximumBodySize) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    connectTimer.start(connectTimeout);
    overallTimer.start(overallTimeout);
    // If the reply had already finished, its quit would have come before exec and the loop would
    // not end. User input is held back while waiting, but timers and network events still run.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    connectTimer.stop();
    overallTimer.stop();

    // Collects whatever is still buffered in the finished reply, under the same limit.
    if (!tooLarge && reply->error() == QNetworkReply::NoError) {
        body += reply->read(maximumBodySize + 1 - body.size());
        tooLarge = body.size() > maximumBodySize;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool result = false;
    // The order matters: an aborted reply may already carry status 200, so the flags come first.
    // Qt also reports HTTP failures as errors, so the status is tested before error() and a
    // missing page gives "404 Not Found".
    if (tooLarge) {
        errorText = QStringLiteral("The answer of %1 is larger than %2 bytes.").arg(url).arg(maximumBodySize);
    } else if (connectTimedOut || overallTimedOut) {
        errorText = QStringLiteral("The connection to %1 timed out.").arg(address.host());
    } else if (status.isValid() && status.toInt() != 200) {
        errorText = QString::number(status.toInt()) + QLatin1Char(' ') +
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    } else if (reply->error() != QNetworkReply::NoError) {
        errorText = reply->errorString();
    } else if (!status.isValid()) {
        errorText = QStringLiteral("No answer from %1.").arg(address.host());
    } else {
        // The only place data is written; after a failure the caller's text is unchanged.
        data = decodeAnsiText(body);
        result = true;
    }
    return result;
}

bool TBasicUrlDataRetriever::internetPresent()
{
    if (!QCoreApplication::instance())
        return true;
    // The instance is null until a backend is loaded, so the first call loads one.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return true;
    const QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return true;
    switch (information->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return false;
    // Covers Online and also Unknown, which counts as connected.
    default:
        return true;
    }
}
