// The PNG codec on arbitrary bytes, driven as the PNG accessors drive it: the header first, then
// the pixels into buffers of the size the header gave. The codec works on files, so each input
// goes to one scratch file of this process.
#include "platform/PngIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString scratch =
        QDir::tempPath() + QStringLiteral("/karvello-fuzz-png-%1.png").arg(QCoreApplication::applicationPid());
    {
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    int32_t width = 0, height = 0, bitDepth = 0, colorCount = 0, transparent = -1;
    bool alpha = false;
    std::array<uint8_t, 768> palette{};
    if (!PNGGetInfo(scratch, width, height, bitDepth, colorCount, palette.data(), alpha, transparent).isEmpty())
        return 0;
    // Images as large as the codec allows are the caller's budget; keep runs quick.
    if (width < 1 || height < 1 || int64_t(width) * height > (1 << 20))
        return 0;
    std::array<uint8_t, 256> alphaTable{};
    if (bitDepth <= 8) {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height));
        std::vector<uint8_t> alphaPixels(pixels.size());
        PNGLoadImage(scratch, palette.data(), alphaTable.data(), pixels.data(), alphaPixels.data(), width, height,
                     nullptr);
    } else {
        const int32_t rowLength = width * (bitDepth / 8);
        std::vector<uint8_t> pixels(size_t(rowLength) * size_t(height));
        PNGLoadImage(scratch, palette.data(), alphaTable.data(), pixels.data(), nullptr, rowLength, height, nullptr);
    }
    return 0;
}
