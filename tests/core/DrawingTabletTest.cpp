/*
 * Feeds handmade Qt tablet and mouse events to the tablet object and compares what its handlers
 * were told. In the fixture each handler adds one text line to a shared log, so one comparison
 * covers the order, position, pressure and buttons of a whole sequence. The tablet remembers its
 * state between packets and reports differences, which is why many tests first bring the pen near
 * and then clear the log. The last test replaces a handler with one that throws and watches the
 * application event queue for the resulting notice.
 */
#include "core/AppEventQueue.h"
#include "core/DrawingTablet.h"
#include "core/Notifications.h"
#include "platform/TabletDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Bit mask of a button set: first barrel 1, second barrel 2, eraser 4, tip 8.
int mask(const TPenButtons &buttons)
{
    int result = 0;
    buttons.forEach([&](TPenButton b) { result |= 1 << static_cast<int>(b); });
    return result;
}

// Form for the enter and leave handlers, which get no pressure. The longer overload below serves
// moves and buttons, and its two decimals keep the texts free of rounding noise.
std::string line(const char *name, int x, int y, int buttons)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %d,%d b%d", name, x, y, buttons);
    return text;
}

std::string line(const char *name, int x, int y, double pressure, int buttons)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %d,%d p%.2f b%d", name, x, y, pressure, buttons);
    return text;
}

class FakeCanvas : public ITabletCanvas {
public:
    // Client origin at screen (100, 50), client area 200 x 100.
    TPoint screenToClient(const TPoint &p) const override { return TPoint(p.x - 100, p.y - 50); }
    // The right and bottom edges are outside: screen (299, 149) becomes client (199, 99), the last
    // pixel inside, while screen x = 300 becomes 200 and has left.
    TRect getClientRect() const override { return TRect(0, 0, 200, 100); }
};

class DrawingTabletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tablet.setOnSurfaceEnter([this](int x, int y, TPenButtons b) { log.push_back(line("surfaceEnter", x, y, mask(b))); });
        tablet.setOnSurfaceLeave([this](int x, int y, TPenButtons b) { log.push_back(line("surfaceLeave", x, y, mask(b))); });
        tablet.setOnCanvasEnter([this](int x, int y, TPenButtons b) { log.push_back(line("canvasEnter", x, y, mask(b))); });
        tablet.setOnCanvasLeave([this](int x, int y, TPenButtons b) { log.push_back(line("canvasLeave", x, y, mask(b))); });
        tablet.setOnPressureChange([this](double p) {
            char text[32];
            std::snprintf(text, sizeof text, "pressure %.2f", p);
            log.push_back(text);
        });
        tablet.setOnMove([this](int x, int y, double p, TPenButtons b) { log.push_back(line("move", x, y, p, mask(b))); });
        tablet.setOnButtonDown([this](int x, int y, double p, TPenButtons b) { log.push_back(line("down", x, y, p, mask(b))); });
        tablet.setOnButtonUp([this](int x, int y, double p, TPenButtons b) { log.push_back(line("up", x, y, p, mask(b))); });
    }

    // Sends one packet straight to the tablet, from the pen unless another device is named. Local
    // and global position are the same, since no widget is involved. The button is the one that
    // changed, and the set holds those still down afterwards.
    void send(QEvent::Type type, QPointF global, double pressure, Qt::MouseButton button, Qt::MouseButtons buttons,
              const QPointingDevice *device = nullptr)
    {
        QTabletEvent event(type, device ? device : &pen, global, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                           buttons);
        tablet.processMessage(nullptr, &event);
    }
    void proximity(bool entering, const QPointingDevice *device = nullptr)
    {
        // Proximity events are sent at (0, 0), yet the tests expect enter and leave to report the
        // last position known from a real packet.
        send(entering ? QEvent::TabletEnterProximity : QEvent::TabletLeaveProximity, QPointF(), 0, Qt::NoButton,
             Qt::NoButton, device);
    }

    // The pressure capability matters: without it the tablet reports no pressure, whatever value a
    // packet carries.
    QPointingDevice pen{QStringLiteral("pen"), 1, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3};
    QPointingDevice eraser{QStringLiteral("eraser"), 2, QInputDevice::DeviceType::Stylus,
                           QPointingDevice::PointerType::Eraser,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3};
    TDrawingTabletQt tablet;
    std::vector<std::string> log;
};

} // namespace

