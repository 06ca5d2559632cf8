/*
 * Marks in a bit map the pixels that match a start pixel, either across the clip rectangle or only
 * where they connect to it. Setup validates the settings, samples the start pixel and turns the
 * matching rules into one verdict table per layer, so that the scans need only table lookups. Both
 * scans then read pixels, mask and map through raw rows and rely on the size checks made in setup.
 * The map is result and working state at once: a marked pixel no longer counts as fillable, which
 * is what brings the connected scan to an end.
 */
#include "painting/FloodFillAreaDetector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"
#include "project/ProjectLayer.h"

namespace {

// A map's rows are padded to whole bytes; pixel x of a row is bit 128 shr (x mod 8) of byte x div 8.
inline bool bitAt(const uint8_t *row, int32_t x)
{
    // For x = 10 this reads byte 1 with the mask 0x80 shifted right by 2, which is 0x20.
    return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

int64_t rowStride(const TBooleanMap &map)
{
    // Rounds up to whole bytes: a width of 10 gives 17 / 8 = 2 bytes per row.
    return (int64_t(map.width()) + 7) / 8;
}

// Also turns down a missing frame and one without a pixel block, since the scans use the block's
// address unchecked.
bool hasSize(const TFrame *frame, int32_t width, int32_t height)
{
    return frame && frame->width() == width && frame->height() == height && frame->Picture.Address() != nullptr;
}

} // namespace

TFloodFillAreaDetector::TFloodFillAreaDetector() = default;
TFloodFillAreaDetector::~TFloodFillAreaDetector() = default;

TRectangle TFloodFillAreaDetector::process()
{
    if (!initializeStart())
        return TRectangle::emptyRectangle();
    if (FIsolate)
        fillConnectedArea();
    else
        fillMatchingPixels();
    // The queue may have grown large in a connected fill, so its memory is given back now and not
    // held until the detector dies.
    FPiecesToProcess.clear();
    FPiecesToProcess.shrink_to_fit();
    return FTouchedArea;
}

// The order matters: each check comes before the map is cleared, and the probes are built only
// after the start values they depend on are known.
bool TFloodFillAreaDetector::initializeStart()
{
    if (!FStartLayer || !FStartLayer->framePlanes())
        return false;
    const TFramePlanes &planes = *FStartLayer->framePlanes();
    const TRectangle layerRect = planes.getSizeAsRectangle();
    if (FClipRect.width == 0)
        FClipRect = layerRect;
    if (!FMap)
        return false;
    // A clip rectangle reaching past the layer would read beyond its frames.
    const TRectangle clip = layerRect.getOverlay(FClipRect);
    // The default start of (-1, -1) lies outside the layer and is turned down here.
    if (clip.isEmpty() || !clip.isInArea(FStartPosition))
        return false;
    if (FFrameIndex < 1 || FFrameIndex > planes.getFrameCount())
        return false;
    if (planes.width() != FMap->width() || planes.height() != FMap->height())
        return false;
    // From here on the rectangle lies within the layer, so the scans need no bounds checks beyond
    // its edges.
    FClipRect = clip;
    FWidth = planes.width();
    const int32_t height = planes.height();

    FTouchedArea = TRectangle::emptyRectangle();
    FStartColorFrame = nullptr;
    FStartAlphaFrame = nullptr;
    FStartLayerColorIndex = 0;
    FStartColorIndex = 0;
    FStartAlphaIndex = 0;
    FStartAlphaValue = 0;
    if (FLayersToTest.empty())
        FLayersToTest.push_back(FStartLayer);

    const bool bothPlanes = FPlanesToProcess.contains(fctIndexedColor) && FPlanesToProcess.contains(fctAlpha);
    // When alpha alone is processed, this is the alpha frame. The colour fields and colour probes
    // then work on alpha indices, and no separate alpha probes are built.
    FStartColorFrame = getLayerFrame(*FStartLayer, false);
    if (bothPlanes)
        FStartAlphaFrame = getLayerFrame(*FStartLayer, true);
    // Every sampled frame is read through raw rows, so each must exist with the map's size.
    if (!hasSize(FStartColorFrame, FWidth, height) || (bothPlanes && !hasSize(FStartAlphaFrame, FWidth, height)))
        return false;
    for (const TProjectLayer *layer : FLayersToTest) {
        if (!layer || !hasSize(getLayerFrame(*layer, false), FWidth, height))
            return false;
        if (bothPlanes && !hasSize(getLayerFrame(*layer, true), FWidth, height))
            return false;
        // The transparency test reads the alpha frame even when only colour is processed, so its
        // size is checked here as well. A layer without one is accepted.
        const TFrame *alphaFrame = layer->getShownFrame(fctAlpha, FFrameIndex);
        if (alphaFrame && !hasSize(alphaFrame, FWidth, height))
            return false;
    }

    const int32_t sx = FStartPosition.x;
    const int32_t sy = FStartPosition.y;
    // Two indices are kept: the start layer's own pixel, and the one seen through all sampled
    // layers. Comparing them later tells whether the start layer itself supplies the start colour.
    FStartLayerColorIndex = FStartColorFrame->getPixel(sx, sy);
    FStartColorIndex = getCompositeIndex(sx, sy, false);
    const TRGBTableEntry start = FStartColorFrame->getRgbTableEntry(FStartColorIndex);
    FStartRed = start.red;
    FStartGreen = start.green;
    FStartBlue = start.blue;
    if (FStartAlphaFrame) {
        FStartAlphaIndex = getCompositeIndex(sx, sy, true);
        // The alpha level is taken from the red channel of the table entry, and the alpha
        // tolerance test compares the same channel.
        FStartAlphaValue = FStartAlphaFrame->getRgbTableEntry(FStartAlphaIndex).red;
    }

    buildProbes();
    FMapStride = rowStride(*FMap);
    // A mask of the map's size is read through its rows; any other goes through getValue, which
    // reads pixels outside it as clear.
    FMaskBits = FMask && FMask->width() == FMap->width() && FMask->height() == FMap->height()
                    ? FMask->memory().Address()
                    : nullptr;
    // The shortcut needs one colour probe, no alpha probes, and a mask that is absent or readable
    // by rows. It points into the probe vector, which must not change while the scan runs.
    FSingleProbe = FColorProbes.size() == 1 && FAlphaProbes.empty() && (!FMask || FMaskBits) ? &FColorProbes[0]
                                                                                             : nullptr;
    FSinglePassWord = 0;
    FHasSinglePassWord = false;
    if (FSingleProbe) {
        // Counts the indices that pass. If index 5 is the only one, the word becomes
        // 0x0505050505050505; as its bytes are all equal, byte order plays no part.
        int32_t passing = 0;
        int32_t index = 0;
        for (int32_t v = 0; v < 256; ++v)
            if (FSingleProbe->verdict[v] == lvPass) {
                ++passing;
                index = v;
            }
        FHasSinglePassWord = passing == 1;
        FSinglePassWord = uint64_t(index) * 0x0101010101010101ull;
    }
    // Cleared last, so a start turned down above leaves the caller's map as it was.
    FMap->clear();
    return true;
}

const TFrame *TFloodFillAreaDetector::getLayerFrame(const TProjectLayer &layer, bool alphaSide) const
{
    // With alpha as the only plane, both values of alphaSide lead to the alpha frame.
    const bool alphaOnly = FPlanesToProcess.contains(fctAlpha) && !FPlanesToProcess.contains(fctIndexedColor);
    if (alphaSide || alphaOnly)
        return layer.getShownFrame(fctAlpha, FFrameIndex);
    return layer.getShownFrame(fctIndexedColor, FFrameIndex);
}

bool TFloodFillAreaDetector::isLayerPixelTransparent(const TProjectLayer &layer, int32_t x, int32_t y) const
{
    // An alpha frame takes precedence: its index 0 means transparent and the transparent colour is
    // not consulted. The colour index decides only for layers without alpha.
    if (const TFrame *alphaFrame = layer.getShownFrame(fctAlpha, FFrameIndex))
        return alphaFrame->getPixel(x, y) == 0;
    const TFrame *colorFrame = layer.getShownFrame(fctIndexedColor, FFrameIndex);
    return colorFrame && colorFrame->getPixel(x, y) == layer.transparentColor();
}

int32_t TFloodFillAreaDetector::getCompositeIndex(int32_t x, int32_t y, bool alphaSide) const
{
    // The first layer in list order that is not transparent here supplies the index, so the order
    // of the list matters.
    for (const TProjectLayer *layer : FLayersToTest) {
        if (isLayerPixelTransparent(*layer, x, y))
            continue;
        if (const TFrame *frame = getLayerFrame(*layer, alphaSide))
            return frame->getPixel(x, y);
    }
    // All sampled layers are transparent at this pixel, so the start layer's own index stands in,
    // even if it is the transparent one.
    const TFrame *own = getLayerFrame(*FStartLayer, alphaSide);
    return own ? own->getPixel(x, y) : 0;
}

// Whether a layer passes, fails or is skipped depends only on its own index at the pixel, so the
// rules are worked out once per index and the scan only looks them up.
void TFloodFillAreaDetector::buildProbes()
{
    // Lets a fill start on a transparent pixel. If the start layer holds its transparent index 0
    // and no other layer covers it, both indices are 0 and the layer is exempt from skipping. If
    // another layer shows 12 there, the start layer's transparent pixels are skipped and the other
    // layers decide.
    const bool startLayerTakesPart = FStartLayerColorIndex == FStartColorIndex;
    FColorProbes.clear();
    FAlphaProbes.clear();
    for (const TProjectLayer *layer : FLayersToTest) {
        const bool exempt = layer == FStartLayer && startLayerTakesPart;
        TLayerProbe color;
        color.frame = getLayerFrame(*layer, false);
        const int32_t transparent = layer->transparentColor();
        // The first rule that applies wins: transparency, then the stop colour, then equality with
        // the start index, then tolerance. With a stop colour set, the start colour and the
        // tolerance are therefore not consulted for colour.
        for (int32_t v = 0; v < 256; ++v) {
            uint8_t verdict;
            if (v == transparent && !exempt) {
                verdict = lvSkip;
            } else if (FStopColor != -1) {
                verdict = v != FStopColor ? lvPass : lvFail;
            } else if (v == FStartColorIndex) {
                verdict = lvPass;
            } else if (FTolerance >= 1 && v != transparent) {
                // The entry comes from this layer's own table, so equal colours can match under
                // different indices.
                const TRGBTableEntry e = color.frame->getRgbTableEntry(v);
                // The mean is cut to a whole number: channel differences of 10, 4 and 3 give 17 /
                // 3 = 5 and still pass a tolerance of 5.
                const int32_t difference =
                    (std::abs(e.red - FStartRed) + std::abs(e.green - FStartGreen) + std::abs(e.blue - FStartBlue)) / 3;
                verdict = difference <= FTolerance ? lvPass : lvFail;
            } else {
                verdict = lvFail;
            }
            color.verdict[v] = verdict;
        }
        FColorProbes.push_back(color);

        // The alpha probes thus number either none or one for each sampled layer.
        if (!FStartAlphaFrame)
            continue;
        TLayerProbe alpha;
        alpha.frame = getLayerFrame(*layer, true);
        // With tolerance 0 the indices must be equal; otherwise the levels are compared, so a
        // start level of 200 with tolerance 10 accepts 190 to 210. The stop colour has no
        // influence here.
        for (int32_t a = 0; a < 256; ++a) {
            uint8_t verdict;
            if (a == 0 && !exempt)
                verdict = lvSkip;
            else if (FTolerance == 0)
                verdict = a == FStartAlphaIndex ? lvPass : lvFail;
            else
                verdict = std::abs(int32_t(FStartAlphaValue) - int32_t(alpha.frame->getRgbTableEntry(a).red)) <=
                                  FTolerance
                              ? lvPass
                              : lvFail;
            alpha.verdict[a] = verdict;
        }
        FAlphaProbes.push_back(alpha);
    }
}

// One failing layer rejects the pixel and skipped layers have no say. Skip and pass match, pass
// and fail do not, and neither do skipped layers alone. One offset serves all frames because setup
// checked that they have equal sizes.
bool TFloodFillAreaDetector::probesMatch(const std::vector<TLayerProbe> &probes, int64_t offset) const
{
    bool examined = false;
    for (const TLayerProbe &probe : probes) {
        switch (probe.verdict[probe.frame->Picture.Address()[offset]]) {
        case lvFail:
            return false;
        case lvPass:
            examined = true;
            break;
        default:
            break;
        }
    }
    return examined;
}

// Expects coordinates inside the clip rectangle. The cheap bit tests come first, and a pixel
// already marked in the map is refused.
bool TFloodFillAreaDetector::isFillable(int32_t x, int32_t y) const
{
    if (FMaskBits) {
        if (!bitAt(FMaskBits + y * FMapStride, x))
            return false;
    } else if (FMask && !FMask->getValue(x, y)) {
        return false;
    }
    if (bitAt(FMap->memory().Address() + y * FMapStride, x))
        return false;
    // Widened before multiplying, so that the offset of a large frame does not overflow 32 bits.
    const int64_t offset = int64_t(y) * FWidth + x;
    if (!probesMatch(FColorProbes, offset))
        return false;
    return FAlphaProbes.empty() || probesMatch(FAlphaProbes, offset);
}

void TFloodFillAreaDetector::fillMatchingPixels()
{
    // The bounds begin at the start pixel, so the result contains it even if the mask excludes it.
    int32_t minX = FStartPosition.x;
    int32_t minY = FStartPosition.y;
    int32_t maxX = minX;
    int32_t maxY = minY;
    const int32_t right = FClipRect.getRight();
    for (int32_t y = FClipRect.top; y <= FClipRect.getBottom(); ++y) {
        int32_t x = FClipRect.left;
        while (x <= right) {
            if (!isFillable(x, y)) {
                ++x;
                continue;
            }
            // Pixels are marked by runs: if 3 to 7 are fillable, x stops at 8, the run is 8 - 3 =
            // 5 long and its last pixel is x - 1.
            const int32_t runStart = x;
            while (x <= right && isFillable(x, y))
                ++x;
            FMap->fill(runStart, y, x - runStart, true);
            minX = std::min(minX, runStart);
            maxX = std::max(maxX, x - 1);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    FTouchedArea = TRectangle::fromDots(minX, minY, maxX, maxY);
}

void TFloodFillAreaDetector::fillConnectedArea()
{
    // Asked through getValue because a mask of another size has no row pointer. The touched area
    // is still empty at this point.
    if (FMask && !FMask->getValue(FStartPosition.x, FStartPosition.y))
        return;
    // The start pixel is taken without a test.
    TSpan first{FStartPosition.x, FStartPosition.x, FStartPosition.y};
    // Only pixels beyond the span's ends are tested, so the start pixel is taken even when its own
    // index would fail, as it does if it equals the stop colour.
    extendSpan(first);
    FPiecesToProcess.push_back(first);
    markSpan(first);

    int32_t minX = first.left;
    int32_t maxX = first.right;
    int32_t minY = first.y;
    int32_t maxY = first.y;
    const int32_t top = FClipRect.top;
    const int32_t bottom = FClipRect.getBottom();
    // Spans are marked when they are queued, not when they are taken out. No pixel can enter the
    // queue twice, and the loop ends once no clear fillable pixel touches the region.
    while (!FPiecesToProcess.empty()) {
        const TSpan span = FPiecesToProcess.front();
        FPiecesToProcess.pop_front();
        minX = std::min(minX, span.left);
        maxX = std::max(maxX, span.right);
        minY = std::min(minY, span.y);
        maxY = std::max(maxY, span.y);
        if (span.y > top)
            scanNeighbourRow(span, -1);
        if (span.y < bottom)
            scanNeighbourRow(span, +1);
    }
    FTouchedArea = TRectangle::fromDots(minX, minY, maxX, maxY);
}

// Grows the span in both directions within the clip rectangle but does not mark it; the caller
// does that afterwards. The pixels already in the span are expected to be fillable.
void TFloodFillAreaDetector::extendSpan(TSpan &span) const
{
    if (FSingleProbe) {
        // One colour layer, no alpha: a pixel is fillable when its index passes, the map is clear
        // there and the mask (if any) is set.
        const uint8_t *pixels = FSingleProbe->frame->Picture.Address() + int64_t(span.y) * FWidth;
        const uint8_t *verdict = FSingleProbe->verdict;
        const uint8_t *mapRow = FMap->memory().Address() + span.y * FMapStride;
        const uint8_t *maskRow = FMaskBits ? FMaskBits + span.y * FMapStride : nullptr;
        const auto fillable = [&](int32_t x) {
            return verdict[pixels[x]] == lvPass && !bitAt(mapRow, x) && (!maskRow || bitAt(maskRow, x));
        };
        while (span.left > FClipRect.left && fillable(span.left - 1))
            --span.left;
        const int32_t right = FClipRect.getRight();
        int32_t x = span.right + 1;
        // The block test applies only at byte boundaries, where one map byte covers exactly the
        // eight pixels compared. With right = 30, the block at 16 qualifies, but from 24 on pixels
        // are tested singly because 24 + 7 exceeds 30.
        while (x <= right) {
            // Where one index alone passes, eight pixels of a clear map byte are compared at once.
            if (FHasSinglePassWord && (x & 7) == 0 && x + 7 <= right && mapRow[x >> 3] == 0 &&
                (!maskRow || maskRow[x >> 3] == 0xFF)) {
                uint64_t word;
                // Copied because the pixel address need not be aligned for a 64-bit read.
                std::memcpy(&word, pixels + x, sizeof(word));
                if (word == FSinglePassWord) {
                    x += 8;
                    continue;
                }
            }
            // A block that differs ends up here too, and the single tests find where in it the
            // span stops.
            if (!fillable(x))
                break;
            ++x;
        }
        // x is the first pixel not taken; if nothing was added, the right end keeps its value.
        span.right = x - 1;
        return;
    }
    while (span.left > FClipRect.left && isFillable(span.left - 1, span.y))
        --span.left;
    const int32_t right = FClipRect.getRight();
    while (span.right < right && isFillable(span.right + 1, span.y))
        ++span.right;
}

// The caller ensures that the row lies inside the clip rectangle. Pieces must begin under the span
// itself, so diagonal contact does not connect, but each piece may then grow past the span's ends.
void TFloodFillAreaDetector::scanNeighbourRow(const TSpan &span, int32_t direction)
{
    const int32_t y = span.y + direction;
    const uint8_t *mapRow = FMap->memory().Address() + y * FMapStride;
    const uint8_t *pixels = FSingleProbe ? FSingleProbe->frame->Picture.Address() + int64_t(y) * FWidth : nullptr;
    const uint8_t *maskRow = FMaskBits ? FMaskBits + y * FMapStride : nullptr;
    int32_t x = span.left;
    while (x <= span.right) {
        // Whole bytes of already taken pixels are stepped over at once: in a large region every
        // row is scanned again from both of its neighbours.
        if ((x & 7) == 0 && mapRow[x >> 3] == 0xFF) {
            // This may pass the span's right end, which simply ends the loop.
            x += 8;
            continue;
        }
        const bool fillable = pixels ? FSingleProbe->verdict[pixels[x]] == lvPass && !bitAt(mapRow, x) &&
                                           (!maskRow || bitAt(maskRow, x))
                                     : isFillable(x, y);
        if (!fillable) {
            ++x;
            continue;
        }
        // Only a piece found at the span's left end can grow to the left. For a span of 10 to 20,
        // a hit at 10 may become 4 to 13, and the search goes on at 14.
        TSpan piece{x, x, y};
        extendSpan(piece);
        FPiecesToProcess.push_back(piece);
        markSpan(piece);
        x = piece.right + 1;
    }
}

void TFloodFillAreaDetector::markSpan(const TSpan &span)
{
    // Both ends are inclusive: 4 to 13 is 13 - 4 + 1 = 10 pixels.
    FMap->fill(span.left, span.y, span.right - span.left + 1, true);
}
