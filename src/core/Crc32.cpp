/*
 * Computes CRC-32 values with zlib, over one memory block or over pieces from a callback, carrying
 * the running value from piece to piece.
 */
#include "core/Crc32.h"

#include <zlib.h>

uint32_t crc32FromMemory(const void *data, int32_t count)
{
    if (data == nullptr || count <= 0)
        return 0;
    return static_cast<uint32_t>(::crc32(0L, static_cast<const Bytef *>(data), static_cast<uInt>(count)));
}

uint32_t crc32FromCallback(const TCrc32DataCallback &callback)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (!callback)
        return static_cast<uint32_t>(crc);
    bool more = true;
    while (more) {
        // Reset for each round, so a callback that sets nothing does not add the previous piece
        // again.
        const void *data = nullptr;
        int32_t count = 0;
        more = callback(data, count);
        // An empty piece adds nothing.
        if (data != nullptr && count > 0)
            crc = ::crc32(crc, static_cast<const Bytef *>(data), static_cast<uInt>(count));
    }
    return static_cast<uint32_t>(crc);
}
