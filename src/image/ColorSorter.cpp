/*
 * Works out new orders for palette entries without changing the palette itself. Each sorter lists
 * the selected indices in ascending order, puts them in a second list in the wanted order, and has
 * makeSwapMap combine the two. FSelection is the state they share, so applySelection has to run
 * before sort to influence it. Brightness, hue, saturation and popularity go through exchangeSort,
 * while the colour chain and the order of appearance pick entries one by one.
 */
#include "image/ColorSorter.h"

#include <cstdlib>
#include <utility>

#include "image/BitmapStatistics.h"
#include "image/ColorProcessing.h"
#include "image/ColorTable.h"
#include "image/Frame.h"

namespace {

// Exchange sort over the list: for each position i and each later j, the two change places
// when exchange(list[i], list[j]) says so.
template <typename Exchange>
void exchangeSort(std::vector<int32_t> &list, Exchange exchange)
{
    const size_t n = list.size();
    // Not stable, but it ends after a fixed number of comparisons whatever exchange answers. The
    // hue and saturation rules need that: with a tolerance of 4, 10 matches 14 and 14 matches 18
    // while 10 and 18 differ, which breaks the ordering std::sort requires. Testing i + 1 < n
    // keeps the unsigned bound from wrapping on an empty list.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (exchange(list[i], list[j]))
                std::swap(list[i], list[j]);
}

struct THsl {
    int32_t h = 0;
    int32_t s = 0;
    int32_t l = 0;
};

std::array<THsl, 256> hslOfTable(const TColorTable &colorTable)
{
    // Indexed by palette index, not by list position, and filled once because sorting 256 entries
    // takes 32640 comparisons.
    std::array<THsl, 256> hsl;
    for (int32_t i = 0; i < 256; ++i) {
        THsl &v = hsl[static_cast<size_t>(i)];
        colorTable.getColorHSL(static_cast<uint8_t>(i), v.h, v.s, v.l);
    }
    return hsl;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TColorSorter

TColorSorter::TColorSorter()
{
    FSelection.fill(true);
}

TColorSorter::~TColorSorter() = default;

void TColorSorter::applySelection(const TBoolArray8 &selection)
{
    FSelection = selection;
    int32_t count = 0;
    for (bool flag : FSelection)
        count += flag ? 1 : 0;
    // At least two indices therefore stay selected, and selectedIndices does not come back empty.
    if (count <= 1)
        FSelection.fill(true);
}

int32_t TColorSorter::getNearestColor(int32_t r, int32_t g, int32_t b, const TColorTable &colorTable) const
{
    int32_t answer = 0;
    double bestDistance = 1000000.0;
    // Counts selected entries only: with 3, 7 and 9 selected and 9 nearest, the answer is 2. On
    // equal distances the lower index wins.
    int32_t position = 0;
    for (int32_t i = 0; i < 256; ++i) {
        if (!FSelection[static_cast<size_t>(i)])
            continue;
        int32_t er, eg, eb;
        colorTable.getColorRGB(static_cast<uint8_t>(i), er, eg, eb);
        const double distance = TColorProcessing::getPerceivedDistance(r, g, b, er, eg, eb);
        if (distance < bestDistance) {
            bestDistance = distance;
            answer = position;
        }
        ++position;
    }
    return answer;
}

std::vector<int32_t> TColorSorter::selectedIndices() const
{
    std::vector<int32_t> indices;
    indices.reserve(256);
    for (int32_t i = 0; i < 256; ++i)
        if (FSelection[static_cast<size_t>(i)])
            indices.push_back(i);
    return indices;
}

// The order must be a permutation of selected, or applying the map would lose some colours and
// repeat others. Selected 2, 5, 9 with order 9, 2, 5 gives map[2] = 9, map[5] = 2 and map[9] = 5.
TIntArray8 TColorSorter::makeSwapMap(const std::vector<int32_t> &selected, const std::vector<int32_t> &order)
{
    TIntArray8 swapMap;
    swapMap.fill(-1);
    for (size_t k = 0; k < selected.size() && k < order.size(); ++k)
        swapMap[static_cast<size_t>(selected[k])] = order[k];
    return swapMap;
}

// ---------------------------------------------------------------------------------------------
// Sorters

TIntArray8 TColorSorterByColor::sort(const TColorTable &colorTable)
{
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> remaining = selected;
    std::vector<int32_t> order;
    order.reserve(selected.size());
    int32_t currentR = 255, currentG = 255, currentB = 255;
    while (!remaining.empty()) {
        size_t bestPosition = 0;
        double bestDistance = 1000000.0;
        for (size_t k = 0; k < remaining.size(); ++k) {
            int32_t r, g, b;
            colorTable.getColorRGB(static_cast<uint8_t>(remaining[k]), r, g, b);
            const double distance = TColorProcessing::getPerceivedDistance(currentR, currentG, currentB, r, g, b);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestPosition = k;
            }
        }
        const int32_t taken = remaining[bestPosition];
        order.push_back(taken);
        // Erasing in place keeps the list ascending, so equal distances go to the lowest index.
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestPosition));
        if (colorTable.getColorRGB(static_cast<uint8_t>(taken)) == 0) {
            // After black the chain starts again from white.
            currentR = currentG = currentB = 255;
        } else {
            colorTable.getColorRGB(static_cast<uint8_t>(taken), currentR, currentG, currentB);
        }
    }
    return makeSwapMap(selected, order);
}

