#include "platform/InputUtils.h"

#include "core/SharedGlobalUIValues.h"
#include "platform/LongWork.h"
#include "platform/TabletDriver.h"
#include "platform/WindowSystemKeyboard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <bitset>
#include <memory>
#include <optional>

namespace {

constexpr uint16_t vkShift = 0x10;
constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkMenu = 0x12;
constexpr uint16_t vkEscape = 0x1B;

constexpr Qt::MouseButtons trackedButtons =
    Qt::LeftButton | Qt::RightButton | Qt::MiddleButton | Qt::XButton1 | Qt::XButton2;

struct TTrackedInput {
    std::bitset<256> keys;
    Qt::MouseButtons buttons;
};

// What the filter saw. While postKeyMessage fakes a state, queries read only the tracker, so the
// physical keys cannot leak into the faked message.
TTrackedInput tracked;
bool fakedStateInForce = false;

std::unique_ptr<TAbstractDrawingTablet> drawingTablet;

class TInputEventFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        trackHeldBackInput(event);
        if (drawingTablet)
            drawingTablet->processMessage(watched, event);
        return false;
    }
};

std::unique_ptr<TInputEventFilter> eventFilter;

} // namespace

void trackHeldBackInput(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        // The same key event travels up the widget parents; only the first sight counts, but
        // setting a bit twice is harmless either way.
        if (const uint16_t vk = TInputUtils::virtualKeyOf(*keyEvent))
            tracked.keys.set(vk, event->type() == QEvent::KeyPress);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        tracked.buttons = static_cast<QMouseEvent *>(event)->buttons() & trackedButtons;
        break;
    case QEvent::ApplicationStateChange:
        if (QGuiApplication::applicationState() != Qt::ApplicationActive)
            TInputUtils::clearTrackedState();
        break;
    case QEvent::ApplicationDeactivate:
        TInputUtils::clearTrackedState();
        break;
    case QEvent::WindowUnblocked:
        // Key releases that went to a window while a modal one blocked it were dropped
        // before any filter saw them.
        TInputUtils::synchronizeHeldKeys();
        break;
    default:
        break;
    }
}

namespace {

Qt::KeyboardModifiers queriedModifiers()
{
    if (fakedStateInForce || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Qt::NoModifier;
    return QGuiApplication::queryKeyboardModifiers();
}

Qt::MouseButtons queriedButtons()
{
    if (fakedStateInForce || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Qt::NoButton;
    return QGuiApplication::mouseButtons();
}

// Escape, Shift, Ctrl and Alt as the keyboard holds them now, where the window system can be
// asked; never while a faked state is in force.
std::optional<TWindowSystemKeys> realKeys()
{
    if (fakedStateInForce)
        return std::nullopt;
    return queryWindowSystemKeys();
}

// Shift, Ctrl and Alt held: the real state where there is one (a missed release cannot leave a
// key held), else the tracker joined to what Qt reports.
TShiftState heldModifiers()
{
    TShiftState held;
    if (const std::optional<TWindowSystemKeys> keys = realKeys()) {
        if (keys->shift)
            held.include(ssShift);
        if (keys->ctrl)
            held.include(ssCtrl);
        if (keys->alt)
            held.include(ssAlt);
        return held;
    }
    const Qt::KeyboardModifiers queried = queriedModifiers();
    if (tracked.keys.test(vkShift) || queried.testFlag(Qt::ShiftModifier))
        held.include(ssShift);
    if (tracked.keys.test(vkControl) || queried.testFlag(Qt::ControlModifier))
        held.include(ssCtrl);
    if (tracked.keys.test(vkMenu) || queried.testFlag(Qt::AltModifier))
        held.include(ssAlt);
    return held;
}

Qt::KeyboardModifiers qtModifiersOf(TShiftState shift)
{
    Qt::KeyboardModifiers modifiers;
    if (shift.contains(ssShift))
        modifiers |= Qt::ShiftModifier;
    if (shift.contains(ssCtrl))
        modifiers |= Qt::ControlModifier;
    if (shift.contains(ssAlt))
        modifiers |= Qt::AltModifier;
    return modifiers;
}

} // namespace

TAbstractDrawingTablet *TInputUtils::getDrawingTablet(bool renew)
{
    if (renew) {
        drawingTablet.reset();
        // Qt reads pens through one interface, so every stored tablet type gets the same driver.
        auto tablet = std::make_unique<TDrawingTabletQt>();
        tablet->setOnPressureChange([](double pressure) {
            if (sharedGlobalUIValues)
                sharedGlobalUIValues->penPressureChange(pressure);
        });
        drawingTablet = std::move(tablet);
    }
    return drawingTablet.get();
}

void TInputUtils::sendShortcut(TShortCut shortcut)
{
    if (shortcut == scNone || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const QKeyCombination combination = shortCutToKeyCombination(shortcut);
    if (combination.key() == Qt::Key_unknown)
        return;
    QWindow *window = QGuiApplication::focusWindow();
    if (!window)
        return;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, combination.key(), modifiers));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, combination.key(), modifiers));
}

