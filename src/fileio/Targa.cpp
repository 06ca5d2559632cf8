/*
 * Turns Targa pictures into a QImage and back. Both loaders begin with readLayout, which checks
 * the header, takes in the colour map, creates the image and leaves the reader at the first pixel
 * byte. LoadFromFile then decodes with SSE2 code that may store beyond the pixels asked for, up to
 * a given limit, while LoadFromStream goes row by row through TTargaRLEDecoder. A run-length
 * packet may cross from one row into the next, so one state object serves the whole picture.
 * Errors are thrown as runtime_error, and FBitmap is assigned last, so a failed load keeps the
 * earlier picture.
 */
#include "fileio/Targa.h"

#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"

#include <QIODevice>

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Marked noreturn, so callers can use it as the last branch of a check without a return after it.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Takes the key of a text, whereas the QString overload takes the finished message.
[[noreturn]] void fail(const char *key)
{
    fail(getTextValue(QString::fromLatin1(key)));
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// A 16-bit word of 5-5-5 (red highest) as blue, green, red bytes, each 5-bit value times 8.
void widen555(const uint8_t *source, uint8_t *target, int32_t count)
{
    // The highest bit of the word is dropped. The largest 5-bit value gives 31 * 8 = 248, so
    // 0x7FFF becomes 248, 248, 248 and not 255.
    for (int32_t x = 0; x < count; ++x, source += 2, target += 3) {
        const uint16_t w = get16(source);
        target[0] = uint8_t((w & 0x1F) << 3);
        target[1] = uint8_t(((w >> 5) & 0x1F) << 3);
        target[2] = uint8_t(((w >> 10) & 0x1F) << 3);
    }
}

void writeAll(QIODevice &stream, const void *data, qint64 size)
{
    // A partial write counts as a failure, as the rest is not tried again.
    if (stream.write(static_cast<const char *>(data), size) != size)
        fail("STRING_CONST.001F");
}

} // namespace

// --- TTargaRLEDecoder ---------------------------------------------------------------------------

TTargaRLEDecoder::TTargaRLEDecoder(int32_t colorDepth)
    : FPixelBytes(colorDepth <= 8 ? 1 : colorDepth <= 16 ? 2 : colorDepth <= 24 ? 3 : 4)
{
}

// unpackedSize counts pixels, not bytes. FPending, FRun and FValue outlive the call: with rows of
// 5 pixels and a run of 8, the first call takes 5 and leaves 3, which the next call writes before
// it reads a new header. A decoder therefore belongs to one picture and has to see its rows in
// file order.
bool TTargaRLEDecoder::Decode(TBufferedFileReader &reader, uint8_t *dest, int32_t unpackedSize)
{
    int32_t done = 0;
    while (done < unpackedSize) {
        if (FPending == 0) {
            const int h = reader.getByte();
            if (h < 0)
                return false;
            // The top bit marks a run and the other seven hold the length less one: 0x83 is one
            // value repeated 4 times, 0x03 is 4 pixels that follow one by one.
            FRun = (h & 0x80) != 0;
            FPending = (h & 0x7F) + 1;
            if (FRun && !reader.read(FValue.data(), FPixelBytes))
                return false;
        }
        // Stops at the end of the row, even when the packet goes on.
        const int32_t take = std::min(FPending, unpackedSize - done);
        uint8_t *target = dest + size_t(done) * size_t(FPixelBytes);
        if (FRun) {
            if (FPixelBytes == 1) {
                std::memset(target, FValue[0], size_t(take));
            } else {
                for (int32_t k = 0; k < take; ++k, target += FPixelBytes)
                    std::memcpy(target, FValue.data(), size_t(FPixelBytes));
            }
        } else if (!reader.read(target, int64_t(take) * FPixelBytes)) {
            return false;
        }
        FPending -= take;
        done += take;
    }
    return true;
}

