/*
 * Moves a project's settings, options, light table, timeline and file names between a TProject and
 * an ini store. Writers and readers meet only in the section and key names, so a key changed on
 * one side must change on the other. The larger functions run inside guarded and answer with an
 * error text, empty on success; what was done before an exception stays done. Key frames, frame
 * state and view centre are read apart from the settings, because they depend on the timeline's
 * frames and the project's size, which must be in place by then.
 */
#include "fileio/ProjectDescription.h"

#include <array>
#include <cstdint>

#include "core/DialogService.h"
#include "core/MathUtils.h"
#include "core/MemIniFile.h"
#include "core/PropertyContainerFacade.h"
#include "core/Symmetry.h"
#include "core/TextTable.h"
#include "image/ColorConstraintProcessor.h"
#include "image/GradientCollection.h"
#include "image/Stencil.h"
#include "painting/PatternDrawProcessor.h"
#include "painting/StereoDrawProcessor.h"
#include "project/GridSettings.h"
#include "project/Project.h"
#include "project/ProjectLayerStack.h"
#include "project/ProjectSettings.h"
#include "project/TimeLine.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace {

// The section names of the file format; renaming one makes the values of existing files
// unreachable, and the readers would quietly fall back to defaults.
const QString sIdent = QStringLiteral("_ident_kl_project");
const QString sSettings = QStringLiteral("settings");
const QString sOptions = QStringLiteral("options");
const QString sLightTable = QStringLiteral("lightTable");
const QString sTimeline = QStringLiteral("timeline");
const QString sFiles = QStringLiteral("files");

