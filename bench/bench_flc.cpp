// The FLC codec: decoding an animation against a plain copy of the bytes it decodes to. Both
// report bytes per second of decoded pixels, so their ratio is the decoder's cost over memcpy.

#include <benchmark/benchmark.h>

#include "fileio/Flic.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Paints a synthetic 16-frame animation and times the FLC encoder on it, the decoder on the file
// saved from it, and a memcpy of equally many pixel bytes. The frames are painted, and the
// decoder's input file saved, before the timed loop starts. One iteration of each benchmark counts
// 640 x 480 x 16 = 4,915,200 bytes, which keeps the three rates comparable.
constexpr int32_t benchWidth = 640;
constexpr int32_t benchHeight = 480;
constexpr int32_t benchFrames = 16;

// Flat areas broken by short dithered stretches, and a block that moves from frame to frame: what
// painted animation frames usually hold.
void paintFrames(TFrameContainer &frames)
{
    uint32_t state = 12345;
    for (int32_t i = 1; i <= frames.getFrameCount(); ++i) {
        TFrame &frame = *frames.getFrame(i);
        uint8_t *p = frame.Picture.Address();
        const int64_t count = int64_t(benchWidth) * benchHeight;
        int64_t k = 0;
        // Restarting the generator gives each frame the same background, so consecutive frames
        // differ in their indices only where the block was or is.
        state = 12345;
        while (k < count) {
            state = state * 1103515245u + 12345u;
            // Flat runs are 20 to 219 pixels long. The first step from 12345 gives a run of 56
            // pixels of index 22, followed by 12 pixels alternating 22 and 23.
            const int64_t flat = 20 + (state >> 16) % 200;
            const auto colour = static_cast<uint8_t>(state >> 8);
            for (int64_t j = 0; j < flat && k < count; ++j)
                p[k++] = colour;
            for (int64_t j = 0; j < 12 && k < count; ++j)
                p[k++] = static_cast<uint8_t>(colour + (j & 1));
        }
        // The offsets keep the block inside the picture: in frame 16 it covers x 320 to 439 and y
        // 160 to 249.
        frame.fill(TRectangle::fromValues(i * 20, i * 10, 120, 90), uint8_t(i * 13));
        TRGBTable8 table{};
        // Green shifts by the frame number, wrapping at 256, so each frame has a palette of its
        // own.
        for (int e = 0; e < 256; ++e)
            table[e] = TRGBTableEntry{uint8_t(e), uint8_t(e + i), uint8_t(255 - e), 0};
        frame.setPalette(&table, fpsOverrideBackup);
    }
}

// Owns the directory holding the saved animation; QTemporaryDir deletes it on destruction, so the
// object must outlive the reads of its file.
struct TBenchFile {
    QTemporaryDir dir;
    QString name;
    TBenchFile()
    {
        name = dir.filePath(QStringLiteral("bench.flc"));
        TFrameContainer frames(false);
        frames.setDimensions(benchWidth, benchHeight, benchFrames);
        paintFrames(frames);
        TDelays delays{};
        QString error;
        TFLIC().SaveFrames(name, frames, delays, 1, benchFrames, 0, 0, benchWidth - 1, benchHeight - 1, error);
    }
};

void BM_FlcDecode(benchmark::State &state)
{
    TBenchFile file;
    TFrameContainer frames(false);
    frames.setDimensions(benchWidth, benchHeight, benchFrames);
    // One reader for all runs, as the accessor that owns it lives for the whole program run.
    TFlicReader reader;
    for (auto _ : state) {
        // The header is read again in each iteration, so opening the animation counts towards the
        // decoding time.
        QString error = reader.readFileHeader(file.name);
        if (error.isEmpty())
            error = reader.readFrames(frames, 0, 0, nullptr);
        if (!error.isEmpty())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(frames.getFrame(benchFrames)->Picture.Address());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(benchWidth) * benchHeight * benchFrames);
}
BENCHMARK(BM_FlcDecode);

void BM_FlcDecodedBytesMemcpy(benchmark::State &state)
{
    const size_t frameBytes = size_t(benchWidth) * benchHeight;
    std::vector<uint8_t> source(frameBytes * benchFrames, 7);
    std::vector<uint8_t> target(frameBytes * benchFrames);
    for (auto _ : state) {
        // Copies frame by frame, 307,200 bytes at a time, instead of in one block.
        for (int32_t i = 0; i < benchFrames; ++i)
            std::memcpy(target.data() + i * frameBytes, source.data() + i * frameBytes, frameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes) * benchFrames);
}
BENCHMARK(BM_FlcDecodedBytesMemcpy);

void BM_FlcEncode(benchmark::State &state)
{
    QTemporaryDir dir;
    TFrameContainer frames(false);
    frames.setDimensions(benchWidth, benchHeight, benchFrames);
    paintFrames(frames);
    TDelays delays{};
    const QString name = dir.filePath(QStringLiteral("encode.flc"));
    for (auto _ : state) {
        QString error;
        // The timing covers writing the file as well as compressing the frames.
        TFLIC().SaveFrames(name, frames, delays, 1, benchFrames, 0, 0, benchWidth - 1, benchHeight - 1, error);
        if (!error.isEmpty())
            state.SkipWithError("encode failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(benchWidth) * benchHeight * benchFrames);
}
BENCHMARK(BM_FlcEncode);

} // namespace
