/*
 * Sends synthetic Qt events through the application and compares what TInputUtils then reports as
 * held. The fixture turns tracking on before a test and off after it, and a recording target
 * stores what the queries answer while a key event is being handled, which matters for states that
 * exist only during delivery. Sending a shortcut needs a window with the focus, and the tablet
 * test swaps the shared values object for one of its own.
 */
#include "platform/InputUtils.h"

#include "core/AppEventQueue.h"
#include "core/DrawingTablet.h"
#include "core/SharedGlobalUIValues.h"
#include "core/WidgetTestApplication.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Key codes as the utilities take them; the events carry Qt::Key values instead, so a press of
// Qt::Key_A that makes isKeyDown(vkA) true also proves the translation.
constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;
constexpr uint16_t vkA = 0x41;
constexpr uint16_t vkS = 0x53;

// Records the key events it is sent, with what the input utilities report while handling them.
class KeyRecorder : public QObject {
public:
    // One key event with the answers at that moment; a state faked for delivery is gone again by
    // the time the test can look.
    struct Seen {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool shiftDown;
        bool ctrlDown;
        bool altDown;
        bool leftButtonHeld;
    };
    std::vector<Seen> seen;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The values fill Seen by position, and neighbouring bools would swap without a
            // compile error, so keep this order equal to the declaration.
            seen.push_back({event->type(), key->key(), key->modifiers(), TInputUtils::isShiftDown(),
                            TInputUtils::isCtrlDown(), TInputUtils::isAltDown(), TInputUtils::isAnyMouseButtonDown()});
            return true;
        }
        return QObject::event(event);
    }
};

// Each test gets a fresh fixture object, so FTarget starts with an empty record. A test that calls
// finalizeInputUtils itself initializes again before it ends, which leaves TearDown something to
// finalize.
class InputUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
    }

    void TearDown() override { finalizeInputUtils(); }

    // Through the application, so the installed filter sees it as it sees real input.
    void key(QEvent::Type type, Qt::Key qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack and queries can follow at once. press and release pass no modifiers: even a
        // press of Ctrl says Qt::NoModifier, so the queries must work from the tracked keys.
        QKeyEvent event(type, qtKey, modifiers);
        QCoreApplication::sendEvent(&FTarget, &event);
    }
    void press(Qt::Key qtKey) { key(QEvent::KeyPress, qtKey); }
    void release(Qt::Key qtKey) { key(QEvent::KeyRelease, qtKey); }

    KeyRecorder FTarget;
};