// Reals are written in the C locale's shortest exact form (never the process locale), so that a
// file reads back the same wherever it is opened.
QString realText(double value)
{
    // The shortest form that converts back to the same double: 0.1 is stored as "0.1". A float is
    // widened on the way in, so 0.1f becomes "0.10000000149011612", which narrows to the same
    // float again.
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

void writeReal(TMemIniFile &ini, const QString &section, const QString &key, double value)
{
    // The number goes in as ready-made text, so its form depends on realText alone and not on how
    // the store would format a double.
    ini.WriteString(section, key, realText(value));
}

// A stored real; "inf", "nan" and values that do not convert are no number of the file format
// and give the default.
double readReal(const TMemIniFile &ini, const QString &section, const QString &key, double Default)
{
    // The finite check covers the value read, not Default: a caller may pass NaN as Default and
    // recognise by it that nothing usable was stored.
    const double value = ini.ReadFloat(section, key, Default);
    return std::isfinite(value) ? value : Default;
}

// A stored real for a single-precision field; one beyond the single range is no value the field
// can hold and gives the default as well.
float readSingle(const TMemIniFile &ini, const QString &section, const QString &key, float Default)
{
    // The comparison is made in double, before the narrowing. A stored 1e39 is finite as a double
    // but above the single maximum of about 3.4e38, so Default is returned. A NaN Default fails
    // the comparison too and comes back as NaN.
    const double value = readReal(ini, section, key, Default);
    return std::fabs(value) <= double(std::numeric_limits<float>::max()) ? static_cast<float>(value) : Default;
}

uint32_t readColor(const TMemIniFile &ini, const QString &section, const QString &key, uint32_t Default)
{
    // Colours are stored as signed 32-bit numbers, so one with the top bit set appears negative in
    // the file: 0xFF00FF00 is written as -16711936 and the cast here restores the same bits.
    // Default makes the same round trip when the key is missing.
    return static_cast<uint32_t>(ini.ReadInteger(section, key, static_cast<int32_t>(Default)));
}

// An enumeration ordinal from the file: values outside the enumeration take the default, so a
// damaged file cannot produce a member that does not exist.
template <typename TEnum>
TEnum readOrdinal(const TMemIniFile &ini, const QString &section, const QString &key, TEnum Default, TEnum last)
{
    // Only the bounds 0 and last are tested, so the enumeration must count up from 0 without gaps,
    // and last must be its highest member to be accepted. Adding a member at the end means
    // changing last at the call, or files that use the new member read back as Default.
    const int32_t value = ini.ReadInteger(section, key, static_cast<int32_t>(Default));
    if (value < 0 || value > static_cast<int32_t>(last))
        return Default;
    return static_cast<TEnum>(value);
}

QString projectTypeText(TProjectType type)
{
    // These words are part of the file format and must match projectTypeFromText. A type without a
    // word of its own is written as "unspecified" and so comes back as ptUnspecified.
    switch (type) {
    case ptTileMap:
        return QStringLiteral("tileMap");
    case ptBitmapFont:
        return QStringLiteral("bitmapFont");
    default:
        return QStringLiteral("unspecified");
    }
}

TProjectType projectTypeFromText(const QString &text)
{
    // The comparison is case-sensitive, so "TileMap" is not recognised. Unknown words are no
    // error; they give ptUnspecified, and the load goes on.
    if (text == QLatin1String("tileMap"))
        return ptTileMap;
    if (text == QLatin1String("bitmapFont"))
        return ptBitmapFont;
    return ptUnspecified;
}

QString exceptionText(const std::exception &e)
{
    // An exception with an empty message must still yield a text, since the callers of guarded
    // take an empty string for success.
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? getTextValue(QStringLiteral("STRING_CONST.general.error.invalidProject")) : text;
}

// Runs one part of the description; an exception of the model becomes the part's error text.
template <typename TBody>
QString guarded(TBody body)
{
    // Nothing is rolled back: keys written or project fields set before the exception keep their
    // new values. Only exceptions derived from std::exception are turned into text; others pass
    // through to the caller.
    try {
        body();
    } catch (const std::exception &e) {
        return exceptionText(e);
    }
    return QString();
}

void writeFrameExport(TMemIniFile &ini, const TFrameExportSettings &s)
{
    // The keys here are repeated literally in readFrameExport. A new field needs a line in both
    // functions, with the same value type on each side.
    ini.WriteInteger(sSettings, QStringLiteral("frameExport.firstFrame"), s.firstFrame);
    ini.WriteInteger(sSettings, QStringLiteral("frameExport.lastFrame"), s.lastFrame);
    ini.WriteInteger(sSettings, QStringLiteral("frameExport.layerSelection"), static_cast<int32_t>(s.layerSelection));
    ini.WriteBool(sSettings, QStringLiteral("frameExport.flattenLayers"), s.flattenLayers);
    ini.WriteBool(sSettings, QStringLiteral("frameExport.flattenToBackgroundColor"), s.flattenToBackgroundColor);
    ini.WriteBool(sSettings, QStringLiteral("frameExport.includeEffects"), s.includeEffects);
    ini.WriteBool(sSettings, QStringLiteral("frameExport.defined"), s.defined);
    ini.WriteString(sSettings, QStringLiteral("frameExport.imageSeriesFileNamePrefix"), s.imageSeriesFileNamePrefix);
    ini.WriteString(sSettings, QStringLiteral("frameExport.imageSeriesFileNameStartIndex"),
                    s.imageSeriesFileNameStartIndex);
    ini.WriteString(sSettings, QStringLiteral("frameExport.imageSeriesExportFolder"), s.imageSeriesExportFolder);
    ini.WriteString(sSettings, QStringLiteral("frameExport.imageSeriesExportFileType"), s.imageSeriesExportFileType);
    ini.WriteInteger(sSettings, QStringLiteral("frameExport.zoomValue"), s.zoomValue);
    ini.WriteBool(sSettings, QStringLiteral("frameExport.scalePixelSize"), s.scalePixelSize);
}

void readFrameExport(const TMemIniFile &ini, TFrameExportSettings &s)
{
    // The incoming values of s serve as defaults, so a key missing from the file leaves its field
    // as the project had it.
    s.firstFrame = ini.ReadInteger(sSettings, QStringLiteral("frameExport.firstFrame"), s.firstFrame);
    s.lastFrame = ini.ReadInteger(sSettings, QStringLiteral("frameExport.lastFrame"), s.lastFrame);
    // flsPredefined is the highest ordinal accepted; a damaged selection keeps the current one.
    s.layerSelection =
        readOrdinal(ini, sSettings, QStringLiteral("frameExport.layerSelection"), s.layerSelection, flsPredefined);
    s.flattenLayers = ini.ReadBool(sSettings, QStringLiteral("frameExport.flattenLayers"), s.flattenLayers);
    s.flattenToBackgroundColor =
        ini.ReadBool(sSettings, QStringLiteral("frameExport.flattenToBackgroundColor"), s.flattenToBackgroundColor);
    s.includeEffects = ini.ReadBool(sSettings, QStringLiteral("frameExport.includeEffects"), s.includeEffects);
    // Unlike its neighbours this falls back to false, not to the current value: a file without the
    // key holds no frame export of its own, even if s was marked as defined before.
    s.defined = ini.ReadBool(sSettings, QStringLiteral("frameExport.defined"), false);
    s.imageSeriesFileNamePrefix = ini.ReadString(sSettings, QStringLiteral("frameExport.imageSeriesFileNamePrefix"),
                                                 s.imageSeriesFileNamePrefix);
    s.imageSeriesFileNameStartIndex = ini.ReadString(
        sSettings, QStringLiteral("frameExport.imageSeriesFileNameStartIndex"), s.imageSeriesFileNameStartIndex);
    s.imageSeriesExportFolder =
        ini.ReadString(sSettings, QStringLiteral("frameExport.imageSeriesExportFolder"), s.imageSeriesExportFolder);
    s.imageSeriesExportFileType = ini.ReadString(sSettings, QStringLiteral("frameExport.imageSeriesExportFileType"),
                                                 s.imageSeriesExportFileType);
    s.zoomValue = ini.ReadInteger(sSettings, QStringLiteral("frameExport.zoomValue"), s.zoomValue);
    s.scalePixelSize = ini.ReadBool(sSettings, QStringLiteral("frameExport.scalePixelSize"), s.scalePixelSize);
}

// The AVI codec choice, each field as a signed 32-bit number (the form older files hold).
const char *const aviKeys[] = {"avi.AVICO_dwFlags",          "avi.AVICO_fccHandler",
                               "avi.AVICO_dwQuality",        "avi.AVICO_dwKeyFrameEvery",
                               "avi.AVICO_dwBytesPerSecond", "avi.AVICO_dwInterleaveEvery"};

std::array<uint32_t *, 6> aviFields(TAVICompressOptions &o)
{
    // The order must be that of aviKeys and of the defaults in readAviOptions, as the three are
    // matched by index alone. The pointers lead into o and are good only as long as o lives.
    return {&o.dwFlags, &o.fccHandler, &o.dwQuality, &o.dwKeyFrameEvery, &o.dwBytesPerSecond, &o.dwInterleaveEvery};
}

void writeAviOptions(TMemIniFile &ini, TAVICompressOptions o)
{
    // aviFields needs a modifiable object, so o is taken by value; the pointers refer to this
    // local copy and the const project is not touched.
    const std::array<uint32_t *, 6> fields = aviFields(o);
    for (size_t i = 0; i < fields.size(); ++i)
        ini.WriteInteger(sSettings, QLatin1String(aviKeys[i]), static_cast<int32_t>(*fields[i]));
}

// Missing keys take the values a file without a codec choice stands for.
void readAviOptions(const TMemIniFile &ini, TAVICompressOptions &o)
{
    // Signed on purpose of the stored form: -1 for quality and key frame distance becomes
    // 4294967295 in the unsigned field, and the writer turns that back into -1. The values stand
    // in the order of aviKeys.
    constexpr int32_t defaults[] = {14, 0, -1, -1, 0, 1};
    const std::array<uint32_t *, 6> fields = aviFields(o);
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = static_cast<uint32_t>(ini.ReadInteger(sSettings, QLatin1String(aviKeys[i]), defaults[i]));
}

QString lightTableEntryKey(const char *direction, int32_t i, const char *field)
{
    // Joins the three parts without separators, so the field must bring its own dot:
    // "forwardFrame", 0 and ".show" give "forwardFrame0.show".
    return QLatin1String(direction) + QString::number(i) + QLatin1String(field);
}

QString keyFrameKey(int32_t n, const char *field)
{
    // Here n is the running number of the entry in the file, counted from 0, not the frame it sits
    // on; the frame is stored under ".frameNumber".
    return QStringLiteral("keyFrame") + QString::number(n) + QLatin1String(field);
}

} // namespace

// ---- writer

