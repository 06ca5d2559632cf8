#pragma once

#include "core/DialogService.h"

#include <QString>
#include <QStringList>

// The program's end when the system asks for it (a logout or shutdown, the terminal closing):
// nobody is there to answer questions, so the changed projects go into emergency backups, as at
// a crash, and the next start offers them. Also the clean-up of what a process ended during a
// save left behind.

// Answers every question as a user who is gone would want: No where it is offered (nothing is
// saved over the user's files), else the answer of a dismissed box; the choosers are cancelled.
// Each text goes to the log instead of a window.
class TUnattendedDialogService : public IDialogService {
public:
    int32_t messageDlg(TMessageDlgRequest &request) override;
    void showMessage(const QString &text) override;
    bool selectFolder(const QString &title, QString &folder) override;
    bool chooseFileName(TFileDialogRequest &request) override;
};

// Saves every project with unsaved changes into an emergency backup of its own without showing
// anything, and the program-wide brush container when it has unsaved changes, and records the
// files written for the next start. Answers them.
QStringList writeTerminationBackups();
// Whether a recorded backup holds the brush container's brushes (else it is a project file).
bool isBrushContainerBackup(const QString &fileName);
// The brush container's own file recorded with the brushes' backup (empty when it had none);
// the record is removed.
QString takeBrushContainerBackupOwner(const QString &backupFileName);
// Whether an end recorded backups that no start has offered yet.
bool terminationBackupsRecorded();
// The recorded backups that still exist; the record is removed, so they are offered once.
// projectFileNames, when given, gets the file name of the project each one keeps (empty where
// none was recorded).
QStringList takeTerminationBackups(QStringList *projectFileNames = nullptr);
// The question the next start asks about them.
QString terminationBackupsQuestion();

// Removes the temporary files that saves cut short by the end of their process left beside the
// recent project files and the emergency backups. Answers how many.
int32_t removeOrphanedSaveFiles();
