/*
 * Keeps one heap block per object and moves bytes, 32-bit values and packed bits in and out of it,
 * then reads the system's memory figures for callers that plan allocations. Resize replaces the
 * block and makes its contents undefined, so it has to succeed before data is written. The
 * accessors check offsets against the stored size, which includes the 8 spare bytes, while the bit
 * conversions and raw-memory routines trust their arguments. Failed allocations raise a counter
 * shared by the whole process. The text parsers are separate from the code that opens
 * /proc/meminfo, so they work on a given string.
 */
#include "core/Memory.h"

#include "core/Crc32.h"
#include "core/MemoryAllocationHook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int64_t spareBytes = 8;
constexpr size_t cacheLineBytes = 64;
// Smaller blocks keep the allocator's own alignment rather than pay up to a line of padding each.
constexpr int64_t cacheLineAlignedFrom = 1024;

// Only the low three bits of startBit count, so 10 gives the mask 0x20, the same as 2. Whole bytes
// contained in a start bit are dropped here and must already be in the caller's byte offset.
inline uint8_t bitMaskOf(int startBit)
{
    return static_cast<uint8_t>(0x80u >> (static_cast<unsigned>(startBit) & 7u));
}

// Byte b of a bit map as the eight values getBitsAsBytes gives for it, most significant bit first.
struct TBitExpansion {
    uint8_t values[256][8];
};

// Built at compile time. Byte 0xA0 expands to 128, 0, 32, 0, 0, 0, 0, 0: each set bit keeps its
// own mask value instead of becoming 1.
constexpr TBitExpansion makeBitExpansion()
{
    TBitExpansion table{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            table.values[b][j] = static_cast<uint8_t>(b & (0x80 >> j));
    return table;
}

constexpr TBitExpansion bitExpansion = makeBitExpansion();

// Eight byte values as one bit-map byte: bit (7 - j) set where bytes[j] != 0.
inline uint8_t packEightBytes(const uint8_t *bytes)
{
    // The word trick needs bytes[0] in the lowest eight bits of the word, which holds only in
    // little-endian order. The loop in the other branch gives the same result for any order.
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        // Masking to seven bits before adding 0x7F keeps each sum at 0xFE or below, so no carry
        // reaches the next byte. A byte of 0x80 has no low bits to raise its top bit, which is why
        // the word itself is OR-ed in.
        constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        // The top bit of each byte is set where that byte is not zero, then moved to bit 8j.
        const uint64_t nonZero = ((((word & low7) + low7) | word) >> 7) & 0x0101010101010101ull;
        // Bit 8j goes to bit 63 - j; the products land on distinct bits, so nothing carries.
        constexpr uint64_t gather = 0x8040201008040201ull;
        // The gathered bits sit in the top byte of the product. With only bytes[0] set, nonZero is
        // 1, the product is the gather constant itself, and the shift leaves 0x80.
        return static_cast<uint8_t>((nonZero * gather) >> 56);
    } else {
        uint8_t value = 0;
        for (int j = 0; j < 8; ++j)
            value = static_cast<uint8_t>(value | ((bytes[j] != 0 ? 1 : 0) << (7 - j)));
        return value;
    }
}

// Byte b with its bits in the opposite order.
constexpr std::array<uint8_t, 256> makeReversedBits()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        int r = 0;
        for (int j = 0; j < 8; ++j)
            if (b & (1 << j))
                r |= 0x80 >> j;
        table[size_t(b)] = uint8_t(r);
    }
    return table;
}

// Needed because the SSE2 comparison mask puts the first lane in bit 0, while the bit map wants
// the first pixel in bit 7. For example, 0x06 becomes 0x60.
constexpr std::array<uint8_t, 256> reversedBits = makeReversedBits();

} // namespace

TMemory::TMemory(void *mem, int64_t size) : FMPointer(static_cast<uint8_t *>(mem)), FSize(size)
{
    // A negative size is turned into 0 but the pointer is kept, so the adopted block is still
    // freed by release.
    if (FMPointer == nullptr || FSize < 0)
        FSize = 0;
}

