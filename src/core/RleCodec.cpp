#include "core/RleCodec.h"
#include "core/FileWriteHook.h"

#include "core/TextTable.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t maxRunLength = 127;
constexpr int32_t skipPieceSize = 65536;

const char *const keyFileNotOpened = "STRING_CONST.general.error.fileNotOpened";
const char *const keyUnexpectedEOF = "STRING_CONST.general.error.unexpectedEOF";
const char *const keyCompressionTypeMismatch = "STRING_CONST.general.error.compressionTypeMismatch";
const char *const keyDecompressionFailed = "STRING_CONST.general.error.decompressionFailed";

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// Grows the encoder's buffer by half its capacity, at least 1,024 bytes. False (the buffer kept as
// it was) when the memory cannot be had.
bool grow(std::unique_ptr<uint8_t[]> &buffer, int64_t &capacity, int64_t used)
{
    const int64_t newCapacity = capacity + std::max<int64_t>(capacity / 2, 1024);
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[static_cast<size_t>(newCapacity)]);
    if (!larger)
        return false;
    if (used > 0)
        std::memcpy(larger.get(), buffer.get(), static_cast<size_t>(used));
    buffer = std::move(larger);
    capacity = newCapacity;
    return true;
}

void putInt32(uint8_t *target, int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    target[0] = static_cast<uint8_t>(bits);
    target[1] = static_cast<uint8_t>(bits >> 8);
    target[2] = static_cast<uint8_t>(bits >> 16);
    target[3] = static_cast<uint8_t>(bits >> 24);
}

int32_t getInt32(const uint8_t *source)
{
    return static_cast<int32_t>(static_cast<uint32_t>(source[0]) | static_cast<uint32_t>(source[1]) << 8 |
                                static_cast<uint32_t>(source[2]) << 16 | static_cast<uint32_t>(source[3]) << 24);
}

// Reads until size bytes arrived or the stream gives no more; answers the count read.
qint64 readFully(QIODevice &stream, void *data, qint64 size)
{
    auto *target = static_cast<char *>(data);
    qint64 done = 0;
    while (done < size) {
        const qint64 count = stream.read(target + done, size - done);
        if (count <= 0)
            break;
        done += count;
    }
    return done;
}

int32_t streamPosition(const QIODevice *stream)
{
    return static_cast<int32_t>(std::min<qint64>(stream->pos(), std::numeric_limits<int32_t>::max()));
}

// The block of the last writer of this thread that ended: every undo record opens a writer of its
// own, and a fresh block of a megabyte costs a page fault per page each time.
struct TSpareWriteBlock {
    std::unique_ptr<uint8_t[]> memory;
    int32_t size = 0;
};

thread_local TSpareWriteBlock spareWriteBlock;

// Only the bytes written are read back, so a block is never cleared.
std::unique_ptr<uint8_t[]> takeWriteBlock(int32_t size)
{
    if (spareWriteBlock.memory && spareWriteBlock.size == size)
        return std::move(spareWriteBlock.memory);
    return std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
}

void giveBackWriteBlock(std::unique_ptr<uint8_t[]> block, int32_t size)
{
    if (!block)
        return;
    spareWriteBlock.memory = std::move(block);
    spareWriteBlock.size = size;
}

// Encoding buffers likewise: one per thread, kept while it is large enough and not huge.
constexpr int64_t keptPackBufferSize = int64_t(64) << 20;

struct TSparePackBuffer {
    std::unique_ptr<uint8_t[]> memory;
    int64_t size = 0;
};

thread_local TSparePackBuffer sparePackBuffer;

} // namespace

std::unique_ptr<uint8_t[]> takeRlePackBuffer(int64_t &size)
{
    if (sparePackBuffer.memory && sparePackBuffer.size >= size) {
        size = sparePackBuffer.size;
        return std::move(sparePackBuffer.memory);
    }
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
}

void giveRlePackBufferBack(std::unique_ptr<uint8_t[]> buffer, int64_t size)
{
    if (!buffer || size > keptPackBufferSize || (sparePackBuffer.memory && sparePackBuffer.size >= size))
        return;
    sparePackBuffer.memory = std::move(buffer);
    sparePackBuffer.size = size;
}

