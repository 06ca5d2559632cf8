#include "project/ProjectLifetime.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct TListenerEntry {
    int32_t id;
    TProjectFreedListener listener;
};

// Never freed: subscriptions held by globals (a window without a parent, the accessor manager)
// may end after every other static object at the end of the process.
std::vector<TListenerEntry> &listeners()
{
    static auto *list = new std::vector<TListenerEntry>();
    return *list;
}

int32_t nextListenerId = 1;

// Projects are made and freed on the UI thread; the lock only keeps the list whole should a
// helper project ever go elsewhere. Listeners are called without it, so they may subscribe or
// unsubscribe.
std::mutex &listenersLock()
{
    static auto *lock = new std::mutex();
    return *lock;
}

} // namespace

int32_t addProjectFreedListener(TProjectFreedListener listener)
{
    const std::lock_guard<std::mutex> guard(listenersLock());
    const int32_t id = nextListenerId++;
    listeners().push_back({id, std::move(listener)});
    return id;
}

void removeProjectFreedListener(int32_t id)
{
    const std::lock_guard<std::mutex> guard(listenersLock());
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
    {
        const std::lock_guard<std::mutex> guard(listenersLock());
        ids.reserve(listeners().size());
        for (const TListenerEntry &entry : listeners())
            ids.push_back(entry.id);
    }
    for (const int32_t id : ids) {
        TProjectFreedListener listener;
        {
            const std::lock_guard<std::mutex> guard(listenersLock());
            for (const TListenerEntry &entry : listeners())
                if (entry.id == id) {
                    listener = entry.listener;
                    break;
                }
        }
        if (listener)
            listener(project);
    }
}