TMemory::~TMemory()
{
    release();
}

// Shared by the destructor and Resize. Clearing the pointer and the size together leaves the empty
// state that the range checks recognise, and a second call then frees a null pointer, which does
// nothing.
void TMemory::release()
{
    // An adopted block of size 0 is still ours, so it is freed whenever there is one.
    std::free(FMPointer);
    FMPointer = nullptr;
    FSize = 0;
}

namespace {

// A plain pointer that Resize reads without synchronisation, so it has to be set while no other
// thread is allocating.
TMemoryAllocationHook memoryAllocationHook = nullptr;
// Relaxed ordering is enough throughout, because the counter is a number on its own and publishes
// no other data between threads.
std::atomic<int64_t> shortfalls{0};

} // namespace

int64_t memoryShortfallCount()
{
    return shortfalls.load(std::memory_order_relaxed);
}

// Meant to be called once for each failed Resize that is forgiven. Nothing here stops the count
// from going below 0 if the calls are not paired.
void absorbMemoryShortfall()
{
    shortfalls.fetch_sub(1, std::memory_order_relaxed);
}

void setMemoryAllocationHookForTesting(TMemoryAllocationHook hook)
{
    memoryAllocationHook = hook;
}

bool TMemory::Resize(int64_t NewSize)
{
    // A negative or overflowing request cannot be had; it must not turn into a small block.
    const bool valid = NewSize >= 0 && NewSize <= std::numeric_limits<int64_t>::max() - spareBytes;
    // FSize includes the spare bytes, so after Resize(100) it is 108 and a second Resize(100)
    // returns here with the contents intact. An adopted block of 108 bytes matches as well.
    if (valid && FMPointer != nullptr && NewSize + spareBytes == FSize)
        return true;
    // The old block goes before the new one is requested, so the two never take up memory
    // together. The price is that a failed request has already lost the old contents; a caller
    // that must keep them can size a second object and swap.
    release();
    const int64_t bytes = NewSize + spareBytes;
    const auto allocate = [&]() -> uint8_t * {
        if (!valid || static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max())
            return nullptr;
        // The hook sees the size the caller asked for, without the spare bytes. When it returns
        // false, the request follows the same path as a real allocation failure.
        if (memoryAllocationHook != nullptr && !memoryAllocationHook(NewSize))
            return nullptr;
        // Large blocks (pixel planes) start on a cache line: tasks writing neighbouring rows of
        // one block then never share a line at a row boundary that is a multiple of 64 bytes, and
        // vector loads of a row start do not straddle lines. std::free releases either kind.
        if (bytes >= cacheLineAlignedFrom) {
            // posix_memalign reports failure through its return value, so that is tested rather
            // than the pointer.
            void *block = nullptr;
            return posix_memalign(&block, cacheLineBytes, static_cast<size_t>(bytes)) == 0
                       ? static_cast<uint8_t *>(block)
                       : nullptr;
        }
        return static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytes)));
    };
    FMPointer = allocate();
    if (FMPointer == nullptr) {
        // Refused sizes and refusals by the hook are counted too, not only an exhausted allocator.
        // The object stays empty with size 0.
        shortfalls.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The pixels start undefined, but the spare bytes are zero: whole-block users (copies, the
    // hash, the undo files of floating blocks) take them along, and they must not carry whatever
    // the allocator left there.
    std::memset(FMPointer + NewSize, 0, static_cast<size_t>(spareBytes));
    FSize = bytes;
    return true;
}

int64_t TMemory::clippedCount(int64_t Offset, int64_t Count) const
{
    // With a size of 108, a run of 20 bytes at offset 100 is cut to 8. A negative Count passes
    // through the minimum unchanged, so callers must treat results below 0 like 0.
    if (Offset < 0 || FMPointer == nullptr || Offset >= FSize)
        return 0;
    return std::min(Count, FSize - Offset);
}

uint8_t TMemory::getByte(int64_t position) const
{
    // The 0 returned for a position outside the block cannot be told apart from a stored 0. The
    // spare bytes count as inside.
    if (position < 0 || position >= FSize || FMPointer == nullptr)
        return 0;
    return FMPointer[position];
}

void TMemory::setByte(uint8_t value, int64_t position)
{
    if (position < 0 || position >= FSize || FMPointer == nullptr)
        return;
    FMPointer[position] = value;
}

void TMemory::getDWord(uint32_t *value, int64_t Offset) const
{
    // Comparing with FSize - 4 avoids adding to Offset, which could overflow. On a block shorter
    // than four bytes the limit is negative and no offset passes.
    if (Offset < 0 || Offset > FSize - 4 || FMPointer == nullptr)
        return;
    std::memcpy(value, FMPointer + Offset, 4);
}

void TMemory::setDWord(uint32_t value, int64_t Offset)
{
    if (Offset < 0 || Offset > FSize - 4 || FMPointer == nullptr)
        return;
    std::memcpy(FMPointer + Offset, &value, 4);
}

void TMemory::getBytes(void *Destination, int64_t Offset, int64_t Count) const
{
    // Destination bytes beyond the clipped run keep their old values. memmove allows the
    // destination to lie within this same block.
    const int64_t n = clippedCount(Offset, Count);
    if (n > 0)
        std::memmove(Destination, FMPointer + Offset, static_cast<size_t>(n));
}

void TMemory::setBytes(const void *Source, int64_t Offset, int64_t Count)
{
    const int64_t n = clippedCount(Offset, Count);
    if (n > 0)
        std::memmove(FMPointer + Offset, Source, static_cast<size_t>(n));
}

void TMemory::setBytesExclude(const void *Source, int64_t Offset, int64_t Count, uint8_t excludeFromSource)
{
    const int64_t n = clippedCount(Offset, Count);
    const auto *src = static_cast<const uint8_t *>(Source);
    // Offset is applied only when something will be written, so an offset outside the block never
    // forms a pointer outside it. The masked variants below do the same.
    uint8_t *dst = FMPointer + (n > 0 ? Offset : 0);
    for (int64_t i = 0; i < n; ++i)
        if (src[i] != excludeFromSource)
            dst[i] = src[i];
}

void TMemory::setBytesMask(int64_t Offset, const void *Source, const void *mask, int64_t Count)
{
    const int64_t n = clippedCount(Offset, Count);
    if (n > 0)
        copyMasked(Source, FMPointer + Offset, mask, 0, n);
}

void TMemory::setBytesInverseMask(int64_t Offset, const void *Source, const void *mask, int64_t Count)
{
    const int64_t n = clippedCount(Offset, Count);
    const auto *src = static_cast<const uint8_t *>(Source);
    const auto *m = static_cast<const uint8_t *>(mask);
    uint8_t *dst = FMPointer + (n > 0 ? Offset : 0);
    for (int64_t i = 0; i < n; ++i)
        if (m[i] == 0)
            dst[i] = src[i];
}

void TMemory::setBytesMask(int64_t Offset, const void *Source, const void *mask, int64_t Count,
                           uint8_t nonMaskReplacement)
{
    const int64_t n = clippedCount(Offset, Count);
    const auto *src = static_cast<const uint8_t *>(Source);
    const auto *m = static_cast<const uint8_t *>(mask);
    uint8_t *dst = FMPointer + (n > 0 ? Offset : 0);
    // Unlike the other masked writes, this one writes each byte of the clipped run, so no old
    // value survives in it.
    for (int64_t i = 0; i < n; ++i)
        dst[i] = m[i] != 0 ? src[i] : nonMaskReplacement;
}

void TMemory::setBytesMaskExclude(int64_t Offset, const void *Source, const void *mask, int64_t Count,
                                  uint8_t excludeFromSource)
{
    const int64_t n = clippedCount(Offset, Count);
    const auto *src = static_cast<const uint8_t *>(Source);
    const auto *m = static_cast<const uint8_t *>(mask);
    uint8_t *dst = FMPointer + (n > 0 ? Offset : 0);
    for (int64_t i = 0; i < n; ++i)
        if (m[i] != 0 && src[i] != excludeFromSource)
            dst[i] = src[i];
}

void TMemory::getBytesStep(void *Destination, int64_t Offset, int64_t Count, int64_t Step) const
{
    if (Offset < 0 || Offset >= FSize || FMPointer == nullptr)
        return;
    auto *dst = static_cast<uint8_t *>(Destination);
    // The position is checked on both sides so that a step that is not positive stays inside.
    int64_t position = Offset;
    // With a size of 28, Offset 2 and Step 10, the positions read are 2, 12 and 22, and the loop
    // ends at 32 even if Count is larger. The rest of Destination is left as it was. A step of 0
    // repeats the same byte Count times.
    for (int64_t i = 0; i < Count && position >= 0 && position < FSize; ++i, position += Step)
        dst[i] = FMPointer[position];
}

void TMemory::setBytesStep(const void *Source, int64_t Offset, int64_t Count, int64_t Step)
{
    if (Offset < 0 || Offset >= FSize || FMPointer == nullptr)
        return;
    const auto *src = static_cast<const uint8_t *>(Source);
    int64_t position = Offset;
    // Source is read consecutively while the block is written at intervals, the mirror of
    // getBytesStep.
    for (int64_t i = 0; i < Count && position >= 0 && position < FSize; ++i, position += Step)
        FMPointer[position] = src[i];
}

void TMemory::fillDword(int64_t Offset, uint32_t value, int64_t Count)
{
    if (Offset < 0) {
        // Values that would fall before the block are taken off the count: Offset -8 with Count 5
        // leaves 3 values written from offset 0.
        Count -= (-Offset) / 4;
        Offset = 0;
    }
    // Same as "Offset + 4 * Count > size", without the product overflowing for huge counts.
    if (Count > (FSize - Offset) / 4)
        Count = (FSize - Offset) / 4;
    // An Offset past the end makes the limit above zero or negative, so this test also covers that
    // case.
    if (Count <= 0 || FMPointer == nullptr)
        return;
    fillDwordRaw(FMPointer + Offset, value, Count);
}

uint8_t *TMemory::getPointer(int64_t Offset) const
{
    if (FMPointer == nullptr)
        return nullptr;
    return FMPointer + Offset;
}

uint32_t TMemory::getHash(bool reset)
{
    // The writing methods do not clear the cached value, so a caller that has changed bytes must
    // pass true to see the change. A checksum that really is 0 is computed again on each call.
    if (reset || FCrc == 0) {
        // The checksum routine counts in 32-bit pieces; larger blocks are handed out in parts.
        constexpr int64_t pieceSize = int64_t(1) << 30;
        const uint8_t *next = FMPointer;
        int64_t remaining = FMPointer != nullptr ? FSize : 0;
        // The callback hands out the next piece and returns whether more remains. A block of 2.5
        // GiB goes out as 1, 1 and 0.5 GiB, returning true, true and false; an empty one gives a
        // single piece of 0 bytes.
        FCrc = crc32FromCallback([&](const void *&data, int32_t &count) {
            const int64_t piece = std::min(remaining, pieceSize);
            data = next;
            count = static_cast<int32_t>(piece);
            next += piece;
            remaining -= piece;
            return remaining > 0;
        });
    }
    return FCrc;
}

void TMemory::getBitsAsBytes(uint8_t *destination, int64_t _offset, int64_t count, int startBit) const
{
    // _offset counts bytes and startBit selects the bit within that byte. Starting at bit 5 with
    // count 20, the first loop takes 3 bits, the whole-byte stages take 16, and the last loop
    // takes the remaining 1.
    const uint8_t *p = FMPointer + _offset;
    uint8_t bit = bitMaskOf(startBit);
    int64_t i = 0;
    // The bits before the next byte boundary one by one, then whole bytes through the table.
    for (; i < count && bit != 0x80; ++i) {
        destination[i] = *p & bit;
        bit >>= 1;
        if (bit == 0) {
            bit = 0x80;
            ++p;
        }
    }
#if defined(__SSE2__)
    const __m128i masks = _mm_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1);
    for (; count - i >= 16; i += 16, p += 2) {
        // Two packed bytes, each spread over eight lanes, keep the bit of their lane.
        __m128i v = _mm_cvtsi32_si128(int(p[0]) | int(p[1]) << 8);
        // Each unpack doubles the run of equal bytes: a b becomes aabb, then aaaabbbb, then eight
        // of each. Lanes 0 to 7 therefore hold p[0] and lanes 8 to 15 hold p[1], matching the
        // masks.
        v = _mm_unpacklo_epi8(v, v);
        v = _mm_unpacklo_epi16(v, v);
        v = _mm_unpacklo_epi32(v, v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(destination + i), _mm_and_si128(v, masks));
    }
#endif
    // After the SSE2 loop at most one whole byte is left for the table; without SSE2 this loop
    // handles them all.
    for (; count - i >= 8; i += 8, ++p)
        std::memcpy(destination + i, bitExpansion.values[*p], 8);
    // Any bits left here start at a byte boundary, so bit is 0x80 and fewer than eight remain.
    // When none remain, *p is not read, which keeps the access inside the last byte needed.
    for (; i < count; ++i, bit >>= 1)
        destination[i] = *p & bit;
}

