#include "image/ColorConstraintProcessor.h"

#include "core/PropertyContainerFacade.h"
#include "core/Rectangle.h"
#include "image/Frame.h"

#include <QStringList>

#include <algorithm>
#include <vector>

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

bool TColorConstraintSettings::equals(const TColorConstraintSettings &other) const
{
    return limitOverallColors == other.limitOverallColors && overallColors == other.overallColors &&
           limitOnTiles == other.limitOnTiles && tileWidth == other.tileWidth && tileHeight == other.tileHeight &&
           globalColors == other.globalColors && colorsPerTile == other.colorsPerTile &&
           limitMaxPaletteEntry == other.limitMaxPaletteEntry && maxPaletteEntry == other.maxPaletteEntry &&
           useTilePalettes == other.useTilePalettes &&
           useColor0InsteadOfTilePaletteColor0 == other.useColor0InsteadOfTilePaletteColor0;
}

bool TColorConstraintSettings::isEmpty() const
{
    return !limitOnTiles && !limitOverallColors && !limitMaxPaletteEntry && globalColors.isEmpty();
}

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

QString TColorConstraintSettings::globalColorsText(const QList<int32_t> &colors)
{
    QStringList pieces;
    for (int32_t color : colors)
        pieces.append(QString::number(color));
    return pieces.join(QLatin1Char(','));
}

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
    reset();
    globalColors = parseGlobalColors(iniFile.ReadString(section, prefix + QStringLiteral(".globalColors"), QString()));
    useTilePalettes = iniFile.ReadBool(section, prefix + QStringLiteral(".useTilePalettes"), useTilePalettes);
    useColor0InsteadOfTilePaletteColor0 = iniFile.ReadBool(
        section, prefix + QStringLiteral(".useColor0InsteadOfTilePaletteColor0"), useColor0InsteadOfTilePaletteColor0);
    limitOnTiles = iniFile.ReadBool(section, prefix + QStringLiteral(".limitOnTiles"), limitOnTiles);
    const auto atLeastOne = [](int32_t value, int32_t Default) { return value < 1 ? Default : value; };
    tileWidth = atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".tileWidth"), tileWidth),
                           defaultTileSize);
    tileHeight = atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".tileHeight"), tileHeight),
                            defaultTileSize);
    colorsPerTile = atLeastOne(iniFile.ReadInteger(section, prefix + QStringLiteral(".colorsPerTile"), colorsPerTile),
                               defaultColorsPerTile);
    limitMaxPaletteEntry =
        iniFile.ReadBool(section, prefix + QStringLiteral(".limitMaxPaletteEntry"), limitMaxPaletteEntry);
    maxPaletteEntry = iniFile.ReadInteger(section, prefix + QStringLiteral(".maxPaletteEntry"), maxPaletteEntry);
    limitOverallColors = iniFile.ReadBool(section, prefix + QStringLiteral(".limitOverallColors"), limitOverallColors);
    overallColors = iniFile.ReadInteger(section, prefix + QStringLiteral(".overallColors"), overallColors);
}

// ---- processor

bool TColorConstraintProcessor::checkConstraints(TFrame &frame, TFrame &indicatorFrame)
{
    FGloballyAllowedColors.fill(false);
    for (int32_t index : FSettings.globalColors)
        if (index >= 0 && index <= 255)
            FGloballyAllowedColors[size_t(index)] = true;

    if (indicatorFrame.width() != frame.width() || indicatorFrame.height() != frame.height())
        indicatorFrame.resize(frame.width(), frame.height());
    TRGBTable8 &table = *indicatorFrame.getRgbTablePtr();
    table.fill(TRGBTableEntry{});
    table[0].red = table[0].green = table[0].blue = 255;
    table[1].red = 255;
    indicatorFrame.fill(0);

    if (!checkFrame(frame, indicatorFrame))
        return false;
    if (FSettings.limitOnTiles)
        return checkTiles(frame, indicatorFrame);
    return true;
}

TColorConstraintProcessor::TRanking TColorConstraintProcessor::rankColors(TFrame &frame, const TRectangle &area) const
{
    TRanking ranking;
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
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (pairs[i].second < pairs[j].second)
                std::swap(pairs[i], pairs[j]);
    for (size_t p = 0; p < n; ++p)
        ranking.rank[size_t(pairs[p].first)] = int32_t(p) + 1;
    ranking.rankedCount = int32_t(n);
    return ranking;
}

void TColorConstraintProcessor::markByRank(const TFrame &frame, TFrame &indicator, const TRectangle &area,
                                           const TRanking &ranking, int32_t limit)
{
    std::vector<uint8_t> pixels(size_t(std::max(area.width, 0)));
    std::vector<uint8_t> marks(pixels.size());
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
        frame.getPixels(area.left, y, pixels.data(), area.width);
        indicator.getPixels(area.left, y, marks.data(), area.width);
        for (size_t x = 0; x < pixels.size(); ++x)
            if (ranking.rank[pixels[x]] > limit)
                marks[x] = 1;
        indicator.setPixels(area.left, y, marks.data(), area.width);
    }
}

