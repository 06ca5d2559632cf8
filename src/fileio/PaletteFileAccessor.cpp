/*
 * Loads and saves 256-colour palettes in five formats: raw RGB bytes, 15-bit words, a RIFF
 * palette, and the GIMP and JASC text lists. The binary formats convert between a fixed byte
 * layout and the table. The text formats share one path: loadLines and readColorLines going in,
 * colorLines and saveLines going out. Every load and save first clears FLastError and returns
 * false with a message there on failure; loads also reset FEntriesLeftOut. The two raw readers
 * leave the caller's palette alone on failure, but the RIFF and text readers blank it before they
 * open the file.
 */
#include "fileio/PaletteFileAccessor.h"

#include "core/SaveFile.h"
#include "core/StringUtils.h"
#include "core/TextTable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t paletteEntryCount = 256;
// 768 bytes for raw RGB against 512 for the 15-bit words. Neither format has a header, so the
// exact size is the only thing that tells a matching file.
constexpr int32_t rgbFileSize = 3 * paletteEntryCount;
constexpr int32_t rgb555FileSize = 2 * paletteEntryCount;
constexpr int32_t msHeaderSize = 24;
constexpr int32_t msDataSize = 4 * paletteEntryCount;

// Separates the message from the file name in setKeyError.
const QString lineBreak = QStringLiteral("\r\n");

QString fileNameSuffix(const QString &fileName)
{
    return QStringLiteral(" [") + fileName + QLatin1Char(']');
}

// Reads the whole binary file when it has exactly expectedSize bytes. The key of the failure
// when it does not: 003B (cannot be read), 003C (another size, so another format).
const char *readFixedSizeFile(const QString &fileName, uint8_t *bytes, int32_t expectedSize)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return "STRING_CONST.003B";
    // Checked before reading, since a longer file would otherwise be accepted by its first bytes.
    if (file.size() != expectedSize)
        return "STRING_CONST.003C";
    // The size matched, so a short read here is a read failure and not another format.
    if (file.read(reinterpret_cast<char *>(bytes), expectedSize) != expectedSize)
        return "STRING_CONST.003B";
    return nullptr;
}

// Writes bytes to a temporary file beside fileName and swaps it in.
bool writeWholeFile(const QString &fileName, const char *bytes, qint64 size)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write is cancelled, which leaves the file already under that name untouched.
    if (file.write(bytes, size) != size) {
        file.cancelWriting();
        return false;
    }
    return commitSaveFile(file);
}

bool isLineBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits at CR LF, LF or CR; a break at the very end adds no empty line.
QStringList splitLines(const QString &text)
{
    // Empty lines inside the text are kept, so line positions stay true for callers that count
    // header lines. For example "a", CR LF, LF, "b", LF gives "a", an empty line and "b".
    QStringList lines;
    qsizetype start = 0;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
            // add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < length && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < length)
        lines.append(text.mid(start));
    return lines;
}

// Picks the decoding from the first bytes: a UTF-16 mark selects its byte order, and anything else
// goes to decodeAnsiText.
QString decodePaletteText(const QByteArray &bytes)
{
    const auto startsWith = [&bytes](std::initializer_list<uint8_t> mark) {
        // The length test comes first because at() must not be called past the end; an empty or
        // one-byte file matches no mark.
        if (bytes.size() < static_cast<qsizetype>(mark.size()))
            return false;
        qsizetype i = 0;
        for (const uint8_t b : mark)
            if (static_cast<uint8_t>(bytes.at(i++)) != b)
                return false;
        return true;
    };
    if (startsWith({0xFF, 0xFE}) || startsWith({0xFE, 0xFF})) {
        QStringDecoder decoder(startsWith({0xFF, 0xFE}) ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        // The two mark bytes are cut off so that they cannot end up in the first line, which the
        // loaders compare exactly.
        return decoder.decode(bytes.mid(2));
    }
    // Covers a UTF-8 byte-order mark as well.
    return decodeAnsiText(bytes);
}

} // namespace

// The whole text must be an optional sign followed by digits. Empty text, a lone sign, blanks or
// trailing letters such as "12a" give the fallback, never a partial number.
int32_t paletteTextToInt(const QString &text, int32_t fallback)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= text.size())
        return fallback;
    // Held in 64 bits so that one more digit cannot overflow before the limit check.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return fallback;
        value = value * 10 + (c - u'0');
        // The limit is one above the int32 maximum to let -2147483648 through. The positive
        // 2147483648 also passes here and is refused after the sign has been applied.
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1)
            return fallback;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return fallback;
    return static_cast<int32_t>(value);
}

