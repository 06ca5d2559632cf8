/*
 * Checks the CRC-32 functions against known values, first over one block of memory and then over
 * data that a callback supplies in pieces. Both ways must agree, and no data at all must give 0.
 */
#include "core/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(Crc32, KnownCheckValues)
{
    // The single zero byte is built with an explicit size, because a plain literal would end at it
    // and give an empty string.
    const struct {
        std::string data;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u}, // the standard's check value
        {"a", 0xE8B7BE43u},
        {std::string(1, '\0'), 0xD202EF8Du},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(crc32FromMemory(c.data.data(), int32_t(c.data.size())), c.crc) << c.data;
}

TEST(Crc32, EmptyOrNegativeCountGivesZero)
{
    const char data[] = "123";
    EXPECT_EQ(crc32FromMemory(data, 0), 0u);
    EXPECT_EQ(crc32FromMemory(data, -5), 0u);
    EXPECT_EQ(crc32FromMemory(nullptr, 0), 0u);
}

TEST(Crc32, CallbackPiecesGiveTheSameValueAsOneBlock)
{
    // The pieces of each case join to the same nine characters, so one expected value serves them
    // all.
    const struct {
        std::vector<std::string> pieces;
    } cases[] = {
        {{"1234", "56789"}},
        {{"123456789"}},
        {{"1", "", "23456", "789"}}, // an empty piece adds nothing
        {{"12345678", "9"}},
    };
    for (const auto &c : cases) {
        std::size_t next = 0;
        int calls = 0;
        const uint32_t crc = crc32FromCallback([&](const void *&data, int32_t &count) {
            ++calls;
            data = c.pieces[next].data();
            count = int32_t(c.pieces[next].size());
            ++next;
            // The last piece comes with the answer false and still counts.
            return next < c.pieces.size();
        });
        EXPECT_EQ(crc, 0xCBF43926u);
        // The callback must not be called again after it answers false; another call would index
        // past the last piece.
        EXPECT_EQ(calls, int(c.pieces.size()));
    }
}

TEST(Crc32, CallbackWithNothingGivesZero)
{
    const uint32_t crc = crc32FromCallback([](const void *&data, int32_t &count) {
        data = nullptr;
        count = 0;
        return false;
    });
    EXPECT_EQ(crc, 0u);
}
