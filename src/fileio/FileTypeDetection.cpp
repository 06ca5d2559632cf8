/*
 * Finds a file's type id in stages and builds the filter strings of the file dialogs. Detection
 * tries the accessor lookups, then reads the file's head into a zero-filled buffer and runs
 * ordered content rules over it, and asks the plug-in libraries last. An empty id with an empty
 * error means an unknown file, with an error text a failure. The filter half sorts the manager's
 * accessors into lists of raw pointers and "description|patterns|" strings, which
 * dialogNameFilters turns into Qt name filters. Those lists are snapshots, so buildFileFilters has
 * to run again after the owned accessors change.
 */
#include "fileio/FileTypeDetection.h"

#include "core/TextTable.h"
#include "fileio/AnimationFileAccessor.h"
#include "fileio/FileAccessorManager.h"
#include "fileio/FileIoPlugin.h"
#include "fileio/ImageFileAccessorPng.h"
#include "fileio/ImageFileAccessorTga.h"
#include "fileio/PaletteFileAccessor.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

uint8_t byteAt(const QByteArray &head, int32_t i)
{
    // Past the end of the head a byte reads as 0, so the content rules can probe fixed offsets
    // without checking the length first.
    return i < head.size() ? uint8_t(head[i]) : 0;
}

bool bytesAre(const QByteArray &head, int32_t at, const char *text)
{
    // The loop stops at the text's terminator, so the text cannot hold a zero byte. A head that
    // ends inside the text fails, because the missing bytes read as 0 and no character of the text
    // is 0.
    for (int32_t i = 0; text[i] != '\0'; ++i)
        if (byteAt(head, at + i) != uint8_t(text[i]))
            return false;
    return true;
}

uint32_t wordAt(const QByteArray &head, int32_t i)
{
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    return uint32_t(byteAt(head, i)) | uint32_t(byteAt(head, i + 1)) << 8;
}

uint32_t dwordAt(const QByteArray &head, int32_t i)
{
    return wordAt(head, i) | wordAt(head, i + 2) << 16;
}

// An icon or cursor directory: reserved word 0, type 1 or 2, at least one entry, and every entry
// in the head pointing at image data behind the directory and within the file. The type word
// alone is byte 2 of too many other files (a CUT picture's height, a CEL tile's third pixel).
bool isIconDirectory(const QByteArray &head, int64_t fileSize)
{
    // Both words are little-endian; count is held in 64 bits so that the size sums below are done
    // without overflow.
    const uint32_t type = wordAt(head, 2);
    const int64_t count = wordAt(head, 4);
    if (wordAt(head, 0) != 0 || (type != 1 && type != 2) || count == 0)
        return false;
    // A 6-byte header is followed by 16 bytes per entry, so one entry ends the directory at 22 and
    // its image data may start at 22 at the earliest.
    const int64_t directoryEnd = 6 + 16 * count;
    if (directoryEnd > fileSize)
        return false;
    // Only entries that lie wholly in the head are checked. A longer directory is judged by those
    // entries and by the size test above.
    for (int64_t i = 0; i < count && 6 + 16 * i + 16 <= head.size(); ++i) {
        const int32_t entry = int32_t(6 + 16 * i);
        // Size and offset are 32-bit values in the file; their sum can exceed 32 bits, which
        // int64_t holds, so a huge offset cannot wrap round and pass as inside the file.
        const int64_t size = dwordAt(head, entry + 8);
        const int64_t offset = dwordAt(head, entry + 12);
        if (size == 0 || offset < directoryEnd || offset + size > fileSize)
            return false;
    }
    return true;
}

