/*
 * Turns error codes into display text, supplies chunk bytes from memory blocks, and writes and
 * reads chunk files over an unbuffered QFile. The writer puts down a header whose length is still
 * zero, pulls data from a supplier piece by piece until a piece is empty, then goes back to fill
 * in the length, so no supplier has to know its size beforehand. The reader takes name, length and
 * data from the current position, in that order. Both need a successful openFile first and report
 * failures through the returned error.
 */
#include "core/ChunkFile.h"
#include "core/FileWriteHook.h"

#include "core/TextTable.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t chunkHeaderSize = 8;

// Larger values become 2147483647, so a position or size beyond 32 bits does not wrap to a
// negative number. Only the upper side is limited.
int32_t clampToInt32(qint64 value)
{
    return static_cast<int32_t>(std::min<qint64>(value, std::numeric_limits<int32_t>::max()));
}

TChunkFileError chunkError(TChunkFileErrorCode code, const QString &info = QString())
{
    return TChunkFileError{code, info};
}

} // namespace

QString chunkFileErrorToText(const TChunkFileError &error)
{
    const char *key = nullptr;
    switch (error.code) {
    case ECF_NONE:
        return QString();
    case ECF_FILE_NOT_OPENED:
        key = "STRING_CONST.0283";
        break;
    case ECF_COULD_NOT_OPEN_FILE:
        key = "STRING_CONST.0284";
        break;
    case ECF_COULD_NOT_READ_FILE:
        key = "STRING_CONST.0285";
        break;
    case ECF_COULD_NOT_WRITE_FILE:
        key = "STRING_CONST.0286";
        break;
    case ECF_WRONG_CHUNK_NAME:
        key = "STRING_CONST.0287";
        break;
    case ECF_FAILED:
        key = "STRING_CONST.0288";
        break;
    case ECF_FILE_TOO_LARGE:
        key = "STRING_CONST.chunkFile.error.tooLarge";
        break;
    }
    // A code that matches no case leaves the key null and gives empty text, even if additional
    // information is present.
    if (!key)
        return QString();
    QString result = getTextValue(QString::fromLatin1(key));
    if (!error.additionalInfo.isEmpty())
        result += QStringLiteral(" (") + error.additionalInfo + QLatin1Char(')');
    return result;
}

// --- suppliers --------------------------------------------------------------------------------

void TChunkCreator::setHeaderDataPointer(const void *dataPointer, int32_t size)
{
    headerDataPointer = static_cast<const uint8_t *>(dataPointer);
    headerDataSize = size;
    // Header and data keep separate read positions. A supplier used for a second chunk needs each
    // block set again, or the used-up block adds nothing to it.
    headerPosition = 0;
}

TChunkFileError TChunkCreator::getData(void *bytes, int32_t maxLength, int32_t &numBytes)
{
    numBytes = 0;
    if (headerDataPointer && maxLength > 0 && headerPosition < headerDataSize) {
        // A 10-byte header read with a maxLength of 8 comes out as 8 bytes, then 2, then 0.
        numBytes = std::min(maxLength, headerDataSize - headerPosition);
        std::memcpy(bytes, headerDataPointer + headerPosition, static_cast<size_t>(numBytes));
        headerPosition += numBytes;
    }
    return TChunkFileError();
}

void TMemoryBasedChunkCreator::setDataPointer(const void *pointer, int32_t size)
{
    dataPointer = static_cast<const uint8_t *>(pointer);
    dataSize = size;
    position = 0;
}

TChunkFileError TMemoryBasedChunkCreator::getData(void *bytes, int32_t maxLength, int32_t &numBytes)
{
    TChunkCreator::getData(bytes, maxLength, numBytes);
    // Header bytes end the call even if there is room left. With 4 header and 10 data bytes, a
    // large buffer gets 4, then 10, then 0, and only that 0 tells the writer to stop.
    if (numBytes > 0)
        return TChunkFileError();
    if (dataPointer && maxLength > 0 && position < dataSize) {
        numBytes = std::min(maxLength, dataSize - position);
        std::memcpy(bytes, dataPointer + position, static_cast<size_t>(numBytes));
        position += numBytes;
    }
    return TChunkFileError();
}

// --- writer -----------------------------------------------------------------------------------

TChunkFileCreator::TChunkFileCreator() : buffer(std::make_unique<uint8_t[]>(bufferSize)) {}

TChunkFileCreator::~TChunkFileCreator()
{
    closeFile();
}

