/*
 * Feeds cursor positions through TMovementLockProcessor and compares what comes out: the axis lock
 * while Shift is held, and snapping to the project's lock grid, an explicit grid or tile cells,
 * for the point or for the brush's corner. A last test sends presses through
 * TDrawToolStartProcessor to see which begin a stroke. The processors change the position in place
 * and the lock keeps its state from one position to the next, so the order of positions matters.
 * Key state is global, so it is cleared between cases and after each test.
 */
#include "tools/CursorMovementProcessors.h"

#include "core/Grid.h"
#include "platform/InputUtils.h"
#include "tilemap/TileMapEngine.h"
#include "tilemap/TileMapHookWiring.h"
#include "tools/DrawTool.h"
#include "tools/DrawToolTestSupport.h"
#include "core/WidgetTestApplication.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Holds keys the way the user does: through the application, so the input utilities' filter
// sees them. Forgets them at the end of the case.
class TKeyboard {
public:
    TKeyboard() { initializeInputUtils(); }
    ~TKeyboard()
    {
        TInputUtils::clearTrackedState();
        finalizeInputUtils();
    }
    void press(Qt::Key key) { send(QEvent::KeyPress, key); }
    void release(Qt::Key key) { send(QEvent::KeyRelease, key); }

private:
    void send(QEvent::Type type, Qt::Key key)
    {
        // The event carries no modifiers, so a held Shift is known only from the tracked key
        // events. sendEvent delivers at once and does not take ownership, so an event on the stack
        // is fine and the state is up to date when press() returns.
        QKeyEvent event(type, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&FTarget, &event);
    }
    QObject FTarget;
};

// Has the start processor as its only cursor processor, so whether a press is accepted depends on
// that processor and not on further drawing steps. The respected layer lock is what lets the
// locked layer case refuse the press.
class TStartOnlyTool : public TDrawTool {
public:
    TStartOnlyTool() : TDrawTool(nullptr)
    {
        FRespectLayerLock = true;
        FCursorActionProcessors.push_back(std::make_unique<TDrawToolStartProcessor>(this));
    }
    void postProcessAndStoreChanges() override {}
    void stop(bool) override { reset(); }
    void finish() override { reset(); }
    TToolIdentifier getId() override { return tlPaintDotted; }
    QString getHint() override { return {}; }
};

class CursorMovementProcessorsTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        ASSERT_NE(widgetTestApplication(), nullptr);
        DrawToolTestBase::SetUp();
        FKeyboard = std::make_unique<TKeyboard>();
    }
    void TearDown() override
    {
        // The key tracking ends while the base fixture is still up. If SetUp stopped at its
        // assertion, the pointer is null and the reset does nothing.
        FKeyboard.reset();
        DrawToolTestBase::TearDown();
    }

    // The positions the processor hands on for the ones that arrive.
    std::vector<TFloatPoint> run(TMovementLockProcessor &processor, const std::vector<TFloatPoint> &positions)
    {
        std::vector<TFloatPoint> result;
        for (TFloatPoint position : positions) {
            // The loop variable is a copy that process() overwrites, so the input list stays as
            // written. The processor belongs to the caller, and a lock begun in one run()
            // therefore continues in the next.
            processor.process(caMove, cdaForeground, position);
            result.push_back(position);
        }
        return result;
    }

    std::unique_ptr<TKeyboard> FKeyboard;
};

::testing::AssertionResult samePositions(const std::vector<TFloatPoint> &actual,
                                         const std::vector<TFloatPoint> &expected)
{
    // The sizes are compared first, so the loop can index both lists without running past the
    // shorter one.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " positions";
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (!actual[i].equals(expected[i]))
            return ::testing::AssertionFailure() << "position " << i << " is " << actual[i].Fx << "," << actual[i].Fy
                                                 << " instead of " << expected[i].Fx << "," << expected[i].Fy;
    return ::testing::AssertionSuccess();
}

