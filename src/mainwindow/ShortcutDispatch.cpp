#include "mainwindow/ShortcutDispatch.h"

#include "core/KeyboardShortcutLookup.h"

#include <algorithm>

namespace {

constexpr uint16_t vkTab = 9;
constexpr uint16_t vkSpace = 32;
constexpr uint16_t vkLeft = 37;
constexpr uint16_t vkDown = 40;
constexpr uint16_t vkShift = 16;
constexpr uint16_t vkAlt = 18;
constexpr uint16_t vkBack = 8;
constexpr uint16_t vkReturn = 13;
constexpr uint16_t vkEscape = 27;
constexpr uint16_t vkPageUp = 33;
constexpr uint16_t vkInsert = 45;
constexpr uint16_t vkDelete = 46;
constexpr uint16_t vkF1 = 0x70;
constexpr uint16_t vkF24 = 0x87;

bool contains(const std::vector<TShortCut> *list, TShortCut shortCut)
{
    return list && std::find(list->begin(), list->end(), shortCut) != list->end();
}

// Keys a focused button, check box or list uses itself.
bool isNavigationKey(uint16_t virtualKey)
{
    return virtualKey == vkTab || virtualKey == vkSpace || (virtualKey >= vkLeft && virtualKey <= vkDown);
}

// Keys a focused text or number field uses itself: what is typed (with or without Shift), the
// keys that move, select and delete in the text or step the number (also with Ctrl, by word),
// Enter, Escape, Tab and the modifiers alone. Any other key with Ctrl or Alt, and every function
// key, types nothing there: it is the program's, in a field as anywhere else.
bool isFieldKey(TShortCut shortCut)
{
    const uint16_t key = shortCut & 0xFF;
    if (key >= vkF1 && key <= vkF24)
        return false;
    if ((shortCut & (scCtrl | scAlt)) == 0)
        return true;
    return key == vkBack || key == vkTab || key == vkReturn || key == vkEscape || (key >= vkShift && key <= vkAlt) ||
           (key >= vkPageUp && key <= vkDown) || key == vkInsert || key == vkDelete;
}

} // namespace

bool isWindowSpecificShortCut(const std::vector<TShortCut> &windowSpecificShortcuts, TShortCut shortCut)
{
    return contains(&windowSpecificShortcuts, allShortcutsClaimed) || contains(&windowSpecificShortcuts, shortCut);
}

TShortcutDecisionResult decideShortCut(const TShortcutKeyContext &context)
{
    TShortcutDecisionResult result;
    if (!context.applicationReady)
        return result;
    // Holding a modifier repeats its press; that must neither run a shortcut nor end the
    // temporary tool the modifier holds.
    if (context.autoRepeat && context.virtualKey >= vkShift && context.virtualKey <= vkAlt)
        return result;

    const TShortCut s = context.shortCut;
    if (context.temporaryToolActive && !context.activeToolUsesShortCut)
        result.releaseTemporaryTool = true;

    if (context.frameworkUsesShortCut || (s != scNone && s == context.heldTemporaryShortCut))
        return result;

    // Select all, copy, paste and the like belong to the focused field, as everywhere on the
    // desktop: a command sharing the key must not even ask for it.
    if (context.focusInEditControl && context.textEditingKey)
        return result;

    if (context.hasDuplicate) {
        result.decision = sdAskDuplicate;
        return result;
    }

    result.recordAsLatest = true;

    if (context.windowSpecificShortcuts && isWindowSpecificShortCut(*context.windowSpecificShortcuts, s)) {
        if (context.toolWindow == twsDocked)
            result.decision = sdToolWindow;
        return result;
    }

    // The focused field's edit is settled by the command itself before it runs.
    if (context.focusInEditControl && isFieldKey(s))
        return result;
    if (isNavigationKey(context.virtualKey) && context.focusOnTabStop)
        return result;

    if (s != context.mouseButtonBehaviorShortCut && context.mouseButtonDown &&
        !contains(context.allowedWhenMouseDown, s))
        return result;

    result.decision = sdSearchMenu;
    return result;
}

const QStringList &allowedShortcutNamesWhenMouseDown()
{
    static const QStringList names = {
        QStringLiteral("shortCutSelectPreviousColor"),
        QStringLiteral("shortCutSelectNextColor"),
        QStringLiteral("shortCutIncreaseBrushSize"),
        QStringLiteral("shortCutDecreaseBrushSize"),
        QStringLiteral("shortCutLockPressure"),
        QStringLiteral("shortCutIncreasePaintModeValue"),
        QStringLiteral("shortCutDecreasePaintModeValue"),
        QStringLiteral("shortCutIncreaseDrawingOpacity"),
        QStringLiteral("shortCutDecreaseDrawingOpacity"),
        QStringLiteral("shortCutMoveViewRight"),
        QStringLiteral("shortCutMoveViewLeft"),
        QStringLiteral("shortCutMoveViewUp"),
        QStringLiteral("shortCutMoveViewDown"),
        QStringLiteral("shortCutMoveViewRightFast"),
        QStringLiteral("shortCutMoveViewLeftFast"),
        QStringLiteral("shortCutMoveViewUpFast"),
        QStringLiteral("shortCutMoveViewDownFast"),
        QStringLiteral("shortCutNudge"),
        QStringLiteral("shortCutCanvasBottom"),
        QStringLiteral("shortCutCanvasTop"),
        QStringLiteral("shortCutCanvasRight"),
        QStringLiteral("shortCutCanvasLeft"),
        QStringLiteral("shortCutStereoDrawDeltaPlus"),
        QStringLiteral("shortCutStereoDrawDeltaMinus"),
        QStringLiteral("shortCutCancelOperation"),
        QStringLiteral("shortCutSelectColorOfPreviousRow"),
        QStringLiteral("shortCutSelectColorNextRow"),
        QStringLiteral("shortCutPreviousGradient"),
        QStringLiteral("shortCutNextGradient"),
        QStringLiteral("shortCutPreviousGradientColor"),
        QStringLiteral("shortCutNextGradientColor"),
        QStringLiteral("shortCutFlipGradientDirection"),
        QStringLiteral("shortCutSwapForegroungBackgroundColor"),
        QStringLiteral("shortCutToggleMixPaintWhenAlpha"),
        QStringLiteral("shortCutToggleUseOpacityOnPainting"),
    };
    return names;
}

std::vector<TShortCut> shortcutsAllowedWhenMouseDown(const IKeyboardShortcutLookup &lookup)
{
    std::vector<TShortCut> result;
    for (const QString &name : allowedShortcutNamesWhenMouseDown()) {
        const TShortCut shortCut = lookup.shortCutOfName(name);
        if (shortCut != scNone)
            result.push_back(shortCut);
    }
    return result;
}

TFoundShortcutRun chooseFoundShortcutRun(bool itemHasClickHandler, TShortCut shortCut)
{
    if (itemHasClickHandler)
        return fsrClickItem;
    if (shortCut != scNone)
        return fsrSendShortCut;
    return fsrSendTemporaryShortCut;
}
