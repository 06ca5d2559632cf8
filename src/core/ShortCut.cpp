/*
 * Converts shortcuts, held as a virtual-key code in the low byte with modifier flags above it, to
 * and from Qt key combinations, key sequences and text. Text passes through a key sequence and
 * then a key combination, so both directions end in the same pair of key lookups. The key
 * vkOem102Key has no Qt counterpart and bypasses them: it is recognised by its scan code on input
 * and written as "<>" in text.
 */
#include "core/ShortCut.h"

#include <QKeySequence>

namespace {

// The keypad flag is part of the key's identity, because Qt uses one key value for both places:
// Key_Minus is 0x6D with the flag and 0xBD without it.
struct TKeyMapping {
    uint8_t virtualKey;
    Qt::Key key;
    bool keypad;
};

// The one table between stored virtual-key codes and Qt keys. Letters, digits and the function
// keys follow below as ranges. The first row of a virtual-key code is the one it maps to.
constexpr TKeyMapping keyMappings[] = {
    {0x08, Qt::Key_Backspace, false},
    {0x09, Qt::Key_Tab, false},
    {0x09, Qt::Key_Backtab, false},
    {0x0C, Qt::Key_Clear, false},
    {0x0D, Qt::Key_Return, false},
    {0x0D, Qt::Key_Enter, false},
    {0x0D, Qt::Key_Enter, true},
    {0x10, Qt::Key_Shift, false},
    {0x11, Qt::Key_Control, false},
    {0x12, Qt::Key_Alt, false},
    {0x13, Qt::Key_Pause, false},
    {0x14, Qt::Key_CapsLock, false},
    {0x1B, Qt::Key_Escape, false},
    {0x20, Qt::Key_Space, false},
    {0x21, Qt::Key_PageUp, false},
    {0x22, Qt::Key_PageDown, false},
    {0x23, Qt::Key_End, false},
    {0x24, Qt::Key_Home, false},
    {0x25, Qt::Key_Left, false},
    {0x26, Qt::Key_Up, false},
    {0x27, Qt::Key_Right, false},
    {0x28, Qt::Key_Down, false},
    {0x29, Qt::Key_Select, false},
    {0x2A, Qt::Key_Printer, false},
    {0x2B, Qt::Key_Execute, false},
    {0x2C, Qt::Key_Print, false},
    {0x2D, Qt::Key_Insert, false},
    {0x2E, Qt::Key_Delete, false},
    {0x2F, Qt::Key_Help, false},
    {0x5B, Qt::Key_Super_L, false},
    {0x5C, Qt::Key_Super_R, false},
    {0x5D, Qt::Key_Menu, false},
    {0x5F, Qt::Key_Sleep, false},
    {0x6A, Qt::Key_Asterisk, true},
    {0x6B, Qt::Key_Plus, true},
    {0x6C, Qt::Key_Comma, true},
    {0x6D, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},
    {0x6F, Qt::Key_Slash, true},
    {0x90, Qt::Key_NumLock, false},
    {0x91, Qt::Key_ScrollLock, false},
    {0xBA, Qt::Key_Semicolon, false},
    {0xBB, Qt::Key_Equal, false},
    {0xBC, Qt::Key_Comma, false},
    {0xBD, Qt::Key_Minus, false},
    {0xBE, Qt::Key_Period, false},
    {0xBF, Qt::Key_Slash, false},
    {0xC0, Qt::Key_QuoteLeft, false},
    {0xDB, Qt::Key_BracketLeft, false},
    {0xDC, Qt::Key_Backslash, false},
    {0xDD, Qt::Key_BracketRight, false},
    {0xDE, Qt::Key_Apostrophe, false},
};

// Qt reports the shifted character of a US layout for Shift+digit and Shift+punctuation; these
// map back to the unshifted key.
struct TShiftedKey {
    Qt::Key shifted;
    Qt::Key plain;
};
// Each plain key must be a digit or have a non-keypad row in keyMappings, otherwise the second
// lookup in virtualKeyOf finds nothing.
constexpr TShiftedKey shiftedKeys[] = {
    {Qt::Key_Exclam, Qt::Key_1},         {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},     {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},        {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},      {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},      {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Colon, Qt::Key_Semicolon},  {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_Less, Qt::Key_Comma},       {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_Greater, Qt::Key_Period},   {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft}, {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_Bar, Qt::Key_Backslash},    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
};

// The Qt key of a virtual-key code; Key_unknown when there is none.
Qt::Key qtKeyOf(uint8_t vk, bool &keypad)
{
    keypad = false;
    if (vk >= 0x30 && vk <= 0x39)
        return Qt::Key(Qt::Key_0 + (vk - 0x30));
    if (vk >= 0x41 && vk <= 0x5A)
        return Qt::Key(Qt::Key_A + (vk - 0x41));
    // Keypad digits share Qt's key values with the top row, so 0x65 and 0x35 both give Key_5 and
    // only the flag tells them apart.
    if (vk >= 0x60 && vk <= 0x69) {
        keypad = true;
        return Qt::Key(Qt::Key_0 + (vk - 0x60));
    }
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    // The first match wins, so 0x0D gives Key_Return and 0x09 gives Key_Tab; the later rows with
    // those codes serve the opposite direction.
    for (const TKeyMapping &m : keyMappings)
        if (m.virtualKey == vk) {
            keypad = m.keypad;
            return m.key;
        }
    return Qt::Key_unknown;
}

// The virtual-key code of a Qt key; 0 when there is none.
uint8_t virtualKeyOf(Qt::Key key, bool keypad)
{
    // The table has no digit rows, so without this test a keypad digit would fall through to its
    // top-row code.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint8_t(0x60 + (key - Qt::Key_0));
    // Searched before the shifted characters, so a keypad plus gives 0x6B here, while a plain plus
    // has no row and ends as 0xBB by way of Key_Equal.
    for (const TKeyMapping &m : keyMappings)
        if (m.key == key && m.keypad == keypad)
            return m.virtualKey;
    if (keypad) // keys Qt flags as keypad that have no own code (arrows, Home...) act as plain ones
        return virtualKeyOf(key, false);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint8_t(0x30 + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint8_t(0x41 + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint8_t(0x70 + (key - Qt::Key_F1));
    // Key_Exclam becomes Key_1 and so 0x31. Shift itself is not recorded here; the callers take it
    // from the modifiers.
    for (const TShiftedKey &s : shiftedKeys)
        if (s.shifted == key)
            return virtualKeyOf(s.plain, false);
    return 0;
}

} // namespace

QKeyCombination shortCutToKeyCombination(TShortCut shortCut)
{
    bool keypad = false;
    // An unknown code still yields a combination that carries the modifiers, so callers have to
    // test its key for Key_unknown.
    const Qt::Key key = qtKeyOf(uint8_t(shortCut & 0xFF), keypad);
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift)
        modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl)
        modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt)
        modifiers |= Qt::AltModifier;
    // Needed for the way back: without it, keypad 5 would return as the top-row 5.
    if (keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, key);
}

