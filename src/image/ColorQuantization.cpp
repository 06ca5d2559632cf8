#include "image/ColorQuantization.h"

#include "core/DialogService.h"
#include "image/FrameContainer.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/MemoryAllocationHook.h"
#include "core/MessageProcessingTimer.h"
#include "core/TextTable.h"
#include "image/ColorSorter.h"
#include "image/ColorTable.h"
#include "image/Frame.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
}

static_assert(BITS_IN_JSAMPLE == 8, "the quantiser is fed 8-bit samples");

namespace {

// Work rows hold this many pixels; wider sources are cut.
constexpr int32_t workRowPixels = 32768;
// The library refuses fewer desired colours than this; smaller requests are quantised to this
// many and the map is then reduced.
constexpr int32_t libraryMinimumColors = 8;

int32_t progressId()
{
    static const int32_t id = newProgressId();
    return id;
}

std::string jpegErrorText(int code)
{
    return "JPEG ERROR -- #" + std::to_string(code);
}

// ---------------------------------------------------------------------------------------------
// The library reports errors through a callback that must not return. We leave it with longjmp
// back to runJpegStep; every frame in between (the step, the library, the callback) holds only
// trivially destructible objects, so no C++ object is skipped and no exception crosses C frames.

struct TQuantizerErrorManager {
    jpeg_error_mgr pub; // first: the library sees only this part
    std::jmp_buf jump;
};

void quantizerErrorExit(j_common_ptr cinfo)
{
    auto *manager = reinterpret_cast<TQuantizerErrorManager *>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void quantizerEmitMessage(j_common_ptr cinfo, int msgLevel)
{
    jpeg_error_mgr *err = cinfo->err;
    if (msgLevel >= 0)
        return; // trace messages: trace level 0 shows none
    // Only the first warning reaches the user; later ones are counted.
    if (err->num_warnings == 0) {
        try {
            showMessage(QString::fromStdString(jpegErrorText(err->msg_code)));
        } catch (...) {
            // nothing may leave a library callback
        }
    }
    err->num_warnings++;
}

void quantizerOutputMessage(j_common_ptr)
{
}

void quantizerResetErrorManager(j_common_ptr cinfo)
{
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

using TJpegStep = void (*)(j_decompress_ptr cinfo, void *data);

[[gnu::noinline]] bool runJpegStep(TQuantizerErrorManager &errors, j_decompress_ptr cinfo, TJpegStep step,
                                   void *data)
{
    if (setjmp(errors.jump) != 0)
        return false;
    step(cinfo, data);
    return true;
}

struct TRowArguments {
    JSAMPARRAY input;
    JSAMPARRAY output;
};

TMemoryAllocationHook quantizerAllocationHook = nullptr;

// The library's own pool functions, kept while ours stand in for them.
struct TJpegPoolFunctions {
    void *(*allocSmall)(j_common_ptr, int, size_t) = nullptr;
    void *(*allocLarge)(j_common_ptr, int, size_t) = nullptr;
};

// Asks the test seam first; a refused block fails as the library fails when its memory runs out.
void refuseUnlessAllowed(j_common_ptr cinfo, size_t size)
{
    if (quantizerAllocationHook != nullptr && !quantizerAllocationHook(int64_t(size)))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

void *hookedAllocSmall(j_common_ptr cinfo, int pool, size_t size)
{
    refuseUnlessAllowed(cinfo, size);
    return static_cast<const TJpegPoolFunctions *>(cinfo->client_data)->allocSmall(cinfo, pool, size);
}

void *hookedAllocLarge(j_common_ptr cinfo, int pool, size_t size)
{
    refuseUnlessAllowed(cinfo, size);
    return static_cast<const TJpegPoolFunctions *>(cinfo->client_data)->allocLarge(cinfo, pool, size);
}

void stepCreate(j_decompress_ptr cinfo, void *data)
{
    jpeg_create_decompress(cinfo);
    if (quantizerAllocationHook == nullptr)
        return;
    auto *pool = static_cast<TJpegPoolFunctions *>(data);
    pool->allocSmall = cinfo->mem->alloc_small;
    pool->allocLarge = cinfo->mem->alloc_large;
    cinfo->client_data = pool;
    cinfo->mem->alloc_small = hookedAllocSmall;
    cinfo->mem->alloc_large = hookedAllocLarge;
}

void stepInitialize(j_decompress_ptr cinfo, void *)
{
    jinit_2pass_quantizer(cinfo);
}

void stepStartPrescan(j_decompress_ptr cinfo, void *)
{
    cinfo->cquantize->start_pass(cinfo, TRUE);
}

void stepStartMapping(j_decompress_ptr cinfo, void *)
{
    // The map may have been written by us: the inverse map must be rebuilt from it.
    cinfo->cquantize->new_color_map(cinfo);
    cinfo->cquantize->start_pass(cinfo, FALSE);
}

void stepQuantizeRow(j_decompress_ptr cinfo, void *data)
{
    auto *rows = static_cast<TRowArguments *>(data);
    cinfo->cquantize->color_quantize(cinfo, rows->input, rows->output, 1);
}

void stepFinishPass(j_decompress_ptr cinfo, void *)
{
    cinfo->cquantize->finish_pass(cinfo);
}

// The library's decompression object, hosting only its two-pass quantiser. Released by the
// destructor, also when the constructor of the owner fails half-way.
struct TJpegObject {
    jpeg_decompress_struct info{};
    TQuantizerErrorManager errors{};
    TJpegPoolFunctions pool{};

    TJpegObject()
    {
        info.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = quantizerErrorExit;
        errors.pub.emit_message = quantizerEmitMessage;
        errors.pub.output_message = quantizerOutputMessage;
        errors.pub.reset_error_mgr = quantizerResetErrorManager;
        errors.pub.trace_level = 0;
    }
    ~TJpegObject() { jpeg_destroy_decompress(&info); }
    TJpegObject(const TJpegObject &) = delete;
    TJpegObject &operator=(const TJpegObject &) = delete;

    void run(TJpegStep step, void *data = nullptr)
    {
        if (!runJpegStep(errors, &info, step, data))
            throw EJPEG(jpegErrorText(errors.pub.msg_code));
    }
};

// The two-pass (median-cut) quantiser over rows of packed triples. A pre-scan pass builds the
// histogram and chooses the colours; a mapping pass turns rows into indices, with or without
// Floyd-Steinberg error diffusion. The component order is the caller's: the colour map comes
// back in the order the rows were fed.
class TTwoPassQuantizer {
public:
    TTwoPassQuantizer(int32_t width, int32_t height, int32_t colorCount, bool dither)
        : FWidth(std::clamp(width, 1, workRowPixels))
    {
        // Sample range-limit table as the dithering expects it: clamp(i, 0, 255), indexable well
        // beyond both ends of the sample range.
        for (int32_t i = 0; i < rangeLimitSize; ++i)
            FRangeLimit[size_t(i)] = static_cast<JSAMPLE>(std::clamp(i - rangeLimitOffset, 0, 255));

        int32_t desired = colorCount;
        if (colorCount < libraryMinimumColors) {
            desired = libraryMinimumColors;
            FReduceTo = std::max(colorCount, 1);
            FHistogram.assign(size_t(1) << 15, 0);
        }

        FJpeg.run(stepCreate, &FJpeg.pool);
        jpeg_decompress_struct &info = FJpeg.info;
        info.output_width = JDIMENSION(FWidth);
        info.output_height = JDIMENSION(std::max(height, 1));
        // The colour space picks the weights of the three components in the box splits and
        // distances; plain RGB weights the first component as red, whatever order we feed.
        info.out_color_space = JCS_RGB;
        info.out_color_components = 3;
        info.output_components = 3;
        info.quantize_colors = TRUE;
        info.two_pass_quantize = TRUE;
        info.enable_2pass_quant = TRUE;
        info.dither_mode = dither ? JDITHER_FS : JDITHER_NONE;
        info.desired_number_of_colors = desired;
        info.sample_range_limit = FRangeLimit.data() + rangeLimitOffset;
        FJpeg.run(stepInitialize);
    }

    void startPrescan() { FJpeg.run(stepStartPrescan); }

    void prescan(const uint8_t *triples, int32_t count)
    {
        if (count <= 0)
            return;
        // The histogram does not care about row lengths, so any run of pixels can be fed.
        JSAMPROW row = const_cast<JSAMPROW>(triples);
        TRowArguments rows{&row, nullptr};
        FJpeg.info.output_width = JDIMENSION(count);
        FJpeg.run(stepQuantizeRow, &rows);
        FJpeg.info.output_width = JDIMENSION(FWidth);
        if (!FHistogram.empty())
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t *p = triples + 3 * i;
                ++FHistogram[size_t(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3))];
            }
        FPixelsSeen += count;
    }

    // Chooses the colours. Without a single pixel fed there are none (the library would divide
    // by an empty histogram).
    void finishPrescan()
    {
        if (FPixelsSeen == 0)
            return;
        FJpeg.run(stepFinishPass);
        FHasMap = true;
        if (FReduceTo > 0 && colorCount() > FReduceTo)
            reduceMap();
    }

    int32_t colorCount() const { return FHasMap ? FJpeg.info.actual_number_of_colors : 0; }

    void getColor(int32_t index, uint8_t &c0, uint8_t &c1, uint8_t &c2) const
    {
        const JSAMPARRAY map = FJpeg.info.colormap;
        c0 = map[0][index];
        c1 = map[1][index];
        c2 = map[2][index];
    }

    void setColor(int32_t index, uint8_t c0, uint8_t c1, uint8_t c2)
    {
        const JSAMPARRAY map = FJpeg.info.colormap;
        map[0][index] = c0;
        map[1][index] = c1;
        map[2][index] = c2;
    }

    // A colour map given outright (components in the order rows will be fed), instead of a
    // pre-scan.
    void setColorMap(const TRGBTable8 &table, int32_t count)
    {
        for (size_t i = 0; i < 256; ++i) {
            FOwnMap[0][i] = table[i].red;
            FOwnMap[1][i] = table[i].green;
            FOwnMap[2][i] = table[i].blue;
        }
        for (size_t c = 0; c < 3; ++c)
            FOwnMapRows[c] = FOwnMap[c].data();
        FJpeg.info.colormap = FOwnMapRows.data();
        FJpeg.info.actual_number_of_colors = count;
        FHasMap = true;
    }

    void startMapping() { FJpeg.run(stepStartMapping); }

    // width() triples in, width() indices out.
    void map(const uint8_t *triples, uint8_t *indices)
    {
        JSAMPROW input = const_cast<JSAMPROW>(triples);
        JSAMPROW output = indices;
        TRowArguments rows{&input, &output};
        FJpeg.run(stepQuantizeRow, &rows);
    }

    void finishMapping() { FJpeg.run(stepFinishPass); }

    int32_t width() const { return FWidth; }

private:
    // Merges the chosen colours down to FReduceTo: each colour is weighted by the pixels nearest
    // to it (from our own coarse histogram), and the pair whose merge adds the least squared
    // error goes first.
    void reduceMap()
    {
        struct TEntry {
            double c[3];
            double weight;
        };
        std::vector<TEntry> entries(static_cast<size_t>(colorCount()));
        for (size_t k = 0; k < entries.size(); ++k) {
            uint8_t c0, c1, c2;
            getColor(int32_t(k), c0, c1, c2);
            entries[k] = TEntry{{double(c0), double(c1), double(c2)}, 0.0};
        }
        auto distance2 = [](const double *a, const double *b) {
            double sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += (a[c] - b[c]) * (a[c] - b[c]);
            return sum;
        };
        for (size_t cell = 0; cell < FHistogram.size(); ++cell) {
            if (FHistogram[cell] == 0)
                continue;
            const double centre[3] = {double(((cell >> 10) & 31) * 8 + 4), double(((cell >> 5) & 31) * 8 + 4),
                                      double((cell & 31) * 8 + 4)};
            size_t nearest = 0;
            double best = distance2(centre, entries[0].c);
            for (size_t k = 1; k < entries.size(); ++k) {
                const double d = distance2(centre, entries[k].c);
                if (d < best) {
                    best = d;
                    nearest = k;
                }
            }
            entries[nearest].weight += double(FHistogram[cell]);
        }
        while (int32_t(entries.size()) > FReduceTo) {
            size_t bestI = 0, bestJ = 1;
            double bestCost = -1;
            for (size_t i = 0; i < entries.size(); ++i)
                for (size_t j = i + 1; j < entries.size(); ++j) {
                    const double total = entries[i].weight + entries[j].weight;
                    const double cost = total > 0 ? entries[i].weight * entries[j].weight / total *
                                                        distance2(entries[i].c, entries[j].c)
                                                  : 0.0;
                    if (bestCost < 0 || cost < bestCost) {
                        bestCost = cost;
                        bestI = i;
                        bestJ = j;
                    }
                }
            TEntry &a = entries[bestI];
            const TEntry &b = entries[bestJ];
            const double total = a.weight + b.weight;
            if (total > 0)
                for (int c = 0; c < 3; ++c)
                    a.c[c] = (a.c[c] * a.weight + b.c[c] * b.weight) / total;
            a.weight = total;
            entries.erase(entries.begin() + std::ptrdiff_t(bestJ));
        }
        for (size_t k = 0; k < entries.size(); ++k)
            setColor(int32_t(k), uint8_t(std::lround(entries[k].c[0])), uint8_t(std::lround(entries[k].c[1])),
                     uint8_t(std::lround(entries[k].c[2])));
        FJpeg.info.actual_number_of_colors = int(entries.size());
    }

    static constexpr int32_t rangeLimitOffset = 1024;
    static constexpr int32_t rangeLimitSize = 2048 + 256;

    int32_t FWidth;
    int32_t FReduceTo = 0;
    int64_t FPixelsSeen = 0;
    bool FHasMap = false;
    std::vector<uint64_t> FHistogram;
    std::array<JSAMPLE, rangeLimitSize> FRangeLimit{};
    std::array<std::array<JSAMPLE, 256>, 3> FOwnMap{};
    std::array<JSAMPROW, 3> FOwnMapRows{};
    TJpegObject FJpeg; // last: released first, while the tables above still exist
};

// ---------------------------------------------------------------------------------------------
// True-colour sources

struct TTrueColorSource {
    const uint8_t *bits = nullptr;
    int64_t bytesPerLine = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t redOffset = 2;
    int32_t greenOffset = 1;
    int32_t blueOffset = 0;

    const uint8_t *pixel(int32_t x, int32_t y) const { return bits + int64_t(y) * bytesPerLine + int64_t(x) * bytesPerPixel; }
    uint32_t colorRGB(const uint8_t *p) const
    {
        return (uint32_t(p[redOffset]) << 16) | (uint32_t(p[greenOffset]) << 8) | p[blueOffset];
    }
};

// False for images that are not 24- or 32-bit with 8-bit blue, green and red channels.
bool sourceFromImage(const QImage &image, TTrueColorSource &source)
{
    if (image.isNull())
        return false;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        source.bytesPerPixel = 4;
        source.blueOffset = 0;
        source.greenOffset = 1;
        source.redOffset = 2;
        break;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        source.bytesPerPixel = 4;
        source.redOffset = 0;
        source.greenOffset = 1;
        source.blueOffset = 2;
        break;
    case QImage::Format_RGB888:
        source.bytesPerPixel = 3;
        source.redOffset = 0;
        source.greenOffset = 1;
        source.blueOffset = 2;
        break;
    case QImage::Format_BGR888:
        source.bytesPerPixel = 3;
        source.blueOffset = 0;
        source.greenOffset = 1;
        source.redOffset = 2;
        break;
    default:
        return false;
    }
    source.bits = image.constBits();
    source.bytesPerLine = image.bytesPerLine();
    source.width = image.width();
    source.height = image.height();
    return true;
}

TTrueColorSource sourceFromBitmap32(const TBitmap32View &bitmap)
{
    TTrueColorSource source;
    source.bytesPerPixel = 4;
    if (bitmap.bits == nullptr || bitmap.width <= 0 || bitmap.height <= 0)
        return source;
    source.bits = reinterpret_cast<const uint8_t *>(bitmap.bits);
    source.bytesPerLine = int64_t(bitmap.width) * 4;
    source.width = bitmap.width;
    source.height = bitmap.height;
    return source;
}

// Blue, green, red of count pixels of row y: the order in which true-colour rows are fed.
void readTriplesBGR(const TTrueColorSource &source, int32_t y, int32_t count, uint8_t *out)
{
    const uint8_t *p = source.pixel(0, y);
    for (int32_t x = 0; x < count; ++x, p += source.bytesPerPixel, out += 3) {
        out[0] = p[source.blueOffset];
        out[1] = p[source.greenOffset];
        out[2] = p[source.redOffset];
    }
}

// Red, green, blue of count indices through a table: the order in which indexed rows are fed.
void readTriplesRGB(const uint8_t *indices, const TRGBTable8 &table, int32_t count, uint8_t *out)
{
    for (int32_t x = 0; x < count; ++x, out += 3) {
        const TRGBTableEntry &e = table[indices[x]];
        out[0] = e.red;
        out[1] = e.green;
        out[2] = e.blue;
    }
}

uint8_t *frameRow(TFrame &frame, int32_t y)
{
    return frame.Picture.Address() + int64_t(y) * frame.width();
}

struct TExtent {
    int32_t width = 0;
    int32_t height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

// The part common to source and frame; empty for a frame without pixels.
TExtent commonPart(const TTrueColorSource &source, const TFrame &frame)
{
    if (source.bits == nullptr || frame.Picture.Address() == nullptr)
        return {};
    return TExtent{std::max(0, std::min({source.width, frame.width(), workRowPixels})),
                   std::max(0, std::min(source.height, frame.height()))};
}

std::unique_ptr<TColorTable> collectColors(const TTrueColorSource &source, int32_t &count)
{
    std::array<uint32_t, 256> found{};
    int32_t found_count = 0;
    int32_t lastHit = -1;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t *p = source.pixel(0, y);
        for (int32_t x = 0; x < source.width; ++x, p += source.bytesPerPixel) {
            const uint32_t color = source.colorRGB(p);
            // Neighbouring pixels mostly repeat the last colour: try it before the search.
            if (lastHit >= 0 && found[size_t(lastHit)] == color)
                continue;
            lastHit = -1;
            for (int32_t i = 0; i < found_count; ++i)
                if (found[size_t(i)] == color) {
                    lastHit = i;
                    break;
                }
            if (lastHit >= 0)
                continue;
            if (found_count == 256)
                return nullptr;
            found[size_t(found_count)] = color;
            lastHit = found_count++;
        }
    }
    TRGBTable8 table{};
    for (int32_t i = 0; i < found_count; ++i)
        table[size_t(i)] = colorRGBToRGBTableEntry(found[size_t(i)]);
    auto result = std::make_unique<TColorTable>();
    result->setPalette(&table);
    count = found_count;
    return result;
}

// Sorts the first count entries by colour and leaves the others where they are, so that the
// colours in use stay at the front and the unused black entries at the end.
void sortLeadingColors(TColorTable &table, int32_t count)
{
    if (count < 2)
        return;
    TBoolArray8 selection{};
    for (int32_t i = 0; i < count; ++i)
        selection[size_t(i)] = true;
    TColorSorterByColor sorter;
    sorter.applySelection(selection);
    table.applySwapMap(sorter.sort(table));
}

void remapSourceToFramePalette(const TTrueColorSource &source, TFrame &frame)
{
    TProgressScope progress(progressId());
    const TExtent extent = commonPart(source, frame);
    TColorTable colorTable;
    colorTable.setPalette(frame.getRgbTablePtr());
    for (int32_t y = 0; y < extent.height; ++y) {
        const uint8_t *p = source.pixel(0, y);
        uint8_t *out = frameRow(frame, y);
        for (int32_t x = 0; x < extent.width; ++x, p += source.bytesPerPixel)
            out[x] = colorTable.getNearestColor(p[source.redOffset], p[source.greenOffset], p[source.blueOffset], -1);
        postProgress(progressId(), runningProgressValue(y, source.height));
    }
}

void quantizeSourceToFrame(const TTrueColorSource &source, TFrame &frame, int32_t colorCount, bool dither,
                           bool keepPalette)
{
    TRGBTable8 targetTable = *frame.getRgbTablePtr();
    if (!keepPalette) {
        int32_t count = 0;
        if (std::unique_ptr<TColorTable> exact = collectColors(source, count)) {
            exact->sort();
            if (count <= colorCount) {
                postProgress(progressId(), 1);
                frame.setPalette(exact->rgbTable(), fpsOverrideBackup);
                remapSourceToFramePalette(source, frame);
                return;
            }
        }
    }

    TProgressScope progress(progressId());
    const TExtent extent = commonPart(source, frame);
    if (extent.isEmpty())
        return;
    TTwoPassQuantizer quantizer(extent.width, extent.height, colorCount, dither);
    std::vector<uint8_t> triples(size_t(extent.width) * 3);

    quantizer.startPrescan();
    for (int32_t y = 0; y < extent.height; ++y) {
        readTriplesBGR(source, y, extent.width, triples.data());
        quantizer.prescan(triples.data(), extent.width);
    }
    quantizer.finishPrescan();
    const int32_t mapCount = quantizer.colorCount();

    // The map comes back as blue, green, red, like the rows.
    if (keepPalette) {
        TColorTable target;
        target.setPalette(&targetTable);
        for (int32_t i = 0; i < mapCount; ++i) {
            uint8_t b, g, r;
            quantizer.getColor(i, b, g, r);
            const TRGBTableEntry &e = targetTable[target.getNearestColor(r, g, b, -1)];
            quantizer.setColor(i, e.blue, e.green, e.red);
        }
    }
    TRGBTable8 built{};
    for (int32_t i = 0; i < mapCount; ++i) {
        uint8_t b, g, r;
        quantizer.getColor(i, b, g, r);
        built[size_t(i)] = TRGBTableEntry{r, g, b, 0};
    }
    frame.setPalette(&built, fpsOverrideBackup);

    quantizer.startMapping();
    for (int32_t y = 0; y < extent.height; ++y) {
        readTriplesBGR(source, y, extent.width, triples.data());
        quantizer.map(triples.data(), frameRow(frame, y));
        postProgress(progressId(), runningProgressValue(y, source.height));
    }
    quantizer.finishMapping();

    if (!keepPalette) {
        TColorTable sorted;
        sorted.setPalette(&built);
        sorted.sort();
        targetTable = *sorted.rgbTable();
    }
    frame.setPalette(&targetTable, fpsBackupCurrent);
    frame.remapColors(-1);
}

// Every pixel of the common part whose alpha is 0 := index.
void setTransparentPixels(const TTrueColorSource &source, const TExtent &extent, TFrame &frame, uint8_t index)
{
    for (int32_t y = 0; y < extent.height; ++y) {
        const uint8_t *p = source.pixel(0, y);
        uint8_t *out = frameRow(frame, y);
        for (int32_t x = 0; x < extent.width; ++x, p += 4)
            if (p[3] == 0)
                out[x] = index;
    }
}

TFrame *existingFrame(const TFrameContainer &container, int32_t index)
{
    if (index < 1 || index > container.frameCount())
        return nullptr;
    return container.getFrame(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TColorTable> collectBitmapColors(const QImage &bitmap, int32_t &count)
{
    TTrueColorSource source;
    if (!sourceFromImage(bitmap, source))
        return nullptr;
    return collectColors(source, count);
}

std::unique_ptr<TColorTable> collectBitmap32Colors(const TBitmap32View &bitmap, int32_t &count)
{
    return collectColors(sourceFromBitmap32(bitmap), count);
}

void quantizeBitmapToFrame(const QImage &bitmap, TFrame &frame, int32_t colorCount, bool dither,
                           bool keepPalette, QString &errorText)
{
    errorText.clear();
    TTrueColorSource source;
    if (!sourceFromImage(bitmap, source)) {
        errorText = getTextValue(QStringLiteral("STRING_CONST.021B"));
        return;
    }
    quantizeSourceToFrame(source, frame, colorCount, dither, keepPalette);
}

void quantizeBitmap32ToFrame(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                             int32_t colorCount, bool dither, bool keepPalette, QString &errorText)
{
    errorText.clear();
    if (alphaFrame != nullptr)
        copyBitmap32AlphaToFrame(bitmap, *alphaFrame);
    // The fourth byte plays no part, so the rows serve directly as a 24-bit source.
    quantizeSourceToFrame(sourceFromBitmap32(bitmap), colorFrame, colorCount, dither, keepPalette);
}

void quantizeBitmap32ToPlanes(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                              int32_t transparentColor)
{
    if (alphaFrame != nullptr)
        copyBitmap32AlphaToFrame(bitmap, *alphaFrame);
    const bool hasTransparent = transparentColor >= 0 && transparentColor <= 255;
    const auto transparent = static_cast<uint8_t>(transparentColor);
    const int32_t limit = hasTransparent ? 255 : 256;
    const TTrueColorSource source = sourceFromBitmap32(bitmap);
    const TExtent extent = commonPart(source, colorFrame);

    int32_t count = 0;
    std::unique_ptr<TColorTable> exact = collectColors(source, count);
    if (exact && count <= limit) {
        sortLeadingColors(*exact, count);
        colorFrame.setPalette(exact->rgbTable(), fpsOverrideBackup);
        // Every colour is in the table: look the exact entry up.
        std::unordered_map<uint32_t, uint8_t> indexOf;
        for (int32_t i = count - 1; i >= 0; --i)
            indexOf[uint32_t(exact->getColorRGB(uint8_t(i)))] = uint8_t(i);
        for (int32_t y = 0; y < extent.height; ++y) {
            const uint8_t *p = source.pixel(0, y);
            uint8_t *out = frameRow(colorFrame, y);
            for (int32_t x = 0; x < extent.width; ++x, p += 4)
                out[x] = indexOf[source.colorRGB(p)];
        }
    } else {
        if (extent.isEmpty())
            return;
        TTwoPassQuantizer quantizer(extent.width, extent.height, limit, false);
        std::vector<uint8_t> triples(size_t(extent.width) * 3);
        quantizer.startPrescan();
        for (int32_t y = 0; y < extent.height; ++y) {
            readTriplesBGR(source, y, extent.width, triples.data());
            quantizer.prescan(triples.data(), extent.width);
        }
        quantizer.finishPrescan();
        const int32_t mapCount = quantizer.colorCount();

        TRGBTable8 built{};
        for (int32_t i = 0; i < mapCount; ++i) {
            uint8_t b, g, r;
            quantizer.getColor(i, b, g, r);
            built[size_t(i)] = TRGBTableEntry{r, g, b, 0};
        }
        TColorTable sorted;
        sorted.setPalette(&built);
        sortLeadingColors(sorted, mapCount);
        // The mapping pass then answers indices of the sorted table.
        for (int32_t i = 0; i < mapCount; ++i) {
            const TRGBTableEntry e = sorted.getColorEntry(uint8_t(i));
            quantizer.setColor(i, e.blue, e.green, e.red);
        }
        colorFrame.setPalette(sorted.rgbTable(), fpsOverrideBackup);

        quantizer.startMapping();
        for (int32_t y = 0; y < extent.height; ++y) {
            readTriplesBGR(source, y, extent.width, triples.data());
            uint8_t *out = frameRow(colorFrame, y);
            quantizer.map(triples.data(), out);
            if (hasTransparent) {
                const uint8_t *p = source.pixel(0, y);
                for (int32_t x = 0; x < extent.width; ++x, p += 4)
                    if (p[3] == 0)
                        out[x] = transparent;
            }
        }
        quantizer.finishMapping();
    }

    if (hasTransparent) {
        // Make room at the transparent index: the colour there moves up, the unused last entry goes.
        colorFrame.freeIndex(transparentColor);
        setTransparentPixels(source, extent, colorFrame, transparent);
    }
}

void remapBitmapToFramePalette(const QImage &bitmap, TFrame &frame)
{
    TTrueColorSource source;
    if (!sourceFromImage(bitmap, source))
        return;
    remapSourceToFramePalette(source, frame);
}

void remapBitmap32ToFramePalette(const TBitmap32View &bitmap, TFrame &colorFrame, TFrame *alphaFrame,
                                 int32_t transparentColor)
{
    TProgressScope progress(progressId());
    const TTrueColorSource source = sourceFromBitmap32(bitmap);
    const TExtent extent = commonPart(source, colorFrame);
    TColorTable colors;
    colors.setPalette(colorFrame.getRgbTablePtr());
    TColorTable alphas;
    TExtent alphaExtent;
    if (alphaFrame != nullptr) {
        alphas.setPalette(alphaFrame->getRgbTablePtr());
        alphaExtent = commonPart(source, *alphaFrame);
    }
    const bool resolveAlpha = alphaFrame == nullptr && transparentColor != -1;

    for (int32_t y = 0; y < extent.height; ++y) {
        const TPixel *p = bitmap.scanLine(y);
        uint8_t *out = frameRow(colorFrame, y);
        for (int32_t x = 0; x < extent.width; ++x) {
            const TPixel c = p[x];
            out[x] = resolveAlpha ? colors.getNearestColorAlphaResolve(transparentColor, c.red, c.green, c.blue,
                                                                       c.alpha, 20, transparentColor)
                                  : colors.getNearestColor(c.red, c.green, c.blue, transparentColor);
        }
        if (alphaFrame != nullptr && y < alphaExtent.height) {
            uint8_t *alphaOut = frameRow(*alphaFrame, y);
            for (int32_t x = 0; x < alphaExtent.width; ++x)
                alphaOut[x] = alphas.getNearestColor(p[x].alpha, p[x].alpha, p[x].alpha, -1);
        }
        postProgress(progressId(), runningProgressValue(y, source.height));
    }
}

void copyBitmap32AlphaToFrame(const TBitmap32View &bitmap, TFrame &alphaFrame)
{
    const TTrueColorSource source = sourceFromBitmap32(bitmap);
    const TExtent extent = commonPart(source, alphaFrame);
    TColorTable grays;
    grays.setPalette(alphaFrame.getRgbTablePtr());
    // One search per alpha value, made when the value first occurs.
    std::array<int16_t, 256> indexOf;
    indexOf.fill(-1);
    for (int32_t y = 0; y < extent.height; ++y) {
        const TPixel *p = bitmap.scanLine(y);
        uint8_t *out = frameRow(alphaFrame, y);
        for (int32_t x = 0; x < extent.width; ++x) {
            const uint8_t a = p[x].alpha;
            if (indexOf[a] < 0)
                indexOf[a] = grays.getNearestColor(a, a, a, -1);
            out[x] = uint8_t(indexOf[a]);
        }
    }
}

void calculateCommonPalette(const std::vector<TFrameContainer *> &frameContainers, int32_t firstFrame,
                            int32_t lastFrame, int32_t colorCount, PRGBTable8 palette)
{
    if (frameContainers.empty() || palette == nullptr)
        return;
    if (firstFrame > lastFrame)
        std::swap(firstFrame, lastFrame);
    palette->fill(TRGBTableEntry{0, 0, 0, 0});

    int32_t stored = 0;
    int32_t counted = 0;
    TFrame *lastRead = nullptr;
    for (TFrameContainer *container : frameContainers) {
        if (container == nullptr)
            continue;
        for (int32_t index = firstFrame; index <= lastFrame; ++index) {
            TFrame *frame = existingFrame(*container, index);
            if (frame == nullptr)
                continue;
            lastRead = frame;
            frame->countColorsUsed();
            const TRGBTable8 &table = *frame->getRgbTablePtr();
            for (size_t i = 0; i < 256; ++i) {
                if (frame->RGBCount[i] == 0)
                    continue;
                const TRGBTableEntry color{table[i].red, table[i].green, table[i].blue, 0};
                if (std::find(palette->begin(), palette->begin() + stored, color) != palette->begin() + stored)
                    continue;
                if (stored < 256)
                    (*palette)[size_t(stored++)] = color;
                ++counted;
            }
            if (counted > colorCount)
                break;
        }
    }
    if (counted <= colorCount || lastRead == nullptr)
        return;

    palette->fill(TRGBTableEntry{0, 0, 0, 0});
    // Frames of other sizes are fed with their own row length: the histogram does not mind.
    TTwoPassQuantizer quantizer(lastRead->width(), lastRead->height(), colorCount, false);
    std::vector<uint8_t> triples;
    quantizer.startPrescan();
    for (TFrameContainer *container : frameContainers) {
        if (container == nullptr)
            continue;
        for (int32_t index = firstFrame; index <= lastFrame; ++index) {
            TFrame *frame = existingFrame(*container, index);
            if (frame == nullptr || frame->Picture.Address() == nullptr)
                continue;
            const int32_t width = std::min(frame->width(), workRowPixels);
            triples.resize(size_t(width) * 3);
            const TRGBTable8 &table = *frame->getRgbTablePtr();
            for (int32_t y = 0; y < frame->height(); ++y) {
                readTriplesRGB(frameRow(*frame, y), table, width, triples.data());
                quantizer.prescan(triples.data(), width);
            }
        }
    }
    quantizer.finishPrescan();
    const int32_t mapCount = quantizer.colorCount();
    for (int32_t i = 0; i < mapCount; ++i) {
        TRGBTableEntry &e = (*palette)[size_t(i)];
        quantizer.getColor(i, e.red, e.green, e.blue);
    }
    for (int32_t i = mapCount; i < 256 && mapCount > 0; ++i)
        (*palette)[size_t(i)] = (*palette)[0];
}

void reduceColorSet(TColorSet &colors, int32_t colorCount)
{
    std::vector<uint8_t> triples;
    triples.reserve(size_t(colors.Count()) * 3);
    for (const int32_t key : colors.Keys()) {
        triples.push_back(uint8_t(key >> 16));
        triples.push_back(uint8_t(key >> 8));
        triples.push_back(uint8_t(key));
    }
    const auto total = int32_t(triples.size() / 3);
    TTwoPassQuantizer quantizer(std::min(total, workRowPixels), 1, colorCount, false);
    quantizer.startPrescan();
    // A set larger than one work row is fed in several rows.
    for (int32_t start = 0; start < total; start += workRowPixels)
        quantizer.prescan(triples.data() + size_t(start) * 3, std::min(workRowPixels, total - start));
    quantizer.finishPrescan();

    colors.Clear();
    for (int32_t i = 0; i < quantizer.colorCount(); ++i) {
        uint8_t r, g, b;
        quantizer.getColor(i, r, g, b);
        colors.putValue((int32_t(r) << 16) | (int32_t(g) << 8) | int32_t(b), 1);
    }
}

void setQuantizerAllocationHookForTesting(TMemoryAllocationHook hook)
{
    quantizerAllocationHook = hook;
}

bool ditherFrameToPalette(TFrame &frame, const TRGBTable8 *targetTable)
{
    TProgressScope progress(progressId());
    const TRGBTable8 target = *targetTable;
    const int32_t width = std::min(frame.width(), workRowPixels);
    const int32_t height = frame.Picture.Address() != nullptr ? frame.height() : 0;

    TTwoPassQuantizer quantizer(width, height, 256, true);
    quantizer.setColorMap(target, 256);
    quantizer.startMapping();
    if (width > 0 && height > 0) {
        // The new indices go to a block of their own and into the frame once every row is done:
        // a stop or a failure half-way leaves the frame as it was.
        TMemory dithered;
        if (!dithered.Resize(int64_t(width) * height))
            throw std::bad_alloc();
        const TRGBTable8 current = *frame.getRgbTablePtr();
        std::vector<uint8_t> triples(size_t(width) * 3);
        for (int32_t y = 0; y < height; ++y) {
            readTriplesRGB(frameRow(frame, y), current, width, triples.data());
            quantizer.map(triples.data(), dithered.Address() + int64_t(y) * width);
            postProgress(progressId(), runningProgressValue(y, height));
            if (y + 1 < height && escapeKeyHeld())
                return false;
        }
        quantizer.finishMapping();
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(frameRow(frame, y), dithered.Address() + int64_t(y) * width, size_t(width));
    } else {
        quantizer.finishMapping();
    }
    frame.setPalette(&target, fpsOverrideBackup);
    return true;
}

bool resampleFrameColors(TFrame &frame)
{
    if (rgbTablesEqual(*frame.getRgbTablePtr(), *frame.getBackupRgbTablePtr()))
        return true;
    const TRGBTable8 target = *frame.getRgbTablePtr();
    frame.setPalette(frame.getBackupRgbTablePtr(), fpsOnlyWriteCurrent); // every pixel shows its old colour again
    // Stopped or failed, the frame shows the table it had before the call again.
    bool done = false;
    try {
        done = ditherFrameToPalette(frame, &target);
    } catch (...) {
        frame.setPalette(&target, fpsOnlyWriteCurrent);
        throw;
    }
    if (!done)
        frame.setPalette(&target, fpsOnlyWriteCurrent);
    return done;
}

// Lives here rather than in Frame.cpp: it is the quantiser's dithering that moves the pixels.
void TFrame::resampleColors()
{
    (void)resampleFrameColors(*this);
}
