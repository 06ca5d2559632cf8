/*
 * Moves the program's preferences, folders, presets, options and recent-file list between global
 * objects and the store opened at getRegistryBaseKey(). One set of transfer functions serves both
 * directions: a TPreferenceTransfer built for loading fills the fields, one built for saving
 * writes them out. Start-up goes through initializeSystemPresets, which creates the owned objects,
 * then applyPresetDefaults, which sets the fallbacks and calls loadPreferences. savePreferences
 * runs the same transfers the other way and has to come before finalizeSystemPresets, because
 * settings whose object is gone are skipped. resetPreferences erases the stored sections and takes
 * the load path again.
 */
#include "shell/PreferencesStorage.h"

#include "core/Folders.h"
#include "core/HostCompatibility.h"
#include "core/MessageProcessingTimer.h"
#include "core/Preferences.h"
#include "core/RegIniFile.h"
#include "core/SharedGlobalUIValues.h"
#include "core/ToolSettings.h"
#include "image/HalftonePattern.h"
#include "image/PaletteGenerator.h"
#include "painting/PaintModeSettings.h"

#include <cstdlib>

namespace {

// These names are part of the stored format, so changing one makes the values already saved under
// it unreachable. resetPreferences spells the same names out again, and a renamed section has to
// be changed there as well.
const QString sectionDirectories = QStringLiteral("Directories");
const QString sectionPreferences = QStringLiteral("Preferences");
const QString sectionPresets = QStringLiteral("Presets");
const QString sectionOptions = QStringLiteral("Options");

// The key of the Space bar: what the middle mouse button sends by default.
constexpr TShortCut spaceKeyShortCut = 32;


// One pass over stored values, reading (each value with its default) or writing (the default is
// then unused), so that both directions name the same keys.
class TPreferenceTransfer {
public:
    // The store is held by reference and must outlive this object; loadPreferences and
    // savePreferences declare it first for that reason. The direction is fixed for the whole pass.
    TPreferenceTransfer(TRegIniFile &store, bool loading) : FStore(store), FLoading(loading) {}

    // Asked by transfers whose default has side effects or is needed only when reading, and by
    // those that move a value in one direction.
    bool loading() const { return FLoading; }
    // Gives direct access for values that are written without a matching read, such as
    // PM_AlphaShade.
    TRegIniFile &store() { return FStore; }

    void flag(const QString &section, const QString &key, bool &field, bool defaultValue)
    {
        if (FLoading)
            field = FStore.ReadBool(section, key, defaultValue);
        else
            FStore.WriteBool(section, key, field);
    }

    // The number is taken as stored, without a range check. Fields that allow only certain values
    // go through bounded instead.
    void integer(const QString &section, const QString &key, int32_t &field, int32_t defaultValue)
    {
        if (FLoading)
            field = FStore.ReadInteger(section, key, defaultValue);
        else
            FStore.WriteInteger(section, key, field);
    }

    // A colour word is stored as the 32-bit signed integer of its bits.
    void colorWord(const QString &section, const QString &key, uint32_t &field, uint32_t defaultValue)
    {
        // The casts keep the bit pattern: the default 0xFF808080 is passed and stored as -8355712
        // and comes back as 0xFF808080.
        if (FLoading)
            field = static_cast<uint32_t>(FStore.ReadInteger(section, key, static_cast<int32_t>(defaultValue)));
        else
            FStore.WriteInteger(section, key, static_cast<int32_t>(field));
    }

    // Enumerations, 8-bit fields and shortcuts: a stored number outside the field's values gives
    // the default, so that no code that indexes by the value meets an ordinal it does not know.
    template <typename T>
    void bounded(const QString &section, const QString &key, T &field, T defaultValue, int32_t count)
    {
        // The range is tested on the 32-bit number, before the cast. With a uint8_t field and a
        // count of 256, a stored 258 gives the default, whereas casting first would turn it into
        // 2. The count is one past the highest accepted value, so callers pass the last enumerator
        // plus 1.
        if (FLoading) {
            const int32_t value = FStore.ReadInteger(section, key, static_cast<int32_t>(defaultValue));
            field = value >= 0 && value < count ? static_cast<T>(value) : defaultValue;
        } else {
            FStore.WriteInteger(section, key, static_cast<int32_t>(field));
        }
    }