QString lowerExtension(const QString &filename)
{
    // suffix() takes what follows the last dot, so "a.b.TGA" gives ".tga". The result includes the
    // dot, as the content rules compare with ".tga" and the like; a name without a suffix gives an
    // empty string.
    const QString suffix = QFileInfo(filename).suffix();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

// A template because the image, animation, palette and tile map lists hold different accessor
// classes that share these two getters. Each entry brings its own closing "|", so entries are
// simply joined, and an empty list gives an empty string.
template <class List>
QString entriesOf(const List &accessors)
{
    QString entries;
    for (const auto *accessor : accessors)
        entries += fileFilterEntry(accessor->getFileBoxDescription(), accessor->getFileExtension());
    return entries;
}

// ";" between the patterns.
QString imagePatternList(const TImageFileAccessorList &accessors)
{
    // Several readers may share an extension (plain and alpha variants); it is listed once.
    QStringList patterns;
    for (const TImageFileAccessor *accessor : accessors) {
        const QString pattern = QStringLiteral("*.") + accessor->getFileExtension();
        // The comparison ignores case, so "*.PNG" after "*.png" is dropped and the spelling met
        // first stays.
        if (!patterns.contains(pattern, Qt::CaseInsensitive))
            patterns << pattern;
    }
    return patterns.join(QLatin1Char(';'));
}

} // namespace

// The first matching rule wins, so a narrow rule has to stand before a wider one. Expects the
// extension in lower case with its dot, as lowerExtension returns it. An empty result means that
// no rule knows the file.
QString detectFileTypeIdFromContent(const QByteArray &head, const QString &e, int64_t fileSize)
{
    const auto b = [&head](int32_t i) { return byteAt(head, i); };
    if (b(0) == 0xE1 && b(1) == 0xE6 && b(2) == 0xD5 && b(3) == 0x1A)
        return QStringLiteral("bmf");
    // Has to precede the plain "RIFF" rule below, which would otherwise report animated cursors as
    // "avi".
    if (bytesAre(head, 0, "RIFF") && b(8) == 'A' && b(9) == 'C')
        return QStringLiteral("ani");
    if (bytesAre(head, 0, "GIF"))
        return QStringLiteral("gif");
    if (b(0) == 0x0A && b(1) == 0x05)
        return QStringLiteral("pcx");
    // The JFIF marker is enough under any extension. A JPEG without it, such as one that starts
    // with an Exif segment, is accepted by its first two bytes only when it is named ".jpg".
    if (bytesAre(head, 6, "JFIF") || (b(0) == 0xFF && b(1) == 0xD8 && e == QStringLiteral(".jpg")))
        return QStringLiteral("jpg");
    // Byte 28 is the low byte of the bits per pixel in the usual BMP header: 24 gives "bmp24",
    // while 8 or less stays "bmp".
    if (e == QStringLiteral(".bmp") && bytesAre(head, 0, "BM"))
        return b(28) > 8 ? QStringLiteral("bmp24") : QStringLiteral("bmp");
    // In an IFF file the form type stands at offset 8, behind "FORM" and a four-byte length; this
    // and the next two rules tell the forms apart by it.
    if (bytesAre(head, 8, "ILBM"))
        return QStringLiteral("iff");
    if (bytesAre(head, 8, "PBM"))
        return QStringLiteral("lbm");
    if (bytesAre(head, 8, "ANIM"))
        return QStringLiteral("iffani");
    if (bytesAre(head, 0, "SPR"))
        return QStringLiteral("spr");
    // The FLIC magic word is stored low byte first behind the four-byte file size, so 0xAF12
    // appears as 0x12 0xAF.
    if (b(4) == 0x12 && b(5) == 0xAF)
        return QStringLiteral("flc");
    if (b(4) == 0x11 && b(5) == 0xAF)
        return QStringLiteral("fli");
    if (bytesAre(head, 0, "RIFF"))
        return QStringLiteral("avi");
    if (b(0) == 0x89 && bytesAre(head, 1, "PNG\r\n"))
        return QStringLiteral("png");
    // TGA has no signature at its start, so a known image type counts only together with the
    // extension. Types 1 and 2 in this byte also occur in icon directories, which are tested after
    // this rule.
    const uint8_t imageType = b(2);
    if ((imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 ||
         imageType == 11) &&
        e == QStringLiteral(".tga"))
        return QStringLiteral("tga");
    if (isIconDirectory(head, fileSize))
        return QStringLiteral("ico");
    // The last two rules rest on the extension, with no signature to confirm it, so they come
    // after every rule that looks at the content.
    if (e == QStringLiteral(".cut"))
        return QStringLiteral("cut");
    // The size must be a whole number of 64-byte units: 4096 bytes pass, 4100 do not.
    if (e == QStringLiteral(".cel") && fileSize % 64 == 0)
        return QStringLiteral("gbcel");
    return QString();
}

