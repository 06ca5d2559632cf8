/*
 * Delivers events to registered handlers, either at once through process or later through enqueue
 * and processQueuedEvents; both ways end in dispatch. Handlers may change the handler list or post
 * events while being called, so removal during a dispatch only nulls list entries and parks the
 * objects until the outermost dispatch ends. Likewise, queued events stay allocated until their
 * drain ends. The free functions manage one global queue, which must be initialised before
 * appEventQueue is called.
 */
#include "core/AppEventQueue.h"

#include "core/ApplicationState.h"

#include <algorithm>
#include <stdexcept>

namespace {

std::unique_ptr<TAppEventQueue> globalAppEventQueue;

} // namespace

bool TAppEvent::canDismiss(const TAppEvent &) const
{
    return false;
}

bool TEmbeddedAppEventHandler::canProcess(TAppEvent &event)
{
    // Calling an empty std::function would throw, so an unset callback is tested for first.
    return FOnEmbeddedAppEventCanProcess ? FOnEmbeddedAppEventCanProcess(event) : false;
}

void TEmbeddedAppEventHandler::process(TAppEvent &event)
{
    if (FOnEmbeddedAppEventProcess)
        FOnEmbeddedAppEventProcess(event);
}

TAppEventQueue::~TAppEventQueue()
{
    // The plain pointers in FHandlers go before the objects they point to.
    FQueue.clear();
    FDismissedEvents.clear();
    FHandlers.clear();
    FRemovedHandlers.clear();
    FOwnedHandlers.clear();
}

void TAppEventQueue::process(std::unique_ptr<TAppEvent> event)
{
    // The event is freed when this returns, also when a handler throws.
    if (event)
        dispatch(*event);
}

void TAppEventQueue::process(TAppEvent &event)
{
    dispatch(event);
}

void TAppEventQueue::dispatch(TAppEvent &event)
{
    // Ends the dispatch on every way out, so a throwing handler cannot leave the depth raised and
    // removed handlers parked.
    struct TDepthGuard {
        TAppEventQueue *queue;
        ~TDepthGuard() { queue->endDispatch(); }
    };
    ++FDispatchDepth;
    TDepthGuard guard{this};
    // Handlers may add or remove handlers, or dispatch other events, from inside: the list is
    // re-read at every step, additions are seen, and removed entries are only nulled.
    for (std::size_t i = 0; i < FHandlers.size(); ++i) {
        TAppEventHandler *handler = FHandlers[i];
        // canProcess may itself remove this handler; its slot is then null and process must not be
        // called. With handlers A, B, C, where A removes B, slot 1 becomes null and C is still
        // reached at index 2.
        if (handler && handler->canProcess(event) && FHandlers[i] == handler)
            handler->process(event);
    }
}

void TAppEventQueue::endDispatch()
{
    // A nested dispatch only lowers the count, say from 2 to 1: the outer loop still walks
    // FHandlers by index, so nothing may be compacted or freed yet.
    if (--FDispatchDepth > 0)
        return;
    FHandlers.erase(std::remove(FHandlers.begin(), FHandlers.end(), nullptr), FHandlers.end());
    // Destructors run after the lists are consistent again.
    std::vector<std::unique_ptr<TAppEventHandler>> removed = std::move(FRemovedHandlers);
    FRemovedHandlers.clear();
}

void TAppEventQueue::enqueue(std::unique_ptr<TAppEvent> event)
{
    if (!event)
        return;
    for (std::unique_ptr<TAppEvent> &queued : FQueue) {
        // The new event judges the queued ones, not the reverse: a narrower event posted after a
        // wider one is still appended.
        if (queued && event->canDismiss(*queued)) {
            // During a drain the dismissed event may be the one being dispatched: keep it alive
            // until the drain ends and leave its slot empty so that no index shifts.
            if (FQueuedEventsInProgress)
                FDismissedEvents.push_back(std::move(queued));
            else
                queued.reset();
        }
    }
    if (!FQueuedEventsInProgress)
        FQueue.erase(std::remove(FQueue.begin(), FQueue.end(), nullptr), FQueue.end());
    FQueue.push_back(std::move(event));
    if (FQueuedEventNotifier)
        FQueuedEventNotifier();
}

void TAppEventQueue::processQueuedEvents()
{
    if (FQueuedEventsInProgress || queuedWorkHeld())
        return;
    FQueuedEventsInProgress = true;
    struct TDrainGuard {
        TAppEventQueue *queue;
        ~TDrainGuard() { queue->clearQueue(); }
    };
    // Also clears the queue when a handler throws: the events not yet dispatched are then dropped,
    // and the progress flag is reset so that later drains can run.
    TDrainGuard guard{this};
    // The size is read anew at each step because handlers may enqueue. The vector may then
    // reallocate, but the event itself does not move, so the raw pointer stays valid.
    for (std::size_t i = 0; i < FQueue.size(); ++i) {
        if (TAppEvent *queued = FQueue[i].get())
            dispatch(*queued);
    }
}

