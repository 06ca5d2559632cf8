#include "fileio/BufferedFileReader.h"

#include <algorithm>
#include <cstring>

TBufferedFileReader::TBufferedFileReader(const QString &filename, int32_t blockSize)
    : FFile(filename), FBlockSize(std::max(blockSize, 16)), FBuffer(size_t(tailSlack), 0)
{
    // Unbuffered: this buffer is the only one, and large reads go straight to their target.
    if (FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        FSize = FFile.size();
}

bool TBufferedFileReader::seek(int64_t position)
{
    if (!FFile.isOpen() || position < 0 || position > FSize)
        return false;
    if (position >= FWindowStart && position <= FWindowStart + int64_t(FFilled)) {
        FNext = size_t(position - FWindowStart);
        return true;
    }
    if (!FFile.seek(position))
        return false;
    FWindowStart = position;
    FFilled = 0;
    FNext = 0;
    return true;
}

bool TBufferedFileReader::ensure(int64_t want)
{
    if (available() >= want)
        return true;
    if (!FFile.isOpen())
        return false;
    // Keep the unread bytes at the front and read behind them.
    const size_t kept = FFilled - FNext;
    if (FNext > 0 && kept > 0)
        std::memmove(FBuffer.data(), FBuffer.data() + FNext, kept);
    FWindowStart += int64_t(FNext);
    FNext = 0;
    FFilled = kept;
    const int64_t left = std::max<int64_t>(FSize - (FWindowStart + int64_t(kept)), 0);
    // Read ahead a block at a time; never more than the file holds.
    const int64_t target = std::min(std::max(want, FBlockSize), int64_t(kept) + left);
    if (FBuffer.size() < size_t(target + tailSlack))
        FBuffer.resize(size_t(std::max(target, FBlockSize) + tailSlack), 0);
    if (int64_t(FFilled) < target && FFile.seek(FWindowStart + int64_t(kept))) {
        while (int64_t(FFilled) < target) {
            const qint64 got = FFile.read(reinterpret_cast<char *>(FBuffer.data() + FFilled), target - int64_t(FFilled));
            if (got <= 0)
                break;
            FFilled += size_t(got);
        }
    }
    // Bytes past the data stay defined for the decoders' look-ahead.
    std::memset(FBuffer.data() + FFilled, 0, size_t(tailSlack));
    return available() >= want;
}

bool TBufferedFileReader::read(uint8_t *p, int64_t count)
{
    const int64_t buffered = std::min(count, available());
    if (buffered > 0) {
        std::memcpy(p, data(), size_t(buffered));
        FNext += size_t(buffered);
        p += buffered;
        count -= buffered;
    }
    if (count == 0)
        return true;
    if (count < FBlockSize) {
        const bool whole = ensure(count);
        const int64_t n = std::min(count, available());
        std::memcpy(p, data(), size_t(n));
        FNext += size_t(n);
        return whole;
    }
    // Past the buffer: straight from the file into the target.
    const int64_t start = position();
    FWindowStart = start;
    FFilled = 0;
    FNext = 0;
    if (!FFile.seek(start))
        return false;
    int64_t done = 0;
    while (done < count) {
        const qint64 got = FFile.read(reinterpret_cast<char *>(p + done), count - done);
        if (got <= 0)
            break;
        done += got;
    }
    FWindowStart = start + done;
    return done == count;
}
