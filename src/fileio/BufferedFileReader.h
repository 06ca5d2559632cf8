#pragma once

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

// Reads a file forwards through a buffer, for the decoders that take their input a few bytes at
// a time: byte by byte, in pieces, or by walking the buffered bytes with plain pointers. The
// buffer keeps tailSlack readable bytes after its data, so a decoder may load a little past the
// bytes it checked (a vector, or the byte after a run header) before its bounds check. Reading
// past the end answers -1 (getByte) or false, never throws.
class TBufferedFileReader {
public:
    static constexpr int64_t tailSlack = 64;

    // blockSize: how much is read from the file at a time.
    explicit TBufferedFileReader(const QString &filename, int32_t blockSize = 65536);
    TBufferedFileReader(const TBufferedFileReader &) = delete;
    TBufferedFileReader &operator=(const TBufferedFileReader &) = delete;

    bool isOpen() const { return FFile.isOpen(); }
    int64_t size() const { return FSize; }
    // The position of the next byte delivered.
    int64_t position() const { return FWindowStart + int64_t(FNext); }
    bool seek(int64_t position);
    // The next byte, or -1 at the end of the file.
    int getByte()
    {
        if (FNext < FFilled || more())
            return FBuffer[FNext++];
        return -1;
    }
    // Exactly count bytes into p, large reads going straight from the file; false when the file
    // ends first (the bytes there were are in p).
    bool read(uint8_t *p, int64_t count);
    // The bytes left after position().
    int64_t remaining() const { return FSize - position(); }

    // The buffered bytes from position() on.
    const uint8_t *data() const { return FBuffer.data() + FNext; }
    const uint8_t *end() const { return FBuffer.data() + FFilled; }
    int64_t available() const { return int64_t(FFilled - FNext); }
    // Moves position() to p, a pointer into [data(), end()].
    void advanceTo(const uint8_t *p) { FNext = size_t(p - FBuffer.data()); }
    // Buffers at least want bytes from position() on, or what the file has left; false when
    // fewer than want could be buffered.
    bool ensure(int64_t want);
    // Buffers at least one byte more than now; false at the end of the file.
    bool more() { return ensure(available() + 1); }

private:
    QFile FFile;
    int64_t FSize = 0;
    int64_t FBlockSize;
    std::vector<uint8_t> FBuffer;
    int64_t FWindowStart = 0; // file position of FBuffer[0]
    size_t FFilled = 0;
    size_t FNext = 0;
};
