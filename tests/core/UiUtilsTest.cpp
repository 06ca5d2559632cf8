/*
 * Checks the helper functions that dialogs use on Qt widgets: filling a combo box, showing
 * colours, measuring and stacking children, placing focus, setting values with or without signals,
 * capturing the mouse and scaling by DPI. The tests of stored state use StateDialog: one instance
 * writes its controls to the TRegIniFile store, the test reads the raw values, and a second
 * instance loads them while its signals are recorded. The section is named after the dialog class,
 * with a classifier appended where one is given, so renaming StateDialog changes the expected
 * names. The DPI tests alter global preferences and put them back.
 */
#include <gtest/gtest.h>

#include "core/WidgetTestApplication.h"

#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/ui/UiUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QScreen>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

// Must be the key that the store and load functions open by themselves when they get no store
// object.
const QString dialogsKey = QStringLiteral("\\Software\\Vantrel\\Karvello 8\\Dialogs");

// Counts how often a signal fired.
struct SignalCounter {
    int count = 0;
    void operator()() { ++count; }
};

} // namespace

// A dialog with one control of every kind whose state is kept, plus controls that must be left
// alone: one disabled itself, one without a name.
class StateDialog : public QWidget {
    Q_OBJECT
public:
    StateDialog()
    {
        radioA = make<QRadioButton>("radioA");
        radioB = make<QRadioButton>("radioB");
        // Radio buttons with the same parent exclude each other, so checking radioB later also
        // unchecks this one.
        radioA->setChecked(true);
        check = make<QCheckBox>("check");
        spin = make<QSpinBox>("spin");
        // The default range of a QSpinBox is 0 to 99 and would turn the -77 used below into 0.
        spin->setRange(-2000000, 2000000);
        edit = make<QLineEdit>("edit");
        combo = make<QComboBox>("combo");
        combo->addItems({"one", "two", "three"});
        disabledCheck = make<QCheckBox>("disabledCheck");
        disabledCheck->setEnabled(false);
        // A control inside a disabled group is not disabled itself: it is kept.
        group = make<QGroupBox>("group");
        // Created without make because its parent is the group. As a grandchild of the dialog, it
        // is found only by a search that goes deeper than the direct children.
        groupSpin = new QSpinBox(group);
        groupSpin->setObjectName("groupSpin");
        // From here on isEnabled() is false for groupSpin as well. Leaving out disabled controls
        // therefore has to go by a control's own disabling, not by the state it inherits.
        group->setEnabled(false);
        // With no object name, there is no value name to store it under.
        unnamedEdit = new QLineEdit(this);
    }

    // The dialog is the Qt parent and deletes the controls, so the fields below are plain pointers
    // without ownership. The object name becomes the value name in the store.
    template <typename T>
    T *make(const char *name)
    {
        auto *control = new T(this);
        control->setObjectName(name);
        return control;
    }

    QRadioButton *radioA;
    QRadioButton *radioB;
    QCheckBox *check;
    QSpinBox *spin;
    QLineEdit *edit;
    QComboBox *combo;
    QCheckBox *disabledCheck;
    QGroupBox *group;
    QSpinBox *groupSpin;
    QLineEdit *unnamedEdit;
};

class UiUtilsTest : public WidgetTestFixture {};

// ---- layer-selection combo box -----------------------------------------------------------------

TEST_F(UiUtilsTest, LayerComboOffersFourOrFiveSelectionsInOrder)
{
    struct Case {
        bool allowPredefined;
        std::vector<TFrameLayerSelection> values;
    };
    const Case cases[] = {
        {false, {flsAll, flsSelected, flsVisible, flsCurrent}},
        {true, {flsAll, flsSelected, flsVisible, flsCurrent, flsPredefined}},
    };
    for (const Case &c : cases) {
        QComboBox combo;
        // An editable combo box with an old entry: the driver has to undo both when it takes the
        // box over.
        combo.setEditable(true);
        combo.addItem("stale");
        TLayerComboboxDriver driver(&combo, c.allowPredefined);
        EXPECT_FALSE(combo.isEditable());
        // ASSERT, because the loop uses the combo index to read c.values, and a longer combo box
        // would read past its end.
        ASSERT_EQ(combo.count(), int(c.values.size()));
        for (int i = 0; i < combo.count(); ++i)
            EXPECT_EQ(combo.itemData(i).toInt(), int(c.values[size_t(i)])) << i;
        // The selection is carried by the item data; the text is there for display.
        EXPECT_EQ(combo.itemText(0), "All layers");
        EXPECT_EQ(combo.itemText(3), "Current layer");
        EXPECT_EQ(combo.currentIndex(), 0);
        EXPECT_EQ(driver.selection(), flsAll);
        EXPECT_EQ(driver.predefined(), c.allowPredefined);
    }
}

