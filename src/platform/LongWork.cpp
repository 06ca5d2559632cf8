#include "platform/LongWork.h"

#include "core/ApplicationState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Often enough for the windows to follow a drag over them, seldom enough to cost the work little.
constexpr int32_t roundIntervalMs = 40;

struct TLongWorkState {
    bool running = false;
    bool escapePressed = false;
    bool inRound = false;
    bool roundDone = false;
    int roundLoopLevel = -1;
    // Inside the round's handing on of a paint or a layout.
    int paintingDepth = 0;
    QElapsedTimer sinceRound;
    // Presses held back during the work: their releases are held back too.
    std::set<int> heldKeys;
    Qt::MouseButtons heldButtons;
    // Releases of keys and buttons that went down before the work, and the other events the
    // windows were sent meanwhile, handed on at its end in their order.
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> releases;
    // The queued application events, the file queue and the plug-in conversation wait for the
    // end of the work: a round would otherwise run them in the middle of it.
    std::optional<TQueuedWorkHold> queuedWork;
    std::vector<ILongWorkRoundService *> roundServices;
};

TLongWorkState state;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    // The pointer entering or leaving a window starts the window's own work (a canvas prepares
    // its tool on the project): it waits like the pointer's moves.
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}

// What a round hands to the windows at once: their paints and exposes, the layout of what they
// hold (the busy panel takes its place when it shows), and the toolkit's own bookkeeping of its
// objects, which carries nothing of the user's and has no meaning later. Everything the toolkit
// sends while it paints or lays out goes through with it.
bool paintsInRound(QObject *watched, QEvent::Type type)
{
    switch (type) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Expose:
    case QEvent::LayoutRequest:
        return true;
    case QEvent::Timer:
        // The update timer of a window's surface.
        return watched->isWindowType();
    default:
        return false;
    }
}

bool isBookkeeping(QEvent::Type type)
{
    switch (type) {
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::PlatformSurface:
    case QEvent::WinIdChange:
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
    case QEvent::DynamicPropertyChange:
    case QEvent::ThreadChange:
    case QEvent::InputMethodQuery:
    // A queued call cannot be copied to be made later (the toolkit keeps its arguments to
    // itself): it runs. The program's own queued work waits through TQueuedWorkHold instead.
    case QEvent::MetaCall:
        return true;
    default:
        return false;
    }
}

// Takes the user's input during a round of long work, before any other filter (it is installed
// last) can run a command for it, and keeps every event to the windows but their paints for the
// end of the work.
class TInputHold : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A modal window opened meanwhile runs a loop of its own, whose input is its own.
        if (!state.inRound || QThread::currentThread()->loopLevel() != state.roundLoopLevel)
            return false;
        const QEvent::Type type = event->type();
        if (isUserInput(type)) {
            holdInput(watched, event);
            return true;
        }
        if (state.paintingDepth > 0 || isBookkeeping(type))
            return false;
        if (paintsInRound(watched, type)) {
            ++state.paintingDepth;
            QCoreApplication::sendEvent(watched, event);
            --state.paintingDepth;
            return true;
        }
        // The rest waits for the end of the work and is handed on then, in its order: a window
        // acting on it now (shown, resized, activated, closed) could meet the project half
        // changed. An event the toolkit gives no copy of cannot wait and goes through.
        std::unique_ptr<QEvent> copy(event->clone());
        if (!copy || typeid(*copy) != typeid(*event))
            return false;
        // A close asked for by the program itself is refused for now and asked for again.
        if (type == QEvent::Close && !watched->isWindowType())
            event->ignore();
        state.releases.emplace_back(watched, std::move(copy));
        return true;
    }

private:
    static void holdInput(QObject *watched, QEvent *event)
    {
        trackHeldBackInput(event);
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat())
                state.heldKeys.insert(key->key());
            if (key->key() == Qt::Key_Escape)
                state.escapePressed = true;
            break;
        }
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat() && state.heldKeys.erase(key->key()) == 0)
                state.releases.emplace_back(watched, event->clone());
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            state.heldButtons |= static_cast<QMouseEvent *>(event)->button();
            break;
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
            if (state.heldButtons.testFlag(button))
                state.heldButtons &= ~Qt::MouseButtons(button);
            else
                state.releases.emplace_back(watched, event->clone());
            break;
        }
        default:
            break;
        }
    }
};

// A held event handed on at the end of the work, unless it no longer means anything. (The model
// knows widgets by their properties and slots only.)
void handOn(QObject *receiver, std::unique_ptr<QEvent> event)
{
    const bool widget = receiver->isWidgetType();
    switch (event->type()) {
    // Shown or hidden again meanwhile: the later state is the one that holds.
    case QEvent::Show:
        if (widget && !receiver->property("visible").toBool())
            return;
        break;
    case QEvent::Hide:
        if (widget && receiver->property("visible").toBool())
            return;
        break;
    // A widget closes through its own close (the event alone only asks it); a window of the
    // window system closes on the event.
    case QEvent::Close:
        if (widget) {
            QMetaObject::invokeMethod(receiver, "close", Qt::QueuedConnection);
            return;
        }
        break;
    default:
        break;
    }
    QCoreApplication::postEvent(receiver, event.release());
}

} // namespace

void TLongWork::begin()
{
    if (!state.queuedWork)
        state.queuedWork.emplace();
    state.running = true;
    state.escapePressed = false;
    state.roundDone = false;
    state.heldKeys.clear();
    state.heldButtons = Qt::NoButton;
}

void TLongWork::end()
{
    state.running = false;
    state.escapePressed = false;
    state.queuedWork.reset();
    // Handed on through the event loop, after the command that ran the work has returned.
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> releases = std::move(state.releases);
    state.releases.clear();
    if (!QCoreApplication::instance())
        return;
    for (auto &[receiver, event] : releases)
        if (receiver)
            handOn(receiver, std::move(event));
}

bool TLongWork::isRunning()
{
    return state.running;
}

bool TLongWork::isInRound()
{
    return state.inRound;
}

int32_t TLongWork::intervalMs()
{
    return roundIntervalMs;
}

void TLongWork::keepResponsive()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!state.running || state.inRound || !application || QThread::currentThread() != application->thread())
        return;
    if (state.roundDone && state.sinceRound.elapsed() < roundIntervalMs)
        return;
    state.inRound = true;
    state.roundLoopLevel = QThread::currentThread()->loopLevel();
    {
        TInputHold hold;
        application->installEventFilter(&hold);
        // Timers and sockets start work of their own (idle work, the plug-in conversation,
        // queued files): they wait for the end of this work.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::ExcludeSocketNotifiers |
                                        QEventLoop::X11ExcludeTimers);
        // Each service as it is at its turn: one may go while another is served.
        const std::vector<ILongWorkRoundService *> services = state.roundServices;
        for (ILongWorkRoundService *service : services)
            if (std::find(state.roundServices.begin(), state.roundServices.end(), service) !=
                state.roundServices.end())
                service->serveInRound();
        application->removeEventFilter(&hold);
    }
    state.inRound = false;
    state.roundDone = true;
    state.sinceRound.start();
}

bool TLongWork::escapePressed()
{
    return state.running && state.escapePressed;
}

void TLongWork::addRoundService(ILongWorkRoundService *service)
{
    if (service && std::find(state.roundServices.begin(), state.roundServices.end(), service) == state.roundServices.end())
        state.roundServices.push_back(service);
}

void TLongWork::removeRoundService(ILongWorkRoundService *service)
{
    std::erase(state.roundServices, service);
}
