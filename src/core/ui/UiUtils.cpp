/*
 * Helper functions shared by the user interface: colour display and picking, focus and layout of
 * dialogs, setters that keep control handlers quiet, saved control states, mouse capture, monitor
 * scaling and hint timing. Most are free functions working on widgets the caller passes in. Saving
 * and loading a dialog use the same walk over its children and the same section name, so what one
 * writes the other finds. A few values live for the whole program and link pairs of calls: the
 * colour editor hook, the capturing window, the DPI override and the hint filter. Handlers are
 * kept quiet by blocking signals for the span of a scope, and loading then emits the signals
 * itself.
 */
#include "core/ui/UiUtils.h"

#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"
#include "core/ui/BaseForm.h"
#include "core/ui/DlgBasicColorPalette.h"
#include "core/RegIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

// Packs red into the low byte and blue into the third, so a colour of red 1, green 2, blue 3
// becomes 0x030201. Alpha is dropped and the top byte stays zero, which keeps the result below the
// range resolveSystemColor treats as system colours.
uint32_t toPlatformColor(const QColor &color)
{
    return uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16;
}

// Null is accepted, so callers can update a label without having a colour field.
void setShapeColor(QWidget *shape, const QColor &color)
{
    if (!shape)
        return;
    QPalette palette = shape->palette();
    palette.setColor(QPalette::Window, color);
    shape->setPalette(palette);
    // A child widget does not fill its own background by default; without this the new Window
    // colour might not show.
    shape->setAutoFillBackground(true);
}

// ---- dialog control states -------------------------------------------------------------------

QString controlStateSection(const QWidget *form, const QString &classifier)
{
    // The run-time class name makes the section, so renaming a dialog class loses its stored
    // states. Instances of one class share a section unless a classifier separates them: class
    // TDlg with classifier "a" gives "TDlg-a".
    QString section = QString::fromLatin1(form->metaObject()->className());
    if (!classifier.isEmpty())
        section += QLatin1Char('-') + classifier;
    return section;
}

// Controls of Qt's own composite widgets carry names beginning "qt_"; they and unnamed objects
// are no controls of the dialog.
bool isNamedControl(const QObject *object)
{
    const QString name = object->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// True only for a widget that was disabled explicitly. isEnabled() would also be false for a
// control whose parent is disabled, and such a control still takes part in saving and loading.
bool disabledItself(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_ForceDisabled);
}

// The kinds of control whose state is kept; they are leaves of the walk (their inner parts are
// Qt's business).
enum TStateControlKind : uint8_t { sckNone, sckRadioButton, sckCheckBox, sckSpinEdit, sckEdit, sckComboBox };

// The kind decides which cast the callers use, so a new kind needs a branch here and in both the
// storing and the loading switch. A QDoubleSpinBox is not a QSpinBox and yields sckNone.
TStateControlKind stateControlKind(QObject *object)
{
    if (qobject_cast<QRadioButton *>(object))
        return sckRadioButton;
    if (qobject_cast<QCheckBox *>(object))
        return sckCheckBox;
    if (qobject_cast<QSpinBox *>(object))
        return sckSpinEdit;
    if (qobject_cast<QLineEdit *>(object))
        return sckEdit;
    if (qobject_cast<QComboBox *>(object))
        return sckComboBox;
    return sckNone;
}

// Depth-first walk that calls visit for each named control of a known kind that is not disabled
// itself. The visitor must not add or delete children, because the loop runs over the live child
// list.
template <typename F>
void walkStateControls(QObject *owner, F &&visit)
{
    for (QObject *child : owner->children()) {
        const TStateControlKind kind = stateControlKind(child);
        if (kind == sckNone) {
            // Anything else is searched for controls inside it, including a group box that is
            // disabled: only the control's own state counts.
            walkStateControls(child, visit);
            continue;
        }
        // The cast holds because each kind other than sckNone comes from a successful cast to a
        // widget class.
        auto *widget = static_cast<QWidget *>(child);
        if (disabledItself(widget) || !isNamedControl(widget))
            continue;
        visit(widget, kind);
    }
}

