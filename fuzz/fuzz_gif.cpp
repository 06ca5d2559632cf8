// The GIF reader on arbitrary bytes, driven as the accessors drive it: frame count and size
// first, then the frames.
#include "fileio/Gif.h"
#include "image/Frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    TGIF gif;
    int32_t n = 0, w = 0, h = 0, t = -1;
    QString error;
    gif.getInfoFromData(bytes, n, w, h, t, error);
    // Frames as large as the screen allows are the caller's budget; keep runs quick.
    if (!error.isEmpty() || int64_t(w) * h > (1 << 22))
        return 0;
    const int frames = std::min(std::max(n, 1), 16);
    std::vector<std::unique_ptr<TFrame>> owned;
    TFrameArray array{nullptr};
    for (int k = 0; k < frames; ++k) {
        owned.push_back(std::make_unique<TFrame>());
        array.push_back(owned.back().get());
    }
    std::vector<int32_t> delays(size_t(frames) + 1, 0);
    gif.processFramesFromData(bytes, 1, frames, array, delays, error);
    return 0;
}