TEST_F(UiUtilsTest, LayerComboSelectsByValueAndFallsBackToFirstItem)
{
    QComboBox combo;
    TLayerComboboxDriver driver(&combo, false);
    SignalCounter changes;
    // Connected after the driver has filled the combo box, so the counter sees setSelection alone.
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&changes] { changes(); });

    driver.setSelection(flsCurrent);
    EXPECT_EQ(driver.selection(), flsCurrent);
    EXPECT_EQ(combo.currentIndex(), 3);
    // Neither value has an item in a combo box built without the predefined entry. Selecting
    // flsVisible first makes the fallback show as a move to flsAll; otherwise an ignored call
    // could not be told from it.
    for (TFrameLayerSelection missing : {flsPredefined, flsUndefined}) {
        driver.setSelection(flsVisible);
        driver.setSelection(missing);
        EXPECT_EQ(driver.selection(), flsAll) << int(missing);
    }
    // Selecting from code is no user change.
    EXPECT_EQ(changes.count, 0);

    driver.setAllowChange(false);
    // The permission to change is expressed through the enabled state of the combo box.
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_FALSE(driver.allowChange());
    driver.setAllowChange(true);
    EXPECT_TRUE(combo.isEnabled());
}

// ---- colours -----------------------------------------------------------------------------------

TEST_F(UiUtilsTest, PrintColorShowsHexTextAndFill)
{
    QWidget shape;
    QLabel label;
    // Red is in the highest of the three bytes here, the reverse of what resolveSystemColor
    // returns: 0xFF8001 is red FF, green 80, blue 01.
    TColorDialogUtil::printColor(&shape, &label, 0xFF8001);
    EXPECT_EQ(label.text(), "FF8001");
    EXPECT_EQ(shape.palette().color(QPalette::Window), QColor(0xFF, 0x80, 0x01));
    // Without this flag, Qt would not paint the palette colour on a plain child widget.
    EXPECT_TRUE(shape.autoFillBackground());

    TColorDialogUtil::printColor(&shape, &label, 0x00000A);
    // Padded with zeros to six digits, so small values keep the usual form.
    EXPECT_EQ(label.text(), "00000A");
}

TEST_F(UiUtilsTest, PrintColorIndexedShowsIndexAndPaletteEntry)
{
    TRGBTable8 table{};
    // Three different values, so that swapped channels would show in the comparison.
    table[5] = TRGBTableEntry{10, 20, 30, 0};
    QWidget shape;
    QLabel label;
    TColorDialogUtil::printColorIndexed(&shape, &label, table, 5);
    EXPECT_EQ(label.text(), "5");
    EXPECT_EQ(shape.palette().color(QPalette::Window), QColor(10, 20, 30));
}

TEST_F(UiUtilsTest, ResolveSystemColorPassesPlainColoursAndLooksUpSystemOnes)
{
    EXPECT_EQ(resolveSystemColor(0x00123456u), 0x00123456u);
    // A top byte of 0xFE is no marker: the value comes back whole, including that byte. With 0xFF
    // on top, as in the calls below, the low part is taken as an index.
    EXPECT_EQ(resolveSystemColor(0xFEFFFFFFu), 0xFEFFFFFFu);
    // Index 5 is the window background, answered red in the low byte.
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    EXPECT_EQ(resolveSystemColor(0xFF000005u),
              uint32_t(base.red()) | uint32_t(base.green()) << 8 | uint32_t(base.blue()) << 16);
    // Index 255 names no system colour, and the answer is 0, which is black.
    EXPECT_EQ(resolveSystemColor(0xFF0000FFu), 0u);
}

// ---- dialog helpers ----------------------------------------------------------------------------

