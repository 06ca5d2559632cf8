/*
 * Builds a result frame by looking up, for each of its pixels, the source position stored in a
 * transformation map. Both mappers follow the same path: the frames are fetched and the target is
 * filled with the background, then an absent or empty map leads to a plain copy, and otherwise the
 * map is walked row by row through two row buffers that are written to the target. One mapper
 * takes a single source pixel, the other blends four and matches the blend to the target's
 * palette. The map's own code keeps its size and its entry block in step, also when memory runs
 * out.
 */
#include "image/TransformationMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "image/ColorTable.h"
#include "image/Frame.h"
#include "image/FrameFlattener.h"
#include "image/FramePlanes.h"

namespace {

// The frames one transform call works on, after the common preparation.
struct TMapperFrames {
    // The frames are borrowed from the two providers; nothing here frees them.
    TFrame *sourceColor = nullptr;
    // Only when both the source and the target have an alpha plane.
    TFrame *sourceAlpha = nullptr;
    TFrame *targetColor = nullptr;
    // Set together with sourceAlpha, so code that finds sourceAlpha non-null may use this one
    // without a test of its own.
    TFrame *targetAlpha = nullptr;
    // A palette index, or -1 for none, which is why it is kept wider than a byte.
    int32_t transparentColor = -1;
    int32_t maxX = -1;
    int32_t maxY = -1;
};

// Fetches the frames and clears the target to the background: the transparent colour taken as
// a byte (so -1 fills with 255) and, where alpha takes part, alpha 0 with the source's alpha
// palette. False when a colour frame is missing.
bool prepareFrames(IFrameProvider &sourceFrames, TFramePlanes &targetFrames, int32_t targetFrameIndex,
                   TMapperFrames &frames)
{
    frames.transparentColor = sourceFrames.getTransparentColorIndex();
    frames.sourceColor = sourceFrames.getFrame(fctIndexedColor);
    frames.targetColor = targetFrames.getFrame(fctIndexedColor, targetFrameIndex);
    // Leaves before anything is written, so the target is untouched when a colour frame is
    // missing.
    if (!frames.sourceColor || !frames.targetColor)
        return false;
    TFrame *sourceAlpha = sourceFrames.getFrame(fctAlpha);
    // The target is asked whether it has an alpha plane before a frame is requested from it. If
    // that frame is still null, sourceAlpha stays null and the whole transform runs on colour
    // alone.
    if (sourceAlpha && targetFrames.contains(fctAlpha)) {
        frames.targetAlpha = targetFrames.getFrame(fctAlpha, targetFrameIndex);
        if (frames.targetAlpha)
            frames.sourceAlpha = sourceAlpha;
    }
    // Reads are clamped to the frame actually handed out.
    frames.maxX = frames.sourceColor->width() - 1;
    // The last valid column and row; an empty frame gives -1 here, which canMap refuses.
    frames.maxY = frames.sourceColor->height() - 1;
    // The fill comes before any look at the map, so a transform that stops at canMap leaves a
    // plain background and no old pixels.
    frames.targetColor->fill(uint8_t(frames.transparentColor));
    if (frames.sourceAlpha) {
        frames.targetAlpha->fill(0);
        frames.targetAlpha->setPalette(frames.sourceAlpha->getRgbTablePtr(), fpsOverrideBackup);
    }
    return true;
}

// The source has pixels to read and the map describes at least one result pixel.
bool canMap(const TMapperFrames &frames, const TTransFormationMap &map)
{
    // The row loops index the source without further tests, so both limits must be at least 0 and
    // each block in use must exist. With a limit of -1, clampToIndex could return -1 and the read
    // would start before the block.
    return frames.maxX >= 0 && frames.maxY >= 0 && frames.sourceColor->Picture.Address() != nullptr &&
           (!frames.sourceAlpha || frames.sourceAlpha->Picture.Address() != nullptr) && !map.isEmpty() &&
           map.map() != nullptr;
}

// Clamps in floating point first, so that huge, infinite or NaN positions never reach an integer
// conversion; NaN counts as 0.
int32_t clampToIndex(float value, int32_t maxIndex)
{
    // Written as a negation because every comparison with NaN is false: NaN takes this branch
    // along with zero and negative values.
    if (!(value > 0))
        return 0;
    if (value >= float(maxIndex))
        return maxIndex;
    return int32_t(value);
}

// Halves away from zero, limited to a byte.
uint8_t roundToByte(float value)
{
    // Rounding comes before the limits, so 2.5 gives 3 and 254.6 gives 255, while a sum slightly
    // above 255 from float error cannot wrap round to 0.
    const float rounded = std::round(value);
    if (!(rounded > 0))
        return 0;
    if (rounded >= 255)
        return 255;
    return uint8_t(rounded);
}

} // namespace