// Packs count pixels into dest and gives the bytes used. dest needs count * (pixel bytes + 1)
// bytes, the worst case of one header for each pixel. With one byte a pixel, A B B B becomes 00 A
// 82 B: a packet of one literal, then a run of 3.
void TTargaRLEDecoder::Encode(const uint8_t *source, uint8_t *dest, int32_t count, int32_t &bytesStored) const
{
    const size_t pb = size_t(FPixelBytes);
    const auto same = [&](int32_t a, int32_t b) { return std::memcmp(source + a * pb, source + b * pb, pb) == 0; };
    uint8_t *out = dest;
    int32_t x = 0;
    while (x < count) {
        // d: pixels before the first pair of equal neighbours; s: pixels equal to the first.
        int32_t d = 0;
        // The last pixel has no neighbour to compare with, so it goes out as a literal of one.
        if (x + 1 >= count) {
            d = 1;
        } else {
            // Collects literals until a pixel equals the one after it, which is left for a run, or
            // until 128, the most a 7-bit length can say.
            while (x + d < count && d < 128) {
                if (x + d + 1 < count && same(x + d, x + d + 1))
                    break;
                ++d;
            }
        }
        if (d > 0) {
            *out++ = uint8_t(d - 1);
            std::memcpy(out, source + size_t(x) * pb, size_t(d) * pb);
            out += size_t(d) * pb;
            x += d;
            continue;
        }
        // d is 0 only when pixel x equals the next one, so the run is at least 2 long. An equal
        // stretch of 130 pixels becomes a run of 128 and another of 2.
        int32_t s = 1;
        while (x + s < count && s < 128 && same(x, x + s))
            ++s;
        *out++ = uint8_t(128 + s - 1);
        std::memcpy(out, source + size_t(x) * pb, pb);
        out += pb;
        x += s;
    }
    bytesStored = int32_t(out - dest);
}

// --- TTargaGraphic ------------------------------------------------------------------------------

void TTargaGraphic::progress(int32_t row, int32_t height) const
{
    // The product is made in 64 bits so that it cannot overflow, and a height of 0 does not divide
    // by zero. Row 50 of 200 reports 25; the last row reports 99, not 100.
    if (onProgress)
        onProgress(int32_t(int64_t(row) * 100 / std::max(height, 1)));
}

