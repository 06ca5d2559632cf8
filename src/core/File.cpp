/*
 * Reads go through one large buffer over an unbuffered QFile, while writes pass straight to the
 * device. While the buffer is valid, the logical position is readBufferFilePosition +
 * indexInReadBuffer; the device itself already stands at the end of the buffered block. Once the
 * buffer is invalidated, the device's own position counts again. Failures are recorded in ioError,
 * which stays set until hasError or an operation that clears it.
 */
#include "core/File.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Unbuffered: TFile keeps its own read buffer, and a write error must show at the write that
// caused it, not later at close.
constexpr QIODevice::OpenMode unbuffered = QIODevice::Unbuffered;

// Caps the upper end only; sizes and positions from QFile are not expected below the int32_t
// range.
int32_t clampToInt32(qint64 value)
{
    return static_cast<int32_t>(std::min<qint64>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

TFile::TFile() : fileHandle(std::make_unique<QFile>()) {}

TFile::~TFile()
{
    close();
}

// Also resets the content size, so that seek cannot take a position for one inside stale data.
void TFile::invalidateReadBuffer()
{
    indexInReadBuffer = -1;
    readBufferContentSize = 0;
    readBufferFilePosition = -1;
}

void TFile::assignName(const QString &Name)
{
    ioError = false;
    fileHandle->close();
    FFileName = Name;
    fileHandle->setFileName(Name);
    // For a file that does not exist yet this leaves ioError set; a following rewrite clears it.
    reset();
}

void TFile::reset()
{
    ioError = false;
    fileHandle->close();
    if (!fileHandle->open(QIODevice::ReadOnly | unbuffered))
        ioError = true;
    invalidateReadBuffer();
    endOfFileReached = false;
    fileSize = -1;
}

void TFile::rewrite()
{
    ioError = false;
    fileHandle->close();
    if (!fileHandle->open(QIODevice::WriteOnly | QIODevice::Truncate | unbuffered))
        ioError = true;
    invalidateReadBuffer();
    endOfFileReached = false;
    // The file was emptied, so a size cached before is wrong now.
    fileSize = -1;
}

// Example: in a file of 3000000 bytes the first refill takes 2097152 bytes and the second the
// remaining 902848; a request across that border is copied in two pieces. A read that ends exactly
// on the last byte leaves endOfFileReached false, and the next read sets it.
void TFile::read(void *p, int32_t numberOfBytesToRead, int32_t &bytesActuallyRead)
{
    ioError = false;
    bytesActuallyRead = 0;
    if (numberOfBytesToRead <= 0 || endOfFileReached)
        return;
    auto *target = static_cast<uint8_t *>(p);
    while (bytesActuallyRead < numberOfBytesToRead) {
        if (getPosition() >= size()) {
            endOfFileReached = true;
            break;
        }
        // A used-up buffer is marked invalid only after the end check above, so that check still
        // sees the logical position.
        if (indexInReadBuffer >= readBufferContentSize)
            indexInReadBuffer = -1;
        if (!readBufferValid()) {
            if (!readBuffer)
                readBuffer = std::make_unique<uint8_t[]>(readBufferSize);
            // Taken before the device read, which moves the position to the end of the new block.
            const int32_t filePosition = getPosition();
            const qint64 count =
                fileHandle->isOpen() ? fileHandle->read(reinterpret_cast<char *>(readBuffer.get()), readBufferSize)
                                     : -1;
            if (count <= 0) {
                // The recorded size says more bytes follow but none came: a device error. Refilling
                // again would never end.
                ioError = true;
                invalidateReadBuffer();
                break;
            }
            readBufferFilePosition = filePosition;
            readBufferContentSize = static_cast<int32_t>(count);
            indexInReadBuffer = 0;
        }
        const int32_t piece =
            std::min(numberOfBytesToRead - bytesActuallyRead, readBufferContentSize - indexInReadBuffer);
        std::memcpy(target + bytesActuallyRead, readBuffer.get() + indexInReadBuffer, static_cast<size_t>(piece));
        indexInReadBuffer += piece;
        bytesActuallyRead += piece;
    }
}

// Unlike read, this does not clear ioError at its start, so after several writes one hasError call
// still reports an earlier failure.
void TFile::write(const void *p, int32_t l, int32_t &ret)
{
    ret = 0;
    // The next size() must ask the device again, since the write may have lengthened the file.
    fileSize = -1;
    if (l == 0)
        return;
    if (l < 0 || !fileHandle->isOpen()) {
        ioError = true;
        return;
    }
    const qint64 written = fileHandle->write(static_cast<const char *>(p), l);
    if (written < 0) {
        ioError = true;
        return;
    }
    ret = static_cast<int32_t>(written);
    if (written < l)
        ioError = true;
}

// A stream of 5000000 bytes goes out as pieces of 2097152, 2097152 and 805696 bytes. An empty
// stream counts as success, and the stream's read position is moved.
bool TFile::write(QIODevice &memoryStream)
{
    const qint64 total = memoryStream.size();
    if (total <= 0)
        return true;
    std::vector<char> workBuffer(static_cast<size_t>(std::min<qint64>(total, readBufferSize)));
    memoryStream.seek(0);
    qint64 written = 0;
    while (written < total) {
        const qint64 want = std::min<qint64>(total - written, readBufferSize);
        const qint64 got = memoryStream.read(workBuffer.data(), want);
        if (got <= 0)
            return false; // the stream ended before its size: not everything was written
        int32_t ret = 0;
        write(workBuffer.data(), static_cast<int32_t>(got), ret);
        written += ret;
        if (ret != got)
            return false;
    }
    return true;
}

void TFile::seek(int32_t pos)
{
    if (readBufferValid() && pos == readBufferFilePosition + indexInReadBuffer)
        return;
    // A target inside the buffered block needs no device seek: the device stays at the block's
    // end, where the next refill must continue.
    if (readBufferContentSize > 0 && readBufferFilePosition >= 0 && pos >= readBufferFilePosition &&
        pos - readBufferFilePosition < readBufferContentSize) {
        indexInReadBuffer = pos - readBufferFilePosition;
        endOfFileReached = false;
        return;
    }
    if (!fileHandle->isOpen() || !fileHandle->seek(pos))
        ioError = true;
    invalidateReadBuffer();
    endOfFileReached = false;
    if (getPosition() >= size())
        endOfFileReached = true;
}

int32_t TFile::getPosition() const
{
    if (readBufferValid())
        return readBufferFilePosition + indexInReadBuffer;
    return fileHandle->isOpen() ? clampToInt32(fileHandle->pos()) : 0;
}

void TFile::jump(int32_t offset)
{
    // Relative to the logical position, not to the device, which may be up to a whole buffer
    // ahead.
    seek(getPosition() + offset);
}

int32_t TFile::size()
{
    if (fileSize < 0) {
        if (!fileHandle->isOpen()) {
            ioError = true;
            return 0;
        }
        const qint64 actual = fileHandle->size();
        // Raised when the size is fetched, not on later calls that take the cached value.
        if (actual > std::numeric_limits<int32_t>::max())
            ioError = true; // beyond what 32-bit positions can address
        fileSize = clampToInt32(actual);
    }
    return fileSize;
}

bool TFile::hasError()
{
    const bool result = ioError;
    ioError = false;
    return result;
}

// Clears ioError, so callers must ask hasError before closing.
void TFile::close()
{
    if (fileHandle)
        fileHandle->close();
    invalidateReadBuffer();
    fileSize = -1;
    ioError = false;
}

void TFile::closeAndFreeBuffer()
{
    close();
    readBuffer.reset();
}

void TFile::erase()
{
    ioError = false;
    // An open file is refused and reported as an error without any attempt to delete it.
    if (fileHandle->isOpen() || !QFile::remove(FFileName))
        ioError = true;
}
