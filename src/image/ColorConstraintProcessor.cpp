/*
 * Checks a frame of palette indices against colour limits and marks offending pixels with 1 in an
 * indicator frame of the same size. checkConstraints first rebuilds the flags of the globally
 * allowed colours and clears the indicator, because the later steps rely on both. The whole-frame
 * limits run next, and the tile limits follow if these pass and tile checking is on. Both stages
 * rank colours by how many pixels use them and mark those ranked past the limit. The settings that
 * drive this are kept as named values under a section and prefix.
 */
#include "image/ColorConstraintProcessor.h"

#include "core/PropertyContainerFacade.h"
#include "core/Rectangle.h"
#include "image/Frame.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// These values also serve as the fallbacks for keys that load does not find. A new setting belongs
// here as well as in equals, save and load.
void TColorConstraintSettings::reset()
{
    limitOverallColors = false;
    overallColors = defaultOverallColors;
    limitOnTiles = false;
    tileWidth = defaultTileSize;
    tileHeight = defaultTileSize;
    globalColors.clear();
    colorsPerTile = defaultColorsPerTile;
    limitMaxPaletteEntry = false;
    maxPaletteEntry = defaultMaxPaletteEntry;
    useTilePalettes = false;
    useColor0InsteadOfTilePaletteColor0 = true;
}

void TColorConstraintSettings::assign(const TColorConstraintSettings &other)
{
    if (&other != this)
        *this = other;
}

// The global colours are compared as lists, so 1,2 and 2,1 count as different although the check
// treats them alike.
bool TColorConstraintSettings::equals(const TColorConstraintSettings &other) const
{
    return limitOverallColors == other.limitOverallColors && overallColors == other.overallColors &&
           limitOnTiles == other.limitOnTiles && tileWidth == other.tileWidth && tileHeight == other.tileHeight &&
           globalColors == other.globalColors && colorsPerTile == other.colorsPerTile &&
           limitMaxPaletteEntry == other.limitMaxPaletteEntry && maxPaletteEntry == other.maxPaletteEntry &&
           useTilePalettes == other.useTilePalettes &&
           useColor0InsteadOfTilePaletteColor0 == other.useColor0InsteadOfTilePaletteColor0;
}

// useTilePalettes is left out because it has an effect only inside the tile check, which
// limitOnTiles switches on. A list of global colours alone already makes the settings non-empty.
bool TColorConstraintSettings::isEmpty() const
{
    return !limitOnTiles && !limitOverallColors && !limitMaxPaletteEntry && globalColors.isEmpty();
}

// Drops pieces that are not whole numbers in 0..255 and keeps the order and any duplicates: "3,
// 300,x,7" gives 3 and 7. Empty text yields one empty piece, which fails to convert, so the list
// is empty.
QList<int32_t> TColorConstraintSettings::parseGlobalColors(const QString &text)
{
    QList<int32_t> result;
    for (const QString &piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int value = piece.trimmed().toInt(&ok);
        if (ok && value >= 0 && value <= 255)
            result.append(value);
    }
    return result;
}

// The counterpart of parseGlobalColors. It writes each value unchecked; one outside 0..255 is
// dropped when the text is parsed again.
QString TColorConstraintSettings::globalColorsText(const QList<int32_t> &colors)
{
    QStringList pieces;
    for (int32_t color : colors)
        pieces.append(QString::number(color));
    return pieces.join(QLatin1Char(','));
}

// The key names must match those in load letter for letter, or a setting silently returns to its
// default.
void TColorConstraintSettings::save(TPropertyContainerFacade &iniFile, const QString &section,
                                    const QString &prefix) const
{
    iniFile.WriteString(section, prefix + QStringLiteral(".globalColors"), globalColorsText(globalColors));
    iniFile.WriteBool(section, prefix + QStringLiteral(".useTilePalettes"), useTilePalettes);
    iniFile.WriteBool(section, prefix + QStringLiteral(".useColor0InsteadOfTilePaletteColor0"),
                      useColor0InsteadOfTilePaletteColor0);
    iniFile.WriteBool(section, prefix + QStringLiteral(".limitOnTiles"), limitOnTiles);
    iniFile.WriteInteger(section, prefix + QStringLiteral(".tileWidth"), tileWidth);
    iniFile.WriteInteger(section, prefix + QStringLiteral(".tileHeight"), tileHeight);
    iniFile.WriteInteger(section, prefix + QStringLiteral(".colorsPerTile"), colorsPerTile);
    iniFile.WriteBool(section, prefix + QStringLiteral(".limitMaxPaletteEntry"), limitMaxPaletteEntry);
    iniFile.WriteInteger(section, prefix + QStringLiteral(".maxPaletteEntry"), maxPaletteEntry);
    iniFile.WriteBool(section, prefix + QStringLiteral(".limitOverallColors"), limitOverallColors);
    iniFile.WriteInteger(section, prefix + QStringLiteral(".overallColors"), overallColors);
}

