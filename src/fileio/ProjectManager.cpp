/*
 * Keeps the list of open projects and owns every project in it; callers get plain pointers that
 * stay valid until the project is deleted, extracted or cleared. New projects are built, given a
 * palette and appended through addProject, and removal goes through extractProject, which also
 * drops the notes kept beside the list. The external-project effect reaches the same list through
 * a small adapter registered by initializeProjectManager, which has to run before projectManager()
 * gives anything but null. The list is searched linearly, and a lookup that finds nothing answers
 * null or -1, while getProject throws on a bad index. Emergency backups and the memory check used
 * before sizing also live here.
 */
#include "fileio/ProjectManager.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/Memory.h"
#include "core/Preferences.h"
#include "core/TextTable.h"
#include "image/Frame.h"
#include "platform/MemoryRelease.h"
#include "project/LayerEffects.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"
#include "render/ExternalProjectEffect.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

std::unique_ptr<TProjectManager> theProjectManager;
std::function<void()> projectListChangedCallback;
// Negative: ask the system.
int64_t availableMemoryOverride = -1;

// What the external-project effect asks of the list.
class TProjectManagerProjectSource : public IExternalProjectSource {
public:
    explicit TProjectManagerProjectSource(TProjectManager &manager) : FManager(manager) {}

    TProject *findById(int32_t id) const override { return FManager.findById(id); }
    TProject *findByFilename(const QString &fileName) const override { return FManager.findByFilename(fileName); }
    // The address is looked up in the list before the id is used, so a project that is not listed
    // answers -1 even if it carries an id of its own.
    int32_t getProjectId(const TProject &project) const override
    {
        return FManager.exists(&project) ? project.integerId : -1;
    }

private:
    TProjectManager &FManager;
};

std::unique_ptr<TProjectManagerProjectSource> externalSource;

// Sets the palette at frame 1 of the active layer. The layer can be null, in which case a null id
// is passed on instead of reading through the pointer.
void setDefaultPalette(TProject &project)
{
    TProjectLayer *layer = project.getLayerStack().getActiveLayer();
    const QString layerId = layer ? layer->id() : QString();
    project.setColorPalette(layerId, 1, &defaultColorPalette, fpsOverrideBackup, true);
}

} // namespace

TProjectManager::TProjectManager() = default;

TProjectManager::~TProjectManager()
{
    clear();
}

void TProjectManager::clear()
{
    // Freed from the back, one at a time, so that a project's destruction still finds the
    // others listed (connected tile-map projects look each other up).
    while (!FProjects.empty()) {
        // The project leaves the list before it is destroyed, so code run by its destructor finds
        // the others but not the half-destroyed project itself. Its entry in FPartsLeftOut goes
        // too, because that map is keyed by address and a later project could be allocated at the
        // same one.
        std::unique_ptr<TProject> last = std::move(FProjects.back());
        FProjects.pop_back();
        FPartsLeftOut.erase(last.get());
        last.reset();
    }
}

int32_t TProjectManager::getCount() const
{
    return static_cast<int32_t>(FProjects.size());
}

TProject *TProjectManager::getProject(int32_t idx) const
{
    if (idx < 0 || idx >= getCount())
        throw std::out_of_range("Project index out of range.");
    return FProjects[static_cast<size_t>(idx)].get();
}

// Compares addresses only and never reads through the argument, which is why exists and
// extractProject can be asked about a pointer that is not in the list.
int32_t TProjectManager::indexOf(const TProject *project) const
{
    if (!project)
        return -1;
    for (size_t i = 0; i < FProjects.size(); ++i)
        if (FProjects[i].get() == project)
            return static_cast<int32_t>(i);
    return -1;
}

bool TProjectManager::exists(const TProject *project) const
{
    return indexOf(project) >= 0;
}

TProject *TProjectManager::findById(int32_t id) const
{
    for (const auto &project : FProjects)
        if (project->integerId == id)
            return project.get();
    return nullptr;
}

TProject *TProjectManager::findByUid(const QString &uid) const
{
    // Projects without a uid would all match an empty one, so an empty search answers null instead
    // of the first of them.
    if (uid.isEmpty())
        return nullptr;
    for (const auto &project : FProjects)
        if (project->uid() == uid)
            return project.get();
    return nullptr;
}