void TMemory::getBitsAsBytesStep(uint8_t *destination, int64_t _offset, int64_t count, int64_t step,
                                 int startBit) const
{
    const uint8_t *p = FMPointer + _offset;
    // The mask stays fixed while the pointer moves, so a step equal to the row length in bytes
    // reads one pixel column of a bit map.
    const uint8_t bit = bitMaskOf(startBit);
    for (int64_t i = 0; i < count; ++i, p += step)
        destination[i] = *p & bit;
}

void TMemory::setBytesAsBits(const uint8_t *bytes, int64_t _offset, int64_t count, int startBit)
{
    uint8_t *p = FMPointer + _offset;
    uint8_t bit = bitMaskOf(startBit);
    int64_t i = 0;
    // Bits ahead of startBit in the first byte belong to neighbouring pixels, so this part changes
    // one bit at a time until a byte boundary is reached.
    for (; i < count && bit != 0x80; ++i) {
        if (bytes[i] != 0)
            *p |= bit;
        else
            *p &= static_cast<uint8_t>(~bit);
        bit >>= 1;
        if (bit == 0) {
            bit = 0x80;
            ++p;
        }
    }
    // Whole bytes are overwritten, so no bit of them needs to be kept.
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; count - i >= 16; i += 16, p += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // Lane j sets bit j: the packed byte wants lane 0 in its top bit.
        const auto set = uint32_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) & 0xFFFFu;
        // If set is 0x0103, lanes 0, 1 and 8 were nonzero, and the bytes written are 0xC0 and
        // 0x80.
        p[0] = reversedBits[set & 0xFF];
        p[1] = reversedBits[set >> 8];
    }