void TColorConstraintSettings::load(const TPropertyContainerFacade &iniFile, const QString &section,
                                    const QString &prefix)
{
    // Each read below passes the field's present value as its fallback, so the reset must come
    // first; otherwise a missing key would keep the value of an earlier load.
    reset();
    globalColors = parseGlobalColors(iniFile.ReadString(section, prefix + QStringLiteral(".globalColors"), QString()));
    useTilePalettes = iniFile.ReadBool(section, prefix + QStringLiteral(".useTilePalettes"), useTilePalettes);
    useColor0InsteadOfTilePaletteColor0 = iniFile.ReadBool(
        section, prefix + QStringLiteral(".useColor0InsteadOfTilePaletteColor0"), useColor0InsteadOfTilePaletteColor0);
    limitOnTiles = iniFile.ReadBool(section, prefix + QStringLiteral(".limitOnTiles"), limitOnTiles);
    // Maps 0 and negative numbers to the default. For colours per tile this happens before the
    // clamp, so a stored 0 becomes the default and not the minimum.
    const auto atLeastOne = [](int32_t value, int32_t Default) { return value < 1 ? Default : value; };
    tileWidth = atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".tileWidth"), tileWidth),
                           defaultTileSize);
    tileHeight = atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".tileHeight"), tileHeight),
                            defaultTileSize);
    // A file, preset or setting written elsewhere may hold any number; one far above the palette
    // size would only make the tile check do meaningless work, and the dialog could not show it.
    colorsPerTile = std::clamp(
        atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".colorsPerTile"), colorsPerTile),
                   defaultColorsPerTile),
        minColorsPerTile, maxColorsPerTile);
    limitMaxPaletteEntry =
        iniFile.ReadBool(section, prefix + QStringLiteral(".limitMaxPaletteEntry"), limitMaxPaletteEntry);
    maxPaletteEntry = iniFile.ReadInteger(section, prefix + QStringLiteral(".maxPaletteEntry"), maxPaletteEntry);
    limitOverallColors = iniFile.ReadBool(section, prefix + QStringLiteral(".limitOverallColors"), limitOverallColors);
    overallColors = iniFile.ReadInteger(section, prefix + QStringLiteral(".overallColors"), overallColors);
}

// ---- processor

bool TColorConstraintProcessor::checkConstraints(TFrame &frame, TFrame &indicatorFrame)
{
    // Rebuilt on each call, as the settings may have changed since the last one. Duplicate global
    // colours simply set the same flag twice.
    FGloballyAllowedColors.fill(false);
    for (int32_t index : FSettings.globalColors)
        if (index >= 0 && index <= 255)
            FGloballyAllowedColors[size_t(index)] = true;

    // The marking loops use one row stride for both frames, so their sizes must agree before any
    // check runs.
    if (indicatorFrame.width() != frame.width() || indicatorFrame.height() != frame.height())
        indicatorFrame.resize(frame.width(), frame.height());
    TRGBTable8 &table = *indicatorFrame.getRgbTablePtr();
    table.fill(TRGBTableEntry{});
    // Indicator index 0 shows as white and means no objection; index 1 shows as red and marks an
    // offending pixel.
    table[0].red = table[0].green = table[0].blue = 255;
    table[1].red = 255;
    // The checks set marks but never clear one, so those of an earlier run have to go first.
    indicatorFrame.fill(0);

    // A frame that breaks a whole-frame limit is returned with those marks alone; its tiles are
    // not examined.
    if (!checkFrame(frame, indicatorFrame))
        return false;
    if (FSettings.limitOnTiles)
        return checkTiles(frame, indicatorFrame);
    return true;
}