void TPaletteFileAccessor::setKeyError(const char *key, const QString &fileName)
{
    FLastError = getTextValue(QString::fromLatin1(key)) + lineBreak + fileName;
}

// --- raw RGB ----------------------------------------------------------------------------------

QString TRGBPaletteFileAccessor::getFileExtension() const
{
    // The RGB 555, RIFF and JASC accessors use this extension too, so it does not identify the
    // format; the type id does.
    return QStringLiteral("pal");
}

QString TRGBPaletteFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.palPlain"));
}

QString TRGBPaletteFileAccessor::getFileTypeId() const
{
    return QStringLiteral("rgbpal");
}

bool TRGBPaletteFileAccessor::loadFromFile(const QString &fileName, TRGBTable8 &palette)
{
    FLastError.clear();
    FEntriesLeftOut = 0;
    // The file goes into a local buffer first, so the palette is touched only once all 768 bytes
    // are in.
    std::array<uint8_t, rgbFileSize> bytes{};
    if (const char *errorKey = readFixedSizeFile(fileName, bytes.data(), rgbFileSize)) {
        setKeyError(errorKey, fileName);
        return false;
    }
    // Entry i starts at byte 3 * i: entry 2 takes bytes 6, 7 and 8. The padder of each entry keeps
    // the value the caller had.
    for (int32_t i = 0; i < paletteEntryCount; ++i) {
        palette[i].red = bytes[3 * i];
        palette[i].green = bytes[3 * i + 1];
        palette[i].blue = bytes[3 * i + 2];
    }
    return true;
}

bool TRGBPaletteFileAccessor::saveToFile(const QString &fileName, const TRGBTable8 &palette)
{
    FLastError.clear();
    // The padder has no place in this format and is not written.
    std::array<char, rgbFileSize> bytes{};
    for (int32_t i = 0; i < paletteEntryCount; ++i) {
        bytes[3 * i] = static_cast<char>(palette[i].red);
        bytes[3 * i + 1] = static_cast<char>(palette[i].green);
        bytes[3 * i + 2] = static_cast<char>(palette[i].blue);
    }
    if (!writeWholeFile(fileName, bytes.data(), rgbFileSize)) {
        setKeyError("STRING_CONST.003D", fileName);
        return false;
    }
    return true;
}

// --- RGB 555 ----------------------------------------------------------------------------------

QString TRGB555PaletteFileAccessor::getFileExtension() const
{
    return QStringLiteral("pal");
}

QString TRGB555PaletteFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.palPlain555"));
}

QString TRGB555PaletteFileAccessor::getFileTypeId() const
{
    return QStringLiteral("rgb555pal");
}

bool TRGB555PaletteFileAccessor::loadFromFile(const QString &fileName, TRGBTable8 &palette)
{
    FLastError.clear();
    FEntriesLeftOut = 0;
    std::array<uint8_t, rgb555FileSize> bytes{};
    if (const char *errorKey = readFixedSizeFile(fileName, bytes.data(), rgb555FileSize)) {
        setKeyError(errorKey, fileName);
        return false;
    }
    // Spreads 0..31 over 0..255, rounding down: 31 gives 255 and 16 gives 131. The mask drops the
    // neighbouring channels, and with blue also the top bit of the word.
    const auto expand = [](uint32_t v) { return static_cast<uint8_t>((v & 31u) * 255u / 31u); };
    for (int32_t i = 0; i < paletteEntryCount; ++i) {
        // The low byte comes first, with red in the lowest five bits, then green, then blue. The
        // word 0x7C1F has red 31, green 0 and blue 31, so it loads as 255, 0, 255.
        const uint32_t word = static_cast<uint32_t>(bytes[2 * i]) | static_cast<uint32_t>(bytes[2 * i + 1]) << 8;
        palette[i].red = expand(word);
        palette[i].green = expand(word >> 5);
        palette[i].blue = expand(word >> 10);
    }
    return true;
}

