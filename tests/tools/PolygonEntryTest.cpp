/*
 * Drives TPolygonCanvasSelectionProcessor directly with cursor and key calls and checks the
 * polygon it collects, its state and the mouse capture. A press enters stDraw, a release either
 * closes the polygon (stFinalized) or starts a rubber band (stLinePreview), and the next press
 * turns that band into a fixed dot. The fixture owns a chain of objects in which project,
 * framework, owner tool and entry each depend on the one before, so they are built in that order
 * and torn down in reverse. Shortcut keys go through a lookup table installed globally for the
 * length of a test.
 */
#include "tools/PolygonEntry.h"

#include "core/KeyboardShortcutLookup.h"
#include "core/Polygon2d.h"
#include "core/Symmetry.h"
#include "core/WidgetTestApplication.h"
#include "image/Line.h"
#include "platform/InputUtils.h"
#include "project/Project.h"
#include "tools/DrawTool.h"
#include "HistoryTestSupport.h"
#include "tools/TestDrawingFramework.h"
#include "tools/ToolTestInput.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t vkControl = 0x11;
constexpr uint16_t vkReturn = 0x0D;
constexpr uint16_t vkEscape = 0x1B;

using TState = TPolygonCanvasSelectionProcessor::TState;

using tooltest::TShortcutTable;
using tooltest::TKeySink;

// The entry only asks its owner for the project and the drawing framework.
class TEntryOwnerTool : public TDrawTool {
public:
    explicit TEntryOwnerTool(IDrawingFramework *framework) : TDrawTool(framework) {}
    void postProcessAndStoreChanges() override {}
    void stop(bool) override {}
    void finish() override {}
    TToolIdentifier getId() override { return tlUndefined; }
    QString getHint() override { return {}; }
};

// A 16 x 12 project, the test framework with one view, Escape as cancel and Return as finish.
class PolygonEntryTest : public ::testing::Test {
protected:
    // Each object gets a raw pointer to the one created before it, so the order of these steps
    // matters. An ASSERT failing here ends the setup early and the test body does not run, which
    // is why the tests can use entry without a null check.
    void SetUp() override
    {
        ASSERT_TRUE(FEnvironment.isValid());
        ASSERT_NE(widgetTestApplication(), nullptr);
        initializeInputUtils();
        project = std::make_unique<TProject>();
        ASSERT_TRUE(project->setSize(16, 12, 1));
        framework = std::make_unique<TTestDrawingFramework>(project.get(), nullptr);
        // The framework keeps only the address of area. The member is declared before framework,
        // so it is destroyed after it.
        framework->drawingArea = &area;
        owner = std::make_unique<TEntryOwnerTool>(framework.get());
        FShortcuts.table["shortCutCancelOperation"] = shortCutOfKey(vkEscape, {});
        FShortcuts.table["shortCutFinishOperation"] = shortCutOfKey(vkReturn, {});
        // The lookup is a global pointer to a member of this fixture, so TearDown has to clear it
        // before the fixture goes away. Both shortcuts are filled in first, which lets the entry
        // find them from its first key on.
        setKeyboardShortcutLookup(&FShortcuts);
        entry = std::make_unique<TPolygonCanvasSelectionProcessor>(owner.get());
    }
    // Runs SetUp backwards: the entry goes before its owner, the owner before the framework, the
    // framework before the project. Another order would leave a live object holding a pointer to a
    // destroyed one.
    void TearDown() override
    {
        setKeyboardShortcutLookup(nullptr);
        entry.reset();
        owner.reset();
        framework.reset();
        project.reset();
        finalizeInputUtils();
    }

