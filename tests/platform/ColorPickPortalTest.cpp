// The desktop's colour-pick portal, asked on a private session bus where the test plays the
// portal; and the colour editor's "Pick from screen" in a Wayland session, with and without it.

#include <gtest/gtest.h>

#include "../core/WidgetTestApplication.h"
#include "HistoryTestSupport.h"

#include "commands/ui/DlgSingleColorEdit.h"
#include "core/DialogService.h"
#include "core/TextTable.h"
#include "image/ColorProcessing.h"
#include "platform/ColorPickPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Runs the event loop until done says so (or a minute passes: a portal that never answers).
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// A session bus of the test's own: its daemon runs while the object lives.
class TPrivateSessionBus {
public:
    TPrivateSessionBus()
    {
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QByteArray output;
        while (!output.contains('\n') && FDaemon.waitForReadyRead(60000))
            output += FDaemon.readAllStandardOutput();
        FAddress = QString::fromUtf8(output.left(output.indexOf('\n')).trimmed());
    }
    ~TPrivateSessionBus()
    {
        FDaemon.terminate();
        if (!FDaemon.waitForFinished(10000)) {
            FDaemon.kill();
            FDaemon.waitForFinished();
        }
    }
    TPrivateSessionBus(const TPrivateSessionBus &) = delete;
    TPrivateSessionBus &operator=(const TPrivateSessionBus &) = delete;

    const QString &address() const { return FAddress; }

private:
    QProcess FDaemon;
    QString FAddress;
};

// The portal's screenshot interface as the test plays it: PickColor answers the request's path at
// once and its Response a moment later, with the colour or the response code set here.
class TFakeScreenshotPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    explicit TFakeScreenshotPortal(QDBusConnection bus) : FBus(std::move(bus)) {}

    // How far the portal gets with a pick: the call answered and the pick's answer sent, the call
    // answered and the picker left open, or the call never answered.
    enum TAnswering : uint8_t { aAll, aCallOnly, aNothing };

    uint response = 0;
    double red = 0, green = 0, blue = 0;
    int calls = 0;
    TAnswering answering = aAll;
    QString parentWindow;

public slots:
    QDBusObjectPath PickColor(const QString &parent, const QVariantMap &options)
    {
        ++calls;
        parentWindow = parent;
        if (answering == aNothing) {
            setDelayedReply(true);
            return {};
        }
        QString sender = message().service();
        sender.remove(QLatin1Char(':'));
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        if (answering == aCallOnly)
            return QDBusObjectPath(path);
        // After the call's answer, as the portal's picker answers when the user has clicked.
        QTimer::singleShot(0, this, [this, path] {
            QDBusArgument color;
            color.beginStructure();
            color << red << green << blue;
            color.endStructure();
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << QVariantMap{{QStringLiteral("color"), QVariant::fromValue(color)}};
            FBus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection FBus;
};

class ColorPickPortalTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        ASSERT_FALSE(FBus.address().isEmpty()) << "dbus-daemon did not start";
        TColorPickPortal::setBusAddressForTesting(FBus.address());
    }
    void TearDown() override
    {
        if (FPortal) {
            FPortalBus->unregisterObject(portalPath);
            FPortalBus->unregisterService(portalService);
        }
        FPortal.reset();
        if (FPortalBus)
            QDBusConnection::disconnectFromBus(FPortalBus->name());
        FPortalBus.reset();
        TColorPickPortal::setBusAddressForTesting(QString());
        TColorPickPortal::setAnswerTimeLimitForTesting(0);
        WidgetTestFixture::TearDown();
    }

    // The portal appears on the bus.
    TFakeScreenshotPortal &startPortal()
    {
        FPortalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(FBus.address(), QStringLiteral("fake-portal")));
        EXPECT_TRUE(FPortalBus->isConnected());
        FPortal = std::make_unique<TFakeScreenshotPortal>(*FPortalBus);
        EXPECT_TRUE(FPortalBus->registerObject(portalPath, FPortal.get(), QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(FPortalBus->registerService(portalService));
        return *FPortal;
    }

    struct TAnswer {
        TColorPickResult result;
        int32_t colorRGB;
    };
    static std::optional<TAnswer> pickWith(TColorPickPortal &portal, const QString &parent = QString())
    {
        std::optional<TAnswer> answer;
        int answers = 0;
        portal.pick(parent, [&](TColorPickResult result, int32_t colorRGB) {
            answer = TAnswer{result, colorRGB};
            ++answers;
        });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_FALSE(portal.isPicking());
        EXPECT_EQ(answers, 1);
        return answer;
    }

    TPrivateSessionBus FBus;
    std::unique_ptr<QDBusConnection> FPortalBus;
    std::unique_ptr<TFakeScreenshotPortal> FPortal;
};

TEST_F(ColorPickPortalTest, ThePickAnswersWhatThePortalAnswered)
{
    TFakeScreenshotPortal &fake = startPortal();
    TColorPickPortal portal;
    struct Case {
        const char *name;
        uint response;
        double red, green, blue;
        TColorPickResult result;
        int32_t colorRGB;
    };
    const Case cases[] = {
        {"a colour", 0, 0.2, 0.4, 1.0, cprPicked, 0x3366FF},
        {"components rounded and kept to 0..1", 0, 1.5, -0.25, 0.5, cprPicked, 0xFF0080},
        {"the user cancelled", 1, 0.2, 0.4, 1.0, cprCancelled, 0},
        {"the picker failed", 2, 0.2, 0.4, 1.0, cprUnavailable, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.response = c.response;
        fake.red = c.red;
        fake.green = c.green;
        fake.blue = c.blue;
        const std::optional<TAnswer> answer = pickWith(portal, QStringLiteral("x11:2a"));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->result, c.result);
        EXPECT_EQ(answer->colorRGB, c.colorRGB);
    }
    EXPECT_EQ(fake.calls, 4);
    EXPECT_EQ(fake.parentWindow, QStringLiteral("x11:2a"));
}

TEST_F(ColorPickPortalTest, WithoutAPortalThePickIsUnavailable)
{
    TColorPickPortal portal;
    const std::optional<TAnswer> answer = pickWith(portal);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->result, cprUnavailable);
}

