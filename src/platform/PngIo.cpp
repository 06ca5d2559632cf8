/*
 * Reads PNG files into rows of 8-bit indices or RGB(A) bytes, and writes indexed or 32-bit pixels
 * back out, all through libpng. Reading follows a fixed order on one reader: open checks the start
 * of the file and fills the header description, prepare sets the transforms that match it, and
 * readRows fills the caller's buffer; a query for the file's properties stops after open. Writing
 * checks the arguments, then passes a closure of libpng calls to a writer, which commits its file
 * once the closure has finished. Functions report through a string: empty means success, otherwise
 * it is the message.
 */
#include "platform/PngIo.h"

#include "core/SaveFile.h"
#include "core/TextTable.h"

#include <QFile>
#include <QSaveFile>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// libpng reports errors through a callback that must not return; it jumps back to the guarded
// call with the message kept here.
struct TPngErrorState {
    // Longer messages are cut to 199 characters and a terminator by the snprintf in onPngError.
    char message[200] = {};
    std::jmp_buf jump;
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    // The pointer given to libpng when its struct was created, so the state has to stay at the
    // same address as long as that struct is in use.
    auto *state = static_cast<TPngErrorState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof(state->message), "%s", message ? message : "");
    // The value 1 makes setjmp in guarded return non-zero, which is how guarded tells a jump from
    // its first pass.
    std::longjmp(state->jump, 1);
}

// Passed to libpng although it does nothing: with no warning callback libpng prints warnings to
// stderr.
void onPngWarning(png_structp, png_const_charp) {}

// Runs body with libpng errors caught; false when libpng reported one. body must hold nothing
// with a destructor: the jump skips it.
template <typename F>
bool guarded(TPngErrorState &state, F &&body)
{
    // Every call arms the jump buffer anew. The buffer is valid only while this frame is active,
    // so libpng calls that may fail belong inside body, not after guarded has returned.
    if (setjmp(state.jump) != 0)
        return false;
    body();
    return true;
}

// Serves the reader and the writer alike, and also a failed seek in the reader.
QString openError(const QString &fileName)
{
    return getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + fileName + QStringLiteral("]");
}

QString readError(const TPngErrorState &state)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.read"), {QString::fromUtf8(state.message)});
}

QString writeError(const TPngErrorState &state)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.write"), {QString::fromUtf8(state.message)});
}

QString invalidArgumentError()
{
    return getTextValue(QStringLiteral("STRING_CONST.pngio.error.invalidArgument"));
}

QString tooLargeError()
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.pngio.error.tooLarge"), {QString::number(pngMaxDimension)});
}

// Used by the writing functions before they touch the target; the reader compares the file's
// header with the same bound itself.
bool dimensionsValid(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= pngMaxDimension && height <= pngMaxDimension;
}

// Posts a percentage only when it changes, so a tall image does not flood the callback.
class TProgress {
public:
    // A total of at least 1 keeps the division in step from dividing by zero.
    TProgress(TPngProgressCallback callback, int64_t total) : callback(callback), total(std::max<int64_t>(total, 1)) {}
    void step(int64_t done)
    {
        if (!callback)
            return;
        // Computed in 64 bits, so done * 100 cannot overflow for these image sizes. With 1000
        // rows, rows 1 to 9 give 0, row 10 gives 1 and row 1000 gives 100.
        const auto percent = static_cast<int32_t>(done * 100 / total);
        if (percent != last) {
            last = percent;
            callback(percent);
        }
    }

private:
    TPngProgressCallback callback;
    int64_t total;
    // Starts below every real percentage, so the first step is posted even when it comes to 0.
    int32_t last = -1;
};