QString detectPaletteFileTypeIdFromContent(const QByteArray &head, const QString &e, int64_t fileSize)
{
    // Raw palettes carry no signature. For these two extensions the file size decides, after the
    // signature rules have had their turn.
    const bool raw = e == QStringLiteral(".pal") || e == QStringLiteral(".rgb");
    if (bytesAre(head, 8, "PAL"))
        return QStringLiteral("mspal");
    if (bytesAre(head, 0, "GIMP"))
        return QStringLiteral("gimppal");
    if (bytesAre(head, 0, "JASC-PAL"))
        return QStringLiteral("jascpal");
    // 256 entries of three bytes each make 768.
    if (raw && fileSize == 768)
        return QStringLiteral("rgbpal");
    // 256 entries of two bytes each make 512, and multiples such as 1024 pass too. A size of 768
    // leaves a remainder of 256, so this rule and the one above cannot both match.
    if (raw && fileSize % 512 == 0)
        return QStringLiteral("rgb555pal");
    return QString();
}

bool readFileHead(const QString &filename, QByteArray &head, int64_t &fileSize, QString &error)
{
    // The buffer has its full size whatever the file's length, so the tail of a short file stays
    // zero and cannot match a signature.
    head = QByteArray(fileTypeDetectionHeadSize, '\0');
    fileSize = 0;
    QFile file(filename);
    if (file.open(QIODevice::ReadOnly)) {
        fileSize = file.size();
        // No more than the file holds is requested, so a read that returns less than wanted is a
        // real failure. An empty file counts as success with an all-zero head.
        const qint64 wanted = std::min<qint64>(fileSize, fileTypeDetectionHeadSize);
        if (wanted == 0 || file.read(head.data(), wanted) == wanted)
            return true;
    }
    // Reached when opening or reading fails. On success error is left untouched, so callers clear
    // it beforehand.
    error = getTextValue(QStringLiteral("STRING_CONST.001A")) + QStringLiteral(" [") + filename +
            QStringLiteral("]");
    return false;
}

QString fileFilterEntry(const QString &description, const QString &extension)
{
    // For example "PNG" and "png" give "PNG|*.png|".
    return description + QStringLiteral("|*.") + extension + QLatin1Char('|');
}

QString allFilesFilterHeader(const QString &patterns)
{
    return getTextValue(QStringLiteral("STRING_CONST.102a")) + QLatin1Char('|') + patterns + QLatin1Char('|');
}

// Turns "PNG|*.png|" into "PNG (*.png)". Fields alternate between description and patterns, and a
// filter with or without the closing "|" gives the same result.
QStringList dialogNameFilters(const QString &filter)
{
    QStringList fields = filter.split(QLatin1Char('|'));
    // The closing "|" leaves an empty last field that would otherwise become a nameless filter. An
    // empty filter string also splits into one empty field, so it yields an empty list.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    QStringList result;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        const QString &description = fields[i];
        // Empty parts are skipped, so the ";" that can end an animation pattern list adds no blank
        // pattern.
        QStringList patterns;
        if (i + 1 < fields.size())
            for (const QString &pattern : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
                patterns << pattern.trimmed();
        const QString shown = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        // A description that names its patterns already ("All files (*.*)") is taken as it is.
        result << (description.endsWith(shown) ? description : description + QLatin1Char(' ') + shown);
    }
    return result;
}

