/*
 * Keeps project presets as sections of an ini text file and moves them between that file and the
 * list in memory. Reading runs from bytes to checked text, to ini sections, to one preset per
 * section, always into a list local to the caller, which changes its own list only once the read
 * has succeeded. Writing goes the other way through an ini object in memory and a
 * replace-on-commit file. The file's version number and the presets' own versions and ids decide
 * what a merge takes over. Errors come back as translated text, with an empty string for success.
 */
#include "project/ProjectConfigurations.h"

#include "core/Folders.h"
#include "core/MemIniFile.h"
#include "core/PropertyContainerFacade.h"
#include "core/SaveFile.h"
#include "core/TextTable.h"
#include "image/ColorConstraintProcessor.h"
#include "image/Frame.h"
#include "image/GradientCollection.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <exception>

namespace {

// This section holds the version of the file as a whole. It is not a preset, so readFile passes
// over it when it turns sections into presets.
const QString sectionInfo = QStringLiteral(".info");
// Saving and loading must use the same prefix, or the constraints of a preset would not be found
// again in its section.
const QString constraintsPrefix = QStringLiteral("colorConstraints");

// The key names a translatable text and the file name is its one argument. Callers test the result
// with isEmpty, so an error must never yield an empty text.
QString fileError(const char *key, const QString &fileName)
{
    return getTextValueWithArgs(QString::fromLatin1(key), {fileName});
}

// Sizes beyond what a frame can hold, and negative ones, are no size: undefined.
int32_t sizeOrUndefined(int32_t value)
{
    // The limit itself still passes. 0 comes through unchanged, which already means undefined.
    return value < 0 || value > TFrame::maxFrameSize ? 0 : value;
}

// A project holds at most 9,999 frames.
int32_t frameCountOrUndefined(int32_t value)
{
    // 9999 passes, 10000 and -1 both become 0.
    return value < 0 || value > 9999 ? 0 : value;
}

// A line that is no section header, no key with a value, no comment and not blank: what a file
// cut off in the middle of a line leaves. Zero when every line is whole, else its number (from 1).
int32_t firstIncompleteLine(const QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // A line that opens a section must also close it, and any other line needs a "=". So
        // "[abc" and "canvas.wid" are incomplete, while "title=" is whole and has an empty value.
        if (line.startsWith(QLatin1Char('[')) ? !line.endsWith(QLatin1Char(']')) : !line.contains(QLatin1Char('=')))
            return int32_t(i + 1);
    }
    return 0;
}

// A channel has 1 to 8 bits. 0 and 9 both give 8, so damaged values fall back to full depth and
// not to the nearest bound.
int32_t bitsOrDefault(int32_t value)
{
    return value < 1 || value > 8 ? 8 : value;
}

// Indexes address a palette of 256 entries. 255 passes, while 256 and -1 give 0.
int32_t indexOrDefault(int32_t value)
{
    return value < 0 || value > 255 ? 0 : value;
}

// Relies on the enumerators being contiguous from 0, with 0 standing for undefined and last being
// the highest. With tpmAlpha as last, 3 stays tpmAlpha and 4 becomes tpmUndefined. An enumerator
// added at the end needs a new last argument in readKey.
template <typename TEnum>
TEnum ordinalOrUndefined(int32_t value, TEnum last)
{
    return value < 0 || value > int32_t(last) ? TEnum(0) : TEnum(value);
}

// The integer of a value text, or Default when it is none (decimal, "0x" or "$" hexadecimal).
int32_t toInteger(const QString &text, int32_t Default)
{
    const QString t = text.trimmed();
    bool ok = false;
    int32_t value;
    // Hexadecimal text is parsed unsigned and then cast, so all 32 bits can be given: "0xFFFFFFFF"
    // yields -1 and "$FF" yields 255. Decimal text outside the signed range fails and gives
    // Default.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = int32_t(t.mid(2).toUInt(&ok, 16));
    else if (t.startsWith(QLatin1Char('$')))
        value = int32_t(t.mid(1).toUInt(&ok, 16));
    else
        value = t.toInt(&ok);
    return ok ? value : Default;
}

