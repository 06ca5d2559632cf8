#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSlider>

#include <cstdint>
#include <memory>
#include <vector>

class QFrame;
class QSpinBox;
class QTimer;
class QWidget;

// Where the pop-up opens relative to its spin edit.
enum TSpinEditTrackbarPosition : uint8_t { tpAuto, tpTop, tpLeft, tpRight, tpBottom };

// The horizontal slider on the pop-up. It reports the mouse entering and leaving it, and can be
// moved without announcing the change.
class TTrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TTrackBar(QWidget *parent = nullptr);

    // Sets the position without emitting valueChanged.
    void setPositionQuietly(int32_t value);

signals:
    void mouseEntered();
    void mouseLeft();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

// Gives a spin box a pop-up slider: a click into the spin box's text opens a small frameless
// panel with a slider right below (or beside) it, dragging the slider sets the spin box's value
// (so the owner sees ordinary valueChanged signals), typing moves the slider, and the panel closes
// by itself a moment after the user has left it.
//
// The decorator only adds signal connections and event filters of its own to the spin box, its
// text field and the window it sits in; the owner's connections and filters keep working, and
// destroying the decorator takes away exactly what it added. The panel is a child widget of that
// window, so it disappears with it. Spin boxes or windows deleted while the decorator still exists
// are tolerated: everything is watched through guarded pointers.
class TSpinEditTrackBarDecorator : public QObject {
    Q_OBJECT

public:
    explicit TSpinEditTrackBarDecorator(QSpinBox *spinEdit);
    ~TSpinEditTrackBarDecorator() override;

    // Null once the spin box is gone.
    QSpinBox *spinEdit() const;
    TSpinEditTrackbarPosition trackBarPosition() const { return FPosition; }
    void setTrackBarPosition(TSpinEditTrackbarPosition position) { FPosition = position; }

    // Closes every pop-up of the program, then opens this one afresh, unless the spin box sits in
    // no window.
    void showTrackBar();
    void hideTrackBar();
    // The pop-up exists and its slider has the keyboard focus.
    bool trackBarHasFocus() const;
    // The pop-up exists and is not hidden.
    bool isShown() const;

    // The pop-up's parts, null while it is closed.
    QWidget *trackBarForm() const { return FTrackBarForm; }
    TTrackBar *trackBar() const { return FTrackBar; }
    QWidget *rootForm() const { return FRootForm; }
    // The timer that closes the pop-up after a delay.
    QTimer *hideTimer() const { return FHideTimer.get(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The first dialog, main window or top-level widget above the spin box; null when none.
    QWidget *findRootForm() const;
    void attachRootForm();
    void detachRootForm();
    void armHideTimer(int32_t milliseconds);
    void placeTrackBarForm();

    void spinEditMouseDown();
    void spinEditChange();
    void spinEditExit();
    void trackBarChange();
    void trackBarExitOrLeave();
    void rootFormDeactivate();
    void rootFormResize();
    void hideTimerTick();

    QPointer<QSpinBox> FSpinEdit;
    // The spin box's text field, which receives the clicks and the keyboard focus.
    QPointer<QWidget> FSpinEditText;
    // The same objects seen as plain objects: the event filter compares against these, since an
    // object being destroyed must not be viewed as its derived class.
    QPointer<QObject> FSpinEditObject;
    QPointer<QObject> FTrackBarObject;
    QPointer<TTrackBar> FTrackBar;
    QPointer<QFrame> FBevel;
    QPointer<QWidget> FTrackBarForm;
    QPointer<QWidget> FRootForm;
    bool FSpinEditFocused = false;
    TSpinEditTrackbarPosition FPosition = tpAuto;
    std::unique_ptr<QTimer> FHideTimer;
    QMetaObject::Connection FSpinEditOnChange;
    QMetaObject::Connection FSpinEditDestroyed;
};

using TSpinEditDecoratorList = std::vector<std::unique_ptr<TSpinEditTrackBarDecorator>>;

// The application-wide list that owns every decorator; null outside initialise ... finalise.
TSpinEditDecoratorList *spinEditDecoratorList();
void initializeSpinEditDecoratorList();
// Frees the list with the decorators still in it.
void finalizeSpinEditDecoratorList();

// Gives the spin box a pop-up slider and returns its decorator (whose placement the caller may
// set). A spin box that already has one keeps it and gets it back. Null without a spin box or
// while the list does not exist.
TSpinEditTrackBarDecorator *addSpinEditTrackBar(QSpinBox *spinEdit);
// Frees the spin box's decorator, if it has one.
void removeSpinEditTrackBar(QSpinBox *spinEdit);
// Frees every decorator.
void removeAllSpinEditTrackBars();
TSpinEditTrackBarDecorator *findSpinEditTrackBar(const QSpinBox *spinEdit);
void hideAllSpinEditTrackBars();
// The spin box has a decorator whose pop-up is open.
bool isSpinEditTrackBarShown(const QSpinBox *spinEdit);
