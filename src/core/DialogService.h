#pragma once

#include "core/Set.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <vector>

// Message boxes, questions and file/folder choosers, reached through one interface so that model
// code never opens a window itself. The main window installs the Qt implementation; without one,
// a headless default answers at once; tests install TScriptedDialogService.

// Modal results, with the values the stored settings and the callers rely on.
constexpr int32_t mrNone = 0;
constexpr int32_t mrOk = 1;
constexpr int32_t mrCancel = 2;
constexpr int32_t mrAbort = 3;
constexpr int32_t mrRetry = 4;
constexpr int32_t mrIgnore = 5;
constexpr int32_t mrYes = 6;
constexpr int32_t mrNo = 7;
constexpr int32_t mrAll = 8;
constexpr int32_t mrNoToAll = 9;
constexpr int32_t mrYesToAll = 10;
constexpr int32_t mrClose = 11;

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

using TMsgDlgButtons = TSet<TMsgDlgBtn, 16>;

// The modal result a button answers with (mbHelp answers mrNone: it does not close the box).
int32_t msgDlgButtonResult(TMsgDlgBtn button);

// The answer given when the box is dismissed without a choice (Escape, or no user at all):
// Cancel, else No, else OK, else Abort, else Close, else the first button offered; mrCancel when
// no button is offered.
int32_t msgDlgDismissResult(TMsgDlgButtons buttons);

// The button that has the focus when the box opens: OK, else Yes, else Retry, else the first one.
TMsgDlgBtn msgDlgDefaultButton(TMsgDlgButtons buttons);

// A modal message with buttons. An empty title takes the standard caption of the message kind.
// With a check-box caption a check box is shown beneath the text; checkBoxChecked gives its
// state when the box opens and receives the state it had when the box closed.
struct TMessageDlgRequest {
    QString title;
    QString text;
    TMsgDlgType dlgType = mtInformation;
    TMsgDlgButtons buttons{mbOK};
    QString checkBoxCaption;
    bool checkBoxChecked = false;
};

// An open or save file chooser. filter is in Qt's form ("Images (*.png *.gif);;All files (*)");
// filterIndex is 1-based and, like fileName, receives the user's choice. The chooser asks about
// overwriting an existing file only with overwritePrompt (callers usually ask themselves).
struct TFileDialogRequest {
    QString title;
    QString folder;
    QString fileName;
    QString filter;
    int32_t filterIndex = 1;
    QString defaultExtension;
    bool saveDialog = false;
    bool overwritePrompt = false;
};

class IDialogService {
public:
    virtual ~IDialogService() = default;

    // Shows the message modally and answers the modal result of the button chosen.
    virtual int32_t messageDlg(TMessageDlgRequest &request) = 0;
    // A plain information message with one OK button.
    virtual void showMessage(const QString &text) = 0;
    // Lets the user choose a folder, starting at folder. True and folder set on confirmation;
    // false and folder unchanged otherwise. An empty title takes a standard one.
    virtual bool selectFolder(const QString &title, QString &folder) = 0;
    // Lets the user choose a file name. True and the request's fileName/filterIndex set on
    // confirmation; false and the request unchanged otherwise.
    virtual bool chooseFileName(TFileDialogRequest &request) = 0;
};

// Answers without blocking: writes the text through qWarning and answers the dismiss result, or
// "cancelled" for the choosers. In service while no other implementation is installed.
class THeadlessDialogService : public IDialogService {
public:
    int32_t messageDlg(TMessageDlgRequest &request) override;
    void showMessage(const QString &text) override;
    bool selectFolder(const QString &title, QString &folder) override;
    bool chooseFileName(TFileDialogRequest &request) override;
};

// The service in use: the installed one, else the headless default. Never null.
IDialogService &dialogService();
// Installs a service (borrowed: the caller keeps it alive while installed); nullptr restores the
// headless default. Answers the previously installed service (nullptr for the default).
IDialogService *setDialogService(IDialogService *service);

// Installs a service for the lifetime of the guard and restores the previous one afterwards.
class TDialogServiceInstaller {
public:
    explicit TDialogServiceInstaller(IDialogService *service) : FPrevious(setDialogService(service)) {}
    ~TDialogServiceInstaller() { setDialogService(FPrevious); }
    TDialogServiceInstaller(const TDialogServiceInstaller &) = delete;
    TDialogServiceInstaller &operator=(const TDialogServiceInstaller &) = delete;

private:
    IDialogService *FPrevious;
};

// How many warnings and errors every service has shown since the program started; each service
// notes its messages with noteMessageShown. A command that failed can tell whether anyone has
// said why (a question it asked first, one with a Yes button, says nothing of a failure).
int64_t failureMessagesShownCount();
void noteMessageShown(TMsgDlgType type, TMsgDlgButtons buttons = TMsgDlgButtons{mbOK});

// One-call forms on the service in use.
int32_t messageDlg(const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons);
int32_t messageDlg(const QString &title, const QString &text, TMsgDlgType dlgType, TMsgDlgButtons buttons);
void showMessage(const QString &text);

// A fake for tests: answers from queues filled in advance and records every call. An empty queue
// answers like the headless default (without writing anything).
class TScriptedDialogService : public IDialogService {
public:
    enum TCallKind : uint8_t { ckMessageDlg, ckShowMessage, ckSelectFolder, ckChooseFileName };

    struct TCall {
        TCallKind kind = ckMessageDlg;
        TMessageDlgRequest message; // ckMessageDlg (text also for ckShowMessage), as it came in
        TFileDialogRequest file;    // ckChooseFileName, as it came in
        QString title;              // ckSelectFolder
        QString folder;             // ckSelectFolder: the start folder
        bool answeredFromQueue = false;
        mutable bool lookedAt = false;
    };

    // The next messageDlg answers result; with checkBoxChecked >= 0 the check box is left in that
    // state (0 unticked, 1 ticked), otherwise it keeps the state it came in with.
    void queueMessageResult(int32_t result, int checkBoxChecked = -1);
    // The next selectFolder confirms this folder; an empty text cancels.
    void queueFolder(const QString &folder);
    // The next chooseFileName confirms this name (and filter index when > 0); empty cancels.
    void queueFileName(const QString &fileName, int32_t filterIndex = 0);

    // Reading the calls (all of them, or the count of one kind) takes note that the test has
    // looked at them.
    const std::vector<TCall> &calls() const;
    std::size_t callCount(TCallKind kind) const;
    void clearCalls() { FCalls.clear(); }
    // The messages (boxes and plain ones) that no queued answer took and the test has not looked
    // at: "<title>: <text>". What a test of the program's windows did not ask for.
    QStringList unexpectedMessages() const;

    int32_t messageDlg(TMessageDlgRequest &request) override;
    void showMessage(const QString &text) override;
    bool selectFolder(const QString &title, QString &folder) override;
    bool chooseFileName(TFileDialogRequest &request) override;

private:
    struct TMessageAnswer {
        int32_t result;
        int checkBoxChecked;
    };
    struct TFileAnswer {
        QString fileName;
        int32_t filterIndex;
    };

    std::deque<TMessageAnswer> FMessageAnswers;
    std::deque<QString> FFolderAnswers;
    std::deque<TFileAnswer> FFileAnswers;
    std::vector<TCall> FCalls;
};
