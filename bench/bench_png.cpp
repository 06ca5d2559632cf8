// PNG load and save through our codec layer against plain libpng calls doing the same work
// (same transforms, same compression settings), so that the layer's own cost shows as the
// ratio between each pair.

#include "platform/PngIo.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <png.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// With one byte per indexed pixel, the width is also the row stride of the indexed buffers.
constexpr int benchWidth = 1024;
constexpr int benchHeight = 1024;

// A picture that compresses like drawn pixel art: runs, gradients and some noise.
std::vector<uint8_t> indexedPixels()
{
    // The seed is fixed and the unsigned arithmetic wraps, so every call returns the same picture
    // and both halves of a pair compress equal data.
    std::vector<uint8_t> pixels(size_t(benchWidth) * benchHeight);
    uint32_t noise = 12345;
    for (int y = 0; y < benchHeight; ++y)
        for (int x = 0; x < benchWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Flat 16 x 16 blocks that step by 7 along both axes and wrap at 256: x = 32, y = 16
            // gives (2 + 1) * 7 = 21.
            const uint8_t base = uint8_t((x / 16 + y / 16) * 7);
            // About one pixel in 16 is noise, namely when the top four bits are zero; the shift by
            // 20 then leaves exactly eight significant bits, so the cast loses nothing.
            pixels[size_t(y) * benchWidth + size_t(x)] = (noise >> 28) == 0 ? uint8_t(noise >> 20) : base;
        }
    return pixels;
}

// 256 packed three-byte entries; entry 1 is bytes 3 to 5, that is 111, 148 and 185.
std::vector<uint8_t> palette()
{
    std::vector<uint8_t> p(768);
    for (int i = 0; i < 768; ++i)
        p[size_t(i)] = uint8_t(i * 37);
    return p;
}

// Derives four bytes per pixel from the indexed picture, in the order blue, green, red, alpha. The
// plain writer therefore needs its bgr flag for this buffer.
std::vector<uint8_t> bgraPixels()
{
    const std::vector<uint8_t> indexed = indexedPixels();
    std::vector<uint8_t> pixels(indexed.size() * 4);
    for (size_t i = 0; i < indexed.size(); ++i) {
        pixels[4 * i] = indexed[i];
        pixels[4 * i + 1] = uint8_t(indexed[i] * 3);
        // With 1024 pixels a row, i >> 10 is the row number, so this channel is a vertical
        // gradient that repeats every 256 rows.
        pixels[4 * i + 2] = uint8_t(i >> 10);
        // Indexes below 8 become fully transparent: 7 gets alpha 0, 14 gets 255.
        pixels[4 * i + 3] = uint8_t(indexed[i] < 8 ? 0 : 255);
    }
    return pixels;
}

// Handed to libpng as its error pointer, so it must stay alive as long as the png struct that
// refers to it.
struct TPlainError {
    std::jmp_buf jump;
};

