#pragma once

#include <cstdint>
#include <vector>

#include "core/GlobalDefinitions.h"

class TFrame;
class TFrameContainer;

// A run of consecutive palette indices (both ends inclusive).
struct TRange {
    int32_t startIndex = 0;
    int32_t endIndex = 0;
    int32_t length = 0;

    constexpr bool operator==(const TRange &other) const = default;
};
using TBlockArray = std::vector<TRange>;

// How often each of the 256 palette indices is used, and what follows from it: used and unused
// indices, the indices ordered by use, and the runs of unused indices where new colours fit.
// Counts add up over any number of update calls until reset.
class TBitmapStatistics {
public:
    // Nothing is left out of the counts.
    TBitmapStatistics();
    // Pixels of transparentColorToIgnore are left out of the counts.
    explicit TBitmapStatistics(int32_t transparentColorToIgnore);

    const TIntArray8 &colorCounts() const { return FColorCounts; }
    void setColorCounts(const TIntArray8 &value) { FColorCounts = value; }
    const TIntArray8 &sortedIndices() const { return FSortedIndices; }
    const TBoolArray8 &usedColors() const { return FUsedColors; }
    const TBoolArray8 &unusedColors() const { return FUnusedColors; }
    int32_t usedColorCount() const { return FUsedColorCount; }
    const TBlockArray &unusedBlocks() const { return FUnusedBlocks; }
    int32_t transparentColor() const { return FTransparentColor; }
    void setTransparentColor(int32_t value) { FTransparentColor = value; }
    bool ignoreTransparentColor() const { return FIgnoreTransparentColor; }
    void setIgnoreTransparentColor(bool value) { FIgnoreTransparentColor = value; }

    void reset();
    // Adds the frame's pixels, then derives the used flags and count. Null: nothing.
    void update(const TFrame *frame);
    // Every frame of the container (entry 0 to frameCount). Null: nothing.
    void update(const TFrameContainer *frameContainer);
    // Moves the counts along a swap map: count i := old count swapMap[i].
    void applySwap(const TIntArray8 &swapMap);
    // Counts in descending order, with sortedIndices telling whose count sits where.
    void sort();
    // The runs of unused indices, longest first.
    void detectedUnusedBlocks();

    // Set by the owner when these statistics are current; cleared by reset.
    bool upToDate = false;

private:
    void deriveFlags(bool countUsed);

    TIntArray8 FColorCounts{};
    TIntArray8 FSortedIndices{};
    TBoolArray8 FUsedColors{};
    TBoolArray8 FUnusedColors{};
    int32_t FUsedColorCount = 0;
    TBlockArray FUnusedBlocks;
    int32_t FTransparentColor = -1;
    bool FIgnoreTransparentColor = false;
};
