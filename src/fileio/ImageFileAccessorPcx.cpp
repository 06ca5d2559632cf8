#include "fileio/ImageFileAccessorPcx.h"

#include "core/Log.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/BufferedFileReader.h"
#include "image/Frame.h"
#include "image/FramePlanes.h"

#include <QFile>
#include <QSaveFile>

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

int32_t pcxProgressId()
{
    static const int32_t id = newProgressId();
    return id;
}

namespace {

bool hasPixels(const TFrame *frame)
{
    return frame && frame->Picture.Address() && frame->width() > 0 && frame->height() > 0;
}

constexpr int32_t headerSize = 128;
constexpr int32_t paletteSize = 768;
// The longest stored line taken: the line buffer of the codec.
constexpr int32_t maxLineLength = 65536;

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

QString named(const char *key, const QString &filename)
{
    return text(key) + QStringLiteral(" [") + filename + QStringLiteral("]");
}

uint16_t get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

void put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The value of the code at p: a run header's next byte, else the byte itself; count its pixels.
inline uint32_t codeValue(const uint8_t *p, int32_t &count, uint32_t &run)
{
    const uint32_t code = p[0];
    const uint32_t second = p[1];
    run = code >= 192 ? 1u : 0u;
    const uint32_t mask = 0u - run;
    count = int32_t(((code & 0x3F) & mask) | (1u & ~mask));
    return (second & mask) | (code & ~mask);
}

// Stores count bytes of value from out, and more after them: 16 bytes, or 64 for a longer run
// (a run is at most 63 long).
inline void storeRun(uint8_t *out, uint32_t value, int32_t count)
{
    const __m128i v = _mm_shuffle_epi32(_mm_cvtsi32_si128(int(value * 0x01010101u)), 0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
    if (count > 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48), v);
    }
}

// Four codes in 8 bytes whose high bits (>= 192) are the index's bits: the offsets of the
// second, third and fourth code in bits 0-7, 8-15 and 16-23, the bytes they take in bits 24-31.
constexpr std::array<uint32_t, 256> fourCodeTable = [] {
    std::array<uint32_t, 256> table{};
    for (int high = 0; high < 256; ++high) {
        int offset[5] = {0, 0, 0, 0, 0};
        for (int i = 1; i < 5; ++i)
            offset[i] = offset[i - 1] + 1 + ((high >> offset[i - 1]) & 1);
        table[size_t(high)] =
            uint32_t(offset[1]) | (uint32_t(offset[2]) << 8) | (uint32_t(offset[3]) << 16) | (uint32_t(offset[4]) << 24);
    }
    return table;
}();

// Bit i set where byte i of the 8 bytes at p is a run header value (>= 192).
inline uint32_t highBytes(const uint8_t *p)
{
    uint64_t u;
    std::memcpy(&u, p, 8);
    const uint64_t top = (u & (u << 1)) & 0x8080808080808080ull;
    return uint32_t(((top >> 7) * 0x0102040810204080ull) >> 56);
}