// What a file delivers, worked out from its header.
struct THeader {
    uint32_t width = 0;
    uint32_t height = 0;
    // The depth stored in the file, which decides the transforms; bitDepth below describes what
    // the caller receives and can differ, as 16-bit grey is delivered as 8.
    int fileDepth = 0;
    int colorType = 0;
    bool indexed = false;
    int32_t bitDepth = 0;   // as PNGGetInfo reports it
    int bytesPerPixel = 1;  // of the delivered pixels
    // Stays 0 for true colour images, which have no palette to deliver.
    int32_t colorCount = 0;
    uint8_t palette[768] = {};
    // Has no initial value here; describe fills it with 255 before anything reads it.
    uint8_t alphaTable[256];
    // For a palette image this means more than a single fully transparent entry is needed to
    // express its transparency; for true colour it means a fourth byte per pixel.
    bool alphaEnabled = false;
    // A palette index or grey level, or -1 when there is none; true colour images leave it at -1.
    int32_t transparentColor = -1;
};

uint32_t readBigEndian32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift, since shifting a promoted int by 24 could
    // reach the sign bit. The bytes 0, 0, 1, 0 give 256.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// libpng's 16-to-8 bit scaling (rounded), for a transparent grey level.
int scale16(unsigned value)
{
    // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255. The
    // largest product still fits in 32 bits.
    return static_cast<int>((value * 255u + 32767u) / 65535u);
}

