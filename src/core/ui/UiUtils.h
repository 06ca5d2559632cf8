#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ShiftState.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPoint;
class QRadioButton;
class QScrollBar;
class QSlider;
class QSpinBox;
class QWidget;
class TCustomIniFile;

// Small helpers that the windows and dialogs of every subsystem share.
//
// A control's "handler" is one Qt signal per control class, and it fires for programmatic
// changes too (as the change handlers of the original controls did):
//   check box, radio button  toggled(bool)
//   spin box                 valueChanged(int); leaving it: editingFinished()
//   line edit                textChanged(QString); leaving it: editingFinished()
//   combo box                currentIndexChanged(int)
//   scroll bar, slider       valueChanged(int)
// Windows that set a value without wanting their handler to run use the ...WithoutEvent setters.

// --- layer-selection combo box ------------------------------------------------------------------

// Turns a combo box into a chooser of TFrameLayerSelection values; each item carries its value as
// item data. The driver borrows the combo box.
class TLayerComboboxDriver {
public:
    // Fills the combo box with "all", "selected", "visible", "current" and, with allowPredefined,
    // "predefined", and selects the first item. Fires no handler.
    TLayerComboboxDriver(QComboBox *combobox, bool allowPredefined);

    // The value of the selected item; flsUndefined when nothing is selected.
    TFrameLayerSelection selection() const;
    // Selects the item of the value, or the first item when no item carries it. Fires no handler.
    void setSelection(TFrameLayerSelection value);
    bool allowChange() const { return FAllowChange; }
    // Enables or disables the combo box.
    void setAllowChange(bool value);
    bool predefined() const { return FAllowPredefined; }

private:
    QComboBox *FCombobox;
    bool FAllowChange = true;
    bool FAllowPredefined;
};

// --- colours ------------------------------------------------------------------------------------

// Colours are RGB words 0x00RRGGBB unless said otherwise. A "shape" is any widget that shows a
// colour swatch through its background.
class TColorDialogUtil {
public:
    TColorDialogUtil() = delete;

    // label: the index in decimal; shape: the palette entry as its fill.
    static void printColorIndexed(QWidget *shape, QLabel *indexLabel, const TRGBTable8 &rgbTable,
                                  int32_t colorIndex);
    // label: six upper-case hexadecimal digits RRGGBB; shape: the colour as its fill.
    static void printColor(QWidget *shape, QLabel *colorLabel, uint32_t color);
    // Opens the basic palette pop-up on a copy of the table with its top-left corner at the
    // shape's bottom-left corner (at the mouse cursor without a shape). On OK the chosen index
    // (0..255) goes to colorIndex and the answer is true; otherwise colorIndex is left as it was.
    static bool selectColorPaletteEntry(QWidget *shape, const TRGBTable8 &rgbTable, int32_t &colorIndex);
    // Opens the colour editor on color (a platform colour word, red in the low byte) with the
    // general picks; color receives the result (the old colour when cancelled). True when the
    // result differs from the old colour; false, with color unchanged, while no editor is
    // registered.
    static bool selectColor(uint32_t &color);
};

// The colour editor selectColor opens: answers the colour chosen (the colour given when
// cancelled). The colour editor's window registers it; empty removes it.
using TSingleColorEditorHook = std::function<uint32_t(uint32_t color, const QString &picksIdentifier)>;
void setSingleColorEditorHook(TSingleColorEditorHook hook);

// Platform colour words (red in the low byte) from 0xFF000000 up name a system colour (the value
// minus 0xFF000000 is its index); its current value is answered, as a platform colour word. Other
// values are answered as they are.
uint32_t resolveSystemColor(uint32_t color);
// The colour of the screen pixel at the global position as a platform colour word (red in the low
// byte); 0 when the screen cannot be read.
uint32_t getScreenPixelColor(const QPoint &screenPoint);
// The same, telling an unreadable pixel apart: false, color unchanged, when the window system
// gives no picture of the screen there (Wayland, a headless platform).
bool tryGetScreenPixelColor(const QPoint &screenPoint, uint32_t &color);

// --- dialogs ------------------------------------------------------------------------------------

// One entry of a file chooser's type list.
struct TFileTypeItem {
    QString displayName;
    QString fileMask;
};
using TFileTypeItems = std::vector<TFileTypeItem>;

class TDialogUtil {
public:
    TDialogUtil() = delete;

    // The control itself when it is a window or a form, else its nearest such ancestor; null for null.
    static QWidget *getRootForm(QWidget *control);
    // Clears the list and adds one item per "name|mask" pair of the "|"-separated pattern; a last
    // unpaired element is dropped.
    static void fillFileDialogFilter(TFileTypeItems &filterToFill, const QString &fileFilterPattern);
};

