/*
 * Stores an animation as one image with its frames laid out in a grid, plus a layout file that
 * holds the grid and the frames' captions, colours and durations. The pixels of the file go
 * through an inner image accessor, which borrows the project for one call. Before reading,
 * getFileInfo settles the grid from the layout file or by asking the user; readPlanes looks for
 * the layout again and falls back on that grid. The write methods ask for the rows, compose the
 * sheet, write the image and only then the layout. The format classes at the end supply the inner
 * accessor.
 */
#include "fileio/AnimationFileAccessorSpriteSheet.h"

#include "core/DialogService.h"
#include "core/Folders.h"
#include "core/OrderedJsonWriter.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "fileio/ImageFileAccessor.h"
#include "fileio/ImageFileAccessorBmp.h"
#include "fileio/ImageFileAccessorPng.h"
#include "fileio/SpriteSheet.h"
#include "image/BaseBitmap.h"
#include "image/Frame.h"
#include "image/FrameContainer.h"
#include "image/FramePlanes.h"
#include "image/IndexedBitmapAdapter.h"
#include "image/Scaling.h"
#include "project/Project.h"
#include "project/TimeLine.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

QString text(const char *key)
{
    return getTextValue(QString::fromLatin1(key));
}

// --- the layout file's JSON, read token by token so that the order of the keys counts (the grid
// is taken only from keys before "frames"). Depth, text lengths and the file size are limited so
// that a hostile file cannot exhaust the stack or the memory.
class TLayoutJsonReader {
public:
    static constexpr int maxDepth = 64;
    static constexpr int maxStringLength = 65536;
    // Tested by readLayoutFile before the file is loaded; the reader itself does not look at the
    // total size.
    static constexpr qint64 maxFileSize = 64 * 1024 * 1024;

    explicit TLayoutJsonReader(const QByteArray &data) : FData(data) {}

    // The one way out for bad input: it throws, and readLayoutFile turns the exception into an
    // error text. The position is where reading stood, which can be just behind the offending
    // character.
    [[noreturn]] void fail(const char *what) const
    {
        throw std::runtime_error(std::string(what) + " at byte " + std::to_string(FPos));
    }

    void skipSpace()
    {
        while (FPos < FData.size()) {
            const char c = FData[FPos];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            ++FPos;
        }
    }
    // Skips white space but leaves the character in place. At the end of the data it throws, so a
    // caller may step over the returned character without testing the bounds again.
    char peek()
    {
        skipSpace();
        if (FPos >= FData.size())
            fail("unexpected end");
        return FData[FPos];
    }
    void expect(char c)
    {
        if (peek() != c)
            fail("unexpected character");
        ++FPos;
    }
    // After an element of an object or array: true when another follows, false at the close.
    bool nextElement(char closing)
    {
        // After a comma the callers demand another element, so a trailing comma fails: in {"a":1,}
        // the next readString meets the brace instead of a quote.
        const char c = peek();
        if (c == ',') {
            ++FPos;
            return true;
        }
        if (c != closing)
            fail("expected a comma");
        ++FPos;
        return false;
    }

    QString readString()
    {
        // Text is gathered as UTF-8 bytes and converted once at the end, so characters of several
        // bytes stay whole and mix freely with decoded escapes.
        expect('"');
        QByteArray bytes;
        while (true) {
            if (FPos >= FData.size())
                fail("unterminated string");
            if (bytes.size() > maxStringLength)
                fail("string too long");
            const char c = FData[FPos++];
            if (c == '"')
                break;
            // The cast matters: bytes from 0x80 up belong to UTF-8 characters and would be
            // negative, thus below 0x20, where char is signed.
            if (uint8_t(c) < 0x20)
                fail("control character in string");
            if (c != '\\') {
                bytes.append(c);
                continue;
            }
            if (FPos >= FData.size())
                fail("unterminated string");
            const char e = FData[FPos++];
            switch (e) {
            case '"': bytes.append('"'); break;
            case '\\': bytes.append('\\'); break;
            case '/': bytes.append('/'); break;
            case 'b': bytes.append('\b'); break;
            case 'f': bytes.append('\f'); break;
            case 'n': bytes.append('\n'); break;
            case 'r': bytes.append('\r'); break;
            case 't': bytes.append('\t'); break;
            case 'u': {
                char32_t unit = readHex4();
                // Characters above 0xFFFF come as two escapes. D83D and DE00 give 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. A half without its partner becomes the replacement
                // character U+FFFD; a second escape that is no low half is used up with it.
                if (unit >= 0xD800 && unit < 0xDC00 && FPos + 1 < FData.size() && FData[FPos] == '\\' &&
                    FData[FPos + 1] == 'u') {
                    FPos += 2;
                    const char32_t low = readHex4();
                    unit = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
                                                         : char32_t(0xFFFD);
                } else if (unit >= 0xD800 && unit < 0xE000) {
                    unit = 0xFFFD;
                }
                bytes.append(QString::fromUcs4(&unit, 1).toUtf8());
                break;
            }
            default:
                fail("bad escape");
            }
        }
        return QString::fromUtf8(bytes);
    }