namespace {

// What the header and colour map say about the pixels that follow them.
struct TTargaLayout {
    // raw and rle are not both set; with neither, there are no pixels to read and the image stays
    // cleared.
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelSize = 0;
    bool topFirst = false;
    bool raw = false;
    bool rle = false;
    // Pixels of 15 or 16 bits, which take two bytes in the file and three in the image, so they
    // pass through a row buffer and widen555.
    bool narrow = false;
    QImage image;
};

// Reads header, identification and colour map (the same checks and errors for both decoders)
// and makes the image the pixels go into, its padding cleared.
TTargaLayout readLayout(TBufferedFileReader &stream)
{
    // Works strictly forwards through header, identification and colour map, so that the caller
    // finds the reader at the first pixel byte.
    uint8_t h[TTargaGraphic::headerSize];
    if (!stream.read(h, TTargaGraphic::headerSize))
        fail("STRING_CONST.0029");
    const int32_t idLength = h[0];
    const int32_t mapType = h[1];
    const int32_t imageType = h[2];
    const int32_t mapLength = get16(h + 5);
    const int32_t entrySize = h[7];
    const int32_t width = get16(h + 12);
    const int32_t height = get16(h + 14);
    const int32_t pixelSize = h[16];
    const bool topFirst = (h[17] & 0x20) != 0;
    // Types 3 and 11 are the greyscale pictures, raw and run-length coded.
    const bool grey = imageType == 3 || imageType == 11;

    if (pixelSize != 8 && pixelSize != 15 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32)
        fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tgaPixelSize")).arg(pixelSize));
    if (width < 1 || height < 1)
        fail("STRING_CONST.0029");
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tooLarge")).arg(TFrame::maxFrameSize));
    // The identification text is of no use here and is skipped.
    if (!stream.seek(stream.position() + idLength))
        fail("STRING_CONST.0028");

    // Starts out black, so an index beyond the end of a short colour map shows as black.
    QList<QRgb> palette(256, qRgb(0, 0, 0));
    if (grey)
        for (int i = 0; i < 256; ++i)
            palette[i] = qRgb(i, i, i);
    if (mapType == 1) {
        int32_t entryBytes = 0;
        if (entrySize == 24)
            entryBytes = 3;
        else if (entrySize == 32)
            entryBytes = 4;
        else if (entrySize == 15 || entrySize == 16)
            entryBytes = 2;
        else if (grey)
            entryBytes = (entrySize + 7) / 8; // skipped whatever it holds
        else
            fail(getTextValue(QStringLiteral("STRING_CONST.imageio.error.tgaColorMapEntrySize")).arg(entrySize));
        // 64-bit, and counted over the full map length, as bytes not used still have to be passed
        // over to reach the pixels.
        const int64_t mapBytes = int64_t(mapLength) * entryBytes;
        // A greyscale picture keeps its ramp; a map beyond 256 entries gives its first 256.
        if (!grey) {
            const int32_t used = std::min(mapLength, 256);
            std::vector<uint8_t> map(size_t(used) * size_t(entryBytes));
            if (!stream.read(map.data(), int64_t(map.size())))
                fail("STRING_CONST.0028");
            for (int32_t i = 0; i < used; ++i) {
                const uint8_t *e = map.data() + size_t(i) * size_t(entryBytes);
                // Entries are stored blue, green, red; the fourth byte of a 32-bit entry is
                // ignored.
                if (entryBytes >= 3) {
                    palette[i] = qRgb(e[2], e[1], e[0]);
                } else {
                    const uint16_t w = get16(e);
                    palette[i] = qRgb(((w >> 10) & 0x1F) * 8, ((w >> 5) & 0x1F) * 8, (w & 0x1F) * 8);
                }
            }
            // Skips what lies beyond the first 256 entries: a map of 300 entries of 3 bytes has
            // 900 bytes, 768 are read and 132 passed over.
            if (!stream.seek(stream.position() + mapBytes - int64_t(map.size())))
                fail("STRING_CONST.0028");
        } else if (!stream.seek(stream.position() + mapBytes)) {
            fail("STRING_CONST.0028");
        }
    }

    TTargaLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixelSize = pixelSize;
    layout.topFirst = topFirst;
    layout.narrow = pixelSize == 15 || pixelSize == 16;
    layout.raw = imageType >= 1 && imageType <= 3;
    layout.rle = imageType >= 9 && imageType <= 11;
    // These formats hold their bytes in memory in the file's order, blue first, so pixels of 8, 24
    // and 32 bits can be read in place. The 15- and 16-bit ones become 24-bit.
    const QImage::Format format =
        pixelSize == 8 ? QImage::Format_Indexed8 : pixelSize == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
    layout.image = QImage(width, height, format);
    if (layout.image.isNull())
        fail("STRING_CONST.0016");
    if (format == QImage::Format_Indexed8)
        layout.image.setColorTable(palette);
    QImage &image = layout.image;
    // Lines are padded to 4 bytes: 5 pixels of 3 bytes use 15 of 16, and the last byte would
    // otherwise keep whatever the memory held.
    const size_t used = size_t(width) * size_t(image.depth() / 8);
    const size_t stride = size_t(image.bytesPerLine());
    if (!layout.raw && !layout.rle) {
        // No pixel data: the picture stays cleared. QImage::fill writes only the pixels of a
        // line, not the padding after them.
        std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
    } else if (stride > used) {
        // Every pixel is decoded or the load fails; only the padding needs clearing.
        for (int32_t y = 0; y < height; ++y)
            std::memset(image.scanLine(y) + used, 0, stride - used);
    }
    return layout;
}

// The run-length state that carries a packet from one row into the next.
struct TRleState {
    int32_t pending = 0; // pixels left of the current packet
    bool run = false;
    uint8_t value[4] = {};
};

// A pixel value repeated over 16 pixels: PB vectors of 16 bytes. The value is read once, so the
// stores after it need not read it again.
template <int PB>
void repeatedPixels(const uint8_t *value, __m128i (&pattern)[PB])
{
    if constexpr (PB == 1) {
        pattern[0] = _mm_set1_epi8(char(value[0]));
    } else if constexpr (PB == 2) {
        // All vectors are the same for 1, 2 and 4 bytes a pixel, as those sizes divide 16.
        pattern[0] = pattern[1] = _mm_set1_epi16(short(value[0] | (value[1] << 8)));
    } else if constexpr (PB == 4) {
        uint32_t v;
        std::memcpy(&v, value, 4);
        pattern[0] = pattern[1] = pattern[2] = pattern[3] = _mm_set1_epi32(int(v));
    } else {
        // Three bytes: the 8-byte halves start at byte 0, 1 or 2 of the pixel.
        const uint64_t v = uint64_t(value[0]) | (uint64_t(value[1]) << 8) | (uint64_t(value[2]) << 16);
        // Bits 0, 24 and 48 are set, so the product holds the three bytes at offsets 0, 3 and 6.
        // The top byte of the third copy falls off, which leaves the 8 bytes b0 b1 b2 b0 b1 b2 b0
        // b1.
        constexpr uint64_t spread = 0x0001000001000001ull;
        const uint64_t p0 = v * spread;
        const uint64_t p1 = ((v >> 8) | ((v & 0xFF) << 16)) * spread;
        const uint64_t p2 = ((v >> 16) | ((v & 0xFFFF) << 8)) * spread;
        // Each half begins where the one before broke off: offset 8 falls on pixel byte 2, offset
        // 16 on byte 1, offset 24 on byte 0 again.
        pattern[0] = _mm_set_epi64x(int64_t(p2), int64_t(p0));
        pattern[1] = _mm_set_epi64x(int64_t(p0), int64_t(p1));
        pattern[2] = _mm_set_epi64x(int64_t(p1), int64_t(p2));
    }
}

// count pixels of value from out; the stores may go on to limit.
template <int PB>
void fillPixels(uint8_t *out, int32_t count, const uint8_t *value, const uint8_t *limit)
{
    const size_t bytes = size_t(count) * PB;
    // The loop stores in steps of 48 and can overshoot by up to 47 bytes, hence the spare room
    // asked for. 5 pixels of 3 bytes need 15 bytes but write 48.
    if (size_t(limit - out) >= bytes + 48) {
        // 48 bytes hold a whole number of pixels of every size, so the three vectors repeat.
        __m128i pattern[PB];
        repeatedPixels<PB>(value, pattern);
        const __m128i a = pattern[0];
        // The remainder keeps the index inside smaller patterns, where the vectors are equal
        // anyway.
        const __m128i b = pattern[1 % PB];
        const __m128i c = pattern[2 % PB];
        for (size_t o = 0; o < bytes; o += 48) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), a);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + 32), c);
        }
        return;
    }
    // Near the limit the pixels are written one at a time, and nothing beyond the last one is
    // touched.
    for (int32_t k = 0; k < count; ++k, out += PB)
        std::memcpy(out, value, PB);
}