TEST_F(InputUtilsTest, ModifierQueriesFollowTheTrackedKeys)
{
    // exact expects the held modifiers to equal asked; any expects at least one of asked to be
    // held. With Ctrl and Shift held and {ssCtrl} asked, Shift is one too many, so exact is false
    // while any is true.
    struct Case {
        std::vector<Qt::Key> held;
        TShiftState asked;
        bool exact;
        bool any;
    };
    const std::vector<Case> cases = {
        // An empty set is exact whatever is held, and never "any".
        {{}, {}, true, false},
        {{Qt::Key_Control}, {}, true, false},
        {{Qt::Key_Control}, {ssCtrl}, true, true},
        {{Qt::Key_Control, Qt::Key_Shift}, {ssCtrl}, false, true},
        {{Qt::Key_Control, Qt::Key_Shift}, {ssCtrl, ssShift}, true, true},
        {{Qt::Key_Alt}, {ssShift, ssCtrl}, false, false},
        {{}, {ssAlt}, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        for (Qt::Key k : c.held)
            press(k);
        EXPECT_EQ(TInputUtils::isExactModifierState(c.asked), c.exact) << "case " << i;
        EXPECT_EQ(TInputUtils::isAnyModifierDown(c.asked), c.any) << "case " << i;
        for (Qt::Key k : c.held)
            release(k);
        EXPECT_FALSE(TInputUtils::isAnyModifierDown({ssShift, ssCtrl, ssAlt})) << "case " << i;
    }
}

TEST_F(InputUtilsTest, OtherModifierAndModifierKeyCodes)
{
    press(Qt::Key_Shift);
    EXPECT_TRUE(TInputUtils::isShiftDown());
    EXPECT_TRUE(TInputUtils::isKeyDown(vkShift));
    EXPECT_FALSE(TInputUtils::isOtherModifierDown(vkShift));
    EXPECT_TRUE(TInputUtils::isOtherModifierDown(vkControl));
    EXPECT_TRUE(TInputUtils::isOtherModifierDown(vkMenu));
    EXPECT_FALSE(TInputUtils::isOtherModifierDown(vkA)); // not a modifier
    press(Qt::Key_Alt);
    EXPECT_TRUE(TInputUtils::isOtherModifierDown(vkShift));
    release(Qt::Key_Shift);
    release(Qt::Key_Alt);
    EXPECT_FALSE(TInputUtils::isOtherModifierDown(vkControl));
}

TEST_F(InputUtilsTest, ShortCutDownNeedsTheKeyAndExactlyItsModifiers)
{
    const TShortCut plainA = vkA;
    const TShortCut ctrlShiftS = vkS | scCtrl | scShift;
    // Nothing is held here, which would match a shortcut of no key and no modifiers; scNone must
    // still count as not down.
    EXPECT_FALSE(TInputUtils::isShortCutDown(scNone));

    press(Qt::Key_A);
    EXPECT_TRUE(TInputUtils::isKeyDown(vkA));
    EXPECT_TRUE(TInputUtils::isShortCutDown(plainA));
    // A plain key does not count while any modifier is held.
    press(Qt::Key_Alt);
    EXPECT_FALSE(TInputUtils::isShortCutDown(plainA));
    release(Qt::Key_Alt);
    release(Qt::Key_A);
    EXPECT_FALSE(TInputUtils::isShortCutDown(plainA));

    press(Qt::Key_Control);
    press(Qt::Key_S);
    EXPECT_FALSE(TInputUtils::isShortCutDown(ctrlShiftS)); // Shift missing
    press(Qt::Key_Shift);
    EXPECT_TRUE(TInputUtils::isShortCutDown(ctrlShiftS));
    press(Qt::Key_Alt);
    EXPECT_FALSE(TInputUtils::isShortCutDown(ctrlShiftS)); // one modifier too many
    for (Qt::Key k : {Qt::Key_Alt, Qt::Key_Shift, Qt::Key_S, Qt::Key_Control})
        release(k);
}

TEST_F(InputUtilsTest, FocusLossAndShutdownForgetHeldKeysAndButtons)
{
    press(Qt::Key_Escape);
    press(Qt::Key_Control);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::MiddleButton, Qt::MiddleButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&FTarget, &down);
    EXPECT_TRUE(TInputUtils::isEscapeDown());
    EXPECT_TRUE(TInputUtils::isMiddleMouseButtonDown());
    EXPECT_TRUE(TInputUtils::isAnyMouseButtonDown());

    // A release that happens while another application is active goes there, so keys kept across
    // this event would seem held for ever.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivate);
    EXPECT_FALSE(TInputUtils::isEscapeDown());
    EXPECT_FALSE(TInputUtils::isCtrlDown());
    EXPECT_FALSE(TInputUtils::isAnyMouseButtonDown());

    // Without the filter nothing is tracked any more.
    finalizeInputUtils();
    press(Qt::Key_Escape);
    EXPECT_FALSE(TInputUtils::isEscapeDown());
    initializeInputUtils();
}

TEST_F(InputUtilsTest, MouseButtonMapping)
{
    EXPECT_EQ(TInputUtils::toExtendedMouseButton(Qt::LeftButton), embLeft);
    EXPECT_EQ(TInputUtils::toExtendedMouseButton(Qt::RightButton), embRight);
    EXPECT_EQ(TInputUtils::toExtendedMouseButton(Qt::MiddleButton), embMiddle);
    EXPECT_EQ(TInputUtils::toExtendedMouseButton(Qt::XButton1), embNone);
}