int32_t dialogFilterIndex(const QString &filter, const QString &selectedNameFilter)
{
    // Counts from 1, with 0 for a name that is not found. The name must be spelled exactly as
    // dialogNameFilters produced it; of two equal names the first is reported.
    const qsizetype position = dialogNameFilters(filter).indexOf(selectedNameFilter);
    return position < 0 ? 0 : int32_t(position + 1);
}

// --- the manager's detection ---------------------------------------------------------------------

QString TFileAccessorManager::determineFileTypeId(const QString &filename, bool imageOnly, bool forceAnimationFile,
                                                  QString &error)
{
    error.clear();
    // The two flags steer only these accessor lookups. The content rules and plug-in recognisers
    // below run whatever the flags are, and with both flags set they are the only stages.
    if (!imageOnly) {
        if (TAnimationFileAccessor *accessor = getAnimationFileReadAccessor(filename, !forceAnimationFile, error))
            return accessor->getFileTypeId();
        // No accessor but an error text ends the search; no accessor and no error moves on to the
        // next stage.
        if (!error.isEmpty())
            return QString();
    }
    if (!forceAnimationFile) {
        if (TImageFileAccessor *accessor = getImageFileReadAccessor(filename, error))
            return accessor->getFileTypeId();
        if (!error.isEmpty())
            return QString();
    }

    QByteArray head;
    int64_t fileSize = 0;
    if (!readFileHead(filename, head, fileSize, error))
        return QString();
    QString typeId = detectFileTypeIdFromContent(head, lowerExtension(filename), fileSize);
    // The signature alone does not tell the colour depth, so the header is read through a
    // temporary accessor: a depth of 24 gives "png24", a depth of 8 keeps "png".
    if (typeId == QStringLiteral("png")) {
        // A failed header read keeps "png".
        TImageFileAccessorPng png;
        if (png.getFileInfo(filename).isEmpty() && png.getColorBitDepth() > 8)
            typeId = QStringLiteral("png24");
    }
    if (typeId == QStringLiteral("tga")) {
        // A failed header read keeps "tga".
        TImageFileAccessorTga tga;
        if (tga.getFileInfo(filename).isEmpty() && tga.getColorBitDepth() > 8)
            typeId = QStringLiteral("tga24");
    }
    if (!typeId.isEmpty())
        return typeId;

    // Only now the plug-in libraries' recognisers: a library never takes a file that a built-in
    // rule knows, and an image library's message box appears only for files nothing else knows.
    for (TAnimationFileIoPlugin *accessor : FPluginAnimationFileAccessors) {
        // The recogniser judges the file last set, so the name has to be set before canHandle. The
        // first library that accepts the file wins, which makes the list order count.
        accessor->setFilename(filename);
        if (accessor->canHandle())
            return accessor->getFileTypeId();
    }
    for (TImageFileIoPlugin *accessor : FPluginImageFileAccessors) {
        // Skipped before the library is asked, so one that cannot read brings up no message box.
        if (!accessor->isReadSupported())
            continue;
        accessor->setFilename(filename);
        if (accessor->canHandle())
            return accessor->getFileTypeId();
    }
    return QString();
}

// Uses the file's content, size and extension only. As above, an empty id with an empty error
// means an unknown palette.
QString TFileAccessorManager::determinePaletteFileTypeId(const QString &filename, QString &error) const
{
    error.clear();
    QByteArray head;
    int64_t fileSize = 0;
    if (!readFileHead(filename, head, fileSize, error))
        return QString();
    return detectPaletteFileTypeIdFromContent(head, lowerExtension(filename), fileSize);
}

// --- the manager's filters -----------------------------------------------------------------------

