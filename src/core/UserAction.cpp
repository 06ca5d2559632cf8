#include "core/UserAction.h"

#include "core/DialogService.h"
#include "core/Log.h"
#include "core/TextTable.h"

#include <QThread>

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
    // What was open of each kind when the outermost action started.
    std::map<int32_t, int32_t> openAtStart;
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
        if (kind == s.kinds.end() || !kind->second.count)
            continue;
        const int32_t atStart = s.openAtStart.count(id) ? s.openAtStart[id] : 0;
        const int32_t now = kind->second.count();
        if (now <= atStart)
            continue;
        writeLogLine(QStringLiteral("An action left %1 %2 open; closed.").arg(now - atStart).arg(
                         QString::fromLatin1(kind->second.name)),
                     true);
        if (kind->second.closeFrom)
            kind->second.closeFrom(atStart);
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
        s.openAtStart.clear();
        for (const auto &[id, kind] : s.kinds)
            s.openAtStart[id] = kind.count ? kind.count() : 0;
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
    showHeldMessages();
}

bool TUserAction::running()
{
    return !state().levels.empty();
}

int32_t registerOpenWorkKind(TOpenWorkKind kind)
{
    TUserActionState &s = state();
    const int32_t id = ++s.nextKindId;
    if (!s.levels.empty())
        s.openAtStart[id] = kind.count ? kind.count() : 0;
    s.kinds.emplace(id, std::move(kind));
    return id;
}

void removeOpenWorkKind(int32_t id)
{
    state().kinds.erase(id);
    state().openAtStart.erase(id);
}

int32_t openWorkCount()
{
    int32_t open = 0;
    for (const auto &[id, kind] : state().kinds)
        open += kind.count ? kind.count() : 0;
    return open;
}

int64_t actionsLeftUnfinishedCount()
{
    return state().leftUnfinished;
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
