/*
 * Drives a four-point transformation handler the way a user would, with cursor events on its
 * elements and held or toggled keys, and checks the quad, cursor, hint and notifications that come
 * out. The fixture builds a new handler over the same small quad for each case and records what
 * its callbacks report. Most cases are rows of a table: the expected quad is made by applying one
 * quad operation to a copy of the state before the input, or is given as plain numbers. A case
 * needs its handler first, then its held keys, then the drag, because the handler is replaced
 * while the keys and the recorded reports carry over.
 */
#include "tools/FourPointTransformationHandler.h"

#include "core/AppEventQueue.h"
#include "core/KeyboardShortcutLookup.h"
#include "core/WidgetTestApplication.h"
#include "platform/InputUtils.h"
#include "tools/ToolTestInput.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using THandler = TFourPointTransformationHandler;
using TQuad = TFourPointTransformation;

using tooltest::TShortcutTable;

// These codes tie the shortcut table filled in SetUp to the keys pressed in the shortcut test; a
// code changed in only one of the two places would make the handler find no shortcut.
constexpr uint16_t vkR = 'R';
constexpr uint16_t vkH = 'H';
constexpr uint16_t vkQ = 'Q';

// Counts what the handler asks of its canvas elements.
struct TElementLog {
    // Written by the factory lambda of the last test, not by the elements, since the handle set is
    // an argument of the factory.
    TQuad::THandleTypeSet handles;
    // Grows with each position update and is not reset between handlers, so a test compares it
    // with a value read earlier.
    int applied = 0;
    TFloatPoint lastTopLeft = TFloatPoint::asEmpty();
    bool handlesVisible = false;
    bool edgeLinesVisible = false;
    bool interactionVisible = false;
    bool enabled = false;
};

// Writes into a log it does not own. The handler owns the elements, so the log has to outlive the
// handler, or a call made while the handler goes down would write through a dangling reference.
class TLoggingElements : public IFourPointTransformationElements {
public:
    explicit TLoggingElements(TElementLog &log) : FLog(log) {}
    void addToStack(TCanvasElementStack &) override {}
    void removeFromStack(TCanvasElementStack &) override {}
    void setHandlesVisibility(bool visible) override { FLog.handlesVisible = visible; }
    void setEdgeLinesVisibility(bool visible) override { FLog.edgeLinesVisible = visible; }
    void setInteractionElementVisibility(bool visible) override { FLog.interactionVisible = visible; }
    void setEnabled(bool enabled) override { FLog.enabled = enabled; }
    void applyPositions(const TFourPointTransformation &transformation) override
    {
        // The transformation comes by reference, so the one position of interest is copied out
        // during the call.
        ++FLog.applied;
        FLog.lastTopLeft = transformation.getPosition(TQuad::hetTopLeft);
    }

private:
    TElementLog &FLog;
};

