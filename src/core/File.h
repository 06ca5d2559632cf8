#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class QFile;
class QIODevice;

// A binary file with a large read buffer and an error state that the caller polls: perform an
// operation, then ask hasError(). Nothing here throws for input/output errors. A TFile is used
// either for reading (assignName, or assignName + reset) or for writing (assignName + rewrite);
// writes do not update the read buffer, so the two are never mixed on one open file.
//
// Positions and sizes are 32-bit signed: files of up to 2 GiB - 1 bytes.
class TFile {
public:
    static constexpr int32_t readBufferSize = 2097152;

    TFile();
    ~TFile();

    TFile(const TFile &) = delete;
    TFile &operator=(const TFile &) = delete;

    // Binds the object to the file Name and opens it for reading at once.
    void assignName(const QString &Name);
    // Opens the bound file for reading only, at position 0.
    void reset();
    // Creates (or truncates) the bound file for writing.
    void rewrite();

    // Delivers up to numberOfBytesToRead bytes; fewer at the end of the file (callers compare
    // bytesActuallyRead with what they asked for).
    void read(void *p, int32_t numberOfBytesToRead, int32_t &bytesActuallyRead);
    // Writes l bytes at the current file position; ret receives the count written.
    void write(const void *p, int32_t l, int32_t &ret);
    // Writes the whole content of a memory stream (from its start); false when a piece was not
    // written whole, the pieces written so far staying in the file.
    bool write(QIODevice &memoryStream);

    // Positions at or beyond the end mark the end of the file for read.
    void seek(int32_t pos);
    int32_t getPosition() const;
    void jump(int32_t offset);
    // Asked from the file system once and cached until the next reset or write.
    int32_t size();

    // True when an input/output error occurred since the state was last cleared; clears it.
    bool hasError();
    void close();
    // Closes the file and gives back the read buffer too, for an object that stays idle until
    // it is given another file.
    void closeAndFreeBuffer();
    // Deletes the bound file, which must be closed.
    void erase();

    const QString &fileName() const { return FFileName; }
    bool isEndOfFileReached() const { return endOfFileReached; }

private:
    void invalidateReadBuffer();
    bool readBufferValid() const { return indexInReadBuffer >= 0 && readBufferFilePosition >= 0; }

    std::unique_ptr<QFile> fileHandle;
    int32_t fileSize = -1;
    QString FFileName;
    bool endOfFileReached = false;
    int32_t indexInReadBuffer = -1;
    int32_t readBufferContentSize = 0;
    int32_t readBufferFilePosition = -1;
    // Allocated at the first refill, so a file used only for writing does not carry 2 MiB.
    std::unique_ptr<uint8_t[]> readBuffer;
    bool ioError = false;
};

// The abstract sequential writer of private data files (undo data and the like). Every operation
// answers success; on failure getLatestErrorMessage() holds a user-readable reason until the next
// operation that clears it (openFile, write, flush, seek and seekToEnd clear it when they start).
class TFileWriter {
public:
    virtual ~TFileWriter() = default;

    // erase: create or truncate; otherwise open the existing file for writing at its start.
    virtual bool openFile(const QString &fileName, bool erase) = 0;
    virtual bool write(const void *data, int32_t size) = 0;
    virtual bool flush() = 0;
    // A byte offset from the start of the underlying file.
    virtual bool seek(int32_t offset) = 0;
    // Writes out pending data and positions at the end.
    virtual bool seekToEnd() = 0;
    // The byte position of the underlying file.
    virtual int32_t getPosition() const = 0;
    virtual QString getLatestErrorMessage() const = 0;
};

// The abstract sequential reader matching TFileWriter; read and seek clear the message when they
// start.
class TFileReader {
public:
    virtual ~TFileReader() = default;

    virtual bool openFile(const QString &fileName) = 0;
    virtual bool seek(int32_t offset) = 0;
    // Reads and discards numBytes bytes.
    virtual bool skip(int32_t numBytes) = 0;
    virtual bool read(void *data, int32_t size) = 0;
    // True when every byte has been delivered: the clean end of the data. Readers of files without
    // a terminator ask it before each record, so that a read failing on damage is not taken for
    // the end.
    virtual bool isAtEnd() = 0;
    virtual QString getLatestErrorMessage() const = 0;
};