    // Positions in the middle of the pixel.
    static TFloatPoint at(int32_t x, int32_t y) { return TFloatPoint{x + 0.5, y + 0.5}; }
    void press(int32_t x, int32_t y, TCursorDrawAction action = cdaForeground)
    {
        entry->cursorStartDraw(action, at(x, y));
    }
    void move(int32_t x, int32_t y) { entry->cursorMove(at(x, y)); }
    void release(int32_t x, int32_t y) { entry->cursorEndDraw(at(x, y)); }
    // The move comes first so that a rubber band already ends at the clicked pixel when the press
    // fixes it, as with a real mouse.
    void click(int32_t x, int32_t y, TCursorDrawAction action = cdaForeground)
    {
        move(x, y);
        press(x, y, action);
        release(x, y);
    }
    // The key as the tracker and the entry see it.
    void ctrl(bool down)
    {
        // Ctrl is reported twice: the Qt event goes through the application to FKeys for whoever
        // follows the global key state, and the direct call tells the entry. Sending just one
        // would leave the two views of the key in disagreement.
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
        QCoreApplication::sendEvent(&FKeys, &event);
        entry->processKeyToggle(vkControl, down ? TShiftState{ssCtrl} : TShiftState{}, down);
    }
    // Finish and cancel are tested through the key release, so down is false. The result tells
    // whether the entry used the key.
    bool keyRelease(uint16_t key) { return entry->processKeyToggle(key, {}, false); }
    // Reads the fixed dots as whole pixels. A closed polygon lists its first dot again at the end,
    // so a closed line from (2, 2) to (8, 2) gives three entries.
    std::vector<TPoint> dots() const
    {
        std::vector<TPoint> result;
        for (int32_t i = 0; i < entry->polygon().getDotCount(); ++i)
            result.push_back(entry->polygon().getDot(i).intPoint(false));
        return result;
    }

    THistoryTestEnvironment FEnvironment;
    TShortcutTable FShortcuts;
    TKeySink FKeys;
    TTestDrawingArea area;
    std::unique_ptr<TProject> project;
    std::unique_ptr<TTestDrawingFramework> framework;
    std::unique_ptr<TEntryOwnerTool> owner;
    std::unique_ptr<TPolygonCanvasSelectionProcessor> entry;
};

} // namespace