// --- map ------------------------------------------------------------------------------------------

TTransFormationMap::~TTransFormationMap()
{
    releaseMap();
}

bool TTransFormationMap::setSize(int32_t width, int32_t height)
{
    // The existing entries stay with their old values, so a provider has to refill them even if
    // the size did not change.
    if (width == FWidth && height == FHeight)
        return true;
    // The new block is obtained before the old one is given up. A failure therefore leaves the map
    // as it was, at the price of both blocks existing for a moment.
    TMemory entries;
    if (width > 0 && height > 0) {
        const int64_t count = int64_t(width) * height;
        constexpr int64_t entryBytes = int64_t(sizeof(TTransFormationMapEntry));
        // The product is checked by division, since multiplying first could already overflow;
        // Resize only sees a byte count that fits in 64 bits.
        if (count > std::numeric_limits<int64_t>::max() / entryBytes - 8 || !entries.Resize(count * entryBytes))
            return false;
    }
    // After the swap the local holds the old entries and takes them with it at the end of the
    // function.
    FEntries.swap(entries);
    FWidth = width;
    FHeight = height;
    return true;
}

void TTransFormationMap::reset()
{
    releaseMap();
}

void TTransFormationMap::releaseMap()
{
    // A size without entries, such as 0 x 5 set through setSize, is kept here; isEmpty is true for
    // it all the same.
    if (!FEntries.Address())
        return;
    TMemory none;
    FEntries.swap(none);
    FWidth = 0;
    FHeight = 0;
}

// --- nearest neighbour ----------------------------------------------------------------------------

void TNearestNeighbourTransformationMapper::transform(ITransformationProvider &transformationProvider,
                                                      IFrameProvider &sourceFrames, TFramePlanes &targetFrames,
                                                      int32_t targetFrameIndex)
{
    TMapperFrames frames;
    if (!prepareFrames(sourceFrames, targetFrames, targetFrameIndex, frames))
        return;
    // Indexes are copied unchanged by this mapper, so they keep their meaning only under the
    // source's palette.
    frames.targetColor->setPalette(frames.sourceColor->getRgbTablePtr(), fpsOverrideBackup);

    const TTransFormationMap *map = transformationProvider.getTransFormationMap();
    if (!map || map->isEmpty()) {
        // A pure move: the part of the source inside the limit, unchanged.
        const TRectangle limit = transformationProvider.getTargetLimit();
        TRectangle area = frames.sourceColor->getRectangle();
        if (!limit.isEmpty()) {
            // A negative position means the result starts left of or above the project, so that
            // part of the source is skipped. With position (-30, 0) and a limit of 100 x 80, the
            // area read is 100 x 80 starting at source column 30, and it lands at 0, 0 in the
            // target.
            const TPoint position = transformationProvider.getTargetPosition();
            area = TRectangle::fromValues(0, 0, limit.width, limit.height);
            if (position.x < 0)
                area.move(-position.x, 0);
            if (position.y < 0)
                area.move(0, -position.y);
        }
        frames.sourceColor->copyTo(frames.targetColor, area, 0, 0);
        if (frames.sourceAlpha)
            frames.sourceAlpha->copyTo(frames.targetAlpha, area, 0, 0);
        return;
    }
    // The target keeps the background filled in by prepareFrames.
    if (!canMap(frames, *map))
        return;

    const int32_t mapWidth = map->width();
    // The map may have more rows than the target frame; the surplus is not visited.
    const int32_t rows = std::min(map->height(), frames.targetColor->height());
    const int32_t sourceWidth = frames.sourceColor->width();
    const uint8_t *sourceColor = frames.sourceColor->Picture.Address();
    const uint8_t *sourceAlpha = frames.sourceAlpha ? frames.sourceAlpha->Picture.Address() : nullptr;
    std::vector<uint8_t> colorRow(static_cast<size_t>(mapWidth));
    std::vector<uint8_t> alphaRow(static_cast<size_t>(mapWidth));
    for (int32_t y = 0; y < rows; ++y) {
        // Both buffers are reset for every row, because pixels without a source are skipped below
        // and would otherwise show the row above. The full row is then written, background
        // included.
        std::fill(colorRow.begin(), colorRow.end(), uint8_t(frames.transparentColor));
        std::fill(alphaRow.begin(), alphaRow.end(), uint8_t(0));
        // The row offset is computed in 64 bits: in a map 70000 wide, row 70000 starts at entry
        // 4,900,000,000, beyond a 32-bit integer.
        const TTransFormationMapEntry *entry = map->map() + int64_t(y) * mapWidth;
        for (int32_t x = 0; x < mapWidth; ++x, ++entry) {
            // Only x carries the "no source" mark; a NaN in y alone is read as row 0 by
            // clampToIndex.
            if (std::isnan(entry->x))
                continue;
            // In a source 10 pixels wide, 4.6 reads column 5, -0.4 reads column 0, and 9.7 rounds
            // to 10 and is clamped to 9.
            const int32_t sx = clampToIndex(std::round(entry->x), frames.maxX);
            const int32_t sy = clampToIndex(std::round(entry->y), frames.maxY);
            const int64_t offset = int64_t(sy) * sourceWidth + sx;
            colorRow[size_t(x)] = sourceColor[offset];
            if (sourceAlpha)
                alphaRow[size_t(x)] = sourceAlpha[offset];
        }
        frames.targetColor->setPixels(0, y, colorRow.data(), mapWidth);
        if (frames.sourceAlpha)
            frames.targetAlpha->setPixels(0, y, alphaRow.data(), mapWidth);
    }
}

