/*
 * Checks the order in which events reach handlers, who frees what, and how the queue behaves when
 * handlers call back into it. Test events and handlers write to one shared log and count their own
 * destruction there, so a test compares text lines and counters after a dispatch. Events are
 * either dispatched at once through process or stored by enqueue and drained later. Many tests
 * attach an action to a handler to re-enter the queue mid-dispatch: adding, removing, enqueuing,
 * draining or throwing.
 */
#include <gtest/gtest.h>

#include "core/AppEventQueue.h"

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Everything the fixture's events and handlers do lands in one log, so order is checked as text.
struct TLog {
    std::vector<std::string> lines;
    // Raised from destructors, so a log has to outlive the events and handlers that refer to it.
    int eventsFreed = 0;
    int handlersFreed = 0;
};

class TTestEvent : public TAppEvent {
public:
    TTestEvent(TLog &log, std::string name, std::set<std::string> dismisses = {})
        : FLog(log), FName(std::move(name)), FDismisses(std::move(dismisses))
    {
    }
    ~TTestEvent() override { ++FLog.eventsFreed; }

    // Asked of the newcomer about an event already queued. With {"A", "B"} it is true for A and B
    // and false for C; an event of another type gives a null cast and is never dismissed.
    bool canDismiss(const TAppEvent &other) const override
    {
        auto *o = dynamic_cast<const TTestEvent *>(&other);
        return o && FDismisses.count(o->FName) > 0;
    }

    const std::string &name() const { return FName; }
    // Each handler that processes the event appends its name, so the text also records the order
    // of handling.
    std::string answer;

private:
    TLog &FLog;
    std::string FName;
    std::set<std::string> FDismisses;
};

// Accepts events unless told not to, logs "handler:event" and runs an optional action.
class TTestHandler : public TAppEventHandler {
public:
    TTestHandler(TLog &log, std::string name, bool accepts = true) : FLog(log), FName(std::move(name)), FAccepts(accepts)
    {
    }
    ~TTestHandler() override { ++FLog.handlersFreed; }

    bool canProcess(TAppEvent &) override { return FAccepts; }
    // The line is logged before the action runs, so a handler whose action throws still shows up
    // in the log.
    void process(TAppEvent &event) override
    {
        auto &e = dynamic_cast<TTestEvent &>(event);
        FLog.lines.push_back(FName + ":" + e.name());
        e.answer += FName;
        if (action)
            action(e);
    }

    // Runs in the middle of a dispatch. Tests set it after registration, through the raw pointer
    // that add() returns.
    std::function<void(TTestEvent &)> action;

private:
    TLog &FLog;
    std::string FName;
    bool FAccepts;
};

class AppEventQueueTest : public ::testing::Test {
protected:
    // The queue owns the handler; the returned pointer is good only until the queue frees it. The
    // downcast relies on addHandler returning the object it was given.
    TTestHandler *add(const std::string &name, bool accepts = true)
    {
        return static_cast<TTestHandler *>(queue.addHandler(std::make_unique<TTestHandler>(log, name, accepts)));
    }
    std::unique_ptr<TTestEvent> event(const std::string &name, std::set<std::string> dismisses = {})
    {
        return std::make_unique<TTestEvent>(log, name, std::move(dismisses));
    }
    using Lines = std::vector<std::string>;

    // Declared before the queue so that it is destroyed after it: the queue's leftover events and
    // handlers still count themselves here.
    TLog log;
    TAppEventQueue queue;
};

TEST_F(AppEventQueueTest, NullEventsAreIgnored)
{
    add("h");
    queue.process(std::unique_ptr<TAppEvent>());
    queue.enqueue(std::unique_ptr<TAppEvent>());
    EXPECT_EQ(queue.queuedEventCount(), 0);
    queue.processQueuedEvents();
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AppEventQueueTest, DispatchesInRegistrationOrderToAcceptingHandlersOnly)
{
    add("h1");
    add("h2", false);
    add("h3");
    queue.process(event("e"));
    EXPECT_EQ(log.lines, (Lines{"h1:e", "h3:e"}));
    EXPECT_EQ(log.eventsFreed, 1);
}

TEST_F(AppEventQueueTest, EventKeptByPosterCarriesHandlerResults)
{
    add("a");
    add("b");
    // Passed by reference, so the poster keeps ownership and can read the answer after the
    // dispatch.
    TTestEvent kept(log, "q");
    queue.process(kept);
    EXPECT_EQ(kept.answer, "ab");
    EXPECT_EQ(log.eventsFreed, 0);
}