// bytes from in to out; loads may read up to 64 bytes past in, stores go on to limit.
void copyBytes(uint8_t *out, const uint8_t *in, size_t bytes, const uint8_t *limit)
{
    // A short copy moves a fixed 64 bytes, which avoids a call with a varying length. The test
    // covers the output alone, so in has to be readable for 64 bytes even when bytes is small.
    if (bytes <= 64 && size_t(limit - out) >= 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48), d);
        return;
    }
    std::memcpy(out, in, bytes);
}

// Whole packets of at most 16 pixels, while 16 pixels of input and output are at hand: a run
// and a raw packet store the same 16 pixels (the repeated value or the bytes that follow), chosen
// without a branch, as the kinds of packet follow the picture and are not predictable. Answers
// the pixels done; stops before the first packet it does not take.
template <int PB>
int32_t decodeShortPackets(const uint8_t *&in, const uint8_t *inEnd, uint8_t *out, int32_t count, const uint8_t *limit)
{
    constexpr int vectors = PB; // 16 pixels
    const uint8_t *p = in;
    int32_t done = 0;
    // Room for a full 16 pixels is needed on both sides whatever the packet's length, as the loads
    // and stores below do not depend on it. At least 16 pixels wanted also means that no packet
    // taken here can cross the row's end.
    while (count - done >= 16 && inEnd - p >= 1 + 16 * PB && limit - out >= 16 * PB) {
        const uint32_t h = p[0];
        const int32_t n = int32_t(h & 0x7F) + 1;
        // Longer packets are left unread, header included, for decodeRleRun.
        if (n > 16)
            break;
        // A mask of all ones for a run and all zeros for a raw packet, made from the top bit of
        // the header.
        const __m128i run = _mm_set1_epi8(char(0 - int(h >> 7)));
        __m128i pixels[vectors];
        repeatedPixels<PB>(p + 1, pixels);
        for (int k = 0; k < vectors; ++k) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1 + 16 * k));
            // Takes the repeated value where the mask is set and the bytes from the input
            // elsewhere.
            pixels[k] = _mm_or_si128(_mm_and_si128(run, pixels[k]), _mm_andnot_si128(run, raw));
        }
        for (int k = 0; k < vectors; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * k), pixels[k]);
        // The input moves by one pixel for a run and by n for a raw packet, the output by n in
        // both cases. With 3 bytes a pixel, 0x84 moves the input by 4 and the output by 15; 0x04
        // moves them by 16 and 15. What was stored beyond that is overwritten by the next packet.
        const int32_t step = (h & 0x80) ? PB : n * PB;
        p += 1 + step;
        out += n * PB;
        done += n;
    }
    in = p;
    return done;
}