    // The count 0x10000 admits 0 to 65535, so a stored 65536 or a negative number gives the
    // default shortcut.
    void shortCut(const QString &section, const QString &key, TShortCut &field, TShortCut defaultValue)
    {
        bounded(section, key, field, defaultValue, 0x10000);
    }

    void text(const QString &section, const QString &key, QString &field, const QString &defaultValue)
    {
        if (FLoading)
            field = FStore.ReadString(section, key, defaultValue);
        else
            FStore.WriteString(section, key, field);
    }

    // The defaults are the values the setting holds on entry, so a key that is not stored leaves
    // its member unchanged. The caller must therefore have filled the setting before a load;
    // applyPresetDefaults does this with defaultPenTabletSettings().
    void pressureSetting(const QString &prefix, TPenPressureSetting &setting)
    {
        const TPenPressureSetting current = setting;
        flag(sectionPresets, prefix + QStringLiteral(".enabled"), setting.enabled, current.enabled);
        integer(sectionPresets, prefix + QStringLiteral(".minScale"), setting.minScale, current.minScale);
        integer(sectionPresets, prefix + QStringLiteral(".maxScale"), setting.maxScale, current.maxScale);
    }

private:
    TRegIniFile &FStore;
    bool FLoading;
};

// Several keys differ from their field names, such as FrameLoadDir for imageLoadFolder. The stored
// values are found only under these spellings, so renaming a field must not change its key.
void transferFolders(TPreferenceTransfer &io)
{
    const QString documents = getDocumentsFolder();
    const QString &s = sectionDirectories;
    io.text(s, QStringLiteral("FrameLoadDir"), appPresets.imageLoadFolder, documents);
    io.text(s, QStringLiteral("AniLoadDir"), appPresets.animationLoadFolder, documents);
    io.text(s, QStringLiteral("BrushLoadDir"), appPresets.brushLoadFolder, documents);
    io.text(s, QStringLiteral("AnimBrushLoadDir"), appPresets.animBrushLoadFolder, documents);
    io.text(s, QStringLiteral("StenLoadDir"), appPresets.stencilLoadFolder, documents);
    io.text(s, QStringLiteral("FrameSaveDir"), appPresets.imageSaveFolder, documents);
    io.text(s, QStringLiteral("AniSaveDir"), appPresets.animationSaveFolder, documents);
    io.text(s, QStringLiteral("animationSaveAsSingleImagesFolder"), appPresets.animationSaveAsSingleImagesFolder,
            documents);
    io.text(s, QStringLiteral("BrushSaveDir"), appPresets.brushSaveFolder, documents);
    io.text(s, QStringLiteral("AnimBrushSaveDir"), appPresets.animBrushSaveFolder, documents);
    io.text(s, QStringLiteral("StenSaveDir"), appPresets.stencilSaveFolder, documents);
    io.text(s, QStringLiteral("TileLibraryLoadDir"), appPresets.tileLibraryLoadFolder, documents);
    // Reading these defaults creates the user's palette and pattern folders.
    io.text(s, QStringLiteral("userPaletteFolder"), appPresets.userPaletteFolder,
            io.loading() ? getPalettesFolder() : QString());
    // The default is an argument and would be evaluated on a save too, hence the choice by
    // direction: a save passes an empty string, which text ignores when writing.
    io.text(s, QStringLiteral("userPatternFolder"), appPresets.userPatternFolder,
            io.loading() ? getPatternsFolder() : QString());
    io.text(s, QStringLiteral("userProjectFolder"), appPresets.userProjectFolder, documents);
}

// The button name becomes part of each key: "middle" gives mouseButton.middle.behavior,
// mouseButton.middle.keyStroke and so on. Each button can thus have its own defaults while sharing
// the same set of keys.
void transferMouseButton(TPreferenceTransfer &io, const QString &button, TMouseButtonSettings &settings,
                         const TMouseButtonSettings &defaults)
{
    const QString prefix = QStringLiteral("mouseButton.") + button + QLatin1Char('.');
    const QString &s = sectionPreferences;
    io.bounded(s, prefix + QStringLiteral("behavior"), settings.behavior, defaults.behavior, mbbKeyStroke + 1);
    io.shortCut(s, prefix + QStringLiteral("keyStroke"), settings.keyStroke, defaults.keyStroke);
    io.flag(s, prefix + QStringLiteral("additionalLMB"), settings.additionalLMB, defaults.additionalLMB);
    io.shortCut(s, prefix + QStringLiteral("keyStrokeShift"), settings.keyStrokeShift, defaults.keyStrokeShift);
    io.shortCut(s, prefix + QStringLiteral("keyStrokeCtrl"), settings.keyStrokeCtrl, defaults.keyStrokeCtrl);
    io.shortCut(s, prefix + QStringLiteral("keyStrokeAlt"), settings.keyStrokeAlt, defaults.keyStrokeAlt);
    io.shortCut(s, prefix + QStringLiteral("keyStrokeAltGr"), settings.keyStrokeAltGr, defaults.keyStrokeAltGr);
}

// Kept apart from transferPreferences so that storedDpiAwareness can read this single value with
// the same key, default and range.
void transferDpiAwareness(TPreferenceTransfer &io, TDpiAwareness &dpiAwareness)
{
    io.bounded(sectionPreferences, QStringLiteral("dpiAwareness"), dpiAwareness, dpiPerMonitor, dpiGdiScaling + 1);
}

void transferPreferences(TPreferenceTransfer &io)
{
    // The host object may be absent, and both flags are then false. It has to exist before the
    // load if its answers are to shape the defaults: under Wine the dark skin defaults to off and
    // the web site help to on, except that CrossOver keeps the help default off. Values already
    // stored win over these defaults.
    const TSystemCompatibility *host = systemCompatibility();
    const bool wine = host && host->wineWrapped();
    const bool crossOver = host && host->wineType() == wtCrossover;
    TPreferences &p = preferences;
    const QString &s = sectionPreferences;
    io.flag(s, QStringLiteral("AutoMove"), p.autoMove, true);
    io.flag(s, QStringLiteral("NewOnStartup"), p.NewOnStartup, false);
    io.flag(s, QStringLiteral("SingleDot"), p.SingleDot, true);
    io.flag(s, QStringLiteral("UpdateMagnify"), p.UpdateMagnify, true);
    io.integer(s, QStringLiteral("DefaultZoom"), p.DefaultZoom, 8);
    io.integer(s, QStringLiteral("BrushScale"), p.BrushScale, 1);
    io.flag(s, QStringLiteral("useDarkSkin"), p.useDarkSkin, !wine);
    io.flag(s, QStringLiteral("doubleCoursorSize"), p.doubleCoursorSize, false);
    io.flag(s, QStringLiteral("JPEGProgressive"), p.JPEGProgressive, false);
    io.integer(s, QStringLiteral("JPEGQuality"), p.JPEGQuality, 80);
    io.flag(s, QStringLiteral("PNGProgressive"), p.PNGProgressive, false);
    io.flag(s, QStringLiteral("TgaCompressed"), p.TgaCompressed, true);
    io.flag(s, QStringLiteral("coordinatesStartWithOne"), p.coordinatesStartWithOne, false);
    io.flag(s, QStringLiteral("showStartupTips"), p.showStartupTips, true);
    // One limit for all four wheel settings, with mwoSwitchGradientColor as the highest accepted
    // value. An option added after it in the enumeration would be replaced by the default on load
    // until this limit is raised.
    constexpr int32_t wheelOptions = mwoSwitchGradientColor + 1;
    io.bounded(s, QStringLiteral("mouseWheelOption"), p.mouseWheelOption, mwoZoom, wheelOptions);
    io.bounded(s, QStringLiteral("mouseWheelOptionShift"), p.mouseWheelOptionShift, mwoGetBrushFromContainer,
               wheelOptions);
    io.bounded(s, QStringLiteral("mouseWheelOptionCtrl"), p.mouseWheelOptionCtrl, mwoZoom, wheelOptions);
    io.bounded(s, QStringLiteral("mouseWheelOptionAlt"), p.mouseWheelOptionAlt, mwoSwitchFrame, wheelOptions);
    io.flag(s, QStringLiteral("allowCanvasAutoScrolling"), p.allowCanvasAutoScrolling, true);
    io.flag(s, QStringLiteral("showSplashScreen"), p.showSplashScreen, true);
    io.colorWord(s, QStringLiteral("transparencyPatternColor1"), p.transparencyPatternColor1, 0xFF808080u);
    io.colorWord(s, QStringLiteral("transparencyPatternColor2"), p.transparencyPatternColor2, 0xFFC0C0C0u);
    io.integer(s, QStringLiteral("transparencyPatternSquareSize"), p.transparencyPatternSquareSize, 8);
    io.flag(s, QStringLiteral("checkForUpdates"), p.checkForUpdates, true);
    io.colorWord(s, QStringLiteral("brushContainer.backgroundColor"), p.brushContainer.backgroundColor, 0xFFCCCCCCu);
    io.bounded(s, QStringLiteral("brushContainer.backgroundType"), p.brushContainer.backgroundType, bcbtPattern,
               bcbtProjectBackground + 1);
    io.bounded(s, QStringLiteral("brushContainer.sizeMode"), p.brushContainer.sizeMode, bcsmMedium, bcsmAuto + 1);
    io.flag(s, QStringLiteral("brushContainer.autoZoom"), p.brushContainer.autoZoom, true);
    io.flag(s, QStringLiteral("useWebSiteHelp"), p.useWebSiteHelp, wine && !crossOver);
    io.flag(s, QStringLiteral("disableAltMenu"), p.disableAltMenu, true);
    io.flag(s, QStringLiteral("paintModeSelectionToggles"), p.paintModeSelectionToggles, true);
    io.flag(s, QStringLiteral("enableMultiThreading"), p.enableMultiThreading, false);
    transferDpiAwareness(io, p.dpiAwareness);
    io.bounded(s, QStringLiteral("tabletType"), p.tabletType, ttWinTab, ttWinApi + 1);

    // Without stored values the middle button sends the Space key together with additionalLMB,
    // while the two extra buttons take the defaults of a freshly constructed TMouseButtonSettings.
    TMouseButtonSettings middle;
    middle.behavior = mbbKeyStroke;
    middle.keyStroke = spaceKeyShortCut;
    middle.additionalLMB = true;
    const TMouseButtonSettings extra;
    transferMouseButton(io, QStringLiteral("middle"), p.mouseButtonSettings.middle, middle);
    transferMouseButton(io, QStringLiteral("extra1"), p.mouseButtonSettings.extra1, extra);
    transferMouseButton(io, QStringLiteral("extra2"), p.mouseButtonSettings.extra2, extra);
}

// Without a paintModeSettings object nothing is read or written, and the stored PM_ values stay as
// they are.
void transferPaintModeSettings(TPreferenceTransfer &io)
{
    if (!paintModeSettings)
        return;
    TPaintModeSettings &pm = *paintModeSettings;
    const QString &s = sectionPresets;
    io.integer(s, QStringLiteral("PM_Brighten"), pm.Brighten, 25);
    io.integer(s, QStringLiteral("PM_Translucent"), pm.Translucent, 63);
    io.integer(s, QStringLiteral("PM_Saturation"), pm.Saturation, 25);
    io.integer(s, QStringLiteral("PM_Hue"), pm.Hue, 25);
    // Written for older versions; this one always starts with 15.
    if (!io.loading())
        io.store().WriteInteger(s, QStringLiteral("PM_AlphaShade"), pm.alphaShade);
    io.integer(s, QStringLiteral("PM_halftonePatternSlot"), pm.halftonePatternSlot, 0);
    // The file name is reachable only through a getter and a setter, so it travels through a local
    // copy. On a save the setter puts back the same name. Only the name is handled here;
    // loadHalftonePattern fetches the pattern itself afterwards.
    QString patternFile = pm.halftonePattern->fileName();
    io.text(s, QStringLiteral("PM_halftonePatternFileName"), patternFile,
            io.loading() ? getDefaultHalftonePatternFileName() : QString());
    pm.halftonePattern->setFileName(patternFile);
    io.text(s, QStringLiteral("PM_halftonePatternsFolder"), pm.halftonePatternsFolder,
            io.loading() ? getPatternsFolder() : QString());
    io.bounded(s, QStringLiteral("paintModeSettings.transparencyLockType"), pm.transparencyLockType, tlTransparent,
               tlImage + 1);
    io.flag(s, QStringLiteral("paintModeSettings.mixPaintOnAlpha"), pm.mixPaintOnAlpha, true);
    if (io.loading())
        pm.alphaShade = 15;
}

void transferToolSettings(TPreferenceTransfer &io)
{
    const QString &s = sectionPresets;
    io.flag(s, QStringLiteral("continuousPaintingSettings.pixelPerfectDrawingEnabled"),
            continuousPaintingSettings.pixelPerfectDrawingEnabled, false);
    // The fill settings are optional. If they do not exist at load time, their stored values are
    // not applied later unless preferences are loaded again.
    if (shapeFillModeSettings) {
        TShapeFillModeSettings &fill = *shapeFillModeSettings;
        // The fill mode is only read: the fill tool starts in the mode stored by older versions.
        if (io.loading())
            io.bounded(s, QStringLiteral("FloodFillMode"), fill.fillMode, ftPaintMode, ftAlignedBrushPattern + 1);
        io.flag(s, QStringLiteral("FloodFill.useHalftonePattern"), fill.useHalftonePattern, false);
        QString patternFile = fill.halftonePattern->fileName();
        io.text(s, QStringLiteral("FloodFill.halftonePatternFileName"), patternFile,
                io.loading() ? getDefaultHalftonePatternFileName() : QString());
        fill.halftonePattern->setFileName(patternFile);
        io.integer(s, QStringLiteral("FloodFillTolerance"), fill.tolerance, 0);
        io.flag(s, QStringLiteral("FloodFill.isolated"), fill.isolated, true);
        io.flag(s, QStringLiteral("FloodFill.autoClose"), fill.autoClose, false);
    }
    // With a count of 256 each value a byte can hold is accepted; the check only rejects numbers
    // that do not fit the field.
    io.bounded(s, QStringLiteral("pipette.layerSelection"), pipette.layerSelection, uint8_t{2}, 256);
    io.flag(s, QStringLiteral("pipette.pickOnce"), pipette.pickOnce, true);
    io.flag(s, QStringLiteral("pipette.doubleClickToEdit"), pipette.doubleClickToEdit, true);
    io.flag(s, QStringLiteral("magnifier.relativeZoom"), magnifier.relativeZoom, false);
    io.flag(s, QStringLiteral("moveLayer.autoSelectLayer"), moveLayer.autoSelectLayer, true);
    io.flag(s, QStringLiteral("dottedPainting.stampAnimBrush"), globalMiscToolSettings.stampAnimBrush, true);
    io.flag(s, QStringLiteral("dottedPainting.animPainting"), globalMiscToolSettings.animPainting, false);
    io.flag(s, QStringLiteral("transformationSettings.relativeReferencePoint"),
            transformationSettings.relativeReferencePoint, false);
    io.integer(s, QStringLiteral("dottedPainting.dotSpace"), dottedPainting.dotSpace, 1);
    io.bounded(s, QStringLiteral("dottedPainting.mode"), dottedPainting.mode, DContinous, DNDots + 1);
    io.bounded(s, QStringLiteral("magicWandBrushPickup.limitType"), magicWandBrushPickup.limitType, uint8_t{2}, 256);
    io.integer(s, QStringLiteral("magicWandBrushPickup.tolerance"), magicWandBrushPickup.tolerance, 0);
    io.flag(s, QStringLiteral("magicWandBrushPickup.isolated"), magicWandBrushPickup.isolated, true);
    io.flag(s, QStringLiteral("magicWandSelection.isolated"), magicWandSelection.isolated, true);
    io.integer(s, QStringLiteral("magicWandSelection.tolerance"), magicWandSelection.tolerance, 0);
    io.flag(s, QStringLiteral("brushPickup.autoClose"), brushPickup.autoClose, false);
    io.flag(s, QStringLiteral("brushPickup.assignHandleOnBrushPickup"), brushPickup.assignHandleOnBrushPickup, false);
    io.flag(s, QStringLiteral("brushPickup.trimOnBrushPickup"), brushPickup.trimOnBrushPickup, false);
    io.bounded(s, QStringLiteral("brushPickup.brushPickupTransparencyMode"), brushPickup.brushPickupTransparencyMode,
               bptLayer, bptNoTransparency + 1);
    io.integer(s, QStringLiteral("brushPickup.animBrushFramesToGrab"), brushPickup.animBrushFramesToGrab, 10);
    io.flag(s, QStringLiteral("brushPickup.pickAnimBrush"), brushPickup.pickAnimBrush, true);
}

void transferPresets(TPreferenceTransfer &io)
{
    TAppPresets &a = appPresets;
    const QString &s = sectionPresets;
    transferPaintModeSettings(io);
    io.integer(s, QStringLiteral("defaultBGColor"), a.defaultBGColor, 0);
    transferToolSettings(io);

    // The limit is stDots + 1, so on a load any number above stDots falls back to stDots.
    io.bounded(s, QStringLiteral("BrushSprayType"), a.brushSprayType, stDots, stDots + 1);
    io.integer(s, QStringLiteral("BrushSprayPressure"), a.brushSprayPressure, 80);
    io.integer(s, QStringLiteral("BrushSprayRadius"), a.brushSprayRadius, 10);
    io.flag(s, QStringLiteral("BrushSprayFlat"), a.brushSprayFlat, false);
    TColorQuantizationPresets &q = a.colorQuantizationPresets;
    io.bounded(s, QStringLiteral("colorQuantizationPresets.method"), q.method, cqmNearestColor, cqmFloidSteinberg + 1);
    io.bounded(s, QStringLiteral("colorQuantizationPresets.paletteBuildMode"), q.paletteBuildMode, pbmOptimized,
               pbmCustom + 1);
    io.integer(s, QStringLiteral("colorQuantizationPresets.reduceNumColors"), q.reduceNumColors, 256);
    io.flag(s, QStringLiteral("colorQuantizationPresets.importAlphaData"), q.importAlphaData, true);

    // The file types keep what applyPresetDefaults gave them when nothing is stored.
    io.text(s, QStringLiteral("defaultImageFileType"), a.defaultImageFileType, a.defaultImageFileType);
    // The same string is passed as field and as default. This works because text finishes reading,
    // default included, before it assigns the field.
    io.text(s, QStringLiteral("defaultAnimationFileType"), a.defaultAnimationFileType, a.defaultAnimationFileType);
    io.text(s, QStringLiteral("defaultPaletteFileType"), a.defaultPaletteFileType, a.defaultPaletteFileType);

    io.flag(s, QStringLiteral("autoUpdateStencilOnSwitch"), a.autoUpdateStencilOnSwitch, true);
    io.flag(s, QStringLiteral("rewindAnimbrush"), a.rewindAnimbrush, false);
    io.flag(s, QStringLiteral("showMaskSelection"), a.showMaskSelection, true);
    io.flag(s, QStringLiteral("autoRewindAfterPlaybackStop"), a.autoRewindAfterPlaybackStop, true);
    io.flag(s, QStringLiteral("limitFrameNavigation"), a.limitFrameNavigation, true);
    io.flag(s, QStringLiteral("allowMagnifyWindowBelowOne"), a.allowMagnifyWindowBelowOne, true);
    io.flag(s, QStringLiteral("allowAnimWindowBelowOne"), a.allowAnimWindowBelowOne, true);
    io.flag(s, QStringLiteral("allowFullScreenWindowBelowOne"), a.allowFullScreenWindowBelowOne, true);
    io.flag(s, QStringLiteral("animWindowFollowsMagnify"), a.animWindowFollowsMagnify, true);
    io.flag(s, QStringLiteral("magnifyWindowFollowsPreview"), a.magnifyWindowFollowsPreview, true);
    io.flag(s, QStringLiteral("panArroundCanvas"), a.panArroundCanvas, true);
    io.flag(s, QStringLiteral("renderLightTableInMagnifyWindow"), a.renderLightTableInMagnifyWindow, true);
    io.flag(s, QStringLiteral("showTileLibraryWindow"), a.showTileLibraryWindow, true);
    io.flag(s, QStringLiteral("autoActivateTilePlaceMode"), a.autoActivateTilePlaceMode, true);
    io.flag(s, QStringLiteral("showSymmetryAxis"), a.showSymmetryAxis, true);

    // The pen-tablet values keep their current values when nothing is stored.
    TPenTabletSettings &pen = a.penTabletSettings;
    io.pressureSetting(QStringLiteral("penTabletSettings.brushSizePressureSetting"), pen.brushSizePressureSetting);
    io.pressureSetting(QStringLiteral("penTabletSettings.brushScalePressureSetting"), pen.brushScalePressureSetting);
    // The key says dither while the field says halftone, and gradientDitherType below is likewise
    // the key of useGradientHalftone. The keys must keep this wording for stored settings to be
    // found.
    io.pressureSetting(QStringLiteral("penTabletSettings.ditherPressureSetting"), pen.halftonePressureSetting);
    io.pressureSetting(QStringLiteral("penTabletSettings.gradientPressureSetting"), pen.gradientPressureSetting);
    io.flag(s, QStringLiteral("penTabletSettings.gradientDitherType"), pen.useGradientHalftone, pen.useGradientHalftone);
    io.pressureSetting(QStringLiteral("penTabletSettings.modeScalePressureSetting"), pen.modeScalePressureSetting);
    io.pressureSetting(QStringLiteral("penTabletSettings.opacityPressureSetting"), pen.opacityPressureSetting);
    io.integer(s, QStringLiteral("penTabletSettings.minPressure"), pen.minPressure, pen.minPressure);
    io.integer(s, QStringLiteral("penTabletSettings.maxPressure"), pen.maxPressure, pen.maxPressure);
    // A pressure window narrower than 10 cannot be used.
    if (io.loading() && std::abs(static_cast<int64_t>(pen.maxPressure) - pen.minPressure) < 10) {
        // Pressures of 40 and 45 differ by 5 and become 10 and 90, while 40 and 50 are kept. The
        // subtraction is done in 64 bits, so two stored integers far apart cannot overflow it.
        // Saving writes the pair without this check.
        pen.minPressure = 10;
        pen.maxPressure = 90;
    }

    io.flag(s, QStringLiteral("showGridInPreviewWindow"), a.showGridInPreviewWindow, false);
    io.flag(s, QStringLiteral("showGridInMagnifyWindow"), a.showGridInMagnifyWindow, true);
    io.flag(s, QStringLiteral("showTileIndicesInPreviewWindow"), a.showTileIndicesInPreviewWindow, false);
    io.flag(s, QStringLiteral("centerPreviewOnPlayback"), a.centerPreviewOnPlayback, false);
    io.flag(s, QStringLiteral("initialAppBehaviorDefined"), a.initialAppBehaviorDefined, false);
    io.flag(s, QStringLiteral("altPickColorMode"), a.altPickColorMode, false);
    // The flag has to be read before the stored copy is cleared below. The field keeps the value
    // that was read, so the current run can still act on it.
    io.flag(s, QStringLiteral("windowRearrangeRequired"), a.windowRearrangeRequired, false);
    // The rearrangement is asked for once: the next start must not repeat it.
    if (io.loading())
        io.store().WriteBool(s, QStringLiteral("windowRearrangeRequired"), false);
    io.flag(s, QStringLiteral("showFrameIn3dAnimationCreator"), a.showFrameIn3dAnimationCreator, false);
}

// These two flags are separate globals, outside preferences and appPresets, which is why
// resetPreferences has to reset them one by one.
void transferOptions(TPreferenceTransfer &io)
{
    io.flag(sectionOptions, QStringLiteral("animationPlaybackInMagnifyWindow"), animationPlaybackInMagnifyWindow, true);
    io.flag(sectionOptions, QStringLiteral("homeScreenEnabled"), homeScreenEnabled, true);
}

// Shared by load and save, so both count from RecentFile0 upwards.
QString recentFileKey(qsizetype index)
{
    return QStringLiteral("RecentFile") + QString::number(index);
}

// Turns the stored file name into an actual pattern. It needs the folder and file name that
// transferPaintModeSettings has read, so it runs after the presets. It does nothing without a
// pattern manager or paint mode settings.
void loadHalftonePattern()
{
    IHalftonePatternCatalog *manager = halftonePatternManager();
    if (!manager || !paintModeSettings)
        return;
    TManagedHalftonePattern &pattern = *paintModeSettings->halftonePattern;
    manager->loadPatterns(paintModeSettings->halftonePatternsFolder);
    // A name the manager does not know, for example that of a file removed from the folder, is
    // replaced by the default name. The second lookup can fail too; the pattern then keeps the
    // default name and assign is not called.
    if (!manager->getPatternByFileName(pattern.fileName()))
        pattern.setFileName(getDefaultHalftonePatternFileName());
    if (TManagedHalftonePattern *known = manager->getPatternByFileName(pattern.fileName()))
        pattern.assign(known);
}

} // namespace

