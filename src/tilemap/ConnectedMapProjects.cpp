/*
 * Keeps a group of tile-map projects working as one: which projects belong, which engine serves
 * them, and how a change in one reaches the others. The list holds an id and a file name per
 * member; lookups turn entries into open projects, and a small table beside the projects' own
 * engine slots turns those into engines. The engine methods load members, let them join or leave,
 * pull settings from another project or push their own outwards. Pushing reaches members found
 * open by id, so entries need their ids filled in first. The tile library is one shared object,
 * and a project leaving the group gets a copy.
 */
#include "tilemap/ConnectedMapProjects.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QFileInfo>

#include "core/DialogService.h"
#include "core/TextTable.h"
#include "history/OperationHistory.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Frame.h"
#include "image/GradientCollection.h"
#include "project/Project.h"
#include "project/ProjectLayer.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "tilemap/OpenProjects.h"
#include "tilemap/TileLibrary.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapEngineEvents.h"

namespace {

// Engines bound to a project, for projects whose slot does not hold their engine.
std::vector<std::pair<TProject *, TTileMapEngine *>> &boundEngines()
{
    // A local static is built on the first call, so an engine that registers during start-up finds
    // the table ready. The pointers are not owned: a pair must be removed before its engine or
    // project is destroyed, or lookups would hand out a dangling pointer.
    static std::vector<std::pair<TProject *, TTileMapEngine *>> engines;
    return engines;
}

// The open project of an entry: by id, else by file name.
TProject *findOpenProject(const TConnectedMapProjectEntry &entry)
{
    // The id wins over the name. The name is tried both when the id is empty and when no open
    // project has it, so the project returned may carry another id than the entry.
    TProject *project = entry.projectId.isEmpty() ? nullptr : findOpenProjectByUid(entry.projectId);
    if (project == nullptr && !entry.projectFilename.isEmpty())
        project = findOpenProjectByFilename(entry.projectFilename);
    return project;
}

// Keeps the lists of removed and added projects free of repeats: two entries can lead to the same
// open project, one through its id and the other through its file name.
bool contains(const std::vector<TProject *> &projects, const TProject *project)
{
    return std::find(projects.begin(), projects.end(), project) != projects.end();
}

} // namespace

TTileMapEngine *findTileMapEngineOfProject(TProject *project)
{
    if (project == nullptr)
        return nullptr;
    // The project's own slot takes precedence; the table is searched only when that slot is empty.
    if (TTileMapEngine *engine = project->tileMapEngine())
        return engine;
    for (const auto &[boundProject, engine] : boundEngines())
        if (boundProject == project)
            return engine;
    return nullptr;
}

void registerTileMapEngineOfProject(TProject *project, TTileMapEngine *engine)
{
    // Dropping the engine's old pair first and then the project's keeps the table one to one. With
    // (P1,E1) and (P2,E2) stored, registering P1 with E2 removes both pairs and leaves (P1,E2).
    unregisterTileMapEngine(engine);
    auto &engines = boundEngines();
    engines.erase(std::remove_if(engines.begin(), engines.end(), [&](const auto &e) { return e.first == project; }),
                  engines.end());
    // Null pointers are not stored. Passing a null engine therefore just clears the project's
    // pair, and passing a null project just clears the engine's.
    if (project != nullptr && engine != nullptr)
        engines.emplace_back(project, engine);
}

void unregisterTileMapEngine(TTileMapEngine *engine)
{
    auto &engines = boundEngines();
    engines.erase(std::remove_if(engines.begin(), engines.end(), [&](const auto &e) { return e.second == engine; }),
                  engines.end());
}

// ---------------------------------------------------------------------------------------------

bool TConnectedMapProjectEntry::equals(const TConnectedMapProjectEntry *other) const
{
    return other != nullptr && projectFilename == other->projectFilename && projectId == other->projectId;
}

