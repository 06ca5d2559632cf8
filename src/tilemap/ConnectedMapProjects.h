#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

class TProject;
class TTileMapEngine;

// One member of a group of tile-map projects sharing a tile library: the project file and the
// project's uid (empty while only the file is known).
class TConnectedMapProjectEntry {
public:
    TConnectedMapProjectEntry() = default;
    TConnectedMapProjectEntry(const QString &projectId, const QString &fileName)
        : projectFilename(fileName), projectId(projectId)
    {
    }

    // Both fields equal, compared exactly; false for null.
    bool equals(const TConnectedMapProjectEntry *other) const;

    QString projectFilename;
    QString projectId;
};

// The group as the host project's engine keeps it; the same list is stored in every member's
// project file. Order matters: operations over the group visit the members in list order. No two
// entries share a non-empty id or a non-empty file name.
class TConnectedMapProjects {
public:
    TConnectedMapProjects() = default;
    TConnectedMapProjects(const TConnectedMapProjects &) = delete;
    TConnectedMapProjects &operator=(const TConnectedMapProjects &) = delete;

    void setHostProject(TProject *hostProject) { FHostProject = hostProject; }
    TProject *hostProject() const { return FHostProject; }
    void clear() { FProjects.clear(); }
    // The host is connected to at least one other project.
    bool isUsed() const { return FProjects.size() > 1; }
    // The first entry with that id (when not empty) or that file name (when not empty); -1 when none.
    int32_t indexOf(const QString &projectId, const QString &fileName) const;
    // Appends unless indexOf finds an entry already.
    void add(const QString &projectId, const QString &fileName);
    // Out-of-range indexes are ignored.
    void remove(int32_t entryIndex);
    void move(int32_t fromIndex, int32_t toIndex);
    // True when both lists held equal entries in the same order. Either way this list becomes a
    // copy of the other.
    bool apply(const TConnectedMapProjects &connectedProjects);
    // The entry found by file name alone gets the id.
    void setProjectId(const QString &fileName, const QString &projectId);
    // The open projects of the entries (found by id), in entry order; members not open are left out.
    std::vector<TProject *> getProjects() const;
    // Only the host.
    void reset();
    // Every other open member's engine takes this list.
    void propagate();
    QStringList getFileNames(bool omitPath) const;

    int32_t count() const { return static_cast<int32_t>(FProjects.size()); }
    TConnectedMapProjectEntry *entry(int32_t index) const
    {
        return index >= 0 && index < count() ? FProjects[static_cast<size_t>(index)].get() : nullptr;
    }
    const std::vector<std::unique_ptr<TConnectedMapProjectEntry>> &projects() const { return FProjects; }

private:
    std::vector<std::unique_ptr<TConnectedMapProjectEntry>> FProjects;
    TProject *FHostProject = nullptr;
};

// The engine of an open project: the project's own slot, else an engine initialised for it on its
// own (engines register themselves while bound to a project). Null when there is none.
TTileMapEngine *findTileMapEngineOfProject(TProject *project);
void registerTileMapEngineOfProject(TProject *project, TTileMapEngine *engine);
void unregisterTileMapEngine(TTileMapEngine *engine);