// Each case gets a handler over an 11 x 11 quad whose corners lie on the pixel centres from
// (10.5, 10.5) to (20.5, 20.5), its reference point docked at the centre (15.5, 15.5). Keys are
// held through the application, so the input utilities see them as the user's.
class FourPointTransformationHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        // The queue may already exist when the fixture starts. It is created here only if absent,
        // and the flag makes TearDown finalize only a queue this fixture created.
        if (!isAppEventQueueInitialized()) {
            initializeAppEventQueue();
            FOwnsEventQueue = true;
        }
        initializeInputUtils();
        // Key state is shared by the whole process; clearing it keeps a key held in an earlier
        // test from acting as a modifier here.
        TInputUtils::clearTrackedState();
        // Registers the address of a fixture member, so TearDown has to unregister it before the
        // fixture is destroyed.
        setKeyboardShortcutLookup(&FShortcuts);
        // The three entries cover the three kinds of action under test: Shift+R moves right by 10,
        // H flips and Q turns by 5 degrees. R without Shift is left unbound on purpose of the test
        // that expects it to be refused.
        FShortcuts.table["shortCutMoveObjectRight10px"] = shortCutOfKey(vkR, TShiftState{ssShift});
        FShortcuts.table["miFlipFramesHorizontal"] = shortCutOfKey(vkH, {});
        FShortcuts.table["shortCutRotateObjectCounterClockwise5"] = shortCutOfKey(vkQ, {});
    }
    void TearDown() override
    {
        // The handler goes first, while the factory, the shortcut table, the input utilities and
        // the event queue it may use are all still there.
        handler.reset();
        // The last test registers a factory that refers to its own local log; removing it here
        // keeps a later handler from calling into a dead stack frame.
        setFourPointTransformationElementsFactory({});
        setKeyboardShortcutLookup(nullptr);
        TInputUtils::clearTrackedState();
        finalizeInputUtils();
        if (FOwnsEventQueue)
            finalizeAppEventQueue();
    }

    // Replaces the current handler, so a reference returned by an earlier call dangles afterwards.
    // The recorded reports and the change counter are not reset; tests that count them clear the
    // list or compare with an earlier value.
    THandler &make(THandler::TMode mode)
    {
        handler = std::make_unique<THandler>(nullptr, mode);
        // The origin 10 and size 11 cover pixels 10 to 20, whose centres run from 10 + 0.5 = 10.5
        // to 10 + 11 - 0.5 = 20.5.
        handler->setup(nullptr, TFloatPoint{10, 10}, TPoint(11, 11), TPoint(11, 11));
        handler->OnTansformationChangeFinalized = [this](const TQuad &previous) {
            // The callback receives the state before the change by reference, so a clone is stored
            // for checks made after the drag.
            finalized.push_back(previous.clone());
        };
        handler->onTransformationChanged = [this](const TQuad &, const TQuad &) { ++changes; };
        return *handler;
    }
    const TQuad &quad() const { return handler->transformation(); }
    TFloatPoint corner(TQuad::THandleType handle) const { return quad().getPosition(handle); }

    // Sets the complete set of held keys rather than adding to it: the old state is cleared, then
    // one press per key is sent without a release. An empty list therefore means that no modifier
    // is down.
    void hold(const std::vector<Qt::Key> &keys)
    {
        TInputUtils::clearTrackedState();
        for (Qt::Key key : keys) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            // The target is a bare object that does nothing with the key. Sending through
            // QCoreApplication matters because application event filters then see the press.
            QCoreApplication::sendEvent(&FKeyTarget, &event);
        }
    }

    // Hovers onto the element, presses, moves to each position and releases at the last.
    void drag(TQuad::THandleType element, TFloatPoint from, const std::vector<TFloatPoint> &path,
              TExtendedMouseButton button = embLeft, TShiftState releaseShift = {})
    {
        handler->elementCursorEnter(element, from);
        handler->elementCursorMove(element, from);
        // The press carries an empty shift state, so during the drag modifiers can only come from
        // the keys set by hold().
        handler->elementCursorDown(element, from, button, {});
        for (TFloatPoint position : path)
            handler->elementCursorMove(element, position);
        // With an empty path this is a click without movement, released where it was pressed. The
        // shift state of the release is separate from the held keys and has to be passed by a test
        // that depends on it.
        handler->elementCursorUp(element, path.empty() ? from : path.back(), button, releaseShift);
    }

    static void expectNear(TFloatPoint actual, TFloatPoint expected, double tolerance = 1e-9)
    {
        EXPECT_NEAR(actual.Fx, expected.Fx, tolerance);
        EXPECT_NEAR(actual.Fy, expected.Fy, tolerance);
    }
    static void expectSameQuad(const TQuad &actual, const TQuad &expected)
    {
        // Only the four corners are compared; a difference in the reference point or its docking
        // needs a check of its own.
        for (TQuad::THandleType h : {TQuad::hetTopLeft, TQuad::hetTopRight, TQuad::hetBottomRight, TQuad::hetBottomLeft})
            expectNear(actual.getPosition(h), expected.getPosition(h));
    }
    // A point at the given angle (degrees, counter-clockwise on the screen) around the centre.
    static TFloatPoint onCircle(double degrees, double radius = 20)
    {
        const double radians = degrees * std::numbers::pi / 180;
        // The sine is subtracted because y grows downwards: 90 degrees gives (15.5, -4.5), above
        // the centre. The default radius of 20 lies well outside the quad, whose corners are about
        // 7.07 from the centre.
        return TFloatPoint{15.5 + radius * std::cos(radians), 15.5 - radius * std::sin(radians)};
    }

    bool FOwnsEventQueue = false;
    TShortcutTable FShortcuts;
    QObject FKeyTarget;
    std::unique_ptr<THandler> handler;
    // Quads as they were before each finalized change, oldest first; the size tells how many
    // changes were finalized.
    std::vector<std::unique_ptr<TQuad>> finalized;
    // Counts change notifications over all handlers of one test, so it is only meaningful as a
    // difference.
    int changes = 0;
};

using TQuadOperation = std::function<void(TQuad &)>;

// One row of a drag table. A nullptr in the last column becomes an empty std::function, which the
// loops test before calling it.
struct TDragCase {
    const char *name;
    THandler::TMode mode;
    std::vector<Qt::Key> keys;
    TQuadOperation expected; // applied to the press state; empty: the drag changes nothing
};

} // namespace

