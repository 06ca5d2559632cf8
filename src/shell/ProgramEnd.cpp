/*
 * Keeps unsaved work when the program has to end without a user to ask, and hands it to a later
 * start. writeTerminationBackups finds the project backups by comparing the folder before and
 * after the manager runs, adds the brushes' file and appends the paths to a record in the settings
 * store. That record is a count plus numbered keys, which takeTerminationBackups reads and
 * deletes. The brushes' file has a second record with its owner, consumed on its own by
 * takeBrushContainerBackupOwner. removeOrphanedSaveFiles is independent of both records.
 */
#include "shell/ProgramEnd.h"

#include "core/Folders.h"
#include "core/Log.h"
#include "core/Preferences.h"
#include "core/RecentFiles.h"
#include "core/RegIniFile.h"
#include "core/TextTable.h"
#include "fileio/BrushContainer.h"
#include "fileio/ProjectFile.h"
#include "fileio/ProjectManager.h"
#include "project/WaitingEdits.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

const QString sectionMisc = QStringLiteral("Misc");
// The numbered keys run from 0 to this count minus 1.
const QString countKey = QStringLiteral("terminationBackups.count");
const QString emergencyBackupPattern = QStringLiteral("emergency_backup_*.klp");
const QString brushBackupKey = QStringLiteral("terminationBrushBackup");
const QString brushBackupOwnerKey = QStringLiteral("terminationBrushBackup.owner");
// Differs from the .klp of the project pattern, so emergencyBackupFiles does not list brush files
// and isBrushContainerBackup can tell the two kinds apart by name alone.
const QString brushBackupExtension = QStringLiteral(".brc");

QString backupKey(int32_t index)
{
    return QStringLiteral("terminationBackup.%1").arg(index);
}

// The file name of the project the backup keeps.
QString backupProjectKey(int32_t index)
{
    return QStringLiteral("terminationBackupProject.%1").arg(index);
}

// Absolute paths, because they are compared as strings between two calls and then stored for
// another run of the program.
QStringList emergencyBackupFiles()
{
    const QDir folder(getUserDataFolder());
    QStringList files;
    for (const QString &name : folder.entryList({emergencyBackupPattern}, QDir::Files))
        files.append(folder.absoluteFilePath(name));
    return files;
}

// The program-wide brushes into a backup beside the projects' ones (never over an earlier one);
// answers the file written, or nothing when there were no unsaved brushes or the write failed.
QString writeBrushContainerBackup(TRegIniFile &store)
{
    TBrushContainer *brushes = globalBrushContainer();
    if (!brushes || !brushes->hasUnsavedChanges())
        return {};
    const QDir folder(getUserDataFolder());
    const QString base = QStringLiteral("emergency_backup_brushes_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString fileName = folder.filePath(base + brushBackupExtension);
    // Takes the first free name: for a base already used within the same second it tries
    // base_2.brc, then base_3.brc.
    for (int32_t n = 2; QFileInfo::exists(fileName); ++n)
        fileName = folder.filePath(base + QLatin1Char('_') + QString::number(n) + brushBackupExtension);
    QString error;
    try {
        // Failure arrives either as a returned text or as an exception. Both end in the same log
        // line and an empty answer, so the project backups already written are still recorded by
        // the caller.
        error = brushes->saveBackupToFile(fileName);
    } catch (...) {
        error = QStringLiteral("unexpected error");
    }
    if (!error.isEmpty()) {
        writeLogLine(QStringLiteral("The brushes could not be kept at the program's end: ") + error, true);
        return {};
    }
    // A single pair of keys, so it describes the latest brush backup. The caller's UpdateFile
    // follows once the path is also in the numbered list.
    store.WriteString(sectionMisc, brushBackupKey, fileName);
    store.WriteString(sectionMisc, brushBackupOwnerKey, brushes->latestFilename());
    return fileName;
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
    // False stands for a cancelled chooser; the folder passed in is left as it was.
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
    // Taken before the manager runs, since the new files are recognised as those missing from this
    // list.
    const QStringList before = emergencyBackupFiles();
    {
        // The box that tells where the backups went would wait for a user who is gone.
        TUnattendedDialogService unattended;
        // Declared after the service it points to, so it is destroyed first, at the end of this
        // block.
        const TDialogServiceInstaller installer(&unattended);
        try {
            // A colour typed a moment ago reaches the frame, and every waiting edit is a change.
            settleWaitingEdits();
            manager->emergencyBackup();
        } catch (...) {
            // The end of the program goes on: backups finished before the exception are still
            // found by the comparison below.
            writeLogLine(QStringLiteral("The emergency backup at the program's end failed."), true);
        }
    }
    const QSet<QString> earlier(before.begin(), before.end());
    QStringList written;
    for (const QString &file : emergencyBackupFiles())
        if (!earlier.contains(file))
            written.append(file);
    TRegIniFile store(getRegistryBaseKey());
    if (const QString brushes = writeBrushContainerBackup(store); !brushes.isEmpty())
        written.append(brushes);
    // Returning here leaves a record from an earlier end untouched.
    if (written.isEmpty())
        return written;
    // Added to what an earlier end recorded and no start has offered yet.
    int32_t count = std::max(store.ReadInteger(sectionMisc, countKey, 0), 0);
    // Numbering continues after the stored entries: with a count of 2, two new files get the
    // numbers 2 and 3 and the count becomes 4.
    for (const QString &file : written) {
        // The project name goes under the same number as its backup, so it must be written before
        // count++ below. A file without a matching entry gets no project key, which reads back as
        // empty.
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

bool isBrushContainerBackup(const QString &fileName)
{
    return fileName.endsWith(brushBackupExtension, Qt::CaseInsensitive);
}

QString takeBrushContainerBackupOwner(const QString &backupFileName)
{
    TRegIniFile store(getRegistryBaseKey());
    // The path must equal the recorded one exactly. Otherwise the record stays, and the empty
    // answer looks the same as that of brushes without a file of their own.
    if (store.ReadString(sectionMisc, brushBackupKey, QString()) != backupFileName)
        return {};
    const QString owner = store.ReadString(sectionMisc, brushBackupOwnerKey, QString());
    store.DeleteKey(sectionMisc, brushBackupKey);
    store.DeleteKey(sectionMisc, brushBackupOwnerKey);
    store.UpdateFile();
    return owner;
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
        // The keys go even when the file no longer exists, so a vanished backup is not looked up
        // again at the next start.
        store.DeleteKey(sectionMisc, backupKey(i));
        store.DeleteKey(sectionMisc, backupProjectKey(i));
        // Missing files and repeated paths are dropped. Both lists grow only here, together, so
        // entry i of one belongs to entry i of the other.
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
        // The same path listed twice is searched once; the comparison is case-sensitive.
        done.insert(file);
        removed += removeOrphanedProjectSaveFiles(file);
    }
    // The converted pattern matches whole names only. Being static, it is built once and the
    // lambda can use it without a capture.
    static const QRegularExpression backupName(QRegularExpression::wildcardToRegularExpression(emergencyBackupPattern));
    removed += removeOrphanedProjectSaveFiles(getUserDataFolder(),
                                              [](const QString &owner) { return backupName.match(owner).hasMatch(); });
    return removed;
}