// Owns the C file and the libpng structs. The steps must run as open, prepare, readRows, stopping
// at the first one that returns a message, because each relies on what the one before set up.
class TPngReader {
public:
    ~TPngReader()
    {
        // Copes with an open that stopped halfway: whatever was not created is still null. The
        // file is closed separately because libpng does not close a stream handed to png_init_io.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }

    // Opens the file and reads up to the first image data; the header's delivered form is set
    // up as transforms.
    QString open(const QString &fileName)
    {
        file = std::fopen(QFile::encodeName(fileName).constData(), "rb");
        if (!file)
            return openError(fileName);
        // Signature and IHDR are checked here so that an oversize header is refused before libpng
        // allocates anything for it.
        uint8_t start[24];
        // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
        // chunk type, 4 of width and 4 of height.
        const size_t got = std::fread(start, 1, sizeof(start), file);
        // The length test comes first, so that bytes the read did not fill are not compared.
        if (got < 8 || png_sig_cmp(start, 0, 8) != 0)
            return getTextValue(QStringLiteral("STRING_CONST.pngio.error.notPng"));
        // A file shorter than 24 bytes, or with another first chunk, is not refused here; it goes
        // on to png_read_info, which reports it as a read error.
        if (got == sizeof(start) && std::memcmp(start + 12, "IHDR", 4) == 0) {
            const uint32_t w = readBigEndian32(start + 16);
            const uint32_t h = readBigEndian32(start + 20);
            if (w > uint32_t(pngMaxDimension) || h > uint32_t(pngMaxDimension))
                return tooLargeError();
        }
        // Back to just behind the signature. This offset and the count given to png_set_sig_bytes
        // below must agree, or libpng would look for the first chunk in the wrong place.
        if (std::fseek(file, 8, SEEK_SET) != 0)
            return openError(fileName);

        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
        if (!png)
            return getTextValue(QStringLiteral("STRING_CONST.0016"));
        info = png_create_info_struct(png);
        if (!info)
            return getTextValue(QStringLiteral("STRING_CONST.0016"));
        // Local copies let the closure capture plain pointers, which have no destructors for a
        // jump to skip.
        png_structp p = png;
        png_infop i = info;
        FILE *f = file;
        if (!guarded(error, [p, i, f] {
                png_init_io(p, f);
                png_set_sig_bytes(p, 8);
                png_set_user_limits(p, pngMaxDimension, pngMaxDimension);
                // Caps the memory libpng may take for one chunk at 8 MiB, so a small image with a
                // huge text or profile chunk cannot demand far more than its pixels need.
                png_set_chunk_malloc_max(p, 8u * 1024u * 1024u);
                png_read_info(p, i);
            }))
            return readError(error);
        // Has to run before prepare: the transforms change what libpng reports, and describe needs
        // the file's own depth and colour type.
        describe();
        return QString();
    }

    // Sets the transforms and checks what libpng will deliver.
    QString prepare()
    {
        png_structp p = png;
        png_infop i = info;
        const THeader &h = header;
        int passCount = 1;
        if (!guarded(error, [p, i, &h, &passCount] {
                // Must round as scale16 does, because describe uses that function to find the
                // transparent index among the scaled grey levels.
                if (h.fileDepth == 16)
                    png_set_scale_16(p);
                if (h.indexed) {
                    // Unpacks depths 1, 2 and 4 to one byte per pixel without scaling the values:
                    // level 3 of a 2-bit grey image arrives as index 3, which is its place in the
                    // ramp built by describe.
                    if (h.fileDepth < 8)
                        png_set_packing(p);
                } else {
                    // Plain grey was taken as indexed, so this is grey with alpha; it becomes four
                    // bytes per pixel, as describe announced.
                    if (!(h.colorType & PNG_COLOR_MASK_COLOR))
                        png_set_gray_to_rgb(p);
                    // Turns the single transparent colour of an RGB file into an alpha channel,
                    // giving the fourth byte that bytesPerPixel counts.
                    if (h.colorType == PNG_COLOR_TYPE_RGB && png_get_valid(p, i, PNG_INFO_tRNS))
                        png_set_tRNS_to_alpha(p);
                }
                // Gives 7 for an interlaced file and 1 otherwise. It must come before
                // png_read_update_info, which fixes the row layout.
                passCount = png_set_interlace_handling(p);
                png_read_update_info(p, i);
            }))
            return readError(error);
        passes = passCount;
        // png_read_row writes this many bytes into each row of the caller's buffer, so a
        // disagreement between the transforms and the header description is stopped here, before
        // it could write past a row.
        if (png_get_rowbytes(png, info) != size_t(header.width) * size_t(header.bytesPerPixel))
            return invalidArgumentError();
        return QString();
    }

    // Reads every row into rows starting at pixels, rowLength bytes apart.
    QString readRows(uint8_t *pixels, size_t rowLength, TPngProgressCallback progressCallback)
    {
        png_structp p = png;
        // Counts rows over all passes: an interlaced image of 100 rows makes 700 steps, seven to a
        // percentage.
        TProgress progress(progressCallback, int64_t(passes) * header.height);
        const uint32_t height = header.height;
        const int passCount = passes;
        // The closure gets a pointer, so the progress object stays in this frame, outside what a
        // jump out of guarded skips.
        TProgress *pr = &progress;
        if (!guarded(error, [p, pixels, rowLength, height, passCount, pr] {
                int64_t done = 0;
                for (int pass = 0; pass < passCount; ++pass)
                    for (uint32_t y = 0; y < height; ++y) {
                        // Every pass must get the same row memory again: an interlaced pass fills
                        // in its own pixels and leaves those of earlier passes standing. The
                        // buffer must therefore not be cleared or moved between passes.
                        png_read_row(p, pixels + size_t(y) * rowLength, nullptr);
                        pr->step(++done);
                    }
            }))
            return readError(error);
        // The trailing chunks are not read: the pixels are complete, and a file cut after its
        // image data still gives its image.
        return QString();
    }

    // Meaningful once open has returned an empty string.
    THeader header;

private:
    // Decides how the file will be delivered: palette and plain grey as one index byte per pixel,
    // the rest as three or four bytes. prepare has to set transforms that produce exactly this
    // form.
    void describe()
    {
        png_uint_32 w = 0, h = 0;
        int depth = 0, colorType = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
        header.width = w;
        header.height = h;
        header.fileDepth = depth;
        header.colorType = colorType;
        // A file may give alpha values for fewer entries than its palette has; those left out are
        // opaque.
        std::fill(std::begin(header.alphaTable), std::end(header.alphaTable), uint8_t(255));
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            header.indexed = true;
            header.bitDepth = depth;
            png_colorp entries = nullptr;
            int count = 0;
            if (png_get_PLTE(png, info, &entries, &count) && entries) {
                // Keeps the copy within the 768 bytes of the palette, whatever count is reported.
                count = std::clamp(count, 0, 256);
                header.colorCount = count;
                for (int c = 0; c < count; ++c) {
                    header.palette[3 * c] = entries[c].red;
                    header.palette[3 * c + 1] = entries[c].green;
                    header.palette[3 * c + 2] = entries[c].blue;
                }
            }
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            if (png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) && alphas) {
                alphaCount = std::clamp(alphaCount, 0, 256);
                for (int c = 0; c < alphaCount; ++c) {
                    header.alphaTable[c] = alphas[c];
                    // The first fully transparent entry becomes the transparent colour; a second
                    // one, or a partly transparent one, switches alpha on. Alphas 0, 255 give
                    // colour 0 without alpha, while 0, 255, 0 give colour 0 with alpha.
                    if (alphas[c] == 0 && header.transparentColor < 0)
                        header.transparentColor = c;
                    else if (alphas[c] != 255)
                        header.alphaEnabled = true;
                }
            }
        } else if (colorType == PNG_COLOR_TYPE_GRAY) {
            // Grey levels become indices into a ramp of as many entries as the depth holds.
            header.indexed = true;
            // A 16-bit grey file is scaled down to 8 in prepare, so its ramp has 256 entries.
            header.bitDepth = std::min(depth, 8);
            const int count = 1 << header.bitDepth;
            header.colorCount = count;
            for (int c = 0; c < count; ++c) {
                // Spreads the levels over the full range: depth 2 gives 0, 85, 170 and 255. The
                // depth is at least 1, so the divisor is not zero.
                const auto level = static_cast<uint8_t>(c * 255 / (count - 1));
                header.palette[3 * c] = header.palette[3 * c + 1] = header.palette[3 * c + 2] = level;
            }
            png_color_16p key = nullptr;
            if (png_get_tRNS(png, info, nullptr, nullptr, &key) && key) {
                // Brings the key into the range of the delivered indices. At 16 bits it is scaled
                // like the pixels; below that the mask drops excess bits, so a key of 5 at depth 2
                // becomes 1, and the table access stays in range.
                const int index = depth == 16 ? scale16(key->gray) : (key->gray & (count - 1));
                header.transparentColor = index;
                header.alphaTable[index] = 0;
            }
        } else {
            // A transparent colour in an RGB file counts as alpha, because prepare expands it into
            // a channel.
            const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
            header.indexed = false;
            header.alphaEnabled = alpha;
            header.bytesPerPixel = alpha ? 4 : 3;
            // Counts delivered bits per pixel, 24 or 32, even when the file has 16 bits per
            // channel.
            header.bitDepth = header.bytesPerPixel * 8;
        }
    }

    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    TPngErrorState error;
    int passes = 1;
};