TChunkFileError TChunkFileCreator::openFile(const QString &name)
{
    // The old file is closed before the new one is tried, so after a failed open the writer has no
    // file at all.
    closeFile();
    auto file = std::make_unique<QFile>(name);
    // Unbuffered, so that a failed write shows at the chunk that caused it, not at close.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return chunkError(ECF_COULD_NOT_OPEN_FILE, name);
    // The member is set only after the open succeeded; the other methods rely on a non-null stream
    // being an open file.
    fileStream = std::move(file);
    fileName = name;
    return TChunkFileError();
}

TChunkFileError TChunkFileCreator::writeChunk(const QByteArray &name, TChunkCreator &chunkCreator)
{
    if (!fileStream)
        return chunkError(ECF_FILE_NOT_OPENED);
    if (name.size() != 4)
        return chunkError(ECF_WRONG_CHUNK_NAME, QString::fromLatin1(name));
    // A short write counts as a failure. The hook is asked before each write, the header and the
    // length included, and its refusal is reported as a write error.
    const auto writeAll = [this](const void *data, qint64 size) {
        return fileWriteAllowed(fileName) && fileStream->write(static_cast<const char *>(data), size) == size;
    };

    // Lengths and positions are 32-bit: a chunk reaching past the largest one could not be read
    // back (its length would be cut and the next chunk would overwrite its tail). It is refused
    // before more of it is written, and what was written of it goes again.
    constexpr qint64 largestPosition = std::numeric_limits<int32_t>::max();
    const qint64 chunkStart = fileStream->pos();
    const auto refuseTooLarge = [this, chunkStart] {
        // Taking the smaller value keeps resize from growing the file when the position was set
        // past its end: with size 100 and start 500 the size stays 100.
        fileStream->resize(std::min(fileStream->size(), chunkStart));
        fileStream->seek(chunkStart);
        return chunkError(ECF_FILE_TOO_LARGE, fileName);
    };
    // The sum is 64-bit and cannot overflow. A start of 2147483639 is the last one accepted, as
    // its header ends exactly at 2147483647.
    if (chunkStart + chunkHeaderSize > largestPosition)
        return refuseTooLarge();
    // The supplier learns its position before the first getData, but its length only once all its
    // data is written.
    chunkCreator.setPosition(int32_t(chunkStart));
    uint8_t header[chunkHeaderSize] = {};
    std::memcpy(header, name.constData(), 4);
    if (!writeAll(header, chunkHeaderSize))
        return chunkError(ECF_COULD_NOT_WRITE_FILE, fileName);

    for (;;) {
        int32_t numBytes = 0;
        const TChunkFileError error = chunkCreator.getData(buffer.get(), bufferSize, numBytes);
        if (error.code != ECF_NONE)
            return error;
        // An empty piece is the end mark, so a supplier must not return one while it still has
        // data. A supplier with no bytes at all gives a valid chunk of length 8.
        if (numBytes <= 0)
            break;
        if (fileStream->pos() + numBytes > largestPosition)
            return refuseTooLarge();
        if (!writeAll(buffer.get(), numBytes))
            return chunkError(ECF_COULD_NOT_WRITE_FILE, fileName);
    }

    const int32_t chunkEnd = int32_t(fileStream->pos());
    // 20 data bytes in a chunk starting at 100 end at 128, which gives a length of 28. The casts
    // keep their values because the checks above hold positions within 32 bits.
    const int32_t chunkLength = chunkEnd - int32_t(chunkStart);
    chunkCreator.setLength(chunkLength);
    if (!fileStream->seek(chunkStart + 4))
        return chunkError(ECF_FAILED);
    // Shifting an unsigned value fixes the byte order whatever the machine uses: a length of 300
    // is stored as 2C 01 00 00.
    const auto bits = static_cast<uint32_t>(chunkLength);
    const uint8_t lengthBytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                    static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    if (!writeAll(lengthBytes, 4))
        return chunkError(ECF_COULD_NOT_WRITE_FILE, fileName);
    // Back to the end of the chunk, or the next one would overwrite this one's data.
    if (!fileStream->seek(chunkEnd))
        return chunkError(ECF_FAILED);
    return TChunkFileError();
}

TChunkFileError TChunkFileCreator::closeFile()
{
    // Destroying the QFile closes it. With no file open this does nothing, so the method may be
    // called repeatedly.
    fileStream.reset();
    fileName.clear();
    return TChunkFileError();
}

