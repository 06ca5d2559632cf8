// Hot paths of the core types: update-area lists, the byte routines behind pixel planes and the
// in-memory INI file that project descriptions are written through.
// Each benchmark reports items (rectangles, values) or bytes per second; sizes come from Arg().

#include <benchmark/benchmark.h>

#include "core/MemIniFile.h"
#include "core/Memory.h"
#include "core/RectangleList.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace {

// Brush dabs along a diagonal stroke: `count` squares of 9 x 9 pixels, each 3 pixels further on,
// so that every dab overlaps its neighbours (the typical content of a redraw list while painting).
TRectangleArray strokeDabs(int64_t count)
{
    TRectangleArray dabs;
    dabs.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        dabs.push_back(TRectangle::fromValues(int32_t(i * 3), int32_t(i * 2), 9, 9));
    return dabs;
}

// A tiled area: side x side tiles of 16 x 16 pixels, row by row (an invalidated region of a view).
TRectangleArray tiles(int64_t side)
{
    TRectangleArray result;
    result.reserve(static_cast<size_t>(side * side));
    for (int64_t y = 0; y < side; ++y)
        for (int64_t x = 0; x < side; ++x)
            result.push_back(TRectangle::fromValues(int32_t(x * 16), int32_t(y * 16), 16, 16));
    return result;
}

// A byte pattern with every third byte zero, used as source and mask.
std::vector<uint8_t> patternBytes(int64_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 3 == 0 ? 0 : static_cast<uint8_t>(i);
    return bytes;
}

void BM_RectangleListAdd(benchmark::State &state)
{
    const TRectangleArray dabs = strokeDabs(state.range(0));
    for (auto _ : state) {
        TRectangleList list;
        list.append(dabs);
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RectangleListAdd)->Arg(16)->Arg(128)->Arg(1024);

void BM_RectangleListJoinNeighbours(benchmark::State &state)
{
    const TRectangleArray tileAreas = tiles(state.range(0));
    for (auto _ : state) {
        TRectangleList list;
        list.append(tileAreas);
        list.joinNeighbours();
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_RectangleListJoinNeighbours)->Arg(4)->Arg(16)->Arg(32);

void BM_RectangleListOptimize(benchmark::State &state)
{
    const TRectangleArray dabs = strokeDabs(state.range(0));
    for (auto _ : state) {
        TRectangleList list;
        list.append(dabs);
        list.optimize();
        benchmark::DoNotOptimize(list.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RectangleListOptimize)->Arg(16)->Arg(128)->Arg(512);

void BM_MemorySetBytesMask(benchmark::State &state)
{
    const int64_t count = state.range(0);
    TMemory block;
    block.Resize(count);
    const std::vector<uint8_t> source = patternBytes(count);
    const std::vector<uint8_t> mask = patternBytes(count);
    for (auto _ : state) {
        block.setBytesMask(0, source.data(), mask.data(), count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemorySetBytesMask)->Arg(256)->Arg(4096)->Arg(1 << 20);

void BM_MemoryCopyMasked(benchmark::State &state)
{
    const int64_t count = state.range(0);
    const std::vector<uint8_t> source = patternBytes(count);
    const std::vector<uint8_t> mask = patternBytes(count);
    std::vector<uint8_t> target(static_cast<size_t>(count));
    for (auto _ : state) {
        TMemory::copyMasked(source.data(), target.data(), mask.data(), 0, count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemoryCopyMasked)->Arg(256)->Arg(4096)->Arg(1 << 20);

// Copies a width x height block of 32-bit pixels between bitmaps with different row lengths.
void BM_MemoryCopyBlockAligned(benchmark::State &state)
{
    const int64_t width = state.range(0);
    const int64_t height = state.range(1);
    const int64_t sourceRow = (width + 64) * 4;
    const int64_t targetRow = (width + 32) * 4;
    std::vector<uint8_t> source(static_cast<size_t>(sourceRow * height), 0x5A);
    std::vector<uint8_t> target(static_cast<size_t>(targetRow * height));
    for (auto _ : state) {
        TMemory::copyBlockAligned(source.data(), target.data(), sourceRow, targetRow, width * 4, height);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * width * 4 * height);
}
BENCHMARK(BM_MemoryCopyBlockAligned)->Args({64, 64})->Args({1024, 768})->Args({3, 4096});

// Unpacks a row of a bit map to one byte per pixel and packs it back.
void BM_MemoryBitsRoundTrip(benchmark::State &state)
{
    const int64_t count = state.range(0);
    TMemory bits;
    bits.Resize((count + 7) / 8);
    TMemory::fillByte(bits.Address(), 0xA5, bits.size());
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (auto _ : state) {
        bits.getBitsAsBytes(bytes.data(), 0, count, 3);
        bits.setBytesAsBits(bytes.data(), 0, count, 3);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemoryBitsRoundTrip)->Arg(256)->Arg(8192);

void BM_MemoryFillDword(benchmark::State &state)
{
    const int64_t count = state.range(0);
    TMemory block;
    block.Resize(count * 4);
    for (auto _ : state) {
        block.fillDword(0, 0xFF102030u, count);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * count * 4);
}
BENCHMARK(BM_MemoryFillDword)->Arg(256)->Arg(1 << 18);

// A project description's keys written one by one (as the description writer does, a quarter of
// them rewrites of earlier keys) and the image turned into the lines of the file: items are keys.
// Writing the file adds its flush to the disk, which measures the disk rather than this code.
void BM_MemIniFileWriteKeys(benchmark::State &state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        TMemIniFile ini(QString(), QStringConverter::Utf8);
        for (int64_t i = 0; i < count; ++i) {
            const int64_t key = i % 4 == 3 ? i - 2 : i;
            ini.WriteString(QStringLiteral("layers"), QStringLiteral("layer%1.effects0.settings.value").arg(key),
                            QString::number(i));
        }
        QStringList lines;
        ini.GetStrings(lines);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MemIniFileWriteKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