// A write through a temporary file beside the target (discarded unless committed).
class TPngWriter {
public:
    explicit TPngWriter(const QString &fileName) : file(fileName) {}
    ~TPngWriter()
    {
        // Runs before the members are destroyed, so the error state and the file libpng points to
        // still exist.
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }

    // The target was fixed by the constructor; the name here only goes into the error message.
    QString open(const QString &fileName)
    {
        if (!file.open(QIODevice::WriteOnly))
            return openError(fileName);
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
        if (!png)
            return getTextValue(QStringLiteral("STRING_CONST.0016"));
        info = png_create_info_struct(png);
        if (!info)
            return getTextValue(QStringLiteral("STRING_CONST.0016"));
        // libpng keeps the address of this writer for onWrite, so the object must not be moved or
        // copied after open.
        png_set_write_fn(png, this, onWrite, onFlush);
        return QString();
    }

    // Runs body (the header, rows and end of the file) and commits the file.
    template <typename F>
    QString write(F &&body)
    {
        // A failure returns before the commit, so the half-written temporary is dropped and an
        // existing target stays as it was.
        if (!guarded(error, body)) {
            // Tells a failed write to the device from a complaint by libpng itself; both arrive
            // through the same jump.
            if (shortWrite)
                return getTextValue(QStringLiteral("STRING_CONST.001F"));
            return writeError(error);
        }
        if (!commitSaveFile(file))
            return getTextValue(QStringLiteral("STRING_CONST.001F"));
        return QString();
    }