// Decodes count pixels of packets from reader into out, as TTargaRLEDecoder::Decode does;
// stores may go on to limit (bytes there are written again later). False when the data ends.
template <int PB>
bool decodeRleRun(TBufferedFileReader &reader, TRleState &state, uint8_t *out, int32_t count, const uint8_t *limit)
{
    // p and end are copies of the reader's window. Before ensure the reader must be told how far p
    // has come, and afterwards both must be fetched again, since the buffer may have changed.
    int32_t done = 0;
    const uint8_t *p = reader.data();
    const uint8_t *end = reader.end();
    while (done < count) {
        if (state.pending == 0) {
            // The fast path begins at a header, so it is tried only when no packet is left over
            // from before.
            done += decodeShortPackets<PB>(p, end, out + size_t(done) * PB, count - done, limit);
            if (done == count)
                break;
            // A run is taken up only when its value is buffered together with the header. With an
            // empty buffer one byte is asked for first, and the next pass finds out whether more
            // is needed.
            const int64_t need = (p < end && (p[0] & 0x80)) ? 1 + PB : 1;
            if (end - p < need) {
                reader.advanceTo(p);
                if (!reader.ensure(need))
                    return false;
                p = reader.data();
                end = reader.end();
                continue;
            }
            const uint32_t h = p[0];
            state.run = (h & 0x80) != 0;
            state.pending = int32_t(h & 0x7F) + 1;
            if (state.run)
                std::memcpy(state.value, p + 1, PB);
            p += need;
        }
        // What does not fit in this row stays in state.pending for the next call.
        int32_t take = std::min(state.pending, count - done);
        uint8_t *target = out + size_t(done) * PB;
        if (state.run) {
            fillPixels<PB>(target, take, state.value, limit);
        } else {
            // Raw pixels are copied as far as whole ones are buffered; a pixel split by the
            // buffer's end waits for the refill below.
            const int32_t buffered = int32_t(std::min<int64_t>((end - p) / PB, take));
            if (buffered == 0) {
                reader.advanceTo(p);
                if (!reader.ensure(PB))
                    return false;
                p = reader.data();
                end = reader.end();
                continue;
            }
            take = buffered;
            copyBytes(target, p, size_t(take) * PB, limit);
            p += size_t(take) * PB;
        }
        state.pending -= take;
        done += take;
    }
    // Hands the position back, as the next row starts from the reader and not from p.
    reader.advanceTo(p);
    return true;
}

