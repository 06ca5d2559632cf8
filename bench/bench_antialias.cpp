// The anti-aliasing of a stroke's border: a thick circle arc painted into a 1024 x 1024 frame
// (with its modification map) smoothed against the frame before the stroke, in pixels of the
// area per second; beside it a plain memcpy of the same frame bytes as the yardstick.

#include <benchmark/benchmark.h>

#include "core/BooleanMap.h"
#include "image/Frame.h"
#include "image/PixelAlgorithms.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t side = 1024;

// The frame before the stroke (all 0) and after it: a ring between radii 300 and 330 around the
// centre, over three quarters of the circle, painted 255, and the map of the painted pixels.
struct TStroke {
    TFrame backup;
    TFrame painted;
    TBooleanMap map;

    TStroke()
    {
        for (TFrame *frame : {&backup, &painted}) {
            frame->resize(side, side);
            frame->setGrayPalette(8);
            frame->fill(0);
        }
        map.resize(side, side, false);
        map.clear();
        const int64_t inner = 300 * 300;
        const int64_t outer = 330 * 330;
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int64_t dx = x - side / 2;
                const int64_t dy = y - side / 2;
                const int64_t d = dx * dx + dy * dy;
                if (d < inner || d > outer || (dx > 0 && dy > 0))
                    continue;
                painted.setPixel(x, y, 255);
                map.setValue(x, y);
            }
    }
};

const TStroke &stroke()
{
    static const TStroke instance;
    return instance;
}

void BM_AntiAliasModifiedArea(benchmark::State &state)
{
    const TStroke &source = stroke();
    TFrame color(source.painted);
    TBooleanMap map;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(color.Picture.Address(), source.painted.Picture.Address(), size_t(side) * side);
        map.assign(source.map);
        state.ResumeTiming();
        antiAliasModifiedArea(color, nullptr, source.backup, nullptr, map, nullptr,
                              TRectangle::fromValues(0, 0, side, side));
        benchmark::DoNotOptimize(color.Picture.Address());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_AntiAliasModifiedArea)->Unit(benchmark::kMillisecond);

void BM_AntiAliasMemcpyYardstick(benchmark::State &state)
{
    std::vector<uint8_t> from(size_t(side) * side, 7);
    std::vector<uint8_t> to(size_t(side) * side);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}
BENCHMARK(BM_AntiAliasMemcpyYardstick)->Unit(benchmark::kMillisecond);

} // namespace
