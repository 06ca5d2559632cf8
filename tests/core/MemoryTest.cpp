#include <gtest/gtest.h>

#include "core/Memory.h"

#include "FreshHeapFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes contentsOf(const TMemory &mem, int64_t offset, int64_t count)
{
    return Bytes(mem.Address() + offset, mem.Address() + offset + count);
}

// A block of 100 requested bytes (108 with the spare ones) holding 0, 1, 2, ... 107.
class MemoryBlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mem.Resize(100));
        for (int64_t i = 0; i < mem.size(); ++i)
            mem.Address()[i] = static_cast<uint8_t>(i);
    }
    Bytes contents(int64_t offset, int64_t count) const
    {
        return Bytes(mem.Address() + offset, mem.Address() + offset + count);
    }
    TMemory mem;
};

TEST(MemoryTest, ResizeAddsEightSpareBytesAndKeepsASameSizeBlock)
{
    TMemory mem;
    EXPECT_EQ(mem.size(), 0);
    EXPECT_EQ(mem.Address(), nullptr);
    EXPECT_EQ(mem.getPointer(5), nullptr);

    ASSERT_TRUE(mem.Resize(100));
    EXPECT_EQ(mem.size(), 108);
    mem.setByte(0x5A, 107);
    uint8_t *before = mem.Address();

    ASSERT_TRUE(mem.Resize(100));
    EXPECT_EQ(mem.Address(), before);
    EXPECT_EQ(mem.getByte(107), 0x5A);

    ASSERT_TRUE(mem.Resize(0));
    EXPECT_EQ(mem.size(), 8);
    EXPECT_NE(mem.Address(), nullptr);
}

// The spare bytes go along with whole-block copies, hashes and the undo files of floating blocks,
// so they must not hold what the allocator left there: a block's hash depends on what was written
// into it alone, for small blocks and for cache-line aligned ones.
TEST(MemoryTest, SpareBytesStartAsZeroWhateverTheHeapHeld)
{
    for (int64_t request : {int64_t(0), int64_t(5), int64_t(1000), int64_t(4096)}) {
        SCOPED_TRACE(request);
        const auto hashAfterWriting = [request](uint8_t heapFill) {
            TMemory mem;
            EXPECT_TRUE(withFreshHeapBlocksFilledWith(heapFill, [&] { return mem.Resize(request); }));
            for (int64_t i = 0; i < request; ++i)
                mem.Address()[i] = static_cast<uint8_t>(i * 7);
            EXPECT_EQ(contentsOf(mem, request, 8), Bytes(8, 0));
            return mem.getHash(true);
        };
        EXPECT_EQ(hashAfterWriting(0x00), hashAfterWriting(0xA5));
    }
}

// Pixel planes start on a cache line so that tasks writing neighbouring rows never share one;
// small blocks may keep the allocator's alignment. A block made again after a smaller one is
// aligned too, and every byte of it can be written.
TEST(MemoryTest, LargeBlocksStartOnACacheLine)
{
    TMemory mem;
    for (int64_t request : {int64_t(1016), int64_t(1017), int64_t(4093), int64_t(1920 * 1080), int64_t(1016)}) {
        ASSERT_TRUE(mem.Resize(request)) << request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mem.Address()) % 64, 0u) << request;
        mem.fillByte(mem.Address(), 0x3C, mem.size());
        EXPECT_EQ(mem.getByte(mem.size() - 1), 0x3C) << request;
        ASSERT_TRUE(mem.Resize(10));
        EXPECT_EQ(mem.size(), 18);
    }
}

TEST(MemoryTest, ResizeRefusesSizesThatCannotBeHad)
{
    // A negative size must not become a small block, and the sum with the spare bytes must not
    // wrap around.
    for (int64_t request : {int64_t(-1), int64_t(-8), std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::max() - 7}) {
        TMemory mem;
        ASSERT_TRUE(mem.Resize(10));
        EXPECT_FALSE(mem.Resize(request)) << request;
        EXPECT_EQ(mem.size(), 0) << request;
        EXPECT_EQ(mem.Address(), nullptr) << request;
        EXPECT_EQ(mem.getByte(0), 0);
        mem.setBytes("abc", 0, 3); // nothing to write into: must not crash
    }
}

