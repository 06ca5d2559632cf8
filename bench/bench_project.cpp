#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/AppEventQueue.h"
#include "core/TextTable.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"

namespace {

// Peak resident memory of the process so far, in kB (0 where /proc is missing).
int64_t peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return 0;
}

// A project of 64 layers x 100 frames of 256 x 256 is made, resized to 320 x 320 and freed.
void BM_ProjectCreateResizeFree(benchmark::State &state)
{
    initializeTextTable();
    if (!isAppEventQueueInitialized())
        initializeAppEventQueue();
    constexpr int layers = 64;
    constexpr int frames = 100;
    for (auto _ : state) {
        TProject project;
        TProjectLayerStack &stack = project.getLayerStack();
        if (!project.setSize(256, 256, frames)) {
            state.SkipWithError("setSize refused");
            break;
        }
        for (int i = 1; i < layers; ++i)
            stack.appendLayer(TProjectLayer::ltMultiFrame);
        if (!project.setSize(320, 320, frames)) {
            state.SkipWithError("resize refused");
            break;
        }
        benchmark::DoNotOptimize(stack.count());
    }
    const int64_t pixels = int64_t(layers) * frames * (256 * 256 + 320 * 320);
    state.SetBytesProcessed(state.iterations() * pixels);
    state.counters["peak_rss_MB"] = double(peakResidentKb()) / 1024.0;
}
BENCHMARK(BM_ProjectCreateResizeFree)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