QString writeProjectDescriptionSettings(TMemIniFile &ini, const TProject &project)
{
    return guarded([&] {
        // The version stands in a section of its own, so that readProjectDescriptionVersion can
        // judge the file before anything else in it is interpreted.
        writeReal(ini, sIdent, QStringLiteral("version"), projectDescriptionVersion);

        TTimeLine &timeLine = *project.timeLine();
        ini.WriteString(sSettings, QStringLiteral("projectType"), projectTypeText(project.projectType));
        // The readers below do not ask for width, height or frameCount. Where they need them, as
        // for the view centre and the frame loops, they use what the project and its timeline
        // report.
        ini.WriteInteger(sSettings, QStringLiteral("width"), project.getWidth());
        ini.WriteInteger(sSettings, QStringLiteral("height"), project.getHeight());
        ini.WriteInteger(sSettings, QStringLiteral("frameCount"), project.getFrameCount());
        writeReal(ini, sSettings, QStringLiteral("zoomLevel"), project.ZoomLevel);
        writeReal(ini, sSettings, QStringLiteral("zoomLevelAnimWindow"), project.ZoomLevelAnimWindow);
        writeReal(ini, sSettings, QStringLiteral("zoomCenter.x"), project.zoomCenter.Fx);
        writeReal(ini, sSettings, QStringLiteral("zoomCenter.y"), project.zoomCenter.Fy);
        // The playback range, current frame and timeline position are not taken back with the
        // other settings but by readProjectDescriptionFrameState, when the frames they refer to
        // exist.
        ini.WriteInteger(sSettings, QStringLiteral("firstFrame"), timeLine.playbackStartFrame());
        ini.WriteInteger(sSettings, QStringLiteral("lastFrame"), timeLine.playbackEndFrame());
        ini.WriteInteger(sSettings, QStringLiteral("currentFrame"), project.getActiveFrameIndex());
        ini.WriteInteger(sSettings, QStringLiteral("timeLineStartPosition"), timeLine.displayStartPosition());
        ini.WriteInteger(sSettings, QStringLiteral("transparentColor"), project.transparentColorIndex());
        ini.WriteBool(sSettings, QStringLiteral("enableAlpha"), project.isAlphaEnabled());
        ini.WriteString(sSettings, QStringLiteral("windowLayoutName"), project.windowLayoutName);

        project.getGradients(fctIndexedColor)->save(ini, sSettings);
        // Without alpha no alpha gradients are stored. readProjectDescriptionGradients loads that
        // collection regardless and has the project set up its initial alpha gradients when it
        // comes out empty.
        if (project.isAlphaEnabled())
            project.getGradients(fctAlpha)->save(ini, sSettings);

        // The stencil travels as one text, produced by toString and taken apart again by
        // fromString; the two must stay each other's inverse for the file to round-trip.
        ini.WriteString(sSettings, QStringLiteral("stencil"), project.stencil()->toString());

        const TSnapGrid &lockGrid = project.lockGrid();
        ini.WriteInteger(sSettings, QStringLiteral("snapgrid.xstep"), lockGrid.width());
        ini.WriteInteger(sSettings, QStringLiteral("snapgrid.ystep"), lockGrid.height());
        ini.WriteInteger(sSettings, QStringLiteral("snapgrid.alignTop"), lockGrid.alignTop());
        ini.WriteInteger(sSettings, QStringLiteral("snapgrid.alignLeft"), lockGrid.alignLeft());
        // Stored as the number 1 or 0 and read back as a number compared with 0, unlike showGrid,
        // which is written and read as a bool.
        ini.WriteInteger(sSettings, QStringLiteral("snapgrid.keepCellBoundaries"), lockGrid.inbound() ? 1 : 0);
        ini.WriteBool(sSettings, QStringLiteral("snapgrid.showGrid"), lockGrid.showGrid);

        const TSymmetry &symmetry = *project.symmetry();
        // The centre is stored as it stands; the reader passes it through roundToHalf, so the
        // rounding takes place on loading only.
        writeReal(ini, sSettings, QStringLiteral("symmetry.centerX"), symmetry.center().Fx);
        writeReal(ini, sSettings, QStringLiteral("symmetry.centerY"), symmetry.center().Fy);
        ini.WriteInteger(sSettings, QStringLiteral("symmetry.numDots"), symmetry.numDots());
        // Stored by ordinal, so the order of the members of this enumeration, as of the others
        // written by number below, belongs to the file format: inserting one in the middle would
        // change the meaning of existing files.
        ini.WriteInteger(sSettings, QStringLiteral("symmetry.symmetryType"),
                         static_cast<int32_t>(symmetry.symmetryType()));

        // The facade wraps this same store, so the grid settings here and the colour constraints
        // at the end land beside the keys written directly.
        TPropertyContainerFacade facade(&ini);
        writeGridSettings(facade, sSettings, *project.gridSettings());

        // A project may have no pattern processor; then the keys are left out, and a project that
        // does have one reads the fixed defaults of 5 by 5 repeats without shift.
        if (const TPatternDrawProcessor *pattern = project.patternDrawProcessor()) {
            const TPatternRepeatSettings settings = pattern->getSettings();
            ini.WriteInteger(sSettings, QStringLiteral("patternrepeat.repeat.x"), settings.patternRepeatX);
            ini.WriteInteger(sSettings, QStringLiteral("patternrepeat.repeat.y"), settings.patternRepeatY);
            ini.WriteInteger(sSettings, QStringLiteral("patternrepeat.shiftValue"), settings.shiftValue);
            ini.WriteInteger(sSettings, QStringLiteral("patternrepeat.shiftDivider"), settings.shiftDivider);
            ini.WriteInteger(sSettings, QStringLiteral("patternrepeat.shiftMode"),
                             static_cast<int32_t>(settings.shiftMode));
        }
        // Likewise left out when there is no stereo processor. On reading, a missing baseOffset
        // counts as 0.
        if (const TStereoDrawProcessor *stereo = project.stereoDrawProcessor()) {
            const TStereoDrawSettings &settings = stereo->settings();
            ini.WriteInteger(sSettings, QStringLiteral("stereoDrawing.baseOffset"), settings.baseOffset);
            ini.WriteInteger(sSettings, QStringLiteral("stereoDrawing.mode"), static_cast<int32_t>(settings.mode));
            ini.WriteInteger(sSettings, QStringLiteral("stereoDrawing.displayMode"),
                             static_cast<int32_t>(settings.displayMode));
            ini.WriteInteger(sSettings, QStringLiteral("stereoDrawing.rulerColor"),
                             static_cast<int32_t>(settings.rulerColor));
            ini.WriteInteger(sSettings, QStringLiteral("stereoDrawing.showRulers"), settings.showRulers ? 1 : 0);
        }
        // These two write into the settings section as well; their keys are kept apart from the
        // others by the prefixes "frameExport." and "avi.".
        writeFrameExport(ini, project.frameExportSettings);
        writeAviOptions(ini, project.AviCompressOptions);
        project.colorConstraintSettings()->save(facade, sSettings, QStringLiteral("colorConstraints"));
    });
}