TEST(MemoryTest, AdoptedBlockHasNoSpareBytes)
{
    auto *raw = static_cast<uint8_t *>(std::malloc(9));
    std::memcpy(raw, "123456789", 9);
    TMemory mem(raw, 9);
    EXPECT_EQ(mem.size(), 9);
    EXPECT_EQ(mem.Address(), raw);
    EXPECT_EQ(mem.getByte(8), '9');
    EXPECT_EQ(mem.getByte(9), 0);
    // The standard CRC-32 check value of "123456789".
    EXPECT_EQ(mem.getHash(false), 0xCBF43926u);
}

TEST_F(MemoryBlockTest, SingleByteAccessIsRangeChecked)
{
    struct Case {
        int64_t position;
        uint8_t expected;
    };
    for (const Case &c : {Case{-1, 0}, Case{0, 0}, Case{57, 57}, Case{107, 107}, Case{108, 0},
                          Case{std::numeric_limits<int64_t>::min(), 0}}) {
        EXPECT_EQ(mem.getByte(c.position), c.expected) << c.position;
    }
    mem.setByte(0xEE, -1);
    mem.setByte(0xEE, 108);
    mem.setByte(0xEE, 3);
    EXPECT_EQ(contents(0, 5), (Bytes{0, 1, 2, 0xEE, 4}));
}

TEST_F(MemoryBlockTest, DWordAccessNeedsAllFourBytesInside)
{
    uint32_t value = 0xDEADBEEF;
    mem.getDWord(&value, 104); // bytes 104..107, little-endian
    EXPECT_EQ(value, 0x6B6A6968u);
    value = 0xDEADBEEF;
    mem.getDWord(&value, 105);
    EXPECT_EQ(value, 0xDEADBEEFu);
    mem.getDWord(&value, -1);
    EXPECT_EQ(value, 0xDEADBEEFu);

    mem.setDWord(0x11223344, 105); // size - 3: nothing
    EXPECT_EQ(contents(104, 4), (Bytes{104, 105, 106, 107}));
    mem.setDWord(0x11223344, 1); // unaligned is fine
    EXPECT_EQ(contents(0, 6), (Bytes{0, 0x44, 0x33, 0x22, 0x11, 5}));
}