// Checks which quad operation each mode and modifier set selects, not the geometry of the
// operation, since the expected quad comes from the same operations. The numbers of the plain
// resize are pinned down separately at the end.
TEST_F(FourPointTransformationHandlerTest, CornerDragFollowsModeAndModifiers)
{
    const TQuad::THandleType h = TQuad::hetBottomRight;
    const TFloatPoint target{24.5, 22.5};
    const TDragCase cases[] = {
        {"free, none", THandler::fptmFree, {}, [&](TQuad &q) { q.moveCornerPointScaling(h, target); }},
        {"free, Shift", THandler::fptmFree, {Qt::Key_Shift},
         [&](TQuad &q) { q.moveCornerPointProportionalScaling(h, target); }},
        {"free, Alt", THandler::fptmFree, {Qt::Key_Alt},
         [&](TQuad &q) { q.moveCornerPointCenterScaled(h, target, false); }},
        {"free, Shift+Alt", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Alt},
         [&](TQuad &q) { q.moveCornerPointCenterScaled(h, target, true); }},
        {"free, Ctrl", THandler::fptmFree, {Qt::Key_Control}, [&](TQuad &q) { q.moveCornerPointFreely(h, target); }},
        {"free, Shift+Ctrl", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Control},
         [&](TQuad &q) { q.moveCornerPointOnNearesNeibourEdge(h, target); }},
        {"free, Alt+Ctrl", THandler::fptmFree, {Qt::Key_Alt, Qt::Key_Control},
         [&](TQuad &q) { q.moveCornerPointDiagonalInverted(h, target); }},
        {"free, Shift+Alt+Ctrl", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Control},
         [&](TQuad &q) { q.moveCornerPointEdgeSymmetric(h, target); }},
        {"resize, Shift", THandler::fptmResizeOnly, {Qt::Key_Shift},
         [&](TQuad &q) { q.moveCornerPointProportionalScaling(h, target); }},
        {"resize, Ctrl", THandler::fptmResizeOnly, {Qt::Key_Control}, nullptr},
        {"orthogonal, Alt", THandler::fptmOrthogonalResizeAndCenteredRotateOnly, {Qt::Key_Alt},
         [&](TQuad &q) { q.moveCornerPointCenterScaled(h, target, false); }},
        {"orthogonal, Alt+Ctrl", THandler::fptmOrthogonalResizeAndCenteredRotateOnly,
         {Qt::Key_Alt, Qt::Key_Control}, nullptr},
        {"rotate only", THandler::fptmRotateOnly, {}, nullptr},
        {"skew only", THandler::fptmSkewOnly, {}, nullptr},
    };
    // The modifiers are tried in all eight combinations in free mode. In the other modes a
    // combination the mode does not offer has to leave the quad alone instead of falling back to a
    // plain resize.
    for (const TDragCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.mode);
        hold(c.keys);
        // The copy has to be taken before the drag, because the expected operation applies to the
        // state at the press.
        const std::unique_ptr<TQuad> expected = quad().clone();
        if (c.expected)
            c.expected(*expected);
        // The list outlives the handler of the previous row, so without this the count below would
        // include that row's change.
        finalized.clear();
        // The detour over (30, 30) shows that intermediate positions leave no trace: the result
        // has to equal a single operation from the press state straight to the target.
        drag(h, corner(h), {TFloatPoint{30, 30}, target});
        expectSameQuad(quad(), *expected);
        // One undo-able change per changing drag, carrying the state at the press.
        ASSERT_EQ(finalized.size(), c.expected ? 1u : 0u);
        if (c.expected)
            expectNear(finalized[0]->getPosition(h), TFloatPoint{20.5, 20.5});
    }

    // The plain drag of an axis-aligned quad keeps the opposite corner and the right angles.
    make(THandler::fptmFree);
    // Makes the check independent of the keys held by the last table row.
    hold({});
    drag(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5}, {target});
    expectNear(corner(TQuad::hetTopLeft), TFloatPoint{10.5, 10.5});
    // Dragging the bottom-right corner from (20.5, 20.5) to (24.5, 22.5) gives the top-right
    // corner the new x and its old y, and the bottom-left corner the new y and its old x.
    expectNear(corner(TQuad::hetTopRight), TFloatPoint{24.5, 10.5});
    expectNear(corner(TQuad::hetBottomLeft), TFloatPoint{10.5, 22.5});
}

// Edges read the modifiers differently from corners. Shift counts only together with Ctrl, where
// it slides the edge along itself, and Alt sets the last argument of the Ctrl operations to true.
// Resize mode refuses Ctrl alone but accepts Shift+Ctrl, and skew mode slides without any
// modifier.
TEST_F(FourPointTransformationHandlerTest, EdgeDragFollowsModeAndModifiers)
{
    const TQuad::THandleType h = TQuad::hetRightCenter;
    const TFloatPoint target{26.5, 18.5};
    const TDragCase cases[] = {
        {"free, none", THandler::fptmFree, {}, [&](TQuad &q) { q.moveEdgeOnDiagonal(h, target); }},
        {"free, Shift alone is ignored", THandler::fptmFree, {Qt::Key_Shift},
         [&](TQuad &q) { q.moveEdgeOnDiagonal(h, target); }},
        {"free, Shift+Ctrl", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Control},
         [&](TQuad &q) { q.moveEdgeCenterOnEdge(h, target, false); }},
        {"free, Alt", THandler::fptmFree, {Qt::Key_Alt}, [&](TQuad &q) { q.moveEdgesCenterPointScaled(h, target); }},
        {"free, Shift+Alt", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Alt},
         [&](TQuad &q) { q.moveEdgesCenterPointScaled(h, target); }},
        {"free, Ctrl", THandler::fptmFree, {Qt::Key_Control},
         [&](TQuad &q) { q.moveEdgeCenterFreely(h, target, false); }},
        {"free, Alt+Ctrl", THandler::fptmFree, {Qt::Key_Alt, Qt::Key_Control},
         [&](TQuad &q) { q.moveEdgeCenterFreely(h, target, true); }},
        {"free, Shift+Alt+Ctrl", THandler::fptmFree, {Qt::Key_Shift, Qt::Key_Alt, Qt::Key_Control},
         [&](TQuad &q) { q.moveEdgeCenterOnEdge(h, target, true); }},
        {"resize, Shift+Ctrl", THandler::fptmResizeOnly, {Qt::Key_Shift, Qt::Key_Control},
         [&](TQuad &q) { q.moveEdgeCenterOnEdge(h, target, false); }},
        {"resize, Ctrl", THandler::fptmResizeOnly, {Qt::Key_Control}, nullptr},
        {"orthogonal, Alt+Ctrl", THandler::fptmOrthogonalResizeAndCenteredRotateOnly,
         {Qt::Key_Alt, Qt::Key_Control}, nullptr},
        {"skew, none", THandler::fptmSkewOnly, {}, [&](TQuad &q) { q.moveEdgeCenterOnEdge(h, target, false); }},
        {"skew, Alt mirrors", THandler::fptmSkewOnly, {Qt::Key_Alt},
         [&](TQuad &q) { q.moveEdgeCenterOnEdge(h, target, true); }},
        {"rotate only", THandler::fptmRotateOnly, {}, nullptr},
    };
    for (const TDragCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.mode);
        hold(c.keys);
        const std::unique_ptr<TQuad> expected = quad().clone();
        if (c.expected)
            c.expected(*expected);
        // The first position is far from the target on both axes, so a step that built on the
        // previous one instead of on the press state would show in the result.
        drag(h, corner(h), {TFloatPoint{12, 40}, target});
        expectSameQuad(quad(), *expected);
    }
}

