/*
 * Records a reordering as a list of single moves and replays it on arrays, forwards in the
 * recorded order or backwards with source and target swapped. prepare works out the moves for a
 * group of items; the apply methods then run the same list on each array without changing it.
 */
#include "core/ItemMovement.h"

namespace {

// Arrays clamp like the lists do, so that a reverse replay always undoes a forward one.
int32_t clampToArray(int32_t position, std::size_t count)
{
    const int64_t last = static_cast<int64_t>(count) - 1;
    return position > last ? static_cast<int32_t>(last) : position;
}

template <typename A>
void applyToArray(const std::vector<TMoveOperation> &moves, A &items, bool reverse)
{
    if (items.empty())
        return;
    const std::size_t count = items.size();
    if (!reverse) {
        for (const TMoveOperation &m : moves)
            moveArrayElement(items, clampToArray(m.fromPos, count), clampToArray(m.toPos, count));
    } else {
        for (auto it = moves.rbegin(); it != moves.rend(); ++it)
            moveArrayElement(items, clampToArray(it->toPos, count), clampToArray(it->fromPos, count));
    }
}

} // namespace

void TItemMovement::addMovement(int32_t source, int32_t destination)
{
    FMovements.push_back(TMoveOperation{source, destination});
}

// work is a copy whose later positions are lowered as moves are recorded, and d is the next
// target. Items 1 and 3 to 0 give (1,0), then d = 1 and (3,1). Items 0 and 1 to 3 give (0,3); item
// 1 has then slid to 0, so (0,3) follows again.
void TItemMovement::prepare(const std::vector<int32_t> &items, int32_t destination, bool skipMovementToSelf)
{
    FMovements.clear();
    std::vector<int32_t> work(items);
    int32_t d = destination;
    const std::size_t n = work.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t source = work[i];
        if (skipMovementToSelf && source == destination) {
            ++d;
            continue;
        }
        FMovements.push_back(TMoveOperation{source, d});
        // The move shifts everything between source and d down by one.
        for (std::size_t j = i + 1; j < n; ++j)
            if (source <= work[j] && work[j] <= d)
                --work[j];
        if (i + 1 < n && work[i + 1] >= d)
            ++d;
    }
}

// Runs ahead of the replay, so a refused list is left unchanged.
void TItemMovement::checkListPositions() const
{
    for (const TMoveOperation &m : FMovements)
        if (m.fromPos < 0 || m.toPos < 0)
            throw std::out_of_range("List index out of bounds");
}

void TItemMovement::apply(TWordArray &wordArray) const { applyToArray(FMovements, wordArray, false); }
void TItemMovement::applyReverse(TWordArray &wordArray) const { applyToArray(FMovements, wordArray, true); }
void TItemMovement::apply(TBoolArray &boolArray) const { applyToArray(FMovements, boolArray, false); }
void TItemMovement::applyReverse(TBoolArray &boolArray) const { applyToArray(FMovements, boolArray, true); }