TEST_F(MemoryBlockTest, RunsAreCutAtTheEndOfTheBlock)
{
    const Bytes source = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
    mem.setBytes(source.data(), 104, 10); // size - 4: 4 bytes copied
    EXPECT_EQ(contents(102, 6), (Bytes{102, 103, 200, 201, 202, 203}));

    Bytes out(10, 0xFF);
    mem.getBytes(out.data(), 103, 10);
    EXPECT_EQ(out, (Bytes{103, 200, 201, 202, 203, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Negative offsets, offsets at or past the end and counts of 0 do nothing.
    const Bytes untouched(10, 0xFF);
    for (int64_t offset : {int64_t(-1), int64_t(108), int64_t(1000)}) {
        out = untouched;
        mem.getBytes(out.data(), offset, 10);
        EXPECT_EQ(out, untouched) << offset;
        mem.setBytes(source.data(), offset, 10);
    }
    mem.setBytes(source.data(), 0, 0);
    mem.setBytes(source.data(), 0, -5);
    EXPECT_EQ(contents(0, 3), (Bytes{0, 1, 2}));
}

TEST_F(MemoryBlockTest, MaskedAndExcludingWrites)
{
    const Bytes source = {10, 0, 30, 40, 0, 60};
    const Bytes mask = {1, 1, 0, 9, 0, 1};
    struct Case {
        const char *name;
        void (*write)(TMemory &, int64_t offset, const Bytes &source, const Bytes &mask);
        Bytes expected;    // bytes 2..7 after writing at offset 2
        Bytes expectedEnd; // bytes 105..107 after writing at offset 105
    };
    const Case cases[] = {
        {"exclude 0", [](TMemory &m, int64_t o, const Bytes &s, const Bytes &) {
             m.setBytesExclude(s.data(), o, 6, 0);
         }, {10, 3, 30, 40, 6, 60}, {10, 106, 30}},
        {"mask", [](TMemory &m, int64_t o, const Bytes &s, const Bytes &k) {
             m.setBytesMask(o, s.data(), k.data(), 6);
         }, {10, 0, 4, 40, 6, 60}, {10, 0, 107}},
        {"inverse mask", [](TMemory &m, int64_t o, const Bytes &s, const Bytes &k) {
             m.setBytesInverseMask(o, s.data(), k.data(), 6);
         }, {2, 3, 30, 5, 0, 7}, {105, 106, 30}},
        {"mask with replacement", [](TMemory &m, int64_t o, const Bytes &s, const Bytes &k) {
             m.setBytesMask(o, s.data(), k.data(), 6, 99);
         }, {10, 0, 99, 40, 99, 60}, {10, 0, 99}},
        {"mask excluding 0", [](TMemory &m, int64_t o, const Bytes &s, const Bytes &k) {
             m.setBytesMaskExclude(o, s.data(), k.data(), 6, 0);
         }, {10, 3, 4, 40, 6, 60}, {10, 106, 107}},
    };
    for (const Case &c : cases) {
        SetUp();
        c.write(mem, 2, source, mask);
        EXPECT_EQ(contents(2, 6), c.expected) << c.name;
        EXPECT_EQ(mem.getByte(1), 1) << c.name;
        EXPECT_EQ(mem.getByte(8), 8) << c.name;

        // At the end of the block only the bytes up to the end are written; a negative offset
        // writes nothing.
        SetUp();
        c.write(mem, 105, source, mask);
        c.write(mem, -2, source, mask);
        EXPECT_EQ(contents(105, 3), c.expectedEnd) << c.name;
        EXPECT_EQ(contents(0, 4), (Bytes{0, 1, 2, 3})) << c.name;
    }
}

TEST_F(MemoryBlockTest, StepCopiesReadAndWriteAColumnUpToTheEnd)
{
    // The block seen as rows of 10 bytes: column 3 holds 3, 13, 23, ... 103.
    Bytes column(12, 0xFF);
    mem.getBytesStep(column.data(), 3, 12, 10);
    EXPECT_EQ(column, (Bytes{3, 13, 23, 33, 43, 53, 63, 73, 83, 93, 103, 0xFF}));

    const Bytes fill = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};
    mem.setBytesStep(fill.data(), 7, 12, 10); // 7, 17, ... 107: 11 positions
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(mem.getByte(7 + i * 10), 200 + i) << i;
    EXPECT_EQ(mem.getByte(8), 8);

    // Nothing for an offset outside the block; a step that is not positive stays inside it.
    column.assign(3, 0xFF);
    mem.getBytesStep(column.data(), -1, 3, 10);
    mem.getBytesStep(column.data(), 108, 3, 10);
    EXPECT_EQ(column, (Bytes{0xFF, 0xFF, 0xFF}));
    mem.getBytesStep(column.data(), 5, 3, -4); // 5, 1, then -3 stops
    EXPECT_EQ(column, (Bytes{5, 1, 0xFF}));
    mem.setBytesStep(fill.data(), 2, 3, 0);
    EXPECT_EQ(mem.getByte(2), 202);
}

TEST_F(MemoryBlockTest, FillDwordIsClippedAtBothEnds)
{
    struct Case {
        int64_t offset;
        int64_t count;
        int64_t firstByte; // the filled range in bytes, [firstByte, endByte)
        int64_t endByte;
    };
    const Case cases[] = {
        {0, 1000, 0, 108},                                  // 27 words
        {-8, 10, 0, 32},                                    // 2 words lay before the block
        {-8, 2, 0, 0},                                      // all of them before it
        {100, 5, 100, 108},                                 // 2 words fit
        {106, 5, 0, 0},                                     // not a whole word left
        {108, 1, 0, 0},                                     // past the end
        {4, 0, 0, 0},                                       // no count
        {4, std::numeric_limits<int64_t>::max(), 4, 108},   // a count whose byte size overflows
    };
    for (const Case &c : cases) {
        SetUp();
        mem.fillDword(c.offset, 0xA1B2C3D4, c.count);
        for (int64_t i = 0; i < mem.size(); ++i) {
            const bool filled = i >= c.firstByte && i < c.endByte;
            const uint8_t expected = filled ? Bytes{0xD4, 0xC3, 0xB2, 0xA1}[(i - c.firstByte) % 4]
                                            : static_cast<uint8_t>(i);
            ASSERT_EQ(mem.getByte(i), expected) << "offset " << c.offset << " count " << c.count << " byte " << i;
        }
    }
}

TEST_F(MemoryBlockTest, HashIsCachedUntilReset)
{
    const uint32_t first = mem.getHash(false);
    EXPECT_NE(first, 0u);
    mem.setByte(0xFF, 50);
    EXPECT_EQ(mem.getHash(false), first);
    const uint32_t changed = mem.getHash(true);
    EXPECT_NE(changed, first);
    EXPECT_EQ(mem.getHash(false), changed);

    // The hash covers the spare bytes too.
    mem.setByte(0x00, 107);
    EXPECT_NE(mem.getHash(true), changed);

    TMemory empty;
    EXPECT_EQ(empty.getHash(false), 0u);
}

TEST(MemoryTest, BitsBecomeBytesAndBack)
{
    TMemory mem;
    ASSERT_TRUE(mem.Resize(4));
    const uint8_t pattern[] = {0xA0, 0x0F, 0x81, 0x00};
    mem.setBytes(pattern, 0, 4);

    Bytes out(6, 0xEE);
    mem.getBitsAsBytes(out.data(), 0, 4, 0);
    EXPECT_EQ(out, (Bytes{128, 0, 32, 0, 0xEE, 0xEE}));
    // Across the byte boundary: bits 3..7 of 0x0F, then bit 0 of 0x81.
    mem.getBitsAsBytes(out.data(), 1, 6, 3);
    EXPECT_EQ(out, (Bytes{0, 8, 4, 2, 1, 128}));

    // Start bit 6, four values: bits 6 and 7 of byte 0 and bits 0 and 1 of byte 1.
    const uint8_t values[] = {1, 0, 0, 7};
    mem.setBytesAsBits(values, 0, 4, 6);
    EXPECT_EQ(mem.getByte(0), 0xA2);
    EXPECT_EQ(mem.getByte(1), 0x4F);

    mem.setBytesAsBits(values, 2, 0, 0);
    EXPECT_EQ(mem.getByte(2), 0x81);
}

// The row conversions take whole bytes at a time; they must give exactly what converting one bit
// at a time gives, for every start bit, every length across byte boundaries and any byte values
// (set-bit inputs other than 1, bits around the run that must stay).
Bytes bitsAsBytesOneByOne(const Bytes &bits, int64_t offset, int64_t count, int startBit)
{
    Bytes out(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bitIndex = startBit + i;
        const uint8_t mask = uint8_t(0x80u >> (bitIndex & 7));
        out[size_t(i)] = bits[size_t(offset + (bitIndex >> 3))] & mask;
    }
    return out;
}

void bytesAsBitsOneByOne(Bytes &bits, const uint8_t *values, int64_t offset, int64_t count, int startBit)
{
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bitIndex = startBit + i;
        const uint8_t mask = uint8_t(0x80u >> (bitIndex & 7));
        uint8_t &byte = bits[size_t(offset + (bitIndex >> 3))];
        byte = values[i] != 0 ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    }
}

TEST(MemoryTest, RowBitConversionsMatchTheBitByBitForm)
{
    constexpr int64_t blockBytes = 16;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return uint8_t(state >> 24);
    };
    TMemory mem;
    ASSERT_TRUE(mem.Resize(blockBytes));
    for (int startBit = 0; startBit < 8; ++startBit) {
        for (int64_t offset : {0, 3}) {
            for (int64_t count = 0; count <= (blockBytes - offset) * 8 - startBit; ++count) {
                SCOPED_TRACE(testing::Message() << "startBit " << startBit << " offset " << offset << " count "
                                                << count);
                Bytes bits(size_t(mem.size()));
                for (uint8_t &b : bits)
                    b = next();
                std::memcpy(mem.Address(), bits.data(), bits.size());

                Bytes got(size_t(count) + 8, 0xEE);
                mem.getBitsAsBytes(got.data(), offset, count, startBit);
                const Bytes expected = bitsAsBytesOneByOne(bits, offset, count, startBit);
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin()));
                // Nothing is written past the last value.
                EXPECT_TRUE(std::all_of(got.begin() + count, got.end(), [](uint8_t b) { return b == 0xEE; }));

                // Zeros, ones and other values (including ones with only the top bit set) as input.
                Bytes values(static_cast<size_t>(count));
                for (uint8_t &v : values) {
                    const uint8_t r = next();
                    v = (r & 3) == 0 ? 0 : (r & 3) == 1 ? 0x80 : r;
                }
                mem.setBytesAsBits(values.data(), offset, count, startBit);
                bytesAsBitsOneByOne(bits, values.data(), offset, count, startBit);
                EXPECT_EQ(Bytes(mem.Address(), mem.Address() + mem.size()), bits);
            }
        }
    }
}

