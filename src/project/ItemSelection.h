#pragma once

#include "core/GlobalDefinitions.h"
#include "core/ShiftState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TItemMovement;

using TItemSelectionEvent = std::function<void(int32_t index, bool newValue)>;
using TItemFocusEvent = std::function<void(int32_t index, bool focused)>;

// The selection state of a list of numbered items shown in a list-like control (timeline frames,
// layers, palette entries, brushes, tiles): one flag per item, one focused item, and the common
// click rules. Changes made through select are announced per item; the bulk operations noted
// below change the flags silently.
class TItemSelection {
public:
    // One item, nothing selected, nothing focused, autoClear off.
    TItemSelection();
    explicit TItemSelection(int32_t size);
    // size items, all selected.
    static std::unique_ptr<TItemSelection> createFullSelection(int32_t size);

    TItemSelection(const TItemSelection &) = delete;
    TItemSelection &operator=(const TItemSelection &) = delete;

    // Takes the source's size, flags and focused index, without notifications.
    void assign(const TItemSelection &source);

    int32_t getSize() const { return static_cast<int32_t>(FSelectionArray.size()); }
    // Nothing for size <= 0. Remaining flags are kept, new items unselected (silently); a focused
    // item that no longer exists moves to the last item.
    void resize(int32_t size);
    // A new unselected item at index (appended when index lies beyond the end); later flags and
    // the focus move up by one.
    void insert(int32_t index);
    // Removes the item; later flags and a focus at or after index move down by one.
    void remove(int32_t index);

    // Ignored outside 0 .. size - 1; announces a changed flag.
    void select(int32_t index, bool value);
    void select(int32_t firstIndex, int32_t lastIndex, bool value);
    void toggle(int32_t index);
    void selectSingle(int32_t index);
    // False for an index outside the list.
    bool isSelected(int32_t index) const;
    void clear();
    // Silent.
    void selectAll();
    // Silent.
    void invert();
    void exchange(int32_t index1, int32_t index2);
    // Selects as many items as are selected now, from destinationIndex on, and nothing else.
    void move(int32_t destinationIndex);
    // Replays recorded item moves on the flags, silently.
    void applyMovement(const TItemMovement &movement, bool reverse);
    void getSelections(TBoolArray &selectionArray) const { selectionArray = FSelectionArray; }
    TBoolArray getSelections() const { return FSelectionArray; }
    // Copies the first min(size, length) flags, silently and without resizing.
    void setSelections(const TBoolArray &selectionArray);

    bool isEmpty() const;
    int32_t getNumSelected() const;
    // -1 when nothing is selected.
    int32_t getFirstSelected() const;
    int32_t getLastSelected() const;
    // The selected items form exactly one contiguous run.
    bool isRange() const;
    // The selected indices, ascending; with nothing selected and focusedIfEmpty, the focused one.
    std::vector<int32_t> getSelectionIndexes(bool focusedIfEmpty) const;

    int32_t focused() const { return FFocused; }
    // Announces the old focus as lost and the new one as gained, even when they are the same.
    void setFocused(int32_t index);
    bool hasFocused() const { return FFocused != -1; }

    bool autoClear() const { return FAutoClear; }
    void setAutoClear(bool value) { FAutoClear = value; }
    const TItemSelectionEvent &onItemSelection() const { return FOnItemSelection; }
    void setOnItemSelection(TItemSelectionEvent handler) { FOnItemSelection = std::move(handler); }
    const TItemFocusEvent &onItemFocusChanged() const { return FOnItemFocusChanged; }
    void setOnItemFocusChanged(TItemFocusEvent handler) { FOnItemFocusChanged = std::move(handler); }

    // A click on item index: the right button selects only an unselected item; Ctrl toggles;
    // Shift selects from the focused item (or 0) to index, replacing the selection unless Ctrl is
    // held too; a plain click selects the item, clearing the others unless it was selected already
    // and autoClear is off. The clicked item becomes the focused one.
    void processSelectAction(const TShiftState &shift, int32_t index);

private:
    bool valid(int32_t index) const { return index >= 0 && index < getSize(); }

    TBoolArray FSelectionArray;
    int32_t FFocused = -1;
    bool FAutoClear = false;
    TItemSelectionEvent FOnItemSelection;
    TItemFocusEvent FOnItemFocusChanged;
};

// The 256 flags the palette code takes (the colour sorters, the colour-table operations): item i
// gives flag i; items beyond 255 are left out and missing ones are unselected.
TBoolArray8 toBoolArray8(const TItemSelection &selection);