// When the caller has no file, opens the "Dialogs" key, points iniFile at it and hands over
// ownership. The caller must keep the returned pointer until its last access, or iniFile dangles.
// A null result means that the caller's own file is in use.
std::unique_ptr<TRegIniFile> openDialogsKeyWhenNeeded(TCustomIniFile *&iniFile)
{
    if (iniFile)
        return nullptr;
    auto opened = std::make_unique<TRegIniFile>(getRegistryBaseKey() + QStringLiteral("\\Dialogs"));
    iniFile = opened.get();
    return opened;
}

// ---- focus -----------------------------------------------------------------------------------

bool tryFocus(QWidget *widget)
{
    if (widget->isHidden() || !widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
        return false;
    widget->setFocus(Qt::TabFocusReason);
    // Asks the window for its focus widget instead of calling hasFocus(), so the attempt also
    // counts as a success while the window is not the active one.
    return widget->window()->focusWidget() == widget;
}

// Guarded: a window that goes while it holds the capture must not be grabbed again later.
QPointer<QWidget> mouseCaptureWindow;

// Qt's palette roles for the platform's system colour indices.
struct TSystemColorRole {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// An entry's position is its system colour index, so entries must not be reordered or left out;
// index 25 has an entry just to keep the later ones in place.
constexpr TSystemColorRole systemColorRoles[] = {
    {QPalette::Active, QPalette::Mid},             // 0 scroll bar
    {QPalette::Active, QPalette::Dark},            // 1 desktop
    {QPalette::Active, QPalette::Highlight},       // 2 active caption
    {QPalette::Inactive, QPalette::Mid},           // 3 inactive caption
    {QPalette::Active, QPalette::Window},          // 4 menu
    {QPalette::Active, QPalette::Base},            // 5 window
    {QPalette::Active, QPalette::Shadow},          // 6 window frame
    {QPalette::Active, QPalette::WindowText},      // 7 menu text
    {QPalette::Active, QPalette::Text},            // 8 window text
    {QPalette::Active, QPalette::HighlightedText}, // 9 caption text
    {QPalette::Active, QPalette::Window},          // 10 active border
    {QPalette::Inactive, QPalette::Window},        // 11 inactive border
    {QPalette::Active, QPalette::Dark},            // 12 application workspace
    {QPalette::Active, QPalette::Highlight},       // 13 highlight
    {QPalette::Active, QPalette::HighlightedText}, // 14 highlight text
    {QPalette::Active, QPalette::Button},          // 15 button face
    {QPalette::Active, QPalette::Mid},             // 16 button shadow
    {QPalette::Disabled, QPalette::Text},          // 17 grey text
    {QPalette::Active, QPalette::ButtonText},      // 18 button text
    {QPalette::Inactive, QPalette::WindowText},    // 19 inactive caption text
    {QPalette::Active, QPalette::Light},           // 20 button highlight
    {QPalette::Active, QPalette::Shadow},          // 21 3-D dark shadow
    {QPalette::Active, QPalette::Midlight},        // 22 3-D light
    {QPalette::Active, QPalette::ToolTipText},     // 23 info text
    {QPalette::Active, QPalette::ToolTipBase},     // 24 info background
    {QPalette::Active, QPalette::Window},          // 25 (unused)
    {QPalette::Active, QPalette::Link},            // 26 hot light
    {QPalette::Active, QPalette::Highlight},       // 27 gradient active caption
    {QPalette::Inactive, QPalette::Mid},           // 28 gradient inactive caption
    {QPalette::Active, QPalette::Highlight},       // 29 menu highlight
    {QPalette::Active, QPalette::Window},          // 30 menu bar
};

} // namespace

// ---- layer-selection combo box -----------------------------------------------------------------

TLayerComboboxDriver::TLayerComboboxDriver(QComboBox *combobox, bool allowPredefined)
    : FCombobox(combobox), FAllowPredefined(allowPredefined)
{
    // Filling the list would otherwise fire currentIndexChanged at handlers already connected. The
    // block lasts to the end of the constructor and so covers the initial selection too.
    const QSignalBlocker blocker(FCombobox);
    FCombobox->setEditable(false);
    FCombobox->clear();
    // Each item carries its enum value as data, and selection() and setSelection() go by that
    // data, so the order of the items can change without touching them.
    FCombobox->addItem(getTextValue(QStringLiteral("STRING_CONST.layerSelection.all")), int(flsAll));
    FCombobox->addItem(getTextValue(QStringLiteral("STRING_CONST.layerSelection.selected")), int(flsSelected));
    FCombobox->addItem(getTextValue(QStringLiteral("STRING_CONST.layerSelection.visible")), int(flsVisible));
    FCombobox->addItem(getTextValue(QStringLiteral("STRING_CONST.layerSelection.current")), int(flsCurrent));
    if (allowPredefined)
        FCombobox->addItem(getTextValue(QStringLiteral("STRING_CONST.layerSelection.predefined")),
                           int(flsPredefined));
    FCombobox->setCurrentIndex(0);
}

TFrameLayerSelection TLayerComboboxDriver::selection() const
{
    // Without a current item there is no data to convert; the invalid variant would turn into 0
    // and pass for a real enum value.
    if (FCombobox->currentIndex() < 0)
        return flsUndefined;
    return static_cast<TFrameLayerSelection>(FCombobox->currentData().toInt());
}

void TLayerComboboxDriver::setSelection(TFrameLayerSelection value)
{
    const int index = FCombobox->findData(int(value));
    const QSignalBlocker blocker(FCombobox);
    // A value without an item, such as flsPredefined when it was not allowed, selects the first
    // item, "all". No signal is sent, so the caller must do itself whatever a handler would have
    // done.
    FCombobox->setCurrentIndex(index >= 0 ? index : 0);
}

void TLayerComboboxDriver::setAllowChange(bool value)
{
    FAllowChange = value;
    FCombobox->setEnabled(value);
}

// ---- colours -----------------------------------------------------------------------------------

void TColorDialogUtil::printColorIndexed(QWidget *shape, QLabel *indexLabel, const TRGBTable8 &rgbTable,
                                         int32_t colorIndex)
{
    // The number is shown even when it lies outside the table; in that case the shape keeps the
    // colour it had.
    if (indexLabel)
        indexLabel->setText(QString::number(colorIndex));
    if (colorIndex < 0 || colorIndex > 255)
        return;
    const TRGBTableEntry entry = rgbTable[size_t(colorIndex)];
    setShapeColor(shape, QColor(entry.red, entry.green, entry.blue));
}

void TColorDialogUtil::printColor(QWidget *shape, QLabel *colorLabel, uint32_t color)
{
    if (colorLabel)
        colorLabel->setText(intToHexText(int32_t(color), 3).toUpper());
    // Here red is in the third byte and blue in the low one, the reverse of toPlatformColor:
    // 0x112233 gives red 0x11, green 0x22, blue 0x33. Platform colour words must be converted
    // before they are passed in.
    setShapeColor(shape, QColor(int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF)));
}