int32_t TConnectedMapProjects::indexOf(const QString &projectId, const QString &fileName) const
{
    for (int32_t i = 0; i < count(); ++i) {
        const TConnectedMapProjectEntry &e = *FProjects[static_cast<size_t>(i)];
        // Either match is enough and list order decides, not the id: if entry 0 has the wanted
        // file name and entry 1 the wanted id, the result is 0. Empty arguments are skipped, since
        // they would otherwise match any entry whose field is still empty.
        if ((!projectId.isEmpty() && e.projectId == projectId) ||
            (!fileName.isEmpty() && e.projectFilename == fileName))
            return i;
    }
    return -1;
}

void TConnectedMapProjects::add(const QString &projectId, const QString &fileName)
{
    // A match on one field alone blocks the new entry, and the existing entry is left as it is:
    // its missing id or outdated name is not filled in here.
    if (indexOf(projectId, fileName) < 0)
        FProjects.push_back(std::make_unique<TConnectedMapProjectEntry>(projectId, fileName));
}

void TConnectedMapProjects::remove(int32_t entryIndex)
{
    if (entryIndex >= 0 && entryIndex < count())
        FProjects.erase(FProjects.begin() + entryIndex);
}

void TConnectedMapProjects::move(int32_t fromIndex, int32_t toIndex)
{
    if (fromIndex < 0 || fromIndex >= count() || toIndex < 0 || toIndex >= count() || fromIndex == toIndex)
        return;
    std::unique_ptr<TConnectedMapProjectEntry> moved = std::move(FProjects[static_cast<size_t>(fromIndex)]);
    // The entry is taken out before it is put back, so toIndex is its final position. Moving 0 to
    // 2 in A B C D gives B C D and then B C A D.
    FProjects.erase(FProjects.begin() + fromIndex);
    FProjects.insert(FProjects.begin() + toIndex, std::move(moved));
}

bool TConnectedMapProjects::apply(const TConnectedMapProjects &connectedProjects)
{
    // Without this check clear() would empty the source as well, and the list would be lost.
    if (&connectedProjects == this)
        return true;
    // The comparison has to come before clear(), as it needs the old entries. Differing counts end
    // it at once, so the loop does not index past the shorter list.
    bool same = count() == connectedProjects.count();
    for (int32_t i = 0; same && i < count(); ++i)
        same = entry(i)->equals(connectedProjects.entry(i));
    // Entries are created anew, so entry pointers taken from this list earlier are invalid
    // afterwards. The host project is not copied: each list keeps its own.
    clear();
    for (const auto &e : connectedProjects.FProjects)
        add(e->projectId, e->projectFilename);
    return same;
}

void TConnectedMapProjects::setProjectId(const QString &fileName, const QString &projectId)
{
    // When no entry has that name, indexOf gives -1, entry() turns that into null and nothing
    // happens. An empty file name ends the same way.
    if (TConnectedMapProjectEntry *e = entry(indexOf(QString(), fileName)))
        e->projectId = projectId;
}

std::vector<TProject *> TConnectedMapProjects::getProjects() const
{
    // The result is a separate vector, so callers may change the list, or have it changed by the
    // engines they call, while they walk through the projects.
    std::vector<TProject *> projects;
    for (const auto &e : FProjects)
        if (!e->projectId.isEmpty())
            if (TProject *project = findOpenProjectByUid(e->projectId))
                projects.push_back(project);
    return projects;
}

void TConnectedMapProjects::reset()
{
    // Without a host the list stays empty.
    clear();
    if (FHostProject != nullptr)
        add(FHostProject->uid(), FHostProject->fileName());
}

void TConnectedMapProjects::propagate()
{
    for (TProject *project : getProjects()) {
        if (project == FHostProject)
            continue;
        TTileMapEngine *engine = findTileMapEngineOfProject(project);
        // The receiving side uses apply, which does not propagate further, so members do not send
        // the list back and forth. Unsaved flags are not touched here; that is left to the caller.
        if (engine != nullptr && &engine->connectedMapProjects() != this)
            engine->connectedMapProjects().apply(*this);
    }
}

