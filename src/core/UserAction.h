#pragma once

#include <cstdint>
#include <functional>

struct TMessageDlgRequest;

// One action of the user's from its start to its end: a menu command, a key's command, a tool's
// stroke, a dialog's OK. While it runs, the projects may be half changed, so:
// - a failure it reports (an error or warning with only an OK button) is held and shown when the
//   outermost action ends, once per text, with the projects whole again. A box opened in the middle
//   of a change runs an event loop of its own there, and what that loop runs (timers, the idle
//   work) would meet the half-changed project, sooner or later depending on the machine's speed;
// - what it opened and had to close (a job on the progress channel, the busy cursor, a bracket of
//   steps) is closed at its end if it was left open (an exception between the two ends), and the
//   user told once.
// Actions nest (a command run from a tool's key); a dialog the action opens runs its own event
// loop, whose messages are shown at once (a dialog's checks of what the user typed) unless the
// dialog's own OK runs an action of its own.
class TUserAction {
public:
    TUserAction();
    ~TUserAction();
    TUserAction(const TUserAction &) = delete;
    TUserAction &operator=(const TUserAction &) = delete;

    // Whether an action runs now (at any loop level).
    static bool running();
};

// What an action may open and must close registers how to tell what it opened and how to close
// it. mark answers a mark of what is open now, taken when the outermost action starts; openedSince
// answers how many of what is open now were opened after that mark and are not kept open on
// purpose by their owner (a tool's bracket of steps for its next drag); closeSince closes those,
// innermost first, and leaves what was open before the mark, or is kept, alone. Each closed one is
// logged; the user is told once per action that "something was left unfinished".
struct TOpenWorkKind {
    const char *name = "";
    std::function<int64_t()> mark;
    std::function<int32_t(int64_t mark)> openedSince;
    std::function<void(int64_t mark)> closeSince;
};
// A kind of nested work that opens and closes in order (a depth, a stack of jobs): its mark is the
// depth, and what the action opened is what lies beyond the depth at its start.
TOpenWorkKind nestedOpenWorkKind(const char *name, std::function<int32_t()> depth,
                                 std::function<void(int32_t keep)> closeFrom);
// Answers an id for removeOpenWorkKind.
int32_t registerOpenWorkKind(TOpenWorkKind kind);
void removeOpenWorkKind(int32_t id);
// How many things of every kind are open now and not kept open on purpose (tests: none once an
// action has ended).
int32_t openWorkCount();
// How many actions since the start had to have something closed for them (each one a fault of
// that action's code that the end covered).
int64_t actionsLeftUnfinishedCount();

// A press of the pointer is under way from the press to the release of its last button. Meanwhile
// the failures that the actions of the press and the drag held are kept past their ends and shown
// when the action that lets the last button go ends: a box shown with the button down would take
// the release, and whatever waits for it (a skipped press, a running tool) would wait on. Whoever
// sees the press end otherwise (a modal window taking over, the program losing the pointer) ends it
// too; the failures kept are then shown at the next action's end.
void beginPointerPress();
void endPointerPress();
bool pointerPressUnderWay();

// For a dialog service: whether the request is a failure report to hold until the running action
// ends. When it answers true the request was noted as shown (failureMessagesShownCount) and will be
// shown later; the service shows nothing now and answers OK.
bool holdFailureMessage(const TMessageDlgRequest &request);
// True while held messages are being shown at an action's end (they were counted when held).
bool showingHeldMessages();