    // A number that must be a whole value in [low, high].
    int64_t readInteger(int64_t low, int64_t high)
    {
        // The number is parsed as a double, so 1e3 and 2.0 pass as 1000 and 2 while 2.5 is
        // refused. The ranges used for stored values fit in 32 bits, which a double holds exactly.
        skipSpace();
        const qsizetype start = FPos;
        while (FPos < FData.size() && std::strchr("+-0123456789.eE", FData[FPos]) != nullptr && FPos - start < 40)
            ++FPos;
        if (FPos == start)
            fail("expected a number");
        bool ok = false;
        const double value = FData.mid(start, FPos - start).toDouble(&ok);
        if (!ok || !std::isfinite(value) || value != std::floor(value) || value < double(low) || value > double(high))
            fail("expected a whole number in range");
        return int64_t(value);
    }

    // Skips any value, nested ones included up to the depth limit.
    void skipValue(int depth)
    {
        // Callers pass the level at which the value stands, and each nested value adds one. Level
        // 64 is still read and 65 fails, which bounds the recursion.
        if (depth > maxDepth)
            fail("nested too deeply");
        const char c = peek();
        if (c == '"') {
            readString();
        } else if (c == '{') {
            ++FPos;
            // An empty object needs its own exit, because the loop below demands a key before it
            // looks for the close. The array branch does the same.
            if (peek() == '}') {
                ++FPos;
                return;
            }
            do {
                readString();
                expect(':');
                skipValue(depth + 1);
            } while (nextElement('}'));
        } else if (c == '[') {
            ++FPos;
            if (peek() == ']') {
                ++FPos;
                return;
            }
            do
                skipValue(depth + 1);
            while (nextElement(']'));
        } else if (c == 't' || c == 'f' || c == 'n') {
            const char *word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // Only the first letter chose the word, so the full spelling is compared before
            // stepping over it.
            const qsizetype length = qsizetype(std::strlen(word));
            if (FData.mid(FPos, length) != QByteArray(word))
                fail("unknown literal");
            FPos += length;
        } else {
            // The value is dropped. Half the 64-bit range is used because the full maximum would
            // round up to 2^63 as a double and could not be converted back to int64_t.
            readInteger(std::numeric_limits<int64_t>::min() / 2, std::numeric_limits<int64_t>::max() / 2);
        }
    }

    bool atEnd()
    {
        skipSpace();
        return FPos >= FData.size();
    }

private:
    // Called with the position just behind the u. It takes four characters and moves on only when
    // they parse as a hexadecimal number.
    uint32_t readHex4()
    {
        if (FPos + 4 > FData.size())
            fail("bad escape");
        bool ok = false;
        const uint32_t value = FData.mid(FPos, 4).toUInt(&ok, 16);
        if (!ok)
            fail("bad escape");
        FPos += 4;
        return value;
    }

    // Holds its own reference to the bytes, so the reader can be built from a temporary such as
    // the result of readAll.
    QByteArray FData;
    qsizetype FPos = 0;
};

// The writer indents by two spaces; the layout file uses four.
QByteArray indentByFour(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    bool lineStart = true;
    for (const QChar c : text) {
        // Doubles each space at the start of a line: four spaces become eight. After the first
        // other character spaces pass unchanged, so captions keep theirs; JSON strings contain no
        // raw line breaks that could start a new line here.
        if (lineStart && c == QLatin1Char(' '))
            out += QLatin1String("  ");
        else
            out += c;
        if (c == QLatin1Char('\n'))
            lineStart = true;
        else if (c != QLatin1Char(' '))
            lineStart = false;
    }
    return out.toUtf8();
}

// Frame numbers run from 1 to the frame count inclusive. A plane that is not there or a number
// outside gives null, which the callers use to stop.
TFrame *frameAt(const TFramePlanes &planes, TFrameContainerType type, int32_t index)
{
    if (!planes.contains(type) || index < 1 || index > planes.getFrameCount())
        return nullptr;
    return planes.getFrame(type, index);
}

// The image accessor inside works for this accessor's project for one call only: it must not
// hold the project afterwards, when the project may be gone.
class TLentProject {
public:
    // Only a reference is kept, so the accessor must outlive this object. The destructor takes the
    // project back on early returns too.
    TLentProject(TImageFileAccessor &accessor, TProject *project) : FAccessor(accessor)
    {
        FAccessor.setProject(project);
    }
    ~TLentProject() { FAccessor.setProject(nullptr); }
    TLentProject(const TLentProject &) = delete;
    TLentProject &operator=(const TLentProject &) = delete;

private:
    TImageFileAccessor &FAccessor;
};

} // namespace

TAnimationFileAccessorSpriteSheet::TAnimationFileAccessorSpriteSheet(
    std::unique_ptr<TImageFileAccessor> imageFileAccessor)
    : FExtraFrameData(size_t(maxExtraFrames)), FImageFileAccessor(std::move(imageFileAccessor))
{
    // Passes on to the inner accessor as well, so the pointer given to the constructor must not be
    // null.
    reset();
}

TAnimationFileAccessorSpriteSheet::~TAnimationFileAccessorSpriteSheet() = default;