bool TInputUtils::isShiftDown()
{
    return heldModifiers().contains(ssShift);
}

bool TInputUtils::isCtrlDown()
{
    return heldModifiers().contains(ssCtrl);
}

bool TInputUtils::isAltDown()
{
    return heldModifiers().contains(ssAlt);
}

bool TInputUtils::isKeyDown(uint16_t vk)
{
    switch (vk) {
    case vkShift:
        return isShiftDown();
    case vkControl:
        return isCtrlDown();
    case vkMenu:
        return isAltDown();
    case vkEscape:
        return isEscapeDown();
    default:
        return vk < tracked.keys.size() && tracked.keys.test(vk);
    }
}

bool TInputUtils::isOtherModifierDown(uint16_t key)
{
    switch (key) {
    case vkShift:
        return isCtrlDown() || isAltDown();
    case vkControl:
        return isShiftDown() || isAltDown();
    case vkMenu:
        return isShiftDown() || isCtrlDown();
    default:
        return false;
    }
}

bool TInputUtils::isAnyModifierDown(TShiftState shift)
{
    if (!shift.contains(ssShift) && !shift.contains(ssCtrl) && !shift.contains(ssAlt))
        return false;
    const TShiftState held = heldModifiers();
    return (shift.contains(ssShift) && held.contains(ssShift)) || (shift.contains(ssCtrl) && held.contains(ssCtrl)) ||
           (shift.contains(ssAlt) && held.contains(ssAlt));
}

bool TInputUtils::isExactModifierState(TShiftState shift)
{
    if (shift.isEmpty())
        return true;
    const TShiftState held = heldModifiers();
    return held.contains(ssShift) == shift.contains(ssShift) && held.contains(ssCtrl) == shift.contains(ssCtrl) &&
           held.contains(ssAlt) == shift.contains(ssAlt);
}

bool TInputUtils::isShortCutDown(TShortCut shortcut)
{
    if (shortcut == scNone || !isKeyDown(shortcut & 0xFF))
        return false;
    TShiftState modifiers;
    if (shortcut & scShift)
        modifiers.include(ssShift);
    if (shortcut & scCtrl)
        modifiers.include(ssCtrl);
    if (shortcut & scAlt)
        modifiers.include(ssAlt);
    if (modifiers.isEmpty()) {
        const TShiftState held = heldModifiers();
        return !held.contains(ssShift) && !held.contains(ssCtrl) && !held.contains(ssAlt);
    }
    return isExactModifierState(modifiers);
}

bool TInputUtils::isEscapeDown()
{
    // A tap during long work is over before the work looks: the press it held back counts.
    if (TLongWork::escapePressed())
        return true;
    // Asked between the steps of long jobs that handle no events meanwhile: only the keyboard's
    // state at this moment shows a press made during the job.
    if (const std::optional<TWindowSystemKeys> keys = realKeys())
        return keys->escape;
    return tracked.keys.test(vkEscape);
}