QString writeProjectDescriptionOptions(TMemIniFile &ini, const TProject &project)
{
    return guarded([&] {
        // Mostly plain copies into the options section. readProjectDescriptionSettings reads them
        // back, not a reader of their own, so a new option has to be added there.
        const TProjectSettings &settings = *project.projectSettings();
        const TChannelBitDepthSettings &channels = settings.channels();
        // The bit depths are written unchecked; the reader replaces a depth below 2 by 8.
        ini.WriteInteger(sOptions, QStringLiteral("redBits"), channels.redBits);
        ini.WriteInteger(sOptions, QStringLiteral("greenBits"), channels.greenBits);
        ini.WriteInteger(sOptions, QStringLiteral("blueBits"), channels.blueBits);
        ini.WriteInteger(sOptions, QStringLiteral("alphaBits"), channels.alphaBits);
        ini.WriteInteger(sOptions, QStringLiteral("cursorHotSpotX"), settings.cursorHotSpotX());
        ini.WriteInteger(sOptions, QStringLiteral("cursorHotSpotY"), settings.cursorHotSpotY());
        ini.WriteInteger(sOptions, QStringLiteral("gifLoopCount"), settings.gifLoopCount());
        ini.WriteBool(sOptions, QStringLiteral("loopGif"), settings.loopGif());
        ini.WriteBool(sOptions, QStringLiteral("optimizeGifColors"), settings.optimizeGifColors());
        ini.WriteBool(sOptions, QStringLiteral("useFps"), settings.useFps());
        ini.WriteBool(sOptions, QStringLiteral("saveImageWithLeastColors"), settings.saveImageWithLeastColors());
        ini.WriteBool(sOptions, QStringLiteral("saveTrueColorWithPalette"), settings.saveTrueColorWithPalette());
        ini.WriteBool(sOptions, QStringLiteral("expandDelayForAVI"), settings.expandDelayForAVI());
        // Written for the file only: readProjectDescriptionSettings leaves this key alone and
        // keeps the value the project already has.
        ini.WriteBool(sOptions, QStringLiteral("storeThumbnail"), settings.storeThumbnail());
        ini.WriteInteger(sOptions, QStringLiteral("autoBackupFiles"), settings.autoBackupFiles());
        ini.WriteInteger(sOptions, QStringLiteral("autoBackupTime"), settings.autoBackupTime());
        // Goes through realText like the other reals, so that the decimal point does not depend on
        // the locale.
        ini.WriteString(sOptions, QStringLiteral("tileWindowZoomFactor"), realText(settings.tileWindowZoomFactor()));

        // The pixel size belongs to the project settings object but is stored in the settings
        // section, not among the options; the reader looks for it there.
        ini.WriteInteger(sSettings, QStringLiteral("pixelWidth"), settings.pixelSize().x);
        ini.WriteInteger(sSettings, QStringLiteral("pixelHeight"), settings.pixelSize().y);
    });
}

QString writeProjectDescriptionTrailer(TMemIniFile &ini, const TProject &project)
{
    return guarded([&] {
        // The light table fields are named after layers, their keys after frames
        // (backwardLayerColor is stored as backwardFramesColor). The keys are the file format and
        // stay as they are even if the fields are renamed.
        const TLightTableSettings &light = project.lightTableSettings;
        ini.WriteInteger(sLightTable, QStringLiteral("backwardFramesColor"),
                         static_cast<int32_t>(light.backwardLayerColor));
        ini.WriteBool(sLightTable, QStringLiteral("backwardFramesColorEnabled"), light.backwardLayerColorEnabled);
        ini.WriteInteger(sLightTable, QStringLiteral("forwardFramesColor"), static_cast<int32_t>(light.forwardLayerColor));
        ini.WriteBool(sLightTable, QStringLiteral("forwardFramesColorEnabled"), light.forwardLayerColorEnabled);
        ini.WriteBool(sLightTable, QStringLiteral("keyFramesOnly"), light.keyFramesOnly);
        ini.WriteBool(sLightTable, QStringLiteral("tint"), light.tint);
        ini.WriteBool(sLightTable, QStringLiteral("limit"), light.limit);
        ini.WriteBool(sLightTable, QStringLiteral("activeFrame.show"), light.activeFrame.show);
        ini.WriteInteger(sLightTable, QStringLiteral("activeFrame.opacity"), light.activeFrame.opacity);
        // Ten entries in each direction, indexed 0 to 9 both in the arrays and in the keys. The
        // reader runs over the same fixed range, and the arrays must hold at least ten entries.
        for (int32_t i = 0; i <= 9; ++i) {
            const TLightTableLayerSettingsEntry &forward = light.forwardFrames[size_t(i)];
            const TLightTableLayerSettingsEntry &backward = light.backwardFrames[size_t(i)];
            ini.WriteBool(sLightTable, lightTableEntryKey("forwardFrame", i, ".show"), forward.show);
            ini.WriteInteger(sLightTable, lightTableEntryKey("forwardFrame", i, ".opacity"), forward.opacity);
            ini.WriteBool(sLightTable, lightTableEntryKey("backwardFrame", i, ".show"), backward.show);
            ini.WriteInteger(sLightTable, lightTableEntryKey("backwardFrame", i, ".opacity"), backward.opacity);
        }

        TTimeLine &timeLine = *project.timeLine();
        // The smaller of the two counts, so that the loops below stay within the frames known to
        // both the project and its timeline.
        const int32_t frameCount = std::min(project.getFrameCount(), timeLine.getFrameCount());
        ini.WriteInteger(sTimeline, QStringLiteral("keyFrameCount"), timeLine.getNumberOfKeyFrames());
        // Numbers the entries without gaps while f runs over the frames, counted from 1. Key
        // frames on frames 1 and 5 become keyFrame0.frameNumber=1 and keyFrame1.frameNumber=5; the
        // reader relies on the numbers being consecutive.
        int32_t n = 0;
        for (int32_t f = 1; f <= frameCount; ++f) {
            const TTimeLineKeyFrame *keyFrame = timeLine.getEntry(f);
            if (!keyFrame)
                continue;
            ini.WriteInteger(sTimeline, keyFrameKey(n, ".frameNumber"), f);
            ini.WriteInteger(sTimeline, keyFrameKey(n, ".color"), static_cast<int32_t>(keyFrame->color));
            ini.WriteBool(sTimeline, keyFrameKey(n, ".isMain"), keyFrame->isMain);
            ini.WriteString(sTimeline, keyFrameKey(n, ".caption"), keyFrame->title);
            ++n;
        }
        // Only the path of the audio file is stored, with its start frame and mute state; the
        // sound itself is not part of the description.
        const TAudioSettings &audio = timeLine.audio();
        ini.WriteString(sTimeline, QStringLiteral("audio.filePath"), audio.filePath);
        ini.WriteInteger(sTimeline, QStringLiteral("audio.startFrame"), audio.startFrame);
        ini.WriteBool(sTimeline, QStringLiteral("audio.mute"), audio.mute);

        // Without an animation file the three keys are left out together, and the reader then
        // keeps the values the project already has.
        if (!project.animationFileName.isEmpty()) {
            ini.WriteString(sFiles, QStringLiteral("animationFile"), project.animationFileName);
            ini.WriteString(sFiles, QStringLiteral("animationFileType"), project.animationFileType);
            ini.WriteInteger(sFiles, QStringLiteral("animationStripRows"), project.spriteSheetRows);
        }
        // The list begins with what the section already holds, including the animation keys just
        // written, so the section write at the end carries these along with the frame entries. The
        // animation keys must therefore be written first.
        QStringList lines;
        ini.ReadSectionValues(sFiles, lines);
        for (int32_t f = 1; f <= frameCount; ++f) {
            const TFrameSettings *frameSettings = timeLine.getFrameSettings(f);
            // Frames without an image file get no entry, which the frame state reader sees as an
            // empty name and type. Frame 3 with a file adds the two lines imageFile.3=... and
            // imageFileType.3=..., so the frame number is part of the key.
            if (!frameSettings || !frameSettings->hasImageFile())
                continue;
            lines.append(QStringLiteral("imageFile.") + QString::number(f) + QLatin1Char('=') +
                         frameSettings->imageFileName);
            lines.append(QStringLiteral("imageFileType.") + QString::number(f) + QLatin1Char('=') +
                         frameSettings->imageFileType);
        }
        ini.WriteSectionValues(sFiles, lines);
    });
}