// Gives the most used colour rank 1, the next rank 2 and so on. Unused and global colours keep
// rank 0, which is never above a limit of 0 or more.
TColorConstraintProcessor::TRanking TColorConstraintProcessor::rankColors(TFrame &frame, const TRectangle &area) const
{
    TRanking ranking;
    // Counts into the frame's own RGBCount, which is why the frame is not const. The copy taken
    // next lets the global colours be zeroed without altering the frame.
    frame.countColorsUsed(area);
    ranking.count = frame.RGBCount;
    std::vector<std::pair<int32_t, int32_t>> pairs; // (index, count) of the used non-global colours
    pairs.reserve(256);
    for (int32_t i = 0; i < 256; ++i) {
        if (FGloballyAllowedColors[size_t(i)])
            ranking.count[size_t(i)] = 0;
        else if (ranking.count[size_t(i)] > 0)
            pairs.emplace_back(i, ranking.count[size_t(i)]);
    }
    // This exchange sort decides the order of equal counts; keep it, the marked pixels depend on it.
    const size_t n = pairs.size();
    // Equal counts do not keep index order. With indices 2, 5 and 9 used 10, 10 and 40 times, 2
    // and 9 change places, giving the order 9, 5, 2, where a stable sort would give 9, 2, 5.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (pairs[i].second < pairs[j].second)
                std::swap(pairs[i], pairs[j]);
    for (size_t p = 0; p < n; ++p)
        ranking.rank[size_t(pairs[p].first)] = int32_t(p) + 1;
    ranking.rankedCount = int32_t(n);
    return ranking;
}

// Marks the pixels whose colour ranks above the limit: with limit 13, ranks 14 and up. The OR
// keeps marks set by an earlier step.
void TColorConstraintProcessor::markByRank(const TFrame &frame, TFrame &indicator, const TRectangle &area,
                                           const TRanking &ranking, int64_t limit)
{
    const TRectangle clipped = frame.getRectangle().getOverlay(area);
    if (clipped.isEmpty())
        return;
    // Serves both frames, so the indicator must be as wide as the frame. Being 64 bits wide, it
    // also keeps y * stride from overflowing on large pictures.
    const int64_t stride = frame.width();
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y) {
        const uint8_t *pixels = frame.Picture.Address() + y * stride + clipped.left;
        uint8_t *marks = indicator.Picture.Address() + y * stride + clipped.left;
        // Without a branch: which colours pass is as good as random to the branch predictor.
        for (int32_t x = 0; x < clipped.width; ++x)
            marks[x] |= uint8_t(ranking.rank[pixels[x]] > limit);
    }
}

void TColorConstraintProcessor::markArea(TFrame &indicator, const TRectangle &area)
{
    const TRectangle clipped = indicator.getRectangle().getOverlay(area);
    if (clipped.isEmpty())
        return;
    // Goes row by row because the area may be narrower than the picture, so its rows need not be
    // adjacent in memory.
    for (int32_t y = clipped.top; y < clipped.top + clipped.height; ++y)
        std::memset(indicator.Picture.Address() + int64_t(y) * indicator.width() + clipped.left, 1,
                    size_t(clipped.width));
}

// The two limits are tested independently and both add their marks, so a frame that breaks both
// shows all offending pixels after one call.
bool TColorConstraintProcessor::checkFrame(TFrame &frame, TFrame &indicator) const
{
    bool result = true;
    const TRectangle area = frame.getRectangle();
    const TRanking ranking = rankColors(frame, area);
    // Global colours use up part of the allowance: overallColors 16 with a globalCount() of 3
    // leaves 13 for the ranked colours.
    const int64_t limit = int64_t(FSettings.overallColors) - globalCount();
    if (FSettings.limitOverallColors && ranking.rankedCount > limit) {
        markByRank(frame, indicator, area, ranking, limit);
        result = false;
    }
    if (FSettings.limitMaxPaletteEntry && area.width > 0) {
        // The indices a pixel may not hold: above the highest entry and not global.
        TBoolArray8 refused{};
        // Decides per index once, leaving one lookup per pixel. With maxPaletteEntry 15, index 15
        // passes and 16 is refused unless it is global; a value of 255 or more refuses nothing.
        for (int32_t i = 0; i < 256; ++i)
            refused[size_t(i)] = i > FSettings.maxPaletteEntry && !FGloballyAllowedColors[size_t(i)];
        const int64_t stride = area.width;
        for (int32_t y = 0; y < area.height; ++y) {
            const uint8_t *pixels = frame.Picture.Address() + y * stride;
            uint8_t *marks = indicator.Picture.Address() + y * stride;
            // Gathers the row's marks so that the result is tested once per row and the pixel loop
            // stays free of branches.
            uint8_t any = 0;
            for (int32_t x = 0; x < area.width; ++x) {
                const uint8_t bad = refused[pixels[x]];
                marks[x] |= bad;
                any |= bad;
            }
            if (any)
                result = false;
        }
    }
    return result;
}