// Each snap mode is tried with the kind of handle it covers or leaves out. The check asks only
// whether the corners end on some pixel centre, not on which one.
TEST_F(FourPointTransformationHandlerTest, SnapModesPutCornersOnPixelCentres)
{
    struct TCase {
        const char *name;
        THandler::TCornerSnapMode snap;
        TQuad::THandleType handle;
        TFloatPoint target;
        // Whether all four corners have to end on pixel centres.
        bool snapped;
    };
    const TCase cases[] = {
        {"corner, no snapping", THandler::csmNone, TQuad::hetBottomRight, {24.2, 22.9}, false},
        {"corner, on corner moves", THandler::csmOnCornerMove, TQuad::hetBottomRight, {24.2, 22.9}, true},
        {"edge, on corner moves only", THandler::csmOnCornerMove, TQuad::hetRightCenter, {24.2, 15.5}, false},
        {"edge, on corner and edge moves", THandler::csmOnCornerMoveAndEdgeMove, TQuad::hetRightCenter,
         {24.2, 15.5}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(THandler::fptmFree).setCornerSnapMode(c.snap);
        drag(c.handle, corner(c.handle), {c.target});
        // All four corners count, because a drag moves neighbours too. A coordinate of 24.2 leaves
        // 24.2 - 24 - 0.5 = -0.3 and fails, while 24.5 leaves 0 and passes.
        bool onCentres = true;
        for (TQuad::THandleType h : {TQuad::hetTopLeft, TQuad::hetTopRight, TQuad::hetBottomRight, TQuad::hetBottomLeft})
            onCentres = onCentres && std::fabs(corner(h).Fx - std::floor(corner(h).Fx) - 0.5) < 1e-9 &&
                        std::fabs(corner(h).Fy - std::floor(corner(h).Fy) - 0.5) < 1e-9;
        EXPECT_EQ(onCentres, c.snapped);
    }
}

// The turn is measured from the press at 0 degrees to the last cursor position. With a modifier it
// is cut down to a full step, not rounded to the nearest one: 44 degrees with Shift give 30,
// although 45 is closer, and 14.7 with Ctrl give 14.
TEST_F(FourPointTransformationHandlerTest, DraggingOutsideTurnsTheQuadInStepsByModifier)
{
    struct TCase {
        const char *name;
        THandler::TMode mode;
        std::vector<Qt::Key> keys;
        double cursorTurn;
        double expectedAngle; // of the direction from the centre to the right edge centre
    };
    const TCase cases[] = {
        {"free turn", THandler::fptmFree, {}, 14, 14},
        {"Shift: 14 degrees stay at 0", THandler::fptmFree, {Qt::Key_Shift}, 14, 0},
        {"Shift: 16 degrees give 15", THandler::fptmFree, {Qt::Key_Shift}, 16, 15},
        {"Shift: 44 degrees give 30", THandler::fptmFree, {Qt::Key_Shift}, 44, 30},
        {"Ctrl: whole degrees", THandler::fptmFree, {Qt::Key_Control}, 14.7, 14},
        {"Alt turns nothing", THandler::fptmFree, {Qt::Key_Alt}, 30, 0},
        {"rotate only", THandler::fptmRotateOnly, {}, 30, 30},
        {"orthogonal resize", THandler::fptmOrthogonalResizeAndCenteredRotateOnly, {}, 30, 30},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.mode);
        hold(c.keys);
        // Passing through half the angle first shows that the steps do not add up: 7 and then 14
        // degrees have to end at 14, not at 21.
        drag(TQuad::hetNone, onCircle(0), {onCircle(c.cursorTurn / 2), onCircle(c.cursorTurn)});
        double angle = quad().getRotationAngleToRightEdgeCenter();
        // Brings the angle into the range around zero, so that a tiny negative turn reported as
        // nearly 360 still compares equal to 0.
        if (angle > 180)
            angle -= 360;
        EXPECT_NEAR(angle, c.expectedAngle, 1e-6);
        // A turn has to keep the centre in place. The tolerance is wider than the default because
        // the positions went through sines and cosines.
        expectNear(quad().getEdgeCenterDiagonalsCrossPoint(), TFloatPoint{15.5, 15.5}, 1e-6);
    }

    // Without rotation a press outside the quad moves it instead.
    make(THandler::fptmResizeOnly);
    hold({});
    // The cursor moves 3 to the right, so the left edge goes from 10.5 to 13.5 and the angle stays
    // as it was.
    drag(TQuad::hetNone, TFloatPoint{40, 15.5}, {TFloatPoint{43, 15.5}});
    expectNear(corner(TQuad::hetTopLeft), TFloatPoint{13.5, 10.5});
}