TEST(MemoryTest, BitColumnsWithAStep)
{
    // Three rows of two bytes; bit 1 (mask 64) of the first byte of each row.
    TMemory mem;
    ASSERT_TRUE(mem.Resize(6));
    const uint8_t rows[] = {0x40, 0xFF, 0x00, 0xFF, 0xC0, 0xFF};
    mem.setBytes(rows, 0, 6);

    Bytes out(3, 0xEE);
    mem.getBitsAsBytesStep(out.data(), 0, 3, 2, 1);
    EXPECT_EQ(out, (Bytes{64, 0, 64}));

    const uint8_t column[] = {0, 5, 0};
    mem.setBytesAsBitsStep(column, 0, 3, 2, 1);
    const Bytes expected = {0x00, 0xFF, 0x40, 0xFF, 0x80, 0xFF};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mem.getByte(i), expected[i]) << i;
}

TEST(MemoryTest, ReplaceRoutines)
{
    Bytes data = {3, 7, 3, 0, 255};
    TMemory::replace(data.data(), 5, 3, 255, 0);
    EXPECT_EQ(data, (Bytes{255, 0, 255, 0, 0}));

    const Bytes source = {1, 2, 1, 2, 1};
    Bytes dest = {9, 9, 9, 9, 9};
    TMemory::replace(source.data(), dest.data(), 5, 1, 0);
    EXPECT_EQ(dest, (Bytes{0, 9, 0, 9, 0}));

    dest = {9, 9, 9, 9, 9};
    TMemory::inverseReplace(source.data(), dest.data(), 4, 1, 0);
    EXPECT_EQ(dest, (Bytes{9, 0, 9, 0, 9}));

    const Bytes values = {10, 20, 30, 40};
    const Bytes mask = {5, 0, 5, 1};
    dest = {0, 0, 0, 0};
    TMemory::copyMasked(values.data(), dest.data(), mask.data(), 5, 4);
    EXPECT_EQ(dest, (Bytes{0, 20, 0, 40}));
}