TEST_F(UiUtilsTest, FileDialogFilterTakesPairsAndDropsAnUnpairedRest)
{
    struct Case {
        QString pattern;
        std::vector<std::pair<QString, QString>> expected;
    };
    // The text is split at each bar and the parts are taken in twos. The first pattern has five
    // parts, which gives two pairs and leaves "All" over. A semicolon does not split: it belongs
    // to the mask.
    const Case cases[] = {
        {"PNG|*.png|GIF|*.gif|All", {{"PNG", "*.png"}, {"GIF", "*.gif"}}},
        {"Images|*.png;*.gif", {{"Images", "*.png;*.gif"}}},
        {"Lonely", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        // Starts with an entry, so the cases that expect nothing also show that the old list is
        // cleared.
        TFileTypeItems items{{"old", "*.old"}};
        TDialogUtil::fillFileDialogFilter(items, c.pattern);
        // ASSERT, because the loop reads c.expected with the indexes of items.
        ASSERT_EQ(items.size(), c.expected.size()) << c.pattern.toStdString();
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].displayName, c.expected[i].first);
            EXPECT_EQ(items[i].fileMask, c.expected[i].second);
        }
    }
}

// The search starts at the widget itself, so a window is its own root. A null argument is answered
// with null, not dereferenced.
TEST_F(UiUtilsTest, RootFormIsTheNearestWindow)
{
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *button = new QWidget(panel);
    EXPECT_EQ(TDialogUtil::getRootForm(button), &window);
    EXPECT_EQ(TDialogUtil::getRootForm(&window), &window);
    EXPECT_EQ(TDialogUtil::getRootForm(nullptr), nullptr);
}

// The extent is the farthest bottom or right edge among the direct children, measured from the
// container's origin. The container is not shown here, so a child counts as visible unless it was
// hidden itself.
TEST_F(UiUtilsTest, ContentExtentCountsOnlyVisibleChildren)
{
    QWidget container;
    EXPECT_EQ(getContentHeight(&container), 0);
    EXPECT_EQ(getContentWidth(&container), 0);
    auto *a = new QWidget(&container);
    a->setGeometry(10, 20, 30, 40); // bottom 60, right 40
    auto *b = new QWidget(&container);
    b->setGeometry(50, 5, 25, 10); // bottom 15, right 75
    auto *hidden = new QWidget(&container);
    hidden->setGeometry(0, 0, 500, 500);
    hidden->hide();
    // Far larger than its parent, yet without effect, because grandchildren are not measured.
    auto *grandChild = new QWidget(a);
    grandChild->setGeometry(0, 0, 900, 900);
    // The larger of 20 + 40 = 60 and 5 + 10 = 15; for the width, the larger of 10 + 30 = 40 and 50
    // + 25 = 75. The two results come from different children.
    EXPECT_EQ(getContentHeight(&container), 60);
    EXPECT_EQ(getContentWidth(&container), 75);
}

TEST_F(UiUtilsTest, StackControlsVerticallySkipsHiddenOnes)
{
    QWidget container;
    auto *first = new QWidget(&container);
    first->setGeometry(3, 10, 20, 15);
    auto *hidden = new QWidget(&container);
    hidden->setGeometry(3, 0, 20, 100);
    hidden->hide();
    auto *second = new QWidget(&container);
    second->setGeometry(7, 200, 20, 30);
    auto *third = new QWidget(&container);
    third->setGeometry(9, 0, 20, 5);
    // The first control stays where it is, and each visible one after it goes directly below the
    // one before: 10 + 15 = 25, then 25 + 30 = 55. The x positions are kept, and the hidden
    // control neither moves nor takes up its 100 rows.
    stackControlsVertically({first, hidden, second, third});
    EXPECT_EQ(first->y(), 10);
    EXPECT_EQ(hidden->y(), 0);
    EXPECT_EQ(second->pos(), QPoint(7, 25));
    EXPECT_EQ(third->pos(), QPoint(9, 55));
}

TEST_F(UiUtilsTest, ScrollPositionIsClampedToTheLastPage)
{
    struct Case {
        int32_t position;
        int32_t expected;
    };
    // The last page starts at 100 - 10 = 90, so 95 becomes 90 and -5 becomes 0. The scroll bar
    // itself would accept 95, since its own maximum is 100.
    const Case cases[] = {{95, 90}, {90, 90}, {-5, 0}, {50, 50}};
    for (const Case &c : cases) {
        QScrollBar bar(Qt::Vertical);
        bar.setRange(0, 100);
        bar.setPageStep(10);
        // A start value that no case expects, so a call without effect would fail.
        bar.setValue(40);
        setScrollPositionClamped(&bar, c.position);
        EXPECT_EQ(bar.value(), c.expected) << c.position;
    }
}