int32_t rleCompressPlain(const void *source, int32_t size, std::unique_ptr<uint8_t[]> &output)
{
    output.reset();
    const auto *src = static_cast<const uint8_t *>(source);
    const int64_t n = std::max<int32_t>(size, 0);
    // Room for literal-only output at once (one control byte per 127 bytes): growing from a
    // small buffer would copy the output again and again. Pairs of single bytes and short runs
    // can still need more; the checks below grow the buffer then.
    int64_t capacity = n + n / maxRunLength + 1024;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!buffer) {
        capacity = 0;
        if (!grow(buffer, capacity, 0))
            return 0;
    }
    int64_t s = 0;
    int64_t o = 0;
    while (s < n) {
        // The run's length, eight bytes at a time while all of them repeat the first one.
        const int64_t limit = std::min<int64_t>(n - s, maxRunLength);
        const uint64_t repeated = 0x0101010101010101ull * src[s];
        int64_t run = 1;
        for (uint64_t word; run + 8 <= limit; run += 8) {
            std::memcpy(&word, src + s + run, 8);
            if (word != repeated) {
                // Straight to the first byte that differs (the lowest one in memory order).
                if constexpr (std::endian::native == std::endian::little)
                    run += std::countr_zero(word ^ repeated) / 8;
                break;
            }
        }
        while (run < limit && src[s + run] == src[s])
            ++run;
        if (o >= capacity - 4 && !grow(buffer, capacity, o))
            return 0;
        if (run >= 2) {
            buffer[o] = static_cast<uint8_t>(0x80 | run);
            buffer[o + 1] = src[s];
            s += run;
            o += 2;
            continue;
        }
        const int64_t control = o++;
        buffer[o++] = src[s++];
        int32_t count = 1;
        while (s < n && src[s] != src[s - 1] && count < maxRunLength) {
            if (s + 1 < n && src[s + 1] == src[s])
                break; // a run of at least two starts here
            if (o >= capacity - 2 && !grow(buffer, capacity, o))
                return 0;
            buffer[o++] = src[s++];
            ++count;
        }
        buffer[control] = static_cast<uint8_t>(count);
    }
    if (o > std::numeric_limits<int32_t>::max())
        return 0; // not expressible as a packed size: the caller stores the data raw
    output = std::move(buffer);
    return static_cast<int32_t>(o);
}

namespace {

// The encoder below sees the input as groups of equal bytes. A group of two or more bytes is a run
// (split at 127 bytes; a single byte left over opens a literal), and neighbouring single bytes
// form a literal (split at 127 bytes): exactly the tokens of the byte-at-a-time encoder. The
// group ends are found 64 positions at a time with vector compares, and walking the set bits of
// a word has no long chain of dependent loads, unlike scanning run after run.

// Bit i: position base + i ends its group (its byte differs from the next, or it is the last).
uint64_t groupEnds(const uint8_t *src, int64_t n, int64_t base)
{
#if defined(__SSE2__)
    if (base + 64 < n) {
        uint64_t equal = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + base + 16 * k));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + base + 16 * k + 1));
            equal |= uint64_t(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)))) << (16 * k);
        }
        return ~equal;
    }
#endif
    uint64_t ends = 0;
    const int64_t count = std::min<int64_t>(64, n - base);
    for (int64_t i = 0; i < count; ++i)
        if (base + i == n - 1 || src[base + i] != src[base + i + 1])
            ends |= uint64_t(1) << i;
    return ends;
}

// Literal tokens for the bytes from .. to - 1.
uint8_t *putLiteral(uint8_t *out, const uint8_t *src, int64_t from, int64_t to)
{
    while (from < to) {
        const int64_t count = std::min<int64_t>(to - from, maxRunLength);
        *out++ = static_cast<uint8_t>(count);
        std::memcpy(out, src + from, static_cast<size_t>(count));
        out += count;
        from += count;
    }
    return out;
}

} // namespace

int64_t rleCompressBound(int32_t size)
{
    const int64_t n = std::max<int32_t>(size, 0);
    return n + n / 3 + 16;
}