bool TRGB555PaletteFileAccessor::saveToFile(const QString &fileName, const TRGBTable8 &palette)
{
    FLastError.clear();
    std::array<char, rgb555FileSize> bytes{};
    for (int32_t i = 0; i < paletteEntryCount; ++i) {
        // Each channel keeps its upper five bits, at most 31, so the sums cannot run into each
        // other. The colour 200, 100, 50 becomes 25 + 12 * 32 + 6 * 1024 = 6553, and loads again
        // as 205, 98, 49. Saving those values gives the same word, so the loss happens only once.
        const uint32_t word = palette[i].red / 8u + palette[i].green / 8u * 32u + palette[i].blue / 8u * 1024u;
        bytes[2 * i] = static_cast<char>(word & 0xFFu);
        bytes[2 * i + 1] = static_cast<char>(word >> 8);
    }
    if (!writeWholeFile(fileName, bytes.data(), rgb555FileSize)) {
        setKeyError("STRING_CONST.003D", fileName);
        return false;
    }
    return true;
}

// --- RIFF palette -----------------------------------------------------------------------------

QString TMSPaletteFileAccessor::getFileExtension() const
{
    return QStringLiteral("pal");
}

QString TMSPaletteFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.palMicrosoft"));
}

QString TMSPaletteFileAccessor::getFileTypeId() const
{
    return QStringLiteral("mspal");
}

bool TMSPaletteFileAccessor::loadFromFile(const QString &fileName, TRGBTable8 &palette)
{
    FLastError.clear();
    FEntriesLeftOut = 0;
    // Entries the file does not supply stay black. This runs before the file is opened, so a
    // failed load also loses the old colours.
    palette.fill(TRGBTableEntry{});
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        setKeyError("STRING_CONST.003B", fileName);
        return false;
    }
    uint8_t header[msHeaderSize] = {};
    // Only the form type is checked, as files written by other programs vary in the rest.
    if (file.read(reinterpret_cast<char *>(header), msHeaderSize) != msHeaderSize ||
        std::memcmp(header + 8, "PAL", 3) != 0) {
        // A file too short to hold the header ends up here too, reported as another format.
        setKeyError("STRING_CONST.003C", fileName);
        return false;
    }
    // The table holds 256 entries; entries announced beyond them are left out (and said).
    const int32_t announced = header[22] | static_cast<int32_t>(header[23]) << 8;
    // The buffer and the table hold 256 entries, so this cap keeps both loops and the read inside
    // them. With 300 announced, 256 are loaded and 44 are reported as left out.
    const int32_t count = std::min<int32_t>(paletteEntryCount, announced);
    std::array<uint8_t, msDataSize> data{};
    const int32_t dataSize = 4 * count;
    // All the counted entries must be present; bytes after them are not looked at.
    if (file.read(reinterpret_cast<char *>(data.data()), dataSize) != dataSize) {
        setKeyError("STRING_CONST.003B", fileName);
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        palette[i] = TRGBTableEntry{data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]};
    FEntriesLeftOut = announced - count;
    return true;
}

bool TMSPaletteFileAccessor::saveToFile(const QString &fileName, const TRGBTable8 &palette)
{
    FLastError.clear();
    std::array<char, msHeaderSize + msDataSize> bytes{};
    // The sizes are fixed because 256 entries are always written. 0x0410 is 1040, the 1048 bytes
    // of the file less the first 8; 0x0404 is 1028, the 1024 colour bytes plus 4. The last two
    // bytes are the count of 256 that loadFromFile reads back. Changing the number of entries
    // means changing all three.
    static constexpr uint8_t header[msHeaderSize] = {'R', 'I', 'F', 'F', 0x10, 0x04, 0, 0, 'P', 'A', 'L', ' ',
                                                     'd', 'a', 't', 'a', 0x04, 0x04, 0, 0, 0x00, 0x03, 0x00, 0x01};
    std::memcpy(bytes.data(), header, msHeaderSize);
    // The padder byte is stored as the entry's flags.
    for (int32_t i = 0; i < paletteEntryCount; ++i) {
        char *entry = bytes.data() + msHeaderSize + 4 * i;
        entry[0] = static_cast<char>(palette[i].red);
        entry[1] = static_cast<char>(palette[i].green);
        entry[2] = static_cast<char>(palette[i].blue);
        entry[3] = static_cast<char>(palette[i].padder);
    }
    if (!writeWholeFile(fileName, bytes.data(), static_cast<qint64>(bytes.size()))) {
        setKeyError("STRING_CONST.003D", fileName);
        return false;
    }
    return true;
}

