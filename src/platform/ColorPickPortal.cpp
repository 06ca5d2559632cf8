#include "platform/ColorPickPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(TPortalColor)

// The (ddd) structure of the portal's colour. Beside the type, where the bus's marshalling finds
// them.
static QDBusArgument &operator<<(QDBusArgument &argument, const TPortalColor &color)
{
    argument.beginStructure();
    argument << color.red << color.green << color.blue;
    argument.endStructure();
    return argument;
}

static const QDBusArgument &operator>>(const QDBusArgument &argument, TPortalColor &color)
{
    argument.beginStructure();
    argument >> color.red >> color.green >> color.blue;
    argument.endStructure();
    return argument;
}

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString screenshotInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString testBusName = QStringLiteral("karvello-color-pick-portal");

QString &testBusAddress()
{
    static QString address;
    return address;
}

// A pick waits this long for the user's click in the portal's picker: long past any pick a user
// makes, short of a Pick button left grey for the rest of the session.
constexpr int32_t answerTimeLimit = 3 * 60 * 1000;

int32_t &answerTimeLimitForTesting()
{
    static int32_t milliseconds = 0;
    return milliseconds;
}

int32_t currentAnswerTimeLimit()
{
    return answerTimeLimitForTesting() > 0 ? answerTimeLimitForTesting() : answerTimeLimit;
}

// The bus's own limit for the call that starts the pick (its answer comes at once from a portal
// that works).
constexpr int32_t callTimeLimit = 25 * 1000;

QDBusConnection portalBus()
{
    return testBusAddress().isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(testBusName);
}

void registerPortalTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<TPortalColor>();
        return true;
    }();
    (void)registered;
}

// The path the portal gives the request of this token: the caller's unique bus name without the
// colon and with "_" for ".", and the token.
QString requestPathFor(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    sender.remove(QLatin1Char(':'));
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

bool readColor(const QVariant &value, TPortalColor &color)
{
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentSignature() != QLatin1String("(ddd)"))
            return false;
        argument >> color;
        return true;
    }
    if (value.canConvert<TPortalColor>()) {
        color = value.value<TPortalColor>();
        return true;
    }
    return false;
}

} // namespace


TColorPickPortal::TColorPickPortal(QObject *parent) : QObject(parent)
{
    registerPortalTypes();
    FAnswerTimer = new QTimer(this);
    FAnswerTimer->setSingleShot(true);
    connect(FAnswerTimer, &QTimer::timeout, this, [this] {
        if (!FCallback)
            return;
        // Closes the picker the portal may still show: the pick is over for the program.
        closeRequest();
        finish(cprNoAnswer, 0);
    });
}

TColorPickPortal::~TColorPickPortal()
{
    cancel();
}

bool TColorPickPortal::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0 ||
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

int32_t TColorPickPortal::colorRGBOf(const TPortalColor &color)
{
    const auto byte = [](double value) {
        // NaN counts as 0.
        const double clamped = value > 0 ? std::min(value, 1.0) : 0.0;
        return int32_t(std::lround(clamped * 255.0));
    };
    return byte(color.red) << 16 | byte(color.green) << 8 | byte(color.blue);
}

void TColorPickPortal::setAnswerTimeLimitForTesting(int32_t milliseconds)
{
    answerTimeLimitForTesting() = std::max(milliseconds, 0);
}

void TColorPickPortal::setBusAddressForTesting(const QString &address)
{
    if (!testBusAddress().isEmpty())
        QDBusConnection::disconnectFromBus(testBusName);
    testBusAddress() = address;
    if (!address.isEmpty())
        QDBusConnection::connectToBus(address, testBusName);
}

void TColorPickPortal::pick(const QString &parentWindow, TCallback callback)
{
    cancel();
    FCallback = std::move(callback);
    const uint64_t number = ++FPickNumber;
    QDBusConnection bus = portalBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, this, [this, number] {
            if (number == FPickNumber)
                finish(cprUnavailable, 0);
        });
        return;
    }
    // A portal that leaves the bus (ended, crashed) will not answer: the pick ends then, as it
    // does when no answer comes in time.
    FPortalWatcher = new QDBusServiceWatcher(portalService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(FPortalWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &TColorPickPortal::onPortalGone);
    FAnswerTimer->start(currentAnswerTimeLimit());
    // Listening before asking: the answer may come as soon as the request exists.
    const QString token = QStringLiteral("karvello_") + QUuid::createUuid().toString(QUuid::Id128);
    FRequestPath = requestPathFor(bus, token);
    bus.connect(QString(), FRequestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(uint,QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, screenshotInterface,
                                                       QStringLiteral("PickColor"));
    call << parentWindow << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, std::min(callTimeLimit, currentAnswerTimeLimit())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, number](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (number != FPickNumber || !FCallback)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            const QDBusError::ErrorType error = reply.error().type();
            // A portal that is there but does not answer; else no portal, or one without a
            // colour picker.
            finish(error == QDBusError::NoReply || error == QDBusError::Timeout ||
                           error == QDBusError::TimedOut
                       ? cprNoAnswer
                       : cprUnavailable,
                   0);
            return;
        }
        // Older portals name the request otherwise: listen there.
        const QString path = reply.value().path();
        if (path != FRequestPath) {
            unsubscribe();
            FRequestPath = path;
            portalBus().connect(QString(), FRequestPath, requestInterface, QStringLiteral("Response"), this,
                                SLOT(onResponse(uint,QVariantMap)));
        }
    });
}

void TColorPickPortal::cancel()
{
    if (!FCallback)
        return;
    closeRequest();
    stopWatching();
    unsubscribe();
    FCallback = nullptr;
    ++FPickNumber;
}

void TColorPickPortal::closeRequest()
{
    // Closes the portal's picker; nobody waits for the answer.
    if (!FRequestPath.isEmpty())
        portalBus().asyncCall(
            QDBusMessage::createMethodCall(portalService, FRequestPath, requestInterface, QStringLiteral("Close")));
}

void TColorPickPortal::stopWatching()
{
    FAnswerTimer->stop();
    if (FPortalWatcher) {
        FPortalWatcher->deleteLater();
        FPortalWatcher = nullptr;
    }
}

void TColorPickPortal::onPortalGone()
{
    if (FCallback)
        finish(cprNoAnswer, 0);
}

void TColorPickPortal::onResponse(uint response, const QVariantMap &results)
{
    if (!FCallback)
        return;
    TPortalColor color;
    if (response == 0 && readColor(results.value(QStringLiteral("color")), color))
        finish(cprPicked, colorRGBOf(color));
    else if (response == 1)
        finish(cprCancelled, 0);
    else
        finish(cprUnavailable, 0);
}

void TColorPickPortal::finish(TColorPickResult result, int32_t colorRGB)
{
    TCallback callback = std::move(FCallback);
    FCallback = nullptr;
    stopWatching();
    unsubscribe();
    ++FPickNumber;
    if (callback)
        callback(result, colorRGB);
}

void TColorPickPortal::unsubscribe()
{
    if (FRequestPath.isEmpty())
        return;
    portalBus().disconnect(QString(), FRequestPath, requestInterface, QStringLiteral("Response"), this,
                           SLOT(onResponse(uint,QVariantMap)));
    FRequestPath.clear();
}