int32_t TChunkFileCreator::getCurrentPosition() const
{
    return fileStream ? clampToInt32(fileStream->pos()) : -1;
}

TChunkFileError TChunkFileCreator::setCurrentPosition(int32_t position)
{
    if (!fileStream)
        return chunkError(ECF_FILE_NOT_OPENED);
    // The position is read back after the seek, and a mismatch is a failure too.
    if (position < 0 || !fileStream->seek(position) || fileStream->pos() != position)
        return chunkError(ECF_FAILED);
    return TChunkFileError();
}

// --- reader -----------------------------------------------------------------------------------

TChunkFileReader::TChunkFileReader() = default;

TChunkFileReader::~TChunkFileReader()
{
    closeFile();
}

TChunkFileError TChunkFileReader::openFile(const QString &name)
{
    closeFile();
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return chunkError(ECF_COULD_NOT_OPEN_FILE, name);
    fileStream = std::move(file);
    fileName = name;
    return TChunkFileError();
}

// Loops because one read may deliver fewer bytes than asked for. A count of 0 succeeds without
// reading, provided a file is open.
TChunkFileError TChunkFileReader::readExactly(void *bytes, int32_t count)
{
    if (!fileStream)
        return chunkError(ECF_FILE_NOT_OPENED);
    if (count < 0)
        return chunkError(ECF_COULD_NOT_READ_FILE, fileName);
    auto *target = static_cast<char *>(bytes);
    qint64 done = 0;
    while (done < count) {
        const qint64 got = fileStream->read(target + done, count - done);
        // 0 means the end of the file and a negative value a read error; both end up as the same
        // error code below.
        if (got <= 0)
            break;
        done += got;
    }
    // Running into the end of the file is an error: a caller must never go on with bytes that
    // were not in the file.
    if (done < count)
        return chunkError(ECF_COULD_NOT_READ_FILE, fileName);
    return TChunkFileError();
}

TChunkFileError TChunkFileReader::getData(void *bytes, int32_t maxLength)
{
    return readExactly(bytes, maxLength);
}

TChunkFileError TChunkFileReader::getChunkName(QByteArray &name)
{
    char bytes[4];
    const TChunkFileError error = readExactly(bytes, 4);
    // The caller's name is replaced only when all four bytes were read.
    if (error.code == ECF_NONE)
        name = QByteArray(bytes, 4);
    return error;
}

TChunkFileError TChunkFileReader::peekChunkName(QByteArray &name)
{
    const TChunkFileError error = getChunkName(name);
    // After a failed read the position is not moved back.
    if (error.code != ECF_NONE)
        return error;
    return setCurrentPosition(getCurrentPosition() - 4);
}

TChunkFileError TChunkFileReader::getChunkLength(int32_t &length)
{
    length = 0;
    uint8_t bytes[4];
    const TChunkFileError error = readExactly(bytes, 4);
    if (error.code != ECF_NONE)
        return error;
    // Put together unsigned, so that shifting the top byte is well defined. A stored top bit makes
    // the value negative, which the check for less than 8 then rejects.
    const auto value = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                            static_cast<uint32_t>(bytes[2]) << 16 |
                                            static_cast<uint32_t>(bytes[3]) << 24);
    // The length covers the header just read; its data must fit in what the file has left.
    const qint64 bytesLeft = fileStream->size() - fileStream->pos();
    // A length of 28 needs 20 more bytes in the file. Testing the lower limit first keeps the
    // subtraction from overflowing.
    if (value < chunkHeaderSize || value - chunkHeaderSize > bytesLeft)
        return chunkError(ECF_COULD_NOT_READ_FILE, fileName);
    length = value;
    return TChunkFileError();
}

TChunkFileError TChunkFileReader::closeFile()
{
    fileStream.reset();
    fileName.clear();
    return TChunkFileError();
}

int32_t TChunkFileReader::getCurrentPosition() const
{
    return fileStream ? clampToInt32(fileStream->pos()) : -1;
}

TChunkFileError TChunkFileReader::setCurrentPosition(int32_t position)
{
    if (!fileStream)
        return chunkError(ECF_FILE_NOT_OPENED);
    if (position < 0 || !fileStream->seek(position) || fileStream->pos() != position)
        return chunkError(ECF_FAILED);
    return TChunkFileError();
}

int32_t TChunkFileReader::getFileSize() const
{
    return fileStream ? clampToInt32(fileStream->size()) : 0;
}