TEST(AbstractDrawingTabletTest, SetButtonStateChangesOneBitAndIgnoresNumbersAboveSeven)
{
    TDrawingTabletQt tablet;
    tablet.setButtonState(true, pbEraser);
    EXPECT_EQ(mask(tablet.buttonState()), 4);
    tablet.setButtonState(true, pbTip);
    tablet.setButtonState(false, pbEraser);
    EXPECT_EQ(mask(tablet.buttonState()), 8);
    // Number 8 would need a ninth bit, so both setting and clearing it must leave the state alone.
    tablet.setButtonState(true, static_cast<TPenButton>(8));
    tablet.setButtonState(false, static_cast<TPenButton>(8));
    EXPECT_EQ(mask(tablet.buttonState()), 8);
    // The highest number accepted, although mask() names only four buttons. It adds 1 << 7 = 128
    // to the tip's 8.
    tablet.setButtonState(true, static_cast<TPenButton>(7));
    EXPECT_EQ(mask(tablet.buttonState()), 8 | 128);
}

TEST_F(DrawingTabletTest, ProximityRaisesOneEnterAndOneLeave)
{
    proximity(true);
    proximity(true);
    EXPECT_TRUE(tablet.penOnSurface());
    send(QEvent::TabletMove, QPointF(10, 20), 0, Qt::NoButton, Qt::NoButton);
    proximity(false);
    proximity(false);
    EXPECT_FALSE(tablet.penOnSurface());
    proximity(true);
    // The doubled enter and leave add nothing. The last enter reports 10,20, the position from
    // before the pen left, because coming near does not move it.
    const std::vector<std::string> expected{"surfaceEnter 0,0 b0", "move 10,20 p0.00 b0", "surfaceLeave 10,20 b0",
                                            "surfaceEnter 10,20 b0"};
    EXPECT_EQ(log, expected);
}

TEST_F(DrawingTabletTest, PacketWithoutProximityReportFirstEntersTheSurface)
{
    send(QEvent::TabletMove, QPointF(3, 4), 0, Qt::NoButton, Qt::NoButton);
    // The enter is raised before the packet's own position is taken over, so it still reports the
    // starting point 0,0.
    const std::vector<std::string> expected{"surfaceEnter 0,0 b0", "move 3,4 p0.00 b0"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(tablet.penOnSurface());
    EXPECT_TRUE(tablet.isTabletPresent());
}

// Where the window system reports no proximity, the mouse itself moving shows the pen has gone;
// the mouse events Qt makes of pen packets do not.
TEST_F(DrawingTabletTest, TheMouseItselfLiftsAPenThatNeverReportedLeaving)
{
    QPointingDevice mouse{QStringLiteral("mouse"), 3, QInputDevice::DeviceType::Mouse,
                          QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3};
    send(QEvent::TabletMove, QPointF(3, 4), 0, Qt::NoButton, Qt::NoButton);
    // This event names the pen as its device although it is a mouse event. The device, not the
    // event type, decides whether the pen counts as gone.
    QMouseEvent fromPen(QEvent::MouseMove, QPointF(3, 4), QPointF(3, 4), Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                        &pen);
    tablet.processMessage(nullptr, &fromPen);
    EXPECT_TRUE(tablet.penOnSurface());
    for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress}) {
        QMouseEvent event(type, QPointF(5, 6), QPointF(5, 6), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, &mouse);
        tablet.processMessage(nullptr, &event);
        EXPECT_FALSE(tablet.penOnSurface());
    }
    // The mouse move already lifts the pen, so the press after it adds no second leave. The leave
    // carries the pen's last position, 3,4, and not the mouse's 5,6.
    const std::vector<std::string> expected{"surfaceEnter 0,0 b0", "move 3,4 p0.00 b0", "surfaceLeave 3,4 b0"};
    EXPECT_EQ(log, expected);
}