#endif
    for (; count - i >= 8; i += 8, ++p)
        *p = packEightBytes(bytes + i);
    // The last partial byte is again changed bit by bit, which keeps the bits after the run.
    for (; i < count; ++i, bit >>= 1) {
        if (bytes[i] != 0)
            *p |= bit;
        else
            *p &= static_cast<uint8_t>(~bit);
    }
}

void TMemory::setBytesAsBitsStep(const uint8_t *bytes, int64_t _offset, int64_t count, int64_t step,
                                 int startBit)
{
    uint8_t *p = FMPointer + _offset;
    const uint8_t bit = bitMaskOf(startBit);
    for (int64_t i = 0; i < count; ++i, p += step) {
        if (bytes[i] != 0)
            *p |= bit;
        else
            *p &= static_cast<uint8_t>(~bit);
    }
}

void TMemory::replace(void *data, int64_t Count, uint8_t value1, uint8_t replacement1, uint8_t replacement2)
{
    auto *p = static_cast<uint8_t *>(data);
    // This overload works in place and writes each byte, either to replacement1 or to
    // replacement2. The overload below writes only where its source matches and leaves the other
    // destination bytes alone.
    for (int64_t i = 0; i < Count; ++i)
        p[i] = p[i] == value1 ? replacement1 : replacement2;
}

