/*
 * Checks how a form stores and restores its position, stays reachable on the desktop, snaps to
 * other windows, and handles redraw locks, transparency and closing. One small subclass makes the
 * protected drag steps callable, the other has a fixed name and size for the stored position
 * tests. A simulated drag begins with enterSizeMove(), which sets the cursor and rectangle that
 * the following moving() and sizing() steps are measured from. Snapping depends on which other
 * forms are visible, so each test keeps its forms alive while it needs them.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/DialogService.h"
#include "core/ui/BaseForm.h"
#include "core/RegIniFile.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// The tests write below this key directly and the form reads it by itself, so it has to match the
// key the form uses, or a restore finds nothing.
const QString dialogsKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8\\Dialogs");

// Bounding rectangle of all screens. Off-screen positions are derived from it, so the tests do not
// depend on one screen layout.
QRect desktop()
{
    // Starts as a null rectangle, which united() ignores, so the first screen is taken as it is.
    QRect area;
    for (const QScreen *screen : QGuiApplication::screens())
        area = area.united(screen->geometry());
    return area;
}

} // namespace

// A frameless form whose drag and size steps the tests drive directly.
class SnapForm : public TBaseForm {
    Q_OBJECT
public:
    // Without a window frame the outer and the client rectangle are the same, and positions can be
    // compared to the pixel.
    explicit SnapForm(QWidget *parent = nullptr) : TBaseForm(parent, Qt::Tool | Qt::FramelessWindowHint)
    {
        setBorderStyle(bsNone);
    }
    using TBaseForm::enterSizeMove;
    using TBaseForm::exitSizeMove;
    using TBaseForm::moving;
    using TBaseForm::sizing;
};

// The object name becomes part of the stored keys, as in "dlg.dlgPositionTest.left", and 200 x 100
// is the size later expectations count on when none is restored.
class PositionForm : public TBaseForm {
    Q_OBJECT
public:
    PositionForm()
    {
        setObjectName("dlgPositionTest");
        resize(200, 100);
    }
};

class BaseFormTest : public WidgetTestFixture {
protected:
    void TearDown() override
    {
        // Some tests name a local widget as the main form, and it is gone by now. Clearing the
        // entry keeps it from reaching the next test.
        setApplicationMainForm(nullptr);
        WidgetTestFixture::TearDown();
    }

    // Returns a visible form, which the caller must hold on to: it attracts others only while it
    // exists and is shown.
    static std::unique_ptr<SnapForm> showForm(const TRectangle &area, bool snapTarget)
    {
        auto form = std::make_unique<SnapForm>();
        form->setSnapTarget(snapTarget);
        form->setPosition(area);
        form->show();
        // Set once more because the platform may place a window elsewhere when it is shown.
        form->setPosition(area);
        return form;
    }

    // Writes the values without going through savePosition(), so a restore is tested independently
    // of saving.
    static void storePosition(const QString &name, int32_t left, int32_t top, int32_t width, int32_t height)
    {
        TRegIniFile store(dialogsKey);
        store.WriteInteger(QString(), "dlg." + name + ".left", left);
        store.WriteInteger(QString(), "dlg." + name + ".top", top);
        store.WriteInteger(QString(), "dlg." + name + ".width", width);
        store.WriteInteger(QString(), "dlg." + name + ".height", height);
    }
};

// ---- stored position ---------------------------------------------------------------------------

TEST_F(BaseFormTest, RestoresAStoredPositionAndSize)
{
    // Size and position both differ from what the constructor sets, so each value must really come
    // from the store.
    storePosition("dlgPositionTest", 40, 30, 250, 120);
    PositionForm form;
    form.loadPosition();
    EXPECT_EQ(form.getPosition(), TRectangle::fromValues(40, 30, 250, 120));
}

TEST_F(BaseFormTest, KeepsARestoredWindowReachable)
{
    const QRect area = desktop();
    // Computed from x and width because QRect::right() is one less, the last column inside; the
    // same holds for the bottom.
    const int32_t right = area.x() + area.width();
    const int32_t bottom = area.y() + area.height();
    struct Case {
        int32_t left, top, expectedLeft, expectedTop;
    };
    // At least 64 columns and 32 rows stay on the desktop, and the top edge may not go above it at
    // all. On the far left the 200 wide window may start 136 columns outside, which leaves its
    // last 64 visible.
    const Case cases[] = {
        {right + 500, 50, right - 64, 50},          // far right: 64 pixels stay visible
        {area.x() - 1000, 50, area.x() - 200 + 64, 50}, // far left
        {100, area.y() - 40, 100, area.y()},           // above the top
        {100, bottom + 10, 100, bottom - 32},          // below the bottom
        {100, 50, 100, 50},                            // on screen: unchanged
    };
    for (const Case &c : cases) {
        storePosition("dlgPositionTest", c.left, c.top, 200, 100);
        PositionForm form;
        form.loadPosition();
        EXPECT_EQ(form.x(), c.expectedLeft) << c.left << "," << c.top;
        EXPECT_EQ(form.y(), c.expectedTop) << c.left << "," << c.top;
    }
}

TEST_F(BaseFormTest, SingleBorderRestoresOnlyThePosition)
{
    storePosition("dlgPositionTest", 60, 70, 999, 888);
    PositionForm form;
    // Has to come before loadPosition(), which goes by the border style: the stored 999 x 888 is
    // ignored and 200 x 100 kept.
    form.setBorderStyle(bsSingle);
    form.loadPosition();
    EXPECT_EQ(form.getPosition(), TRectangle::fromValues(60, 70, 200, 100));
}

TEST_F(BaseFormTest, SavesPositionUnderTheFormName)
{
    {
        // The inner block destroys the form before the store is read, so the values cannot come
        // from a living form.
        PositionForm form;
        form.setPosition(TRectangle::fromValues(11, 22, 333, 144));
        form.savePosition();
    }
    TRegIniFile store(dialogsKey);
    // The default "?" cannot be mistaken for a number, so a value that was not written shows up
    // clearly.
    EXPECT_EQ(store.ReadString(QString(), "dlg.dlgPositionTest.left", "?"), "11");
    EXPECT_EQ(store.ReadString(QString(), "dlg.dlgPositionTest.top", "?"), "22");
    EXPECT_EQ(store.ReadString(QString(), "dlg.dlgPositionTest.width", "?"), "333");
    EXPECT_EQ(store.ReadString(QString(), "dlg.dlgPositionTest.height", "?"), "144");
}

TEST_F(BaseFormTest, WithoutStoredValuesADialogIsCentredOnTheMainWindow)
{
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 400, 300);
    setApplicationMainForm(&mainWindow);
    PositionForm form;
    form.loadPosition();
    // Centred in both directions: 100 + (400 - 200) / 2 = 200 and 100 + (300 - 100) / 2 = 200.
    EXPECT_EQ(form.getPosition(), TRectangle::fromValues(200, 200, 200, 100));
}

TEST_F(BaseFormTest, TheMainWindowIsNeverMovedIntoRange)
{
    const QRect area = desktop();
    PositionForm mainForm;
    setApplicationMainForm(&mainForm);
    // Any other form this far out would be pulled back by ensureScreenRange(); being the main form
    // is what exempts it.
    mainForm.move(area.x() + area.width() + 300, area.y() + area.height() + 300);
    mainForm.ensureScreenRange();
    EXPECT_EQ(mainForm.pos(), QPoint(area.x() + area.width() + 300, area.y() + area.height() + 300));
}

TEST_F(BaseFormTest, EmbeddedFormIsKeptInsideItsParent)
{
    QWidget parent;
    parent.resize(300, 200);
    SnapForm form(&parent);
    // The constructor makes the form a tool window even when it has a parent. Only with this flag
    // is it embedded, so that its position counts within the parent.
    form.setWindowFlags(Qt::Widget);
    form.setGeometry(500, 500, 100, 50);
    form.ensureScreenRange();
    // The same margins as on the desktop, applied to the parent's size: 236 and 168.
    EXPECT_EQ(form.pos(), QPoint(300 - 64, 200 - 32));
}

TEST_F(BaseFormTest, EmptyPositionIsIgnored)
{
    PositionForm form;
    form.setPosition(TRectangle::fromValues(5, 6, 70, 80));
    // A width of 0 is enough to make the rectangle empty, and then its position is dropped as
    // well.
    form.setPosition(TRectangle::fromValues(1, 2, 0, 10));
    EXPECT_EQ(form.getPosition(), TRectangle::fromValues(5, 6, 70, 80));
}

// ---- snapping ----------------------------------------------------------------------------------

TEST_F(BaseFormTest, MovingSnapsToTheEdgesOfATarget)
{
    // Target rows 300..399, columns 300..499.
    const auto target = showForm(TRectangle::fromValues(300, 300, 200, 100), true);
    // Its own place does not matter: getSnapPosOnMove() works on the rectangle passed in and
    // returns the result without moving the form.
    const auto moving = showForm(TRectangle::fromValues(0, 0, 100, 50), false);
    struct Case {
        const char *what;
        TRectangle initial;
        TRectangle expected;
    };
    // The reach is 10 pixels, inclusive. From top 240 a height of 50 ends on row 289, ten short of
    // row 299, so the form docks at 250; from 239 the gap is 11 and nothing happens. Both
    // directions can adjust at once, as when 505, 307 becomes 500, 300.
    const Case cases[] = {
        {"bottom row 10 rows above the row above the target: docks on it", {320, 240, 100, 50}, {320, 250, 100, 50}},
        {"11 rows away: stays", {320, 239, 100, 50}, {320, 239, 100, 50}},
        {"beside the right edge, top 7 rows lower: docks and aligns tops", {505, 307, 100, 50}, {500, 300, 100, 50}},
        {"just below: starts on the row below", {350, 405, 100, 50}, {350, 400, 100, 50}},
        {"just left: ends on the column left of it", {195, 320, 100, 50}, {200, 320, 100, 50}},
        {"below the right end, right edges 8 apart: aligned", {392, 402, 100, 50}, {400, 400, 100, 50}},
        {"far away", {0, 0, 100, 50}, {0, 0, 100, 50}},
    };
    const TBaseForm::TFormSides all{TBaseForm::fsTop, TBaseForm::fsLeft, TBaseForm::fsBottom, TBaseForm::fsRight};
    for (const Case &c : cases) {
        // Each case runs with the target named and again with the form finding it among the
        // windows; both must agree.
        EXPECT_EQ(moving->getSnapPosOnMove(c.initial, all, target.get()), c.expected) << c.what;
        EXPECT_EQ(moving->getSnapPosOnMove(c.initial, all), c.expected) << c.what;
    }
    // Only the sides asked for are looked at.
    EXPECT_EQ(moving->getSnapPosOnMove({320, 240, 100, 50}, TBaseForm::TFormSides{TBaseForm::fsBottom}, target.get()),
              TRectangle::fromValues(320, 240, 100, 50));
}

TEST_F(BaseFormTest, OnlyVisibleSnapTargetsOtherThanItselfAttract)
{
    const auto target = showForm(TRectangle::fromValues(300, 300, 200, 100), false);
    // The moved form is a snap target itself, so it has to be left out of its own search.
    const auto moving = showForm(TRectangle::fromValues(0, 0, 100, 50), true);
    const TBaseForm::TFormSides all{TBaseForm::fsTop, TBaseForm::fsLeft, TBaseForm::fsBottom, TBaseForm::fsRight};
    // Within reach of the target, as the last check proves by snapping. The unchanged results
    // before it are therefore due to the flags and not to the distance.
    const TRectangle near = TRectangle::fromValues(320, 240, 100, 50);
    EXPECT_EQ(moving->getSnapPosOnMove(near, all), near); // not a snap target
    EXPECT_EQ(moving->getSnapPosOnMove(near, all, nullptr), near);
    EXPECT_EQ(moving->getSnapPosOnMove(near, all, moving.get()), near);
    target->setSnapTarget(true);
    target->hide();
    EXPECT_EQ(moving->getSnapPosOnMove(near, all), near); // hidden: offers no strips
    target->show();
    EXPECT_EQ(moving->getSnapPosOnMove(near, all), TRectangle::fromValues(320, 250, 100, 50));
}

TEST_F(BaseFormTest, DraggingSnapsUnlessCtrlIsHeldOrSnappingIsOff)
{
    const auto target = showForm(TRectangle::fromValues(300, 300, 200, 100), true);
    const auto form = showForm(TRectangle::fromValues(320, 200, 100, 50), false);
    form->setAllowSnapping(true);
    form->enterSizeMove(QPoint(1000, 1000));
    // The cursor went down by 40, which takes the top from 200 to 240, within reach of 250.
    form->moving(QPoint(1000, 1040), Qt::NoModifier);
    EXPECT_EQ(form->getPosition(), TRectangle::fromValues(320, 250, 100, 50));
    // The same cursor position now gives 240: each step is worked out from the start of the drag,
    // not from the snapped place.
    form->moving(QPoint(1000, 1040), Qt::ControlModifier);
    EXPECT_EQ(form->getPosition(), TRectangle::fromValues(320, 240, 100, 50));
    form->setAllowSnapping(false);
    form->moving(QPoint(1003, 1040), Qt::NoModifier);
    EXPECT_EQ(form->getPosition(), TRectangle::fromValues(323, 240, 100, 50));
}

TEST_F(BaseFormTest, SizingDocksAnEdgeOncePerTarget)
{
    const auto first = showForm(TRectangle::fromValues(300, 300, 200, 100), true);  // left column 300
    const auto second = showForm(TRectangle::fromValues(305, 300, 50, 100), true);  // left column 305
    const auto form = showForm(TRectangle::fromValues(100, 320, 195, 50), false);   // right column 294
    const TBaseForm::TFormSides right{TBaseForm::fsRight};

    // The right edge on column 294 moves to 299, next to the target's first column 300, so the
    // width grows from 195 to 200.
    EXPECT_EQ(form->getSnapPosOnSizing(form->getPosition(), right, first.get()),
              TRectangle::fromValues(100, 320, 200, 50));
    // The second target adjusts the same edge again: each starts with every sized edge.
    EXPECT_EQ(form->getSnapPosOnSizing(form->getPosition(), right), TRectangle::fromValues(100, 320, 205, 50));
    // An edge that is not being sized stays.
    EXPECT_EQ(form->getSnapPosOnSizing(form->getPosition(), TBaseForm::TFormSides{TBaseForm::fsLeft}, first.get()),
              TRectangle::fromValues(100, 320, 195, 50));
}

TEST_F(BaseFormTest, SizingDocksAndAlignsTheOtherEdges)
{
    // Target rows 300..399, columns 300..499.
    const auto target = showForm(TRectangle::fromValues(300, 300, 200, 100), true);
    const auto form = showForm(TRectangle::fromValues(0, 0, 10, 10), false);
    using F = TBaseForm;
    struct Case {
        const char *what;
        TRectangle initial;
        F::TFormSides edges;
        TRectangle expected;
    };
    // The opposite edge stays fixed, so the size takes up the difference: a left edge going from
    // 505 to 500 turns width 100 into 105, and a top edge from 404 to 400 turns height 50 into 54.
    const Case cases[] = {
        {"left edge docks on the right of the target", {505, 320, 100, 50}, F::TFormSides{F::fsLeft}, {500, 320, 105, 50}},
        {"bottom edge docks above the target", {320, 200, 100, 95}, F::TFormSides{F::fsBottom}, {320, 200, 100, 100}},
        {"top edge docks below the target", {320, 404, 100, 50}, F::TFormSides{F::fsTop}, {320, 400, 100, 54}},
        {"top edge aligns with the target's top", {505, 306, 100, 50}, F::TFormSides{F::fsTop}, {505, 300, 100, 56}},
        {"bottom edge aligns with the target's bottom", {505, 300, 100, 95}, F::TFormSides{F::fsBottom},
         {505, 300, 100, 100}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(form->getSnapPosOnSizing(c.initial, c.edges, target.get()), c.expected) << c.what;
}

TEST_F(BaseFormTest, SizingHonoursTheSizeConstraints)
{
    const auto form = showForm(TRectangle::fromValues(10, 10, 100, 250), false);
    form->setAllowSnapping(true);
    form->setMaximumHeight(300);
    form->enterSizeMove(QPoint(0, 0));
    // 250 + 70 would be 320; the maximum height holds it at 300.
    form->sizing(TBaseForm::TFormSides{TBaseForm::fsBottom}, QPoint(0, 70), Qt::NoModifier);
    EXPECT_EQ(form->height(), 300);
    // Counted from the starting height, 250 - 50 = 200, and not from the 300 reached by the step
    // before.
    form->sizing(TBaseForm::TFormSides{TBaseForm::fsBottom}, QPoint(0, -50), Qt::NoModifier);
    EXPECT_EQ(form->height(), 200);
    // The left edge moves with the cursor; the width follows.
    form->sizing(TBaseForm::TFormSides{TBaseForm::fsLeft}, QPoint(-20, 0), Qt::NoModifier);
    // The height is back at 250, since this step too begins with the original rectangle and
    // changes only the left edge: 10 - 20 = -10, width 120.
    EXPECT_EQ(form->getPosition(), TRectangle::fromValues(-10, 10, 120, 250));
}

TEST_F(BaseFormTest, TheScreenRangeIsCheckedAfterAMoveEnds)
{
    const QRect area = desktop();
    const auto form = showForm(TRectangle::fromValues(10, 10, 100, 50), false);
    form->enterSizeMove(QPoint(0, 0));
    form->moving(QPoint(area.x() + area.width() + 100, 0), Qt::NoModifier);
    // Ending the move only starts a timer; the form is brought back into range when that fires.
    form->exitSizeMove();
    // Found by its object name, so renaming the timer in the form breaks this test.
    QTimer *timer = form->findChild<QTimer *>("ResizeRedrawTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
    timer->setInterval(0); // fire on the next round of events
    // Waits for the timer to stop, which also shows that it does not keep firing.
    EXPECT_TRUE(processEventsUntil([&] { return !timer->isActive(); }));
    EXPECT_EQ(form->x(), area.x() + area.width() - 64);
}

// ---- drawing, closing --------------------------------------------------------------------------

TEST_F(BaseFormTest, RedrawLockIsCounted)
{
    PositionForm form;
    form.show();
    // Were the count to drop to -1 here, the two locks below would bring it only to 1, and the
    // first endUpdate() would already release the drawing.
    form.endUpdate(); // surplus: ignored
    EXPECT_EQ(form.lockRefreshCount(), 0);
    form.beginUpdate();
    form.beginUpdate();
    EXPECT_FALSE(form.updatesEnabled());
    form.endUpdate();
    EXPECT_FALSE(form.updatesEnabled());
    form.endUpdate();
    EXPECT_TRUE(form.updatesEnabled());
    EXPECT_EQ(form.lockRefreshCount(), 0);

    // Hidden while locked, the form still paints when shown again.
    form.beginUpdate();
    form.hide();
    form.endUpdate();
    EXPECT_TRUE(form.updatesEnabled());
}

TEST_F(BaseFormTest, FullTransparencyMasksTheWholeWindow)
{
    PositionForm form;
    form.setFullyTransparent(false); // not transparent: nothing to undo
    EXPECT_TRUE(form.mask().isEmpty());
    form.setFullyTransparent(true);
    EXPECT_TRUE(form.fullyTransparent());
    EXPECT_FALSE(form.mask().isEmpty());
    // Qt takes an empty mask as no mask at all, so the whole window is hidden by a region that is
    // not empty but lies outside the form.
    EXPECT_TRUE(form.mask().intersected(form.rect()).isEmpty());
    form.setFullyTransparent(false);
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_FALSE(form.fullyTransparent());
}

TEST_F(BaseFormTest, EscapeCancelsOnlyModalDialogs)
{
    PositionForm modal;
    // Scheduled before exec(), which blocks until the dialog ends; the timers then fire inside its
    // event loop, Escape first.
    QTimer::singleShot(0, &modal, [&modal] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&modal, &escape);
    });
    // Ends the showing should Escape have failed, so that the test cannot hang.
    QTimer::singleShot(0, &modal, [&modal] {
        // If Escape has already closed the dialog, this does nothing. Otherwise the result 99 ends
        // the loop and fails the comparison with mrCancel.
        if (modal.isVisible())
            modal.done(99);
    });
    EXPECT_EQ(modal.exec(), mrCancel);

    PositionForm modeless;
    modeless.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers at once, so the result can be checked without waiting for the event
    // loop.
    QCoreApplication::sendEvent(&modeless, &escape);
    EXPECT_TRUE(modeless.isVisible());
}

TEST_F(BaseFormTest, EveryCloseRunsTheCloseHandler)
{
    PositionForm form;
    std::vector<QObject *> closed;
    form.setCloseEventHandler([&closed](QObject *sender) { closed.push_back(sender); });
    form.show();
    form.close();
    EXPECT_FALSE(form.lastCloseWasAutomatic());
    form.show();
    // Giving a shown form a modal result closes it too, which makes this the second of the three
    // closes counted below.
    form.setModalResult(mrOk);
    form.show();
    form.closeAutomatically();
    EXPECT_TRUE(form.lastCloseWasAutomatic());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(closed, std::vector<QObject *>(3, &form));
    // The last close replaces the earlier mrOk with mrCancel.
    EXPECT_EQ(form.modalResult(), mrCancel);
}

TEST_F(BaseFormTest, FitsItsHeightToTheLowestVisibleChild)
{
    PositionForm form;
    auto *child = new QWidget(&form);
    child->setGeometry(0, 30, 10, 45);
    // Would reach down to 400 if hidden children counted.
    auto *hidden = new QWidget(&form);
    hidden->setGeometry(0, 0, 10, 400);
    hidden->hide();
    // The form itself has not been shown, so a child counts unless it was hidden explicitly;
    // isVisible() would be false for both. The lowest edge is 30 + 45 = 75.
    form.fitClientHeightToContent();
    EXPECT_EQ(form.height(), 75);
}

#include "BaseFormTest.moc"