void writeProjectDescriptionMemberFlags(TMemIniFile &ini, const TProjectDescriptionMemberFlags &flags)
{
    // mask is written in either state, hasSpareFrame only when set; since the reader defaults both
    // to false, the missing key and a stored false mean the same.
    ini.WriteBool(sSettings, QStringLiteral("mask"), flags.mask);
    if (flags.hasSpareFrame)
        ini.WriteBool(sSettings, QStringLiteral("hasSpareFrame"), true);
}

// ---- reader

QString readProjectDescriptionVersion(const TMemIniFile &ini, const QString &projectFileName, float &version)
{
    // A missing or unusable version becomes projectDescriptionDefaultVersion and is then judged
    // like a stored one.
    const double stored = readReal(ini, sIdent, QStringLiteral("version"), projectDescriptionDefaultVersion);
    // Rounded to single precision first, so that 8.0000001 written by hand is version 8. A value
    // beyond the single range is refused as newer (the conversion itself would be undefined).
    const double singleMax = std::numeric_limits<float>::max();
    // Both ends are settled before the cast: a value above the single range becomes infinity and
    // fails the test below, one under it becomes the lowest single and passes as an old version.
    const float rounded = stored > singleMax    ? std::numeric_limits<float>::infinity()
                          : stored < -singleMax ? -std::numeric_limits<float>::max()
                                                : static_cast<float>(stored);
    // Written as a negated comparison so that anything not provably at or below the supported
    // version is refused. On refusal version keeps the caller's value.
    if (!(rounded <= projectDescriptionVersion)) {
        // Fifteen digits show the rounded single, not the text of the file: a stored 8.1 would be
        // reported as 8.10000038146973.
        return getTextValueWithArgs(QStringLiteral("STRING_CONST.general.error.projectOfNewerSoftwareVersion"),
                                    {QLocale::c().toString(double(rounded), 'g', 15)}) +
               QStringLiteral("\r\n\r\n") + projectFileName;
    }
    version = rounded;
    return QString();
}

bool readProjectDescriptionAlphaEnabled(const TMemIniFile &ini)
{
    // Needs no project, only the store, so it can be asked before one is set up. A file without
    // the key counts as having no alpha.
    return ini.ReadBool(sSettings, QStringLiteral("enableAlpha"), false);
}

