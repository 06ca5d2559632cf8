#pragma once

#include "core/DialogService.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// A question box with a check box beneath the message. With the box ticked ("do not show this
// message again") the answer is remembered in the settings store, and later showings answer it
// without asking. The box is shown through the dialog service, so that model code and tests get
// the same behaviour as the windows.

// amShowUnchecked: the check box means "do not show again" (a remembered ticked box suppresses
// the question). amShowChecked: it means "show again" (a remembered unticked box suppresses it).
enum TAMBehavior : uint8_t { amShowUnchecked, amShowChecked };

class TAdvMsgBox {
public:
    TAdvMsgBox();

    const QStringList &Text() const { return fText; }
    void setText(const QStringList &lines) { fText = lines; }
    const QString &Title() const { return fTitle; }
    void setTitle(const QString &title) { fTitle = title; }
    const QString &CBoxCaption() const { return fCBCaption; }
    void setCBoxCaption(const QString &caption) { fCBCaption = caption; }
    bool CBoxChecked() const { return fCBCheck; }
    void setCBoxChecked(bool checked) { fCBCheck = checked; }
    TAMBehavior Behavior() const { return fBehave; }
    void setBehavior(TAMBehavior behavior) { fBehave = behavior; }
    TMsgDlgButtons Buttons() const { return fButtons; }
    void setButtons(TMsgDlgButtons buttons) { fButtons = buttons; }

    // The key path of the settings store ("\Software\...") under which the answer is kept, as the
    // values regName + "Check" and regName + "Result"; an empty key remembers nothing. When an
    // answer is remembered there, the check box state and the result are loaded from it.
    void setRegKey(const QString &regKey, const QString &regName);
    // The remembered result when an answer is remembered (both values exist), else 0.
    int32_t Result() const;
    // Forgets a remembered answer: deletes both values, the check box returns to its meaning's
    // default, the result to 0. Nothing when no answer is remembered.
    void DeleteRegEntries();
    // Answers a remembered answer at once when the check box says so; otherwise asks (the
    // information kind, the buttons, the check box), then remembers the answer and the check box
    // state (after every showing, ticked or not) and answers it.
    int32_t Execute();

private:
    bool answerRemembered() const;

    QStringList fText;
    QString fTitle;
    QString fCBCaption;
    QString fRegKey;
    QString fRegName;
    bool fCBCheck = false;
    int32_t fRegResult = 0;
    TAMBehavior fBehave = amShowUnchecked;
    TMsgDlgButtons fButtons{mbOK};
};

// Asks the question with a "Do not show this message again." box, remembered under regName in the
// "Hints" section of the settings store. With forgetNegativeAnswer, Cancel, Abort and No are never
// remembered.
int32_t showExtendedMessageDlg(const QString &title, const QString &text, const QString &regName,
                               TMsgDlgButtons buttons, bool forgetNegativeAnswer);