// The names are compared as exact strings: two spellings of one path count as different files. The
// first match in list order wins.
TProject *TProjectManager::findByFilename(const QString &filename) const
{
    for (const auto &project : FProjects)
        if (project->fileName() == filename)
            return project.get();
    return nullptr;
}

// Answers the first listed project that is not the given one, or -1 when there is none. With null
// nothing is excluded, so the first project's id comes back.
int32_t TProjectManager::findIdOfAnyOther(const TProject *project) const
{
    for (const auto &listed : FProjects)
        if (listed.get() != project)
            return listed->integerId;
    return -1;
}

TProject *TProjectManager::createNewProject()
{
    std::unique_ptr<TProject> project;
    try {
        project = std::make_unique<TProject>(false);
    } catch (const std::exception &) {
        // Without the memory for its first layer there is no project to list.
        return nullptr;
    }
    setDefaultPalette(*project);
    return addProject(std::move(project));
}

TProject *TProjectManager::createNewProject(int32_t width, int32_t height, int32_t numFrames, bool alpha, bool ask)
{
    if (ask) {
        const QString text = getTextValue(QStringLiteral("STRING_CONST.01BC")) + QString::number(width) +
                             QLatin1Char('x') + QString::number(height) +
                             getTextValue(QStringLiteral("STRING_CONST.01BD")) + QString::number(numFrames) +
                             getTextValue(QStringLiteral("STRING_CONST.01BE"));
        if (messageDlg(text, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes) {
            messageDlg(getTextValue(QStringLiteral("STRING_CONST.01D1")), mtInformation, TMsgDlgButtons{mbOK});
            return nullptr;
        }
    }
    // The project is already listed at this point, before its size is known, so the failure path
    // below has to take it out again with deleteProject.
    TProject *project = createNewProject();
    if (!project) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        return nullptr;
    }
    project->enableAlpha(alpha, project->projectSettings()->channels().alphaBits);

    bool sized = false;
    // A frame count outside the delay table cannot be a project; it is refused like a failed
    // sizing rather than handed on.
    if (numFrames >= 1 && numFrames < TProject::delayCount && hasEnoughMemoryFor(width, height, numFrames, alpha))
        sized = project->setSize(width, height, numFrames);
    if (!sized) {
        messageDlg(getTextValue(QStringLiteral("STRING_CONST.000D")), mtError, TMsgDlgButtons{mbOK});
        deleteProject(project);
        return nullptr;
    }
    for (int32_t i = 1; i <= project->getFrameCount(); ++i) {
        project->clearFrame(i, static_cast<int32_t>(0x80000000u), 0xFFFFFF);
        project->delays[static_cast<size_t>(i)] = 40;
    }
    project->ZoomLevel = static_cast<float>(preferences.DefaultZoom);
    project->ZoomValueZSP = static_cast<float>(preferences.DefaultZoom);
    project->ZoomLevelAnimWindow = 1.0f;
    project->timeLine()->setPlaybackStartFrame(1);
    project->timeLine()->setPlaybackEndFrame(project->getFrameCount());
    // Stays last, so that a change flagged by the setup steps above does not leave a new project
    // marked as unsaved.
    project->setUnsavedChanges(false);
    return project;
}

// A project that is not listed is left untouched. The memory release follows the destruction,
// since only then are the project's frames free to be given back.
void TProjectManager::deleteProject(TProject *project)
{
    std::unique_ptr<TProject> owned = extractProject(project);
    if (!owned)
        return;
    owned.reset();
    releaseFreedMemory();
}

// Hands ownership to the caller and closes the gap, so later projects move down one index. The
// parts-left-out entry is dropped here and does not travel with the project.
std::unique_ptr<TProject> TProjectManager::extractProject(TProject *project)
{
    const int32_t idx = indexOf(project);
    if (idx < 0)
        return nullptr;
    std::unique_ptr<TProject> owned = std::move(FProjects[static_cast<size_t>(idx)]);
    FProjects.erase(FProjects.begin() + idx);
    FPartsLeftOut.erase(project);
    return owned;
}