// Plays short scripts of input against one entry and looks at the state after the last step.
// Distance example: with the first dot at (2, 2), a click at (3, 4) is 1 and 2 pixels away and
// closes, while (6, 5) is 4 and 3 away and adds a dot. Being near is not enough by itself: with
// just two dots, (3, 3) leaves the polygon open.
TEST_F(PolygonEntryTest, CloseRulesAtARelease)
{
    // c: click (move, press, release), p: press, m: move, r: release, K / k: Ctrl down / up.
    struct TStep {
        char kind;
        int32_t x = 0;
        int32_t y = 0;
        TCursorDrawAction action = cdaForeground;
    };
    struct TCase {
        const char *name;
        std::vector<TStep> steps;
        TState expected;
        // The defaults match the plain cases, so a row names these two flags only when it departs
        // from them.
        bool autoClose = false;
        bool closeOnOtherButton = true;
    };
    const TCase cases[] = {
        {"a click near the first dot closes a triangle",
         {{'c', 2, 2}, {'c', 10, 2}, {'c', 6, 8}, {'c', 3, 4}},
         TPolygonCanvasSelectionProcessor::stFinalized},
        {"a click far from the first dot adds a dot",
         {{'c', 2, 2}, {'c', 10, 2}, {'c', 6, 8}, {'c', 6, 5}},
         TPolygonCanvasSelectionProcessor::stLinePreview},
        {"two dots never close", {{'c', 2, 2}, {'c', 3, 3}}, TPolygonCanvasSelectionProcessor::stLinePreview},
        {"a freehand drag back to the start closes",
         {{'p', 2, 2}, {'m', 8, 2}, {'m', 8, 8}, {'m', 3, 3}, {'r', 3, 3}},
         TPolygonCanvasSelectionProcessor::stFinalized},
        {"auto close closes at the first release",
         {{'p', 2, 2}, {'m', 8, 2}, {'r', 8, 2}},
         TPolygonCanvasSelectionProcessor::stFinalized,
         true},
        {"the other button's release closes",
         {{'c', 2, 2}, {'c', 10, 2}, {'p', 6, 8, cdaBackground}, {'r', 6, 8}},
         TPolygonCanvasSelectionProcessor::stFinalized},
        {"without closing by the other button its release starts a rubber band",
         {{'c', 2, 2}, {'c', 10, 2}, {'p', 6, 8, cdaBackground}, {'r', 6, 8}},
         TPolygonCanvasSelectionProcessor::stLinePreview,
         false,
         false},
        {"Ctrl pressed during the polygon closes at the next click",
         {{'c', 2, 2}, {'K'}, {'c', 10, 2}},
         TPolygonCanvasSelectionProcessor::stFinalized},
        {"Ctrl held at the first press does not close",
         {{'K'}, {'c', 2, 2}, {'c', 10, 2}},
         TPolygonCanvasSelectionProcessor::stLinePreview},
        {"Ctrl let go and pressed again closes",
         {{'K'}, {'c', 2, 2}, {'k'}, {'K'}, {'c', 10, 2}},
         TPolygonCanvasSelectionProcessor::stFinalized},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The same entry serves all the cases, so the polygon is emptied and both options are set
        // again each round. Otherwise the auto close case would change the ones after it.
        entry->reset();
        entry->setAutoClose(c.autoClose);
        entry->setCloseOnOtherButton(c.closeOnOtherButton);
        for (const TStep &step : c.steps) {
            switch (step.kind) {
            case 'c':
                click(step.x, step.y, step.action);
                break;
            case 'p':
                press(step.x, step.y, step.action);
                break;
            case 'm':
                move(step.x, step.y);
                break;
            case 'r':
                release(step.x, step.y);
                break;
            case 'K':
                ctrl(true);
                break;
            case 'k':
                ctrl(false);
                break;
            }
        }
        EXPECT_EQ(entry->state(), c.expected);
        EXPECT_EQ(entry->polygon().isClosed(), c.expected == TPolygonCanvasSelectionProcessor::stFinalized);
        EXPECT_EQ(entry->activeDrawAction(), cdaNone);
        // The mouse stays captured while a rubber band follows the cursor with no button held, and
        // is let go once the polygon is closed.
        EXPECT_EQ(area.view.captured, c.expected == TPolygonCanvasSelectionProcessor::stLinePreview);
        // Some scripts end with Ctrl still down. Letting it go here keeps the next case from
        // starting with the key held, which would change when its polygon closes.
        ctrl(false);
    }
}

// Follows one polygon through hover, press and release, and then repeats the step with the
// isometric lock on. The final list of dots shows which positions were really fixed.
TEST_F(PolygonEntryTest, ClicksFixTheRubberBandAndTheIsometricLockSnapsIt)
{
    click(2, 2);
    ASSERT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stLinePreview);
    EXPECT_EQ(entry->firstDrawAction(), cdaForeground);
    move(12, 3);
    ASSERT_NE(entry->selectionPreviewLine(), nullptr);
    EXPECT_EQ(entry->selectionPreviewLine()->firstDot(), TPoint(2, 2));
    EXPECT_EQ(entry->selectionPreviewLine()->lastDot(), TPoint(12, 3));
    // The press consumes the rubber band: its end becomes a dot, the preview line is gone and
    // freehand drawing begins from there.
    press(12, 3);
    EXPECT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stDraw);
    EXPECT_EQ(entry->selectionPreviewLine(), nullptr);
    release(12, 3);

    entry->setIsometricLineLock(true);
    move(6, 4); // nearly horizontal from (12, 3): snapped onto the row
    EXPECT_EQ(entry->selectionPreviewLine()->lastDot(), TPoint(6, 3));
    // The press is at (6, 4), yet the dot fixed is the snapped (6, 3), as the list of dots below
    // shows. The preview therefore decides the dot, not the raw cursor position.
    press(6, 4);
    release(6, 4);
    // The other button fixes nothing: the rubber band's dot is dropped.
    move(6, 9);
    // With closing by the other button off, its release leaves the polygon open and starts a new
    // rubber band, so the state can be checked as stLinePreview.
    entry->setCloseOnOtherButton(false);
    press(6, 9, cdaBackground);
    release(6, 9);
    EXPECT_EQ(dots(), (std::vector<TPoint>{{2, 2}, {12, 3}, {6, 3}}));
    EXPECT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stLinePreview);
}

