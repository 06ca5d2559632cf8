#include "fileio/BufferedFileReader.h"

#include <algorithm>
#include <cstring>

TBufferedFileReader::TBufferedFileReader(const QString &filename, int32_t bufferSize)
    : FFile(filename), FBuffer(size_t(std::max(bufferSize, 16)))
{
    if (FFile.open(QIODevice::ReadOnly))
        FSize = FFile.size();
}

bool TBufferedFileReader::seek(int64_t position)
{
    if (!FFile.isOpen() || position < 0 || position > FSize)
        return false;
    if (position >= FBufferStart && position <= FBufferStart + FFilled) {
        FNext = position - FBufferStart;
        return true;
    }
    if (!FFile.seek(position))
        return false;
    FBufferStart = position;
    FFilled = 0;
    FNext = 0;
    return true;
}

bool TBufferedFileReader::fill()
{
    if (!FFile.isOpen())
        return false;
    FBufferStart += FFilled;
    FFilled = 0;
    FNext = 0;
    if (!FFile.seek(FBufferStart))
        return false;
    const qint64 got = FFile.read(reinterpret_cast<char *>(FBuffer.data()), qint64(FBuffer.size()));
    if (got <= 0)
        return false;
    FFilled = got;
    return true;
}

bool TBufferedFileReader::read(uint8_t *p, int64_t count)
{
    while (count > 0) {
        if (FNext >= FFilled && !fill())
            return false;
        const int64_t n = std::min(count, FFilled - FNext);
        std::memcpy(p, FBuffer.data() + FNext, size_t(n));
        p += n;
        FNext += n;
        count -= n;
    }
    return true;
}
