// Decoding and encoding of the PCX, TGA and JPEG files against yardsticks doing the same work:
// the run-length decoders against a memcpy of the decoded bytes, the JPEG layer against plain
// libjpeg-turbo calls with the same settings (quantising to a palette is measured apart).

#include "fileio/ImageFileAccessorJpg.h"
#include "fileio/ImageFileAccessorPcx.h"
#include "fileio/ImageFileAccessorTga.h"
#include "fileio/Targa.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <jpeglib.h>

#include <cstring>
#include <vector>

namespace {

// Times decoding and encoding of one 1024 x 1024 picture next to plain copies, a plain file read
// and direct libjpeg calls. The benchmarks share one fixture, built on first use, which draws the
// picture, expands it to RGB and writes it as PCX, run-length and raw TGA, and JPEG. Rates count
// decoded pixel bytes, not file sizes, so differently packed files can be compared: one byte per
// pixel for PCX and its memcpy, three for the rest.
constexpr int benchWidth = 1024;
constexpr int benchHeight = 1024;

// A picture like drawn pixel art: runs, gradients and some noise.
void fillFrame(TFrame &frame)
{
    // The loop below uses benchWidth as the row stride, so the frame must have exactly these
    // dimensions.
    frame.resize(benchWidth, benchHeight);
    TRGBTable8 table{};
    // The casts keep the low 8 bits, which scatters the reds: entry 10 gets red 370 - 256 = 114,
    // green 110 and blue 245.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = TRGBTableEntry{uint8_t(i * 37), uint8_t(i * 11), uint8_t(255 - i), 0};
    frame.setPalette(&table, fpsOverrideBackup);
    uint32_t noise = 12345;
    uint8_t *p = frame.Picture.Address();
    for (int y = 0; y < benchHeight; ++y)
        for (int x = 0; x < benchWidth; ++x) {
            // Unsigned arithmetic wraps, so the fixed seed gives the same picture on each run.
            noise = noise * 1103515245u + 12345u;
            // The top four bits are zero for about one pixel in 16, which then takes its index
            // from the eight bits below them. The others share one index per 16 x 16 block, giving
            // the encoders runs to pack: x = 40, y = 20 gives (2 + 1) * 7 = 21. Larger sums wrap
            // at 256.
            p[size_t(y) * benchWidth + size_t(x)] = (noise >> 28) == 0 ? uint8_t(noise >> 20) : uint8_t((x / 16 + y / 16) * 7);
        }
}

// Owns the test picture in memory and as files. The temporary directory deletes its contents when
// destroyed, so the paths are valid only as long as this object lives.
struct TFiles {
    QTemporaryDir dir;
    TFrame frame;
    QString pcx, tgaRle, tgaRaw, jpg;
    std::vector<uint8_t> rgb;
    TFiles()
    {
        fillFrame(frame);
        pcx = dir.filePath("b.pcx");
        TImageFileAccessorPcx a;
        a.setFilename(pcx);
        a.writeImage(&frame, nullptr, QString());
        QImage image(benchWidth, benchHeight, QImage::Format_BGR888);
        rgb.resize(size_t(benchWidth) * benchHeight * 3);
        const TRGBTable8 &t = *frame.getRgbTablePtr();
        // Resolves palette indexes to packed red, green, blue triples; pixel 100 fills bytes 300
        // to 302. This buffer feeds the TGA image, the JPEG encoders and the RGB memcpy.
        for (size_t i = 0; i < size_t(benchWidth) * benchHeight; ++i) {
            const TRGBTableEntry &e = t[frame.Picture.Address()[i]];
            rgb[3 * i] = e.red;
            rgb[3 * i + 1] = e.green;
            rgb[3 * i + 2] = e.blue;
        }
        for (int y = 0; y < benchHeight; ++y)
            for (int x = 0; x < benchWidth; ++x) {
                const uint8_t *c = &rgb[(size_t(y) * benchWidth + size_t(x)) * 3];
                // Going through a QRgb value leaves the byte order inside the BGR888 image to Qt.
                image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
            }
        for (bool compressed : {true, false}) {
            TTargaGraphic graphic;
            graphic.bitmap() = image;
            // Declared inside the loop, so each file is flushed and closed before the next one is
            // written.
            QFile file(dir.filePath(compressed ? "rle.tga" : "raw.tga"));
            file.open(QIODevice::WriteOnly);
            graphic.SaveToStream(file, compressed);
            (compressed ? tgaRle : tgaRaw) = file.fileName();
        }
        QByteArray jpeg;
        // Quality 90 is repeated in both encode benchmarks; change all three together to keep the
        // sizes and work comparable.
        encodeJpegFromRgb(rgb.data(), benchWidth, benchHeight, 90, false, jpeg);
        jpg = dir.filePath("b.jpg");
        QFile file(jpg);
        file.open(QIODevice::WriteOnly);
        // The bytes may still sit in QFile's buffer here; the destructor flushes them as the
        // constructor ends, before a benchmark can open the file.
        file.write(jpeg);
    }
};

// The local static is constructed by the first call and reused by later ones, then destroyed at
// program exit, which removes the temporary files.
TFiles &files()
{
    static TFiles f;
    return f;
}

void BM_PcxDecode(benchmark::State &state)
{
    TImageFileAccessorPcx accessor;
    accessor.setFilename(files().pcx);
    // Called once ahead of the loop, as is sizing the target, so neither call is part of the
    // measured time.
    accessor.getFileInfo();
    TFrame target;
    target.resize(benchWidth, benchHeight);
    TFramePlanes planes(&target, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(accessor.readPlanes(files().pcx, planes, TPlaneTypeSet{fctIndexedColor}));
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight);
}
BENCHMARK(BM_PcxDecode);

void BM_MemcpyIndexed(benchmark::State &state)
{
    std::vector<uint8_t> target(size_t(benchWidth) * benchHeight);
    for (auto _ : state) {
        std::memcpy(target.data(), files().frame.Picture.Address(), target.size());
        // Makes the compiler treat the copied bytes as observed, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight);
}
BENCHMARK(BM_MemcpyIndexed);

// Shared by both TGA variants. A new graphic per pass means that opening the file and allocating
// the image are timed along with decoding.
void tgaDecode(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        TTargaGraphic graphic;
        graphic.LoadFromFile(file);
        // constBits reads the pixels without the detaching copy that bits could trigger on shared
        // image data.
        benchmark::DoNotOptimize(graphic.bitmap().constBits());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}

void BM_TgaDecodeRle(benchmark::State &state)
{
    tgaDecode(state, files().tgaRle);
}
BENCHMARK(BM_TgaDecodeRle);

void BM_TgaDecodeRaw(benchmark::State &state)
{
    tgaDecode(state, files().tgaRaw);
}
BENCHMARK(BM_TgaDecodeRaw);

// What reading the raw file costs by itself: one read of all its bytes (the system's copy out of
// the file cache), the floor under the raw TGA decode.
void BM_ReadFileRgb(benchmark::State &state)
{
    std::vector<char> target(size_t(QFileInfo(files().tgaRaw).size()));
    for (auto _ : state) {
        QFile file(files().tgaRaw);
        // Unbuffered skips QFile's own buffer, so the bytes are not copied a second time.
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        benchmark::DoNotOptimize(file.read(target.data(), qint64(target.size())));
        benchmark::ClobberMemory();
    }
    // Counts pixel bytes rather than the slightly larger file, to match the TGA decode rate.
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_ReadFileRgb);

void BM_MemcpyRgb(benchmark::State &state)
{
    std::vector<uint8_t> target(files().rgb.size());
    for (auto _ : state) {
        std::memcpy(target.data(), files().rgb.data(), target.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_MemcpyRgb);

// Loads the whole JPEG up front so that both decode benchmarks work from memory and time no file
// access.
QByteArray jpegBytes()
{
    QFile file(files().jpg);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void BM_JpegDecode(benchmark::State &state)
{
    const QByteArray data = jpegBytes();
    for (auto _ : state) {
        int32_t w = 0, h = 0;
        // Starts empty on each pass, so growing the output is part of the timed work.
        QByteArray rgb;
        benchmark::DoNotOptimize(decodeJpegToRgb(data, w, h, rgb));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_JpegDecode);

void BM_JpegDecodePlainLibjpeg(benchmark::State &state)
{
    const QByteArray data = jpegBytes();
    std::vector<uint8_t> rgb(size_t(benchWidth) * benchHeight * 3);
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr errors{};
        // The error manager must be in place before the create call, which can already report
        // errors.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), (unsigned long)(data.size()));
        jpeg_read_header(&info, TRUE);
        // jpeg_read_header sets the default output parameters, so overrides belong after it and
        // before jpeg_start_decompress.
        info.out_color_space = JCS_RGB;
        info.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            // libjpeg advances output_scanline as rows are read, which moves the target too: row
            // 10 starts at byte 10 * 3072 = 30720.
            JSAMPROW row = rgb.data() + size_t(info.output_scanline) * benchWidth * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_JpegDecodePlainLibjpeg);

// The whole read of the accessor: decoding plus the reduction to 256 colours.
void BM_JpegLoadWithQuantising(benchmark::State &state)
{
    TImageFileAccessorJpg accessor;
    accessor.setFilename(files().jpg);
    TFrame target;
    target.resize(benchWidth, benchHeight);
    TFramePlanes planes(&target, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(accessor.readPlanes(files().jpg, planes, TPlaneTypeSet{fctIndexedColor}));
    // Counts the three RGB bytes per pixel although the target keeps one index, so the rate
    // compares directly with BM_JpegDecode.
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_JpegLoadWithQuantising);

void BM_JpegEncode(benchmark::State &state)
{
    for (auto _ : state) {
        QByteArray jpeg;
        benchmark::DoNotOptimize(encodeJpegFromRgb(files().rgb.data(), benchWidth, benchHeight, 90, false, jpeg));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_JpegEncode);

void BM_JpegEncodePlainLibjpeg(benchmark::State &state)
{
    for (auto _ : state) {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // A null pointer and zero size make libjpeg allocate the output buffer and enlarge it as
        // needed.
        unsigned char *out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = benchWidth;
        info.image_height = benchHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Needs in_color_space set beforehand and resets the other parameters, so the DCT method
        // and quality must follow it.
        jpeg_set_defaults(&info);
        info.dct_method = JDCT_ISLOW;
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = files().rgb.data() + size_t(info.next_scanline) * benchWidth * 3;
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Flushes the remaining data and stores the final buffer address in out, so out is read
        // only afterwards.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(out);
        // The output buffer belongs to the caller; jpeg_destroy_compress does not release it.
        free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * benchWidth * benchHeight * 3);
}
BENCHMARK(BM_JpegEncodePlainLibjpeg);

} // namespace
