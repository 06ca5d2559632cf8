/*
 * Drives a stack of canvas elements with cursor, rendering and binding calls and checks which
 * elements hear of them and in what order. Probe elements write into a log owned by the fixture,
 * so a test compares the whole sequence of calls at once, while a counter shows when the stack
 * frees an element. Changed areas go from the elements into the stack's recorder, filed under the
 * view an element is bound to, and are collected from there for drawing. The last tests create
 * whole projects, whose stacks are filled by element makers registered in a table shared by the
 * program.
 */
#include "canvas/CanvasElements.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <QStringList>
#include <QTemporaryDir>

#include "ProjectTestHome.h"
#include "TestCanvasView.h"
#include "core/AppEventQueue.h"
#include "core/RectangleList.h"
#include "core/TextTable.h"
#include "image/BaseBitmap.h"
#include "project/Project.h"

namespace {

// An element whose extents the test sets and which writes what happens to it into a shared log.
class TProbeElement : public TCanvasElement {
public:
    // Both pointers may be null, for probes whose log or end is of no interest; when given, what
    // they point to must outlive the element.
    TProbeElement(const QString &id, int32_t zOrderPosition, QStringList *log = nullptr, int *destroyed = nullptr)
        : TCanvasElement(id, zOrderPosition), FLog(log), FDestroyed(destroyed)
    {
    }
    ~TProbeElement() override
    {
        // Counts destructions, so a test can tell an element that was freed from one merely taken
        // off the stack, without touching the freed pointer.
        if (FDestroyed)
            ++*FDestroyed;
    }

    // Accepts every canvas unless a test lists its id in refusedCanvases.
    bool supportsCanvas(const QString &canvasId) const override { return !refusedCanvases.contains(canvasId); }
    void prepareRendering() override { ++prepareCount; }
    void finalizeRendering() override { ++finalizeCount; }
    // Both extents ignore the view, so hits and recorded areas depend only on what the test sets.
    TRectangle getCanvasArea(const ICanvasViewInformation *) const override { return canvasArea; }
    TRectangle getProjectArea(const ICanvasViewInformation *) const override { return projectArea; }
    void render(const TRectangleList &projectAreas, TBaseBitmap &, ICanvasViewInformation &view) override
    {
        log(QStringLiteral("render %1 on %2").arg(id(), view.getCanvasId()));
        // Kept so a test can check that the whole list of areas arrives in one call, not one call
        // per area.
        renderedAreaCount = projectAreas.count();
    }

    // Handlers that log every cursor event.
    void logCursorEvents()
    {
        // The handlers read id() when the event comes. Setting a handler again later replaces the
        // logging one, which the test of an element removing itself relies on.
        setCursorEnterEventHandler(
            [this](TCanvasElement &, TPoint, ICanvasViewInformation *) { log("enter " + id()); });
        setCursorLeaveEventHandler([this](TCanvasElement &) { log("leave " + id()); });
        setCursorMoveEventHandler([this](TCanvasElement &, TPoint, ICanvasViewInformation *) { log("move " + id()); });
        setCursorDownEventHandler([this](TCanvasElement &, TPoint, ICanvasViewInformation *, TExtendedMouseButton,
                                         TShiftState) { log("down " + id()); });
        setCursorUpEventHandler([this](TCanvasElement &, TPoint, ICanvasViewInformation *, TExtendedMouseButton,
                                       TShiftState) { log("up " + id()); });
    }

    // A nonempty project area by default, so a change of state has something to record; tests that
    // look for other areas empty it or clear the recorder first.
    TRectangle canvasArea{0, 0, 10, 10};
    TRectangle projectArea{0, 0, 5, 5};
    QStringList refusedCanvases;
    int prepareCount = 0;
    int finalizeCount = 0;
    int renderedAreaCount = 0;

private:
    void log(const QString &entry)
    {
        if (FLog)
            FLog->append(entry);
    }