bool TColorDialogUtil::selectColorPaletteEntry(QWidget *shape, const TRGBTable8 &rgbTable, int32_t &colorIndex)
{
    QWidget *parent = shape ? shape->window() : applicationMainForm();
    // The palette opens at the shape's lower left corner, in screen coordinates, or at the cursor
    // when there is no shape.
    const QPoint topLeft = shape ? shape->mapToGlobal(QPoint(0, shape->height())) : QCursor::pos();
    return TDlgBasicColorPalette::selectEntry(parent, rgbTable, topLeft, colorIndex);
}

namespace {

// The hook is a static inside the function, so it is constructed on first use and can be set
// during start-up whatever the initialisation order of the source files.
TSingleColorEditorHook &singleColorEditorHook()
{
    static TSingleColorEditorHook hook;
    return hook;
}

} // namespace

void setSingleColorEditorHook(TSingleColorEditorHook hook)
{
    singleColorEditorHook() = std::move(hook);
}

// Lets the installed editor choose a colour, starting from the current one. True means that the
// colour differs from before, so confirming the same colour counts as no change. Without an editor
// the colour is left alone and the result is false.
bool TColorDialogUtil::selectColor(uint32_t &color)
{
    const TSingleColorEditorHook &editor = singleColorEditorHook();
    if (!editor)
        return false;
    const uint32_t old = color;
    color = editor(old, QStringLiteral("colorEdit.picks.general"));
    return color != old;
}

