#include "platform/TabletDriver.h"

#include "core/MathUtils.h"

#include "core/AppEventQueue.h"
#include "core/Notifications.h"
#include "core/TextTable.h"

#include <QEvent>
#include <QInputDevice>
#include <QMouseEvent>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace {

bool isPenDevice(const QInputDevice *device)
{
    switch (device->type()) {
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
        return true;
    default:
        return false;
    }
}

bool containsPoint(const TRect &rect, const TPoint &point)
{
    return point.x >= rect.Left && point.x < rect.Right && point.y >= rect.Top && point.y < rect.Bottom;
}

// Bit 0 tip, bit 1 first barrel button, bit 2 second barrel button, bit 3 eraser. Qt reports the
// tip as the left button and, as the Linux input stack maps them, the lower barrel button as the
// middle and the upper one as the right button.
TPenButtons buttonsOf(const QTabletEvent &event)
{
    TPenButtons buttons;
    const Qt::MouseButtons held = event.buttons();
    if (held.testFlag(Qt::LeftButton))
        buttons.include(pbTip);
    if (held.testFlag(Qt::MiddleButton))
        buttons.include(pbFirstPenButton);
    if (held.testFlag(Qt::RightButton))
        buttons.include(pbSecondPenButton);
    if (event.pointerType() == QPointingDevice::PointerType::Eraser)
        buttons.include(pbEraser);
    return buttons;
}

} // namespace

bool TDrawingTabletQt::isTabletPresent()
{
    if (FFailed)
        return false;
    if (FTabletEventSeen)
        return true;
    const QList<const QInputDevice *> devices = QInputDevice::devices();
    for (const QInputDevice *device : devices)
        if (isPenDevice(device))
            return true;
    return false;
}

void TDrawingTabletQt::processMessage(QObject *receiver, QEvent *event)
{
    Q_UNUSED(receiver);
    if (FFailed || event == nullptr)
        return;
    // An unaccepted tablet event travels up the widget chain, so an application-wide filter may
    // see the same event more than once; both handlers raise nothing for a repeated packet.
    try {
        switch (event->type()) {
        case QEvent::TabletEnterProximity:
            FTabletEventSeen = true;
            proximity(true);
            break;
        case QEvent::TabletLeaveProximity:
            FTabletEventSeen = true;
            proximity(false);
            break;
        case QEvent::TabletMove:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            FTabletEventSeen = true;
            // Not every window system reports proximity; a packet shows the pen is there.
            proximity(true);
            packet(*static_cast<QTabletEvent *>(event));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // Without a proximity report the pen has left once the mouse itself is used; mouse
            // events Qt makes of pen packets come from the pen's own device.
            if (const auto *mouse = dynamic_cast<QMouseEvent *>(event);
                mouse && mouse->pointingDevice() &&
                mouse->pointingDevice()->type() == QInputDevice::DeviceType::Mouse)
                proximity(false);
            break;
        default:
            break;
        }
    } catch (...) {
        // Nothing may leave an event filter; a handler that failed once would fail on every
        // packet, so pen input stops and the user is told why.
        FFailed = true;
        reportFailure();
    }
}

void TDrawingTabletQt::proximity(bool entering)
{
    if (FPenOnSurface && !entering) {
        FPenOnSurface = false;
        if (FOnSurfaceLeave)
            FOnSurfaceLeave(FSurfacePosition.x, FSurfacePosition.y, FButtonState);
    } else if (entering && !FPenOnSurface) {
        FPenOnSurface = true;
        if (FOnSurfaceEnter)
            FOnSurfaceEnter(FSurfacePosition.x, FSurfacePosition.y, FButtonState);
    }
}

void TDrawingTabletQt::packet(const QTabletEvent &event)
{
    const QPointF global = event.globalPosition();
    const TPoint screenPoint(roundToInt32(global.x()), roundToInt32(global.y()));
    FSurfacePosition = screenPoint;
    const bool moved = !(screenPoint == FScreenPosition);
    FScreenPosition = screenPoint;

    if (FCanvas != nullptr) {
        FCanvasPosition = FCanvas->screenToClient(screenPoint);
        const bool inside = containsPoint(FCanvas->getClientRect(), FCanvasPosition);
        if (!FPenOnCanvas && inside) {
            FPenOnCanvas = true;
            if (FOnCanvasEnter)
                FOnCanvasEnter(FCanvasPosition.x, FCanvasPosition.y, FButtonState);
        } else if (FPenOnCanvas && !FPenLockedToCanvas && !inside) {
            FPenOnCanvas = false;
            if (FOnCanvasLeave)
                FOnCanvasLeave(FCanvasPosition.x, FCanvasPosition.y, FButtonState);
        }
    } else {
        FCanvasPosition = FScreenPosition;
    }

    // Qt scales pressure to 0 .. 1 already; only values below the range are cut off. A device
    // without a pressure axis reports none, whatever the event says while a button is held.
    const QPointingDevice *device = event.pointingDevice();
    const bool hasPressure = device == nullptr || device->capabilities().testFlag(QInputDevice::Capability::Pressure);
    const double pressure = hasPressure ? std::max(0.0, static_cast<double>(event.pressure())) : 0.0;
    if (pressure != FPenPressure) {
        FPenPressure = pressure;
        if (FOnPressureChange)
            FOnPressureChange(pressure);
    }

    const TPenButtons oldState = FButtonState;
    FButtonState = buttonsOf(event);

    // One down and one up event per packet at most: the lowest button that changed.
    for (uint8_t b = 0; b <= 7; ++b) {
        const auto button = static_cast<TPenButton>(b);
        if (FButtonState.contains(button) && !oldState.contains(button)) {
            if (FOnButtonDown)
                FOnButtonDown(FCanvasPosition.x, FCanvasPosition.y, FPenPressure, FButtonState);
            break;
        }
    }
    for (uint8_t b = 0; b <= 7; ++b) {
        const auto button = static_cast<TPenButton>(b);
        if (oldState.contains(button) && !FButtonState.contains(button)) {
            if (FOnButtonUp)
                FOnButtonUp(FCanvasPosition.x, FCanvasPosition.y, FPenPressure, FButtonState);
            break;
        }
    }

    if (moved && FOnMove)
        FOnMove(FCanvasPosition.x, FCanvasPosition.y, FPenPressure, FButtonState);
}

void TDrawingTabletQt::reportFailure()
{
    if (!isAppEventQueueInitialized())
        return;
    try {
        appEventQueue().process(std::make_unique<TNotificationDisplayEvent>(
            nkError, getTextValue(QStringLiteral("STRING_CONST.error.penApiError")), 10000));
    } catch (...) {
        // The notice is a courtesy; pen input is off either way.
    }
}