QString readProjectDescriptionSettings(const TMemIniFile &ini, TProject &project, float version,
                                       const QString &projectFileName, TProjectDescriptionLegacyValues &legacy)
{
    return guarded([&] {
        // Two kinds of default are used from here on: some keys fall back to the project's present
        // value, others to a fixed number. The choice decides what a missing key does to a project
        // that already carries values, so keep it when changing a line.
        project.setFileVersion(version);
        project.projectType =
            projectTypeFromText(ini.ReadString(sSettings, QStringLiteral("projectType"), QStringLiteral("unspecified")));

        // Read as singles: a zoom that is not finite or does not fit a float leaves the present
        // zoom in place.
        project.ZoomLevel = readSingle(ini, sSettings, QStringLiteral("zoomLevel"), project.ZoomLevel);
        project.ZoomLevelAnimWindow =
            readSingle(ini, sSettings, QStringLiteral("zoomLevelAnimWindow"), project.ZoomLevelAnimWindow);
        project.setWindowLayoutName(
            ini.ReadString(sSettings, QStringLiteral("windowLayoutName"), project.windowLayoutName));
        // The stencil's own text is the fallback, so without the key fromString is fed what the
        // stencil already holds.
        project.stencil()->fromString(
            ini.ReadString(sSettings, QStringLiteral("stencil"), project.stencil()->toString()));

        TSnapGrid &lockGrid = project.lockGrid();
        // The snap grid takes fixed defaults, not the project's present ones: a file without these
        // keys gets a 32 by 32 grid at offset 0, kept within the cells and shown.
        lockGrid.setWidth(ini.ReadInteger(sSettings, QStringLiteral("snapgrid.xstep"), 32));
        lockGrid.setHeight(ini.ReadInteger(sSettings, QStringLiteral("snapgrid.ystep"), 32));
        lockGrid.setAlignTop(ini.ReadInteger(sSettings, QStringLiteral("snapgrid.alignTop"), 0));
        lockGrid.setAlignLeft(ini.ReadInteger(sSettings, QStringLiteral("snapgrid.alignLeft"), 0));
        lockGrid.setInbound(ini.ReadInteger(sSettings, QStringLiteral("snapgrid.keepCellBoundaries"), 1) != 0);
        lockGrid.showGrid = ini.ReadBool(sSettings, QStringLiteral("snapgrid.showGrid"), true);

        TSymmetry &symmetry = *project.symmetry();
        // A missing or non-finite coordinate counts as 0. roundToHalf is applied in double
        // precision before the point is built.
        symmetry.setCenter(TFloatPoint::from(roundToHalf(readReal(ini, sSettings, QStringLiteral("symmetry.centerX"), 0)),
                                             roundToHalf(readReal(ini, sSettings, QStringLiteral("symmetry.centerY"), 0))));
        symmetry.setNumDots(ini.ReadInteger(sSettings, QStringLiteral("symmetry.numDots"), symmetry.numDots()));
        // stMultiDotCyclic is the highest type accepted; ordinals beyond it, and negative ones,
        // give stXMirror.
        symmetry.setSymmetryType(
            readOrdinal(ini, sSettings, QStringLiteral("symmetry.symmetryType"), stXMirror, stMultiDotCyclic));

        // The facade only reads here; it takes the store by pointer for both directions.
        const TPropertyContainerFacade facade(const_cast<TMemIniFile *>(&ini));
        readGridSettings(facade, sSettings, *project.gridSettings());
        // Has to follow readGridSettings, so that what the project derives from the grid settings
        // is based on the values of the file and not on the earlier ones.
        project.calculateGridLineDefinitions();

        if (TPatternDrawProcessor *pattern = project.patternDrawProcessor()) {
            // The settings are changed in a copy and handed over in a single updateSettings call,
            // so the processor does not see a half-read mixture. Fields not read here keep their
            // present values.
            TPatternRepeatSettings settings = pattern->getSettings();
            settings.patternRepeatX = ini.ReadInteger(sSettings, QStringLiteral("patternrepeat.repeat.x"), 5);
            settings.patternRepeatY = ini.ReadInteger(sSettings, QStringLiteral("patternrepeat.repeat.y"), 5);
            settings.shiftValue = ini.ReadInteger(sSettings, QStringLiteral("patternrepeat.shiftValue"), 0);
            settings.shiftDivider = ini.ReadInteger(sSettings, QStringLiteral("patternrepeat.shiftDivider"), 0);
            settings.shiftMode =
                readOrdinal(ini, sSettings, QStringLiteral("patternrepeat.shiftMode"), prsmNone, prsmHorizontal);
            pattern->updateSettings(settings, &project);
        }
        // Passes the project's present export settings in as defaults; a file with only some of
        // the keys changes only those fields.
        readFrameExport(ini, project.frameExportSettings);
        // The choice is offered again before the next AVI export, not taken as confirmed.
        readAviOptions(ini, project.AviCompressOptions);
        // Uses the facade and the prefix "colorConstraints" just as the writer does; the two calls
        // have to name the same section and prefix.
        project.colorConstraintSettings()->load(facade, sSettings, QStringLiteral("colorConstraints"));
        if (TStereoDrawProcessor *stereo = project.stereoDrawProcessor()) {
            // Again a copy that is handed back whole. The mode is limited to tdmClone as the
            // highest ordinal, and a missing ruler colour gives 0x00FF00.
            TStereoDrawSettings settings = stereo->settings();
            settings.baseOffset = ini.ReadInteger(sSettings, QStringLiteral("stereoDrawing.baseOffset"), 0);
            settings.mode = readOrdinal(ini, sSettings, QStringLiteral("stereoDrawing.mode"), tdmNone, tdmClone);
            settings.displayMode =
                readOrdinal(ini, sSettings, QStringLiteral("stereoDrawing.displayMode"), tddNone, tddNone);
            settings.showRulers = ini.ReadBool(sSettings, QStringLiteral("stereoDrawing.showRulers"), true);
            settings.rulerColor = readColor(ini, sSettings, QStringLiteral("stereoDrawing.rulerColor"), 0x00FF00);
            // A file without a base offset gets half the project's width once the layers have
            // given the project its size.
            stereo->setSettings(settings);
        }

        TProjectSettings &settings = *project.projectSettings();
        TChannelBitDepthSettings channels = settings.channels();
        // Reads one channel depth and replaces what is below 2 by 8: a stored 5 stays 5, while 1,
        // 0 and -3 give 8. The same goes for the present depth when the key is missing. There is
        // no upper limit here.
        const auto bits = [&](const char *key, int32_t current) {
            const int32_t value = ini.ReadInteger(sOptions, QLatin1String(key), current);
            return value < 2 ? 8 : value;
        };
        channels.redBits = bits("redBits", channels.redBits);
        channels.greenBits = bits("greenBits", channels.greenBits);
        channels.blueBits = bits("blueBits", channels.blueBits);
        channels.alphaBits = bits("alphaBits", channels.alphaBits);
        // The four depths are passed on together, after all of them have been read.
        settings.setChannels(channels);
        settings.setCursorHotSpotX(ini.ReadInteger(sOptions, QStringLiteral("cursorHotSpotX"), settings.cursorHotSpotX()));
        settings.setCursorHotSpotY(ini.ReadInteger(sOptions, QStringLiteral("cursorHotSpotY"), settings.cursorHotSpotY()));
        settings.setGifLoopCount(ini.ReadInteger(sOptions, QStringLiteral("gifLoopCount"), settings.gifLoopCount()));
        settings.setLoopGif(ini.ReadBool(sOptions, QStringLiteral("loopGif"), settings.loopGif()));
        settings.setOptimizeGifColors(
            ini.ReadBool(sOptions, QStringLiteral("optimizeGifColors"), settings.optimizeGifColors()));
        settings.setUseFps(ini.ReadBool(sOptions, QStringLiteral("useFps"), settings.useFps()));
        // The key this program writes wins; the two older keys count only in files without it.
        const bool leastColors = settings.saveImageWithLeastColors();
        // The test is for the presence of the key, not its value, so a stored false also keeps the
        // older keys from being looked at.
        if (ini.ValueExists(sOptions, QStringLiteral("saveImageWithLeastColors"))) {
            settings.setSaveImageWithLeastColors(
                ini.ReadBool(sOptions, QStringLiteral("saveImageWithLeastColors"), leastColors));
        } else {
            // Either older key is enough to turn the option on, and a missing one counts with the
            // project's present value. With that value false, a file holding only
            // savePngWidthLeastColors as true gives false || true, hence true.
            settings.setSaveImageWithLeastColors(
                ini.ReadBool(sOptions, QStringLiteral("saveBmpWidthLeastColors"), leastColors) ||
                ini.ReadBool(sOptions, QStringLiteral("savePngWidthLeastColors"), leastColors));
        }
        settings.setSaveTrueColorWithPalette(
            ini.ReadBool(sOptions, QStringLiteral("saveTrueColorWithPalette"), settings.saveTrueColorWithPalette()));
        // Not applied to the project but passed back to the caller in legacy; -1 says that the
        // file has no such key.
        legacy.optionsBackgroundColor = ini.ReadInteger(sOptions, QStringLiteral("backgroundColor"), -1);
        settings.setExpandDelayForAVI(
            ini.ReadBool(sOptions, QStringLiteral("expandDelayForAVI"), settings.expandDelayForAVI()));
        settings.setAutoBackupFiles(ini.ReadInteger(sOptions, QStringLiteral("autoBackupFiles"), settings.autoBackupFiles()));
        settings.setAutoBackupTime(ini.ReadInteger(sOptions, QStringLiteral("autoBackupTime"), settings.autoBackupTime()));
        const QString zoomFactor = QStringLiteral("tileWindowZoomFactor");
        // Three outcomes: without the key the present factor stays, a usable number is taken, and
        // a key whose value is no usable number gives 2. NaN serves as the marker for the last
        // case, since readSingle does not return it for a stored value.
        if (ini.ValueExists(sOptions, zoomFactor)) {
            const float factor = readSingle(ini, sOptions, zoomFactor, std::numeric_limits<float>::quiet_NaN());
            settings.setTileWindowZoomFactor(std::isnan(factor) ? 2.0f : factor);
        }
        // storeThumbnail stays as new projects take it from the preferences.

        settings.setPixelSize(TPoint(ini.ReadInteger(sSettings, QStringLiteral("pixelWidth"), 1),
                                     ini.ReadInteger(sSettings, QStringLiteral("pixelHeight"), 1)));
        // A different key from hasSpareFrame, which readProjectDescriptionMemberFlags reads. The
        // writers here do not produce it; it is only reported to the caller through legacy.
        legacy.spareFrame = ini.ReadBool(sSettings, QStringLiteral("spareFrame"), false);

        project.setFileName(projectFileName);
        // The writer leaves these keys out when there is no animation file, so the present values
        // remain in that case.
        project.animationFileName =
            ini.ReadString(sFiles, QStringLiteral("animationFile"), project.animationFileName);
        project.animationFileType =
            ini.ReadString(sFiles, QStringLiteral("animationFileType"), project.animationFileType);
        project.spriteSheetRows = ini.ReadInteger(sFiles, QStringLiteral("animationStripRows"), project.spriteSheetRows);
    });
}