    QStringList *FLog;
    int *FDestroyed;
};

// The log, the counter and both views are declared before the stack and so are destroyed after it.
// Elements the stack frees at the end of a test can therefore still count their destruction and
// point to a living view; moving the stack up would break this.
class CanvasElementStackTest : public ::testing::Test {
protected:
    // A visible, interactive element owned by the stack, logging its cursor events.
    TProbeElement *add(const QString &id, int32_t zOrderPosition, const TRectangle &canvasArea)
    {
        // Passing the unique_ptr gives the element to the stack. The pointer returned is only for
        // looking at it and dangles once the element is removed.
        auto element = std::make_unique<TProbeElement>(id, zOrderPosition, &log, &destroyed);
        element->canvasArea = canvasArea;
        element->setInteractive(true);
        element->setVisible(true);
        element->logCursorEvents();
        return static_cast<TProbeElement *>(stack.addElement(std::move(element), true));
    }
    // Empties the log as it is read, so the next comparison covers only the events since then.
    QStringList takeLog() { return std::exchange(log, {}); }

    QStringList log;
    int destroyed = 0;
    TFakeCanvasView workView{QStringLiteral("workWindow")};
    TFakeCanvasView previewView{QStringLiteral("previewWindow")};
    TBaseBitmap bitmap;
    TCanvasElementStack stack;
};

TEST_F(CanvasElementStackTest, ChangesRecordTheElementsAreaForItsView)
{
    TProbeElement loose(QStringLiteral("loose"), 1);
    loose.setVisible(true); // on no stack: nothing to record, nothing breaks
    EXPECT_TRUE(loose.planFullUpdate());

    TProbeElement *element = add(QStringLiteral("e"), 1, TRectangle{0, 0, 10, 10});
    element->projectArea = TRectangle{3, 4, 5, 6};
    // Drops whatever adding the element recorded, so the null checks below speak only of the later
    // calls.
    stack.updateAreaRecorder().clear();

    // Setting a state to the value it already has must not plan a redraw; this also shows that a
    // new element starts out enabled.
    element->setVisible(true); // unchanged
    element->setEnabled(true);
    EXPECT_EQ(stack.updateAreaRecorder().get(), nullptr);

    element->setEnabled(false); // unbound: the areas of every view
    ASSERT_NE(stack.updateAreaRecorder().get(), nullptr);
    EXPECT_EQ(stack.updateAreaRecorder().get()->get(0), element->projectArea);

    // From here on changes are filed under the preview window's id. The work window, which does
    // not show the element, must get nothing.
    element->setCanvasView(&previewView);
    element->setVisible(false);
    ASSERT_NE(stack.updateAreaRecorder().get(QStringLiteral("previewWindow")), nullptr);
    EXPECT_EQ(stack.updateAreaRecorder().get(QStringLiteral("previewWindow"))->count(), 1);
    EXPECT_EQ(stack.updateAreaRecorder().get(QStringLiteral("workWindow")), nullptr);
}

// The defaults of a case describe an element that is hit, and each row changes only what it is
// about. While the view holds the capture with no button down, the cursor's position is not
// compared with the element's area, so a cursor at (50, 50) still hits a 10 x 10 element. With a
// button held, the area counts again.
TEST_F(CanvasElementStackTest, HitTestTakesOnlyQualifiedElements)
{
    struct TCase {
        const char *name;
        bool visible = true;
        bool enabled = true;
        bool interactive = true;
        TFakeCanvasView *boundTo = nullptr; // bound to that view when set
        bool refusesWorkWindow = false;
        TPoint cursor{5, 5};
        bool captured = false;
        bool buttonDown = false;
        bool expectHit = true;
    };
    const TCase cases[] = {
        {.name = "qualified"},
        {.name = "invisible", .visible = false, .expectHit = false},
        {.name = "visible but disabled", .enabled = false, .expectHit = false},
        {.name = "not interactive", .interactive = false, .expectHit = false},
        {.name = "cursor outside", .cursor = TPoint(50, 50), .expectHit = false},
        {.name = "outside while the view holds the capture", .cursor = TPoint(50, 50), .captured = true},
        {.name = "outside, captured with a button held",
         .cursor = TPoint(50, 50),
         .captured = true,
         .buttonDown = true,
         .expectHit = false},
        {.name = "bound to another view", .boundTo = &previewView, .expectHit = false},
        {.name = "bound to this view", .boundTo = &workView},
        // The canvas id counts only for bound elements.
        {.name = "unbound, refusing the canvas", .refusesWorkWindow = true},
        {.name = "bound, refusing the canvas", .boundTo = &workView, .refusesWorkWindow = true, .expectHit = false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new element for each row, under the same id, so nothing set for one row reaches the
        // next; it has to be removed at the end of the round.
        TProbeElement *element = add(QStringLiteral("e"), 1, TRectangle{0, 0, 10, 10});
        element->setVisible(c.visible);
        element->setEnabled(c.enabled);
        element->setInteractive(c.interactive);
        element->setCanvasViewBound(c.boundTo != nullptr);
        element->setCanvasView(c.boundTo);
        if (c.refusesWorkWindow)
            element->refusedCanvases << QStringLiteral("workWindow");
        // The view is shared by all rows, so both flags are set in each round, also when they are
        // false.
        workView.captured = c.captured;
        workView.buttonDown = c.buttonDown;

        stack.cursorMove(c.cursor, workView);
        EXPECT_EQ(stack.elementUnderCursor(), c.expectHit ? element : nullptr);
        EXPECT_EQ(element->mouseOver(), c.expectHit);
        stack.removeElement(QStringLiteral("e"));
        // Removing an element under the cursor may log too, and these entries are of no interest
        // here.
        takeLog();
    }
}

TEST_F(CanvasElementStackTest, HighestPositionIsHitFirstAndEntersBeforeEveryMove)
{
    // The higher element is added first, so a stack that merely searched from the latest addition
    // would hit the lower one at (5, 5).
    add(QStringLiteral("high"), 200, TRectangle{0, 0, 10, 10});
    add(QStringLiteral("low"), 100, TRectangle{0, 0, 20, 20});

    stack.cursorMove(TPoint(5, 5), workView);
    stack.cursorMove(TPoint(6, 5), workView);
    stack.cursorMove(TPoint(15, 5), workView); // beyond the higher one
    // Entering is reported before each move, even when the cursor was already over the element, so
    // an enter handler has to bear repeated calls. When the hit changes, the old element's leave
    // comes before the new one's enter.
    EXPECT_EQ(takeLog(), (QStringList{"enter high", "move high", "enter high", "move high", "leave high", "enter low",
                                      "move low"}));
    EXPECT_EQ(stack.elementUnderCursor()->id(), QStringLiteral("low"));
    EXPECT_FALSE(stack.findElement(QStringLiteral("high"))->mouseOver());
}

TEST_F(CanvasElementStackTest, CaptureHoldsTheElementFromDownToUp)
{
    TProbeElement *left = add(QStringLiteral("left"), 1, TRectangle{0, 0, 10, 10});
    TProbeElement *right = add(QStringLiteral("right"), 1, TRectangle{10, 0, 10, 10});

    // The press looks for the element under the cursor by itself, without a move before it: the
    // log shows an enter and then the down.
    stack.cursorDown(TPoint(5, 5), workView, embLeft, TShiftState{});
    EXPECT_EQ(stack.capturingElement(), left);
    // A captured move goes to the capturing element alone, with no enter before it, although the
    // cursor stands over the right one.
    stack.cursorMove(TPoint(15, 5), workView); // over the other element
    EXPECT_EQ(stack.elementUnderCursor(), left);
    stack.cursorUp(TPoint(15, 5), workView, embLeft, TShiftState{});
    EXPECT_EQ(stack.capturingElement(), nullptr);
    EXPECT_EQ(stack.elementUnderCursor(), right);
    // The release still reaches the capturing element. Only then is the element under the cursor
    // looked up again, which gives the leave of the left one and the enter of the right one, but
    // no move.
    EXPECT_EQ(takeLog(), (QStringList{"enter left", "down left", "move left", "up left", "leave left", "enter right"}));

    // A press without a button neither captures nor calls anyone.
    stack.cursorDown(TPoint(5, 5), workView, embNone, TShiftState{});
    EXPECT_EQ(stack.capturingElement(), nullptr);
    EXPECT_EQ(stack.elementUnderCursor(), right);
    EXPECT_TRUE(takeLog().isEmpty());

    // A press on no element captures none.
    stack.cursorDown(TPoint(100, 100), workView, embRight, TShiftState{});
    EXPECT_EQ(stack.capturingElement(), nullptr);
    EXPECT_EQ(takeLog(), QStringList{"leave right"});
}

TEST_F(CanvasElementStackTest, LeavingTheViewTellsEachElementOnce)
{
    TProbeElement *a = add(QStringLiteral("a"), 1, TRectangle{0, 0, 10, 10});
    TProbeElement *b = add(QStringLiteral("b"), 1, TRectangle{10, 0, 10, 10});

    // Capturing and under the cursor: one leave.
    stack.cursorDown(TPoint(5, 5), workView, embLeft, TShiftState{});
    takeLog();
    stack.cursorLeave();
    EXPECT_EQ(takeLog(), QStringList{"leave a"});
    EXPECT_FALSE(a->mouseOver());
    EXPECT_EQ(stack.capturingElement(), nullptr);
    EXPECT_EQ(stack.elementUnderCursor(), nullptr);

    // Two different elements: each hears it.
    stack.cursorMove(TPoint(15, 5), workView);
    // Set by hand, because a capture made by a press keeps its element under the cursor too, and
    // the two roles would never differ.
    stack.setCapturingElement(a);
    takeLog();
    stack.cursorLeave();
    // The capturing element is told first. It hears the leave although the cursor is no longer
    // over it.
    EXPECT_EQ(takeLog(), (QStringList{"leave a", "leave b"}));
    EXPECT_FALSE(b->mouseOver());
}

// Elements are added out of order, and the log must come out by position. Invisible elements are
// skipped, while disabled ones are still drawn: being enabled matters for the cursor, not for the
// picture. The empty canvas areas show that drawing does not depend on them.
TEST_F(CanvasElementStackTest, RendersVisibleElementsOnTheirViewsLowestFirst)
{
    add(QStringLiteral("high"), 300, TRectangle{});
    add(QStringLiteral("low"), 100, TRectangle{});
    add(QStringLiteral("hidden"), 200, TRectangle{})->setVisible(false);
    add(QStringLiteral("disabled"), 250, TRectangle{})->setEnabled(false);
    TProbeElement *bound = add(QStringLiteral("bound"), 400, TRectangle{});
    bound->setCanvasViewBound(true);
    // This element is not bound to a view, yet its refusal keeps it off the preview when drawing.
    // In the hit test such a refusal counts only for bound elements.
    add(QStringLiteral("noPreview"), 500, TRectangle{})->refusedCanvases << QStringLiteral("previewWindow");
    TRectangleList areas;
    areas.add(TRectangle{0, 0, 4, 4});
    areas.add(TRectangle{10, 10, 4, 4});

    // Gives the bound element its view; the unbound ones are drawn on either view without one.
    stack.bindElements(&workView);
    stack.render(areas, bitmap, workView);
    EXPECT_EQ(takeLog(), (QStringList{"render low on workWindow", "render disabled on workWindow",
                                      "render high on workWindow", "render bound on workWindow",
                                      "render noPreview on workWindow"}));
    EXPECT_EQ(bound->renderedAreaCount, 2);
    // Two elements drop out here: one is bound to the work window, the other refuses the preview.
    stack.render(areas, bitmap, previewView);
    EXPECT_EQ(takeLog(), (QStringList{"render low on previewWindow", "render disabled on previewWindow",
                                      "render high on previewWindow"}));

    // The bound element follows the active view.
    stack.bindElements(&previewView);
    stack.render(areas, bitmap, workView);
    EXPECT_FALSE(takeLog().contains("render bound on workWindow"));
    stack.render(areas, bitmap, previewView);
    EXPECT_TRUE(takeLog().contains("render bound on previewWindow"));
}

TEST_F(CanvasElementStackTest, BindingRecordsTheAreaOnTheNewView)
{
    TProbeElement *bound = add(QStringLiteral("bound"), 1, TRectangle{});
    bound->setCanvasViewBound(true);
    bound->projectArea = TRectangle{1, 2, 3, 4};
    TProbeElement *unbound = add(QStringLiteral("unbound"), 2, TRectangle{});
    stack.updateAreaRecorder().clear();

    // The cursor entering a view binds to it the elements marked as bound, and plans their areas
    // there so that they appear at once. Unmarked elements keep a null view.
    stack.cursorEnter(&previewView);
    EXPECT_EQ(bound->canvasViewInformation(), &previewView);
    EXPECT_EQ(unbound->canvasViewInformation(), nullptr);
    TRectangleList collected;
    stack.collectAreasToRender(QStringLiteral("previewWindow"), collected);
    // Just one area: the unmarked element has a project area as well, but binding must not plan
    // it.
    ASSERT_EQ(collected.count(), 1);
    EXPECT_EQ(collected.get(0), bound->projectArea);

    // The view going away unbinds without planning anything on it.
    stack.updateAreaRecorder().clear();
    // A view that goes away must be forgotten by the stack, or its elements would keep a dangling
    // pointer. Planning a redraw would be pointless, as nothing will draw on it again.
    stack.forgetCanvasView(&previewView);
    EXPECT_EQ(bound->canvasViewInformation(), nullptr);
    EXPECT_EQ(stack.updateAreaRecorder().get(QStringLiteral("previewWindow")), nullptr);

    // Unbinding plans the area everywhere.
    stack.bindElements(&workView);
    // Clears what the binding just recorded, so the area found below can only come from the
    // unbinding.
    stack.updateAreaRecorder().clear();
    stack.unbindElements();
    EXPECT_EQ(bound->canvasViewInformation(), nullptr);
    ASSERT_NE(stack.updateAreaRecorder().get(QStringLiteral("workWindow")), nullptr);
}

TEST_F(CanvasElementStackTest, UpdateRoundCollectsAndThenForgetsAreas)
{
    TProbeElement *a = add(QStringLiteral("a"), 1, TRectangle{});
    TProbeElement *b = add(QStringLiteral("b"), 2, TRectangle{});
    // An empty area of its own, so that only the pending one given below can turn up in the work
    // window's list.
    b->projectArea = TRectangle{};
    b->setCanvasView(&workView);
    stack.updateAreaRecorder().clear();
    // Pending areas come on top of the element's own extent. They are filed like changes of state:
    // under the view's id for an element with a view, otherwise in the list without an id.
    a->addPendingUpdateArea(TRectangle{0, 0, 2, 2});
    b->addPendingUpdateArea(TRectangle{5, 5, 2, 2});

    TRectangleList general;
    TRectangleList work;
    stack.collectAreasToRender(QString(), general);
    stack.collectAreasToRender(QStringLiteral("workWindow"), work);
    ASSERT_EQ(general.count(), 1);
    EXPECT_EQ(general.get(0), (TRectangle{0, 0, 2, 2}));
    ASSERT_EQ(work.count(), 1);
    EXPECT_EQ(work.get(0), (TRectangle{5, 5, 2, 2}));

    // The round ends here: each element is prepared and finalized once, and its pending areas are
    // dropped. Left in place, they would be drawn again in the next round.
    stack.prepareRendering();
    stack.finalizeRendering();
    EXPECT_EQ(a->prepareCount, 1);
    EXPECT_EQ(b->finalizeCount, 1);
    TRectangleList after;
    stack.collectAreasToRender(QString(), after);
    // Collecting adds to the list it is given, so one empty list at the end speaks for both
    // canvases.
    stack.collectAreasToRender(QStringLiteral("workWindow"), after);
    EXPECT_TRUE(after.isEmpty());
}

TEST_F(CanvasElementStackTest, RemovingFreesOwnedElementsOnly)
{
    TProbeElement *owned = add(QStringLiteral("owned"), 1, TRectangle{0, 0, 10, 10});
    owned->projectArea = TRectangle{7, 7, 2, 2};
    owned->setCanvasView(&workView);
    TProbeElement borrowed(QStringLiteral("borrowed"), 2);
    // Passed by reference, the element stays with the caller. Ownership follows from the overload
    // and not from the second argument, which is true for the owned element as well.
    stack.addElement(borrowed, true);
    EXPECT_TRUE(owned->autoFree());
    EXPECT_FALSE(borrowed.autoFree());
    stack.updateAreaRecorder().clear();

    // An id not on the stack is ignored, and no redraw is planned for it.
    stack.removeElement(QStringLiteral("absent"));
    stack.removeElement(QStringLiteral("OWNED")); // ids compare case-sensitively
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.updateAreaRecorder().get(QStringLiteral("workWindow")), nullptr);

    stack.removeElement(QStringLiteral("owned"));
    EXPECT_EQ(destroyed, 1);
    // The place the element leaves has to be redrawn, so its area must get into the recorder
    // before the element is freed.
    ASSERT_NE(stack.updateAreaRecorder().get(QStringLiteral("workWindow")), nullptr);
    EXPECT_TRUE(stack.updateAreaRecorder().get(QStringLiteral("workWindow"))->isCovering(TRectangle{7, 7, 2, 2}));

    stack.removeElement(QStringLiteral("borrowed"));
    EXPECT_EQ(stack.count(), 0);
    // Taking the element off also cuts its link to the stack's recorder. A borrowed element may
    // outlive the stack and would otherwise write into freed memory at its next change.
    EXPECT_EQ(borrowed.updateAreaRecorder(), nullptr);
    borrowed.setVisible(true); // off the stack: records nothing, and nothing breaks
}

// An element that takes itself off the stack from its own handler, or is freed by its owner while
// on it, leaves nothing behind that a later event could reach.
TEST_F(CanvasElementStackTest, ElementsLeavingDuringEventsAreForgotten)
{
    TProbeElement *element = add(QStringLiteral("self"), 1, TRectangle{0, 0, 10, 10});
    // The element is freed while the stack is still handling the press on it. After the handler
    // returns, the stack must not touch it or make it the capturing element.
    element->setCursorDownEventHandler(
        [this](TCanvasElement &, TPoint, ICanvasViewInformation *, TExtendedMouseButton, TShiftState) {
            stack.removeElement(QStringLiteral("self"));
        });
    stack.cursorDown(TPoint(5, 5), workView, embLeft, TShiftState{});
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stack.capturingElement(), nullptr);
    EXPECT_EQ(stack.elementUnderCursor(), nullptr);
    // These events would go to the freed element if the stack still held its pointer in either
    // role.
    stack.cursorUp(TPoint(5, 5), workView, embLeft, TShiftState{});
    stack.cursorLeave();