int32_t rleCompressTo(const void *source, int32_t size, uint8_t *destination)
{
    const auto *src = static_cast<const uint8_t *>(source);
    const int64_t n = std::max<int32_t>(size, 0);
    if (n == 0)
        return 0;
    uint8_t *out = destination;
    int64_t groupStart = 0;
    int64_t literalStart = -1; // the first byte of the pending literal, -1 for none
    for (int64_t base = 0; base < n; base += 64) {
        for (uint64_t ends = groupEnds(src, n, base); ends != 0; ends &= ends - 1) {
            const int first = std::countr_zero(ends);
            // Inside a literal, single bytes only join it: when every byte left of the word is a
            // group of its own, the word is done at once (noise and dithering are mostly this).
            if (literalStart >= 0 && groupStart == base + first && ends == ~uint64_t(0) << first) {
                groupStart = base + 64;
                break;
            }
            const int64_t last = base + first;
            int64_t length = last - groupStart + 1;
            if (length >= 2 && length <= maxRunLength && literalStart < 0) {
                // The usual case, one run token.
                out[0] = static_cast<uint8_t>(0x80 | length);
                out[1] = src[groupStart];
                out += 2;
            } else if (length >= 2) {
                if (literalStart >= 0) {
                    out = putLiteral(out, src, literalStart, groupStart);
                    literalStart = -1;
                }
                const uint8_t value = src[groupStart];
                do {
                    const int64_t run = std::min<int64_t>(length, maxRunLength);
                    out[0] = static_cast<uint8_t>(0x80 | run);
                    out[1] = value;
                    out += 2;
                    length -= run;
                } while (length >= 2);
                // One byte left of a long group is not a run: it opens a literal.
                if (length == 1)
                    literalStart = last;
            } else if (literalStart < 0) {
                literalStart = last;
            }
            groupStart = last + 1;
        }
    }
    if (literalStart >= 0)
        out = putLiteral(out, src, literalStart, n);
    const int64_t length = out - destination;
    if (length > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(length);
}

int32_t rleCompress(const void *source, int32_t size, std::unique_ptr<uint8_t[]> &output)
{
    output.reset();
    // The buffer holds at least 1,024 bytes, as the byte-at-a-time encoder's always did.
    const int64_t capacity = std::max<int64_t>(rleCompressBound(size), 1024);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    if (!buffer)
        return 0;
    const int32_t length = rleCompressTo(source, size, buffer.get());
    if (length > 0 || size <= 0)
        output = std::move(buffer);
    return length;
}

int32_t rleDecompress(const void *source, int32_t sourceSize, void *destination, int32_t destinationCapacity)
{
    const auto *src = static_cast<const uint8_t *>(source);
    auto *dst = static_cast<uint8_t *>(destination);
    int32_t i = 0;
    int32_t j = 0;
    while (sourceSize - i >= 2 && j < destinationCapacity) {
        const uint8_t control = src[i];
        if (control & 0x80) {
            const int32_t count = std::min<int32_t>(control & 0x7F, destinationCapacity - j);
            std::memset(dst + j, src[i + 1], static_cast<size_t>(count));
            j += count;
            i += 2;
        } else {
            ++i;
            const int32_t count = std::min({int32_t(control), sourceSize - i, destinationCapacity - j});
            std::memcpy(dst + j, src + i, static_cast<size_t>(count));
            j += count;
            i += count;
        }
    }
    return j;
}

// --- writer -----------------------------------------------------------------------------------

TCompressedFileWriter::TCompressedFileWriter(int32_t blockSize)
    : FBlockSize(std::max<int32_t>(blockSize, 1)) // a block of 0 bytes would never fill
{
}

TCompressedFileWriter::~TCompressedFileWriter()
{
    flush();
    giveBackWriteBlock(std::move(FWriteBufferMemory), FBlockSize);
}

bool TCompressedFileWriter::fail(const QString &message)
{
    FLatestErrorMessage = message;
    return false;
}

bool TCompressedFileWriter::openFile(const QString &fileName, bool erase)
{
    FLatestErrorMessage.clear();
    FWriteBufferUsage = 0;
    FWriteBufferMemory.reset();
    FDataStream = nullptr;
    FOwnedStream.reset();
    auto file = std::make_unique<QFile>(fileName);
    // WriteOnly alone would truncate; ReadWrite + ExistingOnly opens the file as it is.
    const QIODevice::OpenMode mode = erase ? QIODevice::WriteOnly | QIODevice::Truncate
                                           : QIODevice::ReadWrite | QIODevice::ExistingOnly;
    if (!file->open(mode | QIODevice::Unbuffered))
        return fail(fileName + QStringLiteral(": ") + file->errorString());
    FDataStream = file.get();
    FOwnedStream = std::move(file);
    return true;
}

void TCompressedFileWriter::attachStream(QIODevice *stream)
{
    FOwnedStream.reset();
    FDataStream = stream;
}

bool TCompressedFileWriter::writeBytes(const void *data, qint64 size)
{
    const auto *file = qobject_cast<const QFileDevice *>(FDataStream);
    if (!fileWriteAllowed(file ? file->fileName() : QString()))
        return fail(refusedFileWriteReason());
    if (FDataStream->write(static_cast<const char *>(data), size) == size)
        return true;
    const QString reason = FDataStream->errorString();
    return fail(reason.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.0286")) : reason);
}

bool TCompressedFileWriter::write(const void *data, int32_t size)
{
    FLatestErrorMessage.clear();
    if (!FDataStream)
        return fail(text(keyFileNotOpened));
    if (!FWriteBufferMemory)
        FWriteBufferMemory = takeWriteBlock(FBlockSize);
    const auto *source = static_cast<const uint8_t *>(data);
    int32_t remaining = std::max<int32_t>(size, 0);
    // Whole blocks of the caller's bytes are encoded where they are, not copied first.
    while (FWriteBufferUsage == 0 && remaining >= FBlockSize) {
        if (!writeBlock(source, FBlockSize))
            return false;
        source += FBlockSize;
        remaining -= FBlockSize;
    }
    while (remaining > 0) {
        const int32_t piece = std::min(remaining, FBlockSize - FWriteBufferUsage);
        std::memcpy(FWriteBufferMemory.get() + FWriteBufferUsage, source, static_cast<size_t>(piece));
        FWriteBufferUsage += piece;
        source += piece;
        remaining -= piece;
        if (FWriteBufferUsage == FBlockSize && !flush())
            return false;
    }
    return true;
}

bool TCompressedFileWriter::flush()
{
    FLatestErrorMessage.clear();
    if (FWriteBufferUsage == 0)
        return true;
    const int32_t rawSize = FWriteBufferUsage;
    FWriteBufferUsage = 0; // the block is gone after this call, written or not
    if (!FDataStream)
        return fail(text(keyFileNotOpened));
    return writeBlock(FWriteBufferMemory.get(), rawSize);
}

bool TCompressedFileWriter::writeBlock(const uint8_t *raw, int32_t rawSize)
{
    int64_t packCapacity = rleCompressBound(rawSize);
    std::unique_ptr<uint8_t[]> encoded = takeRlePackBuffer(packCapacity);
    const int32_t packedSize = encoded ? rleCompressTo(raw, rawSize, encoded.get()) : 0;
    const bool packed = packedSize != 0;
    uint8_t header[9];
    header[0] = packed ? 1 : 0;
    putInt32(header + 1, rawSize);
    bool written;
    if (packed) {
        putInt32(header + 5, packedSize);
        written = writeBytes(header, 9) && writeBytes(encoded.get(), packedSize);
    } else {
        written = writeBytes(header, 5) && writeBytes(raw, rawSize);
    }
    giveRlePackBufferBack(std::move(encoded), packCapacity);
    return written;
}

bool TCompressedFileWriter::seek(int32_t offset)
{
    FLatestErrorMessage.clear();
    if (!FDataStream)
        return fail(text(keyFileNotOpened));
    if (offset >= 0 && FDataStream->seek(offset))
        return true;
    const QString reason = FDataStream->errorString();
    return fail(reason.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.0288")) : reason);
}

bool TCompressedFileWriter::seekToEnd()
{
    FLatestErrorMessage.clear();
    if (!FDataStream)
        return fail(text(keyFileNotOpened));
    if (!flush())
        return false;
    if (FDataStream->seek(FDataStream->size()))
        return true;
    const QString reason = FDataStream->errorString();
    return fail(reason.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.0288")) : reason);
}

int32_t TCompressedFileWriter::getPosition() const
{
    return FDataStream ? streamPosition(FDataStream) : 0;
}

// --- reader -----------------------------------------------------------------------------------

TCompressedFileReader::TCompressedFileReader(int32_t blockSize) : FBlockSize(std::max<int32_t>(blockSize, 1)) {}

TCompressedFileReader::~TCompressedFileReader() = default;

bool TCompressedFileReader::fail(const char *key)
{
    FLatestErrorMessage = text(key);
    return false;
}

void TCompressedFileReader::forgetBlock()
{
    FReadBufferUsage = 0;
    FReadBufferIndex = 0;
}

bool TCompressedFileReader::openFile(const QString &fileName)
{
    FDataStream = nullptr;
    FOwnedStream.reset();
    forgetBlock(); // a block of another file must never be delivered from this one
    auto file = std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        FLatestErrorMessage = fileName + QStringLiteral(": ") + file->errorString();
        return false;
    }
    FDataStream = file.get();
    FOwnedStream = std::move(file);
    return true;
}

void TCompressedFileReader::attachStream(QIODevice *stream, bool seekToStart)
{
    FOwnedStream.reset();
    FDataStream = stream;
    forgetBlock();
    if (stream && seekToStart)
        stream->seek(0);
}

bool TCompressedFileReader::seek(int32_t offset)
{
    FLatestErrorMessage.clear();
    if (!FDataStream)
        return fail(keyFileNotOpened);
    if (offset < 0 || !FDataStream->seek(offset))
        return fail(keyUnexpectedEOF);
    return true;
}

bool TCompressedFileReader::skip(int32_t numBytes)
{
    if (numBytes <= 0)
        return true;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(numBytes, skipPieceSize)));
    int32_t remaining = numBytes;
    while (remaining > 0) {
        const int32_t count = std::min(remaining, skipPieceSize);
        if (!read(piece.data(), count)) {
            FLatestErrorMessage = text(keyUnexpectedEOF);
            return false;
        }
        remaining -= count;
    }
    return true;
}

bool TCompressedFileReader::loadBlock()
{
    forgetBlock();
    uint8_t header[5];
    if (readFully(*FDataStream, header, 5) < 5)
        return fail(keyUnexpectedEOF);
    const uint8_t flag = header[0];
    const int32_t rawSize = getInt32(header + 1);
    if (rawSize < 0)
        return fail(keyDecompressionFailed); // only damaged files hold negative sizes
    if (rawSize > FBlockSize)
        return fail(keyCompressionTypeMismatch);
    if (flag == 1) {
        uint8_t sizeBytes[4];
        if (readFully(*FDataStream, sizeBytes, 4) < 4)
            return fail(keyUnexpectedEOF);
        const int32_t packedSize = getInt32(sizeBytes);
        if (packedSize < 0)
            return fail(keyDecompressionFailed);
        // A damaged size must not make us allocate far more than the stream can hold.
        if (!FDataStream->isSequential() && packedSize > FDataStream->size() - FDataStream->pos())
            return fail(keyUnexpectedEOF);
        std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[static_cast<size_t>(std::max(packedSize, 1))]);
        if (!packed)
            return fail(keyDecompressionFailed);
        if (readFully(*FDataStream, packed.get(), packedSize) < packedSize)
            return fail(keyUnexpectedEOF);
        const int32_t decoded = rleDecompress(packed.get(), packedSize, FReadBufferMemory.get(), rawSize);
        // A block that decodes short would leave stale bytes of the previous block in the buffer.
        if (decoded == 0 || decoded < rawSize)
            return fail(keyDecompressionFailed);
    } else if (readFully(*FDataStream, FReadBufferMemory.get(), rawSize) < rawSize) {
        return fail(keyUnexpectedEOF);
    }
    FReadBufferUsage = rawSize;
    FReadBufferIndex = 0;
    return true;
}

bool TCompressedFileReader::isAtEnd()
{
    if (FReadBufferIndex < FReadBufferUsage)
        return false;
    if (!FDataStream)
        return false; // not opened: the next read says so
    return FDataStream->isSequential() ? FDataStream->atEnd() : FDataStream->pos() >= FDataStream->size();
}

bool TCompressedFileReader::read(void *data, int32_t size)
{
    FLatestErrorMessage.clear();
    if (!FDataStream)
        return fail(keyFileNotOpened);
    if (!FReadBufferMemory)
        FReadBufferMemory = std::make_unique<uint8_t[]>(static_cast<size_t>(FBlockSize));
    auto *target = static_cast<uint8_t *>(data);
    int32_t delivered = 0;
    while (delivered < size) {
        if (FReadBufferIndex >= FReadBufferUsage && !loadBlock())
            return false;
        const int32_t piece = std::min(size - delivered, FReadBufferUsage - FReadBufferIndex);
        std::memcpy(target + delivered, FReadBufferMemory.get() + FReadBufferIndex, static_cast<size_t>(piece));
        FReadBufferIndex += piece;
        delivered += piece;
    }
    return true;
}