TEST_F(FourPointTransformationHandlerTest, DraggingInsideMovesByWholePixelsOrAlongAnAxis)
{
    struct TCase {
        const char *name;
        std::vector<Qt::Key> keys;
        TExtendedMouseButton button;
        TFloatPoint from, to;
        TFloatPoint expectedTopLeft;
    };
    // Plain moves drop the fraction of each axis towards zero: 12.4 - 15 = -2.6 becomes -2 and
    // 16.9 - 15 = 1.9 becomes 1, hence (8.5, 11.5). With Shift the offset (10, 1) keeps only its x
    // part, while (6, 5.8) is close to the diagonal and becomes 5.9 on both axes, their mean, so a
    // diagonal move can leave whole pixels.
    const TCase cases[] = {
        {"2.7 pixels move 2", {}, embLeft, {15, 15}, {17.7, 15}, {12.5, 10.5}},
        {"fractions drop towards zero", {}, embLeft, {15, 15}, {12.4, 16.9}, {8.5, 11.5}},
        {"Shift keeps the move horizontal", {Qt::Key_Shift}, embLeft, {15, 15}, {25, 16}, {20.5, 10.5}},
        {"Shift keeps the move diagonal", {Qt::Key_Shift}, embLeft, {15, 15}, {21, 20.8}, {16.4, 16.4}},
        // The right button moves even from outside the quad, where the left one would turn it.
        {"right button outside", {}, embRight, {40, 40}, {43, 41}, {13.5, 11.5}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        make(THandler::fptmFree);
        hold(c.keys);
        drag(TQuad::hetNone, c.from, {c.to}, c.button);
        expectNear(corner(TQuad::hetTopLeft), c.expectedTopLeft, 1e-6);
        // The quad keeps its size: a move, nothing else.
        expectNear(corner(TQuad::hetBottomRight), c.expectedTopLeft.add(10, 10), 1e-6);
    }
}

// Going away and coming back has to restore the exact quad, which holds when each move is computed
// from the state saved at the press.
TEST_F(FourPointTransformationHandlerTest, EveryDragStepStartsFromThePressState)
{
    THandler &h = make(THandler::fptmFree);
    const std::unique_ptr<TQuad> atPress = quad().clone();
    h.elementCursorEnter(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5});
    h.elementCursorDown(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5}, embLeft, {});
    h.elementCursorMove(TQuad::hetBottomRight, TFloatPoint{30.5, 27.5});
    h.elementCursorMove(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5});
    expectSameQuad(quad(), *atPress);
    // Moves happened during this drag, but the finalized report depends on whether the quad
    // differs between press and release.
    h.elementCursorUp(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5}, embLeft, {});
    // Back where it started: nothing to record.
    EXPECT_TRUE(finalized.empty());
}

TEST_F(FourPointTransformationHandlerTest, ChangesBeyondTheSizeLimitAreRefused)
{
    struct TCase {
        const char *name;
        TFloatPoint target;
    };
    // With the top-left corner fixed at 10.5, a target of 40000 makes the quad 39990.5 wide. The
    // target 20010.5 gives 20001 per side, within the width limit, but 20001 x 20001 is about 400
    // million pixels. The NaN row matters because comparisons with NaN are false, so a plain
    // greater-than test would let it through.
    const TCase cases[] = {
        {"wider than 32768", {40000, 20.5}},
        {"more than 200,000,000 pixels", {20010.5, 20010.5}},
        {"not a number", {std::nan(""), 20.5}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THandler &h = make(THandler::fptmFree);
        h.elementCursorEnter(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5});
        h.elementCursorDown(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5}, embLeft, {});
        // An accepted step comes first, so the refused one has a shape other than the press state
        // to fall back to.
        h.elementCursorMove(TQuad::hetBottomRight, TFloatPoint{30.5, 25.5});
        // The counter runs on over the rows, so the value before the refused move is what to
        // compare with.
        const int accepted = changes;
        h.elementCursorMove(TQuad::hetBottomRight, c.target);
        // The last accepted shape stays, and no change is reported for the refused one.
        expectNear(corner(TQuad::hetBottomRight), TFloatPoint{30.5, 25.5});
        EXPECT_EQ(changes, accepted);
        // The release happens at the refused position as well; it must neither apply it nor lose
        // the accepted step, which is finalized once.
        h.elementCursorUp(TQuad::hetBottomRight, c.target, embLeft, {});
        ASSERT_EQ(finalized.size(), 1u);
        finalized.clear();
    }
    // Just inside the limit is accepted.
    make(THandler::fptmFree);
    // The width is 32777.5 - 10.5 + 1 = 32768, exactly the limit. The height stays 11, so the
    // pixel count is far below its own limit.
    drag(TQuad::hetBottomRight, TFloatPoint{20.5, 20.5}, {TFloatPoint{32777.5, 20.5}});
    EXPECT_EQ(quad().getTargetArea().width, 32768);
}

