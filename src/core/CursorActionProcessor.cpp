/*
 * Offers a cursor action to the processors of a list in turn, where a proxy forwards its calls to
 * a processor owned elsewhere.
 */
#include "core/CursorActionProcessor.h"

#include <stdexcept>

#include "core/FloatPoint.h"

TCursorActionProcessorProxy::TCursorActionProcessorProxy(TCursorActionProcessor *targetProcessor)
    : FTargetProcessor(targetProcessor)
{
    if (FTargetProcessor == nullptr)
        throw std::invalid_argument("cursor action processor proxy needs a target");
    // Copied once, so the proxy is picked for the same actions as its target. The target must
    // outlive the proxy.
    FSupportedCursorAction = FTargetProcessor->supportedCursorAction();
}

void TCursorActionProcessorProxy::process(TCursorAction cursorAction, TCursorDrawAction drawAction,
                                          TFloatPoint &projectPos)
{
    FTargetProcessor->process(cursorAction, drawAction, projectPos);
}

void dispatchCursorAction(const TCursorActionProcessorList &processors, TCursorAction cursorAction,
                          TCursorDrawAction drawAction, TFloatPoint &projectPos)
{
    for (const auto &processor : processors) {
        const TCursorAction supported = processor->supportedCursorAction();
        // caAny is a wildcard only on the processor's side.
        if (supported == cursorAction || supported == caAny)
            processor->process(cursorAction, drawAction, projectPos);
    }
}
