/*
 * Checks how a key press is judged from a plain context value, with no window or event loop
 * involved. Each row of the table starts from an ordinary press, changes a few fields and names
 * the expected decision together with two side results, and one parameterised test compares the
 * three. Rows that set several fields at once show which condition wins, so they fix the order of
 * the checks in decideShortCut. A last test builds the list of keys allowed during a mouse drag
 * from a lookup and feeds it to the same function.
 */
#include "mainwindow/ShortcutDispatch.h"

#include "core/KeyboardShortcutLookup.h"

#include <gtest/gtest.h>

#include <QHash>

#include <vector>

namespace {

constexpr uint16_t vkCtrl = 17;
constexpr uint16_t vkSpace = 32;
constexpr uint16_t vkRight = 39;
// Pressing Ctrl by itself gives Ctrl as the key and also sets its modifier flag.
constexpr TShortCut ctrlAlone = vkCtrl | scCtrl;
constexpr TShortCut keyN = 'N';
constexpr TShortCut ctrlN = 'N' | scCtrl;
constexpr TShortCut keyM = 'M';
constexpr TShortCut space = vkSpace;
constexpr TShortCut right = vkRight;

// The context of an ordinary key press once the program is running: nothing claims the key.
TShortcutKeyContext readyPress(TShortCut shortCut)
{
    TShortcutKeyContext context;
    // This has to be set for an ordinary press: the second case of the table clears it and gets no
    // shortcut.
    context.applicationReady = true;
    // The low byte is the key without its modifiers, so Ctrl+N leaves N.
    context.virtualKey = shortCut & 0xFF;
    context.shortCut = shortCut;
    return context;
}

// The contexts hold pointers to these lists, so the lists live at namespace scope as long as the
// table does. This one has a single wildcard entry that stands for any key.
const std::vector<TShortCut> claimAll = {allShortcutsClaimed};
const std::vector<TShortCut> claimN = {keyN};
const std::vector<TShortCut> allowedN = {keyN};

// A press and the three results expected for it. The two flags are independent of the decision: a
// key that is no shortcut may still release the temporary tool or be recorded.
struct TDecisionCase {
    const char *what;
    TShortcutKeyContext context;
    TShortcutDecision decision;
    // True in two cases, both with a temporary tool active that does not use the key.
    bool releaseTemporaryTool;
    // False where the press ends early: program not ready, Ctrl repeating, key taken by the
    // framework or the processor, duplicate question, or a field's editing key. A refusal because
    // of a tool window, the focus or the mouse is still recorded.
    bool recordAsLatest;
};
// The case's what in test output, rather than its bytes (which take in the padding between fields).
[[maybe_unused]] void PrintTo(const TDecisionCase &c, std::ostream *out)
{
    *out << c.what;
}

// Works on a copy, so a case cannot affect another one. The change is a plain function pointer,
// which a lambda converts to only if it captures nothing, so the lists it names must be at
// namespace scope.
TShortcutKeyContext with(TShortcutKeyContext context, void (*change)(TShortcutKeyContext &))
{
    change(context);
    return context;
}

// To add a case, change as few fields as possible: with two conditions set, the result tells which
// one is looked at first.
const TDecisionCase decisionCases[] = {
    {"plain key reaches the menu", readyPress(keyN), sdSearchMenu, false, true},
    {"before the first idle moment", with(readyPress(keyN), [](TShortcutKeyContext &c) { c.applicationReady = false; }),
     sdNotShortCut, false, false},
    {"held Ctrl repeats: no shortcut and the temporary tool stays",
     with(readyPress(ctrlAlone),
          [](TShortcutKeyContext &c) {
              // Repeating matters for Ctrl alone. The letter N with the same flag, further down,
              // still reaches the menu.
              c.autoRepeat = true;
              c.temporaryToolActive = true;
          }),
     sdNotShortCut, false, false},
    {"first Ctrl press the temporary tool does not use releases it",
     with(readyPress(ctrlAlone), [](TShortcutKeyContext &c) { c.temporaryToolActive = true; }), sdSearchMenu, true,
     true},
    {"a key the temporary tool uses keeps it",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              c.temporaryToolActive = true;
              // This flag makes the difference from the case before, where the tool is active but
              // does not use the key and is released.
              c.activeToolUsesShortCut = true;
          }),
     sdSearchMenu, false, true},
    {"an ordinary key repeating still acts", with(readyPress(keyN), [](TShortcutKeyContext &c) { c.autoRepeat = true; }),
     sdSearchMenu, false, true},
    {"drawing framework uses the key",
     with(readyPress(keyN), [](TShortcutKeyContext &c) { c.frameworkUsesShortCut = true; }), sdNotShortCut, false,
     false},
    {"key held by the temporary-shortcut processor",
     with(readyPress(keyN), [](TShortcutKeyContext &c) { c.heldTemporaryShortCut = keyN; }), sdNotShortCut, false,
     false},
    {"release still happens when the framework takes the key",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              // The release is settled before the framework's claim ends the search, so it is
              // reported along with sdNotShortCut.
              c.temporaryToolActive = true;
              c.frameworkUsesShortCut = true;
          }),
     sdNotShortCut, true, false},
    {"two commands share the key", with(readyPress(ctrlN), [](TShortcutKeyContext &c) { c.hasDuplicate = true; }),
     sdAskDuplicate, false, false},
    {"duplicate is asked even in an edit control",
     with(readyPress(ctrlN),
          [](TShortcutKeyContext &c) {
              // The duplicate is looked at before the focus. Ctrl+N in an edit control without a
              // duplicate goes to the menu, as a later case shows.
              c.hasDuplicate = true;
              c.focusInEditControl = true;
          }),
     sdAskDuplicate, false, false},
    {"a field's own editing key stays the field's, also when two commands share it",
     with(readyPress(ctrlN),
          [](TShortcutKeyContext &c) {
              c.hasDuplicate = true;
              c.focusInEditControl = true;
              // This one field turns the result of the case above from sdAskDuplicate into
              // sdNotShortCut.
              c.textEditingKey = true;
          }),
     sdNotShortCut, false, false},
    {"an editing key outside a field is the commands'",
     with(readyPress(ctrlN),
          [](TShortcutKeyContext &c) {
              c.hasDuplicate = true;
              // An editing key has no special standing while the focus is outside an edit control.
              c.textEditingKey = true;
          }),
     sdAskDuplicate, false, false},
    {"docked tool window that claimed all keys",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              c.windowSpecificShortcuts = &claimAll;
              // Docked and floating windows differ in the result: a docked one is handed the key
              // with sdToolWindow, while for a floating one the press is simply no shortcut here.
              c.toolWindow = twsDocked;
          }),
     sdToolWindow, false, true},
    {"floating tool window that claimed all keys",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              c.windowSpecificShortcuts = &claimAll;
              c.toolWindow = twsFloating;
          }),
     sdNotShortCut, false, true},
    {"docked tool window claimed this key",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              c.windowSpecificShortcuts = &claimN;
              c.toolWindow = twsDocked;
          }),
     sdToolWindow, false, true},
    {"docked tool window claimed another key",
     with(readyPress(keyM),
          [](TShortcutKeyContext &c) {
              // The list holds N and the press is M, so the claim does not apply and the menu is
              // searched as usual.
              c.windowSpecificShortcuts = &claimN;
              c.toolWindow = twsDocked;
          }),
     sdSearchMenu, false, true},
    {"claimed key without an active tool window",
     with(readyPress(keyN), [](TShortcutKeyContext &c) { c.windowSpecificShortcuts = &claimN; }), sdNotShortCut, false,
     true},
    {"Space in an edit field types a space",
     with(readyPress(space), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdNotShortCut, false, true},
    {"Ctrl+N in an edit field is the program's",
     with(readyPress(ctrlN), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdSearchMenu, false, true},
    {"Alt+N in an edit field is the program's",
     with(readyPress('N' | scAlt), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdSearchMenu, false,
     true},
    {"F5 in an edit field is the program's",
     with(readyPress(0x74), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdSearchMenu, false, true},
    {"Shift+N in an edit field types a capital",
     with(readyPress('N' | scShift), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdNotShortCut,
     false, true},
    {"Ctrl+Right in an edit field moves by a word",
     with(readyPress(vkRight | scCtrl | scShift), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }),
     sdNotShortCut, false, true},
    {"Ctrl+Backspace in an edit field deletes a word",
     with(readyPress(8 | scCtrl), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdNotShortCut, false,
     true},
    {"Ctrl alone in an edit field",
     with(readyPress(ctrlAlone), [](TShortcutKeyContext &c) { c.focusInEditControl = true; }), sdNotShortCut, false,
     true},
    {"Space on a focused button", with(readyPress(space), [](TShortcutKeyContext &c) { c.focusOnTabStop = true; }),
     sdNotShortCut, false, true},
    {"arrow on a focused list", with(readyPress(right), [](TShortcutKeyContext &c) { c.focusOnTabStop = true; }),
     sdNotShortCut, false, true},
    {"letter on a focused button", with(readyPress(keyN), [](TShortcutKeyContext &c) { c.focusOnTabStop = true; }),
     sdSearchMenu, false, true},
    {"mouse held, key allowed",
     with(readyPress(keyN),
          [](TShortcutKeyContext &c) {
              c.mouseButtonDown = true;
              // With a button held, a key needs an entry in this list. The cases below show M
              // refused by the same list and N refused when there is no list.
              c.allowedWhenMouseDown = &allowedN;
          }),
     sdSearchMenu, false, true},
    {"mouse held, key not allowed",
     with(readyPress(keyM),
          [](TShortcutKeyContext &c) {
              c.mouseButtonDown = true;
              c.allowedWhenMouseDown = &allowedN;
          }),
     sdNotShortCut, false, true},
    {"mouse held, no allowed list", with(readyPress(keyN), [](TShortcutKeyContext &c) { c.mouseButtonDown = true; }),
     sdNotShortCut, false, true},
    {"mouse held, the mouse-button behaviour key",
     with(readyPress(keyM),
          [](TShortcutKeyContext &c) {
              c.mouseButtonDown = true;
              c.allowedWhenMouseDown = &allowedN;
              // M is missing from the allowed list, yet it passes because it equals this key,
              // which is accepted separately.
              c.mouseButtonBehaviorShortCut = keyM;
          }),
     sdSearchMenu, false, true},
};

// Carries no state of its own; each run gets one table row as its parameter.
class ShortcutDecisionTest : public ::testing::TestWithParam<TDecisionCase> {};

TEST_P(ShortcutDecisionTest, DecidesInOrder)
{
    const TDecisionCase &testCase = GetParam();
    // A single call yields the three results, and naming the case in each message tells which row
    // failed.
    const TShortcutDecisionResult result = decideShortCut(testCase.context);
    EXPECT_EQ(result.decision, testCase.decision) << testCase.what;
    EXPECT_EQ(result.releaseTemporaryTool, testCase.releaseTemporaryTool) << testCase.what;
    EXPECT_EQ(result.recordAsLatest, testCase.recordAsLatest) << testCase.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortcutDecisionTest, ::testing::ValuesIn(decisionCases));

class TMapLookup : public IKeyboardShortcutLookup {
public:
    QHash<QString, TShortCut> keys;
    // An unknown name gives scNone, the same answer as a command without a key, so names the test
    // does not insert add nothing to the list.
    TShortCut shortCutOfName(const QString &name) const override { return keys.value(name, scNone); }
};

TEST(ShortcutsWhileMouseDown, NextColourActsWhileHeldButNewProjectDoesNot)
{
    TMapLookup lookup;
    lookup.keys.insert(QStringLiteral("shortCutSelectNextColor"), 'X');
    lookup.keys.insert(QStringLiteral("shortCutCancelOperation"), 27);
    // Has a key but is not among the names allowed during a drag, so Ctrl+N must be missing from
    // the result.
    lookup.keys.insert(QStringLiteral("miCreateProject"), ctrlN);
    // Named in the list but without a key: must not let the "no key" value through.
    lookup.keys.insert(QStringLiteral("shortCutNudge"), scNone);

    const std::vector<TShortCut> allowed = shortcutsAllowedWhenMouseDown(lookup);
    // The comparison is exact and ordered. X comes before 27 by the order of the function's own
    // names, since the hash behind the lookup has none, and the scNone of shortCutNudge is left
    // out.
    EXPECT_EQ(allowed, (std::vector<TShortCut>{'X', 27}));

    TShortcutKeyContext context = readyPress('X');
    context.mouseButtonDown = true;
    // The context keeps a pointer, so the list has to stay alive until decideShortCut has
    // returned.
    context.allowedWhenMouseDown = &allowed;
    EXPECT_EQ(decideShortCut(context).decision, sdSearchMenu);

    // The new context replaces the old one entirely, which is why the mouse fields are set again.
    context = readyPress(ctrlN);
    context.mouseButtonDown = true;
    context.allowedWhenMouseDown = &allowed;
    EXPECT_EQ(decideShortCut(context).decision, sdNotShortCut);
}

} // namespace