void TMemory::replace(const void *Source, void *Destination, int64_t Count, uint8_t valueToCheck,
                      uint8_t replacement)
{
    const auto *src = static_cast<const uint8_t *>(Source);
    auto *dst = static_cast<uint8_t *>(Destination);
    for (int64_t i = 0; i < Count; ++i)
        if (src[i] == valueToCheck)
            dst[i] = replacement;
}

void TMemory::inverseReplace(const void *Source, void *Destination, int64_t Count, uint8_t valueToCheck,
                             uint8_t replacement)
{
    const auto *src = static_cast<const uint8_t *>(Source);
    auto *dst = static_cast<uint8_t *>(Destination);
    for (int64_t i = 0; i < Count; ++i)
        if (src[i] != valueToCheck)
            dst[i] = replacement;
}

void TMemory::copyMasked(const void *Source, void *Destination, const void *mask, uint8_t valueToSkip,
                         int64_t Count)
{
    const auto *src = static_cast<const uint8_t *>(Source);
    const auto *m = static_cast<const uint8_t *>(mask);
    auto *dst = static_cast<uint8_t *>(Destination);
    // The skipped mask value is a parameter, and setBytesMask passes 0 to copy wherever the mask
    // is set.
    for (int64_t i = 0; i < Count; ++i)
        if (m[i] != valueToSkip)
            dst[i] = src[i];
}

