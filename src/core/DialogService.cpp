/*
 * Sends message boxes and file and folder choosers to the installed service, or to a headless one
 * that logs them and gives a cautious answer when none is installed. The free functions fill a
 * request and pass it to whichever service is current. The scripted service plays back queued
 * answers in order and records each call, so that messages neither answered from the queue nor
 * looked at can be listed afterwards. The installed pointer and the failure count are shared by
 * the whole program.
 */
#include "core/DialogService.h"

#include "core/UserAction.h"

#include <QtGlobal>

namespace {

IDialogService *installedService = nullptr;
int64_t failureMessagesShown = 0;

THeadlessDialogService &headlessService()
{
    // Created on first use and kept until the program ends, so dialogService has something to
    // return even before a service is installed.
    static THeadlessDialogService service;
    return service;
}

} // namespace

int32_t msgDlgButtonResult(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    // Help is no answer to the question, so it gives the same result as a value outside the
    // enumeration.
    case mbHelp: return mrNone;
    case mbClose: return mrClose;
    }
    return mrNone;
}

int32_t msgDlgDismissResult(TMsgDlgButtons buttons)
{
    // The most cautious answer first: a box dismissed without a choice must not confirm anything.
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK, mbAbort, mbClose})
        if (buttons.contains(b))
            return msgDlgButtonResult(b);
    // Reached when none of the cautious buttons is present: a box with only Yes answers mrYes, one
    // with only Help or no buttons mrCancel.
    int32_t result = mrCancel;
    bool found = false;
    buttons.forEach([&](TMsgDlgBtn b) {
        if (!found && b != mbHelp) {
            result = msgDlgButtonResult(b);
            found = true;
        }
    });
    return result;
}

// Prefers OK, then Yes, then Retry, and otherwise takes the first button visited. Unlike the
// dismiss result, Help can be chosen here; an empty set gives mbOK.
TMsgDlgBtn msgDlgDefaultButton(TMsgDlgButtons buttons)
{
    for (TMsgDlgBtn b : {mbOK, mbYes, mbRetry})
        if (buttons.contains(b))
            return b;
    TMsgDlgBtn first = mbOK;
    bool found = false;
    buttons.forEach([&](TMsgDlgBtn b) {
        if (!found) {
            first = b;
            found = true;
        }
    });
    return first;
}

int64_t failureMessagesShownCount()
{
    return failureMessagesShown;
}

void noteMessageShown(TMsgDlgType type, TMsgDlgButtons buttons)
{
    // Held messages were counted when they were held.
    if (showingHeldMessages())
        return;
    // A box with a Yes button asks a question and is not counted: an error with OK raises the
    // count, a warning with Yes and No does not.
    if ((type == mtError || type == mtWarning) && !buttons.contains(mbYes))
        ++failureMessagesShown;
}

int32_t THeadlessDialogService::messageDlg(TMessageDlgRequest &request)
{
    noteMessageShown(request.dlgType, request.buttons);
    const int32_t result = msgDlgDismissResult(request.buttons);
    if (request.title.isEmpty())
        qWarning("%s (answered %d)", qUtf8Printable(request.text), int(result));
    else
        qWarning("%s: %s (answered %d)", qUtf8Printable(request.title), qUtf8Printable(request.text),
                 int(result));
    return result;
}

void THeadlessDialogService::showMessage(const QString &text)
{
    qWarning("%s", qUtf8Printable(text));
}

bool THeadlessDialogService::selectFolder(const QString &title, QString &)
{
    // The caller's folder stays untouched, and false reads as a cancelled chooser.
    qWarning("folder chooser not available: %s", qUtf8Printable(title));
    return false;
}

bool THeadlessDialogService::chooseFileName(TFileDialogRequest &request)
{
    qWarning("file chooser not available: %s", qUtf8Printable(request.title));
    return false;
}

IDialogService &dialogService()
{
    return installedService ? *installedService : headlessService();
}

// Returns the service installed before, so a caller can put it back later. The pointer is not
// owned and must stay valid while installed; null brings back the headless service.
IDialogService *setDialogService(IDialogService *service)
{
    IDialogService *previous = installedService;
    installedService = service;
    return previous;
}

