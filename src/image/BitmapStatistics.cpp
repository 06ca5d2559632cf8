/*
 * Counts how often each palette index occurs in frames, frame containers and tile libraries, and
 * derives usage flags, an order by use and the runs of free indices. Frame updates add to shared
 * counters and then refresh the flags, while sorting and the search for free runs happen on
 * request. Sorting moves the counts away from their own indices, so updates and swaps have to come
 * before it. Tile libraries are reached through a provider held in one global pointer.
 */
#include "image/BitmapStatistics.h"

#include <algorithm>
#include <utility>

#include "image/FrameContainer.h"
#include "image/Frame.h"

namespace {
ITileSheetProvider *registeredTileSheetProvider = nullptr;
} // namespace

ITileSheetProvider *tileSheetProvider()
{
    return registeredTileSheetProvider;
}

ITileSheetProvider *setTileSheetProvider(ITileSheetProvider *provider)
{
    ITileSheetProvider *previous = registeredTileSheetProvider;
    registeredTileSheetProvider = provider;
    return previous;
}

TBitmapStatistics::TBitmapStatistics()
{
    reset();
}

TBitmapStatistics::TBitmapStatistics(int32_t transparentColorToIgnore)
    : FTransparentColor(transparentColorToIgnore), FIgnoreTransparentColor(true)
{
    reset();
}

// FUnusedBlocks and the transparent colour settings stay as they are; the blocks change only in
// detectedUnusedBlocks.
void TBitmapStatistics::reset()
{
    FColorCounts.fill(0);
    FUsedColors.fill(false);
    FUnusedColors.fill(true);
    for (size_t i = 0; i < 256; ++i)
        FSortedIndices[i] = int32_t(i);
    FUsedColorCount = 0;
    upToDate = false;
}

// With countUsed false the flags are renewed but FUsedColorCount keeps its value.
void TBitmapStatistics::deriveFlags(bool countUsed)
{
    if (countUsed)
        FUsedColorCount = 0;
    for (size_t i = 0; i < 256; ++i) {
        FUsedColors[i] = FColorCounts[i] != 0;
        FUnusedColors[i] = !FUsedColors[i];
        if (countUsed && FUsedColors[i])
            ++FUsedColorCount;
    }
}

void TBitmapStatistics::update(const TFrame *frame)
{
    if (!frame)
        return;
    const int32_t width = frame->width();
    // A frame whose allocation failed has no pixels to count.
    const int32_t height = frame->Picture.size() < int64_t(width) * frame->height() ? 0 : frame->height();
    // Out of reach of any index when nothing is to be left out.
    const int32_t skipped = FIgnoreTransparentColor ? FTransparentColor : -1;
    // Holds one row of at most maxFrameSize pixels, so a frame must not be wider than that.
    uint8_t row[TFrame::maxFrameSize];
    for (int32_t y = 0; y < height && width > 0; ++y) {
        frame->getPixels(0, y, row, width);
        for (int32_t x = 0; x < width; ++x)
            if (row[x] != skipped)
                ++FColorCounts[row[x]];
    }
    deriveFlags(true);
}

void TBitmapStatistics::update(const TFrameContainer *frameContainer)
{
    if (!frameContainer || frameContainer->getFrameCount() < 0)
        return;
    // The upper bound is inclusive: a frame count of 3 visits entries 0, 1, 2 and 3.
    for (int32_t i = 0; i <= frameContainer->getFrameCount(); ++i)
        update(frameContainer->getFrame(i));
}

void TBitmapStatistics::update(ITileLibrary *tileLibrary)
{
    if (!tileLibrary || !registeredTileSheetProvider)
        return;
    if (registeredTileSheetProvider->addTileColors(*tileLibrary, *this))
        return;
    const std::unique_ptr<TFrame> sheet = registeredTileSheetProvider->createTileColorSheet(*tileLibrary);
    if (!sheet || sheet->Picture.size() < int64_t(sheet->width()) * sheet->height()) {
        // Without the sheet nothing tells which colours the tiles use: every colour counts as
        // used, so that nothing takes a slot a tile needs.
        for (int32_t &count : FColorCounts)
            count = std::max(count, 1);
        deriveFlags(true);
        return;
    }
    update(sheet.get());
}

void TBitmapStatistics::applySwap(const TIntArray8 &swapMap)
{
    // The loop overwrites counts that later entries still need, hence the copy. With swapMap[2] =
    // 5, swapMap[5] = 2 and counts 7 and 9 there, index 2 ends with 9 and index 5 with 7. Map
    // entries outside 0 to 255 leave their count alone.
    const TIntArray8 old = FColorCounts;
    for (size_t i = 0; i < 256; ++i) {
        const int32_t from = swapMap[i];
        if (from >= 0 && from <= 255 && from != int32_t(i))
            FColorCounts[i] = old[size_t(from)];
    }
    deriveFlags(false);
}

// Exchanges counts and FSortedIndices in step. The used flags are not moved and stay in palette
// order.
void TBitmapStatistics::sort()
{
    for (size_t i = 0; i < 255; ++i)
        for (size_t j = i + 1; j < 256; ++j)
            if (FColorCounts[i] < FColorCounts[j]) {
                std::swap(FColorCounts[i], FColorCounts[j]);
                std::swap(FSortedIndices[i], FSortedIndices[j]);
            }
}

void TBitmapStatistics::detectedUnusedBlocks()
{
    FUnusedBlocks.clear();
    int32_t start = -1;
    // Runs one step past the last index and treats 256 as used, which closes a run that reaches
    // 255: indices 250 to 255 unused give the block 250, 255, length 6.
    for (int32_t i = 0; i <= 256; ++i) {
        const bool unused = i < 256 && !FUsedColors[size_t(i)];
        if (unused && start < 0)
            start = i;
        if (!unused && start >= 0) {
            FUnusedBlocks.push_back(TRange{start, i - 1, i - start});
            start = -1;
        }
    }
    if (FUnusedBlocks.size() < 2)
        return;
    for (size_t j = 0; j + 1 < FUnusedBlocks.size(); ++j)
        for (size_t k = j; k < FUnusedBlocks.size(); ++k)
            if (FUnusedBlocks[j].length < FUnusedBlocks[k].length)
                std::swap(FUnusedBlocks[j], FUnusedBlocks[k]);
}