TEST(MemoryTest, FillByteMatchesAByteByByteFill)
{
    for (int64_t count : {int64_t(0), int64_t(3), int64_t(255), int64_t(256), int64_t(300), int64_t(303)}) {
        Bytes buffer(320, 0x11);
        TMemory::fillByte(buffer.data(), 5, 0xC7, count);
        for (int64_t i = 0; i < 320; ++i) {
            const uint8_t expected = (i >= 5 && i < 5 + count) ? 0xC7 : 0x11;
            ASSERT_EQ(buffer[i], expected) << "count " << count << " byte " << i;
        }
    }
    Bytes small(4, 0);
    TMemory::fillByte(small.data(), 0x33, 3);
    EXPECT_EQ(small, (Bytes{0x33, 0x33, 0x33, 0}));
}

TEST(MemoryTest, StaticFillDwordWritesWholeWords)
{
    Bytes buffer(14, 0);
    TMemory::fillDword(buffer.data(), 2, 0x01020304, 3);
    EXPECT_EQ(buffer, (Bytes{0, 0, 4, 3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1}));
    TMemory::fillDword(buffer.data(), 0xFFFFFFFFu, 1);
    EXPECT_EQ(buffer[3], 0xFF);
    EXPECT_EQ(buffer[4], 2);
}