// Return is accepted only in stLinePreview, while Escape works there and during a held button
// alike.
TEST_F(PolygonEntryTest, FinishClosesOnlyFromTheRubberBandAndCancelEmptiesEverything)
{
    press(2, 2);
    move(8, 2);
    EXPECT_FALSE(keyRelease(vkReturn)); // a button is held: nothing to finish
    EXPECT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stDraw);
    release(8, 2);
    ASSERT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stLinePreview);
    EXPECT_TRUE(keyRelease(vkReturn));
    EXPECT_EQ(entry->state(), TPolygonCanvasSelectionProcessor::stFinalized);
    // Closing appends the first dot to the two that were drawn, so even a two-dot polygon can be
    // finished with the key.
    EXPECT_EQ(dots(), (std::vector<TPoint>{{2, 2}, {8, 2}, {2, 2}}));
    EXPECT_FALSE(area.view.captured);

    // A closed polygon ignores the cursor until it is reset.
    click(12, 9);
    EXPECT_EQ(dots(), (std::vector<TPoint>{{2, 2}, {8, 2}, {2, 2}}));

    // Escape must leave the same empty entry from both states, so the checks are shared and only
    // the extra press differs.
    for (const bool buttonHeld : {false, true}) {
        SCOPED_TRACE(buttonHeld);
        entry->reset();
        click(2, 2);
        click(6, 2);
        if (buttonHeld)
            press(6, 6);
        EXPECT_TRUE(keyRelease(vkEscape));
        EXPECT_TRUE(entry->isInitial());
        EXPECT_TRUE(entry->polygon().isEmpty());
        EXPECT_EQ(entry->selectionPreviewLine(), nullptr);
        EXPECT_EQ(entry->firstDrawAction(), cdaNone);
        // A fresh polygon starts from the next press.
        click(4, 4);
        EXPECT_EQ(dots(), (std::vector<TPoint>{{4, 4}}));
        // The click just before left a rubber band and with it the mouse capture. Stopping has to
        // give the capture back.
        entry->stop();
        EXPECT_FALSE(area.view.captured);
    }
}

// The dots are entered once and the flags switched afterwards, so the copies follow the current
// settings at each getPolygonsToRender call, not those at the time of drawing.
TEST_F(PolygonEntryTest, SymmetricCopiesAreRenderedOnlyWhenSupportedAndEnabled)
{
    project->symmetry()->setSymmetryType(stXMirror);
    project->symmetry()->setCenter({8.0, 6.0});
    click(2, 2);
    click(5, 2);
    click(5, 6);
    struct TCase {
        bool supported;
        bool enabled;
        size_t count;
    };
    // Either flag alone leaves just the polygon itself. Both together add one copy for the single
    // mirror axis.
    const TCase cases[] = {{false, true, 1}, {true, false, 1}, {true, true, 2}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.supported << c.enabled);
        entry->setSupportsSymmetry(c.supported);
        project->symmetry()->setEnabled(c.enabled);
        const auto polygons = entry->getPolygonsToRender();
        ASSERT_EQ(polygons.size(), c.count);
        // The drawn polygon comes first in the list and its mirrored copy after it.
        EXPECT_TRUE(polygons[0]->equals(entry->polygon()));
        if (c.count == 2) {
            ASSERT_EQ(polygons[1]->getDotCount(), 3);
            // The axis runs between pixels 7 and 8: pixel x mirrors onto pixel 15 - x.
            EXPECT_DOUBLE_EQ(polygons[1]->getDot(0).Fx, 13.0);
            EXPECT_DOUBLE_EQ(polygons[1]->getDot(0).Fy, 2.0);
            EXPECT_DOUBLE_EQ(polygons[1]->getDot(2).Fx, 10.0);
            EXPECT_DOUBLE_EQ(polygons[1]->getDot(2).Fy, 6.0);
        }
    }
}
