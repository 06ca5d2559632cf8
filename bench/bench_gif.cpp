// GIF decode and encode against giflib on the same picture in the same run.
#include "fileio/Gif.h"
#include "image/Frame.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QBuffer>

#include <cstring>
#include <memory>
#include <vector>

#include "BenchGiflibMemory.h"

namespace {

constexpr int W = 1024;
constexpr int H = 768;

// Flat areas, gradients and some noise: what pictures drawn in 256 colours look like.
std::unique_ptr<TFrame> makePicture()
{
    auto frame = std::make_unique<TFrame>();
    frame->resize(W, H);
    TRGBTable8 table{};
    // The second component wraps at 256: entry 100 becomes 100, 44, 155. The first equals the
    // index, so all 256 entries differ.
    for (size_t i = 0; i < 256; ++i)
        table[i] = TRGBTableEntry{uint8_t(i), uint8_t(i * 3), uint8_t(255 - i), 0};
    frame->setPalette(&table, fpsOverrideBackup);
    uint32_t state = 7;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Advances for every pixel from a fixed start, with unsigned wrap-around, so each run
            // paints the same picture.
            state = state * 1664525u + 1013904223u;
            uint8_t v;
            // Three bands of 256 rows. The top has flat 16 x 16 blocks: x 40, y 20 gives 2 ^ 1 =
            // 3. The middle is a diagonal gradient that peaks at (1023 + 511) / 6 = 255 and so
            // never wraps. The bottom adds noise of 0 to 7 from the top three bits of state to a
            // ramp that does wrap: x 900 with noise 5 gives 305, stored as 49.
            if (y < H / 3)
                v = uint8_t((x / 16) ^ (y / 16));
            else if (y < 2 * H / 3)
                v = uint8_t((x + y) / 6);
            else
                v = uint8_t(((x / 3) + (state >> 29)) & 0xFF);
            frame->setPixel(x, y, v);
        }
    return frame;
}

// The order of the members matters: array takes its pointer from frame, which therefore has to be
// initialised first.
struct TPicture {
    std::unique_ptr<TFrame> frame = makePicture();
    // Slot 0 stays null because frames are numbered from 1, as in the range 1, 1 given to the
    // writer.
    TFrameArray array{nullptr, frame.get()};
};

// Painted on the first call and shared afterwards. The encode benchmarks call it once before their
// loops to keep the painting out of the timing.
TPicture &picture()
{
    static TPicture p;
    return p;
}

// Writes into memory, so that no disk access enters the timing.
QByteArray karvelloEncode()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    TGIFAnimExport writer;
    writer.saveToDevice(buffer, QStringLiteral("bench"), picture().array, {}, 1, 1, false, -1, 0, false, false, true);
    return buffer.data();
}

struct TMemoryOut {
    std::vector<uint8_t> bytes;
};

// giflib passes back the pointer given to EGifOpen as UserData. Returning the full length reports
// success; a smaller number would count as a write error.
int writeToMemory(GifFileType *gif, const GifByteType *data, int length)
{
    auto *out = static_cast<TMemoryOut *>(gif->UserData);
    out->bytes.insert(out->bytes.end(), data, data + length);
    return length;
}

size_t giflibEncode()
{
    TMemoryOut out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, writeToMemory, &error);
    GifColorType colors[256];
    const TRGBTable8 &table = *picture().frame->getRgbTablePtr();
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{table[size_t(i)].red, table[size_t(i)].green, table[size_t(i)].blue};
    ColorMapObject *map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(gif, W, H, 8, 0, map);
    // Without a colour map of its own the image uses the global one from the screen description.
    EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr);
    // Rows are taken to lie W bytes apart without padding: row 2 starts at byte 2048.
    uint8_t *pixels = picture().frame->Picture.Address();
    for (int y = 0; y < H; ++y)
        EGifPutLine(gif, pixels + size_t(y) * W, W);
    // Closing writes the end of the file through the callback, so the size is read only after
    // this.
    EGifCloseFile(gif, &error);
    // giflib keeps its own copy of the map, so this one still has to be freed here.
    GifFreeMapObject(map);
    return out.bytes.size();
}

void BM_GifEncodeKarvello(benchmark::State &state)
{
    picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(karvelloEncode());
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GifEncodeKarvello)->Unit(benchmark::kMillisecond);

void BM_GifEncodeGiflib(benchmark::State &state)
{
    picture();
    for (auto _ : state)
        benchmark::DoNotOptimize(giflibEncode());
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GifEncodeGiflib)->Unit(benchmark::kMillisecond);

void BM_GifDecodeKarvello(benchmark::State &state)
{
    // Both decode benchmarks read a file made by this same encoder, so they get the same input.
    const QByteArray file = karvelloEncode();
    TFrame target;
    TFrameArray frames{nullptr, &target};
    std::vector<int32_t> delays(2, 0);
    for (auto _ : state) {
        // A fresh reader per round; reading the file's information is timed along with decoding
        // the frame.
        TGIF gif;
        int32_t n, w, h, t;
        QString error;
        gif.getInfoFromData(file, n, w, h, t, error);
        gif.processFramesFromData(file, 1, 1, frames, delays, error);
        benchmark::DoNotOptimize(target.Picture.Address());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GifDecodeKarvello)->Unit(benchmark::kMillisecond);

// giflib reads the same file into one frame-sized buffer, as the reader above does.
void BM_GifDecodeGiflib(benchmark::State &state)
{
    const QByteArray file = karvelloEncode();
    std::vector<uint8_t> target(size_t(W) * H);
    for (auto _ : state) {
        // Built anew each round so that every decode starts at the first byte.
        TGiflibMemoryIn in{reinterpret_cast<const uint8_t *>(file.constData()), size_t(file.size())};
        int error = 0;
        GifFileType *gif = DGifOpen(&in, readGiflibFromMemory, &error);
        DGifSlurp(gif);
        // The decoded pixels belong to gif and are freed on closing, so they must be copied out
        // first.
        std::memcpy(target.data(), gif->SavedImages[0].RasterBits, target.size());
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GifDecodeGiflib)->Unit(benchmark::kMillisecond);

} // namespace
