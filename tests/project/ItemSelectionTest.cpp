/*
 * Checks a list of on/off flags with one focused index: how clicks change it, how it follows items
 * being inserted, removed, resized or moved, and which changes it announces. Tests write the flags
 * as text such as "0110", load them with setFlags and read them back with flags. Where
 * notifications matter, a Recorder is attached after the starting state is set, so its log holds
 * just what the tested calls caused. The order of log entries is part of what is checked, since
 * the logs are compared as whole lists.
 */
#include "core/ItemMovement.h"
#include "project/ItemSelection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Flags as text, "1" selected, "0" not: "0110".
std::string flags(const TItemSelection &s)
{
    std::string text;
    for (bool b : s.getSelections())
        text += b ? '1' : '0';
    return text;
}

void setFlags(TItemSelection &s, const std::string &text)
{
    // The resize has to come first: setSelections does not grow the list, and a default-made list
    // has one item, so "0110" would otherwise keep its first flag only. The text must not be
    // empty, because resize ignores a size of 0 and the old items would stay.
    s.resize(static_cast<int32_t>(text.size()));
    TBoolArray array;
    for (char c : text)
        array.push_back(c == '1');
    s.setSelections(array);
}

// Records the notifications as "s<index>=<0|1>" and "f<index>=<0|1>".
struct Recorder {
    std::vector<std::string> log;
    void attach(TItemSelection &s)
    {
        // Both callbacks hold a pointer to this recorder, so it must neither move nor go away
        // while the selection can still notify.
        s.setOnItemSelection([this](int32_t i, bool v) { log.push_back("s" + std::to_string(i) + "=" + (v ? "1" : "0")); });
        s.setOnItemFocusChanged([this](int32_t i, bool v) { log.push_back("f" + std::to_string(i) + "=" + (v ? "1" : "0")); });
    }
};

using Log = std::vector<std::string>;

// One click on a prepared list. The focus afterwards has no field, because it is expected to equal
// index whichever keys are held.
struct ClickCase {
    const char *name;
    std::string before;
    int32_t focused;
    bool autoClear;
    TShiftState shift;
    int32_t index;
    std::string after;
};

} // namespace

// With shift, the range runs from the focus to the clicked index in either direction: focus 2 and
// click 5 turn "11000010" into "00111100", and adding ctrl keeps the outer flags, so "10000001"
// becomes "10111101". A plain click on a selected item drops the others only with autoClear; a
// right click on a selected item keeps them even then.
TEST(ItemSelectionTest, ClickRules)
{
    const ClickCase cases[] = {
        {"shift from focus replaces", "11000010", 2, false, {ssShift}, 5, "00111100"},
        {"shift backwards", "00000000", 5, false, {ssShift}, 2, "00111100"},
        {"ctrl+shift keeps the rest", "10000001", 2, false, {ssShift, ssCtrl}, 5, "10111101"},
        {"shift without focus starts at 0", "00000100", -1, false, {ssShift}, 3, "11110000"},
        {"plain on selected keeps others", "01100000", 0, false, {}, 1, "01100000"},
        {"plain on selected with autoClear", "01100000", 0, true, {}, 1, "01000000"},
        {"plain on unselected", "01100000", 0, false, {}, 4, "00001000"},
        {"right on unselected", "01100000", 0, false, {ssRight}, 4, "00001000"},
        {"right on selected", "01100000", 0, true, {ssRight}, 2, "01100000"},
        {"right wins over ctrl", "01100000", 0, false, {ssRight, ssCtrl}, 2, "01100000"},
        {"ctrl selects", "01100000", 0, false, {ssCtrl}, 5, "01100100"},
        {"ctrl deselects", "01100000", 0, false, {ssCtrl}, 2, "01000000"},
        {"left button counts as plain", "01100000", 0, false, {ssLeft}, 7, "00000001"},
    };
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        TItemSelection s;
        setFlags(s, c.before);
        s.setFocused(c.focused);
        s.setAutoClear(c.autoClear);
        s.processSelectAction(c.shift, c.index);
        EXPECT_EQ(flags(s), c.after);
        // The focus moves to the clicked item even when ctrl has just deselected it or a right
        // click left the flags alone.
        EXPECT_EQ(s.focused(), c.index);
    }
}

// Only flags that really change are announced: item 0 was off and stays off, so it has no entry.
// The old focus is reported as lost before the new one is reported as gained.
TEST(ItemSelectionTest, ClickNotifiesChangedFlagsThenTheFocus)
{
    TItemSelection s(4);
    setFlags(s, "0110");
    s.setFocused(1);
    Recorder r;
    r.attach(s);
    s.processSelectAction({}, 3);
    EXPECT_EQ(r.log, (Log{"s1=0", "s2=0", "s3=1", "f1=0", "f3=1"}));
}