void TAppEventQueue::clearQueue()
{
    // The events are moved into locals and freed on return, after the flag is reset. An event
    // destructor that posts thus meets an empty, usable queue.
    std::vector<std::unique_ptr<TAppEvent>> drained = std::move(FQueue);
    std::vector<std::unique_ptr<TAppEvent>> dismissed = std::move(FDismissedEvents);
    FQueue.clear();
    FDismissedEvents.clear();
    FQueuedEventsInProgress = false;
}

int32_t TAppEventQueue::queuedEventCount() const
{
    // Slots emptied by a dismissal are skipped. Dispatched events stay in FQueue, and in this
    // count, until the drain ends.
    return int32_t(std::count_if(FQueue.begin(), FQueue.end(), [](const auto &e) { return e != nullptr; }));
}

TAppEventHandler *TAppEventQueue::addHandler(std::unique_ptr<TAppEventHandler> handler)
{
    if (!handler)
        return nullptr;
    TAppEventHandler *raw = handler.get();
    auto owned = std::find_if(FOwnedHandlers.begin(), FOwnedHandlers.end(),
                              [raw](const auto &h) { return h.get() == raw; });
    if (owned != FOwnedHandlers.end()) {
        // Already ours: one more listing, not a second owner.
        (void)handler.release();
    } else {
        auto removed = std::find_if(FRemovedHandlers.begin(), FRemovedHandlers.end(),
                                    [raw](const auto &h) { return h.get() == raw; });
        if (removed != FRemovedHandlers.end()) {
            // Removed earlier in this dispatch and not yet freed: take it back.
            (void)handler.release();
            FOwnedHandlers.push_back(std::move(*removed));
            FRemovedHandlers.erase(removed);
        } else {
            FOwnedHandlers.push_back(std::move(handler));
        }
    }
    // During a dispatch the new entry lies ahead of the loop, so the handler also gets the event
    // now being dispatched.
    FHandlers.push_back(raw);
    return raw;
}

void TAppEventQueue::removeHandler(TAppEventHandler *handler)
{
    if (!handler)
        return;
    auto it = std::find(FHandlers.begin(), FHandlers.end(), handler);
    if (it == FHandlers.end())
        return;
    if (FDispatchDepth > 0)
        *it = nullptr;
    else
        FHandlers.erase(it);
    // A handler listed twice survives the first removal, because its other entry is still found;
    // the second removal releases it.
    if (std::find(FHandlers.begin(), FHandlers.end(), handler) == FHandlers.end())
        releaseHandler(handler);
}

void TAppEventQueue::releaseHandler(TAppEventHandler *handler)
{
    auto owned = std::find_if(FOwnedHandlers.begin(), FOwnedHandlers.end(),
                              [handler](const auto &h) { return h.get() == handler; });
    if (owned == FOwnedHandlers.end())
        return;
    // Outside a dispatch this local frees the handler on return, when both lists no longer name
    // it.
    std::unique_ptr<TAppEventHandler> released = std::move(*owned);
    FOwnedHandlers.erase(owned);
    if (FDispatchDepth > 0)
        FRemovedHandlers.push_back(std::move(released));
}

void TAppEventQueue::removeHandlers()
{
    if (FDispatchDepth > 0) {
        // The entries are nulled, not erased, because the running loop still indexes the list;
        // endDispatch compacts it and frees the parked handlers.
        std::fill(FHandlers.begin(), FHandlers.end(), nullptr);
        for (auto &owned : FOwnedHandlers)
            FRemovedHandlers.push_back(std::move(owned));
        FOwnedHandlers.clear();
        return;
    }
    FHandlers.clear();
    std::vector<std::unique_ptr<TAppEventHandler>> released = std::move(FOwnedHandlers);
    FOwnedHandlers.clear();
}

int32_t TAppEventQueue::handlerCount() const
{
    return int32_t(std::count_if(FHandlers.begin(), FHandlers.end(), [](const auto *h) { return h != nullptr; }));
}

void initializeAppEventQueue()
{
    globalAppEventQueue = std::make_unique<TAppEventQueue>();
}

void finalizeAppEventQueue()
{
    // reset clears the pointer before deleting the queue, so events posted by handler destructors
    // through the IfRunning functions are dropped.
    globalAppEventQueue.reset();
}

bool isAppEventQueueInitialized()
{
    return globalAppEventQueue != nullptr;
}

TAppEventQueue &appEventQueue()
{
    if (!globalAppEventQueue)
        throw std::runtime_error("The application event queue is not initialised.");
    return *globalAppEventQueue;
}

void dispatchAppEventIfRunning(std::unique_ptr<TAppEvent> event)
{
    if (globalAppEventQueue)
        globalAppEventQueue->process(std::move(event));
}

void postAppEventIfRunning(std::unique_ptr<TAppEvent> event)
{
    if (globalAppEventQueue)
        globalAppEventQueue->enqueue(std::move(event));
}