template <class TProgress>
void readRawPixels(TBufferedFileReader &reader, TTargaLayout &layout, const TProgress &progress)
{
    const int32_t width = layout.width;
    const int32_t height = layout.height;
    const int32_t pb = layout.narrow ? 2 : layout.pixelSize / 8;
    const int64_t rowBytes = int64_t(width) * pb;
    QImage &image = layout.image;
    // Possible only when nothing has to be converted, turned upside down or padded.
    if (!layout.narrow && layout.topFirst && int64_t(image.bytesPerLine()) == rowBytes) {
        // The rows lie in the file as in the image: one read straight into it.
        const int64_t complete = std::min<int64_t>(std::max<int64_t>(reader.size() - reader.position(), 0) / rowBytes, height);
        // A file that ends early still reports its whole rows before the error, as the loop over
        // single rows below would.
        if (complete < height || !reader.read(image.bits(), rowBytes * height)) {
            for (int32_t i = 0; i < complete; ++i)
                progress(i, height);
            fail("STRING_CONST.0028");
        }
        for (int32_t i = 0; i < height; ++i)
            progress(i, height);
        return;
    }
    std::vector<uint8_t> narrowRow(layout.narrow ? size_t(width) * 2 : 0);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t *row = image.scanLine(layout.topFirst ? i : height - 1 - i);
        uint8_t *target = layout.narrow ? narrowRow.data() : row;
        if (!reader.read(target, rowBytes))
            fail("STRING_CONST.0028");
        if (layout.narrow)
            widen555(narrowRow.data(), row, width);
        progress(i, height);
    }
}

template <int PB, class TProgress>
void decodeRlePixels(TBufferedFileReader &reader, TTargaLayout &layout, const TProgress &progress)
{
    const int32_t width = layout.width;
    const int32_t height = layout.height;
    const size_t rowBytes = size_t(width) * PB;
    QImage &image = layout.image;
    // Stores may run past a row into the rows decoded after it: in one block of top-first rows,
    // up to the end of the image; else up to the end of the row (or its buffer).
    const bool direct = !layout.narrow;
    // Rows that follow each other without padding, in decoding order, let a store spill into the
    // next row, which is written afterwards. With bottom-first rows the next line in memory is
    // already done, and padding has already been cleared, so there the limit is the row's end.
    const bool block = direct && layout.topFirst && size_t(image.bytesPerLine()) == rowBytes;
    const uint8_t *imageEnd = image.constBits() + image.sizeInBytes();
    // The 64 spare bytes let the wide stores be used right up to the end of a row.
    std::vector<uint8_t> rowBuffer(direct ? 0 : rowBytes + 64);
    TRleState state;
    // Two bytes a pixel at most, besides one packet carried in from the row before.
    const int64_t rowInput = int64_t(width) * (PB + 1) + 1 + 128 * PB;
    for (int32_t i = 0; i < height; ++i) {
        uint8_t *row = image.scanLine(layout.topFirst ? i : height - 1 - i);
        uint8_t *target = direct ? row : rowBuffer.data();
        const uint8_t *limit = block ? imageEnd : direct ? row + rowBytes : rowBuffer.data() + rowBuffer.size();
        // The answer is not looked at: near the end of the file fewer bytes may remain and still
        // be enough, and decodeRleRun asks for what it really needs.
        reader.ensure(rowInput);
        if (!decodeRleRun<PB>(reader, state, target, width, limit))
            fail("STRING_CONST.0028");
        if (layout.narrow)
            widen555(rowBuffer.data(), row, width);
        progress(i, height);
    }
}

} // namespace

// The pixel size is settled once here and becomes a template argument, so the inner loops work
// with a constant. An image type that is neither raw nor run-length coded gives a cleared picture
// and no error.
void TTargaGraphic::LoadFromFile(const QString &filename)
{
    TBufferedFileReader reader(filename);
    if (!reader.isOpen())
        fail(getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + filename + QStringLiteral("]"));
    TTargaLayout layout = readLayout(reader);
    const auto rowDone = [this](int32_t row, int32_t height) { progress(row, height); };
    if (layout.raw) {
        readRawPixels(reader, layout, rowDone);
    } else if (layout.rle) {
        // 15 / 8 would give 1, so the two-byte pixels are picked out by narrow.
        switch (layout.narrow ? 2 : layout.pixelSize / 8) {
        case 1:
            decodeRlePixels<1>(reader, layout, rowDone);
            break;
        case 2:
            decodeRlePixels<2>(reader, layout, rowDone);
            break;
        case 3:
            decodeRlePixels<3>(reader, layout, rowDone);
            break;
        default:
            decodeRlePixels<4>(reader, layout, rowDone);
            break;
        }
    }
    FBitmap = layout.image;
}

