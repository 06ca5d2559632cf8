#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The publish/subscribe channel of the application: posters hand events to the one queue,
// every registered handler sees every dispatched event and decides itself whether it cares.
// UI thread only; no locks.

class TAppEvent {
public:
    TAppEvent() = default;
    explicit TAppEvent(const void *sender) : FSender(sender) {}
    virtual ~TAppEvent() = default;
    TAppEvent(const TAppEvent &) = delete;
    TAppEvent &operator=(const TAppEvent &) = delete;

    // Who posted the event (not owned; compared by identity so a window can skip its own updates).
    const void *sender() const { return FSender; }

    // True when this event makes the already queued event other superfluous, so that other may
    // be dropped when this one is queued. It must cover everything other would have caused.
    virtual bool canDismiss(const TAppEvent &other) const;

protected:
    const void *FSender = nullptr;
};

class TAppEventHandler {
public:
    TAppEventHandler() = default;
    virtual ~TAppEventHandler() = default;
    TAppEventHandler(const TAppEventHandler &) = delete;
    TAppEventHandler &operator=(const TAppEventHandler &) = delete;

    // Called for every dispatched event; keep it to cheap class and field tests.
    virtual bool canProcess(TAppEvent &event) = 0;
    virtual void process(TAppEvent &event) = 0;
};

using TOnEmbeddedAppEventCanProcess = std::function<bool(TAppEvent &)>;
using TOnEmbeddedAppEventProcess = std::function<void(TAppEvent &)>;

// Lets an object that is not itself a handler receive events through two of its methods.
class TEmbeddedAppEventHandler : public TAppEventHandler {
public:
    TEmbeddedAppEventHandler() = default;
    TEmbeddedAppEventHandler(TOnEmbeddedAppEventCanProcess canProcess, TOnEmbeddedAppEventProcess process)
        : FOnEmbeddedAppEventCanProcess(std::move(canProcess)), FOnEmbeddedAppEventProcess(std::move(process))
    {
    }

    const TOnEmbeddedAppEventCanProcess &onEmbeddedAppEventCanProcess() const { return FOnEmbeddedAppEventCanProcess; }
    void setOnEmbeddedAppEventCanProcess(TOnEmbeddedAppEventCanProcess value)
    {
        FOnEmbeddedAppEventCanProcess = std::move(value);
    }
    const TOnEmbeddedAppEventProcess &onEmbeddedAppEventProcess() const { return FOnEmbeddedAppEventProcess; }
    void setOnEmbeddedAppEventProcess(TOnEmbeddedAppEventProcess value) { FOnEmbeddedAppEventProcess = std::move(value); }

    // False while no method is set.
    bool canProcess(TAppEvent &event) override;
    // Does nothing while no method is set.
    void process(TAppEvent &event) override;

private:
    TOnEmbeddedAppEventCanProcess FOnEmbeddedAppEventCanProcess;
    TOnEmbeddedAppEventProcess FOnEmbeddedAppEventProcess;
};

class TAppEventQueue {
public:
    TAppEventQueue() = default;
    // Frees the queued (unprocessed) events, then the registered handlers.
    ~TAppEventQueue();
    TAppEventQueue(const TAppEventQueue &) = delete;
    TAppEventQueue &operator=(const TAppEventQueue &) = delete;

    // Dispatches the event at once to every handler in registration order, then frees it.
    // A null event is ignored.
    void process(std::unique_ptr<TAppEvent> event);
    // Dispatches the event at once; the caller keeps it and may read what the handlers wrote.
    void process(TAppEvent &event);

    // Queues the event for the next drain after dropping the queued events it dismisses.
    // A null event is ignored.
    void enqueue(std::unique_ptr<TAppEvent> event);
    // Dispatches every queued event in order (also those queued meanwhile), then frees them all.
    // A nested call during a drain, or a call while queued work is held (TQueuedWorkHold),
    // returns at once; the events stay queued.
    void processQueuedEvents();
    // Number of events waiting in the queue.
    int32_t queuedEventCount() const;
    // Called after every enqueue, so the owner of the drain timer can start it. May be empty.
    void setQueuedEventNotifier(std::function<void()> notifier) { FQueuedEventNotifier = std::move(notifier); }

    // Appends the handler; the queue owns it. Answers the handler, for a later removeHandler.
    // A handler that is already registered is listed once more (it then sees every event twice)
    // and stays owned once.
    TAppEventHandler *addHandler(std::unique_ptr<TAppEventHandler> handler);
    // Removes the first occurrence of the handler and frees it once no occurrence is left. A
    // handler that is not registered is ignored. During a dispatch the handler is no longer
    // called, and is freed when the outermost dispatch has ended.
    void removeHandler(TAppEventHandler *handler);
    // Removes and frees every registered handler (deferred like removeHandler during a dispatch).
    void removeHandlers();
    // Number of registered handler entries (a handler listed twice counts twice).
    int32_t handlerCount() const;

private:
    void dispatch(TAppEvent &event);
    void endDispatch();
    void releaseHandler(TAppEventHandler *handler);
    void clearQueue();

    // Dispatch walks these by index; removed entries become null while a dispatch runs so that
    // no remaining entry is skipped, and are compacted when the outermost dispatch has ended.
    std::vector<TAppEventHandler *> FHandlers;
    std::vector<std::unique_ptr<TAppEventHandler>> FOwnedHandlers;
    std::vector<std::unique_ptr<TAppEventHandler>> FRemovedHandlers;
    int32_t FDispatchDepth = 0;

    // Dismissed entries become null during a drain, so the event being dispatched stays alive
    // and the drain's index keeps its place; the drain frees them all at its end.
    std::vector<std::unique_ptr<TAppEvent>> FQueue;
    std::vector<std::unique_ptr<TAppEvent>> FDismissedEvents;
    bool FQueuedEventsInProgress = false;
    std::function<void()> FQueuedEventNotifier;
};

// The application-wide queue, from initializeAppEventQueue to finalizeAppEventQueue.
void initializeAppEventQueue();
void finalizeAppEventQueue();
bool isAppEventQueueInitialized();
// Throws std::runtime_error when the queue does not exist.
TAppEventQueue &appEventQueue();
// Dispatch at once or queue for the next drain when the queue exists; without it (before start-up,
// after shutdown, in tests that need no events) the event is dropped.
void dispatchAppEventIfRunning(std::unique_ptr<TAppEvent> event);
void postAppEventIfRunning(std::unique_ptr<TAppEvent> event);
