#pragma once

#include <cstdint>
#include <functional>

// Hands out the next piece of data to fingerprint: sets data and count, and answers true while
// further pieces follow (the piece handed out with false is still included).
using TCrc32DataCallback = std::function<bool(const void *&data, int32_t &count)>;

// CRC-32 as in zlib and PNG (reflected polynomial 0xEDB88320, all-ones start and final XOR).
// 0 for a count of 0 or less.
uint32_t crc32FromMemory(const void *data, int32_t count);
uint32_t crc32FromCallback(const TCrc32DataCallback &callback);
