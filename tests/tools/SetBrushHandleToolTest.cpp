/*
 * Drives the brush handle tool through cursor moves, a press, a drag and a release, then reads the
 * handle left on the fixture's brush. The press pins the previewed brush in place, and the release
 * turns the distance from its top-left pixel into the handle's custom offset. The tests also cover
 * moves within one pixel, cancelling by key, and handing the change of handle type to a registered
 * command.
 */
#include "tools/SetBrushHandleTool.h"

#include <gtest/gtest.h>

#include "DrawToolTestSupport.h"
#include "core/KeyboardShortcutLookup.h"

namespace {

constexpr uint16_t vkEscape = 0x1B;

// Gives Escape to the cancel operation and no key to other names, so the cancel test does not
// depend on configured shortcuts.
class TCancelShortcut : public IKeyboardShortcutLookup {
public:
    TShortCut shortCutOfName(const QString &name) const override
    {
        return name == QLatin1String("shortCutCancelOperation") ? shortCutOfKey(vkEscape, {}) : scNone;
    }
};

// Counts its calls and leaves the brush alone, so whatever changes on the handle while it is
// registered was written by the tool.
class TCountingHandleCommand : public IBrushHandleCustomPositionCommand {
public:
    void brushHandleCustomPosition() override { ++calls; }
    int calls = 0;
};

// The 3 x 3 brush with its handle at the top-left, so that the previewed brush's top-left is the
// cursor's pixel.
class SetBrushHandleToolTest : public DrawToolTestBase {
protected:
    void SetUp() override
    {
        DrawToolTestBase::SetUp();
        FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
        setKeyboardShortcutLookup(&FShortcuts);
    }
    void TearDown() override
    {
        // Both registrations are global pointers to objects owned by a test or its fixture, so
        // they are cleared before the next test runs.
        setKeyboardShortcutLookup(nullptr);
        setBrushHandleCustomPositionCommand(nullptr);
        DrawToolTestBase::TearDown();
    }

    TCancelShortcut FShortcuts;
};

TEST_F(SetBrushHandleToolTest, ReleaseSetsTheOffsetFromThePinnedBrushEvenOutsideIt)
{
    struct Case {
        const char *name;
        TCursorDrawAction button;
        TFloatPoint release;
        TPoint expectedOffset;
        bool pinned; // the views follow the marker instead of the preview following the cursor
    };
    // Offsets are whole pixels from the pinned top-left (5, 5): a release at (7.6, 6.2) lies in
    // pixel (7, 6) and gives (2, 1), and one above the brush gives a negative y.
    const Case cases[] = {
        {"top-left pixel", cdaForeground, {5, 5}, {0, 0}, true},
        {"inside", cdaForeground, {7.6, 6.2}, {2, 1}, true},
        {"right of and above the brush", cdaForeground, {10, 3}, {5, -2}, true},
        {"background button", cdaBackground, {7, 6}, {2, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left a custom handle, which would shift where the preview is pinned.
        FBrush->handle = TBrushHandle{TPoint(0, 0), bhtTopLeft};
        FFramework->clearViewRecords();
        TSetBrushHandleTool tool(FFramework.get());
        ASSERT_TRUE(tool.prepare());

        tool.cursorMove(TFloatPoint{5, 5});
        tool.cursorStartDraw(c.button, TFloatPoint{5, 5});
        EXPECT_EQ(tool.brushTopLeftStrokeStart(), TPoint(5, 5));
        tool.cursorMove(c.release);
        EXPECT_EQ(!FFramework->ensuredPositions.empty(), c.pinned);
        tool.cursorEndDraw(c.release);

        EXPECT_EQ(FBrush->handle.handleType, bhtCustom);
        EXPECT_EQ(FBrush->handle.customCenterOffset, c.expectedOffset);
        EXPECT_GE(FFramework->cursorRefreshCount, 1);
        EXPECT_EQ(tool.brushTopLeftStrokeStart(), undefinedPoint) << "reset after the release";
    }
}

TEST_F(SetBrushHandleToolTest, MovingWithinOnePixelDoesNotUpdate)
{
    TSetBrushHandleTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    tool.cursorMove(TFloatPoint{5, 5});
    tool.cursorStartDraw(cdaForeground, TFloatPoint{5, 5});
    FFramework->clearViewRecords();

    // The first move enters pixel (7, 6) and is recorded; the second stays in it and adds nothing;
    // x 8.1 enters pixel (8, 6).
    tool.cursorMove(TFloatPoint{7.2, 6.1});
    tool.cursorMove(TFloatPoint{7.8, 6.9});
    EXPECT_EQ(FFramework->ensuredPositions.size(), 1u);
    tool.cursorMove(TFloatPoint{8.1, 6.9});
    EXPECT_EQ(FFramework->ensuredPositions.size(), 2u);
}

TEST_F(SetBrushHandleToolTest, CancelLeavesTheHandleAsItWas)
{
    TSetBrushHandleTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());
    tool.cursorMove(TFloatPoint{5, 5});
    tool.cursorStartDraw(cdaForeground, TFloatPoint{5, 5});
    tool.cursorMove(TFloatPoint{7, 7});

    // The cancel arrives as a key release. The button release that follows must then leave the
    // handle untouched.
    EXPECT_TRUE(tool.processKeyToggle(vkEscape, {}, false));
    tool.cursorEndDraw(TFloatPoint{7, 7});

    EXPECT_EQ(FBrush->handle.handleType, bhtTopLeft);
    EXPECT_EQ(FBrush->handle.customCenterOffset, TPoint(0, 0));
}

TEST_F(SetBrushHandleToolTest, RegisteredCommandMakesTheHandleCustom)
{
    TCountingHandleCommand command;
    setBrushHandleCustomPositionCommand(&command);
    TSetBrushHandleTool tool(FFramework.get());
    ASSERT_TRUE(tool.prepare());

    // A press without a preview before it pins the brush where the press is.
    tool.cursorStartDraw(cdaForeground, TFloatPoint{4, 4});
    tool.cursorMove(TFloatPoint{6, 4});
    tool.cursorEndDraw(TFloatPoint{6, 4});

    EXPECT_EQ(command.calls, 1);
    EXPECT_EQ(FBrush->handle.customCenterOffset, TPoint(2, 0));
    EXPECT_EQ(FBrush->handle.handleType, bhtTopLeft) << "the command sets the type, not the tool";
}

} // namespace