TEST_F(AppEventQueueTest, WithoutHandlersProcessOnlyFreesTheEvent)
{
    queue.process(event("e"));
    EXPECT_EQ(log.eventsFreed, 1);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AppEventQueueTest, HandlerListedTwiceSeesEventsTwiceAndIsFreedWithItsLastListing)
{
    TTestHandler *h = add("h");
    // Registering the same object again adds a listing, not a second owner.
    EXPECT_EQ(queue.addHandler(std::unique_ptr<TAppEventHandler>(h)), h);
    EXPECT_EQ(queue.handlerCount(), 2);
    queue.process(event("e"));
    EXPECT_EQ(log.lines, (Lines{"h:e", "h:e"}));

    // Takes away one listing only. The other still refers to the object, so it may not be freed
    // until the second removal.
    queue.removeHandler(h);
    EXPECT_EQ(log.handlersFreed, 0);
    log.lines.clear();
    queue.process(event("f"));
    EXPECT_EQ(log.lines, (Lines{"h:f"}));

    queue.removeHandler(h);
    EXPECT_EQ(log.handlersFreed, 1);
    EXPECT_EQ(queue.handlerCount(), 0);
}

TEST_F(AppEventQueueTest, RemovingUnregisteredHandlerChangesNothing)
{
    add("h");
    // Lives on the stack, so the queue must not try to free it.
    TTestHandler stranger(log, "x");
    queue.removeHandler(&stranger);
    queue.removeHandler(nullptr);
    EXPECT_EQ(queue.handlerCount(), 1);
    EXPECT_EQ(log.handlersFreed, 0);
}

TEST_F(AppEventQueueTest, EnqueueDropsOnlyTheQueuedEventsTheNewcomerDismisses)
{
    // The names in dismissed must all occur in queued, because the expected counts are computed
    // from the two sizes. With A, B, C queued and B dismissed, one event is freed on enqueue, 3 -
    // 1 + 1 = 3 remain, and four are freed after the drain.
    struct Case {
        const char *label;
        std::vector<std::string> queued;
        std::set<std::string> dismissed;
        Lines drained;
    };
    const Case cases[] = {
        {"dismisses all, none escapes", {"A", "B"}, {"A", "B"}, {"h:N"}},
        {"dismisses the middle one", {"A", "B", "C"}, {"B"}, {"h:A", "h:C", "h:N"}},
        {"dismisses nothing", {"A", "B"}, {}, {"h:A", "h:B", "h:N"}},
    };
    add("h");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Reset in place, because the handler registered above keeps a reference to this log
        // across all cases.
        log = TLog{};
        for (const std::string &name : c.queued)
            queue.enqueue(event(name));
        queue.enqueue(event("N", c.dismissed));
        EXPECT_EQ(log.eventsFreed, int(c.dismissed.size()));
        EXPECT_EQ(queue.queuedEventCount(), int(c.queued.size() - c.dismissed.size() + 1));
        EXPECT_TRUE(log.lines.empty());
        queue.processQueuedEvents();
        EXPECT_EQ(log.lines, c.drained);
        EXPECT_EQ(log.eventsFreed, int(c.queued.size() + 1));
        EXPECT_EQ(queue.queuedEventCount(), 0);
    }
}

TEST_F(AppEventQueueTest, QueuedEventIsNeverAskedToDismissTheNewcomer)
{
    add("h");
    // A could dismiss B, but A is already queued when B arrives, and only the arriving event has a
    // say.
    queue.enqueue(event("A", {"B"}));
    queue.enqueue(event("B"));
    queue.processQueuedEvents();
    EXPECT_EQ(log.lines, (Lines{"h:A", "h:B"}));
}

TEST_F(AppEventQueueTest, DrainOnEmptyQueueDoesNothing)
{
    add("h");
    queue.processQueuedEvents();
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AppEventQueueTest, NestedDrainReturnsAndOuterDrainContinues)
{
    TTestHandler *h = add("h");
    h->action = [&](TTestEvent &e) {
        if (e.name() == "A") {
            // The inner call returns at once while A is being dispatched. Were it to drain as
            // well, h:B would be logged before "nested returned".
            queue.processQueuedEvents();
            log.lines.push_back("nested returned");
        }
    };
    queue.enqueue(event("A"));
    queue.enqueue(event("B"));
    queue.processQueuedEvents();
    EXPECT_EQ(log.lines, (Lines{"h:A", "nested returned", "h:B"}));
}