uint32_t resolveSystemColor(uint32_t color)
{
    // Plain colours pass through. From 0xFF000000 on, the rest is an index into systemColorRoles:
    // 0xFF00000F gives 15, the button face. An index past the table gives 0, which is black.
    if (color < 0xFF000000u)
        return color;
    const uint32_t index = color - 0xFF000000u;
    if (index >= std::size(systemColorRoles))
        return 0;
    const TSystemColorRole &entry = systemColorRoles[index];
    // The palette is read at each call, so the result follows a change of theme; callers that keep
    // the value must resolve it again.
    return toPlatformColor(QGuiApplication::palette().color(entry.group, entry.role));
}

// Failure gives 0, the same as a black pixel; use tryGetScreenPixelColor where the two must be
// told apart.
uint32_t getScreenPixelColor(const QPoint &screenPoint)
{
    uint32_t color = 0;
    return tryGetScreenPixelColor(screenPoint, color) ? color : 0;
}

bool tryGetScreenPixelColor(const QPoint &screenPoint, uint32_t &color)
{
    // There is no screen at a point in a gap between monitors or outside them all.
    QScreen *screen = QGuiApplication::screenAt(screenPoint);
    if (!screen)
        return false;
    // The grab takes coordinates relative to its screen: on a screen that starts at x 1920, the
    // point x 2000 becomes 80.
    const QPoint local = screenPoint - screen->geometry().topLeft();
    const QImage image = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    // A platform may refuse to grab the screen and return an empty picture; color is then left
    // unchanged.
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return false;
    color = toPlatformColor(image.pixelColor(0, 0));
    return true;
}

// ---- dialogs -----------------------------------------------------------------------------------

QWidget *TDialogUtil::getRootForm(QWidget *control)
{
    // Stops at the nearest TBaseForm even when it is not a window, so a control in a form embedded
    // in another window gets that form and not the window around it.
    for (QWidget *widget = control; widget; widget = widget->parentWidget())
        if (widget->isWindow() || qobject_cast<TBaseForm *>(widget))
            return widget;
    return nullptr;
}

void TDialogUtil::fillFileDialogFilter(TFileTypeItems &filterToFill, const QString &fileFilterPattern)
{
    filterToFill.clear();
    const QStringList parts = fileFilterPattern.split(QLatin1Char('|'));
    // Parts are taken in pairs of description and pattern: "Text|*.txt|All|*.*" gives two items. A
    // last part without a partner is dropped, and an empty pattern gives no items.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filterToFill.push_back(TFileTypeItem{parts.at(i), parts.at(i + 1)});
}

