#pragma once

#include <cstdint>

#include <QString>

class TProject;

// The list of open projects as the tile-map code sees it. The list itself (the project manager)
// sits above this layer; it implements this interface and registers itself at start-up, so that
// undo records and connected projects can ask whether a project is still open and find or load
// the others of their group.
class IOpenProjects {
public:
    virtual ~IOpenProjects() = default;

    // True while the list holds the project (it is open).
    virtual bool exists(const TProject *project) const = 0;
    // The open project with that uid or file name, null when none.
    virtual TProject *findByUid(const QString &uid) const = 0;
    virtual TProject *findByFilename(const QString &fileName) const = 0;
    // Loads a project file and adds it to the list; null when it could not be loaded (the loader
    // shows its own errors). With processTileMapDependencies false, its connected projects are
    // not loaded along with it.
    virtual TProject *load(const QString &fileName, bool processTileMapDependencies) = 0;
    // The open projects in tab order, from 0.
    virtual int32_t getCount() const = 0;
    virtual TProject *getProject(int32_t index) const = 0;
};

// Installs the list (borrowed; null removes it). Without a list no project counts as open, so
// records of tile changes stay inert rather than touching a project nobody vouches for.
void registerOpenProjects(IOpenProjects *openProjects);
IOpenProjects *registeredOpenProjects();

// Shortcuts that answer "not open" / null while no list is registered.
bool openProjectExists(const TProject *project);
TProject *findOpenProjectByUid(const QString &uid);
TProject *findOpenProjectByFilename(const QString &fileName);