// A portal that does not answer the call, or leaves the pick unanswered, ends the pick once the
// time for an answer is over; one that leaves the bus during the pick ends it at once (its time
// limit far beyond the test's).
TEST_F(ColorPickPortalTest, APortalThatDoesNotAnswerOrGoesAwayEndsThePick)
{
    TFakeScreenshotPortal &fake = startPortal();
    TColorPickPortal portal;
    struct Case {
        const char *name;
        TFakeScreenshotPortal::TAnswering answering;
    };
    const Case cases[] = {{"the call unanswered", TFakeScreenshotPortal::aNothing},
                          {"the pick unanswered", TFakeScreenshotPortal::aCallOnly}};
    TColorPickPortal::setAnswerTimeLimitForTesting(200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.answering = c.answering;
        const std::optional<TAnswer> answer = pickWith(portal);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->result, cprNoAnswer);
    }

    // Gone while the user would pick.
    TColorPickPortal::setAnswerTimeLimitForTesting(0);
    fake.answering = TFakeScreenshotPortal::aCallOnly;
    const int callsBefore = fake.calls;
    std::optional<TAnswer> answer;
    portal.pick(QString(), [&](TColorPickResult result, int32_t colorRGB) { answer = TAnswer{result, colorRGB}; });
    ASSERT_TRUE(waitFor([&] { return fake.calls > callsBefore; }));
    EXPECT_TRUE(portal.isPicking());
    ASSERT_TRUE(FPortalBus->unregisterService(portalService));
    EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->result, cprNoAnswer);
    EXPECT_FALSE(portal.isPicking());
}

TEST_F(ColorPickPortalTest, TheColourEditorPicksThroughThePortalInAWaylandSession)
{
    const QByteArray oldSession = qgetenv("XDG_SESSION_TYPE");
    qputenv("XDG_SESSION_TYPE", "wayland");
    {
        THistoryTestEnvironment environment;
        ASSERT_TRUE(environment.isValid());
        const QString notAvailable =
            getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.info.screenPickNotAvailable"));
        ASSERT_FALSE(notAvailable.isEmpty());
        auto dialog = std::make_unique<TDlgSingleColorEdit>(nullptr, nullptr, QStringLiteral("colorEdit.picks.general"));
        dialog->setSelectedColor(TColorProcessing::RGBToBGR(0x010203));
        dialog->show();
        const auto mainColor = [&] { return dialog->slotStates().mainColorSlot.getColorRGB(); };

        // No portal: the program's own pick mode, which says that it reads only its own windows.
        dialog->btnPickColor->click();
        ASSERT_TRUE(waitFor([&] { return dialog->screenColorPickModeActive(); }));
        EXPECT_TRUE(dialog->labelPickingScreenColorInfo->text().contains(notAvailable))
            << dialog->labelPickingScreenColorInfo->text().toStdString();
        dialog->stopScreenColorPick();
        EXPECT_EQ(mainColor(), 0x010203);

        // The portal picks for the program: no pick mode of its own, the colour comes in.
        TFakeScreenshotPortal &fake = startPortal();
        fake.red = 1.0;
        fake.green = 0.5;
        fake.blue = 0.0;
        auto again = std::make_unique<TDlgSingleColorEdit>(nullptr, nullptr, QStringLiteral("colorEdit.picks.general"));
        again->setSelectedColor(TColorProcessing::RGBToBGR(0x010203));
        again->show();
        again->btnPickColor->click();
        EXPECT_FALSE(again->screenColorPickModeActive());
        EXPECT_TRUE(again->waitingForPortalPick());
        EXPECT_FALSE(again->btnPickColor->isEnabled());
        ASSERT_TRUE(waitFor([&] { return !again->waitingForPortalPick(); }));
        EXPECT_EQ(again->slotStates().mainColorSlot.getColorRGB(), 0xFF8000);
        EXPECT_TRUE(again->btnPickColor->isEnabled());
        EXPECT_FALSE(again->screenColorPickModeActive());
        EXPECT_EQ(fake.calls, 1);

        // A portal that leaves the pick unanswered: the pick ends, the button comes back, and the
        // user is told once.
        TScriptedDialogService dialogs;
        const TDialogServiceInstaller installer(&dialogs);
        TColorPickPortal::setAnswerTimeLimitForTesting(200);
        fake.answering = TFakeScreenshotPortal::aCallOnly;
        again->btnPickColor->click();
        EXPECT_FALSE(again->btnPickColor->isEnabled());
        ASSERT_TRUE(waitFor([&] { return !again->waitingForPortalPick(); }));
        EXPECT_TRUE(again->btnPickColor->isEnabled());
        EXPECT_FALSE(again->screenColorPickModeActive());
        EXPECT_EQ(again->slotStates().mainColorSlot.getColorRGB(), 0xFF8000);
        ASSERT_EQ(dialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
        EXPECT_EQ(dialogs.calls().front().message.text,
                  getTextValue(QStringLiteral("STRING_CONST.dlgSingleColorEdit.error.portalNoAnswer")));
    }
    if (oldSession.isNull())
        qunsetenv("XDG_SESSION_TYPE");
    else
        qputenv("XDG_SESSION_TYPE", oldSession);
}

} // namespace

#include "ColorPickPortalTest.moc"