QStringList TProjectManager::partsLeftOut(const TProject *project) const
{
    const auto found = FPartsLeftOut.find(project);
    return found != FPartsLeftOut.end() ? found->second : QStringList();
}

// An empty list removes the entry, and nothing is stored for an unlisted project, so the map holds
// no key that extractProject or clear would fail to remove.
void TProjectManager::setPartsLeftOut(const TProject *project, const QStringList &parts)
{
    if (parts.isEmpty() || !exists(project))
        FPartsLeftOut.erase(project);
    else
        FPartsLeftOut[project] = parts;
}

void TProjectManager::moveBefore(int32_t indexToMove, int32_t destination)
{
    const int32_t count = getCount();
    if (destination < 0 || indexToMove < 0 || destination > count || indexToMove > count)
        return;
    // The callers pass listed positions; one past the end is tolerated by the rule above but
    // names no project, so it is left alone here rather than read past the list.
    if (indexToMove >= count)
        return;
    std::unique_ptr<TProject> moved = std::move(FProjects[static_cast<size_t>(indexToMove)]);
    FProjects.erase(FProjects.begin() + indexToMove);
    // The list is one shorter after the erase, so a destination equal to the old count must be
    // pulled back. With three projects, destination 3 becomes 2, the end of the remaining two.
    const int32_t target = std::min(destination, static_cast<int32_t>(FProjects.size()));
    FProjects.insert(FProjects.begin() + target, std::move(moved));
}

TProject *TProjectManager::addProject(std::unique_ptr<TProject> project)
{
    if (!project)
        return nullptr;
    FProjects.push_back(std::move(project));
    return FProjects.back().get();
}

// Opens the projects that the layers' effects depend on. A file missing at its stored path is
// looked for by its bare name in this project's own folder: if /b/x.klp is gone but /a/x.klp lies
// beside /a/main.klp, the latter is loaded and the effects are pointed to it. A file already
// listed is not loaded again, and the result of load is not examined, so one failure does not stop
// the rest.
void TProjectManager::loadAdditionalLayerProjects(TProject *project)
{
    if (!project)
        return;
    // An untitled project has a plain name and no folder to look in.
    const QFileInfo ownFile(project->fileName());
    const QString ownFolder = ownFile.isAbsolute() ? ownFile.absolutePath() : QString();
    for (const auto &layer : project->getLayerStack().layers()) {
        if (!layer->hasFrames() || !layer->effectStack())
            continue;
        QStringList files;
        layer->effectStack()->getDependentProjects(files);
        TEffectOptionMap replaced;
        bool anyReplaced = false;
        // Each name is copied because it may be reassigned below; the old path must still be the
        // key in replaced when the effects are updated.
        for (QString file : files) {
            if (!QFileInfo::exists(file) && !ownFolder.isEmpty()) {
                const QString candidate = QDir(ownFolder).filePath(QFileInfo(file).fileName());
                if (QFileInfo::exists(candidate)) {
                    replaced.putValue(file, candidate);
                    anyReplaced = true;
                    file = candidate;
                }
            }
            if (!findByFilename(file))
                load(file, false);
        }
        if (anyReplaced)
            layer->effectStack()->updateDependentProjectFiles(replaced);
    }
    notifyProjectListChanged();
}

// Saves every project with unsaved changes to the user data folder and answers how many were
// written. The pairs of backup file and project name are kept in FLastEmergencyBackups, which
// holds the latest run only.
int32_t TProjectManager::emergencyBackup()
{
    const QString folder = getUserDataFolder();
    // One stamp per run of the backup; the list index tells the projects apart and a counter
    // steps past any file already there, so no earlier backup is ever replaced.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    int32_t saved = 0;
    FLastEmergencyBackups.clear();
    for (int32_t i = 0; i < getCount(); ++i) {
        TProject *project = getProject(i);
        if (!project->unsavedChanges())
            continue;
        const QString base = QStringLiteral("emergency_backup_") + stamp + QLatin1Char('_') + QString::number(i);
        QString fileName = QDir(folder).filePath(base + QStringLiteral(".klp"));
        // Retries start at 2: for list index 0 the name ends in _0, then _0_2, then _0_3, until
        // one is unused.
        for (int32_t n = 2; QFileInfo::exists(fileName); ++n)
            fileName = QDir(folder).filePath(base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".klp"));
        try {
            if (save(project, fileName, false).isEmpty()) {
                ++saved;
                FLastEmergencyBackups.push_back({fileName, project->fileName()});
            }
        } catch (...) {
            // The program is already failing; a backup that cannot be written must not stop the
            // others.
        }
        // The backup is not the project's own save.
        if (!project->unsavedChanges())
            project->setUnsavedChanges(true);
    }
    if (saved > 0)
        messageDlg(getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.emergencyBackupCreated"),
                                        QStringList{folder}),
                   mtError, TMsgDlgButtons{mbOK});
    return saved;
}

