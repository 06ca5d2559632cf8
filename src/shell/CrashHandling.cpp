#include "shell/CrashHandling.h"

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"
#include "core/UserAction.h"
#include "fileio/ProjectManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventPoint>
#include <QSinglePointEvent>
#include <QThread>

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool crashBeingHandled = false;
// Memory that ran short in an event that was no action of the user's has been said since the last
// action began.
bool shortOfMemorySaid = false;

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

[[noreturn]] void terminateHandler()
{
    if (onApplicationThread())
        handleCrash();
    else
        writeLogLine(QStringLiteral("The program ended on an error in a background task."), true);
    std::abort();
}

// The event-loop level of each delivery under way on the application's thread, innermost last. An
// event sent while another one is handled (a click's signal, a key passed on to the parent) is
// part of that one's action; a loop opened meanwhile (a modal window) delivers events of its own.
// Never destroyed: a library that ends the process from inside an event (the toolkit when the X
// connection breaks) runs the static destructors with deliveries on the stack, and the events
// sent while the process ends come through here too.
std::vector<int> &deliveriesUnderWay()
{
    static std::vector<int> *const levels = new std::vector<int>; // owned by the process
    return *levels;
}

bool carriesUserAction(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// A press of the pointer lasts until its last button is let go: the events carry which buttons
// are still down. A move with none down ends a press whose release went elsewhere.
void followPointerPress(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress:
        beginPointerPress();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease:
    case QEvent::MouseMove:
        if (static_cast<const QSinglePointEvent &>(event).buttons() == Qt::NoButton)
            endPointerPress();
        break;
    default:
        break;
    }
}

class TDeliveryLevel {
public:
    explicit TDeliveryLevel(int level) { deliveriesUnderWay().push_back(level); }
    ~TDeliveryLevel() { deliveriesUnderWay().pop_back(); }
    TDeliveryLevel(const TDeliveryLevel &) = delete;
    TDeliveryLevel &operator=(const TDeliveryLevel &) = delete;
};

} // namespace

bool deliverUserInput(const QEvent &event, const std::function<bool()> &deliver)
{
    if (!onApplicationThread())
        return deliver();
    const int level = QThread::currentThread()->loopLevel();
    const bool outermost = deliveriesUnderWay().empty() || deliveriesUnderWay().back() < level;
    const TDeliveryLevel delivery(level);
    if (outermost)
        followPointerPress(event);
    if (!outermost || !carriesUserAction(event.type()))
        return deliver();
    const int64_t messages = failureMessagesShownCount();
    bool result = true;
    // An action under way in a lower loop owns this one's input: the messages of its window (the
    // checks of what the user typed) are shown at once.
    std::optional<TUserAction> action;
    if (!TUserAction::running()) {
        action.emplace();
        shortOfMemorySaid = false;
    }
    try {
        result = deliver();
    } catch (const std::bad_alloc &) {
        // What the action could not get must not end the program; the action's end closes what it
        // left open.
        writeLogLine(QStringLiteral("An action of the user's ran out of memory."), true);
        if (failureMessagesShownCount() == messages)
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    }
    return result;
}

bool shortOfMemoryInDelivery()
{
    if (onApplicationThread() && !deliveriesUnderWay().empty() &&
        deliveriesUnderWay().back() == QThread::currentThread()->loopLevel())
        return true;
    writeLogLine(QStringLiteral("An event ran out of memory."), true);
    // Boxes are the windows' thread's; and one is enough until the user acts again (a timer may
    // fail on every tick, also while the box stands open).
    if (!onApplicationThread() || std::exchange(shortOfMemorySaid, true))
        return false;
    messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
    return false;
}

QString crashMessageText()
{
    return QStringLiteral("We are sorry, but an internal error occurred.\r\n\r\n"
                          "When you hit OK then an emergency backup is created for every project that has "
                          "unsaved changes so that you should not lose any work.\r\n\r\n"
                          "The application can continue if you want, but if this problem persists then you "
                          "should close and restart it.");
}

void handleCrash()
{
    if (crashBeingHandled)
        return;
    crashBeingHandled = true;
    try {
        messageDlg(crashMessageText(), mtError, TMsgDlgButtons{mbOK});
    } catch (...) {
        // The box is a courtesy; the backup below is what matters.
    }
    try {
        if (TProjectManager *manager = projectManager())
            manager->emergencyBackup();
    } catch (...) {
        // Nothing more can be done for the projects.
    }
    crashBeingHandled = false;
}

void handleEscapedException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        writeLogLine(QStringLiteral("Unhandled error: ") + QString::fromLocal8Bit(exception.what()), true);
    } catch (...) {
        writeLogLine(QStringLiteral("Unhandled error."), true);
    }
    handleCrash();
}

void installTerminateHandler()
{
    std::set_terminate(terminateHandler);
}
