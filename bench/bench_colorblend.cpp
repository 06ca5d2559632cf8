// Blend modes as the layer composition runs them: every row of a 1024 x 1024 layer through one
// mode (two table-driven formula modes and the hue mode, which converts colours per pixel), in
// pixels per second; and the formula evaluator's per-pixel calculate calls per second.

#include <benchmark/benchmark.h>

#include "image/ColorBlend.h"
#include "painting/BlendModeRegistry.h"
#include "platform/FormulaEvaluator.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t side = 1024;

const TColorBlendManager &registeredModes()
{
    static const bool registered = [] {
        registerBlendModes();
        return true;
    }();
    (void)registered;
    return *colorBlendManager();
}

// Base and overlay layers with varied colours, so that the hue mode meets every kind of pixel.
struct TLayers {
    std::vector<uint32_t> base;
    std::vector<uint32_t> overlay;

    TLayers() : base(size_t(side) * side), overlay(size_t(side) * side)
    {
        uint32_t seed = 12345;
        for (size_t i = 0; i < base.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            base[i] = 0xFF000000u | (seed >> 8);
            seed = seed * 1664525u + 1013904223u;
            overlay[i] = (seed & 0xFF000000u) | (seed >> 8);
        }
    }
};

void blendLayer(benchmark::State &state, const char *id)
{
    const TColorBlend *mode = registeredModes().getTrueColorBlendMode(QString::fromLatin1(id));
    if (!mode) {
        state.SkipWithError("blend mode not registered");
        return;
    }
    static const TLayers layers;
    std::vector<uint32_t> row(side);
    for (auto _ : state) {
        for (int32_t y = 0; y < side; ++y) {
            const size_t offset = size_t(y) * side;
            std::memcpy(row.data(), layers.overlay.data() + offset, side * sizeof(uint32_t));
            mode->getBlendValues(layers.base.data() + offset, row.data(), side);
            benchmark::DoNotOptimize(row.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(side) * side);
}

void BM_BlendMultiply(benchmark::State &state)
{
    blendLayer(state, "multiply");
}
BENCHMARK(BM_BlendMultiply)->Unit(benchmark::kMillisecond);

void BM_BlendSoftLight(benchmark::State &state)
{
    blendLayer(state, "softLight");
}
BENCHMARK(BM_BlendSoftLight)->Unit(benchmark::kMillisecond);

void BM_BlendHue(benchmark::State &state)
{
    blendLayer(state, "hue");
}
BENCHMARK(BM_BlendHue)->Unit(benchmark::kMillisecond);

// The formula paint mode: one indexed calculation per pixel.
void BM_EvaluatorCalculateIndexed(benchmark::State &state)
{
    TFormulaEvaluator evaluator;
    evaluator.prepareIndexed(QStringLiteral("if(a>=gs and a<ge, a + 1, (x+y) mod ((ge-gs)+1) + gs)"));
    int32_t x = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluator.calculateIndexed(x & 31, 3, x, 7, 640, 480, 1, 2, 8, 8, 16, 31, 5, 9));
        ++x;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluatorCalculateIndexed);

// A blend-mode table entry: the soft-light formula in a and b.
void BM_EvaluatorCalculateDynamicFloat(benchmark::State &state)
{
    TFormulaVariable variables[2] = {};
    std::memcpy(variables[0].name, "a", 2);
    std::memcpy(variables[1].name, "b", 2);
    TFormulaEvaluator evaluator;
    evaluator.prepareDynamicFloat(
        QStringLiteral("if( b <= 0.5, (2*b-1)*(a-a*a)+a, (2*b-1)*(sqrt(a)-a)+a )"), variables, 2);
    int32_t i = 0;
    for (auto _ : state) {
        variables[0].value = (i & 255) / 255.0;
        variables[1].value = ((i >> 8) & 255) / 255.0;
        benchmark::DoNotOptimize(evaluator.calculateDynamicFloat());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluatorCalculateDynamicFloat);

} // namespace
