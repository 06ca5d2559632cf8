#include "project/ProjectLifetime.h"

#include <utility>
#include <vector>

namespace {

struct TListenerEntry {
    int32_t id;
    TProjectFreedListener listener;
};

// Function-local so that objects made before or destroyed after other globals can still use it.
std::vector<TListenerEntry> &listeners()
{
    static std::vector<TListenerEntry> list;
    return list;
}

int32_t nextListenerId = 1;

} // namespace

int32_t addProjectFreedListener(TProjectFreedListener listener)
{
    const int32_t id = nextListenerId++;
    listeners().push_back({id, std::move(listener)});
    return id;
}

void removeProjectFreedListener(int32_t id)
{
    std::vector<TListenerEntry> &list = listeners();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->id == id) {
            list.erase(it);
            return;
        }
}

void notifyProjectFreed(TProject &project)
{
    // A listener may add or remove listeners (a window closing itself): walk by id, look each up
    // afresh, and call a copy so that removing the entry does not destroy the running function.
    std::vector<int32_t> ids;
    ids.reserve(listeners().size());
    for (const TListenerEntry &entry : listeners())
        ids.push_back(entry.id);
    for (const int32_t id : ids) {
        TProjectFreedListener listener;
        for (const TListenerEntry &entry : listeners())
            if (entry.id == id) {
                listener = entry.listener;
                break;
            }
        if (listener)
            listener(project);
    }
}