// Derived from the image's name by changing the extension, so reading and writing find the layout
// without storing its name anywhere.
QString TAnimationFileAccessorSpriteSheet::layoutFileName(const QString &imageFileName)
{
    return changeFileExtension(imageFileName, QStringLiteral("asd.json"));
}

QString TAnimationFileAccessorSpriteSheet::oldLayoutFileName(const QString &imageFileName)
{
    return changeFileExtension(imageFileName, QStringLiteral("asd"));
}

void TAnimationFileAccessorSpriteSheet::resetExtraFrameData()
{
    // Overwrites the records in place and keeps the table's length, which readLayoutFile and
    // readPlanes rely on when they index up to maxExtraFrames.
    for (TExtraFrameData &data : FExtraFrameData)
        data = TExtraFrameData{};
}

// Grid and frame count go back to 0, which the reading code takes as not known yet.
void TAnimationFileAccessorSpriteSheet::reset()
{
    TAnimationFileAccessor::reset();
    FStripColumns = 0;
    FStripRows = 0;
    FNumberOfFrames = 0;
    FImageFileAccessor->reset();
    resetExtraFrameData();
}

// Both accessors can hold the project, so both must let go of it.
void TAnimationFileAccessorSpriteSheet::forgetProject(const TProject *project)
{
    TAnimationFileAccessor::forgetProject(project);
    FImageFileAccessor->forgetProject(project);
}

// The inner accessor keeps a file name of its own, which must follow this one.
void TAnimationFileAccessorSpriteSheet::setFilename(const QString &name)
{
    TAnimationFileAccessor::setFilename(name);
    FImageFileAccessor->setFilename(name);
}

// What a sheet can do depends on the format of its image, so these questions are handed to the
// inner accessor.
bool TAnimationFileAccessorSpriteSheet::isReadSupported() const
{
    return FImageFileAccessor->isReadSupported();
}

bool TAnimationFileAccessorSpriteSheet::isWriteSupported() const
{
    return FImageFileAccessor->isWriteSupported();
}

bool TAnimationFileAccessorSpriteSheet::isWriteTrueColorSupported() const
{
    return FImageFileAccessor->isWriteTrueColorSupported();
}

// Whether colour and alpha fit into one file is a matter of the image format too.
bool TAnimationFileAccessorSpriteSheet::mustWritePlanesWithDifferentFiles(TPlaneTypeSet planesToWrite) const
{
    return FImageFileAccessor->mustWritePlanesWithDifferentFiles(planesToWrite);
}

bool TAnimationFileAccessorSpriteSheet::mustReadPlanesWithDifferentFiles(TPlaneTypeSet planesToRead) const
{
    return FImageFileAccessor->mustReadPlanesWithDifferentFiles(planesToRead);
}

// Decides by the extension, in any case, and by the presence of files; the contents are not opened
// here.
bool TAnimationFileAccessorSpriteSheet::canHandle(const QString &filename, bool allowImageToAnimConversion,
                                                  QString &error)
{
    Q_UNUSED(error);
    // A missing file is no sheet: detection then reports that it cannot be opened.
    if (extractExtension(filename).toLower() != getFileExtension() || !QFile::exists(filename))
        return false;
    // Without a layout file an image is taken as a sheet only when the caller allows the
    // conversion, as it may be just a picture.
    return allowImageToAnimConversion || QFile::exists(layoutFileName(filename)) ||
           QFile::exists(oldLayoutFileName(filename));
}

// --- reading --------------------------------------------------------------------------------------

