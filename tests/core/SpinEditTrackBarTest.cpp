/*
 * Checks the decorator that opens a slider pop-up when a spin box is clicked: toggling, placement,
 * value exchange, delayed closing and detaching. A test typically builds a TestWindow, attaches a
 * decorator with addSpinEditTrackBar, sends synthetic events straight to the widgets and reads the
 * state back from the decorator. The decorators sit in one program-wide list that the fixture
 * creates before a test and finalizes after it, and attaching works only in between. Closed
 * pop-ups and timers need the event loop, so helpers pump events where a result depends on them.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/ui/SpinEditTrackBar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSpinBox>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Exposes how many slots listen to the signals the decorator connects to.
class CountingSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    // QObject::receivers is protected, so a subclass has to ask for the number. A connection left
    // behind shows as a difference from an earlier reading.
    int valueChangedReceivers() const { return receivers(SIGNAL(valueChanged(int))); }
    int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject *))); }
    // lineEdit() is protected too. A user's click lands on this inner editor rather than on the
    // spin box, so the synthetic clicks and the owner's click filter go here.
    QLineEdit *text() const { return lineEdit(); }
};

// Counts the events of one type that pass through the object it watches.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : FType(type) {}
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == FType)
            ++count;
        // False lets the event go on to other filters and to the widget, so counting does not
        // alter the behaviour under test.
        return false;
    }

private:
    QEvent::Type FType;
};

// A 300 x 200 window with a panel at (10, 20) that holds the spin box.
struct TestWindow {
    // Owns the whole tree: panel and spin are children released with it, so both pointers dangle
    // once root is gone. The window stays hidden unless a test shows it.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    QWidget *panel = nullptr;
    CountingSpinBox *spin = nullptr;

    explicit TestWindow(const QRect &spinGeometry = QRect(20, 30, 60, 22))
    {
        root->resize(300, 200);
        panel = new QWidget(root.get());
        // The offset makes panel and window coordinates differ: the default spin box at (20, 30)
        // in the panel is at (30, 50) in the window. A placement that forgot to map between them
        // would miss by (10, 20).
        panel->setGeometry(10, 20, 280, 180);
        spin = new CountingSpinBox(panel);
        spin->setRange(0, 100);
        spin->setValue(10);
        spin->setGeometry(spinGeometry);
    }
};

void clickInto(CountingSpinBox *spin)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(spin->text(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(spin->text(), &release);
}

void pressKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// Lets a pending hide timer run out now instead of after its delay.
bool runHideTimer(TSpinEditTrackBarDecorator *decorator)
{
    // An idle timer gives false, so an expectation on this helper also fails when no close was
    // armed.
    if (!decorator->hideTimer()->isActive())
        return false;
    // Changing the interval of a running QTimer restarts it, so it fires on a coming pass of the
    // event loop. The 0 stays in the timer; later checks for 500 or 200 therefore prove that
    // arming sets the interval anew.
    decorator->hideTimer()->setInterval(0);
    return processEventsUntil([decorator] { return !decorator->hideTimer()->isActive(); });
}

int popUpsUnder(QWidget *root)
{
    // The condition is never met, so the call runs to its limit. Without it a closed pop-up still
    // waiting to be deleted would be counted.
    processEventsUntil([] { return false; }, 2); // frees closed pop-ups
    return int(root->findChildren<QWidget *>(QStringLiteral("spinEditTrackBarForm")).size());
}

class SpinEditTrackBarTest : public WidgetTestFixture {
protected:
    // The base fixture comes first and the list second. TearDown undoes them in reverse, so the
    // list is finalized while the base set-up still stands.
    void SetUp() override
    {
        WidgetTestFixture::SetUp();
        initializeSpinEditDecoratorList();
    }

    void TearDown() override
    {
        finalizeSpinEditDecoratorList();
        WidgetTestFixture::TearDown();
    }
};

} // namespace

TEST_F(SpinEditTrackBarTest, ClickTogglesThePopUpWithTheSpinBoxRangeAndValue)
{
    TestWindow window;
    window.spin->setRange(-20, 80);
    window.spin->setValue(15);
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    ASSERT_NE(decorator, nullptr);
    EXPECT_FALSE(isSpinEditTrackBarShown(window.spin));

    clickInto(window.spin);
    ASSERT_TRUE(isSpinEditTrackBarShown(window.spin));
    QWidget *form = decorator->trackBarForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->parentWidget(), window.root.get()); // a child of the window, not a window
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->size(), QSize(154, 24));
    TTrackBar *trackBar = decorator->trackBar();
    ASSERT_NE(trackBar, nullptr);
    EXPECT_EQ(trackBar->minimum(), -20);
    EXPECT_EQ(trackBar->maximum(), 80);
    EXPECT_EQ(trackBar->value(), 15);

    clickInto(window.spin);
    EXPECT_FALSE(isSpinEditTrackBarShown(window.spin));
    // The decorator drops its pointer at once, while the widget may live until events are
    // processed. That is why the next check goes through popUpsUnder.
    EXPECT_EQ(decorator->trackBarForm(), nullptr);
    EXPECT_EQ(popUpsUnder(window.root.get()), 0);

    // Reopened afresh: the value and range of the moment.
    window.spin->setRange(0, 40);
    window.spin->setValue(33);
    clickInto(window.spin);
    ASSERT_TRUE(isSpinEditTrackBarShown(window.spin));
    EXPECT_EQ(decorator->trackBar()->maximum(), 40);
    EXPECT_EQ(decorator->trackBar()->value(), 33);
    EXPECT_EQ(popUpsUnder(window.root.get()), 1);
}

TEST_F(SpinEditTrackBarTest, PopUpIsPlacedBelowOrBesideTheSpinBox)
{
    // Window 300 x 200, panel at (10, 20), pop-up 154 x 24.
    struct Case {
        const char *name;
        QRect spin; // in the panel
        TSpinEditTrackbarPosition position;
        QPoint expected; // in the window
    };
    // Second row, in window coordinates: the spin box starts at x = 10 + 230 = 240, and 240 + 154
    // passes 300, so x becomes 300 - 154 = 146. Third row: its bottom is 20 + 160 + 22 = 202,
    // which leaves no room below, so the pop-up goes to x = 30 + 60 = 90 and y = 180 + (22 - 24) /
    // 2 = 179. Fourth row: 270 + 154 overflows on the right as well, so x = 210 - 154 = 56.
    const Case cases[] = {
        {"room below: left edges aligned", {20, 30, 60, 22}, tpAuto, {30, 72}},
        {"near the right edge: shifted to end at the edge", {230, 30, 60, 22}, tpAuto, {146, 72}},
        {"near the bottom: to the right, centred", {20, 160, 60, 22}, tpAuto, {90, 179}},
        {"bottom right corner: to the left, centred", {200, 160, 60, 22}, tpAuto, {56, 179}},
        {"to the right on request", {20, 30, 60, 22}, tpRight, {90, 49}},
        {"to the right even when it overflows", {200, 160, 60, 22}, tpRight, {270, 179}},
        // (24 - 31) / 2 truncates to -3, not -4.
        {"a spin box taller than the pop-up", {20, 30, 60, 31}, tpRight, {90, 53}},
        {"to the left", {200, 30, 60, 22}, tpLeft, {56, 49}},
        {"above", {20, 60, 60, 22}, tpTop, {30, 56}},
        {"below on request even without room", {20, 160, 60, 22}, tpBottom, {30, 202}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(c.spin);
        TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
        ASSERT_NE(decorator, nullptr);
        decorator->setTrackBarPosition(c.position);
        clickInto(window.spin);
        ASSERT_NE(decorator->trackBarForm(), nullptr);
        // The expected points are worked out for this size, so another size stops the test before
        // it can report misleading positions.
        ASSERT_EQ(decorator->trackBarForm()->size(), QSize(154, 24));
        EXPECT_EQ(decorator->trackBarForm()->pos(), c.expected);
        removeSpinEditTrackBar(window.spin);
    }
}

TEST_F(SpinEditTrackBarTest, TrackBarDrivesTheSpinBoxThroughItsOwnSignal)
{
    TestWindow window;
    std::vector<int> seenByOwner;
    QObject::connect(window.spin, &QSpinBox::valueChanged, [&seenByOwner](int value) { seenByOwner.push_back(value); });
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    clickInto(window.spin);
    TTrackBar *trackBar = decorator->trackBar();
    ASSERT_NE(trackBar, nullptr);
    int trackBarChanges = 0;
    QObject::connect(trackBar, &QSlider::valueChanged, [&trackBarChanges] { ++trackBarChanges; });

    // From 10 the slider goes to 40, the Right key adds one step for 41, and End jumps to the
    // maximum, 100. The owner must see each value once; an echo between spin box and slider would
    // show as extra entries.
    trackBar->setValue(40); // a drag
    pressKey(trackBar, Qt::Key_Right);
    pressKey(trackBar, Qt::Key_End);
    EXPECT_EQ(window.spin->value(), 100);
    EXPECT_EQ(seenByOwner, (std::vector<int>{40, 41, 100}));
    EXPECT_EQ(trackBarChanges, 3);

    // Typing into the spin box moves the slider without its change signal.
    window.spin->setValue(7);
    EXPECT_EQ(trackBar->value(), 7);
    // A slider that announced this update would send the value back to the spin box it came from.
    EXPECT_EQ(trackBarChanges, 3);
    EXPECT_EQ(seenByOwner.back(), 7);
}

TEST_F(SpinEditTrackBarTest, ValuesStayInTheSpinBoxRange)
{
    TestWindow window;
    window.spin->setRange(5, 50);
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    clickInto(window.spin);
    TTrackBar *trackBar = decorator->trackBar();
    ASSERT_NE(trackBar, nullptr);
    trackBar->setValue(500);
    EXPECT_EQ(window.spin->value(), 50);
    pressKey(trackBar, Qt::Key_Home);
    EXPECT_EQ(window.spin->value(), 5);

    // Narrowed while open: the spin box clamps, the slider follows it.
    window.spin->setRange(5, 20);
    // Narrowing the range leaves the value 5 untouched, so the spin box has no change to report at
    // that point. The 45 then ends as 20 in the spin box, and the slider must not be left showing
    // something else.
    trackBar->setValue(45);
    EXPECT_EQ(window.spin->value(), 20);
    EXPECT_EQ(trackBar->value(), 20);
}

TEST_F(SpinEditTrackBarTest, OnlyOnePopUpIsOpenInTheProgram)
{
    TestWindow first;
    TestWindow second;
    auto *neighbour = new CountingSpinBox(first.panel);
    neighbour->setGeometry(100, 30, 60, 22);
    TSpinEditTrackBarDecorator *a = addSpinEditTrackBar(first.spin);
    TSpinEditTrackBarDecorator *b = addSpinEditTrackBar(neighbour);
    TSpinEditTrackBarDecorator *c = addSpinEditTrackBar(second.spin);

    clickInto(first.spin);
    EXPECT_TRUE(a->isShown());
    clickInto(neighbour); // the same window
    EXPECT_FALSE(a->isShown());
    EXPECT_TRUE(b->isShown());
    clickInto(second.spin); // another window
    EXPECT_FALSE(b->isShown());
    EXPECT_TRUE(c->isShown());
    EXPECT_EQ(popUpsUnder(first.root.get()), 0);
    EXPECT_EQ(popUpsUnder(second.root.get()), 1);
}

TEST_F(SpinEditTrackBarTest, RemovingLeavesTheOwnersConnectionsAndFilters)
{
    TestWindow window;
    std::vector<int> seenByOwner;
    QObject::connect(window.spin, &QSpinBox::valueChanged, [&seenByOwner](int value) { seenByOwner.push_back(value); });
    EventCounter ownerClicks(QEvent::MouseButtonPress);
    // Qt calls the filter installed last first. A later filter of the decorator on this editor
    // that consumed the press would keep the count at 0.
    window.spin->text()->installEventFilter(&ownerClicks);
    EventCounter ownerResizes(QEvent::Resize);
    window.root->installEventFilter(&ownerResizes);
    // Read after the owner's connection and before the decorator is attached, so a return to these
    // numbers shows that removal takes off the decorator's connections and no others.
    const int valueReceivers = window.spin->valueChangedReceivers();
    const int destroyedReceivers = window.spin->destroyedReceivers();

    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    EXPECT_GT(window.spin->valueChangedReceivers(), valueReceivers);
    clickInto(window.spin);
    ASSERT_TRUE(decorator->isShown());
    EXPECT_EQ(ownerClicks.count, 1); // the owner still sees the click
    // Equal old and new sizes: the filters see a resize although the window keeps its geometry.
    QResizeEvent resize(QSize(300, 200), QSize(300, 200));
    QCoreApplication::sendEvent(window.root.get(), &resize);
    EXPECT_EQ(ownerResizes.count, 1);
    decorator->trackBar()->setValue(60);
    EXPECT_EQ(seenByOwner, std::vector<int>{60});

    removeSpinEditTrackBar(window.spin); // while the pop-up is open
    EXPECT_EQ(findSpinEditTrackBar(window.spin), nullptr);
    EXPECT_FALSE(isSpinEditTrackBarShown(window.spin));
    EXPECT_EQ(popUpsUnder(window.root.get()), 0);
    EXPECT_EQ(window.spin->valueChangedReceivers(), valueReceivers);
    EXPECT_EQ(window.spin->destroyedReceivers(), destroyedReceivers);

    // Everything the owner had still works; nothing of the decorator is left.
    clickInto(window.spin);
    EXPECT_EQ(ownerClicks.count, 2);
    EXPECT_EQ(popUpsUnder(window.root.get()), 0);
    QCoreApplication::sendEvent(window.root.get(), &resize);
    EXPECT_EQ(ownerResizes.count, 2);
    window.spin->setValue(61);
    EXPECT_EQ(seenByOwner, (std::vector<int>{60, 61}));

    // Removing again, or a spin box that never had one, does nothing.
    removeSpinEditTrackBar(window.spin);
    removeSpinEditTrackBar(nullptr);
    EXPECT_EQ(spinEditDecoratorList()->size(), 0u);
}

TEST_F(SpinEditTrackBarTest, ListKeepsOneDecoratorPerSpinBoxAndRemoveAllEmptiesIt)
{
    TestWindow first;
    TestWindow second;
    const int baseline = first.spin->valueChangedReceivers();
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(first.spin);
    // A second request hands back the existing decorator. A new one would add another connection,
    // and the next check would find more than baseline + 1.
    EXPECT_EQ(addSpinEditTrackBar(first.spin), decorator);
    EXPECT_EQ(first.spin->valueChangedReceivers(), baseline + 1);
    addSpinEditTrackBar(second.spin);
    EXPECT_EQ(spinEditDecoratorList()->size(), 2u);
    EXPECT_EQ(addSpinEditTrackBar(nullptr), nullptr);

    clickInto(second.spin);
    removeAllSpinEditTrackBars();
    EXPECT_TRUE(spinEditDecoratorList()->empty());
    EXPECT_EQ(first.spin->valueChangedReceivers(), baseline);
    EXPECT_EQ(popUpsUnder(second.root.get()), 0);
    clickInto(second.spin);
    EXPECT_EQ(popUpsUnder(second.root.get()), 0);

    // Without the list (before start-up, after shutdown) nothing is attached.
    finalizeSpinEditDecoratorList();
    EXPECT_EQ(spinEditDecoratorList(), nullptr);
    EXPECT_EQ(addSpinEditTrackBar(first.spin), nullptr);
    removeSpinEditTrackBar(first.spin);
    removeAllSpinEditTrackBars();
    EXPECT_FALSE(isSpinEditTrackBarShown(first.spin));
    // Puts a list back, so that TearDown finalizes one as it does after the other tests.
    initializeSpinEditDecoratorList();
}

TEST_F(SpinEditTrackBarTest, SpinBoxOnNoWindowGetsNoPopUp)
{
    // Without a parent the spin box is itself top level, so no surrounding window can hold the
    // pop-up. It can still be decorated; the click just opens nothing.
    CountingSpinBox loose;
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(&loose);
    ASSERT_NE(decorator, nullptr);
    clickInto(&loose);
    EXPECT_FALSE(decorator->isShown());
    EXPECT_EQ(decorator->rootForm(), nullptr);
    removeSpinEditTrackBar(&loose);
}

TEST_F(SpinEditTrackBarTest, PopUpClosesAfterTheUserLeavesIt)
{
    TestWindow window;
    auto *other = new QLineEdit(window.root.get());
    other->setGeometry(200, 150, 50, 20);
    // Focus events are delivered in the active window, so the setFocus steps below depend on the
    // window being shown and activated first.
    window.root->show();
    QApplication::setActiveWindow(window.root.get());
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    QTimer *timer = decorator->hideTimer();

    // The focus moves from the spin box to another control: closed after 500 ms.
    window.spin->setFocus();
    clickInto(window.spin);
    ASSERT_TRUE(decorator->isShown());
    EXPECT_FALSE(timer->isActive());
    other->setFocus();
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    // The mouse back on the slider cancels it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(decorator->trackBar(), &enter);
    EXPECT_FALSE(timer->isActive());
    // Leaving the slider (the spin box no longer clicked into) arms it again; it closes the pop-up.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(decorator->trackBar(), &leave);
    EXPECT_TRUE(runHideTimer(decorator));
    EXPECT_FALSE(decorator->isShown());
    EXPECT_EQ(decorator->rootForm(), nullptr);

    // The focus moving on to the slider keeps the pop-up.
    window.spin->setFocus();
    clickInto(window.spin);
    ASSERT_TRUE(decorator->isShown());
    decorator->trackBar()->setFocus();
    EXPECT_FALSE(timer->isActive());
    // The slider losing the focus while the spin box is not clicked into arms it.
    other->setFocus();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    // Hiding directly must also stop the pending timer; left running, it could close a pop-up
    // opened later.
    hideAllSpinEditTrackBars();
    EXPECT_FALSE(timer->isActive());

    // Resizing or deactivating the window: 200 ms.
    struct Case {
        const char *name;
        QEvent::Type type;
    };
    for (const Case &c : {Case{"resize", QEvent::Resize}, Case{"deactivate", QEvent::WindowDeactivate}}) {
        SCOPED_TRACE(c.name);
        // A click on an open pop-up would close it, so each round relies on the timer run at the
        // end of the previous one having closed it.
        clickInto(window.spin);
        ASSERT_TRUE(decorator->isShown());
        if (c.type == QEvent::Resize) {
            QResizeEvent resize(QSize(300, 200), QSize(300, 200));
            QCoreApplication::sendEvent(window.root.get(), &resize);
        } else {
            QEvent deactivate(QEvent::WindowDeactivate);
            QCoreApplication::sendEvent(window.root.get(), &deactivate);
        }
        ASSERT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 200);
        EXPECT_TRUE(runHideTimer(decorator));
        EXPECT_FALSE(decorator->isShown());
    }
    // Once closed, the window's events arm nothing.
    QResizeEvent resize(QSize(300, 200), QSize(300, 200));
    QCoreApplication::sendEvent(window.root.get(), &resize);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(SpinEditTrackBarTest, WindowDestroyedWhileThePopUpIsOpen)
{
    auto window = std::make_unique<TestWindow>();
    // After the window is gone this is no more than an address: the query further down must not
    // dereference it.
    QSpinBox *spin = window->spin;
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(spin);
    clickInto(window->spin);
    ASSERT_TRUE(decorator->isShown());
    decorator->trackBar()->setValue(70);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(decorator->trackBar(), &leave); // a close is pending

    window.reset();
    // The decorator outlives its spin box and stays in the list with its pointers cleared, so it
    // can be read here. It must not be used after the addition below, which drops it.
    EXPECT_FALSE(decorator->isShown());
    EXPECT_EQ(decorator->spinEdit(), nullptr);
    EXPECT_EQ(decorator->rootForm(), nullptr);
    // Gives a leftover timer or delayed deletion the chance to run, so that a stale pointer to the
    // destroyed window would show up here.
    processEventsUntil([] { return false; }, 3);
    hideAllSpinEditTrackBars();
    EXPECT_FALSE(isSpinEditTrackBarShown(spin));

    // The orphan goes with the next addition.
    TestWindow next;
    addSpinEditTrackBar(next.spin);
    EXPECT_EQ(spinEditDecoratorList()->size(), 1u);
    clickInto(next.spin);
    EXPECT_TRUE(isSpinEditTrackBarShown(next.spin));
}

TEST_F(SpinEditTrackBarTest, SpinBoxDestroyedWhileThePopUpIsOpen)
{
    TestWindow window;
    TSpinEditTrackBarDecorator *decorator = addSpinEditTrackBar(window.spin);
    clickInto(window.spin);
    ASSERT_TRUE(decorator->isShown());
    EventCounter resizes(QEvent::Resize);
    window.root->installEventFilter(&resizes);

    // A deleted QObject takes itself out of its parent's children, so the window will not delete
    // it again. window.spin dangles from here on.
    delete window.spin;
    EXPECT_FALSE(decorator->isShown());
    EXPECT_EQ(decorator->rootForm(), nullptr);
    EXPECT_EQ(popUpsUnder(window.root.get()), 0);
    window.root->resize(320, 220);
    QResizeEvent resize(QSize(320, 220), QSize(300, 200));
    QCoreApplication::sendEvent(window.root.get(), &resize);
    EXPECT_FALSE(decorator->hideTimer()->isActive());
    // At least one, not exactly one: a hidden widget can hold back the event of resize() until it
    // is shown, while the one sent by hand arrives at once.
    EXPECT_GE(resizes.count, 1);
}
