/*
 * Keeps one borrowed pointer to the registered list of open projects and forwards lookups to it.
 * Registering replaces the previous pointer, and the null checks let lookups run before
 * registration and after removal.
 */
#include "tilemap/OpenProjects.h"

namespace {
IOpenProjects *gOpenProjects = nullptr;
}

void registerOpenProjects(IOpenProjects *openProjects) { gOpenProjects = openProjects; }

IOpenProjects *registeredOpenProjects() { return gOpenProjects; }

bool openProjectExists(const TProject *project)
{
    return project != nullptr && gOpenProjects != nullptr && gOpenProjects->exists(project);
}

TProject *findOpenProjectByUid(const QString &uid)
{
    return gOpenProjects != nullptr ? gOpenProjects->findByUid(uid) : nullptr;
}

TProject *findOpenProjectByFilename(const QString &fileName)
{
    return gOpenProjects != nullptr ? gOpenProjects->findByFilename(fileName) : nullptr;
}