void TMemory::fillByte(void *memory, int64_t Offset, uint8_t value, int64_t Count)
{
    // memset already writes the bulk in machine words; the bytes written are the same.
    if (Count > 0)
        std::memset(addToPointer(memory, Offset), value, static_cast<size_t>(Count));
}

void TMemory::fillByte(void *memory, uint8_t value, int64_t Count)
{
    fillByte(memory, 0, value, Count);
}

void TMemory::fillDwordRaw(void *memory, uint32_t value, int64_t Count)
{
    auto *p = static_cast<uint8_t *>(memory);
    // Copying four bytes at a time allows addresses that are not multiples of 4. The value is
    // stored in the machine's own byte order.
    for (int64_t i = 0; i < Count; ++i, p += 4)
        std::memcpy(p, &value, 4);
}

void TMemory::flip(void *memory, int64_t Count)
{
    if (Count < 2)
        return;
    auto *p = static_cast<uint8_t *>(memory);
    std::reverse(p, p + Count);
}

void TMemory::binXor(void *Destination, const void *Source, int64_t Count)
{
    auto *dst = static_cast<uint8_t *>(Destination);
    const auto *src = static_cast<const uint8_t *>(Source);
    // Applying the same Source a second time restores Destination.
    for (int64_t i = 0; i < Count; ++i)
        dst[i] ^= src[i];
}

bool TMemory::compareMemory(const void *Destination, const void *Source, int64_t Count)
{
    // An empty or negative range counts as equal, and neither pointer is read.
    if (Count <= 0)
        return true;
    return std::memcmp(Destination, Source, static_cast<size_t>(Count)) == 0;
}

void TMemory::copyBlockAligned(const void *source, void *target, int64_t sourceMemWidth,
                               int64_t targetMemWidth, int64_t columns, int64_t rows)
{
    if (columns <= 0)
        return;
    const auto *src = static_cast<const uint8_t *>(source);
    auto *dst = static_cast<uint8_t *>(target);
    // Bytes between the end of a row's columns and the next row start are not touched. memmove
    // covers overlap within one row only; rows are copied in ascending order, so a target lying
    // over later source rows would overwrite them before they are read.
    for (int64_t row = 0; row < rows; ++row, src += sourceMemWidth, dst += targetMemWidth)
        std::memmove(dst, src, static_cast<size_t>(columns));
}