// Focuses the direct child that comes first in the tab order; if there is none or it refuses the
// focus, tries each child as a container in turn. Returns false when nothing took the focus.
// Hidden or disabled containers are skipped with all they hold.
bool focusFirstTabStop(QWidget *container)
{
    if (!container || !container->isVisible() || !container->isEnabled())
        return false;

    // Qt keeps the tab order as a chain; a widget's place in it is its tab order.
    std::unordered_map<const QWidget *, int> tabOrder;
    int position = 0;
    // The chain is a ring through the whole window and normally ends back at the container; the
    // limit stops the loop should it not.
    for (QWidget *w = container->nextInFocusChain(); w && w != container && position < 100000;
         w = w->nextInFocusChain())
        tabOrder.emplace(w, position++);

    const QList<QWidget *> children = container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QWidget *first = nullptr;
    int firstOrder = 0;
    for (QWidget *child : children) {
        if (child->isWindow() || !(child->focusPolicy() & Qt::TabFocus) || child->isHidden() ||
            !child->isEnabled())
            continue;
        const auto it = tabOrder.find(child);
        // A child missing from the chain gets the final count, which is higher than any recorded
        // place: with places 0 to 6 recorded it gets 7 and so comes last.
        const int order = it != tabOrder.end() ? it->second : position;
        if (!first || order < firstOrder) {
            first = child;
            firstOrder = order;
        }
    }
    if (first && tryFocus(first))
        return true;

    for (QWidget *child : children)
        if (!child->isWindow() && focusFirstTabStop(child))
            return true;
    return false;
}

// Measures from the container's top to the lowest edge of its direct children: children at y 10,
// height 20 and y 40, height 15 give 55. Null or no shown children give 0. The test is isHidden(),
// so the size can be worked out before the window is shown.
int32_t getContentHeight(const QWidget *container)
{
    int32_t result = 0;
    if (!container)
        return result;
    for (const QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !child->isHidden())
            result = std::max<int32_t>(result, child->y() + child->height());
    return result;
}

// The same measure across, from the container's left side to the furthest right edge: a child at x
// 5 with width 100 gives 105.
int32_t getContentWidth(const QWidget *container)
{
    int32_t result = 0;
    if (!container)
        return result;
    for (const QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !child->isHidden())
            result = std::max<int32_t>(result, child->x() + child->width());
    return result;
}

// Closes the gaps left by hidden controls. The first shown control keeps its place and each later
// one moves to the bottom of the one before: y 10, height 20, then height 15 puts the second at 30
// and the third at 45. Horizontal positions stay, and null entries are skipped.
void stackControlsVertically(std::initializer_list<QWidget *> controls)
{
    bool first = true;
    int32_t bottom = 0;
    for (QWidget *control : controls) {
        if (!control || control->isHidden())
            continue;
        if (first) {
            first = false;
            bottom = control->y() + control->height();
            continue;
        }
        control->move(control->x(), bottom);
        bottom += control->height();
    }
}

void setScrollPositionClamped(QScrollBar *scrollBar, int32_t position)
{
    int32_t value = std::max<int32_t>(position, scrollBar->minimum());
    // The highest position is one page short of the maximum: with a range of 0 to 100 and a page
    // step of 20, 95 becomes 80. If the page is larger than the range, setValue itself raises the
    // result to the minimum.
    value = std::min<int32_t>(value, scrollBar->maximum() - scrollBar->pageStep());
    scrollBar->setValue(value);
}