QString TAnimationFileAccessorSpriteSheet::readLayoutFile(const QString &imageFileName)
{
    // Sets only what it finds, so both callers zero the grid and the frame count first. No layout
    // file is not an error: the grid then stays 0 and the caller decides. Records of an earlier
    // file are cleared in any case.
    resetExtraFrameData();
    const QString oldName = oldLayoutFileName(imageFileName);
    // The old binary layout goes first and hides a JSON layout beside it.
    if (QFile::exists(oldName)) {
        QFile file(oldName);
        if (!file.open(QIODevice::ReadOnly))
            return text("STRING_CONST.100A");
        // Eight bytes are enough: the four letters, then columns and rows as 16-bit words with the
        // low byte first. This form gives no frame records, so the frame count is left to the
        // caller.
        const QByteArray head = file.read(8);
        if (head.size() < 8 || !head.startsWith("ASDE"))
            return text("STRING_CONST.100A");
        // The inner casts keep bytes from 0x80 up from being extended with a negative sign.
        const auto word = [&head](int at) { return uint16_t(uint8_t(head[at]) | (uint8_t(head[at + 1]) << 8)); };
        FStripColumns = word(4);
        FStripRows = word(6);
        return QString();
    }
    const QString jsonName = layoutFileName(imageFileName);
    if (!QFile::exists(jsonName))
        return QString();
    QFile file(jsonName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > TLayoutJsonReader::maxFileSize)
        return text("STRING_CONST.100A");
    TLayoutJsonReader reader(file.readAll());
    int32_t framesRead = 0;
    try {
        reader.expect('{');
        // An empty object is accepted and leaves the grid at 0, like a missing file.
        if (reader.peek() != '}') {
            do {
                const QString key = reader.readString();
                reader.expect(':');
                if (key == QLatin1String("columns")) {
                    // The range check makes the narrowing cast exact. A 0 passes here and later
                    // counts as no grid.
                    FStripColumns = uint16_t(reader.readInteger(0, 0xFFFF));
                } else if (key == QLatin1String("rows")) {
                    FStripRows = uint16_t(reader.readInteger(0, 0xFFFF));
                } else if (key == QLatin1String("frames")) {
                    // Once this array is reached, reading ends with it: the break for an empty
                    // list leaves the loop over the keys just as the one after the records does,
                    // and the text behind the array is not looked at.
                    reader.expect('[');
                    if (reader.peek() == ']')
                        break;
                    do {
                        if (reader.peek() != '{') {
                            // An element that is no object takes no slot, so later records move
                            // up: [null, {...}] puts the object at index 0. The continue goes to
                            // the nextElement test, which steps over the comma.
                            reader.skipValue(1);
                            continue;
                        }
                        reader.expect('{');
                        // A fresh record for each element, so a key left out does not inherit the
                        // value of the frame before.
                        TExtraFrameData data;
                        data.duration = 0;
                        data.color = noFrameColor;
                        if (reader.peek() != '}') {
                            do {
                                const QString name = reader.readString();
                                reader.expect(':');
                                if (name == QLatin1String("caption"))
                                    data.title = reader.readString();
                                else if (name == QLatin1String("color")) {
                                    // Accepts a colour written as a signed or an unsigned 32-bit
                                    // number: -1 and 4294967295 both become 0xFFFFFFFF.
                                    data.color = uint32_t(reader.readInteger(std::numeric_limits<int32_t>::min(),
                                                                             std::numeric_limits<uint32_t>::max()));
                                    // The colour is what marks a key frame. writeLayoutFile writes
                                    // it for each key frame it finds, but a caption only when
                                    // there is one; a caption without a colour is not applied by
                                    // readPlanes.
                                    data.keyFrame = true;
                                } else if (name == QLatin1String("duration"))
                                    data.duration = uint16_t(reader.readInteger(0, 0xFFFF));
                                else
                                    reader.skipValue(2);
                            } while (reader.nextElement('}'));
                        } else {
                            // The closing brace was only peeked at, so it still has to be consumed
                            // before the next element.
                            reader.expect('}');
                        }
                        // Records past the table are dropped.
                        if (framesRead < maxExtraFrames)
                            FExtraFrameData[size_t(framesRead++)] = data;
                    } while (reader.nextElement(']'));
                    // The grid is read only from keys before the frames.
                    break;
                } else {
                    reader.skipValue(1);
                }
            } while (reader.nextElement('}'));
        }
    } catch (const std::exception &e) {
        // Carries the reader's reason and byte position in brackets. Columns and rows read before
        // the failure stay set, but both callers return the error at once.
        return text("STRING_CONST.100A") + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')');
    }
    // The number of stored records, at most maxExtraFrames. 0 lets the caller count the grid's
    // cells instead.
    FNumberOfFrames = framesRead;
    return QString();
}

QString TAnimationFileAccessorSpriteSheet::getFileInfo(const QString &name)
{
    // The inner accessor answers for the image itself; its values are copied here because this
    // class reports the width and height of one frame, not of the sheet.
    FImageFileAccessor->setFilename(name);
    QString error = FImageFileAccessor->getFileInfo(name);
    if (!error.isEmpty())
        return error;
    FImageWidth = FImageFileAccessor->getWidth();
    FImageHeight = FImageFileAccessor->getHeight();
    FTransparentColor = FImageFileAccessor->transparentColor();
    FAlphaEnabled = FImageFileAccessor->isAlphaEnabled();
    FColorBitDepth = FImageFileAccessor->getColorBitDepth();
    // Cleared before the layout is read, or the grid of an earlier file would pass for this one's.
    FStripColumns = 0;
    FStripRows = 0;
    FNumberOfFrames = 0;
    error = readLayoutFile(name);
    if (!error.isEmpty())
        return error;
    // One missing number is enough to ask, and the answer then replaces both.
    if (FStripColumns == 0 || FStripRows == 0) {
        const TSpriteSheetDialogs &dialogs = spriteSheetDialogs();
        TAnimStripSizeRequest request;
        request.animStripWidth = FImageWidth;
        request.animStripHeight = FImageHeight;
        // A dialog that is not installed counts like a cancelled one. Sizes of 0 or less are
        // refused before they are used as divisors.
        if (!dialogs.showAnimStripSize || dialogs.showAnimStripSize(request) != mrOk || request.frameWidth <= 0 ||
            request.frameHeight <= 0)
            return text("STRING_CONST.0037");
        // Whole frames only: an image 100 pixels wide with frames of 32 gives 3 columns. A frame
        // wider than the image gives 0 columns, which the test below turns into an error.
        FStripColumns = uint16_t(std::clamp(FImageWidth / request.frameWidth, 0, 0xFFFF));
        FStripRows = uint16_t(std::clamp(FImageHeight / request.frameHeight, 0, 0xFFFF));
    }
    // A grid finer than the pixels has no frames to show.
    if (FStripColumns == 0 || FStripRows == 0 || FStripColumns > FImageWidth || FStripRows > FImageHeight)
        return text("STRING_CONST.100A");
    // A grid of 4 x 3 has 12 cells: no records give 12 frames, 10 records give 10, and 20 records
    // are cut to 12.
    const int32_t cells = int32_t(FStripColumns) * FStripRows;
    // Frame records beyond the cells would be read from below the sheet.
    FNumberOfFrames = FNumberOfFrames == 0 ? cells : std::min(FNumberOfFrames, cells);
    // Integer division: 100 pixels in 3 columns give frames 33 wide, and the last pixel column
    // belongs to no frame.
    FWidth = FImageWidth / FStripColumns;
    FHeight = FImageHeight / FStripRows;
    return QString();
}