void TColorConstraintProcessor::markArea(TFrame &indicator, const TRectangle &area)
{
    const std::vector<uint8_t> marks(size_t(std::max(area.width, 0)), 1);
    for (int32_t y = area.top; y < area.top + area.height; ++y)
        indicator.setPixels(area.left, y, marks.data(), area.width);
}

bool TColorConstraintProcessor::checkFrame(TFrame &frame, TFrame &indicator) const
{
    bool result = true;
    const TRectangle area = frame.getRectangle();
    const TRanking ranking = rankColors(frame, area);
    const int32_t limit = FSettings.overallColors - globalCount();
    if (FSettings.limitOverallColors && ranking.rankedCount > limit) {
        markByRank(frame, indicator, area, ranking, limit);
        result = false;
    }
    if (FSettings.limitMaxPaletteEntry) {
        std::vector<uint8_t> pixels(size_t(area.width));
        std::vector<uint8_t> marks(pixels.size());
        for (int32_t y = 0; y < area.height; ++y) {
            frame.getPixels(0, y, pixels.data(), area.width);
            indicator.getPixels(0, y, marks.data(), area.width);
            bool changed = false;
            for (size_t x = 0; x < pixels.size(); ++x) {
                if (pixels[x] > FSettings.maxPaletteEntry && !FGloballyAllowedColors[pixels[x]]) {
                    marks[x] = 1;
                    changed = true;
                }
            }
            if (changed) {
                indicator.setPixels(0, y, marks.data(), area.width);
                result = false;
            }
        }
    }
    return result;
}

bool TColorConstraintProcessor::checkTiles(TFrame &frame, TFrame &indicator) const
{
    // Settings set in code may hold sizes below 1; they count as the defaults, as on loading.
    const int32_t tileWidth = FSettings.tileWidth < 1 ? TColorConstraintSettings::defaultTileSize : FSettings.tileWidth;
    const int32_t tileHeight =
        FSettings.tileHeight < 1 ? TColorConstraintSettings::defaultTileSize : FSettings.tileHeight;
    const int32_t colorsPerTile =
        FSettings.colorsPerTile < 1 ? TColorConstraintSettings::defaultColorsPerTile : FSettings.colorsPerTile;
    const int32_t limit = colorsPerTile - globalCount();
    const bool useColor0 = FSettings.useColor0InsteadOfTilePaletteColor0;
    const int32_t paletteCount = (256 + colorsPerTile - 1) / colorsPerTile;
    const int32_t width = frame.width();
    const int32_t height = frame.height();

    bool result = true;
    std::vector<uint8_t> pixels(size_t(std::min(tileWidth, width)));
    std::vector<uint8_t> marks(pixels.size());
    std::vector<int64_t> sums(static_cast<size_t>(paletteCount));
    // int64_t steps: a tile size near the integer limit must not wrap the loop variable.
    for (int64_t y = 0; y < height; y += tileHeight) {
        for (int64_t x = 0; x < width; x += tileWidth) {
            const TRectangle tile = TRectangle::fromValues(int32_t(x), int32_t(y), int32_t(std::min<int64_t>(tileWidth, width - x)),
                                                           int32_t(std::min<int64_t>(tileHeight, height - y)));
            const TRanking ranking = rankColors(frame, tile);
            if ((limit < 24 || FSettings.useTilePalettes) && ranking.rankedCount > limit) {
                markByRank(frame, indicator, tile, ranking, limit);
                result = false;
            }
            if (FSettings.useTilePalettes) {
                std::fill(sums.begin(), sums.end(), 0);
                for (int32_t index = 0; index < 256; ++index) {
                    if (ranking.rank[size_t(index)] == 0 || (useColor0 && index == 0))
                        continue;
                    sums[size_t(index / colorsPerTile)] += ranking.count[size_t(index)];
                }
                int32_t chosen = 0;
                int32_t used = 0;
                for (int32_t k = 0; k < paletteCount; ++k) {
                    if (sums[size_t(k)] > 0)
                        ++used;
                    if (sums[size_t(k)] > sums[size_t(chosen)])
                        chosen = k;
                }
                if (used > 1 || useColor0) {
                    for (int32_t row = tile.top; row < tile.top + tile.height; ++row) {
                        frame.getPixels(tile.left, row, pixels.data(), tile.width);
                        indicator.getPixels(tile.left, row, marks.data(), tile.width);
                        bool changed = false;
                        for (int32_t i = 0; i < tile.width; ++i) {
                            const int32_t p = pixels[size_t(i)];
                            bool bad;
                            if (useColor0 && p == 0)
                                bad = false;
                            else if (useColor0 && p % colorsPerTile == 0)
                                bad = true;
                            else
                                bad = p / colorsPerTile != chosen;
                            if (bad) {
                                marks[size_t(i)] = 1;
                                changed = true;
                            }
                        }
                        if (changed) {
                            indicator.setPixels(tile.left, row, marks.data(), tile.width);
                            result = false;
                        }
                    }
                }
            }
            if (x + tileWidth > width || y + tileHeight > height) {
                markArea(indicator, tile);
                result = false;
            }
        }
    }
    return result;
}