    png_structp png = nullptr;
    png_infop info = nullptr;

private:
    static void onWrite(png_structp png, png_bytep data, size_t length)
    {
        auto *self = static_cast<TPngWriter *>(png_get_io_ptr(png));
        if (self->file.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length)) {
            // Set before png_error, which does not return.
            self->shortWrite = true;
            png_error(png, "write failed");
        }
    }
    // Needed although empty: given a null flush callback, libpng uses its own, which would treat
    // the writer's address as a FILE pointer.
    static void onFlush(png_structp) {}

    QSaveFile file;
    TPngErrorState error;
    bool shortWrite = false;
};

} // namespace

// Reads the header only, without decoding pixels. The outputs are written on success alone; on
// failure they keep the caller's values.
QString PNGGetInfo(const QString &fileName, int32_t &width, int32_t &height, int32_t &bitDepth, int32_t &colorCount,
                   uint8_t *palette, bool &alphaEnabled, int32_t &transparentColor)
{
    TPngReader reader;
    const QString result = reader.open(fileName);
    if (!result.isEmpty())
        return result;
    const THeader &h = reader.header;
    width = static_cast<int32_t>(h.width);
    height = static_cast<int32_t>(h.height);
    bitDepth = h.bitDepth;
    colorCount = h.colorCount;
    // Copies all 768 bytes whatever the colour count, so the caller's array must be that large;
    // entries beyond the count are zero.
    if (palette)
        std::memcpy(palette, h.palette, sizeof(h.palette));
    alphaEnabled = h.alphaEnabled;
    transparentColor = h.transparentColor;
    return QString();
}

// Here width is the row length in bytes, not in pixels: an RGBA image 100 pixels wide is loaded
// with a width of 400.
QString PNGLoadImage(const QString &fileName, uint8_t *palette, uint8_t *alphaTable, uint8_t *pixels,
                     uint8_t *alphaPixels, int32_t width, int32_t height, TPngProgressCallback progress)
{
    if (!pixels || width <= 0 || height <= 0)
        return invalidArgumentError();
    TPngReader reader;
    QString result = reader.open(fileName);
    if (!result.isEmpty())
        return result;
    const THeader &h = reader.header;
    // The caller sized its buffer from the header; a file that changed since must not overrun it.
    const int64_t rowBytes = int64_t(h.width) * h.bytesPerPixel;
    if (rowBytes != width || int64_t(h.height) != height)
        return getTextValue(QStringLiteral("STRING_CONST.pngio.error.sizeMismatch"));
    result = reader.prepare();
    if (!result.isEmpty())
        return result;
    // Copied before the rows are read, so a later read error leaves both tables filled. For true
    // colour the palette is all zero and the alpha table all 255.
    if (palette)
        std::memcpy(palette, h.palette, sizeof(h.palette));
    if (alphaTable)
        std::memcpy(alphaTable, h.alphaTable, sizeof(h.alphaTable));
    if (progress)
        progress(0);
    // Rows are packed without padding, so the buffer needs width * height bytes.
    result = reader.readRows(pixels, size_t(width), progress);
    if (!result.isEmpty())
        return result;
    // For indexed images the second buffer receives the same indices, not alpha values; for true
    // colour it is left untouched.
    if (h.indexed && alphaPixels)
        std::memcpy(alphaPixels, pixels, size_t(width) * size_t(height));
    return QString();
}

