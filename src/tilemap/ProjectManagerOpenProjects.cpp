/*
 * Connects the tile maps' open-project interface to the project manager through a single stateless
 * adapter. Each call fetches the manager anew and answers false, null or 0 when there is none.
 * Registration creates the adapter on first use and lends it out.
 */
#include "tilemap/ProjectManagerOpenProjects.h"

#include "fileio/ProjectManager.h"
#include "tilemap/OpenProjects.h"

#include <memory>

namespace {

class TProjectManagerOpenProjects : public IOpenProjects {
public:
    bool exists(const TProject *project) const override
    {
        const TProjectManager *manager = projectManager();
        return manager && manager->exists(project);
    }
    TProject *findByUid(const QString &uid) const override
    {
        const TProjectManager *manager = projectManager();
        return manager ? manager->findByUid(uid) : nullptr;
    }
    TProject *findByFilename(const QString &fileName) const override
    {
        const TProjectManager *manager = projectManager();
        return manager ? manager->findByFilename(fileName) : nullptr;
    }
    TProject *load(const QString &fileName, bool processTileMapDependencies) override
    {
        TProjectManager *manager = projectManager();
        return manager ? manager->load(fileName, processTileMapDependencies) : nullptr;
    }
    int32_t getCount() const override
    {
        const TProjectManager *manager = projectManager();
        return manager ? manager->getCount() : 0;
    }
    // The index is checked here, so the manager is asked only for valid ones: with 3 projects
    // open, 0 to 2 are passed on, while -1 and 3 give null.
    TProject *getProject(int32_t index) const override
    {
        const TProjectManager *manager = projectManager();
        if (!manager || index < 0 || index >= manager->getCount())
            return nullptr;
        return manager->getProject(index);
    }
};

std::unique_ptr<TProjectManagerOpenProjects> adapter;

} // namespace

void registerProjectManagerOpenProjects()
{
    if (!adapter)
        adapter = std::make_unique<TProjectManagerOpenProjects>();
    // Calling this again reuses the adapter and makes it the registered list once more.
    registerOpenProjects(adapter.get());
}

void unregisterProjectManagerOpenProjects()
{
    // The registration is withdrawn before the adapter is destroyed, as the registered pointer is
    // borrowed and would otherwise dangle.
    if (adapter && registeredOpenProjects() == adapter.get())
        registerOpenProjects(nullptr);
    adapter.reset();
}