QStringList TConnectedMapProjects::getFileNames(bool omitPath) const
{
    QStringList names;
    for (const auto &e : FProjects)
        names.append(omitPath ? QFileInfo(e->projectFilename).fileName() : e->projectFilename);
    return names;
}

// --- engine operations over the group ----------------------------------------------------------

bool TTileMapEngine::isOwnEntry(const TConnectedMapProjectEntry &entry) const
{
    // The checks for empty values matter for a project that has no file name yet: it would
    // otherwise recognise itself in an entry that has none either.
    return FProject != nullptr &&
           ((!entry.projectId.isEmpty() && entry.projectId == FProject->uid()) ||
            (!entry.projectFilename.isEmpty() && entry.projectFilename == FProject->fileName()));
}

bool TTileMapEngine::isAllConnectedProjectsLoaded(bool sendMissingProjectsErrorEvent)
{
    bool result = true;
    for (const auto &e : FConnectedMapProjects->projects()) {
        TProject *project = findOpenProject(*e);
        // The own project is open whether or not the open list holds it yet (it may be loading).
        if (project == nullptr && isOwnEntry(*e))
            project = FProject;
        if (project == nullptr) {
            result = false;
            // The loop goes on after a missing member, so that the remaining entries are still
            // refreshed and their engines still receive the library.
            continue;
        }
        // An entry found by file name gains its id here. getProjects looks up ids alone, so
        // without this step the member would be left out of later propagation and forwarding.
        e->projectId = project->uid();
        e->projectFilename = project->fileName();
        if (project != FProject)
            if (TTileMapEngine *engine = findTileMapEngineOfProject(project))
                engine->setTileLibrary(FTileLibrary);
    }
    // One event is sent after the loop, however many members are missing. The queue may not be set
    // up yet, in which case only the return value reports the problem.
    if (sendMissingProjectsErrorEvent && !result && isAppEventQueueInitialized())
        appEventQueue().enqueue(std::make_unique<TTileMapEngineEvent>(
            TTileMapEngineEventElementsSet{tmTileChangeRevertedDueToMissingProjects}, FProject));
    return result;
}