// Decodes run-length codes into line from x on until the line holds length bytes. Stops early
// (answering true) when the buffered bytes end inside a code; false for a run crossing the line's end.
// The stores of a code may run on up to 64 bytes past it: line has that room after length, and
// the bytes past a code are written again by the codes after it. The kinds of code follow the
// picture and are not predictable, so nothing branches on them; where 16 bytes are buffered,
// the places of four codes come from one look-up, so that finding the next code does not wait
// for each code before it.
bool decodeLineCodes(const uint8_t *&in, const uint8_t *inEnd, uint8_t *line, int32_t length, int32_t &x)
{
    const uint8_t *p = in;
    int32_t at = x;
    bool lineDone = false;
    // One code: false when its run crosses the end of the line.
    const auto take = [&](const uint8_t *q) {
        int32_t count;
        uint32_t run;
        const uint32_t value = codeValue(q, count, run);
        if (count > length - at)
            return false;
        storeRun(line + at, value, count);
        at += count;
        if (at == length) {
            p = q + 1 + run;
            lineDone = true;
        }
        return true;
    };
    while (at < length && inEnd - p >= 16) {
        const uint32_t offsets = fourCodeTable[highBytes(p)];
        const uint8_t *const q = p;
        p += offsets >> 24;
        for (const uint8_t *code : {q, q + (offsets & 0xFF), q + ((offsets >> 8) & 0xFF), q + ((offsets >> 16) & 0xFF)}) {
            if (!take(code)) {
                in = code;
                x = at;
                return false;
            }
            if (lineDone)
                break;
        }
    }
    while (at < length) {
        // The reader keeps readable slack after its bytes, so the value byte may be loaded before the check.
        int32_t count;
        uint32_t run;
        const uint32_t value = codeValue(p, count, run);
        const uint8_t *next = p + 1 + run;
        if (next > inEnd)
            break;
        if (count > length - at) {
            in = p;
            x = at;
            return false;
        }
        storeRun(line + at, value, count);
        at += count;
        p = next;
    }
    in = p;
    x = at;
    return true;
}

} // namespace

QString TImageFileAccessorPcx::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.pcx");
}