void refreshParentCursor(QWidget *control)
{
    QWidget *parent = control ? control->parentWidget() : nullptr;
    if (!parent)
        return;
    const QPoint global = QCursor::pos();
    // Sends the parent a mouse move at the current cursor position, so that its move handler picks
    // the cursor again although the mouse has not moved. The event lives on the stack, which works
    // because sendEvent delivers it before returning.
    QMouseEvent move(QEvent::MouseMove, QPointF(parent->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                     QGuiApplication::mouseButtons(), QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(parent, &move);
}

// ---- setters without handler -------------------------------------------------------------------

void setCheckBoxWithoutEvent(QCheckBox *checkBox, bool checked)
{
    // The blocker restores the previous blocking state when it goes out of scope, so this also
    // works on a control whose signals were already blocked. The same holds for the setters below.
    const QSignalBlocker blocker(checkBox);
    checkBox->setChecked(checked);
}

void setRadioButtonWithoutEvent(QRadioButton *radioButton, bool checked)
{
    const QSignalBlocker blocker(radioButton);
    radioButton->setChecked(checked);
}

void setSpinEditWithoutEvent(QSpinBox *spinEdit, int32_t value)
{
    const QSignalBlocker blocker(spinEdit);
    spinEdit->setValue(value);
}

void setEditTextWithoutEvent(QLineEdit *edit, const QString &text)
{
    const QSignalBlocker blocker(edit);
    edit->setText(text);
}

void setScrollBarWithoutEvent(QScrollBar *scrollBar, int32_t position)
{
    // The bar's own state: while a parent is disabled (the main window while it switches
    // projects) isEnabled() is false, and setting that would disable the bar for good.
    const bool enabled = !scrollBar->testAttribute(Qt::WA_ForceDisabled);
    {
        const QSignalBlocker blocker(scrollBar);
        scrollBar->setValue(position);
    }
    scrollBar->setEnabled(enabled);
}

void setTrackBarWithoutEvent(QSlider *trackBar, int32_t position)
{
    const QSignalBlocker blocker(trackBar);
    trackBar->setValue(position);
}

void setComboBoxIndexWithEvent(QComboBox *comboBox, int32_t index)
{
    // currentIndexChanged fires exactly when the index changes.
    comboBox->setCurrentIndex(index);
}

// ---- dialog control states ---------------------------------------------------------------------

void storeDialogControlStates(QWidget *form, TCustomIniFile *iniFile, const QString &classifier)
{
    if (!form)
        return;
    // Must come before the first access, since it may replace a null iniFile, and must stay in
    // scope until the walk is done.
    const auto opened = openDialogsKeyWhenNeeded(iniFile);
    const QString section = controlStateSection(form, classifier);
    walkStateControls(form, [&](QWidget *control, TStateControlKind kind) {
        const QString name = control->objectName();
        switch (kind) {
        case sckRadioButton:
        case sckCheckBox:
            iniFile->WriteInteger(section, name, static_cast<QAbstractButton *>(control)->isChecked() ? 1 : 0);
            break;
        case sckSpinEdit: iniFile->WriteInteger(section, name, static_cast<QSpinBox *>(control)->value()); break;
        case sckEdit: iniFile->WriteString(section, name, static_cast<QLineEdit *>(control)->text()); break;
        case sckComboBox:
            // The position is stored, not the text, so a changed item order gives the stored
            // number another meaning.
            iniFile->WriteInteger(section, name, static_cast<QComboBox *>(control)->currentIndex());
            break;
        case sckNone: break;
        }
    });
}

// Restores what storeDialogControlStates wrote and then emits the controls' signals, so that
// handlers bring the rest of the dialog in line. A control without a stored value keeps its state,
// though a check box still signals it.
void loadDialogControlStates(QWidget *form, TCustomIniFile *iniFile, const QString &classifier)
{
    if (!form)
        return;
    const auto opened = openDialogsKeyWhenNeeded(iniFile);
    const QString section = controlStateSection(form, classifier);

    // Handlers may rebuild or delete controls; collect first and skip what went away.
    std::vector<std::pair<QPointer<QWidget>, TStateControlKind>> controls;
    walkStateControls(form, [&](QWidget *control, TStateControlKind kind) { controls.emplace_back(control, kind); });

    for (const auto &[pointer, kind] : controls) {
        QWidget *control = pointer.data();
        // The state is tested again because the handler of a control restored earlier may have
        // disabled this one.
        if (!control || disabledItself(control))
            continue;
        const QString name = control->objectName();
        switch (kind) {
        case sckRadioButton: {
            auto *radio = static_cast<QRadioButton *>(control);
            // Only the checked button of a group is acted on; checking it unchecks the others in
            // an exclusive group, so a stored 0 needs no action.
            if (iniFile->ReadInteger(section, name, 0) != 0) {
                {
                    const QSignalBlocker blocker(radio);
                    radio->setChecked(true);
                }
                // Emitted by hand so that the handler runs even when the button was already
                // checked and setChecked would have stayed silent.
                emit radio->toggled(true);
            }
            break;
        }
        case sckCheckBox: {
            auto *check = static_cast<QCheckBox *>(control);
            // The current state is the default, so a box that was never stored is merely signalled
            // again.
            const bool checked = iniFile->ReadBool(section, name, check->isChecked());
            setCheckBoxWithoutEvent(check, checked);
            emit check->toggled(checked);
            break;
        }
        case sckSpinEdit: {
            auto *spin = static_cast<QSpinBox *>(control);
            const int32_t value = iniFile->ReadInteger(section, name, spinEditNotStoredMarker);
            // The marker stands for "not stored", as 0 or -1 could be real values. A spin box that
            // really held the marker's value would not be restored.
            if (value != spinEditNotStoredMarker) {
                // Signals are not blocked here: valueChanged fires if the value differs, and
                // editingFinished follows in either case.
                spin->setValue(value);
                emit spin->editingFinished();
            }
            break;
        }
        case sckEdit: {
            auto *edit = static_cast<QLineEdit *>(control);
            const QString text = iniFile->ReadString(section, name, QString());
            // A stored empty text cannot be told from a missing one, so the edit keeps its text in
            // both cases.
            if (!text.isEmpty()) {
                setEditTextWithoutEvent(edit, text);
                // Both signals are sent, the change before the end of editing as when a user
                // types, so handlers on either one run.
                emit edit->textChanged(text);
                emit edit->editingFinished();
            }
            break;
        }
        case sckComboBox: {
            auto *combo = static_cast<QComboBox *>(control);
            const int32_t index = iniFile->ReadInteger(section, name, -1);
            // The list may be shorter than when the index was stored; an index beyond it, or the
            // -1 for a missing value, leaves the combo box as it is.
            if (index >= 0 && index < combo->count()) {
                {
                    const QSignalBlocker blocker(combo);
                    combo->setCurrentIndex(index);
                }
                emit combo->currentIndexChanged(index);
            }
            break;
        }
        case sckNone: break;
        }
    }
}

// ---- mouse capture, clipboard ------------------------------------------------------------------

void setMouseCapture(QWidget *window)
{
    if (!window)
        return;
    window->grabMouse();
    // Remembered for releaseMouseCapture, which takes no argument and releases whichever window
    // was set last.
    mouseCaptureWindow = window;
}

void releaseMouseCapture()
{
    // Also true when the capturing window has been destroyed, as the guarded pointer is then null;
    // calling this without a capture does nothing.
    if (!mouseCaptureWindow)
        return;
    mouseCaptureWindow->releaseMouse();
    mouseCaptureWindow = nullptr;
}

QWidget *getMouseCaptureWindow()
{
    return mouseCaptureWindow;
}

bool openClipboardWithRetry()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The application must be a GUI one before clipboard() may be called, so the cast is
        // tested first.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::clipboard())
            return true;
        TMessageProcessingTimer timer;
        timer.start();
        // Waits before the next try; false is returned once three tries have failed.
        timer.waitUntil(500, false, 200);
    }
    return false;
}