QString TAnimationFileAccessorSpriteSheet::readPlanes(const QString &filename, TFramePlanes &framePlanes,
                                                      TPlaneTypeSet planeTypes)
{
    // Asks the inner accessor and not this class's getFileInfo, which could show the size dialog
    // again for each plane file.
    FImageFileAccessor->setFilename(filename);
    QString error = FImageFileAccessor->getFileInfo(filename);
    if (!error.isEmpty())
        return error;
    // An empty set stands for the planes that are enabled in the target.
    if (planeTypes.isEmpty())
        planeTypes = framePlanes.enabledPlaneTypes();
    const int32_t imageWidth = FImageFileAccessor->getWidth();
    const int32_t imageHeight = FImageFileAccessor->getHeight();
    const bool imageAlpha = FImageFileAccessor->isAlphaEnabled();
    // A plane file of the alpha plane alone is an ordinary image of alpha indices.
    const bool alphaFileOnly = planeTypes == TPlaneTypeSet{fctAlpha};
    std::unique_ptr<TFrame> colorFrame;
    std::unique_ptr<TFrame> alphaFrame;
    // For a file of alpha alone, the image is also loaded through the colour frame, since its
    // indices are ordinary pixels to the image accessor. It is handed on as alpha further down.
    if (planeTypes.contains(fctIndexedColor) || alphaFileOnly) {
        colorFrame = std::make_unique<TFrame>();
        if (!colorFrame->resize(imageWidth, imageHeight))
            return text("STRING_CONST.000D");
    }
    // A separate alpha frame is made only when the image carries alpha and it is wanted; otherwise
    // the pointer stays null and loadImage gets no alpha target.
    if (imageAlpha && planeTypes.contains(fctAlpha) && !alphaFileOnly) {
        alphaFrame = std::make_unique<TFrame>();
        if (!alphaFrame->resize(imageWidth, imageHeight))
            return text("STRING_CONST.000D");
        alphaFrame->setGrayPalette(8);
    }
    // Lives to the end of the function, so the returns below also end the loan.
    const TLentProject lent(*FImageFileAccessor, FProject);
    // The inner accessor loads the image into an indexed frame, so this accessor's settings for
    // reducing colours must reach it before loadImage.
    FImageFileAccessor->setQuantizeColorCount(FQuantizeColorCount);
    FImageFileAccessor->setQuantizeDither(FQuantizeDither);
    FImageFileAccessor->setQuantizeUseColorTable(FQuantizeUseColorTable);
    FImageFileAccessor->setQuantizeColorTable(&FQuantizeColorTable);
    error = FImageFileAccessor->loadImage(colorFrame.get(), alphaFrame.get());
    if (!error.isEmpty())
        return error;

    // The grid again, this plane file's own layout first; the one asked of the user stays.
    const uint16_t knownColumns = FStripColumns;
    const uint16_t knownRows = FStripRows;
    const int32_t knownFrames = FNumberOfFrames;
    // Zeroed so that a grid found in this plane file's layout can be told from the one remembered
    // above.
    FStripColumns = 0;
    FStripRows = 0;
    FNumberOfFrames = 0;
    error = readLayoutFile(filename);
    if (!error.isEmpty())
        return error;
    // Half a grid is not mixed with the known one: both numbers come from the same source. A frame
    // count found in this layout is kept.
    if (FStripColumns == 0 || FStripRows == 0) {
        FStripColumns = knownColumns;
        FStripRows = knownRows;
        if (FNumberOfFrames == 0)
            FNumberOfFrames = knownFrames;
    }
    // Tested again, because this plane file's image need not have the size that getFileInfo saw.
    if (FStripColumns == 0 || FStripRows == 0 || FStripColumns > imageWidth || FStripRows > imageHeight)
        return text("STRING_CONST.100A");
    const int32_t cells = int32_t(FStripColumns) * FStripRows;
    FNumberOfFrames = FNumberOfFrames == 0 ? cells : std::min(FNumberOfFrames, cells);

    TSpriteSheet sheet(framePlanes);
    // Room in the target sets the limit: 10 frames with FFirstFrame 4 leave 6, so a sheet of 8
    // frames fills only 6. A positive FFramesToProcess takes the place of the sheet's count.
    int32_t count = framePlanes.getFrameCount() - FFirstFrame;
    count = std::min(count, FFramesToProcess > 0 ? FFramesToProcess : FNumberOfFrames);
    sheet.setGrid(count, FStripColumns, FStripRows, imageWidth / FStripColumns, imageHeight / FStripRows);
    // The first argument is the colour sheet and the second the alpha sheet, so the alpha-only
    // image changes places here.
    if (alphaFileOnly)
        sheet.readFramesFromSheet(nullptr, colorFrame.get(), FFirstFrame + 1);
    else
        sheet.readFramesFromSheet(colorFrame.get(), alphaFrame.get(), FFirstFrame + 1);

    if (FProject) {
        // Remembered so that requestRows can offer the same row count at the next save.
        FProject->spriteSheetRows = FStripRows;
        TTimeLine *timeLine = FProject->timeLine();
        // Two limits apply: the record table ends at maxExtraFrames, and frame numbers stay below
        // maxFrameNumberExclusive. Frames without a record get the defaults set by
        // resetExtraFrameData.
        for (int32_t i = 0; i < std::min(FNumberOfFrames, maxExtraFrames); ++i) {
            const int32_t f = FFirstFrame + 1 + i;
            if (f >= maxFrameNumberExclusive)
                break;
            const TExtraFrameData &data = FExtraFrameData[size_t(i)];
            FProject->delays[size_t(f)] = data.duration;
            if (data.keyFrame && timeLine) {
                if (TTimeLineKeyFrame *keyFrame = timeLine->getKeyFrame(f, true)) {
                    keyFrame->title = data.title;
                    // noFrameColor leaves the key frame the colour it already has.
                    if (data.color != noFrameColor)
                        keyFrame->color = data.color;
                }
            }
        }
    }
    return QString();
}