TEST_F(AppEventQueueTest, EventQueuedDuringDrainIsDispatchedInTheSameDrain)
{
    TTestHandler *h = add("h");
    h->action = [&](TTestEvent &e) {
        // C joins behind B, and the running drain goes on until the queue is empty, so no second
        // call is needed.
        if (e.name() == "A")
            queue.enqueue(event("C"));
    };
    queue.enqueue(event("A"));
    queue.enqueue(event("B"));
    queue.processQueuedEvents();
    EXPECT_EQ(log.lines, (Lines{"h:A", "h:B", "h:C"}));
    EXPECT_EQ(log.eventsFreed, 3);
    EXPECT_EQ(queue.queuedEventCount(), 0);
}

TEST_F(AppEventQueueTest, EnqueueDuringDrainMayDismissTheRunningEventWithoutSkippingOthers)
{
    // D dismisses A (being dispatched, must stay alive) and B (not yet dispatched, covered by D).
    TTestHandler *h1 = add("h1");
    add("h2");
    // When h1 enqueues D, A is running and B and C wait. B is freed undispatched, while A has to
    // survive until h2 has seen it. Taking B out must not make the drain step over C, and D comes
    // last.
    h1->action = [&](TTestEvent &e) {
        if (e.name() == "A")
            queue.enqueue(event("D", {"A", "B"}));
    };
    queue.enqueue(event("A"));
    queue.enqueue(event("B"));
    queue.enqueue(event("C"));
    queue.processQueuedEvents();
    EXPECT_EQ(log.lines, (Lines{"h1:A", "h2:A", "h1:C", "h2:C", "h1:D", "h2:D"}));
    EXPECT_EQ(log.eventsFreed, 4);
    EXPECT_EQ(queue.queuedEventCount(), 0);
}

TEST_F(AppEventQueueTest, ExceptionDuringDrainEmptiesQueueAndAllowsTheNextDrain)
{
    TTestHandler *h = add("h");
    h->action = [](TTestEvent &e) {
        if (e.name() == "B")
            throw std::runtime_error("boom");
    };
    queue.enqueue(event("A"));
    queue.enqueue(event("B"));
    queue.enqueue(event("C"));
    EXPECT_THROW(queue.processQueuedEvents(), std::runtime_error);
    EXPECT_EQ(log.lines, (Lines{"h:A", "h:B"}));
    // A and B were dispatched; C was freed without reaching the handler.
    EXPECT_EQ(log.eventsFreed, 3);
    EXPECT_EQ(queue.queuedEventCount(), 0);

    // Shows that the failed drain did not leave the queue believing it is still draining, which
    // would turn this drain into a nested one that returns at once.
    queue.enqueue(event("E"));
    queue.processQueuedEvents();
    EXPECT_EQ(log.lines.back(), "h:E");
}

TEST_F(AppEventQueueTest, ExceptionInHandlerStopsDispatchAndStillFreesTheEvent)
{
    TTestHandler *h1 = add("h1");
    add("h2");
    h1->action = [](TTestEvent &) { throw std::runtime_error("boom"); };
    // The queue was handed ownership, so the event is freed although h2 never gets to see it.
    EXPECT_THROW(queue.process(event("e")), std::runtime_error);
    EXPECT_EQ(log.lines, (Lines{"h1:e"}));
    EXPECT_EQ(log.eventsFreed, 1);
    // The dispatch bookkeeping recovered: removal frees at once again.
    queue.removeHandler(h1);
    EXPECT_EQ(log.handlersFreed, 1);
}

