/*
 * Attaches a pop-up slider to a spin box and keeps the two values in step. A click into the text
 * opens a panel inside the surrounding window. The slider then writes to the spin box through
 * ordinary setValue calls, while changes of the spin box move the slider with its signals blocked,
 * which keeps the two from calling each other in circles. Leaving the pair, or deactivating or
 * resizing the window, arms one shared timer that closes the panel. The decorators live in a
 * global list that must be initialized before any can be added and is emptied before it is freed.
 */
#include "core/ui/SpinEditTrackBar.h"

#include "core/ui/UiUtils.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The list sits in a function-local static, so it is constructed on first use. The pointer stays
// null until initializeSpinEditDecoratorList and is null again after
// finalizeSpinEditDecoratorList.
std::unique_ptr<TSpinEditDecoratorList> &decoratorListStorage()
{
    static std::unique_ptr<TSpinEditDecoratorList> list;
    return list;
}

// Unscaled sizes; showTrackBar passes them through scaleByMonitorDpi. The slider has a margin of 2
// on every side: 2 + 150 + 2 = 154 wide and 2 + 20 + 2 = 24 high. Change them together.
constexpr int32_t cFormWidth = 154;
constexpr int32_t cFormHeight = 24;
constexpr int32_t cTrackBarLeft = 2;
constexpr int32_t cTrackBarTop = 2;
constexpr int32_t cTrackBarWidth = 150;
constexpr int32_t cTrackBarHeight = 20;
// After the focus or the mouse left the pop-up and the spin box.
constexpr int32_t cLeaveDelay = 500;
// After the window was deactivated or resized.
constexpr int32_t cWindowDelay = 200;

} // namespace

// --- TTrackBar ------------------------------------------------------------------------------------

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {}

void TTrackBar::setPositionQuietly(int32_t value)
{
    // Blocks the slider's signals until the function returns. Without it a change of the spin box
    // would come back through trackBarChange as another setValue. The slider still clamps the
    // value to its range.
    const QSignalBlocker blocker(this);
    setValue(value);
}

void TTrackBar::enterEvent(QEnterEvent *event)
{
    QSlider::enterEvent(event);
    emit mouseEntered();
}

void TTrackBar::leaveEvent(QEvent *event)
{
    QSlider::leaveEvent(event);
    emit mouseLeft();
}

// --- TSpinEditTrackBarDecorator ---------------------------------------------------------------------

TSpinEditTrackBarDecorator::TSpinEditTrackBarDecorator(QSpinBox *spinEdit)
    : FSpinEdit(spinEdit), FSpinEditObject(spinEdit), FHideTimer(std::make_unique<QTimer>())
{
    FHideTimer->setInterval(cWindowDelay);
    // The timer repeats by default; hideTimerTick stops it, so each arming closes the pop-up once.
    connect(FHideTimer.get(), &QTimer::timeout, this, &TSpinEditTrackBarDecorator::hideTimerTick);
    if (!spinEdit)
        return;
    // Clicks and the keyboard focus go to the text field inside the spin box.
    FSpinEditText = spinEdit->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    FSpinEditOnChange = connect(spinEdit, &QSpinBox::valueChanged, this,
                                &TSpinEditTrackBarDecorator::spinEditChange);
    // hideTrackBar does not use the spin box, so it can run while the spin box is being destroyed.
    FSpinEditDestroyed = connect(spinEdit, &QObject::destroyed, this,
                                 &TSpinEditTrackBarDecorator::hideTrackBar);
    spinEdit->installEventFilter(this);
    if (FSpinEditText)
        FSpinEditText->installEventFilter(this);
}

TSpinEditTrackBarDecorator::~TSpinEditTrackBarDecorator()
{
    FHideTimer->stop();
    // The panel is freed later by the event loop and so outlives this object. hideTrackBar cuts
    // the slider's connections to the decorator and its timer before both are gone.
    hideTrackBar();
    detachRootForm();
    disconnect(FSpinEditOnChange);
    disconnect(FSpinEditDestroyed);
    if (FSpinEditText)
        FSpinEditText->removeEventFilter(this);
    if (FSpinEdit)
        FSpinEdit->removeEventFilter(this);
}

QSpinBox *TSpinEditTrackBarDecorator::spinEdit() const
{
    return FSpinEdit;
}

QWidget *TSpinEditTrackBarDecorator::findRootForm() const
{
    if (!FSpinEdit)
        return nullptr;
    // The search starts at the parent, so a spin box that is a window itself finds nothing. A
    // dialog or main window embedded as a child counts too, which puts the panel into the nearest
    // one and not into the outermost window.
    for (QWidget *widget = FSpinEdit->parentWidget(); widget; widget = widget->parentWidget())
        if (widget->isWindow() || qobject_cast<QDialog *>(widget) || qobject_cast<QMainWindow *>(widget))
            return widget;
    return nullptr;
}

