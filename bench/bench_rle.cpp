// The run-length codec behind undo data and floating selections, alone and through the
// block-compressed stream classes. Each benchmark reports bytes per second of raw data.

#include <benchmark/benchmark.h>

#include "core/RleCodec.h"

#include <QBuffer>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Indexed pixel rows: flat areas of one colour broken by short dithered stretches, the usual
// content of undo data of a paint stroke.
std::vector<uint8_t> indexedPixels(int64_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    uint32_t state = 12345;
    size_t i = 0;
    while (i < bytes.size()) {
        state = state * 1103515245u + 12345u;
        const size_t flat = 20 + (state >> 16) % 200;
        const auto colour = static_cast<uint8_t>(state >> 8);
        for (size_t k = 0; k < flat && i < bytes.size(); ++k)
            bytes[i++] = colour;
        for (size_t k = 0; k < 12 && i < bytes.size(); ++k)
            bytes[i++] = static_cast<uint8_t>(colour + (k & 1));
    }
    return bytes;
}

void BM_RleCompress(benchmark::State &state)
{
    const std::vector<uint8_t> source = indexedPixels(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> packed;
        benchmark::DoNotOptimize(rleCompress(source.data(), static_cast<int32_t>(source.size()), packed));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RleCompress)->Arg(64 * 1024)->Arg(1000000);

// Runs of eight pixels, as in blocks of dithered or pixel-art layers (and the floating-selection
// benchmark): the encoder spends its time on run boundaries here.
std::vector<uint8_t> shortRuns(int64_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i / 8 + (i / 8192) * 3);
    return bytes;
}

void BM_RleCompressShortRuns(benchmark::State &state)
{
    const std::vector<uint8_t> source = shortRuns(state.range(0));
    std::vector<uint8_t> packed(static_cast<size_t>(rleCompressBound(static_cast<int32_t>(source.size()))));
    for (auto _ : state)
        benchmark::DoNotOptimize(rleCompressTo(source.data(), static_cast<int32_t>(source.size()), packed.data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RleCompressShortRuns)->Arg(1000000);

// The byte-at-a-time reference encoder on both kinds of data, for comparison.
void BM_RleCompressPlain(benchmark::State &state)
{
    const std::vector<uint8_t> source = state.range(1) ? shortRuns(state.range(0)) : indexedPixels(state.range(0));
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> packed;
        benchmark::DoNotOptimize(rleCompressPlain(source.data(), static_cast<int32_t>(source.size()), packed));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RleCompressPlain)->Args({1000000, 0})->Args({1000000, 1});

void BM_RleDecompress(benchmark::State &state)
{
    const std::vector<uint8_t> source = indexedPixels(state.range(0));
    std::unique_ptr<uint8_t[]> packed;
    const int32_t packedSize = rleCompress(source.data(), static_cast<int32_t>(source.size()), packed);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            rleDecompress(packed.get(), packedSize, target.data(), static_cast<int32_t>(target.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RleDecompress)->Arg(64 * 1024)->Arg(1000000);

// Write and read back a 4,000,000-byte record in 1,000,000-byte blocks, in memory.
void BM_CompressedStreamRoundTrip(benchmark::State &state)
{
    const std::vector<uint8_t> source = indexedPixels(state.range(0));
    std::vector<uint8_t> back(source.size());
    for (auto _ : state) {
        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        {
            TCompressedFileWriter writer(1000000);
            writer.attachStream(&stream);
            writer.write(source.data(), static_cast<int32_t>(source.size()));
            writer.flush();
        }
        TCompressedFileReader reader(1000000);
        reader.attachStream(&stream, true);
        benchmark::DoNotOptimize(reader.read(back.data(), static_cast<int32_t>(back.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompressedStreamRoundTrip)->Arg(4000000);

} // namespace
