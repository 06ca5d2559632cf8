#include "mainwindow/ui/FixedMainMenu.h"

#include "platform/InputUtils.h"
#include "shell/KeyboardShortcuts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtDebug>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// A menu that keeps taking the key away from the item found every time one of its parents is
// clicked would otherwise be clicked for ever.
constexpr int maxSearchRounds = 16;

std::function<void(const std::exception &)> &clickExceptionHandler()
{
    static std::function<void(const std::exception &)> handler;
    return handler;
}

// Depth first through the menu tree; the parent item of the action found (null at top level)
// goes to parentFound.
template<typename Predicate>
QAction *findInActions(const QList<QAction *> &actions, QAction *parent, const Predicate &matches,
                       QAction **parentFound)
{
    for (QAction *action : actions) {
        if (!action || action->isSeparator())
            continue;
        if (matches(action)) {
            if (parentFound)
                *parentFound = parent;
            return action;
        }
        if (QMenu *menu = action->menu<QMenu *>())
            if (QAction *found = findInActions(menu->actions(), action, matches, parentFound))
                return found;
    }
    return nullptr;
}

// receivers is protected; naming it through a class that makes it public is allowed and gives a
// pointer to QObject's own member.
struct TSignalConnectionPeek : QObject {
    using QObject::receivers;
};

// Qt hides a hidden action's enabled state (a hidden action reads as disabled). The items of the
// hidden shortcut menu and the menu itself are hidden but must act, so a hidden action is shown
// for the moment it takes to read whether it was disabled on purpose.
bool isItemEnabled(const QAction *action)
{
    if (action->isVisible())
        return action->isEnabled();
    auto *item = const_cast<QAction *>(action);
    item->setVisible(true);
    const bool enabled = item->isEnabled();
    item->setVisible(false);
    return enabled;
}

} // namespace

TShortCut actionShortCut(const QAction *action)
{
    if (!action)
        return scNone;
    bool ok = false;
    const int code = action->property(shortCutCodeProperty).toInt(&ok);
    return ok && code > 0 && code <= 0xFFFF ? TShortCut(code) : scNone;
}

TFixedMainMenu::TFixedMainMenu(QWidget *parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("mainMenu"));
}

TFixedMainMenu::~TFixedMainMenu() = default;

void TFixedMainMenu::setClickExceptionHandler(std::function<void(const std::exception &)> handler)
{
    clickExceptionHandler() = std::move(handler);
}

QAction *TFixedMainMenu::FindItem(TShortCut shortCut) const
{
    if (shortCut == scNone)
        return nullptr;
    return findInActions(
        actions(), nullptr, [shortCut](const QAction *action) { return actionShortCut(action) == shortCut; },
        nullptr);
}

QAction *TFixedMainMenu::parentItem(const QAction *action) const
{
    if (!action)
        return nullptr;
    QAction *parent = nullptr;
    findInActions(actions(), nullptr, [action](const QAction *candidate) { return candidate == action; }, &parent);
    return parent;
}

bool TFixedMainMenu::shortcutItemStillCarriesKey() const
{
    // An item taken out of the menu (and kept) no longer acts for the menu's keys.
    return FShortcutItem && actionShortCut(FShortcutItem) == FShortCut && isInMenu(FShortcutItem);
}

bool TFixedMainMenu::isInMenu(const QAction *action) const
{
    return findInActions(actions(), nullptr, [action](const QAction *candidate) { return candidate == action; },
                         nullptr) != nullptr;
}

bool TFixedMainMenu::IsShortCut(TShortCut shortCut)
{
    if (shortCut == scNone)
        return false;
    // The watch on the menu itself: a command may close the window that owns it.
    const QPointer<TFixedMainMenu> root(this);
    QAction *item = nullptr;
    TClickResult result = crClicked;
    int round = 0;
    do {
        item = FindItem(shortCut);
        if (!item)
            break;
        FShortCut = shortCut;
        FShortcutItem = item;
        QPointer<QAction> clicked;
        result = clickWithParents(item, 0, clicked);
        if (!root)
            return true;
    } while (result == crShortcutMoved && ++round < maxSearchRounds);
    FShortcutItem.clear();
    return item != nullptr;
}