void TSpinEditTrackBarDecorator::attachRootForm()
{
    QWidget *form = findRootForm();
    // The spin box may have been moved to another window since the last time; the filter must not
    // stay on the old one. Calling this again for the same window changes nothing.
    if (FRootForm && FRootForm != form)
        detachRootForm();
    if (!form || FRootForm == form)
        return;
    FRootForm = form;
    form->installEventFilter(this);
}

void TSpinEditTrackBarDecorator::detachRootForm()
{
    if (FRootForm)
        FRootForm->removeEventFilter(this);
    FRootForm = nullptr;
}

void TSpinEditTrackBarDecorator::showTrackBar()
{
    if (spinEditDecoratorList())
        hideAllSpinEditTrackBars();
    // Needed as well as the call above, for a decorator that is not in the list or when there is
    // no list.
    hideTrackBar();
    if (!FSpinEdit)
        return;
    // Must follow hideTrackBar, which detaches the window again.
    attachRootForm();
    if (!FRootForm)
        return;

    auto *form = new QWidget(FRootForm); // owned by the window, freed by hideTrackBar
    form->setObjectName(QStringLiteral("spinEditTrackBarForm"));
    form->setAutoFillBackground(true);
    form->resize(scaleByMonitorDpi(form, cFormWidth), scaleByMonitorDpi(form, cFormHeight));

    FBevel = new QFrame(form);
    FBevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    FBevel->setGeometry(form->rect());

    FTrackBar = new TTrackBar(form);
    FTrackBar->setObjectName(QStringLiteral("spinEditTrackBar"));
    FTrackBar->setGeometry(scaleByMonitorDpi(form, cTrackBarLeft), scaleByMonitorDpi(form, cTrackBarTop),
                           scaleByMonitorDpi(form, cTrackBarWidth), scaleByMonitorDpi(form, cTrackBarHeight));
    FTrackBar->setTickPosition(QSlider::NoTicks);
    FTrackBar->setFocusPolicy(Qt::ClickFocus);
    // Range and value are set before valueChanged is connected. A new slider stands at 0, so for a
    // spin box with range 5 to 50 and value 20, setRange moves it to 5; with the connection in
    // place that 5 would overwrite the 20.
    FTrackBar->setRange(FSpinEdit->minimum(), FSpinEdit->maximum());
    FTrackBar->setPositionQuietly(FSpinEdit->value());
    connect(FTrackBar, &QSlider::valueChanged, this, &TSpinEditTrackBarDecorator::trackBarChange);
    connect(FTrackBar, &TTrackBar::mouseLeft, this, &TSpinEditTrackBarDecorator::trackBarExitOrLeave);
    // Coming back to the slider within the delay cancels the closing.
    connect(FTrackBar, &TTrackBar::mouseEntered, FHideTimer.get(), &QTimer::stop);
    FTrackBar->installEventFilter(this);
    FTrackBarObject = FTrackBar.data();

    FTrackBarForm = form;
    placeTrackBarForm();
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    // raise then puts it above its siblings.
    form->show();
    form->raise();
}

void TSpinEditTrackBarDecorator::placeTrackBarForm()
{
    QWidget *form = FTrackBarForm;
    QWidget *parent = FSpinEdit->parentWidget();
    // The spin box's position is relative to its parent, but the panel is a child of the window,
    // so points are converted. mapTo needs the window to be the parent itself or an ancestor of
    // it, which findRootForm ensures.
    const auto toRoot = [&](int32_t x, int32_t y) { return parent->mapTo(FRootForm, QPoint(x, y)); };
    const int32_t spinLeft = FSpinEdit->x();
    const int32_t spinTop = FSpinEdit->y();
    const int32_t spinWidth = FSpinEdit->width();
    const int32_t spinHeight = FSpinEdit->height();
    const int32_t formWidth = form->width();
    const int32_t formHeight = form->height();
    const int32_t clientWidth = FRootForm->width();
    const int32_t clientHeight = FRootForm->height();
    // Centred on the spin box's height; integer halving as the placement has always done.
    const int32_t centredTop = toRoot(0, spinTop).y() - (formHeight - spinHeight) / 2;

    int32_t left = 0;
    int32_t top = 0;
    switch (FPosition) {
    case tpAuto:
        top = toRoot(0, spinTop + spinHeight).y();
        // Example: a spin box at y 100, 22 high, with a panel 24 high in a window 140 high. Below
        // it the top would be 122, and 122 + 24 = 146 does not fit. The top becomes 122 - 22 - 1 =
        // 99, centred on the spin box.
        if (top + formHeight > clientHeight) {
            // No room below: to the right, or else to the left of the spin box.
            top = top - spinHeight - (formHeight - spinHeight) / 2;
            left = toRoot(spinLeft + spinWidth, 0).x();
            if (left + formWidth > clientWidth)
                left = toRoot(spinLeft - formWidth, 0).x();
        } else {
            // Below the spin box the panel starts at its left edge, shifted back when it would
            // stick out. With the spin box at 200, a panel 154 wide and a window 300 wide, left
            // becomes 300 - 154 = 146.
            left = toRoot(spinLeft, 0).x();
            if (left + formWidth > clientWidth)
                left = clientWidth - formWidth;
        }
        break;
    // The fixed positions are taken as they are, without the checks against the window's size that
    // tpAuto makes.
    case tpRight:
        top = centredTop;
        left = toRoot(spinLeft + spinWidth, 0).x();
        break;
    case tpLeft:
        top = centredTop;
        left = toRoot(spinLeft - formWidth, 0).x();
        break;
    case tpTop:
        top = toRoot(0, spinTop).y() - formHeight;
        left = toRoot(spinLeft, 0).x();
        break;
    case tpBottom:
        top = toRoot(0, spinTop + spinHeight).y();
        left = toRoot(spinLeft, 0).x();
        break;
    }
    form->move(left, top);
}