void TTargaGraphic::LoadFromStream(TBufferedFileReader &stream)
{
    TTargaLayout layout = readLayout(stream);
    const int32_t width = layout.width;
    const int32_t height = layout.height;
    const bool narrow = layout.narrow;
    QImage &image = layout.image;
    if (layout.raw || layout.rle) {
        // Made once for the whole picture, as it carries the rest of a packet from row to row. A
        // depth of 15 gives two bytes a pixel, which matches narrowRow.
        TTargaRLEDecoder decoder(layout.pixelSize);
        const int32_t pb = decoder.pixelBytes();
        std::vector<uint8_t> narrowRow(narrow ? size_t(width) * 2 : 0);
        for (int32_t i = 0; i < height; ++i) {
            uint8_t *row = image.scanLine(layout.topFirst ? i : height - 1 - i);
            uint8_t *target = narrow ? narrowRow.data() : row;
            const bool ok = layout.rle ? decoder.Decode(stream, target, width) : stream.read(target, int64_t(width) * pb);
            if (!ok)
                fail("STRING_CONST.0028");
            if (narrow)
                widen555(narrowRow.data(), row, width);
            progress(i, height);
        }
    }
    FBitmap = image;
}

// Writes nothing for an empty picture. The rows go out top first, and an error part of the way
// leaves the bytes already written in the stream.
void TTargaGraphic::SaveToStream(QIODevice &stream, bool compressed) const
{
    if (FBitmap.isNull() || FBitmap.width() < 1 || FBitmap.height() < 1)
        return;
    const QImage::Format source = FBitmap.format();
    QImage image;
    int32_t pb = 0;
    // Pictures with a palette become 8-bit with a colour map; the others become 32-bit if they
    // have an alpha channel and 24-bit if not.
    if (source == QImage::Format_Indexed8 || source == QImage::Format_Mono || source == QImage::Format_MonoLSB) {
        image = FBitmap.convertToFormat(QImage::Format_Indexed8);
        pb = 1;
    } else if (FBitmap.hasAlphaChannel()) {
        image = FBitmap.convertToFormat(QImage::Format_ARGB32);
        pb = 4;
    } else {
        image = FBitmap.convertToFormat(QImage::Format_BGR888);
        pb = 3;
    }
    if (image.isNull())
        fail("STRING_CONST.000D");
    const int32_t width = image.width();
    const int32_t height = image.height();
    // The header has 16 bits for each side, so a larger picture cannot be described.
    if (width > 0xFFFF || height > 0xFFFF)
        fail("STRING_CONST.001F");

    uint8_t h[headerSize] = {};
    h[1] = pb == 1 ? 1 : 0;
    h[2] = uint8_t(pb == 1 ? (compressed ? 9 : 1) : (compressed ? 10 : 2));
    h[5] = 0;
    h[6] = 1; // 256 entries, also without a map
    h[7] = 24;
    // Low byte first, as get16 reads it back: a width of 800 is stored as 20 03.
    h[12] = uint8_t(width);
    h[13] = uint8_t(width >> 8);
    h[14] = uint8_t(height);
    h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(pb * 8);
    // The flag 0x20 that readLayout tests for top-first rows.
    h[17] = 32;
    writeAll(stream, h, headerSize);
    if (pb == 1) {
        const QList<QRgb> table = image.colorTable();
        // The map has a fixed 256 entries to agree with the header; those the picture lacks stay
        // black.
        uint8_t map[256 * 3] = {};
        for (int i = 0; i < 256 && i < table.size(); ++i) {
            map[3 * i] = uint8_t(qBlue(table[i]));
            map[3 * i + 1] = uint8_t(qGreen(table[i]));
            map[3 * i + 2] = uint8_t(qRed(table[i]));
        }
        writeAll(stream, map, sizeof(map));
    }
    const TTargaRLEDecoder encoder(pb * 8);
    // The worst case of Encode, a header byte for each pixel, so one buffer serves all rows.
    std::vector<uint8_t> packed(compressed ? size_t(width) * size_t(pb + 1) : 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *row = image.constScanLine(y);
        if (compressed) {
            int32_t stored = 0;
            // Each row is encoded by itself, so packets written here do not cross rows.
            encoder.Encode(row, packed.data(), width, stored);
            writeAll(stream, packed.data(), stored);
        } else {
            // Leaves out the padding of the image line, which the file does not have.
            writeAll(stream, row, qint64(width) * pb);
        }
        progress(y, height);
    }
}
