/*
 * Loads and saves two small file kinds: a fixed-size table of bytes copied as it stands, and a
 * 1-bit Windows bitmap that stands for a selection. On loading, the bitmap's bytes are checked and
 * read into a QImage, which is then turned into a TBooleanMap; saving takes the same path
 * backwards. Failures come back as translated text, through a reference parameter in one class and
 * through FLastError in the other. Both kinds of save write with QSaveFile, so the target is
 * replaced only once the whole content has been written and committed.
 */
#include "fileio/StencilFileAccessor.h"

#include "core/BooleanMap.h"
#include "core/File.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/SelectionBitmapConversion.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSaveFile>

#include <cstring>
#include <optional>

namespace {

constexpr int32_t bmpFileHeaderSize = 14;
constexpr int32_t bmpInfoHeaderSize = 40;
constexpr int32_t bmpCoreHeaderSize = 12;
constexpr int32_t bmpLargestHeaderSize = 124; // the fifth version of the info header

// Puts the bytes together low byte first, so the result does not depend on the machine's byte
// order or on the alignment of p: the bytes 0x28 0x01 give 0x0128.
uint16_t readU16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readU32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void putU16(QByteArray &bytes, uint16_t value)
{
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
}

// Low byte first, the reverse of readU32: 62 is stored as 3E 00 00 00.
void putU32(QByteArray &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A file the selection reader cannot take as a bitmap: one text whatever is wrong with it.
QString invalidBitmapText(const QString &fileName)
{
    return getTextValueWithArgs(QStringLiteral("STRING_CONST.fileio.error.invalidSelectionFile"), {fileName});
}

// The text of key followed by the file's name.
QString namedText(const char *key, const QString &fileName)
{
    return getTextValue(QString::fromLatin1(key)) + QStringLiteral(" [") + fileName + QLatin1Char(']');
}

// A 1-bit Windows bitmap read into a Format_Mono image. Headers, size and data length are
// checked before anything is allocated, so the image is never larger than the file's own data.
// A well-formed bitmap of another depth gives the "cannot be used for this operation" text.
std::optional<QImage> read1BppBitmap(const QString &fileName, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = namedText("STRING_CONST.001A", fileName);
        return std::nullopt;
    }
    const int64_t fileSize = file.size();
    // Sized for the largest header accepted below and zeroed, since a shorter header fills just
    // its front part.
    uint8_t header[bmpFileHeaderSize + bmpLargestHeaderSize] = {};
    // 18 bytes are enough for the signature, the data offset and the size field of the second
    // header, which tells how much more to read.
    if (file.read(reinterpret_cast<char *>(header), bmpFileHeaderSize + 4) != bmpFileHeaderSize + 4 ||
        header[0] != 'B' || header[1] != 'M') {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    const uint32_t dataOffset = readU32(header + 10);
    const uint32_t headerSize = readU32(header + bmpFileHeaderSize);
    // The upper limit also protects the buffer: the second read starts at byte 18 and brings at
    // most 124 - 4 = 120 bytes, ending at 138, the length of header.
    if (headerSize != bmpCoreHeaderSize && (headerSize < bmpInfoHeaderSize || headerSize > bmpLargestHeaderSize)) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    const qint64 rest = headerSize - 4;
    if (file.read(reinterpret_cast<char *>(header) + bmpFileHeaderSize + 4, rest) != rest) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    const uint8_t *info = header + bmpFileHeaderSize;
    int64_t width;
    int64_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression = 0;
    // The short header keeps its sizes as unsigned 16-bit values, so such a bitmap cannot be
    // top-down, and it has no compression field, which leaves compression at 0.
    if (headerSize == bmpCoreHeaderSize) {
        width = readU16(info + 4);
        height = readU16(info + 6);
        planes = readU16(info + 8);
        bitCount = readU16(info + 10);
    } else {
        // Sizes are signed here and widened to 64 bits, so that negating the smallest 32-bit
        // height below cannot overflow.
        width = static_cast<int32_t>(readU32(info + 4));
        height = static_cast<int32_t>(readU32(info + 8));
        planes = readU16(info + 12);
        bitCount = readU16(info + 14);
        compression = readU32(info + 16);
    }
    // A negative height means that the first row in the file is the top one; from here on height
    // is the plain row count.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1 || width <= 0 || height <= 0) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    // Tested before the sizes are multiplied: at the limit a row takes 4096 bytes and the whole
    // picture 128 MiB, which also fits the int sizes QImage takes.
    if (width > TSelectionFileAccessor::maxSelectionFileSide || height > TSelectionFileAccessor::maxSelectionFileSide) {
        error = getTextValueWithArgs(QStringLiteral("STRING_CONST.imageio.error.tooLarge"),
                                     {QString::number(TSelectionFileAccessor::maxSelectionFileSide)});
        return std::nullopt;
    }
    // Known depths other than 1 are told apart from nonsense values, as the user gets a different
    // text for a real bitmap of the wrong kind.
    switch (bitCount) {
    case 1:
        break;
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        error = getTextValue(QStringLiteral("STRING_CONST.018E"));
        return std::nullopt;
    default:
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    if (compression != 0) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    // Rows are padded to whole 32-bit words: a width of 33 gives 64 / 32 * 4 = 8 bytes, a width of
    // 32 gives 4.
    const int64_t stride = (width + 31) / 32 * 4;
    const int64_t dataLength = stride * height;
    // The pixels may not start inside the headers (54 at the least for a 40-byte header) and have
    // to end within the file. The sum is made in 64 bits, as an offset near the 32-bit limit would
    // otherwise wrap and pass.
    if (dataOffset < uint32_t(bmpFileHeaderSize) + headerSize || int64_t(dataOffset) + dataLength > fileSize) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    QImage bitmap(static_cast<int>(width), static_cast<int>(height), QImage::Format_Mono);
    // The rows are read straight into the scan lines, so each line must have room for stride
    // bytes, padding included.
    if (bitmap.isNull() || bitmap.bytesPerLine() < stride) {
        error = getTextValue(QStringLiteral("STRING_CONST.000D"));
        return std::nullopt;
    }
    // Fixed colours instead of those in the file, so that a pixel's meaning depends on its bit
    // alone.
    bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Jumps over the colour table and whatever else lies between the headers and the pixels.
    if (!file.seek(dataOffset)) {
        error = invalidBitmapText(fileName);
        return std::nullopt;
    }
    for (int64_t row = 0; row < height; ++row) {
        // With 3 rows stored bottom-up, file row 0 goes to y = 2 and file row 2 to y = 0.
        const int y = static_cast<int>(topDown ? row : height - 1 - row);
        if (file.read(reinterpret_cast<char *>(bitmap.scanLine(y)), stride) != stride) {
            error = invalidBitmapText(fileName);
            return std::nullopt;
        }
    }
    return bitmap;
}

// The bytes of a bottom-up 1-bit Windows bitmap of the image, palette black and white.
QByteArray write1BppBitmap(const QImage &bitmap)
{
    // Expects an image of 1 bit per pixel whose lines hold at least stride bytes, since the lines
    // are copied without conversion. A 40 by 10 image gives a stride of 8, 80 bytes of pixels and
    // a file of 62 + 80 = 142 bytes.
    const int32_t width = bitmap.width();
    const int32_t height = bitmap.height();
    const int64_t stride = (int64_t(width) + 31) / 32 * 4;
    const int64_t dataLength = stride * height;
    // 14 + 40 + 8 = 62: both headers and the two palette entries of 4 bytes, written further down.
    const uint32_t dataOffset = bmpFileHeaderSize + bmpInfoHeaderSize + 8;
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(dataOffset + dataLength));
    bytes.append("BM", 2);
    putU32(bytes, static_cast<uint32_t>(dataOffset + dataLength));
    putU32(bytes, 0);
    putU32(bytes, dataOffset);
    // The fields from here on must keep this order and width, as read1BppBitmap finds them by
    // offset: sizes at 4 and 8, planes at 12, depth at 14, compression at 16.
    putU32(bytes, bmpInfoHeaderSize);
    putU32(bytes, static_cast<uint32_t>(width));
    putU32(bytes, static_cast<uint32_t>(height));
    putU16(bytes, 1);
    putU16(bytes, 1);
    putU32(bytes, 0); // uncompressed
    putU32(bytes, static_cast<uint32_t>(dataLength));
    putU32(bytes, 0);
    putU32(bytes, 0);
    putU32(bytes, 2);
    putU32(bytes, 0);
    putU32(bytes, 0x00000000);
    putU32(bytes, 0x00FFFFFF);
    // The height was written as a positive number, which means bottom-up, so the last line goes
    // first.
    for (int32_t y = height - 1; y >= 0; --y)
        bytes.append(reinterpret_cast<const char *>(bitmap.constScanLine(y)), static_cast<qsizetype>(stride));
    return bytes;
}

} // namespace

// --- TStencilFileAccessor ---

TStencilFileAccessor::TStencilFileAccessor() : ZFile(std::make_unique<TFile>()) {}

// Defined here because the header only declares TFile, and unique_ptr needs the complete type to
// delete it.
TStencilFileAccessor::~TStencilFileAccessor() = default;

// The table at p must have room for 256 bytes. ZFile is kept between calls, so both ways out close
// it.
void TStencilFileAccessor::load(void *p, const QString &Name, QString &error)
{
    error.clear();
    ZFile->assignName(Name);
    if (ZFile->hasError()) {
        ZFile->close();
        error = getTextValue(QStringLiteral("STRING_CONST.003B"));
        return;
    }
    const int32_t size = ZFile->size();
    // The size must match exactly: a file of 255 or 257 bytes is refused before anything is read.
    if (ZFile->hasError() || size != stencilFileSize) {
        error = getTextValue(QStringLiteral("STRING_CONST.003F"));
    } else {
        // The bytes land here first and reach p only after a full read, so a short read cannot
        // leave a half-changed table.
        uint8_t table[stencilFileSize];
        int32_t bytesRead = 0;
        ZFile->read(table, stencilFileSize, bytesRead);
        if (ZFile->hasError() || bytesRead != stencilFileSize)
            error = getTextValue(QStringLiteral("STRING_CONST.0040"));
        else
            std::memcpy(p, table, stencilFileSize);
    }
    ZFile->close();
}

void TStencilFileAccessor::save(const void *p, const QString &Name, QString &error)
{
    error.clear();
    QSaveFile file(Name);
    // The order of the tests matters: the commit is reached only after a successful open and a
    // complete write. Without a commit QSaveFile drops its temporary file.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(static_cast<const char *>(p), stencilFileSize) != stencilFileSize || !commitSaveFile(file))
        error = getTextValue(QStringLiteral("STRING_CONST.0041"));
}

// --- TSelectionFileAccessor ---

TSelectionFileAccessor::TSelectionFileAccessor() = default;

TSelectionFileAccessor::~TSelectionFileAccessor()
{
    reset();
}

void TSelectionFileAccessor::reset()
{
    FSelection.reset();
    FLastError.clear();
}

// The old map goes first, so a failed copy leaves no selection rather than the previous one. A
// null value counts as success.
bool TSelectionFileAccessor::setSelection(const TBooleanMap *value)
{
    FSelection.reset();
    if (!value)
        return true;
    FSelection = value->createCopy();
    return FSelection != nullptr;
}

// The earlier selection is dropped before the file is opened, so it is gone even when the load
// fails.
bool TSelectionFileAccessor::loadFromFile(const QString &fileName)
{
    reset();
    QString error;
    const std::optional<QImage> bitmap = read1BppBitmap(fileName, error);
    if (!bitmap) {
        FLastError = error;
        return false;
    }
    // Filled as a local and handed to FSelection only when complete; the failing returns below
    // free it and leave no selection.
    auto map = std::make_unique<TBooleanMap>();
    if (!map->resize(bitmap->width(), bitmap->height(), false)) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.000D"));
        return false;
    }
    if (!fillSelectionFrom1BppBitmap(*map, *bitmap)) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.018E"));
        return false;
    }
    FSelection = std::move(map);
    return true;
}

bool TSelectionFileAccessor::saveToFile(const QString &fileName)
{
    // Without a selection the call ends before the file name is used, so an existing file stays
    // untouched.
    if (!FSelection) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.028D"));
        return false;
    }
    FLastError.clear();
    const QImage bitmap = selectionTo1BppBitmap(*FSelection);
    QString error;
    // A null image means the conversion failed; the target file is not opened in that case.
    if (bitmap.isNull()) {
        error = getTextValue(QStringLiteral("STRING_CONST.000D"));
    } else {
        const QByteArray bytes = write1BppBitmap(bitmap);
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !commitSaveFile(file))
            error = namedText("STRING_CONST.001F", fileName);
    }
    if (error.isEmpty())
        return true;
    // A failed save gives up the selection as well, so a caller that wants to try again has to set
    // it anew.
    FLastError = error;
    FSelection.reset();
    return false;
}