    {
        // Never removed by hand: its end of life at the closing brace must take it off the stack
        // while it is capturing.
        TProbeElement borrowed(QStringLiteral("borrowed"), 1);
        borrowed.canvasArea = TRectangle{0, 0, 10, 10};
        borrowed.setInteractive(true);
        borrowed.setVisible(true);
        stack.addElement(borrowed, false);
        stack.cursorDown(TPoint(5, 5), workView, embLeft, TShiftState{});
        EXPECT_EQ(stack.capturingElement(), &borrowed);
    }
    EXPECT_EQ(stack.count(), 0);
    // The capture has to go along with the list entry, as a later move asks the capturing element
    // first.
    EXPECT_EQ(stack.capturingElement(), nullptr);
    stack.cursorMove(TPoint(5, 5), workView);
    stack.cursorLeave();
}

TEST_F(CanvasElementStackTest, DisposingFreesOwnedElementsAndKeepsBorrowedOnes)
{
    add(QStringLiteral("a"), 1, TRectangle{});
    add(QStringLiteral("b"), 2, TRectangle{});
    int borrowedDestroyed = 0;
    {
        // Counts into its own variable, so the 2 expected in the fixture's counter are just the
        // elements the stack owned.
        TProbeElement borrowed(QStringLiteral("borrowed"), 3, nullptr, &borrowedDestroyed);
        stack.addElement(borrowed, true);
        stack.disposeElements();
        EXPECT_EQ(stack.count(), 0);
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(borrowedDestroyed, 0);
        EXPECT_EQ(stack.findElement(QStringLiteral("a")), nullptr);
    }
    // Destroyed once, by the end of its scope and not by the stack as well.
    EXPECT_EQ(borrowedDestroyed, 1);
}