void TFileAccessorManager::buildFileFilters()
{
    // Every list is emptied before it is refilled, so calling this again does not double the
    // entries. The lists borrow pointers from the owning list and are valid only as long as those
    // accessors live.
    FImageReadFileAccessors.clear();
    FImageWriteFileAccessors.clear();
    FTileLibraryReadFileAccessors.clear();
    FTileLibraryWriteFileAccessors.clear();
    for (const std::unique_ptr<TImageFileAccessor> &accessor : FImageFileAccessors) {
        const bool tileLibrary = accessor->getImageFileUsage().contains(ifuTileLibrary);
        if (accessor->isReadSupported()) {
            FImageReadFileAccessors.push_back(accessor.get());
            if (tileLibrary)
                FTileLibraryReadFileAccessors.push_back(accessor.get());
        }
        if (accessor->isWriteSupported()) {
            FImageWriteFileAccessors.push_back(accessor.get());
            if (tileLibrary)
                FTileLibraryWriteFileAccessors.push_back(accessor.get());
        }
    }
    // The all-files entry comes first here, so accessor i of the list is entry i + 2 of the
    // dialog, counted from 1. The write filters have no such header, and there it is entry i + 1.
    FImageReadFileFilter = allFilesFilterHeader(imagePatternList(FImageReadFileAccessors)) +
                           entriesOf(FImageReadFileAccessors);
    FImageWriteFileFilter = entriesOf(FImageWriteFileAccessors);
    FTileLibraryReadFileFilter = allFilesFilterHeader(imagePatternList(FTileLibraryReadFileAccessors)) +
                                 entriesOf(FTileLibraryReadFileAccessors);
    FTileLibraryWriteFileFilter = entriesOf(FTileLibraryWriteFileAccessors);

    // Animation pattern lists put ";" after every pattern but that of the last accessor of all,
    // so a list whose last accessor is left out ends with ";".
    FAnimationReadFileAccessors.clear();
    FAnimationAppendFileAccessors.clear();
    FAnimationWriteFileAccessors.clear();
    QString readPatterns;
    QString appendPatterns;
    // The last accessor of the whole list, readable or not. With gif, avi and an unreadable fli
    // the read patterns become "*.gif;*.avi;".
    const TAnimationFileAccessor *last =
        FAnimationFileAccessors.empty() ? nullptr : FAnimationFileAccessors.back().get();
    for (const std::unique_ptr<TAnimationFileAccessor> &accessor : FAnimationFileAccessors) {
        QString pattern = QStringLiteral("*.") + accessor->getFileExtension();
        if (accessor.get() != last)
            pattern += QLatin1Char(';');
        if (accessor->isReadSupported()) {
            FAnimationReadFileAccessors.push_back(accessor.get());
            readPatterns += pattern;
        }
        if (accessor->isAppendingSupported()) {
            FAnimationAppendFileAccessors.push_back(accessor.get());
            appendPatterns += pattern;
        }
        if (accessor->isWriteSupported())
            FAnimationWriteFileAccessors.push_back(accessor.get());
    }
    FAnimationReadFileFilter = allFilesFilterHeader(readPatterns) + entriesOf(FAnimationReadFileAccessors);
    FAnimationAppendFileFilter = allFilesFilterHeader(appendPatterns) + entriesOf(FAnimationAppendFileAccessors);
    FAnimationWriteFileFilter = entriesOf(FAnimationWriteFileAccessors);

    // These lists are taken whole, with no test for read or write support and no all-files entry.
    FPaletteFileFilter = entriesOf(FPaletteFileAccessorList);
    FTileMapFileFilter = entriesOf(FTileMapFileAccessorList);
}

QString TFileAccessorManager::usageCacheKey(TImageFileUsage types, bool readRequired, bool writeRequired)
{
    // Indexed by the enumerator's value, so the names must stay in the order of the enumeration,
    // counted from 0.
    static const char *const usageNames[] = {"ifuIcon", "ifuFont", "ifuTileLibrary", "ifuAnimationFrame"};
    QString key;
    // The fixed order gives equal sets equal keys: icon and font with readRequired always make
    // "ifuIconifuFontreadRequired". An empty set without flags gives the empty key, which is used
    // like the others.
    for (const TImageFileUsageType usage : {ifuIcon, ifuFont, ifuTileLibrary, ifuAnimationFrame})
        if (types.contains(usage))
            key += QLatin1String(usageNames[usage]);
    if (readRequired)
        key += QStringLiteral("readRequired");
    if (writeRequired)
        key += QStringLiteral("writeRequired");
    return key;
}

