/*
 * Follows a notification from event to window and checks what is remembered about its id. An event
 * queue passes the event to a handler, which calls the installed display function: a recording
 * lambda in some tests, the function that opens a TDlgNotification in the last. Two records decide
 * whether an id is shown again: a table that lasts until finalizeNotifications, and the stored
 * "Hints" section, which survives it. Windows delete themselves after closing, so the tests watch
 * them through QPointer and run events until the pointer turns null.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/ui/NotificationForm.h"
#include "core/ui/ReadableColors.h"
#include "core/RegIniFile.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// Tests open the store under this key themselves, so they check what was really written and not
// only what the notification functions report.
const QString baseKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8");

// Keeps the arguments of one display call for checking afterwards. The fields are filled by
// position, so their order must match the braces in the recording lambda.
struct ShownNotification {
    QString text;
    TNotificationKind kind;
    bool oncePerSession;
    QString regId;
    QString moreInfoPage;
    int32_t closeTimeMs;
};

class NotificationsTest : public WidgetTestFixture {
protected:
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        initializeNotifications();
    }
    // The display function goes first because it may refer to locals of the finished test. Windows
    // left open by a test are deleted next, and the base fixture is taken down last, the reverse
    // of SetUp.
    void TearDown() override
    {
        setNotificationDisplay(nullptr);
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<TDlgNotification *>(widget))
                delete widget;
        finalizeNotifications();
        WidgetTestFixture::TearDown();
    }

    static QString hintsValue(const QString &id)
    {
        const TRegIniFile store(baseKey);
        return store.ReadString("Hints", id, "<none>");
    }

    // Shows a notification window and answers it (null when it was suppressed).
    static TDlgNotification *showWindow(const QString &text, TNotificationKind kind, const QString &regId,
                                        bool oncePerSession = false, int32_t closeTimeMs = 20000)
    {
        // Nobody owns the window through this pointer: it deletes itself after closing or when
        // suppressed. The guard notices the deletion, so the suppressed case can be checked
        // without touching freed memory.
        auto *window = new TDlgNotification(text, kind, oncePerSession, QString(), regId, closeTimeMs);
        QPointer<TDlgNotification> guard(window);
        if (!window->show()) {
            processEventsUntil([&] { return guard.isNull(); });
            EXPECT_TRUE(guard.isNull()) << "a suppressed window deletes itself";
            return nullptr;
        }
        return window;
    }

    // Sends press and release straight to the label, independent of the real mouse. The label must
    // not be null, as its mapToGlobal is called. In the release the left button is the cause but
    // no longer counts as held, hence NoButton.
    static void click(QWidget *label)
    {
        const QPointF inside(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &press);
        QCoreApplication::sendEvent(label, &release);
    }

    // The key goes to the window itself, so the result does not depend on which widget has the
    // focus.
    static void pressKey(QWidget *window, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
    }

    // Takes the pointer by reference, so the lambda watches the caller's own QPointer turn null
    // while events run.
    static bool closedAndDeleted(const QPointer<TDlgNotification> &window)
    {
        return processEventsUntil([&] { return window.isNull(); });
    }
};

} // namespace

// ---- events and the model side -----------------------------------------------------------------

TEST_F(NotificationsTest, AnIdenticalEventDismissesTheQueuedOne)
{
    // The close time here is 5000 and the compared events carry 20000, so the first case shows
    // that a different time does not prevent dismissal.
    const TNotificationDisplayEvent event(nkError, "Locked", 5000);
    struct Case {
        const char *what;
        TNotificationKind kind;
        QString text;
        bool dismissed;
    };
    const Case cases[] = {
        {"same text and kind", nkError, "Locked", true},
        {"other text", nkError, "locked", false},
        {"other kind", nkWarning, "Locked", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(event.canDismiss(TNotificationDisplayEvent(c.kind, c.text, 20000)), c.dismissed) << c.what;
    EXPECT_FALSE(event.canDismiss(TAppEvent()));

    TAppEventQueue queue;
    queue.enqueue(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Saved", 5000));
    queue.enqueue(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Other", 5000));
    // Equals the first event in text and kind, so one of the two "Saved" events goes and two
    // events remain with "Other".
    queue.enqueue(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Saved", 10000));
    EXPECT_EQ(queue.queuedEventCount(), 2);
}

TEST_F(NotificationsTest, TheHandlerHandsEventsToTheDisplay)
{
    std::vector<ShownNotification> shown;
    setNotificationDisplay([&shown](const QString &text, TNotificationKind kind, bool once, const QString &regId,
                                    const QString &moreInfo, int32_t closeTime) {
        shown.push_back({text, kind, once, regId, moreInfo, closeTime});
    });
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TNotificationDisplayEventHandler>());
    auto event = std::make_unique<TNotificationDisplayEvent>(nkWarning, "Careful", 10000);
    event->setOncePerSession(true);
    event->setRegId("hint.careful");
    queue.process(std::move(event));
    // A plain event is no notification and must pass the handler without reaching the display, so
    // one entry remains in the list.
    queue.process(std::make_unique<TAppEvent>());

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Careful");
    EXPECT_EQ(shown[0].kind, nkWarning);
    EXPECT_TRUE(shown[0].oncePerSession);
    EXPECT_EQ(shown[0].regId, "hint.careful");
    EXPECT_TRUE(shown[0].moreInfoPage.isEmpty());
    EXPECT_EQ(shown[0].closeTimeMs, 10000);
}

TEST_F(NotificationsTest, InitialisationRegistersTheHandlerWithTheApplicationQueue)
{
    // The fixture has already initialised the notifications. They are ended and started again
    // after the queue is set up, so that they register with this queue.
    finalizeNotifications();
    initializeAppEventQueue();
    initializeNotifications();
    int shown = 0;
    setNotificationDisplay([&shown](const QString &, TNotificationKind, bool, const QString &, const QString &,
                                    int32_t) { ++shown; });
    appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Hello", 5000));
    EXPECT_EQ(shown, 1);
    // Started again on the same queue, the notifications keep one handler: each shows once.
    finalizeNotifications();
    initializeNotifications();
    // A second handler would raise the count from 1 to 3 instead of 2. The display function set
    // before the restart is still in use, so it survives finalizeNotifications.
    appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Again", 5000));
    EXPECT_EQ(shown, 2);
    finalizeNotifications();
    // The display function stays installed, but without a handler the event no longer reaches it.
    appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(nkInfo, "Gone", 5000));
    EXPECT_EQ(shown, 2);
    // TearDown calls finalizeNotifications once more after this, so that call has to cope with
    // having been made before and with the queue being gone.
    finalizeAppEventQueue();
}

TEST_F(NotificationsTest, OncePerSessionIdsAreOfferedOnce)
{
    // Asking also records: the first call answers true and enters the id, which makes the same
    // question answer false the second time.
    EXPECT_TRUE(shouldShowNotification("hint.once", true));
    EXPECT_FALSE(shouldShowNotification("hint.once", true));
    EXPECT_EQ(shownNotificationIds()->getValue("hint.once"), 1);
    // An id without the once-per-session flag is recorded too, and shown again.
    EXPECT_TRUE(shouldShowNotification("hint.often", false));
    EXPECT_TRUE(shouldShowNotification("hint.often", false));
    // The flag of the current call decides. The earlier showings without it were recorded, so they
    // count now.
    EXPECT_FALSE(shouldShowNotification("hint.often", true));
    // Without an id there is nothing to suppress.
    EXPECT_TRUE(shouldShowNotification("", true));
    EXPECT_TRUE(shouldShowNotification("", true));
    // A new run starts with an empty table.
    finalizeNotifications();
    initializeNotifications();
    EXPECT_TRUE(shouldShowNotification("hint.once", true));
}

TEST_F(NotificationsTest, AcknowledgedIdsStayAwayAlsoAfterARestart)
{
    acknowledgeNotification("hint.gone");
    EXPECT_EQ(hintsValue("hint.gone"), "1");
    // Passing false rules out the once-per-session rule, so the refusal comes from the
    // acknowledgement.
    EXPECT_FALSE(shouldShowNotification("hint.gone", false));
    finalizeNotifications();
    initializeNotifications();
    // The restart emptied the session table, which leaves the stored entry as the reason for the
    // refusal.
    EXPECT_FALSE(shouldShowNotification("hint.gone", false));

    acknowledgeNotification(""); // nothing to write
    const TRegIniFile store(baseKey);
    QStringList names;
    store.ReadSection("Hints", names);
    // Exactly one name in the section proves that the empty id left no entry behind.
    EXPECT_EQ(names, QStringList{"hint.gone"});
}

// ---- the window --------------------------------------------------------------------------------

TEST_F(NotificationsTest, ClosesAfterItsTimeWithoutAcknowledging)
{
    QPointer<TDlgNotification> window = showWindow("Saved.", nkInfo, "hint.timer", false, 5000);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    auto *timer = window->findChild<QTimer *>("closeTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 5000);

    // Changing the interval of a running QTimer restarts it with the new value, so it fires on the
    // next pass of the event loop and the test need not wait five seconds.
    timer->setInterval(0); // let it come due at once
    EXPECT_TRUE(closedAndDeleted(window));
    EXPECT_EQ(hintsValue("hint.timer"), "<none>");
}

TEST_F(NotificationsTest, ClosingByEscapeOrCloseMarkDoesNotAcknowledge)
{
    // Each way of closing gets its own id, so an entry written by one cannot be mistaken for the
    // other's.
    QPointer<TDlgNotification> byEscape = showWindow("One", nkInfo, "hint.escape");
    ASSERT_TRUE(byEscape);
    pressKey(byEscape, Qt::Key_Escape);
    EXPECT_TRUE(closedAndDeleted(byEscape));

    QPointer<TDlgNotification> byMark = showWindow("Two", nkInfo, "hint.mark");
    ASSERT_TRUE(byMark);
    click(byMark->findChild<QLabel *>("Label1"));
    EXPECT_TRUE(closedAndDeleted(byMark));

    EXPECT_EQ(hintsValue("hint.escape"), "<none>");
    EXPECT_EQ(hintsValue("hint.mark"), "<none>");
    // Both are shown again.
    QPointer<TDlgNotification> again = showWindow("One", nkInfo, "hint.escape");
    EXPECT_TRUE(again);
}

TEST_F(NotificationsTest, AcknowledgingSuppressesForGood)
{
    struct Case {
        const char *what;
        bool byEnter;
    };
    for (const Case c : {Case{"link", false}, Case{"Enter", true}}) {
        // The ids become "hint.ack.link" and "hint.ack.Enter". With a shared id the first round's
        // acknowledgement would suppress the second window.
        const QString id = QString("hint.ack.") + c.what;
        QPointer<TDlgNotification> window = showWindow("Got it?", nkWarning, id);
        ASSERT_TRUE(window) << c.what;
        if (c.byEnter)
            pressKey(window, Qt::Key_Return);
        else
            click(window->findChild<QLabel *>("labelGotIt"));
        EXPECT_TRUE(closedAndDeleted(window)) << c.what;
        EXPECT_EQ(hintsValue(id), "1") << c.what;
        // A null answer means suppressed, and showWindow has then also checked that the unused
        // window deleted itself.
        EXPECT_EQ(showWindow("Got it?", nkWarning, id), nullptr) << c.what;
    }
}

TEST_F(NotificationsTest, WithoutAnIdTheLinkOnlyCloses)
{
    // The second round asks for the same text once per session again and still gets a window, so
    // an empty id is not remembered for the session either.
    for (int i = 0; i < 2; ++i) {
        QPointer<TDlgNotification> window = showWindow("No id", nkError, "", true);
        ASSERT_TRUE(window) << i;
        click(window->findChild<QLabel *>("labelGotIt"));
        EXPECT_TRUE(closedAndDeleted(window));
    }
    const TRegIniFile store(baseKey);
    EXPECT_FALSE(store.SectionExists("Hints"));
}

TEST_F(NotificationsTest, OncePerSessionWindowIsNotShownTwice)
{
    QPointer<TDlgNotification> first = showWindow("Once", nkInfo, "hint.session", true);
    ASSERT_TRUE(first);
    // Closing by time leaves no acknowledgement, so the later refusal can only come from the
    // session table.
    first->findChild<QTimer *>("closeTimer")->setInterval(0);
    ASSERT_TRUE(closedAndDeleted(first));
    EXPECT_EQ(showWindow("Once", nkInfo, "hint.session", true), nullptr);
}

TEST_F(NotificationsTest, ShowsAtTheTopCentreInTheColoursOfItsKind)
{
    // An invalid text colour means that no exact value is expected and only the hue is checked.
    struct Case {
        TNotificationKind kind;
        QColor content;
        QColor border;
        QColor text;
    };
    const Case cases[] = {
        {nkWarning, QColor(0xFF, 0xFF, 0x90), QColor(0xFF, 0xA9, 0x38), QColor(0x68, 0x48, 0x00)},
        // The error kind's red, deepened to read on its pink.
        {nkError, QColor(0xFF, 0xC0, 0xC0), QColor(0xFF, 0x00, 0x00), QColor()},
        {nkInfo, QColor(Qt::white), QColor(0xC0, 0xC0, 0xC0), QColor(Qt::black)},
    };
    for (const Case &c : cases) {
        // Without an id no window of the loop can be suppressed.
        QPointer<TDlgNotification> window = showWindow("A & B", c.kind, "");
        ASSERT_TRUE(window);
        EXPECT_EQ(window->findChild<QFrame *>("panelContent")->palette().color(QPalette::Window), c.content);
        EXPECT_EQ(window->findChild<QFrame *>("panelBorder")->palette().color(QPalette::Window), c.border);
        auto *text = window->findChild<QLabel *>("textArea");
        const QColor textColor = text->palette().color(QPalette::WindowText);
        if (c.text.isValid()) {
            EXPECT_EQ(textColor, c.text);
        } else {
            // Hue 0 is red. Black, white and grey have hue -1 in Qt, so a fallback to a colourless
            // text would fail.
            EXPECT_EQ(textColor.hue(), 0);
        }
        // Every text of the window, its close mark and link among them, reads on its panel.
        for (QLabel *label : window->findChildren<QLabel *>())
            EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), c.content), minimumTextContrast)
                << label->objectName().toStdString();
        EXPECT_EQ(text->text(), "A & B");
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        const QRect workArea = window->screen()->availableGeometry();
        EXPECT_EQ(window->y(), workArea.y());
        // Both halves are rounded down separately. With a work area of 1920 at x 0 and a window
        // 641 wide this gives 960 - 320 = 640, while halving the difference would give 639.
        EXPECT_EQ(window->x(), workArea.x() + workArea.width() / 2 - window->width() / 2);
        window->close();
        EXPECT_TRUE(closedAndDeleted(window));
    }
}

TEST_F(NotificationsTest, LongTextWrapsAndTheWindowGrowsInHeight)
{
    QPointer<TDlgNotification> shortOne = showWindow("Short text.", nkInfo, "");
    ASSERT_TRUE(shortOne);
    QString longText;
    // Sixty repeats of 15 characters make about 900, far more than fits on one line of at most 600
    // pixels.
    for (int i = 0; i < 60; ++i)
        longText += "wrapping words ";
    QPointer<TDlgNotification> longOne = showWindow(longText.trimmed(), nkInfo, "");
    ASSERT_TRUE(longOne);

    auto *text = longOne->findChild<QLabel *>("textArea");
    EXPECT_LE(text->width(), 600);
    // The window is sized from its text: 20 pixels remain to the right of it and 30 below.
    EXPECT_EQ(longOne->width(), text->x() + text->width() + 20);
    EXPECT_EQ(longOne->height(), text->y() + text->height() + 30);
    // The longer text must add more than two line heights, so a small difference in layout does
    // not pass for wrapping.
    EXPECT_GT(longOne->height(), shortOne->height() + 2 * QFontMetrics(text->font()).height());
}

TEST_F(NotificationsTest, ShowNotificationWindowIsTheDisplayOfTheWindowLayer)
{
    setNotificationDisplay(showNotificationWindow);
    showNotification("Through the display", nkInfo, false, "", "page", 20000);
    // showNotification hands back no window, so the test searches the top-level widgets for a
    // visible one.
    TDlgNotification *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *notification = qobject_cast<TDlgNotification *>(widget); notification && notification->isVisible())
            found = notification;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->findChild<QLabel *>("textArea")->text(), "Through the display");
    EXPECT_EQ(found->moreInfoPage(), "page");
    // The page is stored in the window, yet its label stays hidden even with a page given.
    EXPECT_FALSE(found->findChild<QLabel *>("labelMoreInfo")->isVisible());
}