void TSpinEditTrackBarDecorator::hideTrackBar()
{
    FHideTimer->stop();
    detachRootForm();
    QWidget *form = FTrackBarForm;
    if (!form)
        return;
    // Cleared before anything else happens to the panel: hiding it can trigger focus and leave
    // events, and a nested call then finds no pop-up and returns.
    FTrackBarForm = nullptr;
    // The old slider must not reach a pop-up opened later (its leave event on hiding would arm the
    // timer), and the pop-up may be closed from inside one of its own signals: cut it loose now,
    // free it once control is back in the event loop.
    if (FTrackBar) {
        FTrackBar->removeEventFilter(this);
        FTrackBar->disconnect(this);
        FTrackBar->disconnect(FHideTimer.get());
    }
    FTrackBar = nullptr;
    FTrackBarObject = nullptr;
    FBevel = nullptr;
    form->hide();
    form->close();
    form->deleteLater();
}

bool TSpinEditTrackBarDecorator::trackBarHasFocus() const
{
    return FTrackBarForm && FTrackBar && FTrackBar->hasFocus();
}

bool TSpinEditTrackBarDecorator::isShown() const
{
    // isHidden looks at the panel's own state, so a panel inside a window that is itself hidden
    // still counts as open.
    return FTrackBarForm && !FTrackBarForm->isHidden();
}

void TSpinEditTrackBarDecorator::armHideTimer(int32_t milliseconds)
{
    FHideTimer->setInterval(milliseconds);
    // Starting a running timer restarts it, so the latest event decides when the pop-up closes.
    FHideTimer->start();
}

bool TSpinEditTrackBarDecorator::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Pointers are compared as plain objects, without casting the watched object. Events from
    // anything other than the spin box pair, the slider and the window fall through.
    if (watched == FSpinEditText || watched == FSpinEditObject) {
        if (type == QEvent::MouseButtonPress && watched == FSpinEditText)
            spinEditMouseDown();
        else if (type == QEvent::FocusOut) {
            // The spin box and its text field may both see the focus leave; only leaving the pair
            // counts.
            QWidget *now = QApplication::focusWidget();
            if (now != FSpinEditObject && now != FSpinEditText)
                spinEditExit();
        }
    } else if (watched == FTrackBarObject) {
        if (type == QEvent::FocusOut)
            trackBarExitOrLeave();
    } else if (watched == FRootForm) {
        if (type == QEvent::WindowDeactivate)
            rootFormDeactivate();
        else if (type == QEvent::Resize)
            rootFormResize();
    }
    return false; // the owner's own handling always follows
}

void TSpinEditTrackBarDecorator::spinEditMouseDown()
{
    // A click toggles: a second click into the text closes the pop-up.
    if (isShown()) {
        hideTrackBar();
        return;
    }
    // Set by a click, not by focus arriving through the keyboard, and cleared by spinEditExit.
    // While it is set, leaving the slider does not close the pop-up.
    FSpinEditFocused = true;
    showTrackBar();
}

void TSpinEditTrackBarDecorator::spinEditChange()
{
    // Runs for typed values and also for those that came from the slider. In the second case the
    // slider already stands at the value, and the quiet update ends the round trip.
    if (FTrackBar && FSpinEdit)
        FTrackBar->setPositionQuietly(FSpinEdit->value());
}

