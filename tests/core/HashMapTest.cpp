/*
 * Exercises THashMap and TObjectHashMap through their public calls: look-ups with defaults,
 * replacing, dictionary-style adding, keys compared by bytes, and ownership of stored objects.
 * Each test builds its own map, so the tests share no state and can run in any order. The
 * ownership test passes a counter by reference into its TCounted objects, and the number alive
 * then shows when the map frees one and when it hands one over.
 */
#include "core/HashMap.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <memory>

#include "core/GlobalDefinitions.h"

namespace {

// A record key without a hash of its own is hashed and compared by its bytes.
struct TKeyRecord {
    // One two-byte field and two single bytes fill four bytes without padding. That matters for
    // comparison by bytes, because padding could differ between records whose fields are equal.
    uint16_t key;
    uint8_t shift;
    uint8_t ctrl;
};

// Counts live instances so that ownership can be checked.
struct TCounted {
    explicit TCounted(int v, int &live) : value(v), FLive(live) { ++FLive; }
    ~TCounted() { --FLive; }
    int value;
    // A reference to the test's own counter, which therefore has to outlive each instance.
    int &FLive;
};

} // namespace

TEST(HashMap, MissingKeyGivesTheDefaultOfTheValueType)
{
    THashMap<QString, QString> texts;
    EXPECT_EQ(texts.getValue(QStringLiteral("absent")), QString());
    EXPECT_EQ(texts.getValue(QStringLiteral("absent"), QStringLiteral("fallback")), QStringLiteral("fallback"));

    THashMap<uint16_t, bool> shortcuts;
    EXPECT_FALSE(shortcuts.getValue(0x4041));

    THashMap<int64_t, uint8_t> cache;
    EXPECT_EQ(cache.getValue(int64_t(1) << 40), 0);

    THashMap<int32_t, TLABTableEntry> lab;
    // Floats left uninitialised would hold indeterminate values; the three zeros show that the
    // default is value-initialised.
    const TLABTableEntry none = lab.getValue(5);
    EXPECT_EQ(none.l, 0.0f);
    EXPECT_EQ(none.a, 0.0f);
    EXPECT_EQ(none.b, 0.0f);

    THashMap<QString, int *> pointers;
    EXPECT_EQ(pointers.getValue(QStringLiteral("x")), nullptr);
}

TEST(HashMap, PutReplacesAndClearEmpties)
{
    THashMap<QString, int32_t> map;
    EXPECT_TRUE(map.isEmpty());
    map.putValue(QStringLiteral("id"), 1);
    EXPECT_FALSE(map.isEmpty());
    map.putValue(QStringLiteral("id"), 2);
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.getValue(QStringLiteral("id")), 2);
    EXPECT_TRUE(map.ContainsKey(QStringLiteral("id")));
    EXPECT_FALSE(map.ContainsKey(QStringLiteral("ID"))); // keys are case-sensitive

    map.putValue(QStringLiteral("other"), 0);
    EXPECT_TRUE(map.ContainsKey(QStringLiteral("other"))); // a stored default is still an entry
    map.Remove(QStringLiteral("id"));
    EXPECT_FALSE(map.ContainsKey(QStringLiteral("id")));
    EXPECT_EQ(map.Count(), 1);
    map.Clear();
    EXPECT_TRUE(map.isEmpty());
}

TEST(HashMap, DictionaryOperations)
{
    THashMap<int32_t, int32_t> map(16);
    map.Add(1, 10);
    // Add refuses a key that is present by throwing, TryAdd by returning false; neither touches
    // the stored 10.
    EXPECT_THROW(map.Add(1, 11), std::runtime_error);
    EXPECT_FALSE(map.TryAdd(1, 12));
    EXPECT_TRUE(map.TryAdd(2, 20));
    EXPECT_EQ(map.getValue(1), 10);

    int32_t value = -1;
    EXPECT_TRUE(map.TryGetValue(2, value));
    EXPECT_EQ(value, 20);
    EXPECT_FALSE(map.TryGetValue(3, value));
    EXPECT_TRUE(map.ContainsValue(20));
    EXPECT_FALSE(map.ContainsValue(30));

    // A hash map promises no order, so the keys are sorted before the comparison, and the loop
    // below uses a sum: 10 + 40 = 50.
    std::vector<int32_t> keys = map.Keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<int32_t>{1, 2}));
    int sum = 0;
    for (const auto &pair : map)
        sum += pair.first * pair.second;
    EXPECT_EQ(sum, 1 * 10 + 2 * 20);
}

TEST(HashMap, RecordKeysComparedByTheirBytes)
{
    THashMap<TKeyRecord, bool> map;
    map.putValue(TKeyRecord{0x41, 1, 0}, true);
    EXPECT_TRUE(map.getValue(TKeyRecord{0x41, 1, 0}));
    // The last two bytes are 0, 1 here and 1, 0 in the stored record, so this is another key and
    // gives the default false.
    EXPECT_FALSE(map.getValue(TKeyRecord{0x41, 0, 1}));
    map.putValue(TKeyRecord{0x41, 1, 0}, false);
    EXPECT_EQ(map.Count(), 1);
}

TEST(ObjectHashMap, OwnsItsValues)
{
    int live = 0;
    {
        TObjectHashMap<QString, TCounted> map(0);
        EXPECT_TRUE(map.isEmpty());
        EXPECT_EQ(map.getValue(QStringLiteral("layer")), nullptr);

        map.putValue(QStringLiteral("layer"), std::make_unique<TCounted>(1, live));
        map.putValue(QStringLiteral("other"), std::make_unique<TCounted>(2, live));
        EXPECT_EQ(live, 2);
        ASSERT_NE(map.getValue(QStringLiteral("layer")), nullptr);
        EXPECT_EQ(map.getValue(QStringLiteral("layer"))->value, 1);

        // Replacing frees the old value.
        map.putValue(QStringLiteral("layer"), std::make_unique<TCounted>(3, live));
        // The count reaches 3 while the new object and the old one both exist, then drops back to
        // 2.
        EXPECT_EQ(live, 2);
        EXPECT_EQ(map.getValue(QStringLiteral("layer"))->value, 3);

        // Removing frees it; extracting hands it over.
        map.Remove(QStringLiteral("other"));
        EXPECT_EQ(live, 1);
        // Ownership moves to the caller, so the count stays 1 although the map is now empty; a
        // second extraction of the same key gives null.
        std::unique_ptr<TCounted> taken = map.ExtractPair(QStringLiteral("layer"));
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(live, 1);
        EXPECT_TRUE(map.isEmpty());
        EXPECT_EQ(map.ExtractPair(QStringLiteral("layer")), nullptr);
        taken.reset();
        EXPECT_EQ(live, 0);

        map.putValue(QStringLiteral("a"), std::make_unique<TCounted>(4, live));
        map.putValue(QStringLiteral("b"), std::make_unique<TCounted>(5, live));
        map.Clear();
        EXPECT_EQ(live, 0);

        map.putValue(QStringLiteral("c"), std::make_unique<TCounted>(6, live));
        TCounted *lent = nullptr;
        EXPECT_TRUE(map.TryGetValue(QStringLiteral("c"), lent));
        EXPECT_EQ(lent->value, 6);
        // A failed look-up also resets the output pointer, so the object lent before cannot be
        // mistaken for a result.
        EXPECT_FALSE(map.TryGetValue(QStringLiteral("d"), lent));
        EXPECT_EQ(lent, nullptr);
    }
    EXPECT_EQ(live, 0); // the map frees what it still holds
}
