#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// giflib reading GIF bytes that are already in memory (the yardstick's side of a comparison
// leaves the file read out).
struct TGiflibMemoryIn {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

inline int readGiflibFromMemory(GifFileType *gif, GifByteType *data, int length)
{
    auto *in = static_cast<TGiflibMemoryIn *>(gif->UserData);
    const size_t n = std::min(size_t(length), in->size - in->pos);
    std::memcpy(data, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}