// Sets the one field that belongs to name. Unknown names are ignored, so entries that other
// loaders read can stand in the same section. A key that writePreset gains needs a branch here
// under the same spelling.
void readKey(TProjectPreset &p, const QString &name, const QString &value)
{
    // The field's present value is the fallback, so text that is no number leaves the field as it
    // was. Range checks come after that, in the helpers wrapped around the call.
    const auto integer = [&](int32_t current) { return toInteger(value, current); };
    // Every number but 0 counts as true. A word such as "true" is no number and keeps the present
    // value.
    const auto boolean = [&](bool current) { return integer(current ? 1 : 0) != 0; };
    if (name == QLatin1String("version"))
        p.version = integer(p.version);
    else if (name == QLatin1String("title"))
        p.title = value;
    else if (name == QLatin1String("type"))
        p.projectType = ordinalOrUndefined(integer(p.projectType), ptBitmapFont);
    else if (name == QLatin1String("canvas.width"))
        p.canvasWidth = sizeOrUndefined(integer(p.canvasWidth));
    else if (name == QLatin1String("canvas.height"))
        p.canvasHeight = sizeOrUndefined(integer(p.canvasHeight));
    else if (name == QLatin1String("frameCount"))
        p.frameCount = frameCountOrUndefined(integer(p.frameCount));
    else if (name == QLatin1String("tile.width"))
        p.tileWidth = sizeOrUndefined(integer(p.tileWidth));
    else if (name == QLatin1String("tile.height"))
        p.tileHeight = sizeOrUndefined(integer(p.tileHeight));
    else if (name == QLatin1String("tile.mirrorX"))
        p.tileMirrorX = boolean(p.tileMirrorX);
    else if (name == QLatin1String("tile.mirrorY"))
        p.tileMirrorY = boolean(p.tileMirrorY);
    else if (name == QLatin1String("colors.paletteFolder"))
        p.paletteFolder = value;
    else if (name == QLatin1String("colors.paletteFile"))
        p.paletteFile = value;
    else if (name == QLatin1String("channel.red.bits"))
        p.channelBitDepthSettings.redBits = bitsOrDefault(integer(p.channelBitDepthSettings.redBits));
    else if (name == QLatin1String("channel.green.bits"))
        p.channelBitDepthSettings.greenBits = bitsOrDefault(integer(p.channelBitDepthSettings.greenBits));
    else if (name == QLatin1String("channel.blue.bits"))
        p.channelBitDepthSettings.blueBits = bitsOrDefault(integer(p.channelBitDepthSettings.blueBits));
    else if (name == QLatin1String("channel.alpha.bits"))
        p.channelBitDepthSettings.alphaBits = bitsOrDefault(integer(p.channelBitDepthSettings.alphaBits));
    else if (name == QLatin1String("transparency.mode"))
        p.transparencyPresetMode = ordinalOrUndefined(integer(p.transparencyPresetMode), tpmAlpha);
    else if (name == QLatin1String("transparency.colorIndex"))
        p.transparencyColorIndex = indexOrDefault(integer(p.transparencyColorIndex));
    else if (name == QLatin1String("background.mode"))
        p.backgroundPresetMode = ordinalOrUndefined(integer(p.backgroundPresetMode), bpmColor);
    else if (name == QLatin1String("background.colorIndex"))
        p.backgroundColorIndex = indexOrDefault(integer(p.backgroundColorIndex));
    else if (name == QLatin1String("background.color"))
        p.backgroundColor = uint32_t(integer(int32_t(p.backgroundColor))) & 0xFFFFFFu;
    else if (name == QLatin1String("drawingGrid.width"))
        p.drawingGridSize.x = sizeOrUndefined(integer(p.drawingGridSize.x));
    else if (name == QLatin1String("drawingGrid.height"))
        p.drawingGridSize.y = sizeOrUndefined(integer(p.drawingGridSize.y));
    else if (name == QLatin1String("drawingGrid.show"))
        p.showDrawingGrid = boolean(p.showDrawingGrid);
    else if (name == QLatin1String("lockGrid.width"))
        p.lockGridSize.x = sizeOrUndefined(integer(p.lockGridSize.x));
    else if (name == QLatin1String("lockGrid.height"))
        p.lockGridSize.y = sizeOrUndefined(integer(p.lockGridSize.y));
    else if (name == QLatin1String("lockGrid.enable"))
        p.enableLockGrid = boolean(p.enableLockGrid);
    else if (name == QLatin1String("pixel.width"))
        p.pixelSize.x = integer(p.pixelSize.x);
    else if (name == QLatin1String("pixel.height"))
        p.pixelSize.y = integer(p.pixelSize.y);
    else if (name == QLatin1String("animation.fileType"))
        p.animationFileType = value;
    else if (name == QLatin1String("image.fileType"))
        p.imageFileType = value;
    else if (name == QLatin1String("notes"))
        p.notes = TProjectConfigurations::unescapeNotes(value);
}

