/*
 * Turns key presses in a line edit into a stored shortcut value and its display text. event()
 * claims a key before a menu shortcut can take it, the key then arrives in keyPressEvent(), and
 * setHotKey() stores and shows the result. Of these steps only keyPressEvent() emits changed().
 */
#include "shell/ui/Hotkey.h"

#include "core/TextTable.h"

#include <QKeyEvent>

namespace {

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

Qt::KeyboardModifiers relevantModifiers(Qt::KeyboardModifiers modifiers)
{
    // Meta is dropped, so a key pressed with Meta held counts as the key without it.
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
}

} // namespace

THotkey::THotkey(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    showHotKey();
}

void THotkey::setHotKey(TShortCut hotKey)
{
    FHotKey = hotKey;
    showHotKey();
}

void THotkey::showHotKey()
{
    setText(FHotKey == scNone ? QString() : shortCutToLocalizedText(FHotKey));
}

bool THotkey::event(QEvent *event)
{
    // Every key is the field's while it has the focus, also those that are menu shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void THotkey::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = relevantModifiers(event->modifiers());
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == 0 || key == Qt::Key_unknown || isModifierKey(key)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // The keypad bit is ignored, so Delete on the number pad clears too, while Ctrl+Delete goes on
    // to be converted.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && (modifiers & ~Qt::KeypadModifier) == 0) {
        if (FHotKey != scNone) {
            setHotKey(scNone);
            emit changed();
        }
        return;
    }
    const TShortCut shortCut = keyCombinationToShortCut(QKeyCombination(modifiers, Qt::Key(key)), event->nativeScanCode());
    // A key that gives no shortcut leaves the old value in place.
    if (shortCut == scNone)
        return;
    setHotKey(shortCut);
    emit changed();
}
