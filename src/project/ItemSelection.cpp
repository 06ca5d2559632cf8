/*
 * Keeps one flag per item plus a focused index, and turns clicks into changes of both. The
 * single-index select checks the index and calls the handler only when a flag really flips; clear,
 * toggle, exchange, move and the range form are built on it. selectAll, invert, applyMovement and
 * setSelections write FSelectionArray without it and so call no handler. FFocused is independent
 * of the flags: a focused item need not be selected, and -1 means no focus.
 */
#include "project/ItemSelection.h"

#include "core/ItemMovement.h"

#include <algorithm>
#include <utility>

TItemSelection::TItemSelection() : TItemSelection(1) {}

// A size below 1 is raised to 1, so TItemSelection(0) and TItemSelection(-4) both start with one
// unselected flag.
TItemSelection::TItemSelection(int32_t size) : FSelectionArray(static_cast<size_t>(std::max(size, 1)), false) {}

std::unique_ptr<TItemSelection> TItemSelection::createFullSelection(int32_t size)
{
    auto selection = std::make_unique<TItemSelection>(size);
    selection->selectAll();
    return selection;
}

void TItemSelection::assign(const TItemSelection &source)
{
    // The handlers and FAutoClear are not taken over; they stay those of this object.
    FSelectionArray = source.FSelectionArray;
    FFocused = source.FFocused;
}

void TItemSelection::resize(int32_t size)
{
    if (size <= 0)
        return;
    FSelectionArray.resize(static_cast<size_t>(size), false);
    if (FFocused >= size)
        setFocused(size - 1);
}

void TItemSelection::insert(int32_t index)
{
    const int32_t oldSize = getSize();
    if (index < 0)
        return;
    if (index > oldSize)
        index = oldSize;
    FSelectionArray.push_back(false);
    // Runs from the end down so that each flag is read before it is overwritten. Inserting at 1
    // into 1,0,1 first grows it to 1,0,1,0, then gives 1,0,0,1.
    for (int32_t i = oldSize; i > index; --i)
        select(i, FSelectionArray[static_cast<size_t>(i - 1)]);
    FSelectionArray[static_cast<size_t>(index)] = false;
    if (FFocused >= index)
        setFocused(FFocused + 1);
}

void TItemSelection::remove(int32_t index)
{
    // Removing an item that is not there would otherwise take the last one away.
    if (!valid(index))
        return;
    const int32_t size = getSize();
    // Runs upwards, each flag taking its right neighbour's value; the last one is then a duplicate
    // and is popped. Removing item 0 from 1,0,1 leaves 0,1.
    for (int32_t i = index; i < size - 1; ++i)
        select(i, FSelectionArray[static_cast<size_t>(i + 1)]);
    FSelectionArray.pop_back();
    if (FFocused >= index)
        setFocused(FFocused - 1);
}

void TItemSelection::select(int32_t index, bool value)
{
    if (!valid(index))
        return;
    const bool changed = FSelectionArray[static_cast<size_t>(index)] != value;
    FSelectionArray[static_cast<size_t>(index)] = value;
    if (changed && FOnItemSelection)
        FOnItemSelection(index, value);
}

void TItemSelection::select(int32_t firstIndex, int32_t lastIndex, bool value)
{
    if (firstIndex < 0)
        firstIndex = 0;
    // The lower clamp came before the swap, so a reversed call such as (5, -3) walks -3 .. 5; the
    // single-index select ignores the negative ones.
    if (lastIndex < firstIndex)
        std::swap(firstIndex, lastIndex);
    // Past the end nothing is selected; stop there instead of walking a huge range.
    lastIndex = std::min(lastIndex, getSize() - 1);
    for (int32_t i = firstIndex; i <= lastIndex; ++i)
        select(i, value);
}

void TItemSelection::toggle(int32_t index)
{
    select(index, !isSelected(index));
}

void TItemSelection::selectSingle(int32_t index)
{
    // An item that was already selected is therefore announced twice, first as unselected and then
    // as selected.
    clear();
    select(index, true);
}

bool TItemSelection::isSelected(int32_t index) const
{
    return valid(index) && FSelectionArray[static_cast<size_t>(index)];
}

void TItemSelection::clear()
{
    for (int32_t i = 0; i < getSize(); ++i)
        select(i, false);
}

void TItemSelection::selectAll()
{
    std::fill(FSelectionArray.begin(), FSelectionArray.end(), true);
}