// Stores the preset as the section named by its id, so ids must differ within one file. Undefined
// values are left out, and reading then gets them from the constructor's defaults. That only works
// as long as those defaults are the same undefined values that are tested here.
void writePreset(TMemIniFile &ini, const TProjectPreset &p)
{
    const QString &s = p.id;
    ini.WriteInteger(s, QStringLiteral("version"), p.version);
    ini.WriteString(s, QStringLiteral("title"), p.title);
    ini.WriteInteger(s, QStringLiteral("type"), p.projectType);
    // The width decides for the pair: with a width of 0 the height is not written either. The
    // tile, grid and pixel sizes below follow the same rule.
    if (p.canvasWidth != 0) {
        ini.WriteInteger(s, QStringLiteral("canvas.width"), p.canvasWidth);
        ini.WriteInteger(s, QStringLiteral("canvas.height"), p.canvasHeight);
    }
    if (p.frameCount != 0)
        ini.WriteInteger(s, QStringLiteral("frameCount"), p.frameCount);
    // Without a tile width the mirror flags are left out too, and read back as false.
    if (p.tileWidth != 0) {
        ini.WriteInteger(s, QStringLiteral("tile.width"), p.tileWidth);
        ini.WriteInteger(s, QStringLiteral("tile.height"), p.tileHeight);
        ini.WriteBool(s, QStringLiteral("tile.mirrorX"), p.tileMirrorX);
        ini.WriteBool(s, QStringLiteral("tile.mirrorY"), p.tileMirrorY);
    }
    // The standard palettes folder is left out and reads back as empty, so the preset is not tied
    // to the path this user has at the moment.
    if (!p.paletteFolder.isEmpty() && p.paletteFolder != getPalettesFolder())
        ini.WriteString(s, QStringLiteral("colors.paletteFolder"), p.paletteFolder);
    if (!p.paletteFile.isEmpty())
        ini.WriteString(s, QStringLiteral("colors.paletteFile"), p.paletteFile);
    if (p.channelBitDepthDefined) {
        ini.WriteInteger(s, QStringLiteral("channel.red.bits"), p.channelBitDepthSettings.redBits);
        ini.WriteInteger(s, QStringLiteral("channel.green.bits"), p.channelBitDepthSettings.greenBits);
        ini.WriteInteger(s, QStringLiteral("channel.blue.bits"), p.channelBitDepthSettings.blueBits);
        ini.WriteInteger(s, QStringLiteral("channel.alpha.bits"), p.channelBitDepthSettings.alphaBits);
    }
    if (p.transparencyPresetMode != tpmUndefined)
        ini.WriteInteger(s, QStringLiteral("transparency.mode"), p.transparencyPresetMode);
    // The index only matters in this mode. In the others it is dropped and reads back as 0. The
    // background index and color below are treated alike.
    if (p.transparencyPresetMode == tpmGivenIndex)
        ini.WriteInteger(s, QStringLiteral("transparency.colorIndex"), p.transparencyColorIndex);
    if (p.backgroundPresetMode != bpbUndefined)
        ini.WriteInteger(s, QStringLiteral("background.mode"), p.backgroundPresetMode);
    if (p.backgroundPresetMode == bpmGivenIndex)
        ini.WriteInteger(s, QStringLiteral("background.colorIndex"), p.backgroundColorIndex);
    // A 24-bit color keeps its value as a signed integer: 0xFFFFFF is 16777215. readKey masks the
    // number to the same 24 bits.
    if (p.backgroundPresetMode == bpmColor)
        ini.WriteInteger(s, QStringLiteral("background.color"), int32_t(p.backgroundColor));
    if (p.drawingGridSize.x != 0) {
        ini.WriteInteger(s, QStringLiteral("drawingGrid.width"), p.drawingGridSize.x);
        ini.WriteInteger(s, QStringLiteral("drawingGrid.height"), p.drawingGridSize.y);
        ini.WriteBool(s, QStringLiteral("drawingGrid.show"), p.showDrawingGrid);
    }
    if (p.lockGridSize.x != 0) {
        ini.WriteInteger(s, QStringLiteral("lockGrid.width"), p.lockGridSize.x);
        ini.WriteInteger(s, QStringLiteral("lockGrid.height"), p.lockGridSize.y);
        ini.WriteBool(s, QStringLiteral("lockGrid.enable"), p.enableLockGrid);
    }
    if (p.pixelSize.x != 0) {
        ini.WriteInteger(s, QStringLiteral("pixel.width"), p.pixelSize.x);
        ini.WriteInteger(s, QStringLiteral("pixel.height"), p.pixelSize.y);
    }
    if (!p.animationFileType.isEmpty())
        ini.WriteString(s, QStringLiteral("animation.fileType"), p.animationFileType);
    if (!p.imageFileType.isEmpty())
        ini.WriteString(s, QStringLiteral("image.fileType"), p.imageFileType);
    if (!p.notes.isEmpty())
        ini.WriteString(s, QStringLiteral("notes"), TProjectConfigurations::escapeNotes(p.notes));
    if (!p.gradients->isEmpty())
        p.gradients->save(ini, s);
    // The facade wraps the same ini object, so the constraints join the lines that writeFile
    // collects once all presets are written.
    TPropertyContainerFacade facade(&ini);
    p.colorConstraints->save(facade, s, constraintsPrefix);
}

} // namespace

