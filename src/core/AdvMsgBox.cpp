/*
 * Shows a message with a check box and keeps the answer in the settings store, so that a later
 * call can return it without asking. setRegKey names the place and loads a stored answer into
 * fCBCheck and fRegResult; Execute decides from these fields whether to ask, and writes both back
 * after asking. setRegKey must therefore run before Execute, or nothing is loaded or stored.
 */
#include "core/AdvMsgBox.h"

#include "core/Preferences.h"
#include "core/TextTable.h"
#include "core/RegIniFile.h"

namespace {

QString checkValueName(const QString &regName)
{
    return regName + QStringLiteral("Check");
}

QString resultValueName(const QString &regName)
{
    return regName + QStringLiteral("Result");
}

} // namespace

TAdvMsgBox::TAdvMsgBox()
    : fTitle(QStringLiteral("Information")), fCBCaption(QStringLiteral("Do not show this message again."))
{
}

bool TAdvMsgBox::answerRemembered() const
{
    if (fRegKey.isEmpty())
        return false;
    const TRegIniFile registry(fRegKey);
    // One value alone counts as no answer, so the question is asked again.
    return registry.ValueExists(checkValueName(fRegName)) && registry.ValueExists(resultValueName(fRegName));
}

void TAdvMsgBox::setRegKey(const QString &regKey, const QString &regName)
{
    if (regKey != fRegKey || regName != fRegName) {
        fRegKey = regKey;
        fRegName = regName;
    }
    if (answerRemembered()) {
        const TRegIniFile registry(fRegKey);
        fRegResult = registry.ReadInteger(QString(), resultValueName(fRegName), 0);
        fCBCheck = registry.ReadInteger(QString(), checkValueName(fRegName), 0) != 0;
    }
}

int32_t TAdvMsgBox::Result() const
{
    if (!answerRemembered())
        return 0;
    const TRegIniFile registry(fRegKey);
    return registry.ReadInteger(QString(), resultValueName(fRegName), 0);
}

void TAdvMsgBox::DeleteRegEntries()
{
    if (!answerRemembered())
        return;
    TRegIniFile registry(fRegKey);
    registry.DeleteKey(QString(), checkValueName(fRegName));
    registry.DeleteKey(QString(), resultValueName(fRegName));
    // Back to the state that asks: ticked for amShowChecked, unticked for amShowUnchecked.
    fCBCheck = fBehave == amShowChecked;
    fRegResult = 0;
}

int32_t TAdvMsgBox::Execute()
{
    // The store only tells whether an answer exists; the decision uses the fields. With
    // amShowUnchecked, a loaded Check of 1 returns the loaded result, while 0 asks again.
    if (answerRemembered() &&
        ((fBehave == amShowUnchecked && fCBCheck) || (fBehave == amShowChecked && !fCBCheck)))
        return fRegResult;

    TMessageDlgRequest request;
    request.title = fTitle;
    request.text = fText.join(QLatin1Char('\n'));
    request.dlgType = mtInformation;
    request.buttons = fButtons;
    request.checkBoxCaption = fCBCaption;
    request.checkBoxChecked = fCBCheck;
    fRegResult = dialogService().messageDlg(request);
    // The service hands the final box state back in the request, so it is read after the call.
    fCBCheck = request.checkBoxChecked;

    // Written after every showing, also with the box unticked.
    if (!fRegKey.isEmpty()) {
        TRegIniFile registry(fRegKey);
        registry.WriteInteger(QString(), checkValueName(fRegName), fCBCheck ? 1 : 0);
        registry.WriteInteger(QString(), resultValueName(fRegName), fRegResult);
    }
    return fRegResult;
}

int32_t showExtendedMessageDlg(const QString &title, const QString &text, const QString &regName,
                               TMsgDlgButtons buttons, bool forgetNegativeAnswer)
{
    TAdvMsgBox box;
    box.setTitle(title);
    box.setText(QStringList{text});
    box.setRegKey(getRegistryBaseKey() + QStringLiteral("\\Hints"), regName);
    box.setButtons(buttons);
    box.setBehavior(amShowUnchecked);
    box.setCBoxCaption(getTextValue(QStringLiteral("STRING_CONST.hint.dontShowAgain")));
    const int32_t result = box.Execute();
    // Execute has already stored the answer, so a negative one is deleted again here. The local
    // result keeps it for the caller, since DeleteRegEntries sets the box's own copy to 0.
    if (forgetNegativeAnswer && (result == mrCancel || result == mrAbort || result == mrNo))
        box.DeleteRegEntries();
    return result;
}