// The cursor is asked for right after the enter, without a move or press, so it depends on the
// element, the mode, the held keys and, for the interaction element, the position.
TEST_F(FourPointTransformationHandlerTest, CursorFollowsElementModeAndKeys)
{
    struct TCase {
        const char *name;
        THandler::TMode mode;
        std::vector<Qt::Key> keys;
        TQuad::THandleType element;
        TFloatPoint position; // for the interaction element
        bool withStamp;
        TCursor expected;
    };
    // Fills the position column for handles, where it is not used: the loop enters those at the
    // handle's own position.
    const TFloatPoint none = TFloatPoint::asEmpty();
    const TFloatPoint outside{40, 40};
    const TFloatPoint inside{15, 15};
    // Opposite handles share a cursor on this unturned quad. Ctrl changes the cursor of a corner
    // in free mode but not in resize mode, where that drag is refused. Inside the quad Alt and
    // Ctrl matter only when a stamp callback is set, as the rows with and without one show.
    const TCase cases[] = {
        {"top centre", THandler::fptmFree, {}, TQuad::hetTopCenter, none, false, 49},
        {"bottom centre", THandler::fptmFree, {}, TQuad::hetBottomCenter, none, false, 49},
        {"left centre", THandler::fptmFree, {}, TQuad::hetLeftCenter, none, false, 50},
        {"right centre", THandler::fptmFree, {}, TQuad::hetRightCenter, none, false, 50},
        {"top-left", THandler::fptmFree, {}, TQuad::hetTopLeft, none, false, 52},
        {"bottom-right", THandler::fptmFree, {}, TQuad::hetBottomRight, none, false, 52},
        {"top-right", THandler::fptmFree, {}, TQuad::hetTopRight, none, false, 51},
        {"bottom-left", THandler::fptmFree, {}, TQuad::hetBottomLeft, none, false, 51},
        {"reference point", THandler::fptmFree, {}, TQuad::hetReferencePoint, none, false, 57},
        {"free corner with Ctrl", THandler::fptmFree, {Qt::Key_Control}, TQuad::hetTopLeft, none, false, 26},
        {"free edge with Ctrl", THandler::fptmFree, {Qt::Key_Control}, TQuad::hetTopCenter, none, false, 26},
        {"free edge with Ctrl+Shift", THandler::fptmFree, {Qt::Key_Control, Qt::Key_Shift}, TQuad::hetTopCenter,
         none, false, 54},
        {"resize corner with Ctrl", THandler::fptmResizeOnly, {Qt::Key_Control}, TQuad::hetTopLeft, none, false, 52},
        {"skew edge", THandler::fptmSkewOnly, {}, TQuad::hetLeftCenter, none, false, 54},
        {"outside, free", THandler::fptmFree, {}, TQuad::hetNone, outside, false, 15},
        {"outside, skew", THandler::fptmSkewOnly, {}, TQuad::hetNone, outside, false, 53},
        {"outside, resize", THandler::fptmResizeOnly, {}, TQuad::hetNone, outside, false, 53},
        {"outside, orthogonal", THandler::fptmOrthogonalResizeAndCenteredRotateOnly, {}, TQuad::hetNone, outside,
         false, 15},
        {"inside", THandler::fptmFree, {Qt::Key_Alt}, TQuad::hetNone, inside, false, 53},
        {"inside, stamp with Alt", THandler::fptmFree, {Qt::Key_Alt}, TQuad::hetNone, inside, true, 56},
        {"inside, stamp with Ctrl", THandler::fptmFree, {Qt::Key_Control}, TQuad::hetNone, inside, true, 55},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THandler &h = make(c.mode);
        if (c.withStamp)
            h.onStamp = [](TFloatPoint) { return true; };
        hold(c.keys);
        h.elementCursorEnter(c.element, c.element == TQuad::hetNone ? c.position : corner(c.element));
        EXPECT_EQ(h.getCursor(), c.expected);
    }

    // Over no element at all: the default cursor; after leaving the element again likewise.
    THandler &h = make(THandler::fptmFree);
    // The last table row leaves Ctrl held.
    hold({});
    // hetNone names the interaction element, so entering it is different from being over no
    // element, which is the state of a new handler.
    EXPECT_EQ(h.getCursor(), crDefault);
    h.elementCursorEnter(TQuad::hetTopLeft, corner(TQuad::hetTopLeft));
    h.elementCursorLeave(TQuad::hetTopLeft);
    EXPECT_EQ(h.getCursor(), crDefault);
    // A leave that arrives after the next element's enter keeps the new element.
    h.elementCursorEnter(TQuad::hetNone, TFloatPoint{40, 40});
    h.elementCursorEnter(TQuad::hetReferencePoint, TFloatPoint{15.5, 15.5});
    // The leave names the old element, so it must not clear the current one; otherwise the cursor
    // would fall back to the default while still over the reference point.
    h.elementCursorLeave(TQuad::hetNone);
    EXPECT_EQ(h.getCursor(), 57);
}