TIntArray8 TColorSorterByBrightness::sort(const TColorTable &colorTable)
{
    std::array<int32_t, 256> brightness;
    for (int32_t i = 0; i < 256; ++i) {
        int32_t r, g, b;
        colorTable.getColorRGB(static_cast<uint8_t>(i), r, g, b);
        brightness[static_cast<size_t>(i)] = TColorProcessing::getPerceivedBrightness(r, g, b);
    }
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> order = selected;
    // Exchanging when the earlier entry is darker moves bright ones forward: 10, 200, 90 becomes
    // 200, 10, 90 and then 200, 90, 10.
    exchangeSort(order, [&brightness](int32_t a, int32_t b) {
        return brightness[static_cast<size_t>(a)] < brightness[static_cast<size_t>(b)];
    });
    return makeSwapMap(selected, order);
}

TIntArray8 TColorSorterByHue::sort(const TColorTable &colorTable)
{
    const std::array<THsl, 256> hsl = hslOfTable(colorTable);
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> order = selected;
    exchangeSort(order, [&hsl](int32_t a, int32_t b) {
        const THsl &x = hsl[static_cast<size_t>(a)];
        const THsl &y = hsl[static_cast<size_t>(b)];
        // Hue is compared as a plain number, not round the circle, so 359 and 1 count as far
        // apart. Hues 200 and 203 leave the decision to saturation, while 200 and 205 settle it
        // here.
        if (std::abs(x.h - y.h) > 4)
            return y.h < x.h;
        if (std::abs(x.s - y.s) > 4)
            return y.s < x.s;
        return x.l < y.l;
    });
    return makeSwapMap(selected, order);
}

TIntArray8 TColorSorterBySaturation::sort(const TColorTable &colorTable)
{
    const std::array<THsl, 256> hsl = hslOfTable(colorTable);
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> order = selected;
    exchangeSort(order, [&hsl](int32_t a, int32_t b) {
        const THsl &x = hsl[static_cast<size_t>(a)];
        const THsl &y = hsl[static_cast<size_t>(b)];
        // Saturation has a tighter tolerance than hue: 30 and 31 count as equal, 30 and 32 do not.
        if (std::abs(x.s - y.s) > 1)
            return y.s < x.s;
        if (std::abs(x.h - y.h) > 4)
            return y.h < x.h;
        return x.l < y.l;
    });
    return makeSwapMap(selected, order);
}

TColorSorterByAppearance::TColorSorterByAppearance(const TFrame *colorFrame) : FColorFrame(colorFrame) {}

TIntArray8 TColorSorterByAppearance::sort(const TColorTable &)
{
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> order;
    order.reserve(selected.size());
    TBoolArray8 seen{};
    // A null frame or zero width skips the scan, so the closing loop yields plain ascending order
    // and each selected index maps to itself.
    if (FColorFrame && FColorFrame->width() > 0) {
        const int32_t width = FColorFrame->width();
        const int32_t height = FColorFrame->height();
        std::vector<uint8_t> row(static_cast<size_t>(width));
        // Stop scanning once every selected index has been met.
        for (int32_t y = 0; y < height && order.size() < selected.size(); ++y) {
            FColorFrame->getPixels(0, y, row.data(), width);
            for (const uint8_t index : row)
                if (FSelection[index] && !seen[index]) {
                    // With 1, 2, 3 selected, pixels 3, 3, 0, 1 give the order 3, 1 here, and the
                    // closing loop adds 2.
                    seen[index] = true;
                    order.push_back(index);
                }
        }
    }
    for (int32_t index : selected)
        if (!seen[static_cast<size_t>(index)])
            order.push_back(index);
    return makeSwapMap(selected, order);
}

TColorSorterByPopularity::TColorSorterByPopularity(const TBitmapStatistics *bitmapStatistics)
    : FBitmapStatistics(bitmapStatistics)
{
}

TIntArray8 TColorSorterByPopularity::sort(const TColorTable &)
{
    const std::vector<int32_t> selected = selectedIndices();
    std::vector<int32_t> order = selected;
    // Without statistics each selected index maps to itself, and applying the map changes nothing.
    if (FBitmapStatistics) {
        const TIntArray8 &counts = FBitmapStatistics->colorCounts();
        exchangeSort(order, [&counts](int32_t a, int32_t b) {
            return counts[static_cast<size_t>(a)] < counts[static_cast<size_t>(b)];
        });
    }
    return makeSwapMap(selected, order);
}