QString PNGWriteImage(const QString &fileName, const uint8_t *palette, const uint8_t *pixels, int32_t width,
                      int32_t rowLength, int32_t height, int32_t bitDepth, int32_t transparentIndex,
                      TPngProgressCallback progress)
{
    // rowLength may exceed width, the surplus being padding that is not written. A
    // transparentIndex of -1 means none.
    if (!palette || !pixels || !dimensionsValid(width, height) || rowLength < width
        || (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8) || transparentIndex < -1
        || transparentIndex > 255)
        return invalidArgumentError();
    // The palette must hold three bytes for each of these entries: 48 bytes at depth 4.
    const int entries = 1 << bitDepth;
    if (bitDepth < 8) {
        // Packing keeps only the low bits; a larger index would silently become another colour.
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *row = pixels + size_t(y) * size_t(rowLength);
            // The width was checked to be at least 1, so there is an element to dereference.
            // Padding bytes are not examined and may hold any value.
            if (*std::max_element(row, row + width) >= entries)
                return getTextValue(QStringLiteral("STRING_CONST.pngio.error.indexTooLarge"));
        }
    }
    png_color plte[256];
    for (int c = 0; c < entries; ++c)
        plte[c] = png_color{palette[3 * c], palette[3 * c + 1], palette[3 * c + 2]};
    png_byte trans[256];
    std::fill(std::begin(trans), std::end(trans), png_byte(255));
    // An index the depth cannot reach marks no pixel, so it needs no table.
    const int transCount = transparentIndex >= 0 && transparentIndex < entries ? transparentIndex + 1 : 0;
    // The table ends at the transparent index: for index 5 six values are stored, five of 255 and
    // then 0.
    if (transCount > 0)
        trans[transparentIndex] = 0;

    TPngWriter writer(fileName);
    QString result = writer.open(fileName);
    if (!result.isEmpty())
        return result;
    png_structp p = writer.png;
    png_infop i = writer.info;
    TProgress progressState(progress, height);
    TProgress *pr = &progressState;
    // Captured as pointers, so the closure does not copy the arrays; they stay in this frame until
    // write returns.
    png_color *plteData = plte;
    png_byte *transData = trans;
    return writer.write([=] {
        png_set_IHDR(p, i, png_uint_32(width), png_uint_32(height), bitDepth, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Comes after png_set_IHDR, because libpng checks the palette against the colour type and
        // depth set there.
        png_set_PLTE(p, i, plteData, entries);
        if (transCount > 0)
            png_set_tRNS(p, i, transData, transCount, nullptr);
        png_write_info(p, i);
        // Must follow png_write_info, which sets up the rows with the file's own depth. From here
        // rows are taken as one byte per index and packed: at depth 4, indices 3 and 10 become the
        // byte 0x3A.
        if (bitDepth < 8)
            png_set_packing(p);
        for (int32_t y = 0; y < height; ++y) {
            png_write_row(p, pixels + size_t(y) * size_t(rowLength));
            pr->step(y + 1);
        }
        png_write_end(p, i);
    });
}

