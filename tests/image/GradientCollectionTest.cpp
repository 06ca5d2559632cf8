/*
 * Tests the gradient collection from outside: list order, selection, queries over its gradients,
 * and how it is stored as keys and read back. The storage tests pass a collection through save
 * into a store, then through load into another collection, and compare the two; most use the
 * in-memory MemoryIni, others a real ini file in a temporary directory. Tests that expect computed
 * indices run updateGradients with the grey palette first, since an auto slot gets its index
 * there. Each test builds its own collections and stores, so the tests share only constants and
 * helpers and can run in any order.
 */
#include "core/IniFile.h"
#include "image/Gradient.h"
#include "image/GradientCollection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <utility>
#include <vector>

namespace {

// A store in memory that also keeps the order of the writes.
class MemoryIni : public TCustomIniFile {
public:
    MemoryIni() : TCustomIniFile(QString()) {}

    // The default is returned only when the pair is absent; a stored empty value comes back as it
    // is.
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const override
    {
        const auto it = FValues.find({Section, Ident});
        return it == FValues.end() ? Default : it->second;
    }
    // The log grows on each call, even when a key is overwritten, so a key written twice would
    // show up twice in writes while FValues keeps the last value.
    void WriteString(const QString &Section, const QString &Ident, const QString &Value) override
    {
        FValues[{Section, Ident}] = Value;
        writes.emplace_back(Ident, Value);
    }
    // Names come out in the map's sorted order, not in the order of writing: gradient_10 precedes
    // gradient_2.
    void ReadSection(const QString &Section, QStringList &Strings) const override
    {
        Strings.clear();
        for (const auto &[key, value] : FValues)
            if (key.first == Section)
                Strings << key.second;
    }
    void ReadSections(QStringList &Strings) const override { Strings.clear(); }
    void ReadSectionValues(const QString &, QStringList &Strings) const override { Strings.clear(); }
    void EraseSection(const QString &) override {}
    void DeleteKey(const QString &Section, const QString &Ident) override { FValues.erase({Section, Ident}); }
    bool UpdateFile() override { return true; }

    // Sets values without logging them, for reading tests.
    void put(const QString &key, const QString &value, const QString &section = QStringLiteral("settings"))
    {
        FValues[{section, key}] = value;
    }
    // The marker default lets a test tell an absent key from one stored with an empty value.
    QString get(const QString &key, const QString &section = QStringLiteral("settings")) const
    {
        return ReadString(section, key, QStringLiteral("<missing>"));
    }