// The order matters: applyPresetDefaults ends in a load, which skips the paint mode values without
// paintModeSettings and the pattern without its manager. Both are therefore created before it.
void initializeSystemPresets()
{
    recentFiles.clear();
    createDefaultColorPalette();
    sharedGlobalUIValues = std::make_unique<TSharedGlobalUIValues>();
    paintModeSettings = std::make_unique<TPaintModeSettings>();
    createHalftonePatternManager();
    applyPresetDefaults();
}

// Nothing is saved here. A savePreferences call after this point would leave out the paint mode
// values and write no recent files, as the list is empty.
void finalizeSystemPresets()
{
    sharedGlobalUIValues.reset();
    paintModeSettings.reset();
    freeHalftonePatternManager();
    recentFiles.clear();
}

// The generated colours are shifted up by one slot to leave entry 0 for a fixed grey: generated[0]
// goes to slot 1 and generated[254] to slot 255. The loop stops at 255 because one more step would
// write to slot 256.
void createDefaultColorPalette()
{
    TPaletteGenerator generator;
    generator.FNumGraysWanted = 15;
    generator.FHueSteps = 20;
    generator.FMinLuminosity = 90;
    generator.FMaxLuminosity = 10;
    generator.FLuminositySteps = 12;
    TRGBTable8 generated{};
    generator.generate(generated);
    for (size_t i = 0; i < 255; ++i)
        defaultColorPalette[i + 1] = generated[i];
    defaultColorPalette[0] = TRGBTableEntry{64, 64, 64, 0};
}