// libpng does not allow an error handler to return, so this jumps back to the setjmp of the
// function that made the call, which then sees 1.
void plainError(png_structp png, png_const_charp)
{
    std::longjmp(static_cast<TPlainError *>(png_get_error_ptr(png))->jump, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void plainWarning(png_structp, png_const_charp) {}

// Plain libpng: writes to a temporary file beside the target and renames it, as our layer does.
bool plainWrite(const QString &fileName, const uint8_t *pixels, int colorType, int bytesPerPixel,
                const std::vector<uint8_t> &paletteBytes, bool bgr)
{
    // Placed in the target's own directory, so the rename stays within one file system and
    // replaces the target in one step.
    const QByteArray temp = QFile::encodeName(fileName + QStringLiteral(".tmp"));
    FILE *file = std::fopen(temp.constData(), "wb");
    if (!file)
        return false;
    TPlainError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, plainError, plainWarning);
    png_infop info = png_create_info_struct(png);
    // Read again after a longjmp out of libpng: kept in memory, not in a register.
    volatile bool ok = false;
    // Zero on the first pass. An error inside libpng comes back here with 1, skips the block and
    // reaches the cleanup with ok still false.
    if (setjmp(error.jump) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, benchWidth, benchHeight, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color plte[256];
        // Only the palette colour type reads paletteBytes, which must then hold 768 bytes; other
        // types may pass an empty vector.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            for (int i = 0; i < 256; ++i)
                plte[i] = png_color{paletteBytes[size_t(3 * i)], paletteBytes[size_t(3 * i + 1)],
                                    paletteBytes[size_t(3 * i + 2)]};
            png_set_PLTE(png, info, plte, 256);
        }
        // The header goes out before the channel swap is requested: libpng expects transforms for
        // the row data to be set between png_write_info and the first row.
        png_write_info(png, info);
        if (bgr)
            png_set_bgr(png);
        for (int y = 0; y < benchHeight; ++y)
            png_write_row(png, pixels + size_t(y) * size_t(benchWidth) * size_t(bytesPerPixel));
        png_write_end(png, info);
        // Reached only when no call above jumped away, so it vouches for the whole picture
        // including the end chunk.
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    bool written = ok;
    // The call stands left of && so that it runs even after a failure. Flushing comes first
    // because fsync only reaches what has left the stdio buffer.
    written = (std::fflush(file) == 0) && written;
    written = (fsync(fileno(file)) == 0) && written; // QSaveFile syncs before the rename as well
    std::fclose(file);
    // A failed write never replaces an existing target, because the rename is tried only when
    // everything before it succeeded.
    return written && std::rename(temp.constData(), QFile::encodeName(fileName).constData()) == 0;
}

// Decodes into the caller's buffer, with rowBytes as the distance between rows. The buffer must
// hold the file's height times rowBytes, as the height comes from the file and not from
// benchHeight.
bool plainRead(const QString &fileName, uint8_t *pixels, size_t rowBytes)
{
    FILE *file = std::fopen(QFile::encodeName(fileName).constData(), "rb");
    if (!file)
        return false;
    TPlainError error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, plainError, plainWarning);
    png_infop info = png_create_info_struct(png);
    volatile bool ok = false;
    if (setjmp(error.jump) == 0) {
        png_init_io(png, file);
        // The order is fixed by libpng: read the header, request transforms, update the info, then
        // read rows.
        png_read_info(png, info);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, pixels + size_t(y) * rowBytes, nullptr);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// Counts uncompressed pixel bytes, not file size: 1 MiB a pass for indexed pictures and 4 MiB for
// true colour.
void setBytes(benchmark::State &state, size_t bytesPerPixel)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * int64_t(bytesPerPixel));
}

void BM_PngSaveIndexed_Layer(benchmark::State &state)
{
    // The directory and the files in it are removed when this object goes out of scope, so it has
    // to outlive the loop.
    QTemporaryDir dir;
    const auto pixels = indexedPixels();
    const auto pal = palette();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // The layer reports an error as text, so an empty string means success. Every pass overwrites
    // the same file.
    for (auto _ : state)
        if (!PNGWriteImage(file, pal.data(), pixels.data(), benchWidth, benchWidth, benchHeight, 8, -1, nullptr).isEmpty())
            state.SkipWithError("write failed");
    setBytes(state, 1);
}

void BM_PngSaveIndexed_Plain(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = indexedPixels();
    const auto pal = palette();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // Same pixels and palette as the layer's run; the sync and the rename are inside the timing.
    for (auto _ : state)
        if (!plainWrite(file, pixels.data(), PNG_COLOR_TYPE_PALETTE, 1, pal, false))
            state.SkipWithError("write failed");
    setBytes(state, 1);
}

void BM_PngSaveTrueColor_Layer(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = bgraPixels();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // The stride is given in bytes: 1024 pixels x 4 = 4096.
    for (auto _ : state)
        if (!PNGWriteImageTrueColor(file, pixels.data(), 32, benchWidth * 4, benchWidth, benchHeight, -1, nullptr).isEmpty())
            state.SkipWithError("write failed");
    setBytes(state, 4);
}

