/*
 * Times three kinds of bitmap work on generated pixels: composing one 1024 x 1024 picture onto
 * another, copying a picture enlarged under three resize modes, and a bare memcpy for scale.
 * fillPattern makes the sources before the timed loops start, so its cost stays out of the
 * results. The scaling benchmarks share scaledCopy and differ only in the mode they hand it.
 * Pixels and bytes are reported as rates, which stay comparable although an enlarged copy covers
 * four times as many pixels as the memcpy.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/BaseBitmap.h"

namespace {

constexpr int32_t kSize = 1024;

// Deterministic pixels with every alpha level, so that all composition branches are taken.
void fillPattern(TBaseBitmap &bitmap, int32_t width, int32_t height, uint32_t seed, bool opaque)
{
    bitmap.resize(width, height, false);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    uint32_t state = seed;
    for (int32_t y = 0; y < height; ++y) {
        for (uint32_t &pixel : row) {
            // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same picture on
            // every run.
            state = state * 1664525u + 1013904223u;
            pixel = opaque ? (state | 0xFF000000u) : state;
        }
        bitmap.setPixels(0, y, width, row.data());
    }
}

void BM_CombinePixelsWithOpacity(benchmark::State &state)
{
    TBaseBitmap base;
    TBaseBitmap overlay;
    fillPattern(base, kSize, kSize, 1, true);
    fillPattern(overlay, kSize, kSize, 2, false);
    for (auto _ : state) {
        // Nothing restores base between iterations, so each pass starts from the pixels the one
        // before left in it.
        base.combinePixels(0, 0, kSize, kSize, overlay, 0, 0, 160);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
    state.SetBytesProcessed(state.iterations() * int64_t(kSize) * kSize * 4);
}
BENCHMARK(BM_CombinePixelsWithOpacity)->Unit(benchmark::kMillisecond);

// The source enlarged twice into a destination of 2048 x 2048 pixels.
void scaledCopy(benchmark::State &state, TResizeMode mode)
{
    TBaseBitmap source;
    TBaseBitmap target;
    fillPattern(source, kSize, kSize, 3, false);
    target.resize(2 * kSize, 2 * kSize, true);
    const TRectangle area = target.getSizeAsRectangle();
    for (auto _ : state) {
        target.setPixels(area, TPoint(0, 0), source, TPoint(0, 0), 2.0, 2.0, mode);
        benchmark::ClobberMemory();
    }
    // Counted on the destination: 2048 x 2048 is 4,194,304 pixels, or 16,777,216 bytes, per
    // iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(area.width) * area.height);
    state.SetBytesProcessed(state.iterations() * int64_t(area.width) * area.height * 4);
}

void BM_ScaledCopyNearest(benchmark::State &state)
{
    scaledCopy(state, rmNearestNeighbour);
}
BENCHMARK(BM_ScaledCopyNearest)->Unit(benchmark::kMillisecond);

void BM_ScaledCopyBilinear(benchmark::State &state)
{
    scaledCopy(state, rmBilinear);
}
BENCHMARK(BM_ScaledCopyBilinear)->Unit(benchmark::kMillisecond);

void BM_ScaledCopyAlignedBilinear(benchmark::State &state)
{
    scaledCopy(state, rmAlignedBilinear);
}
BENCHMARK(BM_ScaledCopyAlignedBilinear)->Unit(benchmark::kMillisecond);

// The floor: the same 1024 x 1024 pixels copied with memcpy.
void BM_MemcpySameBytes(benchmark::State &state)
{
    std::vector<uint32_t> source(size_t(kSize) * kSize, 0x80402010u);
    std::vector<uint32_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * 4);
        // Nothing reads target afterwards; the two barriers keep the compiler from dropping the
        // copy as dead code.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(source.size()) * 4);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
