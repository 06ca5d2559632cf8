/*
 * Answers the program's dialog requests with Qt's message boxes and file dialogs. Each method
 * opens a modal dialog over the window ownerWindow picks, blocks until it closes and translates
 * the outcome back into the program's own terms. The request structures and the folder argument
 * carry values both ways: they set up the dialog and receive the user's choice. messageDlg builds
 * its buttons through addButton, whose two maps link Qt's button objects to the program's button
 * kinds and results.
 */
#include "core/ui/QtDialogService.h"

#include "core/UserAction.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <map>

namespace {

QWidget *ownerWindow()
{
    // An open modal dialog comes first, so that a new box stacks above it instead of belonging to
    // a window it blocks. With no active window the result is null and the dialog has no parent.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

QString standardCaption(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning: return QMessageBox::tr("Warning");
    case mtError: return QMessageBox::tr("Error");
    case mtInformation: return QMessageBox::tr("Information");
    case mtConfirmation: return QMessageBox::tr("Confirm");
    case mtCustom: break;
    }
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon iconOf(TMsgDlgType dlgType)
{
    switch (dlgType) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Qt's own buttons where Qt has one (so they carry the platform's wording and order); the
// "All" button has no Qt counterpart.
void addButton(QMessageBox &box, TMsgDlgBtn button, std::map<QAbstractButton *, int32_t> &results,
               std::map<TMsgDlgBtn, QAbstractButton *> &byKind)
{
    QAbstractButton *added = nullptr;
    switch (button) {
    case mbYes: added = box.addButton(QMessageBox::Yes); break;
    case mbNo: added = box.addButton(QMessageBox::No); break;
    case mbOK: added = box.addButton(QMessageBox::Ok); break;
    case mbCancel: added = box.addButton(QMessageBox::Cancel); break;
    case mbAbort: added = box.addButton(QMessageBox::Abort); break;
    case mbRetry: added = box.addButton(QMessageBox::Retry); break;
    case mbIgnore: added = box.addButton(QMessageBox::Ignore); break;
    case mbAll: added = box.addButton(QMessageBox::tr("&All"), QMessageBox::AcceptRole); break;
    case mbNoToAll: added = box.addButton(QMessageBox::NoToAll); break;
    case mbYesToAll: added = box.addButton(QMessageBox::YesToAll); break;
    case mbHelp: added = box.addButton(QMessageBox::Help); break;
    case mbClose: added = box.addButton(QMessageBox::Close); break;
    }
    // Two lookups are filled: results turns the clicked button into the answer, byKind finds the
    // button object for the default kind.
    if (added) {
        results[added] = msgDlgButtonResult(button);
        byKind[button] = added;
    }
}

} // namespace

int32_t TQtDialogService::messageDlg(TMessageDlgRequest &request)
{
    // A failure met in the middle of a user's action is shown when the action is over: the box's
    // event loop must not run the program's timers over a half-changed project.
    if (holdFailureMessage(request))
        return mrOk;
    noteMessageShown(request.dlgType, request.buttons);
    QMessageBox box(ownerWindow());
    box.setWindowTitle(request.title.isEmpty() ? standardCaption(request.dlgType) : request.title);
    box.setText(request.text);
    box.setIcon(iconOf(request.dlgType));

    std::map<QAbstractButton *, int32_t> results;
    std::map<TMsgDlgBtn, QAbstractButton *> byKind;
    // A copy, so that adding OK to an empty set leaves the request unchanged. The default button
    // and the dismiss result below are worked out from this completed set.
    TMsgDlgButtons buttons = request.buttons;
    if (buttons.isEmpty())
        buttons.include(mbOK);
    buttons.forEach([&](TMsgDlgBtn b) { addButton(box, b, results, byKind); });

    if (auto it = byKind.find(msgDlgDefaultButton(buttons)); it != byKind.end())
        if (auto *push = qobject_cast<QPushButton *>(it->second))
            box.setDefaultButton(push);
    // Escape answers the same cautious result as a box closed without a choice.
    const int32_t dismiss = msgDlgDismissResult(buttons);
    // Several buttons may share the dismiss result; one is enough, since Qt takes a single escape
    // button and each of them gives the same answer.
    for (const auto &[button, result] : results)
        if (result == dismiss) {
            box.setEscapeButton(button);
            break;
        }

    QCheckBox *checkBox = nullptr;
    if (!request.checkBoxCaption.isEmpty()) {
        // Owned by the box, so its state has to be read before the box goes out of scope.
        checkBox = new QCheckBox(request.checkBoxCaption, &box);
        checkBox->setChecked(request.checkBoxChecked);
        box.setCheckBox(checkBox);
    }

    box.exec();
    // Stands when the box closed without a known button, in which case clickedButton() finds no
    // entry in results.
    int32_t result = dismiss;
    if (auto it = results.find(box.clickedButton()); it != results.end())
        result = it->second;
    // Written back whichever button closed the box, also after Escape.
    if (checkBox)
        request.checkBoxChecked = checkBox->isChecked();
    return result;
}

void TQtDialogService::showMessage(const QString &text)
{
    QMessageBox box(ownerWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool TQtDialogService::selectFolder(const QString &title, QString &folder)
{
    // The folder passed in is where the dialog starts; it is overwritten only after a choice, so
    // cancelling keeps the old value.
    const QString chosen = QFileDialog::getExistingDirectory(
        ownerWindow(), title.isEmpty() ? QFileDialog::tr("Select Folder") : title, folder);
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool TQtDialogService::chooseFileName(TFileDialogRequest &request)
{
    QFileDialog dialog(ownerWindow(), request.title, request.folder, request.filter);
    dialog.setAcceptMode(request.saveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, opening demands an existing file.
    dialog.setFileMode(request.saveDialog ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt's option is the negative of the request's flag, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    // Qt appends this suffix to a typed name that has none.
    if (!request.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    const QStringList filters = dialog.nameFilters();
    // The request counts filters from 1, Qt's list from 0: filterIndex 2 selects filters.at(1). A
    // value outside the list, such as 0, leaves the dialog's own selection.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(request.filterIndex - 1));
    // Returning here leaves the request's file name and filter index as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.fileName = dialog.selectedFiles().constFirst();
    const int32_t index = int32_t(filters.indexOf(dialog.selectedNameFilter()));
    // Converted back to counting from 1; a filter not found in the list gives -1 and keeps the
    // previous index.
    if (index >= 0)
        request.filterIndex = index + 1;
    return true;
}