QString TImageFileAccessorPcx::getFileInfo(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return named("STRING_CONST.001A", name);
    uint8_t header[headerSize];
    if (file.read(reinterpret_cast<char *>(header), headerSize) != headerSize)
        return text("STRING_CONST.0038");
    uint8_t palette[paletteSize];
    if (file.size() < paletteSize || !file.seek(file.size() - paletteSize) ||
        file.read(reinterpret_cast<char *>(palette), paletteSize) != paletteSize)
        return text("STRING_CONST.0038");
    if (header[0] != 10)
        return text("STRING_CONST.0038");
    if (header[1] != 5)
        return text("STRING_CONST.0039");
    // Several bit planes that make 8 bits (1 x 8, 2 x 4, 4 x 2) are stored plane by plane and
    // would come out as wrong pixels: only one byte a pixel is taken.
    if (header[3] * header[65] != 8 || header[65] != 1)
        return text("STRING_CONST.001C");
    const int32_t width = int32_t(get16(header + 8)) - int32_t(get16(header + 4)) + 1;
    const int32_t height = int32_t(get16(header + 10)) - int32_t(get16(header + 6)) + 1;
    if (width < 1 || height < 1)
        return text("STRING_CONST.0038");
    if (width > TFrame::maxFrameSize || height > TFrame::maxFrameSize)
        return imageTooLargeText();
    for (int i = 0; i < 256; ++i)
        FColorTable[size_t(i)] = TRGBTableEntry{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
    FWidth = width;
    FHeight = height;
    FCompressed = header[2] == 1;
    FColorBitDepth = 8;
    const int32_t bytesPerLine = get16(header + 66);
    FLineLength = bytesPerLine >= width ? bytesPerLine : (width + 1) & ~1;
    FRawLineLength = bytesPerLine >= width ? bytesPerLine : width;
    if (FLineLength > maxLineLength)
        return text("STRING_CONST.0038");
    return QString();
}

QString TImageFileAccessorPcx::readPlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    TProgressScope progress(pcxProgressId(), 1);
    QString result = getFileInfo(filename);
    if (!result.isEmpty())
        return result;
    progress.setRows(FHeight);
    try {
        if (planeTypes.isEmpty())
            planeTypes = framePlanes.enabledPlaneTypes();
        TFrame *target = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
        if (!target)
            return text("STRING_CONST.0016");
        TBufferedFileReader reader(filename);
        if (!reader.isOpen() || !reader.seek(headerSize))
            return named("STRING_CONST.001A", filename);
        // Room for the 64-byte stores of the line decoder.
        std::vector<uint8_t> line(size_t(std::max(FLineLength, FRawLineLength)) + 64, 0);
        const int32_t copied = std::min(FWidth, hasPixels(target) ? target->width() : 0);
        const int32_t targetRows = hasPixels(target) ? target->height() : 0;
        // A line of codes takes at most two bytes a pixel (besides empty runs).
        const int64_t lineInput = 2 * int64_t(FCompressed ? FLineLength : FRawLineLength) + 2;
        for (int32_t y = 0; y < FHeight; ++y) {
            reader.ensure(lineInput);
            if (FCompressed) {
                int32_t x = 0;
                for (;;) {
                    const uint8_t *in = reader.data();
                    const bool ok = decodeLineCodes(in, reader.end(), line.data(), FLineLength, x);
                    reader.advanceTo(in);
                    // A run never crosses the end of its line; the data may end inside one.
                    if (!ok)
                        return text("STRING_CONST.0028");
                    if (x >= FLineLength)
                        break;
                    if (!reader.more())
                        return text("STRING_CONST.0028");
                }
            } else if (!reader.read(line.data(), FRawLineLength)) {
                return text("STRING_CONST.0028");
            }
            if (y < targetRows && copied > 0)
                target->setPixels(0, y, line.data(), copied);
            progress.row(y);
        }
        target->setPalette(&FColorTable, fpsOverrideBackup);
        return QString();
    } catch (const std::bad_alloc &) {
        return text("STRING_CONST.0016");
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
}

void TImageFileAccessorPcx::encodeLine(const uint8_t *line, int32_t length, QByteArray &out)
{
    int32_t x = 0;
    while (x < length) {
        const uint8_t value = line[x];
        int32_t run = 1;
        while (x + run < length && run < 63 && line[x + run] == value)
            ++run;
        if (run >= 2 || value >= 192)
            out.append(char(192 + run));
        out.append(char(value));
        x += run;
    }
}

QString TImageFileAccessorPcx::writePlanes(const QString &filename, TFramePlanes &framePlanes, TPlaneTypeSet planeTypes)
{
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    const TFrame *frame = framePlanes.getFrame(getPlaneTypeToProcess(planeTypes), 1);
    if (!frame || !hasPixels(frame))
        return text("STRING_CONST.003A");
    const int32_t width = frame->width();
    const int32_t height = frame->height();
    const int32_t lineLength = (width + 1) & ~1;
    TProgressScope progress(pcxProgressId(), height);

    QByteArray header(headerSize, '\0');
    auto *h = reinterpret_cast<uint8_t *>(header.data());
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    put16(h + 8, uint32_t(width - 1));
    put16(h + 10, uint32_t(height - 1));
    put16(h + 12, uint32_t(width));
    put16(h + 14, uint32_t(height));
    h[65] = 1;
    put16(h + 66, uint32_t(lineLength));

    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return named("STRING_CONST.001A", filename);
    bool ok = file.write(header) == headerSize;
    std::vector<uint8_t> line(size_t(lineLength), 0);
    QByteArray encoded;
    encoded.reserve(2 * lineLength);
    const uint8_t *pixels = frame->Picture.Address();
    for (int32_t y = 0; ok && y < height; ++y) {
        std::copy_n(pixels + int64_t(y) * width, width, line.begin());
        encoded.clear();
        encodeLine(line.data(), lineLength, encoded);
        ok = file.write(encoded) == encoded.size();
        progress.row(y);
    }
    if (ok) {
        QByteArray tail(1 + paletteSize, '\0');
        tail[0] = 12;
        const TRGBTable8 &palette = *frame->getRgbTablePtr();
        for (int i = 0; i < 256; ++i) {
            tail[1 + 3 * i] = char(palette[size_t(i)].red);
            tail[2 + 3 * i] = char(palette[size_t(i)].green);
            tail[3 + 3 * i] = char(palette[size_t(i)].blue);
        }
        ok = file.write(tail) == tail.size();
    }
    if (!ok) {
        file.cancelWriting();
        return text("STRING_CONST.003A");
    }
    return commitSaveFile(file) ? QString() : text("STRING_CONST.003A");
}