void TItemSelection::invert()
{
    FSelectionArray.flip();
}

void TItemSelection::exchange(int32_t index1, int32_t index2)
{
    // Both flags are read before either is written. An index outside the list reads as false, so
    // exchanging item 2 with such an index unselects item 2.
    const bool first = isSelected(index1);
    const bool second = isSelected(index2);
    select(index1, second);
    select(index2, first);
}

void TItemSelection::move(int32_t destinationIndex)
{
    // Counted before clear wipes the flags. Targets past the end are dropped by select, so fewer
    // items may be selected afterwards.
    const int32_t count = getNumSelected();
    if (count == 0)
        return;
    clear();
    for (int32_t i = 0; i < count; ++i)
        select(destinationIndex + i, true);
}

void TItemSelection::applyMovement(const TItemMovement &movement, bool reverse)
{
    if (reverse)
        movement.applyReverse(FSelectionArray);
    else
        movement.apply(FSelectionArray);
}

void TItemSelection::setSelections(const TBoolArray &selectionArray)
{
    const size_t count = std::min(FSelectionArray.size(), selectionArray.size());
    for (size_t i = 0; i < count; ++i)
        FSelectionArray[i] = selectionArray[i];
}

bool TItemSelection::isEmpty() const
{
    return std::find(FSelectionArray.begin(), FSelectionArray.end(), true) == FSelectionArray.end();
}

int32_t TItemSelection::getNumSelected() const
{
    return static_cast<int32_t>(std::count(FSelectionArray.begin(), FSelectionArray.end(), true));
}

int32_t TItemSelection::getFirstSelected() const
{
    for (int32_t i = 0; i < getSize(); ++i)
        if (FSelectionArray[static_cast<size_t>(i)])
            return i;
    return -1;
}

int32_t TItemSelection::getLastSelected() const
{
    for (int32_t i = getSize() - 1; i >= 0; --i)
        if (FSelectionArray[static_cast<size_t>(i)])
            return i;
    return -1;
}

bool TItemSelection::isRange() const
{
    const int32_t first = getFirstSelected();
    if (first < 0)
        return false;
    // Items 2, 3 and 4 give 4 - 2 + 1 = 3, equal to the count; with only 2 and 4 selected the span
    // is still 3 but the count is 2.
    return getLastSelected() - first + 1 == getNumSelected();
}

std::vector<int32_t> TItemSelection::getSelectionIndexes(bool focusedIfEmpty) const
{
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < getSize(); ++i)
        if (FSelectionArray[static_cast<size_t>(i)])
            indexes.push_back(i);
    if (indexes.empty() && focusedIfEmpty && FFocused != -1)
        indexes.push_back(FFocused);
    return indexes;
}

void TItemSelection::setFocused(int32_t index)
{
    if (FFocused != -1 && FOnItemFocusChanged)
        FOnItemFocusChanged(FFocused, false);
    // Changed between the two calls: the handler for the lost focus still sees the old index in
    // focused(), the other one sees the new index.
    FFocused = index;
    if (FFocused != -1 && FOnItemFocusChanged)
        FOnItemFocusChanged(FFocused, true);
}

void TItemSelection::processSelectAction(const TShiftState &shift, int32_t index)
{
    const bool ctrl = shift.contains(ssCtrl);
    const bool withShift = shift.contains(ssShift);
    // Tested first, so Ctrl and Shift have no effect on a right click.
    if (shift.contains(ssRight)) {
        if (!isSelected(index))
            selectSingle(index);
    } else if (ctrl && !withShift) {
        toggle(index);
    } else if (withShift) {
        if (!ctrl)
            clear();
        select(FFocused == -1 ? 0 : FFocused, index, true);
    } else {
        if (!isSelected(index) || FAutoClear)
            clear();
        select(index, true);
    }
    // Must stay last, because the Shift branch uses the old focus as its anchor. With focus on 2,
    // a Shift click on 5 selects 2 .. 5, and the next one on 7 starts from 5.
    setFocused(index);
}

TBoolArray8 toBoolArray8(const TItemSelection &selection)
{
    TBoolArray8 flags{};
    const int32_t count = std::min<int32_t>(selection.getSize(), 256);
    for (int32_t i = 0; i < count; ++i)
        flags[static_cast<size_t>(i)] = selection.isSelected(i);
    return flags;
}
