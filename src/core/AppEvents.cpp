/*
 * Decides which queued events a newer one replaces, fills in the events that need more than a
 * plain constructor, and shows message pop-ups. TAppEventQueue::enqueue calls canDismiss on the
 * new event with each queued one; the overrides first test the class of the queued event, then
 * compare its values. The pop-up handler works the other way round, writing the user's answer into
 * the event it was given. Its registration needs an initialised queue and is undone by the
 * finalize function.
 */
#include "core/AppEvents.h"

namespace {

// The queue the handler was added to, so that shutdown removes it from that one only.
TAppEventQueue *messagePopupQueue = nullptr;
TAppEventHandler *messagePopupHandler = nullptr;

template <typename E>
const E *asEvent(const TAppEvent &event)
{
    // Gives null when the event is of another class, which the callers use as their type test.
    return dynamic_cast<const E *>(&event);
}

// E must be the caller's own class, since self arrives only as a TBrushEvent. A frame change thus
// never replaces a redefinition, even for the same brush.
template <typename E>
bool isSameBrushEvent(const TBrushEvent &self, const TAppEvent &other)
{
    const E *queued = asEvent<E>(other);
    return queued && queued->brush() == self.brush();
}

} // namespace

bool TUiUpdateEvent::canDismiss(const TAppEvent &other) const
{
    const auto *queued = asEvent<TUiUpdateEvent>(other);
    // A queued {ueLayers} is dropped for a new {ueLayers, ueDimensions}; in the opposite order
    // both stay, as the later one does not cover ueDimensions.
    return queued && queued->FElements.isSubsetOf(FElements);
}

bool TCursorUpdateEvent::canDismiss(const TAppEvent &other) const
{
    return asEvent<TCursorUpdateEvent>(other) != nullptr;
}

bool TRenderCanvasEvent::canDismiss(const TAppEvent &other) const
{
    const auto *queued = asEvent<TRenderCanvasEvent>(other);
    // The new area must cover the queued one; two areas that merely overlap both stay queued.
    return queued && FArea.isCovering(queued->FArea);
}

bool TCursorEvent::canDismiss(const TAppEvent &other) const
{
    const auto *queued = asEvent<TCursorEvent>(other);
    // Plain comparison: NaN (the empty position) equals nothing, itself included.
    return queued && queued->FEventType == FEventType && queued->FProjectPosition.Fx == FProjectPosition.Fx &&
           queued->FProjectPosition.Fy == FProjectPosition.Fy;
}

// --- TFrameModificationEvent ------------------------------------------------------------------

std::unique_ptr<TFrameModificationEvent> TFrameModificationEvent::createFor(TProject *project, const TRectangle &area,
                                                                            bool alphaEnabled, const QString &layerId,
                                                                            int32_t frameIndex, TCoverage coverage,
                                                                            bool processActiveFrameBackup)
{
    auto event = std::make_unique<TFrameModificationEvent>(project);
    event->addPixelModifiedArea(fctIndexedColor, area);
    // Without alpha, the alpha plane stays out of the set and its area stays empty.
    if (alphaEnabled)
        event->addPixelModifiedArea(fctAlpha, area);
    event->FLayerId = layerId;
    event->FFrameIndex = frameIndex;
    event->FCoverage = coverage;
    event->FProcessActiveFrameBackup = processActiveFrameBackup;
    return event;
}

void TFrameModificationEvent::addPixelModifiedArea(TFrameContainerType plane, const TRectangle &area)
{
    FPixelsModifiedPlanes.include(plane);
    // The array has two slots and the index is not checked, so plane must be 0 or 1. A second call
    // for the same plane keeps just the later area.
    FPixelsModifiedAreas[plane] = area;
}

// --- brushes ----------------------------------------------------------------------------------

bool TBrushRedefinitionEvent::canDismiss(const TAppEvent &other) const
{
    return isSameBrushEvent<TBrushRedefinitionEvent>(*this, other);
}

bool TBrushActiveFrameChangedEvent::canDismiss(const TAppEvent &other) const
{
    return isSameBrushEvent<TBrushActiveFrameChangedEvent>(*this, other);
}

bool TBrushPenTipRestoreRequiredEvent::canDismiss(const TAppEvent &other) const
{
    return isSameBrushEvent<TBrushPenTipRestoreRequiredEvent>(*this, other);
}

// --- status display ---------------------------------------------------------------------------