TEST(ItemSelectionTest, FocusSetterAnnouncesOldAndNewEvenWhenUnchanged)
{
    TItemSelection s(3);
    Recorder r;
    r.attach(s);
    // The focus starts at -1, so there is no old item to announce and the first call logs f1=1
    // alone. The second call logs the loss and gain of item 1 although nothing moved, and -1 logs
    // just the loss.
    s.setFocused(1);
    s.setFocused(1);
    s.setFocused(-1);
    s.setFocused(7); // no range check
    EXPECT_EQ(r.log, (Log{"f1=1", "f1=0", "f1=1", "f1=0", "f7=1"}));
    EXPECT_TRUE(s.hasFocused());
}

TEST(ItemSelectionTest, BulkOperationsAreSilentAndClearIsNot)
{
    TItemSelection s(4);
    setFlags(s, "0100");
    Recorder r;
    r.attach(s);
    s.selectAll();
    EXPECT_EQ(flags(s), "1111");
    s.invert();
    EXPECT_EQ(flags(s), "0000");
    s.setSelections({true, false, true, true, true, true}); // longer than the list: first four
    EXPECT_EQ(flags(s), "1011");
    // A shorter array overwrites only the positions it has: "1011" becomes "0011" and the last
    // three flags stay.
    s.setSelections({false});
    EXPECT_EQ(flags(s), "0011");
    EXPECT_TRUE(r.log.empty());
    // clear reports the two flags that were still on and says nothing about those already off.
    s.clear();
    EXPECT_EQ(r.log, (Log{"s2=0", "s3=0"}));
}

TEST(ItemSelectionTest, SelectRangeAndOutOfRangeIndexes)
{
    TItemSelection s(6);
    Recorder r;
    r.attach(s);
    s.select(4, -3, true); // swapped, negative part ignored
    EXPECT_EQ(flags(s), "111110");
    s.select(6, true);
    s.select(-1, true);
    // The range is cut at the end of the list. Items 3 and 4 go off and are logged, while item 5
    // was off already and leaves no entry.
    s.select(3, 100, false);
    EXPECT_EQ(flags(s), "111000");
    EXPECT_FALSE(s.isSelected(6));
    EXPECT_FALSE(s.isSelected(-1));
    s.toggle(5);
    s.toggle(0);
    // Items 1 and 5 are both on at this point, so swapping them changes neither the flags nor the
    // log.
    s.exchange(1, 5);
    EXPECT_EQ(flags(s), "011001");
    EXPECT_EQ(r.log, (Log{"s0=1", "s1=1", "s2=1", "s3=1", "s4=1", "s3=0", "s4=0", "s5=1", "s0=0"}));
    s.selectSingle(2);
    EXPECT_EQ(flags(s), "001000");
}

// Removing item 1 of "0011" moves the flags behind it down one place. Position 1 turns from 0 to 1
// and is announced; position 2 receives a 1 where a 1 already was, so it stays quiet. The focus
// follows its item from 3 to 2.
TEST(ItemSelectionTest, RemoveShiftsLaterFlagsAndFocusDown)
{
    TItemSelection s(4);
    setFlags(s, "0011");
    s.setFocused(3);
    Recorder r;
    r.attach(s);
    s.remove(1);
    EXPECT_EQ(flags(s), "011");
    EXPECT_EQ(s.focused(), 2);
    EXPECT_EQ(r.log, (Log{"s1=1", "f3=0", "f2=1"}));

    r.log.clear();
    s.remove(3); // not there: nothing, in particular not the last item
    s.remove(-1);
    EXPECT_EQ(flags(s), "011");
    EXPECT_TRUE(r.log.empty());

    s.setFocused(0);
    s.remove(2); // after the focus: it stays
    EXPECT_EQ(s.focused(), 0);
    // Removing the focused item itself leaves no focus, rather than handing it to the neighbour
    // that moves into its place.
    s.remove(0);
    EXPECT_EQ(flags(s), "1");
    EXPECT_EQ(s.focused(), -1);
    EXPECT_FALSE(s.hasFocused());
}

TEST(ItemSelectionTest, InsertShiftsLaterFlagsAndFocusUp)
{
    TItemSelection s(3);
    setFlags(s, "110");
    s.setFocused(1);
    Recorder r;
    r.attach(s);
    // Inserting at the focused index pushes the focused item up, so the focus goes from 1 to 2
    // with it.
    s.insert(1);
    // The moved flags are announced; the new item is cleared silently.
    EXPECT_EQ(flags(s), "1010");
    EXPECT_EQ(r.log, (Log{"s2=1", "f1=0", "f2=1"}));
    EXPECT_EQ(s.focused(), 2);

    r.log.clear();
    // An index beyond the end appends a cleared item; since no flag or focus moves, nothing is
    // logged.
    s.insert(10);
    EXPECT_EQ(flags(s), "10100");
    EXPECT_EQ(s.focused(), 2);
    EXPECT_TRUE(r.log.empty());
    s.insert(0);
    EXPECT_EQ(flags(s), "010100");
    EXPECT_EQ(s.focused(), 3);
}