TEST_F(FourPointTransformationHandlerTest, ShortcutsMoveFlipAndTurnAsTheModeAllows)
{
    struct TCase {
        const char *name;
        uint16_t key;
        TShiftState shift;
        THandler::TMode mode;
        TQuadOperation expected; // empty: the key is not taken
    };
    const auto moveRight10 = [](TQuad &q) { q.moveCorners(TFloatPoint{10, 0}); };
    const auto flip = [](TQuad &q) { q.flipHorizontal(); };
    const auto turn5 = [](TQuad &q) { q.rotate(5); };
    // Moving is accepted in all five modes, turning only in the three that allow rotation. The
    // flip is accepted in free mode and refused in the orthogonal one. R without Shift has no
    // entry in the table and is not taken.
    const TCase cases[] = {
        {"move, free", vkR, TShiftState{ssShift}, THandler::fptmFree, moveRight10},
        {"move, rotate only", vkR, TShiftState{ssShift}, THandler::fptmRotateOnly, moveRight10},
        {"move, skew only", vkR, TShiftState{ssShift}, THandler::fptmSkewOnly, moveRight10},
        {"move, resize only", vkR, TShiftState{ssShift}, THandler::fptmResizeOnly, moveRight10},
        {"move, orthogonal", vkR, TShiftState{ssShift}, THandler::fptmOrthogonalResizeAndCenteredRotateOnly,
         moveRight10},
        {"other modifiers", vkR, {}, THandler::fptmFree, nullptr},
        {"flip, free", vkH, {}, THandler::fptmFree, flip},
        {"flip, orthogonal", vkH, {}, THandler::fptmOrthogonalResizeAndCenteredRotateOnly, nullptr},
        {"turn, free", vkQ, {}, THandler::fptmFree, turn5},
        {"turn, rotate only", vkQ, {}, THandler::fptmRotateOnly, turn5},
        {"turn, orthogonal", vkQ, {}, THandler::fptmOrthogonalResizeAndCenteredRotateOnly, turn5},
        {"turn, skew only", vkQ, {}, THandler::fptmSkewOnly, nullptr},
        {"turn, resize only", vkQ, {}, THandler::fptmResizeOnly, nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        THandler &h = make(c.mode);
        int optionChanges = 0;
        h.onOperationOptionsChanged = [&] { ++optionChanges; };
        const std::unique_ptr<TQuad> before = quad().clone();
        const std::unique_ptr<TQuad> expected = quad().clone();
        if (c.expected)
            c.expected(*expected);
        finalized.clear();
        // The return value tells whether the key was consumed, so it has to be false whenever the
        // quad stays unchanged.
        EXPECT_EQ(h.processKeyToggle(c.key, c.shift, true), bool(c.expected));
        expectSameQuad(quad(), *expected);
        ASSERT_EQ(finalized.size(), c.expected ? 1u : 0u);
        // The finalized report carries the quad before the shortcut, which is what an undo step
        // needs.
        if (c.expected)
            expectSameQuad(*finalized[0], *before);
        // The release is never taken, but like the press it tells about the options.
        EXPECT_FALSE(h.processKeyToggle(c.key, c.shift, false));
        // One notification for the press and one for the release, also in the rows where the key
        // is not taken.
        EXPECT_EQ(optionChanges, 2);
        // A named shortcut counts as the handler's whatever the mode.
        EXPECT_EQ(h.isShortCutUsed(shortCutOfKey(c.key, c.shift)), c.key != vkR || c.shift.contains(ssShift));
    }
}

TEST_F(FourPointTransformationHandlerTest, ReleaseSetsOrDocksTheReferencePoint)
{
    THandler &h = make(THandler::fptmFree);
    // Alt held over an empty part of the view: the reference point goes there, undocked.
    hold({Qt::Key_Alt});
    // Alt is passed with the release as well as held, because drag() otherwise releases with an
    // empty shift state. The reference point takes the release position (40.2, 35.3) with its
    // fraction, not the press position.
    drag(TQuad::hetNone, TFloatPoint{40, 35}, {TFloatPoint{40.2, 35.3}}, embLeft, TShiftState{ssAlt});
    expectNear(corner(TQuad::hetReferencePoint), TFloatPoint{40.2, 35.3});
    EXPECT_EQ(quad().referencePointDock(), TQuad::rpdNone);
    // The corners stay put, yet moving the reference point alone still counts as one finalized
    // change.
    expectNear(corner(TQuad::hetTopLeft), TFloatPoint{10.5, 10.5});
    ASSERT_EQ(finalized.size(), 1u);

    // The right button docks it at the centre again.
    hold({});
    // The empty path makes this a right click; with movement the same button would move the quad.
    drag(TQuad::hetNone, TFloatPoint{40, 35}, {}, embRight);
    expectNear(corner(TQuad::hetReferencePoint), TFloatPoint{15.5, 15.5});
    EXPECT_EQ(quad().referencePointDock(), TQuad::rpdCenter);

    // Dragging the reference point docks it to a handle within 8 screen pixels (2 project pixels
    // at this zoom).
    h.setDisplayScale(4);
    // The point (18, 18) is 2.5 away on both axes from the bottom-right corner at 20.5, beyond the
    // 8 / 4 = 2 project pixels, so it stays undocked.
    drag(TQuad::hetReferencePoint, TFloatPoint{15.5, 15.5}, {TFloatPoint{18, 18}});
    EXPECT_EQ(quad().referencePointDock(), TQuad::rpdNone);
    // Here the distance to the corner is 1 on each axis, about 1.41 in all, which is within reach.
    drag(TQuad::hetReferencePoint, TFloatPoint{15.5, 15.5}, {TFloatPoint{21.5, 21.5}});
    EXPECT_EQ(quad().referencePointDock(), TQuad::rpdBottomRight);
}

TEST_F(FourPointTransformationHandlerTest, StampIsAskedOncePerMoveAfterLeavingThePressPixel)
{
    THandler &h = make(THandler::fptmFree);
    std::vector<TFloatPoint> asked;
    bool answer = false;
    h.onStamp = [&](TFloatPoint position) {
        asked.push_back(position);
        return answer;
    };
    const TFloatPoint press{15.2, 15.2};
    h.elementCursorEnter(TQuad::hetNone, press);
    h.elementCursorDown(TQuad::hetNone, press, embLeft, {});
    // Both coordinates still fall in pixel 15, so the press could yet turn out to be a click and
    // nothing is asked.
    h.elementCursorMove(TQuad::hetNone, TFloatPoint{15.8, 15.9});
    EXPECT_TRUE(asked.empty());
    // At x = 16.1 the cursor is in another pixel although it moved only 0.9. What counts is the
    // pixel, not the distance.
    h.elementCursorMove(TQuad::hetNone, TFloatPoint{16.1, 15.2});
    ASSERT_EQ(asked.size(), 1u);
    // The question carries the press position, not the position that triggered it.
    expectNear(asked[0], press);
    // A false answer asks again at the next move; a true one ends the questions for this move.
    answer = true;
    h.elementCursorMove(TQuad::hetNone, TFloatPoint{17.1, 15.2});
    h.elementCursorMove(TQuad::hetNone, TFloatPoint{18.1, 15.2});
    // The second question is answered with true, so the move to 18.1 adds none.
    EXPECT_EQ(asked.size(), 2u);
    h.elementCursorUp(TQuad::hetNone, TFloatPoint{18.1, 15.2}, embLeft, {});
    // The next move asks anew.
    h.elementCursorDown(TQuad::hetNone, press, embLeft, {});
    // The callback still answers true, but that ended the questions only for the previous drag; a
    // new press starts over.
    h.elementCursorMove(TQuad::hetNone, TFloatPoint{19.1, 15.2});
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(FourPointTransformationHandlerTest, ListenerChangesAreReportedAgainAndTheHintFollowsTheElement)
{
    THandler &h = make(THandler::fptmFree);
    // Option panels learn of every reported change through the application event queue.
    int panelReports = 0;
    // The first function selects the events and the second handles them. The queue takes
    // ownership, and the returned pointer is kept only to remove the handler later.
    TAppEventHandler *panel = appEventQueue().addHandler(std::make_unique<TEmbeddedAppEventHandler>(
        [&](TAppEvent &event) {
            auto *changed = dynamic_cast<TTransformationChanged *>(&event);
            return changed != nullptr && changed->fourPointTransformationHandler() == &h;
        },
        [&](TAppEvent &) { ++panelReports; }));
    // A listener that pulls the quad back to x >= 12.5 on its first report.
    int reports = 0;
    h.onTransformationChanged = [&](const TQuad &, const TQuad &current) {
        ++reports;
        // Corrects the quad on the first report only, from inside the notification, which is the
        // re-entrant case under test.
        if (reports == 1 && current.getPosition(TQuad::hetTopLeft).Fx < 12.5)
            h.transformation().realign(TFloatPoint{12.5, current.getPosition(TQuad::hetTopLeft).Fy});
    };
    h.setTopLeft(TFloatPoint{5.5, 10.5});
    // The correction changes the quad again but must not call the listener from within its own
    // call.
    EXPECT_EQ(reports, 1);
    expectNear(corner(TQuad::hetTopLeft), TFloatPoint{12.5, 10.5});
    // The whole quad was shifted, not just one corner: the top centre is still 5 to the right of
    // the top-left corner, 12.5 + 5 = 17.5.
    expectNear(corner(TQuad::hetTopCenter), TFloatPoint{17.5, 10.5});
    // The listener's state was not reported yet: the next update does.
    h.updateTransformation();
    // The update compares with the last reported state and reports the corrected quad. The one
    // after it finds no difference and stays silent.
    EXPECT_EQ(reports, 2);
    h.updateTransformation();
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(panelReports, 2);
    // The lambdas refer to locals of this test, so the handler has to leave the queue before they
    // go. The checks above are EXPECT rather than ASSERT, which lets a failing test still get
    // here.
    appEventQueue().removeHandler(panel);

    EXPECT_TRUE(h.getHint().isEmpty());
    h.elementCursorEnter(TQuad::hetNone, TFloatPoint{40, 40});
    EXPECT_FALSE(h.getHint().isEmpty());
    const QString rotationHint = h.getHint();
    h.elementCursorEnter(TQuad::hetTopLeft, corner(TQuad::hetTopLeft));
    // Only the difference between the hints is checked, so their wording can change freely.
    EXPECT_NE(h.getHint(), rotationHint);
}

TEST_F(FourPointTransformationHandlerTest, RegisteredFactoryMakesTheElementsOfTheMode)
{
    // Declared before any handler is made here, and the handler is reset at the end of the test,
    // because its elements keep a reference to this log.
    TElementLog log;
    // Has to be registered before make(), so that the new handler gets its elements from here.
    setFourPointTransformationElementsFactory([&](THandler &, TQuad::THandleTypeSet handles) {
        log.handles = handles;
        return std::make_unique<TLoggingElements>(log);
    });
    struct TCase {
        THandler::TMode mode;
        std::vector<TQuad::THandleType> handles;
    };
    const TCase cases[] = {
        {THandler::fptmFree,
         {TQuad::hetTopLeft, TQuad::hetTopCenter, TQuad::hetTopRight, TQuad::hetRightCenter, TQuad::hetBottomRight,
          TQuad::hetBottomCenter, TQuad::hetBottomLeft, TQuad::hetLeftCenter, TQuad::hetReferencePoint}},
        {THandler::fptmRotateOnly, {TQuad::hetReferencePoint}},
        {THandler::fptmSkewOnly, {TQuad::hetTopCenter, TQuad::hetRightCenter, TQuad::hetBottomCenter, TQuad::hetLeftCenter}},
        {THandler::fptmResizeOnly,
         {TQuad::hetTopLeft, TQuad::hetTopCenter, TQuad::hetTopRight, TQuad::hetRightCenter, TQuad::hetBottomRight,
          TQuad::hetBottomCenter, TQuad::hetBottomLeft, TQuad::hetLeftCenter}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.mode));
        make(c.mode);
        TQuad::THandleTypeSet expected;
        // Builds a set, so the order of the handles in the table does not matter.
        for (TQuad::THandleType handle : c.handles)
            expected.include(handle);
        EXPECT_TRUE(log.handles == expected);
    }

    THandler &h = make(THandler::fptmFree);
    h.showCanvasElements();
    h.enableElements();
    EXPECT_TRUE(log.handlesVisible && log.interactionVisible && log.edgeLinesVisible && log.enabled);
    // Only growth is checked, since the number of position updates per change is not part of the
    // contract tested here.
    const int applied = log.applied;
    h.setTopLeft(TFloatPoint{3.5, 4.5});
    EXPECT_GT(log.applied, applied);
    expectNear(log.lastTopLeft, TFloatPoint{3.5, 4.5});
    h.tearDown();
    EXPECT_FALSE(log.handlesVisible || log.interactionVisible || log.enabled);

    // Edge lines switched off keep their visibility.
    THandler &quiet = make(THandler::fptmFree);
    quiet.setEnableEdgeLines(false);
    // The earlier handler shared this log and may have left the flag set; clearing it means that
    // only a call from the quiet handler could turn it on again.
    log.edgeLinesVisible = false;
    quiet.showCanvasElements();
    EXPECT_FALSE(log.edgeLinesVisible);
    // The handler's elements write into this test's log when it goes: it goes while the log lives.
    handler.reset();
}
