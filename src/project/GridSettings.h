#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QString;
class TPropertyContainerFacade;

// The drawing grids of a project: box grids, pattern grids (outlines of the regions of a small
// picture repeated over the canvas, for isometric and other tilings) and the single vertical rule
// of the stereo ruler, with a master switch and the pattern-repeat grid's settings.

enum TGridEntryMode : uint8_t { grBox, grPattern, grSingleVerticalRule };

// One grid. A new entry is all zero.
class TGridEntry {
public:
    // A pattern holds at most this many cells.
    static constexpr int32_t maxPatternCells = 16384;

    // Copies every field, both arrays in full.
    void assign(const TGridEntry &other);
    // Derives patternGridLines from pattern (for a pattern of 1 .. maxPatternCells cells; any
    // other size leaves the lines as they are).
    void calculatePatternGridLines();

    uint32_t color = 0; // colour word, red in the low byte
    bool enabled = false;
    TGridEntryMode mode = grBox;
    bool horizontalRule = false;
    bool verticalRule = false;
    int32_t singleVerticalRulePos = 0;
    int32_t zoomStartLimit = 0; // 0: no limit
    int32_t zoomEndLimit = 0;   // 0: no limit
    int32_t boxWidth = 0;
    int32_t boxHeight = 0;
    // Only set on the temporary entry of the snap grid; never stored.
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t patternWidth = 0;
    int32_t patternHeight = 0;
    // Cell (x, y) at y * patternWidth + x, a colour index.
    std::array<uint8_t, maxPatternCells + 1> pattern{};
    // Derived from pattern by the project: byte 2k is 1 where cell k differs from its left
    // neighbour, byte 2k + 1 where it differs from the cell above (neighbours wrap around).
    std::array<uint8_t, 2 * maxPatternCells + 1> patternGridLines{};
};

class TGridSettings {
public:
    TGridSettings() = default;
    TGridSettings(const TGridSettings &) = delete;
    TGridSettings &operator=(const TGridSettings &) = delete;

    int32_t getEnabledGridCount() const;
    // Flips enabled of entry idx; an index outside the list is ignored.
    void toggleGridEntry(int32_t idx);
    // The first box grid of that size, enabled or not; null when there is none.
    TGridEntry *findBoxGrid(int32_t width, int32_t height) const;
    // The highest index of an enabled entry; -1 when none is enabled.
    int32_t findLowestEnabledIndex() const;
    // The ten default entries, all disabled, replacing the list.
    void createDefaultGrids();

    bool enabled = false; // the master switch
    bool showPatternRepeatGrid = false;
    uint32_t patternRepeatGridColor = 0;
    // Drawn from the last to the first, so the first ends on top.
    std::vector<std::unique_ptr<TGridEntry>> grids;
};

// The stored form of the grids in one section of a settings container (the user's defaults or
// the project file). Reading without stored entries gives the ten default entries; an entry
// whose stored pattern is smaller than 1 x 1 or larger than 16,384 cells is refused and read as
// an all-zero entry, and at most maxStoredGridCount entries are read, as many as the grid dialog
// keeps. Saving writes a key for every pattern row, so a file could otherwise claim far more rows
// than any save can write (256 patterns of 16,384 rows: four million keys from a few lines).
inline constexpr int32_t maxStoredGridCount = 32;
void writeGridSettings(TPropertyContainerFacade &container, const QString &section, const TGridSettings &grids);
void readGridSettings(const TPropertyContainerFacade &container, const QString &section, TGridSettings &grids);