const TImageFileAccessorList &TFileAccessorManager::getMatchingImageAccessors(TImageFileUsage types,
                                                                              bool readRequired, bool writeRequired)
{
    // writeRequired enters the key but not the selection below, so true and false are cached as
    // two lists with the same rule.
    const QString key = usageCacheKey(types, readRequired, writeRequired);
    const auto cached = FCachedImageFileAccessors.find(key);
    if (cached != FCachedImageFileAccessors.end())
        return cached->second;
    // Writing is always demanded: the lists serve the export dialogs.
    TImageFileAccessorList list;
    for (const std::unique_ptr<TImageFileAccessor> &accessor : FImageFileAccessors) {
        if (!accessor->isWriteSupported() || (readRequired && !accessor->isReadSupported()))
            continue;
        const TImageFileUsage usage = accessor->getImageFileUsage();
        // An empty set of usages asks for no particular one and accepts every accessor; otherwise
        // one common usage is enough.
        bool shared = types.isEmpty();
        for (const TImageFileUsageType type : {ifuIcon, ifuFont, ifuTileLibrary, ifuAnimationFrame})
            shared = shared || (types.contains(type) && usage.contains(type));
        if (shared)
            list.push_back(accessor.get());
    }
    // The filter has to be built before the list is moved into the cache, since the moved-from
    // list can no longer be relied on. Both caches are filled under the same key, and the returned
    // reference points into the cache, not to a copy.
    FCachedImageFileAccessorFilters[key] = entriesOf(list);
    return FCachedImageFileAccessors.emplace(key, std::move(list)).first->second;
}

QString TFileAccessorManager::getMatchingImageAccessorsFilter(TImageFileUsage types, bool readRequired,
                                                              bool writeRequired)
{
    // Called for its side effect: it makes sure that the filter for this key exists. Without it
    // the lookup below would insert and return an empty string.
    getMatchingImageAccessors(types, readRequired, writeRequired);
    return FCachedImageFileAccessorFilters[usageCacheKey(types, readRequired, writeRequired)];
}

QString TFileAccessorManager::getImageFilter(const TImageFileAccessorList &fileAccessors, bool addAllKnownTypes)
{
    QString filter = entriesOf(fileAccessors);
    // The all-types entry goes last here, so accessor positions do not shift, and it has no
    // closing "|", which dialogNameFilters accepts.
    if (addAllKnownTypes)
        filter += getTextValue(QStringLiteral("STRING_CONST.102a")) + QLatin1Char('|') +
                  imagePatternList(fileAccessors);
    return filter;
}

// Counts from 0 within the accessor list, with -1 for an unknown type, whereas dialogFilterIndex
// counts from 1 and returns 0. A leading all-files entry is not included in the count.
int32_t TFileAccessorManager::getImageFilterIndex(const TImageFileAccessorList &filterList, const QString &fileType)
{
    for (size_t i = 0; i < filterList.size(); ++i)
        if (filterList[i]->getFileTypeId() == fileType)
            return int32_t(i);
    return -1;
}

int32_t TFileAccessorManager::getAnimationFilterIndex(const TAnimationFileAccessorList &filterList,
                                                      const QString &fileType)
{
    // The type id must match exactly, including case; the first accessor with that id is taken.
    for (size_t i = 0; i < filterList.size(); ++i)
        if (filterList[i]->getFileTypeId() == fileType)
            return int32_t(i);
    return -1;
}

int32_t TFileAccessorManager::getPaletteFilterIndex(const TPaletteFileAccessorList &filterList,
                                                    const QString &fileType)
{
    for (size_t i = 0; i < filterList.size(); ++i)
        if (filterList[i]->getFileTypeId() == fileType)
            return int32_t(i);
    return -1;
}