// ---- TProjectPreset

TProjectPreset::TProjectPreset()
    : gradients(std::make_unique<TGradientCollection>(fctIndexedColor)),
      colorConstraints(std::make_unique<TColorConstraintSettings>())
{
    generateId();
    // Needs colorConstraints to exist, because it resets that object through the pointer. The
    // initializer list has created it by now.
    reset();
}

// Delegating to the default constructor comes first for two reasons: it creates the gradient and
// constraint objects that assign copies into, and it makes the new id, which assign does not
// touch.
TProjectPreset::TProjectPreset(const TProjectPreset &projectPreset) : TProjectPreset()
{
    assign(projectPreset);
}

// Defined here and not in the header, where the gradient and constraint types are only declared:
// the unique pointers need the complete types to delete their objects.
TProjectPreset::~TProjectPreset() = default;

void TProjectPreset::generateId()
{
    // The result starts with a brace, so a generated id never counts as built-in.
    id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// A new field has to be added here as well as in reset, readKey and writePreset, or copies and
// imports would lose it. paletteData travels only this way, since neither readKey nor writePreset
// has a key for it.
void TProjectPreset::assign(const TProjectPreset &other)
{
    if (&other == this)
        return;
    title = other.title;
    // The version goes along, so a preset that update has brought up to date is not taken as older
    // the next time.
    version = other.version;
    projectType = other.projectType;
    canvasWidth = other.canvasWidth;
    canvasHeight = other.canvasHeight;
    frameCount = other.frameCount;
    tileWidth = other.tileWidth;
    tileHeight = other.tileHeight;
    tileMirrorX = other.tileMirrorX;
    tileMirrorY = other.tileMirrorY;
    paletteFolder = other.paletteFolder;
    paletteFile = other.paletteFile;
    paletteData = other.paletteData;
    channelBitDepthSettings = other.channelBitDepthSettings;
    channelBitDepthDefined = other.channelBitDepthDefined;
    transparencyPresetMode = other.transparencyPresetMode;
    transparencyColorIndex = other.transparencyColorIndex;
    backgroundPresetMode = other.backgroundPresetMode;
    backgroundColorIndex = other.backgroundColorIndex;
    backgroundColor = other.backgroundColor;
    drawingGridSize = other.drawingGridSize;
    showDrawingGrid = other.showDrawingGrid;
    pixelSize = other.pixelSize;
    lockGridSize = other.lockGridSize;
    enableLockGrid = other.enableLockGrid;
    animationFileType = other.animationFileType;
    imageFileType = other.imageFileType;
    notes = other.notes;
    // The contents are copied and not the pointers: each preset keeps and owns its own two
    // objects.
    gradients->assign(*other.gradients);
    colorConstraints->assign(*other.colorConstraints);
}

void TProjectPreset::reset()
{
    title.clear();
    projectType = ptUnspecified;
    canvasWidth = canvasHeight = 0;
    frameCount = 0;
    tileWidth = tileHeight = 0;
    tileMirrorX = tileMirrorY = false;
    paletteFolder.clear();
    paletteFile.clear();
    channelBitDepthSettings = TChannelBitDepthSettings{};
    // True even though the depths are just defaults, so writePreset stores the four channel depths
    // of a reset preset.
    channelBitDepthDefined = true;
    transparencyPresetMode = tpmUndefined;
    transparencyColorIndex = 0;
    backgroundPresetMode = bpbUndefined;
    backgroundColorIndex = 0;
    backgroundColor = 0;
    drawingGridSize = TPoint();
    showDrawingGrid = false;
    pixelSize = TPoint();
    lockGridSize = TPoint();
    enableLockGrid = false;
    animationFileType.clear();
    imageFileType.clear();
    notes.clear();
    colorConstraints->reset();
}

// The id alone decides. A copy of a built-in preset, an imported one included, has a generated id
// and is therefore an ordinary preset.
bool TProjectPreset::isBuiltIn() const
{
    return id.startsWith(QLatin1String("preset_default"));
}

// ---- TProjectConfigurations

TProjectConfigurations::TProjectConfigurations() = default;
TProjectConfigurations::~TProjectConfigurations() = default;

QString TProjectConfigurations::userPresetFileName()
{
    return joinPath(getUserDataFolder(), presetFileName);
}

QString TProjectConfigurations::escapeNotes(const QString &notes)
{
    QString text = notes;
    // Backslashes must be doubled first. Done later, this would also double the ones that the line
    // breaks bring in, and they would read back as text.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // The pair must go before the lone CR and LF, or one Windows line break would become two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    // A lone line feed would end the line in the file and lose the rest of the notes.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

QString TProjectConfigurations::unescapeNotes(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // One pass from left to right, because two plain replacements would misread an escaped
    // backslash followed by "n". The text a\\nb gives a\nb with a real backslash and the letter n,
    // while a\nb gives a line break between a and b.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == QLatin1Char('n')) {
                // Whatever kind of break was escaped, CR comes back, the form that notes use in
                // memory.
                result += QLatin1Char('\r');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                result += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        // A backslash at the very end, or before any other character, is kept as it stands.
        result += c;
    }
    return result;
}

// Fills target with one preset per section and returns the error text. After a failure target and
// version may hold part of the file, so callers pass locals and use them only when the text is
// empty. A file that does not exist is a success with no presets and version 0.
QString TProjectConfigurations::readFile(const QString &fileName, std::vector<std::unique_ptr<TProjectPreset>> &target,
                                         int32_t &version)
{
    target.clear();
    version = 0;
    QFile file(fileName);
    if (!file.exists())
        return QString(); // no file: no presets
    if (!file.open(QIODevice::ReadOnly))
        return fileError("STRING_CONST.presetManagement.error.cantReadFile", fileName);
    QByteArray bytes = file.readAll();
    // readAll gives back what it got even when reading breaks off, so only the error state tells a
    // short result from a whole one.
    if (file.error() != QFileDevice::NoError)
        return fileError("STRING_CONST.presetManagement.error.cantReadFile", fileName);
    // The UTF-8 byte order mark is not part of the first line's text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless: a file cut inside a character ends in an error, not in a shorter text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // A zero byte is valid UTF-8, so the decoder does not report it and it needs its own test.
    if (decoder.hasError() || bytes.contains('\0'))
        return fileError("STRING_CONST.presetManagement.error.notText", fileName);

    try {
        TMemIniFile ini(QString(), QStringConverter::Utf8, true);
        QStringList lines = text.split(QLatin1Char('\n'));
        // Splitting at LF leaves the CR of a CRLF pair at the end of the line. Files with either
        // kind of line end thus give the same lines.
        for (QString &line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        // Checked before anything is parsed, so a file that was cut off gives an error with the
        // line number and not a shorter list of presets.
        if (const int32_t line = firstIncompleteLine(lines))
            return getTextValueWithArgs(QStringLiteral("STRING_CONST.presetManagement.error.damaged"),
                                        {fileName, QString::number(line)});
        ini.SetStrings(lines);
        // A missing or unreadable version counts as 0, which update never takes as newer than a
        // list whose version is 0 or more.
        version = toInteger(ini.ReadString(sectionInfo, QStringLiteral("version"), QString()), 0);
        QStringList sections;
        ini.ReadSections(sections);
        TPropertyContainerFacade facade(&ini);
        for (const QString &section : sections) {
            if (section == sectionInfo)
                continue;
            auto preset = std::make_unique<TProjectPreset>();
            // Replaces the id made by the constructor, so a preset keeps its identity from one
            // session to the next and update can match it.
            preset->id = section;
            QStringList values;
            ini.ReadSectionValues(section, values);
            for (const QString &line : values) {
                // Only the first "=" separates, so "title=a=b" gives the title "a=b".
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                if (eq < 0)
                    continue;
                readKey(*preset, line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
            }
            // A pixel size is 1 to 20 each way; anything else leaves it undefined.
            if (preset->pixelSize.x < 1 || preset->pixelSize.x > 20 || preset->pixelSize.y < 1 ||
                preset->pixelSize.y > 20)
                preset->pixelSize = TPoint();
            preset->channelBitDepthDefined = true;
            preset->gradients->load(ini, section);
            preset->colorConstraints->load(facade, section, constraintsPrefix);
            target.push_back(std::move(preset));
        }
    } catch (const std::exception &e) {
        return fileError("STRING_CONST.presetManagement.error.cantReadFile", fileName) + QLatin1Char(' ') +
               QString::fromUtf8(e.what());
    }
    return QString();
}

// Writes the given presets in the order given and skips null entries. Sorting here affects the
// list of this object, not the order of the argument. Exports carry the list's file version too.
QString TProjectConfigurations::writeFile(const std::vector<TProjectPreset *> &presets, const QString &fileName)
{
    sort();
    try {
        TMemIniFile ini(QString(), QStringConverter::Utf8, true);
        ini.WriteInteger(sectionInfo, QStringLiteral("version"), FFileVersion);
        for (const TProjectPreset *preset : presets)
            if (preset)
                writePreset(ini, *preset);
        QStringList lines;
        ini.GetStrings(lines);
        const QByteArray bytes = (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8();
        QSaveFile file(fileName);
        // The steps run in this order and stop at the first failure. A write that stores fewer
        // bytes than asked counts as one. Without the commit, QSaveFile discards its temporary
        // file and the old file stays.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !commitSaveFile(file))
            return fileError("STRING_CONST.presetManagement.error.cantWriteFile", fileName);
    } catch (const std::exception &e) {
        return fileError("STRING_CONST.presetManagement.error.cantWriteFile", fileName) + QLatin1Char(' ') +
               QString::fromUtf8(e.what());
    }
    return QString();
}

QString TProjectConfigurations::loadPresets()
{
    return loadFromFile(userPresetFileName());
}

QString TProjectConfigurations::savePresets()
{
    return saveToFile(userPresetFileName());
}

QString TProjectConfigurations::loadFromFile(const QString &fileName)
{
    std::vector<std::unique_ptr<TProjectPreset>> read;
    int32_t version = 0;
    const QString error = readFile(fileName, read, version);
    if (!error.isEmpty())
        return error;
    // The former presets are destroyed here, so pointers obtained earlier from add, getById or
    // presets are no longer valid. Loading a file that does not exist gets here too and leaves an
    // empty list with version 0.
    FPresets = std::move(read);
    FFileVersion = version;
    sort();
    return QString();
}

QString TProjectConfigurations::saveToFile(const QString &fileName)
{
    std::vector<TProjectPreset *> all;
    // Must come before the pointers are collected, since their order becomes the order in the
    // file. The second sort in writeFile moves only the owning pointers, so the raw ones stay
    // valid.
    sort();
    for (const auto &preset : FPresets)
        all.push_back(preset.get());
    return writeFile(all, fileName);
}

// Works on two levels: the file must be newer than the list, and then each preset must be newer
// than the one with the same id. With the list at version 2, a file of version 2 changes nothing.
// From a file of version 3, a preset of version 5 replaces one of version 4 but not another of
// version 5.
QString TProjectConfigurations::update(const QString &updateFile)
{
    std::vector<std::unique_ptr<TProjectPreset>> read;
    int32_t version = 0;
    const QString error = readFile(updateFile, read, version);
    // Covers both ways out: a failed read returns its text, and a file that is not newer returns
    // an empty one.
    if (!error.isEmpty() || version <= FFileVersion)
        return error;
    for (auto &u : read) {
        if (TProjectPreset *p = getById(u->id)) {
            // assign changes the preset in place, so pointers to it stay valid and its id is kept.
            if (p->version < u->version)
                p->assign(*u);
        } else {
            // Ids not in the list are added, including those of presets that were removed earlier.
            // They go to the end, and the order by title returns with the next sort.
            FPresets.push_back(std::move(u));
        }
    }
    // Taking over the version makes a second update from the same file do nothing.
    FFileVersion = version;
    return QString();
}

QString TProjectConfigurations::importFromFile(const QString &fileName)
{
    std::vector<std::unique_ptr<TProjectPreset>> read;
    int32_t version = 0;
    const QString error = readFile(fileName, read, version);
    if (!error.isEmpty())
        return error;
    // Copying gives each preset a new id, so an import cannot clash with presets in the list.
    // Importing the same file twice therefore gives every preset twice. The file version of the
    // list stays as it is.
    for (const auto &preset : read)
        FPresets.push_back(std::make_unique<TProjectPreset>(*preset));
    return QString();
}

QString TProjectConfigurations::exportToFile(const std::vector<TProjectPreset *> &presets, const QString &fileName)
{
    return writeFile(presets, fileName);
}

void TProjectConfigurations::sort()
{
    // Stable, so presets with equal titles keep their order and repeated saves do not shuffle
    // them.
    std::stable_sort(FPresets.begin(), FPresets.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a->title, b->title, Qt::CaseSensitive) < 0; });
}

// Finds the preset by address and destroys it, so the caller's pointer must not be used
// afterwards. A pointer that is not in the list changes nothing.
void TProjectConfigurations::remove(TProjectPreset *projectPreset)
{
    const auto it = std::find_if(FPresets.begin(), FPresets.end(),
                                 [&](const auto &p) { return p.get() == projectPreset; });
    if (it != FPresets.end())
        FPresets.erase(it);
}

// The preset must not be null, because sort and getById read every entry. The returned pointer
// survives growth and sorting of the list, and ends with remove or the next load.
TProjectPreset *TProjectConfigurations::add(std::unique_ptr<TProjectPreset> projectPreset)
{
    FPresets.push_back(std::move(projectPreset));
    return FPresets.back().get();
}

// Compares ids exactly, case included, and returns the first match, or null when there is none.
// The list keeps ownership.
TProjectPreset *TProjectConfigurations::getById(const QString &id) const
{
    for (const auto &preset : FPresets)
        if (preset->id == id)
            return preset.get();
    return nullptr;
}