    // Holds key and value in call order without the section, so it suits tests that save to one
    // section.
    std::vector<std::pair<QString, QString>> writes;

private:
    // Keyed by section and then key, so equal keys in different sections stay apart.
    std::map<std::pair<QString, QString>, QString> FValues;
};

// The same name as the default section of put and get, so values set there are the ones load looks
// for.
const QString section = QStringLiteral("settings");

// Entry i is the grey of level i, so a colour blended between two entries has a predictable index:
// halfway between 3 and 9 lies grey 6, which is entry 6.
TRGBTable8 greyPalette()
{
    TRGBTable8 table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = TRGBTableEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return table;
}

// Lists the slots in order, auto slots included, so an index of -1 that has not been computed yet
// shows up in the result.
std::vector<int> indicesOf(const TGradient &gradient)
{
    std::vector<int> result;
    for (int i = 0; i < gradient.getLength(); ++i)
        result.push_back(gradient.getSlot(i)->paletteIndex);
    return result;
}

// Both ends are included; a first above last gives an empty list, so this cannot describe a
// descending range.
std::vector<int> rangeOf(int first, int last)
{
    std::vector<int> result;
    for (int i = first; i <= last; ++i)
        result.push_back(i);
    return result;
}

// --- list and selection ------------------------------------------------------------------------

TEST(GradientCollectionTest, AddedGradientsTakeThePlaneAndLeaveTheSelection)
{
    // A new gradient goes to the end of the list and takes the collection's plane. Adding never
    // selects, so a caller that wants the new gradient active must select it.
    TGradientCollection collection(fctAlpha);
    EXPECT_TRUE(collection.isEmpty());
    EXPECT_EQ(collection.selectedGradient(), nullptr);
    TGradient *first = collection.addGradient();
    TGradient *second = collection.addGradient();
    EXPECT_EQ(first->planeType(), fctAlpha);
    EXPECT_EQ(collection.selectedGradient(), nullptr);
    EXPECT_EQ(collection.getCount(), 2);
    EXPECT_EQ(collection.getGradient(1), second);
    // Positions just outside 0 to 1 on either side give null, so callers can probe a position
    // without checking the count first.
    EXPECT_EQ(collection.getGradient(2), nullptr);
    EXPECT_EQ(collection.getGradient(-1), nullptr);
    EXPECT_EQ(collection.getGradientById(second->id()), second);
    EXPECT_EQ(collection.getGradientById(QStringLiteral("{none}")), nullptr);
}

TEST(GradientCollectionTest, SelectionOnlyTakesMembersAndValidPositions)
{
    TGradientCollection collection(fctIndexedColor);
    TGradient *a = collection.addGradient();
    TGradient *b = collection.addGradient();
    collection.setSelectedGradient(b);
    EXPECT_EQ(collection.selectedGradient(), b);

    // Neither a gradient from outside the list nor null may replace the selection. With two
    // members the valid positions are 0 and 1, so 2 and -1 are ignored as well and b stays
    // selected.
    TGradient stranger(fctIndexedColor);
    collection.setSelectedGradient(&stranger);
    collection.setSelectedGradient(nullptr);
    collection.setGradientIndex(2);
    collection.setGradientIndex(-1);
    EXPECT_EQ(collection.selectedGradient(), b);
    collection.setGradientIndex(0);
    EXPECT_EQ(collection.selectedGradient(), a);
}

TEST(GradientCollectionTest, SelectNextWrapsBothWays)
{
    TGradientCollection collection(fctIndexedColor);
    // On an empty list there is nothing to step to, and the call must simply leave the selection
    // null.
    collection.selectNextGradient(true);
    EXPECT_EQ(collection.selectedGradient(), nullptr);
    // A braced list is evaluated from left to right, so g[0] is the first gradient added and g[2]
    // the last.
    TGradient *g[3] = {collection.addGradient(), collection.addGradient(), collection.addGradient()};

    // Without a selection, forward starts at the first and backward at the last.
    collection.selectNextGradient(true);
    EXPECT_EQ(collection.selectedGradient(), g[0]);
    // Clearing is the way back to a state without a selection, because null is ignored by the
    // setter. The pointers in g then have to be refilled with the new members.
    collection.clear();
    for (auto &gradient : g)
        gradient = collection.addGradient();
    collection.selectNextGradient(false);
    EXPECT_EQ(collection.selectedGradient(), g[2]);

    // Forward from position 2 wraps to 0, backward from 0 wraps to 2, and one more step back lands
    // on 1 without wrapping.
    collection.selectNextGradient(true);
    EXPECT_EQ(collection.selectedGradient(), g[0]);
    collection.selectNextGradient(false);
    EXPECT_EQ(collection.selectedGradient(), g[2]);
    collection.selectNextGradient(false);
    EXPECT_EQ(collection.selectedGradient(), g[1]);
}

TEST(GradientCollectionTest, RemovingPassesTheSelectionOn)
{
    TGradientCollection collection(fctIndexedColor);
    TGradient *a = collection.addGradient();
    TGradient *b = collection.addGradient();
    TGradient *c = collection.addGradient();

    // With c at position 2 selected, its removal leaves no gradient at that position, so the
    // selection has to move rather than point to a removed object.
    collection.setSelectedGradient(c);
    collection.removeGradient(c); // the last one: the selection wraps to the first
    EXPECT_EQ(collection.selectedGradient(), a);
    EXPECT_EQ(collection.getCount(), 2);

    collection.removeGradient(b); // not selected: the selection stays
    EXPECT_EQ(collection.selectedGradient(), a);

    // Removing a gradient that is not a member, or null, must change nothing: the count stays at
    // 1.
    TGradient stranger(fctIndexedColor);
    collection.removeGradient(&stranger);
    collection.removeGradient(nullptr);
    EXPECT_EQ(collection.getCount(), 1);

    collection.removeGradient(a); // the only one: no selection
    EXPECT_EQ(collection.selectedGradient(), nullptr);
    EXPECT_TRUE(collection.isEmpty());
}

TEST(GradientCollectionTest, PositionIsFoundByIdAndIsZeroWhenAbsent)
{
    TGradientCollection collection(fctIndexedColor);
    // This one fills position 0, so the second gradient's position 1 can be told apart from the 0
    // that stands for absent. A caller cannot tell absent from first by the result alone.
    collection.addGradient();
    TGradient *second = collection.addGradient();
    EXPECT_EQ(collection.getGradientPosition(second), 1);

    TGradient stranger(fctIndexedColor);
    EXPECT_EQ(collection.getGradientPosition(&stranger), 0);
    // An object standing for the second (as an undo record restores it) is found by its id.
    stranger.setId(second->id());
    EXPECT_EQ(collection.getGradientPosition(&stranger), 1);
}

TEST(GradientCollectionTest, MoveGradientReordersWithinTheList)
{
    TGradientCollection collection(fctIndexedColor);
    TGradient *g[3] = {collection.addGradient(), collection.addGradient(), collection.addGradient()};
    // The selection belongs to the gradient, not to the position: g[2] is still selected after it
    // moves from 2 to 0, and the order becomes g[2], g[0], g[1].
    collection.setSelectedGradient(g[2]);
    collection.moveGradient(2, 0);
    EXPECT_EQ(collection.getGradient(0), g[2]);
    EXPECT_EQ(collection.getGradient(1), g[0]);
    EXPECT_EQ(collection.getGradient(2), g[1]);
    EXPECT_EQ(collection.selectedGradient(), g[2]);
    // Position 3 is one past the end and -1 is before the start; a move with either one leaves the
    // list as it was.
    collection.moveGradient(0, 3);
    collection.moveGradient(-1, 0);
    EXPECT_EQ(collection.getGradient(0), g[2]);
}

TEST(GradientCollectionTest, AssignCopiesGradientsAndSelection)
{
    TGradientCollection source(fctAlpha);
    source.addGradient()->setRange(0, 3);
    TGradient *selected = source.addGradient();
    selected->setRange(9, 5);
    selected->title = QStringLiteral("down");
    source.setSelectedGradient(selected);

    // The two collections differ in plane on purpose: the target keeps its own, while the copied
    // gradients keep the plane they had in the source.
    TGradientCollection target(fctIndexedColor);
    // This gradient must vanish in the assignment, which replaces the content: the count
    // afterwards is 2, not 3.
    target.addGradient();
    target.assign(source);
    EXPECT_EQ(target.planeType(), fctIndexedColor);
    // Asserted, not just expected, because the lines below dereference getGradient(1), which would
    // be null in a shorter list.
    ASSERT_EQ(target.getCount(), 2);
    // Equality holds although the collections differ in plane and the copies carry new ids, so
    // neither of these takes part in the comparison.
    EXPECT_TRUE(target.equals(source));
    EXPECT_EQ(target.getGradient(0)->planeType(), fctAlpha);
    EXPECT_NE(target.getGradient(1)->id(), selected->id());
    // The selection is carried over by position: it points to the target's own copy, not to the
    // source's object.
    EXPECT_EQ(target.selectedGradient(), target.getGradient(1));

    source.setSelectedGradient(nullptr);
    // An empty source without a selection must also clear the target's: plain had its only
    // gradient selected, and that gradient is gone afterwards.
    TGradientCollection unselected(fctAlpha);
    TGradientCollection plain(fctAlpha);
    plain.addGradient();
    plain.setGradientIndex(0);
    plain.assign(unselected);
    EXPECT_TRUE(plain.isEmpty());
    EXPECT_EQ(plain.selectedGradient(), nullptr);

    target.getGradient(1)->speed = 1;
    EXPECT_FALSE(target.equals(source));
}

TEST(GradientCollectionTest, CyclingAndMultiShadeQueries)
{
    // Each row after the first breaks one of the three conditions for cycling: a speed other than
    // 0, cycling enabled and a range gradient.
    struct Case {
        const char *name;
        int speed;
        bool cycle;
        bool range;
        bool expected;
    };
    const Case cases[] = {
        {"cycling range", 25, true, true, true},
        {"speed 0", 0, true, true, false},
        {"cycling off", 25, false, true, false},
        {"not a range", 25, true, false, false},
    };
    for (const Case &c : cases) {
        TGradientCollection collection(fctIndexedColor);
        TGradient *gradient = collection.addGradient();
        gradient->setRange(10, 12);
        if (!c.range) {
            // The range holds 10, 11 and 12. Unmarking 11 as a key and dropping 12 leaves two
            // slots that no longer count as a range.
            gradient->getSlot(1)->isKeyIndex = false;
            gradient->removeSlot(2);
        }
        gradient->speed = c.speed;
        gradient->cycleEnabled = c.cycle;
        EXPECT_EQ(collection.hasGradientWithColorCycling(), c.expected) << c.name;
    }

    TGradientCollection collection(fctIndexedColor);
    TGradient *plain = collection.addGradient();
    // This range contains 5 but never enables multi-shade, so the search for 5 below must pass
    // over it and return shadeB.
    plain->setRange(0, 9);
    TGradient *shadeA = collection.addGradient();
    shadeA->setRange(20, 29);
    TGradient *shadeB = collection.addGradient();
    shadeB->setRange(5, 25);
    EXPECT_FALSE(collection.hasGradientWithMultiShade());
    shadeA->multiShadeEnabled = true;
    shadeB->multiShadeEnabled = true;
    EXPECT_TRUE(collection.hasGradientWithMultiShade());
    EXPECT_EQ(collection.findFirstMultiShadeGradientWithColor(5), shadeB);
    // Both shade ranges contain 22 (20 to 29 and 5 to 25); the earlier one in the list wins. So
    // the order of the gradients decides which one is found.
    EXPECT_EQ(collection.findFirstMultiShadeGradientWithColor(22), shadeA);
    EXPECT_EQ(collection.findFirstMultiShadeGradientWithColor(40), nullptr);
}

TEST(GradientCollectionTest, UpdateGradientsColoursEveryGradient)
{
    TGradientCollection collection(fctIndexedColor);
    TGradient *a = collection.addGradient();
    a->setRange(3, 4);
    TGradient *b = collection.addGradient();
    // A start above the end gives a descending range, so its first slot is 200 and its last 199.
    b->setRange(200, 199);
    TRGBTable8 palette = greyPalette();
    collection.updateGradients(&palette);
    EXPECT_EQ(a->getLastSlot()->colorFromPalette, palette[4]);
    EXPECT_EQ(b->getFirstSlot()->colorFromPalette, palette[200]);
    // One updateGradients call must also settle the pending calculation of each gradient, not just
    // set the colours.
    EXPECT_FALSE(b->calculationRequired());
}

// --- key/value form ----------------------------------------------------------------------------

TEST(GradientCollectionTest, SaveWritesTheKeysInOrder)
{
    TGradientCollection collection(fctIndexedColor);
    TGradient *range = collection.addGradient();
    range->setRange(16, 31);
    range->title = QStringLiteral("sky");
    range->cycleEnabled = true;
    TGradient *ramp = collection.addGradient();
    // Three slots are made: a key at 3, an auto slot left with its defaults, and a key at 9. The
    // gap between the keys is what makes this gradient need its slots stored one by one.
    TGradientSlot *slot = ramp->addSlot();
    slot->paletteIndex = 3;
    slot->isKeyIndex = true;
    ramp->addSlot();
    slot = ramp->addSlot();
    slot->paletteIndex = 9;
    slot->isKeyIndex = true;
    ramp->speed = 4;
    ramp->multiShadeEnabled = true;
    TRGBTable8 palette = greyPalette();
    // This has to come before the save, because save writes the auto slot's index as it stands;
    // only here does it become 6.
    collection.updateGradients(&palette);
    collection.setSelectedGradient(ramp);

    MemoryIni ini;
    collection.save(ini, section);
    // A range is stored by its two ends, any other gradient by its size and slots. The speed of 25
    // in gradient_0 is the default, since the test never sets it.
    const std::vector<std::pair<QString, QString>> expected = {
        {"gradient.count", "2"},
        {"gradient.selected", "1"},
        {"gradient_0.isRange", "1"},
        {"gradient_0.speed", "25"},
        {"gradient_0.multiShadeEnabled", "0"},
        {"gradient_0.cycleEnabled", "1"},
        {"gradient_0.title", "sky"},
        {"gradient_0.rangeStart", "16"},
        {"gradient_0.rangeEnd", "31"},
        {"gradient_1.isRange", "0"},
        {"gradient_1.speed", "4"},
        {"gradient_1.multiShadeEnabled", "1"},
        {"gradient_1.cycleEnabled", "0"},
        {"gradient_1.title", ""},
        {"gradient_1.size", "3"},
        {"gradient_1.slot_0.paletteIndex", "3"},
        {"gradient_1.slot_0.keyIndex", "1"},
        // The auto slot's index as computed: grey 6 between 3 and 9.
        {"gradient_1.slot_1.paletteIndex", "6"},
        {"gradient_1.slot_1.keyIndex", "0"},
        {"gradient_1.slot_2.paletteIndex", "9"},
        {"gradient_1.slot_2.keyIndex", "1"},
    };
    // Compares the whole log, so an extra, missing, repeated or reordered key fails the test.
    EXPECT_EQ(ini.writes, expected);
}

TEST(GradientCollectionTest, EmptyAndEmptiedGradientsRoundTrip)
{
    TGradientCollection empty(fctIndexedColor);
    MemoryIni ini;
    empty.save(ini, section);
    EXPECT_EQ(ini.writes, (std::vector<std::pair<QString, QString>>{{"gradient.count", "0"},
                                                                     {"gradient.selected", "-1"}}));
    TGradientCollection loaded(fctIndexedColor);
    // load replaces the content, so this gradient must be gone even though the stored count is 0.
    loaded.addGradient();
    loaded.load(ini, section);
    EXPECT_TRUE(loaded.isEmpty());
    EXPECT_EQ(loaded.selectedGradient(), nullptr);

    // A gradient whose slots were all removed counts as a range; one that never had slots not.
    TGradientCollection collection(fctIndexedColor);
    TGradient *emptied = collection.addGradient();
    emptied->setRange(4, 5);
    // The remaining slot moves down to position 0 after the first removal, so removing position 0
    // twice empties the gradient.
    emptied->removeSlot(0);
    emptied->removeSlot(0);
    collection.addGradient();
    MemoryIni second;
    collection.save(second, section);
    EXPECT_EQ(second.get("gradient_0.isRange"), "1");
    EXPECT_EQ(second.get("gradient_0.rangeStart"), "0");
    EXPECT_EQ(second.get("gradient_0.rangeEnd"), "0");
    EXPECT_EQ(second.get("gradient_1.isRange"), "0");
    EXPECT_EQ(second.get("gradient_1.size"), "0");

    loaded.load(second, section);
    ASSERT_EQ(loaded.getCount(), 2);
    // The emptied gradient does not come back empty: it was stored as a range from 0 to 0, which
    // loads as a single key slot with index 0.
    EXPECT_EQ(indicesOf(*loaded.getGradient(0)), std::vector<int>{0});
    EXPECT_TRUE(loaded.getGradient(0)->getFirstSlot()->isKeyIndex);
    EXPECT_TRUE(loaded.getGradient(1)->isEmpty());
    EXPECT_EQ(loaded.selectedGradient(), nullptr);
}

TEST(GradientCollectionTest, LoadReadsHandWrittenKeys)
{
    MemoryIni ini;
    ini.put("gradient.count", "3");
    ini.put("gradient.selected", "2");
    ini.put("gradient_0.isRange", "1");
    ini.put("gradient_0.rangeStart", "300"); // the low byte: 44
    ini.put("gradient_0.rangeEnd", "41");
    ini.put("gradient_0.title", "warm");
    // A flag value of 7 reads as true, so flags are not limited to 0 and 1.
    ini.put("gradient_0.cycleEnabled", "7");
    ini.put("gradient_1.isRange", "0");
    ini.put("gradient_1.size", "3");
    // A stored speed of 0 must stay 0; only a missing speed key falls back to 25, as gradient 0
    // shows.
    ini.put("gradient_1.speed", "0");
    ini.put("gradient_1.multiShadeEnabled", "1");
    ini.put("gradient_1.slot_0.paletteIndex", "3");
    ini.put("gradient_1.slot_0.keyIndex", "1");
    ini.put("gradient_1.slot_1.paletteIndex", "99"); // a stale index of an auto slot
    ini.put("gradient_1.slot_2.paletteIndex", "9");
    ini.put("gradient_1.slot_2.keyIndex", "1");
    // Gradient 2 has no keys at all: defaults.

    TGradientCollection collection(fctIndexedColor);
    collection.load(ini, section);
    ASSERT_EQ(collection.getCount(), 3);

    const TGradient &range = *collection.getGradient(0);
    // The range counts down from 44 to 41, both ends included.
    EXPECT_EQ(indicesOf(range), (std::vector<int>{44, 43, 42, 41}));
    EXPECT_TRUE(range.isRangeGradient());
    EXPECT_EQ(range.title, QStringLiteral("warm"));
    EXPECT_TRUE(range.cycleEnabled);
    EXPECT_EQ(range.speed, 25);

    TGradient &ramp = *collection.getGradient(1);
    // Loading keeps the stored 99 as it is; the index is replaced only by updateGradients below,
    // which finds 6 between 3 and 9.
    EXPECT_EQ(indicesOf(ramp), (std::vector<int>{3, 99, 9}));
    EXPECT_FALSE(ramp.getSlot(1)->isKeyIndex);
    EXPECT_EQ(ramp.speed, 0);
    EXPECT_TRUE(ramp.multiShadeEnabled);
    EXPECT_FALSE(ramp.isRangeGradient());
    // load must also link the key slots: the next key after slot 0 is slot 2, skipping the auto
    // slot between them.
    EXPECT_EQ(ramp.getSlot(0)->nextKeySlot, ramp.getSlot(2));
    TRGBTable8 palette = greyPalette();
    collection.updateGradients(&palette);
    EXPECT_EQ(indicesOf(ramp), (std::vector<int>{3, 6, 9}));

    // The count alone decides that this gradient exists. Without keys it is empty, has the default
    // speed and can still be selected.
    const TGradient &defaults = *collection.getGradient(2);
    EXPECT_TRUE(defaults.isEmpty());
    EXPECT_EQ(defaults.speed, 25);
    EXPECT_FALSE(defaults.cycleEnabled);
    EXPECT_EQ(collection.selectedGradient(), collection.getGradient(2));
}

TEST(GradientCollectionTest, LoadSelectionAndCountEdges)
{
    // A missing selected key means position 0, while -1 or a position past the end, such as 2 of
    // 2, means no selection. A negative or unreadable count gives an empty collection.
    struct Case {
        const char *count;
        const char *selected; // null: key missing
        int expectedCount;
        int expectedSelection; // -1: none
    };
    const Case cases[] = {
        {"2", nullptr, 2, 0}, {"2", "-1", 2, -1}, {"2", "2", 2, -1}, {"2", "1", 2, 1},
        {"-3", "0", 0, -1},   {"x", "0", 0, -1},  {"0", "0", 0, -1},
    };
    for (const Case &c : cases) {
        MemoryIni ini;
        ini.put("gradient.count", c.count);
        if (c.selected)
            ini.put("gradient.selected", c.selected);
        TGradientCollection collection(fctIndexedColor);
        collection.load(ini, section);
        // A null string must not be streamed, so the message shows a dash for the missing key.
        EXPECT_EQ(collection.getCount(), c.expectedCount) << c.count << " " << (c.selected ? c.selected : "-");
        EXPECT_EQ(collection.selectedGradient(),
                  c.expectedSelection < 0 ? nullptr : collection.getGradient(c.expectedSelection))
            << c.count << " " << (c.selected ? c.selected : "-");
    }
}

TEST(GradientCollectionTest, HostileCountsAreBounded)
{
    // A damaged file must neither hang the reader nor exhaust memory.
    MemoryIni ini;
    // The largest 32-bit int, claimed by a section that holds only two keys.
    ini.put("gradient.count", "2147483647");
    ini.put("gradient_0.size", "2147483647");
    TGradientCollection collection(fctIndexedColor);
    collection.load(ini, section);
    EXPECT_GT(collection.getCount(), 0);
    EXPECT_LE(collection.getCount(), 1024);
    // A stored size alone makes no slots: only slots the file holds are read.
    EXPECT_EQ(collection.getGradient(0)->getLength(), 0);

    // A larger count is held to the keys the section holds.
    MemoryIni claimed;
    // With the count key and 1999 titles the section holds 2000 keys, and 2000 gradients are
    // loaded. The limit therefore follows the number of keys and is not a fixed 1024.
    claimed.put("gradient.count", "100000");
    for (int n = 0; n < 1999; ++n)
        claimed.put(QStringLiteral("gradient_%1.title").arg(n), "t");
    collection.load(claimed, section);
    EXPECT_EQ(collection.getCount(), 2000);
}

// The first slot without a stored colour ends the gradient: the program writes every slot, so a
// gap only comes from a damaged file, and a large stored size costs nothing without its slots.
// With a look-up per claimed slot that scanned the section, this file would take minutes.
TEST(GradientCollectionTest, ClaimedSlotsEndAtTheFirstMissingOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("hostile.ini"));
    // Slot 1 is stored with -1, which counts as present, so reading goes on past it. It stops at
    // slot 2, and the 9 of slot 3 is never reached. All 1024 gradients claim 1024 slots each,
    // about a million in total.
    QByteArray bytes = "[settings]\r\ngradient.count=1024\r\ngradient.selected=1023\r\n"
                       "gradient_0.size=1024\r\n"
                       "gradient_0.slot_0.paletteIndex=7\r\ngradient_0.slot_0.keyIndex=1\r\n"
                       "gradient_0.slot_1.paletteIndex=-1\r\n"
                       "gradient_0.slot_3.paletteIndex=9\r\n"; // slot 2 is missing
    for (int n = 1; n < 1024; ++n)
        bytes += "gradient_" + QByteArray::number(n) + ".size=1024\r\n";
    {
        // The inner block closes the file, which flushes the bytes to disk before TIniFile opens
        // the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const TIniFile ini(path);
    TGradientCollection collection(fctIndexedColor);
    collection.load(ini, section);
    ASSERT_EQ(collection.getCount(), 1024);
    const TGradient &first = *collection.getGradient(0);
    EXPECT_EQ(indicesOf(first), (std::vector<int>{7, -1}));
    EXPECT_TRUE(first.getSlot(0)->isKeyIndex);
    EXPECT_FALSE(first.getSlot(1)->isKeyIndex);
    // Counted and checked once, so a failure gives one message instead of up to 1023.
    int withSlots = 0;
    for (int n = 1; n < 1024; ++n)
        withSlots += collection.getGradient(n)->isEmpty() ? 0 : 1;
    EXPECT_EQ(withSlots, 0);
    EXPECT_EQ(collection.selectedGradient(), collection.getGradient(1023));
}

// Saving writes every gradient and every slot the editor made; reading gives them all back, however
// many there are.
TEST(GradientCollectionTest, LargeCollectionsAndLongGradientsComeBackWhole)
{
    TGradientCollection collection(fctIndexedColor);
    // The ends wrap at 256, so most ranges ascend but some descend: n = 253 runs from 253 down to
    // 0.
    for (int n = 0; n < 1100; ++n)
        collection.addGradient()->setRange(n % 256, (n + 3) % 256);
    TGradient *longest = collection.addGradient();
    std::vector<int> indices;
    // The indices go up in steps of 7 and wrap, for instance to 3 at s = 37, so two end values
    // could not describe them and each of the 1500 slots must survive by itself.
    for (int s = 0; s < 1500; ++s) {
        indices.push_back((s * 7) % 256);
        longest->addSlot()->paletteIndex = indices.back();
    }
    collection.setSelectedGradient(longest);
    MemoryIni ini;
    collection.save(ini, section);

    TGradientCollection loaded(fctIndexedColor);
    loaded.load(ini, section);
    // The 1101 gradients and the 1500 slots both exceed 1024, so a fixed cap of that size in load
    // would lose data here.
    ASSERT_EQ(loaded.getCount(), 1101);
    // Samples every 99th gradient, from 0 to 1089, to keep the comparison short.
    for (int n = 0; n < 1100; n += 99)
        EXPECT_EQ(indicesOf(*loaded.getGradient(n)), indicesOf(*collection.getGradient(n))) << n;
    EXPECT_EQ(indicesOf(*loaded.getGradient(1100)), indices);
    EXPECT_EQ(loaded.selectedGradient(), loaded.getGradient(1100));
}

TEST(GradientCollectionTest, AlphaCollectionSharesTheSectionUnderItsPrefix)
{
    TGradientCollection colour(fctIndexedColor);
    colour.addGradient()->setRange(1, 2);
    colour.setGradientIndex(0);
    TGradientCollection alpha(fctAlpha);
    alpha.addGradient()->setRange(255, 250);
    alpha.addGradient()->setRange(0, 5);
    alpha.setGradientIndex(1);

    // Both collections write to the same section of one store. Without the alpha- prefix the
    // second save would overwrite the first, and the count of 1 would read 2.
    MemoryIni ini;
    colour.save(ini, section);
    alpha.save(ini, section);
    EXPECT_EQ(ini.get("gradient.count"), "1");
    EXPECT_EQ(ini.get("alpha-gradient.count"), "2");
    EXPECT_EQ(ini.get("alpha-gradient.selected"), "1");
    EXPECT_EQ(ini.get("alpha-gradient_0.rangeStart"), "255");
    EXPECT_EQ(ini.get("gradient_0.rangeEnd"), "2");

    TGradientCollection colourBack(fctIndexedColor);
    TGradientCollection alphaBack(fctAlpha);
    colourBack.load(ini, section);
    alphaBack.load(ini, section);
    EXPECT_TRUE(colourBack.equals(colour));
    EXPECT_TRUE(alphaBack.equals(alpha));
    EXPECT_EQ(alphaBack.selectedGradient(), alphaBack.getGradient(1));
    // The alpha range descends, and both ends are kept: 255 to 250 makes six slots.
    EXPECT_EQ(indicesOf(*alphaBack.getGradient(0)), (std::vector<int>{255, 254, 253, 252, 251, 250}));
}

TEST(GradientCollectionTest, RoundTripThroughAnIniFileOnDisk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("project.ini"));