// Works through the tiles row by row, the last ones cut off at the frame's edge. Each tile is
// counted, ranked, checked against the limit and, with tile palettes on, against a single palette;
// then its counts are cleared for the next.
bool TColorConstraintProcessor::checkTiles(TFrame &frame, TFrame &indicator) const
{
    // Settings set in code may hold sizes below 1; they count as the defaults, as on loading.
    const int32_t tileWidth = FSettings.tileWidth < 1 ? TColorConstraintSettings::defaultTileSize : FSettings.tileWidth;
    const int32_t tileHeight =
        FSettings.tileHeight < 1 ? TColorConstraintSettings::defaultTileSize : FSettings.tileHeight;
    const int32_t colorsPerTile =
        FSettings.colorsPerTile < 1 ? TColorConstraintSettings::defaultColorsPerTile : FSettings.colorsPerTile;
    // In 64 bits: settings set in code may hold any colours per tile, and 256 + colorsPerTile
    // must not wrap.
    const int64_t limit = int64_t(colorsPerTile) - globalCount();
    const bool useColor0 = FSettings.useColor0InsteadOfTilePaletteColor0;
    // Rounds up so that a last, incomplete palette has a sum too: 24 colours per tile give 11
    // palettes, the last one starting at index 240.
    const int64_t paletteCount = (256 + int64_t(colorsPerTile) - 1) / colorsPerTile;
    const int32_t width = frame.width();
    const int32_t height = frame.height();

    // Tile palette and first-slot flag of every index.
    std::array<int32_t, 256> paletteOf{};
    TBoolArray8 firstSlot{};
    // With the colour-0 rule, index 0 is always allowed and the other first slots never are.
    std::array<uint8_t, 256> refusedSlot{};
    std::array<uint8_t, 256> mayMark{};
    // With 16 colours per tile, index 35 belongs to palette 2 and index 32 is that palette's first
    // slot, refused under the colour-0 rule. Index 0 is a first slot as well, but its mayMark of 0
    // overrides the refusal.
    for (int32_t i = 0; i < 256; ++i) {
        paletteOf[size_t(i)] = i / colorsPerTile;
        firstSlot[size_t(i)] = i % colorsPerTile == 0;
        refusedSlot[size_t(i)] = uint8_t(useColor0 && firstSlot[size_t(i)]);
        mayMark[size_t(i)] = uint8_t(!(useColor0 && i == 0));
    }

    bool result = true;
    // Counts and ranks stay 0 outside the indices of the tile in hand, so that a tile costs its
    // pixels and the colours it holds rather than the whole palette.
    TRanking ranking;
    std::array<uint8_t, 257> seen{}; // one spare: the counting loop writes before it knows the colour is new
    std::vector<std::pair<int32_t, int32_t>> pairs; // (index, count) of the tile's non-global colours
    pairs.reserve(256);
    // One pixel sum per palette, all 0 between tiles; the palette step below relies on that.
    std::vector<int64_t> sums(static_cast<size_t>(paletteCount));
    std::array<int32_t, 256> touched{};
    const uint8_t *pixelBase = frame.Picture.Address();
    uint8_t *markBase = indicator.Picture.Address();
    // Starts empty, so a frame without pixels skips the final count.
    TRectangle lastTile = TRectangle::fromValues(0, 0, 0, 0);
    // int64_t steps: a tile size near the integer limit must not wrap the loop variable.
    for (int64_t y = 0; y < height; y += tileHeight) {
        for (int64_t x = 0; x < width; x += tileWidth) {
            const TRectangle tile = TRectangle::fromValues(int32_t(x), int32_t(y), int32_t(std::min<int64_t>(tileWidth, width - x)),
                                                           int32_t(std::min<int64_t>(tileHeight, height - y)));
            lastTile = tile;
            int32_t seenCount = 0;
            for (int32_t row = tile.top; row < tile.top + tile.height; ++row) {
                const uint8_t *p = pixelBase + int64_t(row) * width + tile.left;
                for (int32_t i = 0; i < tile.width; ++i) {
                    // The index is written in any case, but the position advances only if its
                    // count was 0. Pixels 7, 7, 9 leave 7 and 9: the second 7 lands in the spare
                    // place and is overwritten by 9.
                    seen[size_t(seenCount)] = p[i];
                    seenCount += int32_t(ranking.count[p[i]]++ == 0);
                }
            }
            // Ascending index order before the exchange sort, which decides the order of equal
            // counts: the marked pixels depend on it.
            std::sort(seen.begin(), seen.begin() + seenCount);
            pairs.clear();
            for (int32_t k = 0; k < seenCount; ++k) {
                const uint8_t index = seen[size_t(k)];
                if (!FGloballyAllowedColors[index])
                    pairs.emplace_back(index, ranking.count[index]);
            }
            const size_t n = pairs.size();
            for (size_t i = 0; i + 1 < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    if (pairs[i].second < pairs[j].second)
                        std::swap(pairs[i], pairs[j]);
            for (size_t k = 0; k < n; ++k)
                ranking.rank[size_t(pairs[k].first)] = int32_t(k) + 1;
            ranking.rankedCount = int32_t(n);

            // With a limit of 24 or more, the number of colours is checked only when tile palettes
            // are on.
            if ((limit < 24 || FSettings.useTilePalettes) && ranking.rankedCount > limit) {
                markByRank(frame, indicator, tile, ranking, limit);
                result = false;
            }
            if (FSettings.useTilePalettes) {
                // Only the palettes the tile touches are summed and cleared again.
                int32_t used = 0;
                // Each colour adds its pixel count to its palette, so the palette covering the
                // most pixels wins, not the one with the most colours. Under the colour-0 rule
                // index 0 fits any palette and has no say.
                for (const auto &[index, count] : pairs) {
                    if (useColor0 && index == 0)
                        continue;
                    const int32_t palette = paletteOf[size_t(index)];
                    // Counts in pairs are at least 1, so a sum of 0 means that the palette has not
                    // been met yet in this tile.
                    if (sums[size_t(palette)] == 0)
                        touched[size_t(used++)] = palette;
                    sums[size_t(palette)] += count;
                }
                // The first palette with the highest sum; palette 0 when none is used.
                int32_t chosen = 0;
                for (int32_t k = 0; k < used; ++k) {
                    const int32_t palette = touched[size_t(k)];
                    // The touched palettes are not in numeric order, so ties need the second test:
                    // if 3 and then 1 hold 40 pixels each, 1 is chosen.
                    if (sums[size_t(palette)] > sums[size_t(chosen)] ||
                        (sums[size_t(palette)] == sums[size_t(chosen)] && palette < chosen))
                        chosen = palette;
                }
                for (int32_t k = 0; k < used; ++k)
                    sums[size_t(touched[size_t(k)])] = 0;
                // With at most one palette in use, no ranked colour lies outside the chosen one.
                // Under the colour-0 rule the pixels must be tested even so, because the first
                // slot of the chosen palette is refused too.
                if (used > 1 || useColor0) {
                    uint8_t any = 0;
                    for (int32_t row = tile.top; row < tile.top + tile.height; ++row) {
                        const uint8_t *p = pixelBase + int64_t(row) * width + tile.left;
                        uint8_t *marks = markBase + int64_t(row) * width + tile.left;
                        for (int32_t i = 0; i < tile.width; ++i) {
                            const uint8_t value = p[i];
                            // With 16 colours per tile, palette 2 chosen and the colour-0 rule on,
                            // index 35 passes, 32 is marked as a first slot, 50 is marked as part
                            // of palette 3, and 0 passes through mayMark.
                            const uint8_t bad =
                                uint8_t((uint8_t(paletteOf[value] != chosen) | refusedSlot[value]) & mayMark[value]);
                            marks[i] |= bad;
                            any |= bad;
                        }
                    }
                    if (any)
                        result = false;
                }
            }
            // A tile cut off by the right or bottom edge fails as a whole: in a frame 20 pixels
            // wide with tiles of 8, the one at x = 16 would end at 24. A frame must therefore be a
            // multiple of the tile size to pass.
            if (x + tileWidth > width || y + tileHeight > height) {
                markArea(indicator, tile);
                result = false;
            }
            // The next tile's counting loop recognises a new colour by a count of 0, so each index
            // seen here must be cleared, global ones included.
            for (int32_t k = 0; k < seenCount; ++k) {
                ranking.count[seen[size_t(k)]] = 0;
                ranking.rank[seen[size_t(k)]] = 0;
            }
        }
    }
    // The frame's colour counts are those of the last tile, as counting tile by tile leaves them.
    if (!lastTile.isEmpty())
        frame.countColorsUsed(lastTile);
    return result;
}
