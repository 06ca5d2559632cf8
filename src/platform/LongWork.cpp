#include "platform/LongWork.h"

#include "core/ApplicationState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include <memory>
#include <optional>
#include <set>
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
    QElapsedTimer sinceRound;
    // Presses held back during the work: their releases are held back too.
    std::set<int> heldKeys;
    Qt::MouseButtons heldButtons;
    // Releases of keys and buttons that went down before the work, and what the window system
    // told the windows meanwhile, handed on at its end.
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> releases;
    // The queued application events, the file queue and the plug-in conversation wait for the
    // end of the work: a round would otherwise run them in the middle of it.
    std::optional<TQueuedWorkHold> queuedWork;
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

// Takes the user's input during a round of long work, before any other filter (it is installed
// last) can run a command for it.
class TInputHold : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A modal window opened meanwhile runs a loop of its own, whose input is its own.
        if (!state.inRound || QThread::currentThread()->loopLevel() != state.roundLoopLevel)
            return false;
        const QEvent::Type type = event->type();
        // What the window system tells a window of its own (asked to close, given another size
        // or place) waits for the end of the work and is handed on then: a window acting on it
        // now could meet the project half changed. What it paints meanwhile is what it holds.
        if (event->spontaneous() && (type == QEvent::Close || type == QEvent::Resize || type == QEvent::Move)) {
            state.releases.emplace_back(watched, event->clone());
            return true;
        }
        if (!isUserInput(type))
            return false;
        trackHeldBackInput(event);
        switch (type) {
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
        return true;
    }
};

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
            QCoreApplication::postEvent(receiver, event.release());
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