void TTileMapEngine::loadConnectedProjects()
{
    TConnectedMapProjects &list = *FConnectedMapProjects;
    // A group of one is rebuilt from the host below.
    if (list.count() == 1)
        list.clear();
    const QString hostFile = FProject != nullptr ? FProject->fileName() : QString();
    int32_t i = 0;
    // Walks by index because entries may be removed on the way; i stays put after a removal, since
    // the next entry has then moved into its place.
    while (i < list.count()) {
        TConnectedMapProjectEntry *e = list.entry(i);
        TProject *open = e->projectId.isEmpty() ? nullptr : findOpenProjectByUid(e->projectId);
        // The own project may still be loading and so be absent from the open list. Without this
        // it could be loaded a second time from its file.
        if (open == nullptr && FProject != nullptr && !e->projectId.isEmpty() && e->projectId == FProject->uid())
            open = FProject;
        // For an open project its current file name replaces the stored one, and neither the disk
        // nor the user is consulted.
        if (open != nullptr) {
            e->projectFilename = open->fileName();
            ++i;
            continue;
        }
        QString file = e->projectFilename;
        // A missing file is looked for beside the host, which covers a project folder moved as a
        // whole. With the host at /new/a.map, an entry /old/b.map is tried as /new/b.map.
        if (!QFileInfo::exists(file) && !hostFile.isEmpty()) {
            const QString namePart = QFileInfo(file).fileName();
            const QString candidate = QFileInfo(hostFile).path() + QLatin1Char('/') + namePart;
            if (!namePart.isEmpty() && QFileInfo::exists(candidate)) {
                const QString text =
                    getTextValue(QStringLiteral("STRING_CONST.tileMapping.confirmation.connectedProjectMoved")) +
                    QStringLiteral("\r\nOld file: ") + file + QStringLiteral("\r\nNew file: ") + candidate;
                if (messageDlg(text, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes) {
                    // Both names have to change together: setProjectId further down finds the
                    // entry by the text in file, so a difference would leave the loaded project's
                    // id unrecorded.
                    e->projectFilename = candidate;
                    file = candidate;
                }
            }
        }
        // Also reached when the user declines the new location: file still names the missing path,
        // so the entry is reported and removed.
        if (!QFileInfo::exists(file)) {
            messageDlg(getTextValueWithArgs(
                           QStringLiteral("STRING_CONST.tileMapping.error.connectedProjectMissingAndRemoved"), {file}),
                       mtWarning, TMsgDlgButtons{mbOK});
            list.remove(i);
            continue;
        }
        // Loaded without its own dependencies, so loading cannot recurse.
        if (IOpenProjects *openProjects = registeredOpenProjects())
            if (TProject *loaded = openProjects->load(file, false))
                list.setProjectId(file, loaded->uid());
        // The entry stays in the list even if loading returned nothing; it simply keeps the id it
        // had.
        ++i;
    }
    // Puts the host into its own group. After the one-entry list was cleared above, this is what
    // fills it again, with the host's present id and file name.
    if (FProject != nullptr) {
        bool hostListed = false;
        for (const auto &e : list.projects())
            hostListed = hostListed || e->projectFilename == hostFile;
        if (!hostListed)
            list.add(FProject->uid(), hostFile);
    }
}

void TTileMapEngine::addConnectedProject(TProject *project)
{
    if (project == nullptr || FProject == nullptr)
        return;
    // The newcomer's engine pulls the settings of this project before it is listed. Its entry is
    // then added and the longer list propagated, which includes the newcomer itself when it can be
    // found open by its id.
    if (TTileMapEngine *engine = findTileMapEngineOfProject(project))
        engine->takeSettingsFromProject(FProject);
    FConnectedMapProjects->add(project->uid(), project->fileName());
    FConnectedMapProjects->propagate();
}

void TTileMapEngine::takeTileLibraryOwnership()
{
    // The copy is filled completely before it replaces the pointer, because FTileLibrary is its
    // source. The other members keep pointing to the old library object and notice nothing.
    auto copy = std::make_shared<TTileLibrary>();
    copy->assign(*FTileLibrary);
    // assign leaves the empty tile and the tile image's description to the library it fills: a
    // project leaving the group keeps the group's (its cells of tile 0 keep their colour).
    if (copy->getTileCount() > 0 && FTileLibrary->getTileCount() > 0)
        copy->getTile(0)->assign(FTileLibrary->getTile(0));
    copy->setImageFileName(FTileLibrary->getImageFileName());
    copy->setImageFileType(FTileLibrary->getImageFileType());
    copy->setTilesPerLine(FTileLibrary->getTilesPerLine());
    FTileLibrary = std::move(copy);
}

void TTileMapEngine::setConnectedProjects(const TConnectedMapProjects &newSettings, bool processChanges)
{
    // An empty list is ignored rather than taken as an order to dissolve the group; a project on
    // its own is a list of one entry.
    if (newSettings.count() == 0)
        return;
    TConnectedMapProjects n;
    n.setHostProject(FProject);
    // Working on a copy keeps the new membership fixed while the loops below reset and overwrite
    // the lists of other engines, one of which may be newSettings itself.
    n.apply(newSettings);
    if (processChanges) {
        std::vector<TProject *> removed;
        std::vector<TProject *> added;
        // The own project is never removed from or added to its own group: it would clear its own
        // undo history or give up its library while still showing the group's tiles.
        for (const auto &e : FConnectedMapProjects->projects())
            if (n.indexOf(e->projectId, e->projectFilename) < 0)
                if (TProject *project = findOpenProject(*e); project != nullptr && project != FProject &&
                                                              !contains(removed, project))
                    removed.push_back(project);
        for (const auto &e : n.projects())
            if (FConnectedMapProjects->indexOf(e->projectId, e->projectFilename) < 0)
                if (TProject *project = findOpenProject(*e); project != nullptr && project != FProject &&
                                                              !contains(added, project))
                    added.push_back(project);
        // A leaving project is given its own library so that later edits in the group no longer
        // reach it, and its list shrinks to itself. It is marked unsaved because its stored group
        // has changed.
        for (TProject *project : removed) {
            if (TTileMapEngine *engine = findTileMapEngineOfProject(project)) {
                engine->takeTileLibraryOwnership();
                engine->connectedMapProjects().reset();
            }
            project->setUnsavedChanges(true);
        }
        for (TProject *project : added) {
            // Rendering comes last, after the settings, the shared library and the mirror switches
            // are in place, since the maps have to be drawn from the new state.
            if (TTileMapEngine *engine = findTileMapEngineOfProject(project)) {
                engine->connectedMapProjects().apply(n);
                engine->takeSettingsFromProject(FProject);
                engine->setTileLibrary(FTileLibrary);
                engine->setMirrorX(isAllowMirrorX());
                engine->setMirrorY(isAllowMirrorY());
                engine->renderMaps(false);
            }
            // Undo cannot span projects: steps recorded against its old library no longer apply.
            if (project->operationHistory() != nullptr)
                project->operationHistory()->clear();
            project->setUnsavedChanges(true);
        }
        // This still reads the old list, so it yields the members that stay. They are called with
        // processChanges false and thus only take over the list, which stops the recursion after
        // one level.
        for (TProject *project : FConnectedMapProjects->getProjects()) {
            if (project == FProject || contains(removed, project))
                continue;
            if (TTileMapEngine *engine = findTileMapEngineOfProject(project))
                engine->setConnectedProjects(n, false);
        }
    }
    // Must come last: the steps above find out who joins and who leaves by comparing against the
    // old list, which this overwrites. apply returns true for equal lists, so the project is
    // marked unsaved only on a difference.
    if (!FConnectedMapProjects->apply(n) && FProject != nullptr)
        FProject->setUnsavedChanges(true);
}

void TTileMapEngine::updateProjectFilename()
{
    if (FProject == nullptr || FProject->uid().isEmpty())
        return;
    // Searched by id alone, because the stored file name is the outdated one. If the project is
    // not listed, the index of -1 yields null and the method ends.
    TConnectedMapProjectEntry *own = FConnectedMapProjects->entry(FConnectedMapProjects->indexOf(FProject->uid(), QString()));
    if (own == nullptr || own->projectFilename == FProject->fileName())
        return;
    own->projectFilename = FProject->fileName();
    // The corrected list goes to the other open members before they are marked, so that saving
    // them writes the new name.
    FConnectedMapProjects->propagate();
    setUnsavedChangesToAllProjects();
}

TProject *TTileMapEngine::findConnectedProject(const QString &uid) const
{
    for (TProject *project : FConnectedMapProjects->getProjects())
        if (project->uid() == uid)
            return project;
    return nullptr;
}

void TTileMapEngine::removeOrphanConnectedProjects()
{
    TConnectedMapProjects &list = *FConnectedMapProjects;
    // Runs backwards so that a removal shifts only entries already checked. A member open by id is
    // kept even if its file does not exist, as with a project not saved yet.
    for (int32_t i = list.count() - 1; i >= 0; --i) {
        const TConnectedMapProjectEntry *e = list.entry(i);
        const bool open = !e->projectId.isEmpty() && findOpenProjectByUid(e->projectId) != nullptr;
        if (!open && !QFileInfo::exists(e->projectFilename))
            list.remove(i);
    }
}

void TTileMapEngine::takeSettingsFromProject(TProject *otherProject)
{
    if (otherProject == nullptr || FProject == nullptr || otherProject == FProject)
        return;
    // Each block compares before it copies and records a difference here, so taking over identical
    // settings leaves the project's saved state alone.
    bool changed = false;
    TProjectSettings *own = FProject->projectSettings();
    TProjectSettings *other = otherProject->projectSettings();
    if (own != nullptr && other != nullptr && !own->equals(*other)) {
        // Assigned with the event, whereas forwardProjectSettings assigns without it.
        own->assign(*other, true);
        changed = true;
    }
    TProjectLayerStack &ownStack = FProject->getLayerStack();
    const TProjectLayerStack &otherStack = otherProject->getLayerStack();
    if (ownStack.backGroundMode != otherStack.backGroundMode || ownStack.backgroundColor != otherStack.backgroundColor ||
        ownStack.backgroundColorIndex != otherStack.backgroundColorIndex) {
        ownStack.backGroundMode = otherStack.backGroundMode;
        ownStack.backgroundColor = otherStack.backgroundColor;
        ownStack.backgroundColorIndex = otherStack.backgroundColorIndex;
        changed = true;
    }
    const TColorConstraintSettings *otherConstraints = otherProject->colorConstraintSettings();
    if (otherConstraints != nullptr && !FProject->colorConstraintSettings()->equals(*otherConstraints)) {
        FProject->setColorConstraintSettings(*otherConstraints);
        changed = true;
    }
    TGradientCollection *ownGradients = FProject->getGradients(fctIndexedColor);
    const TGradientCollection *otherGradients = otherProject->getGradients(fctIndexedColor);
    if (ownGradients != nullptr && otherGradients != nullptr && !ownGradients->equals(*otherGradients)) {
        ownGradients->assign(*otherGradients);
        changed = true;
    }
    if (TTileMapEngine *otherEngine = findTileMapEngineOfProject(otherProject)) {
        // Written straight into the fields of this engine, so no setter runs and nothing is
        // forwarded to other members from here.
        FExportSettings = otherEngine->FExportSettings;
        FTileSetDisplaySettings = otherEngine->FTileSetDisplaySettings;
        FSyncModeEnabled = otherEngine->FSyncModeEnabled;
        FDuplicateModeEnabled = otherEngine->FDuplicateModeEnabled;
        FExistingTilesEditMode = otherEngine->FExistingTilesEditMode;
        FNewTilesEditMode = otherEngine->FNewTilesEditMode;
        FUpdateMode = otherEngine->FUpdateMode;
    }
    // Only ever raised: a project with unsaved work of its own must not be reported as saved.
    if (changed)
        FProject->setUnsavedChanges(true);
}

// --- forwarding shared settings to the other members --------------------------------------------

namespace {

// Frame 1 of every layer with frames holds these current and backup colour tables.
bool hasColorPalettes(const TProject &project, const TRGBTable8 &palette, const TRGBTable8 &backup)
{
    for (const auto &layer : project.getLayerStack().layers()) {
        // Layers without frames, or without a frame 1, have no tables to compare and are skipped;
        // a project with only such layers counts as already up to date.
        if (!layer->hasFrames())
            continue;
        const TFrame *frame = layer->getShownFrame(fctIndexedColor, 1);
        if (frame == nullptr)
            continue;
        if (*frame->getRgbTablePtr() != palette || *frame->getBackupRgbTablePtr() != backup)
            return false;
    }
    return true;
}

// Every open member but the own project, in list order.
std::vector<TProject *> otherMembers(const TConnectedMapProjects &list, const TProject *own)
{
    // Holds no null pointers, so a null own project removes nothing. Callers that do not check
    // FProject themselves rely on this.
    std::vector<TProject *> others = list.getProjects();
    others.erase(std::remove(others.begin(), others.end(), own), others.end());
    return others;
}

} // namespace

void TTileMapEngine::forwardProjectSettings()
{
    if (FProject == nullptr || FProject->projectSettings() == nullptr)
        return;
    const TProjectSettings &own = *FProject->projectSettings();
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        TProjectSettings *settings = other->projectSettings();
        // Equal settings are skipped so that members without a real change are not marked unsaved.
        if (settings == nullptr || settings->equals(own))
            continue;
        // Without the event: the other engine would forward it straight back.
        settings->assign(own, false);
        other->setUnsavedChanges(true);
    }
}

