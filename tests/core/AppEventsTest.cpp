/*
 * Puts application events through a queue and checks which ones come out, what values the event
 * classes carry, and how a message pop-up gets its answer. The queue tests hand their events over
 * to a local queue, run it, and compare the addresses a recording handler noted with those
 * expected to survive. The pop-up tests use the global queue instead, which their fixture sets up
 * before and finalizes after each test, with a scripted dialog service giving the answers. Tests
 * of plain event data construct events directly and need no queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/AppEvents.h"
#include "core/GlobalDefinitions.h"

namespace {

// Records every event it sees, so that what survived in the queue can be told apart.
class TRecordingHandler : public TAppEventHandler {
public:
    // The vector is held by reference and the handler belongs to the queue, so a test must declare
    // its vector before the queue to have it outlive the handler.
    explicit TRecordingHandler(std::vector<const TAppEvent *> &seen) : FSeen(seen) {}
    // Accepting everything means that an event missing from the list was dropped by the queue and
    // not refused here.
    bool canProcess(TAppEvent &) override { return true; }
    // Only the address is noted. The queue owns the event, so the stored pointers are for
    // comparing and must not be dereferenced later.
    void process(TAppEvent &event) override { FSeen.push_back(&event); }

private:
    std::vector<const TAppEvent *> &FSeen;
};

// Brushes are only compared by identity; these addresses stand for two brush objects.
alignas(8) char brushStorageA;
alignas(8) char brushStorageB;
// There is no brush behind this pointer, just one char. It may be stored and compared, but an
// event that dereferenced it while being queued or processed would break these tests.
TBitmapBrush *const brushA = reinterpret_cast<TBitmapBrush *>(&brushStorageA);
TBitmapBrush *const brushB = reinterpret_cast<TBitmapBrush *>(&brushStorageB);

// A subclass: class tests in the dismissal rules must accept it.
class TDerivedUiUpdateEvent : public TUiUpdateEvent {
public:
    using TUiUpdateEvent::TUiUpdateEvent;
};

using TEventFactory = std::function<std::unique_ptr<TAppEvent>()>;

// Returns a factory instead of an event because the case table is a vector filled from an
// initializer list, which copies its elements: a std::function can be copied, a std::unique_ptr
// cannot.
template <typename E, typename... Args>
TEventFactory make(Args... args)
{
    // The arguments are captured by value, so the factory stays valid after make() returns and
    // each call builds a new event from the same values.
    return [=] { return std::unique_ptr<TAppEvent>(std::make_unique<E>(args...)); };
}

// Each case enqueues one event and then a second one, and states whether the second makes the
// first disappear. The later event survives in either case.
TEST(AppEventsTest, DismissalRulesThroughTheQueue)
{
    // The two points differ only by a quarter in y. Cut down to whole numbers both would be (1,
    // 2), so the "other position" case also shows that fractions count.
    const TFloatPoint p1 = TFloatPoint::from(1.5, 2.0);
    const TFloatPoint p2 = TFloatPoint::from(1.5, 2.25);
    // Two cursor events at the empty point must both stay, although they are built from the same
    // type and the same position value.
    const TFloatPoint empty = TFloatPoint::asEmpty();
    const TUiUpdateElementsSet layers{ueLayers};
    const TUiUpdateElementsSet layersAndSelection{ueLayers, ueLayerSelection};
    const TUiUpdateElementsSet selectionOnly{ueLayerSelection};
    // Only the addresses are used. Two different senders with equal element sets show that the
    // sender plays no part in the dismissal.
    static int senderA;
    static int senderB;

    struct Case {
        const char *name;
        TEventFactory queued;
        TEventFactory posted;
        // The direction matters: queued {ueLayers} is covered by posted {ueLayers,
        // ueLayerSelection} and goes, while the reverse order keeps both.
        bool dismissed;
    };
    // For rectangles the posted one must contain the queued one: 20 x 20 at (10, 10) lies inside
    // 100 x 100 at the origin, but at (90, 90) it reaches 110 and is kept. Size info goes by the
    // kinds of value, not the values: (3, 4) gives way to (7, 9), but not once an angle is added.
    // Several other classes, such as the message pop-up, are kept even when both events are
    // identical.
    const std::vector<Case> cases = {
        {"ui update: subset", make<TUiUpdateEvent>(layers), make<TUiUpdateEvent>(layersAndSelection), true},
        {"ui update: equal sets, other sender", make<TUiUpdateEvent>(static_cast<const void *>(&senderA), layers),
         make<TUiUpdateEvent>(static_cast<const void *>(&senderB), layers), true},
        {"ui update: disjoint", make<TUiUpdateEvent>(layers), make<TUiUpdateEvent>(selectionOnly), false},
        {"ui update: superset queued", make<TUiUpdateEvent>(layersAndSelection), make<TUiUpdateEvent>(layers),
         false},
        {"ui update: subclass queued", make<TDerivedUiUpdateEvent>(layers), make<TUiUpdateEvent>(layers), true},
        {"render: covered", make<TRenderCanvasEvent>(TRectangle::fromValues(10, 10, 20, 20)),
         make<TRenderCanvasEvent>(TRectangle::fromValues(0, 0, 100, 100)), true},
        {"render: overlapping only", make<TRenderCanvasEvent>(TRectangle::fromValues(90, 90, 20, 20)),
         make<TRenderCanvasEvent>(TRectangle::fromValues(0, 0, 100, 100)), false},
        {"render: larger queued", make<TRenderCanvasEvent>(TRectangle::fromValues(0, 0, 100, 100)),
         make<TRenderCanvasEvent>(TRectangle::fromValues(10, 10, 20, 20)), false},
        {"cursor update", make<TCursorUpdateEvent>(), make<TCursorUpdateEvent>(), true},
        {"cursor: same type and position", make<TCursorEvent>(ceEnter, p1), make<TCursorEvent>(ceEnter, p1), true},
        {"cursor: other type", make<TCursorEvent>(ceEnter, p1), make<TCursorEvent>(ceLeave, p1), false},
        {"cursor: other position", make<TCursorEvent>(ceMove, p1), make<TCursorEvent>(ceMove, p2), false},
        {"cursor: empty positions", make<TCursorEvent>(ceLeave, empty), make<TCursorEvent>(ceLeave, empty), false},
        {"brush redefinition: same brush", make<TBrushRedefinitionEvent>(brushA),
         make<TBrushRedefinitionEvent>(brushA), true},
        {"brush redefinition: other brush", make<TBrushRedefinitionEvent>(brushA),
         make<TBrushRedefinitionEvent>(brushB), false},
        {"brush redefinition: other brush event", make<TBrushActiveFrameChangedEvent>(brushA),
         make<TBrushRedefinitionEvent>(brushA), false},
        {"brush frame: same brush", make<TBrushActiveFrameChangedEvent>(brushA),
         make<TBrushActiveFrameChangedEvent>(brushA), true},
        {"brush frame: other brush", make<TBrushActiveFrameChangedEvent>(brushA),
         make<TBrushActiveFrameChangedEvent>(brushB), false},
        {"pen tip restore: same brush", make<TBrushPenTipRestoreRequiredEvent>(brushB),
         make<TBrushPenTipRestoreRequiredEvent>(brushB), true},
        {"pen tip restore: other brush", make<TBrushPenTipRestoreRequiredEvent>(brushB),
         make<TBrushPenTipRestoreRequiredEvent>(brushA), false},
        {"brush modification", make<TBrushModificationEvent>(brushA, false),
         make<TBrushModificationEvent>(brushA, false), false},
        {"brush to container", make<TBrushAddToCurrentContainerEvent>(brushA, true),
         make<TBrushAddToCurrentContainerEvent>(brushA, true), false},
        {"size info: same elements", make<TObjectSizeInfoEvent>(3, 4), make<TObjectSizeInfoEvent>(TPoint(7, 9)),
         true},
        {"size info: other elements", make<TObjectSizeInfoEvent>(3, 4, 45.0), make<TObjectSizeInfoEvent>(TPoint(7, 9)),
         false},
        {"drawing colour", make<TDrawingColorChangedEvent>(), make<TDrawingColorChangedEvent>(), true},
        {"colour under cursor", make<TColorUnderCursorChangedEvent>(1, 2), make<TColorUnderCursorChangedEvent>(1, 2),
         false},
        {"cursor position", make<TCursorPositionInfoEvent>(p1, false), make<TCursorPositionInfoEvent>(p1, false),
         false},
        {"start and end", make<TObjectStartEndInfoEvent>(p1, p2), make<TObjectStartEndInfoEvent>(p1, p2), false},
        {"project", make<TProjectEvent>(TProjectEventElementsSet{peActiveFrameChanged}, nullptr),
         make<TProjectEvent>(TProjectEventElementsSet{peActiveFrameChanged}, nullptr), false},
        {"frame modification", make<TFrameModificationEvent>(nullptr), make<TFrameModificationEvent>(nullptr), false},
        {"message popup", make<TMessagePopupEvent>(QStringLiteral("?"), mtConfirmation, TMsgDlgButtons{mbYes}),
         make<TMessagePopupEvent>(QStringLiteral("?"), mtConfirmation, TMsgDlgButtons{mbYes}), false},
        {"other class", make<TDrawingColorChangedEvent>(), make<TUiUpdateEvent>(layers), false},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the queue so that it is destroyed after the handler that refers to it.
        std::vector<const TAppEvent *> seen;
        TAppEventQueue queue;
        queue.addHandler(std::make_unique<TRecordingHandler>(seen));
        // Both events are created before either is enqueued. Were the second created after the
        // first had been deleted, it could get the same address, and the comparison could no
        // longer tell them apart.
        std::unique_ptr<TAppEvent> queued = c.queued();
        std::unique_ptr<TAppEvent> posted = c.posted();
        // The addresses have to be taken now, as the unique pointers are null once they are moved
        // into the queue.
        const TAppEvent *queuedRaw = queued.get();
        const TAppEvent *postedRaw = posted.get();
        queue.enqueue(std::move(queued));
        queue.enqueue(std::move(posted));
        // Counted before anything is processed, which shows that the dismissal happens while
        // enqueuing.
        EXPECT_EQ(queue.queuedEventCount(), c.dismissed ? 1 : 2);
        queue.processQueuedEvents();
        // Survivors are expected in the order in which they were enqueued.
        const std::vector<const TAppEvent *> expected = c.dismissed
                                                            ? std::vector<const TAppEvent *>{postedRaw}
                                                            : std::vector<const TAppEvent *>{queuedRaw, postedRaw};
        EXPECT_EQ(seen, expected);
    }
}

// Four events go in and the last covers the first and the third. The one between them shares no
// element with it, so the search may stop neither at the first match nor at the first mismatch.
TEST(AppEventsTest, UiUpdateDismissesEveryCoveredEventInTheQueue)
{
    std::vector<const TAppEvent *> seen;
    TAppEventQueue queue;
    queue.addHandler(std::make_unique<TRecordingHandler>(seen));
    queue.enqueue(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueLayers}));
    auto keptEvent = std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueColorPalettes});
    const TAppEvent *kept = keptEvent.get();
    queue.enqueue(std::move(keptEvent));
    // Covers neither event before it, so three are waiting when the last one arrives.
    queue.enqueue(std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueLayerSelection}));
    auto lastEvent = std::make_unique<TUiUpdateEvent>(TUiUpdateElementsSet{ueLayers, ueLayerSelection, ueDimensions});
    const TAppEvent *last = lastEvent.get();
    queue.enqueue(std::move(lastEvent));
    EXPECT_EQ(queue.queuedEventCount(), 2);
    queue.processQueuedEvents();
    EXPECT_EQ(seen, (std::vector<const TAppEvent *>{kept, last}));
}

TEST(AppEventsTest, UiUpdateCarriesSenderAndElements)
{
    static int sender;
    const TUiUpdateEvent withSender(&sender, TUiUpdateElementsSet{uePatternDrawingModeChanged});
    EXPECT_EQ(withSender.sender(), &sender);
    EXPECT_TRUE(withSender.elements().contains(uePatternDrawingModeChanged));
    EXPECT_EQ(withSender.elements().count(), 1u);
    // Pins the numeric values of two enumerators: inserting or removing one ahead of them shifts
    // the number and fails here.
    EXPECT_EQ(int(uePatternDrawingModeChanged), 39);
    EXPECT_EQ(int(peFloatingSelectionStateChanged), 10);

    const TUiUpdateEvent withoutSender(TUiUpdateElementsSet{ueAllProjectElements});
    EXPECT_EQ(withoutSender.sender(), nullptr);
}

TEST(AppEventsTest, FrameModificationAreasAndPlanes)
{
    TFrameModificationEvent event(nullptr);
    // With nothing but a null first argument the frame index is -1 and the layer id is empty.
    EXPECT_EQ(event.frameIndex(), -1);
    EXPECT_TRUE(event.layerId().isEmpty());
    EXPECT_TRUE(event.pixelModifiedPlanes().isEmpty());
    // Asking for a plane that has no recorded area is allowed and gives the empty rectangle.
    EXPECT_EQ(event.getPixelModifiedArea(fctIndexedColor), TRectangle::emptyRectangle());
    EXPECT_EQ(event.getPixelModifiedArea(fctAlpha), TRectangle::emptyRectangle());
    EXPECT_EQ(event.coverage(), TFrameModificationEvent::coDefinedFrame);
    EXPECT_FALSE(event.processActiveFrameBackup());

    // The second area replaces the first; no union.
    event.addPixelModifiedArea(fctAlpha, TRectangle::fromValues(0, 0, 5, 5));
    event.addPixelModifiedArea(fctAlpha, TRectangle::fromValues(10, 10, 2, 2));
    EXPECT_EQ(event.pixelModifiedPlanes(), TPlaneTypeSet{fctAlpha});
    EXPECT_EQ(event.getPixelModifiedArea(fctAlpha), TRectangle::fromValues(10, 10, 2, 2));
    EXPECT_EQ(event.getPixelModifiedArea(fctIndexedColor), TRectangle::emptyRectangle());

    EXPECT_FALSE(event.isColorModifiedArea(fctIndexedColor));
    // Colour changes are recorded per plane too, but in a state of their own: marking the indexed
    // plane leaves the pixel planes at {fctAlpha}.
    event.addColorModified(fctIndexedColor);
    EXPECT_TRUE(event.isColorModifiedArea(fctIndexedColor));
    EXPECT_FALSE(event.isColorModifiedArea(fctAlpha));
    EXPECT_EQ(event.pixelModifiedPlanes(), TPlaneTypeSet{fctAlpha}) << "colour changes are kept apart";
}

// The third argument of createFor() decides about the alpha plane: false records the area for the
// indexed plane only, true records the same area for both.
TEST(AppEventsTest, FrameModificationCommonFactoryMarksAlphaOnlyWhenEnabled)
{
    const TRectangle area = TRectangle::fromValues(3, 4, 5, 6);
    auto colourOnly = TFrameModificationEvent::createFor(nullptr, area, false, QStringLiteral("layer-1"), 7,
                                                         TFrameModificationEvent::coDefinedFrame, true);
    EXPECT_EQ(colourOnly->pixelModifiedPlanes(), TPlaneTypeSet{fctIndexedColor});
    EXPECT_EQ(colourOnly->getPixelModifiedArea(fctIndexedColor), area);
    EXPECT_EQ(colourOnly->getPixelModifiedArea(fctAlpha), TRectangle::emptyRectangle());
    EXPECT_EQ(colourOnly->layerId(), QStringLiteral("layer-1"));
    EXPECT_EQ(colourOnly->frameIndex(), 7);
    EXPECT_TRUE(colourOnly->processActiveFrameBackup());

    // Turns the alpha flag, the coverage and the backup flag the other way round from the first
    // call, so that a value fixed inside the factory would show.
    auto withAlpha = TFrameModificationEvent::createFor(nullptr, area, true, QString(), -1,
                                                        TFrameModificationEvent::coAllFramesOfAllLayers, false);
    EXPECT_EQ(withAlpha->pixelModifiedPlanes(), (TPlaneTypeSet{fctIndexedColor, fctAlpha}));
    EXPECT_EQ(withAlpha->getPixelModifiedArea(fctAlpha), area);
    EXPECT_EQ(withAlpha->coverage(), TFrameModificationEvent::coAllFramesOfAllLayers);
    EXPECT_FALSE(withAlpha->processActiveFrameBackup());
}

TEST(AppEventsTest, ObjectStartEndInfo)
{
    const TObjectStartEndInfoEvent fromRectangle(TRectangle::fromValues(2, 3, 4, 5));
    EXPECT_TRUE(fromRectangle.startPosition().equals(TFloatPoint::from(2, 3)));
    // The end is the last pixel inside the rectangle, not the one after it: 2 + 4 - 1 = 5 and 3 +
    // 5 - 1 = 7.
    EXPECT_TRUE(fromRectangle.endPosition().equals(TFloatPoint::from(5, 7)));
    // The centre is the mean of start and end: (2 + 5) / 2 = 3.5 and (3 + 7) / 2 = 5.
    EXPECT_TRUE(fromRectangle.centerPosition().equals(TFloatPoint::from(3.5, 5)));
    EXPECT_FALSE(fromRectangle.isEmpty());

    // The ends need not be ordered: y falls from 0.5 to -0.5 here, and the centre is still the
    // mean, (0.5, 0).
    const TObjectStartEndInfoEvent fromFloats(TFloatPoint::from(-1.0, 0.5), TFloatPoint::from(2.0, -0.5));
    EXPECT_TRUE(fromFloats.centerPosition().equals(TFloatPoint::from(0.5, 0.0)));

    EXPECT_TRUE(TObjectStartEndInfoEvent().isEmpty());
    // The integer "no point" converts to the empty point.
    const TObjectStartEndInfoEvent undefinedEnds(undefinedPoint, undefinedPoint);
    EXPECT_TRUE(undefinedEnds.isEmpty());
    // One defined end is not empty.
    const TObjectStartEndInfoEvent oneEnd(TPoint(1, 1), undefinedPoint);
    EXPECT_FALSE(oneEnd.isEmpty());

    EXPECT_TRUE(TCursorPositionInfoEvent().isEmpty());
    const TCursorPositionInfoEvent position(TFloatPoint::from(1.25, 2), true);
    EXPECT_FALSE(position.isEmpty());
    EXPECT_TRUE(position.showFraction());
}

TEST(AppEventsTest, ObjectSizeInfoConstructors)
{
    // The event is a direct member and the table a plain array, so each temporary initialises its
    // element in place. A vector filled from a list would need copies.
    struct Case {
        const char *name;
        TObjectSizeInfoEvent event;
        int32_t width, height, length;
        double angle;
        // Tells which values were given; the others read as 0. The type of the third argument
        // selects the meaning: the integer 5 is a length, the double 33.5 an angle.
        TObjectSizeInfoElements elements;
    };
    // Built in place: events cannot be copied.
    const Case cases[] = {
        {"default", TObjectSizeInfoEvent(), 0, 0, 0, 0.0, {}},
        {"width and height", TObjectSizeInfoEvent(3, 4), 3, 4, 0, 0.0, {osieSize}},
        {"point", TObjectSizeInfoEvent(TPoint(7, 9)), 7, 9, 0, 0.0, {osieSize}},
        {"rectangle", TObjectSizeInfoEvent(TRectangle::fromValues(-5, 2, 6, 8)), 6, 8, 0, 0.0, {osieSize}},
        {"length", TObjectSizeInfoEvent(3, 4, 5), 3, 4, 5, 0.0, {osieSize, osieLength}},
        {"angle", TObjectSizeInfoEvent(3, 4, 33.5), 3, 4, 0, 33.5, {osieSize, osieAngle}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.width(), c.width);
        EXPECT_EQ(c.event.height(), c.height);
        EXPECT_EQ(c.event.length(), c.length);
        // Exact comparison works because 0.0 and 33.5 are stored as doubles without rounding.
        EXPECT_EQ(c.event.angle(), c.angle);
        EXPECT_EQ(c.event.elements(), c.elements);
    }
}

// The message pop-up handler asks through the dialog service and hands the answer back.
class MessagePopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure leaves SetUp() before a second queue is initialised. GoogleTest then skips the
        // test body but still calls TearDown().
        ASSERT_FALSE(isAppEventQueueInitialized()) << "a test before this one left the global queue behind";
        initializeAppEventQueue();
    }
    void TearDown() override
    {
        // Runs after every test of the fixture, so it has to cope with a handler that was never
        // registered or is already finalized.
        finalizeMessagePopupEventHandler();
        finalizeAppEventQueue();
    }

    TScriptedDialogService FDialogs;
    // Must stay below FDialogs: it takes that object's address, and members are destroyed in
    // reverse order, so the installer goes first.
    TDialogServiceInstaller FInstaller{&FDialogs};
};

TEST_F(MessagePopupTest, AnswerComesBackThroughTheEvent)
{
    registerMessagePopupEventHandler();
    // The repeated call is intended: registering again must not add a second handler, which would
    // ask the user twice.
    registerMessagePopupEventHandler();
    EXPECT_EQ(appEventQueue().handlerCount(), 1) << "registered once";

    // The answer has to be waiting before the event is processed, because the dialog is asked
    // during process().
    FDialogs.queueMessageResult(mrYes);
    TMessagePopupEvent event(QStringLiteral("Create 300 tiles?"), mtConfirmation, TMsgDlgButtons{mbYes, mbNo});
    EXPECT_EQ(event.msgDlgResult(), 0);
    // Passed by reference, so the test keeps the event and can read the result from it afterwards.
    appEventQueue().process(event);
    EXPECT_EQ(event.msgDlgResult(), mrYes);

    // An assertion rather than an expectation, since front() on an empty list is undefined.
    ASSERT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);
    const TMessageDlgRequest &asked = FDialogs.calls().front().message;
    EXPECT_EQ(asked.text, QStringLiteral("Create 300 tiles?"));
    EXPECT_EQ(asked.dlgType, mtConfirmation);
    EXPECT_EQ(asked.buttons, (TMsgDlgButtons{mbYes, mbNo}));

    // Other events do not reach the dialog service.
    appEventQueue().process(std::make_unique<TDrawingColorChangedEvent>());
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 1u);

    // A different answer for the second event shows that the result belongs to the dialog just
    // asked and is not left over from the first.
    FDialogs.queueMessageResult(mrNo);
    TMessagePopupEvent second(QStringLiteral("Again?"), mtWarning, TMsgDlgButtons{mbYes, mbNo});
    appEventQueue().process(second);
    EXPECT_EQ(second.msgDlgResult(), mrNo);
}

TEST_F(MessagePopupTest, WithoutTheHandlerTheResultStaysZero)
{
    TMessagePopupEvent unanswered(QStringLiteral("Anyone?"), mtInformation, TMsgDlgButtons{mbOK});
    // Processing without a handler is allowed and leaves the result at 0, which thus means "not
    // answered".
    appEventQueue().process(unanswered);
    EXPECT_EQ(unanswered.msgDlgResult(), 0);

    registerMessagePopupEventHandler();
    // Finalizing takes the handler out of the living queue, so the same event again stays
    // unanswered.
    finalizeMessagePopupEventHandler();
    EXPECT_EQ(appEventQueue().handlerCount(), 0);
    appEventQueue().process(unanswered);
    EXPECT_EQ(unanswered.msgDlgResult(), 0);
    EXPECT_EQ(FDialogs.callCount(TScriptedDialogService::ckMessageDlg), 0u);
}

TEST_F(MessagePopupTest, ShutdownAfterTheQueueIsGoneIsHarmless)
{
    registerMessagePopupEventHandler();
    // The reverse of the order in TearDown(): the queue goes first, and finalizing the handler
    // afterwards must not touch it.
    finalizeAppEventQueue();
    finalizeMessagePopupEventHandler();
    // A new queue gets a new handler.
    initializeAppEventQueue();
    // Had the registration for the old queue been remembered, this call would do nothing and the
    // count would stay 0.
    registerMessagePopupEventHandler();
    EXPECT_EQ(appEventQueue().handlerCount(), 1);
}

} // namespace