// --- bilinear -------------------------------------------------------------------------------------

TBilinearTransformationMapper::TBilinearTransformationMapper() : FTargetColorTable(std::make_unique<TColorTable>()) {}

// Defined here because the header only forward-declares TColorTable, and the unique_ptr needs the
// complete type to delete it.
TBilinearTransformationMapper::~TBilinearTransformationMapper() = default;

void TBilinearTransformationMapper::transform(ITransformationProvider &transformationProvider,
                                              IFrameProvider &sourceFrames, TFramePlanes &targetFrames,
                                              int32_t targetFrameIndex)
{
    TMapperFrames frames;
    if (!prepareFrames(sourceFrames, targetFrames, targetFrameIndex, frames))
        return;
    // Colours are averaged in the source palette and matched into the target's own.
    FTargetColorTable->setPalette(frames.targetColor->getRgbTablePtr());

    const TTransFormationMap *map = transformationProvider.getTransFormationMap();
    if (!map || map->isEmpty()) {
        frames.sourceColor->copyTo(frames.targetColor, 0, 0);
        if (frames.sourceAlpha)
            frames.sourceAlpha->copyTo(frames.targetAlpha, 0, 0);
        return;
    }
    if (!canMap(frames, *map))
        return;

    const int32_t t = frames.transparentColor;
    // Without a transparent colour no sample can be a gap, and the borrowing step below is
    // skipped.
    const bool hasTransparent = t != -1;
    const TRGBTable8 &palette = *frames.sourceColor->getRgbTablePtr();
    const int32_t mapWidth = map->width();
    const int32_t rows = std::min(map->height(), frames.targetColor->height());
    const int32_t sourceWidth = frames.sourceColor->width();
    const uint8_t *sourceColor = frames.sourceColor->Picture.Address();
    const uint8_t *sourceAlpha = frames.sourceAlpha ? frames.sourceAlpha->Picture.Address() : nullptr;
    std::vector<uint8_t> colorRow(static_cast<size_t>(mapWidth));
    std::vector<uint8_t> alphaRow(static_cast<size_t>(mapWidth));
    for (int32_t y = 0; y < rows; ++y) {
        std::fill(colorRow.begin(), colorRow.end(), uint8_t(t));
        std::fill(alphaRow.begin(), alphaRow.end(), uint8_t(0));
        const TTransFormationMapEntry *entry = map->map() + int64_t(y) * mapWidth;
        for (int32_t x = 0; x < mapWidth; ++x, ++entry) {
            const float fx = entry->x;
            const float fy = entry->y;
            if (std::isnan(fx))
                continue;
            // The truncated position is the upper-left of the four samples; the fraction lost here
            // returns as the weights below.
            const int32_t e = clampToIndex(std::trunc(fx), frames.maxX);
            const int32_t f = clampToIndex(std::trunc(fy), frames.maxY);
            // On the last column or row the neighbour is the pixel itself, so the reads stay
            // inside the frame.
            const int32_t h = e == frames.maxX ? e : e + 1;
            const int32_t g = f == frames.maxY ? f : f + 1;
            // The weight of the nearer column and row. For (2.25, 5.5), e is 2 and f is 5, so wx
            // is 0.75 and wy is 0.5, giving w00 = w01 = 0.375 and w10 = w11 = 0.125. A negative
            // position has no fraction and counts fully for index 0. Beyond the last column both
            // columns are the same pixel, so the weights still add up to its plain value.
            const float wx = 1.0f - std::max(0.0f, fx - float(e));
            const float wy = 1.0f - std::max(0.0f, fy - float(f));
            const float w00 = wx * wy;
            const float w01 = wx * (1.0f - wy);
            const float w10 = (1.0f - wx) * wy;
            const float w11 = (1.0f - wx) * (1.0f - wy);
            // In the two-digit suffixes the first digit is the step in x and the second the step
            // in y.
            const int64_t o00 = int64_t(f) * sourceWidth + e;
            const int64_t o01 = int64_t(g) * sourceWidth + e;
            const int64_t o10 = int64_t(f) * sourceWidth + h;
            const int64_t o11 = int64_t(g) * sourceWidth + h;
            int32_t p00 = sourceColor[o00];
            int32_t p01 = sourceColor[o01];
            int32_t p10 = sourceColor[o10];
            int32_t p11 = sourceColor[o11];
            if (hasTransparent) {
                // A transparent sample borrows a neighbour's colour, so that edges do not fade
                // towards the transparent colour's palette entry.
                if (p00 == t)
                    p00 = p10 != t ? p10 : (p11 == t ? t : p01);
                if (p10 == t)
                    p10 = p00 != t ? p00 : (p11 == t ? t : p01);
                if (p01 == t)
                    p01 = p11 != t ? p11 : (p10 == t ? t : p00);
                if (p11 == t)
                    p11 = p01 != t ? p01 : (p00 == t ? t : p10);
                if (p00 == t)
                    continue; // every sample transparent: the background stays
            }
            const TRGBTableEntry &c00 = palette[size_t(p00)];
            const TRGBTableEntry &c01 = palette[size_t(p01)];
            const TRGBTableEntry &c10 = palette[size_t(p10)];
            const TRGBTableEntry &c11 = palette[size_t(p11)];
            // The weights add up to 1, so equal colours come out unchanged. With the weights
            // 0.375, 0.375, 0.125, 0.125 and reds of 100, 100, 200, 200 the result is 125.
            const uint8_t r = roundToByte(w00 * c00.red + w01 * c01.red + w10 * c10.red + w11 * c11.red);
            const uint8_t gr = roundToByte(w00 * c00.green + w01 * c01.green + w10 * c10.green + w11 * c11.green);
            const uint8_t b = roundToByte(w00 * c00.blue + w01 * c01.blue + w10 * c10.blue + w11 * c11.blue);
            // A blended colour is rarely a palette entry itself, so the closest one is looked up
            // in the table loaded from the target's palette at the start of this call.
            colorRow[size_t(x)] = FTargetColorTable->getNearestColor(r, gr, b, t);
            // Alpha is read at the four original offsets. Borrowing replaced colour indexes only,
            // so a transparent sample still contributes its own alpha to the edge.
            if (sourceAlpha)
                alphaRow[size_t(x)] = roundToByte(w00 * sourceAlpha[o00] + w01 * sourceAlpha[o01] +
                                                  w10 * sourceAlpha[o10] + w11 * sourceAlpha[o11]);
        }
        frames.targetColor->setPixels(0, y, colorRow.data(), mapWidth);
        if (frames.sourceAlpha)
            frames.targetAlpha->setPixels(0, y, alphaRow.data(), mapWidth);
    }
}