void TTileMapEngine::forwardWindowLayoutName()
{
    if (FProject == nullptr)
        return;
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject))
        if (other->windowLayoutName != FProject->windowLayoutName) {
            other->windowLayoutName = FProject->windowLayoutName;
            other->setUnsavedChanges(true);
        }
}

void TTileMapEngine::forwardGradients()
{
    if (FProject == nullptr || FProject->getGradients(fctIndexedColor) == nullptr)
        return;
    const TGradientCollection &own = *FProject->getGradients(fctIndexedColor);
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        TGradientCollection *gradients = other->getGradients(fctIndexedColor);
        if (gradients == nullptr || gradients->equals(own))
            continue;
        gradients->assign(own);
        other->setUnsavedChanges(true);
    }
}

void TTileMapEngine::forwardColorConstraints()
{
    if (FProject == nullptr)
        return;
    const TColorConstraintSettings &own = *FProject->colorConstraintSettings();
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        if (other->colorConstraintSettings()->equals(own))
            continue;
        other->setColorConstraintSettings(own);
        other->setUnsavedChanges(true);
    }
}

void TTileMapEngine::forwardExportSettings()
{
    // Reads only engine fields, so it needs no project of its own. A member without an engine is
    // skipped.
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        TTileMapEngine *engine = findTileMapEngineOfProject(other);
        if (engine == nullptr || engine->FExportSettings.equals(FExportSettings))
            continue;
        engine->FExportSettings = FExportSettings;
        other->setUnsavedChanges(true);
    }
}