QString readProjectDescriptionLightTableAndTimeline(const TMemIniFile &ini, TProject &project)
{
    return guarded([&] {
        // Call this only when the timeline has its frames: the number of key frames read is
        // limited by the frame count, and with no frames none would be restored. The light table
        // part does not depend on that.
        TLightTableSettings &light = project.lightTableSettings;
        // Light table values fall back to what the project has, so a file without the section
        // leaves the light table unchanged.
        light.backwardLayerColor = readColor(ini, sLightTable, QStringLiteral("backwardFramesColor"), light.backwardLayerColor);
        light.backwardLayerColorEnabled =
            ini.ReadBool(sLightTable, QStringLiteral("backwardFramesColorEnabled"), light.backwardLayerColorEnabled);
        light.forwardLayerColor = readColor(ini, sLightTable, QStringLiteral("forwardFramesColor"), light.forwardLayerColor);
        light.forwardLayerColorEnabled =
            ini.ReadBool(sLightTable, QStringLiteral("forwardFramesColorEnabled"), light.forwardLayerColorEnabled);
        light.keyFramesOnly = ini.ReadBool(sLightTable, QStringLiteral("keyFramesOnly"), light.keyFramesOnly);
        light.tint = ini.ReadBool(sLightTable, QStringLiteral("tint"), light.tint);
        light.limit = ini.ReadBool(sLightTable, QStringLiteral("limit"), light.limit);
        light.activeFrame.show = ini.ReadBool(sLightTable, QStringLiteral("activeFrame.show"), light.activeFrame.show);
        light.activeFrame.opacity =
            ini.ReadInteger(sLightTable, QStringLiteral("activeFrame.opacity"), light.activeFrame.opacity);
        // The same ten entries per direction that the writer stores; each missing key keeps the
        // entry's present value.
        for (int32_t i = 0; i <= 9; ++i) {
            TLightTableLayerSettingsEntry &forward = light.forwardFrames[size_t(i)];
            TLightTableLayerSettingsEntry &backward = light.backwardFrames[size_t(i)];
            forward.show = ini.ReadBool(sLightTable, lightTableEntryKey("forwardFrame", i, ".show"), forward.show);
            forward.opacity =
                ini.ReadInteger(sLightTable, lightTableEntryKey("forwardFrame", i, ".opacity"), forward.opacity);
            backward.show = ini.ReadBool(sLightTable, lightTableEntryKey("backwardFrame", i, ".show"), backward.show);
            backward.opacity =
                ini.ReadInteger(sLightTable, lightTableEntryKey("backwardFrame", i, ".opacity"), backward.opacity);
        }

        TTimeLine &timeLine = *project.timeLine();
        // Every key frame sits on a frame of its own, so a stored count above the frame count
        // can only repeat frames: the loop is bounded by the frames, not by the stored number.
        const int32_t storedCount = ini.ReadInteger(sTimeline, QStringLiteral("keyFrameCount"),
                                                    timeLine.getNumberOfKeyFrames());
        // With 12 frames, a stored count of 500 becomes 12 and -1 becomes 0. The number only says
        // how many entries to look for; the frame of each comes from its own frameNumber key.
        const int32_t count = std::clamp(storedCount, 0, timeLine.getFrameCount());
        for (int32_t n = 0; n < count; ++n) {
            // A missing frame number falls back to the entry's index. When the timeline has no key
            // frame to give for the number, the entry is skipped and the rest are still read.
            const int32_t frameNumber = ini.ReadInteger(sTimeline, keyFrameKey(n, ".frameNumber"), n);
            TTimeLineKeyFrame *keyFrame = timeLine.getKeyFrame(frameNumber, true);
            if (!keyFrame)
                continue;
            // Fields without a key keep what the key frame obtained from the timeline already has,
            // which is why each read passes the current field as default.
            keyFrame->color = readColor(ini, sTimeline, keyFrameKey(n, ".color"), keyFrame->color);
            keyFrame->isMain = ini.ReadBool(sTimeline, keyFrameKey(n, ".isMain"), keyFrame->isMain);
            keyFrame->title = ini.ReadString(sTimeline, keyFrameKey(n, ".caption"), keyFrame->title);
        }
        TAudioSettings &audio = timeLine.audio();
        // The audio settings use fixed defaults, so a file without them clears an earlier path,
        // starts at frame 1 and is not muted.
        audio.filePath = ini.ReadString(sTimeline, QStringLiteral("audio.filePath"), QString());
        audio.startFrame = ini.ReadInteger(sTimeline, QStringLiteral("audio.startFrame"), 1);
        audio.mute = ini.ReadBool(sTimeline, QStringLiteral("audio.mute"), false);
    });
}