void BM_PngSaveTrueColor_Plain(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = bgraPixels();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // No palette is needed for this colour type; the final true asks for the blue and red swap
    // that the buffer's byte order requires.
    for (auto _ : state)
        if (!plainWrite(file, pixels.data(), PNG_COLOR_TYPE_RGB_ALPHA, 4, {}, true))
            state.SkipWithError("write failed");
    setBytes(state, 4);
}

void BM_PngLoadIndexed_Layer(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = indexedPixels();
    const auto pal = palette();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // Written once before the loop, so only reading is timed.
    PNGWriteImage(file, pal.data(), pixels.data(), benchWidth, benchWidth, benchHeight, 8, -1, nullptr);
    std::vector<uint8_t> target(pixels.size());
    std::vector<uint8_t> readPalette(768), alphaTable(256);
    for (auto _ : state) {
        // As the accessors do: the header first, then the pixels.
        int32_t w, h, depth, count, transparent;
        bool alpha;
        // The pixels are loaded only if the header was read without error, and both calls count
        // towards the time.
        if (!PNGGetInfo(file, w, h, depth, count, readPalette.data(), alpha, transparent).isEmpty()
            || !PNGLoadImage(file, readPalette.data(), alphaTable.data(), target.data(), nullptr, benchWidth, benchHeight,
                             nullptr)
                    .isEmpty())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.data());
    }
    setBytes(state, 1);
}

void BM_PngLoadIndexed_Plain(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = indexedPixels();
    const auto pal = palette();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    // Written through the layer with the same arguments as in the layer's load run, so both
    // readers decode the same kind of file.
    PNGWriteImage(file, pal.data(), pixels.data(), benchWidth, benchWidth, benchHeight, 8, -1, nullptr);
    std::vector<uint8_t> target(pixels.size());
    for (auto _ : state) {
        if (!plainRead(file, target.data(), benchWidth))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.data());
    }
    setBytes(state, 1);
}

void BM_PngLoadTrueColor_Layer(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = bgraPixels();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    PNGWriteImageTrueColor(file, pixels.data(), 32, benchWidth * 4, benchWidth, benchHeight, -1, nullptr);
    // Four bytes per pixel, matching the row stride of benchWidth * 4 passed to the load below.
    std::vector<uint8_t> target(pixels.size());
    std::vector<uint8_t> readPalette(768), alphaTable(256);
    for (auto _ : state) {
        int32_t w, h, depth, count, transparent;
        bool alpha;
        if (!PNGGetInfo(file, w, h, depth, count, readPalette.data(), alpha, transparent).isEmpty()
            || !PNGLoadImage(file, readPalette.data(), alphaTable.data(), target.data(), nullptr, benchWidth * 4,
                             benchHeight, nullptr)
                    .isEmpty())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.data());
    }
    setBytes(state, 4);
}

void BM_PngLoadTrueColor_Plain(benchmark::State &state)
{
    QTemporaryDir dir;
    const auto pixels = bgraPixels();
    const QString file = dir.filePath(QStringLiteral("a.png"));
    PNGWriteImageTrueColor(file, pixels.data(), 32, benchWidth * 4, benchWidth, benchHeight, -1, nullptr);
    std::vector<uint8_t> target(pixels.size());
    for (auto _ : state) {
        // The stride must cover a full decoded row of four channels, 4096 bytes, or rows would
        // overlap.
        if (!plainRead(file, target.data(), size_t(benchWidth) * 4))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.data());
    }
    setBytes(state, 4);
}

} // namespace

// Registered in layer and plain pairs, so the two results to compare are printed next to each
// other.
BENCHMARK(BM_PngSaveIndexed_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSaveIndexed_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSaveTrueColor_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSaveTrueColor_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadIndexed_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadIndexed_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadTrueColor_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadTrueColor_Plain)->Unit(benchmark::kMillisecond);
