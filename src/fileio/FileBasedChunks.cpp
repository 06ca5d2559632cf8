/*
 * Moves whole files into and out of chunk files. The creator hands out its header block through
 * the base class and then streams the named file piece by piece, opening it on demand. On the way
 * back, initialize must run first: it records where the chunk starts and how long it is, and store
 * uses those two values to work out how much is left to copy.
 */
#include "fileio/FileBasedChunks.h"

#include "core/SaveFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <vector>

// --- creator ----------------------------------------------------------------------------------

TFileBasedChunkCreator::TFileBasedChunkCreator() = default;

// Defined here because the header only forward-declares QFile, and unique_ptr needs the complete
// type to delete it.
TFileBasedChunkCreator::~TFileBasedChunkCreator() = default;

void TFileBasedChunkCreator::setFile(const QString &name)
{
    // Dropping the stream makes the next getData past the header open the new name from its first
    // byte.
    fileStream.reset();
    filename = name;
}

TChunkFileError TFileBasedChunkCreator::getData(void *bytes, int32_t maxLength, int32_t &numBytes)
{
    // Header bytes are returned on their own, never topped up from the file in the same call, so a
    // short answer does not mean the end.
    TChunkFileError result = TChunkCreator::getData(bytes, maxLength, numBytes);
    if (result.code != ECF_NONE || numBytes > 0)
        return result;
    numBytes = 0;
    if (!fileStream) {
        auto file = std::make_unique<QFile>(filename);
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return TChunkFileError{ECF_COULD_NOT_OPEN_FILE, filename};
        fileStream = std::move(file);
    }
    if (maxLength <= 0)
        return result;
    const qint64 got = fileStream->read(static_cast<char *>(bytes), maxLength);
    // A read error must not pass for the end of the file: the chunk would be cut short silently.
    if (got < 0)
        return TChunkFileError{ECF_COULD_NOT_READ_FILE, filename};
    numBytes = static_cast<int32_t>(got);
    return result;
}

// --- readers ----------------------------------------------------------------------------------

TChunkFileError TChunkReader::initialize(TChunkFileReader *reader)
{
    chunkFileReader = reader;
    if (!reader)
        return TChunkFileError{ECF_FILE_NOT_OPENED, QString()};
    // Must be taken before the name and length are read, since those reads move the reader on.
    filePosition = reader->getCurrentPosition();
    TChunkFileError error = reader->getChunkName(chunkName);
    if (error.code == ECF_NONE)
        error = reader->getChunkLength(length);
    return error;
}

TChunkFileError TChunkReader::getData(void *bytes, int32_t maxLength)
{
    if (!chunkFileReader)
        return TChunkFileError{ECF_FILE_NOT_OPENED, QString()};
    return chunkFileReader->getData(bytes, maxLength);
}

TChunkFileError TFileBasedChunkReader::store(const QString &filename)
{
    if (!chunkFileReader)
        return TChunkFileError{ECF_FILE_NOT_OPENED, QString()};
    // Bytes from the reader's position to the chunk's end, in 64 bits so that no stored length
    // can wrap the sum.
    int64_t remaining = static_cast<int64_t>(getLength()) -
                        (static_cast<int64_t>(chunkFileReader->getCurrentPosition()) - getPosition());
    // With position 100, length 1000 and the reader at 108, 992 bytes remain; a reader at 1101
    // gives -1 and is refused.
    if (remaining < 0)
        return TChunkFileError{ECF_FAILED, filename};

    QSaveFile file(filename);
    if (!file.open(QIODevice::WriteOnly))
        return TChunkFileError{ECF_COULD_NOT_OPEN_FILE, filename};

    // 300000 bytes go out as 128000, 128000 and 44000.
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(remaining, pieceSize)));
    while (remaining > 0) {
        const auto piece = static_cast<int32_t>(std::min<int64_t>(remaining, pieceSize));
        // The reader delivers exactly piece bytes or reports an error, also when the chunk's
        // length runs past the end of the file.
        const TChunkFileError error = chunkFileReader->getData(buffer.data(), piece);
        if (error.code != ECF_NONE) {
            file.cancelWriting();
            return error;
        }
        if (file.write(buffer.data(), piece) != piece) {
            file.cancelWriting();
            return TChunkFileError{ECF_COULD_NOT_WRITE_FILE, filename};
        }
        remaining -= piece;
    }
    if (!commitSaveFile(file))
        return TChunkFileError{ECF_COULD_NOT_WRITE_FILE, filename};
    return TChunkFileError();
}