// A pointing device without a pressure axis reports no pressure, whatever its events carry.
TEST_F(DrawingTabletTest, ADeviceWithoutAPressureAxisReportsNone)
{
    QPointingDevice puck{QStringLiteral("puck"), 4, QInputDevice::DeviceType::Puck, QPointingDevice::PointerType::Cursor,
                         QInputDevice::Capability::Position, 1, 3};
    send(QEvent::TabletPress, QPointF(5, 5), 1.0, Qt::LeftButton, Qt::LeftButton, &puck);
    EXPECT_EQ(tablet.penPressure(), 0.0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // no pressure handler may have been called.
    for (const std::string &entry : log)
        EXPECT_NE(entry.rfind("pressure", 0), 0u) << entry;
}

TEST_F(DrawingTabletTest, StrokeRaisesEventsInPacketOrder)
{
    proximity(true);
    log.clear();
    // Positions are rounded to the nearest pixel and not cut off: 10.4 becomes 10 and 20.6 becomes
    // 21.
    send(QEvent::TabletMove, QPointF(10.4, 20.6), 0, Qt::NoButton, Qt::NoButton);
    send(QEvent::TabletPress, QPointF(10.4, 20.6), 0.25, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::TabletMove, QPointF(12, 21), 0.5, Qt::NoButton, Qt::LeftButton);
    send(QEvent::TabletMove, QPointF(12, 21), 0.5, Qt::NoButton, Qt::LeftButton); // nothing new
    send(QEvent::TabletRelease, QPointF(12, 21), 0, Qt::LeftButton, Qt::NoButton);
    // A pressure change is raised before the button or move of the same packet, so those handlers
    // already work with the new pressure.
    const std::vector<std::string> expected{
        "move 10,21 p0.00 b0",
        // no move: the position did not change
        "pressure 0.25", "down 10,21 p0.25 b8",
        "pressure 0.50", "move 12,21 p0.50 b8",
        "pressure 0.00", "up 12,21 p0.00 b0",
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(tablet.screenPosition(), TPoint(12, 21));
    EXPECT_EQ(tablet.surfacePosition(), TPoint(12, 21));
    EXPECT_EQ(tablet.canvasPosition(), TPoint(12, 21)); // without a canvas: the screen position
}

TEST_F(DrawingTabletTest, SeveralButtonsInOnePacketRaiseOneEventForTheLowest)
{
    // Handlers get one call per packet however many buttons changed, so they must read the whole
    // set and not count calls. The first press shows 9, tip 8 plus first barrel 1, and the second
    // barrel button then makes it 11.
    proximity(true);
    log.clear();
    // Tip and lower barrel button at once: bit 0 (first barrel) is the lowest new one.
    send(QEvent::TabletPress, QPointF(5, 5), 1.0, Qt::LeftButton, Qt::LeftButton | Qt::MiddleButton);
    send(QEvent::TabletMove, QPointF(5, 5), 1.0, Qt::NoButton,
         Qt::LeftButton | Qt::MiddleButton | Qt::RightButton);
    // The event names only the left button as released, but its set is empty. The set is what
    // counts, so all three buttons go up.
    send(QEvent::TabletRelease, QPointF(5, 5), 1.0, Qt::LeftButton, Qt::NoButton);
    const std::vector<std::string> expected{
        "pressure 1.00", "down 5,5 p1.00 b9", "move 5,5 p1.00 b9", // down, then the move from (0, 0)
        "down 5,5 p1.00 b11",                                      // second barrel button
        "up 5,5 p1.00 b0",                                         // three buttons up, one event
    };
    EXPECT_EQ(log, expected);
}

TEST_F(DrawingTabletTest, EraserEndIsAButton)
{
    proximity(true, &eraser);
    // Every position in this test is the starting point 0,0, so no move lines mix with the button
    // lines.
    send(QEvent::TabletMove, QPointF(0, 0), 0, Qt::NoButton, Qt::NoButton, &eraser);
    EXPECT_TRUE(tablet.buttonState().contains(pbEraser));
    send(QEvent::TabletPress, QPointF(0, 0), 0.5, Qt::LeftButton, Qt::LeftButton, &eraser);
    EXPECT_EQ(mask(tablet.buttonState()), 4 | 8);
    send(QEvent::TabletRelease, QPointF(0, 0), 0, Qt::LeftButton, Qt::NoButton, &eraser);
    proximity(false, &eraser);
    proximity(true);
    send(QEvent::TabletMove, QPointF(0, 0), 0, Qt::NoButton, Qt::NoButton);
    // Coming near with the eraser end does not press its button yet; the first packet does. In the
    // same way the button is still down (b4) while the pen leaves and returns, and is lifted only
    // by the first packet from the pen end.
    const std::vector<std::string> expected{
        "surfaceEnter 0,0 b0", "down 0,0 p0.00 b4",                 // turned over: eraser down
        "pressure 0.50",       "down 0,0 p0.50 b12",                // tip of the eraser end
        "pressure 0.00",       "up 0,0 p0.00 b4",   "surfaceLeave 0,0 b4",
        "surfaceEnter 0,0 b4", "up 0,0 p0.00 b0",                   // turned back
    };
    EXPECT_EQ(log, expected);
}

TEST_F(DrawingTabletTest, CanvasCrossingsAndLock)
{
    FakeCanvas canvas;
    tablet.setCanvas(&canvas);
    proximity(true);
    log.clear();
    // With a canvas set, handlers get client coordinates: (99 - 100, 60 - 50) = (-1, 10), still
    // outside.
    send(QEvent::TabletMove, QPointF(99, 60), 0, Qt::NoButton, Qt::NoButton);  // left of the canvas
    send(QEvent::TabletMove, QPointF(100, 50), 0, Qt::NoButton, Qt::NoButton); // its top left pixel
    EXPECT_TRUE(tablet.penOnCanvas());
    send(QEvent::TabletMove, QPointF(299, 149), 0, Qt::NoButton, Qt::NoButton); // bottom right pixel
    send(QEvent::TabletMove, QPointF(300, 149), 0, Qt::NoButton, Qt::NoButton); // just outside
    EXPECT_FALSE(tablet.penOnCanvas());
    send(QEvent::TabletMove, QPointF(150, 100), 0, Qt::NoButton, Qt::NoButton);
    tablet.setPenLockedToCanvas(true);
    // Client y is 150 - 50 = 100, one row below the area. The lock keeps the pen on the canvas, so
    // a stroke can run over the edge without a leave, while the move still reports the true
    // position.
    send(QEvent::TabletMove, QPointF(150, 150), 0, Qt::NoButton, Qt::NoButton); // below, but locked
    EXPECT_TRUE(tablet.penOnCanvas());
    tablet.setPenLockedToCanvas(false);
    // Releasing the lock raises nothing by itself; the leave comes with the next packet outside,
    // at 50,101.
    send(QEvent::TabletMove, QPointF(150, 151), 0, Qt::NoButton, Qt::NoButton);
    // A crossing is raised before the move that caused it, and both carry the new position.
    const std::vector<std::string> expected{
        "move -1,10 p0.00 b0",
        "canvasEnter 0,0 b0",  "move 0,0 p0.00 b0",
        "move 199,99 p0.00 b0",
        "canvasLeave 200,99 b0", "move 200,99 p0.00 b0",
        "canvasEnter 50,50 b0", "move 50,50 p0.00 b0",
        "move 50,100 p0.00 b0",
        "canvasLeave 50,101 b0", "move 50,101 p0.00 b0",
    };
    EXPECT_EQ(log, expected);
}

TEST_F(DrawingTabletTest, RepeatedDeliveryOfOneEventRaisesNothingMore)
{
    // An unaccepted tablet event reaches the application filter once per widget up the chain.
    QTabletEvent press(QEvent::TabletPress, &pen, QPointF(7, 8), QPointF(7, 8), 0.75, 0, 0, 0, 0, 0, Qt::NoModifier,
                       Qt::LeftButton, Qt::LeftButton);
    tablet.processMessage(nullptr, &press);
    // Counted after the first delivery, because only the later ones must be silent. They bring the
    // same position, pressure and buttons, so there is no difference left to report.
    const size_t count = log.size();
    tablet.processMessage(nullptr, &press);
    tablet.processMessage(nullptr, &press);
    EXPECT_EQ(log.size(), count);
}

TEST_F(DrawingTabletTest, OtherEventsAreIgnored)
{
    QEvent other(QEvent::MouseMove);
    // No pen is on the surface, so a mouse move has nothing to lift. A null event is accepted and
    // ignored as well.
    tablet.processMessage(nullptr, &other);
    tablet.processMessage(nullptr, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(tablet.penOnSurface());
}

namespace {

// Queue handler that notes the kind and display time of each notification. It keeps a reference to
// the test's list, so it must be removed before that list goes away.
class NotificationRecorder : public TAppEventHandler {
public:
    explicit NotificationRecorder(std::vector<std::pair<TNotificationKind, int32_t>> &seen) : FSeen(seen) {}
    // Claims notification events only, which is what makes the static_cast in process() valid.
    bool canProcess(TAppEvent &event) override { return dynamic_cast<TNotificationDisplayEvent *>(&event) != nullptr; }
    void process(TAppEvent &event) override
    {
        auto &n = static_cast<TNotificationDisplayEvent &>(event);
        FSeen.emplace_back(n.kind(), n.closeTimeMs());
        EXPECT_FALSE(n.text().isEmpty());
    }

private:
    std::vector<std::pair<TNotificationKind, int32_t>> &FSeen;
};

} // namespace

TEST_F(DrawingTabletTest, FailingHandlerTurnsTabletInputOffWithAnErrorNotice)
{
    // The queue is shared by the whole process. The test creates one only if none exists and later
    // ends only the one it created.
    const bool ownQueue = !isAppEventQueueInitialized();
    if (ownQueue)
        initializeAppEventQueue();
    std::vector<std::pair<TNotificationKind, int32_t>> seen;
    // The queue owns the recorder; the plain pointer is kept just to remove it again.
    TAppEventHandler *recorder = appEventQueue().addHandler(std::make_unique<NotificationRecorder>(seen));

    int moves = 0;
    tablet.setOnMove([&](int, int, double, TPenButtons) {
        ++moves;
        throw std::runtime_error("handler failed");
    });
    // The tablet has to catch the handler's exception itself. The notice is already in the list
    // when this call returns, without a pass of the event loop.
    EXPECT_NO_THROW(send(QEvent::TabletMove, QPointF(1, 1), 0, Qt::NoButton, Qt::NoButton));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, nkError);
    // In milliseconds, so the notice stays up for 10 seconds.
    EXPECT_EQ(seen[0].second, 10000);
    EXPECT_FALSE(tablet.inputEnabled());
    EXPECT_FALSE(tablet.isTabletPresent());

    // With input off, this packet is dropped before anything is updated: no further handler call,
    // no second notice, and the position stays at 1,1, which was stored before the failing handler
    // ran.
    send(QEvent::TabletMove, QPointF(2, 2), 0, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(tablet.screenPosition(), TPoint(1, 1));

    // Must come before the queue is ended, and before the list that the recorder refers to goes
    // out of scope.
    appEventQueue().removeHandler(recorder);
    if (ownQueue)
        finalizeAppEventQueue();
}