// Projects get their stack, and the starting elements, through the registered factory.
class ProjectCanvasElementsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        prepareProjectTestHome(FHome);
        // Saved in the order of the table, by which TearDown matches each maker to its id again.
        for (const TProjectCanvasElementEntry &entry : projectCanvasElementTable())
            FSavedMakers.push_back(projectCanvasElementMaker(QLatin1String(entry.id)));
        registerProjectCanvasElementStack();
    }
    void TearDown() override
    {
        unregisterProjectCanvasElementStack();
        // Bounded by what was saved and not by the table, so a SetUp that stopped before saving
        // restores nothing.
        for (std::size_t i = 0; i < FSavedMakers.size(); ++i)
            registerProjectCanvasElementMaker(QLatin1String(projectCanvasElementTable()[i].id), FSavedMakers[i]);
        finalizeAppEventQueue();
        finalizeTextTable();
    }

    // Has the signature of a maker and passes on the position the stack asks for. The probes get
    // no log or counter, as they belong to the project's stack.
    static std::unique_ptr<TCanvasElement> makeProbe(TProject &, const QString &id, int32_t zOrderPosition)
    {
        return std::make_unique<TProbeElement>(id, zOrderPosition);
    }

    QTemporaryDir FHome;
    std::vector<TCanvasElementMaker> FSavedMakers;
};

