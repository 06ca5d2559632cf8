#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"

struct TFloatPoint;

enum TCursorAction : uint8_t { caAny, caMove, caStartDraw, caEndDraw };

// One step of a tool's reaction to a cursor action (snapping, locks, status display, starting
// the tool's operation). A tool hands every action to its processors in turn.
class TCursorActionProcessor {
public:
    // Wants every action.
    TCursorActionProcessor() = default;
    explicit TCursorActionProcessor(TCursorAction supportedCursorAction)
        : FSupportedCursorAction(supportedCursorAction)
    {
    }
    virtual ~TCursorActionProcessor() = default;
    TCursorActionProcessor(const TCursorActionProcessor &) = delete;
    TCursorActionProcessor &operator=(const TCursorActionProcessor &) = delete;

    // projectPos is the cursor in project coordinates; a processor may change it for the
    // processors after it and for the tool.
    virtual void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) = 0;

    TCursorAction supportedCursorAction() const { return FSupportedCursorAction; }

protected:
    TCursorAction FSupportedCursorAction = caAny;
};

// Stands in a processor list for a processor that its tool keeps and frees itself (so the tool
// can still change its settings); freeing the list frees only the proxy.
class TCursorActionProcessorProxy : public TCursorActionProcessor {
public:
    explicit TCursorActionProcessorProxy(TCursorActionProcessor *targetProcessor);

    void process(TCursorAction cursorAction, TCursorDrawAction drawAction, TFloatPoint &projectPos) override;

private:
    TCursorActionProcessor *FTargetProcessor; // not owned
};

// A tool's processors, in the order they see an action; the list owns them.
using TCursorActionProcessorList = std::vector<std::unique_ptr<TCursorActionProcessor>>;

// Offers the action to every processor of the list that supports it (or any action), in order,
// all sharing one position variable, so an early processor's change reaches the later ones.
void dispatchCursorAction(const TCursorActionProcessorList &processors, TCursorAction cursorAction,
                          TCursorDrawAction drawAction, TFloatPoint &projectPos);