bool TInputUtils::isAnyMouseButtonDown()
{
    return ((tracked.buttons | queriedButtons()) & trackedButtons) != Qt::NoButton;
}

bool TInputUtils::isMiddleMouseButtonDown()
{
    return (tracked.buttons | queriedButtons()).testFlag(Qt::MiddleButton);
}

TExtendedMouseButton TInputUtils::toExtendedMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return embLeft;
    case Qt::RightButton:
        return embRight;
    case Qt::MiddleButton:
        return embMiddle;
    default:
        return embNone;
    }
}

uint16_t TInputUtils::virtualKeyOf(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Shift:
        return vkShift;
    case Qt::Key_Control:
        return vkControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return vkMenu;
    default:
        break;
    }
    const TShortCut shortCut =
        keyCombinationToShortCut(QKeyCombination(event.modifiers() & Qt::KeypadModifier, Qt::Key(event.key())),
                                 event.nativeScanCode());
    return shortCut & 0xFF;
}

void TInputUtils::postKeyMessage(const QPointer<QObject> &window, uint16_t key, TShiftState shift, bool extended,
                                 bool down)
{
    (void)extended;
    if (window.isNull())
        return;
    const TTrackedInput saved = tracked;
    const bool savedFaked = fakedStateInForce;
    TTrackedInput faked;
    faked.keys.set(vkShift, shift.contains(ssShift));
    faked.keys.set(vkMenu, shift.contains(ssAlt));
    faked.keys.set(vkControl, shift.contains(ssCtrl));
    if (shift.contains(ssLeft))
        faked.buttons |= Qt::LeftButton;
    if (shift.contains(ssRight))
        faked.buttons |= Qt::RightButton;
    if (shift.contains(ssMiddle))
        faked.buttons |= Qt::MiddleButton;
    tracked = faked;
    fakedStateInForce = true;
    const QKeyCombination combination = shortCutToKeyCombination(key & 0xFF);
    QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, combination.key(),
                    qtModifiersOf(shift) | (combination.keyboardModifiers() & Qt::KeypadModifier));
    // Handled now, under the faked state, rather than queued after it is gone.
    QCoreApplication::sendEvent(window.data(), &event);
    tracked = saved;
    fakedStateInForce = savedFaked;
}

void TInputUtils::clearTrackedState()
{
    tracked = TTrackedInput{};
}

void TInputUtils::synchronizeHeldKeys()
{
    if (fakedStateInForce)
        return;
    if (const std::optional<TWindowSystemKeys> keys = queryWindowSystemKeys()) {
        tracked.keys.set(vkEscape, keys->escape);
        tracked.keys.set(vkShift, keys->shift);
        tracked.keys.set(vkControl, keys->ctrl);
        tracked.keys.set(vkMenu, keys->alt);
        return;
    }
    // Without a query, the modifiers Qt last learned of from the window system are the best
    // account (they follow every key event, a dropped one too).
    const Qt::KeyboardModifiers queried = queriedModifiers();
    tracked.keys.set(vkShift, queried.testFlag(Qt::ShiftModifier));
    tracked.keys.set(vkControl, queried.testFlag(Qt::ControlModifier));
    tracked.keys.set(vkMenu, queried.testFlag(Qt::AltModifier));
}

void initializeInputUtils()
{
    if (!eventFilter) {
        eventFilter = std::make_unique<TInputEventFilter>();
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(eventFilter.get());
    }
    TInputUtils::getDrawingTablet(true);
}

void finalizeInputUtils()
{
    // The filter goes first, so that no event reaches a tablet being freed.
    if (eventFilter) {
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeEventFilter(eventFilter.get());
        eventFilter.reset();
    }
    drawingTablet.reset();
    TInputUtils::clearTrackedState();
}

bool isInputUtilsInitialized()
{
    return eventFilter != nullptr;
}