TEST_F(UiUtilsTest, FocusGoesToTheFirstTabStopInTabOrder)
{
    QWidget window;
    auto *a = new QLineEdit(&window);
    auto *b = new QLineEdit(&window);
    auto *c = new QLineEdit(&window);
    QWidget::setTabOrder(c, b); // tab order a, c, b although b is the older child
    window.show();
    EXPECT_TRUE(focusFirstTabStop(&window));
    // Asks the window which child has its focus. Unlike QApplication::focusWidget, this does not
    // depend on the window being the active one, which a headless platform may not grant.
    EXPECT_EQ(window.focusWidget(), a);

    // Hidden and disabled controls drop out one after the other, which walks the search along the
    // tab order: a, then c, then b.
    a->hide();
    EXPECT_TRUE(focusFirstTabStop(&window));
    EXPECT_EQ(window.focusWidget(), c);

    c->setEnabled(false);
    EXPECT_TRUE(focusFirstTabStop(&window));
    EXPECT_EQ(window.focusWidget(), b);

    window.hide();
    // In a hidden window no control can be seen, so nothing is focused and the result is false,
    // although b is still enabled.
    EXPECT_FALSE(focusFirstTabStop(&window));
}

TEST_F(UiUtilsTest, FocusDescendsIntoPanelsWithoutTabStopsOfTheirOwn)
{
    QWidget window;
    // A QLabel takes no focus by default, nor does a plain QWidget such as the panel. The search
    // has to pass over the first and look inside the second.
    auto *label = new QLabel("no tab stop", &window);
    auto *panel = new QWidget(&window);
    auto *inner = new QLineEdit(panel);
    window.show();
    EXPECT_TRUE(focusFirstTabStop(&window));
    EXPECT_EQ(window.focusWidget(), inner);
    (void)label;

    QWidget empty;
    // Owned by its parent, so no pointer to it is kept.
    new QLabel("nothing", &empty);
    empty.show();
    EXPECT_FALSE(focusFirstTabStop(&empty));
}

// ---- setters -----------------------------------------------------------------------------------

TEST_F(UiUtilsTest, SettersWithoutEventChangeTheValueButFireNothing)
{
    QCheckBox check;
    QRadioButton radio;
    QSpinBox spin;
    spin.setRange(0, 100);
    QLineEdit edit;
    QScrollBar scroll(Qt::Horizontal);
    scroll.setRange(0, 100);
    // Disabled on purpose: the setter must change the value and leave the bar disabled.
    scroll.setEnabled(false);
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);

    // One counter serves all six controls, so a single zero covers them together.
    SignalCounter fired;
    QObject::connect(&check, &QCheckBox::toggled, [&] { fired(); });
    QObject::connect(&radio, &QRadioButton::toggled, [&] { fired(); });
    QObject::connect(&spin, &QSpinBox::valueChanged, [&] { fired(); });
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { fired(); });
    QObject::connect(&scroll, &QScrollBar::valueChanged, [&] { fired(); });
    QObject::connect(&slider, &QSlider::valueChanged, [&] { fired(); });

    // Each value differs from the one the control holds, so an ordinary setter would fire in every
    // one of these calls.
    setCheckBoxWithoutEvent(&check, true);
    setRadioButtonWithoutEvent(&radio, true);
    setSpinEditWithoutEvent(&spin, 42);
    setEditTextWithoutEvent(&edit, "text");
    setScrollBarWithoutEvent(&scroll, 17);
    setTrackBarWithoutEvent(&slider, 33);

    EXPECT_EQ(fired.count, 0);
    EXPECT_TRUE(check.isChecked());
    EXPECT_TRUE(radio.isChecked());
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(edit.text(), "text");
    EXPECT_EQ(scroll.value(), 17);
    EXPECT_FALSE(scroll.isEnabled());
    EXPECT_EQ(slider.value(), 33);

    // The handlers are connected again afterwards.
    check.setChecked(false);
    // The box was checked without a signal, so unchecking it is a real change and fires once. A
    // block left in place would keep the count at 0.
    EXPECT_EQ(fired.count, 1);
}