// --- writing --------------------------------------------------------------------------------------

int32_t TAnimationFileAccessorSpriteSheet::requestRows(int32_t frameCount)
{
    // The project's last row count is passed along for the dialog, or 0 without a project. Only a
    // positive answer is stored, so giving up keeps the earlier number; callers treat a returned 0
    // as the end of the save.
    const int32_t rows = TBaseSpriteSheet::requestFrameRowsByDialog(frameCount, FProject ? FProject->spriteSheetRows : 0);
    if (rows > 0 && FProject)
        FProject->spriteSheetRows = rows;
    return rows;
}

QString TAnimationFileAccessorSpriteSheet::writePlanes(const QString &filename, TFramePlanes &framePlanes,
                                                       TPlaneTypeSet planeTypes)
{
    const int32_t n = getFrameCountToProcess(framePlanes);
    if (n <= 0)
        return text("STRING_CONST.001F");
    // The sheet is one image with one palette, so the palettes of the frames to be written must be
    // equal. This is tested before the user is asked for the rows.
    if (framePlanes.contains(fctIndexedColor) &&
        !framePlanes.getPlane(fctIndexedColor)->scanIfPalettesEqual(FFirstFrame + 1, FFirstFrame + n))
        return text("STRING_CONST.saving.error.animStripColorDepth");
    if (planeTypes.isEmpty())
        planeTypes = TPlaneTypeSet{fctIndexedColor, fctAlpha};
    const int32_t rows = requestRows(n);
    if (rows == 0)
        return text("STRING_CONST.001F");
    TSpriteSheet sheet(framePlanes);
    // Fixes the size of the sheet from the frame count and the rows, and must come before the
    // frames are applied. A failure here gets the text for a sheet that is too large.
    if (!sheet.setSizeByRows(n, rows))
        return text("STRING_CONST.fileio.error.spriteSheetTooLarge");

    std::unique_ptr<TFrame> colorFrame;
    std::unique_ptr<TFrame> alphaFrame;
    // A frame object is made only for a plane that is both wanted and present; a null pointer
    // tells the calls below to leave that plane out.
    if (planeTypes.contains(fctIndexedColor) && framePlanes.contains(fctIndexedColor))
        colorFrame = std::make_unique<TFrame>();
    if (planeTypes.contains(fctAlpha) && framePlanes.contains(fctAlpha))
        alphaFrame = std::make_unique<TFrame>();
    if (!sheet.applyFramesToSheet(colorFrame.get(), alphaFrame.get(), planeTypes, FFirstFrame + 1, FTransparentColor))
        return text("STRING_CONST.000D");
    const TLentProject lent(*FImageFileAccessor, FProject);
    FImageFileAccessor->setFilename(filename);
    FImageFileAccessor->setTransparentColor(FTransparentColor);
    // Without a colour sheet, the alpha sheet is written as the image itself.
    const QString error = colorFrame ? FImageFileAccessor->writeImage(colorFrame.get(), alphaFrame.get(), QString())
                                     : FImageFileAccessor->writeImage(alphaFrame.get(), nullptr, QString());
    if (!error.isEmpty())
        return error;
    // Reached only after the image was written, so a failed image leaves an existing layout file
    // untouched.
    return writeLayoutFile(filename, sheet);
}