TEST(MemoryTest, FlipReversesBytes)
{
    const std::pair<Bytes, Bytes> cases[] = {
        {{}, {}},
        {{1}, {1}},
        {{1, 2}, {2, 1}},
        {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto &[input, expected] : cases) {
        Bytes data = input;
        TMemory::flip(data.data(), static_cast<int64_t>(data.size()));
        EXPECT_EQ(data, expected);
    }
}

TEST(MemoryTest, XorCompareAndPointerArithmetic)
{
    Bytes a = {0xF0, 0x0F, 0xAA};
    const Bytes b = {0xFF, 0xFF, 0xAA};
    TMemory::binXor(a.data(), b.data(), 3);
    EXPECT_EQ(a, (Bytes{0x0F, 0xF0, 0x00}));

    EXPECT_TRUE(TMemory::compareMemory("abcd", "abce", 3));
    EXPECT_FALSE(TMemory::compareMemory("abcd", "abce", 4));
    EXPECT_TRUE(TMemory::compareMemory("a", "b", 0));

    EXPECT_EQ(TMemory::addToPointer(a.data(), 2), a.data() + 2);
}

TEST(MemoryTest, CopyBlockAlignedUsesEachSidesRowLength)
{
    // Source rows of 12 bytes, target rows of 16: copy 11 columns (one 8-byte word and 3 single
    // bytes per row) of 3 rows.
    Bytes source(36);
    std::iota(source.begin(), source.end(), uint8_t(0));
    Bytes target(48, 0xEE);
    TMemory::copyBlockAligned(source.data() + 1, target.data() + 2, 12, 16, 11, 3);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 16; ++col) {
            const uint8_t expected = (col >= 2 && col < 13) ? static_cast<uint8_t>(row * 12 + 1 + col - 2) : 0xEE;
            ASSERT_EQ(target[row * 16 + col], expected) << row << "," << col;
        }
    }

    const Bytes untouched = target;
    TMemory::copyBlockAligned(source.data(), target.data(), 12, 16, 11, 0);
    EXPECT_EQ(target, untouched);
}

TEST(MemoryTest, AvailableMemoryFromMeminfoText)
{
    struct Case {
        const char *text;
        int64_t expected;
    };
    const Case cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    8000000 kB\n"
         "SwapTotal: 2000 kB\nSwapFree:        1000 kB\n",
         (8000000LL + 1000LL) * 1024},
        {"MemAvailable: 4 kB\n", 4096},
        {"MemAvailable:\t12 kB\nSwapFree: 0 kB", 12288},
        {"MemTotal: 100 kB\nMemFree: 50 kB\n", -1},
        {"", -1},
        {"MemAvailable: garbage\n", -1},
        {"garbage without colons\n\n", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(availableMemoryFromMeminfo(c.text), c.expected) << c.text;

    EXPECT_GT(getAvailableMemory(), 0);
}

} // namespace