// A bar set while its window is disabled (the main window disables itself while it switches
// projects) is usable again once the window is.
TEST_F(UiUtilsTest, AScrollBarSetWhileItsWindowIsDisabledIsEnabledWithTheWindow)
{
    QWidget window;
    auto *scroll = new QScrollBar(Qt::Horizontal, &window);
    scroll->setRange(0, 100);
    window.setEnabled(false);
    // The bar reports itself as disabled here because its window is. A setter that saved
    // isEnabled() and put it back with setEnabled(false) would turn that into the bar's own state,
    // and enabling the window would no longer reach it.
    setScrollBarWithoutEvent(scroll, 40);
    window.setEnabled(true);
    EXPECT_EQ(scroll->value(), 40);
    EXPECT_TRUE(scroll->isEnabled());
}

TEST_F(UiUtilsTest, ComboIndexWithEventFiresOnlyOnChange)
{
    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    combo.setCurrentIndex(0);
    std::vector<int> seen;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&](int index) { seen.push_back(index); });
    // The first call moves from 0 to 2 and fires; the second finds 2 already selected and stays
    // silent, so the 2 is recorded once.
    setComboBoxIndexWithEvent(&combo, 2);
    setComboBoxIndexWithEvent(&combo, 2);
    EXPECT_EQ(seen, std::vector<int>{2});
}

// ---- dialog control states ---------------------------------------------------------------------

TEST_F(UiUtilsTest, ControlStatesRoundTripAndRunTheHandlers)
{
    {
        StateDialog dialog;
        dialog.radioB->setChecked(true);
        dialog.check->setChecked(true);
        dialog.spin->setValue(-77);
        dialog.edit->setText("hello");
        dialog.combo->setCurrentIndex(2);
        // Checked but disabled, so it must be missing from the names read below.
        dialog.disabledCheck->setChecked(true);
        dialog.groupSpin->setValue(9);
        dialog.unnamedEdit->setText("secret");
        // A null store makes the function open its own under dialogsKey, which is where the test
        // looks afterwards.
        storeDialogControlStates(&dialog, nullptr, QString());
    }

    TRegIniFile store(dialogsKey);
    QStringList names;
    store.ReadSection("StateDialog", names);
    // Sorted, so the test does not depend on the order in which the store lists its values. The
    // list lacks disabledCheck, the unnamed edit and the group box, which has no state of its own
    // to keep.
    names.sort();
    EXPECT_EQ(names, QStringList({"check", "combo", "edit", "groupSpin", "radioA", "radioB", "spin"}));
    EXPECT_EQ(store.ReadString("StateDialog", "radioA", "?"), "0");
    EXPECT_EQ(store.ReadString("StateDialog", "radioB", "?"), "1");
    EXPECT_EQ(store.ReadString("StateDialog", "check", "?"), "1");
    EXPECT_EQ(store.ReadString("StateDialog", "spin", "?"), "-77");
    EXPECT_EQ(store.ReadString("StateDialog", "edit", "?"), "hello");
    // The combo box is stored by index, not by text, so reordering its items changes what a stored
    // value selects.
    EXPECT_EQ(store.ReadString("StateDialog", "combo", "?"), "2");

    StateDialog dialog;
    // Records the order as well as the number of calls.
    std::vector<QString> handlers;
    QObject::connect(dialog.radioB, &QRadioButton::toggled, [&](bool on) { handlers.push_back(on ? "radioB+" : "radioB-"); });
    QObject::connect(dialog.check, &QCheckBox::toggled, [&](bool on) { handlers.push_back(on ? "check+" : "check-"); });
    QObject::connect(dialog.spin, &QSpinBox::editingFinished, [&] { handlers.push_back("spinExit"); });
    QObject::connect(dialog.edit, &QLineEdit::textChanged, [&] { handlers.push_back("editChange"); });
    QObject::connect(dialog.edit, &QLineEdit::editingFinished, [&] { handlers.push_back("editExit"); });
    QObject::connect(dialog.combo, &QComboBox::currentIndexChanged, [&](int i) { handlers.push_back("combo" + QString::number(i)); });
    // Unlike the setters without event, loading lets the signals through, so code that reacts to a
    // control sees the restored value.
    loadDialogControlStates(&dialog, nullptr, QString());

    EXPECT_TRUE(dialog.radioB->isChecked());
    EXPECT_FALSE(dialog.radioA->isChecked());
    EXPECT_TRUE(dialog.check->isChecked());
    EXPECT_EQ(dialog.spin->value(), -77);
    EXPECT_EQ(dialog.edit->text(), "hello");
    EXPECT_EQ(dialog.combo->currentIndex(), 2);
    EXPECT_EQ(dialog.groupSpin->value(), 9);
    // Its value was not stored, so the new dialog keeps the state from its constructor.
    EXPECT_FALSE(dialog.disabledCheck->isChecked());
    EXPECT_TRUE(dialog.unnamedEdit->text().isEmpty());
    // The order is that in which the dialog creates its controls. The edit reports the change
    // first and then the end of editing, as if a user had typed and left. The change of groupSpin
    // to 9 is missing because nothing is connected to it.
    EXPECT_EQ(handlers, std::vector<QString>({"radioB+", "check+", "spinExit", "editChange", "editExit", "combo2"}));
}