    TGradientCollection collection(fctIndexedColor);
    TGradient *range = collection.addGradient();
    range->setRange(0, 255);
    range->title = QStringLiteral("0-255");
    TGradient *ramp = collection.addGradient();
    // Keys at 10 and 40 with two auto slots between them: three steps of 10, so updateGradients
    // gives the auto slots 20 and 30.
    for (int index : {10, -1, -1, 40}) {
        TGradientSlot *slot = ramp->addSlot();
        slot->paletteIndex = index;
        slot->isKeyIndex = index >= 0;
    }
    // The equals sign also separates key from value in an ini line, and the umlaut is outside
    // ASCII, so the title tests both parsing and encoding.
    ramp->title = QStringLiteral("with = sign and ümlaut");
    TRGBTable8 palette = greyPalette();
    collection.updateGradients(&palette);
    collection.setSelectedGradient(ramp);
    {
        TIniFile ini(path);
        collection.save(ini, section);
        // UpdateFile has to succeed before the second TIniFile opens the path, as the values are
        // read back from the file on disk.
        ASSERT_TRUE(ini.UpdateFile());
    }
    TIniFile ini(path);
    TGradientCollection back(fctIndexedColor);
    back.load(ini, section);
    // Recalculates the loaded copy with the same palette as the original, so both are compared in
    // the same computed state.
    back.updateGradients(&palette);
    EXPECT_TRUE(back.equals(collection));
    // Stored as just two ends, the full range must expand to all 256 indices again.
    EXPECT_EQ(indicesOf(*back.getGradient(0)), rangeOf(0, 255));
    EXPECT_EQ(indicesOf(*back.getGradient(1)), (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(back.selectedGradient(), back.getGradient(1));
}

} // namespace
