#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The key-to-answer map behind the colour caches (nearest colours, derived colours, L*a*b*
// values and distances). Those caches are asked once per pixel, hold a bounded number of
// answers and are emptied whole, never entry by entry; so this map keeps its slots in one flat,
// open-addressed array that only grows, and empties itself by moving to a new generation
// instead of touching the slots. Once it has grown to its working size, neither a hit nor a
// new answer allocates.
//
// Reads like THashMap: putValue adds or replaces, TryGetValue answers whether the key is there.
template <typename V>
class TColorCacheMap {
public:
    explicit TColorCacheMap(int32_t initialCapacity = 16)
    {
        std::size_t capacity = 16;
        while (capacity < static_cast<std::size_t>(initialCapacity) * 2)
            capacity *= 2;
        FSlots.resize(capacity);
    }

    bool TryGetValue(int64_t key, V &value) const
    {
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
            const TSlot &slot = FSlots[i];
            if (slot.generation != FGeneration)
                return false;
            if (slot.key == key) {
                value = slot.value;
                return true;
            }
        }
    }

    void putValue(int64_t key, const V &value)
    {
        // At most half full, so that a probe always meets an empty slot soon.
        if (static_cast<std::size_t>(FCount + 1) * 2 > FSlots.size())
            grow();
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
            TSlot &slot = FSlots[i];
            if (slot.generation != FGeneration) {
                slot.generation = FGeneration;
                slot.key = key;
                slot.value = value;
                ++FCount;
                return;
            }
            if (slot.key == key) {
                slot.value = value;
                return;
            }
        }
    }

    int32_t Count() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }

    void Clear()
    {
        if (FCount == 0)
            return;
        FCount = 0;
        if (++FGeneration == 0) {
            // The generation counter went round: old stamps could look current again.
            for (TSlot &slot : FSlots)
                slot.generation = 0;
            FGeneration = 1;
        }
    }

private:
    struct TSlot {
        int64_t key = 0;
        uint32_t generation = 0; // current only when equal to FGeneration
        V value{};
    };

    static std::size_t slotOf(int64_t key, std::size_t mask)
    {
        uint64_t h = static_cast<uint64_t>(key);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h) & mask;
    }

    void grow()
    {
        std::vector<TSlot> old(FSlots.size() * 2);
        old.swap(FSlots);
        const uint32_t generation = FGeneration;
        FCount = 0;
        FGeneration = 1;
        for (const TSlot &slot : old)
            if (slot.generation == generation)
                putValue(slot.key, slot.value);
    }

    std::vector<TSlot> FSlots;
    uint32_t FGeneration = 1;
    int32_t FCount = 0;
};