// Looks every index up in the palette and writes 8-bit RGB, or RGBA when alphaPixels is given. The
// alpha plane uses the same rowLength as the pixels, and the palette must cover each index that
// occurs.
QString PNGWriteImage24(const QString &fileName, const uint8_t *palette, const uint8_t *pixels,
                        const uint8_t *alphaPixels, int32_t width, int32_t rowLength, int32_t height,
                        int32_t transparentColor, TPngProgressCallback progress)
{
    if (!palette || !pixels || !dimensionsValid(width, height) || rowLength < width)
        return invalidArgumentError();
    const int channels = alphaPixels ? 4 : 3;
    std::vector<uint8_t> rowBuffer;
    try {
        // Allocated before the writer exists and outside the guarded closure, so running out of
        // memory leaves the target untouched and no jump skips the vector's destructor.
        rowBuffer.resize(size_t(width) * size_t(channels));
    } catch (const std::bad_alloc &) {
        return getTextValue(QStringLiteral("STRING_CONST.0016"));
    }
    png_color_16 key{};
    // PNG allows no transparent colour beside an alpha channel, so the key is dropped when
    // alphaPixels is given.
    const bool useKey = !alphaPixels && transparentColor != -1;
    // The colour is packed with red in the highest of three bytes: 0xFF8000 gives 255, 128 and 0.
    key.red = png_uint_16((transparentColor >> 16) & 0xFF);
    key.green = png_uint_16((transparentColor >> 8) & 0xFF);
    key.blue = png_uint_16(transparentColor & 0xFF);

    TPngWriter writer(fileName);
    QString result = writer.open(fileName);
    if (!result.isEmpty())
        return result;
    png_structp p = writer.png;
    png_infop i = writer.info;
    TProgress progressState(progress, height);
    TProgress *pr = &progressState;
    // A plain pointer keeps the closure from copying the vector.
    uint8_t *row = rowBuffer.data();
    png_color_16 *keyData = &key;
    return writer.write([=] {
        png_set_IHDR(p, i, png_uint_32(width), png_uint_32(height), 8,
                     alphaPixels ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Has to be set before png_write_info, which writes this chunk ahead of the image data.
        if (useKey)
            png_set_tRNS(p, i, nullptr, 0, keyData);
        png_write_info(p, i);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *src = pixels + size_t(y) * size_t(rowLength);
            uint8_t *dst = row;
            if (alphaPixels) {
                const uint8_t *alpha = alphaPixels + size_t(y) * size_t(rowLength);
                for (int32_t x = 0; x < width; ++x, dst += 4) {
                    const uint8_t *entry = palette + 3 * src[x];
                    dst[0] = entry[0];
                    dst[1] = entry[1];
                    dst[2] = entry[2];
                    dst[3] = alpha[x];
                }
            } else {
                for (int32_t x = 0; x < width; ++x, dst += 3) {
                    const uint8_t *entry = palette + 3 * src[x];
                    dst[0] = entry[0];
                    dst[1] = entry[1];
                    dst[2] = entry[2];
                }
            }
            // libpng has taken its copy of the row when this returns, so the same buffer can serve
            // the next one.
            png_write_row(p, row);
            pr->step(y + 1);
        }
        png_write_end(p, i);
    });
}

// Takes 32-bit pixels with blue first and alpha last and writes them as RGBA; the transparent
// colour argument is ignored.
QString PNGWriteImageTrueColor(const QString &fileName, const uint8_t *pixels, int32_t bitsPerPixel, int32_t rowLength,
                               int32_t width, int32_t height, int32_t /*transparentColor*/,
                               TPngProgressCallback progress)
{
    // The product is formed in 64 bits so a large width cannot wrap round: 10 pixels need a
    // rowLength of at least 40.
    if (!pixels || bitsPerPixel != 32 || !dimensionsValid(width, height) || int64_t(rowLength) < int64_t(width) * 4)
        return invalidArgumentError();
    TPngWriter writer(fileName);
    QString result = writer.open(fileName);
    if (!result.isEmpty())
        return result;
    png_structp p = writer.png;
    png_infop i = writer.info;
    TProgress progressState(progress, height);
    TProgress *pr = &progressState;
    return writer.write([=] {
        png_set_IHDR(p, i, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(p, i);
        // libpng swaps red and blue in its own copy of each row, so the caller's pixels stay
        // unchanged.
        png_set_bgr(p);
        for (int32_t y = 0; y < height; ++y) {
            png_write_row(p, pixels + size_t(y) * size_t(rowLength));
            pr->step(y + 1);
        }
        png_write_end(p, i);
    });
}
