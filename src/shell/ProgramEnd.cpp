#include "shell/ProgramEnd.h"

#include "core/Folders.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "project/WaitingEdits.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString sectionMisc = QStringLiteral("Misc");
const QString countKey = QStringLiteral("terminationBackups.count");
const QString emergencyBackupPattern = QStringLiteral("emergency_backup_*.klp");

QString backupKey(int32_t index)
{
    return QStringLiteral("terminationBackup.%1").arg(index);
}

// The file name of the project the backup keeps.
QString backupProjectKey(int32_t index)
{
    return QStringLiteral("terminationBackupProject.%1").arg(index);
}

QStringList emergencyBackupFiles()
{
    const QDir folder(getUserDataFolder());
    QStringList files;
    for (const QString &name : folder.entryList({emergencyBackupPattern}, QDir::Files))
        files.append(folder.absoluteFilePath(name));
    return files;
}

} // namespace

int32_t TUnattendedDialogService::messageDlg(TMessageDlgRequest &request)
{
    writeLogLine(QStringLiteral("Unanswered at the program's end: ") + request.text);
    return request.buttons.contains(mbNo) ? mrNo : msgDlgDismissResult(request.buttons);
}

void TUnattendedDialogService::showMessage(const QString &text)
{
    writeLogLine(QStringLiteral("Not shown at the program's end: ") + text);
}

bool TUnattendedDialogService::selectFolder(const QString &, QString &)
{
    return false;
}

bool TUnattendedDialogService::chooseFileName(TFileDialogRequest &)
{
    return false;
}

QStringList writeTerminationBackups()
{
    TProjectManager *manager = projectManager();
    if (!manager)
        return {};
    const QStringList before = emergencyBackupFiles();
    {
        // The box that tells where the backups went would wait for a user who is gone.
        TUnattendedDialogService unattended;
        const TDialogServiceInstaller installer(&unattended);
        try {
            // A colour typed a moment ago reaches the frame, and every waiting edit is a change.
            settleWaitingEdits();
            manager->emergencyBackup();
        } catch (...) {
            writeLogLine(QStringLiteral("The emergency backup at the program's end failed."), true);
        }
    }
    const QSet<QString> earlier(before.begin(), before.end());
    QStringList written;
    for (const QString &file : emergencyBackupFiles())
        if (!earlier.contains(file))
            written.append(file);
    if (written.isEmpty())
        return written;
    // Added to what an earlier end recorded and no start has offered yet.
    TRegIniFile store(getRegistryBaseKey());
    int32_t count = std::max(store.ReadInteger(sectionMisc, countKey, 0), 0);
    for (const QString &file : written) {
        for (const TProjectManager::TEmergencyBackup &backup : manager->lastEmergencyBackups())
            if (backup.backupFile == file)
                store.WriteString(sectionMisc, backupProjectKey(count), backup.projectFileName);
        store.WriteString(sectionMisc, backupKey(count++), file);
    }
    store.WriteInteger(sectionMisc, countKey, count);
    store.UpdateFile();
    writeLogLine(QStringLiteral("Emergency backups written at the program's end: ") + written.join(QStringLiteral(", ")),
                 true);
    return written;
}

bool terminationBackupsRecorded()
{
    const TRegIniFile store(getRegistryBaseKey());
    return store.ReadInteger(sectionMisc, countKey, 0) > 0;
}

QStringList takeTerminationBackups(QStringList *projectFileNames)
{
    TRegIniFile store(getRegistryBaseKey());
    const int32_t count = store.ReadInteger(sectionMisc, countKey, 0);
    QStringList files;
    // A damaged count costs nothing: the keys end at the first gap.
    for (int32_t i = 0; i < count; ++i) {
        const QString file = store.ReadString(sectionMisc, backupKey(i), QString());
        if (file.isEmpty())
            break;
        const QString project = store.ReadString(sectionMisc, backupProjectKey(i), QString());
        store.DeleteKey(sectionMisc, backupKey(i));
        store.DeleteKey(sectionMisc, backupProjectKey(i));
        if (QFileInfo(file).isFile() && !files.contains(file)) {
            files.append(file);
            if (projectFileNames)
                projectFileNames->append(project);
        }
    }
    store.DeleteKey(sectionMisc, countKey);
    store.UpdateFile();
    return files;
}

QString terminationBackupsQuestion()
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.general.question.openTerminationBackups"),
                                QStringList{getUserDataFolder()});
}

int32_t removeOrphanedSaveFiles()
{
    int32_t removed = 0;
    QSet<QString> done;
    for (const QString &file : recentFiles) {
        if (!file.endsWith(QStringLiteral(".klp"), Qt::CaseInsensitive) || done.contains(file))
            continue;
        done.insert(file);
        removed += removeOrphanedProjectSaveFiles(file);
    }
    static const QRegularExpression backupName(QRegularExpression::wildcardToRegularExpression(emergencyBackupPattern));
    removed += removeOrphanedProjectSaveFiles(getUserDataFolder(),
                                              [](const QString &owner) { return backupName.match(owner).hasMatch(); });
    return removed;
}