// The assignments come before the load because the file types and pen settings use their current
// values as defaults. Setting them afterwards would overwrite what the user had stored.
void applyPresetDefaults()
{
    appPresets.defaultImageFileType = QStringLiteral("png");
    appPresets.defaultAnimationFileType = QStringLiteral("flc");
    appPresets.defaultPaletteFileType = QStringLiteral("rgbpal");
    // This flag and brushPickupLayerSelection have no key in the transfers, so the load leaves the
    // values given here in place.
    appPresets.redefineAltKeyUsage = false;
    brushPickupLayerSelection = flsCurrent;
    appPresets.penTabletSettings = defaultPenTabletSettings();
    loadPreferences();
}

// Can be called again to re-read the store. Values without a stored key then return to their
// defaults, except the file types and pen settings, which keep what they hold at that moment.
void loadPreferences()
{
    // The loop below appends, so without clearing the list a second load would enter each file
    // twice.
    recentFiles.clear();
    TRegIniFile store(getRegistryBaseKey());
    TPreferenceTransfer io(store, true);

    transferFolders(io);
    for (qsizetype i = 0;; ++i) {
        // A missing key reads as an empty name and ends the list. With RecentFile0, RecentFile1
        // and RecentFile3 stored, only the first two are loaded.
        const QString name = store.ReadString(sectionDirectories, recentFileKey(i), QString());
        if (name.isEmpty())
            break;
        recentFiles.append(name);
    }
    transferPreferences(io);
    transferPresets(io);
    transferOptions(io);
    // Comes after transferPresets, which supplies the pattern's folder and file name.
    loadHalftonePattern();
}