TEST(ItemSelectionTest, ResizeKeepsFlagsAndPullsTheFocusIn)
{
    TItemSelection s(4);
    setFlags(s, "1011");
    s.setFocused(3);
    Recorder r;
    r.attach(s);
    // Sizes of zero or less are ignored, so the list cannot be emptied this way.
    s.resize(0);
    s.resize(-2);
    EXPECT_EQ(flags(s), "1011");
    s.resize(6);
    EXPECT_EQ(flags(s), "101100");
    EXPECT_TRUE(r.log.empty());
    // Items 2 and 3 were selected and vanish without an entry. Only the focus is announced, as it
    // is pulled from 3 to the new last index 1.
    s.resize(2);
    EXPECT_EQ(flags(s), "10");
    EXPECT_EQ(s.focused(), 1);
    EXPECT_EQ(r.log, (Log{"f3=0", "f1=1"}));
}

// A range means one unbroken run of selected items: a single item counts, an empty selection does
// not, and "11011" fails because of its gap. With nothing selected, the first and last index are
// both -1.
TEST(ItemSelectionTest, QueriesOverTheFlags)
{
    struct Case {
        std::string flags;
        bool range;
        int32_t count, first, last;
    };
    const Case cases[] = {
        {"000", false, 0, -1, -1}, {"101", false, 2, 0, 2}, {"011", true, 2, 1, 2},
        {"1", true, 1, 0, 0},      {"00100", true, 1, 2, 2}, {"11011", false, 4, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        TItemSelection s;
        setFlags(s, c.flags);
        EXPECT_EQ(s.isRange(), c.range);
        EXPECT_EQ(s.getNumSelected(), c.count);
        EXPECT_EQ(s.isEmpty(), c.count == 0);
        EXPECT_EQ(s.getFirstSelected(), c.first);
        EXPECT_EQ(s.getLastSelected(), c.last);
    }

    TItemSelection s(5);
    EXPECT_TRUE(s.getSelectionIndexes(true).empty()); // nothing focused either
    s.setFocused(3);
    // Passing true makes the focused item stand in when nothing is selected. Once flags are set,
    // the focus at 3 is no longer added to the result.
    EXPECT_EQ(s.getSelectionIndexes(true), (std::vector<int32_t>{3}));
    EXPECT_TRUE(s.getSelectionIndexes(false).empty());
    setFlags(s, "10101");
    EXPECT_EQ(s.getSelectionIndexes(true), (std::vector<int32_t>{0, 2, 4}));
}

// move keeps the number of selected items, not their pattern: the two in "01010" become a solid
// run at 2 and 3. Those that would fall past the end are lost, so a later move places just the one
// that is left.
TEST(ItemSelectionTest, MoveSelectsTheSameCountFromTheDestination)
{
    TItemSelection s;
    setFlags(s, "01010");
    s.move(2);
    EXPECT_EQ(flags(s), "00110");
    s.move(4); // the second one would lie beyond the end
    EXPECT_EQ(flags(s), "00001");
    s.clear();
    s.move(0);
    EXPECT_EQ(flags(s), "00000");
}

TEST(ItemSelectionTest, AppliesRecordedMovesSilently)
{
    TItemSelection s;
    setFlags(s, "1100");
    Recorder r;
    r.attach(s);
    TItemMovement movement;
    movement.addMovement(0, 3); // 1100 -> 1001
    movement.addMovement(1, 0); // 1001 -> 0101
    s.applyMovement(movement, false);
    EXPECT_EQ(flags(s), "0101");
    // Undoing has to run the moves backwards, last one first: "0101" goes to "1001" and then to
    // "1100".
    s.applyMovement(movement, true);
    EXPECT_EQ(flags(s), "1100");
    EXPECT_TRUE(r.log.empty());
}

TEST(ItemSelectionTest, CreationAndAssign)
{
    TItemSelection plain;
    EXPECT_EQ(plain.getSize(), 1);
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(plain.focused(), -1);
    EXPECT_FALSE(plain.autoClear());

    const auto full = TItemSelection::createFullSelection(4);
    EXPECT_EQ(flags(*full), "1111");

    TItemSelection copy(2);
    Recorder r;
    r.attach(copy);
    TItemSelection source(5);
    setFlags(source, "00110");
    source.setFocused(4);
    // Size, flags and focus are all taken over, and the target's listeners hear nothing although
    // its size grows from 2 to 5.
    copy.assign(source);
    EXPECT_EQ(flags(copy), "00110");
    EXPECT_EQ(copy.focused(), 4);
    EXPECT_TRUE(r.log.empty());
}

// The fixed array takes flags up to index 255. Item 256 of the longer list is dropped, and entries
// past the end of the shorter list read as false.
TEST(ItemSelectionTest, BoolArray8ForThePaletteCode)
{
    TItemSelection big(300);
    big.select(0, true);
    big.select(255, true);
    big.select(256, true);
    TBoolArray8 expected{};
    expected[0] = true;
    expected[255] = true;
    EXPECT_EQ(toBoolArray8(big), expected);

    TItemSelection small(3);
    small.select(2, true);
    expected = {};
    expected[2] = true;
    EXPECT_EQ(toBoolArray8(small), expected);
}