TEST_F(ProjectCanvasElementsTest, ProjectsGetTheRegisteredElementsSorted)
{
    for (const TProjectCanvasElementEntry &entry : projectCanvasElementTable())
        ASSERT_TRUE(registerProjectCanvasElementMaker(QLatin1String(entry.id), makeProbe));
    // Only ids in the table can have a maker; another one is refused, so a misspelt id shows at
    // registration.
    EXPECT_FALSE(registerProjectCanvasElementMaker(QStringLiteral("CANVAS_ELEMENT_UNKNOWN"), makeProbe));

    TProject project;
    TCanvasElementStack *stack = project.canvasElementStack();
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->count(), 13);
    // Equal positions are allowed, so neighbours are compared with less or equal.
    for (int32_t i = 1; i < stack->count(); ++i)
        EXPECT_LE(stack->element(i - 1)->zOrderPosition(), stack->element(i)->zOrderPosition());
    EXPECT_EQ(stack->element(12)->id(), QStringLiteral("CANVAS_ELEMENT_TEMPORARY_TOOL_INTEROPERATOR"));
    // The temporary tool's element, last and so on top, is the one that starts disabled. Enabled
    // from the start, it would be first in line for the cursor.
    for (int32_t i = 0; i < stack->count(); ++i)
        EXPECT_EQ(stack->element(i)->enabled(), i != 12) << stack->element(i)->id().toStdString();
    EXPECT_EQ(stack->findElement(QStringLiteral("CANVAS_ELEMENT_TILE_INDICES"))->zOrderPosition(), 600);
}

TEST_F(ProjectCanvasElementsTest, EntriesWithoutAMakerAndHiddenProjectsGetNone)
{
    // With a single maker registered, the other entries of the table are skipped rather than
    // filled with null elements, and the element made still gets the position from its own entry.
    registerProjectCanvasElementMaker(QStringLiteral("CANVAS_ELEMENT_GRID_DISPLAY"), makeProbe);
    {
        TProject project;
        ASSERT_NE(project.canvasElementStack(), nullptr);
        ASSERT_EQ(project.canvasElementStack()->count(), 1);
        EXPECT_EQ(project.canvasElementStack()->element(0)->zOrderPosition(), 300);
    }
    {
        // A hidden project has a stack, but an empty one, although the maker is still registered;
        // code using it need not test for null.
        TProject hidden(true);
        ASSERT_NE(hidden.canvasElementStack(), nullptr);
        EXPECT_EQ(hidden.canvasElementStack()->count(), 0);
    }
    // Without the factory a project has no stack at all, the case in which the pointer is null.
    // TearDown unregisters again, so doing it twice has to be harmless.
    unregisterProjectCanvasElementStack();
    TProject withoutFactory;
    EXPECT_EQ(withoutFactory.canvasElementStack(), nullptr);
}

} // namespace