TEST_F(UiUtilsTest, StoredValuesThatDoNotFitLeaveTheControlAlone)
{
    {
        TRegIniFile store(dialogsKey);
        // The valid indexes are 0 to 2, so 3 is the first one out of range.
        store.WriteInteger("StateDialog", "combo", 3); // the list has only three items now
        // This marker stands for "nothing stored", so it must not end up as the value of the spin
        // box.
        store.WriteInteger("StateDialog", "spin", spinEditNotStoredMarker);
        store.WriteString("StateDialog", "edit", "");
        store.WriteInteger("StateDialog", "radioA", 0);
        // Loading skips a control that is itself disabled, even when the store has a value for it.
        store.WriteInteger("StateDialog", "disabledCheck", 1);
    }
    StateDialog dialog;
    // Index 1, so that both a reset to the first item and a cleared selection would be noticed.
    dialog.combo->setCurrentIndex(1);
    dialog.spin->setValue(12);
    dialog.edit->setText("kept");
    loadDialogControlStates(&dialog, nullptr, QString());
    EXPECT_EQ(dialog.combo->currentIndex(), 1);
    EXPECT_EQ(dialog.spin->value(), 12);
    EXPECT_EQ(dialog.edit->text(), "kept");
    EXPECT_TRUE(dialog.radioA->isChecked()); // stored unchecked: left as it is
    EXPECT_FALSE(dialog.disabledCheck->isChecked());
}

// A classifier is appended to the class name with a hyphen, so "a" leads to the section
// StateDialog-a. This lets one dialog class keep several independent states.
TEST_F(UiUtilsTest, ClassifiersKeepSeparateStates)
{
    {
        StateDialog dialog;
        dialog.edit->setText("first");
        storeDialogControlStates(&dialog, nullptr, "a");
        dialog.edit->setText("second");
        storeDialogControlStates(&dialog, nullptr, "b");
    }
    TRegIniFile store(dialogsKey);
    EXPECT_EQ(store.ReadString("StateDialog-a", "edit", "?"), "first");
    EXPECT_EQ(store.ReadString("StateDialog-b", "edit", "?"), "second");

    // A store object given by the caller is used as it is.
    StateDialog dialog;
    loadDialogControlStates(&dialog, &store, "a");
    EXPECT_EQ(dialog.edit->text(), "first");
    // The same dialog is loaded twice; the second state replaces the first without a reset in
    // between.
    loadDialogControlStates(&dialog, &store, "b");
    EXPECT_EQ(dialog.edit->text(), "second");
}

// ---- mouse capture, scaling --------------------------------------------------------------------

