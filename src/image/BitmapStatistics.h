#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GlobalDefinitions.h"

class ITileLibrary;
class TFrame;
class TFrameContainer;
class TProject;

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
    // All tiles of the library, laid out as one sheet by the registered tile sheet provider.
    // Null, or no provider registered yet: nothing.
    void update(ITileLibrary *tileLibrary);
    // The colours in use across the project: its tile library in a tile-map project; every layer
    // with frames when all layers share one palette; else the active layer's colour plane, or only
    // its active frame when its frames carry palettes of their own. Null: nothing. Defined with
    // the project (project/ProjectColorStatistics.cpp).
    void update(const TProject *project);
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

// Tile libraries belong to the tile maps, above the image code. The tile maps implement this and
// register it when they start; until then tile libraries are not counted (update(tileLibrary)
// adds nothing and a tile-map project counts as having no colours).
class ITileSheetProvider {
public:
    virtual ~ITileSheetProvider() = default;

    // Every tile of the library laid out as one colour frame in library order, at most as many
    // tiles per row as fit in 16384 pixels; null when it cannot be made.
    virtual std::unique_ptr<TFrame> createTileColorSheet(ITileLibrary &tileLibrary) = 0;
    // Adds every tile's colours to the statistics one tile at a time, which needs no memory of
    // its own; answers false when the provider cannot, and the sheet is counted instead.
    virtual bool addTileColors(ITileLibrary &, TBitmapStatistics &) { return false; }
    // The tile library of the project's tile-map engine; null when it has none.
    virtual ITileLibrary *getProjectTileLibrary(const TProject &project) = 0;
};

// The registered provider (borrowed: its owner unregisters it with nullptr before it goes away),
// or null when none is registered.
ITileSheetProvider *tileSheetProvider();
// Registers provider and answers the one registered before.
ITileSheetProvider *setTileSheetProvider(ITileSheetProvider *provider);