// ---- scaling and screen helpers ----------------------------------------------------------------

namespace {

// 0 means that the screen's own value is used.
int32_t monitorDpiOverride = 0;

// Gives the DPI to scale by, or 0 for no scaling: when DPI awareness is off, or there is no
// control or screen. The override is looked at after these tests, so it does not switch scaling on
// by itself.
int32_t monitorDpi(const QWidget *control)
{
    if (preferences.dpiAwareness == dpiNone || !control)
        return 0;
    const QScreen *screen = control->screen();
    if (!screen)
        return 0;
    if (monitorDpiOverride > 0)
        return monitorDpiOverride;
    return int32_t(std::lround(screen->logicalDotsPerInch()));
}

} // namespace

void setMonitorDpiOverrideForTests(int32_t dpi)
{
    monitorDpiOverride = dpi > 0 ? dpi : 0;
}

// Scales a length designed for 96 DPI and cuts the fraction off towards zero: at 120 DPI, 10
// becomes 12 (from 12.5) and -10 becomes -12. Without scaling the value comes back unchanged. The
// value times the DPI must fit in 32 bits.
int32_t scaleByMonitorDpi(const QWidget *control, int32_t value)
{
    const int32_t dpi = monitorDpi(control);
    if (dpi <= 0)
        return value;
    const int32_t product = value * dpi;
    return int32_t(std::trunc(double(product) / 96.0));
}