TEST_F(UiUtilsTest, MouseCaptureIsRememberedUntilReleased)
{
    QWidget window;
    // Qt lets only visible widgets grab the mouse, so the window has to be shown first.
    window.show();
    releaseMouseCapture(); // nothing remembered: nothing happens
    setMouseCapture(&window);
    EXPECT_EQ(getMouseCaptureWindow(), &window);
    // The remembered window and Qt's own grabber are checked together, here and after the release,
    // because the helper must keep the two in step.
    EXPECT_EQ(QWidget::mouseGrabber(), &window);
    releaseMouseCapture();
    EXPECT_EQ(getMouseCaptureWindow(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(UiUtilsTest, DpiScalingIsOffWithDpiNone)
{
    QWidget window;
    const TDpiAwareness old = preferences.dpiAwareness;
    preferences.dpiAwareness = dpiNone;
    EXPECT_EQ(scaleByMonitorDpi(&window, 10), 10);
    EXPECT_EQ(getMonitorDpiScale(&window), 1.0f);
    preferences.dpiAwareness = dpiPerMonitor;
    // With scaling switched on, a missing control still yields the value unchanged.
    EXPECT_EQ(scaleByMonitorDpi(nullptr, 10), 10);
    // A failed EXPECT does not leave the function, so this line is reached and later tests see the
    // old setting.
    preferences.dpiAwareness = old;
}

TEST_F(UiUtilsTest, DpiScalingFollowsTheMonitorDpi)
{
    QWidget window;
    ASSERT_NE(window.screen(), nullptr);
    // The destructor undoes both global changes however the test ends. A plain line at the end
    // would be skipped by a failing ASSERT or an exception.
    struct TRestore {
        TDpiAwareness awareness = preferences.dpiAwareness;
        ~TRestore()
        {
            preferences.dpiAwareness = awareness;
            setMonitorDpiOverrideForTests(0);
        }
    } restore;

    // The screen's own DPI, whatever the headless platform says it is.
    preferences.dpiAwareness = dpiPerMonitor;
    const int32_t screenDpi = int32_t(std::lround(window.screen()->logicalDotsPerInch()));
    // The value 96 makes the result equal to the DPI itself, since 96 * dpi / 96 = dpi.
    EXPECT_EQ(scaleByMonitorDpi(&window, 96), screenDpi);
    EXPECT_EQ(getMonitorDpiScale(&window), float(screenDpi) / 96.0f);

    struct TCase {
        TDpiAwareness awareness;
        int32_t dpi;
        int32_t value;
        int32_t scaled;
        float scale;
    };
    // The expected values follow value * dpi / 96 in whole numbers: 7 * 144 = 1008, and 1008 / 96
    // = 10.5 becomes 10. The scale is the same quotient as a float and is not truncated. For the
    // wrapped product, -1414967296 / 96 is about -14739242.67, which truncates to -14739242. With
    // dpiNone, the DPI of 144 has no effect.
    const TCase cases[] = {
        {dpiPerMonitor, 144, 10, 15, 1.5f},
        {dpiGdiScaling, 144, 10, 15, 1.5f},
        {dpiPerMonitor, 144, 7, 10, 1.5f},    // 10.5 truncated
        {dpiPerMonitor, 144, -7, -10, 1.5f},  // truncated toward zero, not down
        {dpiPerMonitor, 120, 10, 12, 1.25f},  // 12.5
        {dpiPerMonitor, 72, 10, 7, 0.75f},    // 7.5: smaller screens shrink
        {dpiPerMonitor, 192, 0, 0, 2.0f},
        // The product wraps at 32 bits before the division: 2 880 000 000 - 2^32 = -1 414 967 296.
        {dpiPerMonitor, 144, 20000000, -14739242, 1.5f},
        {dpiNone, 144, 10, 10, 1.0f},
    };
    for (const TCase &c : cases) {
        // Adds awareness, DPI and value to a failure message, since the checks in the loop share
        // the same lines.
        SCOPED_TRACE(testing::Message() << int(c.awareness) << " " << c.dpi << " " << c.value);
        preferences.dpiAwareness = c.awareness;
        setMonitorDpiOverrideForTests(c.dpi);
        EXPECT_EQ(scaleByMonitorDpi(&window, c.value), c.scaled);
        EXPECT_EQ(getMonitorDpiScale(&window), c.scale);
    }

    // Without a control nothing is scaled, whatever the monitor.
    preferences.dpiAwareness = dpiPerMonitor;
    // A DPI that would give 15 and 1.5 with a control, so the unscaled results must come from the
    // null argument.
    setMonitorDpiOverrideForTests(144);
    EXPECT_EQ(scaleByMonitorDpi(nullptr, 10), 10);
    EXPECT_EQ(getMonitorDpiScale(nullptr), 1.0f);
}

#include "UiUtilsTest.moc"