// --- text formats -----------------------------------------------------------------------------

bool TTextPaletteFileAccessor::loadLines(const QString &fileName, QStringList &lines)
{
    // Emptied first, so a failed load hands back no lines from an earlier use of the list.
    lines.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.001A")) + fileNameSuffix(fileName);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, even after an error, so only the error state tells a broken
    // read from a short file.
    if (file.error() != QFileDevice::NoError) {
        setKeyError("STRING_CONST.003B", fileName);
        return false;
    }
    lines = splitLines(decodePaletteText(bytes));
    return true;
}

// Fills the palette from the lines that begin with a number and passes over the others. Returns
// false only for a colour line that stops before its blue value; the entries read up to there
// remain in the palette. Having no colour line at all is no failure.
bool TTextPaletteFileAccessor::readColorLines(const QStringList &lines, int firstLine, bool skipComments,
                                              TRGBTable8 &palette, int32_t &leftOut)
{
    static const QRegularExpression spaces(QStringLiteral(" +"));
    int32_t entry = 0;
    leftOut = 0;
    for (qsizetype i = firstLine; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (skipComments && line.startsWith(QLatin1Char('#')))
            continue;
        // Leading blanks are skipped: other programs right-align the numbers ("  0   0   0").
        qsizetype start = 0;
        while (start < line.size() && isLineBlank(line.at(start)))
            ++start;
        QString text = line.mid(start);
        // A run of spaces counts as one separator, but each tab counts by itself, so two tabs in a
        // row leave an empty field between them.
        text.replace(spaces, QStringLiteral("\t"));
        const QStringList fields = text.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        // Field 0 exists even on an empty line, because empty parts are kept. Titles and empty
        // lines give -1 here, which marks a line that is no colour.
        const int32_t red = paletteTextToInt(fields.at(0), -1);
        if (red == -1)
            continue;
        // The palette is full: the rest of the colours are only counted.
        if (entry >= paletteEntryCount) {
            // Counted before the check for a blue value, so a cut line beyond the 256th colour
            // does not fail the load.
            ++leftOut;
            continue;
        }
        // A line that starts a colour and ends before its blue value is what a file cut in the
        // middle of a line leaves: its missing values would be read as black.
        bool reachesBlue = false;
        // Looks for content rather than a third field: "10 20 " with a trailing blank splits into
        // three fields, the last one empty, and is still a cut line. Passing this check also
        // guarantees that fields 1 and 2 exist below.
        for (qsizetype f = 2; f < fields.size() && !reachesBlue; ++f)
            reachesBlue = !fields.at(f).isEmpty();
        if (!reachesBlue)
            return false;
        palette[entry].red = static_cast<uint8_t>(red);
        // Green or blue that is present but not a number becomes 0, so "10 x 30" loads as 10, 0,
        // 30.
        palette[entry].green = static_cast<uint8_t>(paletteTextToInt(fields.at(1), 0));
        palette[entry].blue = static_cast<uint8_t>(paletteTextToInt(fields.at(2), 0));
        ++entry;
    }
    return true;
}

// Gives one line for each entry to be written, without any header, so both text formats can put
// their own first lines before it.
QStringList TTextPaletteFileAccessor::colorLines(const TRGBTable8 &palette)
{
    // A trailing run of black entries is left out, since a reader fills what the file does not
    // set with black; a run of any other colour must be written or it would come back black.
    int32_t count = paletteEntryCount;
    const TRGBTableEntry black{};
    if (palette[paletteEntryCount - 1] == black) {
        // Walks back to the first entry of the black run at the end. With colours in 0 to 15 and
        // black from 16 on, it stops at 16, and 16 lines are written.
        int32_t runStart = paletteEntryCount - 1;
        while (runStart > 0 && palette[runStart - 1] == black)
            --runStart;
        // A single black entry at the end is no run and is written, giving all 256 lines. An
        // entirely black palette stops at 0, and the max keeps one line, so the file still holds a
        // colour; the JASC loader needs that fourth line.
        if (runStart < paletteEntryCount - 1)
            count = std::max(runStart, 1);
    }
    QStringList lines;
    lines.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        const TRGBTableEntry &e = palette[i];
        // The hex text is a fourth field for people to read; readColorLines takes just the first
        // three. The # is not at the start of the line, so the line is not skipped as a comment.
        lines.append(QString::number(e.red) + QLatin1Char('\t') + QString::number(e.green) + QLatin1Char('\t') +
                     QString::number(e.blue) + QStringLiteral("\t#") + intToHexText(e.red, 1) +
                     intToHexText(e.green, 1) + intToHexText(e.blue, 1));
    }
    return lines;
}

