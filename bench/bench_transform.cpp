// The transformation map of a free four-point transformation: a 1024 x 1024 source turned by 30
// degrees, computed by the linear and the perspective processor in map entries per second, and
// beside them a memcpy of the same map's bytes as the yardstick (aim: a tenth of its rate).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "image/FourPointTransformation.h"
#include "image/TransformationMap.h"
#include "image/TransformationProviders.h"

namespace {

constexpr int32_t side = 1024;

void turnedQuad(TFourPointTransformation &quad)
{
    quad.initialize(TFloatPoint{0.5, 0.5}, TPoint(side, side), TPoint(side, side));
    quad.rotate(30);
}

void mapBenchmark(benchmark::State &state, TTransformationType type)
{
    TFourPointTransformation quad;
    turnedQuad(quad);
    TFreeFourPointTransformationProvider provider(quad, type);
    for (auto _ : state) {
        provider.update(TRectangle(), true);
        benchmark::DoNotOptimize(provider.getTransFormationMap()->map());
        benchmark::ClobberMemory();
    }
    const TTransFormationMap &map = *provider.getTransFormationMap();
    state.SetItemsProcessed(state.iterations() * int64_t(map.width()) * map.height());
    state.counters["entries"] = double(int64_t(map.width()) * map.height());
}

void BM_TransformMapLinear(benchmark::State &state)
{
    mapBenchmark(state, ttLinear);
}
BENCHMARK(BM_TransformMapLinear)->Unit(benchmark::kMillisecond);

void BM_TransformMapPerspective(benchmark::State &state)
{
    mapBenchmark(state, ttPerspective);
}
BENCHMARK(BM_TransformMapPerspective)->Unit(benchmark::kMillisecond);

// The same number of map entries (8 bytes each) copied with memcpy.
void BM_TransformMapMemcpyYardstick(benchmark::State &state)
{
    TFourPointTransformation quad;
    turnedQuad(quad);
    const TRectangle area = quad.getTargetArea();
    const size_t entries = size_t(int64_t(area.width) * area.height);
    std::vector<TTransFormationMapEntry> from(entries, TTransFormationMapEntry{1, 2});
    std::vector<TTransFormationMapEntry> to(entries);
    for (auto _ : state) {
        std::memcpy(static_cast<void *>(to.data()), from.data(), entries * sizeof(TTransFormationMapEntry));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(entries));
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_TransformMapMemcpyYardstick)->Unit(benchmark::kMillisecond);

} // namespace