void TTileMapEngine::forwardSettings()
{
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        TTileMapEngine *engine = findTileMapEngineOfProject(other);
        // Only the tile set display settings travel here; the export settings and the edit modes
        // have their own methods.
        if (engine == nullptr || engine->FTileSetDisplaySettings.equals(FTileSetDisplaySettings))
            continue;
        engine->FTileSetDisplaySettings = FTileSetDisplaySettings;
        other->setUnsavedChanges(true);
    }
}

void TTileMapEngine::forwardEditModeAttributes()
{
    // The modes are copied without a comparison, and the members' unsaved flags stay as they are.
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject))
        if (TTileMapEngine *engine = findTileMapEngineOfProject(other)) {
            engine->FSyncModeEnabled = FSyncModeEnabled;
            engine->FDuplicateModeEnabled = FDuplicateModeEnabled;
            engine->FExistingTilesEditMode = FExistingTilesEditMode;
            engine->FNewTilesEditMode = FNewTilesEditMode;
            engine->FUpdateMode = FUpdateMode;
        }
}

void TTileMapEngine::forwardPaletteChange()
{
    if (FProject == nullptr)
        return;
    // The tables are taken from frame 1 of the active layer, which stands for the whole project;
    // without such a frame nothing is forwarded.
    TProjectLayer *layer = FProject->getLayerStack().getActiveLayer();
    if (layer == nullptr || !layer->hasFrames())
        return;
    const TFrame *frame = layer->getShownFrame(fctIndexedColor, 1);
    if (frame == nullptr)
        return;
    // Copies: writing the other projects must not read a table that changes meanwhile.
    const TRGBTable8 palette = *frame->getRgbTablePtr();
    const TRGBTable8 backup = *frame->getBackupRgbTablePtr();
    for (TProject *other : otherMembers(*FConnectedMapProjects, FProject)) {
        // A project whose palette changed must be saved, or closing it loses the change; one
        // that already had these tables has nothing new.
        const bool changed = !hasColorPalettes(*other, palette, backup);
        // The order counts: the backup table is written as the current one first, so that it is in
        // place when the second call writes the palette with fpsBackupCurrent. The comparison
        // above has to precede both calls, because afterwards the tables would no longer show the
        // difference.
        other->setColorPalette(QStringLiteral("allLayers"), 1, &backup, fpsOnlyWriteCurrent, false);
        other->setColorPalette(QStringLiteral("allLayers"), 1, &palette, fpsBackupCurrent, false);
        if (changed)
            other->setUnsavedChanges(true);
    }
}