// Every line gets a CR LF, the last one included, which splitLines does not turn into an extra
// empty line.
bool TTextPaletteFileAccessor::saveLines(const QString &fileName, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.001A")) + fileNameSuffix(fileName);
        return false;
    }
    // The text is assembled in memory, so one comparison covers the whole file.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        FLastError = getTextValue(QStringLiteral("STRING_CONST.001F")) + fileNameSuffix(fileName);
        return false;
    }
    if (!commitSaveFile(file)) {
        FLastError = getTextValue(QStringLiteral("STRING_CONST.001F")) + fileNameSuffix(fileName);
        return false;
    }
    return true;
}

// --- GIMP -------------------------------------------------------------------------------------

QString TGimpPaletteFileAccessor::getFileExtension() const
{
    return QStringLiteral("gpl");
}

QString TGimpPaletteFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.gplGimp"));
}

QString TGimpPaletteFileAccessor::getFileTypeId() const
{
    return QStringLiteral("gimppal");
}

bool TGimpPaletteFileAccessor::loadFromFile(const QString &fileName, TRGBTable8 &palette)
{
    FLastError.clear();
    FEntriesLeftOut = 0;
    palette.fill(TRGBTableEntry{});
    QStringList lines;
    if (!loadLines(fileName, lines))
        return false;
    // The first line must match exactly, including case and without trailing blanks.
    if (lines.size() < 2 || lines.at(0) != QLatin1String("GIMP Palette")) {
        setKeyError("STRING_CONST.noPaletteData", fileName);
        return false;
    }
    // The header, name and columns lines are no colour lines, so every line is examined.
    if (!readColorLines(lines, 0, true, palette, FEntriesLeftOut)) {
        setKeyError("STRING_CONST.003B", fileName);
        return false;
    }
    return true;
}

bool TGimpPaletteFileAccessor::saveToFile(const QString &fileName, const TRGBTable8 &palette)
{
    FLastError.clear();
    // Only the identifying line is written before the colours, which is all loadFromFile asks for.
    QStringList lines{QStringLiteral("GIMP Palette")};
    lines += colorLines(palette);
    return saveLines(fileName, lines);
}

// --- JASC -------------------------------------------------------------------------------------

QString TJascPaletteFileAccessor::getFileExtension() const
{
    return QStringLiteral("pal");
}

QString TJascPaletteFileAccessor::getFileBoxDescription() const
{
    return getTextValue(QStringLiteral("STRING_CONST.fileBoxDescription.palJasc"));
}

QString TJascPaletteFileAccessor::getFileTypeId() const
{
    return QStringLiteral("jascpal");
}

bool TJascPaletteFileAccessor::loadFromFile(const QString &fileName, TRGBTable8 &palette)
{
    FLastError.clear();
    FEntriesLeftOut = 0;
    palette.fill(TRGBTableEntry{});
    QStringList lines;
    if (!loadLines(fileName, lines))
        return false;
    // Three header lines and at least one more are required. Colours are read from index 3 on
    // because the count line is itself a number: a line "16" would be taken as a colour without
    // green and blue and fail the load.
    if (lines.size() < 4 || lines.at(0) != QLatin1String("JASC-PAL")) {
        setKeyError("STRING_CONST.noPaletteData", fileName);
        return false;
    }
    // The version and colour count lines are not needed: the colour lines say it all.
    if (!readColorLines(lines, 3, false, palette, FEntriesLeftOut)) {
        setKeyError("STRING_CONST.003B", fileName);
        return false;
    }
    return true;
}

bool TJascPaletteFileAccessor::saveToFile(const QString &fileName, const TRGBTable8 &palette)
{
    FLastError.clear();
    // Built before the header because the third line states how many colours follow. That is the
    // number after black entries at the end were dropped, so it can be below 256.
    const QStringList colors = colorLines(palette);
    QStringList lines{QStringLiteral("JASC-PAL"), QStringLiteral("0100"), QString::number(colors.size())};
    lines += colors;
    return saveLines(fileName, lines);
}