TEST_F(InputUtilsTest, PostKeyMessageFakesTheStateOnlyWhileTheKeyIsHandled)
{
    press(Qt::Key_Control); // really held; hidden while the faked state is in force
    // FTarget recorded the Ctrl press as well; without clearing, it would be seen[0].
    FTarget.seen.clear();
    // The last argument picks the event, true for KeyPress and false for KeyRelease. The test runs
    // no event loop before it checks the record, so both events must have been handled when the
    // calls return.
    TInputUtils::postKeyMessage(QPointer<QObject>(&FTarget), vkA, {ssShift, ssAlt, ssLeft}, false, true);
    TInputUtils::postKeyMessage(QPointer<QObject>(&FTarget), vkA, {}, false, false);
    ASSERT_EQ(FTarget.seen.size(), 2u);
    const KeyRecorder::Seen &first = FTarget.seen[0];
    EXPECT_EQ(first.type, QEvent::KeyPress);
    EXPECT_EQ(first.key, Qt::Key_A);
    EXPECT_EQ(first.modifiers, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(first.shiftDown);
    EXPECT_TRUE(first.altDown);
    EXPECT_FALSE(first.ctrlDown);
    // ssLeft shows up as a held button, not among the event's modifiers, which are exactly Shift
    // and Alt.
    EXPECT_TRUE(first.leftButtonHeld);
    EXPECT_EQ(FTarget.seen[1].type, QEvent::KeyRelease);
    // An empty set is faked too: it hides the real Ctrl instead of leaving the state alone.
    EXPECT_FALSE(FTarget.seen[1].ctrlDown);
    // Restored afterwards: Ctrl held again, the faked keys gone, and the key sent is not left held.
    EXPECT_TRUE(TInputUtils::isCtrlDown());
    EXPECT_FALSE(TInputUtils::isShiftDown());
    EXPECT_FALSE(TInputUtils::isKeyDown(vkA));
    EXPECT_FALSE(TInputUtils::isAnyMouseButtonDown());
    release(Qt::Key_Control);
}

TEST_F(InputUtilsTest, PostKeyMessageToAWindowThatIsGoneDoesNothing)
{
    QPointer<QObject> gone;
    {
        auto closed = std::make_unique<KeyRecorder>();
        gone = closed.get();
    }
    // Shift is the witness: a faked state put in force and not taken back would show Ctrl held and
    // Shift up.
    press(Qt::Key_Shift);
    TInputUtils::postKeyMessage(gone, vkA, {ssCtrl}, false, true);
    EXPECT_TRUE(TInputUtils::isShiftDown());
    EXPECT_FALSE(TInputUtils::isCtrlDown());
    release(Qt::Key_Shift);
}

TEST_F(InputUtilsTest, SendShortcutPostsPressAndReleaseToTheFocusWindowOnly)
{
    TInputUtils::sendShortcut(scNone);
    QWindow window;
    window.resize(10, 10);
    window.show();
    window.requestActivate();
    processEventsUntil([&] { return QGuiApplication::focusWindow() == &window; });
    if (QGuiApplication::focusWindow() != &window)
        GTEST_SKIP() << "the platform gives no window the focus";

    // Looks at key events and returns false, so they still reach the window. keyCombination joins
    // key and modifiers, which lets one comparison check both.
    struct Watcher : QObject {
        std::vector<std::pair<QEvent::Type, QKeyCombination>> keys;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
                keys.emplace_back(event->type(), static_cast<QKeyEvent *>(event)->keyCombination());
            return false;
        }
    } watcher;
    window.installEventFilter(&watcher);
    TInputUtils::sendShortcut(vkS | scCtrl | scShift);
    // The events are posted, so they come out of the loop later. The wait ends at two or more, and
    // the assertion then rejects a surplus.
    processEventsUntil([&] { return watcher.keys.size() >= 2; });
    ASSERT_EQ(watcher.keys.size(), 2u);
    const QKeyCombination expected(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_S);
    EXPECT_EQ(watcher.keys[0], std::make_pair(QEvent::KeyPress, expected));
    EXPECT_EQ(watcher.keys[1], std::make_pair(QEvent::KeyRelease, expected));
    window.removeEventFilter(&watcher);
}

TEST_F(InputUtilsTest, TabletIsRenewedAndReportsPressureToTheSharedValues)
{
    TAbstractDrawingTablet *first = TInputUtils::getDrawingTablet(false);
    ASSERT_NE(first, nullptr); // made at start-up
    EXPECT_EQ(TInputUtils::getDrawingTablet(false), first);
    // Asking with true renews the tablet, so first is not used from here on.
    TAbstractDrawingTablet *renewed = TInputUtils::getDrawingTablet(true);
    ASSERT_NE(renewed, nullptr);

    const bool ownQueue = !isAppEventQueueInitialized();
    if (ownQueue)
        initializeAppEventQueue();
    // A fresh object makes sure that the 0.25 read back comes from this call; the previous object
    // returns at the end.
    std::unique_ptr<TSharedGlobalUIValues> saved = std::move(sharedGlobalUIValues);
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    ASSERT_TRUE(renewed->onPressureChange());
    renewed->onPressureChange()(0.25);
    EXPECT_DOUBLE_EQ(sharedGlobalUIValues->getPressure(), 0.25);
    // The handler has to look up the global at each call: a pointer kept from the first one would
    // now dangle.
    sharedGlobalUIValues.reset();
    renewed->onPressureChange()(0.5); // no shared values: nothing to tell, no crash
    sharedGlobalUIValues = std::move(saved);
    if (ownQueue)
        finalizeAppEventQueue();

    finalizeInputUtils();
    EXPECT_EQ(TInputUtils::getDrawingTablet(false), nullptr);
    initializeInputUtils();
}

} // namespace