float getMonitorDpiScale(const QWidget *form)
{
    const int32_t dpi = monitorDpi(form);
    // The factor keeps its fraction, unlike scaleByMonitorDpi: 144 DPI gives 1.5.
    return dpi <= 0 ? 1.0f : float(dpi) / 96.0f;
}

void setOwnWheelHandling(QWidget *form, bool value)
{
    if (form)
        form->setProperty(ownWheelHandlingProperty, value);
}

QWidget *getWindowUnderCursor()
{
    return QApplication::widgetAt(QCursor::pos());
}

QWidget *getMouseTargetForm()
{
    // A modal window gets the input wherever the cursor is, so it comes before the window under
    // the cursor.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    QWidget *under = getWindowUnderCursor();
    return under ? under->window() : nullptr;
}

bool hasMouseWheelHandler(const QWidget *form)
{
    // The mark is looked up on the top-level window, so one set with setOwnWheelHandling on an
    // embedded form is not seen here.
    const QWidget *window = form ? form->window() : nullptr;
    return window && window->property(ownWheelHandlingProperty).toBool();
}

// Builds the state from the arguments alone, not from the live keyboard or mouse, so it matches
// the event it came from. Other modifiers and buttons are left out.
TShiftState shiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState state;
    if (modifiers & Qt::ShiftModifier)
        state.include(ssShift);
    if (modifiers & Qt::ControlModifier)
        state.include(ssCtrl);
    if (modifiers & Qt::AltModifier)
        state.include(ssAlt);
    if (buttons & Qt::LeftButton)
        state.include(ssLeft);
    if (buttons & Qt::RightButton)
        state.include(ssRight);
    if (buttons & Qt::MiddleButton)
        state.include(ssMiddle);
    return state;
}

// ---- hints ---------------------------------------------------------------------------------------

namespace {

// Gives a control about to show its hint the application's pause, unless it has a time of its own.
class THintHidePauseFilter : public QObject {
public:
    int32_t pause = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto *control = static_cast<QWidget *>(watched);
            // A negative duration is Qt's default and means that none was set. The pause is
            // written before the control handles the event, so it already holds for this hint, and
            // it then stays with the control.
            if (control->toolTipDuration() < 0)
                control->setToolTipDuration(pause);
        }
        // The event must go on to the control, or no hint would appear.
        return false;
    }
};

std::unique_ptr<THintHidePauseFilter> hintHidePauseFilter;

} // namespace

void setApplicationHintHidePause(int32_t milliseconds)
{
    if (milliseconds <= 0) {
        // Destroying the filter also removes it from the application, so Qt's own timing applies
        // again to controls that have not been given a duration.
        hintHidePauseFilter.reset();
        return;
    }
    if (!hintHidePauseFilter) {
        hintHidePauseFilter = std::make_unique<THintHidePauseFilter>();
        // Installing on the application lets one filter see the events of every widget. It is
        // tried only when the filter is created, so the application object must exist by the first
        // call with a positive time.
        if (QCoreApplication *application = QCoreApplication::instance())
            application->installEventFilter(hintHidePauseFilter.get());
    }
    hintHidePauseFilter->pause = milliseconds;
}

int32_t applicationHintHidePause()
{
    return hintHidePauseFilter ? hintHidePauseFilter->pause : 0;
}
