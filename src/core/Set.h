#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

// A small set over the members of an enumeration (or a byte range), the way the program's
// flag sets are used everywhere: include, exclude, contains, union, intersection, difference.
// N is the number of possible members; members must have ordinals below N.
template <typename E, std::size_t N = 256>
class TSet {
public:
    constexpr TSet() = default;
    TSet(std::initializer_list<E> members)
    {
        for (E m : members)
            include(m);
    }

    TSet &include(E member)
    {
        FBits.set(index(member));
        return *this;
    }
    TSet &exclude(E member)
    {
        FBits.reset(index(member));
        return *this;
    }
    bool contains(E member) const { return FBits.test(index(member)); }
    bool isEmpty() const { return FBits.none(); }
    std::size_t count() const { return FBits.count(); }
    void clear() { FBits.reset(); }

    TSet operator+(const TSet &other) const { return TSet(FBits | other.FBits); }
    TSet operator*(const TSet &other) const { return TSet(FBits & other.FBits); }
    TSet operator-(const TSet &other) const { return TSet(FBits & ~other.FBits); }
    TSet &operator+=(const TSet &other)
    {
        FBits |= other.FBits;
        return *this;
    }
    TSet &operator*=(const TSet &other)
    {
        FBits &= other.FBits;
        return *this;
    }
    TSet &operator-=(const TSet &other)
    {
        FBits &= ~other.FBits;
        return *this;
    }
    bool operator==(const TSet &other) const { return FBits == other.FBits; }
    // True when every member of this set is also in other.
    bool isSubsetOf(const TSet &other) const { return (FBits & ~other.FBits).none(); }

    // Calls f(member) for every member in ascending order.
    template <typename F>
    void forEach(F &&f) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (FBits.test(i))
                f(static_cast<E>(i));
    }

private:
    explicit TSet(const std::bitset<N> &bits) : FBits(bits) {}
    static std::size_t index(E member)
    {
        std::size_t i;
        if constexpr (std::is_enum_v<E>)
            i = static_cast<std::size_t>(static_cast<std::underlying_type_t<E>>(member));
        else
            i = static_cast<std::size_t>(member);
        return i;
    }

    std::bitset<N> FBits;
};