// Reads one value through its own store and returns it without touching preferences, so it needs
// no earlier loadPreferences call. A missing or out-of-range number gives dpiPerMonitor.
TDpiAwareness storedDpiAwareness()
{
    TRegIniFile store(getRegistryBaseKey());
    TPreferenceTransfer io(store, true);
    TDpiAwareness dpiAwareness = dpiPerMonitor;
    transferDpiAwareness(io, dpiAwareness);
    return dpiAwareness;
}

// Writes the current state of the globals, so it has to run while paintModeSettings and
// shapeFillModeSettings still exist. Keys of a missing object are not written and keep their
// earlier stored values.
void savePreferences()
{
    TRegIniFile store(getRegistryBaseKey());
    TPreferenceTransfer io(store, false);

    // Written on each save but not read back by loadPreferences.
    store.WriteString(sectionDirectories, QStringLiteral("AppDir"), programFolder());
    transferFolders(io);
    // Entries beyond the list that an earlier save wrote stay; loading stops at the first gap
    // only, so the list must be written without one.
    for (qsizetype i = 0; i < recentFiles.size(); ++i)
        store.WriteString(sectionDirectories, recentFileKey(i), recentFiles[i]);
    transferPreferences(io);
    transferPresets(io);
    transferOptions(io);
}

// Erasing comes first, so that the load inside applyPresetDefaults finds no stored values and
// falls back to defaults. The recent-file list is emptied as well, because its entries live in the
// erased Directories section.
void resetPreferences()
{
    {
        // The inner block ends this store's lifetime before loadPreferences opens another one on
        // the same key.
        TRegIniFile store(getRegistryBaseKey());
        for (const char *section : {"Hints", "Dialogs", "Options", "Preferences", "Presets", "Windows", "Directories"})
            store.EraseSection(QString::fromLatin1(section));
    }
    // Fresh objects also reset members that have no stored key. This must precede
    // applyPresetDefaults, which puts the file types and pen settings into the new appPresets.
    preferences = TPreferences{};
    appPresets = TAppPresets{};
    // These false values do not last: with the Options section erased, transferOptions sets both
    // flags to their default, true.
    animationPlaybackInMagnifyWindow = false;
    homeScreenEnabled = false;
    applyPresetDefaults();
}
