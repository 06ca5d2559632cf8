#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

// Reads a file forwards through a block buffer, byte by byte or in pieces, for the decoders that
// take their input a few bytes at a time. Reading past the end answers -1 (getByte) or false
// (read), never throws.
class TBufferedFileReader {
public:
    explicit TBufferedFileReader(const QString &filename, int32_t bufferSize = 65536);
    TBufferedFileReader(const TBufferedFileReader &) = delete;
    TBufferedFileReader &operator=(const TBufferedFileReader &) = delete;

    bool isOpen() const { return FFile.isOpen(); }
    int64_t size() const { return FSize; }
    // The position of the next byte delivered.
    int64_t position() const { return FBufferStart + FNext; }
    bool seek(int64_t position);
    // The next byte, or -1 at the end of the file.
    int getByte()
    {
        if (FNext < FFilled)
            return FBuffer[size_t(FNext++)];
        return fill() ? FBuffer[size_t(FNext++)] : -1;
    }
    // Exactly count bytes into p; false when the file ends first (the bytes there were are in p).
    bool read(uint8_t *p, int64_t count);
    // The bytes left after position().
    int64_t remaining() const { return FSize - position(); }

private:
    bool fill();

    QFile FFile;
    int64_t FSize = 0;
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0;
    int64_t FFilled = 0;
    int64_t FNext = 0;
};