int32_t messageDlg(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    return messageDlg(QString(), text, dlgType, buttons);
}

int32_t messageDlg(const QString &title, const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons)
{
    TMessageDlgRequest request;
    request.title = title;
    request.text = text;
    request.dlgType = dlgType;
    request.buttons = buttons;
    return dialogService().messageDlg(request);
}

void showMessage(const QString &text)
{
    dialogService().showMessage(text);
}

void TScriptedDialogService::queueMessageResult(int32_t result, int checkBoxChecked)
{
    FMessageAnswers.push_back({result, checkBoxChecked});
}

void TScriptedDialogService::queueFolder(const QString &folder)
{
    FFolderAnswers.push_back(folder);
}

void TScriptedDialogService::queueFileName(const QString &fileName, int32_t filterIndex)
{
    FFileAnswers.push_back({fileName, filterIndex});
}

const std::vector<TScriptedDialogService::TCall> &TScriptedDialogService::calls() const
{
    // Handing out the list marks the calls recorded so far as looked at, so unexpectedMessages no
    // longer reports them. Ask for that list first if both are needed.
    for (const TCall &call : FCalls)
        call.lookedAt = true;
    return FCalls;
}

std::size_t TScriptedDialogService::callCount(TCallKind kind) const
{
    std::size_t n = 0;
    for (const TCall &call : FCalls)
        if (call.kind == kind) {
            // Only calls of the counted kind are marked; messages of another kind can still be
            // reported as unexpected.
            call.lookedAt = true;
            ++n;
        }
    return n;
}

QStringList TScriptedDialogService::unexpectedMessages() const
{
    QStringList unexpected;
    for (const TCall &call : FCalls)
        if ((call.kind == ckMessageDlg || call.kind == ckShowMessage) && !call.answeredFromQueue && !call.lookedAt)
            unexpected << call.message.title + QStringLiteral(": ") + call.message.text;
    return unexpected;
}

int32_t TScriptedDialogService::messageDlg(TMessageDlgRequest &request)
{
    noteMessageShown(request.dlgType, request.buttons);
    TCall call;
    call.kind = ckMessageDlg;
    // Recorded before an answer is applied, so the record shows the request as the caller made it.
    call.message = request;
    call.answeredFromQueue = !FMessageAnswers.empty();
    FCalls.push_back(call);
    // With nothing queued the box acts as if dismissed: Yes and No give mrNo.
    if (FMessageAnswers.empty())
        return msgDlgDismissResult(request.buttons);
    const TMessageAnswer answer = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    // A negative value leaves the caller's check box state alone; 0 clears it and a positive value
    // sets it.
    if (answer.checkBoxChecked >= 0)
        request.checkBoxChecked = answer.checkBoxChecked != 0;
    return answer.result;
}

void TScriptedDialogService::showMessage(const QString &text)
{
    TCall call;
    call.kind = ckShowMessage;
    call.message.text = text;
    FCalls.push_back(call);
}

bool TScriptedDialogService::selectFolder(const QString &title, QString &folder)
{
    TCall call;
    call.kind = ckSelectFolder;
    call.title = title;
    call.folder = folder;
    FCalls.push_back(call);
    if (FFolderAnswers.empty())
        return false;
    const QString answer = FFolderAnswers.front();
    FFolderAnswers.pop_front();
    // An empty queued answer plays a cancelled chooser. It is used up all the same, and the
    // caller's folder is not changed.
    if (answer.isEmpty())
        return false;
    folder = answer;
    return true;
}

bool TScriptedDialogService::chooseFileName(TFileDialogRequest &request)
{
    TCall call;
    call.kind = ckChooseFileName;
    call.file = request;
    FCalls.push_back(call);
    if (FFileAnswers.empty())
        return false;
    const TFileAnswer answer = FFileAnswers.front();
    FFileAnswers.pop_front();
    if (answer.fileName.isEmpty())
        return false;
    request.fileName = answer.fileName;
    // A filter index of 0 or less keeps the one in the request.
    if (answer.filterIndex > 0)
        request.filterIndex = answer.filterIndex;
    return true;
}
