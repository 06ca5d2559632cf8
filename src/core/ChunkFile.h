#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QFile;

// Chunk file: the container of structured private data. No file header, no trailer; chunks follow
// each other from offset 0 to the end. Each chunk is a four-character name, a 32-bit signed
// little-endian length counting the whole chunk (these 8 header bytes included), then the data.

enum TChunkFileErrorCode : uint8_t {
    ECF_NONE,
    ECF_FILE_NOT_OPENED,
    ECF_COULD_NOT_OPEN_FILE,
    ECF_COULD_NOT_READ_FILE,
    ECF_COULD_NOT_WRITE_FILE,
    ECF_WRONG_CHUNK_NAME,
    ECF_FAILED,
    // The chunk would reach past the largest position a 32-bit length or offset can hold.
    ECF_FILE_TOO_LARGE
};

struct TChunkFileError {
    TChunkFileErrorCode code = ECF_NONE;
    QString additionalInfo; // the file name, or the offending chunk name

    bool operator==(const TChunkFileError &) const = default;
};

// Empty for ECF_NONE; otherwise the code's text, followed by " (" additionalInfo ")" when there is
// additional information.
QString chunkFileErrorToText(const TChunkFileError &error);

// Supplies the bytes of one chunk to the writer: first the optional header bytes; subclasses add
// their data after them. The writer records where the chunk went (position and length).
class TChunkCreator {
public:
    TChunkCreator() = default;
    virtual ~TChunkCreator() = default;

    // The block is not owned and must stay valid until the chunk is written.
    void setHeaderDataPointer(const void *dataPointer, int32_t size);
    // Hands out at most maxLength of the header bytes not yet handed out (numBytes 0 when none
    // are left); bytes holds at least maxLength bytes.
    virtual TChunkFileError getData(void *bytes, int32_t maxLength, int32_t &numBytes);

    void setPosition(int32_t position) { filePosition = position; }
    int32_t getPosition() const { return filePosition; }
    void setLength(int32_t value) { length = value; }
    int32_t getLength() const { return length; }

protected:
    const uint8_t *headerDataPointer = nullptr;
    int32_t headerDataSize = 0;
    int32_t headerPosition = 0;
    int32_t filePosition = -1;
    int32_t length = 0;
};

// A supplier whose data is a memory block (not owned), handed out after the header bytes; header
// and data bytes never share one call.
class TMemoryBasedChunkCreator : public TChunkCreator {
public:
    void setDataPointer(const void *dataPointer, int32_t size);
    TChunkFileError getData(void *bytes, int32_t maxLength, int32_t &numBytes) override;

protected:
    const uint8_t *dataPointer = nullptr;
    int32_t dataSize = 0;
    int32_t position = 0;
};

// The writer.
class TChunkFileCreator {
public:
    static constexpr int32_t bufferSize = 128000;

    TChunkFileCreator();
    ~TChunkFileCreator();

    TChunkFileCreator(const TChunkFileCreator &) = delete;
    TChunkFileCreator &operator=(const TChunkFileCreator &) = delete;

    // Creates the file (an existing one is truncated) for writing.
    TChunkFileError openFile(const QString &fileName);
    // Appends one chunk at the current position; the name must be four characters long.
    TChunkFileError writeChunk(const QByteArray &name, TChunkCreator &chunkCreator);
    TChunkFileError closeFile();
    // -1 without a file.
    int32_t getCurrentPosition() const;
    TChunkFileError setCurrentPosition(int32_t position);

private:
    std::unique_ptr<uint8_t[]> buffer;
    std::unique_ptr<QFile> fileStream;
    QString fileName;
};

// The reader. Walk a file with: while getCurrentPosition() < getFileSize(), read the name and the
// length, then read the length - 8 data bytes or skip to the chunk's start plus its length.
class TChunkFileReader {
public:
    TChunkFileReader();
    virtual ~TChunkFileReader();

    TChunkFileReader(const TChunkFileReader &) = delete;
    TChunkFileReader &operator=(const TChunkFileReader &) = delete;

    TChunkFileError openFile(const QString &fileName);
    // Reads exactly maxLength bytes at the current position; fewer left in the file is
    // ECF_COULD_NOT_READ_FILE (the bytes that were there are delivered).
    virtual TChunkFileError getData(void *bytes, int32_t maxLength);
    TChunkFileError getChunkName(QByteArray &name);
    // As getChunkName, then moves back so the next call reads the same name.
    TChunkFileError peekChunkName(QByteArray &name);
    // Reads the length that follows a chunk's name. A length below 8 or beyond the end of the file
    // is ECF_COULD_NOT_READ_FILE, and length is then 0.
    TChunkFileError getChunkLength(int32_t &length);
    TChunkFileError closeFile();
    // -1 without a file.
    int32_t getCurrentPosition() const;
    TChunkFileError setCurrentPosition(int32_t position);
    // 0 without a file.
    int32_t getFileSize() const;

private:
    TChunkFileError readExactly(void *bytes, int32_t count);

    std::unique_ptr<QFile> fileStream;
    QString fileName;
};
