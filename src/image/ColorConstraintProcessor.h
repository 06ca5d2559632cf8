#pragma once

#include "core/GlobalDefinitions.h"

#include <QList>
#include <QString>

#include <cstdint>

class TFrame;
class TPropertyContainerFacade;
struct TRectangle;

// The colour limits of a target system: overall colours, highest palette index, colours per tile
// and tile palettes. Global colours are allowed everywhere.
class TColorConstraintSettings {
public:
    static constexpr int32_t defaultOverallColors = 256;
    static constexpr int32_t defaultTileSize = 8;
    static constexpr int32_t defaultColorsPerTile = 4;
    static constexpr int32_t defaultMaxPaletteEntry = 255;
    // The range the settings dialog offers for the colours per tile.
    static constexpr int32_t minColorsPerTile = 2;
    static constexpr int32_t maxColorsPerTile = 64;

    TColorConstraintSettings() { reset(); }

    void reset();
    void assign(const TColorConstraintSettings &other);
    // Every field equal, the global colours entry by entry in order.
    bool equals(const TColorConstraintSettings &other) const;
    // Nothing limited and no global colours (tile palettes alone do not count).
    bool isEmpty() const;

    // The eleven keys prefix + ".globalColors" … ".overallColors", always all, in that order.
    void save(TPropertyContainerFacade &iniFile, const QString &section, const QString &prefix) const;
    // Resets first. A tile size or colours per tile below 1 reads as the default, so the tile
    // check can neither loop for ever nor divide by zero; other colours per tile are brought into
    // the dialog's range (minColorsPerTile..maxColorsPerTile).
    void load(const TPropertyContainerFacade &iniFile, const QString &section, const QString &prefix);

    // The ".globalColors" text: pieces that are integers 0..255, in order, duplicates kept.
    static QList<int32_t> parseGlobalColors(const QString &text);
    static QString globalColorsText(const QList<int32_t> &colors);

    bool limitOverallColors = false;
    int32_t overallColors = defaultOverallColors;
    bool limitOnTiles = false;
    int32_t tileWidth = defaultTileSize;
    int32_t tileHeight = defaultTileSize;
    QList<int32_t> globalColors;
    int32_t colorsPerTile = defaultColorsPerTile;
    bool limitMaxPaletteEntry = false;
    int32_t maxPaletteEntry = defaultMaxPaletteEntry;
    bool useTilePalettes = false;
    bool useColor0InsteadOfTilePaletteColor0 = true;
};

// Checks an indexed frame against a set of settings and marks the offending pixels.
class TColorConstraintProcessor {
public:
    TColorConstraintProcessor() = default;

    TColorConstraintSettings &settings() { return FSettings; }
    const TColorConstraintSettings &settings() const { return FSettings; }

    // True when frame satisfies the settings. The indicator is resized to the frame when it
    // differs, reset (palette entry 0 white, 1 red, every pixel 0) and 1 set where a pixel breaks
    // a limit. Counting the colours updates frame.RGBCount.
    bool checkConstraints(TFrame &frame, TFrame &indicatorFrame);

private:
    struct TRanking {
        TIntArray8 rank{}; // 0: no rank (global or unused)
        TIntArray8 count{};
        int32_t rankedCount = 0;
    };

    TRanking rankColors(TFrame &frame, const TRectangle &area) const;
    bool checkFrame(TFrame &frame, TFrame &indicator) const;
    bool checkTiles(TFrame &frame, TFrame &indicator) const;
    // Sets 1 in the indicator where the area's pixel has a rank above limit.
    static void markByRank(const TFrame &frame, TFrame &indicator, const TRectangle &area, const TRanking &ranking,
                           int64_t limit);
    static void markArea(TFrame &indicator, const TRectangle &area);
    int32_t globalCount() const { return int32_t(FSettings.globalColors.size()); }

    TColorConstraintSettings FSettings;
    TBoolArray8 FGloballyAllowedColors{};
};
