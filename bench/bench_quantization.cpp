// Colour quantisation of a true-colour image into an indexed frame: the path of every imported
// photo, every true-colour resize and every flattening of layers. A 512 x 512 image of many
// thousand colours goes through both passes of the median-cut quantiser to 256 colours, without
// and with error diffusion (argument 0 / 1). Reports pixels per second.

#include <benchmark/benchmark.h>

#include "image/ColorProcessing.h"
#include "image/ColorQuantization.h"
#include "image/Frame.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int imageSide = 512;

// Smooth gradients with a little deterministic noise: tens of thousands of distinct colours,
// like a photograph.
QImage photoLikeImage()
{
    QImage image(imageSide, imageSide, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < imageSide; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < imageSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 29) - 4;
            const int r = std::clamp(x / 2 + noise, 0, 255);
            const int g = std::clamp(y / 2 - noise, 0, 255);
            const int b = std::clamp((x + y) / 4 + noise, 0, 255);
            row[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    }
    return image;
}

void BM_QuantizeBitmapToFrame(benchmark::State &state)
{
    const bool dither = state.range(0) != 0;
    initializeCieLabCache();
    const QImage image = photoLikeImage();
    TFrame frame;
    frame.resize(imageSide, imageSide);
    QString error;
    for (auto _ : state) {
        quantizeBitmapToFrame(image, frame, 256, dither, false, error);
        benchmark::DoNotOptimize(frame.Picture.Address());
    }
    if (!error.isEmpty())
        state.SkipWithError("quantisation refused the image");
    state.SetItemsProcessed(state.iterations() * imageSide * imageSide);
    finalizeCieLabCache();
}
BENCHMARK(BM_QuantizeBitmapToFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