TObjectStartEndInfoEvent::TObjectStartEndInfoEvent(TFloatPoint startPosition, TFloatPoint endPosition)
    : FStartPosition(startPosition), FEndPosition(endPosition),
      FCenterPosition(
          TFloatPoint::from((startPosition.Fx + endPosition.Fx) / 2, (startPosition.Fy + endPosition.Fy) / 2))
{
}

// Converting to float points first keeps halves in the centre: coordinates that add up to 5 give
// 2.5, not 2.
TObjectStartEndInfoEvent::TObjectStartEndInfoEvent(TPoint startPosition, TPoint endPosition)
    : TObjectStartEndInfoEvent(TFloatPoint::from(startPosition), TFloatPoint::from(endPosition))
{
}

TObjectStartEndInfoEvent::TObjectStartEndInfoEvent(const TRectangle &rectangle)
    : TObjectStartEndInfoEvent(rectangle.getTopLeft(), rectangle.getBottomRight())
{
}

bool TObjectStartEndInfoEvent::isEmpty() const
{
    // One set position is enough to make this false. Two empty ends also give an empty centre,
    // because NaN carries through the midpoint sum.
    return FStartPosition.isEmpty() && FEndPosition.isEmpty() && FCenterPosition.isEmpty();
}

// Length and angle stay 0 and are not listed in the elements, so readers must test the elements
// before using them.
TObjectSizeInfoEvent::TObjectSizeInfoEvent(int32_t width, int32_t height)
    : FWidth(width), FHeight(height), FElements{osieSize}
{
}

TObjectSizeInfoEvent::TObjectSizeInfoEvent(TPoint size) : TObjectSizeInfoEvent(size.x, size.y) {}

TObjectSizeInfoEvent::TObjectSizeInfoEvent(const TRectangle &rectangle)
    : TObjectSizeInfoEvent(rectangle.width, rectangle.height)
{
}

TObjectSizeInfoEvent::TObjectSizeInfoEvent(int32_t width, int32_t height, int32_t length)
    : FWidth(width), FHeight(height), FLength(length), FElements{osieSize, osieLength}
{
}

// Only the type of the third argument separates this from the length overload: 45 sets the length,
// 45.0 the angle.
TObjectSizeInfoEvent::TObjectSizeInfoEvent(int32_t width, int32_t height, double angle)
    : FWidth(width), FHeight(height), FAngle(angle), FElements{osieSize, osieAngle}
{
}

bool TObjectSizeInfoEvent::canDismiss(const TAppEvent &other) const
{
    const auto *queued = asEvent<TObjectSizeInfoEvent>(other);
    // Equality, not a subset test: a queued event with just the size stays when one with size and
    // angle follows.
    return queued && queued->FElements == FElements;
}

bool TDrawingColorChangedEvent::canDismiss(const TAppEvent &other) const
{
    // The event carries no values, so one queued change stands for all earlier ones.
    return asEvent<TDrawingColorChangedEvent>(other) != nullptr;
}

// --- message pop-up ---------------------------------------------------------------------------

bool TMessagePopupEventHandler::canProcess(TAppEvent &event)
{
    return dynamic_cast<TMessagePopupEvent *>(&event) != nullptr;
}

void TMessagePopupEventHandler::process(TAppEvent &event)
{
    auto *popup = dynamic_cast<TMessagePopupEvent *>(&event);
    if (!popup)
        return;
    TMessageDlgRequest request;
    request.text = popup->text();
    request.dlgType = popup->msgDlgType();
    request.buttons = popup->msgDlgButtons();
    // The answer goes back inside the event, so the poster must still own it after the dispatch;
    // an event handed over as a unique_ptr is freed with its answer.
    popup->setMsgDlgResult(dialogService().messageDlg(request));
}

void registerMessagePopupEventHandler()
{
    // A second handler would show each message twice.
    if (messagePopupHandler)
        return;
    // Throws when no queue exists, before either pointer is set, so registration can be tried
    // again later.
    TAppEventQueue &queue = appEventQueue();
    messagePopupHandler = queue.addHandler(std::make_unique<TMessagePopupEventHandler>());
    messagePopupQueue = &queue;
}

void finalizeMessagePopupEventHandler()
{
    // The queue may have gone first; it freed the handler then.
    if (messagePopupHandler && isAppEventQueueInitialized() && &appEventQueue() == messagePopupQueue)
        messagePopupQueue->removeHandler(messagePopupHandler);
    // Cleared even when the queue is gone, so that a later registration adds a new handler instead
    // of returning early.
    messagePopupHandler = nullptr;
    messagePopupQueue = nullptr;
}