namespace {

// The figures of a /proc/meminfo text, in kibibytes; -1 where a line is missing.
struct TMeminfoValues {
    int64_t memTotalKb = -1;
    int64_t memAvailableKb = -1;
    int64_t swapFreeKb = -1;
};

TMeminfoValues parseMeminfo(std::string_view meminfoText)
{
    TMeminfoValues values;
    size_t lineStart = 0;
    while (lineStart < meminfoText.size()) {
        // A last line without a newline is still parsed. Lines without a colon or a usable number
        // are skipped, and a repeated key keeps its last value.
        size_t lineEnd = meminfoText.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = meminfoText.size();
        const std::string_view line = meminfoText.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        // from_chars does not skip leading blanks, so they are removed first. It stops at the
        // first non-digit, so "MemAvailable:   2048 kB" yields 2048 and the unit is ignored.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        int64_t kb = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), kb);
        if (ec != std::errc() || end == rest.data() || kb < 0)
            continue;
        if (key == "MemTotal")
            values.memTotalKb = kb;
        else if (key == "MemAvailable")
            values.memAvailableKb = kb;
        else if (key == "SwapFree")
            values.swapFreeKb = kb;
    }
    return values;
}

// Kibibytes as bytes, capped so that absurd figures cannot overflow.
int64_t kibibytesToBytes(int64_t kb)
{
    // Dividing by 2048 rather than 1024 caps each result at just under half the int64_t range, so
    // the sum of two such figures in availableMemoryFromMeminfo cannot overflow either.
    constexpr int64_t capKb = std::numeric_limits<int64_t>::max() / 2048;
    return std::min(kb, capKb) * 1024;
}

} // namespace

int64_t availableMemoryFromMeminfo(std::string_view meminfoText)
{
    const TMeminfoValues values = parseMeminfo(meminfoText);
    if (values.memAvailableKb < 0)
        return -1;
    const int64_t physical = kibibytesToBytes(values.memAvailableKb);
    // A missing SwapFree line counts as no swap. With 1000 kB available and 500 kB of free swap
    // the result is 1536000 bytes.
    const int64_t committable = physical + kibibytesToBytes(std::max<int64_t>(values.swapFreeKb, 0));
    return std::max(physical, committable);
}

TPhysicalMemoryStatus physicalMemoryStatusFromMeminfo(std::string_view meminfoText)
{
    const TMeminfoValues values = parseMeminfo(meminfoText);
    TPhysicalMemoryStatus status;
    // The two figures are filled independently, so one missing line leaves only its own field at
    // -1.
    if (values.memTotalKb >= 0)
        status.total = kibibytesToBytes(values.memTotalKb);
    if (values.memAvailableKb >= 0)
        status.available = kibibytesToBytes(values.memAvailableKb);
    return status;
}

TPhysicalMemoryStatus getPhysicalMemoryStatus()
{
    std::ifstream file("/proc/meminfo");
    if (!file)
        return {};
    std::ostringstream text;
    // Streaming the buffer reads up to the end of the file without asking for its size, which
    // files under /proc do not report usefully.
    text << file.rdbuf();
    return physicalMemoryStatusFromMeminfo(text.str());
}

int64_t getAvailableMemory()
{
    std::ifstream file("/proc/meminfo");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        const int64_t fromMeminfo = availableMemoryFromMeminfo(text.str());
        // A figure of 0 is accepted as a real answer; only -1, meaning no MemAvailable line, goes
        // on to the page count below.
        if (fromMeminfo >= 0)
            return fromMeminfo;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot supply, so both must be positive before they are
    // multiplied. They are widened first so that the product is computed in 64 bits.
    if (pages > 0 && pageSize > 0)
        return static_cast<int64_t>(pages) * static_cast<int64_t>(pageSize);
    return 0;
}