TFixedMainMenu::TClickResult TFixedMainMenu::clickWithParents(QAction *item, int32_t level, QPointer<QAction> &clicked)
{
    const QPointer<TFixedMainMenu> root(this);
    QPointer<QAction> target(item);
    TClickResult result = crClicked;
    QPointer<QAction> parentClicked;
    if (QAction *parent = parentItem(item)) {
        result = clickWithParents(parent, level + 1, parentClicked);
        if (!root)
            return crShortcutFreed;
        if (result == crDisabled || result == crShortcutFreed || result == crFailed)
            return result;
    }

    if (result == crShortcutMoved) {
        if (!shortcutItemStillCarriesKey())
            FShortcutItem = FindItem(FShortCut);
        if (!FShortcutItem)
            return crShortcutFreed;
        QAction *ancestor = FShortcutItem;
        for (int32_t step = 0; ancestor && step < level; ++step)
            ancestor = parentItem(ancestor);
        if (!ancestor || parentItem(ancestor) != parentClicked.data())
            return crShortcutMoved;
        target = ancestor;
        if (level == 0)
            result = crClicked;
    }
    if (!target)
        return crShortcutFreed;
    if (!isItemEnabled(target))
        return crDisabled;

    clicked = target;
    try {
        clickItem(target);
    } catch (const std::exception &error) {
        if (clickExceptionHandler())
            clickExceptionHandler()(error);
        else
            qWarning("A menu command failed: %s", error.what());
        return crFailed;
    }
    if (!root)
        return crShortcutFreed;
    // The command itself ran: whatever it did to its own item, it must not run again.
    if (level == 0)
        return crClicked;
    if (!FShortcutItem || (FShortcutItem != target && !shortcutItemStillCarriesKey()))
        return crShortcutMoved;
    return result;
}

void TFixedMainMenu::clickItem(QAction *item)
{
    if (QMenu *menu = item->menu<QMenu *>())
        emit menu->aboutToShow();
    else
        item->trigger();
}

TShortCut shortCutOfKeyEvent(const QKeyEvent &event)
{
    QKeyCombination combination = event.keyCombination();
    Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // The Super and Menu keys are keys of their own for the program's shortcuts, whatever
    // modifier the window system counts them as.
    if (const uint16_t extraKey = extraKeyOfKeyEvent(combination.key(), event.nativeVirtualKey())) {
        TShortCut shortCut = extraKey;
        if (modifiers.testFlag(Qt::ShiftModifier))
            shortCut |= scShift;
        if (modifiers.testFlag(Qt::ControlModifier))
            shortCut |= scCtrl;
        if (modifiers.testFlag(Qt::AltModifier))
            shortCut |= scAlt;
        return shortCut;
    }
    switch (combination.key()) {
    case Qt::Key_Shift: modifiers |= Qt::ShiftModifier; break;
    case Qt::Key_Control: modifiers |= Qt::ControlModifier; break;
    case Qt::Key_Alt: modifiers |= Qt::AltModifier; break;
    default: break;
    }
    return keyCombinationToShortCut(QKeyCombination(modifiers, combination.key()), event.nativeScanCode());
}

TShortcutKeyContext keyContextOfEvent(const QKeyEvent &event, const QWidget *focusWidget, bool applicationReady)
{
    TShortcutKeyContext context;
    context.applicationReady = applicationReady;
    context.shortCut = shortCutOfKeyEvent(event);
    context.virtualKey = uint16_t(context.shortCut & 0xFF);
    context.autoRepeat = event.isAutoRepeat();
    context.focusInEditControl = isEditControl(focusWidget);
    context.focusOnTabStop = isTabStopControl(focusWidget);
    context.textEditingKey = isTextEditingKey(event);
    context.mouseButtonDown = TInputUtils::isAnyMouseButtonDown();
    return context;
}

bool isTextEditingKey(const QKeyEvent &event)
{
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::SelectAll,         QKeySequence::Copy,          QKeySequence::Cut,
        QKeySequence::Paste,             QKeySequence::Undo,          QKeySequence::Redo,
        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine};
    return std::any_of(std::begin(keys), std::end(keys),
                       [&event](QKeySequence::StandardKey key) { return event.matches(key); });
}

bool isEditControl(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
        qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

bool isTabStopControl(const QWidget *widget)
{
    return widget && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool isMenuItemEnabledWithParents(const QAction *action)
{
    // Bounded: a menu added to one of its own submenus must not loop.
    for (int depth = 0; action && depth < 64; ++depth) {
        if (!isItemEnabled(action))
            return false;
        const QAction *parent = nullptr;
        for (QObject *object : action->associatedObjects())
            if (auto *menu = qobject_cast<QMenu *>(object)) {
                parent = menu->menuAction();
                break;
            }
        if (parent == action)
            break;
        action = parent;
    }
    return true;
}

bool hasClickHandler(const QAction *action)
{
    if (!action)
        return false;
    // Menus, menu bars, tool buttons and action groups watch the signal themselves, one
    // connection each; a handler is a connection beyond theirs.
    int own = action->actionGroup() ? 1 : 0;
    for (const QObject *object : action->associatedObjects())
        if (qobject_cast<const QMenu *>(object) || qobject_cast<const QMenuBar *>(object) ||
            qobject_cast<const QAbstractButton *>(object))
            ++own;
    return (action->*(&TSignalConnectionPeek::receivers))(SIGNAL(triggered(bool))) > own;
}
