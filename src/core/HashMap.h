#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// std::hash for QString and QByteArray keys.
#include <QHashFunctions>

// Hashing and equality for map keys. Keys with a std::hash (numbers, enumerations, pointers,
// QString, QByteArray) use it; plain records without one are hashed and compared by their
// bytes, which is only sound when the record has no padding bytes.
template <typename K>
struct THashMapKeyHash {
    std::size_t operator()(const K &key) const
    {
        if constexpr (requires { std::hash<K>{}(key); }) {
            return std::hash<K>{}(key);
        } else {
            static_assert(std::is_trivially_copyable_v<K> && std::has_unique_object_representations_v<K>,
                          "key type needs a std::hash specialisation or a padding-free layout");
            // FNV-1a over the key's bytes.
            const auto *bytes = reinterpret_cast<const unsigned char *>(&key);
            uint64_t h = 1469598103934665603ull;
            for (std::size_t i = 0; i < sizeof(K); ++i) {
                h ^= bytes[i];
                h *= 1099511628211ull;
            }
            return static_cast<std::size_t>(h);
        }
    }
};

template <typename K>
struct THashMapKeyEqual {
    bool operator()(const K &a, const K &b) const
    {
        if constexpr (requires { static_cast<bool>(a == b); } && requires { std::hash<K>{}(a); })
            return a == b;
        else
            return std::memcmp(&a, &b, sizeof(K)) == 0;
    }
};

// Key-to-value map whose getValue answers the value type's default for a missing key, so that
// every user reads an absent entry the same way.
template <typename K, typename V>
class THashMap {
public:
    using TContainer = std::unordered_map<K, V, THashMapKeyHash<K>, THashMapKeyEqual<K>>;
    using iterator = typename TContainer::iterator;
    using const_iterator = typename TContainer::const_iterator;

    THashMap() = default;
    explicit THashMap(int32_t capacity)
    {
        if (capacity > 0)
            FItems.reserve(static_cast<std::size_t>(capacity));
    }

    // Adds the pair, or replaces the value of a key already present.
    void putValue(const K &key, const V &value) { FItems.insert_or_assign(key, value); }
    void putValue(const K &key, V &&value) { FItems.insert_or_assign(key, std::move(value)); }

    // The stored value, or V's default (0, false, empty text, null, zeroed record) when absent.
    V getValue(const K &key) const
    {
        const auto it = FItems.find(key);
        return it != FItems.end() ? it->second : V{};
    }
    V getValue(const K &key, const V &defaultValue) const
    {
        const auto it = FItems.find(key);
        return it != FItems.end() ? it->second : defaultValue;
    }

    bool isEmpty() const { return FItems.empty(); }

    // Operations of the underlying dictionary.
    // Add refuses a key that is already present.
    void Add(const K &key, const V &value)
    {
        if (!FItems.emplace(key, value).second)
            throw std::runtime_error("Duplicates not allowed");
    }
    bool TryAdd(const K &key, const V &value) { return FItems.emplace(key, value).second; }
    void AddOrSetValue(const K &key, const V &value) { putValue(key, value); }
    bool TryGetValue(const K &key, V &value) const
    {
        const auto it = FItems.find(key);
        if (it == FItems.end()) {
            value = V{};
            return false;
        }
        value = it->second;
        return true;
    }
    bool ContainsKey(const K &key) const { return FItems.find(key) != FItems.end(); }
    bool ContainsValue(const V &value) const
    {
        for (const auto &pair : FItems)
            if (pair.second == value)
                return true;
        return false;
    }
    void Remove(const K &key) { FItems.erase(key); }
    void Clear() { FItems.clear(); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    // Keys and values in no fixed order.
    std::vector<K> Keys() const
    {
        std::vector<K> keys;
        keys.reserve(FItems.size());
        for (const auto &pair : FItems)
            keys.push_back(pair.first);
        return keys;
    }
    std::vector<V> Values() const
    {
        std::vector<V> values;
        values.reserve(FItems.size());
        for (const auto &pair : FItems)
            values.push_back(pair.second);
        return values;
    }

    // Enumerates the pairs (first: key, second: value) in no fixed order.
    iterator begin() { return FItems.begin(); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }

private:
    TContainer FItems;
};

// Key-to-object map that owns its values: a value is freed when it is replaced, removed or
// cleared, and when the map goes. getValue lends the object (null when the key is absent).
template <typename K, typename V>
class TObjectHashMap {
public:
    using TContainer = std::unordered_map<K, std::unique_ptr<V>, THashMapKeyHash<K>, THashMapKeyEqual<K>>;
    using iterator = typename TContainer::iterator;
    using const_iterator = typename TContainer::const_iterator;

    TObjectHashMap() = default;
    explicit TObjectHashMap(int32_t capacity)
    {
        if (capacity > 0)
            FItems.reserve(static_cast<std::size_t>(capacity));
    }
    TObjectHashMap(const TObjectHashMap &) = delete;
    TObjectHashMap &operator=(const TObjectHashMap &) = delete;
    TObjectHashMap(TObjectHashMap &&) noexcept = default;
    TObjectHashMap &operator=(TObjectHashMap &&) noexcept = default;

    // Adds the pair, or replaces (and frees) the value of a key already present.
    void putValue(const K &key, std::unique_ptr<V> value) { FItems.insert_or_assign(key, std::move(value)); }

    V *getValue(const K &key) const
    {
        const auto it = FItems.find(key);
        return it != FItems.end() ? it->second.get() : nullptr;
    }

    bool isEmpty() const { return FItems.empty(); }

    // Operations of the underlying dictionary.
    bool TryGetValue(const K &key, V *&value) const
    {
        value = getValue(key);
        return ContainsKey(key);
    }
    bool ContainsKey(const K &key) const { return FItems.find(key) != FItems.end(); }
    // Frees the value stored under the key.
    void Remove(const K &key) { FItems.erase(key); }
    // Takes the value out of the map without freeing it; null when the key is absent.
    std::unique_ptr<V> ExtractPair(const K &key)
    {
        const auto it = FItems.find(key);
        if (it == FItems.end())
            return nullptr;
        std::unique_ptr<V> value = std::move(it->second);
        FItems.erase(it);
        return value;
    }
    void Clear() { FItems.clear(); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    std::vector<K> Keys() const
    {
        std::vector<K> keys;
        keys.reserve(FItems.size());
        for (const auto &pair : FItems)
            keys.push_back(pair.first);
        return keys;
    }
    // The values, lent, in no fixed order.
    std::vector<V *> Values() const
    {
        std::vector<V *> values;
        values.reserve(FItems.size());
        for (const auto &pair : FItems)
            values.push_back(pair.second.get());
        return values;
    }

    iterator begin() { return FItems.begin(); }
    iterator end() { return FItems.end(); }
    const_iterator begin() const { return FItems.begin(); }
    const_iterator end() const { return FItems.end(); }

private:
    TContainer FItems;
};
