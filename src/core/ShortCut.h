#pragma once

#include <QKeyCombination>
#include <QString>

#include <cstdint>

class QKeySequence;

// A keyboard shortcut in its stored 16-bit form: the virtual-key code in the low byte plus
// scShift, scCtrl and scAlt; 0 means none. Settings and plug-in lists keep this form, so it is
// mapped to and from Qt's keys in one table.
using TShortCut = uint16_t;

constexpr TShortCut scNone = 0;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

// The Qt key (with Qt::KeypadModifier for the number pad) and modifiers of a shortcut;
// Qt::Key_unknown when the virtual-key code has no Qt counterpart.
QKeyCombination shortCutToKeyCombination(TShortCut shortCut);
// The shortcut of a Qt key and modifiers; 0 when the key has no virtual-key code.
TShortCut keyCombinationToShortCut(QKeyCombination combination);

// The 102nd key of ISO keyboards (between left Shift and Z) has no Qt key of its own: Qt reports
// the character the layout gives it ("<" on many). Its stored virtual-key code, and its key code
// under X11 and Wayland (XKB), by which its key events are told apart from the "<" of other keys.
constexpr uint8_t vkOem102Key = 0xE2;
constexpr uint32_t xkbKeyCodeOem102 = 94;
// The shortcut of a key event: as above, but the 102nd key is recognised by its native key code
// (QKeyEvent::nativeScanCode) whatever character it carries.
TShortCut keyCombinationToShortCut(QKeyCombination combination, uint32_t nativeScanCode);

// One-key sequences; an empty sequence for 0 or an unmapped key, and 0 for a sequence that is
// empty, holds more than one key or an unmapped key.
QKeySequence shortCutToKeySequence(TShortCut shortCut);
TShortCut keySequenceToShortCut(const QKeySequence &sequence);

// The standard display text, the modifier names joined to the key name with plus signs
// ("Ctrl+Shift+S"); empty for 0 or a key without a name. The 102nd key is named "<>".
QString shortCutToText(TShortCut shortCut);
// The shortcut a standard display text names; 0 when the text names none.
TShortCut textToShortCut(const QString &text);
