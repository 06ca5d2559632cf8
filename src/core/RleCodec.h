#pragma once

#include "core/File.h"

#include <QString>

#include <cstdint>
#include <memory>

class QIODevice;

// Byte run-length encoding. Each token starts with a control byte c:
//   c >= 0x80: the next byte repeated (c & 0x7F) times (the encoder writes 2 to 127);
//   c <  0x80: the next c bytes copied as they are (the encoder writes 1 to 127).
// No header, no end marker: whoever stores the stream keeps its length.

// Encodes size bytes from source into a new buffer handed back through output, which the caller
// then owns. Returns the encoded length: 0 for empty input, and 0 with no buffer when memory ran
// out (never a partial encoding).
int32_t rleCompress(const void *source, int32_t size, std::unique_ptr<uint8_t[]> &output);

// The most bytes an encoding of size bytes can take (a single literal byte before each run of two
// costs four bytes for three).
int64_t rleCompressBound(int32_t size);
// Encodes into destination, which must hold rleCompressBound(size) bytes: the same bytes as
// rleCompress, without an allocation. Returns the encoded length; 0 for empty input and for an
// encoding too long for a packed size.
int32_t rleCompressTo(const void *source, int32_t size, uint8_t *destination);
// Encoding buffers kept for reuse on the calling thread, so that block after block of one size
// takes the same memory rather than fresh pages: take gives at least size bytes (the capacity
// back through size; null when the memory cannot be had); give back keeps the larger buffer, up
// to 64 MiB.
std::unique_ptr<uint8_t[]> takeRlePackBuffer(int64_t &size);
void giveRlePackBufferBack(std::unique_ptr<uint8_t[]> buffer, int64_t size);
// The byte-at-a-time encoder: the reference the vector encoder behind the two above is held to.
int32_t rleCompressPlain(const void *source, int32_t size, std::unique_ptr<uint8_t[]> &output);

// Decodes sourceSize bytes into destination, never writing more than destinationCapacity bytes.
// Returns the number of bytes written.
int32_t rleDecompress(const void *source, int32_t sourceSize, void *destination, int32_t destinationCapacity);

// Block-compressed file: a sequence of blocks, no file header. A block is a flag byte (1: the
// data is RLE-encoded, 0: raw), the raw size (32-bit signed little-endian), for flag 1 the packed
// size (same form), then the packed or the raw bytes. Every block of a write sequence but the last
// holds exactly the writer's block size in raw bytes.
class TCompressedFileWriter : public TFileWriter {
public:
    explicit TCompressedFileWriter(int32_t blockSize);
    ~TCompressedFileWriter() override;

    TCompressedFileWriter(const TCompressedFileWriter &) = delete;
    TCompressedFileWriter &operator=(const TCompressedFileWriter &) = delete;

    // Buffered bytes not yet written are dropped; the writer owns the file it opens.
    bool openFile(const QString &fileName, bool erase) override;
    // Writes into a stream that the caller owns (open for writing); the writer never frees it.
    void attachStream(QIODevice *stream);
    bool write(const void *data, int32_t size) override;
    // Writes the buffered bytes out as one block.
    bool flush() override;
    // Buffered bytes are not written first: seek on block boundaries only.
    bool seek(int32_t offset) override;
    bool seekToEnd() override;
    // The bytes of the blocks written so far, not counting the buffer; 0 without a stream.
    int32_t getPosition() const override;
    QString getLatestErrorMessage() const override { return FLatestErrorMessage; }

private:
    bool fail(const QString &message);
    bool writeBytes(const void *data, qint64 size);
    // Encodes and writes one block of rawSize bytes.
    bool writeBlock(const uint8_t *raw, int32_t rawSize);

    QIODevice *FDataStream = nullptr;
    std::unique_ptr<QIODevice> FOwnedStream; // set when the writer opened the stream itself
    std::unique_ptr<uint8_t[]> FWriteBufferMemory;
    int32_t FWriteBufferUsage = 0;
    int32_t FBlockSize;
    QString FLatestErrorMessage;
};

class TCompressedFileReader : public TFileReader {
public:
    // blockSize is the largest raw block size accepted: at least the size the file was written with.
    explicit TCompressedFileReader(int32_t blockSize);
    ~TCompressedFileReader() override;

    TCompressedFileReader(const TCompressedFileReader &) = delete;
    TCompressedFileReader &operator=(const TCompressedFileReader &) = delete;

    bool openFile(const QString &fileName) override;
    // Reads from a stream the caller owns (open for reading), moved to its start when asked.
    void attachStream(QIODevice *stream, bool seekToStart);
    // Seeks on block boundaries only: the rest of a block already loaded is still delivered first.
    bool seek(int32_t offset) override;
    bool skip(int32_t numBytes) override;
    // Delivers exactly size bytes or fails.
    bool read(void *data, int32_t size) override;
    // The loaded block is used up and the stream holds no further byte.
    bool isAtEnd() override;
    QString getLatestErrorMessage() const override { return FLatestErrorMessage; }

private:
    bool fail(const char *key);
    bool loadBlock();
    void forgetBlock();

    QIODevice *FDataStream = nullptr;
    std::unique_ptr<QIODevice> FOwnedStream;
    std::unique_ptr<uint8_t[]> FReadBufferMemory;
    int32_t FReadBufferUsage = 0;
    int32_t FReadBufferIndex = 0;
    int32_t FBlockSize;
    QString FLatestErrorMessage;
};