QString TAnimationFileAccessorSpriteSheet::writePlanesTrueColor(const QString &filename, TFramePlanes &framePlanes,
                                                                TPlaneTypeSet planeTypes)
{
    // The planes asked for are reduced to those present. If none remain, the enabled planes are
    // used instead.
    TPlaneTypeSet planes;
    for (TFrameContainerType type : {fctIndexedColor, fctAlpha})
        if (planeTypes.contains(type) && framePlanes.contains(type))
            planes.include(type);
    if (planes.isEmpty())
        planes = framePlanes.enabledPlaneTypes();
    const int32_t n = getFrameCountToProcess(framePlanes);
    if (n <= 0)
        return text("STRING_CONST.001F");
    // Needs only the frame size at first; the grid follows once the rows are known.
    TSpriteSheet32 sheet(framePlanes.width(), framePlanes.height());
    const int32_t rows = requestRows(n);
    if (rows == 0)
        return text("STRING_CONST.001F");
    if (!sheet.setSizeByRows(n, rows))
        return text("STRING_CONST.fileio.error.spriteSheetTooLarge");
    TBaseBitmap bitmap;
    if (!bitmap.resize(int32_t(sheet.getWidth()), int32_t(sheet.getHeight()), true))
        return text("STRING_CONST.000D");
    const TLentProject lent(*FImageFileAccessor, FProject);
    FImageFileAccessor->setFilename(filename);
    FImageFileAccessor->setTransparentColor(FTransparentColor);
    // Alpha acts as transparency only beside colour. An alpha plane alone is drawn as if it were
    // the picture.
    const bool withAlpha = planes.contains(fctIndexedColor) && planes.contains(fctAlpha);
    for (int32_t k = 0; k < n; ++k) {
        // k counts cells from 0 while f counts frames from 1: with FFirstFrame 4, cell 0 shows
        // frame 5.
        const int32_t f = FFirstFrame + 1 + k;
        const TFrame *color = frameAt(framePlanes, planes.contains(fctIndexedColor) ? fctIndexedColor : fctAlpha, f);
        // The first frame that is missing ends the drawing; the cells after it are left as they
        // are, and the sheet is still written.
        if (!color)
            break;
        if (withAlpha) {
            const TFrame *alpha = frameAt(framePlanes, fctAlpha, f);
            if (!alpha)
                break;
            // Here the alpha frame decides the transparency pixel by pixel; in the other branch it
            // is a single colour index.
            TIndexedBitmapAlphaTransparency adapter(*color, *alpha);
            sheet.applyFrameToSheet(bitmap, adapter, k);
        } else {
            TIndexedBitmapSimpleTransparency adapter(*color, FTransparentColor);
            sheet.applyFrameToSheet(bitmap, adapter, k);
        }
    }
    const QString error = FImageFileAccessor->writeImageTrueColor(bitmap, QString());
    if (!error.isEmpty())
        return error;
    return writeLayoutFile(filename, sheet);
}

QString TAnimationFileAccessorSpriteSheet::writeFlattenedAnimationTrueColor()
{
    // The frames come from the project and not from planes handed in, so there is nothing to save
    // without one.
    if (!FProject)
        return text("STRING_CONST.error.noLayersToProcess");
    const int32_t n = FFramesToProcess > 0 ? FFramesToProcess : FProject->getFrameCount();
    if (n <= 0)
        return text("STRING_CONST.001F");
    const int32_t width = FProject->getWidth(false);
    const int32_t height = FProject->getHeight(false);
    TSpriteSheet32 sheet(width, height);
    const int32_t rows = requestRows(n);
    if (rows == 0)
        return text("STRING_CONST.001F");
    if (!sheet.setSizeByRows(n, rows))
        return text("STRING_CONST.fileio.error.spriteSheetTooLarge");
    // One bitmap serves for the frames in turn, so memory is needed for the sheet and a single
    // frame, not for the whole animation.
    TBaseBitmap sheetBitmap;
    TBaseBitmap frameBitmap;
    if (!sheetBitmap.resize(int32_t(sheet.getWidth()), int32_t(sheet.getHeight()), true) ||
        !frameBitmap.resize(width, height, true))
        return text("STRING_CONST.000D");
    for (int32_t k = 0; k < n; ++k) {
        frameBitmap.resize(width, height, true);
        // Flattens the layers of one frame, which is then placed in cell k before the next frame
        // takes over the bitmap.
        flattenFrameToBitmap(FFirstFrame + 1 + k, frameBitmap);
        sheet.applyFrameToSheet(sheetBitmap, frameBitmap, k);
    }
    // No file name is passed in, so the one for the colour plane is used, for the image and for
    // the layout.
    const QString filename = getPlaneFilename(fctIndexedColor, QString());
    const TLentProject lent(*FImageFileAccessor, FProject);
    FImageFileAccessor->setFilename(filename);
    FImageFileAccessor->setTransparentColor(FTransparentColor);
    const TPoint size{int32_t(sheet.getWidth()), int32_t(sheet.getHeight())};
    // Worked out from the size of the sheet, because the finished sheet is scaled as a whole and
    // not frame by frame.
    const TPoint exportSize = getExportSize(size);
    QString error;
    if (exportSize == size) {
        error = FImageFileAccessor->writeImageTrueColor(sheetBitmap, QString());
    } else {
        std::unique_ptr<TBaseBitmap> scaled = TScaling::simpleScale(sheetBitmap, exportSize);
        if (!scaled)
            return text("STRING_CONST.000D");
        error = FImageFileAccessor->writeImageTrueColor(*scaled, QString());
    }
    if (!error.isEmpty())
        return error;
    // The layout records the size before scaling. Reading still works, as it skips those numbers
    // and divides the image by the grid: 4 columns in a sheet scaled from 400 to 200 pixels give
    // frames 50 wide.
    return writeLayoutFile(filename, sheet);
}