void TSpinEditTrackBarDecorator::spinEditExit()
{
    FSpinEditFocused = false;
    // When the focus went to the slider the user is still working with the pair, so no timer
    // starts; leaving the slider will start it.
    if (!trackBarHasFocus() && isShown())
        armHideTimer(cLeaveDelay);
}

void TSpinEditTrackBarDecorator::trackBarChange()
{
    // The spin box emits its usual valueChanged, which is how the owner learns of the drag.
    if (FTrackBar && FSpinEdit)
        FSpinEdit->setValue(FTrackBar->value());
}

void TSpinEditTrackBarDecorator::trackBarExitOrLeave()
{
    // With the text still focused the mouse may wander off the slider freely. Once a click on the
    // slider has taken the focus, leaving it closes the pop-up after 500 ms unless the mouse
    // returns.
    if (!FSpinEditFocused)
        armHideTimer(cLeaveDelay);
}

void TSpinEditTrackBarDecorator::rootFormDeactivate()
{
    if (isShown())
        armHideTimer(cWindowDelay);
}

void TSpinEditTrackBarDecorator::rootFormResize()
{
    if (isShown())
        armHideTimer(cWindowDelay);
}

void TSpinEditTrackBarDecorator::hideTimerTick()
{
    FHideTimer->stop();
    hideTrackBar();
}

// --- the list -----------------------------------------------------------------------------------------

TSpinEditDecoratorList *spinEditDecoratorList()
{
    return decoratorListStorage().get();
}

void initializeSpinEditDecoratorList()
{
    // A second call keeps the existing list and its decorators.
    if (!decoratorListStorage())
        decoratorListStorage() = std::make_unique<TSpinEditDecoratorList>();
}

void finalizeSpinEditDecoratorList()
{
    // The decorators are freed while the list still exists; only then does the list go, after
    // which spinEditDecoratorList returns null.
    removeAllSpinEditTrackBars();
    decoratorListStorage().reset();
}

TSpinEditTrackBarDecorator *findSpinEditTrackBar(const QSpinBox *spinEdit)
{
    TSpinEditDecoratorList *list = spinEditDecoratorList();
    // A null spin box must be refused here: decorators whose spin box was deleted also report null
    // and would match it.
    if (!list || !spinEdit)
        return nullptr;
    for (const auto &decorator : *list)
        if (decorator->spinEdit() == spinEdit)
            return decorator.get();
    return nullptr;
}

TSpinEditTrackBarDecorator *addSpinEditTrackBar(QSpinBox *spinEdit)
{
    TSpinEditDecoratorList *list = spinEditDecoratorList();
    if (!list || !spinEdit)
        return nullptr;
    if (TSpinEditTrackBarDecorator *existing = findSpinEditTrackBar(spinEdit))
        return existing;
    // Decorators of spin boxes deleted without their removal would otherwise pile up.
    TSpinEditDecoratorList dead;
    for (auto &decorator : *list)
        if (!decorator->spinEdit())
            dead.push_back(std::move(decorator));
    // Moving the dead decorators out left null entries behind. They are erased before dead.clear()
    // runs the destructors, so the list has no holes at that moment.
    std::erase(*list, nullptr);
    dead.clear();
    list->push_back(std::make_unique<TSpinEditTrackBarDecorator>(spinEdit));
    // The list holds pointers, so the returned decorator keeps its address when the list grows.
    return list->back().get();
}

void removeSpinEditTrackBar(QSpinBox *spinEdit)
{
    TSpinEditDecoratorList *list = spinEditDecoratorList();
    if (!list || !spinEdit)
        return;
    const auto found = std::find_if(list->begin(), list->end(),
                                    [spinEdit](const auto &decorator) { return decorator->spinEdit() == spinEdit; });
    if (found == list->end())
        return;
    // Out of the list before it is freed, so the list is whole while its destructor runs.
    std::unique_ptr<TSpinEditTrackBarDecorator> decorator = std::move(*found);
    list->erase(found);
}

void removeAllSpinEditTrackBars()
{
    TSpinEditDecoratorList *list = spinEditDecoratorList();
    if (!list)
        return;
    // Moved into a local that is destroyed at the end of the function, so the destructors run when
    // the global list is already empty.
    TSpinEditDecoratorList decorators = std::move(*list);
    list->clear();
}

void hideAllSpinEditTrackBars()
{
    if (TSpinEditDecoratorList *list = spinEditDecoratorList())
        for (const auto &decorator : *list)
            decorator->hideTrackBar();
}

bool isSpinEditTrackBarShown(const QSpinBox *spinEdit)
{
    const TSpinEditTrackBarDecorator *decorator = findSpinEditTrackBar(spinEdit);
    return decorator && decorator->isShown();
}