TEST_F(AppEventQueueTest, HandlerRemovedDuringDispatchIsSkippedAndFreedAfterwards)
{
    struct Case {
        const char *label;
        int remover;  // index of the handler that removes
        int removed;  // index of the handler it removes
        Lines expected;
    };
    const Case cases[] = {
        {"removes a later handler", 0, 1, {"h0:e", "h2:e"}},
        {"removes itself", 1, 1, {"h0:e", "h1:e", "h2:e"}},
        {"removes an earlier handler", 2, 0, {"h0:e", "h1:e", "h2:e"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        log = TLog{};
        queue.removeHandlers();
        // Clearing the list has just counted the two handlers left over from the previous case, so
        // the counter starts again from zero.
        log.handlersFreed = 0;
        TTestHandler *h[3] = {add("h0"), add("h1"), add("h2")};
        TTestHandler *victim = h[c.removed];
        // In the second case the handler removes itself while its own action is running; freeing
        // it right away would destroy the function being executed.
        h[c.remover]->action = [&, victim](TTestEvent &) {
            queue.removeHandler(victim);
            // Not freed while the dispatch may still hold it.
            EXPECT_EQ(log.handlersFreed, 0);
        };
        queue.process(event("e"));
        // Removing h1 from h0 must skip h1 yet still reach h2, and removing h0 from h2 must not
        // make any handler run twice.
        EXPECT_EQ(log.lines, c.expected);
        EXPECT_EQ(log.handlersFreed, 1);
        EXPECT_EQ(queue.handlerCount(), 2);
    }
}

TEST_F(AppEventQueueTest, HandlerAddedDuringDispatchSeesTheCurrentEvent)
{
    TTestHandler *h = add("h");
    h->action = [&](TTestEvent &) {
        h->action = nullptr;
        add("late");
    };
    queue.process(event("e"));
    // The running dispatch also reaches handlers appended after it started.
    EXPECT_EQ(log.lines, (Lines{"h:e", "late:e"}));
}

TEST_F(AppEventQueueTest, RemoveHandlersDuringDispatchStopsTheRest)
{
    TTestHandler *h = add("h0");
    add("h1");
    // h1 is still waiting for its turn, so it is dropped without seeing the event. Both handlers
    // have been freed by the time process returns.
    h->action = [&](TTestEvent &) { queue.removeHandlers(); };
    queue.process(event("e"));
    EXPECT_EQ(log.lines, (Lines{"h0:e"}));
    EXPECT_EQ(log.handlersFreed, 2);
    EXPECT_EQ(queue.handlerCount(), 0);
}

TEST_F(AppEventQueueTest, NestedProcessWalksAllHandlersAgain)
{
    TTestHandler *h0 = add("h0");
    add("h1");
    // Unlike a nested drain, a nested process is carried out immediately: "inner" passes through
    // both handlers before h1 gets "outer". The name check stops h0 from recursing on "inner".
    h0->action = [&](TTestEvent &e) {
        if (e.name() == "outer")
            queue.process(event("inner"));
    };
    queue.process(event("outer"));
    EXPECT_EQ(log.lines, (Lines{"h0:outer", "h0:inner", "h1:inner", "h1:outer"}));
}

TEST(AppEventQueueLifetimeTest, DestructionFreesQueuedEventsAndHandlers)
{
    // Kept outside the block so that the counters can be read after the queue is gone. The two
    // queued events are freed without being dispatched.
    TLog log;
    {
        TAppEventQueue queue;
        queue.addHandler(std::make_unique<TTestHandler>(log, "h"));
        queue.enqueue(std::make_unique<TTestEvent>(log, "A"));
        queue.enqueue(std::make_unique<TTestEvent>(log, "B"));
    }
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(log.eventsFreed, 2);
    EXPECT_EQ(log.handlersFreed, 1);
}

TEST(AppEventQueueLifetimeTest, NotifierIsCalledForEveryEnqueue)
{
    TLog log;
    TAppEventQueue queue;
    int notified = 0;
    queue.setQueuedEventNotifier([&] { ++notified; });
    queue.enqueue(std::make_unique<TTestEvent>(log, "A"));
    // A null event is not queued and does not notify, so three calls give two notifications.
    queue.enqueue(std::unique_ptr<TAppEvent>());
    queue.enqueue(std::make_unique<TTestEvent>(log, "B"));
    EXPECT_EQ(notified, 2);
}

TEST(EmbeddedAppEventHandlerTest, ForwardsToBoundMethodsAndIsInertWithoutThem)
{
    TLog log;
    TTestEvent e(log, "e");
    TEmbeddedAppEventHandler handler;
    // With no method bound the handler accepts nothing.
    EXPECT_FALSE(handler.canProcess(e));
    handler.process(e); // nothing bound: no effect, no crash

    int processed = 0;
    handler.setOnEmbeddedAppEventCanProcess([](TAppEvent &ev) { return dynamic_cast<TTestEvent *>(&ev) != nullptr; });
    handler.setOnEmbeddedAppEventProcess([&](TAppEvent &) { ++processed; });
    TAppEventQueue queue;
    // The queue needs a handler it can own, so the bound functions are copied from the stack
    // object into a second one. A single process call then reaches the counter once.
    queue.addHandler(std::make_unique<TEmbeddedAppEventHandler>(handler.onEmbeddedAppEventCanProcess(),
                                                                handler.onEmbeddedAppEventProcess()));
    queue.process(e);
    EXPECT_EQ(processed, 1);
}

TEST(AppEventQueueGlobalTest, ExistsOnlyBetweenInitializeAndFinalize)
{
    // Needs a process in which the global queue has not been set up yet. Finalizing at the end
    // restores that state for other tests.
    ASSERT_FALSE(isAppEventQueueInitialized());
    EXPECT_THROW(appEventQueue(), std::runtime_error);
    initializeAppEventQueue();
    EXPECT_TRUE(isAppEventQueueInitialized());
    EXPECT_EQ(appEventQueue().queuedEventCount(), 0);
    finalizeAppEventQueue();
    EXPECT_FALSE(isAppEventQueueInitialized());
}

} // namespace