void TProjectManager::openBackupAs(const QString &backupFile, const QString &projectFileName)
{
    // An earlier entry for the same backup is removed first, so there is at most one per file and
    // the latest name counts.
    std::erase_if(FBackupsToOpenAsProjects,
                  [&backupFile](const TEmergencyBackup &entry) { return entry.backupFile == backupFile; });
    FBackupsToOpenAsProjects.push_back({backupFile, projectFileName});
}

// Each entry can be taken once. A null answer means there was no entry, so a stored null name is
// turned into a non-null string to keep the two cases apart.
QString TProjectManager::takeBackupProjectName(const QString &backupFile)
{
    for (auto entry = FBackupsToOpenAsProjects.begin(); entry != FBackupsToOpenAsProjects.end(); ++entry)
        if (entry->backupFile == backupFile) {
            const QString name = entry->projectFileName;
            FBackupsToOpenAsProjects.erase(entry);
            return name.isNull() ? QStringLiteral("") : name;
        }
    return QString();
}

bool TProjectManager::hasEnoughMemoryFor(int32_t width, int32_t height, int32_t frameCount, bool alpha)
{
    // Ten frames count as 11 planes, or 22 with alpha. The frame count is widened to 64 bits
    // first, so the doubling cannot overflow.
    const int64_t planes = alpha ? 2 * int64_t(frameCount) + 2 : int64_t(frameCount) + 1;
    if (width < 0 || height < 0 || planes < 0)
        return false;
    const int64_t available = availableMemory();
    const int64_t pixels = int64_t(width) * int64_t(height);
    // Widths and heights are 32-bit, so the pixel count fits; the plane factor could overflow
    // the product, so the comparison divides instead of multiplying.
    if (pixels == 0 || planes == 0)
        return 0 < available;
    if (pixels > INT64_MAX / planes)
        return false;
    return pixels * planes < available;
}

int64_t TProjectManager::availableMemory()
{
    // Zero is a valid override and means no memory at all; setting a negative value returns to the
    // system's figure.
    return availableMemoryOverride >= 0 ? availableMemoryOverride : getAvailableMemory();
}

void TProjectManager::setAvailableMemoryOverride(int64_t bytes)
{
    availableMemoryOverride = bytes;
}

TProjectManager *projectManager()
{
    return theProjectManager.get();
}

void initializeProjectManager()
{
    // Runs on every call, even when the manager already exists and the rest is skipped.
    TProject::setUntitledProjectCounter(1);
    if (theProjectManager)
        return;
    // Before the first project: the frames of a closed project go back to the system.
    configureLargeBlockAllocation();
    theProjectManager = std::make_unique<TProjectManager>();
    externalSource = std::make_unique<TProjectManagerProjectSource>(*theProjectManager);
    setExternalProjectSource(externalSource.get());
}

void finalizeProjectManager()
{
    // Unregistered only if it is still the registered source, so one installed by other code in
    // the meantime is kept.
    if (externalSource && externalProjectSource() == externalSource.get())
        setExternalProjectSource(nullptr);
    // The projects go while the list is still reachable (their effects and tile maps ask it),
    // then the list itself.
    if (theProjectManager)
        theProjectManager->clear();
    theProjectManager.reset();
    externalSource.reset();
}

void setProjectListChangedCallback(std::function<void()> callback)
{
    projectListChangedCallback = std::move(callback);
}

// addProject, extractProject and moveBefore do not call this, so code that changes the list
// through them has to notify on its own. Without a callback it does nothing.
void notifyProjectListChanged()
{
    if (projectListChangedCallback)
        projectListChangedCallback();
}