TShortCut keyCombinationToShortCut(QKeyCombination combination)
{
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    const uint8_t vk = virtualKeyOf(combination.key(), modifiers.testFlag(Qt::KeypadModifier));
    // Modifiers without a known key do not make a shortcut, so they are dropped as well.
    if (vk == 0)
        return scNone;
    TShortCut result = vk;
    if (modifiers.testFlag(Qt::ShiftModifier))
        result |= scShift;
    if (modifiers.testFlag(Qt::ControlModifier))
        result |= scCtrl;
    if (modifiers.testFlag(Qt::AltModifier))
        result |= scAlt;
    return result;
}

TShortCut keyCombinationToShortCut(QKeyCombination combination, uint32_t nativeScanCode)
{
    const Qt::Key key = combination.key();
    const bool modifierKey = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt;
    // The scan code overrides the key because Qt's key for this position depends on the layout. If
    // it reported Key_Less, for instance, the lookup through shiftedKeys would turn it into the
    // comma key. A press that Qt reports as Shift, Control or Alt keeps its ordinary code.
    if (nativeScanCode != xkbKeyCodeOem102 || modifierKey)
        return keyCombinationToShortCut(combination);
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    TShortCut result = vkOem102Key;
    if (modifiers.testFlag(Qt::ShiftModifier))
        result |= scShift;
    if (modifiers.testFlag(Qt::ControlModifier))
        result |= scCtrl;
    if (modifiers.testFlag(Qt::AltModifier))
        result |= scAlt;
    return result;
}

QKeySequence shortCutToKeySequence(TShortCut shortCut)
{
    const QKeyCombination combination = shortCutToKeyCombination(shortCut);
    // Stops a sequence from being built out of modifiers and an unknown key.
    if (combination.key() == Qt::Key_unknown)
        return QKeySequence();
    return QKeySequence(combination);
}

TShortCut keySequenceToShortCut(const QKeySequence &sequence)
{
    // A shortcut holds one key press, so an empty sequence and one of several presses both give
    // scNone.
    if (sequence.count() != 1)
        return scNone;
    return keyCombinationToShortCut(sequence[0]);
}

QString shortCutToText(TShortCut shortCut)
{
    if ((shortCut & 0xFF) == vkOem102Key) {
        // Qt has no key to name it by: the modifiers' names, then the key's own.
        const QKeySequence modifiers(shortCutToKeyCombination(TShortCut(shortCut & 0xFF00) | 0x41));
        // 0x41 puts the letter A in as a placeholder, so that Qt writes the modifiers with their
        // separators. Control gives "Ctrl+A" where that is the native form, then "Ctrl+" after the
        // chop, and finally "Ctrl+<>".
        QString text = modifiers.toString(QKeySequence::NativeText);
        text.chop(1);
        return text + QStringLiteral("<>");
    }
    return shortCutToKeySequence(shortCut).toString(QKeySequence::NativeText);
}

TShortCut textToShortCut(const QString &text)
{
    if (text.isEmpty())
        return scNone;
    if (text.endsWith(QStringLiteral("<>"))) {
        const QString modifiers = text.left(text.size() - 2);
        if (modifiers.isEmpty())
            return vkOem102Key;
        // The reverse of the placeholder in shortCutToText: "Ctrl+<>" is parsed as "Ctrl+A" and
        // only the modifier byte is kept. The new text ends in A, so the recursion goes one level
        // deep.
        const TShortCut withKey = textToShortCut(modifiers + QLatin1Char('A'));
        // If the modifiers can't be parsed the whole text is rejected, instead of passing as the
        // bare key.
        return withKey == scNone ? scNone : TShortCut((withKey & 0xFF00) | vkOem102Key);
    }
    // Native text depends on platform and language, so the portable form is tried when the native
    // reading gives no shortcut. Text that neither reading understands gives scNone.
    TShortCut result = keySequenceToShortCut(QKeySequence::fromString(text, QKeySequence::NativeText));
    if (result == scNone)
        result = keySequenceToShortCut(QKeySequence::fromString(text, QKeySequence::PortableText));
    return result;
}