TEST_F(CursorMovementProcessorsTest, ShiftLocksTheFirstClearAxisOfMovement)
{
    struct Case {
        const char *name;
        std::vector<Qt::Key> held;
        bool applyMoveLock;
        std::vector<TFloatPoint> in;
        std::vector<TFloatPoint> out;
    };
    // The lock compares the distances from the first position. In the first case (0.3, 0.2) is too
    // little to decide; (0.5, 0.1) is mainly horizontal, so y is held at 10 and (14, 13) comes out
    // as (14, 10). Equal distances favour neither axis, so a diagonal passes through unchanged, as
    // does any movement with Ctrl or Alt also held.
    const Case cases[] = {
        {"a small move decides nothing, then horizontal locks y",
         {Qt::Key_Shift},
         true,
         {{10, 10}, {10.3, 10.2}, {10.5, 10.1}, {14, 13}},
         {{10, 10}, {10.3, 10.2}, {10.5, 10}, {14, 10}}},
        {"vertical locks x", {Qt::Key_Shift}, true, {{5, 5}, {5.1, 6}, {9, 9}}, {{5, 5}, {5, 6}, {5, 9}}},
        {"a diagonal never locks",
         {Qt::Key_Shift},
         true,
         {{0, 0}, {1, 1}, {2.5, 2.5}},
         {{0, 0}, {1, 1}, {2.5, 2.5}}},
        {"Shift with Ctrl", {Qt::Key_Shift, Qt::Key_Control}, true, {{0, 0}, {3, 0.5}}, {{0, 0}, {3, 0.5}}},
        {"Shift with Alt", {Qt::Key_Shift, Qt::Key_Alt}, true, {{0, 0}, {3, 0.5}}, {{0, 0}, {3, 0.5}}},
        {"lock not applied", {Qt::Key_Shift}, false, {{0, 0}, {3, 0.5}}, {{0, 0}, {3, 0.5}}},
        {"no Shift", {}, true, {{0, 0}, {3, 0.5}}, {{0, 0}, {3, 0.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (Qt::Key key : c.held)
            FKeyboard->press(key);
        TMovementLockProcessor processor(nullptr);
        processor.setApplyMoveLock(c.applyMoveLock);

        EXPECT_TRUE(samePositions(run(processor, c.in), c.out));
        // The keys are never released in this loop, so without clearing them Ctrl, Alt and Shift
        // would still count as held in the following cases, and the one without Shift would test
        // nothing.
        TInputUtils::clearTrackedState();
    }
}

TEST_F(CursorMovementProcessorsTest, ReleasingShiftOrResettingEndsTheLock)
{
    TMovementLockProcessor processor(nullptr);
    FKeyboard->press(Qt::Key_Shift);
    EXPECT_TRUE(samePositions(run(processor, {{0, 0}, {2, 0}, {3, 5}}), {{0, 0}, {2, 0}, {3, 0}}));

    FKeyboard->release(Qt::Key_Shift);
    EXPECT_TRUE(samePositions(run(processor, {{4, 6}}), {{4, 6}}));

    // Pressed again, the lock is prepared where the cursor is now.
    FKeyboard->press(Qt::Key_Shift);
    // The new lock starts from (4, 6), not from the old origin. The next move is 0.2 across and 3
    // down, so this time x is held at 4.
    EXPECT_TRUE(samePositions(run(processor, {{4, 6}, {4.2, 9}, {8, 12}}), {{4, 6}, {4, 9}, {4, 12}}));

    // Shift is still down here, so only the reset ends the lock. The next position, (8, 12),
    // becomes the new origin, and 4 across against 0.5 down then holds y at 12.
    processor.reset();
    EXPECT_FALSE(processor.movementIsLockedX());
    EXPECT_TRUE(samePositions(run(processor, {{8, 12}, {12, 12.5}}), {{8, 12}, {12, 12}}));
}

TEST_F(CursorMovementProcessorsTest, GridSnapsTheCursorPointOrTheBrushCorner)
{
    makeSolidBrush(4, 4, 1);
    // Not inbound, so positions snap to the nearest multiple of 5 and not to a cell's last pixel:
    // 6.4 goes to 5 and 2.2 to 0, where the 8 x 8 lock grid would give (7, 0).
    TGrid explicitGrid;
    explicitGrid.setWidth(5);
    explicitGrid.setHeight(5);
    explicitGrid.setInbound(false);
    struct Case {
        const char *name;
        bool lockGridOn;
        bool useExplicitGrid;
        bool alignBrush;
        TFloatPoint in;
        TFloatPoint out;
        TPoint brushTopLeft;
    };
    // The 4 x 4 brush is held two pixels in from its corner. Unless the brush is aligned, the
    // expected corner follows the incoming position, not the snapped one: 6.4 and 2.2 round down
    // to 6 and 2, giving (4, 0). Rounding is downwards for negative values too, so -5.2 and -6.6
    // become -6 and -7, giving (-8, -9).
    const Case cases[] = {
        // An 8 x 8 lock grid; a 1 x 1 point snaps to the nearest corner or last pixel of a cell.
        {"no grid leaves the position", false, false, false, {6.4, 2.2}, {6.4, 2.2}, {4, 0}},
        {"lock grid", true, false, false, {6.4, 2.2}, {7, 0}, {4, 0}},
        {"lock grid, negative coordinates", true, false, false, {-5.2, -6.6}, {-8, -8}, {-8, -9}},
        {"explicit grid wins", true, true, false, {6.4, 2.2}, {5, 0}, {4, 0}},
        // The brush's corner (11, 0) snaps to (12, 0) so that the 4-pixel brush ends on the cell's
        // edge; the cursor goes where the handle holds the brush there.
        {"aligned brush", true, false, true, {13.6, 2.2}, {14, 2}, {12, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TSnapGrid &lockGrid = FProject->lockGrid();
        lockGrid.setWidth(8);
        lockGrid.setHeight(8);
        lockGrid.Enabled = c.lockGridOn;
        TMovementLockProcessor processor(nullptr);
        processor.setGrid(c.useExplicitGrid ? &explicitGrid : nullptr);
        processor.setAlignBrush(c.alignBrush);
        TFloatPoint position = c.in;

        processor.process(caMove, cdaNone, position);

        EXPECT_TRUE(samePositions({position}, {c.out}));
        EXPECT_EQ(processor.brushPosition().getTopLeft(), c.brushTopLeft);
    }
}

TEST_F(CursorMovementProcessorsTest, WhilePlacingTilesAPointSnapsAsATile)
{
    registerTileMapEngineHooks();
    {
        // The inner block destroys the project and its framework before the tile map hooks are
        // unregistered.
        auto project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 8, 1));
        ASSERT_TRUE(project->initTileMappingEnine(4, 4));
        project->projectType = ptTileMap;
        TTestDrawingFramework framework(project.get(), FBrush.get());
        struct Case {
            TTileMapUpdateMode mode;
            bool lockGridOn;
            TFloatPoint out;
        };
        // (6.6, 1.2): as a 4 x 4 tile it goes to the next cell; as a point of the 8 x 8 lock grid
        // to the last pixel of the first.
        const Case cases[] = {{tmumPlaceTiles, false, {8, 0}}, {tmumModifyTiles, true, {7, 0}},
                              {tmumModifyTiles, false, {6.6, 1.2}}};
        // In the tile case 6.6 lies nearer to 8 than to 4, so the tile goes to (8, 0) even though
        // the lock grid is off. When tiles are modified, only the lock grid decides.
        for (const Case &c : cases) {
            SCOPED_TRACE(int(c.mode) * 10 + c.lockGridOn);
            project->tileMapEngine()->setUpdateMode(c.mode);
            project->lockGrid().setWidth(8);
            project->lockGrid().setHeight(8);
            project->lockGrid().Enabled = c.lockGridOn;
            TMovementLockProcessor processor(nullptr);
            TFloatPoint position{6.6, 1.2};

            processor.processGridLock(position);

            EXPECT_TRUE(position.equals(c.out)) << position.Fx << "," << position.Fy;
        }
    }
    unregisterTileMapEngineHooks();
}

TEST_F(CursorMovementProcessorsTest, AlignBrushProviderIsAskedAtEverySnap)
{
    makeSolidBrush(4, 4, 1);
    FProject->lockGrid().Enabled = true;
    bool align = false;
    TMovementLockProcessor processor(nullptr);
    // The lambda captures the variable by reference, so changing it between two snaps shows
    // whether the processor asks again or remembers the first answer. The same input then yields
    // (15, 0) for the point and (14, 2) for the brush. The grid's size is not set here, so these
    // values depend on the project's default.
    processor.setAlignBrushProvider([&align] { return align; });

    TFloatPoint point{13.6, 2.2};
    processor.processGridLock(point);
    align = true;
    TFloatPoint aligned{13.6, 2.2};
    processor.processGridLock(aligned);

    EXPECT_TRUE(point.equals(TFloatPoint{15, 0}));
    EXPECT_TRUE(aligned.equals(TFloatPoint{14, 2}));
}

TEST_F(CursorMovementProcessorsTest, StartProcessorAcceptsOnlyWorkablePresses)
{
    struct Case {
        const char *name;
        TCursorDrawAction action;
        bool locked;
        bool accepted;
    };
    const Case cases[] = {
        {"left press", cdaForeground, false, true},
        {"right press", cdaBackground, false, true},
        {"press without a draw action", cdaNone, false, false},
        {"locked layer", cdaForeground, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        activeLayer().setLocked(c.locked);
        TStartOnlyTool tool;
        tool.reset();

        tool.cursorStartDraw(c.action, {3, 4});

        EXPECT_EQ(tool.activeDrawAction(), c.accepted ? c.action : cdaNone);
        // A refused press must leave no trace: neither a draw action nor a start position at (3,
        // 4).
        EXPECT_EQ(tool.strokeStartPosition().equals(TFloatPoint{3, 4}), c.accepted);
        activeLayer().setLocked(false);
    }
}

} // namespace
