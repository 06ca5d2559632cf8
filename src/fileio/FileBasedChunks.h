#pragma once

#include "core/ChunkFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QFile;

// Chunks whose data is a whole file on disk: a file written by another format (an image, an
// animation) travels into a chunk file and later back out into a file of its own. Errors are
// chunk file error records; the caller turns them into text.

// Supplies a chunk's data as the optional header block followed by the complete content of a
// file. The file is opened only once the header block is exhausted.
class TFileBasedChunkCreator : public TChunkCreator {
public:
    TFileBasedChunkCreator();
    ~TFileBasedChunkCreator() override;

    // Closes an open file and stores the new name; the header block stays as it is.
    void setFile(const QString &filename);
    // Header bytes first; then up to maxLength bytes of the file per call, numBytes 0 at its end.
    // A file that cannot be opened is ECF_COULD_NOT_OPEN_FILE, one that fails while read
    // ECF_COULD_NOT_READ_FILE, both with the file's name.
    TChunkFileError getData(void *bytes, int32_t maxLength, int32_t &numBytes) override;

private:
    QString filename;
    std::unique_ptr<QFile> fileStream;
};

// The header of the chunk at a reader's position, and reads of that chunk's data.
class TChunkReader {
public:
    TChunkReader() = default;
    virtual ~TChunkReader() = default;

    TChunkReader(const TChunkReader &) = delete;
    TChunkReader &operator=(const TChunkReader &) = delete;

    // Captures the name, length and position of the chunk at the reader's position and leaves the
    // reader at the chunk's first data byte; called again, it captures the next chunk. The reader
    // is borrowed and must outlive this object's use. At the end of the file the reader's error is
    // returned and the captured values are not meaningful.
    virtual TChunkFileError initialize(TChunkFileReader *chunkFileReader);
    // Exactly maxLength bytes at the reader's position (not limited to the chunk).
    virtual TChunkFileError getData(void *bytes, int32_t maxLength);

    // The stored length (header and data together); 0 before initialize.
    int32_t getLength() const { return length; }
    QByteArray getName() const { return chunkName; }
    // The offset of the chunk's first header byte; -1 before initialize.
    int32_t getPosition() const { return filePosition; }

protected:
    int32_t filePosition = -1;
    int32_t length = 0;
    QByteArray chunkName;
    TChunkFileReader *chunkFileReader = nullptr;
};

// Copies the rest of the current chunk's data into a file of its own.
class TFileBasedChunkReader : public TChunkReader {
public:
    static constexpr int32_t pieceSize = 128000;

    // Copies the bytes from the reader's position to the end of the current chunk into filename,
    // in pieces of at most pieceSize bytes, leaving the reader at the chunk's end. The file is
    // written under a temporary name and swapped in at the end, so on any failure an existing
    // file of that name stays as it was. Failures: ECF_COULD_NOT_OPEN_FILE or
    // ECF_COULD_NOT_WRITE_FILE with filename, ECF_FILE_NOT_OPENED before initialize, ECF_FAILED
    // when the reader stands beyond the chunk's end, or the chunk file reader's error (a chunk
    // that runs past the end of its file is ECF_COULD_NOT_READ_FILE).
    TChunkFileError store(const QString &filename);
};