QString readProjectDescriptionFrameState(const TMemIniFile &ini, TProject &project)
{
    return guarded([&] {
        // To be called once the layers have given the project its size and frames: the active
        // frame, the frame loop and the view centre all build on them.
        TTimeLine &timeLine = *project.timeLine();
        project.setActiveFrameIndex(
            ini.ReadInteger(sSettings, QStringLiteral("currentFrame"), project.getActiveFrameIndex()));
        timeLine.setDisplayStartPosition(
            ini.ReadInteger(sSettings, QStringLiteral("timeLineStartPosition"), timeLine.displayStartPosition()));
        // Frames count from 1: a damaged range below that would have playback index the frames
        // and delays before the first one.
        timeLine.setPlaybackStartFrame(
            std::max(1, ini.ReadInteger(sSettings, QStringLiteral("firstFrame"), timeLine.playbackStartFrame())));
        timeLine.setPlaybackEndFrame(
            std::max(1, ini.ReadInteger(sSettings, QStringLiteral("lastFrame"), timeLine.playbackEndFrame())));

        // The same bound as in the writer. Entries for frames beyond it are not looked up, so a
        // file naming more images than there are frames does no harm to the loop.
        const int32_t frameCount = std::min(project.getFrameCount(), timeLine.getFrameCount());
        for (int32_t f = 1; f <= frameCount; ++f) {
            const QString name = ini.ReadString(sFiles, QStringLiteral("imageFile.") + QString::number(f), QString());
            const QString type =
                ini.ReadString(sFiles, QStringLiteral("imageFileType.") + QString::number(f), QString());
            TFrameSettings *frameSettings = timeLine.getFrameSettings(f);
            // Settings are created only for a frame the file says something about; a frame with
            // neither name nor type stays without. Where settings already exist they are
            // overwritten even with empty texts, so that no earlier image name survives the load.
            if (!frameSettings) {
                if (name.isEmpty() && type.isEmpty())
                    continue;
                timeLine.setFrameSettings(f, std::make_unique<TFrameSettings>());
                // Ownership of the new object passes to the timeline, so the pointer to work with
                // is fetched from there again.
                frameSettings = timeLine.getFrameSettings(f);
            }
            frameSettings->imageFileName = name;
            frameSettings->imageFileType = type;
        }

        // Divided as doubles to keep the half pixel: a width of 321 gives 160.5. Both values are
        // also the defaults for a missing zoom centre.
        const double centerX = project.getWidth() / 2.0;
        const double centerY = project.getHeight() / 2.0;
        // A file with viewPortLeft gets the middle of the image, even if it has zoomCenter keys
        // too. In other files each coordinate is read separately, so a missing one takes the
        // middle while the other keeps its stored value.
        if (ini.ValueExists(sSettings, QStringLiteral("viewPortLeft")))
            project.zoomCenter = TFloatPoint::from(centerX, centerY);
        else
            project.zoomCenter = TFloatPoint::from(readReal(ini, sSettings, QStringLiteral("zoomCenter.x"), centerX),
                                                   readReal(ini, sSettings, QStringLiteral("zoomCenter.y"), centerY));
    });
}

TProjectDescriptionMemberFlags readProjectDescriptionMemberFlags(const TMemIniFile &ini)
{
    // Works on the store alone and cannot report an error; a file without the keys has neither a
    // mask nor a spare frame as far as these flags tell.
    TProjectDescriptionMemberFlags flags;
    flags.mask = ini.ReadBool(sSettings, QStringLiteral("mask"), false);
    flags.hasSpareFrame = ini.ReadBool(sSettings, QStringLiteral("hasSpareFrame"), false);
    return flags;
}

QString readProjectDescriptionGradients(const TMemIniFile &ini, TProject &project)
{
    return guarded([&] {
        // Both collections read from the settings section, where the writer saved them, and each
        // picks out its own gradients there.
        project.getGradients(fctIndexedColor)->load(ini, sSettings);
        TGradientCollection *alpha = project.getGradients(fctAlpha);
        alpha->load(ini, sSettings);
        // Covers files saved without alpha, which hold no alpha gradients, as well as damaged
        // ones. The test must come after the load, because only then is it known whether the file
        // supplied any.
        if (alpha->isEmpty())
            project.initAlphaGradients();
    });
}

// ---- errors of a load that goes on

bool showPendingProjectLoadError(QString &pendingError)
{
    // The result tells the caller whether there was an error to show; an empty text opens no
    // dialog.
    if (pendingError.isEmpty())
        return false;
    // The text is copied and the pending error emptied before the dialog opens, so code that runs
    // while the dialog waits finds nothing pending and cannot show the same error twice.
    const QString text = pendingError;
    pendingError.clear();
    messageDlg(text, mtError, TMsgDlgButtons{mbOK});
    return true;
}

void finishProjectDescriptionLayers(TProject &project, QString &pendingError)
{
    // The palettes are compared only after a load without a pending error; otherwise the stack
    // keeps the flag it had. The test has to come before the error is shown, as showing it empties
    // the text.
    if (pendingError.isEmpty()) {
        TProjectLayerStack &stack = project.getLayerStack();
        stack.setLayerColorPalettesEqual(stack.scanIfLayerColorPalettesEqual());
    }
    // Called in both cases, since it does nothing for an empty text. Afterwards pendingError is
    // empty, so a later call does not report the same error again.
    showPendingProjectLoadError(pendingError);
}