// Focuses the direct child with a tab stop that comes first in the tab order, else tries each
// child's own children in child order. False when the container (or an ancestor) is hidden or
// disabled, or nothing could take the focus. Hidden and disabled children are passed over.
bool focusFirstTabStop(QWidget *container);
// The largest bottom (top + height) resp. right (left + width) edge of the container's child
// widgets that are not hidden; 0 when there are none.
int32_t getContentHeight(const QWidget *container);
int32_t getContentWidth(const QWidget *container);
// The first visible control stays; each further visible one moves to the bottom edge of the
// previous visible one.
void stackControlsVertically(std::initializer_list<QWidget *> controls);
// Sets the position clamped to minimum .. maximum - page step, the lower bound applied first.
void setScrollPositionClamped(QScrollBar *scrollBar, int32_t position);
// Lets the control's parent choose its mouse cursor again (a mouse move at the current cursor
// position); nothing without a parent.
void refreshParentCursor(QWidget *control);

// --- setters that do not fire the control's handler ---------------------------------------------

void setCheckBoxWithoutEvent(QCheckBox *checkBox, bool checked);
void setRadioButtonWithoutEvent(QRadioButton *radioButton, bool checked);
void setSpinEditWithoutEvent(QSpinBox *spinEdit, int32_t value);
void setEditTextWithoutEvent(QLineEdit *edit, const QString &text);
// The enabled state is read before and set again after.
void setScrollBarWithoutEvent(QScrollBar *scrollBar, int32_t position);
// The program's shift state of a Qt input event's modifiers and buttons.
TShiftState shiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
void setTrackBarWithoutEvent(QSlider *trackBar, int32_t position);
// The opposite: sets the index, and the handler runs when the index changed.
void setComboBoxIndexWithEvent(QComboBox *comboBox, int32_t index);

// --- dialog control states ----------------------------------------------------------------------

// Value of a spin box read back from the store that means "never stored".
inline constexpr int32_t spinEditNotStoredMarker = -1234567;

// Stores resp. restores the states of the form's enabled radio buttons, check boxes, spin boxes,
// line edits and combo boxes (the whole object tree below the form; every control named by its
// objectName, unnamed and Qt-internal ones skipped) in the section named after the form's class,
// with "-" + classifier appended when the classifier is not empty. Without an INI object the
// "Dialogs" key of the settings store is opened. A control counts as disabled when it was disabled
// itself, not through a disabled parent. Restoring runs each control's handlers afterwards so that
// dependent controls follow: radio buttons and check boxes toggled, spin boxes editingFinished,
// line edits textChanged and editingFinished, combo boxes currentIndexChanged.
void storeDialogControlStates(QWidget *form, TCustomIniFile *iniFile, const QString &classifier);
void loadDialogControlStates(QWidget *form, TCustomIniFile *iniFile, const QString &classifier);

// --- mouse capture, clipboard ---------------------------------------------------------------------

// Grabs the mouse for the widget and remembers it (one widget for the whole program).
void setMouseCapture(QWidget *window);
// Releases the remembered widget's grab; nothing when none is remembered.
void releaseMouseCapture();
QWidget *getMouseCaptureWindow();

// Whether the system clipboard can be used; up to 3 tries, waiting 500 ms after each failure
// while events are handled.
bool openClipboardWithRetry();

// --- scaling and screen helpers -----------------------------------------------------------------

// Qt already lays windows out in device-independent pixels; what remains is the screen's logical
// DPI (font scaling) relative to 96. Both helpers leave sizes unscaled when the preference
// dpiAwareness is dpiNone, or without a control or screen.
// trunc(value * dpi / 96.0), the product taken in 32-bit integers.
int32_t scaleByMonitorDpi(const QWidget *control, int32_t value);
float getMonitorDpiScale(const QWidget *form);
// For tests: the DPI both helpers take instead of the screen's (0, the default: the screen's), as
// a headless screen has one fixed DPI. The preference and a missing control or screen still leave
// sizes unscaled.
void setMonitorDpiOverrideForTests(int32_t dpi);

// The dynamic property (bool) by which a form says it handles the mouse wheel itself, so that the
// application-wide wheel actions leave the wheel to it. Qt cannot tell whether a form overrides
// its wheel handling, hence the explicit mark.
inline constexpr char ownWheelHandlingProperty[] = "ownWheelHandling";
void setOwnWheelHandling(QWidget *form, bool value);

// The widget under the mouse cursor, or null.
QWidget *getWindowUnderCursor();
// The modal window when one is open; else the window under the cursor; null when none.
QWidget *getMouseTargetForm();
// The form handles the mouse wheel itself: it (its window, for a child widget) carries the mark
// above, by which the application-wide wheel actions leave the wheel to it.
bool hasMouseWheelHandler(const QWidget *form);

// How long a hint stays shown for the controls that set no time of their own (the application's
// hint-hide pause), in milliseconds; 0 or less leaves the toolkit's own times. Needs the
// application object.
void setApplicationHintHidePause(int32_t milliseconds);
int32_t applicationHintHidePause();