QString TAnimationFileAccessorSpriteSheet::writeLayoutFile(const QString &imageFileName, const TBaseSpriteSheet &sheet)
{
    // The delays and the time line are looked up by frame number, while the records are found
    // again by their position alone.
    const TDelays delays = getFrameDelays();
    TTimeLine *timeLine = FProject ? FProject->timeLine() : nullptr;
    TOrderedJsonWriter writer(TOrderedJsonWriter::jfIndented);
    writer.writeStartObject();
    writer.writePropertyName(QStringLiteral("version"));
    writer.writeValue(QStringLiteral("1.0"));
    writer.writePropertyName(QStringLiteral("fileName"));
    writer.writeValue(QFileInfo(imageFileName).fileName());
    writer.writePropertyName(QStringLiteral("width"));
    writer.writeValue(int64_t(sheet.getWidth()));
    writer.writePropertyName(QStringLiteral("height"));
    writer.writeValue(int64_t(sheet.getHeight()));
    // Columns and rows must stand before the frames, because readLayoutFile stops at the end of
    // that array and would miss them.
    writer.writePropertyName(QStringLiteral("columns"));
    writer.writeValue(sheet.columns());
    writer.writePropertyName(QStringLiteral("rows"));
    writer.writeValue(sheet.rows());
    writer.writePropertyName(QStringLiteral("frames"));
    writer.writeStartArray();
    // One record for each frame in cell order, also for frames with nothing special; leaving one
    // out would shift the data of those after it.
    for (int32_t k = 0; k < sheet.frameCount(); ++k) {
        const int32_t f = FFirstFrame + 1 + k;
        writer.writeStartObject();
        if (timeLine) {
            if (const TTimeLineKeyFrame *keyFrame = timeLine->getKeyFrame(f, false)) {
                if (!keyFrame->title.isEmpty()) {
                    writer.writePropertyName(QStringLiteral("caption"));
                    writer.writeValue(keyFrame->title);
                }
                // Written for each key frame, with or without a caption, since the reader
                // recognises a key frame by it.
                writer.writePropertyName(QStringLiteral("color"));
                writer.writeValue(int64_t(keyFrame->color));
            }
        }
        writer.writePropertyName(QStringLiteral("duration"));
        // Frame numbers outside the delay table get 0 instead of an access beyond its bounds.
        writer.writeValue(int64_t(f > 0 && f < maxFrameNumberExclusive ? delays[size_t(f)] : 0));
        writer.writeEndObject();
    }
    writer.writeEndArray();
    writer.writeEndObject();

    // QSaveFile writes to a temporary file, so an existing layout stays until the commit succeeds.
    QSaveFile file(layoutFileName(imageFileName));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Indented and encoded first, so that the number written can be compared with the number of
    // bytes and not of characters.
    const QByteArray bytes = indentByFour(writer.text());
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return text("STRING_CONST.001F");
    }
    if (!commitSaveFile(file))
        return text("STRING_CONST.001F");
    // The old layout would decide the grid over the new one: it goes once the new one is there.
    QFile::remove(oldLayoutFileName(imageFileName));
    return QString();
}

// --- the four formats -----------------------------------------------------------------------------

TAnimationFileAccessorBmp::TAnimationFileAccessorBmp()
    : TAnimationFileAccessorSpriteSheet(std::make_unique<TImageFileAccessorBmp>())
{
}

QString TAnimationFileAccessorBmp::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.sbmp");
}

// The sheet code is shared; the kind of image comes from the inner accessor given here, which also
// answers whether true colour can be written.
TAnimationFileAccessorBmp24::TAnimationFileAccessorBmp24()
    : TAnimationFileAccessorSpriteSheet(std::make_unique<TImageFileAccessorBmp24>())
{
}

QString TAnimationFileAccessorBmp24::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.sbmp24");
}

// The inner accessor must exist before the base constructor runs, since that one already resets
// it.
TAnimationFileAccessorPng::TAnimationFileAccessorPng()
    : TAnimationFileAccessorSpriteSheet(std::make_unique<TImageFileAccessorPng>())
{
}

QString TAnimationFileAccessorPng::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.spng");
}

// Differs from the class above in the inner accessor, so the grid and the layout file are handled
// alike for both.
TAnimationFileAccessorPng24::TAnimationFileAccessorPng24()
    : TAnimationFileAccessorSpriteSheet(std::make_unique<TImageFileAccessorPng24>())
{
}

QString TAnimationFileAccessorPng24::getFileBoxDescription() const
{
    return text("STRING_CONST.fileBoxDescription.spng24");
}
