#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/GlobalDefinitions.h"

// One recorded move: the item at fromPos is taken out and put at toPos.
struct TMoveOperation {
    int32_t fromPos = 0;
    int32_t toPos = 0;

    constexpr bool operator==(const TMoveOperation &other) const = default;
};

// A reordering recorded as single moves, so that the same reordering can be replayed on every
// list that runs in step (frame lists of all planes, delays, selection flags) and undone again.
class TItemMovement {
public:
    TItemMovement() = default;

    const std::vector<TMoveOperation> &movements() const { return FMovements; }

    void addMovement(int32_t source, int32_t destination);

    // Replaces the recorded moves by those that bring items (in their order of arrival) to
    // destination. With skipMovementToSelf an item already at destination records nothing.
    void prepare(const std::vector<int32_t> &items, int32_t destination, bool skipMovementToSelf);

    // Lists of references (frame lists, pointer lists). Positions past the end are clamped to
    // the last entry; a negative position is refused before anything has moved.
    template <typename T>
    void apply(std::vector<T *> &list) const
    {
        if (list.empty())
            return;
        checkListPositions();
        const int32_t last = static_cast<int32_t>(list.size()) - 1;
        for (const TMoveOperation &m : FMovements)
            moveListEntry(list, std::min(m.fromPos, last), std::min(m.toPos, last));
    }

    template <typename T>
    void applyReverse(std::vector<T *> &list) const
    {
        if (list.empty())
            return;
        checkListPositions();
        const int32_t last = static_cast<int32_t>(list.size()) - 1;
        for (auto it = FMovements.rbegin(); it != FMovements.rend(); ++it)
            moveListEntry(list, std::min(it->toPos, last), std::min(it->fromPos, last));
    }

    // Frame delays and frame selection flags.
    void apply(TWordArray &wordArray) const;
    void applyReverse(TWordArray &wordArray) const;
    void apply(TBoolArray &boolArray) const;
    void applyReverse(TBoolArray &boolArray) const;

private:
    void checkListPositions() const;

    template <typename T>
    static void moveListEntry(std::vector<T *> &list, int32_t from, int32_t to)
    {
        if (from == to)
            return;
        auto first = list.begin();
        if (from < to)
            std::rotate(first + from, first + from + 1, first + to + 1);
        else
            std::rotate(first + to, first + from, first + from + 1);
    }

    std::vector<TMoveOperation> FMovements;
};
