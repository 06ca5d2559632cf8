#include "core/UserAction.h"

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"

#include <QThread>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

struct TUserActionState {
    // The event-loop level of each running action, outermost first.
    std::vector<int> levels;
    // Failures reported meanwhile, in the order they came, each text once.
    std::vector<TMessageDlgRequest> held;
    bool showingHeld = false;
    bool pointerPressed = false;
    // The mark of each kind when the outermost action started.
    std::map<int32_t, int64_t> marksAtStart;
    // The failures said before the outermost action started.
    int64_t failuresAtStart = 0;
    std::map<int32_t, TOpenWorkKind> kinds;
    int32_t nextKindId = 0;
    int64_t leftUnfinished = 0;
};

// Never destroyed: events delivered while the process ends (a library calling exit() from inside
// the event loop) still ask whether an action runs.
TUserActionState &state()
{
    static TUserActionState *const value = new TUserActionState; // owned by the process
    return *value;
}

int currentLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

bool isPlainFailureReport(const TMessageDlgRequest &request)
{
    if (request.dlgType != mtError && request.dlgType != mtWarning)
        return false;
    if (!request.checkBoxCaption.isEmpty())
        return false;
    TMsgDlgButtons okOnly{mbOK};
    return request.buttons.isEmpty() || request.buttons == okOnly;
}

// Closes what the outermost action left open; answers whether anything was.
bool closeWhatWasLeftOpen()
{
    TUserActionState &s = state();
    bool closed = false;
    // A kind may go away while another one closes (a window that kept a job): a copy of the ids.
    std::vector<int32_t> ids;
    for (const auto &[id, kind] : s.kinds)
        ids.push_back(id);
    for (const int32_t id : ids) {
        const auto kind = s.kinds.find(id);
        if (kind == s.kinds.end() || !kind->second.openedSince)
            continue;
        const int64_t mark = s.marksAtStart.count(id) ? s.marksAtStart[id] : 0;
        const int32_t opened = kind->second.openedSince(mark);
        if (opened <= 0)
            continue;
        writeLogLine(QStringLiteral("An action left %1 %2 open; closed.").arg(opened).arg(
                         QString::fromLatin1(kind->second.name)),
                     true);
        if (kind->second.closeSince)
            kind->second.closeSince(mark);
        closed = true;
    }
    return closed;
}

// Counted as said now, shown at the end; the same text once.
void hold(const TMessageDlgRequest &request)
{
    TUserActionState &s = state();
    noteMessageShown(request.dlgType, request.buttons);
    for (const TMessageDlgRequest &held : s.held)
        if (held.title == request.title && held.text == request.text && held.dlgType == request.dlgType)
            return;
    s.held.push_back(request);
}

void showHeldMessages()
{
    TUserActionState &s = state();
    std::vector<TMessageDlgRequest> held = std::move(s.held);
    s.held.clear();
    if (held.empty())
        return;
    s.showingHeld = true;
    for (TMessageDlgRequest &request : held)
        dialogService().messageDlg(request);
    s.showingHeld = false;
}

} // namespace

TUserAction::TUserAction()
{
    TUserActionState &s = state();
    if (s.levels.empty()) {
        s.failuresAtStart = failureMessagesShownCount();
        s.marksAtStart.clear();
        for (const auto &[id, kind] : s.kinds)
            s.marksAtStart[id] = kind.mark ? kind.mark() : 0;
    }
    s.levels.push_back(currentLoopLevel());
}

TUserAction::~TUserAction()
{
    TUserActionState &s = state();
    if (!s.levels.empty())
        s.levels.pop_back();
    if (!s.levels.empty())
        return;
    // What the action said of its failure covers what it left open; else the user hears of it.
    const bool leftOpen = closeWhatWasLeftOpen();
    if (leftOpen)
        ++s.leftUnfinished;
    if (leftOpen && failureMessagesShownCount() == s.failuresAtStart) {
        TMessageDlgRequest request;
        request.text = getTextValue(QStringLiteral("STRING_CONST.general.error.actionLeftUnfinished"));
        request.dlgType = mtError;
        hold(request);
    }
    if (!s.pointerPressed)
        showHeldMessages();
}

bool TUserAction::running()
{
    return !state().levels.empty();
}

TOpenWorkKind nestedOpenWorkKind(const char *name, std::function<int32_t()> depth,
                                 std::function<void(int32_t keep)> closeFrom)
{
    TOpenWorkKind kind;
    kind.name = name;
    kind.mark = [depth] { return int64_t(depth()); };
    kind.openedSince = [depth](int64_t mark) { return int32_t(std::max<int64_t>(depth() - mark, 0)); };
    kind.closeSince = [closeFrom = std::move(closeFrom)](int64_t mark) { closeFrom(int32_t(mark)); };
    return kind;
}

int32_t registerOpenWorkKind(TOpenWorkKind kind)
{
    TUserActionState &s = state();
    const int32_t id = ++s.nextKindId;
    if (!s.levels.empty())
        s.marksAtStart[id] = kind.mark ? kind.mark() : 0;
    s.kinds.emplace(id, std::move(kind));
    return id;
}

void removeOpenWorkKind(int32_t id)
{
    state().kinds.erase(id);
    state().marksAtStart.erase(id);
}

int32_t openWorkCount()
{
    int32_t open = 0;
    for (const auto &[id, kind] : state().kinds)
        open += kind.openedSince ? kind.openedSince(0) : 0;
    return open;
}

int64_t actionsLeftUnfinishedCount()
{
    return state().leftUnfinished;
}

void beginPointerPress()
{
    state().pointerPressed = true;
}

void endPointerPress()
{
    state().pointerPressed = false;
}

bool pointerPressUnderWay()
{
    return state().pointerPressed;
}

bool holdFailureMessage(const TMessageDlgRequest &request)
{
    TUserActionState &s = state();
    if (s.showingHeld || s.levels.empty() || s.levels.back() != currentLoopLevel() || !isPlainFailureReport(request))
        return false;
    hold(request);
    return true;
}

bool showingHeldMessages()
{
    return state().showingHeld;
}
